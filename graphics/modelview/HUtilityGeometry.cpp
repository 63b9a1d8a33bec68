/*
 * HUtilityGeometry.cpp - HUtility's geometry builders (rectangles, boxes,
 * circles about an axis, straight and bent arrows, normal whiskers) and its
 * shell routines (reading, projecting, merging two shells, counting, face
 * lookup, the average normal) (see HUtility.h).
 *
 * Face lists are the core's: a count n and n point indices per face, a
 * negative count -n introducing a hole of n indices that belongs to the face
 * before it. Every routine that walks a list steps |count| + 1 entries and
 * checks each index against the point count, so that lists of any size and
 * with holes are read correctly. Buffers are std::vector and go with the
 * routine.
 */
#include "graphics/modelview/HUtility.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

/* Segment and item type texts the core writes are short; this is room for
 * the longest with margin. */
constexpr int type_text_room = 256;

/* Places `count` points on the circle of `radius` about `centre` in the
 * plane of axis code 0 (XY), 1 (XZ) or 2 (YZ), at angles i * 2pi / count;
 * in viewpoint coordinates of the open segment, carried to world, when
 * `viewpoint`. False, with nothing written, for any other axis code. */
bool generate_circle_points(HPoint const &centre, float radius, int count, HPoint *out, int axis, bool viewpoint)
{
    if (axis < 0 || axis > 2)
        return false;
    for (int i = 0; i < count; ++i) {
        float angle = float(i) * (6.283185f / float(count));
        float c = radius * std::cos(angle), s = radius * std::sin(angle);
        switch (axis) {
        case 0:
            out[i].Set(centre.x + c, centre.y + s, centre.z);
            break;
        case 1:
            out[i].Set(centre.x + c, centre.y, centre.z + s);
            break;
        default:
            out[i].Set(centre.x, centre.y + c, centre.z + s);
            break;
        }
        if (viewpoint)
            TC_Compute_Coordinates(".", "viewpoint", &out[i].x, "world", &out[i].x);
    }
    return true;
}

/* The shell of `key` read into vectors; false (vectors empty) when the key
 * names no shell. */
bool read_shell(TC_Key key, std::vector<HPoint> &points, std::vector<int32_t> &face_list)
{
    points.clear();
    face_list.clear();
    int32_t point_count = -1, length = -1;
    TC_Show_Shell_Size(key, &point_count, &length);
    if (point_count < 0 || length < 0)
        return false;
    points.resize(size_t(point_count));
    face_list.resize(size_t(length));
    int32_t shown_points = point_count, shown_length = length;
    TC_Show_Shell(key, &shown_points, points.empty() ? nullptr : &points[0].x, &shown_length,
                  face_list.empty() ? nullptr : face_list.data());
    return shown_points == point_count && shown_length == length;
}

/* Absolute value of a face-list count as a wide integer, so that the
 * smallest 32-bit number cannot overflow. */
int64_t entry_count(int32_t count)
{
    return count < 0 ? -int64_t(count) : int64_t(count);
}

/* True when `key` names a live shell. */
bool is_shell(TC_Key key)
{
    if (TC_Show_Existence_By_Key(key, "self") <= 0)
        return false;
    char type[type_text_room] = "";
    TC_Show_Key_Type(key, type);
    return std::string(type) == "shell";
}

/* Opens an unnamed subsegment of the open segment coloured `colour` when a
 * colour is given; answers whether one was opened. */
bool open_coloured(const char *colour)
{
    if (!colour)
        return false;
    TC_Open_Segment("");
    TC_Set_Color(colour);
    return true;
}

} // namespace

TC_Key HUtility::InsertRectangle(const char *segment, float x0, float y0, float x1, float y1, float z, bool filled)
{
    float const points[15] = {x0, y0, z, x0, y1, z, x1, y1, z, x1, y0, z, x0, y0, z};
    if (segment)
        TC_Open_Segment(segment);
    TC_Key key;
    if (filled) {
        int32_t const face[5] = {4, 0, 1, 2, 3};
        key = TC_KInsert_Shell(4, points, 5, face);
    } else
        key = TC_KInsert_Polyline(5, points);
    if (segment)
        TC_Close_Segment();
    return key;
}

