/*
 * segments.cpp - segment records and their release, making segments, the
 * resolution of a pathname that creates what is missing, and the entry
 * points TC_Create_Segment and TC_KCreate_Segment. The name index lives in
 * segment_names.cpp, the containing-segment resolver in
 * containing_segment.cpp, instance records in segment_instances.cpp.
 *
 * Contents stay in order as items are linked (includes first, newest at
 * the head; then nameless subsegments; then named ones by name), so walks
 * in name order need no sorting. Segments of up to 128 subsegments are
 * scanned; above that a name tree (segment_names.cpp) takes the lookups.
 */
#include "database/segments.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "database/change_marks.h"
#include "database/detach.h"
#include "database/encodings.h"
#include "database/geometry_insert.h"
#include "database/move.h"
#include "runtime/format.h"
#include "runtime/memory_pool.h"
#include "database/open_stack.h"
#include "database/options.h"
#include "database/pathnames.h"
#include "database/segment_depths.h"
#include "runtime/world.h"
#include "tolvar_segment_reads.h"

namespace {

tt_object_header *world_header() { return reinterpret_cast<tt_object_header *>(_TOLVAR); }



/* ---- release routines ---- */

void release_chain(tt_release_list *pending, tt_object_header *first)
{
    while (first) {
        tt_object_header *next = first->next;
        release_held(pending, first);
        first = next;
    }
}

void free_segment(tt_object_header *object, tt_release_list *pending)
{
    auto *segment = reinterpret_cast<tt_segment *>(object);
    forget_segment_depth(segment);
    if (segment->bounds)
        pool_free(sizeof(tt_bounding), segment->bounds);
    if (segment->geometry_bounds)
        pool_free(sizeof(tt_bounding), segment->geometry_bounds);
    release_chain(pending, segment->geometry);
    release_chain(pending, segment->attributes);
    release_chain(pending, segment->deleted_geometry);
    release_chain(pending, segment->contents);
    release_held(pending, segment->lods);
    free_name_index(segment);
    if (segment->first_of_type)
        free_type_table(segment);
    free_counted_text(&segment->name);
    pool_free(sizeof(tt_segment), segment);
}

void free_instance(tt_object_header *object, tt_release_list *pending)
{
    auto *instance = reinterpret_cast<tt_instance *>(object);
    release_chain(pending, instance->children);
    release_held(pending, instance->stands_for);
    pool_free(sizeof(tt_instance), instance);
}

/* An include holds one reference of the segment (or instance) it
 * includes and owns its condition list, which the conditions code frees.
 * Deletion has taken it off the referrers list already; unlinking again is
 * harmless. */
void free_include(tt_object_header *object, tt_release_list *pending)
{
    auto *include = reinterpret_cast<tt_include *>(object);
    unlink_referrer(object);
    release_held(pending, include->included);
    if (include->conditions && core_hooks.deletion.release_condition_names)
        core_hooks.deletion.release_condition_names(include->conditions);
    pool_free(sizeof(tt_include), include);
}

const tt_release_registration segment_release(TYPE_SEGMENT, free_segment);
const tt_release_registration include_release(TYPE_INCLUDE, free_include);
const tt_release_registration instance_release(TYPE_INSTANCE, free_instance);

/* Takes the instances of a segment out of their parents' children lists
 * and flags them deleted (their records go when their last holder lets
 * go). */
void drop_instances(tt_segment *segment)
{
    while (tt_instance *instance = segment->instances) {
        segment->instances = instance->instance_next;
        if (instance->instance_next)
            instance->instance_next->instance_back = &segment->instances;
        instance->instance_next = nullptr;
        instance->instance_back = nullptr;
        instance->header.flags |= OBJECT_DELETED;
        unlink_listed_object(&instance->header);
        release_reference(&instance->header);
    }
}

/* Removes a segment made by the current resolution (never drawn, holding
 * nothing but other segments made by it) from its parent again. */
void discard_new_segment(tt_segment *segment)
{
    tt_segment *parent = as_segment(segment->header.owner);
    if (parent && parent->name_index)
        name_index_remove(parent, &segment->header);
    // Everything below was made with it: flag it deleted and drop the
    // side structures, then let the one reference of the contents list go.
    std::vector<tt_segment *> work{segment};
    while (!work.empty()) {
        tt_segment *s = work.back();
        work.pop_back();
        s->header.flags |= OBJECT_DELETED;
        drop_instances(s);
        free_name_index(s);
        for (tt_object_header *item = s->contents; item; item = item->next)
            if (item->type == TYPE_SEGMENT)
                work.push_back(reinterpret_cast<tt_segment *>(item));
    }
    unlink_listed_object(&segment->header);
    release_reference(&segment->header);
}

/* Builds the name tree of a segment whose contents a search by hash has
 * just passed `searched` live subsegments of, when that is more than the
 * threshold and no item of the contents stands out of name order: with
 * front items the scans and the tree may place a new name differently,
 * and bringing an item to the front builds the tree already. */
void build_name_tree_after_long_search(tt_segment *parent, int32_t searched)
{
    if (searched > NAME_TREE_THRESHOLD && !(parent->segment_flags & SEGMENT_FRONT_CONTENTS) && name_trees_allowed())
        build_name_tree(parent);
}

} // namespace

