/*
 * walk_passes.h - the passes the segment tree walk hands a segment to.
 *
 * The walk (default_draw_segment_tree) compares the passes in force with
 * the passes requested in a rendition's flag part and hands the segment to
 * the handler of the first pass that is requested but not yet in force.
 * Each handler puts its pass in force in a writable copy of the rendition,
 * may push a derived action table, walks the same segment again through
 * the draw_segment_tree slot of the table in use, and pops what it pushed.
 *
 * The handlers live in the units of the passes (hidden surfaces and
 * transparency; flat view, lighting, cutting planes, depth buffer, octree
 * and prioritized ordering), which install them from their init functions
 * through set_walk_pass_handlers. A null slot means the unit is not part of
 * the program: the walk then puts the pass in force itself and walks the
 * segment again, so the picture is drawn without that pass's effect.
 *
 * `segment` is what the walk was given: a segment or an instance record
 * standing for one. Runs on the thread that updates the display.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_segment;

struct tt_walk_pass_handlers {
    /* Flat view (pass word 0x1). */
    void (*flat_view)(tt_net_rendition *rendition, tt_segment *segment);
    /* Hidden surfaces (0x8); `from_options` non-zero takes the algorithm
     * from the options part, zero from the transparency algorithm. */
    void (*hidden_surface)(tt_net_rendition *rendition, tt_segment *segment, int32_t from_options);
    /* Lighting (0x20). */
    void (*lighting)(tt_net_rendition *rendition, tt_segment *segment);
    /* Hardware depth buffer (0x40). */
    void (*depth_buffer)(tt_net_rendition *rendition, tt_segment *segment);
    /* Default geometry groups (0x800, 0x1000, 0x4000, 0x10000). */
    void (*default_geometry)(tt_net_rendition *rendition, tt_segment *segment);
    /* Cutting planes (0x2000). */
    void (*cutting_plane)(tt_net_rendition *rendition, tt_segment *segment);
    /* Depth peeling and transparency (0x20000). */
    void (*depth_peeling)(tt_net_rendition *rendition, tt_segment *segment);
    /* Octree occlusion culling (0x40000). */
    void (*octree)(tt_net_rendition *rendition, tt_segment *segment);
    /* Transparency deferral (0x80000). */
    void (*transparency_deferral)(tt_net_rendition *rendition, tt_segment *segment);
    /* Prioritized ordering (0x100000). */
    void (*prioritized_ordering)(tt_net_rendition *rendition, tt_segment *segment);
};

/* Installs the handlers of `handlers` whose slots are not null, keeping the
 * others; answers the table as it was. Each pass unit calls it once from
 * its init function with only its own slots filled; tests may install or
 * clear single slots and put the answer back afterwards. */
tt_walk_pass_handlers set_walk_pass_handlers(const tt_walk_pass_handlers &handlers);

/* Replaces the whole table (null slots included); answers the table as it
 * was. For tests that restore a saved table. */
tt_walk_pass_handlers replace_walk_pass_handlers(const tt_walk_pass_handlers &handlers);

/* The handlers in force. */
const tt_walk_pass_handlers &walk_pass_handlers();
