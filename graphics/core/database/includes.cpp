/*
 * includes.cpp - making includes: by pathname, by key, under a condition
 * expression, and for a move; the duplicate and cycle checks of "sanity
 * checking"; what an include carries from the included segment into its
 * includer (contains word, subtree counters, bounds, change marks).
 *
 * Include records are released by the core's own release routine
 * (segments.cpp) and detached by detach.cpp.
 */
#include "database/includes.h"

#include <optional>
#include <unordered_set>
#include <vector>

#include "database/bounding.h"
#include "database/change_marks.h"
#include "database/change_words.h"
#include "database/condition_expressions.h"
#include "database/delete.h"
#include "database/geometry_insert.h"
#include "database/open_stack.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"

namespace {

/* Included segments with this many holders are searched for duplicates
 * through the includer's contents rather than their referrers list. */
constexpr int32_t DUPLICATE_SCAN_REFERENCES = 20;

/* The change word of a new include record. */
constexpr uint32_t INCLUDE_NEW_CHANGES = 0x1800;
/* Marks of a new include: the included tree has faces; it has other
 * drawn kinds, surface flags or a window; neither (the includer's mark). */
constexpr uint32_t INCLUDE_MARK_FACES = 0x1B4919F;
constexpr uint32_t INCLUDE_MARK_DRAWN = 0xA4119F;
constexpr uint32_t INCLUDE_MARK_INCLUDER = 0x1000;
constexpr uint32_t INCLUDE_DRAWN_CONTAINS = 0x3F3DFF;

struct tt_include_request {
    tt_segment *includer;
    tt_object_header **insertion;  // the cell after which the new include goes
    TC_Key key;                    // 0 until an include is made or found
    const tt_condition_list *condition;
    tt_include *made;              // the last include made
};

void record_key(tt_include_request *request, TC_Key key)
{
    request->key = request->key == 0 ? key : NO_KEY;
}

bool same_condition(const tt_condition_list *held, const tt_condition_list *wanted)
{
    static const tt_condition_list empty{};
    return same_condition_list(held ? held : &empty, wanted ? wanted : &empty);
}

/* A few segments kept in place, more in a hash set: the segments a reach
 * has walked. A reach asked at every move of a segment walks the chain of
 * its destination and the few includes on it (a view's include of the
 * model), which the place holds without taking memory. */
class walked_segments {
public:
    /* Adds s; false when it was there already. */
    bool insert(tt_segment *s)
    {
        if (!more_.empty())
            return more_.insert(s).second;
        for (size_t i = 0; i < count_; ++i)
            if (few_[i] == s)
                return false;
        if (count_ < FEW) {
            few_[count_++] = s;
            return true;
        }
        more_.insert(few_, few_ + count_);
        return more_.insert(s).second;
    }

private:
    static constexpr size_t FEW = 32;
    tt_segment *few_[FEW];
    size_t count_ = 0;
    std::unordered_set<tt_segment *> more_;
};

/* Walks upward from `segment` and across the includes of each segment
 * passed; a segment is not walked twice, so that cycles made with "sanity
 * checking" off end the search. */
bool reaches(tt_segment *segment, tt_segment *target, std::vector<tt_segment *> *pending)
{
    walked_segments seen;
    pending->push_back(segment);
    while (!pending->empty()) {
        tt_segment *start = pending->back();
        pending->pop_back();
        for (tt_segment *p = start; p; p = as_segment(p->header.owner)) {
            if (p == target)
                return true;
            if (!seen.insert(p))
                break;
            for (tt_object_header *r = p->referrers; r; r = next_referrer(r)) {
                if (r->type != TYPE_INCLUDE || !live(r))
                    continue;
                if (tt_segment *owner = as_segment(r->owner))
                    pending->push_back(owner);
            }
        }
    }
    return false;
}

tt_include *find_duplicate(tt_segment *segment, const tt_include_request *request)
{
    tt_segment *includer = request->includer;
    // Holders come and go under any side of the lock (a query holds a
    // segment for a moment), always inside the reference-count section:
    // the count is read there.
    int32_t holders = 0;
    {
        tt_world_section section(&tt_world::reference_section);
        holders = segment->header.reference_count;
    }
    if (holders >= DUPLICATE_SCAN_REFERENCES) {
        const bool front_items = (includer->segment_flags & SEGMENT_FRONT_CONTENTS) != 0;
        for (tt_object_header *item = *request->insertion; item; item = item->next) {
            if (!live(item))
                continue;
            if (item->type != TYPE_INCLUDE) {
                if (front_items)
                    continue;
                break;
            }
            auto *include = reinterpret_cast<tt_include *>(item);
            if (include_target(item) == segment && same_condition(include->conditions, request->condition))
                return include;
        }
        return nullptr;
    }
    for (tt_object_header *r = segment->referrers; r; r = next_referrer(r)) {
        if (r->type != TYPE_INCLUDE || !live(r) || r->owner != &includer->header)
            continue;
        auto *include = reinterpret_cast<tt_include *>(r);
        if (same_condition(include->conditions, request->condition))
            return include;
    }
    return nullptr;
}

bool holds_live_camera(const tt_segment *segment)
{
    for (tt_object_header *a = segment->attributes; a; a = a->next)
        if (a->type == TYPE_CAMERA && live(a))
            return true;
    return false;
}

void mark_if_lacking(tt_object_header *object, uint32_t bits)
{
    if ((object->change_flags & bits) != bits)
        mark_changed_and_update(object, bits);
}

int32_t include_segment_into(tt_segment *segment, void *data)
{
    auto *request = static_cast<tt_include_request *>(data);
    tt_segment *includer = request->includer;
    if (!segment || !includer || !live(&segment->header))
        return 0;

    if (_TOLVAR && (_TOLVAR->system_flags & SYSTEM_SANITY_CHECKING)) {
        if (tt_include *duplicate = find_duplicate(segment, request)) {
            record_key(request, duplicate->header.key);
            return 0;
        }
        if (segment_reaches(includer, segment))
            return 0;
    }

    auto *include =
        reinterpret_cast<tt_include *>(new_object(sizeof(tt_include), TYPE_INCLUDE, &includer->header));
    include->header.change_flags = INCLUDE_NEW_CHANGES;
    include->priority = _TOLVAR ? _TOLVAR->creation_counter++ : 0;
    link_object_at(request->insertion, &include->header);

    include->referrer_next = segment->referrers;
    include->referrer_back = &segment->referrers;
    if (segment->referrers) {
        // Includes and style references keep their referrer links at the
        // same place, so either kind is relinked through this layout.
        reinterpret_cast<tt_include *>(segment->referrers)->referrer_back = &include->referrer_next;
    }
    segment->referrers = &include->header;
    if (request->condition && request->condition->count > 0) {
        include->conditions = static_cast<tt_condition_list *>(pool_alloc_zeroed(sizeof(tt_condition_list)));
        copy_condition_list(request->condition, include->conditions);
    }

    const bool window = (segment->segment_flags & SEGMENT_HAS_WINDOW) != 0;
    uint32_t brought = segment->contains | CONTAINS_INCLUDES;
    if (window)
        brought |= CONTAINS_WINDOWS;
    if (!(includer->contains & CONTAINS_MASKED_TRANSFORM) && !(segment->contains & CONTAINS_MASKED_TRANSFORM)) {
        tt_segment *parent = as_segment(segment->header.owner);
        if (parent && (parent->contains & CONTAINS_MASKED_TRANSFORM) && holds_live_camera(segment))
            brought |= CONTAINS_MASKED_TRANSFORM;
    }
    if (brought & ~includer->contains)
        propagate_contains_flags(includer, brought & ~includer->contains);

    add_reference(&segment->header);
    include->included = &segment->header;
    // The cell before the include is the list head or its predecessor's
    // next field, which opens the predecessor's header.
    tt_object_header *after = request->insertion == &includer->contents
                                  ? nullptr
                                  : reinterpret_cast<tt_object_header *>(request->insertion);
    extend_instances_for_new_segment(after, includer, reinterpret_cast<tt_segment *>(include));

    if (window) {
        include->header.flags |= OBJECT_FRONT;
        includer->segment_flags |= SEGMENT_FRONT_CONTENTS;
    }

    record_key(request, include->header.key);
    request->made = include;

    if (!(segment->segment_flags & (SEGMENT_HAS_WINDOW | SEGMENT_HAS_DRIVER))) {
        if (segment->light_count > 0)
            add_light_count(includer, segment->light_count);
        if (segment->cutting_plane_count > 0)
            add_cutting_plane_count(includer, segment->cutting_plane_count);
        if (segment->simple_shadow_count > 0)
            add_shadow_count(includer, segment->simple_shadow_count);
        if (segment->transparency_count > 0 &&
            !(segment->segment_flags & (SEGMENT_HEURISTICS_A | SEGMENT_HEURISTICS_B)))
            add_transparency_count(includer, segment->transparency_count);
    }

    if (segment->bounds) {
        propagate_bounding_change(includer, segment->bounds, segment);
    } else if (_TOLVAR && (_TOLVAR->system_flags & SYSTEM_BOUNDING_VOLUMES)) {
        tt_bounding volume{};
        compute_segment_bounding(segment, &volume);
        propagate_bounding_change(includer, &volume, segment);
    }

    if (segment->contains & CONTAINS_FACES)
        mark_if_lacking(&include->header, INCLUDE_MARK_FACES);
    else if ((segment->contains & INCLUDE_DRAWN_CONTAINS) || window)
        mark_if_lacking(&include->header, INCLUDE_MARK_DRAWN);
    else
        mark_if_lacking(&includer->header, INCLUDE_MARK_INCLUDER);
    return 0;
}

/* The live segment a key names, or null. */
tt_segment *live_segment_of_key(TC_Key key)
{
    tt_object_header *object = is_internal_key(key) ? find_internal_key_object(key)
                                                    : find_object_by_key_of_type(key, TYPE_SEGMENT, TYPE_SEGMENT);
    if (!object || object->type != TYPE_SEGMENT || !live(object))
        return nullptr;
    return as_segment(object);
}

/* The insertion target of the open segment entry, opening what the store
 * would open when nothing is open; null when no segment is open. */
tt_segment *open_includer(tt_thread_context *context)
{
    tt_open_list *top = open_top(context);
    if (top->header.open_kind == OPEN_NOTHING && core_hooks.store.open_default_segment)
        core_hooks.store.open_default_segment();
    top = open_top(context);
    if (top->header.open_kind != OPEN_SEGMENT)
        return nullptr;
    return as_segment(top->header.opened);
}

/* The frame of the include entries: the exclusive side of the database
 * lock with the continuous update held off while the includes are made
 * (the marks of an include climb to the root and would start it), and
 * run once the lock is released, as every entry that changes the
 * database does. */
class include_frame {
public:
    include_frame()
    {
        lock_.emplace();
        world_ = _TOLVAR;
        if (world_ && !lock_->refused())
            ++world_->update_suppression;
        else
            world_ = nullptr;
    }
    ~include_frame()
    {
        if (world_ && _TOLVAR == world_)
            --world_->update_suppression;
        const bool changed = world_ != nullptr;
        lock_.reset();
        if (changed)
            run_continuous_update_if_due();
    }
    include_frame(const include_frame &) = delete;
    include_frame &operator=(const include_frame &) = delete;

