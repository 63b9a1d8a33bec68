// Line style definitions: the grammar, the stipple masks, the
// definitions attribute and the show and search entries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "attributes/line_styles.h"
#include "database/options.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// Checks how line style definitions are parsed, stored, looked up and listed. Some tests call the
// internal parser and read the fields of the style it returns, while others go through the TC_
// entry points and compare the text or names that come back. Each test starts from a reset system
// with a segment open, since definitions and searches work on the open segment. Styles returned by
// the parser or by the counted constructor belong to the test, which frees them; a refused
// definition gives null and leaves nothing to free.
class LineStyleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        TC_Open_Segment("/styles");
    }
    void TearDown() override { TC_Reset_System(); }

    /* Parses a definition into a style the test owns. */
    static tt_line_style *parse(const char *definition)
    {
        enter_routine("Line_Style_Test");
        tt_counted_text name = make_counted_text("test", 4);
        return make_line_style(&name, definition);
    }

    static std::vector<int32_t> sequence(const tt_line_style_element *e)
    {
        // Copying into a vector lets one comparison cover both the number of entries and their
        // values, in order.
        return std::vector<int32_t>(e->sequence, e->sequence + e->sequence_count);
    }

    static std::string shown(const char *name)
    {
        // The buffer starts with a known word so that a show that writes nothing differs from one
        // that writes an empty text. An undefined name is then recognised by "untouched" coming
        // back.
        char buffer[256] = "untouched";
        TC_Show_Line_Style(name, buffer);
        return buffer;
    }
};

TEST_F(LineStyleTest, SolidStylesAndWhatEndsSolidity)
{
    tt_line_style *dash = parse("dash");
    ASSERT_NE(dash, nullptr);
    EXPECT_TRUE(dash->flags & LINE_STYLE_SOLID);
    EXPECT_EQ(dash->element_count, 1);
    free_line_style(dash);

    tt_line_style *weighted = parse("dash, weight");
    ASSERT_NE(weighted, nullptr);
    // A weight ends solidity even though the pattern is still a single unbroken dash.
    EXPECT_FALSE(weighted->flags & LINE_STYLE_SOLID);
    EXPECT_TRUE(weighted->flags & LINE_STYLE_WEIGHT);
    // A weight given without a number is stored as LINE_LENGTH_WHOLE.
    EXPECT_EQ(weighted->elements->weight, LINE_LENGTH_WHOLE);
    free_line_style(weighted);

    tt_line_style *two = parse("dash, parallel, dash");
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->element_count, 2);
    EXPECT_FALSE(two->flags & LINE_STYLE_SOLID);  // more than one element
    free_line_style(two);
}

TEST_F(LineStyleTest, PlainLengthsAndStippleMasks)
{
    tt_line_style *style = parse("10 dash, 6 blank");
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(sequence(style->elements), (std::vector<int32_t>{10, 6}));
    // gcd 2; reduced 5 and 3 over a period of 8: five steps on, three off.
    EXPECT_TRUE(style->flags & LINE_STYLE_MASK_16);
    EXPECT_TRUE(style->flags & LINE_STYLE_MASK_32);
    // Steps fill the mask from the low bit up: 0x1F is five set bits and then three clear ones,
    // and the period of 8 fits twice into 16 bits.
    EXPECT_EQ(style->mask_16, 0x1F1Fu);
    // The repeat is the divisor taken out of the lengths, so each mask bit covers two units: 5 * 2
    // = 10 on and 3 * 2 = 6 off.
    EXPECT_EQ(style->repeat_16, 2);
    EXPECT_EQ(style->mask_32, 0x1F1F1F1Fu);
    EXPECT_EQ(style->repeat_32, 2);
    EXPECT_FALSE(style->flags & LINE_STYLE_SOLID);
    free_line_style(style);

    // 18 + 5 + 4 + 5 = 32 steps: no 16-bit mask, a 32-bit one of period 32.
    tt_line_style *dash_dot = parse("18 dash, 5 blank, 4 dash, 5 blank");
    ASSERT_NE(dash_dot, nullptr);
    EXPECT_FALSE(dash_dot->flags & LINE_STYLE_MASK_16);
    EXPECT_TRUE(dash_dot->flags & LINE_STYLE_MASK_32);
    // Bits 0 to 17 are the long dash, 18 to 22 the blank, 23 to 26 the short dash and 27 to 31 the
    // last blank. The lengths share no divisor above 1, hence the repeat of 1 below.
    EXPECT_EQ(dash_dot->mask_32, 0x3FFFFu | (0xFu << 23));
    EXPECT_EQ(dash_dot->repeat_32, 1);
    free_line_style(dash_dot);

    // A length above 127 sets the long-length flag.
    tt_line_style *long_dash = parse("200 dash, 8 blank");
    ASSERT_NE(long_dash, nullptr);
    EXPECT_TRUE(long_dash->elements->flags & LINE_STYLE_LONG_LENGTH);
    free_line_style(long_dash);
}

