// The standard geometry dispatch on the recording driver: markers gathered
// into batches of 1024 with a single left over, kinds that are never drawn,
// empty texts, hidden kinds skipped through the segment's per-kind table,
// callbacks consulted before the actions, and the batch's rendition.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "../recording_driver.h"
#include "attributes/attribute_words.h"
#include "attributes/visibility.h"
#include "database/geometry_records.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "draw/geometry_dispatch.h"
#include "geometry/draw_sets.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

// A list of geometry items goes through draw_segment_geometry with a recording driver in place of
// a real one, and the driver actions reached are compared with what the item kinds, the visibility
// mask and the bound callbacks let through. Marker batches are copied by an interceptor while the
// action runs, and callback routines report items through a global pointer to the fixture's list.
// The dispatch helper clears the recorder before a run but leaves the batch and callback lists
// alone, so a test that dispatches repeatedly must clear or account for those itself.
constexpr int32_t CALLBACK_DRAW_DC_MARKER = 1;
constexpr int32_t CALLBACK_DRAW_3D_MARKER = 20;
constexpr int32_t CALLBACK_DRAW_3D_POLYGON = 22;
constexpr int32_t CALLBACK_DRAW_3D_GEOMETRY = 27;

// A plain function pointer cannot carry the fixture, so the routine reaches the running test's
// list through this global. It is set in SetUp and null again after TearDown, and item_callback
// dereferences it unchecked, so the routine may run only in between.
std::vector<tt_object_header *> *g_called_items = nullptr;
void item_callback(tt_net_rendition *, tt_object_header *item) { g_called_items->push_back(item); }

/* What a batch drawn through draw_3d_polymarker held. */
struct batch_seen {
    int32_t count;
    float first[3];
    float last[3];
    uint32_t flags;
    // Compares the two parts of the rendition by address: true when the action was given a
    // rendition whose vertex part is the very same object as its marker part.
    bool vertex_is_marker;
};

class GeometryDispatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        recorder_ = std::make_unique<recording_driver>();
        tt_driver *driver = recorder_->set_on("/screen");
        ASSERT_NE(driver, nullptr);
        display_ = driver->display;
        // The modify call returns the rendition to go on with, so its result is kept before the
        // options are written.
        rendition_ = modify_options_rendition(new_display_rendition(display_));
        // Starting with everything visible means that a kind missing from the record was left out
        // by the dispatch itself, unless the test has narrowed the mask.
        rendition_->options->visible_and_selectable = VISIBLE_EVERYTHING;
        recorder_->intercept(&tt_driver_actions::draw_3d_polymarker,
                             std::function<void(tt_net_rendition *, tt_polymarker *)>(
                                 [this](tt_net_rendition *r, tt_polymarker *set) {
                                     batch_seen seen{set->vertex_count, {}, {}, set->batch_flags,
                                                     r->vertex == r->marker};
                                     for (int k = 0; k < 3; ++k) {
                                         seen.first[k] = set->positions[k];
                                         // Positions are packed as x, y, z, so the last of n
                                         // points starts at 3 * (n - 1): at float 3069 for a batch
                                         // of 1024. A count of zero would read before the array.
                                         seen.last[k] = set->positions[3 * (set->vertex_count - 1) + k];
                                     }
                                     batches_.push_back(seen);
                                 }));
        g_called_items = &called_;
    }

    void TearDown() override
    {
        g_called_items = nullptr;
        // The rendition was made from the driver's display, so it is freed before the recorder and
        // the system reset.
        free_net_rendition(rendition_);
        recorder_.reset();
        TC_Reset_System();
    }

    static tt_segment *scene(const char *path) { return find_one_segment(path); }

    void dispatch(tt_object_header *first)
    {
        recorder_->clear();
        // Zero means the whole list was walked. A run that is meant to stop early cannot use this
        // helper and has to call draw_segment_geometry directly.
        EXPECT_EQ(draw_segment_geometry(rendition_, first), 0);
        // Whatever was drawn, the display must not be left pointing at an item once the dispatch
        // has returned.
        EXPECT_EQ(display_->current_item, nullptr);
    }

    // Bindings stay in the rendition from one dispatch to the next, so a test that changes
    // callback points has to undo the earlier ones by binding nullptr.
    void bind(int32_t point, void (*routine)(tt_net_rendition *, tt_object_header *))
    {
        rendition_ = modify_callback_rendition(rendition_);
        rendition_->callbacks->routines[point] = reinterpret_cast<void (*)()>(routine);
    }

    std::unique_ptr<recording_driver> recorder_;
    tt_display *display_ = nullptr;
    tt_net_rendition *rendition_ = nullptr;
    std::vector<batch_seen> batches_;
    std::vector<tt_object_header *> called_;
};

