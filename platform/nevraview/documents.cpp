/*
 * documents.cpp - the application's documents, their models and views.
 *
 * Opening a document: a model (its segments below "?Include Library"), a
 * view of it (on the view's window colours, as its pictures), the file read through the model/view layer's handler for its
 * extension with the view as reader (a "default" camera in the file becomes
 * the view's), the sheet container of the documented layout made the
 * view's active container, the camera fitted to the scene. The events
 * follow the document's life: 145 made, 100 loaded, 101 current, 117
 * closing, 146 gone.
 */
#include "platform/nevraview/documents.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "graphics/manager/ITolvarManager.h"
#include "graphics/manager/manager_lookups.h"
#include "graphics/modelview/HDB.h"
#include "graphics/modelview/HIOManager.h"
#include "graphics/modelview/HSelectionSet.h"
#include "graphics/stream/tsf_types.h"
#include "platform/base/named_files.h"
#include "platform/nevraview/animation.h"
#include "platform/nevraview/display_state.h"
#include "platform/nevraview/document_files.h"
#include "platform/nevraview/document_events.h"
#include "platform/nevraview/document_texts.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/events.h"
#include "platform/nevraview/frame.h"
#include "platform/nevraview/png_output.h"
#include "platform/nevraview/scene_objects.h"
#include "platform/nevraview/stream_reasons.h"
#include "platform/nevraview/tablet_surface.h"
#include "platform/thread/thread.h"
#include "platform/ui/ui.h"

namespace {

EApplication *g_current = nullptr;

/* The depth range of the comments' container: in front of the model, as
 * the handle dots and the measuring tools' marks are drawn. */
constexpr char kCommentDepthRange[] = "depth range=(0, 0.1)";

/* The format version a TSF file's header gives, or -1 when the file
 * cannot be read or starts otherwise. Only a regular file is opened, and
 * never waited on. */
int header_version(char const *file)
{
    int const fd = platform::files::open_to_read(file);
    if (fd < 0)
        return -1;
    char head[32] = {};
    ssize_t const n = platform::files::read_some(fd, head, sizeof head);
    close(fd);
    return nevraview::tsf_header_version(head, n > 0 ? static_cast<size_t>(n) : 0);
}

/* What the last read of a document on this thread left to say: why it
 * failed, and the files it refers to that were not read. */
thread_local DocumentReadNotes t_last_read;

/* The viewer's reader of TSF documents: the stream handler of the
 * model/view layer, except that a document newer than this viewer's
 * format is refused before anything is read, a name that is no regular
 * file is never read (a FIFO would block the reader for ever), and why a
 * read failed is kept in words a person can read. The toolkit reads on
 * through a newer file as far as it can; a viewer showing part of a
 * document as if it were the whole would mislead, so it says the file is
 * too new. */
class DocumentReader : public HIOUtilityTSF {
public:
    HFileInputResult FileInputByKey(char const *file, TC_Key key, HInputHandlerOptions *options) override
    {
        t_last_read = DocumentReadNotes();
        if (!file)
            return InputBadFileName;
        t_last_read.reason = UnreadableDocumentReason(file);
        if (!t_last_read.reason.empty())
            return InputFail;
        if (header_version(file) > TK_File_Format_Version)
            return InputVersionMismatch;
        ReasonToolkit toolkit;
        HFileInputResult const read = FileInputByKeyWith(toolkit, file, key, options);
        t_last_read.refused_references = toolkit.RefusedReferences();
        if (read == InputFail)
            t_last_read.reason = toolkit.Reason();
        return read;
    }
};

/* The handlers the library gives the model/view layer. They live as long as
 * the process: the layer's registry keeps pointers to handlers it did not
 * make and never deletes them. */
HIOUtilityTSF &tsf_reader()
{
    static DocumentReader reader;
    return reader;
}
nevraview::HIOUtilityPNG &png_writer()
{
    static nevraview::HIOUtilityPNG writer;
    return writer;
}

bool contains_folded(std::string const &text, char const *word)
{
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered.find(word) != std::string::npos;
}

/* The first segment directly below `owner` whose name contains word (case
 * folded), or -1. */
TC_Key first_subsegment_named(TC_Key owner, char const *word)
{
    if (owner == -1)
        return -1;
    TC_Key found = -1;
    TC_Open_Segment_By_Key(owner);
    TC_Begin_Contents_Search(".", "segments");
    char type[64];
    TC_Key key = -1;
    while (found == -1 && TC_Find_Contents(type, &key)) {
        char path[4098] = {};
        TC_Show_Segment(key, path);
        char name[4098] = {};
        TC_Parse_String(path, "/", -1, name);
        if (contains_folded(name, word))
            found = key;
    }
    TC_End_Contents_Search();
    TC_Close_Segment();
    return found;
}

/* The driver option giving a screen of `width` x `height` pixels the
 * physical size (centimetres) of 72 pixels per inch, an image's
 * resolution; empty when the screen's size is unknown. Written with
 * integers so that no numeric locale changes the decimal point. */
std::string image_resolution_option(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return std::string();
    // 2.54 / 72 cm per pixel, in hundred-thousandths of a centimetre.
    auto centimetres = [](int32_t pixels) {
        long long const units = (static_cast<long long>(pixels) * 254000 + 36) / 72;
        char text[48];
        std::snprintf(text, sizeof text, "%lld.%05lld", units / 100000, units % 100000);
        return std::string(text);
    };
    return "physical size = (" + centimetres(width) + ", " + centimetres(height) + ")";
}

} // namespace

