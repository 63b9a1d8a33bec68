// Tests of the selection entry points and of what they leave for the
// Show_Selection_ entries: the checks of a request, the event handed to
// the display's select action, the current event, the hit's key path,
// pathname, element and position, and the step to the next hit. The
// display is a recording driver whose select action is a small stand-in
// that records the hits a test lists through record_selection_hit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../recording_driver.h"
#include "attributes/attribute_words.h"
#include "attributes/driver.h"
#include "attributes/driver_events.h"
#include "database/change_words.h"
#include "database/segments.h"
#include "platform/thread/thread.h"
#include "queries/selection_context.h"
#include "queries/selection_entries.h"
#include "queries/selection_hits.h"
#include "runtime/events.h"
#include "runtime/object.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/display.h"
#include "draw/im_interface.h"
#include "update/input_events.h"
#include "update/net_rendition.h"

namespace {

constexpr const char *DISPLAY = "/driver/opengl/window0";
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

/* A hit the stand-in select action records: the item, its offsets, its
 * proximity, and the includes passed on the way, innermost first. */
struct planned_hit {
    tt_object_header *item;
    int32_t offsets[3];
    float proximity;
    uint32_t kind;
    std::vector<tt_object_header *> includes;
};

/* What the select action saw of the event. */
struct seen_event {
    // Tells a refused request from one that ran and found nothing: both return 0, but only the
    // second sets this.
    bool called = false;
    uint32_t action = 0;
    // Starts at -1, a value the tests never expect, so a 0 or 1 read later must have come from an
    // event.
    int32_t downward = -1;
    float x[2] = {0, 0}, y[2] = {0, 0}, z[2] = {0, 0};
    int32_t region_kind = 0;
    tt_segment *start = nullptr;
    tt_driver *display = nullptr;
};

class SelectionEntriesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        rec_ = std::make_unique<recording_driver>();
        driver_ = rec_->set_on(DISPLAY);
        ASSERT_NE(driver_, nullptr);
        // The recorded action calls back into this fixture through the captured pointer, so the
        // recorder must not outlive the fixture. TearDown destroys it explicitly.
        rec_->intercept(&tt_driver_actions::select, std::function<int32_t(tt_display *, tt_selection_event *)>(
                                                         [this](tt_display *d, tt_selection_event *e) {
                                                             return select(d, e);
                                                         }));
        // The first update starts the driver, which the next assertion checks. Without a started
        // display, the requests below would have nothing to run on.
        TC_Update_Display();
        ASSERT_TRUE(driver_->state & DRIVER_STARTED);
        // All four action bits are on, so a requested action goes through as it is. Tests of the
        // fallback narrow this mask themselves.
        driver_->selection_mask = 0xF;

