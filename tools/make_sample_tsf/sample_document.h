/*
 * sample_document.h - documents in the viewer's document layout
 * (docs/document-layout.md), written as TSF files: the sample document
 * and a document holding the benchmarks' sphere grid, closed. Shared by the
 * make_sample_tsf tool, the viewer's tests and its benchmark; and the
 * version-2 documents: an assembly with components, a drawing with
 * layers, a part whose body has faces, edges and a hole with their exact
 * geometry, a drawing sheet with two views, and two boxes as an assembly
 * of two components.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/core/sphere_grid.h"
#include "graphics/stream/binding/stream_file_toolkit.h"
#include "tolvar.h"

namespace sample_document {

/* The cube of side 2 about the origin, its faces red, its edges off (the
 * middle of a face stays the face's colour). */
inline void insert_cube()
{
    float const points[] = {-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1,
                            -1, -1, 1,  1, -1, 1,  1, 1, 1,  -1, 1, 1};
    // Outward faces: -z, +z, -y, +y, -x, +x.
    int32_t const faces[] = {4, 0, 3, 2, 1, 4, 4, 5, 6, 7, 4, 0, 1, 5, 4,
                             4, 3, 7, 6, 2, 4, 0, 4, 7, 3, 4, 1, 2, 6, 5};
    TC_Open_Segment("cube");
    TC_Set_Color("faces = red");
    TC_Set_Visibility("edges = off");
    TC_Insert_Shell(8, points, static_cast<int32_t>(sizeof faces / sizeof faces[0]), faces);
    TC_Close_Segment();
}

inline void insert_sample_container()
{
    insert_cube();
    float const ring[] = {-1.5f, -1.5f, 0, 1.5f, -1.5f, 0, 1.5f, 1.5f, 0, -1.5f, 1.5f, 0, -1.5f, -1.5f, 0};
    TC_Set_Color("lines=yellow, text=white");
    TC_Insert_Polyline(5, ring);
    TC_Insert_Text(0, -1.3, 0, "Nevra sample");
}

/* The sphere of the sphere documents: the benchmarks' sphere grid of n x n
 * points (its points and its cells), closed. The grid alone leaves a slit
 * along the meridian between its last longitude and its first, and a hole
 * at each pole, through which the inside of the far side shows (dark: it
 * faces away from the light) as a line from the pole to the rim; here the
 * cells across that meridian join the two longitudes, and a fan from a
 * point at each pole closes the latitude nearest it. Every edge is then
 * shared by two triangles turned alike (outwards). Points and triangles are
 * shuffled, as the grid's are. n below 3 makes no closed surface: the grid
 * as it is. */
inline bench_shell closed_sphere_grid(int n)
{
    if (n < 3)
        return make_sphere_grid(n);
    bench_shell s = make_sphere_grid(n, 26, grid_form::in_order);
    std::vector<std::array<int32_t, 3>> triangles;
    triangles.reserve(2 * static_cast<size_t>(n) * static_cast<size_t>(n));
    for (size_t i = 0; i + 3 < s.faces.size(); i += 4)
        triangles.push_back({s.faces[i + 1], s.faces[i + 2], s.faces[i + 3]});
    // In grid order point (row, column) is row * n + column, rows from the
    // south pole up, columns eastwards; a cell's triangles as the grid's.
    auto const at = [n](int row, int column) { return static_cast<int32_t>(row * n + column); };
    for (int r = 0; r + 1 < n; ++r) {
        int32_t const a = at(r, n - 1), b = at(r, 0), d = at(r + 1, n - 1), e = at(r + 1, 0);
        triangles.push_back({a, b, d});
        triangles.push_back({b, e, d});
    }
    int32_t const south = s.point_count, north = s.point_count + 1;
    s.points.insert(s.points.end(), {0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 1.0f});
    s.point_count += 2;
    for (int c = 0; c < n; ++c) {
        int const next = (c + 1) % n;
        triangles.push_back({south, at(0, next), at(0, c)});
        triangles.push_back({at(n - 1, c), at(n - 1, next), north});
    }
    std::mt19937 random(27);
    sphere_grid_detail::shuffle_mesh(s, triangles, random);
    sphere_grid_detail::write_faces(s, triangles);
    return s;
}

inline void insert_sphere_container(int n)
{
    bench_shell const shell = closed_sphere_grid(n);
    TC_Set_Color("faces=red");
    TC_Set_Visibility("edges = off");
    TC_KInsert_Shell(shell.point_count, shell.points.data(), static_cast<int32_t>(shell.faces.size()),
                     shell.faces.data());
}

/* A cube of side 2 about centre in the open segment. */
inline void insert_cube_at(float x, float y, float z)
{
    float const unit[] = {-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1, -1, -1, 1, 1, -1, 1, 1, 1, 1, -1, 1, 1};
    float points[24];
    for (int i = 0; i < 8; ++i) {
        points[3 * i] = unit[3 * i] + x;
        points[3 * i + 1] = unit[3 * i + 1] + y;
        points[3 * i + 2] = unit[3 * i + 2] + z;
    }
    int32_t const faces[] = {4, 0, 3, 2, 1, 4, 4, 5, 6, 7, 4, 0, 1, 5, 4,
                             4, 3, 7, 6, 2, 4, 0, 4, 7, 3, 4, 1, 2, 6, 5};
    TC_Insert_Shell(8, points, static_cast<int32_t>(sizeof faces / sizeof faces[0]), faces);
}

