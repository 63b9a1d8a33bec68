// Driver and window lookup: which driver record serves a segment, the
// started forms that ask for pending displays first, and a segment's
// window through its styles or its driver.
#include <gtest/gtest.h>

#include <vector>

#include "../bare_root.h"
#include "attributes/attributes.h"
#include "attributes/driver.h"
#include "attributes/windows.h"
#include "database/change_marks.h"
#include "database/change_words.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "runtime/hooks.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/driver_lookup.h"

namespace {

int32_t set_up_handler(tt_driver *, int32_t) { return -1; }

/* A driver whose display is made at registration: its handler changes. */
int32_t display_entry(tt_driver *driver, int32_t request)
{
    if (request == DRIVER_REQUEST_MADE)
        driver->handler = set_up_handler;
    return -1;
}

/* A driver that makes no display: its handler stays its entry. */
int32_t inert_entry(tt_driver *, int32_t) { return 0; }

/* What start_pending_displays does here: counts the calls and starts
 * every registered record that is not dead. */
int g_start_calls = 0;
void start_all_pending()
{
    ++g_start_calls;
    for (tt_driver *d = reinterpret_cast<tt_driver *>(_TOLVAR->driver_list); d; d = d->next_driver)
        if (!(d->state & DRIVER_DEAD))
            d->state |= DRIVER_STARTED;
}

class DriverLookupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_hooks_ = core_hooks;
        TC_Reset_System();
        core_hooks.driver_list.start_pending_displays = start_all_pending;
        g_start_calls = 0;
        enter_routine("Lookup_Test");
    }
    void TearDown() override
    {
        TC_Reset_System();
        core_hooks = saved_hooks_;
    }

    static tt_driver *put_driver(const char *path, TC_Driver_Function entry)
    {
        TC_Open_Segment(path);
        TC_Set_Driver(entry);
        TC_Close_Segment();
        tt_segment *s = find_one_segment(path);
        return reinterpret_cast<tt_driver *>(find_live_attribute(s->attributes, TYPE_DRIVER));
    }
    static tt_segment *make(const char *path)
    {
        TC_Create_Segment(path);
        return find_one_segment(path);
    }
    static void clear_root_changes() { _TOLVAR->root->header.change_flags = 0; }

    tt_bare_root bare_root_;
    tt_core_hooks saved_hooks_{};
};

TEST_F(DriverLookupTest, APathnameOfTwoSegmentsFindsNoDriver)
{
    put_driver("/disp/a", display_entry);
    put_driver("/disp/b", display_entry);
    tt_segment *segment = reinterpret_cast<tt_segment *>(1);
    EXPECT_EQ(find_driver_attribute("/disp/*", &segment), nullptr);
    EXPECT_EQ(segment, nullptr);
    EXPECT_EQ(find_started_driver("/disp/*"), nullptr);
    EXPECT_EQ(find_nearest_driver("/disp/*", &segment), nullptr);
    EXPECT_EQ(g_start_calls, 0);  // nothing designated: nothing asked for
    ASSERT_NE(find_started_driver("/disp/a"), nullptr);
}

TEST_F(DriverLookupTest, StartedFormStartsPendingDisplaysOnlyWhenNeeded)
{
    tt_driver *d = put_driver("/disp/a", display_entry);
    ASSERT_NE(d, nullptr);
    ASSERT_FALSE(d->state & DRIVER_STARTED);

    // Neither started nor dead: pending displays are started first.
    EXPECT_EQ(find_started_driver("/disp/a"), d);
    EXPECT_EQ(g_start_calls, 1);
    // Started: answered without asking again.
    EXPECT_EQ(find_started_driver("/disp/a"), d);
    EXPECT_EQ(g_start_calls, 1);

    // A failed start is not tried again and finds nothing.
    tt_driver *dead = put_driver("/disp/b", display_entry);
    dead->state |= DRIVER_DEAD;
    EXPECT_EQ(find_started_driver("/disp/b"), nullptr);
    EXPECT_EQ(g_start_calls, 1);
}

/* A start-up that gives "/later" its driver, as starting a driver class's
 * instances does. */
void start_by_making_driver()
{
    ++g_start_calls;
    TC_Open_Segment("/later");
    TC_Set_Driver(display_entry);
    TC_Close_Segment();
    start_all_pending();
    --g_start_calls;
}

