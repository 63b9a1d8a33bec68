/*
 * string_table_test.cpp - module string tables: registration, lookup by
 * handle and id, narrow and 16-bit loads, cutting at buffer sizes.
 */
#include "platform/resource/string_table.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using platform::ModuleHandle;
using platform::Status;

namespace {

// Registers one module per test and removes it afterwards, so strings added by one test are not
// seen by the next. The assertions in SetUp() are fatal: without a module the test body does not
// run, while TearDown() still does, with whatever handle mModule then holds.
class StringTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test's own name keeps the module names apart, as a second registration of a live
        // name is refused.
        mName = std::string("strings-test-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_EQ(platform::resource_register_module(mName, &mModule), Status::Ok);
        ASSERT_NE(mModule, platform::kNullModule);
    }
    void TearDown() override { platform::resource_unregister_module(mModule); }

    std::string mName;
    ModuleHandle mModule = platform::kNullModule;
};

TEST_F(StringTable, RegistrationByName)
{
    EXPECT_EQ(platform::resource_find_module(mName), mModule);
    EXPECT_EQ(platform::resource_find_module("no-such-module"), platform::kNullModule);
    ModuleHandle again = 0;
    // A refused registration still hands out the handle of the module that has the name, so a
    // caller can go on with it.
    EXPECT_EQ(platform::resource_register_module(mName, &again), Status::AlreadyExists);
    EXPECT_EQ(again, mModule);
    ModuleHandle unused = 0;
    EXPECT_EQ(platform::resource_register_module("", &unused), Status::InvalidArgument);
    EXPECT_EQ(platform::resource_register_module("x", nullptr), Status::InvalidArgument);
}

TEST_F(StringTable, UnregisteredHandleNamesNothing)
{
    ASSERT_EQ(platform::resource_add_string(mModule, 1, "one"), Status::Ok);
    // Both handles are needed below: the old one to show that it stays dead, the new one in
    // mModule for TearDown().
    ModuleHandle old = mModule;
    ASSERT_EQ(platform::resource_unregister_module(old), Status::Ok);
    EXPECT_EQ(platform::resource_unregister_module(old), Status::InvalidHandle);
    EXPECT_EQ(platform::resource_find_module(mName), platform::kNullModule);
    ASSERT_EQ(platform::resource_register_module(mName, &mModule), Status::Ok);
    EXPECT_NE(mModule, old); // the slot is reused with a new generation
    // Filled beforehand, to show that a failed get empties its output.
    std::string out = "x";
    EXPECT_EQ(platform::resource_get_string8(old, 1, &out), Status::InvalidHandle);
    EXPECT_EQ(out, "");
    // The new module does not inherit "one" from its predecessor, though it has the same name and
    // the same slot.
    EXPECT_EQ(platform::resource_get_string8(mModule, 1, &out), Status::NotFound);
    EXPECT_EQ(platform::resource_add_string(old, 1, "x"), Status::InvalidHandle);
}

TEST_F(StringTable, NarrowAndWideEntriesLoadInBothForms)
{
    // Id 3 has a null text, which is stored as an empty string and is found with Ok. Id 1 occurs
    // twice within one call, and the last one counts.
    const platform::StringResource table[] = {{1, "one"}, {2, "Gr\u00FC\u00DFe"}, {3, nullptr}, {1, "uno"}};
    ASSERT_EQ(platform::resource_add_strings(mModule, table, 4), Status::Ok);
    // The first character lies outside the 16-bit range. It takes 4 bytes in UTF-8 and a surrogate
    // pair in UTF-16, so with the x the string has 5 bytes or 3 units.
    ASSERT_EQ(platform::resource_add_string16(mModule, 4, u"\U0001F600x"), Status::Ok);

    struct Case {
        uint32_t id;
        const char *utf8;
        std::u16string utf16;
        Status status;
    } cases[] = {
        {1, "uno", u"uno", Status::Ok}, // the later entry replaces the earlier one
        {2, "Gr\u00FC\u00DFe", u"Gr\u00FC\u00DFe", Status::Ok},
        {3, "", u"", Status::Ok},
        {4, "\U0001F600x", u"\U0001F600x", Status::Ok},
        {5, "", u"", Status::NotFound},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        std::string n;
        std::u16string w;
        // Getting tells a missing string from an empty one by its status. Loading cannot: ids 3
        // and 5 both answer length 0 and an empty buffer.
        EXPECT_EQ(platform::resource_get_string8(mModule, c.id, &n), c.status);
        EXPECT_EQ(platform::resource_get_string16(mModule, c.id, &w), c.status);
        EXPECT_EQ(n, c.utf8);
        EXPECT_EQ(w, c.utf16);
        char buf[64];
        char16_t wbuf[64];
        // The length leaves out the terminator and counts units of the form asked for: entry 2
        // gives 7 bytes here and 5 units in the 16-bit load.
        EXPECT_EQ(platform::resource_load_string8(mModule, c.id, buf, 64), static_cast<int>(n.size()));
        EXPECT_STREQ(buf, c.utf8);
        EXPECT_EQ(platform::resource_load_string16(mModule, c.id, wbuf, 64), static_cast<int>(w.size()));
        EXPECT_EQ(std::u16string(wbuf), c.utf16);
    }
}

