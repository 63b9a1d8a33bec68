/*
 * opengl_tristrips.cpp - the OpenGL driver's triangle-strip actions:
 * the gates that hand a set to the standard action, the GL state, display
 * lists, texture passes, cutting-plane sets, stipples and the pattern
 * overlay.
 */
#include "opengl/opengl_tristrips.h"

#include <GL/gl.h>

#include <cstring>

#include "attributes/attribute_words.h"
#include "attributes/cameras.h"
#include "attributes/textures.h"
#include "database/driver_configs.h"
#include "draw/statistics_overlay.h"
#include "draw/tristrip_drawing.h"
#include "geometry/shell.h"
#include "math/compute_matrix.h"
#include "opengl/opengl_display_list_cache.h"
#include "opengl/opengl_options.h"
#include "opengl/opengl_prepare.h"
#include "opengl/opengl_strip_emitters.h"
#include "opengl/opengl_texture_passes.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "update/display.h"

namespace {

/* Screen-door levels 0 to 32: eight row bytes each, first row first. */
constexpr uint64_t SCREEN_DOOR[33] = {
    0xFFFFFFFFFFFFFFFF, 0xFFFEFFFFFFFFFFFF, 0xFFFEFFFFFFEFFFFF, 0xFFFEFFFFFFEEFFFF, 0xFFEEFFFFFFEEFFFF,
    0xFFEEFFFBFFEEFFFF, 0xFFEEFFFBFFEEFFBF, 0xFFEEFFFBFFEEFFBB, 0xFFEEFFBBFFEEFFBB, 0xFFEEFFBAFFEEFFBB,
    0xFFEEFFBAFFEEFFAB, 0xFFEEFFBAFFEEFFAA, 0xFFEEFFAAFFEEFFAA, 0xFFEAFFAAFFEEFFAA, 0xFFEAFFAAFFAEFFAA,
    0xFFEAFFAAFFAAFFAA, 0xFFAAFFAAFFAAFFAA, 0xFDAAFFAAFFAAFFAA, 0xFDAAFFAADFAAFFAA, 0xFDAAFFAADDAAFFAA,
    0xDDAAFFAADDAAFFAA, 0xDDAAF7AADDAAFFAA, 0xDDAAF7AADDAA7FAA, 0xDDAAF7AADDAA77AA, 0xDDAA77AADDAA77AA,
    0xDDAA75AADDAA77AA, 0xDDAA75AADDAA57AA, 0xDDAA75AADDAA55AA, 0xDDAA55AADDAA55AA, 0xD5AA55AADDAA55AA,
    0xD5AA55AA5DAA55AA, 0xD5AA55AA55AA55AA, 0x55AA55AA55AA55AA,
};

/* Pattern mode of a user pattern whose set pixels alone are drawn. */
constexpr int32_t USER_PATTERN_SET_ONLY = 1;
constexpr int32_t USER_PATTERN_CLEAR_ONLY = 2;
/* Parameter-flag bit copied into the pass flags of a list compile. */
constexpr uint32_t PARAMETER_FLAG_PASS_BIT = 0x1000;

bool skip_geometry(const tt_display *display)
{
    return (opengl_debug_word(display) & OPENGL_OPTION_SKIP_GEOMETRY) != 0;
}

bool config_bit(const tt_opengl_data *gl, int32_t bit) { return driver_config_bit(gl->config, bit); }

int32_t config_minimum(const tt_opengl_data *gl, bool flat, bool compiling)
{
    const tt_driver_config *config = gl->config;
    int32_t value = 3;
    if (config)
        value = flat ? (compiling ? config->flat_display_list_tristrip_minimum : config->flat_tristrip_minimum)
                     : (compiling ? config->display_list_tristrip_minimum : config->tristrip_minimum);
    return value < 3 ? 3 : value;
}

const tt_material *front_material(const tt_net_rendition *rendition)
{
    const tt_face_rendition *face = rendition->face;
    return face && face->front ? &face->front->material : nullptr;
}

/* Whether the front material's diffuse texture lets light through. */
bool texture_transparent(const tt_texture_pass_plan *plan, int32_t p)
{
    const tt_texture *texture = plan->texture[p];
    return texture && (texture->options & TEXTURE_TRANSPARENT);
}

/* The eye for orienting normals, once per transform part. */
const float *strip_eye(tt_opengl_data *gl, const tt_net_rendition *rendition)
{
    const tt_transform_rendition *transform = rendition->transform;
    if (gl->strip_eye_key == transform->serial && transform->serial != 0)
        return gl->strip_eye;
    opengl_orienting_eye(rendition, gl->strip_eye);
    gl->strip_eye_key = transform->serial;
    return gl->strip_eye;
}

void load_screen_door(tt_opengl_data *gl, int32_t level)
{
    uint8_t rows[8];
    strip_screen_door_rows(level, rows);
    GLubyte bytes[128];
    for (int32_t r = 0; r < 32; ++r)
        std::memset(bytes + 4 * r, rows[r % 8], 4);
    glEnable(GL_POLYGON_STIPPLE);
    glPolygonStipple(bytes);
    gl->stipple = OPENGL_UNKNOWN_INT;  // the display stipples must be loaded again
}

/* Loads 32 stipple rows (bit 31 the first pixel of a row), inverted when
 * asked, and turns stippling on. */
void load_stipple_words(tt_opengl_data *gl, const uint32_t words[32], bool invert)
{
    GLubyte bytes[128];
    for (int32_t row = 0; row < 32; ++row) {
        const uint32_t bits = invert ? ~words[row] : words[row];
        bytes[4 * row] = static_cast<GLubyte>(bits >> 24);
        bytes[4 * row + 1] = static_cast<GLubyte>(bits >> 16);
        bytes[4 * row + 2] = static_cast<GLubyte>(bits >> 8);
        bytes[4 * row + 3] = static_cast<GLubyte>(bits);
    }
    glEnable(GL_POLYGON_STIPPLE);
    glPolygonStipple(bytes);
    gl->stipple = OPENGL_UNKNOWN_INT;  // stipple 127 must be loaded again
}

void colour_material(tt_opengl_data *gl, bool on)
{
    if (on && gl->colour_material_face != GL_FRONT_AND_BACK) {
        glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
        gl->colour_material_face = GL_FRONT_AND_BACK;
    }
    if (gl->colour_material == (on ? 1 : 0))
        return;
    gl->colour_material = on ? 1 : 0;
    if (on)
        glEnable(GL_COLOR_MATERIAL);
    else
        glDisable(GL_COLOR_MATERIAL);
}

/* What one call draws with, shared by the pass loop and the recorder of
 * a list. */
struct strip_call {
    tt_opengl_data *gl;
    tt_net_rendition *rendition;
    tt_tristrip *set;
    int32_t normal_mode;
    bool arrays;
    const float *eye;
};

/* Chooses the family of a pass and emits the set once. */
void emit(const strip_call &c, tt_strip_pass pass, bool compiling)
{
    const tt_tristrip *s = c.set;
    const bool tx = pass.coordinates != nullptr, vc = s->colors != nullptr, vn = s->normals != nullptr,
               fc = s->face_colors != nullptr, fp = s->face_planes != nullptr;
    pass.eye = c.eye;
    pass.flat_mismatch = config_bit(c.gl, XBIT_FLAT_TRISTRIP_MISMATCH);
    if (tx && (pass.flags & PASS_SHELL_ASKS) && !(pass.flags & PASS_BUMP_PAIR))
        return;
    bool face_family;
    if (!tx)
        face_family = (!vn && vc && fp) || (!vc && fc) || (!vn && !vc && !fc && fp);
    else
        face_family = !vn && fp;
    if (tx && (pass.flags & PASS_BUMP_PAIR) && vn) {
        pass.minimum = config_minimum(c.gl, false, compiling);
        emit_two_unit_strips(c.gl, s, pass);
    } else if (face_family) {
        pass.minimum = config_minimum(c.gl, true, compiling);
        // Oriented face normals go in immediate mode.
        pass.arrays = pass.arrays && pass.normal_mode != STRIP_NORMALS_ORIENTED && c.gl->vertex_arrays_allowed &&
                      !config_bit(c.gl, XBIT_BAD_FLAT_VERTEX_ARRAYS);
        emit_face_attribute_strips(c.gl, s, pass);
    } else {
        pass.minimum = config_minimum(c.gl, false, compiling);
        emit_per_vertex_strips(c.gl, s, pass);
    }
}

/* The recorder of a list: one pass with the set's own parameters. */
void record_strips(void *context)
{
    const auto &c = *static_cast<const strip_call *>(context);
    tt_strip_pass pass;
    pass.coordinates = c.set->parameters;
    pass.width = c.set->parameter_width;
    pass.flags = (static_cast<uint32_t>(c.set->texture_flags) & PARAMETER_FLAG_PASS_BIT) ? PASS_SHELL_ASKS : 0;
    pass.normal_mode = c.normal_mode;
    pass.arrays = c.gl->vertex_arrays_allowed != 0;
    pass.smooth = c.set->parameters || c.set->colors || c.set->normals;
    emit(c, pass, true);
}

/* The front material's first diffuse texture, or null. */
const tt_texture *front_texture(const tt_net_rendition *rendition)
{
    const tt_material *material = front_material(rendition);
    const tt_color_spec_item *first = material ? material->diffuse_textures : nullptr;
    return first ? first->definition : nullptr;
}

/* A texture that may not be down-sampled and is larger than GL takes, while
 * the display checks texture sizes and faces are textured. */
bool texture_beyond_limit(const tt_opengl_data *gl, const tt_net_rendition *rendition)
{
    if (!(opengl_debug_word(rendition->display) & OPENGL_OPTION_TEXTURE_SIZE_CHECK) || !rendition->options ||
        !(rendition->options->option_flags[2] & INTERPOLATE_TEXTURE_FACES))
        return false;
    const tt_texture *texture = front_texture(rendition);
    if (!texture || !(texture->values & TEXTURE_VALUE_NO_DOWN_SAMPLE))
        return false;
    const tt_image *image = texture->image;
    const int32_t largest = gl->largest_texture_size;
    return image && largest > 0 && (image->width > largest || image->height > largest);
}

/* What the gates answer. */
enum class strip_gate {
    draw,            // GL draws the set
    cannot,          // the standard action draws it (a list-only request loses its list)
    standard_always, // the standard action draws it even for a list-only request
};

/* The lights of faces lit by GL: Phong shading without the specular cube
 * map cannot be drawn; with Phong or a texture, a light other than a
 * distant one under Phong sends the set to the standard action, and every
 * other light lets spot lights go through GL lighting for this draw. */
strip_gate visit_face_lights(tt_opengl_data *gl, const tt_net_rendition *rendition)
{
    const tt_options_rendition *options = rendition->options;
    const tt_face_rendition *face = rendition->face;
    if (!options || !(options->visible_and_selectable & VISIBLE_FACE_LIGHTS) || !face->lights ||
        !face->lights->entries)
        return strip_gate::draw;
    const bool phong = (options->option_flags[2] & INTERPOLATE_LIGHTING_FACES_PHONG) != 0;
    if (phong && !gl->specular_cube_map_usable)
        return strip_gate::cannot;
    if (!phong && !front_texture(rendition))
        return strip_gate::draw;
    // A light of another kind than distant cannot be drawn under Phong
    // here. Distant lights put spot lights through GL lighting for this
    // draw; a spot light alone keeps its falloff passes, which light a
    // textured face per pixel.
    for (const tt_light_entry *light = face->lights->entries; light; light = light->next) {
        if (light->kind == LIGHT_DISTANT)
            gl->spot_lights_by_gl[1] = 1;
        else if (phong)
            return strip_gate::standard_always;
    }
    return strip_gate::draw;
}

/* Whether GL cannot draw the set with the rendition (the Entry gates). */
bool gl_cannot_draw(tt_opengl_data *gl, tt_net_rendition *rendition, const tt_tristrip *set,
                    const tt_plane_list **sets)
{
    const tt_face_rendition *face = rendition->face;
    const tt_transform_rendition *transform = rendition->transform;
    if (!face || !transform)
        return true;
    const tt_effects_rendition *effects = rendition->effects;
    const tt_material *material = front_material(rendition);
    if (effects && effects->transparency_deferred == RENDITION_YES && !gl->textured_dc) {
        // Transparent faces go to the standard action, which sets them
        // aside for the sorted pass: a texture with transparency (unless it
        // is a decal or the set is drawn where it is met), or a material
        // letting light through (unless the set comes back from that pass).
        const tt_texture *texture = front_texture(rendition);
        if (texture && (texture->options & TEXTURE_TRANSPARENT) && !(texture->values & TEXTURE_VALUE_DECAL) &&
            !(set->data_flags & RECORD_DATA_NO_TRANSPARENCY_CAPTURE))
            return true;
        if (material && material->opacity < 1.0f && !(set->strip_flags & STRIP_DRAWN_DEFERRED))
            return true;
    }
    if (opengl_route_primitive(gl, rendition, sets) != opengl_route::draw)
        return true;
    if (opengl_lit_in_software(rendition))
        return true;
    if (face->pattern == OPENGL_USER_PATTERN && face->user_pattern_level == 0) {
        bool background = false, pattern = false;
        if (!build_user_stipple(gl, rendition, &background, &pattern))
            return true;
    }
    if (texture_beyond_limit(gl, rendition))
        return true;
    return false;
}

/* Clears the per-draw "spot lights through GL lighting" flag when the
 * action ends. */
struct draw_light_flag {
    tt_opengl_data *gl;
    ~draw_light_flag() { gl->spot_lights_by_gl[1] = 0; }
};

} // namespace

