/*
 * value_records_test.cpp - sizes, enumerations, named patterns and
 * symbols, conditions, user options, unicode options, user indices and
 * the user value between stream records and the scene, and the scene
 * toolkit's table of these handlers. Older graphics systems are reached
 * through the toolkit's version member.
 */
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "graphics/stream/binding_messages.h"
#include "graphics/stream/binding/binding_support.h"
#include "graphics/stream/binding/rendering_options_handler.h"
#include "graphics/stream/binding/value_handlers.h"
#include "graphics/stream/binding/view_handlers.h"
#include "tests/graphics/stream/binding/binding_test_support.h"

namespace {

/* A toolkit that reports an older graphics-system version. */
class Versioned_Toolkit : public Capturing_Toolkit {
public:
    // The version is written straight into the inherited member, so a handler run against this
    // toolkit sees the chosen number from its first call.
    explicit Versioned_Toolkit(int version) { m_tolvar_version = version; }
};

// Each test works inside the open segment /values: Execute sets attributes on it, and Interpret
// with key -1 reads them back from it.
class ValueRecords : public Scene_Test {
protected:
    // The base set-up runs before the segment is opened, and TearDown undoes the two in reverse. A
    // test that opens a segment of its own has to close it again, or TearDown closes the wrong
    // one.
    void SetUp() override
    {
        Scene_Test::SetUp();
        TC_Open_Segment("/values");
    }
    void TearDown() override
    {
        TC_Close_Segment();
        Scene_Test::TearDown();
    }

    // Takes a callable that writes its answer into a character buffer and returns that answer as a
    // string. The buffer comes from show_text, so callers need not choose a size for it.
    template <class F>
    static std::string shown(F const &show)
    {
        return binding::show_text(show);
    }

