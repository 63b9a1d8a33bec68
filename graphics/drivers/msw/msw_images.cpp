/*
 * msw_images.cpp - the GDI driver's pixel output: the device-coordinate
 * image slots as DIBs and blits, the dithered monochrome images of
 * two-colour printers, images held as DIB sections on screens, window
 * backgrounds stretched from a texture image, and read_pixels.
 *
 * Every image slot takes the top-left pixel (x0, y0) and the bottom-right
 * pixel (x1, y1) in device coordinates, y up. Its size comes from those
 * float corners, so it is checked before anything is allocated: a width or
 * height below 1 draws nothing, and sizes are computed in 64 bits and held
 * to the image limits of the core (geometry/image.h).
 *
 * Relies on platform/gdi (DIB transfers, bitmaps, DIB sections, pixels),
 * the drawing side of the driver for the batch and the clip
 * (msw_drawing.h), and the core's image records and texture resolution.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "attributes/textures.h"
#include "geometry/image.h"
#include "msw/msw_drawing.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "runtime/system_services.h"
#include "runtime/world.h"
#include "update/display.h"
#include "update/net_rendition.h"

namespace gdi = platform::gdi;
using platform::Handle;
using platform::kNullHandle;

namespace {

/* The place and size of an image on the drawing DC. */
struct image_box {
    // The top edge after the flip from y-up device coordinates; image_place does that flip once,
    // so the drawing code below adds row numbers to y to move down the image.
    int32_t x = 0, y = 0;  // GDI top-left
    int32_t w = 0, h = 0;
};

// Keeps the conversions of a corner to int32_t in range, and leaves room for the subtraction from
// last_line.
constexpr double COORDINATE_LIMIT = 1 << 30;

/* The box of an image from its corners; false (nothing to draw) when a
 * side is below 1, a corner is not a number or too far out, or the image
 * passes the core's limits. */
bool image_place(const tt_msw_data *msw, const tt_dc_point *first, const tt_dc_point *second, image_box &box)
{
    if (!first || !second)
        return false;
    const double x0 = first->x, y0 = first->y, x1 = second->x, y1 = second->y;
    // The isfinite test is needed beside the range test: a comparison with a NaN is false, so a
    // NaN would pass the limit and reach an integer cast, which is undefined for it.
    for (double v : {x0, y0, x1, y1})
        if (!std::isfinite(v) || std::fabs(v) > COORDINATE_LIMIT)
            return false;
    // Both corners belong to the image, hence the added 1. With x0 = 10 and x1 = 19 the width is
    // 10. As y runs up, the first corner has the larger y: y0 = 99 and y1 = 90 give a height of
    // 10.
    const double w = std::trunc(x1 - x0) + 1.0, h = std::trunc(y0 - y1) + 1.0;
    // The sides and their product are still doubles here, so a huge size is rejected before a cast
    // or an integer multiplication can overflow.
    if (w < 1.0 || h < 1.0 || w > IMAGE_SIDE_LIMIT || h > IMAGE_SIDE_LIMIT || w * h > double(IMAGE_PIXEL_LIMIT))
        return false;
    box.w = static_cast<int32_t>(w);
    box.h = static_cast<int32_t>(h);
    box.x = static_cast<int32_t>(std::trunc(x0));
    // Turns y-up into GDI's y-down: with last_line = 479, a top corner at y0 = 99 lands on GDI row
    // 380.
    box.y = msw->last_line - static_cast<int32_t>(std::trunc(y0));
    return true;
}

/* Bytes of `rows` rows of `row` bytes; 0 beyond the byte limit. */
size_t checked_bytes(int64_t row, int64_t rows)
{
    // Both factors are 64-bit, so the product of two accepted image sides does not wrap before it
    // is compared with the limit. Callers take 0 as "do not allocate" and then either draw row by
    // row or give up.
    const int64_t bytes = row * rows;
    return bytes > 0 && bytes <= IMAGE_BYTE_LIMIT ? static_cast<size_t>(bytes) : 0;
}

// DIB rows start on 4-byte boundaries: 5 bytes become 8, while 8 stay 8.
int64_t round_up4(int64_t bytes) { return (bytes + 3) & ~int64_t{3}; }

/* Flushes the batch and sets the clip of the rendition: what every image
 * action does first. */
tt_msw_data *prepare(tt_net_rendition *rendition)
{
    // The callers run this before they check their own arguments, so the batch is flushed and the
    // clip is set even when the image then turns out to be empty. A null result means there is no
    // DC to draw on.
    tt_msw_data *msw = msw_data(rendition_display(rendition));
    if (!msw || !msw->drawing_dc)
        return nullptr;
    // Batched drawing was issued before this image, so it has to reach the DC first; otherwise it
    // would later paint over the image.
    msw_flush_batch(msw, true);
    msw_prepare_clip(rendition, msw);
    return msw;
}

/* The shared 8-bit header (40 bytes and the palette-index table) with its
 * size fields set for one draw. */
void set_header(uint8_t *header, int32_t bits, int32_t width, int32_t height, uint32_t image_size)
{
    // The fields are written at their byte offsets in BITMAPINFOHEADER: width at 4, height at 8,
    // bit count at 14 and image size at 20. The rest of the header and the index table keep their
    // values. A positive height makes the rows bottom-up. As the header is shared, it has to be
    // set again before each draw.
    const uint16_t bit_count = static_cast<uint16_t>(bits);
    std::memcpy(header + 4, &width, 4);
    std::memcpy(header + 8, &height, 4);
    std::memcpy(header + 14, &bit_count, 2);
    std::memcpy(header + 20, &image_size, 4);
}

/* Draws palette-index DIB rows at (x, y): through a compatible bitmap and
 * BitBlt with double buffering, else SetDIBitsToDevice. Answers whether
 * the device took them. */
