// The viewer's dialogs, message boxes and frame as a person meets them: the
// built nevraviewer with the markup add-in on a document of two boxes under
// a private Xvfb, driven only by the pointer and the keys through the
// server's XTest extension and read back from the server. The server runs
// no window manager; where a person's window manager would act (raise the
// window clicked, give it the keyboard), the test does what it does through
// its own connection. Each step waits for the state it needs (the dialog
// shown and holding the keyboard, the control Tab moved to, the text typed
// shown, the window gone), never for a fixed time. Each step's picture is
// written into the test's folder (dialog_window_<pid>/).
//
// The X headers (through markup_window_fixture.h) before anything that
// undoes their Status macro.
#include "tests/viewer/program/markup_window_fixture.h"
#include "tests/viewer/program/program_windows.h"
#include "tests/platform/x_person.h"
#include "tests/viewer/program/dialog_fields.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/viewer/program/control_text.h"
#include "tools/make_sample_tsf/sample_document.h"

namespace {

using namespace markup_window;
using x11viewer::Region;

constexpr char kDocument[] = "two_boxes.tsf";

using dialog_fields::kStepSeconds;

/* Where the text of `text` (control_text_picture) shows in the box of image
 * (its ink's top left corner), or {-1, -1}. */
Point find_text(Image const &image, Image const &text, Rect box) { return find_control_text(image, text, box); }

Point find_text(Image const &image, std::string const &text)
{
    return find_text(image, control_text_picture(std::u16string(text.begin(), text.end())),
                     Rect{0, 0, int(image.width), int(image.height)});
}

bool shows_text(Image const &image, std::string const &text) { return find_text(image, text).x >= 0; }

/* The top-level windows of the screen, bottom first. */
std::vector<Window> stacking(Display *dpy)
{
    std::vector<Window> out;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) {
        out.assign(children, children + count);
        XFree(children);
    }
    return out;
}

/* Whether window lies above below in the screen's stacking order. */
bool above(Display *dpy, Window window, Window below)
{
    std::vector<Window> const order = stacking(dpy);
    auto const w = std::find(order.begin(), order.end(), window), b = std::find(order.begin(), order.end(), below);
    return w != order.end() && b != order.end() && w > b;
}

/* What a window manager does when a person clicks a window: it raises it
 * and gives it the keyboard. */
void activate_as_a_window_manager(Display *dpy, Window window)
{
    XRaiseWindow(dpy, window);
    XSetInputFocus(dpy, window, RevertToParent, CurrentTime);
    XSync(dpy, False);
}

using xsession::wait_for_keyboard;

using dialog_fields::tab_to_next;
using dialog_fields::type_into_field;

/* Reads window (as the screen shows it) until every text of texts is
 * found in it, or 30 s pass; answers the last picture read. */
Image wait_for_texts(Display *dpy, Window window, std::vector<std::string> const &texts)
{
    Image seen;
    xsession::wait_until(
        [&] {
            seen = xsession::screen_part(dpy, window);
            return std::all_of(texts.begin(), texts.end(), [&](std::string const &t) { return shows_text(seen, t); });
        },
        30);
    return seen;
}

class DialogWindowTest : public markup_window::MarkupWindowTest {
protected:
    static void SetUpTestSuite() { SetUpSuite("dialog_window"); }

    /* Each test starts on the two boxes written afresh, without the
     * markup an earlier test saved beside them. */
    void WriteDocument() override
    {
        ASSERT_TRUE(sample_document::write_two_boxes(kDocument));
        std::remove("two_boxes.markup");
    }

    /* The program on the two boxes (MarkupWindowTest::Start). */
    std::unique_ptr<x11viewer::Session> Start(Point *origin) { return MarkupWindowTest::Start(kDocument, origin); }

    /* New Comment, then Text and a click on the view at (x, y): the markup
     * text dialog, shown and holding the keyboard (0 when it did not
     * come). */
    static Window OpenTextDialog(x11viewer::Session &session, Point origin, int x, int y, bool new_comment)
    {
        if (new_comment) {
            NewComment(session, origin);
        }
        ClickTool(session, origin, kText);
        // The click goes to the view once the Text tool runs: its button
        // shows pushed (read with the pointer over the view, where the
        // click goes, so that the button shows no hover).
        session.move(session.view(), x, y);
        EXPECT_TRUE(xsession::wait_until(
            [&] { return toolbar_->Pushed(session.grab_frame(), origin, kText); }, kStepSeconds))
            << "the Text tool runs";
        session.click(session.view(), x, y);
        Window const dialog = xsession::wait_for_window(probe_, "Markup Text", kStepSeconds);
        EXPECT_NE(dialog, 0u) << "a click with the Text tool opens the text dialog";
        // The dialog takes the keys once its text box has the focus.
        EXPECT_NE(xsession::wait_for_control_focus(probe_, dialog, kStepSeconds), 0u)
            << "the text dialog takes the keyboard";
        return dialog;
    }
};

