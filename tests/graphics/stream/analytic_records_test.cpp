// Circle, ellipse, sphere, cylinder, polycylinder and grid records: their
// layouts by version, their round trips and the polycylinder's limits.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/stream/analytic_records.h"
#include "tests/graphics/stream/geometry_test_support.h"

namespace {

// The twelve components all differ, so a single float found at an offset or returned by a getter
// shows which point it came from: 9 occurs only as kC[2], -3 only as kD[2].
float const kA[3] = {1, 2, 3}, kB[3] = {4, 5, 6}, kC[3] = {7, 8, 9}, kD[3] = {-1, -2, -3};

// Writes a record for a target version; answers its bytes (opcode first).
std::vector<char> written(BBaseOpcodeHandler &h, int version, TK_Status expect = TK_Normal)
{
    // A new toolkit for each call keeps one target version from reaching the next record. The
    // status is checked with EXPECT, so the bytes are still returned when it differs; an empty
    // vector together with TK_Normal means the version has no such record.
    Capture_Toolkit tk;
    tk.SetTargetVersion(version);
    TK_Status status;
    std::vector<char> b = write_bytes(tk, h, status);
    EXPECT_EQ(status, expect);
    return b;
}

// Reads a record's bytes after its opcode, as a file of the version.
TK_Status read_back(BBaseOpcodeHandler &h, std::vector<char> const &b, int version,
                    Capture_Toolkit *tk_out = nullptr)
{
    Capture_Toolkit own;
    Capture_Toolkit &tk = tk_out != nullptr ? *tk_out : own;
    // The copy starts at b.begin() + 1, so b must hold at least its opcode.
    return read_part(tk, h, std::vector<char>(b.begin() + 1, b.end()), version);
}

float at(std::vector<char> const &b, size_t offset)
{
    // memcpy reads the float at any alignment, which offsets such as 1 and 33 need. The four bytes
    // must lie inside b, so callers assert the size first.
    float f;
    std::memcpy(&f, b.data() + offset, 4);
    return f;
}

} // namespace

TEST(CircleRecord, OptionByteAndCentreFromVersion1215)
{
    // Sizes add up as opcode 1 + nine floats 36 = 37; from 1215 one option byte makes 38, and a
    // centre adds 12 bytes for 50. At 1214 the centre is set but dropped, so the size stays 37.
    struct Case {
        int version;
        bool centre;
        size_t size;
    } const cases[] = {{1214, true, 37}, {1215, false, 38}, {1215, true, 50}};
    for (auto const &c : cases) {
        TK_Circle arc('c');
        arc.SetStart(kA);
        arc.SetMiddle(kB);
        arc.SetEnd(kC);
        if (c.centre)
            arc.SetCenter(kD);
        std::vector<char> b = written(arc, c.version);
        ASSERT_EQ(b.size(), c.size) << c.version;
        EXPECT_EQ(b[0], 'c');
        EXPECT_EQ(at(b, 1), 1.0f);
        // Offset 33 is 1 + 8 * 4, the last of the nine floats: z of the end point.
        EXPECT_EQ(at(b, 33), 9.0f);
        if (c.version >= 1215) {
            EXPECT_EQ(b[37], c.centre ? 1 : 0);
        }
        TK_Circle back('c');
        // The option is preset to 1 so that the read has to clear it when the stream carries no
        // centre; otherwise the check for 0 below would fail.
        back.SetOptions(1);
        ASSERT_EQ(read_back(back, b, c.version), TK_Normal);
        EXPECT_EQ(back.GetEnd()[2], 9.0f);
        EXPECT_EQ(back.GetOptions(), c.version >= 1215 && c.centre ? 1 : 0);
        if (c.version >= 1215 && c.centre)
            EXPECT_EQ(back.GetCenter()[2], -3.0f);
    }
}