TEST_F(LineStyleTest, RecordsUnitsAndGlyphs)
{
    tt_line_style *points = parse("3 pt dash, 2 pt blank");
    ASSERT_NE(points, nullptr);
    const tt_line_style_element *e = points->elements;
    // Once lengths carry units, the sequence holds entry codes instead of lengths; the number and
    // unit of each entry move to the record at the same position.
    EXPECT_EQ(sequence(e), (std::vector<int32_t>{LINE_ENTRY_DASH, LINE_ENTRY_BLANK}));
    ASSERT_EQ(e->record_count, 2);
    EXPECT_EQ(e->records[0].unit, LINE_UNIT_POINTS);
    EXPECT_EQ(e->records[0].value, 3.0f);
    EXPECT_EQ(e->records[1].unit, LINE_UNIT_POINTS);
    EXPECT_TRUE(e->flags & LINE_STYLE_RECORDS);
    EXPECT_FALSE(points->flags & LINE_STYLE_MASK_16);  // an element with records has no mask
    free_line_style(points);

    // "mm" is not taken as a unit here, so everything after the number becomes a glyph name, and
    // the 3 falls back to pixels.
    tt_line_style *glyph = parse("3 mm dash");
    ASSERT_NE(glyph, nullptr);
    ASSERT_EQ(glyph->elements->record_count, 1);
    EXPECT_EQ(sequence(glyph->elements), (std::vector<int32_t>{LINE_ENTRY_GLYPH}));
    EXPECT_STREQ(glyph->elements->records[0].name, "mm dash");
    EXPECT_EQ(glyph->elements->records[0].value, 3.0f);
    EXPECT_EQ(glyph->elements->records[0].unit, LINE_UNIT_PIXELS);
    EXPECT_TRUE(glyph->flags & LINE_STYLE_SEQUENCE_GLYPHS);
    free_line_style(glyph);

    // Items end at commas. Without one, the text after the first number is a single glyph name,
    // and the 6 inside it is not read as a length.
    tt_line_style *no_comma = parse("10 dash 6 blank");
    ASSERT_NE(no_comma, nullptr);
    ASSERT_EQ(no_comma->elements->record_count, 1);
    EXPECT_STREQ(no_comma->elements->records[0].name, "dash 6 blank");
    free_line_style(no_comma);

    tt_line_style *percent = parse("50 % dash, blank");
    ASSERT_NE(percent, nullptr);
    EXPECT_EQ(percent->elements->records[0].unit, LINE_UNIT_PERCENT);
    EXPECT_TRUE(percent->flags & LINE_STYLE_PERCENT_UNITS);
    // The blank has no number of its own, so its record gets the whole length instead of
    // inheriting the 50 percent before it.
    EXPECT_EQ(percent->elements->records[1].value, LINE_LENGTH_WHOLE);
    free_line_style(percent);
}