bool put_dib(tt_msw_data *msw, int32_t x, int32_t y, int32_t w, int32_t h, const void *bits, size_t bits_size,
             const void *header, size_t header_size, uint32_t usage)
{
    if (msw->double_buffering && msw->scratch_dc) {
        // The bitmap is made compatible with the drawing DC, not the scratch DC: a fresh memory DC
        // holds a 1 x 1 monochrome bitmap, and a bitmap compatible with that would lose the
        // colours.
        const Handle bitmap = gdi::create_compatible_bitmap(msw->drawing_dc, w, h);
        if (!bitmap)
            return false;
        gdi::set_dib_bits(msw->drawing_dc, bitmap, 0, static_cast<uint32_t>(h), bits, bits_size, header,
                          header_size, usage);
        const Handle old = gdi::select_object(msw->scratch_dc, bitmap);
        const bool done = gdi::bit_blt(msw->drawing_dc, x, y, w, h, msw->scratch_dc, 0, 0, gdi::kSrcCopy);
        // GDI does not delete a bitmap that is still selected into a DC, so the old one goes back
        // before the delete.
        gdi::select_object(msw->scratch_dc, old);
        gdi::delete_object(bitmap);
        return done;
    }
    // SetDIBitsToDevice returns the number of scan lines it set, so 0 means that the device
    // refused the image. The probing form of mapped_image depends on this answer.
    return gdi::set_dib_bits_to_device(msw->drawing_dc, x, y, static_cast<uint32_t>(w), static_cast<uint32_t>(h), 0,
                                       0, 0, static_cast<uint32_t>(h), bits, bits_size, header, header_size,
                                       usage) > 0;
}

/* ---- mapped images ---- */

enum class mapped_form { probing, plain, general };

/* The outputs the general form adds: the image fitted to the page, and
 * the stretched copy of the application window and DC kind. */
void general_outputs(tt_msw_data *msw, const image_box &box, const void *bits, size_t bits_size, uint32_t usage)
{
    const uint8_t *header = msw->dib_header;
    const auto header_size = static_cast<size_t>(msw->dib_header_size);
    int32_t rows = 0;
    // The row count comes from the header that the caller has just filled. A DIB height may be
    // negative for top-down rows, hence the abs at its uses.
    std::memcpy(&rows, header + 8, 4);
    if (msw->fit_to_page && msw->page_dc && msw->target_dc) {
        const int32_t page_w = gdi::device_caps(msw->page_dc, gdi::Cap::HorzRes);
        const int32_t page_h = gdi::device_caps(msw->page_dc, gdi::Cap::VertRes);
        if (page_w > 0 && page_h > 0) {
            int64_t dw, dh;
            // On a page at least as high as wide the image takes the full width: a 200 x 100 image
            // on a 600 x 800 page becomes 600 x 300 and is placed at x = 0, y = 250. The products
            // are 64-bit because an image side times a page side can exceed 32 bits.
            if (page_h < page_w) {
                dw = int64_t(box.w) * page_h / box.h;
                dh = page_h;
            } else {
                dw = page_w;
                dh = int64_t(box.h) * page_w / box.w;
            }
            // This mode drops or repeats pixels instead of combining them. The pixels are palette
            // indices, and combining two indices would give an unrelated colour.
            gdi::set_stretch_mode(msw->target_dc, gdi::kColorOnColor);
            gdi::stretch_dib_bits(msw->target_dc, static_cast<int32_t>((page_w - dw) / 2),
                                  static_cast<int32_t>((page_h - dh) / 2), static_cast<int32_t>(dw),
                                  static_cast<int32_t>(dh), 0, 0, box.w, std::abs(rows), bits, bits_size, header,
                                  header_size, usage, gdi::kSrcCopy);
        }
    }
    if (msw->output_kind == MSW_APPLICATION_WINDOW_AND_DC) {
        gdi::set_stretch_mode(msw->drawing_dc, gdi::kColorOnColor);
        gdi::stretch_dib_bits(msw->drawing_dc, box.x, box.y, box.w, std::abs(rows), 0, 0, box.w, std::abs(rows), bits,
                              bits_size, header, header_size, usage, gdi::kSrcCopy);
    }
}

/* Draws an 8-bit image in one of the three forms; answers whether the
 * device took the output. */
bool draw_mapped(tt_msw_data *msw, const image_box &box, int32_t stride, const uint8_t *pixels, mapped_form form)
{
    uint8_t *header = msw->dib_header;
    const auto header_size = static_cast<size_t>(msw->dib_header_size);
    const uint32_t usage = gdi::kDibPalColors;
    // The general form adds its outputs before the normal one, and the result is that of put_dib
    // alone; the stretched copies do not influence it.
    auto output = [&](const image_box &b, const void *bits, size_t bits_size) {
        if (form == mapped_form::general)
            general_outputs(msw, b, bits, bits_size, usage);
        return put_dib(msw, b.x, b.y, b.w, b.h, bits, bits_size, header, header_size, usage);
    };
    // A single row has no order to reverse, so the caller's pixels are passed on without a buffer.
    if (box.h == 1) {
        set_header(header, 8, box.w, 1, static_cast<uint32_t>(box.w));
        return output(box, pixels, static_cast<size_t>(box.w));
    }
    const int64_t row = round_up4(box.w);
    const size_t size = checked_bytes(row, box.h);
    auto *buffer = size ? static_cast<uint8_t *>(pool_alloc_may_fail(size)) : nullptr;
    if (!buffer) {
        // No room for the whole image: the rows one at a time.
        bool done = true;
        // One header serves the whole loop, since the strips differ only in position and data.
        set_header(header, 8, box.w, 1, static_cast<uint32_t>(box.w));
        for (int32_t r = 0; r < box.h; ++r) {
            image_box one{box.x, box.y + r, box.w, 1};
            // The call stands before the && so that a refused row does not stop the remaining rows
            // from being drawn; one refusal still makes the whole result false.
            done = output(one, pixels + int64_t(r) * stride, static_cast<size_t>(box.w)) && done;
        }
        return done;
    }
    // Bottom-up: the first data row is the last buffer row; the padding of
    // each row is cleared.
    for (int32_t r = 0; r < box.h; ++r) {
        // With three rows, source row 0 goes to buffer row 2 and source row 2 to buffer row 0.
        // This matches the positive height written to the header below.
        uint8_t *to = buffer + (box.h - 1 - r) * row;
        std::memcpy(to, pixels + int64_t(r) * stride, static_cast<size_t>(box.w));
        std::memset(to + box.w, 0, static_cast<size_t>(row - box.w));
    }
    set_header(header, 8, box.w, box.h, static_cast<uint32_t>(size));
    const bool done = output(box, buffer, size);
    // The pool takes the block's size back on release, so this must be the size that was
    // allocated.
    pool_free(size, buffer);
    return done;
}

