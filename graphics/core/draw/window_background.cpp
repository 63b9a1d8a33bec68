/*
 * window_background.cpp - the window background actions: solid, hatched,
 * gradient and textured backgrounds, the rectangle fill, and the interrupt
 * test the window actions share (see window_background.h).
 *
 * Every rendition changed here is a private clone released before the
 * action returns, so the caller's rendition and the parts it shares stay
 * as they were; a background texture resolved or made for the call is
 * released at its end.
 */
#include "draw/window_background.h"

#include <algorithm>
#include <cstring>

#include "attributes/fill_patterns.h"
#include "attributes/material.h"
#include "attributes/reconcile.h"
#include "attributes/textures.h"
#include "database/geometry_records.h"
#include "geometry/image.h"
#include "runtime/events.h"
#include "runtime/object.h"
#include "runtime/world.h"
#include "update/device_colors.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

/* The window actions poll for an interrupt once every this many calls
 * while no interrupt thread raises the thread's flag. */
constexpr int32_t WINDOW_POLL_PERIOD = 512;

/* How far beyond the clip rectangle, in frame-line widths, a background
 * may reach: enough to cover the frame and a wide line's end. */
constexpr int32_t CLIP_WIDENING = 3;

/* The textured quad lies this fraction of the far depth away, just in
 * front of it, so that a depth-tested driver keeps it behind everything. */
constexpr float TEXTURED_DEPTH_FACTOR = 0.999f;
/* The gradient lies this many depth units in front of the far depth. */
constexpr float GRADIENT_DEPTH_OFFSET = 1.0f;

/* The per-vertex values of the textured quad: the quad is unlit and shows
 * the texture, every corner alike. */
constexpr float TEXTURED_VERTEX_VALUES[4] = {0.0f, 0.0f, 1.0f, 0.0f};

/* Polls of the window actions on this thread: 0 before the first, then 1
 * .. WINDOW_POLL_PERIOD. */
thread_local int32_t t_window_polls = 0;

/* ---- colours as bytes ---- */

/* A colour as blue, green, red, alpha bytes (the device colour word's
 * memory order). */
struct color_bytes {
    uint8_t b[4];
};

color_bytes bytes_of_word(uint32_t word)
{
    color_bytes c;
    std::memcpy(c.b, &word, 4);
    return c;
}

uint32_t word_of_bytes(const color_bytes &c)
{
    uint32_t word;
    std::memcpy(&word, c.b, 4);
    return word;
}

uint8_t unit_byte(float value)
{
    const float scaled = value * 255.99f;
    return static_cast<uint8_t>(std::clamp(static_cast<int32_t>(scaled), 0, 255));
}

/* The end colour of a gradient from a device colour of the display. */
color_bytes gradient_end(const tt_display *display, uint32_t word)
{
    switch (display->device.color_mode) {
    case COLOR_MODE_DIRECT:
        return bytes_of_word(word);
    case COLOR_MODE_MAPPED: {
        color_bytes c{{0, 0, 0, 255}};
        const uint32_t index = word & 0xFFFFu;
        if (display->color_table && static_cast<int64_t>(index) < display->color_table_count) {
            const float *rgb = display->color_table + 3 * static_cast<size_t>(index);
            c.b[2] = unit_byte(rgb[0]);
            c.b[1] = unit_byte(rgb[1]);
            c.b[0] = unit_byte(rgb[2]);
        }
        return c;
    }
    default: {
        // A grey-level display's colour is its level.
        const int32_t top = display->device.intensity_levels - 1;
        const uint8_t g = top > 0 ? unit_byte(static_cast<float>(word) / static_cast<float>(top)) : 0;
        return color_bytes{{g, g, g, 255}};
    }
    }
}

/* a + t (b - a), channel by channel, each truncated to a byte. */
color_bytes mix(const color_bytes &a, const color_bytes &b, float t)
{
    color_bytes c;
    for (int k = 0; k < 4; ++k) {
        const float v = static_cast<float>(a.b[k]) + t * (static_cast<float>(b.b[k]) - static_cast<float>(a.b[k]));
        c.b[k] = static_cast<uint8_t>(std::clamp(static_cast<int32_t>(v), 0, 255));
    }
    return c;
}

