// Fuzz seeds of whole-file reading for the geometry records: meshes with
// every attribute stream, the circle-to-grid records and polyline sets.
// The test keeps the seeds in the source tree valid and in step with the
// writer; with TOLVAR_WRITE_SEEDS set to a folder, it writes them there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/stream/analytic_records.h"
#include "graphics/stream/polyline_set.h"
#include "tests/graphics/stream/geometry_test_support.h"

namespace {

// A mesh whose attribute arrays and counts the seeds fill directly.
struct Seed_Mesh : TK_Mesh {
    using TK_Polyhedron::m_ecolorcount;
    using TK_Polyhedron::m_ecolors;
    using TK_Polyhedron::m_eflags;
    using TK_Polyhedron::m_enormalcount;
    using TK_Polyhedron::m_enormals;
    using TK_Polyhedron::m_epatterns;
    using TK_Polyhedron::m_epatternstrings;
    using TK_Polyhedron::m_epatterncount;
    using TK_Polyhedron::m_eweights;
    using TK_Polyhedron::m_eweightcount;
    using TK_Polyhedron::m_fcolorcount;
    using TK_Polyhedron::m_fcolors;
    using TK_Polyhedron::m_fflags;
    using TK_Polyhedron::m_findexcount;
    using TK_Polyhedron::m_findices;
    using TK_Polyhedron::m_fnormalcount;
    using TK_Polyhedron::m_fnormals;
    using TK_Polyhedron::m_fpatterncount;
    using TK_Polyhedron::m_fpatterns;
    using TK_Polyhedron::m_fregions;
    using TK_Polyhedron::m_fvisibilities;
    using TK_Polyhedron::m_fvisibilitycount;
    using TK_Polyhedron::m_normalcount;
    using TK_Polyhedron::m_normals;
    using TK_Polyhedron::m_paramcount;
    using TK_Polyhedron::m_params;
    using TK_Polyhedron::m_vfcolorcount;
    using TK_Polyhedron::m_vfcolors;
    using TK_Polyhedron::m_vmindexcount;
    using TK_Polyhedron::m_vmindices;
    using TK_Polyhedron::m_vflags;
    using TK_Polyhedron::m_vmsizecount;
    using TK_Polyhedron::m_vmsizes;
    using TK_Polyhedron::m_vmsymbolcount;
    using TK_Polyhedron::m_vmsymbols;
    using TK_Polyhedron::m_vmsymbolstrings;
    using TK_Polyhedron::m_vmvisibilities;
    using TK_Polyhedron::m_vmvisibilitycount;
};

// A polycylinder whose point colours the seeds fill directly.
struct Seed_Tube : TK_PolyCylinder {
    using TK_Polyhedron::m_vfcolorcount;
    using TK_Polyhedron::m_vfcolors;
};

// Makes a separate array with room for the terminating zero. The callers store it in a mesh's name
// arrays and do not delete it themselves.
char *copy_text(char const *text)
{
    char *made = new char[std::strlen(text) + 1];
    std::strcpy(made, text);
    return made;
}

// A 3 x 3 mesh with every stream; every second element in the sparse
// variant.
void fill_attributes(Seed_Mesh &m, bool all)
{
    // These ASSERTs leave only this function, which is why it returns nothing; the caller goes on
    // with a partly filled mesh. Each call answers 0 on success.
    ASSERT_EQ(m.SetGrid(3, 3), 0);
    int const points = 9, faces = m.GetFaceCount();
    // Gives 0, 2.5, 1.5, 0.5, 3, 2, 1 and then repeats. The values are all multiples of a half
    // between 0 and 3, and neighbouring points differ.
    for (int i = 0; i < 3 * points; ++i)
        m.GetPoints()[i] = static_cast<float>((i * 5) % 7) * 0.5f;
    m.SetOptions(TK_Polyhedron::Option_Compressed_Points | TK_Polyhedron::Option_Attributes);
    // The arrays have to be set up before the loops below, which write into them directly by
    // index.
    ASSERT_EQ(m.set_vertex_flags(), 0);
    ASSERT_EQ(m.set_face_flags(), 0);
    ASSERT_EQ(m.set_vertex_normals(), 0);
    ASSERT_EQ(m.set_vertex_parameters(2), 0);
    ASSERT_EQ(m.set_vertex_face_colors(), 0);
    ASSERT_EQ(m.set_vertex_marker_indices(), 0);
    ASSERT_EQ(m.set_vertex_marker_visibilities(), 0);
    ASSERT_EQ(m.set_vertex_marker_sizes(), 0);
    ASSERT_EQ(m.set_vertex_marker_symbols(), 0);
    ASSERT_EQ(m.set_face_colors(), 0);
    ASSERT_EQ(m.set_face_indices(), 0);
    ASSERT_EQ(m.set_face_regions(), 0);
    ASSERT_EQ(m.set_face_normals(), 0);
    ASSERT_EQ(m.set_face_visibilities(), 0);
    ASSERT_EQ(m.set_face_patterns(), 0);
    ASSERT_EQ(m.set_edge_colors(), 0);
    ASSERT_EQ(m.set_edge_normals(), 0);
    ASSERT_EQ(m.set_edge_patterns(), 0);
    ASSERT_EQ(m.set_edge_weights(), 0);
    int const edges = m.GetEdgeCount();
    int listed = 0;
    for (int i = 0; i < points; ++i) {
        // In the sparse variant the points 0, 2, 4, 6 and 8 count, so listed ends at 5; in the
        // full one it ends at 9. Values are stored for the other points too, but their flags are
        // not set.
        bool has = all || i % 2 == 0;
        listed += has;
        // A unit vector, since 0.36 + 0.64 = 1, with the sign of y alternating from point to
        // point.
        m.m_normals[3 * i] = 0.6f;
        m.m_normals[3 * i + 1] = i % 2 ? 0.8f : -0.8f;
        m.m_normals[3 * i + 2] = 0.0f;
        m.m_params[2 * i] = 0.1f * static_cast<float>(i);
        m.m_params[2 * i + 1] = 1.0f - 0.1f * static_cast<float>(i);
        // Each channel is one of 0, 1/3, 2/3 and 1, so the range from 0 to 1 is used up to both
        // ends.
        for (int c = 0; c < 3; ++c)
            m.m_vfcolors[3 * i + c] = static_cast<float>((i + c) % 4) / 3.0f;
        m.m_vmindices[i] = static_cast<float>(i);
        m.m_vmvisibilities[i] = static_cast<unsigned char>(i % 2);
        m.m_vmsizes[i] = 1.5f;
        // In the sparse variant, point 4 is the one that gets a symbol name below. It is even, so
        // it is among the listed points and its name is part of the seed.
        m.m_vmsymbols[i] = static_cast<unsigned char>(i == 4 ? 255 : i);
        if (has)
            m.m_vflags[i] = 0x7FF;
    }
    if (!all) {
        ASSERT_EQ(m.set_vertex_marker_symbol_names(), 0);
        m.m_vmsymbolstrings[4] = copy_text("ring");
    }
    // The counts are set by hand because the arrays were filled without the mesh's setters. They
    // must equal the number of points whose flags were set.
    m.m_normalcount = m.m_paramcount = m.m_vfcolorcount = m.m_vmindexcount = listed;
    m.m_vmvisibilitycount = m.m_vmsizecount = m.m_vmsymbolcount = listed;
    int faces_listed = 0;
    for (int f = 0; f < faces; ++f) {
        // The odd faces count here, where the points used the even ones, so the first face is
        // absent from the sparse lists.
        bool has = all || f % 2 == 1;
        faces_listed += has;
        for (int c = 0; c < 3; ++c)
            m.m_fcolors[3 * f + c] = static_cast<float>((f + c) % 5) / 4.0f;
        m.m_findices[f] = static_cast<float>(f % 3);
        // The full variant has rising regions, 0 0 0 1 1 1 and so on; the sparse one has falling
        // regions, 7 7 6 6. They are set for each face, and no count is kept for them below.
        m.m_fregions[f] = all ? f / 3 : 7 - f / 2;
        m.m_fnormals[3 * f] = 0.0f;
        m.m_fnormals[3 * f + 1] = 0.0f;
        m.m_fnormals[3 * f + 2] = 1.0f;
        m.m_fvisibilities[f] = 1;
        m.m_fpatterns[f] = static_cast<unsigned char>(f);
        if (has)
            m.m_fflags[f] = 0x1F;
    }
    // As with the points, these must match the number of faces flagged in the loop.
    m.m_fcolorcount = m.m_findexcount = m.m_fnormalcount = faces_listed;
    m.m_fvisibilitycount = m.m_fpatterncount = faces_listed;
    int edges_listed = 0;
    for (int e = 0; e < edges; ++e) {
        // Edges are thinned to every third one, 0, 3, 6 and so on, not every second as the points
        // and faces are.
        bool has = all || e % 3 == 0;
        edges_listed += has;
        for (int c = 0; c < 3; ++c) {
            m.m_ecolors[3 * e + c] = 0.25f * static_cast<float>(c);
            m.m_enormals[3 * e + c] = c == 0 ? 1.0f : 0.0f;
        }
        // Edge 3 gets 255 only in the sparse variant, where it is given the name "dash" below.
        // Being a multiple of 3, it is among the listed edges.
        m.m_epatterns[e] = static_cast<unsigned char>(e == 3 && !all ? 255 : 1);
        m.m_eweights[e] = 2.0f;
        if (has)
            m.m_eflags[e] = 0x35; // colour, normal, pattern, weight
    }
    if (!all) {
        ASSERT_EQ(m.set_edge_pattern_names(), 0);
        m.m_epatternstrings[3] = copy_text("dash");
    }
    // Counted in the loop above, so the four edge counts agree with the flags.
    m.m_ecolorcount = m.m_enormalcount = m.m_epatterncount = m.m_eweightcount = edges_listed;
}

std::vector<char> attributes()
{
    Test_Toolkit tk;
    tk.SetWriteFlags(TK_Disable_Compression | TK_Disable_Instancing);
    Tsf_Writer w(tk);
    // The first and third mesh have the same content and differ only in the settings in force when
    // they are written. The second is the sparse one.
    Seed_Mesh all, sparse, plain;
    fill_attributes(all, true);
    fill_attributes(sparse, false);
    fill_attributes(plain, true);
    w.header();
    w.record(all);
    // Settings are changed between records, so each mesh is written under different ones. The
    // order of these lines is part of the seed: moving a setting across a record changes its
    // bytes.
    tk.SetNumNormalBits(48);
    w.record(sparse);
    // The two disabling flags are repeated, so that the third mesh is also written without
    // compression and instancing. The two new ones select other forms for its normals and
    // attributes.
    tk.SetWriteFlags(TK_Disable_Compression | TK_Disable_Instancing |
                     TK_Full_Resolution_Normals | TK_Vertex_Attribute_Scheme);
    w.record(plain);
    w.opcode(0x00);
    return w.finish();
}

std::vector<char> analytic()
{
    Test_Toolkit tk;
    tk.SetWriteFlags(TK_Disable_Compression);
    Tsf_Writer w(tk);
    float const a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0}, d[3] = {0.5f, 0.5f, 0};
    // The circle is left without a centre and the arc is given one, so both forms of the record
    // are in the seed.
    TK_Circle circle('C'), arc('c');
    circle.SetStart(a);
    circle.SetMiddle(b);
    circle.SetEnd(c);
    arc.SetStart(b);
    arc.SetMiddle(c);
    arc.SetEnd(a);
    arc.SetCenter(d);
    TK_Ellipse ellipse('e');
    ellipse.SetPoints(a, b, c);
    ellipse.SetLimits(0.0f, 0.5f);
    TK_Sphere sphere;
    sphere.SetOptions(0);
    sphere.SetCenter(d);
    sphere.SetRadius(2.0f);
    sphere.SetAxis(c);
    sphere.SetOrtho(b);
    TK_Cylinder cylinder;
    // Two end points in a row: the axis runs from the origin to z = 3.
    float axis[6] = {0, 0, 0, 0, 0, 3};
    cylinder.SetAxis(axis);
    cylinder.SetRadius(0.5f);
    cylinder.SetCaps(2);
    TK_Grid grid;
    grid.SetType(1);
    grid.SetPoints(a, b, c);
    grid.SetCounts(3, 4);
    Seed_Tube tube;
    // Three points of three numbers each, with one radius for each point below.
    float points[9] = {0, 0, 0, 1, 0, 0, 1, 1, 1};
    float radii[3] = {0.1f, 0.2f, 0.3f};
    tube.SetPoints(3, points);
    tube.SetRadii(3, radii);
    tube.SetEndNormal(0, b);
    // Added to the current options and not put in their place, so bits already set on the tube are
    // kept.
    tube.SetCylinderOptions(static_cast<unsigned char>(tube.GetCylinderOptions() | 0x17));
    tube.set_vertex_flags();
    tube.set_vertex_face_colors();
    // Flags and colours are written straight into the arrays set up just above. Each of the three
    // points is flagged, so the count after the loop has to be 3.
    for (int i = 0; i < 3; ++i) {
        tube.GetVertexFlags()[i] = TK_Polyhedron::Vertex_Face_Color;
        for (int k = 0; k < 3; ++k)
            tube.m_vfcolors[3 * i + k] = static_cast<float>(i + k) / 5.0f;
    }
    tube.m_vfcolorcount = 3;
    w.header();
    // These records are written in list order, followed by the tube, so reordering the list
    // changes the seed.
    for (BBaseOpcodeHandler *h : std::vector<BBaseOpcodeHandler *>{
             &circle, &arc, &ellipse, &sphere, &cylinder, &grid})
        w.record(*h);
    w.record(tube);
    w.opcode(0x00);
    return w.finish();
}

