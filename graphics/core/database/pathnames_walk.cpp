/*
 * pathnames_walk.cpp - the walker that applies a pathname specification
 * to the segment tree (for_each_matching_segment), shared by the routines
 * that take segments by pattern, and find_one_segment.
 *
 * The walk first collects every matching segment once (a segment flag
 * marks those already listed, so a segment reached through two
 * alternatives is listed once), then calls the routine for each in the
 * order found. Collecting before calling lets the routine change the tree
 * (delete, move) without disturbing the walk.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "runtime/memory_pool.h"
#include "database/open_stack.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "runtime/world.h"

struct tt_segment_collection_node {
    tt_segment_collection_node *next;
    tt_segment *segment;
};

struct tt_segment_collection {
    tt_segment_collection_node *head;
    tt_segment_collection_node **tail;
    // A walk that only reads (find_one_segment) keeps the segments it has
    // listed here instead of marking them.
    std::unordered_set<const tt_segment *> *listed;
};

namespace {

bool is_pattern_part(int32_t kind)
{
    return kind == PATH_NAME || kind == PATH_ANY_CHARACTERS || kind == PATH_ONE_CHARACTER;
}

bool live_segment(const tt_object_header *item)
{
    return item && item->type == TYPE_SEGMENT && !(item->flags & OBJECT_DELETED);
}

void append(tt_segment_collection *list, tt_segment *segment)
{
    if (list->listed) {
        if (!list->listed->insert(segment).second)
            return;
    } else {
        if (segment->segment_flags & SEGMENT_COLLECTED)
            return;
        segment->segment_flags |= SEGMENT_COLLECTED;
    }
    add_reference(&segment->header);
    auto *node = static_cast<tt_segment_collection_node *>(pool_alloc(sizeof(tt_segment_collection_node)));
    node->next = nullptr;
    node->segment = segment;
    *list->tail = node;
    list->tail = &node->next;
}


/* A set of walk states without a continuation (a segment, a token and
 * whether the step expands levels), open-addressed in one array: a walk
 * of "..." below a large tree meets two states per segment, and a set of
 * separately allocated keys would cost more than the walk itself. */
class plain_state_set {
public:
    /* Adds the state; false when it was there already. */
    bool insert(const tt_segment *segment, const tt_path_token *token, bool levels)
    {
        if (2 * (count_ + 1) > slots_.size())
            grow();
        entry const wanted{segment, token, levels ? kLevels : kWalk};
        for (size_t at = slot_of(wanted);; at = (at + 1) & (slots_.size() - 1)) {
            entry &slot = slots_[at];
            if (slot.kind == kEmpty) {
                slot = wanted;
                ++count_;
                return true;
            }
            if (slot.segment == segment && slot.token == token && slot.kind == wanted.kind)
                return false;
        }
    }

private:
    static constexpr uint8_t kEmpty = 0, kWalk = 1, kLevels = 2;
    struct entry {
        const tt_segment *segment;
        const tt_path_token *token;
        uint8_t kind;
    };

    size_t slot_of(entry const &e) const
    {
        uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(e.segment)) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<uint64_t>(reinterpret_cast<uintptr_t>(e.token)) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
        h ^= e.kind;
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 32;
        return static_cast<size_t>(h) & (slots_.size() - 1);
    }

    void grow()
    {
        std::vector<entry> const old = std::move(slots_);
        slots_.assign(old.empty() ? 8 : 2 * old.size(), entry{nullptr, nullptr, kEmpty});
        for (entry const &e : old) {
            if (e.kind == kEmpty)
                continue;
            size_t at = slot_of(e);
            while (slots_[at].kind != kEmpty)
                at = (at + 1) & (slots_.size() - 1);
            slots_[at] = e;
        }
    }

    std::vector<entry> slots_;
    size_t count_ = 0;
};

/* A step of the walk: the tokens from `t` (then the continuation) applied
 * from `current`, or for `levels` the tokens applied to `current` and to
 * every segment below it ("..."). */
struct walk_step {
    const tt_path_token *t;
    const tt_path_continuation *continuation;
    tt_segment *current;
    bool levels;
};

/* Whether a walk of the specification from t (to its end or its first
 * alternative) can meet no state twice: after an optional leading ".", its
 * tokens only go down the tree (names, patterns, separators) and pass
 * through at most one "...", so each segment is reached from its owner
 * alone, once. Aliases, groups, parents, keys and a second "..." can lead
 * to a segment met before. */
