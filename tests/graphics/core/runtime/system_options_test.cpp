// Tests of TC_Define_System_Options, TC_Show_System_Options and
// TC_Show_One_System_Option.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/errors.h"
#include "runtime/system_options.h"
#include "tolvar.h"
#include "runtime/world.h"

namespace {

std::string show_one(const char *keyword)
{
    // The filler is non-zero, so an answer written without its terminating zero would show up as
    // trailing junk.
    std::vector<char> buffer(4096, '\x7f');
    // An answer that is never written reads as an empty string.
    buffer[0] = '\0';
    TC_Show_One_System_Option(keyword, buffer.data());
    return buffer.data();
}

std::string show_all()
{
    // The call is given no buffer size, so the buffer has to exceed the longest listing tested,
    // the one with about 5500 characters of font directories.
    std::vector<char> buffer(1 << 16, '\0');
    TC_Show_System_Options(buffer.data());
    return buffer.data();
}

class SystemOptionsTest : public ::testing::Test {
protected:
    void SetUp() override { TC_Reset_System(); }
    void TearDown() override
    {
        // Only the event checker test installs these hooks. Its lookup hands out an object of that
        // test's system, so it must not stay in place for a later test.
        set_callback_name_lookup(nullptr);
        set_callback_name_text(nullptr);
        TC_Reset_System();
    }
};

// The keyword asked for may be spelled differently from the one defined, so the rows also cover
// aliases and extra blanks. Items in one string apply from left to right: a later "no ..." undoes
// an earlier value.
TEST_F(SystemOptionsTest, SettingsAndTheirAnswers)
{
    // Some answers need working out. 1.5kb answers 1000 because the fraction is dropped before the
    // factor of 1000 is applied. Debug starts as 12, which is 8 + 4; clearing 4 leaves 8 and
    // setting 1 gives 9. A history limit of -1 answers 50, the same value the listing shows for an
    // untouched system.
    struct Case {
        const char *options;
        const char *keyword;
        const char *answer;
    } cases[] = {
        {"c string length=1", "c string length", "off"},
        {"c string length=4096", "c string length", "4096"},
        {"c string length=4096, no c string length", "c string length", "off"},
        // The exact keyword and one with other blanks answer alike.
        {"c string length=77", " c  string length ", "77"},
        {"c string length=2147483647", "c string length", "2147483647"},
        {"no c string length", "c string  length", "off"},
        {"video memory=1.5kb", "video memory", "1000"},
        {"video memory=64mb", "video memory limit", "64000000"},
        {"video memory=3000mb", "video memory", "no video memory limit"},  // clamped to 2147483647
        {"video memory=-5", "video memory", "no video memory limit"},
        {"video memory=100, no video memory", "video memory", "no video memory limit"},
        {"conserve memory=(facings, no circles)", "conserve memory", "no face list,facings,no circles,no polyedges"},
        {"conserve memory", "conserve memory", "on"},
        {"conserve memory=(on, no facings), no conserve memory", "conserve memory", "off"},
        {"multithreading", "multithreading", "on"},
        {"multithreading=low", "multi-threaded", "low"},
        {"no multithreading", "multithreaded", "off"},
        {"string history limit=-1", "string history limit", "50"},
        {"no string history limit", "string history limit", "off"},
        {"debug=12, clear debug=4, set debug=1", "debug", "9"},
        {"continuous updates", "continuous update", "on"},
        {"no restrip on edit", "shell restrip on point edit", "off"},
        {"old-style pathnames", "old style pathnames", "on"},
        {"no extended font search", "extended font search", "off"},
        {"camera near limit=0.25", "camera near limit", "0.25"},
        {"application=viewer", "application", "viewer"},
        {"font directories=(/a, /b)", "font directory", "/a,/b"},
        {"no warnings", "warnings", "off"},
        {"warnings=(off, on=(2/288))", "warning", "off,enable=2/288"},
        {"errors=once=(4/17)", "errors", "on,once=4/17"},
    };
    for (const Case &c : cases) {
        // Without this reset a row would start from the settings of the rows before it.
        TC_Reset_System();
        TC_Define_System_Options(c.options);
        // One side is a std::string, so this compares the text and not two pointers.
        EXPECT_EQ(show_one(c.keyword), c.answer) << c.options;
    }
}

// The second string is applied over the first. Negative values leave the first setting standing,
// even -0.5mb, whose whole part is zero. The rows with 3000mb, 1.5kb and "no c string length" are
// the contrast: they are accepted and do change the field, to the clamped, truncated and default
// value.
TEST_F(SystemOptionsTest, RejectedValuesKeepTheSetting)
{
    struct Case {
        const char *first, *second;
        // A pointer to member lets one loop check a different field of the record in each row.
        int32_t tt_world::*field;
        int32_t expected;
    } cases[] = {
        {"message limit=10", "message limit=-3", &tt_world::message_limit, 10},
        {"message limit=10", "message limit=0", &tt_world::message_limit, 10},
        {"video memory=2kb", "video memory=-1kb", &tt_world::video_memory_limit, 2000},
        {"video memory=2kb", "video memory=-0.5mb", &tt_world::video_memory_limit, 2000},
        {"video memory=2kb", "video memory=3000mb", &tt_world::video_memory_limit, 2147483647},
        {"string history limit=7", "string history limit=-2", &tt_world::string_history_limit, 7},
        {"c string length=64", "c string length=-5", &tt_world::c_string_length, 64},
        {"c string length=64", "c string length=1", &tt_world::c_string_length, 64},
        {"c string length=64", "no c string length", &tt_world::c_string_length, 1048576},
        {"video memory=2kb", "video memory=1.5kb", &tt_world::video_memory_limit, 1000},
    };
    for (const Case &c : cases) {
        TC_Reset_System();
        TC_Define_System_Options(c.first);
        _TOLVAR->message_count = 5;
        TC_Define_System_Options(c.second);
        EXPECT_EQ(_TOLVAR->*c.field, c.expected) << c.second;
    }
    // The loop put the message count at 5 on the record still in use. A limit of zero does not
    // replace the limit, as the second row shows, but it does restart the count.
    TC_Define_System_Options("message limit=0");
    EXPECT_EQ(_TOLVAR->message_count, 0);
}

TEST_F(SystemOptionsTest, UnknownKeywordOrBadStringChangesNothing)
{
    std::vector<char> buffer(64, '\0');
    // The marker text shows that an unknown keyword leaves the caller's buffer alone and does not
    // even empty it.
    std::strcpy(buffer.data(), "untouched");
    TC_Show_One_System_Option("Debug", buffer.data());  // case matters
    EXPECT_STREQ(buffer.data(), "untouched");
    // The valid setting in front must not take effect either: one unknown item rejects the whole
    // string.
    TC_Define_System_Options("c string length=100, nonsense option");
    EXPECT_EQ(_TOLVAR->c_string_length, DEFAULT_C_STRING_LENGTH);
    // An unclosed parenthesis is rejected in the same way.
    TC_Define_System_Options("c string length=(");
    EXPECT_EQ(_TOLVAR->c_string_length, DEFAULT_C_STRING_LENGTH);
}

TEST_F(SystemOptionsTest, MessageLevelsDriveTheFilters)
{
    TC_Define_System_Options("warnings=(off, on=(2/288))");
    // The pointer stays good through the later define calls, which change the record in place.
    tt_world *w = _TOLVAR;
    // A set bit means the severity is off in general; the filter found below is the exception that
    // lets 2/288 through.
    EXPECT_TRUE(w->message_mask & (1u << SEVERITY_WARNING));
    tt_message_filter *f = find_message_filter(w, SEVERITY_WARNING, 2, 288);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->mode, FILTER_ENABLE);
    // Malformed entries are skipped without a message.
    TC_Define_System_Options("errors=(on=(x/1, 3/ 4 , 5/6z))");
    // The bad entry x/1 in front does not stop the list, and blanks around a number are accepted.
    EXPECT_NE(find_message_filter(w, SEVERITY_ERROR, 3, 4), nullptr);
    EXPECT_EQ(find_message_filter(w, SEVERITY_ERROR, 5, 6), nullptr);
    // The bare keyword turns the severity fully on: it clears the bit and drops the filters too.
    TC_Define_System_Options("warnings");
    EXPECT_FALSE(w->message_mask & (1u << SEVERITY_WARNING));
    EXPECT_EQ(w->message_filters[SEVERITY_WARNING], nullptr);
}