        const float line[6] = {-0.5f, 0, 0, 0.5f, 0, 0};
        TC_Open_Segment(DISPLAY);
        // A relative path, resolved against the open display segment, so it makes
        // /driver/opengl/window0/a/b. Two segments are then open and both must be closed.
        TC_Open_Segment("a/b");
        polyline_ = object(TC_KInsert_Polyline(2, line));
        TC_Close_Segment();
        TC_Close_Segment();
        // Brings the display up to date with the new polyline. A pick right after SetUp then sends
        // the select request alone, which the request 35 test counts on.
        TC_Update_Display();
        // The default plan is one hit, on the polyline, so an accepted request returns 1 unless a
        // test changes the plan. Offset 1 is 1 rather than 0 to show that offsets are carried
        // through.
        plan_ = {{polyline_, {1, 0, 0}, 0.25f, 0x4, {}}};
    }
    void TearDown() override
    {
        // The recorder goes before the system is reset, while the world its driver was set on
        // still exists.
        rec_.reset();
        TC_Reset_System();
    }

    static tt_object_header *object(TC_Key key) { return find_internal_key_object(key); }
    // Also used on paths that already exist. The comparisons with seen_.start rely on the create
    // call giving back the existing segment there.
    static tt_object_header *segment(const char *path)
    {
        return object(TC_KCreate_Segment(path));
    }

    /* The stand-in select action. */
    int32_t select(tt_display *display, tt_selection_event *event)
    {
        // The fields are copied out one by one instead of keeping the event pointer, so a test can
        // read them after the request has returned.
        seen_.called = true;
        seen_.action = event->kind;
        seen_.downward = event->downward;
        for (int i = 0; i < 2; ++i) {
            seen_.x[i] = event->x_range[i];
            seen_.y[i] = event->y_range[i];
            seen_.z[i] = event->z_range[i];
        }
        seen_.region_kind = event->region_kind;
        seen_.start = event->start_segment;
        seen_.display = event->target;

        // The context lives on this stack frame and hangs on the display only while the hits are
        // recorded and assembled. It must be taken off before the return, or the display would
        // keep a dangling pointer.
        tt_selection_context context{};
        context.display = display;
        context.event = event;
        context.related_limit = 5;
        context.flags = SELECTION_VOLUME;
        // The midpoint serves both kinds of request: a point event has equal ends, so 0.1 and 0.1
        // give 0.1, while an area from -0.25 to 0.75 gives 0.25.
        context.selection_x = (event->x_range[0] + event->x_range[1]) / 2;
        context.selection_y = (event->y_range[0] + event->y_range[1]) / 2;
        display->selection_context = &context;
        tt_net_rendition *r = new_display_rendition(display);
        // With sorting on, the order of the results follows proximity and not the order in plan_.
        // Without it the hits would come out latest first.
        r->transform->heuristics |= HEURISTIC_SELECTION_SORTING;
        for (const planned_hit &h : plan_) {
            // Sized once before linking, because growing the vector would move its elements and
            // break the next pointers. The innermost include becomes the head, as in planned_hit.
            std::vector<tt_selection_include> path(h.includes.size());
            for (size_t i = 0; i < path.size(); ++i) {
                path[i].include = h.includes[i];
                path[i].next = i + 1 < path.size() ? &path[i + 1] : nullptr;
            }
            context.include_path = path.empty() ? nullptr : &path[0];
            // The interface call passes just the item, so the planned offsets, proximity and kind
            // are not used on this branch.
            if (use_interface_)
                im_interface_dispatch(r, IM_RECORD_HIT, h.item, 0, 0, TC_IM_INTERFACE_VERSION);
            else
                record_selection_hit(r, h.item, h.offsets[0], h.offsets[1], h.offsets[2], 0.0f, h.proximity, h.kind,
                                     nullptr);
            // The path vector dies at the end of this pass, so the context must not go on pointing
            // into it.
            context.include_path = nullptr;
        }
        // The order matters: the recorded hits first become the event's list, then the list is cut
        // to the limit plus one, here six, and only the surviving hits get positions.
        assemble_selection_hits(event, &context);
        trim_selection_hits(event, context.related_limit);
        compute_hit_positions(event->hits, &context);
        display->selection_context = nullptr;
        free_net_rendition(r);
        // This says only whether anything was hit. The number a test gets from the entry, such as
        // 2 for two hits, is not this value.
        return event->hits ? -1 : 0;
    }

    std::vector<TC_Key> keys()
    {
        // Starts at -1 so that a count entry that writes nothing shows up as a mismatch. The
        // clamps to 0 below keep such a value from turning into a huge vector size.
        int32_t count = -1;
        TC_Show_Selection_Keys_Count(&count);
        // One element more than the count, so there is storage to point at even when the key path
        // is empty.
        std::vector<TC_Key> k(static_cast<size_t>(std::max(count, 0)) + 1, 0);
        int32_t written = -1;
        TC_Show_Selection_Keys(&written, k.data());
        EXPECT_EQ(written, count);
        k.resize(static_cast<size_t>(std::max(written, 0)));
        return k;
    }
    static TC_Key key_of(const char *path) { return TC_KCreate_Segment(path); }

    std::string pathname()
    {
        // Filled with a byte that is no terminator and larger than the longest string length a
        // test sets, 65536. If the entry writes nothing, find returns npos and the whole filler
        // comes back, which matches no expected pathname.
        std::string text(70000, '\x7f');
        TC_Show_Selection_Pathname(text.data());
        return text.substr(0, text.find('\0'));
    }

    std::unique_ptr<recording_driver> rec_;
    tt_driver *driver_ = nullptr;
    tt_object_header *polyline_ = nullptr;
    std::vector<planned_hit> plan_;
    seen_event seen_;
    bool use_interface_ = false;
};

/* ---- the checks of a request ---- */

struct entry_case {
    const char *name;
    // Held as a callable so that the request runs inside the loop, after seen_ has been cleared,
    // and not while the table is being built.
    std::function<int32_t()> call;
    int32_t expected;
};

