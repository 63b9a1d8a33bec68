/*
 * shell_drawing_test.cpp - the standard shell action and its passes, the
 * per-vertex colour rule with colour-map indices, and the screen-door
 * renditions of strip records.
 *
 * The draw_3d_tristrip, draw_3d_polyedge and draw_3d_polymarker slots of
 * the fixture's table record what reaches them; the shells are drawn
 * straight through default_draw_3d_shell_or_mesh with the fixture's
 * context.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "attributes/color_map.h"
#include "attributes/material.h"
#include "attributes/reconcile.h"
#include "database/bounding.h"
#include "database/geometry_records.h"
#include "draw/hidden_surface_passes.h"
#include "draw/polygon_3d.h"
#include "draw/polyhedron_colors.h"
#include "draw/shell_drawing.h"
#include "draw_context_fixture.h"
#include "geometry/draw_sets.h"
#include "database/geometry_words.h"
#include "geometry/polyhedron_cache.h"
#include "geometry/shell.h"
#include "runtime/world.h"

namespace {

// What one call of the strip slot received, copied out during the call because the set and its
// rendition may be changed or given back once the slot returns.
struct received_strips {
    int32_t strip_count;
    std::vector<int32_t> faces;   // the face of every triangle
    std::string table;            // the name of the table in use
    const float *colors;
    bool has_cache;
    float color[3];
    uint16_t face_flags;
    float diffuse[3];             // the front diffuse colour of the rendition handed in
    int32_t region;
};
std::vector<received_strips> strips_received;
int32_t polyedges_received = 0;
int32_t polymarkers_received = 0;

// Stands in the strip slot and turns each set into a list of face numbers, so that tests can
// compare faces whatever way the shell was divided into strips.
void record_tristrip(tt_net_rendition *rendition, tt_tristrip *set)
{
    // The diffuse colour starts as -1, outside the range of real colours, and keeps that value if
    // the rendition has no front face part.
    received_strips r{set->strip_count, {}, rendition->display->actions->name, set->colors, set->cache != nullptr,
                      {set->color[0], set->color[1], set->color[2]}, set->face_flags, {-1, -1, -1},
                      set->region};
    if (rendition->face && rendition->face->front)
        std::memcpy(r.diffuse, rendition->face->front->material.diffuse, sizeof r.diffuse);
    int32_t at = 0, running = 0;
    for (int32_t s = 0; s < set->strip_count; ++s) {
        const int32_t n = set->lengths[s] < 0 ? -set->lengths[s] : set->lengths[s];
        // A strip of n points has n - 2 triangles, and a triangle's face number is read at its
        // last point. With lengths 3 and 3 the entries read are 2 and 5. Without face numbers the
        // triangles are simply counted from 0 through the whole set.
        for (int32_t k = 2; k < n; ++k)
            r.faces.push_back(set->face_numbers ? set->face_numbers[at + k] : running++);
        at += n;
    }
    strips_received.push_back(r);
}
void record_polyedge(tt_net_rendition *, tt_polyedge *) { ++polyedges_received; }
void record_polymarker(tt_net_rendition *, tt_polymarker *) { ++polymarkers_received; }

/* A shell of `count` separate triangles side by side in z = 0. */
TC_Key triangles(int32_t count)
{
    std::vector<float> points;
    std::vector<int32_t> faces;
    for (int32_t i = 0; i < count; ++i) {
        // The triangles are spaced 1.8 / count apart and are 1.5 / count wide, so they do not
        // touch. For a count of 2 they start at -0.9 and 0 and are 0.75 wide.
        const float x = -0.9f + 1.8f * static_cast<float>(i) / static_cast<float>(count);
        const float w = 1.5f / static_cast<float>(count);
        const float p[9] = {x, -0.5f, 0.0f, x + w, -0.5f, 0.0f, x, 0.5f, 0.0f};
        points.insert(points.end(), p, p + 9);
        // Each face is its point count followed by its point indices, so two triangles give 3, 0,
        // 1, 2, 3, 3, 4, 5. No point is shared, and face i owns points 3i to 3i + 2.
        faces.insert(faces.end(), {3, 3 * i, 3 * i + 1, 3 * i + 2});
    }
    TC_Open_Segment("/scene");
    const TC_Key key = TC_KInsert_Shell(3 * count, points.data(), static_cast<int32_t>(faces.size()), faces.data());
    TC_Close_Segment();
    return key;
}

