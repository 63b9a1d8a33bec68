/*
 * window_redraw.cpp - bank exchange, window preparation, window
 * background, changed-subtree redraw and device colours (see
 * window_redraw.h).
 *
 * Renditions follow copy on write: every routine that changes a part goes
 * through its modifier and keeps the answer; a routine that must not
 * change its caller's root takes a reference of its own first, so that
 * the modifiers clone.
 */
#include "update/window_redraw.h"

#include <algorithm>
#include <utility>

#include "attributes/attribute_words.h"
#include "attributes/size_units.h"
#include "database/change_marks.h"
#include "database/change_words.h"
#include "database/containers.h"
#include "database/segments.h"
#include "runtime/events.h"
#include "runtime/world.h"
#include "update/attribute_folding.h"
#include "update/cache_release.h"
#include "update/cutting_planes.h"
#include "update/device_colors.h"
#include "update/device_projection.h"
#include "update/display.h"
#include "update/draw_flags.h"
#include "update/driver_actions.h"
#include "update/driver_lookup.h"
#include "update/light_lists.h"
#include "update/net_rendition.h"
#include "update/quick_moves.h"
#include "update/window_drawing.h"
#include "update/window_pixel_rectangle.h"

namespace {

/* Segment flags the changed-subtree redraw reads beside the named ones. */
constexpr uint32_t SEGMENT_DRAWN_ALONE = 0x8000100;      // segments redrawn as a whole
// Shares 0x8000000 with SEGMENT_DRAWN_ALONE and 0x400000 with SEGMENT_WINDOW_ALWAYS. The masks are
// tested for any common bit, so a segment with either of those two bits also passes this test.
constexpr uint32_t SEGMENT_SHOWN_WITHOUT_WINDOWS = 0x8400000;
constexpr uint32_t SEGMENT_WINDOW_ALWAYS = 0x400000;     // a window drawn even when windows are not visible
// Tested for any of its bits: a child with one of them goes to the driver's draw_segment_tree
// instead of being walked by redraw_changed_subtree.
constexpr uint32_t SEGMENT_OWN_TREE = SEGMENT_HEURISTICS_A | SEGMENT_HEURISTICS_B | SEGMENT_HAS_WINDOW;
/* The second change word of a double-buffered display, without the bits
 * that belong to the first buffer only. */
constexpr uint32_t SECOND_BUFFER_CHANGES = 0xfecfffff;
/* Options flag bits the window preparation reads (first option word). */
constexpr uint32_t OPTIONS_NO_DEPTH_PASS = 0x20;
// Holds back only the UPDATE_DEPTH_REDRAW bit; the depth pass itself is still chosen.
constexpr uint32_t OPTIONS_KEEP_UPDATE = 0x10;
/* Transparency styles: none, and screen door. */
constexpr int32_t TRANSPARENCY_STYLE_NONE = 0;
constexpr int32_t TRANSPARENCY_STYLE_SCREEN_DOOR = 2;
/* Interruption is tested once every this many redrawn children. */
constexpr int32_t INTERRUPT_PERIOD = 512;
/* The frame-drawing call that only measures. */
constexpr int32_t FRAME_MEASURE_ONLY = -1;

/* The exchange bit of a bank-exchange kind (0 for other values). */
int32_t exchange_bit(int32_t kind)
{
    // The values are single bits of a bank's index, so each kind pairs the banks whose numbers
    // differ in that bit alone.
    switch (kind) {
    case BANK_EXCHANGE_OVERLAY:
        return 2;
    case BANK_EXCHANGE_SPRITE:
        return 4;
    case BANK_EXCHANGE_STEREO:
        return 1;
    default:
        return 0;
    }
}

bool is_window(const tt_segment *segment) { return (segment->segment_flags & SEGMENT_HAS_WINDOW) != 0; }

// Guards the reads of previous_changes and previous_damage in this code; outside this state only
// the current change word and damage count.
bool double_buffer_second(const tt_display *display)
{
    return display->windows.double_buffering && display->windows.double_buffer_state == DOUBLE_BUFFER_STATE_SECOND;
}

/* Whether a segment's first change word, or on a double-buffered display
 * its second one, has any of `bits`. */
bool segment_changed(const tt_display *display, const tt_segment *segment, uint32_t bits)
{
    return (segment->header.change_flags & bits) ||
           (double_buffer_second(display) && (segment->header.previous_changes & bits));
}

bool size_follows_window(uint8_t units)
{
    return units == SIZE_UNIT_WINDOW || units == SIZE_UNIT_OBJECT || units == SIZE_UNIT_WORLD;
}

/* The frame of a framed window: drawn (or only measured), then the
 * window's pixel extents shrink by it and the pass's pixel rectangle is
 * narrowed to them. */
tt_net_rendition *apply_window_frame(tt_net_rendition *r, int32_t measure)
{
    // Both parts are made writable before pointers into them are taken, because a modifier may
    // answer a clone. The caller must go on with the returned rendition.
    tt_display *display = r->display;
    r = replace_rendition(r, modify_extent_rendition(r));
    r = replace_rendition(r, modify_transform_rendition(r));
    tt_extent_rendition *extent = r->extent;
    const tt_pixel_rectangle area = {extent->pixel_extents[0], extent->pixel_extents[1], extent->pixel_extents[2],
                                     extent->pixel_extents[3]};
    // A callback carried by the rendition takes the place of the driver's own action. Either one
    // gets `area`, a copy of the extents from before the frame is taken off.
    if (r->callbacks && r->callbacks->routines[CALLBACK_DRAW_WINDOW_FRAME])
        reinterpret_cast<driver_action_types::draw_window_frame_action>(
            r->callbacks->routines[CALLBACK_DRAW_WINDOW_FRAME])(r, &area, extent->frame_widths, measure);
    else if (display->actions->draw_window_frame)
        display->actions->draw_window_frame(r, &area, extent->frame_widths, measure);
    // Shrinks in both modes, measured or drawn. With extents 0..99 across and frame widths of 2,
    // the inside becomes 2..97.
    int32_t *px = extent->pixel_extents;
    px[0] += extent->frame_widths[0];
    px[1] -= extent->frame_widths[1];
    px[2] += extent->frame_widths[2];
    px[3] -= extent->frame_widths[3];
    // The pixel aspect is height over width, as the window extents
    // computed it before the frame narrowed them.
    const int32_t across = px[1] - px[0], up = px[3] - px[2];
    // `across` is the divisor, so a window whose inside is one pixel wide or less keeps its former
    // aspect instead of dividing by zero.
    if (across > 0 && up >= 0) {
        const float device_aspect = display->geometry.pixel_aspect_ratio > 0 ? display->geometry.pixel_aspect_ratio
                                                                               : 1.0f;
        extent->pixel_aspect = static_cast<float>(up) / static_cast<float>(across) * device_aspect;
    }
    // The extents and the rectangle were changed in place, so the rendition and its transform part
    // each take a fresh serial.
    r->serial = next_rendition_serial(display);
    r->transform->serial = next_rendition_serial(display);
    int32_t *rect = r->transform->pixel_rectangle;
    // Only the drawing rectangle is narrowed; unframed_rectangle keeps the value from before the
    // frame. A rectangle of 0..50 inside extents 2..97 becomes 2..50, and the result may be empty.
    rect[0] = std::max(rect[0], px[0]);
    rect[1] = std::min(rect[1], px[1]);
    rect[2] = std::max(rect[2], px[2]);
    rect[3] = std::min(rect[3], px[3]);
    return r;
}

// Has the form draw_quick_move_segment takes as its drawing routine. Whether anything is painted
// is decided in draw_window_background, from the change word at the time of the call.
int32_t draw_background_through_quick_moves(tt_net_rendition *rendition, tt_segment *segment)
{
    return draw_window_background(rendition, segment);
}

/* The lights and cutting-plane flags recomputed from the visibility, as
 * the visibility fold sets them. */
tt_net_rendition *recompute_visible_flags(tt_net_rendition *r)
{
    // Writes the flags part directly, so the caller must have passed the rendition through
    // modify_flags_rendition first.
    const uint32_t visible = r->options->visibility;
    // Lights count only where a kind of geometry has both its visibility bit and a light list; one
    // such kind is enough.
    const bool lit = ((visible & VISIBLE_FACE_LIGHTS) && r->face->lights) ||
                     ((visible & VISIBLE_EDGE_LIGHTS) && r->edge->lights) ||
                     ((visible & VISIBLE_MARKER_LIGHTS) && r->vertex->lights);
    const bool planes = r->transform->cutting_planes && (visible & VISIBLE_CUTTING_PLANES);
    // Both bits are cleared as well as set, so a state inherited from an enclosing segment does
    // not survive the reset of lights and planes.
    uint32_t &word = r->flags->words[1];
    word = lit ? word | RENDITION_LIGHTS_VISIBLE : word & ~RENDITION_LIGHTS_VISIBLE;
    word = planes ? word | RENDITION_CUTTING_PLANES_PRESENT : word & ~RENDITION_CUTTING_PLANES_PRESENT;
    return r;
}

} // namespace

