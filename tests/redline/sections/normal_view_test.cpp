/*
 * The cross-section pane's normal view: its button (33116) and Alt+N turn
 * the camera to look along the section plane's normal, through the
 * add-in's own section commands and its installed standard-view slot, on
 * the box from (0, 0, 0) to (10, 20, 30).
 */
#include <cmath>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialogs.h"
#include "platform/ui/ui.h"
#include "redline/addin/cross_section_tab.h"
#include "redline/addin/side_tabs.h"
#include "redline/sections/section_commands.h"
#include "tests/redline/sections/section_fixture.h"

namespace section_test {
namespace {

namespace ui = platform::ui;

// Hosts the add-in's cross-section tab in a bare popup window, so a test can set a plane through
// the add-in's commands, trigger the normal view from the pane or the keyboard, and then read the
// camera back.
class NormalViewTest : public SectionSceneTest {
protected:
    void SetUp() override
    {
        SectionSceneTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the code below would run on a half-built scene.
        if (HasFatalFailure())
            return;
        ASSERT_NE(Hooks().standardView, nullptr) << "the add-in installs the normal view";
        ui::WindowClass cls;
        cls.name = "NormalViewTestParent";
        cls.proc = ui::default_window_proc;
        ui::register_class(cls);
        ui::CreateParams params;
        params.class_name = "NormalViewTestParent";
        params.style = ui::kStylePopup | ui::kStyleVisible;
        params.width = 400;
        params.height = 600;
        parent = ui::create_window(params);
        ASSERT_NE(parent, platform::kNullHandle);
        tab = addin->GetCrossSectionTab();
        ASSERT_NE(tab, nullptr);
        tab->CreateTabWindow(parent, platform::Rect{0, 0, 240, 420}, EString("tab"), 0);
        pane = tab->PaneWindow();
        ASSERT_NE(pane, platform::kNullHandle);
        // Looking down onto the box, slanted.
        view->SetCamera(HPoint(35, 40, 45), HPoint(5, 10, 15), HPoint(0, 0, 1), 40, 40, "orthographic");
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp stopped early, so parent can still be the null handle
        // here.
        ui::destroy_window(parent);
        SectionSceneTest::TearDown();
    }

    void PressNormalView()
    {
        // The message has the shape of a real click: control id and notification code packed in
        // wparam, the button's handle in lparam.
        ui::send_message(pane, ui::kMsgCommand, ui::command_param(33116, ui::kButtonClicked),
                         static_cast<intptr_t>(ui::get_dialog_item(pane, 33116)));
    }
    void AltN()
    {
        ui::Message m;
        m.message = ui::kMsgSysKeyUp;
        m.wparam = 'N';
        // Bit 29 of a key message's lparam says that Alt was held. The expected 0 means the tab
        // acts on the key without claiming the message.
        m.lparam = intptr_t(1) << 29;
        EXPECT_EQ(tab->PreTranslateMessage(&m), 0);
    }

    /* The unit vector from the camera's target to its position, and its up
     * vector. */
    void Camera(float toward[3], float up[3])
    {
        HPoint position, target, u;
        float width = 0, height = 0;
        char projection[64] = "";
        view->GetCamera(&position, &target, &u, width, height, projection);
        float const d[3] = {position.x - target.x, position.y - target.y, position.z - target.z};
        float const length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        ASSERT_GT(length, 0.0f);
        for (int i = 0; i < 3; ++i)
            toward[i] = d[i] / length;
        // Up is copied without normalising, so comparing it with a unit vector checks its length
        // too.
        up[0] = u.x;
        up[1] = u.y;
        up[2] = u.z;
    }

    // Compares directions only; the camera's distance, target and field size are free to change.
    void ExpectCamera(float const toward[3], float const up[3], char const *what)
    {
        float got[3], got_up[3];
        Camera(got, got_up);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(got[i], toward[i], 1e-4) << what << " toward [" << i << "]";
            EXPECT_NEAR(got_up[i], up[i], 1e-4) << what << " up [" << i << "]";
        }
    }

    platform::Handle parent = platform::kNullHandle;
    CrossSectionTab *tab = nullptr;
    platform::Handle pane = platform::kNullHandle;
};

TEST_F(NormalViewTest, TheButtonAndAltNLookAlongTheSectionNormal)
{
    struct Case {
        int32_t orientation; // the section command that sets the plane
        bool flip;           // then flip the kept side (33043)
        bool alt;            // Alt+N instead of the button
        float toward[3];     // from the target to the camera
        float up[3];
    };
    // Flipping negates the view direction but leaves up alone. Looking along Y takes Z as up,
    // since Y would be parallel to the view. The rows pair both triggers with both flip states,
    // and the third expects +Y right after a flipped row, so choosing an orientation must not
    // inherit the earlier flip.
    Case const cases[] = {
        {33040, false, false, {1, 0, 0}, {0, 1, 0}},
        {33040, true, true, {-1, 0, 0}, {0, 1, 0}},
        {33041, false, true, {0, 1, 0}, {0, 0, 1}},
        {33039, true, false, {0, 0, -1}, {0, 1, 0}},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(std::to_string(c.orientation) + (c.flip ? " flipped" : "") + (c.alt ? " Alt+N" : ""));
        // The start offset (30, 30, 30) gives a direction of about (0.577, 0.577, 0.577), which
        // matches no row, so a trigger that does nothing fails instead of passing on the previous
        // row's camera.
        view->SetCamera(HPoint(35, 40, 45), HPoint(5, 10, 15), HPoint(0, 0, 1), 40, 40, "orthographic");
        addin->OnCommand(0, c.orientation, 0);
        if (c.flip)
            addin->OnCommand(0, 33043, 0);
        ASSERT_TRUE(PlaneExists());
        if (c.alt)
            AltN();
        else
            PressNormalView();
        ExpectCamera(c.toward, c.up, "normal view");
        EXPECT_EQ(view->GetViewMode(), ECmdStandardViews::kNormalView);
    }
}

} // namespace
} // namespace section_test
