/*
 * opengl_vertex_markers.cpp - vertex markers as GL points (see
 * opengl_vertex_markers.h).
 *
 * Point sizes: a bare size s (a factor) is s x 1.414 pixels, a size with
 * units is its device size x 0.707; circular points are smoothed and made
 * 1.414 times larger again; sizes below 1 become 1. Markers in world units
 * under a perspective camera whose viewing distance c is positive shrink
 * as base / (z / c + 1) at depth z along the view: when the whole item
 * is so far that size x c / d (d the nearest depth of its bound) is below
 * 2 they are single pixels; otherwise GL attenuates them when it can reach
 * the sizes, or each is drawn alone at its own size. A viewing distance
 * of 0 (camera position and target together) gives fixed-size points.
 */
#include "opengl/opengl_vertex_markers.h"

#include <GL/gl.h>

#include <cfloat>
#include <cstring>

#include "attributes/attribute_words.h"
#include "attributes/cameras.h"
#include "attributes/glyph_definitions.h"
#include "attributes/size_units.h"
#include "database/containers.h"
#include "database/encodings.h"
#include "update/device_units.h"
#include "draw/statistics_overlay.h"
#include "geometry/draw_sets.h"
#include "geometry/polyhedron_cache.h"
#include "opengl/opengl_display_list_cache.h"
#include "opengl/opengl_prepare.h"
#include "opengl/opengl_tristrips.h"
#include "runtime/object.h"
#include "runtime/world.h"
#include "graphics/stream/cuboid_corners.h"
#include "update/display.h"

namespace {

// This is GL's point parameter enum from GL 1.4, given its own constant because a gl.h that stops
// at GL 1.1 does not define it.
constexpr GLenum POINT_DISTANCE_ATTENUATION = 0x8129;
constexpr float SQUARE_ROOT_2 = 1.414f;
constexpr float HALF_SQUARE_ROOT_2 = 0.707f;
/* Bare sizes up to this are plain points whatever the symbol. */
constexpr float PLAIN_POINT_SIZE = 0.5f;

using point_parameter_fv = void (*)(GLenum, const GLfloat *);

/* The markers of a set: positions, the optional index list, counts. */
struct marker_data {
    const float *points = nullptr;
    const int32_t *indices = nullptr;
    int32_t point_count = 0;   // vertices the indices may name
    int32_t marker_count = 0;

    // Turns marker m into the vertex that every array is read at. An index that is negative or not
    // below point_count gives -1, and the drawing loops skip such a marker instead of reading
    // outside the arrays.
    int32_t vertex(int32_t m) const
    {
        const int32_t v = indices ? indices[m] : m;
        return v >= 0 && v < point_count ? v : -1;
    }
};

bool loose(const tt_polymarker *set) { return (set->batch_flags & POLYMARKER_LOOSE_POSITIONS) != 0; }

marker_data data_of(const tt_polymarker *set)
{
    marker_data d;
    if (loose(set)) {
        d.points = set->positions;
        d.point_count = d.marker_count = set->vertex_count;
        return d;
    }
    d.points = set->points;
    d.indices = set->vertex_indices;
    d.point_count = set->point_count;
    if (d.indices) {
        d.marker_count = set->vertex_count;
        // Without a stored point count the largest index sets the bound: indices {4, 0, 2} give 5.
        // If no index is 0 or more the count becomes 0, and draw_opengl_polymarker returns before
        // drawing.
        if (d.point_count == 0) {
            int32_t largest = -1;
            for (int32_t i = 0; i < d.marker_count; ++i)
                largest = d.indices[i] > largest ? d.indices[i] : largest;
            d.point_count = largest + 1;
        }
    } else {
        if (d.point_count == 0)
            d.point_count = set->vertex_count;
        // Without indices each point is one marker, so vertex_count matters only when point_count
        // is 0.
        d.marker_count = d.point_count;
    }
    return d;
}

/* The marker part the set is drawn with: a shell's vertex part, or the
 * marker part of a run of marker items. */
const tt_marker_rendition *part_of(const tt_net_rendition *rendition, const tt_polymarker *set)
{
    // Only a set that reads shared points takes the vertex part; a loose set, or a rendition
    // without a vertex part, falls to the marker part, which may be null.
    if (!loose(set) && rendition->vertex)
        return rendition->vertex;
    return rendition->marker;
}

/* a x b of two 4 x 4 row-vector matrices. */
void multiply(const float *a, const float *b, float *out)
{
    // out must not overlap a or b, since each element is stored while later ones still read both
    // inputs. With row vectors, a is the transform applied first.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[4 * r + c] = a[4 * r] * b[c] + a[4 * r + 1] * b[4 + c] + a[4 * r + 2] * b[8 + c] +
                             a[4 * r + 3] * b[12 + c];
}

float depth_under(const float *m, const float *p)
{
    // Only the z and w columns are needed for a depth. Under an affine matrix w is 1 and z passes
    // unchanged; a w of 0 also returns z undivided.
    const float z = p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14];
    const float w = p[0] * m[3] + p[1] * m[7] + p[2] * m[11] + m[15];
    return w != 0.0f ? z / w : z;
}

