/*
 * cylinder_drawing_test.cpp - the standard polycylinder and cylinder
 * actions: sides by tessellation level, rings, caps and strips, the edges
 * of the tube, inverted radii, face numbers against face planes, and the
 * replay, refusal and freeing of drivers' display lists kept on the item.
 *
 * The display is the strip fixture's recording display; its
 * draw_3d_tristrip and draw_3d_polyedge slots are replaced by recorders
 * that copy what reaches them. The recorder of strips plays a driver that
 * keeps display lists: a record drawn without the replay flag gets an
 * entry made through new_display_list on its chain.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "database/geometry_records.h"
#include "draw/cylinder_drawing.h"
#include "draw/polycylinder_edges.h"
#include "geometry/draw_sets.h"
#include "database/geometry_words.h"
#include "geometry/insert_frame.h"
#include "geometry/shell.h"
#include "strip_drawing_fixture.h"
#include "update/display_lists.h"

namespace {

// Holds copies of one strip record, taken while it is being drawn. For a replayed record only
// strip_count, data_flags and chain are filled in, so the counts stay 0 and the vectors empty.
struct seen_strips {
    int32_t strip_count = 0;
    int32_t vertex_count = 0;
    int32_t face_count = 0;
    std::vector<int32_t> lengths;
    std::vector<int32_t> indices;
    // Runs parallel to indices, one face number per strip entry. Stays empty when the record has
    // no face numbers.
    std::vector<int32_t> faces;
    std::vector<float> points;
    // Four floats per face, so face f starts at 4 * f. Stays empty when the record has no face
    // planes.
    std::vector<float> planes;
    uint32_t data_flags = 0;
    // The head of the record's chain as it was on arrival, before the recorder adds an entry. It
    // is borrowed, not owned.
    tt_object_header *chain = nullptr;
};

// The counterpart for edge records. lengths has one count per run, while indices and edge_indices
// run side by side with one value per point of those runs. A replayed record fills in only
// data_flags and chain.
struct seen_edges {
    int32_t vertex_count = 0;
    int32_t edge_count = 0;
    std::vector<int32_t> lengths;
    std::vector<int32_t> indices;
    std::vector<int32_t> edge_indices;
    std::vector<float> points;
    uint32_t data_flags = 0;
    tt_object_header *chain = nullptr;
};

// The recorders are plain functions placed in the action table and have no fixture pointer, so
// what they see and the switches they obey live in globals. SetUp resets the lists and both
// switches for each test.
std::vector<seen_strips> g_strips;
std::vector<seen_edges> g_edges;
bool g_make_entries = false;
bool g_make_edge_entries = false;
// Only its address matters: it stands as the driver's handle of a new entry, and the test that
// frees an entry compares the freed handle with it.
int g_handle_source = 0;

void record_strips(tt_net_rendition *rendition, tt_tristrip *s)
{
    seen_strips seen;
    seen.strip_count = s->strip_count;
    seen.data_flags = s->data_flags;
    // Read before new_display_list below can change the chain, so a test can tell what the drawing
    // code passed in from what the recorder added.
    seen.chain = s->display_lists;
    // A replayed record is judged by its flag, count and chain alone, so its geometry arrays are
    // not read. No entry is made for it either, which keeps a replay from lengthening the chain.
    if (!(s->data_flags & RECORD_DATA_REPLAY)) {
        seen.vertex_count = s->vertex_count;
        seen.face_count = s->own_face_count;
        seen.lengths.assign(s->lengths, s->lengths + s->strip_count);
        // vertex_entry_count covers the strips together, laid end to end. With strips of 50, 24
        // and 24 the second one starts at entry 50 and the third at entry 74.
        seen.indices.assign(s->vertex_indices, s->vertex_indices + s->vertex_entry_count);
        if (s->face_numbers)
            seen.faces.assign(s->face_numbers, s->face_numbers + s->vertex_entry_count);
        seen.points.assign(s->points, s->points + 3 * s->vertex_count);
        if (s->face_planes)
            seen.planes.assign(s->face_planes, s->face_planes + 4 * s->own_face_count);
        if (g_make_entries)
            new_display_list(rendition->display->driver, &g_handle_source, 0, &s->display_lists);
    }
    g_strips.push_back(seen);
}

// Works as record_strips does, but obeys its own switch, so a test can have entries made for edges
// and faces independently.
void record_edges(tt_net_rendition *rendition, tt_polyedge *e)
{
    seen_edges seen;
    seen.data_flags = e->data_flags;
    seen.chain = e->display_lists;
    if (!(e->data_flags & RECORD_DATA_REPLAY)) {
        seen.vertex_count = e->vertex_count;
        seen.edge_count = e->own_edge_count;
        seen.lengths.assign(e->lengths, e->lengths + e->run_count);
        // point_count is the total over the runs, and edge_indices has the same length: each
        // position in a run names a vertex and an edge.
        seen.indices.assign(e->vertex_indices, e->vertex_indices + e->point_count);
        seen.edge_indices.assign(e->edge_indices, e->edge_indices + e->point_count);
        seen.points.assign(e->points, e->points + 3 * e->vertex_count);
        if (g_make_edge_entries)
            new_display_list(rendition->display->driver, &g_handle_source, 0, &e->display_lists);
    }
    g_edges.push_back(seen);
}

class CylinderDrawingTest : public StripDrawingTest {
protected:
    // The base SetUp must run first, since the display and rendition changed here come from it.
    // Tests then start from visible faces only, at level 24, with no display list entries being
    // made.
    void SetUp() override
    {
        StripDrawingTest::SetUp();
        g_strips.clear();
        g_edges.clear();
        g_make_entries = false;
        g_make_edge_entries = false;
        display_->own_actions.draw_3d_tristrip = &record_strips;
        display_->own_actions.draw_3d_polyedge = &record_edges;
        visibility(VISIBLE_FACES);
        level(24);
    }

    // Replaces the whole visibility mask instead of adding to it, in both fields alike. The
    // rendition returned by the modify call has to be kept, because that is the one written to.
    void visibility(uint32_t bits)
    {
        rendition_ = modify_options_rendition(rendition_);
        rendition_->options->visibility = rendition_->options->visible_and_selectable = bits;
    }

    // Sets the tessellation level for the draws that follow. Items need no new insertion, which
    // lets a test draw the same item at two levels.
    void level(int32_t l)
    {
        rendition_ = modify_geometry_rendition(rendition_);
        rendition_->geometry->cylinder_levels[0] = l;
    }

    // Points come as a flat list of x, y, z, so nine floats make three points. One radius serves
    // the whole tube; otherwise the tests give one per point. Items stay in /scene, but a draw
    // names its item directly and is not disturbed by earlier ones.
    static tt_object_header *polycylinder(std::vector<float> points, std::vector<float> radii, const char *caps)
    {
        TC_Open_Segment("/scene");
        const TC_Key key = TC_KInsert_PolyCylinder(static_cast<int32_t>(points.size() / 3), points.data(),
                                                   static_cast<int32_t>(radii.size()), radii.data(), caps);
        TC_Close_Segment();
        return find_item_of_type(key, TYPE_POLYCYLINDER);
    }

    // The axis runs along y from 20 to 80 at x = 50, z = 0.5, with radius 10. Checks elsewhere
    // rest on these numbers: outlines at x = 40 and 60, generators 60 long, and distances from the
    // axis measured in x and z.
    static tt_object_header *cylinder(const char *caps)
    {
        const float a[3] = {50.0f, 20.0f, 0.5f}, b[3] = {50.0f, 80.0f, 0.5f};
        TC_Open_Segment("/scene");
        const TC_Key key = TC_KInsert_Cylinder(a, b, 10.0, caps);
        TC_Close_Segment();
        return find_item_of_type(key, TYPE_CYLINDER);
    }

    // Clears both lists first, so size checks after it count the records of this draw alone. Tests
    // that call the cylinder action directly and draw more than once clear the lists themselves.
    void draw(tt_object_header *item)
    {
        g_strips.clear();
        g_edges.clear();
        display_->actions->draw_3d_polycylinder(rendition_, item);
    }
};

TEST_F(CylinderDrawingTest, LevelsGiveSidesThatDivideSeventyTwo)
{
    // The expected sides are the smallest divisor of 72 that is not below the level, with 72 as
    // the ceiling: 7 gives 8, 10 gives 12, and 37 passes 36 and gives 72.
    struct {
        int32_t level, sides;
    } const cases[] = {{10, 12}, {24, 24}, {100, 72}, {5, 6}, {3, 3}, {7, 8}, {36, 36}, {37, 72}};
    for (const auto &c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        EXPECT_EQ(polycylinder_sides(c.level), c.sides);
        level(c.level);
        g_strips.clear();
        g_edges.clear();
        display_->actions->draw_3d_cylinder(rendition_, cylinder("none"));
        ASSERT_EQ(g_strips.size(), 1u);
        // Two rings without caps. The strip takes a vertex from each ring per side and repeats the
        // first pair to close: 12 sides give 24 vertices but 26 strip entries.
        EXPECT_EQ(g_strips[0].vertex_count, 2 * c.sides);
        ASSERT_EQ(g_strips[0].lengths.size(), 1u);
        EXPECT_EQ(g_strips[0].lengths[0], 2 * c.sides + 2);
        // An opaque tube without edges gets its seam: the first vertex of
        // every ring.
        ASSERT_EQ(g_edges.size(), 1u);
        // Vertex k of ring j has number j * sides + k, so 0 and c.sides are the first vertices of
        // the two rings.
        EXPECT_EQ(g_edges[0].indices, (std::vector<int32_t>{0, c.sides}));
        // Its edge lies within the record's edge bound, or the standard
        // polyedge would drop it.
        for (int32_t e : g_edges[0].edge_indices)
            EXPECT_LT(e, g_edges[0].edge_count);
    }
}

TEST_F(CylinderDrawingTest, LowLevelsDrawTheAxisAndANegativeLevelNothing)
{
    // With too few sides for a tube, the cylinder shrinks to one line between its end points. The
    // caps asked for are dropped as well, hence no strips.
    for (int32_t l : {1, 0}) {
        SCOPED_TRACE("level " + std::to_string(l));
        level(l);
        g_strips.clear();
        g_edges.clear();
        display_->actions->draw_3d_cylinder(rendition_, cylinder("both"));
        EXPECT_TRUE(g_strips.empty());
        ASSERT_EQ(g_edges.size(), 1u);
        EXPECT_EQ(g_edges[0].lengths, std::vector<int32_t>{2});
        EXPECT_EQ(g_edges[0].indices, (std::vector<int32_t>{0, 1}));
        // Points are x, y, z triples, so elements 1 and 4 are the y values of the two axis ends.
        EXPECT_FLOAT_EQ(g_edges[0].points[1], 20.0f);
        EXPECT_FLOAT_EQ(g_edges[0].points[4], 80.0f);
    }
    level(-1);
    g_strips.clear();
    g_edges.clear();
    display_->actions->draw_3d_cylinder(rendition_, cylinder("both"));
    EXPECT_TRUE(g_strips.empty());
    EXPECT_TRUE(g_edges.empty());

    // One radius of 0 on a three-point path: the axis as one run of all
    // its points, with an edge index per segment the bound admits.
    level(24);
    draw(polycylinder({10, 10, 0, 20, 10, 0, 30, 20, 0}, {0.0f}, "both"));
    EXPECT_TRUE(g_strips.empty());
    ASSERT_EQ(g_edges.size(), 1u);
    EXPECT_EQ(g_edges[0].indices, (std::vector<int32_t>{0, 1, 2}));
    // Each position carries the edge that ends there, and the first position repeats the first
    // edge. Three points therefore give 0, 0, 1 for two segments.
    EXPECT_EQ(g_edges[0].edge_indices, (std::vector<int32_t>{0, 0, 1}));
    EXPECT_GT(g_edges[0].edge_count, 1);
}

TEST_F(CylinderDrawingTest, BothCapsAtLevelTwentyFourMakeThreeStrips)
{
    display_->actions->draw_3d_cylinder(rendition_, cylinder("both"));
    ASSERT_EQ(g_strips.size(), 1u);
    const seen_strips &s = g_strips[0];
    // The two rings take vertices 0 to 47, the first cap 48 to 71 and the second 72 to 95. Caps
    // have vertices of their own although the positions repeat.
    EXPECT_EQ(s.vertex_count, 48 + 48);
    EXPECT_EQ(s.face_count, 24 + 2);
    // The side strip has 2 * 24 + 2 entries. A cap has no centre vertex: its 24 rim vertices form
    // one strip of 22 triangles.
    EXPECT_EQ(s.lengths, (std::vector<int32_t>{50, 24, 24}));
    // The cap vertices repeat the end rings; each cap carries one face.
    for (int32_t k = 0; k < 24; ++k)
        for (int c = 0; c < 3; ++c) {
            EXPECT_FLOAT_EQ(s.points[3 * (48 + k) + c], s.points[3 * k + c]);
            EXPECT_FLOAT_EQ(s.points[3 * (72 + k) + c], s.points[3 * (24 + k) + c]);
        }
    // Side faces are numbered 0 to 23, so the caps get 24 and 25. Entries 50 to 73 belong to the
    // first cap and 74 to 97 to the second.
    for (int32_t i = 50; i < 74; ++i)
        EXPECT_EQ(s.faces[i], 24);
    for (int32_t i = 74; i < 98; ++i)
        EXPECT_EQ(s.faces[i], 25);
    // The first cap zig-zags from its last vertex, the second from its first.
    EXPECT_EQ((std::vector<int32_t>(s.indices.begin() + 50, s.indices.begin() + 54)),
              (std::vector<int32_t>{71, 48, 70, 49}));
    // The two starts give opposite windings, as the caps face opposite ways. Counted within its
    // ring, the first cap's first triangle is 23, 0, 22, which follows ring order, while this one
    // is 0, 23, 1, which runs against it.
    EXPECT_EQ((std::vector<int32_t>(s.indices.begin() + 74, s.indices.begin() + 78)),
              (std::vector<int32_t>{72, 95, 73, 94}));
    // Every ring vertex lies at the radius from the axis.
    for (int32_t v = 0; v < 48; ++v) {
        const float dx = s.points[3 * v] - 50.0f, dz = s.points[3 * v + 2] - 0.5f;
        EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), 10.0f, 1e-4f);
    }
}

TEST_F(CylinderDrawingTest, GenericEdgesDrawEveryRingAndGenerator)
{
    visibility(VISIBLE_EDGES);
    level(12);
    draw(polycylinder({10, 10, 0, 20, 10, 0, 30, 10, 0}, {2.0f}, "none"));
    EXPECT_TRUE(g_strips.empty());
    ASSERT_EQ(g_edges.size(), 1u);
    // Each of the three rings is a run of 12 vertices plus the return to its start. After them
    // come 12 generators, each with one vertex per ring.
    std::vector<int32_t> expected(3, 13);
    expected.insert(expected.end(), 12, 3);
    EXPECT_EQ(g_edges[0].lengths, expected);
    EXPECT_EQ(g_edges[0].vertex_count, 36);
    // The generator of side 5 from (0, 5) to (2, 5), numbered n m + j n + k.
    const size_t generator = 3 * 13 + 5 * 3;
    EXPECT_EQ((std::vector<int32_t>(g_edges[0].indices.begin() + generator,
                                    g_edges[0].indices.begin() + generator + 3)),
              (std::vector<int32_t>{5, 17, 29}));
    // The 36 ring edges are numbered first. The generator piece of side 5 in the second segment
    // follows at 36 + 1 * 12 + 5 = 53, out of 60 edges in total.
    EXPECT_EQ(g_edges[0].edge_indices[generator + 2], 36 + 12 + 5);
    for (int32_t e : g_edges[0].edge_indices)
        EXPECT_LT(e, g_edges[0].edge_count);

    // A closed tube: the last ring is the first.
    draw(polycylinder({10, 10, 0, 30, 10, 0, 20, 30, 0, 10, 10, 0}, {2.0f}, "none"));
    ASSERT_EQ(g_edges.size(), 1u);
    // Four points are given, but the last repeats the first, so only three rings are drawn. Each
    // generator has four entries because it returns to the ring it started from.
    std::vector<int32_t> closed(3, 13);
    closed.insert(closed.end(), 12, 4);
    EXPECT_EQ(g_edges[0].lengths, closed);
}

TEST_F(CylinderDrawingTest, PerimeterEdgesOfAnOpenTubeAreItsEndRings)
{
    visibility(VISIBLE_PERIMETER_EDGES);
    level(12);
    draw(polycylinder({10, 10, 0, 20, 10, 0, 30, 10, 0}, {2.0f}, "none"));
    ASSERT_EQ(g_edges.size(), 1u);
    EXPECT_EQ(g_edges[0].lengths, (std::vector<int32_t>{13, 13}));
    EXPECT_EQ(g_edges[0].indices[1], 0);
    // Vertex 24 is the first of the third ring, 2 * 12. With two runs in the record, the middle
    // ring, vertices 12 to 23, is left out.
    EXPECT_EQ(g_edges[0].indices[13 + 1], 24);
    // Capped ends want adjacent or hard edges.
    draw(polycylinder({10, 10, 0, 20, 10, 0, 30, 10, 0}, {2.0f}, "both"));
    EXPECT_TRUE(g_edges.empty());
}

TEST_F(CylinderDrawingTest, InvertedRadiiRunLastToFirstAndSwapTheCaps)
{
    rendition_ = modify_geometry_rendition(rendition_);
    rendition_->geometry->geometry_options |= GEOMETRY_INVERT_POLYCYLINDER_RADII;
    level(12);
    draw(polycylinder({50, 10, 0, 50, 30, 0, 50, 50, 0}, {1.0f, 2.0f, 3.0f}, "second"));
    ASSERT_EQ(g_strips.size(), 1u);
    const seen_strips &s = g_strips[0];
    const float centres[3] = {10.0f, 30.0f, 50.0f};
    // The radii were given as 1, 2, 3 and are expected in reverse, while the centres keep their
    // order: only the radii are turned round, not the path.
    const float radii[3] = {3.0f, 2.0f, 1.0f};
    for (int32_t j = 0; j < 3; ++j)
        for (int32_t k = 0; k < 12; ++k) {
            const float *p = &s.points[3 * (12 * j + k)];
            EXPECT_NEAR(p[1], centres[j], 1e-4f);
            // The tube runs along y at x = 50, z = 0, so the distance from the axis is taken in x
            // and z only.
            EXPECT_NEAR(std::hypot(p[0] - 50.0f, p[2]), radii[j], 1e-4f) << "ring " << j;
        }
    // "second" caps the first point once the radii run backwards.
    ASSERT_EQ(s.lengths.size(), 3u);
    // Three rings of 12 fill vertices 0 to 35, so the single cap starts at 36. Its y of 10 places
    // it at the path's first point.
    for (int32_t k = 0; k < 12; ++k)
        EXPECT_FLOAT_EQ(s.points[3 * (36 + k) + 1], 10.0f);
}

/* Interior silhouettes of a tube seen from the side: the two generator
 * lines along its outline, and nothing else on an uncapped tube. */
