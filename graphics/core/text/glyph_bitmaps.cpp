/*
 * glyph_bitmaps.cpp - cached glyphs drawn as device dots and as textured
 * 3D quadrilaterals (see glyph_bitmaps.h).
 */
#include "text/glyph_bitmaps.h"

#include <algorithm>
#include <vector>

#include "attributes/attribute_words.h"
#include "attributes/material.h"
#include "attributes/textures.h"
#include "database/containers.h"
#include "update/draw_flags.h"
#include "update/point_transforms.h"
#include "geometry/image.h"
#include "runtime/object.h"
#include "text/glyph_cache.h"
#include "text/stroked_text.h"
#include "update/depth_sort_capture.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

/* ---- dots ---- */

/* Collects dots and hands them on GLYPH_DOT_BATCH at a time. */
class dot_batch {
public:
    // The top byte of the colour is cleared here so that add() can put each dot's own alpha there
    // with a plain OR; `coverage` decides which driver action flush() calls.
    dot_batch(tt_net_rendition *rendition, bool coverage, uint32_t color, float z)
        : rendition_(rendition), coverage_(coverage), color_(color & 0x00FFFFFFu), z_(z)
    {
    }
    // The last, partly filled batch goes out here, so the object must be destroyed while the
    // rendition it points to still exists.
    ~dot_batch() { flush(); }
    // A copy would hold the same pending dots and send them a second time from its own destructor.
    dot_batch(const dot_batch &) = delete;
    dot_batch &operator=(const dot_batch &) = delete;

    // On entry count_ is below GLYPH_DOT_BATCH, because a full batch is flushed at once and the
    // count restarts at 0; the array writes need no further check.
    void add(int64_t x, int64_t y, uint8_t alpha)
    {
        points_[count_] = {static_cast<float>(x), static_cast<float>(y), z_};
        colors_[count_] = color_ | (static_cast<uint32_t>(alpha) << 24);
        if (++count_ == GLYPH_DOT_BATCH)
            flush();
    }

    void flush()
    {
        // Reached with nothing pending when no dot was visible, or when the last add() had just
        // filled and sent a batch.
        if (count_ == 0)
            return;
        const tt_driver_actions *table = rendition_->display->actions;
        // The colour array is filled for both kinds of glyph but handed over only for coverage
        // glyphs; plain dots take their colour from the rendition's line part.
        if (coverage_)
            table->draw_dc_colorized_dots(rendition_, count_, points_, colors_, 0);
        else
            table->draw_dc_dots(rendition_, count_, points_);
        count_ = 0;
    }

private:
    tt_net_rendition *rendition_;
    bool coverage_;
    uint32_t color_;
    float z_;
    int32_t count_ = 0;
    tt_dc_point points_[GLYPH_DOT_BATCH];
    uint32_t colors_[GLYPH_DOT_BATCH];
};

/* A device coordinate truncated toward zero, kept within +-2^40 (NaN
 * becomes 0): a box far off the window, or not a number at all, must not
 * overflow the conversion, and sums of such values stay in 64 bits. */
int64_t device_int(float value)
{
    constexpr double LIMIT = 1099511627776.0;  // 2^40
    const double v = value;
    // NaN is the one value unequal to itself. std::clamp would pass it through, and converting it
    // to an integer is undefined.
    if (!(v == v))
        return 0;
    return static_cast<int64_t>(std::clamp(v, -LIMIT, LIMIT));
}

// Gives both formats one 0 to 255 scale. In a 1-bit glyph column 10 is read from byte 1 with mask
// 0x80 >> 2 = 0x20. Column and row are not checked, so callers must keep them inside the glyph.
uint8_t glyph_pixel(const tt_glyph_bitmap *glyph, int32_t column, int32_t row)
{
    const uint8_t *line = glyph->bitmap + static_cast<size_t>(row) * static_cast<size_t>(glyph->bytes_per_row);
    if (glyph->format == GLYPH_FORMAT_BITS)
        return (line[column / 8] & (0x80 >> (column % 8))) ? 255 : 0;
    return line[column];
}