    Capturing_Toolkit tk;
};

TEST_F(ValueRecords, SizesWithUnitsGoThroughTheVariableSetter)
{
    // A row fills either variable or plain, and the null in variable decides which check runs. A
    // variable text needs a space before its unit, because the check below cuts it there.
    struct Case {
        unsigned char opcode;
        float value;
        int units;
        char const *variable; // the core's variable answer, or null for a plain size
        float plain;          // the core's plain answer for a plain size
    };
    Case const cases[] = {
        {'=', 2.0f, TKO_Generic_Size_Pixels, "2 pixels", 0},
        {'=', 1.5f, TKO_Generic_Size_Unspecified, nullptr, 1.5f},
        {0x0E, 0.25f, TKO_Generic_Size_World, "0.25 wsu", 0},
        {'+', 12.0f, TKO_Generic_Size_Points, "12 points", 0},
        {'+', 3.0f, TKO_Generic_Size_Unspecified, nullptr, 3.0f},
    };
    for (Case const &c : cases) {
        // The opcode given to the constructor selects the attribute, so one class serves line
        // weight, edge weight, marker size and character spacing.
        HTK_Size size(c.opcode);
        size.SetSize(c.value, c.units);
        ASSERT_EQ(size.Execute(tk), TK_Normal) << c.opcode;
        float plain = 0;
        std::string variable;
        // The queries have to match the opcode of the row. The last branch takes whatever is left
        // as a marker size, so a row with a further opcode needs a branch of its own.
        if (c.opcode == '=') {
            TC_Show_Line_Weight(&plain);
            variable = shown([](char *out) { TC_Show_Variable_Line_Weight(out); });
        } else if (c.opcode == 0x0E) {
            TC_Show_Edge_Weight(&plain);
            variable = shown([](char *out) { TC_Show_Variable_Edge_Weight(out); });
        } else {
            TC_Show_Marker_Size(&plain);
            variable = shown([](char *out) { TC_Show_Variable_Marker_Size(out); });
        }
        if (c.variable != nullptr) {
            EXPECT_LT(plain, 0.0f) << "a size with units answers the plain query negative";
            // Number and unit are compared apart, so the core may spell the digits in its own way.
            // For "0.25 wsu" the leading number must equal 0.25 and the answer must contain "
            // wsu".
            float number = BBaseOpcodeHandler::read_float(variable.c_str());
            EXPECT_FLOAT_EQ(number, c.value) << variable;
            EXPECT_NE(variable.find(std::strchr(c.variable, ' ')), std::string::npos) << variable;
        } else {
            EXPECT_FLOAT_EQ(plain, c.plain);
        }
        // And back into a record.
        HTK_Size back(c.opcode);
        // A fresh record reads the segment, so value and units must come from the core. A size set
        // without units has to come back as Unspecified, not as pixels.
        ASSERT_EQ(back.Interpret(tk, -1, 0), TK_Normal) << variable;
        EXPECT_FLOAT_EQ(back.GetSize(), c.value);
        EXPECT_EQ(back.GetUnits(), c.units);
    }

    // Character spacing keeps its number but not its units: 1.25 goes in as pixels and comes back
    // as 1.25 with unspecified units.
    HTK_Size spacing(' ');
    spacing.SetSize(1.25f, TKO_Generic_Size_Pixels);
    ASSERT_EQ(spacing.Execute(tk), TK_Normal);
    HTK_Size spacing_back(' ');
    ASSERT_EQ(spacing_back.Interpret(tk, -1, 0), TK_Normal);
    EXPECT_FLOAT_EQ(spacing_back.GetSize(), 1.25f);
    EXPECT_EQ(spacing_back.GetUnits(), TKO_Generic_Size_Unspecified);

    // Two separate refusals follow: an opcode that stands for no size attribute, and a known
    // opcode whose units code, 9, is not accepted although the value 1 would be.
    HTK_Size wrong('Q');
    EXPECT_EQ(wrong.Execute(tk), TK_Error);
    HTK_Size bad_units('=');
    bad_units.SetSize(1, 9);
    EXPECT_EQ(bad_units.Execute(tk), TK_Error);
}

TEST_F(ValueRecords, TextAlignmentSetsAlignmentThenJustification)
{
    // The low four bits hold the alignment and the bits above them the justification. 0x23 is
    // therefore alignment 3 with justification 2, and the core answers both in one text.
    HTK_Enumerated alignment('*');
    alignment.SetIndex(0x23);
    ASSERT_EQ(alignment.Execute(tk), TK_Normal);
    std::string text = shown([](char *out) { TC_Show_Text_Alignment(out); });
    EXPECT_EQ(text, "v>|");
    HTK_Enumerated back('*');
    ASSERT_EQ(back.Interpret(tk, -1, 0), TK_Normal);
    EXPECT_EQ(back.GetIndex(), 0x23);

    // An alignment only, and the alignments not in the list.
    alignment.SetIndex(0x07);
    ASSERT_EQ(alignment.Execute(tk), TK_Normal);
    ASSERT_EQ(back.Interpret(tk, -1, 0), TK_Normal);
    // Only the low four bits are compared. 0x07 carries no justification, and the test leaves open
    // what the upper bits read back as.
    EXPECT_EQ(back.GetIndex() & 0x0F, 7);
}

TEST_F(ValueRecords, WindowPatternOfTheNewerListOnAnOlderSystemIsSolid)
{
    // The version is part of the case because the same index can give different patterns: 12 is
    // "solid" for version 849 and "e" for 850. Index 9 keeps its own pattern at 849, so an older
    // version does not turn every index into "solid".
    struct Case {
        int version;
        int index;
        char const *pattern;
    };
    Case const cases[] = {{849, 12, "solid"}, {850, 12, "e"}, {849, 9, "clear"}, {1502, 18, "blend"}};
    for (Case const &c : cases) {
        Versioned_Toolkit old(c.version);
        HTK_Enumerated pattern('p');
        pattern.SetIndex(c.index);
        ASSERT_EQ(pattern.Execute(old), TK_Normal);
        EXPECT_EQ(shown([](char *out) { TC_Show_Window_Pattern(out); }), c.pattern) << c.version;
        HTK_Enumerated back('p');
        // The index read back may differ from the one written, since 12 at version 849 left
        // "solid" in the scene. The check therefore looks up the pattern's name by the returned
        // index and compares that.
        ASSERT_EQ(back.Interpret(old, -1, 0), TK_Normal);
        EXPECT_STREQ(tk_lists::kFillPatterns[back.GetIndex()], c.pattern);
    }
}

TEST_F(ValueRecords, EnumerationsBothWays)
{
    struct Case {
        unsigned char opcode;
        int index;
    };
    // For these rows the index must survive the round trip unchanged. Zero is included for '#' and
    // 'h' so that both states of each are set explicitly.
    Case const cases[] = {{'#', 1}, {'#', 0}, {'h', 1}, {'h', 0}, {'P', 5}, {'P', 6}, {'P', 7}, {'p', 3}, {'p', 17}};
    for (Case const &c : cases) {
        HTK_Enumerated record(c.opcode);
        record.SetIndex(c.index);
        ASSERT_EQ(record.Execute(tk), TK_Normal) << c.opcode << c.index;
        HTK_Enumerated back(c.opcode);
        // 99 is none of the expected results, so an Interpret that returned normally without
        // storing an index would be noticed, also in the rows that expect 0.
        back.SetIndex(99);
        ASSERT_EQ(back.Interpret(tk, -1, 0), TK_Normal);
        EXPECT_EQ(back.GetIndex(), c.index) << c.opcode;
    }
    // Indices outside their lists set nothing and fail.
    for (Case const &c : {Case{'#', 2}, Case{'h', 7}, Case{'P', 19}, Case{'p', 40}, Case{'*', 0xF3}}) {
        // The '*' row fails on its upper half only: 0xF3 has the same alignment 3 as the accepted
        // 0x23, but a justification of 15.
        HTK_Enumerated record(c.opcode);
        record.SetIndex(c.index);
        EXPECT_EQ(record.Execute(tk), TK_Error) << c.opcode;
    }
}

TEST_F(ValueRecords, LinePatternWithCapsReadsAsIndex)
{
    // The text has three parts: a start cap "(", the pattern "-." and an end cap "|".
    TC_Set_Line_Pattern("(-.|");
    HTK_Named pattern('-');
    ASSERT_EQ(pattern.Interpret(tk, -1, 0), TK_Normal);
    // A length of 0 means the record holds no name, so the index alone describes the pattern. The
    // low byte is the pattern, bits 8 to 11 the start cap and bits 12 to 15 the end cap, which
    // makes "(-.|" 0x2101.
    EXPECT_EQ(pattern.GetLength(), 0);
    EXPECT_EQ(pattern.GetIndex() & 0xFF, 1);
    EXPECT_EQ((pattern.GetIndex() >> 8) & 0x0F, 1);
    EXPECT_EQ((pattern.GetIndex() >> 12) & 0x0F, 2);

    // Built back from the index on another segment.
    TC_Open_Segment("other");
    // Execute takes 0x2101 apart again and joins the three parts, and the result must match the
    // text first set, character for character.
    ASSERT_EQ(pattern.Execute(tk), TK_Normal);
    EXPECT_EQ(shown([](char *out) { TC_Show_Line_Pattern(out); }), "(-.|");
    TC_Close_Segment();

    // Pairs a pattern text with the packed index expected from the static parser, without going
    // through the scene.
    struct Case {
        char const *text;
        int index;
    };
    // Caps are numbered by shape, with separate bits for start and end: "[- -)" is pattern 2,
    // start cap 2 and end cap 1, or 0x1202. A missing cap leaves its bits 0, as in "-|". Short and
    // long spellings share an index, so "-" and "---" are both 0, and an unknown text such as "~~"
    // gives -1.
    Case const cases[] = {{"-", 0},      {"[- -)", 2 | 0x200 | 0x1000}, {"---", 0}, {"-.-", 1},
                          {"...", 3},    {"finedot", 9},                 {"(center", 7 | 0x100},
                          {"-|", 0x2000}, {"~~", -1},                    {"", -1}};
    for (Case const &c : cases)
        EXPECT_EQ(HTK_Named::pattern_index(c.text), c.index) << c.text;
}

TEST_F(ValueRecords, NamedRecordsByNameAndByIndex)
{
    // A marker symbol of the list travels as its index, another as its name.
    TC_Set_Marker_Symbol("[x]");
    HTK_Named symbol('@');
    ASSERT_EQ(symbol.Interpret(tk, -1, 0), TK_Normal);
    EXPECT_EQ(symbol.GetIndex(), 12);
    EXPECT_EQ(symbol.GetLength(), 0);

    // "(x)" is set by name alone, so Execute has to pass the text on without needing an index.
    HTK_Named by_name('@');
    by_name.SetName("(x)");
    ASSERT_EQ(by_name.Execute(tk), TK_Normal);
    EXPECT_EQ(shown([](char *out) { TC_Show_Marker_Symbol(out); }), "(x)");

    // A cap code the list does not know still sets the pattern, and fails.
    HTK_Named capped(0x0D);
    // The packed value is 0x503: pattern 3 with start cap 5. As the read-back below gives exactly
    // 3, the failed Execute leaves the pattern in place with no cap bits.
    capped.SetIndex(3 | (5 << 8));
    EXPECT_EQ(capped.Execute(tk), TK_Error);
    // The core answers the dotted pattern by its long spelling, which
    // reads back as the same index.
    EXPECT_EQ(shown([](char *out) { TC_Show_Edge_Pattern(out); }), "...");
    HTK_Named capped_back(0x0D);
    ASSERT_EQ(capped_back.Interpret(tk, -1, 0), TK_Normal);
    EXPECT_EQ(capped_back.GetIndex(), 3);
    // Here the pattern number itself is outside the list, not just a cap.
    HTK_Named outside('-');
    outside.SetIndex(40);
    EXPECT_EQ(outside.Execute(tk), TK_Error);
    HTK_Named symbol_outside('@');
    // Marker symbols have their own list and their own limit, and 49 is beyond it.
    symbol_outside.SetIndex(49);
    EXPECT_EQ(symbol_outside.Execute(tk), TK_Error);
}

TEST_F(ValueRecords, LongUserOptionsAreReadWholeAndTheBoundComesBack)
{
    // The bound is a setting of the whole core, not of the segment. Its text is kept so that the
    // test can tell whether Interpret, which needs more room for this read, put it back.
    std::string const before = binding::show_one_system_option("c string length");
    size_t const bound = binding::core_text_capacity();
    // With "long=" in front, the text is 5005 characters longer than the bound, so a read limited
    // to the old bound could not return it whole.
    std::string value(bound + 5000, 'x');
    std::string text = "long=" + value;
    TC_Set_User_Options(text.c_str());
    TC_Set_User_Index(7, 0x1234);

    HTK_User_Options options;
    ASSERT_EQ(options.Interpret(tk, -1, 0), TK_Normal);
    ASSERT_EQ(static_cast<size_t>(options.GetLength()), text.size());
    EXPECT_EQ(std::string(options.GetText()), text);
    EXPECT_EQ(binding::show_one_system_option("c string length"), before);
    EXPECT_EQ(binding::core_text_capacity(), bound);

    // The record carries the User_Index record and no Unicode_Options
    // record: written into a stream and read into another segment, the
    // long text and the index arrive.
    auto *index = dynamic_cast<HTK_User_Index *>(tk.GetOpcodeHandler('n'));
    // This is the handler installed in the toolkit, not a local object. Interpreting the user
    // options also filled it from the open segment, which is why it already holds one index.
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->GetCount(), 1);
    auto *unicode = dynamic_cast<HTK_Unicode_Options *>(tk.GetOpcodeHandler(0x16));
    ASSERT_NE(unicode, nullptr);
    EXPECT_EQ(unicode->GetLength(), 0);
    TK_Open_Segment open;
    open.SetSegment("copy");
    TK_Close_Segment close;
    std::vector<char> bytes = stream_of({{&open}, {&options}, {&close}});
    Capturing_Toolkit reader;
    // A second toolkit does the reading, so index 7 has to come from the bytes and not from the
    // handler filled in the first toolkit.
    ASSERT_EQ(read_into("/read", bytes, reader), TK_Complete);
    TC_Open_Segment("/read/copy");
    int32_t length = 0;
    // The length is queried instead of the text, which would need a buffer larger than the core's
    // usual bound.
    TC_Show_User_Options_Length(&length);
    EXPECT_EQ(static_cast<size_t>(length), text.size());
    intptr_t shown_value = 0;
    EXPECT_NE(TC_Show_One_User_Index(7, &shown_value), 0);
    EXPECT_EQ(shown_value, 0x1234);
    TC_Show_Unicode_Options_Length(&length);
    EXPECT_EQ(length, 0);
    TC_Close_Segment();
}

