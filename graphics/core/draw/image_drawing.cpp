/*
 * image_drawing.cpp - the standard draw_3d_image and draw_3d_light
 * actions, and the screen size and place of an image item.
 *
 * Relies on the point arithmetic of the transform part (row vectors times
 * the complete matrix), size_to_device_units for sizes in other units, the
 * clipped image routines of draw/clipped_images, and the texture and
 * material records for the textured path. Sizes and places come from
 * floats: they are computed in double and brought into int32 only after
 * they are known to lie within the image limits, so that a huge or
 * degenerate size draws nothing instead of wrapping around.
 */
#include "draw/image_drawing.h"

#include <cmath>
#include <vector>

#include "attributes/attribute_words.h"
#include "attributes/material.h"
#include "attributes/textures.h"
#include "database/containers.h"
#include "database/geometry_records.h"
#include "draw/clipped_images.h"
#include "update/device_units.h"
#include "update/fan_out.h"
#include "geometry/image.h"
#include "update/device_colors.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"
#include "update/window_drawing.h"

namespace {

/* Callback points an area light is handed to. */
constexpr int32_t CALLBACK_DRAW_3D_POLYGON = 22;
constexpr int32_t CALLBACK_DRAW_3D_GEOMETRY = 27;

/* Rendering switches that scale images by the image scale factors, and
 * those that forbid drawing an image pixel for pixel. */
constexpr uint32_t IMAGE_SCALING_SWITCHES = RO_SWITCH_IMAGE_SCALE | RO_SWITCH_FACE_TRIANGLES;
constexpr uint32_t NO_DIRECT_IMAGE_SWITCHES = RO_SWITCH_FACE_TRIANGLES | RO_SWITCH_FORCE_GRAYSCALE | RO_SWITCH_ATMOSPHERIC;
// Ties the named switches to their bit values, so a renumbered switch stops the build here instead
// of quietly changing which images are scaled or drawn directly.
static_assert(IMAGE_SCALING_SWITCHES == 0x40000100u && NO_DIRECT_IMAGE_SWITCHES == 0x40000042u,
              "image switches");

/* Lighting visibility: faces, edges and markers lit. */
constexpr uint32_t LIGHTING_VISIBILITY = VISIBLE_FACE_LIGHTS | VISIBLE_EDGE_LIGHTS | VISIBLE_MARKER_LIGHTS;
/* The edge kinds an area light's fill drops. */
constexpr uint32_t AREA_LIGHT_DROPPED_EDGES = VISIBLE_EDGES | VISIBLE_INTERIOR_SILHOUETTE_EDGES |
                                              VISIBLE_PERIMETER_EDGES | VISIBLE_ADJACENT_EDGES |
                                              VISIBLE_MESH_QUAD_EDGES | VISIBLE_HARD_EDGES | VISIBLE_NONCULLED_EDGES;
static_assert(LIGHTING_VISIBILITY == 0x1C00 && AREA_LIGHT_DROPPED_EDGES == (0x2 | 0x3F0000), "area light bits");

/* The textured quadrilateral: its colour-list entry flags when tinted,
 * the plane stream value per vertex, coordinates per vertex and the
 * triangle flags. */
constexpr uint32_t TINTED_SPEC_ITEM_FLAGS = SPEC_ITEM_COLOR | 0x8;
constexpr int32_t QUAD_COORDINATES = 3;
constexpr intptr_t QUAD_TRIANGLE_FLAGS = 19;

/* Places and sizes further out than this are no pixels of any device. */
constexpr double COORDINATE_LIMIT = 1 << 30;

/* trunc(value) as an int64, or `fallback` for a value that is not finite
 * or lies beyond COORDINATE_LIMIT. */
int64_t truncated(double value, int64_t fallback)
{
    // The range test comes before the cast because converting an out-of-range double to an integer
    // is undefined. Within the limit the fraction is dropped toward zero: 8.5 gives 8 and -2.5
    // gives -2.
    if (!std::isfinite(value) || std::fabs(value) > COORDINATE_LIMIT)
        return fallback;
    return static_cast<int64_t>(value);
}

/* A side in pixels from a float computation: refused (0) when below 1 or
 * not finite, capped at the side limit. */
int32_t side_in_pixels(double value)
{
    // Infinity is refused here, not capped by the next test. A finite 2.9 becomes 2, 0.9 becomes
    // 0, and a value above IMAGE_SIDE_LIMIT becomes the limit.
    if (!std::isfinite(value) || value < 1.0)
        return 0;
    if (value > IMAGE_SIDE_LIMIT)
        return IMAGE_SIDE_LIMIT;
    return static_cast<int32_t>(value);
}

bool tinted(const tt_net_rendition *rendition)
{
    // The comparison is exact: only a tint of (1, 1, 1) counts as none. Any other value sends the
    // image down the textured path, since the direct path has no place to apply a colour.
    const float *tint = rendition->geometry->image_tint;
    return tint[0] != 1.0f || tint[1] != 1.0f || tint[2] != 1.0f;
}

/* The largest colour index a mapped image uses. */
uint32_t largest_index(const tt_image *image)
{
    uint32_t largest = 0;
    // An image without rows reports 0, so it passes the caller's colour map test whenever the map
    // has at least one entry.
    if (!image->rows)
        return 0;
    for (int32_t i = 0; i < image->height; ++i)
        for (int32_t j = 0; j < image->width; ++j) {
            // Rows are stored as byte pointers. An IMAGE_MAPPED row holds one byte per pixel, and
            // the other mapped format is read as 16-bit values, so the caller must only pass
            // mapped images.
            const uint32_t index = image->format == IMAGE_MAPPED
                                       ? image->rows[i][j]
                                       : reinterpret_cast<const uint16_t *>(image->rows[i])[j];
            largest = index > largest ? index : largest;
        }
    return largest;
}

int32_t color_map_entries(const tt_net_rendition *rendition)
{
    const tt_window_rendition *window = rendition->window;
    // Without a window or a colour map the count is 0. Even index 0 then fails the caller's test,
    // and no mapped image is drawn.
    return window && window->color_map ? window->color_map->entry_count : 0;
}

bool mode_without_depth(int32_t mode)
{
    // These are the modes in which image_display_size sets z to 0. The two lists must stay in
    // step, or draw_direct would use a depth that was never computed.
    return mode == PROJECTION_MODE_IDENTITY || mode == PROJECTION_MODE_PLANAR || mode == PROJECTION_MODE_AFFINE ||
           mode == PROJECTION_MODE_PERSPECTIVE;
}

/* The pixels at their own size, straight to the device image routines. */
void draw_direct(tt_net_rendition *rendition, tt_image *image, int32_t width, int32_t height, float x, float y,
                 float z)
{
    const tt_transform_rendition *t = rendition->transform;
    // The rectangle's four edges are inclusive pixel positions, which is why the counts below add
    // 1: columns from x0 to right number right + 1 - x0.
    const int32_t left = t->pixel_rectangle[0], right = t->pixel_rectangle[1];
    const int32_t bottom = t->pixel_rectangle[2], top = t->pixel_rectangle[3];

    // x0 is the left column and y0 the top row. For x = 10 and width 5 the sum is 10 + 0.5 - 2 =
    // 8.5, so x0 is 8 and the columns run from 8 to 12. INT64_MIN can't come from a valid place,
    // so it serves as the refusal mark.
    int64_t x0 = truncated(static_cast<double>(x) + 0.5 - width / 2, INT64_MIN);
    int64_t y0 = truncated(static_cast<double>(y) + (height + 1) / 2, INT64_MIN);
    if (x0 == INT64_MIN || y0 == INT64_MIN)
        return;
    // The clipping runs in 64 bits, so sums of edges and sides can't overflow. The right and
    // bottom cuts only shorten the counts; the left and top cuts also move the start and record
    // how much of the source to skip.
    int64_t columns = width, rows = height, skipped_columns = 0, skipped_rows = 0;
    if (x0 > int64_t{right} - width + 1) {
        if (x0 >= int64_t{right} + 1)
            return;
        columns = int64_t{right} + 1 - x0;
    }
    // With left = 0, x0 = -3 and 10 columns, 3 columns are skipped, 7 remain and x0 becomes 0. If
    // the part beyond the edge is as wide as what remains, nothing is visible.
    if (x0 < left) {
        if (columns <= left - x0)
            return;
        skipped_columns = left - x0;
        columns -= skipped_columns;
        x0 = left;
    }
    // Rows run downward from y0, so the lowest row is y0 - height + 1. With bottom = 0, y0 = 4 and
    // height 10, the 5 rows at 4 to 0 remain.
    if (y0 < int64_t{bottom} + height - 1) {
        if (y0 < bottom)
            return;
        rows = y0 - bottom + 1;
    }
    // Rows above the top edge are the first rows of the image, so they are skipped in the source
    // and the start moves down to the edge.
    if (y0 > top) {
        if (rows <= y0 - top)
            return;
        skipped_rows = y0 - top;
        rows -= skipped_rows;
        y0 = top;
    }
    if (columns <= 0 || rows <= 0)
        return;

    float depth = 0.0f;
    if (!mode_without_depth(t->projection_mode)) {
        depth = z;
        if (t->depth_clamp == RENDITION_YES)
            depth = depth < 0.0f ? 0.0f : depth > t->maximum_depth ? t->maximum_depth : depth;
    }
    // Both corners are inclusive, hence the - 1 terms: 7 columns from 0 end at 6. The end has the
    // smaller y because rows go down.
    const tt_dc_point start{static_cast<float>(x0), static_cast<float>(y0), depth};
    const tt_dc_point end{static_cast<float>(x0 + columns - 1), static_cast<float>(y0 - (rows - 1)), depth};
    const auto column = static_cast<int32_t>(skipped_columns);
    // Skipped rows are dropped by advancing the row table, while skipped columns are passed on as
    // a number, since each row pointer still points to the start of its row.
    const auto *row_table = reinterpret_cast<const void *const *>(image->rows + skipped_rows);
    // A clip region takes precedence over cutting planes; only when neither applies does the image
    // go straight to the driver action.
    if (t->clip_region)
        draw_image_clipped_by_region(rendition, &start, &end, column, image->format, image->stride, row_table,
                                     nullptr, nullptr, image);
    else if (t->flags & TRANSFORM_CUTTING_PLANES)
        draw_image_cut_by_planes(&start, &end, rendition, column, image->format, image->stride, row_table, nullptr,
                                 nullptr, image);
    else
        rendition->display->actions->draw_dc_image(rendition, &start, &end, column, image->format, image->stride,
                                                   row_table, nullptr, nullptr, image);
}

/* Releases the six texture references and the colour list of a material
 * and makes `texture` its only colour. */
void texture_only_material(tt_material *material, tt_texture *texture)
{
    // The loop variable is a reference to the slot itself, so clearing it changes the material and
    // leaves no pointer to a texture whose reference was given back.
    for (tt_texture *&slot : material->textures) {
        if (slot)
            release_reference(&slot->header);
        slot = nullptr;
    }
    // The old list has to go before the pointer is overwritten, or nothing would refer to it any
    // more. The material must belong to the caller alone, as these releases act on its own
    // references.
    free_color_spec_items(material->diffuse_textures);
    material->diffuse_textures = new_color_spec_item(texture);
    material->flags |= MATERIAL_DIFFUSE_TEXTURE;
}

} // namespace

