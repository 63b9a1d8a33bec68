// The walk's flat view, lighting, cutting-plane, depth-buffer, octree and
// prioritized-ordering passes on a recording display, the depth settings
// of the transform part and the recomputation of lit colours; ordered
// drawing by items and by units through whole updates.
#include "draw/render_passes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "database/change_words.h"
#include "database/containers.h"
#include "database/geometry_records.h"
#include "update/draw_flags.h"
#include "draw/hidden_lines.h"
#include "draw/octree.h"
#include "draw/walk_passes.h"
#include "pass_fixture.h"
#include "tolvar.h"
#include "update/cache_release.h"
#include "update/ordered_drawing.h"
#include "update/quick_moves.h"

namespace {

/* A light list of `count` distant lights. */
tt_light_list *distant_lights(tt_display *display, int count)
{
    // The entries are pushed at the head of the list, and each is the same light pointing along z
    // with a colour of 0.5. Their order therefore carries no meaning, and the tests below depend
    // on the number of entries alone. A count of 0 gives a list without entries, not a null list.
    tt_light_list *list = new_light_list(display);
    for (int i = 0; i < count; ++i) {
        auto *e = static_cast<tt_light_entry *>(pool_alloc_zeroed(sizeof(tt_light_entry)));
        e->direction[2] = 1.0f;
        e->color[0] = e->color[1] = e->color[2] = 0.5f;
        e->next = list->entries;
        list->entries = e;
    }
    return list;
}

/* The number of segments an octree indexes. */
int32_t indexed_in(const tt_octree_node *node)
{
    // A null node counts as 0. This ends the recursion at an octant that has no child, and it lets
    // the caller pass the root of a tree without nodes.
    if (!node)
        return 0;
    // A node can hold items of its own besides having children, so its count is added to those of
    // the eight octants instead of being replaced by them.
    int32_t n = node->item_count;
    if (node->children)
        for (int i = 0; i < 8; ++i)
            n += indexed_in(node->children[i]);
    return n;
}

// A tree keeps its segments either in one flat collection or spread over its nodes. Where the
// collection is present its count is the answer and the nodes are not visited, so the two are not
// added together.
int32_t indexed_segments(const tt_octree *tree)
{
    return tree->collection ? tree->collection->count : indexed_in(tree->root);
}

// The loop starts from null when the list itself is null, so a part without lights has length 0,
// just like a list with no entries.
int length_of(const tt_light_list *list)
{
    int n = 0;
    for (const tt_light_entry *e = list ? list->entries : nullptr; e; e = e->next)
        ++n;
    return n;
}

} // namespace

TEST_F(PassTest, TheHandlersAreInTheWalksTable)
{
    const tt_walk_pass_handlers &h = walk_pass_handlers();
    // The handlers are compared by address: the walk calls a pass through this table, so a slot
    // filled with another function would change what is run even if both behave alike in the other
    // tests here.
    EXPECT_EQ(h.flat_view, &flat_view_pass);
    EXPECT_EQ(h.lighting, &lighting_pass);
    EXPECT_EQ(h.cutting_plane, &cutting_plane_pass);
    EXPECT_EQ(h.depth_buffer, &depth_buffer_pass);
    EXPECT_EQ(h.octree, &octree_pass);
    EXPECT_EQ(h.prioritized_ordering, &prioritized_ordering_pass);
}

/* ---- lighting ---- */

struct lighting_case {
    int face, edge, vertex;  // lights of each list
    int driver_lights;
    // True where at least one single list is longer than driver_lights. The lists are not summed:
    // 2, 2 and 2 lights fit a driver with 2, while a single vertex light is too many for a driver
    // with 0.
    bool software;
};

// Googletest finds this function by its name and argument types when it prints a parameter, so
// neither may change. Without it a failing case would be shown as raw bytes.
void PrintTo(const lighting_case &c, std::ostream *os)
{
    *os << "lights " << c.face << "/" << c.edge << "/" << c.vertex << ", driver " << c.driver_lights;
}

class LightingPassTest : public PassTest, public ::testing::WithParamInterface<lighting_case> {};

