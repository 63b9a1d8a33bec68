// Tests of the triangle-strip generator: what strips a face list gives,
// how faces are grouped into sets, zero normals, the grown pair buffer and
// the winding of every strip triangle.
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "database/name_utils.h"
#include "database/geometry_words.h"
#include "geometry/shell_normals.h"
#include "geometry/shell_prepare.h"
#include "geometry/tristrip_builder.h"
#include "geometry/face_triangulator.h"
#include "runtime/memory_pool.h"
#include "strip_fixture.h"

namespace {

// The corners run counter-clockwise in the plane z = 0, so triangles that keep the winding have a
// positive cross product.
const std::vector<float> square = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};

class TristripBuilderTest : public StripTest {};

TEST_F(TristripBuilderTest, OneTriangleGivesOneStripOfThreePoints)
{
    tt_shell *s = shell({0, 0, 0, 1, 0, 0, 0, 1, 0}, {3, 0, 1, 2});
    shell_build_tristrips(s, 0xFF, false);
    ASSERT_EQ(chain_length(s->strip_chain), 1);
    const tt_tristrip *set = s->strip_chain;
    ASSERT_EQ(set->strip_count, 1);
    EXPECT_EQ(set->lengths[0], 3);
    EXPECT_EQ(set->vertex_entry_count, 3);
    // There is one face number per vertex entry, not per triangle, so a single triangle of face 0
    // gives three zeros.
    EXPECT_EQ(std::vector<int32_t>(set->face_numbers, set->face_numbers + 3), (std::vector<int32_t>{0, 0, 0}));
    auto t = set_triangles(set);
    // The turn is compared, not the exact order, since a strip may begin at another corner of the
    // same triangle.
    EXPECT_TRUE(same_turn({t[0].a, t[0].b, t[0].c}, {0, 1, 2}));
    EXPECT_EQ(set->reference_count, 1);
    EXPECT_EQ(set->kind, 0);
    // The capacities equal the amounts used: the finished set carries no spare room.
    EXPECT_EQ(set->lengths_capacity, 1);
    EXPECT_EQ(set->indices_capacity, 3);
}

TEST_F(TristripBuilderTest, ConvexQuadrilateralGivesOneStripOfFourPoints)
{
    // The quadrilateral must come out as one strip of four points whether or not the debug bit has
    // it split into triangles first.
    for (uint32_t debug : {0u, DEBUG_QUADS_TRIANGULATED}) {
        _TOLVAR->debug = debug;
        tt_shell *s = shell(square, {4, 0, 1, 2, 3});
        shell_build_tristrips(s, 0xFF, false);
        ASSERT_EQ(chain_length(s->strip_chain), 1) << debug;
        ASSERT_EQ(s->strip_chain->strip_count, 1) << debug;
        EXPECT_EQ(s->strip_chain->lengths[0], 4) << debug;
        for (const StripTriangle &t : set_triangles(s->strip_chain)) {
            // Every triangle turns like the square and lies in it.
            const float *p = s->points;
            // These are the x and y parts of the edges a-b and a-c. The z part of their cross
            // product is positive when the triangle turns counter-clockwise.
            float ux = p[3 * t.b] - p[3 * t.a], uy = p[3 * t.b + 1] - p[3 * t.a + 1];
            float vx = p[3 * t.c] - p[3 * t.a], vy = p[3 * t.c + 1] - p[3 * t.a + 1];
            EXPECT_GT(ux * vy - uy * vx, 0.0f) << debug;
            EXPECT_EQ(t.face, 0);
        }
    }
}

