// Tests of the hit list of a selection: which hits record_selection_hit
// keeps and in what order the assembled list comes, the search box that
// shrinks as the worst kept hit improves, the candidates of a hit, and
// the sorts. The selection context is made by hand on a display of the
// recording driver, as the select action would hang it there.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "../recording_driver.h"
#include "attributes/attribute_words.h"
#include "queries/selection_context.h"
#include "queries/selection_hits.h"
#include "runtime/object.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/input_events.h"
#include "update/net_rendition.h"

namespace {

int g_sort_warnings = 0;

// The handler is a plain function with no user pointer, so the count is a file-level variable that
// the test resets before use. Other message numbers are ignored.
void count_sort_warnings(int32_t, int32_t number, int32_t, int32_t, const char *const *, int32_t,
                         const char *const *)
{
    if (number == 288)
        ++g_sort_warnings;
}

/* One recorded hit: offset 1 names it in the tests. */
struct hit_spec {
    float proximity;
    float depth;
    bool front = false;  // on an item with an explicit drawing priority
};

class SelectionHitsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        rec_ = std::make_unique<recording_driver>();
        rec_->set_on("/d");
        TC_Update_Display();
        display_ = recording_driver::display_of("/d");
        ASSERT_NE(display_, nullptr);
        TC_Open_Segment("/scene");
        const float line[6] = {0, 0, 0, 1, 0, 0};
        item_ = key_object(TC_KInsert_Polyline(2, line));
        front_item_ = key_object(TC_KInsert_Polyline(2, line));
        // Set directly on the object, so hits on this polyline take the unsorted path while hits
        // on its twin are sorted.
        front_item_->flags |= OBJECT_FRONT;
        TC_Close_Segment();

        rendition_ = new_display_rendition(display_);
        rendition_->transform->heuristics |= HEURISTIC_SELECTION_SORTING;
        // The window is 200 by 200 pixels, 0 to 199 each way, and these are the bounds the
        // shrinking box is held to.
        rendition_->transform->pixel_rectangle[0] = 0;
        rendition_->transform->pixel_rectangle[1] = 199;
        rendition_->transform->pixel_rectangle[2] = 0;
        rendition_->transform->pixel_rectangle[3] = 199;
        event_ = reinterpret_cast<tt_selection_event *>(
            new_object(sizeof(tt_selection_event), TYPE_SELECTION_EVENT, &_TOLVAR->header));
        // The action "v" as the event carries it. The test of what a kept hit carries expects this
        // 2 back.
        event_->kind = 2;
        context_.display = display_;
        context_.event = event_;
        context_.related_limit = 5;
        // Pixels per centimetre. Proximities are square centimetres, so a proximity of 4 reaches 2
        // * 28.3465 = 56.693 pixels from the selection point.
        context_.pixel_scale_x = context_.pixel_scale_y = 28.3465f;
        context_.pixel_x = context_.pixel_y = 100.0f;
        // The display only points at the fixture's context, so TearDown has to unhook it before
        // the fixture goes away.
        display_->selection_context = &context_;
    }
    void TearDown() override
    {
        display_->selection_context = nullptr;
        // The test made the event itself, so it also gives up the reference to it, while the
        // system still exists.
        release_reference(&event_->event.header);
        free_net_rendition(rendition_);
        rec_.reset();
        TC_Reset_System();
    }

    static tt_object_header *key_object(TC_Key key) { return find_object_by_key_of_type(key, 0, 255); }

    void record(const hit_spec &h, int32_t name, tt_selection_candidate *candidates = nullptr)
    {
        // The depth is passed before the proximity, the reverse of their order in hit_spec.
        // Swapping them would compile without complaint and change the orders the tests expect.
        record_selection_hit(rendition_, h.front ? front_item_ : item_, name, -1, -1, h.depth, h.proximity,
                             SELECTION_KIND_LINES, candidates);
    }

    /* The select action's end: assembly, the cut after limit + 1, the
     * positions (volume mode keeps them free of any matrix). */
    std::vector<int32_t> finish()
    {
        assemble_selection_hits(event_, &context_);
        trim_selection_hits(event_, context_.related_limit);
        // Volume mode is added only after assembly and trimming, then taken out again, so it
        // cannot influence which hits are kept or how they are sorted.
        const uint32_t flags = context_.flags;
        context_.flags |= SELECTION_VOLUME;
        compute_hit_positions(event_->hits, &context_);
        context_.flags = flags;
        std::vector<int32_t> names;
        for (tt_selection_hit *h = event_->hits; h; h = h->next)
            names.push_back(h->offsets[0]);
        return names;
    }

    std::unique_ptr<recording_driver> rec_;
    tt_display *display_ = nullptr;
    tt_object_header *item_ = nullptr;
    tt_object_header *front_item_ = nullptr;
    tt_net_rendition *rendition_ = nullptr;
    tt_selection_event *event_ = nullptr;
    tt_selection_context context_{};

    static constexpr uint32_t SELECTION_KIND_LINES = 0x4;
};

