// The select action and its walk on a display of the recording driver:
// which windows a point selection searches, how the walk ends include and
// style cycles made with sanity checking off, the list cut with no related
// selection limit, and a select routine that continues the walk.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "../recording_driver.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "update/driver_actions.h"
#include "queries/selection_context.h"
#include "queries/selection_hits.h"
#include "runtime/memory_pool.h"
#include "update/display.h"
#include "draw/im_interface.h"
#include "update/input_events.h"
#include "update/net_rendition.h"
#include "tolvar.h"

namespace {

/* A hit as the tests look at it: the item's key and its offsets. */
struct seen_hit {
    TC_Key key;
    int32_t type;
    int32_t offsets[3];
};

/* "/dev" on a recording driver whose standard actions draw and select; its
 * camera stretched over -1 .. 1, lines selectable on "v", selection
 * proximity 0.5 cm. */
class SelectionWalkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        rec_ = std::make_unique<recording_driver>(nullptr, recording_slots::device);
        driver_ = rec_->set_on("/dev");
        ASSERT_NE(driver_, nullptr);
        TC_Open_Segment("/dev");
        TC_Set_Camera_By_Volume("stretched", -1, 1, -1, 1);
        TC_Set_Selectability("lines=v");
        TC_Set_Driver_Options("selection proximity = 0.5");
        TC_Close_Segment();
        TC_Update_Display();
        ASSERT_NE(driver_->display, nullptr);
    }
    void TearDown() override
    {
        rec_.reset();
        TC_Reset_System();
    }

    /* A horizontal polyline across the window at height y in `segment`. */
    static TC_Key line_at(const char *segment, float y, float left = -0.9f, float right = 0.9f)
    {
        TC_Open_Segment(segment);
        const float points[] = {left, y, 0.0f, right, y, 0.0f};
        const TC_Key key = TC_KInsert_Polyline(2, points);
        TC_Close_Segment();
        return key;
    }

    /* Runs the display's select action for a point with action "v" and
     * answers the hits, best first; the display is updated first unless
     * `update` is false. */
    std::vector<seen_hit> select_at(float x, float y, tt_segment *start = nullptr, bool update = true)
    {
        return run_select(x, x, y, y, SELECTION_REGION_POINT, start, update);
    }

    /* The same for a volume selection (no camera: the start segment's own
     * coordinates) over left .. right, bottom .. top. */
    std::vector<seen_hit> select_volume(float left, float right, float bottom, float top, tt_segment *start)
    {
        return run_select(left, right, bottom, top, SELECTION_REGION_AREA | SELECTION_REGION_NO_CAMERA, start, true);
    }

    std::vector<seen_hit> run_select(float left, float right, float bottom, float top, int32_t region,
                                     tt_segment *start, bool update)
    {
        if (update)
            TC_Update_Display();
        auto *event = static_cast<tt_selection_event *>(pool_alloc_zeroed(sizeof(tt_selection_event)));
        event->event.header.type = TYPE_SELECTION_EVENT;
        event->event.header.reference_count = 1;
        event->kind = 2;
        event->downward = 1;
        event->x_range[0] = left;
        event->x_range[1] = right;
        event->y_range[0] = bottom;
        event->y_range[1] = top;
        event->z_range[0] = -1e30f;
        event->z_range[1] = 1e30f;
        event->region_kind = region;
        event->start_segment = start;
        tt_display *display = driver_->display;
        answer_ = display->actions->select(display, event);
        std::vector<seen_hit> hits;
        for (tt_selection_hit *h = event->hits; h; h = h->next)
            hits.push_back({h->item->key, h->item->type, {h->offsets[0], h->offsets[1], h->offsets[2]}});
        free_selection_hit_list(event->hits);
        free_selection_heap(event->hit_heap);
        pool_free(sizeof(tt_selection_event), event);
        EXPECT_EQ(display->selection_context, nullptr);
        return hits;
    }

    static std::vector<TC_Key> keys_of(const std::vector<seen_hit> &hits, int32_t type)
    {
        std::vector<TC_Key> keys;
        for (const seen_hit &h : hits)
            if (h.type == type)
                keys.push_back(h.key);
        return keys;
    }

    std::unique_ptr<recording_driver> rec_;
    tt_driver *driver_ = nullptr;
    int32_t answer_ = 0;
};

TEST_F(SelectionWalkTest, APolylineUnderThePointIsHitWithItsNearestVertexFirst)
{
    const TC_Key key = line_at("/dev/a/b", 0.0f, -0.5f, 0.5f);
    const auto hits = select_at(0.1f, 0.02f);
    EXPECT_EQ(answer_, -1);
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0].key, key);
    EXPECT_EQ(hits[0].offsets[0], 1);
    EXPECT_EQ(hits[0].offsets[1], 0);
    // The display's own window is hit too ("windows=v" at the root), after
    // every geometry hit.
    EXPECT_EQ(keys_of(hits, TYPE_SEGMENT).size(), 1u);
    EXPECT_EQ(hits.back().type, TYPE_SEGMENT);
}