TEST_F(DialogWindowTest, AModalDialogStaysAboveTheFrameWhichTakesNoInputUntilItCloses)
{
    Point origin;
    auto session = Start(&origin);
    Window const view = session->view();
    Window const frame = session->frame();
    Image const first = session->grab_view();
    int const w = int(first.width), h = int(first.height);
    int const text_x = w / 5, text_y = h - 140;
    auto text_red = [&](Image const &i) {
        return region(i, is_red, text_x - 20, text_y - 40, text_x + 200, text_y + 40).count;
    };

    Window dialog = OpenTextDialog(*session, origin, text_x, text_y, true);
    ASSERT_NE(dialog, 0u) << "the text dialog";
    // The window manager is told whose dialog it is.
    Window owner = 0;
    ASSERT_TRUE(XGetTransientForHint(probe_, dialog, &owner)) << "the dialog is marked as the frame's";
    EXPECT_EQ(owner, frame);
    EXPECT_TRUE(above(probe_, dialog, frame)) << "the dialog opens over the frame";

    // A person clicks the frame's Line button: the window manager raises
    // the frame over the dialog, the frame takes no click, the program
    // brings its dialog up again.
    activate_as_a_window_manager(probe_, frame);
    ASSERT_TRUE(above(probe_, frame, dialog)) << "the window manager raised the frame";
    // Read once the raised frame is drawn again and holds still: its
    // markup toolbar repaints (read while it did, the row was blank), and
    // the Line button shows its red stroke.
    Rect const line_button = toolbar_->PictureBox(origin, kLine);
    Image const tools_before = session->wait_still_picture(frame, [&](Image const &i) {
        return region(i, is_red, line_button.left, line_button.top, line_button.right, line_button.bottom).count > 10;
    });
    ASSERT_GT(region(tools_before, is_red, line_button.left, line_button.top, line_button.right, line_button.bottom)
                  .count,
              10)
        << "the frame's toolbar is drawn";
    ClickTool(*session, origin, kLine);
    EXPECT_TRUE(xsession::wait_until([&] { return above(probe_, dialog, frame); }, kStepSeconds))
        << "the dialog comes back over the frame";
    Settle(*session);
    save(xsession::screen_picture(probe_), "modal_after_click_on_frame");
    Image const tools_after = session->grab_frame();
    EXPECT_EQ(x11viewer::differing(tools_before, tools_after, line_button.left - 4, line_button.top - 4,
                                   line_button.right + 4, line_button.bottom + 4),
              0)
        << "the Line button is not pushed while the dialog is open";
    // A drag over the view turns nothing either.
    Image const view_before = session->grab_view();
    session->drag(view, {{w / 2, h / 2}, {w / 2 + 120, h / 2 + 40}});
    Settle(*session);
    EXPECT_EQ(x11viewer::differing(view_before, session->grab_view(), 0, kBelowButtons, w, h), 0)
        << "the view takes no drag while the dialog is open";

    // The keyboard is the dialog's again: Escape cancels it, and nothing is
    // placed.
    session->type("Gone");
    session->key(XK_Escape);
    EXPECT_TRUE(xsession::wait_gone(probe_, "Markup Text", kStepSeconds)) << "Escape cancels the dialog";
    Settle(*session);
    EXPECT_EQ(text_red(session->grab_view()), 0) << "a cancelled text places nothing";

    // The next text dialog: hidden behind the frame and brought up again,
    // it answers Return with its default button after Tab to OK.
    dialog = OpenTextDialog(*session, origin, text_x, text_y, false);
    ASSERT_NE(dialog, 0u) << "the text dialog again";
    activate_as_a_window_manager(probe_, frame);
    session->click(frame, 4, session->on_screen(view, 0, 0).second - session->on_screen(frame, 0, 0).second + 40);
    EXPECT_TRUE(xsession::wait_until([&] { return above(probe_, dialog, frame); }, kStepSeconds));
    EXPECT_TRUE(wait_for_keyboard(probe_, dialog)) << "the dialog has the keyboard again";
    session->type("Kept");
    ASSERT_NE(tab_to_next(*session, dialog, "OK"), 0u);
    session->key(XK_Return);
    EXPECT_TRUE(xsession::wait_gone(probe_, "Markup Text", kStepSeconds)) << "Return answers OK";
    Image const placed = session->wait_picture(view, [&](Image const &i) { return text_red(i) > 30; });
    save(session->grab_frame(), "modal_text_placed");
    EXPECT_GT(text_red(placed), 30) << "the text is placed";

    // Afterwards the frame takes clicks again: the Line tool goes on.
    ClickTool(*session, origin, kLine);
    EXPECT_TRUE(xsession::wait_until([&] {
        Image const now = session->grab_frame();
        return x11viewer::differing(tools_after, now, line_button.left - 4, line_button.top - 4,
                                    line_button.right + 4, line_button.bottom + 4) > 0;
    }, kStepSeconds)) << "the Line button is pushed once the dialog is gone";
    EXPECT_EQ(session->close(), 0);
}