tt_segment *display_segment(const tt_net_rendition *rendition)
{
    return rendition && rendition->display ? rendition->display->driver_segment : nullptr;
}

// Exchanges the banks in pairs and answers the bank array. The exchange is its own inverse: a
// second call with the same kind puts the banks back. A kind without an exchange bit leaves them
// untouched.
void *select_quick_move_buffers(tt_display *display, int32_t kind)
{
    if (!display)
        return nullptr;
    tt_deferred_bank *banks = display->windows.banks;
    const int32_t bit = exchange_bit(kind);
    if (!bit)
        return banks;
    // Bank 0's captured items live in the display's capture list, where
    // the capture code puts them; they move with their bank.
    tt_bank_list &captured = banks[0].lists[BANK_HIDDEN_TRANSPARENCY];
    captured.head = reinterpret_cast<tt_linked_record *>(display->capture_list);
    captured.count = display->capture_count;
    // Skipping banks that already have the bit makes each pair swap once; otherwise the second
    // swap would undo the first. With bit 2, bank 0 trades with 2 and bank 1 with 3. The partner
    // index stays in range only while DEFERRED_BANK_COUNT is a multiple of twice the bit.
    for (int32_t b = 0; b < DEFERRED_BANK_COUNT; ++b)
        if (!(b & bit))
            std::swap(banks[b], banks[b | bit]);
    // `captured` refers to a slot of bank 0, not to a list, so after the swap it names the list
    // that came in with the other bank. That list becomes the display's capture list.
    display->capture_list = reinterpret_cast<tt_hidden_item_node *>(captured.head);
    display->capture_count = captured.count;
    // The slot is emptied so that the items now in the capture list are not listed in bank 0 as
    // well.
    captured = tt_bank_list{};
    return banks;
}

