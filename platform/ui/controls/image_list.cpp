/*
 * image_list.cpp - image lists, and the bitmaps and icons of resource
 * modules as GDI bitmaps.
 *
 * An image list keeps each image as straight RGBA pixels whose alpha is
 * its mask (0 transparent, 255 kept), so that drawing, overlays and making
 * icons need no second bitmap. Lists are small (a toolbar's strip, a
 * tree's dozen icons) and drawn a pixel at a time through the GDI layer.
 */
#include <algorithm>

#include "platform/base/handle_table.h"
#include "platform/image/image.h"
#include "platform/resource/resource_tables.h"
#include "platform/ui/controls/controls_internal.h"

namespace platform::ui {

using namespace controls_detail;

namespace {

// Bounds both sides of a list's images, so one image takes at most 256 x 256 x 4 = 262144 bytes.
// load_icon caps a requested size to it as well.
constexpr int32_t kMaxImageSide = 256;
constexpr int32_t kMaxImages = 4096;

struct ImageListRecord {
    int32_t width = 0, height = 0;
    uint32_t flags = 0;
    std::vector<std::vector<uint8_t>> images; // RGBA, width x height each
    // Image index by overlay number. Slot 0 stays -1, because image_list_set_overlay takes 1 to 15
    // and drawing reads 0 as no overlay; -1 marks a number not yet given an image.
    int32_t overlays[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

HandleTable<ImageListRecord> &lists()
{
    // Made on first use and never deleted, so handles still resolve while other static objects are
    // being destroyed at exit.
    static auto *t = new HandleTable<ImageListRecord>;
    return *t;
}

/* The RGBA pixels of a GDI bitmap, read through a memory DC. */
bool read_bitmap(Handle bitmap, int32_t *width, int32_t *height, std::vector<uint8_t> *rgba)
{
    // Tried first because the DC route below reads colours alone and gives every pixel alpha 255;
    // pixels found here keep their own alpha.
    if (icon_pixels(bitmap, width, height, rgba))
        return true;
    Size size;
    // The cap holds the buffer below to 4096 x 4096 x 4 bytes, 64 MiB.
    if (!gdi::bitmap_size(bitmap, size) || size.cx <= 0 || size.cy <= 0 || size.cx > 4096 || size.cy > 4096)
        return false;
    Handle dc = gdi::create_memory_dc(kNullHandle);
    Handle old = gdi::select_object(dc, bitmap);
    if (old == kNullHandle) {
        gdi::delete_dc(dc);
        return false;
    }
    // Alpha is filled in here for the whole bitmap; the loop writes just the three colour bytes.
    rgba->assign(size_t(size.cx) * size_t(size.cy) * 4, 255);
    for (int32_t y = 0; y < size.cy; ++y)
        for (int32_t x = 0; x < size.cx; ++x) {
            ColorRef c = gdi::get_pixel(dc, x, y);
            uint8_t *p = &(*rgba)[(size_t(y) * size.cx + x) * 4];
            p[0] = colorref_red(c);
            p[1] = colorref_green(c);
            p[2] = colorref_blue(c);
        }
    // The DC's former object goes back first, so the caller's bitmap is not still selected when
    // the DC is deleted.
    gdi::select_object(dc, old);
    gdi::delete_dc(dc);
    *width = size.cx;
    *height = size.cy;
    return true;
}

/* Decodes an image resource into RGBA. */
bool decode_resource(const std::vector<uint8_t> &bytes, image::Image &img)
{
    // Refusing an empty image lets load_bitmap read pixel 0 as its background colour without a
    // check of its own.
    return !bytes.empty() && image::decode(bytes.data(), bytes.size(), img) == Status::Ok && !img.empty() &&
           img.width <= uint32_t(gdi::kMaxBitmapSide) && img.height <= uint32_t(gdi::kMaxBitmapSide);
}

} // namespace

Handle image_list_create(int32_t width, int32_t height, uint32_t flags, int32_t initial, int32_t grow)
{
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide || initial < 0 ||
        initial > kMaxImages || grow < 0 || grow > kMaxImages)
        return kNullHandle;
    auto r = std::make_shared<ImageListRecord>();
    r->width = width;
    r->height = height;
    r->flags = flags;
    // Reserves room only: a new list holds no images, and its count is 0 whatever initial says.
    r->images.reserve(size_t(initial));
    return lists().insert(r);
}

bool image_list_destroy(Handle list) { return lists().remove(list); }

// Cuts a strip into images from left to right and returns the index of the first, or -1. The
// others follow it in order, so a caller can work out each index from the result.
int32_t image_list_add_masked(Handle list, Handle bitmap, ColorRef mask_color)
{
    std::shared_ptr<ImageListRecord> r = lists().get(list);
    int32_t bw = 0, bh = 0;
    std::vector<uint8_t> rgba;
    if (!r || !read_bitmap(bitmap, &bw, &bh, &rgba))
        return -1;
    // Whole images only: a bitmap 50 wide in a list of 16 gives 3 images, and its last 2 columns
    // are ignored. One narrower than an image gives 0 and fails.
    int32_t count = bw / r->width;
    // The whole strip is checked before anything is added, so a strip that does not fit leaves the
    // list as it was.
    if (count <= 0 || int32_t(r->images.size()) + count > kMaxImages)
        return -1;
    int32_t first = int32_t(r->images.size());
    for (int32_t k = 0; k < count; ++k) {
        // Starts as all zero, which is transparent. A bitmap shorter than the list leaves its
        // lower rows that way; a taller one is cut off.
        std::vector<uint8_t> img(size_t(r->width) * size_t(r->height) * 4, 0);
        for (int32_t y = 0; y < std::min(bh, r->height); ++y)
            for (int32_t x = 0; x < r->width; ++x) {
                // Column k * width + x of the strip: image 2 of a list 16 wide has its x = 3 at
                // column 35.
                const uint8_t *s = &rgba[(size_t(y) * bw + size_t(k * r->width + x)) * 4];
                uint8_t *d = &img[(size_t(y) * r->width + x) * 4];
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                // The top byte of mask_color is dropped so that only red, green and blue are
                // compared. Without kImageListMask the colour is ignored and the source alpha
                // stands.
                bool masked = (r->flags & kImageListMask) && make_colorref(s[0], s[1], s[2]) == (mask_color & 0xFFFFFF);
                d[3] = masked ? 0 : s[3];
            }
        r->images.push_back(std::move(img));
    }
    return first;
}

// Adds the whole icon as one image scaled to the list's size, where image_list_add_masked would
// cut a wide bitmap into several. Returns the new index, or -1.
int32_t image_list_add_icon(Handle list, Handle icon)
{
    std::shared_ptr<ImageListRecord> r = lists().get(list);
    int32_t w = 0, h = 0;
    std::vector<uint8_t> rgba;
    if (!r || !read_bitmap(icon, &w, &h, &rgba) || int32_t(r->images.size()) >= kMaxImages)
        return -1;
    std::vector<uint8_t> img(size_t(r->width) * size_t(r->height) * 4, 0);
    // Nearest pixel when the icon is of another size than the list's.
    for (int32_t y = 0; y < r->height; ++y)
        for (int32_t x = 0; x < r->width; ++x) {
            // Rounds down: from 32 to 16 pixels, x = 5 reads column 10; from 16 to 32 it reads
            // column 2. As x stays below the list's width, sx stays below w.
            int32_t sx = x * w / r->width, sy = y * h / r->height;
            std::copy_n(&rgba[(size_t(sy) * w + sx) * 4], 4, &img[(size_t(y) * r->width + x) * 4]);
        }
    r->images.push_back(std::move(img));
    return int32_t(r->images.size()) - 1;
}

// Makes a list from one strip resource: the caller gives the width of an image and the strip's own
// height becomes the list's. A strip taller than kMaxImageSide is refused by image_list_create.
Handle image_list_load_bitmap(uint32_t module, uint32_t id, int32_t width, int32_t grow, ColorRef mask_color)
{
    std::vector<uint8_t> bytes;
    image::Image img;
    if (resource_get_bitmap(ModuleHandle(module), id, &bytes) != Status::Ok || !decode_resource(bytes, img))
        return kNullHandle;
    Handle list = image_list_create(width, int32_t(img.height), kImageListMask | kImageListColor32, 0, grow);
    if (list == kNullHandle)
        return kNullHandle;
    Handle bmp = bitmap_from_rgba(int32_t(img.width), int32_t(img.height), img.rgba.data());
    // A strip narrower than one image counts as a failure, so the caller gets no empty list. The
    // new list is destroyed on this path, since its handle is not returned.
    if (bmp == kNullHandle || image_list_add_masked(list, bmp, mask_color) < 0) {
        gdi::delete_object(bmp);
        image_list_destroy(list);
        return kNullHandle;
    }
    // The list has its own copy of the pixels by now, so the bitmap is no longer needed.
    gdi::delete_object(bmp);
    return list;
}

int32_t image_list_count(Handle list)
{
    std::shared_ptr<ImageListRecord> r = lists().get(list);
    // -1 tells an unknown list from an empty one, which gives 0.
    return r ? int32_t(r->images.size()) : -1;
}

bool image_list_image_size(Handle list, int32_t *width, int32_t *height)
{
    std::shared_ptr<ImageListRecord> r = lists().get(list);
    if (!r)
        return false;
    *width = r->width;
    *height = r->height;
    return true;
}

bool image_list_set_overlay(Handle list, int32_t image, int32_t overlay)
{
    std::shared_ptr<ImageListRecord> r = lists().get(list);
    // The image must already be in the list. Naming an overlay number again replaces its earlier
    // image.
    if (!r || overlay < 1 || overlay > 15 || image < 0 || image >= int32_t(r->images.size()))
        return false;
    r->overlays[overlay] = image;
    return true;
}

bool image_list_draw(Handle list, int32_t index, Handle dc, int32_t x, int32_t y, uint32_t style)
{
    // Holding the shared pointer keeps the record alive through the drawing, even if its handle is
    // removed meanwhile.
    std::shared_ptr<ImageListRecord> r = lists().get(list);
    if (!r || index < 0 || index >= int32_t(r->images.size()))
        return false;
    const bool greyed = (style & kImageDrawDisabled) != 0;
    // Used for the image and then its overlay, so both land on the same origin with the same
    // greying and the same transparency test.
    auto put = [&](const std::vector<uint8_t> &img) {
        for (int32_t j = 0; j < r->height; ++j)
            for (int32_t i = 0; i < r->width; ++i) {
                const uint8_t *p = &img[(size_t(j) * r->width + i) * 4];
                // Alpha is a yes or no here, with no blending: 127 is skipped and 128 is drawn at
                // full strength.
                if (p[3] < 128)
                    continue;
                ColorRef c = make_colorref(p[0], p[1], p[2]);
                if (greyed) {
                    // Its brightness, lifted into the upper half so that
                    // the picture reads as faded against the button face.
                    int32_t const luma = (p[0] * 30 + p[1] * 59 + p[2] * 11) / 100;
                    // Stays within a byte: black gives 128, white 128 + 127 = 255, and pure red,
                    // with a luma of 76, gives 166.
                    uint8_t const g = uint8_t(128 + luma / 2);
                    c = make_colorref(g, g, g);
                }
                gdi::set_pixel_fast(dc, x + i, y + j, c);
            }
    };
    put(r->images[size_t(index)]);
    // The overlay number starts at bit 8 of the style, so 0x0300 within the mask means overlay 3.
    int32_t overlay = int32_t((style & kImageDrawOverlayMask) >> 8);
    // Drawn second so that it covers the image. A number with no image set is passed over, and the
    // call still succeeds.
    if (overlay >= 1 && overlay <= 15 && r->overlays[overlay] >= 0 &&
        r->overlays[overlay] < int32_t(r->images.size()))
        put(r->images[size_t(r->overlays[overlay])]);
    return true;
}

Handle image_list_get_icon(Handle list, int32_t index)
{
    std::shared_ptr<ImageListRecord> r = lists().get(list);
    if (!r || index < 0 || index >= int32_t(r->images.size()))
        return kNullHandle;
    const std::vector<uint8_t> &img = r->images[size_t(index)];
    Handle icon = bitmap_from_rgba(r->width, r->height, img.data());
    // The pixels go along with their alpha, and only once there is a real handle to file them
    // under.
    if (icon != kNullHandle)
        remember_icon(icon, r->width, r->height, img);
    return icon;
}

// Reads one pixel of an image. Either output may be null when the caller wants just the other.
bool image_list_pixel(Handle list, int32_t index, int32_t x, int32_t y, ColorRef *color, bool *opaque)
{
    std::shared_ptr<ImageListRecord> r = lists().get(list);
    if (!r || index < 0 || index >= int32_t(r->images.size()) || x < 0 || y < 0 || x >= r->width ||
        y >= r->height)
        return false;
    const uint8_t *p = &r->images[size_t(index)][(size_t(y) * r->width + x) * 4];
    if (color)
        *color = make_colorref(p[0], p[1], p[2]);
    // The same threshold as in image_list_draw, so the answer matches what would be painted.
    if (opaque)
        *opaque = p[3] >= 128;
    return true;
}

Handle load_bitmap(uint32_t module, uint32_t id, uint32_t flags)
{
    std::vector<uint8_t> bytes;
    image::Image img;
    if (resource_get_bitmap(ModuleHandle(module), id, &bytes) != Status::Ok || !decode_resource(bytes, img))
        return kNullHandle;
    std::vector<uint8_t> &px = img.rgba;
    const size_t n = size_t(img.width) * img.height;
    if (flags & kLoadTransparent) {
        // The top left pixel's colour is the bitmap's background.
        const uint8_t key[3] = {px[0], px[1], px[2]};
        // The key was copied out of px because pixel 0 is itself the first to be replaced;
        // comparing with px[0] afterwards would look for the new colour.
        ColorRef to = system_color(kColorWindow);
        for (size_t i = 0; i < n; ++i)
            if (px[4 * i] == key[0] && px[4 * i + 1] == key[1] && px[4 * i + 2] == key[2]) {
                px[4 * i] = colorref_red(to);
                px[4 * i + 1] = colorref_green(to);
                px[4 * i + 2] = colorref_blue(to);
            }
    }
    if (flags & kLoadMap3dColors) {
        // The three greys of a button's drawing become today's button colours.
        struct Map {
            // Only a pixel with all three channels equal to the grey matches: (192, 192, 192)
            // becomes the button face, while (192, 192, 191) is left alone.
            uint8_t grey;
            SystemColor to;
        } const maps[] = {{128, kColorButtonShadow}, {192, kColorButtonFace}, {223, kColorButtonFace}};
        for (size_t i = 0; i < n; ++i)
            for (const Map &m : maps)
                if (px[4 * i] == m.grey && px[4 * i + 1] == m.grey && px[4 * i + 2] == m.grey) {
                    ColorRef c = system_color(m.to);
                    px[4 * i] = colorref_red(c);
                    px[4 * i + 1] = colorref_green(c);
                    px[4 * i + 2] = colorref_blue(c);
                }
    }
    // The result is fully opaque: any alpha in the resource is dropped, and transparency is only
    // imitated by the colour replacement above.
    for (size_t i = 0; i < n; ++i)
        px[4 * i + 3] = 255;
    return bitmap_from_rgba(int32_t(img.width), int32_t(img.height), px.data());
}

Handle load_icon(uint32_t module, uint32_t id, int32_t width, int32_t height)
{
    std::vector<uint8_t> bytes;
    image::Image img;
    if (resource_get_icon(ModuleHandle(module), id, &bytes) != Status::Ok || !decode_resource(bytes, img))
        return kNullHandle;
    // Zero or less means the image's own size, and a request of 300 becomes 256. Each side is
    // chosen separately, so the proportions may change.
    int32_t w = width > 0 ? std::min(width, kMaxImageSide) : int32_t(img.width);
    int32_t h = height > 0 ? std::min(height, kMaxImageSide) : int32_t(img.height);
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Nearest pixel, rounded down: from 48 to 16 pixels, x = 5 reads column 15.
            size_t sx = size_t(x) * img.width / size_t(w), sy = size_t(y) * img.height / size_t(h);
            std::copy_n(&img.rgba[(sy * img.width + sx) * 4], 4, &rgba[(size_t(y) * w + x) * 4]);
        }
    Handle icon = bitmap_from_rgba(w, h, rgba.data());
    // rgba may be moved away only now, after bitmap_from_rgba has read it.
    if (icon != kNullHandle)
        remember_icon(icon, w, h, std::move(rgba));
    return icon;
}

} // namespace platform::ui
