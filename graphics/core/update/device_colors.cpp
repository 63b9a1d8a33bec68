/*
 * device_colors.cpp - device colour words and the resolution of a
 * rendition's effective colours (see device_colors.h).
 *
 * The 17 colour kinds live in different parts under different field
 * names; the kind accessors below are the one place that knows where.
 * Shades are computed in single precision.
 */
#include "update/device_colors.h"

#include <cmath>
#include <cstring>

#include "attributes/attribute_words.h"
#include "attributes/line_styles.h"
#include "update/display.h"
#include "update/hidden_pass_words.h"
#include "update/net_rendition.h"

namespace {

/* ---- where each kind lives ---- */

bool is_window_kind(int kind) { return kind == COLOR_KIND_WINDOW || kind == COLOR_KIND_WINDOW_CONTRAST; }

/* The effective (drawn) and the saved (as set) word of a kind. Null
 * pointers never occur: every part of a root exists. */
uint32_t *effective_word(tt_net_rendition *r, int kind)
{
    switch (kind) {
    case COLOR_KIND_FRONT: return &r->face->front_color;
    case COLOR_KIND_BACK: return &r->face->back_color;
    case COLOR_KIND_FACE_CONTRAST: return &r->face->contrast_color;
    case COLOR_KIND_EDGE: return &r->edge->color;
    case COLOR_KIND_EDGE_CONTRAST: return &r->edge->contrast_color;
    case COLOR_KIND_LINE: return &r->line->color;
    case COLOR_KIND_LINE_CONTRAST: return &r->line->contrast_color;
    case COLOR_KIND_MARKER: return &r->marker->color;
    case COLOR_KIND_MARKER_CONTRAST: return &r->marker->contrast_color;
    case COLOR_KIND_VERTEX: return &r->vertex->color;
    case COLOR_KIND_VERTEX_CONTRAST: return &r->vertex->contrast_color;
    case COLOR_KIND_TEXT: return &r->text->color;
    case COLOR_KIND_TEXT_CONTRAST: return &r->text->contrast_color;
    case COLOR_KIND_WINDOW: return &r->window->color[0];
    case COLOR_KIND_WINDOW_CONTRAST: return &r->window->contrast_color[0];
    case COLOR_KIND_CUT_EDGE: return &r->cut_edge->color;
    default: return &r->cut_face->front_color;
    }
}

uint32_t *saved_word(tt_net_rendition *r, int kind)
{
    switch (kind) {
    case COLOR_KIND_FRONT: return &r->face->second_front_color;
    case COLOR_KIND_BACK: return &r->face->second_back_color;
    case COLOR_KIND_FACE_CONTRAST: return &r->face->contrast_saved;
    case COLOR_KIND_EDGE: return &r->edge->color_saved;
    case COLOR_KIND_EDGE_CONTRAST: return &r->edge->contrast_saved;
    case COLOR_KIND_LINE: return &r->line->color_saved;
    case COLOR_KIND_LINE_CONTRAST: return &r->line->contrast_saved;
    case COLOR_KIND_MARKER: return &r->marker->color_saved;
    case COLOR_KIND_MARKER_CONTRAST: return &r->marker->contrast_saved;
    case COLOR_KIND_VERTEX: return &r->vertex->color_saved;
    case COLOR_KIND_VERTEX_CONTRAST: return &r->vertex->contrast_saved;
    case COLOR_KIND_TEXT: return &r->text->second_color;
    case COLOR_KIND_TEXT_CONTRAST: return &r->text->contrast_saved;
    case COLOR_KIND_WINDOW: return &r->window->color[1];
    case COLOR_KIND_WINDOW_CONTRAST: return &r->window->contrast_color[1];
    case COLOR_KIND_CUT_EDGE: return &r->cut_edge->color_saved;
    default: return &r->cut_face->second_front_color;
    }
}

/* The slot of the material whose diffuse colour follows a kind, or null
 * for the contrast and window kinds. */
tt_material_rendition **material_slot(tt_net_rendition *r, int kind)
{
    switch (kind) {
    case COLOR_KIND_FRONT: return &r->face->front;
    case COLOR_KIND_BACK: return &r->face->back;
    case COLOR_KIND_EDGE: return &r->edge->material;
    case COLOR_KIND_LINE: return &r->line->material;
    case COLOR_KIND_MARKER: return &r->marker->material;
    case COLOR_KIND_VERTEX: return &r->vertex->material;
    case COLOR_KIND_TEXT: return &r->text->material;
    case COLOR_KIND_CUT_EDGE: return &r->cut_edge->material;
    case COLOR_KIND_CUT_FACE: return &r->cut_face->front;
    default: return nullptr;
    }
}

/* Makes a material slot of a writable part its own. */
void own_material(tt_net_rendition *root, tt_material_rendition **slot)
{
    tt_material_rendition *material = *slot;
    if (!material || material->reference_count == 1)
        return;
    *slot = clone_material_rendition(root, material);
    --material->reference_count;  // above 1: still held elsewhere
}

/* Answers the rendition in which the part of `kind` may be written, with
 * the kind's material too when `with_material` (the modifiers of the
 * face, line, edge, marker and vertex parts make theirs writable anyway). */
tt_net_rendition *writable_kind(tt_net_rendition *r, int kind, bool with_material)
{
    switch (kind) {
    case COLOR_KIND_FRONT:
    case COLOR_KIND_BACK:
    case COLOR_KIND_FACE_CONTRAST: return modify_face_rendition(r);
    case COLOR_KIND_EDGE:
    case COLOR_KIND_EDGE_CONTRAST: return modify_edge_rendition(r);
    case COLOR_KIND_LINE:
    case COLOR_KIND_LINE_CONTRAST: return modify_line_rendition(r);
    case COLOR_KIND_MARKER:
    case COLOR_KIND_MARKER_CONTRAST: return modify_marker_rendition(r);
    case COLOR_KIND_VERTEX:
    case COLOR_KIND_VERTEX_CONTRAST: return modify_vertex_rendition(r);
    case COLOR_KIND_TEXT:
    case COLOR_KIND_TEXT_CONTRAST: r = modify_text_rendition(r); break;
    case COLOR_KIND_WINDOW:
    case COLOR_KIND_WINDOW_CONTRAST: return modify_window_rendition(r);
    case COLOR_KIND_CUT_EDGE: r = modify_cut_edge_rendition(r); break;
    default: r = modify_cut_face_rendition(r); break;
    }
    if (with_material) {
        tt_material_rendition **slot = material_slot(r, kind);
        if (slot)
            own_material(r, slot);
    }
    return r;
}

/* Sets the effective word of `kind` from `rgb`, and the diffuse colour of
 * its material when `with_material` and the kind has one. Writes (and
 * makes writable) only when a value differs. */
tt_net_rendition *derive_kind(tt_net_rendition *r, int kind, const float rgb[3], bool with_material)
{
    const uint32_t word = find_device_color(r, rgb);
    tt_material_rendition **slot = with_material ? material_slot(r, kind) : nullptr;
    const bool word_differs = *effective_word(r, kind) != word;
    const bool diffuse_differs =
        slot && *slot && std::memcmp((*slot)->material.diffuse, rgb, sizeof(float) * 3) != 0;
    if (!word_differs && !diffuse_differs)
        return r;
    r = writable_kind(r, kind, diffuse_differs);
    *effective_word(r, kind) = word;
    if (diffuse_differs && (kind == COLOR_KIND_FRONT || kind == COLOR_KIND_BACK) && r->face->front == r->face->back) {
        // One material for both sides stays one only while both sides
        // draw in one colour.
        const int other = kind == COLOR_KIND_FRONT ? COLOR_KIND_BACK : COLOR_KIND_FRONT;
        if (*effective_word(r, other) != word) {
            tt_material_rendition **slot = material_slot(r, kind);
            tt_material_rendition *shared = *slot;
            *slot = clone_material_rendition(r, shared);
            --shared->reference_count;  // both slots held it
        }
    }
    if (diffuse_differs) {
        tt_material_rendition *material = *material_slot(r, kind);
        std::memcpy(material->material.diffuse, rgb, sizeof(float) * 3);
    }
    return r;
}

/* ---- stage 1: the dimmed pass of fast hidden-line drawing ---- */

tt_net_rendition *dim_colors(tt_net_rendition *r)
{
    const tt_display *display = r->display;
    const tt_extent_rendition *extent = r->extent;
    float background[3];
    device_color_to_rgb(display, extent->window_color, background);
    if (extent->pattern >= WINDOW_PATTERN_MIXED_FIRST && extent->pattern <= WINDOW_PATTERN_MIXED_LAST) {
        float contrast[3];
        device_color_to_rgb(display, extent->window_contrast_color, contrast);
        for (int c = 0; c < 3; ++c)
            background[c] = (background[c] + contrast[c]) * 0.5f;
    }

    const float dim = r->window->hidden_line_dim;
    const bool color_given = (r->window->hidden_line_flags & HLR_COLOR) != 0;
    static constexpr int dimmed[] = {COLOR_KIND_LINE, COLOR_KIND_EDGE, COLOR_KIND_FRONT, COLOR_KIND_MARKER,
                                     COLOR_KIND_TEXT};
    for (int kind : dimmed) {
        float source[3];
        if (color_given)
            std::memcpy(source, r->window->hidden_line_values, sizeof source);
        else
            device_color_to_rgb(display, *saved_word(r, kind), source);
        float shade[3];
        for (int c = 0; c < 3; ++c)
            shade[c] = source[c] + (background[c] - source[c]) * dim;
        r = derive_kind(r, kind, shade, true);
    }

    // Lines and edges are drawn in the hidden-line pattern.
    tt_line_style *pattern = r->window->hidden_line_pattern;
    if (r->line->style != pattern) {
        r = modify_line_rendition(r);
        if (pattern)
            retain_line_style(pattern);
        free_line_style(r->line->style);
        r->line->style = pattern;
    }
    if (r->edge->style != pattern) {
        r = modify_edge_rendition(r);
        if (pattern)
            retain_line_style(pattern);
        free_line_style(r->edge->style);
        r->edge->style = pattern;
    }

    uint32_t options_visible = 0;
    uint32_t face_visible = 0;
    const int32_t flags = r->window->hidden_line_flags;
    if (flags & HLR_VISIBILITY) {
        const uint32_t hidden = (flags & HLR_IMAGE_OUTLINE) ? (VISIBLE_FACES | VISIBLE_CUT_GEOMETRY)
                                                            : (VISIBLE_FACES | VISIBLE_IMAGES | VISIBLE_CUT_GEOMETRY);
        options_visible = r->options->visibility & ~hidden;
        face_visible = r->face->visibility & ~hidden;
    }
    if (r->options->visible_and_selectable != options_visible) {
        r = modify_options_rendition(r);
        r->options->visible_and_selectable = options_visible;
    }
    if (r->face->visibility_bits != face_visible) {
        r = modify_face_rendition(r);
        r->face->visibility_bits = face_visible;
    }
    if (r->transform->face_displacement != 0.0f) {
        r = modify_transform_rendition(r);
        r->transform->face_displacement = 0.0f;
    }
    return r;
}

/* ---- stage 2: restoring the saved colours ---- */

/* The visibility mask of a pass, or false when the visibilities in force
 * stay as they are (`keep`) or simply take the visibility as set. */
enum class mask_rule { apply, keep, copy };

mask_rule restoring_mask(const tt_net_rendition *r, uint32_t *mask)
{
    const int32_t algorithm = r->options->hsr_algorithm;
    // The pass of a fast hidden-line window, or the drawing stage of the
    // hidden-surface pass: its walk that draws the faces of a hidden-line
    // picture is pass 2 as well, which shows only what the hidden-line
    // face setting renders (the lines and text are captured after it).
    const int32_t pass = r->display->hidden_line_state == DRAWING_STAGE_HIDDEN_FACES
                             ? static_cast<int32_t>(DRAWING_STAGE_HIDDEN_FACES)
                             : r->display->fast_hidden_line_pass;
    const int32_t flags = r->window->hidden_line_flags;
    const bool full_transforms = r->text->transforms_mode == 1;
    if (algorithm == static_cast<int32_t>(HSR_FAST_HIDDEN_LINE)) {
        switch (pass) {
        case 2: *mask = (flags & HLR_RENDER_FACES) ? 0x3F21u : 0x3D00u; return mask_rule::apply;
        case 3: *mask = full_transforms ? 0x2261u : 0x2221u; return mask_rule::apply;
        case 5: *mask = (flags & HLR_IMAGE_OUTLINE) ? ~0x1u : ~0x21u; return mask_rule::apply;
        default: return mask_rule::keep;
        }
    }
    if ((algorithm & static_cast<int32_t>(HSR_HIDDEN_LINE)) && pass == 2) {
        *mask = (flags & HLR_RENDER_FACES) ? 0x3C21u : 0x3C00u;
        if (full_transforms && r->text->outline == RENDITION_NO)
            *mask |= VISIBLE_TEXT;
        return mask_rule::apply;
    }
    return mask_rule::copy;
}

tt_net_rendition *restore_colors(tt_net_rendition *r)
{
    // Kinds whose effective word simply takes the saved one. Text contrast
    // is restored with them, so that no grey or dimmed contrast outlives
    // the pass that made it.
    static constexpr int copied[] = {COLOR_KIND_WINDOW,          COLOR_KIND_WINDOW_CONTRAST, COLOR_KIND_LINE,
                                     COLOR_KIND_LINE_CONTRAST,   COLOR_KIND_EDGE_CONTRAST,   COLOR_KIND_MARKER_CONTRAST,
                                     COLOR_KIND_VERTEX_CONTRAST, COLOR_KIND_TEXT,            COLOR_KIND_TEXT_CONTRAST};
    for (int kind : copied) {
        const uint32_t saved = *saved_word(r, kind);
        if (*effective_word(r, kind) == saved)
            continue;
        r = writable_kind(r, kind, false);
        *effective_word(r, kind) = saved;
    }
    // Kinds re-derived from the saved word, their materials following.
    static constexpr int derived[] = {COLOR_KIND_EDGE, COLOR_KIND_CUT_EDGE, COLOR_KIND_FRONT, COLOR_KIND_FACE_CONTRAST,
                                      COLOR_KIND_BACK, COLOR_KIND_CUT_FACE, COLOR_KIND_MARKER, COLOR_KIND_VERTEX};
    for (int kind : derived) {
        const uint32_t saved = *saved_word(r, kind);
        if (*effective_word(r, kind) == saved)
            continue;
        float rgb[3];
        device_color_to_rgb(r->display, saved, rgb);
        r = derive_kind(r, kind, rgb, true);
    }

    uint32_t mask = 0;
    switch (restoring_mask(r, &mask)) {
    case mask_rule::keep:
        break;
    case mask_rule::copy:
        if (r->options->visible_and_selectable != r->options->visibility) {
            r = modify_options_rendition(r);
            r->options->visible_and_selectable = r->options->visibility;
        }
        break;
    case mask_rule::apply:
        if (r->options->visible_and_selectable != (mask & r->options->visibility)) {
            r = modify_options_rendition(r);
            r->options->visible_and_selectable = mask & r->options->visibility;
        }
        if (r->face->visibility_bits != (mask & r->face->visibility)) {
            r = modify_face_rendition(r);
            r->face->visibility_bits = mask & r->face->visibility;
        }
        break;
    }
    return r;
}

/* ---- stage 3: greyscale ---- */

bool locked_in(const uint32_t *locks, int kind)
{
    return locks && (locks[COLOR_LOCK_WORD_FIRST_KIND + kind] & COLOR_LOCK_DIFFUSE) != 0;
}

tt_net_rendition *grey_colors(tt_net_rendition *r, const uint32_t *locks)
{
    const bool display_forces = r->display->options.force_gray_scale != 0;
    const uint32_t *in_use = display_forces ? nullptr : (locks ? locks : r->options->locks);
    static constexpr int order[] = {
        COLOR_KIND_FRONT,          COLOR_KIND_FACE_CONTRAST, COLOR_KIND_BACK,          COLOR_KIND_CUT_EDGE,
        COLOR_KIND_CUT_FACE,       COLOR_KIND_WINDOW,        COLOR_KIND_WINDOW_CONTRAST, COLOR_KIND_LINE,
        COLOR_KIND_LINE_CONTRAST,  COLOR_KIND_EDGE,          COLOR_KIND_EDGE_CONTRAST, COLOR_KIND_MARKER,
        COLOR_KIND_MARKER_CONTRAST, COLOR_KIND_VERTEX,       COLOR_KIND_VERTEX_CONTRAST, COLOR_KIND_TEXT,
        COLOR_KIND_TEXT_CONTRAST};
    for (int kind : order) {
        if (locked_in(in_use, kind))
            continue;
        float rgb[3];
        device_color_to_rgb(r->display, *effective_word(r, kind), rgb);
        if (!(rgb[0] == rgb[1] && rgb[1] == rgb[2])) {
            const float grey = 0.1875f * rgb[2] + 0.5f * rgb[1] + 0.3125f * rgb[0];
            const float shade[3] = {grey, grey, grey};
            r = derive_kind(r, kind, shade, !is_window_kind(kind));
        }
        // A kind the rendition locks keeps the grey as its saved colour,
        // so that restoring later does not bring the colour back.
        if (locked_in(r->options->locks, kind) && *saved_word(r, kind) != *effective_word(r, kind)) {
            const uint32_t effective = *effective_word(r, kind);
            r = writable_kind(r, kind, false);
            *saved_word(r, kind) = effective;
        }
    }
    return r;
}

/* ---- the final step ---- */

tt_net_rendition *settle_face_mode(tt_net_rendition *r)
{
    const uint32_t visible = r->face->visibility_bits;
    int32_t mode = FACE_DRAW_FACES;
    if (!(visible & VISIBLE_FACES))
        mode = FACE_DRAW_NONE;
    else if (visible & (VISIBLE_EDGES | VISIBLE_PERIMETER_EDGES | VISIBLE_ADJACENT_EDGES))
        mode = FACE_DRAW_FACES_AND_EDGES;
    if (r->face->drawing_mode == mode)
        return r;
    r = modify_face_rendition(r);
    r->face->drawing_mode = mode;
    return r;
}

/* Truncates a scaled channel into a byte. */
uint32_t channel_byte(float channel)
{
    const float scaled = channel * 255.99f;
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 255.0f)
        return 255;
    return static_cast<uint32_t>(scaled);
}

} // namespace

