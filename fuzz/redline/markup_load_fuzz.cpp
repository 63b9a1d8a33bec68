// Fuzz target: a ".markup" file loaded onto a document. The input is the
// file: it is written to a file of the process's own and read by the
// viewer's markup loader with the markup add-in's record handler onto a
// document opened afresh for every input, which holds one review and one
// comment with a title and a description; when the file reads, the
// add-in folds what it brought into the document's reviews
// (MergeLoadedMarkup, clashes dropped without asking). Checks the
// documented results, aborting otherwise:
//   - the open-segment stack is as deep afterwards as before;
//   - event 102 is sent when the file reads and not otherwise, and a file
//     that does not read is reported once, under its name; a file it
//     refers to that is left unread has a line of its own, saying the
//     markup was loaded without it or dropped with it, as it was;
//   - neither the loader's own segment nor "Markup" below the model
//     remains;
//   - the first comment keeps its name, title and description.
// The document, its review and comment are made anew for every input, so
// that an input's result never depends on the inputs before it.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/addin.h"
#include "platform/nevraview/application.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/events.h"
#include "platform/nevraview/frame.h"
#include "platform/nevraview/markup_loader.h"
#include "platform/nevraview/message_sink.h"
#include "platform/nevraview/thread_context.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/addin/markup_merge.h"
#include "redline/addin/markup_record.h"
#include "redline/model/review_model.h"
#include "tolvar.h"
#include "tools/make_sample_tsf/sample_document.h"
#include "fuzz/scene_counts.h"
#include "fuzz/viewer_session.h"

namespace {

constexpr char kTitle[] = "first title";
constexpr char kDescription[] = "first description";
/* The bound on the texts the core answers. */
constexpr size_t kTextBound = 32768;

/* The viewer session of the whole run: the thread's context with its
 * graphics manager, the documents, the sample document on disk and the
 * name the inputs are written under. */
struct Session {
    Session()
    {
        bool const started = fuzz_support::start_viewer_session(viewer);
        context = viewer.context;
        // Texts the core answers are bounded as a service reading untrusted
        // files would bound them; the manager sizes its text buffers by
        // the bound, and a megabyte for every text read would cost more
        // than the rest of a small input's run.
        TC_Define_System_Options(("c string length = " + std::to_string(kTextBound)).c_str());
        documents = new EApplication(context->GetEventSource());
        std::string const stem = "markup_load_fuzz_" + std::to_string(getpid());
        sample = stem + ".tsf";
        input = stem + ".markup";
        if (!started || !sample_document::write(sample.c_str())) {
            std::fprintf(stderr, "markup load fuzz: the session did not start\n");
            std::abort();
        }
        std::atexit([] {
            std::remove(session().sample.c_str());
            std::remove(session().input.c_str());
        });
    }
    static Session &session();

