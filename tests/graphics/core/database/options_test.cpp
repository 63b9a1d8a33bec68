// Tests of option strings: the scanners, the parser against a keyword table
// of every value kind, the growing tables, the 16-bit parser, canonical
// names and TC_Parse_String.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "database/options.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"

namespace {

// Item codes used by the keyword tables below. Parsed items are matched by code, not by spelling,
// so "visibility" and "visible" can share C_VISIBILITY and count as one option when a later item
// replaces an earlier one. C_ALPHA and C_BETA belong to the nested table only.
enum code : int32_t {
    C_VISIBILITY = 1,
    C_COUNT,
    C_RANGE,
    C_SIZE,
    C_TITLE,
    C_LIGHTS,
    C_FONT,
    C_PATH,
    C_LIST,
    C_QUALITY,
    C_FLAG,
    C_FIXED,
    C_ALPHA,
    C_BETA,
    C_NAMES,
    C_WEIGHT,
};

// The first argument of a unit row is the number that ends up in tt_option_units::units. "pixels"
// and "px" both give 4, so they are interchangeable, and the row with the empty name catches a
// number with no unit word: "size=7" parses to 7.0 with units 9.
const tt_option_keyword unit_rows[] = {
    option_row(9, "", OPTION_NONE, 0, 0),
    option_row(1, "oru", OPTION_NONE, 0, 0),
    option_row(4, "pixels", OPTION_NONE, 0, 0),
    option_row(4, "px", OPTION_NONE, 0, 0),
    option_row(5, "points", OPTION_NONE, 0, 0),
};
// The row count is written by hand here and in the two small tables below, so it has to change
// together with the array it describes.
const tt_option_keyword_table unit_table{5, unit_rows};

/* Weights take a unit word but have no row for a bare number. */
const tt_option_keyword strict_unit_rows[] = {
    option_row(4, "pixels", OPTION_NONE, 0, 0),
};
// With no empty-named row to fall back on, "weight=3" is refused with '' named as the bad unit,
// while "weight = 2 pixels" is accepted.
const tt_option_keyword_table strict_unit_table{1, strict_unit_rows};

// Rows reached only through "lights" and "quality". The last argument decides whether "no" may
// stand before the name, so "no alpha" is valid and beta always needs its integer.
const tt_option_keyword sub_rows[] = {
    option_row(C_ALPHA, "alpha", OPTION_BOOLEAN, 1, 1),
    option_row(C_BETA, "beta", OPTION_INTEGER, 1, 0),
};
const tt_option_keyword_table sub_table{2, sub_rows};

// The fourth argument is the number of values. A positive count is exact: "range=(1)" has too few
// and "range=(1,2,3)" too many. A negative count is an upper limit: "list" takes 5 alone or up to
// four integers. Zero means no stored values, though "visibility=off" is still read as a negation.
// The fifth argument permits "no", which is why "no fixed" fails. A nested row also names the
// table its value is parsed against.
const tt_option_keyword test_rows[] = {
    option_row(C_VISIBILITY, "visibility", OPTION_NONE, 0, 1),
    option_row(C_VISIBILITY, "visible", OPTION_NONE, 0, 1),
    option_row(C_COUNT, "count", OPTION_INTEGER, 1, 0),
    option_row(C_RANGE, "range", OPTION_NUMBER, 2, 0),
    option_row(C_SIZE, "size", OPTION_UNITS, 1, 0, &unit_table),
    option_row(C_TITLE, "title", OPTION_TEXT, 1, 1),
    option_row(C_LIGHTS, "lights", OPTION_NESTED, OPTION_OPEN_LIST, 1, &sub_table),
    option_row(C_FONT, "font", OPTION_NAME, 1, 0),
    option_row(C_PATH, "path", OPTION_STRING, 1, 0),
    option_row(C_LIST, "list", OPTION_INTEGER, -4, 0),
    option_row(C_QUALITY, "quality", OPTION_INTEGER_OR_NESTED, 1, 0, &sub_table),
    option_row(C_FLAG, "flag", OPTION_BOOLEAN, 1, 1),
    option_row(C_FIXED, "fixed", OPTION_NONE, 0, 0),
    option_row(C_NAMES, "names", OPTION_NAME, -3, 0),
    option_row(C_WEIGHT, "weight", OPTION_UNITS, 1, 0, &strict_unit_table),
};
// Taken from the array, so new rows are counted without an edit here. The bucket test still spells
// out 15 rows and 8 buckets and has to be looked at again when the table grows.
constexpr int32_t TEST_ROW_COUNT = static_cast<int32_t>(sizeof test_rows / sizeof test_rows[0]);

// Gives each test a freshly reset system, one prepared keyword table and one list slot that the
// fixture frees. Tests that call option_parser directly with their own list pointer have to free
// that list themselves.
class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes first because the context and the table fetched after it belong to the
        // current system record; pointers taken before a reset must not be used after it.
        TC_Reset_System();
        context = enter_routine("Options_Test");
        table = keyword_table(test_rows, TEST_ROW_COUNT);
    }
    void TearDown() override
    {
        // The list goes before the reset, since its items were allocated under the system record
        // that the reset replaces.
        free_option_list(list);
        TC_Reset_System();
    }

    // Parses against the fixture's table and leaves the result in `list`. Whatever the previous
    // call produced is freed first, so item, row value and nested pointers taken from an earlier
    // parse are dead after the next one. option_parser reports success as -1, hence the comparison
    // with 0 rather than with 1.
    bool parse(const char *text, int32_t flags = 0)
    {
        free_option_list(list);
        // Cleared so that the freed list cannot be freed a second time, by the next parse or by
        // TearDown, whatever the parser does with its output argument.
        list = nullptr;
        return option_parser(text, table, &list, flags) != 0;
    }
    // Copies the text out of the routine context's buffer, so a comparison does not depend on what
    // a later call writes there.
    std::string message() const { return context->format_buffer; }
    // Flattens the top level into a vector so that tests can index items and check how many there
    // are. The pointers are borrowed from `list`, and nested lists are not entered: they hang from
    // an item's `values`.
    std::vector<tt_option_list *> items() const
    {
        std::vector<tt_option_list *> v;
        for (tt_option_list *i = list; i; i = i->next)
            v.push_back(i);
        return v;
    }
    // Reads value `i` of an item whose values are an array of counted texts; the caller must know
    // the kind, as nothing checks it here. The length decides where the text ends, and a null
    // text, which is how an empty value may be stored, comes back as an empty string.
    static std::string text_value(const tt_option_list *item, int i = 0)
    {
        const tt_counted_text &t = static_cast<const tt_counted_text *>(item->values)[i];
        return t.text ? std::string(t.text, static_cast<size_t>(t.length)) : std::string();
    }
    // Integers and booleans are both stored as int32_t, so one reader serves both; a true boolean
    // reads as -1.
    static int32_t int_value(const tt_option_list *item, int i = 0)
    {
        return static_cast<const int32_t *>(item->values)[i];
    }

    // Refreshed by SetUp, and again by the one test that resets the system in its middle. Only
    // `list` is released by the fixture; `table` is whatever keyword_table hands out for
    // test_rows.
    tt_thread_context *context = nullptr;
    tt_option_table *table = nullptr;
    tt_option_list *list = nullptr;
};

/* ---- scanners ---- */