TEST_F(LineStyleTest, ParallelElementsListTheLastFirst)
{
    tt_line_style *style = parse("dash, parallel, 2 offset, dash");
    ASSERT_NE(style, nullptr);
    ASSERT_EQ(style->element_count, 2);
    const tt_line_style_element *first = style->elements;
    ASSERT_NE(first->next, nullptr);
    // The offset was written with the second dash, which now heads the list. The first dash
    // follows it and must not pick the offset up.
    EXPECT_TRUE(first->flags & LINE_STYLE_OFFSET);
    EXPECT_EQ(first->offset, 2.0f);
    EXPECT_EQ(first->offset_unit, LINE_UNIT_PIXELS);
    EXPECT_FALSE(first->next->flags & LINE_STYLE_OFFSET);
    EXPECT_EQ(first->next->next, nullptr);
    free_line_style(style);

    // A leading "parallel" is skipped; a trailing one ends the definition.
    tt_line_style *edges = parse("parallel, dash, parallel");
    ASSERT_NE(edges, nullptr);
    EXPECT_EQ(edges->element_count, 1);
    free_line_style(edges);
}

TEST_F(LineStyleTest, PlacedGlyphsAndModifiers)
{
    tt_line_style *arrows = parse("arrows = arrowhead");
    ASSERT_NE(arrows, nullptr);
    const tt_line_style_element *e = arrows->elements;
    ASSERT_NE(e->start_glyph, nullptr);
    ASSERT_NE(e->end_glyph, nullptr);
    EXPECT_EQ(e->middle_glyph, nullptr);
    EXPECT_STREQ(e->start_glyph->name, "arrowhead");
    EXPECT_STREQ(e->end_glyph->name, "arrowhead");
    // The two ends get different default rotations, 90 at the start and 270 at the end, although
    // the definition names the glyph once for both.
    EXPECT_EQ(e->start_glyph->rotation, 90.0f);
    EXPECT_EQ(e->end_glyph->rotation, 270.0f);
    EXPECT_TRUE(e->flags & LINE_STYLE_START_GLYPH);
    EXPECT_TRUE(e->flags & LINE_STYLE_END_GLYPH);
    EXPECT_EQ(e->sequence_count, 0);
    free_line_style(arrows);

    tt_line_style *capped = parse("dash, end cap = bar, fixed, mirror, rotation = 45, 4 blank");
    ASSERT_NE(capped, nullptr);
    e = capped->elements;
    ASSERT_NE(e->end_glyph, nullptr);
    EXPECT_EQ(e->start_glyph, nullptr);
    // Modifiers after a glyph apply to that glyph. The explicit 45 replaces the default of 270
    // seen above for an end glyph and is marked by LINE_RECORD_ROTATED.
    EXPECT_EQ(e->end_glyph->rotation, 45.0f);
    EXPECT_EQ(e->end_glyph->flags, LINE_RECORD_FIXED | LINE_RECORD_MIRROR | LINE_RECORD_ROTATED);
    EXPECT_EQ(sequence(e), (std::vector<int32_t>{4}));  // the item after the modifiers: a plain blank after the dash
    free_line_style(capped);

    tt_line_style *fit = parse("dash, fit = centered, join, segmented");
    ASSERT_NE(fit, nullptr);
    EXPECT_TRUE(fit->flags & LINE_STYLE_FIT_CENTER);
    EXPECT_TRUE(fit->flags & LINE_STYLE_JOIN);
    EXPECT_TRUE(fit->flags & LINE_STYLE_SEGMENTED);
    free_line_style(fit);
    // An unknown fit value refuses the whole definition, including the valid dash before it.
    EXPECT_EQ(parse("dash, fit = wobble"), nullptr);
}

