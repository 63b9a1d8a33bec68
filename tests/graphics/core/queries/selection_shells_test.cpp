// The shell, mesh and solid hit tests through the select action of a
// display of the recording driver (its standard walk and tests run):
// which face, edge or vertex a pick reports, with which offsets,
// proximity and action, the legacy mesh face numbers, and the pick
// structures of large shells against the plain test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "../../../../bench/core/sphere_grid.h"
#include "../recording_driver.h"
#include "selection_window_points.h"
#include "database/geometry_records.h"
#include "database/segments.h"
#include "database/geometry_words.h"
#include "geometry/shell_edges.h"
#include "queries/selection_context.h"
#include "queries/selection_hits.h"
#include "queries/selection_shell_engine.h"
#include "queries/selection_shells.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "tolvar_pick_preparation.h"
#include "update/display.h"
#include "update/input_events.h"
#include "update/net_rendition.h"

namespace {

/* A hit as the tests look at it. */
struct seen_hit {
    TC_Key key;
    int32_t type;
    int32_t offsets[3];
    float proximity;
    float depth;
    int32_t action;
    bool operator==(const seen_hit &o) const
    {
        return key == o.key && offsets[0] == o.offsets[0] && offsets[1] == o.offsets[1] &&
               offsets[2] == o.offsets[2] && proximity == o.proximity && depth == o.depth && action == o.action;
    }
};

std::ostream &operator<<(std::ostream &out, const seen_hit &h)
{
    return out << "{key " << h.key << ", (" << h.offsets[0] << ", " << h.offsets[1] << ", " << h.offsets[2]
               << "), proximity " << h.proximity << ", depth " << h.depth << ", action " << h.action << "}";
}

/* "/dev" on a recording driver whose standard actions draw and select:
 * the orthographic camera by volume (-1, 1, -1, 1), faces selectable on
 * "v", selection proximity 0.5 cm. */
class SelectShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        release_shell_pick_structures();
        rec_ = std::make_unique<recording_driver>(nullptr, recording_slots::device);
        driver_ = rec_->set_on("/dev");
        ASSERT_NE(driver_, nullptr);
        TC_Open_Segment("/dev");
        TC_Set_Camera_By_Volume("orthographic", -1, 1, -1, 1);
        TC_Set_Selectability("faces=v");
        TC_Set_Driver_Options("selection proximity = 0.5");
        TC_Close_Segment();
        TC_Update_Display();
        ASSERT_NE(driver_->display, nullptr);
    }
    void TearDown() override
    {
        release_shell_pick_structures();
        set_shell_pick_structures(true);
        define_thread_pick_builds(1);
        rec_.reset();
        TC_Reset_System();
    }

    /* Runs the select action for a point of the camera's field (or, with
     * an area, the box around it) with action "v"; answers the hits, best
     * first. */
    std::vector<seen_hit> select(float x, float y, float half = -1.0f)
    {
        TC_Update_Display();
        tt_display *display = driver_->display;
        float low[2], high[2];
        selection_test::window_point_of_field(display->root_rendition, x - std::max(half, 0.0f),
                                              y - std::max(half, 0.0f), &low[0], &low[1]);
        selection_test::window_point_of_field(display->root_rendition, x + std::max(half, 0.0f),
                                              y + std::max(half, 0.0f), &high[0], &high[1]);
        auto *event = static_cast<tt_selection_event *>(pool_alloc_zeroed(sizeof(tt_selection_event)));
        event->event.header.type = TYPE_SELECTION_EVENT;
        event->event.header.reference_count = 1;
        event->kind = 2;
        event->downward = 1;
        event->x_range[0] = std::min(low[0], high[0]);
        event->x_range[1] = std::max(low[0], high[0]);
        event->y_range[0] = std::min(low[1], high[1]);
        event->y_range[1] = std::max(low[1], high[1]);
        event->z_range[0] = -1e30f;
        event->z_range[1] = 1e30f;
        event->region_kind = half > 0.0f ? SELECTION_REGION_AREA : SELECTION_REGION_POINT;
        display->actions->select(display, event);
        std::vector<seen_hit> hits;
        for (tt_selection_hit *h = event->hits; h; h = h->next)
            if (h->item->type != TYPE_SEGMENT)
                hits.push_back({h->item->key, h->item->type, {h->offsets[0], h->offsets[1], h->offsets[2]},
                                h->proximity, h->depth, h->action});
        free_selection_hit_list(event->hits);
        free_selection_heap(event->hit_heap);
        pool_free(sizeof(tt_selection_event), event);
        return hits;
    }

    static TC_Key shell(const char *segment, const std::vector<float> &points, const std::vector<int32_t> &faces)
    {
        TC_Open_Segment(segment);
        const TC_Key key = TC_KInsert_Shell(static_cast<int32_t>(points.size() / 3), points.data(),
                                            static_cast<int32_t>(faces.size()), faces.data());
        TC_Close_Segment();
        return key;
    }

    /* The unit square at depth z, as one face. */
    static TC_Key square(const char *segment, float z = 0.0f)
    {
        return shell(segment, {-0.5f, -0.5f, z, 0.5f, -0.5f, z, 0.5f, 0.5f, z, -0.5f, 0.5f, z}, {4, 0, 1, 2, 3});
    }

    std::unique_ptr<recording_driver> rec_;
    tt_driver *driver_ = nullptr;
};

TEST_F(SelectShellTest, AClickInsideAFaceReportsTheNearestRealEdgeNearerEndFirst)
{
    const TC_Key key = square("/dev/a");
    const std::vector<seen_hit> hits = select(0.1f, 0.05f);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].key, key);
    EXPECT_EQ(hits[0].proximity, 0.0f);
    // The right-hand edge 1-2 is nearest among the face's real edges (a
    // triangulation diagonal lies nearer), its end 2 nearer the click.
    EXPECT_EQ(hits[0].offsets[0], 2);
    EXPECT_EQ(hits[0].offsets[1], 1);
    EXPECT_EQ(hits[0].offsets[2], 0);
    EXPECT_EQ(hits[0].action, 2);  // kind faces, selectable by "v"
}

TEST_F(SelectShellTest, AClickNearTheLowerEdgeReportsThatEdgesNearerEnd)
{
    square("/dev/a");
    // 0.45 units lie far beyond the proximity; the bottom edge 0-1 is the
    // nearest real edge here and its end 1 the nearer.
    const std::vector<seen_hit> hits = select(0.2f, -0.3f);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].offsets[0], 1);
    EXPECT_EQ(hits[0].offsets[1], 0);
}

TEST_F(SelectShellTest, WithFacesInvisibleAndEdgesVisibleAClickInsideFindsNothing)
{
    square("/dev/a");
    TC_Open_Segment("/dev");
    TC_Set_Selectability("everything=v");
    TC_Set_Visibility("faces=off, edges=on");
    TC_Close_Segment();
    EXPECT_TRUE(select(0.1f, 0.05f).empty());
    // An edge within reach is found: the right-hand edge, as an edge.
    const std::vector<seen_hit> near = select(0.49f, 0.05f);
    ASSERT_EQ(near.size(), 1u);
    EXPECT_EQ(near[0].offsets[0], 2);
    EXPECT_EQ(near[0].offsets[1], 1);
    EXPECT_EQ(near[0].offsets[2], -1);
    EXPECT_GT(near[0].proximity, 0.0f);
}