TEST_F(SystemOptionsTest, DefinesBeforeStartupThenStarts)
{
    ASSERT_EQ(_TOLVAR, nullptr);
    TC_Define_System_Options("no info, c string length=300");
    ASSERT_NE(_TOLVAR, nullptr);
    EXPECT_NE(_TOLVAR->started, 0);
    EXPECT_EQ(_TOLVAR->c_string_length, 300);
    // "no info" sets bit 0, since a severity's bit is set when it is switched off.
    EXPECT_TRUE(_TOLVAR->message_mask & 1u);
}

/* A defined callback name "checker" for the event checker. */
int g_checker_calls = 0;
void checker_routine() { ++g_checker_calls; }
tt_object_header *g_checker_record = nullptr;
char g_checker_text[] = "checker";
tt_object_header *lookup(const char *name, int32_t length, void (**routine)(void))
{
    // The name comes with a length, so the length is compared first; memcmp then reads exactly
    // seven bytes and needs no terminator.
    if (length == 7 && std::memcmp(name, "checker", 7) == 0) {
        *routine = checker_routine;
        return g_checker_record;
    }
    return nullptr;
}
// The length of 7 leaves out the terminating zero of the array.
tt_counted_text checker_text(const tt_object_header *) { return {g_checker_text, 7}; }

