// What a reviewer meets at the desk, tried on the built program under a
// private Xvfb and driven by XTest: a save leaves the camera where the
// reviewer put it; Escape ends the tool in use and leaves none chosen, also
// after one tool took another's place; a display that is asked for and
// cannot be opened ends the program with its reason instead of a picture
// nobody asked for, and a server that comes up a moment late is waited for.
// Each step's picture is written into the test's folder
// (reviewer_desk_<pid>/).
//
// The X headers (through markup_window_fixture.h) before anything that
// undoes their Status macro.
#include "tests/viewer/program/markup_window_fixture.h"
#include "tests/platform/x_person.h"
#include "tests/viewer/program/program_windows.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/viewer/program/control_text.h"
#include "tests/viewer/program/dialog_fields.h"
#include "tools/make_sample_tsf/sample_document.h"

extern char **environ;

namespace {

using namespace markup_window;
using x11viewer::Region;

constexpr char kDocument[] = "two_boxes.tsf";

/* The outline the text tools show where the text will go: a light green
 * line (looked for on the black above the boxes). */
bool is_preview(Rgb p) { return p.g > 180 && p.g > p.r + 60 && p.g > p.b + 60; }

class ReviewerDeskTest : public markup_window::MarkupWindowTest {
protected:
    static void SetUpTestSuite() { SetUpSuite("reviewer_desk"); }

    void WriteDocument() override { ASSERT_TRUE(sample_document::write_two_boxes(kDocument)); }

    std::unique_ptr<x11viewer::Session> Start(Point *origin) { return MarkupWindowTest::Start(kDocument, origin); }

