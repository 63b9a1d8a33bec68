// Driver and window lookup: which driver record serves a segment, the
// started forms that ask for pending displays first, the updated forms
// that bring a display up to date first, and a segment's window through
// its styles or its driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "../bare_root.h"
#include "../recording_driver.h"
#include "attributes/attributes.h"
#include "attributes/driver.h"
#include "attributes/windows.h"
#include "database/change_marks.h"
#include "database/change_words.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/driver_lookup.h"
#include "attributes/driver_options.h"

namespace {

/* Start requests (0) sent to the drivers below. */
int g_start_calls = 0;

int32_t set_up_handler(tt_driver *, int32_t request)
{
    if (request == DRIVER_REQUEST_START)
        ++g_start_calls;
    return -1;
}

/* A driver whose display is made at registration: its handler changes. */
int32_t display_entry(tt_driver *driver, int32_t request)
{
    if (request == DRIVER_REQUEST_MADE)
        driver->handler = set_up_handler;
    return -1;
}

/* A driver that makes no display: its handler stays its entry. */
int32_t inert_entry(tt_driver *, int32_t) { return 0; }

/* A driver that makes its display only when it is started, as a driver
 * class's instance may: until then the nearest-driver searches pass it
 * over. */
int32_t late_entry(tt_driver *driver, int32_t request)
{
    if (request == DRIVER_REQUEST_START) {
        ++g_start_calls;
        driver->handler = set_up_handler;
    }
    return -1;
}

class DriverLookupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_hooks_ = core_hooks;
        TC_Reset_System();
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

/* The started display held by name, released again; null when none. */
tt_driver *held(const char *pathname)
{
    tt_driver *d = hold_started_driver(pathname);
    if (d)
        release_reference(&d->header);
    return d;
}

/* A display held by name is held again by the same name without a walk;
 * whatever changes what the name designates between the two is seen. The
 * displays are "/disp/a" (a), "/disp/b" (b) and "/other/a" (other). */
struct held_name_case {
    const char *name;
    const char *pathname;
    void (*before)();
    void (*change)();
    char first, then;  // 'a', 'b', 'o' (other) or 0 for none
};

TEST_F(DriverLookupTest, AHeldDisplayIsHeldByNameAgainAndChangesToWhatTheNameDesignatesAreSeen)
{
    const held_name_case cases[] = {
        {"renamed", "/disp/a", [] {},
         [] {
             TC_Rename_Segment("/disp/a", "/disp/c");
             TC_Rename_Segment("/disp/b", "/disp/a");
         },
         'a', 'b'},
        {"deleted", "/disp/a", [] {}, [] { TC_Delete_Segment("/disp/a"); }, 'a', 0},
        {"owner deleted", "/disp/a", [] {}, [] { TC_Delete_Segment("/disp"); }, 'a', 0},
        {"alias defined again", "?d", [] { TC_Define_Alias("?d", "/disp/a"); },
         [] {
             TC_UnDefine_Alias("?d");
             TC_Define_Alias("?d", "/disp/b");
         },
         'a', 'b'},
        {"a second segment matches", "/disp/a*", [] {}, [] { TC_Create_Segment("/disp/ab"); }, 'a', 0},
        {"relative, another segment open", "a", [] { TC_Open_Segment("/disp"); },
         [] {
             TC_Close_Segment();
             TC_Open_Segment("/other");
         },
         'a', 'o'},
    };
    for (const held_name_case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const tt_driver *a = put_driver("/disp/a", display_entry);
        const tt_driver *b = put_driver("/disp/b", display_entry);
        const tt_driver *other = put_driver("/other/a", display_entry);
        ASSERT_NE(find_started_driver("/disp/a"), nullptr);
        const auto designated = [&](char which) -> const tt_driver * {
            return which == 'a' ? a : which == 'b' ? b : which == 'o' ? other : nullptr;
        };
        c.before();
        EXPECT_EQ(held(c.pathname), designated(c.first));
        EXPECT_EQ(held(c.pathname), designated(c.first));
        c.change();
        EXPECT_EQ(held(c.pathname), designated(c.then));
    }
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

TEST_F(DriverLookupTest, NoDriverSearchesAgainOnlyWithARootChangePending)
{
    tt_driver *late = put_driver("/later", late_entry);
    make("/later/leaf");
    ASSERT_FALSE(driver_is_set_up(late));

    tt_segment *segment = nullptr;
    clear_root_changes();
    EXPECT_EQ(find_net_started_driver(&segment, "/later/leaf"), nullptr);
    EXPECT_EQ(g_start_calls, 0);

    _TOLVAR->root->header.change_flags |= CHANGED_BELOW;
    EXPECT_EQ(find_net_started_driver(&segment, "/later/leaf"), late);
    EXPECT_EQ(segment, find_one_segment("/later/leaf"));
    EXPECT_EQ(g_start_calls, 1);
    EXPECT_TRUE(late->state & DRIVER_STARTED);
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

/* ---- the updated forms, through the recording driver ---- */

tt_object_header *build_driver_options(tt_segment *, tt_object_header *, const void *data)
{
    auto *record = static_cast<tt_driver_options *>(pool_alloc_zeroed(sizeof(tt_driver_options)));
    init_driver_options(record);
    EXPECT_TRUE(parse_driver_options_text(static_cast<const char *>(data), record));
    return &record->header;
}

/* Sets driver options on the segment `path` through the attribute store. */
void set_driver_options(const char *path, const char *text)
{
    tt_segment *segment = find_one_segment(path);
    ASSERT_NE(segment, nullptr);
    set_segment_attribute(&segment->header, tt_set_request{TYPE_DRIVER_OPTIONS, build_driver_options, text});
}

int count_of(const std::vector<int32_t> &requests, int32_t request)
{
    return static_cast<int>(std::count(requests.begin(), requests.end(), request));
}

class UpdatedDriverLookupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        TC_Create_Segment("/scene");  // starts the system
        rec.emplace("rec");
    }
    void TearDown() override
    {
        rec.reset();
        TC_Reset_System();
    }

    std::optional<recording_driver> rec;
};

TEST_F(UpdatedDriverLookupTest, ADisplayNeverUpdatedIsUpdatedBeforeAQueryAnswersFromIt)
{
    tt_driver *disp = rec->set_on("/disp");
    ASSERT_NE(disp, nullptr);
    TC_Create_Segment("/disp/model/part");
    rec->clear();

    tt_segment *segment = nullptr;
    EXPECT_EQ(find_net_updated_driver(&segment, "/disp/model/part"), disp);
    EXPECT_EQ(segment, find_one_segment("/disp/model/part"));
    const std::vector<int32_t> seen = rec->requests(disp);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), DRIVER_REQUEST_START);
    EXPECT_EQ(count_of(seen, DRIVER_REQUEST_UPDATE), 1);
    EXPECT_EQ(_TOLVAR->root->header.change_flags, 0u) << "every display was brought up to date";

    // Up to date once: the next query answers without another update.
    rec->clear();
    EXPECT_EQ(find_net_updated_driver(&segment, "/disp/model/part"), disp);
    EXPECT_TRUE(rec->requests().empty());

    // The path form: a display set later is updated before it answers.
    tt_driver *other = rec->set_on("/other");
    TC_Create_Segment("/other/leaf");
    tt_segment *leaf = find_one_segment("/other/leaf");
    rec->clear();
    tt_object_header *path[] = {&leaf->header};
    EXPECT_EQ(find_updated_driver_by_path(path, 1, &segment), other);
    EXPECT_EQ(segment, leaf);
    EXPECT_EQ(count_of(rec->requests(other), DRIVER_REQUEST_UPDATE), 1);
    EXPECT_EQ(count_of(rec->requests(disp), DRIVER_REQUEST_UPDATE), 0) << "nothing changed below /disp";
}