// The common path of the mapped-image entries. It validates the input, then either draws in the
// form asked for or, when probing, finds the form the device accepts and installs it in the
// display's action table, so that later calls skip the probe.
void mapped_image(tt_net_rendition *rendition, const tt_dc_point *first, const tt_dc_point *second, int32_t stride,
                  const uint8_t *pixels, mapped_form form)
{
    tt_msw_data *msw = prepare(rendition);
    image_box box;
    if (!msw || !pixels || !msw->dib_header || !image_place(msw, first, second, box))
        return;
    // A stride of 0 stands for tightly packed rows. The check after it also turns away negative
    // strides, which would read before the caller's pixels.
    if (stride == 0)
        stride = box.w;
    if (stride < box.w)
        return;
    tt_display *display = msw->display;
    // With double buffering the image goes through a bitmap and a blit, so the result would say
    // nothing about how the device takes DIBs directly. No form is recorded then, and the plain
    // one is used.
    if (form == mapped_form::probing && !msw->double_buffering) {
        // The plain form is tried only when the device is marked as taking palette-index DIBs. If
        // it reports failure, the same image is drawn again in the general form, so the first
        // image is not lost to the probe.
        if (msw->palette_index_dibs && draw_mapped(msw, box, stride, pixels, mapped_form::plain)) {
            display->own_actions.draw_dc_mapped_image = msw_draw_mapped_image_plain;
            return;
        }
        draw_mapped(msw, box, stride, pixels, mapped_form::general);
        // The general form is recorded whatever its own result, as there is no further form to
        // fall back on.
        display->own_actions.draw_dc_mapped_image = msw_draw_mapped_image_general;
        return;
    }
    draw_mapped(msw, box, stride, pixels, form == mapped_form::general ? form : mapped_form::plain);
}

// The action installed at first. It stays in the table until a draw without double buffering
// settles the form, or until msw_install_device_images replaces it.
void draw_mapped_image_probing(tt_net_rendition *rendition, const tt_dc_point *first, const tt_dc_point *second,
                               int32_t stride, const uint8_t *pixels)
{
    mapped_image(rendition, first, second, stride, pixels, mapped_form::probing);
}

/* ---- one-bit rows and mapped rows ---- */

void draw_bitmap_row(tt_net_rendition *rendition, const tt_dc_point *first, const tt_dc_point *second,
                     const uint8_t *bits)
{
    tt_msw_data *msw = prepare(rendition);
    image_box box;
    if (!msw || !bits || !msw->dib_header || !image_place(msw, first, second, box))
        return;
    // One bit per pixel, rounded up to whole bytes: a width of 10 needs 2 bytes, which the padding
    // below extends to 4.
    const auto bytes = static_cast<uint32_t>((box.w + 7) / 8);
    // The DIB's rows are 4-byte aligned: one row is copied out so that the
    // device never reads past the caller's bytes.
    const auto row = static_cast<size_t>(round_up4(bytes));
    std::vector<uint8_t> padded(row, 0);
    std::memcpy(padded.data(), bits, bytes);
    // The height is fixed at 1 because the caller supplies one row; of the box only its left, top
    // and width are used.
    set_header(msw->dib_header, 1, box.w, 1, bytes);
    put_dib(msw, box.x, box.y, box.w, 1, padded.data(), row, msw->dib_header,
            static_cast<size_t>(msw->dib_header_size), gdi::kDibPalColors);
}

// Draws rows that the caller packs without gaps, box.w bytes apart and top row first. Each goes
// out as a one-row DIB from a reused line buffer, so no buffer for the whole image is needed.
void draw_mapped_rows(tt_net_rendition *rendition, const tt_dc_point *first, const tt_dc_point *second,
                      const uint8_t *pixels)
{
    tt_msw_data *msw = prepare(rendition);
    image_box box;
    if (!msw || !pixels || !msw->dib_header || !image_place(msw, first, second, box))
        return;
    const auto row = static_cast<size_t>(round_up4(box.w));
    // The bytes past box.w are zeroed here once and stay zero, since the loop overwrites only the
    // first box.w bytes.
    std::vector<uint8_t> line(row, 0);
    set_header(msw->dib_header, 8, box.w, 1, static_cast<uint32_t>(box.w));
    for (int32_t r = 0; r < box.h; ++r) {
        std::memcpy(line.data(), pixels + int64_t(r) * box.w, static_cast<size_t>(box.w));
        put_dib(msw, box.x, box.y + r, box.w, 1, line.data(), row, msw->dib_header,
                static_cast<size_t>(msw->dib_header_size), gdi::kDibPalColors);
    }
}

/* ---- true-colour images ---- */

