/*
 * detach.h - letting go of an object from the side before it leaves its
 * list.
 *
 * Instance records that stand for a segment, includes and style
 * references that name it, the driver list, and for a segment everything
 * below it, point at an object from outside its owner's list. detach_object
 * makes them let go; it neither unlinks the object from its owner's list
 * nor drops its reference (the caller does both).
 */
#pragma once

#include "runtime/object.h"
#include "runtime/hooks.h"

/* Detaches one object by its type: style references and includes leave
 * the referrers list of the segment they name (an include also deletes
 * its instances); a driver leaves the system's driver list; a segment
 * frees its driver cache and name index, deletes its instances, drops
 * every include and style reference naming it, and detaches its geometry,
 * deleted geometry, attributes and contents, recursively; an instance
 * leaves its segment's instance list; aliases and callback names are
 * flagged deleted; a colour definition lets go of its uses. Other types
 * need nothing. A null object does nothing. */
void detach_object(tt_object_header *object);

/* Unlinks an include or style reference from the referrers list it is on
 * (nothing when it is on none). */
void unlink_referrer(tt_object_header *referrer);

/* Fills the detach slots of the hook table (runtime/hooks.h); null
 * empties them. */
void set_detach_hooks(const tt_detach_hooks *hooks);