// Readies a rendition for one pass over a window: lights and planes, depth passes, pixel
// rectangle, frame, clearing flags, then matrix and driver cache. The order matters, as later
// steps read change bits and extents that earlier ones set. The caller must keep the answer, since
// r may have been replaced.
tt_net_rendition *prepare_window_rendition(tt_net_rendition *r, tt_object_header *window)
{
    tt_segment *w = include_target(window);
    if (!r || !r->display || !w)
        return r;
    tt_display *display = r->display;
    tt_window_drawing &state = display->windows;
    const bool own = w == display_segment(r);
    // A reference, not a copy: bits set or cleared through it stay in the display's change word,
    // where draw_window_background reads them afterwards.
    uint32_t &update = reinterpret_cast<uint32_t &>(display->change_word);

    // The matrix is taken before any part changes and loaded back near the end, once extents,
    // frame and rectangle are settled.
    tt_matrix matrix{};
    extract_rendition_matrix(r, &matrix);
    r = replace_rendition(r, modify_transform_rendition(r));
    r = replace_rendition(r, modify_flags_rendition(r));
    // During a selection the lights are left as they are, while the cutting planes are still
    // reset.
    if (!display->selection_in_progress)
        r = replace_rendition(r, reset_net_lights(r, w));
    r = replace_rendition(r, reset_net_cutting_planes(r, w));
    // Asked for again because the resets above may have answered another rendition, and
    // recompute_visible_flags writes the flags in place.
    r = replace_rendition(r, modify_flags_rendition(r));
    r = recompute_visible_flags(r);

    const int32_t hsr = r->options->hsr_algorithm;
    // Points into the current flags part, so it must not be used once r or that part has been
    // replaced. Later steps read r->flags again or use software_passes.
    uint32_t &passes = r->flags->words[1];
    if (hsr == HSR_HIDDEN_LINE) {
        if (update & UPDATE_HIDDEN_LINE_TRIGGERS)
            update |= UPDATE_HIDDEN_LINE_REDRAW;
    } else if ((r->transform->heuristics & HEURISTIC_HIDDEN_SURFACES) &&
               r->effects->transparency_style != TRANSPARENCY_STYLE_NONE &&
               r->effects->transparency_style != TRANSPARENCY_STYLE_SCREEN_DOOR &&
               !(r->options->option_flags[0] & OPTIONS_NO_DEPTH_PASS) && !(passes & RENDITION_TEXT_MARKER) &&
               ((passes & RENDITION_TRANSPARENT) || w->transparency_count > 0)) {
        // Reached only for blended transparency that is really present, in the rendition or in the
        // window's transparency_count. The hardware buffer is taken when the display has one,
        // unless the algorithm is the software z-buffer.
        passes |= RENDITION_HIDDEN_SURFACES |
                  ((state.hardware_depth_buffer && hsr != HSR_SOFTWARE_Z_BUFFER) ? RENDITION_HARDWARE_Z_BUFFER
                                                                                  : RENDITION_SOFTWARE_Z_BUFFER);
        if ((update & UPDATE_DEPTH_TRIGGERS) && !(r->options->option_flags[0] & OPTIONS_KEEP_UPDATE))
            update |= UPDATE_DEPTH_REDRAW;
    }
    // Read after the choice above, so a software z-buffer pass just added counts here.
    const bool software_passes = (passes & (RENDITION_SOFTWARE_FRAME_BUFFER | RENDITION_SOFTWARE_Z_BUFFER)) != 0;
    // The request is served once: it stays pending until an update carries a depth trigger, then
    // is reset.
    if (state.depth_precision_request && (update & UPDATE_DEPTH_TRIGGERS)) {
        update |= UPDATE_DEPTH_REDRAW;
        if ((update & CHANGED_HEURISTIC) && (hsr == HSR_FAST_HIDDEN_LINE || !software_passes))
            update |= UPDATE_DEPTH_REDRAW_ALL;
        state.depth_precision_request = 0;
    }

    // Text sized by the window or the camera must choose its font again.
    if (size_follows_window(r->text->size_units) || size_follows_window(r->text->size_tolerance_units)) {
        r = replace_rendition(r, modify_text_rendition(r));
        r->text->cached_font = nullptr;
    }

    // CHANGED_FACES already leads to a background and redraw of its own, so a shape change adds
    // its bit only without it.
    if (segment_changed(display, w, CHANGED_SHAPE) && !(update & CHANGED_FACES))
        update |= UPDATE_CLEAR_AND_REDRAW;

    // The pixel rectangle of this pass: the window's damage when only a
    // region of it changed, else what the rendition carries.
    tt_window_fields *fields = segment_changed(display, w, CHANGED_REGION) ? find_segment_window(w) : nullptr;
    // The damage is used only if the whole window is not being redrawn anyway, the rectangle is
    // not fixed, and the segment has a window record. Otherwise the rectangle already carried is
    // clipped.
    if (!(update & CHANGED_WHOLE_WINDOW) && !(r->transform->flags & TRANSFORM_RECTANGLE_FIXED) && fields) {
        // A copy, so that widening it below leaves the window's own record alone. Damage of
        // -0.5..0 now and 0.2..0.6 before gives -0.5..0.6.
        tt_window_region damage = fields->damage;
        if (double_buffer_second(display)) {
            // Both buffers must be repaired: the damage of either.
            damage.left = std::min(damage.left, fields->previous_damage.left);
            damage.right = std::max(damage.right, fields->previous_damage.right);
            damage.bottom = std::min(damage.bottom, fields->previous_damage.bottom);
            damage.top = std::max(damage.top, fields->previous_damage.top);
        }
        // Bounds are in window units. Over float extents 0..100, -0.5..0.5 maps to floor(25.499) =
        // 25 and floor(74.5) = 74, before clipping to the window.
        const tt_window_bounds bounds = {damage.left, damage.right, damage.bottom, damage.top};
        r = replace_rendition(r, compute_window_pixel_rectangle(r, &bounds));
        // The region now lives in the pixel rectangle, so from here on the pass counts as a full
        // redraw inside that rectangle.
        update = (update & ~CHANGED_REGION) | CHANGED_WHOLE_WINDOW;
    } else {
        r = replace_rendition(r, compute_window_pixel_rectangle(r, nullptr));
    }

    r = replace_rendition(r, modify_extent_rendition(r));
    {
        tt_extent_rendition *extent = r->extent;
        // Pixel edges are inclusive, so each side moves outward by half_pixel to cover whole
        // pixels: with 0.5, pixels 10..19 become 9.5..19.5, ten units wide.
        const float h = state.half_pixel;
        extent->visible_extents[0] = static_cast<float>(extent->visible_pixel_extents[0]) - h;
        extent->visible_extents[1] = static_cast<float>(extent->visible_pixel_extents[1]) + h;
        extent->visible_extents[2] = static_cast<float>(extent->visible_pixel_extents[2]) - h;
        extent->visible_extents[3] = static_cast<float>(extent->visible_pixel_extents[3]) + h;
    }

    if (r->transform->flags & TRANSFORM_SOME_OF_WINDOW) {
        if ((update & CHANGED_HEURISTIC) && (hsr == HSR_FAST_HIDDEN_LINE || !software_passes))
            update = (update & ~UPDATE_CLEAR_REGION) | UPDATE_REDRAW_WINDOW;
        if (r->extent->flags & EXTENT_FRAMED) {
            // The frame is painted only when the overdrawn bit is set, outside selection, and not
            // for another window during quick moves. In the other cases it is still measured,
            // because the extents must shrink all the same.
            const bool clear = (update & CHANGED_OVERDRAWN) && !display->selection_in_progress &&
                               (!(r->flags->words[1] & RENDITION_QUICK_MOVES) || own);
            r = apply_window_frame(r, clear ? 0 : FRAME_MEASURE_ONLY);
        }
        // A segment without a window of its own (one queued for a later
        // turn of its window, such as one leaving the hidden-surface pass)
        // draws into its window's picture, which that window's own turn
        // has cleared already: clearing it again would wipe the scene.
        const bool has_window = own || (w->segment_flags & SEGMENT_HAS_WINDOW);
        if ((update & (CHANGED_FACES | CHANGED_OVERDRAWN)) && !has_window) {
            if (update & CHANGED_FACES)
                update |= UPDATE_REDRAW_WINDOW;
        } else if (update & (CHANGED_FACES | CHANGED_OVERDRAWN)) {
            // In a quick-move pass, a window other than the display's own has its background drawn
            // through the quick-move code, and RENDITION_WINDOW_CLEARED is not set.
            if ((r->flags->words[1] & RENDITION_QUICK_MOVES) && !own) {
                draw_quick_move_segment(r, window, draw_background_through_quick_moves);
            } else if ((update & CHANGED_FACES) &&
                       ((own && !state.clear_by_flags) || !(w->segment_flags & SEGMENT_CLEAR_WINDOW))) {
                // The condition mirrors the one in draw_window_background: SEGMENT_CLEAR_WINDOW
                // suppresses the background, except for the display's own window while
                // clear_by_flags is off. Change both together.
                r = replace_rendition(r, modify_flags_rendition(r));
                r->flags->words[1] |= RENDITION_WINDOW_CLEARED;
            }
            r = replace_rendition(r, modify_extent_rendition(r));
            r->extent->flags |= EXTENT_CLEARED;
            if (update & CHANGED_FACES)
                update |= UPDATE_REDRAW_WINDOW;
        }
    } else if (r->extent->flags & EXTENT_FRAMED) {
        // Nothing of the window is drawn, yet its extents must still lose the frame, as the opaque
        // rectangle below is copied from them.
        r = apply_window_frame(r, FRAME_MEASURE_ONLY);
    }

    // Runs after the frame step, so the copied extents exclude the frame. A transparent window
    // other than the display's own keeps the opaque rectangle it already carried.
    if (r->window->transparent != RENDITION_YES || own) {
        r = replace_rendition(r, modify_extent_rendition(r));
        std::copy(r->extent->pixel_extents, r->extent->pixel_extents + 4, r->extent->opaque_rectangle);
    }

    // A contents change that the segment does not carry itself is dropped here, before the test
    // below would turn it into device mode and a sprite clear.
    if (!(update & CHANGED_DRAW_AGAIN) && !segment_changed(display, w, CHANGED_CONTENTS))
        update &= ~CHANGED_CONTENTS;

    r = replace_rendition(r, modify_transform_rendition(r));
    tt_transform_rendition *transform = r->transform;
    // The flag alone is not enough: computing from damage bounds sets it even when the clipped
    // result is empty, and the frame may have narrowed the rectangle to nothing since.
    if ((transform->flags & TRANSFORM_SOME_OF_WINDOW) && !pixel_rectangle_empty(transform->pixel_rectangle)) {
        if (update & (CHANGED_NO_REGION | CHANGED_CONTENTS)) {
            transform->flags |= TRANSFORM_DEVICE_MODE;
            update |= UPDATE_SPRITE_CLEAR;
        } else if (update & CHANGED_HEURISTIC) {
            transform->flags |= TRANSFORM_DEVICE_MODE;
        }
    } else {
        transform->flags &= ~(TRANSFORM_SOME_OF_WINDOW | TRANSFORM_ALL_OF_WINDOW);
    }

    load_rendition_matrix(r, &matrix);
    r = replace_rendition(r, modify_flags_rendition(r));
    r->flags->words[1] &= ~RENDITION_WINDOW_SET;
    if (r->transform->near_limit <= 0 && window_draw_services().compute_text_bounding)
        window_draw_services().compute_text_bounding(r, w);
    // The cache is created on first use and kept by the segment, so later passes find the same
    // one.
    if (!w->driver_cache)
        w->driver_cache = new_driver_cache();
    // Compared first so that the extent part is made writable only when the pointer really
    // changes.
    if (r->extent->saved_rendition != w->driver_cache) {
        r = replace_rendition(r, modify_extent_rendition(r));
        r->extent->saved_rendition = w->driver_cache;
    }
    return r;
}

