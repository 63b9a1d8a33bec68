// The tablet drawing surface's in-process ink: our own rounded
// multiply-divide, the renderer's conversions at the screen's 96 pixels
// per inch, the pen paths of its three modes, and left-button drags in a
// window standing in for the pen while a mode is on.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/nevraview/tablet_surface.h"
#include "platform/ui/ui.h"

namespace {

namespace ui = platform::ui;

TEST(MulDiv, RoundsHalfAwayFromZeroAndRefusesWhatDoesNotFit)
{
    struct Case {
        int32_t number, numerator, denominator, expected;
    };
    for (Case const c : {
             Case{2540, 2, 96, 53},      // 52.9
             Case{2540, 1, 96, 26},      // 26.46
             Case{5, 3, 2, 8},           // 7.5 up
             Case{-5, 3, 2, -8},         // -7.5 away from zero
             Case{7, -3, 2, -11},        // -10.5
             Case{-7, -3, -2, -11},      // -10.5
             Case{96, 2540, 96, 2540},   // exact
             Case{INT_MAX, 2, 2, INT_MAX}, // the product needs 64 bits
             Case{INT_MAX, 2, 1, -1},    // too large
             Case{INT_MIN, 1, 1, INT_MIN},
             Case{INT_MIN, 1, -1, -1},   // 2^31 does not fit
             Case{1, 1, 0, -1},          // no denominator
         })
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected)
            << c.number << " * " << c.numerator << " / " << c.denominator;
}

TEST(InkRenderer, ConvertsAtTheScreensPixelsPerInch)
{
    CNevraInkRenderer renderer;
    // 96 pixels are an inch, 2540 hundredths of a millimetre.
    int32_t x = 96, y = 48;
    renderer.PixelToInkSpace(platform::kNullHandle, &x, &y);
    EXPECT_EQ(x, 2540);
    EXPECT_EQ(y, 1270);
    renderer.InkSpaceToPixel(platform::kNullHandle, &x, &y);
    EXPECT_EQ(x, 96);
    EXPECT_EQ(y, 48);
    int32_t a = 1, b = 2646;
    renderer.PixelToInkSpace(platform::kNullHandle, &a, nullptr); // 26.46
    renderer.InkSpaceToPixel(platform::kNullHandle, nullptr, &b); // 100.01
    EXPECT_EQ(a, 26);
    EXPECT_EQ(b, 100);
}

TEST(TabletSurface, EachModeDoesItsOwnWithAPenPath)
{
    CNevraTabletDrawingSurface surface(platform::kNullHandle);
    EXPECT_EQ(surface.GetOwnerId(), -1);
    int32_t const first[] = {96, 0, 192, 0};
    // No mode on: nothing.
    EXPECT_EQ(surface.InjectStroke(first, 4), nullptr);
    EXPECT_EQ(surface.GetInk()->GetCount(), 0u);

    surface.SetPenWidth(53);
    surface.SetPenColor(0x00FF00);
    surface.SetAntiAliased(false);
    surface.EnableInkCollection(true);
    CNevraInkStroke *stroke = surface.InjectStroke(first, 4);
    ASSERT_NE(stroke, nullptr);
    EXPECT_EQ(stroke->GetPoints(), (std::vector<int32_t>{2540, 0, 5080, 0}));
    EXPECT_EQ(stroke->GetDrawingAttributes().width, 53);
    EXPECT_EQ(stroke->GetDrawingAttributes().color, 0x00FF00u);
    EXPECT_FALSE(stroke->GetDrawingAttributes().antiAliased);
    int32_t const second[] = {96, 96, 97, 97};
    CNevraInkStroke *other = surface.InjectStroke(second, 4);
    ASSERT_NE(other, nullptr);

    // One mode at a time; switching off another mode leaves it on.
    surface.EnableInkSelect(true);
    EXPECT_FALSE(surface.IsCollecting());
    surface.EnableInkErase(false);
    EXPECT_TRUE(surface.IsSelecting());
    // A path crossing the middle of the first stroke, away from its ends,
    // selects it alone.
    int32_t const across[] = {144, -5, 144, 5};
    EXPECT_EQ(surface.InjectStroke(across, 4), nullptr);
    EXPECT_EQ(surface.GetSelection(), (CNevraInkStrokes{stroke}));

    // A path two pixels beside the second stroke touches nothing (half
    // the pen's 53 is one pixel's reach); over it, it marks it deleted.
    surface.EnableInkErase(true);
    int32_t const beside[] = {99, 96, 100, 96};
    surface.InjectStroke(beside, 4);
    EXPECT_FALSE(other->IsDeleted());
    int32_t const over[] = {96, 97, 97, 96};
    surface.InjectStroke(over, 4);
    EXPECT_TRUE(other->IsDeleted());
    EXPECT_FALSE(stroke->IsDeleted());
    EXPECT_EQ(surface.GetInk()->GetCount(), 2u) << "erased strokes stay, marked";
    surface.GetInk()->DeleteStroke(other);
    EXPECT_EQ(surface.GetInk()->GetStrokes(), (CNevraInkStrokes{stroke}));
}

