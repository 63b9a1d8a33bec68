/*
 * window_drawing.cpp - the lists of a display's window drawing state and
 * the service slots (see window_drawing.h).
 *
 * Relies on the deferred item release (deferred_items.h), the quick-move
 * records (quick_moves.h) and the display's held-object records.
 */
#include "update/window_drawing.h"

#include <utility>

#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "update/deferred_items.h"
#include "update/depth_sort_capture.h"
#include "update/display.h"
#include "update/net_rendition.h"
#include "update/quick_moves.h"

namespace {

// Keeps intrusive singly linked lists for a display's postponed drawing, and one process-wide
// table of service callbacks. Records carry their own link as first field, so one set of list
// helpers serves several record types through casts. Teardown detaches a list from its owner
// before handing the chain to the release routine for its record type. Captured items bypass the
// bank helpers and go to an open group or to the display's own capture list.
tt_window_draw_services services{};

} // namespace

// The record must not already be on a list, since its link is overwritten. Appending A then B
// gives head A, tail B, count 2.
void bank_list_append(tt_bank_list *list, void *record)
{
    auto *r = static_cast<tt_linked_record *>(record);
    r->next = nullptr;
    if (list->tail)
        list->tail->next = r;
    else
        list->head = r;
    list->tail = r;
    ++list->count;
}

void bank_list_push_front(tt_bank_list *list, void *record)
{
    auto *r = static_cast<tt_linked_record *>(record);
    r->next = list->head;
    list->head = r;
    // Only the first record pushed on an empty list becomes the tail; without this a later append
    // would replace the head and lose the chain.
    if (!list->tail)
        list->tail = r;
    ++list->count;
}

// The chain stays linked through next, but its tail and count are gone, so the caller must walk it
// to the null link.
tt_linked_record *bank_list_take(tt_bank_list *list)
{
    tt_linked_record *head = list->head;
    *list = tt_bank_list{};
    return head;
}

tt_window_draw_services set_window_draw_services(const tt_window_draw_services *replacement)
{
    // Copied out before the overwrite, so a caller can pass the answer back later to restore the
    // earlier slots.
    tt_window_draw_services old = services;
    services = replacement ? *replacement : tt_window_draw_services{};
    return old;
}

const tt_window_draw_services &window_draw_services() { return services; }

namespace {

// Leaves the hidden-transparency list alone; the caller deals with it.
void free_bank_lists(tt_bank_list *lists)
{
    free_deferred_items(reinterpret_cast<tt_deferred_draw_item *>(bank_list_take(&lists[BANK_DEFERRED_ITEMS])));
    free_deferred_items(reinterpret_cast<tt_deferred_draw_item *>(bank_list_take(&lists[BANK_SECOND_ITEMS])));
    free_quick_move_records(reinterpret_cast<tt_quick_move_record *>(bank_list_take(&lists[BANK_OVERLAYS])));
    free_quick_move_records(reinterpret_cast<tt_quick_move_record *>(bank_list_take(&lists[BANK_SPRITES])));
}

} // namespace

tt_net_rendition *replace_rendition(tt_net_rendition *old, tt_net_rendition *answer)
{
    // An unchanged answer is still the caller's one reference, so freeing it here would leave the
    // caller with a released root.
    if (answer != old)
        free_net_rendition(old);
    return answer;
}

void release_held_objects(tt_display_reference **list)
{
    tt_display_reference *r = *list;
    *list = nullptr;
    while (r) {
        // Read before pool_free, because the link lives in the record being freed.
        tt_display_reference *next = r->next;
        if (r->object)
            release_reference(r->object);
        pool_free(sizeof(tt_display_reference), r);
        r = next;
    }
}

void free_window_drawing_lists(tt_display *display)
{
    if (!display)
        return;
    tt_window_drawing &w = display->windows;
    for (tt_deferred_bank &bank : w.banks) {
        // A bank's captured items go through the capture code's release,
        // which frees the display's capture list.
        tt_bank_list &captured = bank.lists[BANK_HIDDEN_TRANSPARENCY];
        if (&bank != &w.banks[0] && captured.head) {
            std::swap(display->capture_list, reinterpret_cast<tt_hidden_item_node *&>(captured.head));
            std::swap(display->capture_count, captured.count);
            free_captured_items(display);
            captured = tt_bank_list{};
        }
        free_bank_lists(bank.lists);
    }
    free_quick_move_records(reinterpret_cast<tt_quick_move_record *>(bank_list_take(&w.overlay_spare)));
    free_quick_move_records(reinterpret_cast<tt_quick_move_record *>(bank_list_take(&w.sprite_spare)));
    free_quick_move_segments(display);
    release_held_objects(&w.held_objects);
    // Items the depth-peeling pass set aside and nothing drew.
    tt_deferred_draw_item *peeled = display->depth_peeling_items;
    display->depth_peeling_items = nullptr;
    free_deferred_items(peeled);
}

void push_captured_item(tt_hidden_item_node *node)
{
    if (!node || !node->item || !node->item->rendition || !node->item->rendition->display)
        return;
    tt_display *display = node->item->rendition->display;
    // An open group takes the node without touching the display's count, so
    // hidden_transparency_pending does not see it.
    if (tt_hidden_item_group *group = display->open_group) {
        node->next = group->head;
        group->head = node;
        ++group->count;
        return;
    }
    node->next = display->capture_list;
    display->capture_list = node;
    ++display->capture_count;
}

bool hidden_transparency_pending(const tt_display *display) { return display && display->capture_list; }