/* A User_Index handler whose Interpret fails. */
class Failing_Index : public HTK_User_Index {
public:
    // Key and variant are ignored, so the failure does not depend on what the scene holds.
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key, int) override { return tk.Error(); }
};

TEST_F(ValueRecords, TheBoundComesBackWhenAnAttachedRecordFails)
{
    std::string const before = binding::show_one_system_option("c string length");
    TC_Set_User_Options("a=b");
    TC_Set_User_Index(1, 2);
    // The replacement must be installed before Interpret of the user options, which runs the
    // handler for 'n'. The user index set above gives that attached record something to carry.
    tk.SetOpcodeHandler('n', new Failing_Index());
    HTK_User_Options options;
    // The text "a=b" is short and readable, so the error can only come from the attached record.
    // It has to reach the caller, and the bound must be restored on this path too.
    EXPECT_EQ(options.Interpret(tk, -1, 0), TK_Error);
    EXPECT_EQ(binding::show_one_system_option("c string length"), before);

    // A bound raised by the application is given back as it was.
    TC_Define_System_Options("c string length=5000");
    // The core's own spelling of the raised bound is kept for the comparison. Putting back a fixed
    // default instead of the earlier value would pass the first half of the test and fail here.
    std::string const raised = binding::show_one_system_option("c string length");
    EXPECT_EQ(options.Interpret(tk, -1, 0), TK_Error);
    EXPECT_EQ(binding::show_one_system_option("c string length"), raised);
}

