// Tests of shell insertion: face lists, strips, keys, owner marks, levels
// of detail and the refusals of malformed input.
#include <climits>
#include <vector>

#include "database/geometry_words.h"
#include "geometry/shell.h"
#include "geometry_fixture.h"

namespace {

// Point i lies at (i, i*i, z), so three points give (0,0,z), (1,1,z), (2,4,z) and no three of them
// are in line. With n = 0 the vector is empty.
std::vector<float> points_of(int n, float z = 0.0f)
{
    std::vector<float> p;
    for (int i = 0; i < n; ++i) {
        p.push_back(static_cast<float>(i));
        p.push_back(static_cast<float>(i * i));
        p.push_back(z);
    }
    return p;
}

class ShellTest : public GeometryTest {};

TEST_F(ShellTest, FaceLists)
{
    struct Case {
        const char *name;
        int points;
        std::vector<int32_t> list;
        int32_t faces;  // -1: refused
    };
    // Each face is a vertex count followed by that many indices, and a negative count adds a hole
    // to the face before it. So {4, 0, 1, 2, 3, -3, 4, 5, 6} is nine entries but one face, and a
    // lone 0 still counts as a face.
    const Case cases[] = {
        {"triangle", 3, {3, 0, 1, 2}, 1},
        {"face with a hole", 7, {4, 0, 1, 2, 3, -3, 4, 5, 6}, 1},
        {"empty face", 3, {0}, 1},
        {"two faces", 4, {3, 0, 1, 2, 3, 1, 2, 3}, 2},
        {"starts with a hole", 3, {-3, 0, 1, 2}, -1},
        {"index equal to the point count", 7, {3, 0, 1, 7}, -1},
        {"negative index", 3, {3, 0, -1, 2}, -1},
        {"runs past its length", 3, {4, 0, 1, 2}, -1},
    };
    tt_segment *s = open_clean("/shells");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> p = points_of(c.points);
        int before = count_geometry(s);
        // Both entries get the same input. Only this one answers a key, so the other is checked
        // through the item count, which must rise by two in all or not at all.
        TC_Key key = TC_KInsert_Shell(c.points, p.data(), static_cast<int32_t>(c.list.size()), c.list.data());
        TC_Insert_Shell(c.points, p.data(), static_cast<int32_t>(c.list.size()), c.list.data());
        if (c.faces < 0) {
            EXPECT_EQ(key, -1);
            EXPECT_EQ(count_geometry(s), before);
            continue;
        }
        // Keys of inserted items lie below -1, which leaves -1 free to mean refusal.
        ASSERT_LT(key, -1);
        EXPECT_EQ(count_geometry(s), before + 2);
        auto *shell = item<tt_shell>(key);
        ASSERT_NE(shell, nullptr);
        EXPECT_EQ(shell->face_count, c.faces);
        EXPECT_EQ(shell->face_list_length, static_cast<int32_t>(c.list.size()));
        EXPECT_EQ(std::vector<int32_t>(shell->face_list, shell->face_list + c.list.size()), c.list);
        EXPECT_EQ(shell->edge_count, -1);
        EXPECT_EQ(shell->strip_chain, nullptr);
        EXPECT_EQ(shell->shell_flags, 0u);
        // The stored points must start on a 16-byte boundary, which the caller's vector does not
        // promise.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(shell->points) % 16, 0u);
        EXPECT_EQ(std::vector<float>(shell->points, shell->points + p.size()), p);
    }
}

