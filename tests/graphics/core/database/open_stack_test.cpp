// Tests of the open stack: opening and closing segments, geometry, faces,
// edges, vertices, regions and levels of detail.
//
// Geometry records belong to the geometry unit; these tests stand in bare
// records of the right type and answer their shapes through the shape
// queries the geometry unit installs.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "database/open_stack.h"
#include "database/segments.h"
#include "runtime/world.h"
#include "tolvar_segment_reads.h"

namespace {

/* Shapes of the stand-in geometry, by record. */
std::map<const tt_object_header *, tt_geometry_shape> g_shapes;

// Answers false for a record that was never registered through geometry(), which tells the open
// stack that the item has no shape.
bool test_shape(const tt_object_header *item, tt_geometry_shape *shape)
{
    auto it = g_shapes.find(item);
    if (it == g_shapes.end())
        return false;
    *shape = it->second;
    return true;
}

/* A shell whose edges join consecutive vertices: edge i is (i, i + 1). */
int32_t test_shell_edge(tt_object_header *, int32_t low, int32_t high) { return high == low + 1 ? low : -1; }

// A plain copy of one stack entry, so tests can compare kind, record and index without casting.
// What index means depends on the kind: a face, edge, vertex, region or level.
struct entry_view {
    uint32_t kind;
    const tt_object_header *opened;
    int32_t index;
};

// Drives the open stack through the public calls and then reads the entries directly from the
// thread's context. Most refusals are silent, so depth is what shows whether a call opened
// something.
class OpenStackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        context = enter_routine("Open_Stack_Test");
        // The map is keyed by record address. A shape left over from an earlier test could
        // otherwise be taken for that of a new record at the same address.
        g_shapes.clear();
        set_geometry_shape_queries(test_shape, test_shell_edge);
    }
    void TearDown() override
    {
        // The queries point into this test program, so they are taken out again before the system
        // is reset.
        set_geometry_shape_queries(nullptr, nullptr);
        TC_Reset_System();
    }

    // Lists the entries from the innermost outwards, so stack()[0] is the top. The walk ends at
    // the OPEN_NOTHING entry at the bottom, which is not counted; an empty stack has depth 0.
    std::vector<entry_view> stack() const
    {
        std::vector<entry_view> v;
        for (tt_object_header *e = context->open_top; e && e->open_kind != OPEN_NOTHING; e = e->next)
            v.push_back({e->open_kind, e->opened, reinterpret_cast<tt_open_list *>(e)->index});
        return v;
    }
    size_t depth() const { return stack().size(); }

    // Makes a bare record owned by the segment and registers its shape. From the values used here,
    // the first number of a shape is the vertex count, the second the face count, and the last two
    // the rows and columns of a mesh.
    tt_object_header *geometry(uint8_t type, tt_segment *owner, tt_geometry_shape shape)
    {
        tt_object_header *item = new_object(128, type, &owner->header);
        g_shapes[item] = shape;
        return item;
    }
    // Pops entries of whatever kind is on top, where the TC_Close calls insist on their own kind.
    // It stops before the bottom entry, which must stay.
    void close_everything()
    {
        while (context->open_top->open_kind != OPEN_NOTHING)
            pop_open_entry(context);
    }

    // The context enter_routine returns in SetUp. Its open_top is the stack under test, and its
    // error_severity stays at -1 while nothing has been reported.
    tt_thread_context *context = nullptr;
};

