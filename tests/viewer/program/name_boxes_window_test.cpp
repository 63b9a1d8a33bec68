// File names in the file dialogs' boxes as a person meets them: the built
// nevraviewer with the markup add-in under a private Xvfb, driven only by
// the pointer and the keys through the server's XTest extension and read
// back from the server. A document whose name is not UTF-8 and holds a
// right-to-left override has its markup saved under its very bytes, and
// the box that asks whether to replace that file names it escaped; a name
// typed with a right-to-left override and a zero-width space that names no
// file is named escaped in the box that says so. Each step's picture is
// written into the test's folder (name_boxes_window_<pid>/).
//
// The X headers (through markup_window_fixture.h) before anything that
// undoes their Status macro.
#include "tests/viewer/program/markup_window_fixture.h"
#include "tests/viewer/program/program_windows.h"
#include "tests/platform/x_person.h"

#include <X11/Xutil.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/viewer/program/control_text.h"
#include "tests/viewer/program/script_keyboard.h"
#include "tools/make_sample_tsf/sample_document.h"

namespace {

using namespace markup_window;

constexpr int kStepSeconds = 30;

bool shows_text(Image const &image, std::string const &text)
{
    return control_text_shows(image, std::u16string(text.begin(), text.end()));
}

/* Waits until window shows every one of texts; answers the last picture. */
Image wait_for_texts(Display *dpy, Window window, std::vector<std::string> const &texts)
{
    Image seen;
    xsession::wait_until(
        [&] {
            seen = xsession::screen_part(dpy, window);
            return std::all_of(texts.begin(), texts.end(), [&](std::string const &t) { return shows_text(seen, t); });
        },
        kStepSeconds);
    return seen;
}

/* A shown top-level window titled title other than `besides` (a box over
 * the dialog of the same title), waited for; 0 when none comes. */
Window wait_for_box(Display *dpy, char const *title, Window besides)
{
    Window box = 0;
    xsession::wait_until(
        [&] {
            for (Window top : xsession::mapped_children(dpy, DefaultRootWindow(dpy))) {
                char *name = nullptr;
                if (top != besides && xsession::viewable(dpy, top) && XFetchName(dpy, top, &name) && name) {
                    bool const titled = std::string(name) == title;
                    XFree(name);
                    if (titled)
                        box = top;
                }
            }
            return box != 0;
        },
        kStepSeconds);
    return box;
}

class NameBoxesWindowTest : public markup_window::MarkupWindowTest {
protected:
    static void SetUpTestSuite() { SetUpSuite("name_boxes_window"); }