// The cast is valid just for keys of shells, such as those returned by triangles().
tt_shell *record_of(TC_Key key) { return reinterpret_cast<tt_shell *>(find_internal_key_object(key)); }

// A multiset ignores the order of drawing but keeps duplicates, so a face drawn twice fails a
// comparison with the expected faces.
std::multiset<int32_t> faces_drawn()
{
    std::multiset<int32_t> out;
    for (const received_strips &r : strips_received)
        out.insert(r.faces.begin(), r.faces.end());
    return out;
}

class ShellDrawingTest : public DrawContextTest {
protected:
    void SetUp() override
    {
        DrawContextTest::SetUp();
        strips_received.clear();
        polyedges_received = polymarkers_received = 0;
        // The slots are replaced in the display's own table, which is the one in use when a shell
        // draw begins.
        display_->own_actions.draw_3d_tristrip = record_tristrip;
        display_->own_actions.draw_3d_polyedge = record_polyedge;
        display_->own_actions.draw_3d_polymarker = record_polymarker;
        display_->change_word = DISPLAY_REDRAW_ALL;
        context_ = modify_options_rendition(context_);
        // Edges and vertices are switched off here, so a test that wants them has to widen this
        // mask itself.
        context_->options->visible_and_selectable = VISIBLE_FACES;
    }
    void TearDown() override
    {
        // The side values are held for the display, so they are released while the base fixture
        // still has it.
        release_face_side_values(display_);
        DrawContextTest::TearDown();
    }

    // Passes context_ as it stands, so a test changes the conditions of the next draw by writing
    // to its parts beforehand.
    void draw(TC_Key key) { default_draw_3d_shell_or_mesh(context_, &record_of(key)->geometry.header); }
};

TEST_F(ShellDrawingTest, FaceVisibilityExplicitAndLocked)
{
    const TC_Key key = triangles(6);
    draw(key);
    EXPECT_EQ(faces_drawn(), (std::multiset<int32_t>{0, 1, 2, 3, 4, 5}));

    TC_Open_Geometry(key);
    for (int32_t f = 0; f < 6; ++f) {
        TC_Open_Face(f);
        TC_Set_Visibility("faces=off");
        TC_Close_Face();
    }
    TC_Close_Geometry();
    strips_received.clear();
    draw(key);
    EXPECT_TRUE(strips_received.empty()) << "every face explicitly invisible";

    // Locked face visibility ignores the faces' own settings.
    context_->options->locks[LOCK_WORD_VISIBILITY] |= VISIBLE_FACES;
    strips_received.clear();
    draw(key);
    EXPECT_EQ(faces_drawn(), (std::multiset<int32_t>{0, 1, 2, 3, 4, 5}));
}

TEST_F(ShellDrawingTest, OneExplicitlyVisibleFaceWhileFacesAreOff)
{
    const TC_Key key = triangles(4);
    TC_Open_Geometry(key);
    TC_Open_Face(2);
    TC_Set_Visibility("faces=on");
    TC_Close_Face();
    TC_Close_Geometry();
    // Faces are off in the rendition, so face 2 is drawn on the strength of its own setting and
    // the other three have nothing to turn them on.
    context_->options->visible_and_selectable = 0;
    draw(key);
    EXPECT_EQ(faces_drawn(), (std::multiset<int32_t>{2}));
}

TEST_F(ShellDrawingTest, RecordsCarryTheDrawsCacheAndGiveItBack)
{
    const TC_Key key = triangles(3);
    // The slot sees the cache during the call, while the loop below walks the shell's own chain
    // after the draw, when the cache must have been detached again.
    draw(key);
    ASSERT_FALSE(strips_received.empty());
    EXPECT_TRUE(strips_received[0].has_cache);
    // Nobody kept the records: the item's records hold no cache afterwards.
    for (tt_tristrip *s = record_of(key)->strip_chain; s; s = s->next)
        EXPECT_EQ(s->cache, nullptr);
}

TEST_F(ShellDrawingTest, SharedRecordIsCopiedNotWritten)
{
    const TC_Key key = triangles(2);
    draw(key);
    tt_tristrip *set = record_of(key)->strip_chain;
    ASSERT_NE(set, nullptr);
    // The extra reference makes the record count as held elsewhere, so the next draw has to work
    // on a copy.
    ++set->reference_count;  // a driver keeps it
    const float *points_before = set->points;
    // Clearing the pointer makes a write visible: a draw that filled in the shared record would
    // replace the null. Strips must still arrive, which shows that the copy was completed and
    // drawn.
    set->points = nullptr;
    strips_received.clear();
    draw(key);
    EXPECT_EQ(set->points, nullptr) << "the shared record was written";
    EXPECT_FALSE(strips_received.empty());
    // Pointer and count are put back so that the shell can later be released in its normal state.
    set->points = const_cast<float *>(points_before);
    --set->reference_count;
}

