// nevraviewer's main job timed as a whole process: the document holding the
// 1M-triangle bench shell (make_sphere_grid(709), closed as the sample tool
// closes it, in the viewer's document layout) drawn headless into a
// 1024 x 768 PNG. Each run is a fresh process. The reference floor reads
// the same file with fread; the process benchmark reports its times as
// ratios to it.
//
// What a run of ours is made of is printed apart: the time to the picture
// (the moment the viewer's "wrote <png> (<w>x<h>)" line reaches the
// benchmark through a pipe), the close after it, and the program's fixed
// pause before it ends (the server module's 1 s after the viewer closed,
// which no work shortens); the processor time of the viewer process and
// all its threads (wait4's rusage), and the part of it spent by the time
// the picture was written (/proc/<pid>/stat at that moment); its peak
// resident memory. The Time column of a process benchmark is the wall time
// to the end of the process, pause included; its CPU column is the
// benchmark's own process waiting for the viewer, nothing of either
// viewer: the viewers' processor time is in the counters and the lines
// printed per run.
//
// The paired benchmark sets ours beside a widely used open-source viewer
// (the Debian package f3d, a benchmark-only dependency) drawing the same
// mesh, written once as binary PLY, to a PNG of the same size under an Xvfb
// server the benchmark starts and stops. The peer draws through that
// server, so the server's processor time during the peer's run (its
// /proc/<pid>/stat before and after) is counted with the peer's; ours runs
// headless and uses no server. Rounds alternate which program goes first;
// both run on the processors the benchmark itself was given (its affinity
// mask, which a caller sets with taskset; printed at the start) with the
// same LP_NUM_THREADS (those processors, at most four), and each round's
// wall time, processor time and peak memory are printed with the ratios:
// wall to the end, and wall without our fixed pause; processor time of
// ours against the peer with its server, and against the peer alone. The
// size of both pictures, as their PNGs decode, is printed. Where the peer
// is not installed the benchmark says so and times ours alone.
//
// The floor's rate (BM_FreadDocument) is bytes per second of real time: a
// read that waits for the disk or for a processor under load takes that
// long for whoever waits for it, whatever CPU time it used.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/core/sphere_grid.h"
#include "bench/viewer/written_in_child.h"
#include "platform/image/image.h"
#include "tools/make_sample_tsf/sample_document.h"
#include "viewer/viewer_main.h"

extern char **environ;

namespace {

constexpr char kDocument[] = "viewer_bench_sphere.tsf";
constexpr char kPeerMesh[] = "viewer_bench_sphere.ply";
constexpr char kOurPicture[] = "viewer_bench_sphere.png";
constexpr char kPeerPicture[] = "viewer_bench_peer.png";
constexpr int kSphereSide = 709;

/* The processors this process may run on (what a caller's taskset gave
 * it), as a list ("0-3,6"), and how many there are. Both programs inherit
 * them. */
struct processor_set {
    std::string list;
    int count = 0;
};

processor_set callers_processors()
{
    processor_set set;
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) != 0)
        return set;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &mask))
            continue;
        int last = cpu;
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &mask))
            ++last;
        set.list += (set.list.empty() ? "" : ",") + std::to_string(cpu) +
                    (last > cpu ? "-" + std::to_string(last) : std::string());
        set.count += last - cpu + 1;
        cpu = last;
    }
    return set;
}

/* The rasteriser threads each program may use: the caller's processors,
 * at most four. */
std::string raster_threads()
{
    static std::string const threads = [] {
        processor_set const set = callers_processors();
        int const n = std::clamp(set.count, 1, 4);
        std::fprintf(stderr, "main job: on the caller's processors %s (%d), LP_NUM_THREADS=%d\n",
                     set.list.empty() ? "?" : set.list.c_str(), set.count, n);
        return "LP_NUM_THREADS=" + std::to_string(n);
    }();
    return threads;
}

/* The bench document, written once. */
bool ensure_document()
{
    static bool const written =
        written_in_child(kDocument, [] { return sample_document::write(kDocument, kSphereSide); });
    return written;
}

