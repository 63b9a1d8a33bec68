/*
 * driver_instances.cpp - starting the instances of a driver class: the
 * root driver's request 2 gives every new instance subsegment of a class
 * segment ("opengl/window0" below "?driver/opengl") a driver attribute
 * with the class's entry function, which registers the instance's driver.
 *
 * An application may choose the entry of a class's instances itself
 * through the world's driver resolver, asked with the class's name.
 *
 * Runs from the start of pending displays, possibly inside an update that
 * holds the shared side of the database lock, so it sets the attribute
 * through the store directly, without an entry point's lock.
 */
#include "update/driver_instances.h"

#include <algorithm>
#include <string>

#include "attributes/attributes.h"
#include "attributes/driver.h"
#include "database/change_words.h"
#include "database/segments.h"
#include "runtime/format.h"
#include "runtime/hooks.h"
#include "runtime/world.h"

namespace {

/* Change marks of a subsegment made or damaged since the last update:
 * only such a subsegment may still need a driver. */
constexpr uint32_t INSTANCE_CANDIDATE_MARKS = CHANGED_DAMAGE | CHANGED_NEW;

/* The entry an instance of the class starts with: the application's
 * resolver may answer one for the class's name; otherwise (no resolver,
 * or no answer) the class's own. */
tt_driver_function resolved_entry(tt_segment *class_segment, tt_driver_function entry)
{
    tt_world *world = _TOLVAR;
    if (!world || !world->driver_resolver)
        return entry;
    std::string name(static_cast<size_t>(std::max(0, class_segment->name.length)) + 1, '\0');
    char *end = core_formatter(name.data(), name.data() + name.size() - 1, "%n", &class_segment->name);
    name.resize(end ? static_cast<size_t>(end - name.data()) : 0);
    tt_driver_function resolved = world->driver_resolver(name.c_str());
    return resolved ? resolved : entry;
}

} // namespace

tt_driver_resolver set_driver_resolver(tt_driver_resolver resolver)
{
    tt_world *world = _TOLVAR;
    if (!world)
        return nullptr;
    tt_driver_resolver old = world->driver_resolver;
    world->driver_resolver = resolver;
    return old;
}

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
        tt_driver_function chosen = resolved_entry(class_segment, entry);
        set_segment_attribute(item, tt_set_request{TYPE_DRIVER, new_tt_driver, &chosen});
    }
}
