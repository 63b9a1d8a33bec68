/*
 * cut_geometry_drawing.cpp - the cut geometry of a segment, computed once
 * and drawn after its subtree (see cut_geometry_drawing.h).
 *
 * Relies on the cut walk and loop closing (draw/cut_walk.h,
 * draw/cut_geometry.h), the segment's driver cache record
 * (update/cache_release.h), derived action tables, the cutting-plane
 * records of the transform part and the colour resolution.
 */
#include "draw/cut_geometry_drawing.h"

#include "attributes/attribute_words.h"
#include "attributes/reconcile.h"
#include "database/segments.h"
#include "update/cutting_planes.h"
#include "draw/segment_walk.h"
#include "draw/cut_geometry.h"
#include "draw/cut_walk.h"
#include "runtime/memory_pool.h"
#include "update/cache_release.h"
#include "update/device_colors.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"
#include "update/window_drawing.h"

const char *const DRAW_CUT_GEOMETRY_TABLE = "draw cut geometry";

namespace {

/* Drawing-visibility bits the cut-geometry visibility word replaces: the
 * face, edge, line, marker and vertex kinds with the edge sub-kinds. */
constexpr uint32_t CUT_REPLACED_VISIBILITY = 0x3f0000 | 0x1f;
/* The orientation bits of the view-culling flags. */
constexpr uint32_t VIEW_ORIENTATION_BITS = 0xc0;

/* True when the list holds a node of the plane. */
bool list_has_plane(const tt_plane_list *list, int32_t serial)
{
    for (const tt_plane_node *n = list->planes; n; n = n->next)
        if (n->serial == serial)
            return true;
    return false;
}

/* Takes the plane's node out of every list of the chain; in a list that
 * held it when `negate_others` is set, every other plane is negated, so
 * that the item is drawn where the set's other planes would have removed
 * geometry. Lists left empty are freed. */
void remove_plane(tt_plane_list **chain, int32_t serial, bool negate_others)
{
    for (tt_plane_list **at = chain; *at;) {
        tt_plane_list *list = *at;
        if (list_has_plane(list, serial)) {
            for (tt_plane_node **n = &list->planes; *n;) {
                if ((*n)->serial == serial) {
                    tt_plane_node *gone = *n;
                    *n = gone->next;
                    pool_free(sizeof(tt_plane_node), gone);
                    --list->plane_count;
                    continue;
                }
                if (negate_others)
                    for (int k = 0; k < 4; ++k) {
                        (*n)->plane[k] = -(*n)->plane[k];
                        (*n)->transformed[k] = -(*n)->transformed[k];
                    }
                n = &(*n)->next;
            }
        }
        if (!list->planes) {
            *at = list->next;
            list->next = nullptr;
            free_plane_lists(list);
            continue;
        }
        at = &list->next;
    }
}

/* The rendition one cut item of the plane `serial` is drawn with; the
 * caller owns it. */
tt_net_rendition *cut_item_rendition(tt_net_rendition *rendition, int32_t serial, const tt_cut_result *result)
{
    tt_net_rendition *r = clone_net_rendition(rendition);
    r = replace_rendition(r, modify_transform_rendition(r));
    r = replace_rendition(r, modify_options_rendition(r));
    r = replace_rendition(r, modify_callback_rendition(r));
    tt_callback_rendition *callbacks = r->callbacks;
    callbacks->routines[CALLBACK_DRAW_SEGMENT] = callbacks->routines[CALLBACK_CUT_GEOMETRY_SEGMENT];
    callbacks->data[CALLBACK_DRAW_SEGMENT] = callbacks->data[CALLBACK_CUT_GEOMETRY_SEGMENT];
    tt_transform_rendition *t = r->transform;
    t->flags &= ~TRANSFORM_CULL_BACK_FACES;
    t->heuristics &= ~VIEW_ORIENTATION_BITS;
    tt_options_rendition *o = r->options;
    o->display_lists = 0;
    o->visibility = (o->visibility & ~CUT_REPLACED_VISIBILITY) | (o->visibility_sub[0] & CUT_REPLACED_VISIBILITY);
    o->visible_and_selectable =
        (o->visible_and_selectable & ~CUT_REPLACED_VISIBILITY) | (o->visibility_sub[0] & CUT_REPLACED_VISIBILITY);
    r = replace_rendition(r, rendition_resolve_colors(r, nullptr));

    // The plane that made the item must not cut it away again.
    if (tt_cutting_planes *planes = r->transform->cutting_planes) {
        tt_cutting_planes *copy = clone_cutting_planes(r, planes);
        release_cutting_planes(planes);
        r->transform->cutting_planes = copy;
        remove_plane(&copy->sections, serial, false);
        remove_plane(&copy->sets, serial, true);
        remove_plane(&copy->disjoint_sets, serial, true);
        if (!copy->sections && !copy->sets) {
            release_cutting_planes(copy);
            r->transform->cutting_planes = nullptr;
            r->transform->flags &= ~(TRANSFORM_HARDWARE_CLIP_PLANES | TRANSFORM_CUTTING_PLANES);
        } else if (r->transform->flags & TRANSFORM_DEVICE_MODE) {
            r->transform->flags |= TRANSFORM_PLANES_UNTRANSFORMED;
            r = replace_rendition(r, transform_net_cutting_planes(r));
        }
    }

    tt_display *display = r->display;
    switch (r->effects ? r->effects->cut_match_color : CUT_MATCH_COLOR_OFF) {
    case CUT_MATCH_COLOR_OFF:
        // The cut-face and cut-edge parts colour the cut.
        if (r->face != r->cut_face) {
            r->cut_face->reference_count++;
            release_face_rendition(r->face);
            r->face = r->cut_face;
        }
        if (r->line != r->cut_edge) {
            r->cut_edge->reference_count++;
            release_line_rendition(r->line);
            r->line = r->cut_edge;
        }
        break;
    case CUT_MATCH_COLOR_CURRENT: {
        const uint32_t edge_color = r->edge->color;
        r = replace_rendition(r, modify_line_rendition(r));
        r->line->color = edge_color;
        r->line->pattern = 0;
        r = replace_rendition(r, modify_face_rendition(r));
        r->face->pattern = 0;
        break;
    }
    default: {  // first or last: the colours recorded while cutting
        const bool recorded = result && result->colors_recorded;
        r = replace_rendition(r, modify_line_rendition(r));
        r->line->pattern = 0;
        if (recorded)
            r->line->color = result->line_color;
        r = replace_rendition(r, modify_face_rendition(r));
        tt_face_rendition *face = r->face;
        face->pattern = 0;
        if (recorded)
            face->front_color = result->face_color;
        if (face->back != face->front) {
            face->front->reference_count++;
            release_material_rendition(face->back);
            face->back = face->front;
        }
        if (recorded && display) {
            float rgb[3];
            device_color_to_rgb(display, face->front_color, rgb);
            if (face->front->reference_count == 2) {  // front and back slots alone hold it
                for (int k = 0; k < 3; ++k)
                    face->front->material.diffuse[k] = rgb[k];
            }
        }
        break;
    }
    }
    if (r->options->hsr_algorithm == static_cast<int32_t>(HSR_FAST_HIDDEN_LINE))
        r = replace_rendition(r, rendition_resolve_colors(r, nullptr));
    return r;
}

} // namespace

