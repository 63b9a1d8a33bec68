// The markup text dialog run modally over a test window, as the markup
// tools launch it: a script runs inside the dialog's own message loop
// (posted to the owner before the launch), types, switches word wrap,
// resizes and ends the dialog; the results are read afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/image/image.h"
#include "platform/nevrautils/ESheetDialog.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialogs.h"
#include "platform/ui/ui.h"
#include "redline/addin/markup_text_dialog.h"
#include "redline/addin/redline_hooks.h"
#include "tests/platform/ui/controls/window_picture.h"
#include "tests/redline/addin/sheet_responder.h"

namespace {

using namespace platform;
using namespace platform::ui;

constexpr uint32_t kRunScript = kMsgUser + 1;
constexpr uint32_t kWordWrapBox = 1047;
constexpr uint32_t kEditBox = 1001;

std::function<void(Handle dialog)> &script()
{
    static std::function<void(Handle)> s;
    return s;
}

EMarkupTextDialog *&running()
{
    static EMarkupTextDialog *d = nullptr;
    return d;
}

intptr_t owner_proc(Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (message == kRunScript) {
        Handle dialog = running() ? running()->GetWindow() : kNullHandle;
        EXPECT_NE(dialog, kNullHandle) << "the script runs while the dialog does";
        if (dialog != kNullHandle && script())
            script()(dialog);
        return 0;
    }
    return default_window_proc(window, message, wparam, lparam);
}

using sheet_test::Responder;

/* Hands the queued messages and input to their windows (the dialog
 * keyboard included), as the dialog's loop does. */
void pump(Handle dialog)
{
    Message m;
    while (peek_message(m)) {
        if (!is_dialog_message(dialog, m)) {
            translate_message(m);
            dispatch_message(m);
        }
    }
}

/* Types text into the box character by character. */
void type(Handle edit, std::string const &text)
{
    for (char c : text)
        send_message(edit, kMsgChar, uintptr_t(uint8_t(c)), 1);
}

/* Gives the dialog a client area of width by height, as the user's drag
 * of its frame would. */
void resize_client(Handle dialog, int32_t width, int32_t height)
{
    Rect outer, client;
    get_window_rect(dialog, outer);
    get_client_rect(dialog, client);
    set_window_pos(dialog, 0, 0, width + outer.width() - client.width(), height + outer.height() - client.height(),
                   kPosNoMove | kPosNoZOrder);
}

/* A control's rectangle in the dialog's client coordinates. */
Rect client_rect_of(Handle dialog, Handle control)
{
    Rect r;
    get_window_rect(control, r);
    Point p{r.left, r.top};
    screen_to_client(dialog, p);
    return Rect{p.x, p.y, p.x + r.width(), p.y + r.height()};
}

std::string edit_text(Handle dialog)
{
    std::string s;
    send_dialog_item_message(dialog, kEditBox, kEditGetText, 0, reinterpret_cast<intptr_t>(&s));
    return s;
}

std::string utf8(EString const &s)
{
    char const *p = s.GetAsUTF8();
    return p ? p : "";
}

class MarkupTextDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        select_backend(Backend::Headless);
        init_controls();
        WindowClass cls;
        cls.name = "MarkupTextTestOwner";
        cls.proc = owner_proc;
        register_class(cls);
    }

    void SetUp() override
    {
        Hooks() = RedlineHooks();
        CreateParams p;
        p.class_name = "MarkupTextTestOwner";
        p.style = kStyleOverlappedWindow | kStyleVisible;
        p.x = 0;
        p.y = 0;
        p.width = 900;
        p.height = 700;
        owner = create_window(p);
        ASSERT_NE(owner, kNullHandle);
    }

    void TearDown() override
    {
        destroy_window(owner);
        script() = nullptr;
        running() = nullptr;
        Hooks() = RedlineHooks();
    }

    /* Launches the dialog over the owner with the script to run once its
     * loop starts; answers whether the launch ran it. */
    bool Run(EMarkupTextDialog &dialog, std::function<void(Handle)> body)
    {
        dialog.AddResponder(&responder);
        running() = &dialog;
        script() = std::move(body);
        post_message(owner, kRunScript, 0, 0);
        bool launched = ESheetDialogLauncher::LaunchSheetInWindow(&dialog, owner);
        running() = nullptr;
        return launched;
    }

    /* Ends the dialog by a click on one of its buttons. */
    static void Press(Handle dialog, uint32_t id) { send_dialog_item_message(dialog, id, kButtonClick, 0, 0); }

    Handle owner = kNullHandle;
    Responder responder;
};

