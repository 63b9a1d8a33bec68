// pick_times.h - the two times of a pick in the add-in's pick benchmarks:
// the real time a person waits for it, and the processor time of the
// thread that picks (the part of the work a shared machine's load does not
// stretch). Both are kept and printed apart: neither stands for the other
// when the pick waits for something or works on more than one thread.
#pragma once

#include <time.h>

#include <algorithm>
#include <cstdint>

namespace bench_session {

/* Seconds of one clock. */
inline double clock_seconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

/* Milliseconds of real time and of the thread's processor time. */
struct PickTime {
    double wall_ms = 0;
    double cpu_ms = 0;

    PickTime &operator+=(PickTime const &other)
    {
        wall_ms += other.wall_ms;
        cpu_ms += other.cpu_ms;
        return *this;
    }
    PickTime operator-(PickTime const &other) const { return {wall_ms - other.wall_ms, cpu_ms - other.cpu_ms}; }
    PickTime operator/(double n) const { return {wall_ms / n, cpu_ms / n}; }
};

/* Both clocks from the moment it is made (or restarted). */
class PickStopwatch {
public:
    PickStopwatch() { Restart(); }
    void Restart()
    {
        mWall = clock_seconds(CLOCK_MONOTONIC);
        mCpu = clock_seconds(CLOCK_THREAD_CPUTIME_ID);
    }
    PickTime Elapsed() const
    {
        double const cpu = clock_seconds(CLOCK_THREAD_CPUTIME_ID);
        double const wall = clock_seconds(CLOCK_MONOTONIC);
        return {1e3 * (wall - mWall), 1e3 * (cpu - mCpu)};
    }

private:
    double mWall = 0, mCpu = 0;
};

/* The least of a pick's times over rounds, each clock on its own (a round
 * that waited for a busy machine is not the least of the real times, and
 * may still be of the processor times). */
struct LeastPickTime {
    PickTime least;
    bool any = false;

    void Add(PickTime const &t)
    {
        least.wall_ms = any ? std::min(least.wall_ms, t.wall_ms) : t.wall_ms;
        least.cpu_ms = any ? std::min(least.cpu_ms, t.cpu_ms) : t.cpu_ms;
        any = true;
    }
};

/* a / b, or 0 when b is not positive. */
inline double pick_ratio(double a, double b) { return b > 0 ? a / b : 0; }

} // namespace bench_session
