// The files that come with a document, given to the built program: its
// animation file is imported into its model, the ".markup" files the
// markup add-in saved beside it are folded into its reviews with and
// without a display alike (the same reviews, the same picture), and a file
// of either kind that cannot be read leaves the document opening and is
// named on stderr with the reason (what the name is when it is no regular
// file: a FIFO is never waited on) and, with a display, in one message box. What a document holds is read from the
// program's trace (NEVRAVIEWER_TRACE=1); the markup is made and saved in
// this process by the add-in, loaded as the viewer loads it.
#include "tests/viewer/program/program_windows.h"
#include "tests/platform/x_person.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/image/image.h"
#include "redline/addin/markup_file.h"
#include "tests/viewer/program/control_text.h"
#include "tests/viewer/program/headless_program.h"
#include "tests/graphics/stream/inflating_stream.h"
#include "tests/graphics/stream/tsf_test_writer.h"
#include "graphics/stream/user_data_records.h"
#include "platform/nevraview/message_sink.h"
#include "tests/redline/addin/addin_fixture.h"

namespace {

using headless_program::environment;
using headless_program::file_text;
using headless_program::finish;
using headless_program::Outcome;
using headless_program::start;
using headless_program::write_text;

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

TEST_F(DocumentFilesTest, AnAnimationFileOfDeeplyNestedFramesIsImportedWithTheDocument)
{
    // 23 frames nested one in another, each around a chain of ten
    // component frames, with 300,000 empty elements below the innermost:
    // each frame holds the component frames of all the frames inside it,
    // 2,760 in all. Searched again below every frame and component frame,
    // those elements would be visited some 76 million times; found in one
    // walk, each is visited about once. The program's trace says how many
    // elements the file holds and how many visits the import made, and the
    // program is waited for to its end: what bounds the test is that work,
    // not a clock. The program lists the animations in name order.
    std::string text = "<A>";
    for (int i = 0; i < 23; ++i) {
        text += "<FRAME Name=\"f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\">";
        for (int j = 0; j < 10; ++j)
            text += "<COMPONENTFRAME Target=\"c" + std::to_string(j) + "\">";
    }
    for (int i = 0; i < 300000; ++i)
        text += "<x/>";
    for (int i = 0; i < 23; ++i) {
        for (int j = 0; j < 10; ++j)
            text += "</COMPONENTFRAME>";
        text += "</FRAME>";
    }
    text += "</A>";
    size_t const elements = 1 + 23 * 11 + 300000;
    ASSERT_TRUE(sample_document::write("deep.tsf"));
    ASSERT_TRUE(write_text("deep.animation.xml", text));
    std::string const name = "deep.png.run";
    Outcome const deep = finish(start("deep.tsf",
                                      environment({"NEVRAVIEWER_HEADLESS=1", "NEVRAVIEWER_PNG=deep.png",
                                                   "NEVRAVIEWER_SIZE=160x120"}),
                                      name),
                                name, 0);
    EXPECT_EQ(deep.exit_code, 0) << deep.err;
    EXPECT_NE(deep.out.find("wrote deep.png (160x120)"), std::string::npos) << deep.out;
    std::string names;
    for (int i = 0; i < 23; ++i)
        names += " f" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    EXPECT_EQ(trace_line(deep.out, "NevraView: animations of deep.tsf:"), "NevraView: animations of deep.tsf:" + names)
        << deep.out;
    std::string const work = trace_line(deep.out, "NevraView: animation import of deep.animation.xml: ");
    unsigned long long held = 0, visits = 0;
    ASSERT_EQ(std::sscanf(work.c_str(), "NevraView: animation import of deep.animation.xml: %llu elements, %llu visits",
                          &held, &visits),
              2)
        << deep.out;
    EXPECT_EQ(held, elements);
    EXPECT_LE(visits, 2 * elements) << "the import's walk visits each element about once";
}

TEST_F(DocumentFilesTest, FramesOfOtherConfigurationsAreReportedInOneLineWithControlCharactersEscaped)
{
    // A part whose configuration is named "Default", and an animation file
    // of 20,000 frames naming another one, the first with an escape
    // sequence and a bell in its names: one line says so, escaped.
    TC_Open_Segment("/sample document");
    TC_Open_Segment("configuration");
    TC_Set_User_Options("nevra type = part, config name = Default");
    TC_Open_Segment("sheet");
    sample_document::insert_sample_container();
    TC_Close_Segment();
    TC_Close_Segment();
    TK_Status const status = HTK_Write_Stream_File("configured.tsf");
    TC_Close_Segment();
    TC_Delete_Segment("/sample document");
    ASSERT_TRUE(status == TK_Complete || status == TK_Normal);
    std::string text = "<A><FRAME Name=\"kept\" Config=\"Default\"/>"
                       "<FRAME Name=\"red&#27;[31m\" Config=\"bell&#7;\"/>";
    for (int i = 1; i < 20000; ++i)
        text += "<FRAME Name=\"f" + std::to_string(i) + "\" Config=\"other\x1b]0;title\x07\"/>";
    text += "</A>";
    ASSERT_TRUE(write_text("configured.animation.xml", text));
    Outcome const run = run_headless("configured.tsf", "configured.png", "160x120");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(trace_line(run.out, "NevraView: animations of configured.tsf:"),
              "NevraView: animations of configured.tsf: kept")
        << run.out;
    EXPECT_EQ(trace_line(run.err, "animation file configured.animation.xml:"),
              "animation file configured.animation.xml: 20000 animations name configurations the model does not "
              "have and are not imported; the first, \"red\\x1B[31m\", names \"bell\\x07\"")
        << run.err;
    // The one line, however many frames (a sanitizer build adds its own
    // report at the end).
    size_t const said = run.err.find("not imported");
    ASSERT_NE(said, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("not imported", said + 1), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find_first_of("\x1b\x07"), std::string::npos) << run.err;

    // A file refused for what it would write, under a name with a bell
    // and an escape: the reason line shows them escaped.
    std::string hostile = "<A><FRAME Name=\"nested\">";
    for (int i = 0; i < 200; ++i)
        hostile += "<CAMERAFRAME>";
    for (int i = 0; i < 2000; ++i)
        hostile += "<CameraTransformation/>";
    for (int i = 0; i < 200; ++i)
        hostile += "</CAMERAFRAME>";
    hostile += "</FRAME></A>";
    ASSERT_TRUE(sample_document::write("odd\x07\x1b[2J.tsf"));
    ASSERT_TRUE(write_text("odd\x07\x1b[2J.animation.xml", hostile));
    Outcome const odd = run_headless("odd\x07\x1b[2J.tsf", "odd.png", "160x120");
    EXPECT_EQ(odd.exit_code, 0) << odd.err;
    EXPECT_NE(odd.err.find("NevraView: animation file odd\\x07\\x1B[2J.animation.xml: it would write more than"),
              std::string::npos)
        << odd.err;
    EXPECT_EQ(odd.err.find_first_of("\x1b\x07"), std::string::npos) << odd.err;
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
    // And one of no bytes at all.
    ASSERT_TRUE(write_text("refused.empty.markup", ""));
    Outcome const run = run_headless("refused.tsf", "refused.png", "160x120");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("wrote refused.png (160x120)"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("NevraView: markup file refused.cut.markup: ends before the end of its stream\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("NevraView: markup file refused.empty.markup: is empty\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("header comment"), std::string::npos) << run.err;
    size_t const inflating = run.err.find("NevraView: markup file refused.inflating.markup: ");
    ASSERT_NE(inflating, std::string::npos) << run.err;
    EXPECT_GT(run.err.find('\n', inflating), inflating + 50) << "a reason follows: " << run.err;
    EXPECT_EQ(trace_line(run.out, "NevraView: comments of refused.tsf:"), "NevraView: comments of refused.tsf:");
}

TEST_F(DocumentFilesTest, NamesBesideADocumentThatAreNoFilesToReadAreNamedForWhatTheyAre)
{
    // Each document with the things that take its files' names: FIFOs
    // (which would block a reader that opened them for ever), folders and
    // links to nothing or to themselves.
    struct Thing {
        char const *name;
        char const *kind; // "fifo", "folder", "dangling", "loop"
        char const *line; // what stderr says of it
    };
    struct Case {
        char const *document;
        std::vector<Thing> things;
    } const cases[] = {
        {"odd.tsf",
         {{"odd.fifo.markup", "fifo", "NevraView: markup file odd.fifo.markup: is not a regular file\n"},
          {"odd.folder.markup", "folder", "NevraView: markup file odd.folder.markup: is a directory\n"},
          {"odd.dangling.markup", "dangling",
           "NevraView: markup file odd.dangling.markup: cannot be opened: No such file or directory\n"},
          {"odd.loop.markup", "loop",
           "NevraView: markup file odd.loop.markup: cannot be opened: Too many levels of symbolic links\n"},
          {"odd.animation.xml", "fifo", "NevraView: animation file odd.animation.xml: is not a regular file\n"}}},
        {"folder.tsf",
         {{"folder.animation.xml", "folder", "NevraView: animation file folder.animation.xml: is a directory\n"}}},
        {"dangling.tsf",
         {{"dangling.animation.xml", "dangling",
           "NevraView: animation file dangling.animation.xml: cannot be opened: No such file or directory\n"}}},
        {"loop.tsf",
         {{"loop.animation.xml", "loop",
           "NevraView: animation file loop.animation.xml: cannot be opened: Too many levels of symbolic links\n"}}},
    };
    for (Case const &c : cases) {
        ASSERT_TRUE(sample_document::write(c.document));
        for (Thing const &t : c.things) {
            std::string const kind = t.kind;
            int const made = kind == "fifo"     ? mkfifo(t.name, 0644)
                             : kind == "folder" ? mkdir(t.name, 0755)
                             : kind == "dangling" ? symlink("nothing.here", t.name)
                                                  : symlink(t.name, t.name);
            ASSERT_EQ(made, 0) << t.name << ": " << std::strerror(errno);
        }
        std::string const png = std::string(c.document) + ".png";
        auto const started = std::chrono::steady_clock::now();
        Outcome const run = run_headless(c.document, png, "160x120");
        double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_EQ(run.exit_code, 0) << c.document << " (" << seconds << " s): " << run.err;
        EXPECT_NE(run.out.find("wrote " + png + " (160x120)"), std::string::npos) << run.out;
        for (Thing const &t : c.things)
            EXPECT_NE(run.err.find(t.line), std::string::npos) << t.line << "in: " << run.err;
        EXPECT_EQ(run.err.find("header comment"), std::string::npos) << run.err;
        EXPECT_EQ(trace_line(run.out, "NevraView: animations of " + std::string(c.document) + ":"),
                  "NevraView: animations of " + std::string(c.document) + ":");
    }
}

TEST_F(DocumentFilesTest, ADocumentThatCannotBeReadIsNamedForWhatItIsAndNeverWaitedOn)
{
    // A pipe's end the program inherits, as a shell hands over "<(...)":
    // this process keeps its writing end open, so a reader would wait.
    int ends[2] = {-1, -1};
    ASSERT_EQ(pipe(ends), 0);
    std::string const shell_pipe = "/dev/fd/" + std::to_string(ends[0]);
    // A FIFO whose name holds an escape sequence and a bell, a folder, a
    // socket and a document cut short.
    std::string const fifo = "pipe\x1b[31mx\x07.tsf";
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::filesystem::remove_all("folder.tsf");
    ASSERT_EQ(mkdir("folder.tsf", 0755), 0);
    std::remove("socket.tsf");
    int const listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "socket.tsf");
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr const *>(&address), sizeof address), 0);
    ASSERT_TRUE(sample_document::write("cut.tsf"));
    std::string const whole = file_text("cut.tsf");
    ASSERT_TRUE(write_text("cut.tsf", whole.substr(0, whole.size() / 2)));
    std::remove("missing.tsf");
    ASSERT_TRUE(write_text("empty.tsf", ""));
    std::string const pipe_reason = "is not a regular file: it is a pipe, and the viewer reads files, not pipes";
    struct Case {
        std::string document;
        std::string line; // what stderr says of it
    } const cases[] = {
        {"missing.tsf", "NevraView: cannot open missing.tsf: no such file (file result 3)\n"},
        {"folder.tsf", "NevraView: cannot open folder.tsf: is a directory (file result 3)\n"},
        {fifo, "NevraView: cannot open pipe\\x1B[31mx\\x07.tsf: " + pipe_reason + " (file result 3)\n"},
        {shell_pipe, "NevraView: cannot open " + shell_pipe + ": " + pipe_reason + " (file result 3)\n"},
        {"socket.tsf", "NevraView: cannot open socket.tsf: is a socket, not a file (file result 3)\n"},
        {"cut.tsf", "NevraView: cannot open cut.tsf: ends before the end of its stream (file result 3)\n"},
        {"empty.tsf", "NevraView: cannot open empty.tsf: is empty (file result 3)\n"},
    };
    for (Case const &c : cases) {
        // A program that waits is ended after a minute, which fails the case.
        std::string const name = "unread" + std::to_string(&c - cases);
        auto const started = std::chrono::steady_clock::now();
        Outcome const run = finish(start(c.document, environment({"NEVRAVIEWER_HEADLESS=1"}), name), name, 60);
        double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_EQ(run.exit_code, 1) << c.line << " (" << seconds << " s): " << run.err;
        EXPECT_NE(run.err.find(c.line), std::string::npos) << c.line << "in: " << run.err;
        EXPECT_EQ(run.err.find("header comment"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find_first_of("\x1b\x07"), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("wrote "), std::string::npos) << run.out;
    }
    close(listener);
    close(ends[0]);
    close(ends[1]);
    std::remove("socket.tsf");
    std::remove(fifo.c_str());
}