TEST_F(CylinderDrawingTest, InteriorSilhouettesAreTheOutlineGenerators)
{
    visibility(VISIBLE_INTERIOR_SILHOUETTE_EDGES);
    level(24);
    display_->actions->draw_3d_cylinder(rendition_, cylinder("none"));
    EXPECT_TRUE(g_strips.empty());
    ASSERT_EQ(g_edges.size(), 1u);
    const seen_edges &e = g_edges[0];
    ASSERT_EQ(e.lengths, (std::vector<int32_t>{2, 2}));
    std::vector<float> sides;
    // Each run was checked to hold two entries, so stepping by two visits one line at a time.
    for (size_t i = 0; i < e.indices.size(); i += 2) {
        const float *a = &e.points[3 * e.indices[i]];
        const float *b = &e.points[3 * e.indices[i + 1]];
        EXPECT_FLOAT_EQ(a[0], b[0]);  // a generator: along the axis
        EXPECT_NEAR(std::fabs(a[1] - b[1]), 60.0f, 1e-3f);
        sides.push_back(a[0]);
    }
    // The order in which the two lines arrive is not part of what is tested, so they are sorted by
    // x before comparing.
    std::sort(sides.begin(), sides.end());
    // The outline has to fall on one of the 24 generators. One that is a full 15 degree step from
    // the extreme lies at 10 * cos 15 = 9.66 from the axis, within the tolerance; two steps give
    // 8.66 and fail.
    EXPECT_NEAR(sides[0], 40.0f, 0.5f);
    EXPECT_NEAR(sides[1], 60.0f, 0.5f);
}

