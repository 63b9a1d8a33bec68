/*
 * opengl_strip_emitters.cpp - sending one triangle-strip set to GL for one
 * pass: per-vertex, face-attribute and two-unit families, each in
 * immediate mode and with vertex arrays.
 */
#include "opengl/opengl_strip_emitters.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <vector>

#include "geometry/shell.h"
#include "runtime/memory_pool.h"

namespace {

using client_active_texture_fn = void (*)(GLenum);
using multi_tex_coord_fn = void (*)(GLenum, const GLfloat *);

/* Sizes of the scratch arrays, in floats per vertex. */
constexpr int32_t SCRATCH_WIDTH[4] = {3, 3, 3, 2};

void client_state(tt_opengl_data *, int32_t &cached, GLenum array, bool on)
{
    if (cached == (on ? 1 : 0))
        return;
    cached = on ? 1 : 0;
    if (on)
        glEnableClientState(array);
    else
        glDisableClientState(array);
}

int32_t run_length(int32_t length) { return length < 0 ? -length : length; }

/* One strip or fan as it is drawn: its vertex indices, the face numbers
 * parallel to them (the face of triangle k at position k + 2) or null,
 * and the counted face of its first triangle. */
struct strip_run {
    const int32_t *indices;
    const int32_t *faces;
    int32_t n;
    bool fan;
    int32_t first;
};

/* The face of triangle k of a run. */
int32_t face_of(const strip_run &r, int32_t k) { return r.faces ? r.faces[k + 2] : r.first + k; }

/* Whether the set's per-face draw flags let face f be drawn (faces the
 * flags do not cover are drawn). */
bool face_drawn(const tt_tristrip *s, int32_t f)
{
    if (!s->face_sides || f < 0 || s->own_face_count <= 0 || f >= s->own_face_count)
        return true;
    return s->face_sides[f] != 0;
}

/* Positions (from the run's first vertex) of triangle k. */
void triangle_positions(bool fan, int32_t k, int32_t out[3])
{
    if (fan) {
        out[0] = 0, out[1] = k + 1, out[2] = k + 2;
    } else if ((k & 1) == 0) {
        out[0] = k, out[1] = k + 1, out[2] = k + 2;
    } else {
        out[0] = k + 2, out[1] = k + 1, out[2] = k;
    }
}

/* Drops a run's leading and trailing triangles whose faces are not
 * drawn; false when none is drawn. A strip restarts at its first drawn
 * triangle, or one triangle earlier when that one is odd (the strip's
 * order of turns is kept); a fan keeps its hub, its rim then starting at
 * the first drawn triangle (`fan_indices` and `fan_faces` hold it). */
bool trim_run(const tt_tristrip *s, strip_run &r, std::vector<int32_t> &fan_indices, std::vector<int32_t> &fan_faces)
{
    const int32_t triangles = r.n - 2;
    int32_t a = 0, b = triangles - 1;
    while (a < triangles && !face_drawn(s, face_of(r, a)))
        ++a;
    if (a == triangles)
        return false;
    while (b > a && !face_drawn(s, face_of(r, b)))
        --b;
    if (!r.fan) {
        const int32_t start = (a & 1) ? a - 1 : a;
        r.indices += start;
        if (r.faces)
            r.faces += start;
        r.first += start;
        r.n = b + 3 - start;
        return true;
    }
    if (a == 0) {
        r.n = b + 3;
        return true;
    }
    // The hub, then rim positions a + 1 .. b + 2.
    const int32_t n = b - a + 3;
    fan_indices.assign(static_cast<size_t>(n), 0);
    fan_indices[0] = r.indices[0];
    for (int32_t p = 1; p < n; ++p)
        fan_indices[static_cast<size_t>(p)] = r.indices[a + p];
    if (r.faces) {
        fan_faces.assign(static_cast<size_t>(n), 0);
        for (int32_t p = 1; p < n; ++p)
            fan_faces[static_cast<size_t>(p)] = r.faces[a + p];
        r.faces = fan_faces.data();
    }
    r.indices = fan_indices.data();
    r.first += a;
    r.n = n;
    return true;
}

/* Walks the runs of a set in order, each trimmed by the set's per-face
 * draw flags: `each(run)`. */
template <typename Each>
void for_each_run(const tt_tristrip *s, Each &&each)
{
    int32_t pos = 0, face = 0;
    std::vector<int32_t> fan_indices, fan_faces;
    for (int32_t i = 0; i < s->strip_count; ++i) {
        const int32_t length = s->lengths[i];
        const int32_t n = run_length(length);
        if (pos + n > s->vertex_entry_count)
            break;
        if (n >= 3) {
            strip_run r{s->vertex_indices + pos, s->face_numbers ? s->face_numbers + pos : nullptr, n, length < 0,
                        face};
            if (!s->face_sides || trim_run(s, r, fan_indices, fan_faces))
                each(r);
        }
        pos += n;
        face += n >= 3 ? n - 2 : 0;
    }
}

/* Calls each(run, k, at) for every drawn triangle k of the runs shorter
 * than `minimum`, in order, `at` the triangle's positions in its run. */
template <typename Each>
void for_each_short_triangle(const tt_tristrip *s, int32_t minimum, Each &&each)
{
    for_each_run(s, [&](const strip_run &r) {
        if (r.n >= minimum)
            return;
        for (int32_t k = 0; k < r.n - 2; ++k) {
            if (!face_drawn(s, face_of(r, k)))
                continue;
            int32_t at[3];
            triangle_positions(r.fan, k, at);
            each(r, k, at);
        }
    });
}

/* ---- per-vertex attributes ---- */

struct per_vertex {
    const tt_tristrip *s;
    const tt_strip_pass &p;

