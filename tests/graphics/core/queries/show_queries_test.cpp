// Show queries: kinds and states of keys, owners, texts about names and
// the system, existence counts, device information and memory figures.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../recording_driver.h"
#include "tolvar_display_reads.h"
#include "attributes/driver.h"
#include "database/definitions.h"
#include "database/pathnames.h"
#include "update/display_queries.h"
#include "queries/show_queries.h"
#include "update/display_query_payloads.h"
#include "runtime/errors.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/device_defaults.h"
#include "update/device_setup.h"
#include "update/display.h"

namespace {

// Builds small scenes through the public calls and checks what the show calls answer about them:
// texts, counts, keys and numbers. The system is reset both before and after a test, so tests can
// reuse path names, the user key 77 and system options without seeing each other's leftovers.
// Tests that need a display use the derived fixture further down, which adds a recording driver to
// the same reset cycle.
class ShowQueriesTest : public ::testing::Test {
protected:
    void SetUp() override { TC_Reset_System(); }
    void TearDown() override { TC_Reset_System(); }
};

/* A text output pre-filled so that an unwritten output shows. */
struct text_out {
    // The show calls receive only a pointer and no length, so the buffer has to be larger than the
    // longest answer a test expects.
    char text[512];
    text_out() { std::strcpy(text, "untouched"); }
    std::string str() const { return text; }
};

// Only three corners of the unit square are listed, so the shell built from them has a single
// triangular face, the list 3, 0, 1, 2.
const float square[] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
const float line_points[] = {0, 0, 0, 1, 1, 0};

TEST_F(ShowQueriesTest, KeysAndObjects)
{
    TC_Open_Segment("/k");
    const float position[] = {0, 0, 5}, target[] = {0, 0, 0};
    const TC_Key spot = TC_KInsert_Spot_Light(position, target, "");
    const float planes[] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    // The array holds three planes of four coefficients each. This section takes all twelve
    // numbers, the next one only the first four, which is what separates the types "cutting
    // section" and "cutting plane" below.
    const TC_Key section = TC_KInsert_Cutting_Section(3, planes);
    const TC_Key one_plane = TC_KInsert_Cutting_Section(1, planes);
    const TC_Key local = TC_KInsert_Polyline(2, line_points);
    // From here on the polyline answers to the user key 77 as well as to its internal key. The
    // segment stays open until the end of the test, so the rows that use 77 ask for it with "/k"
    // open.
    TC_Renumber_Key(local, 77, "local");
    const TC_Key internal = TC_KShow_Original_Key(77);
    const TC_Key doomed = TC_KInsert_Polyline(2, line_points);
    const int32_t faces[] = {3, 0, 1, 2};
    const TC_Key shell = TC_KInsert_Shell(3, square, 4, faces);
    TC_Open_Geometry(shell);
    // Level 3 gets two polylines and level 4 just one. That difference is what the level table
    // below checks: several items are reported as a "collection", a single item by its own type.
    ASSERT_EQ(TC_Open_LOD(3), 3);
    TC_Insert_Polyline(2, line_points);
    TC_Insert_Polyline(2, line_points);
    TC_Close_LOD();
    ASSERT_EQ(TC_Open_LOD(4), 4);
    TC_Insert_Polyline(2, line_points);
    TC_Close_LOD();
    TC_Close_Geometry();
    // The key is kept after the deletion so that the tables can ask about an object that is gone.
    TC_Delete_By_Key(doomed);
    const TC_Key root = TC_KCreate_Segment("/");

    // These entries share one signature, so a row needs only the function, the key and the wanted
    // text. For a dead key the type and owner calls write nothing and leave "untouched", while the
    // status call does write an answer, "invalid".
    const struct {
        const char *what;
        void (*entry)(TC_Key, char *);
        TC_Key key;
        const char *want;
    } rows[] = {
        {"type of a spot light", TC_Show_Key_Type, spot, "spot light"},
        {"type of a section of three planes", TC_Show_Key_Type, section, "cutting section"},
        {"type of a section of one plane", TC_Show_Key_Type, one_plane, "cutting plane"},
        {"type of a polyline by its user key", TC_Show_Key_Type, 77, "polyline"},
        {"type of a deleted polyline: untouched", TC_Show_Key_Type, doomed, "untouched"},
        {"type of no key: untouched", TC_Show_Key_Type, -1, "untouched"},
        {"status of a locally set user key", TC_Show_Key_Status, 77, "local"},
        {"status of its internal key", TC_Show_Key_Status, internal, "valid"},
        {"status of a deleted object's key", TC_Show_Key_Status, doomed, "invalid"},
        {"status of a key never given", TC_Show_Key_Status, 123456, "invalid"},
        {"owner of the root", TC_Show_Owner_By_Key, root, ""},
        {"owner of a polyline", TC_Show_Owner_By_Key, 77, "/k"},
        {"owner of a deleted item: untouched", TC_Show_Owner_By_Key, doomed, "untouched"},
        {"segment of a segment key", TC_Show_Segment, TC_KCreate_Segment("/k/sub"), "/k/sub"},
    };
    for (const auto &r : rows) {
        text_out out;
        r.entry(r.key, out.text);
        EXPECT_EQ(out.str(), r.want) << r.what;
    }
    // -1 is the answer for no key, as the deleted polyline and the root's owner show next. An
    // internal key lies below -1, so it can be mistaken neither for that answer nor for a user key
    // such as 77.
    EXPECT_NE(internal, -1);
    EXPECT_LT(internal, -1);
    EXPECT_EQ(TC_KShow_Original_Key(doomed), -1);
    EXPECT_EQ(TC_KShow_Owner_By_Key(root), -1);
    EXPECT_EQ(TC_KShow_Owner_By_Key(77), TC_KCreate_Segment("/k"));

    // Level 0 is the shell itself. Levels 5 and 9 were never opened and the last row names a
    // deleted shape, and all three are answered with the written word "invalid", not with silence.
    const struct {
        int32_t level;
        TC_Key key;
        const char *want;
    } levels[] = {
        {3, shell, "collection"}, {4, shell, "polyline"}, {0, shell, "shell"},
        {5, shell, "invalid"},    {9, shell, "invalid"},  {3, doomed, "invalid"},
    };
    for (const auto &l : levels) {
        text_out out;
        TC_Show_LOD_Type(l.key, l.level, out.text);
        EXPECT_EQ(out.str(), l.want) << "level " << l.level;
    }
    TC_Close_Segment();
}

TEST_F(ShowQueriesTest, IncludesStylesAndConditions)
{
    TC_Create_Segment("/lib/part");
    TC_Create_Segment("/lib/look");
    TC_Open_Segment("/scene");
    const TC_Key include = TC_KInclude_Segment_By_Key(TC_KCreate_Segment("/lib/part"));
    const TC_Key conditional = TC_KConditional_Include("/lib/part", "red & big");
    const TC_Key style = TC_KStyle_Segment_By_Key(TC_KCreate_Segment("/lib/look"));
    TC_Close_Segment();
    text_out path, condition, style_path;
    TC_Show_Include_Segment(include, path.text);
    EXPECT_EQ(path.str(), "/lib/part");
    EXPECT_EQ(TC_KShow_Include_Segment(include), TC_KCreate_Segment("/lib/part"));
    TC_Show_Conditional_Include(conditional, path.text, condition.text);
    EXPECT_EQ(path.str(), "/lib/part");
    // Only one word of the condition is looked for, so the test does not depend on how the rest of
    // the expression is spelled when it is read back.
    EXPECT_NE(condition.str().find("red"), std::string::npos);
    TC_Show_Style_Segment(style, style_path.text);
    EXPECT_EQ(style_path.str(), "/lib/look");
    EXPECT_EQ(TC_KShow_Style_Segment(style), TC_KCreate_Segment("/lib/look"));
    // A style key is no include, and the other way round.
    EXPECT_EQ(TC_KShow_Include_Segment(style), -1);
    EXPECT_EQ(TC_KShow_Style_Segment(include), -1);
}

TEST_F(ShowQueriesTest, Texts)
{
    TC_Create_Segment("/a/b");
    // A font with a lookup routine keeps its data as it is given.
    std::vector<uint8_t> data{GLYPH_DATA_FORMAT, 0, 0, 0, 5, 6, 7};
    // The callback name is defined before the font because the font's options refer to it with
    // lookup=x.
    TC_Define_Callback_Name("x", [](void) {});
    TC_Define_Font("lettering", "encoding=iso latin one, lookup=x", static_cast<int32_t>(data.size()), data.data());

    // The lambdas capture nothing and so convert to plain function pointers. They run in the loop
    // below, not while the table is built, and a row that opens a segment closes it again, so the
    // next row starts with the same open state.
    const struct {
        const char *what;
        std::string (*get)();
        const char *want;
    } rows[] = {
        {"expansion", [] { text_out o; TC_Show_Pathname_Expansion("/a/b/^/c", o.text); return o.str(); }, "/a/c"},
        {"expansion of a relative parent",
         [] {
             text_out o;
             TC_Open_Segment("/a");
             // With "/a" open, the caret steps from "/a" up to the root, so "^/c" becomes "/c".
             // The row before shows the same step inside a path, where "/a/b/^/c" drops b and
             // gives "/a/c".
             TC_Show_Pathname_Expansion("^/c", o.text);
             TC_Close_Segment();
             return o.str();
         },
         "/c"},
        {"expansion of a leading parent",
         [] {
             text_out o;
             TC_Open_Segment("/a/b");
             // Two leading dots step up from the open segment just as the caret does: from "/a/b"
             // to "/a", then down to c.
             TC_Show_Pathname_Expansion("../c", o.text);
             TC_Close_Segment();
             return o.str();
         },
         "/a/c"},
        {"expansion of a lone parent",
         [] {
             text_out o;
             TC_Open_Segment("/a/b");
             TC_Show_Pathname_Expansion("..", o.text);
             TC_Close_Segment();
             return o.str();
         },
         "/a"},
        {"expansion of an absolute alias under an open segment",
         [] {
             text_out o;
             TC_Open_Segment("/a");
             // The alias expands to a path from the root, so the open segment "/a" does not appear
             // in the result. The name also comes back in lower case.
             TC_Show_Pathname_Expansion("?Include Library/x", o.text);
             TC_Close_Segment();
             return o.str();
         },
         "/include library/x"},
        {"expansion of a key",
         [] {
             text_out o;
             // A key inside a path is kept as a key and not replaced by a segment's name; only its
             // hexadecimal digits change, to upper case.
             TC_Show_Pathname_Expansion("/a/@7f", o.text);
             return o.str();
         },
         "/a/@7F"},
        {"expansion of a relative name",
         [] {
             text_out o;
             TC_Open_Segment("/a");
             // No segment "/a/b/d" is created in this test, so the expansion works on the text of
             // the path and does not need its target to exist.
             TC_Show_Pathname_Expansion("b/d", o.text);
             TC_Close_Segment();
             return o.str();
         },
         "/a/b/d"},
        {"expansion with braces", [] { text_out o; TC_Show_Pathname_Expansion("/a/{b}", o.text); return o.str(); }, ""},
        {"version", [] { text_out o; TC_Show_System_Info("version", o.text); return o.str(); }, "15.02-1"},
        {"tolvar version", [] { text_out o; TC_Show_System_Info("Tolvar Version", o.text); return o.str(); },
         "15.02-1"},
        {"kanji present", [] { text_out o; TC_Show_System_Info("kanji present", o.text); return o.str(); }, "yes"},
        {"i.m. present", [] { text_out o; TC_Show_System_Info("i.m. present", o.text); return o.str(); }, "no"},
        {"i.m. version", [] { text_out o; TC_Show_System_Info("i.m. version", o.text); return o.str(); },
         "not available"},
        {"rendering package present",
         [] { text_out o; TC_Show_System_Info("rendering package present", o.text); return o.str(); }, "no"},
        {"rendering package version",
         [] { text_out o; TC_Show_System_Info("rendering package version", o.text); return o.str(); },
         "not available"},
        {"a word no row holds", [] { text_out o; TC_Show_System_Info("favourite colour", o.text); return o.str(); },
         "unknown request"},
        {"i.m. version with the flag",
         [] {
             // Both i.m. answers depend on this one flag in the global state. It is cleared again
             // before the row returns, so that the rest of the test runs without it.
             _TOLVAR->feature_flags |= FEATURE_INTERMEDIATE_MODE;
             text_out o, p;
             TC_Show_System_Info("i.m. version", o.text);
             TC_Show_System_Info("i.m. present", p.text);
             _TOLVAR->feature_flags &= ~FEATURE_INTERMEDIATE_MODE;
             return o.str() + " " + p.str();
         },
         "3.00-1 yes"},
        {"font", [] { text_out o; int32_t n = 0; TC_Show_Font_Size(" Lettering ", o.text, &n); return o.str() + " " + std::to_string(n); },
         "encoding=iso latin one, lookup=x 7"},
        {"undefined font", [] { text_out o; TC_Show_Font_Size("nothing", o.text, nullptr); return o.str(); },
         "untouched"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(r.get(), r.want) << r.what;

    // The font call is not told how large the buffer is, so the copy must already have the full
    // data size before the call writes into it.
    std::vector<uint8_t> copy(data.size(), 0);
    text_out description;
    int32_t length = 0;
    TC_Show_Font("lettering", description.text, &length, copy.data());
    EXPECT_EQ(copy, data);
}

TEST_F(ShowQueriesTest, Existence)
{
    for (const char *name : {"/e/one", "/e/two", "/e/three"}) {
        TC_Open_Segment(name);
        TC_Insert_Polyline(2, line_points);
        TC_Insert_Polyline(2, line_points);
        TC_Close_Segment();
    }
    TC_Open_Segment("/e/two");
    TC_Set_Color("red");
    const TC_Key polyline = TC_KInsert_Polyline(2, line_points);
    TC_Close_Segment();

    // The three segments hold 2, 3 and 2 polylines, which makes 7 in the full count. With "first
    // match" a segment adds at most one, so the same search gives 3.
    EXPECT_EQ(TC_QShow_Existence("/e/*", "first match, polylines"), 3);
    EXPECT_EQ(TC_QShow_Existence("/e/*", "polylines"), 7);
    EXPECT_EQ(TC_QShow_Existence("/e/two", "attributes"), 1);
    EXPECT_EQ(TC_QShow_Existence("/e/two", "self"), 1);
    EXPECT_EQ(TC_QShow_Existence("/nowhere", "self"), 0);
    EXPECT_EQ(TC_QShow_Existence("/e", "subsegments"), 3);
    EXPECT_EQ(TC_QShow_Existence("/e/*", "no such kind"), 0);
    EXPECT_EQ(TC_Show_Existence_By_Key(polyline, "self"), 1);
    EXPECT_EQ(TC_Show_Existence_By_Key(polyline, "interesting"), 0);
    EXPECT_EQ(TC_Show_Existence_By_Key(TC_KCreate_Segment("/e/one"), "polylines"), 2);

    TC_Open_Segment("/e/two");
    // Without a kind, "first match" looks at whatever the open segment holds and stops at one. The
    // empty list below counts the lot: one colour and three polylines.
    EXPECT_EQ(TC_Show_Existence("first match"), 1);
    EXPECT_EQ(TC_Show_Existence("first match, geometry"), 1);
    EXPECT_EQ(TC_Show_Existence("polylines"), 3);
    EXPECT_EQ(TC_Show_Existence(""), 4);  // the colour and three polylines
    EXPECT_EQ(TC_Show_Existence("lines, polylines"), 3);
    TC_Close_Segment();
    // With the polyline open, "self" refers to that polyline and no longer to the segment around
    // it.
    TC_Open_Geometry(polyline);
    EXPECT_EQ(TC_Show_Existence("self"), 1);
    TC_Close_Geometry();
}

/* The display "/dev" on a recording driver whose device is colour-mapped
 * with three colours. */
class ShowDeviceTest : public ShowQueriesTest {
protected:
    // The recording driver is released first and the system reset afterwards, the same order in
    // which the driver was set up on top of a running system, reversed.
    void TearDown() override
    {
        rec_.reset();
        ShowQueriesTest::TearDown();
    }
    // Returns null when the driver could not be set on "/dev", so callers assert on the result
    // before they use it. A second call within one test would replace the driver made by the
    // first.
    tt_driver *display()
    {
        rec_ = std::make_unique<recording_driver>();
        // The interception is in place before the driver is set on the segment, so these values
        // are there as soon as the device is asked. The three colours come back in the tests as
        // "colors" 3 and "planes" 2, since two bits are needed to number three colours.
        rec_->intercept(&tt_driver_actions::get_device_info, std::function<void(tt_display *)>([](tt_display *d) {
                            d->device.color_mode = 0;
                            d->device.color_count = 3;
                            d->device.maximum_color_count = 256;
                        }));
        tt_driver *driver = rec_->set_on("/dev");
        if (driver && driver->display)
            reset_device_defaults(driver->display);
        return driver;
    }
    std::unique_ptr<recording_driver> rec_;
};

// The result keeps two cases apart: "untouched" means that the call wrote nothing, as for a
// segment that does not exist, and an empty string means that it wrote an empty answer, as for an
// unknown word.
std::string device_info(const char *item, const char *segment = "/dev")
{
    text_out out;
    TC_Show_Device_Info(segment, item, out.text);
    return out.str();
}

TEST_F(ShowDeviceTest, DeviceInformation)
{
    ASSERT_NE(display(), nullptr);
    EXPECT_EQ(device_info("exists"), "yes");
    EXPECT_EQ(device_info(" alive "), "no");
    EXPECT_EQ(device_info("planes"), "");  // not started: nothing to ask
    EXPECT_EQ(device_info("exists", "/nothing here"), "untouched");
    TC_Create_Segment("/plain");
    EXPECT_EQ(device_info("exists", "/plain"), "no");

    // The first update starts the device. Before it "exists" is already "yes" but "alive" is "no"
    // and "planes" is empty; after it the device's own figures can be read.
    TC_Update_Display();
    // Blanks around a word were accepted above, but letter case counts here: "planes" gives 2
    // while "Planes" gives an empty text. The system information differs in this, as it accepts
    // "Tolvar Version".
    const struct {
        const char *item, *want;
    } rows[] = {
        {"alive", "yes"},        {"started", "yes"},        {"planes", "2"},  {"colors", "3"},
        {"max colors", "256"},   {"display type", "frame buffer"},            {"driver version", "1.106"},
        {"double buffer", "none"}, {"3d lines", "0"},       {"Planes", ""},   {"no such word", ""},
    };
    for (const auto &r : rows)
        EXPECT_EQ(device_info(r.item), r.want) << r.item;
}

/* The count of update requests tells an update that drew from one that
 * was never asked for: the statistics stay those of the last update. It
 * is no keyword of the device information. */
TEST_F(ShowDeviceTest, UpdateRequestsCountTheUpdatesTheDisplayRan)
{
    EXPECT_EQ(TC_Show_Update_Requests("/nothing here"), -1);
    ASSERT_NE(display(), nullptr);
    EXPECT_EQ(TC_Show_Update_Requests("/dev"), -1);  // not started
    TC_Update_Display();
    // The first count is only required to be at least 1, and the later checks are relative to it,
    // so the test does not fix how many requests starting the display takes.
    int32_t const first = TC_Show_Update_Requests("/dev");
    EXPECT_GE(first, 1);
    // The new polyline gives the next update something to draw. Without a change the count would
    // stay the same, as the last update of this test shows.
    TC_Open_Segment("/dev/more");
    TC_Insert_Polyline(2, line_points);
    TC_Close_Segment();
    TC_Update_Display();
    int32_t const second = TC_Show_Update_Requests("/dev");
    EXPECT_EQ(second, first + 1);
    // Nothing changed: no update request reaches the display.
    TC_Update_Display();
    EXPECT_EQ(TC_Show_Update_Requests("/dev"), second);
    EXPECT_EQ(device_info("update requests"), "");
}

/* The device-information routine in force, wrapped so that a test sees
 * whether the asking thread holds the database lock while the display
 * answers. */
std::atomic<int> answers_under_lock{0};
// Counts the calls that reach the wrapper. Without it, a count of zero under the lock could also
// mean that the wrapper was never called. Both counters are atomic because several threads add to
// them.
std::atomic<int> answers{0};
// The wrapper passes its calls on through this pointer, so it must be set before the wrapper is
// installed.
int32_t (*real_device_information)(tt_display *, void *) = nullptr;
int32_t watched_device_information(tt_display *display, void *argument)
{
    ++answers;
    if (thread_reads_database(_TOLVAR->database_lock) || thread_writes_database(_TOLVAR->database_lock))
        ++answers_under_lock;
    return real_device_information(display, argument);
}

TEST_F(ShowDeviceTest, DeviceInformationThreadAsksWithoutTheLock)
{
    TC_Define_System_Options("multi-threading=full");
    ASSERT_NE(display(), nullptr);
    TC_Update_Display();
    // The first show installs the display's answers; the watch wraps them.
    EXPECT_EQ(device_info("planes"), "2");
    // The routines are copied by value, so the original set is still at hand for the restore after
    // the threads have finished.
    const tt_display_query_routines saved = *display_query_routines();
    tt_display_query_routines watched = saved;
    real_device_information = saved.device_information;
    ASSERT_NE(real_device_information, nullptr);
    watched.device_information = watched_device_information;
    set_display_query_routines(&watched);
    // The counters start from zero after the wrapper is installed and before the first thread
    // runs, so the totals cover only the questions asked by the threads.
    answers = 0;
    answers_under_lock = 0;

    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    // Each asking thread appends to its own string and the strings are read only after the join,
    // so they need no lock.
    std::string wrong_answers[3];
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&wrong, &wrong_answers, t] {
            for (int i = 0; i < 20; ++i) {
                const std::string answer = device_info("planes");
                if (answer != "2") {
                    ++wrong;
                    wrong_answers[t] += "[" + answer + "]";
                }
            }
        });
    // A fourth thread keeps changing the database under the display while the others ask, so the
    // questions compete with a writer. It never updates the display, and the expected answer stays
    // "2".
    threads.emplace_back([] {
        for (int i = 0; i < 20; ++i) {
            TC_Open_Segment("/dev/busy");
            TC_Insert_Polyline(2, line_points);
            TC_Close_Segment();
        }
    });
    for (std::thread &t : threads)
        t.join();
    // The original routines go back only after all threads are joined, so none of them can meet
    // the change halfway.
    set_display_query_routines(&saved);
    EXPECT_EQ(wrong, 0) << wrong_answers[0] << wrong_answers[1] << wrong_answers[2];
    // Three threads with twenty questions each make 60, so no question was answered without
    // passing through the wrapper.
    EXPECT_EQ(answers, 60);
    EXPECT_EQ(answers_under_lock, 0) << "request 29 was sent under the database lock";
}

TEST_F(ShowQueriesTest, MemoryUsage)
{
    long allocated = 0, in_use = 0;
    TC_Show_Memory_Usage(&allocated, &in_use);
    EXPECT_GT(allocated, 0);
    EXPECT_GE(allocated, in_use);
    EXPECT_GT(in_use, 0);

    // The block is taken before the first reading and freed between the two, so the difference
    // between them is this one release.
    for (size_t size : {size_t{1}, size_t{20}, size_t{100}, size_t{512}}) {
        void *block = pool_alloc(size);
        long allocated_before = 0, in_use_before = 0, allocated_after = 0, in_use_after = 0;
        TC_Show_Memory_Usage(&allocated_before, &in_use_before);
        pool_free(size, block);
        TC_Show_Memory_Usage(&allocated_after, &in_use_after);
        // A freed block stays with the pool, so the allocated figure does not move. The figure in
        // use falls by the slot size of the block's size class, which need not equal the size that
        // was asked for.
        EXPECT_EQ(allocated_after, allocated_before) << size;
        EXPECT_EQ(in_use_before - in_use_after, static_cast<long>(pool_slot_size(pool_size_class(size)))) << size;
    }
}

// The error handler is a plain function without a context argument, so it leaves what it saw in
// this variable at file level.
std::vector<int32_t> reported_numbers;
// Reports of other categories are dropped here, so unrelated messages during an update do not
// disturb the count.
void record_report(int32_t category, int32_t number, int32_t, int32_t, const char *const *, int32_t, const char *const *)
{
    if (category == ERROR_MEMORY_USAGE.category)
        reported_numbers.push_back(number);
}

TEST_F(ShowDeviceTest, MemoryUsageIsReportedAfterAnUpdateWhenDebugAsks)
{
    ASSERT_NE(display(), nullptr);
    reported_numbers.clear();
    TC_Define_Error_Handler(record_report);
    TC_Update_Display();
    // Counts the whole list each time it is called. The list is not cleared between updates, so a
    // total that stays at 1 after the last update means that this update reported nothing.
    const auto reports = [] {
        int32_t n = 0;
        for (int32_t number : reported_numbers)
            n += number == ERROR_MEMORY_USAGE.number;
        return n;
    };
    EXPECT_EQ(reports(), 0);
    // The debug flag is set between two updates. Each later update is preceded by a new polyline
    // so that there is something to draw both with the flag and without it.
    TC_Define_System_Options("set debug=2");
    TC_Open_Segment("/dev/more");
    TC_Insert_Polyline(2, line_points);
    TC_Close_Segment();
    TC_Update_Display();
    EXPECT_EQ(reports(), 1);
    TC_Define_System_Options("clear debug=2");
    TC_Open_Segment("/dev/more");
    TC_Insert_Polyline(2, line_points);
    TC_Close_Segment();
    TC_Update_Display();
    EXPECT_EQ(reports(), 1);
}

} // namespace