bool lit_markers(const tt_net_rendition *rendition, const tt_marker_rendition *part)
{
    // Lights count only when marker lighting is visible, the part has a light list with entries,
    // and the transform is lit by the hardware. The caller also requires normals.
    return rendition->options && (rendition->options->visible_and_selectable & VISIBLE_MARKER_LIGHTS) && part &&
           part->lights && part->lights->entries && (rendition->transform->flags & TRANSFORM_HARDWARE_LIGHTING);
}

/* How the markers are sized. */
enum class sizing { fixed, attenuated, one_by_one };

// plan_points fills this once per draw, and clean_up reads it to know which GL state to undo. The
// matrix is filled for perspective world sizes with a positive viewing distance, even when
// attenuation is chosen in the end, while distance is set only for one_by_one.
struct point_plan {
    float size = 1.0f;        // pixels
    bool circular = false;
    sizing how = sizing::fixed;
    float distance = 0.0f;    // the camera's viewing distance (one_by_one)
    float largest = 1.0f;     // the largest GL point size
    float view[16] = {};      // object to view (one_by_one)
};

/* Decides the point plan; false sends the set to the standard action. */
bool plan_points(tt_opengl_data *gl, tt_net_rendition *rendition, const tt_polymarker *set,
                 const tt_marker_rendition *part, point_plan *plan)
{
    int32_t style = 0;
    const bool point_style = part->glyph && parse_marker_symbol_for_points(&part->glyph->name, &style) != 0;
    const bool bare = part->size_units == SIZE_UNIT_NONE;
    const int32_t options = opengl_debug_word(gl->display);
    // A size with units, or a bare size above 0.5, needs a symbol that a point can show, and a
    // circular one also needs the round-points option. A bare size of 0.5 or less skips both tests
    // and loses any circular style.
    if (!bare || part->size > PLAIN_POINT_SIZE) {
        if (!point_style)
            return false;
        if (style == MARKER_POINT_CIRCULAR && !(options & OPENGL_OPTION_ROUND_POINTS))
            return false;
    } else {
        style = MARKER_POINT_PLAIN;
    }

    GLfloat range[2] = {1.0f, 1.0f};
    glGetFloatv(GL_POINT_SIZE_RANGE, range);
    plan->largest = range[1] > 0.0f ? range[1] : 1.0f;
    // A bare size of 2 gives 2.828 pixels, and a device size of 10 gives 7.07. The circular factor
    // below then makes these about 4.0 and 10.0. A negative bare size counts as 0 and ends as 1
    // pixel.
    float size = bare ? (part->size >= 0.0f ? part->size : 0.0f) * SQUARE_ROOT_2
                      : size_to_device_units(rendition, part->size_units, part->size, 1.0f, 0, nullptr) *
                            HALF_SQUARE_ROOT_2;
    plan->circular = style == MARKER_POINT_CIRCULAR;
    if (plan->circular)
        size *= SQUARE_ROOT_2;

    const tt_camera *camera = rendition->transform->camera;
    const bool world_sized = part->size_units == SIZE_UNIT_WORLD && camera &&
                             camera->projection == PROJECTION_PERSPECTIVE && camera->matrices_valid;
    // A viewing distance of 0 gives no attenuation: fixed-size points.
    if (world_sized && camera->distance > 0.0f) {
        const float c = camera->distance;
        const tt_matrix *modelling = rendition->transform->modelling;
        // Row vectors put the modelling matrix on the left of the view matrix. A modelling matrix
        // whose flags are 0 is left out and the view matrix is copied alone.
        if ((rendition->transform->flags & TRANSFORM_MODELLING) && modelling && modelling->flags != 0)
            multiply(modelling->elements, camera->view.elements, plan->view);
        else
            std::memcpy(plan->view, camera->view.elements, sizeof plan->view);
        const tt_bounding *bounding = set->cache ? set->cache->bounding : nullptr;
        const float d = nearest_bounding_depth(bounding, plan->view);
        // Size 10 with c = 5 and d = 45 gives 10 x 5 / 45 = 1.1, so the set is drawn as single
        // pixels without attenuation. A missing bound answers d = -1, which fails the first test
        // and leaves the choice to the branches below.
        if (d > 0.00001f && size * c / d < 2.0f) {
            size = 1.0f;
        } else if (gl->caps.point_parameters && gl->caps.point_parameter_fv &&
                   ((options & OPENGL_OPTION_LARGE_POINTS) || d > (size / plan->largest - 1.0f) * c)) {
            // GL divides the size by the square root of a + b e + q e^2 at eye distance e. With a
            // = b = 0 and q = 1 / c^2 that is size x c / e, which equals size / (z / c + 1) when e
            // = z + c. The test above asks that the nearest marker fits: size 128, largest 64 and
            // c = 5 need d above 5.
            const GLfloat attenuation[3] = {0.0f, 0.0f, 1.0f / (c * c)};
            reinterpret_cast<point_parameter_fv>(gl->caps.point_parameter_fv)(POINT_DISTANCE_ATTENUATION,
                                                                              attenuation);
            plan->how = sizing::attenuated;
        } else {
            plan->how = sizing::one_by_one;
            plan->distance = c;
        }
    } else if (!(options & OPENGL_OPTION_LARGE_POINTS) && size > plan->largest) {
        return false;
    }
    // No exit with false follows the setting of the attenuation, so a refused plan leaves no point
    // state to undo.
    plan->size = size < 1.0f ? 1.0f : size;
    return true;
}

