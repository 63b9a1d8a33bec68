// Matrix, size, enumerated, named, callback, condition, user-option,
// user-index and user-value records: bytes, version thresholds, refusal of
// unwritable fields and of damaged lengths and counts.
#include <gtest/gtest.h>

#include <string>

#include "graphics/stream/attribute_records.h"
#include "tests/graphics/stream/record_test_util.h"

TEST(AttributeRecords, SizeWithAndWithoutUnits)
{
    struct Case {
        float value;
        int units;
        Bytes after_opcode;
    } const cases[] = {
        {2.0f, TKO_Generic_Size_Unspecified, {}},
        {2.0f, TKO_Generic_Size_Points, {}},
        {0.0f, TKO_Generic_Size_Pixels, {}},
    };
    for (auto const &c : cases) {
        Test_Toolkit tk;
        TK_Size s('=');
        s.SetSize(c.value, c.units);
        Bytes rec = write_record(tk, s);
        Bytes expected = bytes({0x3D});
        if (c.units == TKO_Generic_Size_Unspecified) {
            putf(expected, c.value);
        } else {
            // For the zero size this is -0.0f, which differs from 0.0f only in its sign bit and
            // compares equal to it. A reader that tested for a value below zero would leave the
            // units byte unread, which the unused() check below catches.
            putf(expected, -c.value);
            put8(expected, c.units);
        }
        EXPECT_EQ(rec, expected) << c.value << " " << c.units;
        TK_Size in('=');
        ASSERT_EQ(read_record(tk, in, body_of(rec)), TK_Normal);
        EXPECT_FLOAT_EQ(in.GetSize(), c.value);
        EXPECT_EQ(in.GetUnits(), c.units);
        EXPECT_EQ(tk.accumulator().unused(), 0) << "the units byte of a zero size is read";
    }
}

TEST(AttributeRecords, MatrixCarriesThreeColumns)
{
    Test_Toolkit tk;
    float m[16];
    // The values 1 to 16 make each element recognisable by its position.
    for (int i = 0; i < 16; ++i)
        m[i] = static_cast<float>(i + 1);
    TK_Matrix out('%');
    out.SetMatrix(m);
    Bytes rec = write_record(tk, out);
    ASSERT_EQ(rec.size(), 49u);
    Bytes expected = bytes({'%'});
    // The fourth element of each row of four is not written: 12 floats and the opcode give 49
    // bytes. The reader has to supply 0, 0, 0 and 1 for elements 3, 7, 11 and 15.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            putf(expected, m[4 * r + c]);
    EXPECT_EQ(rec, expected);
    // Written under '%' and read by a '$' record: the body has the same layout for both.
    TK_Matrix in('$');
    ASSERT_EQ(read_record(tk, in, body_of(rec), 5), TK_Normal);
    float const *got = in.GetMatrix();
    EXPECT_FLOAT_EQ(got[3], 0);
    EXPECT_FLOAT_EQ(got[7], 0);
    EXPECT_FLOAT_EQ(got[11], 0);
    EXPECT_FLOAT_EQ(got[15], 1);
    EXPECT_FLOAT_EQ(got[12], 13);
    EXPECT_FLOAT_EQ(got[10], 11);
}

