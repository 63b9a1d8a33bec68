// Benchmark of the markup add-in's ".markup" files: a document holding N
// comments in two reviews ("Ann" and "Bob", alternately), each comment
// with one markup item (a line), a title and a description, every tenth
// one a reply to the comment of its review before it. Per iteration:
//   - save: SaveMarkup of "All Reviews" (the scratch tree built, the file
//     written with the add-in's record, the tree put back);
//   - load: the file read onto a fresh open of the document by the
//     viewer's markup loader, then event 102, on which the add-in merges
//     it (MergeLoadedMarkup) and rebuilds its review tree (the document's
//     reopening is not counted); a save sends event 102 too, so the save's
//     time holds a rebuild of the tree as well;
//   - floor: the same comment tree written by HTK_Write_Stream_File with
//     a plain toolkit and read back by HTK_Read_Stream_File into a fresh
//     segment, the least any file of these comments costs.
// Time: the save and the load of an iteration (the thread's processor
// time), without the floor.
// Counters: milliseconds of the thread's processor time and peak bytes in
// use above the level before the step (every malloc of the process is
// counted) of each step, the load's read and merge apart, the ratios
// of save and load to the floor's write and read, and, on the 10,000 row,
// the growth of each time from the 1,000 row (10 is linear). A hash of the
// merged comments' names and titles shows that two builds load the same
// thing.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "graphics/manager/ITolvarManager.h"
#include "graphics/modelview/HDB.h"
#include "graphics/stream/binding/stream_file_toolkit.h"
#include "platform/nevraview/addin.h"
#include "platform/nevraview/application.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/events.h"
#include "platform/nevraview/frame.h"
#include "platform/nevraview/markup_loader.h"
#include "platform/nevraview/thread_context.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "platform/ui/ui.h"
#include "redline/addin/markup_file.h"
#include "redline/addin/markup_merge.h"
#include "tools/make_sample_tsf/sample_document.h"

#include "bench/redline/bench_main.h"
#include "bench/redline/markup_comments.h"
#include "bench/stream/counting_allocator.h"

