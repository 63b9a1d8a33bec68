/*
 * Tests of the axis triad on a view that draws (through the OpenGL driver
 * into an image): its square placed from the device's pixel size, clicks
 * on and beside it, and the triad in the picture: each arrow a cylinder
 * from the origin and a cone at its end, in its colour, with its label
 * beyond the tip.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "graphics/modelview/HBaseView.h"
#include "graphics/modelview/HEventInfo.h"
#include "platform/image/image.h"
#include "platform/ui/ui.h"
#include "tolvar.h"
#include "update/driver_lookup.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;

class DrawnAxisTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        TC_Reset_System();
        ASSERT_EQ(platform::ui::select_backend(platform::ui::Backend::Headless), platform::Status::Ok);
        std::vector<uint8_t> white(size_t(kWidth) * kHeight * 4, 255);
        TC_Open_Segment("/axis test images");
        image_ = TC_KInsert_Image(0, 0, 0, "rgba", kWidth, kHeight, white.data());
        TC_Close_Segment();
        void *window = reinterpret_cast<void *>(static_cast<intptr_t>(image_));
        view_ = std::make_unique<HBaseView>(nullptr, nullptr, "opengl", "axis", window);
        view_->Init();
        TC_Open_Segment_By_Key(view_->GetViewKey());
        TC_Set_Driver_Options("debug = 1048576, no border, no update interrupts");
        TC_Close_Segment();
        ASSERT_NE(find_started_driver(view_->GetDriverPath()), nullptr);
        view_->SetWindowColor(HPoint(1, 1, 1));
        view_->ForceUpdate();
    }

    void TearDown() override
    {
        view_.reset();
        TC_Reset_System();
    }

    std::vector<float> axis_window() const
    {
        std::vector<float> w(4, 0.0f);
        TC_Open_Segment_By_Key(view_->GetAxisTriadKey());
        TC_Show_Window(&w[0], &w[1], &w[2], &w[3]);
        TC_Close_Segment();
        return w;
    }

    uint32_t pixel(int x, int y) const
    {
        uint8_t p[4] = {};
        TC_Show_Partial_Image(image_, x, y, 1, 1, p);
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }

    void save_png(std::string const &name) const
    {
        platform::image::Image img;
        img.width = kWidth;
        img.height = kHeight;
        img.rgba.resize(size_t(kWidth) * kHeight * 4);
        TC_Show_Partial_Image(image_, 0, 0, kWidth, kHeight, img.rgba.data());
        platform::image::save_file(img, platform::image::Format::Png, name + ".png");
    }

    TC_Key image_ = -1;
    std::unique_ptr<HBaseView> view_;
};

TEST_F(DrawnAxisTest, TheSquareIsSizedFromTheDevicesPixels)
{
    // The device answers its size without a blank after the comma.
    char answer[256] = {};
    TC_Show_Device_Info(view_->GetDriverPath(), "pixels", answer);
    EXPECT_STREQ(answer, "64,48");

    view_->SetAxisMode(1);
    view_->AdjustAxisWindow(16, nullptr);
    std::vector<float> const w = axis_window();
    std::vector<float> const expected = {-1, 2 * 16.0f / kWidth - 1, -1, 2 * 16.0f / kHeight - 1};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(w[i], expected[i], 1e-6f) << i;

    // Turned off and on again, the triad takes its square at once.
    view_->SetAxisMode(0);
    view_->SetAxisMode(2);
    std::vector<float> const again = axis_window();
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(again[i], expected[i], 1e-6f) << i;
}

TEST_F(DrawnAxisTest, ClicksInTheSquareAreTakenAndChangeNoView)
{
    view_->SetAxisMode(1);
    view_->AdjustAxisWindow(16, nullptr);
    HCamera before;
    view_->GetCamera(&before);
    int const view_mode = view_->GetViewMode();

    HEventInfo inside(view_.get()), outside(view_.get());
    inside.SetPoint(0, 4, kHeight - 5, MVO_LBUTTON);
    outside.SetPoint(0, kWidth - 5, 4, MVO_LBUTTON);
    ASSERT_LT(inside.GetMouseWindowPos().x, -0.5f);
    ASSERT_LT(inside.GetMouseWindowPos().y, -0.5f) << "pixel rows count from the top";
    ASSERT_GT(outside.GetMouseWindowPos().x, 0.5f);

    // Beside the square: not taken, so other listeners see it.
    EXPECT_EQ(view_->OnLButtonDown(outside), HLISTENER_PASS);
    EXPECT_EQ(view_->OnMouseMove(outside), HLISTENER_PASS);
    EXPECT_EQ(view_->OnLButtonUp(outside), HLISTENER_PASS);

    // On it: press, a move (without a debug z-buffer nothing follows it)
    // and the release are taken; the view stays as it was.
    EXPECT_EQ(view_->OnLButtonDown(inside), HLISTENER_CONSUMED);
    EXPECT_EQ(view_->OnMouseMove(inside), HLISTENER_CONSUMED);
    EXPECT_EQ(view_->OnLButtonUp(inside), HLISTENER_CONSUMED);
    EXPECT_EQ(view_->GetViewMode(), view_mode);
    HCamera after;
    view_->GetCamera(&after);
    EXPECT_FLOAT_EQ(after.position.x, before.position.x);
    EXPECT_FLOAT_EQ(after.position.z, before.position.z);

    // A release with no press before it is not the triad's.
    EXPECT_EQ(view_->OnLButtonUp(inside), HLISTENER_PASS);
    // A move without the button held is not either.
    EXPECT_EQ(view_->OnLButtonDown(inside), HLISTENER_CONSUMED);
    HEventInfo hover(view_.get());
    hover.SetPoint(0, 4, kHeight - 5, 0);
    EXPECT_EQ(view_->OnMouseMove(hover), HLISTENER_PASS);
}

TEST_F(DrawnAxisTest, ADragWithADebugZBufferEndsTheClick)
{
    view_->SetAxisMode(2);
    view_->AdjustAxisWindow(16, nullptr);
    // The view only asks whether a debug z-buffer is set.
    int marker = 0;
    view_->SetDebugZBuffer(reinterpret_cast<HDebugZBuffer *>(&marker));
    HEventInfo press(view_.get()), drag(view_.get());
    press.SetPoint(0, 4, kHeight - 5, MVO_LBUTTON);
    drag.SetPoint(0, 8, kHeight - 8, MVO_LBUTTON);
    HPoint const window = drag.GetMouseWindowPos();
    EXPECT_EQ(view_->OnLButtonDown(press), HLISTENER_CONSUMED);
    EXPECT_EQ(view_->OnMouseMove(drag), HLISTENER_CONSUMED);
    // The move's point becomes the triad's own position in pixels, which
    // lies further from the window's lower left corner.
    EXPECT_NE(drag.GetMouseWindowPos().x, window.x);
    EXPECT_EQ(drag.GetFlags(), unsigned(MVO_LBUTTON));
    // Released after the drag: the click is over and not the triad's.
    EXPECT_EQ(view_->OnLButtonUp(drag), HLISTENER_PASS);
    EXPECT_EQ(view_->OnLButtonUp(press), HLISTENER_PASS);
    view_->SetDebugZBuffer(nullptr);
}

TEST_F(DrawnAxisTest, TheTriadIsDrawnInItsCornerOnly)
{
    view_->SetAxisMode(1);
    view_->AdjustAxisWindow(24, nullptr);
    view_->ForceUpdate();
    save_png("view_axis_triad");
    // Something other than the white window inside the square; the rest of
    // the window stays white (the view has no model).
    int coloured = 0;
    for (int y = kHeight - 24; y < kHeight; ++y)
        for (int x = 0; x < 24; ++x)
            coloured += pixel(x, y) != 0xFFFFFFu;
    EXPECT_GT(coloured, 10);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (x >= 26 || y < kHeight - 26) {
                ASSERT_EQ(pixel(x, y), 0xFFFFFFu) << x << ", " << y;
            }
}

/* Window position of pixel (x, y) of the view, as an event gives it. */
HPoint window_position(HBaseView &view, int x, int y)
{
    HEventInfo at(&view);
    at.SetPoint(0, x, y, MVO_LBUTTON);
    return at.GetMouseWindowPos();
}

