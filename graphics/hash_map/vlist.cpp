/*
 * vlist.cpp - vlist_s, the list with a cursor (see vlist.h).
 */
#include "graphics/hash_map/vlist.h"

#include <cstring>

namespace {

using list_links::free_nodes;
using list_links::link_head;
using list_links::link_tail;
using list_links::unlink_head;

// Called after nodes are added or removed at the front, or removed from the middle, because the
// cursor or its backlink might otherwise point at a freed node, or the index be off by one. On an
// empty list the cursor becomes null.
template <typename List>
void reset_cursor_to_head(List *list)
{
    list->cursor = list->head;
    list->cursor_backlink = nullptr;
    list->cursor_index = 0;
}

} // namespace

vlist_s *vlist_create(tt_allocate_function allocate, tt_free_function free)
{
    auto *list = static_cast<vlist_s *>(allocate(sizeof(vlist_s)));
    // Zeroing gives a null head, tail and cursor and a count of 0, the empty state the other
    // functions test for.
    std::memset(list, 0, sizeof *list);
    list->allocate_function = allocate;
    list->free_function = free;
    return list;
}

void vlist_destroy(vlist_s *list)
{
    if (!list)
        return;
    // The nodes go before the record, because the record holds the free function they need.
    free_nodes(list->head, list->free_function);
    list->free_function(list);
}

void vlist_push_front(vlist_s *list, void *item)
{
    link_head(list, static_cast<vlist_node_s *>(list->allocate_function(sizeof(vlist_node_s))), item);
    reset_cursor_to_head(list);
}

void vlist_push_back(vlist_s *list, void *item)
{
    // link_tail writes through the tail, which is null on an empty list; push_front handles that
    // case and also puts the cursor on the new node.
    if (!list->head) {
        vlist_push_front(list, item);
        return;
    }
    link_tail(list, static_cast<vlist_node_s *>(list->allocate_function(sizeof(vlist_node_s))), item);
}

int32_t vlist_remove_item(vlist_s *list, void *item)
{
    vlist_node_s *previous = nullptr;
    for (vlist_node_s *node = list->head; node; previous = node, node = node->next) {
        if (node->item != item)
            continue;
        if (previous)
            previous->next = node->next;
        else
            list->head = node->next;
        // Removing the last node makes its predecessor the tail, or null when it was the sole
        // node.
        if (list->tail == node)
            list->tail = previous;
        list->free_function(node);
        --list->count;
        reset_cursor_to_head(list);
        return 1;
    }
    return 0;
}

void *vlist_pop_front(vlist_s *list)
{
    vlist_node_s *node = unlink_head(list);
    if (!node)
        return nullptr;
    void *item = node->item;
    list->free_function(node);
    reset_cursor_to_head(list);
    return item;
}

void vlist_cursor_advance(vlist_s *list)
{
    if (!list->cursor)
        return;
    list->cursor_backlink = list->cursor;
    list->cursor = list->cursor->next;
    ++list->cursor_index;
}

void *vlist_item_at(vlist_s *list, int32_t n)
{
    if (n < 0 || n >= list->count)
        return nullptr;
    // Links run forward only, so a target behind the cursor means starting over: from index 5, n =
    // 7 takes two steps, while n = 3 restarts at the head and takes three. A cursor that ran off
    // the end is null and restarts too.
    if (!list->cursor || list->cursor_index > n)
        reset_cursor_to_head(list);
    while (list->cursor_index < n && list->cursor)
        vlist_cursor_advance(list);
    return list->cursor ? list->cursor->item : nullptr;
}