/* ---- TolvarModel ---- */

TolvarModel::TolvarModel() { Init(); }

int TolvarModel::RemoveUnusedCallbacks(bool)
{
    ++m_callback_cleanups;
    return 0;
}

TC_Key TolvarModel::FindConfigurationKey() { return first_subsegment_named(GetModelKey(), "config"); }

TC_Key TolvarModel::FindSheetKey() { return first_subsegment_named(FindConfigurationKey(), "sheet"); }

bool TolvarModel::AllowAssemblyTranslation(TolvarView *view)
{
    TolvarModel *model = view ? view->GetTolvarModel() : nullptr;
    return model && model->GetNevraType() == kAssembly;
}

int TolvarModel::GetNevraType()
{
    TC_Key const configuration = FindConfigurationKey();
    if (configuration == -1)
        return kNoDocument;
    int kind = kPart;
    TC_Open_Segment_By_Key(configuration);
    if (TC_Show_Existence("user options")) {
        int32_t length = 0;
        TC_Show_One_User_Option_Length("nevra type", &length);
        if (length > 0 && length < 64) {
            char value[80] = {};
            TC_Show_One_User_Option("nevra type", value);
            std::string text(value);
            if (contains_folded(text, "drawing"))
                kind = kDrawing;
            else if (contains_folded(text, "assembly"))
                kind = kAssembly;
        }
    }
    TC_Close_Segment();
    return kind;
}

/* ---- TolvarView ---- */

TolvarView::TolvarView(TolvarModel *model, char const *driver_type, uintptr_t window)
    : HBaseView(model, nullptr, driver_type, nullptr, reinterpret_cast<void *>(window)), m_tolvar_model(model),
      m_animations(std::make_unique<NevraAnimationMgr>(this))
{
}

TolvarView::~TolvarView()
{
    // The view's ink goes with it: a later view made in its place starts
    // without strokes.
    CNevraTabletDrawingSurface::Release(this);
}

NevraDisplayStateMgr *TolvarView::GetDisplayStateMgr()
{
    if (!m_display_state)
        m_display_state = std::make_unique<NevraDisplayStateMgr>(this);
    return m_display_state.get();
}

NevraLayerMgr *TolvarView::GetLayerMgr()
{
    if (!m_layers)
        m_layers = std::make_unique<NevraLayerMgr>(this);
    return m_layers.get();
}

void TolvarView::SetBoundingBox(bool compute, bool visible_only)
{
    m_has_bounding_box = false;
    TC_Key const scene = GetSceneKey();
    if (!compute || scene == -1)
        return;
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    int32_t found = 0;
    if (visible_only) {
        TC_Open_Segment_By_Key(scene);
        found = TC_Filter_Circumcuboid(".", "", lo, hi);
        TC_Close_Segment();
    } else {
        found = TC_Compute_Circumcuboid_By_Key(scene, lo, hi);
    }
    if (!found)
        return;
    m_bounding_min = HPoint(lo[0], lo[1], lo[2]);
    m_bounding_max = HPoint(hi[0], hi[1], hi[2]);
    m_has_bounding_box = true;
}

