// The viewer's window under X11 driven only by synthesized input (XTest)
// and read back from the server: the view shows the headless picture of the
// same document, the camera follows the mouse, the overlay buttons are drawn,
// the explode button plays on the program's clock and the section button
// cuts the view with a plane a drag moves, the add-in's
// accelerators start its tools, a drag draws a line, and a right click on
// the line opens its context menu as a popup window whose items run.
// Every step's picture is written beside the test (window_input_<pid>/).
#include "tests/viewer/program/window_suite.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>

#include "tests/process_folder.h"
#include "tools/make_sample_tsf/sample_document.h"

namespace {

using x11viewer::kBelowButtons;
using x11viewer::region;
using x11viewer::Region;
using x11viewer::Rgb;
using x11viewer::save;
using Image = platform::image::Image;

constexpr char kFrameTitle[] = "NevraViewer";
constexpr char kViewName[] = "NevraView view";
constexpr char kDocument[] = "two_boxes.tsf";

bool is_blue(Rgb p) { return p.b > 60 && p.b > p.r + 30 && p.b > p.g + 15; }
/* Below the overlay buttons' row, whose pictures have blue, green and red
 * strokes of their own. */
bool is_green(Rgb p) { return p.g > 60 && p.g > p.r + 30 && p.g > p.b + 30; }
bool is_red(Rgb p) { return p.r > 150 && p.g < 90 && p.b < 90; }
bool is_plate(Rgb p) { return p.r > 190 && std::abs(p.r - p.g) < 12 && std::abs(p.r - p.b) < 40; }

Image load(std::string const &file)
{
    std::ifstream in(file, std::ios::binary);
    std::string const bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Image image;
    platform::image::decode(reinterpret_cast<uint8_t const *>(bytes.data()), bytes.size(), image);
    return image;
}

/* The top-level windows of the display other than `except` that are on
 * screen. */
std::vector<Window> shown_top_levels(Display *dpy, Window except)
{
    std::vector<Window> shown;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count))
        return shown;
    for (unsigned int i = 0; i < count; ++i)
        if (children[i] != except && x11viewer::viewable(dpy, children[i]))
            shown.push_back(children[i]);
    if (children)
        XFree(children);
    return shown;
}

class WindowInputTest : public window_suite::WindowSuite {
protected:
    static void SetUpTestSuite()
    {
        OpenSuite("window_input");
        ASSERT_TRUE(folder_->entered());
        ASSERT_TRUE(sample_document::write_two_boxes(kDocument));
    }

    void SetUp() override
    {
        if (!ready_ || !probe_)
            GTEST_SKIP() << "Xvfb cannot start here: " << why_;
    }

    /* The program on the two boxes, its window shown with the boxes drawn. */
    std::unique_ptr<x11viewer::Session> start(std::vector<std::string> const &arguments = {kDocument})
    {
        auto session = std::make_unique<x11viewer::Session>(probe_, server_->display(), NEVRAVIEWER_PROGRAM,
                                                            arguments);
        EXPECT_TRUE(session->started());
        EXPECT_TRUE(session->wait_for_windows(kFrameTitle, kViewName, 60)) << "no view window within 60 s";
        Image const first = session->wait_picture(session->view(), [](Image const &i) {
            return region(i, is_blue).count > 200 && region(i, is_green).count > 200;
        });
        EXPECT_GT(region(first, is_blue).count, 200) << "the blue box is drawn";
        return session;
    }
};

/* The view part of the window is the picture a headless run of the same
 * document writes at the view's size, but for the overlay buttons, which
 * only a window has. */
TEST_F(WindowInputTest, TheViewShowsTheHeadlessPictureOfTheDocument)
{
    auto session = start();
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(probe_, session->view(), &a));
    std::string const command = std::string("env -u DISPLAY NEVRAVIEWER_PNG=window_input_headless.png ") +
                                "NEVRAVIEWER_SIZE=" + std::to_string(a.width) + "x" + std::to_string(a.height) +
                                " " + NEVRAVIEWER_PROGRAM + " " + kDocument + " > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    Image const picture = load("window_input_headless.png");
    ASSERT_EQ(picture.width, static_cast<uint32_t>(a.width));
    ASSERT_EQ(picture.height, static_cast<uint32_t>(a.height));
    // The overlay buttons stand in the top right corner.
    Region const plates = region(session->grab_view(), is_plate, a.width / 2, 0, a.width, 60);
    ASSERT_GT(plates.count, 100) << "the overlay buttons are drawn";
    int const skip_left = plates.left - 2, skip_bottom = plates.bottom + 2;
    auto outside_buttons_agree = [&](Image const &seen) {
        return x11viewer::differing(seen, picture, 0, 0, skip_left, a.height) == 0 &&
               x11viewer::differing(seen, picture, skip_left, skip_bottom, a.width, a.height) == 0;
    };
    Image const seen = session->wait_picture(session->view(), outside_buttons_agree, 20);
    save(seen, "window_input_view");
    EXPECT_EQ(x11viewer::differing(seen, picture, 0, 0, skip_left, a.height), 0);
    EXPECT_EQ(x11viewer::differing(seen, picture, skip_left, skip_bottom, a.width, a.height), 0);
    EXPECT_GT(region(picture, is_blue).count, 200);
    EXPECT_GT(region(picture, is_green).count, 200);
    EXPECT_EQ(region(picture, is_plate, a.width / 2, 0, a.width, 60).count, 0) << "no buttons in the file";
    EXPECT_EQ(session->close(), 0);
}