TEST_F(SelectionWalkTest, APointOutsideTheProximityFindsOnlyTheWindow)
{
    line_at("/dev/a", 0.0f);
    const auto hits = select_at(0.1f, 0.6f);
    EXPECT_TRUE(keys_of(hits, TYPE_POLYLINE).empty());
}

TEST_F(SelectionWalkTest, ASegmentWhoseLinesAreNotSelectableIsNotEntered)
{
    line_at("/dev/off", 0.0f);
    TC_Open_Segment("/dev/off");
    TC_Set_Selectability("everything=off");
    TC_Close_Segment();
    const TC_Key kept = line_at("/dev/on", 0.02f);
    EXPECT_EQ(keys_of(select_at(0.0f, 0.0f), TYPE_POLYLINE), std::vector<TC_Key>{kept});
}

/* ---- windows ---- */

struct window_case {
    const char *name;
    float x, y;
    bool expect_first, expect_second, expect_display;
};

TEST_F(SelectionWalkTest, OfTwoOverlappingSubwindowsOnlyTheLaterIsSearched)
{
    TC_Open_Segment("/dev/w1");
    TC_Set_Window(-1, 0.5, -1, 1);
    TC_Close_Segment();
    TC_Open_Segment("/dev/w2");
    TC_Set_Window(-0.5, 1, -1, 1);
    TC_Close_Segment();
    // The same display line in both windows' own coordinates.
    const TC_Key first = line_at("/dev/w1", 0.0f, -1.0f, 1.0f);
    const TC_Key second = line_at("/dev/w2", 0.0f, -1.0f, 1.0f);
    const TC_Key display_line = line_at("/dev", 0.01f);
    const window_case cases[] = {
        {"only w1", -0.8f, 0.0f, true, false, false},
        {"both: w2 on top", 0.0f, 0.0f, false, true, false},
        {"only w2", 0.8f, 0.0f, false, true, false},
    };
    for (const window_case &c : cases) {
        const auto lines = keys_of(select_at(c.x, c.y), TYPE_POLYLINE);
        auto has = [&](TC_Key k) { return std::find(lines.begin(), lines.end(), k) != lines.end(); };
        EXPECT_EQ(has(first), c.expect_first) << c.name;
        EXPECT_EQ(has(second), c.expect_second) << c.name;
        EXPECT_EQ(has(display_line), c.expect_display) << c.name;
    }
}

TEST_F(SelectionWalkTest, ASubwindowWhoseVisibilityHidesWindowsIsSkipped)
{
    TC_Open_Segment("/dev/hidden");
    TC_Set_Window(-1, 1, -1, 1);
    TC_Set_Visibility("windows=off");
    TC_Close_Segment();
    line_at("/dev/hidden", 0.0f, -1.0f, 1.0f);
    const TC_Key display_line = line_at("/dev", 0.01f);
    EXPECT_EQ(keys_of(select_at(0.0f, 0.0f), TYPE_POLYLINE), std::vector<TC_Key>{display_line});
}

TEST_F(SelectionWalkTest, ANestedWindowOutsideItsParentsVisiblePartIsNeverEntered)
{
    TC_Open_Segment("/dev/left");
    TC_Set_Window(-1, 0, -1, 1);
    TC_Open_Segment("nested");
    // In the parent's coordinates 1.5 .. 2.5: display x 0.25 .. 0.75,
    // wholly right of the parent.
    TC_Set_Window(1.5, 2.5, -1, 1);
    TC_Close_Segment();
    TC_Close_Segment();
    const TC_Key nested = line_at("/dev/left/nested", 0.0f, -1.0f, 1.0f);
    const auto lines = keys_of(select_at(0.5f, 0.0f), TYPE_POLYLINE);
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), nested) == lines.end());
}

TEST_F(SelectionWalkTest, WindowsOfSubsegmentsAreHitOnce)
{
    TC_Open_Segment("/dev/outer");
    TC_Set_Window(-1, 1, -1, 1);
    TC_Open_Segment("inner");
    TC_Set_Window(-0.5, 0.5, -0.5, 0.5);
    TC_Close_Segment();
    TC_Close_Segment();
    const TC_Key inner = TC_KOpen_Segment("/dev/outer/inner");
    TC_Close_Segment();
    const auto windows = keys_of(select_at(0.0f, 0.0f), TYPE_SEGMENT);
    EXPECT_EQ(std::count(windows.begin(), windows.end(), inner), 1);
    EXPECT_EQ(windows.size(), 1u) << "the covered windows are not searched";
}