struct list_case {
    const char *name;
    int32_t related_limit;
    uint32_t flags;                // context flags
    std::vector<hit_spec> hits;    // recorded in order, named 0, 1, 2 ...
    std::vector<int32_t> expected; // names in the final list
};

class SelectionHitListTable : public SelectionHitsTest, public ::testing::WithParamInterface<list_case> {};

TEST_P(SelectionHitListTable, KeepsAndOrdersTheHits)
{
    const list_case &c = GetParam();
    // Limit and flags go in before the first hit, because recording already uses them to choose
    // the list and to drop hits.
    context_.related_limit = c.related_limit;
    context_.flags = c.flags;
    for (size_t i = 0; i < c.hits.size(); ++i)
        record(c.hits[i], static_cast<int32_t>(i));
    EXPECT_EQ(finish(), c.expected) << c.name;
}

// A limit of n keeps n + 1 hits. In the first row the six smallest proximities, 0.5, 1, 2, 3, 4
// and 5, belong to hits 7, 3, 5, 1, 9 and 0. Unsorted lists work differently: they take hits until
// full and then refuse more, so the bounded area with limit 2 keeps the first three, listed as 2,
// 1, 0, although hit 4 is nearer than hit 1.
const list_case list_cases[] = {
    {"the default limit of 5 keeps the six nearest, nearest first",
     5,
     0,
     {{5, 0}, {3, 0}, {9, 0}, {1, 0}, {7, 0}, {2, 0}, {8, 0}, {0.5f, 0}, {6, 0}, {4, 0}},
     {7, 3, 5, 1, 9, 0}},
    {"equal proximities: the nearer depth first", 5, 0, {{1, 3}, {1, 1}, {1, 2}}, {1, 2, 0}},
    {"a tie on both keys at the limit: the later hit survives", 1, 0, {{1, 1}, {2, 2}, {2, 2}}, {0, 2}},
    {"a tie on both keys beyond the limit: the earlier is dropped", 1, 0, {{2, 2}, {2, 2}, {2, 2}}, {1, 2}},
    {"explicit drawing priority: before every sorted hit, latest first",
     5,
     0,
     {{0, 0}, {9, 9, true}, {1, 1}, {8, 8, true}},
     {3, 1, 0, 2}},
    {"unbounded area without a limit: every hit by depth, equal depths latest first",
     SELECTION_LIMIT_NONE,
     SELECTION_AREA | SELECTION_AREA_UNBOUNDED_DEPTH,
     {{0, 3}, {0, 1}, {0, 2}, {0, 1}, {0, 5}},
     {3, 1, 2, 0, 4}},
    {"a point selection without a related limit keeps its hits",
     SELECTION_LIMIT_NONE,
     0,
     {{4, 0}, {2, 0}, {3, 0}, {1, 0}},
     {3, 1, 2, 0}},
    {"an area with a bounded depth range keeps the hits unsorted, latest first",
     2,
     SELECTION_AREA,
     {{1, 0}, {5, 0}, {0, 0}, {3, 0}, {2, 0}},
     {2, 1, 0}},
    {"an unbounded area with a limit keeps the nearest depths",
     1,
     SELECTION_AREA | SELECTION_AREA_UNBOUNDED_DEPTH,
     {{0, 3}, {0, 1}, {0, 2}, {0, 0.5f}},
     {3, 1}},
};

// Each row becomes a test of its own, with a freshly made context, so no row sees the box or heap
// of another.
INSTANTIATE_TEST_SUITE_P(Cases, SelectionHitListTable, ::testing::ValuesIn(list_cases));