// Returns -1 when the item has a size and a place, and 0 otherwise. On 0 the outputs are not to be
// used: width and height may already be written when the place is refused. The size is settled
// first, then the position is carried through the matrix as the projection mode demands.
int32_t image_display_size(tt_object_header *item, tt_net_rendition *rendition, int32_t *width, int32_t *height,
                           float *x, float *y, float *z)
{
    if (!item || item->type != TYPE_IMAGE || !rendition || !rendition->transform || !width || !height || !x || !y ||
        !z)
        return 0;
    const auto *image = reinterpret_cast<const tt_image *>(item);
    const int32_t pw = image->width, ph = image->height;
    const uint8_t uw = image->size_units[0], uh = image->size_units[1];

    double w = pw, h = ph;
    // With one unit for both sides only the width is converted, and the height follows from the
    // pixel proportions: a 200 x 100 image converted to width 50 gets height 100 / 200 * 50 = 25.
    // A pixel width of 0 makes the quotient infinite or not a number, which side_in_pixels
    // refuses.
    if (uw != 0 && uw == uh) {
        w = std::trunc(size_to_device_units(rendition, uw, image->size_values[0], static_cast<float>(pw), 0,
                                            nullptr) +
                       0.5);
        h = std::trunc(static_cast<double>(ph) / pw * w);
    } else if (uw != 0 || uh != 0) {
        // With differing units each side stands alone, and a side whose unit is 0 keeps its pixel
        // count.
        if (uw != 0)
            w = std::trunc(
                size_to_device_units(rendition, uw, image->size_values[0], static_cast<float>(pw), 0, nullptr) + 0.5);
        if (uh != 0)
            h = std::trunc(
                size_to_device_units(rendition, uh, image->size_values[1], static_cast<float>(pw), 0, nullptr) + 0.5);
    }
    if (rendition->options && (rendition->options->option_flags[OPTIONS_SWITCH_WORD] & IMAGE_SCALING_SWITCHES) &&
        rendition->geometry) {
        // The scale applies to the already rounded size and the result is cut, not rounded: 25 at
        // scale 1.5 is 37.5 and gives 37.
        w = std::trunc(w * rendition->geometry->image_scale[0]);
        h = std::trunc(h * rendition->geometry->image_scale[1]);
    }
    // A size below one pixel places nothing.
    *width = side_in_pixels(w);
    *height = side_in_pixels(h);
    if (*width < 1 || *height < 1)
        return 0;

    const tt_transform_rendition *t = rendition->transform;
    const float *p = image->position;
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // A transform without a complete matrix leaves the position unchanged.
    const float *m = t->complete ? t->complete->elements : identity;
    // Gives component c of the row vector (p, 1) times the matrix, so the translation sits in
    // elements 12 to 15. Planar mode leaves out the z term.
    auto column = [&](int c, bool with_z) {
        return p[0] * m[c] + p[1] * m[4 + c] + (with_z ? p[2] * m[8 + c] : 0.0f) + m[12 + c];
    };
    switch (t->projection_mode) {
    case PROJECTION_MODE_AFFINE_DEPTH:
        *x = column(0, true);
        *y = column(1, true);
        *z = column(2, true);
        break;
    case PROJECTION_MODE_IDENTITY:
        *x = p[0];
        *y = p[1];
        *z = 0.0f;
        break;
    case PROJECTION_MODE_PLANAR:
        *x = column(0, false);
        *y = column(1, false);
        *z = 0.0f;
        break;
    case PROJECTION_MODE_AFFINE:
        *x = column(0, true);
        *y = column(1, true);
        *z = 0.0f;
        break;
    case PROJECTION_MODE_PERSPECTIVE_DEPTH:
    case PROJECTION_MODE_PERSPECTIVE: {
        const float w4 = column(3, true);
        // Written as a negated comparison so that a w that is not a number is refused too, along
        // with points at or before the near limit. It must precede the divisions.
        if (!(w4 > t->near_limit))
            return 0;
        *x = column(0, true) / w4;
        *y = column(1, true) / w4;
        *z = t->projection_mode == PROJECTION_MODE_PERSPECTIVE ? 0.0f : column(2, true) / w4;
        break;
    }
    // An unlisted mode still counts as success and places the image at the origin.
    default: *x = *y = *z = 0.0f; break;
    }
    return -1;
}