TEST_F(SelectShellTest, OfTwoOverlappingFacesTheNearerInDepthWinsInEitherOrder)
{
    // Faces 0 and 1 of one shell cover the click; the default camera
    // stands at z = -5, so the face at z = -0.5 lies nearer.
    for (int nearer_first = 0; nearer_first < 2; ++nearer_first) {
        TC_Delete_Segment("/dev/a");
        const float z0 = nearer_first ? -0.5f : 0.5f, z1 = -z0;
        const TC_Key key = shell("/dev/a",
                                 {-0.5f, -0.5f, z0, 0.5f, -0.5f, z0, 0.5f, 0.5f, z0, -0.5f, 0.5f, z0,
                                  -0.4f, -0.4f, z1, 0.6f, -0.4f, z1, 0.6f, 0.6f, z1, -0.4f, 0.6f, z1},
                                 {4, 0, 1, 2, 3, 4, 4, 5, 6, 7});
        const std::vector<seen_hit> hits = select(0.1f, 0.05f);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].key, key);
        EXPECT_EQ(hits[0].proximity, 0.0f);
        EXPECT_EQ(hits[0].offsets[2], nearer_first ? 0 : 1);
    }
}

TEST_F(SelectShellTest, InAnAreaOfUnboundedDepthTheFaceNearestInDepthWinsWhateverItsProximity)
{
    // Face 0 lies under the area's centre but far away in depth; face 1,
    // nearer, only reaches into a corner of the area.
    shell("/dev/a",
          {-0.3f, -0.3f, 0.5f, 0.3f, -0.3f, 0.5f, 0.3f, 0.3f, 0.5f, -0.3f, 0.3f, 0.5f,
           0.35f, 0.35f, -0.5f, 0.9f, 0.35f, -0.5f, 0.9f, 0.9f, -0.5f, 0.35f, 0.9f, -0.5f},
          {4, 0, 1, 2, 3, 4, 4, 5, 6, 7});
    const std::vector<seen_hit> hits = select(0.0f, 0.0f, 0.4f);
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0].offsets[2], 1);
}

TEST_F(SelectShellTest, AShellWhollyBesideTheSearchBoxIsRejectedBeforeItsTrianglesAreMeasured)
{
    shell("/dev/a", {0.4f, -0.5f, 0, 1.4f, -0.5f, 0, 1.4f, 0.5f, 0, 0.4f, 0.5f, 0}, {4, 0, 1, 2, 3});
    set_shell_pick_structures(false);
    int64_t measured = shell_pick_statistics().triangles_measured;
    EXPECT_TRUE(select(-0.5f, 0.0f).empty());
    EXPECT_EQ(shell_pick_statistics().triangles_measured, measured);
    // The same click on the shell measures its triangles.
    ASSERT_EQ(select(0.7f, 0.0f).size(), 1u);
    EXPECT_GT(shell_pick_statistics().triangles_measured, measured);
}

TEST_F(SelectShellTest, WithSortingOffTheVertexReportedIsTheLastOneFoundInTheBox)
{
    // Points 1 and 3 lie within reach of the click, 1 the nearer; 0 and 2
    // far away.
    const TC_Key key = shell("/dev/a", {-0.9f, -0.9f, 0, 0.01f, 0.0f, 0, 0.9f, -0.9f, 0, 0.02f, 0.01f, 0},
                             {3, 0, 1, 2, 3, 0, 2, 3});
    TC_Open_Segment("/dev");
    TC_Set_Selectability("vertices=v");
    TC_Set_Visibility("faces=off, edges=off, markers=on, vertices=on");
    TC_Close_Segment();
    std::vector<seen_hit> hits = select(0.0f, 0.0f);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].key, key);
    EXPECT_EQ(hits[0].offsets[0], 1);
    EXPECT_EQ(hits[0].offsets[1], -1);
    EXPECT_EQ(hits[0].offsets[2], -1);
    TC_Open_Segment("/dev");
    TC_Set_Heuristics("no selection sorting");
    TC_Close_Segment();
    hits = select(0.0f, 0.0f);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].offsets[0], 3);
}

TEST_F(SelectShellTest, ANegativeInternalLimitReturnsTheFirstVertexFound)
{
    shell("/dev/a", {0.02f, 0.01f, 0, 0.01f, 0.0f, 0, 0.9f, -0.9f, 0}, {3, 0, 1, 2});
    TC_Open_Segment("/dev");
    TC_Set_Selectability("vertices=v");
    TC_Set_Visibility("faces=off, edges=off, markers=on, vertices=on");
    TC_Close_Segment();
    std::vector<seen_hit> hits = select(0.0f, 0.0f);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].offsets[0], 1);  // the nearest
    TC_Open_Segment("/dev");
    TC_Set_Heuristics("internal selection limit = (shell = -1)");
    TC_Close_Segment();
    hits = select(0.0f, 0.0f);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].offsets[0], 0);  // the first within reach
}

TEST_F(SelectShellTest, APositiveInternalLimitHandsTheFacesWithinReachAsCandidates)
{
    square("/dev/a");
    TC_Open_Segment("/dev");
    TC_Set_Heuristics("internal selection limit = (shell = 5)");
    TC_Close_Segment();
    TC_Update_Display();
    auto *event = static_cast<tt_selection_event *>(pool_alloc_zeroed(sizeof(tt_selection_event)));
    event->event.header.type = TYPE_SELECTION_EVENT;
    event->event.header.reference_count = 1;
    event->kind = 2;
    event->downward = 1;
    event->x_range[0] = event->x_range[1] = 0.1f;
    event->y_range[0] = event->y_range[1] = 0.05f;
    event->z_range[0] = -1e30f;
    event->z_range[1] = 1e30f;
    event->region_kind = SELECTION_REGION_POINT;
    driver_->display->actions->select(driver_->display, event);
    int32_t faces = 0;
    for (tt_selection_hit *h = event->hits; h; h = h->next)
        if (h->item->type == TYPE_SHELL)
            for (tt_selection_candidate *c = h->candidates; c; c = c->next) {
                EXPECT_EQ(c->offsets[2], 0);
                ++faces;
            }
    EXPECT_EQ(faces, 1);
    free_selection_hit_list(event->hits);
    free_selection_heap(event->hit_heap);
    pool_free(sizeof(tt_selection_event), event);
}

/* ---- meshes ---- */

/* A mesh record of `columns` columns for mesh_face_number. */
tt_shell mesh_record(int32_t columns)
{
    tt_shell mesh{};
    mesh.geometry.header.type = TYPE_MESH;
    mesh.columns = columns;
    mesh.rows = 3;
    return mesh;
}

TEST_F(SelectShellTest, LegacyMeshFaceNumbersFollowTheColumnRule)
{
    const tt_shell three = mesh_record(3), one = mesh_record(1);
    tt_shell plain = mesh_record(3);
    plain.geometry.header.type = TYPE_SHELL;
    // Without the option every number stays.
    EXPECT_EQ(mesh_face_number(&three, 5), 5);
    TC_Define_System_Options("legacy mesh face numbering");
    struct row {
        int32_t triangle, face;
    };
    // 3 columns: two quads a row, k = 4 triangles a row; even triangles
    // name the quad (row q, quad m / 2), odd ones its negated partner.
    const row rows[] = {{0, 0}, {1, -4}, {2, 1}, {3, -5}, {4, 3}, {5, -7}, {6, 4}, {7, -8}};
    for (const row &r : rows)
        EXPECT_EQ(mesh_face_number(&three, r.triangle), r.face) << "triangle " << r.triangle;
    EXPECT_EQ(mesh_face_number(&three, -2), -2);
    EXPECT_EQ(mesh_face_number(&plain, 5), 5);
    // One column has no quads: the number stays (and nothing divides by 0).
    EXPECT_EQ(mesh_face_number(&one, 5), 5);
    EXPECT_EQ(mesh_face_number(&one, 0), 0);
}

