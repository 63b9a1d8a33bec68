/*
 * display_lists.cpp - making and releasing the drivers' display-list cache
 * entries, and the deletion and insertion hooks that reach them.
 *
 * Chains are short (one entry per driver that compiled the object), so a
 * release walks them linearly.
 */
#include "update/display_lists.h"

#include "attributes/driver.h"
#include "database/geometry_insert.h"
#include "database/geometry_records.h"
#include "database/segments.h"
#include "geometry/draw_sets.h"
#include "geometry/shell.h"
#include "runtime/memory_pool.h"
#include "update/display.h"
#include "update/net_rendition.h"

namespace {

/* Generic release of an entry whose last holder let go. */
void free_display_list_record(tt_object_header *object, tt_release_list *)
{
    auto *entry = reinterpret_cast<tt_display_list *>(object);
    // A handle is still here only when the last reference was dropped without going through
    // release_display_list, which clears it. The driver is then asked to free it now, as nothing
    // else will remember it after the record is gone.
    if (entry->handle) {
        if (tt_driver *driver = display_list_driver(entry)) {
            driver->payload = entry->handle;
            send_driver_request(driver, DRIVER_REQUEST_FREE_DISPLAY_LIST);
        }
        entry->handle = nullptr;
    }
    // The pool needs the size of the whole record, which may exceed the head, and never less than
    // the head itself.
    const size_t size = entry->record_size < sizeof(tt_display_list) ? sizeof(tt_display_list) : entry->record_size;
    pool_free(size, entry);
}

// Ties the routine above to the entry type, so that the generic release reaches it; nothing here
// calls it by name.
const tt_release_registration display_list_release(TYPE_DISPLAY_LIST, free_display_list_record);

// Declared ahead because shells and levels call each other.
void release_shell_display_lists(tt_shell *shell, const tt_object_header *driver, int depth);

void release_level_lists(tt_object_header *lods, const tt_object_header *driver, int depth)
{
    // Levels hold plain items; a level's shell has no levels of its own,
    // and the depth bound keeps a malformed record from recursing.
    if (!lods || lods->type != TYPE_LODS || depth > 1)
        return;
    auto *levels = reinterpret_cast<tt_lods *>(lods);
    // Each level is a chain of items, and depth rises by one per shell entered. From a shell at
    // depth 0, shells in its levels run at depth 1 and shells in theirs at depth 2. Those still
    // release their own sets, but the test above stops before their levels.
    for (tt_object_header *level : levels->levels)
        for (tt_object_header *item = level; item; item = item->next)
            if (item->type == TYPE_SHELL || item->type == TYPE_MESH)
                release_shell_display_lists(reinterpret_cast<tt_shell *>(item), driver, depth + 1);
}

void release_shell_display_lists(tt_shell *shell, const tt_object_header *driver, int depth)
{
    // Only the cache chains are emptied; the strip, edge and marker sets stay linked to the shell,
    // so walking them needs no saved next pointer.
    for (tt_tristrip *set = shell->strip_chain; set; set = set->next)
        release_display_list_chain(&set->display_lists, driver);
    for (tt_polyedge *set = shell->edge_chain; set; set = set->next)
        release_display_list_chain(&set->display_lists, driver);
    for (tt_polymarker *set = shell->marker_chain; set; set = set->next)
        release_display_list_chain(&set->display_lists, driver);
    release_level_lists(shell->lods, driver, depth);
}

tt_object_header **segment_chain(tt_segment *segment)
{
    return reinterpret_cast<tt_object_header **>(&segment->display_lists);
}

} // namespace

tt_display_list *new_display_list(tt_driver *driver, void *handle, size_t record_size, tt_object_header **chain)
{
    if (!driver || !chain)
        return nullptr;
    // Raised before allocation and stored below, so the size given back to the pool matches the
    // size taken.
    if (record_size < sizeof(tt_display_list))
        record_size = sizeof(tt_display_list);
    auto *entry = reinterpret_cast<tt_display_list *>(new_object(record_size, TYPE_DISPLAY_LIST, nullptr));
    entry->driver_key = driver->header.internal_key;
    entry->handle = handle;
    entry->record_size = record_size;
    link_object_at(chain, &entry->head.header);
    return entry;
}