void TolvarView::ZoomToFit()
{
    FitWorld();
    Update();
}

void TolvarView::SetCPGeomVisibility(bool edges, bool faces)
{
    m_cut_edges = edges;
    m_cut_faces = faces;
    ++m_cut_visibility_calls;
    TC_Key const scene = GetSceneKey();
    if (scene == -1)
        return;
    std::string options = std::string("cut edges=") + (edges ? "on" : "off") + ",cut faces=" + (faces ? "on" : "off");
    TC_Open_Segment_By_Key(scene);
    TC_Set_Visibility(options.c_str());
    TC_Close_Segment();
}

bool TolvarView::GetBoundingBox(HPoint *minimum, HPoint *maximum) const
{
    if (!m_has_bounding_box)
        return false;
    if (minimum)
        *minimum = m_bounding_min;
    if (maximum)
        *maximum = m_bounding_max;
    return true;
}

uint32_t TolvarView::GetBackgroundColor()
{
    HPoint top;
    GetWindowColor(top);
    auto const channel = [](float value) -> uint32_t {
        if (!(value > 0.0f))
            return 0;
        if (value >= 1.0f)
            return 255;
        return static_cast<uint32_t>(value * 255.0f + 0.5f);
    };
    return channel(top.x) | channel(top.y) << 8 | channel(top.z) << 16;
}

void TolvarView::Init()
{
    HBaseView::Init();
    HPoint top, bottom;
    GetWindowColor(top, bottom);
    SetWindowColor(top, bottom);
    TC_Key const view = GetViewKey();
    if (!GetWindowHandle() || view == -1 || view == 0)
        return;
    std::string const option =
        image_resolution_option(platform::ui::get_system_metric(platform::ui::kMetricScreenWidth),
                                platform::ui::get_system_metric(platform::ui::kMetricScreenHeight));
    if (option.empty())
        return;
    TC_Open_Segment_By_Key(view);
    TC_Set_Driver_Options(option.c_str());
    TC_Close_Segment();
}

void TolvarView::SetActiveSheetKey(TC_Key key)
{
    m_review_state.containerKey = key;
    if (key == -1)
        return;
    char type[64] = {0};
    TC_Show_Key_Type(key, type);
    if (std::strcmp(type, "segment") != 0)
        return;
    TC_Open_Segment_By_Key(key);
    TC_Open_Segment("SheetReviews");
    TC_Set_Rendering_Options(kCommentDepthRange);
    TC_Close_Segment();
    TC_Close_Segment();
}

TC_Key TolvarView::GetCurrentConfigKey(int)
{
    if (m_config != -1)
        return m_config;
    return m_tolvar_model ? m_tolvar_model->FindConfigurationKey() : -1;
}

void TolvarView::SetConfig(TC_Key config, bool update)
{
    m_config = config;
    if (update)
        Update();
}

void TolvarView::FitWorldSilent(TC_Key, char const *)
{
    FitWorld();
}

bool TolvarView::FindStringInSegment(char const *prefix, EString &text, TC_Key &key)
{
    text = EString();
    key = -1;
    ITolvarManager *manager = CurrentGraphicsManager(platform::current_thread_id());
    if (!manager || !prefix)
        return false;
    int32_t open = 0;
    manager->TC_Begin_Open_Segment_Search();
    manager->TC_Show_Open_Segment_Count(&open);
    manager->TC_End_Open_Segment_Search();
    if (open <= 0)
        return false;
    EString const wanted(prefix);
    manager->TC_Begin_Contents_Search(".", "text");
    EString type;
    TC_Key found = -1;
    while (key == -1 && manager->TC_Find_Contents(type, &found)) {
        float x = 0, y = 0, z = 0;
        EString value;
        manager->TC_Show_Text(found, &x, &y, &z, value);
        if (value.Left(wanted.GetLength()) == wanted) {
            text = value.Mid(wanted.GetLength());
            key = found;
        }
    }
    manager->TC_End_Contents_Search();
    return key != -1;
}