TEST_F(TristripBuilderTest, OppositeOrientationsAndRepeatedVerticesDoNotJoin)
{
    // (0, 1, 2) and (0, 1, 3) both run 0 -> 1 along their shared edge.
    tt_shell *s = shell({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -1, 0}, {3, 0, 1, 2, 3, 0, 1, 3});
    // Triangles joined in a strip must run their shared edge in opposite directions. Here both run
    // it the same way, so joining them would flip one; they stay two strips, yet share one set.
    shell_build_tristrips(s, 0xFF, false);
    ASSERT_EQ(chain_length(s->strip_chain), 1);
    ASSERT_EQ(s->strip_chain->strip_count, 2);
    EXPECT_EQ(s->strip_chain->lengths[0], 3);
    EXPECT_EQ(s->strip_chain->lengths[1], 3);

    tt_shell *degenerate = shell({0, 0, 0, 1, 0, 0}, {3, 0, 0, 1});
    shell_build_tristrips(degenerate, 0xFF, false);
    // A face with a repeated vertex yields no triangle, and a shell without triangles gets a null
    // chain, not an empty set.
    EXPECT_EQ(degenerate->strip_chain, nullptr);
}

TEST_F(TristripBuilderTest, FacesOfDifferentColoursLandInDifferentSets)
{
    tt_shell *s = shell(square, {3, 0, 1, 2, 3, 0, 2, 3});
    // The two triangles run the edge 0-2 in opposite directions and could form one strip of four
    // points. The colours are what keep them apart.
    color_faces(s, {{1, 0, 0}, {0, 0, 1}});
    shell_build_tristrips(s, 0xFF, false);
    ASSERT_EQ(chain_length(s->strip_chain), 2);
    std::set<float> reds;
    for (const tt_tristrip *set = s->strip_chain; set; set = set->next) {
        EXPECT_EQ(set->strip_count, 1);
        EXPECT_EQ(set->lengths[0], 3);
        EXPECT_EQ(set->face_flags & FACE_COLOR, FACE_COLOR);
        reds.insert(set->color[0]);
        // Entry 2 belongs to the vertex that completes the strip's first triangle, so its number
        // names the face whose colour the set must carry.
        int32_t face = set->face_numbers[2];
        EXPECT_EQ(set->color[0], s->face.colors[3 * face]);
    }
    EXPECT_EQ(reds.size(), 2u);
}

TEST_F(TristripBuilderTest, RegionsShareOneSetUnlessRegionTristripsIsOn)
{
    // The plain case has to run first, because the flag is switched on inside the loop and not
    // cleared between rounds.
    for (bool region_tristrips : {false, true}) {
        if (region_tristrips)
            _TOLVAR->system_flags |= SYSTEM_REGION_TRISTRIPS;
        tt_shell *s = shell(square, {3, 0, 1, 2, 3, 0, 2, 3});
        // The face attributes are prepared before the region array is attached to them.
        shell_face_attributes_prepare(s, 0);
        s->face.regions = pool_array<int32_t>(2);
        s->face.regions[0] = 4;
        s->face.regions[1] = 7;
        shell_build_tristrips(s, 0xFF, false);
        if (!region_tristrips) {
            ASSERT_EQ(chain_length(s->strip_chain), 1);
            // A set that mixes regions reports -1. The strips still break at the region border,
            // which is why there are two of them in the one set.
            EXPECT_EQ(s->strip_chain->region, -1);
            EXPECT_EQ(s->strip_chain->strip_count, 2);
        } else {
            ASSERT_EQ(chain_length(s->strip_chain), 2);
            std::set<int32_t> regions{s->strip_chain->region, s->strip_chain->next->region};
            EXPECT_EQ(regions, (std::set<int32_t>{4, 7}));
        }
    }
}

