/*
 * color_planning.cpp - color_plan_and_draw: the attributes collected
 * above a display, the walk of its visible tree for colours and colour
 * maps, slot assignment with compaction, the palette loads and the
 * contrast colours of black-and-white displays.
 *
 * Relies on the attribute records (colour, colour map, selectability,
 * visibility, rendering options with their locks, window frame), the
 * segment tree (segments.h), the copy-on-write modifiers of the net
 * rendition, the attribute fold (attribute_folding.h) and the driver's
 * set_color_map_entry action. Plans are small (a few hundred entries at
 * most): the entry lists are searched linearly.
 */
#include "update/color_planning.h"

#include <cstdio>
#include <cstring>

#include "attributes/attributes.h"
#include "attributes/color_attribute.h"
#include "attributes/color_map.h"
#include "attributes/color_targets.h"
#include "attributes/driver.h"
#include "attributes/reconcile.h"
#include "attributes/rendering_options.h"
#include "attributes/selectability.h"
#include "attributes/visibility.h"
#include "attributes/windows.h"
#include "database/change_words.h"
#include "database/segments.h"
#include "runtime/errors.h"
#include "runtime/memory_pool.h"
#include "update/attribute_folding.h"
#include "update/device_colors.h"
#include "update/display.h"
#include "update/net_rendition.h"

