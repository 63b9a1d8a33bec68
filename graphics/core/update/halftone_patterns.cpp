/*
 * halftone_patterns.cpp - the named fill patterns as constant data and the
 * halftone levels of the 8 x 8 ordered-dither (Bayer) matrix.
 *
 * Level L sets the pixels whose dither value lies below L, so that each
 * level adds exactly one pixel per 8 x 8 cell to the one before and the
 * grey steps are even. The levels are made on first use; a function-local
 * static makes that safe when several threads start displays at once.
 */
#include "update/halftone_patterns.h"

#include "update/display.h"

namespace {

constexpr int PATTERN_ROWS_16 = 16;
constexpr int PATTERN_ROWS_8 = 8;
constexpr int NAMED_PATTERNS = 17;

// The levels take slots 16 to 80, since 16 + 65 = 81, which stays inside the table's 17 + 65 = 82
// slots.
static_assert(HALFTONE_FIRST_SLOT == NAMED_PATTERNS - 1 &&
                  HALFTONE_FIRST_SLOT + HALFTONE_LEVELS <= DISPLAY_NAMED_PATTERNS + DISPLAY_LEVEL_PATTERNS,
              "level 0 replaces the last named pattern, the levels fit the table");
// point_table loops by this file's counts while fill_pattern_bit bounds codes by the display's, so
// the two sets must stay equal.
static_assert(NAMED_PATTERNS == DISPLAY_NAMED_PATTERNS && HALFTONE_LEVELS == DISPLAY_LEVEL_PATTERNS,
              "the display's pattern table");

// Each value from 0 to 63 occurs exactly once, which is why "below L" selects exactly L cells:
// none at level 0 and all 64 at level 64. A repeated or missing value would make two neighbouring
// levels equal or let one step add several pixels.
const uint8_t dither[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

/* Named patterns, rows in table order: the 16 x 16 ones from the bottom
 * of the pattern up, the 8 x 8 ones from the top down; the first column is
 * a row's most significant bit. */
const uint16_t named_16[NAMED_PATTERNS][PATTERN_ROWS_16] = {
    {0},
    {0x00FF, 0x0081, 0x0081, 0x0081, 0x0081, 0x0081, 0x0081, 0x00FF},
    {0xFFFF, 0x0101, 0x0101, 0x0101, 0x0101, 0x0101, 0x0101, 0x0101, 0xFFFF, 0x0101, 0x0101, 0x0101, 0x0101, 0x0101,
     0x0101, 0x0101},
    {0x8001, 0x4002, 0x2004, 0x1008, 0x0810, 0x0420, 0x0240, 0x0180, 0x0180, 0x0240, 0x0420, 0x0810, 0x1008, 0x2004,
     0x4002, 0x8001},
    {0xFFFF, 0xFFFF, 0, 0, 0, 0, 0, 0, 0xFFFF, 0xFFFF},
    {0x0003, 0x0006, 0x000C, 0x0018, 0x0030, 0x0060, 0x00C0, 0x0180, 0x0300, 0x0600, 0x0C00, 0x1800, 0x3000, 0x6000,
     0xC000, 0x8001},
    {0x8001, 0xC000, 0x6000, 0x3000, 0x1800, 0x0C00, 0x0600, 0x0300, 0x0180, 0x00C0, 0x0060, 0x0030, 0x0018, 0x000C,
     0x0006, 0x0003},
    {0x0303, 0x0303, 0, 0, 0, 0, 0, 0, 0x0303, 0x0303},
    {0x0303, 0x0303, 0x0303, 0x0303, 0x0303, 0x0303, 0x0303, 0x0303, 0x0303, 0x0303, 0x0303, 0x0303, 0x0303, 0x0303,
     0x0303, 0x0303},
    {0x0F0F, 0x0909, 0x0909, 0x0F0F, 0, 0, 0, 0, 0x0F0F, 0x0909, 0x0909, 0x0F0F},
    {0xFFFF, 0x1111, 0x1111, 0x1111, 0xFFFF, 0x1111, 0x1111, 0x1111, 0xFFFF, 0x1111, 0x1111, 0x1111, 0xFFFF, 0x1111,
     0x1111, 0x1111},
    {0x8181, 0x4242, 0x2424, 0x1818, 0x1818, 0x2424, 0x4242, 0x8181, 0x8181, 0x4242, 0x2424, 0x1818, 0x1818, 0x2424,
     0x4242, 0x8181},
    {0xFFFF, 0, 0, 0, 0xFFFF, 0, 0, 0, 0xFFFF, 0, 0, 0, 0xFFFF},
    {0x0101, 0x0202, 0x0404, 0x0808, 0x1010, 0x2020, 0x4040, 0x8080, 0x0101, 0x0202, 0x0404, 0x0808, 0x1010, 0x2020,
     0x4040, 0x8080},
    {0x8080, 0x4040, 0x2020, 0x1010, 0x0808, 0x0404, 0x0202, 0x0101, 0x8080, 0x4040, 0x2020, 0x1010, 0x0808, 0x0404,
     0x0202, 0x0101},
    {0x1111, 0, 0, 0, 0x1111, 0, 0, 0, 0x1111, 0, 0, 0, 0x1111},
    {0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111,
     0x1111, 0x1111},
};

// Entry p must show the same design as named_16[p], because both forms are reached by the same
// code. The row orders differ: pattern 5 starts here with 0x80, its top left pixel, and there with
// 0x0003, its bottom right pixels, so both fall to the right. Rows left out of an initialiser are
// zero, hence blank.
const uint8_t named_8[NAMED_PATTERNS][PATTERN_ROWS_8] = {
    {0},
    {0x0F, 0x09, 0x09, 0x0F},
    {0x10, 0x10, 0x10, 0x10, 0xFF, 0x10, 0x10, 0x10},
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},
    {0, 0, 0, 0, 0xFF},
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},
    {0, 0, 0, 0x18, 0x18},
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10},
    {0x0F, 0x09, 0x09, 0x0F},
    {0xFF, 0x11, 0x11, 0x11, 0xFF, 0x11, 0x11, 0x11},
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},
    {0xFF, 0, 0, 0, 0xFF},
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},
    {0x11, 0, 0, 0, 0x11},
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11},
};

