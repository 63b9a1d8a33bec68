/*
 * HIOManager.h - reading and writing files by extension: the results of a
 * file operation, the options handed to handlers, the input and output
 * handler bases, the process-wide handler registry and the handlers for
 * the core's text metafile ("tmf") and for TSF stream files ("tsf").
 *
 * A handler is chosen by the lower-cased extension of a file name; the
 * registry compares extensions exactly. The registry owns the handlers it
 * made itself (RegisterHandlers); a handler registered from outside stays
 * its registrant's.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "graphics/modelview/HCamera.h"
#include "tolvar.h"

class HBaseView;
class HStreamFileToolkit;

/* Result of a read. */
enum HFileInputResult {
    InputOK = 1,
    InputVersionMismatch = 2, // the file's format version is newer than supported
    InputFail = 3,            // the read failed, or no target segment
    InputNotHandled = 4,      // no handler for the extension, or not supported
    InputBadFileName = 5      // null, longer than 4097 bytes, or without a name part
};

/* Result of a write. */
enum HFileOutputResult {
    OutputOK = 1,
    OutputFail = 3,          // the write failed, or no source segment or image
    OutputNotHandled = 4,    // no handler, or not supported
    OutputBadFileName = 5,   // null, longer than 4097 bytes, or without a name part
    OutputBadOptions = 6     // image output asked for without an image size
};

/* The longest file name a read or write accepts, in bytes. */
enum { HFILE_NAME_MAX = 4097 };

/* Options of a read: the reading view, and fields for a handler's own use. */
class TOLVAR_EXPORT HInputHandlerOptions {
public:
    HInputHandlerOptions() = default;
    virtual ~HInputHandlerOptions() = default;

    HBaseView *m_pHBaseView = nullptr;
    int32_t m_handler_value_1 = 0;
    int32_t m_handler_value_2 = 0;
    bool m_handler_flag = false;
    int32_t m_handler_value_3 = 0;
};

/* Options of a write. A copy takes every field but the key, which becomes
 * -1; assignment takes every field. */
class TOLVAR_EXPORT HOutputHandlerOptions {
public:
    HOutputHandlerOptions() = default;
    HOutputHandlerOptions(HOutputHandlerOptions const &other);
    explicit HOutputHandlerOptions(HOutputHandlerOptions const *other);
    HOutputHandlerOptions &operator=(HOutputHandlerOptions const &other) = default;
    virtual ~HOutputHandlerOptions() = default;

    HBaseView *m_pHBaseView = nullptr;    // the writing view
    HCamera *m_pCamera = nullptr;         // the camera to write (style 0)
    TC_Key m_Key = -1;                    // segment to write; -1 the model segment
    char const *m_pHSRAOptions = nullptr; // rendering options of a vector output
    float *m_pWindowColor = nullptr;      // the view's two window colours, six floats
    int m_Image_Dpi_Width = 0;            // image width in pixels (style 1)
    int m_Image_Dpi_Height = 0;           // image height in pixels (style 1)
    bool m_handler_flag = false;
    int32_t m_handler_value = 0;

private:
    void copy_from(HOutputHandlerOptions const &other);
};

/* A reader of files of one or more extensions. */
class TOLVAR_EXPORT HInputHandler {
public:
    HInputHandler() = default;
    virtual ~HInputHandler() = default;
    /* Registers the handler with the current registry for its extensions. */
    virtual void RegisterInputHandlerTypes() = 0;
    /* 0 reads into a segment by key, 1 reads into an image. */
    virtual int GetInputStyle() = 0;
    virtual HFileInputResult FileInputByKey(char const *file, TC_Key key, HInputHandlerOptions *options);
    virtual HFileInputResult FileInputToImageKey(char const *file, TC_Key *image_key, TC_Key segment_key,
                                                 HInputHandlerOptions *options);
    /* The handler's extensions as text. */
    virtual char const *GetInputTypesString() = 0;

    uint32_t GetInputOps() const { return m_input_ops; }

protected:
    void SetInputOps(uint32_t ops) { m_input_ops = ops; }
    uint32_t m_input_ops = 0;
};

/* A writer of files of one or more extensions. */
class TOLVAR_EXPORT HOutputHandler {
public:
    HOutputHandler() = default;
    virtual ~HOutputHandler() = default;
    virtual void RegisterOutputHandlerTypes() = 0;
    virtual HFileOutputResult FileOutputByKey(char const *file, TC_Key key, HOutputHandlerOptions *options);
    virtual HFileOutputResult FileOutputFromImageKey(char const *file, TC_Key image_key,
                                                     HOutputHandlerOptions *options);
    virtual char const *GetOutputTypesString() = 0;
    /* 0 the model by key, 1 an image of the view, 2 the scene with the
     * view's settings, 3 the model with a companion TSF file. */
    virtual int GetOutputStyle() = 0;
    /* The hidden-surface algorithm the handler prefers; null for none. */
    virtual char const *GetOutputDefaultHSRA() { return nullptr; }