/* A stream of a header, an external reference to each of paths and its
 * end, uncompressed. */
std::vector<char> referring_stream(std::vector<std::string> const &paths)
{
    Test_Toolkit tk;
    tk.SetWriteFlags(TK_Disable_Compression);
    Tsf_Writer w(tk);
    w.header();
    for (std::string const &path : paths) {
        TK_External_Reference reference;
        reference.SetString(path.c_str());
        w.record(reference);
    }
    w.opcode(0x00);
    return w.finish();
}

TEST_F(DocumentFilesTest, FilesADocumentOrItsMarkupRefersToThatAreNotReadAreNamed)
{
    ASSERT_TRUE(sample_document::write("referred.tsf"));
    std::remove("gone.tsf");
    ASSERT_TRUE(write_text("hollow.tsf", ""));
    std::string const absolute = std::filesystem::absolute("referred.tsf").string();
    std::string const because = "a file is read only by a relative name inside the folder of the file that refers "
                                "to it\n";
    // A document that reads the sample through its reference opens with
    // it; one whose reference cannot be opened, or is empty, does not, and
    // says which file and why; one that refers to an absolute path opens
    // without it and names it.
    ASSERT_TRUE(write_file("reads.tsf", referring_stream({"referred.tsf"})));
    ASSERT_TRUE(write_file("lacks.tsf", referring_stream({"gone.tsf"})));
    ASSERT_TRUE(write_file("hollow_ref.tsf", referring_stream({"hollow.tsf"})));
    ASSERT_TRUE(write_file("absolute.tsf", referring_stream({absolute})));
    Outcome const reads = run_headless("reads.tsf", "reads.png", "160x120");
    EXPECT_EQ(reads.exit_code, 0) << reads.err;
    Outcome const lacks = run_headless("lacks.tsf", "lacks.png", "160x120");
    EXPECT_EQ(lacks.exit_code, 1) << lacks.err;
    EXPECT_NE(lacks.err.find("NevraView: cannot open lacks.tsf: the file it refers to, \"gone.tsf\", cannot be read: "
                             "no such file (file result 3)\n"),
              std::string::npos)
        << lacks.err;
    Outcome const hollow = run_headless("hollow_ref.tsf", "hollow.png", "160x120");
    EXPECT_EQ(hollow.exit_code, 1) << hollow.err;
    EXPECT_NE(hollow.err.find("NevraView: cannot open hollow_ref.tsf: the file it refers to, \"hollow.tsf\", is empty "
                              "(file result 3)\n"),
              std::string::npos)
        << hollow.err;
    Outcome const skips = run_headless("absolute.tsf", "absolute.png", "160x120");
    EXPECT_EQ(skips.exit_code, 0) << skips.err;
    EXPECT_NE(skips.err.find("NevraView: absolute.tsf: the file it refers to, \"" + absolute + "\", is not read: " +
                             because),
              std::string::npos)
        << skips.err;

    // The same of the markup beside a document, whose line says whether
    // the markup was loaded: one whose reference cannot be read is not,
    // one whose reference is refused is loaded without it.
    ASSERT_TRUE(sample_document::write("marked.tsf"));
    ASSERT_TRUE(write_file("marked.lacks.markup", referring_stream({"gone.tsf"})));
    ASSERT_TRUE(write_file("marked.absolute.markup", referring_stream({absolute})));
    Outcome const marked = run_headless("marked.tsf", "marked_refs.png", "160x120");
    EXPECT_EQ(marked.exit_code, 0) << marked.err;
    EXPECT_NE(marked.err.find("NevraView: markup file marked.lacks.markup: is not loaded: the file it refers to, "
                              "\"gone.tsf\", cannot be read: no such file\n"),
              std::string::npos)
        << marked.err;
    EXPECT_NE(marked.err.find("NevraView: markup file marked.absolute.markup: is loaded without the file it refers "
                              "to, \"" + absolute + "\": " + because),
              std::string::npos)
        << marked.err;
    EXPECT_EQ(marked.err.find("file open failure"), std::string::npos) << marked.err;
}

