// Styles: making style references by pathname and by key, with and
// without conditions, the "sanity checking" refusals, and what deleting a
// reference gives back.
#include "attributes_fixture.h"

#include "attributes/conditions.h"
#include "attributes/net_lookup.h"
#include "attributes/styles.h"

namespace {

using namespace attribute_testing;

// Adds to the shared fixture a way to list a segment's style references and to find the table row
// of a condition name.
class StylesTest : public AttributeStoreFixture {
protected:
    // Stops at the first record of another type, so it relies on style references standing
    // together at the head of the attribute list. Deleted ones are passed over but do not end the
    // walk.
    static std::vector<tt_style_reference *> styles_of(tt_segment *segment)
    {
        std::vector<tt_style_reference *> found;
        for (tt_object_header *a = segment->attributes; a && a->type == TYPE_STYLE; a = a->next)
            if (live(a))
                found.push_back(reinterpret_cast<tt_style_reference *>(a));
        return found;
    }

    // Finds the row by name and length. The row is a counted object, which lets a test watch
    // references to the name come and go.
    static tt_option_type *condition(const char *name)
    {
        return find_option_row(condition_table(), name, static_cast<int32_t>(std::strlen(name)));
    }
};

TEST_F(StylesTest, StyledSegmentTakesTheSourcesAttributesUnderItsOwn)
{
    tt_segment *source = segment("/s");
    // The value is put on the source alone, so finding 5 from "/a" later can only come through the
    // style.
    set_value(&source->header, TYPE_LINE_WEIGHT, 5);
    TC_Open_Segment("/a");
    TC_Style_Segment("/s");
    TC_Close_Segment();
    tt_segment *a = find_one_segment("/a");
    ASSERT_EQ(styles_of(a).size(), 1u);
    EXPECT_EQ(styles_of(a)[0]->source, &source->header);
    // Compared with the whole mask, so every bit in it must be set. The head of the list is the
    // new style reference.
    EXPECT_EQ(a->attributes->change_flags & CHANGED_NEW_RECORD, CHANGED_NEW_RECORD);
    tt_object_header *net = find_net_attribute("/a", TYPE_LINE_WEIGHT, nullptr);
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(attribute_testing::value_of(net), 5);
    // The net lookup gave a reference, which is returned here.
    release_reference(net);
}

TEST_F(StylesTest, SelfStyleAddsNothing)
{
    TC_Open_Segment("/a");
    TC_Style_Segment("/a");
    TC_Close_Segment();
    EXPECT_TRUE(styles_of(find_one_segment("/a")).empty());
}

TEST_F(StylesTest, CycleRefusedOnlyWithSanityChecking)
{
    // Both segments are made first. "/a" then takes "/b" as a style, so the reverse style would
    // close a loop.
    segment("/a");
    segment("/b");
    TC_Open_Segment("/a");
    TC_Style_Segment("/b");
    TC_Close_Segment();
    TC_Open_Segment("/b");
    TC_Style_Segment("/a");
    TC_Close_Segment();
    EXPECT_EQ(styles_of(find_one_segment("/a")).size(), 1u);
    // The refused call must leave "/b" without a reference, while the one already on "/a" stays.
    EXPECT_TRUE(styles_of(find_one_segment("/b")).empty());

    // With the checking off the same call is accepted, and the store now really holds a loop that
    // the net lookup has to get through.
    TC_Define_System_Options("no sanity checking");
    TC_Open_Segment("/b");
    TC_Style_Segment("/a");
    TC_Close_Segment();
    EXPECT_EQ(styles_of(find_one_segment("/b")).size(), 1u);
    // The net fold survives the cycle.
    tt_object_header *net = find_net_attribute("/b", TYPE_LINE_WEIGHT, nullptr);
    release_reference(net);
}

TEST_F(StylesTest, DuplicateAnswersTheFirstReferenceAndADifferentConditionAddsOne)
{
    segment("/s");
    TC_Open_Segment("/a");
    const TC_Key first = TC_KConditional_Style("/s", "c");
    // Differs from the first call just in letter case, which must count as the same condition and
    // give back the existing key.
    const TC_Key again = TC_KConditional_Style("/s", "C");
    const TC_Key other = TC_KConditional_Style("/s", "d");
    TC_Close_Segment();
    // Without this check the next line could pass with two failed calls, both answering NO_KEY.
    EXPECT_NE(first, NO_KEY);
    EXPECT_EQ(again, first);
    EXPECT_NE(other, first);
    std::vector<tt_style_reference *> refs = styles_of(find_one_segment("/a"));
    // Fatal, because the lines below index both entries.
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[0]->header.key, first);  // in the order they were added
    EXPECT_EQ(refs[1]->header.key, other);
}