TEST_F(OptionsTest, IntegerScannerReadsHexOctalAndDecimal)
{
    struct row {
        const char *text;
        const char *failure;  // null for success
        int32_t value;
        // Characters passed over on success, blanks around the number included; it is not compared
        // for the rows that fail.
        size_t consumed;
    };
    // The prefix picks the base: "0x" hex, a leading 0 octal, otherwise decimal, so "017" is 15
    // and "09" is a bad octal rather than nine. "  -42  ," moves the cursor 7 places, two blanks,
    // three characters and two blanks, and stops on the comma. 0x100000001 is 4294967297, which
    // leaves 1 in 32 bits.
    const row rows[] = {
        {"0x1F", nullptr, 31, 4},       {"0X1f ", nullptr, 31, 5},  {"017", nullptr, 15, 3},
        {"0", nullptr, 0, 1},           {"  -42  ,", nullptr, -42, 7}, {"+7", nullptr, 7, 2},
        {"09", MSG_BAD_OCTAL, 0, 0},    {"0x", MSG_BAD_HEX, 0, 0},   {"0xg", MSG_BAD_HEX, 0, 0},
        {"abc", MSG_INTEGER_MISSING, 0, 0}, {"", MSG_INTEGER_MISSING, 0, 0},
        // 32-bit accumulation without an overflow check wraps.
        {"0x100000001", nullptr, 1, 11},
    };
    for (const row &r : rows) {
        const char *cursor = r.text;
        // A value no row expects, so a scanner that reports success without storing anything is
        // caught by the comparison below.
        int32_t value = -12345;
        const char *failure = scan_integer(nullptr, &cursor, &value);
        if (r.failure) {
            EXPECT_STREQ(failure, r.failure) << r.text;
            // Compares addresses, not text: the cursor must still point at the very first
            // character, leading blanks included, so a caller can try another reading of the same
            // input.
            EXPECT_EQ(cursor, r.text) << "cursor must stay on failure: " << r.text;
        } else {
            EXPECT_EQ(failure, nullptr) << r.text;
            EXPECT_EQ(value, r.value) << r.text;
            EXPECT_EQ(static_cast<size_t>(cursor - r.text), r.consumed) << r.text;
        }
    }
    const char *text = "123456";
    const char *cursor = text;
    int32_t value = 0;
    // The first argument is the end of the readable text, or null when the terminator ends it as
    // in the loop above. With the bound after three characters, "123456" yields 123 although more
    // digits follow.
    EXPECT_EQ(scan_integer(text + 3, &cursor, &value), nullptr);
    EXPECT_EQ(value, 123) << "the end bound stops the digits";
}

TEST_F(OptionsTest, FloatScannerReadsAndRefuses)
{
    struct row {
        // A std::string because the two long fractions at the end of the table are built by
        // concatenation.
        std::string text;
        const char *failure;
        float value;
    };
    // The limits are on the resulting value, not on the digits as written: "10e29" equals 1e30 and
    // passes, while "99e29" and a plain 31-digit integer do not. On the small side 29 zeros before
    // the 1 give 1e-30, which is accepted, and 31 zeros give 1e-32, which underflows. A blank
    // between the exponent letter and its sign is allowed, as in "2.5E +2".
    const row rows[] = {
        {"1.5", nullptr, 1.5f},
        {"-2.25", nullptr, -2.25f},
        {".5", nullptr, 0.5f},
        {"5.", nullptr, 5.0f},
        {"1e3", nullptr, 1000.0f},
        {"1e-3", nullptr, 0.001f},
        {"2.5E +2", nullptr, 250.0f},
        {"0.000001", nullptr, 1e-6f},
        {".", MSG_FLOAT_MISSING, 0},
        {"x", MSG_FLOAT_MISSING, 0},
        {"1e", MSG_FLOAT_SYNTAX, 0},
        {"1234567890123456789012345678901", MSG_FLOAT_OVERFLOW, 0},
        {"1e31", MSG_FLOAT_OVERFLOW, 0},
        // The writer clamps to 1e30 and prints "1e+30": that reads back,
        // and nothing above it does.
        {"1e+30", nullptr, 1e30f},
        {"10e29", nullptr, 1e30f},
        {"1.5e30", MSG_FLOAT_OVERFLOW, 0},
        {"99e29", MSG_FLOAT_OVERFLOW, 0},
        {"1e-32", MSG_FLOAT_UNDERFLOW, 0},
        {"1e1000", MSG_FLOAT_OVERFLOW, 0},
        {"1e-1000", MSG_FLOAT_UNDERFLOW, 0},
        {"0." + std::string(31, '0') + "1", MSG_FLOAT_UNDERFLOW, 0},
        {"0." + std::string(29, '0') + "1", nullptr, 1e-30f},
    };
    // The tolerance scales with the expected value: 1000 may be off by 0.01, and 1e-30 by 1e-35. A
    // fixed tolerance would let a result of zero pass for the smallest numbers.
    for (const row &r : rows) {
        const char *cursor = r.text.c_str();
        float value = -1.0f;
        const char *failure = scan_float(&cursor, nullptr, &value);
        if (r.failure) {
            EXPECT_STREQ(failure, r.failure) << r.text;
            EXPECT_EQ(cursor, r.text.c_str()) << r.text;
        } else {
            EXPECT_EQ(failure, nullptr) << r.text;
            // Fraction digits are weighted by powers of the single-precision
            // 0.1, which drifts by a few units in the sixth digit over 30
            // places.
            EXPECT_NEAR(value, r.value, std::abs(r.value) * 1e-5f) << r.text;
            // Every accepted row must be read to its end, so an exponent or a fraction left behind
            // shows up here even when the value happens to be close.
            EXPECT_EQ(*cursor, '\0') << r.text;
        }
    }
}

TEST_F(OptionsTest, BooleanScannerWords)
{
    struct row {
        const char *text;
        bool ok;
        int32_t value;
        const char *rest;
    };
    // True is stored as -1, also for "1". A lone "t", "f", "y" or "n" style initial is enough, but
    // "o" could begin either "on" or "off" and is refused. In "fal" just the "f" is taken and "al"
    // is left at the cursor, which is why the parser later rejects "flag=fal" as trailing
    // characters rather than as a bad boolean.
    const row rows[] = {
        {"on", true, -1, ""},     {"OFF", true, 0, ""},   {"true", true, -1, ""},  {"False", true, 0, ""},
        {"yes ", true, -1, ""},   {"no", true, 0, ""},    {"1", true, -1, ""},     {"0", true, 0, ""},
        {"f", true, 0, ""},       {"fal", true, 0, "al"}, {"t", true, -1, ""},     {"n,", true, 0, ","},
        {"o", false, 0, nullptr}, {"x", false, 0, nullptr}, {"", false, 0, nullptr},
    };
    for (const row &r : rows) {
        const char *cursor = r.text;
        // Neither -1 nor 0, so a success that stores nothing is noticed.
        int32_t value = 99;
        const char *failure = scan_boolean(&value, &cursor);
        if (!r.ok) {
            EXPECT_STREQ(failure, MSG_BAD_BOOLEAN) << r.text;
            continue;
        }
        EXPECT_EQ(failure, nullptr) << r.text;
        EXPECT_EQ(value, r.value) << r.text;
        EXPECT_STREQ(cursor, r.rest) << r.text;
    }
}