namespace {

TEST_F(ShowQueriesTest, OwnersInFullThreadingThread)
{
    // Pathnames are found by the walk, which needs the exclusive side: the
    // owner and device entries find their segment before they read.
    TC_Define_System_Options("multi-threading=full");
    // The segments exist before the threads start, so the threads only look up paths and do not
    // create any.
    TC_Create_Segment("/p/q");
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&wrong] {
            for (int i = 0; i < 20; ++i) {
                text_out owner;
                TC_Show_Owner("/p/q", owner.text);
                if (owner.str() != "/p")
                    ++wrong;
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(wrong, 0);
    text_out root_owner;
    TC_Show_Owner("/", root_owner.text);
    EXPECT_EQ(root_owner.str(), "");
}

} // namespace

namespace {

TEST_F(ShowDeviceTest, WindowGeometryOfASegment)
{
    tt_driver *driver = display();
    ASSERT_NE(driver, nullptr);
    TC_Update_Display();
    tt_display *d = driver->display;
    ASSERT_NE(d, nullptr);
    // The recording device places no window of its own: place it.
    compute_window_extents(d);
    const int32_t w = d->geometry.pixel_size[0], h = d->geometry.pixel_size[1];
    // Halving the window needs some pixels on both sides, so a tiny or empty window stops the test
    // before the rounding is checked.
    ASSERT_GT(w, 4);
    ASSERT_GT(h, 4);
    TC_Open_Segment("/dev/left");
    TC_Set_Window(-1, 0, -1, 1);
    // This window is given in the coordinates of "left", not of the whole display: full width and
    // upper half of the parent make the upper left quarter of the display.
    TC_Open_Segment("top");
    TC_Set_Window(-1, 1, 0, 1);
    TC_Close_Segment();
    TC_Close_Segment();
    TC_Create_Segment("/elsewhere");

    // This test sends its request straight to the driver and not through a show call, so the
    // routines that answer it have to be installed by hand first.
    install_display_answers();
    // The request travels in the driver's payload, which is put back after the call so that the
    // driver does not keep a pointer to the test's local variable. The record is cleared first, so
    // no value from an earlier question can pass for an answer. The result is -1 when the segment
    // has a window on the display and 0 when it has none.
    const auto ask = [driver](const char *path, tt_window_info_request *r) {
        *r = tt_window_info_request{};
        r->segment = find_one_segment(path);
        void *saved = driver->payload;
        driver->payload = r;
        const int32_t answer = send_driver_request(driver, DRIVER_REQUEST_WINDOW_INFO);
        driver->payload = saved;
        return answer;
    };
    tt_window_info_request r{};
    ASSERT_EQ(ask("/dev", &r), -1);
    EXPECT_EQ(r.outer_width, w);
    EXPECT_EQ(r.outer_height, h);
    // The edges are inclusive pixel numbers, so a window w pixels wide runs from 0 to w - 1.
    EXPECT_EQ((std::vector<int32_t>{r.left, r.right, r.bottom, r.top}), (std::vector<int32_t>{0, w - 1, 0, h - 1}));
    ASSERT_EQ(ask("/dev/left/top", &r), -1);
    // The left half, then the top half of that: whole pixels on each side.
    const int32_t half_w = static_cast<int32_t>(std::floor(w / 2.0 - 0.5));
    // For a window of 100 by 100 pixels the right edge is floor(49.5) = 49 and the bottom edge
    // floor(50.499) = 50, so the quarter covers columns 0 to 49 and rows 50 to 99. With 101 pixels
    // both formulas give 50.
    const int32_t half_h = static_cast<int32_t>(std::floor(h / 2.0 + 0.499));
    EXPECT_EQ((std::vector<int32_t>{r.left, r.right, r.bottom, r.top}),
              (std::vector<int32_t>{0, half_w, half_h, h - 1}));
    EXPECT_FLOAT_EQ(r.size_x, d->geometry.pixels_per_cm[0]);
    // A segment outside the display's tree has no window on it.
    EXPECT_EQ(ask("/elsewhere", &r), 0);
}

} // namespace

namespace {

TEST_F(ShowQueriesTest, OneColor)
{
    TC_Open_Segment("/c");
    TC_Set_Color("faces=red, lines=R=0.25 G=0.5 B=1");
    text_out faces, lines, edges, space;
    TC_Show_One_Color("faces", faces.text);
    EXPECT_EQ(faces.str(), "red");
    TC_Show_One_Color("edges", edges.text);
    EXPECT_EQ(edges.str(), "untouched");  // no colour of its own for edges
    // No colour component can be -9, so a value that was not written is easy to tell from a real
    // one.
    float values[3] = {-9, -9, -9};
    TC_Show_One_Color_By_Value("lines", space.text, values);
    EXPECT_EQ(space.str(), "rgb");
    // The value went through the colour model on its way in.
    EXPECT_NEAR(values[0], 0.25f, 1e-5f);
    EXPECT_NEAR(values[1], 0.5f, 1e-5f);
    EXPECT_NEAR(values[2], 1.0f, 1e-5f);
    // The lines were set by value and not by name, so the test asks only that some text is written
    // and leaves its wording open.
    TC_Show_One_Color("lines", lines.text);
    EXPECT_FALSE(lines.str().empty());
    EXPECT_NE(lines.str(), "untouched");
    // The inner segment sets no colour. The net call therefore finds the red faces of "/c" as 1,
    // 0, 0, while the plain call below looks only at the segment itself and writes nothing.
    TC_Open_Segment("inner");
    float inherited[3] = {-9, -9, -9};
    text_out inherited_space;
    TC_Show_One_Net_Color_By_Value("faces", inherited_space.text, inherited);
    EXPECT_EQ(inherited_space.str(), "rgb");
    EXPECT_NEAR(inherited[0], 1.0f, 1e-5f);
    EXPECT_NEAR(inherited[1], 0.0f, 1e-5f);
    EXPECT_NEAR(inherited[2], 0.0f, 1e-5f);
    float own[3] = {-9, -9, -9};
    // The colour space may be left out by passing null when only the values are wanted.
    TC_Show_One_Color_By_Value("faces", nullptr, own);
    EXPECT_EQ(own[0], -9.0f);  // nothing of its own
    TC_Close_Segment();
    TC_Close_Segment();
}

} // namespace
