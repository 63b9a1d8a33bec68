/*
 * text_attributes.cpp - the text region of text items (its grammar and
 * entries) and the upkeep of their character-attribute arrays.
 */
#include "geometry/text_attributes.h"

#include <cstring>

#include "database/change_marks.h"
#include "database/options.h"
#include "geometry/insert_frame.h"
#include "geometry/text.h"
#include "runtime/format.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "attributes/driver_options.h"

namespace {

/* ---- region grammar ---- */

constexpr int32_t REGION_ALIGNMENT = 0x30;  // the code of "alignment": its sub-value's bits

// "bottom" has code 0 and adds no bits, so it is stored exactly like an alignment that was never
// given.
constexpr tt_option_keyword REGION_ALIGNMENT_ROWS[] = {
    option_row(0, "bottom", OPTION_NONE, 0, 0),
    option_row(TEXT_REGION_ALIGN_CENTER, "center", OPTION_NONE, 0, 0),
    option_row(TEXT_REGION_ALIGN_TOP, "top", OPTION_NONE, 0, 0),
};
constexpr tt_option_keyword_table REGION_ALIGNMENTS = {
    sizeof REGION_ALIGNMENT_ROWS / sizeof REGION_ALIGNMENT_ROWS[0], REGION_ALIGNMENT_ROWS};

// Row codes are the option bits themselves, which lets parse_region_options combine them directly.
// "alignment" is the exception: its code is a mask and the stored bits come from its nested value.
constexpr tt_option_keyword REGION_ROWS[] = {
    option_row(TEXT_REGION_RELATIVE, "relative coordinates", OPTION_NONE, 0, 1),
    option_row(TEXT_REGION_WINDOW_SPACE, "window space", OPTION_NONE, 0, 1),
    option_row(TEXT_REGION_ADJUST_DIRECTION, "adjust direction", OPTION_NONE, 0, 1),
    option_row(REGION_ALIGNMENT, "alignment", OPTION_NESTED, 1, 1, &REGION_ALIGNMENTS),
};

tt_option_table *region_table()
{
    return keyword_table(REGION_ROWS, static_cast<int32_t>(sizeof REGION_ROWS / sizeof REGION_ROWS[0]));
}

/* The text item the calling thread has open, or null. */
tt_text *open_text(tt_thread_context *context)
{
    tt_object_header *top = context->open_top;
    // With a segment or nothing open there is no text to work on, and the region entries then do
    // nothing.
    if (top->open_kind != OPEN_GEOMETRY || !top->opened)
        return nullptr;
    tt_object_header *item = top->opened;
    // An item deleted while still open is treated as not open.
    return item->type == TYPE_TEXT && live(item) ? reinterpret_cast<tt_text *>(item) : nullptr;
}

/* Region option bits from an option string; false when it does not
 * parse (the parser's message stays in the format buffer). */
bool parse_region_options(const char *options, uint32_t *bits)
{
    tt_option_list *list = nullptr;
    if (!option_parser(options ? options : "", region_table(), &list, 0))
        return false;
    // Starts from nothing, so options absent from the string end up off rather than keeping an
    // earlier setting.
    uint32_t result = 0;
    for (const tt_option_list *item = list; item; item = item->next) {
        const int32_t code = item->row->code;
        if (item->negated) {
            // Items apply in list order, so a negation clears what came before it. Negating
            // "alignment" clears the whole 0x30 mask, whichever alignment was set.
            result &= ~static_cast<uint32_t>(code);
        } else if (code == REGION_ALIGNMENT) {
            if (item->value_kind == OPTION_NESTED && item->value_count > 0 && item->values)
                result |= static_cast<uint32_t>(static_cast<const tt_option_list *>(item->values)->row->code);
        } else {
            result |= static_cast<uint32_t>(code);
        }
    }
    free_option_list(list);
    *bits = result;
    return true;
}

} // namespace

/* ---- array upkeep ---- */

void free_text_region(tt_text *text)
{
    // Clearing the pointer afterwards lets this run again on the same text, as when a region is
    // removed and the text is freed later.
    if (text->region)
        pool_free(sizeof(tt_text_region), text->region);
    text->region = nullptr;
}

// The count must be the one the array was allocated with: it drives both the release of each
// entry's names and the size given to the pool.
void free_character_attributes(tt_character_attributes *entries, int32_t count)
{
    if (!entries)
        return;
    for (int32_t i = 0; i < count; ++i)
        free_font_name_list(entries[i].names);
    pool_free(sizeof(tt_character_attributes) * static_cast<size_t>(count), entries);
}