TEST_F(TristripBuilderTest, DebugColouringGivesEachStripTheNextHue)
{
    _TOLVAR->debug = DEBUG_STRIP_HUES;
    // Four triangles that share nothing: four strips.
    std::vector<float> p;
    std::vector<int32_t> faces;
    for (int t = 0; t < 4; ++t) {
        float x = 3.0f * t;
        p.insert(p.end(), {x, 0, 0, x + 1, 0, 0, x, 1, 0});
        faces.insert(faces.end(), {3, 3 * t, 3 * t + 1, 3 * t + 2});
    }
    tt_shell *s = shell(p, faces);
    shell_build_tristrips(s, 0xFF, false);
    // Every strip gets its own colour and a set holds one colour, so four strips need four sets.
    ASSERT_EQ(chain_length(s->strip_chain), 4);
    std::vector<float> hues;
    std::set<std::pair<int, int>> lightness_chroma;
    for (const tt_tristrip *set = s->strip_chain; set; set = set->next) {
        // The mask covers both bits, so this demands that the colour is given directly and that
        // the index bit is clear.
        EXPECT_EQ(set->face_flags & (FACE_COLOR | FACE_INDEX), FACE_COLOR);
        float hls[3];
        rgb_to_hls(set->color, hls);
        hues.push_back(hls[0]);
        // Rounding to tenths keeps small conversion errors from making equal pairs look different:
        // lightness 0.5 and chroma 1.0 become {5, 10}.
        lightness_chroma.insert({static_cast<int>(std::lround(hls[1] * 10)), static_cast<int>(std::lround(hls[2] * 10))});
    }
    // The hues are h, h + 67, h + 134, h + 201 (modulo 360) for one of them.
    int matches = 0;
    // The order of the sets is not assumed, so each hue is tried as the first. From the true first
    // all four steps are found; starting from the second, the last step would be h + 268, which no
    // strip has.
    for (float h0 : hues) {
        int found = 0;
        for (int k = 0; k < 4; ++k)
            for (float h : hues)
                if (std::fabs(std::fmod(h0 + 67.0f * k, 360.0f) - h) < 0.05f)
                    ++found;
        matches += found == 4;
    }
    EXPECT_EQ(matches, 1) << hues[0] << " " << hues[1] << " " << hues[2] << " " << hues[3];
    // Lightness and chroma cycle through three pairs.
    EXPECT_TRUE(lightness_chroma.count({5, 10}) && lightness_chroma.count({3, 6}) && lightness_chroma.count({7, 6}));
}

TEST_F(TristripBuilderTest, ZeroNormalFaceTakesItsNeighboursPlaneAcrossItsLongestEdge)
{
    // Face 0 is a sliver on the x axis (no normal), its longest edge 0-1
    // shared with face 1 of normal +z; face 2 touches it on a short edge.
    std::vector<float> p = {0, 0, 0, 2, 0, 0, 1, 0, 0, 1, -1, 0, 1.5f, 0.5f, 3};
    tt_shell *s = shell(p, {3, 0, 1, 2, 3, 1, 0, 3, 3, 2, 1, 4});
    // The normals are made beforehand so that the build meets a face whose plane is already stored
    // as zero.
    compute_shell_normals(s);
    ASSERT_EQ(s->face.normals[0], 0.0f);
    ASSERT_EQ(s->face.normals[2], 0.0f);
    // A plane takes four floats, so face 1 occupies 4 to 7 and face 2 occupies 8 to 11. Both are
    // copied now because the build writes into this same array.
    std::vector<float> neighbour(s->face.normals + 4, s->face.normals + 8);
    std::vector<float> short_side(s->face.normals + 8, s->face.normals + 12);
    // If the two neighbours had equal planes, the last check could not tell which one was taken.
    ASSERT_NE(neighbour, short_side);
    shell_build_tristrips(s, 0xFF, false);
    // All four numbers are compared, so the plane's offset must be taken over along with the
    // normal.
    EXPECT_EQ(std::vector<float>(s->face.normals, s->face.normals + 4), neighbour);
}

