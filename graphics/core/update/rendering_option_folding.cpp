/*
 * rendering_option_folding.cpp - folding a rendering options attribute
 * into a net rendition, and its "mask transform": taking parts of the
 * modelling matrix and of the camera out of the transform, with the
 * fixed-size scaling at the end of the list.
 *
 * Every option the attribute names (its mask bits) goes into the part
 * that keeps it, only when the value differs, through the copy-on-write
 * modifiers. Displacements are kept in depth-buffer units of the display.
 *
 * Relies on the rendering options record (attributes/rendering_options),
 * the matrix loaders (update/device_projection), the mask transforms of the
 * net modelling matrix (attributes/matrices), line-style lookup
 * (attributes/line_styles), bounding volumes (database/bounding) and the
 * face mode of the attribute folding (update/attribute_folding).
 */
#include <cmath>
#include <cstring>
#include <string>

#include "attributes/attribute_words.h"
#include "attributes/cameras.h"
#include "attributes/line_styles.h"
#include "attributes/matrices.h"
#include "attributes/reconcile.h"
#include "attributes/rendering_options.h"
#include "database/bounding.h"
#include "database/change_marks.h"
#include "database/containers.h"
#include "database/encodings.h"
#include "database/segments.h"
#include "runtime/memory_pool.h"
#include "update/attribute_folding.h"
#include "update/device_projection.h"
#include "update/display.h"
#include "update/draw_flags.h"
#include "update/hidden_line_state.h"
#include "update/net_rendition.h"
#include "update/view_folding.h"
#include "update/view_folding_support.h"