TEST_F(DialogWindowTest, TheMarkupTextDialogTakesTabAsAMoveAndReturnAsANewLine)
{
    Point origin;
    auto session = Start(&origin);
    Window const view = session->view();
    Image const first = session->grab_view();
    int const w = int(first.width), h = int(first.height);
    int const text_x = w / 5, text_y = h - 160;
    auto text_red = [&](Image const &i) { return region(i, is_red, text_x - 20, text_y - 60, text_x + 260, text_y + 80); };

    Window const dialog = OpenTextDialog(*session, origin, text_x, text_y, true);
    ASSERT_NE(dialog, 0u) << "the text dialog";
    // Return in the text box starts a new line; Control+Tab puts a tab,
    // drawn as blank room, between two words.
    session->type("Ab");
    session->key(XK_Return);
    session->type("Cd");
    session->key(XK_Tab, {XK_Control_L});
    session->type("Ef");
    Image const typed = wait_for_texts(probe_, dialog, {"Ab", "Cd", "Ef"});
    save(typed, "keys_typed");
    ASSERT_NE(xsession::find_shown(probe_, "Markup Text"), 0u) << "Return and Control+Tab leave the dialog open";
    Point const ab = find_text(typed, "Ab"), cd = find_text(typed, "Cd"), ef = find_text(typed, "Ef");
    ASSERT_GE(ab.x, 0) << "the first line";
    ASSERT_GE(cd.x, 0) << "the second line";
    ASSERT_GE(ef.x, 0) << "the word after the tab";
    EXPECT_NEAR(cd.x, ab.x, 2) << "the second line starts under the first";
    EXPECT_GT(cd.y, ab.y + 8) << "Return started a new line";
    EXPECT_NEAR(ef.y, cd.y, 2);
    // The tab is blank room (four spaces) and no box is drawn for it.
    Image const cd_picture = control_text_picture(u"Cd");
    Region const cd_ink = region(cd_picture, [](Rgb p) { return p.r == 0; }, 0, 0);
    int const after_cd = cd.x + (cd_ink.right - cd_ink.left + 1);
    EXPECT_GT(ef.x - after_cd, 10) << "room for the tab";
    EXPECT_EQ(region(typed, inked, after_cd + 2, cd.y - 2, ef.x - 2, cd.y + 12).count, 0)
        << "nothing is drawn for the tab";

    // Tab leaves the box for the dialog's buttons: OK, and Return presses it.
    ASSERT_NE(tab_to_next(*session, dialog, "OK"), 0u);
    session->type("x");
    session->key(XK_Return);
    EXPECT_TRUE(xsession::wait_gone(probe_, "Markup Text", kStepSeconds)) << "Tab to OK and Return give the text";
    Image const placed = session->wait_picture(view, [&](Image const &i) { return text_red(i).count > 60; });
    save(session->grab_frame(), "keys_text_placed");
    Region const text = text_red(placed);
    ASSERT_GT(text.count, 60) << "the text is placed";

    // One line of the same size beside it: the two lines stand twice as
    // high.
    int const other_x = text_x + 300;
    ASSERT_LT(other_x + 200, w);
    Window const beside = OpenTextDialog(*session, origin, other_x, text_y, false);
    ASSERT_NE(beside, 0u);
    session->type("Ab");
    ASSERT_NE(tab_to_next(*session, beside, "OK"), 0u);
    session->key(XK_Return);
    EXPECT_TRUE(xsession::wait_gone(probe_, "Markup Text", kStepSeconds));
    auto other_red = [&](Image const &i) { return region(i, is_red, other_x - 20, text_y - 60, other_x + 200, text_y + 80); };
    Image const both = session->wait_picture(view, [&](Image const &i) { return other_red(i).count > 20; });
    save(session->grab_frame(), "keys_one_line_beside");
    Region const one = other_red(both);
    ASSERT_GT(one.count, 20);
    EXPECT_GT(text.bottom - text.top + 1, (one.bottom - one.top + 1) * 3 / 2) << "the text has two lines";
    EXPECT_EQ(session->close(), 0);
}

