/*
 * opengl_prepare.cpp - the shared preparation of the OpenGL driver's
 * immediate-mode primitives: suppression, routing to the software
 * clippers, and the cached state steps (lighting, transform,
 * anti-aliasing, depth, depth writes, blending, colours, stipples,
 * cutting-plane passes, statistics).
 */
#include "opengl/opengl_prepare.h"

#include <GL/glext.h>

#include "attributes/attribute_words.h"
#include "attributes/size_units.h"
#include "update/cutting_planes.h"
#include "update/device_units.h"
#include "update/draw_flags.h"
#include "update/display.h"

tt_opengl_data *opengl_ready(tt_net_rendition *rendition)
{
    // Callers read rendition->transform and rendition->display without further checks, so both are
    // guaranteed here.
    if (!rendition || !rendition->display || !rendition->transform)
        return nullptr;
    tt_opengl_data *gl = opengl_data(rendition->display);
    if (!gl || gl->suppress_drawing)
        return nullptr;
    return gl;
}

bool opengl_transparent(const tt_net_rendition *rendition)
{
    const tt_flags_rendition *flags = rendition->flags;
    return flags && ((flags->words[1] & RENDITION_TRANSPARENT) || (flags->words[0] & RENDITION_TRANSPARENT_BOTH));
}

opengl_route opengl_route_primitive(tt_opengl_data *gl, tt_net_rendition *rendition, const tt_plane_list **sets)
{
    *sets = nullptr;
    tt_transform_rendition *transform = rendition->transform;
    // With a stencil buffer a clip region does not stop GL drawing, and the cutting planes are
    // examined next.
    if (transform->clip_region && !gl->stencil_available)
        return opengl_route::clip_region;
    tt_cutting_planes *planes = transform->cutting_planes;
    if (!(transform->flags & TRANSFORM_CUTTING_PLANES) || !planes)
        return opengl_route::draw;
    // The limit applies to the largest single set and not to the total, since one set is loaded
    // per pass.
    int32_t largest = 0;
    if (opengl_transparent(rendition)) {
        // Transparent pieces must not be blended twice where sets overlap.
        if (!planes->disjoint_sets && planes->sections)
            build_disjoint_cutting_plane_sets(planes);
        *sets = planes->disjoint_sets;
        largest = planes->largest_disjoint_set;
    } else {
        *sets = planes->sets;
        largest = planes->largest_set;
    }
    // If GL offers 6 clip planes and the largest set holds 7, the primitive is refused. The sets
    // pointer is cleared so that the caller is not left with a list it cannot load.
    if (largest > gl->largest_clip_planes) {
        *sets = nullptr;
        return opengl_route::too_many_planes;
    }
    return opengl_route::draw;
}

void opengl_prepare_lighting(tt_opengl_data *gl)
{
    if (gl->lighting_state != OPENGL_LIGHTING_OFF) {
        gl->functions.lights_off(gl);
        gl->lighting_state = OPENGL_LIGHTING_OFF;
    }
}

void opengl_prepare_dc_transform(tt_opengl_data *gl, tt_net_rendition *rendition)
{
    // The sign tells the two states of one transform apart: with serial 12, -12 stands for device
    // coordinates and 12 for 3D, so switching between them is noticed even though the serial is
    // the same.
    if (gl->transform_identity != -rendition->transform->serial)
        gl->functions.set_dc_state(gl, rendition);
}

void opengl_prepare_3d_transform(tt_opengl_data *gl, tt_net_rendition *rendition)
{
    if (gl->transform_identity != rendition->transform->serial)
        gl->functions.set_3d_state(gl, rendition);
}

void opengl_prepare_antialias(tt_opengl_data *gl, const tt_net_rendition *rendition, bool force_off)
{
    const bool asked = rendition->options && (rendition->options->anti_alias & ANTI_ALIAS_SCREEN);
    // XOR drawing must put down exact pixel values to be undone by a second drawing, which
    // smoothing would spoil.
    const uint32_t wanted = asked && !force_off && !gl->xor_mode ? 1u : 0u;
    if (gl->antialiasing == wanted)
        return;
    if (wanted) {
        if (gl->multisampling) {
            glEnable(GL_MULTISAMPLE);
        } else {
            // Without multisampling, smoothing works on lines and needs blending to mix their
            // coverage. Both flags are tested first because other steps may have switched them on
            // already.
            if (!gl->line_smoothing) {
                glEnable(GL_LINE_SMOOTH);
                gl->line_smoothing = 1;
            }
            if (!gl->blending) {
                glEnable(GL_BLEND);
                gl->blending = 1;
            }
        }
    } else if (gl->multisampling) {
        glDisable(GL_MULTISAMPLE);
    } else if (gl->line_smoothing) {
        // GL_LINE_SMOOTH is released through its flag, so a primitive that turned it off itself
        // causes no second call.
        glDisable(GL_LINE_SMOOTH);
        gl->line_smoothing = 0;
    }
    gl->antialiasing = wanted;
}

void opengl_prepare_depth(tt_opengl_data *gl, tt_net_rendition *rendition, int32_t mode)
{
    const tt_transform_rendition *transform = rendition->transform;
    // With the depth test off, range and shift do not matter, so the mode alone is compared.
    if (!opengl_depth_test(transform)) {
        if (gl->depth_mode != OPENGL_DEPTH_OFF)
            set_depth_mode(gl, rendition, OPENGL_DEPTH_OFF);
        return;
    }
    // The same mode still has to be set again when the depth range or the shift for this kind of
    // primitive has changed.
    if (gl->depth_mode != mode || gl->depth_near != transform->depth_range[0] ||
        gl->depth_far != transform->depth_range[1] || gl->depth_shift != opengl_depth_shift(transform, mode))
        set_depth_mode(gl, rendition, mode);
}

