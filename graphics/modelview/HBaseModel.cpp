/*
 * HBaseModel.cpp - one loaded model (see HBaseModel.h).
 */
#include "graphics/modelview/HBaseModel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/modelview/HBaseView.h"
#include "graphics/modelview/HDB.h"
#include "graphics/modelview/HEventListener.h"
#include "graphics/modelview/HEventManager.h"
#include "graphics/modelview/HModelInfo.h"
#include "graphics/modelview/HUtility.h"
#include "graphics/stream/binding/stream_file_toolkit.h"

// Keeps one model as two segments under "?Include Library" and reaches them by key. Read chooses a
// handler by file extension, loads through the view or straight into the model segment, then moves
// stray includes and takes the geometry kind from that segment's user value. WriteWithOptions
// stores the kind as the same user value before it writes, so the kind comes back on the next
// read. Flush and the destructor delete the included segments first, because these are found by
// searching the model's tree.
uint32_t HBaseModel::m_ModelCount = 0;

namespace {

/* The user value a written model carries for the kind of its geometry. */
enum { GEOMETRY_BREP = 1, GEOMETRY_FEA = 2, GEOMETRY_VECTOR = 3 };

/* The extension a handler is chosen by: lower-cased, "tmf" when empty.
 * False for a file name that is null or too long. */
bool handler_extension(char const *file, std::string *extension)
{
    if (!file || strlen(file) > HFILE_NAME_MAX)
        return false;
    // An extension is never longer than its file name, so the name's length plus a terminator is
    // enough room.
    std::vector<char> text(strlen(file) + 1);
    HUtility::FindFileNameExtension(file, text.data());
    *extension = text.data();
    if (extension->empty())
        *extension = "tmf";
    return true;
}

/* The internal key of a segment or include known by its user key, the
 * user key staying in place. */
TC_Key internal_key(TC_Key key)
{
    // A negative key is returned unchanged; only user keys, zero and up, need the exchange below.
    if (key < 0)
        return key;
    char status[64] = {};
    // The status word must be read before the renumbering, since it is handed back when the user
    // key is restored.
    TC_Show_Key_Status(key, status);
    TC_Key internal = TC_KRenumber_Key(key, -1, "irrelevant");
    TC_Renumber_Key(internal, key, status);
    return internal;
}

} // namespace

HBaseModel::HBaseModel()
{
    char name[96];
    unsigned long number = m_ModelCount;
    snprintf(name, sizeof name, "?Include Library/model_%lu", number);
    m_ModelKey = TC_KCreate_Segment(name);
    snprintf(name, sizeof name, "?Include Library/model_%lu_include", number);
    m_ModelIncludeKey = TC_KCreate_Segment(name);
    // The destructor does not lower the count, so a later model does not reuse a deleted model's
    // names. The first model gets model_0 and model_0_include.
    ++m_ModelCount;
}

HBaseModel::~HBaseModel()
{
    if (m_ModelKey != -1) {
        // Called from a destructor, this runs HBaseModel's own version, even when a derived class
        // overrides it.
        DeleteIncludedSegments();
        TC_Delete_By_Key(m_ModelKey);
    }
    if (m_ModelIncludeKey != -1)
        TC_Delete_By_Key(m_ModelIncludeKey);
    delete m_pHModelInfo;
    delete m_pStreamFileTK;
    delete m_pEventManager;
    if (m_pShellVertexData) {
        for (int i = 0; i < m_ShellVertexDataCount; ++i)
            free(m_pShellVertexData[i].data);
        free(m_pShellVertexData);
    }
}

void HBaseModel::Init()
{
    // A second Init replaces both objects, so pointers got earlier from GetStreamFileTK or
    // GetHModelInfo are then dangling.
    delete m_pHModelInfo;
    m_pHModelInfo = new HModelInfo(m_ModelKey);
    delete m_pStreamFileTK;
    m_pStreamFileTK = new HStreamFileToolkit();
}

void HBaseModel::Flush()
{
    // This must come before the flush, which removes the include references the search relies on.
    DeleteIncludedSegments();
    TC_Open_Segment_By_Key(m_ModelKey);
    TC_Flush_Contents(".", "everything");
    TC_Close_Segment();
    TC_Open_Segment_By_Key(m_ModelIncludeKey);
    TC_Flush_Contents(".", "everything");
    TC_Close_Segment();
    m_bFirstFitComplete = false;
    m_bFileLoadComplete = false;
}

void HBaseModel::DeleteIncludedSegments()
{
    TC_Open_Segment_By_Key(m_ModelKey);
    TC_Begin_Contents_Search("...", "includes");
    char type[256];
    TC_Key include = -1;
    while (TC_Find_Contents(type, &include)) {
        char status[64] = {};
        TC_Show_Key_Status(include, status);
        // When a segment is included twice, deleting it for the first include can invalidate the
        // second one, whose key the search may still yield.
        if (strcmp(status, "invalid") == 0)
            continue;
        include = internal_key(include);
        TC_Key included = TC_KShow_Include_Segment(include);
        if (included >= 0) {
            char path[4098] = {};
            TC_Show_Include_Segment(include, path);
            std::string parent(path);
            size_t slash = parent.rfind('/');
            if (slash != std::string::npos) {
                // The included segment's user key is looked up with its parent open: "?Include
                // Library/part" gives "?Include Library", while a slash at position 0 keeps "/" as
                // the parent.
                parent = parent.substr(0, slash ? slash : 1);
                TC_Open_Segment(parent.c_str());
                included = internal_key(included);
                TC_Close_Segment();
            }
        }
        TC_Delete_By_Key(included);
    }
    TC_End_Contents_Search();
    TC_Close_Segment();
}