TEST_F(SelectionEntriesTest, EntryChecks)
{
    // The rows sit just either side of the tolerances. A coordinate may pass 1 by 0.0001 but not
    // by 0.00011, and right may lie 0.0005 left of left but not 0.002. Without a display name the
    // window bounds do not apply, so -5 to 5 passes, yet NaN and infinity are still refused. An
    // accepted row expects 1 because plan_ holds one hit.
    const entry_case cases[] = {
        {"x = 1.0001 is inside", [] { return TC_Compute_Selection(DISPLAY, "", "v", 1.0001, 0); }, 1},
        {"x = 1.00011 is outside", [] { return TC_Compute_Selection(DISPLAY, "", "v", 1.00011, 0); }, 0},
        {"y = -1.00011 is outside", [] { return TC_Compute_Selection(DISPLAY, "", "v", 0, -1.00011); }, 0},
        {"NaN x", [] { return TC_Compute_Selection(DISPLAY, "", "v", NaN, 0); }, 0},
        {"infinite y", [] { return TC_Compute_Selection(DISPLAY, "", "v", 0, -INF); }, 0},
        {"no display name", [] { return TC_Compute_Selection(nullptr, "", "v", 0, 0); }, 0},
        {"an unknown display", [] { return TC_Compute_Selection("/nothing/here", "", "v", 0, 0); }, 0},
        {"an unknown action", [] { return TC_Compute_Selection(DISPLAY, "", "x", 0, 0); }, 0},
        {"two actions", [] { return TC_Compute_Selection(DISPLAY, "", "v^", 0, 0); }, 0},
        {"an unknown start segment", [] { return TC_Compute_Selection(DISPLAY, "/no/such", "v", 0, 0); }, 0},
        {"the start segment is the display's", [] { return TC_Compute_Selection(DISPLAY, DISPLAY, "v", 0, 0); }, 1},
        {"a start segment below the display",
         [] { return TC_Compute_Selection(DISPLAY, "  /driver/opengl/window0/a", " v ", 0, 0); }, 1},
        {"area: right a hair left of left",
         [] { return TC_Compute_Selection_By_Area(DISPLAY, "", "v", 0.5, 0.4995, -0.1, 0.1); }, 1},
        {"area: right too far left of left",
         [] { return TC_Compute_Selection_By_Area(DISPLAY, "", "v", 0.5, 0.498, -0.1, 0.1); }, 0},
        {"area: top too far below bottom",
         [] { return TC_Compute_Selection_By_Area(DISPLAY, "", "v", -0.1, 0.1, 0.5, 0.498); }, 0},
        {"area: left outside", [] { return TC_Compute_Selection_By_Area(DISPLAY, "", "v", -1.00011, 0, 0, 0.1); }, 0},
        {"area: top at the edge", [] { return TC_Compute_Selection_By_Area(DISPLAY, "", "v", 0, 0.1, 0, 1.0001); }, 1},
        {"area: NaN left", [] { return TC_Compute_Selection_By_Area(DISPLAY, "", "v", NaN, 0.1, 0, 0.1); }, 0},
        {"area: infinite top", [] { return TC_Compute_Selection_By_Area(DISPLAY, "", "v", 0, 0.1, 0, INF); }, 0},
        {"display-less area", [] { return TC_Compute_Selection_By_Area("", "/driver/opengl/window0/a", "v", -5, 5, -5, 5); }, 1},
        {"display-less area: NaN right",
         [] { return TC_Compute_Selection_By_Area("", "/driver/opengl/window0/a", "v", 0, NaN, 0, 1); }, 0},
        {"display-less area: infinite bottom",
         [] { return TC_Compute_Selection_By_Area(" ", "/driver/opengl/window0/a", "v", 0, 1, -INF, 1); }, 0},
        {"display-less area needs a start segment",
         [] { return TC_Compute_Selection_By_Area("", "", "v", 0, 1, 0, 1); }, 0},
    };
    for (const entry_case &c : cases) {
        // Cleared for each row, or a call recorded by an earlier accepted row would hide that a
        // later one was refused.
        seen_ = {};
        EXPECT_EQ(c.call(), c.expected) << c.name;
        // A refused request must fail before the select action runs, not merely return 0 after it.
        EXPECT_EQ(seen_.called, c.expected != 0) << c.name;
    }
}

TEST_F(SelectionEntriesTest, APointEventCarriesThePointAndTheAction)
{
    driver_->selection_mask = 0x8;  // accepts only "*"
    ASSERT_EQ(TC_Compute_Selection(DISPLAY, "", "v", 0.25, -0.5), 1);
    // The event carries the action the display accepts, 8, and not the one asked for. The downward
    // flag below still follows the requested "v".
    EXPECT_EQ(seen_.action, 8u);
    EXPECT_EQ(seen_.downward, 1);
    EXPECT_EQ(seen_.x[0], 0.25f);
    EXPECT_EQ(seen_.x[1], 0.25f);
    EXPECT_EQ(seen_.y[0], -0.5f);
    EXPECT_EQ(seen_.y[1], -0.5f);
    // A point request leaves the depth range open at both ends, so depth excludes nothing.
    EXPECT_EQ(seen_.z[0], -1e30f);
    EXPECT_EQ(seen_.z[1], 1e30f);
    EXPECT_EQ(seen_.region_kind, SELECTION_REGION_POINT);
    EXPECT_EQ(seen_.display, driver_);
    // An empty start segment name gives a null start, unlike naming the display's own segment,
    // which gives that segment.
    EXPECT_EQ(seen_.start, nullptr);

    // "v" can fall back to "*", as above, but not to "^". With this mask no action is left and the
    // request ends before the select action.
    driver_->selection_mask = 0x1;  // accepts only "^"
    seen_ = {};
    EXPECT_EQ(TC_Compute_Selection(DISPLAY, "", "v", 0, 0), 0);
    EXPECT_FALSE(seen_.called);
    seen_ = {};
    EXPECT_EQ(TC_Compute_Selection(DISPLAY, "", "^", 0, 0), 1);
    EXPECT_EQ(seen_.action, 1u);
    EXPECT_EQ(seen_.downward, 0);
    driver_->selection_mask = 0x4;  // "^" falls back to "o"
    EXPECT_EQ(TC_Compute_Selection(DISPLAY, "", "^", 0, 0), 1);
    EXPECT_EQ(seen_.action, 4u);
}