void HUtility::GenerateCuboidPoints(HPoint *a, HPoint *b, HPoint *out)
{
    out[0].Set(b->x, b->y, b->z);
    out[1].Set(a->x, b->y, b->z);
    out[2].Set(a->x, a->y, b->z);
    out[3].Set(b->x, a->y, b->z);
    out[4].Set(b->x, b->y, a->z);
    out[5].Set(a->x, b->y, a->z);
    out[6].Set(a->x, a->y, a->z);
    out[7].Set(b->x, a->y, a->z);
}

TC_Key HUtility::InsertBox(HPoint *a, HPoint *b)
{
    HPoint corners[8];
    GenerateCuboidPoints(a, b, corners);
    int32_t const faces[30] = {4, 0, 1, 2, 3, 4, 7, 6, 5, 4, 4, 1, 5, 6, 2, 4, 4, 0, 3, 7,
                               4, 3, 2, 6, 7, 4, 4, 5, 1, 0};
    return TC_KInsert_Shell(8, &corners[0].x, 30, faces);
}

bool HUtility::CreateAxisCircle(HPoint &centre, float radius, int axis, bool viewpoint)
{
    HPoint points[3];
    if (!generate_circle_points(centre, radius, 3, points, axis, viewpoint))
        return false;
    TC_Insert_Circle(&points[0].x, &points[1].x, &points[2].x);
    return true;
}

void HUtility::InsertArrow(float head_length, float shaft_length, float head_radius, float shaft_radius,
                           const char *label, const char *head_colour, const char *shaft_colour, int sides,
                           float head_narrowing, bool flip)
{
    if (sides < 3)
        return;
    float const tip_y = head_length + shaft_length;

    std::vector<HPoint> head(size_t(2 * sides));
    generate_circle_points(HPoint(0, tip_y, 0), head_radius - head_narrowing, sides, head.data(), 1, false);
    generate_circle_points(HPoint(0, shaft_length, 0), head_radius, sides, head.data() + sides, 1, false);
    std::vector<int32_t> head_faces;
    head_faces.reserve(size_t(6 * sides + 1));
    for (int i = 0; i < sides; ++i) {
        int next = (i + 1) % sides;
        head_faces.insert(head_faces.end(), {4, i, sides + i, sides + next, next});
    }
    head_faces.push_back(sides);
    for (int i = 0; i < sides; ++i)
        head_faces.push_back(i);

    std::vector<HPoint> shaft(size_t(sides + 1));
    generate_circle_points(HPoint(0, shaft_length, 0), shaft_radius, sides, shaft.data(), 1, false);
    shaft[size_t(sides)].Set(0, 0, 0);
    std::vector<int32_t> shaft_faces;
    shaft_faces.reserve(size_t(4 * sides));
    for (int i = 0; i < sides; ++i)
        shaft_faces.insert(shaft_faces.end(), {3, i, (i + 1) % sides, sides});

    TC_Open_Segment("inner");
    if (flip) {
        TC_Rotate_Object(180, 0, 0);
        TC_Translate_Object(0, tip_y, 0);
    }
    bool opened = open_coloured(head_colour);
    TC_Insert_Shell(int32_t(head.size()), &head[0].x, int32_t(head_faces.size()), head_faces.data());
    if (opened)
        TC_Close_Segment();
    opened = open_coloured(shaft_colour);
    TC_Insert_Shell(int32_t(shaft.size()), &shaft[0].x, int32_t(shaft_faces.size()), shaft_faces.data());
    if (opened)
        TC_Close_Segment();
    TC_Close_Segment();

    if (label) {
        TC_Set_Text_Font("name=stroked,size=0.2oru");
        TC_Insert_Text(0, tip_y + 0.1, 0, label);
        TC_Set_Color("text = white");
    }
}

