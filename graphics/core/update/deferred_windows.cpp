/*
 * deferred_windows.cpp - drawing the queued windows after their parent
 * (see deferred_windows.h).
 *
 * Every window is drawn with renditions of its own: the queued one is
 * cloned before anything is changed, so renditions shared with the walk
 * that queued it never see the passes' changes.
 */
#include "update/deferred_windows.h"

#include <algorithm>
#include <cstring>

#include "attributes/attribute_words.h"
#include "database/change_words.h"
#include "database/geometry_records.h"
#include "database/segments.h"
#include "update/draw_flags.h"
#include "runtime/memory_pool.h"
#include "update/attribute_folding.h"
#include "update/cache_release.h"
#include "update/deferred_items.h"
#include "update/device_colors.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"
#include "update/ordered_drawing.h"
#include "update/quick_moves.h"
#include "update/transparency_ordering.h"
#include "update/window_drawing.h"
#include "update/window_redraw.h"

namespace {

/* The queues of deferred windows. */
constexpr int32_t FIRST_WINDOW_QUEUE = DEFERRED_WINDOW_LIST;
// Holds windows that wait for the window drawn from the first queue. draw_window_turns also looks
// at its head to decide whether deferred work may stay unflushed for one more window.
constexpr int32_t SECOND_WINDOW_QUEUE = DEFERRED_HIDDEN_LIST;
// Drained only when the second queue is empty, so an entry added to the second queue meanwhile
// goes ahead of those waiting here.
constexpr int32_t THIRD_WINDOW_QUEUE = DEFERRED_GENERAL_LIST;

/* Passes in force that draw depth-buffered: the next window of the second
 * queue then draws over this one's deferred work before it is flushed. */
constexpr uint32_t DEPTH_BUFFERED_PASSES = RENDITION_HARDWARE_Z_BUFFER | RENDITION_SOFTWARE_Z_BUFFER;
/* Passes a queued window's rendition no longer has in force. */
constexpr uint32_t QUEUED_PASSES_DROPPED = RENDITION_FAST_HIDDEN_LINE_PASS | RENDITION_FLAT_VIEW;
// Dropped when the rendition has no cutting planes. With cutting planes the z-buffer bits are
// instead taken from the options.
constexpr uint32_t UNCUT_PASSES_DROPPED =
    RENDITION_FLAT_VIEW | RENDITION_HIDDEN_SURFACES | RENDITION_HARDWARE_Z_BUFFER | RENDITION_SOFTWARE_Z_BUFFER;
/* The first two hidden-surface bits of the options flag word: hardware and
 * software z buffer. */
constexpr uint32_t OPTIONS_HARDWARE_Z = HSR_HARDWARE_Z_BUFFER;
constexpr uint32_t OPTIONS_SOFTWARE_Z = HSR_SOFTWARE_Z_BUFFER;
/* Hidden-surface bits that sort or buffer in software: "fast hidden line"
 * passes do without them where the device buffers depth. */
constexpr uint32_t OPTIONS_SOFTWARE_SORTING = HSR_PAINTERS | HSR_SOFTWARE_Z_BUFFER;
/* Projection modes whose line settings hold; the others are reset. */
constexpr int32_t PROJECTION_SETTLED = PROJECTION_MODE_IDENTITY | PROJECTION_MODE_PLANAR;
/* The clip state (the transform part's further word): guard-band and
 * clip-region clipping set up for the parent. */
constexpr int32_t CLIP_GUARD_BAND = 0x2;
// The test looks at the one bit 0x2 but both low bits are cleared, so a word of 0x3 becomes 0 and
// not 0x1.
constexpr int32_t CLIP_GUARD_BAND_BITS = 0x3;
constexpr int32_t CLIP_REGION = 0x200;
// Wider than the tested bit in the same way: 0x300 in the clip state becomes 0, not 0x100.
constexpr int32_t CLIP_REGION_BITS = 0x300;
/* Segment flags of windows whose changed children are redrawn alone. */
constexpr uint32_t SEGMENT_DRAWN_ALONE = 0x8000100;
/* Change bits that end a window's deferral record after its draw. */
constexpr uint32_t CHANGED_ENDS_DEFERRALS = CHANGED_CONTENTS | CHANGED_REDRAW;
/* Change bits of a window whose shape and contents changed. */
constexpr uint32_t CHANGED_SHAPE_AND_CONTENTS = CHANGED_SHAPE | CHANGED_CONTENTS;
/* Images are this many pixels wider than the window on each side. */
constexpr double IMAGE_MARGIN = 10;

// Gives the signed change word as an unsigned reference, so a flag set or cleared through it
// changes the display itself. Drawing overwrites this word, which is why process_deferred_windows
// keeps a copy.
uint32_t &update_flags(tt_display *display) { return reinterpret_cast<uint32_t &>(display->change_word); }

bool aborted(const tt_display *display) { return display->interruption.interrupted != 0; }

// Reads bank 0, so the list it answers depends on which buffers select_quick_move_buffers has
// exchanged in at that moment. A reference taken before an exchange must not be assumed to mean
// the same list after it.
tt_bank_list &bank(tt_display *display, int32_t list) { return display->windows.banks[0].lists[list]; }

// Both callers ask this between two BANK_EXCHANGE_SPRITE exchanges. Asked outside such a pair, it
// would answer for other lists.
bool holds_deferred_work(tt_display *display)
{
    return bank(display, BANK_OVERLAYS).head || hidden_transparency_pending(display) ||
           bank(display, BANK_DEFERRED_ITEMS).head;
}

void flush_hidden_transparency(tt_display *display)
{
    if (hidden_transparency_pending(display))
        defer_hidden_transparency(display);
}

// Unlinks the oldest entry and hands it to the caller, who must release it with
// free_deferred_record. An empty queue gives null.
tt_deferred_record *take_front(tt_display *display, int32_t queue)
{
    tt_display_queue &q = display->queues[queue];
    auto *entry = static_cast<tt_deferred_record *>(q.head);
    if (!entry)
        return nullptr;
    q.head = entry->next;
    // The tail is the address of the last link. Once the last entry has left, that link lies in
    // the entry, which is about to be freed, so the tail must go back to the queue's own head.
    if (!q.head)
        q.tail = &q.head;
    entry->next = nullptr;
    return entry;
}

void free_queue(tt_display_queue &q)
{
    auto *entry = static_cast<tt_deferred_record *>(q.head);
    // The queue is emptied before the entries are released, so it never points at a freed entry.
    q.head = nullptr;
    q.tail = &q.head;
    while (entry) {
        tt_deferred_record *next = entry->next;
        free_deferred_record(entry);
        entry = next;
    }
}

/* The pixel rectangle of a window as a driver area. */
tt_pixel_rectangle window_area(const tt_net_rendition *rendition)
{
    const int32_t *px = rendition->extent->pixel_extents;
    return {px[0], px[1], px[2], px[3]};
}

// Compares sizes only, so a window that merely moved keeps its saved pixels. Saved {0, 100, 0, 50}
// fits an area of {20, 120, 10, 60}, since both are 100 by 50 apart.
bool same_size(const int32_t *saved, const tt_pixel_rectangle &area)
{
    return saved[1] - saved[0] == area.right - area.left && saved[3] - saved[2] == area.top - area.bottom;
}

/* Drops a saved region whose size no longer fits the window. */
void drop_unfit_region(tt_net_rendition *rendition, tt_window_deferrals *record, const tt_pixel_rectangle &area)
{
    if (!record->color_handle || same_size(record->saved_rectangle, area))
        return;
    tt_driver_actions &own = rendition->display->own_actions;
    if (own.free_window_image)
        own.free_window_image(rendition, record->color_handle, record->depth_handle);
    record->color_handle = nullptr;
    record->depth_handle = nullptr;
    record->saved = 0;
}

/* The damage to repair: the record's damage, or on a display whose
 * buffer swap exchanges the buffers, the damage of either buffer. */
tt_damage_rectangle damage_to_repair(const tt_display *display, tt_window_deferrals *record)
{
    if (display->windows.double_buffering && display->windows.buffer_swap_kind == BUFFER_SWAP_EXCHANGE) {
        // The union is written back into the record, so accumulated damage keeps growing from call
        // to call until a colour save resets it. Accumulated x of 10 to 40 with new damage of 30
        // to 80 gives 10 to 80.
        tt_damage_rectangle &a = record->accumulated_damage;
        a.x_min = std::min(a.x_min, record->damage.x_min);
        a.x_max = std::max(a.x_max, record->damage.x_max);
        a.y_min = std::min(a.y_min, record->damage.y_min);
        a.y_max = std::max(a.y_max, record->damage.y_max);
        return a;
    }
    return record->damage;
}

/* A clone drawing for the left eye, for the saved-region actions in
 * sprite mode; else the rendition itself with one more reference. */
tt_net_rendition *region_rendition(tt_display *display, tt_net_rendition *rendition)
{
    // The added reference lets callers end with free_net_rendition in both cases, whether they got
    // a changed rendition or their own back.
    ++rendition->reference_count;
    if (!display->windows.sprite_mode)
        return rendition;
    rendition = replace_rendition(rendition, modify_transform_rendition(rendition));
    rendition->transform->stereo_mode = STEREO_LEFT_EYE;
    return rendition;
}

/* The width and height the window's images need now. */
void wanted_image_size(const tt_net_rendition *r, int32_t *width, int32_t *height)
{
    const tt_extent_rendition *e = r->extent;
    const double x0 = e->pixel_extents[0], x1 = e->pixel_extents[1];
    const double y0 = e->pixel_extents[2], y1 = e->pixel_extents[3];
    const float *v = e->visible_extents;
    // Works in doubles and truncates at the end. A window of pixels 100 to 199 that is wholly
    // visible needs 100 + 2 * ((0 + 10) + (0 + 1)) = 122. The height follows the same sum, but
    // starts from the transform's pixel rectangle when the window's second frame buffer word is
    // set.
    double base_height = y1 - y0 + 1;
    if (r->window && r->window->frame_buffer[1] != 0)
        base_height = r->transform->pixel_rectangle[3] - r->transform->pixel_rectangle[2] + 1;
    *width = static_cast<int32_t>((x1 - x0 + 1) + 2 * ((x0 - v[0] + IMAGE_MARGIN) + (v[1] - x1 + 1)));
    *height = static_cast<int32_t>(base_height + 2 * ((y0 - v[2] + IMAGE_MARGIN) + (v[3] - y1 + 1)));
}

/* Applies the rendition changes of a "fast hidden line" pass; answers
 * whether the pass asks for another turn. */
bool apply_fast_hidden_line_pass(tt_display *display, tt_net_rendition *&r)
{
    // draw_window_turns starts the count at 0 and raises it after each turn. The first call turns
    // 0 into 1, so the turns run as passes 1 to 6.
    int32_t &pass = display->fast_hidden_line_pass;
    if (pass == 0)
        pass = 1;
    // The last pass still gets drawn by the caller, with none of the changes below, and the false
    // answer ends the loop.
    if (pass == FAST_HIDDEN_LINE_LAST_PASS)
        return false;
    r = replace_rendition(r, modify_flags_rendition(r));
    // Pass 1 alone sets the pass bit in both flag words. It returns early, so it keeps the
    // window's cleared marks, the image action and the window deferral as they were.
    if (pass == 1) {
        r->flags->words[1] |= RENDITION_FAST_HIDDEN_LINE_PASS | RENDITION_HARDWARE_Z_BUFFER;
        r->flags->words[0] |= RENDITION_FAST_HIDDEN_LINE_PASS;
        return true;
    }
    // Passes 2 to 5 follow a turn that has already drawn the window, so the marks of a freshly set
    // or cleared window are taken off in the flags here and in the extent part below.
    r->flags->words[1] &= ~(RENDITION_WINDOW_CLEARED | RENDITION_WINDOW_SET);
    r->flags->words[1] |= RENDITION_HARDWARE_Z_BUFFER;
    r = replace_rendition(r, modify_extent_rendition(r));
    r->extent->flags = (r->extent->flags & ~EXTENT_CLEARED) | EXTENT_NOT_SAVED;
    // Passes 2 and 5 have no settings of their own here. Pass 3 is limited to depth, and pass 4
    // dims hidden lines while leaving the depth image unwritten.
    if (pass == 3) {
        r = replace_rendition(r, modify_options_rendition(r));
        r->options->depth_only = RENDITION_YES;
    } else if (pass == 4) {
        r = replace_rendition(r, modify_transform_rendition(r));
        r->transform->hidden_line_dimming = RENDITION_YES;
        r->transform->depth_writes_off = RENDITION_YES;
    }
    // Comes after the pass's settings, so the colours are resolved from the rendition as this pass
    // will draw it, dimming included.
    r = replace_rendition(r, rendition_resolve_colors(r, nullptr));
    // The action belongs to the display, not to the rendition, so it outlasts this turn unless
    // draw_window_turns puts the kept one back.
    if (pass == 4 || pass == 5)
        display->actions->draw_3d_image = draw_image_outline;
    // With deferral off, sub-windows met in passes 2 to 5 are not queued again. draw_window_turns
    // turns it on again after the turn.
    display->windows.window_deferral = 0;
    display->actions->init_picture(r);
    return true;
}

/* The window drawn a second time, for the sprite's eye, with every list
 * and queue of the display set aside. */
void draw_sprite_eye(tt_display *display, tt_net_rendition *rendition, tt_segment *window)
{
    // A clone keeps the eye and flag changes away from the caller's rendition, which is still
    // needed for the window's remaining work.
    tt_net_rendition *s = clone_net_rendition(rendition);
    s = replace_rendition(s, modify_transform_rendition(s));
    s = replace_rendition(s, modify_flags_rendition(s));
    // Noted before the mode is overwritten, because the camera is applied again only when the
    // first drawing was for the left eye.
    const bool was_left = s->transform->stereo_mode == STEREO_LEFT_EYE;
    s->transform->stereo_mode = STEREO_RIGHT_EYE;
    if (was_left && window_draw_services().apply_camera)
        s = replace_rendition(s, window_draw_services().apply_camera(s));
    s->flags->words[1] &= ~RENDITION_WINDOW_SET;
    s->flags->words[0] = 0;

    tt_window_drawing &w = display->windows;
    // Plain copies are enough to restore the queues. An empty queue's tail points at the head
    // inside the display, and the copy goes back to the same place, so the address still holds.
    tt_display_queue queues[3];
    for (int i = 0; i < 3; ++i) {
        queues[i] = display->queues[i];
        display->queues[i].head = nullptr;
        display->queues[i].tail = &display->queues[i].head;
    }
    tt_display_reference *held = w.held_objects;
    w.held_objects = nullptr;
    // Two exchanges nest here: the stereo banks first, then the overlay list within them. They are
    // undone in the opposite order after the draw, since swapping the lists under other banks
    // would mix up the two eyes' overlays.
    select_quick_move_buffers(display, BANK_EXCHANGE_STEREO);
    std::swap(w.banks[0].lists[BANK_OVERLAYS], w.overlay_spare);

    display->actions->draw_segment_tree(s, window);

    // Leaves the overlays of this drawing in overlay_spare, where save_window_region picks them up
    // once the first eye's overlays are drawn.
    std::swap(w.banks[0].lists[BANK_OVERLAYS], w.overlay_spare);
    select_quick_move_buffers(display, BANK_EXCHANGE_STEREO);
    release_held_objects(&w.held_objects);
    w.held_objects = held;
    for (int i = 0; i < 3; ++i) {
        // Windows queued by this second drawing are released undrawn. The queues filled by the
        // first drawing then come back.
        free_queue(display->queues[i]);
        display->queues[i] = queues[i];
    }
    free_net_rendition(s);
}

/* The deferred work of a window, drawn after its passes. */
void flush_window_work(tt_display *display, tt_net_rendition *rendition, tt_segment *window)
{
    // Hidden transparency goes first, then the deferred items, then the second item list. The
    // saved depth image is taken between the first two steps.
    if (hidden_transparency_pending(display)) {
        flush_hidden_transparency(display);
        if (display->windows.sprite_mode) {
            // The second eye's captured items; the banks stay paired.
            select_quick_move_buffers(display, BANK_EXCHANGE_STEREO);
            flush_hidden_transparency(display);
        }
    }
    int32_t kind = 0;
    if (bank(display, BANK_DEFERRED_ITEMS).head) {
        // The depth-only call also counts the second item list, so kind can be 1, 2 or 3. It stays
        // 0 when the exchanged banks hold nothing, and then the colour save at the end is left
        // out.
        const int32_t saved = prepare_window_saved_region(rendition, &window->header, -1, &kind);
        if (display->own_actions.flush_deferred_items)
            display->own_actions.flush_deferred_items(display);
        // The depth is put back only if it was saved just above and flushing the items asked for
        // it. Only the depth handle is passed, so the colours just drawn stay.
        if (display->windows.depth_restore_request && saved) {
            tt_window_deferrals *record = get_window_deferrals(rendition, window);
            if (display->own_actions.restore_window_image)
                display->own_actions.restore_window_image(rendition, nullptr, nullptr, record->depth_handle);
            display->windows.depth_restore_request = 0;
        }
    }
    // The list is taken off its bank before it is drawn, so this function owns the items and
    // releases them itself.
    auto *second = reinterpret_cast<tt_deferred_draw_item *>(bank_list_take(&bank(display, BANK_SECOND_ITEMS)));
    draw_deferred_items(second, -1);
    free_deferred_items(second);
    // The colour image is saved only now, so it includes the items drawn above. With the
    // special-drawing bit off, a later save_window_region that finds a saved region repairs from
    // it rather than saving over it.
    if (kind) {
        prepare_window_saved_region(rendition, &window->header, 0, nullptr);
        update_flags(display) &= ~CHANGED_SPECIAL_DRAWING;
    }
}

/* One window: its turns (one, or the six of "fast hidden line"). */
void draw_window_turns(tt_display *display, tt_net_rendition *prepared, tt_segment *window, uint32_t flags)
{
    // The prepared rendition stays the caller's. Every turn starts again from it, so the dimming
    // of pass 4, for example, does not carry over into pass 5.
    display->fast_hidden_line_pass = 0;
    bool more = false;
    do {
        // Taken at the start of each turn, because passes 4 and 5 put draw_image_outline in its
        // place.
        const auto kept_image = display->actions->draw_3d_image;
        tt_net_rendition *r = prepared;
        ++r->reference_count;
        const bool fast = r->options->hsr_algorithm == static_cast<int32_t>(HSR_FAST_HIDDEN_LINE);
        more = false;
        if (fast) {
            r = replace_rendition(r, modify_flags_rendition(r));
            // Holds for all six turns, the last one included, since it is done before the pass is
            // applied.
            r->flags->words[1] &= ~RENDITION_ANTI_ALIASED_LINES;
            // Software sorting is dropped only where no z buffer is in force in the first flag
            // word and the device does not draw into a software frame buffer.
            if (!(r->flags->words[0] & DEPTH_BUFFERED_PASSES) &&
                (r->options->option_flags[0] & OPTIONS_SOFTWARE_SORTING) && !display->windows.software_frame_buffer) {
                r = replace_rendition(r, modify_options_rendition(r));
                r->options->option_flags[0] &= ~OPTIONS_SOFTWARE_SORTING;
            }
            more = apply_fast_hidden_line_pass(display, r);
        }
        display->actions->draw_segment_tree(r, window);
        // Drawing the tree may leave other bits in the flags. They are set back to the queued ones
        // here, so later turns and the sprite's second drawing start from the same state.
        update_flags(display) = flags;
        display->windows.window_deferral = 1;
        // Runs before the image action is put back and the turn's rendition released, so the
        // second eye is drawn with the same pass settings.
        if (display->windows.sprite_mode)
            draw_sprite_eye(display, r, window);
        if (fast)
            display->actions->draw_3d_image = kept_image;
        free_net_rendition(r);

        // If the next window of the second queue is depth-buffered, the work gathered so far is
        // left on the banks and is flushed by a later window's turns. With no next window, or one
        // without a z buffer, it is flushed now.
        auto *next = static_cast<tt_deferred_record *>(display->queues[SECOND_WINDOW_QUEUE].head);
        if (!next || !(next->rendition->flags->words[0] & DEPTH_BUFFERED_PASSES))
            flush_window_work(display, prepared, window);
        // Without "fast hidden line", more stays false and the loop ends after one turn. An
        // interruption ends it between turns.
        ++display->fast_hidden_line_pass;
    } while (more && !aborted(display));
    display->fast_hidden_line_pass = 0;
}

/* A queued window's rendition prepared for drawing: a clone reset for
 * deferred drawing, then prepared for the window. */
tt_net_rendition *prepared_rendition(tt_deferred_record *entry)
{
    // Used for windows of the second and third queues. draw_deferred_window does the same two
    // steps apart, because it checks the saved images and the visibility in between.
    tt_net_rendition *r = prepare_deferred_window_rendition(clone_net_rendition(entry->rendition));
    return prepare_window_rendition(r, entry->item);
}

/* Compares the window's saved images with the size it needs now and asks
 * for a full redraw when they differ. */
void check_saved_images(tt_display *display, tt_net_rendition *r, tt_segment *window)
{
    tt_window_deferrals *record = enclosing_window_deferrals(r);
    if (!record)
        return;
    // Starts the window's record at "no work". save_window_region sets it to -1 when work remains,
    // and draw_deferred_window frees the record if it is still 0 after the draw.
    record->pending_work = 0;
    if (!record->window_image && !record->second_image)
        return;
    int32_t width = 0, height = 0;
    wanted_image_size(r, &width, &height);
    bool differs = false;
    for (const tt_image *image : {record->window_image, record->second_image})
        if (image && (image->width != width || image->height != height))
            differs = true;
    if (!differs)
        return;
    // The display's flag is set first because the next line copies the display's flags into the
    // segment's change bits.
    update_flags(display) |= UPDATE_REDRAW_WINDOW;
    window->header.change_flags |= CHANGED_REDRAW | CHANGED_BELOW | update_flags(display);
}

// Both tests are strict, so rectangles that only share an edge do not overlap. A window spanning 0
// to 100 is skipped when the visible part starts at 100.
bool overlaps_visible(const tt_net_rendition *r)
{
    const int32_t *p = r->extent->pixel_extents;
    const int32_t *v = r->extent->visible_pixel_extents;
    return p[0] < v[1] && v[0] < p[1] && p[2] < v[3] && v[2] < p[3];
}

// Draws one entry of the first queue: prepare a clone, compare the saved images, draw the turns,
// draw the windows waiting on the other two queues, then save the region. The entry stays the
// caller's, and its own rendition is left unchanged.
void draw_deferred_window(tt_display *display, tt_deferred_record *entry)
{
    tt_segment *window = include_target(entry->item);
    if (!window)
        return;
    tt_net_rendition *r = prepare_deferred_window_rendition(clone_net_rendition(entry->rendition));
    // The entry's marker holds the update flags from when the window was queued. The bits added
    // below are added to these.
    update_flags(display) = static_cast<uint32_t>(entry->marker);
    display->windows.sprite_mode = r->transform->stereo_mode != STEREO_NONE;

    const bool saved_window = (r->flags->words[1] & RENDITION_WINDOW_SET) != 0;
    if (saved_window) {
        // The damage repair below and save_window_region both look for the saved record in the
        // extent part first, so it must name the window's current driver cache.
        if (window->driver_cache && r->extent->saved_rendition != window->driver_cache) {
            r = replace_rendition(r, modify_extent_rendition(r));
            r->extent->saved_rendition = window->driver_cache;
        }
        check_saved_images(display, r, window);
    }
    // Tested after the saved images are checked, so a window out of view still gets its redraw
    // bits when its images no longer fit. Only its preparation and drawing are skipped.
    const bool skipped = !overlaps_visible(r);
    if (!skipped)
        r = prepare_window_rendition(r, entry->item);
    if (!saved_window) {
        r = replace_rendition(r, modify_extent_rendition(r));
        r->extent->flags |= EXTENT_NOT_SAVED;
    }

    if ((update_flags(display) & CHANGED_REDRAW) && !aborted(display) && !skipped) {
        if (r->transform->flags & TRANSFORM_SOME_OF_WINDOW) {
            // Asks for a clear only if the window was set before, both its shape and contents
            // changed, and neither it nor its parent has just been cleared.
            if (saved_window && (window->header.change_flags & CHANGED_SHAPE_AND_CONTENTS) == CHANGED_SHAPE_AND_CONTENTS &&
                !(r->extent->flags & (EXTENT_CLEARED | EXTENT_PARENT_CLEARED)))
                update_flags(display) |= UPDATE_SPRITE_CLEAR;
            r = replace_rendition(r, modify_flags_rendition(r));
            r->flags->words[1] &= ~RENDITION_WINDOW_REPAIR;
            auto *holder = static_cast<tt_driver_cache *>(r->extent->saved_rendition);
            if (!holder)
                holder = static_cast<tt_driver_cache *>(window->driver_cache);
            // Repairs damage from the saved region before the draw. A window just cleared has
            // nothing worth repairing, and one without a deferral record has nothing to repair
            // from. The window is drawn afterwards whatever the repair answers.
            if (!(r->flags->words[1] & RENDITION_QUICK_MOVES) && !(r->extent->flags & EXTENT_CLEARED) &&
                (update_flags(display) & CHANGED_SPECIAL_DRAWING) && holder && holder->window_deferrals)
                restore_window_damage(get_window_deferrals(r, window), display, r);

            // The first tree drawing still sees the bits added to the display's flags above. The
            // marker passed here replaces them right after it, so they do not reach later turns.
            draw_window_turns(display, r, window, static_cast<uint32_t>(entry->marker));
            // Then the windows waiting on the second and third queues.
            for (;;) {
                // The second queue is tried first on every round, so a window added to it while
                // one of the third queue is drawn comes next.
                tt_deferred_record *next = take_front(display, SECOND_WINDOW_QUEUE);
                if (!next)
                    next = take_front(display, THIRD_WINDOW_QUEUE);
                if (!next)
                    break;
                // An entry whose item leads to no segment is released without being drawn.
                if (tt_segment *w = include_target(next->item)) {
                    update_flags(display) = static_cast<uint32_t>(next->marker);
                    tt_net_rendition *nr = prepared_rendition(next);
                    draw_window_turns(display, nr, w, static_cast<uint32_t>(next->marker));
                    free_net_rendition(nr);
                }
                free_deferred_record(next);
                if (aborted(display))
                    break;
            }

            // Done after the waiting windows too, so the saved picture includes them.
            save_window_region(display, r, entry);
            // Looked up again because save_window_region can create the record. It is freed only
            // if no work was noted on it and the display is not holding records.
            tt_window_deferrals *record = enclosing_window_deferrals(r);
            if ((window->segment_flags & (SEGMENT_HAS_WINDOW | SEGMENT_HAS_DRIVER)) && record &&
                record->pending_work == 0 && !display->windows.record_holding)
                free_window_deferrals(record, r);
        } else {
            // With exchanged buffers, the one now being drawn can lack the previous update's
            // changes, so those count as well as the current ones.
            const bool exchange = display->windows.double_buffering &&
                                  display->windows.buffer_swap_kind == BUFFER_SWAP_EXCHANGE;
            if (((window->header.change_flags & CHANGED_REDRAW) ||
                 (exchange && (window->header.previous_changes & CHANGED_REDRAW))) &&
                (window->segment_flags & SEGMENT_DRAWN_ALONE))
                redraw_changed_subtree(r, window, 0);
            save_window_region(display, r, entry);
        }
    }
    // Drops only this function's reference. The window's driver cache may hold another one, taken
    // by save_window_region.
    free_net_rendition(r);
}

} // namespace