    void normal(int32_t v) const
    {
        const float *n = s->normals + 3 * static_cast<size_t>(v);
        bool turn = p.normal_mode == STRIP_NORMALS_NEGATED;
        if (p.normal_mode == STRIP_NORMALS_ORIENTED && p.eye)
            turn = strip_normal_turned(p.eye, n, s->points + 3 * static_cast<size_t>(v));
        if (turn)
            glNormal3f(-n[0], -n[1], -n[2]);
        else
            glNormal3fv(n);
    }

    void operator()(int32_t v) const
    {
        if (s->normals)
            normal(v);
        if (p.coordinates)
            glTexCoord2fv(p.coordinates + static_cast<size_t>(p.width) * v);
        else if (s->colors)
            glColor3fv(s->colors + 3 * static_cast<size_t>(v));
        glVertex3fv(s->points + 3 * static_cast<size_t>(v));
    }
};

void flush_index_batch(tt_opengl_data *gl, uint32_t *buffer, int32_t &count)
{
    if (count > 0) {
        glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, buffer);
        strip_vertices_sent(gl, count);
    }
    count = 0;
}

/* Adds a short run's triangles (those whose faces are drawn) to the index
 * batch, drawing it first when the run would fill it. */
void batch_run_indices(tt_opengl_data *gl, const tt_tristrip *s, uint32_t *buffer, int32_t &count,
                       const strip_run &r)
{
    const int32_t needed = 3 * (r.n - 2);
    if (count + needed >= OPENGL_STRIP_BUFFER)
        flush_index_batch(gl, buffer, count);
    for (int32_t k = 0; k < r.n - 2; ++k) {
        if (!face_drawn(s, face_of(r, k)))
            continue;
        if (count + 3 >= OPENGL_STRIP_BUFFER)
            flush_index_batch(gl, buffer, count);
        int32_t at[3];
        triangle_positions(r.fan, k, at);
        for (int32_t j = 0; j < 3; ++j)
            buffer[count++] = static_cast<uint32_t>(r.indices[at[j]]);
    }
}

/* Immediate mode of the per-vertex and two-unit families. */
template <typename Vertex>
void immediate_runs(tt_opengl_data *gl, const tt_tristrip *s, int32_t minimum, Vertex &&vertex)
{
    bool shorts = false;
    for_each_run(s, [&](const strip_run &r) {
        if (r.n < minimum) {
            shorts = true;
            return;
        }
        glBegin(r.fan ? GL_TRIANGLE_FAN : GL_TRIANGLE_STRIP);
        for (int32_t j = 0; j < r.n; ++j)
            vertex(r.indices[j]);
        glEnd();
        strip_vertices_sent(gl, r.n);
    });
    if (!shorts)
        return;
    int32_t sent = 0;
    glBegin(GL_TRIANGLES);
    for_each_short_triangle(s, minimum, [&](const strip_run &r, int32_t, const int32_t at[3]) {
        for (int32_t j = 0; j < 3; ++j)
            vertex(r.indices[at[j]]);
        sent += 3;
    });
    glEnd();
    strip_vertices_sent(gl, sent);
}

