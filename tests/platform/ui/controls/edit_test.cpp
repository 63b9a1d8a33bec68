// Edit boxes: word wrap measured with the dialog font (the soft-break
// flags of each line and the marking of soft breaks in the text read back),
// hard breaks, the character limit, read-only boxes, typing, the selection
// and the line queries.
#include "tests/platform/ui/controls/controls_test_support.h"

#include "platform/base/utf.h"

using namespace ctltest;

namespace {

/* The width of text in the dialog font, measured through the GDI layer
 * alone (DejaVu Sans, 8 points at 96 pixels per inch: 11 pixels). */
int32_t gdi_width(const std::string &text)
{
    gdi::FontSpec spec;
    spec.height = -11;
    spec.face = "DejaVu Sans";
    Handle font = gdi::create_font(spec);
    Handle dc = gdi::create_memory_dc(kNullHandle);
    // The font has to be in the context before measuring, since the widths come from whatever font
    // is selected there; the earlier one is kept so that it can be put back.
    Handle old = gdi::select_object(dc, font);
    int32_t total = 0;
    // Every UTF-16 unit is measured by itself, as the range from c to c, and the widths are added,
    // so the sum takes no account of kerning between neighbours.
    for (char16_t c : utf8_to_utf16(text)) {
        int32_t w = 0;
        gdi::char_widths(dc, c, c, &w);
        total += w;
    }
    // The font leaves the context before either is deleted, because GDI does not allow a font to
    // be deleted while it is still selected.
    gdi::select_object(dc, old);
    gdi::delete_dc(dc);
    gdi::delete_object(font);
    return total;
}

// Boxes are sized from measured words instead of fixed pixel counts, so the wrap tests follow the
// font; soft_flags and line then read back where the box broke its text.
class EditTest : public ControlsTest {
protected:
    /* A multi-line box whose text area holds one of the words below a line
     * but never two. */
    Handle wrapping_box()
    {
        // A line that ends in a soft break keeps its space, so "alpha " and "bravo " are measured
        // with theirs; "charlie" ends the paragraph and has none.
        int32_t widest = std::max({gdi_width("alpha "), gdi_width("bravo "), gdi_width("charlie")});
        // The margin is 4 pixels more than the 10 added to the box below. With a widest word of 40
        // the box is 50 wide and the pair must exceed 54, so two words could not share a line even
        // if the text used the full width.
        EXPECT_GT(gdi_width("alpha bravo"), widest + 14) << "the words must not fit two to a line";
        return make(kClassEdit, kEditMultiLine | kEditWantReturn | kStyleBorder, 5, 5, widest + 10, 80);
    }

    static std::vector<int> soft_flags(Handle box)
    {
        // One entry for each line: 1 if it ends in a soft break, 0 if it ends in a hard break or
        // at the end of the text. The size is the line count, so comparing whole vectors checks
        // that count too.
        std::vector<int> out;
        intptr_t n = send_message(box, kEditGetLineCount, 0, 0);
        for (intptr_t i = 0; i < n; ++i)
            out.push_back(int(send_message(box, kEditIsSoftBreak, uintptr_t(i), 0)));
        return out;
    }

