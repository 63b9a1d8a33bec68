/*
 * contents_search.cpp - the contents collector: what a segment, or the
 * open item, holds that a search-type filter selects, in the order a
 * contents search hands it out; and its counting form for the existence
 * queries.
 *
 * One walk serves both: a sink either appends counted references to a
 * search list or counts, and a counting walk with "first match" stops at
 * its first count. The walk reads records only; the caller holds the
 * database lock. Segments in streaming mode keep their later contents in
 * a chain of nameless continuation subsegments; the walk lists a
 * continuation's contents as the segment's own.
 */
#include <cstring>

#include "attributes/attribute_words.h"
#include "attributes/attributes.h"
#include "attributes/color_attribute.h"
#include "attributes/conditions.h"
#include "attributes/heuristics.h"
#include "attributes/material.h"
#include "attributes/rendering_options.h"
#include "attributes/selectability.h"
#include "attributes/text_font.h"
#include "attributes/user_options.h"
#include "attributes/visibility.h"
#include "database/change_marks.h"
#include "database/geometry_insert.h"
#include "database/geometry_records.h"
#include "database/options.h"
#include "database/segments.h"
#include "database/geometry_words.h"
#include "geometry/shell_attributes.h"
#include "geometry/draw_sets.h"
#include "geometry/shell.h"
#include "queries/searches.h"
#include "runtime/world.h"
#include "update/display_lists.h"
#include "attributes/driver_options.h"

static_assert(LIGHT_KIND_DISTANT == LIGHT_DISTANT && LIGHT_KIND_LOCAL == LIGHT_LOCAL &&
                  LIGHT_KIND_SPOT == LIGHT_SPOT && LIGHT_KIND_AREA == LIGHT_AREA,
              "the filter's light kinds are indexed by the light's own kind");

namespace {

/* Header flag bits the walk reads: a polyline drawn as ink, and an item
 * marked interesting by the update control. */
constexpr uint8_t POLYLINE_INKED = 0x40;
constexpr uint8_t OBJECT_INTERESTING = OBJECT_DRIVER_MARK;

/* Where the walk puts what it finds. */
struct contents_sink {
    const tt_search_filter *filter;
    bool everything;
    tt_search_list *list;  // null: count only
    int32_t count;
    bool stop;             // a counting walk with "first match" has counted