TEST_F(UpdatedDriverLookupTest, NoDisplayOrARefusedOneFindsNothing)
{
    TC_Create_Segment("/plain/leaf");
    tt_segment *segment = reinterpret_cast<tt_segment *>(1);
    EXPECT_EQ(find_net_updated_driver(&segment, "/plain/leaf"), nullptr);
    EXPECT_EQ(segment, find_one_segment("/plain/leaf"));
    EXPECT_EQ(find_net_updated_driver(&segment, "/no/such/segment"), nullptr);
    EXPECT_EQ(segment, nullptr);
    EXPECT_EQ(find_updated_driver_by_path(nullptr, 0, &segment), nullptr);

    recording_driver refusing("refusing");
    refusing.answer(DRIVER_REQUEST_START, 0);
    tt_driver *dead = refusing.set_on("/refused");
    ASSERT_NE(dead, nullptr);
    EXPECT_EQ(find_net_updated_driver(&segment, "/refused"), nullptr);
    EXPECT_TRUE(dead->state & DRIVER_DEAD);
    // A refused display is not asked again.
    refusing.clear();
    EXPECT_EQ(find_net_updated_driver(&segment, "/refused"), nullptr);
    EXPECT_TRUE(refusing.requests().empty());
}

TEST_F(UpdatedDriverLookupTest, AnIsolatedDisplayIsBroughtUpToDateAloneThroughItsPathname)
{
    tt_driver *main = rec->set_on("/main");
    tt_driver *iso = rec->set_on("/iso/`v/w`");
    ASSERT_NE(main, nullptr);
    ASSERT_NE(iso, nullptr);
    TC_Create_Segment("/iso/`v/w`/part");
    // The display's name reads back only when its pathname quotes it.
    ASSERT_EQ(find_one_segment("/iso/`v/w`")->header.owner, &find_one_segment("/iso")->header);
    // Both displays started, neither updated yet; then one is isolated.
    ASSERT_EQ(find_started_driver("/iso/`v/w`"), iso);
    ASSERT_TRUE(main->state & DRIVER_STARTED);
    set_driver_options("/iso/`v/w`", "isolated");
    ASSERT_TRUE(find_one_segment("/iso/`v/w`")->segment_flags & SEGMENT_ISOLATED);
    ASSERT_EQ(reinterpret_cast<tt_driver *>(_TOLVAR->isolated_driver_list), iso);
    rec->clear();

    tt_segment *segment = nullptr;
    EXPECT_EQ(find_net_updated_driver(&segment, "/iso/`v/w`/part"), iso);
    EXPECT_EQ(rec->requests(iso), (std::vector<int32_t>{DRIVER_REQUEST_UPDATE}));
    EXPECT_TRUE(rec->requests(main).empty()) << "only the isolated display is updated";
    EXPECT_TRUE(find_one_segment("/main")->header.change_flags & CHANGED_REDRAW);
    EXPECT_EQ(find_one_segment("/iso/`v/w`")->header.change_flags, 0u);
}

} // namespace
