/*
 * cutting_planes.cpp - collecting cutting sections into the draw context's
 * plane sets, the plain and disjoint set construction, the transform of
 * the planes into device space, and the local variant of the walk.
 *
 * Relies on the rendition's copy on write and its record of plane lists
 * (update/net_rendition), the attribute records the small fold reads
 * (rendering options through their view, visibility, modelling matrices,
 * styles), the cutting-section items (geometry/cutting_sections), the
 * matrix module and the device projection.
 *
 * The collection walks only segments whose cutting-plane subtree counter
 * is positive and stops at subwindows, so a scene without sections costs
 * one counter test per display. Nodes come from the pool.
 */
#include "update/cutting_planes.h"

#include <cstring>

#include "attributes/attribute_words.h"
#include "attributes/attributes.h"
#include "attributes/matrices.h"
#include "attributes/reconcile.h"
#include "attributes/visibility.h"
#include "database/containers.h"
#include "database/segments.h"
#include "update/device_projection.h"
#include "update/draw_flags.h"
#include "geometry/cutting_sections.h"
#include "math/compute_matrix.h"
#include "math/matrix_records.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "update/display.h"
#include "update/net_rendition.h"

namespace {

/* Style references are followed at most this deep, as in the net fold. */
constexpr int style_depth_limit = 64;

/* What the collection carries from a segment to those below it. */
struct tt_cutting_state {
    tt_matrix modelling;
    uint32_t visibility;
    uint32_t type_locks;
    uint32_t visibility_locks;
    bool local;
};

/* The sections and the counter that numbers their planes. */
struct tt_section_collection {
    tt_plane_list *sections = nullptr;
    int32_t plane_counter = 0;
};

tt_plane_node *new_plane_node()
{
    return static_cast<tt_plane_node *>(pool_alloc_zeroed(sizeof(tt_plane_node)));
}

tt_plane_list *new_plane_list()
{
    return static_cast<tt_plane_list *>(pool_alloc_zeroed(sizeof(tt_plane_list)));
}

/* A copy of a node, unlinked, with all eight coefficients negated when
 * `negate`. */
tt_plane_node *copy_plane_node(const tt_plane_node *from, bool negate)
{
    tt_plane_node *node = new_plane_node();
    *node = *from;
    node->next = nullptr;
    if (negate)
        for (int k = 0; k < 4; ++k) {
            node->plane[k] = -node->plane[k];
            node->transformed[k] = -node->transformed[k];
        }
    return node;
}

void append_plane(tt_plane_list *set, tt_plane_node *node)
{
    tt_plane_node **tail = &set->planes;
    while (*tail)
        tail = &(*tail)->next;
    *tail = node;
    ++set->plane_count;
}

/* Puts a section node into the list: a one-plane section at the head; a
 * section of several planes right after the first such section already
 * listed, or at the end when there is none. */
void place_section(tt_plane_list **sections, tt_plane_list *section)
{
    if (section->plane_count == 1) {
        section->next = *sections;
        *sections = section;
        return;
    }
    tt_plane_list **at = sections;
    while (*at && (*at)->plane_count <= 1)
        at = &(*at)->next;
    if (*at)
        at = &(*at)->next;
    section->next = *at;
    *at = section;
}

/* The plane (a, b, c, d) taken through the adjoint of `matrix` (completed
 * on demand) when it is not the identity, normalised. */
void carry_section_plane(tt_matrix *matrix, const float *plane, float *out)
{
    float p[4] = {plane[0], plane[1], plane[2], plane[3]};
    if (matrix && matrix->flags != 0) {
        if (!(matrix->inverse_state & MATRIX_INVERSE_VALID))
            matrix_complete_adjoint(matrix);
        const float *a = matrix->inverse;
        for (int i = 0; i < 3; ++i)
            p[i] = a[4 * i] * plane[0] + a[4 * i + 1] * plane[1] + a[4 * i + 2] * plane[2];
        p[3] = a[12] * plane[0] + a[13] * plane[1] + a[14] * plane[2] + a[15] * plane[3];
    }
    normalize_plane(p);
    std::memcpy(out, p, sizeof p);
}

/* A section node for a section item, its planes carried by `matrix` and
 * numbered from the counter; each plane goes to the head, so the section
 * lists its planes in the reverse of the item's order. */
tt_plane_list *make_section(const tt_cutting_section *item, tt_matrix *matrix, int32_t &counter)
{
    tt_plane_list *section = new_plane_list();
    for (int32_t i = 0; i < item->plane_count; ++i) {
        tt_plane_node *node = new_plane_node();
        carry_section_plane(matrix, item->planes + 4 * static_cast<size_t>(i), node->plane);
        node->serial = counter++;
        node->next = section->planes;
        section->planes = node;
        ++section->plane_count;
    }
    return section;
}

/* The live section items of a segment itself that have planes, in list
 * order, each passed to `visit`. */
template <typename Visit>
void for_each_section(tt_segment *segment, Visit visit)
{
    for (tt_object_header *item = segment->geometry; item && item->type <= TYPE_CUTTING_PLANE; item = item->next) {
        if (item->type != TYPE_CUTTING_PLANE || !live(item))
            continue;
        auto *section = reinterpret_cast<tt_cutting_section *>(item);
        if (section->plane_count > 0 && section->planes)
            visit(section);
    }
}

/* The lock words of a rendering-options record that names "attribute
 * lock", and whether it turns the locks on; false when it does not name
 * them. */
bool read_lock_words(const tt_object_header *record, bool &on, uint32_t *masks, uint32_t *values)
{
    tt_attribute_view view{};
    read_attribute_view(record, &view);
    if (!(view.rendering.group_mask & RO_GROUP_ATTRIBUTE_LOCK))
        return false;
    on = (view.rendering.group_value & RO_GROUP_ATTRIBUTE_LOCK) != 0;
    std::memcpy(masks, view.rendering.lock_masks, sizeof view.rendering.lock_masks);
    std::memcpy(values, view.rendering.lock_values, sizeof view.rendering.lock_values);
    return true;
}

bool type_locked(uint32_t type_locks, int type) { return (type_locks & attribute_type_bit(type)) != 0; }

/* The small fold of one attribute list for the collection: the locks of
 * its rendering options first, then in list order styles, the local
 * cutting-planes switch, visibility and the modelling matrix. */
void fold_cutting_plane_state(tt_object_header *list, tt_cutting_state &state, int depth)
{
    // The list's own records escape the locks its own record sets.
    uint32_t own_type_locks = state.type_locks, own_visibility_locks = state.visibility_locks;
    for (tt_object_header *r = list; r && r->type <= TYPE_RENDERING_OPTIONS; r = r->next) {
        if (r->type != TYPE_RENDERING_OPTIONS || !live(r))
            continue;
        bool on = false;
        uint32_t masks[LOCK_WORDS], values[LOCK_WORDS];
        if (!read_lock_words(r, on, masks, values))
            continue;
        if (on) {
            state.type_locks =
                (state.type_locks & ~masks[LOCK_WORD_TYPES]) | (values[LOCK_WORD_TYPES] & masks[LOCK_WORD_TYPES]);
            state.visibility_locks = (state.visibility_locks & ~masks[LOCK_WORD_VISIBILITY]) |
                                     (values[LOCK_WORD_VISIBILITY] & masks[LOCK_WORD_VISIBILITY]);
            own_type_locks = state.type_locks & ~masks[LOCK_WORD_TYPES];
            own_visibility_locks = state.visibility_locks & ~masks[LOCK_WORD_VISIBILITY];
        } else {
            state.type_locks = state.visibility_locks = 0;
            own_type_locks = own_visibility_locks = 0;
        }
    }

    for (tt_object_header *r = list; r && r->type <= TYPE_MODELLING_MATRIX; r = r->next) {
        if (!live(r))
            continue;
        switch (r->type) {
        case TYPE_STYLE: {
            if (type_locked(own_type_locks, TYPE_STYLE) || depth >= style_depth_limit)
                break;
            tt_segment *source = as_segment(reinterpret_cast<tt_style_reference *>(r)->source);
            if (source && source->attributes) {
                fold_cutting_plane_state(source->attributes, state, depth + 1);
                // Locks set inside the style carry on.
                own_type_locks = state.type_locks;
                own_visibility_locks = state.visibility_locks;
            }
            break;
        }
        case TYPE_RENDERING_OPTIONS: {
            if (type_locked(own_type_locks, TYPE_RENDERING_OPTIONS))
                break;
            tt_attribute_view view{};
            read_attribute_view(r, &view);
            if (view.rendering.switch_mask & RO_SWITCH_LOCAL_CUTTING_PLANES)
                state.local = (view.rendering.switch_value & RO_SWITCH_LOCAL_CUTTING_PLANES) != 0;
            break;
        }
        case TYPE_VISIBILITY: {
            if (type_locked(own_type_locks, TYPE_VISIBILITY))
                break;
            auto *v = reinterpret_cast<const tt_visibility *>(r);
            uint32_t const mask = v->kind_mask & ~own_visibility_locks;
            state.visibility = (state.visibility & ~mask) | (v->kind_value & mask);
            break;
        }
        case TYPE_MODELLING_MATRIX: {
            if (type_locked(own_type_locks, TYPE_MODELLING_MATRIX))
                break;
            const tt_matrix inherited = state.modelling;
            compose_matrix_records(&inherited, &state.modelling,
                                   &reinterpret_cast<const tt_matrix_attribute *>(r)->matrix);
            break;
        }
        default:
            break;
        }
    }
}

/* Collects the sections of `segment` and, through includes and
 * subsegments with sections below them and no window of their own, of its
 * subtree. The starting segment's own attributes are already in `state`. */
void collect_cutting_sections(tt_segment *segment, tt_section_collection &collection, tt_cutting_state state,
                              bool follow)
{
    if (follow)
        fold_cutting_plane_state(segment->attributes, state, 0);
    if ((state.visibility & VISIBLE_CUTTING_PLANES) && !state.local)
        for_each_section(segment, [&](const tt_cutting_section *item) {
            place_section(&collection.sections, make_section(item, &state.modelling, collection.plane_counter));
        });
    for (tt_object_header *item = segment->contents; item; item = item->next) {
        if (!live(item))
            continue;
        tt_segment *below = include_target(item);
        if (!below || !live(&below->header) || below->cutting_plane_count <= 0 ||
            (below->segment_flags & SEGMENT_HAS_WINDOW))
            continue;
        collect_cutting_sections(below, collection, state, true);
    }
}

/* The largest plane count of a chain of sets. */
int32_t largest_set(const tt_plane_list *sets)
{
    int32_t largest = 0;
    for (; sets; sets = sets->next)
        if (sets->plane_count > largest)
            largest = sets->plane_count;
    return largest;
}

/* The set construction of both forms: from one empty set, section by
 * section. */
tt_plane_list *build_sets(const tt_plane_list *sections, bool disjoint)
{
    tt_plane_list *sets = new_plane_list();
    for (const tt_plane_list *section = sections; section; section = section->next) {
        if (section->plane_count == 1) {
            for (tt_plane_list *set = sets; set; set = set->next)
                append_plane(set, copy_plane_node(section->planes, false));
            continue;
        }
        // n copies of the chain, the k-th with plane k (and, disjoint, the
        // negations of the planes before it); the last copy is the chain itself.
        tt_plane_list *result = nullptr, **result_tail = &result;
        int32_t k = 0;
        for (const tt_plane_node *plane = section->planes; plane; plane = plane->next, ++k) {
            tt_plane_list *copy = plane->next ? copy_plane_lists(sets) : sets;
            for (tt_plane_list *set = copy; set; set = set->next) {
                if (disjoint) {
                    const tt_plane_node *before = section->planes;
                    for (int32_t j = 0; j < k; ++j, before = before->next)
                        append_plane(set, copy_plane_node(before, true));
                }
                append_plane(set, copy_plane_node(plane, false));
            }
            *result_tail = copy;
            while (*result_tail)
                result_tail = &(*result_tail)->next;
        }
        sets = result;
    }
    return sets;
}

void transform_record(tt_cutting_planes *record, tt_matrix *device)
{
    transform_plane_lists(device, record->sections);
    transform_plane_lists(device, record->sets);
    transform_plane_lists(device, record->disjoint_sets);
}

/* The transform part's record made private to a writable part: a new one
 * when there is none, a copy when it is shared. */
tt_cutting_planes *private_cutting_planes(tt_net_rendition *context)
{
    tt_transform_rendition *transform = context->transform;
    tt_cutting_planes *record = transform->cutting_planes;
    if (!record) {
        record = new_cutting_planes(context->display);
        transform->cutting_planes = record;
    } else if (record->reference_count > 1) {
        tt_cutting_planes *copy = clone_cutting_planes(context, record);
        release_cutting_planes(record);
        transform->cutting_planes = copy;
        record = copy;
    }
    return record;
}

/* The collection's starting state, from the context. */
tt_cutting_state starting_state(const tt_net_rendition *context)
{
    tt_cutting_state state;
    if (context->transform->modelling)
        state.modelling = *context->transform->modelling;
    else
        identity_matrix_record(&state.modelling);
    state.modelling.reference_count = 1;
    state.modelling.cached = nullptr;
    const tt_options_rendition *options = context->options;
    state.visibility = options->visibility;
    state.type_locks = options->locks[LOCK_WORD_TYPES];
    state.visibility_locks = options->locks[LOCK_WORD_VISIBILITY];
    state.local = (options->option_flags[1] & RO_SWITCH_LOCAL_CUTTING_PLANES) != 0;
    return state;
}

} // namespace