/* ---- cycles made with sanity checking off ---- */

TEST_F(SelectionWalkTest, AnIncludeCycleEndsTheWalk)
{
    TC_Define_System_Options("no sanity checking");
    const TC_Key key = line_at("/lib/part", 0.0f);
    const TC_Key part = TC_KOpen_Segment("/lib/part");
    const TC_Key cycle = TC_KInclude_Segment_By_Key(part);
    TC_Close_Segment();
    ASSERT_NE(cycle, -1);
    TC_Open_Segment("/dev/x");
    TC_Include_Segment("/lib/part");
    TC_Close_Segment();
    const auto lines = keys_of(select_at(0.0f, 0.0f), TYPE_POLYLINE);
    EXPECT_EQ(lines, std::vector<TC_Key>{key});
    // The display's release of its drawing state meets the cycle too when
    // the system resets.
}

TEST_F(SelectionWalkTest, AStyleCycleEndsTheWalkAndTheWindowTree)
{
    TC_Define_System_Options("no sanity checking");
    TC_Create_Segment("/lib/s1");
    TC_Create_Segment("/lib/s2");
    TC_Open_Segment("/lib/s1");
    TC_Style_Segment("/lib/s2");
    TC_Close_Segment();
    TC_Open_Segment("/lib/s2");
    TC_Style_Segment("/lib/s1");
    TC_Close_Segment();
    TC_Open_Segment("/dev/w");
    TC_Set_Window(-1, 1, -1, 1);
    TC_Style_Segment("/lib/s1");
    TC_Open_Segment("styled");
    TC_Style_Segment("styled");
    TC_Close_Segment();
    TC_Close_Segment();
    const TC_Key key = line_at("/dev/w/styled", 0.0f);
    EXPECT_EQ(keys_of(select_at(0.0f, 0.0f), TYPE_POLYLINE), std::vector<TC_Key>{key});
}

/* ---- the list cut ---- */

TEST_F(SelectionWalkTest, WithoutARelatedLimitEveryHitIsKept)
{
    TC_Open_Segment("/dev");
    TC_Set_Heuristics("no related selection limit");
    TC_Close_Segment();
    for (int i = 0; i < 10; ++i)
        line_at("/dev/many", 0.001f * static_cast<float>(i));
    EXPECT_EQ(keys_of(select_at(0.0f, 0.0f), TYPE_POLYLINE).size(), 10u);
}

TEST_F(SelectionWalkTest, TheDefaultLimitKeepsSixHits)
{
    for (int i = 0; i < 10; ++i)
        line_at("/dev/many", 0.001f * static_cast<float>(i));
    EXPECT_EQ(select_at(0.0f, 0.0f).size(), 6u);
}

/* ---- a select routine that continues the walk ---- */

int g_segment_calls = 0;
void continue_here(tt_net_rendition *rendition, tt_segment_info *info)
{
    ++g_segment_calls;
    // Code 26: select the segment's subtree through the selection walker.
    im_interface_dispatch(rendition, IM_SELECT_SEGMENT_TREE, info, 0, 0, TC_IM_INTERFACE_VERSION);
}

TEST_F(SelectionWalkTest, ASelectSegmentRoutineThatContinuesFindsThePolylineBelow)
{
    g_segment_calls = 0;
    TC_Define_Callback_Name("continue_here", reinterpret_cast<TC_Callback_Routine>(&continue_here));
    const TC_Key key = line_at("/dev/a/sub", 0.0f);
    TC_Open_Segment("/dev/a");
    TC_Set_Callback("select segment=continue_here");
    TC_Close_Segment();
    EXPECT_EQ(keys_of(select_at(0.0f, 0.0f), TYPE_POLYLINE), std::vector<TC_Key>{key});
    EXPECT_EQ(g_segment_calls, 2) << "once for a, once for sub";
}

void do_nothing(tt_net_rendition *, tt_segment_info *) {}

TEST_F(SelectionWalkTest, ASelectSegmentRoutineThatDoesNothingHidesItsSubtree)
{
    TC_Define_Callback_Name("do_nothing", reinterpret_cast<TC_Callback_Routine>(&do_nothing));
    line_at("/dev/a/sub", 0.0f);
    TC_Open_Segment("/dev/a");
    TC_Set_Callback("select segment=do_nothing");
    TC_Close_Segment();
    EXPECT_TRUE(keys_of(select_at(0.0f, 0.0f), TYPE_POLYLINE).empty());
}

/* ---- visual selection ---- */