    uint32_t GetOutputOps() const { return m_output_ops; }

protected:
    void SetOutputOps(uint32_t ops) { m_output_ops = ops; }
    uint32_t m_output_ops = 1;
};

/* The registry of readers and writers by extension. */
class TOLVAR_EXPORT HIOManager {
public:
    HIOManager();
    /* Destroys both maps and deletes every handler of both lists. */
    virtual ~HIOManager();
    HIOManager(HIOManager const &) = delete;
    HIOManager &operator=(HIOManager const &) = delete;

    /* Stores handler under a copy of extension and returns the handler it
     * replaces (not deleted), or null; a null extension gives null. */
    virtual HInputHandler *RegisterInputHandler(char const *extension, HInputHandler *handler);
    virtual HOutputHandler *RegisterOutputHandler(char const *extension, HOutputHandler *handler);
    /* The handler stored under exactly that text, or null. */
    virtual HInputHandler *GetInputHandler(char const *extension);
    virtual HOutputHandler *GetOutputHandler(char const *extension);
    /* Makes and registers the system's handlers: readers for "tmf",
     * writers for "tmf", "tiff", "tif" and "tsf". */
    virtual void RegisterHandlers();
    virtual char const *GetInputHandlerTypes();
    virtual char const *GetOuputHandlerTypes();

    /* The process-wide registry (HDB::GetHIOManager). */
    static HIOManager *GetCurrentHIOManager();

protected:
    std::unordered_map<std::string, HInputHandler *> m_input_handlers;
    std::unordered_map<std::string, HOutputHandler *> m_output_handlers;
    std::vector<HInputHandler *> m_input_list;   // owned readers
    std::vector<HOutputHandler *> m_output_list; // owned writers
};

/* The core's text metafile, both ways. The designed entry points answer
 * success whatever the core did; the Checked forms answer InputFail and
 * OutputFail when the core keeps no metafiles, as in this system. */
class TOLVAR_EXPORT HIOUtilityMetafile : public HInputHandler, public HOutputHandler {
public:
    HIOUtilityMetafile();
    void RegisterInputHandlerTypes() override;
    int GetInputStyle() override { return 0; }
    HFileInputResult FileInputByKey(char const *file, TC_Key key, HInputHandlerOptions *options) override;
    char const *GetInputTypesString() override { return "tmf"; }

    void RegisterOutputHandlerTypes() override;
    HFileOutputResult FileOutputByKey(char const *file, TC_Key key, HOutputHandlerOptions *options) override;
    char const *GetOutputTypesString() override { return "tmf"; }
    int GetOutputStyle() override { return 0; }

    HFileInputResult CheckedFileInputByKey(char const *file, TC_Key key, HInputHandlerOptions *options);
    HFileOutputResult CheckedFileOutputByKey(char const *file, TC_Key key, HOutputHandlerOptions *options);

    /* The core's option text for a read or write of file into or from a
     * segment: the fixed options, then the folder of file when it has one.
     * False, with nothing written, for a name without a file part. */
    static bool MakeOptions(char const *file, bool reading, char *options, size_t size, char *name,
                            size_t name_size);
};

/* TSF stream files, both ways, through the scene-bound stream toolkit. */
class TOLVAR_EXPORT HIOUtilityTSF : public HInputHandler, public HOutputHandler {
public:
    HIOUtilityTSF();
    void RegisterInputHandlerTypes() override;
    int GetInputStyle() override { return 0; }
    HFileInputResult FileInputByKey(char const *file, TC_Key key, HInputHandlerOptions *options) override;
    /* FileInputByKey through the toolkit given (fresh, or Restart by the
     * read), so that a reader may keep what the toolkit reported. */
    HFileInputResult FileInputByKeyWith(HStreamFileToolkit &toolkit, char const *file, TC_Key key,
                                        HInputHandlerOptions *options);
    char const *GetInputTypesString() override { return "tsf"; }

    void RegisterOutputHandlerTypes() override;
    HFileOutputResult FileOutputByKey(char const *file, TC_Key key, HOutputHandlerOptions *options) override;
    char const *GetOutputTypesString() override { return "tsf"; }
    int GetOutputStyle() override { return 0; }
};
