/*
 * image_rows.cpp - the default image routines (see image_rows.h).
 *
 * One row buffer per image (columns bytes or words), never one per row.
 * Transparent pixels are skipped by cutting runs. The update is polled
 * after every row: a raised interrupt flag asks at once, otherwise a full
 * check is made once every 512 rows while no interrupt thread raises the
 * flag.
 */
#include "update/image_rows.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "geometry/image.h"
#include "runtime/events.h"
#include "runtime/world.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/halftone_patterns.h"
#include "update/net_rendition.h"

namespace {

using image_routine = driver_action_types::draw_dc_image_action;

/* The polling count of the thread's image rows: 0 until the first image,
 * then 1..UPDATE_POLL_PERIOD. */
thread_local int32_t t_poll_counter = 0;

/* True when the update must stop after this row. */
bool row_interrupted(tt_display *display)
{
    // The counter is per thread and carries over from one image to the next, so many small images
    // together still reach the full check.
    return poll_update_interrupt(display, t_poll_counter) != 0;
}

/* A device colour word from its bytes (memory order blue, green, red,
 * alpha). */
uint32_t device_word(uint8_t blue, uint8_t green, uint8_t red, uint8_t alpha)
{
    // The bytes are placed by address and not by shifts, so the memory layout is the same on any
    // byte order while the numeric value of the word is not.
    const uint8_t b[4] = {blue, green, red, alpha};
    uint32_t word;
    std::memcpy(&word, b, 4);
    return word;
}

/* Offsets of red, green, blue and alpha in a pixel of the alpha formats. */
struct channel_offsets {
    // Byte indexes from 0 to 3 within one four-byte pixel.
    int red, green, blue, alpha;
};
// Answers false and leaves *c as it was for a format without alpha, so the offsets may be used
// only after a true answer.
bool alpha_channels(int32_t format, channel_offsets *c)
{
    switch (format) {
    case IMAGE_ARGB:
        *c = {1, 2, 3, 0};
        return true;
    case IMAGE_RGBA:
        *c = {0, 1, 2, 3};
        return true;
    case IMAGE_BGRA:
        *c = {2, 1, 0, 3};
        return true;
    default:
        return false;
    }
}

// The checked geometry of one image, filled by make_frame. It turns a row number and a column
// offset into the inclusive device points that a driver action takes. It owns nothing: the
// rendition and display pointers must outlive the drawing call.
struct image_frame {
    tt_net_rendition *rendition;
    tt_display *display;
    tt_dc_point start, end;
    int32_t columns, rows;
    int32_t first_column;
    int32_t pattern;

