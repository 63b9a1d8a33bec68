// Points a reviewer places on the model, in the window: the built
// nevraviewer with the markup add-in, under a private Xvfb, driven only by
// the pointer and the keys through XTest and read back from the server
// after every step. On the two boxes (two components, each placed by its
// own modelling matrix 10 mm either side of the origin) the Measure tool
// and the Dimension tool measure between the outer corners the distance
// across both boxes, also after one box is moved with Move Component; the
// tip of a text's leader lands on the box under the pointer; a circle
// dragged on a box is drawn while it is dragged and is as large as the
// drag. On the part, an arc whose radius is dragged
// over the face is drawn in front of the face while it is dragged and is
// the quarter circle about the press that the same gesture makes over the
// background. What the program saved is read back and compared with the
// places worked out from the document's own layout
// (sample_document::two_boxes_layout) and from the pixels the pointer
// went through. Each step's picture is written into the test's folder
// (placed_points_window_<pid>/).
//
// The X headers (through markup_window_fixture.h) before anything that
// undoes their Status macro.
#include "tests/viewer/program/markup_window_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/stream/binding/stream_file_toolkit.h"
#include "graphics/stream/user_data_records.h"
#include "tests/viewer/program/control_text.h"
#include "tolvar.h"
#include "tools/make_sample_tsf/sample_document.h"

namespace {

using namespace markup_window;
using x11viewer::Region;

constexpr char kBoxes[] = "two_boxes.tsf";
constexpr char kPart[] = "part.tsf";

bool is_box(Rgb p) { return is_blue(p) || is_green(p); }
/* The tools' bands: light green (89, 255, 89), deeper than a face's
 * green; a little wider in red and blue than is_band. */
bool is_tool_band(Rgb p) { return p.g > 220 && p.r > 60 && p.r < 130 && p.b > 60 && p.b < 130; }

Rect whole(Image const &image) { return Rect{0, kBelowButtons, int(image.width), int(image.height)}; }

std::u16string wide(std::string const &narrow) { return std::u16string(narrow.begin(), narrow.end()); }

/* The pixels that `is` accepts at distances from `centre` within [r0, r1],
 * and their number at other distances inside box. */
struct Ring {
    int on = 0, off = 0;
};
template <class Is>
Ring ring(Image const &image, Is const &is, Point centre, double r0, double r1, Rect box)
{
    Ring r;
    for (int y = std::max(box.top, 0); y < std::min<int>(box.bottom, int(image.height)); ++y)
        for (int x = std::max(box.left, 0); x < std::min<int>(box.right, int(image.width)); ++x) {
            if (!is(x11viewer::pixel(image, x, y)))
                continue;
            double const d = std::hypot(x - centre.x, y - centre.y);
            (d >= r0 && d <= r1 ? r.on : r.off) += 1;
        }
    return r;
}

/* ---- the saved markup, read back ---- */

struct Vec {
    double x = 0, y = 0, z = 0;
};
double distance(Vec a, Vec b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)); }

/* What a markup file holds, as the graphics system reads it back into a
 * segment of the test's own: its markers, circles, arcs and the user
 * options of every segment. */
struct SavedMarkup {
    std::vector<Vec> markers;
    std::vector<std::vector<Vec>> circles, arcs;
    std::vector<std::string> options;
};

/* The add-in's record at the head of a markup file: a count and that
 * many bytes, passed over. */
class SkipMarkupRecord : public TK_User_Data {
public:
    TK_Status Read(BStreamFileToolkit &tk) override
    {
        TK_Status status = TK_Normal;
        if (m_stage == 0) {
            if ((status = GetData(tk, mLeft)) != TK_Normal)
                return status;
            m_stage = 1;
        }
        for (unsigned char byte = 0; mLeft > 0; --mLeft)
            if ((status = GetData(tk, byte)) != TK_Normal)
                return status;
        m_stage = 0;
        return TK_Normal;
    }

private:
    int mLeft = 0;
};