/* Array form of the per-vertex and two-unit families, arrays set. */
void array_runs(tt_opengl_data *gl, const tt_tristrip *s, int32_t minimum)
{
    uint32_t *buffer = strip_index_buffer(gl);
    int32_t count = 0;
    for_each_run(s, [&](const strip_run &r) {
        if (r.n >= minimum) {
            glDrawElements(r.fan ? GL_TRIANGLE_FAN : GL_TRIANGLE_STRIP, r.n, GL_UNSIGNED_INT, r.indices);
            strip_vertices_sent(gl, r.n);
        } else {
            batch_run_indices(gl, s, buffer, count, r);
        }
    });
    flush_index_batch(gl, buffer, count);
}

bool arrays_for(const tt_tristrip *s, const tt_strip_pass &p)
{
    return p.arrays && s->vertex_entry_count >= OPENGL_ARRAY_MINIMUM;
}

/* ---- face attributes ---- */

struct face_attributes {
    const tt_tristrip *s;
    const tt_strip_pass &p;

    void face_normal(int32_t f, float out[3]) const
    {
        const float *plane = s->face_planes + 4 * static_cast<size_t>(f);
        bool turn = p.normal_mode == STRIP_NORMALS_NEGATED;
        if (p.normal_mode == STRIP_NORMALS_ORIENTED && p.eye)
            turn = p.eye[0] * plane[0] + p.eye[1] * plane[1] + p.eye[2] * plane[2] + p.eye[3] * plane[3] > 0.0f;
        const float sign = turn ? -1.0f : 1.0f;
        out[0] = sign * plane[0], out[1] = sign * plane[1], out[2] = sign * plane[2];
    }

    bool face_in_range(int32_t f) const { return f >= 0 && (s->own_face_count <= 0 || f < s->own_face_count); }

    void send_face(int32_t f) const
    {
        if (!face_in_range(f))
            return;
        if (s->face_planes) {
            float n[3];
            face_normal(f, n);
            glNormal3fv(n);
        }
        if (s->face_colors && !p.coordinates)
            glColor3fv(s->face_colors + 3 * static_cast<size_t>(f));
    }

    void send_vertex(int32_t v) const
    {
        if (p.coordinates)
            glTexCoord2fv(p.coordinates + static_cast<size_t>(p.width) * v);
        else if (!s->face_colors && s->colors)
            glColor3fv(s->colors + 3 * static_cast<size_t>(v));
        glVertex3fv(s->points + 3 * static_cast<size_t>(v));
    }

    /* One vertex into the scratch arrays with the attributes of face f. */
    void fill(tt_opengl_data *gl, int32_t slot, int32_t v, int32_t f) const
    {
        float *positions = strip_scratch(gl, 0);
        const float *point = s->points + 3 * static_cast<size_t>(v);
        positions[3 * slot] = point[0], positions[3 * slot + 1] = point[1], positions[3 * slot + 2] = point[2];
        const bool in_range = face_in_range(f);
        if (s->face_planes) {
            float *normals = strip_scratch(gl, 1);
            float n[3] = {0.0f, 0.0f, 1.0f};
            if (in_range)
                face_normal(f, n);
            normals[3 * slot] = n[0], normals[3 * slot + 1] = n[1], normals[3 * slot + 2] = n[2];
        }
        if (!p.coordinates && (s->face_colors || s->colors)) {
            float *colours = strip_scratch(gl, 2);
            const float *c = s->face_colors ? (in_range ? s->face_colors + 3 * static_cast<size_t>(f) : nullptr)
                                            : s->colors + 3 * static_cast<size_t>(v);
            if (c)
                colours[3 * slot] = c[0], colours[3 * slot + 1] = c[1], colours[3 * slot + 2] = c[2];
        }
        if (p.coordinates) {
            float *coordinates = strip_scratch(gl, 3);
            const float *t = p.coordinates + static_cast<size_t>(p.width) * v;
            coordinates[2 * slot] = t[0], coordinates[2 * slot + 1] = p.width > 1 ? t[1] : 0.0f;
        }
    }
};