void opengl_eye_in_object(const tt_net_rendition *rendition, float eye[4])
{
    const tt_transform_rendition *transform = rendition->transform;
    float world[4] = {0.0f, 0.0f, -5.0f, 1.0f};
    if (transform->camera)
        std::memcpy(world, transform->camera->position, 3 * sizeof(float));
    float inverse[16];
    if ((transform->flags & TRANSFORM_MODELLING) && transform->modelling &&
        matrix_inverse(transform->modelling->elements, inverse)) {
        // Row vector times matrix: object = world x inverse(modelling).
        for (int c = 0; c < 4; ++c)
            eye[c] = world[0] * inverse[c] + world[1] * inverse[4 + c] + world[2] * inverse[8 + c] +
                     world[3] * inverse[12 + c];
    } else {
        std::memcpy(eye, world, sizeof world);
    }
}

void opengl_orienting_eye(const tt_net_rendition *rendition, float eye[4])
{
    opengl_eye_in_object(rendition, eye);
    // Negated: the eye test then turns the normals that face away from
    // the eye, so that every normal sent faces the viewer and GL lights
    // the side that is seen.
    for (int c = 0; c < 4; ++c)
        eye[c] = -eye[c];
}

bool opengl_orients_normals(const tt_net_rendition *rendition)
{
    const tt_world *world = _TOLVAR;
    const bool consistent = world && (world->system_flags.load() & SYSTEM_CONSISTENT_NORMALS);
    return consistent || !(rendition->transform->heuristics & HEURISTIC_HANDEDNESS);
}