SavedMarkup read_markup(std::string const &file)
{
    SavedMarkup saved;
    TC_Open_Segment("/placed points read back");
    auto *toolkit = new HStreamFileToolkit;
    toolkit->SetOpcodeHandler('[', new SkipMarkupRecord);
    TK_Status const status = HTK_Read_Stream_File(file.c_str(), toolkit);
    delete toolkit;
    TC_Close_Segment();
    EXPECT_TRUE(status == TK_Complete || status == TK_Normal) << file;
    TC_Begin_Contents_Search("/placed points read back/...", "markers, circles, circular arcs");
    char type[64] = {0};
    TC_Key key = -1;
    std::vector<std::pair<std::string, TC_Key>> items;
    while (TC_Find_Contents(type, &key))
        items.emplace_back(type, key);
    TC_End_Contents_Search();
    for (auto const &[kind, item] : items) {
        float p[3][3] = {};
        if (kind == "marker") {
            TC_Show_Marker(item, &p[0][0], &p[0][1], &p[0][2]);
            saved.markers.push_back(Vec{p[0][0], p[0][1], p[0][2]});
            continue;
        }
        if (kind == "circle")
            TC_Show_Circle(item, p[0], p[1], p[2]);
        else
            TC_Show_Circular_Arc(item, p[0], p[1], p[2]);
        std::vector<Vec> three;
        for (auto const &q : p)
            three.push_back(Vec{q[0], q[1], q[2]});
        (kind == "circle" ? saved.circles : saved.arcs).push_back(three);
    }
    TC_Begin_Segment_Search("/placed points read back/...");
    char path[1024] = {0};
    std::vector<std::string> segments;
    while (TC_Find_Segment(path))
        segments.emplace_back(path);
    TC_End_Segment_Search();
    for (std::string const &segment : segments) {
        TC_Open_Segment(segment.c_str());
        int32_t length = 0;
        TC_Show_User_Options_Length(&length);
        if (length > 0) {
            std::vector<char> options(size_t(length) + 1, 0);
            TC_Show_User_Options(options.data());
            saved.options.emplace_back(options.data());
        }
        TC_Close_Segment();
    }
    TC_Delete_Segment("/placed points read back");
    return saved;
}

/* The centre and radius of the circle through three points. */
bool circle_through(std::vector<Vec> const &p, Vec *centre, double *radius)
{
    if (p.size() != 3)
        return false;
    // In the plane of the three points: a = p1 - p0, b = p2 - p0.
    Vec const a{p[1].x - p[0].x, p[1].y - p[0].y, p[1].z - p[0].z};
    Vec const b{p[2].x - p[0].x, p[2].y - p[0].y, p[2].z - p[0].z};
    double const aa = a.x * a.x + a.y * a.y + a.z * a.z, bb = b.x * b.x + b.y * b.y + b.z * b.z;
    double const ab = a.x * b.x + a.y * b.y + a.z * b.z;
    double const det = 2 * (aa * bb - ab * ab);
    if (std::fabs(det) < 1e-30)
        return false;
    double const s = bb * (aa - ab) / det, t = aa * (bb - ab) / det;
    *centre = Vec{p[0].x + s * a.x + t * b.x, p[0].y + s * a.y + t * b.y, p[0].z + s * a.z + t * b.z};
    *radius = distance(*centre, p[0]);
    return true;
}

/* The three points of a pick text ("<kind> x y z ...") that follow its
 * kind: the point the pick reports. */
bool pick_point(std::string const &options, char const *label, Vec *point)
{
    size_t const at = options.find(label);
    if (at == std::string::npos)
        return false;
    size_t const quote = options.find('\'', at);
    if (quote == std::string::npos)
        return false;
    std::istringstream in(options.substr(quote + 1));
    in.imbue(std::locale::classic());
    int kind = 0;
    if (!(in >> kind >> point->x >> point->y >> point->z))
        return false;
    return kind == 1;
}

class PlacedPointsWindowTest : public markup_window::MarkupWindowTest {
protected:
    static void SetUpTestSuite() { SetUpSuite("placed_points_window"); }

