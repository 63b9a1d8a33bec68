/*
 * text.cpp - text items: building, lines, the insert, show and move
 * entries, editing characters in place, the left-anchor test, release,
 * copy and deletion of the item's string cursors.
 */
#include "geometry/text.h"

#include <cstring>

#include "attributes/attributes.h"
#include "attributes/text_alignment.h"
#include "database/change_marks.h"
#include "database/copy.h"
#include "database/delete.h"
#include "database/geometry_insert.h"
#include "database/segments.h"
#include "geometry/insert_frame.h"
#include "geometry/text_attributes.h"
#include "runtime/format.h"
#include "runtime/memory_pool.h"
#include "runtime/pool_copy.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// Keeps text items as zero-terminated 16-bit codes plus a line table derived from them. The insert
// entries pack their arguments, enter the insert section and pick an encoding; one builder then
// converts the string, derives the lines and links the item, and the key is read back under the
// lock. An edit swaps in a new code array, then rebuilds lines, resizes character attributes,
// clamps string cursors and marks the item, in that order. Arrays go back to the pool by size, so
// the old counts must survive until the arrays they measure are freed. Line starts point into the
// codes and are stale once those are replaced.
constexpr char16_t NEWLINE = 10;
constexpr char16_t BLANK = 32;

/* Includes and styles nest no deeper than this in the anchor test. */
constexpr int ANCHOR_DEPTH_LIMIT = 64;

// Null until set_string_cursor_clamp installs a function; edit_text_characters then skips the
// cursor pass altogether.
tt_string_cursor_clamp string_cursor_clamp = nullptr;

struct tt_encoding_word {
    int32_t code;
    const char *name;
};
// encoding_name searches these rows by code, so their order does not matter while each code
// appears once.
constexpr tt_encoding_word encoding_words[] = {
    {ENCODING_LATIN1, "iso latin one"}, {ENCODING_ISO_LATIN, "iso latin"}, {ENCODING_JEC, "jec"},
    {ENCODING_EUC, "euc"},              {ENCODING_16, "16"},               {ENCODING_UNICODE, "unicode"},
};

// The extra unit is the terminating zero: 5 characters take 6 units, 12 bytes. Allocation, copy
// and free of a code array must all use this size, because pool_free is told the size rather than
// looking it up.
size_t codes_bytes(int32_t count) { return sizeof(char16_t) * (static_cast<size_t>(count) + 1); }

// Leaves character_count alone, so free_text can still use it afterwards to size the
// character-attribute array.
void free_codes(tt_text *text)
{
    if (text->codes)
        pool_free(codes_bytes(text->character_count), text->codes);
    text->codes = nullptr;
}

// Both arrays have line_count entries, so the count is reset last. Ending with null pointers and a
// zero count makes a second call harmless, which matters because rebuild_text_lines starts with
// one.
void free_lines(tt_text *text)
{
    if (text->line_lengths)
        pool_free(sizeof(int32_t) * static_cast<size_t>(text->line_count), text->line_lengths);
    if (text->line_starts)
        pool_free(sizeof(char16_t *) * static_cast<size_t>(text->line_count), text->line_starts);
    text->line_lengths = nullptr;
    text->line_starts = nullptr;
    text->line_count = 0;
}

void free_text(tt_object_header *object, tt_release_list *pending)
{
    auto *text = reinterpret_cast<tt_text *>(object);
    free_lines(text);
    free_codes(text);
    free_character_attributes(text->character_attributes, text->character_count);
    free_text_region(text);
    // The successor is read before the release, since releasing an object may free it and its link
    // with it.
    for (tt_object_header *a = text->geometry.attributes, *next; a; a = next) {
        next = a->next;
        release_held(pending, a);
    }
    // The text holds each string cursor of its chain once.
    for (tt_object_header *c = text->characters, *next; c; c = next) {
        next = c->next;
        release_held(pending, c);
    }
    pool_free(sizeof(tt_text), object);
}