TEST_F(LineStyleTest, RefusedDefinitions)
{
    EXPECT_EQ(parse(""), nullptr);
    EXPECT_EQ(parse("   "), nullptr);
    EXPECT_EQ(parse("-x dash"), nullptr);  // a sign with no number
    std::string many;
    // Dashes and blanks alternate, so every item is valid by itself and the refusal comes from
    // their number, one more than 4096.
    for (int i = 0; i < 4097; ++i)
        many += i % 2 ? "2 blank," : "2 dash,";
    EXPECT_EQ(parse(many.c_str()), nullptr);
    // One unbroken word would be a glyph name, so this tests the length of a single item where the
    // loop above tests the number of items.
    std::string long_glyph(4100, 'g');
    EXPECT_EQ(parse(long_glyph.c_str()), nullptr);
}

TEST_F(LineStyleTest, CountedStylesForTheImmediateInterface)
{
    const uint8_t counts[2] = {10, 6};
    // The counts alternate dash and blank, so 10 and 6 must give the same mask as "10 dash, 6
    // blank". The third argument selects 16-bit counts and has to match the array's element type;
    // the fourth asks for absolute lengths.
    tt_line_style *style = make_counted_line_style(2, counts, false, true);
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->mask_16, 0x1F1Fu);
    EXPECT_TRUE(style->flags & LINE_STYLE_ABSOLUTE_LENGTH);
    EXPECT_TRUE(style->elements->flags & LINE_STYLE_ABSOLUTE_LENGTH);
    tt_line_style *copy = copy_line_style(style);
    // The original is freed before the copy is read, so a copy that shared its element or sequence
    // would be reading released memory.
    free_line_style(style);
    EXPECT_EQ(copy->mask_32, 0x1F1F1F1Fu);
    EXPECT_EQ(std::vector<int32_t>(copy->elements->sequence, copy->elements->sequence + 2),
              (std::vector<int32_t>{10, 6}));
    free_line_style(copy);
    // 300 does not fit in a byte, so reading it back whole shows that the counts were taken as
    // 16-bit values.
    const uint16_t wide[1] = {300};
    tt_line_style *long_one = make_counted_line_style(1, wide, true, false);
    ASSERT_NE(long_one, nullptr);
    EXPECT_EQ(long_one->elements->sequence[0], 300);
    free_line_style(long_one);
    EXPECT_EQ(make_counted_line_style(0, counts, false, false), nullptr);
    EXPECT_EQ(make_counted_line_style(-3, counts, false, false), nullptr);
}

TEST_F(LineStyleTest, DefineShowAndReplace)
{
    TC_Define_Line_Style(" Center ", "100 dash, 10 blank, 20 dash, 10 blank");
    // The name is found without its outer spaces and capital, while the definition comes back
    // exactly as it was written.
    EXPECT_EQ(shown("center"), "100 dash, 10 blank, 20 dash, 10 blank");
    int32_t size = -1;
    TC_Show_Line_Style_Size("center", &size);
    // The size counts the characters of the definition without the terminating null, so a caller's
    // buffer needs one more byte.
    EXPECT_EQ(size, 37);
    TC_Define_Line_Style("center", "dash");
    EXPECT_EQ(shown("center"), "dash");
    TC_Define_Line_Style("center", "dash, fit = nothing");  // refused: the old one stays
    EXPECT_EQ(shown("center"), "dash");
    TC_Define_Line_Style("", "dash");
    // A null definition creates no entry, which is why showing this name later leaves the buffer
    // as it was.
    TC_Define_Line_Style("null", nullptr);
    EXPECT_EQ(shown("null"), "untouched");
    EXPECT_EQ(shown("other"), "untouched");
}