    // Row 0 is the top row and device y grows upwards, so y falls by one for each row: with
    // start.y 99, row 3 lies at y 96.
    tt_dc_point row_start(int32_t r, int32_t offset) const
    {
        return {start.x + static_cast<float>(offset), start.y - static_cast<float>(r), start.z};
    }
    // The end point is the last pixel of the run, not the one after it: with start.x 10, offset 3
    // and length 4 the run covers x 13 to 16. The length must be at least 1, or the end would lie
    // left of the start.
    tt_dc_point row_end(int32_t r, int32_t offset, int32_t length) const
    {
        return {start.x + static_cast<float>(offset + length - 1), start.y - static_cast<float>(r), end.z};
    }
    // Sends one run of a single row. The row distance is passed as 0 because no second row
    // follows; the block call in draw_image_true_color passes row_bytes in the same place.
    void bytes(int32_t r, int32_t offset, int32_t length, const uint8_t *pixels) const
    {
        const tt_dc_point s = row_start(r, offset), e = row_end(r, offset, length);
        display->actions->draw_dc_mapped_image(rendition, &s, &e, 0, pixels);
    }
    void words(int32_t r, int32_t offset, int32_t length, const uint32_t *pixels) const
    {
        const tt_dc_point s = row_start(r, offset), e = row_end(r, offset, length);
        display->actions->draw_dc_true_color_image(rendition, &s, &e, 0, pixels);
    }
};

// Checks the arguments that the image routines share and derives the image size from its two
// corner points. After a false answer the frame may be only partly filled and must not be used.
// Single entries of the rows array may still be null; source_row deals with those.
bool make_frame(image_frame *f, tt_net_rendition *rendition, const tt_dc_point *start, const tt_dc_point *end,
                int32_t first_column, const void *const *rows, const void *pattern)
{
    f->rendition = rendition;
    f->display = rendition_display(rendition);
    if (!f->display || !start || !end || !rows || first_column < 0)
        return false;
    f->start = *start;
    f->end = *end;
    // Both corners belong to the image, hence the + 1: x from 10 to 19 gives 10 columns. The
    // subtraction is done in double so that large coordinates lose no precision before truncation.
    const double columns = std::trunc(static_cast<double>(end->x) - start->x) + 1;
    const double row_count = std::trunc(static_cast<double>(start->y) - end->y) + 1;
    // Written as a negated conjunction so that a NaN coordinate, for which each comparison is
    // false, is rejected too. The upper bounds keep the casts to int32_t below within range.
    if (!(columns >= 1 && row_count >= 1 && columns <= INT_MAX && row_count <= INT_MAX))
        return false;
    f->columns = static_cast<int32_t>(columns);
    f->rows = static_cast<int32_t>(row_count);
    f->first_column = first_column;
    // The pointer argument carries a small integer pattern code, not an address. Code 0 means that
    // no pattern is applied.
    f->pattern = static_cast<int32_t>(reinterpret_cast<intptr_t>(pattern));
    return true;
}

// Answers the first wanted pixel of row r, or null when the row has no data. The image routines
// then draw nothing for that row but still poll for an interrupt. The caller must supply rows that
// hold first_column plus the drawn columns.
const uint8_t *source_row(const void *const *rows, int32_t r, int32_t first_column, int32_t bytes_per_pixel)
{
    const auto *row = static_cast<const uint8_t *>(rows[r]);
    return row ? row + static_cast<size_t>(first_column) * static_cast<size_t>(bytes_per_pixel) : nullptr;
}

/* Calls `draw(offset, length)` for each run of pixels whose alpha is not
 * 0. */
template <typename Draw>
void for_each_opaque_run(const uint8_t *row, int32_t columns, int alpha, Draw draw)
{
    // With alpha values 0, 9, 9, 0, 5 the calls are draw(1, 2) and draw(4, 1). Partly transparent
    // pixels count as opaque here, since only alpha 0 cuts a run.
    int32_t i = 0;
    while (i < columns) {
        while (i < columns && row[4 * static_cast<size_t>(i) + alpha] == 0)
            ++i;
        const int32_t first = i;
        while (i < columns && row[4 * static_cast<size_t>(i) + alpha] != 0)
            ++i;
        // Transparent pixels at the end of the row leave first equal to columns, and no empty run
        // is passed on.
        if (i > first)
            draw(first, i - first);
    }
}

/* The pattern bits under a run: set[i] for run pixel i. False when the
 * pattern cannot be read (nothing is then drawn). `mode` answers the user
 * pattern's mode (0 for built-in patterns). */
bool pattern_bits(tt_net_rendition *rendition, const tt_dc_point *start, int32_t length, int32_t code,
                  std::vector<uint8_t> &set, int32_t *mode)
{
    // The callers have already made sure that the display exists and that the length is at least
    // 1.
    tt_display *display = rendition_display(rendition);
    set.assign(static_cast<size_t>(length), 0);
    *mode = 0;
    // The pattern is anchored to absolute device coordinates, not to the run. Runs cut from the
    // same row, and neighbouring rows, therefore continue one pattern without a seam.
    const auto x = static_cast<int64_t>(std::trunc(start->x));
    const auto y = static_cast<int64_t>(std::trunc(start->y));
    if (code != USER_FILL_PATTERN) {
        const int32_t s = display->fill_pattern_size;
        // The masks with s - 1 below work only for powers of two, which these sizes are. The code
        // is range-checked before it indexes fill_patterns, so the order of these tests matters.
        if ((s != 4 && s != 8 && s != 16) || code < 0 ||
            code >= DISPLAY_NAMED_PATTERNS + DISPLAY_LEVEL_PATTERNS || !display->fill_patterns[code])
            return false;
        // Table row y counts from the pattern's bottom; a table whose rows
        // run from the top is read mirrored.
        int32_t row = static_cast<int32_t>(y & (s - 1));
        // With size 8, table row 3 becomes row 4.
        if (display->fill_pattern_flipped)
            row = s - 1 - row;
        // Masking also gives a valid column left of the origin: x -1 with size 8 gives column 7.
        // The loop below wraps back to column 0 in the same way.
        int32_t c = static_cast<int32_t>(x & (s - 1));
        for (int32_t i = 0; i < length; ++i, c = (c + 1) & (s - 1))
            set[static_cast<size_t>(i)] = fill_pattern_bit(display, code, row, c) ? 1 : 0;
        return true;
    }
    // A user pattern comes from the face part of the rendition. Without that part, or with an
    // empty pixel block, nothing is drawn.
    const tt_face_rendition *face = rendition->face;
    const tt_pixel_block *user = face ? face->user_pattern : nullptr;
    if (!user || !user->data || user->element_size <= 0 || user->element_count <= 0)
        return false;
    // The block is read as one byte per pattern pixel, with element_size as the width of a row and
    // element_count as the number of rows.
    const int32_t w = user->element_size, h = user->element_count;
    const int32_t row = user_pattern_row(y, h, face->user_pattern_flipped != 0);
    const uint8_t *bits = static_cast<const uint8_t *>(user->data) + static_cast<size_t>(row) * static_cast<size_t>(w);
    // User patterns may have any width, so a remainder is used in place of a mask. The second step
    // lifts negative remainders: x -1 with width 5 gives 4.
    auto c = static_cast<int32_t>(((x % w) + w) % w);
    for (int32_t i = 0; i < length; ++i, c = c + 1 == w ? 0 : c + 1)
        set[static_cast<size_t>(i)] = bits[c] != 0;
    *mode = face->user_pattern_mode == 1 || face->user_pattern_mode == 2 ? face->user_pattern_mode : 3;
    // By now mode is 1, 2 or 3; any other stored value has become 3. The row routines treat 3 like
    // the 0 of built-in patterns: the whole run is drawn, with the pattern colour laid over the
    // set pixels.
    return true;
}

/* The stretches a user pattern of mode 1 or 2 keeps: those where the
 * pattern pixel is set (mode 1) or clear (mode 2). */
template <typename Draw>
void for_each_kept_stretch(const std::vector<uint8_t> &set, int32_t mode, Draw draw)
{
    // The equality tests below rely on pattern_bits storing exactly 0 or 1. For set = 1, 1, 0, 1,
    // mode 1 yields (0, 2) and (3, 1), and mode 2 yields (2, 1).
    const uint8_t keep = mode == 1 ? 1 : 0;
    const auto n = static_cast<int32_t>(set.size());
    int32_t i = 0;
    while (i < n) {
        while (i < n && set[static_cast<size_t>(i)] != keep)
            ++i;
        const int32_t first = i;
        while (i < n && set[static_cast<size_t>(i)] == keep)
            ++i;
        if (i > first)
            draw(first, i - first);
    }
}

/* The device colour word of a pattern colour. */
uint32_t pattern_device_word(tt_display *display, uint32_t color)
{
    // What the colour value means depends on the device: a colour table index in mode 0, an
    // intensity level in mode 2, and otherwise a finished device word that passes through
    // unchanged.
    switch (display->device.color_mode) {
    case 0: {
        // Only the low 16 bits select the table entry. A missing table or an index past its end
        // gives opaque black.
        const uint32_t index = color & 0xffff;
        if (!display->color_table || static_cast<int32_t>(index) >= display->color_table_count)
            return device_word(0, 0, 0, 255);
        const float *rgb = display->color_table + 3 * static_cast<size_t>(index);
        // Scaling by 255.99 and cutting the fraction maps 1.0 to 255 and 0.5 to 127, so full
        // intensity stays within a byte.
        auto level = [](float v) { return static_cast<uint8_t>(static_cast<int32_t>(v * 255.99f) & 0xff); };
        return device_word(level(rgb[2]), level(rgb[1]), level(rgb[0]), 255);
    }
    case 2: {
        // Levels run from 0 to levels - 1 and are stretched to a byte: with 16 levels, 15 gives
        // 255 and 7 gives 119. A device with fewer than two levels gives 0, which also avoids
        // dividing by zero.
        const int32_t levels = display->device.intensity_levels;
        const auto g = static_cast<uint8_t>(
            levels > 1 ? static_cast<int32_t>(static_cast<float>(color) * 255.99f / static_cast<float>(levels - 1))
                       : 0);
        return device_word(g, g, g, 255);
    }
    default:
        return color;
    }
}

} // namespace

