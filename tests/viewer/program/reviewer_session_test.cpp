// A reviewer's session in the window from start to end: the built
// nevraviewer with the markup add-in beside it, on a document of two boxes
// under a private Xvfb, driven only by the pointer and the keys through the
// server's XTest extension (never a call into the program) and read back
// from the server after every step (XGetImage). The steps follow one
// another as a person takes them: a review and a comment from the toolbar,
// a line drawn by a drag, a text placed and typed into its dialog, the
// distance of two corners of a box measured and read in the measure pane,
// a box moved with Move Component and the move undone, the section turned
// on and dragged, the markup saved through the save dialog, the window
// closed, and the program started again with the markup restored; and a
// save onto a pipe refused with the program's message. Each
// step's picture is written into the test's folder (reviewer_session_<pid>/).
//
// The X headers (through markup_window_fixture.h) before anything that
// undoes their Status macro.
#include "tests/viewer/program/markup_window_fixture.h"
#include "tests/platform/x_person.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "tests/viewer/program/control_text.h"
#include "tools/make_sample_tsf/sample_document.h"

namespace {

using namespace markup_window;
using x11viewer::Region;

constexpr char kDocument[] = "two_boxes.tsf";

/* The longest run of pixels along row y within [x0, x1] that are neither
 * face colour: the width of the edges crossing that stretch of the row. */
int edge_run(Image const &image, int y, int x0, int x1)
{
    int longest = 0, now = 0;
    for (int x = std::max(0, x0); x <= std::min<int>(x1, int(image.width) - 1); ++x) {
        Rgb const p = x11viewer::pixel(image, x, y);
        now = is_blue(p) || is_green(p) ? 0 : now + 1;
        longest = std::max(longest, now);
    }
    return longest;
}

/* The box of image at (x, y), w x h pixels (black outside image). */
Image part(Image const &image, int x, int y, int w, int h)
{
    Image out;
    out.width = uint32_t(w);
    out.height = uint32_t(h);
    out.rgba.assign(size_t(w) * size_t(h) * 4, 0);
    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px)
            if (x + px >= 0 && y + py >= 0 && x + px < int(image.width) && y + py < int(image.height))
                std::copy_n(&image.rgba[(size_t(y + py) * image.width + size_t(x + px)) * 4], 4,
                            &out.rgba[(size_t(py) * size_t(w) + size_t(px)) * 4]);
    return out;
}

/* Whether the text of `text` (control_text_picture) shows somewhere in the box of
 * image: every inked pixel of it inked there and nearly every other pixel
 * of its ink's box not. */
bool shows_text(Image const &image, Image const &text, Rect box) { return find_control_text(image, text, box).x >= 0; }

class ReviewerSessionTest : public markup_window::MarkupWindowTest {
protected:
    static void SetUpTestSuite() { SetUpSuite("reviewer_session"); }

    /* Each test starts on the two boxes written afresh. */
    void WriteDocument() override { ASSERT_TRUE(sample_document::write_two_boxes(kDocument)); }

    /* The program on the two boxes (MarkupWindowTest::Start). */
    std::unique_ptr<x11viewer::Session> Start(Point *origin) { return MarkupWindowTest::Start(kDocument, origin); }
};

