// The Measure tool in the window, as a reviewer uses it: the built
// nevraviewer with the markup add-in beside it, on a document of two
// touching boxes under a private Xvfb, driven only by the pointer and the
// keys through the server's XTest extension and read back from the server
// after every step. Starting the tool keeps the camera the reviewer set; a
// click inside a face, away from its outline, picks the face, also on a
// face seen narrow; a face and a face or an edge standing square on it
// report that they are perpendicular. What the measure pane lists and
// writes is read from its pictures; each step's picture is written into the
// test's folder (measure_window_<pid>/).
//
// The X headers (through markup_window_fixture.h) before anything that
// undoes their Status macro.
#include "tests/viewer/program/markup_window_fixture.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/viewer/program/control_text.h"
#include "tools/make_sample_tsf/sample_document.h"

namespace {

using namespace markup_window;

/* The text of string id in the add-in's resource script (a line
 * `    <id> "<text>"` of its string table). */
std::string resource_string(int id)
{
    std::istringstream script(markup_toolbar::file_text(std::string(REDLINE_RES_DIR) + "/NevraReviewerRes.rs"));
    std::string line;
    std::string const key = std::to_string(id) + " \"";
    while (std::getline(script, line)) {
        size_t const at = line.find_first_not_of(' ');
        if (at == std::string::npos || line.compare(at, key.size(), key) != 0)
            continue;
        size_t const end = line.rfind('"');
        if (end > at + key.size())
            return line.substr(at + key.size(), end - at - key.size());
    }
    return "";
}

std::u16string wide(std::string const &narrow) { return std::u16string(narrow.begin(), narrow.end()); }

/* One colour of the view and where it shows: a face of a box, which the
 * view shades in one colour. */
struct Patch {
    uint32_t colour = 0;
    int count = 0;
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

uint32_t key_of(Rgb p) { return (uint32_t(p.r) << 16) | (uint32_t(p.g) << 8) | p.b; }

/* The colours of view that `is` accepts and that cover more than `least`
 * pixels below the overlay buttons, the largest first. */
std::vector<Patch> patches(Image const &view, bool (*is)(Rgb), int least)
{
    std::map<uint32_t, Patch> found;
    for (int y = kBelowButtons; y < int(view.height); ++y)
        for (int x = 0; x < int(view.width); ++x) {
            Rgb const p = x11viewer::pixel(view, x, y);
            if (!is(p))
                continue;
            Patch &patch = found[key_of(p)];
            patch.colour = key_of(p);
            ++patch.count;
            patch.left = std::min(patch.left, x);
            patch.right = std::max(patch.right, x);
            patch.top = std::min(patch.top, y);
            patch.bottom = std::max(patch.bottom, y);
        }
    std::vector<Patch> list;
    for (auto const &entry : found)
        if (entry.second.count > least)
            list.push_back(entry.second);
    std::sort(list.begin(), list.end(), [](Patch const &a, Patch const &b) { return a.count > b.count; });
    return list;
}

/* The first and last column of row y in colour, {-1, -1} without. */
std::pair<int, int> row_span(Image const &view, uint32_t colour, int y)
{
    std::pair<int, int> span{-1, -1};
    for (int x = 0; x < int(view.width); ++x) {
        if (key_of(x11viewer::pixel(view, x, y)) != colour)
            continue;
        if (span.first < 0)
            span.first = x;
        span.second = x;
    }
    return span;
}

/* The box of the pixels that are not the view's black background, below
 * the overlay buttons, and their number. */
Patch silhouette(Image const &view)
{
    Patch shape;
    for (int y = kBelowButtons; y < int(view.height); ++y)
        for (int x = 0; x < int(view.width); ++x) {
            Rgb const p = x11viewer::pixel(view, x, y);
            if (p.r + p.g + p.b < 30)
                continue;
            ++shape.count;
            shape.left = std::min(shape.left, x);
            shape.right = std::max(shape.right, x);
            shape.top = std::min(shape.top, y);
            shape.bottom = std::max(shape.bottom, y);
        }
    return shape;
}

class MeasureWindowTest : public markup_window::MarkupWindowTest {
protected:
    static void SetUpTestSuite() { SetUpSuite("measure_window"); }

    void WriteDocument() override { ASSERT_TRUE(sample_document::write_two_boxes("measure_boxes.tsf")); }

