/*
 * hidden_surface_passes.cpp - the passes of hidden surfaces, transparency
 * deferral, depth peeling and default geometry, the actions that set
 * transparent items aside, the default geometry groups, the flush of a
 * postponed window background, the walk over a kept hidden-line state and
 * the standard drawing of the depth-peeling list.
 *
 * Relies on the derived tables and their lifting (update/driver_actions.h),
 * the hidden-line capture and removal (draw/hidden_lines.h), the
 * depth-sort capture and its ordering (update/depth_sort_capture.h,
 * update/transparency_ordering.h), the deferred draw items
 * (update/deferred_items.h) and the window deferral records
 * (update/quick_moves.h).
 *
 * Each pass is entered once per segment whose requested passes differ
 * from those in force, so the cost that matters is the table copy of a
 * push (one pool block of the table's size); the deferring actions run
 * per primitive and only test a material word before handing on.
 */
#include "draw/hidden_surface_passes.h"

#include <cstring>

#include "attributes/attribute_words.h"
#include "attributes/material.h"
#include "attributes/textures.h"
#include "database/change_words.h"
#include "database/segments.h"
#include "update/draw_flags.h"
#include "draw/hidden_lines.h"
#include "draw/walk_passes.h"
#include "geometry/draw_sets.h"
#include "database/geometry_words.h"
#include "geometry/shell.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "update/cache_release.h"
#include "update/deferred_items.h"
#include "update/depth_sort_capture.h"
#include "update/device_colors.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"
#include "update/quick_moves.h"
#include "update/transparency_ordering.h"
#include "update/window_drawing.h"
#include "update/window_redraw.h"