TEST_F(ShellTest, OwnerMarksAndOutOfPlaneBit)
{
    struct Case {
        const char *name;
        int points;
        std::vector<int32_t> list;
        // Bits that must be set on the owning segment. The check masks with this value, so further
        // bits pass unnoticed; the lighting bit is therefore tested in both directions on its own.
        uint32_t mark;
        bool lighting;
    };
    const Case cases[] = {
        {"faces", 3, {3, 0, 1, 2}, 0x49198, true},
        {"points only", 3, {}, 266648, false},
        {"no points", 0, {}, 4096, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char path[32];
        // Each case gets its own segment (/marks0, /marks1, /marks2), so marks left by one
        // insertion cannot satisfy the check of the next.
        snprintf(path, sizeof path, "/marks%d", n++);
        tt_segment *s = open_clean(path);
        std::vector<float> p = points_of(c.points);
        TC_Key key = TC_KInsert_Shell(c.points, p.data(), static_cast<int32_t>(c.list.size()), c.list.data());
        ASSERT_LT(key, -1);
        EXPECT_EQ(s->header.change_flags & c.mark, c.mark);
        EXPECT_EQ((s->header.change_flags & CHANGED_LIGHTING) != 0, c.lighting);
        // The shell's own marks are compared exactly and are the same for all three cases, unlike
        // those of its owner.
        EXPECT_EQ(item<tt_object_header>(key)->change_flags, 0x4199Au);
        TC_Close_Segment();
    }

    TC_Open_Segment("/z");
    std::vector<float> flat = points_of(3);
    std::vector<float> raised = flat;
    // Element 5 is the z of the second point (3 * 1 + 2). One point off the plane of the others is
    // enough to set bit 0x4.
    raised[5] = 0.5f;
    int32_t tri[] = {3, 0, 1, 2};
    EXPECT_EQ(item<tt_object_header>(TC_KInsert_Shell(3, flat.data(), 4, tri))->flags & 0x4, 0);
    EXPECT_EQ(item<tt_object_header>(TC_KInsert_Shell(3, raised.data(), 4, tri))->flags & 0x4, 0x4);
}

TEST_F(ShellTest, Strips)
{
    tt_segment *s = open_clean("/strips");
    std::vector<float> p = points_of(4);
    int32_t strip[] = {4, 0, 1, 2, 3};
    // One number per triangle: a strip of four vertices makes two triangles, here both part of
    // face 7.
    int32_t numbers[] = {7, 7};

    TC_Key key = TC_KInsert_Shell_By_Tristrips(4, p.data(), 5, strip, numbers);
    ASSERT_LT(key, -1);
    auto *shell = item<tt_shell>(key);
    ASSERT_NE(shell->strip_chain, nullptr);
    // The face count is the largest face number plus one, 7 + 1 = 8, although only one face has
    // triangles.
    EXPECT_EQ(shell->face_count, 8);
    EXPECT_EQ(shell->strip_chain->strip_count, 1);
    EXPECT_EQ(shell->strip_chain->vertex_entry_count, 4);
    // Face numbers are stored per vertex entry, each triangle's at its last vertex. The first two
    // entries of a strip complete no triangle and hold 0.
    EXPECT_EQ(std::vector<int32_t>(shell->strip_chain->face_numbers, shell->strip_chain->face_numbers + 4),
              (std::vector<int32_t>{0, 0, 7, 7}));
    EXPECT_EQ(shell->shell_flags & SHELL_STRIPS_CURRENT, SHELL_STRIPS_CURRENT);
    EXPECT_EQ(shell->strip_prepared, 255);

    // Without face numbers each triangle is a face of its own, so the count is 4 - 2 = 2 and no
    // number array is made.
    shell = item<tt_shell>(TC_KInsert_Shell_By_Tristrips(4, p.data(), 5, strip, nullptr));
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->face_count, 2);
    EXPECT_EQ(shell->strip_chain->face_numbers, nullptr);

    // A negative count makes a fan around its first vertex. Five vertices give three triangles,
    // and the last one, (0, 3, 0), counts although it repeats a vertex.
    int32_t fan[] = {-5, 0, 1, 2, 3, 0};
    shell = item<tt_shell>(TC_KInsert_Shell_By_Tristrips(4, p.data(), 6, fan, nullptr));
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->face_count, 3);

    int before = count_geometry(s);
    // The two entries differ on a negative length: the keyed one refuses it, while the plain one
    // inserts a shell with points and no strips.
    EXPECT_EQ(TC_KInsert_Shell_By_Tristrips(4, p.data(), -1, strip, nullptr), -1);
    EXPECT_EQ(count_geometry(s), before);
    TC_Insert_Shell_By_Tristrips(4, p.data(), -1, strip);
    EXPECT_EQ(count_geometry(s), before + 1);
    // The plain entry answers no key, so the new shell is read from the head of the segment's
    // list, where the latest insertion stands.
    auto *points_only = reinterpret_cast<tt_shell *>(s->geometry);
    EXPECT_EQ(points_only->strip_chain, nullptr);
    EXPECT_EQ(points_only->face_count, 0);
    EXPECT_EQ(points_only->point_count, 4);
}

