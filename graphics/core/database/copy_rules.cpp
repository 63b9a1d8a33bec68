/*
 * copy_rules.cpp - the copy rules of the records that were made before
 * their code could register rules of its own: conditions (type 35), the
 * plain records (selectability, visibility, window frame, window pattern,
 * window, camera, handedness, heuristics, face pattern, edge, line and marker sizes, text spacing,
 * text alignment, the two matrices), clip regions, the named patterns
 * (edge and line patterns, marker symbols), lights, shells and meshes,
 * polygons, lines and polylines, markers, and the records a memory purge
 * leaves in place of the geometry it removed. Each rule duplicates
 * what its record owns so that the copy and the source can be freed in
 * any order; caches that are cheap to rebuild (display lists, edge and
 * marker chains, strip sets that own vertex data) start empty in a copy.
 *
 * Other types register their rules beside their records (copy.h); these
 * are installed by the copy code itself (install_core_copy_rules).
 */
#include "database/copy.h"

#include <cstring>

#include "attributes/cameras.h"
#include "attributes/clip_region.h"
#include "attributes/conditions.h"
#include "attributes/fill_patterns.h"
#include "attributes/heuristics.h"
#include "attributes/matrices.h"
#include "attributes/named_patterns.h"
#include "attributes/selectability.h"
#include "attributes/sizes.h"
#include "attributes/text_alignment.h"
#include "attributes/visibility.h"
#include "attributes/windows.h"
#include "database/geometry_records.h"
#include "database/options.h"
#include "database/geometry_words.h"
#include "geometry/insert_frame.h"
#include "geometry/shell.h"
#include "runtime/memory_pool.h"
#include "runtime/pool_copy.h"
#include "database/missing_geometry.h"

