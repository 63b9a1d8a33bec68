/*
 * detach.cpp - detach_object: makes everything that points at an object
 * from outside its owner's list let go of it, before the object is
 * unlinked and released.
 *
 * A segment is detached with everything below it. The walk over contents
 * uses a work list rather than recursion, so a long chain of nested
 * segments (a streaming chain, for one) does not deepen the call stack.
 */
#include "database/detach.h"

#include <vector>

#include "database/delete.h"
#include "database/geometry_insert.h"
#include "database/segments.h"
#include "runtime/world.h"

namespace {

/* Takes an instance out of the instance list of what it stands for. */
void unlink_instance(tt_instance *instance)
{
    if (instance->instance_back) {
        *instance->instance_back = instance->instance_next;
        if (instance->instance_next)
            instance->instance_next->instance_back = instance->instance_back;
    }
    instance->instance_next = nullptr;
    instance->instance_back = nullptr;
}

/* Deletes every instance of an instance list (each unlinks itself). */
void delete_instances(tt_instance **list)
{
    while (tt_instance *instance = *list) {
        delete_object(&instance->header);
        if (*list == instance)  // a record that could not leave its list
            unlink_instance(instance);
    }
}

void detach_include(tt_include *include)
{
    if (include->included && include->included->type == TYPE_INSTANCE) {
        tt_object_header *instance = include->included;
        include->included = nullptr;
        // The include's hold on the instance is the one delete_object drops.
        delete_object(instance);
    }
    delete_instances(&include->instances);
    unlink_referrer(&include->header);
}

void detach_instance(tt_instance *instance)
{
    std::vector<tt_instance *> work{instance};
    while (!work.empty()) {
        tt_instance *i = work.back();
        work.pop_back();
        if (core_hooks.detach.free_driver_cache_record)
            core_hooks.detach.free_driver_cache_record(&i->header);
        unlink_instance(i);
        for (tt_object_header *child = i->children; child; child = child->next)
            if (child->type == TYPE_INSTANCE)
                work.push_back(reinterpret_cast<tt_instance *>(child));
    }
}

/* The work of one segment; contents go on the work list. */
void detach_segment(tt_segment *segment, std::vector<tt_object_header *> *work)
{
    if (core_hooks.detach.free_driver_cache_record)
        core_hooks.detach.free_driver_cache_record(&segment->header);
    delete_instances(&segment->instances);

    while (tt_object_header *referrer = segment->referrers) {
        detach_object(referrer);
        if (segment->referrers == referrer)  // not a referrer kind: take it off by hand
            unlink_referrer(referrer);
        referrer->flags |= OBJECT_DELETED;
        if (tt_segment *owner = as_segment(referrer->owner); owner && referrer->type == TYPE_INCLUDE)
            name_index_remove(owner, referrer);
        if (referrer->back) {
            unlink_listed_object(referrer);
            release_reference(referrer);
        }
    }

    free_name_index(segment);
    if (segment->first_of_type)
        free_type_table(segment);

    for (tt_object_header *g = segment->geometry; g; g = g->next)
        detach_object(g);
    for (tt_object_header *g = segment->deleted_geometry; g; g = g->next)
        detach_object(g);
    for (tt_object_header *a = segment->attributes; a; a = a->next)
        detach_object(a);
    for (tt_object_header *c = segment->contents; c; c = c->next)
        work->push_back(c);
}

} // namespace

void unlink_referrer(tt_object_header *referrer)
{
    if (!referrer || (referrer->type != TYPE_INCLUDE && referrer->type != TYPE_STYLE))
        return;
    // Includes and style references share the layout of their referrer
    // links.
    auto *r = reinterpret_cast<tt_include *>(referrer);
    if (r->referrer_back) {
        *r->referrer_back = r->referrer_next;
        if (r->referrer_next)
            reinterpret_cast<tt_include *>(r->referrer_next)->referrer_back = r->referrer_back;
    }
    r->referrer_next = nullptr;
    r->referrer_back = nullptr;
}

void detach_object(tt_object_header *object)
{
    if (!object)
        return;
    std::vector<tt_object_header *> work{object};
    while (!work.empty()) {
        tt_object_header *o = work.back();
        work.pop_back();
        switch (o->type) {
        case TYPE_STYLE:
            unlink_referrer(o);
            break;
        case TYPE_DRIVER:
            if (core_hooks.detach.unlink_driver)
                core_hooks.detach.unlink_driver(o);
            break;
        case TYPE_INCLUDE:
            detach_include(reinterpret_cast<tt_include *>(o));
            break;
        case TYPE_SEGMENT:
            detach_segment(reinterpret_cast<tt_segment *>(o), &work);
            break;
        case TYPE_INSTANCE:
            detach_instance(reinterpret_cast<tt_instance *>(o));
            break;
        case TYPE_ALIAS:
        case TYPE_CALLBACK_NAME:
            o->flags |= OBJECT_DELETED;
            break;
        case TYPE_COLOR_DEF:
            if (core_hooks.detach.release_color_definition_uses)
                core_hooks.detach.release_color_definition_uses(o);
            o->flags |= OBJECT_DELETED;
            break;
        default:
            break;
        }
    }
}

void set_detach_hooks(const tt_detach_hooks *hooks) { core_hooks.detach = hooks ? *hooks : tt_detach_hooks{}; }