namespace {

// Works out which palette slots, contrast colours and selection actions a display needs, then
// folds the attributes above it into its rendition. color_plan_and_draw gathers the ancestors'
// lists into a tt_collected, then walks the segments below, adding colours and colour maps to the
// display's plan and action bits to the driver's mask. A plan keeps two generations of lists:
// entries met again move over with their slots, and assign_color_indices frees the rest before
// handing out new ones. In the shared slot words 0 marks a free slot. prepare_rendition runs last,
// once slots and contrast colours are settled.
static_assert(LOCK_WORDS == RENDITION_LOCK_WORDS, "attribute locks and the options part's locks have one layout");

/* Flag bits colour planning reads: of a segment's flags ... */
constexpr uint32_t PLAN_HAS_WINDOW = SEGMENT_HAS_WINDOW;
constexpr uint32_t PLAN_WINDOWS_OFF = SEGMENT_WINDOWS_OFF;
/* ... and of its contains word. The bit above the selectable windows is
 * set where windows show whatever the visibility passed down says. */
constexpr uint32_t PLAN_WINDOWS_FORCED = 0x400000;
// Tested on the display's own segment before a walk that only gathers actions: with neither bit
// set there is nothing below to ask, and the walk is skipped.
constexpr uint32_t PLAN_SELECTABLE = CONTAINS_SELECTABLE_GEOMETRY | CONTAINS_SELECTABLE_WINDOWS;
// A style reference is followed only when its source contains one of these bits, so styles that
// could add neither a colour nor an action cost one test.
constexpr uint32_t PLAN_STYLE_WITH_MAPS = CONTAINS_COLOR | CONTAINS_SELECTABLE_GEOMETRY | CONTAINS_CAMERA_CALLBACKS |
                                          CONTAINS_SELECTABLE_WINDOWS | PLAN_WINDOWS_FORCED;
constexpr uint32_t PLAN_STYLE_WITHOUT_MAPS = PLAN_STYLE_WITH_MAPS & ~CONTAINS_COLOR;
/* Visibility bits of geometry that can be selected. */
constexpr uint32_t PLAN_SELECTABLE_KINDS = 0x3F3CFF;
/* The visibility bit of windows. */
constexpr uint32_t PLAN_VISIBLE_WINDOWS = CONTAINS_WINDOWS;
/* Change bits of an attribute or a reference changed since the last
 * completed update (or before an aborted one). */
constexpr uint32_t PLAN_CHANGED = 0xC00;
// Segments and references report a change with different bits; together they are PLAN_CHANGED
// (0x400 | 0x800 = 0xC00). walk_children picks the bit by the kind of item, while attributes and
// style references are tested against both.
constexpr uint32_t PLAN_SEGMENT_CHANGED = 0x400;
constexpr uint32_t PLAN_REFERENCE_CHANGED = 0x800;
/* The display's update flag that asks for the palette to be loaded again. */
constexpr int32_t PLAN_RELOAD_PALETTE = 0x4000;
/* Colour targets that give no colour of their own. */
constexpr uint32_t PLAN_NON_COLOR_TARGETS = TARGET_LIGHTING | TARGET_AMBIENT;
/* The last attribute type the collection above the display reads. */
constexpr uint8_t PLAN_LAST_COLLECTED_TYPE = TYPE_MARKER_SIZE;
/* Nesting bound of style references and of the tree walk. */
constexpr int PLAN_MAXIMUM_DEPTH = 256;

// The doubled percent sign survives the first formatting step as a plain %d, which the second step
// fills with the colour maps' count.
const char *const SHORTAGE_MESSAGE = "You need %d regular, %d 'fixed', and %%d 'color map' colors,";

/* ---- the attributes above the display ---- */

struct tt_collected {
    // Word 0 has one bit per attribute type, and the word COLOR_LOCK_WORD_KINDS one bit per colour
    // kind. These are the locks in force for the list being read, not those the list itself sets.
    uint32_t locks[RENDITION_LOCK_WORDS];
    // Must start as all ones, which both callers of collect_above see to after zeroing the record:
    // a kind that no ancestor mentions counts as visible.
    uint32_t visibility;
    uint32_t selectable[4];              // over, down, either, still
    uint32_t selectable_specified;
    bool selectability_seen;
    // This and the next two pointers are borrowed from the attribute lists. A later record
    // replaces an earlier one, so the innermost unlocked record wins.
    tt_color_map *color_map;
    tt_window_frame *window_frame;
    tt_object_header *marker_size;
    tt_color color;                      // merged items; nodes owned
    bool color_seen;
};

// Turns the four selectability words into action bits, one per word: over asks for release, down
// for press, either for motion, still for drag. A word counts as soon as any bit is set, so {0, 4,
// 0, 0} gives the press action alone.
uint32_t selection_actions(const uint32_t words[4])
{
    uint32_t actions = 0;
    if (words[0])
        actions |= SELECTION_ACTION_RELEASE;
    if (words[1])
        actions |= SELECTION_ACTION_PRESS;
    if (words[2])
        actions |= SELECTION_ACTION_MOTION;
    if (words[3])
        actions |= SELECTION_ACTION_DRAG;
    return actions;
}

// Bits are only added here, so the mask grows while the tree is walked. The two entry points reset
// it to 0 before they start.
void accept_selection_actions(tt_display *display, const tt_selectability *s)
{
    const uint32_t words[4] = {s->over, s->down, s->either, s->still};
    if (display->driver)
        display->driver->selection_mask |= selection_actions(words);
}

// Lets the callers skip a walk that could add nothing more to the mask. A display without a driver
// answers false, having no mask to fill.
bool all_actions_accepted(const tt_display *display)
{
    return display->driver && (display->driver->selection_mask & SELECTION_ACTIONS_ALL) == SELECTION_ACTIONS_ALL;
}

// Merges one colour record into the collected items, leaving out the locked kinds. With all kinds
// locked it returns early, and color_seen stays as it was.
void collect_color(tt_collected *c, const tt_color *record)
{
    const uint32_t locked = c->locks[COLOR_LOCK_WORD_KINDS] & TARGET_EVERYTHING;
    if (locked == TARGET_EVERYTHING)
        return;
    tt_color setting{};
    // The targets are masked on a private copy because the record belongs to the database, which
    // other readers share. The copy is freed again below; the merged nodes in c->color are freed
    // by whoever owns the tt_collected.
    setting.nodes = copy_color_nodes(record->nodes);
    for (tt_color_node *n = setting.nodes; n; n = n->next)
        n->targets &= ~locked;
    merge_color_nodes(&c->color, &setting);
    free_color_nodes(setting.nodes);
    c->color_seen = true;
}

// Reads one attribute list into the collection, entering style sources at the place where the
// style stands, so attributes after the style override what it set. Lock changes go to next_locks
// while the tests use c->locks: a list, its styles included, cannot lock out its own attributes.
void collect_list(tt_collected *c, tt_object_header *first, uint32_t *next_locks, int depth)
{
    // The early break relies on lists being ordered by attribute type.
    for (tt_object_header *a = first; a; a = a->next) {
        if (a->type > PLAN_LAST_COLLECTED_TYPE)
            break;
        if (!live(a) || (c->locks[0] & (1u << a->type)))
            continue;
        switch (a->type) {
        case TYPE_STYLE: {
            tt_segment *source = as_segment(reinterpret_cast<tt_style_reference *>(a)->source);
            if (source && depth < PLAN_MAXIMUM_DEPTH)
                collect_list(c, source->attributes, next_locks, depth + 1);
            break;
        }
        case TYPE_RENDERING_OPTIONS: {
            const tt_attribute_locks &l = rendering_options_of(a)->locks;
            // Only the bits under the mask change. With next_locks 0110, mask 0011 and values 0001
            // the result is 0101: the low two bits are taken from the values and the upper two are
            // kept.
            for (int w = 0; w < RENDITION_LOCK_WORDS; ++w)
                next_locks[w] = (next_locks[w] & ~l.masks[w]) | (l.values[w] & l.masks[w]);
            break;
        }
        case TYPE_SELECTABILITY: {
            const auto *s = reinterpret_cast<tt_selectability *>(a);
            const uint32_t words[4] = {s->over, s->down, s->either, s->still};
            // Merged bit by bit like the locks: a nearer record replaces just the bits it
            // specifies and leaves an ancestor's others standing.
            for (int i = 0; i < 4; ++i)
                c->selectable[i] = (c->selectable[i] & ~s->specified) | (words[i] & s->specified);
            c->selectable_specified |= s->specified;
            c->selectability_seen = true;
            break;
        }
        case TYPE_VISIBILITY: {
            const auto *v = reinterpret_cast<tt_visibility *>(a);
            c->visibility = (c->visibility & ~v->kind_mask) | (v->kind_value & v->kind_mask);
            break;
        }
        case TYPE_COLOR_MAP:
            c->color_map = reinterpret_cast<tt_color_map *>(a);
            break;
        case TYPE_COLOR:
            collect_color(c, reinterpret_cast<tt_color *>(a));
            break;
        case TYPE_WINDOW_FRAME:
            c->window_frame = reinterpret_cast<tt_window_frame *>(a);
            break;
        case TYPE_MARKER_SIZE:
            c->marker_size = a;
            break;
        default:
            break;
        }
    }
}

/* Collects the lists from the root down to the display's segment,
 * outermost first; a list's lock changes take effect below it. */
void collect_above(tt_collected *c, tt_segment *segment)
{
    // Owners can only be followed upwards, so the chain is stored innermost first and then read
    // backwards. The array bounds the climb at PLAN_MAXIMUM_DEPTH segments.
    tt_segment *chain[PLAN_MAXIMUM_DEPTH];
    int count = 0;
    for (tt_segment *s = segment; s && count < PLAN_MAXIMUM_DEPTH; s = as_segment(s->header.owner))
        chain[count++] = s;
    while (count > 0) {
        uint32_t next_locks[RENDITION_LOCK_WORDS];
        // Starting from the locks in force makes them accumulate down the chain; the copy back
        // after the list is what brings this list's changes into force for the next segment.
        std::memcpy(next_locks, c->locks, sizeof next_locks);
        collect_list(c, chain[--count]->attributes, next_locks, 0);
        std::memcpy(c->locks, next_locks, sizeof next_locks);
    }
}

/* ---- the plan's lists ---- */

uint32_t quantize(const tt_color_plan *plan, float value)
{
    const float v = value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
    // Taking 0.001 off the level count keeps 1.0 inside the top level. With 256 levels 1.0 gives
    // 255.999 and truncates to 255, and 0.5 gives 127.9995, so 127; with 2 levels 0.5 gives
    // 0.9995, so 0.
    const int32_t byte = static_cast<int32_t>(v * (static_cast<float>(plan->channel_levels) - 0.001f));
    return static_cast<uint32_t>(byte < 0 ? 0 : byte > 255 ? 255 : byte);
}

uint32_t color_word(const tt_color_plan *plan, const float rgb[3])
{
    // The alpha byte is set on every colour, black included, so a colour word is never 0. The slot
    // searches depend on this, because they take a word of 0 for a free slot.
    return 0xFF000000u | quantize(plan, rgb[0]) << 16 | quantize(plan, rgb[1]) << 8 | quantize(plan, rgb[2]);
}

/* The colour a colour item contributes, or false. */
bool item_color(const tt_color_node *n, float rgb[3])
{
    // An item naming only lighting or ambient kinds is refused, but one that names any other kind
    // as well still counts. When the answer is false, rgb is left unset and must not be read.
    if (!(n->targets & ~PLAN_NON_COLOR_TARGETS))
        return false;
    if (n->kind == COLOR_NODE_RGB) {
        std::memcpy(rgb, n->rgb, sizeof n->rgb);
        return true;
    }
    // Of a whole material only the diffuse colour asks for a slot; a material without one
    // contributes nothing.
    if (n->kind == COLOR_NODE_MATERIAL && (n->material.flags & MATERIAL_DIFFUSE)) {
        std::memcpy(rgb, n->material.diffuse, sizeof n->material.diffuse);
        return true;
    }
    return false;
}

void add_color_items(tt_color_plan *plan, const tt_color *record)
{
    float rgb[3];
    // The entry found is not needed here: looking a colour up is what puts it into the current
    // list, and a colour met twice finds the same entry.
    for (const tt_color_node *n = record->nodes; n; n = n->next)
        if (item_color(n, rgb))
            find_regular_color_entry(plan, rgb);
}

void free_regular_entries(tt_color_plan *plan, tt_regular_color_entry *entry)
{
    while (entry) {
        tt_regular_color_entry *next = entry->next;
        // Clearing the word is what gives the slot back. Entries that never received a slot have
        // none to clear.
        if (entry->slot != COLOR_SLOT_NONE && entry->slot < plan->slot_count)
            plan->words[entry->slot] = 0;
        pool_free(sizeof *entry, entry);
        entry = next;
    }
}

void free_map_entries(tt_color_plan *plan, tt_color_map_entry *entry)
{
    while (entry) {
        tt_color_map_entry *next = entry->next;
        if (entry->slot != COLOR_SLOT_NONE)
            for (int32_t i = 0; i < entry->count && entry->slot + i < plan->slot_count; ++i)
                plan->words[entry->slot + i] = 0;
        // Drops the reference find_color_map_entry took when it made the entry. Until then the
        // attribute's colours can be read through the entry.
        release_reference(&entry->attribute->header);
        pool_free(sizeof *entry, entry);
        entry = next;
    }
}

/* The current lists become the previous plan's; the current ones start
 * empty. Whatever the previous plan still held is released first. */
void start_new_plan(tt_color_plan *plan)
{
    // Both previous lists are already empty when the last plan went through assign_color_indices,
    // so this matters only for a plan that was started but not assigned.
    free_regular_entries(plan, plan->previous_regular);
    free_map_entries(plan, plan->previous_maps);
    plan->previous_regular = plan->regular;
    plan->previous_maps = plan->maps;
    plan->regular = nullptr;
    plan->maps = nullptr;
}

/* ---- slots ---- */

void force_full_redraw(tt_display *display)
{
    // Needed whenever an entry moves to another slot: pixels already on the display still hold the
    // old slot number and would show whatever colour is loaded there next.
    display->change_word = DISPLAY_REDRAW_ALL;
    display->pending_change_word = DISPLAY_REDRAW_ALL;
}

// Warns at most once in the life of a plan: the flag is set when the plan is made and cleared
// here. The counts take in entries that have no slot, so they tell what the picture needs and not
// what it was given.
void report_shortage(tt_display *display)
{
    tt_color_plan *plan = display->color_plan;
    if (!plan->report)
        return;
    plan->report = 0;
    int32_t regular = 0, mapped = 0;
    for (const tt_regular_color_entry *e = plan->regular; e; e = e->next)
        ++regular;
    for (const tt_color_map_entry *e = plan->maps; e; e = e->next)
        mapped += e->count;
    // Composed in two steps: the regular and fixed counts first, which
    // leaves the colour maps' count to fill.
    char format[160], line[200];
    // With 12 regular colours, 32 fixed ones and maps of 64 entries, this step yields "You need 12
    // regular, 32 'fixed', and %d 'color map' colors," and the next one puts 64 in place of the
    // %d.
    std::snprintf(format, sizeof format, SHORTAGE_MESSAGE, static_cast<int>(regular),
                  static_cast<int>(plan->fixed_count));
    std::snprintf(line, sizeof line, format, static_cast<int>(mapped));
    report_error_line(ERROR_COLOR_SHORTAGE, SEVERITY_WARNING, line);
}

/* Writes the colours of a colour-map entry into its run and loads them. */
void load_color_map_run(tt_display *display, const tt_color_map_entry *entry)
{
    tt_color_plan *plan = display->color_plan;
    // The entry must already have a slot. Writing the words also marks the run as taken, because
    // colour words are never 0.
    for (int32_t i = 0; i < entry->count; ++i) {
        const int32_t slot = entry->slot + i;
        if (slot >= plan->slot_count)
            break;
        const tt_material &m = entry->attribute->entries[i];
        plan->words[slot] = color_word(plan, m.diffuse);
        load_palette_entry(display, slot);
    }
}

/* The first slot of a run of `count` free slots inside the colour-map
 * area, or COLOR_SLOT_NONE. */
uint16_t find_free_run(const tt_color_plan *plan, int32_t count)
{
    // Any used slot resets the run, so the slots counted are adjacent. With slots 3, 4 and 5 free
    // and a count of 3, the run reaches 3 at s = 5 and the answer is 5 - 3 + 1 = 3. The count must
    // be positive, which find_color_map_entry ensures for its entries.
    int32_t run = 0;
    for (int32_t s = plan->map_start; s < plan->map_start + plan->map_size; ++s) {
        run = plan->words[s] == 0 ? run + 1 : 0;
        if (run == count)
            return static_cast<uint16_t>(s - count + 1);
    }
    return COLOR_SLOT_NONE;
}

// Finds a run at the boundary, trying the cheapest way first. Compacting the maps collects their
// free slots just below the boundary; compacting the regular colours then collects theirs just
// above it. Both may reload palette entries and force a full redraw, so each is tried only after a
// plain reservation failed. On final failure the shortage is reported and COLOR_SLOT_NONE
// answered.
uint16_t reserve_color_run_compacting(tt_display *display, int32_t count)
{
    tt_color_plan *plan = display->color_plan;
    uint16_t slot = reserve_color_run(plan, count);
    if (slot == COLOR_SLOT_NONE) {
        compact_color_map_area(display);
        slot = reserve_color_run(plan, count);
    }
    if (slot == COLOR_SLOT_NONE) {
        compact_regular_colors(display);
        slot = reserve_color_run(plan, count);
    }
    if (slot == COLOR_SLOT_NONE)
        report_shortage(display);
    return slot;
}

/* ---- the tree walk ---- */

struct tt_plan_walk {
    // The display is there for its driver's selection mask, to which both kinds of walk add.
    tt_display *display;
    tt_color_plan *plan;  // null when only selection actions are gathered
};

// Walks one list and answers the visibility in force after it, which the caller passes on to the
// children. Style sources are read in place with the same settings, and their visibility changes
// carry on into the rest of this list.
uint32_t walk_attribute_list(tt_plan_walk &w, tt_object_header *first, bool with_maps, uint32_t visibility,
                             int32_t reload, int depth)
{
    // Ending the list at visibility spares an actions-only walk the colour attributes; like the
    // break below, it relies on lists being ordered by type.
    const uint8_t last = with_maps ? TYPE_COLOR : TYPE_VISIBILITY;
    for (tt_object_header *a = first; a; a = a->next) {
        if (a->type > last)
            break;
        if (!live(a))
            continue;
        switch (a->type) {
        case TYPE_STYLE: {
            tt_segment *source = as_segment(reinterpret_cast<tt_style_reference *>(a)->source);
            const uint32_t wanted = with_maps ? PLAN_STYLE_WITH_MAPS : PLAN_STYLE_WITHOUT_MAPS;
            // A changed style reference sets the reload flag for its source's list only; the
            // attributes that follow in this list keep the caller's flag.
            if (source && (source->contains & wanted) && depth < PLAN_MAXIMUM_DEPTH)
                visibility = walk_attribute_list(w, source->attributes, with_maps, visibility,
                                                 reload || (a->change_flags & PLAN_CHANGED), depth + 1);
            break;
        }
        case TYPE_SELECTABILITY:
            accept_selection_actions(w.display, reinterpret_cast<tt_selectability *>(a));
            break;
        case TYPE_VISIBILITY: {
            const auto *v = reinterpret_cast<tt_visibility *>(a);
            visibility = (visibility & ~v->kind_mask) | (v->kind_value & v->kind_mask);
            break;
        }
        case TYPE_COLOR_MAP:
            if (w.plan)
                find_color_map_entry(w.plan, reinterpret_cast<tt_color_map *>(a), reload);
            break;
        case TYPE_COLOR:
            if (w.plan)
                add_color_items(w.plan, reinterpret_cast<tt_color *>(a));
            break;
        default:
            break;
        }
    }
    return visibility;
}

void walk_children(tt_plan_walk &w, tt_segment *segment, bool with_maps, uint32_t visibility, int32_t reload,
                   int depth);

// Decides whether a segment is entered and how much of it is read. Where colours lie in or below
// it, its list is read for maps, colours and actions; elsewhere just for actions, and then only if
// something selectable could show. Once colours are dropped they stay dropped further down, which
// relies on the contains word covering everything beneath the segment.
void walk_segment(tt_plan_walk &w, tt_segment *s, bool with_maps, uint32_t visibility, int32_t reload, int depth)
{
    const uint32_t flags = s->segment_flags, contains = s->contains;
    // A segment without a window is always let through this test. One with a window must not have
    // its windows switched off, and windows must be visible here or forced to show.
    const bool entered = !(flags & PLAN_HAS_WINDOW) ||
                         (!(flags & PLAN_WINDOWS_OFF) &&
                          ((visibility & PLAN_VISIBLE_WINDOWS) || (contains & PLAN_WINDOWS_FORCED)));
    if (!entered || depth >= PLAN_MAXIMUM_DEPTH)
        return;
    if (with_maps && (contains & CONTAINS_COLOR) && w.plan) {
        const uint32_t v = walk_attribute_list(w, s->attributes, true, visibility, reload, depth);
        walk_children(w, s, true, v, reload, depth + 1);
        return;
    }
    // No colours lie here, so only actions are left to find, and once all are accepted there are
    // none to add. Walks without maps are not tested here, since their callers check before
    // starting them.
    if (with_maps && all_actions_accepted(w.display))
        return;
    // Selectable geometry counts if some selectable kind is visible, or regardless of visibility
    // if the segment contains camera callbacks.
    const bool selectable_geometry = (contains & CONTAINS_SELECTABLE_GEOMETRY) &&
                                     ((visibility & PLAN_SELECTABLE_KINDS) || (contains & CONTAINS_CAMERA_CALLBACKS));
    const bool selectable_windows =
        (contains & CONTAINS_SELECTABLE_WINDOWS) &&
        ((flags & PLAN_HAS_WINDOW) || (contains & CONTAINS_WINDOWS)) &&
        ((visibility & PLAN_VISIBLE_WINDOWS) || (contains & PLAN_WINDOWS_FORCED));
    if (!selectable_geometry && !selectable_windows)
        return;
    // The visibility gained from this list goes to the children alone; the segment's siblings keep
    // the value passed in.
    const uint32_t v = walk_attribute_list(w, s->attributes, false, visibility, reload, depth);
    walk_children(w, s, false, v, reload, depth + 1);
}

void walk_children(tt_plan_walk &w, tt_segment *segment, bool with_maps, uint32_t visibility, int32_t reload,
                   int depth)
{
    for (tt_object_header *item = segment->contents; item; item = item->next) {
        if (!live(item))
            continue;
        // A change of an item asks for the colour maps met from it on to
        // be loaded again.
        if (with_maps && (item->change_flags & (is_segment(item) ? PLAN_SEGMENT_CHANGED : PLAN_REFERENCE_CHANGED)))
            reload = -1;
        if (tt_segment *target = include_target(item))
            walk_segment(w, target, with_maps, visibility, reload, depth);
    }
}

/* The walk below the display's segment (its subsegments and includes). */
void walk_display_tree(tt_plan_walk &w, tt_segment *segment, bool with_maps, uint32_t visibility, int32_t reload)
{
    if (segment && segment->contents)
        walk_children(w, segment, with_maps, visibility, reload, 0);
}

/* ---- contrast colours ---- */

void set_contrast_colors(tt_display *display, const tt_collected &c)
{
    // Both stay 0 when a display of the remaining modes has no plan to take slots from.
    uint32_t light = 0, dark = 0;
    // A level count of 1 or less says nothing usable and is taken as 256. For direct colour the
    // top level is then 255 and light becomes 0xFFFFFFFF.
    const int32_t levels = display->device.intensity_levels > 1 ? display->device.intensity_levels : 256;
    tt_color_plan *plan = nullptr;
    switch (display->device.color_mode) {
    case COLOR_MODE_DIRECT: {
        const uint32_t top = static_cast<uint32_t>(levels - 1 > 255 ? 255 : levels - 1);
        light = 0xFF000000u | top << 16 | top << 8 | top;
        dark = 0xFF000000u;
        break;
    }
    case COLOR_MODE_GREY_LEVELS:
        light = static_cast<uint32_t>(levels - 1);
        dark = 0;
        break;
    default:
        plan = display_color_plan(display);
        if (plan) {
            // The plan is reduced to white and black. Colours and maps of the last plan move to
            // the previous lists, and assign_color_indices gives their slots back. White and black
            // found among them keep the slots they had.
            start_new_plan(plan);
            const float white[3] = {1, 1, 1}, black[3] = {0, 0, 0};
            tt_regular_color_entry *w = find_regular_color_entry(plan, white);
            tt_regular_color_entry *b = find_regular_color_entry(plan, black);
            assign_color_indices(display);
            light = w->slot;
            dark = b->slot;
        }
        break;
    }
    bool swapped = false;
    // The first collected item that colours windows and has a colour of its own decides; without
    // one the window counts as dark and nothing is swapped.
    for (const tt_color_node *n = c.color.nodes; n; n = n->next) {
        float rgb[3];
        if (!(n->targets & TARGET_WINDOW) || !item_color(n, rgb))
            continue;
        // On a light window the first colour becomes the dark one, so that it stands out. A white
        // window with 256 direct levels gives the pair 0xFF000000, 0xFFFFFFFF; a dark window gives
        // them the other way round.
        swapped = color_grey(rgb) >= 0.5f;
        break;
    }
    display->black_and_white[0] = swapped ? dark : light;
    display->black_and_white[1] = swapped ? light : dark;
    if (plan) {
        plan->contrast[0] = display->black_and_white[0];
        plan->contrast[1] = display->black_and_white[1];
        plan->contrast_swapped = swapped ? -1 : 0;
    }
}

/* ---- the rendition ---- */

/* Replaces *r by `next`, dropping the intermediate root the call made. */
void step(tt_net_rendition **r, tt_net_rendition *next, const tt_net_rendition *given)
{
    // The given rendition stays the caller's and is never freed here. Any other root that a call
    // has replaced was made along the way, and would be lost if it were not freed now.
    if (next != *r && *r != given)
        free_net_rendition(*r);
    *r = next;
}

// Folds the collected attributes into the rendition and then makes the extent part repeat the
// window part's colours, pattern and image. The answer is the given rendition itself when nothing
// had to change, otherwise a new root for the caller.
tt_net_rendition *prepare_rendition(tt_net_rendition *given, tt_collected &c)
{
    tt_net_rendition *r = given;
    // The attributes above the display apply whatever the locks in force
    // say: the locks are set aside while they are folded in.
    uint32_t saved[RENDITION_LOCK_WORDS];
    std::memcpy(saved, r->options->locks, sizeof saved);
    bool cleared = false;
    // When no lock is set there is nothing to put aside, and the options part need not be copied.
    for (uint32_t w : saved)
        cleared = cleared || w != 0;
    if (cleared) {
        step(&r, modify_options_rendition(r), given);
        std::memset(r->options->locks, 0, sizeof saved);
    }
    if (c.color_map) {
        step(&r, rendition_apply_attributes(r, &c.color_map->header, FOLD_FIRST_ONLY), given);
    }
    if (c.color_seen) {
        // The merged items live in a local record, so it is given the type and the null link of a
        // one-element list before it is folded like a database attribute.
        c.color.header.type = TYPE_COLOR;
        c.color.header.next = nullptr;
        step(&r, rendition_apply_attributes(r, &c.color.header, FOLD_FIRST_ONLY), given);
    }
    if (c.marker_size)
        step(&r, rendition_apply_attributes(r, c.marker_size, FOLD_FIRST_ONLY), given);
    if (cleared) {
        // Modifiable options are asked for again because the folds may have answered another root
        // since the locks were cleared.
        step(&r, modify_options_rendition(r), given);
        std::memcpy(r->options->locks, saved, sizeof saved);
    }

    const tt_window_rendition *window = r->window;
    const tt_extent_rendition *extent = r->extent;
    const uint32_t framed = c.window_frame && c.window_frame->value ? EXTENT_FRAMED : 0;
    // Compared first so that an extent part already in step with the window is not copied. The
    // framed flag counts as equal when no frame is asked for, since it is only ever added here.
    const bool same = extent->window_color == window->color[0] &&
                      extent->window_contrast_color == window->contrast_color[0] &&
                      std::memcmp(extent->window_color_rgb, window->color_rgb, sizeof window->color_rgb) == 0 &&
                      std::memcmp(extent->window_contrast_rgb, window->contrast_rgb, sizeof window->contrast_rgb) ==
                          0 &&
                      extent->pattern == window->pattern && extent->transparent == 0 &&
                      extent->image == window->image && (extent->flags & framed) == framed;
    if (!same) {
        step(&r, modify_extent_rendition(r), given);
        tt_extent_rendition *e = r->extent;
        // Read again because step may have freed the root through which the earlier pointer was
        // obtained.
        window = r->window;
        e->window_color = window->color[0];
        e->window_contrast_color = window->contrast_color[0];
        std::memcpy(e->window_color_rgb, window->color_rgb, sizeof e->window_color_rgb);
        std::memcpy(e->window_contrast_rgb, window->contrast_rgb, sizeof e->window_contrast_rgb);
        e->pattern = window->pattern;
        e->transparent = 0;
        if (e->image != window->image) {
            // The extent part holds a counted reference of its own to the image, so the new image
            // gains one before the old one is released. A window without an image adds none.
            if (window->image)
                add_reference(window->image);
            release_reference(e->image);
            e->image = window->image;
        }
        e->flags |= framed;
    }
    return r;
}

} // namespace