namespace {

template <typename T>
T *duplicate(const T *array, size_t count)
{
    return array && count > 0 ? static_cast<T *>(pool_copy(array, count * sizeof(T))) : nullptr;
}

template <typename Record>
Record *duplicate_record(const tt_object_header *source)
{
    return static_cast<Record *>(pool_copy(source, sizeof(Record)));
}

/* ---- conditions ---- */

tt_object_header *copy_conditions(const tt_object_header *source, tt_object_header *)
{
    const auto *from = reinterpret_cast<const tt_conditions *>(source);
    auto *copy = duplicate_record<tt_conditions>(source);
    const size_t words = from->word_count > 0 ? static_cast<size_t>(from->word_count) : 0;
    copy->mask = duplicate(from->mask, words);
    copy->value = duplicate(from->value, words);
    if (!copy->mask || !copy->value)
        copy->word_count = copy->mask || copy->value ? copy->word_count : 0;
    // Each condition the record names is held once more by the copy.
    for (size_t w = 0; copy->mask && w < words; ++w)
        for (int b = 0; b < 32; ++b)
            if (copy->mask[w] & (1u << b))
                if (tt_option_type *row = condition_row(static_cast<int32_t>(w * 32 + static_cast<size_t>(b))))
                    add_reference(&row->header);
    return &copy->header;
}

/* ---- records that own nothing, and two that own one array or text ---- */

/* A record whose fields own nothing is copied whole. */
template <typename Record>
tt_object_header *copy_plain(const tt_object_header *source, tt_object_header *)
{
    return reinterpret_cast<tt_object_header *>(duplicate_record<Record>(source));
}

tt_object_header *copy_clip_region(const tt_object_header *source, tt_object_header *)
{
    const auto *from = reinterpret_cast<const tt_clip_region *>(source);
    auto *copy = duplicate_record<tt_clip_region>(source);
    copy->points = duplicate(from->points, 3 * static_cast<size_t>(from->point_count > 0 ? from->point_count : 0));
    if (!copy->points)
        copy->point_count = 0;
    return &copy->header;
}

tt_object_header *copy_named_pattern(const tt_object_header *source, tt_object_header *)
{
    const auto *from = reinterpret_cast<const tt_named_pattern *>(source);
    auto *copy = duplicate_record<tt_named_pattern>(source);
    copy->name = make_counted_text(from->name.text, from->name.length);
    return &copy->header;
}

tt_object_header *copy_light(const tt_object_header *source, tt_object_header *)
{
    const auto *from = reinterpret_cast<const tt_light *>(source);
    auto *copy = duplicate_record<tt_light>(source);
    copy->points = nullptr;
    if (from->kind == LIGHT_AREA)
        copy->points = duplicate(from->points, 3 * static_cast<size_t>(from->point_count > 0 ? from->point_count : 0));
    if (!copy->points && from->kind == LIGHT_AREA)
        copy->point_count = 0;
    return &copy->geometry.header;
}

/* ---- point items ---- */

tt_object_header *copy_point_list(const tt_object_header *source, tt_object_header *)
{
    const size_t size = source->type == TYPE_POLYGON ? sizeof(tt_polygon) : sizeof(tt_polyline);
    auto *copy = static_cast<tt_polyline *>(pool_copy(source, size));
    const auto *from = reinterpret_cast<const tt_polyline *>(source);
    // The copy owns its points even where the source borrows them; the
    // borrowing bit means something else on polygons.
    if (source->type != TYPE_POLYGON)
        copy->geometry.header.flags &= static_cast<uint8_t>(~OBJECT_POINTS_NOT_OWNED);
    copy->point_capacity = from->point_count > 0 ? from->point_count : 0;
    copy->points = duplicate(from->points, static_cast<size_t>(copy->point_capacity) * 3);
    if (!copy->points)
        copy->point_capacity = copy->point_count = 0;
    return &copy->geometry.header;
}

tt_object_header *copy_marker(const tt_object_header *source, tt_object_header *)
{
    return &duplicate_record<tt_marker>(source)->geometry.header;
}

/* What a purge left of a segment's geometry: the kinds it removed, so that
 * a copy of the segment tells the same. */
tt_object_header *copy_missing_geometry(const tt_object_header *source, tt_object_header *)
{
    return &duplicate_record<tt_missing_geometry>(source)->header;
}

/* ---- shells and meshes ---- */

tt_local_name *copy_name_table(const tt_local_name *table)
{
    tt_local_name *head = nullptr;
    tt_local_name **tail = &head;
    for (const tt_local_name *e = table; e; e = e->next) {
        auto *copy = static_cast<tt_local_name *>(pool_alloc_zeroed(sizeof(tt_local_name)));
        copy->reference_count = e->reference_count;
        copy->hash = e->hash;
        copy->index = e->index;
        if (e->name.length > 0 && e->name.text) {
            copy->name.text = static_cast<char *>(pool_alloc(static_cast<size_t>(e->name.length) + 1));
            std::memcpy(copy->name.text, e->name.text, static_cast<size_t>(e->name.length));
            copy->name.text[e->name.length] = '\0';
            copy->name.length = e->name.length;
        }
        *tail = copy;
        tail = &copy->next;
    }
    return head;
}

void copy_vertex_attributes(const tt_shell *from, tt_shell *to)
{
    const int64_t total = static_cast<int64_t>(from->point_count) + from->split_vertex_count;
    const size_t n = total > 0 ? static_cast<size_t>(total) : 0;
    const size_t points = from->point_count > 0 ? static_cast<size_t>(from->point_count) : 0;
    const tt_vertex_attributes &v = from->vertex;
    tt_vertex_attributes &c = to->vertex;
    c.flags = duplicate(v.flags, n);
    c.split_table = nullptr;
    if (v.split_table) {
        c.split_table = static_cast<int32_t **>(pool_alloc_zeroed(points * sizeof(int32_t *)));
        for (size_t i = 0; i < points; ++i)
            if (const int32_t *list = v.split_table[i])
                c.split_table[i] = duplicate(list, 1 + 2 * static_cast<size_t>(list[0]));
    }
    c.split_map = duplicate(v.split_map, from->split_vertex_count > 0 ? static_cast<size_t>(from->split_vertex_count) : 0);
    c.marker_colors = duplicate(v.marker_colors, 3 * n);
    c.edge_colors = duplicate(v.edge_colors, 3 * n);
    c.face_colors = duplicate(v.face_colors, 3 * n);
    // Colour-index kinds may share one array; the copy shares alike.
    c.marker_indices = duplicate(v.marker_indices, n);
    c.edge_indices = v.edge_indices == v.marker_indices ? c.marker_indices : duplicate(v.edge_indices, n);
    c.face_indices = v.face_indices == v.marker_indices ? c.marker_indices
                     : v.face_indices == v.edge_indices ? c.edge_indices
                                                        : duplicate(v.face_indices, n);
    c.marker_sizes = duplicate(v.marker_sizes, n);
    c.marker_symbols = duplicate(v.marker_symbols, n);
    c.marker_symbol_names = copy_name_table(v.marker_symbol_names);
    c.normals = duplicate(v.normals, 3 * n);
    c.parameters = duplicate(v.parameters, n * static_cast<size_t>(v.parameter_width > 0 ? v.parameter_width : 0));
    c.extra_words = duplicate(v.extra_words, 8 * n);
    c.second_values = duplicate(v.second_values, n * static_cast<size_t>(v.second_width > 0 ? v.second_width : 0));
}

void copy_edge_and_face_attributes(const tt_shell *from, tt_shell *to)
{
    const size_t e = from->edge_count > 0 ? static_cast<size_t>(from->edge_count) : 0;
    const tt_edge_attributes &ed = from->edge;
    tt_edge_attributes &ce = to->edge;
    ce.flags = duplicate(ed.flags, e);
    ce.colors = duplicate(ed.colors, 3 * e);
    ce.indices = duplicate(ed.indices, e);
    ce.patterns = duplicate(ed.patterns, e);
    ce.pattern_names = copy_name_table(ed.pattern_names);
    ce.weights = duplicate(ed.weights, e);
    ce.normals = duplicate(ed.normals, 3 * e);

    const size_t f = from->face_count > 0 ? static_cast<size_t>(from->face_count) : 0;
    const tt_face_attributes &fa = from->face;
    tt_face_attributes &cf = to->face;
    cf.flags = duplicate(fa.flags, f);
    cf.colors = duplicate(fa.colors, 3 * f);
    cf.indices = duplicate(fa.indices, f);
    cf.patterns = duplicate(fa.patterns, f);
    cf.normals = nullptr;
    if (fa.normals) {
        cf.normals = static_cast<float *>(new_aligned_block(f, 4 * sizeof(float)));
        std::memcpy(cf.normals, fa.normals, (f + 1) * 4 * sizeof(float));
    }
    cf.regions = duplicate(fa.regions, f);
}

/* The strip sets of a shell: sets of indices into the shell's points are
 * copied entry by entry; a chain with sets that own vertex data of their
 * own is a cache, rebuilt for the copy when it is drawn. */
void copy_strip_chain(const tt_shell *from, tt_shell *to)
{
    to->strip_chain = nullptr;
    bool cache = false;
    for (const tt_tristrip *set = from->strip_chain; set; set = set->next)
        if (set->strip_flags & STRIP_OWNS_VERTEX_DATA)
            cache = true;
    if (cache && from->strip_prepared != STRIPS_GIVEN) {
        to->shell_flags &= ~SHELL_STRIPS_CURRENT;
        to->strip_prepared = 0;
        return;
    }
    tt_tristrip **tail = &to->strip_chain;
    for (const tt_tristrip *set = from->strip_chain; set; set = set->next) {
        tt_tristrip *copy = copy_tristrip_set(set);
        // Vertex data of the source's set stays with the source.
        copy->points = nullptr;
        copy->normals = nullptr;
        copy->vertex_words = nullptr;
        copy->colors = nullptr;
        copy->parameters = nullptr;
        copy->face_colors = nullptr;
        copy->face_planes = nullptr;
        copy->further = nullptr;
        *tail = copy;
        tail = &copy->next;
    }
}

tt_object_header *copy_shell_or_mesh(const tt_object_header *source, tt_object_header *)
{
    const auto *from = reinterpret_cast<const tt_shell *>(source);
    auto *copy = duplicate_record<tt_shell>(source);
    if (!(from->shell_flags & SHELL_POINTS_BORROWED) && from->points && from->point_count > 0) {
        copy->points = new_point_block(from->point_count);
        std::memcpy(copy->points, from->points, static_cast<size_t>(from->point_count) * 3 * sizeof(float));
    }
    if (!(from->shell_flags & SHELL_FACES_BORROWED))
        copy->face_list = duplicate(from->face_list,
                                    from->face_list_length > 0 ? static_cast<size_t>(from->face_list_length) : 0);
    copy->lods = nullptr;
    copy->marker_chain = nullptr;
    copy->edge_chain = nullptr;
    copy->marker_prepared = 0;
    copy->edge_prepared = 0;
    copy_vertex_attributes(from, copy);
    copy_edge_and_face_attributes(from, copy);
    copy_strip_chain(from, copy);
    copy->edge_other_vertex = nullptr;
    copy->edge_face_pairs = nullptr;
    copy->edge_buckets = nullptr;
    if (from->edge_count > 0 && source->type == TYPE_SHELL) {
        const size_t edges = static_cast<size_t>(from->edge_count);
        copy->edge_other_vertex = duplicate(from->edge_other_vertex, edges);
        copy->edge_face_pairs = duplicate(from->edge_face_pairs, 2 * edges);
    }
    if (from->edge_buckets && from->point_count >= 0)
        copy->edge_buckets = duplicate(from->edge_buckets, static_cast<size_t>(from->point_count) + 1);
    // The levels of detail belong to the copy.
    copy->lods = copy_levels_of_detail(from->lods, &copy->geometry.header, &copy->lods);
    return &copy->geometry.header;
}

} // namespace

