// Names of documents given to the built program as a shell hands them
// over, as bytes: a name that is not UTF-8 opens, and the files that come
// with it (the markup and the animation beside it, the picture written for
// it) are found and written under the very bytes of its name; every line
// that names such a file, or one that holds characters a terminal acts on
// or that show nothing, names it escaped, and two different names never
// print the same. The markup is made by the add-in in this process, loaded
// as the viewer loads it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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
#include "tests/redline/addin/addin_fixture.h"
#include "tests/viewer/program/headless_program.h"

namespace {

using headless_program::environment;
using headless_program::file_text;
using headless_program::finish;
using headless_program::Outcome;
using headless_program::start;
using headless_program::write_text;

bool is_file(std::string const &name)
{
    struct stat st {};
    return stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

/* The program run headless on document (its bytes as the one argument),
 * with the program's trace and the settings given, its outputs kept in
 * <name>.out and <name>.err. */
Outcome run_headless(std::string const &document, std::vector<std::string> settings, std::string const &name)
{
    settings.insert(settings.begin(), "NEVRAVIEWER_HEADLESS=1");
    return finish(start(document, environment(settings), name), name);
}

/* The line of text that begins with what, without its line end; empty
 * when there is none. */
std::string line_of(std::string const &text, std::string const &what)
{
    size_t const at = text.find(what);
    if (at == std::string::npos)
        return std::string();
    return text.substr(at, text.find('\n', at) - at);
}

/* Whether text holds none of the raw bytes a name below could bring to
 * the terminal: ESC, BEL, stray bytes of Latin-1 names, and the UTF-8 of
 * the right-to-left override, the zero-width space, the byte order mark
 * and the first isolate. */
bool holds_nothing_raw(std::string const &text)
{
    static char const *const kRaw[] = {"\x1b", "\x07", "\xe9", "\xff", "\xe2\x80\xae", "\xe2\x80\x8b",
                                       "\xef\xbb\xbf", "\xe2\x81\xa6"};
    for (char const *raw : kRaw)
        if (text.find(raw) != std::string::npos)
            return false;
    return true;
}

class DocumentNamesTest : public addin_test::ReviewSceneTest {
protected:
    /* The markup of a comment of review 1 (Ann's), saved by the add-in,
     * under the name given. */
    void SaveMarkedComment(std::string const &name)
    {
        MakeReview("Review1", "Ann");
        TC_Key const comment = MakeComment("Comment1-1", 1, {});
        manager->TC_Open_Segment_By_Key(comment);
        manager->TC_Set_User_Options("commentnumber=1,datetime=1700000000");
        manager->TC_Open_Segment("line_1");
        manager->TC_Set_Color("lines=green, polylines=green");
        float const points[] = {-4, -4, 0, 4, 4, 0};
        manager->TC_Insert_Polyline(2, points);
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        // Saved under a plain name: the name's bytes are this test's to give.
        ASSERT_TRUE(SaveMarkup(EString("plain_saved.markup"), EString("All Reviews")));
        ASSERT_EQ(std::rename("plain_saved.markup", name.c_str()), 0) << std::strerror(errno);
    }
};

TEST_F(DocumentNamesTest, ADocumentWhoseNameIsNotUtf8OpensWithItsFilesAndItsPicture)
{
    // A Latin-1 "é", a stray byte and a right-to-left override in the
    // name; beside it its markup, a markup cut short and its animations,
    // each named by the document's own bytes.
    std::string const stem = "caf\xe9 \xe2\x80\xae\xff";
    std::string const shown = "caf\\xE9 \\u202E\\xFF";
    std::string const document = stem + ".tsf";
    ASSERT_TRUE(sample_document::write(document.c_str()));
    ASSERT_NO_FATAL_FAILURE(SaveMarkedComment(stem + ".markup"));
    std::string const saved = file_text(stem + ".markup");
    ASSERT_TRUE(write_text(stem + ".cut.markup", saved.substr(0, saved.size() / 2)));
    ASSERT_TRUE(write_text(stem + ".animation.xml",
                           "<ANIMATIONS><FRAME Name=\"spin\"><CAMERAFRAME><CameraTransformation Time=\"0\"/>"
                           "</CAMERAFRAME></FRAME></ANIMATIONS>"));
    std::remove((stem + ".png").c_str());

    Outcome const run = run_headless(document, {"NEVRAVIEWER_SIZE=160x120"}, "latin1");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The picture is written beside it under the document's bytes, and
    // named escaped.
    EXPECT_EQ(line_of(run.out, "wrote "), "wrote " + shown + ".png (160x120)") << run.out;
    ASSERT_TRUE(is_file(stem + ".png")) << "the picture under the document's own bytes";
    platform::image::Image picture;
    std::string const png = file_text(stem + ".png");
    ASSERT_EQ(platform::image::decode(reinterpret_cast<uint8_t const *>(png.data()), png.size(), picture),
              platform::Status::Ok);
    EXPECT_EQ(picture.width, 160u);
    EXPECT_EQ(picture.height, 120u);
    bool drawn = false;
    for (size_t i = 4; i < picture.rgba.size() && !drawn; i += 4)
        drawn = std::memcmp(&picture.rgba[i], &picture.rgba[0], 4) != 0;
    EXPECT_TRUE(drawn) << "the document is drawn";
    // Its markup and its animations are read with it (the trace names
    // segments as the graphics library keeps them, in lower case).
    EXPECT_EQ(line_of(run.out, "NevraView: comments of "), "NevraView: comments of " + shown + ".tsf: comment1-1")
        << run.out;
    EXPECT_EQ(line_of(run.out, "NevraView: reviews of "), "NevraView: reviews of " + shown + ".tsf: review1")
        << run.out;
    EXPECT_EQ(line_of(run.out, "NevraView: animations of "), "NevraView: animations of " + shown + ".tsf: spin")
        << run.out;
    // The markup that cannot be read is named as the others are.
    EXPECT_EQ(line_of(run.err, "NevraView: markup file "),
              "NevraView: markup file " + shown + ".cut.markup: ends before the end of its stream")
        << run.err;
    EXPECT_TRUE(holds_nothing_raw(run.out)) << run.out;
    EXPECT_TRUE(holds_nothing_raw(run.err)) << run.err;
}

TEST_F(DocumentNamesTest, NamesThatCouldHideOrForgeOthersPrintEscapedAndApart)
{
    // Documents that do not exist, each named in the one line that says so.
    struct Case {
        std::string document;
        std::string shown; // the name as the line shows it
    } const cases[] = {
        {"gone\xe9.tsf", "gone\\xE9.tsf"},
        {"a\xe2\x80\xae" "fdp.tsf", "a\\u202Efdp.tsf"},
        {"a\xe2\x80\x8b" "b.tsf", "a\\u200Bb.tsf"},
        {"a\x1b" "b.tsf", "a\\x1Bb.tsf"},
        {"a\\x1Bb.tsf", "a\\\\x1Bb.tsf"},
        {"a\\x1bb.tsf", "a\\\\x1bb.tsf"},
        {"a\\\x1b" "b.tsf", "a\\\\\\x1Bb.tsf"},
        {"a\xef\xbb\xbf" "b.tsf", "a\\uFEFFb.tsf"},
        {"a\xe2\x81\xa6" "b.tsf", "a\\u2066b.tsf"},
        {"a\x07" "b.tsf", "a\\x07b.tsf"},
    };
    std::vector<std::string> lines;
    for (Case const &c : cases) {
        std::remove(c.document.c_str());
        Outcome const run = run_headless(c.document, {}, "gone" + std::to_string(&c - cases));
        EXPECT_EQ(run.exit_code, 1) << c.shown << ": " << run.err;
        std::string const line = line_of(run.err, "NevraView: cannot open ");
        EXPECT_EQ(line, "NevraView: cannot open " + c.shown + ": no such file (file result 3)") << run.err;
        EXPECT_TRUE(holds_nothing_raw(run.err)) << run.err;
        lines.push_back(line);
    }
    for (size_t i = 0; i < lines.size(); ++i)
        for (size_t j = i + 1; j < lines.size(); ++j)
            EXPECT_NE(lines[i], lines[j]) << cases[i].shown << " and " << cases[j].shown << " print alike";
}

} // namespace