TEST_F(TristripBuilderTest, CrossingFaceGivesEveryTriangleTheTriangulatorReports)
{
    // A star polygon {19/9}: its edges cross many times, and the sweep
    // reports more triangles than the face list's size reserves pairs for.
    const int n = 19, step = 9;
    std::vector<float> p;
    for (int i = 0; i < n; ++i) {
        double a = 2 * 3.14159265358979 * i / n;
        p.insert(p.end(), {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), 0.0f});
    }
    std::vector<int32_t> face = {n};
    for (int i = 0; i < n; ++i)
        face.push_back((i * step) % n);
    // The triangulator is first run alone to get the expected count. Triples with a repeated
    // corner are left out, since they are no triangles a strip could show.
    int reported = 0;
    triangulate_face_by_index(
        face.data(), p.data(), nullptr, face.data() + face.size(),
        [](void *data, int32_t, int32_t a, int32_t b, int32_t c) {
            if (a != b && b != c && a != c)
                ++*static_cast<int *>(data);
        },
        &reported);
    // The face list has 20 words, so more than 40 triangles are needed. With fewer, the buffer
    // would not have to grow and the test would prove nothing.
    ASSERT_GT(reported, 2 * static_cast<int>(face.size()));
    tt_shell *s = shell(p, face);
    shell_build_tristrips(s, 0xFF, false);
    // An equal count shows that no triangle was lost when the pairs moved to a larger buffer.
    EXPECT_EQ(static_cast<int>(chain_triangles(s->strip_chain).size()), reported);
}

/* A planar grid of cells, each a quadrilateral or two triangles, every
 * face counter-clockwise: every strip triangle must turn the same way. */
TEST_F(TristripBuilderTest, EveryStripTriangleTurnsLikeItsFace)
{
    // The fixed seed makes each run repeat the same meshes, while the 20 rounds still differ from
    // one another in their mix of cells.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        const int n = 9;
        std::vector<float> p;
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                p.insert(p.end(), {static_cast<float>(c), static_cast<float>(r), 0.0f});
        std::vector<int32_t> faces;
        int triangles = 0;
        for (int r = 0; r + 1 < n; ++r)
            for (int c = 0; c + 1 < n; ++c) {
                // a and b are the lower corners, d and e the ones above them. For r = 1, c = 2
                // they are 11, 12, 20 and 21.
                int32_t a = r * n + c, b = a + 1, d = a + n, e = d + 1;
                if (random() % 2) {
                    faces.insert(faces.end(), {4, a, b, e, d});
                } else {
                    faces.insert(faces.end(), {3, a, b, e, 3, a, e, d});
                }
                // Either form of a cell gives two triangles, so the 8 by 8 cells make 128 per
                // round.
                triangles += 2;
            }
        tt_shell *s = shell(p, faces);
        shell_build_tristrips(s, 0xFF, false);
        auto all = chain_triangles(s->strip_chain);
        ASSERT_EQ(static_cast<int>(all.size()), triangles) << round;
        for (const StripTriangle &t : all) {
            float ux = p[3 * t.b] - p[3 * t.a], uy = p[3 * t.b + 1] - p[3 * t.a + 1];
            float vx = p[3 * t.c] - p[3 * t.a], vy = p[3 * t.c + 1] - p[3 * t.a + 1];
            ASSERT_GT(ux * vy - uy * vx, 0.0f) << "round " << round << " triangle " << t.a << " " << t.b << " " << t.c;
        }
    }
}

TEST_F(TristripBuilderTest, AStripOfAClosedSurfaceCoversEveryFaceOnce)
{
    // An octahedron: every triangle appears once, with its face's number.
    std::vector<float> p = {1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1};
    std::vector<int32_t> faces = {3, 0, 2, 4, 3, 2, 1, 4, 3, 1, 3, 4, 3, 3, 0, 4,
                                  3, 2, 0, 5, 3, 1, 2, 5, 3, 3, 1, 5, 3, 0, 3, 5};
    tt_shell *s = shell(p, faces);
    shell_build_tristrips(s, 0xFF, false);
    auto all = chain_triangles(s->strip_chain);
    ASSERT_EQ(all.size(), 8u);
    std::set<int32_t> seen;
    for (const StripTriangle &t : all) {
        ASSERT_GE(t.face, 0);
        ASSERT_LT(t.face, 8);
        // Insertion fails for a number seen before. With eight triangles and numbers limited to 0
        // to 7, no repeats means that no face is missing.
        EXPECT_TRUE(seen.insert(t.face).second);
        // Each face takes four words, its count and three corners. For face 2 the count is at word
        // 8 and the corners start at word 9.
        const int32_t *f = faces.data() + 4 * t.face + 1;
        EXPECT_TRUE(same_turn({t.a, t.b, t.c}, {f[0], f[1], f[2]})) << t.face;
    }
}