// Sets up to three light lists, runs the pass once and looks at the snapshot taken in the nested
// walk. The snapshot shows the state the subtree is drawn with; the checks after it show that the
// display and the rendition handed in are back as they were.
TEST_P(LightingPassTest, OneLightMoreThanTheDriverHasSwitchesTheSubtreeToTheLightingTable)
{
    const lighting_case c = GetParam();
    display_->device.hardware_lights = c.driver_lights;
    if (c.face) {
        // The part is made writable before its list is set, because parts can be shared between
        // renditions and a direct write would reach the other holders as well. The edge and vertex
        // parts below are treated the same way.
        take(modify_face_rendition(rendition_));
        rendition_->face->lights = distant_lights(display_, c.face);
    }
    if (c.edge) {
        take(modify_edge_rendition(rendition_));
        rendition_->edge->lights = distant_lights(display_, c.edge);
    }
    if (c.vertex) {
        take(modify_vertex_rendition(rendition_));
        rendition_->vertex->lights = distant_lights(display_, c.vertex);
    }
    // The first argument is the word of passes in force and the second the word of passes
    // requested. The pass starts with its bit requested and not in force, and the nested walk must
    // see that bit in force.
    request(0, RENDITION_LIGHTS_VISIBLE);
    const uint32_t flags_before = rendition_->transform->flags;

    lighting_pass(rendition_, segment("/scene"));

    ASSERT_EQ(walks_.size(), 1u);
    const walk_snapshot &w = walks_[0];
    EXPECT_EQ(w.in_force, RENDITION_LIGHTS_VISIBLE);
    if (c.software) {
        // The mask 0x3 covers the hardware and the software lighting bits. With too many lights
        // the hardware bit must be gone and the software bit alone remain; with few enough lights,
        // in the other branch, both are set.
        EXPECT_EQ(w.transform_flags & 0x3u, TRANSFORM_SOFTWARE_LIGHTING);
        EXPECT_EQ(w.table, "lighting");
        const tt_driver_actions &standard = standard_driver_actions();
        // The three-dimensional slots return to the standard actions, which break a primitive down
        // instead of handing it to the driver. The fast edges slot is null and the two after it do
        // nothing, so no lit primitive can reach the driver by those ways.
        EXPECT_EQ(w.slots.draw_3d_shell, standard.draw_3d_shell);
        EXPECT_EQ(w.slots.draw_3d_polygon, standard.draw_3d_polygon);
        EXPECT_EQ(w.slots.draw_3d_sphere, standard.draw_3d_sphere);
        EXPECT_EQ(w.slots.draw_3d_fast_edges, nullptr);
        EXPECT_TRUE(action_is_no_op(w.slots.draw_3d_nurbs_surface));
        EXPECT_TRUE(action_is_no_op(w.slots.draw_3d_tristrip_variant));
        // The device-coordinate slots stay the display's.
        EXPECT_EQ(w.slots.draw_dc_polytriangle, display_->own_actions.draw_dc_polytriangle);
    } else {
        EXPECT_EQ(w.transform_flags & 0x3u, TRANSFORM_HARDWARE_LIGHTING | TRANSFORM_SOFTWARE_LIGHTING);
        EXPECT_EQ(w.table, "driver");
    }
    // The table is popped and the rendition received is as it was.
    EXPECT_EQ(display_->actions, &display_->own_actions);
    EXPECT_EQ(rendition_->flags->words[0], 0u);
    EXPECT_EQ(rendition_->transform->flags, flags_before);
}

// Each list is set against the driver's limit on its own. The first two rows stand on either side
// of the limit with 2 and 3 face lights, the next two repeat the excess for edges and vertices,
// and the last row has no lights and a driver with none, which stays with the hardware.
INSTANTIATE_TEST_SUITE_P(Lights, LightingPassTest,
                         ::testing::Values(lighting_case{2, 0, 0, 2, false}, lighting_case{3, 0, 0, 2, true},
                                           lighting_case{0, 3, 0, 2, true}, lighting_case{0, 0, 3, 2, true},
                                           lighting_case{2, 2, 2, 2, false}, lighting_case{8, 8, 8, 8, false},
                                           lighting_case{0, 0, 1, 0, true}, lighting_case{0, 0, 0, 0, false}));

TEST_F(PassTest, SoftwareLightingKeepsTheHiddenLineCaptureOfShells)
{
    // Two face lights against a limit of one force the software branch, which is the one that puts
    // standard actions into the three-dimensional slots.
    display_->device.hardware_lights = 1;
    take(modify_face_rendition(rendition_));
    rendition_->face->lights = distant_lights(display_, 2);
    // A table with the hidden-line capture is pushed before the pass runs. The lighting table is
    // derived on top of it and has to leave the shell and mesh slots alone: with standard actions
    // there, the shells would be drawn instead of captured. The polygon slot, which holds no
    // capture, does become the standard one.
    tt_driver_actions *hidden = push_derived_actions(display_, "hidden");
    hidden->draw_3d_shell = &hlr_draw_polyhedron;
    hidden->draw_3d_mesh = &hlr_draw_polyhedron;

    lighting_pass(rendition_, segment("/scene"));
    // The pass takes away only the table it pushed itself, so the test pops its own. Pushes and
    // pops must pair up, or the display would be left on a derived table.
    pop_derived_actions(display_);

    ASSERT_EQ(walks_.size(), 1u);
    EXPECT_EQ(walks_[0].slots.draw_3d_shell, &hlr_draw_polyhedron);
    EXPECT_EQ(walks_[0].slots.draw_3d_mesh, &hlr_draw_polyhedron);
    EXPECT_EQ(walks_[0].slots.draw_3d_polygon, standard_driver_actions().draw_3d_polygon);
}