TEST_F(MarkupTextDialogTest, WrappedAndHardBrokenLinesCarryTheirBreakFlags)
{
    // A paragraph the box wraps into three lines.
    std::vector<std::string> wrapped;
    EMarkupTextDialog soft(7, false, false, true, nullptr);
    soft.text = EString("one two three four five six seven eight nine ten eleven twelve thirteen fourteen "
                        "fifteen sixteen seventeen eighteen nineteen twenty twentyone twentytwo");
    ASSERT_TRUE(Run(soft, [&](Handle dialog) {
        Handle edit = get_dialog_item(dialog, kEditBox);
        ASSERT_NE(edit, kNullHandle);
        EXPECT_FALSE(get_window_style(edit) & kStyleHScroll) << "a wrapping box";
        // Narrow the dialog until the box shows the paragraph in three lines.
        Rect client;
        get_client_rect(dialog, client);
        for (int32_t w = client.width(); w > 60; w -= 4) {
            resize_client(dialog, w, client.height());
            if (send_message(edit, kEditGetLineCount, 0, 0) >= 3)
                break;
        }
        ASSERT_EQ(send_message(edit, kEditGetLineCount, 0, 0), 3);
        for (int i = 0; i < 3; ++i) {
            std::string line;
            send_message(edit, kEditGetLine, uintptr_t(i), reinterpret_cast<intptr_t>(&line));
            wrapped.push_back(line);
        }
        Press(dialog, kIdOk);
    }));
    ASSERT_EQ(wrapped.size(), 3u);
    EXPECT_TRUE(soft.WasAccepted());
    EXPECT_EQ(responder.told, 1);
    EXPECT_EQ(utf8(soft.lineBreaks), "110");
    EXPECT_EQ(utf8(soft.text), wrapped[0] + "\n" + wrapped[1] + "\n" + wrapped[2]);

    // The same lines typed with two hard returns.
    EMarkupTextDialog hard(7, false, false, true, nullptr);
    hard.text = EString(wrapped[0] + "\n" + wrapped[1] + "\n" + wrapped[2]);
    ASSERT_TRUE(Run(hard, [&](Handle dialog) { Press(dialog, kIdOk); }));
    EXPECT_EQ(utf8(hard.lineBreaks), "000");
    EXPECT_EQ(utf8(hard.text), utf8(soft.text));
}

TEST_F(MarkupTextDialogTest, AnEmptyBoxYieldsNoTextAndNoFlags)
{
    for (bool wrap : {true, false}) {
        EMarkupTextDialog dialog(7, false, false, wrap, nullptr);
        ASSERT_TRUE(Run(dialog, [&](Handle d) { Press(d, kIdOk); }));
        EXPECT_TRUE(dialog.WasAccepted());
        EXPECT_EQ(utf8(dialog.text), "") << wrap;
        EXPECT_EQ(utf8(dialog.lineBreaks), "") << wrap;
    }
}

TEST_F(MarkupTextDialogTest, LinesAreConvertedReversedOrKeptAsTheFlagsSay)
{
    struct Case {
        bool rightToLeft, reverseLines, convert;
        char const *text, *breaks;
        bool rtlStyles;
    };
    const Case cases[] = {
        {false, true, false, "c\nb\na", "000", false},    // no conversion installed: lines kept, order turned
        {false, true, true, "<c>\n<b>\n<a>", "000", false},
        {true, false, true, "<a>\n<b>\n<c>", "000", true}, // converted in their order
        {true, true, true, "<a>\n<b>\n<c>", "000", true},
        {false, false, true, "a\nb\nc", "000", false},    // left-to-right text is never converted
    };
    for (Case const &c : cases) {
        Hooks() = RedlineHooks();
        if (c.convert)
            Hooks().convertRightToLeft = [](EString &line) { line = EString("<" + utf8(line) + ">"); };
        EMarkupTextDialog dialog(7, c.rightToLeft, c.reverseLines, false, nullptr);
        dialog.text = EString("a\nb\nc");
        uint32_t ex_style = 0;
        ASSERT_TRUE(Run(dialog, [&](Handle d) {
            ex_style = get_window_ex_style(get_dialog_item(d, kEditBox));
            Press(d, kIdOk);
        }));
        EXPECT_EQ(utf8(dialog.text), c.text) << c.rightToLeft << c.reverseLines << c.convert;
        EXPECT_EQ(utf8(dialog.lineBreaks), c.breaks);
        uint32_t const rtl = kExStyleRight | kExStyleRtlReading | kExStyleLeftScrollbar;
        EXPECT_EQ(ex_style & rtl, c.rtlStyles ? rtl : 0u) << c.rightToLeft << c.reverseLines;
    }
}