bool walks_down_once(const tt_path_token *t)
{
    int levels = 0;
    for (const tt_path_token *at = t; at; at = at->next) {
        if (at->kind == PATH_ALTERNATIVE || at->kind == PATH_GROUP_CLOSE || is_angle_or_brace_token(at->kind))
            break;
        switch (at->kind) {
        case PATH_OPEN_SEGMENT:
            if (at != t)
                return false;
            break;
        case PATH_SEPARATOR:
        case PATH_NAME:
        case PATH_ANY_CHARACTERS:
        case PATH_ONE_CHARACTER:
            break;
        case PATH_ANY_LEVELS:
            if (++levels > 1)
                return false;
            break;
        default:
            return false;
        }
    }
    return true;
}

/* The walk keeps its steps on a stack of its own, so that neither deep
 * trees nor long specifications deepen the call stack. Steps are pushed
 * last-first, so they run in the order a recursive walk would take. A
 * state met before (the same tokens, continuation and segment) would list
 * nothing new and is skipped, so alternatives that lead to one place are
 * walked once; a specification that cannot lead to one place twice
 * (walks_down_once) keeps no record of them. */
class segment_walk {
public:
    segment_walk(tt_segment_collection *list) : list_(list), context_(current_context()) {}

    void run(const tt_path_token *t, const tt_path_continuation *continuation, tt_segment *current)
    {
        record_states_ = continuation || !walks_down_once(t);
        steps_.push_back({t, continuation, current, false});
        while (!steps_.empty()) {
            walk_step step = steps_.back();
            steps_.pop_back();
            if (step.levels)
                expand_levels(step);
            else
                walk(step.t, step.continuation, step.current);
        }
    }

private:
    const tt_path_continuation *keep(const tt_path_token *rest, const tt_path_continuation *next)
    {
        if (!continuations_)
            continuations_ = std::make_unique<std::deque<tt_path_continuation>>();
        continuations_->push_back({rest, next, false, false});
        return &continuations_->back();
    }

    bool seen(const tt_path_token *t, const tt_path_continuation *continuation, const tt_segment *current,
              bool levels = false)
    {
        if (!record_states_)
            return false;
        if (!continuation)
            return !plain_states_.insert(current, t, levels);
        std::string key(1, levels ? 'L' : 'W');
        auto put = [&key](const void *p) { key.append(reinterpret_cast<const char *>(&p), sizeof p); };
        put(current);
        put(t);
        for (const tt_path_continuation *c = continuation; c; c = c->next)
            put(c->rest);
        return !states_.insert(std::move(key)).second;
    }

    void expand_levels(const walk_step &step)
    {
        // Children last-first, then the segment itself on top. A subtree
        // already expanded for the same tokens is not expanded again, so
        // several "..." in one specification stay linear in the tree.
        tt_segment *segment = step.current;
        if (seen(step.t, step.continuation, segment, true))
            return;
        if (!(segment->segment_flags & SEGMENT_STREAMING)) {
            size_t const first = steps_.size();
            for (tt_object_header *item = segment->contents; item; item = item->next)
                if (live_segment(item))
                    steps_.push_back({step.t, step.continuation, reinterpret_cast<tt_segment *>(item), true});
            std::reverse(steps_.begin() + static_cast<std::ptrdiff_t>(first), steps_.end());
        }
        steps_.push_back({step.t, step.continuation, segment, false});
    }

    /* Pushes steps for several next states so that the first runs first. */
    void branch(std::vector<walk_step> &next)
    {
        for (size_t i = next.size(); i-- > 0;)
            steps_.push_back(next[i]);
    }

