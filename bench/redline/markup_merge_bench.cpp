// Benchmarks of loaded markup: the merge alone (MergeLoadedMarkup), and the
// viewer's whole open and close of a document with a ".markup" file of many
// comments beside it.
//
// The comments: N in the document's container, each with a title, a
// description and one markup line, every tenth a reply to the comment of
// its review before it (markup_comments.h). Three shapes, by the count of
// reviews the comments name that the file lacks (missing_reviews):
//   - 0: the file's two reviews ("Ann" and "Bob", alternately) come with
//     it and become the document's reviews 1 and 2;
//   - 2: the file holds no reviews, and its comments name two, so the
//     comments of each go under a new review of their own;
//   - N: the same, every comment naming a review of its own, so the merge
//     makes N new reviews.
//
// BM_MergeLoadedMarkup, per iteration, each in a fresh process of its
// own with the document open:
//   - floor: the core making those segments and options below "Markup" as
//     the viewer's markup loader leaves them (the least a merge that moves
//     them could cost: it touches each of them as the making did);
//   - merge: MergeLoadedMarkup of that tree (made first, not timed).
// Counters: microseconds of the thread's processor time per comment of
// each, and their ratio; the merge's wall time per comment (the floor's is
// alike: nothing here waits); the growth of the process's resident size in
// the floor and in the merge, per comment, and the processes' peak
// resident size; the count of comments merged (every one arrives). The
// document closes after each without its comments (not counted).
//
// BM_ViewerOpensAndClosesMarkup, per iteration, two programs run to their
// end, each a fresh process: nevraviewer, headless, on the document with
// the file beside it (NEVRAVIEWER_HEADLESS=1: it reads the document and the
// file, merges, draws the first picture into a PNG and closes the
// document), and the floor, a process that reads the document's and the
// file's bytes with fread. Counters: the processor time (user and system,
// wait4's) of each per comment and their ratio; the viewer's processor
// time on the document alone (no file beside it), and what the file adds
// per comment; the viewer's wall time, which holds its fixed pause of 1 s
// at its exit; its peak resident size; the comments and reviews the
// document held once it was read (from one more run with
// NEVRAVIEWER_TRACE=1, not timed); the file's size.
//
// BM_WholeOpenAndClose, per iteration, the viewer's whole path in one
// process of this program, against its floor in another: with the
// document open (not timed), LoadMarkupFile of the same file with the
// viewer's events (the read, and the merge the add-in makes on the
// loader's event), the first scene build (EDocument::Scene), the first
// picture (the model written into an 800x600 PNG, as the headless viewer
// draws it) and the document's close; the floor reads the file with the
// stream toolkit alone (and the add-in's handler of its own record, as the
// loader reads it) into a segment of its own and deletes it.
// Counters: the whole's and the floor's thread processor time per comment
// and their ratio, each step apart, and each process's peak resident size.
//
// Each measured piece of work runs in a process of its own, forked from
// the benchmark before it made a session of its own (or spawned), which
// opens its document as every such process does (open_in_session): a row's
// floor and subject each meet a fresh allocator as the row's first work
// does, whatever rows ran before, so no ratio depends on the order the
// rows run in. The allocator is the C library's own, as in the viewer.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/manager/ITolvarManager.h"
#include "graphics/stream/binding/stream_file_toolkit.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/markup_loader.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/addin/markup_file.h"
#include "redline/addin/markup_merge.h"
#include "redline/addin/markup_record.h"
#include "tools/make_sample_tsf/sample_document.h"

#include "bench/redline/bench_main.h"
#include "bench/redline/markup_comments.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

/* The argument that makes this program the floor of the viewer's row: it
 * reads the files named after it with fread and ends. */
constexpr char kReadFiles[] = "--read-files";

/* The argument that makes this program write a row's document and markup
 * file, "--write-files <comments> <missing_reviews>", into the folder that
 * TMPDIR names (or /tmp), keep them and say their names: the files the
 * viewer is timed on by hand (for instance under a profiler) are those the
 * rows read. */
constexpr char kWriteFiles[] = "--write-files";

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

double seconds_of(timeval const &t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); }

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