/* A window of another program laid over the view and taken away again
 * leaves the view as it was: the part it covered is drawn again, though
 * nothing in the scene changed. The screen is read, not the view window,
 * whose covered part the server does not keep. */
TEST_F(WindowInputTest, APartOfTheViewUncoveredIsDrawnAgain)
{
    auto session = start();
    Window const view = session->view();
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(probe_, view, &a));
    int const w = a.width, h = a.height;
    auto const [vx, vy] = session->on_screen(view, 0, 0);
    auto view_on_screen = [&, vx = vx, vy = vy] {
        Image const screen = xsession::screen_picture(probe_);
        Image part;
        part.width = uint32_t(w);
        part.height = uint32_t(h);
        part.rgba.assign(size_t(w) * size_t(h) * 4, 0);
        for (int y = 0; y < h && vy + y < int(screen.height); ++y)
            for (int x = 0; x < w && vx + x < int(screen.width); ++x)
                std::copy_n(&screen.rgba[(size_t(vy + y) * screen.width + size_t(vx + x)) * 4], 4,
                            &part.rgba[(size_t(y) * size_t(w) + size_t(x)) * 4]);
        return part;
    };
    // The view as it stands once the program has drawn it: the same
    // picture twice in a row.
    Image before = view_on_screen();
    for (int tries = 0; tries < 50; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Image now = view_on_screen();
        bool const same = x11viewer::differing(now, before, 0, 0, w, h, 0) == 0;
        before = std::move(now);
        if (same)
            break;
    }
    // A plain magenta window over the middle of the view, as a dialog lies.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0xFF00FF;
    Window const cover = XCreateWindow(probe_, DefaultRootWindow(probe_), vx + w / 4, vy + h / 4, unsigned(w / 2),
                                       unsigned(h / 2), 0, CopyFromParent, InputOutput, CopyFromParent,
                                       CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(probe_, cover);
    XSync(probe_, False);
    auto magenta = [](Rgb p) { return p.r > 200 && p.b > 200 && p.g < 50; };
    int const area = (w / 2) * (h / 2);
    Image covered;
    for (int tries = 0; tries < 100 && region(covered, magenta, 0, 0).count < area; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        covered = view_on_screen();
    }
    save(covered, "window_input_covered");
    ASSERT_EQ(region(covered, magenta, 0, 0).count, area) << "the cover shows over the view";
    XDestroyWindow(probe_, cover);
    XSync(probe_, False);
    Image uncovered;
    for (int tries = 0; tries < 100; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        uncovered = view_on_screen();
        if (x11viewer::differing(uncovered, before, 0, 0, w, h) == 0)
            break;
    }
    save(uncovered, "window_input_uncovered");
    EXPECT_EQ(region(uncovered, magenta, 0, 0).count, 0) << "nothing of the cover stays";
    EXPECT_EQ(x11viewer::differing(uncovered, before, 0, 0, w, h), 0) << "the view is as it was";
    EXPECT_EQ(session->close(), 0);
}

/* The wheel zooms about the pointer (turned towards the person, X's
 * button 5, it comes closer) and a left drag over the empty window
 * orbits: both change the picture, and the program goes on. */
