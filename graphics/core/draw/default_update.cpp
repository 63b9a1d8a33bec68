/*
 * default_update.cpp - the standard update action, the root rendition of a
 * display with its window set-up, preparing without drawing, and the
 * release of the display's quick-move and referenced-object lists.
 *
 * Relies on the display record (update/display.h), the rendition
 * (update/net_rendition.h) and the folds that build it
 * (update/display_preparation.h, update/view_folding.h), the device set-up
 * (update/device_setup.h, update/device_defaults.h, update/device_units.h),
 * colour planning, deferred windows, cut geometry and the update interrupt
 * thread. The segment walk and every drawing action are reached through
 * the table in use only.
 *
 * Workload: one update per request 3, a handful of passes at most; the
 * interrupt check runs inside drawing loops and costs one thread-local
 * increment while no interrupt is asked for.
 */
#include "draw/default_update.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "attributes/attribute_words.h"
#include "attributes/cameras.h"
#include "attributes/driver.h"
#include "attributes/driver_options.h"
#include "attributes/reconcile.h"
#include "database/change_marks.h"
#include "database/change_words.h"
#include "database/delete.h"
#include "database/segments.h"
#include "update/device_units.h"
#include "update/display_queries.h"
#include "draw/quick_move_drawing.h"
#include "draw/statistics_overlay.h"
#include "draw/cut_geometry.h"
#include "runtime/events.h"
#include "runtime/memory_pool.h"
#include "runtime/system_services.h"
#include "runtime/world.h"
#include "text/font_preparation.h"
#include "update/cache_release.h"
#include "update/color_planning.h"
#include "update/deferred_items.h"
#include "update/deferred_windows.h"
#include "update/device_colors.h"
#include "update/device_defaults.h"
#include "update/device_setup.h"
#include "update/display.h"
#include "update/display_preparation.h"
#include "update/net_rendition.h"
#include "update/quick_moves.h"
#include "update/redraw_requests.h"
#include "update/update_engine.h"
#include "update/view_folding.h"
#include "update/window_drawing.h"

static_assert(DISPLAY_STATISTICS == 13, "the overlay writes one line per display counter");

