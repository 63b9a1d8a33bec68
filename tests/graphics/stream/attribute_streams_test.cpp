// The attribute streams of the polyhedron section: the choice of form and
// scheme, exact layouts of the small cases, round trips of every vertex
// stream in its all and sparse form, the face and edge streams, and the
// readers' refusal of damaged streams.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/graphics/stream/geometry_test_support.h"

namespace {

// A mesh that writes and reads only its attribute section, with every
// field the tests reach. A grid of 1 x n points has no faces; 2 x c has
// 2c - 2 faces.
struct Stream_Record : TK_Mesh {
    // Both overrides go straight to the polyhedron part, so neither points nor faces are in the
    // bytes. A record that reads them needs a grid of the same size beforehand.
    TK_Status Write(BStreamFileToolkit &tk) override { return TK_Polyhedron::Write(tk); }
    TK_Status Read(BStreamFileToolkit &tk) override { return TK_Polyhedron::Read(tk); }
    // The test writer resets a record after writing it; this one keeps its
    // content so that tests compare it with what was read back.
    void Reset() override {}
    using TK_Polyhedron::m_eflags;
    using TK_Polyhedron::m_eweights;
    using TK_Polyhedron::m_enormalcount;
    using TK_Polyhedron::m_enormals;
    using TK_Polyhedron::m_epatterncount;
    using TK_Polyhedron::m_epatterns;
    using TK_Polyhedron::m_epatternstrings;
    using TK_Polyhedron::m_evisibilities;
    using TK_Polyhedron::m_evisibilitycount;
    using TK_Polyhedron::m_fcolorcount;
    using TK_Polyhedron::m_fcolors;
    using TK_Polyhedron::m_fflags;
    using TK_Polyhedron::m_findexcount;
    using TK_Polyhedron::m_findices;
    using TK_Polyhedron::m_fnormals;
    using TK_Polyhedron::m_fnormalcount;
    using TK_Polyhedron::m_fpatterns;
    using TK_Polyhedron::m_fpatterncount;
    using TK_Polyhedron::m_fregions;
    using TK_Polyhedron::m_fvisibilities;
    using TK_Polyhedron::m_fvisibilitycount;
    using TK_Polyhedron::m_normalcount;
    using TK_Polyhedron::m_normals;
    using TK_Polyhedron::m_paramcount;
    using TK_Polyhedron::m_params;
    using TK_Polyhedron::m_paramwidth;
    using TK_Polyhedron::m_vecolorcount;
    using TK_Polyhedron::m_vecolors;
    using TK_Polyhedron::m_veindexcount;
    using TK_Polyhedron::m_veindices;
    using TK_Polyhedron::m_vfcolorcount;
    using TK_Polyhedron::m_vfcolors;
    using TK_Polyhedron::m_vfindexcount;
    using TK_Polyhedron::m_vfindices;
    using TK_Polyhedron::m_vflags;
    using TK_Polyhedron::m_vmcolorcount;
    using TK_Polyhedron::m_vmcolors;
    using TK_Polyhedron::m_vmindexcount;
    using TK_Polyhedron::m_vmindices;
    using TK_Polyhedron::m_vmsizecount;
    using TK_Polyhedron::m_vmsizes;
    using TK_Polyhedron::m_vmsymbolcount;
    using TK_Polyhedron::m_vmsymbols;
    using TK_Polyhedron::m_vmsymbolstrings;
    using TK_Polyhedron::m_vmvisibilities;
    using TK_Polyhedron::m_vmvisibilitycount;
};

// Plain char may be signed, in which case a byte of 255 would compare as -1; the tests compare
// codes and layouts through this unsigned copy.
std::vector<unsigned char> u(std::vector<char> const &b)
{
    return std::vector<unsigned char>(b.begin(), b.end());
}

// Each byte is made unsigned before it is shifted, as a negative char would otherwise set the
// higher bits too. Four bytes must exist from the given offset.
int le_int(std::vector<char> const &b, size_t at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
    return static_cast<int>(v);
}

float le_float(std::vector<char> const &b, size_t at)
{
    int i = le_int(b, at);
    float f;
    std::memcpy(&f, &i, 4);
    return f;
}

// A deterministic spread of values in [lo, hi].
float spread(int i, int salt, float lo, float hi)
{
    // Unsigned arithmetic wraps without undefined behaviour, so the values are the same on each
    // run. The salt gives each component its own sequence.
    unsigned h = static_cast<unsigned>(i) * 2654435761u + static_cast<unsigned>(salt) * 40503u;
    h ^= h >> 13;
    // The remainder runs from 0 to 10006, so the quotient can reach both 0 and 1 and the result
    // both ends of the range.
    return lo + (hi - lo) * static_cast<float>(h % 10007) / 10006.0f;
}

void unit(float *n, int i)
{
    float x = spread(i, 1, -1, 1), y = spread(i, 2, -1, 1), z = spread(i, 3, -1, 1);
    float len = std::sqrt(x * x + y * y + z * z);
    // A vector close to zero has no usable direction, and dividing by its length would magnify
    // rounding errors; x = 1 gives one that lies almost along the x axis.
    if (len < 1e-3f) {
        x = 1;
        len = 1;
    }
    n[0] = x / len;
    n[1] = y / len;
    n[2] = z / len;
}

// Normals on n points, every point or every second one flagged.
void give_normals(Stream_Record &r, bool all, int every = 2)
{
    ASSERT_EQ(r.set_vertex_normals(), 0);
    // Existing flags are kept, so a record that already has other attributes does not lose them.
    if (r.m_vflags == nullptr)
        ASSERT_EQ(r.set_vertex_flags(), 0);
    int n = r.GetPointCount();
    r.m_normalcount = 0;
    // Every point gets a vector, but only flagged points are counted, since count and flags have
    // to agree: 8 points with every = 2 flag 0, 2, 4 and 6 and give a count of 4. With all set,
    // every has no effect.
    for (int i = 0; i < n; ++i) {
        unit(r.m_normals + 3 * i, i);
        if (all || i % every == 0) {
            r.m_vflags[i] |= TK_Polyhedron::Vertex_Normal;
            ++r.m_normalcount;
        }
    }
}

// Writes one record and reads the bytes into another through a separate toolkit, so nothing passes
// between them but the bytes. The writer follows the target version set in tk; the version
// argument goes to the reader alone. The second record must already have the same grid, and a
// failed write returns its status before anything is read.
TK_Status round_trip(Test_Toolkit &tk, Stream_Record &in, Stream_Record &out,
                     std::vector<char> *bytes = nullptr, int version = 1450)
{
    TK_Status status;
    std::vector<char> b = write_bytes(tk, in, status);
    if (status != TK_Normal)
        return status;
    if (bytes != nullptr)
        *bytes = b;
    Test_Toolkit reader;
    return read_part(reader, out, b, version);
}

} // namespace

/* ---- vertex normals: choice of form and scheme ------------------------------------- */