void opengl_normal_sender::send(const float *n, const float *p) const
{
    if (orient && strip_normal_turned(eye, n, p)) {
        glNormal3f(-n[0], -n[1], -n[2]);
        return;
    }
    glNormal3fv(n);
}

bool opengl_lit_in_software(const tt_net_rendition *rendition)
{
    const tt_transform_rendition *transform = rendition->transform;
    return transform && (transform->flags & TRANSFORM_SOFTWARE_LIGHTING) &&
           !(transform->flags & TRANSFORM_HARDWARE_LIGHTING);
}

void strip_screen_door_rows(int32_t level, uint8_t rows[8])
{
    if (level < 0)
        level = 0;
    if (level > 32)
        level = 32;
    for (int32_t r = 0; r < 8; ++r)
        rows[r] = static_cast<uint8_t>(SCREEN_DOOR[level] >> (56 - 8 * r));
}

void draw_opengl_tristrip(tt_net_rendition *rendition, tt_tristrip *set)
{
    tt_opengl_data *gl = opengl_ready(rendition);
    if (!gl || !set || set->strip_count <= 0 || skip_geometry(rendition->display))
        return;
    const bool list_only = (set->data_flags & RECORD_DATA_REPLAY) != 0;
    if (!list_only && (!set->lengths || !set->vertex_indices || !set->points))
        return;
    tt_face_rendition *face = rendition->face;
    const tt_plane_list *sets = nullptr;
    const draw_light_flag light_flag{gl};
    strip_gate gate = gl_cannot_draw(gl, rendition, set, &sets) ? strip_gate::cannot : strip_gate::draw;
    if (gate == strip_gate::draw)
        gate = visit_face_lights(gl, rendition);
    if (gate != strip_gate::draw) {
        // A list-only request without strip data has nothing the standard
        // action could draw: it only loses its list.
        const bool has_data = set->lengths && set->vertex_indices && set->points;
        if (list_only && (gate == strip_gate::cannot || !has_data))
            opengl_drop_display_list(gl, &set->display_lists);
        else
            standard_driver_actions().draw_3d_tristrip(rendition, set);
        return;
    }

    // State.
    bool arrays = gl->vertex_arrays_allowed && !config_bit(gl, XBIT_BAD_NONDL_VERTEX_ARRAYS);
    opengl_prepare_3d_transform(gl, rendition);
    opengl_prepare_antialias(gl, rendition);
    opengl_prepare_depth(gl, rendition, OPENGL_DEPTH_FACES);
    opengl_prepare_depth_writes(gl, rendition);
    int32_t level = face->pattern == OPENGL_USER_PATTERN ? face->user_pattern_level : 0;
    opengl_prepare_blending(gl, opengl_transparent(rendition) && level == 0 && !gl->depth_peeling_pass);
    const bool oriented = opengl_orients_normals(rendition);
    strip_call call{gl, rendition, set, STRIP_NORMALS_AS_STORED, arrays, nullptr};
    if (oriented) {
        call.normal_mode = STRIP_NORMALS_ORIENTED;
        call.eye = strip_eye(gl, rendition);
    }

    // The display list.
    uint32_t list = OPENGL_NO_LIST;
    tt_opengl_cache_entry *resource = nullptr;
    // Faces culled for this view (per-face draw flags) are not listed.
    const bool culled = set->face_sides != nullptr;
    if (list_only || (set->vertex_entry_count > 10 && !oriented && !culled &&
                      opengl_lists_allowed(gl, rendition, set->data_flags))) {
        if (oriented || culled || !opengl_lists_allowed(gl, rendition, set->data_flags)) {
            opengl_drop_display_list(gl, &set->display_lists);
            return;
        }
        tt_opengl_list_item item;
        item.kind = opengl_list_kind::strips;
        item.chain = &set->display_lists;
        item.change_serial = set->change_serial;
        item.flags = set->data_flags;
        item.count = set->vertex_entry_count;
        item.normals = set->normals || set->face_planes;
        item.parameters = set->parameters;
        item.parameter_width = set->parameter_width;
        item.parameter_flags = static_cast<uint32_t>(set->texture_flags);
        const opengl_list_result result =
            opengl_use_display_list(gl, rendition, item, record_strips, &call, &list);
        if (result == opengl_list_result::dropped)
            return;
        if (tt_opengl_list_node *node = opengl_find_list_node(set->display_lists, rendition->display))
            resource = static_cast<tt_opengl_cache_entry *>(node->entry.handle);
    }

    // The passes.
    auto *plan = static_cast<tt_texture_pass_plan *>(pool_alloc(sizeof(tt_texture_pass_plan)));
    uint32_t shell_flags = static_cast<uint32_t>(set->texture_flags);
    if (set->data_flags & RECORD_DATA_COLOR_INDEX_SET)
        shell_flags |= SHELL_PASS_INTERPOLATION;
    plan_texture_passes(plan, rendition, set->parameters, set->parameter_width, shell_flags, nullptr, set);
    bool stippled = false;
    for (;;) {
        const int32_t p = plan->current;
        begin_texture_pass(rendition, plan, set);
        const bool has_pass = p < plan->passes;
        uint32_t flags = has_pass ? plan->flags[p] : 0;
        const bool textured = has_pass && plan->name[p] != 0;
        const float *coordinates =
            has_pass && plan->coordinates[p] ? plan->coordinates[p] + (plan->offset[p] > 0 ? plan->offset[p] : 0) : nullptr;
        const int32_t width = has_pass ? plan->width[p] : 0;
        for (int32_t side_run = 0; side_run < 2; ++side_run) {
            int32_t normal_mode = call.normal_mode;
            if (flags & PASS_BAD_TWO_SIDED) {
                gl->functions.set_culling(gl, rendition->transform, flags);
                if (flags & PASS_BACK)
                    normal_mode = STRIP_NORMALS_NEGATED;
            }
            opengl_shade_model(gl, !textured && !coordinates && !set->colors && !set->normals ? GL_FLAT : GL_SMOOTH);
            // A transparent texture under the screen-door style takes the
            // level-32 stipple in the pass where it is found.
            if (level == 0 && coordinates && textured && texture_transparent(plan, p) && rendition->effects &&
                rendition->effects->transparency_style == 2) {
                level = 32;
                opengl_prepare_blending(gl, false);
            }
            bool draw_faces = true;
            if (level > 0) {
                load_screen_door(gl, level);
                stippled = true;
            } else if (face->pattern == OPENGL_USER_PATTERN) {
                bool background = false, pattern = false;
                if (build_user_stipple(gl, rendition, &background, &pattern)) {
                    // Stipple 127 holds the pattern's set pixels (its clear
                    // ones when only those are drawn); the faces show
                    // through the clear pixels.
                    load_stipple_words(gl, gl->stipples[OPENGL_USER_STIPPLE],
                                       face->user_pattern_mode != USER_PATTERN_CLEAR_ONLY);
                    stippled = true;
                }
                draw_faces = face->user_pattern_mode != USER_PATTERN_SET_ONLY;
            }
            colour_material(gl, set->colors || set->face_colors);
            const bool replay = list != OPENGL_NO_LIST && !(flags & (PASS_BUMP_PAIR | PASS_DRIVER_COORDINATES)) &&
                                (!has_pass || plan->offset[p] <= 0) &&
                                !(flags & (PASS_SPHERE_MAP | PASS_FRONT | PASS_BACK)) &&
                                (!textured || (resource && resource->parameter_flags ==
                                                               static_cast<uint32_t>(set->texture_flags)));
            // A list-only request draws nothing but its list.
            if (list_only && !replay)
                draw_faces = false;
            if (draw_faces) {
                opengl_plane_passes(gl, sets, false, [&] {
                    opengl_count(rendition, STATISTIC_3D_TRIANGLES, set->vertex_entry_count);
                    if (replay) {
                        glCallList(list);
                        return;
                    }
                    tt_strip_pass pass;
                    pass.coordinates = coordinates;
                    pass.width = width;
                    pass.flags = flags;
                    pass.normal_mode = normal_mode;
                    pass.arrays = call.arrays;
                    pass.smooth = textured || coordinates || set->colors || set->normals;
                    pass.colours = (flags & PASS_BUMP_PAIR) ? plan->bump[3] : nullptr;
                    pass.pass_count = plan->passes;
                    emit(call, pass, false);
                });
            }
            if ((flags & PASS_BAD_TWO_SIDED) && (flags & PASS_FRONT)) {
                flags ^= PASS_FRONT | PASS_BACK;
                continue;
            }
            if (flags & PASS_BAD_TWO_SIDED)
                gl->functions.set_culling(gl, rendition->transform, 0);
            break;
        }
        if (!end_texture_pass(rendition, plan))
            break;
    }
    free_texture_pass_plan(plan);
    pool_free(sizeof(tt_texture_pass_plan), plan);

    // Colours and materials sent per vertex or face are no longer known.
    opengl_record_colour(gl, OPENGL_UNKNOWN);
    gl->face_identity = -1;

    // The pattern overlay.
    if (level > 0 || (face->pattern == OPENGL_USER_PATTERN && face->user_pattern_mode == USER_PATTERN_CLEAR_ONLY)) {
        if (stippled)
            glDisable(GL_POLYGON_STIPPLE);
        return;
    }
    if (face->pattern == 0) {
        if (stippled)
            glDisable(GL_POLYGON_STIPPLE);
        return;
    }
    opengl_prepare_lighting(gl);
    colour_material(gl, false);
    opengl_begin_pattern_pass(gl, rendition, face->pattern);
    opengl_plane_passes(gl, sets, false, [&] {
        if (list != OPENGL_NO_LIST && !set->face_planes && !set->colors && !set->face_colors && !set->parameters) {
            glCallList(list);
            return;
        }
        int32_t pos = 0;
        for (int32_t i = 0; i < set->strip_count; ++i) {
            const int32_t n = set->lengths[i] < 0 ? -set->lengths[i] : set->lengths[i];
            if (pos + n > set->vertex_entry_count)
                break;
            glBegin(set->lengths[i] < 0 ? GL_TRIANGLE_FAN : GL_TRIANGLE_STRIP);
            for (int32_t j = 0; j < n; ++j)
                glVertex3fv(set->points + 3 * static_cast<size_t>(set->vertex_indices[pos + j]));
            glEnd();
            pos += n;
        }
    });
    opengl_end_pattern_pass(gl);
}