    void add(tt_object_header *object)
    {
        if (stop)
            return;
        if (list)
            append_search_object(list, object);
        add_count(1);
    }
    void add_pseudo(tt_pseudo_kind kind)
    {
        if (stop)
            return;
        if (list)
            append_search_pseudo(list, kind);
        add_count(1);
    }
    void add_count(int32_t n)
    {
        if (stop || n <= 0)
            return;
        count += n;
        if (!list && filter->first_match)
            stop = true;
    }
    bool selects(int type) const
    {
        return everything || (type >= 0 && type < SEARCH_TYPE_COUNT && filter->selected[type] != 0);
    }
};

/* ---- attribute sub-settings ---- */

bool user_options_hold(const tt_user_options *record, const tt_search_filter *f)
{
    for (int32_t i = 0; i < f->user_option_count; ++i)
        for (const tt_option_list *item = record->user_options; item; item = item->next)
            if (item->row && item->row->code == f->user_options[i])
                return true;
    return false;
}

bool conditions_hold(const tt_conditions *record, const tt_search_filter *f)
{
    for (int32_t i = 0; i < f->condition_count; ++i) {
        const int32_t code = f->conditions[i];
        if (code < 0 || code / 32 >= record->word_count || !record->mask)
            continue;
        if (record->mask[code / 32] & (1u << (code % 32)))
            return true;
    }
    return false;
}

/* The channels a colour item carries: a material's channels held, or the
 * diffuse colour for a plain colour or index. */
uint32_t node_channels(const tt_color_node *node)
{
    if (node->kind == COLOR_NODE_MATERIAL)
        return node->material.flags;
    return MATERIAL_DIFFUSE;
}

bool color_holds(const tt_color *record, const tt_search_filter *f)
{
    if (record->targets_set & f->color_targets)
        return true;
    for (const tt_color_node *node = record->nodes; node; node = node->next)
        for (int32_t bit = 0; bit < SEARCH_CHANNEL_MASKS; ++bit)
            if ((node->targets & (1u << bit)) && (f->channels[bit] & node_channels(node)))
                return true;
    return false;
}

/* The record's own mask of the settings of each option group whose
 * nested list the filter keeps a sub-mask for, in the order of the
 * filter's sub_masks (SEARCH_SUB_MASK_CODES after 0x800). */
void group_setting_masks(const tt_rendering_options *record, uint32_t out[SEARCH_SUB_MASKS - 1])
{
    static_assert(SEARCH_SUB_MASK_CODES[1] == RO_GROUP_SFB && SEARCH_SUB_MASK_CODES[2] == RO_GROUP_HIDDEN_LINE &&
                      SEARCH_SUB_MASK_CODES[3] == RO_GROUP_LOD && SEARCH_SUB_MASK_CODES[4] == RO_GROUP_NURBS_CURVE &&
                      SEARCH_SUB_MASK_CODES[5] == RO_GROUP_NURBS_SURFACE &&
                      SEARCH_SUB_MASK_CODES[6] == RO_GROUP_TESSELLATION &&
                      SEARCH_SUB_MASK_CODES[7] == RO_GROUP_CUT_GEOMETRY &&
                      SEARCH_SUB_MASK_CODES[8] == RO_GROUP_SIMPLE_SHADOW &&
                      SEARCH_SUB_MASK_CODES[9] == RO_GROUP_MASK_TRANSFORM,
                  "the filter's sub-masks follow the option groups");
    out[0] = record->sfb_mask;
    out[1] = record->hlr_mask;
    out[2] = record->lod_mask;
    out[3] = record->nurbs_curve_mask;
    out[4] = record->nurbs_surface_mask;
    out[5] = record->tessellation_mask;
    out[6] = record->cut_mask;
    out[7] = record->shadow_mask;
    out[8] = record->mask_transform_mask;
}

bool rendering_options_hold(const tt_rendering_options *record, const tt_search_filter *f)
{
    if ((f->rendering_options[0] & ~RO_CODE_SELECTORS) & record->group_mask)
        return true;
    if ((f->rendering_options[1] & ~RO_CODE_SELECTORS) & record->switch_mask)
        return true;
    if ((f->rendering_options[2] & ~RO_CODE_SELECTORS) & record->interpolation_mask)
        return true;
    // A group named with a list of its own settings matches a record that
    // sets one of them.
    static_assert(SEARCH_SUB_MASK_CODES[0] == RO_GROUP_TRANSPARENCY, "the 16-bit sub-mask is transparency's");
    if (f->sub_mask_800 & record->transparency_mask)
        return true;
    uint32_t settings[SEARCH_SUB_MASKS - 1];
    group_setting_masks(record, settings);
    for (int32_t i = 0; i < SEARCH_SUB_MASKS - 1; ++i)
        if (f->sub_masks[i] & settings[i])
            return true;
    // A nested list of the attribute locks names locked types; a record
    // that sets attribute locks matches it.
    bool locks_listed = false;
    for (uint32_t word : f->attribute_locks)
        locks_listed = locks_listed || word != 0;
    return locks_listed && (record->group_mask & RO_GROUP_ATTRIBUTE_LOCK) != 0;
}

/* Whether an attribute record of a kind whose plain entry is not set
 * matches through the settings listed after its type word. */
bool sub_settings_match(const tt_object_header *record, const tt_search_filter *f)
{
    switch (record->type) {
    case TYPE_RENDERING_OPTIONS:
        return rendering_options_hold(rendering_options_of(record), f);
    case TYPE_SELECTABILITY:
        return (f->selectability & reinterpret_cast<const tt_selectability *>(record)->specified) != 0;
    case TYPE_VISIBILITY:
        return (f->visibility & reinterpret_cast<const tt_visibility *>(record)->kind_mask) != 0;
    case TYPE_COLOR:
        return color_holds(reinterpret_cast<const tt_color *>(record), f);
    case TYPE_DRIVER_OPTIONS: {
        const auto *options = reinterpret_cast<const tt_driver_options *>(record);
        return (f->driver_options[0] & options->second_mask) != 0 || (f->driver_options[1] & options->first_mask) != 0;
    }
    case TYPE_HEURISTICS:
        return (f->heuristics & reinterpret_cast<const tt_heuristics *>(record)->mask) != 0;
    case TYPE_TEXT_FONT:
        return (f->text_font & reinterpret_cast<const tt_text_font *>(record)->mask) != 0;
    case TYPE_USER_OPTIONS:
        return user_options_hold(reinterpret_cast<const tt_user_options *>(record), f);
    case TYPE_CONDITIONS:
        return conditions_hold(reinterpret_cast<const tt_conditions *>(record), f);
    default:
        return false;
    }
}

bool attribute_matches(const tt_object_header *record, const contents_sink &sink)
{
    return sink.selects(record->type) || sub_settings_match(record, sink.filter);
}

/* Live attribute records of a list (a segment's or a geometry item's). */
void walk_attributes(tt_object_header *first, contents_sink &sink)
{
    if (!sink.everything && !sink.filter->any_attribute)
        return;
    for (tt_object_header *a = first; a && !sink.stop; a = a->next)
        if (live(a) && attribute_matches(a, sink))
            sink.add(a);
}

/* ---- geometry ---- */

bool passes_ordered(const tt_object_header *item, int32_t state)
{
    const bool ordered = (item->flags & OBJECT_FRONT) != 0;
    return state == 0 || (state < 0 ? ordered : !ordered);
}

bool geometry_matches(tt_object_header *item, const contents_sink &sink)
{
    const tt_search_filter *f = sink.filter;
    if (sink.everything)
        return true;
    bool wanted = f->selected[item->type] != 0;
    if (!wanted && item->type == TYPE_LIGHT) {
        const int32_t kind = reinterpret_cast<tt_light *>(item)->kind;
        wanted = kind >= 0 && kind < SEARCH_LIGHT_KINDS && f->lights[kind] != 0;
    }
    if (!wanted || !passes_ordered(item, f->ordered))
        return false;
    if (item->type == TYPE_POLYLINE && f->inked_lines != 0) {
        const bool inked = (item->flags & POLYLINE_INKED) != 0;
        if (f->inked_lines < 0 ? !inked : inked)
            return false;
    }
    return true;
}

void walk_string_cursors(tt_object_header *text, contents_sink &sink)
{
    if (!sink.selects(TYPE_STRING_CURSOR))
        return;
    for (tt_object_header *c = reinterpret_cast<tt_text *>(text)->characters; c && !sink.stop; c = c->next)
        if (c->type == TYPE_STRING_CURSOR && live(c))
            sink.add(c);
}

void walk_geometry(tt_object_header *first, contents_sink &sink)
{
    if (!sink.everything && !sink.filter->any_geometry)
        return;
    for (tt_object_header *g = first; g && !sink.stop; g = g->next) {
        if (!live(g) || !is_geometry_type(g->type))
            continue;
        if (geometry_matches(g, sink))
            sink.add(g);
        if (g->type == TYPE_TEXT)
            walk_string_cursors(g, sink);
    }
}

/* ---- display lists ---- */

/* Whether a cache chain holds a live entry. */
bool chain_holds_display_list(tt_object_header *chain)
{
    for (tt_object_header *e = chain; e; e = e->next)
        if (e->type == TYPE_DISPLAY_LIST && live(e))
            return true;
    return false;
}

/* Calls visit(chain) for each chain of a shell's or mesh's strip, edge and
 * marker sets, those of its levels of detail after its own. */
template <typename Visit>
void each_shell_chain(tt_shell *shell, Visit visit, int depth)
{
    for (tt_tristrip *set = shell->strip_chain; set; set = set->next)
        visit(set->display_lists);
    for (tt_polyedge *set = shell->edge_chain; set; set = set->next)
        visit(set->display_lists);
    for (tt_polymarker *set = shell->marker_chain; set; set = set->next)
        visit(set->display_lists);
    // A level's shell holds no levels of its own; the depth bound keeps a
    // malformed record from recursing.
    if (depth > 0 || !shell->lods || shell->lods->type != TYPE_LODS)
        return;
    for (tt_object_header *level : reinterpret_cast<tt_lods *>(shell->lods)->levels)
        for (tt_object_header *item = level; item; item = item->next)
            if (item->type == TYPE_SHELL || item->type == TYPE_MESH)
                each_shell_chain(reinterpret_cast<tt_shell *>(item), visit, depth + 1);
}

/* Calls visit(chain) for each cache chain a geometry item keeps: the draw
 * sets of a shell or mesh (and of its levels), the face and edge chains
 * of a polycylinder, the usage records of an image. Other items keep
 * none. */
template <typename Visit>
void each_item_chain(tt_object_header *item, Visit visit)
{
    switch (item->type) {
    case TYPE_SHELL:
    case TYPE_MESH:
        each_shell_chain(reinterpret_cast<tt_shell *>(item), visit, 0);
        break;
    case TYPE_POLYCYLINDER: {
        auto *p = reinterpret_cast<tt_polycylinder *>(item);
        visit(p->face_display_lists);
        visit(p->edge_display_lists);
        break;
    }
    case TYPE_IMAGE:
        visit(reinterpret_cast<tt_image *>(item)->usage);
        break;
    default:
        break;
    }
}

bool item_holds_display_list(tt_object_header *item)
{
    bool any = false;
    each_item_chain(item, [&](tt_object_header *chain) { any = any || chain_holds_display_list(chain); });
    return any;
}

void add_chain_entries(tt_object_header *chain, contents_sink &sink)
{
    for (tt_object_header *e = chain; e && !sink.stop; e = e->next)
        if (e->type == TYPE_DISPLAY_LIST && live(e))
            sink.add(e);
}

/* Display lists are kept on segments and on the geometry that drivers
 * compile: the draw sets of shells and meshes (their levels included),
 * polycylinders and images. */
void walk_display_lists(tt_segment *segment, contents_sink &sink)
{
    if (!sink.selects(TYPE_DISPLAY_LIST))
        return;
    auto *own = static_cast<tt_object_header *>(segment->display_lists);
    if (sink.list) {
        add_chain_entries(own, sink);
        for (tt_object_header *g = segment->geometry; g && !sink.stop; g = g->next)
            if (live(g))
                each_item_chain(g, [&](tt_object_header *chain) { add_chain_entries(chain, sink); });
        return;
    }
    // Counting: one per item that has any, one for the segment's own.
    if (chain_holds_display_list(own))
        sink.add_count(1);
    for (tt_object_header *g = segment->geometry; g && !sink.stop; g = g->next)
        if (live(g) && item_holds_display_list(g))
            sink.add_count(1);
}

/* ---- the segment collector ---- */

bool contents_asked(const contents_sink &sink)
{
    return sink.everything || sink.filter->selected[TYPE_INCLUDE] || sink.filter->selected[TYPE_SEGMENT];
}

/* Attributes, geometry and the contents list of one segment; answers the
 * streaming continuation met in the contents list, or null. */
tt_segment *walk_segment_body(tt_segment *segment, contents_sink &sink)
{
    walk_attributes(segment->attributes, sink);
    walk_geometry(segment->geometry, sink);
    const bool streaming = (segment->segment_flags & SEGMENT_STREAMING) != 0;
    const bool asked = contents_asked(sink);
    for (tt_object_header *c = segment->contents; c && !sink.stop; c = c->next) {
        if (!live(c))
            continue;
        if (streaming && c->type == TYPE_SEGMENT)
            return reinterpret_cast<tt_segment *>(c);
        if (asked && sink.selects(c->type) && (sink.everything || passes_ordered(c, sink.filter->ordered)))
            sink.add(c);
    }
    return nullptr;
}

void walk_referrers(tt_segment *segment, contents_sink &sink)
{
    const tt_search_filter *f = sink.filter;
    if (!f->includer && !f->styler)
        return;
    for (tt_object_header *r = segment->referrers; r && !sink.stop; r = next_referrer(r)) {
        if (!live(r))
            continue;
        if ((r->type == TYPE_INCLUDE && f->includer) || (r->type == TYPE_STYLE && f->styler))
            sink.add(r);
    }
}

void walk_lods(tt_segment *segment, contents_sink &sink)
{
    tt_object_header *lods = segment->lods;
    if (!lods || lods->type != TYPE_LODS || !live(lods) || !sink.selects(TYPE_LODS))
        return;
    if (sink.list) {
        sink.add(lods);
        return;
    }
    for (tt_object_header *level : reinterpret_cast<tt_lods *>(lods)->levels) {
        for (tt_object_header *item = level; item; item = item->next)
            if (live(item)) {
                sink.add_count(1);
                break;
            }
    }
}

void run_segment_collector(tt_segment *segment, contents_sink &sink)
{
    if (sink.filter->self)
        sink.add(&segment->header);
    if (!sink.list && sink.filter->interesting && (segment->header.flags & OBJECT_INTERESTING))
        sink.add_count(1);
    // A streaming segment's chain: each continuation is walked in the
    // place of the rest of its owner's contents list.
    int32_t chain = 0;
    tt_segment *continuation = segment;
    while (continuation && !sink.stop) {
        continuation = walk_segment_body(continuation, sink);
        // A chain is as long as the inserts made; this bound only keeps a
        // malformed tree from looping.
        if (++chain > 1 << 24)
            break;
    }
    walk_referrers(segment, sink);
    walk_lods(segment, sink);
    for (tt_segment *s = segment; s && !sink.stop;) {
        walk_display_lists(s, sink);
        tt_segment *next = nullptr;
        if (s->segment_flags & SEGMENT_STREAMING)
            for (tt_object_header *c = s->contents; c; c = c->next)
                if (live(c) && c->type == TYPE_SEGMENT) {
                    next = reinterpret_cast<tt_segment *>(c);
                    break;
                }
        s = next;
    }
}

/* ---- open sub-parts ---- */

bool asks(const contents_sink &sink, int attribute_type, int32_t part_flag)
{
    return sink.everything || sink.filter->selected[attribute_type] != 0 || part_flag != 0;
}

void open_edge(tt_object_header *item, int32_t index, contents_sink &sink)
{
    const tt_search_filter *f = sink.filter;
    if (f->self)
        sink.add_pseudo(PSEUDO_EDGE);
    if (item->type != TYPE_SHELL && item->type != TYPE_MESH)
        return;
    auto *shell = reinterpret_cast<tt_shell *>(item);
    if (!shell->edge.flags || index < 0 || index >= shell->edge_count)
        return;
    const uint32_t flags = shell->edge.flags[index];
    if ((flags & (EDGE_VISIBLE | EDGE_INVISIBLE)) && asks(sink, TYPE_VISIBILITY, f->edges[PART_EDGE_VISIBILITY]))
        sink.add_pseudo(PSEUDO_VISIBILITY);
    if ((flags & (EDGE_COLOR | EDGE_INDEX)) && asks(sink, TYPE_COLOR, f->edges[PART_EDGE_COLOR]))
        sink.add_pseudo(PSEUDO_COLOR);
    if ((flags & EDGE_WEIGHT) && asks(sink, TYPE_EDGE_WEIGHT, f->edges[PART_EDGE_WEIGHT]))
        sink.add_pseudo(PSEUDO_EDGE_WEIGHT);
    if ((flags & EDGE_PATTERN) && asks(sink, TYPE_EDGE_PATTERN, f->edges[PART_EDGE_PATTERN]))
        sink.add_pseudo(PSEUDO_EDGE_PATTERN);
}

void open_vertex(tt_object_header *item, int32_t index, contents_sink &sink)
{
    const tt_search_filter *f = sink.filter;
    if (f->self)
        sink.add_pseudo(PSEUDO_VERTEX);
    if (item->type == TYPE_POLYCYLINDER) {
        auto *p = reinterpret_cast<tt_polycylinder *>(item);
        const bool colour_asked = asks(sink, TYPE_COLOR, f->any_vertex_color);
        if (colour_asked && p->vertex_colors && p->vertex_colors->flags && index >= 0 && index < p->point_count &&
            p->vertex_colors->flags[index])
            sink.add_pseudo(PSEUDO_COLOR);
        return;
    }
    if (item->type != TYPE_SHELL && item->type != TYPE_MESH)
        return;
    auto *shell = reinterpret_cast<tt_shell *>(item);
    if (!shell->vertex.flags || index < 0 || index >= shell->point_count + shell->split_vertex_count)
        return;
    const uint32_t flags = static_cast<uint32_t>(shell->vertex.flags[index]);
    constexpr uint32_t colour_bits = VERTEX_MARKER_COLOR | VERTEX_MARKER_INDEX | VERTEX_EDGE_COLOR | VERTEX_EDGE_INDEX |
                                     VERTEX_FACE_COLOR | VERTEX_FACE_INDEX;
    if ((flags & (VERTEX_VISIBLE | VERTEX_INVISIBLE)) && asks(sink, TYPE_VISIBILITY, f->vertices[PART_VERTEX_VISIBILITY]))
        sink.add_pseudo(PSEUDO_VISIBILITY);
    if ((flags & colour_bits) && asks(sink, TYPE_COLOR, f->any_vertex_color))
        sink.add_pseudo(PSEUDO_COLOR);
    if ((flags & VERTEX_MARKER_SYMBOL) && asks(sink, TYPE_MARKER_SYMBOL, f->vertices[PART_VERTEX_SYMBOL]))
        sink.add_pseudo(PSEUDO_MARKER_SYMBOL);
    if ((flags & VERTEX_MARKER_SIZE) && asks(sink, TYPE_MARKER_SIZE, f->vertices[PART_VERTEX_SIZE]))
        sink.add_pseudo(PSEUDO_MARKER_SIZE);
    if ((flags & VERTEX_NORMAL) && (sink.everything || f->vertices[PART_VERTEX_NORMAL]))
        sink.add_pseudo(PSEUDO_NORMAL);
    if ((flags & VERTEX_PARAMETERS) && (sink.everything || f->vertices[PART_VERTEX_PARAMETER]))
        sink.add_pseudo(PSEUDO_PARAMETER);
}

void open_face(tt_object_header *item, int32_t index, contents_sink &sink)
{
    const tt_search_filter *f = sink.filter;
    if (f->self)
        sink.add_pseudo(PSEUDO_FACE);
    const bool normal_asked = sink.everything || f->faces[PART_FACE_NORMAL] || f->vertices[PART_VERTEX_NORMAL];
    if (item->type == TYPE_POLYCYLINDER) {
        auto *p = reinterpret_cast<tt_polycylinder *>(item);
        const int32_t bit = index == 0 ? CAP_NORMAL_START : index == 1 ? CAP_NORMAL_END : 0;
        if (normal_asked && bit && (p->cap_normal_flags & bit))
            sink.add_pseudo(PSEUDO_NORMAL);
        return;
    }
    if (item->type != TYPE_SHELL && item->type != TYPE_MESH)
        return;
    auto *shell = reinterpret_cast<tt_shell *>(item);
    if (!shell->face.flags || index < 0 || index >= shell->face_count)
        return;
    const uint32_t flags = shell->face.flags[index];
    if ((flags & (FACE_VISIBLE | FACE_INVISIBLE)) && asks(sink, TYPE_VISIBILITY, f->faces[PART_FACE_VISIBILITY]))
        sink.add_pseudo(PSEUDO_VISIBILITY);
    if ((flags & (FACE_COLOR | FACE_INDEX)) && asks(sink, TYPE_COLOR, f->faces[PART_FACE_COLOR]))
        sink.add_pseudo(PSEUDO_COLOR);
    if ((flags & FACE_PATTERN) && asks(sink, TYPE_FACE_PATTERN, f->faces[PART_FACE_PATTERN]))
        sink.add_pseudo(PSEUDO_FACE_PATTERN);
    if ((flags & FACE_NORMAL) && normal_asked)
        sink.add_pseudo(PSEUDO_NORMAL);
}

void open_level(tt_object_header *owner, int32_t level, contents_sink &sink)
{
    if (level == 0) {
        if (sink.filter->self)
            sink.add(owner);
        return;
    }
    tt_object_header *lods = nullptr;
    if (owner->type == TYPE_SEGMENT)
        lods = reinterpret_cast<tt_segment *>(owner)->lods;
    else if (owner->type == TYPE_SHELL || owner->type == TYPE_MESH)
        lods = reinterpret_cast<tt_shell *>(owner)->lods;
    if (!lods || lods->type != TYPE_LODS || level < 1 || level > LOD_LEVEL_LISTS)
        return;
    walk_geometry(reinterpret_cast<tt_lods *>(lods)->levels[level - 1], sink);
}

} // namespace