TEST(VertexNormals, DefaultDepthsUseDirectionCodesAllOrSparseByHalf)
{
    // 8 points: 5 with normals select the all form, 4 (exactly half) the
    // sparse form.
    {
        Capture_Toolkit tk;
        Stream_Record r;
        ASSERT_EQ(r.SetGrid(1, 8), 0);
        give_normals(r, false, 2); // points 0, 2, 4, 6
        // The fifth flag takes the record past half of its points. The count is set by hand with
        // it.
        r.m_vflags[7] |= TK_Polyhedron::Vertex_Normal;
        r.m_normalcount = 5;
        std::vector<char> b;
        Stream_Record back;
        ASSERT_EQ(back.SetGrid(1, 8), 0);
        ASSERT_EQ(round_trip(tk, r, back, &b), TK_Normal);
        // code, scheme 3, bits 10, length, 8 codes of 10 bits in 10 bytes, end.
        ASSERT_EQ(b.size(), 3u + 4 + 10 + 1);
        EXPECT_EQ(u(b)[0], 1);
        EXPECT_EQ(u(b)[1], 3);
        EXPECT_EQ(u(b)[2], 10);
        EXPECT_EQ(le_int(b, 3), 10);
        // Every normal comes back as the table direction of its code;
        // points without a normal read back without the flag.
        for (int i = 0; i < 8; ++i) {
            // Repeats the choice made above: the even points and point 7.
            bool has = i % 2 == 0 || i == 7;
            EXPECT_EQ((back.m_vflags[i] & TK_Polyhedron::Vertex_Normal) != 0, has) << i;
            if (!has)
                continue;
            // The written record still holds its normals because its Reset does nothing. The
            // expected direction is computed from them, and the reader has to return that very
            // table entry, not merely something close to the input.
            float const *n = r.m_normals + 3 * i;
            int code = normal_direction_code(n[0], n[1], n[2], 10);
            for (int c = 0; c < 3; ++c)
                EXPECT_FLOAT_EQ(back.m_normals[3 * i + c], tk_normal_directions_10[code][c]);
        }
        EXPECT_EQ(back.m_normalcount, 5);
    }
    {
        Capture_Toolkit tk;
        Stream_Record r;
        ASSERT_EQ(r.SetGrid(1, 8), 0);
        give_normals(r, false, 2);
        std::vector<char> b;
        Stream_Record back;
        ASSERT_EQ(back.SetGrid(1, 8), 0);
        ASSERT_EQ(round_trip(tk, r, back, &b), TK_Normal);
        // code 2, scheme 3, bits 10, count 4, four indices, length, then
        // four normals of three 10-bit components: 120 bits in 4 words.
        ASSERT_EQ(b.size(), 3u + 1 + 4 + 4 + 16 + 1);
        EXPECT_EQ(u(b)[0], 2);
        EXPECT_EQ(u(b)[1], 3);
        EXPECT_EQ(u(b)[2], 10);
        EXPECT_EQ(u(b)[3], 4);
        // A named copy is needed because begin() from two separate u(b) calls would belong to two
        // different temporary vectors.
        std::vector<unsigned char> const ub = u(b);
        EXPECT_EQ((std::vector<unsigned char>(ub.begin() + 4, ub.begin() + 8)),
                  (std::vector<unsigned char>{0, 2, 4, 6}));
        EXPECT_EQ(le_int(b, 8), 16);
        float half = 1.0f / 1023.0f; // (1 - (-1)) / (2 * (2^10 - 1))
        for (int i = 0; i < 8; i += 2)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(back.m_normals[3 * i + c], r.m_normals[3 * i + c], half + 1e-6f);
        EXPECT_EQ(back.m_normalcount, 4);
    }
}

TEST(VertexNormals, SchemeFollowsDepthVersionAndFlags)
{
    // 48 bits are split into two angles of 24 under scheme 7, or three components of 16 under
    // scheme 1 at version 800. A depth of 9 is written as 8 bits. The plain codes are 17 and 18 at
    // 906 and become 19 and 20 at 907, all form first in each pair.
    struct Case {
        int normal_bits;
        int write_flags;
        int version;
        bool all;
        unsigned char code, scheme, bits; // bits 0: no scheme or bits byte
    } const cases[] = {
        {48, 0, 1450, true, 1, 7, 24},
        {48, 0, 800, true, 1, 1, 16},
        {48, 0, 1450, false, 2, 7, 24},
        {10, TK_Full_Resolution_Normals, 906, true, 17, 0, 0},
        {10, TK_Full_Resolution_Normals, 906, false, 18, 0, 0},
        {10, TK_Full_Resolution_Normals, 907, true, 19, 0, 0},
        {10, TK_Full_Resolution_Normals, 907, false, 20, 0, 0},
        {9, 0, 1450, true, 1, 3, 8},
    };
    for (auto const &c : cases) {
        Capture_Toolkit tk;
        tk.SetNumNormalBits(c.normal_bits);
        tk.SetWriteFlags(c.write_flags);
        tk.SetTargetVersion(c.version);
        Stream_Record r;
        ASSERT_EQ(r.SetGrid(1, 6), 0);
        // Without all, three of six points are flagged, exactly half, which still selects the
        // sparse form.
        give_normals(r, c.all);
        TK_Status status;
        std::vector<char> b = write_bytes(tk, r, status);
        ASSERT_EQ(status, TK_Normal);
        EXPECT_EQ(u(b)[0], c.code) << c.normal_bits << " " << c.version;
        // The plain forms have no scheme or bits byte, so the bytes after their code are already
        // data.
        if (c.bits != 0) {
            EXPECT_EQ(u(b)[1], c.scheme) << c.normal_bits << " " << c.version;
            EXPECT_EQ(u(b)[2], c.bits) << c.normal_bits << " " << c.version;
        }
    }
}

/* ---- round trips of every vertex stream -------------------------------------------- */

namespace {

// More than 256 points, so the sparse lists contain indices that do not fit in one byte.
constexpr int kPoints = 1000;

struct Normal_Case {
    char const *name;
    int normal_bits, write_flags, version;
};

} // namespace

