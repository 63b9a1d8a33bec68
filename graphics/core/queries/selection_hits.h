/*
 * selection_hits.h - the hits of one selection: the hit record, the
 * related-hit candidates a hit test hands along, the include path of a
 * hit, and the bounded hit list of a selection event (tt_selection_event,
 * update/input_events.h, which carries the list and its heap).
 *
 * Every hit test and the window hits of the select action report through
 * record_selection_hit. A hit goes either to the unsorted part of the
 * event's list (items brought to the front, the no-sort mark of the
 * include walked through, "selection sorting" off, areas with a bounded
 * depth range), at most limit + 1 of them latest first, or into the
 * event's heap, which keeps the limit + 1 best by (proximity, depth) (or
 * by depth alone for areas with an unbounded depth range) and shrinks the
 * context's search box as the worst kept hit improves. At the end of the
 * selection assemble_selection_hits puts the heap's hits after the
 * unsorted ones, best first, trim_selection_hits cuts the list to
 * limit + 1 and compute_hit_positions fills the window z and world
 * position of each.
 *
 * "limit + 1" is counted in 64 bits everywhere: a related selection limit
 * of "none" is the largest 32-bit value.
 *
 * The working record of the selection (tt_selection_context) belongs to
 * the select action (queries/selection_context.h); these routines read
 * and write its selection point, box, half-widths, squared proximity
 * limit, pixel scales, flags, hit count, related limit, no-sort mark and
 * include path. They run inside the display's request 9.
 */
#pragma once

#include <cstdint>

#include "attributes/heuristics.h"  // SELECTION_LIMIT_NONE, the limit when none is set
#include "update/input_events.h"

struct tt_net_rendition;
struct tt_object_header;
struct tt_selection_context;
struct tt_selection_include;  // selection_context.h: one include passed on the way down

/* Region kinds of a selection event (bits). */
constexpr int32_t SELECTION_REGION_POINT = 1;
constexpr int32_t SELECTION_REGION_AREA = 2;
constexpr int32_t SELECTION_REGION_NO_CAMERA = 4;  // volume mode: the start segment's own coordinates
constexpr int32_t SELECTION_REGION_KIND_8 = 8;

/* A window hit: its kind bits and its proximity. */
constexpr uint32_t SELECTION_KIND_WINDOW = 0x100;
constexpr float SELECTION_WINDOW_PROXIMITY = 1e30f;

/* A related hit of one item (a vertex, edge or face near the point),
 * handed with the hit; the hit owns its list. */
struct tt_selection_candidate {
    tt_selection_candidate *next;
    int32_t offsets[3];
    float proximity;
    float depth;
};

/* One hit, in the event's list. */
struct tt_selection_hit {
    tt_selection_hit *next;
    tt_object_header *item;              // geometry item, or the segment of a window hit (one reference)
    tt_selection_include *include_path;  // copy, innermost first; each node holds its include
    int32_t action;                      // the action under which the item was selected
    int32_t offsets[3];                  // vertex, edge, face or character; -1 where not applicable
    float window_x, window_y;            // the selection point in the hit's window, -1..1
    float window_z;                      // filled by compute_hit_positions
    float world[3];                      // filled by compute_hit_positions
    tt_selection_candidate *candidates;  // or null
    float depth;                         // device depth units, smaller is nearer
    float proximity;                     // square centimetres of the display, smaller is better
    tt_net_rendition *rendition;         // counted until the positions are computed, then null
};

/* The store of the sorted hits of one event, made by the first sorted hit. */
struct tt_selection_heap;

/* Records a hit on `item` in the selection running on the rendition's
 * display (nothing when none runs). `kind_bits` are the selectability
 * kinds of what was hit (0x100 for a window); `candidates` (or null)
 * passes to the hit, which frees it when the hit is dropped. */
void record_selection_hit(tt_net_rendition *rendition, tt_object_header *item, int32_t offset1, int32_t offset2,
                          int32_t offset3, float depth, float proximity, uint32_t kind_bits,
                          tt_selection_candidate *candidates);

/* The heap step of a sorted hit: a new zeroed hit with `depth` and
 * `proximity` kept in the event's heap, or null when it is not among the
 * limit + 1 best. */
tt_selection_hit *add_sorted_hit(tt_selection_context *context, tt_net_rendition *rendition,
                                 tt_selection_event *event, float depth, float proximity);

/* Puts the heap's hits, best first, after the unsorted hits of the
 * event's list (or frees them when the unsorted list is already full). */
void assemble_selection_hits(tt_selection_event *event, tt_selection_context *context);

/* Keeps the first limit + 1 hits of the event's list and frees the rest;
 * answers how many are kept. */
int64_t trim_selection_hits(tt_selection_event *event, int32_t related_limit);

/* Window z and world position of every hit from `first` on, in the
 * context's window; releases each hit's rendition. */
void compute_hit_positions(tt_selection_hit *first, tt_selection_context *context);

/* A zeroed hit from the pool with its depth and proximity. */
tt_selection_hit *new_selection_hit(float depth, float proximity);

/* Frees one hit with what it holds (rendition, include path, candidates,
 * item reference). */
void free_selection_hit(tt_selection_hit *hit);

/* Frees a whole list of hits. */
void free_selection_hit_list(tt_selection_hit *first);

/* Frees the event's heap with the hits still in it. */
void free_selection_heap(tt_selection_heap *heap);

/* Include paths: a copy holding one reference per include; its release. */
tt_selection_include *copy_include_path(const tt_selection_include *list);
void free_include_path(tt_selection_include *list);

/* Candidates: one from the pool (its next link null); a list's release. */
tt_selection_candidate *new_selection_candidate(int32_t offset1, int32_t offset2, int32_t offset3, float proximity,
                                                float depth);
void free_candidate_list(tt_selection_candidate *list);

/* Sorts a candidate list ascending by (proximity, depth) and answers the
 * new head. */
tt_selection_candidate *sort_selection_candidates(tt_selection_candidate *list);

/* Number of hits in the event's list. */
int32_t selection_hit_count(const tt_selection_event *event);

/* The action code a hit of `kind_bits` is recorded under: the event's
 * action when the kinds are selectable by that exact action in the
 * rendition, else its fallback (8 for 2, else 4). */
int32_t selection_hit_action(const tt_net_rendition *rendition, const tt_selection_event *event,
                             uint32_t kind_bits);

/* Intermediate-mode code 28, from a user select routine: a hit on `item`
 * as a window hit (offsets -1, the window's centre depth, proximity 1e30).
 * Answers 0; nothing while no selection runs on the rendition's display. */
intptr_t record_interface_hit(tt_net_rendition *rendition, tt_object_header *item);

/* Intermediate-mode code 29: a hit on the display's current item (or the
 * segment of the running select routine) from five words: the vertex,
 * edge and face offsets (integers), the depth and the proximity (floats);
 * its kind is what the rendition makes selectable of the item's kind.
 * Answers 0; nothing while no selection runs or no item is current. */
intptr_t record_interface_hit_details(tt_net_rendition *rendition, const void *words);
