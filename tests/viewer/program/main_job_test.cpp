// The viewer's main job, the built program run as a whole process:
// `nevraviewer doc.tsf` writes the document's picture as a PNG file when
// there is no display, and shows it in a window on an X server until the
// window is closed.
#include "tests/platform/x_session.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/image/image.h"
#include "tests/process_folder.h"
#include "tests/viewer/program/program_windows.h"
#include "tools/make_sample_tsf/sample_document.h"

extern char **environ;

namespace {


struct Outcome {
    int exit_code = -1;
    std::string out, err;
};

/* Runs the program on arguments with DISPLAY unset and the extra
 * environment settings given ("NAME=value"); captures both outputs. */
Outcome run_headless(std::string const &arguments, std::vector<std::string> const &env = {})
{
    std::string settings;
    for (std::string const &e : env)
        settings += e + " ";
    std::string const err_file = "main_job_stderr.txt";
    std::string command = "env -u DISPLAY MESA_SHADER_CACHE_DISABLE=true " + settings + NEVRAVIEWER_PROGRAM + " " +
                          arguments + " 2>" + err_file;
    Outcome o;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return o;
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, pipe))
        o.out.append(buf, n);
    int status = pclose(pipe);
    o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(err_file);
    o.err.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return o;
}

std::string file_bytes(std::string const &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Rgb {
    int r, g, b;
};

Rgb pixel(platform::image::Image const &image, uint32_t x, uint32_t y)
{
    size_t const at = (static_cast<size_t>(y) * image.width + x) * 4;
    return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2]};
}

platform::image::Image decode(std::string const &file)
{
    std::string const bytes = file_bytes(file);
    platform::image::Image image;
    EXPECT_EQ(platform::image::decode(reinterpret_cast<uint8_t const *>(bytes.data()), bytes.size(), image),
              platform::Status::Ok)
        << file;
    return image;
}

class MainJobTest : public ::testing::Test {
protected:
    /* The suite works in a folder of its own process: the tests run side
     * by side, each in its own process, and write files of the same names
     * (documents, pictures, the captured error output). */
    static void SetUpTestSuite()
    {
        folder_ = std::make_unique<ProcessFolder>("main_job");
        ASSERT_TRUE(folder_->entered());
        ASSERT_TRUE(sample_document::write("main_job_sample.tsf"));
        // The same document with its header saying the format version 15.00.
        std::string bytes = file_bytes("main_job_sample.tsf");
        size_t const at = bytes.find("TSF V");
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at + 5, 5, "15.00");
        std::ofstream("main_job_v15.tsf", std::ios::binary) << bytes;
    }

    static void TearDownTestSuite() { folder_.reset(); }

    static inline std::unique_ptr<ProcessFolder> folder_;
};

TEST_F(MainJobTest, WithoutADisplayThePictureIsWrittenAsAPng)
{
    std::remove("main_job_sample.png");
    Outcome const o = run_headless("main_job_sample.tsf");
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    // What the run did, and nothing else: no trace of the add-ins'
    // registrations unless NEVRAVIEWER_TRACE asks for it.
    EXPECT_EQ(o.out, "wrote main_job_sample.png (800x600)\n");
    std::string const bytes = file_bytes("main_job_sample.png");
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    platform::image::Image const image = decode("main_job_sample.png");
    ASSERT_EQ(image.width, 800u);
    ASSERT_EQ(image.height, 600u);
    // The cube's red face in the middle, the black window in the corner.
    Rgb const centre = pixel(image, 400, 300), corner = pixel(image, 0, 0);
    EXPECT_GE(centre.r, 64) << centre.r << "," << centre.g << "," << centre.b;
    EXPECT_GT(centre.r, 2 * centre.g);
    EXPECT_GT(centre.r, 2 * centre.b);
    EXPECT_LE(corner.r, 2);
    EXPECT_LE(corner.g, 2);
    EXPECT_LE(corner.b, 2);
}