// Always works on the flags, and on the transform only where a setting has to change. The answer
// replaces the argument, which the caller must not use again. Null comes back as null.
tt_net_rendition *prepare_deferred_window_rendition(tt_net_rendition *r)
{
    if (!r)
        return r;
    r = replace_rendition(r, modify_flags_rendition(r));
    // Fetched after modify_flags_rendition, since the rendition may have another flags part from
    // then on.
    uint32_t *words = r->flags->words;
    words[0] &= ~QUEUED_PASSES_DROPPED;
    if (!(r->transform->flags & TRANSFORM_CUTTING_PLANES)) {
        words[0] &= ~UNCUT_PASSES_DROPPED;
    } else if (!(words[1] & RENDITION_HIDDEN_SURFACES)) {
        // Cutting planes need hidden surfaces in force. The options choose the z buffer: with only
        // the hardware bit set, the hardware pass alone is added, and with neither bit no z buffer
        // is.
        words[0] |= RENDITION_HIDDEN_SURFACES;
        if (r->options->option_flags[0] & OPTIONS_HARDWARE_Z)
            words[0] |= RENDITION_HARDWARE_Z_BUFFER;
        if (r->options->option_flags[0] & OPTIONS_SOFTWARE_Z)
            words[0] |= RENDITION_SOFTWARE_Z_BUFFER;
    }
    // Identity and planar projections are left alone, as is any rendition whose second flag word
    // has hidden surfaces.
    if (!(r->transform->projection_mode & PROJECTION_SETTLED) && !(words[1] & RENDITION_HIDDEN_SURFACES)) {
        r = replace_rendition(r, modify_transform_rendition(r));
        if (window_draw_services().reset_line_settings)
            window_draw_services().reset_line_settings(r);
        // Mode 0 becomes affine, and any other mode that gets here becomes perspective.
        r->transform->projection_mode = r->transform->projection_mode != 0 ? PROJECTION_MODE_PERSPECTIVE
                                                                           : PROJECTION_MODE_AFFINE;
    }
    // The bits are cleared before the face mode is updated, so the update no longer sees the
    // parent's guard-band clipping.
    if (r->transform->further_word & CLIP_GUARD_BAND) {
        r = replace_rendition(r, modify_transform_rendition(r));
        r->transform->further_word &= ~CLIP_GUARD_BAND_BITS;
        r = replace_rendition(r, rendition_update_face_mode(r));
    }
    if (r->transform->further_word & CLIP_REGION) {
        r = replace_rendition(r, modify_transform_rendition(r));
        r->transform->further_word &= ~CLIP_REGION_BITS;
    }
    return r;
}