/* The assembly's components (docs/document-layout.md, version 2):
 * "assem1", a red cube about the origin; "group/assem2", a green cube at
 * x = 3 whose faces let a fifth of the light through; "assem3", a blue
 * cube at x = -3, hidden by default, with a texture. Each shows its
 * declared default look. */
inline void insert_assembly_container()
{
    TC_Open_Segment("assem1");
    TC_Set_User_Options("defaultvisibility=on, defaulttransmission=\"0\", defaultcolor=\"1 0 0\"");
    TC_Set_Color("faces=(diffuse=R=1 G=0 B=0, transmission=R=0 G=0 B=0)");
    TC_Set_Visibility("edges=off");
    insert_cube_at(0, 0, 0);
    TC_Close_Segment();
    TC_Open_Segment("group");
    TC_Open_Segment("assem2");
    TC_Set_User_Options("defaulttransmission=\"0.2\", defaultcolor=\"0 1 0\"");
    TC_Set_Color("faces=(diffuse=R=0 G=1 B=0, transmission=R=0.2 G=0.2 B=0.2)");
    TC_Set_Visibility("edges=off");
    insert_cube_at(3, 0, 0);
    TC_Close_Segment();
    TC_Close_Segment();
    TC_Open_Segment("assem3");
    TC_Set_User_Options("defaultvisibility=off, defaultcolor=\"0 0 1\", texname=wood, texangle=\"45\", "
                        "texscale=\"2\"");
    TC_Set_Color("faces=(diffuse=R=0 G=0 B=1, transmission=R=0 G=0 B=0)");
    TC_Set_Visibility("everything=off");
    insert_cube_at(-3, 0, 0);
    TC_Close_Segment();
}

/* The drawing's layers (docs/document-layout.md, version 2), below
 * "layers" in the sheet: "Outline" (a white square), "Notes" (a text,
 * hidden) and "Dimensions" (a yellow line). */
inline void insert_drawing_container()
{
    TC_Set_Color("lines=white, text=white");
    TC_Open_Segment("layers");
    TC_Open_Segment("outline");
    TC_Set_User_Options("layername=\"Outline\"");
    float const square[] = {-2, -2, 0, 2, -2, 0, 2, 2, 0, -2, 2, 0, -2, -2, 0};
    TC_Insert_Polyline(5, square);
    TC_Close_Segment();
    TC_Open_Segment("notes");
    TC_Set_User_Options("layername=\"Notes\"");
    TC_Set_Visibility("everything=off");
    TC_Insert_Text(0, 0, 0, "Note");
    TC_Close_Segment();
    TC_Open_Segment("dimensions");
    TC_Set_User_Options("layername=\"Dimensions\"");
    TC_Set_Color("lines=yellow");
    float const line[] = {-2, -2.5f, 0, 2, -2.5f, 0};
    TC_Insert_Polyline(2, line);
    TC_Close_Segment();
    TC_Close_Segment();
}

/* Writes a document of kind ("drawing" or "assembly") holding the
 * version-2 container of that kind to file; true when written. */
inline bool write_v2(char const *file, bool drawing)
{
    TC_Open_Segment("/sample document");
    TC_Open_Segment("configuration");
    TC_Set_User_Options(drawing ? "nevra type = drawing" : "nevra type = assembly");
    TC_Open_Segment("sheet");
    if (drawing)
        insert_drawing_container();
    else
        insert_assembly_container();
    TC_Close_Segment();
    TC_Close_Segment();
    TK_Status const status = HTK_Write_Stream_File(file);
    TC_Close_Segment();
    TC_Delete_Segment("/sample document");
    return status == TK_Complete || status == TK_Normal;
}

inline bool write_assembly(char const *file) { return write_v2(file, false); }
inline bool write_drawing(char const *file) { return write_v2(file, true); }

/* The write flags of the part and the drawing with views: their points
 * are measured, so they go into the file as they are (no quantised or
 * compressed points), and a face's point on an edge stays equal to the
 * edge's point. */
constexpr int kExactPoints = TK_Full_Resolution_Vertices | TK_Disable_Compression;

/* ---- the part: a box with a through hole ---- */

/* The part's box: 100 x 50 x 20 mm (lengths in metres) about the origin,
 * with a through hole of 10 mm diameter along z at x = 20 mm. The hole's
 * axis starts on the top face (z = +10 mm) and ends on the bottom. */
struct part_box {
    static constexpr float x0 = -0.05f, x1 = 0.05f;
    static constexpr float y0 = -0.025f, y1 = 0.025f;
    static constexpr float z0 = -0.01f, z1 = 0.01f;
    static constexpr float hole_x = 0.02f, hole_y = 0.0f;
    static constexpr float hole_diameter = 0.01f;
    /* Points on the hole's circles: this many at even angles, and one more
     * towards each corner of the box. */
    static constexpr int hole_steps = 32;
};

