/*
 * display_lists.h - the drivers' display-list cache entries on segments
 * and geometry, and their release.
 *
 * A driver that keeps a compiled form of a segment or of a shell's strip,
 * edge or marker set hangs a cache entry (object type 79) on it: a
 * counted record that starts with tt_display_list and names its driver by
 * the driver's internal key, so that an entry outliving its driver never
 * reaches a freed record. Releasing an entry hands its handle to its
 * driver with request 36 (free display list) when the driver is still
 * registered.
 */
#pragma once

#include <cstddef>

#include "geometry/mesh.h"
#include "runtime/object.h"

struct tt_driver;
struct tt_segment;
struct tt_net_rendition;

/* The head of every cache entry; a driver's own record may be larger
 * (record_size bytes, this head first). */
struct tt_display_list {
    tt_display_list_head head;     // counted header of type 79 and the validity word
    TC_Key driver_key;             // internal key of the driver whose cache this is
    void *handle;                  // the driver's handle; null once released
    size_t record_size;            // bytes of the whole record, at least sizeof(tt_display_list)
    uint32_t flags;                // DISPLAY_LIST_ bits; 0 in a new entry
};

/* Flag of an entry the driver does not want replayed in place of the
 * geometry it stands for. */
constexpr uint32_t DISPLAY_LIST_NO_REPLAY = 0x10000000;

/* Makes a zeroed entry of `record_size` bytes (at least the head's) for
 * `driver` holding `handle`, linked first in `chain` (a cache chain of a
 * segment or draw set); reference count 1. Answers null for a null driver
 * or chain. */
tt_display_list *new_display_list(tt_driver *driver, void *handle, size_t record_size, tt_object_header **chain);

/* The live, registered driver an entry belongs to, or null. */
tt_driver *display_list_driver(const tt_display_list *entry);

/* Releases one entry: when it holds a handle and its driver is still
 * registered, the handle goes to the driver as the payload of request 36;
 * then the entry leaves its chain, its handle is cleared, it is flagged
 * deleted and one reference is dropped. */
void release_display_list(tt_display_list *entry);

/* Releases the entries of a chain that belong to `driver` (every entry
 * when `driver` is null). */
void release_display_list_chain(tt_object_header **chain, const tt_object_header *driver);

/* Deletion hooks: the entries of a shell's or mesh's strip, edge and
 * marker sets, of its levels of detail, and of a segment's own cache and
 * level lists, for one driver or all (null). Images and other items keep
 * no cache entries here. */
void release_item_display_lists(tt_object_header *item, tt_object_header *driver);
void release_segment_display_lists(tt_segment *segment, tt_object_header *driver);

/* Marks every cache entry of a segment stale (validity -1): the driver
 * compiles it again before its next use. */
void mark_display_lists_stale(tt_segment *segment);

/* The entry of a chain (an analytic item's face or edge chain) that the
 * display of `rendition` may replay: null when the options part does not
 * permit display lists or the chain is empty; else the first entry whose
 * driver is the display's driver, or null. */
tt_display_list *find_display_list_entry(tt_object_header *chain, const tt_net_rendition *rendition);