tt_driver *display_list_driver(const tt_display_list *entry)
{
    if (!entry || !is_internal_key(entry->driver_key))
        return nullptr;
    // The key is resolved on each call and the result checked for type and registration, so
    // callers should use the pointer at once and not keep it.
    tt_object_header *object = find_internal_key_object(entry->driver_key);
    if (!object || object->type != TYPE_DRIVER || !driver_is_registered(object))
        return nullptr;
    return reinterpret_cast<tt_driver *>(object);
}

void release_display_list(tt_display_list *entry)
{
    if (!entry)
        return;
    // The request goes out first, while the entry still holds the handle. A driver that is gone is
    // skipped, and the entry is released all the same.
    if (entry->handle) {
        if (tt_driver *driver = display_list_driver(entry)) {
            driver->payload = entry->handle;
            send_driver_request(driver, DRIVER_REQUEST_FREE_DISPLAY_LIST);
        }
    }
    unlink_listed_object(&entry->head.header);
    // Cleared before the reference is dropped: if that was the last one, the free routine runs and
    // would otherwise send the same handle to the driver again. Other holders keep a record that
    // is flagged deleted and has no handle.
    entry->handle = nullptr;
    entry->head.header.flags |= OBJECT_DELETED;
    release_reference(&entry->head.header);
}

void release_display_list_chain(tt_object_header **chain, const tt_object_header *driver)
{
    if (!chain)
        return;
    for (tt_object_header *object = *chain, *next; object; object = next) {
        // Read before the release, which unlinks the entry and may free it.
        next = object->next;
        if (object->type != TYPE_DISPLAY_LIST)
            continue;
        auto *entry = reinterpret_cast<tt_display_list *>(object);
        if (!driver || entry->driver_key == driver->internal_key)
            release_display_list(entry);
    }
}

void release_item_display_lists(tt_object_header *item, tt_object_header *driver)
{
    if (item && (item->type == TYPE_SHELL || item->type == TYPE_MESH))
        release_shell_display_lists(reinterpret_cast<tt_shell *>(item), driver, 0);
    // A polycylinder has its face and edge chains on the item itself, with no sets or levels to
    // walk.
    if (item && item->type == TYPE_POLYCYLINDER) {
        auto *tube = reinterpret_cast<tt_polycylinder *>(item);
        release_display_list_chain(&tube->face_display_lists, driver);
        release_display_list_chain(&tube->edge_display_lists, driver);
    }
}

tt_display_list *find_display_list_entry(tt_object_header *chain, const tt_net_rendition *rendition)
{
    if (!chain || !rendition || !rendition->options || !rendition->options->display_lists || !rendition->display)
        return nullptr;
    const tt_driver *driver = rendition->display->driver;
    if (!driver)
        return nullptr;
    for (tt_object_header *object = chain; object; object = object->next) {
        if (object->type != TYPE_DISPLAY_LIST)
            continue;
        auto *entry = reinterpret_cast<tt_display_list *>(object);
        // The first match is returned without a look at its validity or flags, so a stale or
        // no-replay entry can come back and the caller has to check.
        if (entry->driver_key == driver->header.internal_key)
            return entry;
    }
    return nullptr;
}

void release_segment_display_lists(tt_segment *segment, tt_object_header *driver)
{
    if (!segment)
        return;
    release_display_list_chain(segment_chain(segment), driver);
    // Covers only shells and meshes in the segment's levels of detail; its ordinary geometry is
    // not visited here.
    release_level_lists(segment->lods, driver, 0);
}

void mark_display_lists_stale(tt_segment *segment)
{
    if (!segment)
        return;
    // The entries keep their handles and stay linked. Entries on shells in the segment's levels
    // are not marked.
    for (tt_object_header *object = *segment_chain(segment); object; object = object->next)
        if (object->type == TYPE_DISPLAY_LIST)
            reinterpret_cast<tt_display_list *>(object)->head.validity = -1;
}