TEST_F(LineStyleTest, SearchesListNewestFirstAndNest)
{
    char name[64];
    EXPECT_EQ(TC_Find_Line_Style(name), 0);  // no search begun
    TC_Define_Line_Style("a", "dash");
    TC_Define_Line_Style("b", "dash");
    TC_Define_Line_Style("c", "dash");
    TC_Define_Line_Style("b", "10 dash, 6 blank");  // replaced in place
    TC_Begin_Line_Style_Search();
    std::vector<std::string> found;
    // One name is taken before the nested search begins, so the outer search must keep its place:
    // the loop further down should add just b and c.
    ASSERT_EQ(TC_Find_Line_Style(name), 1);
    found.push_back(name);
    TC_Open_Segment("/other");
    TC_Begin_Line_Style_Search();  // nested: an empty listing
    EXPECT_EQ(TC_Find_Line_Style(name), 0);
    // Find answers from the innermost search, so the inner one has to end before the outer listing
    // can go on.
    TC_End_Line_Style_Search();
    TC_Close_Segment();
    while (TC_Find_Line_Style(name))
        found.push_back(name);
    TC_End_Line_Style_Search();
    // The definitions array holds c, b, a (newest first); the listing
    // answers it from last to first.
    EXPECT_EQ(found, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(TC_Find_Line_Style(name), 0);
}

TEST_F(LineStyleTest, ListedStylesOutliveTheirRedefinition)
{
    TC_Define_Line_Style("a", "dash");
    TC_Begin_Line_Style_Search();
    TC_Define_Line_Style("a", "10 dash, 6 blank");  // the listing still holds the old style
    char name[16];
    ASSERT_EQ(TC_Find_Line_Style(name), 1);
    EXPECT_STREQ(name, "a");
    TC_End_Line_Style_Search();
    // A search left open across a reset is dropped without touching the old pool.
    TC_Begin_Line_Style_Search();
    TC_Reset_System();
    EXPECT_EQ(TC_Find_Line_Style(name), 0);
    // The reset has already dropped this search, so the call checks that ending with none open is
    // accepted.
    TC_End_Line_Style_Search();
}

TEST_F(LineStyleTest, LookupByPatternNameAndCode)
{
    enter_routine("Line_Style_Test");
    tt_line_style *styles[2] = {parse("5 dash, 3 blank"), parse("dash")};
    tt_counted_text dot = make_counted_text(".", 1), solid = make_counted_text("-", 1);
    // Both styles were parsed under the name "test". That name is freed before the field is
    // overwritten, as its text could not be reached afterwards.
    free_counted_text(&styles[0]->name);
    free_counted_text(&styles[1]->name);
    styles[0]->name = dot;
    styles[1]->name = solid;
    // A run of one character finds the style named by that character, and enclosing parentheses
    // are ignored: "..." gives "." and "(---)" gives "-".
    EXPECT_EQ(find_line_style_by_name("...", styles, 2), styles[0]);
    EXPECT_EQ(find_line_style_by_name("(---)", styles, 2), styles[1]);
    EXPECT_EQ(find_line_style_by_name("center", styles, 2), nullptr);
    // Codes are not indices into the array: 3 and 42 both lie past its two entries and still find
    // a style.
    EXPECT_EQ(find_line_style_by_code(3, styles, 2), styles[0]);
    EXPECT_EQ(find_line_style_by_code(42, styles, 2), styles[1]);
    free_line_style(styles[0]);
    free_line_style(styles[1]);
}

} // namespace

namespace {

TEST_F(LineStyleTest, PlainLengthsStayPlain)
{
    // A negative plain length would read as a record reference.
    EXPECT_EQ(parse("-5 dash, 3 blank"), nullptr);
    EXPECT_EQ(parse("5 dash, -3 blank"), nullptr);
    tt_line_style *huge = parse("4444440011520566 dash, 6 blank");
    ASSERT_NE(huge, nullptr);
    // A number too large for the sequence is held at the largest int32_t instead of wrapping,
    // which could make it negative.
    EXPECT_EQ(sequence(huge->elements), (std::vector<int32_t>{2147483647, 6}));
    // Those lengths share no divisor, so the period would be 2147483653 steps, far beyond 32 bits.
    EXPECT_FALSE(huge->flags & LINE_STYLE_MASK_32);
    free_line_style(huge);
}

} // namespace