/* Seconds to read the whole document with fread (best of three). */
double fread_seconds()
{
    static double const best = [] {
        double best = 1e30;
        std::vector<char> buffer(1 << 20);
        for (int i = 0; i < 3; ++i) {
            auto const start = std::chrono::steady_clock::now();
            FILE *f = std::fopen(kDocument, "rb");
            if (!f)
                return 0.0;
            size_t total = 0;
            while (size_t n = std::fread(buffer.data(), 1, buffer.size(), f))
                total += n;
            std::fclose(f);
            benchmark::DoNotOptimize(total);
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return best;
    }();
    return best;
}

/* The same mesh as the document's shell, as binary little-endian PLY. */
bool ensure_peer_mesh()
{
    static bool const written = written_in_child(kPeerMesh, [] {
        bench_shell const shell = sample_document::closed_sphere_grid(kSphereSide);
        FILE *f = std::fopen(kPeerMesh, "wb");
        if (!f)
            return false;
        std::fprintf(f,
                     "ply\nformat binary_little_endian 1.0\nelement vertex %d\n"
                     "property float x\nproperty float y\nproperty float z\n"
                     "element face %d\nproperty list uchar int vertex_indices\nend_header\n",
                     shell.point_count, shell.triangle_count);
        bool ok = std::fwrite(shell.points.data(), sizeof(float), shell.points.size(), f) == shell.points.size();
        std::vector<unsigned char> face(13);
        for (size_t i = 0; ok && i + 3 < shell.faces.size(); i += 4) {
            face[0] = 3;
            std::memcpy(&face[1], &shell.faces[i + 1], 12);
            ok = std::fwrite(face.data(), 1, face.size(), f) == face.size();
        }
        ok = std::fclose(f) == 0 && ok;
        if (!ok)
            std::remove(kPeerMesh);
        return ok;
    });
    return written;
}

/* The process environment without DISPLAY and the viewer's own settings,
 * with extra entries appended. */
std::vector<std::string> environment_with(std::vector<std::string> const &extra)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        std::string const entry(*e);
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("NEVRAVIEWER_", 0) != 0 &&
            entry.rfind("LP_NUM_THREADS=", 0) != 0)
            env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

std::vector<std::string> our_environment()
{
    return environment_with({"NEVRAVIEWER_SIZE=1024x768", std::string("NEVRAVIEWER_PNG=") + kOurPicture,
                             "MESA_SHADER_CACHE_DISABLE=true", raster_threads()});
}

/* What one run of a program cost. */
struct process_cost {
    bool ok = false;
    // Wall seconds to the end of the process, and to the picture's line on
    // its standard output (0 when no line was awaited or none came).
    double wall = 0, to_picture = 0;
    // Processor seconds of the process and its threads to its end, and by
    // the time its picture's line came.
    double user = 0, system = 0, cpu_by_picture = 0;
    double peak_mb = 0;
    double cpu() const { return user + system; }
};

double seconds_of(timeval const &t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); }

/* The processor seconds a live process and all its threads have used so
 * far (user and system, /proc/<pid>/stat), or -1 when it cannot be read. */
