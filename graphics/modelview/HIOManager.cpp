/*
 * HIOManager.cpp - the handler registry, the handler bases, and the
 * metafile and TSF stream handlers (see HIOManager.h).
 */
#include "graphics/modelview/HIOManager.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/modelview/HBaseModel.h"
#include "graphics/modelview/HBaseView.h"
#include "graphics/modelview/HDB.h"
#include "graphics/modelview/HIOUtilityTiff.h"
#include "graphics/modelview/HUtility.h"
#include "graphics/stream/binding/stream_file_toolkit.h"
#include "graphics/stream/binding/view_handlers.h"

/* ---- options ---- */

HOutputHandlerOptions::HOutputHandlerOptions(HOutputHandlerOptions const &other)
{
    // The member initialisers have already run, so copy_from overwrites defaults. The copy goes
    // through it, not through the defaulted assignment alone, because assignment would also carry
    // the key over.
    copy_from(other);
}

// A null pointer is allowed and leaves the defaults of the member initialisers, so a caller can
// pass on options it may not have.
HOutputHandlerOptions::HOutputHandlerOptions(HOutputHandlerOptions const *other)
{
    if (other)
        copy_from(*other);
}

// Pointer fields are copied as pointers, so the copy shares the camera, the window colours and the
// option text with its source, and these must outlive both.
void HOutputHandlerOptions::copy_from(HOutputHandlerOptions const &other)
{
    *this = other;
    // The reset has to follow the assignment, which has just brought over the source's key: a
    // source with key 500 gives a copy with key -1.
    m_Key = -1;
}

/* ---- handler bases ---- */

HFileInputResult HInputHandler::FileInputByKey(char const *, TC_Key, HInputHandlerOptions *)
{
    // The bases answer "not handled", so a handler overrides just the form its style needs. The
    // TIFF writer, for one, overrides FileOutputFromImageKey and so answers OutputNotHandled when
    // asked to write by key.
    return InputNotHandled;
}

HFileInputResult HInputHandler::FileInputToImageKey(char const *, TC_Key *, TC_Key, HInputHandlerOptions *)
{
    return InputNotHandled;
}

HFileOutputResult HOutputHandler::FileOutputByKey(char const *, TC_Key, HOutputHandlerOptions *)
{
    return OutputNotHandled;
}

HFileOutputResult HOutputHandler::FileOutputFromImageKey(char const *, TC_Key, HOutputHandlerOptions *)
{
    return OutputNotHandled;
}

/* ---- registry ---- */

HIOManager::HIOManager() = default;

// Deletion goes through the lists, not the maps. The TIFF writer stands in the output map twice,
// under "tiff" and "tif", but in its list once, so it is deleted once. Handlers registered from
// outside are in the maps only and survive the registry.
HIOManager::~HIOManager()
{
    m_input_handlers.clear();
    m_output_handlers.clear();
    for (HInputHandler *handler : m_input_list)
        delete handler;
    for (HOutputHandler *handler : m_output_list)
        delete handler;
}

// A returned handler may still be in m_input_list when RegisterHandlers made it. The destructor
// will delete it then, so the caller must not.
HInputHandler *HIOManager::RegisterInputHandler(char const *extension, HInputHandler *handler)
{
    if (!extension)
        return nullptr;
    HInputHandler *former = nullptr;
    auto found = m_input_handlers.find(extension);
    if (found != m_input_handlers.end()) {
        former = found->second;
        // The old entry has to go first, because emplace leaves an existing key untouched and the
        // new handler would be dropped. A null handler is stored too, and a lookup then gives null
        // just as for an unknown extension.
        m_input_handlers.erase(found);
    }
    m_input_handlers.emplace(extension, handler);
    return former;
}

// Works like RegisterInputHandler on the output map. Each extension is replaced separately: a new
// writer for "tif" leaves "tiff" with the former one.
HOutputHandler *HIOManager::RegisterOutputHandler(char const *extension, HOutputHandler *handler)
{
    if (!extension)
        return nullptr;
    HOutputHandler *former = nullptr;
    auto found = m_output_handlers.find(extension);
    if (found != m_output_handlers.end()) {
        former = found->second;
        m_output_handlers.erase(found);
    }
    m_output_handlers.emplace(extension, handler);
    return former;
}

