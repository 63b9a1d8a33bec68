// Includes: making them by pathname, by key and under a condition, the
// duplicate and cycle refusals of "sanity checking", their place in the
// includer's contents, what they carry into the includer, and deleting
// them.
#include "../attributes/attributes_fixture.h"

#include "attributes/conditions.h"
#include "database/includes.h"

namespace {

using namespace attribute_testing;

class IncludesTest : public AttributeStoreFixture {
protected:
    static std::vector<tt_include *> includes_of(tt_segment *segment)
    {
        std::vector<tt_include *> found;
        for (tt_object_header *item = segment->contents; item; item = item->next)
            if (item->type == TYPE_INCLUDE && live(item))
                found.push_back(reinterpret_cast<tt_include *>(item));
        return found;
    }

    static void set_sanity(bool on)
    {
        if (on)
            _TOLVAR->system_flags |= SYSTEM_SANITY_CHECKING;
        else
            _TOLVAR->system_flags &= ~SYSTEM_SANITY_CHECKING;
    }

    static TC_Key include_into(const char *includer, tt_segment *target)
    {
        TC_Open_Segment(includer);
        const TC_Key key = TC_KInclude_Segment_By_Key(target->header.key);
        TC_Close_Segment();
        return key;
    }
};

TEST_F(IncludesTest, IncludeLinksIntoContentsAndReferrers)
{
    tt_segment *target = segment("/lib/part");
    tt_segment *a = segment("/a");
    const int32_t held_before = target->header.reference_count;
    TC_Open_Segment("/a");
    TC_Include_Segment("/lib/part");
    TC_Close_Segment();
    ASSERT_EQ(includes_of(a).size(), 1u);
    tt_include *inc = includes_of(a)[0];
    EXPECT_EQ(inc->included, &target->header);
    EXPECT_EQ(inc->header.owner, &a->header);
    EXPECT_EQ(target->referrers, &inc->header);
    EXPECT_EQ(target->header.reference_count, held_before + 1);
    EXPECT_EQ(inc->conditions, nullptr);
    EXPECT_NE(a->contains & CONTAINS_INCLUDES, 0u);
}

TEST_F(IncludesTest, DuplicateMadeOnceWithSanityCheckingTwiceWithout)
{
    tt_segment *target = segment("/t");
    tt_segment *a = segment("/a");
    const TC_Key first = include_into("/a", target);
    EXPECT_LT(first, NO_KEY);  // an internal key
    EXPECT_EQ(include_into("/a", target), first);
    EXPECT_EQ(includes_of(a).size(), 1u);

    set_sanity(false);
    const TC_Key second = include_into("/a", target);
    EXPECT_NE(second, first);
    EXPECT_NE(second, NO_KEY);
    EXPECT_EQ(includes_of(a).size(), 2u);
}

TEST_F(IncludesTest, DuplicateFoundThroughContentsWhenTheSegmentIsWidelyHeld)
{
    // Twenty or more holders switch the search from the referrers list to
    // the includer's contents; both find the same include.
    tt_segment *target = segment("/t");
    tt_segment *a = segment("/a");
    for (int i = 0; i < 25; ++i)
        add_reference(&target->header);
    const TC_Key first = include_into("/a", target);
    EXPECT_EQ(include_into("/a", target), first);
    EXPECT_EQ(includes_of(a).size(), 1u);
    for (int i = 0; i < 25; ++i)
        release_reference(&target->header);
}

TEST_F(IncludesTest, DifferentConditionsAreNotDuplicates)
{
    tt_segment *target = segment("/t");
    tt_segment *a = segment("/a");
    TC_Open_Segment("/a");
    const TC_Key plain = TC_KInclude_Segment_By_Key(target->header.key);
    const TC_Key when_x = TC_KConditional_Include("/t", "x");
    const TC_Key when_x_again = TC_KConditional_Include("/t", "x");
    TC_Close_Segment();
    EXPECT_NE(plain, when_x);
    EXPECT_EQ(when_x, when_x_again);
    ASSERT_EQ(includes_of(a).size(), 2u);
    tt_include *conditional = includes_of(a)[0];
    ASSERT_NE(conditional->conditions, nullptr);
    tt_condition_list expected{};
    ASSERT_TRUE(compile_condition_expression("x", &expected));
    EXPECT_TRUE(same_condition_list(conditional->conditions, &expected));
    free_condition_list(&expected);
}

TEST_F(IncludesTest, CyclesRefusedWithSanityChecking)
{
    tt_segment *top = segment("/top");
    tt_segment *child = segment("/top/child");
    tt_segment *other = segment("/other");
    EXPECT_EQ(include_into("/top/child", top), NO_KEY);  // into its own subsegment
    EXPECT_EQ(include_into("/top", top), NO_KEY);        // into itself
    EXPECT_TRUE(includes_of(child).empty());
    EXPECT_TRUE(includes_of(top).empty());
    // Through an include: /other includes /top, so /top may not include /other.
    EXPECT_NE(include_into("/other", top), NO_KEY);
    EXPECT_EQ(include_into("/top/child", other), NO_KEY);
    EXPECT_TRUE(includes_of(child).empty());
    EXPECT_TRUE(segment_reaches(child, other));
    EXPECT_FALSE(segment_reaches(other, child));
}

TEST_F(IncludesTest, CycleMadeWithoutSanityCheckingAndReachStillEnds)
{
    tt_segment *a = segment("/a");
    tt_segment *b = segment("/b");
    tt_segment *c = segment("/c");
    set_sanity(false);
    // Bounding volumes stay on: computing the bounds of a cyclic scene must
    // end too.
    ASSERT_TRUE(_TOLVAR->system_flags & SYSTEM_BOUNDING_VOLUMES);
    EXPECT_NE(include_into("/a", b), NO_KEY);
    EXPECT_NE(include_into("/b", a), NO_KEY);
    EXPECT_EQ(includes_of(b).size(), 1u);
    EXPECT_TRUE(segment_reaches(a, b));
    EXPECT_FALSE(segment_reaches(a, c));  // must end despite the cycle
    // Take the cycle apart so that the records can be released.
    delete_object(&includes_of(a)[0]->header);
}

TEST_F(IncludesTest, ConditionalIncludeOfTwoSegmentsMakesTwoAndAnswersMinusOne)
{
    segment("/lib/one");
    segment("/lib/two");
    tt_segment *a = segment("/a");
    TC_Open_Segment("/a");
    EXPECT_EQ(TC_KConditional_Include("/lib/*", "x and y"), NO_KEY);
    TC_Close_Segment();
    ASSERT_EQ(includes_of(a).size(), 2u);
    for (tt_include *inc : includes_of(a))
        ASSERT_NE(inc->conditions, nullptr);
}

TEST_F(IncludesTest, NewestIncludeFirstAndIncludesBeforeSubsegments)
{
    tt_segment *t1 = segment("/t1");
    tt_segment *t2 = segment("/t2");
    segment("/a/sub");
    include_into("/a", t1);
    include_into("/a", t2);
    tt_segment *a = find_one_segment("/a");
    std::vector<tt_object_header *> order;
    for (tt_object_header *item = a->contents; item; item = item->next)
        order.push_back(item);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(include_target(order[0]), t2);
    EXPECT_EQ(include_target(order[1]), t1);
    EXPECT_EQ(order[2], &find_one_segment("/a/sub")->header);
    EXPECT_LT(reinterpret_cast<tt_include *>(order[1])->priority,
              reinterpret_cast<tt_include *>(order[0])->priority);
}

TEST_F(IncludesTest, TwoLightsRaiseIncluderAndAncestorsByTwo)
{
    tt_segment *lamp = segment("/lamp");
    insert_light(lamp);
    insert_light(lamp);
    ASSERT_EQ(lamp->light_count, 2);
    tt_segment *room = segment("/house/room");
    tt_segment *house = find_one_segment("/house");
    const int root_before = root_->light_count;
    include_into("/house/room", lamp);
    EXPECT_EQ(room->light_count, 2);
    EXPECT_EQ(house->light_count, 2);
    EXPECT_EQ(root_->light_count, root_before + 2);
}

TEST_F(IncludesTest, IncludedWindowBecomesAFrontItem)
{
    tt_segment *w = segment("/w");
    w->segment_flags |= SEGMENT_HAS_WINDOW;
    tt_segment *a = segment("/a");
    include_into("/a", w);
    ASSERT_EQ(includes_of(a).size(), 1u);
    EXPECT_NE(includes_of(a)[0]->header.flags & OBJECT_FRONT, 0);
    EXPECT_NE(a->segment_flags & SEGMENT_FRONT_CONTENTS, 0u);
    EXPECT_NE(a->contains & CONTAINS_WINDOWS, 0u);
    w->segment_flags &= ~SEGMENT_HAS_WINDOW;
}

TEST_F(IncludesTest, NothingMadeOnBadInput)
{
    tt_segment *target = segment("/t");
    tt_segment *a = segment("/a");
    TC_Open_Segment("/a");
    EXPECT_EQ(TC_KInclude_Segment_By_Key(12345), NO_KEY);        // no such key
    EXPECT_EQ(TC_KConditional_Include("/nowhere", "x"), NO_KEY);  // matches nothing
    EXPECT_EQ(TC_KConditional_Include("/t", "x and ("), NO_KEY);  // does not compile
    TC_Include_Segment(nullptr);
    TC_Close_Segment();
    EXPECT_TRUE(includes_of(a).empty());
    EXPECT_EQ(target->referrers, nullptr);

    const TC_Key gone = target->header.key;
    TC_Delete_By_Key(gone);
    TC_Open_Segment("/a");
    EXPECT_EQ(TC_KInclude_Segment_By_Key(gone), NO_KEY);  // deleted segment
    TC_Close_Segment();
}

TEST_F(IncludesTest, DeletingAnIncludeGivesBackItsHoldAndLeavesTheReferrers)
{
    tt_segment *target = segment("/t");
    tt_segment *a = segment("/a");
    const int32_t held_before = target->header.reference_count;
    TC_Open_Segment("/a");
    const TC_Key key = TC_KConditional_Include("/t", "x");
    TC_Close_Segment();
    ASSERT_NE(key, NO_KEY);
    TC_Delete_By_Key(key);
    finish_update();
    EXPECT_TRUE(includes_of(a).empty());
    EXPECT_EQ(target->referrers, nullptr);
    EXPECT_EQ(target->header.reference_count, held_before);
}

} // namespace