/* ---- rectangles ---- */

/* A pixel rectangle as four integers: left, right, bottom, top. */
struct pixel_box {
    int32_t x0, x1, y0, y1;
};

/* The clip rectangle of the pass, widened by three frame-line widths. */
pixel_box widened_clip(const tt_net_rendition *r)
{
    const int32_t widen = CLIP_WIDENING * window_frame_line_width(r->display);
    const int32_t *clip = r->transform->unframed_rectangle;
    return {clip[0] - widen, clip[1] + widen, clip[2] - widen, clip[3] + widen};
}

pixel_box clamp_to_clip(const tt_net_rendition *r, pixel_box box)
{
    const pixel_box clip = widened_clip(r);
    box.x0 = std::max(box.x0, clip.x0);
    box.x1 = std::min(box.x1, clip.x1);
    box.y0 = std::max(box.y0, clip.y0);
    box.y1 = std::min(box.y1, clip.y1);
    return box;
}

bool is_gradient(int32_t pattern)
{
    return pattern >= WINDOW_PATTERN_FIRST_DIRECTION && pattern <= WINDOW_PATTERN_LAST_DIRECTION;
}

/* ---- private renditions ---- */

/* Gives the clone `c` (one holder) a face part of its own, drawn as faces
 * only in the window colours with pattern `pattern` and the fill-pattern
 * block `pattern_image` (counted once more; null for none). */
void own_window_face(tt_net_rendition *c, int32_t pattern, tt_pixel_block *pattern_image)
{
    tt_face_rendition *face = clone_face_rendition(c, c->face);
    release_face_rendition(c->face);
    c->face = face;
    face->pattern = pattern;
    if (face->cached != pattern_image) {
        if (pattern_image)
            ++pattern_image->reference_count;
        release_pixel_block(face->cached);
        face->cached = pattern_image;
    }
    face->drawing_mode = FACE_DRAW_FACES;
    face->front_color = c->extent->window_color;
    face->contrast_color = c->extent->window_contrast_color;
}

/* ---- the background texture ---- */

/* The texture a window background is drawn with, and whether the call
 * holds a reference of its own to it (a resolved copy, or a definition
 * made for an image). */
struct background_texture {
    bool named = false;             // the window names a background texture
    tt_texture *texture = nullptr;  // the texture in use; null when none could be had
    bool owned = false;
};

tt_texture *texture_for_image(tt_image *image, bool *owned)
{
    tt_object_header *defined = image->texture;
    if (defined && defined->type == TYPE_TEXTURE && reinterpret_cast<tt_texture *>(defined)->image == image) {
        *owned = false;
        return reinterpret_cast<tt_texture *>(defined);
    }
    tt_texture *made = copy_texture_definition(nullptr);
    made->image = image;
    add_reference(&image->geometry.header);
    made->options |= TEXTURE_FROM_IMAGE;
    *owned = true;
    return made;
}

background_texture find_background_texture(const tt_net_rendition *r)
{
    background_texture found;
    tt_object_header *source = r->extent->image;
    if (!source)
        return found;
    if (source->type == TYPE_IMAGE) {
        found.named = true;
        found.texture = texture_for_image(reinterpret_cast<tt_image *>(source), &found.owned);
        return found;
    }
    if (source->type != TYPE_TEXTURE)
        return found;
    found.named = true;
    tt_texture *texture = reinterpret_cast<tt_texture *>(source);
    if (!(texture->options & TEXTURE_PLACEHOLDER)) {
        found.texture = texture;
        return found;
    }
    const tt_texture_rendition *part = r->textures;
    tt_texture_context context{};
    if (part && part->entry_count > 0) {
        context.count = part->entry_count;
        context.definitions = part->textures;
        context.keys = part->hashes;
    }
    tt_texture *resolved = resolve_texture_definition(texture, part && part->entry_count > 0 ? &context : nullptr, 0);
    if (resolved) {
        // The background is stretched over the window: a down-sampled copy
        // would only blur it.
        resolved->values |= TEXTURE_VALUE_NO_DOWN_SAMPLE;
        found.texture = resolved;
        found.owned = true;
    }
    return found;
}

void release_background_texture(background_texture &found)
{
    if (found.owned && found.texture)
        release_reference(&found.texture->header);
    found = background_texture{};
}