// Gate for the drawing and texture functions: glyph_pixel relies on the pixels being present and
// on rows long enough for the width.
bool readable(const tt_glyph_bitmap *glyph)
{
    if (!glyph || !glyph->bitmap || glyph->width <= 0 || glyph->height <= 0)
        return false;
    // A 1-bit row is rounded up to whole bytes, so a width of 10 needs at least 2 bytes; a
    // coverage row needs one byte per pixel.
    const int32_t least_row = glyph->format == GLYPH_FORMAT_BITS ? (glyph->width + 7) / 8 : glyph->width;
    return glyph->bytes_per_row >= least_row;
}

/* The visible part of the W x H box whose top-left pixel is (x0, top):
 * columns [c0, c1) and rows [r0, r1), row r at device y = top - r. */
struct visible_window {
    // The window is empty when c0 >= c1 or r0 >= r1; the bounds may then even be crossed, so test
    // before using them as a size.
    int64_t c0, c1, r0, r1;
};

// The clip edges are inclusive, hence the + 1 on the upper bounds. With x0 = -5, w = 20 and a clip
// from 0 to 99, c0 is 5 and c1 is min(20, 105) = 20. Rows count downwards while device y grows
// upwards, so the clip's top edge limits r0 and its bottom edge r1.
visible_window visible_part(const tt_net_rendition *r, int64_t x0, int64_t top, int64_t w, int64_t h)
{
    const int32_t *clip = r->transform->pixel_rectangle;  // left, right, bottom, top
    visible_window v{};
    v.c0 = std::max<int64_t>(0, clip[0] - x0);
    v.c1 = std::min<int64_t>(w, clip[1] - x0 + 1);
    v.r0 = std::max<int64_t>(0, top - clip[3]);
    v.r1 = std::min<int64_t>(h, top - clip[2] + 1);
    return v;
}

/* Dots of an unscaled glyph from its run form. */
void dots_from_runs(const tt_glyph_bitmap *glyph, const visible_window &v, int64_t x0, int64_t top, dot_batch *out)
{
    // The first byte tells the kind of run form. 1-bit glyphs follow as triples of start column,
    // row and length: 3, 5, 4 means columns 3 to 6 of row 5. Coverage glyphs follow as groups of a
    // value and a pair count, then that many column and row pairs.
    const uint8_t *p = glyph->runs;
    const uint8_t *end = glyph->runs + glyph->run_length;
    if (p == end)
        return;
    if (*p++ == GLYPH_RUNS_BITS) {
        for (; end - p >= 3; p += 3) {
            const int32_t row = p[1];
            if (row < v.r0 || row >= v.r1)
                continue;
            // The run is cut to the visible columns before the loop; a run wholly outside gives
            // first >= last and adds nothing.
            const int64_t first = std::max<int64_t>(p[0], v.c0);
            const int64_t last = std::min<int64_t>(p[0] + p[2], v.c1);
            for (int64_t c = first; c < last; ++c)
                out->add(x0 + c, top - row, 255);
        }
        return;
    }
    while (end - p >= 2) {
        const uint8_t value = p[0];
        const int32_t pairs = p[1];
        p += 2;
        // A group that claims more pairs than there are bytes left ends the drawing instead of
        // reading past the buffer.
        if (end - p < 2 * pairs)
            return;
        for (int32_t k = 0; k < pairs; ++k, p += 2) {
            const int32_t c = p[0], row = p[1];
            if (c >= v.c0 && c < v.c1 && row >= v.r0 && row < v.r1)
                out->add(x0 + c, top - row, value);
        }
    }
}

/* Dots of a glyph sampled at the nearest pixel into a W x H box. */
void dots_by_sampling(const tt_glyph_bitmap *glyph, const visible_window &v, int64_t x0, int64_t top, int64_t w,
                      int64_t h, dot_batch *out)
{
    // Each box pixel is mapped back to a glyph pixel by integer division: with a glyph 10 rows
    // high in a box of 20, box row 13 reads glyph row 6. Since row < h, the source row stays below
    // the glyph's height, and likewise for columns. The division needs w and h above 0, which the
    // caller has checked.
    for (int64_t row = v.r0; row < v.r1; ++row) {
        const auto source_row = static_cast<int32_t>(row * glyph->height / h);
        for (int64_t c = v.c0; c < v.c1; ++c) {
            const auto source_column = static_cast<int32_t>(c * glyph->width / w);
            const uint8_t value = glyph_pixel(glyph, source_column, source_row);
            // Empty pixels send no dot, so the background shows through.
            if (value)
                out->add(x0 + c, top - row, value);
        }
    }
}