/* Hard edges: none inside a straight tube of constant radius; the ring at
 * a right-angled bend. */
TEST_F(CylinderDrawingTest, HardEdgesMarkOnlyASharpBend)
{
    visibility(VISIBLE_HARD_EDGES);
    level(12);
    draw(polycylinder({10, 10, 0, 20, 10, 0, 30, 10, 0}, {2.0f}, "none"));
    EXPECT_TRUE(g_edges.empty());
    // The path turns from x to y at its middle point, so the bend belongs to ring 1, whose
    // vertices are 12 to 23. Dividing an index by 12 gives its ring.
    draw(polycylinder({10, 10, 0, 30, 10, 0, 30, 30, 0}, {2.0f}, "none"));
    ASSERT_EQ(g_edges.size(), 1u);
    const seen_edges &e = g_edges[0];
    ASSERT_FALSE(e.lengths.empty());
    for (size_t i = 0; i < e.indices.size(); ++i)
        EXPECT_EQ(e.indices[i] / 12, 1) << "position " << i;  // every hard edge lies on the middle ring
}

/* Flat-lit faces: every triangle of the side strips carries the number
 * of the face whose plane it lies in. */
TEST_F(CylinderDrawingTest, FlatLitTrianglesCarryTheirOwnFacePlanes)
{
    rendition_ = modify_transform_rendition(rendition_);
    rendition_->transform->flags |= TRANSFORM_SOFTWARE_LIGHTING;
    rendition_ = modify_face_rendition(rendition_);
    rendition_->face->lights = new_light_list(display_);
    visibility(VISIBLE_FACES | VISIBLE_FACE_LIGHTS);
    rendition_->options->option_flags[2] = 0;  // no lighting interpolation: flat faces
    // Four sides put neighbouring face normals 90 degrees apart, so a triangle with the wrong face
    // number stands out clearly in the cosine check.
    level(4);
    display_->actions->draw_3d_cylinder(rendition_, cylinder("none"));
    ASSERT_EQ(g_strips.size(), 1u);
    const seen_strips &s = g_strips[0];
    ASSERT_EQ(s.planes.size(), 4u * 4u);
    ASSERT_EQ(s.faces.size(), s.indices.size());
    // The uncapped tube is one strip, so each entry from the third on ends a triangle made with
    // the two before it. The face number is read at that last entry.
    for (size_t i = 2; i < s.indices.size(); ++i) {
        float centroid[3] = {0, 0, 0};
        for (size_t corner = i - 2; corner <= i; ++corner)
            for (int c = 0; c < 3; ++c)
                centroid[c] += s.points[3 * s.indices[corner] + c] / 3.0f;
        const float out[3] = {centroid[0] - 50.0f, 0.0f, centroid[2] - 0.5f};
        const float length = std::hypot(out[0], out[2]);
        const float *plane = &s.planes[4 * s.faces[i]];
        // Divided only by the length of out, so the plane's normal is taken to be of unit length.
        // On this square tube a triangle's centroid lies 7.07 along its face normal and 2.36
        // sideways: the right face gives about 0.95, a neighbouring one at most 0.32.
        const float cosine = (plane[0] * out[0] + plane[2] * out[2]) / length;
        EXPECT_GT(cosine, 0.9f) << "triangle ending at position " << i << " with face " << s.faces[i];
        // The triangle's corners lie in its face's plane.
        for (size_t corner = i - 2; corner <= i; ++corner) {
            const float *p = &s.points[3 * s.indices[corner]];
            // The cosine tests direction only. Putting the corners into the plane equation also
            // catches a plane with the right normal at the wrong distance.
            EXPECT_NEAR(plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3], 0.0f, 1e-3f);
        }
    }
}