void HBaseModel::CleanIncludes()
{
    TC_Open_Segment("?Include Library");
    TC_Begin_Segment_Search("*");
    char path[4098];
    while (TC_Find_Segment(path)) {
        char last[4098] = {};
        TC_Parse_String(path, "/", -1, last);
        // Segments of every model are left in place, this one's included: "model_3_include" is
        // skipped, "bolt" is moved.
        if (strncmp(last, "model_", 6) == 0)
            continue;
        TC_Open_Segment_By_Key(m_ModelIncludeKey);
        TC_Rename_Segment(path, "./*");
        TC_Close_Segment();
    }
    TC_End_Segment_Search();
    TC_Close_Segment();
}

HFileInputResult HBaseModel::Read(char const *file, HBaseView *view, bool clean_includes,
                                  HInputHandlerOptions *options)
{
    std::string extension;
    if (!handler_extension(file, &extension))
        return InputBadFileName;
    HInputHandler *handler = HDB::GetHIOManager()->GetInputHandler(extension.c_str());
    if (!handler)
        return InputNotHandled;

    m_bFileLoadComplete = false;
    m_bFirstFitComplete = false;
    // This answer stands when there is no view and the handler's input style is neither 0 nor 1.
    HFileInputResult result = InputNotHandled;
    if (view) {
        result = view->FileInput(file, handler, options);
    } else if (handler->GetInputStyle() == 0) {
        result = handler->FileInputByKey(file, m_ModelKey, options);
    } else if (handler->GetInputStyle() == 1) {
        TC_Key image = -1;
        result = handler->FileInputToImageKey(file, &image, m_ModelKey, options);
    }

    if (result == InputOK) {
        TC_Open_Segment_By_Key(m_ModelKey);
        if (clean_includes)
            CleanIncludes();
        if (TC_Show_Existence("user value")) {
            intptr_t value = 0;
            TC_Show_User_Value(&value);
            if (value == GEOMETRY_BREP)
                m_bBRepGeometry = true;
            else if (value == GEOMETRY_FEA)
                m_bFEAGeometry = true;
            else if (value == GEOMETRY_VECTOR)
                m_bVectorGeometry = true;
        }
        TC_Close_Segment();
    }
    // Set after a failed read too, so it says that the attempt ended, not that it succeeded. The
    // early returns above leave both flags untouched.
    m_bFileLoadComplete = true;
    return result;
}

HFileOutputResult HBaseModel::WriteWithOptions(char const *file, HBaseView *view, HOutputHandlerOptions *options)
{
    std::string extension;
    if (!handler_extension(file, &extension))
        return OutputBadFileName;
    HOutputHandler *handler = HDB::GetHIOManager()->GetOutputHandler(extension.c_str());
    if (!handler)
        return OutputNotHandled;

    // The first flag set wins: with both BRep and vector set, 1 is written. With none set, the
    // segment's user value stays as it is.
    int kind = m_bBRepGeometry ? GEOMETRY_BREP
               : m_bFEAGeometry ? GEOMETRY_FEA
               : m_bVectorGeometry ? GEOMETRY_VECTOR
                                   : 0;
    if (kind) {
        TC_Open_Segment_By_Key(m_ModelKey);
        TC_Set_User_Value(kind);
        TC_Close_Segment();
    }

    if (view)
        return view->FileOutput(file, handler, options);
    if (handler->GetOutputStyle() == 0)
        return handler->FileOutputByKey(file, m_ModelKey, options);
    // Without a view, only handlers of output style 0 can write.
    return OutputNotHandled;
}

HFileOutputResult HBaseModel::Write(char const *file, HBaseView *view, int width, int height)
{
    HOutputHandlerOptions options;
    options.m_Image_Dpi_Width = width;
    options.m_Image_Dpi_Height = height;
    // The options live only for this call, so a handler must not keep the pointer.
    return WriteWithOptions(file, view, &options);
}

HModelInfo *HBaseModel::GetHModelInfo()
{
    if (!m_pHModelInfo)
        m_pHModelInfo = new HModelInfo(0);
    // The key is passed on every call, so an object made above with key 0 still counts this model.
    // The model keeps ownership, and the next call refreshes the same object.
    m_pHModelInfo->ComputeModelInfo(m_ModelKey, 0);
    return m_pHModelInfo;
}

HEventManager *HBaseModel::GetEventManager()
{
    if (!m_pEventManager)
        m_pEventManager = new HEventManager();
    return m_pEventManager;
}

void HBaseModel::Update(bool antialias, bool force)
{
    // No manager has been made yet, so there are no listeners to tell, and none is created just
    // for this.
    if (!m_pEventManager)
        return;
    HEventListener *manager = m_pEventManager->GetListenerManager(HUpdateListener::GetType());
    if (manager)
        static_cast<HUpdateListener *>(manager)->UpdateEvent(antialias, force);
}