TEST_F(SelectionHitsTest, SortingOffKeepsTheHitsAsFoundLatestFirst)
{
    rendition_->transform->heuristics &= ~HEURISTIC_SELECTION_SORTING;
    context_.related_limit = 2;
    // The proximities fall from 5 to 1, so a sorted list would have kept the last three hits.
    // Keeping 0, 1 and 2 shows that the order of arrival decides.
    for (int32_t i = 0; i < 5; ++i)
        record({static_cast<float>(5 - i), 0}, i);
    // The unsorted list is full at limit + 1 = 3.
    EXPECT_EQ(finish(), (std::vector<int32_t>{2, 1, 0}));
}

TEST_F(SelectionHitsTest, AFullUnsortedListDropsTheSortedHits)
{
    // Room for two hits. Hits 0 and 1 fill the unsorted list, so the sorted hit 2 is dropped at
    // the end and hit 3 is turned away.
    context_.related_limit = 1;
    record({0, 0, true}, 0);
    record({0, 0, true}, 1);
    record({0, 0}, 2);  // sorted, but the unsorted list already holds limit + 1
    record({0, 0, true}, 3);
    EXPECT_EQ(finish(), (std::vector<int32_t>{1, 0}));
}

TEST_F(SelectionHitsTest, TheBoxShrinksToTheWorstKeptProximity)
{
    // The heap holds two hits, so the box cannot shrink before the second one is recorded.
    context_.related_limit = 1;
    context_.box[0] = 0.0f;
    context_.box[1] = 199.0f;
    context_.box[2] = 0.0f;
    context_.box[3] = 199.0f;
    record({4, 0}, 0);
    EXPECT_EQ(context_.box[1], 199.0f);  // one hit: the heap is not full
    record({1, 0}, 1);
    // Worst kept proximity 4 square centimetres: 2 cm each way, a hair less.
    const float half = 2.0f * 28.3465f * 0.999f;
    EXPECT_FLOAT_EQ(context_.half_width_x, half);
    EXPECT_FLOAT_EQ(context_.box[0], 100.0f - half);
    EXPECT_FLOAT_EQ(context_.box[1], 100.0f + half);
    // An exact hit collapses the box onto the selection point.
    record({0, 0}, 2);
    record({0, 0}, 3);
    EXPECT_EQ(context_.box[0], 100.0f);
    EXPECT_EQ(context_.box[1], 100.0f);
    EXPECT_EQ(context_.box[2], 100.0f);
    EXPECT_EQ(context_.half_width_y, 0.0f);
    EXPECT_EQ(context_.proximity_limit, 0.0f);
}

TEST_F(SelectionHitsTest, TheShrunkBoxStaysInsideTheWindow)
{
    // With a limit of 0 a single hit fills the heap, so the box shrinks at once.
    context_.related_limit = 0;
    context_.pixel_x = 195.0f;
    context_.pixel_y = 3.0f;
    record({1, 0}, 0);
    // The half width is about 28.32 pixels. 195 + 28.32 would pass the right edge and 3 - 28.32
    // would fall below 0, so both are held at the window, while the left side at about 166.68 is
    // free to move.
    EXPECT_EQ(context_.box[1], 199.0f);
    EXPECT_EQ(context_.box[2], 0.0f);
    EXPECT_FLOAT_EQ(context_.box[0], 195.0f - 28.3465f * 0.999f);
}

TEST_F(SelectionHitsTest, AKeptHitCarriesWhatTheSelectionKnewOfIt)
{
    context_.selection_x = 0.25f;
    context_.selection_y = -0.5f;
    rendition_->options->selectability[1] = 0x4;  // lines by exactly this action
    record({1, 2}, 7);
    // The option is changed between the two records, so each hit must take its action when it is
    // recorded and not when the list is assembled.
    rendition_->options->selectability[1] = 0;
    record({2, 2}, 8);
    ASSERT_EQ(finish(), (std::vector<int32_t>{7, 8}));
    const tt_selection_hit *first = event_->hits;
    EXPECT_EQ(first->item, item_);
    EXPECT_EQ(first->action, 2);
    EXPECT_EQ(first->next->action, 8);  // the fallback of "v"
    EXPECT_EQ(first->window_x, 0.25f);
    EXPECT_EQ(first->window_y, -0.5f);
    EXPECT_EQ(first->rendition, nullptr);  // released once the positions are in
    // The depth given to record comes back as the third coordinate, since volume mode applies no
    // matrix.
    EXPECT_EQ(first->world[2], 2.0f);
}

