/*
 * streaming_merge.cpp - how two attribute records of one type merge when a
 * streaming segment's chain of sub-segments is folded back into it (the
 * segment flush, database/delete.cpp): the later record's settings win,
 * what only the earlier one sets is kept.
 *
 * The later record stays the one on the list (its key and references with
 * it) and takes the merged settings in place. For the types whose setter
 * already merges a new setting into an old record (rendering options,
 * selectability, visibility, driver options, heuristics) the merge is that
 * builder, run with the earlier record as the old one and the later
 * record as the new setting; the later record then takes the built body.
 * Modelling matrices compose (the later one applies first, as it did
 * nested below the earlier one), user options gain the entries only the
 * earlier record has. Every other type: the later record replaces the
 * earlier one as it is.
 *
 * Fills core_hooks.deletion.merge_attribute_records when the program is
 * loaded.
 */
#include "update/streaming_merge.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "attributes/attributes.h"
#include "attributes/heuristics.h"
#include "attributes/matrices.h"
#include "attributes/rendering_options.h"
#include "attributes/selectability.h"
#include "attributes/user_options.h"
#include "attributes/visibility.h"
#include "database/containers.h"
#include "database/options.h"
#include "database/segments.h"
#include "math/matrix_records.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "attributes/driver_options.h"

namespace {

/* Exchanges everything after the common header of two records of type R,
 * and with it what each owns. */
template <typename R> void swap_bodies(tt_object_header *a, tt_object_header *b)
{
    static_assert(sizeof(R) >= sizeof(tt_object_header));
    constexpr size_t header = sizeof(tt_object_header);
    auto *x = reinterpret_cast<unsigned char *>(a) + header;
    auto *y = reinterpret_cast<unsigned char *>(b) + header;
    std::swap_ranges(x, x + (sizeof(R) - header), y);
}

/* Frees a record a builder made that was never linked or keyed: its
 * header is made plain first, so that only its body is released. */
void discard_built(tt_object_header *built, uint8_t type)
{
    built->next = nullptr;
    built->back = nullptr;
    built->reference_count = 1;
    built->type = type;
    built->flags = 0;
    built->owner = nullptr;
    built->key = NO_KEY;
    built->internal_key = NO_KEY;
    generic_object_free(built);
}

/* Runs `builder` with `earlier` as the old record and `data` (the later
 * record's settings) as the new setting, and gives `later` the result.
 * No change from the builder means the earlier record already says
 * everything the later one says: the later record takes its settings. */
template <typename R>
void merge_through_builder(tt_object_header *earlier, tt_object_header *later, tt_attribute_builder builder,
                           const void *data)
{
    tt_object_header *built = builder(as_segment(later->owner), earlier, data);
    if (!built) {
        swap_bodies<R>(later, earlier);
        return;
    }
    swap_bodies<R>(later, built);
    discard_built(built, later->type);
}

/* Copies into `kept` (ascending codes, one item per code) every item of
 * `earlier` whose code `kept` lacks, each at its place in code order. */
tt_option_list *merge_option_items(tt_option_list *kept, const tt_option_list *earlier)
{
    tt_option_list *head = kept;
    tt_option_list **place = &head;
    for (const tt_option_list *e = earlier; e; e = e->next) {
        while (*place && (*place)->row->code < e->row->code)
            place = &(*place)->next;
        if (*place && (*place)->row->code == e->row->code)
            continue;
        // The copy routine copies from an item on: one item, its next
        // link cleared for the copy.
        tt_option_list *single = const_cast<tt_option_list *>(e);
        tt_option_list *after = single->next;
        single->next = nullptr;
        tt_option_list *copy = copy_option_list(single);
        single->next = after;
        if (!copy)
            continue;
        copy->next = *place;
        *place = copy;
        place = &copy->next;
    }
    return head;
}

void merge_user_option_records(tt_user_options *later, const tt_user_options *earlier)
{
    later->user_options = merge_option_items(later->user_options, earlier->user_options);
    later->unicode_options = merge_option_items(later->unicode_options, earlier->unicode_options);
    later->user_last = nullptr;  // the merged lists' ends are not known
    later->unicode_last = nullptr;
    if (earlier->index_count <= 0 || !earlier->indices)
        return;
    std::vector<tt_user_index_pair> pairs(later->indices, later->indices + std::max(later->index_count, 0));
    for (int32_t i = 0; i < earlier->index_count; ++i) {
        const tt_user_index_pair &p = earlier->indices[i];
        auto at = std::lower_bound(pairs.begin(), pairs.end(), p.index,
                                   [](const tt_user_index_pair &a, int32_t index) { return a.index < index; });
        if (at == pairs.end() || at->index != p.index)
            pairs.insert(at, p);
    }
    if (static_cast<int32_t>(pairs.size()) == later->index_count)
        return;
    const size_t bytes = sizeof(tt_user_index_pair) * pairs.size();
    auto *grown = static_cast<tt_user_index_pair *>(pool_alloc(bytes));
    std::memcpy(grown, pairs.data(), bytes);
    if (later->indices && later->index_capacity > 0)
        pool_free(sizeof(tt_user_index_pair) * static_cast<size_t>(later->index_capacity), later->indices);
    later->indices = grown;
    later->index_count = static_cast<int32_t>(pairs.size());
    later->index_capacity = later->index_count;
}

} // namespace

void merge_streaming_attribute_records(tt_object_header *earlier, tt_object_header *later)
{
    if (!earlier || !later || earlier->type != later->type)
        return;
    switch (later->type) {
    case TYPE_RENDERING_OPTIONS:
        merge_streaming_rendering_options(earlier, later);
        break;
    case TYPE_SELECTABILITY: {
        const auto *r = reinterpret_cast<const tt_selectability *>(later);
        const tt_selectability_masks masks{r->specified, r->over, r->down, r->either, r->still, r->invisible, r->any};
        merge_through_builder<tt_selectability>(earlier, later, build_selectability, &masks);
        break;
    }
    case TYPE_VISIBILITY: {
        const auto *r = reinterpret_cast<const tt_visibility *>(later);
        const tt_visibility_words words{r->kind_mask, r->kind_value, r->cut_mask,
                                        r->cut_value, r->shadow_mask, r->shadow_value};
        merge_through_builder<tt_visibility>(earlier, later, merge_visibility, &words);
        break;
    }
    case TYPE_DRIVER_OPTIONS:
        merge_through_builder<tt_driver_options>(earlier, later, merge_driver_options, later);
        break;
    case TYPE_HEURISTICS:
        merge_through_builder<tt_heuristics>(earlier, later, merge_heuristics, later);
        break;
    case TYPE_MODELLING_MATRIX: {
        auto *r = reinterpret_cast<tt_matrix_attribute *>(later);
        const auto *e = reinterpret_cast<const tt_matrix_attribute *>(earlier);
        // The later matrix stood nested below the earlier one: it applies
        // first, the earlier one after it.
        compose_matrix_records(&e->matrix, &r->matrix, &r->matrix);
        if (r->matrix.flags & MATRIX_LEAVES_PLANE)
            later->flags |= ATTRIBUTE_OUT_OF_PLANE;
        break;
    }
    case TYPE_USER_OPTIONS:
        merge_user_option_records(reinterpret_cast<tt_user_options *>(later), reinterpret_cast<const tt_user_options *>(earlier));
        break;
    default:
        break;
    }
}

namespace {

struct streaming_merge_installer {
    streaming_merge_installer() { core_hooks.deletion.merge_attribute_records = merge_streaming_attribute_records; }
} install_streaming_merge;

} // namespace