/* ---- the plan ---- */

tt_color_plan *display_color_plan(tt_display *display)
{
    // Makes the plan on first use and answers the same one afterwards. The answer is null for a
    // null display, for a device without colours and for a table too large for slot numbers, so
    // callers must test it.
    if (!display)
        return nullptr;
    if (display->color_plan)
        return display->color_plan;
    const int32_t first = display->device.first_color_index > 0 ? display->device.first_color_index : 0;
    if (!display->color_table) {
        const int64_t entries = static_cast<int64_t>(first) + display->device.color_count;
        if (display->device.color_count <= 0 || entries > COLOR_SLOT_NONE)
            return nullptr;
        display->color_table_count = static_cast<int32_t>(entries);
        display->color_table = static_cast<float *>(pool_alloc_array(static_cast<size_t>(entries) * 3, sizeof(float)));
        // No loaded channel is negative, so -1 marks an entry that has not been loaded yet.
        // color_plan_and_draw tests the first one.
        for (int64_t i = 0; i < entries * 3; ++i)
            display->color_table[i] = -1.0f;
    }
    // Capping the count at COLOR_SLOT_NONE keeps every real slot number below it, so the value can
    // stand for having no slot.
    const int32_t slots = display->color_table_count < COLOR_SLOT_NONE ? display->color_table_count : COLOR_SLOT_NONE;
    if (slots <= first)
        return nullptr;
    auto *plan = static_cast<tt_color_plan *>(pool_alloc_zeroed(sizeof(tt_color_plan)));
    plan->slot_count = slots;
    plan->words = static_cast<uint32_t *>(pool_alloc_array(static_cast<size_t>(slots), sizeof(uint32_t)));
    std::memset(plan->words, 0, sizeof(uint32_t) * static_cast<size_t>(slots));
    const int32_t levels = display->device.intensity_levels;
    // At least 2 levels, so that the division by channel_levels - 1 in load_palette_entry cannot
    // be by zero, and at most 256, so that a channel fits one byte of the word.
    plan->channel_levels = levels < 2 ? 256 : levels > 256 ? 256 : levels;
    plan->map_start = first;
    // From here on boundary equals map_start + map_size. The map area lies below it, the regular
    // zone runs from it for regular_size slots, and the fixed colours lie above that zone. The map
    // area starts empty and takes slots from the regular zone as maps need them.
    plan->boundary = first;
    plan->map_size = 0;
    const int32_t managed = slots - first;
    const int32_t fixed = display->geometry.cube_entries;
    plan->fixed_count = fixed < 0 ? 0 : fixed > managed ? managed : fixed;
    // With 256 slots from index 0 and 32 cube entries, the regular zone gets 224 slots. The search
    // starts at slot 223, and slots 224 to 255 are left to the fixed colours.
    plan->regular_size = managed - plan->fixed_count;
    plan->regular_search = plan->boundary + plan->regular_size - 1;
    plan->report = -1;
    display->color_plan = plan;
    return plan;
}