// Strips whose entries lie outside the points, strips of fewer than three
// vertices, and face numbers that are negative or give more than INT32_MAX
// faces are refused by both strip entries.
TEST_F(ShellTest, MalformedStripsAreRefused)
{
    struct Case {
        const char *name;
        std::vector<int32_t> strips;
        std::vector<int32_t> numbers;  // empty: none
    };
    // Each list breaks one rule against four points. In the length case {5, 0, 1, 2} the count
    // asks for six entries and four are given; in the last case face number INT32_MAX would need
    // INT32_MAX + 1 faces.
    const Case cases[] = {
        {"index equal to the point count", {4, 0, 1, 2, 4}, {}},
        {"negative index", {3, 0, -2, 1}, {}},
        {"two-vertex strip", {2, 0, 1}, {}},
        {"two-vertex fan", {-2, 0, 1}, {}},
        {"empty strip", {0, 3, 0, 1, 2}, {}},
        {"does not end at the length", {5, 0, 1, 2}, {}},
        {"negative face number", {3, 0, 1, 2}, {-1}},
        {"face count beyond int32", {3, 0, 1, 2}, {INT32_MAX}},
    };
    tt_segment *s = open_clean("/bad");
    std::vector<float> p = points_of(4);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int32_t length = static_cast<int32_t>(c.strips.size());
        EXPECT_EQ(TC_KInsert_Shell_By_Tristrips(4, p.data(), length, c.strips.data(),
                                                c.numbers.empty() ? nullptr : c.numbers.data()),
                  -1);
        // The plain entry takes no face numbers, so the cases that are wrong only in their numbers
        // cannot be put to it.
        if (c.numbers.empty())
            TC_Insert_Shell_By_Tristrips(4, p.data(), length, c.strips.data());
        // The segment is shared by all cases and nothing valid goes in before the loop ends, so
        // the count has to stay at zero throughout.
        EXPECT_EQ(count_geometry(s), 0);
    }
    // The largest accepted face number.
    int32_t strip[] = {3, 0, 1, 2};
    // One below the limit: the face count becomes (INT32_MAX - 1) + 1 = INT32_MAX, which still
    // fits.
    int32_t largest[] = {INT32_MAX - 1};
    auto *shell = item<tt_shell>(TC_KInsert_Shell_By_Tristrips(4, p.data(), 4, strip, largest));
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->face_count, INT32_MAX);
}

TEST_F(ShellTest, QKInsertMakesOneShellPerSegment)
{
    TC_Create_Segment("/q/a");
    TC_Create_Segment("/q/b");
    std::vector<float> p = points_of(4);
    int32_t quad[] = {4, 0, 1, 2, 3};
    // The pattern matches two segments and each gets a shell. The -1 is no refusal here, as no
    // single key could stand for both, so the counts below tell the outcome.
    EXPECT_EQ(TC_QKInsert_Shell("/q/*", 4, p.data(), 5, quad), -1);
    EXPECT_EQ(count_geometry(create_segment_by_path("/q/a")), 1);
    EXPECT_EQ(count_geometry(create_segment_by_path("/q/b")), 1);
    TC_Key key = TC_QKInsert_Shell("/q/a", 4, p.data(), 5, quad);
    ASSERT_LT(key, -1);
    EXPECT_EQ(item<tt_object_header>(key)->owner, &create_segment_by_path("/q/a")->header);
    EXPECT_EQ(TC_QKInsert_Shell("/q/none", 4, p.data(), 5, quad), -1);
    int32_t bad[] = {4, 0, 1, 2, 9};
    EXPECT_EQ(TC_QKInsert_Shell("/q/a", 4, p.data(), 5, bad), -1);
    // One shell from the pattern and one from the exact path. The list with index 9 added none.
    EXPECT_EQ(count_geometry(create_segment_by_path("/q/a")), 2);
}