void TolvarView::SetCurrentSelection(ESelection *selection, bool clear_highlight, void *)
{
    m_selection.reset(selection);
    if (clear_highlight) {
        if (HSelectionSet *set = GetSelection())
            set->DeSelectAll();
    }
}

void TolvarView::DeSelectIfSelected(TC_Key key, TC_Key)
{
    if (key == -1 || !m_selection || m_selection->GetSelectedKey() != key)
        return;
    m_selection.reset();
    if (HSelectionSet *set = GetSelection()) {
        if (set->IsSelected(key, 0, nullptr))
            set->DeSelect(key, 0, nullptr, false);
    }
}

void TolvarView::StopBehaviorAnimations(bool)
{
    ++m_behavior_stops;
    if (m_behaviors)
        m_behaviors->Stop();
}

NevraAnimate *TolvarView::GetAnimate()
{
    if (!m_animate)
        m_animate = std::make_unique<NevraAnimate>(this);
    return m_animate.get();
}

void TolvarView::SetAnimationBhvrManager(NevraBehaviorManager *manager)
{
    m_behaviors.reset(manager);
    if (m_behaviors)
        m_behaviors->Start();
}

bool TolvarView::IsAnimating() const
{
    if (!m_behaviors)
        return false;
    if (m_behaviors->IsPlaying())
        return true;
    NevraAnimation const *animation = m_behaviors->GetAnimation();
    if (!animation)
        return false;
    float const time = m_behaviors->GetCurrentTime();
    return time > 0.0f && time < m_behaviors->GetTotalPlaybackTime();
}

float TolvarView::GetBoundingRadius()
{
    ITolvarManager *manager = CurrentGraphicsManager(platform::current_thread_id());
    TC_Key const model = m_tolvar_model ? m_tolvar_model->GetModelKey() : -1;
    if (!manager || model == -1)
        return 0.0f;
    float centre[3] = {0, 0, 0};
    float radius = 0.0f;
    manager->TC_Open_Segment_By_Key(model);
    int32_t const found = manager->TC_Compute_Circumsphere(".", centre, &radius);
    manager->TC_Close_Segment();
    return found ? radius : 0.0f;
}

/* ---- TolvarModel (album) ---- */

void TolvarModel::SetAlbumType(TolvarView *view, int type, int, int update)
{
    m_album_type = type;
    if (view && update)
        view->Update();
}

/* ---- EDocument ---- */

EDocument::EDocument(std::string file)
    : mFileName(std::move(file)), mOperators(std::make_unique<EDocOperatorMgr>()),
      mCommands(std::make_unique<ECmdCommandStack>())
{
    mSelection.SetDocument(this);
}

EDocument::~EDocument()
{
    // Operators and commands may refer to the view; they go first, then the
    // view, then the model it shows. So do the overlay commands of the
    // document's user interface.
    mOperators.reset();
    nevraview::ReleaseAllAnimationTicks(this);
    mUI.CmdMgr()->Clear();
    mCommands.reset();
    // The scene objects read the view's segments and style them.
    mScene.reset();
    mView.reset();
    mModel.reset();
}

EScnScene *EDocument::Scene()
{
    if (!mScene && mModel && mView && !mModel->GetIsLoading())
        mScene = std::make_unique<EScnScene>(this);
    return mScene.get();
}

void EDocument::SetCustomData(void const *key, void *value)
{
    if (value)
        mCustomData[key] = value;
    else
        mCustomData.erase(key);
}

void *EDocument::GetCustomData(void const *key) const
{
    auto it = mCustomData.find(key);
    return it == mCustomData.end() ? nullptr : it->second;
}

/* ---- EApplication ---- */

EDocument *EApplication::FindDocumentOfView(TolvarView const *view) const
{
    if (!view)
        return nullptr;
    for (auto const &document : mDocuments) {
        if (document->GetView() == view)
            return document.get();
    }
    return nullptr;
}

