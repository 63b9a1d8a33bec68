// Pictures a reviewer hands the markup tools that are no files to read: a
// FIFO chosen in the Image tool's chooser, and a FIFO in the reviewer's
// stamp folder. A reader that opened either would wait for a writer that
// never comes, and the window with it; the built viewer, driven through
// the X server's XTest extension, refuses each at once and says why. A
// viewer that waits fails the test: each wait here has an end, and the
// program is killed when the test ends.
//
// And pictures and stamps whose files' names are not UTF-8 (a name is any
// bytes): a picture picked in the chooser, drawn, saved with the markup
// and drawn again when the document is opened anew; a stamp listed in the
// Stamps tab and placed; and the name escaped in the box that says a
// picture cannot be read.
//
// The X headers (through markup_window_fixture.h) before anything that
// undoes their Status macro.
#include "tests/viewer/program/markup_window_fixture.h"
#include "tests/platform/x_person.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/viewer/program/control_text.h"
#include "tools/make_sample_tsf/sample_document.h"

namespace {

using platform::Point;
using platform::Rect;
using platform::image::Image;
using x11viewer::region;
using x11viewer::Rgb;
using x11viewer::save;

bool is_magenta(Rgb p) { return p.r > 150 && p.b > 150 && p.g < 100; }

std::string file_text(std::string const &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string here()
{
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) ? cwd : ".";
}

/* The name of window as the server has it; empty when it has none. */
std::string name_of(Display *dpy, Window window)
{
    char *own = nullptr;
    std::string name;
    if (XFetchName(dpy, window, &own) && own) {
        name = own;
        XFree(own);
    }
    return name;
}

/* A shown top-level window named name other than `besides`; 0 when there
 * is none. */
Window shown_besides(Display *dpy, std::string const &name, Window besides)
{
    for (Window top : xsession::mapped_children(dpy, DefaultRootWindow(dpy)))
        if (top != besides && xsession::viewable(dpy, top) && name_of(dpy, top) == name)
            return top;
    return 0;
}

/* A stamp of 80 by 40 pixels, its left half opaque magenta and its right
 * half transparent, written as path. */
void write_stamp(std::string const &path)
{
    Image picture;
    picture.width = 80;
    picture.height = 40;
    picture.rgba.assign(size_t(80) * 40 * 4, 255);
    for (uint32_t y = 0; y < 40; ++y)
        for (uint32_t x = 0; x < 80; ++x) {
            uint8_t *p = &picture.rgba[(size_t(y) * 80 + x) * 4];
            if (x < 40)
                p[1] = 0;
            else
                p[3] = 0;
        }
    ASSERT_EQ(platform::image::save_file(picture, platform::image::Format::Png, path), platform::Status::Ok);
}

/* A picture of 60 by 40 opaque magenta pixels written as path (whose
 * bytes need not be UTF-8). */
void write_picture(std::string const &path)
{
    Image picture;
    picture.width = 60;
    picture.height = 40;
    picture.rgba.assign(size_t(60) * 40 * 4, 255);
    for (size_t i = 0; i < size_t(60) * 40; ++i)
        picture.rgba[i * 4 + 1] = 0;
    ASSERT_EQ(platform::image::save_file(picture, platform::image::Format::Png, path), platform::Status::Ok);
}

/* A file's name that is not UTF-8 (Latin-1 "cafe" with its accent, the
 * lone byte 0xE9) and the same name in UTF-8, each with the text the
 * program shows for it. */
struct NamedFile {
    char const *name;
    char16_t const *shown;
};
constexpr NamedFile kNamedFiles[] = {
    {"caf\xE9.png", u"caf\\xE9.png"},
    {"caf\xC3\xA9.png", u"caf\u00E9.png"},
};

class PictureFilesTest : public markup_window::MarkupWindowTest {
protected:
    static void SetUpTestSuite() { SetUpSuite("picture_files"); }

    /* Reads the box until it shows each of `words` (up to 20 s), saves its
     * last picture as `picture_name`; answers which of them it showed. */
    std::vector<bool> BoxShows(Window box, std::vector<std::u16string> const &words, char const *picture_name)
    {
        Image picture;
        std::vector<bool> shown(words.size(), false);
        xsession::wait_until(
            [&] {
                picture = xsession::window_picture(probe_, box);
                size_t found = 0;
                for (size_t i = 0; i < words.size(); ++i)
                    found += shown[i] = control_text_shows(picture, words[i]);
                return found == words.size();
            },
            20);
        save(picture, picture_name);
        return shown;
    }