    bool refused() const { return lock_->refused(); }

private:
    std::optional<tt_exclusive_database_section> lock_;
    tt_world *world_ = nullptr;
};

} // namespace

bool segment_reaches(tt_segment *segment, tt_segment *target)
{
    // Every move of a segment asks this of its destination: the walk keeps
    // what it passed in place (walked_segments), and room for a few
    // includes to follow is made once.
    std::vector<tt_segment *> pending;
    pending.reserve(8);
    return reaches(segment, target, &pending);
}

TC_Key include_segments_by_path(const char *pathname, const char *condition)
{
    tt_thread_context *context = current_context();
    if (!context || !pathname)
        return 0;
    tt_segment *includer = open_includer(context);
    if (!includer)
        return 0;
    include_frame frame;
    if (frame.refused())
        return 0;
    tt_condition_list compiled{};
    if (condition && !compile_condition_expression(condition, &compiled))
        return 0;
    tt_include_request request{includer, &includer->contents, 0, &compiled, nullptr};
    for_each_matching_segment(pathname, include_segment_into, &request);
    free_condition_list(&compiled);
    return request.key;
}

TC_Key include_segment_by_key(TC_Key key)
{
    tt_thread_context *context = current_context();
    if (!context)
        return NO_KEY;
    // The key is read under the lock, where no other thread can release
    // what it names; it is checked before the includer is opened, and
    // again under the exclusive side, since the segment may go in between.
    {
        tt_shared_database_section reading;
        if (!live_segment_of_key(key))
            return NO_KEY;
    }
    tt_segment *includer = open_includer(context);
    if (!includer)
        return 0;
    include_frame frame;
    if (frame.refused())
        return 0;
    tt_segment *segment = live_segment_of_key(key);
    if (!segment)
        return NO_KEY;
    tt_include_request request{includer, &includer->contents, 0, nullptr, nullptr};
    include_segment_into(segment, &request);
    return request.key;
}

tt_include *include_for_move(tt_segment *includer, const tt_condition_list *conditions, tt_segment *segment)
{
    tt_include_request request{includer, &includer->contents, 0, conditions, nullptr};
    include_segment_into(segment, &request);
    return request.made;
}

/* ---- entry points ---- */

TC_API void TC_Include_Segment(const char *pathname)
{
    enter_routine("Include_Segment");
    include_segments_by_path(pathname, nullptr);
}

TC_API void TC_Include_Segment_By_Key(TC_Key key)
{
    enter_routine("Include_Segment_By_Key");
    include_segment_by_key(key);
}

TC_API TC_Key TC_KInclude_Segment_By_Key(TC_Key key)
{
    enter_routine("KInclude_Segment_By_Key");
    const TC_Key result = include_segment_by_key(key);
    return result == 0 ? NO_KEY : result;
}

TC_API TC_Key TC_KConditional_Include(const char *pathname, const char *condition)
{
    enter_routine("KConditional_Include");
    const TC_Key result = include_segments_by_path(pathname, condition);
    return result == 0 ? NO_KEY : result;
}