/* ---- textures ---- */

constexpr uint8_t GLYPH_TILING_CLAMP = 1;
constexpr uint8_t GLYPH_INTERPOLATION_OFF = 0;
constexpr uint8_t GLYPH_DECIMATION_ANISOTROPIC = 7;
/* Flags of the glyph texture's entry in the diffuse list: written with
 * its colour, modulating it. */
constexpr uint32_t GLYPH_SPEC_ITEM_FLAGS = SPEC_ITEM_COLOR | 0x8;

/* A material that draws only the glyph texture modulated by `color` (a
 * device colour word: bytes blue, green, red, alpha). */
void make_glyph_material(tt_material_rendition *record, tt_texture *texture, uint32_t color)
{
    // The record is changed in place, so it must belong to the caller's own rendition. References
    // held by the old texture slots and the old diffuse list are given up before they are
    // replaced.
    tt_material *material = &record->material;
    for (tt_texture *&slot : material->textures) {
        if (slot)
            release_reference(&slot->header);
        slot = nullptr;
    }
    free_color_spec_items(material->diffuse_textures);
    material->diffuse_textures = new_color_spec_item(texture);
    material->diffuse_textures->flags |= GLYPH_SPEC_ITEM_FLAGS;
    // The word 0x00FF8000 gives red 1.0, green 128 / 255 = 0.502 and blue 0. The alpha byte is not
    // used here.
    material->diffuse[0] = static_cast<float>((color >> 16) & 0xff) / 255.0f;
    material->diffuse[1] = static_cast<float>((color >> 8) & 0xff) / 255.0f;
    material->diffuse[2] = static_cast<float>(color & 0xff) / 255.0f;
    material->flags |= MATERIAL_DIFFUSE | MATERIAL_DIFFUSE_TEXTURE;
    record->texture_flag = RENDITION_YES;
}

// True when either kind of z-buffer is in force for the rendition or the device itself has depth
// bits. The 3D path defers the glyph's transparency only in that case.
bool depth_ordered(const tt_net_rendition *r)
{
    const uint32_t in_force = r->flags ? r->flags->words[0] : 0;
    if (in_force & (RENDITION_HARDWARE_Z_BUFFER | RENDITION_SOFTWARE_Z_BUFFER))
        return true;
    return r->display && r->display->device.z_depth_bits > 0;
}

} // namespace

void default_draw_dc_glyph_bitmap(tt_net_rendition *rendition, const tt_dc_point *corners,
                                  const tt_glyph_bitmap *glyph)
{
    if (!rendition || !rendition->display || !corners || !readable(glyph))
        return;
    // Both edges count as pixels: left 10 and right 17 give trunc(8.49) = 8. Only the left-bottom,
    // right-bottom and left-top corners enter the size, so a turned box is still filled as an
    // axis-aligned one.
    const int64_t w = device_int(corners[2].x - corners[0].x + 1.49f);
    const int64_t h = device_int(corners[1].y - corners[0].y + 1.49f);
    if (w <= 0 || h <= 0)
        return;
    const int64_t x0 = device_int(corners[1].x);
    const int64_t top = device_int(corners[1].y);
    const auto z = static_cast<float>(device_int(corners[0].z));
    auto *g = const_cast<tt_glyph_bitmap *>(glyph);  // the cache's entry: its run form is filled in here
    // Run forms store columns and rows in single bytes, which is why larger glyphs are left
    // without one and get sampled instead.
    if (!g->runs && g->width < 256 && g->height < 256)
        encode_glyph_runs(g);

    const bool coverage = glyph->format != GLYPH_FORMAT_BITS;
    // All changes below go to this clone, which is freed at the end, so the caller's rendition
    // keeps its line and transform parts.
    tt_net_rendition *r = clone_net_rendition(rendition);
    if (!coverage) {
        tt_line_rendition *line = text_line_part(r);
        if (r->line != line) {
            // The new part is counted before the old one is released, as the clone will give up
            // its own reference to it when freed.
            ++line->reference_count;
            release_line_rendition(r->line);
            r->line = line;
        }
    }
    // The dots are clipped here already.
    if (!(r->transform->flags & TRANSFORM_NO_CLIPPING_NEEDED)) {
        r = modify_transform_rendition(r);
        r->transform->flags |= TRANSFORM_NO_CLIPPING_NEEDED;
    }
    const visible_window v = visible_part(r, x0, top, w, h);
    if (v.c0 < v.c1 && v.r0 < v.r1) {
        // The batch lives only in this block: its destructor sends the remaining dots before r is
        // freed below. Without a text part the colour is 0, black.
        dot_batch batch(r, coverage, rendition->text ? rendition->text->color : 0, z);
        const bool upright = corners[0].x == corners[1].x && corners[2].x == corners[3].x &&
                             corners[0].y == corners[2].y && corners[1].y == corners[3].y;
        // Runs carry glyph positions one to one, so they serve only an unscaled, upright box;
        // `glyph` and `g` are the same object, so a run form built above is used at once.
        if (w == glyph->width && h == glyph->height && upright && g->runs)
            dots_from_runs(glyph, v, x0, top, &batch);
        else
            dots_by_sampling(glyph, v, x0, top, w, h, &batch);
    }
    free_net_rendition(r);
}