TEST_F(OpenStackTest, SegmentsOpenTwiceAndCloseInPairs)
{
    TC_Open_Segment("/a");
    tt_segment *a = innermost_open_segment(context);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->header.reference_count, 3) << "the contents list, the entry's segment and its target";
    // Opening the same segment again pushes a second entry instead of being merged with the first,
    // so it takes two closes to get back.
    TC_Open_Segment("/a");
    EXPECT_EQ(depth(), 2u);
    TC_Close_Segment();
    EXPECT_EQ(innermost_open_segment(context), a) << "opened twice, closed once: still open";
    TC_Close_Segment();
    EXPECT_EQ(innermost_open_segment(context), nullptr);
    // Both entries have given up their references, which leaves the one held by the contents list.
    EXPECT_EQ(a->header.reference_count, 1);
    TC_Close_Segment();
    EXPECT_EQ(depth(), 0u);
    EXPECT_EQ(context->error_severity, -1) << "closing with nothing open reports nothing";

    // The bottom entry is never freed.
    EXPECT_EQ(context->open_marker.header.reference_count, OPEN_MARKER_REFERENCES);
}

TEST_F(OpenStackTest, KeyedOpens)
{
    TC_Key key = TC_KOpen_Segment("/k");
    ASSERT_NE(key, NO_KEY);
    tt_segment *k = innermost_open_segment(context);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->header.key, key);
    EXPECT_EQ(TC_KOpen_Segment("//"), NO_KEY);
    EXPECT_EQ(depth(), 1u) << "a failed open pushes nothing";
    TC_Close_Segment();

    TC_Open_Segment_By_Key(key);
    EXPECT_EQ(innermost_open_segment(context), k);
    TC_Open_Segment_By_Key(NO_KEY);
    TC_Open_Segment_By_Key(0x7FFFFFF0);
    EXPECT_EQ(depth(), 1u);
    // Sets the flag by hand, so the record and its key stay in place and the refusal can come from
    // the flag alone. It is cleared again before the segment is closed.
    k->header.flags |= OBJECT_DELETED;
    TC_Open_Segment_By_Key(key);
    EXPECT_EQ(depth(), 1u) << "a deleted segment cannot be opened";
    k->header.flags &= static_cast<uint8_t>(~OBJECT_DELETED);
    TC_Close_Segment();

    // Relative pathnames resolve under the open segment.
    TC_Open_Segment("/rel");
    // Without a leading slash the path starts at the open segment, so this makes or finds
    // /rel/inner.
    TC_Open_Segment("inner");
    tt_segment *inner = innermost_open_segment(context);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(std::string(inner->name.text), "inner");
    EXPECT_EQ(std::string(as_segment(inner->header.owner)->name.text), "rel");
    close_everything();
}

TEST_F(OpenStackTest, KeyedOpenAnswersWhetherItOpened)
{
    TC_Key live = TC_KCreate_Segment("/live");
    TC_Key gone = TC_KCreate_Segment("/gone");
    ASSERT_NE(live, NO_KEY);
    ASSERT_NE(gone, NO_KEY);
    TC_Open_Segment("/holder");
    // A marker has a valid key that names a live object, but not a segment. It covers the case
    // where the lookup succeeds and the type is wrong.
    TC_Key item = TC_KInsert_Marker(0, 0, 0);
    TC_Close_Segment();
    ASSERT_NE(item, NO_KEY);
    TC_Delete_By_Key(gone);

    struct row {
        const char *what;
        TC_Key key;
        bool opens;
    } const rows[] = {
        {"a live segment", live, true},
        {"a deleted segment", gone, false},
        {"a geometry item", item, false},
        {"no key", NO_KEY, false},
        {"a key never given", 0x7FFFFFF0, false},
    };
    for (const row &r : rows) {
        // Cleared for each row, so an error reported by one row cannot show up in the check of the
        // next.
        context->error_severity = -1;
        const TC_Key answered = TC_KOpen_Segment_By_Key(r.key);
        if (r.opens) {
            EXPECT_EQ(answered, r.key) << r.what;
            ASSERT_EQ(depth(), 1u) << r.what;
            ASSERT_NE(innermost_open_segment(context), nullptr);
            EXPECT_EQ(innermost_open_segment(context)->header.key, r.key) << r.what;
            // Closes what the row opened, since the following rows expect to start from an empty
            // stack.
            TC_Close_Segment();
        } else {
            EXPECT_EQ(answered, NO_KEY) << r.what;
            EXPECT_EQ(depth(), 0u) << r.what << ": nothing opened";
        }
        EXPECT_EQ(context->error_severity, -1) << r.what << ": nothing reported";
    }
}