TEST_F(ReviewerSessionTest, AReviewFromTheToolbarToTheSavedMarkupOpenedAgain)
{
    std::remove("two_boxes.markup");
    Point origin;
    auto session = Start(&origin);
    Window const view = session->view();
    Image const first = session->grab_view();
    int const w = int(first.width), h = int(first.height);
    ASSERT_GT(w, 300);
    ASSERT_EQ(region(first, is_red).count, 0) << "no markup yet";
    save(session->grab_frame(), "step0_start");

    // 1. New Comment on the toolbar: a review and a comment, in markup
    // mode; the markup can be saved from now on (Save As no longer greyed).
    ASSERT_FALSE(toolbar_->Shows(session->grab_frame(), origin, kSaveAs)) << "nothing to save yet";
    ASSERT_NO_FATAL_FAILURE(NewCommentMade(*session, origin, "step1_new_comment"));

    // 2. Line, then a drag across the lower part of the view: a red line
    // along the drag.
    ClickTool(*session, origin, kLine);
    int const line_y = h - 60;
    // The band is drawn while the drag goes on: the line is the one that
    // stays once the program has caught up with the release.
    session->drag(view, {{w / 5, line_y}, {w * 4 / 5, line_y}});
    Image picture = session->wait_still_picture(view, [&](Image const &i) { return region(i, is_red).count > 100; });
    save(session->grab_frame(), "step2_line");
    Region const line = region(picture, is_red);
    ASSERT_GT(line.count, 100) << "the line is drawn";
    EXPECT_NEAR(line.cy(), line_y, 4);
    EXPECT_NEAR(line.left, w / 5, 6);
    EXPECT_NEAR(line.right, w * 4 / 5, 6);

    // 3. Text, a click where it goes, its text typed into the text dialog
    // and OK: red letters appear at the click.
    ClickTool(*session, origin, kText);
    int const text_x = w / 5, text_y = h - 140;
    session->click(view, text_x, text_y);
    Window const dialog = xsession::wait_for_window(probe_, "Markup Text");
    ASSERT_NE(dialog, 0u) << "the text dialog";
    // The dialog takes the keys once it is drawn and has the focus.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    session->type("Ready");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    save(xsession::screen_picture(probe_), "step3_text_dialog");
    // Where the dialog lies over the view, and what it shows there.
    Image const dialog_picture = x11viewer::grab(probe_, dialog);
    auto const dialog_at = session->on_screen(dialog, 0, 0);
    auto const view_at = session->on_screen(view, 0, 0);
    int const dx = dialog_at.first - view_at.first, dy = dialog_at.second - view_at.second;
    // Once the dialog is gone its picture stays on the screen until the
    // program draws the view again where it was.
    auto dialog_shows = [&](Image const &i) {
        int same = 0, over = 0;
        for (int y = std::max(0, dy); y < std::min<int>(h, dy + int(dialog_picture.height)); ++y)
            for (int x = std::max(0, dx); x < std::min<int>(w, dx + int(dialog_picture.width)); ++x, ++over)
                same += x11viewer::near(x11viewer::pixel(i, x, y), x11viewer::pixel(dialog_picture, x - dx, y - dy)) ? 1 : 0;
        return over > 0 && same * 10 > over;
    };
    // (The server answers the covered part of a window as black: the
    // screen shows the dialog over the view.)
    ASSERT_TRUE(dialog_shows(part(xsession::screen_picture(probe_), view_at.first, view_at.second, w, h)))
        << "the dialog lies over the view";
    session->key(XK_Tab);
    // At a person's pace: the focus has moved to OK when return comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session->key(XK_Return);
    EXPECT_TRUE(xsession::wait_until([&] { return xsession::find_shown(probe_, "Markup Text") == 0; }));
    auto text_red = [&](Image const &i) { return region(i, is_red, text_x - 20, text_y - 40, text_x + 200, text_y + 40); };
    picture = session->wait_picture(view, [&](Image const &i) { return !dialog_shows(i) && text_red(i).count > 30; });
    save(session->grab_frame(), "step3_text");
    EXPECT_FALSE(dialog_shows(picture)) << "the view is drawn again where the dialog was";
    EXPECT_GT(text_red(picture).count, 30) << "the text is drawn where it was placed";
    EXPECT_GT(region(picture, is_red).count, line.count + 30) << "the line stays";

    // 4. Save As on the toolbar: the review chosen in the Reviews dialog
    // (return), the file named in the save dialog (the document's name,
    // return): the markup lies beside the document.
    ClickTool(*session, origin, kSaveAs);
    ASSERT_NE(xsession::wait_for_window(probe_, "Save Markup As"), 0u) << "the Reviews dialog";
    save(xsession::screen_picture(probe_), "step4_reviews_dialog");
    session->key(XK_Return);
    ASSERT_NE(xsession::wait_for_window(probe_, "Save As"), 0u) << "the save dialog";
    session->type("two_boxes");
    save(xsession::screen_picture(probe_), "step4_save_dialog");
    session->key(XK_Return);
    struct stat st{};
    EXPECT_TRUE(xsession::wait_until([&] { return stat("two_boxes.markup", &st) == 0 && st.st_size > 0; }))
        << "two_boxes.markup is written";
    EXPECT_EQ(session->close(), 0) << "the window closes and the program ends";
    session.reset();

    // 5. The program again on the document: the markup beside it is read
    // and stays hidden until its comment is opened from the review tree;
    // then the line and the text show where they were.
    session = Start(&origin);
    Rect const tree{0, origin.y + 31, std::max(300, int(session->grab_frame().width) - w), 1 << 20};
    Image const comment_title = control_text_picture(u"Comment 1");
    Point title{-1, -1};
    session->wait_picture(session->frame(), [&](Image const &i) {
        title = find_control_text(i, comment_title, tree);
        return title.x >= 0;
    });
    Settle(*session);
    picture = session->grab_view();
    save(session->grab_frame(), "step5_read");
    EXPECT_EQ(region(picture, is_red).count, 0) << "no comment's markup before its comment is opened";
    title = find_control_text(session->grab_frame(), comment_title, tree);
    ASSERT_GE(title.x, 0) << "Comment 1 in the review tree";
    session->click(session->frame(), title.x + 10, title.y + 4);
    picture = session->wait_picture(session->view(), [&](Image const &i) { return region(i, is_red).count > 100; });
    save(session->grab_frame(), "step5_restored");
    Region const restored = region(picture, is_red, 0, line_y - 6, w, line_y + 6);
    EXPECT_GT(restored.count, 100) << "the line is restored";
    EXPECT_NEAR(restored.left, line.left, 6);
    EXPECT_NEAR(restored.right, line.right, 6);
    EXPECT_GT(text_red(picture).count, 30) << "the text is restored";
    // 6. The section button over the view (the right one of the two in
    // its top right corner) turns the section on: the button shows pressed
    // and the view is cut by a plane; a left drag on the plane moves it
    // along its normal. The camera is turned first (a left drag over the
    // empty window), so that the plane is seen at a slant.
    Window const view2 = session->view();
    Image const shown = session->grab_view();
    Region const plates = region(shown, [](Rgb p) {
        return p.r > 190 && std::abs(p.r - p.g) < 12 && std::abs(p.r - p.b) < 40;
    }, w / 2, 0, w, kBelowButtons);
    ASSERT_GT(plates.count, 100) << "the overlay buttons are drawn";
    // A program behind the pointer draws the turn in several frames, the
    // first already unlike the view before it: the turned view is the one
    // that stays, else a later frame of the turn would pass for the cut.
    session->drag(view2, {{40, h - 20}, {40 + w / 5, h - 20}});
    session->move(view2, 5, h - 5);
    Image const turned = session->wait_still_picture(view2, [&](Image const &i) {
        return x11viewer::differing(i, shown, 0, kBelowButtons, w, h) > 1000;
    });
    save(session->grab_frame(), "step6_turned");
    int const side = plates.bottom - plates.top + 1;
    // The section button's plate is the right one of the two.
    int const button_left = plates.right - side + 1;
    Rest(*session, view2, Point{plates.right - side / 2, (plates.top + plates.bottom) / 2});
    session->move(view2, 5, h - 5);
    auto outline = [](Image const &i) {
        return region(i, [](Rgb p) { return (p.b > 150 && p.r < 60 && p.g < 60) || (p.g > 150 && p.r < 60 && p.b < 60); });
    };
    // Pressed, the plate is drawn unlike the plain plate the turned view
    // shows (the pointer away from it).
    auto pressed = [&](Image const &i) {
        return x11viewer::differing(i, turned, button_left, plates.top, plates.right + 1, plates.bottom + 1) >
               side * side / 8;
    };
    auto cut = [&](Image const &i) { return x11viewer::differing(i, turned, 0, kBelowButtons, w, h) > 500; };
    // The click's command takes its time (the plane is made and the view
    // drawn again): what the view shows once it has.
    picture = session->wait_still_picture(view2, [&](Image const &i) {
        return pressed(i) && cut(i) && outline(i).count > 100;
    });
    save(session->grab_frame(), "step6_section");
    EXPECT_TRUE(pressed(picture)) << "the section button shows pressed";
    EXPECT_TRUE(cut(picture)) << "the view is cut";
    Region const plane = outline(picture);
    ASSERT_GT(plane.count, 100) << "the plane's outline shows";
    session->drag(view2, {{w / 2, h / 2}, {w / 2 + 150, h / 2}}, Button1, 10, 40);
    auto shifted = [&](Region const &now) {
        return std::abs(now.left - plane.left) + std::abs(now.right - plane.right) + std::abs(now.top - plane.top) +
               std::abs(now.bottom - plane.bottom);
    };
    picture = session->wait_picture(view2, [&](Image const &i) { return shifted(outline(i)) > 6; });
    save(session->grab_frame(), "step6_section_moved");
    EXPECT_GT(shifted(outline(picture)), 6) << "the plane moved with the drag";
    EXPECT_EQ(session->close(), 0);
}