TEST_F(ValueRecords, LongConditionsAreReadWhole)
{
    std::string text;
    // The running number makes each name different, so the core has no duplicates to merge, and
    // the list grows until it has at least 6000 characters.
    for (int i = 0; text.size() < 6000; ++i)
        text += (i > 0 ? "," : "") + std::string("condition_number_") + std::to_string(i);
    TC_Set_Conditions(text.c_str());
    // What the core answers, not the text passed in, is the reference, so the test does not depend
    // on the order or spelling in which the core keeps the conditions.
    std::string const set = shown([](char *out) { TC_Show_Conditions(out); });
    ASSERT_GT(set.size(), 4096u) << "the core keeps the long list";
    HTK_Conditions conditions;
    ASSERT_EQ(conditions.Interpret(tk, -1, 0), TK_Normal);
    EXPECT_EQ(std::string(conditions.GetText()), set);
}

TEST_F(ValueRecords, UserDataBothWays)
{
    TC_Set_User_Options("colour=red,size=3");
    // The text contains characters outside ASCII, so a conversion to plain chars on the way would
    // show up.
    char16_t const wide[] = u"name=\u00e9t\u00e9";
    TC_Set_Unicode_Options(wide);
    // Index 3 is set before index 1, yet the record lists 1 first. The two arrays run in parallel,
    // so position 1 holds the value 30 that belongs to index 3.
    TC_Set_User_Index(3, 30);
    TC_Set_User_Index(1, 10);
    TC_Set_User_Value(42);

    HTK_User_Options options;
    ASSERT_EQ(options.Interpret(tk, -1, 0), TK_Normal);
    HTK_User_Index indices;
    ASSERT_EQ(indices.Interpret(tk, -1, 0), TK_Normal);
    ASSERT_EQ(indices.GetCount(), 2);
    EXPECT_EQ(indices.GetIndices()[0], 1);
    EXPECT_EQ(indices.GetValues()[1], 30);
    HTK_Unicode_Options unicode;
    ASSERT_EQ(unicode.Interpret(tk, -1, 0), TK_Normal);
    EXPECT_EQ(std::u16string(unicode.GetOptions()), std::u16string(wide));
    HTK_User_Value value;
    ASSERT_EQ(value.Interpret(tk, -1, 0), TK_Normal);
    EXPECT_EQ(value.GetValue(), 42);
    TC_Set_Conditions("day,night");
    HTK_Conditions conditions;
    ASSERT_EQ(conditions.Interpret(tk, -1, 0), TK_Normal);
    // A copy of the text is kept for the comparison after the record has been executed.
    std::string condition_text = conditions.GetText();

    // The records filled from /values are now executed on a segment below it, and the queries that
    // follow run while that segment is open.
    TC_Open_Segment("copy");
    ASSERT_EQ(options.Execute(tk), TK_Normal);
    ASSERT_EQ(indices.Execute(tk), TK_Normal);
    ASSERT_EQ(unicode.Execute(tk), TK_Normal);
    ASSERT_EQ(value.Execute(tk), TK_Normal);
    ASSERT_EQ(conditions.Execute(tk), TK_Normal);
    char text[256] = {};
    TC_Show_One_User_Option("colour", text);
    EXPECT_STREQ(text, "red");
    intptr_t shown_value = 0;
    EXPECT_NE(TC_Show_One_User_Index(3, &shown_value), 0);
    EXPECT_EQ(shown_value, 30);
    TC_Show_User_Value(&shown_value);
    EXPECT_EQ(shown_value, 42);
    EXPECT_EQ(shown([](char *out) { TC_Show_Conditions(out); }), condition_text);
    TC_Close_Segment();
}