    fuzz_support::ViewerSession viewer;
    ViewerThreadContext *context = nullptr;
    EApplication *documents = nullptr;
    std::string sample;
    std::string input;
};

Session &Session::session()
{
    static Session *s = new Session;
    return *s;
}

using fuzz_support::open_segments;

std::string utf8(EString const &text)
{
    char const *p = text.GetAsUTF8();
    return p ? p : "";
}

/* The segment's pathname, read into a buffer made once, of the bound the
 * session sets on the core's texts. */
std::string pathname(TC_Key key)
{
    static std::vector<char> buffer(kTextBound + 1);
    buffer[0] = '\0';
    TC_Show_Segment(key, buffer.data());
    return buffer.data();
}

bool exists_below(ITolvarManager *manager, TC_Key segment, char const *name)
{
    manager->TC_Open_Segment_By_Key(segment);
    bool const found = TolvarUtils::SegmentExists(name);
    manager->TC_Close_Segment();
    return found;
}

/* The document's review "Ann" and its first comment, in the "SheetReviews"
 * of the document's container; answers the comment. */
TC_Key make_review_and_comment(ITolvarManager *manager, TolvarView *view, TC_Key model)
{
    manager->TC_Open_Segment_By_Key(model);
    manager->TC_Open_Segment("Reviews");
    manager->TC_Open_Segment("Review1");
    manager->TC_Open_Segment("Info");
    manager->TC_Insert_Text(0, 0, 0, EString("NAME-Ann"));
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    manager->TC_Open_Segment_By_Key(view->GetActiveSheetKey());
    manager->TC_Open_Segment("SheetReviews");
    TC_Key const comment = manager->TC_KOpen_Segment("Comment1-1");
    manager->TC_Set_User_Options("review=reviews/review1,commentnumber=1,datetime=1700000000");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    SetCommentTitle(comment, EString(kTitle));
    SetCommentDescription(comment, EString(kDescription));
    RaiseCommentCount(view, 1);
    return comment;
}

[[noreturn]] void fail(char const *what, uint8_t const *data, size_t size)
{
    fuzz_support::fail_with_input("markup load fuzz", what, data, size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    Session &s = Session::session();
    ITolvarManager *manager = TolvarUtils::Manager();
    if (FILE *file = std::fopen(s.input.c_str(), "wb")) {
        bool const written = size == 0 || std::fwrite(data, 1, size, file) == size;
        if (std::fclose(file) != 0 || !written)
            fail("the input could not be written", data, size);
    } else {
        fail("the input could not be written", data, size);
    }

    EDocument *document = fuzz_support::open_sample(s.documents, s.context, s.sample.c_str());
    if (document == nullptr)
        fail("the sample document did not open", data, size);
    TolvarView *view = document->GetView();
    TC_Key const model = document->GetModel()->GetModelKey();
    TC_Key const comment = make_review_and_comment(manager, view, model);
    std::string const comment_path = pathname(comment);

    MessageSink *sink = s.context->GetMessageSink();
    ViewerEventSource *events = s.context->GetEventSource();
    sink->ClearMessages();
    events->ClearSent();
    int32_t const depth = open_segments();

    bool const loaded =
        LoadMarkupFileWith(document, s.input, NevraNewMarkupRecordHandler, NevraMarkupRecordFailureText, sink, events);
    if (loaded)
        MergeLoadedMarkup(view, false);

    if (open_segments() != depth)
        fail(loaded ? "the open-segment depth changed (read and merged)" : "the open-segment depth changed (not read)",
             data, size);
    int sent = 0;
    for (auto const &event : events->Sent())
        sent += event.id == nevraview::kEventMarkupLoaded;
    // A file the markup refers to and that is left unread has a line of
    // its own, which says whether the markup was loaded without it or
    // dropped with it; the one line of a failed read comes besides.
    std::string const head = s.input + ": ";
    auto loaded_without = [&](std::string const &text) {
        return text.rfind(head + "is loaded without the file it refers to, \"", 0) == 0;
    };
    auto dropped_with = [&](std::string const &text) {
        return text.rfind(head + "the file it refers to, \"", 0) == 0 &&
               text.find("\", is not read: ") != std::string::npos;
    };
    int reports = 0;
    bool named = true;
    bool references_said_right = true;
    for (auto const &message : sink->Messages()) {
        if (message.kind != nevraview::kMessageMarkupLoadError)
            continue;
        if (loaded_without(message.text) || dropped_with(message.text)) {
            references_said_right =
                references_said_right && (loaded ? loaded_without(message.text) : dropped_with(message.text));
            continue;
        }
        ++reports;
        named = named && message.text.rfind(s.input + ": ", 0) == 0;
    }
    if (sent != (loaded ? 1 : 0))
        fail("event 102 does not follow the read", data, size);
    if (reports != (loaded ? 0 : 1) || !named)
        fail("a failed read is not reported once under the file's name", data, size);
    if (!references_said_right)
        fail("a file referred to and left unread is said to be loaded without or dropped with the markup, the "
             "other way round",
             data, size);
    if (TolvarUtils::SegmentExists("/include library/markup load") || exists_below(manager, model, "Markup"))
        fail("a loading segment remains", data, size);
    if (!TolvarUtils::IsValidSegmentKey(comment) || pathname(comment) != comment_path)
        fail("the first comment moved", data, size);
    if (utf8(GetCommentTitle(comment)) != kTitle || utf8(GetCommentDescription(comment)) != kDescription)
        fail("the first comment lost its texts", data, size);

    s.context->GetFrame()->SetCurrentView(nullptr);
    s.documents->CloseDocument(document);
    return 0;
}