namespace {

namespace fs = std::filesystem;

/* The benchmark thread's processor time in seconds: the machines these
 * run on are shared, and the steps are single-threaded and write small
 * files, so processor time is the steady measure of their work. */
double thread_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

double seconds_since(double start)
{
    return thread_seconds() - start;
}

uint64_t hash_text(std::string const &text, uint64_t h)
{
    for (unsigned char c : text)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

std::string utf8(EString const &text)
{
    char const *p = text.GetAsUTF8();
    return p ? p : "";
}

/* The viewer session of the whole run, as the viewer starts it: the
 * thread's context, the graphics library's manager, the documents and the
 * markup add-in, in a scratch folder of the process's own. */
struct Session : bench_session::ViewerSession {
    Session() : ViewerSession("markup files bench", AddIn::With) { ok = sample_document::write("document.tsf"); }

    bool ok = false;
};

Session &session() { return bench_session::session_of<Session>(); }

EDocument *open_document()
{
    Session &s = session();
    EDocument *document = s.documents->OpenDocument("document.tsf", "null", 0);
    if (document != nullptr)
        s.context->GetFrame()->SetCurrentView(document->GetView());
    return document;
}

void close_document(EDocument *document)
{
    session().context->GetFrame()->SetCurrentView(nullptr);
    session().documents->CloseDocument(document);
}

/* Makes the reviews below reviews_parent and the count comments below
 * sheet_reviews (markup_comments.h); parent_prefix is the pathname a
 * reply's "parentpath" starts with (the comment's container below the model
 * segment). */
void make_comments(ITolvarManager *manager, TC_Key reviews_parent, TC_Key sheet_reviews, int count,
                   std::string const &parent_prefix)
{
    markup_comments::write_reviews(manager, reviews_parent);
    markup_comments::write_comments(manager, sheet_reviews, count, parent_prefix, {"Comment", "Title of comment "});
}

/* The document's container's "SheetReviews", made when absent. */
TC_Key sheet_reviews_of(ITolvarManager *manager, TolvarView *view)
{
    manager->TC_Open_Segment_By_Key(view->GetActiveSheetKey());
    TC_Key const key = manager->TC_KOpen_Segment("SheetReviews");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    return key;
}

std::string pathname(ITolvarManager *manager, TC_Key key)
{
    EString path;
    manager->TC_Show_Segment(key, path);
    return utf8(path);
}

/* The first text of the comment's subsegment sub. */
std::string text_in(ITolvarManager *manager, TC_Key comment, char const *sub)
{
    manager->TC_Open_Segment_By_Key(comment);
    manager->TC_Open_Segment(sub);
    manager->TC_Begin_Contents_Search(".", "text");
    EString type, value;
    TC_Key key = -1;
    float x, y, z;
    if (manager->TC_Find_Contents(type, &key))
        manager->TC_Show_Text(key, &x, &y, &z, value);
    manager->TC_End_Contents_Search();
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    return utf8(value);
}

std::string option_of(ITolvarManager *manager, TC_Key comment, char const *name)
{
    manager->TC_Open_Segment_By_Key(comment);
    EString value;
    if (TolvarUtils::UserOptionExists(name))
        TolvarUtils::GetUserOption(name, value);
    manager->TC_Close_Segment();
    return utf8(value);
}

/* The names, titles and parent paths of the comments in the segment,
 * hashed, and their count. */
uint64_t hash_comments(ITolvarManager *manager, TC_Key sheet_reviews, int &count)
{
    uint64_t h = 1469598103934665603ull;
    std::vector<TC_Key> comments;
    manager->TC_Open_Segment_By_Key(sheet_reviews);
    manager->TC_Begin_Contents_Search(".", "subsegments");
    EString type;
    TC_Key key = -1;
    while (manager->TC_Find_Contents(type, &key))
        comments.push_back(key);
    manager->TC_End_Contents_Search();
    manager->TC_Close_Segment();
    count = static_cast<int>(comments.size());
    for (TC_Key comment : comments) {
        std::string const path = pathname(manager, comment);
        h = hash_text(path.substr(path.rfind('/') + 1), h);
        h = hash_text(text_in(manager, comment, "Title"), h);
        h = hash_text(option_of(manager, comment, "parentpath"), h);
    }
    return h;
}

struct Step {
    double seconds = 0;
    double peak = 0;
};

/* Runs step, adding its time and the peak of the bytes in use above the
 * level before it. */
template <class F>
void measure(Step &into, F step)
{
    int64_t const base = g_in_use.load();
    g_peak.store(base);
    double const start = thread_seconds();
    step();
    into.seconds += seconds_since(start);
    into.peak += static_cast<double>(g_peak.load() - base);
}

/* Seconds per iteration of each step at each count, for the growth. */
std::map<int, std::map<std::string, double>> g_times;

void BM_MarkupFiles(benchmark::State &state)
{
    Session &s = session();
    if (!s.ok) {
        state.SkipWithError("the session did not start");
        return;
    }
    int const count = static_cast<int>(state.range(0));
    ITolvarManager *manager = TolvarUtils::Manager();
    Step save, load, load_read, merge, floor_write, floor_read;
    uint64_t hash = 0;
    int merged = 0;
    double file_bytes = 0, floor_bytes = 0;
    std::string const target = "bench.All Reviews.markup";
    for (auto _ : state) {
        state.PauseTiming();
        EDocument *document = open_document();
        if (document == nullptr) {
            state.SkipWithError("the document did not open");
            return;
        }
        TolvarView *view = document->GetView();
        TC_Key const model = document->GetModel()->GetModelKey();
        TC_Key sheet_reviews = sheet_reviews_of(manager, view);
        std::string const model_path = pathname(manager, model);
        std::string const container = pathname(manager, view->GetActiveSheetKey()).substr(model_path.size() + 1);
        make_comments(manager, model, sheet_reviews, count, container + "/sheetreviews");
        // The floor's tree: the same reviews and comments below a segment
        // of their own, laid out as a markup file lays them out.
        TC_Key const floor_root = manager->TC_KOpen_Segment("/floor tree");
        manager->TC_Open_Segment(container.c_str());
        TC_Key const floor_comments = manager->TC_KOpen_Segment("SheetReviews");
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        make_comments(manager, floor_root, floor_comments, count, container + "/sheetreviews");
        state.ResumeTiming();

        double const ours_before = save.seconds + load.seconds;
        bool saved = false;
        measure(save, [&] { saved = SaveMarkup(EString(target.c_str()), EString("All Reviews")); });
        TK_Status written = TK_Error;
        measure(floor_write, [&] {
            HStreamFileToolkit toolkit;
            manager->TC_Open_Segment_By_Key(floor_root);
            written = HTK_Write_Stream_File("floor.tsf", 0, &toolkit);
            manager->TC_Close_Segment();
        });
        TK_Status read = TK_Error;
        measure(floor_read, [&] {
            HStreamFileToolkit toolkit;
            manager->TC_Open_Segment("/floor read");
            read = HTK_Read_Stream_File("floor.tsf", &toolkit);
            manager->TC_Close_Segment();
        });

        state.PauseTiming();
        manager->TC_Delete_Segment("/floor read");
        manager->TC_Delete_Segment("/floor tree");
        close_document(document);
        document = open_document();
        view = document->GetView();
        sheet_reviews = sheet_reviews_of(manager, view);
        state.ResumeTiming();

        // The read and the merge are timed apart; the peak is the load's
        // whole, above the level before the read.
        bool loaded = false;
        measure(load, [&] {
            double const start = thread_seconds();
            loaded = LoadMarkupFile(document, target, s.context->GetMessageSink(), nullptr);
            load_read.seconds += seconds_since(start);
            // Event 102 as the loader sends it: the add-in merges what was
            // read and rebuilds its review tree.
            double const merging = thread_seconds();
            if (loaded) {
                EAppEvent event(&nevraview::kEventMarkupLoaded, nullptr);
                s.context->GetEventSource()->Send(&event);
            }
            merge.seconds += seconds_since(merging);
        });

        // The Time column is ours alone, the save and the load; the floor's
        // steps are counters of their own.
        state.SetIterationTime(save.seconds + load.seconds - ours_before);
        state.PauseTiming();
        if (!saved || !loaded || written != TK_Complete || read != TK_Complete)
            state.SkipWithError("a save, load, write or read failed");
        hash = hash_comments(manager, sheet_reviews, merged);
        file_bytes = static_cast<double>(fs::file_size(target));
        floor_bytes = static_cast<double>(fs::file_size("floor.tsf"));
        close_document(document);
        s.context->GetMessageSink()->ClearMessages();
        s.context->GetEventSource()->ClearSent();
        state.ResumeTiming();
    }
    double const n = static_cast<double>(state.iterations());
    auto report = [&](char const *name, Step const &step) {
        state.counters[std::string(name) + "_ms"] = 1e3 * step.seconds / n;
        state.counters[std::string(name) + "_peak_MB"] = step.peak / n / 1e6;
        g_times[count][name] = step.seconds / n;
    };
    report("save", save);
    report("load", load);
    state.counters["load_read_ms"] = 1e3 * load_read.seconds / n;
    state.counters["load_merge_ms"] = 1e3 * merge.seconds / n;
    g_times[count]["load_read"] = load_read.seconds / n;
    g_times[count]["load_merge"] = merge.seconds / n;
    report("floor_write", floor_write);
    report("floor_read", floor_read);
    state.counters["save_x_floor"] = floor_write.seconds > 0 ? save.seconds / floor_write.seconds : 0;
    state.counters["load_x_floor"] = floor_read.seconds > 0 ? load.seconds / floor_read.seconds : 0;
    state.counters["file_kB"] = file_bytes / 1e3;
    state.counters["floor_kB"] = floor_bytes / 1e3;
    state.counters["merged"] = merged;
    state.counters["hash"] = static_cast<double>(hash % 1000000007ull);
    // The growth of each step's time from the smallest count run.
    if (count != g_times.begin()->first) {
        auto const &small = g_times.begin()->second;
        for (char const *name : {"save", "load", "load_read", "load_merge", "floor_write", "floor_read"})
            if (small.at(name) > 0)
                state.counters[std::string("growth_") + name] = g_times[count][name] / small.at(name);
    }
}

} // namespace

BENCHMARK(BM_MarkupFiles)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

int main(int argc, char **argv) { return bench_session::run_benchmarks(argc, argv); }