TEST_F(SelectionEntriesTest, AnAreaEventCarriesItsRangesAndKind)
{
    // Right is 0.0005 left of left, which is within the tolerance. The range is then collapsed to
    // right instead of being passed on reversed.
    ASSERT_EQ(TC_Compute_Selection_By_Area(DISPLAY, "/driver/opengl/window0/a", "o", 0.5, 0.4995, -0.25, 0.75), 1);
    EXPECT_EQ(seen_.x[0], 0.4995f);  // the single column x = right
    EXPECT_EQ(seen_.x[1], 0.4995f);
    EXPECT_EQ(seen_.y[0], -0.25f);
    EXPECT_EQ(seen_.y[1], 0.75f);
    EXPECT_EQ(seen_.region_kind, SELECTION_REGION_AREA);
    EXPECT_EQ(seen_.action, 4u);
    EXPECT_EQ(seen_.downward, 0);
    // The event names a segment, so its header is compared by address with the object found
    // through the key.
    EXPECT_EQ(&seen_.start->header, segment("/driver/opengl/window0/a"));

    // Without a display name: the first started display runs it, the event
    // names none, and the range is the start segment's own.
    seen_ = {};
    driver_->selection_mask = 0;  // not consulted without a display name
    // The ranges reach well past 1 on both axes. They are accepted here and arrive unchanged,
    // since no window bounds them.
    ASSERT_EQ(TC_Compute_Selection_By_Area("", "/driver/opengl/window0/a", "*", -3, 3, -2, 2), 1);
    EXPECT_EQ(seen_.region_kind, SELECTION_REGION_AREA | SELECTION_REGION_NO_CAMERA);
    EXPECT_EQ(seen_.display, nullptr);
    EXPECT_EQ(seen_.action, 8u);
    EXPECT_EQ(seen_.x[0], -3.0f);
    EXPECT_EQ(seen_.x[1], 3.0f);
}

TEST_F(SelectionEntriesTest, AStartSegmentBelowAnotherDisplayIsRefused)
{
    // A second driver local to this test, so it is gone before TearDown resets the system.
    recording_driver other;
    other.set_on("/driver/other/window1");
    TC_Create_Segment("/driver/other/window1/part");
    TC_Create_Segment("/elsewhere");
    TC_Update_Display();
    // The two refusals differ: this segment belongs to another display, the next one lies under no
    // display's segment. Neither is below the requested window.
    EXPECT_EQ(TC_Compute_Selection(DISPLAY, "/driver/other/window1/part", "v", 0, 0), 0);
    EXPECT_EQ(TC_Compute_Selection(DISPLAY, "/elsewhere", "v", 0, 0), 0);
    EXPECT_FALSE(seen_.called);
}

TEST_F(SelectionEntriesTest, TheOpenDisplaySegmentServesAsDisplayAndStart)
{
    TC_Open_Segment(DISPLAY);
    // The dot names the open segment, so the display has to be open during the call. It can be
    // closed before the check, because seen_ keeps the start pointer.
    EXPECT_EQ(TC_Compute_Selection(".", ".", "v", 0.1, 0.02), 1);
    TC_Close_Segment();
    EXPECT_EQ(&seen_.start->header, segment(DISPLAY));
}