void HUtility::InsertRotatedArrow(float, float tip_length, float tube_radius, float tip_radius, float centre_x,
                                  int rings, float angle_step, const char *tube_colour, const char *tip_colour,
                                  int sides, float, bool)
{
    if (sides < 3 || rings < 1)
        return;
    size_t const ring_size = size_t(sides);
    std::vector<HPoint> tube(ring_size * size_t(rings));
    generate_circle_points(HPoint(centre_x, 0, 0), tube_radius, sides, tube.data(), 1, false);
    /* Each further ring is the first turned about z by one more step; the
     * first copy is turned by nothing. */
    float angle = 0.0f;
    for (int r = 1; r < rings; ++r) {
        float m[16];
        TC_Compute_Rotation_Matrix(0, 0, angle, m);
        TC_Compute_Transformed_Points(sides, &tube[0].x, m, &tube[size_t(r) * ring_size].x);
        angle += angle_step;
    }
    std::vector<int32_t> tube_faces;
    tube_faces.reserve(size_t(5 * sides) * size_t(rings - 1));
    for (int r = 0; r + 1 < rings; ++r)
        for (int i = 0; i < sides; ++i) {
            int next = (i + 1) % sides;
            tube_faces.insert(tube_faces.end(),
                              {4, r * sides + i, r * sides + next, (r + 1) * sides + next, (r + 1) * sides + i});
        }

    std::vector<HPoint> tip(ring_size + 1);
    generate_circle_points(HPoint(centre_x, 0, 0), tip_radius, sides, tip.data(), 1, false);
    tip[ring_size].Set(centre_x, tip_length, 0);
    float m[16];
    TC_Compute_Rotation_Matrix(0, 0, angle, m);
    TC_Compute_Transformed_Points(sides + 1, &tip[0].x, m, &tip[0].x);
    std::vector<int32_t> tip_faces;
    tip_faces.reserve(size_t(4 * sides));
    for (int i = 0; i < sides; ++i)
        tip_faces.insert(tip_faces.end(), {3, i, (i + 1) % sides, sides});

    if (tube_colour)
        TC_Set_Color(tube_colour);
    TC_Insert_Shell(int32_t(tube.size()), &tube[0].x, int32_t(tube_faces.size()), tube_faces.data());
    TC_Open_Segment("tip");
    if (tip_colour)
        TC_Set_Color(tip_colour);
    TC_Insert_Shell(int32_t(tip.size()), &tip[0].x, int32_t(tip_faces.size()), tip_faces.data());
    TC_Close_Segment();
}

void HUtility::ShowNormals(TC_Key shell, float length)
{
    std::vector<HPoint> points;
    std::vector<int32_t> face_list;
    if (!read_shell(shell, points, face_list))
        return;
    for (size_t i = 0; i < points.size(); ++i) {
        HPoint n;
        TC_Open_Geometry(shell);
        TC_Open_Vertex(int32_t(i));
        TC_Show_Net_Normal(&n.x, &n.y, &n.z);
        TC_Close_Vertex();
        TC_Close_Geometry();
        float norm = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        if (norm > 0.0f)
            n.Set(n.x / norm, n.y / norm, n.z / norm);
        HPoint const &p = points[i];
        TC_Insert_Line(p.x, p.y, p.z, p.x + length * n.x, p.y + length * n.y, p.z + length * n.z);
    }
}

void HUtility::ComputeShellNormal(TC_Key key, HPoint &out)
{
    out.Set(0, 0, 0);
    std::vector<HPoint> points;
    std::vector<int32_t> face_list;
    if (!is_shell(key) || !read_shell(key, points, face_list))
        return;

    /* Faces of any size and any number of faces: the face's points go to a
     * buffer that grows to the largest face, the count is 64-bit. Holes are
     * part of their face's outline, not faces of their own. */
    double sum[3] = {0, 0, 0};
    int64_t faces = 0;
    std::vector<HPoint> face;
    size_t const length = face_list.size();
    for (size_t pos = 0; pos < length;) {
        int32_t count = face_list[pos];
        int64_t n = entry_count(count);
        if (int64_t(length - pos - 1) < n)
            break;
        if (count > 0) {
            face.clear();
            bool valid = true;
            for (int64_t j = 1; j <= n; ++j) {
                int32_t index = face_list[pos + size_t(j)];
                if (index < 0 || size_t(index) >= points.size()) {
                    valid = false;
                    break;
                }
                face.push_back(points[size_t(index)]);
            }
            if (valid) {
                float normal[3];
                if (TC_Compute_Polygon_Normal(int32_t(face.size()), &face[0].x, "right", normal)) {
                    sum[0] += normal[0];
                    sum[1] += normal[1];
                    sum[2] += normal[2];
                }
                ++faces;
            }
        }
        pos += size_t(n) + 1;
    }
    if (faces == 0)
        return;
    double x = sum[0] / double(faces), y = sum[1] / double(faces), z = sum[2] / double(faces);
    if (std::fabs(x) + std::fabs(y) + std::fabs(z) < 0.1)
        return;
    double norm = std::sqrt(x * x + y * y + z * z);
    out.Set(float(x / norm), float(y / norm), float(z / norm));
}