HInputHandler *HIOManager::GetInputHandler(char const *extension)
{
    if (!extension)
        return nullptr;
    // The lookup uses find because operator[] would insert a null entry for each unknown extension
    // asked for.
    auto found = m_input_handlers.find(extension);
    return found == m_input_handlers.end() ? nullptr : found->second;
}

HOutputHandler *HIOManager::GetOutputHandler(char const *extension)
{
    if (!extension)
        return nullptr;
    auto found = m_output_handlers.find(extension);
    return found == m_output_handlers.end() ? nullptr : found->second;
}

// A second call would make a new set of handlers and replace the first in the maps, while the
// first set stays in the lists until the registry is destroyed.
void HIOManager::RegisterHandlers()
{
    /* Each handler registers itself with the current registry; while this
     * one is being filled for HDB it is that registry already. Registering
     * with this object directly keeps a registry made on its own right. */
    auto *metafile_in = new HIOUtilityMetafile();
    m_input_list.push_back(metafile_in);
    RegisterInputHandler("tmf", metafile_in);

    // Reading and writing get separate objects although the class does both. A single object in
    // both lists would be deleted twice by the destructor.
    auto *metafile_out = new HIOUtilityMetafile();
    m_output_list.push_back(metafile_out);
    RegisterOutputHandler("tmf", metafile_out);

    auto *tiff = new HIOUtilityTiff();
    m_output_list.push_back(tiff);
    RegisterOutputHandler("tiff", tiff);
    RegisterOutputHandler("tif", tiff);

    // Only the writing side of "tsf" is registered here; a reader for it enters the registry when
    // RegisterInputHandlerTypes is called on a handler.
    auto *stream = new HIOUtilityTSF();
    m_output_list.push_back(stream);
    RegisterOutputHandler("tsf", stream);
}

char const *HIOManager::GetInputHandlerTypes()
{
    return "";
}

char const *HIOManager::GetOuputHandlerTypes()
{
    return "";
}

HIOManager *HIOManager::GetCurrentHIOManager()
{
    return HDB::GetHIOManager();
}

/* ---- metafile handler ---- */

namespace {

/* Splits file into folder and name; false for no file or no name part. */
bool split_file_name(char const *file, std::string *folder, std::string *name)
{
    // The limit counts bytes without the terminator: 4097 pass, 4098 are refused.
    if (!file || strlen(file) > HFILE_NAME_MAX)
        return false;
    // FindFileNameAndDirectory is given no buffer sizes, so each buffer has room for the whole
    // name and its terminator, whichever part turns out to be the longer.
    std::vector<char> dir(strlen(file) + 1), base(strlen(file) + 1);
    HUtility::FindFileNameAndDirectory(file, dir.data(), base.data());
    *folder = dir.data();
    *name = base.data();
    return !name->empty();
}

/* The fixed options, then ", directory = "<folder>"" when there is one. */
std::string metafile_options(char const *fixed, std::string const &folder)
{
    std::string options = fixed;
    if (!folder.empty())
        options += ", directory = \"" + folder + "\"";
    return options;
}

char const *const kReadOptions = "restore state = (color names, fonts, textures)";
char const *const kWriteOptions = "use color names, follow cross-references, save state = texture";

} // namespace

HIOUtilityMetafile::HIOUtilityMetafile()
{
    SetInputOps(2);
    SetOutputOps(2);
}

void HIOUtilityMetafile::RegisterInputHandlerTypes()
{
    // This enters the handler in the map but not in the owned list, so whoever made it keeps it
    // and must keep it alive while it is registered.
    HIOManager::GetCurrentHIOManager()->RegisterInputHandler("tmf", this);
}

void HIOUtilityMetafile::RegisterOutputHandlerTypes()
{
    HIOManager::GetCurrentHIOManager()->RegisterOutputHandler("tmf", this);
}

bool HIOUtilityMetafile::MakeOptions(char const *file, bool reading, char *options, size_t size, char *name,
                                     size_t name_size)
{
    std::string folder, base;
    if (!split_file_name(file, &folder, &base))
        return false;
    std::string text = metafile_options(reading ? kReadOptions : kWriteOptions, folder);
    // Both texts are checked before either is copied, so a failure leaves both buffers untouched.
    // The sizes include the terminator: a name of 10 bytes needs a name_size of at least 11.
    if (!options || !name || text.size() >= size || base.size() >= name_size)
        return false;
    memcpy(options, text.c_str(), text.size() + 1);
    memcpy(name, base.c_str(), base.size() + 1);
    return true;
}