// Rendition passes rewrite two words of flags, words[0] for the passes in force and words[1] for
// those requested, on a copy of the caller's rendition, then walk the segment again so that the
// walk finds the two in agreement. Where primitives must take another route, a derived action
// table is pushed before that walk and popped after it. Transparent primitives met on the way go
// to lists on the display or to the deferred bank, and default_draw_peeled_transparency later
// empties the peeling list. The depth-peeling pass can hand over to the hidden-surface pass, which
// then leaves its capture open for the enclosing one to finish. A static object at the end
// registers the passes, the standard action and the window services.
const char *const HIDDEN_TABLE_NAME = "hidden";
const char *const TRANSPARENT_DEFERRAL_TABLE_NAME = "transparent 3d deferral";
// Also the key by which peel_defer_tristrip finds its own table again, so the push and that lookup
// must use the same name.
const char *const DEPTH_PEELING_TABLE_NAME = "depth peeling deferral";
const char *const TRANSPARENCY_TABLE_NAME = "transparency";
const char *const DEFAULT_GEOMETRY_TABLE_NAME = "vanilla";
namespace {

/* The window deferral record's further word that says its background
 * is still to be drawn. */
constexpr int WINDOW_BACKGROUND_PENDING_WORD = 4;

using namespace driver_action_types;

/* Pass bits (the same in the words of passes in force and requested). */
constexpr uint32_t PASS_FLAT_VIEW = RENDITION_FLAT_VIEW;
constexpr uint32_t PASS_QUICK_MOVES = RENDITION_QUICK_MOVES;
constexpr uint32_t PASS_QUICK_MOVES_ERASE = RENDITION_QUICK_MOVES_ERASE;
constexpr uint32_t PASS_HIDDEN_SURFACES = RENDITION_HIDDEN_SURFACES;
constexpr uint32_t PASS_HARDWARE_DEPTH = RENDITION_HARDWARE_Z_BUFFER;
constexpr uint32_t PASS_SOFTWARE_DEPTH = RENDITION_SOFTWARE_Z_BUFFER;
constexpr uint32_t PASS_TEXT_MARKER = RENDITION_TEXT_MARKER;
constexpr uint32_t PASS_TRANSPARENCY = RENDITION_TRANSPARENT;
// The deferral pass has no bit of its own name: it is requested and marked through the bit of
// anti-aliased lines.
constexpr uint32_t PASS_TRANSPARENCY_DEFERRAL = RENDITION_ANTI_ALIASED_LINES;
// Tested as a pair: either kind of depth buffer in force is enough for the hidden-surface pass to
// leave anti-aliasing alone.
constexpr uint32_t PASS_DEPTH_BUFFERS = PASS_HARDWARE_DEPTH | PASS_SOFTWARE_DEPTH;
/* The default geometry groups. */
constexpr uint32_t PASS_GEOMETRY_GROUPS = RENDITION_DC_FACE_CALLBACKS | RENDITION_DC_LINE_CALLBACKS |
                                          RENDITION_DC_MARKER_CALLBACKS | RENDITION_3D_CALLBACKS;
/* What a flat view cancels. */
constexpr uint32_t PASS_FLAT_VIEW_CANCELS = PASS_HIDDEN_SURFACES | PASS_HARDWARE_DEPTH | PASS_SOFTWARE_DEPTH;

/* Changes of an update that a capture must see; without them the passes
 * only mark themselves in force. */
constexpr int32_t CAPTURE_CHANGES = static_cast<int32_t>(CHANGED_CONTENTS | CHANGED_NO_REGION);

/* The transform flags that tell the text font selection a hidden-line
 * capture is running: the first is set during hidden-line capture, both
 * are clear otherwise. */
constexpr uint32_t HIDDEN_LINE_TRANSFORM_BITS = TRANSFORM_TEXT_SELECTION | TRANSFORM_HIDDEN_LINE_SECOND;

/* The options' debug bit that keeps transparency from being handled by
 * a pass of its own. */
constexpr uint32_t DEBUG_NO_TRANSPARENCY_PASS = 0x20;

/* The anti-alias bits a display without depth buffer cannot honour in a
 * hidden-surface capture. */
constexpr uint16_t ANTI_ALIAS_TEXT_AND_LINES = ANTI_ALIAS_TEXT | ANTI_ALIAS_LINES;

/* ---- small helpers ---- */

tt_segment *resolved(tt_segment *segment) { return segment ? include_target(&segment->header) : nullptr; }

/* A rendition of the caller's whose pass flags may be written; the caller
 * owns one reference of the answer. */
tt_net_rendition *writable_passes(tt_net_rendition *rendition)
{
    // The added count keeps the caller's own reference intact while the copy replaces it here.
    // Each pass must therefore end in free_net_rendition, on its early returns as well.
    ++rendition->reference_count;
    return replace_rendition(rendition, modify_flags_rendition(rendition));
}

void walk_again(tt_net_rendition *rendition, tt_segment *segment)
{
    // The action is looked up at the moment of the call, so a table has to be pushed and filled
    // before this and popped only once it returns.
    rendition->display->actions->draw_segment_tree(rendition, segment);
}

bool material_transparent(const tt_material_rendition *material)
{
    // Opacity is compared exactly: 1.0 is opaque and 0.99 already counts as transparent. A missing
    // material counts as opaque.
    return material && material->material.opacity != 1.0f;
}

bool face_transparent(const tt_net_rendition *rendition)
{
    // Only the front material decides; a back material is not consulted.
    return rendition->face && material_transparent(rendition->face->front);
}

bool line_transparent(const tt_net_rendition *rendition)
{
    return rendition->line && material_transparent(rendition->line->material);
}

bool lines_anti_aliased(const tt_net_rendition *rendition)
{
    return rendition->options && (rendition->options->anti_alias & ANTI_ALIAS_LINES);
}

/* Whether a diffuse texture of the face's front material carries
 * transparency of its own. */
bool face_texture_transparent(const tt_net_rendition *rendition)
{
    if (!rendition->face || !rendition->face->front)
        return false;
    // One transparent texture anywhere in the chain is enough. Items without a definition are
    // passed over, not taken as the end of the list.
    for (const tt_color_spec_item *item = rendition->face->front->material.diffuse_textures; item;
         item = item->next) {
        if (item->definition && (item->definition->options & TEXTURE_TRANSPARENT))
            return true;
    }
    return false;
}

bool device_has_depth_buffer(const tt_display *display) { return display->device.z_depth_bits > 0; }

/* The first capability word is zero on a device that cannot blend. */
bool device_blends(const tt_display *display) { return display->device.capabilities[0] != 0; }

template <typename Action>
void standard_slot(tt_driver_actions *table, Action tt_driver_actions::*slot)
{
    // Writes into the given table alone, so what a driver put in this slot comes back when the
    // derived table is popped.
    table->*slot = standard_driver_actions().*slot;
}

template <typename Action>
void no_op_slot(tt_driver_actions *table, Action tt_driver_actions::*slot)
{
    // The slot gets a callable function of the right signature, unlike a slot set to nullptr, so a
    // caller may invoke it without a test and nothing is drawn.
    table->*slot = no_op_action<Action>();
}

/* The capture table of the "hidden" pass for `algorithm`. */
void install_hidden_capture(tt_driver_actions *table, int32_t algorithm, bool hidden_line)
{
    using T = tt_driver_actions;
    // The standard actions go in first and the capture actions after them, so where both set the
    // same slot the capture has the last word. Moving the capture call above this run would let
    // the standard entries overwrite it.
    standard_slot(table, &T::draw_segment);
    standard_slot(table, &T::draw_3d_mesh);
    standard_slot(table, &T::draw_3d_shell);
    standard_slot(table, &T::draw_3d_ellipse);
    standard_slot(table, &T::draw_3d_elliptical_arc);
    standard_slot(table, &T::draw_3d_grid);
    standard_slot(table, &T::draw_3d_marker);
    standard_slot(table, &T::draw_3d_polyline);
    standard_slot(table, &T::draw_3d_nurbs_curve);
    standard_slot(table, &T::draw_3d_cylinder);
    standard_slot(table, &T::draw_3d_polycylinder);
    standard_slot(table, &T::draw_3d_sphere);
    standard_slot(table, &T::draw_3d_polygon);
    standard_slot(table, &T::draw_3d_polygon_with_holes);
    standard_slot(table, &T::draw_3d_image);
    standard_slot(table, &T::draw_3d_text);
    standard_slot(table, &T::draw_3d_glyph_bitmap);
    standard_slot(table, &T::draw_3d_polyedge);
    standard_slot(table, &T::draw_3d_polymarker);
    standard_slot(table, &T::draw_text);
    standard_slot(table, &T::draw_dc_glyph_bitmap);
    standard_slot(table, &T::draw_dc_ellipse);
    standard_slot(table, &T::draw_dc_outline_ellipse);
    // A hardware z buffer alone draws strip sets as the device does.
    if (algorithm & ~static_cast<int32_t>(HSR_HARDWARE_Z_BUFFER))
        standard_slot(table, &T::draw_3d_tristrip);
    no_op_slot(table, &T::draw_3d_nurbs_surface);
    no_op_slot(table, &T::draw_3d_polyedge_variant);
    no_op_slot(table, &T::draw_3d_tristrip_variant);
    table->draw_3d_fast_edges = nullptr;
    if (hidden_line) {
        install_hidden_line_actions(table);
    } else {
        install_capture_actions(table);
        // Placed after install_capture_actions so that the standard marker action holds whatever
        // that call put in the slot. The hidden-line branch keeps its own choice.
        standard_slot(table, &T::draw_dc_polymarker);
    }
    // Comes last for both branches, so device text is silent during a capture even if one of the
    // installers filled the slot.
    no_op_slot(table, &T::draw_dc_text);
}

/* The faces of a hidden-line picture, drawn before its lines are
 * captured: by the software z buffer, the hardware z buffer or the
 * painter's algorithm, as the window's hidden-line face setting and the
 * device allow. */
void draw_hidden_line_faces(tt_net_rendition *rendition, tt_segment *segment, tt_segment *target)
{
    tt_display *display = rendition->display;
    // Flags and options are changed on copies because the caller goes on to capture the lines with
    // its own rendition, which must still ask for plain hidden line.
    tt_net_rendition *f = writable_passes(rendition);
    f = replace_rendition(f, modify_options_rendition(f));
    f = replace_rendition(f, modify_window_rendition(f));
    const int32_t face_algorithm = f->window->hidden_line_word;
    // Transparency counts if it is requested for this walk or if the resolved segment records
    // transparent content, so an opaque parent with a transparent child still takes the first
    // branch.
    const bool transparent =
        (f->flags->words[1] & PASS_TRANSPARENCY) || (target && target->transparency_count > 0);
    int32_t gained = 0;
    if (transparent) {
        if (face_algorithm == static_cast<int32_t>(HSR_SOFTWARE_Z_BUFFER)) {
            gained = HSR_SOFTWARE_Z_BUFFER;
            f->flags->words[1] |= PASS_SOFTWARE_DEPTH;
        } else if (device_blends(display) && device_has_depth_buffer(display)) {
            // Reached when the face setting is not the software z buffer and the device both
            // blends and has depth bits. With 24 depth bits and a nonzero first capability word,
            // for example, the hardware buffer is taken even if the setting asked for sorting.
            gained = HSR_HARDWARE_Z_BUFFER;
            f->flags->words[1] |= PASS_HARDWARE_DEPTH;
        } else {
            // Without blending or without depth bits the faces are sorted and transparency is
            // shown by a screen-door pattern. Withdrawing the request keeps the walk from entering
            // the transparency pass for something the style already handles.
            gained = HSR_PAINTERS;
            f->flags->words[1] &= ~PASS_TRANSPARENCY;
            f = replace_rendition(f, modify_effects_rendition(f));
            f->effects->transparency_style = TRANSPARENCY_STYLE_SCREEN_DOOR;
        }
    } else if (!device_has_depth_buffer(display)) {
        // With opaque faces and no depth bits the window's face setting is not looked at: even a
        // request for the software z buffer ends in sorting.
        gained = HSR_PAINTERS;
    } else if (face_algorithm == static_cast<int32_t>(HSR_HARDWARE_Z_BUFFER)) {
        gained = HSR_HARDWARE_Z_BUFFER;
        f->flags->words[1] |= PASS_HARDWARE_DEPTH;
    } else if (face_algorithm == static_cast<int32_t>(HSR_SOFTWARE_Z_BUFFER)) {
        gained = HSR_SOFTWARE_Z_BUFFER;
        f->flags->words[1] |= PASS_SOFTWARE_DEPTH;
    } else {
        // Any other face setting would bring the faces back here as
        // "hidden line" again: they are sorted instead.
        gained = face_algorithm ? face_algorithm : static_cast<int32_t>(HSR_PAINTERS);
    }
    // The bit is added to the algorithm, not put in its place. Hidden line plus painter's makes
    // the test for hidden line in hidden_surface_pass fail, so the faces are captured for sorting.
    // Hidden line plus a z buffer still passes that test, and there it is the drawing stage set
    // below that stops a second faces walk.
    f->options->hsr_algorithm |= gained;
    // Saved because the nested walk may alter the word, while the line capture that follows must
    // see the same changes as the faces did.
    const int32_t kept_change = display->change_word;
    // This mark is what hidden_surface_pass tests before it calls here; without it a nested pass
    // could start the faces again without end.
    display->hidden_line_state = DRAWING_STAGE_HIDDEN_FACES;
    // Colors are resolved after the options, flags and effects have been settled, so they match
    // what the walk will really use.
    f = replace_rendition(f, rendition_resolve_colors(f, nullptr));
    display->windows.window_deferral = 0;
    walk_again(f, segment);
    display->hidden_line_state = DRAWING_STAGE_NORMAL;
    display->windows.window_deferral = -1;
    display->change_word = kept_change;
    free_net_rendition(f);
}

/* The segment's draw cache, made when `create` and missing. */
tt_driver_cache *draw_cache_of(tt_segment *target, bool create)
{
    // A null target answers null even when creation is asked for, so callers have to test the
    // result.
    if (!target)
        return nullptr;
    auto *cache = static_cast<tt_driver_cache *>(target->driver_cache);
    // A cache made here is stored in the segment at once and belongs to it; the caller only
    // borrows the pointer.
    if (!cache && create) {
        cache = new_driver_cache();
        target->driver_cache = cache;
    }
    return cache;
}

bool same_window(const tt_hidden_line_state *state, const tt_net_rendition *rendition)
{
    // Compares bytes with those copied when the state was made. A difference in any stored value
    // makes the state stale, not just a change of width or height.
    return std::memcmp(state->window_extents, rendition->transform->pixel_rectangle,
                       sizeof state->window_extents) == 0;
}

/* Links a deferred draw item at the head of a list, holding the object as
 * queue_deferred_draw_item does. */
void push_item(tt_deferred_draw_item **list, tt_net_rendition *rendition, void *object, int32_t kind)
{
    tt_deferred_draw_item *item = new_deferred_draw_item(rendition, object, kind);
    // Items go in at the head, so the list runs from newest to oldest: queuing A, B, C leaves C,
    // B, A, and a walk from the head replays them in that order.
    item->next = *list;
    *list = item;
}

} // namespace