void free_color_plan(tt_display *display)
{
    tt_color_plan *plan = display ? display->color_plan : nullptr;
    if (!plan)
        return;
    // The entries go before the words, because freeing an entry clears its slots in them.
    free_regular_entries(plan, plan->regular);
    free_regular_entries(plan, plan->previous_regular);
    free_map_entries(plan, plan->maps);
    free_map_entries(plan, plan->previous_maps);
    pool_free(sizeof(uint32_t) * static_cast<size_t>(plan->slot_count), plan->words);
    pool_free(sizeof *plan, plan);
    display->color_plan = nullptr;
}

// Finds or makes the entry for a colour and answers it without a slot if it is new. Colours are
// compared after quantizing, so with 256 levels the greys 0.498 and 0.5 both become level 127 and
// share one slot.
tt_regular_color_entry *find_regular_color_entry(tt_color_plan *plan, const float rgb[3])
{
    const uint32_t word = color_word(plan, rgb);
    for (tt_regular_color_entry *e = plan->regular; e; e = e->next)
        if (e->word == word)
            return e;
    for (tt_regular_color_entry **link = &plan->previous_regular; *link; link = &(*link)->next)
        if ((*link)->word == word) {
            // Moving the entry out of the previous list saves its slot from being freed in
            // assign_color_indices, so a colour that stays in use keeps its palette index from one
            // picture to the next.
            tt_regular_color_entry *e = *link;
            *link = e->next;
            e->next = plan->regular;
            plan->regular = e;
            return e;
        }
    auto *e = static_cast<tt_regular_color_entry *>(pool_alloc_zeroed(sizeof(tt_regular_color_entry)));
    e->slot = COLOR_SLOT_NONE;
    e->word = word;
    // Appended, so slots are handed out in the order colours are met.
    tt_regular_color_entry **tail = &plan->regular;
    while (*tail)
        tail = &(*tail)->next;
    *tail = e;
    return e;
}

