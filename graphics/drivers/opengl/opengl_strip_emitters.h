/*
 * opengl_strip_emitters.h - the routines that send one triangle-strip set
 * to GL once, for one texture pass and one cutting-plane set.
 *
 * Three families by what the set carries: per-vertex attributes, face
 * attributes (flat shading, the face of a triangle given with its last
 * vertex), and two texture units fed the same coordinates. Each has an
 * immediate-mode form and a vertex-array form. Runs of at least the strip
 * minimum go to GL as strips and fans; shorter ones are gathered into one
 * GL_TRIANGLES batch per call (with arrays: through the display's
 * 4096-entry index buffer, or its 4096-vertex scratch arrays). Per-vertex
 * normals turned towards the eye cannot be drawn from the set's own
 * arrays: their vertices are gathered, normals turned, into the scratch
 * arrays instead.
 *
 * A set's per-face draw flags (its face-side values: 0 for a face the core
 * culled) trim every run to the triangles from its first to its last drawn
 * face; the batch leaves out each triangle of a face not drawn.
 */
#pragma once

#include <cstdint>

#include "opengl/opengl_data.h"

struct tt_tristrip;

/* Vertices and indices a batch or an expanded run holds at most. */
constexpr int32_t OPENGL_STRIP_BUFFER = 4096;
/* Strip vertices after which the emitters flush GL. A software
 * rasteriser holds every triangle of a frame, binned, until it is flushed:
 * for a shell of a million triangles that is more memory than the shell
 * itself. A flush every so many vertices lets it draw and free as it goes,
 * on its own threads while the next vertices are sent; the picture is the
 * same. Fewer vertices between flushes cost more in switching than they
 * save. */
constexpr int32_t OPENGL_FLUSH_VERTICES = 4096;

/* Vertex indices below which a set is drawn in immediate mode. */
constexpr int32_t OPENGL_ARRAY_MINIMUM = 20;

/* Normal modes. */
constexpr int32_t STRIP_NORMALS_AS_STORED = 0;
constexpr int32_t STRIP_NORMALS_ORIENTED = 1;  // turned towards the eye in software
constexpr int32_t STRIP_NORMALS_NEGATED = 2;

/* The inputs of one emitter call besides the set. */
struct tt_strip_pass {
    const float *coordinates = nullptr;  // the pass's texture coordinates, or null
    int32_t width = 0;                   // floats per vertex in them
    uint32_t flags = 0;                  // pass flags
    int32_t normal_mode = STRIP_NORMALS_AS_STORED;
    int32_t minimum = 3;                 // the strip minimum in force
    bool arrays = false;                 // vertex arrays may be used
    bool smooth = false;                 // the pass shades smoothly
    const float *colours = nullptr;      // two-unit passes: a colour per vertex
    int32_t pass_count = 1;
    bool flat_mismatch = false;          // the card's FLAT_TRISTRIP_MISMATCH
    const float *eye = nullptr;          // the eye vector (4 floats) for STRIP_NORMALS_ORIENTED
};

/* The eye vector's test of a normal n at p (E.n - (n.p) E.w): above 0 the
 * normal is sent negated. */
bool strip_normal_turned(const float eye[4], const float *n, const float *p);

void emit_per_vertex_strips(tt_opengl_data *gl, const tt_tristrip *set, const tt_strip_pass &pass);
void emit_face_attribute_strips(tt_opengl_data *gl, const tt_tristrip *set, const tt_strip_pass &pass);
void emit_two_unit_strips(tt_opengl_data *gl, const tt_tristrip *set, const tt_strip_pass &pass);

/* Counts vertices sent to GL, flushing it each OPENGL_FLUSH_VERTICES;
 * called only outside glBegin/glEnd. */
void strip_vertices_sent(tt_opengl_data *gl, int32_t count);

/* Every client array off (through the cache). */
void strip_arrays_off(tt_opengl_data *gl);

/* The display's index buffer and scratch arrays, made at first use; freed
 * by opengl_free_strip_buffers when the display stops. */
uint32_t *strip_index_buffer(tt_opengl_data *gl);
float *strip_scratch(tt_opengl_data *gl, int32_t which);
void opengl_free_strip_buffers(tt_opengl_data *gl);