namespace {

/* What equal near and far depth ranges are pulled apart by. */
constexpr float depth_range_gap = 0.0001f;
/* Colour channels to bytes. */
constexpr double color_byte_scale = 255.99;

const tt_rendering_options *options_of(const tt_object_header *attribute)
{
    return rendering_options_of(attribute);
}

// True when at least one bit of `bit` is set in `mask`. The callers pass a mask alone to ask
// whether the attribute mentions an option, and mask & value to ask whether it mentions the option
// and switches it on; the two questions are not interchangeable, and each step picks the one its
// option needs.
bool named(uint32_t mask, uint32_t bit) { return (mask & bit) != 0; }

// Bits under `mask` come from `value`, the others stay. With current 1100, mask 0110 and value
// 0011 the result is 1000 | 0010 = 1010: the lowest bit of `value` is dropped because the mask
// does not name it.
uint32_t masked(uint32_t current, uint32_t mask, uint32_t value) { return (current & ~mask) | (value & mask); }

// Compares bytes, not numbers: for floats 0.0 and -0.0 count as different, and a NaN equals itself
// when the bits match. The length comes from the type of `a`, so `b` must point to at least N
// elements.
template <typename T, int N>
bool same_array(const T (&a)[N], const T *b)
{
    return std::memcmp(a, b, sizeof a) == 0;
}

// A rendition without a display is never capable, so fold_stereo then leaves the stereo mode and
// the camera matrix alone.
bool stereo_capable(const tt_net_rendition *r)
{
    return r->display && (r->display->device.stereo != 0 || r->display->ancestor_folding != 0);
}

/* ---- the transform part's ranges ---- */

/* Writes a depth or screen range into the transform part with the
 * complete matrix read out before and loaded again after, since the
 * device mapping follows them; the display learns that what depth maps
 * to changed. */
template <int N>
tt_net_rendition *set_transform_range(tt_net_rendition *r, float (tt_transform_rendition::*range)[N],
                                      const float *values)
{
    // An unchanged range ends here, which spares the matrix round trip and keeps the display's
    // depth state from being marked stale for nothing.
    if (std::memcmp(r->transform->*range, values, sizeof(float) * N) == 0)
        return r;
    // The matrix has to be read while the old range is still in place. Read after the write, it
    // would be interpreted through the new range and the transform would come out changed.
    tt_matrix saved{};
    extract_rendition_matrix(r, &saved);
    // The modifier may hand back a different rendition, so `r` is taken from its result and the
    // parts are reached through the new `r` from here on. The same holds for every modify call in
    // these steps.
    r = modify_transform_rendition(r);
    std::memcpy(r->transform->*range, values, sizeof(float) * N);
    // Loading after the write puts the same transform through the new range, so that only the
    // device mapping moves.
    load_rendition_matrix(r, &saved);
    if (r->display) {
        r->display->depth_state_stale = -1;
        // Depth no longer means what it meant when the lines were captured.
        if (r->display->hidden_lines)
            r->display->hidden_lines->sort = -1;
    }
    return r;
}

/* ---- the steps ---- */

tt_net_rendition *fold_flag_words(tt_net_rendition *r, const tt_rendering_options *o)
{
    // The merged words are built in a local array because `current` points into the options part,
    // which the modifier may replace. After that call only `words` and the new `r` are used.
    const uint32_t *current = r->options->option_flags;
    uint32_t const words[3] = {masked(current[0], o->group_mask, o->group_value),
                               masked(current[1], o->switch_mask, o->switch_value),
                               masked(current[2], o->interpolation_mask, o->interpolation_value)};
    if (!same_array(words, current)) {
        r = modify_options_rendition(r);
        std::memcpy(r->options->option_flags, words, sizeof words);
    }
    return r;
}

// Folds four independent options that sit in three different parts of the rendition. Each value is
// first brought to the form in which it is stored and only then compared, so an option repeated
// with the same value makes no part writable.
tt_net_rendition *fold_displacements(tt_net_rendition *r, const tt_rendering_options *o)
{
    // The mask alone decides here, so the number in the record is taken whatever the value bit
    // says. The comparison is between depth units and depth units; comparing the raw displacement
    // would report a change on nearly every call.
    if (named(o->switch_mask, RO_SWITCH_FACE_DISPLACEMENT)) {
        float const d = displacement_in_depth_units(r, static_cast<float>(o->face_displacement));
        if (d != r->transform->face_displacement) {
            r = modify_transform_rendition(r);
            r->transform->face_displacement = d;
        }
    }
    if (named(o->switch_mask, RO_SWITCH_GENERAL_DISPLACEMENT)) {
        float const d = displacement_in_depth_units(r, static_cast<float>(o->general_displacement));
        if (d != r->transform->general_displacement) {
            r = modify_transform_rendition(r);
            r->transform->general_displacement = d;
        }
    }
    // The angle lives in the line part and needs no conversion beyond the narrowing to float,
    // which is done before the comparison so that both sides have the same precision.
    if (named(o->switch_mask, RO_SWITCH_JOIN_CUTOFF_ANGLE)) {
        float const angle = static_cast<float>(o->join_cutoff_angle);
        if (angle != r->line->join_cutoff) {
            r = modify_line_rendition(r);
            r->line->join_cutoff = angle;
        }
    }
    if (named(o->switch_mask, RO_SWITCH_DISPLAY_LISTS)) {
        // Unlike the displacements above, this option has no number of its own: the value bit is
        // the setting, stored as 1 or 0.
        int32_t const lists = named(o->switch_value, RO_SWITCH_DISPLAY_LISTS) ? 1 : 0;
        if (lists != r->options->display_lists) {
            r = modify_options_rendition(r);
            r->options->display_lists = lists;
        }
    }
    return r;
}

// Collects the named options in a local copy of the geometry part and makes the real part writable
// only if one of the six fields ends up different. A new curve option has to be added in three
// places: the copy, the comparison and the writing back.
tt_net_rendition *fold_nurbs_curves(tt_net_rendition *r, const tt_rendering_options *o)
{
    if (!named(o->group_mask, RO_GROUP_NURBS_CURVE))
        return r;
    tt_geometry_rendition g = *r->geometry;
    uint32_t const m = o->nurbs_curve_mask;
    // This one is a switch and reads the value word; the limits that follow are plain numbers,
    // taken as soon as the mask names them.
    if (named(m, NURBS_CURVE_VIEW_DEPENDENT))
        g.nurbs_view_dependent = named(o->nurbs_curve_value, NURBS_CURVE_VIEW_DEPENDENT) ? 1 : 0;
    if (named(m, NURBS_CURVE_BUDGET))
        g.nurbs_budget = o->nurbs_budget;
    if (named(m, NURBS_CURVE_CONTINUED_BUDGET))
        g.nurbs_continued_budget = o->nurbs_continued_budget;
    if (named(m, NURBS_CURVE_MAX_DEVIATION))
        g.nurbs_maximum_deviation = o->nurbs_max_deviation;
    if (named(m, NURBS_CURVE_MAX_ANGLE))
        g.nurbs_maximum_angle = o->nurbs_max_angle;
    if (named(m, NURBS_CURVE_MAX_LENGTH))
        g.nurbs_maximum_length = o->nurbs_max_length;
    const tt_geometry_rendition *c = r->geometry;
    if (g.nurbs_view_dependent == c->nurbs_view_dependent && g.nurbs_budget == c->nurbs_budget &&
        g.nurbs_continued_budget == c->nurbs_continued_budget &&
        g.nurbs_maximum_deviation == c->nurbs_maximum_deviation && g.nurbs_maximum_angle == c->nurbs_maximum_angle &&
        g.nurbs_maximum_length == c->nurbs_maximum_length)
        return r;
    // Only the curve fields are written back, not the whole local copy, so everything else in the
    // part stays as the modifier left it. `c` may point to the old part by now and is not used
    // again.
    r = modify_geometry_rendition(r);
    tt_geometry_rendition *w = r->geometry;
    w->nurbs_view_dependent = g.nurbs_view_dependent;
    w->nurbs_budget = g.nurbs_budget;
    w->nurbs_continued_budget = g.nurbs_continued_budget;
    w->nurbs_maximum_deviation = g.nurbs_maximum_deviation;
    w->nurbs_maximum_angle = g.nurbs_maximum_angle;
    w->nurbs_maximum_length = g.nurbs_maximum_length;
    return r;
}

// The two level tables are handled one after the other, each with its own comparison. The second
// looks at r->geometry afresh, since the first may have replaced the part.
tt_net_rendition *fold_tessellation(tt_net_rendition *r, const tt_rendering_options *o)
{
    if (!named(o->group_mask, RO_GROUP_TESSELLATION))
        return r;
    if (named(o->tessellation_mask, TESSELLATE_CYLINDER) && !same_array(o->cylinder_levels, r->geometry->cylinder_levels)) {
        r = modify_geometry_rendition(r);
        std::memcpy(r->geometry->cylinder_levels, o->cylinder_levels, sizeof o->cylinder_levels);
    }
    if (named(o->tessellation_mask, TESSELLATE_SPHERE) && !same_array(o->sphere_levels, r->geometry->sphere_levels)) {
        r = modify_geometry_rendition(r);
        std::memcpy(r->geometry->sphere_levels, o->sphere_levels, sizeof o->sphere_levels);
    }
    return r;
}

tt_net_rendition *fold_geometry_options(tt_net_rendition *r, const tt_rendering_options *o)
{
    if (!named(o->group_mask, RO_GROUP_GEOMETRY_OPTIONS))
        return r;
    // Only these two bits may enter the flag word. The geometry mask also carries the hard-edge
    // angle bit, which merely says that the angle is given; without the restriction it would be
    // stored as if it were a flag.
    constexpr uint32_t inversion = GEOMETRY_INVERT_POLYCYLINDER_RADII | GEOMETRY_INVERT_POLYCYLINDER_COLORS;
    auto const flags = static_cast<int32_t>(masked(static_cast<uint32_t>(r->geometry->geometry_options),
                                                   o->geometry_mask & inversion, o->geometry_value));
    // Starts from the current angle so that an attribute that names only the inversions keeps it.
    float angle = r->geometry->hard_edge_angle;
    if (named(o->geometry_mask, GEOMETRY_HARD_EDGE_ANGLE))
        angle = o->hard_edge_angle;
    if (flags == r->geometry->geometry_options && angle == r->geometry->hard_edge_angle)
        return r;
    r = modify_geometry_rendition(r);
    r->geometry->geometry_options = flags;
    r->geometry->hard_edge_angle = angle;
    return r;
}

// Works on a copy of the effects part like the other grouped steps. The tolerance is kept twice,
// once as given (a fraction for percentages) and once in world units, and the two must be set
// together with the percent flag.
tt_net_rendition *fold_cut_geometry(tt_net_rendition *r, const tt_rendering_options *o)
{
    if (!named(o->group_mask, RO_GROUP_CUT_GEOMETRY))
        return r;
    tt_effects_rendition e = *r->effects;
    if (named(o->cut_mask, CUT_LEVEL))
        e.cut_geometry_level = o->cut_level;
    // Switching the match off stores 0 rather than leaving the earlier number, so no separate flag
    // is needed to know that it is off.
    if (named(o->cut_mask, CUT_MATCH_COLOR))
        e.cut_match_color = named(o->cut_value, CUT_MATCH_COLOR) ? o->cut_match_color : 0;
    if (named(o->cut_mask, CUT_TOLERANCE)) {
        bool const percent = named(o->cut_value, CUT_TOLERANCE_PERCENT);
        e.cut_tolerance_percent = percent ? RENDITION_YES : RENDITION_NO;
        if (!percent) {
            e.cut_tolerance = e.cut_tolerance_world = o->cut_tolerance;
        } else {
            // A percentage becomes a fraction: a tolerance of 5 is stored as 0.05. The world value
            // is derived from that fraction through the camera current at this moment; without a
            // camera the given number itself is used, 5 in this example.
            e.cut_tolerance = static_cast<float>(static_cast<double>(o->cut_tolerance) * 0.01);
            const tt_camera *camera = r->transform->camera;
            e.cut_tolerance_world = camera ? cut_tolerance_in_world(camera, e.cut_tolerance) : o->cut_tolerance;
        }
    }
    const tt_effects_rendition *c = r->effects;
    if (e.cut_geometry_level == c->cut_geometry_level && e.cut_match_color == c->cut_match_color &&
        e.cut_tolerance_percent == c->cut_tolerance_percent && e.cut_tolerance == c->cut_tolerance &&
        e.cut_tolerance_world == c->cut_tolerance_world)
        return r;
    r = modify_effects_rendition(r);
    tt_effects_rendition *w = r->effects;
    w->cut_geometry_level = e.cut_geometry_level;
    w->cut_match_color = e.cut_match_color;
    w->cut_tolerance_percent = e.cut_tolerance_percent;
    w->cut_tolerance = e.cut_tolerance;
    w->cut_tolerance_world = e.cut_tolerance_world;
    return r;
}

/* The shadow colour as device bytes blue, green, red, alpha: from the
 * colour's RGB, or, for a colour given as a colour-map index (green and
 * blue -1), from that entry of the rendition's colour map. False when the
 * index names no entry. */
bool shadow_color_bytes(const tt_net_rendition *r, const float *color, uint8_t *out)
{
    // Green and blue both at exactly -1 mark the index form, with the index in the first channel.
    // A colour with only one of them at -1 goes on as RGB, where the negative channel is clamped
    // to 0.
    if (color[1] == -1.0f && color[2] == -1.0f) {
        const tt_color_map_rendition *map = r->window->color_map;
        // Rounds to the nearest entry, halves upwards: 2.4 names entry 2 and 2.5 names entry 3.
        double const index = std::floor(static_cast<double>(color[0]) + 0.5);
        // The range test is made on the double, before the cast to an integer, so a huge index
        // never reaches the cast. Writing it as !(index >= 0.0) also turns away a NaN, for which
        // every ordinary comparison is false.
        if (!map || !map->entries || !(index >= 0.0) || index >= map->entry_count)
            return false;
        // An entry holds blue in its lowest byte, then green, then red. Entry 0xff8040 gives blue
        // 0x40, green 0x80 and red 0xff, already in the output order; the highest byte is ignored
        // and alpha is set to full.
        uint32_t const entry = map->entries[static_cast<int32_t>(index)];
        out[0] = static_cast<uint8_t>(entry & 0xff);
        out[1] = static_cast<uint8_t>((entry >> 8) & 0xff);
        out[2] = static_cast<uint8_t>((entry >> 16) & 0xff);
        out[3] = 255;
        return true;
    }
    // Index 2 - k turns red, green, blue into blue, green, red. A channel of 0.5 gives 127.995 and
    // is cut to 127; 1.0 gives 255.99, which the clamp brings to 255. The clamp must come before
    // the cast, because converting an out-of-range double to a byte is undefined.
    for (int k = 0; k < 3; ++k) {
        double v = color[2 - k] * color_byte_scale;
        v = v < 0.0 ? 0.0 : v > 255.0 ? 255.0 : v;
        out[k] = static_cast<uint8_t>(v);
    }
    out[3] = 255;
    return true;
}

// Merges the shadow options into a copy of the effects part, turns the plane towards the light,
// and writes back only when something differs. Apart from the on/off state, an option counts only
// when it is both named and switched on; switched off, it leaves the earlier setting.
tt_net_rendition *fold_simple_shadow(tt_net_rendition *r, const tt_rendering_options *o)
{
    if (!named(o->group_mask, RO_GROUP_SIMPLE_SHADOW))
        return r;
    tt_effects_rendition e = *r->effects;
    uint32_t const m = o->shadow_mask, v = o->shadow_value;
    // Tested against the mask alone, because shadow_state carries the setting itself, off
    // included.
    if (named(m, SHADOW_ON)) {
        switch (o->shadow_state) {
        case SHADOW_STATE_OFF:
            e.auto_shadow[0] = e.auto_shadow[1] = 0;
            break;
        case SHADOW_STATE_ON:
            e.auto_shadow[0] = e.auto_shadow[1] = -1;
            break;
        // Automatic touches only the second word; the first keeps what it held before, whether on
        // or off.
        case SHADOW_STATE_AUTO:
            e.auto_shadow[1] = -1;
            break;
        default:
            break;
        }
    }
    if (named(m & v, SHADOW_PLANE))
        std::memcpy(e.shadow_plane, o->shadow_plane, sizeof e.shadow_plane);
    if (named(m & v, SHADOW_LIGHT))
        std::memcpy(e.shadow_light, o->shadow_light, sizeof e.shadow_light);
    if (named(m & v, SHADOW_COLOR)) {
        uint8_t bytes[4];
        // The bytes go through a local buffer so that a colour index without an entry leaves the
        // earlier shadow colour untouched.
        if (shadow_color_bytes(r, o->shadow_color, bytes))
            std::memcpy(e.shadow_color, bytes, sizeof bytes);
    }
    if (named(m & v, SHADOW_OPACITY))
        e.shadow_opacity = o->shadow_opacity;
    if (named(m & v, SHADOW_RESOLUTION))
        e.shadow_resolution = o->shadow_resolution;
    if (named(m & v, SHADOW_BLURRING))
        e.shadow_blurring = o->shadow_blurring;
    // The light lies on the side the plane's normal points to.
    double const facing = static_cast<double>(e.shadow_plane[0]) * e.shadow_light[0] +
                          static_cast<double>(e.shadow_plane[1]) * e.shadow_light[1] +
                          static_cast<double>(e.shadow_plane[2]) * e.shadow_light[2];
    // Negating all coefficients describes the same plane with its normal reversed. With normal (0,
    // 1, 0) and light (0, -1, 0) the product is -1 and the normal becomes (0, -1, 0). The test
    // uses the merged plane and light, so an attribute that gives only a light can still turn a
    // plane set earlier.
    if (facing < 0.0)
        for (float &p : e.shadow_plane)
            p = -p;
    const tt_effects_rendition *c = r->effects;
    if (same_array(e.auto_shadow, c->auto_shadow) && same_array(e.shadow_plane, c->shadow_plane) &&
        same_array(e.shadow_light, c->shadow_light) && same_array(e.shadow_color, c->shadow_color) &&
        e.shadow_opacity == c->shadow_opacity && e.shadow_resolution == c->shadow_resolution &&
        e.shadow_blurring == c->shadow_blurring)
        return r;
    r = modify_effects_rendition(r);
    tt_effects_rendition *w = r->effects;
    std::memcpy(w->auto_shadow, e.auto_shadow, sizeof e.auto_shadow);
    std::memcpy(w->shadow_plane, e.shadow_plane, sizeof e.shadow_plane);
    std::memcpy(w->shadow_light, e.shadow_light, sizeof e.shadow_light);
    std::memcpy(w->shadow_color, e.shadow_color, sizeof e.shadow_color);
    w->shadow_opacity = e.shadow_opacity;
    w->shadow_resolution = e.shadow_resolution;
    w->shadow_blurring = e.shadow_blurring;
    return r;
}

// Both ranges act only when named and switched on. They go through set_transform_range because the
// complete matrix depends on them and has to be carried over the change.
tt_net_rendition *fold_ranges(tt_net_rendition *r, const tt_rendering_options *o)
{
    if (named(o->switch_mask & o->switch_value, RO_SWITCH_DEPTH_RANGE)) {
        float range[2] = {o->depth_range[0], o->depth_range[1]};
        // The gap opens downwards at 1 and upwards elsewhere, so that a range at the far end does
        // not pass 1: (1, 1) becomes (0.9999, 1) and (0.3, 0.3) becomes (0.3, 0.3001). The change
        // is made in the local copy; the attribute keeps its own values.
        if (range[0] == range[1]) {
            // An empty range would map every depth to one value.
            if (range[1] == 1.0f)
                range[0] -= depth_range_gap;
            else
                range[1] += depth_range_gap;
        }
        // The range is compared after it was widened, so folding the same empty range again finds
        // the stored values equal and changes nothing.
        r = set_transform_range(r, &tt_transform_rendition::depth_range, range);
    }
    if (named(o->switch_mask & o->switch_value, RO_SWITCH_SCREEN_RANGE))
        r = set_transform_range(r, &tt_transform_rendition::screen_range, o->screen_range);
    return r;
}

tt_net_rendition *fold_image_and_attenuation(tt_net_rendition *r, const tt_rendering_options *o)
{
    // An option switched off is treated like one not mentioned: scale, tint and attenuation
    // distances keep their earlier values.
    uint32_t const on = o->switch_mask & o->switch_value;
    if (named(on, RO_SWITCH_IMAGE_SCALE) && !same_array(o->image_scale, r->geometry->image_scale)) {
        r = modify_geometry_rendition(r);
        std::memcpy(r->geometry->image_scale, o->image_scale, sizeof o->image_scale);
    }
    if (named(on, RO_SWITCH_IMAGE_TINT) && !same_array(o->image_tint, r->geometry->image_tint)) {
        r = modify_geometry_rendition(r);
        std::memcpy(r->geometry->image_tint, o->image_tint, sizeof o->image_tint);
    }
    // The two distances are written as a pair as soon as either differs. They are compared as
    // numbers here, unlike the arrays above, which are compared bytewise.
    if (named(on, RO_SWITCH_ATMOSPHERIC) &&
        (o->hither != r->effects->attenuation_hither || o->yon != r->effects->attenuation_yon)) {
        r = modify_effects_rendition(r);
        r->effects->attenuation_hither = o->hither;
        r->effects->attenuation_yon = o->yon;
    }
    return r;
}

// Folds three plain words and then brings the software frame buffer flag in line with the
// technology word. The flag depends on that word, so the order of the two halves matters.
tt_net_rendition *fold_option_words(tt_net_rendition *r, const tt_rendering_options *o)
{
    uint32_t const m = o->switch_mask;
    tt_options_rendition c = *r->options;
    if (named(m, RO_SWITCH_DEBUG))
        c.debug = static_cast<uint32_t>(o->debug);
    if (named(m, RO_SWITCH_QUANTIZATION))
        c.quantization = static_cast<int32_t>(o->quantization);
    if (named(m, RO_SWITCH_TECHNOLOGY))
        c.technology = static_cast<int32_t>(o->technology);
    if (c.debug != r->options->debug || c.quantization != r->options->quantization ||
        c.technology != r->options->technology) {
        r = modify_options_rendition(r);
        r->options->debug = c.debug;
        r->options->quantization = c.quantization;
        r->options->technology = c.technology;
    }
    // Runs whenever the technology is named, even if the word itself did not change, so a flag
    // that disagrees with the word is corrected here too.
    if (named(m, RO_SWITCH_TECHNOLOGY)) {
        bool const software = (static_cast<uint32_t>(r->options->technology) & TECHNOLOGY_SOFTWARE_FRAME_BUFFER) != 0;
        if (software != named(r->flags->words[1], RENDITION_SOFTWARE_FRAME_BUFFER)) {
            r = modify_flags_rendition(r);
            // The test above has shown that the flag has the wrong state, so toggling it gives the
            // right one.
            r->flags->words[1] ^= RENDITION_SOFTWARE_FRAME_BUFFER;
        }
    }
    return r;
}

// The three words are the flags, the size limit and the colour depth. They are merged locally and
// compared as one block.
tt_net_rendition *fold_frame_buffer(tt_net_rendition *r, const tt_rendering_options *o)
{
    if (!named(o->group_mask, RO_GROUP_SFB))
        return r;
    int32_t words[3];
    std::memcpy(words, r->window->frame_buffer, sizeof words);
    words[0] = static_cast<int32_t>(masked(static_cast<uint32_t>(words[0]), o->sfb_mask, o->sfb_value));
    // Switching the limit off stores 0, whereas a colour depth that is switched off keeps its
    // earlier value.
    if (named(o->sfb_mask, SFB_SIZE_LIMIT))
        words[1] = named(o->sfb_value, SFB_SIZE_LIMIT) ? o->sfb_size_limit : 0;
    if (named(o->sfb_mask & o->sfb_value, SFB_COLOR_DEPTH))
        words[2] = static_cast<int32_t>(o->sfb_color_depth);
    if (same_array(words, r->window->frame_buffer))
        return r;
    r = modify_window_rendition(r);
    std::memcpy(r->window->frame_buffer, words, sizeof words);
    return r;
}

/* The line style a hidden-line pattern names in the rendition, or null. */
tt_line_style *hidden_line_style(const tt_net_rendition *r, const tt_counted_text &name)
{
    // An absent or empty name yields null, which fold_hidden_line takes as a reason to keep the
    // pattern it has.
    if (!name.text || name.length <= 0)
        return nullptr;
    // The name carries its own length, while the lookup below takes a C string; the copy supplies
    // the terminating zero.
    const std::string text(name.text, static_cast<size_t>(name.length));
    const tt_line_style_rendition *part = r->line_styles;
    // A single dash stands for the solid style. When the rendition has none, the dash is looked up
    // like any other name.
    if (text == "-" && part->solid)
        return part->solid;
    return find_line_style_by_name(text.c_str(), part->styles, part->entry_count);
}

// Gathers the new values in locals, compares them all with the window part and writes them
// together. The flag word follows the whole mask, so options can be switched off in it, but the
// accompanying values change only for options that are switched on.
tt_net_rendition *fold_hidden_line(tt_net_rendition *r, const tt_rendering_options *o, tt_fold_state *state)
{
    if (!named(o->group_mask, RO_GROUP_HIDDEN_LINE))
        return r;
    const tt_window_rendition *c = r->window;
    uint32_t const m = o->hlr_mask, on = o->hlr_mask & o->hlr_value;
    auto const flags =
        static_cast<int32_t>(masked(static_cast<uint32_t>(c->hidden_line_flags), m, o->hlr_value));
    tt_line_style *pattern = c->hidden_line_pattern;
    // A name that finds no style leaves the current pattern in place.
    if (named(on, HLR_PATTERN))
        if (tt_line_style *found = hidden_line_style(r, o->hlr_pattern))
            pattern = found;
    float weight = c->hidden_line_weight;
    uint8_t units = c->hidden_line_weight_units;
    if (named(on, HLR_WEIGHT)) {
        weight = o->hlr_weight;
        units = o->hlr_weight_unit;
    }
    float color[3];
    std::memcpy(color, c->hidden_line_values, sizeof color);
    if (named(on, HLR_COLOR))
        std::memcpy(color, o->hlr_color, sizeof color);
    float dim = named(on, HLR_DIM_FACTOR) ? o->hlr_dim_factor : c->hidden_line_dim;
    // Only the attribute's number is converted. The value already in the rendition is in depth
    // units, and converting it again would scale it twice.
    float displacement = named(on, HLR_FACE_DISPLACEMENT) ? displacement_in_depth_units(r, o->hlr_face_displacement)
                                                          : c->hidden_line_displacement;
    int32_t sorting = named(on, HLR_FACE_SORTING) ? static_cast<int32_t>(o->hlr_face_sorting) : c->hidden_line_word;
    if (flags == c->hidden_line_flags && pattern == c->hidden_line_pattern && weight == c->hidden_line_weight &&
        units == c->hidden_line_weight_units && same_array(color, c->hidden_line_values) &&
        dim == c->hidden_line_dim && displacement == c->hidden_line_displacement && sorting == c->hidden_line_word)
        return r;
    r = modify_window_rendition(r);
    tt_window_rendition *w = r->window;
    w->hidden_line_flags = flags;
    // The part holds its own reference to the pattern: the new one is retained before the old one
    // is given up. When the pattern stays the same neither call is made, so the count remains
    // balanced.
    if (pattern != w->hidden_line_pattern) {
        retain_line_style(pattern);
        free_line_style(w->hidden_line_pattern);
        w->hidden_line_pattern = pattern;
    }
    w->hidden_line_weight = weight;
    w->hidden_line_weight_units = units;
    std::memcpy(w->hidden_line_values, color, sizeof color);
    w->hidden_line_dim = dim;
    w->hidden_line_displacement = displacement;
    w->hidden_line_word = sorting;
    // Reached only when a hidden-line setting really changed. Colours are then resolved again if a
    // hidden-line algorithm is in use or the display asks for it; a caller that passes no fold
    // state gets no such request.
    bool const hidden_line = (static_cast<uint32_t>(r->options->hsr_algorithm) & HSR_HIDDEN_LINE_KINDS) != 0;
    if (state && (hidden_line || (r->display && r->display->resolve_colors)))
        state->resolve_colors = true;
    return r;
}

/* The level-of-detail bounding of the option in world space: the given
 * volume, or the owner segment's own, as a cuboid through the modelling
 * matrix. False when there is none. */
bool lod_bounding(const tt_net_rendition *r, const tt_rendering_options *o, const tt_object_header *attribute,
                  float *out)
{
    tt_bounding given{};
    // An explicit volume takes precedence when both bits are set. Only the value word is examined
    // here, since the caller has already checked that the mask names the bounding.
    if (named(o->lod_value, LOD_BOUNDING_EXPLICIT)) {
        given = o->lod_bounding;
    } else if (named(o->lod_value, LOD_BOUNDING_CURRENT)) {
        // The attribute's own volume is that of the segment it belongs to. An owner of another
        // type cannot be read as a segment, so the function stops before the cast.
        const tt_object_header *owner = attribute->owner;
        if (!owner || owner->type != TYPE_SEGMENT)
            return false;
        auto *segment = const_cast<tt_segment *>(reinterpret_cast<const tt_segment *>(owner));
        // The stored bounding is used when there is one; otherwise it is computed into the local
        // record.
        if (segment->bounds)
            given = *segment->bounds;
        else
            compute_segment_bounding(segment, &given);
    } else {
        return false;
    }
    tt_bounding cuboid{};
    // Form 0 is rejected before any conversion, and so is a volume that cannot be made a cuboid.
    // `out` has not been touched at that point, which the caller relies on.
    if (given.form == 0 || convert_bounding_volume(2, &cuboid, &given) == 0)
        return false;
    cuboid.form = 2;
    if (r->transform->modelling && r->transform->modelling->flags != 0)
        transform_bounding_volume(&cuboid, r->transform->modelling->elements, &cuboid);
    // A rotating matrix answers the circumsphere: the level-of-detail
    // bound is kept as the cuboid around it.
    convert_bounding_volume(2, &cuboid, &cuboid);
    // The result is laid out as the three minima followed by the three maxima, six floats in all.
    for (int k = 0; k < 3; ++k) {
        out[k] = cuboid.cuboid.min[k];
        out[3 + k] = cuboid.cuboid.max[k];
    }
    return true;
}

// Merges the level-of-detail options into a copy of the geometry part. Each option appears three
// times below, in the merge, the comparison and the writing back; one left out of the comparison
// would be lost whenever it was the only change.
tt_net_rendition *fold_level_of_detail(tt_net_rendition *r, const tt_rendering_options *o,
                                       const tt_object_header *attribute)
{
    if (!named(o->group_mask, RO_GROUP_LOD))
        return r;
    tt_geometry_rendition g = *r->geometry;
    uint32_t const m = o->lod_mask;
    g.lod_flags = masked(g.lod_flags, m, o->lod_value);
    // The return value needs no check: when no bounding is found, the copy still holds the box
    // taken from the rendition.
    if (named(m, LOD_BOUNDING))
        lod_bounding(r, o, attribute, g.lod_bounding);
    if (named(m, LOD_LEVELS))
        g.lod_levels = o->lod_levels;
    if (named(m, LOD_ALGORITHM))
        g.lod_algorithm = o->lod_algorithm;
    if (named(m, LOD_THRESHOLD))
        std::memcpy(g.lod_thresholds, o->lod_thresholds, sizeof g.lod_thresholds);
    if (named(m, LOD_RATIO))
        std::memcpy(g.lod_ratios, o->lod_ratios, sizeof g.lod_ratios);
    if (named(m, LOD_CUTOFF))
        std::memcpy(g.lod_cutoffs, o->lod_cutoffs, sizeof g.lod_cutoffs);
    if (named(m, LOD_MIN_TRIANGLE_COUNT))
        g.lod_minimum_triangles = o->lod_min_triangle_count;
    if (named(m, LOD_CLAMP))
        g.lod_clamp = o->lod_clamp;
    if (named(m, LOD_MAX_DEGREE))
        g.lod_maximum_degree = o->lod_max_degree;
    if (named(m, LOD_TOLERANCE))
        g.lod_tolerance = o->lod_tolerance;
    if (named(m, LOD_USEFULNESS_HEURISTIC))
        g.lod_usefulness = o->lod_heuristic;
    if (named(m, LOD_FALLBACK))
        g.lod_fallback = o->lod_fallback;
    const tt_geometry_rendition *c = r->geometry;
    if (g.lod_flags == c->lod_flags && same_array(g.lod_bounding, c->lod_bounding) && g.lod_levels == c->lod_levels &&
        g.lod_algorithm == c->lod_algorithm && same_array(g.lod_thresholds, c->lod_thresholds) &&
        same_array(g.lod_ratios, c->lod_ratios) && same_array(g.lod_cutoffs, c->lod_cutoffs) &&
        g.lod_minimum_triangles == c->lod_minimum_triangles && g.lod_clamp == c->lod_clamp &&
        g.lod_maximum_degree == c->lod_maximum_degree && g.lod_tolerance == c->lod_tolerance &&
        g.lod_usefulness == c->lod_usefulness && g.lod_fallback == c->lod_fallback)
        return r;
    r = modify_geometry_rendition(r);
    tt_geometry_rendition *w = r->geometry;
    w->lod_flags = g.lod_flags;
    std::memcpy(w->lod_bounding, g.lod_bounding, sizeof g.lod_bounding);
    w->lod_levels = g.lod_levels;
    w->lod_algorithm = g.lod_algorithm;
    std::memcpy(w->lod_thresholds, g.lod_thresholds, sizeof g.lod_thresholds);
    std::memcpy(w->lod_ratios, g.lod_ratios, sizeof g.lod_ratios);
    std::memcpy(w->lod_cutoffs, g.lod_cutoffs, sizeof g.lod_cutoffs);
    w->lod_minimum_triangles = g.lod_minimum_triangles;
    w->lod_clamp = g.lod_clamp;
    w->lod_maximum_degree = g.lod_maximum_degree;
    w->lod_tolerance = g.lod_tolerance;
    w->lod_usefulness = g.lod_usefulness;
    w->lod_fallback = g.lod_fallback;
    return r;
}

/* One flag bit of word 1 set or cleared (the flags part made writable
 * only for a change). */
tt_net_rendition *set_flag_1(tt_net_rendition *r, uint32_t bit, bool on)
{
    // The early return guarantees that the bit differs, so the toggle below sets or clears it as
    // asked. This works for a single bit; with several bits in `bit` each would be flipped
    // separately.
    if (on == named(r->flags->words[1], bit))
        return r;
    r = modify_flags_rendition(r);
    r->flags->words[1] ^= bit;
    return r;
}

// Stores the algorithm and keeps the depth-buffer flags in step with it. The code that is stored
// can differ from the one asked for, because a display may be unable to draw the fast hidden-line
// kind.
tt_net_rendition *fold_hsr_algorithm(tt_net_rendition *r, const tt_rendering_options *o)
{
    if (!named(o->switch_mask, RO_SWITCH_HSR_ALGORITHM))
        return r;
    auto const old_code = static_cast<uint32_t>(r->options->hsr_algorithm);
    uint32_t code = o->hsr_algorithm;
    if (code == old_code)
        return r;
    // With hidden surfaces switched off the flags are left alone and only the code is recorded.
    if (named(r->flags->words[1], RENDITION_HIDDEN_SURFACES)) {
        // Only bits that differ between the old and the requested code lead to a flag change, so a
        // flag is not disturbed by an algorithm bit that stayed the same.
        uint32_t const changed = code ^ old_code;
        bool const fast_capable = r->display && r->display->fast_hidden_line_capable != 0;
        if (named(changed, HSR_FAST_HIDDEN_LINE)) {
            if (fast_capable) {
                r = set_flag_1(r, RENDITION_HARDWARE_Z_BUFFER, named(code, HSR_FAST_HIDDEN_LINE));
            } else if (named(code, HSR_FAST_HIDDEN_LINE)) {
                // A display that cannot draw it takes the plain hidden-line algorithm.
                code = HSR_HIDDEN_LINE;
                r = set_flag_1(r, RENDITION_HARDWARE_Z_BUFFER, false);
            }
        }
        if (named(changed, HSR_HARDWARE_Z_BUFFER))
            r = set_flag_1(r, RENDITION_HARDWARE_Z_BUFFER, named(code, HSR_HARDWARE_Z_BUFFER));
        if (named(changed, HSR_SOFTWARE_Z_BUFFER))
            r = set_flag_1(r, RENDITION_SOFTWARE_Z_BUFFER, named(code, HSR_SOFTWARE_Z_BUFFER));
    }
    // Compared again because the replacement above may have led back to the current code: a
    // display on plain hidden line that is asked for the fast kind and cannot draw it needs no
    // write.
    if (static_cast<uint32_t>(r->options->hsr_algorithm) != code) {
        r = modify_options_rendition(r);
        r->options->hsr_algorithm = static_cast<int32_t>(code);
    }
    // The face mode is updated last, when both the flags and the algorithm word have their final
    // values.
    return rendition_update_face_mode(r);
}

tt_net_rendition *fold_anti_alias(tt_net_rendition *r, const tt_rendering_options *o)
{
    // While a selection is in progress on the display the anti-alias settings stay as they are,
    // whatever the attribute says.
    if (!named(o->group_mask, RO_GROUP_ANTI_ALIAS) || (r->display && r->display->selection_in_progress))
        return r;
    auto const bits = static_cast<uint16_t>(masked(r->options->anti_alias, o->anti_alias_mask, o->anti_alias_value));
    if (bits != r->options->anti_alias) {
        r = modify_options_rendition(r);
        r->options->anti_alias = bits;
    }
    // `bits` is the merged word, so line smoothing inherited from an earlier attribute raises the
    // flag as well, not only smoothing named by this one.
    if (named(bits, ANTI_ALIAS_LINES))
        r = set_flag_1(r, RENDITION_ANTI_ALIASED_LINES, true);
    return r;
}

// Works in two stages: the settings are merged into the effects part, then a named style adjusts
// the flags of a rendition already marked transparent.
tt_net_rendition *fold_transparency(tt_net_rendition *r, const tt_rendering_options *o)
{
    if (!named(o->group_mask, RO_GROUP_TRANSPARENCY))
        return r;
    tt_effects_rendition e = *r->effects;
    uint32_t const m = o->transparency_mask;
    e.transparency_flags = masked(e.transparency_flags, m, o->transparency_value);
    if (named(m, TRANSPARENCY_HSR_ALGORITHM))
        e.transparency_hsr_algorithm = static_cast<int32_t>(o->transparency_algorithm);
    if (named(m, TRANSPARENCY_PEELING_LAYERS))
        e.depth_peeling_layers = o->peeling_layers;
    if (named(m, TRANSPARENCY_PEELING_MINIMUM_AREA))
        e.depth_peeling_resolution = o->peeling_minimum_area;
    if (named(m, TRANSPARENCY_STYLE))
        e.transparency_style = o->transparency_style;
    const tt_effects_rendition *c = r->effects;
    if (e.transparency_flags != c->transparency_flags || e.transparency_hsr_algorithm != c->transparency_hsr_algorithm ||
        e.depth_peeling_layers != c->depth_peeling_layers ||
        e.depth_peeling_resolution != c->depth_peeling_resolution || e.transparency_style != c->transparency_style) {
        r = modify_effects_rendition(r);
        tt_effects_rendition *w = r->effects;
        w->transparency_flags = e.transparency_flags;
        w->transparency_hsr_algorithm = e.transparency_hsr_algorithm;
        w->depth_peeling_layers = e.depth_peeling_layers;
        w->depth_peeling_resolution = e.depth_peeling_resolution;
        w->transparency_style = e.transparency_style;
    }
    // The style is applied to the flags even when the effects part did not change. A rendition
    // that is not marked transparent is skipped, so a style never makes something transparent by
    // itself.
    if (named(m, TRANSPARENCY_STYLE) && named(r->flags->words[1], RENDITION_TRANSPARENT)) {
        // Style 0 removes both transparency flags, style 2 adds the second one if it is missing,
        // and other styles leave the flags as they are.
        if (o->transparency_style == 0) {
            r = modify_flags_rendition(r);
            r->flags->words[0] &= ~RENDITION_TRANSPARENT_BOTH;
            r->flags->words[1] &= ~RENDITION_TRANSPARENT;
        } else if (o->transparency_style == 2 && !named(r->flags->words[0], RENDITION_TRANSPARENT_BOTH)) {
            r = modify_flags_rendition(r);
            r->flags->words[0] |= RENDITION_TRANSPARENT_BOTH;
        }
    }
    return r;
}

// Settles whether stereo is drawn and rebuilds the camera's matrix when that answer or the eye
// separation changed. The earlier state comes in as a parameter because fold_flag_words has
// already overwritten the switch by the time this runs.
tt_net_rendition *fold_stereo(tt_net_rendition *r, const tt_rendering_options *o, bool stereo_was_on)
{
    uint32_t const m = o->switch_mask;
    bool separation_changed = false;
    if (named(m, RO_SWITCH_STEREO_SEPARATION) && o->stereo_separation != r->transform->stereo_separation) {
        r = modify_transform_rendition(r);
        r->transform->stereo_separation = o->stereo_separation;
        separation_changed = true;
    }
    if (!named(m, RO_SWITCH_STEREO) && !separation_changed)
        return r;
    constexpr uint32_t software = RENDITION_SOFTWARE_FRAME_BUFFER | RENDITION_SOFTWARE_Z_BUFFER;
    bool on = named(r->options->option_flags[1], RO_SWITCH_STEREO);
    if (on && ((r->flags->words[0] | r->flags->words[1]) & software)) {
        // Software rendering draws one eye.
        r = modify_options_rendition(r);
        // The switch is cleared in the option word itself, so that the next attribute folded finds
        // stereo off as its starting state.
        r->options->option_flags[1] &= ~RO_SWITCH_STEREO;
        on = false;
    }
    // Goes on when stereo was turned on or off, or when the separation changed while it is on. A
    // new separation with stereo off is merely stored, since no matrix uses it until stereo
    // starts.
    if (!(on != stereo_was_on || (on && separation_changed)) || !stereo_capable(r))
        return r;
    r = modify_transform_rendition(r);
    tt_transform_rendition *t = r->transform;
    if (on) {
        // The right eye is used only when it is selected; any other selection starts with the
        // left.
        t->stereo_mode = static_cast<int16_t>(t->eye_selection == STEREO_RIGHT_EYE ? STEREO_RIGHT_EYE : STEREO_LEFT_EYE);
        if (r->display)
            r->display->stereo_requested = -1;
    } else {
        t->stereo_mode = STEREO_NONE;
    }
    // The eye offset is part of the camera's matrix.
    if (t->camera)
        r = rendition_apply_camera(r, t->camera);
    return r;
}

/* ---- mask transforms ---- */

/* The transform part's modelling matrix replaced by `matrix` (a private
 * record, the display's next serial) and the complete matrix made from it
 * again. */
tt_net_rendition *replace_modelling(tt_net_rendition *r, const tt_matrix *matrix)
{
    // The transform part must be writable before its matrix record is examined, since the modifier
    // may supply another part.
    r = modify_transform_rendition(r);
    tt_transform_rendition *t = r->transform;
    tt_matrix *record = t->modelling;
    // A record with other holders must not be overwritten, or their matrix would change too. In
    // that case, and when there is none, a zeroed record takes its place and this part's hold on
    // the old one is released.
    if (!record || record->reference_count != 1) {
        record = static_cast<tt_matrix *>(pool_alloc_zeroed(sizeof(tt_matrix)));
        release_matrix_record(t->modelling);
        t->modelling = record;
    }
    copy_matrix_record(record, matrix);
    // The contents changed, so the record must not keep a serial under which the earlier matrix
    // was known.
    record->serial = next_rendition_serial(r->display);
    if (matrix->flags & MATRIX_LEAVES_PLANE)
        t->flags |= TRANSFORM_OUT_OF_PLANE;
    t->flags |= TRANSFORM_MODELLING;
    // Comes last because the complete matrix is derived from the record that was just filled.
    return reload_transform(r, record);
}

/* Runs `change` on a copy of the modelling matrix as a net record and
 * takes the result when it differs. */
template <typename Change>
tt_net_rendition *change_modelling(tt_net_rendition *r, Change change)
{
    tt_matrix current{};
    // A rendition without a modelling matrix starts from the identity, so `change` always has a
    // matrix to work on.
    identity_matrix_record(&current);
    if (r->transform->modelling)
        copy_matrix_record(&current, r->transform->modelling);
    tt_object_header *net = new_modelling_matrix_record(&current);
    // `change` receives the address of the pointer because it may put another record in its place.
    // For that reason the result is fetched from `net` only afterwards.
    change(&net);
    const tt_matrix *result = attribute_matrix(net);
    // Only the elements are compared, bytewise. If they are the same the rendition keeps its
    // record and serial, and nothing is reloaded.
    if (result && std::memcmp(result->elements, current.elements, sizeof current.elements) != 0)
        r = replace_modelling(r, result);
    // `result` belongs to `net`, so the release has to wait until replace_modelling has copied the
    // matrix.
    release_reference(net);
    return r;
}

} // namespace