TEST_F(WindowInputTest, TheWheelZoomsAndALeftDragOrbits)
{
    auto session = start();
    Window const view = session->view();
    Image const before = session->grab_view();
    int const boxes = region(before, is_blue).count + region(before, is_green).count;
    session->move(view, before.width / 2, before.height / 2);
    session->button(Button5, true);
    session->button(Button5, false);
    Image const zoomed = session->wait_picture(view, [&](Image const &i) {
        return region(i, is_blue).count + region(i, is_green).count > boxes * 11 / 10;
    });
    save(zoomed, "window_input_zoomed");
    EXPECT_GT(region(zoomed, is_blue).count + region(zoomed, is_green).count, boxes * 11 / 10) << "zoomed in";

    Region const blue = region(zoomed, is_blue);
    int const y = static_cast<int>(zoomed.height) - 30;
    session->drag(view, {{30, y}, {30 + static_cast<int>(zoomed.width) / 3, y}});
    Image const orbited = session->wait_picture(view, [&](Image const &i) {
        Region const now = region(i, is_blue);
        return std::abs(now.cx() - blue.cx()) > 10 || std::abs(now.count - blue.count) > blue.count / 10;
    });
    save(orbited, "window_input_orbited");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    save(session->grab_view(), "window_input_orbited_later.png");
    Region const now = region(orbited, is_blue);
    EXPECT_TRUE(std::abs(now.cx() - blue.cx()) > 10 || std::abs(now.count - blue.count) > blue.count / 10)
        << "the camera turned";
    EXPECT_TRUE(session->running());
    EXPECT_EQ(session->close(), 0);
}

/* What the window shows while a drag turns the camera is always a picture
 * of the view: a pixel of the empty window stays the view's black through
 * every step (no frame of another colour, such as a window made again and
 * cleared, shows between the pictures). */
