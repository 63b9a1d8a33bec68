// What the first pictures of a document show in the built program, under a
// private Xvfb and driven by XTest: the toolbars' states (enabled, greyed)
// in the very first picture of the frame after a large document opens are
// the ones the frame settles to; the two boxes' front faces keep their
// colours through a turn from the left, across the angle at which the
// light's highlight fills a face; the sample sphere shows no seam from its
// pole to its rim and no hole at its pole. Each step's picture is written
// into the test's folder (first_frame_<pid>/).
//
// The X headers (through markup_window_fixture.h) before anything that
// undoes their Status macro.
#include "tests/viewer/program/markup_window_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/viewer/program/control_text.h"
#include "tools/make_sample_tsf/sample_document.h"

namespace {

using namespace markup_window;
using x11viewer::Region;

/* The sphere's faces, red, as the view shades them (its highlight pink). */
bool is_sphere(Rgb p) { return p.r > 60 && p.r > p.g + 40 && p.r > p.b + 40; }
/* Nearly black: the view's background, or an inside seen through a gap. */
bool is_dark(Rgb p) { return p.r < 40 && p.g < 40 && p.b < 40; }
/* A pixel whose colour is gone: each channel near full. */
bool is_washed(Rgb p) { return p.r > 200 && p.g > 200 && p.b > 200; }

/* Writes the sphere document of n x n points in a child process (a
 * million triangles are built and written there, not in the test's own
 * memory). */
bool write_sphere(char const *file, int n)
{
    pid_t const pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0)
        _exit(sample_document::write(file, n) ? 0 : 1);
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/* The labelled commands of the frame's toolbar band. */
constexpr char16_t const *kBandLabels[] = {u"Open Markup...", u"Save Markup As...", u"Move Component",
                                           u"Measure",        u"Cross Section",     u"Explode"};

class FirstFrameTest : public markup_window::MarkupWindowTest {
protected:
    static void SetUpTestSuite() { SetUpSuite("first_frame"); }

    /* The program on document, without waiting for anything but its
     * frame and view windows. */
    static std::unique_ptr<x11viewer::Session> Launch(char const *document)
    {
        auto session = std::make_unique<x11viewer::Session>(probe_, server_->display(), NEVRAVIEWER_PROGRAM,
                                                            std::vector<std::string>{document});
        EXPECT_TRUE(session->wait_for_windows("NevraViewer", "NevraView view", 120)) << "no window within 120 s";
        return session;
    }

    /* The band above the markup toolbar, in a frame picture. */
    static Rect Band(Image const &frame, Point origin) { return Rect{0, 0, int32_t(frame.width), origin.y}; }

    /* Whether a labelled command of the band shows enabled: its label,
     * found in the band, drawn in the text colour, black (a greyed label
     * is drawn in a mid grey). */
    static bool LabelEnabled(Image const &frame, Point origin, char16_t const *label)
    {
        Image const text = control_text_picture(label);
        Point const at = find_control_text(frame, text, Band(frame, origin));
        EXPECT_GE(at.x, 0) << "the band shows its label";
        if (at.x < 0)
            return false;
        return region(frame, [](Rgb p) { return p.r < 40 && p.g < 40 && p.b < 40; }, at.x, at.y,
                      at.x + int(text.width), at.y + int(text.height))
                   .count > 10;
    }