TEST_F(SelectionHitsTest, WithoutASelectionNothingIsRecorded)
{
    display_->selection_context = nullptr;
    record({1, 1}, 0, new_selection_candidate(0, 0, 0, 1, 1));
    EXPECT_EQ(event_->hits, nullptr);
    // Neither the finished list nor the heap may be touched, because a sorted hit would show up in
    // the heap first.
    EXPECT_EQ(event_->hit_heap, nullptr);
}

int32_t candidate_count(const tt_selection_candidate *c)
{
    int32_t n = 0;
    for (; c; c = c->next)
        ++n;
    return n;
}

TEST_F(SelectionHitsTest, AShellKeepsOneCandidateWithAnInternalLimitOfZero)
{
    TC_Open_Segment("/scene");
    const float points[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const int32_t faces[4] = {3, 0, 1, 2};
    tt_object_header *shell = key_object(TC_KInsert_Shell(3, points, 4, faces));
    TC_Close_Segment();
    rendition_->options->heuristics[1] = 0;
    tt_selection_candidate *list = nullptr;
    for (int32_t i = 0; i < 40; ++i) {
        // The proximity falls as i grows, from 40 down to 1, so candidate 39 is the nearest. As
        // with hits, a limit of 0 still keeps one.
        tt_selection_candidate *c = new_selection_candidate(i, -1, -1, static_cast<float>(40 - i), 0);
        c->next = list;
        list = c;
    }
    record_selection_hit(rendition_, shell, 0, -1, -1, 0, 0, 0x1, list);
    // Before finish the hit sits in the heap; event_->hits is filled by the assembly.
    ASSERT_NE(event_->hit_heap, nullptr);
    finish();
    ASSERT_NE(event_->hits, nullptr);
    const tt_selection_candidate *kept = event_->hits->candidates;
    ASSERT_EQ(candidate_count(kept), 1);
    EXPECT_EQ(kept->offsets[0], 39);  // the nearest
}

TEST_F(SelectionHitsTest, ALineKeepsAllItsCandidatesSortedByProximityThenDepth)
{
    rendition_->options->heuristics[1] = 0;  // the shells' limit does not bind other items
    const float keys[][2] = {{3, 1}, {1, 2}, {1, 1}, {2, 0}};
    tt_selection_candidate *list = nullptr;
    // Pushing at the front from 3 down to 0 leaves the list in the order 0, 1, 2, 3. Sorted by the
    // key pairs this becomes (1,1), (1,2), (2,0), (3,1), which are candidates 2, 1, 3, 0.
    for (int32_t i = 3; i >= 0; --i) {
        tt_selection_candidate *c = new_selection_candidate(i, -1, -1, keys[i][0], keys[i][1]);
        c->next = list;
        list = c;
    }
    record({0, 0}, 0, list);
    finish();
    std::vector<int32_t> order;
    for (const tt_selection_candidate *c = event_->hits->candidates; c; c = c->next)
        order.push_back(c->offsets[0]);
    EXPECT_EQ(order, (std::vector<int32_t>{2, 1, 3, 0}));
}

TEST_F(SelectionHitsTest, InAnUnboundedAreaCandidatesGoByDepthThenByTheirGivenOrder)
{
    context_.flags = SELECTION_AREA | SELECTION_AREA_UNBOUNDED_DEPTH;
    const float depths[] = {2, 1, 2, 0};
    tt_selection_candidate *list = nullptr;
    for (int32_t i = 3; i >= 0; --i) {
        // The proximities are equal, so only the depths 2, 1, 2, 0 can decide. Candidates 0 and 2
        // tie at depth 2 and stay in their given order, whereas tied hits in such an area come
        // latest first.
        tt_selection_candidate *c = new_selection_candidate(i, -1, -1, 100.0f, depths[i]);
        c->next = list;
        list = c;
    }
    record({0, 0}, 0, list);
    finish();
    std::vector<int32_t> order;
    for (const tt_selection_candidate *c = event_->hits->candidates; c; c = c->next)
        order.push_back(c->offsets[0]);
    EXPECT_EQ(order, (std::vector<int32_t>{3, 1, 0, 2}));
}

TEST_F(SelectionHitsTest, TenThousandEqualCandidatesSortWithoutTheDepthWarning)
{
    g_sort_warnings = 0;
    TC_Define_Error_Handler(count_sort_warnings);
    tt_selection_candidate *list = nullptr;
    // Equal keys give a partitioning sort nothing to split on, which can make it recurse deeply.
    // The list is long enough for that to show.
    for (int32_t i = 0; i < 10000; ++i) {
        tt_selection_candidate *c = new_selection_candidate(i, -1, -1, 1.0f, 1.0f);
        c->next = list;
        list = c;
    }
    // The sort relinks the nodes and returns the new head; the old head may now be anywhere in the
    // list. The count that follows checks that no node was lost.
    list = sort_selection_candidates(list);
    EXPECT_EQ(candidate_count(list), 10000);
    EXPECT_EQ(g_sort_warnings, 0);
    // These candidates were never handed to a hit, so the test frees them itself.
    free_candidate_list(list);
    // The handler is registered with the system and would go on counting beyond this test if it
    // stayed.
    TC_UnDefine_Error_Handler(count_sort_warnings);
}

TEST_F(SelectionHitsTest, ManyCandidatesComeOutInOrderAndTheSameOrderEveryTime)
{
    auto build = [] {
        tt_selection_candidate *list = nullptr;
        // A fixed seed makes both builds identical. The keys take at most 50 proximities by 7
        // depths, 350 pairs for 5000 candidates, so there are many ties.
        uint32_t seed = 12345;
        for (int32_t i = 0; i < 5000; ++i) {
            seed = seed * 1103515245u + 12345u;
            tt_selection_candidate *c =
                new_selection_candidate(i, -1, -1, static_cast<float>((seed >> 16) % 50), static_cast<float>(i % 7));
            c->next = list;
            list = c;
        }
        return list;
    };
    // The counter carries over from one sort to the next, so it is set to the same value before
    // each. Otherwise the order among ties might differ between the two runs.
    _TOLVAR->pivot_counter = 99;
    tt_selection_candidate *a = sort_selection_candidates(build());
    _TOLVAR->pivot_counter = 99;
    tt_selection_candidate *b = sort_selection_candidates(build());
    bool ordered = true, same = true;
    for (const tt_selection_candidate *x = a, *y = b; x && y; x = x->next, y = y->next) {
        if (x->next && (x->proximity > x->next->proximity ||
                        (x->proximity == x->next->proximity && x->depth > x->next->depth)))
            ordered = false;
        // The offsets name the candidates, so this also compares the order of those with equal
        // keys, which the check above cannot see.
        if (x->offsets[0] != y->offsets[0])
            same = false;
    }
    EXPECT_TRUE(ordered);
    EXPECT_TRUE(same);
    free_candidate_list(a);
    free_candidate_list(b);
}

TEST_F(SelectionHitsTest, ManyHitsOfAnUnboundedAreaComeOutByDepth)
{
    context_.related_limit = SELECTION_LIMIT_NONE;
    context_.flags = SELECTION_AREA | SELECTION_AREA_UNBOUNDED_DEPTH;
    // The depths cycle through the 101 values from 0 to 100, so 3000 hits put 29 or 30 on each
    // depth. Hits 0 and 101 both have depth 0, and 101 must come out first.
    for (int32_t i = 0; i < 3000; ++i)
        record({0, static_cast<float>((i * 7919) % 101)}, i);
    const std::vector<int32_t> names = finish();
    ASSERT_EQ(names.size(), 3000u);
    bool ordered = true;
    for (size_t i = 1; i < names.size(); ++i) {
        const int32_t a = names[i - 1], b = names[i];
        // The depth is worked out again from the name, since finish returns only names.
        const int32_t da = (a * 7919) % 101, db = (b * 7919) % 101;
        if (da > db || (da == db && a < b))  // equal depths: the later found first
            ordered = false;
    }
    EXPECT_TRUE(ordered);
}

}  // namespace
