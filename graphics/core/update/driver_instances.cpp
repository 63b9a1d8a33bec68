/*
 * driver_instances.cpp - starting the instances of a driver class: the
 * root driver's request 2 gives every new instance subsegment of a class
 * segment ("opengl/window0" below "?driver/opengl") a driver attribute
 * with the class's entry function, which registers the instance's driver.
 *
 * Runs from the start of pending displays, possibly inside an update that
 * holds the shared side of the database lock, so it sets the attribute
 * through the store directly, without an entry point's lock.
 */
#include "update/driver_instances.h"

#include "attributes/attributes.h"
#include "attributes/driver.h"
#include "database/change_words.h"
#include "database/segments.h"
#include "runtime/hooks.h"
#include "runtime/world.h"

namespace {

/* Change marks of a subsegment made or damaged since the last update:
 * only such a subsegment may still need a driver. */
constexpr uint32_t INSTANCE_CANDIDATE_MARKS = CHANGED_DAMAGE | CHANGED_NEW;

} // namespace

void start_class_instances(tt_driver_function entry, tt_driver *class_driver)
{
    if (!class_driver || !entry)
        return;
    tt_segment *class_segment = as_segment(class_driver->header.owner);
    if (!class_segment || !(class_segment->header.change_flags & CHANGED_BELOW))
        return;
    for (tt_object_header *item = class_segment->contents, *next; item; item = next) {
        next = item->next;
        if (item->type != TYPE_SEGMENT)
            continue;  // includes are references, never instances
        auto *instance = reinterpret_cast<tt_segment *>(item);
        if (!(item->change_flags & INSTANCE_CANDIDATE_MARKS) || (item->flags & OBJECT_DELETED) ||
            (item->flags & OBJECT_DRIVER_MARK))
            continue;
        if (find_live_attribute(instance->attributes, TYPE_DRIVER))
            continue;
        set_segment_attribute(item, tt_set_request{TYPE_DRIVER, new_tt_driver, &entry});
    }
}