/* ---- helpers ---- */

bool name_trees_allowed() { return !(_TOLVAR && (_TOLVAR->debug & DEBUG_NO_NAME_TREES)); }

const tt_counted_text &subsegment_name(const tt_object_header *item)
{
    static const tt_counted_text none{nullptr, 0};
    return item->type == TYPE_SEGMENT ? reinterpret_cast<const tt_segment *>(item)->name : none;
}


tt_segment_path_parts segment_pathname_parts(const tt_object_header *object)
{
    if (!object || object->type != TYPE_SEGMENT)
        return tt_segment_path_parts{{nullptr, 0}, false};
    auto *segment = reinterpret_cast<const tt_segment *>(object);
    return tt_segment_path_parts{segment->name, (segment->segment_flags & SEGMENT_STREAMING) != 0};
}

tt_segment *include_target(tt_object_header *item)
{
    for (int guard = 0; item && guard < 64; ++guard) {
        if (item->type == TYPE_SEGMENT)
            return reinterpret_cast<tt_segment *>(item);
        if (item->type == TYPE_INCLUDE)
            item = reinterpret_cast<tt_include *>(item)->included;
        else if (item->type == TYPE_INSTANCE)
            item = reinterpret_cast<tt_instance *>(item)->stands_for;
        else
            return nullptr;
    }
    return nullptr;
}

int compare_counted_strings(const tt_counted_text &a, const tt_counted_text &b)
{
    if (a.length == 0 || b.length == 0)
        return a.length == b.length ? 0 : (a.length == 0 ? -1 : 1);
    int32_t common = a.length < b.length ? a.length : b.length;
    int c = std::strncmp(a.text, b.text, static_cast<size_t>(common));
    if (c != 0)
        return c < 0 ? -1 : 1;
    return a.length == b.length ? 0 : (a.length < b.length ? -1 : 1);
}

uint32_t segment_name_hash(const tt_counted_text &name)
{
    uint32_t hash = 2166136261u;
    for (int32_t i = 0; i < name.length; ++i)
        hash = (hash ^ static_cast<unsigned char>(name.text[i])) * 16777619u;
    return hash;
}

tt_segment *root_segment(bool make)
{
    tt_world *world = _TOLVAR;
    if (!world)
        return nullptr;
    if (!world->root && make) {
        auto *root = reinterpret_cast<tt_segment *>(new_object(sizeof(tt_segment), TYPE_SEGMENT, world_header()));
        root->header.flags = SEGMENT_HEADER_FLAGS;
        root->header.change_flags = CHANGED_NEW_RECORD;
        world->root = root;
        // A new tree: depths kept for the segments of an earlier one (whose
        // records a reset frees with the pool) must not be taken for
        // segments made at their addresses.
        note_segment_moved();
    }
    return world->root;
}

/* ---- making segments ---- */