TEST(AttributeRecords, NamedIndicesAndNames)
{
    // '-' and 0x0D carry a two-byte index, low byte first, and '@' a single byte. A first byte of
    // 0xFF announces a name instead: a length byte and the characters follow, without a
    // terminator.
    struct Case {
        unsigned char opcode;
        char const *name;
        int index;
        Bytes written;
    } const cases[] = {
        {'-', nullptr, 12, bytes({0x2D, 0x0C, 0x00})},
        {0x0D, nullptr, 0x1234, bytes({0x0D, 0x34, 0x12})},
        {'@', nullptr, 3, bytes({0x40, 0x03})},
        {'-', "dashed", 0, bytes({0x2D, 0xFF, 0x06, 'd', 'a', 's', 'h', 'e', 'd'})},
        {'@', "x", 0, bytes({0x40, 0xFF, 0x01, 'x'})},
    };
    for (auto const &c : cases) {
        Test_Toolkit tk;
        TK_Named n(c.opcode);
        if (c.name != nullptr)
            n.SetName(c.name);
        else
            n.SetIndex(c.index);
        Bytes rec = write_record(tk, n);
        EXPECT_EQ(rec, c.written);
        TK_Named in(c.opcode);
        // The old name must be gone after an index is read, or the record would still look like a
        // named one.
        in.SetName("stale");
        ASSERT_EQ(read_record(tk, in, body_of(rec), 1), TK_Normal);
        if (c.name != nullptr) {
            EXPECT_STREQ(in.GetName(), c.name);
        } else {
            EXPECT_EQ(in.GetName(), nullptr);
            EXPECT_EQ(in.GetIndex(), c.index);
        }
    }
    Test_Toolkit old;
    old.SetTargetVersion(1159);
    TK_Named n('-');
    n.SetIndex(1);
    // The status starts as the opposite of what is expected, so a write that leaves it untouched
    // fails the check.
    TK_Status status = TK_Error;
    EXPECT_TRUE(write_record(old, n, &status).empty());
    EXPECT_EQ(status, TK_Normal);
}

TEST(AttributeRecords, UnwritableNamedFieldsAreRefusedBeforeWriting)
{
    // 255 under '@' and 0x01FF under '-' would both begin with the byte 0xFF and be read as a
    // name. 256 and 65536 do not fit their one and two bytes, -1 is negative, and a name of 256
    // characters does not fit its length byte.
    struct Case {
        unsigned char opcode;
        int index;
        int name_length;
        char const *message;
    } const cases[] = {
        {'@', 255, 0, "pattern or symbol index not writable"},
        {'-', 0x01FF, 0, "pattern or symbol index not writable"},
        {'@', 256, 0, "pattern or symbol index not writable"},
        {'-', 65536, 0, "pattern or symbol index not writable"},
        {'-', -1, 0, "pattern or symbol index not writable"},
        {'-', 0, 256, "pattern or symbol name too long"},
    };
    for (auto const &c : cases) {
        Msg_Toolkit tk;
        TK_Named n(c.opcode);
        if (c.name_length > 0)
            n.SetName(std::string(static_cast<size_t>(c.name_length), 'n').c_str());
        else
            n.SetIndex(c.index);
        TK_Status status = TK_Normal;
        // No byte may have been written when the record is refused, not even the opcode, since a
        // reader could not get past half a record.
        EXPECT_TRUE(write_record(tk, n, &status).empty()) << c.index;
        EXPECT_EQ(status, TK_Error);
        EXPECT_EQ(tk.m_last, c.message);
    }
    Test_Toolkit tk;
    TK_Named fits('-');
    // The longest name that fits: opcode, 0xFF and the length byte, then 255 characters.
    fits.SetName(std::string(255, 'n').c_str());
    EXPECT_EQ(write_record(tk, fits).size(), 3u + 255u);
}

TEST(AttributeRecords, CallbackLengthsAndLimits)
{
    Test_Toolkit tk;
    // A callback without text writes nothing, and that counts as success.
    TK_Callback empty;
    TK_Status status = TK_Error;
    EXPECT_TRUE(write_record(tk, empty, &status).empty());
    EXPECT_EQ(status, TK_Normal);

    TK_Callback cb;
    cb.SetText("draw");
    Bytes rec = write_record(tk, cb);
    EXPECT_EQ(rec, bytes({0x07, 4, 0, 'd', 'r', 'a', 'w'}));
    TK_Callback in;
    ASSERT_EQ(read_record(tk, in, body_of(rec), 1), TK_Normal);
    EXPECT_STREQ(in.GetText(), "draw");

    TK_Callback max;
    // The length is a signed 16-bit number, so 32767 is the largest that can be written; 32768 is
    // refused below.
    max.SetText(std::string(32767, 'c').c_str());
    EXPECT_EQ(write_record(tk, max).size(), 3u + 32767u);

    Msg_Toolkit bad;
    TK_Callback over;
    over.SetText(std::string(32768, 'c').c_str());
    EXPECT_TRUE(write_record(bad, over, &status).empty());
    EXPECT_EQ(status, TK_Error);
    EXPECT_EQ(bad.m_last, "callback name too long");

    TK_Callback negative;
    // The bytes 0x00 0x80 are 0x8000, which is -32768 as a signed 16-bit length.
    EXPECT_EQ(read_record(bad, negative, bytes({0x00, 0x80})), TK_Error);
    EXPECT_EQ(bad.m_last, "bad Callback length");
}