void transform_plane_lists(tt_matrix *matrix, tt_plane_list *lists)
{
    if (!matrix)
        return;
    if (!(matrix->inverse_state & MATRIX_INVERSE_VALID))
        matrix_complete_adjoint(matrix);
    for (tt_plane_list *list = lists; list; list = list->next)
        for (tt_plane_node *node = list->planes; node; node = node->next)
            carry_plane(matrix->inverse, node->plane, node->transformed);
}

void build_cutting_plane_sets(tt_cutting_planes *record)
{
    free_plane_lists(record->sets);
    free_plane_lists(record->disjoint_sets);
    record->sets = record->disjoint_sets = nullptr;
    record->largest_set = record->largest_disjoint_set = 0;
    if (!record->sections)
        return;
    record->sets = build_sets(record->sections, false);
    record->largest_set = largest_set(record->sets);
}

void build_disjoint_cutting_plane_sets(tt_cutting_planes *record)
{
    free_plane_lists(record->disjoint_sets);
    record->disjoint_sets = nullptr;
    record->largest_disjoint_set = 0;
    if (!record->sections)
        return;
    record->disjoint_sets = build_sets(record->sections, true);
    record->largest_disjoint_set = largest_set(record->disjoint_sets);
}

tt_net_rendition *transform_net_cutting_planes(tt_net_rendition *context)
{
    const tt_cutting_planes *record = context->transform->cutting_planes;
    if (!record || !record->sets)
        return context;
    context = modify_transform_rendition(context);
    tt_cutting_planes *own = private_cutting_planes(context);
    if (!(context->transform->flags & TRANSFORM_DEVICE_MATRIX_BUILT))
        build_device_projection_matrix(&context);
    tt_matrix *device = device_projection_matrix(context);
    if (!device)
        return context;
    transform_record(own, device);
    return context;
}