// Finds or makes the entry for a colour map, compared by attribute and not by colours. An empty
// map gets no entry and the answer is null. A map reached by several paths has one entry.
tt_color_map_entry *find_color_map_entry(tt_color_plan *plan, tt_color_map *attribute, int32_t reload)
{
    if (!attribute || attribute->count <= 0 || !attribute->entries)
        return nullptr;
    for (tt_color_map_entry *e = plan->maps; e; e = e->next)
        if (e->attribute == attribute)
            return e;
    // A changed map is not taken over from the previous plan, because its entry holds the old
    // count. It gets a new entry, and the old run is freed with the previous list.
    if (!(attribute->header.change_flags & PLAN_CHANGED))
        for (tt_color_map_entry **link = &plan->previous_maps; *link; link = &(*link)->next)
            if ((*link)->attribute == attribute) {
                tt_color_map_entry *e = *link;
                *link = e->next;
                e->next = nullptr;
                tt_color_map_entry **tail = &plan->maps;
                while (*tail)
                    tail = &(*tail)->next;
                *tail = e;
                return e;
            }
    auto *e = static_cast<tt_color_map_entry *>(pool_alloc_zeroed(sizeof(tt_color_map_entry)));
    e->slot = COLOR_SLOT_NONE;
    e->count = attribute->count;
    e->attribute = attribute;
    // The entry may outlive the picture that made it, so it keeps the attribute alive until
    // free_map_entries.
    add_reference(&attribute->header);
    e->reload = reload;
    tt_color_map_entry **tail = &plan->maps;
    while (*tail)
        tail = &(*tail)->next;
    *tail = e;
    return e;
}