TEST_F(SelectShellTest, AMeshPickReportsItsFaceByTheLegacyNumbersWhenAsked)
{
    // 3 x 3 points over (-0.6 .. 0.6): two quads a row.
    std::vector<float> points;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            points.insert(points.end(), {-0.6f + 0.6f * c, -0.6f + 0.6f * r, 0.0f});
    TC_Open_Segment("/dev/m");
    const TC_Key key = TC_KInsert_Mesh(3, 3, points.data());
    TC_Close_Segment();
    std::vector<seen_hit> plain = select(0.35f, 0.25f);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].key, key);
    const int32_t t = plain[0].offsets[2];
    ASSERT_GE(t, 0);
    TC_Define_System_Options("legacy mesh face numbering");
    std::vector<seen_hit> legacy = select(0.35f, 0.25f);
    ASSERT_EQ(legacy.size(), 1u);
    const int32_t q = t / 4, m = t % 4;
    EXPECT_EQ(legacy[0].offsets[2], m % 2 == 0 ? 3 * q + m / 2 : -(m + 1) / 2 - 3 * (q + 1));
    EXPECT_EQ(legacy[0].offsets[0], plain[0].offsets[0]);
}

/* ---- solids ---- */

TEST_F(SelectShellTest, ASphereClickedInsideItsOutlineIsAFaceHitWithZeroOffsets)
{
    TC_Open_Segment("/dev/s");
    const float centre[3] = {0.2f, 0.1f, 0.0f};
    const TC_Key key = TC_KInsert_Sphere(centre, 0.4, nullptr, nullptr);
    TC_Close_Segment();
    std::vector<seen_hit> hits = select(0.3f, 0.2f);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].key, key);
    EXPECT_EQ(hits[0].proximity, 0.0f);
    EXPECT_EQ(hits[0].offsets[0], 0);
    EXPECT_EQ(hits[0].offsets[1], 0);
    EXPECT_EQ(hits[0].offsets[2], 0);
    EXPECT_EQ(hits[0].action, 2);
    EXPECT_TRUE(select(0.9f, 0.9f).empty());
}

TEST_F(SelectShellTest, ACylinderIsHitOnTheCapItsCapBitsClose)
{
    // Seen end-on: only the caps cover the middle of the outline.
    const float first[3] = {0.0f, 0.0f, 0.5f}, second[3] = {0.0f, 0.0f, -0.5f};
    TC_Open_Segment("/dev/c");
    const TC_Key open = TC_KInsert_Cylinder(first, second, 0.4, "none");
    TC_Close_Segment();
    EXPECT_TRUE(select(0.05f, 0.02f).empty());
    TC_Delete_By_Key(open);
    TC_Open_Segment("/dev/c");
    const TC_Key capped = TC_KInsert_Cylinder(first, second, 0.4, "first");
    TC_Close_Segment();
    std::vector<seen_hit> hits = select(0.05f, 0.02f);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].key, capped);
    EXPECT_EQ(hits[0].proximity, 0.0f);
    EXPECT_EQ(hits[0].action, 2);
    EXPECT_EQ(hits[0].offsets[2], 0);
}

TEST_F(SelectShellTest, APolycylinderHitReportsTheRingsOfItsEdge)
{
    // A tube along x through three points; a click on its middle third,
    // right of the second point, hits the piece between rings 1 and 2.
    const float points[9] = {-0.8f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.8f, 0.0f, 0.0f};
    const float radius = 0.2f;
    TC_Open_Segment("/dev/p");
    const TC_Key key = TC_KInsert_PolyCylinder(3, points, 1, &radius, "none");
    TC_Close_Segment();
    std::vector<seen_hit> hits = select(0.5f, 0.05f);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].key, key);
    EXPECT_EQ(hits[0].offsets[2], -1);
    const int32_t rings[2] = {std::min(hits[0].offsets[0], hits[0].offsets[1]),
                              std::max(hits[0].offsets[0], hits[0].offsets[1])};
    EXPECT_EQ(rings[1], 2);
    EXPECT_GE(rings[0], 1);
    // Nearer the second point the nearer ring is 1.
    hits = select(0.1f, 0.05f);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].offsets[0], 1);
}

/* A segment moved by its own modelling matrix after its geometry went in
 * is culled where its geometry is drawn: the owner's bounding volume takes
 * the moved volume on, so a click on the moved shell or polyline, beyond
 * where the geometry lay unmoved, finds it whether bounding volumes are on
 * or off. */
TEST_F(SelectShellTest, ATranslatedSegmentIsFoundWhereItsGeometryWasMovedWithOrWithoutBoundingVolumes)
{
    struct pick_case {
        const char *name;
        const char *options;
        bool polyline;
    };
    const pick_case cases[] = {
        {"shell, bounding volumes on", "bounding volumes", false},
        {"shell, bounding volumes off", "no bounding volumes", false},
        {"polyline, bounding volumes on", "bounding volumes", true},
        {"polyline, bounding volumes off", "no bounding volumes", true},
    };
    for (const pick_case &pc : cases) {
        SCOPED_TRACE(pc.name);
        TC_Define_System_Options(pc.options);
        TC_Key key;
        if (pc.polyline) {
            const float line[6] = {-0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
            TC_Open_Segment("/dev/moved");
            key = TC_KInsert_Polyline(2, line);
            TC_Close_Segment();
        } else {
            key = square("/dev/moved");
        }
        TC_Open_Segment("/dev/moved");
        TC_Set_Selectability("lines=v");
        TC_Translate_Object(0.9, 0.0, 0.0);
        TC_Close_Segment();
        // Drawn, the geometry spans x 0.4 to 1.4 (the polyline 0.4 to 0.9);
        // unmoved it ended at 0.5 (the polyline at 0).
        const std::vector<seen_hit> hits = select(pc.polyline ? 0.8f : 0.9f, 0.0f);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].key, key);
        // Where the geometry lay unmoved nothing is found.
        EXPECT_TRUE(select(-0.3f, 0.0f).empty());
        TC_Delete_Segment("/dev/moved");
    }
}

/* ---- pick structures ---- */

class ShellPickStructureTest : public SelectShellTest {
protected:
    void SetUp() override
    {
        SelectShellTest::SetUp();
        const bench_shell grid = make_sphere_grid(60);
        TC_Open_Segment("/dev/big");
        key_ = TC_KInsert_Shell(grid.point_count, grid.points.data(), static_cast<int32_t>(grid.faces.size()),
                                grid.faces.data());
        TC_Scale_Object(0.8, 0.8, 0.8);
        TC_Close_Segment();
    }

    /* Picks at the listed points with structures on and off. */
    void compare(const std::vector<std::pair<float, float>> &picks)
    {
        std::vector<std::vector<seen_hit>> with, without;
        set_shell_pick_structures(true);
        for (const auto &p : picks)
            with.push_back(select(p.first, p.second));
        set_shell_pick_structures(false);
        for (const auto &p : picks)
            without.push_back(select(p.first, p.second));
        set_shell_pick_structures(true);
        int32_t found = 0;
        for (size_t i = 0; i < picks.size(); ++i) {
            EXPECT_EQ(with[i], without[i]) << "pick " << i << " at " << picks[i].first << ", " << picks[i].second;
            found += with[i].empty() ? 0 : 1;
        }
        EXPECT_GT(found, static_cast<int32_t>(picks.size() / 3));
    }