TEST_F(GeometryDispatchTest, MarkersWithoutCallbacksGoOutInBatchesOf1024AndASingleLeftOver)
{
    TC_Open_Segment("/scene");
    // 1025 is one more than a full batch, the smallest count that leaves a single marker over.
    for (int i = 0; i < 1025; ++i)
        TC_Insert_Marker(i, 2 * i, 3);
    TC_Close_Segment();
    tt_segment *s = scene("/scene");
    dispatch(s->geometry);

    // The expected order is read from the segment's own list, so the checks hold whichever end of
    // the list insertion adds to.
    std::vector<const tt_marker *> in_order;
    for (tt_object_header *item = s->geometry; item; item = item->next)
        in_order.push_back(reinterpret_cast<const tt_marker *>(item));
    ASSERT_EQ(in_order.size(), 1025u);

    ASSERT_EQ(batches_.size(), 1u);
    EXPECT_EQ(batches_[0].count, 1024);
    EXPECT_FLOAT_EQ(batches_[0].first[0], in_order[0]->position[0]);
    // Item 1023 is the last one in the full batch; item 1024 is left over and is checked below as
    // the argument of draw_3d_marker.
    EXPECT_FLOAT_EQ(batches_[0].last[1], in_order[1023]->position[1]);
    EXPECT_EQ(batches_[0].flags, POLYMARKER_LOOSE_POSITIONS);
    EXPECT_TRUE(batches_[0].vertex_is_marker);
    const std::vector<recorded_call> singles = recorder_->calls("draw_3d_marker");
    ASSERT_EQ(singles.size(), 1u);
    EXPECT_EQ(singles[0].i(0), reinterpret_cast<intptr_t>(in_order[1024]));
    EXPECT_EQ(recorder_->call_names(), (std::vector<std::string>{"draw_3d_polymarker", "draw_3d_marker"}));
}

TEST_F(GeometryDispatchTest, TwoMarkersAreOneBatchOfTwoAndOneIsASingleMarker)
{
    TC_Open_Segment("/two");
    TC_Insert_Marker(1, 2, 3);
    TC_Insert_Marker(4, 5, 6);
    TC_Close_Segment();
    TC_Open_Segment("/one");
    TC_Insert_Marker(7, 8, 9);
    TC_Close_Segment();

    dispatch(scene("/two")->geometry);
    ASSERT_EQ(batches_.size(), 1u);
    EXPECT_EQ(batches_[0].count, 2);
    EXPECT_EQ(recorder_->call_names(), (std::vector<std::string>{"draw_3d_polymarker"}));

    dispatch(scene("/one")->geometry);
    EXPECT_EQ(recorder_->call_names(), (std::vector<std::string>{"draw_3d_marker"}));
}

TEST_F(GeometryDispatchTest, CuttingPlanesNurbsSurfacesAndMissingGeometryReachNoAction)
{
    // A hand-made list without an owner: the dispatch steps over each kind
    // item by item.
    tt_object_header cutting{}, surface{}, missing{};
    // The headers are value-initialised, so their next pointers start out null and the last item
    // linked below ends the list.
    tt_polygon polygon{};
    cutting.type = TYPE_CUTTING_PLANE;
    surface.type = TYPE_NURBS_SURFACE;
    polygon.line.geometry.header.type = TYPE_POLYGON;
    missing.type = TYPE_MISSING_GEOMETRY;
    cutting.next = &surface;
    surface.next = &polygon.line.geometry.header;
    polygon.line.geometry.header.next = &missing;
    // The polygon sits between kinds that are not drawn, which shows that the walk carries on past
    // them and does not stop at the first.
    dispatch(&cutting);
    const std::vector<recorded_call> drawn = recorder_->calls();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].slot, "draw_3d_polygon");
    EXPECT_EQ(drawn[0].i(0), reinterpret_cast<intptr_t>(&polygon));

    // Starting at the last item gives a list of one undrawn kind.
    dispatch(&missing);
    EXPECT_TRUE(recorder_->calls().empty());

    TC_Open_Segment("/cut");
    TC_Insert_Cutting_Plane(0, 0, 1, 0);
    TC_Close_Segment();
    // This time the cutting plane belongs to a segment, unlike the hand-linked list above, and
    // still reaches no action.
    dispatch(scene("/cut")->geometry);
    EXPECT_TRUE(recorder_->calls().empty());
}

TEST_F(GeometryDispatchTest, AnEmptyTextIsNotDrawn)
{
    TC_Open_Segment("/text");
    TC_Insert_Text(0, 0, 0, "");
    TC_Insert_Text(1, 1, 0, "shown");
    TC_Close_Segment();
    dispatch(scene("/text")->geometry);
    const std::vector<recorded_call> drawn = recorder_->calls("draw_3d_text");
    ASSERT_EQ(drawn.size(), 1u);
    // The length tells which text was drawn: "shown" has 5 characters, the other has 0.
    EXPECT_EQ(reinterpret_cast<const tt_text *>(drawn[0].i(0))->character_count, 5);
}