TEST_F(OpenStackTest, ClosingAnotherKindDoesNothing)
{
    TC_Open_Segment("/m");
    tt_segment *m = innermost_open_segment(context);
    tt_object_header *mesh = geometry(TYPE_MESH, m, {16, 0, 4, 4});
    TC_Open_Geometry(mesh->key);
    TC_Open_Face(3);
    ASSERT_EQ(depth(), 3u);
    // Each of these closes a kind other than the face on top. None may reach past it to the
    // geometry or segment below, so the depth stays at 3.
    for (void (*close)() : {TC_Close_Segment, TC_Close_Geometry, TC_Close_Edge, TC_Close_Vertex, TC_Close_Region,
                            TC_Close_LOD}) {
        close();
        EXPECT_EQ(depth(), 3u);
    }
    EXPECT_EQ(context->error_severity, -1);
    TC_Close_Face();
    EXPECT_EQ(depth(), 2u);
    // Entries must be closed from the inside out: the segment stays open until the geometry above
    // it has been closed.
    TC_Close_Segment();
    EXPECT_EQ(depth(), 2u) << "geometry is on top";
    TC_Close_Geometry();
    TC_Close_Segment();
    EXPECT_EQ(depth(), 0u);
}

TEST_F(OpenStackTest, GeometryMustBeLiveGeometry)
{
    TC_Open_Segment("/g");
    tt_segment *g = innermost_open_segment(context);
    tt_object_header *light = geometry(TYPE_LIGHT, g, {});
    // An attribute is a live object with a key, but its type is not geometry. The segment's own
    // key and NO_KEY are refused in the same way.
    tt_object_header *attribute = new_object(64, TYPE_COLOR, &g->header);
    TC_Open_Geometry(attribute->key);
    TC_Open_Geometry(g->header.key);
    TC_Open_Geometry(NO_KEY);
    EXPECT_EQ(depth(), 1u);
    light->flags |= OBJECT_DELETED;
    TC_Open_Geometry(light->key);
    EXPECT_EQ(depth(), 1u);
    light->flags &= static_cast<uint8_t>(~OBJECT_DELETED);
    // The count is taken before opening, because the entry holds one reference to the geometry and
    // must give back exactly that one on close.
    int32_t before = light->reference_count;
    TC_Open_Geometry(light->key);
    ASSERT_EQ(depth(), 2u);
    EXPECT_EQ(stack()[0].kind, OPEN_GEOMETRY);
    EXPECT_EQ(stack()[0].opened, light);
    EXPECT_EQ(light->reference_count, before + 1);
    EXPECT_EQ(innermost_open_segment(context), nullptr) << "geometry on top: no open segment";
    // A light has no faces, vertices, regions or levels of detail.
    TC_Open_Face(0);
    TC_Open_Vertex(0);
    TC_Open_Region(0);
    TC_Open_LOD(0);
    TC_Open_Edge(0, 1);
    EXPECT_EQ(depth(), 2u);
    TC_Close_Geometry();
    EXPECT_EQ(light->reference_count, before);
    close_everything();
}

