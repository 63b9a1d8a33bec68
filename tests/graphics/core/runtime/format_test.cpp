// Tests of the core's bounded formatter, message formatting and result
// strings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/format.h"
#include "runtime/world.h"

namespace {

// The tests run format strings and sample values through the formatter, the message and result
// writers, and the quoting checks, and compare the exact characters that come out. Most go through
// formatted(), which calls core_formatter on a guarded buffer and turns its end pointer into a
// string. Each test starts from a freshly reset system with a routine entered. The reset in
// TearDown also drops what a test changed in the system record, such as the C string length, and
// the segments it made.
class FormatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Format_Test");
    }
    void TearDown() override { TC_Reset_System(); }
};

// The argument is untyped, so each format must be paired with the right pointer: numeric
// directives take the address of the value, %s the characters themselves, %n and %N a
// tt_counted_text, %p an object header. A null end becomes "<null>", which also hides anything
// written before the failure.
std::string formatted(const char *format, const void *argument, size_t room = 64)
{
    // One character beyond the room stays '#', so the check at the end position stays inside the
    // buffer even when the output fills the room exactly.
    std::vector<char> buffer(room + 1, '#');
    char *end = core_formatter(buffer.data(), buffer.data() + room, format, argument);
    if (!end)
        return "<null>";
    EXPECT_EQ(buffer[static_cast<size_t>(end - buffer.data())], '#') << "the formatter wrote a terminator";
    return std::string(buffer.data(), end);
}

// The characters are borrowed, not copied, so s must outlive the result. It must not be null,
// because strlen reads it.
tt_counted_text counted(const char *s)
{
    return tt_counted_text{const_cast<char *>(s), static_cast<int32_t>(std::strlen(s))};
}

struct FloatCase {
    const char *format;
    float value;
    const char *expected;
};

TEST_F(FormatTest, FloatPrintingKeepsSixSignificantDigitsAndExponents)
{
    // The exponent form starts between 123456, printed in full, and 2500000, printed as 2.5e+6; on
    // the small side 0.05 stays plain while 0.001 becomes 1e-3. The far ends are limited: 1e35 is
    // expected as 1e+30 and 1e-35 as 0. Giving a precision keeps at least one decimal, so 2 under
    // %.0f is "2.0".
    const FloatCase cases[] = {
        {"%f", 1.5f, "1.5"},
        {"%f", 2500000.0f, "2.5e+6"},
        {"%f", 0.001f, "1e-3"},
        {"%f", 1.0f / 3.0f, "0.333333"},
        {"%f", 0.0f, "0"},
        {"%f", -2.5f, "-2.5"},
        {"%f", 100.0f, "100"},
        {"%f", 123456.0f, "123456"},
        {"%f", 0.05f, "0.05"},
        {"%f", 1e35f, "1e+30"},
        {"%f", 1e-35f, "0"},
        {"%.2f", 1.23456f, "1.235"},
        {"%.1f", 0.0f, "0.0"},
        {"%.0f", 2.0f, "2.0"},
        {"x=%f;", 10.0f, "x=10;"},
    };
    for (const FloatCase &c : cases)
        EXPECT_EQ(formatted(c.format, &c.value), c.expected) << c.format << " of " << c.value;
}

TEST_F(FormatTest, DoubleDirectivesPrintThroughFloat)
{
    // %F reads a double where %f reads a float. The pointer passed carries no type, so the
    // compiler can't catch a mix-up of the two.
    double d = 0.25;
    EXPECT_EQ(formatted("%F", &d), "0.25");
    double third = 1.0 / 3.0;
    EXPECT_EQ(formatted("%F", &third), "0.333333");
    // A precision digit bounds the rounding, not the number of decimals.
    double big = 2.5e6;
    EXPECT_EQ(formatted("%.2F", &big), "2.5e+6");
}

struct IntegerCase {
    const char *format;
    int32_t value;
    const char *expected;
};

TEST_F(FormatTest, IntegerDirectives)
{
    // %o and %x use the low 16 bits only: 0x1FFFF prints as 0177777, the octal form of 0xFFFF, and
    // 0x12345 as 0x2345. Both pad to a fixed width, while %X and %k print all 32 bits without
    // leading zeros, and negative values as their unsigned pattern. INT32_MIN is listed because
    // its magnitude doesn't fit in an int32_t.
    const IntegerCase cases[] = {
        {"%d", 0, "0"},
        {"%d", -42, "-42"},
        {"%D", 2147483647, "2147483647"},
        {"%d", INT32_MIN, "-2147483648"},
        {"%X", 255, "FF"},
        {"%X", 0, "0"},
        {"%X", -2, "FFFFFFFE"},
        {"%k", 255, "@FF"},
        {"%k", -2, "@FFFFFFFE"},
        {"%o", 8, "0000010"},
        {"%o", 0x1FFFF, "0177777"},
        {"%x", 0x12345, "0x2345"},
        {"%x", 10, "0x000A"},
        {"%%%d%%", 7, "%7%"},
    };
    for (const IntegerCase &c : cases)
        EXPECT_EQ(formatted(c.format, &c.value), c.expected) << c.format << " of " << c.value;
}