/* Whether an image lets what lies under it show: the alpha formats. */
bool image_has_alpha(const tt_image *image)
{
    return image->format == IMAGE_ARGB || image->format == IMAGE_RGBA;
}

/* ---- the fill and the textured quad ---- */

/* The solid or hatched fill of the area `area` with pattern `pattern`. */
void fill_window_area(tt_net_rendition *r, const tt_pixel_rectangle *area, int32_t pattern)
{
    if (pattern == WINDOW_PATTERN_CLEAR)
        return;
    const pixel_box box = clamp_to_clip(r, {area->left, area->right, area->bottom, area->top});
    if (box.x1 < box.x0 || box.y1 < box.y0)
        return;  // the window lies outside what this pass draws
    tt_net_rendition *c = clone_net_rendition(r);
    tt_pixel_block *pattern_image = r->extent->cached;
    own_window_face(c, pattern, pattern_image);
    // A driver's rectangle fill knows the built-in hatches only; a pattern
    // image needs the polygon fill, which draws the face part's pattern.
    const auto fill = pattern_image ? default_fill_window_rectangle : r->display->actions->fill_window_rectangle;
    if (fill)
        fill(c, box.x0, box.x1, box.y0, box.y1);
    free_net_rendition(c);
}

/* The texture stretched over the inner rectangle, drawn as one quad
 * reaching a pixel beyond `area` on the left and bottom and five on the
 * right and top. */
void draw_textured_quad(tt_net_rendition *r, const tt_pixel_rectangle *area, tt_texture *texture)
{
    const auto draw = r->display->actions->draw_dc_textured_polytriangle;
    if (!draw)
        return;
    const int32_t *inner = r->extent->pixel_extents;
    // A window without width or height still maps the image once.
    const float width = static_cast<float>(std::max(inner[1] - inner[0], 1));
    const float height = static_cast<float>(std::max(inner[3] - inner[2], 1));
    const float left = static_cast<float>(inner[0]), bottom = static_cast<float>(inner[2]);

    tt_net_rendition *c = clone_net_rendition(r);
    tt_face_rendition *face = clone_face_rendition(c, c->face);
    release_face_rendition(c->face);
    c->face = face;
    tt_material_rendition *front = clone_material_rendition(c, face->front);
    release_material_rendition(face->front);
    face->front = front;
    release_light_list(face->lights);  // the quad is not lit
    face->lights = nullptr;
    if (tt_pixel_block *pattern_image = r->extent->cached) {
        face->pattern = r->extent->pattern;
        ++pattern_image->reference_count;
        release_pixel_block(face->cached);
        face->cached = pattern_image;
    }

    // The material shows the background texture and nothing else.
    tt_material &material = front->material;
    for (int i = 0; i < MATERIAL_TEXTURE_SLOTS; ++i) {
        if (material.textures[i])
            release_reference(&material.textures[i]->header);
        material.textures[i] = nullptr;
        material.flags &= ~texture_slot_bit(i);
    }
    free_color_spec_items(material.diffuse_textures);
    material.diffuse_textures = new_color_spec_item(texture);
    material.flags |= MATERIAL_DIFFUSE_TEXTURE;
    front->texture_flag = RENDITION_YES;

    const float x0 = static_cast<float>(area->left), x1 = static_cast<float>(area->right);
    const float y0 = static_cast<float>(area->bottom), y1 = static_cast<float>(area->top);
    const float z = c->transform->maximum_depth * TEXTURED_DEPTH_FACTOR;
    const tt_dc_point corners[4] = {
        {x0 - 1.0f, y0 - 1.0f, z}, {x1 + 5.0f, y0 - 1.0f, z}, {x0 - 1.0f, y1 + 5.0f, z}, {x1 + 5.0f, y1 + 5.0f, z}};
    const float u_left = (x0 - left - 1.0f) / width, u_right = (x1 - left + 1.0f) / width;
    const float v_bottom = (y0 - bottom - 1.0f) / height, v_top = (y1 - bottom + 1.0f) / height;
    const float coordinates[8] = {u_left, v_bottom, u_right, v_bottom, u_left, v_top, u_right, v_top};
    float values[16];
    for (int v = 0; v < 4; ++v)
        std::memcpy(values + 4 * v, TEXTURED_VERTEX_VALUES, sizeof TEXTURED_VERTEX_VALUES);
    draw(c, 4, corners, nullptr, values, coordinates, 2, 0);
    free_net_rendition(c);
}

} // namespace