/* ---- the default geometry groups ---- */

void install_default_geometry_actions(tt_driver_actions *table, uint32_t groups)
{
    if (!table)
        return;
    using T = tt_driver_actions;
    // Line slots change only with the line group. The depth-peeling pass asks for faces alone, so
    // there the polyedge and polyline slots stay as inherited until it sets its own polyedge
    // action.
    if (groups & RENDITION_DC_LINE_CALLBACKS) {
        table->draw_3d_fast_edges = nullptr;
        standard_slot(table, &T::draw_3d_elliptical_arc);
        standard_slot(table, &T::draw_3d_nurbs_curve);
        standard_slot(table, &T::draw_3d_polyline);
        standard_slot(table, &T::draw_3d_polyedge);
        no_op_slot(table, &T::draw_3d_polyedge_variant);
    }
    // Either group is enough, and both bits together do the same work once. A request for lines
    // alone therefore also replaces the face slots below.
    if (groups & (RENDITION_DC_FACE_CALLBACKS | RENDITION_DC_LINE_CALLBACKS)) {
        standard_slot(table, &T::draw_3d_ellipse);
        standard_slot(table, &T::draw_3d_polygon);
        standard_slot(table, &T::draw_3d_polygon_with_holes);
        standard_slot(table, &T::draw_3d_tristrip);
        standard_slot(table, &T::draw_3d_cylinder);
        standard_slot(table, &T::draw_3d_polycylinder);
        standard_slot(table, &T::draw_3d_sphere);
        standard_slot(table, &T::draw_dc_face);
        no_op_slot(table, &T::draw_3d_tristrip_variant);
    }
    if (groups & RENDITION_DC_MARKER_CALLBACKS) {
        standard_slot(table, &T::draw_3d_marker);
        standard_slot(table, &T::draw_3d_polymarker);
    }
    // From here on nothing depends on the groups: even a value of 0 resets grid, mesh, shell and
    // segment drawing.
    standard_slot(table, &T::draw_3d_grid);
    standard_slot(table, &T::draw_3d_mesh);
    standard_slot(table, &T::draw_3d_shell);
    no_op_slot(table, &T::draw_3d_nurbs_surface);
    standard_slot(table, &T::draw_segment);
}