// Scales by z_maximum / 2^bits. With 16 bits and a maximum of 65535 the factor is 65535 / 65536,
// so a displacement of 8 becomes about 7.99988.
float displacement_in_depth_units(const tt_net_rendition *rendition, float displacement)
{
    const tt_display *display = rendition ? rendition->display : nullptr;
    // Without a display, or with a bit count outside 1 to 64, there is no usable unit and the
    // number is returned unscaled.
    if (!display || display->device.z_depth_bits <= 0 || display->device.z_depth_bits > 64)
        return displacement;
    // The power of two is formed as a double, because an integer shift by 64 would overflow.
    double const units = static_cast<double>(display->device.z_maximum) / std::ldexp(1.0, display->device.z_depth_bits);
    return static_cast<float>(displacement * units);
}

// Runs the folding steps in a fixed order, each taking the rendition the previous one returned.
// The caller must go on with the returned rendition, as the one passed in may have been replaced
// along the way.
tt_net_rendition *rendition_apply_rendering_options(tt_net_rendition *r, const tt_object_header *attribute,
                                                   tt_fold_state *state)
{
    if (!r || !attribute)
        return r;
    const tt_rendering_options *o = options_of(attribute);
    // Must be read before fold_flag_words, which writes the new switch over it; fold_stereo needs
    // both states to see a change.
    bool const stereo_was_on = named(r->options->option_flags[1], RO_SWITCH_STEREO);
    r = fold_flag_words(r, o);
    r = fold_displacements(r, o);
    r = fold_nurbs_curves(r, o);
    r = fold_tessellation(r, o);
    r = fold_geometry_options(r, o);
    r = fold_cut_geometry(r, o);
    r = fold_simple_shadow(r, o);
    r = fold_ranges(r, o);
    r = fold_image_and_attenuation(r, o);
    r = fold_option_words(r, o);
    r = fold_frame_buffer(r, o);
    r = fold_hidden_line(r, o, state);
    r = fold_level_of_detail(r, o, attribute);
    r = fold_hsr_algorithm(r, o);
    r = fold_anti_alias(r, o);
    r = fold_transparency(r, o);
    // Stereo comes last because it depends on the software frame buffer and depth-buffer flags,
    // which fold_option_words and fold_hsr_algorithm may have changed.
    return fold_stereo(r, o, stereo_was_on);
}