TEST(VertexRoundTrip, NormalsInEveryFormAndScheme)
{
    Normal_Case const cases[] = {
        {"scheme 1", 48, 0, 906},  {"scheme 7", 48, 0, 1450}, {"scheme 3", 10, 0, 1450},
        {"plain xyz", 10, TK_Full_Resolution_Normals, 906},
        {"plain angles", 10, TK_Full_Resolution_Normals, 1450},
    };
    for (auto const &c : cases)
        for (bool all : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (all ? " all" : " sparse"));
            Capture_Toolkit tk;
            tk.SetNumNormalBits(c.normal_bits);
            tk.SetWriteFlags(c.write_flags);
            tk.SetTargetVersion(c.version);
            Stream_Record r;
            ASSERT_EQ(r.SetGrid(1, kPoints), 0);
            // Every third point gives 334 flagged of 1000, below half, so the second pass takes
            // the sparse form.
            give_normals(r, all, 3);
            // Normals, flags and count are copied before the write, so the comparison does not
            // depend on the record afterwards.
            std::vector<float> original(r.m_normals, r.m_normals + 3 * kPoints);
            std::vector<unsigned> flags(r.m_vflags, r.m_vflags + kPoints);
            int count = r.m_normalcount;
            Stream_Record back;
            ASSERT_EQ(back.SetGrid(1, kPoints), 0);
            ASSERT_EQ(round_trip(tk, r, back), TK_Normal) << (tk.messages.empty() ? "" : tk.messages[0]);
            EXPECT_EQ(back.m_normalcount, count);
            bool plain = c.write_flags != 0;
            for (int i = 0; i < kPoints; ++i) {
                if (!(flags[i] & TK_Polyhedron::Vertex_Normal))
                    continue;
                // The plain forms leave the flags as they were; the others set them.
                if (!plain || !all)
                    ASSERT_TRUE(back.m_vflags[i] & TK_Polyhedron::Vertex_Normal) << i;
                float const *n = &original[3 * i];
                for (int k = 0; k < 3; ++k) {
                    float got = back.m_normals[3 * i + k];
                    // The plain cases also have a depth of 10, so plain has to be ruled out here
                    // and in the next branch before the depth means anything.
                    if (c.normal_bits == 10 && !plain && !all) {
                        // The sparse form quantises three 10-bit components.
                        ASSERT_NEAR(got, n[k], 1.0f / 1023.0f + 1e-6f) << i;
                    } else if (c.normal_bits == 10 && !plain) {
                        int code = normal_direction_code(n[0], n[1], n[2], 10);
                        ASSERT_FLOAT_EQ(got, tk_normal_directions_10[code][k]) << i;
                    } else if (c.version == 906 && plain) {
                        // Version 906 stores the three floats themselves, so they must come back
                        // bit for bit equal in value.
                        ASSERT_EQ(got, n[k]) << i;
                    } else if (c.version == 906) {
                        // 16 bits over the range -1 to 1 have a step of 2 / 65535; half of it is 1
                        // / 65535.
                        ASSERT_NEAR(got, n[k], 1.0f / 65535.0f + 1e-6f) << i; // 16 bits
                    } else {
                        // Angle pairs: 24-bit angles, or plain angles; the
                        // error is that of single-precision trigonometry.
                        ASSERT_NEAR(got, n[k], 2e-6f + 4.0f * 3.1416f / 16777215.0f) << i;
                    }
                }
            }
        }
}

TEST(VertexRoundTrip, ParametersColoursIndicesAndMarkers)
{
    // The versions take different layouts: 1450 has the width byte of the parameters, 1174 does
    // not have it yet, and 649 writes the indices as plain floats and has no marker streams.
    for (int version : {1450, 1174, 649})
        for (bool all : {true, false}) {
            SCOPED_TRACE(std::to_string(version) + (all ? " all" : " sparse"));
            Capture_Toolkit tk;
            tk.SetTargetVersion(version);
            Stream_Record r;
            ASSERT_EQ(r.SetGrid(1, kPoints), 0);
            ASSERT_EQ(r.set_vertex_flags(), 0);
            ASSERT_EQ(r.set_vertex_parameters(3), 0);
            ASSERT_EQ(r.set_vertex_face_colors(), 0);
            ASSERT_EQ(r.set_vertex_edge_colors(), 0);
            ASSERT_EQ(r.set_vertex_marker_colors(), 0);
            ASSERT_EQ(r.set_vertex_face_indices(), 0);
            ASSERT_EQ(r.set_vertex_edge_indices(), 0);
            ASSERT_EQ(r.set_vertex_marker_indices(), 0);
            ASSERT_EQ(r.set_vertex_marker_visibilities(), 0);
            ASSERT_EQ(r.set_vertex_marker_sizes(), 0);
            ASSERT_EQ(r.set_vertex_marker_symbols(), 0);
            int listed = 0;
            for (int i = 0; i < kPoints; ++i) {
                // Without all, the points with i % 3 == 1 are left out: 333 of 1000, leaving 667
                // listed. The test checks values and flags only, not which form the writer picked.
                bool has = all || i % 3 != 1;
                listed += has;
                for (int c = 0; c < 3; ++c) {
                    r.m_params[3 * i + c] = spread(i, 10 + c, -2.0f, 5.0f);
                    r.m_vfcolors[3 * i + c] = spread(i, 20 + c, 0, 1);
                    r.m_vecolors[3 * i + c] = spread(i, 30 + c, 0, 1);
                    r.m_vmcolors[3 * i + c] = spread(i, 40 + c, 0, 1);
                }
                r.m_vfindices[i] = spread(i, 50, 0, 40);
                r.m_veindices[i] = spread(i, 51, 3, 9);
                r.m_vmindices[i] = static_cast<float>(i % 17);
                r.m_vmvisibilities[i] = static_cast<unsigned char>(i % 2);
                r.m_vmsizes[i] = spread(i, 52, 0.5f, 3.0f);
                r.m_vmsymbols[i] = static_cast<unsigned char>(i % 7);
                // 0x7FE has ten bits set, as many as the arrays filled above, so a listed point
                // takes part in every one of those streams.
                if (has)
                    r.m_vflags[i] |= 0x7FE; // every attribute but normals
            }
            // The arrays were filled directly, so each count has to be brought into line with the
            // flags here.
            r.m_paramcount = r.m_vfcolorcount = r.m_vecolorcount = r.m_vmcolorcount = listed;
            r.m_vfindexcount = r.m_veindexcount = r.m_vmindexcount = listed;
            r.m_vmvisibilitycount = r.m_vmsizecount = r.m_vmsymbolcount = listed;
            Stream_Record original;
            ASSERT_EQ(original.SetGrid(1, kPoints), 0);
            std::vector<float> params(r.m_params, r.m_params + 3 * kPoints);
            Stream_Record back;
            ASSERT_EQ(back.SetGrid(1, kPoints), 0);
            ASSERT_EQ(round_trip(tk, r, back, nullptr, version), TK_Normal)
                << (tk.messages.empty() ? "" : tk.messages[0]);

            // Half a quantisation step of each stream, from the data's range.
            auto half = [](float lo, float hi, int bits) {
                // For colours between 0 and 1 at 8 bits this is 1 / 510, about 0.00196, plus a
                // small allowance for float rounding.
                return (hi - lo) / (2.0f * static_cast<float>((1u << bits) - 1u)) + 1e-5f;
            };
            int const eight = version < 650;
            // The limits start the wrong way round, so the first listed point replaces both.
            float pmin[3] = {1e9f, 1e9f, 1e9f}, pmax[3] = {-1e9f, -1e9f, -1e9f};
            float imin[3] = {1e9f, 1e9f, 1e9f}, imax[3] = {-1e9f, -1e9f, -1e9f};
            float const *indices[3] = {r.m_vfindices, r.m_veindices, r.m_vmindices};
            // Only listed points enter the range, because the tolerance has to follow the data
            // that was sent; a value of an unlisted point could widen it and hide an error.
            for (int i = 0; i < kPoints; ++i) {
                if (!(all || i % 3 != 1))
                    continue;
                for (int c = 0; c < 3; ++c) {
                    pmin[c] = std::fmin(pmin[c], params[3 * i + c]);
                    pmax[c] = std::fmax(pmax[c], params[3 * i + c]);
                    imin[c] = std::fmin(imin[c], indices[c][i]);
                    imax[c] = std::fmax(imax[c], indices[c][i]);
                }
            }
            int const param_bits = eight ? 8 : 24 / 3;
            int const color_bits = eight ? 8 : 24 / 3;
            EXPECT_EQ(back.m_paramcount, listed);
            EXPECT_EQ(back.m_vfcolorcount, listed);
            EXPECT_EQ(back.m_vmindexcount, listed);
            // Marker streams exist from version 1105 on.
            bool const markers = version >= 1105;
            EXPECT_EQ(back.m_vmsymbolcount, markers ? listed : 0);
            for (int i = 0; i < kPoints; ++i) {
                bool has = all || i % 3 != 1;
                // Colours and indices, and the marker data where written.
                unsigned const set_by_reader = markers ? 0x7FCu : 0x0FCu;
                if (!has) {
                    // An unlisted point must come back without any of the ten bits, whatever value
                    // its arrays hold.
                    ASSERT_EQ(back.m_vflags[i] & 0x7FE, 0u) << i;
                    continue;
                }
                ASSERT_EQ(back.m_vflags[i] & set_by_reader, set_by_reader) << i;
                for (int c = 0; c < 3; ++c) {
                    ASSERT_NEAR(back.m_params[3 * i + c], params[3 * i + c],
                                half(pmin[c], pmax[c], param_bits)) << i;
                    // The colour tolerance uses the fixed range 0 to 1, while the parameters above
                    // use the range measured for each component.
                    ASSERT_NEAR(back.m_vfcolors[3 * i + c], r.m_vfcolors[3 * i + c],
                                half(0, 1, color_bits)) << i;
                    ASSERT_NEAR(back.m_vecolors[3 * i + c], r.m_vecolors[3 * i + c],
                                half(0, 1, color_bits)) << i;
                    ASSERT_NEAR(back.m_vmcolors[3 * i + c], r.m_vmcolors[3 * i + c],
                                half(0, 1, color_bits)) << i;
                }
                float const *got[3] = {back.m_vfindices, back.m_veindices, back.m_vmindices};
                // Below 650 the indices must match exactly. Later they have 8 bits over their own
                // range: face indices between 0 and 40 may be off by about 40 / 510, or 0.08.
                for (int c = 0; c < 3; ++c) {
                    if (eight)
                        ASSERT_EQ(got[c][i], indices[c][i]) << i; // plain floats
                    else
                        ASSERT_NEAR(got[c][i], indices[c][i], half(imin[c], imax[c], 8)) << i;
                }
                // Without marker streams the reader has nothing to fill the marker arrays with, so
                // they are not looked at.
                if (!markers)
                    continue;
                // Visibilities, sizes and symbols are not quantised, so they are compared for
                // equality.
                ASSERT_EQ(back.m_vmvisibilities[i], r.m_vmvisibilities[i]) << i;
                ASSERT_EQ(back.m_vmsizes[i], r.m_vmsizes[i]) << i;
                ASSERT_EQ(back.m_vmsymbols[i], r.m_vmsymbols[i]) << i;
            }
        }
}