TEST_F(ShellDrawingTest, AnInterruptedUpdateStopsAtTheFirstPoll)
{
    // Every face its own colour: one strip set per face.
    const int32_t count = 300;
    const TC_Key key = triangles(count);
    std::vector<float> colors(3 * count);
    // Red rises by 1/300 from face to face while blue falls, so no two faces have the same colour
    // and none can be merged into one set.
    for (int32_t i = 0; i < count; ++i) {
        colors[3 * i] = static_cast<float>(i) / count;
        colors[3 * i + 1] = 0.5f;
        colors[3 * i + 2] = 1.0f - static_cast<float>(i) / count;
    }
    TC_MSet_Face_Colors_By_Value(key, count, colors.data());
    draw(key);
    const size_t all = strips_received.size();
    // The number of records in a full pass is taken from the first draw, with the face count as
    // its lower limit, and serves as the yardstick for the interrupted passes.
    ASSERT_GE(all, static_cast<size_t>(count));

    // An interrupted update: the first poll, after the first record, stops
    // the pass.
    display_->options.update_interrupts = 1;
    display_->interruption.interrupted = -1;
    strips_received.clear();
    draw(key);
    EXPECT_EQ(strips_received.size(), 1u);
    display_->interruption.interrupted = 0;

    // Asked to look by the interrupt thread, without a reason to stop: the
    // pass goes on.
    current_context()->update_interrupt.store(-1);
    strips_received.clear();
    draw(key);
    EXPECT_EQ(strips_received.size(), all);
    current_context()->update_interrupt.store(0);
    display_->interruption.interrupted = 0;
}

TEST_F(ShellDrawingTest, LocalTransparencyGoesThroughItsOwnTable)
{
    const TC_Key key = triangles(2);
    context_ = modify_effects_rendition(context_);
    context_->effects->transparency_style = 1;
    TC_Open_Geometry(key);
    TC_Set_Color("faces = (diffuse = red, transmission = grey)");
    // The transmission is set on the shell itself, not in the rendition, so the transparency is
    // local to this item and the pass needs its derived table.
    TC_Close_Geometry();
    // The derived table takes the standard strip action: record through it.
    auto standard = set_standard_action(&tt_driver_actions::draw_3d_tristrip, &record_tristrip);
    draw(key);
    // The standard action is restored before the first assertion, because a failing ASSERT leaves
    // the test at once and later tests would inherit the recorder.
    set_standard_action(&tt_driver_actions::draw_3d_tristrip, standard);
    ASSERT_FALSE(strips_received.empty());
    EXPECT_EQ(strips_received[0].table, POLYHEDRON_LOCAL_TRANSPARENCY);
    EXPECT_EQ(display_->actions, &display_->own_actions) << "the derived table is gone after the shell";
}

TEST_F(ShellDrawingTest, ARecolouredFaceIsDrawnInItsNewColour)
{
    const TC_Key key = triangles(2);
    const float colors[6] = {1, 0, 0, 0, 1, 0};
    TC_MSet_Face_Colors_By_Value(key, 2, colors);
    // This first draw builds strips with face 0 in red, so the second one shows whether the
    // recolouring reaches strips that already exist.
    draw(key);
    TC_Open_Geometry(key);
    TC_Open_Face(0);
    TC_Set_Color("faces = blue");
    TC_Close_Face();
    TC_Close_Geometry();
    strips_received.clear();
    draw(key);
    bool found = false;
    // Looks for a set holding face 0 alone. Its colour must have gone from (1, 0, 0) to (0, 0, 1),
    // which the red and blue channels are enough to tell apart.
    for (const received_strips &r : strips_received)
        if (r.faces.size() == 1 && r.faces[0] == 0) {
            found = true;
            EXPECT_TRUE(r.face_flags & FACE_COLOR);
            EXPECT_EQ(r.color[0], 0.0f);
            EXPECT_EQ(r.color[2], 1.0f);
        }
    EXPECT_TRUE(found) << "face 0 drawn in a set of its own";
}