    /* The boxes turned by the keys a reviewer uses over the view (after a
     * click on its background gave it the keyboard): a step to the left
     * and one up, so that the green box shows its front, its right side
     * narrow and its bottom. */
    static void Turn(x11viewer::Session &session)
    {
        Image const view = session.grab_view();
        session.click(session.view(), int(view.width) / 2, kBelowButtons / 2);
        Settle(session);
        session.key(XK_Left);
        Settle(session);
        session.key(XK_Up);
        Settle(session);
    }

    /* The side panel's box in a frame picture: left of the view, below the
     * markup toolbar. */
    static Rect Panel(x11viewer::Session &session, Image const &frame, Point origin)
    {
        int const right =
            session.on_screen(session.view(), 0, 0).first - session.on_screen(session.frame(), 0, 0).first;
        return Rect{0, origin.y + 31, right, int(frame.height)};
    }

    static bool Shows(x11viewer::Session &session, Image const &frame, Point origin, std::string const &text)
    {
        Image const wanted = control_text_picture(wide(text));
        return find_control_text(frame, wanted, Panel(session, frame, origin)).x >= 0;
    }

    /* Waits until the panel shows every text of texts; the frame's last
     * picture. */
    static Image WaitPanel(x11viewer::Session &session, Point origin, std::vector<std::string> const &texts)
    {
        return session.wait_picture(session.frame(), [&](Image const &frame) {
            for (std::string const &text : texts)
                if (!Shows(session, frame, origin, text))
                    return false;
            return true;
        });
    }

