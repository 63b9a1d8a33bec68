/*
 * string_cursors.cpp - string cursors in text items (see
 * string_cursors.h). Also installs the clamp that text editing calls for
 * the cursors of an edited text, what a deleted cursor does, and the copy
 * rule of a cursor.
 */
#include "geometry/string_cursors.h"

#include "database/change_marks.h"
#include "database/copy.h"
#include "database/geometry_records.h"
#include "geometry/insert_frame.h"
#include "geometry/text.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "runtime/pool_copy.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

/* Change words of a moved cursor: a cursor carrying either held bit is
 * not marked again; a moved one takes the cursor-moved changes, and its
 * text the text mark unless it carries all of it already. */
constexpr uint32_t CURSOR_MARKS_HELD = 0x400 | 0x800;
constexpr uint32_t CURSOR_MOVED_CHANGES = 0x4159a;
constexpr uint32_t TEXT_CURSOR_MOVED_MARK = 0x4139b;

void free_string_cursor(tt_object_header *object, tt_release_list *)
{
    pool_free(sizeof(tt_string_cursor), object);
}

const tt_release_registration string_cursor_release(TYPE_STRING_CURSOR, free_string_cursor);

/* A cursor owns nothing: its copy is the record with the same row and
 * column. The copy code gives it its header and the copied text as owner
 * (the text's own rule asks for the copy). */
tt_object_header *copy_string_cursor(const tt_object_header *source, tt_object_header *)
{
    return &static_cast<tt_string_cursor *>(pool_copy(source, sizeof(tt_string_cursor)))->header;
}

const tt_geometry_copy_registration string_cursor_copy(TYPE_STRING_CURSOR, copy_string_cursor);

void mark_cursor_text(tt_string_cursor *cursor)
{
    tt_object_header *text = cursor->header.owner;
    if (text && live(text) && (text->change_flags & TEXT_CURSOR_MOVED_MARK) != TEXT_CURSOR_MOVED_MARK)
        mark_changed_and_update(text, TEXT_CURSOR_MOVED_MARK);
}

/* An edit left the text `count` characters long: a cursor beyond the end
 * goes to the end. */
void clamp_string_cursor(tt_object_header *object, int32_t count)
{
    auto *cursor = reinterpret_cast<tt_string_cursor *>(object);
    const tt_text *text = string_cursor_text(cursor);
    if (!text)
        return;
    const bool off_the_lines = cursor->row >= text->line_count && !(cursor->row == 0 && cursor->column == 0);
    const bool past_its_line = cursor->row < text->line_count && cursor->column > text->line_lengths[cursor->row];
    if (off_the_lines || past_its_line || string_cursor_position(cursor) > count)
        move_string_cursor(cursor, count);
}

/* A deleted cursor is no longer drawn: its text is marked. */
void string_cursor_deleted(tt_object_header *object)
{
    mark_cursor_text(reinterpret_cast<tt_string_cursor *>(object));
}

struct tt_string_cursor_registration {
    tt_string_cursor_registration()
    {
        set_string_cursor_clamp(clamp_string_cursor);
        core_hooks.deletion.string_cursor_deleted = string_cursor_deleted;
    }
} string_cursor_registration;

} // namespace

tt_string_cursor *new_string_cursor(tt_text *text, int32_t row, int32_t column)
{
    if (!text)
        return nullptr;
    auto *cursor = reinterpret_cast<tt_string_cursor *>(
        new_object(sizeof(tt_string_cursor), TYPE_STRING_CURSOR, &text->geometry.header));
    cursor->row = row;
    cursor->column = column;
    link_object_at(&text->characters, &cursor->header);
    return cursor;
}

tt_text *string_cursor_text(const tt_string_cursor *cursor)
{
    if (!cursor || !live(&cursor->header))
        return nullptr;
    tt_object_header *owner = cursor->header.owner;
    return owner && owner->type == TYPE_TEXT && live(owner) ? reinterpret_cast<tt_text *>(owner) : nullptr;
}

int32_t string_cursor_position(const tt_string_cursor *cursor)
{
    const tt_text *text = string_cursor_text(cursor);
    int32_t position = cursor ? cursor->column : 0;
    if (text)
        for (int32_t row = 0; row < cursor->row && row < text->line_count; ++row)
            position += text->line_lengths[row] + 1;
    return position;
}

void move_string_cursor(tt_string_cursor *cursor, int32_t position)
{
    const tt_text *text = string_cursor_text(cursor);
    if (!text || position < 0 || position > text->character_count)
        return;
    int32_t row = 0;
    while (row + 1 < text->line_count && position > text->line_lengths[row]) {
        position -= text->line_lengths[row] + 1;
        ++row;
    }
    if (row == cursor->row && position == cursor->column)
        return;
    cursor->row = row;
    cursor->column = position;
    if (cursor->header.change_flags & CURSOR_MARKS_HELD)
        return;
    cursor->header.change_flags |= CURSOR_MOVED_CHANGES;
    mark_cursor_text(cursor);
}

TC_API void TC_Move_String_Cursor(TC_Key key, int32_t position)
{
    enter_routine("Move_String_Cursor");
    if (position < 0)
        return;
    tt_geometry_insert_section section;
    if (section.refused())
        return;
    auto *cursor = reinterpret_cast<tt_string_cursor *>(find_item_of_type(key, TYPE_STRING_CURSOR));
    if (cursor)
        move_string_cursor(cursor, position);
}