TEST_F(ShellDrawingTest, RegionsDrawInTheirOwnColoursUnderRegionTristrips)
{
    // Two faces in regions 1 and 2, each region coloured on its own; with
    // "region tristrips" every region is a strip record of its own and is
    // handed on with a rendition in its colour, also after a recolouring.
    const uint32_t saved = _TOLVAR->system_flags.load();
    _TOLVAR->system_flags |= SYSTEM_REGION_TRISTRIPS;
    const TC_Key key = triangles(2);
    const int32_t regions[2] = {1, 2};
    TC_MSet_Face_Regions(key, 2, regions);
    auto color_region = [&](int32_t region, const char *color) {
        TC_Open_Geometry(key);
        TC_Open_Region(region);
        TC_Set_Color(color);
        TC_Close_Region();
        TC_Close_Geometry();
    };
    color_region(1, "faces = red");
    color_region(2, "faces = blue");
    struct expected {
        int32_t face;
        float rgb[3];
    };
    // For each expected face, finds the record that contains it and compares the diffuse colour of
    // the rendition handed in, not the colour stored in the set.
    auto check = [&](const expected (&cases)[2]) {
        for (const expected &e : cases) {
            SCOPED_TRACE(e.face);
            int32_t sets = 0;
            for (const received_strips &r : strips_received)
                if (std::find(r.faces.begin(), r.faces.end(), e.face) != r.faces.end()) {
                    ++sets;
                    EXPECT_EQ(r.faces.size(), 1u) << "each region in a record of its own";
                    // Faces 0 and 1 were put in regions 1 and 2, hence the offset of one.
                    EXPECT_EQ(r.region, e.face + 1);
                    for (int k = 0; k < 3; ++k)
                        EXPECT_EQ(r.diffuse[k], e.rgb[k]) << "channel " << k;
                }
            // Exactly one record may contain the face: 0 would mean it was lost, 2 that it was
            // drawn twice.
            EXPECT_EQ(sets, 1);
        }
    };
    draw(key);
    check({{0, {1, 0, 0}}, {1, {0, 0, 1}}});
    // Just region 2 changes, so the second check also shows that region 1 keeps its red.
    color_region(2, "faces = green");
    strips_received.clear();
    draw(key);
    check({{0, {1, 0, 0}}, {1, {0, 1, 0}}});
    _TOLVAR->system_flags = saved;
}

TEST_F(ShellDrawingTest, CountsPolyhedronsAndStrips)
{
    const TC_Key key = triangles(2);
    draw(key);
    draw(key);
    // Two draws of one shell count as two polyhedrons. The strip total depends on how the faces
    // are divided, so it is merely required to be positive.
    EXPECT_EQ(display_->statistics[11], 2);  // "polyhedrons"
    EXPECT_GT(display_->statistics[12], 0);  // "tristrips"
}

TEST_F(ShellDrawingTest, EdgesAndVerticesReachTheirSlots)
{
    const TC_Key key = triangles(2);
    context_->options->visible_and_selectable = VISIBLE_FACES | VISIBLE_EDGES | VISIBLE_VERTICES;
    draw(key);
    EXPECT_GT(polyedges_received, 0);
    EXPECT_GT(polymarkers_received, 0);
}

TEST_F(ShellDrawingTest, CullingWidensTheWindowByHalfTheVertexMarkers)
{
    // Device coordinates are pixels; the window is 100 x 100 pixels and the
    // shell lies 4 pixels beyond its right edge.
    context_ = modify_transform_rendition(context_);
    context_->transform->heuristics |= HEURISTIC_VIEW_FRUSTUM_CULLING | HEURISTIC_CLIPPING;
    const int32_t window[4] = {0, 99, 0, 99};
    std::memcpy(context_->transform->pixel_rectangle, window, sizeof window);
    context_ = modify_marker_rendition(context_);
    context_->marker->size = 10.0f;
    context_->marker->size_units = 4;  // pixels
    // The field holds no usable width, so the 5 pixels the test relies on have to be worked out
    // from the size of 10.
    context_->marker->half_width = -1.0f;
    const TC_Key key = triangles(1);
    tt_shell *shell = record_of(key);
    // The box is written over by hand, since the shell's real points lie between -0.9 and 0.9.
    // Culling goes by the box, which starts at x = 103.
    shell->bounding.form = BOUNDING_CUBOID;
    const float low[3] = {103, 40, 0}, high[3] = {110, 60, 0};
    std::memcpy(shell->bounding.cuboid.min, low, sizeof low);
    std::memcpy(shell->bounding.cuboid.max, high, sizeof high);

    // The window ends at 99. Widened by 1 it reaches 100, short of the box at 103, so the shell is
    // dropped before it is counted. With half a marker it reaches 104 and overlaps the box.
    draw(key);
    EXPECT_TRUE(strips_received.empty()) << "outside the window widened by 1 pixel";
    EXPECT_EQ(display_->statistics[11], 0);

    context_->options->visible_and_selectable = VISIBLE_FACES | VISIBLE_VERTICES;
    draw(key);
    EXPECT_EQ(display_->statistics[11], 1) << "inside the window widened by half a 10-pixel marker";
}