// Chooses between two routes: an image shown at its own pixel size with no colour change goes to
// draw_direct, and everything else becomes a textured quadrilateral. Both start from the size and
// place image_display_size returns.
void default_draw_3d_image(tt_net_rendition *rendition, tt_object_header *item)
{
    if (!rendition || !rendition->display || !rendition->display->actions || !item || item->type != TYPE_IMAGE)
        return;
    auto *image = reinterpret_cast<tt_image *>(item);
    // One index beyond the colour map drops the whole image before any work is done. The test
    // scans every pixel, so its cost grows with the image area.
    if ((image->format == IMAGE_MAPPED || image->format == IMAGE_MAPPED_16) &&
        largest_index(image) >= static_cast<uint32_t>(color_map_entries(rendition)))
        return;
    int32_t width = 0, height = 0;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    if (!image_display_size(item, rendition, &width, &height, &x, &y, &z) || width < 1 || height < 1)
        return;
    const bool tint = tinted(rendition);
    const uint32_t switches = rendition->options->option_flags[OPTIONS_SWITCH_WORD];
    // Direct drawing copies pixels one to one, so it can neither resize nor recolour. A 64 x 64
    // image shown at 64 x 64 qualifies; shown at 65 x 64, or with a tint, it goes to the texture
    // route.
    if (width == image->width && height == image->height && !tint &&
        !rendition->display->options.force_gray_scale && !(switches & NO_DIRECT_IMAGE_SWITCHES)) {
        if (image->rows)
            draw_direct(rendition, image, width, height, x, y, z);
        return;
    }
    tt_texture *texture = copy_texture_definition(nullptr);
    // The temporary texture is about to point at the image, so the image gets a reference for it
    // first. The release below gives back this routine's hold on the texture.
    add_reference(item);
    texture->image = image;
    draw_image_as_texture(rendition, texture, tint, width, height, x, y, z);
    release_reference(&texture->header);
}