int32_t g_query_samples = 0;
int g_queries_begun = 0;
int32_t fake_begin_query(tt_net_rendition *, int32_t)
{
    ++g_queries_begun;
    return 7;
}
void fake_end_query(tt_net_rendition *) {}
int32_t fake_query_result(tt_net_rendition *, int32_t query) { return query == 7 ? g_query_samples : 0; }

/* The capture flag a selection walk ran with. */
int32_t g_capture_flag = -1;
void note_capture_flag(tt_net_rendition *rendition, tt_segment_info *info)
{
    g_capture_flag = rendition->display->selection_context->visual_capture;
    continue_selection_walk(rendition, info);
}

class VisualSelectionTest : public SelectionWalkTest {
protected:
    void SetUp() override
    {
        SelectionWalkTest::SetUp();
        TC_Open_Segment("/dev");
        TC_Set_Heuristics("visual selection");
        TC_Close_Segment();
        key_ = line_at("/dev/a", 0.0f);
        g_queries_begun = 0;
    }
    TC_Key key_ = -1;
};

TEST_F(VisualSelectionTest, TheCaptureBranchCountsThePrimitivesThatReachTheCapture)
{
    EXPECT_EQ(keys_of(select_at(0.0f, 0.0f), TYPE_POLYLINE), std::vector<TC_Key>{key_});
    EXPECT_EQ(g_queries_begun, 0);
    // The tables the selection pushed are all gone again.
    EXPECT_EQ(driver_->display->actions, &driver_->display->own_actions);
}

// The walk that draws the capture defers windows, its own and those of
// its subsegments: what they show reaches the capture only when the
// deferred windows are drawn after it, as an update draws them. A line in
// a window of its own is found through the capture, again and again.
TEST_F(VisualSelectionTest, ALineInASubwindowIsFoundThroughTheCapture)
{
    TC_Delete_Segment("/dev/a");
    TC_Open_Segment("/dev/w");
    TC_Set_Window(-1.0, 0.0, -1.0, 1.0);
    TC_Close_Segment();
    const TC_Key in_window = line_at("/dev/w", 0.0f);
    TC_Update_Display();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(keys_of(select_at(-0.5f, 0.0f, nullptr, false), TYPE_POLYLINE), std::vector<TC_Key>{in_window});
        for (const tt_display_queue &queue : driver_->display->queues)
            EXPECT_EQ(queue.head, nullptr) << "no window is left queued by the capture";
    }
    EXPECT_EQ(driver_->display->actions, &driver_->display->own_actions);
}

TEST_F(VisualSelectionTest, ADisplayThatCountsSamplesIsAskedWithItsOcclusionQueries)
{
    TC_Define_Callback_Name("note_capture_flag", reinterpret_cast<TC_Callback_Routine>(&note_capture_flag));
    TC_Open_Segment("/dev/a");
    TC_Set_Callback("select segment=note_capture_flag");
    TC_Close_Segment();
    // Without queries of its own the display is tested against the capture.
    g_capture_flag = -1;
    EXPECT_EQ(keys_of(select_at(0.0f, 0.0f), TYPE_POLYLINE), std::vector<TC_Key>{key_});
    EXPECT_EQ(g_capture_flag, 0);
    EXPECT_EQ(g_queries_begun, 0);

    tt_driver_actions &own = driver_->display->own_actions;
    own.begin_occlusion_query = &fake_begin_query;
    own.end_occlusion_query = &fake_end_query;
    own.get_occlusion_query_result = &fake_query_result;
    const struct {
        int32_t samples;
        bool hit;
    } cases[] = {{0, false}, {12, true}};
    for (const auto &c : cases) {
        g_query_samples = c.samples;
        g_capture_flag = -1;
        TC_Update_Display();
        rec_->clear();
        const auto lines = keys_of(select_at(0.0f, 0.0f, nullptr, false), TYPE_POLYLINE);
        EXPECT_EQ(!lines.empty(), c.hit) << c.samples << " samples";
        EXPECT_EQ(g_capture_flag, 1) << "the selection set the capture flag itself";
        EXPECT_GT(g_queries_begun, 0);
        // The device is started for its own picture, the window drawn
        // again into it, and finished when the selection is done.
        EXPECT_EQ(rec_->calls("start_update").size(), 1u);
        EXPECT_EQ(rec_->calls("finish_update").size(), 1u);
        EXPECT_EQ(driver_->display->actions, &driver_->display->own_actions);
    }
}

/* ---- the window frame ---- */

int g_frame_measures = 0;
int32_t g_frame_measure_only = 0;
/* A "draw window frame" routine whose frame takes 40 pixels on every side. */
void wide_frame(tt_net_rendition *rendition, const tt_pixel_rectangle *, int32_t *margins, int32_t measure_only)
{
    if (rendition->display->selection_context) {
        ++g_frame_measures;
        g_frame_measure_only = measure_only;
    }
    for (int i = 0; i < 4; ++i)
        margins[i] = 40;
}

