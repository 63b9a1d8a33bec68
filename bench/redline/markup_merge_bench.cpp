// Benchmark of the merge of loaded markup (MergeLoadedMarkup) into a
// document without reviews: "Markup" below the model segment as the
// viewer's markup loader leaves it, holding N comments in the document's
// container, each with a title, a description and one markup line, every
// tenth a reply to the comment of its review before it. Two shapes:
//   - reviews: the file's two reviews ("Ann" and "Bob", alternately) come
//     with it and become the document's reviews 1 and 2;
//   - missing reviews: the file holds no reviews, so the comments of each
//     review number go under a new review of their own.
// Per iteration:
//   - floor: the core making those segments and options below "Markup"
//     (the least a merge that moves them could cost: it touches each of
//     them as the making did);
//   - merge: MergeLoadedMarkup of that tree.
// Counters: microseconds of the thread's processor time per comment of
// each, and their ratio; the merge's wall time per comment (the floor's
// is alike: nothing here waits); the growth of the process's resident size
// in the merge, per comment, and the process's peak resident size so far
// (run one row alone, --benchmark_filter, for that row's own); the count
// of comments merged (every one arrives). The allocator is the C
// library's own, as in the viewer: a counting one changes how the heap
// serves large blocks. The document closes between iterations without its comments,
// which it would otherwise hide one by one (not counted).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/addin/markup_merge.h"
#include "tools/make_sample_tsf/sample_document.h"

#include "bench/redline/bench_main.h"
#include "bench/redline/markup_comments.h"

namespace {

double thread_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

double wall_seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/* The process's resident size in bytes. */
double resident_bytes()
{
    long pages = 0, resident = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

std::string utf8(EString const &text)
{
    char const *p = text.GetAsUTF8();
    return p ? p : "";
}

std::string pathname(ITolvarManager *manager, TC_Key key)
{
    EString path;
    manager->TC_Show_Segment(key, path);
    return utf8(path);
}

struct Session : bench_session::ViewerSession {
    Session() : ViewerSession("markup merge bench", AddIn::With) { ok = sample_document::write("document.tsf"); }
    bool ok = false;
};

Session &session() { return bench_session::session_of<Session>(); }

/* "Markup" below the model segment as a load of count comments leaves it
 * (see the banner; markup_comments.h); container is the document's
 * container below the model segment. */
void make_markup(ITolvarManager *manager, TC_Key model, std::string const &container, int count, bool reviews)
{
    manager->TC_Open_Segment_By_Key(model);
    TC_Key const markup = manager->TC_KOpen_Segment("Markup");
    TC_Key const sheet_reviews = manager->TC_KOpen_Segment((container + "/SheetReviews").c_str());
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    if (reviews)
        markup_comments::write_reviews(manager, markup);
    markup_comments::write_comments(manager, sheet_reviews, count, container + "/sheetreviews");
}

/* The number of subsegments of segment. */
int count_below(ITolvarManager *manager, TC_Key segment)
{
    manager->TC_Open_Segment_By_Key(segment);
    manager->TC_Begin_Segment_Search("*");
    int32_t count = 0;
    manager->TC_Show_Segment_Count(&count);
    manager->TC_End_Segment_Search();
    manager->TC_Close_Segment();
    return count;
}

void BM_MergeLoadedMarkup(benchmark::State &state)
{
    Session &s = session();
    if (!s.ok) {
        state.SkipWithError("the session did not start");
        return;
    }
    int const count = static_cast<int>(state.range(0));
    bool const reviews = state.range(1) != 0;
    ITolvarManager *manager = TolvarUtils::Manager();
    double floor_cpu = 0, merge_cpu = 0, merge_wall = 0;
    double merge_resident = 0;
    int merged = 0;
    for (auto _ : state) {
        EDocument *document = s.documents->OpenDocument("document.tsf", "null", 0);
        if (document == nullptr) {
            state.SkipWithError("the document did not open");
            return;
        }
        TolvarView *view = document->GetView();
        s.context->GetFrame()->SetCurrentView(view);
        TC_Key const model = document->GetModel()->GetModelKey();
        TC_Key const sheet = view->GetActiveSheetKey();
        std::string const container = pathname(manager, sheet).substr(pathname(manager, model).size() + 1);

        double start = thread_seconds();
        make_markup(manager, model, container, count, reviews);
        floor_cpu += thread_seconds() - start;

        double const resident = resident_bytes();
        start = thread_seconds();
        double const wall = wall_seconds();
        MergeLoadedMarkup(view, false);
        merge_cpu += thread_seconds() - start;
        merge_wall += wall_seconds() - wall;
        merge_resident += resident_bytes() - resident;

        manager->TC_Open_Segment_By_Key(sheet);
        TC_Key const sheet_reviews = manager->TC_KOpen_Segment("SheetReviews");
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        merged = count_below(manager, sheet_reviews);
        manager->TC_Delete_By_Key(sheet_reviews);
        s.context->GetFrame()->SetCurrentView(nullptr);
        s.documents->CloseDocument(document);
        s.context->GetMessageSink()->ClearMessages();
    }
    double const per = 1e6 / (static_cast<double>(state.iterations()) * count);
    state.counters["merge_us_per_comment"] = merge_cpu * per;
    state.counters["floor_us_per_comment"] = floor_cpu * per;
    state.counters["merge_x_floor"] = floor_cpu > 0 ? merge_cpu / floor_cpu : 0;
    state.counters["merge_wall_us_per_comment"] = merge_wall * per;
    state.counters["merge_resident_bytes_per_comment"] = merge_resident * per / 1e6;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["max_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1e3;
    state.counters["merged"] = merged;
}

} // namespace

// Arguments: the comments, and whether the file holds their reviews.
BENCHMARK(BM_MergeLoadedMarkup)
    ->ArgNames({"comments", "reviews"})
    ->Args({10000, 1})
    ->Args({10000, 0})
    ->Args({100000, 1})
    ->Args({100000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

int main(int argc, char **argv) { return bench_session::run_benchmarks(argc, argv); }
