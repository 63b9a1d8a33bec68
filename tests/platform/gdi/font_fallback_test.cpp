// Characters the selected font's face lacks: drawn and measured with the
// installed face fontconfig finds for them (the CJK face the setup
// installs), or, where no installed face has them, as a box of their own
// width; control characters take no room.
#include "tests/platform/gdi/gdi_test_support.h"

#include <string>

using namespace gditest;

namespace {

class FontFallback : public MemoryCanvas {
protected:
    void SetUp() override
    {
        MemoryCanvas::SetUp();
        FontSpec spec;
        spec.face = "Arial";  // Liberation Sans: no CJK, nothing in the private use area
        spec.height = -12;
        font_ = create_font(spec);
        ASSERT_NE(font_, kNullHandle);
        old_font_ = select_object(dc_, font_);
        set_text_align(dc_, kAlignBaseline | kAlignLeft);
        set_background_mode(dc_, kTransparent);
    }

    void TearDown() override
    {
        select_object(dc_, old_font_);
        delete_object(font_);
        MemoryCanvas::TearDown();
    }

    int32_t width_of(char16_t c)
    {
        int32_t w = -1;
        EXPECT_TRUE(char_widths(dc_, c, c, &w));
        return w;
    }

    /* The columns of the canvas that hold ink after text is drawn at
     * (1, 20): the first and the last (-1, -1 when none). */
    std::pair<int, int> ink_columns(std::u16string const &text)
    {
        clear(kWhite);
        EXPECT_TRUE(text_out(dc_, 1, 20, text.data(), text.size()));
        int first = -1, last = -1;
        for (int x = 0; x < 32; ++x)
            for (int y = 0; y < 32; ++y)
                if (get_pixel(dc_, x, y) != kWhite) {
                    if (first < 0)
                        first = x;
                    last = x;
                    break;
                }
        return {first, last};
    }

    /* Whether column x holds ink between rows 4 and 24. */
    bool inked(int x)
    {
        for (int y = 4; y < 24; ++y)
            if (get_pixel(dc_, x, y) != kWhite)
                return true;
        return false;
    }

    Handle font_ = kNullHandle, old_font_ = kNullHandle;
};

TEST_F(FontFallback, ACjkCharacterIsDrawnAndMeasuredWithAFaceThatHasIt)
{
    uint16_t glyphs[2] = {0, 0};
    char16_t const text[] = {u'A', u'\u65E5'};
    ASSERT_NE(character_placement(dc_, text, 2, glyphs), 0u);
    EXPECT_NE(glyphs[1], 0) << "日 has a glyph in the face that draws it";
    int32_t const a = width_of(u'A'), sun = width_of(u'\u65E5');
    EXPECT_GE(sun, 10) << "日 takes the room of a square of the em";
    EXPECT_GT(sun, a);
    auto const alone = ink_columns(u"A");
    auto const both = ink_columns(u"A\u65E5");
    EXPECT_GE(both.second - alone.second, 9) << "日 is drawn after A";
    // Its strokes fill the square: ink in the middle of its columns.
    EXPECT_TRUE(inked(1 + a + sun / 2));
}

TEST_F(FontFallback, ACharacterNoFaceHasIsABoxOfItsOwnWidth)
{
    uint16_t glyphs[1] = {9};
    char16_t const pua[] = {u'\uE000'};
    character_placement(dc_, pua, 1, glyphs);
    EXPECT_EQ(glyphs[0], 0) << "no face has U+E000";
    int32_t const a = width_of(u'A'), box = width_of(u'\uE000');
    EXPECT_GE(box, 5) << "the box takes room";
    AbcWidth abc[1];
    ASSERT_TRUE(char_abc_widths(dc_, 0xE000, 0xE000, abc));
    EXPECT_EQ(abc[0].a + int32_t(abc[0].b) + abc[0].c, box);
    auto const ab = ink_columns(u"AB");
    auto const boxed = ink_columns(u"A\uE000B");
    EXPECT_EQ(boxed.second - ab.second, box) << "B moves right by the box";
    // The box's sides stand between A and B.
    int sides = 0;
    for (int x = 1 + a; x < 1 + a + box; ++x)
        sides += inked(x);
    EXPECT_GE(sides, 2) << "the box is drawn";
}

TEST_F(FontFallback, ControlCharactersTakeNoRoomAndDrawNothing)
{
    for (char16_t c : {u'\t', u'\u0001', u'\u0085'})
        EXPECT_EQ(width_of(c), 0) << int(c);
    auto const ab = ink_columns(u"AB");
    auto const with = ink_columns(u"A\u0001B");
    EXPECT_EQ(with, ab);
}

} // namespace