namespace {

/* Change words of the update, named for what they redraw. */
constexpr uint32_t UPDATE_OPTIONS_CHANGED = CHANGED_WITH_DESCENDANTS;          // 0x4000: colour or option state
constexpr uint32_t UPDATE_REDRAW_ALL = static_cast<uint32_t>(DISPLAY_REDRAW_ALL);  // 0x4119F
constexpr uint32_t UPDATE_REDRAW_ALL_BUT_BACKGROUND = 0x4119A;
constexpr uint32_t UPDATE_WINDOW_VISIBILITY = 0x1195;
/* The bits a mark loses where it climbs out of a quick-moves segment; an
 * update holding any of them changed more than quick moves. */
constexpr uint32_t QUICK_MOVE_STRIPPED_BITS = CHANGED_FACES | CHANGED_DRAW_AGAIN | CHANGED_OVERDRAWN | CHANGED_CONTENTS |
                                              CHANGED_SHAPE | CHANGED_WHOLE_WINDOW | CHANGED_DESCENDANTS |
                                              CHANGED_WITH_DESCENDANTS | CHANGED_LIGHTING | CHANGED_HEURISTIC |
                                              CHANGED_SPECIAL_DRAWING;
constexpr uint32_t UPDATE_COLOR_MAP_ENTRIES = 0x1A;
constexpr uint32_t UPDATE_REFRESH_CACHED_SIZES = CHANGED_LINE_WEIGHT;           // 0x80000
constexpr uint32_t UPDATE_WINDOW_CREATED = 0x1004519F;
static_assert(UPDATE_REDRAW_ALL == (CHANGED_FACES | CHANGED_DRAW_AGAIN | CHANGED_OVERDRAWN | CHANGED_CONTENTS |
                                    CHANGED_REDRAW | CHANGED_REGION | CHANGED_WHOLE_WINDOW | CHANGED_BELOW |
                                    CHANGED_SPECIAL_DRAWING),
              "redraw everything is the full-redraw set");
static_assert(UPDATE_REDRAW_ALL_BUT_BACKGROUND == (UPDATE_REDRAW_ALL & ~(CHANGED_FACES | CHANGED_OVERDRAWN)),
              "everything but the window background state");
static_assert(UPDATE_WINDOW_CREATED == (UPDATE_REDRAW_ALL | UPDATE_OPTIONS_CHANGED | CHANGED_FIRST_SEGMENT_ONLY),
              "a new window redraws everything with its option state, and measures its text again");

/* Attribute change marks that make a kept root rendition stale. */
constexpr uint32_t ATTRIBUTE_CHANGED = CHANGED_DAMAGE | CHANGED_NEW;
/* Contents that draw something (every kind but string cursors, lights and
 * the internal kinds). */
constexpr uint32_t DRAWABLE_CONTENTS = 0x3F3DFF;

/* The options part's hidden-surface code and the technology word before
 * it ask for software hidden surfaces (special drawing) with these bits. */
constexpr int32_t HSR_SOFTWARE_BIT = 0x4;
constexpr int32_t TECHNOLOGY_SOFTWARE_BIT = 0x8;

/* The double-buffering kind of a device whose buffers change places. */
constexpr int32_t DEVICE_DOUBLE_BUFFER_SWAP = BUFFER_SWAP_EXCHANGE;

/* The poll counter of the thread's interrupt check: 0 disabled, else
 * cycling 1 .. 512; the check runs when it comes back to 1. */
constexpr uint32_t POLL_MASK = 0x1FF;
thread_local uint32_t t_poll_counter = 0;

/* The world's update-interrupt lock: guards the running count of the
 * updates that use the interrupt thread, and starting and suspending it. */
std::mutex g_interrupt_lock;

/* The segment a display draws, as the object its instance segment is: a
 * segment, or an instance standing for one. */
tt_object_header *instance_object(tt_display *display)
{
    return display->driver_segment ? &display->driver_segment->header : nullptr;
}

/* The segment drawn: the instance segment, or what an instance stands for. */
tt_segment *drawn_segment(tt_display *display)
{
    tt_object_header *object = instance_object(display);
    if (object && object->type == TYPE_INSTANCE)
        object = reinterpret_cast<tt_instance *>(object)->stands_for;
    return as_segment(object);
}

/* Whether the walk draws the display's quick-moves segments over its
 * saved picture rather than with the scene: the device offers a method
 * and incremental updates are on (the test the walk's rendition applies). */
bool draws_quick_moves(const tt_display *display, const tt_net_rendition *root)
{
    return display->device.quick_move_methods[0] != QUICK_MOVE_NONE &&
           (root->transform->heuristics & HEURISTIC_INCREMENTAL_UPDATES);
}

bool swap_buffered(const tt_display *display)
{
    return display->options.double_buffering && display->device.double_buffering == DEVICE_DOUBLE_BUFFER_SWAP;
}

uint32_t request_change_bits(const tt_display *display)
{
    uint32_t bits = 0;
    if (display->driver && display->driver->payload)
        std::memcpy(&bits, display->driver->payload, sizeof bits);
    return bits;
}

/* Whether a colour map of the segment changed since the last picture. */
bool color_map_changed(const tt_segment *segment)
{
    for (const tt_object_header *a = segment ? segment->attributes : nullptr; a; a = a->next)
        if (a->type == TYPE_COLOR_MAP && live(a))
            return (a->change_flags & CHANGED_FACES) != 0;
    return false;
}

/* The restart word the driver sets while the update draws (a damage
 * report, a window resized), with the word beside it. */
bool restart_requested(const tt_display *display) { return display->repeat_update[0] != 0; }
void clear_restart(tt_display *display)
{
    display->repeat_update[0] = 0;
    display->repeat_update[1] = 0;
}

void clear_interruption(tt_display *display)
{
    display->interruption.interrupted = 0;
    display->interruption.interrupted_by_input = 0;
    clear_restart(display);
}

void floor_extents(const tt_display *display, int32_t out[4])
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<int32_t>(std::floor(display->geometry.extents[i]));
}

bool same_extents(const int32_t a[4], const int32_t b[4]) { return std::memcmp(a, b, 4 * sizeof(int32_t)) == 0; }

/* What the window was made with, kept to tell which options changed. */
struct window_snapshot {
    tt_display_options options;        // a plain copy: its pointers are never followed
    std::string title;
    bool has_title = false;
    int32_t first_fixed_color = 0;
    int32_t allotted_colors = 0;
    int32_t cube_request = 0;
    float pixels_per_cm[2] = {};
    int32_t pixel_size[2] = {};
    float pixel_aspect = 0.0f;         // 0 while no window is open
};