void process_deferred_windows(tt_display *display)
{
    if (!display)
        return;
    // Each queued window writes its own flags into this word, so the caller's value is kept here
    // and put back after the last one.
    const int32_t kept = display->change_word;
    tt_display_queue &first = display->queues[FIRST_WINDOW_QUEUE];
    while (first.head) {
        tt_deferred_record *entry = take_front(display, FIRST_WINDOW_QUEUE);
        // Windows queued while this one is drawn go before the ones
        // already waiting: set the waiting ones aside, then put them back
        // behind the new ones.
        void *waiting = first.head;
        // Example: with A, B and C queued, A is taken and B, C are set aside. If drawing A queues
        // D and E, the queue becomes D, E, B, C. If it queues nothing, the tail still points at
        // the head, and B, C become the whole queue again.
        void **waiting_tail = first.tail;
        first.head = nullptr;
        first.tail = &first.head;
        draw_deferred_window(display, entry);
        if (waiting) {
            *first.tail = waiting;
            // The waiting list is not empty here, so its tail points into its own last entry and
            // still holds after the head was reset.
            first.tail = waiting_tail;
        }
        // Released only after the draw, because the entry's rendition, marker and item are read
        // until then.
        free_deferred_record(entry);
    }
    display->change_word = kept;
}

int32_t prepare_window_saved_region(tt_net_rendition *rendition, tt_object_header *window, int32_t depth_only,
                                    int32_t *out_kind)
{
    tt_segment *w = include_target(window);
    if (!rendition || !rendition->display || !w)
        return 0;
    tt_display *display = rendition->display;
    // Exchanged back before the return at the end, so any return added in between would leave the
    // banks swapped.
    select_quick_move_buffers(display, BANK_EXCHANGE_SPRITE);
    // Overlays together with a second item list give 1 + 2 = 3 for a depth-only call, but 1 for a
    // colour call.
    int32_t need = holds_deferred_work(display) ? 1 : 0;
    if (bank(display, BANK_SECOND_ITEMS).head && depth_only)
        need += 2;
    // Written even when the driver can save nothing, so a caller learns of the work either way.
    // The early return above leaves it untouched, so callers must set it beforehand.
    if (out_kind)
        *out_kind = need;
    int32_t saved = 0;
    tt_driver_actions &own = display->own_actions;
    if (need && display->windows.saved_region_capable && own.create_window_image && own.save_window_image) {
        tt_window_deferrals *record = get_window_deferrals(rendition, w);
        const tt_pixel_rectangle area = window_area(rendition);
        drop_unfit_region(rendition, record, area);
        // A region saved earlier is kept, and the answer is then 0 although the record does hold
        // one.
        if (!record->saved) {
            // A depth save does not mark the record as saved, so the colour call that
            // flush_window_work makes later can still store its image.
            if (depth_only) {
                if (!record->depth_handle)
                    own.create_window_image(rendition, &area, nullptr, &record->depth_handle);
                own.save_window_image(rendition, &area, nullptr, record->depth_handle);
            } else {
                if (!record->color_handle)
                    own.create_window_image(rendition, &area, &record->color_handle, nullptr);
                own.save_window_image(rendition, &area, record->color_handle, nullptr);
                const int32_t rect[4] = {area.left, area.right, area.bottom, area.top};
                std::copy(rect, rect + 4, record->saved_rectangle);
                // Nothing of the window has been repaired from the new image yet, so both damage
                // rectangles start as the whole window.
                record->damage = record->accumulated_damage = {area.left, area.right, area.bottom, area.top};
                record->saved = -1;
            }
            saved = -1;
        }
    }
    select_quick_move_buffers(display, BANK_EXCHANGE_SPRITE);
    return saved;
}