// Answers 0 whether or not it draws, so the result does not tell if the background was painted.
int32_t draw_window_background(tt_net_rendition *rendition, tt_segment *segment)
{
    tt_segment *s = include_target(reinterpret_cast<tt_object_header *>(segment));
    if (!rendition || !rendition->display || !s)
        return 0;
    tt_display *display = rendition->display;
    const bool own = s == display_segment(rendition);
    const uint32_t update = static_cast<uint32_t>(display->change_word);
    bool clear = (update & CHANGED_FACES) != 0;
    // The display's own window ignores SEGMENT_CLEAR_WINDOW unless clear_by_flags is on; for other
    // segments that flag suppresses the background.
    if (clear && (!own || display->windows.clear_by_flags))
        clear = !(s->segment_flags & SEGMENT_CLEAR_WINDOW);
    if (!clear)
        return 0;
    const int32_t *px = rendition->extent->pixel_extents;
    const tt_pixel_rectangle area = {px[0], px[1], px[2], px[3]};
    if (rendition->callbacks && rendition->callbacks->routines[CALLBACK_DRAW_WINDOW])
        reinterpret_cast<driver_action_types::draw_window_action>(rendition->callbacks->routines[CALLBACK_DRAW_WINDOW])(
            rendition, &area);
    else if (display->actions->draw_window)
        display->actions->draw_window(rendition, &area);
    return 0;
}

