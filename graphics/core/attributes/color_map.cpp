/*
 * color_map.cpp - colour maps: the text and value forms, the builder, the
 * in-place modification of the open segment's map, writing back, the
 * reader the reconciliation uses, and the entry points.
 *
 * Entries are parsed with the material grammar and converted to RGB;
 * counts from callers are checked before anything is allocated.
 */
#include "attributes/color_map.h"

#include <cstring>
#include <string>

#include "attributes/attributes.h"
#include "attributes/color_expressions.h"
#include "attributes/net_lookup.h"
#include "attributes/reconcile.h"
#include "database/change_marks.h"
#include "database/change_words.h"
#include "database/copy.h"
#include "database/geometry_insert.h"
#include "database/options.h"
#include "database/segments.h"
#include "runtime/format.h"
#include "runtime/memory_pool.h"
#include "runtime/system_options.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// Each comma starts a new entry, so names of two words such as "green yellow" stay whole. The list
// goes through parse_color_map_text like a caller's text and yields ten entries.
const char DEFAULT_COLOR_MAP[] = "black, white, green, red, blue, cyan, magenta, green yellow, gray, light gray";

/* Change bits a modification in place reports. */
constexpr uint32_t COLOR_MAP_EDITED = 0x1400;

bool is_quote(char c) { return c == '"' || c == '\'' || c == '`'; }

// Answers null for a count of zero, so an empty map has no array. The same count has to reach
// free_entries later, because the pool is told the size of the block on release.
tt_material *new_entries(int32_t count)
{
    return count > 0 ? pool_array<tt_material>(static_cast<size_t>(count)) : nullptr;
}

void free_entries(tt_material *entries, int32_t count)
{
    if (!entries)
        return;
    // What the materials hold is released first, while the array still exists; pool_free then gets
    // the byte size computed from the count. A wrong count would break both steps.
    free_materials(entries, count);
    pool_free(static_cast<size_t>(count) * sizeof(tt_material), entries);
}

void free_color_map(tt_object_header *object, tt_release_list *)
{
    auto *map = reinterpret_cast<tt_color_map *>(object);
    free_entries(map->entries, map->count);
    pool_free(sizeof(tt_color_map), object);
}
const tt_release_registration color_map_release(TYPE_COLOR_MAP, free_color_map);

/* A map with an entry that lets light through. */
bool map_lets_light_through(const tt_color_map *map)
{
    for (int32_t i = 0; i < map->count; ++i)
        if (map->entries[i].flags & (MATERIAL_TRANSMISSION | MATERIAL_TRANSMISSION_TEXTURE))
            return true;
    return false;
}

/* The copy rule: the record with its own copy of every entry. A map that
 * lets light through counts once more in the transparency counter of a
 * segment that gets the copy, as setting it there would have (removing
 * the copy's map takes that share out again). */
tt_object_header *copy_color_map(const tt_object_header *source, tt_object_header *owner)
{
    const auto *from = reinterpret_cast<const tt_color_map *>(source);
    auto *map = static_cast<tt_color_map *>(pool_alloc_zeroed(sizeof(tt_color_map)));
    map->count = from->count;
    map->flags = from->flags;
    map->entries = from->entries ? new_entries(from->count) : nullptr;
    // Without an array the count drops to 0, so loops over the copy never index a null pointer.
    if (map->entries)
        for (int32_t i = 0; i < from->count; ++i)
            copy_material(&map->entries[i], &from->entries[i]);
    else
        map->count = 0;
    if (owner && owner->type == TYPE_SEGMENT && map_lets_light_through(map))
        add_transparency_count(as_segment(owner), 1);
    return &map->header;
}
const tt_attribute_copy_registration color_map_copy(TYPE_COLOR_MAP, copy_color_map);

// Only ever raises the mark: a map without transmission leaves the view as it came in, so an
// earlier true survives.
void read_color_map(const tt_object_header *record, tt_attribute_view *view)
{
    if (map_lets_light_through(reinterpret_cast<const tt_color_map *>(record)))
        view->color_map.transparent = true;
}

// The constructor does the work: the static object below installs the reader and the setter hook
// during static initialisation, with no explicit call.
struct tt_color_map_hooks_registration {
    tt_color_map_hooks_registration()
    {
        set_attribute_reader(TYPE_COLOR_MAP, read_color_map);
        core_hooks.root_defaults.set_color_map = TC_Set_Color_Map;
    }
};
const tt_color_map_hooks_registration color_map_hooks_registration;

