// The OpenGL driver's draw_segment action: runs of polylines handed to the
// driver's polyline action in one call, tiny dot markers as one GL_POINTS
// block, and the line display lists of segments on a display that keeps
// lists (the own window, kind 1). The list tests wrap the driver's edge
// action, which calls the record's list under the line state, to count
// its calls and read the picture back right after it.
#include "opengl_picture_support.h"

#include <GL/gl.h>

#include <algorithm>
#include <type_traits>
#include <vector>

#include "attributes/attribute_words.h"
#include "database/geometry_records.h"
#include "database/segments.h"
#include "draw/geometry_dispatch.h"
#include "draw/statistics_overlay.h"
#include "gl_call_recorder.h"
#include "opengl/opengl_polyedges.h"
#include "opengl/opengl_polylines.h"
#include "opengl/opengl_prepare.h"
#include "opengl/opengl_segments.h"
#include "runtime/world.h"
#include "update/display_lists.h"

namespace gltest {
namespace {

// Joins a call's name and its first argument with a space, the form in which the tests look a call
// up among the recorded ones: call("glBegin", GL_LINE_STRIP) gives "glBegin 3".
std::string call(const char *name, long long a) { return std::string(name) + " " + std::to_string(a); }

// Calls of the line-state function: opengl_draw_3d_polyline sets the line
// state once per call, so they count its calls.
int g_line_states = 0;
// The driver's real function, saved by start() before the counting one takes its place. It must be
// set before counting_line_state runs, which calls it without a check.
decltype(tt_opengl_state_functions::set_line_state) g_set_line_state = nullptr;
// Passes each call on after counting it, so the lines still get their state and the picture is the
// same as without the hook.
void counting_line_state(tt_opengl_data *gl, tt_net_rendition *r, const tt_line_rendition *line)
{
    ++g_line_states;
    g_set_line_state(gl, r, line);
}

struct polyline_case {
    const char *name;
    std::vector<int32_t> points;  // points of each polyline
};

class OpenGLSegmentsTest : public OpenGLRecordedImageTest {
protected:
    // Opens a display ready for direct calls of the driver's actions, with no update around them.
    // The visibility bits are therefore set by hand on a modified options rendition, which then
    // gets a new serial. The hook goes in last, so line states set while opening and beginning are
    // not counted.
    image_display &start()
    {
        image_display &d = open(128, 128);
        d.begin();
        d.view_whole();
        d.rendition = modify_options_rendition(d.rendition);
        d.rendition->options->visible_and_selectable |= VISIBLE_LINES | VISIBLE_MARKERS;
        d.rendition->options->serial = next_rendition_serial(d.display);
        g_line_states = 0;
        g_set_line_state = d.gl->functions.set_line_state;
        d.gl->functions.set_line_state = counting_line_state;
        return d;
    }
};

/* Polylines built by hand, linked in one list. */
struct polylines {
    std::vector<std::vector<float>> points;
    std::vector<tt_polyline> items;
    int32_t segments = 0;  // sum of n - 1

