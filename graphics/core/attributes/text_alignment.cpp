/*
 * text_alignment.cpp - the text alignment grammar, its record, builder and
 * entries.
 */
#include "attributes/text_alignment.h"

#include <cstring>

#include "attributes/attributes.h"
#include "attributes/net_lookup.h"
#include "database/copy.h"
#include "runtime/format.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// The record holds two plain words and no pointers of its own, so giving back its block is the
// whole release. The size must match the one build_text_alignment allocates with.
void free_text_alignment(tt_object_header *object, tt_release_list *)
{
    pool_free(sizeof(tt_text_alignment), object);
}

const tt_release_registration text_alignment_release(TYPE_TEXT_ALIGNMENT, free_text_alignment);
// The two words refer to nothing outside the record, which is what lets a copy of the whole record
// serve here.
const tt_attribute_copy_registration text_alignment_copy(TYPE_TEXT_ALIGNMENT, copy_whole_record<tt_text_alignment>);

void write_alignment(const tt_object_header *found, char *buffer)
{
    const auto *record = reinterpret_cast<const tt_text_alignment *>(found);
    // Room for the three characters and the terminator, the most format_text_alignment writes. A
    // value outside the grammar leaves this empty, and a string of length 0 is answered.
    char text[4];
    format_text_alignment(record->alignment, record->justification, text);
    copy_result_string(buffer, text, static_cast<int32_t>(std::strlen(text)), -1);
}

} // namespace

// Reads the characters in any order and skips blanks; of two opposed ones the later wins. Null or
// empty text succeeds with both words unset, while an unknown character returns false with the
// outputs untouched. For example "v<]" gives alignment 0x4 | 0x1 = 5 and justification 1.
bool parse_text_alignment(const char *text, uint16_t *alignment, uint16_t *justification)
{
    uint32_t a = TEXT_ALIGNMENT_UNSET;
    uint16_t j = TEXT_JUSTIFICATION_UNSET;
    bool star = false;
    for (const char *p = text ? text : ""; *p; ++p) {
        const char c = *p;
        if (c == ' ')
            continue;
        if (c == '<' || c == '>' || c == '^' || c == 'v' || c == 'V' || c == '.' || c == '*') {
            // The unset mark 127 has all five flag bits set, so the first alignment character must
            // start again from 0. Otherwise "<" would yield 125 instead of 1.
            if (a == TEXT_ALIGNMENT_UNSET)
                a = 0;
            switch (c) {
            case '<':
                a = (a & ~uint32_t{TEXT_ALIGN_RIGHT}) | TEXT_ALIGN_LEFT;
                break;
            case '>':
                a = (a & ~uint32_t{TEXT_ALIGN_LEFT}) | TEXT_ALIGN_RIGHT;
                break;
            case 'v':
            case 'V':
                a = (a & ~uint32_t{TEXT_ALIGN_TOP | TEXT_ALIGN_VERTICAL_CENTRE}) | TEXT_ALIGN_BOTTOM;
                break;
            case '^':
                a = (a & ~uint32_t{TEXT_ALIGN_BOTTOM | TEXT_ALIGN_VERTICAL_CENTRE}) | TEXT_ALIGN_TOP;
                break;
            case '.':
                // Only adds its flag and leaves top or bottom standing, whereas "v" and "^" clear
                // it: "v." gives 0x14, but ".v" gives 0x4.
                a |= TEXT_ALIGN_VERTICAL_CENTRE;
                break;
            default:
                // Sets no flag. It turns an unset alignment into 0 and holds off the rule after
                // the loop, so "." gives 0x11 but ".*" stays 0x10.
                star = true;
                break;
            }
        } else if (c == '[') {
            j = TEXT_JUSTIFY_LEFT;
        } else if (c == ']') {
            j = TEXT_JUSTIFY_RIGHT;
        } else if (c == '|') {
            j = TEXT_JUSTIFY_CENTRE;
        } else {
            return false;
        }
    }
    // A lone vertical centring reads as centred and left.
    if (a == TEXT_ALIGN_VERTICAL_CENTRE && !star)
        a |= TEXT_ALIGN_LEFT;
    *alignment = static_cast<uint16_t>(a);
    *justification = j;
    return true;
}

