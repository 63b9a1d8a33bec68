// Text extents: the sizes a display answers turned into x and y sizes,
// texts converted from their encodings, key paths that end at a text item,
// no display, a display that does not answer, and the database lock held
// by the outermost entry while the display measures.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread/thread.h"
#include "query_test_driver.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

using TextExtentTest = QueryDriverTest;

// The fixture's display driver answers with sizes the test sets and records each request in
// `measured`, so a test can check both what reached the display and what came back. Outputs start
// at -1, a value no answer gives, which tells a written 0 from an output left alone. With the
// default figures the answer comes back as 12.5 by 5.25.
TEST_F(TextExtentTest, SizesAreTheAnswerPlusItsAdditions)
{
    float x = -1, y = -1;
    TC_Compute_Text_Extent("/view/scene", "abc", &x, &y);
    EXPECT_EQ(x, 12.5f);
    EXPECT_EQ(y, 5.25f);
    ASSERT_EQ(query_test_driver::measured.size(), 1u);
    EXPECT_EQ(query_test_driver::measured[0].text, u"abc");
    EXPECT_EQ(query_test_driver::measured[0].encoding, 1) << "the default encoding";
    EXPECT_EQ(query_test_driver::measured[0].path_count, 0);
}

TEST_F(TextExtentTest, EmptyTextsAndZeroSizes)
{
    struct row {
        const char *name;
        const char *text;
        float width, height;
        float x, y;
    } rows[] = {
        {"an empty string is 0 wide", "", 12, 5, 0, 5.25f},
        {"no width", "abc", 0, 5, 0, 5.25f},
        {"no height", "abc", 12, 0, 12.5f, 0},
    };
    // The additions go only onto a size that is not zero: a width of 12 gives 12.5, but a width of
    // 0 stays 0 rather than becoming 0.5. The empty string gives x = 0 even though the driver is
    // set to 12, while its height still comes out as 5.25.
    for (const row &r : rows) {
        query_test_driver::figures.width = r.width;
        query_test_driver::figures.height = r.height;
        float x = -1, y = -1;
        TC_Compute_Text_Extent("/view/scene", r.text, &x, &y);
        EXPECT_EQ(x, r.x) << r.name;
        EXPECT_EQ(y, r.y) << r.name;
    }
    // Puts back the default figures first, since the last row left a height of 0 that would make y
    // zero anyway.
    query_test_driver::figures = {};
    query_test_driver::figures.answer_text = false;
    float x = -1, y = -1;
    TC_Compute_Text_Extent("/view/scene", "abc", &x, &y);
    EXPECT_EQ(x, 0.0f) << "a display that does not answer";
    EXPECT_EQ(y, 0.0f);
    TC_Compute_Text_Extent("/view/scene", "abc", nullptr, nullptr);  // either output may be null
}

TEST_F(TextExtentTest, WithoutAStartedDisplayNothingIsWritten)
{
    // The segment exists but has no display above it, so the outputs keep their -1. That differs
    // from a started display that does not answer, which gives 0.
    TC_Create_Segment("/lone");
    float x = -1, y = -1;
    TC_Compute_Text_Extent("/lone", "abc", &x, &y);
    EXPECT_EQ(x, -1.0f);
    EXPECT_EQ(y, -1.0f);
    TC_Compute_Text_Extent("/missing", "abc", &x, &y);
    EXPECT_EQ(x, -1.0f);
    EXPECT_TRUE(query_test_driver::measured.empty());
}