void face_arrays_on(tt_opengl_data *gl, const tt_tristrip *s, const tt_strip_pass &p)
{
    client_state(gl, gl->vertex_array, GL_VERTEX_ARRAY, true);
    glVertexPointer(3, GL_FLOAT, 0, strip_scratch(gl, 0));
    client_state(gl, gl->normal_array, GL_NORMAL_ARRAY, s->face_planes != nullptr);
    if (s->face_planes)
        glNormalPointer(GL_FLOAT, 0, strip_scratch(gl, 1));
    const bool colours = !p.coordinates && (s->face_colors || s->colors);
    client_state(gl, gl->colour_array, GL_COLOR_ARRAY, colours);
    if (colours)
        glColorPointer(3, GL_FLOAT, 0, strip_scratch(gl, 2));
    client_state(gl, gl->texture_coord_array, GL_TEXTURE_COORD_ARRAY, p.coordinates != nullptr);
    if (p.coordinates)
        glTexCoordPointer(2, GL_FLOAT, 0, strip_scratch(gl, 3));
}

/* A long strip or fan expanded into the scratch arrays in chunks of at
 * most OPENGL_STRIP_BUFFER vertices: a strip's next chunk starts again two
 * vertices back (an even step keeps its order), a fan's next chunk starts
 * with the hub and the previous chunk's last vertex. `fill(slot, j, k)`
 * puts the run's vertex j in a scratch slot, k the triangle whose
 * attributes it carries. */
template <typename Fill>
void expanded_run(tt_opengl_data *gl, const strip_run &r, Fill &&fill)
{
    const int32_t n = r.n;
    if (!r.fan) {
        int32_t start = 0;
        for (;;) {
            const int32_t end = start + OPENGL_STRIP_BUFFER < n ? start + OPENGL_STRIP_BUFFER : n;
            for (int32_t j = start; j < end; ++j)
                fill(j - start, j, j >= 2 ? j - 2 : 0);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, end - start);
            strip_vertices_sent(gl, end - start);
            if (end >= n)
                break;
            start = end - 2;
        }
        return;
    }
    // Fans: the hub, then the rim from `rim` on.
    int32_t rim = 1;
    while (rim < n - 1) {
        const int32_t take = n - rim < OPENGL_STRIP_BUFFER - 1 ? n - rim : OPENGL_STRIP_BUFFER - 1;
        const int32_t first_triangle = rim - 1;
        fill(0, 0, first_triangle);
        for (int32_t j = 0; j < take; ++j) {
            const int32_t position = rim + j;
            const int32_t k = position >= 2 ? position - 2 : 0;
            fill(j + 1, position, k < first_triangle ? first_triangle : k);
        }
        glDrawArrays(GL_TRIANGLE_FAN, 0, take + 1);
        strip_vertices_sent(gl, take + 1);
        rim += take - 1;
    }
}

/* The triangles of the runs shorter than `minimum`, gathered into the
 * scratch arrays and drawn as GL_TRIANGLES a buffer at a time; called once
 * the longer runs are drawn, which expand into the same arrays.
 * fill(slot, run, position, k) puts the run's vertex at `position` in a
 * slot, with the attributes of the run's triangle k. */
template <typename Fill>
void scratch_triangles(tt_opengl_data *gl, const tt_tristrip *s, int32_t minimum, Fill &&fill)
{
    int32_t count = 0;
    const auto flush = [&] {
        if (count > 0) {
            glDrawArrays(GL_TRIANGLES, 0, count);
            strip_vertices_sent(gl, count);
        }
        count = 0;
    };
    for_each_short_triangle(s, minimum, [&](const strip_run &r, int32_t k, const int32_t at[3]) {
        if (count + 3 > OPENGL_STRIP_BUFFER)
            flush();
        for (int32_t j = 0; j < 3; ++j)
            fill(count++, r, at[j], k);
    });
    flush();
}