TEST_F(SelectionEntriesTest, AChangeBelowTheDisplayIsPreparedWithRequest35)
{
    // Drops the requests that SetUp's updates left in the record, so that the list below is the
    // selection's own.
    rec_->clear();
    ASSERT_EQ(TC_Compute_Selection(DISPLAY, "", "v", 0, 0), 1);
    EXPECT_EQ(rec_->requests(driver_), (std::vector<int32_t>{DRIVER_REQUEST_SELECT}));

    const float line[6] = {0, 0, 0, 1, 1, 0};
    TC_Open_Segment("/driver/opengl/window0/a");
    // No update follows the insertion, so the change is still pending when the selection starts
    // and the selection itself has to have it prepared.
    TC_Insert_Polyline(2, line);
    TC_Close_Segment();
    rec_->clear();
    ASSERT_EQ(TC_Compute_Selection(DISPLAY, "", "v", 0, 0), 1);
    const std::vector<int32_t> requests = rec_->requests(driver_);
    // At least two entries are needed for front and back to be different requests. What may come
    // between them is left open.
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests.front(), DRIVER_REQUEST_PREPARE_SELECTION);
    EXPECT_EQ(requests.back(), DRIVER_REQUEST_SELECT);
}

/* ---- the results ---- */

TEST_F(SelectionEntriesTest, APickReportsThePolylineThenTheWindow)
{
    tt_object_header *window = segment(DISPLAY);
    // The huge proximity puts the window behind the polyline at 0.25 once the hits are sorted.
    // Offsets of -1 mark a hit on a segment, which has no element.
    plan_.push_back({window, {-1, -1, -1}, 1e30f, 0x100, {}});
    ASSERT_EQ(TC_Compute_Selection(DISPLAY, "", "v", 0.1, 0.02), 2);

    TC_Key key = 0;
    // Starts from 9, which none of the offsets should be, so that a written 0 can be told from an
    // untouched variable.
    int32_t o1 = 9, o2 = 9, o3 = 9;
    TC_Show_Selection_Element(&key, &o1, &o2, &o3);
    EXPECT_EQ(key, polyline_->key);
    EXPECT_EQ(o1, 1);
    EXPECT_EQ(o2, 0);
    EXPECT_EQ(o3, 0);
    // The key path runs from the item up through its owning segments to the top: the polyline and
    // five segments, six keys. The pathname below names only the segment that holds the item.
    EXPECT_EQ(keys(), (std::vector<TC_Key>{polyline_->key, key_of("/driver/opengl/window0/a/b"),
                                           key_of("/driver/opengl/window0/a"), key_of(DISPLAY),
                                           key_of("/driver/opengl"), key_of("/driver")}));
    EXPECT_EQ(pathname(), "/driver/opengl/window0/a/b");
    float position[6] = {9, 9, 9, 9, 9, 9};
    // The window position is the event's point, taken from the middle of its ranges in the select
    // action.
    TC_Show_Selection_Position(&position[0], &position[1], &position[2], &position[3], &position[4], &position[5]);
    EXPECT_EQ(position[0], 0.1f);
    EXPECT_EQ(position[1], 0.02f);
    int32_t internal = 0;
    show_selection_internal_key(&internal);
    EXPECT_EQ(internal, polyline_->internal_key);

    // A later pick that finds nothing keeps this one readable.
    plan_.clear();
    // A pick with no hits returns 0 and does not become the current event, so the six keys of the
    // earlier pick are still there.
    EXPECT_EQ(TC_Compute_Selection(DISPLAY, "", "v", -0.9, -0.9), 0);
    EXPECT_EQ(keys().size(), 6u);

    // -1 means that another hit has become current. The hit on the window starts its path at the
    // window's own segment, hence three keys instead of six.
    EXPECT_EQ(TC_Find_Related_Selection(), -1);
    TC_Show_Selection_Element(&key, nullptr, nullptr, nullptr);
    EXPECT_EQ(key, window->key);
    EXPECT_EQ(keys(), (std::vector<TC_Key>{key_of(DISPLAY), key_of("/driver/opengl"), key_of("/driver")}));
    EXPECT_EQ(pathname(), DISPLAY);

    // Stepping past the last hit returns 0 and leaves no current hit. The count entry then writes
    // 0, while the element entry leaves its arguments as they were. A further step returns 0
    // again.
    EXPECT_EQ(TC_Find_Related_Selection(), 0);
    int32_t count = 7;
    TC_Show_Selection_Keys_Count(&count);
    EXPECT_EQ(count, 0);
    key = 12345;
    TC_Show_Selection_Element(&key, nullptr, nullptr, nullptr);
    EXPECT_EQ(key, 12345);
    EXPECT_EQ(TC_Find_Related_Selection(), 0);
}

TEST_F(SelectionEntriesTest, ANewPickWithHitsReplacesTheCurrentEvent)
{
    ASSERT_EQ(TC_Compute_Selection(DISPLAY, "", "v", 0, 0), 1);
    tt_object_header *first = _TOLVAR->current_event;
    // The extra reference keeps the first event alive after it is replaced. Without it, reading
    // its count would touch freed memory, and its address could be reused by the new event.
    add_reference(first);
    ASSERT_EQ(TC_Compute_Selection(DISPLAY, "", "v", 0, 0), 1);
    EXPECT_NE(_TOLVAR->current_event, first);
    EXPECT_EQ(first->reference_count, 1);  // the world let go of it
    release_reference(first);
}