TEST(VertexRoundTrip, PlainAndWideParameters)
{
    for (bool plain : {true, false})
        for (bool all : {true, false}) {
            Capture_Toolkit tk;
            if (plain)
                tk.SetWriteFlags(TK_Vertex_Attribute_Scheme);
            Stream_Record r;
            ASSERT_EQ(r.SetGrid(1, 300), 0);
            ASSERT_EQ(r.set_vertex_flags(), 0);
            ASSERT_EQ(r.set_vertex_parameters(2), 0);
            r.m_paramcount = 0;
            for (int i = 0; i < 300; ++i) {
                r.m_params[2 * i] = spread(i, 1, 0, 1);
                r.m_params[2 * i + 1] = spread(i, 2, 10, 20);
                // Without all, 150 of 300 points are flagged, exactly half.
                if (all || i % 2 == 0) {
                    r.m_vflags[i] |= TK_Polyhedron::Vertex_Parameter;
                    ++r.m_paramcount;
                }
            }
            std::vector<char> b;
            Stream_Record back;
            ASSERT_EQ(back.SetGrid(1, 300), 0);
            ASSERT_EQ(round_trip(tk, r, back, &b), TK_Normal);
            // The plain codes are 28 for all and 27 for sparse, the quantised ones 3 and 4: the
            // order within the pair is reversed.
            EXPECT_EQ(u(b)[0], plain ? (all ? 28 : 27) : (all ? 3 : 4));
            // The reading record was never given a width, so the 2 can only come from the stream.
            EXPECT_EQ(back.m_paramwidth, 2);
            EXPECT_EQ(back.m_paramcount, r.m_paramcount);
            for (int i = 0; i < 300; ++i) {
                if (!(all || i % 2 == 0))
                    continue;
                for (int c = 0; c < 2; ++c) {
                    // Each component is quantised over its own range, so the second, from 10 to
                    // 20, may be off ten times as far as the first: 10 / 510, about 0.02.
                    float range = c == 0 ? 1.0f : 10.0f;
                    if (plain)
                        ASSERT_EQ(back.m_params[2 * i + c], r.m_params[2 * i + c]);
                    else
                        ASSERT_NEAR(back.m_params[2 * i + c], r.m_params[2 * i + c],
                                    range / (2 * 255.0f) + 1e-5f);
                }
            }
        }
}

TEST(VertexParameters, WidthByteFromVersion1175AndFlag8000OnlyFromThere)
{
    // The flag has no effect at 1174, where code 3 is still written. From 1175 on it selects the
    // plain code 28, and both codes then carry a width byte.
    struct Case {
        int version, flags;
        unsigned char code;
        bool width_byte;
    } const cases[] = {
        {1174, 0, 3, false},
        {1175, 0, 3, true},
        {1174, TK_Vertex_Attribute_Scheme, 3, false},
        {1175, TK_Vertex_Attribute_Scheme, 28, true},
    };
    for (auto const &c : cases) {
        Capture_Toolkit tk;
        tk.SetTargetVersion(c.version);
        tk.SetWriteFlags(c.flags);
        Stream_Record r;
        ASSERT_EQ(r.SetGrid(1, 4), 0);
        ASSERT_EQ(r.set_vertex_parameters(3), 0);
        for (int i = 0; i < 12; ++i)
            r.m_params[i] = static_cast<float>(i);
        // Four parameters on four points lead to the all form in every case.
        r.m_paramcount = 4;
        TK_Status status;
        std::vector<char> b = write_bytes(tk, r, status);
        ASSERT_EQ(status, TK_Normal);
        EXPECT_EQ(u(b)[0], c.code) << c.version;
        if (c.code == 28) {
            EXPECT_EQ(u(b)[1], 3); // width, then 12 floats
            EXPECT_EQ(b.size(), 2u + 48 + 1);
            continue;
        }
        // code, scheme, [width], box of 6 floats, bits, length, data.
        size_t box_at = c.width_byte ? 3 : 2;
        if (c.width_byte)
            EXPECT_EQ(u(b)[2], 3);
        // The box holds three minima and then three maxima, so the maximum of x is 12 bytes after
        // its minimum. The x values are 0, 3, 6 and 9. The bits byte follows the 24 bytes of the
        // box.
        EXPECT_EQ(le_float(b, box_at), 0.0f) << c.version;      // minimum of x
        EXPECT_EQ(le_float(b, box_at + 12), 9.0f) << c.version; // maximum of x
        EXPECT_EQ(u(b)[box_at + 24], 8) << c.version;           // bits
    }
}