// One list of three lights is held by both the face part and the edge part. The recomputation must
// give both parts the same new list, not a copy for each, and must leave the old list with the
// rendition that was shared.
TEST_F(PassTest, UpdatingTheLightingGivesFreshListsSharedAsBefore)
{
    tt_light_list *shared = distant_lights(display_, 3);
    take(modify_face_rendition(rendition_));
    rendition_->face->lights = shared;
    take(modify_edge_rendition(rendition_));
    // The second pointer to the list is set by hand, so its count is raised by hand too. Each
    // holder gives back one count when it is freed.
    ++shared->reference_count;
    rendition_->edge->lights = shared;
    tt_net_rendition *held = rendition_;
    // A second count on the rendition makes it shared, which forces the update to work on a copy.
    // Both counts are accounted for at the end: one goes with the free of `held` and the other
    // stays with the fixture's member.
    ++held->reference_count;

    tt_net_rendition *r = rendition_update_lighting(held);

    ASSERT_NE(r, held);  // the caller's rendition was shared: a copy
    EXPECT_EQ(held->face->lights, shared);
    EXPECT_NE(r->face->lights, shared);
    // The new list also carries a new serial, so whoever compares serials can tell that the
    // colours were computed again.
    EXPECT_NE(r->face->lights->serial, shared->serial);
    EXPECT_EQ(r->edge->lights, r->face->lights);
    EXPECT_EQ(length_of(r->face->lights), 3);
    free_net_rendition(r);
    free_net_rendition(held);
}

/* ---- flat view ---- */

TEST_F(PassTest, AFlatViewCancelsAPendingHiddenSurfaceRequest)
{
    // Three bits that ask for hidden surfaces or a depth buffer are requested together with the
    // flat view and the lights. The walk must see the three gone and the lights still pending,
    // since a flat view does not do away with lighting.
    request(0, RENDITION_HIDDEN_SURFACES | RENDITION_HARDWARE_Z_BUFFER | RENDITION_SOFTWARE_Z_BUFFER |
                   RENDITION_FLAT_VIEW | RENDITION_LIGHTS_VISIBLE);
    transform()->depth_adjustment = -1;
    display_->change_word = 0x10 | PASS_CHANGE_REFRESH;

    flat_view_pass(rendition_, segment("/scene"));

    ASSERT_EQ(walks_.size(), 1u);
    const walk_snapshot &w = walks_[0];
    EXPECT_EQ(w.in_force, RENDITION_FLAT_VIEW);
    EXPECT_EQ(w.requested, RENDITION_FLAT_VIEW | RENDITION_LIGHTS_VISIBLE);
    EXPECT_EQ(w.projection_mode, PROJECTION_MODE_PLANAR);
    EXPECT_EQ(w.depth_flag, 0);
    // A refresh of a software depth buffer becomes a whole redraw.
    EXPECT_EQ(w.change_word, 0x4109F);
    // The request and the depth flag are changed on a copy, so the rendition handed in still asks
    // for hidden surfaces. A write through to it would change how the segments that are drawn
    // after this subtree look.
    EXPECT_EQ(rendition_->flags->words[1] & RENDITION_HIDDEN_SURFACES, RENDITION_HIDDEN_SURFACES);
    EXPECT_EQ(rendition_->transform->depth_adjustment, -1);
}

TEST_F(PassTest, AFlatViewKeepsDevicePointsAndARefreshWithoutTheSoftwareDepthBuffer)
{
    // The same request without the software depth buffer bit. That bit decides whether a refresh
    // is widened: here the change word comes through unaltered, where the test above ends with
    // 0x4109F.
    request(0, RENDITION_FLAT_VIEW | RENDITION_HIDDEN_SURFACES);
    // Points already in device coordinates have no projection to flatten, so the identity mode
    // stays where another mode would turn planar.
    transform()->projection_mode = PROJECTION_MODE_IDENTITY;
    display_->change_word = 0x10 | PASS_CHANGE_REFRESH;

    flat_view_pass(rendition_, segment("/scene"));

    ASSERT_EQ(walks_.size(), 1u);
    EXPECT_EQ(walks_[0].projection_mode, PROJECTION_MODE_IDENTITY);
    EXPECT_EQ(walks_[0].requested, RENDITION_FLAT_VIEW);
    EXPECT_EQ(walks_[0].change_word, 0x10 | PASS_CHANGE_REFRESH);
}

/* ---- depth settings ---- */

struct depth_case {
    int32_t mode_before;
    // The two words handed to set_transform_depth_settings. `add_depth` of -1 asks for a mode with
    // depth, and `flag` is stored only when the two are equal.
    int32_t flag, add_depth;
    int32_t depth_flag_before;
    int32_t mode_after;
    int32_t depth_flag_after;
};

void PrintTo(const depth_case &c, std::ostream *os)
{
    *os << "mode " << c.mode_before << " with (" << c.flag << ", " << c.add_depth << ")";
}

class DepthSettingsTest : public PassTest, public ::testing::WithParamInterface<depth_case> {};