void draw_true_color_image(tt_net_rendition *rendition, const tt_dc_point *first, const tt_dc_point *second,
                           int32_t stride, const uint32_t *pixels)
{
    tt_msw_data *msw = prepare(rendition);
    image_box box;
    if (!msw || !pixels || !image_place(msw, first, second, box))
        return;
    // The stride counts bytes although the pixels are typed as 32-bit words, so a packed row of 10
    // pixels has a stride of 40.
    if (stride == 0)
        stride = 4 * box.w;
    if (stride < 4 * box.w)
        return;
    // Three bytes a pixel, padded: a width of 5 gives 15 bytes of colour in a row of 16.
    const int64_t row = round_up4(int64_t(3) * box.w);
    const size_t size = checked_bytes(row, box.h);
    if (!size)
        return;
    uint8_t *buffer = nullptr;
    bool pooled = false;
    // One-row images use a buffer that stays in the driver data between calls, which spares an
    // allocation for each row of an image sent line by line. Taller images get a pool block that
    // is freed at the end; pooled tells the two apart.
    if (box.h == 1) {
        if (!msw->image_rows || static_cast<size_t>(msw->image_rows_size) < size) {
            // The larger block is obtained before the old one is freed, so when the allocation
            // fails the driver keeps a valid buffer and a matching size.
            auto *grown = static_cast<uint8_t *>(pool_alloc_may_fail(size));
            if (!grown)
                return;
            if (msw->image_rows)
                pool_free(static_cast<size_t>(msw->image_rows_size), msw->image_rows);
            msw->image_rows = grown;
            msw->image_rows_size = static_cast<int32_t>(size);
        }
        buffer = msw->image_rows;
    } else {
        buffer = static_cast<uint8_t *>(pool_alloc_may_fail(size));
        pooled = true;
        if (!buffer)
            return;
    }
    gdi::DibHeader &h = msw->true_color_header;
    h = gdi::DibHeader{};
    h.width = box.w;
    // A negative height declares the rows top-down, so the loop below copies them in the caller's
    // order, without the reversal that draw_mapped needs.
    h.height = -box.h;
    h.planes = 1;
    h.bit_count = 24;
    h.image_size = static_cast<uint32_t>(size);
    h.x_pels_per_meter = msw->log_pixels[0];
    h.y_pels_per_meter = msw->log_pixels[1];
    uint8_t header[gdi::kDibHeaderSize];
    gdi::write_dib_header(h, header);

    const auto *source = reinterpret_cast<const uint8_t *>(pixels);
    for (int32_t r = 0; r < box.h; ++r) {
        // Row offsets are computed in 64 bits and on byte pointers, because the stride need not be
        // a multiple of the pixel size.
        const uint8_t *from = source + int64_t(r) * stride;
        uint8_t *to = buffer + int64_t(r) * row;
        for (int32_t i = 0; i < box.w; ++i) {
            // A 24-bit DIB stores blue, green, red. The bytes are copied in their given order, so
            // the source must have blue first; its fourth byte is dropped.
            to[3 * i] = from[4 * i];
            to[3 * i + 1] = from[4 * i + 1];
            to[3 * i + 2] = from[4 * i + 2];
        }
        std::memset(to + 3 * box.w, 0, static_cast<size_t>(row - 3 * box.w));
    }

    tt_display *display = msw->display;
    if (msw->output_kind == MSW_APPLICATION_WINDOW_AND_DC || msw->fit_to_page) {
        if (msw->fit_to_page && msw->page_dc && msw->target_dc && display->device.pixels[0] > 0 &&
            display->device.pixels[1] > 0) {
            const double J = gdi::device_caps(msw->page_dc, gdi::Cap::HorzRes);
            const double K = gdi::device_caps(msw->page_dc, gdi::Cap::VertRes);
            const double dw = display->device.pixels[0], dh = display->device.pixels[1];
            // The smaller ratio keeps both sides on the page. For a 1000 x 500 device and a 600 x
            // 800 page it is min(0.6, 1.6) = 0.6.
            const double s = std::min(J / dw, K / dh);
            double fitted_w, fitted_h;
            if (K >= J) {
                fitted_w = J;
                fitted_h = J * dh / dw;
            } else {
                fitted_h = K;
                fitted_w = K * dw / dh;
            }
            // The margin that centres the whole device area plus the image's scaled place within
            // it. In the 600 x 800 example the area is 600 x 300, the top margin is 250, and an
            // image at box.y = 100 starts at 250 + 60 = 310.
            const auto x = static_cast<int32_t>(std::lround((J - fitted_w) / 2) + std::trunc(s * box.x));
            const auto y = static_cast<int32_t>(std::lround((K - fitted_h) / 2) + std::trunc(s * box.y));
            gdi::stretch_dib_bits(msw->target_dc, x, y, static_cast<int32_t>(box.w * s + 0.5),
                                  static_cast<int32_t>(box.h * s + 0.5), 0, 0, box.w, box.h, buffer, size, header,
                                  sizeof header, gdi::kDibRgbColors, gdi::kSrcCopy);
        } else if (!msw->fit_to_page) {
            gdi::stretch_dib_bits(msw->drawing_dc, box.x, box.y, box.w, box.h, 0, 0, box.w, box.h, buffer, size,
                                  header, sizeof header, gdi::kDibRgbColors, gdi::kSrcCopy);
        }
    } else {
        gdi::set_dib_bits_to_device(msw->drawing_dc, box.x, box.y, static_cast<uint32_t>(box.w),
                                    static_cast<uint32_t>(box.h), 0, 0, 0, static_cast<uint32_t>(box.h), buffer, size,
                                    header, sizeof header, gdi::kDibRgbColors);
    }
    // The one-row buffer belongs to the driver data and must outlive this call, so only the pool
    // block is released.
    if (pooled)
        pool_free(size, buffer);
}

/* ---- dithered monochrome images ---- */

/* The 8 x 8 ordered-dither thresholds (0..252), made on first use. */
const uint8_t *dither_matrix()
{
    static uint8_t matrix[64];
    static std::once_flag made;
    // call_once lets several threads ask for the matrix at once: one fills it, and the others wait
    // until it is complete.
    std::call_once(made, [] {
        for (int32_t i = 0; i < 64; ++i) {
            int32_t a = i / 8, b = i % 8, t = 0;
            for (int k = 0; k < 3; ++k) {
                // Each pass appends a base-4 digit made from the lowest bits of row and column.
                // The lowest bits give the heaviest digit, so neighbouring cells lie far apart.
                // Row 0, column 1 gives digits 3, 0, 0, so t = 48 and the threshold is 192; row 1,
                // column 0 gives 128, and row 1, column 1 gives 64.
                t = t * 4 + 2 * ((a ^ b) & 1) + (b & 1);
                a /= 2;
                b /= 2;
            }
            matrix[i] = static_cast<uint8_t>(4 * t);
        }
    });
    return matrix;
}

