// Deferred lists and the ordered-drawing queue: which list an item goes
// to, the heap order of the queue, its growth, and the drain onto the
// general deferred list.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "database/pathnames.h"
#include "database/segments.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"
#include "update/ordered_drawing.h"

namespace {

// Draws made straight through the display's action table. SetUp sets it back to zero, so a test
// can read how many items went past the queue.
int g_drawn = 0;
void count_drawn(tt_net_rendition *, tt_object_header *) { ++g_drawn; }

// Handed to fill_default_actions for the display's own table, so that draw_segment ends in the
// counter above and needs no real driver. The polyline test relies on this entry too, though its
// item is not a segment.
tt_driver_actions *ordered_test_actions(tt_driver_actions *actions)
{
    actions->draw_segment = count_drawn;
    return actions;
}

/* A display with empty deferred lists and a hand-made rendition whose
 * only ordered weight is the priority weight. */
class OrderedDrawingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Ordered_Test");
        display_ = static_cast<tt_display *>(pool_alloc_zeroed(sizeof(tt_display)));
        fill_default_actions(&display_->own_actions, ordered_test_actions);
        display_->actions = &display_->own_actions;
        // The display comes zeroed from the pool, which would leave each tail null. An empty list
        // has its tail at its own head, so the first append writes the head through the tail.
        for (tt_display_queue &q : display_->queues)
            q.tail = &q.head;
        display_->change_word = 0x123;
        rendition_.display = display_;
        rendition_.flags = &flags_;
        rendition_.effects = &effects_;
        // This one reference is the fixture's own. The rendition is a member and not a pool block,
        // so the references that deferred records take and give back must never bring the count
        // down to zero.
        rendition_.reference_count = 1;
        effects_.heuristics[5] = 1.0f;  // the priority weight alone
        g_drawn = 0;
    }
    void TearDown() override
    {
        // The next pointer is read before the record is freed, because the record holds it. The
        // heads stay dangling, which does no harm as the display itself is freed below.
        for (tt_display_queue &q : display_->queues)
            for (auto *r = static_cast<tt_deferred_record *>(q.head), *next = r; r; r = next) {
                next = r->next;
                free_deferred_record(r);
            }
        // After a drain the queue pointer is null, so this call has to accept null as well as a
        // queue that was never drained.
        free_priority_queue(display_->ordered_queue);
        pool_free(sizeof(tt_display), display_);
        // Each deferred record held one reference. With the lists freed only the fixture's own may
        // be left; a higher count means a leaked record, a lower one a double release.
        EXPECT_EQ(rendition_.reference_count, 1u);
        TC_Reset_System();
    }

    static tt_segment *segment_with_priority(const std::string &path, int32_t priority)
    {
        TC_Create_Segment(path.c_str());
        tt_segment *s = find_one_segment(path.c_str());
        s->priority = priority;
        return s;
    }
    // Collects one list from head to tail, which is the order of appending, so back() is the
    // newest record.
    std::vector<tt_deferred_record *> list(int32_t which) const
    {
        std::vector<tt_deferred_record *> out;
        for (auto *r = static_cast<tt_deferred_record *>(display_->queues[which].head); r; r = r->next)
            out.push_back(r);
        return out;
    }

    tt_display *display_ = nullptr;
    tt_net_rendition rendition_{};
    tt_flags_rendition flags_{};
    tt_effects_rendition effects_{};
};

TEST_F(OrderedDrawingTest, RequestedPassesChooseTheDeferredList)
{
    struct choice {
        uint32_t flags;
        int32_t list;
    };
    // Bits 0x2 and 0x10 win over 0x8, as 0x12 | 0x8 shows. Without them 0x8 leads to the hidden
    // list, also beside 0x4, but 0x8 together with 0x1 goes to the general list, and so does an
    // empty word.
    const choice cases[] = {
        {0x2, DEFERRED_WINDOW_LIST},  {0x10, DEFERRED_WINDOW_LIST}, {0x12 | 0x8, DEFERRED_WINDOW_LIST},
        {0x8, DEFERRED_HIDDEN_LIST},  {0x8 | 0x4, DEFERRED_HIDDEN_LIST}, {0x8 | 0x1, DEFERRED_GENERAL_LIST},
        {0x0, DEFERRED_GENERAL_LIST}, {0x1, DEFERRED_GENERAL_LIST},
    };
    tt_segment *item = segment_with_priority("/item", 0);
    for (const choice &c : cases) {
        flags_.words[0] = 0x8;  // passes in force do not choose
        flags_.words[1] = c.flags;
        // The lists keep growing from case to case, so the check is on growth by one and not on a
        // fixed size.
        const size_t before = list(c.list).size();
        push_deferred_item(&rendition_, &item->header);
        ASSERT_EQ(list(c.list).size(), before + 1) << std::hex << c.flags;
        tt_deferred_record *last = list(c.list).back();
        EXPECT_EQ(last->item, &item->header);
        EXPECT_EQ(last->rendition, &rendition_);
        EXPECT_EQ(last->marker, 0x123);
    }
    // Eight cases leave eight records with one reference each, so the count is 1 + 8 = 9.
    EXPECT_EQ(rendition_.reference_count, 1u + sizeof cases / sizeof cases[0]);
}