void face_array_run(tt_opengl_data *gl, const face_attributes &a, const strip_run &r)
{
    expanded_run(gl, r, [&](int32_t slot, int32_t j, int32_t k) { a.fill(gl, slot, r.indices[j], face_of(r, k)); });
}

void face_immediate_run(tt_opengl_data *gl, const face_attributes &a, const strip_run &r)
{
    glBegin(r.fan ? GL_TRIANGLE_FAN : GL_TRIANGLE_STRIP);
    a.send_face(face_of(r, 0));
    for (int32_t j = 0; j < 3; ++j)
        a.send_vertex(r.indices[j]);
    for (int32_t j = 3; j < r.n; ++j) {
        a.send_face(face_of(r, j - 2));
        a.send_vertex(r.indices[j]);
    }
    glEnd();
    strip_vertices_sent(gl, r.n);
}

/* Per-vertex attributes copied into the scratch arrays as immediate mode
 * would send them, normals turned as the pass asks: the array form of a
 * set whose normals cannot be drawn from its own arrays. */
struct gathered_vertex {
    const tt_tristrip *s;
    const tt_strip_pass &p;
    float *positions, *normals, *colours, *coordinates;

    gathered_vertex(tt_opengl_data *gl, const tt_tristrip *set, const tt_strip_pass &pass)
        : s(set), p(pass), positions(strip_scratch(gl, 0)), normals(set->normals ? strip_scratch(gl, 1) : nullptr),
          colours(!pass.coordinates && set->colors ? strip_scratch(gl, 2) : nullptr),
          coordinates(pass.coordinates ? strip_scratch(gl, 3) : nullptr)
    {
    }

    /* Whether the pass can be gathered: texture coordinates are read two
     * to a vertex. */
    static bool takes(const tt_strip_pass &pass) { return !pass.coordinates || pass.width >= 2; }

    void on(tt_opengl_data *gl) const
    {
        client_state(gl, gl->vertex_array, GL_VERTEX_ARRAY, true);
        glVertexPointer(3, GL_FLOAT, 0, positions);
        client_state(gl, gl->normal_array, GL_NORMAL_ARRAY, normals != nullptr);
        if (normals)
            glNormalPointer(GL_FLOAT, 0, normals);
        client_state(gl, gl->colour_array, GL_COLOR_ARRAY, colours != nullptr);
        if (colours)
            glColorPointer(3, GL_FLOAT, 0, colours);
        client_state(gl, gl->texture_coord_array, GL_TEXTURE_COORD_ARRAY, coordinates != nullptr);
        if (coordinates)
            glTexCoordPointer(2, GL_FLOAT, 0, coordinates);
    }

    void operator()(int32_t slot, int32_t v) const
    {
        const size_t at = static_cast<size_t>(v);
        const float *point = s->points + 3 * at;
        float *position = positions + 3 * static_cast<size_t>(slot);
        position[0] = point[0], position[1] = point[1], position[2] = point[2];
        if (normals) {
            const float *n = s->normals + 3 * at;
            bool turn = p.normal_mode == STRIP_NORMALS_NEGATED;
            if (p.normal_mode == STRIP_NORMALS_ORIENTED && p.eye)
                turn = strip_normal_turned(p.eye, n, point);
            float *out = normals + 3 * static_cast<size_t>(slot);
            if (turn)
                out[0] = -n[0], out[1] = -n[1], out[2] = -n[2];
            else
                out[0] = n[0], out[1] = n[1], out[2] = n[2];
        }
        if (colours) {
            const float *c = s->colors + 3 * at;
            float *out = colours + 3 * static_cast<size_t>(slot);
            out[0] = c[0], out[1] = c[1], out[2] = c[2];
        }
        if (coordinates) {
            const float *t = p.coordinates + static_cast<size_t>(p.width) * at;
            float *out = coordinates + 2 * static_cast<size_t>(slot);
            out[0] = t[0], out[1] = t[1];
        }
    }
};

/* The runs of a set through the gathered arrays, in the order of
 * immediate_runs: the runs of at least `minimum` as strips and fans, then
 * the shorter ones as triangles. */