// Looks only and never adds: the answer is COLOR_SLOT_NONE without a plan, for a map not in the
// current one, and for a map that found no room.
uint16_t planned_color_map_slot(const tt_display *display, const tt_color_map *attribute)
{
    const tt_color_plan *plan = display ? display->color_plan : nullptr;
    if (!plan)
        return COLOR_SLOT_NONE;
    for (const tt_color_map_entry *e = plan->maps; e; e = e->next)
        if (e->attribute == attribute)
            return e->slot;
    return COLOR_SLOT_NONE;
}

// Sends the colour in a slot's word to the device and records it in the display's colour table.
// The word must be written first; slots outside the plan are ignored.
void load_palette_entry(tt_display *display, int32_t slot)
{
    tt_color_plan *plan = display->color_plan;
    if (!plan || slot < 0 || slot >= plan->slot_count)
        return;
    const uint32_t word = plan->words[slot];
    const int32_t bytes[3] = {static_cast<int32_t>(word >> 16 & 0xFF), static_cast<int32_t>(word >> 8 & 0xFF),
                              static_cast<int32_t>(word & 0xFF)};
    const int32_t n = plan->channel_levels;
    int32_t device_levels = display->device.intensity_levels;
    device_levels = device_levels < 1 ? 256 : device_levels > 256 ? 256 : device_levels;
    float ramp[3];
    for (int c = 0; c < 3; ++c) {
        display->color_table[3 * slot + c] = static_cast<float>(bytes[c]) / static_cast<float>(n - 1);
        // Rescales the channel from the plan's levels to an index into the device's intensity
        // table. With the same number of levels on both sides the index is the byte itself; with a
        // single device level it is 0.
        int32_t at = bytes[c] * (device_levels - 1) / (n - 1);
        at = at < 0 ? 0 : at > 255 ? 255 : at;
        ramp[c] = static_cast<float>(display->device.intensity_table[at]);
    }
    if (display->own_actions.set_color_map_entry)
        display->own_actions.set_color_map_entry(display, ramp[0], ramp[1], ramp[2], slot);
}

