// A whole review as a reviewer makes it in the window: the built
// nevraviewer with the markup add-in on a document of two boxes under a
// private Xvfb, driven only by the pointer and the keys through XTest and
// read back from the server. A comment is given a line, a rectangle, a
// circle, an arc, a curve, a plain cloud, a text and a cloud with text; its
// line weight, colour, font, text height and Bold are set in one Comment
// Properties dialog and every item takes them; the rectangle is selected,
// resized and moved; the markup is saved, the program closed and started
// again, and the comment opened from the review tree shows each item where
// and as it was left. Each step's picture is written into the test's folder
// (whole_review_window_<pid>/).
//
// Left out here, as other suites own them: stamps, the leader tools, the
// picture tool (its file chooser) and Measure. A dimension is left out as
// well: its picks take the faces of the boxes, coplanar in this view, until
// an edge pick is chosen in the measure pane.
//
// The X headers (through markup_window_fixture.h) before anything that
// undoes their Status macro.
#include "tests/viewer/program/markup_window_fixture.h"
#include "tests/platform/x_person.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/viewer/program/control_text.h"
#include "tools/make_sample_tsf/sample_document.h"

namespace {

using namespace markup_window;
using x11viewer::Region;

constexpr char kDocument[] = "two_boxes.tsf";

/* The colour the comment is given: red 255, green 0, blue 255. */
bool is_magenta(Rgb p) { return p.r > 150 && p.g < 90 && p.b > 150; }

/* One item of the review: its name, where it lies in the view (a box a
 * little larger than what was drawn). */
struct Item {
    char const *name;
    Rect area;
};

class WholeReviewTest : public markup_window::MarkupWindowTest {
protected:
    static void SetUpTestSuite() { SetUpSuite("whole_review_window"); }

    void WriteDocument() override
    {
        ASSERT_TRUE(sample_document::write_two_boxes(kDocument));
        std::remove("two_boxes.markup");
    }