// Constructing this object at static initialization ties free_text to TYPE_TEXT; nothing in this
// file calls free_text directly.
const tt_release_registration text_release(TYPE_TEXT, free_text);

/* Copies a text item: its characters, lines, character attributes and
 * region, and its live string cursors, each copied by its own rule and
 * owned by the copy (in the source's order, with the user key a cursor
 * keeps in its text's scope). */
tt_object_header *copy_text(const tt_object_header *source, tt_object_header *)
{
    const auto *from = reinterpret_cast<const tt_text *>(source);
    // The raw copy duplicates pointers as well as values, so the chains and arrays handled below
    // still belong to the source until each is replaced.
    auto *copy = static_cast<tt_text *>(pool_copy(source, sizeof(tt_text)));
    copy->characters = nullptr;
    // The tail pointer appends each copied cursor behind the previous one, which keeps the
    // source's order without walking the chain again.
    tt_object_header **tail = &copy->characters;
    for (tt_object_header *c = from->characters; c; c = c->next) {
        if (!live(c))
            continue;
        // A cursor whose own copy rule yields nothing is left out, and the text is still copied.
        tt_object_header *made = copy_geometry_item(c, &copy->geometry.header);
        if (!made)
            continue;
        link_object_at(tail, made);
        tail = &made->next;
        carry_kept_user_key(c, made);
    }
    copy->codes = from->codes ? static_cast<char16_t *>(pool_copy(from->codes, codes_bytes(from->character_count)))
                              : nullptr;
    // These must be null before the rebuild: it begins by freeing the line arrays, and the
    // duplicated pointers would make it free the source's. The lines cannot be copied either, as
    // their starts have to point into the copy's own codes.
    copy->line_lengths = nullptr;
    copy->line_starts = nullptr;
    rebuild_text_lines(copy);
    copy->character_attributes = copy_character_attributes(from->character_attributes, from->character_count);
    // With no array in the copy the count is forced to zero, so the two always agree here.
    copy->attributed_count = copy->character_attributes ? from->attributed_count : 0;
    copy->region = from->region
                       ? static_cast<tt_text_region *>(pool_copy(from->region, sizeof(tt_text_region)))
                       : nullptr;
    return &copy->geometry.header;
}

const tt_geometry_copy_registration text_copy(TYPE_TEXT, copy_text);

/* A deleted text deletes the string cursors attached to it. */
void text_deleted(tt_object_header *object)
{
    auto *text = reinterpret_cast<tt_text *>(object);
    // The next link is saved first because deleting a cursor may take it off this chain. Cursors
    // that are no longer live are passed over rather than deleted twice.
    for (tt_object_header *c = text->characters, *next; c; c = next) {
        next = c->next;
        if (live(c))
            delete_object(c);
    }
}

struct tt_text_hooks_registration {
    // Installs the handler as a hook, so the general deletion code can reach text items without
    // calling this file by name.
    tt_text_hooks_registration() { core_hooks.deletion.text_deleted = text_deleted; }
};
const tt_text_hooks_registration text_hooks_registration;

// Reports through the insertion: made and item are set only once the item is linked, so the
// earlier exit leaves them as make_insertion zeroed them.
void build_text(tt_text_insertion *insertion, tt_object_header *target, tt_text_encoding encoding)
{
    auto *text = reinterpret_cast<tt_text *>(new_object(sizeof(tt_text), TYPE_TEXT, nullptr));
    text->geometry.header.change_flags = TEXT_CHANGED_NEW;
    std::memcpy(text->position, insertion->position, sizeof text->position);
    text->encoding = encoding;
    tt_internal_text converted{nullptr, 0};
    encode_text(&converted, insertion->text, encoding);
    text->codes = converted.text;
    // A conversion that yields no array counts as an empty text, whatever length it reports; the
    // item is still built and linked.
    text->character_count = converted.text ? converted.length : 0;
    rebuild_text_lines(text);
    tt_object_header *linked =
        link_new_geometry(target, &text->geometry.header, text->position[2] == 0.0f ? -1 : 0, TEXT_MARK_OWNER_NEW);
    // The new item was not accepted by the target, so the reference held here is given up and the
    // caller sees that nothing was made.
    if (!linked) {
        release_reference(&text->geometry.header);
        return;
    }
    insertion->made = 1;
    insertion->item = linked;
}