/* ---- the passes ---- */

void default_geometry_pass(tt_net_rendition *rendition, tt_segment *segment)
{
    if (!rendition || !rendition->display || !segment)
        return;
    tt_display *display = rendition->display;
    // Pushed before the copy is made, but it has no effect until the walk, by which time the
    // requested groups have been installed.
    tt_driver_actions *table = push_derived_actions(display, DEFAULT_GEOMETRY_TABLE_NAME);
    tt_net_rendition *r = writable_passes(rendition);
    uint32_t *words = r->flags->words;
    install_default_geometry_actions(table, words[1]);
    // If faces and lines are requested, both bits are now in force too, so the walk finds no
    // difference for them and does not come back to this pass. Quick moves is taken out of force
    // at the same time.
    words[0] = (words[0] & ~PASS_QUICK_MOVES) | (words[1] & PASS_GEOMETRY_GROUPS);
    walk_again(r, segment);
    pop_derived_actions(display);
    free_net_rendition(r);
}

void transparency_deferral_pass(tt_net_rendition *rendition, tt_segment *segment)
{
    if (!rendition || !rendition->display || !segment)
        return;
    tt_display *display = rendition->display;
    tt_net_rendition *r = writable_passes(rendition);
    uint32_t *words = r->flags->words;
    // With neither contents nor region changes there is nothing to capture, so the pass is marked
    // in force and the walk runs with the current table.
    if (!(display->change_word & CAPTURE_CHANGES)) {
        words[0] |= PASS_TRANSPARENCY_DEFERRAL;
        walk_again(r, segment);
    } else if (words[0] & PASS_QUICK_MOVES) {
        // The request is withdrawn, not granted. That settles the difference just as well, but
        // leaves the words saying that no deferral is running.
        words[1] &= ~PASS_TRANSPARENCY_DEFERRAL;
        walk_again(r, segment);
    } else {
        words[0] |= PASS_TRANSPARENCY_DEFERRAL;
        if (lines_anti_aliased(r)) {
            // Anti-aliased lines need blending: they wait with the
            // transparent items.
            tt_driver_actions *table = push_derived_actions(display, TRANSPARENT_DEFERRAL_TABLE_NAME);
            // An inherited fast-edge routine would not go through the deferring polyedge action
            // set below, so the slot is emptied.
            table->draw_3d_fast_edges = nullptr;
            table->draw_3d_polyline = &defer_transparent_polyline;
            table->draw_3d_polyedge = &defer_transparent_polyedge;
            // Lines that reach the device level without passing the two 3D slots above are caught
            // here, one action for each way of coloring them.
            table->draw_dc_polyline = &capture_dc_polyline;
            table->draw_dc_colorized_polyline = &capture_dc_colorized_polyline;
            table->draw_dc_gouraud_polyline = &capture_dc_gouraud_polyline;
            table->draw_dc_phong_polyline = &capture_dc_phong_polyline;
            table->draw_dc_textured_polyline = &capture_dc_textured_polyline;
            walk_again(r, segment);
            // Must match the push in this branch only; the other branches have not touched the
            // table stack.
            pop_derived_actions(display);
        } else {
            walk_again(r, segment);
        }
    }
    free_net_rendition(r);
}