    static std::vector<std::pair<float, float>> random_picks(int n, uint32_t seed)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> at(-0.95f, 0.95f);
        std::vector<std::pair<float, float>> picks;
        for (int i = 0; i < n; ++i)
            picks.emplace_back(at(random), at(random));
        return picks;
    }

    TC_Key key_ = -1;
};

TEST_F(ShellPickStructureTest, AStructureAnswersWhatThePlainTestAnswers)
{
    const int64_t before = shell_pick_statistics().builds;
    compare(random_picks(300, 7));
    EXPECT_EQ(shell_pick_statistics().builds, before + 1);
    EXPECT_GT(shell_pick_statistics().reused, 0);
}

TEST_F(ShellPickStructureTest, EdgesVerticesAndPerspectiveAnswerAlike)
{
    TC_Open_Segment("/dev");
    TC_Set_Selectability("everything=v");
    TC_Set_Visibility("edges=on, markers=on, vertices=on");
    TC_Set_Camera_By_Volume("perspective", -1, 1, -1, 1);
    TC_Close_Segment();
    compare(random_picks(120, 11));
}

TEST_F(ShellPickStructureTest, AStructureIsDroppedWhenTheCameraTheMatrixOrThePointsChange)
{
    const std::vector<std::pair<float, float>> picks = random_picks(40, 3);
    compare(picks);
    int64_t builds = shell_pick_statistics().builds;
    TC_Open_Segment("/dev");
    TC_Set_Camera_Position(0.3, 0.2, 5.0);
    TC_Close_Segment();
    compare(picks);
    EXPECT_EQ(shell_pick_statistics().builds, builds + 1);
    builds = shell_pick_statistics().builds;
    TC_Open_Segment("/dev/big");
    TC_Translate_Object(0.1, 0.0, 0.0);
    TC_Close_Segment();
    compare(picks);
    EXPECT_EQ(shell_pick_statistics().builds, builds + 1);
    builds = shell_pick_statistics().builds;
    // Moving every point by 0.2 in x: the old structure must not answer.
    auto *s = reinterpret_cast<tt_shell *>(find_internal_key_object(key_));
    ASSERT_NE(s, nullptr);
    std::vector<float> moved(s->points, s->points + 3 * static_cast<size_t>(s->point_count));
    for (size_t i = 0; i < moved.size(); i += 3)
        moved[i] += 0.2f;
    TC_Edit_Shell_Points(key_, 0, s->point_count, s->point_count, moved.data());
    compare(picks);
    EXPECT_GT(shell_pick_statistics().builds, builds);
    builds = shell_pick_statistics().builds;
    // One point moved in place, inside the shell's box.
    std::vector<float> one(s->points + 3 * 1001, s->points + 3 * 1001 + 3);
    one[0] *= 0.5f;
    one[1] *= 0.5f;
    TC_Edit_Shell_Points(key_, 1001, 1, 1, one.data());
    compare(picks);
    EXPECT_GT(shell_pick_statistics().builds, builds);
}

/* ---- what the first pick builds ---- */

/* The loops of a face as the real-edge test reads them, against the
 * edges a table built from the same face list holds: every pair the loops
 * join is an edge of the table, and a diagonal or a pair across loops of
 * different faces is not joined. */
TEST(ShellFaceLoopsTest, APairIsJoinedWhenItFollowsInALoopOfItsOwnFace)
{
    TC_Reset_System();
    // Face 0: a quadrilateral 0-1-2-3 with the hole 4-5-6; face 1: the
    // two points 7, 8; face 2: one point; face 3: no point; face 4: the
    // triangle 10-11-12.
    std::vector<int32_t> list = {4, 0, 1, 2, 3, -3, 4, 5, 6, 2, 7, 8, 1, 9, 0, 3, 10, 11, 12};
    tt_shell shell{};
    shell.point_count = 13;
    shell.face_list = list.data();
    shell.face_list_length = static_cast<int32_t>(list.size());
    shell.edge_count = -1;
    struct pair_case {
        int32_t face, a, b;
        bool joined;
    };
    const pair_case cases[] = {
        {0, 0, 1, true},   {0, 1, 0, true},   {0, 3, 0, true},    // the outer loop, closing pair too
        {0, 0, 2, false},  {0, 1, 3, false},                      // its diagonals
        {0, 4, 6, true},   {0, 5, 4, true},                       // the hole, closing pair too
        {0, 3, 4, false},  {0, 7, 8, false},                      // across loops, another face's pair
        {1, 7, 8, true},   {1, 8, 7, true},   {1, 0, 1, false},   // a loop of two points
        {2, 9, 10, false}, {3, 0, 1, false},                      // one point, none
        {4, 10, 12, true}, {4, 12, 11, true}, {4, 0, 1, false},   // a triangle after empty faces
        {5, 0, 1, false},  {-1, 0, 1, false},                     // no such face
    };
    shell_face_loops loops;
    shell_build_edge_table(&shell, false);
    for (const pair_case &c : cases) {
        EXPECT_EQ(loops.joined(&shell, c.face, c.a, c.b), c.joined) << "face " << c.face << ": " << c.a << "-" << c.b;
        if (c.joined) {
            EXPECT_GE(shell_find_edge(&shell, c.a, c.b), 0) << c.a << "-" << c.b;
        }
    }
    shell_release_edge_table(&shell);

    // A list of triangles alone: face f at 4 f; any two of its points.
    std::vector<int32_t> triangles = {3, 0, 1, 2, 3, 2, 1, 3};
    shell.face_list = triangles.data();
    shell.face_list_length = static_cast<int32_t>(triangles.size());
    EXPECT_TRUE(loops.joined(&shell, 0, 2, 0));
    EXPECT_TRUE(loops.joined(&shell, 1, 3, 1));
    EXPECT_FALSE(loops.joined(&shell, 0, 1, 3));
    EXPECT_FALSE(loops.joined(&shell, 2, 0, 1));
    // The same loops asked of a shell whose list went: nothing joined.
    shell.face_list = nullptr;
    shell.face_list_length = 0;
    EXPECT_FALSE(loops.joined(&shell, 0, 0, 1));
    TC_Reset_System();
}

TEST(ShellFaceLoopsTest, StripsWithoutFaceNumbersJoinTheirTrianglesPairsWithoutAList)
{
    TC_Reset_System();
    // Triangles 0-1-2 and 2-1-3 kept as a strip alone: face f is triangle f.
    std::vector<int32_t> strip = {4, 0, 1, 2, 3};
    tt_shell shell{};
    shell.point_count = 4;
    shell.edge_count = -1;
    shell.strip_chain = new_tristrip_set(static_cast<int32_t>(strip.size()), strip.data(), nullptr);
    shell_face_loops loops;
    EXPECT_TRUE(loops.joined(&shell, 0, 0, 2));
    EXPECT_TRUE(loops.joined(&shell, 1, 3, 1));
    EXPECT_FALSE(loops.joined(&shell, 0, 1, 1)) << "one point";
    EXPECT_FALSE(loops.joined(&shell, -1, 0, 1)) << "no face";
    EXPECT_EQ(shell.face_list, nullptr) << "answered without making the list";
    EXPECT_LT(shell.edge_count, 0);
    free_tristrip_set(shell.strip_chain);
    // With face numbers both triangles are one face, whose pair 1-2 is its
    // diagonal: only the face's loops tell, and there are none.
    std::vector<int32_t> faces = {0, 0};
    shell.strip_chain = new_tristrip_set(static_cast<int32_t>(strip.size()), strip.data(), faces.data());
    EXPECT_FALSE(loops.joined(&shell, 0, 1, 2));
    free_tristrip_set(shell.strip_chain);
    TC_Reset_System();
}

