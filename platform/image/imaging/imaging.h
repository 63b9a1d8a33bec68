/*
 * imaging.h - the C interface of NevraImaging (libNevraImaging.so), our own
 * small imaging library that the add-in loads by name through GdiPlusApi:
 * bitmaps decoded from files and resources, made from DIBs or pixel rows,
 * cloned, locked for their pixels, drawn on (solid and hatched fills,
 * other images) and made into GDI bitmaps, and images saved to files.
 *
 * One exported function per entry of the loader's table, in our own names;
 * each answers an ImagingStatus (its numbers are the ones the loader's
 * callers compare with). Objects are opaque handles: values from a counter
 * that never repeats, checked against the table of live objects on every
 * call, so a null, released or made-up handle is answered with
 * kImagingInvalidParameter and never dereferenced. Every call checks its
 * rectangles against the image and its pixel formats against the ones it
 * knows before it touches a pixel.
 *
 * Pixels are kept as straight (not premultiplied) 32-bit ARGB. Decoding
 * goes through platform/image (PNG, JPEG, BMP); GIF and TIFF files are
 * answered as unknown formats. Text is UTF-16 (char16_t), as the callers
 * hold it. The library works between a start-up and the matching shut-down;
 * the last shut-down releases every object still alive.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/handle_table.h"

#define NEVRA_IMAGING_EXPORT extern "C" __attribute__((visibility("default")))

/* The statuses of every entry. */
enum ImagingStatusCode : int32_t {
    kImagingOk = 0,
    kImagingGenericError = 1,     // the data is damaged
    kImagingInvalidParameter = 2, // a bad handle, rectangle, pixel format or argument
    kImagingOutOfMemory = 3,      // an image beyond the size caps
    kImagingObjectBusy = 4,       // the bitmap's pixels are locked
    kImagingInsufficientBuffer = 5,
    kImagingNotImplemented = 6,
    kImagingWin32Error = 7,       // a file could not be written
    kImagingWrongState = 8,       // unlocking what is not locked, locking twice
    kImagingFileNotFound = 10,
    kImagingUnknownImageFormat = 13, // not an image this library decodes (GIF and TIFF among them)
    kImagingUnsupportedVersion = 17,
    kImagingNotInitialized = 18,  // no start-up is in force
};
typedef int32_t ImagingStatus;

/* The pixel formats this library knows. */
enum ImagingPixelFormat : int32_t {
    kImagingFormat24bppRgb = 0x21808,
    kImagingFormat32bppRgb = 0x22009,
    kImagingFormat32bppArgb = 0x26200A,
    kImagingFormat32bppPArgb = 0xE200B,
};

/* Flags of a lock. */
enum ImagingLockFlags : uint32_t {
    kImagingLockRead = 0x1,
    kImagingLockWrite = 0x2,
    kImagingLockUserBuffer = 0x4, // the caller's scan0 and stride receive (and give back) the pixels
};

/* The hatch style the library draws: a checkerboard of 4-pixel squares,
 * the foreground square at the origin. */
constexpr int32_t kImagingHatchLargeCheckerBoard = 50;

struct ImagingStartupInput {
    uint32_t version = 1;              // 1 is the one version there is
    void *debug_callback = nullptr;
    int32_t suppress_background_thread = 0;
    int32_t suppress_external_codecs = 0;
};

struct ImagingRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

struct ImagingBitmapData {
    uint32_t width = 0, height = 0;
    int32_t stride = 0;
    int32_t pixel_format = 0;
    void *scan0 = nullptr;
    uintptr_t reserved = 0;
};

struct ImagingGuid {
    uint32_t data1 = 0;
    uint16_t data2 = 0, data3 = 0;
    uint8_t data4[8] = {};
};

/* One encoder; the texts lie in the caller's buffer after the array. */
struct ImagingCodecInfo {
    ImagingGuid clsid;
    ImagingGuid format_id;
    const char16_t *codec_name = nullptr;
    const char16_t *dll_name = nullptr;
    const char16_t *format_description = nullptr;
    const char16_t *filename_extension = nullptr;
    const char16_t *mime_type = nullptr;
    uint32_t flags = 0;
    uint32_t version = 0;
    uint32_t sig_count = 0;
    uint32_t sig_size = 0;
    const uint8_t *sig_pattern = nullptr;
    const uint8_t *sig_mask = nullptr;
};

/* Opaque handles. */
struct ImagingImage;
struct ImagingGraphics;
struct ImagingBrush;

/* Start-up and shut-down. A start-up needs input version 1 and a token to
 * fill (output may be null). */
NEVRA_IMAGING_EXPORT ImagingStatus nevra_imaging_startup(uintptr_t *token, const ImagingStartupInput *input,
                                                         void *output);
NEVRA_IMAGING_EXPORT void nevra_imaging_shutdown(uintptr_t token);

/* Size and resolution (dots per inch; 96 when the file recorded none). */
NEVRA_IMAGING_EXPORT ImagingStatus nevra_imaging_image_width(ImagingImage *image, uint32_t *width);
NEVRA_IMAGING_EXPORT ImagingStatus nevra_imaging_image_height(ImagingImage *image, uint32_t *height);
NEVRA_IMAGING_EXPORT ImagingStatus nevra_imaging_image_dpi_x(ImagingImage *image, float *dpi);
NEVRA_IMAGING_EXPORT ImagingStatus nevra_imaging_image_dpi_y(ImagingImage *image, float *dpi);
NEVRA_IMAGING_EXPORT ImagingStatus nevra_imaging_set_resolution(ImagingImage *bitmap, float dpi_x, float dpi_y);

