/*
 * The manager's graphics operations with behaviour of their own: the
 * "C string length" kept at 4096, text results sized from the core's
 * limit, TC_Show_Text, back-quoted user options, text arguments routed by
 * their encoding, and Flush_Free_Chains giving free blocks back.
 */
#include <cstring>
#include <string>

#include "manager_fixture.h"

namespace {

using manager_test::ManagerTest;

// Calls the manager's operations on the fixture's manager and checks the effect, reading it back
// through the manager or straight from the global core entries. Attributes and options act on the
// open segment, so most tests open one, set and show, and close it again. Texts come back through
// EString out-parameters, which the tests often fill beforehand so that a leftover or an unwanted
// write shows. Keys returned by the inserting and creating operations tie the two halves of a test
// together, with -1 as the failure answer.
class ManagerOperations : public ManagerTest {};

// Asks the core's global entry and not the manager, so the answer is the value in force. An entry
// that wrote nothing would leave "" here and fail the comparison with "4096".
std::string c_string_length()
{
    char value[64] = "";
    ::TC_Show_One_System_Option("c string length", value);
    return value;
}

TEST_F(ManagerOperations, DefineSystemOptionsKeepsCStringLengthAt4096)
{
    // One value below 4096, one above it in other letter case, and one option text that does not
    // mention the length: after each of them the length has to read 4096.
    for (const char *options : {"C string length=100", "c string length=200000", "no warnings"}) {
        manager->TC_Define_System_Options(options);
        EXPECT_EQ(c_string_length(), "4096") << options;
    }
}

TEST_F(ManagerOperations, TextResultsFollowTheCoresLimit)
{
    // A pathname longer than 4096 bytes, with the core's limit above it (as
    // before anything set it, or as a direct core call may set it).
    std::string path;
    // Each step appends the length reached so far, which makes every level's name different:
    // "/segment_0" gives 10 characters, "/segment_10" makes 21, then comes "/segment_21". The loop
    // stops at the first length of 6000 or more.
    while (path.size() < 6000)
        path += "/segment_" + std::to_string(path.size());
    // The empty string is the round in which nothing is set, and it has to come first because the
    // limit set in the second round stays in force. That limit goes to the core directly, since
    // the manager's own TC_Define_System_Options would keep 4096.
    for (const char *limit : {"", "C string length=16777216"}) {
        if (*limit)
            ::TC_Define_System_Options(limit);
        const TC_Key key = manager->TC_KCreate_Segment(path.c_str());
        ASSERT_NE(key, -1);
        EString shown;
        manager->TC_Show_Segment(key, shown);
        EXPECT_EQ(std::string(shown.GetAsUTF8()), path) << limit;
        // Removes the segment so that the second round creates it again instead of finding the one
        // from the first.
        manager->TC_Delete_By_Key(key);
    }
}

TEST_F(ManagerOperations, TextResultsHoldNothingOfAnEarlierAnswer)
{
    // The thread's result buffers serve one answer after another: a short
    // answer after a long one, into a fresh string and into the string that
    // held the long one, and two results of one call.
    std::string long_path = "/answers";
    // Grows by the same scheme as above, "/answers" being 8 characters, then "/answers/level_8"
    // 16, until the answer is longer than 4096.
    while (long_path.size() < 5000)
        long_path += "/level_" + std::to_string(long_path.size());
    const TC_Key deep = manager->TC_KCreate_Segment(long_path.c_str());
    const TC_Key near = manager->TC_KCreate_Segment("/answers/x");
    ASSERT_NE(deep, -1);
    ASSERT_NE(near, -1);
    EString held;
    manager->TC_Show_Segment(deep, held);
    EXPECT_EQ(std::string(held.GetAsUTF8()), long_path);
    EString fresh;
    manager->TC_Show_Segment(near, fresh);
    EXPECT_STREQ(fresh.GetAsUTF8(), "/answers/x");
    // held still contains the long path of over 5000 characters. The short answer has to replace
    // all of it, or the tail of the old one would follow "/answers/x".
    manager->TC_Show_Segment(near, held);
    EXPECT_STREQ(held.GetAsUTF8(), "/answers/x");

    manager->TC_Open_Segment_By_Key(near);
    manager->TC_Set_User_Options("first=one, second=two");
    manager->TC_Close_Segment();
    // first starts out longer than its answer, so a partial overwrite would show. Both results are
    // compared only after the second call: if first still depended on the thread's buffer, it
    // would now read "two".
    EString first("a text longer than the answer"), second;
    manager->TC_QShow_One_User_Option("/answers/x", "first", first);
    manager->TC_QShow_One_User_Option("/answers/x", "second", second);
    EXPECT_STREQ(first.GetAsUTF8(), "one");
    EXPECT_STREQ(second.GetAsUTF8(), "two");

    manager->TC_Open_Segment_By_Key(near);
    manager->TC_Set_Color_By_Value("lines", "RGB", 1, 0, 0);
    // Two texts of different length are filled by a single call. Each needs a buffer of its own,
    // otherwise one answer would overwrite the other before it is copied out.
    EString which("a text longer than the answer"), space("another text longer than the answer");
    float r = 0, g = 0, b = 0;
    manager->TC_Show_Color_By_Value(which, space, &r, &g, &b);
    manager->TC_Close_Segment();
    // The type was set as "lines" and is answered in the singular; the comparison ignores letter
    // case.
    EXPECT_STRCASEEQ(which.GetAsUTF8(), "line");
    EXPECT_STRCASEEQ(space.GetAsUTF8(), "RGB");
    EXPECT_EQ(r, 1);
    manager->TC_Delete_Segment("/answers");
}

TEST_F(ManagerOperations, ShowTextOfEmptyTextTouchesNothing)
{
    manager->TC_Open_Segment("/texts");
    const TC_Key empty = manager->TC_KInsert_Text(1, 2, 3, EString(""));
    manager->TC_Close_Segment();
    // An existing text without characters and a key that names nothing are held to the same
    // result. The braces give -5 the type TC_Key, because the list needs one common element type.
    for (TC_Key key : {empty, TC_Key{-5}}) {
        // These differ from the position 1, 2, 3 the text was inserted at, so writing even the
        // position alone would be noticed.
        float x = 7, y = 8, z = 9;
        EString text("untouched");
        manager->TC_Show_Text(key, &x, &y, &z, text);
        EXPECT_EQ(x, 7);
        EXPECT_EQ(y, 8);
        EXPECT_EQ(z, 9);
        EXPECT_STREQ(text.GetAsUTF8(), "untouched");
    }
}

// Asks the core which encoding it stored. The position and the text are fetched only because the
// entry returns them together, and they are dropped.
std::string shown_encoding(TC_Key key)
{
    char encoding[64] = "";
    char buffer[256] = "";
    float x, y, z;
    ::TC_Show_Text_With_Encoding(key, &x, &y, &z, encoding, buffer);
    return encoding;
}

TEST_F(ManagerOperations, InsertTextNarrowOrUnicodeByContent)
{
    const char *const narrow = "abc";
    // The literal is split before the "e" because a hex escape takes in every hex digit that
    // follows: "\x9Fe" would be read as one escape and not as a byte and a letter.
    const char *const utf8 = "Gr\xC3\xBC\xC3\x9F" "e";  // "Gr\u00fc\u00dfe"
    // Plain ASCII, then the same non-ASCII word once as UTF-8 bytes and once as 16-bit characters.
    const EString texts[] = {EString(narrow), EString(utf8), EString(u"Gr\u00fc\u00dfe")};
    manager->TC_Open_Segment("/texts");
    TC_Key keys[3];
    for (int i = 0; i < 3; ++i)
        keys[i] = manager->TC_KInsert_Text(1, 2 + i, 3, texts[i]);
    manager->TC_Insert_Text(0, 0, 0, EString(utf8));
    manager->TC_Close_Segment();
    for (TC_Key key : keys)
        ASSERT_NE(key, -1);

    EXPECT_NE(shown_encoding(keys[0]), "unicode");
    // Characters above 127 go in as unicode, whichever form the string
    // holds them in.
    EXPECT_EQ(shown_encoding(keys[1]), "unicode");
    EXPECT_EQ(shown_encoding(keys[2]), "unicode");

    EString text;
    float x = 0, y = 0, z = 0;
    manager->TC_Show_Text(keys[0], &x, &y, &z, text);
    EXPECT_FALSE(text.IsUnicode());
    EXPECT_STREQ(text.GetAsUTF8(), narrow);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);
    EXPECT_EQ(z, 3);
    // text still holds the narrow answer from above, so it also has to change over to the wide
    // form here.
    for (int i : {1, 2}) {
        manager->TC_Show_Text(keys[i], &x, &y, &z, text);
        EXPECT_TRUE(text.IsUnicode());
        EXPECT_STREQ(text.GetAsUTF8(), utf8);
        // Each text was inserted at y = 2 + i, so 3 and 4 are expected; a value left from the
        // previous show would not match.
        EXPECT_EQ(y, 2 + i);
    }
}