window_snapshot take_snapshot(const tt_display *display)
{
    window_snapshot s;
    if (!display->window_open) {
        std::memset(&s.options, 0, sizeof s.options);
        s.options.color_consolidation = -1.0f;
        return s;
    }
    s.options = display->options;
    if (display->options.title) {
        s.title.assign(display->options.title, static_cast<size_t>(display->options.title_length));
        s.has_title = true;
    }
    s.first_fixed_color = display->geometry.first_fixed_color;
    s.allotted_colors = display->geometry.allotted_colors;
    s.cube_request = display->geometry.cube_request;
    s.pixel_aspect = display->geometry.pixel_aspect_ratio;
    for (int i = 0; i < 2; ++i) {
        s.pixels_per_cm[i] = display->geometry.pixels_per_cm[i];
        s.pixel_size[i] = display->geometry.pixel_size[i];
    }
    return s;
}

/* The options that shape the window itself: when one of them changed, the
 * window is made again. */
bool window_options_unchanged(const window_snapshot &s, const tt_display *display)
{
    const tt_display_options &o = display->options;
    const tt_display_options &p = s.options;
    return p.double_buffering == o.double_buffering && p.force_black_and_white == o.force_black_and_white &&
           p.border == o.border && p.landscape_orientation == o.landscape_orientation &&
           p.disable_input == o.disable_input && p.disable_input_all == o.disable_input_all &&
           p.control_area == o.control_area && p.use_window_id == o.use_window_id &&
           p.use_window_id2 == o.use_window_id2 && p.use_colormap_id == o.use_colormap_id &&
           p.use_clip_override == o.use_clip_override && s.first_fixed_color == display->geometry.first_fixed_color &&
           s.allotted_colors == display->geometry.allotted_colors &&
           s.cube_request == display->geometry.cube_request && p.write_mask == o.write_mask &&
           p.anti_alias_on == o.anti_alias_on && p.anti_alias_value == o.anti_alias_value;
}

bool title_changed(const window_snapshot &s, const tt_display *display)
{
    const char *title = display->options.title;
    if (!title || !s.has_title)
        return (title != nullptr) != s.has_title;
    return s.title != std::string(title, static_cast<size_t>(display->options.title_length));
}

void mark_redraw_all(tt_display *display)
{
    display->change_word |= static_cast<int32_t>(UPDATE_REDRAW_ALL);
    display->pending_change_word = static_cast<int32_t>(UPDATE_REDRAW_ALL);
}

/* The rendition's window extents set back to the whole device window and
 * fitted into the display area again. */
tt_net_rendition *reset_window_extents(tt_net_rendition *r)
{
    r = replace_rendition(r, modify_extent_rendition(r));
    r->extent->extents[0] = -1.0f;
    r->extent->extents[1] = 1.0f;
    r->extent->extents[2] = -1.0f;
    r->extent->extents[3] = 1.0f;
    return replace_rendition(r, compute_window_pixel_extent(r));
}

/* The root rendition before the window is settled: the display's
 * defaults with every attribute above the display folded in. */
tt_net_rendition *fold_root(tt_display *display)
{
    tt_net_rendition *r = new_display_rendition(display);
    return replace_rendition(r, display_root_rendition(r));
}

/* The colour consolidation level an option value leaves of the device's
 * grey levels. */
int32_t consolidation_levels(const tt_display *display, float value)
{
    const int32_t levels = display->device.intensity_levels;
    if (value == 0.0f)
        return levels;
    const double wanted = 1.0 / static_cast<double>(value) + 0.5;
    int32_t n = wanted >= static_cast<double>(levels) ? levels : static_cast<int32_t>(wanted);
    return n < 2 ? 2 : n;
}

/* Whether a queued special event other than kind 'V' waits: updates do
 * not take interrupts then, so that the event is answered after a whole
 * picture. */
bool special_event_pending()
{
    tt_world *world = _TOLVAR;
    for (tt_object_header *e = world ? world->event_head : nullptr; e; e = e->next) {
        if (e->type != TYPE_SPECIAL_EVENT)
            continue;
        const tt_counted_text &kind = reinterpret_cast<tt_special_event *>(e)->type;
        if (!kind.text || kind.length <= 0 || kind.text[0] != 'V')
            return true;
    }
    return false;
}

/* Counts the update in among those the interrupt thread serves, starting
 * the thread for the first. */