// Shared body of the insert entries. NO_KEY comes back when the section is refused, when there is
// no target, or when the builder makes nothing, for instance because the encoding name is unknown.
TC_Key insert_text(const char *routine, tt_text_insertion *insertion, bool encoded)
{
    tt_thread_context *context = enter_routine(routine);
    prepare_insert_target(context);
    {
        tt_geometry_insert_section section;
        if (section.refused())
            return NO_KEY;
        if (tt_object_header *target = insert_target(context)) {
            if (encoded)
                new_encoded_text_item(insertion, target);
            else
                new_text_item(insertion, target);
        }
        // The key is read before the section ends: once the lock is left,
        // another thread may flush the item and an update free it.
        return insertion->made ? insertion->item->internal_key : NO_KEY;
    }
}

tt_text_insertion make_insertion(double x, double y, double z, const void *text, const char *encoding)
{
    // Zero-initialization matters: insert_text tests made even when no builder ran or the builder
    // returned early.
    tt_text_insertion insertion{};
    insertion.position[0] = static_cast<float>(x);
    insertion.position[1] = static_cast<float>(y);
    insertion.position[2] = static_cast<float>(z);
    insertion.text = text;
    insertion.encoding = encoding;
    return insertion;
}

bool left_anchored(tt_segment *segment, int depth);

/* Whether every live include of `segment` leaves text anchored at the
 * left for its includer. */
bool includes_left_anchored(tt_segment *segment, int depth)
{
    // One include that is not left-anchored settles the answer as false; a segment with no live
    // includes passes. An include whose owner is not a segment also counts as not anchored.
    for (tt_object_header *r = segment->referrers; r; r = next_referrer(r)) {
        if (r->type != TYPE_INCLUDE || !live(r))
            continue;
        tt_object_header *includer = r->owner;
        if (!includer || includer->type != TYPE_SEGMENT ||
            !left_anchored(reinterpret_cast<tt_segment *>(includer), depth + 1))
            return false;
    }
    return true;
}

bool left_anchored(tt_segment *segment, int depth)
{
    // Depth counts include hops, not steps up the owner chain. Past 64 hops the answer is false,
    // which ends the mutual recursion with includes_left_anchored and leads an edit to the wider
    // mark.
    if (depth > ANCHOR_DEPTH_LIMIT)
        return false;
    for (tt_segment *s = segment; s;) {
        // Includes are tested at each level before that level's own alignment is read, so a left
        // alignment found here cannot hide an includer that is not left-anchored.
        if (!includes_left_anchored(s, depth))
            return false;
        // The nearest alignment decides and the walk stops, even if a segment further up says
        // otherwise. Left, left with bottom and left with top qualify, but each also needs left
        // justification: left with top and any other justification gives false.
        if (tt_object_header *found = find_text_alignment(s->attributes)) {
            const auto *record = reinterpret_cast<const tt_text_alignment *>(found);
            const uint16_t a = record->alignment;
            const bool left = a == TEXT_ALIGN_LEFT || a == (TEXT_ALIGN_LEFT | TEXT_ALIGN_BOTTOM) ||
                              a == (TEXT_ALIGN_LEFT | TEXT_ALIGN_TOP);
            return left && record->justification == TEXT_JUSTIFY_LEFT;
        }
        tt_object_header *parent = s->header.owner;
        s = parent && parent->type == TYPE_SEGMENT ? reinterpret_cast<tt_segment *>(parent) : nullptr;
    }
    // Reached when the owner chain runs out of segments without an alignment having been found.
    return false;
}

