/*
 * quick_move_drawing.cpp - the standard draw_quick_moves and
 * undraw_quick_moves actions.
 */
#include "draw/quick_move_drawing.h"

#include "draw/default_update.h"
#include "draw/hidden_surface_passes.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "update/deferred_items.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"
#include "update/transparency_ordering.h"
#include "update/window_drawing.h"

namespace {

// Hands back an entry that owns one reference to the rendition and, when an item is given, one to
// the item. The zeroed allocation leaves next null, which ends the list wherever the entry is
// linked in, and leaves payload null when there is no item.
tt_deferred_item *new_entry(tt_net_rendition *rendition, tt_object_header *item)
{
    auto *entry = static_cast<tt_deferred_item *>(pool_alloc_zeroed(sizeof(tt_deferred_item)));
    entry->kind = QUICK_MOVE_ENTRY;
    entry->reference_count = 1;
    entry->rendition = rendition;
    ++rendition->reference_count;
    if (item) {
        add_reference(item);
        entry->payload = item;
    }
    return entry;
}

/* Replays and frees the deferred draw items the quick moves left in the
 * bank in use, with depth writes off. */
void draw_quick_move_deferred_items(tt_display *display)
{
    tt_bank_list &list = display->windows.banks[0].lists[BANK_SECOND_ITEMS];
    if (!list.head)
        return;
    auto *items = reinterpret_cast<tt_deferred_draw_item *>(bank_list_take(&list));
    draw_deferred_items(items, -1);
    free_deferred_items(items);
}

} // namespace

tt_deferred_item *append_quick_move_entry(tt_display *display, tt_net_rendition *rendition,
                                          tt_object_header *first_item)
{
    if (!display || !rendition)
        return nullptr;
    tt_quick_move_lists &lists = display->quick_moves;
    // draw_tail holds the address of the link to fill, not of an entry, so an empty list and a
    // filled one are extended by the same store.
    if (!lists.draw_tail)
        lists.draw_tail = &lists.draw;
    while (*lists.draw_tail)  // a tail left behind by a taken item
        lists.draw_tail = &(*lists.draw_tail)->next;
    tt_deferred_item *entry = new_entry(rendition, first_item);
    *lists.draw_tail = entry;
    lists.draw_tail = &entry->next;
    return entry;
}

// Flattens the draw list: two entries with chains of three and one items append four undraw
// entries, after those already listed. The references each takes let it outlive the draw list.
void build_quick_move_undraw_list(tt_display *display)
{
    if (!display)
        return;
    tt_deferred_item **tail = &display->quick_moves.undraw;
    while (*tail)
        tail = &(*tail)->next;
    for (tt_deferred_item *entry = display->quick_moves.draw; entry; entry = entry->next) {
        // new_entry counts a reference on the rendition without a null test, so such entries must
        // be passed over here.
        if (!entry->rendition)
            continue;
        for (auto *item = static_cast<tt_object_header *>(entry->payload); item; item = item->next) {
            *tail = new_entry(entry->rendition, item);
            tail = &(*tail)->next;
        }
    }
}

void default_draw_quick_moves(tt_net_rendition *rendition)
{
    tt_display *display = rendition ? rendition->display : nullptr;
    if (!display)
        return;
    // With nothing to draw the change word is left alone: the update loop
    // reads it after the pass, and the bits would turn a restart into a
    // full redraw.
    if (!display->quick_moves.draw && !hidden_transparency_pending(display) && !display->depth_peeling_items &&
        !display->windows.banks[0].lists[BANK_SECOND_ITEMS].head)
        return;
    display->change_word |= QUICK_MOVE_CHANGE_BITS;
    for (tt_deferred_item *entry = display->quick_moves.draw; entry; entry = entry->next)
        if (entry->payload && entry->rendition)
            display->actions->draw_segment(entry->rendition, static_cast<tt_object_header *>(entry->payload));
    // Comes after the loop because the draw_segment calls there may capture transparent items.
    defer_hidden_transparency(display);
    if (display->depth_peeling_items && display->own_actions.draw_peeled_transparency)
        display->own_actions.draw_peeled_transparency(rendition);
    draw_quick_move_deferred_items(display);
    // Must run before the draw list is freed, since it reads that list's entries and chains.
    if (display->quick_moves.method == QUICK_MOVES_METHOD_XOR)
        build_quick_move_undraw_list(display);
    free_quick_move_list(display, &display->quick_moves.draw);
}

void default_undraw_quick_moves(tt_net_rendition *rendition)
{
    tt_display *display = rendition ? rendition->display : nullptr;
    if (!display || !display->quick_moves.undraw)
        return;
    // A change word of 0x1 becomes 0x4119B while erasing and is 0x1 again at the end; bits set by
    // the calls in between are dropped too.
    const int32_t kept = display->change_word;
    display->change_word |= QUICK_MOVE_CHANGE_BITS;
    for (tt_deferred_item *entry = display->quick_moves.undraw; entry; entry = entry->next) {
        auto *item = static_cast<tt_object_header *>(entry->payload);
        if (!item || !entry->rendition)
            continue;
        // Each item of a chain has its own entry, so the chain is cut for the call. Uncut, a chain
        // A, B, C would draw B again from both A's and B's entries; with the original drawing that
        // makes three XORs, and B would stay visible. The link is put back because the item still
        // belongs to its list.
        tt_object_header *next = item->next;
        item->next = nullptr;
        display->actions->draw_segment(entry->rendition, item);
        item->next = next;
    }
    defer_hidden_transparency(display);
    free_quick_move_list(display, &display->quick_moves.undraw);
    display->change_word = kept;
}

namespace {

// The constructor of the static object below installs both actions during static initialization,
// so no explicit call is needed.
struct quick_move_registration {
    quick_move_registration()
    {
        set_standard_action(&tt_driver_actions::draw_quick_moves, &default_draw_quick_moves);
        set_standard_action(&tt_driver_actions::undraw_quick_moves, &default_undraw_quick_moves);
    }
} const registration;

} // namespace
