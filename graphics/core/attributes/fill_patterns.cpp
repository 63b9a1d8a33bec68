/*
 * fill_patterns.cpp - face and window patterns: keyword tables, the
 * matcher, the records and builders, the per-face and per-region form and
 * the entries.
 */
#include "attributes/fill_patterns.h"

#include "attributes/attributes.h"
#include "attributes/net_lookup.h"
#include "attributes/open_element.h"
#include "attributes/reconcile.h"
#include "attributes/shell_element_attributes.h"
#include "database/change_marks.h"
#include "database/geometry_words.h"
#include "database/copy.h"
#include "database/options.h"
#include "database/segments.h"
#include "runtime/format.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"

#include <cstring>

// The columns are keyword, skip_blanks, repeat and code. Codes are private to a table: "#" is 2
// here and 10 in the window table, so a code must be turned back into text with the table it came
// from.
const tt_pattern_keyword face_pattern_keywords[] = {
    {"solid", 0, 0, 0}, {"#", 0, 1, 2},  {"|", 0, 1, 8},  {"=", 0, 1, 4},  {"/", 0, 1, 6},
    {"\\", 0, 1, 5},    {":", 0, 1, 7},  {"<>", 0, 1, 3}, {"[]", 1, 1, 1}, {"", 0, 0, 0},
};

// Where keywords share a code, the first is the one shown: "up" is stored as 18 and reads back as
// "n". A short keyword does not hide a longer one, because a row must use up the whole text: "n"
// fails on "ne", which then reaches its own row and gives 19.
const tt_pattern_keyword window_pattern_keywords[] = {
    {"solid", 0, 0, 0},  {"clear", 0, 0, 17}, {"#", 0, 1, 10},    {"|", 0, 1, 16},  {"=", 0, 1, 12},
    {"/", 0, 1, 14},     {"\\", 0, 1, 13},    {":", 0, 1, 15},    {"<>", 0, 1, 11}, {"[]", 1, 1, 9},
    {"n", 0, 0, 18},     {"up", 0, 0, 18},    {"ne", 0, 0, 19},   {"e", 0, 0, 20},  {"right", 0, 0, 20},
    {"se", 0, 0, 21},    {"s", 0, 0, 22},     {"down", 0, 0, 22}, {"sw", 0, 0, 23}, {"w", 0, 0, 24},
    {"left", 0, 0, 24},  {"nw", 0, 0, 25},    {"blend", 0, 0, 26}, {"", 0, 0, 0},
};