// The weights are 5/16, 8/16 and 3/16. They add up to exactly 1, so white stays 255 and the result
// never leaves the byte range; pure red gives 79, since the fraction is cut.
uint8_t grey_of(uint8_t red, uint8_t green, uint8_t blue)
{
    return static_cast<uint8_t>(0.3125f * red + 0.5f * green + 0.1875f * blue);
}

// Draws one run of grey bytes through a pattern. The pattern colour is written straight into the
// caller's run, so the buffer must be writable and its contents are changed afterwards;
// draw_image_grey passes its own row buffer.
void draw_patterned_grey_row(const tt_dc_point *start, tt_net_rendition *rendition, const tt_dc_point *end,
                             uint8_t *run, int32_t pattern, uint8_t color)
{
    tt_display *display = rendition_display(rendition);
    if (!display || !start || !end || !run)
        return;
    const auto length = static_cast<int32_t>(std::trunc(end->x - start->x)) + 1;
    if (length < 1)
        return;
    std::vector<uint8_t> set;
    int32_t mode = 0;
    if (!pattern_bits(rendition, start, length, pattern, set, &mode))
        return;
    if (mode == 1 || mode == 2) {
        // Mode 1 draws only the set pixels, in the pattern colour. Mode 2 draws only the clear
        // ones, with the image's own values. The pixels between the stretches are not sent, so
        // what is already on the device stays visible there.
        for_each_kept_stretch(set, mode, [&](int32_t first, int32_t n) {
            if (mode == 1)
                std::memset(run + first, color, static_cast<size_t>(n));
            const tt_dc_point s{start->x + static_cast<float>(first), start->y, start->z};
            const tt_dc_point e{start->x + static_cast<float>(first + n - 1), start->y, start->z};
            display->actions->draw_dc_mapped_image(rendition, &s, &e, 0, run + first);
        });
        return;
    }
    // In the other modes the run goes out in one piece, with the image showing wherever the
    // pattern is clear.
    for (int32_t i = 0; i < length; ++i)
        if (set[static_cast<size_t>(i)])
            run[i] = color;
    display->actions->draw_dc_mapped_image(rendition, start, end, 0, run);
}