int32_t window_frame_line_width(const tt_display *display)
{
    const float scale = display ? display->device.line_weight_scale : 1.0f;
    return std::max(static_cast<int32_t>(scale), 1);
}

bool window_drawing_interrupted(tt_display *display)
{
    if (!display)
        return false;
    tt_thread_context *context = current_context();
    if (context && context->update_interrupt.load(std::memory_order_relaxed))
        return check_update_interrupt(display) != 0;
    // While an update that accepts interrupts runs, its interrupt thread
    // raises the flag; otherwise poll now and then.
    const tt_world *world = _TOLVAR;
    if (world && world->running_updates > 0)
        return false;
    const int32_t old = t_window_polls;
    t_window_polls = old % WINDOW_POLL_PERIOD + 1;
    return old % WINDOW_POLL_PERIOD == 0 && check_update_interrupt(display) != 0;
}

void default_fill_window_rectangle(tt_net_rendition *rendition, int32_t left, int32_t right, int32_t bottom,
                                   int32_t top)
{
    if (!rendition || !rendition->display)
        return;
    const auto draw = rendition->display->actions->draw_dc_polygon;
    if (!draw)
        return;
    const float z = rendition->transform->maximum_depth;
    const float x0 = static_cast<float>(left), x1 = static_cast<float>(right);
    const float y0 = static_cast<float>(bottom), y1 = static_cast<float>(top);
    const tt_dc_point points[4] = {{x0, y0, z}, {x0, y1, z}, {x1, y1, z}, {x1, y0, z}};
    draw(rendition, 4, points);
}