TEST(EllipseRecord, OnlyTheArcCarriesParameters)
{
    // The opcode given to the constructor decides the layout: the limits follow the 36 bytes of
    // points only under 'e', which puts them at offsets 37 and 41.
    TK_Ellipse full('E'), arc('e');
    full.SetPoints(kA, kB, kC);
    arc.SetPoints(kA, kB, kC);
    arc.SetLimits(0.25f, 0.75f);
    std::vector<char> f = written(full, 1450), a = written(arc, 1450);
    EXPECT_EQ(f.size(), 1u + 36);
    ASSERT_EQ(a.size(), 1u + 44);
    EXPECT_EQ(at(a, 37), 0.25f);
    EXPECT_EQ(at(a, 41), 0.75f);
    TK_Ellipse back('e');
    ASSERT_EQ(read_back(back, a, 1450), TK_Normal);
    EXPECT_EQ(back.GetLimits()[1], 0.75f);
    EXPECT_EQ(back.GetMinor()[0], 7.0f);
}

TEST(SphereRecord, OrientationOnlyWithoutTheDefaultOption)
{
    TK_Sphere plain;
    plain.SetCenter(kA);
    plain.SetRadius(2.0f);
    std::vector<char> b = written(plain, 1450);
    // Opcode and option byte come first, then four floats. The radius follows the three centre
    // floats, at 2 + 12 = 14.
    ASSERT_EQ(b.size(), 2u + 16);
    EXPECT_EQ(static_cast<unsigned char>(b[0]), 0x1A);
    EXPECT_EQ(b[1], 1);
    EXPECT_EQ(at(b, 14), 2.0f);
    // One version below the first that has the record: nothing is written and the status is still
    // TK_Normal. Version 1155 below does write it.
    EXPECT_TRUE(written(plain, 1154).empty());

    TK_Sphere oriented;
    // Clearing the options removes the bit that the plain sphere wrote as 1, so axis and ortho
    // follow as six more floats.
    oriented.SetOptions(0);
    oriented.SetCenter(kA);
    oriented.SetRadius(3.0f);
    oriented.SetAxis(kB);
    oriented.SetOrtho(kC);
    b = written(oriented, 1155);
    ASSERT_EQ(b.size(), 2u + 16 + 24);
    TK_Sphere back;
    ASSERT_EQ(read_back(back, b, 1450), TK_Normal);
    EXPECT_EQ(back.GetAxis()[0], 4.0f);
    EXPECT_EQ(back.GetOrtho()[2], 9.0f);
    // The default orientation keeps the axes of a fresh sphere.
    TK_Sphere fresh, defaults;
    fresh.SetCenter(kA);
    fresh.SetRadius(2.0f);
    ASSERT_EQ(read_back(defaults, written(fresh, 1450), 1450), TK_Normal);
    EXPECT_EQ(defaults.GetAxis()[1], 1.0f);
    EXPECT_EQ(defaults.GetOrtho()[0], 1.0f);
    EXPECT_EQ(defaults.GetRadius(), 2.0f);
}

TEST(CylinderAndGridRecords, LayoutsAndRoundTrips)
{
    TK_Cylinder cylinder;
    // The six floats are two points; only z of the second is non-zero, so index 5 shows that the
    // whole array came back.
    float axis[6] = {0, 0, 0, 0, 0, 5};
    cylinder.SetAxis(axis);
    cylinder.SetRadius(0.5f);
    cylinder.SetCaps(3);
    EXPECT_TRUE(written(cylinder, 649).empty());
    std::vector<char> b = written(cylinder, 650);
    ASSERT_EQ(b.size(), 1u + 24 + 4 + 1);
    TK_Cylinder back;
    ASSERT_EQ(read_back(back, b, 650), TK_Normal);
    EXPECT_EQ(back.GetAxis()[5], 5.0f);
    EXPECT_EQ(back.GetCaps(), 3);

    TK_Grid grid;
    grid.SetType(1);
    grid.SetPoints(kA, kB, kC);
    // The negative count shows that the sign survives the four-byte field.
    grid.SetCounts(4, -2);
    b = written(grid, 1450);
    ASSERT_EQ(b.size(), 1u + 1 + 36 + 8);
    TK_Grid g;
    ASSERT_EQ(read_back(g, b, 1450), TK_Normal);
    EXPECT_EQ(g.GetType(), 1);
    EXPECT_EQ(g.GetCounts()[1], -2);
    EXPECT_EQ(g.GetPoints()[8], 9.0f);
}

