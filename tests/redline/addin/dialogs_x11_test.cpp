// The add-in's dialogs on a private Xvfb, answered by a person at the
// server (the keys and the pointer through XTest, from a thread of its own
// while the dialog's modal loop runs on the test thread, as it does in the
// viewer): the markup text dialog takes the lines typed into its box and
// gives them to its caller on OK (the focus moved to it with Tab, or a
// click), escape cancels it; the picture chooser previews the picture
// whose name is typed and gives its path.
#include "tests/platform/x_person.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/image/image.h"
#include "platform/nevrautils/ESheetDialog.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"
#include "redline/addin/image_file_sheet.h"
#include "redline/addin/markup_text_dialog.h"
#include "redline/addin/redline_hooks.h"
#include "tests/redline/addin/sheet_responder.h"

namespace {

namespace ui = platform::ui;
using platform::Rect;

using sheet_test::Responder;

std::string utf8(EString const &s)
{
    char const *p = s.GetAsUTF8();
    return p ? p : "";
}

/* The shown children of a window, in reading order. */
std::vector<Window> children_in_order(Display *dpy, Window window)
{
    std::vector<Window> out = xsession::mapped_children(dpy, window);
    std::sort(out.begin(), out.end(), [&](Window a, Window b) {
        Rect const ra = xsession::screen_rect(dpy, a), rb = xsession::screen_rect(dpy, b);
        return ra.top != rb.top ? ra.top < rb.top : ra.left < rb.left;
    });
    return out;
}

class DialogsX11Test : public xvfbtest::XvfbSuite {
protected:
    void SetUp() override
    {
        if (!server_ready())
            GTEST_SKIP() << "Xvfb cannot start, so the dialogs are not tried on X11 here: " << why_not();
        if (!xsession::has_xtest(probe_))
            GTEST_SKIP() << "the server has no XTest extension";
        ui::init_controls();
        Hooks() = RedlineHooks();
        ui::WindowClass cls;
        cls.name = "DialogsX11Owner";
        cls.proc = ui::default_window_proc;
        cls.has_background = true;
        ui::register_class(cls);
        ui::CreateParams p;
        p.class_name = "DialogsX11Owner";
        p.title = "Owner";
        p.style = ui::kStyleOverlappedWindow | ui::kStyleVisible;
        p.width = 900;
        p.height = 700;
        owner_ = ui::create_window(p);
        ASSERT_NE(owner_, platform::kNullHandle);
        ASSERT_TRUE(pump_until([&] { return xsession::find_shown(probe_, "Owner") != 0; }));
        ui::set_focus(owner_);
        // The pointer rests on the owner, where the markup text dialog opens.
        xsession::move_to(probe_, 400, 300);
        ASSERT_TRUE(pump_until([&] { return ui::get_cursor_pos().x == 400 && ui::get_cursor_pos().y == 300; }));
    }

    void TearDown() override
    {
        if (owner_ != platform::kNullHandle && ui::is_window(owner_))
            ui::destroy_window(owner_);
        Hooks() = RedlineHooks();
    }