/* ---- display lists ---- */

class CylinderDisplayListTest : public CylinderDrawingTest {
protected:
    void SetUp() override
    {
        CylinderDrawingTest::SetUp();
        // Must follow the base SetUp, which switches entry making off.
        g_make_entries = true;
        rendition_ = modify_options_rendition(rendition_);
        rendition_->options->display_lists = 1;
        rendition_ = modify_transform_rendition(rendition_);
        rendition_->transform->heuristics |= HEURISTIC_HANDEDNESS_RIGHT;
        item_ = polycylinder({50, 10, 0, 50, 50, 0, 50, 90, 0}, {5.0f}, "both");
        ASSERT_NE(item_, nullptr);
    }

    tt_polycylinder *tube() const { return reinterpret_cast<tt_polycylinder *>(item_); }

    // Counts the entries linked from a chain head; a null head gives 0.
    static int32_t chain_length(const tt_object_header *chain)
    {
        int32_t n = 0;
        for (; chain; chain = chain->next)
            ++n;
        return n;
    }

    tt_object_header *item_ = nullptr;
};

TEST_F(CylinderDisplayListTest, ASecondDrawReplaysTheDriversEntry)
{
    draw(item_);
    ASSERT_EQ(g_strips.size(), 1u);
    EXPECT_FALSE(g_strips[0].data_flags & RECORD_DATA_REPLAY);
    EXPECT_EQ(g_strips[0].lengths.size(), 4u);  // two segments and two caps
    ASSERT_EQ(chain_length(tube()->face_display_lists), 1);
    tt_object_header *entry = tube()->face_display_lists;

    draw(item_);
    ASSERT_EQ(g_strips.size(), 1u);
    EXPECT_TRUE(g_strips[0].data_flags & RECORD_DATA_REPLAY);
    // A replay passes a token count of one strip in place of the four drawn before, since the
    // geometry comes from the driver's entry.
    EXPECT_EQ(g_strips[0].strip_count, 1);
    // The same entry has to arrive on the record, which shows that the item's own chain is handed
    // to the driver.
    EXPECT_EQ(g_strips[0].chain, entry);
    EXPECT_EQ(chain_length(tube()->face_display_lists), 1);
    EXPECT_TRUE(recorder_->calls("free_display_list").empty());
}

