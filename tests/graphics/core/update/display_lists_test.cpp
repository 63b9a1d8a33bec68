// The drivers' display-list cache entries: release through request 36 to
// a driver still registered, the deletion of a started driver releasing
// the lists of its subtree before it stops, generic release, and marking
// entries stale before a segment's geometry changes.
#include <gtest/gtest.h>

#include <vector>

#include "../recording_driver.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/display_lists.h"

namespace {

// Hangs cache entries on a segment's display_lists chain through a recording driver, then releases
// them or marks them stale and compares the recorded requests with what is left on the chain.
// Handles are addresses of local integers, so a test can tell by identity which entry a driver was
// asked to free. The fixture resets the system around each test, and core_hooks is saved before
// the first reset and put back after the last.
class DisplayListsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_hooks_ = core_hooks;
        TC_Reset_System();
        enter_routine("Display_Lists_Test");
    }
    void TearDown() override
    {
        TC_Reset_System();
        core_hooks = saved_hooks_;
    }

    static tt_segment *segment(const char *path)
    {
        TC_Open_Segment(path);
        TC_Close_Segment();
        return find_one_segment(path);
    }
    // Gives the address of the head link rather than its value, so new_display_list can hang an
    // entry on the segment and a test can also read or detach the chain.
    static tt_object_header **chain_of(tt_segment *s)
    {
        return reinterpret_cast<tt_object_header **>(&s->display_lists);
    }
    static int count(tt_object_header *chain)
    {
        int n = 0;
        for (; chain; chain = chain->next)
            ++n;
        return n;
    }
    tt_core_hooks saved_hooks_{};
};

TEST_F(DisplayListsTest, ReleasingAChainHandsEachHandleToItsDriver)
{
    recording_driver rec;
    tt_driver *a = rec.set_on("/a");
    tt_driver *b = rec.set_on("/b");
    std::vector<intptr_t> freed;
    // Notes handles in the order the driver receives them, which also reveals the order in which
    // the chain is walked.
    rec.intercept(&tt_driver_actions::free_display_list, std::function<void(tt_display *, void *)>(
                                                             [&](tt_display *, void *handle) {
                                                                 freed.push_back(reinterpret_cast<intptr_t>(handle));
                                                             }));
    tt_segment *s = segment("/scene");
    int handles[3];
    // New entries go to the front: after these calls the chain reads handles[2], handles[1],
    // handles[0]. Releasing for driver a therefore frees 2 and then 0, and leaves b's entry 1 in
    // place.
    new_display_list(a, &handles[0], 0, chain_of(s));
    new_display_list(b, &handles[1], 64, chain_of(s));
    new_display_list(a, &handles[2], 0, chain_of(s));
    ASSERT_EQ(count(*chain_of(s)), 3);

    // One driver's entries only.
    release_segment_display_lists(s, &a->header);
    EXPECT_EQ(freed, (std::vector<intptr_t>{reinterpret_cast<intptr_t>(&handles[2]),
                                            reinterpret_cast<intptr_t>(&handles[0])}));
    EXPECT_EQ(count(*chain_of(s)), 1);
    // Then every driver's.
    freed.clear();
    // A null driver header selects the entries of every driver.
    release_segment_display_lists(s, nullptr);
    EXPECT_EQ(freed, (std::vector<intptr_t>{reinterpret_cast<intptr_t>(&handles[1])}));
    EXPECT_EQ(*chain_of(s), nullptr);
}

TEST_F(DisplayListsTest, EntriesOfAGoneDriverAreFreedWithoutRequests)
{
    recording_driver rec;
    tt_driver *a = rec.set_on("/a");
    tt_segment *s = segment("/scene");
    int handle = 0;
    tt_display_list *entry = new_display_list(a, &handle, 0, chain_of(s));
    EXPECT_EQ(display_list_driver(entry), a);
    // The key is copied first because a must not be read once its segment is deleted.
    const TC_Key gone = a->header.internal_key;
    TC_Delete_Segment("/a");

    // New drivers may take the freed memory; the old key names none of them.
    tt_driver *b = rec.set_on("/b");
    tt_display_list *orphan = new_display_list(b, &handle, 0, chain_of(s));
    // The entry is made for b and then given the old key, so the lookup has to fail on the key
    // alone, even if b happens to occupy the memory a had.
    orphan->driver_key = gone;
    EXPECT_EQ(display_list_driver(entry), nullptr);
    EXPECT_EQ(display_list_driver(orphan), nullptr);
    rec.clear();
    release_segment_display_lists(s, nullptr);
    // No driver is asked to free anything, yet the chain below must still end up empty.
    EXPECT_TRUE(rec.requests().empty());
    EXPECT_EQ(*chain_of(s), nullptr);
}

TEST_F(DisplayListsTest, DeletingAStartedDriverReleasesItsSubtreeListsBeforeStopping)
{
    recording_driver rec;
    tt_driver *a = rec.set_on("/a");
    ASSERT_EQ(send_driver_request(a, DRIVER_REQUEST_START), -1);
    // The start request is sent directly, so the test sets the started bit itself before the
    // deletion.
    a->state |= DRIVER_STARTED;
    // The list hangs on a child of the driver segment, so the deletion has to look through the
    // subtree to find it.
    tt_segment *below = segment("/a/part");
    int handle = 0;
    new_display_list(a, &handle, 0, chain_of(below));
    rec.clear();

    TC_Delete_Segment("/a");
    const std::vector<int32_t> requests = rec.requests(a);
    // Guards the range of three requests copied from the vector on the next line.
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(std::vector<int32_t>(requests.begin(), requests.begin() + 3), (std::vector<int32_t>{36, 1, 5}));
    ASSERT_EQ(rec.calls("free_display_list").size(), 1u);
    EXPECT_EQ(rec.calls("free_display_list")[0].i(0), reinterpret_cast<intptr_t>(&handle));
}

TEST_F(DisplayListsTest, LastReleaseOfAnEntryFreesItsHandle)
{
    recording_driver rec;
    tt_driver *a = rec.set_on("/a");
    tt_segment *s = segment("/scene");
    int handle = 0;
    new_display_list(a, &handle, 0, chain_of(s));
    rec.clear();
    // Detaches the entry by hand, clearing the segment's head link and the entry's back link, so
    // the release works on a free-standing chain.
    tt_object_header *chain = *chain_of(s);
    *chain_of(s) = nullptr;
    chain->back = nullptr;
    release_object_chain(chain);
    EXPECT_EQ(rec.requests(), (std::vector<int32_t>{36}));
    EXPECT_EQ(rec.calls("free_display_list")[0].i(0), reinterpret_cast<intptr_t>(&handle));
}

TEST_F(DisplayListsTest, ChangingASegmentsGeometryMarksItsListsStale)
{
    recording_driver rec;
    tt_driver *a = rec.set_on("/a");
    tt_segment *s = segment("/scene");
    tt_display_list *entry = new_display_list(a, nullptr, 0, chain_of(s));
    ASSERT_EQ(entry->head.validity, 0);
    const float points[] = {0, 0, 0, 1, 1, 0};
    // The entry is read again after the insert, so the geometry change must mark it and leave it
    // allocated.
    TC_QKInsert_Polyline("/scene", 2, points);
    EXPECT_EQ(entry->head.validity, -1);

    // Set back to 0 so that the -1 below can come only from the direct call, not from the insert
    // above.
    entry->head.validity = 0;
    mark_display_lists_stale(s);
    EXPECT_EQ(entry->head.validity, -1);
    release_segment_display_lists(s, nullptr);
}

} // namespace