tt_segment *make_segment(tt_object_header **link, const tt_counted_text *name, tt_object_header *neighbour,
                         tt_segment *parent, bool make_instances)
{
    auto *segment = reinterpret_cast<tt_segment *>(
        new_object(sizeof(tt_segment), TYPE_SEGMENT, parent ? &parent->header : world_header()));
    segment->header.flags = SEGMENT_HEADER_FLAGS;
    segment->header.change_flags = CHANGED_NEW_RECORD;
    if (name && name->length > 0) {
        segment->name = make_counted_text(name->text, name->length);
        segment->name_hash = segment_name_hash(segment->name);
    }
    if (!parent)
        return segment;
    link_object_at(link, &segment->header);
    record_segment_depth(segment);
    name_index_add_new_segment(parent, segment);
    if (make_instances)
        extend_instances_for_new_segment(neighbour, parent, segment);
    if (!(parent->header.change_flags & CHANGED_BELOW)) {
        // A new child is a change below the parent whatever the "update
        // control" option says, so the option is forced on for the mark.
        tt_world *world = _TOLVAR;
        const uint32_t saved = world->system_flags;
        world->system_flags |= SYSTEM_UPDATE_CONTROL;
        mark_changed_and_update(&parent->header, CHANGED_BELOW);
        world->system_flags = (world->system_flags & ~SYSTEM_UPDATE_CONTROL) | (saved & SYSTEM_UPDATE_CONTROL);
    }
    return segment;
}

tt_segment *find_subsegment_place(tt_segment *parent, const tt_counted_text &name, tt_object_header ***link,
                                  tt_object_header **examined)
{
    *link = &parent->contents;
    *examined = nullptr;
    if (name.length == 0) {
        // A nameless segment goes after the last include.
        for (tt_object_header *item = parent->contents; item; item = item->next) {
            if ((item->flags & OBJECT_FRONT) || item->type != TYPE_INCLUDE)
                break;
            *examined = item;
            *link = &item->next;
        }
        return nullptr;
    }
    bool placed = false;
    const bool tree = has_name_tree(parent);
    // Live subsegments the search by hash passed. Names that arrive in
    // falling order each go to the front, so the ordered scan passes
    // nothing while the search by hash passes every sibling: it counts
    // towards the name tree as well, or a stream written in reverse
    // contents order would cost a scan of all siblings per new segment.
    int32_t searched = 0;
    if (tree) {
        tt_segment *predecessor = nullptr;
        if (tt_segment *hit = name_tree_find(parent, name, &predecessor))
            return hit;
        if (predecessor) {
            *link = &predecessor->header.next;
            *examined = &predecessor->header;
            placed = true;
        }
    } else {
        // Without a tree, look for the name first by length and hash,
        // comparing bytes only where both agree; the ordered scan below
        // then only runs to place a new segment. The search covers what
        // the ordered scan and the look behind front items would: up to
        // the first front item, or everything when front items stand
        // among the contents.
        const uint32_t hash = segment_name_hash(name);
        const bool everything = (parent->segment_flags & SEGMENT_FRONT_CONTENTS) != 0;
        for (tt_object_header *item = parent->contents; item; item = item->next) {
            if ((item->flags & OBJECT_FRONT) && !everything)
                break;
            if (item->type != TYPE_SEGMENT || !live(item))
                continue;
            ++searched;
            const tt_segment *s = reinterpret_cast<const tt_segment *>(item);
            if (s->name_hash == hash && s->name.length == name.length &&
                std::memcmp(s->name.text, name.text, static_cast<size_t>(name.length)) == 0) {
                build_name_tree_after_long_search(parent, searched);
                return reinterpret_cast<tt_segment *>(item);
            }
        }
    }
    int32_t passed = 0;
    if (!placed) {
        for (tt_object_header *item = parent->contents; item; item = item->next) {
            if (item->flags & OBJECT_FRONT)
                break;
            if (item->type == TYPE_SEGMENT && live(item)) {
                ++passed;
                *examined = item;
                int c = compare_counted_strings(name, subsegment_name(item));
                if (c == 0)
                    return reinterpret_cast<tt_segment *>(item);
                if (c < 0)
                    break;
            }
            *link = &item->next;
        }
    }
    if (tree && (parent->segment_flags & SEGMENT_FRONT_CONTENTS)) {
        // Front items no longer stand by name: look behind the place too
        // (the search by hash above has done so without a tree).
        for (tt_object_header *item = **link; item; item = item->next) {
            if (item->type == TYPE_SEGMENT && live(item) && compare_counted_strings(name, subsegment_name(item)) == 0)
                return reinterpret_cast<tt_segment *>(item);
        }
    }
    if (passed > NAME_TREE_THRESHOLD && name_trees_allowed())
        build_name_tree(parent);
    else
        build_name_tree_after_long_search(parent, searched);
    return nullptr;
}

