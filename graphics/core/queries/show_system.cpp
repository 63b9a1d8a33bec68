/*
 * show_system.cpp - questions about the system itself and about names:
 * TC_Show_System_Info (version and optional packages),
 * TC_Show_Pathname_Expansion (a pathname written out in full),
 * TC_Show_Font and TC_Show_Font_Size (a defined font's description and
 * data) and TC_Show_Memory_Usage (what the core's pool holds).
 *
 * Texts go to callers' buffers of the "c string length" system option;
 * the expansion of a pathname is built in a heap buffer of that bound, so
 * that a long pathname never grows the stack. The system information and
 * the fonts read no segment; the expansion reads the open segment and the
 * aliases, and the memory figures walk the pool under its own section, all
 * under the shared side of the database lock taken by the outermost entry.
 */
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "database/definitions.h"
#include "database/open_stack.h"
#include "database/options.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "geometry/text.h"
#include "queries/outermost_section.h"
#include "queries/show_queries.h"
#include "runtime/format.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

/* ---- system information ---- */

/* Rows of the system-information table. A word the table does not hold
 * resolves to the row "unknown request" (the table's growth kind). */
enum : int32_t {
    INFO_UNKNOWN = 0,
    INFO_VERSION = 1,
    INFO_RENDERING_PRESENT = 2,
    INFO_RENDERING_VERSION = 3,
    INFO_IM_PRESENT = 4,
    INFO_IM_VERSION = 5,
    INFO_KANJI_PRESENT = 6,
};

constexpr tt_option_keyword SYSTEM_INFO_ROWS[] = {
    option_row(INFO_UNKNOWN, "unknown request", OPTION_NONE, 0, 0),
    option_row(INFO_VERSION, "version", OPTION_NONE, 0, 0),
    option_row(INFO_VERSION, "tolvar version", OPTION_NONE, 0, 0),
    option_row(INFO_RENDERING_PRESENT, "rendering package present", OPTION_NONE, 0, 0),
    option_row(INFO_RENDERING_VERSION, "rendering package version", OPTION_NONE, 0, 0),
    option_row(INFO_IM_PRESENT, "i.m. present", OPTION_NONE, 0, 0),
    option_row(INFO_IM_VERSION, "i.m. version", OPTION_NONE, 0, 0),
    option_row(INFO_KANJI_PRESENT, "kanji present", OPTION_NONE, 0, 0),
};

/* Versions of the optional packages (major * 100 + minor). */
constexpr int32_t RENDERING_PACKAGE_VERSION = 100;
constexpr int32_t INTERMEDIATE_MODE_VERSION = 300;

/* The prepared table, marked as the system-information table. The mark is
 * written once, inside the reference section, and read inside it, so that
 * the parser's later read on any thread is ordered after the one write. */
tt_option_table *system_info_table()
{
    tt_option_table *table = keyword_table(SYSTEM_INFO_ROWS, sizeof SYSTEM_INFO_ROWS / sizeof SYSTEM_INFO_ROWS[0]);
    tt_world_section section(&tt_world::reference_section);
    if (table->growth != TABLE_SYSTEM_INFO)
        table->growth = TABLE_SYSTEM_INFO;
    return table;
}

/* "15.02-1" for 1502: major, a dot, two-digit minor, then the build. */
std::string version_text(int32_t version)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d.%02d-1", version / 100, version % 100);
    return text;
}

void write_text(char *out, const std::string &text)
{
    if (out)
        copy_result_string(out, text.c_str(), static_cast<int32_t>(text.size()), -1);
}

/* ---- pathname expansion ---- */

/* Alias expansions nest at most this deep (a definition cannot refer to
 * itself, but a chain of aliases may be long). */
constexpr int32_t EXPANSION_ALIAS_DEPTH = 64;