    /* The sphere's disk in a picture of the view, and the dark pixels on
     * the meridian from its pole (the disk's middle: the sphere is seen
     * from above its pole) to its rim. */
    struct SphereLook {
        Region disk;
        int dark_on_meridian = 0;
    };
    static SphereLook LookAtSphere(Image const &view)
    {
        SphereLook look;
        look.disk = region(view, is_sphere);
        if (look.disk.count == 0)
            return look;
        int const cx = int(look.disk.cx()), cy = int(look.disk.cy()), radius = look.disk.width() / 2;
        look.dark_on_meridian =
            region(view, is_dark, cx + radius / 20, cy - 4, cx + radius * 9 / 10, cy + 5).count;
        return look;
    }
};

/* The 1M-triangle sphere opened: in the first picture of the frame that
 * shows the sphere and the markup toolbar, every button of the markup
 * toolbar and every labelled command of the band shows the state that the
 * frame settles to on a small sphere (a document of the same kind whose
 * view is ready at once), and those of a document without comments: Open
 * Markup enabled, Save Markup As, Explode and Reply greyed, New Comment
 * enabled. They used to show the states of before the document for
 * seconds, until the first idle moment after the view had prepared its
 * picks. */
TEST_F(FirstFrameTest, TheToolbarsShowTheDocumentsStatesInTheFirstPicture)
{
    ASSERT_TRUE(write_sphere("sphere_101.tsf", 101));
    ASSERT_TRUE(write_sphere("sphere_709.tsf", 709));
    Image settled;
    Point settled_origin;
    {
        auto small = Launch("sphere_101.tsf");
        int32_t const band =
            small->on_screen(small->view(), 0, 0).second - small->on_screen(small->frame(), 0, 0).second;
        small->wait_picture(small->frame(), [&](Image const &i) {
            return toolbar_->Find(i, &settled_origin, band) && LabelEnabled(i, settled_origin, u"Open Markup...");
        });
        settled = Settle(*small);
        save(settled, "states1_small_sphere_settled");
        ASSERT_TRUE(toolbar_->Find(settled, &settled_origin, band));
        ASSERT_TRUE(LabelEnabled(settled, settled_origin, u"Open Markup...")) << "the small sphere is open";
        EXPECT_EQ(small->close(), 0);
    }

    auto session = Launch("sphere_709.tsf");
    int32_t const band = session->on_screen(session->view(), 0, 0).second -
                         session->on_screen(session->frame(), 0, 0).second;
    // The first picture of the frame with the sphere in the view and the
    // markup toolbar drawn: read back as often as the server gives it.
    Point origin{-1, -1};
    Image first;
    auto const until = x11viewer::Clock::now() + std::chrono::seconds(180);
    while (x11viewer::Clock::now() < until) {
        Image const frame = session->grab_frame();
        Image const view = session->grab_view();
        if (frame.width > 0 && region(view, is_sphere).count > 5000 && toolbar_->Find(frame, &origin, band)) {
            first = frame;
            break;
        }
    }
    ASSERT_GT(first.width, 0u) << "the sphere and the markup toolbar showed";
    save(first, "states2_large_sphere_first_picture");
    ASSERT_EQ(origin.x, settled_origin.x) << "the frames are laid out alike";
    ASSERT_EQ(origin.y, settled_origin.y);

    EXPECT_TRUE(LabelEnabled(first, origin, u"Open Markup...")) << "Open Markup with a document open";
    EXPECT_FALSE(LabelEnabled(first, origin, u"Save Markup As...")) << "no markup to save";
    EXPECT_FALSE(LabelEnabled(first, origin, u"Explode")) << "nothing exploded";
    EXPECT_FALSE(toolbar_->Shows(first, origin, kReply)) << "Reply with no comment chosen";
    EXPECT_FALSE(toolbar_->Shows(first, origin, kSaveAs)) << "Save Markup As on the markup toolbar";
    EXPECT_TRUE(toolbar_->Shows(first, origin, kNewComment)) << "New Comment on a document";
    for (char16_t const *label : kBandLabels)
        EXPECT_EQ(LabelEnabled(first, origin, label), LabelEnabled(settled, origin, label))
            << "the band's label " << std::string(label, label + std::char_traits<char16_t>::length(label));
    for (markup_toolbar::Button const &b : toolbar_->Buttons())
        EXPECT_EQ(toolbar_->Shows(first, origin, b.command), toolbar_->Shows(settled, origin, b.command))
            << "the markup toolbar's button " << b.command;

    // The large sphere has no seam either.
    Image const view = session->grab_view();
    save(view, "states3_large_sphere");
    SphereLook const look = LookAtSphere(view);
    ASSERT_GT(look.disk.width(), 100);
    EXPECT_EQ(look.dark_on_meridian, 0) << "no slit from the pole to the rim";
    EXPECT_EQ(session->close(), 0);
}

/* The two boxes turned from the left in small steps, through the angle at
 * which a front face's normal halves the angle between the eye and the
 * light that follows the camera (the highlight then lies on every point
 * of the face at once): at every step both front faces keep their blue
 * and green, and no part of them turns white. They used to turn white
 * there, and one Right arrow further brought their colours back. */
TEST_F(FirstFrameTest, FrontFacesKeepTheirColoursThroughATurnFromTheLeft)
{
    ASSERT_TRUE(sample_document::write_two_boxes("two_boxes.tsf"));
    Point origin;
    auto session = Start("two_boxes.tsf", &origin);
    Window const view = session->view();
    Image const ahead = session->grab_view();
    save(ahead, "turn0_ahead");
    int const w = int(ahead.width), h = int(ahead.height);
    int const blue_ahead = region(ahead, markup_window::is_blue).count;
    int const green_ahead = region(ahead, markup_window::is_green).count;
    ASSERT_GT(blue_ahead, 10000);
    ASSERT_GT(green_ahead, 10000);
    EXPECT_EQ(region(ahead, is_washed).count, 0);
    // Twelve drags of 8 pixels to the right over empty space along the
    // bottom: the camera goes round to the left, past the angle of the
    // highlight (some 40 pixels) and on.
    for (int step = 1; step <= 12; ++step) {
        session->drag(view, {{w / 2, h - 30}, {w / 2 + 8, h - 30}}, Button1, 4);
        Settle(*session);
        Image const turned = session->grab_view();
        save(turned, "turn" + std::to_string(step));
        Region const blue = region(turned, markup_window::is_blue);
        Region const green = region(turned, markup_window::is_green);
        EXPECT_GT(blue.count, blue_ahead * 7 / 10) << "the blue face at step " << step;
        EXPECT_GT(green.count, green_ahead * 7 / 10) << "the green face at step " << step;
        EXPECT_LT(region(turned, is_washed).count, 20) << "white pixels at step " << step;
        // The middle of each face: its own hue, well clear of white.
        Rgb const b = x11viewer::pixel(turned, int(blue.cx()), int(blue.cy()));
        Rgb const g = x11viewer::pixel(turned, int(green.cx()), int(green.cy()));
        EXPECT_GT(b.b - b.r, 100) << "blue at step " << step << ": " << b.r << " " << b.g << " " << b.b;
        EXPECT_GT(g.g - g.r, 100) << "green at step " << step << ": " << g.r << " " << g.g << " " << g.b;
    }
    // And the turn did happen: the left side of the blue box shows.
    Image const last = session->grab_view();
    EXPECT_GT(x11viewer::differing(ahead, last, 0, x11viewer::kBelowButtons, w, h), 1000) << "the camera turned";
    session->close();
}

/* The sample sphere of 101 x 101 points, seen from above its pole: no
 * dark slit runs from the pole to the rim (the inside of the far side
 * used to show through the gap between the grid's last longitude and its
 * first), and brought near, no hole shows at the pole. */
TEST_F(FirstFrameTest, TheSphereShowsNoSeamAndNoHoleAtItsPole)
{
    ASSERT_TRUE(write_sphere("sphere_101.tsf", 101));
    auto session = Launch("sphere_101.tsf");
    Image const view =
        session->wait_still_picture(session->view(), [](Image const &i) { return region(i, is_sphere).count > 5000; });
    save(view, "sphere_101");
    SphereLook const look = LookAtSphere(view);
    ASSERT_GT(look.disk.width(), 100) << "the sphere is drawn";
    EXPECT_EQ(look.dark_on_meridian, 0) << "no slit from the pole to the rim";
    // The same strip on the other side of the pole, which no seam ever
    // crossed, is as free of dark pixels: the look holds on a lit sphere.
    int const cx = int(look.disk.cx()), cy = int(look.disk.cy()), radius = look.disk.width() / 2;
    EXPECT_EQ(region(view, is_dark, cx - radius * 9 / 10, cy - 4, cx - radius / 20, cy + 5).count, 0);
    // The pole brought near with the wheel over it (the wheel zooms about
    // the pointer): the surface closes over it, no hole in a ring of
    // triangles shows the background.
    int const red_before = look.disk.count;
    for (int turn = 0; turn < 8; ++turn) {
        session->click(session->view(), cx, cy, Button5);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    Image const near = session->wait_still_picture(
        session->view(), [&](Image const &i) { return region(i, is_sphere).count > red_before * 3 / 2; });
    save(near, "sphere_101_pole_near");
    EXPECT_GT(region(near, is_sphere).count, red_before * 3 / 2) << "the wheel brought the pole near";
    EXPECT_EQ(region(near, is_dark, cx - 40, cy - 40, cx + 41, cy + 41).count, 0) << "no hole at the pole";
    EXPECT_EQ(session->close(), 0);
}

} // namespace
