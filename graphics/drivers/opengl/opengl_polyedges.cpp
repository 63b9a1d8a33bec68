/*
 * opengl_polyedges.cpp - the OpenGL edge actions of shells and meshes (see
 * opengl_polyedges.h).
 *
 * Points of a polyedge set come from its own vertex data, from the run
 * points of a batch the edge pass made, or from the shell its drawing
 * cache names (split vertices mapped back to their points). The edge of
 * the segment that ends at run position j is edge_indices[j] (the first
 * position of a run holds 0), so per-edge colours and normals of the
 * segment from j to j + 1 are those of edge_indices[j + 1].
 *
 * Sets with edge colours or edge normals go out as one GL_LINES block;
 * the others as one GL_LINE_STRIP per run.
 */
#include "opengl/opengl_polyedges.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>

#include "attributes/attribute_words.h"
#include "attributes/cameras.h"
#include "attributes/line_styles.h"
#include "update/light_lists.h"
#include "draw/styled_polyline.h"
#include "database/geometry_records.h"
#include "draw/statistics_overlay.h"
#include "geometry/draw_sets.h"
#include "geometry/polyhedron_cache.h"
#include "geometry/shell.h"
#include "math/compute_matrix.h"
#include "opengl/opengl_display_list_cache.h"
#include "opengl/opengl_polylines.h"
#include "opengl/opengl_prepare.h"
#include "opengl/opengl_segments.h"
#include "opengl/opengl_strip_emitters.h"
#include "opengl/opengl_tristrips.h"
#include "runtime/world.h"
#include "update/display.h"