/* A bounded text in a heap buffer: appends fail once the bound is met. */
class tt_bounded_text {
public:
    explicit tt_bounded_text(size_t bound) : bound_(bound), text_(new (std::nothrow) char[bound + 1]) {}
    bool usable() const { return text_ != nullptr; }
    bool put(const char *s, size_t n)
    {
        if (length_ + n > bound_)
            return false;
        std::memcpy(text_.get() + length_, s, n);
        length_ += n;
        return true;
    }
    bool put(const char *s) { return put(s, std::strlen(s)); }
    /* Formats through the core formatter into the room left. */
    bool format(const char *directive, const void *argument)
    {
        char *end = core_formatter(text_.get() + length_, text_.get() + bound_, directive, argument);
        if (!end)
            return false;
        length_ = static_cast<size_t>(end - text_.get());
        return true;
    }
    bool put_segment(const tt_segment *segment)
    {
        char *end = format_segment_pathname(text_.get() + length_, text_.get() + bound_, &segment->header);
        if (!end)
            return false;
        length_ = static_cast<size_t>(end - text_.get());
        return true;
    }
    bool ends_with_slash() const { return length_ > 0 && text_[length_ - 1] == '/'; }
    /* Removes the last component with the "/" before it; a lone "/" at
     * the start stays. */
    void drop_component()
    {
        if (ends_with_slash() && length_ > 1)
            --length_;
        while (length_ > 0 && text_[length_ - 1] != '/')
            --length_;
        if (length_ > 1)
            --length_;
    }
    size_t length() const { return length_; }
    const char *text() const { return text_.get(); }

private:
    size_t bound_;
    size_t length_ = 0;
    std::unique_ptr<char[]> text_;
};

/* Writes the tokens out; false when the expansion fails (a "." that does
 * not begin it, a brace or angle bracket, an alias chain too deep, or a
 * text longer than the bound). */
bool expand_tokens(const tt_path_token *token, tt_bounded_text *out, tt_segment *open, bool at_start, int32_t depth)
{
    if (depth > EXPANSION_ALIAS_DEPTH)
        return false;
    for (; token; token = token->next, at_start = false) {
        bool ok = true;
        switch (token->kind) {
        case PATH_OPEN_SEGMENT:
            ok = at_start && open && out->put_segment(open);
            break;
        case PATH_SEPARATOR:
            ok = out->ends_with_slash() || out->put("/", 1);
            break;
        case PATH_ANY_LEVELS:
            ok = out->put("...");
            break;
        case PATH_ONE_CHARACTER:
            ok = out->put("%");
            break;
        case PATH_ANY_CHARACTERS:
            ok = out->put("*");
            break;
        case PATH_GROUP_OPEN:
            ok = out->put("(");
            break;
        case PATH_ALTERNATIVE:
            ok = out->put(",");
            break;
        case PATH_GROUP_CLOSE:
            ok = out->put(")");
            break;
        case PATH_PARENT:
            out->drop_component();
            break;
        case PATH_ALIAS:
            ok = token->expansion && expand_tokens(token->expansion, out, open, at_start, depth + 1);
            break;
        case PATH_NAME:
            ok = out->format("%n", &token->name);
            break;
        case PATH_KEY:
            ok = out->format("%k", &token->key);
            break;
        default:
            // Braces and angle brackets select among the found segments;
            // they have no written-out form.
            ok = false;
            break;
        }
        if (!ok)
            return false;
    }
    return true;
}

/* The full expansion of `pathname` into `out`; false when it fails. */
bool expand_pathname(const char *pathname, tt_bounded_text *out, tt_thread_context *context)
{
    tt_segment *open = context ? innermost_open_segment(context) : nullptr;
    tt_path_token *tokens = parse_pathname_specification(pathname, PATH_IN_CONTEXT | PATH_WILDCARDS);
    if (!tokens)
        return false;
    bool ok = true;
    // Whether the pathname is relative shows in its first token, looked at
    // through any aliases it begins with: an alias of "/include library"
    // is absolute wherever it is used. A relative pathname (one starting
    // with a name, a key, a wildcard, "^" or "..") begins at the open
    // segment, at the root when nothing is open; "." writes the open
    // segment itself; a name or key after it needs its separator.
    const tt_path_token *lead = tokens;
    for (int32_t depth = 0; lead && lead->kind == PATH_ALIAS && depth <= EXPANSION_ALIAS_DEPTH; ++depth)
        lead = lead->expansion;
    if (lead && lead->kind != PATH_SEPARATOR && lead->kind != PATH_OPEN_SEGMENT) {
        ok = open ? out->put_segment(open) : out->put("/", 1);
        if (ok && (lead->kind == PATH_NAME || lead->kind == PATH_KEY || lead->kind == PATH_ANY_CHARACTERS ||
                   lead->kind == PATH_ONE_CHARACTER))
            ok = out->ends_with_slash() || out->put("/", 1);
    }
    ok = ok && expand_tokens(tokens, out, open, true, 0);
    free_pathname_specification(tokens);
    return ok;
}

/* ---- fonts ---- */

/* The defined font of a name (blanks around it ignored), or null. */
tt_font *defined_font(const char *name)
{
    if (!name)
        return nullptr;
    while (*name == ' ' || *name == '\t')
        ++name;
    size_t length = std::strlen(name);
    while (length > 0 && (name[length - 1] == ' ' || name[length - 1] == '\t'))
        --length;
    if (length == 0)
        return nullptr;
    tt_object_header **link = find_font_name(name, static_cast<int32_t>(length));
    tt_object_header *font = link ? *link : nullptr;
    return live(font) && font->type == TYPE_FONT ? reinterpret_cast<tt_font *>(font) : nullptr;
}