TEST_F(DialogWindowTest, AMessageBoxShowsItsWholeTextUnderItsTitle)
{
    Point origin;
    auto session = Start(&origin);
    Window const view = session->view();
    Window const frame = session->frame();
    Image const first = session->grab_view();
    int const w = int(first.width), h = int(first.height);
    NewComment(*session, origin);
    ClickTool(*session, origin, kLine);
    session->drag(view, {{w / 5, h - 60}, {w * 4 / 5, h - 60}});
    session->wait_picture(view, [&](Image const &i) { return region(i, is_red).count > 100; });

    // Saved once, then again under the same name: the save dialog asks
    // whether to replace the file, on two lines.
    struct stat st{};
    for (int round = 0; round < 2; ++round) {
        ClickTool(*session, origin, kSaveAs);
        Window const reviews = program_windows::wait_for_dialog(probe_, "Save Markup As", kStepSeconds);
        ASSERT_NE(reviews, 0u) << "the Reviews dialog";
        EXPECT_TRUE(wait_for_keyboard(probe_, reviews)) << "the Reviews dialog takes the keyboard";
        if (round == 0) {
            // There is no help to show: the dialog offers no Help button.
            Image const chooser = wait_for_texts(probe_, reviews, {"OK", "Cancel"});
            save(chooser, "reviews_dialog");
            EXPECT_TRUE(shows_text(chooser, "OK"));
            EXPECT_TRUE(shows_text(chooser, "Cancel"));
            EXPECT_FALSE(shows_text(chooser, "Help")) << "no Help button";
        }
        session->key(XK_Return);
        Window const saving = xsession::wait_for_window(probe_, "Save As", kStepSeconds);
        ASSERT_NE(saving, 0u) << "the save dialog";
        EXPECT_TRUE(wait_for_keyboard(probe_, saving)) << "the save dialog takes the keyboard";
        session->type("two_boxes");
        session->key(XK_Return);
        if (round == 0) {
            ASSERT_TRUE(xsession::wait_until(
                [&] { return stat("two_boxes.markup", &st) == 0 && st.st_size > 0; }, kStepSeconds));
        }
    }
    Window const save_dialog = xsession::find_shown(probe_, "Save As");
    Window box = 0;
    ASSERT_TRUE(xsession::wait_until([&] {
        for (Window top : stacking(probe_)) {
            char *name = nullptr;
            if (top != save_dialog && xsession::viewable(probe_, top) && XFetchName(probe_, top, &name) && name) {
                bool const asked = std::string(name) == "Save As";
                XFree(name);
                if (asked)
                    box = top;
            }
        }
        return box != 0;
    }, kStepSeconds)) << "the question whether to replace the file";
    Image const replace = wait_for_texts(probe_, box, {"two_boxes.markup already exists.", "Do you want to replace it?"});
    save(replace, "box_replace");
    Point const named = find_text(replace, "two_boxes.markup already exists.");
    Point const asked = find_text(replace, "Do you want to replace it?");
    EXPECT_GE(named.x, 0) << "the first line";
    EXPECT_GE(asked.x, 0) << "the second line";
    EXPECT_GT(asked.y, named.y + 8) << "the line break breaks the line";
    EXPECT_NEAR(asked.x, named.x, 2);
    session->key(XK_Escape);
    EXPECT_TRUE(xsession::wait_until([&] { return !xsession::viewable(probe_, box); }, kStepSeconds))
        << "No keeps the file";
    EXPECT_TRUE(wait_for_keyboard(probe_, save_dialog)) << "the save dialog has the keyboard again";
    session->key(XK_Escape);
    EXPECT_TRUE(xsession::wait_gone(probe_, "Save As", kStepSeconds));
    Settle(*session);

    // The markup opened onto the document it came from: its comment's
    // number is taken, and a box without a title of its own asks, titled
    // with the program's name, in lines that show the whole question.
    std::vector<Rect> const labels = group_labels(session->grab_frame(), origin.y);
    ASSERT_FALSE(labels.empty()) << "the band's first toolbar";
    Rest(*session, frame, markup_toolbar::centre(labels[0]));
    Window const opening_dialog = xsession::wait_for_window(probe_, "Open Markup", kStepSeconds);
    ASSERT_NE(opening_dialog, 0u) << "the open dialog";
    EXPECT_TRUE(wait_for_keyboard(probe_, opening_dialog)) << "the open dialog takes the keyboard";
    session->type("two_boxes.markup");
    session->key(XK_Return);
    Window question = 0;
    ASSERT_TRUE(xsession::wait_until([&] {
        for (Window top : stacking(probe_)) {
            char *name = nullptr;
            if (top != frame && xsession::viewable(probe_, top) && XFetchName(probe_, top, &name) && name) {
                bool const ours = std::string(name) == "NevraViewer";
                XFree(name);
                if (ours)
                    question = top;
            }
        }
        return question != 0;
    }, kStepSeconds)) << "the question, titled NevraViewer";
    Image const clash = wait_for_texts(probe_, question, {"Some loaded comments", "new numbers?"});
    save(clash, "box_clash");
    Point const opening = find_text(clash, "Some loaded comments");
    Point const ending = find_text(clash, "new numbers?");
    EXPECT_GE(opening.x, 0) << "the question's start";
    EXPECT_GE(ending.x, 0) << "the question's end";
    EXPECT_GT(ending.y, opening.y + 8) << "the long question is wrapped";
    EXPECT_LE(int(clash.width), 3 * int(first.width)) << "and the box stays narrow enough";
    session->key(XK_Escape);
    EXPECT_TRUE(xsession::wait_until([&] { return !xsession::viewable(probe_, question); }, kStepSeconds));
    EXPECT_EQ(session->close(), 0);
}