int32_t g_item_rectangle[4];
/* A "select 3d polyline" routine that notes the pixel rectangle the item
 * would be tested in. */
void note_rectangle(tt_net_rendition *rendition, tt_object_header *)
{
    std::memcpy(g_item_rectangle, rendition->transform->pixel_rectangle, sizeof g_item_rectangle);
}

TEST_F(SelectionWalkTest, AWindowFrameNarrowsTheRectangleItemsAreTestedIn)
{
    TC_Define_Callback_Name("wide_frame", reinterpret_cast<TC_Callback_Routine>(&wide_frame));
    TC_Define_Callback_Name("note_rectangle", reinterpret_cast<TC_Callback_Routine>(&note_rectangle));
    line_at("/dev/a", 0.0f);
    TC_Open_Segment("/dev/a");
    TC_Set_Callback("select 3d polyline=note_rectangle");
    TC_Close_Segment();
    TC_Open_Segment("/dev");
    TC_Set_Callback("draw window frame=wide_frame");
    TC_Set_Window_Frame("off");
    TC_Close_Segment();

    g_frame_measures = 0;
    select_at(0.0f, 0.0f);
    EXPECT_EQ(g_frame_measures, 0) << "no frame: nothing to measure";
    int32_t whole[4];
    std::memcpy(whole, g_item_rectangle, sizeof whole);
    ASSERT_GT(whole[1] - whole[0], 100);
    ASSERT_GT(whole[3] - whole[2], 100);

    TC_Open_Segment("/dev");
    TC_Set_Window_Frame("on");
    TC_Close_Segment();
    select_at(0.0f, 0.0f);
    EXPECT_EQ(g_frame_measures, 1);
    EXPECT_NE(g_frame_measure_only, 0) << "the selection only measures the frame";
    const int32_t inner[4] = {whole[0] + 40, whole[1] - 40, whole[2] + 40, whole[3] - 40};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(g_item_rectangle[i], inner[i]) << i;
}

TEST_F(SelectionWalkTest, AnItemInTheFramesBandIsNotHit)
{
    TC_Define_Callback_Name("wide_frame", reinterpret_cast<TC_Callback_Routine>(&wide_frame));
    TC_Open_Segment("/dev");
    TC_Set_Callback("draw window frame=wide_frame");
    TC_Set_Driver_Options("selection proximity = 0.05");
    TC_Close_Segment();
    // A short vertical polyline near the right edge of the window.
    TC_Open_Segment("/dev/edge");
    const float points[] = {0.97f, -0.3f, 0.0f, 0.97f, 0.3f, 0.0f};
    const TC_Key key = TC_KInsert_Polyline(2, points);
    TC_Close_Segment();
    const struct {
        const char *frame;
        bool hit;
    } cases[] = {{"off", true}, {"on", false}};
    for (const auto &c : cases) {
        TC_Open_Segment("/dev");
        TC_Set_Window_Frame(c.frame);
        TC_Close_Segment();
        const auto lines = keys_of(select_at(0.97f, 0.0f), TYPE_POLYLINE);
        EXPECT_EQ(lines == std::vector<TC_Key>{key}, c.hit) << "frame " << c.frame;
    }
}

/* ---- a fixed pixel rectangle ---- */

bool g_fix_rectangle = false;
tt_segment *g_window_below = nullptr;
int32_t g_carried_rectangle[4];
/* A "select segment" routine that selects along the path down to the
 * window g_window_below, from the rendition it was given, with that
 * rendition's pixel rectangle marked fixed when g_fix_rectangle is set. */
void select_window_below(tt_net_rendition *rendition, tt_segment_info *)
{
    std::memcpy(g_carried_rectangle, rendition->transform->pixel_rectangle, sizeof g_carried_rectangle);
    tt_net_rendition *r = clone_net_rendition(rendition);
    if (g_fix_rectangle) {
        r = modify_transform_rendition(r);
        r->transform->flags |= TRANSFORM_RECTANGLE_FIXED;
    }
    tt_selection_path *top = nullptr;
    build_selection_path(g_window_below, &top);
    init_selection_path_record(top, r);
    select_along_path(r, top, true);
    free_selection_window_node(top);
    free_net_rendition(r);
}