struct NameCase {
    const char *format;
    const char *name;
    const char *expected;
};

TEST_F(FormatTest, NamesAreQuotedOnlyWhenTheyMustBe)
{
    // A capital, a comma, two blanks in a row, an unclosed quote or a byte outside ASCII forces
    // back quotes around the name, and a back quote inside is doubled: a`b becomes `a``b`. A colon
    // passes under %N but not under %qn, and %n copies the text without looking at it.
    const NameCase cases[] = {
        {"%N", "red", "red"},
        {"%N", "Red", "`Red`"},
        {"%N", "a,b", "`a,b`"},
        {"%N", "two  blanks", "`two  blanks`"},
        {"%N", "one blank", "one blank"},
        {"%N", "a`b", "`a``b`"},
        {"%N", "a:b", "a:b"},
        {"%qn", "a:b", "`a:b`"},
        {"%N", "x\"quoted part\"y", "x\"quoted part\"y"},
        {"%N", "open\"quote", "`open\"quote`"},
        {"%N", "it''s", "it''s"},
        {"%N", "", ""},
        {"%n", "Any Text, as is", "Any Text, as is"},
        {"%N", "caf\xE9", "`caf\xE9`"},
    };
    for (const NameCase &c : cases) {
        tt_counted_text text = counted(c.name);
        EXPECT_EQ(formatted(c.format, &text), c.expected) << c.format << " of " << c.name;
    }
}

struct StringCase {
    const char *format;
    const char *text;
    const char *expected;
};

TEST_F(FormatTest, TerminatedStringDirectives)
{
    // %S writes a C-style literal, with the outer quotes added and inner quotes and backslashes
    // escaped, yet a null pointer gives no quotes at all. An unknown letter after %q prints
    // nothing and the text around it survives, unlike an unknown plain directive such as %y, which
    // fails the call.
    const StringCase cases[] = {
        {"%s", "Plain, Text", "Plain, Text"},
        {"%s", nullptr, ""},
        {"%qs", "lower case", "lower case"},
        {"%qs", "Upper", "`Upper`"},
        {"%qs", "back`quote", "`back``quote`"},
        {"%qs", nullptr, ""},
        {"%S", "say \"hi\" \\", "\"say \\\"hi\\\" \\\\\""},
        {"%S", nullptr, ""},
        {"<%qz>", "ignored", "<>"},
    };
    // The text pointer itself is the argument here, not its address as in the numeric tables.
    for (const StringCase &c : cases)
        EXPECT_EQ(formatted(c.format, c.text), c.expected) << c.format;
}

TEST_F(FormatTest, UnknownDirectivesAndMissingRoomFailTheCall)
{
    int32_t v = 1;
    float f = 1.0f;
    tt_counted_text name = counted("abcdef");
    EXPECT_EQ(formatted("%y", &v), "<null>");
    EXPECT_EQ(formatted("ends with %", &v), "<null>");
    EXPECT_EQ(formatted("%.xf", &f), "<null>");
    // Each directive needs its room before it writes anything.
    EXPECT_EQ(formatted("%f", &f, 12), "<null>");
    // The room asked for is a fixed bound, not the length of the result: %f needs 13 positions
    // even to print the single character "1".
    EXPECT_EQ(formatted("%f", &f, 13), "1");
    EXPECT_EQ(formatted("%X", &v, 8), "<null>");
    EXPECT_EQ(formatted("%k", &v, 8), "<null>");
    EXPECT_EQ(formatted("%o", &v, 6), "<null>");
    EXPECT_EQ(formatted("%o", &v, 7), "0000001");
    EXPECT_EQ(formatted("%x", &v, 5), "<null>");
    EXPECT_EQ(formatted("%x", &v, 6), "0x0001");
    EXPECT_EQ(formatted("%n", &name, 5), "<null>");
    // The literal "ab" fits, but two more characters don't fit in the one position left, so the
    // whole call fails.
    EXPECT_EQ(formatted("ab%s", "cd", 3), "<null>");
    // A decimal without 11 free positions is a single "?".
    EXPECT_EQ(formatted("%d", &v, 10), "?");
}