tt_object_header *find_alignment_in(tt_object_header *attributes, int depth)
{
    if (depth > ANCHOR_DEPTH_LIMIT)
        return nullptr;
    tt_object_header *result = nullptr;
    for (tt_object_header *a = attributes; a; a = a->next) {
        // The list is in type order, so nothing past this type can be an alignment and the scan
        // may stop. Style references sort before it and have been seen by then.
        if (a->type > TYPE_TEXT_ALIGNMENT)
            break;
        if (!live(a))
            continue;
        if (a->type == TYPE_STYLE) {
            // Each style that yields an alignment overwrites the result of an earlier one, so the
            // last such style wins. A live alignment record in the list itself returns at once and
            // beats them all. The depth limit stops styles that lead back to each other.
            tt_object_header *source = reinterpret_cast<tt_style_reference *>(a)->source;
            if (source && source->type == TYPE_SEGMENT)
                if (tt_object_header *found =
                        find_alignment_in(reinterpret_cast<tt_segment *>(source)->attributes, depth + 1))
                    result = found;
        } else if (a->type == TYPE_TEXT_ALIGNMENT) {
            return a;
        }
    }
    return result;
}

/* Resizes the character-attribute array with an edit: the entries before
 * the offset stay, `inserted` zeroed entries follow, then the entries
 * after the `deleted` run; the deleted entries' names are freed. */
void edit_character_attributes(tt_text *text, int32_t old_count, int32_t offset, int32_t deleted, int32_t inserted)
{
    tt_character_attributes *old = text->character_attributes;
    if (!old)
        return;
    // With old_count 5, offset 1, deleted 2 and inserted 1, the new count is 4: old entry 0 stays,
    // entry 1 is zeroed, and old entries 3 and 4 move to 2 and 3.
    const int32_t new_count = old_count + inserted - deleted;
    tt_character_attributes *fresh = nullptr;
    if (new_count > 0) {
        fresh = static_cast<tt_character_attributes *>(
            pool_alloc_zeroed(sizeof(tt_character_attributes) * static_cast<size_t>(new_count)));
        std::memcpy(fresh, old, sizeof(tt_character_attributes) * static_cast<size_t>(offset));
        const int32_t after = old_count - offset - deleted;
        std::memcpy(fresh + offset + inserted, old + offset + deleted,
                    sizeof(tt_character_attributes) * static_cast<size_t>(after));
    }
    // The array frees the names of the deleted entries; the others moved.
    for (int32_t i = 0; i < old_count; ++i)
        if (i < offset || i >= offset + deleted)
            old[i].names = nullptr;
    // Must follow the loop above. Moved entries share their name lists with the new array, and
    // clearing the old pointers leaves just the deleted entries' lists to be freed, here with the
    // old count that sized the array.
    free_character_attributes(old, old_count);
    text->character_attributes = fresh;
    text->attributed_count = count_attributed_characters(fresh, new_count);
    // An array in which no character has an attribute is dropped, so the text goes back to having
    // none.
    if (fresh && text->attributed_count == 0) {
        free_character_attributes(fresh, new_count);
        text->character_attributes = nullptr;
    }
}

// Tests the half-open range from first to end. A newline counts as non-blank, and an empty range
// is false without touching codes, which may then be null.
bool non_blank(const char16_t *codes, int32_t first, int32_t end)
{
    for (int32_t i = first; i < end; ++i)
        if (codes[i] != BLANK)
            return true;
    return false;
}

} // namespace

/* ---- building ---- */

void new_text_item(tt_text_insertion *insertion, tt_object_header *target)
{
    tt_world *world = _TOLVAR;
    // Falls back to Latin 1 both when there is no world and when its encoding is unset (zero).
    tt_text_encoding encoding = world && world->text_encoding ? world->text_encoding : ENCODING_LATIN1;
    build_text(insertion, target, encoding);
}

void new_encoded_text_item(tt_text_insertion *insertion, tt_object_header *target)
{
    tt_text_encoding encoding = ENCODING_UNICODE;
    if (insertion->encoding) {
        // An unknown name returns before anything is built, so made stays 0 and the keyed entry
        // answers NO_KEY.
        encoding = parse_encoding_name(insertion->encoding);
        if (encoding == ENCODING_NONE)
            return;
    }
    build_text(insertion, target, encoding);
}

