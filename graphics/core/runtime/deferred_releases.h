/*
 * deferred_releases.h - deleted objects whose freeing waits for the
 * exclusive side of the database lock.
 *
 * In full threading a thread may let go of the last reference to a
 * deleted object while it holds only the shared side, or no side at all:
 * a search that held a segment another thread deleted, the open entry of
 * a geometry item another thread flushed, a query's hold on a display.
 * Other threads may be reading that object at the same moment under the
 * shared side (they found it by key, or along a list before the delete),
 * so it must not be freed then. generic_object_free (object.h) gives back
 * its internal key at once, so that no look-up finds it any more, and
 * keeps the rest of its freeing on a list of the system record; the next
 * thread to leave its outermost exclusive hold of the world's lock frees
 * what waits there, when no reader can be inside. Objects that are not
 * deleted (temporary records of a query) are freed at once as before.
 * Kept apart from object.h, which most of the core includes, since only
 * the freeing and the lock need it.
 */
#pragma once

/* Whether freeing a dead object must wait: the object is flagged deleted,
 * the threading mode is full and the calling thread does not hold the
 * exclusive side of the world's lock (and the system is not being reset,
 * when the pool goes back whole). */
struct tt_object_header;
bool release_must_wait(const tt_object_header *dead);

/* Puts a dead object, whose internal key is already given back, on the
 * list of releases that wait (linked through its back field, which a dead
 * object no longer needs). */
void defer_release(tt_object_header *dead);

/* Finishes freeing every object on the list. The database lock calls it
 * when a thread leaves its outermost exclusive hold of the world's lock;
 * the caller holds that side. A list left from a system record since reset
 * is dropped (its pool went back whole). */
void release_deferred_objects();