    void WriteDocument() override
    {
        ASSERT_TRUE(sample_document::write_two_boxes(kBoxes));
        ASSERT_TRUE(sample_document::write_part(kPart));
        std::remove("two_boxes.markup");
        std::remove("part.markup");
    }

    /* The program on the part, its frame shown with the markup toolbar and
     * its body drawn, held still; the toolbar's origin in the frame. */
    std::unique_ptr<x11viewer::Session> StartPart(Point *origin)
    {
        char cwd[4096];
        std::string const here = getcwd(cwd, sizeof cwd) ? cwd : ".";
        auto session = std::make_unique<x11viewer::Session>(
            probe_, server_->display(), NEVRAVIEWER_PROGRAM, std::vector<std::string>{kPart},
            std::vector<std::string>{"TOLVAR_CONFIG_DIR=" + here + "/config"});
        EXPECT_TRUE(session->wait_for_windows("NevraViewer", "NevraView view", 60)) << "no window within 60 s";
        int32_t const band = session->on_screen(session->view(), 0, 0).second -
                             session->on_screen(session->frame(), 0, 0).second;
        Image const frame = session->wait_picture(session->frame(), [&](Image const &i) {
            Point o;
            return toolbar_->Find(i, &o, band);
        });
        EXPECT_TRUE(toolbar_->Find(frame, origin, band)) << "the markup toolbar is shown";
        session->wait_picture(session->view(), [](Image const &i) { return Body(i).count > 2000; });
        Settle(*session);
        return session;
    }

    /* The part's body in a picture of the view: every pixel that is
     * neither the black background nor a band, below the overlay
     * buttons. */
    static Region Body(Image const &view)
    {
        return region(view, [](Rgb p) { return p.r + p.g + p.b > 60 && !is_tool_band(p); }, whole(view));
    }