    void walk(const tt_path_token *t, const tt_path_continuation *continuation, tt_segment *current)
    {
        if (seen(t, continuation, current))
            return;
        for (;;) {
            if (!t || t->kind == PATH_ALTERNATIVE || t->kind == PATH_GROUP_CLOSE || is_angle_or_brace_token(t->kind)) {
                bool ends_specification = t && is_angle_or_brace_token(t->kind);
                if (!ends_specification && continuation) {
                    t = continuation->rest;
                    continuation = continuation->next;
                    if (seen(t, continuation, current))
                        return;
                    continue;
                }
                if (current && !(current->header.flags & OBJECT_DELETED))
                    append(list_, current);
                return;
            }
            switch (t->kind) {
            case PATH_OPEN_SEGMENT:
                current = innermost_open_segment(context_);
                if (!current)
                    return;
                break;
            case PATH_SEPARATOR:
                if (!current) {
                    current = root_segment(false);
                    if (!current)
                        return;
                }
                break;
            case PATH_PARENT: {
                tt_segment *base = current ? current : innermost_open_segment(context_);
                if (!base)
                    return;
                current = as_segment(base->header.owner);
                if (!current)
                    return;
                break;
            }
            case PATH_ALIAS:
                if (!t->expansion)
                    return;
                continuation = keep(t->next, continuation);
                t = t->expansion;
                continue;
            case PATH_GROUP_OPEN: {
                const tt_path_continuation *rest = keep(token_after_group(t), continuation);
                std::vector<walk_step> next;
                for_each_group_alternative(t, [&](const tt_path_token *separator) {
                    next.push_back({separator->next, rest, current, false});
                    return true;
                });
                branch(next);
                return;
            }
            case PATH_NAME:
            case PATH_ANY_CHARACTERS:
            case PATH_ONE_CHARACTER: {
                tt_segment *parent = current ? current : innermost_open_segment(context_);
                if (!parent || (parent->segment_flags & SEGMENT_STREAMING))
                    return;
                const tt_path_token *end = t;
                while (end && is_pattern_part(end->kind))
                    end = end->next;
                std::vector<walk_step> next;
                if (t->kind == PATH_NAME && t->next == end) {
                    if (parent->name_index && parent->name_index->name_tree_built) {
                        tt_segment *found = name_tree_find(parent, t->name, nullptr);
                        if (!found || (found->header.flags & OBJECT_DELETED))
                            return;
                        current = found;
                        t = end;
                        continue;
                    }
                    int32_t passed = 0;
                    for (tt_object_header *item = parent->contents; item; item = item->next) {
                        if (item->type != TYPE_SEGMENT)
                            continue;
                        ++passed;
                        auto *sub = reinterpret_cast<tt_segment *>(item);
                        if (!(item->flags & OBJECT_DELETED) && sub->name.length == t->name.length &&
                            std::memcmp(sub->name.text, t->name.text, static_cast<size_t>(t->name.length)) == 0)
                            next.push_back({end, continuation, sub, false});
                    }
                    // A name tree is a change: a walk under the shared
                    // side leaves it to one that may write.
                    if (passed > NAME_TREE_THRESHOLD && !database_change_refused() && name_trees_allowed())
                        build_name_tree(parent);
                } else {
                    for (tt_object_header *item = parent->contents; item; item = item->next) {
                        if (!live_segment(item))
                            continue;
                        auto *sub = reinterpret_cast<tt_segment *>(item);
                        if (match_name_pattern(t, end, sub->name.text ? sub->name.text : "", sub->name.length))
                            next.push_back({end, continuation, sub, false});
                    }
                }
                branch(next);
                return;
            }
            case PATH_ANY_LEVELS: {
                tt_segment *base = current ? current : innermost_open_segment(context_);
                if (base)
                    steps_.push_back({t->next, continuation, base, true});
                return;
            }
            case PATH_KEY: {
                tt_object_header *found = find_object_by_key(current ? &current->header : nullptr, t->key);
                if (!live_segment(found))
                    return;
                current = reinterpret_cast<tt_segment *>(found);
                break;
            }
            default:
                break;
            }
            t = t->next;
        }
    }

    tt_segment_collection *list_;
    tt_thread_context *context_;
    bool record_states_ = true;
    std::vector<walk_step> steps_;
    // Stable addresses for the steps that refer to them; made by the first
    // alias or group, as most specifications have none.
    std::unique_ptr<std::deque<tt_path_continuation>> continuations_;
    // The states met: those without a continuation (every state of a
    // specification without aliases or groups, such as "...") in a flat
    // table, one entry per segment and token; the others by their whole key.
    plain_state_set plain_states_;
    std::set<std::string> states_;
};

} // namespace

bool match_name_pattern(const tt_path_token *first, const tt_path_token *end, const char *name, int32_t length)
{
    // Positions of the name that the pattern so far can end at.
    std::vector<char> reach(static_cast<size_t>(length) + 1, 0);
    std::vector<char> next(static_cast<size_t>(length) + 1, 0);
    reach[0] = 1;
    for (const tt_path_token *t = first; t && t != end; t = t->next) {
        std::fill(next.begin(), next.end(), 0);
        switch (t->kind) {
        case PATH_ANY_CHARACTERS: {
            char any = 0;
            for (int32_t j = 0; j <= length; ++j) {
                any = static_cast<char>(any | reach[static_cast<size_t>(j)]);
                next[static_cast<size_t>(j)] = any;
            }
            break;
        }
        case PATH_ONE_CHARACTER:
            for (int32_t j = 0; j < length; ++j)
                next[static_cast<size_t>(j) + 1] = reach[static_cast<size_t>(j)];
            break;
        case PATH_NAME: {
            const int32_t n = t->name.length;
            for (int32_t j = 0; j + n <= length; ++j)
                if (reach[static_cast<size_t>(j)] && std::memcmp(name + j, t->name.text, static_cast<size_t>(n)) == 0)
                    next[static_cast<size_t>(j + n)] = 1;
            break;
        }
        default:
            return false;
        }
        reach.swap(next);
    }
    return reach[static_cast<size_t>(length)] != 0;
}