// The counterpart of draw_patterned_grey_row for 32-bit device words. The colour is translated
// once for the device, and the run passed in stays unchanged.
void draw_patterned_rgb32_row(uint32_t color, const tt_dc_point *start, tt_net_rendition *rendition,
                              const tt_dc_point *end, const uint32_t *run, int32_t pattern)
{
    tt_display *display = rendition_display(rendition);
    if (!display || !start || !end || !run)
        return;
    const auto length = static_cast<int32_t>(std::trunc(end->x - start->x)) + 1;
    if (length < 1)
        return;
    std::vector<uint8_t> set;
    int32_t mode = 0;
    if (!pattern_bits(rendition, start, length, pattern, set, &mode))
        return;
    const uint32_t word = pattern_device_word(display, color);
    // The pattern colour goes into a working copy, never into the caller's
    // (or the image's) own pixels.
    std::vector<uint32_t> copy(run, run + length);
    if (mode == 1 || mode == 2) {
        // Each stretch gets its depth by interpolation between the ends of the run. With z from 0
        // to 1 over 5 pixels, a stretch of pixels 1 and 2 goes from 0.25 to 0.5. A run of one
        // pixel uses a span of 1 to avoid dividing by zero.
        const float span = static_cast<float>(length > 1 ? length - 1 : 1);
        auto z_at = [&](int32_t i) { return start->z + (end->z - start->z) * static_cast<float>(i) / span; };
        for_each_kept_stretch(set, mode, [&](int32_t first, int32_t n) {
            if (mode == 1)
                for (int32_t i = first; i < first + n; ++i)
                    copy[static_cast<size_t>(i)] = word;
            const tt_dc_point s{start->x + static_cast<float>(first), start->y, z_at(first)};
            const tt_dc_point e{start->x + static_cast<float>(first + n - 1), start->y, z_at(first + n - 1)};
            display->actions->draw_dc_true_color_image(rendition, &s, &e, 0, copy.data() + first);
        });
        return;
    }
    for (int32_t i = 0; i < length; ++i)
        if (set[static_cast<size_t>(i)])
            copy[static_cast<size_t>(i)] = word;
    display->actions->draw_dc_true_color_image(rendition, start, end, 0, copy.data());
}