/* Runs work in a child forked from this process and answers what it
 * answered (a plain record); false when the child did not answer. The
 * child's session, if it made one, ends in the child. */
template <class Result, class Work>
bool in_fresh_process(Result &result, Work work)
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return false;
    std::fflush(nullptr);
    pid_t const pid = fork();
    if (pid < 0) {
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        return false;
    }
    if (pid == 0) {
        close(pipe_ends[0]);
        Result const answer = work();
        bench_session::end_session();
        char const *bytes = reinterpret_cast<char const *>(&answer);
        size_t written = 0;
        while (written < sizeof answer) {
            ssize_t const n = write(pipe_ends[1], bytes + written, sizeof answer - written);
            if (n <= 0)
                _exit(1);
            written += static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(pipe_ends[1]);
    char *bytes = reinterpret_cast<char *>(&result);
    size_t got = 0;
    while (got < sizeof result) {
        ssize_t const n = read(pipe_ends[0], bytes + got, sizeof result - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(pipe_ends[0]);
    int status = 0;
    bool const ended = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return ended && got == sizeof result;
}

/* "Markup" below the model segment as a load of count comments leaves it
 * (see the banner; markup_comments.h); container is the document's
 * container below the model segment. */
void make_markup(ITolvarManager *manager, TC_Key model, std::string const &container, int count, int missing)
{
    manager->TC_Open_Segment_By_Key(model);
    TC_Key const markup = manager->TC_KOpen_Segment("Markup");
    TC_Key const sheet_reviews = manager->TC_KOpen_Segment((container + "/SheetReviews").c_str());
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    if (missing == 0)
        markup_comments::write_reviews(manager, markup);
    markup_comments::write_comments(manager, sheet_reviews, count, container + "/sheetreviews", {},
                                    missing == 0 ? 2 : missing);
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

/* What one process of the merge's row measured: the floor's or the
 * merge's. */
struct MergeRun {
    bool ok = false;
    double cpu = 0, wall = 0, resident = 0, peak_rss_kB = 0;
    int merged = 0;
};

/* A document open in a process of its own: the document, its view (the
 * frame's current view) and the keys and container name the rows use. */
struct OpenedDocument {
    EDocument *document = nullptr;
    TolvarView *view = nullptr;
    TC_Key model = -1, sheet = -1;
    std::string container;
};

/* Opens the document of path with the driver (as the viewer opens it:
 * "opengl" for a view drawing into an image, "null" for none) in this
 * process's session and makes its view the frame's current one: how every
 * process of the rows that run in processes of their own starts. False
 * when there is no session or the document does not open. */
bool open_in_session(OpenedDocument &opened, char const *path, char const *driver)
{
    Session &s = session();
    if (!s.ok)
        return false;
    ITolvarManager *manager = TolvarUtils::Manager();
    opened.document = s.documents->OpenDocument(path, driver, 0);
    if (opened.document == nullptr)
        return false;
    opened.view = opened.document->GetView();
    s.context->GetFrame()->SetCurrentView(opened.view);
    opened.model = opened.document->GetModel()->GetModelKey();
    opened.sheet = opened.view->GetActiveSheetKey();
    opened.container = pathname(manager, opened.sheet).substr(pathname(manager, opened.model).size() + 1);
    return true;
}

/* The frame without the document's view, and the document closed. */
void close_in_session(OpenedDocument const &opened)
{
    Session &s = session();
    s.context->GetFrame()->SetCurrentView(nullptr);
    s.documents->CloseDocument(opened.document);
}

bool open_for_merge(OpenedDocument &opened) { return open_in_session(opened, "document.tsf", "null"); }

/* The key of the container's "SheetReviews", made when missing. */
TC_Key sheet_reviews_of(OpenedDocument const &opened)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    manager->TC_Open_Segment_By_Key(opened.sheet);
    TC_Key const sheet_reviews = manager->TC_KOpen_Segment("SheetReviews");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    return sheet_reviews;
}

/* Closes the document without the comments below its container's
 * "SheetReviews" (see the banner); answers how many there were. */
int close_after_merge(OpenedDocument const &opened)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    TC_Key const sheet_reviews = sheet_reviews_of(opened);
    int const merged = count_below(manager, sheet_reviews);
    manager->TC_Delete_By_Key(sheet_reviews);
    close_in_session(opened);
    session().context->GetMessageSink()->ClearMessages();
    return merged;
}

void note_peak(MergeRun &run)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    run.peak_rss_kB = static_cast<double>(usage.ru_maxrss);
}

/* The floor, in a process of its own: the making of the tree is the
 * process's first work after the document opens, as the merge is in the
 * merge's process (where the making is not timed). */
MergeRun floor_once(int count, int missing)
{
    MergeRun run;
    OpenedDocument opened;
    if (!open_for_merge(opened))
        return run;
    double const resident = resident_bytes();
    double const start = thread_seconds();
    double const wall = wall_seconds();
    make_markup(TolvarUtils::Manager(), opened.model, opened.container, count, missing);
    run.cpu = thread_seconds() - start;
    run.wall = wall_seconds() - wall;
    run.resident = resident_bytes() - resident;
    note_peak(run);
    TolvarUtils::Manager()->TC_Open_Segment_By_Key(opened.model);
    TolvarUtils::Manager()->TC_Delete_Segment("Markup");
    TolvarUtils::Manager()->TC_Close_Segment();
    close_after_merge(opened);
    run.ok = true;
    return run;
}

MergeRun merge_once(int count, int missing)
{
    MergeRun run;
    OpenedDocument opened;
    if (!open_for_merge(opened))
        return run;
    make_markup(TolvarUtils::Manager(), opened.model, opened.container, count, missing);
    double const resident = resident_bytes();
    double const start = thread_seconds();
    double const wall = wall_seconds();
    MergeLoadedMarkup(opened.view, false);
    run.cpu = thread_seconds() - start;
    run.wall = wall_seconds() - wall;
    run.resident = resident_bytes() - resident;
    note_peak(run);
    run.merged = close_after_merge(opened);
    run.ok = true;
    return run;
}

void BM_MergeLoadedMarkup(benchmark::State &state)
{
    int const count = static_cast<int>(state.range(0));
    int const missing = static_cast<int>(state.range(1));
    MergeRun floor_sum, merge_sum;
    double peak_kB = 0;
    int merged = 0;
    for (auto _ : state) {
        MergeRun floor, merge;
        if (!in_fresh_process(floor, [&] { return floor_once(count, missing); }) || !floor.ok ||
            !in_fresh_process(merge, [&] { return merge_once(count, missing); }) || !merge.ok) {
            state.SkipWithError("the floor's or the merge's process failed");
            return;
        }
        floor_sum.cpu += floor.cpu;
        merge_sum.cpu += merge.cpu;
        merge_sum.wall += merge.wall;
        merge_sum.resident += merge.resident;
        floor_sum.resident += floor.resident;
        peak_kB = std::max({peak_kB, floor.peak_rss_kB, merge.peak_rss_kB});
        merged = merge.merged;
    }
    double const per = 1e6 / (static_cast<double>(state.iterations()) * count);
    state.counters["merge_us_per_comment"] = merge_sum.cpu * per;
    state.counters["floor_us_per_comment"] = floor_sum.cpu * per;
    state.counters["merge_x_floor"] = floor_sum.cpu > 0 ? merge_sum.cpu / floor_sum.cpu : 0;
    state.counters["merge_wall_us_per_comment"] = merge_sum.wall * per;
    state.counters["merge_resident_bytes_per_comment"] = merge_sum.resident * per / 1e6;
    state.counters["floor_resident_bytes_per_comment"] = floor_sum.resident * per / 1e6;
    state.counters["max_rss_MB"] = peak_kB / 1e3;
    state.counters["merged"] = merged;
}

// Arguments: the comments, and the reviews they name that the file lacks.
BENCHMARK(BM_MergeLoadedMarkup)
    ->ArgNames({"comments", "missing_reviews"})
    ->Args({10000, 0})
    ->Args({10000, 2})
    ->Args({10000, 10000})
    ->Args({100000, 0})
    ->Args({100000, 2})
    ->Args({100000, 100000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

/* ---- the viewer's whole open and close ---- */

/* The folder of the files the viewer's rows read, this process's own,
 * removed when the benchmarks end (kept after --write-files). */
fs::path const &files_folder()
{
    static fs::path const folder = [] {
        char const *tmp = std::getenv("TMPDIR");
        fs::path const path =
            fs::path(tmp != nullptr ? tmp : "/tmp") / ("markup_merge_bench_files_" + std::to_string(getpid()));
        fs::create_directories(path);
        return path;
    }();
    return folder;
}

/* A document and, unless count is 0, its markup file of count comments
 * in a folder of their own. */
struct Fixture {
    bool ok = false;
    std::string document;
    std::string markup;
};

struct Written {
    bool ok = false;
};

/* Writes the document and its markup file (see the banner) in a process of
 * its own: a file of the add-in's own save when the file holds the
 * reviews, else the tree below "Markup" as such a file holds it, written
 * by the stream toolkit. */
Fixture const &fixture(int count, int missing)
{
    static std::map<std::pair<int, int>, Fixture> made;
    auto const key = std::make_pair(count, missing);
    auto const found = made.find(key);
    if (found != made.end())
        return found->second;
    Fixture &f = made[key];
    fs::path const folder =
        files_folder() / ("comments_" + std::to_string(count) + "_missing_" + std::to_string(missing));
    fs::create_directories(folder);
    f.document = (folder / "document.tsf").string();
    if (count > 0)
        f.markup = (folder / "document-tsf.All Reviews.markup").string();
    Written written;
    bool const answered = in_fresh_process(written, [&] {
        Written w;
        if (!sample_document::write(f.document.c_str()))
            return w;
        if (count == 0) {
            w.ok = true;
            return w;
        }
        OpenedDocument opened;
        if (!open_in_session(opened, f.document.c_str(), "null"))
            return w;
        ITolvarManager *manager = TolvarUtils::Manager();
        std::string const &container = opened.container;
        TC_Key const sheet_reviews = sheet_reviews_of(opened);
        if (missing == 0) {
            markup_comments::write_reviews(manager, opened.model);
            markup_comments::write_comments(manager, sheet_reviews, count, container + "/sheetreviews");
            w.ok = SaveMarkup(EString(f.markup.c_str()), EString("All Reviews"));
        } else {
            TC_Key const root = manager->TC_KOpen_Segment("/markup bench file");
            TC_Key const below = manager->TC_KOpen_Segment(("Markup/" + container + "/SheetReviews").c_str());
            manager->TC_Close_Segment();
            manager->TC_Close_Segment();
            markup_comments::write_comments(manager, below, count, container + "/sheetreviews", {}, missing);
            HStreamFileToolkit toolkit;
            manager->TC_Open_Segment_By_Key(root);
            w.ok = HTK_Write_Stream_File(f.markup.c_str(), 0, &toolkit) == TK_Complete;
            manager->TC_Close_Segment();
            manager->TC_Delete_By_Key(root);
        }
        manager->TC_Delete_By_Key(sheet_reviews);
        close_in_session(opened);
        return w;
    });
    f.ok = answered && written.ok;
    return f;
}

/* What one run of a program cost. */
struct ProcessCost {
    bool ok = false;
    double wall = 0, cpu = 0, peak_MB = 0;
};

/* The process environment without the viewer's settings and DISPLAY, with
 * extra entries appended. */
std::vector<std::string> environment_with(std::vector<std::string> const &extra)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        std::string const entry(*e);
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("NEVRAVIEWER_", 0) != 0)
            env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

/* Runs a program to its end, its standard output into out (or nowhere)
 * and its standard error into a file beside it. */
ProcessCost run_process(std::vector<std::string> args, std::vector<std::string> env, std::string const &out = {})
{
    std::vector<char *> argv, envp;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string const errors = (files_folder() / "stderr.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ProcessCost cost;
    double const start = wall_seconds();
    pid_t pid = 0;
    int const spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return cost;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return cost;
    cost.wall = wall_seconds() - start;
    cost.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    cost.cpu = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
    cost.peak_MB = static_cast<double>(usage.ru_maxrss) / 1e3;
    if (!cost.ok) {
        std::ifstream said(errors);
        std::string line;
        for (int i = 0; i < 5 && std::getline(said, line); ++i)
            std::fprintf(stderr, "%s: %s\n", args[0].c_str(), line.c_str());
    }
    return cost;
}

/* The viewer on the fixture's document, headless. */
ProcessCost run_viewer(Fixture const &f, bool trace, std::string const &out = {})
{
    std::vector<std::string> extra = {"NEVRAVIEWER_HEADLESS=1",
                                      "NEVRAVIEWER_PNG=" + (files_folder() / "picture.png").string(),
                                      "TOLVAR_CONFIG_DIR=" + files_folder().string()};
    if (trace)
        extra.push_back("NEVRAVIEWER_TRACE=1");
    return run_process({NEVRAVIEWER_PROGRAM, f.document}, environment_with(extra), out);
}

/* This program reading the fixture's files with fread. */
ProcessCost run_floor(Fixture const &f)
{
    std::vector<std::string> args = {fs::read_symlink("/proc/self/exe").string(), kReadFiles, f.document};
    if (!f.markup.empty())
        args.push_back(f.markup);
    return run_process(args, environment_with({}));
}

/* The names on the traced line "NevraView: <kind> of <document>: ...". */
int names_on_line(std::string const &file, std::string const &kind)
{
    std::ifstream in(file);
    std::string line;
    std::string const head = "NevraView: " + kind + " of ";
    while (std::getline(in, line)) {
        if (line.rfind(head, 0) != 0)
            continue;
        size_t const colon = line.find(": ", head.size());
        if (colon == std::string::npos)
            return 0;
        std::istringstream names(line.substr(colon + 2));
        int n = 0;
        std::string name;
        while (names >> name)
            ++n;
        return n;
    }
    return -1;
}

void BM_ViewerOpensAndClosesMarkup(benchmark::State &state)
{
    int const count = static_cast<int>(state.range(0));
    int const missing = static_cast<int>(state.range(1));
    if (NEVRAVIEWER_PROGRAM[0] == '\0') {
        state.SkipWithError("this build has no viewer program");
        return;
    }
    Fixture const &f = fixture(count, missing);
    Fixture const &alone = fixture(0, 0);
    if (!f.ok || !alone.ok) {
        state.SkipWithError("the document or its markup file was not written");
        return;
    }
    // What the document holds once read, from a traced run (not timed).
    std::string const traced = (files_folder() / "trace.txt").string();
    if (!run_viewer(f, true, traced).ok) {
        state.SkipWithError("the viewer failed");
        return;
    }
    int const comments = names_on_line(traced, "comments");
    int const reviews = names_on_line(traced, "reviews");
    ProcessCost viewer, floor, bare;
    int runs = 0;
    for (auto _ : state) {
        ProcessCost const read = run_floor(f);
        ProcessCost const whole = run_viewer(f, false);
        ProcessCost const without = run_viewer(alone, false);
        if (!read.ok || !whole.ok || !without.ok) {
            state.SkipWithError("a process failed");
            return;
        }
        state.SetIterationTime(whole.cpu);
        viewer.cpu += whole.cpu;
        viewer.wall += whole.wall;
        viewer.peak_MB = std::max(viewer.peak_MB, whole.peak_MB);
        floor.cpu += read.cpu;
        bare.cpu += without.cpu;
        ++runs;
    }
    double const n = runs;
    state.counters["viewer_cpu_s"] = viewer.cpu / n;
    state.counters["viewer_us_per_comment"] = 1e6 * viewer.cpu / n / count;
    state.counters["floor_us_per_comment"] = 1e6 * floor.cpu / n / count;
    state.counters["viewer_x_floor"] = floor.cpu > 0 ? viewer.cpu / floor.cpu : 0;
    state.counters["document_alone_cpu_s"] = bare.cpu / n;
    state.counters["markup_us_per_comment"] = 1e6 * (viewer.cpu - bare.cpu) / n / count;
    state.counters["viewer_wall_s"] = viewer.wall / n;
    state.counters["viewer_peak_MB"] = viewer.peak_MB;
    state.counters["comments"] = comments;
    state.counters["reviews"] = reviews;
    std::error_code ignored;
    state.counters["file_MB"] = static_cast<double>(fs::file_size(f.markup, ignored)) / 1e6;
}

// Arguments as the merge's; the Time column is the viewer's processor time.
BENCHMARK(BM_ViewerOpensAndClosesMarkup)
    ->ArgNames({"comments", "missing_reviews"})
    ->Args({100000, 0})
    ->Args({100000, 2})
    ->Args({100000, 100000})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

/* ---- the whole path in one process ---- */

/* What one process of the whole path's row measured (thread processor
 * time in seconds): the read of the file onto the open document with the
 * merge the loader's event starts, the first scene build, the first
 * picture and the document's close; or the floor's read and delete. */
struct WholeRun {
    bool ok = false;
    double read_and_merge = 0, scene = 0, picture = 0, close = 0;
    double floor_read = 0, floor_delete = 0;
    double peak_rss_kB = 0;
};

/* Opens the fixture's document in this process's session on a headless
 * OpenGL view drawing into an image, as the viewer opens it. */
bool open_fixture_document(OpenedDocument &opened, Fixture const &f)
{
    return open_in_session(opened, f.document.c_str(), "opengl");
}

/* The viewer's path, the document open before it is timed. */
WholeRun whole_once(Fixture const &f)
{
    WholeRun run;
    OpenedDocument opened;
    if (!open_fixture_document(opened, f))
        return run;
    EDocument *document = opened.document;
    Session &s = session();
    double start = thread_seconds();
    bool const loaded = LoadMarkupFile(document, f.markup, s.context->GetMessageSink(), s.context->GetEventSource());
    run.read_and_merge = thread_seconds() - start;
    start = thread_seconds();
    bool const scene = document->Scene() != nullptr;
    run.scene = thread_seconds() - start;
    // The first picture, as the headless viewer draws it into a PNG.
    start = thread_seconds();
    std::string const picture = (files_folder() / ("whole_" + std::to_string(getpid()) + ".png")).string();
    bool const drawn = document->GetModel()->Write(picture.c_str(), document->GetView(), 800, 600) == OutputOK;
    run.picture = thread_seconds() - start;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    run.peak_rss_kB = static_cast<double>(usage.ru_maxrss);
    start = thread_seconds();
    close_in_session(opened);
    run.close = thread_seconds() - start;
    run.ok = loaded && scene && drawn;
    return run;
}

/* The floor: the same file read by the stream toolkit alone into a
 * segment of its own and deleted again, the document open as for the
 * viewer's path. */
WholeRun whole_floor_once(Fixture const &f)
{
    WholeRun run;
    OpenedDocument opened;
    if (!open_fixture_document(opened, f))
        return run;
    EDocument *document = opened.document;
    ITolvarManager *manager = TolvarUtils::Manager();
    double start = thread_seconds();
    HStreamFileToolkit toolkit;
    // A file the add-in saved opens with its own record, which the
    // add-in's handler reads as the viewer's loader has it read.
    toolkit.SetOpcodeHandler('[', NevraNewMarkupRecordHandler(document->GetView()));
    TC_Key const root = manager->TC_KOpen_Segment("/whole floor");
    TK_Status const read = HTK_Read_Stream_File(f.markup.c_str(), &toolkit);
    manager->TC_Close_Segment();
    run.floor_read = thread_seconds() - start;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    run.peak_rss_kB = static_cast<double>(usage.ru_maxrss);
    start = thread_seconds();
    manager->TC_Delete_By_Key(root);
    run.floor_delete = thread_seconds() - start;
    close_in_session(opened);
    run.ok = read == TK_Complete;
    return run;
}

void BM_WholeOpenAndClose(benchmark::State &state)
{
    int const count = static_cast<int>(state.range(0));
    int const missing = static_cast<int>(state.range(1));
    Fixture const &f = fixture(count, missing);
    if (!f.ok) {
        state.SkipWithError("the document or its markup file was not written");
        return;
    }
    WholeRun sum;
    double peak_kB = 0, floor_peak_kB = 0;
    for (auto _ : state) {
        WholeRun whole, floor;
        if (!in_fresh_process(floor, [&] { return whole_floor_once(f); }) || !floor.ok) {
            state.SkipWithError("the floor's process failed");
            return;
        }
        if (!in_fresh_process(whole, [&] { return whole_once(f); }) || !whole.ok) {
            state.SkipWithError("the viewer path's process failed");
            return;
        }
        double const total = whole.read_and_merge + whole.scene + whole.picture + whole.close;
        state.SetIterationTime(total);
        sum.read_and_merge += whole.read_and_merge;
        sum.scene += whole.scene;
        sum.picture += whole.picture;
        sum.close += whole.close;
        sum.floor_read += floor.floor_read;
        sum.floor_delete += floor.floor_delete;
        peak_kB = std::max(peak_kB, whole.peak_rss_kB);
        floor_peak_kB = std::max(floor_peak_kB, floor.peak_rss_kB);
    }
    double const per = 1e6 / (static_cast<double>(state.iterations()) * count);
    double const whole = sum.read_and_merge + sum.scene + sum.picture + sum.close;
    double const floor = sum.floor_read + sum.floor_delete;
    state.counters["whole_us_per_comment"] = whole * per;
    state.counters["floor_us_per_comment"] = floor * per;
    state.counters["whole_x_floor"] = floor > 0 ? whole / floor : 0;
    state.counters["read_merge_us_per_comment"] = sum.read_and_merge * per;
    state.counters["scene_us_per_comment"] = sum.scene * per;
    state.counters["picture_us_per_comment"] = sum.picture * per;
    state.counters["close_us_per_comment"] = sum.close * per;
    state.counters["floor_read_us_per_comment"] = sum.floor_read * per;
    state.counters["floor_delete_us_per_comment"] = sum.floor_delete * per;
    state.counters["peak_MB"] = peak_kB / 1e3;
    state.counters["floor_peak_MB"] = floor_peak_kB / 1e3;
}

// Arguments as the merge's; the Time column is the whole path's thread
// processor time.
BENCHMARK(BM_WholeOpenAndClose)
    ->ArgNames({"comments", "missing_reviews"})
    ->Args({100000, 0})
    ->Args({100000, 2})
    ->Args({100000, 100000})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

/* The floor's process: reads each file with fread; 0 when every one was
 * read. */
int read_files(int count, char **files)
{
    std::vector<char> buffer(1 << 20);
    size_t total = 0;
    for (int i = 0; i < count; ++i) {
        FILE *f = std::fopen(files[i], "rb");
        if (f == nullptr)
            return 1;
        while (size_t const n = std::fread(buffer.data(), 1, buffer.size(), f))
            total += n;
        std::fclose(f);
    }
    benchmark::DoNotOptimize(total);
    return 0;
}

} // namespace

/* Writes the fixture of count comments and missing reviews (see
 * kWriteFiles) and says where; 0 when both were written. */
int write_files(char const *count, char const *missing)
{
    char *end_count = nullptr, *end_missing = nullptr;
    long const comments = std::strtol(count, &end_count, 10);
    long const reviews = std::strtol(missing, &end_missing, 10);
    if (*end_count != '\0' || *end_missing != '\0' || comments <= 0 || reviews < 0 || comments > 10000000 ||
        reviews > comments) {
        std::fprintf(stderr, "%s <comments> <missing_reviews>: comments from 1, missing reviews 0 to comments\n",
                     kWriteFiles);
        return 2;
    }
    Fixture const &f = fixture(static_cast<int>(comments), static_cast<int>(reviews));
    if (!f.ok) {
        std::fprintf(stderr, "the document or its markup file was not written\n");
        return 1;
    }
    std::printf("%s\n%s\n", f.document.c_str(), f.markup.c_str());
    return 0;
}

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], kReadFiles) == 0)
        return read_files(argc - 2, argv + 2);
    if (argc >= 2 && std::strcmp(argv[1], kWriteFiles) == 0) {
        if (argc != 4) {
            std::fprintf(stderr, "%s <comments> <missing_reviews>\n", kWriteFiles);
            return 2;
        }
        int const code = write_files(argv[2], argv[3]);
        bench_session::end_session();
        return code;
    }
    int const code = bench_session::run_benchmarks(argc, argv);
    std::error_code ignored;
    fs::remove_all(files_folder(), ignored);
    return code;
}