const char *pseudo_kind_name(int32_t kind)
{
#define TT_PSEUDO_TEXT(name, text) text,
    static const char *const names[] = {TT_PSEUDO_KINDS(TT_PSEUDO_TEXT)};
#undef TT_PSEUDO_TEXT
    return kind >= 0 && kind < PSEUDO_KIND_COUNT ? names[kind] : "";
}

bool filter_asks_everything(const tt_search_filter *filter) { return filter->pending != 0; }

void collect_segment_contents(tt_segment *segment, const tt_search_filter *filter, tt_search_list *list)
{
    if (!segment || !filter || !list || !live(&segment->header))
        return;
    contents_sink sink{filter, filter_asks_everything(filter), list, 0, false};
    run_segment_collector(segment, sink);
}

int32_t count_segment_contents(tt_segment *segment, const tt_search_filter *filter)
{
    if (!segment || !filter || !live(&segment->header))
        return 0;
    contents_sink sink{filter, filter_asks_everything(filter), nullptr, 0, false};
    run_segment_collector(segment, sink);
    return sink.count;
}

int32_t count_attribute_records(tt_object_header *first, const tt_search_filter *filter, bool everything)
{
    if (!filter)
        return 0;
    contents_sink sink{filter, everything, nullptr, 0, false};
    walk_attributes(first, sink);
    return sink.count;
}

