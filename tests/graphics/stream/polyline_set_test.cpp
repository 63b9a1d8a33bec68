// The polyline-set record: constant coordinates found and stored once,
// plain and quantised points, leftovers, and the reader's refusal of
// damaged records.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/stream/polyline_set.h"
#include "tests/graphics/stream/geometry_test_support.h"

namespace {

// A polyline set that keeps what it wrote (the test writer resets a
// record after writing it).
struct Set : TK_PolyPolypoint {
    void Reset() override {}
    void Forget() { TK_PolyPolypoint::Reset(); }
};

// Fills lengths and points (x, y, z per point).
void fill(TK_PolyPolypoint &s, std::vector<int> const &lengths, std::vector<float> const &xyz)
{
    ASSERT_EQ(s.set_lengths(static_cast<int>(lengths.size())), 0);
    std::copy(lengths.begin(), lengths.end(), s.GetLengths());
    ASSERT_EQ(s.set_points(static_cast<int>(xyz.size() / 3)), 0);
    std::copy(xyz.begin(), xyz.end(), s.GetPoints());
}

std::vector<char> written(TK_PolyPolypoint &s, int version, TK_Status expect = TK_Normal,
                          float const *world = nullptr)
{
    Capture_Toolkit tk;
    tk.SetTargetVersion(version);
    if (world != nullptr)
        tk.SetWorldBounding(world);
    TK_Status status;
    std::vector<char> b = write_bytes(tk, s, status);
    EXPECT_EQ(status, expect) << (tk.messages.empty() ? "" : tk.messages[0]);
    return b;
}

TK_Status read_back(TK_PolyPolypoint &s, std::vector<char> const &b, Capture_Toolkit &tk)
{
    return read_part(tk, s, std::vector<char>(b.begin() + 1, b.end()));
}

int at_int(std::vector<char> const &b, size_t offset)
{
    int v;
    std::memcpy(&v, b.data() + offset, 4);
    return v;
}

float at_float(std::vector<char> const &b, size_t offset)
{
    float v;
    std::memcpy(&v, b.data() + offset, 4);
    return v;
}

unsigned short options_of(std::vector<char> const &b)
{
    return static_cast<unsigned short>(static_cast<unsigned char>(b[1]) |
                                       (static_cast<unsigned char>(b[2]) << 8));
}

// Three polylines in the plane z = 0.
std::vector<float> flat_points()
{
    return {0, 0, 0, 1, 2, 0, 3, 1, 0, /**/ 5, 5, 0, 6, 4, 0, /**/ -1, 7, 0, 2, 2, 0, 4, 4, 0};
}

} // namespace

TEST(PolylineSet, NothingBeforeVersion702)
{
    Set s;
    fill(s, {2}, {0, 0, 0, 1, 1, 1});
    EXPECT_TRUE(written(s, 701).empty());
}

TEST(PolylineSet, PlaneZeroStoresTwoAxes)
{
    for (unsigned short options : {0, 1}) {
        Set s;
        fill(s, {3, 2, 3}, flat_points());
        s.SetOptions(options);
        std::vector<char> b = written(s, 1450);
        EXPECT_EQ(options_of(b) & 0x3F00, TK_PolyPolypoint::Z_Zero);
        EXPECT_EQ(s.GetStoredAxes(), 2);
        EXPECT_EQ(s.GetPackedFloatCount(), 2 * 8);
        EXPECT_EQ(s.GetLeftoverCount(), 0);
        // opcode, options, point count, three lengths, then 16 floats
        // (scheme 4) or the scheme byte, box, bits, length and data.
        if (options == 0)
            EXPECT_EQ(b.size(), 1u + 2 + 4 + 12 + 64);
        Set back;
        Capture_Toolkit tk;
        ASSERT_EQ(read_back(back, b, tk), TK_Normal);
        ASSERT_EQ(back.GetPrimitiveCount(), 3);
        std::vector<float> expected = flat_points();
        // Default vertex depth 24: 8 bits per axis over the data's range.
        float half_x = 7.0f / 510.0f + 1e-5f, half_y = 7.0f / 510.0f + 1e-5f;
        for (int i = 0; i < 8; ++i) {
            EXPECT_NEAR(back.GetPoints()[3 * i], expected[3 * i], options ? half_x : 0.0f);
            EXPECT_NEAR(back.GetPoints()[3 * i + 1], expected[3 * i + 1], options ? half_y : 0.0f);
            EXPECT_EQ(back.GetPoints()[3 * i + 2], 0.0f);
        }
    }
}