void depth_peeling_pass(tt_net_rendition *rendition, tt_segment *segment)
{
    if (!rendition || !rendition->display || !segment)
        return;
    tt_display *display = rendition->display;
    tt_net_rendition *r = writable_passes(rendition);
    uint32_t *words = r->flags->words;
    // Taken from both words, so a text marker pass that is merely requested already keeps the
    // segment out of the capture.
    const uint32_t all_passes = words[0] | words[1];
    if (!(display->change_word & CAPTURE_CHANGES) || (all_passes & PASS_TEXT_MARKER)) {
        words[0] |= PASS_TRANSPARENCY;
        walk_again(r, segment);
    } else if ((words[0] & PASS_QUICK_MOVES) && !(words[0] & PASS_QUICK_MOVES_ERASE) &&
               (display->quick_moves.method == QUICK_MOVES_METHOD_XOR || !device_blends(display))) {
        // During a quick move that is not erasing, an XOR picture or a device without blending
        // cannot show blended surfaces. The request is dropped and the style set to screen door,
        // so transparent faces are still drawn, as a pattern.
        words[1] &= ~PASS_TRANSPARENCY;
        r = replace_rendition(r, modify_effects_rendition(r));
        r->effects->transparency_style = TRANSPARENCY_STYLE_SCREEN_DOOR;
        walk_again(r, segment);
    } else if (r->options->hsr_algorithm == static_cast<int32_t>(HSR_HIDDEN_LINE) ||
               r->effects->transparency_style == TRANSPARENCY_STYLE_NONE ||
               (r->options->debug & DEBUG_NO_TRANSPARENCY_PASS)) {
        // Transparency gets no pass here and the style stays as it was. The algorithm must equal
        // hidden line exactly: the faces walk, which has another bit added to it, goes past this
        // test and can still have its transparent items deferred.
        words[1] &= ~PASS_TRANSPARENCY;
        walk_again(r, segment);
    } else {
        r = replace_rendition(r, modify_effects_rendition(r));
        // Set on a copy of the effects, so the deferral mark holds for this walk and is gone when
        // the copy is freed.
        r->effects->transparency_deferred = RENDITION_YES;
        r->flags->words[0] |= PASS_TRANSPARENCY;
        if (device_has_depth_buffer(display) &&
            r->effects->transparency_hsr_algorithm == TRANSPARENCY_DEPTH_PEELING) {
            tt_driver_actions *table = push_derived_actions(display, DEPTH_PEELING_TABLE_NAME);
            // Has to precede the assignments below, because it fills the ellipse, polygon and
            // tristrip slots with the standard actions, which the deferring ones then replace.
            install_default_geometry_actions(table, RENDITION_DC_FACE_CALLBACKS);
            table->draw_3d_ellipse = &peel_defer_ellipse;
            table->draw_3d_polygon = &peel_defer_polygon;
            table->draw_3d_tristrip = &peel_defer_tristrip;
            table->draw_3d_polyedge = &defer_transparent_polyedge;
            // Layer count and smallest area are copied to the display, where they outlast this
            // rendition; the queued items are drawn only after the walk.
            display->depth_peeling_layers = r->effects->depth_peeling_layers;
            display->depth_peeling_minimum_area = r->effects->depth_peeling_resolution;
            walk_again(r, segment);
            pop_derived_actions(display);
        } else if (r->flags->words[0] & (PASS_QUICK_MOVES | PASS_HIDDEN_SURFACES)) {
            // A postponed background has to reach the screen before the captured surfaces, or it
            // would be painted over them later.
            flush_window_background(r);
            // The zero makes the pass read the algorithm for transparency from the effects and
            // leave the capture unfinished, so its items can be ordered together with those of the
            // enclosing pass.
            hidden_surface_pass(r, segment, 0);
        } else {
            // Apart from three spare slots this table equals the one beneath it, so primitives
            // keep the routes they had.
            tt_driver_actions *table = push_derived_actions(display, TRANSPARENCY_TABLE_NAME);
            no_op_slot(table, &tt_driver_actions::spare_slot_2);
            no_op_slot(table, &tt_driver_actions::spare_slot_3);
            no_op_slot(table, &tt_driver_actions::spare_slot_4);
            walk_again(r, segment);
            pop_derived_actions(display);
        }
    }
    free_net_rendition(r);
}

