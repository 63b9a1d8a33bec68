// The display update over a scene of 300 groups of 1,000 segments, each
// segment with one attribute (a modelling matrix), shown by a bench-local
// display whose update request walks the whole tree below its segment
// (the attribute list of every segment read, subsegments followed). Two
// cases: nothing changed (the update finds nothing to do), and one
// attribute changed on a leaf segment (which holds one marker) before every update (the mark climbs,
// the display is sent its update request and walks every segment, the
// marks are cleared). Counters: segments in the tree, segments walked per
// update, and ns per segment walked.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "attributes/driver.h"
#include "database/segments.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

constexpr int GROUPS = 300;
constexpr int PER_GROUP = 1000;

int64_t g_walked = 0;       // segments visited by the last update request
uint64_t g_checksum = 0;    // what the walk read, so that it is not optimised away

/* The walk a display's update request makes: every segment below the
 * display segment, its attribute list read. */
void walk(tt_segment *top)
{
    std::vector<tt_segment *> pending{top};
    while (!pending.empty()) {
        tt_segment *s = pending.back();
        pending.pop_back();
        ++g_walked;
        for (tt_object_header *a = s->attributes; a; a = a->next)
            g_checksum += a->type;
        for (tt_object_header *c = s->contents; c; c = c->next)
            if (tt_segment *sub = as_segment(c))
                pending.push_back(sub);
    }
}

int32_t walking_driver(tt_driver *driver, int32_t request)
{
    switch (request) {
    case DRIVER_REQUEST_START:
    case DRIVER_REQUEST_MADE:
    case DRIVER_REQUEST_FREE:
        return -1;
    case DRIVER_REQUEST_UPDATE:
        g_walked = 0;
        walk(as_segment(driver->header.owner));
        return -1;
    default:
        return 0;  // no request 2, nothing pending at the device, nothing else
    }
}

struct scene {
    TC_Key leaf = NO_KEY;
    int64_t segments = 0;
};

scene build_scene()
{
    TC_Reset_System();
    scene s;
    TC_Open_Segment("/scene");
    TC_Set_Driver(walking_driver);
    for (int g = 0; g < GROUPS; ++g) {
        TC_Open_Segment(("g" + std::to_string(g)).c_str());
        TC_Translate_Object(g, 0, 0);
        for (int i = 0; i < PER_GROUP; ++i) {
            const TC_Key key = TC_KOpen_Segment(("s" + std::to_string(i)).c_str());
            TC_Translate_Object(0, i % 7, 0);
            if (g == GROUPS / 2 && i == PER_GROUP / 2) {
                // The segment whose matrix changes holds something to draw,
                // so that the change asks the display to redraw.
                TC_Insert_Marker(0, 0, 0);
                s.leaf = key;
            }
            TC_Close_Segment();
        }
        TC_Close_Segment();
    }
    TC_Close_Segment();
    s.segments = 1 + GROUPS + static_cast<int64_t>(GROUPS) * PER_GROUP;
    TC_Update_Display();  // starts the display and draws the new scene once
    return s;
}

void report(benchmark::State &state, const scene &s, int64_t walked_total)
{
    state.counters["segments"] = static_cast<double>(s.segments);
    const double per_update = state.iterations() ? static_cast<double>(walked_total) / state.iterations() : 0.0;
    state.counters["walked"] = per_update;
    state.counters["ns_per_segment"] = benchmark::Counter(
        static_cast<double>(walked_total ? walked_total : state.iterations() * s.segments),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["checksum"] = static_cast<double>(g_checksum % 1000003);
}

void BM_UpdateNothingChanged(benchmark::State &state)
{
    const scene s = build_scene();
    int64_t walked = 0;
    for (auto _ : state) {
        g_walked = 0;
        benchmark::DoNotOptimize(TC_Update_Display());
        walked += g_walked;
    }
    report(state, s, walked);
    TC_Reset_System();
}
BENCHMARK(BM_UpdateNothingChanged)->Unit(benchmark::kMicrosecond);

void BM_UpdateOneAttributeChangedDeep(benchmark::State &state)
{
    const scene s = build_scene();
    int64_t walked = 0;
    int step = 0;
    for (auto _ : state) {
        TC_Open_Segment_By_Key(s.leaf);
        TC_Translate_Object(0, 0, (++step % 2) ? 1 : -1);
        TC_Close_Segment();
        g_walked = 0;
        benchmark::DoNotOptimize(TC_Update_Display());
        walked += g_walked;
    }
    report(state, s, walked);
    TC_Reset_System();
}
BENCHMARK(BM_UpdateOneAttributeChangedDeep)->Unit(benchmark::kMillisecond);

} // namespace