namespace {

// What a move and an include ask before they are made: whether a segment
// is reached from another through its owners, and through the includes of
// any segment on the way, wherever on the chain the include stands; a
// style reference is no include, and a deleted include reaches nothing.
TEST_F(IncludesTest, ReachThroughOwnersAndIncludesAnywhereOnTheChain)
{
    tt_segment *x = segment("/x");
    tt_segment *y = segment("/x/y");
    tt_segment *z = segment("/x/y/z");
    tt_segment *top_holder = segment("/topholder");
    tt_segment *mid_holder = segment("/midholder/inner");
    tt_segment *styled = segment("/styled");
    tt_segment *stranger = segment("/stranger/below");
    include_into("/topholder", x);
    const TC_Key middle = include_into("/midholder/inner", y);
    ASSERT_NE(middle, NO_KEY);
    TC_Open_Segment("/styled");
    TC_Style_Segment("/x");
    TC_Close_Segment();

    struct Case {
        const char *name;
        tt_segment *from, *to;
        bool reached;
    } const cases[] = {
        {"itself", z, z, true},
        {"its owner", z, y, true},
        {"the top of its chain", z, x, true},
        {"its subsegment", x, y, false},
        {"a stranger", z, stranger, false},
        {"the includer of the top of its chain", z, top_holder, true},
        {"the includer of the middle of its chain", z, mid_holder, true},
        {"the owner of that includer", z, as_segment(mid_holder->header.owner), true},
        {"below the includer of the middle", y, stranger, false},
        {"the top's includer, from the top", x, top_holder, true},
        {"the middle's includer, from the top", x, mid_holder, false},
        {"a segment styled by the chain", y, styled, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(segment_reaches(c.from, c.to), c.reached) << c.name;

    TC_Delete_By_Key(middle);
    EXPECT_FALSE(segment_reaches(z, mid_holder)) << "a deleted include";
    EXPECT_TRUE(segment_reaches(z, top_holder)) << "the include that stays";
}

// Long chains: more segments walked than a reach keeps in place, through
// an include at the top of each, and round a cycle made with "sanity
// checking" off; every answer as on short chains, and every walk ends.
TEST_F(IncludesTest, ReachAlongLongChainsAndRoundALongCycle)
{
    std::string d = "/d", e = "/e", f = "/f";
    for (int i = 1; i <= 50; ++i) {
        d += "/l" + std::to_string(i);
        e += "/m" + std::to_string(i);
        f += "/n" + std::to_string(i);
    }
    tt_segment *d_bottom = segment(d.c_str());
    tt_segment *e_bottom = segment(e.c_str());
    tt_segment *f_bottom = segment(f.c_str());
    tt_segment *e_top = segment("/e");
    tt_segment *f_top = segment("/f");
    include_into(e.c_str(), segment("/d"));  // the bottom of /e includes /d
    include_into(f.c_str(), e_top);          // the bottom of /f includes /e
    EXPECT_TRUE(segment_reaches(d_bottom, e_bottom));
    EXPECT_TRUE(segment_reaches(d_bottom, e_top));
    EXPECT_TRUE(segment_reaches(d_bottom, f_top)) << "through two includes, 150 segments up";
    EXPECT_TRUE(segment_reaches(d_bottom, f_bottom));
    EXPECT_FALSE(segment_reaches(e_bottom, d_bottom));
    EXPECT_FALSE(segment_reaches(f_bottom, segment("/unrelated")));
    set_sanity(false);
    const TC_Key round = include_into(d.c_str(), f_top);  // /d's bottom includes /f: a cycle
    ASSERT_NE(round, NO_KEY);
    EXPECT_TRUE(segment_reaches(f_bottom, d_bottom)) << "round the cycle";
    EXPECT_FALSE(segment_reaches(d_bottom, segment("/unrelated"))) << "must end despite the cycle";
    TC_Delete_By_Key(round);
    set_sanity(true);
}

} // namespace