// Runs one call per row and looks at two independent results: the projection mode, which follows
// the add-depth word, and the depth flag, which follows the comparison of the two words.
TEST_P(DepthSettingsTest, TheFlagIsStoredOnlyWhenItIsTheAddDepthWordAndModesGainDepth)
{
    const depth_case c = GetParam();
    display_->device.z_maximum = 1000.0f;
    tt_transform_rendition *t = transform();
    t->projection_mode = c.mode_before;
    t->depth_adjustment = c.depth_flag_before;
    // Both the part and the argument of the call below give a scale of 0, so neither supplies one
    // and the 1000 set as the display's largest depth has to be used.
    t->depth_scale = 0.0f;

    take(set_transform_depth_settings(rendition_, c.flag, c.add_depth, 0.0f));

    EXPECT_EQ(rendition_->transform->projection_mode, c.mode_after);
    EXPECT_EQ(rendition_->transform->depth_adjustment, c.depth_flag_after);
    // A scale of 0 takes the display's largest depth when the part has none.
    EXPECT_EQ(rendition_->transform->depth_scale, 1000.0f);
    EXPECT_EQ(rendition_->transform->maximum_depth, 1000.0f);
}

// The last two rows show the flag rule from both sides. With (0, 0) the words agree and a flag of
// -1 is overwritten with 0; with (0, -1) they differ and the -1 stays. The identity row takes its
// flag but keeps its mode, as there is no counterpart with depth for it.
INSTANTIATE_TEST_SUITE_P(Modes, DepthSettingsTest,
                         ::testing::Values(depth_case{PROJECTION_MODE_PLANAR, 0, -1, 0, PROJECTION_MODE_AFFINE_DEPTH, 0},
                                           depth_case{PROJECTION_MODE_AFFINE, 0, -1, 0, PROJECTION_MODE_AFFINE_DEPTH, 0},
                                           depth_case{PROJECTION_MODE_PERSPECTIVE, -1, -1, 0,
                                                      PROJECTION_MODE_PERSPECTIVE_DEPTH, -1},
                                           depth_case{PROJECTION_MODE_IDENTITY, -1, -1, 0, PROJECTION_MODE_IDENTITY, -1},
                                           depth_case{PROJECTION_MODE_AFFINE, 0, 0, -1, PROJECTION_MODE_AFFINE, 0},
                                           depth_case{PROJECTION_MODE_PERSPECTIVE_DEPTH, 0, -1, -1,
                                                      PROJECTION_MODE_PERSPECTIVE_DEPTH, -1}));

TEST_F(PassTest, DepthSettingsKeepAPositiveScaleAndResetAnAutomaticHither)
{
    display_->device.z_maximum = 1000.0f;
    use_camera(PROJECTION_PERSPECTIVE, 0.4f);
    tt_transform_rendition *t = transform();
    // A positive scale already in the part wins over both the 0 passed in and the display's 1000.
    // The call may only fill in a scale that is absent.
    t->depth_scale = 250.0f;
    t->projection_mode = PROJECTION_MODE_PERSPECTIVE;

    take(set_transform_depth_settings(rendition_, 0, -1, 0.0f));

    EXPECT_EQ(rendition_->transform->depth_scale, 250.0f);
    // The default camera's near limit is automatic: the ratio starts again
    // from the camera's floor.
    EXPECT_FLOAT_EQ(rendition_->transform->near_limit, 0.01f);
}

/* ---- cutting planes ---- */

TEST_F(PassTest, MorePlanesThanTheDriverClipsGoThroughTheDefaultGeometry)
{
    std::vector<walk_snapshot> vanilla;
    // The table is empty but for the default geometry slot, so a subtree sent that way lands in
    // `vanilla` while an ordinary walk still lands in `walks_`. One run must fill exactly one of
    // the two.
    tt_walk_pass_handlers only{};
    const tt_walk_pass_handlers saved = walk_pass_handlers();
    // A handler is a plain function pointer, so the lambda below cannot capture anything.
    // Variables with static storage need no capture, and they are pointed at this test's vector
    // and fixture before the handler is installed.
    static std::vector<walk_snapshot> *seen;
    static const PassTest *fixture;
    seen = &vanilla;
    fixture = this;
    only.default_geometry = [](tt_net_rendition *r, tt_segment *s) { seen->push_back(fixture->snapshot(r, s)); };
    set_walk_pass_handlers(only);

    // The largest set holds 3 planes in both runs. A driver that clips 2 is one short and gives
    // the subtree to the default geometry; a driver that clips 3 can do it alone, since being
    // equal to the limit is enough.
    for (int32_t driver_planes : {2, 3}) {
        walks_.clear();
        vanilla.clear();
        display_->device.hardware_cutting_planes = driver_planes;
        request(0, RENDITION_CUTTING_PLANES_PRESENT);
        tt_transform_rendition *t = transform();
        if (!t->cutting_planes)
            t->cutting_planes = new_cutting_planes(display_);
        t->cutting_planes->largest_set = 3;

        cutting_plane_pass(rendition_, segment("/scene"));

        if (driver_planes == 2) {
            ASSERT_EQ(vanilla.size(), 1u);
            EXPECT_TRUE(walks_.empty());
            // The mask 0x700 covers the three bits of the transform flags that deal with cutting
            // planes. Two of them are set when the planes are cut in software; the driver's branch
            // below has all three.
            EXPECT_EQ(vanilla[0].transform_flags & 0x700u, TRANSFORM_CUTTING_PLANES | TRANSFORM_PLANES_UNTRANSFORMED);
            EXPECT_EQ(vanilla[0].requested, RENDITION_CUTTING_PLANES_PRESENT | 0x15800u);
            EXPECT_EQ(vanilla[0].in_force, RENDITION_CUTTING_PLANES_PRESENT);
        } else {
            ASSERT_EQ(walks_.size(), 1u);
            EXPECT_TRUE(vanilla.empty());
            EXPECT_EQ(walks_[0].transform_flags & 0x700u, 0x700u);
            EXPECT_EQ(walks_[0].requested, RENDITION_CUTTING_PLANES_PRESENT);
        }
        EXPECT_EQ(rendition_->transform->flags & 0x700u, 0u);
    }
    // The handler table is shared by the whole program, so the one saved at the start is put back.
    // Tests that run later in the same process would otherwise walk with nearly empty slots.
    replace_walk_pass_handlers(saved);
}

