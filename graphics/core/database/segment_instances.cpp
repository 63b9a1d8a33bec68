/*
 * segment_instances.cpp - instance records: one per path by which a
 * segment is included, made when an include is linked or a segment is made
 * below an included one, and kept in the order of their items; the
 * system's instancing switch and the walks' instancing step
 * (database/instancing.h).
 */
#include "database/segments.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "database/change_marks.h"
#include "database/encodings.h"
#include "database/geometry_insert.h"
#include "database/instancing.h"
#include "database/open_stack.h"
#include "database/options.h"
#include "database/pathnames.h"
#include "runtime/format.h"
#include "runtime/held_changes.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"

/* ---- instances ---- */

namespace {

/* The serial of the system record whose instancing switch is on; 0 when
 * none is. Serials start at 1. */
std::atomic<uint64_t> g_instancing_serial{0};

/* One instance record for `item` (an instance stands for its segment),
 * linked at `cell` and at the head of the item's instance chain. */
tt_instance *make_instance(tt_object_header **cell, tt_object_header *item, tt_instance *parent)
{
    tt_object_header *stands_for = item;
    if (stands_for->type == TYPE_INSTANCE)
        stands_for = reinterpret_cast<tt_instance *>(stands_for)->stands_for;
    auto *instance = reinterpret_cast<tt_instance *>(
        new_object(sizeof(tt_instance), TYPE_INSTANCE, parent ? &parent->header : nullptr));
    instance->header.key = NO_KEY;
    add_reference(stands_for);
    instance->stands_for = stands_for;
    link_object_at(cell, &instance->header);
    tt_instance **chain = nullptr;
    if (stands_for->type == TYPE_SEGMENT)
        chain = &reinterpret_cast<tt_segment *>(stands_for)->instances;
    else if (stands_for->type == TYPE_INCLUDE)
        chain = &reinterpret_cast<tt_include *>(stands_for)->instances;
    if (chain) {
        instance->instance_next = *chain;
        instance->instance_back = chain;
        if (*chain)
            (*chain)->instance_back = &instance->instance_next;
        *chain = instance;
    }
    return instance;
}

} // namespace

bool instancing_switch_on()
{
    const tt_world *world = _TOLVAR;
    return world && g_instancing_serial.load(std::memory_order_relaxed) == world->serial;
}

void set_instancing_switch(bool on)
{
    const tt_world *world = _TOLVAR;
    if (world)
        g_instancing_serial.store(on ? world->serial : 0, std::memory_order_relaxed);
}

namespace {

/* Whether the include still holds a live segment of its own. */
bool holds_its_segment(const tt_include *include)
{
    return include->included && include->included->type == TYPE_SEGMENT && live(include->included);
}

void instance_include_now(tt_include *include)
{
    tt_object_header *segment = include->included;
    include->included = nullptr;
    create_instances(&include->included, segment, nullptr);
    release_reference(segment);
}

/* The held form of the step, made under the exclusive side. */
void make_held_instances(tt_object_header *object, void *)
{
    auto *include = reinterpret_cast<tt_include *>(object);
    if (live(object) && holds_its_segment(include) && instancing_switch_on())
        instance_include_now(include);
}

} // namespace

void instance_include(tt_include *include)
{
    if (!include || !holds_its_segment(include) || !instancing_switch_on())
        return;
    if (changes_must_wait())
        hold_change(make_held_instances, &include->header, 0, nullptr, nullptr);
    else
        instance_include_now(include);
}

tt_instance *create_instances(tt_object_header **cell, tt_object_header *item, tt_instance *parent)
{
    // Levels are filled from a work list rather than by recursion, so a deep
    // tree does not deepen the call stack; each level is made in contents
    // order, every child appended after the one before it.
    tt_instance *top = make_instance(cell, item, parent);
    std::vector<tt_instance *> work{top};
    while (!work.empty()) {
        tt_instance *instance = work.back();
        work.pop_back();
        tt_object_header **tail = &instance->children;
        auto add_child = [&](tt_object_header *child) {
            tt_instance *made = make_instance(tail, child, instance);
            tail = &made->header.next;
            work.push_back(made);
        };
        tt_object_header *stands_for = instance->stands_for;
        if (stands_for->type == TYPE_INCLUDE) {
            if (tt_object_header *target = reinterpret_cast<tt_include *>(stands_for)->included)
                add_child(target);
        } else if (stands_for->type == TYPE_SEGMENT) {
            for (tt_object_header *c = reinterpret_cast<tt_segment *>(stands_for)->contents; c; c = c->next)
                if (live(c) && (c->type == TYPE_SEGMENT || c->type == TYPE_INCLUDE))
                    add_child(c);
        }
    }
    return top;
}

void extend_instances_for_new_segment(tt_object_header *after, tt_segment *parent, tt_segment *segment)
{
    if (after && live(after)) {
        tt_instance *chain = nullptr;
        if (after->type == TYPE_SEGMENT)
            chain = reinterpret_cast<tt_segment *>(after)->instances;
        else if (after->type == TYPE_INCLUDE)
            chain = reinterpret_cast<tt_include *>(after)->instances;
        for (tt_instance *i = chain; i; i = i->instance_next) {
            auto *owner = reinterpret_cast<tt_instance *>(i->header.owner);
            if (owner && owner->header.type == TYPE_INSTANCE && owner->stands_for == &parent->header)
                create_instances(&i->header.next, &segment->header, owner);
        }
        return;
    }
    for (tt_instance *i = parent->instances; i; i = i->instance_next)
        create_instances(&i->children, &segment->header, i);
}

void reorder_instance_records(tt_object_header *item, tt_object_header *sibling)
{
    tt_instance *chain = nullptr;
    if (item->type == TYPE_SEGMENT)
        chain = reinterpret_cast<tt_segment *>(item)->instances;
    else if (item->type == TYPE_INCLUDE)
        chain = reinterpret_cast<tt_include *>(item)->instances;
    for (tt_instance *i = chain; i; i = i->instance_next) {
        auto *owner = reinterpret_cast<tt_instance *>(i->header.owner);
        if (!owner || owner->header.type != TYPE_INSTANCE || !owner->stands_for ||
            owner->stands_for->type != TYPE_SEGMENT)
            continue;
        for (tt_object_header *s = owner->children; s; s = s->next) {
            auto *sibling_instance = reinterpret_cast<tt_instance *>(s);
            if (sibling_instance->stands_for == sibling ||
                (sibling->type == TYPE_INSTANCE &&
                 sibling_instance->stands_for == reinterpret_cast<tt_instance *>(sibling)->stands_for)) {
                unlink_listed_object(&i->header);
                link_object_at(&sibling_instance->header.next, &i->header);
                break;
            }
        }
    }
}