    static std::string line(Handle box, int i)
    {
        // The address of the string travels in the message's last parameter and the box fills it
        // in; a hard break is not part of the line's text.
        std::string s;
        send_message(box, kEditGetLine, uintptr_t(i), reinterpret_cast<intptr_t>(&s));
        return s;
    }
};

TEST_F(EditTest, AParagraphWrappedIntoThreeLinesEndsTwoOfThemInSoftBreaks)
{
    // In the text read back a soft break shows as two carriage returns and a line feed, a hard one
    // as a single pair. Empty text still counts as one line, with its flag at 0.
    struct Case {
        const char *text;
        std::vector<int> flags;
        std::vector<std::string> lines;
        const char *formatted; // the text read back with soft breaks marked
    } const cases[] = {
        {"alpha bravo charlie", {1, 1, 0}, {"alpha ", "bravo ", "charlie"}, "alpha \r\r\nbravo \r\r\ncharlie"},
        {"alpha\r\nbravo\r\ncharlie", {0, 0, 0}, {"alpha", "bravo", "charlie"}, "alpha\r\nbravo\r\ncharlie"},
        // A lone line feed is a hard break as well.
        {"alpha\nbravo\ncharlie", {0, 0, 0}, {"alpha", "bravo", "charlie"}, "alpha\r\nbravo\r\ncharlie"},
        {"", {0}, {""}, ""},
    };
    for (const Case &c : cases) {
        // A new box for each case, so the formatting switch and text of one case cannot reach the
        // next. All take the same place in the parent, hence the destroy at the end of the loop.
        Handle box = wrapping_box();
        send_message(box, kMsgSetText, 0, reinterpret_cast<intptr_t>(c.text));
        EXPECT_EQ(soft_flags(box), c.flags) << c.text;
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(line(box, int(i)), c.lines[i]) << c.text << " line " << i;
        send_message(box, kEditFormatLines, 1, 0);
        std::string read;
        send_message(box, kEditGetText, 0, reinterpret_cast<intptr_t>(&read));
        EXPECT_EQ(read, c.formatted) << c.text;
        EXPECT_EQ(get_window_text(box), c.formatted) << "the window text reads the same";
        send_message(box, kEditFormatLines, 0, 0);
        send_message(box, kEditGetText, 0, reinterpret_cast<intptr_t>(&read));
        EXPECT_EQ(read.find("\r\r\n"), std::string::npos) << "no marks once formatting is off";
        destroy_window(box);
    }
}

TEST_F(EditTest, WrapFollowsTheWidthAndAHorizontalScrollBarStopsIt)
{
    Handle box = wrapping_box();
    send_message(box, kMsgSetText, 0, reinterpret_cast<intptr_t>("alpha bravo charlie"));
    EXPECT_EQ(send_message(box, kEditGetLineCount, 0, 0), 3);
    // Wide enough for the whole paragraph: one line.
    move_window(box, 5, 5, gdi_width("alpha bravo charlie") + 20, 80, true);
    // The text is not set again after the move, so the single line shows that resizing alone wraps
    // the text anew.
    EXPECT_EQ(send_message(box, kEditGetLineCount, 0, 0), 1);
    // At 30 pixels the box is far too narrow for the paragraph, so only the scroll bar style can
    // account for a single line.
    Handle scrolling = make(kClassEdit, uint32_t(kEditMultiLine) | kStyleHScroll, 5, 100, 30, 60, 101);
    send_message(scrolling, kMsgSetText, 0, reinterpret_cast<intptr_t>("alpha bravo charlie"));
    EXPECT_EQ(send_message(scrolling, kEditGetLineCount, 0, 0), 1);
    EXPECT_EQ(soft_flags(scrolling), std::vector<int>{0});
}

TEST_F(EditTest, AWordWiderThanTheBoxIsCutBetweenCharacters)
{
    Handle box = make(kClassEdit, kEditMultiLine, 5, 5, gdi_width("abcd") + 4, 80);
    send_message(box, kMsgSetText, 0, reinterpret_cast<intptr_t>("abcdabcdab"));
    std::vector<int> flags = soft_flags(box);
    // An assertion, not an expectation: calling back() on an empty vector would be undefined. If
    // four characters fit, the lines are "abcd", "abcd" and "ab".
    ASSERT_GE(flags.size(), 3u);
    EXPECT_EQ(flags.back(), 0);
    std::string joined;
    for (size_t i = 0; i < flags.size(); ++i) {
        EXPECT_LE(gdi_width(line(box, int(i))), gdi_width("abcd")) << "line " << i << " fits";
        joined += line(box, int(i));
    }
    EXPECT_EQ(joined, "abcdabcdab") << "nothing is lost at the cuts";
}

TEST_F(EditTest, TheLimitStopsReplacementsAndTypingButNotSettingTheText)
{
    Handle box = make(kClassEdit, kEditMultiLine | kEditWantReturn, 5, 5, 200, 80);
    send_message(box, kEditSetLimitText, 5, 0);
    EXPECT_EQ(send_message(box, kEditGetLimitText, 0, 0), 5);
    // Forget what was heard while the box was made, so that the search below sees only messages
    // caused by the replacement.
    heard().clear();
    send_message(box, kEditReplaceSel, 0, reinterpret_cast<intptr_t>("abcdefgh"));
    EXPECT_EQ(get_window_text(box), "abcde");
    bool max_text = false;
    for (const Heard &h : heard())
        max_text |= h.message == kMsgCommand && command_code(h.wparam) == kEditMaxText;
    EXPECT_TRUE(max_text) << "the parent hears that the text was cut";
    set_focus(box);
    press_key(box, uint32_t('Z'));
    EXPECT_EQ(get_window_text(box), "abcde") << "typing stops at the limit";
    // These 23 characters go in whole although the limit is still 5.
    send_message(box, kMsgSetText, 0, reinterpret_cast<intptr_t>("a longer text than five"));
    EXPECT_EQ(get_window_text(box), "a longer text than five");
}

TEST_F(EditTest, TypingInsertsAtTheCaretUnlessTheBoxIsReadOnly)
{
    Handle box = make(kClassEdit, kEditMultiLine | kEditWantReturn, 5, 5, 200, 80);
    set_focus(box);
    // The text grows to "ab", a break, then "c". The first Left goes before the "c", the second
    // steps over the carriage return and line feed as one, and Backspace then removes the "b". The
    // letters are lower case because Shift is not held.
    press_key(box, kKeyA);
    press_key(box, uint32_t('B'));
    press_key(box, kKeyReturn);
    press_key(box, uint32_t('C'));
    press_key(box, kKeyLeft);
    press_key(box, kKeyLeft); // before the break
    press_key(box, kKeyBackspace);
    EXPECT_EQ(get_window_text(box), "a\r\nc");
    EXPECT_EQ(send_message(box, kEditGetLineCount, 0, 0), 2);
    EXPECT_EQ(send_message(box, kEditGetModify, 0, 0), 1);
    send_message(box, kEditSetReadOnly, 1, 0);
    press_key(box, uint32_t('D'));
    press_key(box, kKeyDelete);
    EXPECT_EQ(get_window_text(box), "a\r\nc");
    // A program still replaces text in a read-only box.
    send_message(box, kEditSetSel, 0, -1);
    // The range from 0 to -1 selected the whole text, so "z" replaces all of it.
    send_message(box, kEditReplaceSel, 0, reinterpret_cast<intptr_t>("z"));
    EXPECT_EQ(get_window_text(box), "z");
}

TEST_F(EditTest, SelectionAndLineQueries)
{
    Handle box = make(kClassEdit, kEditMultiLine, 5, 5, 300, 80);
    send_message(box, kMsgSetText, 0, reinterpret_cast<intptr_t>("first\r\nsecond line\r\nthird"));
    // The line index message takes a line number, while the length and line-from-character
    // messages take a character position. Both characters of a break are counted: 5 + 2 makes 7,
    // and 11 + 2 more makes 20.
    struct Case {
        uint32_t message;
        uintptr_t wparam;
        intptr_t want;
    } const cases[] = {
        {kEditGetLineCount, 0, 3},
        {kEditLineIndex, 0, 0},
        {kEditLineIndex, 1, 7},  // after "first\r\n"
        {kEditLineIndex, 2, 20}, // after "second line\r\n"
        {kEditLineIndex, 3, -1},
        {kEditLineLength, 9, 11}, // a character of "second line"
        {kEditLineFromChar, 21, 2},
        {kEditLineFromChar, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(send_message(box, c.message, c.wparam, 0), c.want) << c.message << " " << c.wparam;
    send_message(box, kEditSetSel, 7, 13);
    intptr_t sel = send_message(box, kEditGetSel, 0, 0);
    // The start is in the low 32 bits and the end in the high 32, which needs a 64-bit intptr_t.
    // The end is exclusive: 7 to 13 covers the six letters of "second".
    EXPECT_EQ(sel & 0xFFFFFFFF, 7);
    EXPECT_EQ(sel >> 32, 13);
    send_message(box, kEditReplaceSel, 0, reinterpret_cast<intptr_t>("2nd"));
    EXPECT_EQ(get_window_text(box), "first\r\n2nd line\r\nthird");
    // A single-line box keeps what comes before the first break.
    Handle one = make(kClassEdit, 0, 5, 100, 100, 20, 101);
    send_message(one, kMsgSetText, 0, reinterpret_cast<intptr_t>("top\r\nbottom"));
    EXPECT_EQ(get_window_text(one), "top");
    EXPECT_EQ(send_message(one, kEditGetLineCount, 0, 0), 1);
}

TEST_F(EditTest, ABoxPaintsItsTextOnItsParentsBackground)
{
    Handle box = make(kClassEdit, uint32_t(kEditMultiLine) | kStyleBorder, 10, 10, 120, 40);
    send_message(box, kMsgSetText, 0, reinterpret_cast<intptr_t>("Wrapped text in a box"));
    image::Image img = save_window_png(parent_, "edit_box");
    // The box's inside is the window colour, with dark text pixels in it.
    EXPECT_EQ(pixel_of(img, 10 + 60, 10 + 30), system_color(kColorWindow));
    // The box spans 10 to 130 across and 10 to 50 down; the loops stay two pixels inside it so
    // that its border is not counted as text. Only pure black pixels count.
    int dark = 0;
    for (int y = 12; y < 48; ++y)
        for (int x = 12; x < 128; ++x)
            dark += pixel_of(img, x, y) == 0;
    EXPECT_GT(dark, 20);
}

} // namespace