TEST_F(StylesTest, PathnameMatchingTwoSourcesAddsTwoAndAnswersMinusOne)
{
    segment("/lib/one");
    segment("/lib/two");
    TC_Open_Segment("/a");
    // The pattern matches two segments, so there is no one key to answer with. NO_KEY does not
    // mean failure here: both references are added.
    EXPECT_EQ(TC_KConditional_Style("/lib/*", "x"), NO_KEY);
    TC_Close_Segment();
    EXPECT_EQ(styles_of(find_one_segment("/a")).size(), 2u);
}

TEST_F(StylesTest, KeyOfAnythingButALiveSegmentAnswersMinusOne)
{
    tt_segment *holder = segment("/g");
    // A line has a key too, but it is geometry, so its key must be refused as a style source.
    tt_object_header *line = insert_line(&holder->header);
    ASSERT_NE(line, nullptr);
    TC_Open_Segment("/a");
    EXPECT_EQ(TC_KStyle_Segment_By_Key(line->key), NO_KEY);
    EXPECT_EQ(TC_KStyle_Segment_By_Key(-12345), NO_KEY);
    // The same call with a segment's key succeeds, which shows that the refusals above were due to
    // the keys.
    const TC_Key made = TC_KStyle_Segment_By_Key(holder->header.key);
    TC_Close_Segment();
    EXPECT_NE(made, NO_KEY);
    // One reference in total, so the two refused calls added nothing.
    EXPECT_EQ(styles_of(find_one_segment("/a")).size(), 1u);
}

TEST_F(StylesTest, ConditionThatDoesNotCompileAddsNothing)
{
    segment("/s");
    TC_Open_Segment("/a");
    // The parenthesis is never closed; in the next call the "&" has no right-hand side.
    EXPECT_EQ(TC_KConditional_Style("/s", "(c"), NO_KEY);
    // This form returns nothing, so its refusal can be seen only in the empty list below.
    TC_Conditional_Style_By_Key(find_one_segment("/s")->header.key, "c &");
    TC_Close_Segment();
    EXPECT_TRUE(styles_of(find_one_segment("/a")).empty());
}

TEST_F(StylesTest, DeletingAReferenceReleasesSourceAndConditionNames)
{
    tt_segment *source = segment("/s");
    // Read before the style is made, so the test compares changes in the count and not a fixed
    // number.
    const int32_t source_count = source->header.reference_count;
    TC_Open_Segment("/a");
    const TC_Key key = TC_KConditional_Style("/s", "lonely");
    TC_Close_Segment();
    ASSERT_NE(key, NO_KEY);
    tt_option_type *row = condition("lonely");
    ASSERT_NE(row, nullptr);
    // Without this extra reference the row could be freed together with the style, and reading its
    // count below would touch freed memory.
    add_reference(&row->header);  // keep the row to read its count
    // Includes both the style's reference and the one just added, so after the deletion one less
    // is expected.
    const int32_t row_count = row->header.reference_count;
    EXPECT_EQ(source->header.reference_count, source_count + 1);

    TC_Delete_By_Key(key);
    // The update is finished before the counts are read, so that the references held by the
    // deleted style have been given back.
    finish_update();
    EXPECT_EQ(source->header.reference_count, source_count);
    EXPECT_EQ(row->header.reference_count, row_count - 1);
    // The source must also forget who refers to it, or it would keep a pointer to the deleted
    // style.
    EXPECT_EQ(source->referrers, nullptr);
    // Gives back the test's own reference, after which the row must not be read again.
    release_reference(&row->header);
}

} // namespace
