// Local and net attribute lookup: the fold from the root down, styles
// under conditions, attribute locks, and key paths through includes.
#include "attributes_fixture.h"
#include "rendering_options_setting.h"

#include "attributes/conditions.h"
#include "attributes/locks.h"
#include "attributes/net_lookup.h"

#include <optional>

namespace {

using namespace attribute_testing;

// Each test builds a small segment tree, sets records on it, and checks which record a lookup by
// path, by key path or on open geometry answers with. Most expectations go through net_value,
// which turns a lookup into a plain number. Tests that look at the record itself call the lookup
// directly and must release the reference they get. Several tests change the same tree step by
// step, so the order of their statements is part of what they check.
class NetLookupTest : public AttributeStoreFixture {
protected:
    /* The value of the net record of `type` at `path` (value_of), -1 for
     * none. */
    static int32_t net_value(const char *path, int type = TYPE_LINE_WEIGHT)
    {
        // A record found here carries a reference for the caller. Its value is read before that
        // reference is released, because the record may not outlive the release.
        tt_object_header *net = find_net_attribute(path, type, nullptr);
        if (!net)
            return -1;
        const int32_t value = value_of(net);
        release_reference(net);
        return value;
    }

    /* Sets the attribute locks of a rendering-options text on a segment,
     * through the rendering-options module's own parser and merge. */
    static void lock(tt_segment *segment, const char *text) { set_rendering_options(segment, text); }

    static void conditions(const char *path, const char *text)
    {
        TC_Open_Segment(path);
        TC_Set_Conditions(text);
        TC_Close_Segment();
    }