TEST_F(SelectionWalkTest, AWindowOnThePathKeepsAFixedPixelRectangle)
{
    TC_Define_Callback_Name("note_rectangle", reinterpret_cast<TC_Callback_Routine>(&note_rectangle));
    TC_Define_Callback_Name("select_window_below", reinterpret_cast<TC_Callback_Routine>(&select_window_below));
    TC_Open_Segment("/dev/w");
    TC_Set_Window(-1, 0, -1, 1);
    TC_Set_Window_Frame("off");  // a frame would narrow even a fixed rectangle
    TC_Set_Callback("select 3d polyline=note_rectangle");
    TC_Close_Segment();
    line_at("/dev/w", 0.0f);
    line_at("/dev/a", 0.9f);
    TC_Open_Segment("/dev/a");
    TC_Set_Callback("select segment=select_window_below");
    TC_Close_Segment();
    g_window_below = find_one_segment("/dev/w");
    ASSERT_NE(g_window_below, nullptr);
    for (const bool fixed : {false, true}) {
        g_fix_rectangle = fixed;
        std::memset(g_item_rectangle, 0, sizeof g_item_rectangle);
        select_at(0.5f, 0.0f);
        const int32_t carried_width = g_carried_rectangle[1] - g_carried_rectangle[0];
        const int32_t item_width = g_item_rectangle[1] - g_item_rectangle[0];
        ASSERT_GT(carried_width, 100);
        if (fixed) {
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(g_item_rectangle[i], g_carried_rectangle[i]) << "fixed: " << i;
        } else {
            // The window's own rectangle: the left half.
            EXPECT_LT(g_item_rectangle[1], g_carried_rectangle[1]);
            EXPECT_LT(item_width, carried_width * 6 / 10);
            EXPECT_GT(item_width, carried_width * 4 / 10);
        }
    }
}

/* ---- the visual-selection capture ---- */

int g_capture_draws = 0;
int g_tree_depth = 0;
driver_action_types::draw_segment_tree_action g_standard_tree = nullptr;
/* The display's draw_segment_tree, counting the walks a selection starts
 * (those of the capture), not the walk's own calls for the segments below. */
void counting_tree(tt_net_rendition *rendition, tt_segment *segment)
{
    if (rendition->display->selection_context && g_tree_depth == 0)
        ++g_capture_draws;
    ++g_tree_depth;
    if (g_standard_tree)
        g_standard_tree(rendition, segment);
    --g_tree_depth;
}

TEST_F(VisualSelectionTest, AStaleCaptureIsDrawnAgain)
{
    tt_driver_actions &own = driver_->display->own_actions;
    g_standard_tree = own.draw_segment_tree;
    own.draw_segment_tree = &counting_tree;
    struct step {
        const char *name;
        float x, y;
        bool change_first;   // a change, then an update of the world
        int draws;           // capture drawings the selection makes
    };
    // Each drawing of the capture walks the display's window, which the
    // walk defers, and then draws the deferred window, as an update does.
    constexpr int WALKS_PER_DRAWING = 2;
    const step steps[] = {
        {"the first selection finds no capture", 0.0f, 0.0f, false, 1},
        {"the same point, nothing changed: the capture covers its box", 0.0f, 0.0f, false, 0},
        {"a box the capture does not cover", 0.5f, 0.5f, false, 1},
        {"the first box again: the capture now holds the second", 0.0f, 0.0f, false, 1},
        {"after an update of the world", 0.0f, 0.0f, true, 1},
        {"and once more without one", 0.0f, 0.0f, false, 0},
    };
    bool first = true;
    for (const step &s : steps) {
        if (s.change_first) {
            line_at("/dev/b", 0.7f);
            TC_Update_Display();
        }
        g_capture_draws = 0;
        select_at(s.x, s.y, nullptr, first);
        first = false;
        EXPECT_EQ(g_capture_draws, s.draws * WALKS_PER_DRAWING) << s.name;
    }
    // The capture's drawing leaves the tables as they were.
    EXPECT_EQ(driver_->display->actions, &driver_->display->own_actions);
    own.draw_segment_tree = g_standard_tree;
}

/* ---- volume selection ---- */