TEST_F(DocumentFilesTest, AFloodOfUnreadableMarkupFilesGivesAScreenfulOfLinesAndACount)
{
    // Two thousand damaged markup files beside a document, and a FIFO
    // whose name holds an escape sequence and a bell, first of them all.
    std::filesystem::remove_all("flood");
    ASSERT_TRUE(std::filesystem::create_directory("flood"));
    ASSERT_TRUE(sample_document::write("flood/doc.tsf"));
    constexpr int kFiles = 2000;
    for (int i = 0; i < kFiles; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "flood/doc.damaged%05d.markup", i);
        ASSERT_TRUE(write_text(name, "not a markup file"));
    }
    ASSERT_EQ(mkfifo("flood/doc.\x1b[31mx\x07.markup", 0644), 0);
    Outcome const run = run_headless("flood/doc.tsf", "flood.png", "160x120");
    EXPECT_EQ(run.exit_code, 0) << run.err.substr(0, 4000);
    size_t lines = 0;
    for (size_t at = run.err.find("NevraView: markup file "); at != std::string::npos;
         at = run.err.find("NevraView: markup file ", at + 1))
        ++lines;
    EXPECT_EQ(lines, MessageSink::kLinesPerKind) << run.err.substr(0, 4000);
    EXPECT_NE(run.err.find("NevraView: markup file flood/doc.\\x1B[31mx\\x07.markup: is not a regular file\n"),
              std::string::npos)
        << run.err.substr(0, 4000);
    std::string const counted = "NevraView: " + std::to_string(kFiles + 1 - MessageSink::kLinesPerKind) +
                                " more lines of markup files are not shown\n";
    EXPECT_NE(run.err.find(counted), std::string::npos) << counted << "in: " << run.err.substr(0, 4000);
    EXPECT_EQ(run.err.find_first_of("\x1b\x07"), std::string::npos);
    EXPECT_LT(run.err.size(), 8000u);
    std::filesystem::remove_all("flood");
}