/* The angles at which the hole's circles have points: even steps and the
 * directions from the hole's centre to the box's corners, in order. */
inline std::vector<double> part_hole_angles()
{
    double const pi = 3.14159265358979323846;
    std::vector<double> angles;
    for (int i = 0; i < part_box::hole_steps; ++i)
        angles.push_back(2 * pi * i / part_box::hole_steps);
    float const cx[] = {part_box::x1, part_box::x0, part_box::x0, part_box::x1};
    float const cy[] = {part_box::y1, part_box::y1, part_box::y0, part_box::y0};
    for (int i = 0; i < 4; ++i) {
        double a = std::atan2(cy[i] - part_box::hole_y, cx[i] - part_box::hole_x);
        if (a < 0)
            a += 2 * pi;
        angles.push_back(a);
    }
    std::sort(angles.begin(), angles.end());
    return angles;
}

/* The point where the ray from the hole's centre at angle a leaves the
 * box's outline. */
inline void part_outline_point(double a, float *x, float *y)
{
    double const dx = std::cos(a), dy = std::sin(a);
    double t = 1e30;
    if (dx > 1e-12)
        t = std::min(t, (part_box::x1 - part_box::hole_x) / dx);
    if (dx < -1e-12)
        t = std::min(t, (part_box::x0 - part_box::hole_x) / dx);
    if (dy > 1e-12)
        t = std::min(t, (part_box::y1 - part_box::hole_y) / dy);
    if (dy < -1e-12)
        t = std::min(t, (part_box::y0 - part_box::hole_y) / dy);
    *x = static_cast<float>(part_box::hole_x + t * dx);
    *y = static_cast<float>(part_box::hole_y + t * dy);
    // Snap to the outline so that the point lies exactly on its edge.
    if (std::fabs(*x - part_box::x0) < 1e-7f) *x = part_box::x0;
    if (std::fabs(*x - part_box::x1) < 1e-7f) *x = part_box::x1;
    if (std::fabs(*y - part_box::y0) < 1e-7f) *y = part_box::y0;
    if (std::fabs(*y - part_box::y1) < 1e-7f) *y = part_box::y1;
}

/* The point of the hole's circle at angle a, in the plane z. */
inline void part_hole_point(double a, float z, float *p)
{
    float const r = part_box::hole_diameter / 2;
    p[0] = static_cast<float>(part_box::hole_x + r * std::cos(a));
    p[1] = static_cast<float>(part_box::hole_y + r * std::sin(a));
    p[2] = z;
}

/* A text of numbers in the "C" form, blank-separated and quoted. */
inline std::string numbers_text(std::initializer_list<float> values)
{
    std::string text = "\"";
    char buffer[32];
    for (float v : values) {
        if (text.size() > 1)
            text += ' ';
        std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(v));
        for (char *c = buffer; *c; ++c) {
            if (*c == ',')
                *c = '.';
        }
        text += buffer;
    }
    return text + "\"";
}

/* The edges inside a face: the pairs of point indices that two of its
 * triangles share, each as (lower, higher), once. */
inline std::vector<std::pair<int32_t, int32_t>> interior_edges(std::vector<int32_t> const &triangles)
{
    std::vector<std::pair<int32_t, int32_t>> sides;
    for (size_t i = 0; i + 2 < triangles.size(); i += 3) {
        for (size_t k = 0; k < 3; ++k) {
            int32_t const a = triangles[i + k], b = triangles[i + (k + 1) % 3];
            sides.emplace_back(std::min(a, b), std::max(a, b));
        }
    }
    std::sort(sides.begin(), sides.end());
    std::vector<std::pair<int32_t, int32_t>> shared;
    for (size_t i = 1; i < sides.size(); ++i) {
        if (sides[i] == sides[i - 1] && (shared.empty() || shared.back() != sides[i]))
            shared.push_back(sides[i]);
    }
    return shared;
}

/* One face segment: its shell (points, then triangles by point index) and
 * what it is exactly. As in a design document, only the edges the face is
 * bounded by are visible: those between two of its triangles are hidden
 * one by one, whatever edge visibility the view sets. */
inline void insert_face(char const *name, std::vector<float> const &points, std::vector<int32_t> const &triangles,
                        std::string const &options)
{
    TC_Open_Segment(name);
    TC_Set_User_Options(options.c_str());
    std::vector<int32_t> faces;
    for (size_t i = 0; i + 2 < triangles.size(); i += 3) {
        faces.push_back(3);
        faces.insert(faces.end(), triangles.begin() + static_cast<long>(i), triangles.begin() + static_cast<long>(i) + 3);
    }
    TC_Key const shell = TC_KInsert_Shell(static_cast<int32_t>(points.size() / 3), points.data(),
                                          static_cast<int32_t>(faces.size()), faces.data());
    TC_Open_Geometry(shell);
    for (auto const &edge : interior_edges(triangles)) {
        TC_Open_Edge(edge.first, edge.second);
        TC_Set_Visibility("edges=off");
        TC_Close_Edge();
    }
    TC_Close_Geometry();
    TC_Close_Segment();
}