    // Builds the points first, then the records that refer to them. The items get their final
    // number in one step before any address is taken, because each header links to the next by
    // pointer and a growing vector would move them. A copy of the whole struct would still link
    // into the original.
    explicit polylines(const std::vector<int32_t> &counts)
    {
        for (size_t k = 0; k < counts.size(); ++k) {
            std::vector<float> p;
            // Spreads the polylines over 97 heights from -0.9 to about 0.88; number 97 falls on
            // the height of number 0 again, so a thousand of them stay inside the view.
            const float y = -0.9f + 1.8f * static_cast<float>(k % 97) / 97.0f;
            for (int32_t i = 0; i < counts[k]; ++i) {
                // Dividing by the count, not the count less one, stops the line short of 0.8: two
                // points lie at -0.8 and 0.0, three end at about 0.27.
                p.push_back(-0.8f + 1.6f * static_cast<float>(i) / static_cast<float>(counts[k]));
                p.push_back(y);
                p.push_back(0.0f);
            }
            segments += counts[k] - 1;
            points.push_back(std::move(p));
        }
        items.assign(points.size(), tt_polyline{});
        for (size_t i = 0; i < items.size(); ++i) {
            items[i].geometry.header.type = TYPE_POLYLINE;
            items[i].points = points[i].data();
            items[i].point_count = static_cast<int32_t>(points[i].size() / 3);
            // The last item's link keeps the null of its value-initialised record, which ends the
            // list.
            if (i + 1 < items.size())
                items[i].geometry.header.next = &items[i + 1].geometry.header;
        }
    }
    // Needs at least one polyline, since it takes the address of item 0.
    tt_object_header *first() { return &items[0].geometry.header; }
};

// Draws the same list twice, through the driver's draw_segment and through the standard dispatch.
// Both must give the same strips and statistics and differ only in the number of polyline calls:
// for {2, 4, 3} that is one call against three, with 1 + 3 + 2 = 6 line segments counted each way.
TEST_F(OpenGLSegmentsTest, ARunOfPolylinesIsOnePolylineCallWithTheCountsOfOneByOne)
{
    const polyline_case cases[] = {
        {"three", {2, 4, 3}},
        {"thousand", std::vector<int32_t>(1000, 3)},
    };
    image_display &d = start();
    ASSERT_EQ(d.actions().draw_segment, &opengl_draw_segment);
    for (const polyline_case &c : cases) {
        SCOPED_TRACE(c.name);
        polylines list(c.points);
        const int32_t n = static_cast<int32_t>(c.points.size());

        // The statistic keeps adding up over both draws and both cases, so each check compares
        // with the value read just before its own draw.
        int32_t before = d.display->statistics[STATISTIC_3D_LINES];
        g_line_states = 0;
        glrec::start();
        d.actions().draw_segment(d.rendition, list.first());
        glrec::stop();
        EXPECT_EQ(g_line_states, 1);  // one opengl_draw_3d_polyline call
        EXPECT_EQ(glrec::count(call("glBegin", GL_LINE_STRIP)), n);
        EXPECT_EQ(glrec::count(call("glBegin", GL_POINTS)), n);  // each polyline's last point
        EXPECT_EQ(d.display->statistics[STATISTIC_3D_LINES], before + list.segments);
        // The flag marking a run must be down again once the run is drawn, or a later single
        // polyline would be taken for part of one.
        EXPECT_FALSE(d.gl->segment_run);
        EXPECT_EQ(d.display->current_item, nullptr);

        // The standard dispatch, item by item: a call per polyline, the
        // same strips and counts.
        before = d.display->statistics[STATISTIC_3D_LINES];
        g_line_states = 0;
        glrec::start();
        default_draw_segment(d.rendition, list.first());
        glrec::stop();
        EXPECT_EQ(g_line_states, n);
        EXPECT_EQ(glrec::count(call("glBegin", GL_LINE_STRIP)), n);
        EXPECT_EQ(d.display->statistics[STATISTIC_3D_LINES], before + list.segments);
    }
    d.finish();
    d.save_png("opengl_segment_polylines");
    EXPECT_GT(d.count_of(kRed), 1000);
}

TEST_F(OpenGLSegmentsTest, HiddenLinesAndADeletedPolylineAreNotDrawn)
{
    image_display &d = start();
    polylines list({2, 3, 4});
    // Marks the middle record deleted but leaves it linked, so the run has to step over it and go
    // on to the third: two strips instead of three.
    list.items[1].geometry.header.flags |= OBJECT_DELETED;
    glrec::start();
    d.actions().draw_segment(d.rendition, list.first());
    glrec::stop();
    EXPECT_EQ(glrec::count(call("glBegin", GL_LINE_STRIP)), 2);

    // Hiding lines takes a modified rendition and a new serial again, as in start(), so the change
    // is not mistaken for the options already drawn with.
    d.rendition = modify_options_rendition(d.rendition);
    d.rendition->options->visible_and_selectable &= ~VISIBLE_LINES;
    d.rendition->options->serial = next_rendition_serial(d.display);
    glrec::start();
    d.actions().draw_segment(d.rendition, list.first());
    glrec::stop();
    // Counts glBegin of whatever mode, so neither a strip nor an end point may be drawn.
    EXPECT_EQ(glrec::count("glBegin"), 0);
    d.finish();
}

// Calls the polyline action directly with the two flags raised by hand, in place of a real list
// compilation. Line state and statistics must stay untouched, since a list holds just the geometry
// and is called later under the line state of the edge action.
TEST_F(OpenGLSegmentsTest, WhileAListIsCompiledAPolylineRunRecordsItsVerticesAlone)
{
    image_display &d = start();
    polylines list({2, 4, 3});
    const int32_t before = d.display->statistics[STATISTIC_3D_LINES];
    d.gl->compiling_line_list = 1;
    d.gl->segment_run = 1;
    glrec::start();
    opengl_draw_3d_polyline(d.rendition, list.first());
    glrec::stop();
    // Both flags go down before finish(), so that nothing drawn later is treated as part of a
    // list.
    d.gl->segment_run = 0;
    d.gl->compiling_line_list = 0;
    EXPECT_EQ(g_line_states, 0);
    EXPECT_EQ(d.display->statistics[STATISTIC_3D_LINES], before);
    EXPECT_EQ(glrec::count(call("glBegin", GL_LINE_STRIP)), 3);
    for (const std::string &c : glrec::calls())
        EXPECT_TRUE(c.rfind("glBegin", 0) == 0 || c.rfind("glEnd", 0) == 0 || c.rfind("glVertex3fv", 0) == 0) << c;
    EXPECT_EQ(glrec::count("glVertex3fv"), 9 + 3);  // the points, then each last point again
    d.finish();
}

// ---- markers, drawn by whole updates of an image target ----

int g_polymarkers = 0;
int32_t g_polymarker_count = 0;
decltype(tt_driver_actions::draw_3d_polymarker) g_draw_3d_polymarker = nullptr;
// Keeps the vertex count of the latest call, which shows whether the markers came together in one
// record, and then lets the real action draw them.
void counting_polymarker(tt_net_rendition *r, tt_polymarker *set)
{
    ++g_polymarkers;
    g_polymarker_count = set->vertex_count;
    g_draw_3d_polymarker(r, set);
}

TEST_F(OpenGLSegmentsTest, SmallDotMarkersAreOnePointsBlockAndLargerOnesGoToTheMarkerActions)
{
    image_display &d = open(64, 64);
    // The hook sits in the display's own actions, because here TC_Update_Display picks the action
    // and the test does not call it itself.
    g_draw_3d_polymarker = d.display->own_actions.draw_3d_polymarker;
    d.display->own_actions.draw_3d_polymarker = counting_polymarker;
    TC_Open_Segment(d.segment.c_str());
    TC_Set_Camera_By_Volume("stretched", -1.0, 1.0, -1.0, 1.0);
    TC_Set_Window_Frame("off");
    TC_Set_Visibility("markers=on, lines=off, faces=off, edges=off");
    TC_Set_Color("markers=red");
    TC_Set_Marker_Symbol(".");
    TC_Open_Segment("dots");
    const float xs[] = {-0.5f, -0.25f, 0.0f, 0.25f, 0.5f};
    for (float x : xs)
        TC_Insert_Marker(x, 0.5, 0.0);
    TC_Close_Segment();
    TC_Close_Segment();

    struct size_case {
        double size;
        bool points;
    };
    // The two sizes fall on either side of the switch: at 0.3 the five dots are one GL_POINTS
    // block and the marker action is not called; at 0.6 it is called once with all five vertices.
    for (const size_case c : {size_case{0.3, true}, size_case{0.6, false}}) {
        SCOPED_TRACE(c.size);
        TC_Open_Segment(d.segment.c_str());
        TC_Set_Marker_Size(c.size);
        TC_Close_Segment();
        g_polymarkers = 0;
        glrec::start();
        TC_Update_Display();
        glrec::stop();
        if (c.points) {
            EXPECT_EQ(g_polymarkers, 0);
            EXPECT_EQ(glrec::count(call("glBegin", GL_POINTS)), 1);
            EXPECT_EQ(d.display->statistics[STATISTIC_3D_DOTS], 5);
            d.save_png("opengl_segment_dot_markers");
            EXPECT_EQ(d.count_of(kRed), 5);  // one pixel per marker
        } else {
            EXPECT_EQ(g_polymarkers, 1);
            EXPECT_EQ(g_polymarker_count, 5);
        }
    }
}

// ---- line display lists on the own window ----

int g_list_calls = 0;
int g_red_pixels = 0;
/* The driver's own edge action, with the picture read back after it:
 * a ready list is called under the line state of the edge part. */
void call_ready_list(tt_net_rendition *r, tt_polyedge *set)
{
    // Counted before the checks below, so the number covers every entry into the edge action,
    // including one for a record without a ready list, which then draws nothing.
    ++g_list_calls;
    if (!opengl_data(r) || !(set->data_flags & RECORD_DATA_READY_LIST) || !set->ready_list)
        return;
    draw_opengl_polyedge(r, set);
    rgb_picture picture;
    // Set back for each call, so the number describes the picture after the latest list alone and
    // is 0 when the picture cannot be read.
    g_red_pixels = 0;
    if (read_whole_picture(r, picture))
        for (size_t i = 0; i < picture.rgb.size(); i += 3)
            g_red_pixels += picture.rgb[i] > 200 && picture.rgb[i + 1] < 60 && picture.rgb[i + 2] < 60 ? 1 : 0;
}

class OpenGLLineListsTest : public OpenGLHeadlessTest {
protected:
    // The counters are globals that outlive a test, so each test starts them from zero.
    void SetUp() override
    {
        OpenGLHeadlessTest::SetUp();
        g_list_calls = 0;
        g_red_pixels = 0;
    }
    void TearDown() override
    {
        // Ends a recording that a test may have left running before the base class takes the
        // display down.
        glrec::stop();
        OpenGLHeadlessTest::TearDown();
    }