void collect_matching_segments(const tt_path_token *tokens, const tt_path_continuation *continuation,
                               tt_segment *start, tt_segment_collection *list)
{
    segment_walk walk(list);
    walk.run(tokens, continuation, start);
}

namespace {

/* The walk of for_each_matching_segment. With `reading`, it changes
 * nothing (no marks, no name trees, no update suppression), so that it may
 * run under the shared side; `routine` must then change nothing either. */
int32_t visit_matching_segments(const char *text, tt_segment_routine routine, void *data, bool reading)
{
    tt_thread_context *context = current_context();
    if (tt_segment *open = innermost_open_segment(context)) {
        if (std::strcmp(text, ".") == 0)
            return routine(open, data);
        if (std::strcmp(text, "^") == 0 || std::strcmp(text, "..") == 0) {
            if (tt_segment *owner = as_segment(open->header.owner))
                return routine(owner, data);
        }
    }
    if (text[0] == '@' && text[1]) {
        uint32_t key = 0;
        const char *p = text + 1;
        bool all_hex = true;
        for (; *p; ++p) {
            char c = *p;
            int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                                         : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
            if (d < 0) {
                all_hex = false;
                break;
            }
            key = key << 4 | static_cast<uint32_t>(d);
        }
        if (all_hex) {
            tt_object_header *found = find_object_by_key(nullptr, static_cast<TC_Key>(key));
            if (live_segment(found))
                return routine(reinterpret_cast<tt_segment *>(found), data);
            return 0;
        }
    }

    tt_path_token *tokens = parse_pathname_specification(text, PATH_IN_CONTEXT | PATH_WILDCARDS | PATH_QUIET);
    if (!tokens)
        return 0;
    std::unordered_set<const tt_segment *> listed;
    tt_segment_collection list{nullptr, nullptr, reading ? &listed : nullptr};
    list.tail = &list.head;
    // Each specification of a list, from the start and after every "," or
    // angle or brace token outside groups.
    for (const tt_path_token *start = tokens;;) {
        const tt_path_token *separator = next_list_separator(start);
        collect_matching_segments(start, nullptr, nullptr, &list);
        if (!separator)
            break;
        start = separator->next;
    }

    tt_world *world = _TOLVAR;
    if (!reading) {
        for (tt_segment_collection_node *n = list.head; n; n = n->next)
            n->segment->segment_flags &= ~SEGMENT_COLLECTED;
        ++world->update_suppression;
    }
    for (tt_segment_collection_node *n = list.head; n;) {
        tt_segment_collection_node *next = n->next;
        if (!(n->segment->header.flags & OBJECT_DELETED))
            routine(n->segment, data);
        release_reference(&n->segment->header);
        pool_free(sizeof(tt_segment_collection_node), n);
        n = next;
    }
    if (!reading)
        --world->update_suppression;
    free_pathname_specification(tokens);
    return 0;
}

} // namespace

int32_t for_each_matching_segment(const char *text, tt_segment_routine routine, void *data)
{
    // Every routine changes the database, and the walk itself marks the
    // segments it lists: a thread that only reads the database (its change
    // was refused) walks nothing, so that it writes nothing other readers
    // may be reading.
    if (!text || !routine || database_change_refused())
        return 0;
    return visit_matching_segments(text, routine, data, false);
}

namespace {

struct one_segment_search {
    int32_t count;
    tt_segment *last;
};

int32_t count_match(tt_segment *segment, void *data)
{
    auto *search = static_cast<one_segment_search *>(data);
    ++search->count;
    search->last = segment;
    return 0;
}

} // namespace

tt_segment *find_one_segment(const char *text)
{
    if (!text)
        return nullptr;
    // The count changes nothing, so the walk only reads: under the shared
    // side, which a thread that holds either side already holds again.
    tt_shared_database_section lock;
    one_segment_search search{0, nullptr};
    visit_matching_segments(text, count_match, &search, true);
    return search.count == 1 ? search.last : nullptr;
}