TEST_F(OptionsTest, NameScannerFoldsQuotesAndStops)
{
    struct row {
        const char *text;
        const char *failure;
        const char *name;  // null: the empty name
        const char *rest;
    };
    // Letters outside quotes are folded to lower case, and quoted parts keep theirs: "'Mixed
    // Case'x" joins both into one name. A doubled quote stands for one quote character. Three dots
    // end a name unless they begin it. Folding covers Latin-1, so \xC0 becomes \xE0, but \xD7 is
    // the multiplication sign and is refused. A semicolon is illegal only outside quotes.
    const row rows[] = {
        {"  Hello World  =x", nullptr, "hello world", "=x"},
        {"a  b", nullptr, "a  b", ""},  // inner blanks are not collapsed
        {"'Mixed Case'x", nullptr, "Mixed Casex", ""},
        {"\"a,b\"", nullptr, "a,b", ""},
        {"'it''s'", nullptr, "it's", ""},
        {"name...rest", nullptr, "name", "...rest"},
        {"...x", nullptr, "...x", ""},
        {"\xC0\xC9T\xE9", nullptr, "\xE0\xE9t\xE9", ""},
        {"stop/here", nullptr, "stop", "/here"},
        {",", nullptr, nullptr, ","},
        {"''", nullptr, nullptr, ""},
        {"'open", MSG_UNBALANCED_QUOTES, nullptr, nullptr},
        {"semi;colon", MSG_ILLEGAL_CHARACTER, nullptr, nullptr},
        {"tab\there", MSG_ILLEGAL_CHARACTER, nullptr, nullptr},
        {"times\xD7", MSG_ILLEGAL_CHARACTER, nullptr, nullptr},
        {"high\x80", MSG_ILLEGAL_CHARACTER, nullptr, nullptr},
        {"'quoted;ok'", nullptr, "quoted;ok", ""},
    };
    for (const row &r : rows) {
        const char *cursor = r.text;
        // The length starts at -1 so that the empty-name rows prove the scanner stored a 0 itself.
        tt_counted_text name{nullptr, -1};
        const char *failure = scan_name(&cursor, &name);
        if (r.failure) {
            EXPECT_STREQ(failure, r.failure) << r.text;
            EXPECT_EQ(cursor, r.text) << r.text;
            continue;
        }
        ASSERT_EQ(failure, nullptr) << r.text;
        // An empty name is a success with a null text and length 0, not a pointer to an empty
        // string, so code that uses the text has to look at the length or the pointer first.
        if (!r.name) {
            EXPECT_EQ(name.length, 0) << r.text;
            EXPECT_EQ(name.text, nullptr) << r.text;
        } else {
            EXPECT_EQ(std::string(name.text, static_cast<size_t>(name.length)), r.name) << r.text;
            EXPECT_EQ(name.text[name.length], '\0');
        }
        EXPECT_STREQ(cursor, r.rest) << r.text;
        // A scanned name belongs to the caller, who releases it here after the last comparison
        // that reads it.
        free_counted_text(&name);
    }
}

/* ---- tables ---- */

TEST_F(OptionsTest, TablesArePreparedOnceWithPowerOfTwoBuckets)
{
    EXPECT_EQ(table->bucket_count, 8) << "15 rows give 8 buckets";
    EXPECT_EQ(table->row_count, TEST_ROW_COUNT);
    // Kept to show that the second keyword_table call neither builds a new table nor replaces the
    // buckets of the old one; rows already handed out depend on both staying put.
    tt_option_type **buckets = table->buckets;
    EXPECT_EQ(keyword_table(test_rows, TEST_ROW_COUNT), table);
    EXPECT_EQ(table->buckets, buckets);
    EXPECT_EQ(table->row_count, TEST_ROW_COUNT);

    struct row {
        int32_t rows;
        int32_t buckets;
    };
    // The cases fit the largest power of two not above the row count: 7 rows give 4 buckets, 8
    // give 8 and 72 give 64. Using the same name for all rows does no harm, because duplicates are
    // counted as rows of their own.
    for (row r : {row{1, 1}, row{7, 4}, row{8, 8}, row{72, 64}}) {
        std::vector<tt_option_keyword> rows(static_cast<size_t>(r.rows), option_row(1, "x", OPTION_NONE, 0, 0));
        tt_option_table t{};
        prepare_keyword_table(rows.data(), r.rows, &t);
        EXPECT_EQ(t.bucket_count, r.buckets) << r.rows;
        EXPECT_EQ(t.row_count, r.rows);
        // Preparing twice must not add the rows again, which would turn 7 into 14.
        prepare_keyword_table(rows.data(), r.rows, &t);
        EXPECT_EQ(t.row_count, r.rows) << "a prepared table is left alone";
    }
}

TEST_F(OptionsTest, EarlierRowOfOneNameIsFound)
{
    // Both rows have one name but different codes, so the code found tells which row the lookup
    // reached. Table order decides, and the first one wins.
    const tt_option_keyword rows[] = {
        option_row(1, "same", OPTION_NONE, 0, 0),
        option_row(2, "same", OPTION_NONE, 0, 0),
    };
    tt_option_table *t = keyword_table(rows, 2);
    tt_option_type *row = find_option_row(t, "same", 4);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->code, 1);
    EXPECT_EQ(row->header.type, TYPE_OPTION_TYPE);
    EXPECT_TRUE(row->header.flags & OBJECT_COMPACT) << "static rows point at the static name";
    // An address comparison: the row refers to the keyword's own string instead of a copy, so the
    // strings of a keyword array must live as long as the table made from it.
    EXPECT_EQ(row->name, rows[0].name);
}

TEST_F(OptionsTest, UnpreparedTableFails)
{
    tt_option_table empty{};
    // A recognisable non-null value that is never dereferenced. It shows that the parser clears
    // the output even when it refuses the table before reading any text.
    tt_option_list *out = reinterpret_cast<tt_option_list *>(1);
    EXPECT_EQ(option_parser("x", &empty, &out, 0), 0);
    EXPECT_EQ(out, nullptr);
}

/* ---- the parser ---- */

TEST_F(OptionsTest, MixedStringParsesIntoTheDescribedList)
{
    // One string that crosses most paths at once: negation with a capital letter, a parenthesized
    // nested list whose comma must not end the outer item, a number with a unit, a text holding
    // quotes and parentheses, and an octal integer.
    ASSERT_TRUE(parse("no Visibility, lights=(alpha=off, beta=0x10), SIZE = 2.5 px, "
                      "title = 'A, B' (x, y), count=017"))
        << message();
    std::vector<tt_option_list *> v = items();
    ASSERT_EQ(v.size(), 5u);

    EXPECT_EQ(v[0]->row->code, C_VISIBILITY);
    EXPECT_NE(v[0]->negated, 0);
    // A row that takes no values leaves the pointer null; the negation is kept in the item itself.
    EXPECT_EQ(v[0]->values, nullptr);

    EXPECT_EQ(v[1]->row->code, C_LIGHTS);
    EXPECT_EQ(v[1]->value_kind, OPTION_NESTED);
    // The whole nested list counts as one value, although it holds two items here. `values` points
    // straight at the first nested item, not at an array of lists.
    EXPECT_EQ(v[1]->value_count, 1);
    auto *nested = static_cast<tt_option_list *>(v[1]->values);
    ASSERT_NE(nested, nullptr);
    ASSERT_NE(nested->next, nullptr);
    EXPECT_EQ(nested->next->next, nullptr);
    EXPECT_EQ(nested->row->code, C_ALPHA);
    EXPECT_EQ(int_value(nested), 0);
    EXPECT_EQ(nested->next->row->code, C_BETA);
    EXPECT_EQ(int_value(nested->next), 16);

    EXPECT_EQ(v[2]->row->code, C_SIZE);
    ASSERT_EQ(v[2]->value_count, 1);
    auto *size = static_cast<tt_option_units *>(v[2]->values);
    EXPECT_FLOAT_EQ(size->value, 2.5f);
    // The unit row's code for "px", not a position in the unit table.
    EXPECT_EQ(size->units, 4);

    EXPECT_EQ(v[3]->row->code, C_TITLE);
    ASSERT_EQ(v[3]->value_count, 1);
    EXPECT_EQ(text_value(v[3]), "'A, B' (x, y)") << "text values are verbatim up to a top-level comma";

    EXPECT_EQ(v[4]->row->code, C_COUNT);
    EXPECT_EQ(int_value(v[4]), 15);
}