/* Point size 1, smoothing and attenuation off again; colours sent per
 * marker leave the colour in force unknown. */
void clean_up(tt_opengl_data *gl, const point_plan &plan, bool colours_sent)
{
    // Every path that has set the point size must end here, or the attenuation and smoothing would
    // carry over to later points. The coefficients 1, 0, 0 make GL's divisor 1, which is no
    // attenuation.
    glPointSize(1.0f);
    if (plan.circular)
        glDisable(GL_POINT_SMOOTH);
    if (plan.how == sizing::attenuated) {
        const GLfloat plain[3] = {1.0f, 0.0f, 0.0f};
        reinterpret_cast<point_parameter_fv>(gl->caps.point_parameter_fv)(POINT_DISTANCE_ATTENUATION, plain);
    }
    if (colours_sent) {
        // Colours sent with glColor3fv bypass the driver's record of the colour in force, so the
        // record is marked unknown rather than left stale.
        opengl_record_colour(gl, OPENGL_UNKNOWN);
        gl->face_identity = -1;
    }
}

} // namespace

int32_t parse_marker_symbol_for_points(const tt_counted_text *symbol, int32_t *style)
{
    // The text is compared by its counted length, so it needs no terminator and a longer symbol
    // that merely starts with "@" does not match. On a 0 answer *style keeps its old value.
    if (!symbol || !symbol->text || symbol->length <= 0)
        return 0;
    struct row {
        const char *text;
        int32_t length;
        int32_t style;
    };
    static const row rows[] = {
        {".", 1, MARKER_POINT_PLAIN},
        {"@", 1, MARKER_POINT_CIRCULAR},
        {"(*)", 3, MARKER_POINT_CIRCULAR},
        {"[*]", 3, MARKER_POINT_SQUARE},
    };
    for (const row &r : rows)
        if (symbol->length == r.length && std::memcmp(symbol->text, r.text, static_cast<size_t>(r.length)) == 0) {
            if (style)
                *style = r.style;
            return 1;
        }
    return 0;
}

