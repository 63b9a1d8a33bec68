// Tests of cut geometry: chains joined in each of the four ways, closed
// chains left alone, boxes, tubes and open surfaces cut into edge
// polylines and capping faces, match colours, and the whole cut pass over
// a segment's items.
#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>
#include <vector>

#include "../draw/draw_context_fixture.h"
#include "geometry_fixture.h"
#include "database/containers.h"
#include "database/geometry_records.h"
#include "update/cutting_planes.h"
#include "draw/cut_geometry.h"
#include "draw/cut_walk.h"
#include "geometry/geometry_init.h"
#include "geometry/shell.h"
#include "geometry/shell_prepare.h"
#include "update/cache_release.h"
#include "runtime/object.h"

namespace {

using Points = std::vector<float>;

// Makes one cut segment in the plane z = 0, with the start in the first three floats and the end
// in the last three. The memory comes from the pool and has to go back with the same size, as
// free_chain does.
tt_cut_segment *segment(float x0, float y0, float x1, float y1)
{
    auto *s = static_cast<tt_cut_segment *>(pool_alloc(sizeof(tt_cut_segment)));
    float const e[6] = {x0, y0, 0, x1, y1, 0};
    std::copy(e, e + 6, s->ends);
    return s;
}

/* A chain along the points (x, y pairs). */
tt_item_list *chain(const std::vector<std::pair<float, float>> &p)
{
    tt_item_list *c = new_item_list();
    // A path of n points gives n - 1 segments. Writing the test as i + 1 < size keeps an empty
    // path from wrapping the unsigned size around.
    for (size_t i = 0; i + 1 < p.size(); ++i)
        item_list_push_back(c, segment(p[i].first, p[i].second, p[i + 1].first, p[i + 1].second));
    return c;
}

// Frees the segments along with the list. It is meant for chains the test still owns; one that was
// joined into another must not be passed here, since its segments now belong to the other.
void free_chain(tt_item_list *c)
{
    while (c->head)
        pool_free(sizeof(tt_cut_segment), item_list_pop_front(c));
    free_item_list(c);
}

/* The x coordinates along a chain (starts, then the last end), and
 * whether every segment starts where the one before ends. */
std::vector<float> chain_xs(const tt_item_list *c, bool *continuous)
{
    std::vector<float> xs;
    *continuous = true;
    const float *previous_end = nullptr;
    for (vlist_node_s *n = c->head; n; n = n->next) {
        const float *e = static_cast<const tt_cut_segment *>(n->item)->ends;
        // Compared exactly and in x and y only. Joining may turn segments round, and a segment put
        // in the right place but with its ends unswapped shows up here as a break.
        if (previous_end && (previous_end[0] != e[0] || previous_end[1] != e[1]))
            *continuous = false;
        xs.push_back(e[0]);
        previous_end = e + 3;
    }
    // The last end is added after the loop, so n segments give n + 1 values and an empty chain
    // gives none.
    if (previous_end)
        xs.push_back(previous_end[0]);
    return xs;
}

class CutChainTest : public GeometryTest {};

TEST_F(CutChainTest, ChainsJoinInEachOfTheFourWays)
{
    // B runs 0 -> 1 -> 2 along x; A meets one of its ends.
    struct Case {
        const char *name;
        std::vector<std::pair<float, float>> a;
        std::vector<float> joined;
    };
    // Where like ends meet, A has to be turned round: in the first case A runs 0, -1, -2, and the
    // joined chain has to start at -2, with the segments in reverse order and the ends of each
    // swapped. In the last two cases A keeps its direction and goes before or after B.
    const Case cases[] = {
        {"first meets first", {{0, 0}, {-1, 0}, {-2, 0}}, {-2, -1, 0, 1, 2}},
        {"last meets last", {{4, 0}, {3, 0}, {2, 0}}, {0, 1, 2, 3, 4}},
        {"last meets first", {{-2, 0}, {-1, 0}, {0, 0}}, {-2, -1, 0, 1, 2}},
        {"first meets last", {{2, 0}, {3, 0}, {4, 0}}, {0, 1, 2, 3, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tt_item_list *chains = new_item_list();
        tt_item_list *b = chain({{0, 0}, {1, 0}, {2, 0}});
        item_list_push_back(chains, b);
        // On success the join takes A over and puts its segments into B's list, so the test frees
        // B alone and the number of chains stays 1.
        ASSERT_TRUE(join_cut_chains(chain(c.a), chains, 0.01f));
        ASSERT_EQ(chains->count, 1);
        bool continuous = false;
        EXPECT_EQ(chain_xs(b, &continuous), c.joined);
        EXPECT_TRUE(continuous);
        free_chain(b);
        free_item_list(chains);
    }
}

TEST_F(CutChainTest, FarAndClosedChainsAreNotJoined)
{
    tt_item_list *chains = new_item_list();
    tt_item_list *b = chain({{0, 0}, {1, 0}});
    item_list_push_back(chains, b);
    // Ends 0.2 apart: 0.04 squared is not below 0.01.
    tt_item_list *far = chain({{1.2f, 0}, {3, 0}});
    EXPECT_FALSE(join_cut_chains(far, chains, 0.01f));
    // A closed square of four segments touching B's end stays apart.
    tt_item_list *square = chain({{1, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 0}});
    EXPECT_FALSE(join_cut_chains(square, chains, 0.01f));
    // So does a segment meeting a closed triangle.
    tt_item_list *triangles = new_item_list();
    tt_item_list *triangle = chain({{0, 0}, {1, 0}, {0, 1}, {0, 0}});
    item_list_push_back(triangles, triangle);
    // The reverse case: the spoke is open, and the chain already in the list is the closed one.
    tt_item_list *spoke = chain({{0, 0}, {-1, -1}});
    EXPECT_FALSE(join_cut_chains(spoke, triangles, 0.01f));
    // A refused chain stays with the caller, so the test frees each of them itself.
    for (tt_item_list *c : {far, square, b, triangle, spoke})
        free_chain(c);
    free_item_list(chains);
    free_item_list(triangles);
}

TEST_F(CutChainTest, LongChainsJoinWithoutDeepCalls)
{
    // The two chains meet with their last ends, so all 200000 segments of A have to be turned
    // round. A routine that called itself once per segment could run out of stack at this length.
    // The coordinates go up to 400000, which a float still holds exactly.
    constexpr int n = 200000;
    std::vector<std::pair<float, float>> a, bp;
    for (int i = n; i >= 0; --i)
        a.emplace_back(static_cast<float>(i + n), 0.0f);  // runs down to n
    for (int i = 0; i <= n; ++i)
        bp.emplace_back(static_cast<float>(i), 0.0f);     // runs up to n
    tt_item_list *chains = new_item_list();
    tt_item_list *b = chain(bp);
    item_list_push_back(chains, b);
    ASSERT_TRUE(join_cut_chains(chain(a), chains, 0.01f));
    bool continuous = false;
    std::vector<float> xs = chain_xs(b, &continuous);
    EXPECT_TRUE(continuous);
    ASSERT_EQ(xs.size(), static_cast<size_t>(2 * n + 1));
    EXPECT_EQ(xs.front(), 0.0f);
    EXPECT_EQ(xs.back(), static_cast<float>(2 * n));
    free_chain(b);
    free_item_list(chains);
}

/* ---- cutting whole shells ---- */

struct Shape {
    // Points are three floats each. The face list holds, for each face, its corner count followed
    // by that many point indices.
    Points points;
    std::vector<int32_t> faces;
};

void add_point(Points &p, float x, float y, float z)
{
    p.insert(p.end(), {x, y, z});
}

/* The box [x0, x1] x [-1, 1] x [-1, 1], outward faces. */
Shape box(float x0, float x1)
{
    Shape s;
    // The bits of the index choose the corner: bit 0 the x side, bit 1 the y side, bit 2 the z
    // side. Point 5, binary 101, is thus (x1, -1, 1). The face list below relies on this
    // numbering.
    for (int k = 0; k < 8; ++k)
        add_point(s.points, (k & 1) ? x1 : x0, (k & 2) ? 1.0f : -1.0f, (k & 4) ? 1.0f : -1.0f);
    s.faces = {4, 0, 2, 3, 1, 4, 4, 5, 7, 6, 4, 0, 1, 5, 4, 4, 2, 6, 7, 3, 4, 0, 4, 6, 2, 4, 1, 3, 7, 5};
    return s;
}

/* A tube along z from -1 to 1 between radii 1 and 2, closed by rings at
 * both ends; `inner_first` lists the inner wall first. */
Shape tube(bool inner_first)
{
    constexpr int n = 8;
    Shape s;
    for (int ring = 0; ring < 4; ++ring) {  // outer bottom, outer top, inner bottom, inner top
        float const r = ring < 2 ? 2.0f : 1.0f;
        float const z = ring % 2 ? 1.0f : -1.0f;
        for (int k = 0; k < n; ++k) {
            double const a = 2 * M_PI * k / n;
            add_point(s.points, static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a)), z);
        }
    }
    // Index of corner k on a ring. The remainder closes the ring: with n = 8, k + 1 = 8 leads back
    // to corner 0 of the same ring.
    auto at = [&](int ring, int k) { return ring * n + (k % n); };
    std::vector<int32_t> outer, inner, caps;
    for (int k = 0; k < n; ++k) {
        outer.insert(outer.end(), {4, at(0, k), at(0, k + 1), at(1, k + 1), at(1, k)});
        inner.insert(inner.end(), {4, at(2, k), at(3, k), at(3, k + 1), at(2, k + 1)});
        caps.insert(caps.end(), {4, at(1, k), at(1, k + 1), at(3, k + 1), at(3, k)});
        caps.insert(caps.end(), {4, at(0, k), at(2, k), at(2, k + 1), at(0, k + 1)});
    }
    // The order of the walls decides which loop the cut meets first. The result must not depend on
    // it, which NestingOfLoops checks with both orders.
    const auto &first = inner_first ? inner : outer;
    const auto &second = inner_first ? outer : inner;
    s.faces = first;
    s.faces.insert(s.faces.end(), second.begin(), second.end());
    s.faces.insert(s.faces.end(), caps.begin(), caps.end());
    return s;
}

class CutGeometryTest : public DrawContextTest {
protected:
    void SetUp() override
    {
        DrawContextTest::SetUp();
        geometry_init();
        set_plane(0, 0, 1, 0);
        // The modify calls return the context to go on with, so the result is stored back before
        // anything is written through it.
        context_ = modify_effects_rendition(context_);
        // The cut loops of these tests have gaps and lengths well apart from this tolerance; the
        // shapes are one or more units in size.
        context_->effects->cut_tolerance_world = 0.01f;
        context_->effects->cut_geometry_level = CUT_LEVEL_SEGMENT;
        context_ = modify_options_rendition(context_);
        context_->options->visible_and_selectable = VISIBLE_EVERYTHING;
        TC_Open_Segment("/scene/part");
        part_ = segment("/scene/part");
    }
    void TearDown() override
    {
        TC_Close_Segment();
        // Records that a test left behind are freed while the display still exists, so this has to
        // come before the base class tears down.
        free_cut_records(display_);
        DrawContextTest::TearDown();
    }