void gathered_runs(tt_opengl_data *gl, const tt_tristrip *s, const tt_strip_pass &p)
{
    const gathered_vertex vertex(gl, s, p);
    vertex.on(gl);
    bool shorts = false;
    for_each_run(s, [&](const strip_run &r) {
        if (r.n < p.minimum) {
            shorts = true;
            return;
        }
        expanded_run(gl, r, [&](int32_t slot, int32_t j, int32_t) { vertex(slot, r.indices[j]); });
    });
    if (shorts)
        scratch_triangles(gl, s, p.minimum, [&](int32_t slot, const strip_run &r, int32_t at, int32_t) {
            vertex(slot, r.indices[at]);
        });
    strip_arrays_off(gl);
}

} // namespace

void strip_vertices_sent(tt_opengl_data *gl, int32_t count)
{
    gl->vertices_unflushed += count;
    if (gl->vertices_unflushed < OPENGL_FLUSH_VERTICES)
        return;
    glFlush();
    gl->vertices_unflushed %= OPENGL_FLUSH_VERTICES;
}

bool strip_normal_turned(const float eye[4], const float *n, const float *p)
{
    const float value = eye[0] * n[0] + eye[1] * n[1] + eye[2] * n[2] - (n[0] * p[0] + n[1] * p[1] + n[2] * p[2]) * eye[3];
    return value > 0.0f;
}

uint32_t *strip_index_buffer(tt_opengl_data *gl)
{
    if (!gl->strip_indices)
        gl->strip_indices = static_cast<uint32_t *>(pool_alloc(sizeof(uint32_t) * OPENGL_STRIP_BUFFER));
    return gl->strip_indices;
}

float *strip_scratch(tt_opengl_data *gl, int32_t which)
{
    if (!gl->strip_scratch[which])
        gl->strip_scratch[which] =
            static_cast<float *>(pool_alloc_zeroed(sizeof(float) * SCRATCH_WIDTH[which] * OPENGL_STRIP_BUFFER));
    return gl->strip_scratch[which];
}

void opengl_free_strip_buffers(tt_opengl_data *gl)
{
    if (gl->strip_indices)
        pool_free(sizeof(uint32_t) * OPENGL_STRIP_BUFFER, gl->strip_indices);
    gl->strip_indices = nullptr;
    for (int32_t i = 0; i < 4; ++i) {
        if (gl->strip_scratch[i])
            pool_free(sizeof(float) * SCRATCH_WIDTH[i] * OPENGL_STRIP_BUFFER, gl->strip_scratch[i]);
        gl->strip_scratch[i] = nullptr;
    }
}

void strip_arrays_off(tt_opengl_data *gl)
{
    client_state(gl, gl->vertex_array, GL_VERTEX_ARRAY, false);
    client_state(gl, gl->normal_array, GL_NORMAL_ARRAY, false);
    client_state(gl, gl->colour_array, GL_COLOR_ARRAY, false);
    client_state(gl, gl->texture_coord_array, GL_TEXTURE_COORD_ARRAY, false);
}

void emit_per_vertex_strips(tt_opengl_data *gl, const tt_tristrip *s, const tt_strip_pass &p)
{
    const bool oriented = s->normals && p.normal_mode != STRIP_NORMALS_AS_STORED;
    if (!arrays_for(s, p) || (oriented && !gathered_vertex::takes(p))) {
        immediate_runs(gl, s, p.minimum, per_vertex{s, p});
        return;
    }
    if (oriented) {
        gathered_runs(gl, s, p);
        return;
    }
    client_state(gl, gl->vertex_array, GL_VERTEX_ARRAY, true);
    client_state(gl, gl->normal_array, GL_NORMAL_ARRAY, s->normals != nullptr);
    if (s->normals)
        glNormalPointer(GL_FLOAT, 0, s->normals);
    client_state(gl, gl->texture_coord_array, GL_TEXTURE_COORD_ARRAY, p.coordinates != nullptr);
    if (p.coordinates)
        glTexCoordPointer(2, GL_FLOAT, static_cast<GLsizei>(p.width * sizeof(float)), p.coordinates);
    const bool colours = s->colors && !p.coordinates;
    client_state(gl, gl->colour_array, GL_COLOR_ARRAY, colours);
    if (colours)
        glColorPointer(3, GL_FLOAT, 0, s->colors);
    glVertexPointer(3, GL_FLOAT, 0, s->points);
    array_runs(gl, s, p.minimum);
    strip_arrays_off(gl);
}