namespace {

// The options are ORed into those already present, because the setters called before have set bits
// of their own. A failing ASSERT leaves only this helper, not the test that called it.
void fill_tube(TK_PolyCylinder &tube, unsigned char options)
{
    float points[9] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    ASSERT_EQ(tube.SetPoints(3, points), 0);
    float radius = 0.25f;
    ASSERT_EQ(tube.SetRadii(1, &radius), 0);
    tube.SetEndNormal(0, kA);
    tube.SetEndNormal(1, kB);
    tube.SetCylinderOptions(static_cast<unsigned char>(tube.GetCylinderOptions() | options));
}

} // namespace

TEST(PolyCylinderRecord, EndNormalsAndAttributesFromVersion805)
{
    // 805 with options 0x1F: both normals and the attribute section.
    // The tube's points carry normals: direction codes at the default
    // depth, the all form (code 1, scheme 3, 10 bits, 4 bytes of codes).
    TK_PolyCylinder tube;
    fill_tube(tube, 0x1F);
    ASSERT_EQ(tube.set_vertex_flags(), 0);
    ASSERT_EQ(tube.set_vertex_normals(), 0);
    for (int i = 0; i < 3; ++i) {
        float *n = tube.GetVertexNormals() + 3 * i;
        n[0] = 0;
        n[1] = 0;
        n[2] = 1;
        tube.GetVertexFlags()[i] = TK_Polyhedron::Vertex_Normal;
    }
    // The flags were written directly into the array, so the count has to be set by hand to match
    // them; three of three points lead to the all form.
    tube.SetVertexNormalCount(3);
    std::vector<char> b = written(tube, 805);
    // Opcode 1, point count 4, three points 36, radius count 4 and one radius 4: the option byte
    // stands at offset 49.
    size_t const radii_end = 1 + 4 + 36 + 4 + 4;
    ASSERT_GT(b.size(), radii_end + 1 + 24);
    // The setter's bits 0x40 and 0x80 reach the stream from 805 on.
    EXPECT_EQ(static_cast<unsigned char>(b[radii_end]), 0x1F | 0x40 | 0x80);
    EXPECT_EQ(at(b, radii_end + 1), 1.0f);
    EXPECT_EQ(at(b, radii_end + 13), 4.0f);
    size_t const section = radii_end + 1 + 24;
    // Code, scheme and bits take 3 bytes and the length 4; three 10-bit codes are 30 bits and fill
    // one 4-byte word; the last byte is the closing 0.
    ASSERT_EQ(b.size(), section + 3 + 4 + 4 + 1);
    EXPECT_EQ(b[section], 1);
    EXPECT_EQ(b[section + 1], 3);
    EXPECT_EQ(b[section + 2], 10);
    EXPECT_EQ(b.back(), 0);
    TK_PolyCylinder back;
    ASSERT_EQ(read_back(back, b, 805), TK_Normal);
    ASSERT_NE(back.GetVertexNormals(), nullptr);
    // Index 5 is z of the second point's normal. The tolerance is wide because the code stands for
    // a table direction near (0, 0, 1).
    EXPECT_NEAR(back.GetVertexNormals()[5], 1.0f, 0.05f);
    EXPECT_EQ(back.GetVertexNormalCount(), 3);

    // 804: only the cap bits of the option byte, and nothing after it.
    TK_PolyCylinder old;
    fill_tube(old, 0x1F);
    b = written(old, 804);
    ASSERT_EQ(b.size(), radii_end + 1);
    EXPECT_EQ(b.back(), 3);
    // 704: no record at all.
    TK_PolyCylinder none;
    fill_tube(none, 0x1F);
    EXPECT_TRUE(written(none, 704).empty());
}