void count_in_interrupt_thread(tt_display *display)
{
    tt_world *world = _TOLVAR;
    bool refused = false;
    {
        std::lock_guard<std::mutex> hold(g_interrupt_lock);
        display->interrupt_thread_counted = 0;
        if (!world || !display->options.update_interrupts || special_event_pending())
            return;
        if (world->running_updates > 0 || start_update_interrupt_thread(&refused)) {
            display->interrupt_thread_counted = -1;
            ++world->running_updates;
        }
    }
    // Reported outside the lock: an error handler may call back into the
    // system, and a thread that could not start leaves this update
    // uninterrupted rather than ending it.
    if (refused)
        report_update_interrupt_thread_refused();
}

/* The counterpart at the end of a pass: the last update out suspends the
 * thread; an interrupted update that is not restarted aborts the run. */
void count_out_interrupt_thread(tt_display *display)
{
    tt_world *world = _TOLVAR;
    std::lock_guard<std::mutex> hold(g_interrupt_lock);
    if (display->interrupt_thread_counted && world) {
        display->interrupt_thread_counted = 0;
        if (--world->running_updates <= 0) {
            world->running_updates = 0;
            suspend_update_interrupt_thread();
        }
    }
    if (display->interruption.interrupted && !restart_requested(display)) {
        if (tt_thread_context *context = current_context())
            update_state_of(context)->state = UPDATE_ABORT;
    }
}

/* Pixel sizes cached in the root's line, edge and marker parts are
 * computed again (a line or edge weight changed). */
void refresh_cached_sizes(tt_display *display)
{
    tt_net_rendition *r = display->root_rendition;
    if (!r)
        return;
    r = replace_rendition(r, modify_line_rendition(r));
    r->line->pixel_weight = -1;
    r = replace_rendition(r, modify_edge_rendition(r));
    r->edge->pixel_weight = -1;
    r = replace_rendition(r, modify_marker_rendition(r));
    r->marker->half_width = -1.0f;
    r->marker->half_height = -1.0f;
    display->root_rendition = r;
}

/* Marks the segments of the referenced-objects list for a redraw and
 * releases the list; answers whether it held anything. */
bool mark_referenced_segments(tt_display *display)
{
    if (!display->referenced)
        return false;
    for (tt_display_reference *entry = display->referenced; entry; entry = entry->next) {
        tt_object_header *object = entry->object;
        if (object && object->type == TYPE_INSTANCE)
            object = reinterpret_cast<tt_instance *>(object)->stands_for;
        tt_segment *segment = as_segment(object);
        if (!segment || !live(&segment->header) || !(segment->contains & DRAWABLE_CONTENTS))
            continue;
        if ((segment->header.change_flags & UPDATE_REDRAW_ALL_BUT_BACKGROUND) != UPDATE_REDRAW_ALL_BUT_BACKGROUND)
            mark_changed_and_update(&segment->header, UPDATE_REDRAW_ALL_BUT_BACKGROUND);
    }
    release_referenced_objects(&display->referenced);
    return true;
}

/* Ends the picture of a pass: through the "finish picture" routine bound
 * at the rendition, else the table's finish_picture. */
void finish_pass_picture(tt_display *display, tt_net_rendition *r)
{
    const int32_t show = display->options.double_buffering && !display->interruption.interrupted_by_input ? 1 : 0;
    if (r->callbacks && r->callbacks->routines[CALLBACK_FINISH_PICTURE])
        reinterpret_cast<tt_finish_picture_routine>(r->callbacks->routines[CALLBACK_FINISH_PICTURE])(r, show);
    else
        display->actions->finish_picture(r, show);
}

/* Draws the picture of one pass with the root rendition `root`; the
 * change word has been settled. */