// Integers and pointers are taken from separate pairs, each in its own order. %d, %x and %o draw
// on the two integers; %s, %f, %k and %N draw on the two pointers. That is why "%k/%d" reads key
// from the first pointer and 9 from the first integer.
TEST_F(FormatTest, FormatMessageTakesArgumentsByKind)
{
    float f = 2.5f;
    int32_t key = 255;
    // format_message is given no size, so a caller's buffer must have room for FORMAT_BUFFER_SIZE
    // characters.
    char buffer[FORMAT_BUFFER_SIZE];
    EXPECT_STREQ(format_message(buffer, "%d of %d", 3, 7, nullptr, nullptr), "3 of 7");
    EXPECT_STREQ(format_message(buffer, "%s=%f", 0, 0, "size", &f), "size=2.5");
    EXPECT_STREQ(format_message(buffer, "%k/%d", 9, 0, &key, nullptr), "@FF/9");
    EXPECT_STREQ(format_message(buffer, "%x %o", 0x12345, 8, nullptr, nullptr), "0x2345 0000010");
    // A third directive of a kind reuses the last argument of that kind.
    EXPECT_STREQ(format_message(buffer, "%d %d %d", 1, 2, nullptr, nullptr), "1 2 2");
    EXPECT_STREQ(format_message(buffer, "100%%", 0, 0, nullptr, nullptr), "100%");
    EXPECT_EQ(format_message(buffer, "%N", 0, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(format_message(buffer, "%y", 0, 0, nullptr, nullptr), nullptr);
}

TEST_F(FormatTest, FormatMessageUsesTheThreadBufferAndMarksOverflow)
{
    const char *text = format_message(nullptr, "key %d", 12, 0, nullptr, nullptr);
    tt_thread_context *context = current_context();
    ASSERT_NE(context, nullptr);
    // With a null buffer the text lands in the calling thread's own context, so a later call of
    // this kind on the same thread writes over it.
    EXPECT_EQ(text, context->format_buffer);
    EXPECT_STREQ(text, "key 12");

    // A directive that no longer fits becomes "?", and the text stops at
    // 2047 characters.
    std::string long_name(3000, 'a');
    tt_counted_text name{long_name.data(), static_cast<int32_t>(long_name.size())};
    char buffer[FORMAT_BUFFER_SIZE];
    // The ">" after the name still appears: an oversized directive is replaced on its own and
    // formatting goes on behind it.
    EXPECT_STREQ(format_message(buffer, "<%n>", 0, 0, &name, nullptr), "<?>");
    std::string long_format(3000, 'b');
    const char *cut = format_message(buffer, long_format.c_str(), 0, 0, nullptr, nullptr);
    EXPECT_EQ(std::strlen(cut), static_cast<size_t>(FORMAT_BUFFER_SIZE - 1));
}

TEST_F(FormatTest, ResultStringsAreCutOrPadded)
{
    char field[16];
    std::memset(field, '#', sizeof field);
    // With a field of 10, the answer takes 3 characters, the terminator 1 and blanks the other 6.
    // The returned pointer is the end of the field, not the end of the text.
    char *after = copy_result_string(field, "off", 3, 10);
    EXPECT_EQ(after, field + 10);
    // The explicit count is needed because the expected text has a zero byte in the middle.
    EXPECT_EQ(std::string(field, 10), std::string("off\0      ", 10));
    EXPECT_EQ(field[10], '#');

    // A field shorter than the answer gets the cut answer, no terminator.
    std::memset(field, '#', sizeof field);
    copy_result_string(field, "visible", 7, 4);
    EXPECT_EQ(std::string(field, 5), "visi#");

    // A terminated result is bounded by "c string length" - 1.
    _TOLVAR->c_string_length = 5;
    std::memset(field, '#', sizeof field);
    // A field size of -1 asks for a terminated result. With a limit of 5, four characters and the
    // terminator are written, and the pointer returned lies just past the terminator.
    after = copy_result_string(field, "abcdefgh", 8, -1);
    EXPECT_STREQ(field, "abcd");
    EXPECT_EQ(after, field + 5);
    EXPECT_EQ(field[5], '#');

    char formatted_result[16];
    std::memset(formatted_result, '#', sizeof formatted_result);
    EXPECT_NE(format_result(formatted_result, "%s", "abcd"), nullptr) << "4 characters fit in 5";
    EXPECT_STREQ(formatted_result, "abcd");
    int32_t v = 1234;
    EXPECT_NE(format_result(formatted_result, "%d", &v), nullptr);
    EXPECT_STREQ(formatted_result, "?") << "a decimal needs 11 free positions";
    // The buffer still holds "?" from the call before, so the empty string afterwards shows that a
    // failed call clears the result instead of leaving old text.
    EXPECT_EQ(format_result(formatted_result, "%s", "toolong"), nullptr);
    EXPECT_STREQ(formatted_result, "");
}

TEST_F(FormatTest, WideAndEncodedResultsStayWithinTheLimit)
{
    _TOLVAR->c_string_length = 6;
    const char16_t text[] = u"ab\u0141cdefg";  // the third character needs two bytes
    char16_t wide[16];
    // The count of 9 is the eight characters and their terminator. The limit of 6 leaves five wide
    // characters and a terminator, however many bytes a character would need when encoded.
    copy_result_wide_string(text, 9, wide);
    EXPECT_EQ(std::u16string(wide), u"ab\u0141cd");

    unsigned char out[16];
    std::memset(out, 0xEE, sizeof out);
    copy_result_encoded(9, 1, out, text);
    // Encoding 1 keeps the low byte of each character, so 0x0141 becomes 0x41. The literal is
    // split so that the hex escape doesn't take in the "c" behind it.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out)), std::string("ab\x41" "cd"));

    std::memset(out, 0xEE, sizeof out);
    copy_result_encoded(9, 2, out, text);  // a, b, 0x01 0x41, then no room for c with its terminator
    // Encoding 2 spends one byte each on a, b and c and two on 0x0141. Those five and the
    // terminator use up the limit of 6, so byte 6 keeps its fill value.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out)), std::string("ab\x01\x41" "c"));
    EXPECT_EQ(out[6], 0xEE);

    std::memset(out, 0xEE, sizeof out);
    // Encoding 5 writes two bytes per character, high byte first, and its terminator takes two
    // bytes as well.
    copy_result_encoded(9, 5, out, text);  // (6 - 2) / 2 = 2 characters
    const unsigned char big_endian[] = {0, 'a', 0, 'b', 0, 0, 0xEE};
    EXPECT_EQ(std::memcmp(out, big_endian, sizeof big_endian), 0);
}

TEST_F(FormatTest, QuotingTests)
{
    // The same name can give both answers: a:b needs quotes only where the colon isn't allowed. A
    // single blank is fine even at the end, while a tab, a slash or an unclosed quote is not.
    struct {
        const char *name;
        bool colon_allowed;
        bool quotes;
    } cases[] = {
        {"plain name", true, false}, {"Upper", true, true},     {"a  b", true, true},
        {"a:b", true, false},        {"a:b", false, true},      {"'closed'", true, false},
        {"'open", true, true},       {"tab\there", true, true}, {"trailing ", true, false},
        {"a/b", true, true},
    };
    for (const auto &c : cases) {
        tt_counted_text text = counted(c.name);
        EXPECT_EQ(needs_quotes(&text, c.colon_allowed), c.quotes) << c.name;
    }
    EXPECT_FALSE(needs_quotes_c("red_1.5 + $x"));
    EXPECT_TRUE(needs_quotes_c("red  green"));
    EXPECT_TRUE(needs_quotes_c("a'b"));
    EXPECT_FALSE(needs_quotes_c(""));
}

TEST_F(FormatTest, PathnamesOfUnnamedSegmentsShowTheirKeys)
{
    // Unnamed segments with room for the whole segment record, zeroed.
    constexpr size_t record = 4096;
    tt_object_header *root = new_object(record, TYPE_SEGMENT, &_TOLVAR->header);
    tt_object_header *child = new_object(record, TYPE_SEGMENT, root);
    tt_object_header *grandchild = new_object(record, TYPE_SEGMENT, child);
    EXPECT_EQ(formatted("%p", root), "/");
    char expected[64];
    // The keys are given out at run time, so the expected path is built from them. They are
    // negative, and as unsigned values take eight hex digits, which makes each "/@" step 10
    // characters and the whole path 20.
    std::snprintf(expected, sizeof expected, "/@%X/@%X", static_cast<uint32_t>(child->key),
                  static_cast<uint32_t>(grandchild->key));
    EXPECT_EQ(formatted("%p", grandchild), expected);
    EXPECT_EQ(formatted("%p", grandchild, 10), "<null>");
}

TEST_F(FormatTest, PathnamesOfNamedSegments)
{
    // Creating the inner segment also makes "/alpha" as its owner, so two steps up the owner chain
    // reach the root. The single blank in the name doesn't call for quotes.
    TC_Key key = TC_KCreate_Segment("/alpha/beta gamma");
    tt_object_header *segment = find_object_by_key(nullptr, key);
    ASSERT_NE(segment, nullptr);
    EXPECT_EQ(formatted("%p", segment), "/alpha/beta gamma");
    EXPECT_EQ(formatted("<%p>", segment->owner), "</alpha>");
    EXPECT_EQ(formatted("%p", segment->owner->owner), "/");
    EXPECT_EQ(formatted("%p", segment, 12), "<null>");
}

} // namespace