void hidden_surface_pass(tt_net_rendition *rendition, tt_segment *segment, int32_t from_options)
{
    if (!rendition || !rendition->display || !segment)
        return;
    tt_display *display = rendition->display;
    // The state of a hidden-line picture and the transparency count live in the included segment,
    // while the walks below still start from the segment as given.
    tt_segment *target = resolved(segment);
    tt_net_rendition *r = writable_passes(rendition);

    if (r->flags->words[1] & PASS_FLAT_VIEW) {
        // A flat view needs no depth, so hidden surfaces and both depth buffers are struck from
        // the request and the segment is drawn in its own order.
        r->flags->words[1] &= ~PASS_FLAT_VIEW_CANCELS;
        walk_again(r, segment);
        free_net_rendition(r);
        return;
    }
    if (!(display->change_word & CAPTURE_CHANGES)) {
        // Without contents or region changes the pass only counts as entered: no table, no capture
        // and no change of projection.
        r->flags->words[0] |= PASS_HIDDEN_SURFACES;
        walk_again(r, segment);
        free_net_rendition(r);
        return;
    }

    // Kept for the end of the pass, so the redraw bit added next holds for the walks in here and
    // does not leak to the caller.
    const int32_t entry_change = display->change_word;
    display->change_word |= static_cast<int32_t>(UPDATE_REDRAW_WINDOW);
    // From the options the pass serves the segment's own algorithm; from the depth-peeling pass it
    // serves the one chosen for transparency.
    const int32_t algorithm = from_options ? r->options->hsr_algorithm : r->effects->transparency_hsr_algorithm;
    const int32_t sorting = static_cast<int32_t>(HSR_PAINTERS | HSR_Z_SORT_ONLY);
    // Hidden line alone gives true. Hidden line with the painter's or the z-sort bit gives false,
    // and the pass then captures for depth sorting instead of line removal.
    const bool hidden_line = (algorithm & static_cast<int32_t>(HSR_HIDDEN_LINE)) && !(algorithm & sorting);

    // The faces first; a faces walk never starts another one.
    if (hidden_line && !(r->flags->words[0] & PASS_QUICK_MOVES) &&
        display->hidden_line_state != DRAWING_STAGE_HIDDEN_FACES)
        draw_hidden_line_faces(r, segment, target);

    // Capture needs depth: the projections without it get it back.
    switch (r->transform->projection_mode) {
    // Planar and affine both become affine with depth. Modes not listed are left as they are, and
    // no transform copy is made for them.
    case PROJECTION_MODE_PLANAR:
    case PROJECTION_MODE_AFFINE:
        r = replace_rendition(r, modify_transform_rendition(r));
        r->transform->projection_mode = PROJECTION_MODE_AFFINE_DEPTH;
        break;
    case PROJECTION_MODE_PERSPECTIVE:
        r = replace_rendition(r, modify_transform_rendition(r));
        r->transform->projection_mode = PROJECTION_MODE_PERSPECTIVE_DEPTH;
        break;
    default:
        break;
    }

    r = replace_rendition(r, modify_flags_rendition(r));
    // The geometry groups are set in both words, so the walk sees no difference for them and does
    // not push the default geometry table over the capture table.
    r->flags->words[0] |= PASS_GEOMETRY_GROUPS | PASS_HIDDEN_SURFACES;
    r->flags->words[1] = (r->flags->words[1] & ~PASS_TRANSPARENCY_DEFERRAL) | PASS_GEOMETRY_GROUPS;
    if (!(r->flags->words[0] & PASS_DEPTH_BUFFERS) && (r->options->anti_alias & ANTI_ALIAS_TEXT_AND_LINES) &&
        !device_has_depth_buffer(display)) {
        // Reached when no depth-buffer pass is in force and the device has no depth bits. Only the
        // text and line bits are cleared; other anti-alias bits survive.
        r = replace_rendition(r, modify_options_rendition(r));
        r->options->anti_alias = static_cast<uint16_t>(r->options->anti_alias & ~ANTI_ALIAS_TEXT_AND_LINES);
    }

    // Chosen by the bit test on the algorithm, and called further down only when the pass was
    // entered from the options.
    void (*finish)(tt_display *) = hidden_line ? &finish_hidden_lines : &defer_hidden_transparency;
    const uint32_t required_bits = hidden_line ? TRANSFORM_TEXT_SELECTION : 0u;
    bool kept = false;
    if (hidden_line) {
        // Looked up without creating: a segment that has no cache cannot hold a kept state, and an
        // empty one would be of no use here.
        tt_driver_cache *cache = draw_cache_of(target, false);
        auto *saved = cache ? static_cast<tt_hidden_line_state *>(cache->hidden_surface_lists) : nullptr;
        // The cache lets go of the state before it is judged. From here it has one owner: it
        // either becomes the display's current state or is freed.
        if (cache)
            cache->hidden_surface_lists = nullptr;
        if (saved) {
            // A capture of an enclosing segment in progress keeps its
            // own state; a kept state is good while neither the
            // rendering settings nor the window's pixel size changed.
            if (!display->hidden_lines && !(display->change_word & static_cast<int32_t>(CHANGED_RENDITION)) &&
                same_window(saved, r)) {
                // The state keeps a pointer to its display, so it is set again before the state is
                // used.
                saved->display = display;
                display->hidden_lines = saved;
                kept = true;
            } else {
                free_hidden_surface_lists(saved);
            }
        }
        // Skipped when a kept state was just adopted or an enclosing capture is under way, so
        // nested segments add to the one state the display holds.
        if (!display->hidden_lines) {
            tt_hidden_line_state *state = new_hidden_line_state(display);
            // This stamp is what same_window compares in a later update; without it the state
            // could not be recognized as still fitting the window.
            std::memcpy(state->window_extents, r->transform->pixel_rectangle, sizeof state->window_extents);
        }
    }

    if (kept) {
        // The captured lines are already in the adopted state, so this walk only refreshes
        // windows. The transform flags and the capture table are not needed for it.
        walk_saved_hidden_line(r, segment, display->change_word);
    } else {
        if ((r->transform->flags & HIDDEN_LINE_TRANSFORM_BITS) != required_bits) {
            // Copied only if the two bits differ from what is wanted. Hidden line needs the first
            // set and the second clear; any other capture needs both clear.
            r = replace_rendition(r, modify_transform_rendition(r));
            r->transform->flags = (r->transform->flags & ~HIDDEN_LINE_TRANSFORM_BITS) | required_bits;
        }
        tt_driver_actions *table = push_derived_actions(display, HIDDEN_TABLE_NAME);
        // The table must be complete before the walk, as primitives are captured through its slots
        // while the segments are visited.
        install_hidden_capture(table, algorithm, hidden_line);
        walk_again(r, segment);
        pop_derived_actions(display);
    }

    // A pass entered for transparency stops here and leaves what it gathered on the display.
    if (from_options) {
        if (algorithm == static_cast<int32_t>(HSR_HIDDEN_LINE)) {
            finish(display);
            if (display->hidden_lines) {
                tt_driver_cache *cache = draw_cache_of(target, true);
                if (cache) {
                    if (cache->hidden_surface_lists)
                        free_hidden_surface_lists(static_cast<tt_hidden_line_state *>(cache->hidden_surface_lists));
                    // The state passes to the cache, and an older one stored there in the meantime
                    // is freed first. The display's pointer is cleared right after, since two
                    // owners would lead to a double free. If there is no target segment, the state
                    // stays with the display.
                    cache->hidden_surface_lists = display->hidden_lines;
                    display->hidden_lines = nullptr;
                }
            }
        } else if (display->capture_list) {
            // Called only if something was captured, so an empty segment does not start a
            // finishing step.
            finish(display);
        }
    }
    // Puts back the word as it was on entry, which also discards changes the walk made to it.
    display->change_word = entry_change;
    free_net_rendition(r);
}