TEST(VertexIndices, Below650APlainSparseStreamIsCountIndicesAndFloats)
{
    Capture_Toolkit tk;
    tk.SetTargetVersion(649);
    Stream_Record r;
    ASSERT_EQ(r.SetGrid(1, 300), 0);
    ASSERT_EQ(r.set_vertex_flags(), 0);
    ASSERT_EQ(r.set_vertex_face_indices(), 0);
    // Point 280 does not fit in one byte, so with 300 points the count and the indices take two
    // bytes each.
    r.m_vfindices[7] = 1.5f;
    r.m_vfindices[280] = 12.0f;
    r.m_vflags[7] |= TK_Polyhedron::Vertex_Face_Index;
    r.m_vflags[280] |= TK_Polyhedron::Vertex_Face_Index;
    r.m_vfindexcount = 2;
    TK_Status status;
    std::vector<char> b = write_bytes(tk, r, status);
    ASSERT_EQ(status, TK_Normal);
    // Code 12, then the count 2 as 2 0, index 7 as 7 0 and index 280, or 0x0118, as 24 1. No
    // scheme byte, box or length comes before the floats.
    std::vector<char> expected = {12, 2, 0, 7, 0, 24, 1};
    put_float(expected, 1.5f);
    put_float(expected, 12.0f);
    expected.push_back(0);
    EXPECT_EQ(b, expected);
}

TEST(MarkerSymbols, NamedSymbolsFromVersion1160AndZeroBefore)
{
    for (int version : {1159, 1160}) {
        Capture_Toolkit tk;
        tk.SetTargetVersion(version);
        Stream_Record r;
        ASSERT_EQ(r.SetGrid(1, 3), 0);
        ASSERT_EQ(r.set_vertex_flags(), 0);
        ASSERT_EQ(r.set_vertex_marker_symbols(), 0);
        ASSERT_EQ(r.set_vertex_marker_symbol_names(), 0);
        r.m_vmsymbols[0] = 4;
        // 255 marks a symbol that is given by name. Its neighbours keep plain numbers, so the test
        // also sees whether the values after a name stay in step.
        r.m_vmsymbols[1] = 255;
        r.m_vmsymbols[2] = 9;
        // Four characters and the terminator. The string is handed to the record, and the test
        // does not free it.
        r.m_vmsymbolstrings[1] = new char[5];
        std::strcpy(r.m_vmsymbolstrings[1], "star");
        for (int i = 0; i < 3; ++i)
            r.m_vflags[i] |= TK_Polyhedron::Vertex_Marker_Symbol;
        r.m_vmsymbolcount = 3;
        std::vector<char> b;
        Stream_Record back;
        ASSERT_EQ(back.SetGrid(1, 3), 0);
        ASSERT_EQ(round_trip(tk, r, back, &b, version), TK_Normal);
        // Names exist: the sparse form; count (int32), three indices.
        std::vector<char> expected = {24, 4, 3, 0, 0, 0, 0, 1, 2, 4};
        // Version 1159 cannot carry names, so the named symbol is written as the single byte 0.
        // Version 1160 writes 255, the length 4 and the characters without a terminator.
        if (version == 1159) {
            expected.push_back(0);
        } else {
            expected.push_back(static_cast<char>(255));
            expected.push_back(4);
            for (char ch : std::string("star"))
                expected.push_back(ch);
        }
        // The symbol of point 2 follows directly, then the 0 that ends the section.
        expected.push_back(9);
        expected.push_back(0);
        EXPECT_EQ(b, expected) << version;
        EXPECT_EQ(back.m_vmsymbols[1], version == 1159 ? 0 : 255);
        if (version == 1160) {
            ASSERT_NE(back.m_vmsymbolstrings, nullptr);
            EXPECT_STREQ(back.m_vmsymbolstrings[1], "star");
        }
    }
}

TEST(MarkerSymbols, NamesTooLongForTheirLengthByteAreRefusedBeforeTheStream)
{
    // A marker symbol name of 300 bytes and an edge pattern name of 256.
    {
        Capture_Toolkit tk;
        Stream_Record r;
        ASSERT_EQ(r.SetGrid(1, 2), 0);
        ASSERT_EQ(r.set_vertex_flags(), 0);
        ASSERT_EQ(r.set_vertex_marker_symbols(), 0);
        ASSERT_EQ(r.set_vertex_marker_symbol_names(), 0);
        r.m_vmsymbols[0] = 255;
        r.m_vmsymbols[1] = 1;
        // 300 characters and the terminator, more than one length byte can express.
        r.m_vmsymbolstrings[0] = new char[301];
        std::memset(r.m_vmsymbolstrings[0], 'a', 300);
        r.m_vmsymbolstrings[0][300] = '\0';
        r.m_vflags[0] |= TK_Polyhedron::Vertex_Marker_Symbol;
        r.m_vflags[1] |= TK_Polyhedron::Vertex_Marker_Symbol;
        r.m_vmsymbolcount = 2;
        TK_Status status;
        std::vector<char> b = write_bytes(tk, r, status);
        EXPECT_EQ(status, TK_Error);
        // The name is checked before the stream begins, so not even its code has been written.
        EXPECT_TRUE(b.empty()) << b.size();
        EXPECT_TRUE(tk.reported("marker symbol name longer than 255 bytes"));
    }
    {
        Capture_Toolkit tk;
        Stream_Record r;
        // Two by two points have five edges, so edge 3 exists.
        ASSERT_EQ(r.SetGrid(2, 2), 0);
        ASSERT_EQ(r.set_edge_patterns(), 0);
        ASSERT_EQ(r.set_edge_pattern_names(), 0);
        r.m_epatterns[3] = 255;
        r.m_epatternstrings[3] = new char[257];
        std::memset(r.m_epatternstrings[3], 'b', 256);
        r.m_epatternstrings[3][256] = '\0';
        r.m_eflags[3] |= TK_Polyhedron::Edge_Pattern;
        r.m_epatterncount = 1;
        TK_Status status;
        std::vector<char> b = write_bytes(tk, r, status);
        EXPECT_EQ(status, TK_Error);
        EXPECT_TRUE(b.empty()) << b.size();
        EXPECT_TRUE(tk.reported("edge pattern name longer than 255 bytes"));
        // 255 bytes still fit.
        r.m_epatternstrings[3][255] = '\0';
        // The same record is written again, which works because Reset leaves its content alone;
        // the terminator set above has cut the name to 255 characters.
        Capture_Toolkit ok;
        b = write_bytes(ok, r, status);
        EXPECT_EQ(status, TK_Normal);
        Stream_Record back;
        ASSERT_EQ(back.SetGrid(2, 2), 0);
        Test_Toolkit reader;
        ASSERT_EQ(read_part(reader, back, b), TK_Normal);
        ASSERT_NE(back.m_epatternstrings, nullptr);
        EXPECT_EQ(std::strlen(back.m_epatternstrings[3]), 255u);
    }
}