TEST_F(TextExtentTest, EncodingsConvertTheText)
{
    // The codes include one above 0xFF, so a conversion that kept only the low byte would show up
    // in the comparison. The final 0 ends the text.
    const char16_t wide[] = {u'h', 0x00E9, 0x4E2D, 0};
    float x = 0, y = 0;
    TC_Compute_Text_Extent_With_Encoding("/view/scene", "unicode", wide, &x, &y);
    ASSERT_EQ(query_test_driver::measured.size(), 1u);
    EXPECT_EQ(query_test_driver::measured[0].text, std::u16string(wide));
    EXPECT_EQ(query_test_driver::measured[0].encoding, 6);
    EXPECT_EQ(x, 12.5f);
    // "16": two bytes per code, high byte first.
    const unsigned char big_endian[] = {0x4E, 0x2D, 0x00, 0x41, 0, 0};
    // The pairs 4E 2D and 00 41 become 0x4E2D and 'A', and the pair 0, 0 ends the text. The single
    // zero byte inside 00 41 must not end it.
    TC_Compute_Text_Extent_With_Encoding("/view/scene", "16", big_endian, &x, &y);
    ASSERT_EQ(query_test_driver::measured.size(), 2u);
    EXPECT_EQ(query_test_driver::measured[1].text, std::u16string(u"\u4E2DA"));
}

TEST_F(TextExtentTest, AKeyPathEndingAtATextMeasuresItsOwnString)
{
    TC_Open_Segment("/view/scene");
    const TC_Key text_key = TC_KInsert_Text(0, 0, 0, "own words");
    TC_Close_Segment();
    // Key paths run from the innermost key outwards: the text, then the segment holding it, then
    // the view.
    const TC_Key path[3] = {text_key, scene_key_, view_key_};
    float x = -1, y = -1;
    TC_Compute_Text_Extent_By_Path(3, path, "the argument", &x, &y);
    ASSERT_EQ(query_test_driver::measured.size(), 1u);
    const query_test_driver::tt_measured &m = query_test_driver::measured[0];
    EXPECT_EQ(m.text, u"own words");
    EXPECT_EQ(m.path_count, 2) << "the path is shortened by the text's key";
    ASSERT_NE(m.path_last, nullptr);
    EXPECT_EQ(m.path_last->type, TYPE_SEGMENT);
    EXPECT_EQ(x, 12.5f);
    // The item's string stays the item's: measuring it again reads it again.
    TC_Compute_Text_Extent_With_Encoding_By_Path(3, path, "unicode", u"ignored", &x, &y);
    ASSERT_EQ(query_test_driver::measured.size(), 2u);
    EXPECT_EQ(query_test_driver::measured[1].text, u"own words");
    // "own words" is 3 + 1 + 5 = 9 characters, so neither measurement used up or changed the
    // stored string.
    int32_t length = 0;
    TC_Show_Text_Length(text_key, &length);
    EXPECT_EQ(length, 9);
}

TEST_F(TextExtentTest, KeyPathsOfSegmentsMeasureTheArgument)
{
    const TC_Key path[2] = {scene_key_, view_key_};
    float x = -1, y = -1;
    TC_Compute_Text_Extent_By_Path(2, path, "xyz", &x, &y);
    ASSERT_EQ(query_test_driver::measured.size(), 1u);
    EXPECT_EQ(query_test_driver::measured[0].text, u"xyz");
    EXPECT_EQ(query_test_driver::measured[0].path_count, 2);
    EXPECT_EQ(x, 12.5f);
    // Cleared once for the three calls below, so a write by any of them would show.
    x = -1;
    TC_Compute_Text_Extent_By_Path(0, path, "xyz", &x, &y);
    TC_Compute_Text_Extent_By_Path(-3, path, "xyz", &x, &y);
    // A well-formed path of one key, but its segment lies under no display.
    const TC_Key lone = TC_KCreate_Segment("/lone");
    TC_Compute_Text_Extent_By_Path(1, &lone, "xyz", &x, &y);
    EXPECT_EQ(x, -1.0f) << "no path or no display: nothing written";
    EXPECT_EQ(query_test_driver::measured.size(), 1u);
}

