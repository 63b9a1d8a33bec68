/*
 * mode_folding.cpp - the folds of selectability, visibility and
 * heuristics into a net rendition (declared in attribute_folding.h).
 *
 * Each compares first and writes through the copy-on-write modifiers only
 * what differs, so a record equal to the rendition's state costs nothing.
 */
#include <cstring>

#include "attributes/attribute_words.h"
#include "attributes/heuristics.h"
#include "attributes/reconcile.h"
#include "attributes/selectability.h"
#include "attributes/visibility.h"
#include "update/draw_flags.h"
#include "update/attribute_folding.h"
#include "update/display.h"

namespace {

/* Every edge kind. */
constexpr uint32_t VISIBLE_EDGES_ALL = VISIBLE_POLYGONS & ~VISIBLE_FACES;

bool selecting(const tt_net_rendition *rendition)
{
    return rendition->display && rendition->display->selection_in_progress;
}

/* Sets or clears `bits` of a flags-part word, making the part writable
 * only when the word changes. */
tt_net_rendition *set_flag_bits(tt_net_rendition *rendition, int word, uint32_t bits, bool on)
{
    const uint32_t current = rendition->flags->words[word];
    const uint32_t next = on ? current | bits : current & ~bits;
    if (next == current)
        return rendition;
    rendition = modify_flags_rendition(rendition);
    rendition->flags->words[word] = next;
    return rendition;
}

/* A masked copy: the current word less the mask, plus the value's bits
 * under the mask. */
uint32_t under_mask(uint32_t current, uint32_t value, uint32_t mask) { return (current & ~mask) | (value & mask); }

} // namespace

/* ---- selectability ---- */

tt_net_rendition *rendition_apply_selectability(tt_net_rendition *rendition, const tt_selectability *record)
{
    if (!selecting(rendition))
        return rendition;
    const uint32_t m = record->specified;
    const uint32_t *words = rendition->options->selectability;
    uint32_t selectable = 0;  // selectable for this event
    uint32_t exact = 0;       // selectable for exactly this event
    switch (rendition->display->selection_event) {
    case SELECTION_EVENT_RELEASE:
        selectable = record->over | record->either;
        exact = record->over;
        break;
    case SELECTION_EVENT_PRESS:
        selectable = record->down | record->still;
        exact = record->down;
        break;
    case SELECTION_EVENT_DRAG:
        selectable = record->still;
        exact = record->still;
        break;
    default:
        selectable = record->either;
        exact = record->either;
        break;
    }
    // Word 2 takes, under the mask, the release word for a release, the
    // press word for a press, and word 1's new value for the other events:
    // where word 2 disagreed with word 1 before, the attribute's own word
    // decides, so that a segment's setting never depends on what its
    // ancestors left behind.
    const uint32_t next[3] = {under_mask(words[0], selectable, m), under_mask(words[1], exact, m),
                              under_mask(words[2], record->invisible, m)};
    if (std::memcmp(next, words, sizeof next) == 0)
        return rendition;
    rendition = modify_options_rendition(rendition);
    std::memcpy(rendition->options->selectability, next, sizeof next);
    return rendition_apply_selection_visibility(rendition);
}

/* ---- visibility ---- */