void HUtility::ShowShell(TC_Key key, int &point_count, HPoint *&points, int &face_list_length, int *&face_list)
{
    point_count = 0;
    face_list_length = 0;
    points = nullptr;
    face_list = nullptr;
    std::vector<HPoint> read_points;
    std::vector<int32_t> read_faces;
    if (!read_shell(key, read_points, read_faces))
        return;
    points = new HPoint[read_points.size()];
    face_list = new int[read_faces.size()];
    for (size_t i = 0; i < read_points.size(); ++i)
        points[i] = read_points[i];
    for (size_t i = 0; i < read_faces.size(); ++i)
        face_list[i] = read_faces[i];
    point_count = int(read_points.size());
    face_list_length = int(read_faces.size());
}

void HUtility::ProjectShell(TC_Key shell)
{
    std::vector<HPoint> points;
    std::vector<int32_t> face_list;
    if (!read_shell(shell, points, face_list) || points.empty())
        return;
    TC_Key owner = TC_KShow_Owner_By_Key(shell);
    if (owner == -1)
        return;
    float m[16];
    TC_Open_Segment_By_Key(owner);
    TC_Show_Net_Modelling_Matrix(m);
    TC_Close_Segment();
    int32_t count = int32_t(points.size());
    TC_Compute_Transformed_Points(count, &points[0].x, m, &points[0].x);
    TC_Edit_Shell_Points(shell, 0, count, count, &points[0].x);
}

TC_Key HUtility::MergeShells(TC_Key a, TC_Key b)
{
    std::vector<HPoint> points, second_points;
    std::vector<int32_t> faces, second_faces;
    if (!is_shell(a) || !is_shell(b) || !read_shell(a, points, faces) || !read_shell(b, second_points, second_faces))
        return -1;

    /* b's indices follow a's points; counts (a hole's negative one too) are
     * copied as they are and only the indices after them move. */
    int32_t const offset = int32_t(points.size());
    size_t const length = second_faces.size();
    for (size_t pos = 0; pos < length;) {
        int64_t n = entry_count(second_faces[pos]);
        if (int64_t(length - pos - 1) < n)
            return -1;
        for (int64_t j = 1; j <= n; ++j)
            second_faces[pos + size_t(j)] += offset;
        pos += size_t(n) + 1;
    }
    points.insert(points.end(), second_points.begin(), second_points.end());
    faces.insert(faces.end(), second_faces.begin(), second_faces.end());
    return TC_KInsert_Shell(int32_t(points.size()), points.empty() ? nullptr : &points[0].x,
                            int32_t(faces.size()), faces.empty() ? nullptr : faces.data());
}

void HUtility::CountShellData(TC_Key shell, int *faces, int *points, int *face_indices, int *strips)
{
    int32_t point_count = 0, length = 0, face_count = 0;
    TC_Show_Shell_By_Tristrips_Size(shell, &point_count, &length, &face_count);
    if (point_count < 0)
        point_count = 0;
    if (length < 0)
        length = 0;
    if (face_count < 0)
        face_count = 0;
    std::vector<int32_t> strip_list(size_t(length) + 1), face_numbers(size_t(face_count) + 1);
    std::vector<float> coordinates(size_t(point_count) * 3 + 3);
    int32_t shown_points = 0, shown_length = 0, shown_faces = 0;
    TC_Show_Shell_By_Tristrips(shell, &shown_points, coordinates.data(), &shown_length, strip_list.data(),
                               &shown_faces, face_numbers.data());
    if (shown_length > length || shown_faces > face_count)
        shown_length = shown_faces = 0;

    if (faces) {
        int largest = -1;
        for (int32_t i = 0; i < shown_faces; ++i)
            if (face_numbers[size_t(i)] > largest)
                largest = face_numbers[size_t(i)];
        *faces = largest + 1;
    }
    if (points)
        *points = shown_points;
    if (face_indices)
        *face_indices = shown_faces;
    if (strips) {
        int count = 0;
        for (int64_t pos = 0; pos < shown_length; pos += entry_count(strip_list[size_t(pos)]) + 1)
            ++count;
        *strips = count;
    }
}

int HUtility::FindFaceByIndex(int face, int *face_list, int length)
{
    /* A step covers one face and the holes that follow it. */
    int64_t pos = 0;
    for (int f = 0; f < face; ++f) {
        if (pos >= length)
            return -1;
        pos += entry_count(face_list[pos]) + 1;
        while (pos < length && face_list[pos] < 0)
            pos += entry_count(face_list[pos]) + 1;
    }
    /* A list whose last count runs past its end has no such face. */
    return pos > length ? -1 : int(pos);
}