TEST_F(CylinderDisplayListTest, AnEntryThatRefusesReplayIsNotReplayed)
{
    draw(item_);
    ASSERT_EQ(chain_length(tube()->face_display_lists), 1);
    // The mark is set on the entry itself, as a driver would do. The next draw must then send the
    // full geometry again although an entry for this level exists.
    reinterpret_cast<tt_display_list *>(tube()->face_display_lists)->flags |= DISPLAY_LIST_NO_REPLAY;
    draw(item_);
    ASSERT_EQ(g_strips.size(), 1u);
    EXPECT_FALSE(g_strips[0].data_flags & RECORD_DATA_REPLAY);
    EXPECT_EQ(g_strips[0].lengths.size(), 4u);
}

TEST_F(CylinderDisplayListTest, AnEntryOfAnotherLevelIsFreedAndRebuilt)
{
    draw(item_);
    ASSERT_EQ(chain_length(tube()->face_display_lists), 1);
    EXPECT_EQ(tube()->display_list_level, 24);
    // Forgets the calls made so far, so that the count below covers only what the change of level
    // causes.
    recorder_->clear();

    level(12);
    draw(item_);
    const std::vector<recorded_call> freed = recorder_->calls("free_display_list");
    ASSERT_EQ(freed.size(), 1u);
    // The handle given to new_display_list comes back as the first argument of the free call,
    // which proves that the old entry was the one released.
    EXPECT_EQ(freed[0].i(0), reinterpret_cast<intptr_t>(&g_handle_source));
    ASSERT_EQ(g_strips.size(), 1u);
    EXPECT_FALSE(g_strips[0].data_flags & RECORD_DATA_REPLAY);
    EXPECT_EQ(g_strips[0].vertex_count, 3 * 12 + 2 * 12);
    // One entry again: the old one has left the chain and the recorder has added its own. The
    // item's stored level must move to 12 with it, or the next draw could not match the entry.
    ASSERT_EQ(chain_length(tube()->face_display_lists), 1);
    EXPECT_EQ(tube()->display_list_level, 12);

    // The new entry is replayed at the new level.
    draw(item_);
    ASSERT_EQ(g_strips.size(), 1u);
    EXPECT_TRUE(g_strips[0].data_flags & RECORD_DATA_REPLAY);
}