namespace {

/* Line-style value bits that GL lines cannot honour at 3 pixels and more
 * (caps and joins). */
constexpr uint32_t WIDE_LINE_MODIFIERS =
    LINE_MODIFIER_START_CAP | LINE_MODIFIER_END_CAP | LINE_MODIFIER_JOIN | LINE_MODIFIER_DASH_CAP;

/* ---- where vertices come from ---- */

struct edge_source {
    const float *points = nullptr;
    int32_t count = 0;                     // vertices the indices may name
    const tt_shell *polyhedron = nullptr;  // split vertices map to their points
    bool run_points = false;               // one point per run position
    int32_t edges = 0;                     // edge attributes the set may name
};

edge_source source_of(const tt_polyedge *set)
{
    edge_source s;
    const tt_shell *polyhedron = nullptr;
    if (set->cache && set->cache->item)
        polyhedron = set->cache->item;
    else if (set->shared && (set->shared->type == TYPE_SHELL || set->shared->type == TYPE_MESH))
        polyhedron = reinterpret_cast<const tt_shell *>(set->shared);
    if (set->set_flags & POLYEDGE_RUN_POINTS) {
        s.points = set->points;
        s.count = std::min(set->point_count, set->indices_capacity);
        s.run_points = true;
    } else if (set->points) {
        s.points = set->points;
        s.count = set->vertex_count;
    } else if (polyhedron) {
        s.points = polyhedron->points;
        s.count = polyhedron->point_count;
        s.polyhedron = polyhedron;
    }
    if (set->own_edge_count > 0)
        s.edges = set->own_edge_count;
    else if (polyhedron && polyhedron->edge_count > 0)
        s.edges = polyhedron->edge_count;
    return s;
}

/* The vertex at run position `j`, or -1. */
int32_t vertex_at(const tt_polyedge *set, const edge_source &s, int32_t j)
{
    if (s.run_points)
        return j < s.count ? j : -1;
    if (!set->vertex_indices)
        return -1;
    const int32_t v = set->vertex_indices[j];
    if (v >= 0 && v < s.count)
        return v;
    const tt_shell *p = s.polyhedron;
    if (p && v >= p->point_count && v < p->point_count + std::max(p->split_vertex_count, 0) && p->vertex.split_map) {
        const int32_t q = p->vertex.split_map[v - p->point_count];
        return q >= 0 && q < s.count ? q : -1;
    }
    return -1;
}

/* The edge of the segment from position j to j + 1, or -1. */
int32_t edge_of_segment(const tt_polyedge *set, const edge_source &s, int32_t j)
{
    if (!set->edge_indices)
        return -1;
    const int32_t e = set->edge_indices[j + 1];
    return e >= 0 && e < s.edges ? e : -1;
}

/* ---- normals ---- */

bool lit_lines(const tt_net_rendition *rendition, const tt_line_rendition *edge)
{
    return rendition->options && (rendition->options->visible_and_selectable & VISIBLE_EDGE_LIGHTS) && edge &&
           edge->lights && edge->lights->entries && (rendition->transform->flags & TRANSFORM_HARDWARE_LIGHTING);
}

/* ---- the gates ---- */

/* Whether GL draws the set; `sets` receives the cutting-plane sets. */
bool gl_draws_edges(tt_opengl_data *gl, tt_net_rendition *rendition, const tt_polyedge *set, const tt_plane_list **sets)
{
    const tt_line_rendition *edge = rendition->edge;
    if (!edge || !rendition->transform)
        return false;
    const int32_t weight = static_cast<int32_t>(opengl_line_width(rendition, edge));
    const bool smooth_asked = rendition->options && (rendition->options->anti_alias & ANTI_ALIAS_LINES);
    if (smooth_asked && weight == 1 && rendition->display->device.anti_alias == 0)
        return false;
    if (set && set->parameters)
        return false;
    if (opengl_lit_in_software(rendition))
        return false;
    if (weight >= 3 && (edge->pattern & WIDE_LINE_MODIFIERS))
        return false;
    if (!opengl_line_style_drawable(gl, edge))
        return false;
    // Phong-lit lines are imitated by the specular cube map, which serves
    // distant lights only.
    const uint32_t interpolation = rendition->options ? rendition->options->option_flags[2] : 0;
    if (interpolation & INTERPOLATE_LIGHTING_EDGES_PHONG) {
        if (!gl->specular_cube_map_usable)
            return false;
        if (lit_lines(rendition, edge))
            for (const tt_light_entry *light = edge->lights->entries; light; light = light->next)
                if (light->kind != 0)
                    return false;
    }
    return opengl_route_primitive(gl, rendition, sets) == opengl_route::draw;
}

/* The line state of the edge part; `smooth_shading` picks GL_SMOOTH. */
void set_up_lines(tt_opengl_data *gl, tt_net_rendition *rendition, bool smooth_shading)
{
    const tt_line_rendition *edge = rendition->edge;
    const int32_t weight = static_cast<int32_t>(opengl_line_width(rendition, edge));
    const bool smoothed =
        weight == 1 && rendition->options && (rendition->options->anti_alias & ANTI_ALIAS_LINES) &&
        rendition->display->device.anti_alias != 0;
    opengl_prepare_3d_transform(gl, rendition);
    opengl_prepare_antialias(gl, rendition);
    opengl_prepare_depth(gl, rendition, OPENGL_DEPTH_LINES);
    opengl_prepare_depth_writes(gl, rendition);
    if (smoothed != (gl->line_smoothing != 0)) {
        smoothed ? glEnable(GL_LINE_SMOOTH) : glDisable(GL_LINE_SMOOTH);
        gl->line_smoothing = smoothed ? 1 : 0;
    }
    opengl_prepare_blending(gl, (opengl_transparent(rendition) || smoothed) && !gl->depth_peeling_pass);

    if (lit_lines(rendition, edge)) {
        float ambient[3];
        light_list_ambient(rendition, edge->lights, ambient);
        const bool ambient_differs = std::memcmp(gl->ambient, ambient, sizeof gl->ambient) != 0;
        if (gl->lighting_state != OPENGL_LIGHTING_ON || gl->light_list_identity != edge->lights->serial ||
            ambient_differs) {
            if (gl->lighting_state == OPENGL_LIGHTING_OFF && gl->light_list_identity == edge->lights->serial &&
                !ambient_differs) {
                glEnable(GL_LIGHTING);
            } else {
                gl->functions.load_lights(gl, rendition, edge->lights);
                glEnable(GL_LIGHTING);
                gl->light_list_identity = edge->lights->serial;
            }
            gl->lighting_state = OPENGL_LIGHTING_ON;
        }
        if (gl->line_identity != edge->serial) {
            gl->functions.set_material(gl, rendition, edge->material, nullptr, nullptr);
            // The width and stipple still follow the part.
            gl->functions.set_line_state(gl, rendition, edge);
            opengl_record_colour(gl, OPENGL_UNKNOWN);
            gl->line_identity = edge->serial;
        }
    } else {
        opengl_prepare_lighting(gl);
        gl->functions.set_line_state(gl, rendition, edge);
    }
    gl->face_identity = -1;
    opengl_shade_model(gl, smooth_shading ? GL_SMOOTH : GL_FLAT);
}

/* ---- direct drawing ---- */

struct edge_emitter {
    const tt_polyedge *set;
    edge_source source;
    opengl_normal_sender normals;

