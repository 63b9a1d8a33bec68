/*
 * purge.cpp - memory purge of segment geometry (see purge.h).
 */
#include "update/purge.h"

#include <vector>

#include "attributes/attribute_words.h"
#include "attributes/attributes.h"
#include "attributes/heuristics.h"
#include "database/change_words.h"
#include "database/delete.h"
#include "database/detach.h"
#include "database/geometry_insert.h"
#include "database/segments.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "update/display.h"
#include "update/net_rendition.h"

namespace {

/* Style references are followed this deep; a deeper chain (only a cycle
 * of styles makes one) adds nothing more. */
constexpr int STYLE_DEPTH_LIMIT = 64;

/* Segments nested deeper than this below the purged root are left alone;
 * only an include cycle (possible with sanity checking off) reaches it. */
constexpr int SEGMENT_DEPTH_LIMIT = 4096;

void free_missing_geometry(tt_object_header *object, tt_release_list *)
{
    pool_free(sizeof(tt_missing_geometry), object);
}
const tt_release_registration missing_geometry_release(TYPE_MISSING_GEOMETRY, free_missing_geometry);

int32_t purge_setting(tt_object_header *attributes, int32_t purge, int depth)
{
    for (tt_object_header *a = attributes; a && a->type <= TYPE_HEURISTICS; a = a->next) {
        if (!live(a))
            continue;
        if (a->type == TYPE_STYLE) {
            auto *reference = reinterpret_cast<tt_style_reference *>(a);
            tt_segment *source = as_segment(reference->source);
            if (source && depth < STYLE_DEPTH_LIMIT)
                purge = purge_setting(source->attributes, purge, depth + 1);
        } else if (a->type == TYPE_HEURISTICS) {
            auto *h = reinterpret_cast<tt_heuristics *>(a);
            if (h->mask & HEURISTIC_MEMORY_PURGE)
                purge = (h->value & HEURISTIC_MEMORY_PURGE) ? 1 : 0;
        }
    }
    return purge;
}

/* Deletes a geometry item and lets go of it wherever deletion left it (in
 * the list, or on the segment's list of deleted geometry). Answers whether
 * it was brought to the front. */
bool remove_item(tt_object_header *item)
{
    const bool front = (item->flags & OBJECT_FRONT) != 0;
    add_reference(item);  // deletion may release it at once
    if (live(item))
        delete_object(item);
    detach_object(item);
    if (item->back) {
        if (item->owner && is_geometry_type(item->type))
            leave_type_table(item);
        unlink_listed_object(item);
        release_reference(item);  // the list's reference
    }
    release_reference(item);
    return front;
}

void purge_one(tt_segment *segment)
{
    uint32_t kinds = 0;
    bool front = false;
    tt_object_header *item = segment->geometry;
    while (item) {
        tt_object_header *next = item->next;
        if (item->type == TYPE_MISSING_GEOMETRY) {
            auto *missing = reinterpret_cast<tt_missing_geometry *>(item);
            if (next && next->type == TYPE_MISSING_GEOMETRY) {
                kinds |= missing->kinds;
                front |= remove_item(item);
            } else {
                missing->kinds |= kinds;
                kinds = 0;
            }
        } else {
            kinds |= purged_kind_bits(item->type);
            front |= remove_item(item);
        }
        item = next;
    }
    if (kinds == 0)
        return;
    auto *missing = reinterpret_cast<tt_missing_geometry *>(
        new_object(sizeof(tt_missing_geometry), TYPE_MISSING_GEOMETRY, &segment->header));
    // Made here, not inserted: no user key, no attributes, no creation
    // serial, no change words.
    missing->header.change_flags = 0;
    missing->header.previous_changes = 0;
    missing->attributes = nullptr;
    missing->creation_serial = 0;
    missing->geometry_flags = 0;
    missing->kinds = kinds;
    if (front) {
        missing->header.flags |= OBJECT_FRONT;
        append_front_geometry(segment, &missing->header);
    } else {
        link_geometry_by_type(segment, &missing->header);
    }
}

} // namespace

uint32_t purged_kind_bits(int type)
{
    switch (type) {
    case TYPE_CUTTING_PLANE:
        return 0x2000;
    case TYPE_LIGHT:
        return 0x1C00;
    case TYPE_SHELL:
    case TYPE_MESH:
    case TYPE_GRID:
        return 0x3F000B;
    case TYPE_POLYGON:
    case TYPE_CIRCLE:
    case TYPE_CIRCULAR_CHORD:
    case TYPE_CIRCULAR_WEDGE:
    case TYPE_ELLIPSE:
        return 0x3F0003;
    case TYPE_LINE:
    case TYPE_POLYLINE:
    case TYPE_CIRCULAR_ARC:
    case TYPE_ELLIPTICAL_ARC:
        return CONTAINS_LINES;
    case TYPE_IMAGE:
        return CONTAINS_IMAGES;
    case TYPE_MARKER:
        return CONTAINS_MARKERS;
    case TYPE_TEXT:
        return CONTAINS_TEXT;
    default:
        return 0;
    }
}

int32_t find_memory_purge_setting(tt_object_header *attributes, int32_t purge)
{
    return purge_setting(attributes, purge, 0);
}

void purge_segment_geometry(tt_segment *segment, int32_t purge)
{
    tt_world *world = _TOLVAR;
    if (!world || !segment)
        return;
    struct pending {
        tt_segment *segment;
        int32_t purge;
        int depth;
    };
    std::vector<pending> stack{{segment, purge, 0}};
    std::vector<tt_segment *> below;
    ++world->update_suppression;
    while (!stack.empty()) {
        const pending at = stack.back();
        stack.pop_back();
        tt_segment *s = at.segment;
        const int32_t p = find_memory_purge_setting(s->attributes, at.purge);
        if (p == 1 && s->geometry)
            purge_one(s);
        if (at.depth >= SEGMENT_DEPTH_LIMIT)
            continue;
        below.clear();
        for (tt_object_header *c = s->contents; c; c = c->next) {
            if (!live(c))
                continue;
            tt_segment *child = c->type == TYPE_INCLUDE ? include_target(c) : as_segment(c);
            if (child && live(&child->header) && (p == 1 || (child->contains & CONTAINS_PURGEABLE)))
                below.push_back(child);
        }
        // Pushed in reverse, so that they are visited in contents order.
        for (auto it = below.rbegin(); it != below.rend(); ++it)
            stack.push_back({*it, p, at.depth + 1});
    }
    --world->update_suppression;
}

void set_guarded_window_rectangle(tt_net_rendition *rendition)
{
    tt_window_rendition *window = rendition->window;
    const float sides[4] = {-WINDOW_CLIP_GUARD, WINDOW_CLIP_GUARD, -WINDOW_CLIP_GUARD, WINDOW_CLIP_GUARD};
    for (int i = 0; i < 4; ++i)
        window->clip_rectangle[i] = static_cast<float>(window->pixel_rectangle[i]) + sides[i];
    if (rendition->display)
        rendition->display->clip_guard = WINDOW_CLIP_GUARD;
}