TEST_F(MainJobTest, TheEnvironmentChoosesThePictureFileAndSize)
{
    std::remove("main_job_chosen.png");
    Outcome const o = run_headless("main_job_sample.tsf",
                                   {"NEVRAVIEWER_PNG=main_job_chosen.png", "NEVRAVIEWER_SIZE=320x200"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("wrote main_job_chosen.png (320x200)\n"), std::string::npos) << o.out;
    platform::image::Image const image = decode("main_job_chosen.png");
    EXPECT_EQ(image.width, 320u);
    EXPECT_EQ(image.height, 200u);
}

TEST_F(MainJobTest, ThePictureIsWrittenUnderTheRulesOfASave)
{
    // A private folder of the test's user with a private picture in it, a
    // shared folder (anyone may write, sticky) where another user planted
    // links, a picture no one may write, and a link to a terminal.
    bool const root = geteuid() == 0;
    uid_t const other = 65534;
    std::string const here = std::filesystem::current_path().string();
    std::string const private_folder = here + "/picture_private";
    std::string const shared = here + "/picture_shared";
    std::filesystem::remove_all(private_folder);
    std::filesystem::remove_all(shared);
    ASSERT_TRUE(std::filesystem::create_directories(private_folder));
    ASSERT_TRUE(std::filesystem::create_directories(shared));
    ASSERT_EQ(chmod(private_folder.c_str(), 0700), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    std::string const secret = private_folder + "/secret.png";
    std::ofstream(secret, std::ios::binary) << "private bytes";
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    std::string const read_only = here + "/picture_read_only.png";
    std::remove(read_only.c_str());
    std::ofstream(read_only, std::ios::binary) << "kept bytes";
    ASSERT_EQ(chmod(read_only.c_str(), 0444), 0);

    int const terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    std::string const to_terminal = here + "/picture_terminal.png";
    std::remove(to_terminal.c_str());
    ASSERT_EQ(symlink(ptsname(terminal), to_terminal.c_str()), 0);

    struct Case {
        char const *what;
        std::string png;
        bool needs_root;
    };
    std::vector<Case> cases = {
        {"a link another user planted in a shared folder", shared + "/doc.png", true},
        {"a link to no file that another user planted", shared + "/dangling.png", true},
        {"a picture no one may write", read_only, false},
        {"a link to a terminal", to_terminal, false},
    };
    if (root) {
        for (auto const &[at, to] : {std::pair{shared + "/doc.png", secret},
                                     std::pair{shared + "/dangling.png", private_folder + "/made.png"}}) {
            ASSERT_EQ(symlink(to.c_str(), at.c_str()), 0);
            ASSERT_EQ(lchown(at.c_str(), other, other), 0);
        }
    }
    for (Case const &c : cases) {
        if (c.needs_root && !root)
            continue; // only root can make links of another user
        Outcome const o = run_headless("main_job_sample.tsf", {"NEVRAVIEWER_PNG=" + c.png});
        EXPECT_EQ(o.exit_code, 1) << c.what << ": " << o.out << o.err;
        EXPECT_NE(o.err.find("NevraView: cannot write "), std::string::npos) << c.what << ": " << o.err;
        EXPECT_EQ(o.out.find("wrote "), std::string::npos) << c.what << ": " << o.out;
    }
    EXPECT_EQ(file_bytes(secret), "private bytes");
    struct stat info {};
    ASSERT_EQ(stat(secret.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_uid, geteuid());
    EXPECT_FALSE(std::filesystem::exists(private_folder + "/made.png"));
    EXPECT_EQ(file_bytes(read_only), "kept bytes");
    ASSERT_EQ(stat(read_only.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0444u);
    // Nothing reached the terminal.
    ASSERT_EQ(fcntl(terminal, F_SETFL, O_NONBLOCK), 0);
    char buffer[256];
    EXPECT_LE(read(terminal, buffer, sizeof buffer), 0);
    close(terminal);
    // No temporary was left beside any of them.
    for (std::string const &folder : {private_folder, shared, here})
        for (auto const &entry : std::filesystem::directory_iterator(folder))
            EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    ASSERT_EQ(chmod(read_only.c_str(), 0644), 0);
}

/* The dark pixels of picture that lie inside a face: with the same face
 * colour (not the black window, not dark) three pixels to either side of
 * them, across or up and down. An edge a face is bounded by has another
 * face or the window on one side; a line drawn across a face has the
 * face on both. */
int lines_inside_faces(platform::image::Image const &picture)
{
    auto dark = [](Rgb p) { return p.r + p.g + p.b < 200; };
    auto same_face = [&](Rgb a, Rgb b) {
        return !dark(a) && !dark(b) && std::abs(a.r - b.r) <= 12 && std::abs(a.g - b.g) <= 12 &&
               std::abs(a.b - b.b) <= 12;
    };
    int count = 0;
    for (uint32_t y = 3; y + 3 < picture.height; ++y)
        for (uint32_t x = 3; x + 3 < picture.width; ++x) {
            if (!dark(pixel(picture, x, y)))
                continue;
            if (same_face(pixel(picture, x - 3, y), pixel(picture, x + 3, y)) ||
                same_face(pixel(picture, x, y - 3), pixel(picture, x, y + 3)))
                ++count;
        }
    return count;
}

TEST_F(MainJobTest, AFlatFaceOfTheSamplesShowsNoEdgesInsideIt)
{
    struct Case {
        char const *file;
        bool (*write)(char const *);
        int face_pixels; // at least, of the lit faces
    };
    Case const cases[] = {
        {"main_job_two_boxes", [](char const *f) { return sample_document::write_two_boxes(f); }, 40000},
        {"main_job_part", [](char const *f) { return sample_document::write_part(f); }, 40000},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.file);
        std::string const document = std::string(c.file) + ".tsf", png = std::string(c.file) + ".png";
        ASSERT_TRUE(c.write(document.c_str()));
        std::remove(png.c_str());
        Outcome const o = run_headless(document, {"NEVRAVIEWER_PNG=" + png});
        ASSERT_EQ(o.exit_code, 0) << o.err;
        platform::image::Image const picture = decode(png);
        int lit = 0;
        for (uint32_t y = 0; y < picture.height; ++y)
            for (uint32_t x = 0; x < picture.width; ++x) {
                Rgb const p = pixel(picture, x, y);
                lit += p.r + p.g + p.b > 300;
            }
        ASSERT_GT(lit, c.face_pixels) << "the faces are drawn";
        EXPECT_EQ(lines_inside_faces(picture), 0) << "no edge of a face's triangles shows";
    }
}

TEST_F(MainJobTest, ADocumentThatCannotBeReadEndsWithExitCodeOne)
{
    for (char const *file : {"main_job_missing.tsf", "main_job_v15.tsf"}) {
        Outcome const o = run_headless(file);
        EXPECT_EQ(o.exit_code, 1) << file << ": " << o.out << o.err;
        bool const reported = o.err.find("Tolvar Error: ") != std::string::npos ||
                              o.err.find("(file result ") != std::string::npos;
        EXPECT_TRUE(reported) << file << ": " << o.err;
        EXPECT_EQ(o.out.find("wrote "), std::string::npos) << o.out;
    }
}

// ---------------------------------------------------------------------------
// With an X server

using xsession::find_named;
using xsession::window_picture;

bool agree(Rgb a, Rgb b, int within = 8)
{
    return std::abs(a.r - b.r) <= within && std::abs(a.g - b.g) <= within && std::abs(a.b - b.b) <= within;
}

/* Where the sample's white caption lies in a picture of it: the box of its
 * ink (the only pixels whose every channel passes half intensity: the cube
 * is red, the ring yellow) and its brightest pixel. */
struct Caption {
    uint32_t left = UINT32_MAX, top = UINT32_MAX, right = 0, bottom = 0, ink = 0;
    uint32_t x = 0, y = 0;
};

Caption find_caption(platform::image::Image const &image, uint32_t from_row = 0)
{
    Caption c;
    int brightest = -1;
    for (uint32_t y = from_row; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x) {
            Rgb const p = pixel(image, x, y);
            int const low = std::min(p.r, std::min(p.g, p.b));
            if (low < 128)
                continue;
            ++c.ink;
            c.left = std::min(c.left, x);
            c.top = std::min(c.top, y);
            c.right = std::max(c.right, x);
            c.bottom = std::max(c.bottom, y);
            if (low > brightest) {
                brightest = low;
                c.x = x;
                c.y = y;
            }
        }
    return c;
}

/* The pixels of the box [left, right] x [top, bottom] on which the two
 * pictures (of one size) differ by more than 8 in a channel. */
uint32_t differing_pixels(platform::image::Image const &a, platform::image::Image const &b, uint32_t left,
                          uint32_t top, uint32_t right, uint32_t bottom)
{
    uint32_t count = 0;
    for (uint32_t y = top; y <= bottom && y < a.height; ++y)
        for (uint32_t x = left; x <= right && x < a.width; ++x)
            count += agree(pixel(a, x, y), pixel(b, x, y)) ? 0 : 1;
    return count;
}

/* One document gives one picture: the view window, once drawn, shows what
 * the headless run writes at the window's size, on the same window colour
 * (the view's), so the white caption and the yellow ring show on screen as
 * in the file. Both pictures are left in the test's folder. */
void expect_window_shows_the_headless_picture(Display *probe, Window view)
{
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(probe, view, &a));
    std::remove("main_job_reference.png");
    Outcome const reference =
        run_headless("main_job_sample.tsf", {"NEVRAVIEWER_PNG=main_job_reference.png",
                                             "NEVRAVIEWER_SIZE=" + std::to_string(a.width) + "x" +
                                                 std::to_string(a.height)});
    ASSERT_EQ(reference.exit_code, 0) << reference.err;
    platform::image::Image const picture = decode("main_job_reference.png");
    ASSERT_EQ(picture.width, static_cast<uint32_t>(a.width));
    ASSERT_EQ(picture.height, static_cast<uint32_t>(a.height));
    Caption const caption = find_caption(picture);
    ASSERT_GT(caption.ink, 20u) << "the headless picture shows its caption";
    ASSERT_GT(caption.top, picture.height / 2) << "the caption lies below the cube";
    // The caption's box with a margin of window around its ink.
    uint32_t const left = caption.left - std::min(caption.left, 3u), top = caption.top - 3,
                   right = std::min(caption.right + 3, picture.width - 1),
                   bottom = std::min(caption.bottom + 3, picture.height - 1);

    struct Spot {
        char const *what;
        uint32_t x, y;
    };
    Spot const spots[] = {{"the centre", picture.width / 2, picture.height / 2},
                          {"a corner", 0, 0},
                          {"the opposite corner", picture.width - 1, picture.height - 1},
                          {"a pixel of the caption", caption.x, caption.y}};
    platform::image::Image seen;
    auto matches = [&] {
        if (seen.width != picture.width || seen.height != picture.height)
            return false;
        for (Spot const &s : spots)
            if (!agree(pixel(seen, s.x, s.y), pixel(picture, s.x, s.y)))
                return false;
        return differing_pixels(seen, picture, left, top, right, bottom) == 0;
    };
    auto const drawn_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < drawn_by) {
        seen = window_picture(probe, view);
        if (matches())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(seen.width, picture.width);
    ASSERT_EQ(seen.height, picture.height);
    EXPECT_EQ(platform::image::save_file(seen, platform::image::Format::Png, "main_job_window.png"),
              platform::Status::Ok);
    for (Spot const &s : spots) {
        Rgb const want = pixel(picture, s.x, s.y), got = pixel(seen, s.x, s.y);
        EXPECT_TRUE(agree(got, want)) << s.what << " (" << s.x << ", " << s.y << "): window " << got.r << ","
                                      << got.g << "," << got.b << ", picture " << want.r << "," << want.g
                                      << "," << want.b;
    }
    EXPECT_EQ(differing_pixels(seen, picture, left, top, right, bottom), 0u)
        << "the caption's box (" << left << ", " << top << ") - (" << right << ", " << bottom << ")";
    // Below the middle: the window's overlay buttons stand in its top right
    // corner, over the view the picture shows.
    EXPECT_EQ(find_caption(seen, picture.height / 2).ink, caption.ink) << "the caption's ink";
}

TEST_F(MainJobTest, OnAnXServerTheDocumentIsShownUntilTheWindowIsClosed)
{
    xvfbtest::XvfbServer server;
    std::string why;
    if (!server.start(why))
        GTEST_SKIP() << "Xvfb cannot start here: " << why;
    Display *probe = XOpenDisplay(server.display().c_str());
    ASSERT_NE(probe, nullptr);

    std::vector<std::string> env_text;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "NEVRAVIEWER_HEADLESS=", 21) != 0)
            env_text.emplace_back(*e);
    env_text.push_back("DISPLAY=" + server.display());
    env_text.push_back("MESA_SHADER_CACHE_DISABLE=true");
    std::vector<char *> envp;
    for (std::string &e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = NEVRAVIEWER_PROGRAM, document = "main_job_sample.tsf";
    char *argv[] = {program.data(), document.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);

    Window frame = 0;
    Window const view = program_windows::wait_for_view(probe, std::chrono::seconds(10), &frame);
    EXPECT_NE(frame, 0u) << "no frame window within 10 s";
    EXPECT_NE(view, 0u) << "no view window within 10 s";

    if (view)
        expect_window_shows_the_headless_picture(probe, view);

    // A wheel notch, then a left drag across the view: the camera zooms and
    // orbits, and the program goes on (it still answers the close below).
    if (view) {
        auto button = [&](int type, unsigned int which, int x, int y, unsigned int state) {
            XEvent ev{};
            ev.xbutton.type = type;
            ev.xbutton.display = probe;
            ev.xbutton.window = view;
            ev.xbutton.root = DefaultRootWindow(probe);
            ev.xbutton.x = x;
            ev.xbutton.y = y;
            ev.xbutton.button = which;
            ev.xbutton.state = state;
            ev.xbutton.same_screen = True;
            XSendEvent(probe, view, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
        };
        button(ButtonPress, Button4, 100, 100, 0);
        button(ButtonRelease, Button4, 100, 100, 0);
        button(ButtonPress, Button1, 100, 100, 0);
        for (int step = 1; step <= 4; ++step) {
            XEvent ev{};
            ev.xmotion.type = MotionNotify;
            ev.xmotion.display = probe;
            ev.xmotion.window = view;
            ev.xmotion.root = DefaultRootWindow(probe);
            ev.xmotion.x = 100 + 20 * step;
            ev.xmotion.y = 100 + 10 * step;
            ev.xmotion.state = Button1Mask;
            ev.xmotion.same_screen = True;
            XSendEvent(probe, view, False, PointerMotionMask | Button1MotionMask, &ev);
        }
        button(ButtonRelease, Button1, 180, 140, Button1Mask);
        XFlush(probe);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the program ended on input";
    }

    // A close request from the window manager ends the program with 0.
    if (frame)
        xsession::ask_to_close(probe, frame);
    // The bound only tells a program that ends from one that does not: a
    // sanitizer build's exit (its leak check over the add-ins' objects)
    // takes several seconds when the machine is busy.
    auto const closed_at = std::chrono::steady_clock::now();
    int status = 0;
    pid_t ended = 0;
    while (std::chrono::steady_clock::now() - closed_at < std::chrono::seconds(60)) {
        ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (ended != pid) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the program did not end within 60 s of the close request";
    } else {
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    XCloseDisplay(probe);
}

} // namespace