// Takes the requested parts of the transform out of the modelling matrix. `scale_at_end` is only
// ever set to true, never cleared, so the caller has to initialise it and may collect the answer
// over several attributes.
tt_net_rendition *rendition_apply_mask_transform(tt_net_rendition *r, const tt_object_header *attribute,
                                                 bool *scale_at_end)
{
    if (!r || !attribute)
        return r;
    const tt_rendering_options *o = options_of(attribute);
    if (!named(o->group_mask & o->group_value, RO_GROUP_MASK_TRANSFORM))
        return r;
    // A part is masked only when it is named, switched on and one of the known kinds. If none
    // remains, the matrix is not even copied.
    uint32_t const bits = o->mask_transform_value & o->mask_transform_mask & MASK_TRANSFORM_ALL;
    if (bits == 0)
        return r;
    bool perspective = false;
    // Camera and aspect are read before the change, while `r` is still the incoming rendition. The
    // lambda runs before change_modelling replaces anything, so the camera pointer is still good
    // when it is used.
    const tt_camera *camera = r->transform->camera;
    float const aspect = r->extent->pixel_aspect;
    r = change_modelling(r, [&](tt_object_header **net) { apply_mask_transform(net, bits, camera, aspect, &perspective); });
    // `perspective` is filled in by the lambda, so it can be tested only after change_modelling
    // has returned.
    if (perspective && scale_at_end)
        *scale_at_end = true;
    return r;
}

// Applies the closing step to the modelling matrix through the same copy, compare and replace
// path. It needs the camera and returns the rendition unchanged without one; whether the step is
// due is left to the caller, as scale_at_end is not seen here.
tt_net_rendition *rendition_finish_mask_transform(tt_net_rendition *r)
{
    if (!r || !r->transform->camera)
        return r;
    const tt_camera *camera = r->transform->camera;
    return change_modelling(r, [&](tt_object_header **net) { finish_mask_transform(net, camera); });
}
