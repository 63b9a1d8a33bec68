/*
 * deferred_items.cpp - releasing the draw items captured by the deferred
 * passes (see deferred_items.h).
 *
 * Chains of items can be as long as a frame's transparent geometry, so
 * they are released in a loop, never by recursion.
 */
#include "update/deferred_items.h"

#include <cmath>

#include "geometry/draw_sets.h"
#include "database/geometry_words.h"
#include "geometry/shell.h"
#include "runtime/memory_pool.h"
#include "update/cache_release.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"
#include "update/window_drawing.h"

namespace {

/* Bytes per point of a vertex block's arrays: the flat kind stores two
 * coordinates where the other stores three. */
size_t value_bytes(uint8_t kind, uint8_t flag)
{
    // Only the coordinate-bearing arrays depend on the kind: ten points of VERTEX_BLOCK_POINTS
    // take 80 bytes in a flat block and 120 in the other, while VERTEX_BLOCK_WORDS takes 40 in
    // both.
    const bool flat = kind == DEFERRED_FLAT_VERTICES;
    switch (flag) {
    case VERTEX_BLOCK_WORDS:
        return 4;
    case VERTEX_BLOCK_POINTS:
    case VERTEX_BLOCK_ENTRIES:
        return flat ? 8 : 12;
    default:  // the frame arrays
        return flat ? 32 : 48;
    }
}

// The pool is told the size on release, so bytes_per_point and points must be the values the array
// was allocated with. A null array or a count of 0 or less is skipped.
void free_per_point(void *array, size_t bytes_per_point, int32_t points)
{
    if (array && points > 0)
        pool_free(bytes_per_point * static_cast<size_t>(points), array);
}

void free_vertex_block(const tt_deferred_item *item)
{
    auto *block = static_cast<tt_deferred_vertex_block *>(item->payload);
    const int32_t n = item->point_count;
    // The three flags describe the same pointer, `values`, so the loop stops at the first one set;
    // going on with a second set bit would free the array twice.
    for (uint8_t flag : {VERTEX_BLOCK_WORDS, VERTEX_BLOCK_POINTS, VERTEX_BLOCK_FRAMES})
        if (block->flags & flag) {
            free_per_point(block->values, value_bytes(item->kind, flag), n);
            break;
        }
    if (block->second_flags & VERTEX_BLOCK_SECOND_FRAMES)
        free_per_point(block->second, value_bytes(item->kind, VERTEX_BLOCK_SECOND_FRAMES), n);
    if (block->second_flags & VERTEX_BLOCK_ENTRIES)
        free_per_point(block->entries, value_bytes(item->kind, VERTEX_BLOCK_ENTRIES), n);
    pool_free(sizeof(tt_deferred_vertex_block), block);
}

void free_image_payload(const tt_deferred_item *item)
{
    // Several items may share one image record. Each drops one count, and only the last goes on to
    // release the source or the rows.
    auto *image = static_cast<tt_deferred_image *>(item->payload);
    if (--image->reference_count != 0)
        return;
    if (image->source) {
        release_reference(image->source);
    } else if (image->rows) {
        // The row count is not stored; it comes from the range of the item that drops the last
        // count. A range of 2.0 to 5.5 gives trunc(3.5) + 1 = 4 rows, and 5.0 to 3.0 gives none.
        // Items sharing rows must therefore agree on the range.
        const double span = std::trunc(static_cast<double>(item->range[1]) - item->range[0]);
        const int32_t rows = span >= 0 ? static_cast<int32_t>(span) + 1 : 0;
        // The rows go before the array that points to them. A null row is passed over, so a partly
        // filled array can be released too.
        for (int32_t r = 0; r < rows; ++r)
            if (image->rows[r] && image->row_size > 0)
                pool_free(static_cast<size_t>(image->row_size), image->rows[r]);
        if (rows > 0)
            pool_free(sizeof(uint8_t *) * static_cast<size_t>(rows), image->rows);
    }
    pool_free(sizeof(tt_deferred_image), image);
}

void free_payload(const tt_deferred_item *item)
{
    if (!item->payload)
        return;
    switch (item->kind) {
    case DEFERRED_VERTICES:
    case DEFERRED_FLAT_VERTICES:
        free_vertex_block(item);
        break;
    case DEFERRED_WORDS: {
        auto *block = static_cast<tt_deferred_word_block *>(item->payload);
        if ((block->flags & WORD_BLOCK_HAS_WORD) && block->word)
            pool_free(sizeof(int32_t), block->word);
        pool_free(sizeof(tt_deferred_word_block), block);
        break;
    }
    case DEFERRED_POINT_WORDS: {
        auto *holder = static_cast<tt_deferred_point_words *>(item->payload);
        free_per_point(holder->entries, sizeof(int32_t), item->point_count);
        pool_free(sizeof(tt_deferred_point_words), holder);
        break;
    }
    case DEFERRED_IMAGE:
        free_image_payload(item);
        break;
    case DEFERRED_GLYPH: {
        auto *glyph = static_cast<tt_deferred_glyph *>(item->payload);
        // The glyph record is counted like the image record. The cache entry goes back through the
        // hook when one is bound; the record itself is freed either way.
        if (--glyph->reference_count == 0) {
            if (glyph->cache_entry && draw_release_hooks()->free_glyph_cache_entry)
                draw_release_hooks()->free_glyph_cache_entry(glyph->cache_entry);
            pool_free(sizeof(tt_deferred_glyph), glyph);
        }
        break;
    }
    case DEFERRED_TEXT: {
        auto *text = static_cast<tt_deferred_text *>(item->payload);
        // Two bytes per character plus two for the one extra character: a length of 5 frees 12
        // bytes.
        if (text->text)
            pool_free(static_cast<size_t>(text->length) * 2 + 2, text->text);
        if (text->font)
            release_reference(text->font);
        pool_free(sizeof(tt_deferred_text), text);
        break;
    }
    default:  // kinds 3, 7 and 10 carry no payload of their own
        break;
    }
}

// This relies on the numbering of the kinds: 1 to 5 and 10 own points, while 6 to 9 and 11 do not.
// A new kind has to be checked against this test.
bool owns_points(uint8_t kind) { return kind < DEFERRED_IMAGE || kind == DEFERRED_POINT_RUN; }

/* The item is done with: an item inside a block gives the block's count
 * back instead of its memory. */
void free_item_memory(tt_deferred_item *item)
{
    // The block pointer is read from the item first, because dropping the last count frees the
    // block and the item's memory with it.
    tt_deferred_block *block = item->block;
    if (!block) {
        pool_free(sizeof(tt_deferred_item), item);
        return;
    }
    release_deferred_block(block);
}

/* The release of one item whose count reached 0, apart from its chain. */
void release_item(tt_deferred_item *item)
{
    free_net_rendition(item->rendition);
    // For an item in a block only the rendition is released one by one. Its points and payload get
    // no pool_free of their own, so they must not be separate allocations that count on being
    // freed here.
    if (item->block) {
        free_item_memory(item);
        return;
    }
    if (owns_points(item->kind))
        free_per_point(item->points, 3 * sizeof(float), item->point_count);
    free_payload(item);
    free_item_memory(item);
}

void release_strip_set(tt_tristrip *set)
{
    if (!set)
        return;
    // With three holders, the first release leaves 2 and changes nothing more, the second leaves 1
    // and may hand back the shared record, and the third frees the set.
    if (--set->reference_count == 0) {
        free_tristrip_set(set);
        return;
    }
    // The one holder left keeps the set; a shared record it does not own
    // goes back now so that the holder can rebuild it.
    if (set->reference_count == 1 && !(set->strip_flags & STRIP_OWNS_SHARED_DATA) && set->shared) {
        release_reference(set->shared);
        set->shared = nullptr;
    }
}

} // namespace