/* The map's colours to RGB; unset channels zeroed. */
void entry_to_rgb(tt_material *m)
{
    // Converts in place, which hls_to_rgb permits. It must run exactly once per entry, since a
    // second pass would read red, green and blue as hue, lightness and chroma.
    if (m->flags & MATERIAL_DIFFUSE)
        hls_to_rgb(m->diffuse, m->diffuse);
    for (int i = 0; i < MATERIAL_CHANNEL_COLORS; ++i) {
        if (m->flags & channel_color_bit(i))
            hls_to_rgb(m->channel_colors[i], m->channel_colors[i]);
        else
            std::memset(m->channel_colors[i], 0, sizeof m->channel_colors[i]);
    }
}

// Builds the record from a setting that may be used more than once. The first call takes over the
// entry array and marks it handed over; a further call finds the mark and makes its own copies.
// The const is cast away only to set that mark.
tt_object_header *build_color_map(tt_segment *segment, tt_object_header *, const void *data)
{
    auto *setting = const_cast<tt_color_map_setting *>(static_cast<const tt_color_map_setting *>(data));
    auto *map = static_cast<tt_color_map *>(pool_alloc_zeroed(sizeof(tt_color_map)));
    map->count = setting->count;
    map->flags = setting->flags;
    if (!setting->handed_over) {
        // The array now belongs to this map, but setting->entries keeps pointing at it, because
        // that is where a later call copies from.
        map->entries = setting->entries;
        setting->handed_over = 1;
    } else {
        map->entries = new_entries(setting->count);
        for (int32_t i = 0; i < setting->count; ++i)
            copy_material(&map->entries[i], &setting->entries[i]);
    }
    // The flag is propagated only when the segment lacks it; once it is there, another map adds
    // nothing to it.
    if (segment && !(segment->contains & CONTAINS_COLOR))
        propagate_contains_flags(segment, CONTAINS_COLOR);
    return &map->header;
}

// Releasing after the set covers both outcomes: if the builder ran, the array belongs to a map and
// is left alone; if it never ran, the entries are freed here.
void set_map(const char *pathname, tt_color_map_setting &setting)
{
    set_attribute_at(pathname, TYPE_COLOR_MAP, build_color_map, &setting);
    release_color_map_setting(&setting);
}

// When a map is found, the caller must pass *held to release_reference after its last use of the
// map. When null is answered there is nothing to release.
const tt_color_map *local_map(tt_object_header **held)
{
    *held = find_local_attribute(TYPE_COLOR_MAP, nullptr);
    return *held ? reinterpret_cast<const tt_color_map *>(*held) : nullptr;
}

} // namespace

void release_color_map_setting(tt_color_map_setting *setting)
{
    if (!setting)
        return;
    // Entries that a map has taken over are skipped, as freeing them here would leave that map
    // with a dangling array. Resetting the setting afterwards makes a second release harmless.
    if (!setting->handed_over)
        free_entries(setting->entries, setting->count);
    *setting = tt_color_map_setting{};
}

