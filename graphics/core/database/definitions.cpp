/*
 * definitions.cpp - alias entries, callback names, and the filling of the
 * hook slots the definitions code serves.
 *
 * Relies on the alias table of the pathname code (pathnames.h), the
 * option code's canonical names, deletion (delete.h) and start-up
 * (startup.h). Definitions change rarely and are looked up by name at
 * parse time; chains stay short (64 or 128 buckets by byte sum).
 */
#include "database/definitions.h"

#include <cstring>

#include "database/change_marks.h"
#include "database/delete.h"
#include "database/environment_startup.h"
#include "database/options.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "runtime/format.h"
#include "runtime/memory_pool.h"
#include "runtime/startup.h"
#include "runtime/system_options.h"
#include "runtime/world.h"

namespace {

// The sum ignores character order, so "ab" and "ba" both give 195 and land in the same bucket; the
// full comparison in find_callback_name tells them apart. The unsigned cast keeps bytes above 127
// from being sign-extended into the sum.
uint32_t byte_sum(const char *name, int32_t length)
{
    uint32_t sum = 0;
    for (int32_t i = 0; i < length; ++i)
        sum += static_cast<unsigned char>(name[i]);
    return sum;
}

// Frees the name text before the record that holds its pointer. The size given to pool_free has to
// stay the one TC_Define_Callback_Name allocates with. The routine pointer is not owned and is
// left alone.
void free_callback_name(tt_object_header *object, tt_release_list *)
{
    auto *record = reinterpret_cast<tt_callback_name *>(object);
    free_counted_text(&record->name);
    pool_free(sizeof(tt_callback_name), record);
}
const tt_release_registration callback_name_release(TYPE_CALLBACK_NAME, free_callback_name);

// The table is made on first use, and its zeroed memory is what makes every bucket an empty chain.
// The world must exist already; callback_lookup tests for that before it gets here.
tt_callback_name_table *callback_table()
{
    tt_world *world = _TOLVAR;
    if (!world->callback_names)
        world->callback_names =
            static_cast<tt_callback_name_table *>(pool_alloc_zeroed(sizeof(tt_callback_name_table)));
    return world->callback_names;
}

void null_routine() {}

void define_null_callback() { TC_Define_Callback_Name("null", null_routine); }

void delete_segment_by_pathname(const char *pathname) { TC_Delete_Segment(pathname); }

// Finds a callback name from uncanonical, counted text. When nothing is found the answer is null
// and *routine keeps its old value, so a caller has to test the result first.
tt_object_header *callback_lookup(const char *name, int32_t length, void (**routine)(void))
{
    if (!name || length <= 0 || !_TOLVAR)
        return nullptr;
    // trim_blanks is given no length, so the counted text is first copied into a terminated
    // string.
    std::string text(name, static_cast<size_t>(length));
    tt_counted_text canonical{};
    trim_blanks(text.c_str(), &canonical);
    tt_object_header *found = nullptr;
    if (canonical.length > 0)
        found = *find_callback_name(canonical.text, canonical.length);
    free_counted_text(&canonical);
    if (found && routine)
        *routine = reinterpret_cast<tt_callback_name *>(found)->routine;
    return found;
}

// The text answered is the record's own and not a copy, so it must not be freed and lasts only as
// long as the record. A null record or one of another type gives an empty text.
tt_counted_text callback_text(const tt_object_header *record)
{
    return record && record->type == TYPE_CALLBACK_NAME ? reinterpret_cast<const tt_callback_name *>(record)->name
                                                        : tt_counted_text{nullptr, 0};
}

/* One alias-reference token naming the alias, or null. */
tt_path_token *alias_name_token(const char *name)
{
    if (!name)
        return nullptr;
    tt_path_token *tokens = tokenize_pathname_specification(name);
    if (!tokens)
        return nullptr;
    // Only a lone alias token with a non-empty name is accepted. A refused list is freed here, so
    // a caller owns tokens only when the answer is not null.
    if (tokens->kind != PATH_ALIAS || tokens->next || tokens->name.length <= 0) {
        free_pathname_specification(tokens);
        return nullptr;
    }
    return tokens;
}

/* Environment start-ups that TC_Define_Alias runs: aliases the
 * environment defines meanwhile delete no segment and start no further
 * environment start-up. */
int g_environment_depth = 0;

struct tt_definition_hooks_registration {
    tt_definition_hooks_registration() { init_definition_hooks(); }
};
const tt_definition_hooks_registration definition_hooks_registration;

} // namespace

// The name must already be canonical, because bytes are compared exactly. "null" sums to 443, and
// 443 & 63 picks bucket 59; the mask works only while the bucket count is a power of two.
tt_object_header **find_callback_name(const char *name, int32_t length)
{
    tt_object_header **link = &callback_table()->buckets[byte_sum(name, length) & (CALLBACK_NAME_BUCKETS - 1)];
    for (; *link; link = &(*link)->next) {
        auto *record = reinterpret_cast<tt_callback_name *>(*link);
        if (record->name.length == length && std::memcmp(record->name.text, name, static_cast<size_t>(length)) == 0)
            return link;
    }
    return link;
}