void rebuild_text_lines(tt_text *text)
{
    free_lines(text);
    // A null code array is treated as empty whatever the stored count says; the text then keeps a
    // line count of 0 and no arrays.
    const int32_t count = text->codes ? text->character_count : 0;
    if (count <= 0)
        return;
    // A newline ends a line and always opens another, so there is one more line than newlines. For
    // "ab", newline, newline, "c" (5 codes) that gives 3 lines with lengths 2, 0 and 1, starting
    // at codes 0, 3 and 4.
    int32_t lines = 1;
    for (int32_t i = 0; i < count; ++i)
        if (text->codes[i] == NEWLINE)
            ++lines;
    text->line_count = lines;
    text->line_lengths = static_cast<int32_t *>(pool_alloc(sizeof(int32_t) * static_cast<size_t>(lines)));
    text->line_starts = static_cast<char16_t **>(pool_alloc(sizeof(char16_t *) * static_cast<size_t>(lines)));
    int32_t line = 0;
    int32_t first = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (text->codes[i] != NEWLINE)
            continue;
        // An empty line starts at its own newline.
        text->line_lengths[line] = i - first;
        text->line_starts[line] = text->codes + first;
        ++line;
        first = i + 1;
    }
    // An empty last line starts at the terminating zero.
    text->line_lengths[line] = count - first;
    text->line_starts[line] = text->codes + first;
}

/* ---- encodings ---- */

const char *encoding_name(int32_t encoding)
{
    // The result points at static text, so the caller must not free it.
    for (const tt_encoding_word &row : encoding_words)
        if (row.code == encoding)
            return row.name;
    return "";
}

void copy_encoding_name(int32_t encoding, char *out)
{
    const char *name = encoding_name(encoding);
    copy_result_string(out, name, static_cast<int32_t>(std::strlen(name)), -1);
}

int32_t encoded_text_length(const tt_text *text)
{
    const int32_t count = text->codes ? text->character_count : 0;
    switch (text->encoding) {
    case ENCODING_16:
    case ENCODING_UNICODE:
        return 2 * count;
    case ENCODING_ISO_LATIN:
    case ENCODING_JEC:
    case ENCODING_EUC: {
        int32_t bytes = 0;
        // Each code of 256 or more takes two bytes: codes 65, 300 and 256 give 1 + 2 + 2 = 5.
        for (int32_t i = 0; i < count; ++i)
            bytes += text->codes[i] >= 256 ? 2 : 1;
        return bytes;
    }
    default:
        return count;
    }
}

/* ---- editing ---- */