tt_segment *resolve_segment_path(const tt_path_token *first, const tt_path_token *continuation, tt_segment *start)
{
    tt_thread_context *context = current_context();
    tt_segment *current = start;
    tt_segment *first_made = nullptr;
    std::vector<const tt_path_token *> rests;
    if (continuation)
        rests.push_back(continuation);
    for (const tt_path_token *t = first;;) {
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
            if (!current)
                return nullptr;
            break;
        case PATH_SEPARATOR:
            if (!current)
                current = root_segment(true);
            break;
        case PATH_PARENT: {
            tt_segment *base = current ? current : innermost_open_segment(context);
            tt_segment *owner = base ? as_segment(base->header.owner) : nullptr;
            if (!owner)
                return nullptr;
            current = owner;
            break;
        }
        case PATH_ALIAS:
            if (t->expansion) {
                rests.push_back(t->next);
                t = t->expansion;
                continue;
            }
            break;
        case PATH_NAME: {
            tt_segment *parent = current ? current : innermost_open_segment(context);
            if (!parent || (parent->segment_flags & SEGMENT_STREAMING))
                return nullptr;
            tt_object_header **link = nullptr;
            tt_object_header *examined = nullptr;
            tt_segment *found = find_subsegment_place(parent, t->name, &link, &examined);
            if (!found) {
                tt_object_header *after = link == &parent->contents
                                              ? nullptr
                                              : reinterpret_cast<tt_object_header *>(
                                                    reinterpret_cast<char *>(link) - offsetof(tt_object_header, next));
                found = make_segment(link, &t->name, after, parent, true);
                place_new_segment_by_priority(found, examined);
                if (!first_made)
                    first_made = found;
            }
            current = found;
            break;
        }
        case PATH_KEY: {
            tt_object_header *object = find_object_by_key(current ? &current->header : nullptr, t->key);
            if (!object || object->type != TYPE_SEGMENT || (object->flags & OBJECT_DELETED)) {
                if (first_made)
                    discard_new_segment(first_made);
                return nullptr;
            }
            current = reinterpret_cast<tt_segment *>(object);
            break;
        }
        case PATH_BRACE_OPEN:
        case PATH_BRACE_CLOSE:
        case PATH_ANGLE_CLOSE:
        case PATH_ANGLE_OPEN:
            return current;
        default:
            break;
        }
        t = t->next;
    }
    return current;
}

namespace {

/* Names of at most this many bytes are taken by plain_name. */
constexpr size_t PLAIN_NAME_ROOM = 64;

/* Whether text is one name of the open segment's subsegment that the
 * pathname parser would read as such, of letters, digits, '_' and '-'
 * alone (nothing it reads otherwise: no blank, '.', '/', quote, wildcard
 * or alias), and of fewer than PLAIN_NAME_ROOM bytes; its name, in lower
 * case as the parser folds it, goes to folded. */
bool plain_name(const char *text, char (&folded)[PLAIN_NAME_ROOM], int32_t *length)
{
    size_t n = 0;
    for (; text[n]; ++n) {
        const auto c = static_cast<unsigned char>(text[n]);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (n + 1 >= PLAIN_NAME_ROOM || !(plain || (c >= 'A' && c <= 'Z')))
            return false;
        folded[n] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    }
    folded[n] = '\0';
    *length = static_cast<int32_t>(n);
    return n > 0;
}

} // namespace