TEST_F(DriverLookupTest, NoDriverSearchesAgainOnlyWithARootChangePending)
{
    make("/later");
    core_hooks.driver_list.start_pending_displays = start_by_making_driver;

    clear_root_changes();
    EXPECT_EQ(find_started_driver("/later"), nullptr);
    EXPECT_EQ(g_start_calls, 0);

    _TOLVAR->root->header.change_flags |= CHANGED_BELOW;
    tt_driver *found = find_started_driver("/later");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(g_start_calls, 1);
    EXPECT_EQ(&found->header, find_live_attribute(find_one_segment("/later")->attributes, TYPE_DRIVER));
}

TEST_F(DriverLookupTest, NearestDriverPassesOverRecordsNotSetUp)
{
    tt_driver *outer = put_driver("/disp", display_entry);
    put_driver("/disp/inner", inert_entry);  // no display made
    make("/disp/inner/part/leaf");

    tt_segment *segment = nullptr;
    EXPECT_EQ(find_nearest_driver("/disp/inner/part/leaf", &segment), outer);
    EXPECT_EQ(segment, find_one_segment("/disp/inner/part/leaf"));
    // The driver attribute of the segment itself is answered set up or not.
    EXPECT_NE(find_driver_attribute("/disp/inner", &segment), nullptr);
    EXPECT_EQ(find_driver_attribute("/disp/inner/part", &segment), nullptr);

    EXPECT_EQ(find_net_started_driver(&segment, "/disp/inner/part/leaf"), outer);
    EXPECT_EQ(segment, find_one_segment("/disp/inner/part/leaf"));
    EXPECT_TRUE(outer->state & DRIVER_STARTED);
}

TEST_F(DriverLookupTest, PathSearchRunsInnermostFirstThenUpTheOutermostOwners)
{
    tt_driver *top = put_driver("/top", display_entry);
    tt_driver *via = put_driver("/lib/via", display_entry);
    tt_segment *part = make("/lib/via/part");
    tt_segment *model = make("/top/model");

    // A path through an include: /top/model includes /lib/via, whose
    // subsegment part is drawn. Only the owners of the outermost entry are
    // searched beyond the path: /lib/via is found as an entry of the path.
    tt_object_header *through[] = {&model->header, &find_one_segment("/lib/via")->header, &part->header};
    tt_segment *segment = nullptr;
    EXPECT_EQ(find_nearest_driver_by_path(through, 3, &segment), via);
    EXPECT_EQ(segment, part);
    tt_object_header *skipping[] = {&model->header, &part->header};
    EXPECT_EQ(find_nearest_driver_by_path(skipping, 2, &segment), top);

    // Without a driver along the path the outermost entry's owners are
    // searched.
    tt_segment *plain = make("/lib/plain");
    tt_object_header *outside[] = {&model->header, &plain->header};
    EXPECT_EQ(find_nearest_driver_by_path(outside, 2, &segment), top);

    EXPECT_EQ(find_nearest_driver_by_path(outside, 0, &segment), nullptr);
    EXPECT_EQ(segment, nullptr);
    EXPECT_EQ(find_started_driver_by_path(through, 3, &segment), via);
    EXPECT_TRUE(via->state & DRIVER_STARTED);
}

TEST_F(DriverLookupTest, AStyledSegmentReportsTheWindowOfItsStyle)
{
    TC_Open_Segment("/styles/framed");
    TC_Set_Window(-0.5, 0.5, -0.25, 0.25);
    TC_Close_Segment();
    tt_segment *source = find_one_segment("/styles/framed");
    tt_segment *styled = make("/scene/styled");
    TC_Open_Segment("/scene/styled");
    TC_Style_Segment("/styles/framed");
    TC_Close_Segment();

    tt_window_fields *window = find_segment_window(styled);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window, find_segment_window(source));
    EXPECT_FLOAT_EQ(window->extent.left, -0.5f);
    EXPECT_FLOAT_EQ(window->extent.top, 0.25f);

    // A window of its own wins over the style's.
    TC_Open_Segment("/scene/styled");
    TC_Set_Window(-1, 0, -1, 0);
    TC_Close_Segment();
    tt_window_fields *own = find_segment_window(styled);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, find_segment_window(source));
    EXPECT_FLOAT_EQ(own->extent.right, 0.0f);

    EXPECT_EQ(find_segment_window(make("/scene/bare")), nullptr);
    EXPECT_EQ(find_segment_window(nullptr), nullptr);
}

} // namespace