bool edit_text_characters(int32_t line_index, const char16_t *replacement, tt_text *text, int32_t offset,
                          int32_t delete_count, int32_t insert_count)
{
    if (!text || offset < 0 || delete_count < -1 || insert_count < 0 || (insert_count > 0 && !replacement))
        return false;
    // An item without codes is edited as if it were empty, so inserting at offset 0 works.
    const int32_t count = text->codes ? text->character_count : 0;
    if (offset > count)
        return false;
    if (line_index > 0) {
        if (line_index >= text->line_count)
            return false;
        // The sum is taken in 64 bits because a line start and an offset can each be as large as
        // count. The offset may run past its line into later ones, up to the end of the text.
        const int64_t from_line = static_cast<int64_t>(text->line_starts[line_index] - text->codes) + offset;
        if (from_line > count)
            return false;
        offset = static_cast<int32_t>(from_line);
    }
    // Overwrite mode is resolved before clamping. With count 5, offset 3 and 4 inserted
    // characters, the delete count becomes 4, is clamped to 2, and the new count is 7.
    if (delete_count == -1)
        delete_count = insert_count;
    if (delete_count > count - offset)
        delete_count = count - offset;
    if (delete_count == 0 && insert_count == 0)
        return false;
    // Keeps the new count plus its terminating zero within 32 bits; the 64-bit sum avoids overflow
    // in the test itself.
    if (static_cast<int64_t>(count) + insert_count - delete_count > INT32_MAX - 1)
        return false;

    const int32_t new_count = count + insert_count - delete_count;
    char16_t *old = text->codes;
    bool shape = non_blank(old, offset, offset + delete_count);
    if (new_count != count)
        shape = shape || non_blank(old, offset + delete_count, count);
    if (new_count > 0) {
        // A fresh array is filled while the old one is still intact, so the replacement may point
        // into the text being edited.
        auto *codes = static_cast<char16_t *>(pool_alloc(codes_bytes(new_count)));
        if (offset > 0)
            std::memcpy(codes, old, sizeof(char16_t) * static_cast<size_t>(offset));
        if (insert_count > 0)
            std::memcpy(codes + offset, replacement, sizeof(char16_t) * static_cast<size_t>(insert_count));
        const int32_t after = count - offset - delete_count;
        if (after > 0)
            std::memcpy(codes + offset + insert_count, old + offset + delete_count,
                        sizeof(char16_t) * static_cast<size_t>(after));
        codes[new_count] = 0;
        text->codes = codes;
    } else {
        shape = shape || non_blank(old, 0, count);
        text->codes = nullptr;
    }
    // Freed by the old count, after the last read of the old codes.
    if (old)
        pool_free(codes_bytes(count), old);
    free_lines(text);
    text->character_count = new_count;
    rebuild_text_lines(text);
    // Takes the old count explicitly, because character_count already holds the new one and the
    // old attribute array was sized by the former.
    edit_character_attributes(text, count, offset, delete_count, insert_count);

    if (string_cursor_clamp) {
        tt_thread_context *context = current_context();
        // Cursors are clamped after text, lines and attributes agree again, so the installed
        // function sees a consistent item with its new count.
        for (tt_object_header *c = text->characters; c; c = c->next) {
            if (!live(c))
                continue;
            if (context)
                push_routine_name(context);
            string_cursor_clamp(c, new_count);
            if (context)
                pop_routine_name(context);
        }
    }

    tt_object_header *item = &text->geometry.header;
    item->change_flags |= TEXT_CHANGED_EDITED;
    tt_object_header *owner = item->owner;
    // A text whose owner is not a segment counts as not anchored and so gets the wider mark.
    const bool anchored = owner && owner->type == TYPE_SEGMENT &&
                          text_is_left_anchored(reinterpret_cast<tt_segment *>(owner));
    const uint32_t mark = shape || !anchored ? TEXT_MARK_EDITED_SHAPE : TEXT_MARK_EDITED_BLANKS;
    // Marking is skipped when all wanted bits are already set. The bits added just above do not
    // cover either mark: 0x4159A lacks 0x10800000 of TEXT_MARK_EDITED_BLANKS, so a first edit
    // still marks.
    if ((item->change_flags & mark) != mark)
        mark_changed_and_update(item, mark);
    return true;
}

tt_string_cursor_clamp set_string_cursor_clamp(tt_string_cursor_clamp clamp)
{
    // Returning the previous function lets a caller put it back later.
    tt_string_cursor_clamp old = string_cursor_clamp;
    string_cursor_clamp = clamp;
    return old;
}

/* ---- alignment ---- */

tt_object_header *find_text_alignment(tt_object_header *attributes) { return find_alignment_in(attributes, 0); }

bool text_is_left_anchored(tt_segment *segment) { return segment && left_anchored(segment, 0); }

/* ---- entry points ---- */

TC_API void TC_Insert_Text(double x, double y, double z, const char *text)
{
    tt_text_insertion insertion = make_insertion(x, y, z, text, nullptr);
    insert_text("Insert_Text", &insertion, false);
}

TC_API TC_Key TC_KInsert_Text(double x, double y, double z, const char *text)
{
    tt_text_insertion insertion = make_insertion(x, y, z, text, nullptr);
    return insert_text("KInsert_Text", &insertion, false);
}