tt_segment *create_segment_by_path(const char *text)
{
    if (!text)
        return nullptr;
    while (*text == ' ')
        ++text;
    tt_exclusive_database_section lock;
    if (lock.refused())
        return nullptr;
    tt_world *world = _TOLVAR;
    // A stream read makes every segment by its plain name below the open
    // one: that name is found or made as the parsed pathname would be,
    // without the parser.
    char folded[PLAIN_NAME_ROOM];
    int32_t folded_length = 0;
    if (plain_name(text, folded, &folded_length)) {
        tt_segment *parent = innermost_open_segment(current_context());
        if (parent && !(parent->segment_flags & SEGMENT_STREAMING)) {
            const tt_counted_text name{folded, folded_length};
            tt_object_header **link = nullptr;
            tt_object_header *examined = nullptr;
            tt_segment *found = find_subsegment_place(parent, name, &link, &examined);
            if (!found) {
                tt_object_header *after = link == &parent->contents
                                              ? nullptr
                                              : reinterpret_cast<tt_object_header *>(
                                                    reinterpret_cast<char *>(link) - offsetof(tt_object_header, next));
                found = make_segment(link, &name, after, parent, true);
                place_new_segment_by_priority(found, examined);
            }
            world->segment_created = -1;
            return found;
        }
    }
    if (*text) {
        tt_path_token *tokens = parse_pathname_specification(text, PATH_IN_CONTEXT);
        if (!tokens)
            return nullptr;
        tt_segment *segment = resolve_segment_path(tokens, nullptr, nullptr);
        free_pathname_specification(tokens);
        world->segment_created = -1;
        return segment;
    }
    tt_segment *parent = innermost_open_segment(current_context());
    if (!parent || (parent->segment_flags & SEGMENT_STREAMING))
        return nullptr;
    tt_object_header **link = nullptr;
    tt_object_header *examined = nullptr;
    const tt_counted_text none{nullptr, 0};
    find_subsegment_place(parent, none, &link, &examined);
    tt_segment *segment = make_segment(link, nullptr, examined, parent, true);
    world->segment_created = -1;
    return segment;
}

namespace {

/* Whether the pathname writes the name as it is: every byte a plain name
 * character or a blank not followed by another. */
bool written_unquoted(const tt_counted_text &name)
{
    for (int32_t i = 0; i < name.length; ++i) {
        const auto c = static_cast<unsigned char>(name.text[i]);
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '#' || c == '$' || c == '+' || c == '-' ||
            c == '.' || c == '_')
            continue;
        if (c == ' ' && !(i + 1 < name.length && name.text[i + 1] == ' '))
            continue;
        return false;
    }
    return true;
}

} // namespace

TC_API int32_t TC_Show_Segment_Own_Name(TC_Key key, char *name, int32_t room)
{
    enter_routine("Show_Segment_Own_Name");
    tt_shared_database_section lock;
    if (!name || room <= 0)
        return -1;
    tt_segment *segment = as_segment(find_object_by_key(nullptr, key));
    if (!segment || !live(&segment->header) || !segment->header.owner ||
        segment->header.owner->type != TYPE_SEGMENT || (segment->segment_flags & SEGMENT_STREAMING))
        return -1;
    const tt_counted_text &own = segment->name;
    if (own.length <= 0 || !own.text || own.length >= room || !written_unquoted(own))
        return -1;
    std::memcpy(name, own.text, static_cast<size_t>(own.length));
    name[own.length] = '\0';
    return own.length;
}

TC_API int32_t TC_Show_Subsegment_Keys(TC_Key key, TC_Key *keys, int32_t room)
{
    enter_routine("Show_Subsegment_Keys");
    tt_shared_database_section lock;
    if (room < 0 || (room > 0 && !keys))
        return -1;
    tt_segment *segment = as_segment(find_object_by_key(nullptr, key));
    if (!segment || !live(&segment->header) || (segment->segment_flags & SEGMENT_STREAMING))
        return -1;
    int32_t count = 0;
    for (tt_object_header *item = segment->contents; item; item = item->next) {
        // A search of "subsegments" takes includes as well.
        if (!live(item) || (item->type != TYPE_SEGMENT && item->type != TYPE_INCLUDE))
            continue;
        if (count < room)
            keys[count] = item->key;
        ++count;
    }
    return count;
}

TC_API void TC_Create_Segment(const char *pathname)
{
    enter_routine("Create_Segment");
    create_segment_by_path(pathname);
}

TC_API TC_Key TC_KCreate_Segment(const char *pathname)
{
    enter_routine("KCreate_Segment");
    // The key is read under the same hold as the creation: once the lock
    // is left another thread may renumber or delete the segment.
    tt_exclusive_database_section lock;
    if (lock.refused())
        return NO_KEY;
    tt_segment *segment = create_segment_by_path(pathname);
    return segment ? segment->header.key : NO_KEY;
}

