// Point, line, polyline, light and cutting plane records: version-gated
// fields, tagging, array reuse and growth, and refusal of damaged counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/stream/point_records.h"
#include "tests/graphics/stream/record_test_util.h"

// Records are written by a toolkit set to a target version, compared with hand-built bytes, then
// read back by a toolkit set to the same file version, since the version alone tells a reader
// which fields are there. Other tests feed hand-made bodies, without the opcode, to check how
// counts are refused and how arrays are sized. The expected sizes are sums of one opcode byte,
// four bytes per float or count, and one byte for options where the record has them.
TEST(PointRecords, LightOptionsFollowTheVersion)
{
    struct Case {
        unsigned char opcode;
        int version;
        size_t size;
    } const cases[] = {
        {'.', 1169, 13}, {'.', 1170, 14}, {'d', 1169, 13}, {'d', 1450, 14},
        {'X', 1169, 13}, {'X', 1450, 13}, {'|', 1450, 13},
    };
    for (auto const &c : cases) {
        Test_Toolkit tk;
        tk.SetTargetVersion(c.version);
        TK_Point p(c.opcode);
        p.SetPoint(1, 2, 3);
        p.SetOptions(TKO_Light_Camera_Relative);
        Bytes rec = write_record(tk, p);
        ASSERT_EQ(rec.size(), c.size) << c.opcode << " " << c.version;
        Bytes expected = bytes({c.opcode});
        putf(expected, 1);
        putf(expected, 2);
        putf(expected, 3);
        if (c.size == 14)
            put8(expected, 1);
        EXPECT_EQ(rec, expected);

        Test_Toolkit reader;
        set_file_version(reader, c.version);
        TK_Point in(c.opcode);
        ASSERT_EQ(read_record(reader, in, body_of(rec)), TK_Normal);
        // Options that were set but not written are lost, so the 13-byte forms come back as 0 even
        // though the writer had the option on.
        EXPECT_EQ(in.GetOptions(), c.size == 14 ? 1 : 0);
        EXPECT_FLOAT_EQ(in.GetPoint()[2], 3);
        EXPECT_EQ(reader.accumulator().unused(), 0) << "the whole record was consumed";
    }
}

TEST(PointRecords, TaggingFollowsMarkersButNotTextPaths)
{
    Test_Toolkit tk;
    tk.SetWriteFlags(TK_Force_Tags);
    Tsf_Writer w(tk);
    TK_Point marker('X'), path('|');
    TK_Line line;
    ASSERT_EQ(w.record(marker, 7), TK_Normal);
    ASSERT_EQ(w.record(path, 8), TK_Normal);
    ASSERT_EQ(w.record(line, 9), TK_Normal);
    std::vector<char> const &out = w.finish();
    // The offsets checked below follow from this sum: marker at 0 to 12, its tag at 13, text path
    // at 14 to 26, line at 27 to 51, its tag at 52.
    ASSERT_EQ(out.size(), 13u + 1u + 13u + 25u + 1u);
    EXPECT_EQ(out[13], 'q') << "a Tag record follows the marker";
    EXPECT_EQ(out[14], '|') << "and none follows the text path";
    EXPECT_EQ(out[27], 'l');
    EXPECT_EQ(out.back(), 'q');
    int index = -1;
    ASSERT_EQ(tk.KeyToIndex(7, index), TK_Normal);
    // Key 8 was passed to the writer like the others, but without a tag no index is bound to it.
    EXPECT_EQ(tk.KeyToIndex(8, index), TK_NotFound);
}