/* One edge segment below the body's "edges": a polyline of points; a
 * circular edge says its circle. */
inline void insert_edge(int index, std::vector<float> const &points, std::string const &options)
{
    char name[32];
    std::snprintf(name, sizeof name, "edge%d", index);
    TC_Open_Segment(name);
    if (!options.empty())
        TC_Set_User_Options(options.c_str());
    TC_Insert_Polyline(static_cast<int32_t>(points.size() / 3), points.data());
    TC_Close_Segment();
}

/* The box's body in the open segment ("body0"): faces "face0" (top, with
 * the hole's opening), "face1" (bottom), "face2" to "face5" (the sides
 * towards -y, +x, +y, -x) and "face6" (the hole's cylinder), and below
 * "edges" the edges "edge0" to "edge13": the top outline from (x0, y0)
 * anticlockwise (0 to 3), the bottom outline (4 to 7), the upright edges
 * at the corners (x0, y0), (x1, y0), (x1, y1), (x0, y1) (8 to 11), and the
 * hole's top (12) and bottom (13) circles. */
inline void insert_box_body()
{
    using B = part_box;
    std::vector<double> const angles = part_hole_angles();
    int const n = static_cast<int>(angles.size());
    TC_Set_Color("faces=(R=0.7 G=0.7 B=0.75), edges=black, lines=black");

    // Top and bottom: a ring of hole points and outline points, joined by
    // quads between neighbouring angles.
    for (int side = 0; side < 2; ++side) {
        float const z = side == 0 ? B::z1 : B::z0;
        std::vector<float> points;
        for (int i = 0; i < n; ++i) {
            float p[3];
            part_hole_point(angles[static_cast<size_t>(i)], z, p);
            points.insert(points.end(), p, p + 3);
        }
        for (int i = 0; i < n; ++i) {
            float x, y;
            part_outline_point(angles[static_cast<size_t>(i)], &x, &y);
            points.insert(points.end(), {x, y, z});
        }
        std::vector<int32_t> triangles;
        for (int i = 0; i < n; ++i) {
            int const j = (i + 1) % n;
            if (side == 0)
                triangles.insert(triangles.end(), {i, n + i, n + j, i, n + j, j});
            else
                triangles.insert(triangles.end(), {i, n + j, n + i, i, j, n + j});
        }
        std::string options = "facetype=plane, plane=" +
                              numbers_text({B::hole_x, B::hole_y, z, 0, 0, side == 0 ? 1.0f : -1.0f}) +
                              (side == 0 ? ", edges=\"0 1 2 3 12\"" : ", edges=\"4 5 6 7 13\"");
        insert_face(side == 0 ? "face0" : "face1", points, triangles, options);
    }

    // The sides: rectangles, outward normals.
    struct side_face {
        char const *name;
        float ax, ay, bx, by; // the bottom edge from a to b, seen from outside anticlockwise
        float nx, ny;
        char const *edges;
    };
    side_face const sides[] = {
        {"face2", B::x0, B::y0, B::x1, B::y0, 0, -1, "\"0 4 8 9\""},
        {"face3", B::x1, B::y0, B::x1, B::y1, 1, 0, "\"1 5 9 10\""},
        {"face4", B::x1, B::y1, B::x0, B::y1, 0, 1, "\"2 6 10 11\""},
        {"face5", B::x0, B::y1, B::x0, B::y0, -1, 0, "\"3 7 11 8\""},
    };
    for (side_face const &f : sides) {
        std::vector<float> points = {f.ax, f.ay, B::z0, f.bx, f.by, B::z0, f.bx, f.by, B::z1, f.ax, f.ay, B::z1};
        std::string options = "facetype=plane, plane=" +
                              numbers_text({(f.ax + f.bx) / 2, (f.ay + f.by) / 2, 0, f.nx, f.ny, 0}) +
                              ", edges=" + f.edges;
        insert_face(f.name, points, {0, 1, 2, 0, 2, 3}, options);
    }

    // The hole's cylinder, facing the axis.
    {
        std::vector<float> points;
        for (int ring = 0; ring < 2; ++ring) {
            for (int i = 0; i < n; ++i) {
                float p[3];
                part_hole_point(angles[static_cast<size_t>(i)], ring == 0 ? B::z1 : B::z0, p);
                points.insert(points.end(), p, p + 3);
            }
        }
        std::vector<int32_t> triangles;
        for (int i = 0; i < n; ++i) {
            int const j = (i + 1) % n;
            triangles.insert(triangles.end(), {i, j, n + j, i, n + j, n + i});
        }
        std::string options = "facetype=cylinder, axisstart=" + numbers_text({B::hole_x, B::hole_y, B::z1}) +
                              ", axisend=" + numbers_text({B::hole_x, B::hole_y, B::z0}) +
                              ", diameter=" + numbers_text({B::hole_diameter}) + ", hole=1, edges=\"12 13\"";
        insert_face("face6", points, triangles, options);
    }

    // The edges, hidden: faces name them, picks never find them.
    TC_Open_Segment("edges");
    TC_Set_Visibility("everything=off");
    TC_Set_Selectability("everything=off");
    float const ox[] = {B::x0, B::x1, B::x1, B::x0};
    float const oy[] = {B::y0, B::y0, B::y1, B::y1};
    for (int level = 0; level < 2; ++level) {
        float const z = level == 0 ? B::z1 : B::z0;
        for (int i = 0; i < 4; ++i) {
            int const j = (i + 1) % 4;
            insert_edge(4 * level + i, {ox[i], oy[i], z, ox[j], oy[j], z}, "edgetype=line");
        }
    }
    for (int i = 0; i < 4; ++i)
        insert_edge(8 + i, {ox[i], oy[i], B::z0, ox[i], oy[i], B::z1}, "edgetype=line");
    for (int level = 0; level < 2; ++level) {
        float const z = level == 0 ? B::z1 : B::z0;
        std::vector<float> points;
        for (int i = 0; i <= n; ++i) {
            float p[3];
            part_hole_point(angles[static_cast<size_t>(i % n)], z, p);
            points.insert(points.end(), p, p + 3);
        }
        insert_edge(12 + level, points,
                    "edgetype=circle, center=" + numbers_text({B::hole_x, B::hole_y, z}) +
                        ", normal=\"0 0 1\", diameter=" + numbers_text({B::hole_diameter}));
    }
    TC_Close_Segment();
}