/* A 64 x 64 grid of quadrilaterals over -0.8 .. 0.8 at depth 0 (8192
 * triangles, so picked through a structure), after it three faces on its
 * points: two without area (a repeated point, three points on a line) and
 * a quadrilateral with a repeated point whose long side is a diagonal of
 * a grid face; the quadrilateral of row 10, column 20 hidden. */
class ShellPickEdgeCaseTest : public SelectShellTest {
protected:
    static constexpr int kSide = 64;
    static constexpr float kStep = 1.6f / kSide;
    static constexpr int kHidden = 10 * kSide + 20;

    void SetUp() override
    {
        SelectShellTest::SetUp();
        std::vector<float> points;
        for (int j = 0; j <= kSide; ++j)
            for (int i = 0; i <= kSide; ++i)
                points.insert(points.end(), {-0.8f + kStep * i, -0.8f + kStep * j, 0.0f});
        std::vector<int32_t> faces;
        for (int j = 0; j < kSide; ++j)
            for (int i = 0; i < kSide; ++i)
                faces.insert(faces.end(), {4, point(i, j), point(i + 1, j), point(i + 1, j + 1), point(i, j + 1)});
        faces.insert(faces.end(), {3, point(5, 5), point(5, 5), point(6, 6)});
        faces.insert(faces.end(), {3, point(30, 30), point(31, 30), point(32, 30)});
        faces.insert(faces.end(), {4, point(40, 40), point(41, 40), point(41, 40), point(40, 41)});
        TC_Open_Segment("/dev/grid");
        TC_Set_Visibility("edges = off, markers = off");
        key_ = TC_KInsert_Shell(static_cast<int32_t>(points.size() / 3), points.data(),
                                static_cast<int32_t>(faces.size()), faces.data());
        TC_Open_Geometry(key_);
        TC_Open_Face(kHidden);
        TC_Set_Visibility("faces = off");
        TC_Close_Face();
        TC_Close_Geometry();
        TC_Close_Segment();
    }

    static int32_t point(int i, int j) { return j * (kSide + 1) + i; }
    static float at(float i) { return -0.8f + kStep * i; }

    /* The hits of a pick with structures on, after checking that the
     * plain test answers the same. */
    std::vector<seen_hit> pick(float x, float y)
    {
        set_shell_pick_structures(false);
        const std::vector<seen_hit> plain = select(x, y);
        set_shell_pick_structures(true);
        const std::vector<seen_hit> structured = select(x, y);
        EXPECT_EQ(structured, plain) << "at " << x << ", " << y;
        return structured;
    }

    TC_Key key_ = -1;
};

TEST_F(ShellPickEdgeCaseTest, PicksOnVerticesEdgesDiagonalsAndHiddenFacesAnswerAsThePlainTest)
{
    struct pick_case {
        const char *what;
        float x, y;
    };
    const pick_case cases[] = {
        {"a point of the grid", at(12), at(9)},
        {"a corner of the grid", at(0), at(0)},
        {"the middle of a row edge", at(12.5f), at(9)},
        {"the middle of a column edge", at(12), at(9.5f)},
        {"a quadrilateral's middle, on its diagonal", at(12.5f), at(9.5f)},
        {"on a diagonal, off the middle", at(12.25f), at(9.25f)},
        {"just below a row edge", at(12.5f), at(9) - 1e-4f},
        {"inside the hidden face", at(20.5f), at(10.5f)},
        {"on the hidden face's edge", at(20.5f), at(10)},
        {"on a degenerate face", at(5.5f), at(5.5f)},
        {"on three points in a line", at(31), at(30)},
        {"on a face with a repeated point", at(40.25f), at(40.25f)},
        {"beside the grid, within reach", at(64) + 0.01f, at(32.5f)},
        {"far beside the grid", 0.99f, 0.99f},
    };
    int found = 0;
    for (const pick_case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<seen_hit> hits = pick(c.x, c.y);
        if (hits.empty())
            continue;
        ++found;
        const seen_hit &h = hits[0];
        ASSERT_EQ(h.key, key_);
        // The pair reported is an edge of a face, never a diagonal.
        const int32_t a = std::min(h.offsets[0], h.offsets[1]), b = std::max(h.offsets[0], h.offsets[1]);
        EXPECT_TRUE(b - a == 1 || b - a == kSide + 1) << a << "-" << b;
        EXPECT_NE(h.offsets[2], kHidden);
    }
    EXPECT_GE(found, 11);
}

TEST_F(ShellPickEdgeCaseTest, AClickInsideAQuadrilateralReportsItsNearestEdgeNearerEndFirst)
{
    // Row 9, column 12, a quarter step above its lower edge and a tenth
    // right of its middle: the lower edge 9 (12 -> 13), nearer end 13.
    const std::vector<seen_hit> hits = pick(at(12.6f), at(9.25f));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].offsets[0], point(13, 9));
    EXPECT_EQ(hits[0].offsets[1], point(12, 9));
    EXPECT_EQ(hits[0].offsets[2], 9 * kSide + 12);
    EXPECT_EQ(hits[0].proximity, 0.0f);
    // Nearer the diagonal than any edge: still an edge of the face.
    const std::vector<seen_hit> diagonal = pick(at(12.45f), at(9.55f));
    ASSERT_EQ(diagonal.size(), 1u);
    EXPECT_EQ(diagonal[0].offsets[2], 9 * kSide + 12);
    const int32_t a = std::min(diagonal[0].offsets[0], diagonal[0].offsets[1]);
    const int32_t b = std::max(diagonal[0].offsets[0], diagonal[0].offsets[1]);
    EXPECT_NE(std::make_pair(a, b), std::make_pair(point(12, 9), point(13, 10)));
    EXPECT_NE(std::make_pair(a, b), std::make_pair(point(13, 9), point(12, 10)));
}

TEST_F(ShellPickStructureTest, PicksOfAShellOfTrianglesBuildNoEdgeTable)
{
    auto *s = reinterpret_cast<tt_shell *>(find_internal_key_object(key_));
    ASSERT_NE(s, nullptr);
    // Drawn edges would build the table: faces alone are drawn.
    TC_Open_Segment("/dev/big");
    TC_Set_Visibility("edges = off");
    TC_Close_Segment();
    TC_Update_Display();
    ASSERT_LT(s->edge_count, 0) << "the draw built the table: the test shows nothing";
    compare(random_picks(100, 5));
    // Every face is a triangle: each edge a pick asks about is its own
    // face's, and the shell's edge table stays unbuilt.
    EXPECT_LT(s->edge_count, 0);
}