TEST_F(ManagerOperations, UserOptionsLoseTheirBackQuotes)
{
    manager->TC_Open_Segment("/options");
    manager->TC_Set_User_Options("quoted=`abc`, plain=xyz");
    EString value;
    manager->TC_Show_One_User_Option("quoted", value);
    EXPECT_STREQ(value.GetAsUTF8(), "abc");
    manager->TC_Show_One_User_Option("plain", value);
    EXPECT_STREQ(value.GetAsUTF8(), "xyz");
    EString all;
    manager->TC_Show_User_Options(all);
    EXPECT_NE(std::string(all.GetAsUTF8()).find("quoted"), std::string::npos);
    manager->TC_Close_Segment();
    EString through_path;
    // Goes by pathname with no segment open, and the quotes have to be gone on this route too.
    manager->TC_QShow_One_User_Option("/options", "quoted", through_path);
    EXPECT_STREQ(through_path.GetAsUTF8(), "abc");
}

TEST_F(ManagerOperations, UnicodeOptionsComeBackWide)
{
    const char16_t options[] = u"gr\u00fc\u00dfe=wert";
    manager->TC_Open_Segment("/unicode");
    manager->TC_Set_Unicode_Options(EString(options));
    EString all;
    manager->TC_Show_Unicode_Options(all);
    EXPECT_TRUE(all.IsUnicode());
    EXPECT_NE(all.GetAsSTLU16String().find(u"wert"), std::u16string::npos);
    EString one;
    manager->TC_Show_One_Unicode_Option(EString(u"gr\u00fc\u00dfe"), one);
    EXPECT_EQ(one.GetAsSTLU16String(), u"wert");
    manager->TC_UnSet_One_Unicode_Option(EString(u"gr\u00fc\u00dfe"));
    // Once the only option is removed, both a length of 0 and an untouched -1 are accepted.
    int32_t length = -1;
    manager->TC_Show_Unicode_Options_Length(&length);
    EXPECT_LE(length, 0);
    manager->TC_Close_Segment();
}