float nearest_bounding_depth(const tt_bounding *bounding, const float *matrix)
{
    // An empty cuboid also answers -1. A real bound can have a negative depth too, so the value
    // alone does not tell the two apart.
    if (!bounding || !matrix || bounding->form != BOUNDING_CUBOID || (bounding->flags & BOUNDING_EMPTY))
        return -1.0f;
    float corners[24];
    generate_cuboid_corners(bounding->cuboid.min, bounding->cuboid.max, corners);
    // From the largest float, so that a bound of any depth answers its own.
    float nearest = FLT_MAX;
    for (int k = 0; k < 8; ++k) {
        const float z = depth_under(matrix, corners + 3 * k);
        if (z < nearest)
            nearest = z;
    }
    return nearest;
}

// point is a vertex number, not a position in the index list. For a set with shared points there
// is no upper check here, so the caller must pass a number that marker_data::vertex has accepted.
void draw_single_marker_by_default(tt_polymarker *markers, int32_t point, tt_net_rendition *rendition)
{
    if (!markers || !rendition || point < 0)
        return;
    // The copy is shallow: it borrows the arrays of the set and lives only for this call. The
    // links to lists and cache are cleared because they describe the whole set, and the index list
    // because the pointers below already stand at the vertex.
    tt_polymarker one = *markers;
    one.next = nullptr;
    one.display_lists = nullptr;
    one.cache = nullptr;
    one.vertex_indices = nullptr;
    one.indices_capacity = 0;
    one.reference_count = 1;
    one.vertex_count = 1;
    const auto at = static_cast<size_t>(point);
    if (loose(markers)) {
        if (!markers->positions || point >= markers->vertex_count)
            return;
        one.positions = markers->positions + 3 * at;
    } else {
        if (!markers->points)
            return;
        one.points = markers->points + 3 * at;
        one.point_count = 1;
    }
    if (markers->colors)
        one.colors = markers->colors + 3 * at;
    if (markers->normals)
        one.normals = markers->normals + 3 * at;
    // Parameters are stored parameter_width values to a vertex, so vertex 4 at width 3 starts at
    // value 12. A width of 0 or less leaves the pointer at the start.
    if (markers->parameters)
        one.parameters = markers->parameters + at * static_cast<size_t>(markers->parameter_width > 0 ? markers->parameter_width : 0);
    if (markers->color_indices)
        one.color_indices = markers->color_indices + at;
    // This calls the standard table directly, so the marker cannot come back into
    // draw_opengl_polymarker.
    standard_driver_actions().draw_3d_polymarker(rendition, &one);
}