TEST_F(DialogWindowTest, CommentPropertiesGiveTheCommentsMarkupANewLookThatIsSavedAndOpenedAgain)
{
    Point origin;
    auto session = Start(&origin);
    Window const view = session->view();
    Window const frame = session->frame();
    Image const first = session->grab_view();
    int const w = int(first.width), h = int(first.height);
    int const line_y = h - 60;
    NewComment(*session, origin);
    ClickTool(*session, origin, kLine);
    session->drag(view, {{w / 5, line_y}, {w * 4 / 5, line_y}});
    Image picture = session->wait_picture(view, [&](Image const &i) { return region(i, is_red).count > 100; });
    int const red_width = column_run(picture, is_red, w / 2, line_y - 10, line_y + 10);
    ASSERT_GE(red_width, 1) << "the line is drawn red";
    Settle(*session);

    // Properties on the Reviews pane's toolbar, for the comment chosen in
    // the review tree.
    int const panel_right = session->on_screen(view, 0, 0).first - session->on_screen(frame, 0, 0).first;
    int const below_band = session->on_screen(view, 0, 0).second - session->on_screen(frame, 0, 0).second;
    Image shown = session->grab_frame();
    save(shown, "properties_pane");
    Point const comment =
        find_text(shown, control_text_picture(u"root - Comment 1"), Rect{0, below_band, panel_right, int(shown.height)});
    ASSERT_GE(comment.x, 0) << "the comment in the review tree";
    Rest(*session, frame, Point{comment.x + 30, comment.y + 5});
    Settle(*session);
    shown = session->grab_frame();
    Point const properties =
        find_text(shown, control_text_picture(u"Properties"), Rect{0, below_band, panel_right, int(shown.height)});
    ASSERT_GE(properties.x, 0) << "the pane's Properties button, usable";
    Rest(*session, frame, Point{properties.x + 20, properties.y + 5});
    Window const dialog = xsession::wait_for_window(probe_, "Comment Properties", kStepSeconds);
    ASSERT_NE(dialog, 0u) << "the Comment Properties dialog";
    EXPECT_TRUE(wait_for_keyboard(probe_, dialog)) << "the dialog takes the keyboard";
    Image const before = wait_for_texts(probe_, dialog, {"Line weight:", "255"});
    save(before, "properties_dialog");
    // The comment's look as it is: weight 1, red 255 0 0.
    EXPECT_TRUE(shows_text(before, "Line weight:"));
    EXPECT_TRUE(shows_text(before, "255")) << "the red part of red";

    // A wrong weight is refused, named, and given back to be typed again.
    ASSERT_TRUE(type_into_field(*session, dialog, "0")) << "the line weight";
    session->key(XK_Return);
    Window refusal = 0;
    ASSERT_TRUE(xsession::wait_until([&] {
        for (Window top : stacking(probe_)) {
            char *name = nullptr;
            if (top != dialog && xsession::viewable(probe_, top) && XFetchName(probe_, top, &name) && name) {
                bool const it = std::string(name) == "Comment Properties";
                XFree(name);
                if (it)
                    refusal = top;
            }
        }
        return refusal != 0;
    }, kStepSeconds)) << "a box tells why 0 is refused";
    EXPECT_TRUE(wait_for_keyboard(probe_, refusal)) << "the box takes the keyboard";
    save(x11viewer::grab(probe_, refusal), "properties_refused");
    session->key(XK_Return);
    EXPECT_TRUE(xsession::wait_until([&] { return !xsession::viewable(probe_, refusal); }, kStepSeconds));
    ASSERT_TRUE(xsession::viewable(probe_, dialog)) << "the dialog stays open";
    EXPECT_TRUE(wait_for_keyboard(probe_, dialog)) << "the dialog has the keyboard again";

    // Weight 5, yellow (255, 255, 0): each field taken in turn with Tab,
    // each shown as typed before the next.
    ASSERT_TRUE(type_into_field(*session, dialog, "5")) << "the line weight";
    for (char const *part : {"255", "255", "0"}) {
        ASSERT_NE(tab_to_next(*session, dialog, "the next part of the colour"), 0u);
        ASSERT_TRUE(type_into_field(*session, dialog, part)) << "a part of the colour";
    }
    save(x11viewer::grab(probe_, dialog), "properties_changed");
    session->key(XK_Return);
    EXPECT_TRUE(xsession::wait_gone(probe_, "Comment Properties", kStepSeconds)) << "OK takes the fields";
    picture = session->wait_picture(view, [&](Image const &i) { return region(i, is_yellow).count > 200; });
    save(session->grab_frame(), "properties_applied");
    EXPECT_EQ(region(picture, is_red).count, 0) << "no red is left of the line";
    EXPECT_GT(region(picture, is_yellow).count, 200) << "the line is yellow";
    int const yellow_width = column_run(picture, is_yellow, w / 2, line_y - 10, line_y + 10);
    EXPECT_GE(yellow_width, red_width + 2) << "and heavier";

    // Cancel changes nothing.
    Rest(*session, frame, Point{properties.x + 20, properties.y + 5});
    Window const again = xsession::wait_for_window(probe_, "Comment Properties", kStepSeconds);
    ASSERT_NE(again, 0u);
    EXPECT_TRUE(wait_for_keyboard(probe_, again)) << "the dialog takes the keyboard";
    ASSERT_TRUE(type_into_field(*session, again, "9")) << "the line weight";
    ASSERT_NE(tab_to_next(*session, again, "the red part of the colour"), 0u);
    ASSERT_TRUE(type_into_field(*session, again, "0")) << "the red part of the colour";
    session->key(XK_Escape);
    EXPECT_TRUE(xsession::wait_gone(probe_, "Comment Properties", kStepSeconds)) << "Escape cancels";
    Settle(*session);
    Image const unchanged = session->grab_view();
    EXPECT_GT(region(unchanged, is_yellow).count, 200) << "the line keeps its look";
    EXPECT_EQ(column_run(unchanged, is_yellow, w / 2, line_y - 10, line_y + 10), yellow_width);

    // Saved, and the program started again: the line is read back yellow
    // and heavy.
    ClickTool(*session, origin, kSaveAs);
    Window const chooser = program_windows::wait_for_dialog(probe_, "Save Markup As", kStepSeconds);
    ASSERT_NE(chooser, 0u);
    EXPECT_TRUE(wait_for_keyboard(probe_, chooser));
    session->key(XK_Return);
    Window const saving = xsession::wait_for_window(probe_, "Save As", kStepSeconds);
    ASSERT_NE(saving, 0u);
    EXPECT_TRUE(wait_for_keyboard(probe_, saving));
    session->type("two_boxes");
    session->key(XK_Return);
    struct stat st{};
    EXPECT_TRUE(xsession::wait_until([&] { return stat("two_boxes.markup", &st) == 0 && st.st_size > 0; },
                                     kStepSeconds));
    EXPECT_EQ(session->close(), 0);
    session.reset();
    session = Start(&origin);
    // The markup read back shows once its comment is opened from the
    // review tree.
    Point reopened{-1, -1};
    session->wait_picture(session->frame(), [&](Image const &i) {
        reopened = find_text(i, control_text_picture(u"root - Comment 1"), Rect{0, below_band, panel_right, int(i.height)});
        return reopened.x >= 0;
    });
    ASSERT_GE(reopened.x, 0) << "the comment read back, in the review tree";
    Rest(*session, session->frame(), Point{reopened.x + 30, reopened.y + 5});
    picture = session->wait_picture(session->view(), [&](Image const &i) { return region(i, is_yellow).count > 200; });
    save(session->grab_frame(), "properties_reopened");
    EXPECT_GT(region(picture, is_yellow).count, 200) << "the line is read back yellow";
    EXPECT_EQ(column_run(picture, is_yellow, w / 2, line_y - 10, line_y + 10), yellow_width) << "and as heavy";
    EXPECT_EQ(session->close(), 0);
}