// Reduces each row to one grey byte per pixel in a reused line buffer and sends it through the
// mapped-image action. Mapped and RGB rows go out whole; formats with alpha go out run by run, and
// only there is the pattern applied.
void draw_image_grey(tt_net_rendition *rendition, const tt_dc_point *start, const tt_dc_point *end,
                     int32_t first_column, int32_t format, int32_t, const void *const *rows, const void *pattern,
                     const void *pattern_color, const void *)
{
    image_frame f{};
    if (!make_frame(&f, rendition, start, end, first_column, rows, pattern))
        return;
    const int32_t bytes_per_pixel = image_format_bytes(format);
    channel_offsets c{};
    const bool alpha = alpha_channels(format, &c);
    // Formats that this routine cannot turn into grey are dropped before anything is drawn.
    if (format != IMAGE_MAPPED && format != IMAGE_MAPPED_16 && format != IMAGE_RGB && !alpha)
        return;
    // Here the pattern colour is read as a single byte, while draw_image_true_color reads a 32-bit
    // word through the same argument. The caller has to pass what the chosen routine expects.
    const uint8_t color = pattern_color ? *static_cast<const uint8_t *>(pattern_color) : 0;
    const tt_color_map_rendition *map = rendition->window ? rendition->window->color_map : nullptr;
    std::vector<uint8_t> line(static_cast<size_t>(f.columns));
    for (int32_t r = 0; r < f.rows; ++r) {
        const uint8_t *in = source_row(rows, r, first_column, bytes_per_pixel);
        if (in) {
            if (format == IMAGE_MAPPED || format == IMAGE_MAPPED_16) {
                for (int32_t i = 0; i < f.columns; ++i) {
                    uint32_t index = in[i * bytes_per_pixel];
                    if (format == IMAGE_MAPPED_16) {
                        uint16_t wide;
                        // The two bytes are copied out because a row need not be aligned for
                        // 16-bit reads.
                        std::memcpy(&wide, in + 2 * static_cast<size_t>(i), 2);
                        index = wide;
                    }
                    // An index past the end of the map, or a window without a map, gives level 0.
                    // Otherwise the first byte in memory of the map entry is the level.
                    uint8_t level = 0;
                    if (map && map->entries && static_cast<int32_t>(index) < map->entry_count) {
                        uint8_t entry[4];
                        std::memcpy(entry, &map->entries[index], 4);
                        level = entry[0];
                    }
                    line[static_cast<size_t>(i)] = level;
                }
                f.bytes(r, 0, f.columns, line.data());
            } else if (format == IMAGE_RGB) {
                for (int32_t i = 0; i < f.columns; ++i)
                    line[static_cast<size_t>(i)] = grey_of(in[3 * i], in[3 * i + 1], in[3 * i + 2]);
                f.bytes(r, 0, f.columns, line.data());
            } else {
                for_each_opaque_run(in, f.columns, c.alpha, [&](int32_t first, int32_t n) {
                    // The run is built at its own column position in the line buffer, so out[0]
                    // belongs to image column first.
                    uint8_t *out = line.data() + first;
                    for (int32_t i = 0; i < n; ++i) {
                        const uint8_t *p = in + 4 * static_cast<size_t>(first + i);
                        out[i] = grey_of(p[c.red], p[c.green], p[c.blue]);
                    }
                    if (f.pattern) {
                        const tt_dc_point s = f.row_start(r, first), e = f.row_end(r, first, n);
                        draw_patterned_grey_row(&s, rendition, &e, out, f.pattern, color);
                    } else {
                        f.bytes(r, first, n, out);
                    }
                });
            }
        }
        // Also reached for rows without data, so a long stretch of missing rows can still be
        // interrupted. Rows drawn before the stop stay on the device.
        if (row_interrupted(f.display))
            return;
    }
}