bool names(std::string const &path, char const *word)
{
    return path.find(word) != std::string::npos;
}

/* The pathnames of what a click at pixel (x, y) selects in the triad,
 * best first, found as the triad's release looks for them. */
std::vector<std::string> triad_hits(HBaseView &view, int x, int y)
{
    HPoint const window = window_position(view, x, y);
    float const outer[3] = {window.x, window.y, window.z};
    float p[3] = {};
    TC_Open_Segment_By_Key(view.GetAxisTriadKey());
    TC_Compute_Coordinates(".", "outer window", outer, "local window", p);
    TC_Close_Segment();
    TC_Open_Segment_By_Key(view.GetViewKey());
    TC_Set_Driver_Options("selection proximity = 0.001");
    TC_Close_Segment();
    TC_Open_Segment_By_Key(view.GetAxisTriadKey());
    TC_Set_Rendering_Options("attribute lock=(selectability)");
    TC_Set_Heuristics("no related selection limit");
    TC_Set_Selectability("geometry = on");
    std::vector<std::string> hits;
    for (bool more = TC_Compute_Selection(view.GetDriverPath(), ".", "v", p[0], p[1]) > 0; more;
         more = TC_Find_Related_Selection() != 0) {
        char name[5000] = {};
        TC_Show_Selection_Pathname(name);
        std::string lower(name);
        for (char &c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        hits.push_back(lower);
    }
    TC_Set_Selectability("everything = off");
    TC_Set_Heuristics("related selection limit = 5");
    TC_Close_Segment();
    view.SetDefaultSelectionProximity(view.GetDefaultSelectionProximity());
    return hits;
}

/* The pixel where the triad shows its point `at` (in the triad's own
 * coordinates), when its hits pass `wanted`. */
template <typename Wanted>
bool pixel_of(HBaseView &view, int size, HPoint const &at, Wanted wanted, int &px, int &py)
{
    float const in[3] = {at.x, at.y, at.z};
    float local[3] = {};
    TC_Open_Segment_By_Key(view.GetAxisTriadKey());
    TC_Compute_Coordinates(".", "world", in, "local pixels", local);
    TC_Close_Segment();
    int const x = int(std::lround(local[0])), y = kHeight - size + int(std::lround(local[1]));
    if (!wanted(triad_hits(view, x, y)))
        return false;
    px = x;
    py = y;
    return true;
}

std::string proximity_of(HBaseView &view)
{
    char text[256] = {};
    TC_Open_Segment_By_Key(view.GetViewKey());
    TC_Show_One_Driver_Option("selection proximity", text);
    TC_Close_Segment();
    return text;
}

class ClickedAxisTest : public DrawnAxisTest {
protected:
    void SetUp() override
    {
        DrawnAxisTest::SetUp();
        view_->SetAxisMode(2);
        view_->AdjustAxisWindow(kSize, nullptr);
    }

    /* Press and release at pixel (x, y); the release's answer. */
    int click(int x, int y)
    {
        HEventInfo event(view_.get());
        event.SetPoint(0, x, y, MVO_LBUTTON);
        EXPECT_EQ(view_->OnLButtonDown(event), HLISTENER_CONSUMED);
        return view_->OnLButtonUp(event);
    }

    static constexpr int kSize = 48;
};

TEST_F(ClickedAxisTest, AClickOnTheXYPlaneTurnsToItsView)
{
    // Seen from the iso direction, a point of the XY quarter disc away
    // from the iso wedges and the arrows.
    view_->SetViewMode(8);
    view_->ForceUpdate();
    int x = -1, y = -1;
    ASSERT_TRUE(pixel_of(*view_, kSize, HPoint(0.27f, 0.27f, 0.0f),
                         [](std::vector<std::string> const &hits) {
                             return !hits.empty() && names(hits[0], "xyplane") &&
                                    std::none_of(hits.begin(), hits.end(),
                                                 [](std::string const &h) { return names(h, "isoplane"); });
                         },
                         x, y));
    EXPECT_EQ(click(x, y), HLISTENER_CONSUMED);
    EXPECT_EQ(view_->GetViewMode(), 2);
    save_png("view_axis_click_xy");
}

TEST_F(ClickedAxisTest, TheIsoWedgesWinOverAPlaneHitFirst)
{
    // Where the iso wedge over the XY quarter disc covers it, seen from
    // either side of the XY plane: from one side the plane comes first.
    bool plane_first = false;
    for (ViewMode side : {2, 3}) {
        view_->SetViewMode(side);
        view_->ForceUpdate();
        int x = -1, y = -1;
        std::vector<std::string> hits;
        ASSERT_TRUE(pixel_of(*view_, kSize, HPoint(0.14f, 0.14f, 0.0f),
                             [&hits](std::vector<std::string> const &found) {
                                 hits = found;
                                 return std::any_of(found.begin(), found.end(),
                                                    [](std::string const &h) { return names(h, "isoplane"); }) &&
                                        std::any_of(found.begin(), found.end(),
                                                    [](std::string const &h) { return names(h, "xyplane"); });
                             },
                             x, y))
            << side;
        plane_first = plane_first || !names(hits[0], "isoplane");
        EXPECT_EQ(click(x, y), HLISTENER_CONSUMED);
        EXPECT_EQ(view_->GetViewMode(), 8) << side;
    }
    EXPECT_TRUE(plane_first) << "from one side a plane is hit before the iso wedge";
}

TEST_F(ClickedAxisTest, EveryClickRestoresVisualSelectionAndTheProximity)
{
    view_->SetDefaultSelectionProximity(0.25f);
    std::string const proximity = proximity_of(*view_);
    ASSERT_NE(proximity.find("0.25"), std::string::npos) << proximity;
    for (bool visual : {true, false}) {
        view_->SetVisibilitySelectionMode(visual);
        // One click on the triad's corner, one on an empty part of its
        // square: both are the triad's and leave the settings as they were.
        for (int x : {0, kSize - 2}) {
            EXPECT_EQ(click(x, kHeight - kSize + 1), HLISTENER_CONSUMED);
            EXPECT_EQ(view_->GetVisibilitySelectionMode(), visual);
            EXPECT_EQ(proximity_of(*view_), proximity);
        }
    }
}

TEST_F(ClickedAxisTest, ADragEndsWithoutAViewChange)
{
    view_->SetViewMode(8);
    view_->ForceUpdate();
    int x = -1, y = -1;
    ASSERT_TRUE(pixel_of(*view_, kSize, HPoint(0.27f, 0.27f, 0.0f),
                         [](std::vector<std::string> const &hits) {
                             return !hits.empty() && names(hits[0], "xyplane");
                         },
                         x, y));
    int marker = 0;
    view_->SetDebugZBuffer(reinterpret_cast<HDebugZBuffer *>(&marker));
    HEventInfo event(view_.get());
    event.SetPoint(0, x, y, MVO_LBUTTON);
    EXPECT_EQ(view_->OnLButtonDown(event), HLISTENER_CONSUMED);
    HEventInfo drag(view_.get());
    drag.SetPoint(0, x, y, MVO_LBUTTON);
    EXPECT_EQ(view_->OnMouseMove(drag), HLISTENER_CONSUMED);
    event.SetPoint(0, x, y, MVO_LBUTTON);
    EXPECT_EQ(view_->OnLButtonUp(event), HLISTENER_PASS);
    EXPECT_EQ(view_->GetViewMode(), 8);
    view_->SetDebugZBuffer(nullptr);
}

/* A triad filling a 200 x 200 picture, to read its arrows and labels by
 * pixels. The stroked font the labels use is given known glyphs for X, Y
 * and Z (two, three and four strokes across a 12-unit em) before the view
 * starts, so that the labels' pixels test where and how the triad puts
 * them, not the built-in font's data. */
class TriadPictureTest : public ::testing::Test {
public:
    struct Rgb {
        int r, g, b;
    };

protected:
    static constexpr int kSide = 200;

    void SetUp() override
    {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        TC_Reset_System();
        ASSERT_EQ(platform::ui::select_backend(platform::ui::Backend::Headless), platform::Status::Ok);
        static uint8_t const glyphs[] = {
            3, 12, 8, 0,                                                   // format 3, em 12, advance 8
            0x00, 0x58, 8, 0, 0, 0, 0, 2, 1, 0, 7, 12, 2, 1, 12, 7, 0, 0, // X
            0x00, 0x59, 8, 0, 0, 0, 0, 3, 1, 12, 4, 6, 7, 12, 2, 4, 6, 4, 0, 0, // Y
            0x00, 0x5a, 8, 0, 0, 0, 0, 4, 1, 12, 7, 12, 1, 0, 7, 0, 0,       // Z
        };
        TC_Define_Font("Dorudad", "encoding=unicode", int32_t(sizeof glyphs), glyphs);
        std::vector<uint8_t> white(size_t(kSide) * kSide * 4, 255);
        TC_Open_Segment("/triad picture images");
        image_ = TC_KInsert_Image(0, 0, 0, "rgba", kSide, kSide, white.data());
        TC_Close_Segment();
        void *window = reinterpret_cast<void *>(static_cast<intptr_t>(image_));
        view_ = std::make_unique<HBaseView>(nullptr, nullptr, "opengl", "triad", window);
        view_->Init();
        TC_Open_Segment_By_Key(view_->GetViewKey());
        TC_Set_Driver_Options("debug = 1048576, no border, no update interrupts");
        TC_Close_Segment();
        ASSERT_NE(find_started_driver(view_->GetDriverPath()), nullptr);
        view_->SetWindowColor(HPoint(1, 1, 1));
        view_->ForceUpdate();
        view_->SetAxisMode(1);
        view_->AdjustAxisWindow(kSide, nullptr);
    }

    void TearDown() override
    {
        view_.reset();
        TC_Reset_System();
    }

    Rgb pixel(int x, int y) const
    {
        uint8_t p[4] = {};
        TC_Show_Partial_Image(image_, x, y, 1, 1, p);
        return {p[0], p[1], p[2]};
    }

    /* The picture's pixel (x right, y down) that shows the triad's world
     * point p: the triad's square is the whole picture. */
    void pixel_of(HPoint const &p, int &x, int &y) const
    {
        float const in[3] = {p.x, p.y, p.z};
        float out[3] = {};
        TC_Open_Segment_By_Key(view_->GetAxisTriadKey());
        TC_Compute_Coordinates(".", "world", in, "local pixels", out);
        TC_Close_Segment();
        x = int(std::lround(out[0]));
        y = int(std::lround(out[1]));
    }

    void save_png(std::string const &name) const
    {
        platform::image::Image img;
        img.width = kSide;
        img.height = kSide;
        img.rgba.resize(size_t(kSide) * kSide * 4);
        TC_Show_Partial_Image(image_, 0, 0, kSide, kSide, img.rgba.data());
        platform::image::save_file(img, platform::image::Format::Png, name + ".png");
    }

    TC_Key image_ = -1;
    std::unique_ptr<HBaseView> view_;
};

/* Whether p is of the colour whose channel is `channel` (0 red, 1 green,
 * 2 blue): that channel well lit and clearly above the other two. */
bool of_colour(TriadPictureTest::Rgb const &p, int channel)
{
    int const c[3] = {p.r, p.g, p.b};
    return c[channel] >= 60 && c[channel] > c[(channel + 1) % 3] + 40 && c[channel] > c[(channel + 2) % 3] + 40;
}

bool white(TriadPictureTest::Rgb const &p)
{
    return p.r >= 230 && p.g >= 230 && p.b >= 230;
}

HPoint along(HPoint const &axis, float s, HPoint const &side, float t)
{
    return HPoint(axis.x * s + side.x * t, axis.y * s + side.y * t, axis.z * s + side.z * t);
}

TEST_F(TriadPictureTest, EachArrowIsACylinderAndAConeInItsColourWithItsLabelBeyondTheTip)
{
    HPoint const x_axis(1, 0, 0), y_axis(0, 1, 0), z_axis(0, 0, 1);
    struct Arrow {
        char const *label;
        HPoint axis;
        int channel; // X blue, Y green, Z red
    };
    Arrow const arrows[] = {{"X", x_axis, 2}, {"Y", y_axis, 1}, {"Z", z_axis, 0}};
    // Three directions to look from, each showing two arrows across the
    // picture (the third points at the eye); `side` is the other arrow's
    // axis, across the first on the screen.
    struct Look {
        char const *name;
        HPoint position, up;
        int first, second; // arrows across the picture
    };
    Look const looks[] = {{"along z", HPoint(0, 0, -5), y_axis, 0, 1},
                          {"along x", HPoint(5, 0, 0), y_axis, 1, 2},
                          {"along y", HPoint(0, 5, 0), z_axis, 0, 2}};
    for (Look const &look : looks) {
        SCOPED_TRACE(look.name);
        view_->SetCamera(look.position, HPoint(0, 0, 0), look.up, 2, 2, "orthographic");
        view_->ForceUpdate();
        save_png(std::string("view_axis_triad_") + look.name[6]);
        for (int which : {look.first, look.second}) {
            Arrow const &arrow = arrows[which];
            HPoint const &side = arrows[which == look.first ? look.second : look.first].axis;
            SCOPED_TRACE(arrow.label);
            // (s along the arrow, t across it, expected): the cylinder of
            // radius 0.05 from the origin to 0.5, the cone from radius 0.1
            // at 0.5 to its tip at 0.6 (radius 0.08 at 0.52, 0.01 at 0.59).
            struct Probe {
                float s, t;
                bool ink;
                char const *what;
            };
            Probe const probes[] = {
                {0.3f, 0, true, "the cylinder's middle"},
                {0.3f, 0.03f, true, "inside the cylinder's radius"},
                {0.3f, -0.03f, true, "inside the cylinder's radius"},
                {0.3f, 0.08f, false, "beyond the cylinder's radius"},
                {0.3f, -0.08f, false, "beyond the cylinder's radius"},
                {0.52f, 0.065f, true, "the cone's base, wider than the cylinder"},
                {0.52f, -0.065f, true, "the cone's base, wider than the cylinder"},
                {0.59f, 0.045f, false, "beside the cone's tip"},
                {0.59f, -0.045f, false, "beside the cone's tip"},
            };
            for (Probe const &probe : probes) {
                int px = 0, py = 0;
                pixel_of(along(arrow.axis, probe.s, side, probe.t), px, py);
                Rgb const seen = pixel(px, py);
                if (probe.ink)
                    EXPECT_TRUE(of_colour(seen, arrow.channel))
                        << probe.what << " (" << px << ", " << py << "): " << seen.r << "," << seen.g << "," << seen.b;
                else
                    EXPECT_TRUE(white(seen))
                        << probe.what << " (" << px << ", " << py << "): " << seen.r << "," << seen.g << "," << seen.b;
            }
            // The label: ink of the arrow's colour beyond the tip, within
            // 0.3 of the axis, and none of it on the far side of the
            // origin.
            auto ink_between = [&](float s0, float s1) {
                int x0, y0, x1, y1;
                pixel_of(along(arrow.axis, s0, side, -0.3f), x0, y0);
                pixel_of(along(arrow.axis, s1, side, 0.3f), x1, y1);
                int count = 0;
                for (int y = std::max(0, std::min(y0, y1)); y <= std::min(kSide - 1, std::max(y0, y1)); ++y)
                    for (int x = std::max(0, std::min(x0, x1)); x <= std::min(kSide - 1, std::max(x0, x1)); ++x)
                        count += of_colour(pixel(x, y), arrow.channel);
                return count;
            };
            EXPECT_GE(ink_between(0.62f, 1.0f), 15) << "the label beyond the tip";
            EXPECT_EQ(ink_between(-1.0f, -0.12f), 0) << "nothing of the arrow behind the origin";
        }
    }
}

} // namespace