void draw_window_gradient(tt_net_rendition *rendition, const int32_t inner[4])
{
    if (!rendition || !rendition->display || !inner)
        return;
    const int32_t pattern = rendition->extent->pattern;
    if (!is_gradient(pattern))
        return;
    const auto draw = rendition->display->actions->draw_dc_gouraud_polytriangle;
    if (!draw)
        return;
    const tt_display *display = rendition->display;
    const int32_t x0 = inner[0], x1 = inner[1], y0 = inner[2], y1 = inner[3];
    // One pixel beyond the window on each side, within the widened clip.
    const pixel_box area = clamp_to_clip(rendition, {x0 - 1, x1 + 1, y0 - 1, y1 + 1});

    const color_bytes a = gradient_end(display, rendition->extent->window_color);
    const color_bytes b = gradient_end(display, rendition->extent->window_contrast_color);
    const float w = static_cast<float>(x1 - x0), h = static_cast<float>(y1 - y0);
    const float sum = w + h;
    const color_bytes along_width = sum > 0.0f ? mix(a, b, w / sum) : a;
    const color_bytes along_height = sum > 0.0f ? mix(a, b, h / sum) : a;

    // Corners: 0 (x0, y0), 1 (x1, y0), 2 (x0, y1), 3 (x1, y1).
    color_bytes c[4];
    switch (pattern) {
    case WINDOW_GRADIENT_NORTH:
        c[0] = a, c[1] = a, c[2] = b, c[3] = b;
        break;
    case WINDOW_GRADIENT_EAST:
        c[0] = a, c[1] = b, c[2] = a, c[3] = b;
        break;
    case WINDOW_GRADIENT_SOUTH:
        c[0] = b, c[1] = b, c[2] = a, c[3] = a;
        break;
    case WINDOW_GRADIENT_WEST:
        c[0] = b, c[1] = a, c[2] = b, c[3] = a;
        break;
    case WINDOW_GRADIENT_NORTH_EAST:
        c[0] = a, c[1] = along_width, c[2] = along_height, c[3] = b;
        break;
    case WINDOW_GRADIENT_SOUTH_EAST:
        c[0] = along_height, c[1] = b, c[2] = a, c[3] = along_width;
        break;
    case WINDOW_GRADIENT_SOUTH_WEST:
        c[0] = b, c[1] = along_height, c[2] = along_width, c[3] = a;
        break;
    default:  // WINDOW_GRADIENT_NORTH_WEST
        c[0] = along_width, c[1] = a, c[2] = b, c[3] = along_height;
        break;
    }

    // Where the clamp cut into the window, the corners take the colours
    // the whole gradient has at the cut, so the visible part is unchanged.
    const bool cut_left = x0 < area.x0 && area.x0 < x1, cut_right = x0 < area.x1 && area.x1 < x1;
    if (cut_left || cut_right) {
        const float t0 = static_cast<float>(area.x0 - x0) / w, t1 = static_cast<float>(area.x1 - x0) / w;
        const color_bytes old[4] = {c[0], c[1], c[2], c[3]};
        if (cut_left) {
            c[0] = mix(old[0], old[1], t0);
            c[2] = mix(old[2], old[3], t0);
        }
        if (cut_right) {
            c[1] = mix(old[0], old[1], t1);
            c[3] = mix(old[2], old[3], t1);
        }
    }
    const bool cut_bottom = y0 < area.y0 && area.y0 < y1, cut_top = y0 < area.y1 && area.y1 < y1;
    if (cut_bottom || cut_top) {
        const float s0 = static_cast<float>(area.y0 - y0) / h, s1 = static_cast<float>(area.y1 - y0) / h;
        const color_bytes old[4] = {c[0], c[1], c[2], c[3]};
        if (cut_bottom) {
            c[0] = mix(old[0], old[2], s0);
            c[1] = mix(old[1], old[3], s0);
        }
        if (cut_top) {
            c[2] = mix(old[0], old[2], s1);
            c[3] = mix(old[1], old[3], s1);
        }
    }

    tt_net_rendition *clone = clone_net_rendition(rendition);
    own_window_face(clone, WINDOW_PATTERN_SOLID, nullptr);
    clone = modify_transform_rendition(clone);  // the clone has one holder: its part is cloned in place
    tt_transform_rendition *transform = clone->transform;
    // The background sits at the far depth, displaced by nothing.
    transform->face_displacement = 0.0f;
    transform->general_displacement = 0.0f;
    transform->stereo_mode = STEREO_NONE;

    const float z = transform->maximum_depth - GRADIENT_DEPTH_OFFSET;
    const float left = static_cast<float>(area.x0), right = static_cast<float>(area.x1);
    const float bottom = static_cast<float>(area.y0), top = static_cast<float>(area.y1);
    const tt_dc_point points[4] = {{left, bottom, z}, {right, bottom, z}, {left, top, z}, {right, top, z}};
    const uint32_t colors[4] = {word_of_bytes(c[0]), word_of_bytes(c[1]), word_of_bytes(c[2]), word_of_bytes(c[3])};
    draw(clone, 4, points, colors);
    free_net_rendition(clone);
}

void default_draw_window(tt_net_rendition *rendition, const tt_pixel_rectangle *area)
{
    if (!rendition || !rendition->display || !area)
        return;
    if (window_drawing_interrupted(rendition->display))
        return;

    background_texture background = find_background_texture(rendition);
    tt_image *image = background.texture ? background.texture->image : nullptr;
    // A texture that cannot be had, or has no image, leaves the window its
    // pattern fill: painting nothing would show the previous picture of a
    // double-buffered window through it.
    const bool textured = background.named && image;
    if (!textured || image_has_alpha(image)) {
        int32_t pattern = rendition->extent->pattern;
        if (is_gradient(pattern) && rendition->extent->window_color == rendition->extent->window_contrast_color)
            pattern = WINDOW_PATTERN_SOLID;  // a gradient between equal colours is a solid fill
        if (is_gradient(pattern))
            draw_window_gradient(rendition, rendition->extent->pixel_extents);
        else
            fill_window_area(rendition, area, pattern);
    }
    if (textured)
        draw_textured_quad(rendition, area, background.texture);
    release_background_texture(background);
}

namespace {

/* The standard actions of the window background slots. */
struct window_background_registration {
    window_background_registration()
    {
        set_standard_action(&tt_driver_actions::draw_window, &default_draw_window);
        set_standard_action(&tt_driver_actions::fill_window_rectangle, &default_fill_window_rectangle);
    }
} const window_background_registration_instance;

} // namespace
