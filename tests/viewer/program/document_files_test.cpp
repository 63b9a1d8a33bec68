// The files that come with a document, given to the built program: its
// animation file is imported into its model, the ".markup" files the
// markup add-in saved beside it are folded into its reviews with and
// without a display alike (the same reviews, the same picture), and a file
// of either kind that cannot be read leaves the document opening and is
// named on stderr with the reason. What a document holds is read from the
// program's trace (NEVRAVIEWER_TRACE=1); the markup is made and saved in
// this process by the add-in, loaded as the viewer loads it.
#include "tests/viewer/program/program_windows.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/image/image.h"
#include "redline/addin/markup_file.h"
#include "tests/graphics/stream/inflating_stream.h"
#include "tests/redline/addin/addin_fixture.h"

extern char **environ;

namespace {

struct Outcome {
    int exit_code = -1;
    std::string out, err;
};

std::string file_text(std::string const &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool write_text(std::string const &file, std::string const &text)
{
    std::ofstream out(file, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

/* The environment of this process without DISPLAY and
 * NEVRAVIEWER_HEADLESS, with the settings given added. */
std::vector<std::string> environment(std::vector<std::string> const &settings)
{
    std::vector<std::string> text;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "NEVRAVIEWER_HEADLESS=", 21) != 0)
            text.emplace_back(*e);
    text.push_back("MESA_SHADER_CACHE_DISABLE=true");
    text.push_back("NEVRAVIEWER_TRACE=1");
    text.insert(text.end(), settings.begin(), settings.end());
    return text;
}

/* Starts the program on document with the environment given, its outputs
 * going to <name>.out and <name>.err; answers its process id (0 when it
 * did not start). */
pid_t start(std::string const &document, std::vector<std::string> env_text, std::string const &name)
{
    std::vector<char *> envp;
    for (std::string &e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = NEVRAVIEWER_PROGRAM, file = document;
    char *argv[] = {program.data(), file.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (name + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (name + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    int const spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : 0;
}

/* Waits up to two minutes for the program (a sanitizer build on a busy
 * machine is slow to read a file to its cap and to end); answers what it
 * said. */
Outcome finish(pid_t pid, std::string const &name)
{
    Outcome run;
    int status = 0;
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    pid_t ended = 0;
    while (pid != 0 && (ended = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (pid != 0 && ended != pid) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    run.exit_code = ended == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = file_text(name + ".out");
    run.err = file_text(name + ".err");
    return run;
}

/* The program run headless on document, its picture written to png at
 * size ("WxH"). */
Outcome run_headless(std::string const &document, std::string const &png, std::string const &size)
{
    std::string const name = png + ".run";
    return finish(start(document,
                        environment({"NEVRAVIEWER_HEADLESS=1", "NEVRAVIEWER_PNG=" + png, "NEVRAVIEWER_SIZE=" + size}),
                        name),
                  name);
}

/* The line of the trace that begins with what ("NevraView: comments of
 * ..."), without its line end; empty when there is none. */
std::string trace_line(std::string const &out, std::string const &what)
{
    size_t const at = out.find(what);
    if (at == std::string::npos)
        return std::string();
    return out.substr(at, out.find('\n', at) - at);
}

/* The pixels of a picture that are markup green: green well above red and
 * blue. */
std::vector<bool> green_pixels(platform::image::Image const &image)
{
    std::vector<bool> green(size_t(image.width) * image.height);
    for (size_t i = 0; i < green.size(); ++i) {
        uint8_t const *p = &image.rgba[i * 4];
        green[i] = p[1] > 128 && p[0] < 64 && p[2] < 64;
    }
    return green;
}

platform::image::Image decode(std::string const &file)
{
    std::string const bytes = file_text(file);
    platform::image::Image image;
    EXPECT_EQ(platform::image::decode(reinterpret_cast<uint8_t const *>(bytes.data()), bytes.size(), image),
              platform::Status::Ok)
        << file;
    return image;
}

class DocumentFilesTest : public addin_test::ReviewSceneTest {
protected:
    /* A comment of review 1 (Ann's) holding a markup line: a green
     * polyline of weight 4 across the view, around the sample's cube. */
    void MakeMarkedComment()
    {
        MakeReview("Review1", "Ann");
        TC_Key const comment = MakeComment("Comment1-1", 1, {});
        manager->TC_Open_Segment_By_Key(comment);
        manager->TC_Set_User_Options("commentnumber=1,datetime=1700000000");
        manager->TC_Open_Segment("line_1");
        manager->TC_Set_Color("lines=green, polylines=green");
        manager->TC_Set_Line_Weight(4);
        float const points[] = {-4, -4, 0, 4, 4, 0};
        manager->TC_Insert_Polyline(2, points);
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
    }
};

TEST_F(DocumentFilesTest, ADocumentOpensWithItsAnimationFileImported)
{
    ASSERT_TRUE(sample_document::write("animated.tsf"));
    ASSERT_TRUE(write_text("animated.animation.xml",
                           "<ANIMATIONS><FRAME Name=\"spin\"><CAMERAFRAME><CameraTransformation Time=\"0\"/>"
                           "</CAMERAFRAME></FRAME><FRAME Name=\"turn\"/></ANIMATIONS>"));
    Outcome const animated = run_headless("animated.tsf", "animated.png", "160x120");
    EXPECT_EQ(animated.exit_code, 0) << animated.err;
    EXPECT_EQ(trace_line(animated.out, "NevraView: animations of animated.tsf:"),
              "NevraView: animations of animated.tsf: spin turn")
        << animated.out;

    // Frames nested 200 deep around 2,000 steps would write 400,000
    // segments: refused, and the document opens without them.
    std::string hostile = "<A><FRAME Name=\"nested\">";
    for (int i = 0; i < 200; ++i)
        hostile += "<CAMERAFRAME>";
    for (int i = 0; i < 2000; ++i)
        hostile += "<CameraTransformation/>";
    for (int i = 0; i < 200; ++i)
        hostile += "</CAMERAFRAME>";
    hostile += "</FRAME></A>";
    ASSERT_TRUE(sample_document::write("nested.tsf"));
    ASSERT_TRUE(write_text("nested.animation.xml", hostile));
    Outcome const nested = run_headless("nested.tsf", "nested.png", "160x120");
    EXPECT_EQ(nested.exit_code, 0) << nested.err;
    EXPECT_NE(nested.out.find("wrote nested.png (160x120)"), std::string::npos) << nested.out;
    EXPECT_EQ(trace_line(nested.out, "NevraView: animations of nested.tsf:"),
              "NevraView: animations of nested.tsf:")
        << nested.out;
    EXPECT_NE(nested.err.find("NevraView: animation file nested.animation.xml: it would write more than"),
              std::string::npos)
        << nested.err;
}

TEST_F(DocumentFilesTest, MarkupFilesThatCannotBeReadAreNamedOnStderr)
{
    MakeMarkedComment();
    ASSERT_TRUE(SaveMarkup(EString("saved.markup"), EString("All Reviews")));
    std::string const saved = file_text("saved.markup");
    ASSERT_GT(saved.size(), 40u);
    ASSERT_TRUE(sample_document::write("refused.tsf"));
    // Cut short, and a run of pauses inflating past the read's cap.
    ASSERT_TRUE(write_text("refused.cut.markup", saved.substr(0, saved.size() / 2)));
    ASSERT_TRUE(write_text("refused.inflating.markup", inflating_stream::make(uint64_t(128) << 20, '\x01')));
    Outcome const run = run_headless("refused.tsf", "refused.png", "160x120");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("wrote refused.png (160x120)"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("NevraView: markup file refused.cut.markup: read past end of file\n"), std::string::npos)
        << run.err;
    size_t const inflating = run.err.find("NevraView: markup file refused.inflating.markup: ");
    ASSERT_NE(inflating, std::string::npos) << run.err;
    EXPECT_GT(run.err.find('\n', inflating), inflating + 50) << "a reason follows: " << run.err;
    EXPECT_EQ(trace_line(run.out, "NevraView: comments of refused.tsf:"), "NevraView: comments of refused.tsf:");
}

TEST_F(DocumentFilesTest, HeadlessAndWindowRunsHoldTheSameReviewsAndDrawTheSamePicture)
{
    // The document and the markup the add-in saves for it, under the name
    // it gives by default, and a second markup file beside it, cut short.
    MakeMarkedComment();
    ASSERT_TRUE(sample_document::write("marked.tsf"));
    ASSERT_TRUE(sample_document::write("plain.tsf"));
    ASSERT_TRUE(SaveMarkup(EString("marked-tsf.All Reviews.markup"), EString("All Reviews")));
    std::string const saved = file_text("marked-tsf.All Reviews.markup");
    ASSERT_TRUE(write_text("marked.cut.markup", saved.substr(0, saved.size() / 2)));
    std::string const refused = "NevraView: markup file marked.cut.markup: read past end of file\n";

    xvfbtest::XvfbServer server;
    std::string why;
    if (!server.start(why))
        GTEST_SKIP() << "Xvfb cannot start here: " << why;
    Display *probe = XOpenDisplay(server.display().c_str());
    ASSERT_NE(probe, nullptr);
    pid_t const pid = start("marked.tsf", environment({"DISPLAY=" + server.display()}), "marked.window");
    ASSERT_NE(pid, 0);
    Window frame = 0;
    Window const view = program_windows::wait_for_view(probe, std::chrono::seconds(20), &frame);
    ASSERT_NE(view, 0u) << "no view window within 20 s";
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(probe, view, &a));
    std::string const size = std::to_string(a.width) + "x" + std::to_string(a.height);

    Outcome const headless = run_headless("marked.tsf", "marked.png", size);
    ASSERT_EQ(headless.exit_code, 0) << headless.err;
    Outcome const plain = run_headless("plain.tsf", "plain.png", size);
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    platform::image::Image const picture = decode("marked.png");
    std::vector<bool> const drawn = green_pixels(picture);
    size_t const line = static_cast<size_t>(std::count(drawn.begin(), drawn.end(), true));
    // A comment's markup shows once its comment is opened: each was drawn
    // in its own comment's view. The document opens with none open.
    EXPECT_EQ(line, 0u) << "the comment's line waits for its comment to be opened";
    std::vector<bool> const without = green_pixels(decode("plain.png"));
    EXPECT_EQ(std::count(without.begin(), without.end(), true), 0) << "and nothing else draws green";

    // The window shows the same, once drawn, but for the corner its overlay
    // buttons stand in (the top right, above row 60), which has green
    // strokes of its own and covers part of the line.
    auto under_buttons = [&](size_t i) {
        return i / picture.width < 60 && i % picture.width >= picture.width / 2;
    };
    platform::image::Image seen;
    size_t differing = drawn.size();
    auto const drawn_by = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < drawn_by) {
        seen = xsession::window_picture(probe, view);
        if (seen.width == picture.width && seen.height == picture.height) {
            std::vector<bool> const shown = green_pixels(seen);
            differing = 0;
            for (size_t i = 0; i < shown.size(); ++i)
                differing += !under_buttons(i) && shown[i] != drawn[i];
            if (differing == 0)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(platform::image::save_file(seen, platform::image::Format::Png, "marked_window.png"),
              platform::Status::Ok);
    EXPECT_LE(differing, line / 50) << "pixels of the line that differ between the window and the picture";

    xsession::ask_to_close(probe, frame);
    Outcome const window = finish(pid, "marked.window");
    XCloseDisplay(probe);
    EXPECT_EQ(window.exit_code, 0) << window.err;

    // Both hold Ann's review with the comment, and both name the file they
    // could not read.
    for (char const *what : {"NevraView: reviews of marked.tsf:", "NevraView: comments of marked.tsf:"}) {
        EXPECT_EQ(trace_line(window.out, what), trace_line(headless.out, what)) << what;
    }
    EXPECT_EQ(trace_line(headless.out, "NevraView: reviews of marked.tsf:"), "NevraView: reviews of marked.tsf: review1");
    EXPECT_EQ(trace_line(headless.out, "NevraView: comments of marked.tsf:"),
              "NevraView: comments of marked.tsf: comment1-1");
    EXPECT_NE(headless.err.find(refused), std::string::npos) << headless.err;
    EXPECT_NE(window.err.find(refused), std::string::npos) << window.err;
}

} // namespace
