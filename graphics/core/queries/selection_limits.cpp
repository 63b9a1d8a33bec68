/*
 * selection_limits.cpp - the selection limits a heuristics attribute sets
 * below the display segment, which the draw fold takes only while a
 * display folds its ancestors.
 */
#include <cstring>

#include "attributes/attribute_words.h"
#include "attributes/heuristics.h"
#include "runtime/object.h"
#include "update/net_rendition.h"

/* Declared where the selection walk uses it (queries/selection_walk.cpp). */
tt_net_rendition *apply_selection_limits(tt_net_rendition *r, const tt_object_header *record);

tt_net_rendition *apply_selection_limits(tt_net_rendition *r, const tt_object_header *record)
{
    const auto *h = reinterpret_cast<const tt_heuristics *>(record);
    int32_t limits[3];
    std::memcpy(limits, r->options->heuristics, sizeof limits);
    if (h->mask & HEURISTIC_RELATED_SELECTION_LIMIT)
        limits[0] = h->related_selection_limit;
    if (h->mask & HEURISTIC_INTERNAL_SELECTION_LIMIT) {
        limits[1] = h->shell_selection_limit;
        limits[2] = h->polyline_selection_limit;
    }
    if (std::memcmp(limits, r->options->heuristics, sizeof limits) == 0)
        return r;
    tt_net_rendition *w = modify_options_rendition(r);
    if (w != r)
        free_net_rendition(r);
    r = w;
    std::memcpy(r->options->heuristics, limits, sizeof limits);
    return r;
}