/* ---- damaged vertex streams ---------------------------------------------------------- */

TEST(VertexStreamsRead, CountsAndIndicesOutOfRangeAreRefused)
{
    // On 8 points the count 9 and the index 8 are the first values out of range. {2, 1, 8, 9} is
    // code, scheme, bits and count, while {2, 1, 8, 1, 8} has count 1 and then index 8. Code 18
    // has no scheme or bits byte, and code 14 has six box floats before its bits. The first case
    // of code 27 fails on a width of 0, the second on its index.
    struct Case {
        std::vector<char> bytes;
        char const *message;
    } const cases[] = {
        {{2, 1, 8, 9}, "invalid vertex normal count in TK_Polyhedron::read_vertex_normals_compressed"},
        {{2, 1, 8, 1, 8}, "invalid vertex normal index (2)"},
        {{18, 1, 8}, "invalid vertex normal index"},
        {{6, 1, 8, 1, 8}, "invalid vertex index during set color"},
        {{14, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 9},
         "invalid vertex index count in TK_Polyhedron::read_vertex_indices"},
        {{22, 4, 1, 0, 0, 0, 8}, "invalid vertex index during read vertex marker visibility"},
        {{26, 4, 9, 0, 0, 0}, "invalid vertex index during read vertex marker sizes"},
        {{27, 0}, "invalid vertex parameter width"},
        {{27, 2, 1, 8}, "invalid vertex parameter index"},
    };
    for (auto const &c : cases) {
        Capture_Toolkit tk;
        Stream_Record r;
        ASSERT_EQ(r.SetGrid(1, 8), 0);
        EXPECT_EQ(read_part(tk, r, c.bytes), TK_Error) << c.message;
        // The status alone would not show which check refused the bytes, so the message is looked
        // for too.
        EXPECT_TRUE(tk.reported(c.message)) << c.message;
    }
}

TEST(VertexStreamsRead, LengthShorterThanTheDataIsRefused)
{
    // All-form face colours of 8 points at 8 bits: 24 bytes needed, 4 given.
    Capture_Toolkit tk;
    Stream_Record r;
    ASSERT_EQ(r.SetGrid(1, 8), 0);
    std::vector<char> b = {5, 1, 7};
    put_int(b, 4);
    // The four announced bytes are all there, so the reader is not waiting for data: it has to
    // refuse because 8 colours of 3 bytes need 24.
    b.insert(b.end(), 4, 0);
    EXPECT_EQ(read_part(tk, r, b), TK_Error);
    EXPECT_TRUE(tk.reported("quantized data shorter than its count asks for"));
}

/* ---- face regions ------------------------------------------------------------------- */

namespace {

// A grid with the given number of faces (2 rows).
void face_grid(Stream_Record &r, int faces)
{
    // Two rows of c points have 2c - 2 faces, so 6 faces take 4 columns. The number must be even:
    // 5 would give 3 columns and 4 faces, which the second check catches.
    ASSERT_EQ(r.SetGrid(2, faces / 2 + 1), 0);
    ASSERT_EQ(r.GetFaceCount(), faces);
}

} // namespace

// The second byte of the stream combines a layout in its low bits with a width: 0x08 for one-byte
// values, 0x10 for two-byte values and neither bit for four bytes.
TEST(FaceRegions, LayoutsAndWidthsOfTheSmallCases)
{
    // 0x09 stores run lengths only, with regions numbered from 0: one run of 0x64 = 100 faces.
    // 0x0A adds the first region: three runs from region 5, of 2, 3 and 1 faces. 0x08 lists each
    // face's region. 0x0B stores pairs of region and length: 9 three times, 4 five times. 0x10
    // lists two-byte values, -200 being 0xFF38 and 500 being 0x01F4, low byte first.
    struct Case {
        std::vector<int> regions;
        std::vector<unsigned char> bytes;
    } const cases[] = {
        {std::vector<int>(100, 0), {0x33, 0x09, 0x01, 0x64}},
        {{5, 5, 6, 6, 6, 7}, {0x33, 0x0A, 0x03, 0x05, 0x02, 0x03, 0x01}},
        {{0, 3, 0, 3}, {0x33, 0x08, 0x00, 0x03, 0x00, 0x03}},
        {{9, 9, 9, 4, 4, 4, 4, 4}, {0x33, 0x0B, 0x02, 0x09, 0x03, 0x04, 0x05}},
        {{-200, 500, -200, 500}, {0x33, 0x10, 0x38, 0xFF, 0xF4, 0x01, 0x38, 0xFF, 0xF4, 0x01}},
    };
    for (auto const &c : cases) {
        Capture_Toolkit tk;
        Stream_Record r;
        face_grid(r, static_cast<int>(c.regions.size()));
        ASSERT_EQ(r.set_face_regions(), 0);
        std::copy(c.regions.begin(), c.regions.end(), r.m_fregions);
        std::vector<char> b;
        Stream_Record back;
        face_grid(back, static_cast<int>(c.regions.size()));
        ASSERT_EQ(round_trip(tk, r, back, &b), TK_Normal);
        std::vector<unsigned char> expected = c.bytes;
        // The cases leave out the 0 that ends the attribute section.
        expected.push_back(0);
        EXPECT_EQ(u(b), expected) << c.regions.size();
        EXPECT_EQ(std::vector<int>(back.m_fregions, back.m_fregions + c.regions.size()),
                  c.regions);
    }
}

TEST(FaceRegions, LargeValuesAndRunsNeedFourBytes)
{
    // A value of 40000 anywhere, or a run of 40000 faces.
    for (bool long_run : {false, true}) {
        // 40000 exceeds 32767, the largest signed two-byte value, once as a run length and once as
        // a region. Two more faces follow the long run, so a cut-off length would also move the
        // start of the next run.
        int faces = long_run ? 40002 : 8;
        Capture_Toolkit tk;
        Stream_Record r;
        face_grid(r, faces);
        ASSERT_EQ(r.set_face_regions(), 0);
        for (int i = 0; i < faces; ++i)
            r.m_fregions[i] = long_run ? (i < 40000 ? 3 : 1) : (i == 5 ? 40000 : i / 4);
        std::vector<char> b;
        Stream_Record back;
        face_grid(back, faces);
        ASSERT_EQ(round_trip(tk, r, back, &b), TK_Normal);
        EXPECT_EQ(u(b)[1] & 0x18, 0) << long_run; // no width bits: int32 values
        for (int i = 0; i < faces; ++i)
            ASSERT_EQ(back.m_fregions[i], r.m_fregions[i]) << i;
    }
}

TEST(FaceRegions, RunsPastTheFaceCountFail)
{
    // Layout 1 on 6 faces with runs 3 and 5; then layout 3 with a
    // negative length; then a run count above the face count.
    std::vector<std::vector<char>> streams = {
        {0x33, 0x09, 2, 3, 5, 0},
        {0x33, 0x0B, 1, 7, -1, 0},
        {0x33, 0x09, 9, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0},
    };
    // On six faces the first stream has runs of 3 + 5 = 8. All three must be refused before a
    // region is stored past the last face.
    for (auto const &s : streams) {
        Capture_Toolkit tk;
        Stream_Record r;
        face_grid(r, 6);
        EXPECT_EQ(read_part(tk, r, s), TK_Error);
        EXPECT_TRUE(tk.reported("face region runs exceed the face count"));
    }
    Capture_Toolkit tk;
    Stream_Record r;
    face_grid(r, 6);
    // 0x18 sets both width bits at once, a combination that stands for none of the widths.
    EXPECT_EQ(read_part(tk, r, {0x33, 0x18, 0}), TK_Error);
    EXPECT_TRUE(tk.reported("unknown region compression"));
}