TEST_F(SelectionEntriesTest, AHitThroughIncludesNamesItsIncludeChain)
{
    TC_Open_Segment("/library/part/sub");
    const float line[6] = {0, 0, 0, 1, 0, 0};
    tt_object_header *item = object(TC_KInsert_Polyline(2, line));
    TC_Close_Segment();
    TC_Open_Segment("/driver/opengl/window0/x");
    tt_object_header *include = object(TC_KInclude_Segment_By_Key(key_of("/library/part")));
    TC_Close_Segment();
    // The item lies in a segment below the included one, and the include object in the window is
    // passed as the only step of the path.
    plan_ = {{item, {0, 0, 0}, 0, 0x4, {include}}};
    ASSERT_EQ(TC_Compute_Selection(DISPLAY, "", "v", 0, 0), 1);

    EXPECT_EQ(pathname(), "/library/part/sub << /driver/opengl/window0/x");
    TC_Define_System_Options("old style pathnames");
    EXPECT_EQ(pathname(), "/library/part/sub < /driver/opengl/window0/x");
    TC_Define_System_Options("no old style pathnames");
    // At the included segment the path crosses to the include object and goes on from the segment
    // that holds it, up to the top. That makes eight keys, with the include between /library/part
    // and the window's x.
    EXPECT_EQ(keys(), (std::vector<TC_Key>{item->key, key_of("/library/part/sub"), key_of("/library/part"),
                                           include->key, key_of("/driver/opengl/window0/x"), key_of(DISPLAY),
                                           key_of("/driver/opengl"), key_of("/driver")}));

    // A deleted include ends the pathname there and empties the key path.
    TC_Delete_By_Key(include->key);
    EXPECT_EQ(pathname(), "/library/part/sub");
    EXPECT_EQ(keys().size(), 0u);
}

TEST_F(SelectionEntriesTest, AHitWhoseItemWasDeletedWritesNothing)
{
    // The event stays current when its item is deleted, so the entries must cope with a hit whose
    // item is gone. The 77s and the z filler show that they leave the caller's memory alone.
    ASSERT_EQ(TC_Compute_Selection(DISPLAY, "", "v", 0, 0), 1);
    TC_Delete_By_Key(polyline_->key);
    TC_Key key = 77;
    int32_t o1 = 77;
    TC_Show_Selection_Element(&key, &o1, nullptr, nullptr);
    EXPECT_EQ(key, 77);
    EXPECT_EQ(o1, 77);
    int32_t internal = 77;
    show_selection_internal_key(&internal);
    EXPECT_EQ(internal, 77);
    std::string text(64, 'z');
    TC_Show_Selection_Pathname(text.data());
    EXPECT_EQ(text, std::string(64, 'z'));
    int32_t count = 5;
    // Unlike the entries above, the count entry does write: it reports an empty path as 0.
    TC_Show_Selection_Keys_Count(&count);
    EXPECT_EQ(count, 0);
}

TEST_F(SelectionEntriesTest, ALongIncludeChainIsCutAtTheBufferNeverPastIt)
{
    // Each level's segment has a 200-character name; forty of them are far
    // more than the 5000-byte buffer holds.
    TC_Define_System_Options("c string length = 65536");
    const std::string name(200, 'n');
    std::vector<tt_object_header *> includes;
    std::string previous = "/library/part";
    TC_Create_Segment(previous.c_str());
    // Each holder includes the one made before it, starting from /library/part, so the vector
    // fills innermost first as planned_hit expects. A holder's path has 210 or 211 characters, so
    // the forty together come to over 8400.
    for (int i = 0; i < 40; ++i) {
        const std::string includer = "/holders/" + name + std::to_string(i);
        TC_Open_Segment(includer.c_str());
        includes.push_back(object(TC_KInclude_Segment_By_Key(key_of(previous.c_str()))));
        TC_Close_Segment();
        previous = includer;
    }
    tt_object_header *item = segment("/library/part");
    plan_ = {{item, {-1, -1, -1}, 0, 0x100, includes}};
    ASSERT_EQ(TC_Compute_Selection(DISPLAY, "", "v", 0, 0), 1);
    std::string text(70000, '\x7f');
    TC_Show_Selection_Pathname(text.data());
    const size_t end = text.find('\0');
    ASSERT_NE(end, std::string::npos);
    // 4999 characters and the terminator fill the 5000 bytes exactly.
    EXPECT_EQ(end, 4999u);
    // A single < appears here, where the hit is on the included segment itself. The include chain
    // test above gets << for a segment below the included one.
    EXPECT_EQ(text.substr(0, 18), "/library/part < /h");
    EXPECT_EQ(text[end + 1], '\x7f');  // nothing written past the terminator
}