void init_definition_hooks()
{
    core_hooks.startup.define_null_callback = define_null_callback;
    core_hooks.startup.define_fonts = define_builtin_fonts;
    core_hooks.startup.delete_segment = delete_segment_by_pathname;
    core_hooks.scene_startup.define_default_aliases = define_default_aliases;
    core_hooks.scene_startup.environment_startup = environment_startup;
    core_hooks.scene_startup.continuous_update_step = continuous_update_step;
    core_hooks.callback_name_lookup = callback_lookup;
    core_hooks.callback_name_text = callback_text;
}

/* ---- entry points ---- */

TC_API void TC_Define_Alias(const char *name, const char *expansion)
{
    tt_thread_context *context = enter_routine("Define_Alias");
    tt_world *world = _TOLVAR;
    // Read before the depth is raised below, so it is true only for a call made from within
    // environment_startup.
    const bool during_environment = g_environment_depth > 0;
    world->internal_flags |= INTERNAL_PICTURE_ALIASES_HANDLED;
    {
        // This block ends the exclusive section before environment_startup runs, since that can
        // lead back into this function.
        tt_exclusive_database_section lock;
        tt_path_token *token = alias_name_token(name);
        if (token) {
            tt_counted_text alias_name = token->name;
            if (tt_alias *old = lookup_alias(alias_name.text, alias_name.length)) {
                // The segment is found through the old alias, so this must come before the alias
                // itself is deleted.
                if (!during_environment) {
                    std::string reference = "?" + std::string(alias_name.text, static_cast<size_t>(alias_name.length));
                    if (tt_segment *segment = find_one_segment(reference.c_str()))
                        delete_segment_checked(segment);
                }
                delete_object(&old->header);
            }
            // With a null expansion, or one that does not parse, the name stays undefined: its old
            // entry is already gone.
            tt_path_token *tokens = expansion ? parse_pathname_specification(expansion, PATH_WILDCARDS | PATH_QUIET)
                                              : nullptr;
            if (tokens) {
                // Without this, freeing the token below would also free the text the alias now
                // uses.
                token->name = tt_counted_text{nullptr, 0};  // the alias takes the name over
                link_alias_definition(alias_name, tokens);
            }
            free_pathname_specification(token);
        }
    }
    if (during_environment)
        return;
    // The environment takes up aliases it names (a "?picture" undefined
    // meanwhile comes back as the default window).
    ++g_environment_depth;
    push_routine_name(context);
    set_routine_name(context, "Tolvar Startup (internal)");
    // Cleared only by the outermost call; an alias defined during the start-up sets it again on
    // entry.
    world->internal_flags &= ~INTERNAL_PICTURE_ALIASES_HANDLED;
    environment_startup(1);
    pop_routine_name(context);
    --g_environment_depth;
}

TC_API void TC_UnDefine_Alias(const char *name)
{
    enter_routine("UnDefine_Alias");
    tt_exclusive_database_section lock;
    // Only the alias entry goes: unlike a redefinition, this neither deletes the segment it leads
    // to nor runs the environment start-up.
    tt_path_token *token = alias_name_token(name);
    if (!token)
        return;
    if (tt_alias *old = lookup_alias(token->name.text, token->name.length))
        delete_object(&old->header);
    free_pathname_specification(token);
}

TC_API void TC_Define_Callback_Name(const char *name, TC_Callback_Routine routine)
{
    enter_routine("Define_Callback_Name");
    if (!name)
        return;
    tt_counted_text canonical{};
    trim_blanks(name, &canonical);
    if (canonical.length == 0)
        return;
    tt_exclusive_database_section lock;
    tt_object_header **link = find_callback_name(canonical.text, canonical.length);
    if (*link) {
        delete_object(*link);
        // The old link is no use after the deletion, as it may now hold the next record of the
        // chain; a new search gives the empty link at the end.
        link = find_callback_name(canonical.text, canonical.length);
    }
    auto *record = reinterpret_cast<tt_callback_name *>(
        new_object(sizeof(tt_callback_name), TYPE_CALLBACK_NAME, reinterpret_cast<tt_object_header *>(_TOLVAR)));
    record->routine = routine;
    // The record takes over the canonical text, which free_callback_name later releases, so it is
    // not freed here.
    record->name = canonical;
    link_object_at(link, &record->header);
}

TC_API void TC_UnDefine_Callback_Name(const char *name)
{
    enter_routine("UnDefine_Calback_Name");
    if (!name)
        return;
    tt_counted_text canonical{};
    trim_blanks(name, &canonical);
    if (canonical.length == 0)
        return;
    {
        tt_exclusive_database_section lock;
        if (tt_object_header *found = *find_callback_name(canonical.text, canonical.length))
            delete_object(found);
    }
    // Here the canonical text served only for the search and no record took it over, so it is
    // freed whether or not the name was found.
    free_counted_text(&canonical);
}