TEST(FaceAndEdgeStreams, VersionsDropRegionsFaceAndEdgeStreams)
{
    // Regions appear at 705; visibilities, patterns, normals and edge weights only at 1105. Each
    // threshold is tested on both sides.
    struct Case {
        int version;
        bool regions, late;
    } const cases[] = {{704, false, false}, {705, true, false}, {1104, true, false},
                       {1105, true, true}};
    for (auto const &c : cases) {
        Capture_Toolkit tk;
        tk.SetTargetVersion(c.version);
        Stream_Record r;
        face_grid(r, 4);
        ASSERT_EQ(r.set_face_regions(), 0);
        ASSERT_EQ(r.set_face_visibilities(), 0);
        ASSERT_EQ(r.set_face_patterns(), 0);
        ASSERT_EQ(r.set_face_normals(), 0);
        ASSERT_EQ(r.set_edge_weights(), 0);
        for (int i = 0; i < 4; ++i) {
            // One region for all four faces gives a single run, so the region stream has the fixed
            // size of 4 bytes that the walk below counts on.
            r.m_fregions[i] = 0;
            r.m_fvisibilities[i] = 1;
            r.m_fpatterns[i] = 2;
            r.m_fnormals[3 * i] = 1;
            r.m_fnormals[3 * i + 1] = r.m_fnormals[3 * i + 2] = 0;
        }
        // Four of four faces select the all form for these three streams. No edge is flagged for a
        // weight, so that stream is written in its sparse form with a count of 0.
        r.m_fvisibilitycount = r.m_fpatterncount = r.m_fnormalcount = 4;
        TK_Status status;
        std::vector<char> b = write_bytes(tk, r, status);
        ASSERT_EQ(status, TK_Normal);
        std::vector<unsigned char> codes;
        // Walk the section: regions 4 bytes, visibilities and patterns 2 + 4,
        // normals 2 + 32, edge weights (sparse, none) 2 + 4.
        size_t at = 0;
        while (at < b.size() && b[at] != 0) {
            unsigned char code = u(b)[at];
            codes.push_back(code);
            // The step sizes hold for these four faces only: 34 is 2 bytes and two floats for each
            // normal. Code 82 takes the last 6, its 2 bytes and a four-byte count of 0. If a
            // stream's size changes, the walk lands inside data and the list of codes differs.
            at += code == 51 ? 4 : code == 39 || code == 41 ? 6 : code == 37 ? 34 : 6;
        }
        std::vector<unsigned char> expected;
        if (c.regions)
            expected.push_back(51);
        if (c.late)
            expected.insert(expected.end(), {39, 41, 37, 82});
        EXPECT_EQ(codes, expected) << c.version;
        // The walk stops on the closing 0, which must be the last byte.
        EXPECT_EQ(at + 1, b.size()) << c.version;
    }
}

/* ---- face colours and indices -------------------------------------------------------- */

TEST(FaceColors, AllAndSparseRoundTripInBothVersions)
{
    for (int version : {1450, 649})
        for (bool all : {true, false}) {
            Capture_Toolkit tk;
            tk.SetTargetVersion(version);
            Stream_Record r;
            face_grid(r, 40);
            ASSERT_EQ(r.set_face_flags(), 0);
            ASSERT_EQ(r.set_face_colors(), 0);
            ASSERT_EQ(r.set_face_indices(), 0);
            r.m_fcolorcount = r.m_findexcount = 0;
            for (int f = 0; f < 40; ++f) {
                for (int c = 0; c < 3; ++c)
                    r.m_fcolors[3 * f + c] = spread(f, c, 0, 1);
                r.m_findices[f] = static_cast<float>(f % 9);
                // Without all, 10 of 40 faces are flagged. Both flags are set together, so the two
                // streams list the same faces.
                if (all || f % 4 == 0) {
                    r.m_fflags[f] |= TK_Polyhedron::Face_Color | TK_Polyhedron::Face_Index;
                    ++r.m_fcolorcount;
                    ++r.m_findexcount;
                }
            }
            std::vector<char> b;
            Stream_Record back;
            face_grid(back, 40);
            ASSERT_EQ(round_trip(tk, r, back, &b, version), TK_Normal)
                << (tk.messages.empty() ? "" : tk.messages[0]);
            // The colours come first in the section, so the first byte shows their form.
            EXPECT_EQ(u(b)[0], all ? 33 : 34);
            EXPECT_EQ(back.m_fcolorcount, r.m_fcolorcount);
            EXPECT_EQ(back.m_findexcount, r.m_findexcount);
            float half = 1.0f / (2 * 255.0f) + 1e-6f;
            for (int f = 0; f < 40; ++f) {
                if (!(all || f % 4 == 0))
                    continue;
                ASSERT_TRUE(back.m_fflags[f] & TK_Polyhedron::Face_Color);
                ASSERT_TRUE(back.m_fflags[f] & TK_Polyhedron::Face_Index);
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(back.m_fcolors[3 * f + c], r.m_fcolors[3 * f + c], half) << f;
                // f % 9 covers 0 to 8 in the sparse case too, where faces 0 and 8 are among those
                // listed, so half a step is 8 / 510 in both forms.
                if (version < 650) // plain floats
                    ASSERT_EQ(back.m_findices[f], r.m_findices[f]) << f;
                else // 8 index bits over the range 0 .. 8
                    ASSERT_NEAR(back.m_findices[f], r.m_findices[f], 8.0f / 510.0f + 1e-6f) << f;
            }
        }
}

TEST(FaceIndices, DecodedValuesNearAnIntegerSnapToIt)
{
    // Two faces, range 2.5 .. 2.999995, 8 bits: fields 0 and 255.
    Capture_Toolkit tk;
    Stream_Record r;
    face_grid(r, 2);
    // Code 35 and scheme 1, then six floats: for a single value per face the first two are minimum
    // and maximum, and the other four are zero.
    std::vector<char> b = {35, 1};
    for (float f : {2.5f, 2.999995f, 0.0f, 0.0f, 0.0f, 0.0f})
        put_float(b, f);
    b.push_back(8);
    // The length counts one four-byte word. It is stored low byte first, with -1 as the byte 0xFF,
    // and its fields are taken from the top: 0 for the first face, 255 for the second.
    put_int(b, 4);
    for (char ch : {0, 0, -1, 0}) // the word 0x00FF0000: fields 0, 255
        b.push_back(ch);
    b.push_back(0);
    ASSERT_EQ(read_part(tk, r, b), TK_Normal);
    EXPECT_EQ(r.m_findices[0], 2.5f);
    // Field 255 decodes to about 2.999995, only 0.000005 away from 3, and must become exactly 3.
    // The 2.5 of the first face is far from an integer and stays.
    EXPECT_EQ(r.m_findices[1], 3.0f);
}