std::vector<uint32_t> &received()
{
    static std::vector<uint32_t> messages;
    return messages;
}

intptr_t recording_proc(platform::Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (message == ui::kMsgLeftButtonDown || message == ui::kMsgLeftButtonUp || message == ui::kMsgMouseMove)
        received().push_back(message);
    return ui::default_window_proc(window, message, wparam, lparam);
}

TEST(TabletSurface, LeftDragsInItsWindowAreThePenWhileAModeIsOn)
{
    ui::WindowClass cls;
    cls.name = "TabletSurfaceTestView";
    cls.proc = &recording_proc;
    ASSERT_EQ(ui::register_class(cls), platform::Status::Ok);
    ui::CreateParams params;
    params.class_name = cls.name;
    params.width = 400;
    params.height = 300;
    platform::Handle const window = ui::create_window(params);
    ASSERT_NE(window, platform::kNullHandle);
    received().clear();
    {
        CNevraTabletDrawingSurface surface(window);
        auto drag = [&] {
            ui::send_message(window, ui::kMsgLeftButtonDown, ui::kMouseLeft, ui::pack_point(10, 20));
            ui::send_message(window, ui::kMsgMouseMove, ui::kMouseLeft, ui::pack_point(30, 40));
            ui::send_message(window, ui::kMsgLeftButtonUp, 0, ui::pack_point(50, 60));
        };
        surface.EnableInkCollection(true);
        drag();
        EXPECT_TRUE(received().empty()) << "the pen's messages do not reach the view";
        ASSERT_EQ(surface.GetInk()->GetCount(), 1u);
        std::vector<int32_t> expected;
        for (int32_t p : {10, 20, 30, 40, 50, 60})
            expected.push_back(MulDiv(p, 2540, 96));
        EXPECT_EQ(surface.GetInk()->GetStrokes()[0]->GetPoints(), expected);
        // A move without the left button is the view's.
        ui::send_message(window, ui::kMsgMouseMove, 0, ui::pack_point(70, 80));
        EXPECT_EQ(received(), (std::vector<uint32_t>{ui::kMsgMouseMove}));

        surface.EnableInkCollection(false);
        received().clear();
        drag();
        EXPECT_EQ(received().size(), 3u) << "mode off: the view's again";
        EXPECT_EQ(surface.GetInk()->GetCount(), 1u);
        surface.EnableInkCollection(true);
    }
    // The surface gone, the window has its own procedure back.
    received().clear();
    ui::send_message(window, ui::kMsgLeftButtonDown, ui::kMouseLeft, ui::pack_point(1, 1));
    EXPECT_EQ(received().size(), 1u);
    ui::destroy_window(window);
    ui::unregister_class(cls.name);
}

} // namespace