TEST_F(OptionsTest, MalformedStringsFailWithTheirMessageAndNoList)
{
    struct row {
        const char *text;
        // A null message marks a string that has to parse; it sits among the failures to set
        // "lights=()" against "quality=()".
        const char *message;
    };
    // Messages quote the name as the scanner left it: both blanks of "no  visibility" survive, and
    // the quoted "Visibility" keeps its capital and therefore matches no row. "no fixed" and "no
    // bogus" differ because "fixed" exists but may not be negated. A bad word after "visibility="
    // gives the bare scanner text, whereas the same word after "flag=" is wrapped with the
    // option's name.
    const row rows[] = {
        {"count=09", "Can't scan 'count' - Bad octal digit (8 or 9!)"},
        {"count=0x", "Can't scan 'count' - Bad hex constant"},
        {"range=1", "Expected parenthesized list of values for 'range'"},
        {"range=(1,2,3)", "Too many values for 'range' - only 2 are needed"},
        {"range=(1)", "Too few values for 'range' - 2 are needed"},
        {"list=(1,2,3,4,5)", "Too many values for 'list' - only 4 are needed"},
        {"bogus", "Option 'bogus' was not found in the current tables"},
        {"no bogus", "Neither 'no bogus' nor 'bogus' was found in the current tables"},
        {"no fixed", "Option 'no fixed' is not negatable and 'fixed' was not found"},
        {"no  visibility = on", "A negated option ('no  visibility') doesn't take any parameters"},
        {"size=3 furlongs", "'furlongs' is not a reasonable units specifier for 'size'"},
        {"weight=3", "'' is not a reasonable units specifier for 'weight'"},
        {"count", "Can't find parameter list for 'count'"},
        {"lights=()", nullptr},  // an empty nested list is fine for an open list
        {"quality=()", "Can't find parameter list for 'quality'"},
        {"title=(a", "Too many ('s in option 'title'"},
        {"title=a)", "Too many )'s in option 'title'"},
        {"title='abc", "Mismatched quote marks in option 'title'"},
        {"visibility=(on,off)", "Too many values for 'visibility' - only 0 are needed"},
        {"visibility=(on x", "Mismatched ()'s or illegal character after 'visibility ='"},
        {"visibility=maybe", MSG_BAD_BOOLEAN},
        {"count=(1", "Mismatched ()'s or illegal character after 'count ='"},
        {"\"Visibility\"", "Option 'Visibility' was not found in the current tables"},
        {"vis;ible", MSG_ILLEGAL_CHARACTER},
        {"'visible", MSG_UNBALANCED_QUOTES},
        {"flag=maybe", "Can't scan 'flag' - Expected TT_Boolean value (On/Off/True/False/1/0/Yes/No) not found"},
        {"lights=(alpha=on, gamma)", "Option 'gamma' was not found in the current tables"},
    };
    for (const row &r : rows) {
        bool ok = parse(r.text);
        if (!r.message) {
            EXPECT_TRUE(ok) << r.text << ": " << message();
            continue;
        }
        EXPECT_FALSE(ok) << r.text;
        // Items parsed before the bad one must not be left in the output: a failure gives no
        // partial list.
        EXPECT_EQ(list, nullptr) << r.text;
        EXPECT_EQ(message(), r.message) << r.text;
    }
}

TEST_F(OptionsTest, SilentFailures)
{
    // Each fails and leaves no list and no message.
    for (const char *text : {",", "visibility,", "visibility , ", "count=1 2", "flag=fal", ",visible",
                             "visible,,count=1"}) {
        // Stray or trailing commas and characters left over after a value end the parse with only
        // the return value to show for it, so callers cannot rely on a message being present.
        // "count=1 2" reads the 1 and then meets a character that is neither a comma nor the end.
        EXPECT_FALSE(parse(text)) << text;
        EXPECT_EQ(list, nullptr) << text;
        EXPECT_EQ(message(), "") << text;
    }
    // Two words with one blank are one name, found only when a keyword is
    // spelled that way.
    EXPECT_FALSE(parse("visibility on"));
}

TEST_F(OptionsTest, EmptyAndBlankStringsGiveEmptyLists)
{
    for (const char *text : {"", "   "}) {
        EXPECT_TRUE(parse(text)) << '"' << text << '"';
        // A null list goes with success here, so the return value, not the list pointer, tells an
        // empty string from a failed one.
        EXPECT_EQ(list, nullptr);
    }
}

TEST_F(OptionsTest, LaterItemOfOneCodeReplacesEarlierAtTheEnd)
{
    // Step by step: visible, count=1; then "no visibility" drops "visible" and goes to the end,
    // leaving count=1, no visibility; then count=2 does the same to count=1. The result is no
    // visibility, count=2, and the surviving item refers to the row of the later spelling.
    ASSERT_TRUE(parse("visible, count=1, no visibility, count=2"));
    std::vector<tt_option_list *> v = items();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0]->row->code, C_VISIBILITY);
    EXPECT_NE(v[0]->negated, 0);
    EXPECT_EQ(std::string(v[0]->row->name), "visibility");
    EXPECT_EQ(v[1]->row->code, C_COUNT);
    EXPECT_EQ(int_value(v[1]), 2);
}

TEST_F(OptionsTest, ValuesByKind)
{
    struct row {
        const char *text;
        int32_t code;
        // The kind recorded on the item, which can differ from the row's: "quality" is declared as
        // integer or nested, and "quality=3" reports OPTION_INTEGER.
        int32_t kind;
        std::vector<int32_t> ints;  // integer or boolean values
        std::vector<std::string> texts;
        bool negated;
    };
    // Leaving out a value means different things by kind: "flag" becomes -1, "font" and "path" get
    // one empty value, and "title" gets none, while "title=" has one empty text. "visibility=off"
    // stores no value but sets the negation. Names are trimmed and folded outside quotes; a string
    // such as the path is kept as written, with its case and trailing blank.
    const std::vector<row> rows = {
        {"flag", C_FLAG, OPTION_BOOLEAN, {-1}, {}, false},
        {"flag=no", C_FLAG, OPTION_BOOLEAN, {0}, {}, false},
        {"visibility=off", C_VISIBILITY, OPTION_NONE, {}, {}, true},
        {"visibility=(on)", C_VISIBILITY, OPTION_NONE, {}, {}, false},
        {"font", C_FONT, OPTION_NAME, {}, {""}, false},
        {"font = 'Times New' Roman", C_FONT, OPTION_NAME, {}, {"Times New roman"}, false},
        {"path", C_PATH, OPTION_STRING, {}, {""}, false},
        {"path = C:\\Dir\\File ", C_PATH, OPTION_STRING, {}, {"C:\\Dir\\File "}, false},
        {"list=5", C_LIST, OPTION_INTEGER, {5}, {}, false},
        {"list=(1, 2 ,3)", C_LIST, OPTION_INTEGER, {1, 2, 3}, {}, false},
        {"names=('a,b', c)", C_NAMES, OPTION_NAME, {}, {"a,b", "c"}, false},
        {"quality=3", C_QUALITY, OPTION_INTEGER, {3}, {}, false},
        {"title", C_TITLE, OPTION_TEXT, {}, {}, false},
        {"title=", C_TITLE, OPTION_TEXT, {}, {""}, false},
    };
    for (const row &r : rows) {
        ASSERT_TRUE(parse(r.text)) << r.text << ": " << message();
        ASSERT_NE(list, nullptr) << r.text;
        EXPECT_EQ(list->next, nullptr) << r.text;
        EXPECT_EQ(list->row->code, r.code) << r.text;
        EXPECT_EQ(list->value_kind, r.kind) << r.text;
        EXPECT_EQ(list->negated != 0, r.negated) << r.text;
        // A row with both vectors empty expects a value count of 0. An expected empty text is
        // written as a vector holding "", which still demands a count of 1.
        if (!r.ints.empty()) {
            ASSERT_EQ(list->value_count, static_cast<int32_t>(r.ints.size())) << r.text;
            for (size_t i = 0; i < r.ints.size(); ++i)
                EXPECT_EQ(int_value(list, static_cast<int>(i)), r.ints[i]) << r.text;
        } else if (!r.texts.empty()) {
            ASSERT_EQ(list->value_count, static_cast<int32_t>(r.texts.size())) << r.text;
            for (size_t i = 0; i < r.texts.size(); ++i)
                EXPECT_EQ(text_value(list, static_cast<int>(i)), r.texts[i]) << r.text;
        } else {
            EXPECT_EQ(list->value_count, 0) << r.text;
        }
    }
}

TEST_F(OptionsTest, UnitsTakeTheEmptyRowForABareNumber)
{
    ASSERT_TRUE(parse("size=7"));
    auto *u = static_cast<tt_option_units *>(list->values);
    EXPECT_FLOAT_EQ(u->value, 7.0f);
    EXPECT_EQ(u->units, 9);
    ASSERT_TRUE(parse("size=(1.5 Points)"));
    // Fetched again because the second parse freed the list that `u` pointed into.
    u = static_cast<tt_option_units *>(list->values);
    EXPECT_FLOAT_EQ(u->value, 1.5f);
    EXPECT_EQ(u->units, 5);
}

