/*
 * encodings.cpp - text encodings and small conversions (see encodings.h).
 *
 * The unicode conversions look codes up by binary search in a sorted
 * table with a parallel table of results, one pair per direction. The
 * tables supplied hold the single pair (0, 0), so every code of 256 or more
 * converts to 0 between unicode and the Japanese encodings; the search is
 * kept so that fuller tables drop in unchanged.
 */
#include "database/encodings.h"

#include <cmath>
#include <cstring>

#include "database/containers.h"
#include "runtime/memory_pool.h"
#include "database/options.h"

namespace {

// Turns caller text in several encodings into 16-bit codes, converts those codes between
// encodings, and copies small records and bounding volumes. Text passes through in stages: an
// encoding word becomes a number, encode_text uses it to split bytes into codes,
// encoding_compatibility says whether a font can take those codes, and convert_character_codes
// rewrites them where it answers 2. Unicode and Shift JIS are converted by way of EUC, which joins
// the lookup tables to the row and cell arithmetic. The functions keep no state between calls.
const tt_option_keyword encoding_words[] = {
    option_row(ENCODING_LATIN1, "iso latin one", OPTION_NONE, 0, 0),
    option_row(ENCODING_ISO_LATIN, "iso latin", OPTION_NONE, 0, 0),
    option_row(ENCODING_JEC, "jec", OPTION_NONE, 0, 0),
    option_row(ENCODING_EUC, "euc", OPTION_NONE, 0, 0),
    option_row(ENCODING_16, "16", OPTION_NONE, 0, 0),
    option_row(ENCODING_UNICODE, "unicode", OPTION_NONE, 0, 0),
    option_row(ENCODING_LATIN1, "ascii", OPTION_NONE, 0, 0),
};

const char16_t unicode_to_euc_codes[] = {0};
const char16_t unicode_to_euc_results[] = {0};
const char16_t euc_to_unicode_codes[] = {0};
const char16_t euc_to_unicode_results[] = {0};

// The codes must be in ascending order and the results array must have the same count, since the
// index found in one is used in the other. A code not in the table gives 0.
char16_t table_lookup(const char16_t *codes, const char16_t *results, int32_t count, char16_t code)
{
    // Single-byte codes return before the search, so they need no table rows and can't be turned
    // into 0.
    if (code < 256)
        return code;
    int32_t low = 0;
    int32_t high = count - 1;
    while (low <= high) {
        int32_t mid = (low + high) / 2;
        if (codes[mid] == code)
            return results[mid];
        if (codes[mid] < code)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return 0;
}

char16_t unicode_to_euc(char16_t code)
{
    return table_lookup(unicode_to_euc_codes, unicode_to_euc_results,
                        static_cast<int32_t>(sizeof unicode_to_euc_codes / sizeof unicode_to_euc_codes[0]), code);
}

char16_t euc_to_unicode(char16_t code)
{
    return table_lookup(euc_to_unicode_codes, euc_to_unicode_results,
                        static_cast<int32_t>(sizeof euc_to_unicode_codes / sizeof euc_to_unicode_codes[0]), code);
}

// encode_text calls this for the multi-byte encodings to decide whether a byte takes the next one
// with it. In Shift JIS the gap from 0xA0 to 0xDF holds single-byte codes, hence the two ranges.
bool is_lead_byte(tt_text_encoding encoding, unsigned char b)
{
    switch (encoding) {
    case ENCODING_ISO_LATIN:
        return b < 32;
    case ENCODING_JEC:
        return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case ENCODING_EUC:
        return b >= 128;
    default:
        return false;
    }
}

} // namespace

tt_text_encoding parse_encoding_name(const char *name)
{
    tt_option_table *table =
        keyword_table(encoding_words, static_cast<int32_t>(sizeof encoding_words / sizeof encoding_words[0]));
    tt_option_list *list = nullptr;
    if (!option_parser(name, table, &list, 0) || !list)
        return ENCODING_NONE;
    // The code is read before the list is freed, because the row is reached through the list.
    auto code = static_cast<tt_text_encoding>(list->row->code);
    free_option_list(list);
    return code;
}

void encode_text(tt_internal_text *out, const void *text, tt_text_encoding encoding)
{
    *out = tt_internal_text{nullptr, 0};
    // The range test relies on the encodings being numbered consecutively from 1 to 6. The output
    // is already empty here, so every early return leaves a valid empty text.
    if (!text || encoding < ENCODING_LATIN1 || encoding > ENCODING_UNICODE)
        return;
    const auto *bytes = static_cast<const unsigned char *>(text);
    if (encoding == ENCODING_16 || encoding == ENCODING_UNICODE) {
        size_t pairs = 0;
        // Only a pair of zero bytes ends the text; one zero byte is ordinary data, as in 0x00 0x41
        // for the code 0x0041.
        while (bytes[2 * pairs] != 0 || bytes[2 * pairs + 1] != 0)
            ++pairs;
        if (pairs == 0)
            return;
        auto *codes = static_cast<char16_t *>(pool_alloc(sizeof(char16_t) * (pairs + 1)));
        for (size_t i = 0; i < pairs; ++i) {
            if (encoding == ENCODING_16) {
                codes[i] = static_cast<char16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
            } else {
                char16_t unit;
                // Copying the bytes keeps the machine's order and avoids reading through a
                // char16_t pointer, for which the caller's address may not be aligned.
                std::memcpy(&unit, bytes + 2 * i, sizeof unit);
                codes[i] = unit;
            }
        }
        codes[pairs] = 0;
        out->text = codes;
        out->length = static_cast<int32_t>(pairs);
        return;
    }
    const size_t length = std::strlen(reinterpret_cast<const char *>(bytes));
    if (length == 0)
        return;
    // One code per byte is the upper limit, so this block is large enough for any mix of single
    // and double bytes.
    auto *codes = static_cast<char16_t *>(pool_alloc(sizeof(char16_t) * (length + 1)));
    size_t count = 0;
    if (encoding == ENCODING_LATIN1) {
        for (size_t i = 0; i < length; ++i)
            codes[count++] = bytes[i];
    } else {
        for (size_t i = 0; i < length; ++i) {
            unsigned char b = bytes[i];
            if (is_lead_byte(encoding, b)) {
                // A lead byte with only the terminator after it has no low
                // byte; it is dropped rather than read together with the
                // NUL.
                if (i + 1 >= length)
                    break;
                codes[count++] = static_cast<char16_t>(b << 8 | bytes[i + 1]);
                ++i;
            } else {
                codes[count++] = b;
            }
        }
    }
    codes[count] = 0;
    // Two-byte codes make the count smaller than the block allows. EUC bytes A4 A2 41 give two
    // codes, 0xA4A2 and 0x41, in room for three. Since pool_free takes a size, the text is moved
    // to a block of exactly count + 1 codes, so its size follows from the length.
    if (count != length) {
        // Happens when the whole text is a single lead byte, which was dropped.
        if (count == 0) {
            pool_free(sizeof(char16_t) * (length + 1), codes);
            return;
        }
        auto *exact = static_cast<char16_t *>(pool_alloc(sizeof(char16_t) * (count + 1)));
        std::memcpy(exact, codes, sizeof(char16_t) * (count + 1));
        pool_free(sizeof(char16_t) * (length + 1), codes);
        codes = exact;
    }
    out->text = codes;
    out->length = static_cast<int32_t>(count);
}

// Here t is the text's encoding and f the font's. The relation isn't symmetric: a 16 font takes
// any text as it is, while a Latin-1 font takes only its own.
int32_t encoding_compatibility(tt_text_encoding t, tt_text_encoding f)
{
    if (f == t)
        return 1;
    switch (f) {
    case ENCODING_JEC:
        return (t == ENCODING_EUC || t == ENCODING_UNICODE) ? 2 : 0;
    case ENCODING_EUC:
        return (t == ENCODING_JEC || t == ENCODING_UNICODE) ? 2 : 0;
    case ENCODING_16:
        return 1;
    case ENCODING_UNICODE:
        if (t == ENCODING_LATIN1 || t == ENCODING_16)
            return 1;
        if (t == ENCODING_JEC || t == ENCODING_EUC)
            return 2;
        return 0;
    default:
        return 0;
    }
}

// Two EUC rows share each Shift JIS lead byte: trail bytes below 0x9F belong to the odd row, the
// others to the even one. For 0x889F, j1 is (0x88 - 0x70) * 2 = 0x30 and j2 is 0x9F - 0x7E = 0x21,
// giving 0xB0A1.
char16_t shift_jis_to_euc(char16_t code)
{
    if (code < 256)
        return code;
    unsigned s1 = code >> 8;
    unsigned s2 = code & 0xFF;
    unsigned j1 = (s1 - (s1 <= 0x9F ? 0x70u : 0xB0u)) << 1;
    unsigned j2;
    if (s2 < 0x9F) {
        j1 -= 1;
        // Shift JIS skips 0x7F as a trail byte, so the cells after it move down by one: 0x7E gives
        // 0x5F and 0x80 gives 0x60.
        j2 = s2 - 0x1F - (s2 >= 0x80 ? 1u : 0u);
    } else {
        j2 = s2 - 0x7E;
    }
    return static_cast<char16_t>((((j1 & 0xFF) << 8) | (j2 & 0xFF)) | 0x8080);
}

// Reverses shift_jis_to_euc: 0xB0A1 has j1 0x30 and j2 0x21, so s1 is 0x18 + 0x70 = 0x88 and s2 is
// 0x9F. Rows above 0x5E use the second lead range, which starts at 0xE0.
char16_t euc_to_shift_jis(char16_t code)
{
    if (code < 256)
        return code;
    unsigned j1 = (code >> 8) & 0x7F;
    unsigned j2 = code & 0x7F;
    unsigned s1 = ((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70u : 0xB0u);
    unsigned s2;
    if (j1 & 1)
        s2 = j2 + (j2 < 0x60 ? 0x1Fu : 0x20u);
    else
        s2 = j2 + 0x7E;
    return static_cast<char16_t>(((s1 & 0xFF) << 8) | (s2 & 0xFF));
}

int32_t convert_character_codes(char16_t *destination, const char16_t *source, tt_text_encoding t, int32_t n,
                                tt_text_encoding f)
{
    // Unsupported fonts are refused before the loop, so an answer of 0 means that the destination
    // is untouched.
    if (f != ENCODING_LATIN1 && f != ENCODING_JEC && f != ENCODING_EUC && f != ENCODING_16 && f != ENCODING_UNICODE)
        return 0;
    if (f == ENCODING_UNICODE && t == ENCODING_ISO_LATIN)
        return 0;
    // Each code is read before the same index is written, which is what allows conversion in
    // place. Pairs without a branch below are copied unchanged.
    for (int32_t i = 0; i < n; ++i) {
        char16_t c = source[i];
        if (f == ENCODING_LATIN1) {
            if (c > 256)
                c = 0;
        } else if (f == ENCODING_JEC && t == ENCODING_EUC) {
            c = euc_to_shift_jis(c);
        } else if (f == ENCODING_JEC && t == ENCODING_UNICODE) {
            // The tables only link unicode with EUC, so Shift JIS needs this second step. A 0 from
            // a failed lookup stays 0, being below 256.
            c = euc_to_shift_jis(unicode_to_euc(c));
        } else if (f == ENCODING_EUC && t == ENCODING_JEC) {
            c = shift_jis_to_euc(c);
        } else if (f == ENCODING_EUC && t == ENCODING_UNICODE) {
            c = unicode_to_euc(c);
        } else if (f == ENCODING_UNICODE && t == ENCODING_JEC) {
            c = euc_to_unicode(shift_jis_to_euc(c));
        } else if (f == ENCODING_UNICODE && t == ENCODING_EUC) {
            c = euc_to_unicode(c);
        }
        destination[i] = c;
    }
    return -1;
}

/* ---- small copies ---- */

char *copy_string_end(char *destination, const char *source)
{
    size_t length = std::strlen(source);
    std::memcpy(destination, source, length + 1);
    return destination + length;
}

void copy_c_string(tt_counted_text *out, const char *source)
{
    *out = make_counted_text(source, source ? static_cast<int32_t>(std::strlen(source)) : 0);
}

void copy_wide_string(tt_internal_text *out, const tt_internal_text *source)
{
    *out = make_counted_wide_text(source->text, source->length);
}

void copy_counted_string(tt_counted_text *out, const tt_counted_text *source)
{
    *out = make_counted_text(source->text, source->length);
}

void copy_affine_matrix(float *destination, const float *matrix)
{
    std::memcpy(destination, matrix, 16 * sizeof(float));
    destination[3] = 0.0f;
    destination[7] = 0.0f;
    destination[11] = 0.0f;
    destination[15] = 1.0f;
}

// The source comes first here, unlike in copy_affine_matrix, and memmove allows the two matrices
// to overlap.
void copy_matrix(const float *matrix, float *destination)
{
    std::memmove(destination, matrix, 16 * sizeof(float));
}

void copy_matrix_record(tt_matrix *destination, const tt_matrix *source)
{
    *destination = *source;
    // These fields belong to one record rather than to its values: the copy starts with a single
    // reference and doesn't share the source's cached pointer.
    destination->reference_count = 1;
    destination->serial = 0;
    destination->cached = nullptr;
}

/* ---- bounding volumes ---- */

int32_t convert_bounding_volume(int16_t form, tt_bounding *output, const tt_bounding *input)
{
    const tt_bounding in = *input;  // output may be input
    output->flags = in.flags;
    if (in.flags & BOUNDING_EMPTY) {
        // An empty volume takes the requested form at once, as it has no coordinates to convert.
        output->form = form;
        return 0;
    }
    if (in.form == BOUNDING_UNSET)
        return 0;
    // The answer depends on the anchor flags alone, so it doesn't tell whether a conversion took
    // place; output->form does.
    const int32_t result = (in.flags & (BOUNDING_TEXT_ANCHOR | BOUNDING_ANCHOR_POINT)) ? 0 : -1;
    if (in.form == form) {
        if (output != input)
            *output = in;
        return result;
    }
    if (in.form == BOUNDING_RECTANGLE && form == BOUNDING_CUBOID) {
        output->cuboid.min[0] = in.rectangle.x_min;
        output->cuboid.max[0] = in.rectangle.x_max;
        output->cuboid.min[1] = in.rectangle.y_min;
        output->cuboid.max[1] = in.rectangle.y_max;
        output->cuboid.min[2] = 0.0f;
        output->cuboid.max[2] = 0.0f;
        output->form = BOUNDING_CUBOID;
    } else if (in.form == BOUNDING_RECTANGLE && form == BOUNDING_SPHERE) {
        float dx = in.rectangle.x_max - in.rectangle.x_min;
        float dy = in.rectangle.y_max - in.rectangle.y_min;
        output->sphere.centre[0] = (in.rectangle.x_min + in.rectangle.x_max) / 2.0f;
        output->sphere.centre[1] = (in.rectangle.y_min + in.rectangle.y_max) / 2.0f;
        output->sphere.centre[2] = 0.0f;
        // The radius is half the diagonal, so the sphere reaches the corners: a 6 by 8 rectangle
        // gives 5.
        output->sphere.radius = std::sqrt(dx * dx + dy * dy) / 2.0f;
        output->form = BOUNDING_SPHERE;
    } else if (in.form == BOUNDING_CUBOID && form == BOUNDING_SPHERE) {
        float d2 = 0.0f;
        for (int a = 0; a < 3; ++a) {
            float d = in.cuboid.max[a] - in.cuboid.min[a];
            d2 += d * d;
            output->sphere.centre[a] = (in.cuboid.min[a] + in.cuboid.max[a]) / 2.0f;
        }
        output->sphere.radius = std::sqrt(d2) / 2.0f;
        output->form = BOUNDING_SPHERE;
    } else if (in.form == BOUNDING_SPHERE && form == BOUNDING_CUBOID) {
        // The cuboid encloses the sphere, so converting back and forth enlarges the volume: a cube
        // of side 2 becomes a sphere of radius about 1.73, then a cube of side about 3.46.
        for (int a = 0; a < 3; ++a) {
            output->cuboid.min[a] = in.sphere.centre[a] - in.sphere.radius;
            output->cuboid.max[a] = in.sphere.centre[a] + in.sphere.radius;
        }
        output->form = BOUNDING_CUBOID;
    }
    return result;
}
