/*
 * definition_searches.h - the per-thread stack of searches over a segment's
 * named definitions (line styles, glyphs).
 *
 * A Begin_ entry pushes a search holding one reference on each definition
 * it will hand out; Find_ takes them from the back; End_ drops what is
 * left and pops the search. Searches nest. A search made before the system
 * record was replaced is dropped unseen: its definitions went with the old
 * record's pool.
 */
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "runtime/world.h"

template <typename Definition, void (*release)(Definition *)>
class tt_definition_searches {
public:
    /* Pushes a search over `pending`, each holding one reference the
     * search now owns; they are handed out from the back. */
    void begin(std::vector<Definition *> pending)
    {
        drop_stale();
        stack_.push_back(search{world_serial(), std::move(pending)});
    }

    /* The next definition of the innermost search, its reference passing
     * to the caller; null when the search is spent or there is none. */
    Definition *next()
    {
        drop_stale();
        if (stack_.empty() || stack_.back().pending.empty())
            return nullptr;
        Definition *definition = stack_.back().pending.back();
        stack_.back().pending.pop_back();
        return definition;
    }

    /* Ends the innermost search, dropping the references it still holds. */
    void end()
    {
        drop_stale();
        if (stack_.empty())
            return;
        for (Definition *definition : stack_.back().pending)
            release(definition);
        stack_.pop_back();
    }

private:
    struct search {
        uint64_t world_serial;
        std::vector<Definition *> pending;
    };

    static uint64_t world_serial()
    {
        tt_world *world = _TOLVAR;
        return world ? world->serial : 0;
    }

    void drop_stale()
    {
        const uint64_t serial = world_serial();
        while (!stack_.empty() && stack_.back().world_serial != serial)
            stack_.pop_back();
    }

    std::vector<search> stack_;
};