void draw_opengl_polymarker(tt_net_rendition *rendition, tt_polymarker *markers)
{
    tt_opengl_data *gl = opengl_ready(rendition);
    if (!gl || !markers || !rendition->transform)
        return;
    const tt_marker_rendition *part = part_of(rendition, markers);
    const marker_data data = data_of(markers);
    if (!part || !data.points || data.marker_count <= 0 || data.point_count <= 0)
        return;
    const tt_plane_list *sets = nullptr;
    // In a replay call the set may only be drawn from its display list. Where the standard action
    // would otherwise draw, the lists are dropped and nothing is drawn.
    const bool list_only = (markers->data_flags & RECORD_DATA_REPLAY) != 0;
    auto standard = [&] {
        if (list_only)
            opengl_drop_display_list(gl, &markers->display_lists);
        else
            standard_driver_actions().draw_3d_polymarker(rendition, markers);
    };
    // Colours by colour-map index and glyph set-ups are the standard action's.
    if (markers->color_indices || rendition->transform->marker_flag ||
        opengl_route_primitive(gl, rendition, &sets) != opengl_route::draw || opengl_lit_in_software(rendition)) {
        standard();
        return;
    }

    opengl_prepare_3d_transform(gl, rendition);
    opengl_prepare_antialias(gl, rendition);
    opengl_prepare_depth(gl, rendition, OPENGL_DEPTH_LINES);
    opengl_prepare_depth_writes(gl, rendition);
    opengl_prepare_blending(gl, opengl_transparent(rendition) && !gl->depth_peeling_pass);
    point_plan plan;
    // The plan comes before any point state is set, so a refusal can leave without clean_up.
    if (!plan_points(gl, rendition, markers, part, &plan)) {
        standard();
        return;
    }
    if (plan.circular)
        glEnable(GL_POINT_SMOOTH);
    glPointSize(plan.size);

    const bool lit = markers->normals && lit_markers(rendition, part);
    if (lit) {
        // Lights are loaded again only if lighting was off or another light list was loaded last,
        // which the serial tells. The material is set on every call.
        if (gl->lighting_state != OPENGL_LIGHTING_ON || gl->light_list_identity != part->lights->serial) {
            gl->functions.load_lights(gl, rendition, part->lights);
            glEnable(GL_LIGHTING);
            gl->light_list_identity = part->lights->serial;
            gl->lighting_state = OPENGL_LIGHTING_ON;
        }
        gl->functions.set_material(gl, rendition, part->material, nullptr, nullptr);
        opengl_record_colour(gl, OPENGL_UNKNOWN);
    } else {
        opengl_prepare_lighting(gl);
        opengl_flat_colour(gl, rendition, part->color);
    }
    gl->face_identity = -1;
    opengl_shade_model(gl, GL_FLAT);

    const float *colors = markers->colors;
    bool colours_sent = false;
    // One colour for the whole set is taken from the vertex of the first marker: a first index of
    // 7 reads the floats from 21 on. Clearing colors stops the loops from sending more and keeps
    // the colour out of the display list; colours_sent still tells clean_up about it.
    if (colors && markers->single_color) {
        const int32_t first = data.vertex(0);
        if (first >= 0)
            glColor3fv(colors + 3 * static_cast<size_t>(first));
        colors = nullptr;
        colours_sent = true;
    }
    const float *normals = lit ? markers->normals : nullptr;
    // Normals turned towards this view's eye cannot be kept in a list.
    opengl_normal_sender sender;
    // An orienting sender compares each normal with the eye at the time of sending, so its result
    // holds for this view only. It therefore rules out a list below.
    if (normals && opengl_orients_normals(rendition)) {
        sender.orient = true;
        opengl_orienting_eye(rendition, sender.eye);
    }
    // The vertex goes last, because glVertex takes the colour and normal current at that moment.
    auto send = [&](int32_t v) {
        const auto at = 3 * static_cast<size_t>(v);
        if (colors)
            glColor3fv(colors + at);
        if (normals)
            sender.send(normals + at, data.points + at);
        glVertex3fv(data.points + at);
    };

    // A named struct lets the list callback, which captures nothing, reach the data through its
    // context pointer. It points at locals of this call and must not outlive it.
    struct fixed_points {
        const marker_data *data;
        const float *colors, *normals;
        const opengl_normal_sender *sender;
        void draw() const
        {
            glBegin(GL_POINTS);
            for (int32_t m = 0; m < data->marker_count; ++m) {
                const int32_t v = data->vertex(m);
                if (v < 0)
                    continue;
                const auto at = 3 * static_cast<size_t>(v);
                if (colors)
                    glColor3fv(colors + at);
                if (normals)
                    sender->send(normals + at, data->points + at);
                glVertex3fv(data->points + at);
            }
            glEnd();
        }
    } fixed{&data, colors, normals, &sender};

    // Fixed-size points may be kept in a list; sizes per marker may not.
    uint32_t list = OPENGL_NO_LIST;
    // Attenuated points can be kept too: size and attenuation are set outside the list, so a
    // replay takes those in force.
    const bool listable = plan.how != sizing::one_by_one && !sender.orient;
    // A replay call enters even when no list is possible, so that the set's old lists are dropped
    // and the call ends undrawn.
    if (list_only || (listable && opengl_lists_allowed(gl, rendition, markers->data_flags))) {
        opengl_list_result result = opengl_list_result::dropped;
        if (!listable || !opengl_lists_allowed(gl, rendition, markers->data_flags)) {
            opengl_drop_display_list(gl, &markers->display_lists);
        } else {
            tt_opengl_list_item item;
            item.kind = opengl_list_kind::markers;
            item.chain = &markers->display_lists;
            item.change_serial = markers->change_serial;
            item.flags = markers->data_flags;
            item.count = data.point_count;
            item.normals = markers->normals != nullptr;
            item.parameters = markers->parameters;
            item.parameter_width = markers->parameter_width;
            result = opengl_use_display_list(
                gl, rendition, item, [](void *context) { static_cast<const fixed_points *>(context)->draw(); },
                &fixed, &list);
        }
        // Only a replay result leaves a list to call. After any other result but dropped, the
        // points are sent directly below.
        if (result != opengl_list_result::replay)
            list = OPENGL_NO_LIST;
        // Nothing is drawn here, but the point size, smoothing and attenuation set above must
        // still be undone.
        if (result == opengl_list_result::dropped) {
            clean_up(gl, plan, colors || colours_sent);
            return;
        }
    }

    opengl_plane_passes(gl, sets, false, [&] {
        // The count is added on each run of the pass body and includes markers skipped for a bad
        // index.
        opengl_count(rendition, STATISTIC_3D_DOTS, data.marker_count);
        if (list != OPENGL_NO_LIST) {
            glCallList(list);
            return;
        }
        if (plan.how != sizing::one_by_one) {
            fixed.draw();
            return;
        }
        const float c = plan.distance;
        for (int32_t m = 0; m < data.marker_count; ++m) {
            const int32_t v = data.vertex(m);
            if (v < 0)
                continue;
            const float z = depth_under(plan.view, data.points + 3 * static_cast<size_t>(v));
            if (z < -c)
                continue;  // behind the eye
            // With size 20 and c = 10, depth 10 gives 10 pixels and depth -5 gives 40. If GL's
            // largest is 32, the second goes to the standard action. glPointSize is not allowed
            // between glBegin and glEnd, hence one pair for each marker.
            const float size = plan.size / (z / c + 1.0f);
            if (size <= plan.largest) {
                glPointSize(size < 1.0f ? 1.0f : size);
                glBegin(GL_POINTS);
                send(v);
                glEnd();
            } else {
                // The standard action starts from the default point size and an unknown colour,
                // since earlier markers may have sent their own. The next marker drawn as a point
                // sets its size again.
                glPointSize(1.0f);
                opengl_record_colour(gl, OPENGL_UNKNOWN);
                gl->face_identity = -1;
                draw_single_marker_by_default(markers, v, rendition);
            }
        }
    });

    clean_up(gl, plan, colors || colours_sent);
}

void opengl_install_marker_actions(tt_driver_actions *actions)
{
    // Only this entry changes. The fallbacks above read standard_driver_actions(), so that table
    // must keep the standard action; with this one in it they would call themselves without end.
    actions->draw_3d_polymarker = draw_opengl_polymarker;
}