TEST_F(ValueRecords, UserIndexValuesTravelAsTheirLow32Bits)
{
    // The 5 lies above bit 31 and is the part expected to be lost. The shift starts from a 64-bit
    // value because shifting a 32-bit int by 32 is undefined.
    intptr_t const wide = static_cast<intptr_t>((int64_t{0x5} << 32) | 0x89ABCDEF);
    // Where intptr_t has only 32 bits, the low half is passed directly, so the same expectation
    // holds on both kinds of platform.
    TC_Set_User_Index(2, sizeof(intptr_t) > 4 ? wide : 0x89ABCDEF);
    TC_Set_User_Value(sizeof(intptr_t) > 4 ? wide : 0x89ABCDEF);
    HTK_User_Index indices;
    ASSERT_EQ(indices.Interpret(tk, -1, 0), TK_Normal);
    ASSERT_EQ(indices.GetCount(), 1);
    // Bit 31 of 0x89ABCDEF is set, so as a signed 32-bit number it is -1985229329. Casting to
    // unsigned compares the bits without regard to sign.
    EXPECT_EQ(static_cast<uint32_t>(indices.GetValues()[0]), 0x89ABCDEFu);
    HTK_User_Value value;
    ASSERT_EQ(value.Interpret(tk, -1, 0), TK_Normal);
    EXPECT_EQ(static_cast<uint32_t>(value.GetValue()), 0x89ABCDEFu);
}

