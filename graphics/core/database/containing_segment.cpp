/*
 * containing_segment.cpp - resolve_containing_segment: for each source
 * segment of a pathname, the segment that will contain it at a destination
 * pathname, with the neighbours it will stand between (the moves and
 * copies of segments build on it).
 */
#include "database/segments.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "database/change_marks.h"
#include "database/encodings.h"
#include "database/geometry_insert.h"
#include "database/open_stack.h"
#include "database/options.h"
#include "database/pathnames.h"
#include "runtime/format.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"

/* ---- the containing segment of a destination ---- */

namespace {

// Turns a destination pathname into a fixed place once, then runs the callback for each source
// segment matched against it. resolve_containing_segment walks the tokens and fills in either
// containing with a pending last name, or destination alone. containing_step reads that choice for
// every source, works out the neighbours and the new name, and hands them to the callback. The
// result field gathers the answers across the steps, so it must start at 0.
struct containing_walk {
    tt_segment *containing;            // the segment that will hold the sources
    const tt_counted_text *pending;    // the target name, or null
    bool pending_any;                  // the target name is "*"
    tt_segment *destination;           // the destination itself, when it ended without a name
    tt_containing_callback callback;
    void *data;
    int32_t result;
};

/* The subsegment of exactly that name, or null. */
tt_segment *subsegment_named(tt_segment *parent, const tt_counted_text &name)
{
    // When a name tree exists its answer is final: a deleted hit gives null, with no fallback to
    // scanning the contents.
    if (has_name_tree(parent)) {
        tt_segment *hit = name_tree_find(parent, name, nullptr);
        return hit && live(&hit->header) ? hit : nullptr;
    }
    for (tt_object_header *item = parent->contents; item; item = item->next)
        if (item->type == TYPE_SEGMENT && live(item) && compare_counted_strings(name, subsegment_name(item)) == 0)
            return reinterpret_cast<tt_segment *>(item);
    return nullptr;
}

// The item must be linked in the contents of parent. Its back field holds the address of the cell
// that points to it, either the list head or the next field of its predecessor, so subtracting the
// offset of next recovers the predecessor.
tt_object_header *item_before(tt_object_header *item, tt_segment *parent)
{
    if (!item || item->back == &parent->contents)
        return nullptr;
    return reinterpret_cast<tt_object_header *>(reinterpret_cast<char *>(item->back) - offsetof(tt_object_header, next));
}

int32_t containing_step(tt_segment *source, void *data)
{
    auto *walk = static_cast<containing_walk *>(data);
    int32_t r;
    // The pathname ended on a segment itself, so its owner becomes the containing segment. A
    // destination without an owning segment is skipped and leaves the result as it was.
    if (walk->destination) {
        tt_segment *d = walk->destination;
        tt_segment *parent = as_segment(d->header.owner);
        if (!parent)
            return 0;
        r = walk->callback(source, parent, item_before(&d->header, parent),
                           item_before(item_before(&d->header, parent), parent), &d->name, -1, walk->data);
    } else {
        const tt_counted_text &target = walk->pending_any ? source->name : *walk->pending;
        tt_object_header **link = nullptr;
        tt_object_header *examined = nullptr;
        // The place is searched anew for every source, so a segment the callback linked in for an
        // earlier source is taken into account.
        tt_segment *existing = find_subsegment_place(walk->containing, target, &link, &examined);
        tt_object_header *after;
        if (existing) {
            after = item_before(&existing->header, walk->containing);
        } else {
            // With no existing segment, link is the cell where a new one would go: the list head
            // means nothing stands before it, and any other cell is the next field of the item to
            // insert after.
            after = link == &walk->containing->contents
                        ? nullptr
                        : reinterpret_cast<tt_object_header *>(reinterpret_cast<char *>(link) -
                                                               offsetof(tt_object_header, next));
        }
        const tt_counted_text *new_name =
            (walk->pending_any || compare_counted_strings(*walk->pending, source->name) == 0) ? nullptr
                                                                                               : walk->pending;
        r = walk->callback(source, walk->containing, after, item_before(after, walk->containing), new_name,
                           existing ? -1 : 0, walk->data);
    }
    // A single nonzero answer is kept; a second one turns the result into -1 for good. Answers 0,
    // 7, 0 give 7, and 7, 9 give -1.
    if (r != 0)
        walk->result = walk->result == 0 ? r : -1;
    // Returns 0 whatever the callback answered; its answer travels only through walk->result.
    return 0;
}

} // namespace