void opengl_prepare_depth_writes(tt_opengl_data *gl, const tt_net_rendition *rendition)
{
    const int32_t wanted = rendition->transform->depth_writes_off == RENDITION_YES ? 0 : 1;
    if (gl->depth_writes != wanted) {
        glDepthMask(wanted ? GL_TRUE : GL_FALSE);
        gl->depth_writes = wanted;
    }
}

void opengl_prepare_blending(tt_opengl_data *gl, bool wanted)
{
    // The request is stored even when GL already agrees, so blending_requested reflects the latest
    // caller and not the last actual switch. During the shadow-map pass it is forced to 0.
    const int32_t requested = wanted && !gl->shadow_map_pass ? 1 : 0;
    gl->blending_requested = requested;
    if (requested && !gl->blending) {
        glEnable(GL_BLEND);
        gl->blending = 1;
    } else if (!requested && gl->blending) {
        glDisable(GL_BLEND);
        gl->blending = 0;
    }
}

void opengl_shade_model(tt_opengl_data *gl, uint32_t model)
{
    if (gl->shade_model != model) {
        glShadeModel(model);
        gl->shade_model = model;
    }
}

void opengl_flat_colour(tt_opengl_data *gl, const tt_net_rendition *rendition, uint32_t colour)
{
    // The mask leaves the alpha byte alone: 0xFF0000FF against a white window becomes 0xFFFFFF00.
    if (gl->xor_mode && rendition->extent)
        colour ^= rendition->extent->window_color & 0xFFFFFFu;
    // A colour equal to OPENGL_UNKNOWN is sent regardless, because a match with that marker does
    // not prove that GL holds the colour.
    if (colour == gl->colour && colour != OPENGL_UNKNOWN)
        return;
    opengl_record_colour(gl, colour);
    opengl_send_colour(gl, colour);
}

void opengl_face_colour(tt_opengl_data *gl, const tt_net_rendition *rendition)
{
    const tt_face_rendition *face = rendition->face;
    // A matching serial skips the colour and the shade model alike, so code that changes the face
    // colour behind this cache must set face_identity to -1.
    if (!face || face->serial == gl->face_identity)
        return;
    gl->face_identity = face->serial;
    opengl_flat_colour(gl, rendition, face->front_color);
    opengl_shade_model(gl, GL_FLAT);
}

void opengl_begin_pattern_pass(tt_opengl_data *gl, const tt_net_rendition *rendition, int32_t pattern)
{
    glEnable(GL_POLYGON_STIPPLE);
    // The contrast colour replaces the face colour, so the next face has to set its own again.
    gl->face_identity = -1;
    const uint32_t contrast = rendition->face ? rendition->face->contrast_color : 0;
    opengl_record_colour(gl, contrast);
    opengl_send_colour(gl, contrast);
    opengl_load_stipple(gl, pattern);
}

void opengl_end_pattern_pass(tt_opengl_data *) { glDisable(GL_POLYGON_STIPPLE); }

void opengl_load_plane_set(tt_opengl_data *gl, const tt_plane_list *set, bool device_coordinates)
{
    // The old planes are disabled before loading, while clip_planes_loaded still holds their
    // count; a smaller new set would otherwise leave some of them cutting.
    if (gl->clip_planes_enabled) {
        for (int32_t i = 0; i < gl->clip_planes_loaded; ++i)
            glDisable(GL_CLIP_PLANE0 + i);
        gl->clip_planes_enabled = 0;
        gl->clip_planes_loaded = 0;
    }
    if (device_coordinates)
        load_dc_clip_planes(set, gl);
    else
        load_3d_clip_planes(set, gl);
    // The count now comes from the load just done, so exactly the planes of the new set are
    // enabled.
    for (int32_t i = 0; i < gl->clip_planes_loaded; ++i)
        glEnable(GL_CLIP_PLANE0 + i);
    gl->clip_planes_enabled = 1;
}

void opengl_count(const tt_net_rendition *rendition, int32_t statistic, int32_t amount)
{
    rendition->display->statistics[statistic] += amount;
}

int32_t opengl_line_pixels(const tt_net_rendition *rendition, const tt_line_rendition *line)
{
    if (!line)
        return 1;
    // A weight of zero or more is already in pixels and is used as it is, zero included; a
    // negative one means it must be worked out.
    if (line->pixel_weight >= 0)
        return line->pixel_weight;
    // A weight given as a bare number counts pixels, as the core's own
    // line and edge paths take it; passed on as a unit kind it would be an
    // unknown kind, worth 10 pixels. The update forgets the root's cached
    // pixels whenever a line weight changes anywhere, so the default edge
    // weight arrives here as just such a number.
    const int32_t kind = line->weight_units == SIZE_UNIT_NONE ? SIZE_UNIT_PIXELS : line->weight_units;
    const float pixels = size_to_device_units(rendition, kind, line->weight, 1.0f, 0, nullptr);
    // Adding a half before truncating rounds to the nearest pixel: 1.4 gives 1 and 2.5 gives 3.
    return static_cast<int32_t>(pixels + 0.5f);
}