uint32_t find_device_color(const tt_net_rendition *rendition, const float rgb[3])
{
    const tt_display *display = rendition->display;
    const int32_t mode = display->device.color_mode;
    if (mode == COLOR_MODE_DIRECT)
        return channel_byte(rgb[2]) | channel_byte(rgb[1]) << 8 | channel_byte(rgb[0]) << 16 | 0xFF000000u;
    if (mode == COLOR_MODE_GREY_LEVELS) {
        const float level = color_grey(rgb) * (static_cast<float>(display->device.intensity_levels) - 0.01f);
        return level > 0.0f ? static_cast<uint32_t>(level) : 0;
    }
    const float *table = display->color_table;
    if (!table)
        return 0;
    int32_t first = display->device.first_color_index;
    if (first < 0)
        first = 0;
    static constexpr float tolerances[] = {0.015f, 0.1f, 0.3f};
    for (float tolerance : tolerances) {
        for (int32_t i = display->color_table_count - 1; i >= first; --i) {
            const float *entry = table + 3 * static_cast<size_t>(i);
            if (std::fabs(rgb[0] - entry[0]) < tolerance && std::fabs(rgb[1] - entry[1]) < tolerance &&
                std::fabs(rgb[2] - entry[2]) < tolerance)
                return static_cast<uint32_t>(i) & 0xFFFFu;
        }
    }
    return 0;
}