// Sends rows as 32-bit device words. BGRA pixels already have the byte order of a device word and
// go out straight from the image; the other accepted formats are converted into a reused line
// buffer first.
void draw_image_true_color(tt_net_rendition *rendition, const tt_dc_point *start, const tt_dc_point *end,
                           int32_t first_column, int32_t format, int32_t row_bytes, const void *const *rows,
                           const void *pattern, const void *pattern_color, const void *)
{
    image_frame f{};
    if (!make_frame(&f, rendition, start, end, first_column, rows, pattern))
        return;
    const int32_t bytes_per_pixel = image_format_bytes(format);
    if (format != IMAGE_RGB && format != IMAGE_ARGB && format != IMAGE_RGBA && format != IMAGE_BGRA &&
        format != IMAGE_GREY_16)
        return;
    const uint32_t color = pattern_color ? *static_cast<const uint32_t *>(pattern_color) : 0;
    // With deferred transparency, BGRA rows are sent whole, including pixels of alpha 0, instead
    // of being cut into opaque runs.
    const bool deferred = rendition->effects && rendition->effects->transparency_deferred != 0;
    std::vector<uint32_t> line(static_cast<size_t>(f.columns));
    int32_t r = 0;
    // A while loop, because one step can draw several rows at once.
    while (r < f.rows) {
        const uint8_t *in = source_row(rows, r, first_column, bytes_per_pixel);
        // It stays 1 for a row without data too, so the loop always moves on.
        int32_t drawn = 1;  // rows this step drew
        if (in) {
            if (format == IMAGE_RGB) {
                for (int32_t i = 0; i < f.columns; ++i)
                    line[static_cast<size_t>(i)] = device_word(in[3 * i + 2], in[3 * i + 1], in[3 * i], 255);
                f.words(r, 0, f.columns, line.data());
            } else if (format == IMAGE_GREY_16) {
                for (int32_t i = 0; i < f.columns; ++i) {
                    uint16_t value;
                    std::memcpy(&value, in + 2 * static_cast<size_t>(i), 2);
                    // Keeps bits 4 to 11 of the value: 0x0ABC becomes 0xAB.
                    const auto g = static_cast<uint8_t>((value >> 4) & 0xff);
                    line[static_cast<size_t>(i)] = device_word(g, g, g, 255);
                }
                f.words(r, 0, f.columns, line.data());
            } else if (format != IMAGE_BGRA) {
                channel_offsets c{};
                alpha_channels(format, &c);
                for_each_opaque_run(in, f.columns, c.alpha, [&](int32_t first, int32_t n) {
                    for (int32_t i = 0; i < n; ++i) {
                        const uint8_t *p = in + 4 * static_cast<size_t>(first + i);
                        line[static_cast<size_t>(first + i)] = device_word(p[c.blue], p[c.green], p[c.red], p[c.alpha]);
                    }
                    f.words(r, first, n, line.data() + first);
                });
            } else if (!deferred) {
                for_each_opaque_run(in, f.columns, 3, [&](int32_t first, int32_t n) {
                    const auto *words = reinterpret_cast<const uint32_t *>(in) + first;
                    if (f.pattern) {
                        const tt_dc_point s = f.row_start(r, first), e = f.row_end(r, first, n);
                        draw_patterned_rgb32_row(color, &s, rendition, &e, words, f.pattern);
                    } else {
                        f.words(r, first, n, words);
                    }
                });
            } else if (f.pattern) {
                const tt_dc_point s = f.row_start(r, 0), e = f.row_end(r, 0, f.columns);
                draw_patterned_rgb32_row(color, &s, rendition, &e, reinterpret_cast<const uint32_t *>(in), f.pattern);
            } else {
                // Rows lying exactly row_bytes apart go as one block.
                int64_t total = static_cast<int64_t>(row_bytes);
                // With row_bytes 400 and the next rows at in + 400 and in + 800, three rows join
                // into one block. A null row, a gap or a different order ends the block, and the
                // last test keeps the total size within 32 bits.
                while (r + drawn < f.rows && row_bytes > 0 &&
                       source_row(rows, r + drawn, first_column, bytes_per_pixel) == in + total &&
                       total + row_bytes <= INT32_MAX) {
                    total += row_bytes;
                    ++drawn;
                }
                const tt_dc_point s = f.row_start(r, 0);
                // The end point lies on the last row of the block, so the device gets the
                // rectangle of all joined rows.
                const tt_dc_point e = f.row_end(r + drawn - 1, 0, f.columns);
                f.display->actions->draw_dc_true_color_image(rendition, &s, &e, row_bytes,
                                                             reinterpret_cast<const uint32_t *>(in));
            }
        }
        // Polls once for each row drawn, so a block advances the polling count just as single rows
        // would. An interrupt takes effect only after the whole block has been drawn.
        for (int32_t k = 0; k < drawn; ++k)
            if (row_interrupted(f.display))
                return;
        r += drawn;
    }
}

