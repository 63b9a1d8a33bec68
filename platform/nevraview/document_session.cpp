/*
 * document_session.cpp - opening the session's document, its headless
 * picture and its view window (see document_session.h).
 */
#include "platform/nevraview/document_session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/manager/ITolvarManager.h"
#include "graphics/manager/manager_lookups.h"
#include "graphics/modelview/HDB.h"
#include "platform/base/utf.h"
#include "platform/nevraview/animation_loader.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/frame_messages.h"
#include "platform/nevraview/markup_loader.h"
#include "platform/nevraview/message_sink.h"
#include "platform/nevraview/stream_reasons.h"
#include "platform/nevraview/thread_context.h"
#include "platform/nevraview/view_window.h"
#include "platform/thread/thread.h"
#include "platform/ui/controls/common_dialogs.h"
#include "platform/ui/ui.h"

namespace nevraview {
namespace {

char const *input_result_text(HFileInputResult result)
{
    switch (result) {
    case InputOK: return "read";
    case InputVersionMismatch: return "the file's format version is newer than this viewer reads";
    case InputFail: return "the file could not be read";
    case InputNotHandled: return "no reader for this kind of file";
    case InputBadFileName: return "not a usable file name";
    }
    return "unknown result";
}

/* The last names of the segments the search finds below the
 * model segment, sorted, leaving out those below its loaded "Markup". */
std::vector<std::string> names_below(ITolvarManager *manager, TC_Key model, char const *search)
{
    std::vector<std::string> names;
    EString text;
    manager->TC_Show_Segment(model, text);
    std::string const skipped = std::string(text.GetAsUTF8() ? text.GetAsUTF8() : "") + "/markup/";
    manager->TC_Open_Segment_By_Key(model);
    manager->TC_Begin_Segment_Search(search);
    while (manager->TC_Find_Segment(text)) {
        std::string const path = text.GetAsUTF8() ? text.GetAsUTF8() : "";
        if (path.compare(0, skipped.size(), skipped) != 0)
            names.push_back(path.substr(path.rfind('/') + 1));
    }
    manager->TC_End_Segment_Search();
    manager->TC_Close_Segment();
    std::sort(names.begin(), names.end());
    return names;
}

/* The trace of what the document holds (document_session.h). */
void trace_document(EDocument *document, std::string const &file)
{
    ITolvarManager *manager = CurrentGraphicsManager(platform::current_thread_id());
    TC_Key const model = document->GetModel() ? document->GetModel()->GetModelKey() : -1;
    if (!manager || model == -1)
        return;
    struct Kind {
        char const *what;
        char const *search;
    };
    Kind const kinds[] = {{"reviews", "reviews/*review*"},
                          {"comments", ".../sheetreviews/*comment*"},
                          {"animations", ".../animations/*"}};
    for (Kind const &kind : kinds) {
        std::string line = std::string("NevraView: ") + kind.what + " of " + platform::printable_text(file) + ":";
        for (std::string const &name : names_below(manager, model, kind.search))
            line += " " + platform::printable_text(name);
        std::printf("%s\n", line.c_str());
    }
    std::fflush(stdout);
}

/* The lines the box below names at most, a screenful; the rest are
 * counted. */
constexpr size_t kBoxLines = 20;

/* Names, in one message box over frame, what the sink took since its
 * first `from` messages of the files that came with the document and
 * could not be read, and of the comments of loaded markup that were not
 * loaded; nothing when there are none. Past kBoxLines lines, the text
 * says how many more there are. Names are shown escaped
 * (platform::printable_text). */
std::string what_was_not_read(MessageSink const *sink, size_t from, std::string const &document)
{
    if (sink == nullptr)
        return std::string();
    std::string lines;
    size_t named = 0, more = 0;
    std::vector<MessageSink::Message> const &messages = sink->Messages();
    for (size_t i = from; i < messages.size(); ++i) {
        MessageSink::Message const &message = messages[i];
        char const *what = message.kind == kMessageMarkupLoadError      ? "Markup file "
                           : message.kind == kMessageAnimationLoadError ? "Animation file "
                           : message.kind == kMessageMarkupCommentsDropped ? ""
                                                                           : nullptr;
        if (what == nullptr)
            continue;
        if (named == kBoxLines) {
            ++more;
            continue;
        }
        lines += "\r\n" + std::string(what) + platform::printable_text(message.text);
        ++named;
    }
    if (lines.empty())
        return std::string();
    if (more > 0)
        lines += "\r\n... and " + std::to_string(more) + " more";
    size_t const slash = document.rfind('/');
    std::string const name = platform::printable_text(slash == std::string::npos ? document : document.substr(slash + 1));
    return "Not all that came with " + name + " could be read:" + lines;
}

/* The layer's database, made once for the process and kept: its end
 * resets the graphics core. */
void ensure_layer_database()
{
    static HDB *database = nullptr;
    if (!HDB::GetHDB()) {
        database = new HDB();
        database->Init();
    }
}

} // namespace

bool trace_requested()
{
    char const *trace = std::getenv("NEVRAVIEWER_TRACE");
    return trace && std::strcmp(trace, "1") == 0;
}

bool headless_requested()
{
    char const *forced = std::getenv("NEVRAVIEWER_HEADLESS");
    if (forced && std::strcmp(forced, "1") == 0)
        return true;
    return platform::ui::active_backend() == platform::ui::Backend::Headless;
}

DocumentSession::DocumentSession(ViewerThreadContext *context, platform::Handle frame)
    : mContext(context), mFrame(frame)
{
    ensure_layer_database();
    mApplication = std::make_unique<EApplication>(context ? context->GetEventSource() : nullptr);
    if (ViewerEventSource *events = context ? context->GetEventSource() : nullptr)
        events->Subscribe(&kEventDocumentCreated, &mViewKeeper);
}

void DocumentSession::CurrentViewKeeper::OnEvent(EAppEvent *event)
{
    auto *document = event ? event->Payload<EDocument *>() : nullptr;
    ViewerFrame *frame = mContext ? mContext->GetFrame() : nullptr;
    if (frame && document && document->GetView())
        frame->SetCurrentView(document->GetView());
}

DocumentSession::~DocumentSession()
{
    if (ViewerEventSource *events = mContext ? mContext->GetEventSource() : nullptr)
        events->Unsubscribe(&kEventDocumentCreated, &mViewKeeper);
    // The documents close (117, 146) while their window still exists.
    if (mViewWindow)
        mViewWindow->ForgetDocument();
    mApplication.reset();
    mViewWindow.reset();
}

/* The view's area in the frame's client area: the area set, else the whole
 * client area; at least one pixel each way. */
static platform::Rect view_rect(platform::Handle frame, platform::Rect const &area)
{
    platform::Rect r = area;
    if (r.empty())
        platform::ui::get_client_rect(frame, r);
    r.right = std::max(r.right, r.left + 1);
    r.bottom = std::max(r.bottom, r.top + 1);
    return r;
}

platform::Handle DocumentSession::ViewWindowHandle() const
{
    return mViewWindow ? mViewWindow->Window() : platform::kNullHandle;
}

void DocumentSession::FitViewWindow()
{
    platform::Handle const window = mViewWindow ? mViewWindow->Window() : platform::kNullHandle;
    if (window == platform::kNullHandle || !platform::ui::is_window(window))
        return;
    platform::Rect const r = view_rect(mFrame, mViewArea);
    platform::ui::move_window(window, r.left, r.top, r.width(), r.height(), true);
}

void DocumentSession::CloseDocuments()
{
    if (mViewWindow)
        mViewWindow->ForgetDocument();
    while (EDocument *document = mApplication ? mApplication->GetActiveDocument() : nullptr)
        mApplication->CloseDocument(document);
}

namespace {

constexpr char kChangedCaption[] = "Markup Changed";
constexpr char kChangedQuestion[] =
    "The markup has changed since it was opened or last saved.\nSave it before closing?";

TolvarModel *active_model(EApplication *application)
{
    EDocument *document = application ? application->GetActiveDocument() : nullptr;
    return document ? document->GetModel() : nullptr;
}

bool markup_changed(TolvarModel *model) { return model && model->MarkupChanged(); }

/* Whether a markup save can keep anything now, as the markup add-in
 * answers (yes when nobody answers). */
bool markup_savable(ViewerThreadContext *context)
{
    ViewerEventSource *events = context ? context->GetEventSource() : nullptr;
    if (!events)
        return true;
    EAppEvent ask(&kEventAskMarkupSavable, nullptr, uint8_t{1});
    events->Send(&ask);
    return ask.Payload<uint8_t>() != 0;
}

void mark_unchanged(TolvarModel *model)
{
    if (!model)
        return;
    model->SetModified(0, false);
    model->SetModified(1, false);
}

} // namespace

void DocumentSession::TellWhatWasNotRead()
{
    if (mNotRead.empty())
        return;
    std::string const text = std::move(mNotRead);
    mNotRead.clear();
    platform::ui::message_box(mFrame, text, "NevraView", platform::ui::kBoxOk | platform::ui::kBoxIconWarning,
                              platform::ui::kIdOk);
}

bool DocumentSession::MayClose()
{
    namespace ui = platform::ui;
    if (ViewerEventSource *events = mContext ? mContext->GetEventSource() : nullptr) {
        EAppEvent keep(&kEventKeepTypedText, nullptr);
        events->Send(&keep);
    }
    // The question is asked only where a save can keep what changed:
    // stamps alone, or markup with no review a save could write, close
    // without it.
    if (!markup_changed(active_model(mApplication.get())) || !markup_savable(mContext))
        return true;
    intptr_t const answer = ui::message_box(mFrame, kChangedQuestion, kChangedCaption,
                                            ui::kBoxYesNoCancel | ui::kBoxIconQuestion, ui::kIdYes);
    if (answer == ui::kIdNo)
        return true;
    if (answer != ui::kIdYes)
        return false;
    ViewerAddIn *addin = markup_addin(mContext);
    if (!addin)
        return false;
    addin->OnCommand(0, kMarkupSaveAsCommand, 0);
    // The add-in posts kMsgMarkupSaved once the file is written; this
    // comes after it.
    ui::post_message(mFrame, kMsgCloseIfSaved, 0, 0);
    return false;
}

void DocumentSession::MarkupSaved() { mark_unchanged(active_model(mApplication.get())); }

void DocumentSession::CloseIfSaved()
{
    if (!markup_changed(active_model(mApplication.get())) && platform::ui::is_window(mFrame))
        platform::ui::destroy_window(mFrame);
}

void DocumentSession::Refresh()
{
    if (mViewWindow)
        mViewWindow->Refresh();
}

void DocumentSession::DrawRequested()
{
    if (mViewWindow)
        mViewWindow->DrawRequested();
}

int32_t DocumentSession::Run(std::string const &document, bool headless, std::string const &markup)
{
    namespace ui = platform::ui;
    uintptr_t window = 0;
    if (!headless) {
        mViewWindow = ViewWindow::Create(mApplication.get(), mFrame, view_rect(mFrame, mViewArea));
        if (!mViewWindow) {
            std::fprintf(stderr, "NevraView: cannot make the view window\n");
            return 1;
        }
        window = static_cast<uintptr_t>(mViewWindow->Window());
    }

    HFileInputResult result = InputFail;
    DocumentReadNotes notes;
    EDocument *opened = mApplication->OpenDocument(document.c_str(), "opengl", window, &result, &notes);
    std::string const shown = platform::printable_text(document);
    if (!opened) {
        std::string const why = notes.reason.empty() ? input_result_text(result) : notes.reason;
        std::fprintf(stderr, "NevraView: cannot open %s: %s (file result %d)\n", shown.c_str(),
                     platform::printable_text(why).c_str(), static_cast<int>(result));
        return 1;
    }
    // The files the document refers to that were refused are named; a
    // document of many names one screenful of them and counts the rest.
    for (size_t i = 0; i < notes.refused_references.size() && i < MessageSink::kLinesPerKind; ++i)
        std::fprintf(stderr, "NevraView: %s: %s\n", shown.c_str(),
                     platform::printable_text(RefusedReferenceText(notes.refused_references[i])).c_str());
    if (notes.refused_references.size() > MessageSink::kLinesPerKind)
        std::fprintf(stderr, "NevraView: %s: %zu more files it refers to are not read\n", shown.c_str(),
                     notes.refused_references.size() - MessageSink::kLinesPerKind);
    // The add-ins work on the frame's current view: made so before the
    // document's files are read, the markup read with it is folded into its
    // reviews at once, with a window or without one.
    if (ViewerFrame *frame = mContext->GetFrame())
        frame->SetCurrentView(opened->GetView());
    // What cannot be read of the files that come with the document is
    // told to a person once the document shows (headless, the sink's lines
    // on stderr tell it).
    MessageSink const *sink = mContext->GetMessageSink();
    size_t const told = sink ? sink->Messages().size() : 0;
    // The document's animations are part of its model; its markup, read
    // next, may record which of them had been played.
    ImportAnimationBesideDocument(opened, mContext);
    LoadMarkupBesideDocument(opened, mContext->GetMessageSink(), mContext->GetEventSource());
    if (!markup.empty())
        LoadMarkupFile(opened, markup, mContext->GetMessageSink(), mContext->GetEventSource());
    // The lines held back of a flood of unreadable files are counted.
    if (MessageSink *told_sink = mContext->GetMessageSink())
        told_sink->ReportWithheld();
    if (trace_requested())
        trace_document(opened, document);
    // What the document's files brought is what it was opened with.
    mark_unchanged(opened->GetModel());

    if (!headless) {
        mViewWindow->Refresh();
        ui::show_window(mFrame, ui::kShowNormal);
        opened->GetView()->Update();
        mNotRead = what_was_not_read(sink, told, document);
        return 0;
    }

    int32_t width = 0, height = 0;
    picture_size(std::getenv("NEVRAVIEWER_SIZE"), &width, &height);
    std::string const path = picture_path(std::getenv("NEVRAVIEWER_PNG"), document);
    HFileOutputResult const written = opened->GetModel()->Write(path.c_str(), opened->GetView(), width, height);
    if (written != OutputOK) {
        std::fprintf(stderr, "NevraView: cannot write %s (file result %d)\n", platform::printable_text(path).c_str(),
                     static_cast<int>(written));
        return 1;
    }
    std::printf("wrote %s (%dx%d)\n", platform::printable_text(path).c_str(), width, height);
    std::fflush(stdout);
    return 0;
}

} // namespace nevraview