/* The hole's axis below the open segment, outside its exact geometry:
 * "hole markers", hidden, whose "axis1" holds the hole's diameter as user
 * option "diameter" (a bare number) and its axis as one line (top end
 * first), with markers at the two ends in its subsegment "ends". */
inline void insert_hole_axis()
{
    using B = part_box;
    char diameter[64];
    std::snprintf(diameter, sizeof diameter, "diameter=%.9g", static_cast<double>(B::hole_diameter));
    for (char *c = diameter; *c; ++c) {
        if (*c == ',')
            *c = '.';
    }
    TC_Open_Segment("hole markers");
    TC_Set_Visibility("everything=off");
    TC_Open_Segment("axis1");
    TC_Set_User_Options(diameter);
    TC_Insert_Line(B::hole_x, B::hole_y, B::z1, B::hole_x, B::hole_y, B::z0);
    TC_Open_Segment("ends");
    TC_Insert_Marker(B::hole_x, B::hole_y, B::z1);
    TC_Insert_Marker(B::hole_x, B::hole_y, B::z0);
    TC_Close_Segment();
    TC_Close_Segment();
    TC_Close_Segment();
}

/* The exact geometry of the open configuration: "exactgeo", hidden, with
 * the hole's marker "hole markers/hole0": the hole's two circles and its
 * axis as polylines, markers at the axis ends, and the hole as user
 * options. */
inline void insert_part_exact_geometry()
{
    using B = part_box;
    TC_Open_Segment("exactgeo");
    TC_Set_Visibility("everything=off");
    TC_Open_Segment("hole markers");
    TC_Open_Segment("hole0");
    std::string options = "axisstart=" + numbers_text({B::hole_x, B::hole_y, B::z1}) +
                          ", axisend=" + numbers_text({B::hole_x, B::hole_y, B::z0}) +
                          ", diameter=" + numbers_text({B::hole_diameter});
    TC_Set_User_Options(options.c_str());
    std::vector<double> const angles = part_hole_angles();
    for (int level = 0; level < 2; ++level) {
        std::vector<float> points;
        for (size_t i = 0; i <= angles.size(); ++i) {
            float p[3];
            part_hole_point(angles[i % angles.size()], level == 0 ? B::z1 : B::z0, p);
            points.insert(points.end(), p, p + 3);
        }
        TC_Insert_Polyline(static_cast<int32_t>(points.size() / 3), points.data());
    }
    float const axis[] = {B::hole_x, B::hole_y, B::z1, B::hole_x, B::hole_y, B::z0};
    TC_Insert_Polyline(2, axis);
    TC_Insert_Marker(B::hole_x, B::hole_y, B::z1);
    TC_Insert_Marker(B::hole_x, B::hole_y, B::z0);
    TC_Close_Segment();
    TC_Close_Segment();
    TC_Close_Segment();
}

/* Writes the part (docs/document-layout.md, version 2): in the sheet the
 * component "assem1" whose "body0" is the box with the hole, and the
 * configuration's "exactgeo" with the hole's marker. With shell > 0 the
 * body is instead the closed sphere grid of shell x shell points
 * (closed_sphere_grid) as one face ("face0", of no exact kind), and the exact geometry is the
 * same. */
