/*
 * vlist.h - vlist_s, the singly linked list with a cursor whose memory
 * comes from functions its creator supplies, and the node linking it
 * shares with the core's pool-based twin (tt_item_list, in the core's
 * database/containers.h).
 *
 * It lives beside the hash map, in the library every floor above the core
 * may link, because the model/view layer hands such lists to its callers
 * and reaches the core itself only through its public header. Nothing here
 * locks: a list belongs to one owner at a time. Allocation results are not
 * checked; a null from a supplied allocate function is the supplier's
 * failure.
 */
#pragma once

#include <cstdint>

#include "graphics/hash_map/hash_map.h"

struct vlist_node_s {
    void *item;
    vlist_node_s *next;
};

struct vlist_s {
    vlist_node_s *head;
    vlist_node_s *tail;
    vlist_node_s *cursor;
    vlist_node_s *cursor_backlink;  // the node last passed by the cursor
    int32_t cursor_index;
    int32_t count;
    tt_allocate_function allocate_function;
    tt_free_function free_function;
};

/* A new empty list whose nodes come from `allocate` and go back through
 * `free` (the list record too). */
vlist_s *vlist_create(tt_allocate_function allocate, tt_free_function free);
/* Frees the nodes and the list, not the items. */
void vlist_destroy(vlist_s *list);
/* New head; the cursor moves to it. */
void vlist_push_front(vlist_s *list, void *item);
/* New tail; the cursor stays (on an empty list as push_front). */
void vlist_push_back(vlist_s *list, void *item);
/* Removes the first node holding the item: 1, or 0 when absent. The cursor
 * moves to the head. */
int32_t vlist_remove_item(vlist_s *list, void *item);
/* The head's item, or null on an empty list; the cursor moves to the new
 * head. */
void *vlist_pop_front(vlist_s *list);
/* Moves the cursor one node on (when it is on a node). */
void vlist_cursor_advance(vlist_s *list);
/* The n-th item (from 0), or null when n is not below the count. Walking
 * forward from the cursor makes a loop over increasing n linear. */
void *vlist_item_at(vlist_s *list, int32_t n);

/* The node linking of every list laid out with head, tail and count as
 * vlist_s is; allocation and the cursor stay with the callers, whose rules
 * for them differ. */
namespace list_links {

template <typename List>
void link_head(List *list, vlist_node_s *node, void *item)
{
    node->item = item;
    node->next = list->head;
    list->head = node;
    if (!list->tail)
        list->tail = node;
    ++list->count;
}

/* Only for a list that is not empty. */
template <typename List>
void link_tail(List *list, vlist_node_s *node, void *item)
{
    node->item = item;
    node->next = nullptr;
    list->tail->next = node;
    list->tail = node;
    ++list->count;
}

/* The former head, no longer on the list, or null on an empty list. */
template <typename List>
vlist_node_s *unlink_head(List *list)
{
    vlist_node_s *node = list->head;
    if (!node)
        return nullptr;
    list->head = node->next;
    if (!list->head)
        list->tail = nullptr;
    --list->count;
    return node;
}

/* Frees every node of a chain through `release`. */
template <typename Release>
void free_nodes(vlist_node_s *node, Release release)
{
    while (node) {
        vlist_node_s *next = node->next;
        release(node);
        node = next;
    }
}

} // namespace list_links
