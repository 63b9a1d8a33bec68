/*
 * attribute_folding.h - folding a segment's attribute list into a net
 * rendition: the per-segment step of the draw walk, of the ancestor
 * folding of a display's root, of style segments and of the deferred
 * passes.
 *
 * The fold reads each attribute of the list, compares its values with the
 * rendition's and writes only what differs, through the copy-on-write
 * modifiers of update/net_rendition.h. A list whose values equal the
 * rendition's changes nothing and allocates nothing, so folding a list
 * onto its own result answers that result.
 *
 * Three passes: the lock words and the definitions (textures, line
 * styles) first, so that every attribute of the list sees its own
 * segment's definitions and none of its own locks; then the attributes in
 * type order, each unless its type (or kind) is locked; then the
 * end-of-list steps the list asked for.
 *
 * The folds of colours, colour maps, rendering options, cameras, matrices,
 * handedness, windows, clip regions, drivers and text fonts live in their
 * own units (update/color_folding.h, update/view_folding.h,
 * update/text_font_folding.h) and are called from the one switch of
 * attribute_folding.cpp; they read the fold's state below.
 *
 * Runs on the thread that updates the display, under the shared side of
 * the database lock: stored attribute records are only read.
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"
#include "update/net_rendition.h"

struct tt_heuristics;
struct tt_selectability;
struct tt_visibility;

/* The all flag of rendition_apply_attributes. */
constexpr int32_t FOLD_WHOLE_LIST = -1;  // every attribute of the list
constexpr int32_t FOLD_FIRST_ONLY = 0;   // only the first attribute

/* Event kinds of a selection (the display's selection_event). */
#define TT_SELECTION_EVENTS(X)         \
    X(SELECTION_EVENT_RELEASE, 1)      \
    X(SELECTION_EVENT_PRESS, 2)        \
    X(SELECTION_EVENT_MOTION, 4)       \
    X(SELECTION_EVENT_DRAG, 8)
#define TT_DEFINE_SELECTION_EVENT(name, value) constexpr int32_t name = value;
TT_SELECTION_EVENTS(TT_DEFINE_SELECTION_EVENT)
#undef TT_DEFINE_SELECTION_EVENT

/* Styles reached through styles are folded this deep; a deeper chain is a
 * cycle (possible with sanity checking off) and is cut. */
constexpr int FOLD_STYLE_DEPTH_LIMIT = 64;

/* What one list's fold carries from attribute to attribute. */
struct tt_fold_state {
    /* The lock words in force for this list: the rendition's, less the
     * locks the list's own rendering options name (a segment's locks stop
     * its descendants, not itself). A set bit skips attributes of that
     * type (word 0) or kind (the colour and visibility words). */
    uint32_t locks[RENDITION_LOCK_WORDS];
    /* The lock mask of the list's rendering options (zero without one). */
    uint32_t list_lock_mask[RENDITION_LOCK_WORDS];
    /* End-of-list steps: the fixed-size scaling of "mask transform", and
     * the resolution of device colours. */
    bool fixed_size_scaling;
    bool resolve_colors;
    /* Styles folded around this list. */
    int style_depth;
};

/* Folds the attribute list that starts at `first` (all FOLD_WHOLE_LIST)
 * or only `first` (FOLD_FIRST_ONLY) into `rendition`. Answers the
 * rendition to use: `rendition` itself when nothing changed (or when the
 * root was writable), else a new root of count 1 which the caller owns
 * beside its reference of `rendition`. Deleted attributes are passed
 * over; an object whose type is above the attribute types ends the fold
 * at once, without the end-of-list steps. Null `first` answers
 * `rendition`. */
tt_net_rendition *rendition_apply_attributes(tt_net_rendition *rendition, tt_object_header *first, int32_t all);

/* Installs rendition_apply_attributes (whole lists) as the rendition
 * attribute applier of update/display_preparation.h, through which the
 * ancestor folding and the draw walk fold. The update engine runs it when
 * the program is loaded. */
void init_attribute_folding();

/* The same as one step of a fold already under way: folds the list (or
 * its first attribute) with the outer list's style depth. Used by the
 * style fold; answers as rendition_apply_attributes. */
tt_net_rendition *rendition_apply_attribute_list(tt_net_rendition *rendition, tt_object_header *first, int32_t all,
                                                 int style_depth);

/* Sets the face part's drawing mode from the options part's visibility:
 * FACE_DRAW_NONE when faces are not visible, FACE_DRAW_FACES_AND_EDGES
 * when faces are visible with generic, perimeter or adjacent edges,
 * FACE_DRAW_FACES otherwise. Only the face part is made writable, and
 * only when the mode changes. Answers the rendition to use. */
tt_net_rendition *rendition_update_face_mode(tt_net_rendition *rendition);

/* In selection mode: the options part's visible-and-selectable word
 * becomes the forced selectability word OR the visibility word, less each
 * of faces, edges, lines, markers and vertices whose material lets light
 * through (opacity below 1.0) and which neither the selectable word nor
 * the forced word names. Writes only what differs; answers the rendition
 * to use. */
tt_net_rendition *rendition_apply_selection_visibility(tt_net_rendition *rendition);

/* ---- mode folds (mode_folding.cpp) ---- */

/* Selectability (type 2), only while the display performs a selection:
 * under the record's kinds, word 1 (selectable for this event) takes the
 * masks of the event kind (release: over OR either; press: down OR still;
 * drag: still; otherwise: either), word 2 (selectable for exactly this
 * event) takes the release mask (release), the press mask (press) or word
 * 1's new value (other events), word 3 takes the forced mask. Then, when
 * a word changed, rendition_apply_selection_visibility. */
tt_net_rendition *rendition_apply_selectability(tt_net_rendition *rendition, const tt_selectability *record);

/* Visibility (type 3) under the visibility lock word `visibility_locks`
 * (the fold's word 19): the kinds the record changes, less the locked
 * ones, go into the options part's visibility words and the face part's
 * copy; the face mode, the lit-kinds and visible-cutting-planes flags
 * follow; then the cut-geometry and shadow sub-words. Sets
 * state->resolve_colors when a kind changed. */
tt_net_rendition *rendition_apply_visibility(tt_net_rendition *rendition, const tt_visibility *record,
                                             tt_fold_state *state);

/* Heuristics (type 18): selection limits (ancestor folding only),
 * ordered drawing and weights, culling values, the transform part's
 * heuristics word with the back-face culling and hidden-surface flags,
 * and outside selection the culling and quick-move flags. */
tt_net_rendition *rendition_apply_heuristics(tt_net_rendition *rendition, const tt_heuristics *record);

/* ---- a copy-on-write helper the folds share ----
 * Answers the rendition to use, in which the face part may be written
 * while its materials stay shared (modify_face_rendition also makes the
 * materials writable, which a change of the face part's own words does
 * not need). */
tt_net_rendition *writable_face_part(tt_net_rendition *rendition);

/* ---- a guard around style folds ----
 * While a guard is set on the calling thread, every style the fold meets
 * is offered to `enter` first: false skips the style (nothing of it is
 * folded); after a style was folded `leave` runs with the same segment.
 * The selection walk sets one so that a style segment already on its
 * current path is not folded again (a style cycle, possible with "sanity
 * checking" off). */
struct tt_segment;
struct tt_style_guard {
    bool (*enter)(tt_segment *style, void *data);
    void (*leave)(tt_segment *style, void *data);
    void *data;
};

/* Sets the calling thread's guard (null: none); answers the one it replaces. */
const tt_style_guard *set_style_guard(const tt_style_guard *guard);
