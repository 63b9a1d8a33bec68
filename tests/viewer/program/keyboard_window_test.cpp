// The keyboard and the windows that take it, as a person meets them: the
// built nevraviewer with the markup add-in on a document of two boxes under
// a private Xvfb, driven only by the pointer and the keys through the
// server's XTest extension and read back from the server. The question
// before a comment is deleted, keys over the view while a comment is chosen
// in the review tree, text of any script typed into the text dialog and the
// description box and kept through a save, Control+A, and the image chooser
// opened while another program had the keyboard. Characters no key of the
// server's keymap types are typed as a person with such a layout types
// them: a spare keycode of the server is given the character's keysym.
// Each step's picture is written into the test's folder (keyboard_window_<pid>/).
//
// The X headers (through markup_window_fixture.h) before anything that
// undoes their Status macro.
#include "tests/viewer/program/markup_window_fixture.h"
#include "tests/viewer/program/program_windows.h"
#include "tests/platform/x_person.h"

#include <X11/Xutil.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "tests/viewer/program/control_text.h"
#include "tests/viewer/program/dialog_fields.h"
#include "tests/viewer/program/script_keyboard.h"
#include "tools/make_sample_tsf/sample_document.h"

namespace {

using namespace markup_window;
using x11viewer::Region;

using x11viewer::utf16;

/* The colour a chosen item of a tree is drawn on. */
bool is_selection(Rgb p) { return p.b > 150 && p.r < 60 && p.g > 60 && p.g < 180; }

/* Whether text (as the controls draw it) shows in the box of image. */
bool shows(Image const &image, std::u16string const &text, Rect box)
{
    return find_control_text(image, control_text_picture(text), box).x >= 0;
}

bool shows(Image const &image, std::u16string const &text)
{
    return shows(image, text, Rect{0, 0, int(image.width), int(image.height)});
}

/* The window the server's keyboard focus is in, and whether it is window
 * or lies inside it. */
bool keyboard_in(Display *dpy, Window window)
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    for (int depth = 0; focus > PointerRoot && depth < 64; ++depth) {
        if (focus == window)
            return true;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(dpy, focus, &root, &parent, &children, &count))
            return false;
        if (children)
            XFree(children);
        if (parent == root)
            return false;
        focus = parent;
    }
    return false;
}

using program_windows::dialog_named;

/* The shown top-level windows named name. */
int shown_named(Display *dpy, char const *name)
{
    int n = 0;
    for (Window top : xsession::mapped_children(dpy, DefaultRootWindow(dpy))) {
        char *own = nullptr;
        if (XFetchName(dpy, top, &own) && own) {
            n += std::string(own) == name;
            XFree(own);
        }
    }
    return n;
}

class KeyboardWindowTest : public markup_window::MarkupWindowTest {
protected:
    static void SetUpTestSuite() { SetUpSuite("keyboard_window"); }

    /* The program on document, written afresh (the two boxes) without the
     * markup an earlier run saved beside it unless keep_markup. */
    std::unique_ptr<x11viewer::Session> Start(std::string const &document, Point *origin, bool keep_markup = false)
    {
        if (!keep_markup) {
            EXPECT_TRUE(sample_document::write_two_boxes(document.c_str()));
            std::remove((document.substr(0, document.size() - 4) + ".markup").c_str());
        }
        return MarkupWindowTest::Start(document, origin);
    }

    /* The side panel's box in a frame picture: left of the view, below the
     * markup toolbar. */
    static Rect Panel(x11viewer::Session &session, Image const &frame, Point origin)
    {
        int const right =
            session.on_screen(session.view(), 0, 0).first - session.on_screen(session.frame(), 0, 0).first;
        return Rect{0, origin.y + 31, right, int(frame.height)};
    }

    /* Clicks the Reviews tab of the side panel (left as it is when it is
     * shown already); false when the panel shows no such tab. */
    static bool ClickReviewsTab(x11viewer::Session &session, Point origin)
    {
        auto find = [&](Image const &frame, char const *file) {
            Image const picture = markup_toolbar::decode_file(std::string(REDLINE_RES_DIR) + "/images/" + file);
            return xsession::find_all(frame, picture, Panel(session, frame, origin));
        };
        Image const frame = session.grab_frame();
        std::vector<Point> const tabs = find(frame, "tab_review_a.png");
        if (tabs.empty() && find(frame, "tab_review_b.png").size() == 1)
            return true;
        if (tabs.size() != 1)
            return false;
        Rest(session, session.frame(), Point{tabs[0].x + 8, tabs[0].y + 8});
        Settle(session);
        return true;
    }

