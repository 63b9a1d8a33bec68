// nevraviewer's main job timed as a whole process: the document holding the
// 1M-triangle bench shell (make_sphere_grid(709), in the viewer's document
// layout) drawn headless into a 1024 x 768 PNG. Each run is a fresh
// process; its wall time is the benchmark's time and its peak resident
// memory (wait4's rusage) a counter. The reference floor reads the same
// file with fread; the process benchmark reports its time as a ratio to it.
//
// The paired benchmark sets ours beside a widely used open-source viewer
// (the Debian package f3d, a benchmark-only dependency) drawing the same
// mesh, written once as binary PLY, to a PNG of the same size under an Xvfb
// server the benchmark starts and stops. Rounds alternate which program
// goes first; both run on the processors the benchmark itself was given
// (its affinity mask, which a caller sets with taskset; printed at the
// start) with the same LP_NUM_THREADS (those processors, at most four), and
// each round's wall time, user and system CPU and peak memory are printed
// with the ratios. Where the peer is not installed the benchmark says so
// and times ours alone.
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
        bench_shell const shell = make_sphere_grid(kSphereSide);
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
    double wall = 0, user = 0, system = 0, peak_mb = 0;
    double cpu() const { return user + system; }
};

double seconds_of(timeval const &t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); }

/* Runs a program (looked up on PATH) to its end with its output
 * discarded, on the processors this process may use. */
process_cost run_process(std::vector<std::string> args, std::vector<std::string> env)
{
    std::vector<char *> argv, envp;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    process_cost cost;
    auto const start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int const spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return cost;
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid)
        return cost;
    cost.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cost.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    cost.user = seconds_of(usage.ru_utime);
    cost.system = seconds_of(usage.ru_stime);
    cost.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return cost;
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

void BM_NevraviewerPng1024x768(benchmark::State &state)
{
    if (!ensure_document()) {
        state.SkipWithError("cannot write the bench document");
        return;
    }
    double peak_mb = 0, seconds = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        process_cost const cost = run_process({NEVRAVIEWER_PROGRAM, kDocument}, our_environment());
        if (!cost.ok) {
            state.SkipWithError("nevraviewer failed");
            break;
        }
        state.SetIterationTime(cost.wall);
        seconds += cost.wall;
        ++runs;
        peak_mb = std::max(peak_mb, cost.peak_mb);
    }
    if (runs > 0) {
        state.counters["peak_MB"] = peak_mb;
        double const floor = fread_seconds();
        state.counters["fread_ms"] = floor * 1e3;
        state.counters["x_fread"] = floor > 0 ? (seconds / static_cast<double>(runs)) / floor : 0;
    }
}
BENCHMARK(BM_NevraviewerPng1024x768)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

/* Rounds of ours and the peer on the same processors; the manual time is
 * ours. */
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
    double wall_ratio_min = 1e30, wall_ratio_max = 0, cpu_ratio_min = 1e30, cpu_ratio_max = 0, mem_ratio_max = 0;
    process_cost total_ours, total_peer;
    int rounds = 0;
    for (auto _ : state) {
        bool const ours_first = rounds % 2 == 0;
        process_cost ours, theirs;
        if (!ours_first && screen)
            theirs = run_process(peer_args, peer_env);
        ours = run_process({NEVRAVIEWER_PROGRAM, kDocument}, our_environment());
        if (ours_first && screen)
            theirs = run_process(peer_args, peer_env);
        if (!ours.ok) {
            state.SkipWithError("nevraviewer failed");
            break;
        }
        state.SetIterationTime(ours.wall);
        ++rounds;
        total_ours.wall += ours.wall;
        total_ours.user += ours.cpu();
        total_ours.peak_mb = std::max(total_ours.peak_mb, ours.peak_mb);
        std::fprintf(stderr, "round %d (%s first): ours %.2f s wall, %.2f s user, %.2f s system, %.0f MB", rounds,
                     ours_first ? "ours" : "peer", ours.wall, ours.user, ours.system, ours.peak_mb);
        if (screen && theirs.ok) {
            total_peer.wall += theirs.wall;
            total_peer.user += theirs.cpu();
            total_peer.peak_mb = std::max(total_peer.peak_mb, theirs.peak_mb);
            double const wall = ours.wall / theirs.wall, cpu = ours.cpu() / theirs.cpu(),
                         mem = ours.peak_mb / theirs.peak_mb;
            wall_ratio_min = std::min(wall_ratio_min, wall);
            wall_ratio_max = std::max(wall_ratio_max, wall);
            cpu_ratio_min = std::min(cpu_ratio_min, cpu);
            cpu_ratio_max = std::max(cpu_ratio_max, cpu);
            mem_ratio_max = std::max(mem_ratio_max, mem);
            std::fprintf(stderr, "; peer %.2f s wall, %.2f s user, %.2f s system, %.0f MB; ratios wall %.2f cpu %.2f memory %.2f\n",
                         theirs.wall, theirs.user, theirs.system, theirs.peak_mb, wall, cpu, mem);
        } else {
            std::fprintf(stderr, screen ? "; peer failed\n" : "\n");
        }
    }
    if (rounds == 0)
        return;
    state.counters["ours_wall_s"] = total_ours.wall / rounds;
    state.counters["ours_cpu_s"] = total_ours.user / rounds;
    state.counters["ours_MB"] = total_ours.peak_mb;
    if (total_peer.wall > 0) {
        state.counters["peer_wall_s"] = total_peer.wall / rounds;
        state.counters["peer_cpu_s"] = total_peer.user / rounds;
        state.counters["peer_MB"] = total_peer.peak_mb;
        state.counters["wall_ratio_min"] = wall_ratio_min;
        state.counters["wall_ratio_max"] = wall_ratio_max;
        state.counters["cpu_ratio_min"] = cpu_ratio_min;
        state.counters["cpu_ratio_max"] = cpu_ratio_max;
        state.counters["mem_ratio_max"] = mem_ratio_max;
    }
    char hash[40];
    std::snprintf(hash, sizeof hash, "pixels %016llx", static_cast<unsigned long long>(pixel_hash(kOurPicture)));
    state.SetLabel(hash);
}
BENCHMARK(BM_MainJobBesidePeer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

} // namespace