/* ---- the deferring actions ---- */

void defer_transparent_polyline(tt_net_rendition *rendition, tt_object_header *line)
{
    if (!rendition || !rendition->display || !line)
        return;
    if (line_transparent(rendition) || lines_anti_aliased(rendition)) {
        // The object's own type goes along as the kind, because the slot takes a plain header and
        // the replay must know which geometry it holds.
        queue_deferred_draw_item(rendition, line, line->type, BANK_DEFERRED_ITEMS);
        return;
    }
    // An opaque, unsmoothed line is drawn at once by the table beneath, as if this action were not
    // installed.
    invoke_parent_action(rendition->display, &tt_driver_actions::draw_3d_polyline, rendition, line);
}

void defer_transparent_polyedge(tt_net_rendition *rendition, tt_polyedge *edges)
{
    if (!rendition || !rendition->display || !edges)
        return;
    if (face_transparent(rendition) || lines_anti_aliased(rendition)) {
        // The item holds one count of the set: it stays until replayed.
        queue_deferred_draw_item(rendition, edges, DEFERRED_DRAW_POLYEDGE_SET, BANK_DEFERRED_ITEMS);
        return;
    }
    // Sets with run points go to the variant slot, which takes their lengths as an extra argument;
    // the others use the plain slot.
    if (edges->set_flags & POLYEDGE_RUN_POINTS)
        invoke_parent_action(rendition->display, &tt_driver_actions::draw_3d_polyedge_variant, rendition, edges,
                             static_cast<const int32_t *>(edges->lengths));
    else
        invoke_parent_action(rendition->display, &tt_driver_actions::draw_3d_polyedge, rendition, edges);
}

void peel_defer_ellipse(tt_net_rendition *rendition, tt_object_header *item)
{
    if (!rendition || !rendition->display || !item)
        return;
    if (face_transparent(rendition)) {
        // Goes to the display's peeling list, not to the deferred bank that the line actions use,
        // and is drawn by default_draw_peeled_transparency.
        push_depth_peeling_item(rendition, item, item->type);
        return;
    }
    invoke_parent_action(rendition->display, &tt_driver_actions::draw_3d_ellipse, rendition, item);
}

void peel_defer_polygon(tt_net_rendition *rendition, tt_polygon *polygon)
{
    if (!rendition || !rendition->display || !polygon)
        return;
    if (face_transparent(rendition)) {
        // The cast relies on a polygon beginning with the common object header, whose type tells
        // the replay what it is.
        auto *item = reinterpret_cast<tt_object_header *>(polygon);
        push_depth_peeling_item(rendition, item, item->type);
        return;
    }
    invoke_parent_action(rendition->display, &tt_driver_actions::draw_3d_polygon, rendition, polygon);
}

void peel_defer_tristrip(tt_net_rendition *rendition, tt_tristrip *strips)
{
    if (!rendition || !rendition->display || !strips)
        return;
    // The flag is tested first: a set marked as drawn deferred goes straight on even if it is
    // transparent, so it is not queued a second time.
    if (!(strips->strip_flags & STRIP_DRAWN_DEFERRED) &&
        (face_transparent(rendition) || face_texture_transparent(rendition))) {
        // The set outlives the shell's borrowed data while it waits.
        own_polyhedron_arrays(strips);
        // A strip set is queued under a fixed kind, where ellipse and polygon pass on the type
        // from their header.
        push_depth_peeling_item(rendition, strips, DEFERRED_DRAW_TRISTRIP_SET);
        return;
    }
    // The call starts below the peeling table by name and not just one table down, since other
    // tables may lie on top of it by now and could lead back here. Sets that own their vertex data
    // use the variant slot with their vertex words.
    if (strips->strip_flags & STRIP_OWNS_VERTEX_DATA)
        invoke_below_named_table(rendition->display, DEPTH_PEELING_TABLE_NAME,
                                 &tt_driver_actions::draw_3d_tristrip_variant, rendition, strips,
                                 static_cast<const int32_t *>(strips->vertex_words));
    else
        invoke_below_named_table(rendition->display, DEPTH_PEELING_TABLE_NAME, &tt_driver_actions::draw_3d_tristrip,
                                 rendition, strips);
}

void push_depth_peeling_item(tt_net_rendition *rendition, void *object, int32_t kind)
{
    if (!rendition || !rendition->display || !object)
        return;
    // The list belongs to the display, so items from different segments gather in it until the
    // peeled drawing takes them.
    push_item(&rendition->display->depth_peeling_items, rendition, object, kind);
}