// A 10 x 14 glyph needs 16 and gets 16; a 10 x 15 glyph needs 17 and gets 32. Doubling stops at
// IMAGE_SIDE_LIMIT, so the result can be smaller than needed and the caller has to compare.
int32_t glyph_texture_size(int32_t width, int32_t height)
{
    const int32_t least = std::max({4, width + 2, height + 2});
    int32_t side = 4;
    while (side < least && side < IMAGE_SIDE_LIMIT)
        side *= 2;
    return side;
}

void make_glyph_texture(tt_glyph_bitmap *glyph, int32_t smooth)
{
    if (!readable(glyph) || glyph->texture)
        return;
    const int32_t side = glyph_texture_size(glyph->width, glyph->height);
    if (side < glyph->width + 2 || side < glyph->height + 2)
        return;  // beyond the largest image side
    // The vector starts zeroed, so alpha is 0 everywhere. Colour is then white in every pixel,
    // clear ones included, so that filtering across the glyph's edge blends alpha without
    // darkening the text colour.
    std::vector<uint8_t> pixels(static_cast<size_t>(side) * static_cast<size_t>(side) * 4);
    for (size_t i = 0; i < pixels.size(); i += 4)
        pixels[i] = pixels[i + 1] = pixels[i + 2] = 255;
    for (int32_t row = 0; row < glyph->height; ++row) {
        // With side 16 and height 10 the glyph takes image rows 5 to 14, leaving row 15 clear.
        const size_t image_row = static_cast<size_t>(side - glyph->height - 1 + row);
        for (int32_t c = 0; c < glyph->width; ++c)
            pixels[(image_row * static_cast<size_t>(side) + static_cast<size_t>(c)) * 4 + 3] =
                glyph_pixel(glyph, c, row);
    }
    tt_image *image = new_image_record(side, side, IMAGE_RGBA, pixels.data());
    if (!image)
        return;
    tt_texture *texture = copy_texture_definition(nullptr);
    texture->options |= TEXTURE_RESOLVED | TEXTURE_TRANSPARENT | TEXTURE_DECIMATION | TEXTURE_TILING;
    texture->decimation = GLYPH_DECIMATION_ANISOTROPIC;
    texture->tiling = GLYPH_TILING_CLAMP;
    if (!smooth) {
        texture->options |= TEXTURE_INTERPOLATION;
        texture->interpolation = GLYPH_INTERPOLATION_OFF;
    }
    texture->image = image;
    // Attached only once complete; every early return leaves the glyph without a texture, which
    // the 3D drawing tests for. As a glyph with a texture is skipped above, `smooth` counts only
    // at the first build.
    glyph->texture = texture;
}