TEST_F(ShellPickStructureTest, TheFirstPickAfterADrawPicksTheStripsTheDrawLeft)
{
    auto *s = reinterpret_cast<tt_shell *>(find_internal_key_object(key_));
    ASSERT_NE(s, nullptr);
    TC_Update_Display();
    const tt_tristrip *drawn = s->strip_chain;
    ASSERT_NE(drawn, nullptr);
    std::vector<int32_t> entries(drawn->vertex_indices, drawn->vertex_indices + drawn->vertex_entry_count);
    EXPECT_FALSE(select(0.1f, 0.2f).empty());
    // No face carries a visibility of its own: grouping by one would give
    // the same strips, and they are kept.
    EXPECT_EQ(s->strip_chain, drawn);
    EXPECT_EQ(s->strip_prepared & STRIPS_VISIBILITY_ON, 0);
    EXPECT_EQ(std::vector<int32_t>(s->strip_chain->vertex_indices,
                                   s->strip_chain->vertex_indices + s->strip_chain->vertex_entry_count),
              entries);
}

/* ---- structures built a slice at a time ---- */

/* A shell of some 180,000 triangles, more than one pick builds: its
 * structure takes several slices. */
class ShellPickSliceTest : public SelectShellTest {
protected:
    void SetUp() override
    {
        SelectShellTest::SetUp();
        const bench_shell grid = make_sphere_grid(300);
        triangles_ = grid.triangle_count;
        points_ = grid.point_count;
        TC_Open_Segment("/dev/big");
        key_ = TC_KInsert_Shell(grid.point_count, grid.points.data(), static_cast<int32_t>(grid.faces.size()),
                                grid.faces.data());
        TC_Scale_Object(0.8, 0.8, 0.8);
        TC_Close_Segment();
        TC_Update_Display();
    }

    /* One preparation step over the whole of "/dev" of `work` elements:
     * true when nothing is left to build. */
    static bool prepare(int32_t work)
    {
        return prepare_selection_by_area("/dev", "", "v", -1.0, 1.0, -1.0, 1.0, work) != 0;
    }

    /* The hits of a pick with structures on, after checking that the
     * plain test answers the same. */
    std::vector<seen_hit> pick(float x, float y)
    {
        set_shell_pick_structures(false);
        const std::vector<seen_hit> plain = select(x, y);
        set_shell_pick_structures(true);
        const std::vector<seen_hit> structured = select(x, y);
        EXPECT_EQ(structured, plain) << "at " << x << ", " << y;
        return structured;
    }

    /* Elements the whole build of the shell takes at most: each point,
     * strip and cell once, each triangle three times (its box, its count,
     * its place), and the cells no more than some five a triangle. */
    int64_t most_elements() const { return points_ + 9 * static_cast<int64_t>(triangles_); }

    /* Prepares `work` elements a step until the structures are whole, or
     * for more steps than the shell's elements (and `extra_steps`) could
     * take; answers the steps made. */
    int prepare_whole(int32_t work, int64_t extra_steps = 0) const
    {
        int steps = 1;
        while (!prepare(work) && steps <= most_elements() / work + extra_steps + 1)
            ++steps;
        return steps;
    }

    TC_Key key_ = -1;
    int32_t triangles_ = 0, points_ = 0;
};

/* A pick under a view no structure is whole for waits for one slice of
 * the build, not all of it: it measures the shell plainly (and answers
 * what the plain test answers) until a later pick finds the structure
 * whole, which it then uses. */
TEST_F(ShellPickSliceTest, APickBuildsOneSliceAndMeasuresPlainlyUntilTheStructureIsWhole)
{
    ASSERT_GT(static_cast<int64_t>(triangles_), SHELL_PICK_SLICE / 2) << "the shell needs more than one slice";
    const tt_shell_pick_statistics before = shell_pick_statistics();
    EXPECT_FALSE(pick(0.1f, 0.2f).empty());
    tt_shell_pick_statistics now = shell_pick_statistics();
    EXPECT_EQ(now.builds, before.builds) << "the first pick built the whole structure";
    EXPECT_EQ(now.slices, before.slices + 1);
    EXPECT_EQ(now.plain_while_building, before.plain_while_building + 1);
    int picks = 1;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> at(-0.9f, 0.9f);
    while (shell_pick_statistics().builds == before.builds && picks <= most_elements() / SHELL_PICK_SLICE + 1) {
        pick(at(random), at(random));
        ++picks;
    }
    now = shell_pick_statistics();
    EXPECT_EQ(now.builds, before.builds + 1) << "the structure is not whole after " << picks << " picks";
    EXPECT_GT(picks, 2);
    // From then on the structure answers (the picks inside the shell's
    // box, where it is not left out by its bounds).
    const int64_t reused = now.reused, plain = now.plain_while_building;
    std::uniform_real_distribution<float> inside(-0.5f, 0.5f);
    for (int i = 0; i < 20; ++i)
        pick(inside(random), inside(random));
    EXPECT_EQ(shell_pick_statistics().reused, reused + 20);
    EXPECT_EQ(shell_pick_statistics().plain_while_building, plain);
}

/* A preparation builds the structure in steps of the work it is given,
 * picks nothing and leaves the current selection alone; the picks after
 * it use the structure and answer as the plain test. */
TEST_F(ShellPickSliceTest, APreparationBuildsInStepsAndLeavesTheSelectionAlone)
{
    ASSERT_GT(TC_Compute_Selection("/dev", "", "v", 0.0, 0.0), 0) << "a selection to keep";
    int32_t keys = 0;
    TC_Show_Selection_Keys_Count(&keys);
    ASSERT_GT(keys, 0);
    const tt_shell_pick_statistics before = shell_pick_statistics();
    const int32_t work = static_cast<int32_t>(SHELL_PICK_SLICE / 4);
    const int steps = prepare_whole(work);
    const tt_shell_pick_statistics after = shell_pick_statistics();
    EXPECT_EQ(after.builds, before.builds + 1) << "not whole after " << steps << " steps";
    // Three passes over the triangles at least, each step of its work
    // (and a block table of a 32nd of the triangles) at most.
    EXPECT_GE(steps, 3 * triangles_ / (work + triangles_ / 32)) << "steps of more than their work";
    EXPECT_EQ(after.triangles_measured, before.triangles_measured) << "the preparation measured triangles";
    int32_t still = 0;
    TC_Show_Selection_Keys_Count(&still);
    EXPECT_EQ(still, keys) << "the preparation took the place of the current selection";
    // Nothing is left: the next step builds nothing.
    EXPECT_TRUE(prepare(work));
    EXPECT_EQ(shell_pick_statistics().slices, after.slices);
    const std::vector<std::pair<float, float>> picks = {{0.1f, 0.2f}, {-0.3f, 0.5f}, {0.7f, -0.6f}, {0.95f, 0.95f}};
    for (const auto &p : picks)
        pick(p.first, p.second);
    EXPECT_EQ(shell_pick_statistics().plain_while_building, after.plain_while_building);
    EXPECT_EQ(shell_pick_statistics().builds, after.builds);
}

/* The blocks of a structure (tens of megabytes on a large shell) are
 * filled a part a step, however small the steps: no step of a preparation
 * fills more than its share, not even the one that begins the entries,
 * which every triangle may fall anywhere in. */