    /* The band's labels: runs of ink above the view, the first of them
     * the frame's "Open Markup..." (the toolbar's origin is below the
     * band's first row). */
    static std::vector<Rect> BandLabels(x11viewer::Session &session, Point origin)
    {
        return group_labels(session.grab_frame(), origin.y);
    }
};

TEST_F(NameBoxesWindowTest, MarkupOfADocumentNamedInBytesIsSavedUnderThemAndItsBoxNamesItEscaped)
{
    // A Latin-1 "é" and a right-to-left override: the markup's name
    // offered is the document's stem and extension, byte for byte.
    std::string const stem = "n\xe9\xe2\x80\xae";
    std::string const document = stem + ".tsf";
    std::string const markup = stem + "-tsf.All Reviews.markup";
    ASSERT_TRUE(sample_document::write_two_boxes(document.c_str()));
    std::remove(markup.c_str());

    Point origin;
    auto session = Start(document, &origin);
    Window const view = session->view();
    Window const frame = session->frame();
    Image const first = session->grab_view();
    int const w = int(first.width), h = int(first.height);
    // A comment with a line to save.
    NewComment(*session, origin);
    ClickTool(*session, origin, kLine);
    session->drag(view, {{w / 5, h - 60}, {w * 4 / 5, h - 60}});
    session->wait_picture(view, [&](Image const &i) { return region(i, is_red).count > 100; });

    // Saved with the name the save dialog offers, then again: the second
    // time the dialog asks whether to replace the file it names.
    Window save_dialog = 0;
    for (int round = 0; round < 2; ++round) {
        ClickTool(*session, origin, kSaveAs);
        Window const reviews = program_windows::wait_for_dialog(probe_, "Save Markup As", kStepSeconds);
        ASSERT_NE(reviews, 0u) << "the Reviews dialog";
        ASSERT_TRUE(xsession::wait_for_keyboard(probe_, reviews, kStepSeconds)) << "the Reviews dialog has the keys";
        session->key(XK_Return);
        save_dialog = xsession::wait_for_window(probe_, "Save As", kStepSeconds);
        ASSERT_NE(save_dialog, 0u) << "the save dialog";
        ASSERT_NE(xsession::wait_for_control_focus(probe_, save_dialog, kStepSeconds), 0u)
            << "the save dialog's name box has the keys";
        if (round == 0) {
            save(wait_for_texts(probe_, save_dialog, {"Save", "Cancel"}), "save_dialog_0");
        } else {
            // The folder's list names the file saved escaped, as the box
            // below does.
            std::string const row = "n\\xE9\\u202E-tsf.All Reviews.markup";
            Image const listed = wait_for_texts(probe_, save_dialog, {"Save", "Cancel", row});
            save(listed, "save_dialog_1");
            EXPECT_TRUE(shows_text(listed, row)) << "the folder's list names the file escaped";
        }
        session->key(XK_Return);
        if (round == 0) {
            struct stat st {};
            EXPECT_TRUE(xsession::wait_until([&] { return stat(markup.c_str(), &st) == 0 && st.st_size > 0; },
                                             kStepSeconds))
                << "the markup is written under the document's own bytes";
            EXPECT_TRUE(xsession::wait_gone(probe_, "Save As", kStepSeconds));
        }
    }
    Window const box = wait_for_box(probe_, "Save As", save_dialog);
    ASSERT_NE(box, 0u) << "the question whether to replace the file";
    std::string const named = "n\\xE9\\u202E-tsf.All Reviews.markup already exists.";
    Image const replace = wait_for_texts(probe_, box, {named, "Do you want to replace it?"});
    save(replace, "box_replace");
    EXPECT_TRUE(shows_text(replace, named)) << "the box names the file escaped";
    EXPECT_TRUE(shows_text(replace, "Do you want to replace it?"));
    session->key(XK_Escape);
    EXPECT_TRUE(xsession::wait_until([&] { return !xsession::viewable(probe_, box); }, kStepSeconds))
        << "No keeps the file";
    ASSERT_TRUE(xsession::wait_for_keyboard(probe_, save_dialog, kStepSeconds));
    session->key(XK_Escape);
    EXPECT_TRUE(xsession::wait_gone(probe_, "Save As", kStepSeconds));

    // A name typed that names no file: the box that says so names it
    // escaped, the override and the zero-width space that would hide.
    std::vector<Rect> const labels = BandLabels(*session, origin);
    ASSERT_FALSE(labels.empty()) << "the band's first toolbar";
    Rest(*session, frame, markup_toolbar::centre(labels[0]));
    Window const opening = xsession::wait_for_window(probe_, "Open Markup", kStepSeconds);
    ASSERT_NE(opening, 0u) << "the open dialog";
    ASSERT_NE(xsession::wait_for_control_focus(probe_, opening, kStepSeconds), 0u)
        << "the open dialog's name box has the keys";
    {
        x11viewer::ScriptKeyboard keyboard(probe_);
        keyboard.type(*session, U"gone\u202Ex\u200B.markup");
        session->key(XK_Return);
        Window const missing = wait_for_box(probe_, "Open Markup", opening);
        ASSERT_NE(missing, 0u) << "the box that says the file is not found";
        std::string const gone = "gone\\u202Ex\\u200B.markup";
        Image const told = wait_for_texts(probe_, missing, {gone, "File not found."});
        save(told, "box_not_found");
        EXPECT_TRUE(shows_text(told, gone)) << "the box names the file escaped";
        EXPECT_TRUE(shows_text(told, "File not found."));
        session->key(XK_Return);
        EXPECT_TRUE(xsession::wait_until([&] { return !xsession::viewable(probe_, missing); }, kStepSeconds));
    }
    ASSERT_TRUE(xsession::wait_for_keyboard(probe_, opening, kStepSeconds));
    session->key(XK_Escape);
    EXPECT_TRUE(xsession::wait_gone(probe_, "Open Markup", kStepSeconds));
    EXPECT_EQ(session->close(), 0);
}

} // namespace
