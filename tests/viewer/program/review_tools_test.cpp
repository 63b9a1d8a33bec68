// The markup add-in's tools and what a reviewer keeps, tried in the window
// as a person does: the built nevraviewer with the add-in beside it, on a
// document of two touching boxes (an assembly of two components) under a
// private Xvfb, driven only by the pointer and the keys through the
// server's XTest extension and read back from the server after every step.
// The explode from the button over the view and from the toolbar, an
// animation file's animation played, stopped and reset from the
// Animations tab, the same markup loaded twice, the question before a
// window with changed markup closes, and the descriptions typed into the
// review tree. Each step's picture is written into the test's folder
// (review_tools_<pid>/).
//
// The X headers (through markup_window_fixture.h) before anything that
// undoes their Status macro.
#include "tests/viewer/program/markup_window_fixture.h"
#include "tests/platform/x_person.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "tests/viewer/program/control_text.h"
#include "tools/make_sample_tsf/sample_document.h"

namespace {

using namespace markup_window;
using x11viewer::Region;

/* The gap between the blue box and the green one along the view's rows:
 * the green box's left edge less the blue box's right edge (0 or less
 * while they touch). */
int gap(Image const &view)
{
    return region(view, is_green).left - region(view, is_blue).right;
}

/* The green box's left edge (its right one may leave the view). */
double left_of(Image const &view) { return region(view, is_green).left; }

/* Every place in the box of image where the text of `text`
 * (control_text_picture) shows: every inked pixel of it inked there and
 * nearly every other pixel of its ink's box not. The top left corners of
 * the ink's box, in reading order. */
std::vector<Point> find_text(Image const &image, Image const &text, Rect box, bool (*ink_of)(Rgb) = inked)
{
    std::vector<Point> found;
    if (!text.width)
        return found;
    Region const ink = region(text, [](Rgb p) { return p.r == 0; }, 0, 0);
    if (ink.count == 0)
        return found;
    int const w = ink.right - ink.left + 1, h = ink.bottom - ink.top + 1;
    for (int y = std::max(0, box.top); y + h <= std::min<int>(box.bottom, image.height); ++y)
        for (int x = std::max(0, box.left); x + w <= std::min<int>(box.right, image.width); ++x) {
            int wrong = 0;
            for (int ty = 0; ty < h && wrong <= w * h / 40; ++ty)
                for (int tx = 0; tx < w && wrong <= w * h / 40; ++tx) {
                    bool const want = x11viewer::pixel(text, ink.left + tx, ink.top + ty).r == 0;
                    if (want != ink_of(x11viewer::pixel(image, x + tx, y + ty)))
                        ++wrong;
                }
            if (wrong <= w * h / 40)
                found.push_back(Point{x, y});
        }
    return found;
}

Image text_picture(char const *text)
{
    std::string const narrow(text);
    return control_text_picture(std::u16string(narrow.begin(), narrow.end()));
}

/* The pixels of a label drawn as enabled text (black ink); a greyed label
 * has none. */
int dark_ink(Image const &frame, Rect label)
{
    return region(frame, [](Rgb p) { return p.r + p.g + p.b < 150; }, label.left, label.top, label.right,
                  label.bottom)
        .count;
}

constexpr markup_toolbar::Point kNoPoint{-1, -1};

/* Declared here for the fixture's stamp placing; defined with the stamp
 * tests. */
bool is_magenta(Rgb p);
Rect stamp_left(Point at);
int count_in(Image const &image, Rect r, bool (*is)(Rgb));

class ReviewToolsTest : public markup_window::MarkupWindowTest {
protected:
    static void SetUpTestSuite() { SetUpSuite("review_tools"); }

    /* The program on document (MarkupWindowTest::Start), the two boxes
     * written into it first where it does not exist yet: a test that
     * starts the program again on its document finds it as it left it. */
    std::unique_ptr<x11viewer::Session> Start(std::string const &document, Point *origin)
    {
        struct stat st{};
        if (stat(document.c_str(), &st) != 0) {
            EXPECT_TRUE(sample_document::write_two_boxes(document.c_str()));
        }
        return MarkupWindowTest::Start(document, origin);
    }

    /* The side panel's box in a frame picture: left of the view, below the
     * markup toolbar. */
    static Rect Panel(x11viewer::Session &session, Image const &frame, Point origin)
    {
        int const right = session.on_screen(session.view(), 0, 0).first - session.on_screen(session.frame(), 0, 0).first;
        return Rect{0, origin.y + 31, right, int(frame.height)};
    }

    /* Where a picture of the add-in's resources (images/<file>) shows in
     * the panel of frame. */
    static std::vector<Point> FindPicture(Image const &frame, Rect panel, char const *file, int index = -1)
    {
        Image picture = markup_toolbar::decode_file(std::string(REDLINE_RES_DIR) + "/images/" + file);
        if (index >= 0)
            picture = xsession::strip_picture(picture, index, 24, 24, markup_toolbar::kMask);
        return xsession::find_all(frame, picture, panel);
    }

    /* Clicks the tab of the side panel whose picture is file
     * ("tab_<name>_a.png"); false when the panel shows no such tab. A tab
     * shown already (its selected picture "tab_<name>_b.png") is left as
     * it is. */
    bool ClickTab(x11viewer::Session &session, Point origin, char const *file)
    {
        Image const frame = session.grab_frame();
        std::vector<Point> const tabs = FindPicture(frame, Panel(session, frame, origin), file);
        std::string selected = file;
        selected.replace(selected.size() - 6, 2, "_b");
        if (tabs.empty() && FindPicture(frame, Panel(session, frame, origin), selected.c_str()).size() == 1)
            return true;
        if (tabs.size() != 1)
            return false;
        Rest(session, session.frame(), Point{tabs[0].x + 8, tabs[0].y + 8});
        Settle(session);
        return true;
    }

    /* Waits until the frame's panel shows text (drawn in ink_of); where
     * it shows first. */
    static Point WaitText(x11viewer::Session &session, Point origin, char const *text, bool (*ink_of)(Rgb) = inked)
    {
        Image const wanted = text_picture(text);
        Point at = kNoPoint;
        session.wait_picture(session.frame(), [&](Image const &i) {
            std::vector<Point> found = find_text(i, wanted, Panel(session, i, origin), ink_of);
            if (found.empty())
                return false;
            at = found[0];
            return true;
        });
        return at;
    }