/* Full threading mode for the lifetime of the holder. */
class full_threading {
public:
    // The old mode is saved in the initializer list, which runs before the body overwrites it.
    full_threading() : previous_(_TOLVAR->threading_mode) { _TOLVAR->threading_mode = THREADING_FULL; }
    // Runs on every way out of the test's scope, including the early return of a failed ASSERT, so
    // the mode does not leak into later code.
    ~full_threading() { _TOLVAR->threading_mode = previous_; }

private:
    decltype(tt_world::threading_mode) previous_;
};

TEST_F(TextExtentTest, TheDisplayMeasuresUnderTheSharedSide)
{
    TC_Update_Display();  // the display is started before the mode changes
    full_threading mode;
    std::vector<bool> reading;
    query_test_driver::observer = [&](tt_driver *, int32_t) {
        // Sampled inside the driver's call because the hold is gone once the entry returns.
        reading.push_back(thread_reads_database(_TOLVAR->database_lock));
    };
    float x = -1, y = 0;
    TC_Compute_Text_Extent("/view/scene", "abc", &x, &y);
    EXPECT_EQ(x, 12.5f);
    const TC_Key path[2] = {scene_key_, view_key_};
    x = -1;
    TC_Compute_Text_Extent_By_Path(2, path, "abc", &x, &y);
    EXPECT_EQ(x, 12.5f);
    // Comparing the whole vector also checks that each of the two entries measured exactly once.
    EXPECT_EQ(reading, (std::vector<bool>{true, true}));
    EXPECT_FALSE(thread_reads_database(_TOLVAR->database_lock)) << "released when the entry returns";
}

TEST_F(TextExtentTest, AnInnerCallRunsUnderItsCallersHold)
{
    TC_Update_Display();
    full_threading mode;
    std::vector<bool> reading;
    query_test_driver::observer = [&](tt_driver *, int32_t) {
        reading.push_back(thread_reads_database(_TOLVAR->database_lock));
    };
    // Called from inside another entry point (its routine name pushed):
    // the caller holds the lock, so the inner entry takes nothing.
    tt_thread_context *context = enter_routine("Outer_Entry");
    // The pushed name alone makes the next entry count as an inner one. The test takes no lock
    // itself, so a hold seen by the observer could only come from the inner entry.
    push_routine_name(context);
    float x = 0, y = 0;
    TC_Compute_Text_Extent("/view/scene", "abc", &x, &y);
    pop_routine_name(context);
    // False here means the inner entry relied on its caller and did not lock for itself.
    EXPECT_EQ(reading, (std::vector<bool>{false}));
    EXPECT_EQ(x, 12.5f);
}

TEST_F(TextExtentTest, AWaitingWriterDoesNotStopTheThreadMeasuring)
{
    TC_Update_Display();
    full_threading mode;
    tt_database_lock *lock = _TOLVAR->database_lock;
    std::atomic<bool> written{false};
    // Declared outside the observer so that the thread outlives the callback and can be joined
    // after the measuring.
    std::thread writer;
    query_test_driver::observer = [&](tt_driver *, int32_t) {
        // A writer queues while this thread reads; the measuring goes on
        // to its end and the writer gets in afterwards.
        writer = std::thread([&] {
            // Blocks here while the measuring thread still reads.
            lock_database_exclusive(lock);
            written = true;
            unlock_database(lock);
        });
        // Waits until the writer is really queued. Without this, the check that nothing is written
        // yet could pass merely because the thread had not started.
        for (;;) {
            // The count is changed by the other thread, so it is read inside the lock's own
            // section.
            lock->section->enter();
            const int32_t waiting = lock->waiting_writers;
            lock->section->leave();
            if (waiting == 1)
                break;
            std::this_thread::yield();
        }
        EXPECT_FALSE(written.load());
    };
    float x = 0, y = 0;
    TC_Compute_Text_Extent("/view/scene", "abc", &x, &y);
    // Joined only after the entry has returned and given up its hold. A join inside the observer
    // would deadlock, with the writer waiting for the reader and the reader for the writer.
    writer.join();
    EXPECT_TRUE(written.load());
    EXPECT_EQ(x, 12.5f);
}

} // namespace