    /* The own window with lists on, red lines and a -1..1 camera,
     * started, the test edge action in place. */
    void open()
    {
        TC_Open_Segment(kPath);
        TC_Set_Driver_Options("no border, no update interrupts");
        TC_Set_Color("window=white, lines=red");
        TC_Set_Visibility("lines=on, faces=off, edges=off, markers=off");
        TC_Set_Rendering_Options("display lists");
        TC_Set_Window_Frame("off");
        TC_Set_Camera_By_Volume("stretched", -1.0, 1.0, -1.0, 1.0);
        TC_Close_Segment();
        ASSERT_NO_FATAL_FAILURE(start_own_window_with_lists(kPath, display_, gl_));
        // call_ready_list calls draw_opengl_polyedge by name and not through a saved pointer, so
        // this must be the action it replaces.
        ASSERT_EQ(display_->own_actions.draw_3d_polyedge, &draw_opengl_polyedge);
        display_->own_actions.draw_3d_polyedge = call_ready_list;
    }

    /* A subsegment with three polylines of 2, 4 and 3 points (and a
     * degree-3 curve with `curve`). */
    static tt_segment *lines(const char *name, bool curve)
    {
        // Opens and closes its own segments, so the caller needs none open. The record is found by
        // key after closing. Its three polylines hold 2 + 4 + 3 = 9 points, the number behind the
        // memory sums in the tests.
        TC_Open_Segment(kPath);
        const TC_Key key = TC_KOpen_Segment(name);
        const float a[] = {-0.8f, 0.5f, 0, 0.8f, 0.5f, 0};
        const float b[] = {-0.8f, 0, 0, -0.3f, 0, 0, 0.3f, 0, 0, 0.8f, 0, 0};
        const float c[] = {-0.8f, -0.5f, 0, 0, -0.5f, 0, 0.8f, -0.5f, 0};
        TC_Insert_Polyline(2, a);
        TC_Insert_Polyline(4, b);
        TC_Insert_Polyline(3, c);
        if (curve) {
            const float control[] = {-0.8f, -0.8f, 0, -0.3f, -0.6f, 0, 0.3f, -0.6f, 0, 0.8f, -0.8f, 0};
            TC_Insert_NURBS_Curve(3, 4, control, nullptr, nullptr, 0.0, 1.0);
        }
        TC_Close_Segment();
        TC_Close_Segment();
        return reinterpret_cast<tt_segment *>(find_object_by_key_of_type(key, TYPE_SEGMENT, TYPE_SEGMENT));
    }