    /* Where the comment's title shows in the review tree, (-1, -1) while
     * it does not. */
    static Point CommentTitle(Image const &frame, int panel_right, int below_band)
    {
        return find_control_text(frame, control_text_picture(u"root - Comment 1"),
                                 Rect{0, below_band, panel_right, int(frame.height)});
    }
};

TEST_F(WholeReviewTest, EveryItemSavedAndOpenedAgainIsAsItWasLeft)
{
    Point origin;
    auto session = Start(kDocument, &origin);
    Window view = session->view();
    Image const first = session->grab_view();
    int const w = int(first.width), h = int(first.height);
    ASSERT_GT(w, 600);
    ASSERT_GT(h, 600);
    int const panel_right = session->on_screen(view, 0, 0).first - session->on_screen(session->frame(), 0, 0).first;
    int const below_band = session->on_screen(view, 0, 0).second - session->on_screen(session->frame(), 0, 0).second;

    ClickTool(*session, origin, kNewComment);
    Image frame = session->wait_picture(session->frame(), [&](Image const &i) {
        return toolbar_->Shows(i, origin, kSaveAs) && CommentTitle(i, panel_right, below_band).x >= 0;
    });
    ASSERT_GE(CommentTitle(frame, panel_right, below_band).x, 0) << "the comment in the review tree";

    // Each item drawn with its tool in the space around the boxes, waited
    // for in red.
    auto red_in = [&](Image const &i, Rect const &r) { return region(i, is_red, r).count; };
    std::vector<Item> items;
    auto drawn = [&](char const *name, Rect const &area, int least) {
        Image const picture = session->wait_still_picture(view, [&](Image const &i) { return red_in(i, area) > least; }, 20);
        save(session->grab_frame(), std::string("review_") + name);
        EXPECT_GT(red_in(picture, area), least) << name << " is drawn";
        items.push_back(Item{name, area});
        session->key(XK_Escape);
        Settle(*session);
    };
    ClickTool(*session, origin, kLine);
    Drag(*session, {{w / 8, 100}, {w * 3 / 8, 100}});
    drawn("line", Rect{w / 8 - 10, 85, w * 3 / 8 + 10, 116}, 100);

    ClickTool(*session, origin, kRectangle);
    Rect const rectangle{w / 2 - 40, 80, w / 2 + 60, 140};
    Drag(*session, {{rectangle.left, rectangle.top}, {rectangle.right, rectangle.bottom}});
    drawn("rectangle", Rect{rectangle.left - 10, rectangle.top - 10, rectangle.right + 10, rectangle.bottom + 10}, 200);

    ClickTool(*session, origin, kCircle);
    Point const centre{w - 80, 115};
    Drag(*session, {{centre.x, centre.y}, {centre.x + 35, centre.y}});
    drawn("circle", Rect{centre.x - 50, centre.y - 50, centre.x + 50, centre.y + 50}, 100);

    // The arc by three clicks: its centre, the end of its radius, and its
    // end a quarter turn up, the pointer going round between.
    ClickTool(*session, origin, kArc);
    Point const arc_centre{w * 3 / 4 - 10, 165};
    int const arc_radius = 45;
    session->click(view, arc_centre.x, arc_centre.y);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    session->move(view, arc_centre.x + arc_radius / 2, arc_centre.y);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    session->click(view, arc_centre.x + arc_radius, arc_centre.y);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int step = 1; step <= 12; ++step) {
        double const a = step * 3.14159265 / 24;
        session->move(view, arc_centre.x + int(std::lround(arc_radius * std::cos(a))),
                      arc_centre.y - int(std::lround(arc_radius * std::sin(a))));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    session->click(view, arc_centre.x, arc_centre.y - arc_radius);
    session->move(view, 5, h - 5);
    drawn("arc", Rect{arc_centre.x - 8, arc_centre.y - arc_radius - 8, arc_centre.x + arc_radius + 8, arc_centre.y + 4},
          40);

    ClickTool(*session, origin, kCurve);
    int const curve_y = h - 150;
    // A stroke per drag, each from the end of the one before, and a click
    // away from the last end to finish.
    std::vector<std::pair<int, int>> const strokes{
        {w / 10, curve_y}, {w / 10 + 40, curve_y + 40}, {w / 10 + 80, curve_y}, {w / 10 + 120, curve_y + 40}};
    for (size_t k = 1; k < strokes.size(); ++k)
        Drag(*session, {strokes[k - 1], strokes[k]});
    session->click(view, w / 10 + 60, curve_y - 40);
    drawn("curve", Rect{w / 10 - 15, curve_y - 15, w / 10 + 135, curve_y + 55}, 80);

    ClickTool(*session, origin, kCloud);
    Rect const cloud{w / 2 - 60, h - 150, w / 2 + 80, h - 95};
    Drag(*session, {{cloud.left, cloud.bottom}, {cloud.right, cloud.top}});
    drawn("cloud", Rect{cloud.left - 25, cloud.top - 25, cloud.right + 25, cloud.bottom + 25}, 200);

    ClickTool(*session, origin, kText);
    Point const text_at{w / 10, h - 60};
    session->click(view, text_at.x, text_at.y);
    TypeMarkupText(*session, "Ready");
    drawn("text", Rect{text_at.x - 10, text_at.y - 40, text_at.x + 200, text_at.y + 50}, 30);

    ClickTool(*session, origin, kCloudWithText);
    Point const cloud_text_at{w - 90, h - 110};
    session->move(view, cloud_text_at.x - 20, cloud_text_at.y);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    session->click(view, cloud_text_at.x, cloud_text_at.y);
    TypeMarkupText(*session, "OK");
    drawn("cloud_with_text", Rect{cloud_text_at.x - 120, cloud_text_at.y - 60, w, h}, 150);

    // Every property in one dialog: line weight 3, the colour magenta, the
    // font, a text height of 2 mm and Bold. Every item turns magenta.
    Image const thin = session->grab_view();
    Rest(*session, session->frame(), [&] {
        Point const title = CommentTitle(session->grab_frame(), panel_right, below_band);
        return Point{title.x + 30, title.y + 5};
    }());
    Image const chosen = Settle(*session);
    Point const button = find_control_text(chosen, control_text_picture(u"Properties"),
                                           Rect{0, below_band, panel_right, int(chosen.height)});
    ASSERT_GE(button.x, 0) << "the pane's Properties button";
    Rest(*session, session->frame(), Point{button.x + 20, button.y + 5});
    Window const dialog = xsession::wait_for_window(probe_, "Comment Properties");
    ASSERT_NE(dialog, 0u) << "the Comment Properties dialog";
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // Tab order: weight, red, green, blue, font, height, Bold, Italic.
    struct Typed {
        int tabs;
        char const *text;
    };
    int at = 0;
    for (Typed const &field : {Typed{0, "3"}, Typed{2, "0"}, Typed{3, "255"}, Typed{4, "DejaVu Serif"},
                               Typed{5, "2"}, Typed{6, ""}}) {
        for (; at < field.tabs; ++at) {
            session->key(XK_Tab);
            std::this_thread::sleep_for(std::chrono::milliseconds(120));
        }
        if (*field.text)
            session->type(field.text);
        else
            session->key(XK_space);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    save(x11viewer::grab(probe_, dialog), "review_properties_dialog");
    session->key(XK_Return);
    ASSERT_TRUE(xsession::wait_gone(probe_, "Comment Properties")) << "OK takes the fields";
    auto all_magenta = [&](Image const &i) {
        if (region(i, is_red, Rect{0, kBelowButtons, w, h}).count > 0)
            return false;
        for (Item const &item : items)
            if (region(i, is_magenta, item.area).count < 20)
                return false;
        return true;
    };
    Image picture = session->wait_still_picture(view, all_magenta, 20);
    save(session->grab_frame(), "review_properties");
    EXPECT_TRUE(all_magenta(picture)) << "every item in the comment's new colour";
    for (Item const &item : items)
        if (std::string(item.name) == "line")
            EXPECT_GT(region(picture, is_magenta, item.area).count, region(thin, is_red, item.area).count)
                << "the line heavier at weight 3";
    Region const text = region(picture, is_magenta, items[6].area);
    EXPECT_GT(text.height(), 15) << "the text at 2 mm";

    // The rectangle selected by a click on its top edge, moved by a drag
    // of that edge, then resized by its lower right handle, which ends
    // near the green box's top edge and snaps to it: the rectangle stays a
    // rectangle in its plane (a corner that took the model point's depth
    // skewed it under the perspective camera).
    Point const edge{(rectangle.left + rectangle.right) / 2, rectangle.top};
    Rest(*session, view, edge);
    auto handle_at = [&](Image const &i, Point p) {
        return region(i, is_handle, Rect{p.x - 5, p.y - 5, p.x + 6, p.y + 6}).count > 10;
    };
    picture = session->wait_still_picture(view, [&](Image const &i) { return handle_at(i, {rectangle.right, rectangle.bottom}); }, 15);
    save(session->grab_frame(), "review_selected");
    ASSERT_TRUE(handle_at(picture, {rectangle.right, rectangle.bottom})) << "the rectangle shows its handles";
    int const dx = 30, dy = 20;
    Drag(*session, {{edge.x, edge.y}, {edge.x + dx, edge.y + dy}});
    Rect const moved{rectangle.left + dx, rectangle.top + dy, rectangle.right + dx, rectangle.bottom + dy};
    picture = session->wait_still_picture(view, [&](Image const &i) { return handle_at(i, {moved.right, moved.bottom}); }, 15);
    save(session->grab_frame(), "review_moved");
    ASSERT_TRUE(handle_at(picture, {moved.right, moved.bottom})) << "the rectangle moved, still selected";
    Drag(*session, {{moved.right, moved.bottom}, {moved.right + 40, moved.bottom + 25}});
    Rect const resized{moved.left, moved.top, moved.right + 40, moved.bottom + 25};
    picture = session->wait_still_picture(view, [&](Image const &i) { return handle_at(i, {resized.right, resized.bottom}); }, 15);
    save(session->grab_frame(), "review_resized");
    // Then nothing selected: a click on the empty view above the boxes.
    auto left_plain = [&](Image const &i) {
        Region const r = region(i, is_magenta, Rect{resized.left - 10, resized.top - 10, resized.right + 11,
                                                        resized.bottom + 11});
        return region(i, is_handle, Rect{0, kBelowButtons, w, h}).count == 0 && std::abs(r.left - resized.left) <= 4 &&
               std::abs(r.right - resized.right) <= 4 && std::abs(r.top - resized.top) <= 4 &&
               std::abs(r.bottom - resized.bottom) <= 4;
    };
    Rest(*session, view, Point{w / 3, 170});
    Image const left = session->wait_still_picture(view, left_plain, 15);
    save(session->grab_frame(), "review_left");
    ASSERT_TRUE(left_plain(left)) << "the rectangle moved and resized, nothing selected";
    items[1].area = Rect{resized.left - 10, resized.top - 10, resized.right + 11, resized.bottom + 11};

    // Saved beside the document, the program closed and started again.
    ClickTool(*session, origin, kSaveAs);
    ASSERT_NO_FATAL_FAILURE(AnswerSaveMarkupAs(*session, "two_boxes"));
    struct stat st{};
    ASSERT_TRUE(xsession::wait_until([&] { return stat("two_boxes.markup", &st) == 0 && st.st_size > 0; }))
        << "two_boxes.markup is written";
    EXPECT_EQ(session->close(), 0);
    session.reset();

    session = Start(kDocument, &origin);
    view = session->view();
    frame = session->wait_picture(session->frame(), [&](Image const &i) {
        return CommentTitle(i, panel_right, below_band).x >= 0;
    });
    Point const title = CommentTitle(frame, panel_right, below_band);
    ASSERT_GE(title.x, 0) << "the comment read back into the review tree under its title";
    Rest(*session, session->frame(), Point{title.x + 30, title.y + 5});
    // Each item where it was left, in the comment's look, as much of it.
    auto as_left = [&](Image const &i) {
        for (Item const &item : items) {
            Region const was = region(left, is_magenta, item.area), now = region(i, is_magenta, item.area);
            if (now.count < was.count * 8 / 10 || now.count > was.count * 12 / 10 ||
                std::abs(now.left - was.left) > 3 || std::abs(now.right - was.right) > 3 ||
                std::abs(now.top - was.top) > 3 || std::abs(now.bottom - was.bottom) > 3)
                return false;
        }
        return region(i, is_red, Rect{0, kBelowButtons, w, h}).count == 0;
    };
    picture = session->wait_still_picture(view, as_left, 20);
    save(session->grab_frame(), "review_reopened");
    for (Item const &item : items) {
        Region const was = region(left, is_magenta, item.area), now = region(picture, is_magenta, item.area);
        EXPECT_NEAR(now.count, was.count, was.count / 5 + 1) << item.name << ": as much drawn";
        EXPECT_NEAR(now.left, was.left, 3) << item.name;
        EXPECT_NEAR(now.right, was.right, 3) << item.name;
        EXPECT_NEAR(now.top, was.top, 3) << item.name;
        EXPECT_NEAR(now.bottom, was.bottom, 3) << item.name;
    }
    EXPECT_EQ(region(picture, is_red, Rect{0, kBelowButtons, w, h}).count, 0) << "nothing in the first look";
    EXPECT_EQ(region(picture, is_handle, Rect{0, kBelowButtons, w, h}).count, 0) << "nothing selected";
    EXPECT_EQ(session->close(), 0);
}

} // namespace