// Draws the texture on a w x h rectangle centred on (x, y). All changes go to a clone of the
// rendition, so the caller's stays as it was, and the caller keeps and releases its own reference
// to the texture.
void draw_image_as_texture(tt_net_rendition *rendition, tt_texture *texture, bool tint, int32_t w, int32_t h,
                           float x, float y, float z)
{
    if (!rendition || !rendition->display || !rendition->display->actions || !texture)
        return;
    tt_net_rendition *r = clone_net_rendition(rendition);
    // The face part may be shared with the original rendition, so it must be made writable before
    // the edits below. The returned pointer replaces r, and face is read only afterwards.
    r = modify_face_rendition(r);
    tt_face_rendition *face = r->face;
    // Lights are removed along with their visibility bits so that shading doesn't alter the
    // image's colours.
    release_light_list(face->lights);
    face->lights = nullptr;
    face->visibility_bits &= ~VISIBLE_FACE_LIGHTS;
    tt_material *material = &face->front->material;
    texture_only_material(material, texture);
    face->front->texture_flag = RENDITION_YES;
    if (tint) {
        // Relies on texture_only_material having just installed a one-entry list, so the flags
        // land on the image's own texture. The tint goes in as the diffuse colour.
        material->diffuse_textures->flags |= TINTED_SPEC_ITEM_FLAGS;
        for (int k = 0; k < 3; ++k)
            material->diffuse[k] = r->geometry->image_tint[k];
        material->flags |= MATERIAL_DIFFUSE;
    }

    const tt_transform_rendition *t = r->transform;
    const float d = t->depth_clamp == RENDITION_YES ? z : 0.5f * t->maximum_depth;
    // Halves are taken in float so that odd sizes stay centred: width 5 at x = 10 spans 7.5 to
    // 12.5.
    const float hw = 0.5f * static_cast<float>(w), hh = 0.5f * static_cast<float>(h);
    // The corners zigzag, left low, left high, right low, right high, the order a triangle strip
    // needs to cover the rectangle with two triangles.
    const tt_dc_point points[4] = {
        {x - hw, y - hh, d}, {x - hw, y + hh, d}, {x + hw, y - hh, d}, {x + hw, y + hh, d}};
    // One triple per corner in the same order: (0,0), (0,1), (1,0), (1,1), each with a third value
    // of 0. Reordering the points means reordering these too.
    const float coordinates[4 * QUAD_COORDINATES] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
    const float planes[16] = {0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0};
    r->display->actions->draw_dc_textured_polytriangle(r, 4, points, nullptr, planes, coordinates, QUAD_COORDINATES,
                                                       QUAD_TRIANGLE_FLAGS);
    free_net_rendition(r);
}