TEST_F(CylinderDisplayListTest, EdgesKeepTheirOwnChain)
{
    g_make_edge_entries = true;
    visibility(VISIBLE_EDGES);
    draw(item_);
    ASSERT_EQ(g_edges.size(), 1u);
    EXPECT_FALSE(g_edges[0].data_flags & RECORD_DATA_REPLAY);
    // Three rings and 24 generators, each a run of its own. Only edges are visible, so no strip is
    // drawn and the face chain stays null even though entry making for strips is on.
    EXPECT_EQ(g_edges[0].lengths.size(), 3u + 24u);
    EXPECT_EQ(tube()->face_display_lists, nullptr);
    ASSERT_EQ(chain_length(tube()->edge_display_lists), 1);
    tt_object_header *entry = tube()->edge_display_lists;

    draw(item_);
    ASSERT_EQ(g_edges.size(), 1u);
    EXPECT_TRUE(g_edges[0].data_flags & RECORD_DATA_REPLAY);
    EXPECT_EQ(g_edges[0].chain, entry);
}

TEST_F(CylinderDisplayListTest, ACylinderItemIsNeverReplayed)
{
    tt_object_header *item = cylinder("both");
    display_->actions->draw_3d_cylinder(rendition_, item);
    // This test calls the action directly and not through draw(), so the first record has to be
    // cleared by hand before the second draw is judged.
    g_strips.clear();
    display_->actions->draw_3d_cylinder(rendition_, item);
    ASSERT_EQ(g_strips.size(), 1u);
    EXPECT_FALSE(g_strips[0].data_flags & RECORD_DATA_REPLAY);
}

} // namespace