TEST(FaceStreamsRead, SparseIndicesNotBelowTheFaceCountAreRefused)
{
    // Four faces; index 4 is past the last one.
    std::vector<char> colors = {34, 1, 8, 1, 4};
    std::vector<char> indices = {36, 1};
    // The six zero floats stand for the range, which has to be there before the reader gets to
    // bits 8, count 1 and index 4.
    for (int i = 0; i < 6; ++i)
        put_float(indices, 0.0f);
    indices.insert(indices.end(), {8, 1, 4});
    // The colour case with 5 fails on its count, one more than the faces there are. Codes 40 and
    // 38 have scheme 4 and a four-byte count, so their index 4 follows three zero bytes.
    struct Case {
        std::vector<char> bytes;
        char const *message;
    } const cases[] = {
        {colors, "invalid face index during read face colors"},
        {indices, "invalid face index during read face indices"},
        {{34, 1, 8, 5}, "invalid face color count in TK_Polyhedron::read_face_colors"},
        {{40, 4, 1, 0, 0, 0, 4}, "invalid face index during read face visibility"},
        {{38, 4, 1, 0, 0, 0, 4}, "invalid face index during read face normals"},
    };
    for (auto const &c : cases) {
        Capture_Toolkit tk;
        Stream_Record r;
        face_grid(r, 4);
        EXPECT_EQ(read_part(tk, r, c.bytes), TK_Error) << c.message;
        EXPECT_TRUE(tk.reported(c.message)) << c.message;
    }
}

/* ---- plain face and edge streams ------------------------------------------------------ */

TEST(EdgeStreams, AllFormNormalsSetTheFlagOnEveryEdgeAndRoundTrip)
{
    Capture_Toolkit tk;
    Stream_Record r;
    ASSERT_EQ(r.SetGrid(3, 3), 0);
    ASSERT_EQ(r.set_edge_normals(), 0);
    int const edges = r.GetEdgeCount();
    // Three by three points have 6 edges along the rows, 6 along the columns and 4 diagonals.
    ASSERT_EQ(edges, 16);
    std::vector<float> original(3 * edges);
    for (int e = 0; e < edges; ++e)
        unit(&original[3 * e], e);
    std::copy(original.begin(), original.end(), r.m_enormals);
    r.m_enormalcount = edges;
    std::vector<char> b;
    Stream_Record back;
    ASSERT_EQ(back.SetGrid(3, 3), 0);
    ASSERT_EQ(round_trip(tk, r, back, &b), TK_Normal);
    EXPECT_EQ(u(b)[0], 75);
    EXPECT_EQ(u(b)[1], 4);
    // Each normal is stored as two angles, not three components: 2 + 8 * 16 + 1 = 131 bytes.
    EXPECT_EQ(b.size(), 2u + 8 * edges + 1); // two floats per edge
    for (int e = 0; e < edges; ++e) {
        // The reading record had no edge flags set by the test, so the reader has to set them
        // itself.
        EXPECT_EQ(back.m_eflags[e] & TK_Polyhedron::Edge_Normal, TK_Polyhedron::Edge_Normal);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(back.m_enormals[3 * e + c], original[3 * e + c], 2e-6f) << e;
    }
    EXPECT_EQ(back.m_enormalcount, edges);
}

TEST(EdgeStreams, SparseFormsCarryCountIndicesAndValues)
{
    Capture_Toolkit tk;
    Stream_Record r;
    ASSERT_EQ(r.SetGrid(2, 2), 0); // 5 edges
    ASSERT_EQ(r.set_edge_visibilities(), 0);
    ASSERT_EQ(r.set_edge_weights(), 0);
    r.m_evisibilities[1] = 7;
    r.m_evisibilities[4] = 9;
    r.m_eflags[1] |= TK_Polyhedron::Edge_Visibility;
    // Edge 4 carries both attributes and edge 1 only a visibility, so the two streams must list
    // different edges.
    r.m_eflags[4] |= TK_Polyhedron::Edge_Visibility | TK_Polyhedron::Edge_Weight;
    // The test sets a counter for visibilities only; the count of 1 expected for the weights
    // answers to the single Edge_Weight flag.
    r.m_evisibilitycount = 2;
    r.m_eweights[4] = 2.5f;
    std::vector<char> b;
    Stream_Record back;
    ASSERT_EQ(back.SetGrid(2, 2), 0);
    ASSERT_EQ(round_trip(tk, r, back, &b), TK_Normal);
    // Visibilities: 78, scheme 4, count 2 (int32), indices 1 and 4, values
    // 7 and 9; weights: 82, scheme 4, count 1, index 4, one float.
    std::vector<char> expected = {78, 4, 2, 0, 0, 0, 1, 4, 7, 9, 82, 4, 1, 0, 0, 0, 4};
    put_float(expected, 2.5f);
    expected.push_back(0);
    EXPECT_EQ(b, expected);
    EXPECT_EQ(back.m_eweights[4], 2.5f);
    EXPECT_EQ(back.m_evisibilities[1], 7);
    EXPECT_EQ(back.m_evisibilities[4], 9);
    // An edge that the stream does not list must stay without the flag.
    EXPECT_EQ(back.m_eflags[0] & TK_Polyhedron::Edge_Visibility, 0u);
    EXPECT_EQ(back.m_evisibilitycount, 2);
}

TEST(VertexNormals, PolarNormalsAlongYKeepThetaZero)
{
    Capture_Toolkit tk;
    tk.SetWriteFlags(TK_Full_Resolution_Normals);
    Stream_Record r;
    ASSERT_EQ(r.SetGrid(1, 2), 0);
    give_normals(r, true);
    // Both vectors lie along y but for a millionth in x or z. An angle taken from such remainders
    // would be arbitrary, so theta is expected to be exactly 0.
    float const along[6] = {0.000001f, 1, -0.000001f, 0, -1, 0};
    // give_normals has set the flags and the count; only the vectors are replaced here.
    std::copy(along, along + 6, r.m_normals);
    std::vector<char> b;
    Stream_Record back;
    ASSERT_EQ(back.SetGrid(1, 2), 0);
    ASSERT_EQ(round_trip(tk, r, back, &b), TK_Normal);
    // The code, two angles of four bytes for each of two points, and the closing 0.
    ASSERT_EQ(b.size(), 1u + 16 + 1);
    EXPECT_EQ(u(b)[0], 19);
    EXPECT_EQ(le_float(b, 1), 0.0f);             // theta of (0, 1, 0)
    EXPECT_EQ(le_float(b, 5), 0.0f);             // phi = acos(1)
    EXPECT_EQ(le_float(b, 9), 0.0f);             // theta of (0, -1, 0)
    EXPECT_FLOAT_EQ(le_float(b, 13), 3.14159265f); // phi = acos(-1)
    float const expected[6] = {0, 1, 0, 0, -1, 0};
    // The tiny x and z components are lost on the way: the vectors come back as (0, 1, 0) and (0,
    // -1, 0) within 1e-6, with y given by the cosine of phi.
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(back.m_normals[k], expected[k], 1e-6f) << k;
}