TC_API void TC_Insert_Text_With_Encoding(double x, double y, double z, const char *encoding, const void *text)
{
    tt_text_insertion insertion = make_insertion(x, y, z, text, encoding);
    insert_text("Insert_Text_With_Encoding", &insertion, true);
}

TC_API TC_Key TC_KInsert_Text_With_Encoding(double x, double y, double z, const char *encoding, const void *text)
{
    tt_text_insertion insertion = make_insertion(x, y, z, text, encoding);
    return insert_text("KInsert_Text_With_Encoding", &insertion, true);
}

TC_API void TC_Show_Text_Count(TC_Key key, int32_t *count)
{
    enter_routine("Show_Text_Count");
    tt_shared_database_section lock;
    // When the key finds no text item, the caller's variable is left as it was.
    if (auto *text = reinterpret_cast<tt_text *>(find_item_of_type(key, TYPE_TEXT)))
        if (count)
            *count = text->codes ? text->character_count : 0;
}

TC_API void TC_Show_Text_Length(TC_Key key, int32_t *length)
{
    enter_routine("Show_Text_Length");
    tt_shared_database_section lock;
    if (auto *text = reinterpret_cast<tt_text *>(find_item_of_type(key, TYPE_TEXT)))
        if (length)
            *length = encoded_text_length(text);
}

TC_API void TC_Show_Text_With_Encoding(TC_Key key, float *x, float *y, float *z, char *encoding, void *text)
{
    enter_routine("Show_Text_With_Encoding");
    tt_shared_database_section lock;
    // Each output is optional and skipped when null; with no such item none of them is written.
    auto *item = reinterpret_cast<tt_text *>(find_item_of_type(key, TYPE_TEXT));
    if (!item)
        return;
    if (x)
        *x = item->position[0];
    if (y)
        *y = item->position[1];
    if (z)
        *z = item->position[2];
    if (encoding)
        copy_encoding_name(item->encoding, encoding);
    // The stored codes are written back in the item's own encoding, so the caller's buffer must
    // suit encoded_text_length rather than the character count.
    if (text)
        copy_result_encoded(item->codes ? item->character_count : 0, item->encoding, text, item->codes);
}

TC_API void TC_Move_Text(TC_Key key, double x, double y, double z)
{
    enter_routine("Move_Text");
    tt_geometry_insert_section section;
    if (section.refused())
        return;
    auto *text = reinterpret_cast<tt_text *>(find_item_of_type(key, TYPE_TEXT));
    if (!text)
        return;
    tt_object_header *item = &text->geometry.header;
    item->change_flags |= TEXT_CHANGED_EDITED;
    // Coordinates are narrowed to float, so showing a moved text may return slightly rounded
    // values.
    text->position[0] = static_cast<float>(x);
    text->position[1] = static_cast<float>(y);
    text->position[2] = static_cast<float>(z);
    tt_object_header *owner = item->owner;
    tt_segment *segment = owner && owner->type == TYPE_SEGMENT ? reinterpret_cast<tt_segment *>(owner) : nullptr;
    // The out-of-plane flag goes on the item first and then on the segments through
    // propagate_contains_flags, which is skipped if the owner already carries it. Moving back to z
    // 0 leaves both flags set.
    if (z != 0.0 && !(item->flags & GEOMETRY_OUT_OF_PLANE)) {
        item->flags |= GEOMETRY_OUT_OF_PLANE;
        if (segment && !(segment->contains & CONTAINS_OUT_OF_PLANE))
            propagate_contains_flags(segment, CONTAINS_OUT_OF_PLANE);
    }
    // An empty text draws nothing, so moving it does not mark the owner; neither does an owner
    // whose change word already holds the whole mark.
    if (text->codes && text->character_count > 0 && segment &&
        (segment->header.change_flags & TEXT_MARK_OWNER_MOVED) != TEXT_MARK_OWNER_MOVED)
        mark_changed_and_update(&segment->header, TEXT_MARK_OWNER_MOVED);
}