TEST_F(ValueRecords, InsideAGeometryBlockTheLastKeysGeometryTakesTheRecord)
{
    TC_Key line = TC_KInsert_Line(0, 0, 0, 1, 1, 1);
    // The target is chosen in two steps: the last key names the line, and OpenGeometry makes the
    // following attribute records go to it until CloseGeometry.
    tk.SetLastKey(line);
    ASSERT_EQ(tk.OpenGeometry(), TK_Normal);
    HTK_User_Value value;
    value.SetValue(77);
    ASSERT_EQ(value.Execute(tk), TK_Normal);
    HTK_User_Options options;
    options.SetText("on=line");
    ASSERT_EQ(options.Execute(tk), TK_Normal);
    ASSERT_EQ(tk.CloseGeometry(), TK_Normal);

    intptr_t shown_value = 0;
    TC_Show_User_Value(&shown_value);
    EXPECT_EQ(shown_value, 0) << "the segment keeps its own user value";
    // The line is opened directly through the core, so the check does not rely on the toolkit's
    // own geometry block.
    TC_Open_Geometry(line);
    TC_Show_User_Value(&shown_value);
    char text[64] = {};
    TC_Show_One_User_Option("on", text);
    TC_Close_Geometry();
    EXPECT_EQ(shown_value, 77);
    EXPECT_STREQ(text, "line");

    // Without a single last key nothing is set and the status says so.
    tk.ClearLastKey();
    // Opening the block succeeds even without a last key, and the failure appears only when a
    // record is executed. 78 differs from the 77 already on the line, so a stray write would be
    // seen there or on the segment.
    ASSERT_EQ(tk.OpenGeometry(), TK_Normal);
    value.SetValue(78);
    EXPECT_NE(value.Execute(tk), TK_Normal);
    ASSERT_EQ(tk.CloseGeometry(), TK_Normal);
    // The variable still holds 77 from the line, so it is cleared before the segment is asked.
    shown_value = 0;
    TC_Show_User_Value(&shown_value);
    EXPECT_EQ(shown_value, 0);
    TC_Open_Geometry(line);
    TC_Show_User_Value(&shown_value);
    TC_Close_Geometry();
    EXPECT_EQ(shown_value, 77);
}