    /* Waits until the panel shows text; where it shows ({-1, -1} when it
     * does not come). */
    static Point WaitText(x11viewer::Session &session, Point origin, std::u16string const &text)
    {
        Image const wanted = control_text_picture(text);
        Point at{-1, -1};
        session.wait_picture(session.frame(), [&](Image const &i) {
            at = find_control_text(i, wanted, Panel(session, i, origin));
            return at.x >= 0;
        });
        return at;
    }

    /* New Comment from the toolbar; its item in the review tree, chosen
     * with a click. */
    static Point NewCommentChosen(x11viewer::Session &session, Point origin)
    {
        NewComment(session, origin);
        Point const item = WaitText(session, origin, u"Comment 1");
        if (item.x >= 0) {
            Rest(session, session.frame(), Point{item.x + 10, item.y + 4});
            Settle(session);
        }
        return item;
    }

    /* Text and a click on the view at (x, y): the markup text dialog,
     * shown and holding the keyboard (0 when it did not come). */
    static Window OpenTextDialog(x11viewer::Session &session, Point origin, int x, int y)
    {
        ClickTool(session, origin, kText);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        session.click(session.view(), x, y);
        Window const dialog = xsession::wait_for_window(probe_, "Markup Text");
        if (dialog)
            xsession::wait_until([&] { return keyboard_in(probe_, dialog); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return dialog;
    }

};

/* Deleting a comment cannot be undone: the question (Delete on the
 * Reviews pane) starts on No, so Return keeps the comment, Escape answers
 * No as well, and only Yes deletes it. */
TEST_F(KeyboardWindowTest, TheDeleteQuestionStartsOnNoAndEscapeKeepsTheComment)
{
    Point origin;
    auto session = Start("delete_boxes.tsf", &origin);
    ASSERT_TRUE(ClickReviewsTab(*session, origin)) << "the Reviews tab";
    Point const item = NewCommentChosen(*session, origin);
    ASSERT_GE(item.x, 0) << "the comment in the tree";
    // The comment's item, drawn plain or chosen (light text on the
    // selection's colour) in the tree.
    auto comment_shown = [&](Image const &i) {
        Rect const panel = Panel(*session, i, origin);
        return shows(i, u"Comment 1", panel) ||
               region(i, is_selection, panel.left, panel.top, panel.right, panel.top + 200).count > 200;
    };

    struct Step {
        char const *name;
        KeySym key; // NoSymbol: Yes clicked
        bool kept;
    };
    Step const steps[] = {{"delete_return", XK_Return, true}, {"delete_escape", XK_Escape, true},
                          {"delete_yes", NoSymbol, false}};
    // Delete on the pane's toolbar: its label, with its picture above.
    Point const delete_label = WaitText(*session, origin, u"Delete");
    ASSERT_GE(delete_label.x, 0) << "the pane's Delete button";
    for (Step const &step : steps) {
        save(session->grab_frame(), std::string(step.name) + "_chosen");
        Rest(*session, session->frame(), Point{delete_label.x + 12, delete_label.y - 14});
        Window box = 0;
        xsession::wait_until([&] { return (box = dialog_named(probe_, "Delete Comment")) != 0; });
        ASSERT_NE(box, 0u) << step.name << ": the question";
        ASSERT_TRUE(xsession::wait_until([&] { return keyboard_in(probe_, box); })) << step.name;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        save(xsession::screen_picture(probe_), std::string(step.name) + "_question");
        if (step.key != NoSymbol)
            session->key(step.key);
        else
            ASSERT_TRUE(session->press_box_button(box, 0)) << "Yes";
        ASSERT_TRUE(xsession::wait_until([&] { return dialog_named(probe_, "Delete Comment") == 0; })) << step.name;
        Image const frame = step.kept ? Settle(*session)
                                      : session->wait_picture(session->frame(),
                                                              [&](Image const &i) { return !comment_shown(i); });
        save(frame, std::string(step.name) + "_answered");
        EXPECT_EQ(comment_shown(frame), step.kept) << step.name;
    }
    EXPECT_EQ(session->close(), 0);
}

/* With a comment chosen in the review tree, a click in the view gives it
 * the keyboard: Page Up zooms, the arrows turn and Home fits the view,
 * as they do on the Model tab; nothing goes to the description box. */
TEST_F(KeyboardWindowTest, KeysOverTheViewReachTheViewWhileACommentIsChosen)
{
    Point origin;
    auto session = Start("view_keys_boxes.tsf", &origin);
    ASSERT_TRUE(ClickReviewsTab(*session, origin)) << "the Reviews tab";
    ASSERT_GE(NewCommentChosen(*session, origin).x, 0) << "the comment in the tree";
    Image const view = session->grab_view();
    int const w = int(view.width), h = int(view.height);
    Image frame = session->grab_frame();
    Rect const panel = Panel(*session, frame, origin);
    // The description box: the lowest part of the pane.
    Rect const description{panel.left, panel.bottom - 120, panel.right, panel.bottom};
    Rest(*session, session->view(), Point{w / 2, h - 30});
    Image before = Settle(*session);
    int const view_left = session->on_screen(session->view(), 0, 0).first - session->on_screen(session->frame(), 0, 0).first;
    int const view_top = session->on_screen(session->view(), 0, 0).second - session->on_screen(session->frame(), 0, 0).second;
    auto view_of = [&](Image const &f) {
        return x11viewer::differing(f, before, view_left, view_top + kBelowButtons, view_left + w, view_top + h);
    };
    for (KeySym key : {KeySym(XK_Prior), KeySym(XK_Left), KeySym(XK_Home)}) {
        session->key(key);
        Image const after = session->wait_still_picture(session->frame(), [&](Image const &i) { return view_of(i) > 500; });
        save(after, std::string("view_key_") + XKeysymToString(key));
        EXPECT_GT(view_of(after), 500) << XKeysymToString(key) << " moves the view";
        EXPECT_EQ(x11viewer::differing(after, before, description.left, description.top, description.right,
                                       description.bottom),
                  0)
            << XKeysymToString(key) << " leaves the description box alone";
        before = after;
    }
    EXPECT_EQ(session->close(), 0);
}

/* Text of any script typed into the text dialog and the description box
 * arrives whole, as the server delivers it, and is kept by the save:
 * opened again, the markup shows the same text and the description
 * reads the same. Control+A selects the dialog's text, so what is typed
 * next replaces it. */
TEST_F(KeyboardWindowTest, TextOfAnyScriptIsTypedSavedAndOpenedAgain)
{
    std::u32string const markup_text = U"Größe ± 5 µm — 日本";
    std::u32string const note = U"Maß — 日本 ±";
    Point origin;
    auto session = Start("utf_boxes.tsf", &origin);
    x11viewer::ScriptKeyboard keyboard(probe_);
    Image const first = session->grab_view();
    int const w = int(first.width), h = int(first.height);
    int const text_x = w / 5, text_y = h - 160;

    NewComment(*session, origin);
    Window const dialog = OpenTextDialog(*session, origin, text_x, text_y);
    ASSERT_NE(dialog, 0u) << "the text dialog";
    ASSERT_TRUE(dialog_fields::type_into_field(*session, dialog, "Wrong words"));
    session->key(XK_a, {XK_Control_L});
    keyboard.type(*session, markup_text);
    Image const typed = session->wait_picture(dialog, [&](Image const &i) { return shows(i, utf16(markup_text)); });
    save(typed, "utf_dialog_typed");
    EXPECT_TRUE(shows(typed, utf16(markup_text))) << "the text typed, every character of it";
    EXPECT_FALSE(shows(typed, u"Wrong")) << "Control+A selected the text before, and typing replaced it";
    ASSERT_NE(dialog_fields::tab_to_next(*session, dialog, "OK"), 0u);
    session->key(XK_Return);
    ASSERT_TRUE(xsession::wait_gone(probe_, "Markup Text"));
    auto text_red = [&](Image const &i) { return region(i, is_red, text_x - 20, text_y - 60, w, text_y + 80); };
    // The view drawn again where the dialog lay: none of the dialog's grey
    // face (and its red Cancel cross) left in the view's picture.
    auto dialog_face = [](Rgb p) { return p.r == p.g && p.g == p.b && p.r >= 0xE0 && p.r < 0xFF; };
    auto text_placed = [&](Image const &i) {
        return text_red(i).count > 60 && region(i, dialog_face, text_x - 20, text_y - 60, w, text_y + 80).count == 0;
    };
    Image const placed = session->wait_still_picture(session->view(), text_placed);
    save(placed, "utf_text_placed");
    Region const drawn = text_red(placed);
    ASSERT_GT(drawn.count, 60) << "the text is placed";

    // The description of the comment, typed into its box on the Reviews tab.
    ASSERT_TRUE(ClickReviewsTab(*session, origin));
    Point const item = WaitText(*session, origin, u"Comment 1");
    ASSERT_GE(item.x, 0);
    Rest(*session, session->frame(), Point{item.x + 10, item.y + 4});
    Image frame = Settle(*session);
    Rect const panel = Panel(*session, frame, origin);
    Rect const description{panel.left, panel.bottom - 260, panel.right, panel.bottom};
    Rest(*session, session->frame(), Point{(panel.left + panel.right) / 2, panel.bottom - 40});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session->key(XK_End, {XK_Control_L});
    keyboard.type(*session, note);
    frame = session->wait_picture(session->frame(), [&](Image const &i) { return shows(i, utf16(note), description); });
    save(frame, "utf_description_typed");
    EXPECT_TRUE(shows(frame, utf16(note), description)) << "the description typed, every character of it";

    SaveAs(*session, origin, "utf_boxes");
    session->ask_close();
    EXPECT_EQ(session->wait_end(30), 0) << "saved: no question";

    // Opened again with its markup, the comment chosen in the tree.
    session = Start("utf_boxes.tsf", &origin, true);
    ASSERT_TRUE(ClickReviewsTab(*session, origin));
    Point const reopened = WaitText(*session, origin, u"Comment 1");
    ASSERT_GE(reopened.x, 0);
    Rest(*session, session->frame(), Point{reopened.x + 10, reopened.y + 4});
    frame = session->wait_picture(session->frame(), [&](Image const &i) { return shows(i, utf16(note), description); });
    save(frame, "utf_description_reopened");
    EXPECT_TRUE(shows(frame, utf16(note), description)) << "the description read back, every character of it";
    Image const again = session->wait_still_picture(session->view(), text_placed);
    save(again, "utf_text_reopened");
    Region const redrawn = text_red(again);
    EXPECT_EQ(redrawn.count, drawn.count) << "the same text is drawn, every character of it";
    EXPECT_NEAR(redrawn.left, drawn.left, 2);
    EXPECT_NEAR(redrawn.right, drawn.right, 2);
    EXPECT_NEAR(redrawn.bottom, drawn.bottom, 2);
    EXPECT_EQ(session->close(), 0);
}

/* Another program had the keyboard when the image tool started: the
 * chooser still opens over the frame, within it, with the keyboard, and
 * the frame takes no click while it is open (no second chooser). */
TEST_F(KeyboardWindowTest, TheImageChooserOpensOverTheFrameWithTheKeyboardAfterAnotherProgramHadIt)
{
    Point origin;
    auto session = Start("image_boxes.tsf", &origin);
    Window const frame = session->frame();
    // Another program's window takes the keyboard.
    int const screen_w = DisplayWidth(probe_, DefaultScreen(probe_)), screen_h = DisplayHeight(probe_, DefaultScreen(probe_));
    Window const other =
        XCreateSimpleWindow(probe_, DefaultRootWindow(probe_), screen_w - 24, screen_h - 16, 20, 12, 0, 0, 0);
    XMapRaised(probe_, other);
    XSync(probe_, False);
    ASSERT_TRUE(xsession::wait_until([&] { return xsession::viewable(probe_, other); }));
    XSetInputFocus(probe_, other, RevertToParent, CurrentTime);
    XSync(probe_, False);
    ASSERT_TRUE(xsession::wait_until([&] { return keyboard_in(probe_, other); }));
    Settle(*session);

    ClickTool(*session, origin, 33183);
    Window const chooser = xsession::wait_for_window(probe_, "Open");
    ASSERT_NE(chooser, 0u) << "the image chooser";
    EXPECT_TRUE(xsession::wait_until([&] { return keyboard_in(probe_, chooser); })) << "the chooser has the keyboard";
    Window owner = 0;
    EXPECT_TRUE(XGetTransientForHint(probe_, chooser, &owner)) << "the chooser is marked as the frame's";
    EXPECT_EQ(owner, frame);
    Rect const on = xsession::screen_rect(probe_, chooser), around = xsession::screen_rect(probe_, frame);
    save(xsession::screen_picture(probe_), "image_chooser");
    EXPECT_GE(on.left, around.left);
    EXPECT_GE(on.top, around.top);
    EXPECT_LE(on.right, around.right);
    EXPECT_LE(on.bottom, around.bottom) << "the chooser lies within the frame";

    // The frame takes no click: the Image button again opens nothing.
    ClickTool(*session, origin, 33183);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    save(xsession::screen_picture(probe_), "image_chooser_clicked_again");
    EXPECT_EQ(shown_named(probe_, "Open"), 1) << "one chooser";
    session->key(XK_Escape);
    EXPECT_TRUE(xsession::wait_gone(probe_, "Open")) << "Escape closes the chooser";
    XDestroyWindow(probe_, other);
    XSync(probe_, False);
    EXPECT_EQ(session->close(), 0);
}

} // namespace