void default_draw_3d_glyph_bitmap(tt_net_rendition *rendition, const tt_dc_point *corners,
                                  const tt_glyph_bitmap *glyph)
{
    if (!rendition || !rendition->display || !corners || !readable(glyph) || !rendition->transform->complete)
        return;
    // Each part is passed through its modify function before being written, and r is taken anew
    // from each result, so the caller's rendition is not touched.
    tt_net_rendition *r = clone_net_rendition(rendition);
    r = modify_effects_rendition(r);
    r->effects->transparency_deferred = depth_ordered(r) ? RENDITION_YES : 0;
    r->effects->transparency_style = 1;  // blended
    r = modify_face_rendition(r);
    // A glyph is never lit: its colour is the text colour whatever the lights.
    release_light_list(r->face->lights);
    // Cleared after the release so that freeing the rendition does not release the list again.
    r->face->lights = nullptr;
    r = modify_transform_rendition(r);

    auto *g = const_cast<tt_glyph_bitmap *>(glyph);  // the cache's entry keeps its texture
    if (!g->texture)
        make_glyph_texture(g, r->options && (r->options->anti_alias & ANTI_ALIAS_TEXT) ? 1 : 0);
    if (!g->texture) {
        free_net_rendition(r);
        return;
    }
    make_glyph_material(r->face->front, g->texture, r->text ? r->text->color : 0);

    const auto s = static_cast<float>(g->texture->image ? g->texture->image->width : 1);
    const auto w = static_cast<float>(glyph->width), h = static_cast<float>(glyph->height);
    // For w = 10 and s = 16 the range runs from 0.0625 - 0.075 = -0.0125 to 0.075 + 0.625 + 0.0625
    // = 0.7625. The low end falls just outside the image, where the texture's clamp tiling keeps
    // it from wrapping to the far side. w and h are above 0, as readable() has checked.
    const float u_low = 1.0f / s - (w + 2.0f) / (w * s);
    const float u_high = (w + 2.0f) / (w * s) + w / s + 1.0f / s;
    const float v_low = 1.0f / s - (h + 2.0f) / (h * s);
    const float v_high = (h + 2.0f) / (h * s) + h / s + 1.0f / s;
    // Pairs of u and v in the order of the corners: left bottom, left top, right bottom, right
    // top.
    const float parameters[8] = {u_low, v_low, u_low, v_high, u_high, v_low, u_high, v_high};

    float in[12];
    for (int i = 0; i < 4; ++i) {
        in[3 * i] = corners[i].x;
        in[3 * i + 1] = corners[i].y;
        in[3 * i + 2] = corners[i].z;
    }
    float out[12], wv[4];
    uint8_t codes[4];
    const tt_transform_rendition *t = r->transform;
    const float box[4] = {static_cast<float>(t->pixel_rectangle[0]), static_cast<float>(t->pixel_rectangle[1]),
                          static_cast<float>(t->pixel_rectangle[2]), static_cast<float>(t->pixel_rectangle[3])};
    point_transform_for(t->projection_mode)(t, 4, in, t->complete->elements, box, out, wv, codes);
    // One corner behind the near limit drops the whole quadrilateral; it is not cut at the limit.
    bool behind = false;
    for (const uint8_t code : codes)
        behind = behind || (code & OUTCODE_BEHIND);
    if (!behind) {
        const tt_dc_point points[4] = {
            {out[0], out[1], out[2]}, {out[3], out[4], out[5]}, {out[6], out[7], out[8]}, {out[9], out[10], out[11]}};
        // Zero means no replay of the sorted items is running, so the strip is captured for it.
        // During the replay it must go straight to the driver, or it would be captured again
        // instead of drawn.
        if (r->display->sorted_transparency == 0)
            capture_dc_textured_polytriangle(r, 4, points, nullptr, nullptr, parameters, 2, GLYPH_QUAD_TEXTURE_FLAGS);
        else
            r->display->actions->draw_dc_textured_polytriangle(r, 4, points, nullptr, nullptr, parameters, 2,
                                                               GLYPH_QUAD_TEXTURE_FLAGS);
    }
    free_net_rendition(r);
}

namespace {

// The constructor of the constant instance below installs both defaults during static
// initialisation, so no explicit setup call is needed.
struct glyph_bitmap_registration {
    glyph_bitmap_registration()
    {
        set_standard_action(&tt_driver_actions::draw_dc_glyph_bitmap, &default_draw_dc_glyph_bitmap);
        set_standard_action(&tt_driver_actions::draw_3d_glyph_bitmap, &default_draw_3d_glyph_bitmap);
    }
} const glyph_bitmap_registration_instance;

} // namespace