TEST(AttributeRecords, ConditionsEscapesAndThreshold)
{
    // Short lengths take one byte. 0xFE announces two bytes, 300 being 0x012C, and 0xFF announces
    // four, 70000 being 0x00011170; both are written low byte first.
    struct Case {
        int length;
        Bytes prefix;
    } const cases[] = {{3, bytes({3})}, {300, bytes({0xFE, 0x2C, 0x01})},
                       {70000, bytes({0xFF, 0x70, 0x11, 0x01, 0x00})}};
    for (auto const &c : cases) {
        Test_Toolkit tk;
        TK_Conditions cond;
        std::string text(static_cast<size_t>(c.length), 'q');
        cond.SetText(text.c_str());
        Bytes rec = write_record(tk, cond);
        Bytes expected = bytes({'?'});
        expected.insert(expected.end(), c.prefix.begin(), c.prefix.end());
        puts_(expected, text);
        EXPECT_EQ(rec, expected);
        TK_Conditions in;
        ASSERT_EQ(read_record(tk, in, body_of(rec), 4000), TK_Normal);
        EXPECT_EQ(std::string(in.GetText()), text);
    }
    Test_Toolkit old;
    old.SetTargetVersion(1149);
    TK_Conditions cond;
    cond.SetText("a");
    EXPECT_TRUE(write_record(old, cond).empty());

    Msg_Toolkit bad;
    TK_Conditions damaged;
    // The 0xFF prefix selects the four-byte length, the form in which a negative value can arrive.
    Bytes body = bytes({0xFF});
    put32(body, -7);
    EXPECT_EQ(read_record(bad, damaged, body), TK_Error);
    EXPECT_EQ(bad.m_last, "bad Conditions length");
}

TEST(AttributeRecords, UserOptionsLengthsAndAttachments)
{
    Test_Toolkit tk;
    TK_User_Options none;
    EXPECT_TRUE(write_record(tk, none).empty());

    TK_User_Options big;
    // 65535 is 0xFFFF, the very value that announces a four-byte length, so it cannot be written
    // in the short form. The record holds FF FF and then 65535 again as FF FF 00 00.
    std::string text(65535, 'o');
    big.SetText(text.c_str());
    Bytes rec = write_record(tk, big);
    Bytes expected = bytes({0x55, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00});
    puts_(expected, text);
    EXPECT_EQ(rec, expected);
    TK_User_Options in;
    ASSERT_EQ(read_record(tk, in, body_of(rec), 1000), TK_Normal);
    EXPECT_EQ(in.GetLength(), 65535);

    TK_User_Options small;
    small.SetText("a=1");
    TK_User_Index idx;
    int indices[2] = {4, 9};
    int values[2] = {40, 90};
    idx.SetIndices(2, indices, values);
    TK_Unicode_Options uni;
    uni.SetOptions(u"k\u00e9");
    small.AttachIndices(&idx);
    small.AttachUnicodeOptions(&uni);
    // One write yields three records in a row: the options, then 'n' with the count, both indices
    // and both values, then 0x16 with a length counted in 16-bit units.
    Bytes all = write_record(tk, small);
    Bytes want = bytes({0x55, 3, 0, 'a', '=', '1', 'n', 2, 0, 0, 0, 4, 0, 0, 0, 9, 0, 0, 0,
                        40, 0, 0, 0, 90, 0, 0, 0, 0x16, 2, 0, 'k', 0, 0xE9, 0});
    EXPECT_EQ(all, want);
    EXPECT_EQ(idx.GetCount(), 0) << "attachments are reset and detached";

    TK_User_Options only_attached;
    // A new index record is used because the write above emptied idx.
    TK_User_Index one;
    one.SetIndices(1, indices, values);
    only_attached.AttachIndices(&one);
    // Without text of its own the options record is left out, so the attached record's opcode
    // comes first.
    EXPECT_EQ(write_record(tk, only_attached).front(), 'n');

    Msg_Toolkit bad;
    TK_User_Options damaged;
    Bytes body = bytes({0xFF, 0xFF});
    put32(body, (1 << 24) + 1);
    EXPECT_EQ(read_record(bad, damaged, body), TK_Error);
    EXPECT_EQ(bad.m_last, "bad User Options length");
}