    const float *point(int32_t v) const { return source.points + 3 * static_cast<size_t>(v); }

    void vertex_attributes(int32_t v) const
    {
        if (set->colors)
            glColor3fv(set->colors + 3 * static_cast<size_t>(v));
        if (set->normals)
            normals.send(set->normals + 3 * static_cast<size_t>(v), point(v));
    }

    /* Per run, every vertex with its own attributes. */
    void strips() const
    {
        int32_t at = 0;
        for (int32_t r = 0; r < set->run_count; ++r) {
            const int32_t n = set->lengths[r];
            if (n <= 0 || at + n > set->point_count)
                break;
            glBegin(GL_LINE_STRIP);
            for (int32_t j = at; j < at + n; ++j) {
                const int32_t v = vertex_at(set, source, j);
                if (v < 0)
                    continue;
                vertex_attributes(v);
                glVertex3fv(point(v));
            }
            glEnd();
            at += n;
        }
    }

    /* One GL_LINES block: per segment its edge colour and normal. */
    void segments() const
    {
        glBegin(GL_LINES);
        int32_t at = 0;
        for (int32_t r = 0; r < set->run_count; ++r) {
            const int32_t n = set->lengths[r];
            if (n <= 0 || at + n > set->point_count)
                break;
            for (int32_t j = at; j + 1 < at + n; ++j) {
                const int32_t a = vertex_at(set, source, j), b = vertex_at(set, source, j + 1);
                if (a < 0 || b < 0)
                    continue;
                const int32_t e = edge_of_segment(set, source, j);
                const bool edge_colour = set->edge_colors && e >= 0;
                const bool edge_normal = set->edge_normals && e >= 0;
                if (edge_colour)
                    glColor3fv(set->edge_colors + 3 * static_cast<size_t>(e));
                if (edge_normal && !set->normals)
                    normals.send(set->edge_normals + 3 * static_cast<size_t>(e), point(a));
                for (const int32_t v : {a, b}) {
                    if (set->colors && !edge_colour)
                        glColor3fv(set->colors + 3 * static_cast<size_t>(v));
                    if (set->normals)
                        normals.send(set->normals + 3 * static_cast<size_t>(v), point(v));
                    glVertex3fv(point(v));
                }
            }
            at += n;
        }
        glEnd();
    }

    /* Every vertex once more as a point. */
    void points() const
    {
        glBegin(GL_POINTS);
        for (int32_t j = 0; j < set->point_count; ++j) {
            const int32_t v = vertex_at(set, source, j);
            if (v < 0)
                continue;
            vertex_attributes(v);
            glVertex3fv(point(v));
        }
        glEnd();
    }

    void draw() const
    {
        const bool by_segment = set->edge_colors || (set->edge_normals && !set->normals);
        by_segment ? segments() : strips();
        if (set->data_flags & RECORD_DATA_POINTS_AFTER_LINES)
            points();
    }
};

/* Whether the set's runs stay inside its index arrays. */
bool runs_fit(const tt_polyedge *set)
{
    if (set->run_count <= 0 || !set->lengths || set->point_count <= 0)
        return false;
    int64_t total = 0;
    for (int32_t r = 0; r < set->run_count; ++r)
        total += std::max(set->lengths[r], 0);
    return total <= set->point_count;
}

/* ---- the outline of strips ---- */

struct strip_source {
    const float *points = nullptr;
    int32_t count = 0;
    const tt_shell *shell = nullptr;