std::vector<char> polylines()
{
    Test_Toolkit tk;
    tk.SetWriteFlags(TK_Disable_Compression);
    Tsf_Writer w(tk);
    TK_PolyPolypoint flat, heights, single;
    // The lengths add up to 3 + 2 + 2 = 7, the number of points, and so to 21 floats. All three
    // must be changed together.
    int lengths[3] = {3, 2, 2};
    float flat_points[21] = {0, 0, 0, 1, 2, 0, 2, 1, 0, 5, 5, 0, 6, 4, 0, 1, 1, 0, 3, 3, 0};
    flat.set_lengths(3);
    std::memcpy(flat.GetLengths(), lengths, sizeof lengths);
    flat.set_points(7);
    std::memcpy(flat.GetPoints(), flat_points, sizeof flat_points);
    heights.set_lengths(3);
    std::memcpy(heights.GetLengths(), lengths, sizeof lengths);
    heights.set_points(7);
    std::memcpy(heights.GetPoints(), flat_points, sizeof flat_points);
    // One height for each polyline, with the limits taken from the lengths: points 0 to 2 are at
    // 1, points 3 and 4 at 2, points 5 and 6 at 4. The x and y values stay those of the flat set.
    for (int i = 0; i < 7; ++i)
        heights.GetPoints()[3 * i + 2] = i < 3 ? 1.0f : i < 5 ? 2.0f : 4.0f;
    heights.SetOptions(TK_PolyPolypoint::Option_Compressed | TK_PolyPolypoint::Option_Primitive_Count);
    single.set_lengths(1);
    single.GetLengths()[0] = 4;
    single.set_points(4);
    // Every third number is the height 5 and the others are their own index, which gives the
    // points (0, 1, 5), (3, 4, 5), (6, 7, 5) and (9, 10, 5).
    for (int i = 0; i < 12; ++i)
        single.GetPoints()[i] = i % 3 == 2 ? 5.0f : static_cast<float>(i);
    single.SetOptions(TK_PolyPolypoint::Option_Compressed | TK_PolyPolypoint::Option_Single_Polyline);
    w.header();
    w.record(flat);
    w.record(heights);
    w.record(single);
    w.opcode(0x00);
    return w.finish();
}