TEST_F(OpenStackTest, MeshFacesByNumberingOption)
{
    TC_Open_Segment("/m");
    tt_object_header *mesh = geometry(TYPE_MESH, innermost_open_segment(context), {16, 0, 4, 4});
    TC_Open_Geometry(mesh->key);
    struct row {
        bool legacy;
        int32_t face;
        int32_t stored;  // -1: refused
    };
    // The 4 by 4 mesh has 3 by 3 cells of two triangles, so plain faces run from 0 to 17. A legacy
    // number is a vertex: 5 is row 1, column 1, and names the first triangle of the cell starting
    // there, 2 * (1 + 1 * 3) = 8. A negative number names the second triangle of the cell ending
    // at that vertex, so -5 gives 2 * 0 + 1 = 1. Vertices 3, 11 and 12 start no cell, and 3 and 4
    // end none, hence the refusals.
    const row rows[] = {
        {false, 0, 0},   {false, 17, 17}, {false, 18, -1}, {false, -1, -1},
        {true, 5, 8},    {true, -5, 1},   {true, -4, -1},  {true, 0, 0},
        {true, 3, -1},   {true, 10, 2 * (2 + 2 * 3)},      {true, 11, -1}, {true, 12, -1},
        {true, -15, 17}, {true, -16, -1}, {true, -3, -1},
    };
    for (const row &r : rows) {
        if (r.legacy)
            _TOLVAR->system_flags |= SYSTEM_LEGACY_MESH_FACES;
        else
            _TOLVAR->system_flags &= ~SYSTEM_LEGACY_MESH_FACES;
        // The call returns the number it was given even when it refuses the face, so the result
        // says nothing about success; the depth does.
        EXPECT_EQ(TC_Open_Face(r.face), r.face);
        if (r.stored < 0) {
            EXPECT_EQ(depth(), 2u) << "face " << r.face << " legacy " << r.legacy;
            continue;
        }
        ASSERT_EQ(depth(), 3u) << "face " << r.face << " legacy " << r.legacy;
        EXPECT_EQ(stack()[0].kind, OPEN_FACE);
        EXPECT_EQ(stack()[0].index, r.stored) << "face " << r.face << " legacy " << r.legacy;
        EXPECT_EQ(stack()[0].opened, mesh);
        TC_Close_Face();
    }
    close_everything();
}