/* ---- screen door ---- */

int32_t stipple_set_bytes(const tt_net_rendition *r)
{
    // Counts the nonzero bytes of the 8 x 8 pattern, one byte for each cell. A missing pattern
    // gives -1, which stays distinct from a pattern with no cell set.
    const tt_pixel_block *pattern = r->face->user_pattern;
    if (!pattern)
        return -1;
    int32_t set = 0;
    for (int32_t i = 0; i < 64; ++i)
        set += static_cast<const uint8_t *>(pattern->data)[i] != 0;
    return set;
}

TEST_F(ShellDrawingTest, ScreenDoorStipple)
{
    struct row {
        float opacity;
        int32_t set;
    };
    // The set cells are the share that is not opaque: (1 - 0.25) * 64 = 48. The row for 0.5 gives
    // 32 either way, so it is the 0.25 row that fixes the direction.
    for (const row &c : {row{0.5f, 32}, row{0.25f, 48}}) {
        // Works on a clone, so the changes to style and opacity stay out of context_ and each row
        // starts afresh.
        tt_net_rendition *base = clone_net_rendition(context_);
        base = modify_effects_rendition(base);
        base->effects->transparency_style = TRANSPARENCY_STYLE_SCREEN_DOOR;
        base = modify_face_rendition(base);
        base->face->front->material.opacity = c.opacity;
        tt_tristrip record{};
        tt_net_rendition *r = strip_record_rendition(base, nullptr, &record);
        EXPECT_EQ(stipple_set_bytes(r), c.set) << c.opacity;
        EXPECT_EQ(r->face->pattern, 127);
        // The stipple now carries the transparency. If the material kept its opacity as well, the
        // effect would be applied twice.
        EXPECT_EQ(r->face->front->material.opacity, 1.0f);
        uint8_t cells[64];
        EXPECT_EQ(screen_door_cells(c.opacity, cells), c.set);
        // The strip's rendition is released separately from the base it was derived from.
        free_net_rendition(r);
        free_net_rendition(base);
    }
}

/* ---- colour-map indices ---- */

class VertexColorTest : public DrawContextTest {
protected:
    // Puts a map of red, green, blue and white into the window rendition, so that the entry behind
    // a resulting colour can be recognised.
    void SetUp() override
    {
        DrawContextTest::SetUp();
        static const float rgb[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
        for (int i = 0; i < 4; ++i)
            std::memcpy(entries_[i].diffuse, rgb[i], sizeof rgb[i]);
        map_.count = 4;
        map_.entries = entries_;
        context_ = modify_window_rendition(context_);
        auto *part = static_cast<tt_color_map_rendition *>(pool_alloc_zeroed(sizeof(tt_color_map_rendition)));
        part->reference_count = 1;
        part->entry_count = 4;
        // The part refers to the map in the fixture without owning it. The map is a member and so
        // still exists while the base TearDown runs.
        part->source = &map_.header;
        tt_color_map_rendition *old = context_->window->color_map;
        // The replaced part may be shared with other renditions, so it is freed just when this was
        // its last reference.
        if (old && --old->reference_count == 0)
            free_index_array_part(old);
        // The window rendition takes over the single reference the new part was created with.
        context_->window->color_map = part;
    }

    tt_material entries_[4]{};
    tt_color_map map_{};
};

TEST_F(VertexColorTest, IndexRuleTable)
{
    struct row {
        float index;
        bool blend;
        float expected[3];
    };
    // Without blending, 0.5 is added, the fraction is cut off and the result is wrapped into 0 to
    // 3. With blending, the fraction is the weight of the upper entry: 2.25 gives 0.75 of blue
    // plus 0.25 of white, which is (0.25, 0.25, 1).
    const row rows[] = {
        {2.25f, true, {0.25f, 0.25f, 1.0f}},  // entries 2 and 3, weight 0.25
        {2.25f, false, {0, 0, 1}},            // entry 2
        {3.5f, false, {1, 0, 0}},             // entry 4 mod 4 = 0
        {-0.5f, true, {1.0f, 0.5f, 0.5f}},    // entries 3 and 0 at 0.5
        {-1.5f, false, {1, 1, 1}},            // entry -1 wraps to 3
        {-6.0f, false, {1, 1, 1}},            // entry trunc(-5.5) = -5 wraps to 3
        {-5.5f, true, {0.5f, 0.5f, 1.0f}},    // -1.5 + 4 = 2.5: entries 2 and 3 at 0.5
        {1.0f, true, {0, 1, 0}},              // whole numbers never blend
    };
    for (const row &c : rows) {
        // Starting from -1 makes a channel that was not written fail its comparison.
        float rgb[3] = {-1, -1, -1};
        EXPECT_TRUE(color_map_index_color(context_, c.index, c.blend, rgb));
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(rgb[k], c.expected[k]) << c.index << (c.blend ? " blended" : "") << " channel " << k;
    }
}

TEST_F(VertexColorTest, EmptyMapGivesBlackAndMarksTheCache)
{
    // The map itself becomes empty while the rendition's entry_count stays 4. An index cannot be
    // wrapped by a count of 0, so the lookup must report failure and give black.
    map_.count = 0;
    float rgb[3] = {1, 1, 1};
    EXPECT_FALSE(color_map_index_color(context_, 1.0f, false, rgb));
    EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0.0f);