void link_deferred_block(tt_deferred_block **head, tt_deferred_block *block, uint32_t size)
{
    // The block starts without holders, so whoever places items in it must raise the count once
    // per item; release_deferred_block frees it when the last of these is given back.
    block->size = size;
    block->reference_count = 0;
    // `back` holds the address of whichever pointer leads to this block, the list head or the
    // previous block's `next`. A block can so be unlinked without knowing its list or walking it.
    block->back = head;
    block->next = *head;
    if (block->next)
        block->next->back = &block->next;
    *head = block;
}

void release_deferred_block(tt_deferred_block *block)
{
    if (!block || --block->reference_count != 0)
        return;
    // A null `back` means the block is on no list, so it is freed without unlinking.
    if (block->back) {
        *block->back = block->next;
        if (block->next)
            block->next->back = block->back;
    }
    pool_free(block->size, block);
}

void free_deferred_item(tt_deferred_item *item)
{
    // The loop ends at the first item that someone else still holds; that item keeps the rest of
    // the chain alive. A link to an item thus counts as one of its references.
    while (item && --item->reference_count == 0) {
        // The link is read before the release, since the item, or the whole block around it, may
        // be gone afterwards.
        tt_deferred_item *next = item->next;
        if (item->kind == DEFERRED_STRIPS) {
            item->next = nullptr;
            free_deferred_strip_item(item);
        } else {
            release_item(item);
        }
        item = next;
    }
}

