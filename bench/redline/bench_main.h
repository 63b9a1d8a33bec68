// bench_main.h - the main of the add-in's benchmark programs: the
// benchmarks run, then the viewer session ends while the thread that made
// it is whole (viewer_session.h).
#pragma once

#include <benchmark/benchmark.h>

#include "bench/redline/viewer_session.h"

namespace bench_session {

inline int run_benchmarks(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    end_session();
    return 0;
}

} // namespace bench_session