// Works in two passes with the same splitting rules: the first counts the entries so that the
// limit is checked before allocation, the second parses them. Answers -1 on success and 0 on
// failure, where the setting stays empty and needs no release. A change to the quote or
// parenthesis rules must be made in both passes.
int32_t parse_color_map_text(tt_color_map_setting *setting, const char *text)
{
    *setting = tt_color_map_setting{};
    if (!text)
        return 0;
    tt_counted_text trimmed{};
    trim_blanks(text, &trimmed);
    // Blank text succeeds with no entries, unlike null text, which fails above.
    if (trimmed.length == 0)
        return -1;
    const char *p = trimmed.text;
    const char *end = p + trimmed.length;
    // Catches an empty first or last entry early. An empty one in the middle, as in "red,,blue",
    // is counted as one of 3 and rejected in the second pass.
    bool ok = *p != ',' && end[-1] != ',';
    int32_t count = 1;
    int depth = 0;
    for (const char *q = p; ok && q < end; ++q) {
        if (is_quote(*q)) {
            // Only the same quote character closes a quoted part, so commas, parentheses and other
            // quotes inside it are skipped. With no closing quote the counting ends, and the rest
            // of the text belongs to the current entry.
            const char *close = static_cast<const char *>(std::memchr(q + 1, *q, static_cast<size_t>(end - q - 1)));
            if (!close)
                break;
            q = close;
        } else if (*q == '(') {
            ++depth;
        } else if (*q == ')') {
            --depth;
        } else if (*q == ',' && depth <= 0) {
            // A comma inside parentheses does not separate: "a(b,c),d" counts 2 entries, not 3.
            ++count;
        }
    }
    if (depth != 0 || count > COLOR_MAP_LIMIT)
        ok = false;
    if (!ok) {
        free_counted_text(&trimmed);
        return 0;
    }
    tt_material *entries = new_entries(count);
    uint32_t flags = 0;
    for (int32_t i = 0; ok && i < count; ++i) {
        while (p < end && *p == ' ')
            ++p;
        const char *stop = p;
        // Nesting is tracked afresh for each entry, whereas the counting pass kept one depth for
        // the whole text.
        depth = 0;
        for (; stop < end; ++stop) {
            if (is_quote(*stop)) {
                const char *close =
                    static_cast<const char *>(std::memchr(stop + 1, *stop, static_cast<size_t>(end - stop - 1)));
                if (!close) {
                    // An unclosed quote makes the entry run to the end of the text, matching the
                    // count of the first pass.
                    stop = end;
                    break;
                }
                stop = close;
            } else if (*stop == '(') {
                ++depth;
            } else if (*stop == ')') {
                --depth;
            } else if (*stop == ',' && depth <= 0) {
                break;
            }
        }
        const char *entry_end = stop;
        while (entry_end > p && entry_end[-1] == ' ')
            --entry_end;
        // A failure stops the loop, and the cleanup below then passes the whole array to
        // free_entries, including entries never reached. They therefore have to be releasable from
        // allocation on.
        if (entry_end == p ||
            !parse_material_spec(p, static_cast<int32_t>(entry_end - p), &entries[i])) {
            ok = false;
            break;
        }
        entry_to_rgb(&entries[i]);
        flags |= entries[i].flags;
        // Steps over the comma, or stays at the end so that p never passes it.
        p = stop < end ? stop + 1 : end;
    }
    // Freed only after the loop, because p and the entry bounds point into this text.
    free_counted_text(&trimmed);
    if (!ok) {
        free_entries(entries, count);
        return 0;
    }
    setting->count = count;
    setting->entries = entries;
    setting->flags = flags;
    return -1;
}

// Reads count triples from values, all in the one given space. A single bad triple rejects the
// whole call and leaves the setting empty.
int32_t build_color_map_values(const float *values, const char *space, int32_t count, tt_color_map_setting *setting)
{
    *setting = tt_color_map_setting{};
    if (count < 0 || count > COLOR_MAP_LIMIT || (count > 0 && !values))
        return 0;
    if (count == 0) {
        float unused[3];  // no triple: only the space is checked
        return color_space_to_rgb(space, 0.0f, 0.0f, 0.0f, unused) ? -1 : 0;
    }
    tt_material *entries = new_entries(count);
    for (int32_t i = 0; i < count; ++i) {
        // Entry i starts at float 3 * i, so entry 2 uses values[6] to values[8].
        const float *v = values + 3 * static_cast<size_t>(i);
        if (!color_space_to_rgb(space, v[0], v[1], v[2], entries[i].diffuse)) {
            free_entries(entries, count);
            return 0;
        }
        entries[i].flags = MATERIAL_DIFFUSE;
    }
    setting->count = count;
    setting->entries = entries;
    setting->flags = MATERIAL_DIFFUSE;
    return -1;
}

// Joins the entries with commas and stops at the first one that cannot be formatted or no longer
// fits. The result may thus be a shorter list, but no entry in it is cut.
void format_color_map(char *out, const tt_color_map *map)
{
    if (!out || !map)
        return;
    std::string text;
    const size_t bound = static_cast<size_t>(result_string_length() - 1);
    for (int32_t i = 0; i < map->count; ++i) {
        char buffer[4096];
        char *end = format_material(buffer, buffer + sizeof buffer, &map->entries[i], 0, true);
        if (!end)
            break;
        // The separating comma counts too: after "red" (3 characters), adding "blue" needs 5 more,
        // 8 in total.
        const size_t extra = static_cast<size_t>(end - buffer) + (text.empty() ? 0 : 1);
        if (text.size() + extra > bound)
            break;
        if (!text.empty())
            text.push_back(',');
        text.append(buffer, static_cast<size_t>(end - buffer));
    }
    copy_result_string(out, text.data(), static_cast<int32_t>(text.size()), -1);
}

/* ---- entry points ---- */

TC_API void TC_Set_Color_Map(const char *text)
{
    enter_routine("Set_Color_Map");
    tt_color_map_setting setting{};
    if (parse_color_map_text(&setting, text))
        set_map(nullptr, setting);
}

TC_API void TC_Set_Color_Map_By_Value(const char *space, int32_t count, const float *values)
{
    enter_routine("Set_Color_Map_By_Value");
    tt_color_map_setting setting{};
    if (build_color_map_values(values, space, count, &setting))
        set_map(nullptr, setting);
}

