// Markup as a reviewer sees it in the window: the built nevraviewer with
// the markup add-in beside it, on a document of two boxes under a private
// Xvfb, driven only by the pointer and the keys through XTest and read back
// from the server after every step (XGetImage). A line drawn across a box
// shows along its whole length, in front of the box; the line tool's band
// follows the pointer with no trail and goes with Escape; a left click on
// markup selects it with its handle dots; a plain cloud carries no text and
// a cloud with text is drawn around its text; markup read back with the
// document stays hidden until its comment is opened, which shows it in the
// comment's own view; a rectangle left selected or under the pointer and
// saved over an earlier file is read back by the program started again as
// it was drawn, with nothing of the selection or the pointer. Each step's
// picture is written into the test's folder (markup_in_window_<pid>/,
// markup_saved_as_left_<pid>/).
//
// The X headers (through markup_window_fixture.h) before anything that
// undoes their Status macro.
#include "tests/viewer/program/markup_window_fixture.h"
#include "tests/platform/x_person.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

/* Markup as drawn, selected or pointed at: red or yellow. */
bool is_drawn_markup(Rgb p) { return is_red(p) || is_handle(p); }

/* Whether a handle dot of selected markup shows at `at` (within 3
 * pixels): a yellow disc, yellow across a 5 x 5 square. The markup's own
 * lines through `at` (a line's end, a rectangle's corner), yellow too
 * while it is pointed at, cover at most a cross of it. */
bool handle_dot(Image const &image, Point at)
{
    for (int cy = at.y - 3; cy <= at.y + 3; ++cy)
        for (int cx = at.x - 3; cx <= at.x + 3; ++cx) {
            int yellow = 0;
            for (int y = cy - 2; y <= cy + 2; ++y)
                for (int x = cx - 2; x <= cx + 2; ++x)
                    yellow += is_handle(x11viewer::pixel(image, x, y)) ? 1 : 0;
            if (yellow >= 20)
                return true;
        }
    return false;
}

/* The columns of [x0, x1] with no pixel `is` accepts within `within` rows
 * of row y. */
int columns_without(Image const &image, bool (*is)(Rgb), int y, int x0, int x1, int within)
{
    int missing = 0;
    for (int x = x0; x <= x1; ++x) {
        bool found = false;
        for (int yy = y - within; yy <= y + within && !found; ++yy)
            found = is(x11viewer::pixel(image, x, yy));
        missing += found ? 0 : 1;
    }
    return missing;
}

class MarkupInWindowTest : public markup_window::MarkupWindowTest {
protected:
    static void SetUpTestSuite() { SetUpSuite("markup_in_window"); }

    /* Each test starts on the two boxes written afresh. */
    void WriteDocument() override { ASSERT_TRUE(sample_document::write_two_boxes(kDocument)); }

    /* The program on the two boxes (MarkupWindowTest::Start). */
    std::unique_ptr<x11viewer::Session> Start(Point *origin) { return MarkupWindowTest::Start(kDocument, origin); }

    /* Escape, heard by the side panel's Reviews pane: the tool in use
     * ends. */
    static void EndTool(x11viewer::Session &session)
    {
        session.key(XK_Escape);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }

    /* Moves the pointer from `from` to `to` in `steps` even steps with the
     * button held (pressed before by the caller). */
    static void MoveHeld(x11viewer::Session &session, Point from, Point to, int steps = 8)
    {
        for (int s = 1; s <= steps; ++s) {
            session.move(session.view(), from.x + (to.x - from.x) * s / steps, from.y + (to.y - from.y) * s / steps);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
};

/* The rows of [y0, y1] with no pixel `is` accepts within `within` columns
 * of column x. */
int rows_without(Image const &image, bool (*is)(Rgb), int x, int y0, int y1, int within)
{
    int missing = 0;
    for (int y = y0; y <= y1; ++y) {
        bool found = false;
        for (int xx = x - within; xx <= x + within && !found; ++xx)
            found = is(x11viewer::pixel(image, xx, y));
        missing += found ? 0 : 1;
    }
    return missing;
}

/* A line drawn with the line tool down across the blue box: its band
 * follows the pointer with no trail while the button is held, and the line
 * made shows along its whole length, in front of the box too; a left click
 * on the line selects it with a handle dot at each end, which stay; a
 * second drag ended by Escape leaves neither a line nor its band. The
 * pointer is held only where no model point lies near it (the tool snaps
 * to those). */
TEST_F(MarkupInWindowTest, ALineAcrossABoxItsBandHandlesAndEscape)
{
    Point origin;
    auto session = Start(&origin);
    Window const view = session->view();
    Image const first = session->grab_view();
    int const w = int(first.width), h = int(first.height);
    ASSERT_GT(w, 300);
    Region const blue = region(first, is_blue);
    ASSERT_GT(blue.count, 200);
    ASSERT_GT(blue.top - 50, kBelowButtons) << "room above the box";
    ASSERT_LT(blue.bottom + 80, h) << "room below the box";
    ASSERT_EQ(region(first, is_red).count, 0) << "no markup yet";
    NewCommentMade(*session, origin, "line0_new_comment");

    // The band: pressed above the box, led to its left, then (the pointer
    // jumping) below it.
    ClickTool(*session, origin, kLine);
    int const x = int(blue.cx());
    Point const start{x, blue.top - 50};
    Point const aside{blue.left - 50, blue.top - 50};
    Point const end{x, blue.bottom + 50};
    session->move(view, start.x, start.y);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    session->button(Button1, true);
    MoveHeld(*session, start, aside);
    Image picture = session->wait_picture(view, [&](Image const &i) {
        return columns_without(i, is_band, start.y, aside.x + 6, start.x - 6, 2) == 0;
    });
    save(picture, "line1_band_aside");
    EXPECT_EQ(columns_without(picture, is_band, start.y, aside.x + 6, start.x - 6, 2), 0)
        << "the band runs from its start to the pointer";
    session->move(view, end.x, end.y);
    auto aside_leg = [&](Image const &i) { return region(i, is_band, 0, kBelowButtons, x - 6, h).count; };
    picture = session->wait_picture(view, [&](Image const &i) {
        return aside_leg(i) == 0 && rows_without(i, is_band, x, start.y + 6, end.y - 6, 2) == 0;
    });
    save(picture, "line2_band_down");
    EXPECT_EQ(aside_leg(picture), 0) << "the band's earlier leg is gone";
    EXPECT_EQ(rows_without(picture, is_band, x, start.y + 6, end.y - 6, 2), 0)
        << "the band runs from its start to the pointer, over the box";
    session->button(Button1, false);

    // The line, red along its whole length: in front of the box as well.
    picture = session->wait_picture(view, [&](Image const &i) {
        return rows_without(i, is_red, x, start.y + 4, end.y - 4, 2) == 0 && region(i, is_band).count == 0;
    });
    save(session->grab_frame(), "line3_made");
    EXPECT_EQ(rows_without(picture, is_red, x, start.y + 4, end.y - 4, 2), 0) << "the line shows end to end";
    EXPECT_EQ(rows_without(picture, is_red, x, blue.top + 2, blue.bottom - 2, 2), 0)
        << "the line shows in front of the box";
    EXPECT_EQ(region(picture, is_band).count, 0) << "the band went with the line made";
    Image const with_line = picture;
    // The line tool draws one line after another: Escape (heard by the
    // Reviews pane, in front since New Comment) ends it.
    session->move(view, w - 20, h - 20);
    EndTool(*session);

    // A left click on the line above the box: a yellow dot at each end,
    // which stay while the pointer moves on.
    session->move(view, x, start.y + 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    session->click(view, x, start.y + 20);
    picture = session->wait_picture(view, [&](Image const &i) { return handle_dot(i, start) && handle_dot(i, end); });
    save(session->grab_frame(), "line4_clicked");
    EXPECT_TRUE(handle_dot(picture, start)) << "a handle at the line's start";
    EXPECT_TRUE(handle_dot(picture, end)) << "a handle at the line's end";
    session->move(view, x + 40, start.y - 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session->move(view, w - 20, h - 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    picture = session->grab_view();
    save(session->grab_frame(), "line4_selected");
    EXPECT_TRUE(handle_dot(picture, start)) << "the handle at the line's start stays";
    EXPECT_TRUE(handle_dot(picture, end)) << "the handle at the line's end stays";
    // A click on empty space lets it go.
    session->click(view, w - 20, h - 20);
    picture = session->wait_picture(view, [&](Image const &i) { return region(i, is_handle).count == 0; });
    save(picture, "line5_let_go");
    EXPECT_EQ(region(picture, is_handle).count, 0) << "no handles once the line is let go";

    // A second line begun below the box and left with Escape while the
    // button is held: no line, no band.
    ClickTool(*session, origin, kLine);
    int const y2 = blue.bottom + 60;
    Point const from{blue.left - 40, y2}, to{x - 20, y2};
    session->move(view, from.x, from.y);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    session->button(Button1, true);
    MoveHeld(*session, from, to);
    picture = session->wait_picture(view, [&](Image const &i) {
        return columns_without(i, is_band, y2, from.x + 6, to.x - 6, 2) == 0;
    });
    save(picture, "line6_second_band");
    EXPECT_EQ(columns_without(picture, is_band, y2, from.x + 6, to.x - 6, 2), 0) << "the second band";
    EndTool(*session);
    picture = session->wait_picture(view, [&](Image const &i) { return region(i, is_band).count == 0; }, 10);
    save(picture, "line7_escaped");
    EXPECT_EQ(region(picture, is_band).count, 0) << "Escape takes the band away at once";
    session->button(Button1, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    picture = session->grab_view();
    save(session->grab_frame(), "line8_released");
    EXPECT_EQ(region(picture, is_band).count, 0) << "no band after the release";
    EXPECT_EQ(region(picture, is_red, 0, y2 - 6, w, y2 + 7).count, 0) << "no second line";
    EXPECT_NEAR(region(picture, is_red).count, region(with_line, is_red).count, 10) << "the first line stays";
    EXPECT_EQ(session->close(), 0);
}

/* The band pixels of image farther than `off` pixels from the segment
 * from a to b. */
int band_off_segment(Image const &image, Point a, Point b, double off)
{
    double const dx = b.x - a.x, dy = b.y - a.y, length2 = dx * dx + dy * dy;
    int count = 0;
    for (int y = kBelowButtons; y < int(image.height); ++y)
        for (int x = 0; x < int(image.width); ++x) {
            if (!is_band(x11viewer::pixel(image, x, y)))
                continue;
            double t = length2 > 0 ? ((x - a.x) * dx + (y - a.y) * dy) / length2 : 0.0;
            t = std::clamp(t, 0.0, 1.0);
            count += std::hypot(x - (a.x + t * dx), y - (a.y + t * dy)) > off ? 1 : 0;
        }
    return count;
}

/* A line dragged past the blue box's corners and along its top edge, where
 * the tool snaps the band's end to the model's points and shows its marker
 * there, then on to empty space: at every pause the band is the one segment
 * from its start to where it ends now, with no leg left from an earlier
 * step, and Escape takes it away. */
TEST_F(MarkupInWindowTest, ABandSnappingToTheModelLeavesNoTrail)
{
    Point origin;
    auto session = Start(&origin);
    Window const view = session->view();
    Image const first = session->grab_view();
    int const h = int(first.height);
    Region const blue = region(first, is_blue);
    ASSERT_GT(blue.count, 200);
    ASSERT_GT(blue.top - 60, kBelowButtons) << "room above the box";
    NewCommentMade(*session, origin, "snap0_new_comment");

    ClickTool(*session, origin, kLine);
    Point const start{blue.left - 60, blue.top - 60};
    session->move(view, start.x, start.y);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    session->button(Button1, true);
    // Near the corners and the edge between them (a few pixels off, so the
    // snap has work to do), then away below the box, clear of the model.
    Point const stops[] = {
        {blue.left + 3, blue.top + 2},
        {int(blue.cx()), blue.top + 3},
        {blue.right - 2, blue.top + 3},
        {blue.right - 3, int(blue.cy())},
        {int(blue.cx()), std::min(h - 20, blue.bottom + 60)},
    };
    Point from = start;
    int step = 1;
    for (Point const to : stops) {
        MoveHeld(*session, from, to, 6);
        from = to;
        // The band ends at the pointer or at the model point snapped to,
        // within a few pixels of it; near the model its marker is shown at
        // the point snapped to, with the band. A picture without the band
        // has no band off the segment either: the wait is for the band and
        // the marker drawn, however long a loaded machine takes to draw
        // them, and for the picture then to hold still.
        bool const near_model = step < 5;
        auto band_shown = [&](Image const &i) { return region(i, is_band).count > 20; };
        auto marker_shown = [&](Image const &i) {
            return region(i, is_marker, to.x - 10, to.y - 10, to.x + 11, to.y + 11).count > 4;
        };
        Image const picture = session->wait_still_picture(view, [&](Image const &i) {
            return band_off_segment(i, start, to, 8) == 0 && band_shown(i) && (!near_model || marker_shown(i));
        }, 60);
        save(picture, "snap" + std::to_string(step) + "_band");
        EXPECT_EQ(band_off_segment(picture, start, to, 8), 0)
            << "at stop " << step << " the band runs only from its start to the pointer";
        EXPECT_TRUE(band_shown(picture)) << "at stop " << step << " the band is shown";
        if (near_model)
            EXPECT_TRUE(marker_shown(picture)) << "at stop " << step << " the snap marker is shown";
        ++step;
    }
    EndTool(*session);
    Image picture = session->wait_picture(view, [&](Image const &i) { return region(i, is_band).count == 0; }, 10);
    save(picture, "snap9_escaped");
    EXPECT_EQ(region(picture, is_band).count, 0) << "Escape takes the band away";
    session->button(Button1, false);
    EXPECT_EQ(session->close(), 0);
}

/* The share of the columns (or rows) along one edge of box that show red
 * within 14 pixels of the edge: the scallops of a cloud's outline bulge
 * out that far at most. */
double edge_cover(Image const &image, Region const &box, char edge)
{
    int covered = 0, all = 0;
    bool const across = edge == 't' || edge == 'b';
    int const from = across ? box.left : box.top, to = across ? box.right : box.bottom;
    for (int at = from; at <= to; ++at, ++all) {
        bool found = false;
        for (int d = 0; d <= 14 && !found; ++d) {
            int const x = edge == 'l' ? box.left + d : edge == 'r' ? box.right - d : at;
            int const y = edge == 't' ? box.top + d : edge == 'b' ? box.bottom - d : at;
            found = is_red(x11viewer::pixel(image, x, y));
        }
        covered += found ? 1 : 0;
    }
    return all ? double(covered) / all : 0.0;
}

/* A plain cloud dragged open below the boxes: its scalloped outline along
 * the drag's box and nothing else, no text inside or beside it. Then a
 * cloud with text: a click, its text typed into the text dialog and OK;
 * the outline is drawn around the text, as large as the text needs. */
TEST_F(MarkupInWindowTest, APlainCloudAndACloudAroundItsText)
{
    Point origin;
    auto session = Start(&origin);
    Window const view = session->view();
    Image const first = session->grab_view();
    int const w = int(first.width), h = int(first.height);
    ASSERT_GT(w, 300);
    NewCommentMade(*session, origin, "cloud0_new_comment");

    // The plain cloud, dragged from lower left to upper right.
    ClickTool(*session, origin, kCloud);
    Rect const drag{w / 8, h - 120, w / 8 + 160, h - 40};
    session->move(view, drag.left, drag.bottom);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    session->button(Button1, true);
    MoveHeld(*session, Point{drag.left, drag.bottom}, Point{drag.right, drag.top});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    session->button(Button1, false);
    Image picture = session->wait_picture(view, [&](Image const &i) { return region(i, is_red).count > 200; });
    save(session->grab_frame(), "cloud1_plain");
    Region const plain = region(picture, is_red);
    ASSERT_GT(plain.count, 200) << "the cloud is drawn";
    // The outline lies along the dragged box, its scallops a little
    // outside it.
    EXPECT_NEAR(plain.left, drag.left, 24);
    EXPECT_NEAR(plain.right, drag.right, 24);
    EXPECT_NEAR(plain.top, drag.top, 24);
    EXPECT_NEAR(plain.bottom, drag.bottom, 24);
    EXPECT_LE(plain.left, drag.left);
    EXPECT_GE(plain.right, drag.right);
    for (char edge : {'l', 'r', 't', 'b'})
        EXPECT_GT(edge_cover(picture, plain, edge), 0.75) << "the outline closes along edge " << edge;
    EXPECT_EQ(region(picture, is_red, plain.left + 24, plain.top + 24, plain.right - 23, plain.bottom - 23).count, 0)
        << "nothing written inside a plain cloud";

    // The cloud with text, placed above the plain one.
    ClickTool(*session, origin, kCloudWithText);
    Point const at{w / 3, h - 170};
    session->move(view, at.x - 20, at.y);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    session->move(view, at.x, at.y);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    session->click(view, at.x, at.y);
    Window const dialog = xsession::wait_for_window(probe_, "Markup Text");
    ASSERT_NE(dialog, 0u) << "the text dialog";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    session->type("Ready");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session->key(XK_Tab);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session->key(XK_Return);
    EXPECT_TRUE(xsession::wait_until([&] { return xsession::find_shown(probe_, "Markup Text") == 0; }));
    auto cloud_of = [&](Image const &i) { return region(i, is_red, 0, kBelowButtons, w, plain.top - 4); };
    picture = session->wait_picture(view, [&](Image const &i) { return cloud_of(i).count > 200; });
    Settle(*session);
    picture = session->grab_view();
    save(session->grab_frame(), "cloud2_with_text");
    Region const cloud = cloud_of(picture);
    ASSERT_GT(cloud.count, 200) << "the cloud with its text is drawn";
    // Around its text: a closed outline, larger than a line of text, with
    // the letters inside it clear of the outline.
    EXPECT_GT(cloud.right - cloud.left, 40) << "the cloud is as wide as its text";
    EXPECT_GT(cloud.bottom - cloud.top, 20) << "the cloud is as high as its text";
    for (char edge : {'l', 'r', 't', 'b'})
        EXPECT_GT(edge_cover(picture, cloud, edge), 0.75) << "the outline closes along edge " << edge;
    Region const letters = region(picture, is_red, cloud.left + 12, cloud.top + 12, cloud.right - 11, cloud.bottom - 11);
    EXPECT_GT(letters.count, 30) << "the text lies inside the cloud";
    EXPECT_EQ(region(picture, is_red, 0, kBelowButtons, cloud.left, plain.top - 4).count +
                  region(picture, is_red, cloud.right + 1, kBelowButtons, w, plain.top - 4).count,
              0)
        << "nothing beside the cloud";
    EXPECT_LT(std::abs(letters.cx() - cloud.cx()), (cloud.right - cloud.left) / 4.0) << "the text in the middle";
    EXPECT_EQ(session->close(), 0);
}

/* Two comments, each with a line drawn in its own view, saved beside the
 * document; the program started again on it shows neither line until a
 * comment is opened from the review tree, which brings back the comment's
 * view with its own line and no other. */
TEST_F(MarkupInWindowTest, SavedMarkupShowsOnlyWithItsOpenComment)
{
    std::remove("two_boxes.markup");
    Point origin;
    auto session = Start(&origin);
    Window view = session->view();
    Image const start_view = session->grab_view();
    int const w = int(start_view.width), h = int(start_view.height);
    ASSERT_GT(w, 300);

    // Comment 1: a line along a low row, in the view the document opens
    // with.
    NewCommentMade(*session, origin, "saved0_comment1");
    Settle(*session);
    Region const framed = region(session->grab_view(), is_blue);
    ClickTool(*session, origin, kLine);
    int const y1 = h - 60;
    session->drag(view, {{w / 5, y1}, {w * 4 / 5, y1}});
    Image picture = session->wait_picture(view, [&](Image const &i) { return region(i, is_red).count > 100; });
    save(session->grab_frame(), "saved1_line1");
    Region const line1 = region(picture, is_red);
    ASSERT_GT(line1.count, 100);
    EndTool(*session);
    Settle(*session);

    // The camera turned by a drag over the empty bottom of the view, then
    // comment 2 with a line along a higher row.
    Image const unturned = session->grab_view();
    session->drag(view, {{40, h - 20}, {40 + w / 5, h - 20}});
    session->move(view, 5, h - 5);
    picture = session->wait_picture(view, [&](Image const &i) {
        return x11viewer::differing(i, unturned, 0, kBelowButtons, w, h) > 1000;
    });
    save(session->grab_frame(), "saved2_turned");
    ASSERT_GT(x11viewer::differing(picture, unturned, 0, kBelowButtons, w, h), 1000) << "the camera turned";
    Settle(*session);
    NewCommentMade(*session, origin, "saved3_comment2");
    ClickTool(*session, origin, kLine);
    int const y2 = h - 110;
    session->drag(view, {{w / 4, y2}, {w * 3 / 4, y2}});
    picture = session->wait_picture(view, [&](Image const &i) { return region(i, is_red, 0, y2 - 6, w, y2 + 7).count > 100; });
    save(session->grab_frame(), "saved4_line2");
    Region const line2 = region(picture, is_red, 0, y2 - 6, w, y2 + 7);
    ASSERT_GT(line2.count, 100);
    EndTool(*session);
    Settle(*session);

    // Saved beside the document, the window closed.
    ASSERT_NO_FATAL_FAILURE(SaveAs(*session, origin, "two_boxes"));
    EXPECT_EQ(session->close(), 0);
    session.reset();

    // Started again: the boxes as the document opens, no markup.
    session = Start(&origin);
    view = session->view();
    Image const frame = session->wait_picture(session->frame(), [&](Image const &i) {
        return find_control_text(i, control_text_picture(u"Comment 1"), Rect{0, origin.y + 31, 300, int(i.height)}).x >= 0;
    });
    Settle(*session);
    picture = session->grab_view();
    save(session->grab_frame(), "saved5_started_again");
    EXPECT_EQ(region(picture, is_red).count, 0) << "no comment's markup shows before one is opened";
    // A new comment fits the view to what shows: the hidden comments'
    // lines below the boxes count for nothing, and the boxes are framed
    // as the first new comment framed them.
    NewCommentMade(*session, origin, "saved5_new_comment");
    Settle(*session);
    picture = session->grab_view();
    save(session->grab_frame(), "saved5_new_comment_view");
    Region const refit = region(picture, is_blue);
    EXPECT_NEAR(refit.left, framed.left, 2) << "the fit counts only what shows";
    EXPECT_NEAR(refit.top, framed.top, 2);
    EXPECT_NEAR(refit.right, framed.right, 2);
    EXPECT_NEAR(refit.bottom, framed.bottom, 2);

    // Comment 1 from the review tree: its view and its line.
    Rect const panel{0, origin.y + 31, std::max(300, int(frame.width) - w), int(frame.height)};
    Point const title1 = find_control_text(session->grab_frame(), control_text_picture(u"Comment 1"), panel);
    ASSERT_GE(title1.x, 0) << "Comment 1 in the review tree";
    session->click(session->frame(), title1.x + 10, title1.y + 4);
    auto shows_line1 = [&](Image const &i) {
        Region const now = region(i, is_red, 0, y1 - 8, w, y1 + 9);
        return now.count > 100 && std::abs(now.left - line1.left) <= 6 && std::abs(now.right - line1.right) <= 6;
    };
    picture = session->wait_picture(view, shows_line1);
    Settle(*session);
    picture = session->grab_view();
    save(session->grab_frame(), "saved6_comment1_open");
    EXPECT_TRUE(shows_line1(picture)) << "comment 1's line where it was drawn";
    EXPECT_EQ(region(picture, is_red, 0, kBelowButtons, w, y1 - 8).count, 0) << "no other markup";
    EXPECT_LT(x11viewer::differing(picture, unturned, 0, kBelowButtons, w, y1 - 8), 200)
        << "comment 1's view: the camera the line was drawn in";

    // Comment 2: its own line in its own view, comment 1's gone.
    Point const title2 = find_control_text(session->grab_frame(), control_text_picture(u"Comment 2"), panel);
    ASSERT_GE(title2.x, 0) << "Comment 2 in the review tree";
    session->click(session->frame(), title2.x + 10, title2.y + 4);
    auto shows_line2 = [&](Image const &i) {
        Region const now = region(i, is_red, 0, y2 - 8, w, y2 + 9);
        return now.count > 100 && std::abs(now.left - line2.left) <= 6 && std::abs(now.right - line2.right) <= 6;
    };
    picture = session->wait_picture(view, shows_line2);
    Settle(*session);
    picture = session->grab_view();
    save(session->grab_frame(), "saved7_comment2_open");
    EXPECT_TRUE(shows_line2(picture)) << "comment 2's line where it was drawn";
    EXPECT_EQ(region(picture, is_red, 0, y1 - 8, w, h).count, 0) << "comment 1's line is hidden";
    EXPECT_EQ(session->close(), 0);
}

/* What a person can leave a rectangle in before a save. */
enum class Left { Selected, Dragged, Resized, PointedAt };

struct LeftCase {
    Left state;
    char const *name;
};

/* The rectangle drawn, saved once as it was drawn, then left selected
 * (a click on it), dragged whole by its edge, resized by a corner handle,
 * or with the pointer resting on it, and saved again over the first file
 * (Control+Shift+S, the pointer staying where it was): the second save
 * replaces the file, the markup shows as before the save, and the program
 * started again on the document reads the file and shows, with the
 * comment opened, the rectangle where it was left, drawn as markup with
 * nothing of the selection or the pointer on it. */
class MarkupSavedAsLeftTest : public MarkupInWindowTest, public ::testing::WithParamInterface<LeftCase> {
protected:
    static void SetUpTestSuite() { SetUpSuite("markup_saved_as_left"); }

    /* Comment 1 chosen in the review tree (waited for): the comment opens
     * in its own view. */
    static void OpenComment1(x11viewer::Session &session, Point origin, int view_width)
    {
        Image const frame = session.wait_picture(session.frame(), [&](Image const &i) {
            return find_control_text(i, control_text_picture(u"Comment 1"), Rect{0, origin.y + 31, 300, int(i.height)})
                       .x >= 0;
        });
        Rect const panel{0, origin.y + 31, std::max(300, int(frame.width) - view_width), int(frame.height)};
        Point const title = find_control_text(frame, control_text_picture(u"Comment 1"), panel);
        ASSERT_GE(title.x, 0) << "Comment 1 in the review tree";
        session.click(session.frame(), title.x + 10, title.y + 4);
    }

    /* Save Markup As by its keys: the Reviews dialog taken as it comes,
     * the name typed into the save dialog, and Return again to replace a
     * file of that name when the dialog asks. */
    static void SaveByKeys(x11viewer::Session &session, bool replace)
    {
        session.key(XK_S, {XK_Control_L, XK_Shift_L});
        ASSERT_NE(xsession::wait_for_window(probe_, "Save Markup As"), 0u) << "the Reviews dialog";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        session.key(XK_Return);
        ASSERT_TRUE(xsession::wait_gone(probe_, "Save Markup As"));
        ASSERT_NE(xsession::wait_for_window(probe_, "Save As"), 0u) << "the save dialog";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        session.type("two_boxes");
        session.key(XK_Return);
        if (replace) {
            // The question whether to replace the file is a second window
            // of the same name above the dialog, the smaller one: Yes.
            Window question = 0;
            ASSERT_TRUE(xsession::wait_until([&] {
                std::vector<Window> named;
                for (Window top : xsession::mapped_children(probe_, DefaultRootWindow(probe_))) {
                    char *name = nullptr;
                    if (XFetchName(probe_, top, &name) && name) {
                        if (std::string(name) == "Save As")
                            named.push_back(top);
                        XFree(name);
                    }
                }
                if (named.size() < 2)
                    return false;
                question = named[0];
                for (Window w : named)
                    if (xsession::screen_rect(probe_, w).width() < xsession::screen_rect(probe_, question).width())
                        question = w;
                return true;
            })) << "the question whether to replace the file";
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ASSERT_TRUE(session.press_box_button(question, 0)) << "Yes, replace it";
        }
        EXPECT_TRUE(xsession::wait_gone(probe_, "Save As"));
    }
};

/* The identity of the file at path (its inode), 0 when there is none: a
 * save replaces a file by a new one. */
ino_t file_identity(char const *path)
{
    struct stat st{};
    return stat(path, &st) == 0 ? st.st_ino : 0;
}

bool near_box(Region const &seen, Rect const &expected, int within)
{
    return seen.count > 0 && std::abs(seen.left - expected.left) <= within &&
           std::abs(seen.top - expected.top) <= within && std::abs(seen.right - expected.right) <= within &&
           std::abs(seen.bottom - expected.bottom) <= within;
}

TEST_P(MarkupSavedAsLeftTest, TheRectangleSavedIsTheOneDrawn)
{
    LeftCase const c = GetParam();
    char const *const markup = "two_boxes.markup";
    std::remove(markup);
    Point origin;
    auto session = Start(&origin);
    Window view = session->view();
    Image const first = session->grab_view();
    int const w = int(first.width), h = int(first.height);
    ASSERT_GT(w, 300);
    std::string const step = std::string("left_") + c.name + "_";
    NewCommentMade(*session, origin, (step + "0_comment").c_str());

    // The rectangle, dragged open below the boxes; the tool ends with it.
    ClickTool(*session, origin, kRectangle);
    Rect const drag{w / 8, h - 130, w / 8 + 150, h - 60};
    session->drag(view, {{drag.left, drag.top}, {drag.right, drag.bottom}});
    Image picture = session->wait_still_picture(view, [&](Image const &i) {
        return near_box(region(i, is_red), drag, 8);
    });
    save(session->grab_frame(), step + "1_drawn");
    Region const in_comment = region(picture, is_red);
    ASSERT_TRUE(near_box(in_comment, drag, 8)) << "the rectangle is drawn where it was dragged";
    EndTool(*session);
    Settle(*session);

    // Saved as drawn. The save fits the view to the markup: the view looks
    // the same way, closer, and the rectangle shows larger; the comment
    // opened later shows it in the view it was drawn in, scaled back.
    SaveByKeys(*session, false);
    ASSERT_TRUE(xsession::wait_until([&] { return file_identity(markup) != 0; })) << markup << " is written";
    ino_t const first_file = file_identity(markup);
    Settle(*session);
    Region const drawn = region(session->grab_view(), is_red);
    ASSERT_GT(drawn.right - drawn.left, 100) << "the rectangle in the fitted view";
    double const scale = double(in_comment.right - in_comment.left) / (drawn.right - drawn.left);
    auto in_comment_view = [&](Rect const &r) {
        auto x = [&](int v) { return in_comment.left + int(std::lround((v - drawn.left) * scale)); };
        auto y = [&](int v) { return in_comment.top + int(std::lround((v - drawn.top) * scale)); };
        return Rect{x(r.left), y(r.top), x(r.right), y(r.bottom)};
    };

    // Left as the case says; `expected` is where the rectangle is then.
    Rect expected{drawn.left, drawn.top, drawn.right, drawn.bottom};
    Point const edge{int(drawn.cx()), drawn.top};
    Point const corner{drawn.right, drawn.bottom};
    switch (c.state) {
    case Left::Selected:
        Rest(*session, view, edge);
        break;
    case Left::Dragged: {
        int const dx = 70, dy = -20;
        session->move(view, edge.x, edge.y);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        session->drag(view, {{edge.x, edge.y}, {edge.x + dx, edge.y + dy}});
        expected = Rect{drawn.left + dx, drawn.top + dy, drawn.right + dx, drawn.bottom + dy};
        break;
    }
    case Left::Resized: {
        Rest(*session, view, edge);
        picture = session->wait_picture(view, [&](Image const &i) { return handle_dot(i, corner); });
        ASSERT_TRUE(handle_dot(picture, corner)) << "a handle at the corner to drag";
        int const dx = 60, dy = -25;
        session->move(view, corner.x, corner.y);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        session->drag(view, {{corner.x, corner.y}, {corner.x + dx, corner.y + dy}});
        expected = Rect{drawn.left, drawn.top, drawn.right + dx, drawn.bottom + dy};
        break;
    }
    case Left::PointedAt:
        session->move(view, edge.x - 10, edge.y);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        session->move(view, edge.x, edge.y);
        break;
    }
    // Selected, dragged or resized: the rectangle where it was left with a
    // handle at each corner, drawn as selected. Pointed at: its edges in
    // the highlight's yellow, without handles.
    auto dots_at = [&](Image const &i, Rect const &box) {
        int dots = 0;
        for (Point const p : {Point{box.left, box.top}, Point{box.right, box.top}, Point{box.right, box.bottom},
                              Point{box.left, box.bottom}})
            dots += handle_dot(i, p) ? 1 : 0;
        return dots;
    };
    auto yellow_on = [&](Image const &i, Rect const &box) {
        return region(i, is_handle, box.left - 3, box.top - 3, box.right + 4, box.bottom + 4).count;
    };
    auto as_left = [&](Image const &i) {
        if (c.state == Left::PointedAt)
            return dots_at(i, expected) == 0 && yellow_on(i, expected) > 150;
        return dots_at(i, expected) == 4;
    };
    picture = session->wait_still_picture(view, as_left, 15);
    save(session->grab_frame(), step + "2_left");
    EXPECT_TRUE(as_left(picture)) << "the rectangle as it was left: " << dots_at(picture, expected)
                                  << " handles, " << yellow_on(picture, expected) << " yellow pixels";
    EXPECT_TRUE(near_box(region(picture, is_drawn_markup, expected.left - 30, expected.top - 30, expected.right + 31,
                                expected.bottom + 31),
                         expected, 6))
        << "the rectangle where it was left";
    EXPECT_EQ(region(picture, is_red, expected.left - 3, expected.top - 3, expected.right + 4, expected.bottom + 4)
                  .count,
              0)
        << "the rectangle drawn whole as selected or pointed at";

    // Saved again over the first file, the pointer where it is. The save
    // fits the view to the markup again: a rectangle left selected keeps
    // its handles where it now shows.
    SaveByKeys(*session, true);
    EXPECT_TRUE(xsession::wait_until([&] { return file_identity(markup) != first_file; }, 20))
        << "the second save replaced the file";
    Settle(*session);
    Image const after = session->grab_view();
    save(session->grab_frame(), step + "3_saved");
    if (c.state != Left::PointedAt) {
        Region const now = region(after, is_drawn_markup, 0, kBelowButtons, w, h);
        Rect const shown{now.left + 2, now.top + 2, now.right - 2, now.bottom - 2};
        EXPECT_EQ(dots_at(after, shown), 4) << "still selected after the save";
    }
    EXPECT_EQ(session->close(), 0);
    session.reset();

    // Started again: the comment read with the document; opened, it shows
    // the rectangle where it was left, plain red.
    session = Start(&origin);
    view = session->view();
    OpenComment1(*session, origin, w);
    Rect const wanted = in_comment_view(expected);
    picture = session->wait_still_picture(view, [&](Image const &i) { return near_box(region(i, is_red), wanted, 4); });
    save(session->grab_frame(), step + "4_reopened");
    Region const reopened = region(picture, is_red);
    EXPECT_TRUE(near_box(reopened, wanted, 4))
        << "reopened at " << reopened.left << "," << reopened.top << " - " << reopened.right << "," << reopened.bottom
        << ", left at " << wanted.left << "," << wanted.top << " - " << wanted.right << "," << wanted.bottom;
    EXPECT_EQ(yellow_on(picture, wanted), 0) << "nothing of the selection or the pointer was saved";
    EXPECT_EQ(session->close(), 0);
}

INSTANTIATE_TEST_SUITE_P(EachWayOfLeavingIt, MarkupSavedAsLeftTest,
                         ::testing::Values(LeftCase{Left::Selected, "selected"},
                                           LeftCase{Left::PointedAt, "pointed_at"},
                                           LeftCase{Left::Dragged, "dragged"}, LeftCase{Left::Resized, "resized"}),
                         [](::testing::TestParamInfo<LeftCase> const &info) { return std::string(info.param.name); });

} // namespace