TEST_F(OptionsTest, NestedListsWithAndWithoutParentheses)
{
    // The comma after "alpha" ends the nested list and returns to the outer table, so "count" is
    // found there; with parentheses around both, it would be looked up in the nested table, which
    // has no such row.
    ASSERT_TRUE(parse("lights=alpha, count=3"));
    std::vector<tt_option_list *> v = items();
    ASSERT_EQ(v.size(), 2u) << "without parentheses the nested list takes one item";
    auto *nested = static_cast<tt_option_list *>(v[0]->values);
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->row->code, C_ALPHA);
    EXPECT_EQ(int_value(nested), -1);
    EXPECT_EQ(v[1]->row->code, C_COUNT);

    // The row allows one value, so each nested item displaces the one before: beta=1, then alpha,
    // then beta=2, which remains. "lights" keeps all of its items because its count is
    // OPTION_OPEN_LIST.
    ASSERT_TRUE(parse("quality=(beta=1, alpha, beta=2)"));
    EXPECT_EQ(list->value_kind, OPTION_NESTED);
    nested = static_cast<tt_option_list *>(list->values);
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->next, nullptr) << "a row of one value keeps the last nested item only";
    EXPECT_EQ(nested->row->code, C_BETA);
    EXPECT_EQ(int_value(nested), 2);

    ASSERT_TRUE(parse("lights=()"));
    EXPECT_EQ(list->value_count, 0);
    EXPECT_EQ(list->values, nullptr);
}

TEST_F(OptionsTest, FlagsNamesOnlyAndOneItem)
{
    // "count" and "range" normally fail without values; with names only they pass and carry none.
    ASSERT_TRUE(parse("count, range, lights", PARSE_NAMES_ONLY)) << message();
    for (tt_option_list *i : items())
        EXPECT_EQ(i->value_count, 0);
    EXPECT_TRUE(parse("no fixed", PARSE_NAMES_ONLY)) << "names only: any option may be negated";
    EXPECT_TRUE(parse("count=3", PARSE_ONE_ITEM));
    // The first item is good, but a comma and a second item make the whole parse fail, again
    // without a message.
    EXPECT_FALSE(parse("count=3, flag", PARSE_ONE_ITEM));
    EXPECT_EQ(message(), "");
}

/* ---- repeated texts ---- */

/* A list written out item by item: row (by address and code), the
 * negation, the kind and count, and every value by the kind the test
 * table gives it, nested lists in brackets. */
std::string describe(const tt_option_list *list)
{
    std::string out;
    for (const tt_option_list *i = list; i; i = i->next) {
        char head[96];
        // The row's address is part of the text, so equal options from two tables describe
        // differently. For the same reason descriptions can be compared only while the rows stay
        // where they are, not across a system reset. With a pointer of up to 18 characters and
        // numbers of up to 11, the head needs at most 88 characters and fits the buffer.
        std::snprintf(head, sizeof head, "{row %p code %d neg %d kind %d n %d:", static_cast<const void *>(i->row),
                      i->row ? i->row->code : -1, i->negated, i->value_kind, i->value_count);
        out += head;
        if (i->values) {
            for (int32_t k = 0; k < i->value_count; ++k) {
                switch (i->value_kind) {
                case OPTION_NESTED:
                    out += "[" + describe(static_cast<const tt_option_list *>(i->values)) + "]";
                    // The recursive call has already written the complete nested list, which is
                    // one value, so the loop over values is made to end here.
                    k = i->value_count;
                    break;
                case OPTION_NAME:
                case OPTION_STRING:
                case OPTION_TEXT: {
                    const tt_counted_text &t = static_cast<const tt_counted_text *>(i->values)[k];
                    out += " '" + (t.text ? std::string(t.text, static_cast<size_t>(t.length)) : std::string()) + "'";
                    break;
                }
                case OPTION_UNITS: {
                    const tt_option_units &u = static_cast<const tt_option_units *>(i->values)[k];
                    out += " " + std::to_string(u.value) + "/" + std::to_string(u.units);
                    break;
                }
                case OPTION_NUMBER:
                    out += " " + std::to_string(static_cast<const float *>(i->values)[k]);
                    break;
                default:
                    // Integers and booleans, both held as int32_t.
                    out += " " + std::to_string(static_cast<const int32_t *>(i->values)[k]);
                    break;
                }
            }
        }
        out += "}";
    }
    return out;
}

/* Parses `text` afresh (nothing kept) and describes the list. */
std::string fresh_parse(const char *text, tt_option_table *table, int32_t flags = 0)
{
    // Forgetting beforehand makes this a real parse instead of an answer from a kept list;
    // forgetting again afterwards means the caller's own rounds start with a text not seen before.
    // The list is described before it is freed, since the description reads its items.
    forget_parsed_texts();
    tt_option_list *list = nullptr;
    EXPECT_EQ(option_parser(text, table, &list, flags), -1) << text;
    std::string described = describe(list);
    free_option_list(list);
    forget_parsed_texts();
    return described;
}

TEST_F(OptionsTest, ARepeatedTextGivesTheListItsParseGives)
{
    // The texts go through every value kind of the test table, nested lists inside it and the
    // empty string, because handing out a kept list has to reproduce each kind of value, not just
    // the item's head.
    const char *texts[] = {
        "visibility",
        "no visibility",
        "count = 7, range = (1.5, -2)",
        "size = 3 px",
        "size = 4",
        "title = a b",
        "lights = (alpha, beta = 3), fixed",
        "lights = (no alpha)",
        "font = 'Mixed Case'",
        "path = some/where",
        "list = (1, 2, 3)",
        "quality = 5",
        "quality = (beta = 9, alpha = off)",
        "flag = off",
        "flag",
        "names = (one, two, three)",
        "weight = 2 pixels",
        "",
    };
    for (const char *text : texts) {
        // The reference is made first and in the same system record, so the row addresses written
        // into both descriptions agree.
        const std::string expected = fresh_parse(text, table);
        // The first sight notes the text, the second keeps its list, the
        // third and later answer from it.
        for (int round = 0; round < 4; ++round) {
            ASSERT_TRUE(parse(text)) << text << " round " << round << ": " << message();
            EXPECT_EQ(describe(list), expected) << text << " round " << round;
            EXPECT_EQ(message(), "") << text;
        }
        // The caller's list is released on its own; the kept one is separate, and
        // forget_parsed_texts then reports how many were kept. The empty text is left out of that
        // check.
        free_option_list(list);
        list = nullptr;
        if (*text)
            EXPECT_EQ(forget_parsed_texts(), 1) << text << ": a repeated text is kept";
    }
}