    /* Moves the pointer from `from` to `to` in even steps with the button
     * held (pressed before by the caller). */
    static void MoveHeld(x11viewer::Session &session, Point from, Point to, int steps = 10)
    {
        for (int s = 1; s <= steps; ++s) {
            session.move(session.view(), from.x + (to.x - from.x) * s / steps, from.y + (to.y - from.y) * s / steps);
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }

    /* Whether the side panel (left of the view) of a frame picture shows
     * text. */
    static bool PanelShows(x11viewer::Session &session, Image const &frame, std::string const &text)
    {
        int const right =
            session.on_screen(session.view(), 0, 0).first - session.on_screen(session.frame(), 0, 0).first;
        return find_control_text(frame, control_text_picture(wide(text)), Rect{0, 0, right, int(frame.height)}).x >= 0;
    }
};

/* The two boxes' outer top corners, picked with the Measure tool, lie
 * 40 mm apart: the distance across both components, each carried through
 * its own placement, and the result line runs from corner to corner; the
 * Dimension tool on the same corners files those two corners, where the
 * document puts them, and 40.000. */
TEST_F(PlacedPointsWindowTest, MeasureAndDimensionBetweenCornersOfTwoComponents)
{
    using L = sample_document::two_boxes_layout;
    Point origin;
    auto session = Start(kBoxes, &origin);
    Window const view = session->view();
    Image const first = session->grab_view();
    Region const boxes = region(first, is_box, whole(first));
    double const pixels_per_mm = (boxes.right - boxes.left + 1) / 40.0;
    ASSERT_GT(pixels_per_mm, 5.0) << "the boxes fill the view";
    save(session->grab_frame(), "corners0_boxes");
    Point const left{boxes.left, boxes.top}, right{boxes.right, boxes.top};

    // Measure: the left corner, then the right one.
    ClickTool(*session, origin, kMeasure);
    Settle(*session);
    Rest(*session, view, left);
    Settle(*session);
    Rest(*session, view, right);
    std::string const distance_40 = "Distance: 40 mm";
    Image frame = session->wait_picture(session->frame(), [&](Image const &i) { return PanelShows(*session, i, distance_40); });
    save(frame, "corners1_measured");
    EXPECT_TRUE(PanelShows(*session, frame, distance_40)) << "the distance across both boxes";
    EXPECT_TRUE(PanelShows(*session, frame, "dX: 40 mm"));
    EXPECT_FALSE(PanelShows(*session, frame, "Distance: 20 mm"));
    // The result line along the boxes' top edge from corner to corner.
    Image const measured = session->grab_view();
    auto red_near_top = [&](int x) {
        return region(measured, is_red, Rect{x, boxes.top - 3, x + 1, boxes.top + 4}).count > 0;
    };
    int missing = 0;
    for (int x = left.x + 8; x <= right.x - 8; ++x)
        missing += red_near_top(x) ? 0 : 1;
    EXPECT_LT(missing, 8) << "the result line runs from corner to corner";
    session->key(XK_Escape);
    Settle(*session);
    session->key(XK_Escape);
    Settle(*session);

    // Dimension: the same corners, placed above them, the value taken as
    // measured.
    NewCommentMade(*session, origin, "corners2_new_comment");
    ClickTool(*session, origin, kDimension);
    Settle(*session);
    Rest(*session, view, left);
    Settle(*session);
    session->move(view, right.x - 10, right.y + 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Rest(*session, view, right);
    Settle(*session);
    int const above = boxes.top - int(4.5 * pixels_per_mm);
    session->move(view, (left.x + right.x) / 2, above + 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Rest(*session, view, Point{(left.x + right.x) / 2, above});
    ASSERT_NE(xsession::wait_for_window(probe_, "Markup Text"), 0u) << "the dimension's text dialog";
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    session->key(XK_Tab);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session->key(XK_Return);
    ASSERT_TRUE(xsession::wait_gone(probe_, "Markup Text")) << "OK takes the value";
    save(Settle(*session), "corners3_dimensioned");
    // The extension lines rise from the corners themselves.
    Image const dimensioned = session->grab_view();
    for (Point const corner : {left, right}) {
        Region const line = region(dimensioned, is_red, Rect{corner.x - 3, above + 5, corner.x + 4, boxes.top - 3});
        EXPECT_GT(line.height(), boxes.top - above - 12) << "an extension line at x = " << corner.x;
        EXPECT_NEAR(line.cx(), corner.x, 2) << "an extension line at its corner";
    }
    ASSERT_NO_FATAL_FAILURE(SaveAs(*session, origin, "two_boxes"));
    EXPECT_EQ(session->close(), 0);

    // The two corners where the document places them: the left box's
    // corner at -(centre + half), the right one's at centre + half, both at
    // the top, and the value across both.
    SavedMarkup const saved = read_markup("two_boxes.markup");
    std::string result;
    for (std::string const &options : saved.options)
        if (options.find("pt1") != std::string::npos)
            result = options;
    ASSERT_FALSE(result.empty()) << "a dimension is saved";
    Vec a, b;
    ASSERT_TRUE(pick_point(result, "pt1", &a)) << result;
    ASSERT_TRUE(pick_point(result, "pt2", &b)) << result;
    double const outer = L::centre + L::half, tolerance = 0.0002;
    EXPECT_NEAR(a.x, -outer, tolerance) << result;
    EXPECT_NEAR(b.x, outer, tolerance) << result;
    EXPECT_NEAR(a.y, b.y, tolerance) << result;
    EXPECT_NEAR(a.z, b.z, tolerance) << result;
    EXPECT_NEAR(std::fabs(a.y), L::half, tolerance) << "a top corner: " << result;
    EXPECT_NEAR(std::fabs(a.z), L::half, tolerance) << "a front corner: " << result;
    // The drawn distance: its value in metres first.
    size_t const dim = result.find("dim - 'distance#");
    ASSERT_NE(dim, std::string::npos) << result;
    std::istringstream value(result.substr(dim + std::strlen("dim - 'distance#")));
    value.imbue(std::locale::classic());
    double across = 0;
    ASSERT_TRUE(bool(value >> across)) << result;
    EXPECT_NEAR(across, 2 * outer, tolerance) << "the distance across both boxes: " << result;
}

/* The green box moved to the right with Move Component: the Measure tool
 * between the blue box's outer top corner and the green box's, where it
 * now stands, draws its result line from corner to corner, and the
 * Dimension tool files the green corner where the move put it, read from
 * how far the box moved in the picture. */
TEST_F(PlacedPointsWindowTest, AfterMoveComponentThePicksTakeTheComponentsNewPlace)
{
    using L = sample_document::two_boxes_layout;
    Point origin;
    auto session = Start(kBoxes, &origin);
    Window const view = session->view();
    Image const first = session->grab_view();
    int const h = int(first.height);
    Region const boxes = region(first, is_box, whole(first));
    Region const green = region(first, is_green, whole(first));
    double const pixels_per_mm = (boxes.right - boxes.left + 1) / 40.0;
    ASSERT_GT(pixels_per_mm, 5.0) << "the boxes fill the view";

    // Move Component (a label of the band above the toolbar), a click on
    // the green box and a drag of it 60 pixels to the right.
    Image const frame = session->grab_frame();
    Point const label = find_control_text(frame, control_text_picture(u"Move Component"), Rect{0, 0, int(frame.width), origin.y});
    ASSERT_GE(label.x, 0) << "the band's Move Component";
    Point const move_tool{label.x + 20, label.y + 4};
    Rest(*session, session->frame(), move_tool);
    Settle(*session);
    Point const grip{int(green.cx()), int(green.cy())};
    Rest(*session, view, grip);
    Settle(*session);
    session->move(view, grip.x, grip.y);
    session->button(Button1, true);
    MoveHeld(*session, grip, Point{grip.x + 60, grip.y});
    session->button(Button1, false);
    auto moved = [&](Image const &i) { return region(i, is_green, whole(i)).right > green.right + 40; };
    session->move(view, 5, h - 5);
    Image picture = session->wait_still_picture(view, moved, 15);
    save(session->grab_frame(), "moved0_green_moved");
    Region const now = region(picture, is_green, whole(picture));
    ASSERT_TRUE(moved(picture)) << "the green box moved right";
    double const shift_mm = (now.right - green.right) / pixels_per_mm;
    Rest(*session, session->frame(), move_tool);
    Settle(*session);

    // Measure between the outer top corners, the green one where it now is.
    Point const left{boxes.left, boxes.top}, right{now.right, now.top};
    ASSERT_EQ(now.top, boxes.top) << "moved along x only";
    ClickTool(*session, origin, kMeasure);
    Settle(*session);
    Rest(*session, view, left);
    Settle(*session);
    Rest(*session, view, right);
    session->move(view, 5, h - 5);
    picture = session->wait_still_picture(view, [&](Image const &i) { return region(i, is_red, Rect{right.x - 3, right.y - 3, right.x + 4, right.y + 4}).count > 0; }, 15);
    save(session->grab_frame(), "moved1_measured");
    int missing = 0;
    for (int x = left.x + 8; x <= right.x - 8; ++x)
        missing += region(picture, is_red, Rect{x, boxes.top - 3, x + 1, boxes.top + 4}).count > 0 ? 0 : 1;
    EXPECT_LT(missing, 8) << "the result line runs to the moved corner";
    session->key(XK_Escape);
    Settle(*session);
    session->key(XK_Escape);
    Settle(*session);

    // Dimension on the same corners, saved: the new comment's view shows
    // the boxes afresh, the corners found again there.
    NewCommentMade(*session, origin, "moved2_new_comment");
    session->move(view, 5, h - 5);
    picture = Settle(*session);
    picture = session->grab_view();
    Region const blue_again = region(picture, is_blue, whole(picture));
    Region const green_again = region(picture, is_green, whole(picture));
    Point const left2{blue_again.left, blue_again.top}, right2{green_again.right, green_again.top};
    ClickTool(*session, origin, kDimension);
    Settle(*session);
    Rest(*session, view, left2);
    Settle(*session);
    session->move(view, right2.x - 10, right2.y + 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Rest(*session, view, right2);
    Settle(*session);
    int const above = left2.y - 40;
    session->move(view, (left2.x + right2.x) / 2, above + 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Rest(*session, view, Point{(left2.x + right2.x) / 2, above});
    ASSERT_NE(xsession::wait_for_window(probe_, "Markup Text"), 0u) << "the dimension's text dialog";
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    session->key(XK_Tab);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session->key(XK_Return);
    ASSERT_TRUE(xsession::wait_gone(probe_, "Markup Text")) << "OK takes the value";
    save(Settle(*session), "moved3_dimensioned");
    ASSERT_NO_FATAL_FAILURE(SaveAs(*session, origin, "two_boxes"));
    EXPECT_EQ(session->close(), 0);

    SavedMarkup const saved = read_markup("two_boxes.markup");
    std::string result;
    for (std::string const &options : saved.options)
        if (options.find("pt1") != std::string::npos)
            result = options;
    ASSERT_FALSE(result.empty()) << "a dimension is saved";
    Vec a, b;
    ASSERT_TRUE(pick_point(result, "pt1", &a)) << result;
    ASSERT_TRUE(pick_point(result, "pt2", &b)) << result;
    double const outer = L::centre + L::half, mm = 0.001, pixel = mm / pixels_per_mm;
    EXPECT_NEAR(a.x, -outer, 0.0002) << result;
    EXPECT_NEAR(b.x, outer + shift_mm * mm, 2 * pixel) << "the green corner where the move put it: " << result;
    EXPECT_NEAR(b.y, L::half, 0.0002) << result;
}

/* On the two boxes, a text's leader whose tip is clicked on the blue box:
 * the snap marker shows under the pointer while it rests there, and the
 * tip saved is the point of the blue box's front face under the click;
 * a circle dragged 60 pixels on the green box is drawn while it is
 * dragged, in front of the face, and is made 60 pixels in radius. */
TEST_F(PlacedPointsWindowTest, ALeaderTipAndACircleLandWhereThePointerIs)
{
    using L = sample_document::two_boxes_layout;
    Point origin;
    auto session = Start(kBoxes, &origin);
    Window const view = session->view();
    Image const first = session->grab_view();
    Region const boxes = region(first, is_box, whole(first));
    Region const blue = region(first, is_blue, whole(first));
    Region const green = region(first, is_green, whole(first));
    double const pixels_per_mm = (boxes.right - boxes.left + 1) / 40.0;
    ASSERT_GT(pixels_per_mm, 5.0) << "the boxes fill the view";
    NewCommentMade(*session, origin, "tip0_new_comment");

    // A click on the blue box, away from its edges, places the tip: the
    // marker under the pointer, none over the green box.
    ClickTool(*session, origin, kTextWithLeader);
    Settle(*session);
    Point const tip{blue.left + blue.width() * 3 / 10, blue.top + blue.height() * 4 / 10};
    session->move(view, tip.x - 5, tip.y - 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Rest(*session, view, tip);
    Rect const near_tip{tip.x - 40, tip.y - 40, tip.x + 41, tip.y + 41};
    Image picture = session->wait_still_picture(view, [&](Image const &i) { return region(i, is_marker, near_tip).count > 10; }, 10);
    save(session->grab_frame(), "tip1_marker");
    Region const marker = region(picture, is_marker, near_tip);
    EXPECT_GT(marker.count, 10) << "the snap marker near the pointer";
    EXPECT_NEAR(marker.cx(), tip.x, 3) << "the marker under the pointer";
    EXPECT_NEAR(marker.cy(), tip.y, 3);
    EXPECT_EQ(region(picture, is_marker, Rect{green.left, green.top, green.right + 1, green.bottom + 1}).count, 0)
        << "no marker on the green box";

    // The text above the boxes.
    Point const text_at{tip.x - 40, boxes.top - 40};
    session->move(view, (tip.x + text_at.x) / 2, (tip.y + text_at.y) / 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Rest(*session, view, text_at);
    ASSERT_NO_FATAL_FAILURE(TypeMarkupText(*session, "Tip"));
    save(Settle(*session), "tip2_text_with_leader");

    // A circle on the green box: pressed inside its front face, dragged 60
    // pixels to the right and held there.
    ClickTool(*session, origin, kCircle);
    Settle(*session);
    Point const centre{green.left + green.width() * 4 / 10, green.top + green.height() * 6 / 10};
    Point const rim{centre.x + 60, centre.y};
    Rect const around{centre.x - 80, centre.y - 80, centre.x + 81, centre.y + 81};
    session->move(view, centre.x, centre.y);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session->button(Button1, true);
    MoveHeld(*session, centre, rim);
    picture = session->wait_still_picture(view, [&](Image const &i) { return ring(i, is_tool_band, centre, 56, 64, around).on > 200; }, 10);
    save(session->grab_frame(), "tip3_circle_band");
    Ring const band = ring(picture, is_tool_band, centre, 56, 64, around);
    EXPECT_GT(band.on, 200) << "the circle's band drawn on the face, 60 pixels about the press";
    EXPECT_LT(ring(picture, is_tool_band, centre, 66, 1000, around).on, 20) << "and no larger";
    session->button(Button1, false);
    picture = session->wait_still_picture(view, [&](Image const &i) { return ring(i, is_red, centre, 56, 64, around).on > 200; }, 10);
    save(session->grab_frame(), "tip4_circle_made");
    Ring const made = ring(picture, is_red, centre, 56, 64, around);
    EXPECT_GT(made.on, 200) << "the circle made 60 pixels about the press";
    EXPECT_LT(made.off, 20) << "and no larger or smaller";

    ASSERT_NO_FATAL_FAILURE(SaveAs(*session, origin, "two_boxes"));
    EXPECT_EQ(session->close(), 0);

    // The tip on the blue box's front face, where the click was: the
    // boxes' outline is 40 mm across from -(centre + half), their top at
    // +half.
    SavedMarkup const saved = read_markup("two_boxes.markup");
    ASSERT_EQ(saved.markers.size(), 1u) << "the leader's tip";
    Vec const t = saved.markers[0];
    double const mm = 0.001, outer = L::centre + L::half;
    double const x = -outer + (tip.x - boxes.left) / pixels_per_mm * mm;
    double const y = L::half - (tip.y - boxes.top) / pixels_per_mm * mm;
    EXPECT_NEAR(t.x, x, 2 / pixels_per_mm * mm) << "the tip under the click";
    EXPECT_NEAR(t.y, y, 2 / pixels_per_mm * mm);
    EXPECT_NEAR(std::fabs(t.z), L::half, 0.0002) << "on the front face";
    EXPECT_LT(t.x, -L::centre + L::half) << "on the blue box";
    // The circle: 60 pixels in radius.
    ASSERT_EQ(saved.circles.size(), 1u);
    Vec c;
    double r = 0;
    ASSERT_TRUE(circle_through(saved.circles[0], &c, &r));
    EXPECT_NEAR(r, 60 / pixels_per_mm * mm, 2 / pixels_per_mm * mm) << "the radius dragged";
}

/* The pixels of an arc about centre of radius r in the picture: those at
 * that distance, and those of its colour elsewhere in the box about it. */
Ring arc_ring(Image const &picture, Point centre, int r)
{
    return ring(picture, is_red, centre, r - 4, r + 4, Rect{centre.x - r - 20, centre.y - r - 20, centre.x + r + 21, centre.y + r + 21});
}

/* The same arc gesture on the part, over its face and then over the
 * background: a press, a drag of 60 pixels to the right, a release, a
 * move 60 pixels up and a click. Over the face the radius's band shows
 * in front of the face, 60 pixels about the press, while it is dragged;
 * each arc made is the quarter circle of radius 60 pixels about its
 * press from the right to the top, drawn and saved so. */
TEST_F(PlacedPointsWindowTest, AnArcDraggedOverTheFaceIsTheArcDraggedOverTheBackground)
{
    Point origin;
    auto session = StartPart(&origin);
    Window const view = session->view();
    Image const first = session->grab_view();
    Region const body = Body(first);
    ASSERT_GT(body.width(), 160) << "the part fills much of the view";
    save(session->grab_frame(), "arc0_part");

    struct Gesture {
        char const *name;
        Point press;
    };
    // The face: a point inside the body's outline, its left part (the
    // hole lies to the right); the background: below the body.
    int const h = int(first.height);
    Point const on_face{body.left + body.width() / 4, int(body.cy())};
    Point const background{body.left + body.width() / 4, body.bottom + 100};
    ASSERT_LT(background.y + 80, h) << "room below the part";
    for (Gesture const g : {Gesture{"face", on_face}, Gesture{"background", background}}) {
        std::string const step = std::string("arc_") + g.name;
        NewCommentMade(*session, origin, (step + "0_new_comment").c_str());
        ClickTool(*session, origin, kArc);
        Settle(*session);
        Point const press = g.press, right{press.x + 60, press.y}, up{press.x, press.y - 60};
        session->move(view, press.x, press.y);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        session->button(Button1, true);
        MoveHeld(*session, press, right);
        Rect const around{press.x - 80, press.y - 80, press.x + 81, press.y + 81};
        Image picture = session->wait_still_picture(
            view, [&](Image const &i) { return ring(i, is_tool_band, press, 56, 64, around).on > 200; }, 10);
        save(session->grab_frame(), step + "1_radius_band");
        Ring const band = ring(picture, is_tool_band, press, 56, 64, around);
        EXPECT_GT(band.on, 200) << g.name << ": the radius's band drawn 60 pixels about the press";
        EXPECT_LT(ring(picture, is_tool_band, press, 66, 1000, around).on, 20) << g.name << ": and no larger";
        session->button(Button1, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The sweep: a quarter turn up, led round the circle, then a click.
        for (int a = 5; a <= 90; a += 5) {
            double const phi = a * 3.14159265358979 / 180;
            session->move(view, press.x + int(std::lround(60 * std::cos(phi))), press.y - int(std::lround(60 * std::sin(phi))));
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        Settle(*session);
        session->click(view, up.x, up.y);
        picture = session->wait_still_picture(view, [&](Image const &i) { return arc_ring(i, press, 60).on > 60; }, 10);
        save(session->grab_frame(), step + "2_made");
        Ring const made = arc_ring(picture, press, 60);
        EXPECT_GT(made.on, 60) << g.name << ": the arc 60 pixels about the press";
        EXPECT_LT(made.off, 15) << g.name << ": nothing of it nearer or farther";
        // A quarter from the right to the top: no red below the press or
        // left of it.
        EXPECT_EQ(region(picture, is_red, Rect{press.x - 80, press.y + 4, press.x + 81, press.y + 81}).count, 0) << g.name;
        EXPECT_EQ(region(picture, is_red, Rect{press.x - 80, press.y - 80, press.x - 4, press.y + 81}).count, 0) << g.name;
    }
    ASSERT_NO_FATAL_FAILURE(SaveAs(*session, origin, "part"));
    EXPECT_EQ(session->close(), 0);

    // Both arcs saved as quarter circles: a right angle at the centre
    // between their ends, the middle point half way round.
    SavedMarkup const saved = read_markup("part.markup");
    ASSERT_EQ(saved.arcs.size(), 2u);
    std::vector<double> radii;
    for (std::vector<Vec> const &arc : saved.arcs) {
        Vec c;
        double r = 0;
        ASSERT_TRUE(circle_through(arc, &c, &r));
        Vec const a{arc[0].x - c.x, arc[0].y - c.y, arc[0].z - c.z}, b{arc[2].x - c.x, arc[2].y - c.y, arc[2].z - c.z};
        double const angle = std::acos((a.x * b.x + a.y * b.y + a.z * b.z) / (r * r)) * 180 / 3.14159265358979;
        EXPECT_NEAR(angle, 90, 4) << "a quarter circle";
        EXPECT_NEAR(distance(arc[0], arc[1]), distance(arc[1], arc[2]), r * 0.05) << "its middle half way round";
        radii.push_back(r);
    }
    EXPECT_NEAR(radii[0], radii[1], radii[1] * 0.05) << "the same arc over the face and over the background";
}

} // namespace