/* ---- flushing and replay ---- */

void flush_window_background(tt_net_rendition *rendition)
{
    // The extent is required because it stands in below when the saved background has none of its
    // own.
    if (!rendition || !rendition->display || !rendition->extent)
        return;
    tt_window_deferrals *record = enclosing_window_deferrals(rendition);
    if (!record)
        return;
    tt_display *display = rendition->display;
    // If the window has an image and no selection is running, no background is drawn here and only
    // the pending mark at the end is set.
    if (!record->window_image || display->selection_in_progress) {
        revalidate_window_images(rendition);
        if (tt_net_rendition *saved = record->background) {
            // Detached before it is drawn, so a flush started from within the drawing finds no
            // background and cannot paint it twice.
            record->background = nullptr;
            // The saved rendition's extents come first, since they belong to the moment the
            // background was postponed; the caller's are the fallback.
            const int32_t *px = saved->extent ? saved->extent->pixel_extents : rendition->extent->pixel_extents;
            const tt_pixel_rectangle area = {px[0], px[1], px[2], px[3]};
            // A window callback takes precedence over the display's own action. It is stored as a
            // plain function pointer and must be cast back to its real signature before the call.
            void (*routine)() = saved->callbacks ? saved->callbacks->routines[CALLBACK_DRAW_WINDOW] : nullptr;
            if (routine)
                reinterpret_cast<draw_window_action>(routine)(saved, &area);
            else if (saved->display && saved->display->actions->draw_window)
                saved->display->actions->draw_window(saved, &area);
            // Gives up the reference the record held, and this is the sole place in the flush
            // where that happens; afterwards the record no longer says a background is due.
            free_net_rendition(saved);
            record->further[WINDOW_BACKGROUND_PENDING_WORD] = 0;
        }
    }
    // Set whenever a record exists, whether or not a background was drawn above.
    record->pending_work = -1;
}

void walk_saved_hidden_line(tt_net_rendition *rendition, tt_segment *segment, int32_t change_word)
{
    if (!rendition || !rendition->display || !segment)
        return;
    tt_display *display = rendition->display;
    const int32_t kept_change = display->change_word;
    // The caller's word governs the walk and the display's own is put back afterwards, so the
    // refresh leaves no trace in it.
    display->change_word = change_word;
    // Uses the same name as the capture table, but only empties slots: the lines come from the
    // kept state and must not be captured again.
    tt_driver_actions *table = push_derived_actions(display, HIDDEN_TABLE_NAME);
    // Windows are still entered (their extents and records refresh);
    // nothing of the geometry, cut geometry or shadows is drawn.
    no_op_slot(table, &tt_driver_actions::draw_segment);
    no_op_slot(table, &tt_driver_actions::draw_3d_tristrip);
    no_op_slot(table, &tt_driver_actions::draw_3d_tristrip_variant);
    walk_again(rendition, segment);
    pop_derived_actions(display);
    display->change_word = kept_change;
}

void default_draw_peeled_transparency(tt_net_rendition *rendition)
{
    tt_display *display = rendition_display(rendition);
    if (!display || !display->depth_peeling_items)
        return;
    tt_deferred_draw_item *list = display->depth_peeling_items;
    // The list is taken off the display before the replay. Items queued while drawing start a new
    // list and cannot disturb the one being walked and freed here.
    display->depth_peeling_items = nullptr;
    for (tt_deferred_draw_item *item = list; item; item = item->next) {
        tt_net_rendition *own = item->rendition;
        // An item without a usable rendition is not drawn, but it stays linked and is freed with
        // the rest.
        if (!own || !own->display)
            continue;
        // The option is set on a clone made for this item, because the item's own rendition may be
        // shared with others.
        tt_net_rendition *replay = modify_options_rendition(clone_net_rendition(own));
        replay->options->further_word = RENDITION_YES;
        tt_deferred_draw_item *next = item->next;
        // Cut from its successors so that draw_deferred_items sees a list of one; otherwise the
        // first call would draw the whole remainder with this item's rendition still to be
        // prepared for the others.
        item->next = nullptr;
        item->rendition = replay;
        draw_deferred_items(item, 0);
        // The original rendition goes back before the list is freed, so the item releases what it
        // held and the clone is released once, just below.
        item->rendition = own;
        item->next = next;
        free_net_rendition(replay);
    }
    free_deferred_items(list);
}

/* ---- registration ---- */

namespace {

struct hidden_surface_pass_registration {
    // Runs during static initialization, before main. The order relative to static objects in
    // other source files is not fixed by the language, so nothing here may depend on them.
    hidden_surface_pass_registration()
    {
        // Value-initialized, so a handler that is not assigned below stays null.
        tt_walk_pass_handlers handlers{};
        handlers.hidden_surface = &hidden_surface_pass;
        handlers.default_geometry = &default_geometry_pass;
        handlers.depth_peeling = &depth_peeling_pass;
        handlers.transparency_deferral = &transparency_deferral_pass;
        set_walk_pass_handlers(handlers);
        set_standard_action(&tt_driver_actions::draw_peeled_transparency, &default_draw_peeled_transparency);
        // The current services are read, two entries replaced and the whole written back, which
        // keeps entries that others have registered.
        tt_window_draw_services services = window_draw_services();
        services.finish_window_background = &flush_window_background;
        services.install_default_geometry_actions = &install_default_geometry_actions;
        set_window_draw_services(&services);
        // Text drawing reaches the deferring polyline action through this hook, so it needs no
        // direct call into these passes.
        core_hooks.text_draw.defer_transparent_polyline = &defer_transparent_polyline;
    }
} const registration;

} // namespace