TEST(PointRecords, PolylineBytesCapacityAndReuse)
{
    Test_Toolkit tk;
    TK_Polypoint empty('L');
    EXPECT_EQ(write_record(tk, empty), bytes({0x4C, 0, 0, 0, 0}));
    TK_Polypoint in('L');
    ASSERT_EQ(read_record(tk, in, bytes({0, 0, 0, 0})), TK_Normal);
    EXPECT_EQ(in.GetCount(), 0);
    // Even a count of zero leaves room for 16 points, and the 24 points below get 40, so both hold
    // 16 more than asked for.
    EXPECT_EQ(in.GetCapacity(), 16);

    TK_Polypoint big('G');
    ASSERT_TRUE(big.SetPoints(24));
    EXPECT_EQ(big.GetCapacity(), 40);
    float const *array = big.GetPoints();
    // Reset has to keep the allocation, otherwise the pointer comparison after the read would
    // fail.
    big.Reset();
    std::vector<float> ten(30);
    for (size_t i = 0; i < ten.size(); ++i)
        ten[i] = static_cast<float>(i);
    TK_Polypoint ten_points('G');
    ten_points.SetPoints(10, ten.data());
    Bytes rec = write_record(tk, ten_points, nullptr, 7);
    // Ten points of three floats take 10 * 3 * 4 = 120 bytes after the opcode and the count.
    ASSERT_EQ(rec.size(), 1u + 4u + 120u);
    ASSERT_EQ(read_record(tk, big, body_of(rec), 5), TK_Normal);
    EXPECT_EQ(big.GetPoints(), array) << "the array is reused";
    EXPECT_EQ(big.GetCapacity(), 40);
    EXPECT_EQ(big.GetCount(), 10);
    EXPECT_FLOAT_EQ(big.GetPoints()[29], 29.0f);
}

// The largest count let through is 1 << 24, so each record kind is tried one above it and at -1.
TEST(PointRecords, DamagedCountsAreRefused)
{
    struct Case {
        unsigned char opcode;
        int count;
        char const *message;
    } const cases[] = {
        {'L', (1 << 24) + 1, "bad Polypoint count"}, {'L', -1, "bad Polypoint count"},
        {'a', (1 << 24) + 1, "bad Area Light count"}, {'a', -1, "bad Area Light count"},
        {'/', (1 << 24) + 1, "bad Cutting Plane count"}, {'/', -1, "bad Cutting Plane count"},
    };
    for (auto const &c : cases) {
        Msg_Toolkit tk;
        // Cutting planes carry a count only from version 1305 on, so the file version must be
        // later for the '/' rows to reach the count check.
        set_file_version(tk, 1450);
        BBaseOpcodeHandler *h = tk.GetOpcodeHandler(c.opcode);
        h->Reset();
        // The body holds the count and nothing more, so the error has to come from the count
        // itself, before any point is asked for.
        Bytes body;
        put32(body, c.count);
        EXPECT_EQ(read_record(tk, *h, body), TK_Error) << c.opcode << " " << c.count;
        EXPECT_EQ(tk.m_last, c.message);
    }
}

TEST(PointRecords, LargeCountGrowsWithTheArrivingPoints)
{
    Test_Toolkit tk;
    TK_Polypoint p('L');
    Bytes body;
    // The count is at the limit and therefore legal, but only 1000 points follow. Taking it at its
    // word would allocate 16777216 * 12 bytes, about 200 MB, for 12000 bytes of input.
    put32(body, 1 << 24);
    for (int i = 0; i < 3 * 1000; ++i)
        putf(body, 1.0f);
    EXPECT_EQ(read_record(tk, p, body, 500), TK_Pending);
    // The bound leaves space for growth in steps, up to four times the points received.
    EXPECT_LE(p.GetCapacity(), 4 * 1000) << "room follows the points that arrived";
}