// The info header followed by room for two 4-byte colour entries. Read as palette indices, the
// entries are 16 bits wide, so a one-bit image uses only the first four bytes of the table.
constexpr size_t MONO_HEADER_SIZE = gdi::kDibHeaderSize + 8;

// Turns 32-bit pixels into one bit each by comparing their brightness with the ordered-dither
// matrix. The whole image goes out as one bottom-up DIB if a buffer can be had, otherwise as
// single rows; both ways use the same fill_row and give the same dots.
void draw_dithered_image(tt_net_rendition *rendition, const tt_dc_point *first, const tt_dc_point *second,
                         int32_t stride, const uint32_t *pixels)
{
    tt_msw_data *msw = prepare(rendition);
    image_box box;
    if (!msw || !pixels || !image_place(msw, first, second, box))
        return;
    if (stride == 0)
        stride = 4 * box.w;
    if (stride < 4 * box.w)
        return;
    const uint8_t *matrix = dither_matrix();
    const int64_t row = round_up4((int64_t(box.w) + 7) / 8);
    uint8_t header[MONO_HEADER_SIZE] = {};
    gdi::DibHeader h;
    h.width = box.w;
    h.height = box.h;
    h.planes = 1;
    h.bit_count = 1;
    h.x_pels_per_meter = msw->log_pixels[0];
    h.y_pels_per_meter = msw->log_pixels[1];
    // The colour table read as palette indices: 257 for bit 0, 1 for bit 1.
    const uint8_t table[8] = {1, 1, 1, 0, 0, 0, 0, 0};
    std::memcpy(header + gdi::kDibHeaderSize, table, sizeof table);

    const auto *source = reinterpret_cast<const uint8_t *>(pixels);
    auto fill_row = [&](int32_t r, uint8_t *to) {
        // The dither loop only sets bits, so the row must start clear; in the row-by-row path the
        // same buffer still holds the previous row.
        std::memset(to, 0, static_cast<size_t>(row));
        const uint8_t *from = source + int64_t(r) * stride;
        // The pattern is tied to device coordinates, not to the image's corner, so images drawn
        // side by side or in strips continue it without a visible seam.
        const int32_t gy = box.y + r;
        for (int32_t i = 0; i < box.w; ++i) {
            const uint8_t *p = from + 4 * i;
            // A weighted sum for perceived brightness, with blue at byte 0, green at 1 and red at
            // 2. The weights add up to 1, so the level stays within 0 to 255.
            const auto level = static_cast<int32_t>(0.299f * p[2] + 0.587f * p[1] + 0.114f * p[0]);
            const int32_t gx = box.x + i;
            const int32_t cell = ((gy & 7) << 3) | (gx & 7);
            // A set bit marks a dark dot. A level of 100 sets the bit where the threshold is 192
            // and leaves it clear where it is 64. Black sets every bit, as even threshold 0 is not
            // below level 0; white sets none, since the highest threshold is 252.
            if (matrix[cell] >= level)
                to[i >> 3] |= static_cast<uint8_t>(0x80 >> (i & 7));
        }
    };
    const size_t size = checked_bytes(row, box.h);
    auto *buffer = size ? static_cast<uint8_t *>(pool_alloc_may_fail(size)) : nullptr;
    if (buffer) {
        for (int32_t r = 0; r < box.h; ++r)
            fill_row(r, buffer + (box.h - 1 - r) * row);
        gdi::write_dib_header(h, header);
        put_dib(msw, box.x, box.y, box.w, box.h, buffer, size, header, sizeof header, gdi::kDibPalColors);
        pool_free(size, buffer);
        return;
    }
    // No block for the whole image, or its size is over the byte limit: one row buffer and a
    // header of height 1 serve all rows.
    std::vector<uint8_t> one(static_cast<size_t>(row));
    h.height = 1;
    gdi::write_dib_header(h, header);
    for (int32_t r = 0; r < box.h; ++r) {
        fill_row(r, one.data());
        put_dib(msw, box.x, box.y + r, box.w, 1, one.data(), one.size(), header, sizeof header, gdi::kDibPalColors);
    }
}

/* ---- DIB-section images ---- */

struct tt_msw_dib_section {
    // A memory DC that keeps the section selected while the image lives, so that drawing is a
    // plain blit from it.
    Handle dc;
    Handle section;
    // The bitmap the DC held before the section. It must be selected again before the section can
    // be deleted.
    Handle old_bitmap;
    // The pixel memory of the section; it goes away with the section and is not freed separately.
    void *bits;
    tt_msw_dib_section *next;
};