TEST_F(ManagerOperations, FlushFreeChainsGivesFreeBlocksBack)
{
    // Inserting and deleting 2000 markers three times leaves freed blocks behind; without them the
    // flush would have nothing to give back and the strict comparison below would fail.
    for (int round = 0; round < 3; ++round) {
        manager->TC_Open_Segment("/scratch");
        for (int i = 0; i < 2000; ++i)
            manager->TC_Insert_Marker(i, i, i);
        manager->TC_Close_Segment();
        manager->TC_Delete_Segment("/scratch");
    }
    long allocated_before = 0, in_use_before = 0;
    manager->TC_Show_Memory_Usage(&allocated_before, &in_use_before);
    manager->Flush_Free_Chains();
    long allocated_after = 0, in_use_after = 0;
    manager->TC_Show_Memory_Usage(&allocated_after, &in_use_after);
    EXPECT_LT(allocated_after, allocated_before);
    // The blocks that stay are handed out again: new work runs as before.
    manager->TC_Open_Segment("/again");
    const TC_Key key = manager->TC_KInsert_Marker(1, 2, 3);
    manager->TC_Close_Segment();
    float x = 0, y = 0, z = 0;
    manager->TC_Show_Marker(key, &x, &y, &z);
    EXPECT_EQ(y, 2);
}

TEST_F(ManagerOperations, PlainWrappersReachTheCore)
{
    const TC_Key key = manager->TC_KCreate_Segment("/plain");
    ASSERT_NE(key, -1);
    EString pathname;
    manager->TC_Show_Segment(key, pathname);
    EXPECT_STREQ(pathname.GetAsUTF8(), "/plain");
    manager->TC_Open_Segment_By_Key(key);
    manager->TC_Set_Color("faces = red");
    EString color;
    manager->TC_Show_Color(color);
    EXPECT_NE(std::string(color.GetAsUTF8()).find("red"), std::string::npos);
    int32_t open = 0;
    manager->TC_Show_Open_Segment_Count(&open);
    manager->TC_Close_Segment();
    float m[16];
    manager->TC_Compute_Identity_Matrix(m);
    EXPECT_EQ(m[0], 1.0f);
    EXPECT_EQ(m[1], 0.0f);
    // The lengths 3 and 4 give sqrt(9 + 16) = 5. The cast in the second call selects the overload
    // that takes an untyped pointer.
    const tt_point v{3, 4, 0};
    EXPECT_DOUBLE_EQ(manager->TC_Compute_Vector_Length(&v), 5.0);
    EXPECT_DOUBLE_EQ(manager->TC_Compute_Vector_Length(static_cast<const void *>(&v)), 5.0);
}

