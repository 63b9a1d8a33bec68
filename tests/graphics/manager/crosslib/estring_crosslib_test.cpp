/*
 * estring_crosslib_test.cpp - EStrings made in one shared library and
 * destroyed in another (the test program, the graphics library and a small
 * shared library of their own share one heap); run under ASan, which
 * reports any mismatched or double release.
 */
#include "estring_crosslib.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/resource/string_table.h"

namespace {

TEST(EStringCrossLibrary, MadeThereDestroyedHere)
{
    EString *n = crosslib_new_narrow("narrow \u00E9");
    EString *w = crosslib_new_wide(u"wide \u6F22");
    EString *b = crosslib_new_from_buffer("from a buffer");
    EXPECT_STREQ(n->GetAsMBCS(), "narrow \u00E9");
    EXPECT_EQ(std::wstring(w->GetAsWChar_T()), L"wide \u6F22");
    EXPECT_EQ(b->GetLength(), 13);
    delete n;
    delete w;
    delete b; // still holding the other library's buffer when absorbed
}

TEST(EStringCrossLibrary, MadeHereDestroyedThere)
{
    auto *s = new EString("made here");
    (void)s->GetAsInts(); // an owned block for the other library to free
    crosslib_delete(s);
    auto *t = new EString;
    (void)t->GetBuffer8(100); // a pending buffer, never absorbed
    crosslib_delete(t);
}

TEST(EStringCrossLibrary, ByValueWithPendingBuffer)
{
    EString s = crosslib_pending_buffer("pending");
    EXPECT_EQ(s.GetLength(), 7);
    EString copy = s; // absorbs the buffer made in the other library
    EXPECT_STREQ(copy.GetAsMBCS(), "pending");
    EString unread = crosslib_pending_buffer("never read"); // freed at scope end
}

TEST(EStringCrossLibrary, EditedThere)
{
    EString s("start-");
    crosslib_edit(s, "more");
    EXPECT_STREQ(s.GetAsMBCS(), "start-morebuffer");
    EXPECT_TRUE(s.IsUnicode());
}

TEST(EStringCrossLibrary, ResourceTablesAreShared)
{
    platform::ModuleHandle m = platform::kNullModule;
    ASSERT_EQ(platform::resource_register_module("crosslib-table", &m), platform::Status::Ok);
    ASSERT_EQ(platform::resource_add_string(m, 5, "value %d"), platform::Status::Ok);
    EString s = crosslib_load("crosslib-table", 5, 42);
    EXPECT_STREQ(s.GetAsMBCS(), "value 42");
    platform::resource_unregister_module(m);
}

} // namespace