inline bool write_part(char const *file, int shell = 0)
{
    TC_Open_Segment("/sample document");
    TC_Open_Segment("configuration");
    TC_Set_User_Options("nevra type = part");
    TC_Open_Segment("sheet");
    TC_Open_Segment("assem1");
    TC_Open_Segment("body0");
    if (shell > 0) {
        TC_Open_Segment("face0");
        TC_Set_User_Options("facetype=surface");
        insert_sphere_container(shell);
        TC_Close_Segment();
    } else {
        insert_box_body();
    }
    TC_Close_Segment();
    TC_Close_Segment();
    TC_Close_Segment();
    insert_part_exact_geometry();
    insert_hole_axis();
    TC_Close_Segment();
    TK_Status const status = HTK_Write_Stream_File(file, kExactPoints);
    TC_Close_Segment();
    TC_Delete_Segment("/sample document");
    return status == TK_Complete || status == TK_Normal;
}

/* Writes a document whose configuration is of kind type ("part",
 * "assembly" ...) and whose sheet fill fills (the sheet is open while it
 * runs), with the writer's flags; true when the file was written. The tree
 * is built below a scratch segment, which the file does not name, and
 * deleted again. */
template <typename Fill>
inline bool write_sheet_document(char const *file, char const *type, int flags, Fill fill)
{
    TC_Open_Segment("/sample document");
    TC_Open_Segment("configuration");
    TC_Set_User_Options((std::string("nevra type = ") + type).c_str());
    TC_Open_Segment("sheet");
    fill();
    TC_Close_Segment();
    TC_Close_Segment();
    TK_Status const status = HTK_Write_Stream_File(file, flags);
    TC_Close_Segment();
    TC_Delete_Segment("/sample document");
    return status == TK_Complete || status == TK_Normal;
}

/* ---- the assembly for moving components ---- */

/* Where the motion assembly's components sit: "assem1" is the part's box
 * with its hole about the origin, "assem2" the same box moved by (0,
 * assem2_y, 0), "assem3" a plain block (a cube of half size block_half)
 * about (0, assem3_y, 0). Each component's segment carries its move as its
 * modelling matrix. */
struct motion_layout {
    static constexpr float assem2_y = 0.1f;
    static constexpr float assem3_y = -0.1f;
    static constexpr float block_half = 0.02f;
};

/* Writes the assembly whose components are moved (three components, two
 * of them with a circular hole edge), laid out as motion_layout says. */
inline bool write_motion_assembly(char const *file)
{
    using M = motion_layout;
    return write_sheet_document(file, "assembly", kExactPoints, [] {
        TC_Open_Segment("assem1");
        TC_Open_Segment("body0");
        insert_box_body();
        TC_Close_Segment();
        TC_Close_Segment();
        TC_Open_Segment("assem2");
        TC_Translate_Object(0, M::assem2_y, 0);
        TC_Open_Segment("body0");
        insert_box_body();
        TC_Close_Segment();
        TC_Close_Segment();
        TC_Open_Segment("assem3");
        TC_Translate_Object(0, M::assem3_y, 0);
        TC_Open_Segment("body0");
        TC_Set_Color("faces=(R=0.6 G=0.6 B=0.6), edges=black");
        TC_Scale_Object(M::block_half, M::block_half, M::block_half);
        insert_cube_at(0, 0, 0);
        TC_Close_Segment();
        TC_Close_Segment();
    });
}

/* ---- two boxes: the document the window session is tried on ---- */

/* Two cubes of side 2 x half (20 mm; lengths in metres) side by side
 * along x, touching: "assem1" about (-centre, 0, 0) and "assem2" about
 * (centre, 0, 0), each component's place its modelling matrix, so that
 * moving one changes only its matrix. Touching boxes overlap for an
 * explode, which pushes one of them away. */
struct two_boxes_layout {
    static constexpr float half = 0.01f;
    static constexpr float centre = 0.01f;
};

/* A cube body of side 2 x half about the origin in the open segment
 * ("body0"): its six faces "face0" to "face5" (towards +z, -z, -y, +x, +y,
 * -x), each a plane, and its twelve straight edges below "edges" (the
 * +z square from (-h, -h) anticlockwise 0 to 3, the -z square 4 to 7, the
 * upright edges at those corners 8 to 11). */