TEST_F(ShellTest, LevelZeroOfAnOpenShellKeepsItsKey)
{
    tt_segment *s = open_clean("/lod");
    std::vector<float> p3 = points_of(3), p4 = points_of(4, 1.0f);
    int32_t tri[] = {3, 0, 1, 2};
    int32_t quad[] = {4, 0, 1, 2, 3};
    TC_Key key = TC_KInsert_Shell(3, p3.data(), 4, tri);
    TC_Open_Geometry(key);
    TC_Open_LOD(0);
    // Inserting at level 0 replaces the contents of the open shell and answers its existing key,
    // so the segment still holds one item.
    EXPECT_EQ(TC_KInsert_Shell(4, p4.data(), 5, quad), key);
    TC_Close_LOD();
    TC_Close_Geometry();
    // Looked up by key after the replacement, so the checks do not rely on the shell staying at
    // its old address.
    auto *shell = item<tt_shell>(key);
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->point_count, 4);
    EXPECT_EQ(shell->face_count, 1);
    EXPECT_EQ(shell->points[2], 1.0f);
    EXPECT_EQ(count_geometry(s), 1);

    // Level 2 of the open shell holds a new shell of its own.
    TC_Open_Geometry(key);
    TC_Open_LOD(2);
    TC_Key low = TC_KInsert_Shell(3, p3.data(), 4, tri);
    TC_Close_LOD();
    TC_Close_Geometry();
    EXPECT_LT(low, -1);
    EXPECT_NE(low, key);
    // The shell of level 2 has its own key but hangs below the open shell, so the segment's count
    // does not change.
    EXPECT_EQ(count_geometry(s), 1);
}

// A target that cannot hold the item (level 0 of a mesh) links nothing:
// the entry answers -1 and no item is left behind under a key.
TEST_F(ShellTest, RefusedLinkIsNotCounted)
{
    tt_segment *s = open_clean("/refuse");
    float grid[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    TC_Key mesh = TC_KInsert_Mesh(2, 2, grid);
    ASSERT_LT(mesh, -1);
    std::vector<float> p = points_of(3);
    int32_t tri[] = {3, 0, 1, 2};
    int32_t strip[] = {3, 0, 1, 2};
    TC_Open_Geometry(mesh);
    TC_Open_LOD(0);
    // These lists and points are well formed, so each -1 below comes from the target and not from
    // the input.
    EXPECT_EQ(TC_KInsert_Shell(3, p.data(), 4, tri), -1);
    EXPECT_EQ(TC_KInsert_Shell_By_Tristrips(3, p.data(), 4, strip, nullptr), -1);
    EXPECT_EQ(TC_KInsert_Polyline(3, p.data()), -1);
    EXPECT_EQ(TC_KInsert_Polygon(3, p.data()), -1);
    EXPECT_EQ(TC_KInsert_Line(0, 0, 0, 1, 1, 1), -1);
    EXPECT_EQ(TC_KInsert_Marker(0, 0, 0), -1);
    TC_Close_LOD();
    TC_Close_Geometry();
    EXPECT_EQ(count_geometry(s), 1);
}

TEST_F(ShellTest, StripSetReleaseFollowsTheCount)
{
    // A strip of three and a fan of four: 1 + 3 + 1 + 4 = 9 list entries, 3 + 4 = 7 vertex entries
    // and 1 + 2 = 3 triangles, one face number for each.
    int32_t strip[] = {3, 0, 1, 2, -4, 0, 2, 3, 1};
    int32_t numbers[] = {0, 1, 2};
    tt_tristrip *a = new_tristrip_set(9, strip, numbers);
    EXPECT_EQ(a->strip_count, 2);
    EXPECT_EQ(a->vertex_entry_count, 7);
    EXPECT_EQ(std::vector<int32_t>(a->face_numbers, a->face_numbers + 7), (std::vector<int32_t>{0, 0, 0, 0, 0, 1, 2}));
    tt_tristrip *b = copy_tristrip_set(a);
    a->next = b;
    // Set by hand to stand for a second holder, so that one release has to free b and only count a
    // down.
    a->reference_count = 2;
    release_tristrip_sets(a);  // b is freed, a keeps one holder
    EXPECT_EQ(a->reference_count, 1);
    // The link still points at the freed b. It must be cut before the next release, which walks
    // the chain.
    a->next = nullptr;
    release_tristrip_sets(a);
}

} // namespace