void draw_pass(tt_display *display, tt_net_rendition *root, tt_segment *segment, bool swap)
{
    ++root->reference_count;  // held for the pass

    count_in_interrupt_thread(display);

    uint32_t change = static_cast<uint32_t>(display->change_word);
    if (display->device.color_mode == COLOR_MODE_MAPPED && !display->color_cube_allocated && segment &&
        (segment->contains & CONTAINS_SPECIAL_DRAWING)) {
        free_display_caches(display);
        setup_color_cube(display);
        display->change_word = static_cast<int32_t>(UPDATE_REDRAW_ALL);
        display->pending_change_word = static_cast<int32_t>(UPDATE_REDRAW_ALL);
        change = UPDATE_REDRAW_ALL;
    }

    // The colour table of a colour-mapped display is planned before the
    // picture opens; the plan may answer a root of its own.
    ++root->reference_count;
    tt_net_rendition *picture = replace_rendition(root, color_plan_and_draw(root));

    tt_driver_actions *actions = display->actions;
    actions->init_picture(picture);
    actions->undraw_quick_moves(picture);

    if (mark_referenced_segments(display) && segment) {
        change |= segment->header.change_flags | (swap ? segment->header.previous_changes : 0);
        display->change_word = static_cast<int32_t>(change);
    }

    // Without the driver clipping, what depends on the window's visibility
    // is drawn again; but not when the update holds nothing but quick
    // moves that this display draws over its saved picture: redrawing the
    // window whole for them would draw a large model again for every step
    // of a tool's rubber band. Marks that climbed out of a quick-moves
    // segment keep only the redraw, region, below and no-region bits; so
    // may a change in a subwindow or one marked only for a redraw, which
    // the marks report apart. A display that draws quick-moves segments
    // with the scene shares their stripped marks, and is drawn whole.
    const uint32_t now = static_cast<uint32_t>(display->change_word);
    const bool only_quick_moves = draws_quick_moves(display, picture) && (now & CHANGED_NO_REGION) &&
                                  !(now & QUICK_MOVE_STRIPPED_BITS) && !changed_outside_quick_moves(swap);
    if (!(picture->transform->flags & TRANSFORM_HARDWARE_CLIP_PLANES) && !only_quick_moves) {
        display->change_word |= static_cast<int32_t>(UPDATE_WINDOW_VISIBILITY);
        display->pending_change_word |= static_cast<int32_t>(UPDATE_WINDOW_VISIBILITY);
    }

    // The walk draws with a private copy whose passes start from the
    // display's pass request.
    tt_net_rendition *copy = clone_net_rendition(picture);
    copy = replace_rendition(copy, modify_flags_rendition(copy));
    copy->flags->words[0] = 0;
    copy->flags->words[1] = display->requested_passes;

    if (!update_interrupt_check(display) && segment)
        display->actions->draw_segment_tree(copy, segment);
    if (!update_interrupt_check(display))
        process_deferred_windows(display);
    if (tt_cut_state *cut = static_cast<tt_cut_state *>(display->cut_geometry); cut && cut->records)
        assemble_cut_loops(copy, segment, true, true);
    display->actions->draw_quick_moves(copy);
    if (display->options.display_stats)
        draw_statistics_overlay(copy);

    finish_pass_picture(display, copy);
    // The quick-moves segments the walk met are held only while the
    // picture is drawn: kept, one entry each per update would pile up for
    // as long as the display lives.
    free_quick_move_segments(display);
    count_out_interrupt_thread(display);
    free_net_rendition(copy);
    free_net_rendition(picture);
    free_net_rendition(root);
}

} // namespace

int32_t update_interrupt_check(tt_display *display)
{
    if (!display)
        return 0;
    if (display->interruption.interrupted)
        return display->interruption.interrupted;
    tt_thread_context *context = current_context();
    if (context && context->update_interrupt.load(std::memory_order_relaxed))
        return check_update_interrupt(display);
    tt_world *world = _TOLVAR;
    if (world && world->running_updates > 0)
        return 0;  // the interrupt thread raises the flag when it is time
    if (t_poll_counter == 0)
        return 0;
    t_poll_counter = (t_poll_counter & POLL_MASK) + 1;
    return t_poll_counter == 1 ? check_update_interrupt(display) : 0;
}

int32_t rendition_path_changed(tt_object_header *segment, tt_object_header *stop)
{
    for (tt_object_header *object = segment; object && object != stop; object = object->owner) {
        tt_segment *s = nullptr;
        if (object->type == TYPE_INSTANCE) {
            tt_object_header *target = reinterpret_cast<tt_instance *>(object)->stands_for;
            if (target && target->type == TYPE_INCLUDE)
                target = reinterpret_cast<tt_include *>(target)->included;
            s = as_segment(target);
            if (s && rendition_path_changed(&s->header, nullptr))
                return -1;
            continue;
        }
        s = as_segment(object);
        if (!s)
            break;
        for (const tt_object_header *a = s->attributes; a; a = a->next) {
            if (!live(a))
                return -1;
            if (a->type != TYPE_DRIVER && (a->change_flags & ATTRIBUTE_CHANGED))
                return -1;
        }
    }
    return 0;
}