struct Seed {
    char const *name;
    std::vector<char> bytes;
};

// Built from the source folder given at compile time, so the test finds the seeds from any working
// directory.
std::filesystem::path seed_folder()
{
    return std::filesystem::path(TOLVAR_SOURCE_DIR) / "fuzz" / "stream" / "seeds";
}

} // namespace

TEST(GeometrySeeds, SeedsAreCompleteStreamsAndMatchTheWriter)
{
    std::vector<Seed> const seeds = {{"attribute_streams.tsf", attributes()},
                                     {"analytic_records.tsf", analytic()},
                                     {"polyline_sets.tsf", polylines()}};
    // Runs before the comparison, so when the variable names the source tree's seed folder, the
    // same run already compares against the new files. Folders that do not exist are created.
    if (char const *out = std::getenv("TOLVAR_WRITE_SEEDS")) {
        std::filesystem::create_directories(out);
        for (auto const &s : seeds)
            ASSERT_TRUE(write_file((std::filesystem::path(out) / s.name).string(), s.bytes));
    }
    for (auto const &s : seeds) {
        // Keeps each seed small, under 4 KB.
        EXPECT_LT(s.bytes.size(), 4096u) << s.name;
        std::string path = temp_path(s.name);
        ASSERT_TRUE(write_file(path, s.bytes));
        // A new toolkit for each seed, so no state passes from one file to the next. Its first
        // message, if there is one, is added to the failure text.
        Capture_Toolkit tk;
        EXPECT_EQ(TK_Read_Stream_File(path.c_str(), &tk), TK_Complete)
            << s.name << (tk.messages.empty() ? "" : ": " + tk.messages[0]);
        std::string kept = read_text((seed_folder() / s.name).string());
        // The string is built from the full byte range, so zero bytes inside the stream take part
        // in the comparison.
        EXPECT_EQ(kept, std::string(s.bytes.begin(), s.bytes.end()))
            << s.name << " differs from the writer's; regenerate with TOLVAR_WRITE_SEEDS="
            << seed_folder().string();
    }
}
