/*
 * HBaseModel.h - one loaded model: its segment and companion include
 * segment under "?Include Library", its stream toolkit, triangle counts,
 * event manager and the kind of geometry it holds. Files are read and
 * written through the handler the registry keeps for their extension.
 */
#pragma once

#include <cstdint>

#include "graphics/modelview/HIOManager.h"
#include "tolvar.h"

class HBaseView;
class HEventManager;
class HModelInfo;
class HStreamFileToolkit;

/* Vertex data the viewer keeps for a shell; the record owns its buffer
 * (malloc). */
struct HShellVertexData {
    TC_Key shell_key = -1;
    void *data = nullptr;
    int32_t size = 0;
};

class TOLVAR_EXPORT HBaseModel {
public:
    /* Creates "?Include Library/model_N" and "?Include Library/model_N_include"
     * with the next model number N. */
    HBaseModel();
    /* Deletes the segments the model includes, both segments, and every
     * object the model owns. */
    virtual ~HBaseModel();
    HBaseModel(HBaseModel const &) = delete;
    HBaseModel &operator=(HBaseModel const &) = delete;

    /* Makes the model information and the stream toolkit. */
    virtual void Init();
    /* Empties the model and its include segment. */
    virtual void Flush();
    virtual HFileInputResult Read(char const *file, HBaseView *view = nullptr, bool clean_includes = true,
                                  HInputHandlerOptions *options = nullptr);
    virtual HFileOutputResult WriteWithOptions(char const *file, HBaseView *view = nullptr,
                                               HOutputHandlerOptions *options = nullptr);
    virtual HFileOutputResult Write(char const *file, HBaseView *view = nullptr, int width = 0, int height = 0);
    virtual HStreamFileToolkit *GetStreamFileTK() { return m_pStreamFileTK; }
    virtual TC_Key GetModelKey() { return m_ModelKey; }
    virtual void SetModelKey(TC_Key key) { m_ModelKey = key; }
    virtual TC_Key GetRootKey() { return m_ModelKey; }
    virtual TC_Key GetModelIncludeKey() { return m_ModelIncludeKey; }
    virtual void SetModelIncludeKey(TC_Key key) { m_ModelIncludeKey = key; }
    virtual TC_Key GetBBoxKey() { return m_BBoxKey; }
    virtual bool IsBRepGeometry() { return m_bBRepGeometry; }
    virtual void SetBRepGeometry(bool value) { m_bBRepGeometry = value; }
    virtual bool IsFEAGeometry() { return m_bFEAGeometry; }
    virtual void SetFEAGeometry(bool value) { m_bFEAGeometry = value; }
    virtual bool IsVectorGeometry() { return m_bVectorGeometry; }
    virtual void SetVectorGeometry(bool value) { m_bVectorGeometry = value; }
    virtual HShellVertexData *GetShellVertexData() { return m_pShellVertexData; }
    virtual int GetShellVertexDataCount() { return m_ShellVertexDataCount; }
    virtual int GetDataCycles() { return m_DataCycles; }
    /* Moves every top-level segment of "?Include Library" that is not a
     * model segment below the model's include segment. */
    virtual void CleanIncludes();
    /* Deletes every segment the model's tree includes. */
    virtual void DeleteIncludedSegments();

    bool GetFileLoadComplete() const { return m_bFileLoadComplete; }
    void SetFileLoadComplete(bool value) { m_bFileLoadComplete = value; }
    bool GetFirstFitComplete() const { return m_bFirstFitComplete; }
    void SetFirstFitComplete(bool value) { m_bFirstFitComplete = value; }
    bool NeedsStencilBuffer() const { return m_bNeedsStencilBuffer; }
    void SetNeedsStencilBuffer() { m_bNeedsStencilBuffer = true; }
    /* Counts the model's triangles afresh and returns the counts. */
    HModelInfo *GetHModelInfo();
    /* The model's event manager, made on first use. */
    HEventManager *GetEventManager();
    /* Passes an update event to the model's update listeners. */
    void Update(bool antialias = false, bool force = false);

    /* Numbers the models' segments; starts at 0. */
    static uint32_t m_ModelCount;

protected:
    TC_Key m_ModelKey = -1;
    TC_Key m_ModelIncludeKey = -1;
    TC_Key m_BBoxKey = 0;
    HStreamFileToolkit *m_pStreamFileTK = nullptr;
    HModelInfo *m_pHModelInfo = nullptr;
    bool m_bBRepGeometry = false;
    bool m_bFEAGeometry = false;
    bool m_bVectorGeometry = false;
    bool m_bNeedsStencilBuffer = false;
    bool m_bFileLoadComplete = true;
    bool m_bFirstFitComplete = false;
    HShellVertexData *m_pShellVertexData = nullptr;
    int m_ShellVertexDataCount = 0;
    int m_DataCycles = 30;
    HEventManager *m_pEventManager = nullptr;
};