// This function does not follow the item's `next`; free_deferred_item carries the chain on in its
// own loop. Skipping the decrement at count 0 matters because the unsigned count would wrap round
// and the item would never be freed.
void free_deferred_strip_item(tt_deferred_item *item)
{
    // A strip item reached from a chain arrives with its count already
    // at 0; one taken from a holder drops its own reference here.
    if (!item || (item->reference_count != 0 && --item->reference_count != 0))
        return;
    // Unlike the points and payload in release_item, these arrays are freed for items inside a
    // block as well, so they must be pool allocations of their own with the exact size recorded.
    for (tt_deferred_array &array : item->arrays)
        if (array.data && array.size)
            pool_free(array.size, array.data);
    free_net_rendition(item->rendition);
    free_net_rendition(item->second_rendition);
    release_strip_set(item->strips);
    free_item_memory(item);
}

void free_deferred_item_chain(tt_deferred_holder *chain)
{
    while (chain) {
        // Everything needed from the holder is copied before anything is freed. An embedded holder
        // lives inside another record, which may go away together with the item.
        tt_deferred_holder *next = chain->next;
        tt_deferred_item *item = chain->item;
        const bool embedded = chain->flags & HOLDER_EMBEDDED;
        if (item && item->kind == DEFERRED_STRIPS) {
            if (!embedded)
                pool_free(sizeof(tt_deferred_holder), chain);
            free_deferred_strip_item(item);
        } else {
            free_deferred_item(item);
            if (!embedded)
                pool_free(sizeof(tt_deferred_holder), chain);
        }
        chain = next;
    }
}

/* ---- deferred draw items ---- */

namespace {

void release_polyedge_set(tt_polyedge *set)
{
    if (!set)
        return;
    if (--set->reference_count == 0) {
        free_polyedge_set(set);
        return;
    }
    // The same rule as in release_strip_set, with the polyedge set's own flag: going from 2
    // holders to 1 releases a shared record the set does not own and clears the pointer, so it
    // cannot be released a second time.
    if (set->reference_count == 1 && !(set->set_flags & POLYEDGE_OWNS_SHARED_DATA) && set->shared) {
        release_reference(set->shared);
        set->shared = nullptr;
    }
}

/* Draws one item through the action table in use of its display. */
void replay_item(tt_net_rendition *rendition, tt_deferred_draw_item *item)
{
    // The table comes from the rendition passed in, which is a clone when draw_deferred_items has
    // to turn depth writes off.
    tt_driver_actions *actions = rendition->display->actions;
    switch (item->kind) {
    case DEFERRED_DRAW_MARKER_SET:
        actions->draw_3d_polymarker(rendition, static_cast<tt_polymarker *>(item->object));
        break;
    case DEFERRED_DRAW_POLYEDGE_SET: {
        // The polyedge action draws a set from its own run points when it
        // carries them (draw_3d_polyedge_set_own_data) and from its
        // polyhedron's points otherwise.
        actions->draw_3d_polyedge(rendition, static_cast<tt_polyedge *>(item->object));
        break;
    }
    case DEFERRED_DRAW_TRISTRIP_SET: {
        auto *set = static_cast<tt_tristrip *>(item->object);
        const uint16_t kept = set->strip_flags;
        set->strip_flags = static_cast<uint16_t>(kept | STRIP_DRAWN_DEFERRED);
        // The set's own vertex data needs just a non-null variant action, whereas colour indices
        // alone also need action_is_absent to say no. All other sets go to the plain tristrip
        // action.
        if (((set->strip_flags & STRIP_OWNS_VERTEX_DATA) && actions->draw_3d_tristrip_variant) ||
            (set->color_indices && !action_is_absent(actions->draw_3d_tristrip_variant)))
            actions->draw_3d_tristrip_variant(rendition, set, set->vertex_words);
        else
            actions->draw_3d_tristrip(rendition, set);
        // Only the STRIP_DRAWN_DEFERRED bit returns to its former value. Writing `kept` back whole
        // would lose other flag changes made during the draw call.
        set->strip_flags = static_cast<uint16_t>((set->strip_flags & ~STRIP_DRAWN_DEFERRED) |
                                                 (kept & STRIP_DRAWN_DEFERRED));
        break;
    }
    case DEFERRED_DRAW_POLYLINE:
        actions->draw_3d_polyline(rendition, static_cast<tt_object_header *>(item->object));
        break;
    default: {
        // A geometry item drawn alone although it is linked into its
        // segment's contents.
        auto *object = static_cast<tt_object_header *>(item->object);
        // Without the cut, draw_segment would go on to the objects linked after this one. Until
        // the link is restored the segment's own contents end here, so nothing may rely on that
        // list during the call.
        tt_object_header *next = object->next;
        object->next = nullptr;
        actions->draw_segment(rendition, object);
        object->next = next;
        break;
    }
    }
}

} // namespace