    const float *at(int32_t v) const
    {
        if (v >= 0 && v < count)
            return points + 3 * static_cast<size_t>(v);
        if (shell && v >= shell->point_count && v < shell->point_count + std::max(shell->split_vertex_count, 0) &&
            shell->vertex.split_map) {
            const int32_t q = shell->vertex.split_map[v - shell->point_count];
            if (q >= 0 && q < count)
                return points + 3 * static_cast<size_t>(q);
        }
        return nullptr;
    }
};

void vertex_if(const float *p)
{
    if (p)
        glVertex3fv(p);
}

/* Every triangle of every strip and fan of the set. */
void strip_triangles(const tt_tristrip *set, const strip_source &s)
{
    glBegin(GL_TRIANGLES);
    int32_t at = 0;
    for (int32_t k = 0; k < set->strip_count; ++k) {
        const int32_t length = set->lengths[k];
        const int32_t n = length < 0 ? -length : length;
        if (at + n > set->vertex_entry_count)
            break;
        const int32_t *v = set->vertex_indices + at;
        for (int32_t t = 0; t + 2 < n; ++t) {
            const float *a, *b, *c;
            if (length < 0) {
                a = s.at(v[0]), b = s.at(v[t + 1]), c = s.at(v[t + 2]);
            } else if (t % 2 == 0) {
                a = s.at(v[t]), b = s.at(v[t + 1]), c = s.at(v[t + 2]);
            } else {
                a = s.at(v[t + 2]), b = s.at(v[t + 1]), c = s.at(v[t]);
            }
            if (a && b && c) {
                glVertex3fv(a);
                glVertex3fv(b);
                glVertex3fv(c);
            }
        }
        at += n;
    }
    glEnd();
}

/* One polygon per run of triangles of one face. A triangle's face is the
 * face number at its last vertex. */
void strip_face_polygons(const tt_tristrip *set, const strip_source &s)
{
    int32_t at = 0;
    for (int32_t k = 0; k < set->strip_count; ++k) {
        const int32_t length = set->lengths[k];
        const int32_t n = length < 0 ? -length : length;
        if (at + n > set->vertex_entry_count)
            break;
        const int32_t *v = set->vertex_indices + at;
        const int32_t *faces = set->face_numbers + at;
        int32_t t = 0;
        // Which side of the strip each position lies on: position p is on
        // the second vertex's side when (p - first) is odd, with the
        // roles swapped after a run of an odd number of triangles.
        while (t + 2 < n) {
            int32_t end = t;  // last triangle of the run
            while (end + 3 < n && faces[end + 3] == faces[t + 2])
                ++end;
            glBegin(GL_POLYGON);
            if (length < 0) {
                vertex_if(s.at(v[0]));
                for (int32_t p = t + 1; p <= end + 2; ++p)
                    vertex_if(s.at(v[p]));
            } else {
                // The run's first two vertices, then the second vertex's
                // side ascending, then the first vertex's side descending.
                vertex_if(s.at(v[t]));
                vertex_if(s.at(v[t + 1]));
                for (int32_t p = t + 3; p <= end + 2; p += 2)
                    vertex_if(s.at(v[p]));
                int32_t last_first_side = t + 2;
                while (last_first_side + 2 <= end + 2)
                    last_first_side += 2;
                for (int32_t p = last_first_side; p >= t + 2; p -= 2)
                    vertex_if(s.at(v[p]));
            }
            glEnd();
            // The next run starts with the last two vertices of this one.
            t = end + 1;
        }
        at += n;
    }
}

void forget_colours(tt_opengl_data *gl, const tt_polyedge *edges);

} // namespace