    /* The segment's list for the display, or null. */
    tt_opengl_line_list *list_of(tt_segment *segment) const
    {
        // Walks the segment's chain for the entry whose driver key is this display's, skipping
        // entries without a handle. The handle is a cache entry that leads to the line list. A
        // result that is not null does not prove a compiled list: over the memory limit there is a
        // record too.
        for (tt_object_header *o = static_cast<tt_object_header *>(segment->display_lists); o; o = o->next) {
            auto *entry = reinterpret_cast<tt_display_list *>(o);
            if (o->type != TYPE_DISPLAY_LIST || entry->driver_key != display_->driver->header.internal_key ||
                !entry->handle)
                continue;
            auto *cache = static_cast<tt_opengl_cache_entry *>(entry->handle);
            return reinterpret_cast<tt_opengl_line_list *>(cache->shared);
        }
        return nullptr;
    }

    // Asks for everything to be redrawn, so the update draws even when no segment has changed
    // since the last one.
    static void redraw()
    {
        TC_Control_Update(kPath, "redraw everything");
        TC_Update_Display();
    }

    static constexpr const char *kPath = "?driver/opengl/lists";
    tt_display *display_ = nullptr;
    tt_opengl_data *gl_ = nullptr;
};

/* Vertices issued by the GL calls of the lines. */
int vertex_calls() { return glrec::count("glVertex3fv") + glrec::count("glDrawArrays") + glrec::count("glDrawElements"); }

TEST_F(OpenGLLineListsTest, TheFirstUpdateCompilesOneListAndTheSecondCallsItWithoutAVertex)
{
    open();
    tt_segment *segment = lines("lines", false);
    ASSERT_NE(segment, nullptr);
    tt_world *world = _TOLVAR;
    // Taken before the first update, so the later sums measure just what this segment's list adds.
    const int64_t memory = world->display_list_memory;

    glrec::start();
    TC_Update_Display();
    glrec::stop();
    EXPECT_EQ(glrec::count("glNewList"), 1);
    EXPECT_EQ(glrec::count("glEndList"), 1);
    // The list is called in the same update that compiles it, so the first picture already comes
    // from the list.
    EXPECT_EQ(glrec::count("glCallList"), 1);
    EXPECT_EQ(g_list_calls, 1);
    tt_opengl_line_list *list = list_of(segment);
    ASSERT_NE(list, nullptr);
    EXPECT_NE(list->shared.list, 0u);
    EXPECT_EQ(list->edges.ready_list, list->shared.list);
    EXPECT_EQ(list->edges.data_flags, 0x28800u);
    // Three items and nine points, 12 bytes each.
    EXPECT_EQ(world->display_list_memory, memory + (3 + 9) * 12);
    EXPECT_GT(g_red_pixels, 100);  // the three lines from the list
    const int first_red = g_red_pixels;
    const GLuint id = list->shared.list;

    glrec::start();
    redraw();
    glrec::stop();
    EXPECT_EQ(glrec::count("glNewList"), 0);
    // Looks for the same list name as in the first update: the stored list is called again, not a
    // new one.
    EXPECT_EQ(glrec::count(call("glCallList", id)), 1);
    EXPECT_EQ(vertex_calls(), 0);
    EXPECT_EQ(g_list_calls, 2);
    EXPECT_EQ(g_red_pixels, first_red);
    EXPECT_EQ(world->display_list_memory, memory + (3 + 9) * 12);

    // A new polyline makes the list stale: it is compiled again with it.
    TC_Open_Segment(kPath);
    TC_Open_Segment("lines");
    const float d[] = {-0.8f, 0.8f, 0, 0.8f, 0.8f, 0};
    TC_Insert_Polyline(2, d);
    TC_Close_Segment();
    TC_Close_Segment();
    glrec::start();
    TC_Update_Display();
    glrec::stop();
    EXPECT_EQ(glrec::count("glNewList"), 1);
    // The total is 15 * 12 = 180 bytes above the start, not 144 + 180: the stale list's share is
    // given back when the new one is counted.
    EXPECT_EQ(world->display_list_memory, memory + (4 + 11) * 12);
    EXPECT_GT(g_red_pixels, first_red);
}

TEST_F(OpenGLLineListsTest, ChangingTheCurveBudgetRecompilesOnlyListsHoldingCurves)
{
    open();
    tt_segment *plain = lines("lines", false);
    tt_segment *curved = lines("curves", true);
    TC_Update_Display();
    tt_opengl_line_list *plain_list = list_of(plain);
    tt_opengl_line_list *curved_list = list_of(curved);
    ASSERT_NE(plain_list, nullptr);
    ASSERT_NE(curved_list, nullptr);
    const GLuint plain_id = plain_list->shared.list;
    EXPECT_EQ(curved_list->budget, 512);

    TC_Open_Segment(kPath);
    // Set on the window's segment, so both subsegments inherit the new budget; only the one with a
    // curve depends on it.
    TC_Set_Rendering_Options("nurbs curve=(budget=100)");
    TC_Close_Segment();
    glrec::start();
    TC_Update_Display();
    glrec::stop();
    // One list is compiled but two are called: the plain segment keeps its record and its list
    // name.
    EXPECT_EQ(glrec::count("glNewList"), 1);
    EXPECT_EQ(glrec::count("glCallList"), 2);
    EXPECT_EQ(list_of(plain), plain_list);
    EXPECT_EQ(plain_list->shared.list, plain_id);
    // Looked up again instead of using curved_list, as the recompilation may have left another
    // record in its place.
    ASSERT_NE(list_of(curved), nullptr);
    EXPECT_EQ(list_of(curved)->budget, 100);

    // The same budget again: nothing is compiled.
    glrec::start();
    redraw();
    glrec::stop();
    EXPECT_EQ(glrec::count("glNewList"), 0);
    EXPECT_EQ(glrec::count("glCallList"), 2);
}

TEST_F(OpenGLLineListsTest, ListsCompiledWithOrWithoutVertexArraysHoldTheSameLines)
{
    int red[2] = {0, 0};
    for (int arrays = 0; arrays < 2; ++arrays) {
        SCOPED_TRACE(arrays);
        // Each pass starts from a fresh system, so the second one compiles its list anew and does
        // not find the first one's.
        TC_Reset_System();
        open();
        // Has to be set between open(), which provides gl_, and the first update, which compiles
        // the list.
        gl_->vertex_arrays_allowed = arrays;
        lines("lines", false);
        glrec::start();
        TC_Update_Display();
        glrec::stop();
        // Only calls between these two positions belong to the list, so strips drawn outside it do
        // not enter the counts.
        const int begin = glrec::find("glNewList"), end = glrec::find("glEndList");
        ASSERT_GE(begin, 0);
        ASSERT_GT(end, begin);
        int strips = 0, arrays_drawn = 0;
        for (int i = begin; i < end; ++i) {
            const std::string &c = glrec::calls()[static_cast<size_t>(i)];
            strips += c == call("glBegin", GL_LINE_STRIP) ? 1 : 0;
            // Compares the start of the text alone, because a recorded glDrawArrays has more
            // arguments after the mode.
            arrays_drawn += c.rfind(call("glDrawArrays", GL_LINE_STRIP), 0) == 0 ? 1 : 0;
        }
        EXPECT_EQ(arrays ? arrays_drawn : strips, 3);
        EXPECT_EQ(arrays ? strips : arrays_drawn, 0);
        // With arrays, the end points of all three polylines go out in one indexed GL_POINTS call.
        EXPECT_EQ(glrec::count(call("glDrawElements", GL_POINTS)), arrays ? 1 : 0);
        red[arrays] = g_red_pixels;
    }
    EXPECT_GT(red[0], 100);
    EXPECT_EQ(red[0], red[1]);
}

TEST_F(OpenGLLineListsTest, WithTheStandardEdgeActionNoListIsCompiledAndTheLinesAreDrawn)
{
    open();
    // Replaces the test action that open() installed. Without an edge action that calls lists, the
    // update must draw the three strips directly and attach no list record to the segment.
    display_->own_actions.draw_3d_polyedge = standard_driver_actions().draw_3d_polyedge;
    tt_segment *segment = lines("lines", false);
    const int64_t memory = _TOLVAR->display_list_memory;
    glrec::start();
    TC_Update_Display();
    glrec::stop();
    EXPECT_EQ(glrec::count("glNewList"), 0);
    EXPECT_EQ(glrec::count(call("glBegin", GL_LINE_STRIP)), 3);
    EXPECT_EQ(list_of(segment), nullptr);
    EXPECT_EQ(_TOLVAR->display_list_memory, memory);
}

TEST_F(OpenGLLineListsTest, DeletingAPolylineCompilesTheListAgainWithoutIt)
{
    open();
    tt_segment *segment = lines("lines", false);
    const int64_t memory = _TOLVAR->display_list_memory;
    TC_Update_Display();
    EXPECT_EQ(_TOLVAR->display_list_memory, memory + (3 + 9) * 12);
    // The table of first items starts at TYPE_CUTTING_PLANE, so a type's slot is its number less
    // that one.
    tt_object_header *first = segment->first_of_type[TYPE_POLYLINE - TYPE_CUTTING_PLANE];
    ASSERT_NE(first, nullptr);
    // Read before the deletion, while the record is still there, and without assuming which
    // polyline comes first. If it is the one with 3 points, 2 items and 6 points remain: 8 * 12 =
    // 96 bytes.
    const int32_t gone = reinterpret_cast<tt_polyline *>(first)->point_count;
    TC_Delete_By_Key(first->key);
    glrec::start();
    TC_Update_Display();
    glrec::stop();
    EXPECT_EQ(glrec::count("glNewList"), 1);
    EXPECT_EQ(glrec::count("glCallList"), 1);
    // Two polylines are left.
    EXPECT_EQ(_TOLVAR->display_list_memory, memory + (2 + 9 - gone) * 12);
}

TEST_F(OpenGLLineListsTest, ATotalPastFourGigabytesStillStopsFurtherListsAtTheLimit)
{
    static_assert(std::is_same_v<decltype(tt_world::display_list_memory), int64_t>, "64-bit list total");
    static_assert(std::is_same_v<decltype(tt_world::texture_memory), int64_t>, "64-bit texture total");
    open();
    tt_segment *segment = lines("lines", false);
    tt_world *world = _TOLVAR;
    // A 32-bit total would have wrapped to 100 here, far below the limit.
    const int64_t past = (int64_t{1} << 32) + 100;
    // The total is simply set past the limit, with no need to fill that much memory with lists.
    world->display_list_memory = past;
    // Runs a first update and a forced redraw, since the refusal must hold again when the segment
    // already has its record.
    for (int update = 0; update < 2; ++update) {
        SCOPED_TRACE(update);
        glrec::start();
        if (update == 0)
            TC_Update_Display();
        else
            redraw();
        glrec::stop();
        EXPECT_EQ(glrec::count("glNewList"), 0);
        EXPECT_EQ(g_list_calls, 0);
        EXPECT_EQ(glrec::count(call("glBegin", GL_LINE_STRIP)), 3);  // drawn directly
        EXPECT_EQ(world->display_list_memory, past);
    }
    tt_opengl_line_list *list = list_of(segment);
    // The record exists although no list was compiled; its flags differ from the 0x28800 of a
    // compiled one by the bit 0x40000.
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->edges.data_flags, 0x68800u);
    // Takes the made-up total away again, so that it does not outlast the test.
    world->display_list_memory = 0;
}

} // namespace
} // namespace gltest
