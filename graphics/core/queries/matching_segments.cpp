/*
 * matching_segments.cpp - the segments a pathname text names.
 */
#include "queries/matching_segments.h"

#include <cstdlib>
#include <cstring>

#include "database/open_stack.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "runtime/object.h"
#include "runtime/world.h"

namespace {

// Serves both as the walk's callback and as a direct call for the shortcut names, so either route
// takes the reference the caller must release.
int32_t collect_segment(tt_segment *segment, void *data)
{
    add_reference(&segment->header);
    static_cast<std::vector<tt_segment *> *>(data)->push_back(segment);
    return 0;
}

} // namespace

std::vector<tt_segment *> matching_segments(const char *pathnames)
{
    std::vector<tt_segment *> found;
    if (!pathnames)
        return found;
    if (database_change_refused()) {
        tt_thread_context *context = current_context();
        // Without an open segment only the "@" form can still find something.
        tt_segment *open = context ? innermost_open_segment(context) : nullptr;
        const char *text = pathnames;
        while (*text == ' ' || *text == '\t')
            ++text;
        tt_segment *direct = nullptr;
        // The whole remaining text must match, so "./a" or a trailing blank finds nothing here.
        // Digits after "@" are hexadecimal: "@1f" looks up key 31.
        if (open && std::strcmp(text, ".") == 0)
            direct = open;
        else if (open && (std::strcmp(text, "^") == 0 || std::strcmp(text, "..") == 0))
            direct = as_segment(open->header.owner);
        else if (text[0] == '@' && text[1])
            direct = as_segment(find_object_by_key(nullptr, static_cast<TC_Key>(std::strtoul(text + 1, nullptr, 16))));
        if (direct && live(&direct->header))
            collect_segment(direct, &found);
        return found;
    }
    tt_exclusive_database_section lock;
    // References are taken while the lock is held, so they outlast it. A refused lock yields an
    // empty list, just as no match does.
    if (!lock.refused())
        for_each_matching_segment(pathnames, collect_segment, &found);
    return found;
}