TEST_F(SelectionWalkTest, AVolumeSelectionComparesInTheStartSegmentsOwnCoordinates)
{
    // A polyline far outside the camera's view, under a modelling matrix.
    TC_Open_Segment("/dev/a");
    TC_Translate_Object(100, 0, 0);
    TC_Close_Segment();
    const TC_Key key = line_at("/dev/a", 10.0f, 10.0f, 11.0f);
    TC_Open_Segment("/dev/w");
    TC_Set_Window(-1, -0.5, -1, -0.5);
    TC_Close_Segment();
    const TC_Key windowed = line_at("/dev/w", 0.5f, 0.4f, 0.6f);
    tt_segment *a = find_one_segment("/dev/a");
    tt_segment *dev = find_one_segment("/dev");
    tt_segment *w = find_one_segment("/dev/w");
    ASSERT_TRUE(a && dev && w);

    const struct {
        const char *name;
        float box[4];
        tt_segment *start;
        std::vector<TC_Key> expected;
    } cases[] = {
        {"the start segment's own matrix is left out", {9.5f, 11.5f, 9.5f, 10.5f}, a, {key}},
        {"nothing in the box", {0.0f, 1.0f, 0.0f, 1.0f}, a, {}},
        {"below the start the matrices apply", {109.5f, 111.5f, 9.5f, 10.5f}, dev, {key}},
        {"untransformed coordinates miss below the start", {9.5f, 11.5f, 9.5f, 10.5f}, dev, {}},
        {"a window on the path does not limit the box", {0.3f, 0.7f, 0.4f, 0.6f}, w, {windowed}},
        {"no start segment selects nothing", {-1000.0f, 1000.0f, -1000.0f, 1000.0f}, nullptr, {}},
    };
    for (const auto &c : cases) {
        const auto hits = select_volume(c.box[0], c.box[1], c.box[2], c.box[3], c.start);
        EXPECT_EQ(keys_of(hits, TYPE_POLYLINE), c.expected) << c.name;
        EXPECT_TRUE(keys_of(hits, TYPE_SEGMENT).empty()) << c.name << ": windows are not hit";
        EXPECT_EQ(answer_ != 0, !c.expected.empty()) << c.name;
    }
}

TEST_F(SelectionWalkTest, TheDisplayLessAreaEntrySelectsByVolume)
{
    const TC_Key key = line_at("/dev/a", 10.0f, 10.0f, 11.0f);
    EXPECT_EQ(TC_Compute_Selection_By_Area("", "/dev/a", "v", 9.5, 11.5, 9.5, 10.5), 1);
    TC_Key hit = 0;
    TC_Show_Selection_Element(&hit, nullptr, nullptr, nullptr);
    EXPECT_EQ(hit, key);
    EXPECT_EQ(TC_Compute_Selection_By_Area("", "/dev/a", "v", 0, 1, 0, 1), 0);
}

/* ---- the actions a display accepts, prepared for a selection ---- */

/* A selectability set after the last update: the selection's preparation
 * (request 35) finds the actions the tree allows now, so the new action
 * is accepted without an update. */
TEST_F(SelectionWalkTest, AnActionMadeSelectableSinceTheLastUpdateIsAccepted)
{
    const TC_Key key = line_at("/dev/a", 0.0f);
    TC_Update_Display();
    const uint32_t before = driver_->selection_mask;
    EXPECT_EQ(before & 0x1u, 0u) << "nothing is selectable on release yet";
    EXPECT_EQ(TC_Compute_Selection("/dev", "", "^", 0.2, 0.0), 0);

    TC_Open_Segment("/dev/a");
    TC_Set_Selectability("lines=^");
    TC_Close_Segment();
    ASSERT_GT(TC_Compute_Selection("/dev", "", "^", 0.2, 0.0), 0);
    TC_Key item = -1;
    int32_t offsets[3];
    TC_Show_Selection_Element(&item, &offsets[0], &offsets[1], &offsets[2]);
    EXPECT_EQ(item, key);
    EXPECT_NE(driver_->selection_mask & 0x1u, 0u);

    // Taken away again, the action is refused again.
    TC_Open_Segment("/dev/a");
    TC_UnSet_Selectability();
    TC_Close_Segment();
    EXPECT_EQ(TC_Compute_Selection("/dev", "", "^", 0.2, 0.0), 0);
    EXPECT_EQ(driver_->selection_mask, before);
}

/* The selection proximity changed since the last update, with nothing
 * else: no picture is asked for, yet the next pick reaches as far as the
 * new proximity says, and no farther; so does the one after it. */
TEST_F(SelectionWalkTest, AProximityChangedSinceTheLastUpdateReachesTheNextPick)
{
    const TC_Key key = line_at("/dev/a", 0.0f);
    TC_Update_Display();
    auto proximity = [](const char *text) {
        TC_Open_Segment("/dev");
        TC_Set_Driver_Options(text);
        TC_Close_Segment();
    };
    auto hit = [&] {
        if (TC_Compute_Selection("/dev", "", "v", 0.2, 0.03) <= 0)
            return false;
        TC_Key item = -1;
        int32_t offsets[3];
        TC_Show_Selection_Element(&item, &offsets[0], &offsets[1], &offsets[2]);
        return item == key;
    };
    ASSERT_TRUE(hit()) << "0.5 cm reaches a line 0.03 below the pick";
    proximity("selection proximity = 0.01");
    EXPECT_FALSE(hit()) << "0.01 cm reaches no line 0.03 below the pick";
    EXPECT_FALSE(hit()) << "the second pick with 0.01 cm";
    proximity("selection proximity = 0.5");
    EXPECT_TRUE(hit()) << "0.5 cm again";
    proximity("selection proximity = 0.01");
    TC_Update_Display();
    EXPECT_FALSE(hit()) << "0.01 cm after an update";
}

