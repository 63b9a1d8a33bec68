/*
 * string_cursors.h - string cursors: places in a text item (a row, the
 * line index, and a column, characters into that line), where typed input
 * is echoed. A cursor is an object of type 59 owned by its text, which
 * holds it once in its chain of per-character records.
 *
 * A move marks the cursor and its text changed so that the cursor is
 * drawn again; an edit of the text clamps the cursors beyond its new end,
 * and a deleted cursor marks its text the same way. A copied text takes
 * copies of its cursors along (the copy rule of type 59 duplicates one
 * cursor; the text's rule links the copies to the copied text).
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"

struct tt_text;

/* One string cursor. Its first fields are laid out as every geometry
 * item's (tt_geometry), so that code walking any item of types 37 to 60
 * (deletion, copying) reads an empty attribute list here rather than the
 * cursor's position. */
struct tt_string_cursor {
    tt_object_header header;       // type 59; owner: the text
    tt_object_header *attributes;  // always null: a cursor takes no attributes
    int32_t creation_serial;       // 0: made by the input code, not inserted
    uint32_t geometry_flags;
    int32_t row;                   // line index
    int32_t column;                // characters into the line
};

/* A new cursor at (row, column) of `text`, linked first into the text's
 * chain (which holds it); null for a null text. */
tt_string_cursor *new_string_cursor(tt_text *text, int32_t row, int32_t column);

/* The text a live cursor belongs to, or null. */
tt_text *string_cursor_text(const tt_string_cursor *cursor);

/* The cursor's position counted over the whole text: its column plus, for
 * each line above its row, that line's length + 1. */
int32_t string_cursor_position(const tt_string_cursor *cursor);

/* TC_Move_String_Cursor for a cursor in hand (the caller holds the
 * database lock): `position` (0 up to the text's character count; others
 * do nothing) becomes a row and column; a change marks the cursor and,
 * unless it already carries the marks, its text. */
void move_string_cursor(tt_string_cursor *cursor, int32_t position);