    /* Makes the context's cutting planes one section of one plane, with
     * identity 7. */
    void set_plane(float a, float b, float c, float d)
    {
        context_ = modify_transform_rendition(context_);
        tt_transform_rendition *t = context_->transform;
        // The planes set before are released first, because the pointer to them is overwritten at
        // the end. A test can therefore call this again to replace the plane that SetUp installed.
        release_cutting_planes(t->cutting_planes);
        tt_cutting_planes *planes = new_cutting_planes(display_);
        auto *section = static_cast<tt_plane_list *>(pool_alloc_zeroed(sizeof(tt_plane_list)));
        auto *node = static_cast<tt_plane_node *>(pool_alloc_zeroed(sizeof(tt_plane_node)));
        float const p[4] = {a, b, c, d};
        std::copy(p, p + 4, node->plane);
        // The serial is the identity that the cut records and result entries carry, hence the 7 in
        // the tests. The counter below is set to 8, one past it.
        node->serial = 7;
        section->planes = node;
        section->plane_count = 1;
        planes->sections = section;
        planes->plane_counter = 8;
        // The sets are built from the sections, so the section with its plane has to be linked in
        // before this call.
        build_cutting_plane_sets(planes);
        t->cutting_planes = planes;
    }

    tt_shell *insert(const Shape &s)
    {
        TC_Key key = TC_KInsert_Shell(static_cast<int32_t>(s.points.size() / 3), s.points.data(),
                                      static_cast<int32_t>(s.faces.size()), s.faces.data());
        return reinterpret_cast<tt_shell *>(find_internal_key_object(key));
    }