inline void insert_block_body(float half, char const *face_colour)
{
    float const h = half;
    TC_Set_Color(face_colour);
    TC_Set_Color("edges=black, lines=black");
    float const sx[] = {-h, h, h, -h};
    float const sy[] = {-h, -h, h, h};
    auto corner = [&](int i, float z) { return std::vector<float>{sx[i], sy[i], z}; };
    auto quad = [&](std::vector<float> a, std::vector<float> b, std::vector<float> c, std::vector<float> d) {
        std::vector<float> points = a;
        for (auto const *p : {&b, &c, &d})
            points.insert(points.end(), p->begin(), p->end());
        return points;
    };
    struct Face {
        char const *name;
        std::vector<float> points; // anticlockwise seen from outside
        float px, py, pz, nx, ny, nz;
        char const *edges;
    };
    Face const faces[] = {
        {"face0", quad(corner(0, h), corner(1, h), corner(2, h), corner(3, h)), 0, 0, h, 0, 0, 1, "\"0 1 2 3\""},
        {"face1", quad(corner(0, -h), corner(3, -h), corner(2, -h), corner(1, -h)), 0, 0, -h, 0, 0, -1,
         "\"4 5 6 7\""},
        {"face2", quad(corner(0, -h), corner(1, -h), corner(1, h), corner(0, h)), 0, -h, 0, 0, -1, 0, "\"0 4 8 9\""},
        {"face3", quad(corner(1, -h), corner(2, -h), corner(2, h), corner(1, h)), h, 0, 0, 1, 0, 0, "\"1 5 9 10\""},
        {"face4", quad(corner(2, -h), corner(3, -h), corner(3, h), corner(2, h)), 0, h, 0, 0, 1, 0, "\"2 6 10 11\""},
        {"face5", quad(corner(3, -h), corner(0, -h), corner(0, h), corner(3, h)), -h, 0, 0, -1, 0, 0, "\"3 7 11 8\""},
    };
    for (Face const &f : faces) {
        std::string options = "facetype=plane, plane=" + numbers_text({f.px, f.py, f.pz, f.nx, f.ny, f.nz}) +
                              ", edges=" + f.edges;
        insert_face(f.name, f.points, {0, 1, 2, 0, 2, 3}, options);
    }
    TC_Open_Segment("edges");
    TC_Set_Visibility("everything=off");
    TC_Set_Selectability("everything=off");
    for (int level = 0; level < 2; ++level) {
        float const z = level == 0 ? h : -h;
        for (int i = 0; i < 4; ++i) {
            int const j = (i + 1) % 4;
            insert_edge(4 * level + i, {sx[i], sy[i], z, sx[j], sy[j], z}, "edgetype=line");
        }
    }
    for (int i = 0; i < 4; ++i)
        insert_edge(8 + i, {sx[i], sy[i], -h, sx[i], sy[i], h}, "edgetype=line");
    TC_Close_Segment();
}

/* Writes the two boxes (an assembly, laid out as two_boxes_layout says):
 * "assem1" blue, "assem2" green. */
inline bool write_two_boxes(char const *file)
{
    using L = two_boxes_layout;
    return write_sheet_document(file, "assembly", kExactPoints, [] {
        char const *const colours[] = {"faces=(R=0.25 G=0.45 B=0.9)", "faces=(R=0.3 G=0.8 B=0.3)"};
        char const *const names[] = {"assem1", "assem2"};
        for (int i = 0; i < 2; ++i) {
            TC_Open_Segment(names[i]);
            TC_Translate_Object(i == 0 ? -L::centre : L::centre, 0, 0);
            TC_Open_Segment("body0");
            insert_block_body(L::half, colours[i]);
            TC_Close_Segment();
            TC_Close_Segment();
        }
    });
}

/* ---- the drawing sheet with two views ---- */

/* The camera under which the sheet's window lengths hold: looking along
 * +z at the origin (x to the right), up y, orthographic, a field of 2 x 2
 * (one world unit is one window unit along the window's shorter side). */
struct views_camera {
    static constexpr float position[3] = {0, 0, -10};
    static constexpr float target[3] = {0, 0, 0};
    static constexpr float up[3] = {0, 1, 0};
    static constexpr float field = 2;
};

/* Where the sheet's 2D items lie (world coordinates, z = 0). View "view0"
 * (2D only, no matrix): upright lines at x = -0.9 (0.07 long), -0.5 (0.1)
 * and -0.1 (0.3) from y = -0.95; a long line at x = -0.9 from y = -0.6 to
 * 0.2; a polyline of 33 points closing a circle about (-0.5, -0.2) of
 * radius 0.1; a polyline of 17 points along the upper half circle about
 * (-0.1, -0.2) of radius 0.1 (from angle 0 to pi); a circular arc through
 * (-0.78, 0.6), (-0.7, 0.68), (-0.62, 0.6); a marker at (-0.9, 0.8); and
 * upright lines from y = 0.4 to 0.9 at x = -0.3 under "nonmodelitems" and
 * at x = -0.1 under "hatchbucket". View "view1" (translated by (0.5, 0,
 * 0); its "3dmodel", hidden, holds the component "includes/assem1", which
 * includes the part's body; its "hole markers", hidden, the body's hole
 * axis "axis1"): an upright line at local x = 0 from y = -0.5 to
 * 0.5. */
struct views_layout {
    static constexpr float short_x[3] = {-0.9f, -0.5f, -0.1f};
    static constexpr float short_length[3] = {0.07f, 0.1f, 0.3f};
    static constexpr float short_y0 = -0.95f;
    static constexpr float long_x = -0.9f, long_y0 = -0.6f, long_y1 = 0.2f;
    static constexpr float circle_x = -0.5f, circle_y = -0.2f, radius = 0.1f;
    static constexpr float arc_x = -0.1f, arc_y = -0.2f;
    static constexpr float marker_x = -0.9f, marker_y = 0.8f;
    static constexpr float nonmodel_x = -0.3f, hatch_x = -0.1f, hidden_y0 = 0.4f, hidden_y1 = 0.9f;
    static constexpr float view1_x = 0.5f;
};