tt_net_rendition *rendition_apply_visibility(tt_net_rendition *rendition, const tt_visibility *record,
                                             tt_fold_state *state)
{
    const uint32_t locked = state ? state->locks[LOCK_WORD_VISIBILITY] : 0u;
    const uint32_t current = rendition->options->visibility;
    const uint32_t changed = ((current ^ record->kind_value) & record->kind_mask) & ~locked;
    if (changed) {
        const uint32_t visible = current ^ changed;
        rendition = modify_options_rendition(rendition);
        rendition->options->visibility = visible;
        rendition->options->visible_and_selectable = visible;
        if (rendition->face->visibility_bits != visible || rendition->face->visibility != visible) {
            rendition = writable_face_part(rendition);
            rendition->face->visibility_bits = visible;
            rendition->face->visibility = visible;
        }
        if (state)
            state->resolve_colors = true;
        if (changed & VISIBLE_POLYGONS) {
            const tt_display *display = rendition->display;
            if (display && display->options.force_black_and_white && (changed & VISIBLE_EDGES_ALL)) {
                // Faces drawn in black and white keep their edges apart:
                // with edges visible the faces take the second colour.
                const bool edges = (visible & VISIBLE_EDGES_ALL) != 0;
                const uint32_t color = display->black_and_white[edges ? 1 : 0];
                const uint32_t contrast = display->black_and_white[edges ? 0 : 1];
                // Both the words as set and the effective ones, which the
                // colour resolution at the end of the list derives from
                // them.
                tt_face_rendition *face = rendition->face;
                if (face->second_front_color != color || face->contrast_saved != contrast ||
                    face->front_color != color || face->contrast_color != contrast) {
                    rendition = writable_face_part(rendition);
                    face = rendition->face;
                    face->second_front_color = face->front_color = color;
                    face->contrast_saved = face->contrast_color = contrast;
                }
            }
            rendition = rendition_update_face_mode(rendition);
        }
        const bool lit = ((visible & VISIBLE_FACE_LIGHTS) && rendition->face->lights) ||
                         ((visible & VISIBLE_EDGE_LIGHTS) && rendition->edge->lights) ||
                         ((visible & VISIBLE_MARKER_LIGHTS) && rendition->vertex->lights);
        rendition = set_flag_bits(rendition, 1, RENDITION_LIGHTS_VISIBLE, lit);
        const bool planes = rendition->transform->cutting_planes && (visible & VISIBLE_CUTTING_PLANES);
        rendition = set_flag_bits(rendition, 1, RENDITION_CUTTING_PLANES_PRESENT, planes);
        if (selecting(rendition))
            rendition = rendition_apply_selection_visibility(rendition);
    }

    // The cut-geometry and shadow kinds carry words of their own.
    struct sub_kind {
        uint32_t kind, mask, value;
    };
    const sub_kind subs[2] = {{VISIBLE_CUT_GEOMETRY, record->cut_mask, record->cut_value},
                              {VISIBLE_SHADOWS, record->shadow_mask, record->shadow_value}};
    for (int i = 0; i < 2; ++i) {
        const sub_kind &k = subs[i];
        if (!(record->kind_mask & k.kind) || (locked & k.kind))
            continue;
        const uint32_t word = rendition->options->visibility_sub[i];
        const uint32_t next = (record->kind_value & k.kind) ? under_mask(word, k.value, k.mask) : 0u;
        if (next == word)
            continue;
        rendition = modify_options_rendition(rendition);
        rendition->options->visibility_sub[i] = next;
    }
    return rendition;
}

/* ---- heuristics ---- */