/* ---- hardware depth buffer ---- */

struct depth_buffer_case {
    const char *name;
    uint32_t in_force, requested;
    // A depth of 0 bits stands for a display without a depth buffer. In that row the request is
    // dropped and nothing is turned on.
    int32_t depth_bits;
    int32_t partial_clear;
    uint32_t extent_flags;
    int32_t change_word;
    bool turned_on;
    bool cleared;
    // The requested word the nested walk must see. Bits that vanish between `requested` and this
    // value are those the pass withdraws for the subtree.
    uint32_t requested_after;
};

void PrintTo(const depth_buffer_case &c, std::ostream *os) { *os << c.name; }

class DepthBufferPassTest : public PassTest, public ::testing::WithParamInterface<depth_buffer_case> {};

// Each row asks two separate questions: whether depth testing is turned on for the subtree, and
// whether the buffer is cleared first. The second row has the one without the other, so a test of
// either alone would not do.
TEST_P(DepthBufferPassTest, DepthIsTurnedOnAndClearedOnlyWhereNeeded)
{
    const depth_buffer_case c = GetParam();
    display_->device.z_depth_bits = c.depth_bits;
    display_->device.z_maximum = 65535.0f;
    display_->partial_depth_clear = c.partial_clear;
    display_->change_word = c.change_word;
    take(modify_extent_rendition(rendition_));
    rendition_->extent->flags = c.extent_flags;
    tt_transform_rendition *t = transform();
    // Four different numbers are used so that a swapped order would show up. The clear call must
    // receive them in the order they are stored: 10, 90, 20, 70.
    t->pixel_rectangle[0] = 10, t->pixel_rectangle[1] = 90, t->pixel_rectangle[2] = 20, t->pixel_rectangle[3] = 70;
    request(c.in_force, c.requested);

    depth_buffer_pass(rendition_, segment("/scene"));

    ASSERT_EQ(walks_.size(), 1u) << c.name;
    const walk_snapshot &w = walks_[0];
    EXPECT_EQ(w.requested, c.requested_after) << c.name;
    if (c.turned_on) {
        // Turning depth on sets the whole 0x48 pair in the in-force word, not just the bit that
        // was requested. When it is not turned on, the pair keeps the value it came in with.
        EXPECT_EQ(w.in_force & 0x48u, 0x48u) << c.name;
        EXPECT_EQ(w.depth_flag, -1) << c.name;
        EXPECT_EQ(w.projection_mode, PROJECTION_MODE_AFFINE_DEPTH) << c.name;
        EXPECT_EQ(w.depth_scale, 65535.0f) << c.name;
    } else {
        EXPECT_EQ(w.in_force & 0x48u, c.in_force & 0x48u) << c.name;
        EXPECT_EQ(w.depth_flag, 0) << c.name;
    }
    const auto clears = recorder_->calls("clear_depth_rectangle");
    ASSERT_EQ(clears.size(), c.cleared ? 1u : 0u) << c.name;
    if (c.cleared) {
        EXPECT_EQ(clears[0].i(0), 10);
        EXPECT_EQ(clears[0].i(1), 90);
        EXPECT_EQ(clears[0].i(2), 20);
        EXPECT_EQ(clears[0].i(3), 70);
        // A clear wipes what earlier drawing left, so more must be drawn again and bits are added
        // to the update's change word. They are added and not assigned: 0x10 and 0x12 both end as
        // 0x4109A, which contains either. This word lives on the display and is not put back after
        // the pass.
        EXPECT_EQ(display_->change_word, c.change_word | 0x4109A) << c.name;
    } else {
        EXPECT_EQ(display_->change_word, c.change_word) << c.name;
    }
}