/* Both forms of every pattern as the table hands them out: 16-bit rows as
 * two little-endian bytes. */
struct pattern_store {
    // Displays keep pointers straight into these arrays, so the rows must not move or change once
    // a display has been pointed at them.
    uint8_t named16[NAMED_PATTERNS][2 * PATTERN_ROWS_16];
    uint8_t levels16[HALFTONE_LEVELS][2 * PATTERN_ROWS_16];
    uint8_t named8[NAMED_PATTERNS][PATTERN_ROWS_8];
    uint8_t levels8[HALFTONE_LEVELS][PATTERN_ROWS_8];

    pattern_store()
    {
        for (int p = 0; p < NAMED_PATTERNS; ++p) {
            for (int r = 0; r < PATTERN_ROWS_16; ++r) {
                // Splitting by value rather than copying the word keeps the low byte first on any
                // host: 0x4002 is stored as 0x02, 0x40.
                named16[p][2 * r] = static_cast<uint8_t>(named_16[p][r] & 0xFF);
                named16[p][2 * r + 1] = static_cast<uint8_t>(named_16[p][r] >> 8);
            }
            for (int r = 0; r < PATTERN_ROWS_8; ++r)
                named8[p][r] = named_8[p][r];
        }
        for (int level = 0; level < HALFTONE_LEVELS; ++level) {
            for (int r = 0; r < PATTERN_ROWS_16; ++r) {
                uint32_t row = 0;
                // The modulo repeats the 8 x 8 cell twice in each direction, so level L sets 4 * L
                // of the 256 pixels. At level 3, row 0 has the values 0 and 2 below the level, in
                // columns 0, 4, 8 and 12, which gives 0x8888.
                for (int c = 0; c < PATTERN_ROWS_16; ++c)
                    if (dither[r % 8][c % 8] < level)
                        row |= 0x8000u >> c;
                levels16[level][2 * r] = static_cast<uint8_t>(row & 0xFF);
                levels16[level][2 * r + 1] = static_cast<uint8_t>(row >> 8);
            }
            // Here one cell fills the pattern; level 3 gives 0x88 for row 0. Row 0 is the top row
            // in this form but the bottom row in the 16 x 16 form, so the two show the dither
            // mirrored vertically.
            for (int r = 0; r < PATTERN_ROWS_8; ++r) {
                uint32_t row = 0;
                for (int c = 0; c < PATTERN_ROWS_8; ++c)
                    if (dither[r][c] < level)
                        row |= 0x80u >> c;
                levels8[level][r] = static_cast<uint8_t>(row);
            }
        }
    }
};