TEST(PolylineSet, OneHeightPerPolylineBecomesPackedLeftovers)
{
    Set s;
    fill(s, {2, 3}, {0, 0, 1, 1, 1, 1, /**/ 2, 0, 2, 3, 1, 2, 4, 4, 2});
    s.SetOptions(TK_PolyPolypoint::Option_Compressed);
    std::vector<char> b = written(s, 1450);
    EXPECT_EQ(options_of(b) & 0x3F00, TK_PolyPolypoint::Z_Per_Polyline);
    EXPECT_EQ(s.GetLeftoverCount(), 2);
    // The leftovers end the record: byte 1, range 1 .. 2, length, one word.
    size_t tail = b.size() - (1 + 8 + 4 + 4);
    EXPECT_EQ(b[tail], 1);
    EXPECT_EQ(at_float(b, tail + 1), 1.0f);
    EXPECT_EQ(at_float(b, tail + 5), 2.0f);
    EXPECT_EQ(at_int(b, tail + 9), 4);
    Set back;
    Capture_Toolkit tk;
    ASSERT_EQ(read_back(back, b, tk), TK_Normal);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(back.GetPoints()[3 * i + 2], i < 2 ? 1.0f : 2.0f) << i; // range ends are exact
}

TEST(PolylineSet, OneHeightForAllIsABareFloat)
{
    Set s;
    fill(s, {3}, {0, 0, 5, 1, 2, 5, 3, 3, 5});
    s.SetOptions(TK_PolyPolypoint::Option_Compressed);
    std::vector<char> b = written(s, 1450);
    EXPECT_EQ(options_of(b) & 0x3F00, TK_PolyPolypoint::Z_One_Value);
    EXPECT_EQ(at_float(b, b.size() - 4), 5.0f);
    Set back;
    Capture_Toolkit tk;
    ASSERT_EQ(read_back(back, b, tk), TK_Normal);
    EXPECT_EQ(back.GetPoints()[8], 5.0f);
}

TEST(PolylineSet, XConstantPerPolylineWhenFirstPointsDiffer)
{
    Set s;
    fill(s, {3, 1, 1}, {5, 0, 0, 5, 1, 2, 5, 3, 1, /**/ 7, 9, 9, /**/ 5, 8, 8});
    std::vector<char> b = written(s, 1450);
    EXPECT_EQ(options_of(b) & 0x3F00, TK_PolyPolypoint::X_Per_Polyline);
    // Plain packed floats: y, z of the five points, then the x constants.
    ASSERT_EQ(s.GetPackedFloatCount(), 2 * 5 + 3);
    EXPECT_EQ(at_float(b, b.size() - 12), 5.0f);
    EXPECT_EQ(at_float(b, b.size() - 8), 7.0f);
    EXPECT_EQ(at_float(b, b.size() - 4), 5.0f);
    Set back;
    Capture_Toolkit tk;
    ASSERT_EQ(read_back(back, b, tk), TK_Normal);
    float const expected[15] = {5, 0, 0, 5, 1, 2, 5, 3, 1, 7, 9, 9, 5, 8, 8};
    EXPECT_EQ(std::vector<float>(back.GetPoints(), back.GetPoints() + 15),
              std::vector<float>(expected, expected + 15));
}

TEST(PolylineSet, ReaderTakesLengthsUntilTheyReachThePointCount)
{
    std::vector<char> b = {0x10, 0, 0};
    put_int(b, 10);
    put_int(b, 4);
    put_int(b, 6);
    for (int i = 0; i < 30; ++i)
        put_float(b, static_cast<float>(i));
    Set s;
    Capture_Toolkit tk;
    ASSERT_EQ(read_back(s, b, tk), TK_Normal);
    EXPECT_EQ(s.GetPrimitiveCount(), 2);
    EXPECT_EQ(s.GetLengths()[1], 6);
    EXPECT_EQ(s.GetPoints()[29], 29.0f);
    Test_Toolkit keys;
    EXPECT_EQ(s.Execute(keys), TK_Normal);
    EXPECT_EQ(keys.GetLastKeyCount(), 2);
}

TEST(PolylineSet, SinglePolylineOptionReadsNoLengths)
{
    // Option 0x0004: three points, no lengths block, nine floats.
    std::vector<char> b = {0x10, 0x04, 0};
    put_int(b, 3);
    for (int i = 0; i < 9; ++i)
        put_float(b, static_cast<float>(i + 1));
    Set s;
    Capture_Toolkit tk;
    ASSERT_EQ(read_back(s, b, tk), TK_Normal);
    EXPECT_EQ(s.GetPrimitiveCount(), 1);
    EXPECT_EQ(s.GetLengths()[0], 3);
    EXPECT_EQ(s.GetPoints()[8], 9.0f);
    // The writer sets the option only for one polyline.
    Set one, two;
    fill(one, {2}, {0, 0, 0, 1, 1, 1});
    one.SetOptions(TK_PolyPolypoint::Option_Single_Polyline);
    std::vector<char> w = written(one, 1450);
    EXPECT_EQ(options_of(w) & 0x0004, 0x0004);
    EXPECT_EQ(w.size(), 1u + 2 + 4 + 24);
    fill(two, {1, 1}, {0, 0, 0, 1, 1, 1});
    two.SetOptions(TK_PolyPolypoint::Option_Single_Polyline);
    EXPECT_EQ(options_of(written(two, 1450)) & 0x0004, 0);
}