/* ---- the interface and the event hooks ---- */

TEST_F(SelectionEntriesTest, Code28AddsAHitTheResultsReport)
{
    use_interface_ = true;
    ASSERT_EQ(TC_Compute_Selection(DISPLAY, "", "v", 0.5, 0.5), 1);
    TC_Key key = 0;
    int32_t o1 = 0, o2 = 0, o3 = 0;
    TC_Show_Selection_Element(&key, &o1, &o2, &o3);
    EXPECT_EQ(key, polyline_->key);
    // The plan has offsets 1, 0, 0, but the interface call carries only the item, so the recorded
    // hit has no offsets. The variables start at 0, so each -1 must have been written.
    EXPECT_EQ(o1, -1);
    EXPECT_EQ(o2, -1);
    EXPECT_EQ(o3, -1);
}

TEST_F(SelectionEntriesTest, OutsideASelectionTheSelectionCodesDoNothing)
{
    // This rendition belongs to a display with no selection context hung on it, which is what the
    // three calls have to notice.
    tt_net_rendition *r = new_display_rendition(driver_->display);
    EXPECT_EQ(im_interface_dispatch(r, IM_RECORD_HIT, polyline_, 0, 0, TC_IM_INTERFACE_VERSION), 0);
    const int32_t words[5] = {0, 0, 0, 0, 0};
    EXPECT_EQ(im_interface_dispatch(r, IM_RECORD_HIT_DETAILS, const_cast<int32_t *>(words), 0, 0,
                                    TC_IM_INTERFACE_VERSION),
              0);
    EXPECT_EQ(im_interface_dispatch(r, IM_SELECT_ITEM, polyline_, 0, 0, TC_IM_INTERFACE_VERSION), 0);
    free_net_rendition(r);
    EXPECT_EQ(_TOLVAR->current_event, nullptr);
}

/* A queued selection event of `kind`, with a hit on `item` or none. */
tt_selection_event *queue_selection(uint32_t kind, tt_object_header *item)
{
    // Builds the event by hand, as if a selection had produced it. The returned pointer lets a
    // test add hits or a target while the event waits in the queue.
    auto *e = reinterpret_cast<tt_selection_event *>(
        new_object(sizeof(tt_selection_event), TYPE_SELECTION_EVENT, &_TOLVAR->header));
    e->kind = kind;
    if (item) {
        e->hits = new_selection_hit(0, 0);
        // The hit holds a reference to its item, so one is taken before the pointer is stored.
        add_reference(item);
        e->hits->item = item;
    }
    queue_event(&e->event);
    return e;
}

void drain_queue()
{
    // Taking an event is all the work, so the body stays empty. The loop ends when no wanted event
    // is left.
    while (take_next_event()) {
    }
}

TEST_F(SelectionEntriesTest, AQueuedSelectionEventWithAPressHitInterruptsAnUpdate)
{
    // Starts from an empty queue, so that input_pending can answer only for the event the test
    // adds. Both conditions are needed: a button event with no hit and a motion with a hit each
    // leave the update alone.
    drain_queue();
    queue_selection(LOCATION_BUTTON_UP, polyline_);
    EXPECT_TRUE(input_pending());
    drain_queue();
    queue_selection(LOCATION_BUTTON_UP, nullptr);
    EXPECT_FALSE(input_pending());
    drain_queue();
    queue_selection(LOCATION_MOTION, polyline_);
    EXPECT_FALSE(input_pending());
    drain_queue();
}

TEST_F(SelectionEntriesTest, AQueuedSelectionEventIsWantedWhileItHasLiveHits)
{
    drain_queue();
    tt_selection_event *e = queue_selection(LOCATION_BUTTON_DOWN, polyline_);
    e->hits->next = new_selection_hit(0, 0);
    // The target pointer is set by hand, so the reference the event holds on the driver is taken
    // by hand too.
    add_reference(&driver_->header);
    e->target = driver_;
    tt_object_header *window = segment(DISPLAY);
    add_reference(window);
    e->hits->next->item = window;
    // The deletion comes while the event is still queued, so the dead hit has to be removed when
    // the event is taken. The live second hit is enough to keep the event wanted.
    TC_Delete_By_Key(polyline_->key);
    ASSERT_TRUE(take_next_event());
    ASSERT_EQ(_TOLVAR->current_event, &e->event.header);
    // The hit on the deleted polyline went; the window's is current.
    TC_Key key = 0;
    TC_Show_Selection_Element(&key, nullptr, nullptr, nullptr);
    EXPECT_EQ(key, window->key);

    queue_selection(LOCATION_BUTTON_DOWN, nullptr);  // no hits: not wanted
    EXPECT_FALSE(take_next_event());
}

