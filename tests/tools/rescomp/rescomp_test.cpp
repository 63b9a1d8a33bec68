// The resource script reader (what a good script yields; the line and the
// reason of each kind of malformed script) and the resource compiler run as
// the build runs it: a malformed script or a bad image ends it with a
// non-zero status, the file, the line and the reason, and no output.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/image/image.h"
#include "platform/ui/controls/controls.h"
#include "tools/rescomp/resource_script.h"

namespace {

using namespace platform;

// Checks the resource script reader in two ways. The ResourceScript tests hand text to read() in
// memory and compare the parsed tables, or the line and the reason in the error. The Compiler
// tests write a script to a folder of their own, run the built program on it through the shell,
// and look at its status, its stderr and the source file it leaves. That folder and its two
// pictures, one good and one broken, are made before each test and removed after it.
bool read(const std::string &text, rescomp::ResourceScript &out, rescomp::ScriptError &error)
{
    // The length goes along with the pointer, so a zero byte inside the text reaches the reader
    // instead of ending the text; the zero byte case below depends on this.
    return rescomp::read_resource_script(text.data(), text.size(), &out, &error);
}

TEST(ResourceScript, AGoodScriptYieldsEveryKind)
{
    const std::string text = "# comment\n"
                             "STRINGS\n"
                             "  524 \"Mark\\\"up\\\"\"   # a comment after a statement\n"
                             "  33056 \"Gr\xC3\xB6\xC3\x9F" "e\\nTip\"\n"
                             "END\n"
                             "bitmap 401 \"images\\\\filter.png\"\n"
                             "CURSOR 2001 \"pen.png\" 3 4\n"
                             "DIALOG 351 0 0 220 120 popup caption 0x80\n"
                             "  CAPTION \"Text\"\n"
                             "  FONT 9 \"DejaVu Sans\"\n"
                             "  CONTROL Button 1 \"OK\" 5 5 24 24 bitmap tabstop\n"
                             "  CONTROL Static 0 \"\" 5 40 10 10 hidden\n"
                             "  CONTROL Static 0 \"two controls without id\" 5 60 200 10\n"
                             "END\n"
                             "TOOLBAR 467 24 24\n  33129 0 33130\n  SEPARATOR\nEND\n"
                             "ACCELERATORS 300\n  m 33004 control\n  F5 33016 shift alt\n  7 33000\nEND\n";
    rescomp::ResourceScript s;
    rescomp::ScriptError e;
    ASSERT_TRUE(read(text, s, e)) << e.line << ": " << e.reason;
    ASSERT_EQ(s.strings.size(), 2u);
    EXPECT_EQ(s.strings[0].second, "Mark\"up\"");
    // The script holds a backslash and an n, which become one newline; the UTF-8 bytes pass
    // through unchanged.
    EXPECT_EQ(s.strings[1].second, "Gr\xC3\xB6\xC3\x9F" "e\nTip");
    ASSERT_EQ(s.bitmaps.size(), 1u);
    EXPECT_EQ(s.bitmaps[0].file, "images/filter.png") << "backslashes become slashes";
    EXPECT_EQ(s.bitmaps[0].line, 6);
    EXPECT_EQ(s.cursors[0].hotspot_y, 4);
    ASSERT_EQ(s.dialogs.size(), 1u);
    const DialogTemplate &d = s.dialogs[0].second;
    // The named styles and the bare number on the DIALOG line are ORed into one value.
    EXPECT_EQ(d.style, uint32_t(ui::kStylePopup) | ui::kStyleCaption | 0x80u);
    EXPECT_EQ(d.font_points, 9);
    // Both Static controls have id 0 and are accepted: 0 means no id and is exempt from the
    // duplicate check that rejects a second control 3 below.
    ASSERT_EQ(d.items.size(), 3u);
    EXPECT_EQ(d.items[0].class_name, ui::kClassButton);
    // Visible is set although the script does not name it; only the word hidden, as on the next
    // control, leaves it out.
    EXPECT_EQ(d.items[0].style, uint32_t(ui::kButtonBitmap) | ui::kStyleTabStop | ui::kStyleVisible);
    EXPECT_EQ(d.items[1].style & ui::kStyleVisible, 0u) << "hidden";
    // SEPARATOR is stored as 0, the same as a 0 written out, so the two lines give four items.
    EXPECT_EQ(s.toolbars[0].second.items, (std::vector<uint32_t>{33129, 0, 33130, 0}));
    ASSERT_EQ(s.accelerators[0].second.size(), 3u);
    // A letter key is stored in upper case: m becomes 'M'.
    EXPECT_EQ(s.accelerators[0].second[0], (AcceleratorEntry{'M', kAcceleratorControl, 33004}));
    // F5 is the fourth key after F1, hence the + 4.
    EXPECT_EQ(s.accelerators[0].second[1],
              (AcceleratorEntry{ui::kKeyF1 + 4, kAcceleratorShift | kAcceleratorAlt, 33016}));
    // In the key position a digit is the character on the key, not a key code of 7.
    EXPECT_EQ(s.accelerators[0].second[2].key, uint32_t('7'));
}

TEST(ResourceScript, MalformedScriptsNameTheLineAndTheReason)
{
    // Each text has one fault, and the numbers lie just past the limit: a control at x 30 with
    // width 21 ends at 51 in a dialog 50 wide, and one at y 36 with height 5 ends at 41 in a
    // dialog 40 high.
    struct Case {
        const char *what;
        std::string text;
        // The line the error must name. A duplicate is reported where it is repeated, an empty
        // accelerator table at its END, but a block that is never closed at the statement that
        // opened it.
        int line;
        const char *reason; // a part of the reason
    } const cases[] = {
        {"an unknown statement", "STRINGS\nEND\nMENU 5\n", 3, "unknown statement"},
        {"an unknown statement in a dialog", "DIALOG 1 0 0 10 10\n  BUTTON 1\nEND\n", 2, "unknown statement"},
        {"an unterminated string", "STRINGS\n  5 \"open\nEND\n", 2, "unterminated string"},
        {"a duplicate string id", "STRINGS\n  5 \"a\"\n  5 \"b\"\nEND\n", 3, "duplicate string id 5"},
        {"a duplicate dialog id", "DIALOG 7 0 0 10 10\nEND\nDIALOG 7 0 0 10 10\nEND\n", 3, "duplicate dialog id 7"},
        {"a duplicate control id", "DIALOG 7 0 0 50 50\n CONTROL Edit 3 \"\" 0 0 5 5\n CONTROL Edit 3 \"\" 5 5 5 5\nEND\n",
         3, "duplicate control id 3"},
        {"a control outside its dialog", "DIALOG 7 0 0 50 40\n CONTROL Edit 3 \"\" 30 30 21 5\nEND\n", 2,
         "outside its dialog"},
        {"a control below its dialog", "DIALOG 7 0 0 50 40\n CONTROL Edit 3 \"\" 0 36 5 5\nEND\n", 2,
         "outside its dialog"},
        {"a block without END", "STRINGS\n  5 \"a\"\n", 1, "has no END"},
        {"END alone", "END\n", 1, "END without a block"},
        {"a block in a block", "TOOLBAR 3 24 24\nDIALOG 1 0 0 5 5\n", 2, "inside a TOOLBAR block"},
        {"an id of 0", "BITMAP 0 \"a.png\"\n", 1, "out of range"},
        {"an id beyond 65535", "ICON 70000 \"a.png\"\n", 1, "out of range"},
        {"a file outside the folder", "BITMAP 5 \"../secret.png\"\n", 1, "leaves the script's folder"},
        {"an absolute file", "BITMAP 5 \"/etc/passwd\"\n", 1, "relative"},
        {"an unknown style", "DIALOG 1 0 0 5 5 bogus\nEND\n", 1, "unknown style 'BOGUS'"},
        {"an unknown class", "DIALOG 1 0 0 50 50\n CONTROL Widget 3 \"\" 0 0 5 5\nEND\n", 2, "unknown control class"},
        {"an unknown key", "ACCELERATORS 1\n  NOKEY 5\nEND\n", 2, "unknown key"},
        {"an empty accelerator table", "ACCELERATORS 1\nEND\n", 2, "at least one entry"},
        {"a bad escape", "STRINGS\n 5 \"\\q\"\nEND\n", 2, "unknown escape"},
        {"a bad number", "TOOLBAR 3 24 2x4\nEND\n", 1, "bad number"},
        {"text that is not UTF-8", "STRINGS\n 5 \"\xFF\"\nEND\n", 2, "not UTF-8"},
        {"a missing argument", "CURSOR 5 \"a.png\" 3\n", 1, "expected a hot spot y"},
        {"words after a statement", "ICON 5 \"a.png\" extra\n", 1, "unexpected 'EXTRA'"},
        {"a stray character", "STRINGS\n 5 = \"a\"\nEND\n", 2, "unexpected character '='"},
        {"a zero byte", std::string("STRINGS\n 5 \"a\0\"\nEND\n", 17), 2, "zero byte"},
    };
    for (const Case &c : cases) {
        // Fresh objects for each case, so that no line, reason or entry from the case before can
        // satisfy a check.
        rescomp::ResourceScript s;
        rescomp::ScriptError e;
        EXPECT_FALSE(read(c.text, s, e)) << c.what;
        EXPECT_EQ(e.line, c.line) << c.what << ": " << e.reason;
        EXPECT_NE(e.reason.find(c.reason), std::string::npos) << c.what << ": " << e.reason;
        // Entries read before the fault must be dropped too: in the duplicate string case the
        // first string was good.
        EXPECT_TRUE(s.strings.empty() && s.dialogs.empty()) << c.what << ": nothing is kept";
    }
}

TEST(ResourceScript, CapsHoldAgainstLongLinesAndTooManyControls)
{
    rescomp::ResourceScript s;
    rescomp::ScriptError e;
    EXPECT_FALSE(read("STRINGS\n 5 \"" + std::string(5000, 'a') + "\"\nEND\n", s, e));
    EXPECT_EQ(e.line, 2);
    std::string many = "DIALOG 1 0 0 1000 1000\n";
    for (int i = 0; i < 256; ++i)
        many += " CONTROL Static 0 \"\" 0 0 1 1\n";
    many += "END\n";
    EXPECT_FALSE(read(many, s, e));
    EXPECT_NE(e.reason.find("more than 255 controls"), std::string::npos);
    EXPECT_EQ(e.line, 257);
}

/* The compiler as the build runs it. */
class Compiler : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's folders.
        dir_ = std::filesystem::temp_directory_path() /
               ("rescomp-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_ / "images");
        image::Image img;
        img.width = img.height = 4;
        // 4 x 4 pixels of 4 bytes each are 64 bytes.
        img.rgba.assign(64, 200);
        ASSERT_EQ(image::save_file(img, image::Format::Png, (dir_ / "images" / "ok.png").string()), Status::Ok);
        // This file exists but cannot be decoded, which sets it apart from a picture that cannot
        // be opened.
        std::ofstream(dir_ / "images" / "broken.png") << "not a picture";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    /* Runs the compiler on a script of text; answers its exit status and
     * fills err with what it wrote to stderr. */
    int run(const std::string &text, std::string *err)
    {
        // The temporary stream is closed at the end of this statement, so the whole script is on
        // disk before the compiler starts.
        std::ofstream(dir_ / "test.rs") << text;
        // The arguments are the script, the output and the module name. The shell empties err.txt
        // at each run, so a second run in one test sees only its own messages.
        std::string cmd = std::string(RESCOMP_PATH) + " " + (dir_ / "test.rs").string() + " " + output().string() +
                          " TestRes 2> " + (dir_ / "err.txt").string();
        // This is the wait status that system() gives, not the bare exit code, so the tests
        // compare it with 0 only.
        int status = std::system(cmd.c_str());
        std::ifstream in(dir_ / "err.txt");
        err->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return status;
    }
    std::filesystem::path output() const { return dir_ / "out.cpp"; }

    std::filesystem::path dir_;
};

TEST_F(Compiler, AMalformedScriptExitsWithTheFileTheLineAndTheReasonAndWritesNoTable)
{
    // Output of an earlier build is put in place first, so its absence afterwards shows that a
    // failed run removes it.
    std::ofstream(output()) << "stale";
    std::string err;
    EXPECT_NE(run("STRINGS\n  5 \"a\"\nEND\nWIDGET 3\n", &err), 0);
    EXPECT_NE(err.find("test.rs:4: unknown statement 'WIDGET'"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(output())) << "no table, not even a stale one";
    EXPECT_FALSE(std::filesystem::exists(output().string() + ".tmp"));
    EXPECT_NE(run("DIALOG 1 0 0 20 20\n CONTROL Edit 1 \"\" 10 10 20 5\nEND\n", &err), 0);
    EXPECT_NE(err.find("test.rs:2:"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(output()));
}

TEST_F(Compiler, AnImageThatIsMissingOrBrokenStopsTheBuildAtItsLine)
{
    std::string err;
    // The first bitmap is good, so the error must carry the line of the statement whose picture
    // failed, not that of the first one.
    EXPECT_NE(run("BITMAP 1 \"images/ok.png\"\nBITMAP 2 \"images/broken.png\"\n", &err), 0);
    EXPECT_NE(err.find("test.rs:2:"), std::string::npos) << err;
    EXPECT_NE(run("ICON 1 \"images/none.png\"\n", &err), 0);
    EXPECT_NE(err.find("test.rs:1: cannot open"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(output()));
}

TEST_F(Compiler, AGoodScriptBecomesASourceThatRegistersItsTables)
{
    std::string err;
    ASSERT_EQ(run("STRINGS\n  5 \"quote \\\" and \\\\ and \xC3\xA9?\"\nEND\nBITMAP 9 \"images/ok.png\"\n"
                  "TOOLBAR 3 24 24\n 1 0 2\nEND\n",
                  &err),
              0)
        << err;
    std::ifstream in(output());
    std::string code((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(code.find("resource_register_module(\"TestRes\""), std::string::npos);
    // The string is escaped again as a C++ literal. The bytes C3 A9 become the octal \303\251; an
    // octal escape ends after three digits, so the next character cannot run into it. The question
    // mark is escaped as well, which rules out trigraphs.
    EXPECT_NE(code.find("{5, \"quote \\\" and \\\\ and \\303\\251\\?\"}"), std::string::npos) << code.substr(0, 400);
    EXPECT_NE(code.find("resource_add_bitmap(m, 9, k_bitmap_9"), std::string::npos);
    EXPECT_NE(code.find("platform::ToolbarTemplate{24, 24, {1, 0, 2}}"), std::string::npos);
    EXPECT_NE(code.find("resource_library_module()"), std::string::npos);
}

} // namespace