/* The mapped windows below window, each with its box on the screen. */
void mapped_tree(Display *dpy, Window window, std::vector<std::pair<Window, Rect>> &out)
{
    for (Window child : xsession::mapped_children(dpy, window)) {
        out.emplace_back(child, xsession::screen_rect(dpy, child));
        mapped_tree(dpy, child, out);
    }
}

/* What of the frame does not show whole: a shown control that crosses
 * its parent's edge or overlaps a shown sibling. */
std::vector<std::string> cut_or_covered(Display *dpy, Window frame)
{
    std::vector<std::string> faults;
    std::vector<std::pair<Window, Rect>> parents{{frame, xsession::screen_rect(dpy, frame)}};
    mapped_tree(dpy, frame, parents);
    for (auto const &[parent, box] : parents) {
        std::vector<Window> const children = xsession::mapped_children(dpy, parent);
        for (size_t i = 0; i < children.size(); ++i) {
            Rect const r = xsession::screen_rect(dpy, children[i]);
            // A pane is made a little larger than its tab's window, so that
            // its own right and bottom edges stay out of sight.
            if (r.left < box.left || r.top < box.top || r.right > box.right + 2 || r.bottom > box.bottom + 5)
                faults.push_back("window " + std::to_string(children[i]) + " crosses its parent's edge");
            for (size_t j = i + 1; j < children.size(); ++j) {
                Rect const o = xsession::screen_rect(dpy, children[j]);
                if (r.left < o.right && o.left < r.right && r.top < o.bottom && o.top < r.bottom)
                    faults.push_back("windows " + std::to_string(children[i]) + " and " +
                                     std::to_string(children[j]) + " overlap");
            }
        }
    }
    return faults;
}