TEST_F(ShellPickSliceTest, APreparationFillsTheStructuresBlocksAPartAStep)
{
    const int32_t work = static_cast<int32_t>(SHELL_PICK_SLICE / 64);
    ASSERT_GT(static_cast<int64_t>(triangles_), 2 * SHELL_PICK_FILL_PER_WORK * work)
        << "a block of the shell's triangles is more than two steps fill";
    const tt_shell_pick_statistics before = shell_pick_statistics();
    const int steps = prepare_whole(work, static_cast<int64_t>(triangles_) / work);
    const tt_shell_pick_statistics after = shell_pick_statistics();
    ASSERT_EQ(after.builds, before.builds + 1) << "not whole after " << steps << " steps";
    EXPECT_GT(after.last_build_fill, 0);
    EXPECT_LE(after.last_build_fill, SHELL_PICK_FILL_PER_WORK * work)
        << "a step filled more of the structure's blocks than its work allows";
    // Over the shell (of radius 0.8 about the middle): hits, through the
    // structure, as the plain test finds them.
    const std::vector<std::pair<float, float>> picks = {{0.1f, 0.2f}, {-0.3f, 0.5f}, {0.4f, -0.4f}, {0.0f, 0.0f}};
    for (const auto &p : picks)
        EXPECT_FALSE(pick(p.first, p.second).empty()) << "at " << p.first << ", " << p.second;
    EXPECT_EQ(shell_pick_statistics().plain_while_building, after.plain_while_building);
}

/* A preparation stopped half-way under one camera is dropped when the
 * camera turns: the picks under the new camera answer as the plain test
 * while the new structure is built, and after it; the half-built one is
 * never counted whole. */
TEST_F(ShellPickSliceTest, APreparationDroppedHalfWayByANewCameraLeavesThePicksRight)
{
    const tt_shell_pick_statistics before = shell_pick_statistics();
    const int32_t work = static_cast<int32_t>(SHELL_PICK_SLICE);
    ASSERT_FALSE(prepare(work));
    ASSERT_FALSE(prepare(work));
    TC_Open_Segment("/dev");
    TC_Set_Camera_Position(0.4, 0.3, 5.0);
    TC_Close_Segment();
    TC_Update_Display();
    std::mt19937 random(9);
    std::uniform_real_distribution<float> at(-0.9f, 0.9f);
    // A pick meets the old structure, drops it and starts the new one.
    int found = pick(0.1f, 0.1f).empty() ? 0 : 1;
    EXPECT_EQ(shell_pick_statistics().builds, before.builds);
    prepare_whole(work);
    EXPECT_EQ(shell_pick_statistics().builds, before.builds + 1);
    for (int i = 0; i < 40; ++i)
        found += pick(at(random), at(random)).empty() ? 0 : 1;
    EXPECT_GT(found, 10);
    EXPECT_EQ(shell_pick_statistics().builds, before.builds + 1) << "a structure was built again";
}

/* Picks made under a new view before its preparation has begun, each
 * measuring the shell plainly, find what the same picks find once the
 * preparation is whole: on the sphere (of radius 0.8 about the middle),
 * beside it and at its rim, where a pick's probe reaches past the
 * outline. */
TEST_F(ShellPickSliceTest, PicksBeforeAPreparationFindWhatTheyFindAfterIt)
{
    struct Point {
        const char *where;
        float x, y;
        bool on;  // well inside the outline: a face is found
    };
    const Point points[] = {
        {"middle", 0.0f, 0.0f, true},          {"inside", 0.3f, -0.45f, true},
        {"inside near the rim", -0.55f, 0.5f, true},
        {"rim, right", 0.8f, 0.0f, false},     {"rim, below", 0.0f, -0.8f, false},
        {"rim, slant", 0.5657f, 0.5657f, false}, {"just beyond the rim", -0.83f, 0.0f, false},
        {"beside", 0.9f, -0.9f, false},         {"corner", -0.98f, 0.98f, false},
    };
    const tt_shell_pick_statistics before = shell_pick_statistics();
    std::vector<std::vector<seen_hit>> unprepared;
    for (const Point &p : points) {
        // Each the first pick under the view: what the picks before built
        // is dropped.
        release_shell_pick_structures();
        unprepared.push_back(select(p.x, p.y));
    }
    ASSERT_EQ(shell_pick_statistics().builds, before.builds) << "the picks made the structure whole";
    EXPECT_EQ(shell_pick_statistics().reused, before.reused) << "a pick before the preparation used a structure";
    EXPECT_GE(shell_pick_statistics().plain_while_building - before.plain_while_building, 5)
        << "the picks on the sphere did not measure it plainly";
    const int32_t work = static_cast<int32_t>(SHELL_PICK_SLICE);
    const int steps = prepare_whole(work);
    const tt_shell_pick_statistics prepared = shell_pick_statistics();
    ASSERT_EQ(prepared.builds, before.builds + 1) << "not whole after " << steps << " steps";
    int found_beyond = 0;
    for (size_t i = 0; i < std::size(points); ++i) {
        SCOPED_TRACE(points[i].where);
        const std::vector<seen_hit> after = select(points[i].x, points[i].y);
        EXPECT_EQ(after, unprepared[i]);
        if (points[i].on)
            EXPECT_FALSE(after.empty()) << "nothing found on the sphere";
        else
            found_beyond += after.empty() ? 0 : 1;
    }
    EXPECT_GT(found_beyond, 0) << "no pick at the rim reached the sphere";
    EXPECT_EQ(shell_pick_statistics().plain_while_building, prepared.plain_while_building)
        << "a pick after the preparation measured plainly";
}

/* Picks on a thread that leaves the builds to preparations (as a
 * program that prepares in its idle moments sets it) start and build
 * nothing: before the preparation they measure the shell plainly and find
 * what the same picks find once it is whole, which they then use. A
 * thread that does not (how every thread starts) builds a slice a pick
 * that measures plainly, as before. */
TEST_F(ShellPickSliceTest, PicksOfAThreadThatLeavesTheBuildsToPreparationsBuildNothing)
{
    struct Row {
        const char *name;
        int32_t build;  // the thread's setting
    };
    const Row rows[] = {{"picks build", 1}, {"picks leave the builds", 0}};
    const std::pair<float, float> points[] = {{0.0f, 0.0f},    {0.3f, -0.45f}, {-0.55f, 0.5f},
                                              {0.8f, 0.0f},    {0.5657f, 0.5657f}, {0.9f, -0.9f}};
    EXPECT_EQ(define_thread_pick_builds(1), 1) << "a thread starts with picks building";
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        release_shell_pick_structures();
        EXPECT_EQ(define_thread_pick_builds(row.build), 1);
        EXPECT_EQ(define_thread_pick_builds(row.build), row.build) << "the setting was not kept";
        const tt_shell_pick_statistics before = shell_pick_statistics();
        std::vector<std::vector<seen_hit>> unprepared;
        for (const auto &p : points)
            unprepared.push_back(pick(p.first, p.second));
        const tt_shell_pick_statistics picked = shell_pick_statistics();
        ASSERT_EQ(picked.builds, before.builds) << "the picks made the structure whole";
        const int64_t plain = picked.plain_while_building - before.plain_while_building;
        EXPECT_GE(plain, 3) << "the picks on the sphere did not measure it plainly";
        EXPECT_EQ(picked.reused, before.reused) << "a pick used a structure that is not whole";
        EXPECT_EQ(picked.slices - before.slices, row.build ? plain : 0)
            << "slices built by " << plain << " plain picks";
        const int32_t work = static_cast<int32_t>(SHELL_PICK_SLICE);
        const int steps = prepare_whole(work);
        const tt_shell_pick_statistics prepared = shell_pick_statistics();
        ASSERT_EQ(prepared.builds, before.builds + 1) << "not whole after " << steps << " steps";
        for (size_t i = 0; i < std::size(points); ++i)
            EXPECT_EQ(pick(points[i].first, points[i].second), unprepared[i]) << "point " << i;
        EXPECT_EQ(shell_pick_statistics().plain_while_building, prepared.plain_while_building)
            << "a pick after the preparation measured plainly";
        EXPECT_GT(shell_pick_statistics().reused, prepared.reused) << "no pick used the whole structure";
        EXPECT_EQ(shell_pick_statistics().slices, prepared.slices);
    }
    define_thread_pick_builds(1);
}