// Creates an image whose pixels live in a DIB section, for mapped images in colour mode 0 and BGRA
// images in colour mode 1; other requests go to the standard driver. The handle given out is the
// address of the list node, which the draw and release actions below cast back. Answers -1 on
// success and 0 on failure here.
int32_t dib_section_create_image(tt_net_rendition *rendition, int32_t width, int32_t height, int32_t format,
                                 tt_image **image, intptr_t *handle)
{
    tt_display *display = rendition_display(rendition);
    tt_msw_data *msw = msw_data(display);
    const auto standard = standard_driver_actions().create_image;
    const bool mapped = format == IMAGE_MAPPED && msw && msw->color_mode == 0;
    const bool direct = format == IMAGE_BGRA && msw && msw->color_mode == 1 && !msw_metafile_like_kind(msw->output_kind);
    if (!mapped && !direct)
        return standard ? standard(rendition, width, height, format, image, handle) : 0;
    // The outputs are cleared before the first early return, so a failed creation leaves no stale
    // image or handle with the caller.
    if (image)
        *image = nullptr;
    if (handle)
        *handle = 0;
    if (!msw->drawing_dc || width < 1 || height < 1 || width > IMAGE_SIDE_LIMIT || height > IMAGE_SIDE_LIMIT)
        return 0;
    // Rows are widened to a multiple of 8 pixels: a width of 10 becomes 16, a stride of 16 bytes
    // mapped or 64 bytes direct. Either is a multiple of 4, as a DIB row must be, and the record
    // gets this same stride.
    const int64_t rounded = (int64_t(width) + 7) & ~int64_t{7};
    const int32_t bytes = mapped ? 1 : 4;
    const int64_t stride = bytes * rounded;
    const size_t size = checked_bytes(stride, height);
    if (!size || int64_t(width) * height > IMAGE_PIXEL_LIMIT)
        return 0;

    std::vector<uint8_t> info(gdi::kDibHeaderSize + (mapped ? 2 * 256 : 0), 0);
    gdi::DibHeader h;
    h.width = static_cast<int32_t>(rounded);
    h.height = -height;
    h.planes = 1;
    h.bit_count = static_cast<uint16_t>(8 * bytes);
    h.image_size = static_cast<uint32_t>(size);
    h.x_pels_per_meter = msw->log_pixels[0];
    h.y_pels_per_meter = msw->log_pixels[1];
    if (mapped) {
        h.colors_used = 256;
        // The colour table is the identity: pixel value i stands for entry i of the palette.
        for (uint16_t i = 0; i < 256; ++i)
            std::memcpy(info.data() + gdi::kDibHeaderSize + 2 * i, &i, 2);
    }
    gdi::write_dib_header(h, info.data());

    const Handle dc = gdi::create_memory_dc(msw->drawing_dc);
    if (!dc)
        return 0;
    void *bits = nullptr;
    const Handle section = gdi::create_dib_section(dc, info.data(), info.size(),
                                                   mapped ? gdi::kDibPalColors : gdi::kDibRgbColors, &bits);
    tt_image *record = nullptr;
    if (section && bits) {
        std::memset(bits, 0, size);
        // dib_section_draw_image_rows blits straight from the section with no copy before it, so
        // the record is built over the section's own memory.
        record = new_image_record(nullptr, 0.0f, 0.0f, 0.0f, width, height, format, static_cast<int32_t>(stride),
                                  IMAGE_CREATE_BORROW, bits);
    }
    if (!record) {
        // Nothing is selected or linked yet at this point, so undoing the work takes only these
        // two deletes.
        if (section)
            gdi::delete_object(section);
        gdi::delete_dc(dc);
        return 0;
    }
    auto *node = static_cast<tt_msw_dib_section *>(pool_alloc_zeroed(sizeof(tt_msw_dib_section)));
    node->dc = dc;
    node->section = section;
    node->old_bitmap = gdi::select_object(dc, section);
    node->bits = bits;
    gdi::set_stretch_mode(dc, gdi::kColorOnColor);
    node->next = static_cast<tt_msw_dib_section *>(msw->dib_sections);
    msw->dib_sections = node;
    // This has to follow both the selection and the linking: the function walks the list, and
    // SetDIBColorTable acts on the bitmap selected into the DC.
    if (mapped)
        msw_share_palette_colors(msw);
    if (image)
        *image = record;
    if (handle)
        *handle = reinterpret_cast<intptr_t>(node);
    return -1;
}

// Copies a part of a DIB-section image to the drawing DC. A zero handle marks an image that was
// not made as a section, so the standard action draws it.
void dib_section_draw_image_rows(tt_net_rendition *rendition, const tt_dc_point *first, const tt_dc_point *second,
                                 tt_image *image, int32_t source_x, int32_t source_y, intptr_t handle)
{
    tt_msw_data *msw = msw_data(rendition_display(rendition));
    if (!handle || !msw) {
        if (const auto standard = standard_driver_actions().draw_image_rows)
            standard(rendition, first, second, image, source_x, source_y, handle);
        gdi::flush();
        return;
    }
    auto *node = reinterpret_cast<tt_msw_dib_section *>(handle);
    image_box box;
    if (msw->drawing_dc && image_place(msw, first, second, box)) {
        msw_flush_batch(msw, true);
        // Passing no region removes the clip, so the blit covers the whole box. The cached state
        // is reset right after it because the clip the driver remembers is no longer the one in
        // the DC.
        gdi::select_clip_region(msw->drawing_dc, kNullHandle);
        msw_reset_cached_state(msw);
        gdi::bit_blt(msw->drawing_dc, box.x, box.y, box.w, box.h, node->dc, source_x, source_y, gdi::kSrcCopy);
    }
    // GDI may queue calls. The queue is emptied before returning because the application can write
    // to the section's memory directly, and a pending blit would then copy the newer pixels.
    gdi::flush();
}

// Undoes dib_section_create_image: unlinks the node, frees the GDI objects and the node, and drops
// the reference to the image record. The handle is invalid afterwards.
void dib_section_release_image(tt_net_rendition *rendition, tt_image *image, intptr_t handle)
{
    tt_msw_data *msw = msw_data(rendition_display(rendition));
    if (!handle || !msw) {
        if (const auto standard = standard_driver_actions().release_image)
            standard(rendition, image, handle);
        return;
    }
    auto *node = reinterpret_cast<tt_msw_dib_section *>(handle);
    // Walking the links rather than the nodes lets the head of the list be removed in the same way
    // as a node further along.
    for (auto **link = reinterpret_cast<tt_msw_dib_section **>(&msw->dib_sections); *link; link = &(*link)->next) {
        if (*link == node) {
            *link = node->next;
            break;
        }
    }
    // The order matters: the section cannot be deleted while it is selected, and the node holds
    // all these handles, so it is freed last.
    gdi::select_object(node->dc, node->old_bitmap);
    gdi::delete_object(node->section);
    gdi::delete_dc(node->dc);
    pool_free(sizeof(tt_msw_dib_section), node);
    if (image)
        release_reference(&image->geometry.header);
}

/* ---- window background images ---- */

/* The texture image a window background is stretched from: format 5, or
 * null when the window names none (the standard background then). The
 * reference taken on a resolved texture goes to *owned. */