TEST_F(DocumentFilesTest, AWindowRunNamesWhatCouldNotBeReadInOneMessageBox)
{
    MakeMarkedComment();
    ASSERT_TRUE(sample_document::write("told.tsf"));
    ASSERT_TRUE(SaveMarkup(EString("told.cut.markup"), EString("All Reviews")));
    std::string const saved = file_text("told.cut.markup");
    ASSERT_TRUE(write_text("told.cut.markup", saved.substr(0, saved.size() / 2)));
    ASSERT_EQ(mkdir("told.folder.markup", 0755), 0);
    ASSERT_EQ(mkfifo("told.animation.xml", 0644), 0);
    // What the box says of each, one line each.
    std::vector<std::u16string> const lines = {u"Not all that came with told.tsf could be read:",
                                               u"Markup file told.cut.markup: ends before the end of its stream",
                                               u"Markup file told.folder.markup: is a directory",
                                               u"Animation file told.animation.xml: is not a regular file"};

    xvfbtest::XvfbServer server;
    std::string why;
    if (!server.start(why))
        GTEST_SKIP() << "Xvfb cannot start here: " << why;
    Display *probe = XOpenDisplay(server.display().c_str());
    ASSERT_NE(probe, nullptr);
    xsession::tolerate_x_errors();
    ASSERT_TRUE(xsession::has_xtest(probe));
    pid_t const pid = start("told.tsf", environment({"DISPLAY=" + server.display()}), "told.window");
    ASSERT_NE(pid, 0);
    Window frame = 0;
    Window const view = program_windows::wait_for_view(probe, std::chrono::seconds(30), &frame);
    EXPECT_NE(view, 0u) << "the document shows";
    Window box = 0;
    xsession::wait_until([&] { return (box = xsession::find_shown(probe, "NevraView")) != 0; }, 30);
    ASSERT_NE(box, 0u) << "no message box within 30 s";

    // The box, once drawn, names every file; it is the only one.
    platform::image::Image picture;
    std::vector<bool> shown(lines.size(), false);
    auto const drawn_by = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < drawn_by) {
        picture = xsession::window_picture(probe, box);
        size_t found = 0;
        for (size_t i = 0; i < lines.size(); ++i)
            found += shown[i] = control_text_shows(picture, lines[i]);
        if (found == lines.size())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(platform::image::save_file(picture, platform::image::Format::Png, "told_box.png"),
              platform::Status::Ok);
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(shown[i]) << "line " << i << " of the box";
    size_t boxes = 0;
    for (Window const w : xsession::mapped_children(probe, DefaultRootWindow(probe))) {
        char *name = nullptr;
        if (XFetchName(probe, w, &name) && name) {
            boxes += std::string(name) == "NevraView";
            XFree(name);
        }
    }
    EXPECT_EQ(boxes, 1u) << "one box for all";
    // Behind the box the frame's toolbars show the opened document's
    // states, the ones they keep once it is answered.
    int const band = xsession::screen_rect(probe, view).top - xsession::screen_rect(probe, frame).top;
    auto band_picture = [&] {
        platform::image::Image whole = xsession::window_picture(probe, frame);
        whole.height = std::min<uint32_t>(whole.height, uint32_t(std::max(0, band)));
        whole.rgba.resize(size_t(whole.width) * whole.height * 4);
        return whole;
    };
    platform::image::Image const band_with_box = band_picture();
    EXPECT_EQ(platform::image::save_file(band_with_box, platform::image::Format::Png, "told_band_with_box.png"),
              platform::Status::Ok);

    // A person presses its OK: the box goes, the document stays.
    platform::Rect const at = xsession::screen_rect(probe, box);
    xsession::move_to(probe, (at.left + at.right) / 2, (at.top + at.bottom) / 2);
    xsession::press_key(probe, XK_Return);
    EXPECT_TRUE(xsession::wait_gone(probe, "NevraView")) << "the box closes";
    EXPECT_TRUE(xsession::viewable(probe, frame)) << "the frame stays";
    xsession::dismiss(probe, "NevraView");
    // Held still: the same picture twice, 400 ms apart.
    platform::image::Image band_after = band_picture();
    xsession::wait_until([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        platform::image::Image now = band_picture();
        bool const same = now.rgba == band_after.rgba;
        band_after = std::move(now);
        return same;
    });
    EXPECT_EQ(platform::image::save_file(band_after, platform::image::Format::Png, "told_band_after.png"),
              platform::Status::Ok);
    EXPECT_GT(band, 20) << "the toolbars above the view";
    EXPECT_TRUE(band_with_box.rgba == band_after.rgba)
        << "the toolbars show the same enabled and grey buttons while the box is up as after it";

    xsession::ask_to_close(probe, frame);
    Outcome const window = finish(pid, "told.window");
    XCloseDisplay(probe);
    EXPECT_EQ(window.exit_code, 0) << window.err;
    // The lines on stderr stay as well.
    EXPECT_NE(window.err.find("NevraView: markup file told.folder.markup: is a directory\n"), std::string::npos)
        << window.err;
}