inline void insert_view0()
{
    using L = views_layout;
    double const pi = 3.14159265358979323846;
    TC_Open_Segment("view0");
    TC_Open_Segment("2dmodel");
    TC_Set_Color("lines=white, markers=white");
    TC_Set_Visibility("markers=on");
    for (int i = 0; i < 3; ++i)
        TC_Insert_Line(L::short_x[i], L::short_y0, 0, L::short_x[i], L::short_y0 + L::short_length[i], 0);
    TC_Insert_Line(L::long_x, L::long_y0, 0, L::long_x, L::long_y1, 0);
    std::vector<float> circle;
    for (int i = 0; i <= 32; ++i) {
        double const a = 2 * pi * (i % 32) / 32;
        circle.insert(circle.end(), {static_cast<float>(L::circle_x + L::radius * std::cos(a)),
                                     static_cast<float>(L::circle_y + L::radius * std::sin(a)), 0});
    }
    TC_Insert_Polyline(33, circle.data());
    std::vector<float> arc;
    for (int i = 0; i <= 16; ++i) {
        double const a = pi * i / 16;
        arc.insert(arc.end(), {static_cast<float>(L::arc_x + L::radius * std::cos(a)),
                               static_cast<float>(L::arc_y + L::radius * std::sin(a)), 0});
    }
    TC_Insert_Polyline(17, arc.data());
    float const a1[] = {-0.78f, 0.6f, 0}, a2[] = {-0.7f, 0.68f, 0}, a3[] = {-0.62f, 0.6f, 0};
    TC_Insert_Circular_Arc(a1, a2, a3);
    TC_Insert_Marker(L::marker_x, L::marker_y, 0);
    TC_Open_Segment("nonmodelitems");
    TC_Insert_Line(L::nonmodel_x, L::hidden_y0, 0, L::nonmodel_x, L::hidden_y1, 0);
    TC_Close_Segment();
    TC_Open_Segment("hatchbucket");
    TC_Insert_Line(L::hatch_x, L::hidden_y0, 0, L::hatch_x, L::hidden_y1, 0);
    TC_Close_Segment();
    TC_Close_Segment();
    TC_Close_Segment();
}

inline void insert_view1(TC_Key shared_body)
{
    TC_Open_Segment("view1");
    TC_Translate_Object(views_layout::view1_x, 0, 0);
    TC_Open_Segment("2dmodel");
    TC_Set_Color("lines=white");
    TC_Insert_Line(0, -0.5, 0, 0, 0.5, 0);
    TC_Close_Segment();
    TC_Open_Segment("3dmodel");
    TC_Set_Visibility("everything=off");
    TC_Open_Segment("includes");
    TC_Open_Segment("assem1");
    TC_Include_Segment_By_Key(shared_body);
    TC_Close_Segment();
    TC_Close_Segment();
    TC_Close_Segment();
    insert_hole_axis();
    TC_Close_Segment();
}

/* Writes the drawing with views (docs/document-layout.md, version 2): the
 * sheet "sheet" whose "layout" holds "view0" and "view1" as described at
 * views_layout; the part's body, "shared/body0" below the model segment,
 * is included by the component "view1/3dmodel/includes/assem1". */
inline bool write_views(char const *file)
{
    TC_Open_Segment("/sample document");
    TC_Open_Segment("shared");
    TC_Set_Visibility("everything=off");
    TC_Key const shared_body = TC_KOpen_Segment("body0");
    insert_box_body();
    TC_Close_Segment();
    TC_Close_Segment();
    TC_Open_Segment("configuration");
    TC_Set_User_Options("nevra type = drawing");
    TC_Open_Segment("sheet");
    TC_Open_Segment("layout");
    insert_view0();
    insert_view1(shared_body);
    TC_Close_Segment();
    TC_Close_Segment();
    TC_Close_Segment();
    TK_Status const status = HTK_Write_Stream_File(file, kExactPoints);
    TC_Close_Segment();
    TC_Delete_Segment("/sample document");
    return status == TK_Complete || status == TK_Normal;
}

/* Writes the sample document (sphere 0) or a document holding the closed
 * sphere grid of sphere x sphere points (closed_sphere_grid) to file; true when the file was written.
 * The document's tree is built below a scratch segment, which the file
 * does not name (a reader puts its contents below its model), and deleted
 * again. */
inline bool write(char const *file, int sphere = 0)
{
    TC_Open_Segment("/sample document");
    TC_Open_Segment("configuration");
    TC_Set_User_Options("nevra type = part");
    TC_Open_Segment("sheet");
    if (sphere)
        insert_sphere_container(sphere);
    else
        insert_sample_container();
    TC_Close_Segment();
    TC_Close_Segment();
    TK_Status const status = HTK_Write_Stream_File(file);
    TC_Close_Segment();
    TC_Delete_Segment("/sample document");
    return status == TK_Complete || status == TK_Normal;
}

} // namespace sample_document
