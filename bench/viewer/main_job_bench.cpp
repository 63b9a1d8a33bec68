// nevraviewer's main job timed as a whole process: the document holding the
// 1M-triangle bench shell (make_sphere_grid(709), in the viewer's document
// layout) drawn headless into a 1024 x 768 PNG. Each run is a fresh
// process; its wall time is the benchmark's time and its peak resident
// memory (wait4's rusage) a counter. The reference floor reads the same
// file with fread; the process benchmark reports its time as a ratio to it.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/make_sample_tsf/sample_document.h"

extern char **environ;

namespace {

constexpr char kDocument[] = "viewer_bench_sphere.tsf";

/* The bench document, written once per process. */
bool ensure_document()
{
    static bool const written = [] {
        if (FILE *f = std::fopen(kDocument, "rb")) {
            std::fclose(f);
            return true;
        }
        return sample_document::write(kDocument, 709);
    }();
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

void BM_FreadDocument(benchmark::State &state)
{
    if (!ensure_document()) {
        state.SkipWithError("cannot write the bench document");
        return;
    }
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        FILE *f = std::fopen(kDocument, "rb");
        size_t total = 0;
        while (size_t n = std::fread(buffer.data(), 1, buffer.size(), f))
            total += n;
        std::fclose(f);
        benchmark::DoNotOptimize(total);
        state.SetBytesProcessed(static_cast<int64_t>(total));
    }
}
BENCHMARK(BM_FreadDocument)->Unit(benchmark::kMillisecond);

void BM_NevraviewerPng1024x768(benchmark::State &state)
{
    if (!ensure_document()) {
        state.SkipWithError("cannot write the bench document");
        return;
    }
    std::vector<std::string> env_text;
    for (char **e = environ; *e; ++e) {
        std::string const entry(*e);
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("NEVRAVIEWER_", 0) != 0)
            env_text.push_back(entry);
    }
    env_text.push_back("NEVRAVIEWER_SIZE=1024x768");
    env_text.push_back("NEVRAVIEWER_PNG=viewer_bench_sphere.png");
    env_text.push_back("MESA_SHADER_CACHE_DISABLE=true");
    std::vector<char *> envp;
    for (std::string &e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = NEVRAVIEWER_PROGRAM, document = kDocument;
    char *argv[] = {program.data(), document.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

    double peak_mb = 0, seconds = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
            state.SkipWithError("cannot start nevraviewer");
            break;
        }
        int status = 0;
        struct rusage usage {};
        wait4(pid, &status, 0, &usage);
        double const elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("nevraviewer failed");
            break;
        }
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        ++runs;
        peak_mb = std::max(peak_mb, static_cast<double>(usage.ru_maxrss) / 1024.0);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (runs > 0) {
        state.counters["peak_MB"] = peak_mb;
        double const floor = fread_seconds();
        state.counters["fread_ms"] = floor * 1e3;
        state.counters["x_fread"] = floor > 0 ? (seconds / static_cast<double>(runs)) / floor : 0;
    }
}
BENCHMARK(BM_NevraviewerPng1024x768)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
