// Fuzz target: segment pathname specifications. The input (after a first
// byte that picks an open segment and what to try) is tokenized, validated
// under every set of flags, walked over a small tree with aliases, used to
// create segments, and resolved as a destination. Checks that a parse
// answers a well-formed token list or nothing, and that a walk lists live
// segments only.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "database/open_stack.h"
#include "database/options.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "tolvar.h"
#include "runtime/world.h"

namespace {

int g_runs = 0;

void define(const char *name, const char *expansion)
{
    tt_path_token *tokens = parse_pathname_specification(expansion, PATH_WILDCARDS);
    if (!tokens)
        std::abort();
    link_alias_definition(make_counted_text(name, static_cast<int32_t>(std::strlen(name))), tokens);
}

/* The tree and aliases every run starts from. */
void build_scene()
{
    for (const char *p : {"/a/b/c", "/a/bc", "/a/b/d", "/x/b", "/x/yy/z", "/'Big'"})
        if (!create_segment_by_path(p))
            std::abort();
    define("pic", "/a/b");
    define("pair", "/a/b,/x/b");
    define("loop", "?loop/a");
    define("home", "/");
}

void check_tokens(const tt_path_token *t)
{
    for (; t; t = t->next) {
        if (t->kind < PATH_ANY_LEVELS || t->kind > PATH_KEY || t->kind == 15)
            std::abort();
        if ((t->kind == PATH_NAME || t->kind == PATH_ALIAS) && (t->name.length <= 0 || !t->name.text))
            std::abort();
    }
}

int32_t count_live(tt_segment *segment, void *data)
{
    if (!segment || segment->header.type != TYPE_SEGMENT || (segment->header.flags & OBJECT_DELETED))
        std::abort();
    ++*static_cast<int32_t *>(data);
    return 0;
}

int32_t accept_place(tt_segment *, tt_segment *containing, tt_object_header *, tt_object_header *,
                     const tt_counted_text *, int32_t, void *)
{
    if (!containing || containing->header.type != TYPE_SEGMENT)
        std::abort();
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Runs create segments; start from a fresh scene now and then.
    if (g_runs++ % 64 == 0) {
        TC_Reset_System();
        tt_thread_context *context = enter_routine("Pathnames_Fuzz");
        (void)context;
        build_scene();
    }
    tt_thread_context *context = enter_routine("Pathnames_Fuzz");
    uint8_t control = size > 0 ? data[0] : 0;
    std::vector<char> text(data + (size > 0 ? 1 : 0), data + size);
    text.push_back('\0');
    const char *p = text.data();

    bool opened = false;
    if (control & 1) {
        if (tt_segment *open = find_one_segment((control & 2) ? "/a/b" : "/"))
            opened = push_open_segment(context, open) != nullptr;
    }

    tt_path_token *tokens = tokenize_pathname_specification(p);
    check_tokens(tokens);
    free_pathname_specification(tokens);
    for (int32_t flags = 0; flags < 8; ++flags) {
        tt_path_token *parsed = parse_pathname_specification(p, flags);
        check_tokens(parsed);
        free_pathname_specification(parsed);
    }

    int32_t count = 0;
    for_each_matching_segment(p, count_live, &count);
    tt_segment *one = find_one_segment(p);
    if (one && (one->header.type != TYPE_SEGMENT || (one->header.flags & OBJECT_DELETED)))
        std::abort();
    if (control & 4) {
        tt_segment *made = create_segment_by_path(p);
        if (made && made->header.type != TYPE_SEGMENT)
            std::abort();
    }
    if (control & 8)
        resolve_containing_segment("/a/*", p, accept_place, nullptr);

    if (opened)
        pop_open_entry(context);
    return 0;
}