// Takes a run that spans the boundary and moves the boundary to the run's end. Nothing is marked
// as used: the caller must fill the run's words, or the next search will see it as free.
uint16_t reserve_color_run(tt_color_plan *plan, int32_t count)
{
    if (!plan || count <= 0)
        return COLOR_SLOT_NONE;
    const int32_t top = plan->boundary + plan->regular_size;  // one past the zone
    int32_t above = 0, below = 0;
    // Counts the free slots on either side, stopping at the first used one, at the top of the
    // regular zone and at the start of the map area.
    while (plan->boundary + above < top && plan->words[plan->boundary + above] == 0)
        ++above;
    while (plan->boundary - below - 1 >= plan->map_start && plan->words[plan->boundary - below - 1] == 0)
        ++below;
    if (above + below < count)
        return COLOR_SLOT_NONE;
    // The run starts at the lowest free slot below the boundary. With the boundary at 10, 2 free
    // slots below, at least 2 above and a count of 4, it covers slots 8 to 11; the boundary moves
    // by 2 to 12, and the regular zone shrinks by 2.
    const int32_t start = plan->boundary - below;
    const int32_t moved = count - below;
    plan->boundary += moved;
    plan->map_size += moved;
    plan->regular_size -= moved;
    return static_cast<uint16_t>(start);
}

// Packs the runs from the bottom of the area in list order and answers whether free slots are left
// at its top. The area keeps its size: giving slots away is up to the caller.
bool compact_color_map_area(tt_display *display)
{
    tt_color_plan *plan = display->color_plan;
    int32_t next = plan->map_start;
    for (tt_color_map_entry *e = plan->maps; e; e = e->next) {
        if (e->slot == COLOR_SLOT_NONE)
            continue;
        // A run can be written over another map's old place, because colours are reloaded from the
        // attributes and not copied between slots. A run already in place lies above all those
        // packed before it, so it has not been overwritten.
        if (e->slot != next) {
            e->slot = static_cast<uint16_t>(next);
            load_color_map_run(display, e);
            force_full_redraw(display);
        }
        next += e->count;
    }
    const int32_t end = plan->map_start + plan->map_size;
    // Clears what the moved runs left behind; without this, old words would make the slots look
    // taken.
    for (int32_t s = next; s < end; ++s)
        plan->words[s] = 0;
    return next < end;
}

bool compact_regular_colors(tt_display *display)
{
    tt_color_plan *plan = display->color_plan;
    // Packed at the top of the zone, the way the slot search fills it, so
    // that the slots freed lie directly above the boundary where a colour
    // map's run can take them.
    int32_t next = plan->boundary + plan->regular_size - 1;
    // Slots are filled downwards in list order. An entry already at the next slot is left alone,
    // since earlier entries were written only above it.
    for (tt_regular_color_entry *e = plan->regular; e; e = e->next) {
        if (e->slot == COLOR_SLOT_NONE)
            continue;
        if (e->slot != next) {
            e->slot = static_cast<uint16_t>(next);
            plan->words[next] = e->word;
            // Loaded at once: otherwise the colour would show whatever the
            // slot held until a later picture loaded it.
            load_palette_entry(display, next);
            force_full_redraw(display);
        }
        --next;
    }
    for (int32_t s = next; s >= plan->boundary; --s)
        plan->words[s] = 0;
    // The next free slot going down, or one below the boundary when the zone is full.
    plan->regular_search = next;
    return next >= plan->boundary;
}

// Called when the regular zone has no free slot: takes one from the map area by lowering the
// boundary. If the area's top slot is in use the maps are compacted first, and if that frees
// nothing the shortage is reported and no slot is given.
uint16_t take_regular_slot(tt_display *display)
{
    tt_color_plan *plan = display->color_plan;
    const bool free_below = plan->map_size > 0 && plan->words[plan->boundary - 1] == 0;
    if (!free_below && !compact_color_map_area(display)) {
        report_shortage(display);
        return COLOR_SLOT_NONE;
    }
    // The area gives up its top slot: boundary and size move together.
    --plan->boundary;
    --plan->map_size;
    ++plan->regular_size;
    return static_cast<uint16_t>(plan->boundary);
}