void save_window_region(tt_display *display, tt_net_rendition *rendition, tt_deferred_record *entry)
{
    if (!display || !rendition || !entry)
        return;
    tt_segment *w = include_target(entry->item);
    if (!w)
        return;
    // The quick-move capture leaves its overlays in the overlay banks;
    // they are drawn here, over the saved picture, with the sprites.
    select_quick_move_buffers(display, BANK_EXCHANGE_OVERLAY);
    // The overlays are taken out under the overlay exchange and appended under the sprite
    // exchange, in their original order. Emptying the list in between keeps them from being on two
    // lists at once.
    tt_bank_list captured = bank(display, BANK_OVERLAYS);
    bank(display, BANK_OVERLAYS) = tt_bank_list{};
    select_quick_move_buffers(display, BANK_EXCHANGE_OVERLAY);
    select_quick_move_buffers(display, BANK_EXCHANGE_SPRITE);
    for (tt_linked_record *r = captured.head; r;) {
        // Read before the append, which may relink the record.
        tt_linked_record *next = r->next;
        bank_list_append(&bank(display, BANK_OVERLAYS), r);
        r = next;
    }
    // A step drawn over the saved picture captured only the quick-moves
    // segments that changed, and restores the whole overlay area before
    // it draws them: the others the window shows go on the list again. A
    // display that restores nothing keeps what it drew.
    const bool restores = display->windows.saved_region_capable && display->own_actions.restore_window_image;
    auto *cache = static_cast<tt_driver_cache *>(rendition->extent->saved_rendition);
    if (!cache)
        cache = static_cast<tt_driver_cache *>(w->driver_cache);
    // When the display restores but the window has no record yet, the overlay list cannot be
    // completed at this point. It is done below, once get_window_deferrals has given a record.
    const bool completed = !restores || (cache && cache->window_deferrals);
    if (restores && cache && cache->window_deferrals)
        complete_overlay_list(display, static_cast<tt_window_deferrals *>(cache->window_deferrals), w,
                              (rendition->extent->flags & (EXTENT_CLEARED | EXTENT_PARENT_CLEARED)) != 0);
    // Kept for the damage decision near the end, after the overlay list has been drawn.
    const bool overlays = bank(display, BANK_OVERLAYS).head != nullptr;
    // A window holding a quick-moves segment keeps its picture even while
    // the segment draws nothing: its first quick move restores from it.
    const bool quick_moves = display->windows.quick_moves_met && restores;
    display->windows.quick_moves_met = 0;
    // With nothing waiting, no record is created and pending_work is left alone, which lets
    // draw_deferred_window free an unneeded record.
    if (!holds_deferred_work(display) && !bank(display, BANK_SECOND_ITEMS).head && !bank(display, BANK_SPRITES).head &&
        !quick_moves) {
        select_quick_move_buffers(display, BANK_EXCHANGE_SPRITE);
        return;
    }
    tt_window_drawing &state = display->windows;
    tt_driver_actions &own = display->own_actions;
    tt_window_deferrals *record = get_window_deferrals(rendition, w);
    if (!completed)
        complete_overlay_list(display, record, w, true);
    const tt_pixel_rectangle area = window_area(rendition);
    if (state.saved_region_capable && own.create_window_image && own.save_window_image) {
        drop_unfit_region(rendition, record, area);
        if (!record->saved) {
            // Creates only the image that is missing: a handle that already exists is passed as
            // null, so it is not replaced. A depth save in flush_window_work can have left just
            // the depth image.
            if (!record->color_handle || !record->depth_handle)
                own.create_window_image(rendition, &area, record->color_handle ? nullptr : &record->color_handle,
                                        record->depth_handle ? nullptr : &record->depth_handle);
            tt_net_rendition *r = region_rendition(display, rendition);
            own.save_window_image(r, &area, record->color_handle, record->depth_handle);
            free_net_rendition(r);
            record->saved = -1;
        } else if (!(update_flags(display) & CHANGED_SPECIAL_DRAWING)) {
            // The saved pixels are still current, so only the damaged part is copied back before
            // overlays and sprites are drawn over it.
            const tt_damage_rectangle d = damage_to_repair(display, record);
            if (!damage_empty(d) && own.restore_window_image) {
                const tt_pixel_rectangle repair = {d.x_min, d.x_max, d.y_min, d.y_max};
                own.restore_window_image(rendition, &repair, record->color_handle, record->depth_handle);
            }
        } else {
            // The window was drawn again whole under what is saved: the
            // picture the next quick moves restore is this one.
            tt_net_rendition *r = region_rendition(display, rendition);
            own.save_window_image(r, &area, record->color_handle, record->depth_handle);
            free_net_rendition(r);
        }
    } else {
        // Marks the record even though there are no saved pixels, so restore_window_damage can
        // still go by its rectangle and damage.
        record->saved = -1;
    }
    // A display that cannot save regions records the rectangle only while the right edge is still
    // 0, and afterwards keeps the one it has.
    if (state.saved_region_capable || !record->saved_rectangle[1])
        std::copy(&area.left, &area.left + 4, record->saved_rectangle);

    // Only the first rendition is recorded, with a reference of its own, so it outlives the
    // caller's.
    auto *holder = static_cast<tt_driver_cache *>(w->driver_cache);
    if (holder && !holder->rendition) {
        holder->rendition = rendition;
        ++rendition->reference_count;
    }

    draw_overlay_list(display);
    // The first eye's overlays have been drawn by now, and those that draw_sprite_eye left in the
    // spare list take their place. The spare is emptied so that two lists do not hold the same
    // records.
    if (state.sprite_mode) {
        bank(display, BANK_OVERLAYS) = state.overlay_spare;
        state.overlay_spare = tt_bank_list{};
    }
    if (bank(display, BANK_SPRITES).head)
        draw_sprite_list(display, record, state.sprite_mode);

    bool flushed = false;
    if (hidden_transparency_pending(display)) {
        flush_hidden_transparency(display);
        if (state.sprite_mode) {
            select_quick_move_buffers(display, BANK_EXCHANGE_STEREO);
            flush_hidden_transparency(display);
        }
        flushed = true;
    }
    if (bank(display, BANK_DEFERRED_ITEMS).head) {
        if (own.flush_deferred_items)
            own.flush_deferred_items(display);
        flushed = true;
    }
    // Whatever is drawn over the saved picture must be undone by the next repair, so the whole
    // visible part becomes damage. The first queue counts too: process_deferred_windows has set
    // the older entries aside, so those on it were queued during this window and will be drawn
    // over it.
    if (display->queues[FIRST_WINDOW_QUEUE].head || flushed || overlays) {
        const int32_t *v = rendition->extent->visible_pixel_extents;
        record->damage = {v[0], v[1], v[2], v[3]};
    }
    // Keeps draw_deferred_window from freeing the record, which the next repair needs.
    record->pending_work = -1;
    select_quick_move_buffers(display, BANK_EXCHANGE_SPRITE);
}