tt_net_rendition *build_net_cutting_planes(tt_net_rendition *context, tt_segment *segment)
{
    tt_section_collection collection;
    collect_cutting_sections(segment, collection, starting_state(context), false);
    if (!collection.sections)
        return context;
    context = modify_transform_rendition(context);
    release_cutting_planes(context->transform->cutting_planes);
    tt_cutting_planes *record = new_cutting_planes(context->display);
    record->sections = collection.sections;
    record->plane_counter = collection.plane_counter;
    context->transform->cutting_planes = record;
    build_cutting_plane_sets(record);
    if (context->transform->flags & TRANSFORM_DEVICE_MODE) {
        context = transform_net_cutting_planes(context);
        context->transform->flags |= TRANSFORM_PLANES_UNTRANSFORMED;
    }
    return context;
}

tt_net_rendition *reset_net_cutting_planes(tt_net_rendition *context, tt_segment *segment)
{
    tt_transform_rendition *transform = context->transform;
    if (transform->cutting_planes || (transform->flags & (TRANSFORM_CUTTING_PLANES | TRANSFORM_PLANES_UNTRANSFORMED))) {
        context = modify_transform_rendition(context);
        release_cutting_planes(context->transform->cutting_planes);
        context->transform->cutting_planes = nullptr;
        context->transform->flags &= ~(TRANSFORM_CUTTING_PLANES | TRANSFORM_PLANES_UNTRANSFORMED);
    }
    if (segment && segment->cutting_plane_count > 0)
        context = build_net_cutting_planes(context, segment);
    return context;
}