// Under a right-to-left interface language the box's font reorders its
// glyphs: the box reads right to left and the dialog converts the lines,
// unless the caller asked for the lines in reverse order.
TEST_F(MarkupTextDialogTest, ARightToLeftInterfaceLanguageTurnsTheBoxRightToLeft)
{
    char const *before = getenv("LC_ALL");
    std::string const kept = before ? before : "";
    setenv("LC_ALL", "he_IL.UTF-8", 1);
    Hooks().convertRightToLeft = [](EString &line) { line = EString("<" + utf8(line) + ">"); };
    struct Case {
        bool reverseLines;
        char const *text;
        bool rightToLeftAfter;
    };
    for (Case const &c : {Case{false, "<a>\n<b>", true}, Case{true, "<b>\n<a>", false}}) {
        EMarkupTextDialog dialog(7, false, c.reverseLines, false, nullptr);
        dialog.text = EString("a\nb");
        uint32_t ex_style = 0;
        ASSERT_TRUE(Run(dialog, [&](Handle d) {
            ex_style = get_window_ex_style(get_dialog_item(d, kEditBox));
            Press(d, kIdOk);
        }));
        EXPECT_EQ(ex_style & 0x7000u, 0x7000u) << c.reverseLines;
        EXPECT_EQ(dialog.rightToLeft, c.rightToLeftAfter);
        EXPECT_EQ(utf8(dialog.text), c.text);
    }
    if (before)
        setenv("LC_ALL", kept.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

// The dialog opens at the cursor: its left edge there and its middle at
// the cursor's height, moved back inside its owner's right and bottom
// edges (6 pixels from them) when it would pass them.
TEST_F(MarkupTextDialogTest, TheDialogOpensAtTheCursorInsideItsOwner)
{
    // The cursor stays where it is (the tests move no mouse); owners
    // narrow or short enough make the dialog pass their edges.
    struct Case {
        int32_t ownerWidth, ownerHeight;
        bool pastRight, pastBottom;
    };
    const Case cases[] = {
        {900, 700, false, false}, {150, 700, true, false}, {900, 60, false, true}, {150, 60, true, true}};
    for (Case const &c : cases) {
        set_window_pos(owner, 100, 0, c.ownerWidth, c.ownerHeight, kPosNoZOrder);
        Rect owner_rect;
        get_window_rect(owner, owner_rect);
        EMarkupTextDialog dialog(7, false, false, true, nullptr);
        Rect placed;
        Point cursor;
        ASSERT_TRUE(Run(dialog, [&](Handle d) {
            get_window_rect(d, placed);
            cursor = get_cursor_pos();
            Press(d, kIdCancel);
        }));
        int32_t const w = placed.width(), h = placed.height();
        ASSERT_EQ(cursor.x + w >= owner_rect.right + 6, c.pastRight) << c.ownerWidth;
        ASSERT_EQ(cursor.y + h / 2 >= owner_rect.bottom + 6, c.pastBottom) << c.ownerHeight;
        EXPECT_EQ(placed.left, c.pastRight ? owner_rect.right - w - 6 : cursor.x) << c.ownerWidth;
        EXPECT_EQ(placed.top, c.pastBottom ? owner_rect.bottom - h - 6 : cursor.y - h / 2) << c.ownerHeight;
    }
}

TEST_F(MarkupTextDialogTest, ResizingLaysTheBoxOutFromItsMargins)
{
    // Extra client width and height beyond the margins, and the box's size
    // and the word-wrap box's visibility that follow.
    struct Case {
        int32_t extraWidth, extraHeight;
        int32_t boxWidth, boxHeight;
        bool wrapShown;
    };
    const Case cases[] = {
        {200, 40, 205, 50, false}, // 40 taller: a 50-pixel box, no word-wrap box
        {200, 39, 205, 50, false},
        {200, 41, 205, 51, true},
        {44, 100, 50, 110, true},
        {45, 100, 50, 110, true},
        {46, 100, 51, 110, true},
    };
    for (Case const &c : cases) {
        EMarkupTextDialog dialog(7, false, false, true, nullptr);
        Rect box, wrap;
        bool wrapShown = true;
        int32_t left = 0, top = 0, h = 0;
        ASSERT_TRUE(Run(dialog, [&](Handle d) {
            // The margins as the dialog measures them: between its window
            // rectangle and the box's, both on the screen.
            Handle edit = get_dialog_item(d, kEditBox);
            Rect outer, inner;
            get_window_rect(d, outer);
            get_window_rect(edit, inner);
            left = inner.left - outer.left;
            top = inner.top - outer.top;
            int32_t const right = outer.right - inner.right;
            int32_t const bottom = outer.bottom - inner.bottom;
            h = top + bottom + c.extraHeight;
            resize_client(d, left + right + c.extraWidth, h);
            box = client_rect_of(d, edit);
            wrap = client_rect_of(d, get_dialog_item(d, kWordWrapBox));
            wrapShown = is_window_visible(get_dialog_item(d, kWordWrapBox));
            EXPECT_EQ(get_focus(), edit);
            Press(d, kIdCancel);
        }));
        EXPECT_EQ(box.width(), c.boxWidth) << c.extraWidth << " " << c.extraHeight;
        EXPECT_EQ(box.height(), c.boxHeight) << c.extraWidth << " " << c.extraHeight;
        EXPECT_EQ(box.left, left - 5);
        EXPECT_EQ(box.top, top - 7);
        EXPECT_EQ(wrapShown, c.wrapShown) << c.extraHeight;
        if (c.wrapShown) {
            EXPECT_EQ(wrap.left, left - 5);
            EXPECT_EQ(wrap.bottom, h - 3);
        }
    }
}

// A full box wrapped into many lines reads back longer than the box's
// limit (three characters for each soft break): it comes back whole.
TEST_F(MarkupTextDialogTest, AFullWrappedBoxComesBackWhole)
{
    std::string typed;
    while (typed.size() < 2000)
        typed += "abcd ";
    typed.resize(2000);
    EMarkupTextDialog dialog(7, false, false, true, nullptr);
    intptr_t lines = 0;
    ASSERT_TRUE(Run(dialog, [&](Handle d) {
        Handle edit = get_dialog_item(d, kEditBox);
        type(edit, typed + "xyz"); // beyond the limit: not taken
        lines = send_message(edit, kEditGetLineCount, 0, 0);
        Press(d, kIdOk);
    }));
    ASSERT_GT(lines, 17) << "enough soft breaks to pass 2048 characters when marked";
    std::string joined = utf8(dialog.text);
    EXPECT_EQ(std::count(joined.begin(), joined.end(), '\n'), lines - 1);
    joined.erase(std::remove(joined.begin(), joined.end(), '\n'), joined.end());
    EXPECT_EQ(joined, typed);
    EXPECT_EQ(utf8(dialog.lineBreaks), std::string(size_t(lines - 1), '1') + "0");
}

TEST_F(MarkupTextDialogTest, WordWrapMakesTheBoxAgainWithItsText)
{
    EMarkupTextDialog dialog(7, false, false, false, nullptr);
    dialog.text = EString("first line\nsecond line");
    std::vector<uint32_t> hscroll;
    std::vector<bool> wraps;
    std::vector<std::string> texts;
    ASSERT_TRUE(Run(dialog, [&](Handle d) {
        for (int i = 0; i < 3; ++i) {
            Handle edit = get_dialog_item(d, kEditBox);
            hscroll.push_back(get_window_style(edit) & kStyleHScroll);
            wraps.push_back(dialog.wordWrap);
            texts.push_back(edit_text(d));
            EXPECT_EQ(send_message(edit, kEditGetLimitText, 0, 0), 2000);
            if (i < 2)
                send_dialog_item_message(d, kWordWrapBox, kButtonClick, 0, 0);
        }
        Press(d, kIdOk);
    }));
    EXPECT_EQ(hscroll, (std::vector<uint32_t>{kStyleHScroll, 0, kStyleHScroll}));
    EXPECT_EQ(wraps, (std::vector<bool>{false, true, false}));
    for (std::string const &t : texts)
        EXPECT_EQ(t, "first line\r\nsecond line");
    EXPECT_EQ(utf8(dialog.text), "first line\nsecond line");
    EXPECT_EQ(utf8(dialog.lineBreaks), "00");
}

TEST_F(MarkupTextDialogTest, CancelEmptiesTheTextAndOkKeepsTheClientSize)
{
    EMarkupTextDialog cancelled(7, false, false, true, nullptr);
    cancelled.text = EString("kept?");
    ASSERT_TRUE(Run(cancelled, [&](Handle d) { Press(d, kIdCancel); }));
    EXPECT_FALSE(cancelled.WasAccepted());
    EXPECT_EQ(responder.told, 1);
    EXPECT_EQ(utf8(cancelled.text), "");

    // A wanted size makes the dialog 6 pixels larger than it each way; OK
    // gives back the client rectangle.
    Rect wanted{0, 0, 300, 200};
    EMarkupTextDialog sized(7, false, false, true, &wanted);
    Rect outer, client;
    ASSERT_TRUE(Run(sized, [&](Handle d) {
        get_window_rect(d, outer);
        get_client_rect(d, client);
        Press(d, kIdOk);
    }));
    EXPECT_EQ(outer.width(), 306);
    EXPECT_EQ(outer.height(), 206);
    EXPECT_EQ(sized.size.left, client.left);
    EXPECT_EQ(sized.size.right, client.right);
    EXPECT_EQ(sized.size.bottom, client.bottom);
    EXPECT_TRUE(sized.WasAccepted());
}

TEST_F(MarkupTextDialogTest, DegreeSignsGoOnlyWhenAsked)
{
    for (bool strip : {false, true}) {
        EMarkupTextDialog dialog(7, false, false, false, nullptr);
        dialog.text = EString("90\xC2\xB0 and 45\xC2\xB0");
        dialog.stripDegreeSigns = strip;
        std::string shown;
        ASSERT_TRUE(Run(dialog, [&](Handle d) {
            shown = edit_text(d);
            Press(d, kIdOk);
        }));
        std::string const expected = strip ? "90 and 45" : "90\xC2\xB0 and 45\xC2\xB0";
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(utf8(dialog.text), expected);
    }
}

TEST_F(MarkupTextDialogTest, TheFontIsTheMenuFontOrTheMarkupSegmentsAndButtonsShowBitmaps)
{
    EMarkupTextDialog plain(7, false, false, true, nullptr);
    EXPECT_EQ(utf8(plain.fontName), kDialogFontFace);
    EXPECT_EQ(plain.fontHeight, -11); // 8 points at 96 pixels per inch

    static int asked = -1;
    Hooks().findMarkupFont = [](int key, EString *name) {
        asked = key;
        *name = EString("DejaVu Serif");
        return 12.0f;
    };
    EMarkupTextDialog dialog(4242, false, false, true, nullptr);
    EXPECT_EQ(asked, 4242);
    EXPECT_EQ(utf8(dialog.fontName), "DejaVu Serif");
    dialog.text = EString("The quick brown fox");
    bool has_font = false, ok_bitmap = false, cancel_bitmap = false, wrap_checked = false;
    ASSERT_TRUE(Run(dialog, [&](Handle d) {
        has_font = send_dialog_item_message(d, kEditBox, kMsgGetFont, 0, 0) != 0;
        ok_bitmap = send_dialog_item_message(d, kIdOk, kButtonGetImage, kImageBitmap, 0) != 0;
        cancel_bitmap = send_dialog_item_message(d, kIdCancel, kButtonGetImage, kImageBitmap, 0) != 0;
        wrap_checked = is_dialog_button_checked(d, kWordWrapBox) == kChecked;
        // The dialog's look, for the eye.
        pump(d);
        image::Image picture = ctltest::window_picture(d);
        std::vector<uint8_t> png;
        if (image::encode(picture, image::Format::Png, png) == Status::Ok)
            std::ofstream("markup_text_dialog.png", std::ios::binary)
                .write(reinterpret_cast<char const *>(png.data()), std::streamsize(png.size()));
        // The box is white and holds dark text.
        Handle edit = get_dialog_item(d, kEditBox);
        Rect r;
        get_client_rect(edit, r);
        Handle dc = gdi::get_dc(edit);
        int dark = 0;
        for (int32_t y = 0; y < r.height(); ++y)
            for (int32_t x = 0; x < r.width(); ++x)
                dark += colorref_red(gdi::get_pixel(dc, x, y)) < 100;
        gdi::release_dc(edit, dc);
        EXPECT_GT(dark, 20) << "the text is drawn";
        Press(d, kIdOk);
    }));
    EXPECT_TRUE(has_font);
    EXPECT_TRUE(ok_bitmap);
    EXPECT_TRUE(cancel_bitmap);
    EXPECT_TRUE(wrap_checked);
}

} // namespace