    /* Cuts a shell's strip sets as the polyhedron drawing hands them on. */
    void cut(tt_shell *shell)
    {
        // The preparation fills the strip chain that the loop walks, so it has to come first.
        shell_prepare_for_drawing(shell, 0xFF, false);
        for (tt_tristrip *set = shell->strip_chain; set; set = set->next) {
            // The strip set borrows the shell's points for the length of the cut. The pointer and
            // count are cleared again afterwards, so the set does not keep an array that belongs
            // to the shell.
            set->points = shell->points;
            set->vertex_count = shell->point_count;
            cut_tristrips_by_plane(context_, set);
            set->points = nullptr;
            set->vertex_count = 0;
        }
    }

    void cut_all(const Shape &s)
    {
        // The return value is dropped: the call is there so that a record for identity 7 exists
        // before the strips are cut. Tests that run compute_cut_geometry do not need it.
        find_cut_record(display_, 7);
        cut(insert(s));
    }

    /* The items of the result for identity 7: polylines and shells. */
    void result_items(std::vector<tt_polyline *> &lines, std::vector<tt_shell *> &shells)
    {
        tt_cut_result *result = segment_cut_result(part_);
        // No result leaves both vectors empty, so the callers check their sizes before they index
        // them.
        if (!result)
            return;
        for (tt_cut_result_entry *e = result->entries; e; e = e->next) {
            EXPECT_EQ(e->plane_identity, 7);
            for (tt_object_header *item = e->items; item; item = item->next) {
                if (item->type == TYPE_POLYLINE)
                    lines.push_back(reinterpret_cast<tt_polyline *>(item));
                else if (item->type == TYPE_SHELL)
                    shells.push_back(reinterpret_cast<tt_shell *>(item));
                else
                    ADD_FAILURE() << "unexpected item type " << int(item->type);
            }
        }
    }

