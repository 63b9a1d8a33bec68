/*
 * opengl_tristrips.h - the OpenGL driver's triangle-strip actions: the
 * faces of shells, meshes and spheres drawn from their strip sets.
 *
 * draw_opengl_tristrip decides whether GL can draw the set with the
 * rendition in force (else the standard action draws it), brings the GL
 * state up to date through the display's caches, uses or builds the set's
 * display list, runs the texture passes and the cutting-plane sets and
 * sends the strips through the emitter family the set's attributes ask
 * for; a face pattern is laid over the faces in a second pass.
 * draw_opengl_color_index_tristrip draws sets whose vertices carry
 * colour-map index values, through the interpolation texture.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_tristrip;
struct tt_driver_actions;

void draw_opengl_tristrip(tt_net_rendition *rendition, tt_tristrip *set);
void draw_opengl_color_index_tristrip(tt_net_rendition *rendition, tt_tristrip *set, const int32_t *per_strip);

/* The 8 x 8 screen-door pattern of a level of 0 to 32 (row bytes, first
 * row first): level L leaves out L of every 64 pixels; level 32 is the
 * checkerboard 0x55, 0xAA. Levels above 32 read as 32. */
void strip_screen_door_rows(int32_t level, uint8_t rows[8]);

/* Whether the drawing context lights in software (lighting on, but not by
 * the driver): GL then draws none of its faces, edges or markers. */
bool opengl_lit_in_software(const tt_net_rendition *rendition);

/* The eye point in object coordinates (x, y, z, 1). */
void opengl_eye_in_object(const tt_net_rendition *rendition, float eye[4]);

/* The eye in object coordinates, negated (x, y, z, w), for the eye test of
 * normals oriented in software: a normal facing away from the eye is sent
 * turned. */
void opengl_orienting_eye(const tt_net_rendition *rendition, float eye[4]);

/* Whether normals are turned towards the eye in software: the system wants
 * consistent normals or the polygon handedness is not known. */
bool opengl_orients_normals(const tt_net_rendition *rendition);

/* Sends normals to GL as stored or, when orienting, turned to face the
 * eye given by `opengl_orienting_eye`. */
struct opengl_normal_sender {
    bool orient = false;
    float eye[4] = {0.0f, 0.0f, 0.0f, 0.0f};

    void send(const float *n, const float *p) const;
};

/* Installs both actions (draw_3d_tristrip, draw_3d_tristrip_variant). */
void opengl_install_tristrip_actions(tt_driver_actions *actions);