TEST_F(OptionsTest, KeptListsAnswerOnlyTheirOwnTextTableAndFlags)
{
    // Same option name and code as in the main table but a row of its own, so only the row address
    // in the description can tell the two answers apart.
    const tt_option_keyword other_rows[] = {option_row(C_COUNT, "count", OPTION_INTEGER, 1, 0)};
    tt_option_table *other = keyword_table(other_rows, 1);
    const std::string count3 = fresh_parse("count=3", table);
    const std::string count4 = fresh_parse("count=4", table);
    const std::string other3 = fresh_parse("count=3", other);
    const std::string names = fresh_parse("count, flag", table, PARSE_NAMES_ONLY);
    const std::string plain = fresh_parse("count=2, flag", table);
    ASSERT_NE(count3, count4);
    ASSERT_NE(count3, other3) << "another table's row";
    // Each pair interleaved, many times over: every answer is its own
    // text's, though the other of its pair is kept.
    struct probe {
        const char *text;
        tt_option_table *table;
        int32_t flags;
        const std::string *expected;  // null: the parse fails
    };
    // The pairs vary one part of the key at a time: the text, then the table, then the flags. In
    // the last two pairs one member must fail, which shows that a list kept for the same text
    // under other flags does not turn a refusal into a success.
    const probe pairs[][2] = {
        {{"count=3", table, 0, &count3}, {"count=4", table, 0, &count4}},
        {{"count=3", table, 0, &count3}, {"count=3", other, 0, &other3}},
        {{"count, flag", table, PARSE_NAMES_ONLY, &names}, {"count, flag", table, 0, nullptr}},  // a count needs its value
        {{"count=2, flag", table, 0, &plain}, {"count=2, flag", table, PARSE_ONE_ITEM, nullptr}},  // one item only
    };
    for (const auto &pair : pairs) {
        forget_parsed_texts();
        for (int round = 0; round < 4; ++round) {
            for (const probe &p : pair) {
                // A new pointer for each probe, so nothing left by the other member of the pair
                // can be mistaken for this answer.
                tt_option_list *got = nullptr;
                const int32_t parsed = option_parser(p.text, p.table, &got, p.flags);
                if (!p.expected) {
                    EXPECT_EQ(parsed, 0) << p.text << " flags " << p.flags << " round " << round;
                    EXPECT_EQ(describe(got), "");
                    free_option_list(got);
                    continue;
                }
                ASSERT_EQ(parsed, -1) << p.text << " flags " << p.flags << ": " << message();
                EXPECT_EQ(describe(got), *p.expected) << p.text << " flags " << p.flags << " round " << round;
                free_option_list(got);
            }
        }
        // A lower bound, because pairs with a failing member have just one text that can be kept.
        EXPECT_GE(forget_parsed_texts(), 1) << pair[0].text << ": the pair's texts were kept";
    }
    // A bad text is refused every time, with its message.
    for (int round = 0; round < 3; ++round) {
        EXPECT_FALSE(parse("count=3, bogus"));
        EXPECT_NE(message(), "") << "round " << round;
    }
}

TEST_F(OptionsTest, GrowingTablesKeepNoListOfARepeatedText)
{
    tt_option_table *user = user_option_table();
    forget_parsed_texts();
    for (int round = 0; round < 3; ++round) {
        tt_option_list *got = nullptr;
        ASSERT_EQ(option_parser("epsilon=1", user, &got, 0), -1) << message();
        // Freed in each round, so that after the loop only a kept list could still hold the
        // "epsilon" row. The two checks that follow show that there is none.
        free_option_list(got);
    }
    EXPECT_EQ(find_option_row(user, "epsilon", 7), nullptr) << "the row goes with its last item";
    EXPECT_EQ(forget_parsed_texts(), 0);

    // A fixed table whose nested value reaches a growing one.
    const tt_option_keyword reach_rows[] = {option_row(1, "user", OPTION_NESTED, OPTION_OPEN_LIST, 0)};
    tt_option_table *reach = keyword_table(reach_rows, 1);
    tt_option_type *row = find_option_row(reach, "user", 4);
    ASSERT_NE(row, nullptr);
    // The row was declared without a nested table; the user table is lent to it by hand and
    // flagged as borrowed. The outer table is fixed, so this checks that the rule against keeping
    // lists looks at the tables reached through nested values as well.
    row->nested = user;
    row->header.flags |= OPTION_NESTED_BORROWED;
    for (int round = 0; round < 3; ++round) {
        tt_option_list *got = nullptr;
        ASSERT_EQ(option_parser("user=(zeta)", reach, &got, 0), -1) << message();
        free_option_list(got);
    }
    EXPECT_EQ(find_option_row(user, "zeta", 4), nullptr) << "no kept list holds the added row";
    EXPECT_EQ(forget_parsed_texts(), 0);
    // The loan is taken back before TearDown resets the system, so the row no longer refers to the
    // user table by then.
    row->nested = nullptr;
}

TEST_F(OptionsTest, KeptRowsAreHeldAndLetGo)
{
    tt_option_type *row = find_option_row(table, "count", 5);
    ASSERT_NE(row, nullptr);
    forget_parsed_texts();
    for (int round = 0; round < 3; ++round)
        ASSERT_TRUE(parse("count=1"));
    free_option_list(list);
    list = nullptr;
    // The fixture's own list has been freed, so of the two counts one is the table's and the other
    // can only be the kept list's. Forgetting it brings the count back to 1.
    EXPECT_EQ(row->header.reference_count, 2) << "the kept list holds the row";
    EXPECT_EQ(forget_parsed_texts(), 1);
    EXPECT_EQ(row->header.reference_count, 1);
}

TEST_F(OptionsTest, AKeptListIsNotAnsweredInANewSystemRecord)
{
    // A table at one address in both system records, as a table the pool
    // gives again at the same place would be.
    static tt_option_table same_place;
    // Blanked before use because a static object keeps its contents if the test is run more than
    // once in a process, and a prepared table would be left alone.
    same_place = tt_option_table{};
    prepare_keyword_table(test_rows, TEST_ROW_COUNT, &same_place);
    forget_parsed_texts();
    tt_option_list *got = nullptr;
    for (int round = 0; round < 3; ++round) {
        // Frees the previous round's list, leaving one live list after the loop to be freed before
        // the reset.
        free_option_list(got);
        got = nullptr;
        ASSERT_EQ(option_parser("lights = (alpha, beta = 3)", &same_place, &got, 0), -1) << message();
    }
    free_option_list(got);
    got = nullptr;
    // The pool the kept list lives in goes with the system record.
    TC_Reset_System();
    // The context and the table from SetUp belong to the replaced system record, so both are
    // fetched again; message() and the fixture would otherwise go on using the old ones.
    context = enter_routine("Options_Test");
    table = keyword_table(test_rows, TEST_ROW_COUNT);
    // Other records first, so that the new rows lie elsewhere than the
    // old ones did.
    const tt_option_keyword shift_rows[] = {option_row(1, "shift", OPTION_NONE, 0, 0)};
    ASSERT_NE(keyword_table(shift_rows, 1), nullptr);
    // Clearing the table lets it be prepared anew at the same address, with the same text and
    // flags to follow. Everything that could identify the old kept list is now equal except the
    // system record.
    same_place = tt_option_table{};
    prepare_keyword_table(test_rows, TEST_ROW_COUNT, &same_place);
    tt_option_type *lights = find_option_row(&same_place, "lights", 6);
    ASSERT_NE(lights, nullptr);
    ASSERT_EQ(option_parser("lights = (alpha, beta = 3)", &same_place, &got, 0), -1) << message();
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->row, lights) << "the new record's row";
    ASSERT_NE(got->values, nullptr);
    // The nested item is checked too: it must come from the new record's nested table, not only
    // the outer item.
    EXPECT_EQ(static_cast<tt_option_list *>(got->values)->row->table, lights->nested);
    free_option_list(got);
    // One parse in the new record is only a first sight of the text, so nothing is kept yet, and
    // the old entry is not counted either.
    EXPECT_EQ(forget_parsed_texts(), 0) << "nothing kept of the old record is freed into the new";
}

TEST_F(OptionsTest, ItemReferencesHoldRows)
{
    tt_option_type *row = find_option_row(table, "count", 5);
    ASSERT_NE(row, nullptr);
    // The single count is held by the static table itself; each item naming the row adds one and
    // gives it back when freed.
    EXPECT_EQ(row->header.reference_count, 1);
    ASSERT_TRUE(parse("count=1"));
    EXPECT_EQ(row->header.reference_count, 2);
    free_option_list(list);
    list = nullptr;
    EXPECT_EQ(row->header.reference_count, 1);
    // "count=1" is complete by the time "bogus" is refused, so its reference has to be given back
    // on the failure path.
    EXPECT_FALSE(parse("count=1, bogus"));
    EXPECT_EQ(row->header.reference_count, 1) << "a failed parse releases its items";
}

/* ---- growing tables ---- */