/* Bitmaps from a file (a 16-bit path, the bytes of the name that are not
 * UTF-8 carried as platform::name_to_utf16 carries them), a packed DIB
 * description (header and colour table) with its rows, pixel rows of a
 * format (scan0 null: a transparent bitmap; the rows are copied), a bitmap
 * resource of a module (name: a resource id as a small value, or its
 * decimal digits), or a file as an image. *out is null on failure. */
NEVRA_IMAGING_EXPORT ImagingStatus nevra_imaging_bitmap_from_file(const char16_t *file, ImagingImage **out);
NEVRA_IMAGING_EXPORT ImagingStatus nevra_imaging_bitmap_from_dib(const void *info, void *bits, ImagingImage **out);
NEVRA_IMAGING_EXPORT ImagingStatus nevra_imaging_bitmap_from_scan0(int32_t width, int32_t height, int32_t stride,
                                                                   int32_t format, uint8_t *scan0,
                                                                   ImagingImage **out);
NEVRA_IMAGING_EXPORT ImagingStatus nevra_imaging_bitmap_from_resource(uintptr_t module, const char16_t *name,
                                                                      ImagingImage **out);
NEVRA_IMAGING_EXPORT ImagingStatus nevra_imaging_load_image_from_file(const char16_t *file, ImagingImage **out);

/* Releases an image (a bitmap with locked pixels is busy). */
NEVRA_IMAGING_EXPORT ImagingStatus nevra_imaging_dispose_image(ImagingImage *image);

/* A GDI bitmap (32-bit, top-down) of the bitmap composed over the opaque
 * background colour (0xAARRGGBB; its alpha is ignored). The caller deletes
 * it with the GDI layer. */
NEVRA_IMAGING_EXPORT ImagingStatus nevra_imaging_make_gdi_bitmap(ImagingImage *bitmap, platform::Handle *out,
                                                                 uint32_t background);

/* Saves an image with the encoder of clsid (one of those the encoder list
 * names) to file (named as for nevra_imaging_bitmap_from_file);
 * parameters must be null. */
NEVRA_IMAGING_EXPORT ImagingStatus nevra_imaging_save_image_to_file(ImagingImage *image, const char16_t *file,
                                                                    const ImagingGuid *clsid,
                                                                    const void *parameters);
/* The encoders: their count and the bytes their list needs, then the list
 * into a buffer of exactly that count and size. */
NEVRA_IMAGING_EXPORT ImagingStatus nevra_imaging_encoders_size(uint32_t *count, uint32_t *size);
NEVRA_IMAGING_EXPORT ImagingStatus nevra_imaging_encoders(uint32_t count, uint32_t size, ImagingCodecInfo *out);

/* Locks a rectangle (null: the whole bitmap) of the bitmap's pixels in a
 * format; unlocking writes them back when the lock was for writing. */
NEVRA_IMAGING_EXPORT ImagingStatus nevra_imaging_lock_bits(ImagingImage *bitmap, const ImagingRect *rect,
                                                           uint32_t flags, int32_t format, ImagingBitmapData *data);
NEVRA_IMAGING_EXPORT ImagingStatus nevra_imaging_unlock_bits(ImagingImage *bitmap, ImagingBitmapData *data);

/* Brushes: a solid colour, or a hatch of two colours (0xAARRGGBB). */
NEVRA_IMAGING_EXPORT ImagingStatus nevra_imaging_solid_fill(uint32_t color, ImagingBrush **out);
NEVRA_IMAGING_EXPORT ImagingStatus nevra_imaging_hatch_brush(int32_t style, uint32_t fore, uint32_t back,
                                                             ImagingBrush **out);

/* Drawing on an image: a graphics of it, a rectangle filled with a brush
 * (pixels whose centres lie inside, blended over), an image drawn at a
 * point (blended over, pixel for pixel). */
NEVRA_IMAGING_EXPORT ImagingStatus nevra_imaging_image_graphics(ImagingImage *image, ImagingGraphics **out);
NEVRA_IMAGING_EXPORT ImagingStatus nevra_imaging_fill_rectangle(ImagingGraphics *graphics, ImagingBrush *brush,
                                                                float x, float y, float width, float height);
NEVRA_IMAGING_EXPORT ImagingStatus nevra_imaging_draw_image(ImagingGraphics *graphics, ImagingImage *image, float x,
                                                            float y);
NEVRA_IMAGING_EXPORT ImagingStatus nevra_imaging_delete_graphics(ImagingGraphics *graphics);

/* A new bitmap of a rectangle of src in a format; the rectangle must lie
 * inside src. */
NEVRA_IMAGING_EXPORT ImagingStatus nevra_imaging_clone_area(int32_t x, int32_t y, int32_t width, int32_t height,
                                                            int32_t format, ImagingImage *src, ImagingImage **out);

/* Decodes encoded bytes into a bitmap (what a file's bitmap goes through;
 * the fuzz target's way in). */
ImagingStatus nevra_imaging_bitmap_from_memory(const uint8_t *data, size_t size, ImagingImage **out);
