// Keys into a dialog of the built program as a person gives them, each
// once the dialog is ready for it: Tab, and then the keyboard has moved to
// the next control; text typed into the field that holds the keyboard, and
// then the field shows it; the space bar on a check box, and then the box
// is drawn turned. The server gives a key to the window that holds
// the keyboard when the key comes, so a key sent before the program moved
// the focus lands in the control before. Shared by the window tests of the
// built program's dialogs; relies on the X11 viewer session
// (x11_viewer.h) and on the controls' text pictures (control_text.h).
//
// The X headers (through x11_viewer.h) before anything that undoes their
// Status macro.
#pragma once

#include "tests/viewer/program/x11_viewer.h"
#include "tests/platform/x_person.h"

#include <string>

#include "tests/viewer/program/control_text.h"

namespace dialog_fields {

/* The generous bound of each wait for a step of the program: a sanitizer
 * build on a machine as busy as it has cores is slow to answer. */
constexpr int kStepSeconds = 30;

/* Presses Tab over dialog and waits until the keyboard has left the
 * control that held it for another of the dialog's controls; answers that
 * control, or 0 after a failure that names `what` (where Tab should go)
 * when the keyboard did not move. */
inline Window tab_to_next(x11viewer::Session &session, Window dialog, char const *what)
{
    Display *dpy = session.probe();
    Window const from = xsession::wait_for_control_focus(dpy, dialog, kStepSeconds);
    EXPECT_NE(from, 0u) << "a control of the dialog holds the keyboard before Tab to " << what;
    session.key(XK_Tab);
    Window const to = xsession::wait_for_focus_to_leave(dpy, dialog, from, kStepSeconds);
    EXPECT_NE(to, 0u) << "Tab takes the keyboard to " << what;
    return to;
}

/* Types text (printable ASCII) into the control of dialog that holds the
 * keyboard and waits until the control shows it as the controls draw
 * text; false, after a failure that says so, when it does not. */
inline bool type_into_field(x11viewer::Session &session, Window dialog, std::string const &text)
{
    Display *dpy = session.probe();
    Window const field = xsession::wait_for_control_focus(dpy, dialog, kStepSeconds);
    EXPECT_NE(field, 0u) << "a field of the dialog holds the keyboard before \"" << text << "\" is typed";
    if (field == 0)
        return false;
    session.type(text);
    std::u16string const wanted(text.begin(), text.end());
    bool const shown = xsession::wait_until(
        [&] { return control_text_shows(x11viewer::grab(dpy, field), wanted); }, kStepSeconds);
    EXPECT_TRUE(shown) << "the field shows \"" << text << "\" as typed";
    return shown;
}

/* Presses the space bar on the check box of dialog that holds the keyboard
 * and waits until the box is drawn again (turned); false, after a failure
 * that says so, when it is not. */
inline bool toggle_check_box(x11viewer::Session &session, Window dialog)
{
    Display *dpy = session.probe();
    Window const box = xsession::wait_for_control_focus(dpy, dialog, kStepSeconds);
    EXPECT_NE(box, 0u) << "a check box of the dialog holds the keyboard before the space bar";
    if (box == 0)
        return false;
    platform::image::Image const before = x11viewer::grab(dpy, box);
    session.key(XK_space);
    bool const turned = xsession::wait_until(
        [&] {
            platform::image::Image const now = x11viewer::grab(dpy, box);
            return now.width == before.width && now.height == before.height &&
                   x11viewer::differing(now, before, 0, 0, int(now.width), int(now.height)) > 0;
        },
        kStepSeconds);
    EXPECT_TRUE(turned) << "the space bar turns the check box";
    return turned;
}

} // namespace dialog_fields