TEST_F(OptionsTest, UserOptionsGrowAndKeepTheirCodes)
{
    tt_option_table *user = user_option_table();
    EXPECT_EQ(user->bucket_count, 64);
    tt_option_list *first = nullptr;
    // None of these names exists beforehand: an unknown name in a growing table adds a row instead
    // of failing. The quoted comma stays inside the first value, and the other two names take rows
    // with rising codes.
    ASSERT_EQ(option_parser("Color = 'red, dark', no shadow, weight", user, &first, 0), -1) << message();
    ASSERT_NE(first, nullptr);
    std::vector<tt_option_list *> v;
    for (tt_option_list *i = first; i; i = i->next)
        v.push_back(i);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(std::string(v[0]->row->name), "color");
    EXPECT_EQ(v[0]->value_kind, OPTION_TEXT);
    ASSERT_EQ(v[0]->value_count, 1);
    EXPECT_EQ(text_value(v[0]), "'red, dark'") << "quotes stay in user-option values";
    EXPECT_EQ(std::string(v[1]->row->name), "shadow");
    EXPECT_NE(v[1]->negated, 0);
    EXPECT_EQ(v[1]->value_count, 0) << "a negated item has no values";
    EXPECT_EQ(v[1]->values, nullptr);
    EXPECT_EQ(v[2]->value_count, 0);
    EXPECT_EQ(user->row_count, 3);
    // Both are saved while `first` is alive, because `v` points into that list and is useless once
    // it is freed. The row pointer stays valid after that only because `again` also names "color".
    tt_option_type *color = v[0]->row;
    int32_t code = color->code;
    EXPECT_LT(v[0]->row->code, v[1]->row->code);
    EXPECT_LT(v[1]->row->code, v[2]->row->code);

    // A second list naming a row holds it as well: the row and its code
    // stay while any item names it.
    tt_option_list *again = nullptr;
    ASSERT_EQ(option_parser("color=blue", user, &again, 0), -1);
    EXPECT_EQ(again->row, color);
    EXPECT_EQ(again->row->code, code);
    EXPECT_EQ(user->row_count, 3);
    free_option_list(first);
    // Of color, shadow and weight only color is still named, by the second list.
    EXPECT_EQ(user->row_count, 1) << "rows no item names any more left with the first list";
    EXPECT_EQ(find_option_row(user, "color", 5), color);
    free_option_list(again);
    EXPECT_EQ(user->row_count, 0);

    // Codes are never given twice: a name added again takes a new one.
    tt_option_list *third = nullptr;
    ASSERT_EQ(option_parser("color=green", user, &third, 0), -1);
    EXPECT_GT(third->row->code, code);
    free_option_list(third);
}

TEST_F(OptionsTest, RowsAddedAtRunTimeGoWithTheLastItemThatNamesThem)
{
    tt_option_table *user = user_option_table();
    tt_option_list *a = nullptr;
    tt_option_list *b = nullptr;
    ASSERT_EQ(option_parser("gamma=1, delta", user, &a, 0), -1) << message();
    ASSERT_EQ(option_parser("gamma=2", user, &b, 0), -1) << message();
    tt_option_type *gamma = find_option_row(user, "gamma", 5);
    ASSERT_NE(gamma, nullptr);
    // Unlike a static row, which starts at 1 for its table, a row added at run time lives on its
    // items alone, and freeing the last one removes it.
    EXPECT_EQ(gamma->header.reference_count, 2) << "one count per item, none for the table";

    // The pool keeps free slots by size class, so the class of a row is needed to see whether its
    // memory really came back.
    const int32_t row_class = pool_size_class(sizeof(tt_option_type));
    const int32_t free_rows = pool_free_slot_count(&_TOLVAR->memory_pool, row_class);
    free_option_list(a);
    EXPECT_EQ(find_option_row(user, "delta", 5), nullptr) << "delta had no other item";
    EXPECT_EQ(find_option_row(user, "gamma", 5), gamma);
    EXPECT_EQ(gamma->header.reference_count, 1);
    free_option_list(b);
    EXPECT_EQ(find_option_row(user, "gamma", 5), nullptr);
    EXPECT_EQ(user->row_count, 0);
    // Measured from before the first free: delta's row goes with `a` and gamma's with `b`, which
    // makes two. More may appear, since other records freed with the lists can fall in the same
    // size class.
    EXPECT_GE(pool_free_slot_count(&_TOLVAR->memory_pool, row_class), free_rows + 2) << "both rows were freed";

    // A row of a static table stays with its table.
    tt_option_type *count = find_option_row(table, "count", 5);
    ASSERT_TRUE(parse("count=4"));
    free_option_list(list);
    list = nullptr;
    EXPECT_EQ(find_option_row(table, "count", 5), count);
    EXPECT_EQ(count->header.reference_count, 1);
}

TEST_F(OptionsTest, ConditionCodesStartAtOne)
{
    tt_option_table *conditions = condition_table();
    tt_option_list *out = nullptr;
    ASSERT_EQ(option_parser("day, no night", conditions, &out, 0), -1) << message();
    ASSERT_NE(out, nullptr);
    ASSERT_NE(out->next, nullptr);
    // Code 1 is the first given out because slot 0 is taken by the nameless row; condition_row
    // uses the code as its index, so 0 never names a real condition.
    EXPECT_EQ(out->row->code, 1);
    EXPECT_EQ(out->next->row->code, 2);
    EXPECT_EQ(out->row->value_kind, OPTION_CONDITION);
    EXPECT_EQ(condition_row(1), out->row);
    EXPECT_EQ(condition_row(2), out->next->row);
    ASSERT_NE(condition_row(0), nullptr);
    EXPECT_EQ(condition_row(0)->code, 0);
    EXPECT_EQ(condition_row(0)->name_length, 0) << "slot 0 holds a nameless row";
    free_option_list(out);
    // 40 more names grow the array past its first 32 slots.
    for (int i = 0; i < 40; ++i) {
        std::string name = "c" + std::to_string(i);
        out = nullptr;
        ASSERT_EQ(option_parser(name.c_str(), conditions, &out, 0), -1);
        // Codes go on from 3 to 42 although day, night and each earlier name have already been
        // freed: a released code is not given out again, so the slot array grows with the names
        // ever added, not with those alive.
        EXPECT_EQ(out->row->code, 3 + i);
        EXPECT_EQ(condition_row(3 + i), out->row);
        free_option_list(out);
    }
}

/* ---- the 16-bit parser ---- */