TEST_F(DocumentFilesTest, TheMessageBoxShowsNamesWithTheirControlCharactersEscaped)
{
    // Markup files beside a document whose names hold an escape sequence
    // and a line break: an empty one and a folder. The box names each on
    // a line of its own with those characters written out, as stderr does.
    std::string const escape_name = "esc.\x1b[31mred.markup";
    std::string const break_name = "esc.line\nbreak.markup";
    ASSERT_TRUE(sample_document::write("esc.tsf"));
    std::remove(escape_name.c_str());
    ASSERT_TRUE(write_text(escape_name, ""));
    std::filesystem::remove_all(break_name);
    ASSERT_EQ(mkdir(break_name.c_str(), 0755), 0);
    std::vector<std::u16string> const lines = {u"Not all that came with esc.tsf could be read:",
                                               u"Markup file esc.\\x1B[31mred.markup: is empty",
                                               u"Markup file esc.line\\x0Abreak.markup: is a directory"};

    xvfbtest::XvfbServer server;
    std::string why;
    if (!server.start(why))
        GTEST_SKIP() << "Xvfb cannot start here: " << why;
    Display *probe = XOpenDisplay(server.display().c_str());
    ASSERT_NE(probe, nullptr);
    xsession::tolerate_x_errors();
    ASSERT_TRUE(xsession::has_xtest(probe));
    pid_t const pid = start("esc.tsf", environment({"DISPLAY=" + server.display()}), "esc.window");
    ASSERT_NE(pid, 0);
    Window frame = 0;
    EXPECT_NE(program_windows::wait_for_view(probe, std::chrono::seconds(30), &frame), 0u) << "the document shows";
    Window box = 0;
    xsession::wait_until([&] { return (box = xsession::find_shown(probe, "NevraView")) != 0; }, 30);
    ASSERT_NE(box, 0u) << "no message box within 30 s";

    // The box once drawn: every line as written above.
    platform::image::Image picture;
    std::vector<bool> shown(lines.size(), false);
    xsession::wait_until(
        [&] {
            picture = xsession::window_picture(probe, box);
            size_t found = 0;
            for (size_t i = 0; i < lines.size(); ++i)
                found += shown[i] = control_text_shows(picture, lines[i]);
            return found == lines.size();
        },
        20);
    EXPECT_EQ(platform::image::save_file(picture, platform::image::Format::Png, "esc_box.png"), platform::Status::Ok);
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(shown[i]) << "line " << i << " of the box";

    platform::Rect const at = xsession::screen_rect(probe, box);
    xsession::move_to(probe, (at.left + at.right) / 2, (at.top + at.bottom) / 2);
    xsession::press_key(probe, XK_Return);
    EXPECT_TRUE(xsession::wait_gone(probe, "NevraView")) << "the box closes";
    xsession::dismiss(probe, "NevraView");
    xsession::ask_to_close(probe, frame);
    Outcome const window = finish(pid, "esc.window");
    XCloseDisplay(probe);
    EXPECT_EQ(window.exit_code, 0) << window.err;
    EXPECT_NE(window.err.find("NevraView: markup file esc.\\x1B[31mred.markup: is empty\n"), std::string::npos)
        << window.err;
    EXPECT_EQ(window.err.find_first_of("\x1b"), std::string::npos) << window.err;
    std::remove(escape_name.c_str());
    std::filesystem::remove_all(break_name);
}