    static void set_condition(tt_style_reference *style, const char *text)
    {
        // The list starts zeroed and is attached only once the text has compiled. A failed
        // assertion returns from this helper alone, leaving the style as it was while the calling
        // test runs on.
        auto *list = static_cast<tt_condition_list *>(pool_alloc_zeroed(sizeof(tt_condition_list)));
        ASSERT_TRUE(compile_condition_expression(text, list));
        style->conditions = list;
    }

};

TEST_F(NetLookupTest, NearestRecordWinsAndIsBorrowed)
{
    tt_segment *parent = segment("/p");
    tt_segment *child = segment("/p/c");
    segment("/p/c/g");
    set_value(&parent->header, TYPE_LINE_WEIGHT, 1);
    set_value(&child->header, TYPE_LINE_WEIGHT, 2);
    EXPECT_EQ(net_value("/p"), 1);
    EXPECT_EQ(net_value("/p/c"), 2);
    // The segment "/p/c/g" has no record, so the answer is the 2 of "/p/c", the nearest one above,
    // and not the 1 of "/p".
    EXPECT_EQ(net_value("/p/c/g"), 2);
    EXPECT_EQ(net_value("/p/c", TYPE_STREAMING_MODE), -1);

    tt_object_header *net = find_net_attribute("/p/c/g", TYPE_LINE_WEIGHT, nullptr);
    EXPECT_EQ(net, find_live_attribute(child->attributes, TYPE_LINE_WEIGHT));
    // The lookup hands out the stored record itself, not a copy: one reference belongs to the
    // store and the second to this caller.
    EXPECT_EQ(net->reference_count, 2);
    release_reference(net);
}

TEST_F(NetLookupTest, LocalLookupSeesOnlyTheSegmentItself)
{
    tt_segment *parent = segment("/p");
    segment("/p/c");
    set_value(&parent->header, TYPE_LINE_WEIGHT, 1);
    EXPECT_EQ(find_local_attribute(TYPE_LINE_WEIGHT, "/p/c"), nullptr);
    // A negated type finds the same record as the plain type.
    tt_object_header *own = find_local_attribute(-TYPE_LINE_WEIGHT, "/p");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(value_of(own), 1);
    release_reference(own);
    EXPECT_EQ(find_local_attribute(TYPE_LINE_WEIGHT, "/nowhere"), nullptr);
}

TEST_F(NetLookupTest, LookupsByPathnameFindTheirSegmentUnderEitherSideInFullThreading)
{
    TC_Define_System_Options("multithreading");
    ASSERT_EQ(_TOLVAR->threading_mode, THREADING_FULL);
    tt_segment *parent = segment("/p");
    segment("/p/c");
    set_value(&parent->header, TYPE_LINE_WEIGHT, 7);
    TC_Open_Segment("/p/c");
    TC_Set_User_Options("owner=me");
    TC_Close_Segment();

    enum class hold { nothing, shared, exclusive };
    // The same lookups must answer alike whether the calling thread holds no database section, a
    // shared one or an exclusive one.
    for (hold held : {hold::nothing, hold::shared, hold::exclusive}) {
        SCOPED_TRACE(static_cast<int>(held));
        // The optionals keep the chosen section held until the end of the loop body. It is
        // released there, before the next round takes a different kind.
        std::optional<tt_shared_database_section> reading;
        std::optional<tt_exclusive_database_section> writing;
        if (held == hold::shared)
            reading.emplace();
        if (held == hold::exclusive)
            writing.emplace();
        tt_object_header *own = find_local_attribute(TYPE_LINE_WEIGHT, "/p");
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(value_of(own), 7);
        release_reference(own);
        EXPECT_EQ(net_value("/p/c"), 7);
        EXPECT_EQ(net_value("/p/*"), 7) << "a wildcard naming one segment";
        EXPECT_EQ(net_value("/p/nowhere"), -1);
        // The Show_ entry that names its segment answers the same.
        char value[64] = {};
        TC_QShow_One_User_Option("/p/c", "owner", value);
        EXPECT_STREQ(value, "me");
        // Nothing of the walk is left on the segments it passed.
        EXPECT_EQ(parent->segment_flags & SEGMENT_COLLECTED, 0u);
    }
}

TEST_F(NetLookupTest, StyleCountsUnderTheStyledSegmentsOwnRecord)
{
    tt_segment *parent = segment("/p");
    tt_segment *child = segment("/p/c");
    tt_segment *source = segment("/s");
    set_value(&parent->header, TYPE_LINE_WEIGHT, 1);
    set_value(&source->header, TYPE_LINE_WEIGHT, 5);
    style(child, source);
    // The style's 5 beats the 1 inherited from "/p". Once the child has its own 2, that beats the
    // style in turn.
    EXPECT_EQ(net_value("/p/c"), 5);
    set_value(&child->header, TYPE_LINE_WEIGHT, 2);
    EXPECT_EQ(net_value("/p/c"), 2);
}

TEST_F(NetLookupTest, ConditionalStyleFollowsConditionsAtAndAboveTheStyledSegment)
{
    tt_segment *parent = segment("/p");
    tt_segment *child = segment("/p/c");
    tt_segment *source = segment("/s");
    set_value(&parent->header, TYPE_LINE_WEIGHT, 1);
    set_value(&source->header, TYPE_LINE_WEIGHT, 5);
    // The style applies only while condition "c" holds at the child. Nothing has set it yet, so
    // the first lookup falls back to the parent's 1.
    set_condition(style(child, source), "c");
    EXPECT_EQ(net_value("/p/c"), 1);
    conditions("/p", "c");
    EXPECT_EQ(net_value("/p/c"), 5);
    // The segment's own conditions apply before its styles.
    conditions("/p/c", "no c");
    // "no c" on the child cancels the "c" coming from "/p", so the style drops out and the value
    // returns from 5 to 1.
    EXPECT_EQ(net_value("/p/c"), 1);
    conditions("/p", "no c");
    conditions("/p/c", "c");
    EXPECT_EQ(net_value("/p/c"), 5);
    // The style hangs on the child, so the parent keeps its own 1 whatever the conditions are.
    EXPECT_EQ(net_value("/p"), 1);
}

TEST_F(NetLookupTest, ParentLockWinsOverChildButNotOverItself)
{
    tt_segment *parent = segment("/p");
    tt_segment *child = segment("/p/c");
    set_value(&root_->header, TYPE_LINE_WEIGHT, 9);
    set_value(&parent->header, TYPE_LINE_WEIGHT, 1);
    set_value(&child->header, TYPE_LINE_WEIGHT, 2);
    set_value(&child->header, TYPE_EDGE_WEIGHT, 3);
    lock(parent, "attribute lock=(line weight)");
    // The lock keeps the value in force at "/p": the child's 2 is ignored. The parent's own 1
    // still replaces the root's 9, since a lock binds only what lies below it.
    EXPECT_EQ(net_value("/p/c"), 1);
    EXPECT_EQ(net_value("/p"), 1);
    EXPECT_EQ(net_value("/p/c", TYPE_EDGE_WEIGHT), 3);  // not locked
}

TEST_F(NetLookupTest, LockOffBelowReleasesTheLock)
{
    tt_segment *parent = segment("/p");
    tt_segment *child = segment("/p/c");
    segment("/p/c/g");
    tt_segment *grandchild = find_one_segment("/p/c/g");
    set_value(&parent->header, TYPE_LINE_WEIGHT, 1);
    set_value(&grandchild->header, TYPE_LINE_WEIGHT, 3);
    lock(parent, "attribute lock=(line weight)");
    EXPECT_EQ(net_value("/p/c/g"), 1);
    // Switching the lock off halfway down frees everything beneath, so the grandchild's 3 counts
    // again although "/p" is still locked.
    lock(child, "attribute lock=off");
    EXPECT_EQ(net_value("/p/c/g"), 3);
}

TEST_F(NetLookupTest, StylesLockedAboveAreNotFollowed)
{
    tt_segment *parent = segment("/p");
    tt_segment *child = segment("/p/c");
    tt_segment *source = segment("/s");
    set_value(&parent->header, TYPE_LINE_WEIGHT, 1);
    set_value(&source->header, TYPE_LINE_WEIGHT, 5);
    style(child, source);
    lock(parent, "attribute lock=(style)");
    // With styles locked at "/p", the child's style is skipped and its 5 never enters the fold,
    // leaving the parent's 1.
    EXPECT_EQ(net_value("/p/c"), 1);
}

TEST_F(NetLookupTest, KeyPathTakesTheIncludersChain)
{
    tt_segment *a = segment("/a");
    tt_segment *x = segment("/a/x");
    tt_segment *b = segment("/b");
    set_value(&a->header, TYPE_LINE_WEIGHT, 1);
    set_value(&b->header, TYPE_LINE_WEIGHT, 7);
    tt_include *inc = include(b, x);
    EXPECT_EQ(net_value("/a/x"), 1);

    // Keys run from the innermost object outwards: first the include, then the segment holding it.
    // The route to x therefore passes through b, giving 7, where the pathname "/a/x" gives the
    // owner's 1.
    const TC_Key path[] = {inc->header.key, b->header.key};
    tt_object_header *net = find_net_attribute_by_path(2, path, TYPE_LINE_WEIGHT);
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(value_of(net), 7);
    release_reference(net);

    tt_object_header *entries[8];
    ASSERT_EQ(key_path_to_segments(2, path, entries, 8), 2);
    // The entries come out in the opposite order to the keys, outermost first, and the include's
    // key is replaced by the segment it includes.
    EXPECT_EQ(entries[0], &b->header);
    EXPECT_EQ(entries[1], &x->header);
}

TEST_F(NetLookupTest, KeyPathInsertsSegmentsBetweenKeys)
{
    segment("/b/m/n");
    tt_segment *b = find_one_segment("/b");
    tt_segment *m = find_one_segment("/b/m");
    tt_segment *n = find_one_segment("/b/m/n");
    const TC_Key path[] = {n->header.key, b->header.key};
    tt_object_header *entries[8];
    // Two keys give three entries: the path names only n and b, and m, which lies between them, is
    // filled in from the owners.
    ASSERT_EQ(key_path_to_segments(2, path, entries, 8), 3);
    EXPECT_EQ(entries[1], &m->header);
    const TC_Key bad[] = {n->header.key, -1};
    // A key that names nothing voids the whole path, even though the first key is good. An empty
    // path also answers 0.
    EXPECT_EQ(key_path_to_segments(2, bad, entries, 8), 0);
    EXPECT_EQ(key_path_to_segments(0, path, entries, 8), 0);
}

TEST_F(NetLookupTest, OpenGeometryAnswersItsOwnRecordAndFoldsItLast)
{
    tt_segment *holder = segment("/g");
    set_value(&holder->header, TYPE_USER_VALUE, 4);
    tt_object_header *line = insert_line(&holder->header);
    ASSERT_NE(line, nullptr);
    TC_Open_Geometry(line->key);
    // A null path means the open object. The local lookup looks at the line alone, so the 4 on its
    // segment is not found.
    EXPECT_EQ(find_local_attribute(TYPE_USER_VALUE, nullptr), nullptr);
    tt_object_header *net = find_net_attribute(nullptr, TYPE_USER_VALUE, nullptr);
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(value_of(net), 4);  // the owner segment's
    release_reference(net);
    TC_Set_User_Value(6);
    tt_object_header *local = find_local_attribute(TYPE_USER_VALUE, nullptr);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(value_of(local), 6);
    release_reference(local);
    net = find_net_attribute(nullptr, TYPE_USER_VALUE, nullptr);
    ASSERT_NE(net, nullptr);
    // The line's own 6 is folded after its segment's 4 and so wins.
    EXPECT_EQ(value_of(net), 6);
    release_reference(net);
    TC_Close_Geometry();
}

TEST_F(NetLookupTest, ConditionsMergeByName)
{
    conditions("/p", "a, b");
    // The child's text is merged with the parent's name by name instead of replacing it: a is
    // turned off, b is kept from "/p" and d is added.
    conditions("/p/c", "no a, d");
    tt_object_header *net = find_net_attribute("/p/c", TYPE_CONDITIONS, nullptr);
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(net->reference_count, 1);  // built for the caller
    const auto *c = reinterpret_cast<const tt_conditions *>(net);
    // Conditions are packed 32 to a word: code 37, for example, is bit 5 of word 1. The name must
    // already have a row in the condition table, so ask only for names used above.
    auto bit = [&](const uint32_t *words, const char *name) {
        tt_option_type *row = find_option_row(condition_table(), name, static_cast<int32_t>(std::strlen(name)));
        return (words[row->code / 32] >> (row->code % 32)) & 1u;
    };
    // The mask tells which conditions were named at all, the value whether they are on. For a,
    // mask 1 with value 0 means explicitly off, which differs from never mentioned.
    EXPECT_EQ(bit(c->mask, "a") & bit(c->mask, "b") & bit(c->mask, "d"), 1u);
    EXPECT_EQ(bit(c->value, "a"), 0u);
    EXPECT_EQ(bit(c->value, "b"), 1u);
    EXPECT_EQ(bit(c->value, "d"), 1u);
    // The merged record belongs to the segment that was looked up, not to the ancestor that
    // supplied part of it.
    EXPECT_EQ(net->owner, &find_one_segment("/p/c")->header);
    release_reference(net);
}

} // namespace