TEST(AttributeRecords, UnicodeOptionsThresholdAndRead)
{
    TK_Unicode_Options uni;
    uni.SetOptions(u"ab");
    Test_Toolkit old;
    old.SetTargetVersion(904);
    EXPECT_TRUE(write_record(old, uni).empty());
    // The options are set again so that this write does not depend on what the previous one left
    // in the record.
    uni.SetOptions(u"ab");
    Test_Toolkit tk;
    Bytes rec = write_record(tk, uni);
    EXPECT_EQ(rec, bytes({0x16, 2, 0, 'a', 0, 'b', 0}));
    TK_Unicode_Options in;
    ASSERT_EQ(read_record(tk, in, body_of(rec), 1), TK_Normal);
    EXPECT_EQ(in.GetLength(), 2);
    EXPECT_EQ(std::u16string(in.GetOptions()), u"ab");

    Msg_Toolkit bad;
    TK_Unicode_Options damaged;
    Bytes body = bytes({0xFF, 0xFF});
    put32(body, -1);
    EXPECT_EQ(read_record(bad, damaged, body), TK_Error);
    EXPECT_EQ(bad.m_last, "bad Unicode Options length");
}

TEST(AttributeRecords, UserIndexCountsAndValue)
{
    Test_Toolkit tk;
    int indices[3] = {1, 2, 3};
    int values[3] = {-1, 0, 77};
    TK_User_Index idx;
    idx.SetIndices(3, indices, values);
    Bytes rec = write_record(tk, idx, nullptr, 5);
    // Opcode, a four-byte count, then three indices followed by three values of four bytes each: 1
    // + 4 + 24.
    ASSERT_EQ(rec.size(), 1u + 4u + 24u);
    TK_User_Index in;
    ASSERT_EQ(read_record(tk, in, body_of(rec), 3), TK_Normal);
    ASSERT_EQ(in.GetCount(), 3);
    EXPECT_EQ(in.GetIndices()[2], 3);
    EXPECT_EQ(in.GetValues()[0], -1);
    EXPECT_EQ(in.GetValues()[2], 77);

    // 16777217 and -1 lie on either side of the accepted range, and both must be refused from the
    // count alone, as no data follows it.
    for (int count : {(1 << 24) + 1, -1}) {
        Msg_Toolkit bad;
        TK_User_Index h;
        Bytes body;
        put32(body, count);
        EXPECT_EQ(read_record(bad, h, body), TK_Error) << count;
        EXPECT_EQ(bad.m_last, "bad User Index count");
    }

    TK_User_Value v;
    // Four different bytes make the order visible: the lowest, 4, is written first.
    v.SetValue(0x01020304);
    Bytes vrec = write_record(tk, v);
    EXPECT_EQ(vrec, bytes({'v', 4, 3, 2, 1}));
    TK_User_Value vin;
    ASSERT_EQ(read_record(tk, vin, body_of(vrec)), TK_Normal);
    EXPECT_EQ(vin.GetValue(), 0x01020304);

    TK_Enumerated e('h');
    e.SetIndex(1);
    Bytes erec = write_record(tk, e);
    EXPECT_EQ(erec, bytes({'h', 1}));
}