// Only an area light with points draws anything: its outline is turned into a temporary polygon
// and sent down the usual polygon route. Lit faces, edges or markers select the special fill,
// plain visible faces keep the rendition's own look, and otherwise nothing is drawn.
void default_draw_3d_light(tt_net_rendition *rendition, tt_object_header *item)
{
    if (!rendition || !rendition->display || !rendition->display->actions || !item || item->type != TYPE_LIGHT)
        return;
    const auto *light = reinterpret_cast<const tt_light *>(item);
    if (light->kind != LIGHT_AREA || light->point_count <= 0 || !light->points)
        return;
    const uint32_t visibility = rendition->options->visibility;
    tt_net_rendition *r = nullptr;
    if (visibility & LIGHTING_VISIBILITY) {
        r = clone_net_rendition(rendition);
        r = modify_face_rendition(r);
        tt_face_rendition *face = r->face;
        face->drawing_mode = FACE_DRAW_FACES;
        face->visibility_bits &= ~AREA_LIGHT_DROPPED_EDGES;
        const tt_display *display = r->display;
        // In direct mode the colour becomes white with the top byte kept, so 0x80123456 turns into
        // 0x80FFFFFF. Otherwise the value is an index, the last of the allotted colours: first 10
        // with 20 allotted gives 29.
        if (display->device.color_mode == COLOR_MODE_DIRECT)
            face->front_color = (face->front_color & 0xFF000000u) | 0x00FFFFFFu;
        else
            face->front_color =
                static_cast<uint32_t>(display->geometry.first_fixed_color + display->geometry.allotted_colors - 1);
        release_light_list(face->lights);
        face->lights = new_light_list(r->display);
        r = modify_transform_rendition(r);
        // With back faces kept, the light's polygon shows from either side.
        r->transform->flags &= ~TRANSFORM_CULL_BACK_FACES;
        r = modify_options_rendition(r);
        for (int k = 0; k < 3; ++k)
            r->options->ambient[k] = r->options->light_color[k];
    } else if (visibility & VISIBLE_FACES) {
        // Both drawing branches leave a clone in r, so the single free at the end serves both, and
        // the return below happens before anything is allocated.
        r = clone_net_rendition(rendition);
    } else {
        return;
    }

    // The polygon gets a copy of the points, so a callback routine that writes to them doesn't
    // change the light. The count is widened before the multiplication; 4 points take 12 floats.
    // The vector must outlive the drawing call.
    std::vector<float> points(light->points, light->points + 3 * static_cast<size_t>(light->point_count));
    tt_polygon polygon{};
    polygon.line.geometry.header.type = TYPE_POLYGON;
    // The record lives on the stack and counts this routine as its one holder, so a balanced add
    // and release during drawing never brings the count to zero. A callback must not keep the
    // pointer after it returns.
    polygon.line.geometry.header.reference_count = 1;
    polygon.line.geometry.header.change_flags = CHANGED_NEW_GEOMETRY;
    polygon.line.points = points.data();
    polygon.line.point_count = light->point_count;
    polygon.line.point_capacity = light->point_count;
    using polygon_routine = void (*)(tt_net_rendition *, tt_object_header *);
    // The most specific binding wins: a polygon routine first, then a general geometry routine,
    // and the driver's own action only if neither is bound. A bound routine replaces the default
    // drawing.
    auto routine = reinterpret_cast<polygon_routine>(bound_single_primitive(r, CALLBACK_DRAW_3D_POLYGON));
    if (!routine)
        routine = reinterpret_cast<polygon_routine>(bound_single_primitive(r, CALLBACK_DRAW_3D_GEOMETRY));
    if (routine)
        routine(r, &polygon.line.geometry.header);
    else
        r->display->actions->draw_3d_polygon(r, &polygon);
    free_net_rendition(r);
}

namespace {

// Registration happens in the constructor of a static object, while statics are being initialised.
// The order across source files is not fixed, so the setters called here must not depend on
// another file's dynamic initialisation.
struct image_drawing_registration {
    image_drawing_registration()
    {
        set_standard_action(&tt_driver_actions::draw_3d_image, &default_draw_3d_image);
        set_standard_action(&tt_driver_actions::draw_3d_light, &default_draw_3d_light);
        // The current table is fetched, one slot is changed and the whole is stored again, so
        // services registered by others are kept.
        tt_window_draw_services services = window_draw_services();
        services.image_display_size = &image_display_size;
        set_window_draw_services(&services);
    }
} const image_drawing_registration_instance;

} // namespace