double process_cpu_seconds(pid_t pid)
{
    std::string const file = "/proc/" + std::to_string(pid) + "/stat";
    FILE *f = std::fopen(file.c_str(), "r");
    if (!f)
        return -1;
    char line[1024];
    size_t const n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    line[n] = '\0';
    // The command name, in parentheses, may hold spaces: the fields are
    // counted from the last ')', which ends it; the state is field 3, user
    // and system time fields 14 and 15.
    char const *p = std::strrchr(line, ')');
    if (!p)
        return -1;
    unsigned long long utime = 0, stime = 0;
    if (std::sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
        return -1;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

/* Runs a program (looked up on PATH) to its end, on the processors this
 * process may use, its standard error discarded. With picture_line, its
 * standard output is read through a pipe and the moment a line starting
 * with picture_line comes (and the program's processor time then) is
 * recorded; without, its output is discarded. */
process_cost run_process(std::vector<std::string> args, std::vector<std::string> env,
                         char const *picture_line = nullptr)
{
    std::vector<char *> argv, envp;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    process_cost cost;
    int out[2] = {-1, -1};
    if (picture_line && pipe2(out, O_CLOEXEC) != 0)
        return cost;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (picture_line)
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto const start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int const spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (picture_line)
        close(out[1]);
    if (spawned != 0) {
        if (picture_line)
            close(out[0]);
        return cost;
    }
    if (picture_line) {
        // The output to its end (the program's end closes it), the
        // picture's line timed as it comes.
        std::string text;
        char buffer[4096];
        for (;;) {
            ssize_t const n = read(out[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            text.append(buffer, static_cast<size_t>(n));
            if (cost.to_picture == 0) {
                for (size_t line = 0; line < text.size();) {
                    size_t const end = text.find('\n', line);
                    if (end == std::string::npos)
                        break;
                    if (text.compare(line, std::strlen(picture_line), picture_line) == 0) {
                        cost.to_picture =
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                        cost.cpu_by_picture = process_cpu_seconds(pid);
                        break;
                    }
                    line = end + 1;
                }
            }
        }
        close(out[0]);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid)
        return cost;
    cost.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cost.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && (!picture_line || cost.to_picture > 0);
    cost.user = seconds_of(usage.ru_utime);
    cost.system = seconds_of(usage.ru_stime);
    cost.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return cost;
}

/* The line nevraviewer prints when its picture is written. */
constexpr char kWroteLine[] = "wrote ";

/* The fixed pause of the viewer program between the viewer's close and
 * its end. */
double our_pause_seconds() { return static_cast<double>(viewer::ViewerHost{}.pause_ms) / 1e3; }

/* A run of ours, printed: the wall time to the picture, the close and the
 * pause; the processor time, and how much of it by the picture. */
void print_ours(process_cost const &ours)
{
    double const pause = our_pause_seconds();
    std::fprintf(stderr,
                 "ours %.2f s to the end = %.2f s to the picture + %.2f s closing + %.2f s fixed pause; "
                 "CPU %.2f s (%.2f user, %.2f system; %.2f by the picture); %.0f MB",
                 ours.wall, ours.to_picture, std::max(0.0, ours.wall - ours.to_picture - pause), pause, ours.cpu(),
                 ours.user, ours.system, ours.cpu_by_picture, ours.peak_mb);
}

/* The size of a PNG as it decodes, "W x H", or "unreadable". */
std::string picture_size_of(char const *file)
{
    platform::image::Image image;
    if (platform::image::load_file(file, image) != platform::Status::Ok)
        return "unreadable";
    return std::to_string(image.width) + " x " + std::to_string(image.height);
}

/* The full path of a program on PATH, or empty. */
std::string find_program(char const *name)
{
    char const *path = std::getenv("PATH");
    std::string const paths = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= paths.size()) {
        size_t const end = std::min(paths.find(':', start), paths.size());
        std::string const candidate = paths.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

/* An Xvfb server on a free display number for the benchmark's duration. */
class VirtualScreen {
public:
    VirtualScreen()
    {
        std::string const program = find_program("Xvfb");
        if (program.empty())
            return;
        for (int number = 93; number < 140 && mPid == 0; ++number) {
            struct stat st {};
            if (stat(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), &st) == 0)
                continue;
            std::string display = ":" + std::to_string(number);
            std::vector<std::string> args = {program, display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
            std::vector<char *> argv;
            for (std::string &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            pid_t pid = 0;
            int const spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
            posix_spawn_file_actions_destroy(&actions);
            if (spawned != 0)
                return;
            std::string const socket = "/tmp/.X11-unix/X" + std::to_string(number);
            for (int wait = 0; wait < 100; ++wait) {
                if (stat(socket.c_str(), &st) == 0) {
                    mPid = pid;
                    mDisplay = display;
                    break;
                }
                int status = 0;
                if (waitpid(pid, &status, WNOHANG) == pid)
                    break;  // the server gave up (display taken meanwhile): try the next number
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (mPid == 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
    }
    ~VirtualScreen()
    {
        if (mPid > 0) {
            kill(mPid, SIGTERM);
            waitpid(mPid, nullptr, 0);
        }
    }
    VirtualScreen(VirtualScreen const &) = delete;
    VirtualScreen &operator=(VirtualScreen const &) = delete;

    std::string const &display() const { return mDisplay; }
    pid_t pid() const { return mPid; }

private:
    pid_t mPid = 0;
    std::string mDisplay;
};

/* FNV-1a of a PNG's decoded pixels, so that two runs can be seen to draw
 * the same picture; 0 when it does not decode. */
uint64_t pixel_hash(char const *file)
{
    platform::image::Image image;
    if (platform::image::load_file(file, image) != platform::Status::Ok)
        return 0;
    uint64_t h = 1469598103934665603ull;
    for (uint8_t const byte : image.rgba)
        h = (h ^ byte) * 1099511628211ull;
    return h;
}

void BM_FreadDocument(benchmark::State &state)
{
    if (!ensure_document()) {
        state.SkipWithError("cannot write the bench document");
        return;
    }
    std::vector<char> buffer(1 << 20);
    // The bytes of every iteration together: the rate is bytes over the
    // real time of all the iterations (UseRealTime below).
    int64_t read_in_all = 0;
    for (auto _ : state) {
        FILE *f = std::fopen(kDocument, "rb");
        size_t total = 0;
        while (size_t n = std::fread(buffer.data(), 1, buffer.size(), f))
            total += n;
        std::fclose(f);
        benchmark::DoNotOptimize(total);
        read_in_all += static_cast<int64_t>(total);
    }
    state.SetBytesProcessed(read_in_all);
}
BENCHMARK(BM_FreadDocument)->Unit(benchmark::kMillisecond)->UseRealTime();

/* Averages of runs of ours, set as the benchmark's counters. */
struct our_runs {
    int count = 0;
    double wall = 0, to_picture = 0, cpu = 0, cpu_by_picture = 0, peak_mb = 0;

    void add(process_cost const &run)
    {
        ++count;
        wall += run.wall;
        to_picture += run.to_picture;
        cpu += run.cpu();
        cpu_by_picture += run.cpu_by_picture;
        peak_mb = std::max(peak_mb, run.peak_mb);
    }
    void set_counters(benchmark::State &state) const
    {
        double const n = count, pause = our_pause_seconds();
        state.counters["ours_wall_s"] = wall / n;
        state.counters["ours_picture_s"] = to_picture / n;
        state.counters["ours_close_s"] = std::max(0.0, (wall - to_picture) / n - pause);
        state.counters["ours_pause_s"] = pause;
        state.counters["ours_cpu_s"] = cpu / n;
        state.counters["ours_cpu_picture_s"] = cpu_by_picture / n;
        state.counters["ours_MB"] = peak_mb;
    }
};

void BM_NevraviewerPng1024x768(benchmark::State &state)
{
    if (!ensure_document()) {
        state.SkipWithError("cannot write the bench document");
        return;
    }
    our_runs runs;
    for (auto _ : state) {
        process_cost const cost = run_process({NEVRAVIEWER_PROGRAM, kDocument}, our_environment(), kWroteLine);
        if (!cost.ok) {
            state.SkipWithError("nevraviewer failed");
            break;
        }
        state.SetIterationTime(cost.wall);
        runs.add(cost);
        std::fprintf(stderr, "run %d: ", runs.count);
        print_ours(cost);
        std::fprintf(stderr, "\n");
    }
    if (runs.count == 0)
        return;
    runs.set_counters(state);
    double const floor = fread_seconds();
    state.counters["fread_ms"] = floor * 1e3;
    state.counters["x_fread"] = floor > 0 ? (runs.wall / runs.count) / floor : 0;
    state.counters["x_fread_picture"] = floor > 0 ? (runs.to_picture / runs.count) / floor : 0;
    std::string const size = picture_size_of(kOurPicture);
    std::fprintf(stderr,
                 "ours draws %s (asked 1024 x 768); mean of %d runs: %.2f s to the end, %.2f s to the picture, "
                 "%.2f s fixed pause, CPU %.2f s; fread of the document %.1f ms: to the end x%.1f, "
                 "to the picture x%.1f\n",
                 size.c_str(), runs.count, runs.wall / runs.count, runs.to_picture / runs.count, our_pause_seconds(),
                 runs.cpu / runs.count, floor * 1e3, floor > 0 ? (runs.wall / runs.count) / floor : 0.0,
                 floor > 0 ? (runs.to_picture / runs.count) / floor : 0.0);
    state.SetLabel("draws " + size);
}
BENCHMARK(BM_NevraviewerPng1024x768)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

/* The least and the greatest of a ratio over the rounds. */
struct ratio_range {
    double low = 1e30, high = 0;
    void add(double r)
    {
        low = std::min(low, r);
        high = std::max(high, r);
    }
    void set(benchmark::State &state, std::string const &name) const
    {
        state.counters[name + "_min"] = low;
        state.counters[name + "_max"] = high;
    }
};

/* Rounds of ours and the peer on the same processors; the manual time is
 * ours to its end. */
void BM_MainJobBesidePeer(benchmark::State &state)
{
    if (!ensure_document() || !ensure_peer_mesh()) {
        state.SkipWithError("cannot write the bench document or mesh");
        return;
    }
    std::string const peer = find_program("f3d");
    std::unique_ptr<VirtualScreen> screen;
    if (peer.empty())
        std::fprintf(stderr, "main job: the peer viewer (f3d) is not installed; ours alone\n");
    else {
        screen = std::make_unique<VirtualScreen>();
        if (screen->display().empty()) {
            std::fprintf(stderr, "main job: no Xvfb server could be started; ours alone\n");
            screen.reset();
        }
    }
    std::vector<std::string> const peer_env =
        screen ? environment_with({"DISPLAY=" + screen->display(), raster_threads()}) : std::vector<std::string>();
    std::vector<std::string> const peer_args = {peer, "--dry-run", "--quiet", std::string("--output=") + kPeerPicture,
                                                "--resolution=1024,768", kPeerMesh};
    double const pause = our_pause_seconds();
    ratio_range wall_ratio, work_ratio, cpu_ratio, cpu_alone_ratio, mem_ratio;
    our_runs ours_all;
    double peer_wall = 0, peer_cpu = 0, server_cpu = 0, peer_mb = 0;
    int peer_runs = 0;
    for (auto _ : state) {
        bool const ours_first = ours_all.count % 2 == 0;
        process_cost ours, theirs;
        double server = 0;
        auto const run_peer = [&] {
            double const before = process_cpu_seconds(screen->pid());
            theirs = run_process(peer_args, peer_env);
            double const after = process_cpu_seconds(screen->pid());
            server = before >= 0 && after >= before ? after - before : 0;
        };
        if (!ours_first && screen)
            run_peer();
        ours = run_process({NEVRAVIEWER_PROGRAM, kDocument}, our_environment(), kWroteLine);
        if (ours_first && screen)
            run_peer();
        if (!ours.ok) {
            state.SkipWithError("nevraviewer failed");
            break;
        }
        state.SetIterationTime(ours.wall);
        ours_all.add(ours);
        std::fprintf(stderr, "round %d (%s first): ", ours_all.count, ours_first ? "ours" : "peer");
        print_ours(ours);
        if (screen && theirs.ok) {
            ++peer_runs;
            peer_wall += theirs.wall;
            peer_cpu += theirs.cpu();
            server_cpu += server;
            peer_mb = std::max(peer_mb, theirs.peak_mb);
            double const wall = ours.wall / theirs.wall, work = (ours.wall - pause) / theirs.wall,
                         cpu = ours.cpu() / (theirs.cpu() + server), cpu_alone = ours.cpu() / theirs.cpu(),
                         mem = ours.peak_mb / theirs.peak_mb;
            wall_ratio.add(wall);
            work_ratio.add(work);
            cpu_ratio.add(cpu);
            cpu_alone_ratio.add(cpu_alone);
            mem_ratio.add(mem);
            std::fprintf(stderr,
                         "\n  peer %.2f s to the end; CPU %.2f s (%.2f user, %.2f system) + its X server %.2f s "
                         "= %.2f s; %.0f MB (the server's not counted)\n"
                         "  ours / peer: wall %.2f, wall without our pause %.2f, CPU against the peer with its "
                         "server %.2f, against the peer alone %.2f, memory %.2f\n",
                         theirs.wall, theirs.cpu(), theirs.user, theirs.system, server, theirs.cpu() + server,
                         theirs.peak_mb, wall, work, cpu, cpu_alone, mem);
        } else {
            std::fprintf(stderr, screen ? "; peer failed\n" : "\n");
        }
    }
    if (ours_all.count == 0)
        return;
    ours_all.set_counters(state);
    std::string label = "ours draws " + picture_size_of(kOurPicture);
    std::fprintf(stderr, "main job: ours draws %s (asked 1024 x 768)", picture_size_of(kOurPicture).c_str());
    if (peer_runs > 0) {
        double const n = peer_runs;
        state.counters["peer_wall_s"] = peer_wall / n;
        state.counters["peer_cpu_s"] = peer_cpu / n;
        state.counters["peer_server_cpu_s"] = server_cpu / n;
        state.counters["peer_MB"] = peer_mb;
        wall_ratio.set(state, "wall_ratio");
        work_ratio.set(state, "wall_no_pause_ratio");
        cpu_ratio.set(state, "cpu_ratio");
        cpu_alone_ratio.set(state, "cpu_alone_ratio");
        state.counters["mem_ratio_max"] = mem_ratio.high;
        label += ", peer " + picture_size_of(kPeerPicture);
        std::fprintf(stderr,
                     ", the peer %s (asked 1024 x 768); means over %d rounds: ours %.2f s to the end (%.2f s "
                     "without the pause), CPU %.2f s; peer %.2f s, CPU %.2f s + X server %.2f s\n",
                     picture_size_of(kPeerPicture).c_str(), peer_runs, ours_all.wall / ours_all.count,
                     ours_all.wall / ours_all.count - pause, ours_all.cpu / ours_all.count, peer_wall / n,
                     peer_cpu / n, server_cpu / n);
    } else {
        std::fprintf(stderr, "\n");
    }
    char hash[40];
    std::snprintf(hash, sizeof hash, "; pixels %016llx", static_cast<unsigned long long>(pixel_hash(kOurPicture)));
    state.SetLabel(label + hash);
}
BENCHMARK(BM_MainJobBesidePeer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

} // namespace