void format_text_alignment(uint16_t alignment, uint16_t justification, char *out)
{
    out[0] = '\0';
    const uint16_t horizontal = alignment & (TEXT_ALIGN_LEFT | TEXT_ALIGN_RIGHT);
    const uint16_t vertical = alignment & (TEXT_ALIGN_BOTTOM | TEXT_ALIGN_TOP);
    // Both unset marks end here too: 127 has bits above 0x1F, and 15 is beyond the last
    // justification code. Top together with bottom is let through when the centre flag is set,
    // since that flag decides the character.
    if ((alignment & ~uint16_t{0x1F}) || horizontal == (TEXT_ALIGN_LEFT | TEXT_ALIGN_RIGHT) ||
        (!(alignment & TEXT_ALIGN_VERTICAL_CENTRE) && vertical == (TEXT_ALIGN_BOTTOM | TEXT_ALIGN_TOP)) ||
        justification > TEXT_JUSTIFY_CENTRE)
        return;
    out[0] = (alignment & TEXT_ALIGN_VERTICAL_CENTRE) ? '.'
             : vertical == TEXT_ALIGN_BOTTOM           ? 'v'
             : vertical == TEXT_ALIGN_TOP              ? '^'
                                                       : '*';
    out[1] = horizontal == TEXT_ALIGN_LEFT ? '<' : horizontal == TEXT_ALIGN_RIGHT ? '>' : '*';
    // The justification code is the index into the string; the range check above keeps it within 0
    // to 2. Alignment 5 with justification 1 comes out as "v<]".
    out[2] = "[]|"[justification];
    out[3] = '\0';
}

// Null tells the caller that nothing changes. The words are compared as parsed, so a text that
// leaves one part unset does not match a record built here, even when the merged values come out
// the same.
tt_object_header *build_text_alignment(tt_segment *, tt_object_header *old, const void *data)
{
    const auto *words = static_cast<const uint16_t *>(data);
    const auto *previous = reinterpret_cast<const tt_text_alignment *>(old);
    if (previous && previous->alignment == words[0] && previous->justification == words[1])
        return nullptr;
    auto *record = static_cast<tt_text_alignment *>(pool_alloc_zeroed(sizeof(tt_text_alignment)));
    // The alignment is replaced as one word, not flag by flag. With an old record of 0x8 and
    // justification 2, the words 0x1 and 15 give 0x1 and 2: the old top flag goes, the old
    // justification stays.
    record->alignment = words[0] != TEXT_ALIGNMENT_UNSET ? words[0] : previous ? previous->alignment : 0;
    record->justification =
        words[1] != TEXT_JUSTIFICATION_UNSET ? words[1] : previous ? previous->justification : TEXT_JUSTIFY_LEFT;
    return &record->header;
}

TC_API void TC_Set_Text_Alignment(const char *alignment)
{
    tt_thread_context *context = enter_routine("Set_Text_Alignment");
    uint16_t words[2];
    // Parsing comes first, so a text outside the grammar returns before a segment is opened or an
    // attribute touched.
    if (!parse_text_alignment(alignment, &words[0], &words[1]))
        return;
    if (context->open_top->open_kind == OPEN_NOTHING)
        ensure_open_segment();
    tt_attribute_setter_section frame;
    set_attribute(TYPE_TEXT_ALIGNMENT, build_text_alignment, words);
}

TC_API void TC_Show_Text_Alignment(char *alignment)
{
    enter_routine("Show_Text_Alignment");
    // The lookup hands over a reference, which is given back once the text is written. With no
    // attribute found the caller's buffer is left as it was.
    if (tt_object_header *found = find_local_attribute(TYPE_TEXT_ALIGNMENT, nullptr)) {
        write_alignment(found, alignment);
        release_reference(found);
    }
}

TC_API void TC_PShow_Net_Text_Alignment(int32_t count, const TC_Key *keys, char *alignment)
{
    enter_routine("PShow_Net_Text_Alignment");
    if (count <= 0 || !keys)
        return;
    tt_object_header *found = nullptr;
    {
        // The lock covers only the lookup. The reference it returns holds the record while it is
        // formatted after the lock has gone.
        tt_shared_database_section lock;
        found = find_net_attribute_by_path(count, keys, TYPE_TEXT_ALIGNMENT);
    }
    if (found) {
        write_alignment(found, alignment);
        release_reference(found);
    }
}