tt_net_rendition *add_segment_cutting_planes(tt_segment *segment, tt_net_rendition *context)
{
    const tt_options_rendition *options = context->options;
    if (!segment || segment->cutting_plane_count <= 0 ||
        !(options->option_flags[1] & RO_SWITCH_LOCAL_CUTTING_PLANES) || !(options->visibility & VISIBLE_CUTTING_PLANES))
        return context;
    bool added = false;
    tt_cutting_planes *record = nullptr;
    for_each_section(segment, [&](const tt_cutting_section *item) {
        if (!added) {
            context = modify_transform_rendition(context);
            record = private_cutting_planes(context);
            added = true;
        }
        place_section(&record->sections, make_section(item, context->transform->modelling, record->plane_counter));
    });
    if (!added)
        return context;
    build_cutting_plane_sets(record);
    if (context->transform->flags & TRANSFORM_DEVICE_MODE) {
        context = transform_net_cutting_planes(context);
        context->transform->flags |= TRANSFORM_PLANES_UNTRANSFORMED;
        record = context->transform->cutting_planes;
    }
    context->transform->flags |= TRANSFORM_CUTTING_PLANES;

    tt_flags_rendition *flags = context->flags;
    if (!(flags->words[1] & RENDITION_CUTTING_PLANES_PRESENT)) {
        context = modify_flags_rendition(context);
        context->flags->words[1] |= RENDITION_CUTTING_PLANES_PRESENT;
    } else if ((flags->words[0] & RENDITION_HARDWARE_CUTTING) && (record->flags & CUTTING_PLANES_HARDWARE) &&
               context->display && context->display->device.hardware_cutting_planes < record->largest_set) {
        context = modify_flags_rendition(context);
        context->flags->words[0] &= ~RENDITION_HARDWARE_CUTTING;
    }
    return context;
}

void gather_plane_sets(const tt_plane_list *first, bool device_space, tt_plane_set_arrays *out)
{
    out->coefficients.clear();
    out->sets.clear();
    std::vector<int32_t> counts;
    for (const tt_plane_list *set = first; set; set = set->next) {
        int32_t n = 0;
        for (const tt_plane_node *node = set->planes; node; node = node->next, ++n) {
            const float *p = device_space ? node->transformed : node->plane;
            out->coefficients.insert(out->coefficients.end(), p, p + 4);
        }
        counts.push_back(n);
    }
    out->sets.resize(counts.size());
    for (size_t s = 0, offset = 0; s < counts.size(); offset += 4 * static_cast<size_t>(counts[s]), ++s)
        out->sets[s] = tt_plane_set{counts[s], out->coefficients.data() + offset};
}