TEST_F(StringTable, LoadsCutAtCharacterBoundaries)
{
    // "aé€😀": 1 + 2 + 3 + 4 bytes, 1 + 1 + 1 + 2 units.
    ASSERT_EQ(platform::resource_add_string(mModule, 7, "a\u00E9\u20AC\U0001F600"), Status::Ok);
    // The size includes the terminator. With 6 there is room for 5 bytes: the first two characters
    // take 3, and the next needs 3 more, so it is left out whole. With 7 it fits. The last
    // character needs all 10 bytes and therefore a size of 11.
    struct Case {
        int size;
        const char *text;
    } narrow_cases[] = {{1, ""}, {2, "a"}, {3, "a"}, {4, "a\u00E9"}, {6, "a\u00E9"},
                        {7, "a\u00E9\u20AC"}, {10, "a\u00E9\u20AC"}, {11, "a\u00E9\u20AC\U0001F600"}};
    for (const Case &c : narrow_cases) {
        SCOPED_TRACE(c.size);
        // The buffer has exactly the size passed and is filled with '#', so a terminator that is
        // found must have been written by the load.
        std::vector<char> buf(static_cast<size_t>(c.size), '#');
        int n = platform::resource_load_string8(mModule, 7, buf.data(), c.size);
        // The answer is the length after the cut, not the full length of the stored string.
        EXPECT_EQ(n, static_cast<int>(std::string(c.text).size()));
        EXPECT_STREQ(buf.data(), c.text);
    }
    // Sizes count 16-bit units here. With 5 there is room for 4: three characters take 3, and the
    // surrogate pair needs 2, so it is dropped rather than split. A size of 6 holds all 5 units.
    struct WCase {
        int size;
        std::u16string text;
    } wide_cases[] = {{1, u""}, {2, u"a"}, {4, u"a\u00E9\u20AC"}, {5, u"a\u00E9\u20AC"},
                      {6, u"a\u00E9\u20AC\U0001F600"}};
    for (const WCase &c : wide_cases) {
        SCOPED_TRACE(c.size);
        std::vector<char16_t> buf(static_cast<size_t>(c.size), u'#');
        int n = platform::resource_load_string16(mModule, 7, buf.data(), c.size);
        EXPECT_EQ(n, static_cast<int>(c.text.size()));
        EXPECT_EQ(std::u16string(buf.data()), c.text);
    }
}

TEST_F(StringTable, BadArgumentsAnswerNothing)
{
    ASSERT_EQ(platform::resource_add_string(mModule, 1, "one"), Status::Ok);
    char buf[8] = "keep";
    EXPECT_EQ(platform::resource_load_string8(mModule, 1, nullptr, 8), 0);
    EXPECT_EQ(platform::resource_load_string8(mModule, 1, buf, 0), 0);
    // A size of 0 leaves no room even for a terminator, so the buffer stays as it was.
    EXPECT_STREQ(buf, "keep");
    EXPECT_EQ(platform::resource_load_string8(mModule, 1, buf, -3), 0);
    EXPECT_EQ(platform::resource_load_string8(platform::kNullModule, 1, buf, 8), 0);
    // With a usable buffer a failed load writes an empty string, so the caller never reads the old
    // text.
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(platform::resource_load_string8(0x7FFFFFFFu, 1, buf, 8), 0);
    EXPECT_EQ(platform::resource_load_string8(0x80000001u, 1, buf, 8), 0);
    EXPECT_EQ(platform::resource_add_strings(mModule, nullptr, 1), Status::InvalidArgument);
    // A null table is refused only when it is said to have entries.
    EXPECT_EQ(platform::resource_add_strings(mModule, nullptr, 0), Status::Ok);
    EXPECT_EQ(platform::resource_get_string8(mModule, 1, nullptr), Status::InvalidArgument);
}

// Four threads add strings to one module while each keeps loading string 0. Their id ranges do not
// overlap: 1000 to 1499, 2000 to 2499, and so on up to 4499.
TEST_F(StringTable, ConcurrentLoadsAndAdditions)
{
    // Added before the threads start, so each load must find it. Id 0 is allowed for strings,
    // while the icon table refuses it.
    ASSERT_EQ(platform::resource_add_string(mModule, 0, "zero"), Status::Ok);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value, as the loop changes it while the threads run.
        threads.emplace_back([this, t] {
            for (uint32_t i = 0; i < 500; ++i) {
                platform::resource_add_string(mModule, 1000 * (t + 1) + i, std::to_string(i));
                char buf[16];
                // 4 is the length of "zero"; another answer would mean that an addition disturbed
                // the lookup.
                EXPECT_EQ(platform::resource_load_string8(mModule, 0, buf, 16), 4);
            }
        });
    }
    for (auto &th : threads)
        th.join();
    std::string out;
    // 4499 is 1000 * (3 + 1) + 499, the last string of the last thread.
    EXPECT_EQ(platform::resource_get_string8(mModule, 4499, &out), Status::Ok);
    EXPECT_EQ(out, "499");
}

} // namespace
