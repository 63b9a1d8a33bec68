/*
 * text.h - text items (type 58): a string placed at one point of its
 * segment, kept as 16-bit codes whatever encoding the caller gave it in,
 * with its lines counted and the encoding kept so that the text can be
 * handed back in the same form.
 *
 * The record is tt_text (database/geometry_records.h). Its character
 * attributes and region are geometry/text_attributes.h. Relies on
 * encode_text and parse_encoding_name (database/encodings.h),
 * copy_result_encoded (runtime/format.h), the insert and show frames
 * (geometry/insert_frame.h) and the change marks.
 */
#pragma once

#include <cstdint>

#include "database/change_words.h"
#include "database/encodings.h"
#include "database/geometry_records.h"
#include "runtime/object.h"

struct tt_segment;

/* ---- change words of text items ---- */
/* Change word of a new text item. */
constexpr uint32_t TEXT_CHANGED_NEW = CHANGED_NEW_GEOMETRY;
/* The mark a new text item puts on its owner: what line-like items put,
 * kept to the first segment. */
constexpr uint32_t TEXT_MARK_OWNER_NEW = (MARK_ITEMS_REDRAW & ~CHANGED_DRAW_AGAIN) | CHANGED_FIRST_SEGMENT_ONLY;
/* Change word of a text whose position or characters changed in place. */
constexpr uint32_t TEXT_CHANGED_EDITED = (CHANGED_NEW_GEOMETRY & ~CHANGED_NEW) | CHANGED_DAMAGE;
/* The owner's mark after a text moved. */
constexpr uint32_t TEXT_MARK_OWNER_MOVED = CHANGED_DRAW_AGAIN | CHANGED_CONTENTS | CHANGED_REDRAW | CHANGED_SHAPE |
                                           CHANGED_LOCAL | CHANGED_REGION | CHANGED_WHOLE_WINDOW | CHANGED_BELOW |
                                           CHANGED_SPECIAL_DRAWING | CHANGED_OCCLUSION_INDEX | CHANGED_RENDITION;
/* The item's mark after its characters, region or character attributes
 * changed: the drawn text and its rendition redraw. */
constexpr uint32_t TEXT_MARK_REDRAWN = CHANGED_DRAW_AGAIN | CHANGED_CONTENTS | CHANGED_REDRAW | CHANGED_REGION |
                                       CHANGED_WHOLE_WINDOW | CHANGED_BELOW | CHANGED_SPECIAL_DRAWING |
                                       CHANGED_RENDITION;
/* The same when the text's extent changed (a region, or characters other
 * than blanks, or text not anchored at its left): faces and descendants
 * too. */
constexpr uint32_t TEXT_MARK_RESHAPED = TEXT_MARK_REDRAWN | CHANGED_FACES | CHANGED_DESCENDANTS;
/* An edit's mark, kept to the first segment. */
constexpr uint32_t TEXT_MARK_EDITED_SHAPE = TEXT_MARK_RESHAPED | CHANGED_FIRST_SEGMENT_ONLY;
constexpr uint32_t TEXT_MARK_EDITED_BLANKS = TEXT_MARK_REDRAWN | CHANGED_FIRST_SEGMENT_ONLY;
/* The mark of a character attribute change: lighting as well. */
constexpr uint32_t TEXT_MARK_CHARACTERS = TEXT_MARK_REDRAWN | CHANGED_LIGHTING;

static_assert(TEXT_CHANGED_NEW == 0x4199A && TEXT_MARK_OWNER_NEW == 0x10041198 && TEXT_CHANGED_EDITED == 0x4159A &&
                  TEXT_MARK_OWNER_MOVED == 0xA411FA && TEXT_MARK_RESHAPED == 0x84139B &&
                  TEXT_MARK_EDITED_SHAPE == 0x1084139B && TEXT_MARK_EDITED_BLANKS == 0x1084119A &&
                  TEXT_MARK_CHARACTERS == 0x84919A,
              "text change words");

/* What the insert entries hand to the builders. */
struct tt_text_insertion {
    float position[3];
    const void *text;        // bytes or 16-bit units by the encoding; null reads as empty
    const char *encoding;    // the encoding name (new_encoded_text_item only); null: "unicode"
    int32_t made;            // out: 1 when an item was made
    tt_object_header *item;  // out: the linked item
};

/* Builds a text item from the insertion in the world's default encoding
 * (1, "iso latin one") and links it into `target` (a segment or an
 * open-stack entry of the calling thread, as link_new_geometry takes).
 * Sets made to 1 and item on success. The caller holds the exclusive side
 * of the database lock. */
void new_text_item(tt_text_insertion *insertion, tt_object_header *target);

/* As new_text_item in the insertion's named encoding; a name that is no
 * encoding makes nothing (the parser's message stays in the format
 * buffer). */
void new_encoded_text_item(tt_text_insertion *insertion, tt_object_header *target);

/* The name of an encoding code ("iso latin one" for 1, never "ascii"),
 * or "" for a code outside 1..6. A static text. */
const char *encoding_name(int32_t encoding);

/* Writes the name of an encoding code through copy_result_string. */
void copy_encoding_name(int32_t encoding, char *out);

/* The length in bytes of the text in its own encoding: the count for 1,
 * twice the count for 5 and 6, and for 2 to 4 two bytes per code of 256
 * or more and one per other code. */
int32_t encoded_text_length(const tt_text *text);

/* Sets the character count, line count, line lengths and line starts of a
 * text from its codes (count 0: line count 0 and no arrays), freeing the
 * old line arrays. */
void rebuild_text_lines(tt_text *text);

/* Replaces a run of characters in place: from `offset` (counted from the
 * first character of line `line_index` when that is above 0) deletes
 * `delete_count` characters (-1: as many as are inserted, clamped to what
 * is there) and inserts `insert_count` characters of `replacement`. The
 * lines, the character-attribute array (zeroed entries for inserted
 * characters, deleted ones dropped, the attributed characters recounted)
 * and the string cursors beyond the end follow; the item is marked.
 * Rejected without effect: a negative offset, a delete count below -1, a
 * negative insert count, an offset past the end, a line index at or above
 * the line count. Answers true when the text changed. The caller holds
 * the exclusive side of the database lock. */
bool edit_text_characters(int32_t line_index, const char16_t *replacement, tt_text *text, int32_t offset,
                          int32_t delete_count, int32_t insert_count);

/* The live text alignment record (type 25) an attribute list yields: the
 * list is scanned in type order up to type 25, a style reference (type 0)
 * is followed into its source's list (what is found there stands unless a
 * later record replaces it). Null when there is none. */
tt_object_header *find_text_alignment(tt_object_header *attributes);

/* Whether text in `segment` is anchored at its left: the first segment
 * from `segment` up whose attributes yield a text alignment decides (left,
 * bottom left or top left with left justification), and every live
 * include of a segment on the way must be left-anchored for its includer.
 * No alignment anywhere: false. */
bool text_is_left_anchored(tt_segment *segment);

/* Clamps a string cursor of a text to `count` characters (moving it when
 * it lies beyond); installed by the string cursor code, which owns the
 * cursor record. Null: texts carry no string cursors. */
using tt_string_cursor_clamp = void (*)(tt_object_header *cursor, int32_t count);
tt_string_cursor_clamp set_string_cursor_clamp(tt_string_cursor_clamp clamp);