namespace {

/* Whether the update must stop now (tested on every call while the
 * thread's interrupt flag is raised, else once every INTERRUPT_PERIOD
 * calls). */
bool update_interrupted(tt_display *display)
{
    // Without a thread context only the counter decides when to test.
    tt_thread_context *context = current_context();
    bool test = context && context->update_interrupt.load() != 0;
    if (!test) {
        int32_t &counter = display->windows.interrupt_counter;
        // From 0, the first test falls on call 513. Restarting at 1 rather than 0 makes the
        // following ones come exactly 512 calls apart. The counter belongs to the display, so
        // recursive walks share it.
        if (++counter > INTERRUPT_PERIOD) {
            counter = 1;
            test = true;
        }
    }
    // The flag and the counter only decide when to ask; the update stops only if
    // check_update_interrupt answers non-zero.
    return test && check_update_interrupt(display) != 0;
}

/* A child's rendition: the parent's with the child's attributes folded in,
 * as a root of the caller's own. */
tt_net_rendition *child_rendition(tt_net_rendition *parent, tt_segment *child)
{
    // Folding works on a clone so the parent can serve the next child unchanged. If the fold
    // answers a different root, the clone is released here, and the caller frees just the one
    // returned.
    tt_net_rendition *clone = clone_net_rendition(parent);
    tt_net_rendition *folded = rendition_apply_attributes(clone, child->attributes, FOLD_WHOLE_LIST);
    if (folded != clone)
        free_net_rendition(clone);
    return folded;
}

} // namespace