void install_core_copy_rules()
{
    set_attribute_copier(TYPE_CONDITIONS, copy_conditions);
    set_attribute_copier(TYPE_SELECTABILITY, copy_plain<tt_selectability>);
    set_attribute_copier(TYPE_VISIBILITY, copy_plain<tt_visibility>);
    set_attribute_copier(TYPE_WINDOW_FRAME, copy_plain<tt_window_frame>);
    set_attribute_copier(TYPE_WINDOW_PATTERN, copy_plain<tt_pattern_code>);
    set_attribute_copier(TYPE_FACE_PATTERN, copy_plain<tt_pattern_code>);
    set_attribute_copier(TYPE_WINDOW, copy_plain<tt_window>);
    set_attribute_copier(TYPE_CAMERA, copy_plain<tt_camera>);
    set_attribute_copier(TYPE_HANDEDNESS, copy_plain<tt_handedness>);
    set_attribute_copier(TYPE_HEURISTICS, copy_plain<tt_heuristics>);
    set_attribute_copier(TYPE_EDGE_WEIGHT, copy_plain<tt_size>);
    set_attribute_copier(TYPE_LINE_WEIGHT, copy_plain<tt_size>);
    set_attribute_copier(TYPE_MARKER_SIZE, copy_plain<tt_size>);
    set_attribute_copier(TYPE_TEXT_SPACING, copy_plain<tt_size>);
    set_attribute_copier(TYPE_TEXT_ALIGNMENT, copy_plain<tt_text_alignment>);
    set_attribute_copier(TYPE_MODELLING_MATRIX, copy_plain<tt_matrix_attribute>);
    set_attribute_copier(TYPE_TEXTURE_MATRIX, copy_plain<tt_matrix_attribute>);
    set_attribute_copier(TYPE_CLIP_REGION, copy_clip_region);
    set_attribute_copier(TYPE_EDGE_PATTERN, copy_named_pattern);
    set_attribute_copier(TYPE_LINE_PATTERN, copy_named_pattern);
    set_attribute_copier(TYPE_MARKER_SYMBOL, copy_named_pattern);
    set_geometry_copier(TYPE_LIGHT, copy_light);
    set_geometry_copier(TYPE_SHELL, copy_shell_or_mesh);
    set_geometry_copier(TYPE_MESH, copy_shell_or_mesh);
    set_geometry_copier(TYPE_POLYGON, copy_point_list);
    set_geometry_copier(TYPE_LINE, copy_point_list);
    set_geometry_copier(TYPE_POLYLINE, copy_point_list);
    set_geometry_copier(TYPE_MARKER, copy_marker);
    set_geometry_copier(TYPE_MISSING_GEOMETRY, copy_missing_geometry);
}