namespace {

// The size has to be the one build_pattern_code allocated with. Both pattern types share this
// record, so one release function serves them.
void free_pattern_code(tt_object_header *object, tt_release_list *) { pool_free(sizeof(tt_pattern_code), object); }

// These objects do their work in their constructors, during static initialization. Each pattern
// type needs its own release and copy registration although the functions behind them are the
// same.
const tt_release_registration face_pattern_release(TYPE_FACE_PATTERN, free_pattern_code);
const tt_release_registration window_pattern_release(TYPE_WINDOW_PATTERN, free_pattern_code);
const tt_attribute_copy_registration face_pattern_copy(TYPE_FACE_PATTERN, copy_whole_record<tt_pattern_code>);
const tt_attribute_copy_registration window_pattern_copy(TYPE_WINDOW_PATTERN, copy_whole_record<tt_pattern_code>);

void read_window_pattern(const tt_object_header *record, tt_attribute_view *view)
{
    view->window_pattern.pattern = reinterpret_cast<const tt_pattern_code *>(record)->code;
}

struct tt_fill_pattern_registration {
    tt_fill_pattern_registration() { set_attribute_reader(TYPE_WINDOW_PATTERN, read_window_pattern); }
};
const tt_fill_pattern_registration fill_pattern_registration;

/* Matches one copy of `keyword` at text[i]; answers the position after it
 * or -1. */
int32_t match_copy(const char *text, int32_t length, int32_t i, const char *keyword)
{
    // The length is tested before the character is read, so trailing blanks that the caller cut
    // off are not matched. Only the text is folded, so table keywords must already be in folded
    // form.
    for (const char *k = keyword; *k; ++k, ++i)
        if (i >= length || fold_char(text[i]) != *k)
            return -1;
    return i;
}

tt_object_header *build_pattern_code(tt_object_header *old, int32_t code)
{
    // Null means "no change" to the caller, not a failure. The second word must be zero as well,
    // since a record with the same code but another second word is a different pattern.
    if (old && reinterpret_cast<const tt_pattern_code *>(old)->code == code &&
        reinterpret_cast<const tt_pattern_code *>(old)->second == 0)
        return nullptr;
    // The zeroed allocation is what leaves the second word at 0, which the comparison above and
    // show_pattern both rely on.
    auto *record = static_cast<tt_pattern_code *>(pool_alloc_zeroed(sizeof(tt_pattern_code)));
    record->code = static_cast<int16_t>(code);
    return &record->header;
}

/* One face takes the code. */
void pattern_face(tt_shell *shell, int32_t face, int32_t code)
{
    uint16_t &flags = shell->face.flags[face];
    // The stored code counts only while the face has its flag. An unflagged face whose array entry
    // happens to equal the code must still be flagged and counted.
    if ((flags & FACE_PATTERN) && shell->face.patterns[face] == code)
        return;
    // pattern_count is the number of faces with the flag, so it rises only when the flag is first
    // set. Changing a face from 2 to 8 leaves it alone.
    if (!(flags & FACE_PATTERN)) {
        flags = static_cast<uint16_t>(flags | FACE_PATTERN);
        shell->face.pattern_count += 1;
    }
    shell->face.patterns[face] = static_cast<uint8_t>(code);
    flags = static_cast<uint16_t>(flags | FACE_CHANGED);
    shell->geometry.geometry_flags |= GEOMETRY_FACES_CHANGED;
}

void set_element_pattern(tt_shell *shell, uint32_t kind, int32_t index, int32_t code)
{
    // The array is created on first use. If it is still absent afterwards, the call ends with no
    // face changed and no change mark.
    if (!shell->face.patterns)
        prepare_shell_face_arrays(shell, FACE_PATTERN);
    if (!shell->face.patterns)
        return;
    if (kind == OPEN_FACE) {
        if (index < 0 || index >= shell->face_count)
            return;
        pattern_face(shell, index, code);
    } else {
        // A shell without a region array is treated as one region with index 0: index 0 then
        // reaches every face, and any other index none.
        for (int32_t f = 0; f < shell->face_count; ++f)
            if (shell->face.regions ? shell->face.regions[f] == index : index == 0)
                pattern_face(shell, f, code);
        // The hook gets the first chance to pattern the strips in place. If it is not installed or
        // answers false, the faces are marked as changed, even when each face already had the
        // code.
        if (shell->strip_chain && !(core_hooks.shell_geometry.pattern_region_strips &&
                                    core_hooks.shell_geometry.pattern_region_strips(shell, index, code)))
            shell->geometry.geometry_flags |= GEOMETRY_FACES_CHANGED;
    }
    mark_element_change(shell, MARK_FACE_ELEMENTS);
}

void show_pattern(const char *routine, int type, const tt_pattern_keyword *table, char *buffer)
{
    enter_routine(routine);
    if (type == TYPE_FACE_PATTERN) {
        // The lock is held while the shell's arrays are read, and ends with this block, before the
        // attribute lookup below.
        tt_shared_database_section lock;
        int32_t face = -1;
        if (tt_shell *shell = open_shell_element(OPEN_FACE, &face)) {
            // An open face answers for itself alone: without a pattern of its own the buffer is
            // left untouched, and the return below keeps the local attribute from being shown in
            // its place.
            if (shell->face.flags && face >= 0 && face < shell->face_count &&
                (shell->face.flags[face] & FACE_PATTERN)) {
                const char *k = pattern_keyword(table, shell->face.patterns[face]);
                copy_result_string(buffer, k, static_cast<int32_t>(std::strlen(k)), -1);
            }
            return;
        }
    }
    tt_object_header *found = find_local_attribute(type, nullptr);
    if (!found)
        return;
    const auto *record = reinterpret_cast<const tt_pattern_code *>(found);
    // A nonzero second word, or a code the table lacks, gives an empty string. The keyword points
    // into the static table, not into the record.
    const char *k = record->second == 0 ? pattern_keyword(table, record->code) : "";
    copy_result_string(buffer, k, static_cast<int32_t>(std::strlen(k)), -1);
    release_reference(found);
}

} // namespace