tt_net_rendition *build_root_rendition(tt_display *display)
{
    if (!display)
        return nullptr;
    const window_snapshot snapshot = take_snapshot(display);
    tt_segment *segment = drawn_segment(display);

    tt_net_rendition *r = fold_root(display);
    compute_window_extents(display);
    // A new pixel shape makes the camera's cached matrices wrong: they are
    // dropped and the rendition is folded again from a fresh root.
    if (snapshot.pixel_aspect > 0.0f && snapshot.pixel_aspect != display->geometry.pixel_aspect_ratio) {
        if (tt_camera *camera = r->transform->camera)
            camera->matrices_valid = 0;
        free_net_rendition(r);
        r = fold_root(display);
    }
    if (r->transform->near_limit <= 0.0f && window_draw_services().compute_text_bounding && segment)
        window_draw_services().compute_text_bounding(r, segment);

    // From here on the display holds the new root: the window actions the
    // steps below call may read it, so it follows every replacement.
    free_net_rendition(display->root_rendition);
    display->root_rendition = r;

    if (((r->options->hsr_algorithm & HSR_SOFTWARE_BIT) || (r->options->technology & TECHNOLOGY_SOFTWARE_BIT)) &&
        segment && instance_object(display) == &segment->header && !(segment->contains & CONTAINS_SPECIAL_DRAWING))
        propagate_contains_flags(segment, CONTAINS_SPECIAL_DRAWING);

    r = replace_rendition(r, compute_window_pixel_extent(r));
    // A picture of the root draws its whole window: the transform's clip
    // rectangle is the window's pixel rectangle.
    r = replace_rendition(r, modify_transform_rendition(r));
    std::memcpy(r->transform->pixel_rectangle, r->extent->pixel_extents, sizeof r->transform->pixel_rectangle);
    std::memcpy(r->transform->unframed_rectangle, r->extent->pixel_extents, sizeof r->transform->unframed_rectangle);
    r->transform->flags |= TRANSFORM_SOME_OF_WINDOW | TRANSFORM_ALL_OF_WINDOW;
    display->root_rendition = r;
    int32_t extents[4];
    floor_extents(display, extents);

    tt_driver_actions &own = display->own_actions;
    if (r->options->visibility & VISIBLE_WINDOWS) {
        if (display->window_open && window_options_unchanged(snapshot, display)) {
            if (title_changed(snapshot, display)) {
                own.set_window_title(display);
            } else if (display->options.subscreen_moving && !same_extents(extents, display->window_position)) {
                own.move_window(display);
                std::memcpy(display->window_position, extents, sizeof extents);
                compute_window_extents(display);
                int32_t moved[4];
                floor_extents(display, moved);
                if (!same_extents(moved, extents)) {
                    r = reset_window_extents(r);
                    display->root_rendition = r;
                    floor_extents(display, extents);
                }
                mark_redraw_all(display);
            } else if (snapshot.pixel_size[0] != display->geometry.pixel_size[0] ||
                       snapshot.pixel_size[1] != display->geometry.pixel_size[1] ||
                       snapshot.pixels_per_cm[0] != display->geometry.pixels_per_cm[0] ||
                       snapshot.pixels_per_cm[1] != display->geometry.pixels_per_cm[1] ||
                       snapshot.options.force_gray_scale != display->options.force_gray_scale) {
                mark_redraw_all(display);
            } else if (snapshot.options.light_scaling != display->options.light_scaling) {
                display->change_word |= static_cast<int32_t>(UPDATE_REDRAW_ALL_BUT_BACKGROUND);
                display->pending_change_word |= static_cast<int32_t>(UPDATE_REDRAW_ALL_BUT_BACKGROUND);
            }
        } else {
            if (display->window_open) {
                own.destroy_window(display);
                display->window_open = 0;
            }
            display->second_window = 0;
            display->window = own.create_window(display);
            compute_window_extents(display);
            int32_t made[4];
            floor_extents(display, made);
            if (!same_extents(made, extents)) {
                r = reset_window_extents(r);
                display->root_rendition = r;
                floor_extents(display, extents);
            }
            std::memcpy(display->window_position, extents, sizeof extents);
            setup_color_cube(display);
            display->window_open = -1;
            display->change_word = static_cast<int32_t>(UPDATE_WINDOW_CREATED);
            display->pending_change_word = static_cast<int32_t>(UPDATE_REDRAW_ALL);
        }
        if (snapshot.options.gamma_correction != display->options.gamma_correction) {
            build_intensity_table(display, display->device.gamma_allowed && display->options.gamma_correction);
            free_display_caches(display);
            setup_color_cube(display);
            mark_redraw_all(display);
        }
        if (snapshot.options.color_consolidation != display->options.color_consolidation) {
            display->color_consolidation_levels = consolidation_levels(display, display->options.color_consolidation);
            display->change_word |= static_cast<int32_t>(UPDATE_REDRAW_ALL);
            display->pending_change_word |= static_cast<int32_t>(UPDATE_REDRAW_ALL);
        }
        if (r->transform->stereo_mode != STEREO_NONE && !display->device.stereo) {
            r = replace_rendition(r, modify_transform_rendition(r));
            display->root_rendition = r;
            r->transform->stereo_mode = STEREO_NONE;
            r = replace_rendition(r, rendition_apply_camera(r, r->transform->camera));
            display->root_rendition = r;
        }
    }
    display->root_rendition = r;
    display->requested_passes = r->flags->words[1];
    return r;
}