void device_color_to_rgb(const tt_display *display, uint32_t word, float rgb[3])
{
    const int32_t mode = display->device.color_mode;
    if (mode == COLOR_MODE_DIRECT) {
        rgb[0] = static_cast<float>((word >> 16) & 0xFF) * 0.003921569f;
        rgb[1] = static_cast<float>((word >> 8) & 0xFF) * 0.003921569f;
        rgb[2] = static_cast<float>(word & 0xFF) * 0.003921569f;
        return;
    }
    if (mode == COLOR_MODE_GREY_LEVELS) {
        const int32_t top = display->device.intensity_levels - 1;
        const float grey = top > 0 ? static_cast<float>(word) / static_cast<float>(top) : 0.0f;
        rgb[0] = rgb[1] = rgb[2] = grey;
        return;
    }
    const uint32_t index = word & 0xFFFFu;
    if (!display->color_table || index >= static_cast<uint32_t>(display->color_table_count) ||
        display->color_table_count <= 0) {
        rgb[0] = rgb[1] = rgb[2] = 0.0f;
        return;
    }
    std::memcpy(rgb, display->color_table + 3 * static_cast<size_t>(index), sizeof(float) * 3);
}

bool rendition_forces_grayscale(const tt_net_rendition *rendition)
{
    return (rendition->options->option_flags[1] & RO_SWITCH_FORCE_GRAYSCALE) != 0 ||
           rendition->display->options.force_gray_scale != 0;
}

uint32_t *rendition_device_color(const tt_net_rendition *rendition, tt_device_color_request *request)
{
    request->result = find_device_color(rendition, request->rgb);
    return &request->result;
}

tt_net_rendition *rendition_resolve_colors(tt_net_rendition *rendition, const uint32_t *locks)
{
    if (!rendition)
        return rendition;
    tt_net_rendition *r = rendition;
    if (r->options->hsr_algorithm == static_cast<int32_t>(HSR_FAST_HIDDEN_LINE) &&
        r->transform->hidden_line_dimming != 0)
        r = dim_colors(r);
    else
        r = restore_colors(r);
    if (rendition_forces_grayscale(r))
        r = grey_colors(r, locks);
    return settle_face_mode(r);
}
