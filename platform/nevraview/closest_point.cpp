/*
 * closest_point.cpp - the view's lookup of the model point nearest the
 * pointer (TolvarView::SelectClosestPoint), which the markup tools snap
 * to.
 *
 * The core's selection names, for each hit, the item, its nearest vertex
 * and the other vertex of the nearest edge (or -1) and the face, and the
 * point hit in the item's own coordinates; the lookup reads those
 * vertices from the item, carries them and the point hit into world
 * coordinates by the net modelling matrix along the hit's key path (the
 * placement of every component above the item, and of whatever includes
 * it), and measures in window coordinates, where the snap reach is a
 * number of pixels.
 */
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/nevraview/documents.h"

namespace {

/* Point p carried into world coordinates by matrix (row vectors: the
 * translation is in elements 12 to 14). */
void carry(float const p[3], float const matrix[16], float out[3])
{
    for (int c = 0; c < 3; ++c)
        out[c] = p[0] * matrix[c] + p[1] * matrix[4 + c] + p[2] * matrix[8 + c] + matrix[12 + c];
}

/* Vertex index of item key into world point out; false when the item is
 * of another kind or has no such vertex. */
bool read_vertex(TC_Key key, int32_t index, float const matrix[16], float out[3])
{
    if (index < 0)
        return false;
    char type[64] = {0};
    TC_Show_Key_Type(key, type);
    std::vector<float> points;
    int32_t count = 0;
    if (std::strcmp(type, "shell") == 0) {
        // The one point alone: a large shell's points and face list are
        // not copied for every pick.
        TC_Show_Shell_Size(key, &count, nullptr);
        if (count <= index)
            return false;
        float p[3] = {0, 0, 0};
        TC_Show_Partial_Shell(key, index, 1, p, 0, 0, nullptr, nullptr);
        carry(p, matrix, out);
        return true;
    } else if (std::strcmp(type, "mesh") == 0) {
        int32_t rows = 0, columns = 0;
        TC_Show_Mesh_Size(key, &rows, &columns);
        count = rows * columns;
        if (count <= index)
            return false;
        points.resize(static_cast<size_t>(count) * 3);
        TC_Show_Mesh(key, &rows, &columns, points.data());
    } else if (std::strcmp(type, "polyline") == 0 || std::strcmp(type, "polygon") == 0) {
        bool const polyline = type[4] == 'l';
        if (polyline)
            TC_Show_Polyline_Count(key, &count);
        else
            TC_Show_Polygon_Count(key, &count);
        if (count <= index)
            return false;
        points.resize(static_cast<size_t>(count) * 3);
        if (polyline)
            TC_Show_Polyline(key, &count, points.data());
        else
            TC_Show_Polygon(key, &count, points.data());
    } else if (std::strcmp(type, "line") == 0) {
        if (index > 1)
            return false;
        points.resize(6);
        TC_Show_Line(key, &points[0], &points[1], &points[2], &points[3], &points[4], &points[5]);
        count = 2;
    } else {
        return false;
    }
    carry(&points[static_cast<size_t>(index) * 3], matrix, out);
    return true;
}

struct Best {
    bool found = false;
    bool vertex = false;
    float distance = 0;
    float world[3] = {0, 0, 0};

    /* Keeps a candidate: a vertex beats an edge point, an edge point a
     * face point, and within a kind the nearer one wins. */
    void offer(int rank, float d, float const w[3])
    {
        if (found && (rank < rank_of_current || (rank == rank_of_current && d >= distance)))
            return;
        found = true;
        vertex = rank == 2;
        rank_of_current = rank;
        distance = d;
        std::memcpy(world, w, sizeof world);
    }
    int rank_of_current = -1;
};

} // namespace