    platform::Handle owner_ = platform::kNullHandle;
};

TEST_F(DialogsX11Test, TheMarkupTextDialogGivesTheLinesTypedAndEscapeCancels)
{
    Responder responder;
    EMarkupTextDialog typed(-1, false, false, true, nullptr);
    typed.AddResponder(&responder);
    {
        xsession::Person person("Markup Text", [](Display *dpy) {
            ASSERT_NE(xsession::wait_for_window(dpy, "Markup Text"), 0u);
            // Return in the text box starts a new line; Tab takes the focus
            // to OK, where return ends the dialog.
            xsession::type_text(dpy, "first line");
            xsession::press_key(dpy, XK_Return);
            xsession::type_text(dpy, "second");
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            platform::image::save_file(xsession::screen_picture(dpy), platform::image::Format::Png,
                                       "dialogs_x11_markup_text.png");
            xsession::press_key(dpy, XK_Tab);
            xsession::press_key(dpy, XK_Return);
            EXPECT_TRUE(xsession::wait_gone(dpy, "Markup Text"));
        });
        EXPECT_TRUE(ESheetDialogLauncher::LaunchSheetInWindow(&typed, owner_));
    }
    EXPECT_EQ(responder.told, 1);
    EXPECT_TRUE(responder.accepted);
    EXPECT_EQ(utf8(typed.text), "first line\nsecond");
    EXPECT_EQ(utf8(typed.lineBreaks), "00") << "two lines, each ended by a hard break or the end";

    EMarkupTextDialog cancelled(-1, false, false, true, nullptr);
    cancelled.AddResponder(&responder);
    cancelled.text = EString("kept before");
    {
        xsession::Person person("Markup Text", [](Display *dpy) {
            ASSERT_NE(xsession::wait_for_window(dpy, "Markup Text"), 0u);
            xsession::type_text(dpy, " and more");
            xsession::press_key(dpy, XK_Escape);
            EXPECT_TRUE(xsession::wait_gone(dpy, "Markup Text"));
        });
        EXPECT_TRUE(ESheetDialogLauncher::LaunchSheetInWindow(&cancelled, owner_));
    }
    EXPECT_EQ(responder.told, 2);
    EXPECT_FALSE(responder.accepted);
    EXPECT_EQ(utf8(cancelled.text), "") << "a cancelled dialog gives no text";
}

TEST_F(DialogsX11Test, TheMarkupTextDialogsOkTakesAClick)
{
    Responder responder;
    EMarkupTextDialog clicked(-1, false, false, false, nullptr);
    clicked.AddResponder(&responder);
    {
        xsession::Person person("Markup Text", [](Display *dpy) {
            Window dialog = xsession::wait_for_window(dpy, "Markup Text");
            ASSERT_NE(dialog, 0u);
            xsession::type_text(dpy, "by mouse");
            // OK is the dialog's top left control, its text box beside it.
            std::vector<Window> parts = children_in_order(dpy, dialog);
            ASSERT_GE(parts.size(), 3u);
            Rect const ok = xsession::screen_rect(dpy, parts[0]);
            xsession::click(dpy, (ok.left + ok.right) / 2, (ok.top + ok.bottom) / 2);
            EXPECT_TRUE(xsession::wait_gone(dpy, "Markup Text"));
        });
        EXPECT_TRUE(ESheetDialogLauncher::LaunchSheetInWindow(&clicked, owner_));
    }
    EXPECT_TRUE(responder.accepted);
    EXPECT_EQ(utf8(clicked.text), "by mouse");
}

TEST_F(DialogsX11Test, ThePictureChooserPreviewsThePictureNamedAndGivesItsPath)
{
    // 200 x 100: red with a blue band along its top.
    platform::image::Image wide;
    wide.width = 200;
    wide.height = 100;
    wide.rgba.resize(200 * 100 * 4);
    for (uint32_t y = 0; y < 100; ++y)
        for (uint32_t x = 0; x < 200; ++x) {
            uint8_t *p = &wide.rgba[(size_t(y) * 200 + x) * 4];
            p[0] = y < 10 ? 0 : 255;
            p[1] = 0;
            p[2] = y < 10 ? 255 : 0;
            p[3] = 255;
        }
    std::string const file = "dialogs_x11_wide_" + std::to_string(getpid()) + ".png";
    ASSERT_EQ(platform::image::save_file(wide, platform::image::Format::Png, file), platform::Status::Ok);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);

    Responder responder;
    ImageFileDialog chooser;
    chooser.AddResponder(&responder);
    {
        xsession::Person person("Open", [&](Display *dpy) {
            Window dialog = xsession::wait_for_window(dpy, "Open");
            ASSERT_NE(dialog, 0u);
            xsession::type_text(dpy, file.substr(0, file.size() - 4));
            xsession::type_text(dpy, ".png");
            // The preview template is the dialog's window with windows of
            // its own; its first is the preview.
            Window preview = 0;
            for (Window c : xsession::mapped_children(dpy, dialog))
                if (!xsession::mapped_children(dpy, c).empty())
                    preview = children_in_order(dpy, c).front();
            ASSERT_NE(preview, 0u) << "the preview template";
            platform::image::Image shown;
            EXPECT_TRUE(xsession::wait_until([&] {
                shown = xsession::window_picture(dpy, preview);
                return shown.width > 0 &&
                       xsession::pixel(shown, int32_t(shown.width) / 2, int32_t(shown.height) / 2) ==
                           (xsession::Rgb{255, 0, 0});
            })) << "the picture is previewed";
            platform::image::save_file(xsession::screen_picture(dpy), platform::image::Format::Png,
                                       "dialogs_x11_chooser.png");
            // Drawn across the whole width and half as high, centred: the
            // blue band lies a quarter of the way down.
            if (shown.width > 0) {
                int32_t const w = int32_t(shown.width), h = int32_t(shown.height);
                EXPECT_EQ(xsession::pixel(shown, w / 2, h / 4 + 2), (xsession::Rgb{0, 0, 255}));
                EXPECT_EQ(xsession::pixel(shown, 2, h / 2), (xsession::Rgb{255, 0, 0}));
            }
            xsession::press_key(dpy, XK_Return);
            EXPECT_TRUE(xsession::wait_gone(dpy, "Open"));
        });
        EXPECT_TRUE(ESheetDialogLauncher::LaunchSheetInWindow(&chooser, owner_));
    }
    EXPECT_TRUE(responder.accepted);
    EXPECT_EQ(chooser.Path(), std::string(cwd) + "/" + file);
    std::remove(file.c_str());
}

} // namespace
