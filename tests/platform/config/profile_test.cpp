// The profile store: parsing, look-ups without regard to case, writing,
// damaged files, and writes the store must refuse so that it stays readable
// (writers at once, damaged files kept aside and the file's rights:
// profile_writers_test.cpp).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/config/config.h"

using namespace platform;
using namespace platform::config;

namespace {

// Drives the store two ways: parse_profile on text in memory, and the look-up, write and delete
// calls on a real profile.ini. Those calls find their folder through TOLVAR_CONFIG_DIR, which is
// state of the whole process, so a test must point it at a fresh temporary folder before its first
// store call and unset it at the end. ProfileStore does this for its tests and seeds one entry,
// windows/device. Its helpers read or replace the file directly, then check that the bytes still
// parse and that the seed still answers, which shows whether a refused or accepted write harmed
// anything else.
TEST(Profile, ParsesSectionsKeysAndComments)
{
    // Mixes "\n" and "\r\n" endings, a blank line, both comment marks, and blanks around one '='.
    // The expected value "P,drv,LPT1" shows that the blanks and the carriage return are dropped.
    const char text[] = "; comment\n[windows]\ndevice = P,drv,LPT1\r\n\n# another\n[printer P]\nfolder=/tmp/x\n";
    Profile p;
    // The length leaves out the array's closing NUL, which would otherwise be parsed as a byte of
    // the text.
    ASSERT_EQ(parse_profile(text, sizeof text - 1, p), Status::Ok);
    ASSERT_EQ(p.entries.size(), 2u);
    EXPECT_EQ(p.entries[0].section, "windows");
    EXPECT_EQ(p.entries[0].value, "P,drv,LPT1");
    EXPECT_EQ(p.entries[1].section, "printer P");
}

TEST(Profile, DamagedTextIsRefusedWithAMessage)
{
    // In the last two texts nothing usable stands before '=': a carriage return alone does not
    // count as a key.
    const char *bad[] = {"[unterminated\n", "no equals sign\n", "=value\n", "\r=\n"};
    for (const char *b : bad) {
        Profile p;
        std::string msg;
        EXPECT_EQ(parse_profile(b, strlen(b), p, &msg), Status::Corrupt) << b;
        EXPECT_FALSE(msg.empty());
        EXPECT_TRUE(p.entries.empty());
    }
    std::string long_line(kMaxLineBytes + 1, 'a');
    Profile p;
    EXPECT_EQ(parse_profile(long_line.data(), long_line.size(), p), Status::Corrupt);
}

TEST(Profile, WritesAndReadsBackWithoutRegardToCase)
{
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/profile_test_XXXXXX";
    std::string dir = mkdtemp(tmpl);
    // Neither "nested" nor "conf" exists yet, so the first write has to make both folders. The
    // look-up before it must answer its default with no file there.
    setenv("TOLVAR_CONFIG_DIR", (dir + "/nested/conf").c_str(), 1);
    EXPECT_EQ(get_profile_string("windows", "device", "none"), "none");
    ASSERT_EQ(set_profile_string("windows", "device", "A,b,c"), Status::Ok);
    ASSERT_EQ(set_profile_string("other", "k", "v"), Status::Ok);
    // Must change the entry already stored as windows/device. If the spelling made it a second
    // entry, the look-up below could still find "A,b,c".
    ASSERT_EQ(set_profile_string("Windows", "Device", "D,e,f"), Status::Ok);
    EXPECT_EQ(get_profile_string("WINDOWS", "device"), "D,e,f");
    EXPECT_EQ(get_profile_string("other", "k"), "v");
    EXPECT_EQ(set_profile_string("s", "a=b", "v"), Status::InvalidArgument);
    EXPECT_EQ(set_profile_string("s", "k", "two\nlines"), Status::InvalidArgument);
    {
        // Appended after valid entries, and in a block of its own so that the stream is closed,
        // and the bytes are in the file, before the next look-up.
        std::ofstream damage(dir + "/nested/conf/profile.ini", std::ios::app);
        damage << "[broken\n";
    }
    // other/k stands intact above the broken line, yet the look-up gives the fallback: one bad
    // line makes the whole file unreadable, not just what follows it.
    EXPECT_EQ(get_profile_string("other", "k", "fallback"), "fallback");
    EXPECT_EQ(set_profile_string("other", "k", "w"), Status::Ok) << "a damaged file is kept aside, not in the way";
    EXPECT_EQ(get_profile_string("other", "k", "fallback"), "w");
    unsetenv("TOLVAR_CONFIG_DIR");
    std::string cleanup = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cleanup.c_str()), 0);
}