// The second to fourth rows differ in one input each: a partial clear is skipped for change word
// 0x10, but bit 0x2 or a cleared window brings it back. In the rows that drop the request, the
// flat view loses 0x448 at once, while quick moves and the lack of depth bits lose only 0x40 and
// keep 0x8.
INSTANTIATE_TEST_SUITE_P(
    Cases, DepthBufferPassTest,
    ::testing::Values(
        depth_buffer_case{"whole clear", 0, 0x648, 24, 0, 0, 0x10, true, true, 0x48},
        depth_buffer_case{"partial clear skipped", 0, 0x48, 24, 1, 0, 0x10, true, false, 0x48},
        depth_buffer_case{"geometry redraw clears", 0, 0x48, 24, 1, 0, 0x12, true, true, 0x48},
        depth_buffer_case{"cleared window clears", 0, 0x48, 24, 1, EXTENT_CLEARED, 0x10, true, true, 0x48},
        depth_buffer_case{"deferral flag never clears", 0, 0x48, 24, 0, EXTENT_NOT_SAVED, 0x12, true, false, 0x48},
        depth_buffer_case{"flat view drops", 0, 0x449, 24, 0, 0, 0x10, false, false, 0x1},
        depth_buffer_case{"quick moves drop", 0x2, 0x4a, 24, 0, 0, 0x10, false, false, 0xa},
        depth_buffer_case{"no depth bits drop", 0, 0x48, 0, 0, 0, 0x10, false, false, 0x8}));

TEST_F(PassTest, ADepthClearMarksTheEnclosingWindow)
{
    display_->device.z_depth_bits = 24;
    tt_driver_cache *window = new_driver_cache();
    auto *deferrals = static_cast<tt_window_deferrals *>(pool_alloc_zeroed(sizeof(tt_window_deferrals)));
    window->window_deferrals = deferrals;
    take(modify_extent_rendition(rendition_));
    // The extent part leads to the window's cache record, and that in turn to the deferrals where
    // the clear is noted. The pass must follow this chain, as it is not given the window itself.
    rendition_->extent->saved_rendition = window;
    request(0, RENDITION_HARDWARE_Z_BUFFER);

    depth_buffer_pass(rendition_, segment("/scene"));

    EXPECT_EQ(deferrals->depth_cleared, -1);
    take(modify_extent_rendition(rendition_));
    // The link is cut before the two records are freed. Left in place, it would have the fixture's
    // own clean-up follow a pointer to freed memory.
    rendition_->extent->saved_rendition = nullptr;
    pool_free(sizeof(tt_window_deferrals), deferrals);
    pool_free(sizeof(tt_driver_cache), window);
}

/* ---- octree ---- */

TEST_F(PassTest, TheOctreeIsInUseOnlyWhileTheSegmentIsWalkedAgain)
{
    TC_Open_Segment("/scene/a");
    TC_Insert_Line(0, 0, 0, 1, 1, 1);
    TC_Close_Segment();
    tt_segment *scene = segment("/scene");

    // Without the hardware depth buffer the pass only drops itself.
    request(0, RENDITION_CULLING);
    octree_pass(rendition_, scene);
    ASSERT_EQ(walks_.size(), 1u);
    EXPECT_EQ(walks_[0].requested, 0u);
    EXPECT_EQ(walks_[0].octree, nullptr);
    // A dropped pass must not leave a cache record on the segment either: the tree is built where
    // it is used, and not merely because it was asked for.
    EXPECT_EQ(scene->driver_cache, nullptr);

    // Nor while text is measured.
    walks_.clear();
    request(0, RENDITION_CULLING | RENDITION_HARDWARE_Z_BUFFER);
    display_->hidden_line_state = DRAWING_STAGE_TEXT_BOUNDING;
    octree_pass(rendition_, scene);
    ASSERT_EQ(walks_.size(), 1u);
    EXPECT_EQ(walks_[0].requested, RENDITION_HARDWARE_Z_BUFFER);

    walks_.clear();
    display_->hidden_line_state = DRAWING_STAGE_NORMAL;
    octree_pass(rendition_, scene);
    ASSERT_EQ(walks_.size(), 1u);
    ASSERT_NE(scene->driver_cache, nullptr);
    auto *cache = static_cast<tt_driver_cache *>(scene->driver_cache);
    ASSERT_NE(cache->octree, nullptr);
    // The snapshot was taken inside the nested walk and holds the tree, while the display read now
    // holds none. The pass therefore sets the pointer just for the walk and clears it afterwards,
    // so that segments drawn later are not culled by this segment's tree.
    EXPECT_EQ(walks_[0].octree, cache->octree);
    EXPECT_EQ(walks_[0].in_force, RENDITION_CULLING);
    EXPECT_EQ(display_->octree_in_use, nullptr);

    // A second update keeps the tree.
    tt_octree *kept = cache->octree;
    walks_.clear();
    octree_pass(rendition_, scene);
    EXPECT_EQ(cache->octree, kept);
    EXPECT_EQ(walks_[0].octree, kept);
}

/* ---- prioritized ordering ---- */

