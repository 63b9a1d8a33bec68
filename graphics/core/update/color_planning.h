/*
 * color_planning.h - the colour table of a colour-mapped display, planned
 * before each picture.
 *
 * A colour-mapped display (colour mode 0) shows only colours that hold a
 * slot of its colour table. Before a picture, color_plan_and_draw gathers
 * every colour and colour map the visible part of the scene uses, gives
 * each a slot (keeping the slots of the previous picture where it can) and
 * loads the device palette through the driver's set_color_map_entry
 * action; the device colour words of the renditions (device_colors.h) then
 * find their colours in the float colour table. The same step prepares
 * every display's root rendition: the colour-related attributes in force
 * above the display are folded in and the window's colours are copied into
 * the extent part.
 *
 * The managed slots run from the display's first colour index up to its
 * colour count less the fixed colours of the colour cube. Colour maps take
 * runs at the bottom (the colour-map area, from the colour-map start up to
 * the boundary); regular colours take single slots in the regular zone
 * above the boundary, searched from its top down. The area's size and the
 * boundary always move together: boundary = colour-map start + area size.
 *
 * Runs on the thread that updates the display, inside its request. The
 * plan holds one reference to every colour-map attribute it has entries
 * for; free_color_plan drops them when the display is freed. Repeated
 * pictures of the same scene reuse every slot and load no palette entry;
 * compaction runs only when a request cannot be met, and any move forces a
 * full redraw.
 */
#pragma once

#include <cstdint>

struct tt_color_map;
struct tt_display;
struct tt_net_rendition;

/* The slot index of "no slot". */
constexpr uint16_t COLOR_SLOT_NONE = 0xFFFF;

/* A colour a picture uses, quantised. */
struct tt_regular_color_entry {
    tt_regular_color_entry *next;
    uint16_t slot;     // COLOR_SLOT_NONE until assigned
    uint32_t word;     // 255 << 24 | red << 16 | green << 8 | blue, in channel levels
};

/* A colour map a picture uses: a run of `count` slots. */
struct tt_color_map_entry {
    tt_color_map_entry *next;
    uint16_t slot;                // the run's first slot, COLOR_SLOT_NONE until assigned
    int32_t count;
    tt_color_map *attribute;      // one reference
    int32_t reload;               // non-zero: its colours must be loaded into the run
};

/* The accepted selection actions (tt_driver::selection_mask). */
#define TT_SELECTION_ACTIONS(X)            \
    X(SELECTION_ACTION_RELEASE, 0x1)       \
    X(SELECTION_ACTION_PRESS, 0x2)         \
    X(SELECTION_ACTION_MOTION, 0x4)        \
    X(SELECTION_ACTION_DRAG, 0x8)
#define TT_SELECTION_ACTION_WORD(name, value) constexpr uint32_t name = value;
TT_SELECTION_ACTIONS(TT_SELECTION_ACTION_WORD)
#undef TT_SELECTION_ACTION_WORD
constexpr uint32_t SELECTION_ACTIONS_ALL =
    SELECTION_ACTION_RELEASE | SELECTION_ACTION_PRESS | SELECTION_ACTION_MOTION | SELECTION_ACTION_DRAG;

/* The planning state of one display. */
struct tt_color_plan {
    int32_t channel_levels;              // n: a channel value v becomes the byte v x (n - 0.001)
    uint32_t *words;                     // one per colour-table slot: 0 free, else the colour word
    int32_t slot_count;                  // the display's colour-table entries
    tt_regular_color_entry *regular;     // this picture's entries
    tt_regular_color_entry *previous_regular;
    tt_color_map_entry *maps;
    tt_color_map_entry *previous_maps;
    int32_t map_start;                   // the first managed slot
    int32_t map_size;                    // slots of the colour-map area
    int32_t boundary;                    // map_start + map_size: the regular zone's first slot
    int32_t regular_size;                // slots of the regular zone
    int32_t fixed_count;                 // slots of the colour cube, not managed
    int32_t regular_search;              // where the downward search of the regular zone goes on
    int32_t report;                      // non-zero: the shortage warning is still to be given
    uint32_t contrast[2];                // light and dark contrast words
    int32_t contrast_swapped;            // non-zero: a light window colour swapped them
};