// Save As onto a name that is a pipe (a reader waits on it, so a save that
// opened it would go through rather than hang): the replace question is
// answered Yes, and the program refuses the save with its message, which
// OK takes away; nothing reaches the pipe, and the program goes on.
TEST_F(ReviewerSessionTest, AMarkupSaveOntoAPipeIsRefusedWithTheMessage)
{
    std::remove("pipe.markup");
    ASSERT_EQ(mkfifo("pipe.markup", 0644), 0);
    int const reader = open("pipe.markup", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    Point origin;
    auto session = Start(&origin);
    NewComment(*session, origin);
    // The model as the view shows it before the save.
    auto model = [](Image const &i) { return region(i, is_blue).count + region(i, is_green).count; };
    Image const before = session->wait_still_picture(session->view(), [&](Image const &i) { return model(i) > 400; });
    Region const blue = region(before, is_blue), green = region(before, is_green);
    ClickTool(*session, origin, kSaveAs);
    ASSERT_NE(xsession::wait_for_window(probe_, "Save Markup As"), 0u) << "the Reviews dialog";
    session->key(XK_Return);
    ASSERT_NE(xsession::wait_for_window(probe_, "Save As"), 0u) << "the save dialog";
    // The view stays drawn around the dialog that covers part of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    Image const behind = session->grab_view();
    save(xsession::screen_picture(probe_), "pipe_save_dialog");
    EXPECT_GT(model(behind), model(before) / 4) << "the view is drawn behind the save dialog";
    session->type("pipe");
    session->key(XK_Return);
    // Whether a window over the frame (a dialog, a message box) shows text;
    // the picture of the last one looked at.
    Image box;
    auto shown_over_frame = [&](Image const &text) {
        for (Window w : xsession::mapped_children(probe_, DefaultRootWindow(probe_))) {
            if (w == session->frame())
                continue;
            box = x11viewer::grab(probe_, w);
            if (shows_text(box, text, Rect{0, 0, int(box.width), int(box.height)}))
                return true;
        }
        return false;
    };
    // "pipe.markup already exists. Do you want to replace it?": No has the
    // focus; Tab brings it to Yes, and return presses Yes.
    Image const asked = control_text_picture(u"Do you want to replace it?");
    ASSERT_TRUE(xsession::wait_until([&] { return shown_over_frame(asked); })) << "the replace question";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session->key(XK_Tab);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session->key(XK_Return);
    Image const refused = control_text_picture(u"The markup could not be saved.");
    EXPECT_TRUE(xsession::wait_until([&] { return shown_over_frame(refused); })) << "the program's message";
    save(box, "pipe_refused_message");
    save(xsession::screen_picture(probe_), "pipe_refused");
    char buffer[64];
    EXPECT_LE(read(reader, buffer, sizeof buffer), 0) << "nothing reached the pipe";
    // OK takes the message away, and the program still answers.
    session->key(XK_Return);
    EXPECT_TRUE(xsession::wait_until([&] { return !shown_over_frame(refused); })) << "the message goes";
    // The failed save leaves the camera as it was: the boxes where they
    // were drawn before it.
    int const unlike = int(before.width * before.height / 200);
    Image const after = session->wait_still_picture(session->view(), [&](Image const &i) {
        Region const b = region(i, is_blue), g = region(i, is_green);
        return std::abs(b.left - blue.left) <= 2 && std::abs(g.right - green.right) <= 2 &&
               x11viewer::differing(i, before, 0, 0, int(i.width), int(i.height)) < unlike;
    }, 10);
    save(after, "pipe_refused_view");
    Region const b = region(after, is_blue), g = region(after, is_green);
    EXPECT_NEAR(b.left, blue.left, 2) << "the view as before the save";
    EXPECT_NEAR(b.top, blue.top, 2);
    EXPECT_NEAR(g.right, green.right, 2);
    EXPECT_NEAR(g.bottom, green.bottom, 2);
    // And drawn again where the dialogs and the message lay over it.
    EXPECT_LT(x11viewer::differing(after, before, 0, 0, int(before.width), int(before.height)), unlike)
        << "the view as it was before the save, uncovered";
    struct stat info{};
    EXPECT_EQ(stat("pipe.markup", &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(session->close(), 0) << "the window closes and the program ends";
    close(reader);
    std::remove("pipe.markup");
}

TEST_F(ReviewerSessionTest, AMeasureAndAComponentMoveByHand)
{
    Point origin;
    auto session = Start(&origin);
    Window const view = session->view();
    Window const frame_window = session->frame();
    Image picture = session->grab_view();
    Image frame = session->grab_frame();
    int const w = int(picture.width), h = int(picture.height);
    // The group toolbar's labels while no button of it is pressed: the
    // frame drawn round a pressed one would join it to its neighbours.
    std::vector<Rect> const labels = group_labels(frame, origin.y);
    ASSERT_GE(labels.size(), 3u) << "the group toolbar's labels";
    // Measure, then two corners of the blue box's upright front edge:
    // the measure pane shows their distance, the box's side.
    // Markup mode ends with the tool: the view is drawn again at its own
    // scale before the corners are looked for.
    ClickTool(*session, origin, kMeasure);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // The pointer over the view first, away from the boxes: the tool
    // draws the view once it looks for what lies under the pointer.
    session->move(view, 5, h - 5);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Image const boxes = session->grab_view();
    Region const blue = region(boxes, is_blue);
    ASSERT_GT(blue.count, 200);
    // The boxes' edges are one pixel wide whatever tool is on, though the
    // tools' own marks are wide: along the middle row of the boxes, the
    // blue box's diagonal, and (while the boxes touch) the edge they
    // share, are a pixel or two.
    Region const touching = region(boxes, is_green);
    ASSERT_GT(touching.count, 200);
    int const row = int(blue.cy()), quarter = (blue.right - blue.left) / 4;
    auto const thin_edges = [&](Image const &view_picture, bool touching_boxes, char const *when) {
        EXPECT_LE(edge_run(view_picture, row, int(blue.cx()) - quarter, int(blue.cx()) + quarter), 2)
            << "the blue box's diagonal edge " << when;
        if (touching_boxes)
            EXPECT_LE(edge_run(view_picture, row, int(blue.cx()) + quarter, int(touching.cx()) - quarter), 2)
                << "the edge the boxes share " << when;
    };
    thin_edges(boxes, true, "with Measure on");
    for (std::pair<int, int> const &corner :
         {std::pair{blue.left + 2, blue.top + 2}, std::pair{blue.left + 2, blue.bottom - 2}}) {
        session->move(view, corner.first, corner.second);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        session->click(view, corner.first, corner.second);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    // The pane writes values without trailing zeros: a whole number of
    // millimetres reads without decimals.
    char value[64];
    std::snprintf(value, sizeof value, "Distance: %.0f mm", 2 * sample_document::two_boxes_layout::half * 1000.0);
    std::u16string const expected(value, value + std::strlen(value));
    Image const wanted = control_text_picture(expected);
    auto const view_on_frame = session->on_screen(view, 0, 0);
    auto const frame_on_screen = session->on_screen(frame_window, 0, 0);
    int const panel_right = view_on_frame.first - frame_on_screen.first;
    frame = session->wait_picture(frame_window, [&](Image const &i) {
        return shows_text(i, wanted, Rect{0, origin.y + 31, panel_right, int(i.height)});
    });
    save(frame, "measure");
    thin_edges(session->grab_view(), true, "beside the measure's marks");
    EXPECT_TRUE(shows_text(frame, wanted, Rect{0, origin.y + 31, panel_right, int(frame.height)}))
        << "\"" << value << "\" in the measure pane";

    // Move Component (the band's group toolbar, third label), a click on
    // the green box, a drag of it to the right: it moves; Control+Z over
    // the view puts it back.
    // Measure on the toolbar again ends the tool, and its marks (green
    // like the box) leave the view.
    ClickTool(*session, origin, kMeasure);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Point const move_at = markup_toolbar::centre(labels[2]);
    Rest(*session, frame_window, move_at);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Image const before_move = session->grab_view();
    Region const green = region(before_move, is_green);
    ASSERT_GT(green.count, 200);
    int const gx = int(green.cx()), gy = int(green.cy());
    session->click(view, gx, gy);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The drag as session->drag makes it, the view looked at before the
    // release.
    session->move(view, gx, gy);
    session->button(Button1, true);
    for (int step = 1; step <= 10; ++step) {
        session->move(view, gx + w / 8 * step / 10, gy);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    auto const moved_right = [&](Image const &i) {
        Region const now = region(i, is_green);
        return now.count > 200 && now.cx() > green.cx() + w / 16;
    };
    picture = session->wait_picture(view, moved_right);
    save(session->grab_frame(), "moving");
    thin_edges(picture, false, "during the drag");
    session->button(Button1, false);
    picture = session->wait_picture(view, moved_right);
    save(session->grab_frame(), "moved");
    EXPECT_GT(region(picture, is_green).cx(), green.cx() + w / 16) << "the green box moved right";
    thin_edges(picture, false, "after the drag");
    session->move(view, 10, h - 10);
    session->key(XK_z, {XK_Control_L});
    picture = session->wait_picture(view, [&](Image const &i) {
        Region const now = region(i, is_green);
        return now.count > 200 && std::abs(now.cx() - green.cx()) <= 2;
    });
    save(session->grab_frame(), "move_undone");
    EXPECT_NEAR(region(picture, is_green).cx(), green.cx(), 2) << "the move is undone";
    EXPECT_EQ(session->close(), 0);
}

} // namespace