int32_t restore_window_damage(tt_window_deferrals *record, tt_display *display, tt_net_rendition *rendition)
{
    if (!record || !display || !rendition || !record->saved || record->further_images[0])
        return 0;
    const tt_pixel_rectangle area = window_area(rendition);
    // Freed because its pixels no longer fit. A caller that gets 0 must therefore not use the
    // record again.
    if (!same_size(record->saved_rectangle, area)) {
        free_window_deferrals(record, rendition);
        return 0;
    }
    const tt_damage_rectangle d = damage_to_repair(display, record);
    // No damage means the pixels on screen are right, so this counts as handled, and no clear is
    // asked for.
    if (damage_empty(d))
        return -1;
    if (display->own_actions.restore_window_image) {
        const tt_pixel_rectangle repair = {d.x_min, d.x_max, d.y_min, d.y_max};
        // In sprite mode the restore goes through a left-eye rendition, as the save did.
        tt_net_rendition *r = region_rendition(display, rendition);
        display->own_actions.restore_window_image(r, &repair, record->color_handle, record->depth_handle);
        free_net_rendition(r);
    }
    // Set whenever there was damage, even if the driver has no restore action.
    update_flags(display) |= UPDATE_SPRITE_CLEAR;
    return -1;
}

// Replaces the image itself in passes 4 and 5, drawing lines where the image would be. It draws
// nothing if the service cannot tell the image's size on screen.
void draw_image_outline(tt_net_rendition *rendition, tt_object_header *image)
{
    if (!rendition || !rendition->display || !image || !rendition->window)
        return;
    const int32_t options = rendition->window->hidden_line_flags;
    // Rendering faces takes precedence: with both options set, no outline is drawn.
    if (!(options & HLR_IMAGE_OUTLINE) || (options & HLR_RENDER_FACES))
        return;
    int32_t width = 0, height = 0;
    float x = 0, y = 0, depth = 0;
    if (!window_draw_services().image_display_size ||
        !window_draw_services().image_display_size(image, rendition, &width, &height, &x, &y, &depth))
        return;
    // The position is treated as the image's centre. Halving as floats keeps odd sizes exact, so a
    // width of 5 gives 2.5 on each side.
    const float hw = static_cast<float>(width) / 2, hh = static_cast<float>(height) / 2;
    // The first corner is repeated to close the line. An image 4 wide and 2 high at (10, 10) gives
    // (8, 9), (12, 9), (12, 11), (8, 11) and (8, 9) again.
    const tt_dc_point outline[5] = {
        {x - hw, y - hh, depth}, {x + hw, y - hh, depth}, {x + hw, y + hh, depth}, {x - hw, y + hh, depth},
        {x - hw, y - hh, depth},
    };
    rendition->display->actions->draw_dc_polyline(rendition, 5, outline);
}