TEST_F(PassTest, CollectedItemsAreDrawnAloneLargestFirstAfterTheWalk)
{
    // The lengths 1, 3 and 2 are in neither rising nor falling order, whichever end new items are
    // added at. The order found at the end can thus come only from sorting.
    TC_Open_Segment("/scene/p");
    TC_Insert_Line(0, 0, 0, 1, 0, 0);
    TC_Insert_Line(0, 0, 0, 3, 0, 0);
    TC_Insert_Line(0, 0, 0, 2, 0, 0);
    TC_Close_Segment();
    tt_segment *p = segment("/scene/p");
    std::vector<tt_object_header *> items;
    for (tt_object_header *g = p->geometry; g; g = g->next)
        items.push_back(g);
    ASSERT_EQ(items.size(), 3u);
    take(modify_effects_rendition(rendition_));
    rendition_->effects->heuristics[0] = 1.0f;  // order by world volume
    request(0, RENDITION_ORDERED_DRAWING);

    // The test walk hands the segment's geometry to draw_segment.
    during_walk_ = [&](tt_net_rendition *r, tt_segment *s) {
        // The items have to go through the display's current table, because the pass replaces
        // draw_segment there to collect them. A direct call of the recording action would bypass
        // the queue.
        display_->actions->draw_segment(r, include_target(reinterpret_cast<tt_object_header *>(s))->geometry);
    };
    std::vector<tt_object_header *> drawn;
    std::vector<bool> alone;
    recorder_->intercept(&tt_driver_actions::draw_segment,
                         std::function<void(tt_net_rendition *, tt_object_header *)>(
                             [&](tt_net_rendition *r, tt_object_header *item) {
                                 drawn.push_back(item);
                                 // An item counts as alone when nothing follows it in its chain
                                 // and the ordering pass is in force in the rendition it is drawn
                                 // with. Both are read during the call, as the links are restored
                                 // later.
                                 alone.push_back(item->next == nullptr &&
                                                 (r->flags->words[0] & RENDITION_ORDERED_DRAWING) != 0);
                             }));

    prioritized_ordering_pass(rendition_, p);

    ASSERT_EQ(walks_.size(), 1u);
    EXPECT_EQ(walks_[0].table, "prioritized ordering");
    // Longest first: the lines are told apart by their far end in x.
    std::vector<float> lengths;
    for (tt_object_header *item : drawn)
        lengths.push_back(reinterpret_cast<tt_polyline *>(item)->points[3]);
    EXPECT_EQ(lengths, (std::vector<float>{3.0f, 2.0f, 1.0f}));
    EXPECT_EQ(alone, (std::vector<bool>{true, true, true}));
    std::vector<tt_object_header *> after;
    for (tt_object_header *g = p->geometry; g; g = g->next)
        after.push_back(g);
    // Drawing an item alone means cutting its link to the next one. The segment's list must have
    // the same items in the same order afterwards, or geometry would be lost from the database.
    EXPECT_EQ(after, items);
    EXPECT_EQ(display_->ordered_queue, nullptr);
    EXPECT_EQ(display_->actions, &display_->own_actions);
    EXPECT_EQ(rendition_->extent->flags & EXTENT_NOT_SAVED, 0u);
}

TEST_F(PassTest, TheOctreeIsBuiltAgainOnlyWhenTheSegmentsIndexChanged)
{
    TC_Open_Segment("/scene/a");
    TC_Insert_Line(0, 0, 0, 1, 1, 1);
    TC_Close_Segment();
    tt_segment *scene = segment("/scene");
    request(0, RENDITION_CULLING | RENDITION_HARDWARE_Z_BUFFER);
    octree_pass(rendition_, scene);
    auto *cache = static_cast<tt_driver_cache *>(scene->driver_cache);
    ASSERT_NE(cache, nullptr);
    ASSERT_NE(cache->octree, nullptr);
    int32_t const first = indexed_segments(cache->octree);
    EXPECT_GT(first, 0);

    TC_Open_Segment("/scene/b");
    TC_Insert_Line(2, 2, 2, 3, 3, 3);
    TC_Close_Segment();
    // Adding a subsegment may raise the bit, so it is cleared by hand. The tree then stays at its
    // old count although there is a new segment, which shows that the pass goes by this bit and
    // does not compare contents.
    scene->header.change_flags &= ~CHANGED_OCCLUSION_INDEX;
    octree_pass(rendition_, scene);
    EXPECT_EQ(indexed_segments(cache->octree), first);  // kept as it was

    scene->header.change_flags |= CHANGED_OCCLUSION_INDEX;
    octree_pass(rendition_, scene);
    // The rebuild adds exactly one segment, the new "b". It is read through the same cache record,
    // so the record survives while its tree is replaced.
    EXPECT_EQ(indexed_segments(cache->octree), first + 1);
    EXPECT_EQ(walks_.back().octree, cache->octree);
}

/* ---- ordered drawing through whole updates ---- */

