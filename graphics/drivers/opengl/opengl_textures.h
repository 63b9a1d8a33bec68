/*
 * opengl_textures.h - the OpenGL driver's texture cache: GL textures of
 * texture definitions per display, the display's cache list that owns GL
 * textures and display lists, the texture-unit parameters, and the two
 * textures the driver makes itself (plain colour, colour-index
 * interpolation).
 *
 * A device image keeps one usage record per display (a tt_display_list of
 * the display's driver in the image's usage chain); its handle is the
 * display's cache entry. Releasing the record sends request 36, whose
 * driver side is opengl_free_display_list.
 */
#pragma once

#include <cstdint>

#include "opengl/opengl_data.h"

struct tt_display;
struct tt_display_list;
struct tt_net_rendition;
struct tt_texture;

/* Kinds of cache entries. */
constexpr int32_t OPENGL_CACHE_TEXTURE = 1;
constexpr int32_t OPENGL_CACHE_LIST = 2;
constexpr int32_t OPENGL_CACHE_SHARED_LIST = 3;

/* Opacity levels of a transmission (environment) texture: 0 to 10. */
constexpr int32_t OPENGL_TRANSMISSION_LEVELS = 11;

/* Usage codes of load_texture. */
constexpr int32_t OPENGL_USE_DIFFUSE = 8;
constexpr int32_t OPENGL_USE_FURTHER_DIFFUSE = 16;
constexpr int32_t OPENGL_USE_SPECULAR = 32;
constexpr int32_t OPENGL_USE_ENVIRONMENT = 64;
constexpr int32_t OPENGL_USE_SPOT_FALLOFF = 128;
constexpr int32_t OPENGL_USE_BUMP = 256;
constexpr int32_t OPENGL_USE_IMAGE = 512;

/* A display list shared by several holders. */
struct tt_opengl_shared_list {
    uint32_t list;
    int32_t use_count;
    int32_t record_size;                 // bytes of a larger record that starts with this one; 0: this one alone
};

struct tt_opengl_cache_entry {
    int32_t kind;                        // OPENGL_CACHE_
    tt_display_list *owner;              // the usage record; its handle is cleared when the entry goes
    tt_opengl_cache_entry *next;
    tt_opengl_cache_entry **back;        // the word that points at this entry
    int64_t size;                        // bytes in the world's texture or display-list total
    uint32_t display_list;               // kind 2
    tt_opengl_shared_list *shared;       // kind 3
    uint32_t texture;                    // kind 1
    uint32_t *levels;                    // kind 1: OPENGL_TRANSMISSION_LEVELS names, or null
    int32_t parameter_width;             // kind 2 of a strip set: its parameter width and flags at the compile
    uint32_t parameter_flags;
};

/* A new zeroed entry of `kind` for `owner`, linked at the head of the
 * display's cache list. */
tt_opengl_cache_entry *new_opengl_cache_entry(tt_opengl_data *gl, int32_t kind, tt_display_list *owner);

/* The free_display_list action (request 36): frees one cache entry and
 * what it holds on the card. */
void opengl_free_display_list(tt_display *display, void *cache_entry);

/* Frees every entry of the display's cache list (its GL resources go). */
void opengl_free_cache_list(tt_opengl_data *gl);

/* What a cache entry holds in vertex buffers is released through this
 * call-out before the entry goes; null (nothing to release) until the
 * display-list cache keeps vertex buffers. */
extern void (*opengl_release_entry_vertex_buffers)(tt_opengl_data *gl, tt_opengl_cache_entry *entry);

/* The GL texture of a definition on the display (uploaded when new), or
 * 0 when none can be had. `usage` is one of OPENGL_USE_. */
uint32_t opengl_load_texture(tt_opengl_data *gl, tt_net_rendition *rendition, tt_texture *texture, int32_t usage,
                             int32_t unit);

/* Wrap, filters, environment-independent parameters and the texture
 * matrix of `unit` for `name` (flags bit 8: the definition's transforms
 * are left out). */
void set_texture_unit_parameters(int32_t unit, tt_opengl_data *gl, tt_net_rendition *rendition,
                                 const tt_texture *texture, uint32_t flags, int32_t usage, uint32_t name);

/* Unit 1 gets a 2 x 2 texture of the front material's diffuse colour; 0
 * when no name can be had. */
uint32_t bind_plain_colour_texture(tt_opengl_data *gl, tt_net_rendition *rendition);

/* The colour-index interpolation texture on unit 0; its width (0 without
 * a colour map). */
int32_t opengl_set_interpolation_texture(tt_opengl_data *gl, tt_net_rendition *rendition);

/* The width of the interpolation texture of a colour map of `entries`. */
int32_t interpolation_texture_width(int32_t entries);

/* Installs load_texture and set_interpolation_texture as the record's
 * state functions. */
void install_opengl_texture_functions(tt_opengl_data *gl);

/* Installs the texture-cache, image and textured-triangle actions:
 * free_display_list, draw_dc_true_color_image, draw_3d_image and
 * draw_dc_textured_polytriangle. */
struct tt_driver_actions;
void opengl_install_texture_actions(tt_driver_actions *actions);