// Stands in an action table where the default routines have nothing to draw, so callers can call
// the entry without testing it first.
void draw_image_noop(tt_net_rendition *, const tt_dc_point *, const tt_dc_point *, int32_t, int32_t, int32_t,
                     const void *const *, const void *, const void *, const void *)
{
}

// Serves as the first entry for image drawing: it picks a routine from the device's colour mode,
// puts it in its own place in the action tables and then draws the current image with it. Later
// calls through those tables reach the chosen routine directly, so the choice is not made again
// there if the colour mode changes.
void choose_dc_image_routine(tt_net_rendition *rendition, const tt_dc_point *start, const tt_dc_point *end,
                             int32_t first_column, int32_t format, int32_t row_bytes, const void *const *rows,
                             const void *pattern, const void *pattern_color, const void *image)
{
    tt_display *display = rendition_display(rendition);
    if (!display)
        return;
    image_routine chosen = nullptr;
    switch (display->device.color_mode) {
    case 0:
        chosen = draw_image_noop;
        break;
    case 1:
        chosen = display->driver_draws_images ? draw_image_noop : draw_image_true_color;
        break;
    case 2:
        chosen = display->color_table_count == 2 ? draw_image_noop : draw_image_grey;
        break;
    // For any other colour mode nothing is drawn and the tables keep this chooser, so the next
    // image asks again.
    default:
        return;
    }
    // Only an entry that still holds the chooser is replaced; a routine installed by someone else
    // is kept.
    if (display->own_actions.draw_dc_image == choose_dc_image_routine)
        display->own_actions.draw_dc_image = chosen;
    // The parent tables are updated as well, so that an action passed up the chain does not arrive
    // at the chooser again.
    for (tt_driver_actions *table = display->actions; table; table = table->parent)
        if (table->draw_dc_image == choose_dc_image_routine)
            table->draw_dc_image = chosen;
    // The first image is drawn through the local pointer and not through the table, so it appears
    // even when no table entry was replaced.
    chosen(rendition, start, end, first_column, format, row_bytes, rows, pattern, pattern_color, image);
}