// A store in a fresh folder holding the printer's entry, written first as a
// caller would.
class ProfileStore : public ::testing::Test {
protected:
    // The ASSERTs stop a test whose folder or seed entry could not be made, since gtest skips the
    // test body after a fatal failure here.
    void SetUp() override
    {
        char tmpl[] = "/tmp/profile_store_XXXXXX";
        const char *d = mkdtemp(tmpl);
        // Checked before the assignment below, because building a std::string from a null pointer
        // is undefined.
        ASSERT_NE(d, nullptr);
        dir_ = d;
        setenv("TOLVAR_CONFIG_DIR", dir_.c_str(), 1);
        ASSERT_EQ(set_profile_string("windows", "device", "P,drv,LPT1"), Status::Ok);
    }

    void TearDown() override
    {
        unsetenv("TOLVAR_CONFIG_DIR");
        std::string cleanup = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(system(cleanup.c_str()), 0);
    }

    std::string path() const { return dir_ + "/profile.ini"; }

    // Binary mode gives the exact bytes for comparison. A missing or unreadable file gives an
    // empty string, not an error.
    std::string file_bytes() const
    {
        std::ifstream in(path(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Replaces the whole file without going through the store's checks. The stream closes on
    // return, so a store call that follows sees the full text.
    void write_file(const std::string &text) const
    {
        std::ofstream out(path(), std::ios::binary | std::ios::trunc);
        out << text;
    }

    // The file parses, and the printer's entry and every other look-up
    // still answer from it.
    void expect_readable(const std::string &what) const
    {
        std::string bytes = file_bytes(), message;
        Profile p;
        // Parsed directly as well, because a look-up answers a damaged file with its fallback and
        // gives no reason, while the parser's message says what is wrong.
        EXPECT_EQ(parse_profile(bytes.data(), bytes.size(), p, &message), Status::Ok) << what << ": " << message;
        EXPECT_EQ(get_profile_string("windows", "device", "fallback"), "P,drv,LPT1") << what;
    }

    // (section, key) reads back as value through both look-ups.
    static void expect_reads_back(std::string_view section, std::string_view key, std::string_view value,
                                  const std::string &what)
    {
        // The two look-ups complement each other for an empty value: find_store_value tells
        // "present but empty" from "absent" by its result, and get_profile_string must then return
        // "" and not the fallback.
        std::string got;
        EXPECT_TRUE(find_store_value(section, key, &got)) << what;
        EXPECT_EQ(got, value) << what;
        EXPECT_EQ(get_profile_string(section, key, "fallback"), value) << what;
    }

    std::string dir_;
};

TEST_F(ProfileStore, WritesThatWouldNotReadBackAreRefusedAndLeaveTheStoreAsItWas)
{
    using namespace std::string_literals;
    // The cap counts a line without its line feed. A key of kMaxLineBytes plus "=" is one byte
    // over, and so is "k=" plus a value of kMaxLineBytes - 1.
    const std::string long_key(kMaxLineBytes, 'k'), long_value(kMaxLineBytes - 1, 'v');
    // The two brackets bring this header to kMaxLineBytes + 1.
    const std::string long_section(kMaxLineBytes - 1, 's');
    // The members are std::string so that the cases with the s suffix keep their embedded NUL; a
    // plain C string would end at it.
    struct Case {
        std::string section, key, value, why;
    };
    // Each entry would be lost or changed by a round trip through the text. For example, key "a=b"
    // with value "v" would be written "a=b=v" and read back as key "a" with value "b=v", and " k"
    // would come back as "k".
    const Case bad[] = {
        {"s", "[k", "v", "a key read as a section header"},
        {"s", "[k", "v]", "a key and value read as a section header"},
        {"s", ";k", "v", "a key read as a comment"},
        {"s", "#k", "v", "a key read as a comment"},
        {"s", "", "v", "an empty key"},
        {"s", "a=b", "v", "'=' in a key splits it"},
        {"s", "=", "v", "a key of '=' alone"},
        {"s", " k", "v", "a leading blank in a key is trimmed"},
        {"s", "k\t", "v", "a trailing tab in a key is trimmed"},
        {"s", "k\n", "v", "a line feed in a key"},
        {"s", "k\rk", "v", "a carriage return in a key"},
        {"s", "k\0k"s, "v", "a NUL in a key"},
        {"s", "k", " v", "a leading blank in a value is trimmed"},
        {"s", "k", "v ", "a trailing blank in a value is trimmed"},
        {"s", "k", "\tv", "a leading tab in a value is trimmed"},
        {"s", "k", "two\nlines", "a line feed in a value"},
        {"s", "k", "[x]\nk=w", "a value that writes a section of its own"},
        {"s", "k", "v\r", "a carriage return ending a value"},
        {"s", "k", "a\rb", "a carriage return in a value"},
        {"s", "k", "a\0b"s, "a NUL in a value"},
        {"s]", "k", "v", "']' in a section"},
        {"a]b", "k", "v", "']' inside a section"},
        {"s\n", "k", "v", "a line feed in a section"},
        {"s\rt", "k", "v", "a carriage return in a section"},
        {"s\0t"s, "k", "v", "a NUL in a section"},
        {" s", "k", "v", "a leading blank in a section"},
        {"s ", "k", "v", "a trailing blank in a section"},
        {"s", long_key, "", "a key line one byte past the line cap"},
        {"s", "k", long_value, "a key and value one byte past the line cap"},
        {long_section, "k", "v", "a section header one byte past the line cap"},
    };
    const std::string before = file_bytes();
    for (const Case &c : bad) {
        EXPECT_EQ(set_profile_string(c.section, c.key, c.value), Status::InvalidArgument) << c.why;
        EXPECT_TRUE(file_bytes() == before) << c.why << ": nothing is written";
        expect_readable(c.why);
        // A refusal must also leave the store usable, so a valid write follows each one.
        EXPECT_EQ(set_profile_string("later", "k", "v"), Status::Ok) << c.why << ": later writes still work";
        expect_reads_back("later", "k", "v", c.why);
        // Takes "later" out again, so that the next case starts from the bytes that "before"
        // holds.
        write_file(before);
    }
}

TEST_F(ProfileStore, EntriesTheReaderTakesAsWrittenAreAcceptedAndReadBackExactly)
{
    using namespace std::string_literals;
    struct Case {
        std::string section, key, value;
    };
    // The marks '[', ';' and '#' matter only where a line begins, so they may stand in a value,
    // after "k=", or in a section name, after "[". The long cases reach the line cap exactly:
    // kMaxLineBytes - 2 of key plus "=v", "long=" plus kMaxLineBytes - 5 of value, and
    // kMaxLineBytes - 2 of section plus two brackets.
    const Case good[] = {
        {"s", "k", ""},
        {"s", "k2", "a=b=c"},
        {"s", "k3", ";not a comment"},
        {"s", "k4", "#not a comment"},
        {"s", "k5", "[not a section]"},
        {"s", "a b", "inner\tblanks stay"},
        {"s", "a[b]", "v"},
        {"s", "k]", "v"},
        {"", "no section", "v"},
        {"[s", "k", "v"},
        {";s", "k", "v"},
        {"s=t", "k", "v"},
        {"HKEY_LOCAL_MACHINE\\Software\\Vendor", "Path", "C:\\x"},
        {"s", "\xc3\xa9t\xc3\xa9", "\xe2\x82\xac"},
        {"s", std::string(kMaxLineBytes - 2, 'k'), "v"},
        {"s", "long", std::string(kMaxLineBytes - 5, 'v')},
        {std::string(kMaxLineBytes - 2, 's'), "k", "v"},
    };
    // No two cases share both section and key, so none overwrites another. Reading back waits for
    // a second loop, which shows that later writes left the earlier entries alone.
    for (const Case &c : good) {
        // Cut to 20 bytes each, or the cases at the line cap would flood a failure message.
        std::string what = c.section.substr(0, 20) + " / " + c.key.substr(0, 20);
        ASSERT_EQ(set_profile_string(c.section, c.key, c.value), Status::Ok) << what;
        expect_readable(what);
    }
    for (const Case &c : good)
        expect_reads_back(c.section, c.key, c.value, c.section.substr(0, 20) + " / " + c.key.substr(0, 20));
}

TEST_F(ProfileStore, AWriteThatWouldTakeTheFilePastItsSizeCapIsRefused)
{
    // A file of canonical form (as the writer writes it) a few bytes short
    // of the cap.
    std::string text = file_bytes() + "[fill]\n";
    const size_t slack = 20;
    for (int i = 0; text.size() < kMaxProfileBytes - slack; ++i) {
        std::string head = "p" + std::to_string(i) + "=";
        size_t room = kMaxProfileBytes - slack - text.size();
        size_t take = std::min<size_t>(4000, room);
        // With 4003 bytes of room and head "p0=", a line of 4000 would leave 3, too few for "p0="
        // and a line feed, so this line takes all 4003.
        if (room - take < head.size() + 1 && room > take)
            take = room; // no tail too short for a line of its own
        text += head + std::string(take - head.size() - 1, 'x') + "\n";
    }
    ASSERT_EQ(text.size(), kMaxProfileBytes - slack);
    write_file(text);
    expect_readable("the filled file");

    // "q=" + value + "\n": 18 bytes of value take it one byte past the cap.
    EXPECT_EQ(set_profile_string("fill", "q", std::string(slack - 2, 'y')), Status::OutOfMemory);
    EXPECT_TRUE(file_bytes() == text) << "the file is left as it was";
    // The new value is 23 bytes longer than "P,drv,LPT1", so replacing it would pass the cap by 3
    // although no entry is added.
    EXPECT_EQ(set_profile_string("windows", "device", "P,drv,LPT1,more than twenty bytes"), Status::OutOfMemory)
        << "growing an entry counts too";
    EXPECT_TRUE(file_bytes() == text) << "the file is left as it was";
    expect_readable("after the refusals");

    // One byte less than the refused value: 2 + 17 + 1 = 20, which uses up the slack. The cap
    // itself is therefore allowed.
    ASSERT_EQ(set_profile_string("fill", "q", std::string(slack - 3, 'y')), Status::Ok) << "exactly at the cap";
    EXPECT_EQ(file_bytes().size(), kMaxProfileBytes);
    expect_readable("a file exactly at the cap");
    // Even an empty value needs the three bytes of "r=" and its line feed.
    EXPECT_EQ(set_profile_string("fill", "r", ""), Status::OutOfMemory);
    expect_reads_back("fill", "q", std::string(slack - 3, 'y'), "the last entry");
    ASSERT_EQ(set_profile_string("fill", "q", ""), Status::Ok) << "a write that shrinks the file";
    expect_readable("after shrinking");
}

TEST_F(ProfileStore, AWriteThatWouldTakeTheFilePastItsEntryCapIsRefused)
{
    // The printer's entry and kMaxEntries - 2 short ones: room for one more.
    std::string text = file_bytes() + "[fill]\n";
    // Written as i + 2 < kMaxEntries, which gives kMaxEntries - 2 rounds without an unsigned
    // subtraction. With the seed entry that makes kMaxEntries - 1.
    for (size_t i = 0; i + 2 < kMaxEntries; ++i)
        text += "e" + std::to_string(i) + "=\n";
    write_file(text);
    expect_readable("the filled file");
    ASSERT_EQ(set_profile_string("fill", "last", "1"), Status::Ok);
    expect_readable("a file exactly at the entry cap");
    const std::string full = file_bytes();
    // Tried in a section that exists and in a new one, since the cap counts entries over the whole
    // file.
    EXPECT_EQ(set_profile_string("fill", "one more", "2"), Status::OutOfMemory);
    EXPECT_EQ(set_profile_string("other", "k", "2"), Status::OutOfMemory);
    EXPECT_TRUE(file_bytes() == full) << "the file is left as it was";
    expect_readable("after the refusals");
    // The other spelling must match fill/e7. Taken as a new entry, it would be refused at the cap.
    ASSERT_EQ(set_profile_string("FILL", "E7", "changed"), Status::Ok) << "entries in place can still change";
    expect_reads_back("fill", "e7", "changed", "an entry changed at the cap");
    expect_reads_back("fill", "last", "1", "the last entry");
}

// A profile that is there but cannot be read is not a missing one: every
// write and delete refuses it and reports the error, and whatever stands in
// its place is left as it was. A folder in place of the file cannot be read
// by anyone, root included.
TEST_F(ProfileStore, AProfileThatCannotBeReadIsReportedAndNeverWrittenOver)
{
    ASSERT_EQ(std::remove(path().c_str()), 0);
    ASSERT_EQ(mkdir(path().c_str(), 0700), 0);
    // A file inside makes the folder non-empty, so its survival shows that the folder was neither
    // emptied nor replaced.
    const std::string inside = path() + "/settings kept";
    { std::ofstream(inside) << "kept\n"; }

    EXPECT_EQ(get_profile_string("windows", "device", "fallback"), "fallback");
    // A null result pointer asks only whether the value is there.
    EXPECT_FALSE(find_store_value("windows", "device", nullptr));
    EXPECT_EQ(set_profile_string("windows", "device", "Q,drv,LPT2"), Status::Failed);
    EXPECT_EQ(set_profile_string("new section", "k", "v"), Status::Failed);
    EXPECT_EQ(delete_store_value("windows", "device"), Status::Failed)
        << "a value that cannot be read cannot be said to be gone";
    EXPECT_EQ(delete_store_tree("windows"), Status::Failed);

    struct stat st {};
    ASSERT_EQ(stat(path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << "the folder is still there";
    std::ifstream kept(inside);
    std::string line;
    EXPECT_TRUE(std::getline(kept, line) && line == "kept");
    EXPECT_NE(access((path() + ".tmp").c_str(), F_OK), 0) << "no temporary file is left behind";
}

// The user's own case: a profile file without read permission. Root reads
// it regardless, so this runs only for other users.
TEST_F(ProfileStore, AProfileWithoutReadPermissionIsKept)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads a file without read permission";
    const std::string before = file_bytes();
    // Leaves write permission in place, so the AccessDenied answers come from the failed read and
    // not from a file that may not be written.
    ASSERT_EQ(chmod(path().c_str(), 0200), 0);
    EXPECT_EQ(set_profile_string("other", "k", "v"), Status::AccessDenied);
    EXPECT_EQ(delete_store_value("windows", "device"), Status::AccessDenied);
    // Read permission has to return first, or file_bytes would give an empty string and the
    // comparison would fail.
    ASSERT_EQ(chmod(path().c_str(), 0600), 0);
    EXPECT_TRUE(file_bytes() == before) << "the settings are kept";
    expect_readable("after the refusals");
}

} // namespace

namespace {

// Deleting a value, a key tree (the key, its values and every key below
// it, but not a sibling whose name merely begins the same way) and listing
// subkeys.
TEST(Profile, DeletesValuesAndKeyTrees)
{
    char tmpl[] = "/tmp/profile_delete_XXXXXX";
    std::string dir = mkdtemp(tmpl);
    setenv("TOLVAR_CONFIG_DIR", dir.c_str(), 1);
    EXPECT_EQ(delete_store_tree("HKEY_CLASSES_ROOT\\x"), Status::Ok) << "nothing to delete, no file";
    // A backslash separates key levels. AB begins like A but is its sibling, and A\d has no
    // section of its own, only A\d\e below it.
    const char *sections[] = {"HKEY_CLASSES_ROOT\\A", "HKEY_CLASSES_ROOT\\A\\b", "HKEY_CLASSES_ROOT\\A\\b\\c",
                              "HKEY_CLASSES_ROOT\\AB", "HKEY_CLASSES_ROOT\\A\\d\\e"};
    for (const char *s : sections)
        ASSERT_EQ(set_profile_string(s, "@", s), Status::Ok);
    ASSERT_EQ(set_profile_string("HKEY_CLASSES_ROOT\\A", "named", "v"), Status::Ok);

    // Gives the direct children once each: "b" although both A\b and A\b\c are stored, "d"
    // although only A\d\e is, and nothing for AB.
    EXPECT_EQ(store_subkeys("hkey_classes_root\\a"), (std::vector<std::string>{"b", "d"}));
    EXPECT_EQ(delete_store_value("HKEY_CLASSES_ROOT\\A", "NAMED"), Status::Ok);
    EXPECT_FALSE(find_store_value("HKEY_CLASSES_ROOT\\A", "named", nullptr));
    EXPECT_TRUE(find_store_value("HKEY_CLASSES_ROOT\\A", "@", nullptr));

    // Takes A\b\c along with A\b but must spare the parent, whatever the spelling of the path.
    EXPECT_EQ(delete_store_tree("HKEY_CLASSES_ROOT\\a\\B"), Status::Ok);
    EXPECT_FALSE(store_section_exists("HKEY_CLASSES_ROOT\\A\\b"));
    EXPECT_FALSE(store_section_exists("HKEY_CLASSES_ROOT\\A\\b\\c"));
    EXPECT_TRUE(store_section_exists("HKEY_CLASSES_ROOT\\A"));

    EXPECT_EQ(delete_store_tree("HKEY_CLASSES_ROOT\\A"), Status::Ok);
    EXPECT_FALSE(store_section_exists("HKEY_CLASSES_ROOT\\A"));
    EXPECT_FALSE(store_section_exists("HKEY_CLASSES_ROOT\\A\\d\\e"));
    EXPECT_TRUE(store_section_exists("HKEY_CLASSES_ROOT\\AB"));
    // An empty path is refused and not taken as the root of every key, although a value may be
    // stored under an empty section name.
    EXPECT_EQ(delete_store_tree(""), Status::InvalidArgument);
    unsetenv("TOLVAR_CONFIG_DIR");
    std::string cleanup = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cleanup.c_str()), 0);
}

} // namespace