TEST_F(SystemOptionsTest, EventCheckerTakesOnlyADefinedName)
{
    TC_Define_System_Options("");  // start
    // The object is created under the system record's header, so the system must have been started
    // first.
    g_checker_record = new_object(sizeof(tt_object_header), TYPE_CALLBACK_NAME, &_TOLVAR->header);
    set_callback_name_lookup(lookup);
    set_callback_name_text(checker_text);

    // Decimal, hexadecimal and octal spellings are all refused: a checker can be given by name
    // only, not as an address.
    for (const char *number : {"event checker=4198400", "event checker=0x401000", "event checker=0777"}) {
        TC_Define_System_Options(number);
        EXPECT_EQ(_TOLVAR->event_checker, nullptr) << number;
        EXPECT_EQ(show_one("event checker"), "off");
    }
    TC_Define_System_Options("event checker=checker");
    EXPECT_EQ(_TOLVAR->event_checker, checker_routine);
    // One reference dates from the object's creation and one is held by the option. Removing the
    // option brings the count back to 1 below.
    EXPECT_EQ(g_checker_record->reference_count, 2);
    EXPECT_EQ(show_one("event checker"), "checker");
    EXPECT_NE(show_all().find("event checker=checker"), std::string::npos);

    // A number afterwards leaves the named checker in place.
    TC_Define_System_Options("event checker=12345");
    EXPECT_EQ(_TOLVAR->event_checker, checker_routine);
    TC_Define_System_Options("no event checker");
    EXPECT_EQ(_TOLVAR->event_checker, nullptr);
    EXPECT_EQ(g_checker_record->reference_count, 1);
    EXPECT_NE(show_all().find("no event checker"), std::string::npos);
}

TEST_F(SystemOptionsTest, ListingHasEveryItemInOrder)
{
    std::string all = show_all();
    // The text stops after "application=", so the value that follows is checked separately.
    const char *expected =
        "info,warnings,errors,fatal errors,no continuous update,no obsolete checking,sanity checking,"
        "update control,bounding volumes,no code generation,no generate consistent normals,no conserve memory,"
        "shell restrip on point edit,no region tristrips,no legacy mesh face numbering,no old style pathnames,"
        "no multithreading,no C string length,application=";
    EXPECT_EQ(all.substr(0, std::strlen(expected)), expected);
    EXPECT_NE(all.find("application=\"\",no message limit,string history limit=50,"), std::string::npos) << all;
    EXPECT_NE(all.find("no debug,camera near limit=-0.01,extended font search,no video memory limit,"
                       "no processor override,no event checker,no font directory,no driver directory,"
                       "no metafile directory"),
              std::string::npos)
        << all;
    TC_Define_System_Options("conserve memory=(facings), warnings=(off, on=(2/288, 3/4))");
    all = show_all();
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(all.rfind("info,warnings=(off,enable=(2/288,3/4)),errors", 0), 0u) << all;
    // Setting one member lists the whole group, with the other three written as "no".
    EXPECT_NE(all.find("conserve memory=(no face list,facings,no circles,no polyedges)"), std::string::npos);
}

TEST_F(SystemOptionsTest, LongListingsGrowInsteadOfOverflowing)
{
    std::string dirs = "font directories=(";
    for (int i = 0; i < 200; ++i)
        dirs += (i ? "," : "") + std::string("/fonts/directory_number_") + std::to_string(i);
    dirs += ")";
    TC_Define_System_Options(dirs.c_str());
    std::string all = show_all();
    // Each name has 24 characters plus its number; with 490 digits and 199 commas the list alone
    // takes 5489.
    EXPECT_GT(all.size(), 4000u);
    EXPECT_NE(all.find("/fonts/directory_number_199)"), std::string::npos);
    // The last item is still complete, so nothing was cut off at the end.
    EXPECT_EQ(all.substr(all.size() - std::strlen("no metafile directory")), "no metafile directory");
    // The answer is still bounded by "c string length".
    TC_Define_System_Options("c string length=100");
    std::vector<char> buffer(200, '#');
    TC_Show_System_Options(buffer.data());
    // The limit of 100 includes the terminating zero: 99 characters, the zero at index 99, and
    // index 100 untouched.
    EXPECT_EQ(std::strlen(buffer.data()), 99u);
    EXPECT_EQ(buffer[100], '#');
}

} // namespace
