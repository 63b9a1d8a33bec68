/*
 * held_changes.h - changes of the database that a drawing or selecting
 * thread leaves to the next holder of the exclusive side of the lock.
 *
 * In full threading an update draws, and a selection walks, under the
 * shared side of the database lock, inside the display's section. Some
 * steps of those walks change the database all the same: an include met
 * with the instancing switch on takes a tree of instance records, and
 * transformed text grows the bounding volume of its segment. Other
 * threads read those records meanwhile, and the walk cannot take the
 * exclusive side there (a reader of another thread may be waiting for
 * the display's section, or the font section, that the walk holds: it
 * would never leave). What the walk draws or selects is the same either
 * way, so the walk holds the change here instead: the next thread that
 * is granted the exclusive side makes every held change before it does
 * anything else, so that no writer sees the database without them. An
 * update run is granted that side itself when it clears its marks, and a
 * selection takes it for a moment once it has left its section, so that
 * each one's changes are made before it returns.
 */
#pragma once

#include <cstddef>

struct tt_object_header;

/* Makes a held change: `object` is the record the change is about (still
 * live, since no writer came in between; the routine checks it all the
 * same) and `data` the block the holders filled. Runs under the exclusive
 * side. */
using tt_held_change_routine = void (*)(tt_object_header *object, void *data);

/* Fills a held change's block: `fresh` is true when the change was just
 * made (its block is zeroed), false when the same change of the same
 * object was held before and this call adds to it. */
using tt_held_change_filler = void (*)(void *data, bool fresh, const void *argument);

/* Whether a change of the database must be held by the calling thread:
 * the threading mode is full, the world has its lock, the system is not
 * being reset and the thread does not hold the exclusive side. */
bool changes_must_wait();

/* Holds the change `routine` of `object` (one reference is taken on the
 * object until the change is made) with a zeroed block of `data_size`
 * bytes, or finds the one held already for the same routine and object;
 * `fill` (may be null) then fills the block, inside the list's section,
 * so that threads that hold the same change add to it in turn. */
void hold_change(tt_held_change_routine routine, tt_object_header *object, size_t data_size,
                 tt_held_change_filler fill, const void *argument);

/* Calls `visit` for each change `routine` held now, inside the list's
 * section, with its object and block; the visitor must not hold changes. */
void visit_held_changes(tt_held_change_routine routine,
                        void (*visit)(tt_object_header *object, const void *data, void *argument), void *argument);

/* Makes every held change, in the order they were first held, and lets go
 * of their objects and blocks. The database lock calls it when it grants
 * a thread its outermost exclusive hold of the world's lock (a writer's
 * lock or an update's upgrade); the caller holds that side. Changes held
 * for an earlier system record are dropped (its pool went back whole). */
void make_held_changes();

/* Whether any change is held now (a hint read without the section). */
bool changes_held();

/* When changes are held and the calling thread holds no side of the
 * world's lock, takes the exclusive side for a moment, so that the changes
 * are made now; else leaves them to the next holder of that side. For an
 * entry point that read under the shared side and has let go of it. */
void make_held_changes_now();