// Redraws the changed children below a segment. Answers null when the walk is complete, else the
// contents entry at which it was interrupted, possibly from a deeper level. The caller's rendition
// is left as it was.
tt_object_header *redraw_changed_subtree(tt_net_rendition *rendition, tt_segment *segment, uint32_t flags)
{
    if (!rendition || !rendition->display || !segment)
        return nullptr;
    tt_display *display = rendition->display;
    // The extra reference makes the modifiers clone instead of writing into the caller's root; the
    // free at the end of each level gives it back.
    ++rendition->reference_count;
    tt_net_rendition *r = rendition;
    tt_segment *s = segment;
    uint32_t f = flags;
    tt_object_header *stopped = nullptr;
    for (;;) {
        if (!r->extent->saved_rendition && s->driver_cache) {
            r = replace_rendition(r, modify_extent_rendition(r));
            r->extent->saved_rendition = s->driver_cache;
        }
        if (s == display_segment(r) || (is_window(s) && r->window->transparent != RENDITION_YES)) {
            r = replace_rendition(r, modify_extent_rendition(r));
            std::copy(r->extent->pixel_extents, r->extent->pixel_extents + 4, r->extent->opaque_rectangle);
        }
        const bool windows_visible = (r->options->visibility & VISIBLE_WINDOWS) != 0;
        const uint32_t update = static_cast<uint32_t>(display->change_word);

        // The last child that descends is walked by this loop, the others
        // by recursion.
        tt_segment *descend = nullptr;
        // Holds at most one waiting child. When another one turns up, the waiting one is walked by
        // recursion; the last is taken over by the outer loop, so a chain of single children uses
        // no extra stack.
        uint32_t descend_flags = 0;
        tt_net_rendition *descend_rendition = nullptr;
        for (tt_object_header *k = s->contents; k && !stopped; k = k->next) {
            if (!live(k))
                continue;
            tt_segment *child = include_target(k);
            if (!child || !live(&child->header))
                continue;
            // Change bits gather on the way down: a child inherits those of its ancestors and adds
            // its own.
            uint32_t cf = f | child->header.change_flags;
            if (double_buffer_second(display))
                cf |= child->header.previous_changes & SECOND_BUFFER_CHANGES;
            if (((update | cf) & CHANGED_WITH_DESCENDANTS) && (child->bounds || display->windows.force_bounding))
                cf |= UPDATE_CHILD_BOUNDED;
            const uint32_t sf = child->segment_flags;
            const bool window = is_window(child);
            // With windows not visible, a child window passes only with SEGMENT_WINDOW_ALWAYS,
            // whose bit also satisfies the middle test. A child without a window that has only the
            // 0x100 bit of SEGMENT_DRAWN_ALONE needs windows to be visible.
            const bool redraw = (cf & CHANGED_REDRAW) && (window || (sf & SEGMENT_DRAWN_ALONE)) &&
                                (windows_visible || (sf & SEGMENT_SHOWN_WITHOUT_WINDOWS)) &&
                                (!window || (!(sf & SEGMENT_WINDOWS_OFF) && windows_visible) ||
                                 (sf & SEGMENT_WINDOW_ALWAYS));
            if (!redraw)
                continue;
            // Asked only for children about to be redrawn, so skipped ones do not advance the
            // counter. The entry k is kept, not the segment it may include.
            if (update_interrupted(display)) {
                stopped = k;
                break;
            }
            tt_net_rendition *c = child_rendition(r, child);
            if (window || (sf & SEGMENT_OWN_TREE)) {
                // The tree drawing finds its change bits in the display, so the child's gathered
                // bits stand there for the call. They must be put back, or siblings and later
                // levels would see this child's changes.
                const int32_t kept = display->change_word;
                display->change_word = static_cast<int32_t>(cf);
                display->actions->draw_segment_tree(c, child);
                display->change_word = kept;
                free_net_rendition(c);
                continue;
            }
            c = replace_rendition(c, modify_effects_rendition(c));
            c->effects->shadow_stale = 0;
            if (descend) {
                stopped = redraw_changed_subtree(descend_rendition, descend, descend_flags);
                free_net_rendition(descend_rendition);
                descend_rendition = nullptr;
                // The new child's rendition has not yet been handed to `descend_rendition`, so it
                // must be freed here before leaving the loop.
                if (stopped) {
                    free_net_rendition(c);
                    break;
                }
            }
            descend = child;
            descend_flags = cf;
            descend_rendition = c;
        }
        // This level's root can go before the descent, because the waiting child has a root of its
        // own.
        free_net_rendition(r);
        if (stopped || !descend) {
            free_net_rendition(descend_rendition);
            break;
        }
        // Ownership passes to r, which the next round frees after its children.
        r = descend_rendition;
        s = descend;
        f = descend_flags;
    }
    return stopped;
}

void rendition_device_color(const float *rgb, const tt_net_rendition *rendition, uint32_t *out)
{
    if (!rgb || !rendition || !out)
        return;
    // The call below picks the overload that takes a request, so this is not recursion. The colour
    // is copied into `out`, which stays untouched if an argument is null.
    tt_device_color_request request{rgb, 0};
    *out = *rendition_device_color(rendition, &request);
}