// The first call from either builder constructs both forms; later calls return the same object,
// whose static lifetime keeps the displays' pointers valid after the builder returns.
const pattern_store &patterns()
{
    static const pattern_store store;
    return store;
}

// N is the bytes per pattern, 32 or 8, deduced from the arrays; taking them by reference makes the
// compiler check the pattern counts and that both arrays have the same form.
template <size_t N>
void point_table(tt_display *display, const uint8_t (&named)[NAMED_PATTERNS][N],
                 const uint8_t (&levels)[HALFTONE_LEVELS][N])
{
    // The const_cast only fits the table's pointer type. The store is a const object shared
    // between displays, so nothing may write through these pointers.
    for (int p = 0; p < NAMED_PATTERNS; ++p)
        display->fill_patterns[p] = const_cast<uint8_t *>(named[p]);
    // This must follow the named loop: both write slot 16, and level 0 has to be the one that
    // remains.
    for (int level = 0; level < HALFTONE_LEVELS; ++level)
        display->fill_patterns[HALFTONE_FIRST_SLOT + level] = const_cast<uint8_t *>(levels[level]);
}

} // namespace

// The pointers, size, row width and flipped word describe one form together and must change
// together, since readers derive the row stride and direction from them.
void build_fill_patterns_16(tt_display *display)
{
    if (!display)
        return;
    const pattern_store &store = patterns();
    point_table(display, store.named16, store.levels16);
    display->fill_pattern_size = PATTERN_ROWS_16;
    display->fill_pattern_row_width = 1;
    display->fill_pattern_flipped = 0;
}

void build_fill_patterns_8(tt_display *display)
{
    if (!display)
        return;
    const pattern_store &store = patterns();
    point_table(display, store.named8, store.levels8);
    display->fill_pattern_size = PATTERN_ROWS_8;
    display->fill_pattern_row_width = 0;
    display->fill_pattern_flipped = -1;
}

// `row` is a storage index, not a distance from the top; fill_pattern_row_from_top converts one
// into the other for either form.
bool fill_pattern_bit(const tt_display *display, int32_t code, int32_t row, int32_t column)
{
    if (!display || code < 0 || code >= DISPLAY_NAMED_PATTERNS + DISPLAY_LEVEL_PATTERNS)
        return false;
    const int32_t size = display->fill_pattern_size;
    const void *rows = display->fill_patterns[code];
    // These limits also keep the shift below between 0 and size - 1. Size 4 takes the one-byte
    // path, with column 0 in bit 3.
    if ((size != 4 && size != 8 && size != 16) || !rows || row < 0 || row >= size || column < 0 || column >= size)
        return false;
    uint32_t bits;
    if (size == PATTERN_ROWS_16) {
        const auto *bytes = static_cast<const uint8_t *>(rows) + 2 * row;
        bits = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8;
    } else {
        bits = static_cast<const uint8_t *>(rows)[row];
    }
    // The first column is the row's most significant bit.
    return ((bits >> (size - 1 - column)) & 1u) != 0;
}

int32_t fill_pattern_row_from_top(const tt_display *display, int64_t from_top)
{
    const int32_t size = display ? display->fill_pattern_size : 0;
    if (size <= 0)
        return 0;
    // The remainder of a negative number is negative or zero in C++, so the size is added and the
    // modulo taken again: with size 8, -1 becomes 7, the last row of the tile above.
    const auto row = static_cast<int32_t>(((from_top % size) + size) % size);
    // With 16 rows stored from the bottom, from_top 0 gives row 15, and 17 wraps to 1 and gives
    // row 14.
    return display->fill_pattern_flipped ? row : size - 1 - row;
}