/* A pick on a thread that leaves the builds to preparations neither drops
 * nor builds on a structure a preparation has half built: the preparation
 * then ends in as many steps as one that nothing came between. And once
 * the camera turns, the whole structure of the old camera is not used. */
TEST_F(ShellPickSliceTest, APickThatLeavesTheBuildsKeepsAHalfBuiltStructureAndUsesNoStaleOne)
{
    const int32_t work = static_cast<int32_t>(SHELL_PICK_SLICE / 2);
    const int64_t builds = shell_pick_statistics().builds;
    const int alone = prepare_whole(work);
    ASSERT_EQ(shell_pick_statistics().builds, builds + 1);
    ASSERT_GT(alone, 3) << "the shell needs several steps";
    release_shell_pick_structures();

    define_thread_pick_builds(0);
    ASSERT_FALSE(prepare(work));
    ASSERT_FALSE(prepare(work));
    const tt_shell_pick_statistics half = shell_pick_statistics();
    for (const auto &p : {std::pair{0.1f, 0.2f}, std::pair{-0.4f, -0.3f}, std::pair{0.75f, 0.1f}})
        EXPECT_FALSE(pick(p.first, p.second).empty());
    EXPECT_EQ(shell_pick_statistics().slices, half.slices) << "a pick built on the half-built structure";
    EXPECT_EQ(shell_pick_statistics().reused, half.reused);
    EXPECT_EQ(2 + prepare_whole(work), alone) << "the picks dropped or built on the preparation's structure";
    EXPECT_EQ(shell_pick_statistics().builds, builds + 2);

    // A turned camera: the old whole structure no longer stands for the
    // shell, and the picks measure plainly (pick checks the hits against
    // the plain test) without building.
    TC_Open_Segment("/dev");
    TC_Set_Camera_Position(0.4, 0.3, 5.0);
    TC_Close_Segment();
    TC_Update_Display();
    const tt_shell_pick_statistics turned = shell_pick_statistics();
    std::mt19937 random(11);
    std::uniform_real_distribution<float> at(-0.6f, 0.6f);
    int found = 0;
    for (int i = 0; i < 12; ++i)
        found += pick(at(random), at(random)).empty() ? 0 : 1;
    EXPECT_GT(found, 6);
    EXPECT_EQ(shell_pick_statistics().reused, turned.reused) << "a pick used the old camera's structure";
    EXPECT_EQ(shell_pick_statistics().slices, turned.slices);
    EXPECT_GE(shell_pick_statistics().plain_while_building - turned.plain_while_building, found)
        << "a pick that found the shell did not measure it plainly";
    define_thread_pick_builds(1);
}

/* More large shells than structures are kept at once, each taking
 * several steps: the preparation comes to an end, leaving out the shells
 * that would put aside a structure it made, rather than building them in
 * turn for ever. The shells it left out are still picked right. */
TEST_F(SelectShellTest, APreparationOfMoreShellsThanAreKeptComesToAnEnd)
{
    const bench_shell grid = make_sphere_grid(60);
    const char *const segments[] = {"/dev/s1", "/dev/s2", "/dev/s3", "/dev/s4", "/dev/s5", "/dev/s6", "/dev/s7"};
    for (size_t i = 0; i < std::size(segments); ++i) {
        TC_Open_Segment(segments[i]);
        TC_KInsert_Shell(grid.point_count, grid.points.data(), static_cast<int32_t>(grid.faces.size()),
                         grid.faces.data());
        TC_Scale_Object(0.25, 0.25, 0.25);
        TC_Translate_Object(-0.75 + 0.25 * static_cast<double>(i), 0.1 * static_cast<double>(i % 3), 0.0);
        TC_Close_Segment();
    }
    TC_Update_Display();
    // A step builds a fraction of one shell.
    const int32_t work = grid.triangle_count / 2;
    const int64_t most = static_cast<int64_t>(std::size(segments)) * (grid.point_count + 9 * grid.triangle_count);
    int steps = 1;
    while (prepare_selection_by_area("/dev", "", "v", -1.0, 1.0, -1.0, 1.0, work) == 0 && steps <= most / work + 1)
        ++steps;
    EXPECT_LE(steps, most / work + 1) << "the preparation never ends";
    for (size_t i = 0; i < std::size(segments); ++i) {
        const float x = -0.75f + 0.25f * static_cast<float>(i), y = 0.1f * static_cast<float>(i % 3);
        set_shell_pick_structures(false);
        const std::vector<seen_hit> plain = select(x, y);
        set_shell_pick_structures(true);
        EXPECT_FALSE(plain.empty()) << segments[i];
        EXPECT_EQ(select(x, y), plain) << segments[i];
    }
}

/* Triangles of very different sizes in one shell: a 64 x 64 grid of small
 * triangles in one corner, long thin ones across the view and a few that
 * cover it, at several depths, so that they live on different levels of
 * the structure's grids. */
TEST_F(SelectShellTest, TrianglesOfEverySizeArePickedThroughAStructureAsPlainly)
{
    std::vector<float> points;
    std::vector<int32_t> faces;
    auto add = [&](float x, float y, float z) {
        points.insert(points.end(), {x, y, z});
        return static_cast<int32_t>(points.size() / 3 - 1);
    };
    for (int j = 0; j < 64; ++j)
        for (int i = 0; i < 64; ++i) {
            const float x = -0.9f + 0.006f * i, y = -0.9f + 0.006f * j;
            const int32_t a = add(x, y, 0.1f), b = add(x + 0.006f, y, 0.1f), c = add(x, y + 0.006f, 0.1f),
                          d = add(x + 0.006f, y + 0.006f, 0.1f);
            faces.insert(faces.end(), {3, a, b, c, 3, b, d, c});
        }
    for (int k = 0; k < 40; ++k) {
        const float y = -0.95f + 0.05f * k;
        faces.insert(faces.end(), {3, add(-0.95f, y, 0.2f), add(0.95f, y + 0.01f, 0.2f), add(-0.95f, y + 0.02f, 0.2f)});
    }
    faces.insert(faces.end(), {3, add(-1.5f, -1.5f, 0.5f), add(1.5f, -1.5f, 0.5f), add(0.0f, 1.5f, 0.5f)});
    faces.insert(faces.end(), {3, add(-1.5f, 1.5f, 0.3f), add(0.0f, -1.5f, 0.3f), add(1.5f, 1.5f, 0.3f)});
    shell("/dev/sizes", points, faces);
    std::mt19937 random(17);
    std::uniform_real_distribution<float> anywhere(-0.99f, 0.99f), corner(-0.92f, -0.5f);
    std::vector<std::pair<float, float>> picks;
    for (int i = 0; i < 150; ++i)
        picks.emplace_back(anywhere(random), anywhere(random));
    for (int i = 0; i < 150; ++i)
        picks.emplace_back(corner(random), corner(random));
    const int64_t builds = shell_pick_statistics().builds;
    for (const auto &p : picks) {
        set_shell_pick_structures(false);
        const std::vector<seen_hit> plain = select(p.first, p.second);
        set_shell_pick_structures(true);
        EXPECT_EQ(select(p.first, p.second), plain) << "at " << p.first << ", " << p.second;
    }
    EXPECT_EQ(shell_pick_statistics().builds, builds + 1);
}

} // namespace