int32_t resolve_containing_segment(const char *source, const char *destination, tt_containing_callback callback,
                                   void *data)
{
    if (!source || !destination || !callback)
        return -1;
    tt_path_token *tokens = parse_pathname_specification(destination, PATH_IN_CONTEXT | PATH_WILDCARDS);
    if (!tokens)
        return -1;
    tt_thread_context *context = current_context();
    tt_segment *current = nullptr;
    // The last name read, not yet looked up. Holding it back lets the final name of the pathname
    // be one that does not exist yet.
    const tt_path_token *pending = nullptr;
    int32_t previous_kind = -1;
    bool failed = false;

    // Steps into the held-back name, which must be a live subsegment of current, or of the
    // innermost open segment when current is null. A "*" cannot be stepped into, so it is accepted
    // only as the last name.
    auto resolve_pending = [&]() -> bool {
        if (!pending)
            return true;
        if (pending->kind == PATH_ANY_CHARACTERS)
            return false;
        tt_segment *parent = current ? current : innermost_open_segment(context);
        if (!parent || (parent->segment_flags & SEGMENT_STREAMING))
            return false;
        tt_segment *next = subsegment_named(parent, pending->name);
        if (!next)
            return false;
        current = next;
        pending = nullptr;
        return true;
    };

    // Where to resume after each alias expansion, innermost last. An entry may be null when the
    // alias ended its list; the loop then pops the next one.
    std::vector<const tt_path_token *> rests;
    for (const tt_path_token *t = tokens; !failed;) {
        if (!t) {
            if (rests.empty())
                break;
            t = rests.back();
            rests.pop_back();
            continue;
        }
        switch (t->kind) {
        case PATH_OPEN_SEGMENT:
            current = innermost_open_segment(context);
            failed = !current;
            break;
        case PATH_SEPARATOR:
            // Only a leading separator means the root. In "/a/b" the first one sets current to the
            // root, and the second finds "a" pending and changes nothing.
            if (!current && !pending) {
                current = root_segment(false);
                failed = !current;
            }
            break;
        case PATH_KEY: {
            tt_object_header *object = find_object_by_key(current ? &current->header : nullptr, t->key);
            current = object && object->type == TYPE_SEGMENT && live(object) ? reinterpret_cast<tt_segment *>(object)
                                                                              : nullptr;
            failed = !current;
            break;
        }
        case PATH_PARENT: {
            // The name before it must exist, because going up starts from that segment: "a/.."
            // looks up "a" and then takes its owner.
            if (!resolve_pending()) {
                failed = true;
                break;
            }
            tt_segment *base = current ? current : innermost_open_segment(context);
            current = base ? as_segment(base->header.owner) : nullptr;
            failed = !current;
            break;
        }
        case PATH_NAME:
        case PATH_ANY_CHARACTERS:
            // A name cannot directly follow the open-segment or key token. In "./a" the separator
            // has replaced previous_kind by then, so the name is accepted.
            if (previous_kind == PATH_OPEN_SEGMENT || previous_kind == PATH_KEY || !resolve_pending()) {
                failed = true;
                break;
            }
            pending = t;
            break;
        case PATH_ALIAS:
            if (t->expansion) {
                rests.push_back(t->next);
                previous_kind = t->kind;
                t = t->expansion;
                continue;
            }
            break;
        case PATH_GROUP_OPEN:
        case PATH_GROUP_CLOSE:
            break;
        default:
            // "...", "%", "," and the angle and brace tokens.
            failed = true;
            break;
        }
        previous_kind = t->kind;
        t = t->next;
    }

    int32_t result = -1;
    if (!failed) {
        containing_walk walk{};
        walk.callback = callback;
        walk.data = data;
        if (pending) {
            // For a lone name such as "b" no segment has been chosen, so the innermost open
            // segment is the container.
            walk.containing = current ? current : innermost_open_segment(context);
            walk.pending = &pending->name;
            walk.pending_any = pending->kind == PATH_ANY_CHARACTERS;
            if (walk.containing && !(walk.containing->segment_flags & SEGMENT_STREAMING)) {
                for_each_matching_segment(source, containing_step, &walk);
                result = walk.result;
            }
        } else if (current) {
            walk.destination = current;
            for_each_matching_segment(source, containing_step, &walk);
            result = walk.result;
        }
    }
    // The tokens must outlive the walk, since walk.pending points at a name inside one of them.
    free_pathname_specification(tokens);
    return result;
}