void free_quick_move_list(tt_display *display, tt_deferred_item **head)
{
    if (!display || !head)
        return;
    while (tt_deferred_item *item = *head) {
        *head = item->next;
        item->next = nullptr;  // freed alone, not with the rest of its chain
        // A quick-move entry holds a counted geometry item in its payload,
        // which the deferred-item release knows nothing of.
        if (item->kind == QUICK_MOVE_ENTRY && item->reference_count == 1 && item->payload) {
            release_reference(static_cast<tt_object_header *>(item->payload));
            item->payload = nullptr;
        }
        free_deferred_item(item);
    }
    tt_quick_move_lists &lists = display->quick_moves;
    if (!lists.draw)
        lists.draw_tail = &lists.draw;
    if (!lists.second)
        lists.second_tail = &lists.second;
}

void release_referenced_objects(tt_display_reference **head)
{
    if (!head)
        return;
    while (tt_display_reference *entry = *head) {
        *head = entry->next;
        if (entry->object)
            release_reference(entry->object);
        pool_free(sizeof *entry, entry);
    }
}

void close_invisible_display_window(tt_net_rendition *rendition)
{
    tt_display *display = rendition ? rendition->display : nullptr;
    if (!display)
        return;
    tt_driver_actions &own = display->own_actions;
    free_display_caches(display);
    own.init_picture(rendition);
    purge_font_caches(display);
    own.finish_picture(rendition, 0);
    if (tt_object_header *segment = instance_object(display); segment && display->driver)
        release_display_lists_in_subtree(segment, &display->driver->header);
    own.destroy_window(display);
    free_quick_move_list(display, &display->quick_moves.draw);
    free_quick_move_list(display, &display->quick_moves.second);
    free_quick_move_list(display, &display->quick_moves.undraw);
    release_referenced_objects(&display->referenced);
    display->window_open = 0;
}