// The order of the checks decides the answer: a null file gives InputBadFileName even with key 0,
// while key 0 gives InputFail before the name is looked at.
HFileInputResult HIOUtilityMetafile::CheckedFileInputByKey(char const *file, TC_Key key,
                                                          HInputHandlerOptions *)
{
    if (!file)
        return InputBadFileName;
    if (key == 0)
        return InputFail;
    std::string folder, name;
    if (!split_file_name(file, &folder, &name))
        return InputBadFileName;
    /* This graphics system keeps no text metafiles: there is no core
     * entry that reads one, so nothing can be read into the segment. */
    return InputFail;
}

HFileInputResult HIOUtilityMetafile::FileInputByKey(char const *file, TC_Key key, HInputHandlerOptions *options)
{
    HFileInputResult result = CheckedFileInputByKey(file, key, options);
    // InputFail has two sources in the checked form, and the key tells them apart: with key 0 it
    // stays a failure, with another key it becomes InputOK. InputBadFileName passes through
    // unchanged.
    return result == InputFail && key != 0 ? InputOK : result;
}

HFileOutputResult HIOUtilityMetafile::CheckedFileOutputByKey(char const *file, TC_Key key,
                                                            HOutputHandlerOptions *)
{
    if (!file)
        return OutputBadFileName;
    if (key == 0)
        return OutputFail;
    std::string folder, name;
    if (!split_file_name(file, &folder, &name))
        return OutputBadFileName;
    /* The core's metafile entry asks for code generation and writes no
     * file in this system. */
    TC_Open_Segment_By_Key(key);
    // The call takes no file name; the name was split above only to refuse a bad one.
    TC_Write_Metafile();
    TC_Close_Segment();
    return OutputFail;
}

HFileOutputResult HIOUtilityMetafile::FileOutputByKey(char const *file, TC_Key key,
                                                     HOutputHandlerOptions *options)
{
    HFileOutputResult result = CheckedFileOutputByKey(file, key, options);
    // Same mapping as in FileInputByKey: only a failure that does not come from key 0 turns into
    // OutputOK.
    return result == OutputFail && key != 0 ? OutputOK : result;
}

/* ---- TSF stream handler ---- */

namespace {

/* The View record ('}') bound to a view: a read sets the view's camera
 * from the view named "default"; a write stores the view's camera under
 * that name. */
class HTK_View_Camera : public HTK_Camera {
public:
    explicit HTK_View_Camera(HBaseView *view) : HTK_Camera('}'), m_view(view) {}

    TK_Status Execute(BStreamFileToolkit &) override
    {
        // The null test must precede strcmp. A view of another name is passed over with TK_Normal
        // and leaves the camera as it was.
        if (!m_view || !GetView() || strcmp(GetView(), "default") != 0)
            return TK_Normal;
        HCamera camera;
        float const *p = GetPosition(), *t = GetTarget(), *u = GetUpVector(), *f = GetField();
        camera.position.Set(p[0], p[1], p[2]);
        camera.target.Set(t[0], t[1], t[2]);
        camera.up_vector.Set(u[0], u[1], u[2]);
        camera.field_width = f[0];
        camera.field_height = f[1];
        // The mask drops the other bits of the value, which would make the comparisons below fail.
        // A projection that is neither orthographic nor perspective becomes "s", stretched.
        int projection = GetProjection() & TKO_Camera_Projection_Mask;
        camera.SetProjection(projection == TKO_Camera_Orthographic  ? "o"
                             : projection == TKO_Camera_Perspective ? "p"
                                                                    : "s");
        m_view->SetCamera(camera);
        // The notice comes after SetCamera, so that the view already holds the new camera when it
        // is told of the change.
        m_view->CameraPositionChanged(false, false);
        return TK_Normal;
    }

    TK_Status Interpret(BStreamFileToolkit &, ID_Key, int) override
    {
        if (!m_view)
            return TK_Normal;
        HCamera camera;
        m_view->GetCamera(&camera);
        SetPosition(camera.position.x, camera.position.y, camera.position.z);
        SetTarget(camera.target.x, camera.target.y, camera.target.z);
        SetUpVector(camera.up_vector.x, camera.up_vector.y, camera.up_vector.z);
        SetField(camera.field_width, camera.field_height);
        // Only the first letter of the projection counts, the reverse of the mapping in Execute:
        // 'o' and 'p' are recognised, and anything else is written as stretched.
        SetProjection(camera.projection[0] == 'o'   ? TKO_Camera_Orthographic
                      : camera.projection[0] == 'p' ? TKO_Camera_Perspective
                                                    : TKO_Camera_Stretched);
        SetView("default");
        return TK_Normal;
    }
    using HTK_Camera::Interpret;