    /* The program on document (the two boxes, written afresh), its stderr
     * going to err_file, its frame shown with the markup toolbar and the
     * boxes drawn; the toolbar's origin in the frame. The program keeps its
     * settings in the test's folder. */
    std::unique_ptr<x11viewer::Session> StartTelling(std::string const &document, std::string const &err_file,
                                                     Point *origin)
    {
        EXPECT_TRUE(sample_document::write_two_boxes(document.c_str()));
        // The shell gives the program its stderr and becomes it.
        auto session = std::make_unique<x11viewer::Session>(
            probe_, server_->display(), "/bin/sh",
            std::vector<std::string>{"-c", "exec \"$0\" \"$1\" 2>\"$2\"", NEVRAVIEWER_PROGRAM, document, err_file},
            std::vector<std::string>{"TOLVAR_CONFIG_DIR=" + here() + "/config"});
        EXPECT_TRUE(session->wait_for_windows("NevraViewer", "NevraView view", 60)) << "no window within 60 s";
        int32_t const band = session->on_screen(session->view(), 0, 0).second -
                             session->on_screen(session->frame(), 0, 0).second;
        Image const frame = session->wait_picture(session->frame(), [&](Image const &i) {
            Point o;
            return toolbar_->Find(i, &o, band);
        });
        EXPECT_TRUE(toolbar_->Find(frame, origin, band)) << "the markup toolbar is shown";
        session->wait_picture(session->view(), markup_window::shows_two_boxes);
        Settle(*session);
        return session;
    }

    /* In the open chooser, the row of the folder list that shows `shown`
     * clicked, as a person picks a file: answers the chooser's picture
     * once the row is chosen (its preview drawn when the file is a
     * picture the preview reads: `preview`), or an empty picture when
     * the row is not found. */
    Image PickInChooser(x11viewer::Session &session, Window chooser, std::u16string const &shown, bool preview)
    {
        Image const text = control_text_picture(shown);
        Point row{-1, -1};
        Image listed = session.wait_picture(chooser, [&](Image const &i) {
            row = find_control_text(i, text, Rect{0, 0, int(i.width), int(i.height)});
            return row.x >= 0;
        });
        if (row.x < 0)
            return Image{};
        session.move(chooser, row.x + 4, row.y + 4);
        session.click(chooser, row.x + 4, row.y + 4);
        // Chosen: the row is drawn as chosen, no longer black on white.
        return session.wait_picture(chooser, [&](Image const &i) {
            bool const chosen = find_control_text(i, text, Rect{0, 0, int(i.width), int(i.height)}).x < 0;
            return chosen && (!preview || region(i, is_magenta, 0, 0).count > 200);
        }, 20);
    }

    /* The comment of the review tree chosen, as a person picks it, once
     * the tree shows it. */
    void ChooseComment(x11viewer::Session &session)
    {
        Window const view = session.view(), frame = session.frame();
        int const right = session.on_screen(view, 0, 0).first - session.on_screen(frame, 0, 0).first;
        int const below = session.on_screen(view, 0, 0).second - session.on_screen(frame, 0, 0).second;
        Rect const pane{0, below, right, 1 << 20};
        Image const text = control_text_picture(u"root - Comment 1");
        Point comment{-1, -1};
        session.wait_picture(frame, [&](Image const &i) {
            comment = find_control_text(i, text, pane);
            return comment.x >= 0;
        });
        ASSERT_GE(comment.x, 0) << "the comment in the review tree";
        Rest(session, frame, Point{comment.x + 30, comment.y + 5});
    }