TEST_F(TristripBuilderTest, ShellGivenByStripsGetsSummedNormalsUnderConsistentNormals)
{
    _TOLVAR->system_flags |= SYSTEM_CONSISTENT_NORMALS;
    tt_shell *s = strip_shell({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, {4, 0, 1, 2, 3});
    // Strips the drawing has not prepared yet: their tags and the normals
    // are made together.
    s->strip_prepared = 0;
    shell_prepare_for_drawing(s, 0xFF, true);
    ASSERT_NE(s->vertex.normals, nullptr);
    for (int v = 0; v < 4; ++v) {
        const float *n = s->vertex.normals + 3 * v;
        // The mesh lies in z = 0, so its normals point along z. The absolute value accepts either
        // side, as the test does not fix which one is chosen.
        EXPECT_NEAR(std::fabs(n[2]), 1.0f, 1e-6) << v;
    }
    EXPECT_TRUE(s->shell_flags & SHELL_NORMALS_DONE);
}

TEST_F(TristripBuilderTest, ConsistentNormalsWalkTheStripGraph)
{
    _TOLVAR->system_flags |= SYSTEM_CONSISTENT_NORMALS;
    tt_shell *s = shell(square, {3, 0, 1, 2, 3, 0, 2, 3});
    shell_prepare_for_drawing(s, 0xFF, true);
    // The strips are checked as well because nothing here builds them directly: preparing the
    // shell for drawing has to do it.
    ASSERT_NE(s->strip_chain, nullptr);
    ASSERT_NE(s->vertex.normals, nullptr);
    for (int v = 0; v < 4; ++v)
        EXPECT_NEAR(std::fabs(s->vertex.normals[3 * v + 2]), 1.0f, 1e-6) << v;
}

TEST_F(TristripBuilderTest, BareFaceListBuildsWithoutAShell)
{
    std::vector<int32_t> faces = {4, 0, 1, 2, 3};
    tt_tristrip *out = nullptr;
    // Without a shell the caller passes the points and the face list itself. The length 5 counts
    // words, one for the vertex count and four vertices, not faces.
    build_tristrips(nullptr, 4, square.data(), 5, faces.data(), 0xFFFF, false, &out);
    ASSERT_EQ(chain_length(out), 1);
    EXPECT_EQ(out->lengths[0], 4);
    // No shell owns these sets, so the caller has to release them.
    release_tristrip_sets(out);
}

TEST_F(TristripBuilderTest, ConserveMemoryDropsTheFaceListOnceStripped)
{
    _TOLVAR->system_flags |= SYSTEM_CONSERVE_MEMORY;
    // The system flag turns memory saving on and this field picks what may go, so the test sets
    // both.
    _TOLVAR->conserve_memory_flags = CONSERVE_FACE_LIST;
    tt_shell *s = shell(square, {4, 0, 1, 2, 3});
    shell_build_tristrips(s, 0xFF, false);
    EXPECT_EQ(s->face_list, nullptr);
    // The length must fall to zero together with the pointer, or code that walks the list by its
    // length would read through null.
    EXPECT_EQ(s->face_list_length, 0);
    EXPECT_NE(s->strip_chain, nullptr);
}

} // namespace