    tt_segment *part_ = nullptr;
};

// Copies a point into a vector, so that points can be compared by value and kept in a set.
std::vector<float> point(const float *p) { return {p[0], p[1], p[2]}; }

TEST_F(CutGeometryTest, ClosedBoxGivesOneLoopAndOneFace)
{
    cut_all(box(-1, 1));
    assemble_cut_loops(context_, part_, true, true);
    std::vector<tt_polyline *> lines;
    std::vector<tt_shell *> shells;
    result_items(lines, shells);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(shells.size(), 1u);
    // Every side face is cut by its diagonal: the four corners and the
    // four face centres, eight segments, and the first point again.
    const tt_polyline *line = lines[0];
    ASSERT_EQ(line->point_count, 9);
    // Offset 24 is the ninth point, 8 * 3 floats in: a closed loop repeats its first point at the
    // end.
    EXPECT_EQ(point(line->points), point(line->points + 24));
    std::set<std::vector<float>> found;
    for (int i = 0; i < 8; ++i) {
        std::vector<float> p = point(line->points + 3 * i);
        // Rounding to thousandths absorbs the error of the intersection, so that exact set members
        // can be compared. Adding 0.0f turns a negative zero into plain zero.
        for (float &v : p)
            v = std::round(v * 1000.0f) / 1000.0f + 0.0f;
        found.insert(p);
    }
    const std::set<std::vector<float>> expected = {{-1, -1, 0}, {-1, 1, 0}, {1, -1, 0}, {1, 1, 0},
                                                   {0, -1, 0},  {0, 1, 0},  {-1, 0, 0}, {1, 0, 0}};
    EXPECT_EQ(found, expected);
    const tt_shell *face = shells[0];
    // The face has one point fewer than the polyline, since a face closes by itself. Its list is
    // the count 8 and then the indices 0 to 7, nine entries.
    ASSERT_EQ(face->point_count, 8);
    EXPECT_EQ(face->face_count, 1);
    ASSERT_EQ(face->face_list_length, 9);
    EXPECT_EQ(std::vector<int32_t>(face->face_list, face->face_list + 9),
              (std::vector<int32_t>{8, 0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(std::vector<float>(face->points, face->points + 24),
              std::vector<float>(line->points, line->points + 24));
    // Flushed: the display keeps no record.
    EXPECT_EQ(display_cut_state(display_)->records, nullptr);
}

TEST_F(CutGeometryTest, NestingOfLoops)
{
    struct Case {
        const char *name;
        std::vector<Shape> shapes;
        // A positive count starts an outer boundary and a negative one a hole in it. The tube
        // gives one face with one hole, the two boxes give two outer loops and no hole.
        std::vector<int32_t> signs;  // the sign of each loop's count, outer faces then their holes
        int32_t faces;
    };
    const Case cases[] = {
        {"tube, outer wall first", {tube(false)}, {1, -1}, 1},
        {"tube, inner wall first", {tube(true)}, {1, -1}, 1},
        {"two separate boxes", {box(-3, -1), box(1, 3)}, {1, 1}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Called once for the case, not once per shape, so that the cuts of both boxes gather in
        // the same record before the loops are assembled.
        find_cut_record(display_, 7);
        for (const Shape &s : c.shapes)
            cut(insert(s));
        assemble_cut_loops(context_, part_, true, true);
        std::vector<tt_polyline *> lines;
        std::vector<tt_shell *> shells;
        result_items(lines, shells);
        EXPECT_EQ(lines.size(), c.signs.size());
        // Separate faces still come as one shell with several entries in its face list.
        ASSERT_EQ(shells.size(), 1u);
        const tt_shell *face = shells[0];
        EXPECT_EQ(face->face_count, c.faces);
        std::vector<int32_t> signs;
        std::vector<float> largest_radius;
        // The step skips the count and its indices. The count of a hole is negative, so its
        // absolute value is needed to reach the next loop.
        for (int32_t i = 0; i < face->face_list_length; i += 1 + std::abs(face->face_list[i])) {
            signs.push_back(face->face_list[i] > 0 ? 1 : -1);
            float r = 0;
            for (int32_t k = 1; k <= std::abs(face->face_list[i]); ++k) {
                const float *p = face->points + 3 * face->face_list[i + k];
                // The tube stands around the z axis, so the distance from it tells the walls
                // apart: 2 for the outer corners, 1 for the inner.
                r = std::max(r, std::hypot(p[0], p[1]));
            }
            largest_radius.push_back(r);
        }
        EXPECT_EQ(signs, c.signs);
        if (c.faces == 1) {
            // The hole is the inner wall.
            EXPECT_NEAR(largest_radius[0], 2.0f, 1e-4);
            EXPECT_NEAR(largest_radius[1], 1.0f, 1e-4);
        }
        // The result hangs on the segment's cache and would otherwise still be there in the next
        // case. The pointer is cleared as well, so the freed result is not used or released again.
        free_cut_result(static_cast<tt_driver_cache *>(part_->driver_cache)->cut_geometry);
        static_cast<tt_driver_cache *>(part_->driver_cache)->cut_geometry = nullptr;
    }
}

TEST_F(CutGeometryTest, TouchingAndOpenSurfaces)
{
    // A triangle touching the plane at one vertex gives nothing.
    cut_all(Shape{{0, 0, 0, 1, 0, 1, -1, 0, 1}, {3, 0, 1, 2}});
    assemble_cut_loops(context_, part_, true, false);
    EXPECT_EQ(segment_cut_result(part_), nullptr);

    // An open square across the plane gives a polyline and no face.
    cut_all(Shape{{-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1}, {4, 0, 1, 2, 3}});
    assemble_cut_loops(context_, part_, true, true);
    std::vector<tt_polyline *> lines;
    std::vector<tt_shell *> shells;
    result_items(lines, shells);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(shells.empty());
    // The square is cut as two triangles, each giving one segment. The two share the point on the
    // diagonal, which makes three points, and the ends stay apart.
    EXPECT_EQ(lines[0]->point_count, 3);
    EXPECT_NE(point(lines[0]->points), point(lines[0]->points + 6));
}

TEST_F(CutGeometryTest, ModellingMatrixIsUndoneOnTheItems)
{
    // Object space moved up by 0.5: the world plane z = 0 meets the box
    // at its own height -0.5, where the items are kept.
    context_ = modify_transform_rendition(context_);
    // The context's own matrix is remembered and put back before the temporary one is freed, so
    // the context is not left with a pointer to released memory.
    tt_matrix *m = context_->transform->modelling;
    ASSERT_NE(m, nullptr);
    tt_matrix *moved = static_cast<tt_matrix *>(pool_alloc_zeroed(sizeof(tt_matrix)));
    identity_matrix_record(moved);
    moved->reference_count = 1;
    // Element 14 is the shift in z. A point at object height z stands at z + 0.5 in the world, so
    // world height 0 is object height -0.5.
    moved->elements[14] = 0.5f;
    moved->flags = MATRIX_TRANSLATION;
    context_->transform->modelling = moved;
    cut_all(box(-1, 1));
    assemble_cut_loops(context_, part_, true, true);
    context_->transform->modelling = m;
    pool_free(sizeof(tt_matrix), moved);
    std::vector<tt_polyline *> lines;
    std::vector<tt_shell *> shells;
    result_items(lines, shells);
    ASSERT_EQ(lines.size(), 1u);
    for (int i = 0; i < lines[0]->point_count; ++i)
        EXPECT_NEAR(lines[0]->points[3 * i + 2], -0.5f, 1e-5);
}

TEST_F(CutGeometryTest, MatchColorsTakeTheFirstOrLastItem)
{
    struct Case {
        const char *name;
        int32_t match;
        uint32_t face, line;
        int32_t recorded;
    };
    // With two boxes cut in turn, "first" keeps the colours of the first and "last" those of the
    // second. When matching is off nothing is recorded, and the two zeros in that row are not
    // compared.
    const Case cases[] = {
        {"first", CUT_MATCH_COLOR_FIRST, 0x11, 0x22, -1},
        {"last", CUT_MATCH_COLOR_LAST, 0x33, 0x44, -1},
        {"off", CUT_MATCH_COLOR_OFF, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        context_ = modify_effects_rendition(context_);
        context_->effects->cut_match_color = c.match;
        find_cut_record(display_, 7);
        const std::pair<uint32_t, uint32_t> colors[] = {{0x11, 0x22}, {0x33, 0x44}};
        float x = -3;
        for (auto [face, line] : colors) {
            context_ = modify_face_rendition(context_);
            context_->face->front_color = face;
            context_ = modify_line_rendition(context_);
            context_->line->color = line;
            // The colours have to be in the context before the cut, as that is when they are
            // picked up. The boxes span -3 to -1 and 1 to 3, so their loops stay separate.
            cut(insert(box(x, x + 2)));
            x += 4;
        }
        assemble_cut_loops(context_, part_, true, true);
        tt_cut_result *result = segment_cut_result(part_);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->colors_recorded, c.recorded);
        if (c.recorded) {
            EXPECT_EQ(result->face_color, c.face);
            EXPECT_EQ(result->line_color, c.line);
        }
        // Assembling the loops resets the display's colour state; otherwise "first" would hold on
        // to a colour from an earlier pass.
        EXPECT_EQ(display_cut_state(display_)->color_recorded, 0);
        free_cut_result(result);
        static_cast<tt_driver_cache *>(part_->driver_cache)->cut_geometry = nullptr;
    }
}

/* The polyhedron drawing of the cut pass as the tests see it: the shell's
 * strip sets go to the table's strip action. */
void strips_of_shell(tt_net_rendition *rendition, tt_object_header *item)
{
    auto *shell = reinterpret_cast<tt_shell *>(item);
    shell_prepare_for_drawing(shell, 0xFF, false);
    for (tt_tristrip *set = shell->strip_chain; set; set = set->next) {
        set->points = shell->points;
        set->vertex_count = shell->point_count;
        // The strips go through the action table in force on the display instead of straight to
        // the cutting routine, so this works only if the cut pass has put its own strip action
        // there.
        rendition->display->actions->draw_3d_tristrip(rendition, set);
        set->points = nullptr;
        set->vertex_count = 0;
    }
}

TEST_F(CutGeometryTest, CutPassOverASegment)
{
    tt_cut_polyhedron_action saved = set_cut_polyhedron_action(strips_of_shell);
    context_ = modify_effects_rendition(context_);
    // At this level the pass leaves a finished result by itself: no assemble_cut_loops call
    // follows here, unlike in the tests that keep the segment level of SetUp.
    context_->effects->cut_geometry_level = CUT_LEVEL_ENTITY;
    const Shape b = box(-1, 1);
    TC_Insert_Shell(8, b.points.data(), static_cast<int32_t>(b.faces.size()), b.faces.data());
    // A chord, a wedge and a polyline across the plane give nothing.
    const float p1[3] = {-1, -1, 0}, p2[3] = {0, 0, 1}, p3[3] = {1, -1, 0};
    TC_Insert_Circular_Chord(p1, p2, p3);
    TC_Insert_Circular_Wedge(p1, p2, p3);
    const float across[6] = {0, 0, -1, 0, 0, 1};
    TC_Insert_Polyline(2, across);

    // The pass works with a different action table while it runs. The old pointer has to be back
    // afterwards, or later drawing would be cut instead of drawn.
    tt_driver_actions *table_before = display_->actions;
    compute_cut_geometry(context_, part_->geometry, &part_->header);
    EXPECT_EQ(display_->actions, table_before);
    std::vector<tt_polyline *> lines;
    std::vector<tt_shell *> shells;
    result_items(lines, shells);
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(shells.size(), 1u);
    EXPECT_EQ(display_cut_state(display_)->segment_being_cut, nullptr);
    // The action is shared beyond this fixture, so the one in force before is restored for the
    // tests that follow.
    set_cut_polyhedron_action(saved);
}

int device_shells = 0;
// The action table takes a plain function pointer, which cannot carry state, so the count is kept
// in a global that the test resets first.
void count_device_shell(tt_net_rendition *, tt_object_header *) { ++device_shells; }

TEST_F(CutGeometryTest, WithoutThePolyhedronActionShellsAreNotDrawn)
{
    tt_cut_polyhedron_action saved = set_cut_polyhedron_action(nullptr);
    display_->own_actions.draw_3d_shell = count_device_shell;
    device_shells = 0;
    const Shape b = box(-1, 1);
    TC_Insert_Shell(8, b.points.data(), static_cast<int32_t>(b.faces.size()), b.faces.data());
    compute_cut_geometry(context_, part_->geometry, &part_->header);
    assemble_cut_loops(context_, part_, true, true);
    // Without an action the shell is passed over: it is not cut, and it does not reach the
    // device's shell routine either.
    EXPECT_EQ(device_shells, 0);
    EXPECT_EQ(segment_cut_result(part_), nullptr);
    set_cut_polyhedron_action(saved);
}

int bound_calls = 0;
tt_object_header *bound_item = nullptr;
void bound_geometry(tt_net_rendition *, tt_object_header *item)
{
    ++bound_calls;
    bound_item = item;
}

TEST_F(CutGeometryTest, BoundCallbacksTakeTheItemsInstead)
{
    const float square[12] = {-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1};
    TC_Key polygon = TC_KInsert_Polygon(4, square);
    context_ = modify_callback_rendition(context_);
    // The slot holds a generic function pointer, so the routine is cast on the way in. It is
    // cleared at the end of the test, before the context is torn down.
    context_->callbacks->routines[27] = reinterpret_cast<void (*)()>(bound_geometry);  // "draw 3d geometry"
    bound_calls = 0;
    compute_cut_geometry(context_, part_->geometry, &part_->header);
    assemble_cut_loops(context_, part_, true, true);
    // The routine takes the place of the cutting: it gets the polygon once, no result is made for
    // the segment, and the display's current item is reset afterwards.
    EXPECT_EQ(bound_calls, 1);
    EXPECT_EQ(bound_item, find_internal_key_object(polygon));
    EXPECT_EQ(segment_cut_result(part_), nullptr);
    EXPECT_EQ(display_->current_item, nullptr);
    context_->callbacks->routines[27] = nullptr;
}

TEST_F(CutGeometryTest, CutPassCutsPolygonsAndSkipsEmptySegments)
{
    // Nothing with a volume: nothing is cut.
    compute_cut_geometry(context_, part_->geometry, &part_->header);
    EXPECT_EQ(display_cut_state(display_)->records, nullptr);

    // A polygon standing across the plane: an open cut, one polyline.
    const float square[12] = {-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1};
    TC_Insert_Polygon(4, square);
    compute_cut_geometry(context_, part_->geometry, &part_->header);
    assemble_cut_loops(context_, part_, true, true);
    std::vector<tt_polyline *> lines;
    std::vector<tt_shell *> shells;
    result_items(lines, shells);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(shells.empty());
    EXPECT_EQ(lines[0]->point_count, 3);
    // The cut runs from one side of the square to the other, x = -1 to x = 1, in either direction.
    // The check therefore asks only that the first and third points have opposite x.
    EXPECT_NEAR(lines[0]->points[0], -lines[0]->points[6], 1e-5);
}

} // namespace