/* The display's plan, made on first need: the float colour table is made
 * too when the display has none (every value -1, first colour index +
 * colour count entries). Channel levels: the device's intensity levels
 * clamped to 2 .. 256 (256 when unset). Null for a null display or one
 * without colour slots. */
tt_color_plan *display_color_plan(tt_display *display);

/* Frees the display's plan: drops the colour-map references and returns
 * entries and words to the pool. Null, or a display without a plan, does
 * nothing. The display's colour table stays (the display frees it). */
void free_color_plan(tt_display *display);

/* Prepares the root rendition of a picture of the display of `rendition`
 * and, on a colour-mapped display, plans its colour table (see the file
 * banner). Answers `rendition` itself when nothing changed or when the
 * windows are made invisible above the display, else a new root of count
 * 1 that the caller owns beside its reference of `rendition`. Null answers
 * null. */
tt_net_rendition *color_plan_and_draw(tt_net_rendition *rendition);

/* The selection half of the planning alone: the display's accepted
 * selection actions (tt_driver::selection_mask) recomputed from the
 * selectability in force above the display and in its visible tree, as
 * color_plan_and_draw leaves them, with neither the colour table nor the
 * palette touched. Preparing a display for a selection without drawing
 * it runs this. A null display, or one without a driver, does nothing. */
void plan_selection_actions(tt_display *display);

/* The first slot of a run of `count` slots for a colour map, taken at the
 * boundary from the free slots directly above it (up to the top of the
 * regular zone) and directly below it (down to the colour-map start); the
 * boundary and the area's size move up by count less the free slots below.
 * COLOR_SLOT_NONE, changing nothing, when the two are fewer than count. */
uint16_t reserve_color_run(tt_color_plan *plan, int32_t count);

/* Loads the palette entry of `slot` from the plan's word: the float colour
 * table entry gets each byte / (n - 1), and the driver's
 * set_color_map_entry action gets, for red, green and blue, the ramp
 * table's byte at byte x (device levels - 1) / (n - 1). */
void load_palette_entry(tt_display *display, int32_t slot);

/* The slot a regular colour takes once its zone is full: the free slot
 * just below the boundary, or (after compact_color_map_area frees one) the
 * slot so freed; the boundary and the area's size move down by one and
 * the zone grows by one. COLOR_SLOT_NONE, with the shortage warning, when
 * nothing can be freed. */
uint16_t take_regular_slot(tt_display *display);

/* Lays the colour-map runs out again from the colour-map start in list
 * order, loading moved runs and forcing a full redraw when any moved;
 * zeroes the rest of the area. True when at least one free slot follows
 * the last run inside the area. */
bool compact_color_map_area(tt_display *display);

/* Lays the regular colours out again from the top of the regular zone
 * down, loading the palette entry of every colour that moves and forcing a
 * full redraw; zeroes the rest of the zone. True when at least one free
 * slot remains between the boundary and the lowest colour. */
bool compact_regular_colors(tt_display *display);

/* Gives every entry of the current lists without a slot one (see the file
 * banner), loading its palette entries, after releasing what the previous
 * plan's lists still hold. */
void assign_color_indices(tt_display *display);

/* The regular entry of an RGB colour (fractions 0 .. 1): found in the
 * current list, else moved from the previous plan's list with its slot,
 * else made without a slot. */
tt_regular_color_entry *find_regular_color_entry(tt_color_plan *plan, const float rgb[3]);

/* The colour-map entry of `attribute` (none for an empty map): found in
 * the current list, else moved from the previous plan's list unless the
 * attribute changed since (change bits 0xC00), else made with the
 * attribute's count raised and `reload`. */
tt_color_map_entry *find_color_map_entry(tt_color_plan *plan, tt_color_map *attribute, int32_t reload);

/* The first slot the plan gave `attribute`, or COLOR_SLOT_NONE. */
uint16_t planned_color_map_slot(const tt_display *display, const tt_color_map *attribute);