TEST(PointRecords, AreaAndSpotLightsRoundTrip)
{
    Test_Toolkit tk;
    float pts[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    TK_Area_Light area;
    area.SetPoints(3, pts);
    area.SetOptions(TKO_Area_Light_Both);
    Bytes rec = write_record(tk, area);
    ASSERT_EQ(rec.size(), 1u + 4u + 36u + 1u);
    TK_Area_Light ain;
    ASSERT_EQ(read_record(tk, ain, body_of(rec), 3), TK_Normal);
    EXPECT_EQ(ain.GetCount(), 3);
    EXPECT_EQ(ain.GetOptions(), 3);
    EXPECT_FLOAT_EQ(ain.GetPoints()[7], 1.0f);

    struct Case {
        int options;
        // Counts the optional floats after the options byte: outer, inner and concentration. The
        // unit bits of one angle share a float, so all six bits of 0x3F give three floats, not
        // six.
        size_t floats_after;
    } const cases[] = {{0, 0}, {TKO_Spot_Outer_Degrees, 1},
                       {TKO_Spot_Outer_Field | TKO_Spot_Inner_Percent, 2},
                       {TKO_Spot_Inner_Degrees | TKO_Spot_Concentration, 2},
                       {0x3F, 3}};
    for (auto const &c : cases) {
        TK_Spot_Light spot;
        spot.SetPosition(1, 2, 3);
        spot.SetTarget(4, 5, 6);
        spot.SetOptions(c.options);
        spot.SetOuter(30);
        spot.SetInner(20);
        spot.SetConcentration(0.5f);
        Bytes srec = write_record(tk, spot);
        EXPECT_EQ(srec.size(), 1u + 24u + 1u + 4u * c.floats_after) << c.options;
        TK_Spot_Light sin;
        ASSERT_EQ(read_record(tk, sin, body_of(srec)), TK_Normal);
        EXPECT_EQ(sin.GetOptions(), c.options);
        EXPECT_FLOAT_EQ(sin.GetTarget()[2], 6);
        // The concentration is in the record only when its bit is set, so there is nothing to
        // compare in the other cases.
        if (c.options & TKO_Spot_Concentration)
            EXPECT_FLOAT_EQ(sin.GetConcentration(), 0.5f);
    }
}

TEST(PointRecords, CuttingPlaneCountFollowsTheVersion)
{
    float planes[12] = {1, 0, 0, -1, 0, 1, 0, -2, 0, 0, 1, -3};
    TK_Cutting_Plane three;
    three.SetPlanes(3, planes);
    Test_Toolkit old;
    old.SetTargetVersion(1304);
    Bytes rec = write_record(old, three);
    // Before 1305 the record has no count and holds just the first plane, 1 + 16 bytes. The other
    // two planes are dropped and the write still succeeds.
    Bytes expected = bytes({'/'});
    for (int i = 0; i < 4; ++i)
        putf(expected, planes[i]);
    EXPECT_EQ(rec, expected);
    Test_Toolkit old_reader;
    set_file_version(old_reader, 1304);
    TK_Cutting_Plane in_old;
    ASSERT_EQ(read_record(old_reader, in_old, body_of(rec)), TK_Normal);
    EXPECT_EQ(in_old.GetCount(), 1);
    EXPECT_FLOAT_EQ(in_old.GetPlanes()[3], -1);

    // The planes are set again so that the second write starts from all three, whatever the first
    // one left in the record.
    three.SetPlanes(3, planes);
    Test_Toolkit now;
    now.SetTargetVersion(1305);
    Bytes rec2 = write_record(now, three);
    Bytes expected2 = bytes({'/', 3, 0, 0, 0});
    for (float f : planes)
        putf(expected2, f);
    EXPECT_EQ(rec2, expected2);
    Test_Toolkit reader;
    set_file_version(reader, 1305);
    TK_Cutting_Plane in;
    ASSERT_EQ(read_record(reader, in, body_of(rec2), 6), TK_Normal);
    EXPECT_EQ(in.GetCount(), 3);
    EXPECT_FLOAT_EQ(in.GetPlanes()[11], -3);
}

TEST(PointRecords, LineAndClones)
{
    Test_Toolkit tk;
    float six[6] = {1, 2, 3, 4, 5, 6};
    TK_Line line;
    line.SetPoints(six);
    Bytes rec = write_record(tk, line);
    ASSERT_EQ(rec.size(), 25u);
    TK_Line in;
    ASSERT_EQ(read_record(tk, in, body_of(rec), 4), TK_Normal);
    EXPECT_FLOAT_EQ(in.GetPoints()[5], 6);

    TK_Point light('d');
    TK_Polypoint polygon('G');
    BBaseOpcodeHandler *sources[] = {&light, &polygon, &line};
    for (BBaseOpcodeHandler *s : sources) {
        BBaseOpcodeHandler *made = nullptr;
        ASSERT_EQ(s->Clone(tk, &made), TK_Normal);
        // One class serves several opcodes, so a clone of the right type could still carry the
        // wrong opcode. Both are checked.
        EXPECT_EQ(made->Opcode(), s->Opcode());
        EXPECT_EQ(typeid(*made), typeid(*s));
        // The clone belongs to the caller.
        delete made;
    }
}