void draw_opengl_color_index_tristrip(tt_net_rendition *rendition, tt_tristrip *set, const int32_t *)
{
    tt_opengl_data *gl = opengl_ready(rendition);
    if (!gl || !set || skip_geometry(rendition->display))
        return;
    const tt_face_rendition *face = rendition->face;
    const tt_transform_rendition *transform = rendition->transform;
    const bool list_only = (set->data_flags & RECORD_DATA_REPLAY) != 0;
    // A set without index values (one carrying its own vertex data) is an
    // ordinary strip set.
    if (!set->color_indices && !list_only) {
        draw_opengl_tristrip(rendition, set);
        return;
    }
    const bool phong = rendition->options &&
                       (rendition->options->option_flags[2] & INTERPOLATE_LIGHTING_FACES_PHONG);
    const bool cannot = !face || !transform || (transform->clip_region && !gl->stencil_available) ||
                        opengl_lit_in_software(rendition) || (phong && !gl->specular_cube_map_usable) ||
                        gl->functions.set_interpolation_texture(gl, rendition) == 0 ||
                        (face->pattern == OPENGL_USER_PATTERN && face->user_pattern_level == 0);
    if (cannot) {
        if (list_only)
            opengl_drop_display_list(gl, &set->display_lists);
        return;
    }
    const uint32_t saved_flags = set->data_flags;
    set->data_flags |= RECORD_DATA_COLOR_INDEX_SET;
    tt_world *world = _TOLVAR;
    const bool lists = rendition->options && rendition->options->display_lists &&
                       !(world && (world->system_flags & SYSTEM_CONSISTENT_NORMALS)) &&
                       (transform->heuristics & HEURISTIC_HANDEDNESS);
    if (lists) {
        tt_opengl_list_node *node = opengl_find_list_node(set->display_lists, rendition->display);
        if (node && node->entry.handle && !(node->compile_flags & OPENGL_LIST_TOO_LARGE)) {
            set->data_flags |= RECORD_DATA_REPLAY;
            draw_opengl_tristrip(rendition, set);
            set->data_flags = saved_flags | RECORD_DATA_COLOR_INDEX_SET;
            if (node->entry.handle || list_only)
                return;
        }
    }
    if (list_only || !set->color_indices) {
        if (!list_only)
            draw_opengl_tristrip(rendition, set);
        return;
    }
    // The index values ride as two more parameters of every vertex.
    int32_t points = set->vertex_count;
    if (points <= 0)
        for (int32_t i = 0; i < set->vertex_entry_count; ++i)
            points = set->vertex_indices[i] + 1 > points ? set->vertex_indices[i] + 1 : points;
    const int32_t width = set->parameters ? set->parameter_width : 0;
    const size_t stride = static_cast<size_t>(width) + 2;
    const size_t total = static_cast<size_t>(points) * stride;
    auto *expanded = static_cast<float *>(pool_alloc(total * sizeof(float)));
    for (int32_t v = 0; v < points; ++v) {
        float *out = expanded + stride * static_cast<size_t>(v);
        if (width > 0)
            std::memcpy(out, set->parameters + static_cast<size_t>(width) * v, static_cast<size_t>(width) * sizeof(float));
        out[width] = set->color_indices[v];
        out[width + 1] = 0.0f;
    }
    float *parameters = set->parameters;
    const int32_t parameter_width = set->parameter_width;
    set->parameters = expanded;
    set->parameter_width = static_cast<int32_t>(stride);
    draw_opengl_tristrip(rendition, set);
    set->parameters = parameters;
    set->parameter_width = parameter_width;
    set->data_flags = saved_flags;
    pool_free(total * sizeof(float), expanded);
}

void opengl_install_tristrip_actions(tt_driver_actions *actions)
{
    actions->draw_3d_tristrip = draw_opengl_tristrip;
    actions->draw_3d_tristrip_variant = draw_opengl_color_index_tristrip;
}