TEST_F(ManagerOperations, DriverOptionsThroughTheirSlots)
{
    manager->TC_Open_Segment("/driver");
    manager->TC_Set_Driver_Options("border, pen speed=2");
    EString all, one;
    manager->TC_Show_Driver_Options(all);
    EXPECT_NE(std::string(all.GetAsUTF8()).find("pen speed=2"), std::string::npos);
    manager->TC_Show_One_Driver_Option("pen speed", one);
    EXPECT_STREQ(one.GetAsUTF8(), "2");
    // The singular entry answers what the plural one does.
    char plural[64] = "";
    ::TC_Show_One_Driver_Options("pen speed", plural);
    EXPECT_STREQ(plural, "2");
    manager->TC_Close_Segment();
}

TEST_F(ManagerOperations, FlushFreeChainsStartsNoSystem)
{
    ::TC_Reset_System();
    // Stops the test if a system is still there, because the check after the flush means something
    // only when it starts from null.
    ASSERT_EQ(_TOLVAR, nullptr);
    manager->Flush_Free_Chains();
    EXPECT_EQ(_TOLVAR, nullptr);
}

TEST(ManagerPublicInterface, IntermediateModeInterfaceIsPublic)
{
    // Pins the numbers themselves, so renumbering a constant fails here even if all the code using
    // it is rebuilt.
    EXPECT_EQ(TC_IM_CLONE, 7);
    EXPECT_EQ(TC_IM_RELEASE, 18);
    EXPECT_EQ(TC_IM_LINE_PATTERN_CODE, 67);
    EXPECT_EQ(TC_IM_INTERFACE_VERSION, 1502001);
    // Outside drawing there is no rendition: the interface answers 0.
    EXPECT_EQ(im_interface_dispatch(nullptr, TC_IM_CLONE, nullptr, 0, 0, TC_IM_INTERFACE_VERSION), 0);
}

} // namespace

namespace {

using manager_test::ManagerTest;

class ManagerKindWords : public ManagerTest {};

/* The type names of found objects and of keys come back whole, and a key
 * that names nothing leaves the caller's text as it was, however long. */
TEST_F(ManagerKindWords, KindWordsOfSearchesAndKeys)
{
    manager->TC_Open_Segment("/kinds");
    // Three points in one array, (0,0,0), (1,0,0) and (0,1,0), passed as p, p + 3 and p + 6.
    const float p[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const TC_Key arc = manager->TC_KInsert_Circular_Arc(p, p + 3, p + 6);
    const TC_Key light = manager->TC_KInsert_Distant_Light(1, 1, 1);
    manager->TC_Close_Segment();

    EString type;
    manager->TC_Show_Key_Type(arc, type);
    EXPECT_STREQ(type.GetAsUTF8(), "circular arc");
    manager->TC_Show_Key_Type(light, type);
    EXPECT_STREQ(type.GetAsUTF8(), "distant light");
    const std::string long_text(5000, 'x');
    EString untouched(long_text.c_str());
    manager->TC_Show_Key_Type(-5, untouched);
    EXPECT_EQ(std::string(untouched.GetAsUTF8()), long_text);

    // The filter leaves the distant light out, so the first find answers the arc and the second
    // one already answers 0.
    manager->TC_Begin_Contents_Search("/kinds", "circular arcs");
    TC_Key key = -1;
    EString found(long_text.c_str());
    EXPECT_NE(manager->TC_Find_Contents(found, &key), 0);
    EXPECT_STREQ(found.GetAsUTF8(), "circular arc");
    EXPECT_EQ(key, arc);
    EXPECT_EQ(manager->TC_Find_Contents(found, &key), 0);
    manager->TC_End_Contents_Search();
}

} // namespace
