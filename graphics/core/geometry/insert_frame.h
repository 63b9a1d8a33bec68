/*
 * insert_frame.h - the two frames every geometry insert and show entry
 * follows, and the aligned point blocks of shells and meshes.
 *
 * Insert frame: the entry records its routine name, checks its arguments
 * outside the lock, makes sure something is open (opening "?picture" when
 * nothing is, before the lock: the automatic opening runs entry points that
 * take the lock themselves), takes the exclusive side of the database lock
 * with the continuous update held off, runs its builder on the open segment
 * or level of detail, and leaves the lock before the continuous update runs.
 *
 * Show frame: the shared side of the lock around turning the key into a
 * live item of the entry's type and copying out its fields. A key that
 * names nothing, another type or a deleted item writes nothing. Keys below
 * -1 are decoded through the live-object table only.
 *
 * Point blocks: a shell's or mesh's own points lie on a 16-byte boundary
 * inside a pool block 16 bytes larger than the points (the pool hands out
 * 8-byte-aligned slots). The byte just before the first point holds the
 * distance (1 to 16) from the block start, so the release finds the block
 * without a side table.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "runtime/object.h"
#include "runtime/world.h"

/* The exclusive frame of an insert or edit: the exclusive side of the
 * database lock (threading mode 2) and the continuous update held off;
 * when the frame ends the lock is left first and the continuous update
 * runs after (the update takes the shared side). */
class tt_geometry_insert_section {
public:
    tt_geometry_insert_section();
    ~tt_geometry_insert_section();
    tt_geometry_insert_section(const tt_geometry_insert_section &) = delete;
    tt_geometry_insert_section &operator=(const tt_geometry_insert_section &) = delete;

    /* True when the calling thread reads the database (the exclusive side
     * was refused): the entry must change nothing. */
    bool refused() const { return lock_ && lock_->refused(); }

private:
    std::optional<tt_exclusive_database_section> lock_;
    tt_world *world_;
};

/* Before the lock: when nothing is open, opens "?picture" (when automatic
 * opening is allowed). */
void prepare_insert_target(tt_thread_context *context);

/* Inside the lock: the open-stack entry an insert links into (a segment
 * entry or a level-of-detail entry), or null when the top entry opens
 * something else or nothing. */
tt_object_header *insert_target(tt_thread_context *context);

/* The live item of `type` that `key` names, or null (no item, another type
 * or deleted). Called inside the shared frame. */
tt_object_header *find_item_of_type(TC_Key key, int type);

/* ---- aligned point blocks ---- */

/* A pool block for `count` points (count * 12 + 16 bytes), answering the
 * 16-byte-aligned first point with the alignment byte before it; null for
 * count 0. The points are not initialised. */
float *new_point_block(int32_t count);

/* Frees a block of new_point_block for `count` points; null does nothing. */
void free_point_block(float *points, int32_t count);

/* As new_point_block for `count` entries of `entry_bytes` each, with room
 * for one more entry (face planes keep count + 1). Freed with
 * free_aligned_block and the same arguments. Entries are zeroed. */
void *new_aligned_block(size_t count, size_t entry_bytes);
void free_aligned_block(void *first, size_t count, size_t entry_bytes);