int32_t count_display_list_holders(tt_object_header *item)
{
    int32_t holders = 0;
    if (item && is_geometry_type(item->type))
        each_item_chain(item, [&](tt_object_header *chain) {
            if (chain_holds_display_list(chain))
                ++holders;
        });
    return holders;
}

bool collect_open_item_contents(tt_thread_context *context, const tt_search_filter *filter, tt_search_list *list)
{
    if (!context || !filter || !list)
        return false;
    tt_object_header *top = context->open_top;
    const uint32_t kind = top->open_kind;
    if (kind == OPEN_NOTHING || kind == OPEN_SEGMENT)
        return false;
    tt_object_header *item = top->opened;
    if (!item || !live(item))
        return true;
    const int32_t index = reinterpret_cast<tt_open_list *>(top)->index;
    contents_sink sink{filter, filter_asks_everything(filter), list, 0, false};
    switch (kind) {
    case OPEN_GEOMETRY:
        if (filter->self)
            sink.add(item);
        if (is_geometry_type(item->type))
            walk_attributes(as_geometry(item)->attributes, sink);
        break;
    case OPEN_EDGE:
        open_edge(item, index, sink);
        break;
    case OPEN_VERTEX:
        open_vertex(item, index, sink);
        break;
    case OPEN_FACE:
        open_face(item, index, sink);
        break;
    case OPEN_LOD:
        open_level(item, index, sink);
        break;
    default:  // a region holds nothing of its own
        break;
    }
    return true;
}

bool names_open_item(const char *pathname)
{
    if (!pathname)
        return true;
    const char *p = pathname;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p == '.')
        ++p;
    while (*p == ' ' || *p == '\t')
        ++p;
    return *p == '\0';
}