    // Through the builder: a shell whose vertices carry indices.
    const float points[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const int32_t faces[4] = {3, 0, 1, 2};
    TC_Open_Segment("/scene");
    const TC_Key key = TC_KInsert_Shell(3, points, 4, faces);
    TC_Close_Segment();
    // These indices would be valid in the full map, so the black result comes from the empty map
    // and not from the indices.
    const float indices[3] = {0, 1, 2};
    TC_MSet_Vertex_Colors_By_FIndex(key, "faces", 0, 3, indices);
    tt_polyhedron_cache *cache = new_polyhedron_cache(reinterpret_cast<tt_shell *>(find_internal_key_object(key)));
    build_vertex_face_colors(context_, cache);
    EXPECT_EQ(cache->color_map_missing, -1);
    ASSERT_NE(cache->vertex_face_colors, nullptr);
    // Three floats for each of the three vertices, all black, so the array is filled even though
    // no index could be resolved.
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(cache->vertex_face_colors[k], 0.0f);
    release_polyhedron_cache(cache);
}

TEST_F(VertexColorTest, BuilderResolvesIndicesAndDefaults)
{
    const float points[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    // Two triangles that share the edge between points 1 and 2, so four vertices serve six corners
    // and the colours are stored by vertex.
    const int32_t faces[8] = {3, 0, 1, 2, 3, 1, 3, 2};
    TC_Open_Segment("/scene");
    const TC_Key key = TC_KInsert_Shell(4, points, 8, faces);
    TC_Close_Segment();
    const float indices[2] = {2.0f, 3.5f};  // entries 2 and 0 (4 wraps to 0)
    // Just vertices 0 and 1 receive indices. Vertices 2 and 3 have no colour of their own and must
    // take the front diffuse colour set below.
    TC_MSet_Vertex_Colors_By_FIndex(key, "faces", 0, 2, indices);
    context_ = modify_face_rendition(context_);
    const float grey[3] = {0.5f, 0.5f, 0.5f};
    std::memcpy(context_->face->front->material.diffuse, grey, sizeof grey);
    tt_polyhedron_cache *cache = new_polyhedron_cache(reinterpret_cast<tt_shell *>(find_internal_key_object(key)));
    build_vertex_face_colors(context_, cache);
    // Vertex 0 is entry 2, blue. Vertex 1 has 3.5, which rounds to 4 and wraps to entry 0, pure
    // red; blending would have given (1, 0.5, 0.5). The last two vertices are the grey default.
    const float expected[12] = {0, 0, 1, 1, 0, 0, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    for (int k = 0; k < 12; ++k)
        EXPECT_FLOAT_EQ(cache->vertex_face_colors[k], expected[k]) << k;
    EXPECT_EQ(cache->color_map_missing, 0);
    release_polyhedron_cache(cache);
}

} // namespace