/* ---- under threads ---- */

bool eventually(const std::function<bool()> &test)
{
    // Polls up to 4000 times with a millisecond's sleep between tries, so a condition that never
    // comes true fails after four seconds or more instead of hanging the run.
    for (int i = 0; i < 4000; ++i) {
        if (test())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

/* Threads waiting for either side of the lock. */
int32_t waiting_threads(tt_database_lock *lock)
{
    // Both counters are read inside the lock's own section, so the sum belongs to one moment and a
    // thread is not missed or counted twice.
    lock->section->enter();
    const int32_t n = lock->waiting_readers + lock->waiting_writers;
    lock->section->leave();
    return n;
}

/* Full threading mode for the length of a test. */
class SelectionThreadTest : public SelectionEntriesTest {
protected:
    void SetUp() override
    {
        SelectionEntriesTest::SetUp();
        world_ = _TOLVAR;
        mode_ = world_->threading_mode;
        // Switched on only after the base SetUp has built the scene, and put back in TearDown
        // before the base class resets the system.
        world_->threading_mode = THREADING_FULL;
    }
    void TearDown() override
    {
        world_->threading_mode = mode_;
        SelectionEntriesTest::TearDown();
    }
    tt_world *world_ = nullptr;
    int32_t mode_ = 0;
};

TEST_F(SelectionThreadTest, ASelectionWaitsForAWriterAndSeesWhatItLeaves)
{
    tt_database_lock *lock = world_->database_lock;
    ASSERT_TRUE(lock_database_exclusive(lock));
    // -1 stands for no result yet; the tests here expect counts of 0 or more.
    std::atomic<int32_t> found{-1};
    std::thread picker([&] { found = TC_Compute_Selection(DISPLAY, "", "v", 0.1, 0.02); });
    // Ends when the picker is seen waiting, or early if it has already returned a result, which
    // the next check reports.
    const bool waited = eventually([&] { return found != -1 || waiting_threads(lock) == 1; });
    // A non-fatal check, because an early return would destroy a thread that has not been joined,
    // and that terminates the program.
    EXPECT_EQ(found.load(), -1) << "the selection ran beside the writer";
    // The writer's change: the window is hit as well.
    plan_.push_back({segment(DISPLAY), {-1, -1, -1}, 1e30f, 0x100, {}});
    // The unlock must come before the join: the picker cannot finish while this thread holds the
    // exclusive side.
    unlock_database(lock);
    picker.join();
    EXPECT_TRUE(waited);
    // Two hits prove the order. A selection that had read the plan before the writer was done
    // would have found only the polyline.
    EXPECT_EQ(found.load(), 2);
}

TEST_F(SelectionThreadTest, TheResultEntriesWaitForAWriter)
{
    // Makes a current event first, so the entries below have a result to read and need the lock
    // for it.
    ASSERT_EQ(TC_Compute_Selection(DISPLAY, "", "v", 0.1, 0.02), 1);
    tt_database_lock *lock = world_->database_lock;
    const struct {
        const char *name;
        std::function<void()> call;
    } entries[] = {
        {"keys count", [] { int32_t n = 0; TC_Show_Selection_Keys_Count(&n); }},
        {"element", [] { TC_Key k = 0; TC_Show_Selection_Element(&k, nullptr, nullptr, nullptr); }},
        {"pathname", [] { char text[512]; TC_Show_Selection_Pathname(text); }},
    };
    for (const auto &e : entries) {
        ASSERT_TRUE(lock_database_exclusive(lock));
        std::atomic<bool> done{false};
        std::thread reader([&] {
            e.call();
            done = true;
        });
        // The reader is seen in the lock's queue before done is checked. Otherwise a false done
        // could just mean that the thread had not started yet.
        EXPECT_TRUE(eventually([&] { return waiting_threads(lock) == 1; })) << e.name;
        EXPECT_FALSE(done) << e.name;
        unlock_database(lock);
        reader.join();
    }
}

TEST_F(SelectionThreadTest, AnUpdateTheDisplayNeedsRunsBeforeTheSelectionReads)
{
    // An update cannot start while its thread reads the database: the
    // entry must run it before it takes the shared side.
    driver_->header.change_flags |= CHANGED_NEW;
    const int32_t updates = world_->update_count;
    EXPECT_EQ(TC_Compute_Selection(DISPLAY, "", "v", 0.1, 0.02), 1);
    EXPECT_GT(world_->update_count, updates) << "the update ran";
    EXPECT_TRUE(seen_.called);
    // The shared side must be given back by the time the entry returns.
    EXPECT_FALSE(thread_reads_database(world_->database_lock));
}

}  // namespace