tt_character_attributes *copy_character_attributes(const tt_character_attributes *entries, int32_t count)
{
    if (!entries || count <= 0)
        return nullptr;
    auto *copy = static_cast<tt_character_attributes *>(
        pool_alloc(sizeof(tt_character_attributes) * static_cast<size_t>(count)));
    std::memcpy(copy, entries, sizeof(tt_character_attributes) * static_cast<size_t>(count));
    // The block copy leaves both arrays sharing name lists. Each entry gets its own list here,
    // since either array frees its lists when it goes.
    for (int32_t i = 0; i < count; ++i)
        copy[i].names = copy_font_name_list(entries[i].names);
    return copy;
}

int32_t count_attributed_characters(const tt_character_attributes *entries, int32_t count)
{
    int32_t n = 0;
    // A null array counts as zero attributed characters, which edit_character_attributes relies on
    // when an edit empties the text.
    for (int32_t i = 0; entries && i < count; ++i)
        if (entries[i].mask != 0)
            ++n;
    return n;
}

/* ---- region entry points ---- */

TC_API void TC_Set_Text_Region(int32_t count, const float *points, const char *options)
{
    tt_thread_context *context = enter_routine("Set_Text_Region");
    // The record holds four points: any other count is no region.
    if (count < 0 || count > TEXT_REGION_POINTS || (count > 0 && !points))
        return;
    uint32_t bits = 0;
    // Options are parsed before the section is entered and before the text is touched, so a bad
    // string leaves the region unchanged.
    if (!parse_region_options(options, &bits))
        return;
    tt_geometry_insert_section section;
    if (section.refused())
        return;
    tt_text *text = open_text(context);
    if (!text)
        return;
    // A count of 0 removes the region, and the options then have no effect.
    if (count > 0) {
        if (!text->region)
            text->region = static_cast<tt_text_region *>(pool_alloc_zeroed(sizeof(tt_text_region)));
        // An existing record is reused. Going from 4 points to 2 leaves the last two in storage,
        // but point_count keeps them from being shown.
        text->region->point_count = count;
        std::memcpy(text->region->points, points, sizeof(float) * 3 * static_cast<size_t>(count));
        text->region->options = bits;
    } else {
        free_text_region(text);
    }
    tt_object_header *item = &text->geometry.header;
    // The full reshaping mark is used because a region affects the text's extent; it is skipped if
    // all its bits are already set.
    if ((item->change_flags & TEXT_MARK_RESHAPED) != TEXT_MARK_RESHAPED)
        mark_changed_and_update(item, TEXT_MARK_RESHAPED);
}

TC_API void TC_Show_Text_Region(int32_t *count, float *points, char *options)
{
    tt_thread_context *context = enter_routine("Show_Text_Region");
    tt_shared_database_section lock;
    tt_text *text = open_text(context);
    if (!text)
        return;
    const tt_text_region *region = text->region;
    if (count)
        *count = region ? region->point_count : 0;
    // The caller's array needs room for three floats per stored point, up to 12 floats. Without a
    // region it is not written and the count is 0.
    if (points && region)
        std::memcpy(points, region->points, sizeof(float) * 3 * static_cast<size_t>(region->point_count));
    if (!options)
        return;
    // Large enough for the longest result: 21 + 13 + 17 + 17 = 68 characters with commas, plus the
    // terminating zero.
    char written[96] = "";
    if (region) {
        const uint32_t bits = region->options;
        if (bits & TEXT_REGION_RELATIVE)
            std::strcat(written, "relative coordinates,");
        if (bits & TEXT_REGION_WINDOW_SPACE)
            std::strcat(written, "window space,");
        if (bits & TEXT_REGION_ADJUST_DIRECTION)
            std::strcat(written, "adjust direction,");
        // Bottom alignment has no bit to test, so it is reported by leaving "alignment" out.
        if (bits & TEXT_REGION_ALIGN_CENTER)
            std::strcat(written, "alignment=center,");
        else if (bits & TEXT_REGION_ALIGN_TOP)
            std::strcat(written, "alignment=top,");
    }
    size_t length = std::strlen(written);
    // Each word was written with a trailing comma, and the last one is cut here: "window space,"
    // becomes "window space". The test keeps an empty string from being indexed before its start.
    if (length > 0)
        written[--length] = '\0';
    copy_result_string(options, written, static_cast<int32_t>(length), -1);
}