    /* The review's first comment made from the toolbar, with a line drawn
     * across the lower part of the view. */
    static void CommentWithLine(x11viewer::Session &session, Point origin, int line_y)
    {
        NewComment(session, origin);
        ClickTool(session, origin, kLine);
        Image const view = session.grab_view();
        int const w = int(view.width);
        int const before = region(view, is_red).count;
        session.drag(session.view(), {{w / 5, line_y}, {w * 4 / 5, line_y}});
        session.wait_picture(session.view(), [&](Image const &i) { return region(i, is_red).count > before + 100; });
        // The line tool ends, so that later clicks in the view do not draw.
        session.key(XK_Escape);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    /* The stamp of the Stamps tab's first row placed with its centre at
     * at in the view: the tab chosen, the row clicked, the pointer moved
     * to at and clicked there; the view once it holds still with the
     * stamp's magenta half shown. */
    Image PlaceStamp(x11viewer::Session &session, Point origin, Point at)
    {
        Image frame = session.grab_frame();
        Rect const panel = Panel(session, frame, origin);
        std::vector<Point> const tab = find_text(frame, text_picture("Stamps"), Rect{0, 0, panel.right, int(frame.height)});
        EXPECT_EQ(tab.size(), 1u) << "the Stamps tab";
        if (tab.empty())
            return frame;
        Rest(session, session.frame(), Point{tab[0].x + 10, tab[0].y + 5});
        // The row's thumbnail: the stamp's magenta half on white.
        frame = session.wait_picture(session.frame(), [&](Image const &i) {
            return region(i, is_magenta, panel.left, panel.top, panel.right, panel.bottom).count > 400;
        });
        Region const thumb = region(frame, is_magenta, panel.left, panel.top, panel.right, panel.bottom);
        EXPECT_GT(thumb.count, 400) << "the stamp is listed";
        Rest(session, session.frame(), Point{int(thumb.cx()), int(thumb.cy())});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        session.move(session.view(), at.x - 30, at.y);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        session.move(session.view(), at.x, at.y);
        Rest(session, session.view(), at);
        int const h = int(session.grab_view().height);
        session.move(session.view(), 5, h - 5);
        return session.wait_still_picture(session.view(), [&](Image const &i) {
            return count_in(i, stamp_left(at), is_magenta) > 600;
        });
    }
};

off_t file_size(char const *path)
{
    struct stat st{};
    return stat(path, &st) == 0 ? st.st_size : -1;
}

std::string file_bytes(char const *path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(ReviewToolsTest, TheOverlayButtonExplodesTheAssemblyAndTheToolbarTakesItOver)
{
    Point origin;
    auto session = Start("explode_boxes.tsf", &origin);
    Window const view = session->view();
    Image frame = session->grab_frame();
    Image picture = session->grab_view();
    int const w = int(picture.width);
    save(frame, "explode0_start");
    ASSERT_LE(gap(picture), 2) << "the boxes touch";
    int const box = region(picture, is_blue).width();
    // The band's group labels: "Explode" is the last one before its
    // picture, grey while there is no explode to play.
    std::vector<Rect> const labels = group_labels(frame, origin.y);
    ASSERT_GE(labels.size(), 7u) << "the group toolbar's labels";
    Rect const explode_label = labels[labels.size() - 2];
    ASSERT_GT(explode_label.right - explode_label.left, 30) << "a text";
    EXPECT_EQ(dark_ink(frame, explode_label), 0) << "Explode is grey before anything was exploded";

    // The explode button: the left one of the two plates in the view's top
    // right corner.
    Region const plates = region(picture, [](Rgb p) {
        return p.r > 190 && std::abs(p.r - p.g) < 12 && std::abs(p.r - p.b) < 40;
    }, w / 2, 0, w, kBelowButtons);
    ASSERT_GT(plates.count, 100) << "the overlay buttons are drawn";
    int const side = plates.bottom - plates.top + 1;
    Point const button{plates.left + side / 2, (plates.top + plates.bottom) / 2};
    Rest(*session, view, button);
    session->move(view, 5, int(picture.height) - 5);
    picture = session->wait_picture(view, [&](Image const &i) { return gap(i) > box / 3; });
    Settle(*session);
    picture = session->grab_view();
    frame = session->grab_frame();
    save(frame, "explode1_exploded");
    EXPECT_GT(gap(picture), box / 3) << "the button pushed the boxes apart";
    EXPECT_GT(dark_ink(frame, explode_label), 20) << "Explode can be used now";

    // Explode on the toolbar collapses the assembly: the boxes touch again.
    Rest(*session, session->frame(), markup_toolbar::centre(explode_label));
    session->move(view, 5, int(picture.height) - 5);
    picture = session->wait_picture(view, [&](Image const &i) { return gap(i) <= 2; });
    Settle(*session);
    picture = session->grab_view();
    save(session->grab_frame(), "explode2_collapsed");
    EXPECT_LE(gap(picture), 2) << "the toolbar's Explode collapsed the boxes";
    EXPECT_GT(region(picture, is_green).count, 200);

    // The button again explodes them once more, and the view is fitted to
    // where they end: both boxes whole, clear of the view's sides.
    Rest(*session, view, button);
    session->move(view, 5, int(picture.height) - 5);
    picture = session->wait_picture(view, [&](Image const &i) { return gap(i) > box / 3; });
    Settle(*session);
    picture = session->grab_view();
    save(session->grab_frame(), "explode3_again");
    EXPECT_GT(gap(picture), box / 3) << "the button exploded the boxes again";
    int const h = int(picture.height);
    Region const blue = region(picture, is_blue), green = region(picture, is_green);
    EXPECT_GT(blue.left, 3) << "the blue box is whole in the view";
    EXPECT_LT(green.right, w - 4) << "the green box is whole in the view";
    for (Region const &r : {blue, green}) {
        EXPECT_GT(r.top, kBelowButtons) << "below the overlay buttons";
        EXPECT_LT(r.bottom, h - 4);
    }
    EXPECT_EQ(session->close(), 0);
}

TEST_F(ReviewToolsTest, TheAnimationsTabPlaysStopsAndResetsTheDocumentsAnimation)
{
    // The green box slides half its width along x over 10 seconds: long
    // enough for Stop to come part way on a machine as busy as it has
    // cores.
    {
        std::ofstream xml("slide_boxes.animation.xml");
        char text[512];
        std::snprintf(text, sizeof text,
                      "<ANIMATIONS><FRAME Name=\"Slide\"><COMPONENTFRAME Target=\"assem2\">"
                      "<Translation Time=\"0\" x=\"0\" y=\"0\" z=\"0\"/>"
                      "<Translation Time=\"10\" x=\"%g\" y=\"0\" z=\"0\"/>"
                      "</COMPONENTFRAME></FRAME></ANIMATIONS>\n",
                      sample_document::two_boxes_layout::half);
        xml << text;
    }
    Point origin;
    auto session = Start("slide_boxes.tsf", &origin);
    Window const view = session->view();
    Image frame = session->grab_frame();
    Rect const panel = Panel(*session, frame, origin);
    ASSERT_TRUE(ClickTab(*session, origin, "tab_animation_a.png")) << "the Animations tab is shown";
    frame = Settle(*session);
    save(frame, "animation0_tab");
    // The pane lists the animation with its playing time, chosen (light
    // text on the selection), and its toolbar offers Play (picture 1 of
    // the strip; Reset 0 and Stop 2 are grey before a play).
    auto light = [](Rgb p) { return p.r + p.g + p.b > 600; };
    EXPECT_NE(WaitText(*session, origin, "Slide", light).x, -1) << "the animation is listed";
    EXPECT_NE(WaitText(*session, origin, "10.0 s", light).x, -1) << "with its playing time";
    std::vector<Point> const play = FindPicture(frame, panel, "animation_toolbar.png", 1);
    ASSERT_EQ(play.size(), 1u) << "the Play button";
    EXPECT_TRUE(FindPicture(frame, panel, "animation_toolbar.png", 0).empty()) << "Reset is grey before a stop";
    EXPECT_TRUE(FindPicture(frame, panel, "animation_toolbar.png", 2).empty()) << "Stop is grey before a play";

    Image picture = session->grab_view();
    int const h = int(picture.height);
    double const start = left_of(picture);
    int const box = region(picture, is_blue).width();
    // Play: the green box moves right; Stop part way: it stays there.
    Rest(*session, session->frame(), Point{play[0].x + 12, play[0].y + 12});
    session->move(view, 5, h - 5);
    picture = session->wait_picture(view, [&](Image const &i) { return left_of(i) > start + box / 5; });
    // The toolbar follows within moments, however long each frame takes
    // to draw.
    frame = session->wait_picture(session->frame(), [&](Image const &i) {
        return FindPicture(i, panel, "animation_toolbar.png", 2).size() == 1;
    }, 2);
    save(frame, "animation1_playing");
    EXPECT_GT(left_of(picture), start + box / 5) << "Play moves the green box";
    std::vector<Point> const stop = FindPicture(frame, panel, "animation_toolbar.png", 2);
    ASSERT_EQ(stop.size(), 1u) << "Stop can be used while it plays";
    Rest(*session, session->frame(), Point{stop[0].x + 12, stop[0].y + 12});
    session->move(view, 5, h - 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Image const stopped = session->grab_view();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    picture = session->grab_view();
    frame = session->grab_frame();
    save(frame, "animation2_stopped");
    double const held = left_of(stopped);
    EXPECT_LT(held, start + box / 2 - 2) << "stopped before the end";
    EXPECT_NEAR(left_of(picture), held, 1.0) << "Stop keeps the box where it is";

    // Reset, enabled by the stop: the green box back at its start.
    std::vector<Point> const reset = FindPicture(frame, panel, "animation_toolbar.png", 0);
    ASSERT_EQ(reset.size(), 1u) << "Reset can be used after a stop";
    Rest(*session, session->frame(), Point{reset[0].x + 12, reset[0].y + 12});
    session->move(view, 5, h - 5);
    picture = session->wait_picture(view, [&](Image const &i) { return std::abs(left_of(i) - start) <= 1; });
    save(session->grab_frame(), "animation3_reset");
    EXPECT_NEAR(left_of(picture), start, 1.0) << "Reset puts the box back";

    // Played to its end: the green box half its width to the right.
    Rest(*session, session->frame(), Point{play[0].x + 12, play[0].y + 12});
    session->move(view, 5, h - 5);
    picture = session->wait_picture(view, [&](Image const &i) {
        return std::abs(left_of(i) - (start + box / 2.0)) <= 2;
    }, 40);
    // At its end the toolbar shows it stopped, as Stop would: Stop grey,
    // Reset offered.
    frame = session->wait_picture(session->frame(), [&](Image const &i) {
        return FindPicture(i, panel, "animation_toolbar.png", 2).empty() &&
               FindPicture(i, panel, "animation_toolbar.png", 0).size() == 1;
    });
    save(frame, "animation4_end");
    EXPECT_NEAR(left_of(picture), start + box / 2.0, 2.0) << "the whole slide";
    EXPECT_TRUE(FindPicture(frame, panel, "animation_toolbar.png", 2).empty()) << "Stop is grey at the end";
    EXPECT_EQ(FindPicture(frame, panel, "animation_toolbar.png", 0).size(), 1u) << "Reset can be used at the end";
    EXPECT_EQ(FindPicture(frame, panel, "animation_toolbar.png", 1).size(), 1u) << "Play can be used again";

    // Reset puts the box back from the end.
    std::vector<Point> const back = FindPicture(frame, panel, "animation_toolbar.png", 0);
    ASSERT_EQ(back.size(), 1u);
    Rest(*session, session->frame(), Point{back[0].x + 12, back[0].y + 12});
    session->move(view, 5, h - 5);
    picture = session->wait_picture(view, [&](Image const &i) { return std::abs(left_of(i) - start) <= 1; });
    save(session->grab_frame(), "animation5_reset_from_end");
    EXPECT_NEAR(left_of(picture), start, 1.0) << "Reset from the end puts the box back";
    EXPECT_EQ(session->close(), 0);
}

TEST_F(ReviewToolsTest, TheSameMarkupLoadedTwiceGivesCommentsOfTheirOwnNames)
{
    std::remove("twice_boxes.markup");
    Point origin;
    auto session = Start("twice_boxes.tsf", &origin);
    CommentWithLine(*session, origin, int(session->grab_view().height) - 60);
    SaveAs(*session, origin, "twice_boxes");
    ASSERT_GT(file_size("twice_boxes.markup"), 0) << "the markup is written";
    EXPECT_EQ(session->close(), 0);

    // Opened again, the markup beside the document is read: one comment.
    session = Start("twice_boxes.tsf", &origin);
    ASSERT_TRUE(ClickTab(*session, origin, "tab_review_a.png")) << "the Reviews tab";
    ASSERT_NE(WaitText(*session, origin, "Comment 1").x, -1) << "the comment read with the document";
    Image frame = session->grab_frame();
    EXPECT_TRUE(find_text(frame, text_picture("Comment 2"), Panel(*session, frame, origin)).empty());
    // Open Markup (the band's first label) on the same file: the question
    // whether to load comments the document holds already, Yes (return).
    std::vector<Rect> const labels = group_labels(frame, origin.y);
    ASSERT_FALSE(labels.empty());
    Rest(*session, session->frame(), markup_toolbar::centre(labels[0]));
    ASSERT_NE(xsession::wait_for_window(probe_, "Open Markup"), 0u) << "the open dialog";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session->type("twice_boxes.markup");
    session->key(XK_Return);
    EXPECT_TRUE(xsession::wait_gone(probe_, "Open Markup"));
    // The question is the only window shown over the frame now.
    Window question = 0;
    EXPECT_TRUE(xsession::wait_until([&] {
        for (Window w : xsession::mapped_children(probe_, DefaultRootWindow(probe_)))
            if (w != session->frame() && xsession::screen_rect(probe_, w).width() < 700 &&
                !session->box_buttons(w).empty())
                question = w;
        return question != 0;
    })) << "the question";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    save(xsession::screen_picture(probe_), "twice1_question");
    ASSERT_EQ(session->box_buttons(question).size(), 2u) << "Yes and No";
    session->press_box_button(question, 0);
    Point const second = WaitText(*session, origin, "Comment 2");
    frame = Settle(*session);
    save(frame, "twice2_both");
    EXPECT_NE(second.x, -1) << "the loaded comment has a name of its own";
    EXPECT_EQ(find_text(frame, text_picture("Comment 1"), Panel(*session, frame, origin)).size(), 1u)
        << "one comment is named Comment 1";
    EXPECT_EQ(session->close(), 0);
}

TEST_F(ReviewToolsTest, ClosingWithChangedMarkupAsksWhetherToSaveIt)
{
    std::remove("closing_boxes.markup");
    Point origin;
    // Nothing changed: the window closes without a question.
    auto session = Start("closing_boxes.tsf", &origin);
    session->ask_close();
    EXPECT_EQ(session->wait_end(30), 0) << "closed at once";

    session = Start("closing_boxes.tsf", &origin);
    int const line_y = int(session->grab_view().height) - 60;
    CommentWithLine(*session, origin, line_y);
    auto question = [&] {
        session->ask_close();
        Window const box = xsession::wait_for_window(probe_, x11viewer::Session::kChangedQuestion);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return box;
    };
    // Cancel keeps the window and the markup.
    Window box = question();
    ASSERT_NE(box, 0u) << "the question before closing";
    save(xsession::screen_picture(probe_), "closing1_question");
    ASSERT_EQ(session->box_buttons(box).size(), 3u) << "Yes, No and Cancel";
    session->press_box_button(box, 2);
    EXPECT_TRUE(xsession::wait_gone(probe_, x11viewer::Session::kChangedQuestion));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(session->running()) << "Cancel keeps the window";
    Image picture = session->grab_view();
    save(session->grab_frame(), "closing2_cancelled");
    EXPECT_GT(region(picture, is_red).count, 100) << "the markup is still there";

    // Yes, then the save cancelled in the Reviews dialog: still open.
    box = question();
    ASSERT_NE(box, 0u);
    session->press_box_button(box, 0);
    ASSERT_NE(xsession::wait_for_window(probe_, "Save Markup As"), 0u) << "Yes saves through Save Markup As";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session->key(XK_Escape);
    EXPECT_TRUE(xsession::wait_gone(probe_, "Save Markup As"));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(session->running()) << "a cancelled save keeps the window";
    EXPECT_EQ(file_size("closing_boxes.markup"), -1) << "nothing was saved";
    save(session->grab_frame(), "closing3_save_cancelled");

    // Yes and the save made: the markup is written and the program ends.
    box = question();
    ASSERT_NE(box, 0u);
    session->press_box_button(box, 0);
    ASSERT_NO_FATAL_FAILURE(AnswerSaveMarkupAs(*session, "closing_boxes"));
    EXPECT_EQ(session->wait_end(30), 0) << "saved, the window closes";
    ASSERT_GT(file_size("closing_boxes.markup"), 0) << "the markup is written";
    std::string const saved = file_bytes("closing_boxes.markup");

    // Opened again with its markup: unchanged, it closes without asking;
    // changed, No closes it without saving.
    // Its comment's markup stays hidden until the comment is opened; the
    // comment shows in the review tree.
    session = Start("closing_boxes.tsf", &origin);
    picture = session->wait_picture(session->frame(), [](Image const &i) { return control_text_shows(i, u"Comment 1"); });
    save(session->grab_frame(), "closing4_reopened");
    EXPECT_TRUE(control_text_shows(picture, u"Comment 1")) << "the saved markup is read";
    session->ask_close();
    EXPECT_EQ(session->wait_end(30), 0) << "markup as opened: no question";
    session = Start("closing_boxes.tsf", &origin);
    ClickTool(*session, origin, kLine);
    int const w = int(session->grab_view().width);
    session->drag(session->view(), {{w / 5, line_y - 40}, {w * 4 / 5, line_y - 40}});
    session->wait_picture(session->view(), [&](Image const &i) {
        return region(i, is_red, 0, line_y - 46, w, line_y - 34).count > 100;
    });
    box = question();
    ASSERT_NE(box, 0u) << "a second line is a change";
    session->press_box_button(box, 1);
    EXPECT_EQ(session->wait_end(30), 0) << "No closes";
    EXPECT_EQ(file_bytes("closing_boxes.markup"), saved) << "No saves nothing";
}

TEST_F(ReviewToolsTest, EachCommentKeepsTheDescriptionTypedForIt)
{
    std::remove("notes_boxes.markup");
    Point origin;
    auto session = Start("notes_boxes.tsf", &origin);
    ASSERT_TRUE(ClickTab(*session, origin, "tab_review_a.png")) << "the Reviews tab";
    Image frame = session->grab_frame();
    Rect const panel = Panel(*session, frame, origin);
    // The description box: the lowest part of the pane.
    Point const box{(panel.left + panel.right) / 2, panel.bottom - 40};
    auto note = [&](char const *text) {
        Rest(*session, session->frame(), box);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        session->key(XK_End, {XK_Control_L});
        session->type(text);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    ClickTool(*session, origin, kNewComment);
    Point const first = WaitText(*session, origin, "Comment 1");
    ASSERT_NE(first.x, -1) << "the first comment";
    note("First note");
    ClickTool(*session, origin, kNewComment);
    Point const second = WaitText(*session, origin, "Comment 2");
    ASSERT_NE(second.x, -1) << "the second comment";
    note("Second note");
    frame = Settle(*session);
    save(frame, "notes1_typed");
    auto shows = [&](Image const &i, char const *text) {
        return !find_text(i, text_picture(text), Rect{panel.left, panel.bottom - 260, panel.right, panel.bottom}).empty();
    };
    EXPECT_TRUE(shows(frame, "Second note"));

    // Each comment chosen in the tree shows its own description.
    Rest(*session, session->frame(), Point{first.x + 10, first.y + 4});
    frame = session->wait_picture(session->frame(), [&](Image const &i) { return shows(i, "First note"); });
    save(frame, "notes2_first");
    EXPECT_TRUE(shows(frame, "First note"));
    EXPECT_FALSE(shows(frame, "Second note"));
    Rest(*session, session->frame(), Point{second.x + 10, second.y + 4});
    frame = session->wait_picture(session->frame(), [&](Image const &i) { return shows(i, "Second note"); });
    save(frame, "notes3_second");
    EXPECT_TRUE(shows(frame, "Second note"));
    EXPECT_FALSE(shows(frame, "First note"));

    // More typed and saved straight away: the save keeps it, and the
    // window then closes without a question.
    note(" kept");
    SaveAs(*session, origin, "notes_boxes");
    ASSERT_GT(file_size("notes_boxes.markup"), 0);
    session->ask_close();
    EXPECT_EQ(session->wait_end(30), 0) << "saved: no question";

    // The saved markup read again: each comment with its description.
    auto check = [&](char const *first_note, char const *second_note, char const *step) {
        Point const one = WaitText(*session, origin, "Comment 1");
        Point const two = WaitText(*session, origin, "Comment 2");
        ASSERT_NE(one.x, -1);
        ASSERT_NE(two.x, -1);
        Rest(*session, session->frame(), Point{one.x + 10, one.y + 4});
        Image shown = session->wait_picture(session->frame(), [&](Image const &i) { return shows(i, first_note); });
        save(shown, std::string(step) + "_first");
        EXPECT_TRUE(shows(shown, first_note)) << step;
        Rest(*session, session->frame(), Point{two.x + 10, two.y + 4});
        shown = session->wait_picture(session->frame(), [&](Image const &i) { return shows(i, second_note); });
        save(shown, std::string(step) + "_second");
        EXPECT_TRUE(shows(shown, second_note)) << step;
    };
    session = Start("notes_boxes.tsf", &origin);
    ASSERT_TRUE(ClickTab(*session, origin, "tab_review_a.png"));
    check("First note", "Second note kept", "notes4_saved");

    // Typed last and the window closed: the question, Yes and the save.
    note(" too");
    std::remove("notes_boxes.markup");
    session->ask_close();
    Window const question = xsession::wait_for_window(probe_, x11viewer::Session::kChangedQuestion);
    ASSERT_NE(question, 0u) << "the typed text is a change";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session->press_box_button(question, 0);
    ASSERT_NO_FATAL_FAILURE(AnswerSaveMarkupAs(*session, "notes_boxes"));
    EXPECT_EQ(session->wait_end(30), 0) << "saved, the window closes";
    session = Start("notes_boxes.tsf", &origin);
    ASSERT_TRUE(ClickTab(*session, origin, "tab_review_a.png"));
    check("First note", "Second note kept too", "notes5_closed");
    EXPECT_EQ(session->close(), 0);
}

/* Markup red as the tools draw it. */
bool is_markup(Rgb p) { return p.r > 150 && p.g < 110 && p.b < 110; }

TEST_F(ReviewToolsTest, AnArcWhoseRadiusIsDraggedFollowsThePointerAndAClickEndsIt)
{
    Point origin;
    auto session = Start("arc_boxes.tsf", &origin);
    Window const view = session->view();
    Image picture = session->grab_view();
    int const w = int(picture.width), h = int(picture.height);
    // Below the boxes, where nothing snaps: the centre, the radius
    // dragged to the right, the end a quarter turn up.
    int const r = 60;
    Point const centre{w / 4, h - 90}, end{centre.x, centre.y - r};
    auto near_circle = [&](Image const &i) {
        return region(i, [](Rgb p) { return is_markup(p); }, centre.x - r - 6, centre.y - r - 6, centre.x + r + 7,
                      centre.y + 3)
            .count;
    };
    int const before = near_circle(picture);
    ClickTool(*session, origin, kArc);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session->drag(view, {{centre.x, centre.y}, {centre.x + r, centre.y}});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The pointer goes round a quarter turn without a button.
    for (int step = 1; step <= 12; ++step) {
        double const a = step * 3.14159265 / 24;
        session->move(view, centre.x + int(std::lround(r * std::cos(a))), centre.y - int(std::lround(r * std::sin(a))));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    picture = session->wait_picture(view, [&](Image const &i) { return near_circle(i) > before + 40; });
    save(session->grab_frame(), "arc1_sweeping");
    EXPECT_GT(near_circle(picture), before + 40) << "the arc follows the pointer after the dragged radius";
    session->click(view, end.x, end.y);
    session->move(view, 5, h - 5);
    picture = session->wait_still_picture(view, [&](Image const &i) { return near_circle(i) > before + 40; });
    save(session->grab_frame(), "arc2_drawn");
    ASSERT_GT(near_circle(picture), before + 40) << "the click ends the arc and it stays";
    // Its pixels lie on the quarter circle: about r from the centre, above
    // and right of it.
    int on = 0, off = 0;
    for (int y = centre.y - r - 6; y <= centre.y + 2; ++y)
        for (int x = centre.x - r - 6; x <= centre.x + r + 6; ++x) {
            if (!is_markup(x11viewer::pixel(picture, x, y)))
                continue;
            double const d = std::hypot(x - centre.x, y - centre.y);
            // The radius line of the rubber band is gone with the tool.
            (std::abs(d - r) <= 5 && x >= centre.x - 3 ? on : off) += 1;
        }
    EXPECT_GT(on, 40) << "the arc";
    EXPECT_LT(off, on / 4) << "nothing but the arc";
    EXPECT_EQ(session->close(), 0);
}

/* A picture of 64 by 32 pixels, all magenta. */
void write_magenta_picture(char const *file)
{
    Image picture;
    picture.width = 64;
    picture.height = 32;
    picture.rgba.assign(size_t(64) * 32 * 4, 255);
    for (size_t i = 0; i < picture.rgba.size(); i += 4)
        picture.rgba[i + 1] = 0;
    ASSERT_EQ(platform::image::save_file(picture, platform::image::Format::Png, file), platform::Status::Ok);
}

bool is_magenta(Rgb p) { return p.r > 150 && p.b > 150 && p.g < 100; }

TEST_F(ReviewToolsTest, TheImageToolPlacesAtTheFirstGestureAndFillsTheBoxDragged)
{
    write_magenta_picture("magenta.png");
    Point origin;
    auto session = Start("image_boxes.tsf", &origin);
    Window const view = session->view();
    int const w = int(session->grab_view().width), h = int(session->grab_view().height);
    auto choose = [&] {
        ClickTool(*session, origin, 33183);
        EXPECT_NE(xsession::wait_for_window(probe_, "Open"), 0u) << "the image chooser";
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        session->type("magenta.png");
        session->key(XK_Return);
        EXPECT_TRUE(xsession::wait_gone(probe_, "Open"));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    };

    // A box dragged below the boxes: the picture fills it, at once.
    choose();
    Rect const box{w / 6, h - 150, w / 6 + 180, h - 60};
    session->drag(view, {{box.left, box.top}, {box.right, box.bottom}});
    session->move(view, 5, 5 + kBelowButtons);
    Image picture = session->wait_still_picture(view, [](Image const &i) { return region(i, is_magenta).count > 500; });
    save(session->grab_frame(), "image1_box");
    Region const placed = region(picture, is_magenta);
    ASSERT_GT(placed.count, 500) << "the first drag places the picture";
    EXPECT_NEAR(placed.left, box.left, 4);
    EXPECT_NEAR(placed.right, box.right, 4);
    EXPECT_NEAR(placed.top, box.top, 4);
    EXPECT_NEAR(placed.bottom, box.bottom, 4);

    // A click elsewhere: the picture at its own size about the click.
    choose();
    Point const at{w * 3 / 4, h - 90};
    session->move(view, at.x - 20, at.y);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    session->click(view, at.x, at.y);
    session->move(view, 5, 5 + kBelowButtons);
    picture = session->wait_still_picture(view, [&](Image const &i) {
        return region(i, is_magenta, w / 2, kBelowButtons).count > 500;
    });
    save(session->grab_frame(), "image2_click");
    Region const clicked = region(picture, is_magenta, w / 2, kBelowButtons);
    ASSERT_GT(clicked.count, 500) << "one click places the picture";
    EXPECT_NEAR(clicked.width(), 64, 3);
    EXPECT_NEAR(clicked.bottom - clicked.top + 1, 32, 3);
    EXPECT_NEAR(clicked.cx(), at.x, 3);
    EXPECT_NEAR(clicked.cy(), at.y, 3);
    EXPECT_EQ(region(picture, is_magenta, 0, kBelowButtons, w / 2).count, placed.count) << "the first stays";
    EXPECT_EQ(session->close(), 0);
}

TEST_F(ReviewToolsTest, ACancelledTextLeavesNoEmptyComment)
{
    std::remove("cancel_boxes.markup");
    Point origin;
    auto session = Start("cancel_boxes.tsf", &origin);
    ASSERT_TRUE(ClickTab(*session, origin, "tab_review_a.png")) << "the Reviews tab";
    Image const view = session->grab_view();
    int const w = int(view.width), h = int(view.height);
    ClickTool(*session, origin, kText);
    ASSERT_NE(WaitText(*session, origin, "Comment 1").x, -1) << "the text tool opens a comment for its text";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session->click(session->view(), w / 5, h - 120);
    ASSERT_NE(xsession::wait_for_window(probe_, "Markup Text"), 0u) << "the text dialog";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    session->type("Gone");
    session->key(XK_Escape);
    EXPECT_TRUE(xsession::wait_gone(probe_, "Markup Text")) << "Escape cancels the dialog";
    Image frame = session->wait_picture(session->frame(), [&](Image const &i) {
        return find_text(i, text_picture("Comment 1"), Panel(*session, i, origin)).empty();
    });
    frame = Settle(*session);
    save(frame, "cancel1_text");
    EXPECT_TRUE(find_text(frame, text_picture("Comment 1"), Panel(*session, frame, origin)).empty())
        << "the comment opened for the text is gone with it";
    EXPECT_EQ(session->close(), 0);
}

/* A stamp of 80 by 40 pixels: its left half opaque magenta, its right
 * half fully transparent (white with alpha 0), written into folder. */
void write_half_transparent_stamp(char const *folder, char const *file)
{
    mkdir(folder, 0755);
    Image picture;
    picture.width = 80;
    picture.height = 40;
    picture.rgba.assign(size_t(80) * 40 * 4, 255);
    for (uint32_t y = 0; y < 40; ++y)
        for (uint32_t x = 0; x < 80; ++x) {
            uint8_t *p = &picture.rgba[(size_t(y) * 80 + x) * 4];
            if (x < 40)
                p[1] = 0;
            else
                p[3] = 0;
        }
    std::string const path = std::string(folder) + "/" + file;
    ASSERT_EQ(platform::image::save_file(picture, platform::image::Format::Png, path), platform::Status::Ok);
}

/* The reviewer's settings in the test's folder: name and, when given, the
 * stamp folder. */
void write_reviewer(char const *name, std::string const &stamp_dir = std::string())
{
    mkdir("config", 0755);
    std::ofstream profile("config/profile.ini");
    profile << "[Reviewer]\nName=" << name << "\n";
    if (!stamp_dir.empty())
        profile << "StampDir=" << stamp_dir << "\n";
}

std::string here()
{
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) ? cwd : ".";
}

/* The stamp's two halves about the point it was placed at: the opaque
 * left half, the see-through right half. */
Rect stamp_left(Point at) { return Rect{at.x - 36, at.y - 16, at.x - 4, at.y + 16}; }
Rect stamp_right(Point at) { return Rect{at.x + 4, at.y - 16, at.x + 36, at.y + 16}; }

int count_in(Image const &image, Rect r, bool (*is)(Rgb))
{
    return region(image, is, r.left, r.top, r.right, r.bottom).count;
}

TEST_F(ReviewToolsTest, AStampsTransparentPartShowsTheModelBehindIt)
{
    write_half_transparent_stamp("stamps_clear", "half.png");
    write_reviewer("Alice", here() + "/stamps_clear");
    Point origin;
    auto session = Start("stamp_boxes.tsf", &origin);
    Image picture = session->grab_view();
    Region const green = region(picture, is_green);
    Point const at{int(green.cx()), int(green.cy())};
    ASSERT_GT(count_in(picture, stamp_right(at), is_green), 900) << "the green box behind the stamp's place";
    // The box's own colour, beside where the stamp goes.
    static Rgb box;
    box = x11viewer::pixel(picture, at.x, at.y + 40);
    picture = PlaceStamp(*session, origin, at);
    save(session->grab_frame(), "stamp1_placed");
    EXPECT_GT(count_in(picture, stamp_left(at), is_magenta), 900) << "the stamp's opaque half";
    Rgb const seen = x11viewer::pixel(picture, at.x + 20, at.y);
    EXPECT_GT(count_in(picture, stamp_right(at), [](Rgb p) { return x11viewer::near(p, box, 10); }), 1000)
        << "the box shows through the transparent half as it is: " << int(seen.r) << "," << int(seen.g) << ","
        << int(seen.b) << " where the box is " << int(box.r) << "," << int(box.g) << "," << int(box.b);
    EXPECT_EQ(session->close(), 0);
    std::remove("config/profile.ini");
}

TEST_F(ReviewToolsTest, ClosingAfterAStampAsksOnlyWhereASaveKeepsWhatChanged)
{
    write_half_transparent_stamp("stamps_close", "half.png");
    write_reviewer("Alice", here() + "/stamps_close");
    std::remove("stamped_boxes.markup");
    Point origin;
    // A stamp alone: no markup file keeps stamps and the document has no
    // review to write; the window closes without a question.
    auto session = Start("stamped_boxes.tsf", &origin);
    Image picture = session->grab_view();
    int const w = int(picture.width), h = int(picture.height);
    Point const at{w / 2, h / 3};
    picture = PlaceStamp(*session, origin, at);
    save(session->grab_frame(), "stampclose1_stamp");
    ASSERT_GT(count_in(picture, stamp_left(at), is_magenta), 900) << "the stamp is placed";
    session->ask_close();
    EXPECT_EQ(session->wait_end(30), 0) << "a stamp alone: closed without a question";
    EXPECT_EQ(file_size("stamped_boxes.markup"), -1) << "nothing was written";

    // A comment drawn and saved, then a stamp: the save already holds all
    // a save can keep; no question either.
    session = Start("stamped_boxes.tsf", &origin);
    CommentWithLine(*session, origin, h - 60);
    SaveAs(*session, origin, "stamped_boxes");
    std::string const saved = file_bytes("stamped_boxes.markup");
    picture = PlaceStamp(*session, origin, at);
    save(session->grab_frame(), "stampclose2_saved_then_stamp");
    ASSERT_GT(count_in(picture, stamp_left(at), is_magenta), 900);
    session->ask_close();
    EXPECT_EQ(session->wait_end(30), 0) << "a stamp after the save: closed without a question";
    EXPECT_EQ(file_bytes("stamped_boxes.markup"), saved) << "the markup file as saved";

    // A stamp and a new comment: the question; Yes saves, the window
    // closes, and the document opens again with the comments and no stamp.
    std::remove("stamped_boxes.markup");
    session = Start("stamped_boxes.tsf", &origin);
    picture = PlaceStamp(*session, origin, at);
    ASSERT_GT(count_in(picture, stamp_left(at), is_magenta), 900);
    ClickTool(*session, origin, kLine);
    session->drag(session->view(), {{w / 5, h - 100}, {w * 4 / 5, h - 100}});
    session->wait_picture(session->view(), [&](Image const &i) {
        return region(i, is_red, 0, h - 106, w, h - 94).count > 100;
    });
    session->key(XK_Escape);
    session->ask_close();
    Window const box = xsession::wait_for_window(probe_, x11viewer::Session::kChangedQuestion);
    ASSERT_NE(box, 0u) << "a new comment is a change a save keeps";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    save(xsession::screen_picture(probe_), "stampclose3_question");
    session->press_box_button(box, 0);
    ASSERT_NO_FATAL_FAILURE(AnswerSaveMarkupAs(*session, "stamped_boxes"));
    EXPECT_EQ(session->wait_end(30), 0) << "saved, the window closes";
    ASSERT_GT(file_size("stamped_boxes.markup"), 0) << "the markup is written";
    session = Start("stamped_boxes.tsf", &origin);
    Image const frame =
        session->wait_picture(session->frame(), [](Image const &i) { return control_text_shows(i, u"Comment 1"); });
    picture = session->grab_view();
    save(session->grab_frame(), "stampclose4_reopened");
    EXPECT_TRUE(control_text_shows(frame, u"Comment 1")) << "the saved comment is read";
    EXPECT_EQ(count_in(picture, stamp_left(at), is_magenta), 0) << "a markup file keeps no stamp";
    session->ask_close();
    EXPECT_EQ(session->wait_end(30), 0) << "as opened: no question";
    std::remove("config/profile.ini");
}

TEST_F(ReviewToolsTest, ALeadersTipEndsInItsArrowHead)
{
    Point origin;
    auto session = Start("leader_boxes.tsf", &origin);
    Window const view = session->view();
    Image picture = session->grab_view();
    int const w = int(picture.width), h = int(picture.height);
    // Below the boxes, where nothing snaps: the tip on the left, the text
    // to its right, the leader level between them.
    Point const tip{w / 5, h - 80}, text{w / 2, h - 80};
    auto near_tip = [&](Image const &i) {
        return region(i, is_markup, tip.x - 2, tip.y - 12, tip.x + 22, tip.y + 13).count;
    };
    ASSERT_EQ(near_tip(picture), 0);
    ClickTool(*session, origin, kTextWithLeader);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session->move(view, tip.x - 10, tip.y);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    session->click(view, tip.x, tip.y);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session->move(view, text.x - 20, text.y);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    session->click(view, text.x, text.y);
    ASSERT_NE(xsession::wait_for_window(probe_, "Markup Text"), 0u) << "the text dialog";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    session->type("Lead");
    // Return in the text is a new line: Tab to OK first.
    session->key(XK_Tab);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session->key(XK_Return);
    EXPECT_TRUE(xsession::wait_gone(probe_, "Markup Text")) << "OK";
    session->move(view, 5, kBelowButtons + 5);
    picture = session->wait_still_picture(view, [&](Image const &i) { return near_tip(i) > 0; });
    save(session->grab_frame(), "leader1_drawn");
    // The leader alone is a line a pixel or two high; its head is a filled
    // triangle at the tip, widening away from it.
    Region const head = region(picture, is_markup, tip.x - 2, tip.y - 12, tip.x + 22, tip.y + 13);
    EXPECT_GT(head.count, 40) << "a filled head at the tip";
    EXPECT_GE(head.bottom - head.top + 1, 5) << "the head is wider than the line";
    EXPECT_LE(std::abs(head.left - tip.x), 3) << "the head's point at the tip";
    EXPECT_EQ(session->close(), 0);
}

TEST_F(ReviewToolsTest, DeleteOnAnotherReviewersMarkupSaysWhyItStays)
{
    std::remove("others_boxes.markup");
    // Alice draws a comment and saves it beside the document.
    write_reviewer("Alice");
    Point origin;
    auto session = Start("others_boxes.tsf", &origin);
    int const h = int(session->grab_view().height), w = int(session->grab_view().width);
    int const line_y = h - 60;
    CommentWithLine(*session, origin, line_y);
    SaveAs(*session, origin, "others_boxes");
    EXPECT_EQ(session->close(), 0);

    // Bob opens it and shows Alice's comment: Delete in the view on its
    // line, picked there, says why the line stays.
    write_reviewer("Bob");
    session = Start("others_boxes.tsf", &origin);
    ASSERT_TRUE(ClickTab(*session, origin, "tab_review_a.png")) << "the Reviews tab";
    // Alice's comment, not yet read, is listed in bold under "Reviews", the
    // tree's root (the last "Reviews" in the panel: the tab's comes first).
    Image const opened = Settle(*session);
    save(opened, "others_opened");
    std::vector<Point> const roots = find_text(opened, text_picture("Reviews"), Panel(*session, opened, origin));
    ASSERT_GE(roots.size(), 2u) << "the review tree";
    Point const comment{roots.back().x + 30, roots.back().y + 18};
    auto told = [&](char const *step) {
        Window const box = xsession::wait_for_window(probe_, "Delete Comment");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        save(xsession::screen_picture(probe_), std::string("others_") + step);
        ASSERT_NE(box, 0u) << step << ": the user is told why the markup stays";
        EXPECT_TRUE(control_text_shows(x11viewer::grab(probe_, box), u"another reviewer")) << step << ": the reason";
        ASSERT_EQ(session->box_buttons(box).size(), 1u) << step << ": OK alone";
        session->press_box_button(box, 0);
        EXPECT_TRUE(xsession::wait_gone(probe_, "Delete Comment")) << step;
    };
    Rest(*session, session->frame(), Point{comment.x + 10, comment.y + 4});
    Settle(*session);
    // The comment shown, its line picked in the view and Delete pressed
    // there.
    Image picture = session->wait_still_picture(session->view(), [&](Image const &i) {
        return region(i, is_red, 0, line_y - 6, w, line_y + 6).count > 100;
    });
    ASSERT_GT(region(picture, is_red, 0, line_y - 6, w, line_y + 6).count, 100) << "Alice's line is shown";
    Rest(*session, session->view(), Point{w / 2, line_y});
    Settle(*session);
    session->key(XK_Delete);
    told("view_delete");
    Image const frame = Settle(*session);
    save(frame, "others_kept");
    picture = session->grab_view();
    EXPECT_GT(region(picture, [](Rgb p) { return p.r > 150 || p.g > 150; }, 0, line_y - 6, w, line_y + 6).count, 100)
        << "the line stays";
    EXPECT_EQ(session->close(), 0);
    // The later tests are the login's again.
    std::remove("config/profile.ini");
}

/* The move triad: its axes are red, green and blue lines of some twenty
 * pixels or more; nothing else in the view of the two boxes is red. */
int triad_pixels(Image const &view) { return region(view, is_red).count; }

TEST_F(ReviewToolsTest, TheMoveTriadShowsOnlyWhileMoveComponentIsOn)
{
    Point origin;
    auto session = Start("triad_boxes.tsf", &origin);
    Window const view = session->view();
    Image const frame = session->grab_frame();
    Image picture = session->grab_view();
    int const h = int(picture.height);
    ASSERT_EQ(triad_pixels(picture), 0);
    std::vector<Point> const found =
        find_text(frame, text_picture("Move Component"), Rect{0, 0, int(frame.width), origin.y});
    ASSERT_EQ(found.size(), 1u) << "the band's Move Component";
    Point const move_tool{found[0].x + 20, found[0].y + 4};
    Region const green = region(picture, is_green);
    Point const box{int(green.cx()), int(green.cy())};
    // A click on the box, the pointer then put aside; the view once it
    // holds still and, when shown is set, shows a triad.
    auto pick_box = [&](bool shown) {
        Rest(*session, view, box);
        session->move(view, 5, h - 5);
        return session->wait_still_picture(view, [&](Image const &i) { return !shown || triad_pixels(i) > 20; });
    };
    auto toggle_move = [&] {
        Rest(*session, session->frame(), move_tool);
        session->move(view, 5, h - 5);
    };

    // The viewer's own tool picks the box: no triad.
    picture = pick_box(false);
    save(session->grab_frame(), "triad0_viewer_tool");
    EXPECT_EQ(triad_pixels(picture), 0) << "no triad before Move Component";

    // Move Component on: the picked box carries the triad.
    toggle_move();
    picture = pick_box(true);
    save(session->grab_frame(), "triad1_shown");
    ASSERT_GT(triad_pixels(picture), 20) << "the triad shows on the picked box";

    // Move Component again: the tool ends and the triad goes with it.
    toggle_move();
    picture = session->wait_still_picture(view, [](Image const &i) { return triad_pixels(i) == 0; }, 10);
    save(session->grab_frame(), "triad2_off");
    EXPECT_EQ(triad_pixels(picture), 0) << "the triad goes when Move Component is switched off";
    // It stays away while the box is picked and the view turned.
    picture = pick_box(false);
    session->drag(view, {{5, h / 2}, {25, h / 2}}, Button2);
    session->move(view, 5, h - 5);
    picture = session->wait_still_picture(view, [](Image const &) { return true; });
    save(session->grab_frame(), "triad3_later");
    EXPECT_EQ(triad_pixels(picture), 0) << "the triad stays away";

    // Move Component on again, then the Line tool put over it: the triad
    // goes while the other tool is in use, and the box picked meanwhile
    // brings nothing up.
    toggle_move();
    picture = pick_box(true);
    save(session->grab_frame(), "triad4_again");
    ASSERT_GT(triad_pixels(picture), 20) << "the triad shows again";
    ClickTool(*session, origin, kLine);
    session->move(view, 5, h - 5);
    picture = session->wait_still_picture(view, [](Image const &i) { return triad_pixels(i) == 0; }, 10);
    save(session->grab_frame(), "triad5_line_tool");
    EXPECT_EQ(triad_pixels(picture), 0) << "another tool takes the triad away";
    picture = pick_box(false);
    save(session->grab_frame(), "triad6_line_pick");
    EXPECT_EQ(triad_pixels(picture), 0) << "no triad under another tool";
    // The Line tool left (Escape) gives Move Component back, with its
    // triad; switched off, the triad goes.
    session->key(XK_Escape);
    session->move(view, 5, h - 5);
    picture = session->wait_still_picture(view, [](Image const &i) { return triad_pixels(i) > 20; });
    save(session->grab_frame(), "triad7_back");
    EXPECT_GT(triad_pixels(picture), 20) << "Move Component is the tool again";
    toggle_move();
    picture = session->wait_still_picture(view, [](Image const &i) { return triad_pixels(i) == 0; }, 10);
    save(session->grab_frame(), "triad8_off");
    EXPECT_EQ(triad_pixels(picture), 0) << "switched off, the triad goes";
    EXPECT_EQ(session->close(), 0);
}

} // namespace
