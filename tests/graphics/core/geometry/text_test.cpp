// Text items: building in each encoding, lines, the show and move entries,
// editing characters in place (with the character-attribute array kept in
// step), the left-anchor test, copying and deleting.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "database/pathnames.h"
#include "database/segments.h"
#include "geometry/text.h"
#include "geometry/text_attributes.h"
#include "geometry_fixture.h"
#include "runtime/memory_pool.h"

namespace {

class TextTest : public GeometryTest {
protected:
    tt_text *text(TC_Key key) { return item<tt_text>(key); }

    // Empty text has a null code array, so the loop tests the pointer as well as the count. Codes
    // are widened to int so that they compare directly with the literal lists in the cases.
    static std::vector<int> codes(const tt_text *t)
    {
        std::vector<int> out;
        for (int32_t i = 0; t->codes && i < t->character_count; ++i)
            out.push_back(t->codes[i]);
        return out;
    }

    // With no lines both pointers are null and the count is zero, which gives an empty range.
    static std::vector<int> line_lengths(const tt_text *t)
    {
        return std::vector<int>(t->line_lengths, t->line_lengths + t->line_count);
    }

    static std::vector<char16_t> wide(const char *ascii)
    {
        std::vector<char16_t> out;
        for (const char *p = ascii; *p; ++p)
            out.push_back(static_cast<char16_t>(*p));
        return out;
    }

    // The argument order differs from edit_text_characters, so calls here read as line, text,
    // offset, deleted. The inserted count excludes any terminating zero, and for an empty string
    // w.data() may be null.
    bool edit(tt_text *t, int32_t line, const char *inserted, int32_t offset, int32_t deleted)
    {
        std::vector<char16_t> w = wide(inserted);
        return edit_text_characters(line, w.data(), t, offset, deleted, static_cast<int32_t>(w.size()));
    }