TEST_F(OrderedDrawingTest, WithOnlyThePriorityWeightSegmentsComeOutByPriority)
{
    // The 7 stands twice on purpose. The comparison below is of priorities and not of items, so it
    // does not settle which of the two equal segments comes first.
    const int32_t priorities[] = {3, -1, 7, 0, 5, 7, 2};
    std::map<tt_object_header *, int32_t> priority_of;
    for (size_t i = 0; i < sizeof priorities / sizeof priorities[0]; ++i) {
        tt_segment *s = segment_with_priority("/p" + std::to_string(i), priorities[i]);
        priority_of[&s->header] = priorities[i];
        queue_ordered_item(&rendition_, &s->header);
    }
    ASSERT_NE(display_->ordered_queue, nullptr);
    EXPECT_TRUE(list(DEFERRED_GENERAL_LIST).empty());  // nothing drawn before the drain

    drain_ordered_items(&rendition_);
    EXPECT_EQ(display_->ordered_queue, nullptr);
    std::vector<int32_t> order;
    for (tt_deferred_record *r : list(DEFERRED_GENERAL_LIST))
        order.push_back(priority_of.at(r->item));
    EXPECT_EQ(order, (std::vector<int32_t>{7, 7, 5, 3, 2, 0, -1}));
    drain_ordered_items(&rendition_);  // nothing queued: nothing happens
    EXPECT_EQ(list(DEFERRED_GENERAL_LIST).size(), order.size());
}

TEST_F(OrderedDrawingTest, AnItemOutsideEverySegmentIsDrawnAtOnce)
{
    // The zeroed header has no owner, so no segment can be found whose priority would place the
    // item. It is drawn on the spot, with no queue created and no reference taken.
    tt_object_header loose{};
    loose.type = TYPE_POLYLINE;
    queue_ordered_item(&rendition_, &loose);
    EXPECT_EQ(g_drawn, 1);
    EXPECT_EQ(display_->ordered_queue, nullptr);
    EXPECT_EQ(rendition_.reference_count, 1u);
}

TEST_F(OrderedDrawingTest, TheQueueDoublesWhenFullAndLosesNothing)
{
    // One item more than the starting capacity, which forces exactly one doubling.
    constexpr int32_t items = PRIORITY_QUEUE_START + 1;
    // The fixed seed gives the same priorities on each run, all of them from -100 to 99.
    std::mt19937 random(17);
    std::map<tt_object_header *, int32_t> priority_of;
    TC_Create_Segment("/many");
    for (int32_t i = 0; i < items; ++i) {
        const auto p = static_cast<int32_t>(random() % 200) - 100;
        tt_segment *s = segment_with_priority("/many/s" + std::to_string(i), p);
        priority_of[&s->header] = p;
        queue_ordered_item(&rendition_, &s->header);
        // With i counted from zero the queue is exactly full here and must not have grown yet;
        // growth waits for the push that finds no room.
        if (i == PRIORITY_QUEUE_START - 1) {
            EXPECT_EQ(display_->ordered_queue->capacity, PRIORITY_QUEUE_START);
        }
    }
    EXPECT_EQ(display_->ordered_queue->capacity, 2 * PRIORITY_QUEUE_START);
    EXPECT_EQ(display_->ordered_queue->count, items);

    drain_ordered_items(&rendition_);
    std::vector<tt_deferred_record *> out = list(DEFERRED_GENERAL_LIST);
    ASSERT_EQ(out.size(), static_cast<size_t>(items));
    std::map<tt_object_header *, int> seen;
    // Above the highest possible priority of 99, so the first item out passes the comparison.
    int32_t previous = 1000;
    for (tt_deferred_record *r : out) {
        ++seen[r->item];
        const int32_t p = priority_of.at(r->item);
        // Equal neighbours are allowed, since random priorities may repeat.
        EXPECT_LE(p, previous);
        previous = p;
    }
    // The number of distinct items shows that none was lost, and the counts of one show that none
    // came out twice.
    EXPECT_EQ(seen.size(), static_cast<size_t>(items));
    for (const auto &[item, count] : seen)
        EXPECT_EQ(count, 1);
}

TEST(PriorityQueue, PopsInDescendingOrderAfterGrowing)
{
    TC_Reset_System();
    enter_routine("Queue_Test");
    // Nine pushes into room for two take the capacity through 4 and 8 to 16.
    tt_priority_queue *queue = new_priority_queue(2);
    // The records only serve as identities. As they lie in one array, r - records gives back the
    // index of the popped record and with it the priority.
    tt_deferred_record records[9]{};
    const float priorities[9] = {0.5f, -2, 9, 9, 3.25f, 0, 1, -7, 4};
    for (int i = 0; i < 9; ++i)
        push_priority_queue(queue, &records[i], priorities[i]);
    EXPECT_EQ(queue->capacity, 16);
    std::vector<float> popped;
    while (tt_deferred_record *r = pop_priority_queue(queue))
        popped.push_back(priorities[r - records]);
    std::vector<float> expected(priorities, priorities + 9);
    // Sorting through reverse iterators gives descending order: 9, 9, 4, 3.25, 1, 0.5, 0, -2, -7.
    std::sort(expected.rbegin(), expected.rend());
    EXPECT_EQ(popped, expected);
    EXPECT_EQ(pop_priority_queue(queue), nullptr);
    free_priority_queue(queue);
    TC_Reset_System();
}

} // namespace
