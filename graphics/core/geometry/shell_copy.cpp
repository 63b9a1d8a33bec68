/*
 * shell_copy.cpp - the copy rule of shells and meshes (database/copy.h):
 * the copy owns its points, face list, vertex, edge and face attribute
 * arrays, name tables, edge table and levels of detail, so that the copy
 * and the source can be freed in any order. Caches that are cheap to
 * rebuild (display lists, edge and marker chains, strip sets that own
 * vertex data) start empty in the copy.
 */
#include "geometry/shell.h"

#include <cstring>

#include "database/copy.h"
#include "database/geometry_words.h"
#include "geometry/insert_frame.h"
#include "geometry/shell_attributes.h"
#include "runtime/memory_pool.h"

namespace {

// Duplicates a shell or mesh record so that the two no longer share the arrays they own. The entry
// point first takes a flat copy of the record, which leaves its pointers aimed at the source's
// memory; the helpers then replace them group by group: vertex attributes, edge and face
// attributes, strip sets, edge table, levels of detail. Counts, widths and flags come over with
// the flat copy, and array sizes are read from the source. A new owning pointer in the record
// needs its own step here, or both shells will hold the same block.
tt_local_name *copy_name_table(const tt_local_name *table)
{
    tt_local_name *head = nullptr;
    tt_local_name **tail = &head;
    for (const tt_local_name *e = table; e; e = e->next) {
        auto *copy = static_cast<tt_local_name *>(pool_alloc_zeroed(sizeof(tt_local_name)));
        // The count is taken over as it stands: the attribute arrays that refer to these names are
        // copied too, so the copy holds as many references as the source.
        copy->reference_count = e->reference_count;
        copy->hash = e->hash;
        copy->index = e->index;
        // An entry without text keeps the zeroed name. The length leaves out the terminator, so a
        // name of 5 characters takes 6 bytes.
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

// Expects `to` to be a flat copy of `from` already, since the counts and widths of the group are
// not set here. Most arrays run over shell_arrays::vertex_total, but the split table has one slot
// per point.
void copy_vertex_attributes(const tt_shell *from, tt_shell *to)
{
    const size_t n = shell_arrays::vertex_total(from);
    const size_t points = from->point_count > 0 ? static_cast<size_t>(from->point_count) : 0;
    const tt_vertex_attributes &v = from->vertex;
    tt_vertex_attributes &c = to->vertex;
    c.flags = copy_pool_array(v.flags, n);
    c.split_table = nullptr;
    if (v.split_table) {
        c.split_table = static_cast<int32_t **>(pool_alloc_zeroed(points * sizeof(int32_t *)));
        // A list opens with a count and holds two words per counted item, so list[0] = 2 means 1 +
        // 2 * 2 = 5 words. Points without a list keep the zeroed slot.
        for (size_t i = 0; i < points; ++i)
            if (const int32_t *list = v.split_table[i])
                c.split_table[i] = copy_pool_array(list, 1 + 2 * static_cast<size_t>(list[0]));
    }
    c.split_map = copy_pool_array(v.split_map, from->split_vertex_count > 0 ? static_cast<size_t>(from->split_vertex_count) : 0);
    c.marker_colors = copy_pool_array(v.marker_colors, 3 * n);
    c.edge_colors = copy_pool_array(v.edge_colors, 3 * n);
    c.face_colors = copy_pool_array(v.face_colors, 3 * n);
    // Colour-index kinds may share one array; the copy shares alike.
    c.marker_indices = copy_pool_array(v.marker_indices, n);
    c.edge_indices = v.edge_indices == v.marker_indices ? c.marker_indices : copy_pool_array(v.edge_indices, n);
    c.face_indices = v.face_indices == v.marker_indices ? c.marker_indices
                     : v.face_indices == v.edge_indices ? c.edge_indices
                                                        : copy_pool_array(v.face_indices, n);
    c.marker_sizes = copy_pool_array(v.marker_sizes, n);
    c.marker_symbols = copy_pool_array(v.marker_symbols, n);
    c.marker_symbol_names = copy_name_table(v.marker_symbol_names);
    c.normals = copy_pool_array(v.normals, 3 * n);
    // The width is the number of values per vertex: width 3 over 10 vertices gives 30 entries. A
    // negative width counts as 0.
    c.parameters = copy_pool_array(v.parameters, n * static_cast<size_t>(v.parameter_width > 0 ? v.parameter_width : 0));
    c.extra_words = copy_pool_array(v.extra_words, 8 * n);
    c.second_values = copy_pool_array(v.second_values, n * static_cast<size_t>(v.second_width > 0 ? v.second_width : 0));
}

// Edge arrays are indexed by edge number; they fit a copied shell because its edge table is copied
// in the same order. An edge count of -1 (no table) gives a size of 0.
void copy_edge_and_face_attributes(const tt_shell *from, tt_shell *to)
{
    const size_t e = from->edge_count > 0 ? static_cast<size_t>(from->edge_count) : 0;
    const tt_edge_attributes &ed = from->edge;
    tt_edge_attributes &ce = to->edge;
    ce.flags = copy_pool_array(ed.flags, e);
    ce.colors = copy_pool_array(ed.colors, 3 * e);
    ce.indices = copy_pool_array(ed.indices, e);
    ce.patterns = copy_pool_array(ed.patterns, e);
    ce.pattern_names = copy_name_table(ed.pattern_names);
    ce.weights = copy_pool_array(ed.weights, e);
    ce.normals = copy_pool_array(ed.normals, 3 * e);

    const size_t f = from->face_count > 0 ? static_cast<size_t>(from->face_count) : 0;
    const tt_face_attributes &fa = from->face;
    tt_face_attributes &cf = to->face;
    cf.flags = copy_pool_array(fa.flags, f);
    cf.colors = copy_pool_array(fa.colors, 3 * f);
    cf.indices = copy_pool_array(fa.indices, f);
    cf.patterns = copy_pool_array(fa.patterns, f);
    cf.normals = nullptr;
    if (fa.normals) {
        // Normals take four floats per face and live in an aligned block, hence the separate
        // allocation instead of copy_pool_array.
        cf.normals = static_cast<float *>(new_aligned_block(f, 4 * sizeof(float)));
        std::memcpy(cf.normals, fa.normals, (f + 1) * 4 * sizeof(float));
    }
    cf.regions = copy_pool_array(fa.regions, f);
}

/* The strip sets of a shell: sets of indices into the shell's points are
 * copied entry by entry; a chain with sets that own vertex data of their
 * own is a cache, rebuilt for the copy when it is drawn. */
void copy_strip_chain(const tt_shell *from, tt_shell *to)
{
    // The flat copy still points to the source's chain, so this must come before the early return
    // below.
    to->strip_chain = nullptr;
    bool cache = false;
    for (const tt_tristrip *set = from->strip_chain; set; set = set->next)
        if (set->strip_flags & STRIP_OWNS_VERTEX_DATA)
            cache = true;
    // One set with vertex data of its own is enough to drop the whole chain, unless the state is
    // STRIPS_GIVEN. The flag and the state are reset along with it, so that the copy does not
    // claim strips it lacks.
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

} // namespace

// Shells and meshes share the tt_shell layout, so one routine serves both; the type matters only
// for the edge table.
tt_object_header *copy_shell_or_mesh(const tt_object_header *source, tt_object_header *)
{
    const auto *from = reinterpret_cast<const tt_shell *>(source);
    auto *copy = static_cast<tt_shell *>(pool_copy(source, sizeof(tt_shell)));
    // Borrowed points keep the pointer and the flag of the flat copy, so the lender's block must
    // outlive both shells. The face list below follows the same rule.
    if (!(from->shell_flags & SHELL_POINTS_BORROWED) && from->points && from->point_count > 0) {
        copy->points = new_point_block(from->point_count);
        std::memcpy(copy->points, from->points, static_cast<size_t>(from->point_count) * 3 * sizeof(float));
    }
    if (!(from->shell_flags & SHELL_FACES_BORROWED))
        copy->face_list = copy_pool_array(from->face_list,
                                    from->face_list_length > 0 ? static_cast<size_t>(from->face_list_length) : 0);
    copy->lods = nullptr;
    // These chains still belong to the source. Their prepared states are reset with them, because
    // the copied values describe the source's chains.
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
    // The face pairs hold two entries per edge, and may be absent when the table was built without
    // them.
    if (from->edge_count > 0 && source->type == TYPE_SHELL) {
        const size_t edges = static_cast<size_t>(from->edge_count);
        copy->edge_other_vertex = copy_pool_array(from->edge_other_vertex, edges);
        copy->edge_face_pairs = copy_pool_array(from->edge_face_pairs, 2 * edges);
    }
    // Tested apart from the edges: a table built for a shell without edges still has its
    // point_count + 1 bucket entries.
    if (from->edge_buckets && from->point_count >= 0)
        copy->edge_buckets = copy_pool_array(from->edge_buckets, static_cast<size_t>(from->point_count) + 1);
    // The levels of detail belong to the copy.
    copy->lods = copy_levels_of_detail(from->lods, &copy->geometry.header, &copy->lods);
    return &copy->geometry.header;
}