    static std::string ascii(const tt_text *t)
    {
        std::string out;
        for (int c : codes(t))
            out.push_back(static_cast<char>(c));
        return out;
    }
};

TEST_F(TextTest, EmptyTextHasNoCharactersLinesOrArrays)
{
    open_clean("/t");
    TC_Key key = TC_KInsert_Text(1, 2, 0, "");
    // Item keys lie below -1, while -1 is what a failed insert returns, so this comparison
    // excludes failure.
    ASSERT_LT(key, -1);
    tt_text *t = text(key);
    EXPECT_EQ(t->character_count, 0);
    EXPECT_EQ(t->line_count, 0);
    EXPECT_EQ(t->codes, nullptr);
    EXPECT_EQ(t->line_lengths, nullptr);
    EXPECT_EQ(t->line_starts, nullptr);
    // Starting at -1 proves that the zeros below were written by the calls.
    int32_t length = -1, count = -1;
    TC_Show_Text_Length(key, &length);
    TC_Show_Text_Count(key, &count);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(t->encoding, ENCODING_LATIN1);
}

TEST_F(TextTest, LinesSplitAtNewlines)
{
    open_clean("/t");
    // Lengths leave out the newline, and n newlines give n + 1 lines. "a\n" therefore has a second
    // line of length 0.
    struct Case {
        const char *text;
        std::vector<int> lengths;
    } cases[] = {
        {"a\n\nb", {1, 0, 1}},
        {"a\n", {1, 0}},
        {"\nab", {0, 2}},
        {"abc", {3}},
    };
    for (const Case &c : cases) {
        tt_text *t = text(TC_KInsert_Text(0, 0, 0, c.text));
        ASSERT_NE(t, nullptr) << c.text;
        EXPECT_EQ(line_lengths(t), c.lengths) << c.text;
        // Newlines are stored as characters even though no line length counts them: "a\n\nb" has
        // four characters but line lengths that add up to two.
        EXPECT_EQ(t->character_count, static_cast<int32_t>(std::strlen(c.text)));
    }
    // An empty line starts at its own newline; an empty last line at the
    // terminating zero.
    tt_text *t = text(TC_KInsert_Text(0, 0, 0, "a\n\nb"));
    EXPECT_EQ(t->line_starts[1], t->codes + 2);  // the newline that ends it
    EXPECT_EQ(*t->line_starts[1], u'\n');
    EXPECT_EQ(t->line_starts[2], t->codes + 3);
    tt_text *ending = text(TC_KInsert_Text(0, 0, 0, "a\n"));
    // Index 2 is one past the two stored characters. The pointer stays valid because the code
    // array keeps a zero after the last character.
    EXPECT_EQ(ending->line_starts[1], ending->codes + 2);
    EXPECT_EQ(*ending->line_starts[1], 0);
}

TEST_F(TextTest, EncodingsGiveSixteenBitCodesAndLengths)
{
    open_clean("/t");
    // The first two bytes join into one code, 176 * 256 + 161 = 45217, and 65 stands alone. Three
    // bytes thus become two characters.
    const unsigned char euc[] = {176, 161, 65, 0};
    // In this encoding a single zero byte does not end the text, since it is the high byte of 65.
    // The end is a pair of zero bytes.
    const unsigned char big_endian[] = {0, 65, 0, 0};
    const unsigned char jec[] = {0x82, 0xA0, 0x41, 0};
    const unsigned char latin[] = {5, 66, 67, 0};  // a byte below 32 leads
    const char16_t unicode[] = {0x263A, u'x', 0};
    const unsigned char latin1[] = {0xE9, 0x41, 0};
    struct Case {
        const char *encoding;
        const void *bytes;
        std::vector<int> codes;
        // The length counts bytes in the item's own encoding, not characters: two characters take
        // 3 bytes as "euc" but 4 as "unicode".
        int32_t length;
        uint8_t stored;
    } cases[] = {
        {"euc", euc, {176 * 256 + 161, 65}, 3, ENCODING_EUC},
        {"16", big_endian, {65}, 2, ENCODING_16},
        {"jec", jec, {0x82A0, 0x41}, 3, ENCODING_JEC},
        {"iso latin", latin, {5 * 256 + 66, 67}, 3, ENCODING_ISO_LATIN},
        {"unicode", unicode, {0x263A, 'x'}, 4, ENCODING_UNICODE},
        {"ascii", latin1, {0xE9, 0x41}, 2, ENCODING_LATIN1},
        {nullptr, unicode, {0x263A, 'x'}, 4, ENCODING_UNICODE},
    };
    for (const Case &c : cases) {
        const char *name = c.encoding ? c.encoding : "(none)";
        // A null encoding name is passed through as it is, and the last case expects it to be read
        // as "unicode".
        TC_Key key = TC_KInsert_Text_With_Encoding(0, 0, 0, c.encoding, c.bytes);
        ASSERT_LT(key, -1) << name;
        EXPECT_EQ(codes(text(key)), c.codes) << name;
        EXPECT_EQ(text(key)->encoding, c.stored) << name;
        int32_t length = -1;
        TC_Show_Text_Length(key, &length);
        EXPECT_EQ(length, c.length) << name;
    }
}

TEST_F(TextTest, ShowGivesTheTextBackInItsEncoding)
{
    open_clean("/t");
    const unsigned char euc[] = {176, 161, 65, 0};
    TC_Key key = TC_KInsert_Text_With_Encoding(1, 2, 3, "euc", euc);
    float x = 0, y = 0, z = 0;
    char encoding[32] = "?";
    unsigned char out[16];
    // The filler makes a missing terminator visible. The array sizes used in the comparisons
    // include the closing zeros, so those must be written too.
    std::memset(out, 0xCC, sizeof out);
    TC_Show_Text_With_Encoding(key, &x, &y, &z, encoding, out);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(z, 3.0f);
    EXPECT_STREQ(encoding, "euc");
    EXPECT_EQ(std::memcmp(out, euc, sizeof euc), 0);

    const unsigned char big_endian[] = {0x26, 0x3A, 0, 65, 0, 0};
    key = TC_KInsert_Text_With_Encoding(0, 0, 0, "16", big_endian);
    std::memset(out, 0xCC, sizeof out);
    // Outputs the caller does not want may be null; here the text alone is asked for.
    TC_Show_Text_With_Encoding(key, nullptr, nullptr, nullptr, nullptr, out);
    EXPECT_EQ(std::memcmp(out, big_endian, sizeof big_endian), 0);

    key = TC_KInsert_Text_With_Encoding(0, 0, 0, "ascii", "hi");
    TC_Show_Text_With_Encoding(key, nullptr, nullptr, nullptr, encoding, out);
    // The name shown comes from the stored encoding, so an item inserted as "ascii" does not give
    // back the word it was made with.
    EXPECT_STREQ(encoding, "iso latin one");
    EXPECT_STREQ(reinterpret_cast<char *>(out), "hi");
    // 0 and 7 name no encoding and give an empty string, not a null pointer.
    EXPECT_STREQ(encoding_name(0), "");
    EXPECT_STREQ(encoding_name(7), "");
}

TEST_F(TextTest, UnknownEncodingInsertsNothing)
{
    tt_segment *s = open_clean("/t");
    EXPECT_EQ(TC_KInsert_Text_With_Encoding(0, 0, 0, "klingon", "abc"), -1);
    // The failed insert must not leave a half-made item linked into the segment.
    EXPECT_EQ(count_geometry(s), 0);
}

TEST_F(TextTest, LoneLeadByteBeforeTheEndIsDropped)
{
    open_clean("/t");
    // Exactly as long as the text, so that a read past the end is caught.
    auto bytes = std::make_unique<unsigned char[]>(3);
    bytes[0] = 65;
    bytes[1] = 176;
    bytes[2] = 0;
    TC_Key key = TC_KInsert_Text_With_Encoding(0, 0, 0, "euc", bytes.get());
    // The lead byte 176 is followed by the terminating zero. Pairing the two would swallow the
    // terminator and carry on past the allocation, so the lead byte is discarded and 65 alone
    // remains.
    EXPECT_EQ(codes(text(key)), std::vector<int>{65});
    auto lone = std::make_unique<unsigned char[]>(2);
    lone[0] = 176;
    lone[1] = 0;
    key = TC_KInsert_Text_With_Encoding(0, 0, 0, "euc", lone.get());
    // With its single byte dropped the text is like an empty string: no characters and also no
    // lines.
    EXPECT_EQ(text(key)->character_count, 0);
    EXPECT_EQ(text(key)->line_count, 0);
}

TEST_F(TextTest, MovingOutOfThePlaneSetsTheBitOnce)
{
    tt_segment *s = open_clean("/t");
    TC_Key key = TC_KInsert_Text(0, 0, 0, "abc");
    tt_text *t = text(key);
    EXPECT_FALSE(t->geometry.header.flags & GEOMETRY_OUT_OF_PLANE);
    TC_Move_Text(key, 5, 6, 0);
    EXPECT_FALSE(t->geometry.header.flags & GEOMETRY_OUT_OF_PLANE);
    EXPECT_FALSE(s->contains & CONTAINS_OUT_OF_PLANE);
    EXPECT_EQ(t->position[0], 5.0f);
    // The earlier insert and move left marks, so they are cleared to let the checks below see this
    // move alone.
    clear_change_flags(_TOLVAR->root);
    TC_Move_Text(key, 1, 2, 1.0);
    EXPECT_TRUE(t->geometry.header.flags & GEOMETRY_OUT_OF_PLANE);
    EXPECT_TRUE(s->contains & CONTAINS_OUT_OF_PLANE);
    // Leaving the plane concerns the owning segment as well as the item: the segment gains the
    // contents bit and its own change mark.
    EXPECT_EQ(s->header.change_flags & TEXT_MARK_OWNER_MOVED, TEXT_MARK_OWNER_MOVED);
    EXPECT_EQ(t->geometry.header.change_flags & TEXT_CHANGED_EDITED, TEXT_CHANGED_EDITED);
    const uint8_t flags = t->geometry.header.flags;
    // The item is already out of the plane, so its flags must stay exactly as saved while the
    // position still changes.
    TC_Move_Text(key, 1, 2, 3.0);
    EXPECT_EQ(t->geometry.header.flags, flags);
    EXPECT_EQ(t->position[2], 3.0f);
    // A key that names another kind of item moves nothing.
    TC_Key marker = TC_KInsert_Marker(0, 0, 0);
    TC_Move_Text(marker, 9, 9, 9);
    float x = 0, y = 0, z = 0;
    TC_Show_Marker(marker, &x, &y, &z);
    EXPECT_EQ(x, 0.0f);
}

TEST_F(TextTest, EditReplacesInsertsAndOverwrites)
{
    open_clean("/t");
    struct Case {
        const char *before;
        int32_t line;
        int32_t offset;
        int32_t deleted;
        const char *inserted;
        const char *after;
    } cases[] = {
        {"abcd", 0, 1, -1, "XY", "aXYd"},   // overwrite two
        {"abc", 0, 2, -1, "XY", "abXY"},    // at the end: overwrite one, insert one
        {"abc", 0, 3, -1, "XY", "abcXY"},   // past the last: insert
        {"abcd", 0, 1, 2, "", "ad"},        // delete
        {"abcd", 0, 1, 9, "Z", "aZ"},       // delete count clamped
        {"abcd", 0, 0, 0, "Z", "Zabcd"},    // insert
        {"ab\ncd", 1, 1, 1, "X", "ab\ncX"}, // offset from line 1
    };
    for (const Case &c : cases) {
        tt_text *t = text(TC_KInsert_Text(0, 0, 0, c.before));
        EXPECT_TRUE(edit(t, c.line, c.inserted, c.offset, c.deleted)) << c.before << " -> " << c.after;
        const std::string now = ascii(t);
        EXPECT_EQ(now, c.after);
        EXPECT_EQ(t->codes[t->character_count], 0);
        // One plus the newlines holds here because no case ends up empty; empty text has zero
        // lines.
        EXPECT_EQ(t->line_count, 1 + static_cast<int32_t>(std::count(now.begin(), now.end(), '\n')));
    }
}

TEST_F(TextTest, EditRejectsWhatLiesOutsideTheText)
{
    open_clean("/t");
    tt_text *t = text(TC_KInsert_Text(0, 0, 0, "ab\ncd"));
    EXPECT_FALSE(edit(t, 0, "x", -1, 0));
    EXPECT_FALSE(edit(t, 0, "x", 6, 0));
    // -1 is the overwrite request; -2 has no meaning and is refused.
    EXPECT_FALSE(edit(t, 0, "x", 0, -2));
    EXPECT_FALSE(edit(t, 2, "x", 0, 0));  // only two lines
    EXPECT_FALSE(edit(t, 1, "x", 3, 0));  // past the end from line 1
    EXPECT_FALSE(edit(t, 0, "", 1, 0));   // nothing to do
    EXPECT_EQ(ascii(t), "ab\ncd");
}

TEST_F(TextTest, EditToNothingFreesTheArrays)
{
    open_clean("/t");
    tt_text *t = text(TC_KInsert_Text(0, 0, 0, "a\nb"));
    // The three characters deleted include the newline, so a deletion may run across lines.
    ASSERT_TRUE(edit(t, 0, "", 0, 3));
    EXPECT_EQ(t->character_count, 0);
    EXPECT_EQ(t->line_count, 0);
    EXPECT_EQ(t->codes, nullptr);
    EXPECT_EQ(t->line_lengths, nullptr);
    EXPECT_EQ(t->line_starts, nullptr);
    ASSERT_TRUE(edit(t, 0, "z", 0, 0));
    EXPECT_EQ(ascii(t), "z");
}

TEST_F(TextTest, EditKeepsTheCharacterAttributesInStep)
{
    open_clean("/t");
    tt_text *t = text(TC_KInsert_Text(0, 0, 0, "abcd"));
    // The array holds one entry per character, four for "abcd", and comes from the pool because
    // the edits below replace and free it. attributed_count must match the entries with a non-zero
    // mask, here those of b and d.
    t->character_attributes =
        static_cast<tt_character_attributes *>(pool_alloc_zeroed(sizeof(tt_character_attributes) * 4));
    t->character_attributes[1].mask = CHARACTER_SIZE;
    t->character_attributes[1].size = 1;
    t->character_attributes[3].mask = CHARACTER_SIZE;
    t->character_attributes[3].size = 3;
    t->attributed_count = 2;

    // "b" gives way to two new characters: "aXYcd".
    ASSERT_TRUE(edit(t, 0, "XY", 1, 1));
    ASSERT_NE(t->character_attributes, nullptr);
    // The entry of b goes with its character, so the count falls from 2 to 1. The new X and Y
    // start without attributes, and the entry of d moves from index 3 to 4.
    EXPECT_EQ(t->attributed_count, 1);
    EXPECT_EQ(t->character_attributes[1].mask, 0u);
    EXPECT_EQ(t->character_attributes[2].mask, 0u);
    EXPECT_EQ(t->character_attributes[3].mask, 0u);
    EXPECT_EQ(t->character_attributes[4].mask, CHARACTER_SIZE);
    EXPECT_EQ(t->character_attributes[4].size, 3.0f);

    // Deleting the last attributed character frees the array.
    ASSERT_TRUE(edit(t, 0, "", 4, 1));
    EXPECT_EQ(t->attributed_count, 0);
    EXPECT_EQ(t->character_attributes, nullptr);
}

TEST_F(TextTest, EditMarksByWhatChangedAndTheAnchor)
{
    open_clean("/t");
    // The left anchor matters: the blanks-only mark expected below is for text whose left end
    // stays put when it is edited.
    TC_Set_Text_Alignment("<v[");
    tt_text *t = text(TC_KInsert_Text(0, 0, 0, "a  b"));
    clear_change_flags(_TOLVAR->root);
    ASSERT_TRUE(edit(t, 0, "  ", 1, 2));  // blanks for blanks, left-anchored
    EXPECT_EQ(t->geometry.header.change_flags & TEXT_MARK_EDITED_BLANKS, TEXT_MARK_EDITED_BLANKS);
    EXPECT_FALSE(t->geometry.header.change_flags & CHANGED_FACES);
    clear_change_flags(_TOLVAR->root);
    // Offset 3 is the b. Replacing a visible character changes the shape, so the fuller mark is
    // expected.
    ASSERT_TRUE(edit(t, 0, "x", 3, 1));
    EXPECT_EQ(t->geometry.header.change_flags & TEXT_MARK_EDITED_SHAPE, TEXT_MARK_EDITED_SHAPE);
}

TEST_F(TextTest, LeftAnchorFollowsAlignmentsAndIncludes)
{
    tt_segment *left = open_clean("/left");
    TC_Set_Text_Alignment("<v[");
    TC_Close_Segment();
    tt_segment *centred = open_clean("/centred");
    TC_Set_Text_Alignment("*");
    TC_Close_Segment();
    tt_segment *child = open_clean("/left/child");
    TC_Close_Segment();
    tt_segment *right_justified = open_clean("/rj");
    TC_Set_Text_Alignment("<^]");
    TC_Close_Segment();
    tt_segment *none = open_clean("/none");
    TC_Close_Segment();
    EXPECT_TRUE(text_is_left_anchored(left));
    EXPECT_TRUE(text_is_left_anchored(child));
    EXPECT_FALSE(text_is_left_anchored(centred));
    EXPECT_FALSE(text_is_left_anchored(right_justified));
    // With no alignment set on the segment, the answer must be the root's, whatever that is.
    EXPECT_EQ(text_is_left_anchored(none), text_is_left_anchored(_TOLVAR->root));
    // Included from a centred segment, the child no longer is.
    TC_Open_Segment("/centred");
    TC_Include_Segment("/left/child");
    TC_Close_Segment();
    // The child still sits under the left-anchored segment, so one including segment that is not
    // left-anchored is enough to turn the answer. The parent is not included there and keeps its
    // own.
    EXPECT_FALSE(text_is_left_anchored(child));
    EXPECT_TRUE(text_is_left_anchored(left));
}

TEST_F(TextTest, CopyingASegmentCopiesItsText)
{
    open_clean("/source");
    TC_Key key = TC_KInsert_Text(0, 0, 0, "x\ny");
    TC_Close_Segment();
    TC_Copy_Segment("/source", "/copy");
    tt_segment *copy = find_one_segment("/copy");
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->geometry, nullptr);
    // The cast relies on the geometry header opening the text record. The type is checked before
    // any field of the text itself is read.
    auto *t = reinterpret_cast<tt_text *>(copy->geometry);
    ASSERT_EQ(t->geometry.header.type, TYPE_TEXT);
    EXPECT_NE(t->codes, text(key)->codes);
    EXPECT_EQ(ascii(t), "x\ny");
    EXPECT_EQ(line_lengths(t), (std::vector<int>{1, 1}));
    // Line starts are pointers into the code array, so a copy has to aim them at its own codes.
    // Pointers left on the source's array would dangle once the source text is deleted.
    EXPECT_EQ(t->line_starts[1], t->codes + 2);
    TC_Delete_By_Key(key);
}

TEST_F(TextTest, MissingKeysLeaveOutputsUnwritten)
{
    open_clean("/t");
    TC_Key marker = TC_KInsert_Marker(0, 0, 0);
    // 77 is a value no call here would produce. A key of another kind, -1 and an unused number
    // must all leave it or the encoding as it was.
    int32_t count = 77;
    TC_Show_Text_Count(marker, &count);
    TC_Show_Text_Length(-1, &count);
    char encoding[8] = "keep";
    TC_Show_Text_With_Encoding(12345, nullptr, nullptr, nullptr, encoding, nullptr);
    EXPECT_EQ(count, 77);
    EXPECT_STREQ(encoding, "keep");
}

} // namespace