TEST_F(ValueRecords, RecordsReadThroughAStreamSetTheSegment)
{
    // The records written are of the TK_ classes, filled by hand. Setting the scene is left to the
    // handlers that the reading toolkit has installed for the same opcodes.
    TK_Size weight('=');
    weight.SetSize(2, TKO_Generic_Size_Pixels);
    TK_Enumerated alignment('*');
    alignment.SetIndex(0x23);
    TK_Named pattern('-');
    // This is 0x2101 again: pattern 1, start cap 1 and end cap 2, expected back as "(-.|".
    pattern.SetIndex(1 | 0x100 | 0x2000);
    TK_User_Options options;
    options.SetText("a=1");
    TK_User_Value value;
    value.SetValue(5);
    TK_Open_Segment open;
    open.SetSegment("part");
    TK_Close_Segment close;
    Capturing_Toolkit reader;
    // If the read does not complete, the last message caught by the reader is printed with the
    // failure.
    ASSERT_EQ(read_into("/read",
                        stream_of({{&open}, {&weight}, {&alignment}, {&pattern}, {&options}, {&value}, {&close}}),
                        reader),
              TK_Complete)
        << (reader.messages.empty() ? "" : reader.messages.back());
    TC_Open_Segment("/read/part");
    EXPECT_EQ(shown([](char *out) { TC_Show_Variable_Line_Weight(out); }), "2 pixels");
    EXPECT_EQ(shown([](char *out) { TC_Show_Text_Alignment(out); }), "v>|");
    EXPECT_EQ(shown([](char *out) { TC_Show_Line_Pattern(out); }), "(-.|");
    char text[64] = {};
    TC_Show_One_User_Option("a", text);
    EXPECT_STREQ(text, "1");
    intptr_t v = 0;
    TC_Show_User_Value(&v);
    EXPECT_EQ(v, 5);
    TC_Close_Segment();
}

} // namespace

namespace {

TEST(AttributeHandlerTable, TheSceneToolkitHoldsEachHandlerAndItsClone)
{
    // The type is held by reference, which is fine because type_info objects live until the
    // program ends. The clone's opcode has its own field because '}' clones into a '>' record,
    // while the other rows keep theirs.
    struct Entry {
        unsigned char opcode;
        std::type_info const &type;
        unsigned char clone_opcode;
    };
    Entry const entries[] = {
        {'>', typeid(HTK_Camera), '>'},          {'}', typeid(HTK_Camera), '>'},
        {'W', typeid(HTK_Window), 'W'},          {'O', typeid(HTK_Clip_Region), 'O'},
        {'o', typeid(HTK_Clip_Rectangle), 'o'},  {'$', typeid(HTK_Matrix), '$'},
        {'%', typeid(HTK_Matrix), '%'},          {0x0E, typeid(HTK_Size), 0x0E},
        {' ', typeid(HTK_Size), ' '},            {'+', typeid(HTK_Size), '+'},
        {'=', typeid(HTK_Size), '='},            {'#', typeid(HTK_Enumerated), '#'},
        {'*', typeid(HTK_Enumerated), '*'},      {'P', typeid(HTK_Enumerated), 'P'},
        {'h', typeid(HTK_Enumerated), 'h'},      {'p', typeid(HTK_Enumerated), 'p'},
        {0x0D, typeid(HTK_Named), 0x0D},         {'-', typeid(HTK_Named), '-'},
        {'@', typeid(HTK_Named), '@'},           {'?', typeid(HTK_Conditions), '?'},
        {'U', typeid(HTK_User_Options), 'U'},    {0x16, typeid(HTK_Unicode_Options), 0x16},
        {'n', typeid(HTK_User_Index), 'n'},      {'v', typeid(HTK_User_Value), 'v'},
        {'R', typeid(HTK_Rendering_Options), 'R'},
    };
    HStreamFileToolkit tk;
    for (Entry const &e : entries) {
        BBaseOpcodeHandler *installed = tk.GetOpcodeHandler(e.opcode);
        ASSERT_NE(installed, nullptr) << e.opcode;
        // typeid of the dereferenced pointer compares the exact dynamic type, where dynamic_cast
        // would also accept a derived class. The null check above must come first, since typeid
        // throws on a dereferenced null pointer.
        EXPECT_EQ(typeid(*installed), e.type) << e.opcode;
        EXPECT_EQ(installed->Opcode(), e.opcode);
        BBaseOpcodeHandler *clone = nullptr;
        ASSERT_EQ(installed->Clone(tk, &clone), TK_Normal) << e.opcode;
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(typeid(*clone), e.type) << e.opcode;
        EXPECT_EQ(clone->Opcode(), e.clone_opcode) << e.opcode;
        // The clone belongs to the caller and is deleted here, whereas the installed handler is
        // left to the toolkit.
        delete clone;
    }
}

} // namespace