TEST(PolyCylinderRecord, RoundTripWithVertexAttributes)
{
    TK_PolyCylinder tube;
    fill_tube(tube, 0x1D);
    ASSERT_EQ(tube.set_vertex_flags(), 0);
    ASSERT_EQ(tube.set_vertex_marker_sizes(), 0);
    Capture_Toolkit tk;
    // Through a whole stream: the toolkit's table handler reads it.
    Tsf_Writer w(tk);
    w.header();
    ASSERT_EQ(w.record(tube), TK_Normal);
    w.opcode(0x00);
    std::vector<char> stream = w.finish();
    std::string path = temp_path("polycylinder.tsf");
    ASSERT_TRUE(write_file(path, stream));
    Capture_Toolkit reader;
    EXPECT_EQ(TK_Read_Stream_File(path.c_str(), &reader), TK_Complete);

    TK_PolyCylinder fresh;
    // 0x15 lacks 0x02 and 0x08. The first end normal comes back, while the second keeps the zero
    // it had in the new record.
    fill_tube(fresh, 0x15);
    std::vector<char> b = written(fresh, 1450);
    TK_PolyCylinder back;
    ASSERT_EQ(read_back(back, b, 1450), TK_Normal);
    EXPECT_EQ(back.GetPointCount(), 3);
    EXPECT_EQ(back.GetPoints()[7], 1.0f);
    EXPECT_EQ(back.GetRadiusCount(), 1);
    EXPECT_EQ(back.GetRadii()[0], 0.25f);
    EXPECT_EQ(back.GetEndNormal(0)[2], 3.0f);
    EXPECT_EQ(back.GetEndNormal(1)[2], 0.0f); // 0x08 clear: not written
}

TEST(PolyCylinderRecord, CountsBeyondTheLimitFailBeforeAllocating)
{
    struct Case {
        std::vector<char> bytes;
        char const *message;
    };
    std::vector<char> big, radii;
    // 16777217 is 2^24 + 1, one more than the count accepted further down. In the second case the
    // point count 0 passes, so that the reader gets as far as the radius count of -1.
    put_int(big, 16777217);
    put_int(radii, 0);
    put_int(radii, -1);
    Case const cases[] = {{big, "bad TK_PolyCylinder count"},
                          {radii, "bad TK_PolyCylinder radius_count"}};
    for (auto const &c : cases) {
        Capture_Toolkit tk;
        TK_PolyCylinder tube;
        EXPECT_EQ(read_part(tk, tube, c.bytes), TK_Error);
        EXPECT_TRUE(tk.reported(c.message)) << c.message;
    }
    // A large count with few points waits for the points without taking
    // memory for all of them.
    std::vector<char> cut;
    // 2^24 points of 12 bytes would be 201326592 bytes. Only one float is there, so the read has
    // to end as pending and not as an error.
    put_int(cut, 16777216);
    put_float(cut, 1.0f);
    Capture_Toolkit tk;
    TK_PolyCylinder tube;
    EXPECT_EQ(read_part(tk, tube, cut), TK_Pending);
}

TEST(AnalyticRecords, InstalledInTheOpcodeTable)
{
    Test_Toolkit tk;
    // Several opcodes share a class, so the clone's own opcode is compared and not just its
    // existence. The clone belongs to the test, which deletes it.
    for (int op : {'C', 'c', '\\', 'w', 'E', 'e', 'Y', 'Q', 'g', '\x1A', '\x10'}) {
        BBaseOpcodeHandler *made = nullptr;
        ASSERT_EQ(tk.GetOpcodeHandler(static_cast<unsigned char>(op))->Clone(tk, &made), TK_Normal) << op;
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->Opcode(), static_cast<unsigned char>(op));
        delete made;
    }
}