/* "encoding=<name>" and, with a lookup routine, ", lookup=<name>". */
void write_font_description(const tt_font *font, char *description)
{
    if (!description)
        return;
    const size_t bound = static_cast<size_t>(result_buffer_size() - 1);
    tt_bounded_text text(bound < 4096 ? bound : 4096);
    if (!text.usable())
        return;
    bool ok = text.put("encoding=") && text.put(encoding_name(font->encoding));
    if (ok && live(font->lookup) && font->lookup->type == TYPE_CALLBACK_NAME) {
        const tt_counted_text &name = reinterpret_cast<const tt_callback_name *>(font->lookup)->name;
        ok = text.put(", lookup=") && text.format("%n", &name);
    }
    if (ok)
        copy_result_string(description, text.text(), static_cast<int32_t>(text.length()), -1);
}

} // namespace

TC_API void TC_Show_System_Info(const char *item, char *value)
{
    tt_thread_context *context = enter_routine("Show_System_Info");
    (void)context;
    if (!item)
        return;
    tt_option_list *items = nullptr;
    if (!option_parser(item, system_info_table(), &items, PARSE_ONE_ITEM) || !items)
        return;
    const int32_t code = items->row->code;
    free_option_list(items);
    const uint32_t features = _TOLVAR ? _TOLVAR->feature_flags : 0;
    switch (code) {
    case INFO_VERSION:
        write_text(value, version_text(WORLD_VERSION));
        break;
    case INFO_RENDERING_PRESENT:
        write_text(value, (features & FEATURE_RENDERING_PACKAGE) ? "yes" : "no");
        break;
    case INFO_RENDERING_VERSION:
        write_text(value, (features & FEATURE_RENDERING_PACKAGE) ? version_text(RENDERING_PACKAGE_VERSION)
                                                                 : std::string("not available"));
        break;
    case INFO_IM_PRESENT:
        write_text(value, (features & FEATURE_INTERMEDIATE_MODE) ? "yes" : "no");
        break;
    case INFO_IM_VERSION:
        write_text(value, (features & FEATURE_INTERMEDIATE_MODE) ? version_text(INTERMEDIATE_MODE_VERSION)
                                                                 : std::string("not available"));
        break;
    case INFO_KANJI_PRESENT:
        write_text(value, "yes");
        break;
    default:
        write_text(value, "unknown request");
        break;
    }
}

TC_API void TC_Show_Pathname_Expansion(const char *pathname, char *expansion)
{
    tt_thread_context *context = enter_routine("Show_Pathname_Expansion");
    if (!expansion)
        return;
    tt_outermost_shared_section lock(context);
    tt_bounded_text text(static_cast<size_t>(result_buffer_size() - 1));
    if (pathname && text.usable() && expand_pathname(pathname, &text, context))
        copy_result_string(expansion, text.text(), static_cast<int32_t>(text.length()), -1);
    else
        copy_result_string(expansion, "", 0, -1);
}

TC_API void TC_Show_Font(const char *name, char *options, int32_t *data_length, void *data)
{
    tt_thread_context *context = enter_routine("Show_Font");
    tt_outermost_shared_section lock(context);
    const tt_font *font = defined_font(name);
    if (!font)
        return;
    write_font_description(font, options);
    if (data_length)
        *data_length = font->data_length;
    if (data && font->data && font->data_length > 0)
        std::memcpy(data, font->data, static_cast<size_t>(font->data_length));
}

TC_API void TC_Show_Font_Size(const char *name, char *options, int32_t *data_length)
{
    tt_thread_context *context = enter_routine("Show_Font_Size");
    tt_outermost_shared_section lock(context);
    const tt_font *font = defined_font(name);
    if (!font)
        return;
    write_font_description(font, options);
    if (data_length)
        *data_length = font->data_length;
}

TC_API void TC_Show_Memory_Usage(long *allocated, long *in_use)
{
    tt_thread_context *context = enter_routine("Show_Memory_Usage");
    tt_outermost_shared_section lock(context);
    int64_t total = 0, used = 0;
    if (_TOLVAR)
        pool_usage(&_TOLVAR->memory_pool, &total, &used);
    if (allocated)
        *allocated = static_cast<long>(total);
    if (in_use)
        *in_use = static_cast<long>(used);
}