tt_image *background_image(tt_net_rendition *rendition, tt_texture **owned)
{
    *owned = nullptr;
    const tt_extent_rendition *extent = rendition->extent;
    tt_object_header *source = extent ? extent->image : nullptr;
    if (!source)
        return nullptr;
    tt_image *image = nullptr;
    if (source->type == TYPE_IMAGE) {
        image = reinterpret_cast<tt_image *>(source);
    } else if (source->type == TYPE_TEXTURE) {
        auto *texture = reinterpret_cast<tt_texture *>(source);
        // A placeholder only names a texture and has to be resolved among the definitions of this
        // rendition. A texture that is used directly takes no extra reference, so *owned stays
        // null for it.
        if (texture->options & TEXTURE_PLACEHOLDER) {
            const tt_texture_rendition *part = rendition->textures;
            tt_texture_context context{};
            if (part && part->entry_count > 0) {
                context.count = part->entry_count;
                context.definitions = part->textures;
                context.keys = part->hashes;
            }
            texture = resolve_texture_definition(texture, part && part->entry_count > 0 ? &context : nullptr, 0);
            *owned = texture;
        }
        image = texture ? texture->image : nullptr;
    }
    // The caller reads four bytes a pixel through the row pointers and divides by both sides, so
    // other formats, missing rows and empty images are turned away here.
    if (!image || image->format != IMAGE_RGBA || !image->rows || image->width < 1 || image->height < 1) {
        // The reference is given back at once, so a null result leaves the caller nothing to
        // release.
        if (*owned)
            release_reference(&(*owned)->header);
        *owned = nullptr;
        return nullptr;
    }
    return image;
}

void draw_window_background(tt_net_rendition *rendition, const tt_pixel_rectangle *area)
{
    tt_display *display = rendition_display(rendition);
    tt_msw_data *msw = msw_data(display);
    tt_texture *owned = nullptr;
    tt_image *image = msw && area ? background_image(rendition, &owned) : nullptr;
    if (!image) {
        if (const auto standard = standard_driver_actions().draw_window)
            standard(rendition, area);
        return;
    }
    msw = prepare(rendition);
    // With fit_to_page the background goes to the target DC when there is one, otherwise to the
    // drawing DC. If prepare failed, target is 0, the drawing is skipped, and the texture
    // reference is still released at the end.
    const Handle target = msw && msw->fit_to_page && msw->target_dc ? msw->target_dc : msw ? msw->drawing_dc : 0;
    const int32_t *px = rendition->extent->pixel_extents;  // left, right, bottom, top
    const int32_t left = px[0], width = px[1] - px[0] + 1;
    const int32_t top = msw ? msw->last_line - px[3] : 0, height = px[3] - px[2] + 1;
    const int32_t n = image->height, columns = image->width;
    if (msw && target && width > 0 && height > 0) {
        // Rounding the pixel count to a multiple of 4 makes three bytes a pixel a multiple of 4
        // too: 5 columns become 8 and the line takes 24 bytes. The added pixels stay zero and are
        // not drawn, as the stretches read only the real columns.
        const int64_t rounded = (int64_t(columns) + 3) & ~int64_t{3};
        std::vector<uint8_t> line(static_cast<size_t>(3 * rounded), 0);
        gdi::DibHeader h;
        h.width = static_cast<int32_t>(rounded);
        h.height = 1;
        h.planes = 1;
        h.bit_count = 24;
        h.image_size = static_cast<uint32_t>(3 * rounded);
        uint8_t header[gdi::kDibHeaderSize];
        gdi::write_dib_header(h, header);
        // False only for printer and hard-copy output on platforms other than PLATFORM_OTHER;
        // there the white ends of each row are left out instead of being sent.
        const bool whole_rows = msw->platform == PLATFORM_OTHER ||
                                (msw->output_kind != MSW_PRINTER && msw->output_kind != MSW_APPLICATION_HARD_COPY);
        for (int32_t k = n - 1; k >= 0; --k) {
            const uint8_t *row = image->rows[k];
            for (int32_t i = 0; i < columns; ++i) {
                // From red, green, blue in the image to the blue, green, red order of a 24-bit
                // DIB.
                line[3 * i] = row[4 * i + 2];
                line[3 * i + 1] = row[4 * i + 1];
                line[3 * i + 2] = row[4 * i];
            }
            // Each band ends where the next begins, so rounding leaves neither gaps nor overlaps:
            // 3 rows over a height of 10 give the bands 0-3, 3-6 and 6-10. Row 0 is the topmost.
            const int32_t band_top = top + static_cast<int32_t>(int64_t(k) * height / n);
            const int32_t band_bottom = top + static_cast<int32_t>(int64_t(k + 1) * height / n);
            // With more image rows than pixel lines some bands have no height; those rows are
            // dropped.
            if (band_bottom <= band_top)
                continue;
            int32_t first = 0, last = columns - 1;
            if (!whole_rows) {
                auto white = [&](int32_t i) {
                    return line[3 * i] == 0xFF && line[3 * i + 1] == 0xFF && line[3 * i + 2] == 0xFF;
                };
                while (first <= last && white(first))
                    ++first;
                while (last >= first && white(last))
                    --last;
                // The row is white throughout, so nothing is sent for it.
                if (first > last)
                    continue;
            }
            if (whole_rows) {
                gdi::stretch_dib_bits(target, left, band_top, width, band_bottom - band_top, 0, 0, columns, 1,
                                      line.data(), line.size(), header, sizeof header, gdi::kDibRgbColors,
                                      gdi::kSrcCopy);
            } else {
                const int32_t span = last - first + 1;
                // Maps the remaining columns to the window: with 100 columns over a width of 1000
                // at left = 50, columns 10 to 19 start at 150 and are 101 wide. The extra pixel
                // makes up for what the two truncating divisions can cut off.
                const auto x = static_cast<int32_t>(int64_t(first) * width / columns + left);
                const auto w = static_cast<int32_t>(int64_t(span) * width / columns + 1);
                gdi::stretch_dib_bits(target, x, band_top, w, band_bottom - band_top, first, 0, span, 1, line.data(),
                                      line.size(), header, sizeof header, gdi::kDibRgbColors, gdi::kSrcCopy);
            }
        }
    }
    if (owned)
        release_reference(&owned->header);
}

/* ---- read-back ---- */