void draw_segment_cut_geometry(tt_net_rendition *rendition, tt_segment *segment, int32_t level)
{
    tt_display *display = rendition->display;
    if (!display || !segment)
        return;
    auto *cache = static_cast<tt_driver_cache *>(segment->driver_cache);
    if (!cache) {
        cache = new_driver_cache();
        segment->driver_cache = cache;
    }
    if (!cache->cut_geometry_computed) {
        tt_cut_state *state = display_cut_state(display);
        tt_segment *was_cut = state->segment_being_cut;
        state->segment_being_cut = segment;
        tt_net_rendition *r = clone_net_rendition(rendition);
        r = replace_rendition(r, modify_transform_rendition(r));
        r = replace_rendition(r, modify_options_rendition(r));
        r->transform->flags &= ~TRANSFORM_CULL_BACK_FACES;
        r->options->display_lists = 0;
        compute_cut_geometry(r, segment->geometry, &segment->header);
        switch (level) {
        case CUT_LEVEL_SEGMENT_TREE:
            // What the subtree gathered closes into edges and capping faces.
            assemble_cut_loops(r, segment, true, true, true);
            break;
        case CUT_LEVEL_SEGMENT:
            // The segment's cut closes into edges only.
            assemble_cut_loops(r, segment, true, true, false);
            break;
        case CUT_LEVEL_ENTITY:
            // Closed item by item already; what is left is let go.
            assemble_cut_loops(r, segment, false, true);
            break;
        default:
            // Inside a segment tree: the cut stays gathered on the display
            // for the segment that closes the tree.
            break;
        }
        if (tt_cut_state *after = static_cast<tt_cut_state *>(display->cut_geometry))
            after->segment_being_cut = was_cut;
        free_net_rendition(r);
        cache->cut_geometry_computed = -1;
    }
    auto *result = static_cast<tt_cut_result *>(cache->cut_geometry);
    if (!result || !result->entries || (rendition->flags && (rendition->flags->words[0] & PASS_DEFERRED_WINDOW_REPLAY)))
        return;
    tt_driver_actions *table = push_derived_actions(display, DRAW_CUT_GEOMETRY_TABLE);
    if (!table)
        return;
    if (rendition->callbacks && rendition->callbacks->routines[CALLBACK_CUT_GEOMETRY_SEGMENT]) {
        table->draw_3d_polyline = standard_driver_actions().draw_3d_polyline;
        table->draw_segment = standard_driver_actions().draw_segment;
    }
    for (tt_cut_result_entry *entry = result->entries; entry; entry = entry->next) {
        if (!entry->items)
            continue;
        tt_net_rendition *r = cut_item_rendition(rendition, entry->plane_identity, result);
        if (display->actions->draw_segment)
            display->actions->draw_segment(r, entry->items);
        free_net_rendition(r);
    }
    pop_derived_actions(display);
}