TEST_F(OpenStackTest, EdgesVerticesRegionsOfMeshesAndShells)
{
    TC_Open_Segment("/e");
    tt_segment *e = innermost_open_segment(context);
    tt_object_header *mesh = geometry(TYPE_MESH, e, {16, 0, 4, 4});
    tt_object_header *shell = geometry(TYPE_SHELL, e, {5, 3, 0, 0});
    tt_object_header *cylinder = geometry(TYPE_POLYCYLINDER, e, {4, 0, 0, 0});
    struct row {
        tt_object_header *item;
        int32_t a;
        int32_t b;
        int32_t edge;  // -1: none
    };
    // A mesh edge is three times its lower vertex, plus 0 along the row, 1 to the next row or 2
    // for the diagonal: 2-6 is 3 * 2 + 1 = 7 and 2-5 is 3 * 2 + 2 = 8. 3-4 would cross from one
    // row to the next, 4-7 has the right distance for a diagonal but lies within one row, and 0-5
    // is the other diagonal. Shell edge 4-5 is refused although test_shell_edge would accept it,
    // because the shell ends at vertex 4.
    const row rows[] = {
        {mesh, 6, 2, 7},   {mesh, 5, 2, 8},  {mesh, 0, 5, -1}, {mesh, 0, 1, 0},  {mesh, 3, 4, -1},
        {mesh, 4, 7, -1},  {mesh, 12, 15, -1}, {mesh, 14, 15, 42}, {mesh, 15, 16, -1}, {mesh, -1, 0, -1},
        {shell, 2, 3, 2},  {shell, 3, 2, 2}, {shell, 1, 3, -1}, {shell, 4, 5, -1},
        {cylinder, 0, 1, -1},
    };
    for (const row &r : rows) {
        TC_Open_Geometry(r.item->key);
        TC_Open_Edge(r.a, r.b);
        if (r.edge < 0) {
            EXPECT_EQ(depth(), 2u) << r.a << "-" << r.b;
        } else {
            ASSERT_EQ(depth(), 3u) << r.a << "-" << r.b;
            EXPECT_EQ(stack()[0].kind, OPEN_EDGE);
            EXPECT_EQ(stack()[0].index, r.edge) << r.a << "-" << r.b;
            TC_Close_Edge();
        }
        TC_Close_Geometry();
    }

    struct vertex_row {
        tt_object_header *item;
        int32_t vertex;
        bool opens;
    };
    // Vertices run from 0 to the count less one, whatever the type: 15 opens on the mesh and 16
    // does not.
    for (vertex_row r : {vertex_row{mesh, 15, true}, vertex_row{mesh, 16, false}, vertex_row{shell, 4, true},
                         vertex_row{shell, -1, false}, vertex_row{cylinder, 3, true}, vertex_row{cylinder, 4, false}}) {
        TC_Open_Geometry(r.item->key);
        TC_Open_Vertex(r.vertex);
        EXPECT_EQ(depth(), r.opens ? 3u : 2u) << r.vertex;
        if (r.opens) {
            EXPECT_EQ(stack()[0].kind, OPEN_VERTEX);
            EXPECT_EQ(stack()[0].index, r.vertex);
            TC_Close_Vertex();
        }
        TC_Close_Geometry();
    }

    // Faces of shells and polycylinders.
    struct face_row {
        tt_object_header *item;
        int32_t face;
        bool opens;
    };
    // The shell takes its limit from the three faces in its shape. The polycylinder has faces 0
    // and 1 although its shape gives a face count of 0, so its limit does not come from there.
    for (face_row r : {face_row{shell, 2, true}, face_row{shell, 3, false}, face_row{cylinder, 1, true},
                       face_row{cylinder, 2, false}}) {
        TC_Open_Geometry(r.item->key);
        TC_Open_Face(r.face);
        EXPECT_EQ(depth(), r.opens ? 3u : 2u) << r.face;
        if (r.opens)
            TC_Close_Face();
        TC_Close_Geometry();
    }

    // Regions take any number on shells and meshes only.
    for (tt_object_header *item : {shell, mesh}) {
        TC_Open_Geometry(item->key);
        // Region numbers are not checked against the shape, so even -123 is accepted and stored as
        // it is.
        TC_Open_Region(-123);
        ASSERT_EQ(depth(), 3u);
        EXPECT_EQ(stack()[0].kind, OPEN_REGION);
        EXPECT_EQ(stack()[0].index, -123);
        TC_Close_Region();
        TC_Close_Geometry();
    }
    TC_Open_Geometry(cylinder->key);
    TC_Open_Region(1);
    EXPECT_EQ(depth(), 2u);
    close_everything();
}

TEST_F(OpenStackTest, LevelsOfDetail)
{
    TC_Open_Segment("/l");
    tt_segment *l = innermost_open_segment(context);
    tt_object_header *shell = geometry(TYPE_SHELL, l, {3, 1, 0, 0});
    // Levels run from 0 to 8, so 9 is the first one refused. As with faces, the number comes back
    // either way.
    for (int32_t level : {9, -1, 100}) {
        EXPECT_EQ(TC_Open_LOD(level), level);
        EXPECT_EQ(depth(), 1u) << "on a segment, level " << level;
    }
    EXPECT_EQ(TC_Open_LOD(8), 8);
    ASSERT_EQ(depth(), 2u);
    EXPECT_EQ(stack()[0].kind, OPEN_LOD);
    EXPECT_EQ(stack()[0].opened, &l->header) << "the insertion target of the segment";
    EXPECT_EQ(stack()[0].index, 8);
    TC_Close_LOD();
    TC_Open_Geometry(shell->key);
    for (int32_t level : {9, -1}) {
        TC_Open_LOD(level);
        EXPECT_EQ(depth(), 2u) << "on geometry, level " << level;
    }
    // With geometry on top the level is opened on that geometry, not on the segment below it.
    TC_Open_LOD(0);
    ASSERT_EQ(depth(), 3u);
    EXPECT_EQ(stack()[0].opened, shell);
    close_everything();
}