    /* The side panel's box in a frame picture: left of the view, below
     * the markup toolbar. */
    static Rect Panel(x11viewer::Session &session, Image const &frame, Point origin)
    {
        int const right = session.on_screen(session.view(), 0, 0).first - session.on_screen(session.frame(), 0, 0).first;
        return Rect{0, origin.y + 31, right, int(frame.height)};
    }
};

TEST_F(PictureFilesTest, AFifoChosenInTheImageToolIsRefusedAtOnceWithABoxThatSaysWhy)
{
    std::remove("waiting.png");
    ASSERT_EQ(mkfifo("waiting.png", 0644), 0);
    Point origin;
    auto session = StartTelling("fifo_image.tsf", "fifo_image.err", &origin);
    Window const frame = session->frame();
    std::string const title = name_of(probe_, frame);
    ASSERT_FALSE(title.empty());

    // The Image tool, its chooser given the FIFO's name.
    ClickTool(*session, origin, 33183);
    Window const chooser = xsession::wait_for_window(probe_, "Open");
    ASSERT_NE(chooser, 0u) << "the image chooser";
    ASSERT_TRUE(xsession::wait_for_keyboard(probe_, chooser)) << "the chooser takes the keys";
    session->type("waiting.png");
    session->key(XK_Return);
    EXPECT_TRUE(xsession::wait_gone(probe_, "Open")) << "the chooser takes the name";

    // A viewer that opened the FIFO would wait on it for ever and show
    // nothing more: the box that names it comes instead.
    Window box = 0;
    xsession::wait_until([&] { return (box = shown_besides(probe_, title, frame)) != 0; }, 30);
    ASSERT_NE(box, 0u) << "no box within 30 s: the viewer waits on the FIFO";
    // The name is the whole path, and where the box breaks its lines
    // depends on the path's length: the words are looked for each alone.
    std::vector<std::u16string> const parts = {u"The picture", u"waiting.png\"", u"cannot", u"read:",
                                               u"regular", u"file."};
    std::vector<bool> const shown = BoxShows(box, parts, "fifo_image_box");
    for (size_t i = 0; i < parts.size(); ++i)
        EXPECT_TRUE(shown[i]) << "the box says what and why, part " << i;

    // Answered, the box goes and the viewer goes on: nothing was placed,
    // and the window closes as ever.
    ASSERT_TRUE(xsession::wait_for_keyboard(probe_, box)) << "the box takes the keys";
    session->key(XK_Return);
    EXPECT_TRUE(xsession::wait_until([&] { return shown_besides(probe_, title, frame) == 0; })) << "the box closes";
    Image const view = session->grab_view();
    save(session->grab_frame(), "fifo_image_after");
    EXPECT_EQ(region(view, is_magenta).count, 0) << "no picture placed";
    EXPECT_EQ(session->close(), 0);
    std::remove("waiting.png");
}

TEST_F(PictureFilesTest, AFifoInTheStampFolderIsLeftOutAtOnceAndNamed)
{
    // The reviewer's stamp folder: a stamp, and a FIFO with a picture's
    // name after it.
    std::string const folder = here() + "/stamps_fifo";
    mkdir(folder.c_str(), 0755);
    ASSERT_NO_FATAL_FAILURE(write_stamp(folder + "/a_half.png"));
    std::remove((folder + "/b_waiting.png").c_str());
    ASSERT_EQ(mkfifo((folder + "/b_waiting.png").c_str(), 0644), 0);
    mkdir("config", 0755);
    {
        std::ofstream profile("config/profile.ini");
        profile << "[Reviewer]\nName=Alice\nStampDir=" << folder << "\n";
    }

    // The viewer lists the stamps as it starts: one that waited on the
    // FIFO would show no window.
    Point origin;
    auto session = StartTelling("fifo_stamp.tsf", "fifo_stamp.err", &origin);
    Image frame = session->grab_frame();
    Rect const panel = Panel(*session, frame, origin);
    Point const tab = find_control_text(frame, control_text_picture(u"Stamps"), Rect{0, 0, panel.right, int(frame.height)});
    ASSERT_NE(tab.x, -1) << "the Stamps tab";
    Rest(*session, session->frame(), Point{tab.x + 10, tab.y + 5});
    frame = session->wait_picture(session->frame(), [&](Image const &i) {
        return region(i, is_magenta, panel.left, panel.top, panel.right, panel.bottom).count > 400;
    });
    save(frame, "fifo_stamp_tab");
    // One row: the stamp's magenta half, once.
    x11viewer::Region const listed = region(frame, is_magenta, panel.left, panel.top, panel.right, panel.bottom);
    EXPECT_GT(listed.count, 400) << "the stamp is listed";
    EXPECT_LE(listed.bottom - listed.top + 1, 45) << "in one row";
    EXPECT_EQ(session->close(), 0);

    std::string const err = file_text("fifo_stamp.err");
    EXPECT_NE(err.find("NevraView: stamp file " + folder + "/b_waiting.png: is not a regular file\n"), std::string::npos)
        << err;
    EXPECT_EQ(err.find("a_half.png"), std::string::npos) << err;
    std::remove("config/profile.ini");
    std::remove((folder + "/b_waiting.png").c_str());
}

/* A picture whose file's name is not UTF-8 is picked in the Image tool's
 * chooser, previewed, drawn where the view is clicked, saved with the
 * markup and drawn again when the program opens the document anew; the
 * same name in UTF-8 goes the same way. */
TEST_F(PictureFilesTest, APictureNamedByAnyBytesIsPickedDrawnSavedAndReopened)
{
    int number = 0;
    for (NamedFile const &file : kNamedFiles) {
        std::string const step = "named_picture_" + std::to_string(++number);
        SCOPED_TRACE(step);
        std::string const document = step + ".tsf", markup = step + ".markup";
        std::remove(markup.c_str());
        ASSERT_NO_FATAL_FAILURE(write_picture(file.name));
        Point origin;
        auto session = StartTelling(document, step + ".err", &origin);
        Window const view = session->view();
        EXPECT_EQ(region(session->grab_view(), is_magenta).count, 0) << "no picture yet";

        // The Image tool; its chooser lists the file by the name it shows,
        // and a click on that row previews the picture.
        ClickTool(*session, origin, 33183);
        Window const chooser = xsession::wait_for_window(probe_, "Open");
        ASSERT_NE(chooser, 0u) << "the image chooser";
        ASSERT_TRUE(xsession::wait_for_keyboard(probe_, chooser)) << "the chooser takes the keys";
        Image const picked = PickInChooser(*session, chooser, file.shown, true);
        save(picked, step + "_chooser");
        ASSERT_GT(picked.width, 0u) << "the chooser lists the file";
        EXPECT_GT(region(picked, is_magenta, 0, 0).count, 200) << "the picture previewed";
        session->key(XK_Return);
        ASSERT_TRUE(xsession::wait_gone(probe_, "Open")) << "the chooser takes the file";

        // Placed at its own size where the view is clicked.
        Image const before = session->grab_view();
        Point const at{int(before.width) / 5, int(before.height) * 3 / 4};
        Rest(*session, view, at);
        Image const drawn = session->wait_still_picture(view, [](Image const &i) {
            return region(i, is_magenta).count > 1500;
        });
        save(drawn, step + "_drawn");
        x11viewer::Region const placed = region(drawn, is_magenta);
        EXPECT_GT(placed.count, 1500) << "the picture is drawn";
        EXPECT_NEAR(placed.cx(), at.x, 4);
        EXPECT_NEAR(placed.cy(), at.y, 4);

        // Saved beside the document, the program closed and started again,
        // the comment chosen: the picture drawn as before.
        SaveAs(*session, origin, step);
        EXPECT_EQ(session->close(), 0);
        session.reset();
        session = StartTelling(document, step + "_again.err", &origin);
        ChooseComment(*session);
        Image const again = session->wait_still_picture(session->view(), [](Image const &i) {
            return region(i, is_magenta).count > 1500;
        });
        save(again, step + "_reopened");
        x11viewer::Region const back = region(again, is_magenta);
        EXPECT_GT(back.count, 1500) << "the picture read back";
        EXPECT_NEAR(back.cx(), placed.cx(), 4);
        EXPECT_NEAR(back.cy(), placed.cy(), 4);
        EXPECT_EQ(session->close(), 0);
        std::remove(file.name);
        std::remove(markup.c_str());
    }
}

/* A picture that cannot be read, whose file's name is not UTF-8: the box
 * that says so names it escaped, as every name is shown. */
TEST_F(PictureFilesTest, TheBoxOfAnUnreadablePictureShowsItsNameEscaped)
{
    char const name[] = "caf\xE9.png";
    {
        std::ofstream notes(name, std::ios::binary);
        notes << "these are notes, not a picture";
    }
    Point origin;
    auto session = StartTelling("unreadable_named.tsf", "unreadable_named.err", &origin);
    Window const frame = session->frame();
    std::string const title = name_of(probe_, frame);
    ClickTool(*session, origin, 33183);
    Window const chooser = xsession::wait_for_window(probe_, "Open");
    ASSERT_NE(chooser, 0u) << "the image chooser";
    ASSERT_TRUE(xsession::wait_for_keyboard(probe_, chooser)) << "the chooser takes the keys";
    ASSERT_GT(PickInChooser(*session, chooser, u"caf\\xE9.png", false).width, 0u) << "the chooser lists the file";
    session->key(XK_Return);
    ASSERT_TRUE(xsession::wait_gone(probe_, "Open")) << "the chooser takes the file";

    Window box = 0;
    xsession::wait_until([&] { return (box = shown_besides(probe_, title, frame)) != 0; }, 30);
    ASSERT_NE(box, 0u) << "the box that names the file";
    std::vector<std::u16string> const parts = {u"The picture", u"caf\\xE9.png\"", u"cannot", u"read."};
    std::vector<bool> const shown = BoxShows(box, parts, "unreadable_named_box");
    for (size_t i = 0; i < parts.size(); ++i)
        EXPECT_TRUE(shown[i]) << "the box names the file escaped, part " << i;
    ASSERT_TRUE(xsession::wait_for_keyboard(probe_, box)) << "the box takes the keys";
    session->key(XK_Return);
    EXPECT_TRUE(xsession::wait_until([&] { return shown_besides(probe_, title, frame) == 0; })) << "the box closes";
    EXPECT_EQ(session->close(), 0);
    std::remove(name);
}

/* A stamp whose file's name is not UTF-8 is listed in the Stamps tab,
 * chosen there and placed where the view is clicked; the same name in
 * UTF-8 goes the same way. (A markup file keeps nothing of stamps: there
 * is nothing of them to save.) */
TEST_F(PictureFilesTest, AStampNamedByAnyBytesIsListedChosenAndPlaced)
{
    int number = 0;
    for (NamedFile const &file : kNamedFiles) {
        std::string const step = "named_stamp_" + std::to_string(++number);
        SCOPED_TRACE(step);
        std::string const folder = here() + "/" + step;
        mkdir(folder.c_str(), 0755);
        ASSERT_NO_FATAL_FAILURE(write_stamp(folder + "/" + file.name));
        mkdir("config", 0755);
        {
            std::ofstream profile("config/profile.ini");
            profile << "[Reviewer]\nName=Alice\nStampDir=" << folder << "\n";
        }
        Point origin;
        auto session = StartTelling(step + ".tsf", step + ".err", &origin);
        Window const view = session->view();
        Image frame = session->grab_frame();
        Rect const panel = Panel(*session, frame, origin);
        Point const tab =
            find_control_text(frame, control_text_picture(u"Stamps"), Rect{0, 0, panel.right, int(frame.height)});
        ASSERT_NE(tab.x, -1) << "the Stamps tab";
        Rest(*session, session->frame(), Point{tab.x + 10, tab.y + 5});
        frame = session->wait_picture(session->frame(), [&](Image const &i) {
            return region(i, is_magenta, panel.left, panel.top, panel.right, panel.bottom).count > 400;
        });
        save(frame, step + "_tab");
        x11viewer::Region const listed = region(frame, is_magenta, panel.left, panel.top, panel.right, panel.bottom);
        ASSERT_GT(listed.count, 400) << "the stamp is listed";
        EXPECT_LE(listed.bottom - listed.top + 1, 45) << "in one row";

        // Chosen in the list, then placed where the view is clicked: its
        // opaque half, 40 by 40 pixels, about the click.
        EXPECT_EQ(region(session->grab_view(), is_magenta).count, 0) << "no stamp yet";
        Rest(*session, session->frame(), Point{int(listed.cx()), int(listed.cy())});
        Settle(*session);
        Image const before = session->grab_view();
        Point const at{int(before.width) / 5, int(before.height) * 3 / 4};
        session->move(view, at.x - 10, at.y - 10);
        Rest(*session, view, at);
        Image const drawn = session->wait_still_picture(view, [](Image const &i) {
            return region(i, is_magenta).count > 1000;
        });
        save(drawn, step + "_placed");
        x11viewer::Region const placed = region(drawn, is_magenta);
        EXPECT_GT(placed.count, 1000) << "the stamp is placed";
        EXPECT_NEAR(placed.width(), 40, 3);
        EXPECT_NEAR(placed.height(), 40, 3);
        EXPECT_NEAR(placed.right, at.x, 4) << "the opaque half left of the stamp's centre";
        EXPECT_NEAR(placed.cy(), at.y, 4);
        EXPECT_EQ(session->close(), 0);
        std::remove("config/profile.ini");
        std::remove((folder + "/" + file.name).c_str());
    }
}

} // namespace