void emit_face_attribute_strips(tt_opengl_data *gl, const tt_tristrip *s, const tt_strip_pass &p)
{
    const face_attributes a{s, p};
    int32_t minimum = p.minimum;
    if (p.smooth || (p.pass_count > 1 && p.flat_mismatch))
        minimum = 0x7FFFFFFF;
    if (!arrays_for(s, p)) {
        bool shorts = false;
        for_each_run(s, [&](const strip_run &r) {
            if (r.n < minimum)
                shorts = true;
            else
                face_immediate_run(gl, a, r);
        });
        if (!shorts)
            return;
        int32_t sent = 0;
        glBegin(GL_TRIANGLES);
        for_each_short_triangle(s, minimum, [&](const strip_run &r, int32_t k, const int32_t at[3]) {
            a.send_face(face_of(r, k));
            for (int32_t j = 0; j < 3; ++j)
                a.send_vertex(r.indices[at[j]]);
            sent += 3;
        });
        glEnd();
        strip_vertices_sent(gl, sent);
        return;
    }
    // The long runs first, then the short ones' triangles, as immediate
    // mode draws them: both go through the scratch arrays, so a batch of
    // short triangles may not wait there while a long run is expanded.
    face_arrays_on(gl, s, p);
    bool shorts = false;
    for_each_run(s, [&](const strip_run &r) {
        if (r.n >= minimum)
            face_array_run(gl, a, r);
        else
            shorts = true;
    });
    if (shorts)
        scratch_triangles(gl, s, minimum, [&](int32_t slot, const strip_run &r, int32_t at, int32_t k) {
            a.fill(gl, slot, r.indices[at], face_of(r, k));
        });
    strip_arrays_off(gl);
}

void emit_two_unit_strips(tt_opengl_data *gl, const tt_tristrip *s, const tt_strip_pass &p)
{
    const auto multi = reinterpret_cast<multi_tex_coord_fn>(gl->caps.multi_tex_coord_2fv);
    const auto client = reinterpret_cast<client_active_texture_fn>(gl->caps.client_active_texture);
    if (!multi || !client || !p.coordinates) {
        emit_per_vertex_strips(gl, s, p);
        return;
    }
    const bool oriented = s->normals && p.normal_mode != STRIP_NORMALS_AS_STORED;
    if (!arrays_for(s, p) || oriented) {
        const per_vertex normals{s, p};
        immediate_runs(gl, s, p.minimum, [&](int32_t v) {
            if (s->normals)
                normals.normal(v);
            const float *t = p.coordinates + static_cast<size_t>(p.width) * v;
            multi(GL_TEXTURE0, t);
            multi(GL_TEXTURE1, t);
            if (p.colours)
                glColor3fv(p.colours + 3 * static_cast<size_t>(v));
            glVertex3fv(s->points + 3 * static_cast<size_t>(v));
        });
        return;
    }
    client_state(gl, gl->vertex_array, GL_VERTEX_ARRAY, true);
    client_state(gl, gl->normal_array, GL_NORMAL_ARRAY, s->normals != nullptr);
    if (s->normals)
        glNormalPointer(GL_FLOAT, 0, s->normals);
    client_state(gl, gl->colour_array, GL_COLOR_ARRAY, p.colours != nullptr);
    if (p.colours)
        glColorPointer(3, GL_FLOAT, 0, p.colours);
    const auto stride = static_cast<GLsizei>(p.width * sizeof(float));
    client(GL_TEXTURE1);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, stride, p.coordinates);
    client(GL_TEXTURE0);
    client_state(gl, gl->texture_coord_array, GL_TEXTURE_COORD_ARRAY, true);
    glTexCoordPointer(2, GL_FLOAT, stride, p.coordinates);
    glVertexPointer(3, GL_FLOAT, 0, s->points);
    array_runs(gl, s, p.minimum);
    client(GL_TEXTURE1);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    client(GL_TEXTURE0);
    strip_arrays_off(gl);
}