TEST_F(DialogWindowTest, TheFrameHoldsEveryControlWholeAtItsSmallestSizeAndAbove)
{
    Point origin;
    auto session = Start(&origin);
    Window const frame = session->frame();
    Window const view = session->view();
    // A comment, so that the Reviews pane is the one shown, with its tools.
    NewComment(*session, origin);
    Settle(*session);
    // The new comment's date shows on the pane without the frame being
    // resized first.
    {
        Image const pane = session->grab_frame();
        // The first comment was made before this picture, within the
        // second the clock now shows.
        std::time_t const first_made = std::time(nullptr);
        int const panel_right = session->on_screen(view, 0, 0).first - session->on_screen(frame, 0, 0).first;
        Point const created = find_text(pane, control_text_picture(u"Created"), Rect{0, 0, panel_right, int(pane.height)});
        EXPECT_GE(created.x, 0) << "the comment's Created date on the Reviews pane";
        // A second comment, a second or more later: the label shows its
        // date, drawn again without a resize. The first holds a line (New
        // on a comment that holds nothing keeps that one comment).
        if (created.x >= 0) {
            int const x0 = created.x, y0 = created.y - 3, x1 = panel_right - 30, y1 = created.y + 15;
            Image const before_line = session->grab_view();
            int const w = int(before_line.width), h = int(before_line.height);
            ClickTool(*session, origin, kLine);
            session->drag(view, {{w / 5, h - 60}, {w * 4 / 5, h - 60}});
            session->wait_picture(view, [&](Image const &i) { return region(i, is_red).count > 100; });
            session->key(XK_Escape);
            Settle(*session);
            Image const pane_with_line = session->grab_frame();
            save(pane_with_line, "created_first_comment_line");
            ASSERT_TRUE(xsession::wait_until([&] { return std::time(nullptr) > first_made; }, kStepSeconds))
                << "the clock goes on to the next second";
            ClickTool(*session, origin, kNewComment);
            Image const second = session->wait_picture(frame, [&](Image const &i) {
                return x11viewer::differing(i, pane_with_line, x0, y0, x1, y1, 0) > 0;
            }, 10);
            save(second, "created_second_comment");
            EXPECT_GT(x11viewer::differing(second, pane_with_line, x0, y0, x1, y1, 0), 0)
                << "the Created label shows the second comment's date";
            Settle(*session);
        }
    }

    // The window manager is told the smallest size.
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(probe_, frame, &hints, &supplied));
    ASSERT_TRUE(hints.flags & PMinSize) << "the frame gives its smallest size";
    int const least_w = hints.min_width, least_h = hints.min_height;
    EXPECT_GT(least_w, 400);
    EXPECT_GT(least_h, 300);
    std::printf("smallest client size %d x %d\n", least_w, least_h);

    auto size_of = [&] {
        XWindowAttributes a{};
        XGetWindowAttributes(probe_, frame, &a);
        return std::pair<int, int>{a.width, a.height};
    };
    // How the view lies in the frame as laid out: its gaps to the frame's
    // right and bottom edges, the same at every size.
    auto view_gaps = [&] {
        Rect const f = xsession::screen_rect(probe_, frame), v = xsession::screen_rect(probe_, view);
        return std::pair<int, int>{f.right - v.right, f.bottom - v.bottom};
    };
    std::pair<int, int> const laid_out_gaps = view_gaps();
    // The frame resized from outside; then the program has laid it out
    // again at the size it keeps (grown back to the smallest where asked
    // for less) once the view reaches its edges as before.
    auto resize = [&](int width, int height) {
        XResizeWindow(probe_, frame, unsigned(width), unsigned(height));
        XSync(probe_, False);
        std::pair<int, int> const kept{std::max(width, least_w), std::max(height, least_h)};
        EXPECT_TRUE(xsession::wait_until([&] { return size_of() == kept && view_gaps() == laid_out_gaps; },
                                         kStepSeconds))
            << "the frame laid out again at " << kept.first << " x " << kept.second << " after a resize to "
            << width << " x " << height;
        Settle(*session);
    };

    // Made smaller than that from outside (as by a window manager that
    // does not heed the hints), the frame grows back to it.
    for (auto const &[width, height] : {std::pair{700, 500}, std::pair{450, 420}}) {
        resize(width, height);
        EXPECT_TRUE(xsession::wait_until([&] {
            auto const [now_w, now_h] = size_of();
            return now_w >= least_w && now_h >= least_h;
        }, kStepSeconds)) << "the frame grows back from " << width << " x " << height;
        auto const [now_w, now_h] = size_of();
        EXPECT_EQ(now_w, std::max(width, least_w));
        EXPECT_EQ(now_h, std::max(height, least_h));
        Settle(*session);
        save(session->grab_frame(), "frame_from_" + std::to_string(width) + "x" + std::to_string(height));
        for (std::string const &fault : cut_or_covered(probe_, frame))
            ADD_FAILURE() << fault << " after " << width << " x " << height;
    }

    // At the smallest size and at sizes above it, every control shows
    // whole beside the others; the pane's tool labels among them.
    for (auto const &[more_w, more_h] : {std::pair{0, 0}, std::pair{37, 0}, std::pair{0, 53}, std::pair{151, 90}}) {
        resize(least_w + more_w, least_h + more_h);
        Image const shown = session->grab_frame();
        std::string const name = "frame_" + std::to_string(least_w + more_w) + "x" + std::to_string(least_h + more_h);
        save(shown, name);
        for (std::string const &fault : cut_or_covered(probe_, frame))
            ADD_FAILURE() << fault << " at " << name;
        int const panel_right = session->on_screen(view, 0, 0).first - session->on_screen(frame, 0, 0).first;
        for (char const *label : {"Properties", "Save", "New", "Reply", "Delete"})
            EXPECT_GE(find_text(shown, control_text_picture(std::u16string(label, label + std::strlen(label))),
                                Rect{0, 0, panel_right, int(shown.height)})
                          .x,
                      0)
                << "\"" << label << "\" on the Reviews pane at " << name;
    }

    // The Stamps pane: Use Stamp can be pressed, Settings... cannot (the
    // viewer keeps no stamp settings) and shows so, greyed.
    Image shown = session->grab_frame();
    int const panel_right = session->on_screen(view, 0, 0).first - session->on_screen(frame, 0, 0).first;
    Point const tab = find_text(shown, control_text_picture(u"Stamps"), Rect{0, 0, panel_right, int(shown.height)});
    ASSERT_GE(tab.x, 0) << "the Stamps tab";
    Rest(*session, frame, Point{tab.x + 10, tab.y + 5});
    Settle(*session);
    shown = session->grab_frame();
    save(shown, "stamps_pane");
    Rect const panel{0, 0, panel_right, int(shown.height)};
    EXPECT_GE(find_text(shown, control_text_picture(u"Use Stamp"), panel).x, 0) << "Use Stamp is offered";
    Image const settings = control_text_picture(u"Settings...");
    Region const ink = region(settings, [](Rgb p) { return p.r == 0; }, 0, 0);
    int const tw = ink.right - ink.left + 1, th = ink.bottom - ink.top + 1;
    // Where the text shows in grey: its ink grey (never black), the rest of
    // its box lighter.
    auto grey = [](Rgb p) { return p.r + p.g + p.b < 3 * 200 && std::abs(p.r - p.g) < 12 && std::abs(p.r - p.b) < 12; };
    bool greyed = false;
    for (int y = 0; y + th <= int(shown.height) && !greyed; ++y)
        for (int x = 0; x + tw <= panel_right && !greyed; ++x) {
            int wrong = 0, black = 0;
            for (int ty = 0; ty < th && wrong <= tw * th / 12; ++ty)
                for (int tx = 0; tx < tw && wrong <= tw * th / 12; ++tx) {
                    bool const want = x11viewer::pixel(settings, ink.left + tx, ink.top + ty).r == 0;
                    Rgb const p = x11viewer::pixel(shown, x + tx, y + ty);
                    wrong += want != grey(p) ? 1 : 0;
                    black += p.r + p.g + p.b < 3 * 60 ? 1 : 0;
                }
            greyed = wrong <= tw * th / 12 && black == 0;
        }
    EXPECT_TRUE(greyed) << "Settings... is shown greyed";
    EXPECT_EQ(session->close(), 0);
}

} // namespace
