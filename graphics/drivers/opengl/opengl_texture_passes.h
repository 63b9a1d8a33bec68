/*
 * opengl_texture_passes.h - multi-pass texturing of shells by the OpenGL
 * driver: a shell whose material carries textures, or that spot lights
 * reach (drawn with projected falloff textures), is drawn once per pass,
 * each pass blended onto the ones before.
 *
 * The shell drawer plans the passes (plan_texture_passes), then for each
 * pass sets GL up (begin_texture_pass), draws the geometry with the pass's
 * coordinates and ends it (end_texture_pass, non-zero while passes remain).
 * A plan holds at most TEXTURE_PASS_LIMIT passes; planning stops there.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_tristrip;
struct tt_bounding;
struct tt_light_entry;
struct tt_texture;
struct tt_opengl_data;

constexpr int32_t TEXTURE_PASS_LIMIT = 64;

/* The side of the spot-light falloff textures. */
constexpr int32_t OPENGL_FALLOFF_SIDE = 64;

/* Pass kinds (usage codes of load_texture, and the base and colour-index
 * passes). */
constexpr int32_t TEXTURE_PASS_BASE = 1;
constexpr int32_t TEXTURE_PASS_INTERPOLATION = 1024;

/* Pass flags. */
constexpr uint32_t PASS_SHELL_ASKS = 0x1;
constexpr uint32_t PASS_OVER_SPOT_LIGHTS = 0x2;       // additive over spot-light lighting (white base)
constexpr uint32_t PASS_DRIVER_COORDINATES = 0x4;     // environment coordinates computed here
constexpr uint32_t PASS_NO_TEXTURE_MATRIX = 0x8;
constexpr uint32_t PASS_OBJECT_LINEAR = 0x10;
constexpr uint32_t PASS_SPHERE_MAP = 0x20;
constexpr uint32_t PASS_FRONT = 0x40;
constexpr uint32_t PASS_BACK = 0x80;
constexpr uint32_t PASS_CACHED_COORDINATES = 0x100;
constexpr uint32_t PASS_BUMP_PAIR = 0x200;
constexpr uint32_t PASS_BAD_TWO_SIDED = 0x400;

/* Shell flags the drawer hands to the planner. */
constexpr uint32_t SHELL_PASS_ASKS = 0x1000;
constexpr uint32_t SHELL_PASS_NO_TEXTURE_MATRIX = 0x1;
constexpr uint32_t SHELL_PASS_GENERATE_A = 0x80;      // with SHELL_PASS_GENERATE_B: object-linear generation
constexpr uint32_t SHELL_PASS_GENERATE_B = 0x4;
constexpr uint32_t SHELL_PASS_PARAMETERS = 0x8000;    // diffuse textures even with fewer than two parameters
constexpr uint32_t SHELL_PASS_SINGLE_DIFFUSE = 0x80000;
constexpr uint32_t SHELL_PASS_INTERPOLATION = 0x100000;

/* The falloff texture a spot light of inner and cut-off angles (degrees)
 * uses: trunc(inner / cut-off x 20) clamped to 0..20; 20 for a cut-off of
 * 0 or an angle that is not a number. */
int32_t spot_falloff_index(float inner, float cutoff);

struct tt_texture_pass_plan {
    int32_t count;                              // passes planned so far
    int32_t current;                            // the pass being drawn
    int32_t passes;                             // number of passes
    uint32_t name[TEXTURE_PASS_LIMIT];          // GL texture, 0 for untextured passes
    tt_texture *texture[TEXTURE_PASS_LIMIT];    // borrowed, or null
    int32_t usage[TEXTURE_PASS_LIMIT];
    float diffuse[TEXTURE_PASS_LIMIT][3];
    float specular[TEXTURE_PASS_LIMIT][3];
    int32_t offset[TEXTURE_PASS_LIMIT];         // which parameter of a vertex the texture reads
    float *coordinates[TEXTURE_PASS_LIMIT];     // the shell's parameters, generated ones (owned), or null
    int32_t width[TEXTURE_PASS_LIMIT];          // floats per vertex in coordinates
    uint32_t flags[TEXTURE_PASS_LIMIT];
    int32_t generated_count[TEXTURE_PASS_LIMIT];  // floats of generated coordinates
    const tt_light_entry *light[TEXTURE_PASS_LIMIT];
    int32_t second_of_pair[TEXTURE_PASS_LIMIT];
    float *bump[4];                             // tangents, binormals, normals, light colours (3 floats a vertex)
    int32_t bump_vertex_count;
    // Drawing state of the pass in force.
    int32_t shader_preset;                      // -1: none
    int32_t matrix_pushed;                      // the texture matrix was pushed for a spot pass
    const float *shell_parameters;              // as given to the planner
};

/* Fills `plan` for the shell (a strip set with its vertex data) drawn with
 * `rendition`. `parameters` are the shell's vertex parameters
 * (`parameter_count` per vertex), `shell_flags` the SHELL_PASS_ bits,
 * `bounding` its bound (null: reached by every light). */
void plan_texture_passes(tt_texture_pass_plan *plan, tt_net_rendition *rendition, float *parameters,
                         int32_t parameter_count, uint32_t shell_flags, const tt_bounding *bounding,
                         const tt_tristrip *shell);

/* Sets GL up for the current pass; 1. */
int32_t begin_texture_pass(tt_net_rendition *rendition, tt_texture_pass_plan *plan, const tt_tristrip *shell);

/* Undoes the current pass and advances; 1 while passes remain. */
int32_t end_texture_pass(tt_net_rendition *rendition, tt_texture_pass_plan *plan);

/* Frees what a plan still owns (generated coordinates, bump buffers);
 * safe after the last end_texture_pass. */
void free_texture_pass_plan(tt_texture_pass_plan *plan);

/* 1 when the bounding sphere (null: reached) lies outside the cone of a
 * spot light. */
int32_t spot_light_misses(const tt_bounding *bounding, const tt_light_entry *light);

/* The tangent frame of a triangle from its three points and their texture
 * coordinates (s, t). */
void triangle_tangent_frame(const float *p0, const float *p1, const float *p2, const float *c0, const float *c1,
                            const float *c2, float tangent[3], float binormal[3], float normal[3]);

/* Per-vertex sums of the frames of the triangles of the shell's strips
 * into outputs[0..2] (3 floats a vertex, zeroed first); coordinates are the
 * first two of `width` parameters. */
void shell_tangent_frames(float *outputs[3], const tt_tristrip *shell, const float *parameters, int32_t width);

/* Each vertex's direction to the first light in its tangent frame (its
 * normal turned out of the side the camera sees), as a colour c x 0.5 +
 * 0.5, into outputs[3]. */
void tangent_light_colours(const tt_net_rendition *rendition, float *outputs[4], const tt_tristrip *shell);