// Gives slots to the entries of the current plan, regular colours first and then maps, and loads
// what is new. An entry that finds no room keeps COLOR_SLOT_NONE and is tried again if a later
// plan takes it over.
void assign_color_indices(tt_display *display)
{
    tt_color_plan *plan = display->color_plan;
    // What is left in the previous lists was not met in this plan. It is freed before the searches
    // so that its slots can be used again at once.
    free_regular_entries(plan, plan->previous_regular);
    plan->previous_regular = nullptr;
    free_map_entries(plan, plan->previous_maps);
    plan->previous_maps = nullptr;

    // Back to the top of the zone, because slots just freed may lie above the place where the last
    // search ended.
    plan->regular_search = plan->boundary + plan->regular_size - 1;
    for (tt_regular_color_entry *e = plan->regular; e; e = e->next) {
        if (e->slot != COLOR_SLOT_NONE)
            continue;
        uint16_t slot = COLOR_SLOT_NONE;
        // The search position moves down past every slot it tests, so the zone is passed through
        // once for all colours together. For a full zone it ends below the boundary, and
        // take_regular_slot is asked instead.
        while (plan->regular_search >= plan->boundary) {
            const int32_t s = plan->regular_search--;
            if (plan->words[s] == 0) {
                slot = static_cast<uint16_t>(s);
                break;
            }
        }
        if (slot == COLOR_SLOT_NONE)
            slot = take_regular_slot(display);
        if (slot == COLOR_SLOT_NONE)
            continue;
        e->slot = slot;
        plan->words[slot] = e->word;
        load_palette_entry(display, slot);
    }

    for (tt_color_map_entry *e = plan->maps; e; e = e->next) {
        bool fresh = false;
        if (e->slot == COLOR_SLOT_NONE) {
            // A gap inside the map area is preferred because it leaves the boundary and everything
            // already placed where they are.
            e->slot = find_free_run(plan, e->count);
            if (e->slot == COLOR_SLOT_NONE)
                e->slot = reserve_color_run_compacting(display, e->count);
            fresh = e->slot != COLOR_SLOT_NONE;
        }
        if (e->slot == COLOR_SLOT_NONE)
            continue;
        // A run just taken holds nothing of this map yet, so it is loaded
        // whatever the reload flag says.
        if (fresh || e->reload || (e->attribute->header.change_flags & PLAN_CHANGED))
            load_color_map_run(display, e);
        else
            for (int32_t i = 0; i < e->count && e->slot + i < plan->slot_count; ++i)
                if (plan->words[e->slot + i] == 0)
                    plan->words[e->slot + i] = color_word(plan, e->attribute->entries[i].diffuse);
        e->reload = 0;
    }
}

// Recomputes the driver's selection mask alone, with no plan and no change to a rendition. The
// mask is reset first so that actions no longer wanted disappear. If windows are not visible at
// the display, it stays 0.
void plan_selection_actions(tt_display *display)
{
    if (!display || !display->driver)
        return;
    display->driver->selection_mask = 0;
    tt_collected c{};
    c.visibility = ~0u;
    tt_segment *segment = display->driver_segment;
    collect_above(&c, segment);
    if (c.visibility & PLAN_VISIBLE_WINDOWS) {
        if (c.selectability_seen)
            display->driver->selection_mask |= selection_actions(c.selectable);
        const uint32_t contains = segment ? segment->contains : 0;
        // The null plan keeps the walk from recording colours.
        tt_plan_walk walk{display, nullptr};
        if (!all_actions_accepted(display) && (contains & PLAN_SELECTABLE))
            walk_display_tree(walk, segment, false, c.visibility, 0);
    }
    free_color_nodes(c.color.nodes);
}

// Answers the rendition to draw with: the given one if it is null, has no display or needs no
// change, otherwise the one prepare_rendition made. When windows are hidden by the attributes
// above, neither the plan nor the rendition is touched.
tt_net_rendition *color_plan_and_draw(tt_net_rendition *rendition)
{
    if (!rendition || !rendition->display)
        return rendition;
    tt_display *display = rendition->display;
    if (display->driver)
        display->driver->selection_mask = 0;

    tt_collected c{};
    c.visibility = ~0u;
    tt_segment *segment = display->driver_segment;
    collect_above(&c, segment);

    tt_net_rendition *result = rendition;
    if (c.visibility & PLAN_VISIBLE_WINDOWS) {
        if (c.selectability_seen)
            for (uint32_t word : c.selectable)
                if (word) {
                    // One call covers all four words, so the loop ends at the first that is set.
                    // Adding these before the walk may make an actions-only walk unnecessary.
                    if (display->driver)
                        display->driver->selection_mask |= selection_actions(c.selectable);
                    break;
                }
        const uint32_t contains = segment ? segment->contains : 0;
        tt_plan_walk walk{display, nullptr};
        // Tested before the colour mode, since forcing black-and-white applies in any mode. The
        // contrast colours are set before prepare_rendition because the folds on such a display
        // use them.
        if (display->options.force_black_and_white) {
            set_contrast_colors(display, c);
            if (!all_actions_accepted(display) && (contains & PLAN_SELECTABLE))
                walk_display_tree(walk, segment, false, c.visibility, 0);
        } else if (display->device.color_mode != COLOR_MODE_MAPPED) {
            if (!all_actions_accepted(display) && (contains & PLAN_SELECTABLE))
                walk_display_tree(walk, segment, false, c.visibility, 0);
        } else if (tt_color_plan *plan = display_color_plan(display)) {
            start_new_plan(plan);
            // The colours from above the display are entered ahead of those in the tree, so when
            // they are new they are also the first to be given slots.
            add_color_items(plan, &c.color);
            const int32_t reload =
                (display->change_word & PLAN_RELOAD_PALETTE) || display->color_table[0] == -1.0f ? -1 : 0;
            find_color_map_entry(plan, c.color_map, reload);
            walk.plan = plan;
            // Colours below call for the full walk, which gathers actions on the way; otherwise
            // the tree is walked only if actions are still missing.
            if (contains & CONTAINS_COLOR)
                walk_display_tree(walk, segment, true, c.visibility, reload);
            else if (!all_actions_accepted(display) && (contains & PLAN_SELECTABLE))
                walk_display_tree(walk, segment, false, c.visibility, reload);
            assign_color_indices(display);
        }
        result = prepare_rendition(rendition, c);
    }
    // The merged nodes are read by prepare_rendition, so they can be freed only after it has
    // returned.
    free_color_nodes(c.color.nodes);
    return result;
}