EApplication::EApplication(ViewerEventSource *events) : mEvents(events), mPrevious(g_current)
{
    g_current = this;
    HIOManager *handlers = HDB::GetHIOManager();
    if (handlers) {
        handlers->RegisterInputHandler("tsf", &tsf_reader());
        handlers->RegisterOutputHandler("png", &png_writer());
    }
}

EApplication::~EApplication()
{
    while (!mDocuments.empty())
        CloseDocument(mDocuments.back().get());
    if (g_current == this)
        g_current = mPrevious;
}

EApplication *EApplication::GetApplication() { return g_current; }

void EApplication::Send(int32_t const *event_id, EDocument *document)
{
    if (!mEvents)
        return;
    EAppEvent event(event_id, document, document);
    mEvents->Send(&event);
}

EDocument *EApplication::OpenDocument(char const *file, char const *driver_type, uintptr_t window,
                                      HFileInputResult *result, DocumentReadNotes *notes)
{
    if (result)
        *result = InputBadFileName;
    if (notes)
        *notes = DocumentReadNotes();
    if (!file || !*file)
        return nullptr;
    mDocuments.push_back(std::unique_ptr<EDocument>(new EDocument(file)));
    EDocument *document = mDocuments.back().get();
    document->mModel = std::make_unique<TolvarModel>();
    document->mView = std::make_unique<TolvarView>(document->mModel.get(), driver_type, window);
    document->mView->Init();
    Send(&nevraview::kEventDocumentCreated, document);

    // What is no regular file that opens is not handed to a reader, which
    // would wait on a FIFO, and is named for what it is, whatever its
    // name's extension (a shell's pipe has none). A name nothing has goes
    // to the reader of its kind, which says so, or to none.
    t_last_read = DocumentReadNotes();
    t_last_read.reason = UnreadableDocumentReason(file);
    if (t_last_read.reason == "no such file")
        t_last_read.reason.clear();
    HFileInputResult read = InputFail;
    if (t_last_read.reason.empty()) {
        document->mModel->SetIsLoading(true);
        read = document->mModel->Read(file, document->mView.get());
        document->mModel->SetIsLoading(false);
    }
    if (notes)
        *notes = std::move(t_last_read);
    t_last_read = DocumentReadNotes();
    if (result)
        *result = read;
    if (read != InputOK) {
        Destroy(document);
        return nullptr;
    }
    document->mView->SetActiveSheetKey(document->mModel->FindSheetKey());
    document->mView->FitWorld();
    Send(&nevraview::kEventDocumentLoaded, document);
    SetActiveDocument(document);
    return document;
}

void EApplication::SetActiveDocument(EDocument *document)
{
    auto it = std::find_if(mDocuments.begin(), mDocuments.end(),
                           [document](std::unique_ptr<EDocument> const &d) { return d.get() == document; });
    if (it == mDocuments.end())
        return;
    mActive = document;
    Send(&nevraview::kEventDocumentActivated, document);
}

void EApplication::CloseDocument(EDocument *document)
{
    auto it = std::find_if(mDocuments.begin(), mDocuments.end(),
                           [document](std::unique_ptr<EDocument> const &d) { return d.get() == document; });
    if (it == mDocuments.end())
        return;
    Send(&nevraview::kEventDocumentClosing, document);
    Destroy(document);
    if (!mActive && !mDocuments.empty())
        SetActiveDocument(mDocuments.back().get());
}

void EApplication::Destroy(EDocument *document)
{
    if (mActive == document)
        mActive = nullptr;
    Send(&nevraview::kEventDocumentDestroyed, document);
    // The frame stops showing the view before it goes, so that nothing
    // reaches a closed document's view as the current one.
    ViewerFrame *frame = CurrentFrame(platform::current_thread_id());
    if (frame && document && document->GetView() && frame->GetCurrentView() == document->GetView())
        frame->SetCurrentView(nullptr);
    auto it = std::find_if(mDocuments.begin(), mDocuments.end(),
                           [document](std::unique_ptr<EDocument> const &d) { return d.get() == document; });
    if (it != mDocuments.end()) {
        std::unique_ptr<EDocument> gone = std::move(*it);
        mDocuments.erase(it);
    }
}
