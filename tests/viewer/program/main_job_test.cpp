// The viewer's main job, the built program run as a whole process:
// `nevraviewer doc.tsf` writes the document's picture as a PNG file when
// there is no display, and shows it in a window on an X server until the
// window is closed.
#include "tests/platform/xvfb_fixture.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/image/image.h"
#include "tests/process_folder.h"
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

    static platform::image::Image decode(std::string const &file)
    {
        std::string const bytes = file_bytes(file);
        platform::image::Image image;
        EXPECT_EQ(platform::image::decode(reinterpret_cast<uint8_t const *>(bytes.data()), bytes.size(), image),
                  platform::Status::Ok)
            << file;
        return image;
    }
};

TEST_F(MainJobTest, WithoutADisplayThePictureIsWrittenAsAPng)
{
    std::remove("main_job_sample.png");
    Outcome const o = run_headless("main_job_sample.tsf");
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("wrote main_job_sample.png (800x600)\n"), std::string::npos) << o.out;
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

/* The window below `under` (itself included) whose name is `name`. */
Window find_named(Display *dpy, Window under, char const *name)
{
    char *own = nullptr;
    if (XFetchName(dpy, under, &own) && own) {
        bool const same = std::string(own) == name;
        XFree(own);
        if (same)
            return under;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, under, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i)
        found = find_named(dpy, children[i], name);
    if (children)
        XFree(children);
    return found;
}

/* The first mapped child of `window`, or 0. */
Window first_mapped_child(Display *dpy, Window window)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, window, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable)
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

TEST_F(MainJobTest, OnAnXServerTheDocumentIsShownUntilTheWindowIsClosed)
{
    xvfbtest::XvfbServer server;
    std::string why;
    if (!server.start(why))
        GTEST_SKIP() << "Xvfb cannot start here: " << why;
    Display *probe = XOpenDisplay(server.display().c_str());
    ASSERT_NE(probe, nullptr);

    // The headless picture's centre, at the window's size, to compare with.
    std::remove("main_job_reference.png");
    Outcome const reference = run_headless("main_job_sample.tsf", {"NEVRAVIEWER_PNG=main_job_reference.png"});
    ASSERT_EQ(reference.exit_code, 0) << reference.err;
    platform::image::Image const picture = decode("main_job_reference.png");
    ASSERT_FALSE(picture.empty());
    Rgb const expected = pixel(picture, picture.width / 2, picture.height / 2);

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

    auto const start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };
    Window frame = 0, view = 0;
    while (elapsed() < std::chrono::seconds(10)) {
        frame = find_named(probe, DefaultRootWindow(probe), "NevraViewer");
        XWindowAttributes a;
        if (frame && XGetWindowAttributes(probe, frame, &a) && a.map_state == IsViewable) {
            view = first_mapped_child(probe, frame);
            if (view)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(frame, 0u) << "no frame window within 10 s";
    EXPECT_NE(view, 0u) << "no view window within 10 s";

    if (view) {
        // The centre of the view window, once drawn, is the picture's.
        XWindowAttributes a;
        XGetWindowAttributes(probe, view, &a);
        Rgb seen{-1, -1, -1};
        auto const drawn_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < drawn_by) {
            XImage *image = XGetImage(probe, view, a.width / 2, a.height / 2, 1, 1, AllPlanes, ZPixmap);
            if (image) {
                unsigned long const p = XGetPixel(image, 0, 0);
                seen = {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                        static_cast<int>(p & 0xFF)};
                XDestroyImage(image);
            }
            if (std::abs(seen.r - expected.r) <= 8 && std::abs(seen.g - expected.g) <= 8 &&
                std::abs(seen.b - expected.b) <= 8)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_NEAR(seen.r, expected.r, 8);
        EXPECT_NEAR(seen.g, expected.g, 8);
        EXPECT_NEAR(seen.b, expected.b, 8);
    }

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
    if (frame) {
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = frame;
        close.xclient.message_type = XInternAtom(probe, "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] = static_cast<long>(XInternAtom(probe, "WM_DELETE_WINDOW", False));
        close.xclient.data.l[1] = CurrentTime;
        XSendEvent(probe, frame, False, NoEventMask, &close);
        XFlush(probe);
    }
    auto const closed_at = std::chrono::steady_clock::now();
    int status = 0;
    pid_t ended = 0;
    while (std::chrono::steady_clock::now() - closed_at < std::chrono::seconds(5)) {
        ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (ended != pid) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the program did not end within 5 s of the close request";
    } else {
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    XCloseDisplay(probe);
}

} // namespace