TEST_F(OpenStackTest, StreamingSegmentsInsertIntoTheirCurrentSegment)
{
    TC_Open_Segment("/s");
    tt_segment *s = innermost_open_segment(context);
    // Created by absolute path as a subsegment of /s, and later used as the place where insertions
    // go.
    tt_segment *part = create_segment_by_path("/s/part");
    TC_Close_Segment();
    // Streaming mode as the attribute store sets it: the flag and the
    // attribute that holds the current streaming segment.
    auto *mode = reinterpret_cast<tt_streaming_mode *>(new_object(sizeof(tt_streaming_mode), TYPE_STREAMING_MODE, &s->header));
    mode->current = part;
    mode->on = 1;
    // Links the record in as the first attribute by hand. The back pointer must hold the address
    // of the field that points to it, here the head of the list.
    s->attributes = &mode->header;
    mode->header.back = &s->attributes;
    s->segment_flags |= SEGMENT_STREAMING;

    // Opened afresh after the mode is in place, so the new entry gets the streaming segment as its
    // target.
    TC_Open_Segment("/s");
    ASSERT_EQ(depth(), 1u);
    EXPECT_EQ(stack()[0].opened, &part->header) << "insertions go to the current streaming segment";
    EXPECT_EQ(innermost_open_segment(context), s) << "while '.' still means the segment itself";
    EXPECT_EQ(create_segment_by_path("."), s);
    // One reference comes from the contents list of /s and one from the open entry that targets
    // the part. Closing gives the second one back.
    EXPECT_EQ(part->header.reference_count, 2);
    TC_Close_Segment();
    EXPECT_EQ(part->header.reference_count, 1);
    // Takes the handmade attribute and its flag off the segment again, so the reset in TearDown
    // does not meet them on /s.
    s->attributes = nullptr;
    s->segment_flags &= ~SEGMENT_STREAMING;
}

TEST_F(OpenStackTest, OpenSegmentsBlockDeletionChecks)
{
    tt_segment *b = create_segment_by_path("/a/b");
    tt_segment *a = as_segment(b->header.owner);
    tt_segment *other = create_segment_by_path("/other");
    EXPECT_FALSE(segment_open_in_any_thread(a));
    // Opens /a/b alone. The check has to look at the ancestors of what is open, since /a has no
    // entry of its own.
    TC_Open_Segment("/a/b");
    EXPECT_TRUE(segment_open_in_any_thread(a)) << "a subsegment is open";
    EXPECT_TRUE(segment_open_in_any_thread(b));
    EXPECT_FALSE(segment_open_in_any_thread(other));
    TC_Close_Segment();
    tt_object_header *shell = geometry(TYPE_SHELL, b, {3, 1, 0, 0});
    // Geometry can be opened with no segment open. The single entry then names the shell, and /a
    // is found through the shell's owners.
    TC_Open_Geometry(shell->key);
    EXPECT_TRUE(segment_open_in_any_thread(a)) << "geometry below it is open";
    TC_Close_Geometry();
    EXPECT_FALSE(segment_open_in_any_thread(a));
}

TEST_F(OpenStackTest, NoShapeQueriesNoFaces)
{
    // With no queries installed the mesh has no known shape, so faces, vertices and edges are
    // refused instead of being opened without a range check.
    set_geometry_shape_queries(nullptr, nullptr);
    TC_Open_Segment("/n");
    tt_object_header *mesh = geometry(TYPE_MESH, innermost_open_segment(context), {16, 0, 4, 4});
    TC_Open_Geometry(mesh->key);
    TC_Open_Face(0);
    TC_Open_Vertex(0);
    TC_Open_Edge(0, 1);
    EXPECT_EQ(depth(), 2u);
    TC_Open_Region(0);
    EXPECT_EQ(depth(), 3u) << "regions need no shape";
    close_everything();
}

} // namespace