TEST_F(GeometryDispatchTest, HiddenKindsAreSkippedAndAListOfHiddenKindsDrawsNothing)
{
    const float square[] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    TC_Open_Segment("/mixed");
    TC_Insert_Polygon(3, square);
    TC_Insert_Polygon(3, square);
    TC_Insert_Polyline(3, square);
    TC_Insert_Marker(0, 0, 0);
    TC_Insert_Marker(1, 1, 1);
    TC_Close_Segment();

    rendition_->options->visible_and_selectable = VISIBLE_MARKERS;
    dispatch(scene("/mixed")->geometry);
    // Both markers go out in one call, and the polygons and the polyline before them leave no
    // trace.
    EXPECT_EQ(recorder_->call_names(), (std::vector<std::string>{"draw_3d_polymarker"}));

    rendition_->options->visible_and_selectable = VISIBLE_LINES;
    dispatch(scene("/mixed")->geometry);
    EXPECT_EQ(recorder_->call_names(), (std::vector<std::string>{"draw_3d_polyline"}));

    // No text was inserted, so every kind in the segment is hidden and the run must still finish
    // with 0.
    rendition_->options->visible_and_selectable = VISIBLE_TEXT;
    dispatch(scene("/mixed")->geometry);
    EXPECT_TRUE(recorder_->calls().empty());

    rendition_->options->visible_and_selectable = VISIBLE_EVERYTHING;
    dispatch(scene("/mixed")->geometry);
    // Polygons get one call apiece while the two markers share one, so five items make four calls.
    EXPECT_EQ(recorder_->call_names(),
              (std::vector<std::string>{"draw_3d_polygon", "draw_3d_polygon", "draw_3d_polyline",
                                        "draw_3d_polymarker"}));
}

TEST_F(GeometryDispatchTest, CallbacksAreConsultedBeforeTheActions)
{
    const float square[] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    TC_Open_Segment("/called");
    TC_Insert_Polygon(3, square);
    TC_Insert_Polyline(3, square);
    TC_Insert_Marker(0, 0, 0);
    TC_Insert_Marker(1, 1, 1);
    TC_Close_Segment();
    tt_object_header *first = scene("/called")->geometry;

    // The kind's own point: only polygons go to the routine.
    bind(CALLBACK_DRAW_3D_POLYGON, item_callback);
    dispatch(first);
    ASSERT_EQ(called_.size(), 1u);
    EXPECT_EQ(called_[0]->type, TYPE_POLYGON);
    EXPECT_EQ(recorder_->call_names(), (std::vector<std::string>{"draw_3d_polyline", "draw_3d_polymarker"}));

    // The catch-all takes every kind, markers one by one.
    called_.clear();
    bind(CALLBACK_DRAW_3D_GEOMETRY, item_callback);
    dispatch(first);
    // The polygon's own routine is still bound at this point, yet the count is 4: one polygon, one
    // polyline and two markers, so no item is reported twice.
    EXPECT_EQ(called_.size(), 4u);
    EXPECT_TRUE(recorder_->calls().empty());

    // A 3D marker routine sees each marker; a device marker routine makes
    // the markers go singly through the standard marker action, not a batch.
    called_.clear();
    // Both earlier routines are unbound first; otherwise the catch-all would go on taking the
    // markers and hide what the marker point does.
    bind(CALLBACK_DRAW_3D_GEOMETRY, nullptr);
    bind(CALLBACK_DRAW_3D_POLYGON, nullptr);
    bind(CALLBACK_DRAW_3D_MARKER, item_callback);
    dispatch(first);
    EXPECT_EQ(called_.size(), 2u);
    bind(CALLBACK_DRAW_3D_MARKER, nullptr);
    bind(CALLBACK_DRAW_DC_MARKER, item_callback);
    dispatch(first);
    EXPECT_TRUE(recorder_->calls("draw_3d_polymarker").empty());
    EXPECT_TRUE(recorder_->calls("draw_3d_marker").empty());
}

TEST_F(GeometryDispatchTest, AnInterruptedUpdateStopsBeforeTheNextRunAndClearsTheCurrentItem)
{
    const float square[] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    TC_Open_Segment("/stopped");
    TC_Insert_Polygon(3, square);
    TC_Close_Segment();
    // The interrupt is raised in three places, the display's option, its interruption state and
    // the context's atomic flag, before the dispatch starts, so even the first run of items must
    // not be drawn.
    display_->options.update_interrupts = 1;
    display_->interruption.interrupted = -1;
    current_context()->update_interrupt.store(-1);
    recorder_->clear();
    EXPECT_NE(draw_segment_geometry(rendition_, scene("/stopped")->geometry), 0);
    EXPECT_TRUE(recorder_->calls().empty());
    EXPECT_EQ(display_->current_item, nullptr);
    // The interrupt is lowered again so that it does not stay raised in the context during
    // teardown and later tests.
    display_->interruption.interrupted = 0;
    current_context()->update_interrupt.store(0);
}

TEST_F(GeometryDispatchTest, TheStandardTableDispatchesThroughTheDrawSegmentSlot)
{
    // Compares function addresses, so a wrapper around default_draw_segment in the table would
    // fail here.
    EXPECT_EQ(standard_driver_actions().draw_segment, &default_draw_segment);
}

} // namespace