int32_t read_pixels(tt_net_rendition *rendition, int32_t columns, int32_t rows, void *pixels)
{
    tt_msw_data *msw = msw_data(rendition_display(rendition));
    if (!msw || !rendition->transform || !pixels)
        return 0;
    const int32_t *r = rendition->transform->pixel_rectangle;  // left, right, bottom, top
    const int64_t count = int64_t(r[1]) - r[0] + 1, lines = int64_t(r[3]) - r[2] + 1;
    // The caller's buffer is described by columns times rows and must hold the whole rectangle.
    // Only the product is compared, and the pixels are written packed with count to a row,
    // whatever columns says.
    if (count < 1 || lines < 1 || int64_t(columns) * rows < count * lines || columns < 0 || rows < 0)
        return 0;
    if (!msw->drawing_dc)
        return 0;
    msw_flush_batch(msw, true);
    // GetPixel gives an invalid colour for points outside the clip region, so the clip has to go
    // before reading.
    msw_reset_clipping(msw->display, msw);
    gdi::flush();
    // The window's pixel rectangle starts at its left column and its top
    // line, not at the corner of the whole device.
    const int32_t x0 = r[0], y0 = msw->last_line - r[3];
    auto *out = static_cast<uint8_t *>(pixels);
    for (int64_t i = 0; i < lines; ++i)
        for (int64_t j = 0; j < count; ++j) {
            // Three bytes a pixel, red first, with the top line first. One call is made for each
            // pixel, so the time grows with the area of the rectangle.
            const platform::ColorRef c =
                gdi::get_pixel(msw->drawing_dc, x0 + static_cast<int32_t>(j), y0 + static_cast<int32_t>(i));
            *out++ = platform::colorref_red(c);
            *out++ = platform::colorref_green(c);
            *out++ = platform::colorref_blue(c);
        }
    return -1;
}

} // namespace

// Draws without the probe. mapped_image installs this entry once the device has accepted the plain
// form, and msw_install_device_images does so where the output kind settles it in advance.
void msw_draw_mapped_image_plain(tt_net_rendition *rendition, const tt_dc_point *first, const tt_dc_point *second,
                                 int32_t stride, const uint8_t *pixels)
{
    mapped_image(rendition, first, second, stride, pixels, mapped_form::plain);
}

void msw_draw_mapped_image_general(tt_net_rendition *rendition, const tt_dc_point *first,
                                   const tt_dc_point *second, int32_t stride, const uint8_t *pixels)
{
    mapped_image(rendition, first, second, stride, pixels, mapped_form::general);
}

void msw_draw_dithered_image(tt_net_rendition *rendition, const tt_dc_point *first, const tt_dc_point *second,
                             int32_t stride, const uint32_t *pixels)
{
    draw_dithered_image(rendition, first, second, stride, pixels);
}

// Copies the colours of the driver's palette into the colour tables of the DIB sections in the
// list. The sections hold tables of their own, so a palette change does not reach them until this
// runs again. Without a palette the tables stay as they are.
void msw_share_palette_colors(tt_msw_data *msw)
{
    if (!msw->palette)
        return;
    gdi::PaletteEntry entries[256] = {};
    const uint32_t read = gdi::get_palette_entries(msw->palette, 0, 256, entries);
    uint8_t quads[4 * 256] = {};
    for (uint32_t i = 0; i < read && i < 256; ++i) {
        // RGBQUAD order is blue, green, red and a zero byte, the reverse of the palette entry's.
        quads[4 * i] = entries[i].blue;
        quads[4 * i + 1] = entries[i].green;
        quads[4 * i + 2] = entries[i].red;
    }
    // Only as many entries are set as were read, so a shorter palette leaves the rest of each
    // table unchanged.
    for (auto *node = static_cast<tt_msw_dib_section *>(msw->dib_sections); node; node = node->next)
        gdi::set_dib_color_table(node->dc, 0, std::min<uint32_t>(read, 256), quads);
}

// Fills in the defaults for a screen or printer of unknown abilities. msw_install_device_images
// then overrides some of them in the display's own table, once the kind of output is known.
void msw_install_image_actions(tt_driver_actions *actions)
{
    actions->draw_window = draw_window_background;
    actions->draw_dc_bitmap_row = draw_bitmap_row;
    actions->draw_dc_mapped_rows = draw_mapped_rows;
    actions->draw_dc_mapped_image = draw_mapped_image_probing;
    actions->draw_dc_true_color_image = draw_true_color_image;
    actions->read_pixels = read_pixels;
}

// Chooses the image actions that depend on the output. The tests run from general to specific, and
// a later one overwrites an earlier choice, so their order matters.
void msw_install_device_images(tt_display *display, tt_msw_data *msw)
{
    if (!display || !msw)
        return;
    tt_driver_actions &actions = display->own_actions;
    // Fewer than three colours means a two-colour device, where true-colour pixels have to be
    // dithered.
    if (msw_hard_copy_kind(msw->output_kind) && display->device.color_count < 3)
        actions.draw_dc_true_color_image = msw_draw_dithered_image;
    if (msw->fit_to_page && msw->separate_target && msw->rc_palette)
        actions.draw_dc_mapped_image = msw_draw_mapped_image_plain;
    if (msw_metafile_like_kind(msw->output_kind) || msw->output_kind == MSW_APPLICATION_WINDOW_AND_DC) {
        actions.draw_dc_mapped_image = msw_draw_mapped_image_plain;
        const tt_driver_actions &standard = standard_driver_actions();
        // The three image actions are replaced together here and below: a handle made by one set
        // means nothing to the other, as the DIB-section actions take it for the address of their
        // node.
        actions.create_image = standard.create_image;
        actions.draw_image_rows = standard.draw_image_rows;
        actions.release_image = standard.release_image;
        return;
    }
    // DIB sections are used only for the two plain window kinds, and only when they are allowed;
    // for other kinds the image actions stay as they were.
    if ((msw->output_kind == MSW_OWN_WINDOW || msw->output_kind == MSW_APPLICATION_WINDOW) &&
        msw->dib_sections_allowed) {
        actions.create_image = dib_section_create_image;
        actions.draw_image_rows = dib_section_draw_image_rows;
        actions.release_image = dib_section_release_image;
    }
}