bool TolvarView::SelectClosestPoint(float const *window_point, float *point, float *second_point, bool option,
                                    bool *vertex)
{
    if (vertex)
        *vertex = false;
    TC_Key const scene = GetSceneKey();
    TC_Key const model = GetModelKey();
    if (!window_point || scene == -1 || GetViewKey() == -1 || model == -1)
        return false;

    // Window units per pixel, from the window's corner in local pixels.
    float corner[3] = {1, -1, 0};
    TC_Open_Segment_By_Key(scene);
    bool const sized = TC_Compute_Coordinates(".", "outer window", corner, "local pixels", corner) != 0;
    TC_Close_Segment();
    if (!sized || corner[0] < 1 || corner[1] < 1)
        return false;
    float const reach_x = kSnapPixels * 2.0f / corner[0];
    float const reach_y = kSnapPixels * 2.0f / corner[1];
    auto within = [&](float dx, float dy, float *d) {
        *d = std::hypot(dx / reach_x, dy / reach_y);
        return *d <= 1.0f;
    };
    auto to_window = [&](float const w[3], float out[3]) {
        std::memcpy(out, w, 3 * sizeof(float));
        return TC_Compute_Coordinates(".", "world", out, "outer window", out) != 0;
    };

    Best best;
    TC_Open_Segment_By_Key(GetViewKey());
    int32_t hits = TC_Compute_Selection(".", ".", "v", window_point[0], window_point[1]);
    TC_Close_Segment();
    TC_Open_Segment_By_Key(scene);
    for (bool more = hits > 0; more; more = TC_Find_Related_Selection() != 0) {
        int32_t depth = 0;
        TC_Show_Selection_Keys_Count(&depth);
        if (depth <= 1)
            continue;
        std::vector<TC_Key> keys(static_cast<size_t>(depth));
        TC_Show_Selection_Keys(&depth, keys.data());
        bool in_model = false;
        for (int32_t i = 1; i < depth; ++i)
            in_model = in_model || keys[static_cast<size_t>(i)] == model;
        if (!in_model)
            continue;
        TC_Key item = -1;
        int32_t first = -1, second = -1, face = -1;
        TC_Show_Selection_Element(&item, &first, &second, &face);
        // The item's frame to the world: the modelling matrices along the
        // path the hit was reached by, from the item's segment up.
        float matrix[16];
        TC_PShow_Net_Modelling_Matrix(depth - 1, keys.data() + 1, matrix);
        float a[3], b[3], wa[3], wb[3], d = 0;
        bool const have_a = read_vertex(item, first, matrix, a) && to_window(a, wa);
        if (have_a && within(wa[0] - window_point[0], wa[1] - window_point[1], &d))
            best.offer(2, d, a);
        if (have_a && read_vertex(item, second, matrix, b) && to_window(b, wb)) {
            // The nearest point of the edge in the window, carried back
            // along the edge in world coordinates.
            float const ex = wb[0] - wa[0], ey = wb[1] - wa[1];
            float const len2 = ex * ex + ey * ey;
            float t = len2 > 0 ? ((window_point[0] - wa[0]) * ex + (window_point[1] - wa[1]) * ey) / len2 : 0;
            t = t < 0 ? 0 : t > 1 ? 1 : t;
            float const px = wa[0] + t * ex - window_point[0], py = wa[1] + t * ey - window_point[1];
            if (within(px, py, &d)) {
                float const w[3] = {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
                best.offer(1, d, w);
            }
        }
        if (option && face >= 0) {
            // The selection gives the point hit in the item's own
            // coordinates.
            float wx, wy, wz, hit[3], w[3];
            TC_Show_Selection_Position(&wx, &wy, &wz, &hit[0], &hit[1], &hit[2]);
            carry(hit, matrix, w);
            best.offer(0, 0, w);
        }
    }
    float found[3] = {best.world[0], best.world[1], best.world[2]};
    bool const converted = best.found && TC_Compute_Coordinates(".", "world", found, "viewpoint", found) != 0;
    TC_Close_Segment();
    if (!converted)
        return false;
    for (float *out : {point, second_point}) {
        if (out)
            std::memcpy(out, found, sizeof found);
    }
    if (vertex)
        *vertex = best.vertex;
    return true;
}