    /* A drag of the line tool from `from` to `to` over the view, until the
     * line made shows in red and its band is gone. */
    static void DrawLine(x11viewer::Session &session, Point from, Point to)
    {
        session.move(session.view(), from.x, from.y);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        session.drag(session.view(), {{from.x, from.y}, {(from.x + to.x) / 2, (from.y + to.y) / 2}, {to.x, to.y}});
        session.wait_picture(session.view(), [&](Image const &i) {
            return region(i, is_red).count > 20 && region(i, is_band).count == 0;
        });
    }
};

/* A line drawn, the tool ended, the view zoomed in with the wheel: a save
 * through Save Markup As keeps the camera (the boxes as large as before
 * the save), where it used to go back to the fitted view. */
TEST_F(ReviewerDeskTest, ASaveLeavesTheCameraWhereTheReviewerPutIt)
{
    Point origin;
    auto session = Start(&origin);
    Window const view = session->view();
    Image const fitted = session->grab_view();
    Region const blue_fitted = region(fitted, is_blue);
    ASSERT_GT(blue_fitted.count, 200);
    ASSERT_NO_FATAL_FAILURE(NewCommentMade(*session, origin));
    ClickTool(*session, origin, kLine);
    int const w = int(fitted.width), h = int(fitted.height);
    DrawLine(*session, Point{w / 6, h - 60}, Point{w / 3, h - 60});
    session->key(XK_Escape);
    // The wheel over the middle of the view, away from any markup, until
    // the boxes are clearly larger.
    Image zoomed;
    for (int turn = 0; turn < 6; ++turn) {
        session->click(view, w / 2, h / 2, Button5);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    zoomed = session->wait_still_picture(view, [&](Image const &i) {
        return region(i, is_blue).height() > blue_fitted.height() * 5 / 4;
    });
    save(zoomed, "save1_zoomed");
    Region const blue_zoomed = region(zoomed, is_blue);
    ASSERT_GT(blue_zoomed.height(), blue_fitted.height() * 5 / 4) << "the wheel zoomed in";

    SaveAs(*session, origin, "zoomed_review");
    Image const after = Settle(*session);
    Image const view_after = session->grab_view();
    save(after, "save2_after_save");
    Region const blue_after = region(view_after, is_blue);
    EXPECT_NEAR(blue_after.height(), blue_zoomed.height(), 3) << "the save kept the zoom";
    EXPECT_NEAR(blue_after.cx(), blue_zoomed.cx(), 3) << "and where the boxes stood";
    EXPECT_EQ(session->close(), 0);
}

/* Line, a line drawn, Rectangle, Escape: no tool is chosen (neither
 * button shows pushed) and the next drag over empty space draws no band
 * and no line; where the rectangle used to stack over the line tool,
 * Escape brought the line tool back. */
TEST_F(ReviewerDeskTest, EscapeEndsTheToolInUseAndLeavesNone)
{
    Point origin;
    auto session = Start(&origin);
    Window const view = session->view();
    Image const first = session->grab_view();
    int const w = int(first.width), h = int(first.height);
    ASSERT_NO_FATAL_FAILURE(NewCommentMade(*session, origin));
    ClickTool(*session, origin, kLine);
    DrawLine(*session, Point{w / 6, h - 60}, Point{w / 3, h - 60});
    int const red_with_line = region(session->grab_view(), is_red).count;
    ClickTool(*session, origin, kRectangle);
    Image frame = session->wait_picture(session->frame(), [&](Image const &i) {
        return toolbar_->Pushed(i, origin, kRectangle) && !toolbar_->Pushed(i, origin, kLine);
    });
    ASSERT_TRUE(toolbar_->Pushed(frame, origin, kRectangle)) << "the rectangle tool runs";
    session->move(view, w - 20, h - 20);
    session->key(XK_Escape);
    frame = session->wait_still_picture(session->frame(), [&](Image const &i) {
        return !toolbar_->Pushed(i, origin, kRectangle) && !toolbar_->Pushed(i, origin, kLine);
    });
    save(frame, "escape1_after_escape");
    EXPECT_FALSE(toolbar_->Pushed(frame, origin, kRectangle)) << "Escape ended the rectangle tool";
    EXPECT_FALSE(toolbar_->Pushed(frame, origin, kLine)) << "and brought no earlier tool back";

    // A drag along the bottom of the view, held a while: no band follows
    // it, and no new line is left.
    Point const from{w / 2, h - 30}, to{w - 40, h - 30};
    session->move(view, from.x, from.y);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    session->button(Button1, true);
    for (int s = 1; s <= 8; ++s) {
        session->move(view, from.x + (to.x - from.x) * s / 8, from.y);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    Image const held = session->grab_view();
    save(held, "escape2_drag_held");
    session->button(Button1, false);
    EXPECT_EQ(region(held, is_band, from.x, h - 60, w, h).count, 0) << "no tool's band follows the drag";
    Image const released = session->wait_still_picture(view, [](Image const &) { return true; });
    save(released, "escape3_released");
    EXPECT_EQ(region(released, is_red, from.x + 10, h - 40, to.x - 10, h - 20).count, 0)
        << "no line was drawn along the drag";
    EXPECT_LE(region(released, is_red).count, red_with_line + 10) << "nothing red was added";
    session->close();
}

/* A comment chosen in the review tree, then the wheel over the view:
 * Home fits the view, as after a click in the view (it used to go to the
 * comment's description, and the view kept its zoom). */
TEST_F(ReviewerDeskTest, KeysAfterTheWheelOverTheViewAreTheViews)
{
    Point origin;
    auto session = Start(&origin);
    Window const view = session->view();
    ASSERT_NO_FATAL_FAILURE(NewCommentMade(*session, origin));
    Image const frame = Settle(*session);
    Image const fitted = session->grab_view();
    Region const blue_fitted = region(fitted, is_blue);
    int const w = int(fitted.width), h = int(fitted.height);
    ASSERT_GT(blue_fitted.count, 200);
    platform::Rect const panel{0, origin.y + 31, std::max(300, int(frame.width) - w), int(frame.height)};
    Point const title = find_control_text(frame, control_text_picture(u"Comment 1"), panel);
    ASSERT_GE(title.x, 0) << "Comment 1 in the review tree";
    session->click(session->frame(), title.x + 10, title.y + 4);
    Settle(*session);
    session->move(view, w / 2, h / 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int turn = 0; turn < 4; ++turn) {
        session->click(view, w / 2, h / 2, Button5);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    Image const zoomed = session->wait_still_picture(view, [&](Image const &i) {
        return region(i, is_blue).height() > blue_fitted.height() * 5 / 4;
    });
    save(zoomed, "keys1_zoomed");
    ASSERT_GT(region(zoomed, is_blue).height(), blue_fitted.height() * 5 / 4) << "the wheel zoomed in";
    session->key(XK_Home);
    Image const home = session->wait_still_picture(view, [&](Image const &i) {
        return std::abs(region(i, is_blue).height() - blue_fitted.height()) <= 3;
    });
    save(session->grab_frame(), "keys2_home");
    EXPECT_NEAR(region(home, is_blue).height(), blue_fitted.height(), 3) << "Home fitted the view";
    EXPECT_NEAR(region(home, is_blue).cx(), blue_fitted.cx(), 3);
    session->close();
}

/* A double click on New Comment makes one comment: the review tree shows
 * Comment 1 and no Comment 2 (the second click, queued before the button
 * was greyed, used to make a second empty comment). */
TEST_F(ReviewerDeskTest, ADoubleClickOnNewMakesOneComment)
{
    Point origin;
    auto session = Start(&origin);
    Point const button = markup_toolbar::centre(toolbar_->PictureBox(origin, kNewComment));
    session->move(session->frame(), button.x, button.y);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session->click(session->frame(), button.x, button.y);
    session->click(session->frame(), button.x, button.y);
    session->wait_picture(session->frame(), [&](Image const &i) { return toolbar_->Shows(i, origin, kSaveAs); });
    Image const frame = Settle(*session);
    Image const view = session->grab_view();
    save(frame, "new1_double_click");
    platform::Rect const panel{0, origin.y + 31, std::max(300, int(frame.width) - int(view.width)),
                               int(frame.height)};
    EXPECT_GE(find_control_text(frame, control_text_picture(u"Comment 1"), panel).x, 0) << "Comment 1 was made";
    EXPECT_LT(find_control_text(frame, control_text_picture(u"Comment 2"), panel).x, 0) << "and no second one";
    session->close();
}

/* Where the review tree lists title in frame (the side panel left of the
 * view), (-1, -1) when it does not show it black on white. */
Point tree_title(Image const &frame, int view_width, Point origin, std::u16string const &title)
{
    platform::Rect const panel{0, origin.y + 31, std::max(300, int(frame.width) - view_width), int(frame.height)};
    return find_control_text(frame, control_text_picture(title), panel);
}

/* Whether the tree shows the item whose title was at `at` chosen: its
 * label on the selection's dark blue. */
bool shown_chosen(Image const &frame, Point at)
{
    return region(frame, [](Rgb p) { return p.b > 150 && p.r < 60 && p.g < 150; }, at.x, at.y, at.x + 60, at.y + 10)
               .count > 150;
}

/* Comment 1 chosen in the review tree, then a click on empty space in the
 * view: the markup selection goes, the tree keeps Comment 1 chosen, and
 * Reply stays enabled on both toolbars (it used to grey while the tree
 * still showed the comment chosen); Reply then makes the reply. */
TEST_F(ReviewerDeskTest, ReplyIsEnabledWhileTheTreeShowsACommentChosen)
{
    Point origin;
    auto session = Start(&origin);
    Image const first = session->grab_view();
    int const w = int(first.width), h = int(first.height);
    ASSERT_NO_FATAL_FAILURE(NewCommentMade(*session, origin));
    ClickTool(*session, origin, kLine);
    DrawLine(*session, Point{w / 6, h - 60}, Point{w / 3, h - 60});
    session->key(XK_Escape);
    Image frame = Settle(*session);
    Point const title = tree_title(frame, w, origin, u"Comment 1");
    ASSERT_GE(title.x, 0) << "Comment 1 in the review tree";
    // The pane's own Reply button: its label under the top toolbar.
    platform::Rect const pane_bar{0, origin.y + 31, std::max(300, int(frame.width) - w), title.y - 4};
    Point const pane_reply = find_control_text(frame, control_text_picture(u"Reply"), pane_bar);
    ASSERT_GE(pane_reply.x, 0) << "the pane's Reply";
    // Enabled, its label is black; greyed, no pixel of it is darker than
    // a mid grey.
    auto pane_reply_enabled = [&](Image const &i) {
        return region(i, [](Rgb p) { return p.r + p.g + p.b < 150; }, pane_reply.x, pane_reply.y, pane_reply.x + 26,
                      pane_reply.y + 9)
                   .count > 10;
    };
    EXPECT_FALSE(pane_reply_enabled(frame)) << "no comment chosen yet: Reply greyed";

    Rest(*session, session->frame(), Point{title.x + 10, title.y + 4});
    frame = session->wait_still_picture(session->frame(), [&](Image const &i) { return shown_chosen(i, title); });
    save(frame, "reply1_chosen");
    ASSERT_TRUE(shown_chosen(frame, title)) << "the tree shows Comment 1 chosen";
    EXPECT_TRUE(toolbar_->Shows(frame, origin, kReply)) << "Reply enabled with Comment 1 chosen";

    // A click on empty space in the view, away from the line and the boxes.
    Rest(*session, session->view(), Point{w - 30, h - 30});
    frame = Settle(*session);
    save(frame, "reply2_view_clicked");
    ASSERT_TRUE(shown_chosen(frame, title)) << "the tree still shows Comment 1 chosen";
    EXPECT_TRUE(toolbar_->Shows(frame, origin, kReply)) << "the markup toolbar's Reply stays enabled";
    EXPECT_TRUE(pane_reply_enabled(frame)) << "the pane's Reply stays enabled";

    // Reply on the markup toolbar answers the chosen comment: a row
    // below Comment 1 in the tree.
    auto below = [&](Image const &i) {
        return region(i, [](Rgb p) { return p.r + p.g + p.b < 600; }, title.x, title.y + 14, title.x + 120, title.y + 30)
            .count;
    };
    ASSERT_EQ(below(frame), 0) << "nothing below Comment 1 yet";
    ClickTool(*session, origin, kReply);
    frame = session->wait_still_picture(session->frame(), [&](Image const &i) { return below(i) > 40; });
    save(frame, "reply3_replied");
    EXPECT_GT(below(frame), 40) << "a reply was made under Comment 1";
    session->close(20);
}

/* Comment 1 chosen in the review tree, the view zoomed with the wheel,
 * then Comment 1 clicked again: the view goes back to the comment's saved
 * view (the boxes as large as when it was made); the click used to do
 * nothing, the item being chosen already. */
TEST_F(ReviewerDeskTest, ClickingTheChosenCommentAgainBringsBackItsView)
{
    Point origin;
    auto session = Start(&origin);
    Window const view = session->view();
    Image const fitted = session->grab_view();
    Region const blue_fitted = region(fitted, is_blue);
    int const w = int(fitted.width), h = int(fitted.height);
    ASSERT_GT(blue_fitted.count, 200);
    ASSERT_NO_FATAL_FAILURE(NewCommentMade(*session, origin));
    Image frame = Settle(*session);
    Point const title = tree_title(frame, w, origin, u"Comment 1");
    ASSERT_GE(title.x, 0) << "Comment 1 in the review tree";
    Rest(*session, session->frame(), Point{title.x + 10, title.y + 4});
    frame = session->wait_still_picture(session->frame(), [&](Image const &i) { return shown_chosen(i, title); });
    ASSERT_TRUE(shown_chosen(frame, title)) << "Comment 1 chosen";

    session->move(view, w / 2, h / 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int turn = 0; turn < 4; ++turn) {
        session->click(view, w / 2, h / 2, Button5);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    Image const zoomed = session->wait_still_picture(view, [&](Image const &i) {
        return region(i, is_blue).height() > blue_fitted.height() * 5 / 4;
    });
    save(session->grab_frame(), "again1_zoomed");
    ASSERT_GT(region(zoomed, is_blue).height(), blue_fitted.height() * 5 / 4) << "the wheel zoomed in";
    frame = Settle(*session);
    ASSERT_TRUE(shown_chosen(frame, title)) << "Comment 1 is still chosen";

    Rest(*session, session->frame(), Point{title.x + 10, title.y + 4});
    Image const back = session->wait_still_picture(view, [&](Image const &i) {
        return std::abs(region(i, is_blue).height() - blue_fitted.height()) <= 3;
    });
    save(session->grab_frame(), "again2_clicked_again");
    EXPECT_NEAR(region(back, is_blue).height(), blue_fitted.height(), 3) << "the comment's view came back";
    EXPECT_NEAR(region(back, is_blue).cx(), blue_fitted.cx(), 3);
    session->close(20);
}

/* Text and Cloud with Text, each clicked at a point above the boxes with
 * the same word: both start their text at the click (the text's ink
 * begins there and runs to the right; the cloud goes round the same
 * place, reaching as far right of its click as the text does of its
 * own). The cloud used to end at its click. */
TEST_F(ReviewerDeskTest, TextAndCloudWithTextStartAtTheClick)
{
    Point origin;
    auto session = Start(&origin);
    Window const view = session->view();
    Image const first = session->grab_view();
    int const w = int(first.width);
    ASSERT_GT(w, 600);
    ASSERT_NO_FATAL_FAILURE(NewCommentMade(*session, origin));
    // Above the boxes, on the black: the text on the left, the cloud on
    // the right, each within its own band.
    Point const text_at{w / 6, 120}, cloud_at{w * 3 / 5, 120};
    platform::Rect const text_band{text_at.x - 150, 70, text_at.x + 150, 175};
    platform::Rect const cloud_band{cloud_at.x - 150, 70, cloud_at.x + 150, 175};
    auto place = [&](int32_t tool, Point at) {
        ClickTool(*session, origin, tool);
        session->move(view, at.x - 20, at.y);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        session->move(view, at.x, at.y);
        // The box that follows the pointer starts at it too.
        platform::Rect const top_edge{at.x - 150, at.y - 4, at.x + 300, at.y + 5};
        Image const preview = session->wait_still_picture(
            view, [&](Image const &i) { return region(i, is_preview, top_edge).count > 20; });
        save(session->grab_frame(), tool == kText ? "start0_text_preview" : "start0_cloud_preview");
        Region const box = region(preview, is_preview, top_edge);
        EXPECT_NEAR(box.left, at.x, 3) << "the box shown starts at the pointer";
        EXPECT_GT(box.right, at.x + 20);
        Rest(*session, view, at);
        ASSERT_NO_FATAL_FAILURE(TypeMarkupText(*session, "Ready"));
    };
    ASSERT_NO_FATAL_FAILURE(place(kText, text_at));
    ASSERT_NO_FATAL_FAILURE(place(kCloudWithText, cloud_at));
    session->move(view, 5, int(first.height) - 5);
    Image const shown = session->wait_still_picture(view, [&](Image const &i) {
        return region(i, is_red, text_band).count > 30 && region(i, is_red, cloud_band).count > 150;
    });
    save(session->grab_frame(), "start1_text_and_cloud");
    Region const text = region(shown, is_red, text_band);
    Region const cloud = region(shown, is_red, cloud_band);
    ASSERT_GT(text.count, 30) << "the text is written";
    ASSERT_GT(cloud.count, 150) << "the cloud is written";
    // The text begins at its click and runs right.
    EXPECT_NEAR(text.left, text_at.x, 4) << "the text starts at the click";
    int const text_length = text.right - text_at.x;
    EXPECT_GT(text_length, 20);
    // The cloud is round the same place: it reaches right of its click by
    // the text's length and a scallop or two, and left of it by a scallop
    // or two only.
    EXPECT_GT(cloud.right - cloud_at.x, text_length) << "the cloud's text starts at the click";
    EXPECT_LT(cloud.right - cloud_at.x, text_length + 40);
    EXPECT_LT(cloud_at.x - cloud.left, 40) << "the cloud does not end at the click";
    session->close(20);
}

/* Whether a window over the frame (a message box, a dialog) shows text;
 * *box gets the picture of the last one looked at. */
bool shown_over_frame(x11viewer::Session &session, std::u16string const &text, Image *box, Window *window = nullptr)
{
    for (Window w : xsession::mapped_children(session.probe(), DefaultRootWindow(session.probe()))) {
        if (w == session.frame())
            continue;
        *box = x11viewer::grab(session.probe(), w);
        if (control_text_shows(*box, text)) {
            if (window)
                *window = w;
            return true;
        }
    }
    return false;
}

/* The replace question over the Save Markup As dialog answered Yes: Tab
 * from No (its first button) to Yes once the box holds the keyboard, then
 * Return once the keyboard moved. */
void ReplaceYes(x11viewer::Session &session)
{
    Image box;
    Window question = 0;
    ASSERT_TRUE(xsession::wait_until(
        [&] { return shown_over_frame(session, u"Do you want to replace it?", &box, &question); }))
        << "the replace question";
    ASSERT_NE(dialog_fields::tab_to_next(session, question, "Yes"), 0u);
    session.key(XK_Return);
}

long file_size(char const *path)
{
    struct stat st{};
    return stat(path, &st) == 0 ? long(st.st_size) : -1;
}

/* A save refused (a read-only markup file) leaves its box up: a close of
 * the frame meanwhile is refused (no question stacks over the box, the
 * program runs on); once the box is answered and the file may be written,
 * the close asks, and Yes runs the toolbar's own save, which writes both
 * lines (it used to fail too: the first save's reviews were still set
 * aside while its box was up). The box says why the save failed. */
TEST_F(ReviewerDeskTest, ACloseWaitsForTheBoxAndTheQuestionsSaveIsTheToolbars)
{
    Point origin;
    auto session = Start(&origin);
    Image const first = session->grab_view();
    int const w = int(first.width), h = int(first.height);
    ASSERT_NO_FATAL_FAILURE(NewCommentMade(*session, origin));
    ClickTool(*session, origin, kLine);
    DrawLine(*session, Point{w / 6, h - 60}, Point{w / 3, h - 60});
    session->key(XK_Escape);
    SaveAs(*session, origin, "locked");
    long const one_line = file_size("locked.markup");
    ASSERT_GT(one_line, 0);
    ClickTool(*session, origin, kLine);
    DrawLine(*session, Point{w / 6, h - 30}, Point{w / 3, h - 30});
    session->key(XK_Escape);
    ASSERT_EQ(chmod("locked.markup", 0444), 0);

    // The save onto the read-only file: replace it? Yes (Tab to Yes).
    ClickTool(*session, origin, kSaveAs);
    ASSERT_NO_FATAL_FAILURE(AnswerSaveMarkupAs(*session, "locked"));
    ASSERT_NO_FATAL_FAILURE(ReplaceYes(*session));
    Image box;
    // Where the box breaks its lines depends on the path's length: the
    // reason's last word is looked for alone.
    ASSERT_TRUE(xsession::wait_until([&] { return shown_over_frame(*session, u"read-only.", &box); }))
        << "the box says why the save failed";
    save(box, "close1_refused_box");
    EXPECT_TRUE(shown_over_frame(*session, u"The markup could not be saved.", &box));

    // Closed under the box: nothing is asked, the program runs on.
    session->ask_close();
    bool const asked = xsession::wait_until(
        [&] { return xsession::find_shown(probe_, x11viewer::Session::kChangedQuestion) != 0; }, 2);
    save(xsession::screen_picture(probe_), "close2_closed_under_box");
    EXPECT_FALSE(asked) << "no question stacked over the box";
    EXPECT_TRUE(session->running());

    // The box answered, the file made writable: the close asks, Yes saves
    // through Save Markup As.
    ASSERT_EQ(chmod("locked.markup", 0644), 0);
    session->key(XK_Return);
    ASSERT_TRUE(xsession::wait_until([&] { return !shown_over_frame(*session, u"read-only.", &box); }))
        << "the box goes";
    session->ask_close();
    Window const question = xsession::wait_for_window(probe_, x11viewer::Session::kChangedQuestion);
    ASSERT_NE(question, 0u) << "the close asks";
    ASSERT_TRUE(session->press_box_button(question, 0)) << "Yes";
    ASSERT_NO_FATAL_FAILURE(AnswerSaveMarkupAs(*session, "locked"));
    ASSERT_NO_FATAL_FAILURE(ReplaceYes(*session));
    EXPECT_EQ(session->wait_end(60), 0) << "the save went through and the program ended";
    EXPECT_GT(file_size("locked.markup"), one_line) << "both lines were saved";
}

/* The viewer run with DISPLAY set: the outcome and its standard error. */
struct Outcome {
    int exit_code = -1;
    std::string err;
};

/* A display number with neither a server's socket nor its lock, from 140
 * on; -1 when none is free. */
int free_display_number()
{
    for (int n = 140; n < 200; ++n) {
        struct stat st{};
        std::string const lock = "/tmp/.X" + std::to_string(n) + "-lock";
        std::string const sock = "/tmp/.X11-unix/X" + std::to_string(n);
        if (stat(lock.c_str(), &st) != 0 && stat(sock.c_str(), &st) != 0)
            return n;
    }
    return -1;
}

/* Spawns program with argv, DISPLAY set to display and its standard error
 * into err_file; the child's pid. */
pid_t spawn_viewer(std::string const &display, std::string const &document, std::string const &err_file)
{
    std::vector<std::string> env_text;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "NEVRAVIEWER_HEADLESS=", 21) != 0)
            env_text.emplace_back(*e);
    env_text.push_back("DISPLAY=" + display);
    std::vector<char *> envp;
    for (std::string &e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = NEVRAVIEWER_PROGRAM;
    std::string doc = document;
    char *argv[] = {program.data(), doc.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::string read_text(std::string const &path)
{
    std::string out;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        while (size_t n = std::fread(buf, 1, sizeof buf, f))
            out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

/* Waits up to `seconds` for pid's end; its exit code, -1 when it did not
 * end (it is then killed). */
int wait_exit(pid_t pid, int seconds)
{
    for (int i = 0; i < seconds * 20; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

/* DISPLAY names a display where no server ever comes: the program ends
 * with exit 1 and a line that names the display and why, and writes no
 * picture of the document (it used to fall back to the headless desktop,
 * write <document>.png and exit 0). */
TEST(ReviewerDeskDisplay, ADisplayThatCannotBeOpenedEndsTheProgramWithItsReason)
{
    ProcessFolder folder("reviewer_desk_display");
    ASSERT_TRUE(folder.entered());
    ASSERT_TRUE(sample_document::write_two_boxes(kDocument));
    int const n = free_display_number();
    ASSERT_GE(n, 0) << "a free display number";
    pid_t const pid = spawn_viewer(":" + std::to_string(n), kDocument, "dead_display.err");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_exit(pid, 60), 1);
    std::string const err = read_text("dead_display.err");
    EXPECT_NE(err.find("NevraView: cannot open display \":" + std::to_string(n) + "\": no X server listens"),
              std::string::npos)
        << err;
    struct stat st{};
    EXPECT_NE(stat("two_boxes.png", &st), 0) << "no picture was written";
    EXPECT_NE(stat("two_boxes.tsf.png", &st), 0) << "no picture was written";
}

/* A stand-in for a server in the middle of its reset: it listens on the
 * display's sockets (the abstract one and the one in /tmp/.X11-unix) and
 * closes every connection at once, as a resetting server does. */
class ResettingServer {
public:
    explicit ResettingServer(int number) : path_("/tmp/.X11-unix/X" + std::to_string(number))
    {
        mkdir("/tmp/.X11-unix", 01777);
        for (bool abstract : {true, false}) {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            size_t const offset = abstract ? 1 : 0;
            std::memcpy(address.sun_path + offset, path_.data(), path_.size());
            socklen_t const length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + path_.size());
            int const fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&address), length) == 0 && listen(fd, 16) == 0)
                fds_.push_back(fd);
            else if (fd >= 0)
                close(fd);
        }
    }
    ~ResettingServer() { Stop(); }

    bool listening() const { return fds_.size() == 2; }

    /* Closes the connections that came, for up to `seconds`, until one
     * came; whether one did. */
    bool RefuseOne(int seconds)
    {
        for (int i = 0; i < seconds * 100; ++i) {
            for (int fd : fds_) {
                int const client = accept(fd, nullptr, nullptr);
                if (client >= 0) {
                    close(client);
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    void Stop()
    {
        for (int fd : fds_)
            close(fd);
        if (!fds_.empty())
            unlink(path_.c_str());
        fds_.clear();
    }

private:
    std::string path_;
    std::vector<int> fds_;
};

/* The server of DISPLAY is resetting when the program starts (a server
 * whose last client just left closes the connections made meanwhile): the
 * program tries again, and shows its window once the server is back. It
 * used to fall back to the headless desktop and write a picture. */
TEST(ReviewerDeskDisplay, AServerThatIsResettingIsWaitedFor)
{
    ProcessFolder folder("reviewer_desk_late");
    ASSERT_TRUE(folder.entered());
    ASSERT_TRUE(sample_document::write_two_boxes(kDocument));
    int const n = free_display_number();
    ASSERT_GE(n, 0) << "a free display number";
    std::string const display = ":" + std::to_string(n);
    ResettingServer resetting(n);
    ASSERT_TRUE(resetting.listening());
    pid_t const viewer = spawn_viewer(display, kDocument, "late_display.err");
    ASSERT_GT(viewer, 0);
    // The program's first connection is closed; then the server is back.
    EXPECT_TRUE(resetting.RefuseOne(60)) << "the program tried to connect";
    resetting.Stop();
    pid_t const server = fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
        int const null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               static_cast<char *>(nullptr));
        _exit(127);
    }
    Display *probe = nullptr;
    for (int i = 0; i < 200 && !probe; ++i) {
        probe = XOpenDisplay(display.c_str());
        if (!probe)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Window frame = 0;
    Window const view = probe ? program_windows::wait_for_view(probe, std::chrono::seconds(60), &frame) : 0;
    bool const still_running = waitpid(viewer, nullptr, WNOHANG) == 0;
    kill(viewer, SIGKILL);
    waitpid(viewer, nullptr, 0);
    if (probe)
        XCloseDisplay(probe);
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    EXPECT_NE(view, 0u) << "the frame and its view were shown on the late server; stderr: "
                        << read_text("late_display.err");
    EXPECT_TRUE(still_running) << "the program ran in its window";
    struct stat st{};
    EXPECT_NE(stat("two_boxes.png", &st), 0) << "no picture was written";
}

} // namespace