/* ---- the root a display keeps between picks ---- */

/* A change between two picks with no update between them: the second
 * pick sees it, wherever it lies on the path the root is folded from
 * (the display's segment, the root segment, a style source the display's
 * segment names). The line lies across the window at height 0 in
 * "/dev/a"; `moved_to` is the window height it is seen at after the
 * change (none when it can no longer be hit). */
struct kept_root_case {
    const char *name;
    void (*before)();
    void (*change)();
    bool hit_after;
    float moved_to;
};

TEST_F(SelectionWalkTest, APickSeesEveryChangeMadeToWhatItsRootIsFoldedFromSinceTheLastPick)
{
    const kept_root_case cases[] = {
        {"camera", [] {},
         [] {
             TC_Open_Segment("/dev");
             TC_Set_Camera_By_Volume("stretched", -1, 1, -1.8, 0.2);
             TC_Close_Segment();
         },
         true, 0.8f},
        {"modelling matrix", [] {},
         [] {
             TC_Open_Segment("/dev");
             TC_Translate_Object(0.0, 0.8, 0.0);
             TC_Close_Segment();
         },
         true, 0.8f},
        {"selectability", [] {},
         [] {
             TC_Open_Segment("/dev");
             TC_Set_Selectability("lines=off");
             TC_Close_Segment();
         },
         false, 0.0f},
        {"visibility unset", [] {
             TC_Open_Segment("/");
             TC_Set_Visibility("lines=off");
             TC_Close_Segment();
             TC_Open_Segment("/dev");
             TC_Set_Visibility("lines=on, edges=on");
             TC_Close_Segment();
         },
         [] {
             TC_Open_Segment("/dev");
             TC_UnSet_One_Visibility("lines");
             TC_Close_Segment();
         },
         false, 0.0f},
        {"root segment", [] {
             TC_Open_Segment("/dev");
             TC_UnSet_Selectability();
             TC_Close_Segment();
             TC_Open_Segment("/");
             TC_Set_Selectability("lines=v");
             TC_Close_Segment();
         },
         [] {
             TC_Open_Segment("/");
             TC_Set_Selectability("lines=off");
             TC_Close_Segment();
         },
         false, 0.0f},
        {"style source", [] {
             TC_Open_Segment("/style");
             TC_Set_Selectability("lines=v");
             TC_Close_Segment();
             TC_Open_Segment("/dev");
             TC_UnSet_Selectability();
             TC_Style_Segment("/style");
             TC_Close_Segment();
         },
         [] {
             TC_Open_Segment("/style");
             TC_Set_Selectability("lines=off");
             TC_Close_Segment();
         },
         false, 0.0f},
    };
    for (const kept_root_case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const TC_Key key = line_at("/dev/a", 0.0f);
        c.before();
        TC_Update_Display();
        // Two picks: the second one is answered with the root the first kept.
        for (int i = 0; i < 2; ++i) {
            const auto hits = select_at(0.1f, 0.0f, nullptr, false);
            ASSERT_EQ(keys_of(hits, TYPE_POLYLINE), std::vector<TC_Key>{key});
        }
        c.change();
        EXPECT_TRUE(keys_of(select_at(0.1f, 0.0f, nullptr, false), TYPE_POLYLINE).empty());
        if (c.hit_after)
            EXPECT_EQ(keys_of(select_at(0.1f, c.moved_to, nullptr, false), TYPE_POLYLINE), std::vector<TC_Key>{key});
        // An update between them changes nothing of it.
        TC_Update_Display();
        EXPECT_TRUE(keys_of(select_at(0.1f, 0.0f, nullptr, false), TYPE_POLYLINE).empty());
    }
}

/* Picks with nothing changed between them fold the root once and keep it. */
TEST_F(SelectionWalkTest, PicksWithNothingChangedBetweenThemShareOneRoot)
{
    const TC_Key key = line_at("/dev/a", 0.0f);
    TC_Update_Display();
    select_at(0.1f, 0.0f, nullptr, false);
    const tt_net_rendition *kept = driver_->display->selection_root;
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(keys_of(select_at(0.1f, 0.0f, nullptr, false), TYPE_POLYLINE), std::vector<TC_Key>{key});
    EXPECT_EQ(driver_->display->selection_root, kept);
    // A pick that asks for another event kind folds its own root.
    TC_Open_Segment("/dev");
    TC_Set_Selectability("lines=^");
    TC_Close_Segment();
    EXPECT_TRUE(keys_of(select_at(0.1f, 0.0f, nullptr, false), TYPE_POLYLINE).empty());
}

} // namespace