TC_API void TC_QSet_Color_Map(void)
{
    enter_routine("QSet_Color_Map");
    tt_color_map_setting setting{};
    if (parse_color_map_text(&setting, DEFAULT_COLOR_MAP))
        set_map("/", setting);
}

TC_API void TC_Modify_Color_Map_By_Value(int32_t offset, const char *space, int32_t count, const float *values)
{
    tt_thread_context *context = enter_routine("Modify_Color_Map_By_Value");
    // Rejected before anything is allocated or a segment is opened.
    if (offset < 0 || count <= 0)
        return;
    tt_color_map_setting setting{};
    // All the values are checked and converted before the map is touched, so one bad triple leaves
    // it unchanged.
    if (!build_color_map_values(values, space, count, &setting))
        return;
    if (context->open_top->open_kind == OPEN_NOTHING)
        ensure_open_segment();
    if (context->open_top->open_kind == OPEN_SEGMENT) {
        tt_segment *segment = as_segment(reinterpret_cast<tt_open_list *>(context->open_top)->segment);
        // Held to the end of this block, covering the search, the replacement and the change
        // report.
        tt_exclusive_database_section lock;
        tt_object_header *a = segment ? segment->attributes : nullptr;
        // The search relies on the attribute list being in ascending type order and stops at the
        // first type not below the wanted one.
        while (a && a->type < TYPE_COLOR_MAP)
            a = a->next;
        if (a && a->type == TYPE_COLOR_MAP && live(a)) {
            auto *map = reinterpret_cast<tt_color_map *>(a);
            // The range fits entirely or nothing changes: with 10 entries, offset 8 takes a count
            // of 2 but not 3. The sum is made in 64 bits so that a huge offset cannot wrap around
            // and pass.
            if (static_cast<int64_t>(offset) + count <= map->count) {
                for (int32_t i = 0; i < count; ++i) {
                    // The old material is released before it is overwritten, or what it holds
                    // would be lost.
                    free_materials(&map->entries[offset + i], 1);
                    copy_material(&map->entries[offset + i], &setting.entries[i]);
                }
                // Rebuilt from all the entries, since a replaced entry may have been the last with
                // some flag, and merely adding the new flags would never clear it.
                map->flags = 0;
                for (int32_t i = 0; i < map->count; ++i)
                    map->flags |= map->entries[i].flags;
                a->change_flags |= COLOR_MAP_EDITED;
                propagate_attribute_change(&segment->header, TYPE_COLOR_MAP, a, a);
            }
        }
    }
    // The entries were copied, not handed over, so the setting still owns its array whether or not
    // the map was changed.
    release_color_map_setting(&setting);
}

TC_API void TC_Show_Color_Map(char *text)
{
    enter_routine("Show_Color_Map");
    tt_object_header *held = nullptr;
    if (const tt_color_map *map = local_map(&held)) {
        format_color_map(text, map);
        release_reference(held);
    }
}

// Reports only the leading run of plain diffuse entries: if the third of five has a texture, the
// count is 2. Each output may be null, and values needs room for three floats per reported entry.
// With no local map the outputs stay untouched.
TC_API void TC_Show_Color_Map_By_Value(char *space, int32_t *count, float *values)
{
    enter_routine("Show_Color_Map_By_Value");
    tt_object_header *held = nullptr;
    const tt_color_map *map = local_map(&held);
    if (!map)
        return;
    int32_t plain = 0;
    for (; plain < map->count; ++plain) {
        const tt_material &m = map->entries[plain];
        if ((m.flags & ~MATERIAL_DIFFUSE_BOTH) || m.diffuse_textures)
            break;
        if (values)
            std::memcpy(values + 3 * static_cast<size_t>(plain), m.diffuse, 3 * sizeof(float));
    }
    // The answer is "rgb" whatever space the map was set in, because entries are converted before
    // they are stored.
    if (space)
        copy_result_string(space, "rgb", 3, -1);
    if (count)
        *count = plain;
    release_reference(held);
}

// Gives the full number of entries, which can exceed the count from TC_Show_Color_Map_By_Value.
TC_API void TC_Show_Color_Map_Count(int32_t *count)
{
    enter_routine("Show_Color_Map_Count");
    tt_object_header *held = nullptr;
    if (const tt_color_map *map = local_map(&held)) {
        if (count)
            *count = map->count;
        // Outside the null check, so the reference is returned even when the caller passes no
        // count.
        release_reference(held);
    }
}