tt_deferred_draw_item *new_deferred_draw_item(tt_net_rendition *rendition, void *object, int32_t kind)
{
    // The hold taken here must match the release in free_deferred_items kind by kind. A marker set
    // gets no hold, so it has to outlive the item by other means.
    switch (kind) {
    case DEFERRED_DRAW_MARKER_SET:
        break;
    case DEFERRED_DRAW_POLYEDGE_SET:
        ++static_cast<tt_polyedge *>(object)->reference_count;
        break;
    case DEFERRED_DRAW_TRISTRIP_SET:
        ++static_cast<tt_tristrip *>(object)->reference_count;
        break;
    default:
        add_reference(static_cast<tt_object_header *>(object));
        break;
    }
    // The zeroed allocation leaves `next` null, so the item is a valid one-item list at once.
    auto *item = static_cast<tt_deferred_draw_item *>(pool_alloc_zeroed(sizeof(tt_deferred_draw_item)));
    item->object = object;
    item->rendition = rendition;
    ++rendition->reference_count;
    item->kind = kind;
    return item;
}

void queue_deferred_draw_item(tt_net_rendition *rendition, void *object, int32_t kind, int32_t list)
{
    // The test comes before the item is made, so a refused call takes no hold on the object or the
    // rendition.
    if (!rendition || !rendition->display || !object)
        return;
    bank_list_append(&rendition->display->windows.banks[0].lists[list], new_deferred_draw_item(rendition, object, kind));
}

// Drawing neither changes nor frees the list, which lets default_flush_deferred_items replay it
// twice.
void draw_deferred_items(tt_deferred_draw_item *list, int32_t mark)
{
    for (tt_deferred_draw_item *item = list; item; item = item->next) {
        tt_net_rendition *rendition = item->rendition;
        // An item without a display has no action table to draw with. It is passed over here but
        // still released by free_deferred_items.
        if (!rendition || !rendition->display)
            continue;
        // A rendition without a transform part, or with depth writes already off, is drawn as it
        // is, which saves the clone.
        if (mark && rendition->transform && rendition->transform->depth_writes_off != RENDITION_YES) {
            tt_net_rendition *clone = clone_net_rendition(rendition);
            // The returned pointer replaces `clone`, and the word is written through it, so the
            // item's own rendition keeps its depth setting for later replays.
            clone = modify_transform_rendition(clone);
            clone->transform->depth_writes_off = RENDITION_YES;
            replay_item(clone, item);
            free_net_rendition(clone);
        } else {
            replay_item(rendition, item);
        }
    }
}

void free_deferred_items(tt_deferred_draw_item *list)
{
    while (list) {
        // The link is saved first because the node is freed at the end of each round.
        tt_deferred_draw_item *next = list->next;
        switch (list->kind) {
        case DEFERRED_DRAW_MARKER_SET:
            // The code that queued the marker set keeps its own hold on it.
            break;
        case DEFERRED_DRAW_POLYEDGE_SET:
            release_polyedge_set(static_cast<tt_polyedge *>(list->object));
            break;
        case DEFERRED_DRAW_TRISTRIP_SET:
            release_strip_set(static_cast<tt_tristrip *>(list->object));
            break;
        default:
            release_reference(static_cast<tt_object_header *>(list->object));
            break;
        }
        free_net_rendition(list->rendition);
        pool_free(sizeof(tt_deferred_draw_item), list);
        list = next;
    }
}

void default_flush_deferred_items(tt_display *display)
{
    if (!display)
        return;
    // Taking the list empties it before drawing starts, so an item queued during the replay lands
    // on the display's list and not on the one being walked and freed.
    auto *list = reinterpret_cast<tt_deferred_draw_item *>(
        bank_list_take(&display->windows.banks[0].lists[BANK_DEFERRED_ITEMS]));
    if (!list)
        return;
    // First the depth of every item, then the colours over it, so that
    // the items hide each other whatever their order.
    tt_net_rendition *depth_pass = modify_options_rendition(clone_net_rendition(list->rendition));
    depth_pass->options->depth_only = RENDITION_YES;
    // The items are replayed with their own renditions, not with this clone, so the depth-only
    // option takes effect through this init_picture call alone. That is why the clone can be
    // released before the replay.
    display->actions->init_picture(depth_pass);
    free_net_rendition(depth_pass);
    draw_deferred_items(list, 0);
    // The second picture start ends the depth-only state; without it the second replay would add
    // no colour either. The list is freed only after this replay, as both passes read its items
    // and the first rendition.
    display->actions->init_picture(list->rendition);
    draw_deferred_items(list, 0);
    free_deferred_items(list);
}

namespace {

// The object exists for its constructor, which runs during static initialisation and enters
// default_flush_deferred_items as the standard action, with no explicit setup call.
struct deferred_items_registration {
    deferred_items_registration()
    {
        set_standard_action(&tt_driver_actions::flush_deferred_items, &default_flush_deferred_items);
    }
} registration;

} // namespace