bool match_pattern_keyword(const tt_pattern_keyword *table, const char *text, int32_t *code)
{
    if (!text)
        return false;
    int32_t length = static_cast<int32_t>(std::strlen(text));
    // Only trailing spaces are cut, not tabs. A text of nothing but spaces ends up with length 0
    // and is refused.
    while (length > 0 && text[length - 1] == ' ')
        --length;
    if (length == 0)
        return false;
    for (const tt_pattern_keyword *row = table; row->keyword[0]; ++row) {
        int32_t i = match_copy(text, length, 0, row->keyword);
        // "##" matches one copy to position 1, a second to 2, and gives the code of "#". "[] []"
        // works because that row skips blanks: 2, then 3, then 5. "# #" fails at the blank.
        // Keywords are never empty here, so each copy moves forward and the loop ends.
        while (i >= 0) {
            if (row->skip_blanks)
                while (i < length && text[i] == ' ')
                    ++i;
            if (i == length) {
                *code = row->code;
                return true;
            }
            // Without repeat the first copy must be the whole text, so "solidsolid" is refused by
            // the "solid" row.
            if (!row->repeat)
                break;
            i = match_copy(text, length, i, row->keyword);
        }
    }
    return false;
}

const char *pattern_keyword(const tt_pattern_keyword *table, int32_t code)
{
    for (const tt_pattern_keyword *row = table; row->keyword[0]; ++row)
        if (row->code == code)
            return row->keyword;
    return "";
}

tt_object_header *build_face_pattern(tt_segment *, tt_object_header *old, const void *data)
{
    return build_pattern_code(old, *static_cast<const int32_t *>(data));
}

tt_object_header *build_window_pattern(tt_segment *segment, tt_object_header *old, const void *data)
{
    const int32_t code = *static_cast<const int32_t *>(data);
    tt_object_header *record = build_pattern_code(old, code);
    // An unchanged pattern gives no record, and then the segment's flags are left alone too.
    if (record && segment) {
        uint32_t bits = 0;
        if (code != WINDOW_PATTERN_SOLID && code != WINDOW_PATTERN_CLEAR)
            bits |= CONTAINS_PATTERNED_WINDOW;
        // The direction codes get both flags, so "ne" (19) sets the two, while "blend" (26) and
        // "#" (10) set only the patterned-window one.
        if (code >= WINDOW_PATTERN_FIRST_DIRECTION && code <= WINDOW_PATTERN_LAST_DIRECTION)
            bits |= CONTAINS_SPECIAL_DRAWING;
        // Propagation is skipped when the segment already has the bits or when none are wanted.
        // Bits are only added here: going from "n" back to "solid" does not clear them.
        if ((segment->contains & bits) != bits)
            propagate_contains_flags(segment, bits);
    }
    return record;
}

TC_API void TC_Set_Face_Pattern(const char *pattern)
{
    tt_thread_context *context = enter_routine("Set_Face_Pattern");
    int32_t code = 0;
    // The keyword is checked before anything is opened or changed, so a bad text has no side
    // effect such as opening a segment.
    if (!match_pattern_keyword(face_pattern_keywords, pattern, &code))
        return;
    if (context->open_top->open_kind == OPEN_NOTHING)
        ensure_open_segment();
    tt_attribute_setter_section frame;
    int32_t index = -1;
    // An open face is tried first, then an open region, and only with neither does the pattern
    // become an attribute. The index filled in by the successful lookup names the face or region.
    if (tt_shell *shell = open_shell_element(OPEN_FACE, &index))
        set_element_pattern(shell, OPEN_FACE, index, code);
    else if (tt_shell *regions = open_shell_element(OPEN_REGION, &index))
        set_element_pattern(regions, OPEN_REGION, index, code);
    else
        set_attribute(TYPE_FACE_PATTERN, build_face_pattern, &code);
}

TC_API void TC_Set_Window_Pattern(const char *pattern)
{
    tt_thread_context *context = enter_routine("Set_Window_Pattern");
    int32_t code = 0;
    if (!match_pattern_keyword(window_pattern_keywords, pattern, &code))
        return;
    if (context->open_top->open_kind == OPEN_NOTHING)
        ensure_open_segment();
    // Declared before the set call so that the section covers it until the function returns. The
    // builder reads the code through a pointer to this local, as an int32_t.
    tt_attribute_setter_section frame;
    set_attribute(TYPE_WINDOW_PATTERN, build_window_pattern, &code);
}

TC_API void TC_Show_Face_Pattern(char *pattern)
{
    show_pattern("Show_Face_Pattern", TYPE_FACE_PATTERN, face_pattern_keywords, pattern);
}

TC_API void TC_Show_Window_Pattern(char *pattern)
{
    show_pattern("Show_Window_Pattern", TYPE_WINDOW_PATTERN, window_pattern_keywords, pattern);
}