namespace {

/* "/screen" on a recording driver whose device actions record, so that
 * the standard update, walk and passes run; the width in pixels of every
 * device polyline is kept in the order of the calls. */
class OrderedDrawingUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        recorder_ = std::make_unique<recording_driver>(nullptr, recording_slots::device);
        recorder_->intercept<driver_action_types::draw_dc_polyline_action>(
            &tt_driver_actions::draw_dc_polyline, [this](tt_net_rendition *, int32_t count, const tt_dc_point *p) {
                // The sign of the count is not part of the number of points, so its magnitude
                // bounds the loop. Using a negative count directly would end the loop at once and
                // give a width of 0.
                const int32_t n = count < 0 ? -count : count;
                float low = p[0].x, high = p[0].x;
                for (int32_t i = 1; i < n; ++i) {
                    low = std::min(low, p[i].x);
                    high = std::max(high, p[i].x);
                }
                widths_.push_back(high - low);
            });
    }
    void TearDown() override
    {
        // The recording driver goes before the system is reset, the reverse of the order in SetUp.
        // Its destructor would otherwise run against a system that has already been torn down.
        recorder_.reset();
        TC_Reset_System();
    }

    /* A horizontal line of `length` ending at x = 0.9 in the open segment:
     * the longer the line, the larger its volume. */
    static void line(float length)
    {
        const float points[6] = {0.9f - length, 0.1f, 0, 0.9f, 0.1f, 0};
        TC_Insert_Polyline(2, points);
    }

    /* The widths drawn, in units of the widest. */
    std::vector<float> relative_widths() const
    {
        std::vector<float> out;
        // With nothing drawn there is no largest element to read, so 1 stands in and the result is
        // an empty vector. The size check in expect_near_all then reports the failure.
        const float widest = widths_.empty() ? 1.0f : *std::max_element(widths_.begin(), widths_.end());
        for (float w : widths_)
            out.push_back(w / widest);
        return out;
    }

    std::unique_ptr<recording_driver> recorder_;
    std::vector<float> widths_;
};

/* The lengths of `expected` relative to the longest, for comparing with
 * relative_widths. */
std::vector<float> relative(std::vector<float> expected)
{
    const float longest = *std::max_element(expected.begin(), expected.end());
    for (float &e : expected)
        e /= longest;
    return expected;
}

// Compares within 0.02 of the widest line, which leaves room for positions in pixels. The size
// check is fatal and needs a function returning void; it leaves just this helper, so the calling
// test goes on.
void expect_near_all(const std::vector<float> &got, const std::vector<float> &want)
{
    ASSERT_EQ(got.size(), want.size()) << ::testing::PrintToString(got);
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 0.02f) << "line " << i;
}

TEST_F(OrderedDrawingUpdateTest, OrderedItemsReachTheDeviceLargestFirst)
{
    TC_Open_Segment("/screen");
    TC_Set_Window_Frame("off");  // no frame lines among the widths
    TC_Close_Segment();
    TC_Open_Segment("/screen/model");
    TC_Set_Heuristics("ordered drawing, ordered weights=(world volume=1)");
    // Listed as 0.2, 0.8, 0.5, 0.35 and expected as 0.8, 0.5, 0.35, 0.2. In units of the longest,
    // that is 1, 0.625, 0.4375 and 0.25, gaps much wider than the tolerance.
    const float lengths[] = {0.2f, 0.8f, 0.5f, 0.35f};
    const char *names[] = {"a", "b", "c", "d"};
    for (int i = 0; i < 4; ++i) {
        TC_Open_Segment(names[i]);
        line(lengths[i]);
        TC_Close_Segment();
    }
    TC_Close_Segment();
    ASSERT_NE(recorder_->set_on("/screen"), nullptr);
    TC_Update_Display();
    expect_near_all(relative_widths(), relative({0.8f, 0.5f, 0.35f, 0.2f}));
    EXPECT_EQ(recording_driver::display_of("/screen")->ordered_queue, nullptr);
}

/* Segments that order by units are queued whole: each is drawn with its
 * whole subtree, in the order of the units' own volumes. */
TEST_F(OrderedDrawingUpdateTest, UnitsReachTheDeviceWholeLargestUnitFirst)
{
    TC_Open_Segment("/screen");
    TC_Set_Window_Frame("off");
    TC_Close_Segment();
    TC_Open_Segment("/screen/model");
    TC_Set_Heuristics("ordered drawing, ordered weights=(world volume=1)");
    // Chosen so that ordering by line and ordering by unit differ. Line by line, 0.1 would come
    // last of the six; by unit it comes second, drawn together with the 0.8 of "b".
    const float lines[3][2] = {{0.2f, 0.15f}, {0.8f, 0.1f}, {0.5f, 0.45f}};
    const char *names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        TC_Open_Segment(names[i]);
        TC_Set_Heuristics("ordered drawing=unit");
        TC_Open_Segment("part");
        line(lines[i][0]);
        line(lines[i][1]);
        TC_Close_Segment();
        TC_Close_Segment();
    }
    TC_Close_Segment();
    ASSERT_NE(recorder_->set_on("/screen"), nullptr);
    TC_Update_Display();
    // "b" first (its longest line is the longest), its short line with it,
    // then "c", then "a"; inside a unit the lines come in list order.
    std::vector<float> got = relative_widths();
    ASSERT_EQ(got.size(), 6u) << ::testing::PrintToString(got);
    // Sorts each pair of neighbours on its own. This makes the order inside a unit irrelevant
    // while a line that strayed into another unit would still land in the wrong pair and fail.
    for (size_t unit = 0; unit < 3; ++unit)
        std::sort(got.begin() + 2 * unit, got.begin() + 2 * unit + 2, std::greater<float>());
    expect_near_all(got, relative({0.8f, 0.1f, 0.5f, 0.45f, 0.2f, 0.15f}));
}

} // namespace