    /* A click in the view at `at`, the pointer resting there first as a
     * person's does (the tool shows what a click would pick). */
    static void PickAt(x11viewer::Session &session, Point at)
    {
        Rest(session, session.view(), at);
        Settle(session);
    }
};

TEST_F(MeasureWindowTest, StartingMeasureKeepsTheCameraTheReviewerSet)
{
    Point origin;
    auto session = Start("measure_boxes.tsf", &origin);
    Turn(*session);
    // Closer: the boxes reach past the view's sides, as a fit to them
    // would never leave them.
    session->key(XK_Page_Up);
    Settle(*session);
    // The pointer on the side panel, away from the view.
    session->move(session->frame(), 20, int(session->grab_frame().height) - 20);
    Settle(*session);
    Image const before = session->grab_view();
    save(session->grab_frame(), "camera0_turned_closer");
    Patch const shape = silhouette(before);
    ASSERT_GT(shape.count, int(before.width * before.height / 4)) << "the boxes fill much of the view";
    ASSERT_EQ(shape.left, 0) << "the blue box reaches past the view's left side";

    ClickTool(*session, origin, kMeasure);
    Settle(*session);
    session->move(session->frame(), 20, int(session->grab_frame().height) - 20);
    Image const frame = Settle(*session);
    save(frame, "camera1_measure_on");
    Image const started = session->grab_view();
    EXPECT_LT(x11viewer::differing(started, before, 0, 0, int(before.width), int(before.height)),
              int(before.width * before.height / 500))
        << "the view as it was before Measure started";

    // The pointer over the view: the tool looks for what lies under it,
    // and may colour what it finds, but the boxes stay where they were.
    session->move(session->view(), int(before.width) / 2, int(before.height) / 2);
    Settle(*session);
    Image const hovered = session->grab_view();
    save(session->grab_frame(), "camera2_pointer_over_the_view");
    Patch const now = silhouette(hovered);
    EXPECT_NEAR(now.left, shape.left, 1);
    EXPECT_NEAR(now.top, shape.top, 1);
    EXPECT_NEAR(now.right, shape.right, 1);
    EXPECT_NEAR(now.bottom, shape.bottom, 1);
    EXPECT_NEAR(now.count, shape.count, shape.count / 100) << "the boxes as large as before";
    EXPECT_EQ(session->close(), 0);
}

TEST_F(MeasureWindowTest, AClickInsideAFacePicksItAndFacesOrEdgesSquareOnItArePerpendicular)
{
    Point origin;
    auto session = Start("measure_boxes.tsf", &origin);
    Turn(*session);
    Image const view = session->grab_view();
    save(session->grab_frame(), "face0_turned");
    // The green box's faces: its front (the largest), its right side
    // (narrow, upright) and its bottom (wide, flat); the blue box's bottom.
    std::vector<Patch> const green = patches(view, is_green, 1500);
    ASSERT_GE(green.size(), 3u) << "front, side and bottom of the green box";
    Patch const front = green[0];
    Patch side, bottom;
    for (size_t i = 1; i < green.size(); ++i) {
        if (green[i].height() > 2 * green[i].width() && !side.count)
            side = green[i];
        if (green[i].width() > 2 * green[i].height() && !bottom.count)
            bottom = green[i];
    }
    ASSERT_GT(side.count, 0) << "the green box's side";
    ASSERT_GT(bottom.count, 0) << "the green box's bottom";
    std::vector<Patch> const blue = patches(view, is_blue, 1500);
    Patch blue_bottom;
    for (Patch const &p : blue)
        if (p.width() > 2 * p.height() && !blue_bottom.count)
            blue_bottom = p;
    ASSERT_GT(blue_bottom.count, 0) << "the blue box's bottom";

    std::string const face1 = resource_string(33075) + " <1>", face2 = resource_string(33075) + " <2>";
    std::string const edge2 = resource_string(33074) + " <2>";
    std::string const planar = resource_string(33173), perpendicular = resource_string(33176);
    std::string const parallel = resource_string(33175), normal = resource_string(33157);
    ASSERT_FALSE(planar.empty() || perpendicular.empty() || parallel.empty() || normal.empty());

    ClickTool(*session, origin, kMeasure);
    Settle(*session);

    // 25 pixels inside the front face from its left side (the edge the
    // boxes share), half way down: the face, planar.
    int const row = (front.top + front.bottom) / 2;
    std::pair<int, int> const span = row_span(view, front.colour, row);
    ASSERT_GT(span.second - span.first, 100);
    Point const inside_front{span.first + 25, row};
    PickAt(*session, inside_front);
    Image frame = WaitPanel(*session, origin, {face1, planar});
    save(frame, "face1_inside_the_front");
    EXPECT_TRUE(Shows(*session, frame, origin, face1)) << "a click 25 pixels inside the face picks the face";
    EXPECT_TRUE(Shows(*session, frame, origin, planar));

    // The middle of the narrow side, some 15 pixels from either of its
    // upright edges (both parallel to the front face): the side face, at
    // right angles to the front.
    int const side_row = (side.top + side.bottom) / 2;
    std::pair<int, int> const side_span = row_span(view, side.colour, side_row);
    ASSERT_GT(side_span.second - side_span.first, 15) << "the side shows some pixels wide";
    PickAt(*session, Point{(side_span.first + side_span.second) / 2, side_row});
    frame = WaitPanel(*session, origin, {face1, face2, perpendicular});
    save(frame, "face2_and_the_narrow_side");
    EXPECT_TRUE(Shows(*session, frame, origin, face2)) << "the narrow side is picked as a face";
    EXPECT_TRUE(Shows(*session, frame, origin, perpendicular)) << "the two faces are perpendicular";
    EXPECT_FALSE(Shows(*session, frame, origin, parallel));
    EXPECT_FALSE(Shows(*session, frame, origin, normal));

    // Escape empties the list; the front again, then the edge the boxes'
    // bottoms share, which runs straight back from the front: a face and
    // an edge standing square on it.
    session->key(XK_Escape);
    session->wait_picture(session->frame(), [&](Image const &i) { return !Shows(*session, i, origin, face1); });
    PickAt(*session, inside_front);
    WaitPanel(*session, origin, {face1, planar});
    // Along the rows of the bottoms, where the blue bottom meets the green
    // one (the edge drawn between them); a point 30 % of the way along the
    // edge, away from its ends and its middle, where a click snaps.
    std::vector<Point> seam;
    for (int y = std::max(blue_bottom.top, bottom.top); y <= std::min(blue_bottom.bottom, bottom.bottom); ++y) {
        std::pair<int, int> const b = row_span(view, blue_bottom.colour, y);
        std::pair<int, int> const g = row_span(view, bottom.colour, y);
        if (b.second >= 0 && g.first >= 0 && g.first > b.second && g.first - b.second <= 4)
            seam.push_back(Point{(b.second + g.first + 1) / 2, y});
    }
    ASSERT_GT(seam.size(), 20u) << "the edge between the bottoms";
    Point const on_edge = seam[seam.size() * 3 / 10];
    PickAt(*session, on_edge);
    frame = WaitPanel(*session, origin, {face1, edge2, perpendicular});
    save(frame, "face3_and_an_edge_square_on_it");
    EXPECT_TRUE(Shows(*session, frame, origin, edge2)) << "the edge under the pointer";
    EXPECT_TRUE(Shows(*session, frame, origin, perpendicular)) << "the edge stands square on the face";
    EXPECT_FALSE(Shows(*session, frame, origin, parallel));
    EXPECT_FALSE(Shows(*session, frame, origin, normal)) << "no normal distance: the edge is not parallel to the face";
    EXPECT_EQ(session->close(), 0);
}

} // namespace