TEST(PolylineSet, DamagedCountsAndLengthsAreRefused)
{
    auto record = [](unsigned short options, int points, std::vector<int> ints) {
        std::vector<char> b = {0x10, static_cast<char>(options & 0xFF),
                               static_cast<char>(options >> 8)};
        put_int(b, points);
        for (int v : ints)
            put_int(b, v);
        return b;
    };
    struct Case {
        std::vector<char> bytes;
        char const *message;
    } const cases[] = {
        {record(0, 10, {4, 7}), "bad TK_PolyPolypoint lengths"},
        {record(0, 10, {-1}), "bad TK_PolyPolypoint lengths"},
        {record(2, 10, {2, 3, 3}), "bad TK_PolyPolypoint lengths"},
        {record(2, 10, {1, 11}), "bad TK_PolyPolypoint lengths"},
        {record(0, 16777217, {}), "bad TK_PolyPolypoint count"},
        {record(2, 3, {-4}), "bad TK_PolyPolypoint count"},
        // x one value per polyline over five polylines of one point and
        // four empty ones: 2 + 5 packed floats for one point.
        {record(0x0302, 1, {5, 1, 0, 0, 0, 0}),
         "more packed floats than points allow in TK_PolyPolypoint"},
        {record(0x0002, 0, {0}),
         "internal error: m_primitive count must be initialized prior to calling "
         "TK_PolyPolypoint::figure_m_points_num_floats"},
    };
    for (auto const &c : cases) {
        Set s;
        Capture_Toolkit tk;
        EXPECT_EQ(read_back(s, c.bytes, tk), TK_Error) << c.message;
        EXPECT_TRUE(tk.reported(c.message)) << c.message;
    }
    // The writer refuses lengths that do not cover the points.
    Set bad;
    fill(bad, {2, 2}, {0, 0, 0, 1, 1, 1, 2, 2, 2});
    written(bad, 1450, TK_Error);
}

TEST(PolylineSet, GlobalQuantizationNeeds806AndUsesEachAxisOfTheWorldBox)
{
    float const world[6] = {0, 10, 20, 1, 11, 21};
    std::vector<float> points = {0.1f, 10.2f, 0, 0.9f, 10.9f, 0, 0.5f, 10.5f, 0};
    // Below 806 the option is dropped and the box written.
    Set old;
    fill(old, {3}, points);
    old.SetOptions(TK_PolyPolypoint::Option_Compressed | TK_PolyPolypoint::Option_Global_Quantization);
    std::vector<char> b = written(old, 805, TK_Normal, world);
    EXPECT_EQ(options_of(b) & 0x0008, 0);
    size_t box_at = 1 + 2 + 4 + 4 + 1;
    EXPECT_EQ(at_float(b, box_at), 0.1f);           // x minimum of the data
    EXPECT_EQ(at_float(b, box_at + 12), 10.9f);     // y maximum of the data

    // From 806 the box is the world's x and y ranges and is not written.
    Set s;
    fill(s, {3}, points);
    s.SetOptions(TK_PolyPolypoint::Option_Compressed | TK_PolyPolypoint::Option_Global_Quantization);
    b = written(s, 806, TK_Normal, world);
    EXPECT_EQ(options_of(b) & 0x0008, 0x0008);
    EXPECT_EQ(at_int(b, box_at), 8); // bits right after the scheme byte
    Set back;
    Capture_Toolkit tk;
    tk.SetWorldBounding(world);
    ASSERT_EQ(read_back(back, b, tk), TK_Normal);
    float half = 1.0f / 510.0f + 1e-5f; // a range of 1 in 8 bits
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(back.GetPoints()[3 * i], points[3 * i], half) << i;
        EXPECT_NEAR(back.GetPoints()[3 * i + 1], points[3 * i + 1], half) << i;
        EXPECT_EQ(back.GetPoints()[3 * i + 2], 0.0f);
    }
    // A reader without a world bounding cannot decode the points.
    Set lost;
    Capture_Toolkit none;
    EXPECT_EQ(read_back(lost, b, none), TK_Error);
    EXPECT_TRUE(none.reported("error in TK_PolyPolypoint::read_compressed_points: global "
                              "quantization requested without bounding"));
}

TEST(PolylineSet, LineExtendResidualsDecode)
{
    // Two points of three stored axes, bits 2 (top 3), box 0 .. 3: fields
    // 2, 1, 0 then 1, 5, 5 of three bits each, most significant first.
    std::vector<char> b = {0x10, 0x01, 0};
    put_int(b, 2);
    put_int(b, 2);
    b.push_back(6);
    for (float f : {0.0f, 0.0f, 0.0f, 3.0f, 3.0f, 3.0f})
        put_float(b, f);
    put_int(b, 2);
    put_int(b, 4);
    uint32_t word = 0x1106Du << 14; // 010 001 000 001 101 101
    put_int(b, static_cast<int>(word));
    Set s;
    Capture_Toolkit tk;
    ASSERT_EQ(read_back(s, b, tk), TK_Normal) << (tk.messages.empty() ? "" : tk.messages[0]);
    float const expected[6] = {1, 2, 3, 3, 0, 1};
    EXPECT_EQ(std::vector<float>(s.GetPoints(), s.GetPoints() + 6),
              std::vector<float>(expected, expected + 6));
}