tt_net_rendition *rendition_apply_heuristics(tt_net_rendition *rendition, const tt_heuristics *record)
{
    const tt_display *display = rendition->display;
    const uint32_t mask = record->mask, value = record->value;
    auto named = [&](uint32_t bits) { return (mask & bits) != 0; };

    // 1. Selection limits, while the display folds its ancestors.
    if (display && display->ancestor_folding) {
        int32_t limits[3];
        std::memcpy(limits, rendition->options->heuristics, sizeof limits);
        if (named(HEURISTIC_RELATED_SELECTION_LIMIT))
            limits[0] = record->related_selection_limit;
        if (named(HEURISTIC_INTERNAL_SELECTION_LIMIT)) {
            limits[1] = record->shell_selection_limit;
            limits[2] = record->polyline_selection_limit;
        }
        if (std::memcmp(limits, rendition->options->heuristics, sizeof limits) != 0) {
            rendition = modify_options_rendition(rendition);
            std::memcpy(rendition->options->heuristics, limits, sizeof limits);
        }
    }

    // 2. Ordered drawing: the walk's prioritized-ordering pass is asked
    // for (flag word 1); the pass puts itself in force when it runs.
    if (mask & value & HEURISTIC_ORDERED_DRAWING) {
        rendition = set_flag_bits(rendition, 1, RENDITION_ORDERED_DRAWING, true);
        if (rendition->transform->ordered_drawing == 0) {
            rendition = modify_transform_rendition(rendition);
            rendition->transform->ordered_drawing = ORDERED_DRAWING_FIRST;
        }
    }
    if ((mask & value & HEURISTIC_ORDERED_DRAWING_PER_UNIT) &&
        rendition->transform->ordered_drawing == ORDERED_DRAWING_FIRST) {
        rendition = modify_transform_rendition(rendition);
        rendition->transform->ordered_drawing = ORDERED_DRAWING_SECOND;
    }

    // 3. Ordered weights.
    if (named(HEURISTIC_ORDERED_WEIGHTS)) {
        float weights[ORDERED_WEIGHTS];
        std::memcpy(weights, rendition->effects->heuristics, sizeof weights);
        for (int i = 0; i < ORDERED_WEIGHTS; ++i)
            if (record->weights_mask & (1u << i))
                weights[i] = record->weights[i];
        if (std::memcmp(weights, rendition->effects->heuristics, sizeof weights) != 0) {
            rendition = modify_effects_rendition(rendition);
            std::memcpy(rendition->effects->heuristics, weights, sizeof weights);
        }
    }

    // 4. Culling values.
    {
        int32_t culling[4];
        std::memcpy(culling, rendition->options->heuristics + 3, sizeof culling);
        if (named(HEURISTIC_OBSCURATION_CULLING)) {
            culling[0] = record->pixel_threshold;
            culling[1] = record->use_octree;
        }
        if (named(HEURISTIC_MAXIMUM_EXTENT))
            culling[2] = record->maximum_extent;
        if (named(HEURISTIC_VERTEX_THRESHOLD))
            culling[3] = record->vertex_threshold;
        if (std::memcmp(culling, rendition->options->heuristics + 3, sizeof culling) != 0) {
            rendition = modify_options_rendition(rendition);
            std::memcpy(rendition->options->heuristics + 3, culling, sizeof culling);
        }
    }

    // 5. The transform part's heuristics word and what follows from it.
    const uint32_t old_word = rendition->transform->heuristics;
    const uint32_t word = under_mask(old_word, value, mask);
    const bool cull_back = (word & HEURISTIC_BACKPLANE_CULLS) &&
                           (word & (HEURISTIC_HANDEDNESS_LEFT | HEURISTIC_HANDEDNESS_RIGHT));
    const uint32_t transform_flags = cull_back ? rendition->transform->flags | TRANSFORM_CULL_BACK_FACES
                                               : rendition->transform->flags & ~TRANSFORM_CULL_BACK_FACES;
    if (word != old_word || transform_flags != rendition->transform->flags) {
        rendition = modify_transform_rendition(rendition);
        rendition->transform->heuristics = word;
        rendition->transform->flags = transform_flags;
    }
    if ((word ^ old_word) & HEURISTIC_HIDDEN_SURFACES) {
        constexpr uint32_t hidden = RENDITION_HIDDEN_SURFACES | RENDITION_HARDWARE_Z_BUFFER |
                                    RENDITION_SOFTWARE_Z_BUFFER;
        uint32_t bits = 0;
        if (word & HEURISTIC_HIDDEN_SURFACES) {
            bits = RENDITION_HIDDEN_SURFACES;
            const int32_t algorithm = rendition->options->hsr_algorithm;
            if (algorithm & HSR_HARDWARE_Z_BUFFER)
                bits |= RENDITION_HARDWARE_Z_BUFFER;
            if (algorithm & HSR_SOFTWARE_Z_BUFFER)
                bits |= RENDITION_SOFTWARE_Z_BUFFER;
        }
        const uint32_t next = (rendition->flags->words[1] & ~hidden) | bits;
        if (next != rendition->flags->words[1]) {
            rendition = modify_flags_rendition(rendition);
            rendition->flags->words[1] = next;
        }
        rendition = rendition_update_face_mode(rendition);
    }

    // 6. Outside selection: culling and quick moves.
    if (!selecting(rendition)) {
        if (named(HEURISTIC_OBSCURATION_CULLING))
            rendition = set_flag_bits(rendition, 1, RENDITION_CULLING, (value & HEURISTIC_OBSCURATION_CULLING) != 0);
        constexpr uint32_t quick = HEURISTIC_QUICK_MOVES_OVERLAY | HEURISTIC_QUICK_MOVES_SPRITING |
                                   HEURISTIC_QUICK_MOVES_XOR;
        if ((word ^ old_word) & quick) {
            const bool capable = display && display->device.quick_move_methods[0] != 0;
            if (!capable) {
                rendition = set_flag_bits(rendition, 1, RENDITION_QUICK_MOVES, false);
            } else if (word & HEURISTIC_INCREMENTAL_UPDATES) {
                if (word & quick) {
                    rendition = set_flag_bits(rendition, 1, RENDITION_QUICK_MOVES, true);
                    if (word & HEURISTIC_PARTIAL_ERASE)
                        rendition = set_flag_bits(rendition, 1, RENDITION_QUICK_MOVES_ERASE, true);
                } else {
                    rendition = set_flag_bits(rendition, 1, RENDITION_QUICK_MOVES, false);
                }
            }
        }
    }
    return rendition;
}