    // The clone is bound to the same view but starts with an empty record; camera values held by
    // this handler are not carried over.
    TK_Status Clone(BStreamFileToolkit &, BBaseOpcodeHandler **handler) const override
    {
        *handler = new HTK_View_Camera(m_view);
        return TK_Normal;
    }

private:
    // Not owned: clones share it and no handler deletes it, so the view must outlive them.
    HBaseView *m_view;
};

} // namespace

HIOUtilityTSF::HIOUtilityTSF()
{
    SetInputOps(2);
    SetOutputOps(2);
}

void HIOUtilityTSF::RegisterInputHandlerTypes()
{
    HIOManager::GetCurrentHIOManager()->RegisterInputHandler("tsf", this);
}

void HIOUtilityTSF::RegisterOutputHandlerTypes()
{
    HIOManager::GetCurrentHIOManager()->RegisterOutputHandler("tsf", this);
}

HFileInputResult HIOUtilityTSF::FileInputByKey(char const *file, TC_Key key, HInputHandlerOptions *options)
{
    // The toolkit lives for this one read. A caller that wants to inspect it afterwards uses
    // FileInputByKeyWith with its own.
    HStreamFileToolkit toolkit;
    return FileInputByKeyWith(toolkit, file, key, options);
}

HFileInputResult HIOUtilityTSF::FileInputByKeyWith(HStreamFileToolkit &toolkit, char const *file, TC_Key key,
                                                  HInputHandlerOptions *options)
{
    if (!file)
        return InputBadFileName;
    if (key == 0)
        return InputFail;
    // Without a view the toolkit keeps the handlers it came with, and this read binds no camera.
    // With one, each of the two slots gets its own handler object.
    if (options && options->m_pHBaseView) {
        toolkit.SetOpcodeHandler('}', new HTK_View_Camera(options->m_pHBaseView));
        toolkit.SetPrewalkHandler(new HTK_View_Camera(options->m_pHBaseView));
    }
    TC_Open_Segment_By_Key(key);
    // The segment is open during the read so that the contents land in it, and it is closed before
    // the status is examined, so each outcome leaves the open and close calls balanced.
    TK_Status status = HTK_Read_Stream_File(file, &toolkit);
    TC_Close_Segment();
    if (status == TK_Version)
        return InputVersionMismatch;
    /* A file that cannot be opened or a read the progress callback stopped
     * read nothing either. */
    if (status == TK_Error || status == TK_NotFound || status == TK_Abort)
        return InputFail;
    // Any status not singled out above counts as success.
    return InputOK;
}

HFileOutputResult HIOUtilityTSF::FileOutputByKey(char const *file, TC_Key key, HOutputHandlerOptions *options)
{
    if (!file)
        return OutputBadFileName;
    if (key == 0)
        return OutputFail;
    /* The model's own toolkit when the options lead to one; a temporary
     * toolkit otherwise, a write without a view among them. */
    HStreamFileToolkit *toolkit = nullptr;
    // Each link may be null, and GetStreamFileTK may give null as well; in all these cases the
    // temporary toolkit is used.
    if (options && options->m_pHBaseView && options->m_pHBaseView->GetModel())
        toolkit = options->m_pHBaseView->GetModel()->GetStreamFileTK();
    HStreamFileToolkit temporary;
    // The model's toolkit outlives this call and may hold the state of an earlier run, hence the
    // restart; the temporary one is fresh.
    if (toolkit)
        toolkit->Restart();
    else
        toolkit = &temporary;
    TC_Open_Segment_By_Key(key);
    // The name must be set before Write_Stream_File, which takes no arguments, and the segment to
    // write must be open by then.
    toolkit->SetFilename(file);
    TK_Status status = toolkit->Write_Stream_File();
    TC_Close_Segment();
    return status == TK_Error || status == TK_NotFound || status == TK_Abort ? OutputFail : OutputOK;
}