void draw_opengl_polyedge(tt_net_rendition *rendition, tt_polyedge *edges)
{
    tt_opengl_data *gl = opengl_ready(rendition);
    if (!gl || !edges)
        return;
    const tt_plane_list *sets = nullptr;
    if (!gl_draws_edges(gl, rendition, edges, &sets)) {
        if (edges->data_flags & RECORD_DATA_READY_LIST)
            return;  // a list made elsewhere has no runs the standard action could draw
        if (edges->data_flags & RECORD_DATA_REPLAY)
            opengl_drop_display_list(gl, &edges->display_lists);  // a caller that wanted only the list
        else
            standard_driver_actions().draw_3d_polyedge(rendition, edges);
        return;
    }
    const bool list_only = (edges->data_flags & RECORD_DATA_REPLAY) != 0;
    const bool smooth = edges->colors || edges->normals;
    set_up_lines(gl, rendition, smooth);
    if (edges->point_count > edges->run_count && edges->run_count > 0)
        opengl_count(rendition, STATISTIC_3D_LINES, edges->point_count - edges->run_count);

    if (edges->data_flags & RECORD_DATA_READY_LIST) {
        if (edges->ready_list != 0)
            opengl_plane_passes(gl, sets, false, [&] { glCallList(edges->ready_list); });
        return;
    }
    edge_emitter emitter{edges, source_of(edges), {}};
    const bool drawable = runs_fit(edges) && emitter.source.points;
    const bool oriented = (edges->normals || edges->edge_normals) && opengl_orients_normals(rendition);
    if (oriented) {
        emitter.normals.orient = true;
        opengl_orienting_eye(rendition, emitter.normals.eye);
    }
    // Normals turned towards this view's eye cannot be kept in a list.
    if (list_only || (drawable && !oriented && opengl_lists_allowed(gl, rendition, edges->data_flags))) {
        if (!drawable || oriented || !opengl_lists_allowed(gl, rendition, edges->data_flags)) {
            opengl_drop_display_list(gl, &edges->display_lists);
            return;
        }
        tt_opengl_list_item item;
        item.kind = opengl_list_kind::edges;
        item.chain = &edges->display_lists;
        item.change_serial = edges->change_serial;
        item.flags = edges->data_flags;
        item.count = edges->point_count;
        item.normals = edges->normals != nullptr;
        item.parameters = edges->parameters;
        item.parameter_width = edges->parameter_width;
        uint32_t list = OPENGL_NO_LIST;
        const opengl_list_result result = opengl_use_display_list(
            gl, rendition, item, [](void *context) { static_cast<const edge_emitter *>(context)->draw(); }, &emitter,
            &list);
        if (result == opengl_list_result::dropped)
            return;
        if (result == opengl_list_result::replay) {
            opengl_call_display_list(gl, sets, list);
            forget_colours(gl, edges);
            return;
        }
    }
    if (!drawable)
        return;
    opengl_plane_passes(gl, sets, false, [&] { emitter.draw(); });
    forget_colours(gl, edges);
}

namespace {

/* Per-vertex and per-edge colours leave the colour in force unknown. */
void forget_colours(tt_opengl_data *gl, const tt_polyedge *edges)
{
    if (edges->colors || edges->edge_colors) {
        opengl_record_colour(gl, OPENGL_UNKNOWN);
        gl->face_identity = -1;
    }
}

} // namespace

void draw_opengl_tristrip_edges(tt_net_rendition *rendition, tt_object_header *item)
{
    tt_opengl_data *gl = opengl_ready(rendition);
    if (!gl || !item || (item->type != TYPE_SHELL && item->type != TYPE_MESH))
        return;
    const auto *shell = reinterpret_cast<const tt_shell *>(item);
    const tt_plane_list *sets = nullptr;
    if (!gl_draws_edges(gl, rendition, nullptr, &sets))
        return;
    set_up_lines(gl, rendition, false);
    int32_t segments = 0;
    for (const tt_polyedge *e = shell->edge_chain; e; e = e->next)
        segments += std::max(e->point_count - e->run_count, 0);
    opengl_count(rendition, STATISTIC_3D_LINES, segments);
    gl->functions.set_culling(gl, rendition->transform, 0);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    opengl_plane_passes(gl, sets, false, [&] {
        for (const tt_tristrip *set = shell->strip_chain; set; set = set->next) {
            if (set->strip_count <= 0 || !set->lengths || !set->vertex_indices)
                continue;
            strip_source s;
            if (set->points) {
                s.points = set->points;
                s.count = set->vertex_count;
            } else {
                s.points = shell->points;
                s.count = shell->point_count;
                s.shell = shell;
            }
            if (!s.points)
                continue;
            set->face_numbers ? strip_face_polygons(set, s) : strip_triangles(set, s);
        }
    });
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

void opengl_install_polyedge_actions(tt_driver_actions *actions)
{
    actions->draw_3d_polyedge = draw_opengl_polyedge;
    actions->draw_3d_fast_edges = draw_opengl_tristrip_edges;
}