TEST_F(WindowInputTest, ThePictureStaysTheViewsThroughADrag)
{
    auto session = start();
    Window const view = session->view();
    Image const before = session->grab_view();
    int const w = static_cast<int>(before.width), h = static_cast<int>(before.height);
    int const px = w / 3, py = 20;
    ASSERT_TRUE(x11viewer::near(x11viewer::pixel(before, px, py), Rgb{0, 0, 0}));
    session->move(view, 40, h - 30);
    session->button(Button1, true);
    std::string seen;
    for (int step = 1; step <= 12; ++step) {
        session->move(view, 40 + 12 * step, h - 30);
        auto const until = x11viewer::Clock::now() + std::chrono::milliseconds(250);
        while (x11viewer::Clock::now() < until) {
            XImage *one = XGetImage(probe_, view, px, py, 1, 1, AllPlanes, ZPixmap);
            ASSERT_NE(one, nullptr);
            unsigned long const p = XGetPixel(one, 0, 0);
            XDestroyImage(one);
            seen += (p & 0xFFFFFFu) == 0 ? '.' : '#';
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    session->button(Button1, false);
    save(session->grab_view(), "window_input_dragged.png");
    EXPECT_EQ(seen.find('#'), std::string::npos) << "the empty window's pixel through the drag: " << seen;
    EXPECT_EQ(session->close(), 0);
}

/* The explode button lies left of the cross-section button; a click on it
 * pushes the touching green box away over the playback time on the
 * program's clock, redrawing as it goes: the window passes through
 * pictures between the first and the last. */
TEST_F(WindowInputTest, TheExplodeButtonPlaysTheExplodeInTheWindow)
{
    auto session = start();
    Window const view = session->view();
    Image const before = session->grab_view();
    save(before, "window_input_buttons");
    Region const plates = region(before, is_plate, before.width / 2, 0, before.width, 60);
    ASSERT_GT(plates.count, 100) << "the overlay buttons are drawn";
    // Two plates side by side: the explode button is the left one.
    ASSERT_GT(plates.right - plates.left, 2 * (plates.bottom - plates.top)) << "two buttons in a row";
    double const gap_before = region(before, is_green).left - region(before, is_blue).right;
    session->click(view, plates.left + (plates.bottom - plates.top) / 2, (plates.top + plates.bottom) / 2);

    // The gap between the boxes, as the playback runs.
    std::set<long> gaps;
    Image last;
    auto const until = x11viewer::Clock::now() + std::chrono::seconds(30);
    while (x11viewer::Clock::now() < until) {
        last = session->grab_view();
        Region const blue = region(last, is_blue), green = region(last, is_green);
        if (blue.count > 50 && green.count > 50) {
            double const width = blue.right - blue.left + 1;
            // The gap measured in box widths: the zoom that follows the
            // boxes leaves that ratio to the move alone.
            gaps.insert(std::lround(10.0 * (green.left - blue.right) / width));
        }
        if (gaps.size() >= 4 && *gaps.rbegin() >= 5)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    save(last, "window_input_exploded");
    EXPECT_LE(gap_before, 3) << "the boxes touch at first";
    ASSERT_FALSE(gaps.empty());
    EXPECT_GE(*gaps.rbegin(), 5) << "the green box ends half a box width away or more";
    EXPECT_GE(gaps.size(), 3u) << "pictures between the first and the last were shown";
    EXPECT_EQ(session->close(), 0);
}

/* The cross-section button (the right one) turns the section on: the
 * button shows pressed and the view is cut by a plane across it; a left
 * drag on the plane's grid moves the plane along its normal, which moves
 * the cut. The camera is turned first, so that the plane (across the
 * original line of sight) is seen at a slant and a drag along the screen
 * runs along its normal. */
TEST_F(WindowInputTest, TheSectionButtonCutsTheViewAndADragMovesTheCut)
{
    auto session = start();
    Window const view = session->view();
    Image const first = session->grab_view();
    int const w = static_cast<int>(first.width), h = static_cast<int>(first.height);
    Region const plates = region(first, is_plate, w / 2, 0, w, 60);
    ASSERT_GT(plates.count, 100);
    session->drag(view, {{40, h - 20}, {40 + w / 5, h - 20}});
    session->move(view, 5, h - 5);
    Image const before = session->wait_picture(view, [&](Image const &i) {
        return x11viewer::differing(i, first, 0, 60, w, h) > 1000;
    });
    int const side = plates.bottom - plates.top + 1;
    auto pressed = [&](Image const &i) {
        return x11viewer::count_pixels(i, plates.right - side + 2, plates.top + 2, plates.right - 1, plates.top + 5,
                                       [](Rgb p) { return x11viewer::near(p, Rgb{0x99, 0xC2, 0xF0}, 12); });
    };
    ASSERT_EQ(pressed(before), 0);
    session->click(view, plates.right - side / 2, (plates.top + plates.bottom) / 2);
    session->move(view, 5, h - 5);
    Image const cut = session->wait_picture(view, [&](Image const &i) {
        return pressed(i) > 10 && x11viewer::differing(i, before, 0, 60, w, h) > 500;
    });
    save(cut, "window_input_section");
    EXPECT_GT(pressed(cut), 10) << "the button shows pressed";
    EXPECT_GT(x11viewer::differing(cut, before, 0, 60, w, h), 500) << "the view is cut";

    // The plane's outline (a saturated line: blue, or green while the
    // pointer is over the plane) before and after a drag from its middle.
    auto outline = [](Image const &i) {
        return region(i, [](Rgb p) {
            return (p.b > 150 && p.r < 60 && p.g < 60) || (p.g > 150 && p.r < 60 && p.b < 60);
        });
    };
    Region const plane = outline(cut);
    ASSERT_GT(plane.count, 100) << "the plane's outline shows";
    session->drag(view, {{w / 2, h / 2}, {w / 2 + 150, h / 2}}, Button1, 10, 40);
    auto shifted = [&](Region const &now) {
        return std::abs(now.left - plane.left) + std::abs(now.right - plane.right) +
               std::abs(now.top - plane.top) + std::abs(now.bottom - plane.bottom);
    };
    Image const moved = session->wait_picture(view, [&](Image const &i) { return shifted(outline(i)) > 6; });
    save(moved, "window_input_section_moved");
    EXPECT_GT(shifted(outline(moved)), 6) << "the plane moved with the drag";
    EXPECT_EQ(session->close(), 0);
}

/* Control+Shift+L starts the line tool (the add-in's accelerator table); a
 * drag over the window draws a red line; a right click on the line selects
 * it and opens its context menu as a popup window at the pointer; choosing
 * "Delete" there deletes the comment and its line goes. */
TEST_F(WindowInputTest, AnAcceleratorStartsTheLineToolAndTheLineHasAContextMenu)
{
    auto session = start();
    Window const view = session->view();
    Image const before = session->grab_view();
    int const w = static_cast<int>(before.width), h = static_cast<int>(before.height);
    // Red, below the overlay buttons (a picture of theirs has a red stroke).
    auto red = [&](Image const &i) { return region(i, is_red); };
    ASSERT_EQ(red(before).count, 0);
    session->move(view, w / 2, h - 40);
    session->key(XK_l, {XK_Control_L, XK_Shift_L});
    int const y = h - 60;
    session->drag(view, {{w / 5, y}, {w * 4 / 5, y}});
    // The band is drawn while the drag goes on: the line is the one that
    // stays once the program has caught up with the release.
    Image const drawn = session->wait_still_picture(view, [&](Image const &i) { return red(i).count > 100; }, 60);
    save(drawn, "window_input_line");
    Region const line = red(drawn);
    ASSERT_GT(line.count, 100) << "the line is drawn";
    EXPECT_NEAR(line.cy(), y, 4);
    EXPECT_NEAR(line.left, w / 5, 6);
    EXPECT_NEAR(line.right, w * 4 / 5, 6);

    // The line tool stays for the next line; its dispatcher carries the
    // markup edit handlers, which take the right click on the line.
    session->click(view, w / 2, y, Button3);
    std::vector<Window> popups;
    auto const until = x11viewer::Clock::now() + std::chrono::seconds(30);
    while (x11viewer::Clock::now() < until) {
        popups = shown_top_levels(probe_, session->frame());
        if (!popups.empty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(popups.size(), 1u) << "one popup menu";
    Window const menu = popups[0];
    XWindowAttributes ma;
    ASSERT_TRUE(XGetWindowAttributes(probe_, menu, &ma));
    auto const [mx, my] = session->on_screen(menu, 0, 0);
    auto const [px, py] = session->on_screen(view, w / 2, y);
    // At the pointer: below it, or above it where the screen ends first.
    EXPECT_NEAR(mx, px, 2) << "the menu opens at the pointer";
    EXPECT_TRUE(std::abs(my - py) <= 2 || std::abs(my + ma.height - py) <= 2) << my << " " << py;
    Image const shown = session->wait_picture(menu, [](Image const &i) { return i.width > 20; });
    save(shown, "window_input_menu");
    // Reply, a separator, Delete, Properties..., rows of one height (the
    // reviewer's own markup: another reviewer's has Reply alone).
    int const rows = 4;
    ASSERT_GE(ma.height, rows * 14) << "four rows";
    int const row = (ma.height - 2) / rows;
    session->click(menu, ma.width / 2, 1 + 2 * row + row / 2);
    Image const after = session->wait_picture(view, [&](Image const &i) { return red(i).count == 0; });
    save(after, "window_input_deleted");
    EXPECT_EQ(red(after).count, 0) << "the line went with its comment";
    EXPECT_TRUE(shown_top_levels(probe_, session->frame()).empty()) << "the menu closed";
    EXPECT_EQ(session->close(), 0);
}

/* The rubber band of the line tool is drawn over the view's saved picture
 * while the button is held: it follows the pointer, its old end goes when
 * the band shortens, and every pixel off the band's row stays the picture
 * the view had before the drag. */
TEST_F(WindowInputTest, TheLineToolsBandFollowsADragAndLeavesNoTrail)
{
    auto session = start();
    Window const view = session->view();
    Image const before = session->grab_view();
    int const w = static_cast<int>(before.width), h = static_cast<int>(before.height);
    int const y = h - 60;
    // The band's light green, on the band's row (the boxes lie above it).
    auto is_band = [](Rgb p) { return p.g > 200 && p.r > 60 && p.r < p.g - 60 && p.b > 60 && p.b < p.g - 60; };
    auto band = [&](Image const &i, int x0, int x1) { return region(i, is_band, x0, y - 6, x1, y + 7); };
    ASSERT_EQ(band(before, 0, w).count, 0);
    session->move(view, w / 2, h - 40);
    session->key(XK_l, {XK_Control_L, XK_Shift_L});
    session->move(view, w / 5, y);
    session->button(Button1, true);
    for (int k = 1; k <= 6; ++k)
        session->move(view, w / 5 + k * (w * 3 / 5) / 6, y);
    Image const long_band =
        session->wait_picture(view, [&](Image const &i) { return band(i, w * 3 / 5, w * 4 / 5 - 4).count > 20; });
    save(long_band, "window_input_band_long");
    EXPECT_GT(band(long_band, w * 3 / 5, w * 4 / 5 - 4).count, 20) << "the band reaches the pointer";

    session->move(view, w * 2 / 5, y);
    Image const short_band =
        session->wait_picture(view, [&](Image const &i) { return band(i, w / 2, w).count == 0; });
    save(short_band, "window_input_band_short");
    EXPECT_EQ(band(short_band, w / 2, w).count, 0) << "the band's old end is gone";
    EXPECT_GT(band(short_band, w / 5 + 4, w * 2 / 5 - 4).count, 20) << "the band ends at the pointer";
    int changed = 0;
    for (int yy = kBelowButtons; yy < h; ++yy)
        for (int x = 0; x < w; ++x)
            if (std::abs(yy - y) > 8) {
                Rgb const a = x11viewer::pixel(short_band, x, yy), b = x11viewer::pixel(before, x, yy);
                changed += a.r != b.r || a.g != b.g || a.b != b.b ? 1 : 0;
            }
    EXPECT_EQ(changed, 0) << "off the band's row the view is the picture before the drag";
    session->button(Button1, false);
    EXPECT_EQ(session->close(), 0);
}

} // namespace