TEST_F(DocumentFilesTest, AWindowRunNamesAScreenfulOfAFloodAndCountsTheRest)
{
    // Two thousand damaged markup files beside a document: the box names
    // a screenful, counts the rest, and stays on the screen with its OK.
    std::filesystem::remove_all("wflood");
    ASSERT_TRUE(std::filesystem::create_directory("wflood"));
    ASSERT_TRUE(sample_document::write("wflood/doc.tsf"));
    constexpr int kFiles = 2000;
    for (int i = 0; i < kFiles; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "wflood/doc.damaged%05d.markup", i);
        ASSERT_TRUE(write_text(name, "not a markup file"));
    }
    std::vector<std::u16string> const lines = {u"Not all that came with doc.tsf could be read:",
                                               u"Markup file wflood/doc.damaged00019.markup: header comment",
                                               u"... and 1980 more"};

    xvfbtest::XvfbServer server;
    std::string why;
    if (!server.start(why))
        GTEST_SKIP() << "Xvfb cannot start here: " << why;
    Display *probe = XOpenDisplay(server.display().c_str());
    ASSERT_NE(probe, nullptr);
    xsession::tolerate_x_errors();
    ASSERT_TRUE(xsession::has_xtest(probe));
    pid_t const pid = start("wflood/doc.tsf", environment({"DISPLAY=" + server.display()}), "wflood.window");
    ASSERT_NE(pid, 0);
    Window frame = 0;
    Window const view = program_windows::wait_for_view(probe, std::chrono::seconds(60), &frame);
    EXPECT_NE(view, 0u) << "the document shows";
    Window box = 0;
    xsession::wait_until([&] { return (box = xsession::find_shown(probe, "NevraView")) != 0; }, 60);
    ASSERT_NE(box, 0u) << "no message box within 60 s";

    platform::image::Image picture;
    std::vector<bool> shown(lines.size(), false);
    auto const drawn_by = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < drawn_by) {
        picture = xsession::window_picture(probe, box);
        size_t found = 0;
        for (size_t i = 0; i < lines.size(); ++i)
            found += shown[i] = control_text_shows(picture, lines[i]);
        if (found == lines.size())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(platform::image::save_file(picture, platform::image::Format::Png, "flood_box.png"),
              platform::Status::Ok);
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(shown[i]) << "line " << i << " of the box";
    XWindowAttributes root{};
    XGetWindowAttributes(probe, DefaultRootWindow(probe), &root);
    platform::Rect const at = xsession::screen_rect(probe, box);
    EXPECT_GE(at.top, 0);
    EXPECT_LE(at.bottom, root.height) << "the box ends on the screen";
    EXPECT_LT(at.height(), root.height) << "a screenful of lines";
    std::string status = file_text("/proc/" + std::to_string(pid) + "/status");
    size_t const peak = status.find("VmHWM:");
    RecordProperty("peak", peak == std::string::npos ? std::string("?") : status.substr(peak, status.find('\n', peak) - peak));

    xsession::move_to(probe, (at.left + at.right) / 2, (at.top + at.bottom) / 2);
    xsession::press_key(probe, XK_Return);
    EXPECT_TRUE(xsession::wait_gone(probe, "NevraView")) << "the box closes";
    xsession::dismiss(probe, "NevraView");
    xsession::ask_to_close(probe, frame);
    Outcome const window = finish(pid, "wflood.window");
    XCloseDisplay(probe);
    EXPECT_EQ(window.exit_code, 0) << window.err.substr(0, 4000);
    EXPECT_NE(window.err.find("NevraView: 1980 more lines of markup files are not shown\n"), std::string::npos)
        << window.err.substr(0, 4000);
    std::filesystem::remove_all("wflood");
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
    std::string const refused = "NevraView: markup file marked.cut.markup: ends before the end of its stream\n";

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
    // The box that names the file cut short is closed first, as a person
    // would (it stands over the view).
    Window box = 0;
    xsession::wait_until([&] { return (box = xsession::find_shown(probe, "NevraView")) != 0; }, 30);
    EXPECT_NE(box, 0u) << "no message box within 30 s";
    if (box != 0) {
        platform::Rect const at = xsession::screen_rect(probe, box);
        xsession::move_to(probe, (at.left + at.right) / 2, (at.top + at.bottom) / 2);
        xsession::press_key(probe, XK_Return);
        EXPECT_TRUE(xsession::wait_gone(probe, "NevraView")) << "the box closes";
    }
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