namespace {

// The installed shape query lets the open stack open faces, vertices and
// levels of detail of inserted shells and meshes.
TEST_F(ShellTest, OpenStackReadsShapes)
{
    tt_thread_context *context = current_context();
    TC_Open_Segment("/open");
    std::vector<float> p = points_of(4);
    // Two triangles over four points, so the last valid face is 1 and the last valid vertex is 3.
    // The 2 by 2 mesh has the same limits.
    int32_t faces[] = {3, 0, 1, 2, 3, 0, 2, 3};
    TC_Key shell = TC_KInsert_Shell(4, p.data(), 8, faces);
    TC_Key mesh = TC_KInsert_Mesh(2, 2, p.data());
    struct Case {
        const char *name;
        TC_Key key;
        int face, vertex;
        bool face_opens, vertex_opens;
    };
    const Case cases[] = {
        {"shell, last face and vertex", shell, 1, 3, true, true},
        {"shell, one past", shell, 2, 4, false, false},
        {"mesh, last triangle and vertex", mesh, 1, 3, true, true},
        {"mesh, one past", mesh, 2, 4, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TC_Open_Geometry(c.key);
        ASSERT_EQ(context->open_top->open_kind, OPEN_GEOMETRY);
        TC_Open_Face(c.face);
        // A refused open leaves the geometry on top of the stack. That is why the close below runs
        // only when the open worked; otherwise it would have no matching open.
        EXPECT_EQ(context->open_top->open_kind == OPEN_FACE, c.face_opens);
        if (c.face_opens)
            TC_Close_Face();
        TC_Open_Vertex(c.vertex);
        EXPECT_EQ(context->open_top->open_kind == OPEN_VERTEX, c.vertex_opens);
        if (c.vertex_opens)
            TC_Close_Vertex();
        // A level can be opened although nothing has been inserted at it.
        TC_Open_LOD(1);
        EXPECT_EQ(context->open_top->open_kind, OPEN_LOD);
        TC_Close_LOD();
        TC_Close_Geometry();
    }
    tt_geometry_shape shape{};
    EXPECT_FALSE(core_hooks.geometry_shape_query(item<tt_object_header>(TC_KInsert_Marker(0, 0, 0)), &shape));
}

TEST_F(ShellTest, CounterRotationMovesStripCounters)
{
    TC_Open_Segment("/rotate");
    std::vector<float> p = points_of(4);
    int32_t strip[] = {4, 0, 1, 2, 3};
    auto *shell = item<tt_shell>(TC_KInsert_Shell_By_Tristrips(4, p.data(), 5, strip, nullptr));
    ASSERT_NE(shell, nullptr);
    ASSERT_NE(core_hooks.shell_counter_rotation, nullptr);
    tt_tristrip *set = shell->strip_chain;
    // Both counters are set by hand, a change on the set and none on the shell, so a mark found on
    // the shell after the rotation must come from its strips.
    set->change_flags = 0x4919A;
    shell->geometry.header.change_flags = 0;
    core_hooks.shell_counter_rotation(&shell->geometry.header);
    EXPECT_EQ(set->saved_change_flags, 0x4919Au);
    EXPECT_EQ(set->change_flags, 0u);
    EXPECT_EQ(shell->geometry.header.change_flags & CHANGED_BELOW, CHANGED_BELOW);
    core_hooks.shell_counter_rotation(&shell->geometry.header);  // the saved counter still counts
    EXPECT_EQ(set->saved_change_flags, 0u);
    // Cleared again because the earlier rotations marked the shell; otherwise the last check could
    // not tell an old mark from a new one.
    shell->geometry.header.change_flags = 0;
    core_hooks.shell_counter_rotation(&shell->geometry.header);  // nothing counts any more
    EXPECT_EQ(shell->geometry.header.change_flags, 0u);
}

} // namespace