TEST_F(OptionsTest, WideParserFoldsOnlyLatinOneAndAddsNames)
{
    tt_option_table *unicode = unicode_option_table();
    tt_option_list *out = nullptr;
    // Pi is U+03C0, whose low byte is that of a Latin-1 capital, so a fold that looked at one byte
    // would change it. "NO" is recognised as the negation and capital E acute is folded, while
    // omega, outside Latin-1, is left alone.
    const char16_t text[] = u"\u03C0Name = one, two, NO \u00C9t\u00E9, \u03A9";
    ASSERT_EQ(option_parser_wide(text, unicode, &out, 0), -1) << message();
    std::vector<tt_option_list *> v;
    for (tt_option_list *i = out; i; i = i->next)
        v.push_back(i);
    ASSERT_EQ(v.size(), 4u);
    // Wide names are read through wide_name with name_length counted in 16-bit units, not through
    // the narrow name field.
    auto name_of = [](const tt_option_list *i) {
        return std::u16string(i->row->wide_name, static_cast<size_t>(i->row->name_length));
    };
    EXPECT_EQ(name_of(v[0]), u"\u03C0name") << "pi must not be folded by its low byte";
    ASSERT_EQ(v[0]->value_count, 1);
    const tt_counted_wide_text &value = static_cast<const tt_counted_wide_text *>(v[0]->values)[0];
    EXPECT_EQ(std::u16string(value.text, static_cast<size_t>(value.length)), u"one");
    EXPECT_EQ(name_of(v[1]), u"two");
    EXPECT_EQ(name_of(v[2]), u"\u00E9t\u00E9");
    EXPECT_NE(v[2]->negated, 0);
    EXPECT_EQ(name_of(v[3]), u"\u03A9") << "capital omega is not a Latin-1 letter: kept as it is";
    free_option_list(out);

    out = nullptr;
    // The rules of the narrow parser hold here as well: a negated option takes no value, an empty
    // string succeeds with -1, and a trailing comma fails.
    EXPECT_EQ(option_parser_wide(u"no x = 1", unicode, &out, 0), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(option_parser_wide(u"", unicode, &out, 0), -1);
    EXPECT_EQ(option_parser_wide(u"a,", unicode, &out, 0), 0);
}

TEST_F(OptionsTest, VeryLongNamesAreHashedAndFound)
{
    // 80,000 units of the largest value sum past the largest 32-bit signed
    // integer (the sanitizer build halts on a signed overflow).
    const std::u16string wide(80000, u'\uFFFF');
    tt_option_table *unicode = unicode_option_table();
    tt_option_type *row = add_unicode_option_row(unicode, wide.data(), static_cast<int32_t>(wide.size()));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(find_option_row_wide(unicode, wide.data(), static_cast<int32_t>(wide.size())), row);
    // The same units but one fewer must not match, so the length takes part in the comparison.
    EXPECT_EQ(find_option_row_wide(unicode, wide.data(), static_cast<int32_t>(wide.size()) - 1), nullptr);

    // Narrow characters add less each, so more are needed: 20,000,000 times 127 is 2,540,000,000,
    // again past the signed limit.
    const std::string narrow(20000000, '\x7F');
    tt_option_table *user = user_option_table();
    tt_option_type *user_row = add_user_option_row(user, narrow.data(), static_cast<int32_t>(narrow.size()));
    ASSERT_NE(user_row, nullptr);
    EXPECT_EQ(find_option_row(user, narrow.data(), static_cast<int32_t>(narrow.size())), user_row);
}

TEST_F(OptionsTest, WideNameScannerKeepsLowByteAliasesApart)
{
    // Characters whose low byte is a Latin-1 capital are not letters of
    // that script; folding them would change the name.
    struct row {
        char16_t in;
        char16_t out;
    };
    // A and U+00C0 are true capitals and move up by 0x20. U+03C0, U+0141 and U+01C5 have the low
    // bytes C0, 41 and C5, which would look like capitals if the high byte were ignored. U+00D7
    // lies among the Latin-1 capitals but is the multiplication sign, so it stays.
    for (row r : {row{u'A', u'a'}, row{u'\u00C0', u'\u00E0'}, row{u'\u03C0', u'\u03C0'}, row{u'\u0141', u'\u0141'},
                  row{u'\u01C5', u'\u01C5'}, row{u'\u00D7', u'\u00D7'}}) {
        char16_t text[2] = {r.in, 0};
        const char16_t *cursor = text;
        tt_counted_wide_text name{};
        ASSERT_EQ(scan_name_wide(&cursor, &name), nullptr);
        ASSERT_EQ(name.length, 1);
        EXPECT_EQ(name.text[0], r.out) << static_cast<int>(r.in);
        free_counted_wide_text(&name);
    }
}

/* ---- canonical names ---- */

TEST_F(OptionsTest, CanonicalNames)
{
    struct row {
        const char *text;
        int keep;  // -1: trim_blanks, else scan_name_token's keep flag
        const char *out;  // null: empty
    };
    // trim_blanks treats quotes as ordinary characters: it folds everything and shrinks each inner
    // run of blanks to one, so "'A  B'" becomes "'a b'". scan_name_token leaves quoted parts
    // untouched and treats only the rest that way; keep 0 drops the quote marks and keep 1 retains
    // them. A backquote counts as a quote too, and a text of blanks alone comes out null with
    // length 0.
    const row rows[] = {
        {"  Hello \t  World  ", -1, "hello world"},
        {"\t\t", -1, nullptr},
        {"", -1, nullptr},
        {"'A  B'", -1, "'a b'"},
        {"  'A  B'  C ", 0, "A  B c"},
        {"  'A  B'  C ", 1, "'A  B' c"},
        {"'it''s' OK", 0, "it's ok"},
        {"`X`\"Y\"", 0, "XY"},
        // Nothing dropped: the copy is the whole text, folded.
        {"Plain Name", -1, "plain name"},
        {"'A B'", 1, "'A B'"},
        {"x", -1, "x"},
    };
    const std::string long_name(700, 'N');
    const std::string long_folded(700, 'n');
    // The same long name with and without blanks around it, so both the copy of a whole text and
    // the copy that drops characters are tried at a length of 700.
    for (const std::string &text : {long_name, "  " + long_name + " "}) {
        tt_counted_text out{};
        trim_blanks(text.c_str(), &out);
        ASSERT_NE(out.text, nullptr);
        EXPECT_EQ(std::string(out.text, static_cast<size_t>(out.length)), long_folded);
        EXPECT_EQ(out.text[out.length], '\0');
        free_counted_text(&out);
    }
    for (const row &r : rows) {
        tt_counted_text out{};
        if (r.keep < 0)
            trim_blanks(r.text, &out);
        else
            scan_name_token(r.text, &out, r.keep);
        if (!r.out) {
            EXPECT_EQ(out.text, nullptr) << r.text;
            EXPECT_EQ(out.length, 0) << r.text;
        } else {
            EXPECT_EQ(std::string(out.text, static_cast<size_t>(out.length)), r.out) << r.text;
            EXPECT_EQ(out.text[out.length], '\0') << r.text;
        }
        free_counted_text(&out);
    }
    tt_counted_wide_text wide{};
    trim_blanks_wide(u"  \u03A0I  \tX ", &wide);
    EXPECT_EQ(std::u16string(wide.text, static_cast<size_t>(wide.length)), u"\u03A0i x");
    free_counted_wide_text(&wide);
}

/* ---- TC_Parse_String ---- */

TEST_F(OptionsTest, ParseStringFields)
{
    struct row {
        const char *text;
        const char *delimiters;
        int32_t index;
        const char *field;  // null: no such field
    };
    // Fields count from 0, or from the end with -1 as the last, and blanks around them are
    // dropped. Delimiters inside quotes or nested parentheses do not split. In "'(',b" the quoted
    // parenthesis opens nothing, and in "(a'),b" the quote inside the parentheses does not hide
    // the closing one. A stray ")" leaves later commas working. The delimiter string is a set of
    // characters, and an empty text still has one empty field.
    const row rows[] = {
        {"a, (b, c), d", ",", 0, "a"},
        {"a, (b, c), d", ",", 1, "(b, c)"},
        {"a, (b, c), d", ",", 2, "d"},
        {"a, (b, c), d", ",", 3, nullptr},
        {"a, (b, c), d", ",", -1, "d"},
        {"a, (b, c), d", ",", -2, "(b, c)"},
        {"a, (b, c), d", ",", -3, "a"},
        {"a, (b, c), d", ",", -4, nullptr},
        {"'x,y' ,z", ",;", 0, "'x,y'"},
        {"(a(b,c),d),e", ",", 1, "e"},
        {"(a'),b", ",", 0, "(a')"},
        {"'(',b", ",", 1, "b"},
        {"a) , b", ",", 1, "b"},
        {"one", ",", 0, "one"},
        {"", ",", 0, ""},
    };
    for (const row &r : rows) {
        char result[64];
        // Filling the buffer with a non-zero character means a terminator found by the comparison
        // was written by the call, not left over from zeroed memory. The buffer is larger than any
        // field in the table.
        std::memset(result, '#', sizeof result);
        int ok = TC_Parse_String(r.text, r.delimiters, r.index, result);
        if (!r.field) {
            EXPECT_EQ(ok, 0) << r.text << " [" << r.index << "]";
            // When there is no such field only the return value is checked; nothing is assumed
            // about what the buffer holds.
            continue;
        }
        EXPECT_NE(ok, 0) << r.text << " [" << r.index << "]";
        EXPECT_STREQ(result, r.field) << r.text << " [" << r.index << "]";
    }
}

} // namespace