int32_t default_update(tt_display *display)
{
    if (!display || display->picture_open)
        return -1;
    uint32_t saved_pending = static_cast<uint32_t>(display->pending_change_word);
    display->pending_change_word = 0;
    display->change_word = 0;
    if (!display->device.driver_type)
        refresh_device_information(display);
    if (t_poll_counter == 0)
        t_poll_counter = 1;

    tt_segment *segment = drawn_segment(display);
    tt_object_header *instance = instance_object(display);
    uint32_t accumulated = 0;
    int32_t restarts = 0;
    for (;;) {
        // Every change bit gathered so far is drawn again by a restarted pass.
        bool swap = swap_buffered(display);
        uint32_t change = static_cast<uint32_t>(display->change_word);
        if (instance)
            change |= instance->change_flags;
        change |= request_change_bits(display);
        if (swap)
            change |= saved_pending | (instance ? instance->previous_changes : 0);
        change |= accumulated;
        accumulated |= change;
        if (change & UPDATE_OPTIONS_CHANGED) {
            const tt_net_rendition *current = display->root_rendition;
            if (display->device.color_mode != COLOR_MODE_MAPPED ||
                (current && (current->options->hsr_algorithm & HSR_SOFTWARE_BIT)))
                change |= UPDATE_REDRAW_ALL;
            else if (color_map_changed(segment))
                change |= UPDATE_COLOR_MAP_ENTRIES;
        }
        display->change_word = static_cast<int32_t>(change);
        if (!(change & CHANGED_REDRAW))
            return -1;

        display->picture_open = -1;
        clear_interruption(display);
        display->own_actions.start_update(display);

        // A subscreen held for the window (a resize while the picture was
        // open) is not on the segment yet: the root is built again with it.
        tt_net_rendition *root = display->root_rendition;
        const bool keep_root = root && instance && instance->type == TYPE_SEGMENT &&
                               !held_display_subscreen(display, nullptr) && !rendition_path_changed(instance, nullptr);
        if (!keep_root) {
            root = build_root_rendition(display);
            if (!display->first_update_done) {
                if (root->callbacks && root->callbacks->routines[CALLBACK_DRIVER_STARTUP])
                    reinterpret_cast<tt_driver_startup_routine>(root->callbacks->routines[CALLBACK_DRIVER_STARTUP])(
                        root);
                display->first_update_done = -1;
            }
        }
        if (!update_interrupt_check(display)) {
            swap = swap_buffered(display);
            accumulated |= static_cast<uint32_t>(display->change_word);
            // A full redraw starts the device's update afresh (what an
            // earlier pass left half-drawn is abandoned).
            if ((static_cast<uint32_t>(display->change_word) & UPDATE_REDRAW_ALL) == UPDATE_REDRAW_ALL) {
                display->own_actions.finish_update(display);
                display->own_actions.start_update(display);
            }
            if (!update_interrupt_check(display)) {
                if (!(root->options->visibility & VISIBLE_WINDOWS)) {
                    if (display->window_open)
                        close_invisible_display_window(root);
                } else {
                    if (display->change_word & static_cast<int32_t>(UPDATE_REFRESH_CACHED_SIZES)) {
                        refresh_cached_sizes(display);
                        root = display->root_rendition;
                    }
                    if (display->driver)
                        display->driver->second_change_words = swap ? -1 : 0;
                    draw_pass(display, root, segment, swap);
                }
            }
        }
        display->own_actions.finish_update(display);
        display->picture_open = 0;

        if (!restart_requested(display))
            break;
        accumulated |= static_cast<uint32_t>(display->change_word);
        saved_pending |= static_cast<uint32_t>(display->pending_change_word);
        if (restarts++ == UPDATE_RESTART_LIMIT) {
            // A driver that keeps asking would hold the update for ever:
            // what is left waits for the next update.
            clear_restart(display);
            display->pending_change_word |= static_cast<int32_t>(accumulated | saved_pending);
            break;
        }
    }
    if (display->interruption.interrupted)
        display->pending_change_word |= static_cast<int32_t>(saved_pending | accumulated);
    return -1;
}

int32_t prepare_without_drawing(tt_display *display, int32_t with_selection)
{
    if (!display || display->picture_open)
        return -1;
    tt_object_header *instance = instance_object(display);
    display->change_word = instance ? static_cast<int32_t>(instance->change_flags) : 0;
    // A selection also re-derives after a change below that asks for no
    // redraw: settings that only steer picking (selectability, the
    // selection proximity) are read here, not by any picture.
    const int32_t wanted = static_cast<int32_t>(with_selection ? CHANGED_REDRAW | CHANGED_BELOW : CHANGED_REDRAW);
    if (!(display->change_word & wanted))
        return -1;
    if (!display->device.driver_type)
        refresh_device_information(display);
    display->picture_open = -1;
    clear_interruption(display);
    apply_display_driver_options(display);
    compute_window_extents(display);
    display->own_actions.start_update(display);
    tt_net_rendition *kept = display->root_rendition;
    if (kept)
        ++kept->reference_count;
    build_root_rendition(display);
    // A selection is about to run on what changed since the last update:
    // the actions it may use are those the selectability in the tree
    // allows now.
    if (with_selection)
        plan_selection_actions(display);
    free_net_rendition(display->root_rendition);
    display->root_rendition = kept;
    display->own_actions.finish_update(display);
    display->picture_open = 0;
    return -1;
}

namespace {

tt_net_rendition *reapply_camera(tt_net_rendition *rendition)
{
    if (!rendition || !rendition->transform)
        return rendition;
    return rendition_apply_camera(rendition, rendition->transform->camera);
}

/* The standard update action, the preparation answer of the display
 * queries and the camera service of the window drawing. */
struct default_update_registration {
    default_update_registration()
    {
        set_standard_action(&tt_driver_actions::update, &default_update);
        tt_display_query_routines routines = *display_query_routines();
        routines.prepare_without_drawing = &prepare_without_drawing;
        set_display_query_routines(&routines);
        tt_window_draw_services services = window_draw_services();
        services.apply_camera = &reapply_camera;
        set_window_draw_services(&services);
    }
} const default_update_registration_instance;

} // namespace
