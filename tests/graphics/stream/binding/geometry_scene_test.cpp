// Whole files of definitions and geometry: what the scene writer puts into
// a stream and the reader makes of it in a fresh graphics system, compared
// through the core's Show_ queries.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/stream/binding/lod_instance_handlers.h"
#include "tests/graphics/stream/binding/scene_stream_support.h"

namespace {

using namespace scene_stream;

class GeometryFiles : public Scene_Test {};

signed char const kStar[] = {10, 0, 0, 2, 3, 4, -6, 8, 0};

/* The definitions of the open segment, one line each, sorted (the order
 * in which a segment lists its definitions is not part of them). */
std::vector<std::string> definitions_of_open_segment()
{
    std::vector<std::string> out;
    std::vector<char> name(4096, '\0');
    std::vector<char> text(4096, '\0');
    TC_Begin_Local_Texture_Search();
    while (TC_Find_Texture(name.data()) != 0) {
        text[0] = '\0';
        TC_Show_Local_Texture(name.data(), text.data());
        out.push_back(std::string("texture ") + name.data() + ": " + text.data());
    }
    TC_End_Texture_Search();
    TC_Begin_Glyph_Search();
    while (TC_Find_Glyph(name.data()) != 0) {
        int32_t size = 0;
        TC_Show_Glyph_Size(name.data(), &size);
        std::vector<char> program(static_cast<size_t>(size) + 1, '\0');
        TC_Show_Glyph(name.data(), program.data());
        std::string line = std::string("glyph ") + name.data() + ":";
        for (int i = 0; i < size; ++i)
            line += " " + std::to_string(static_cast<int>(static_cast<signed char>(program[static_cast<size_t>(i)])));
        out.push_back(line);
    }
    TC_End_Glyph_Search();
    TC_Begin_Line_Style_Search();
    while (TC_Find_Line_Style(name.data()) != 0) {
        text[0] = '\0';
        TC_Show_Line_Style(name.data(), text.data());
        out.push_back(std::string("line style ") + name.data() + ": " + text.data());
    }
    TC_End_Line_Style_Search();
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(GeometryFiles, DefinitionsOfASegmentSurviveAWholeFile)
{
    for (int flags : {0, static_cast<int>(TK_Disable_Compression)}) {
        TC_Reset_System();
        TC_Open_Segment("/src/model");
        TC_Define_Local_Texture("grain", "source=wood,tiling=mirror,decal,interpolation filter=bilinear");
        TC_Define_Local_Texture("knots", "source=wood,layout=spherical,no modulate,parameter offset=2");
        TC_Define_Glyph("star", sizeof kStar, reinterpret_cast<char const *>(kStar));
        TC_Define_Line_Style("dotty", "10 dash, 6 blank");
        TC_Define_Line_Style("double", "dash, parallel, 2 offset, dash");
        std::vector<std::string> const expected = definitions_of_open_segment();
        TC_Close_Segment();
        ASSERT_EQ(expected.size(), 5u);

        std::string file = temp_file("definitions.tsf");
        TC_Open_Segment("/src");
        ASSERT_EQ(HTK_Write_Stream_File(file.c_str(), flags), TK_Complete);
        TC_Close_Segment();
        TC_Reset_System();

        TC_Open_Segment("/dst");
        ASSERT_EQ(HTK_Read_Stream_File(file.c_str()), TK_Complete);
        TC_Close_Segment();
        TC_Open_Segment("/dst/model");
        EXPECT_EQ(definitions_of_open_segment(), expected) << flags;
        TC_Close_Segment();
    }
}

} // namespace

TEST_F(GeometryFiles, ATextureTransformOutsideTheTreeLeavesAReadableFile)
{
    // The transform names a segment by absolute path, which no segment
    // record of a stream may name; the file must still read.
    TC_Open_Segment("/elsewhere/frame");
    float const matrix[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    TC_Set_Modelling_Matrix(matrix);
    TC_Close_Segment();
    TC_Open_Segment("/src/model");
    TC_Define_Local_Texture("framed", "source=wood,transform='/elsewhere/frame',tiling=mirror");
    TC_Close_Segment();
    std::string file = temp_file("transform.tsf");
    TC_Open_Segment("/src");
    ASSERT_EQ(HTK_Write_Stream_File(file.c_str(), TK_Disable_Compression), TK_Complete);
    TC_Close_Segment();
    TC_Reset_System();

    Recording_Toolkit reader;
    TC_Open_Segment("/dst");
    EXPECT_EQ(HTK_Read_Stream_File(file.c_str(), &reader), TK_Complete)
        << (reader.messages().empty() ? std::string() : reader.messages().back());
    TC_Close_Segment();
    std::vector<char> text(4096, '\0');
    TC_Open_Segment("/dst/model");
    TC_Show_Local_Texture("framed", text.data());
    TC_Close_Segment();
    EXPECT_NE(std::string(text.data()).find("tiling=mirror"), std::string::npos) << text.data();
}

/* ---- the whole scene ------------------------------------------------------------------------- */

namespace {

/* Numbers on a grid of step 1/grid: streams quantise points, normals and
 * colours, and the scenes compared here are built of values on coarse
 * grids, so rounding makes equal what the stream kept. */
std::string numbers(float const *v, int n, float grid = 10.0f)
{
    std::string out;
    char text[32];
    for (int i = 0; i < n; ++i) {
        double const rounded = std::round(static_cast<double>(v[i]) * grid) / grid + 0.0;
        std::snprintf(text, sizeof text, "%s%g", i == 0 ? "" : " ", rounded);
        out += text;
    }
    return out;
}

/* The loops of a face list, each turned to start at its smallest index
 * (the shell codec may start a face at another corner): one text per
 * entry, holes with their negative count. */
std::vector<std::string> face_loops(int32_t const *list, int length)
{
    std::vector<std::string> out;
    for (int i = 0; i < length;) {
        int const n = std::abs(list[i]);
        if (n > length - i - 1)
            break;
        int start = 0;
        for (int k = 1; k < n; ++k)
            if (list[i + 1 + k] < list[i + 1 + start])
                start = k;
        std::string loop = std::to_string(list[i]);
        for (int k = 0; k < n; ++k)
            loop += " " + std::to_string(list[i + 1 + (start + k) % n]);
        out.push_back(loop);
        i += 1 + n;
    }
    return out;
}

std::string ints(int32_t const *v, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += (i == 0 ? "" : " ") + std::to_string(v[i]);
    return out;
}

/* The open vertex's, face's or item's own colour, normal and parameters. */
std::string element_attributes()
{
    std::string out;
    std::vector<char> text(4096, '\0');
    if (TC_Show_Existence("color") != 0) {
        TC_Show_Color(text.data());
        // A colour set by the program keeps its spelling; one read from a
        // stream is spelt by the reader.
        std::string color = text.data();
        for (char &ch : color)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        out += " color=" + color;
    }
    if (TC_Show_Existence("normal") != 0) {
        float n[3] = {0, 0, 0};
        TC_Show_Normal(&n[0], &n[1], &n[2]);
        // Normal codes keep a direction to a few degrees.
        out += " normal=" + numbers(n, 3, 4.0f);
    }
    if (TC_Show_Existence("parameter") != 0) {
        int32_t count = 0;
        TC_Show_Parameter_Size(&count);
        std::vector<float> p(static_cast<size_t>(count > 0 ? count : 0) + 1, 0.0f);
        TC_Show_Parameter(&count, p.data());
        out += " parameter=" + numbers(p.data(), count, 100.0f);
    }
    return out;
}

std::string dump_item(std::string const &type, TC_Key key);

std::string binding_key_type(TC_Key key)
{
    char type[256] = {};
    TC_Show_Key_Type(key, type);
    return type;
}

/* Face identifiers of a rows x columns mesh, as the core numbers its
 * triangles. */
std::vector<int> mesh_faces(int rows, int columns)
{
    std::vector<int> faces;
    for (int j = 0; rows > 1 && columns > 1 && j < 2 * (rows - 1) * (columns - 1); ++j) {
        int const pair = j / 2;
        int h = columns * (pair / (columns - 1)) + pair % (columns - 1);
        faces.push_back(j % 2 != 0 ? -1 - h - columns : h);
    }
    return faces;
}

/* The geometry of the open segment, item or level, one text per item,
 * sorted. */
std::vector<std::string> dump_open_geometry()
{
    std::vector<std::pair<std::string, TC_Key>> items;
    std::vector<char> type(256, '\0');
    TC_Key key = -1;
    TC_Begin_Contents_Search(".", "geometry");
    while (TC_Find_Contents(type.data(), &key) != 0)
        items.emplace_back(type.data(), key);
    TC_End_Contents_Search();
    std::vector<std::string> out;
    for (auto const &[t, k] : items)
        out.push_back(dump_item(t, k));
    std::sort(out.begin(), out.end());
    return out;
}

std::string levels_of_open_item()
{
    std::string out;
    for (int level = 1; level <= 7; ++level) {
        TC_Open_LOD(level);
        std::vector<std::string> items = dump_open_geometry();
        TC_Close_LOD();
        if (items.empty())
            continue;
        out += " lod " + std::to_string(level) + ":{";
        for (std::string const &item : items)
            out += item + ";";
        out += "}";
    }
    return out;
}

/* Vertex and face attributes and levels of a shell or mesh. Faces are
 * named by label (the order in which a stream gives faces back may differ
 * from the order they were inserted in); the texts are sorted. */
std::string dump_polyhedron(TC_Key key, int vertex_count, std::vector<int> const &faces,
                            std::vector<std::string> const &labels)
{
    std::vector<std::string> parts;
    TC_Open_Geometry(key);
    for (int v = 0; v < vertex_count; ++v) {
        TC_Open_Vertex(v);
        std::string a = element_attributes();
        TC_Close_Vertex();
        if (!a.empty())
            parts.push_back(" v" + std::to_string(v) + ":" + a);
    }
    for (size_t j = 0; j < faces.size(); ++j) {
        TC_Open_Face(faces[j]);
        std::string a = element_attributes();
        TC_Close_Face();
        if (!a.empty())
            parts.push_back(" f[" + labels[j] + "]:" + a);
    }
    std::sort(parts.begin(), parts.end());
    std::string out;
    for (std::string const &part : parts)
        out += part;
    out += levels_of_open_item();
    TC_Close_Geometry();
    return out;
}

std::string dump_item(std::string const &found_type, TC_Key key)
{
    // Contents searches call every light "light"; the key tells its kind.
    std::string const type = found_type == "light" ? binding_key_type(key) : found_type;
    std::string out = type + ":";
    float a[16] = {}, b[16] = {}, c[16] = {}, d[4] = {}, e[4] = {};
    std::vector<char> text(4096, '\0');
    if (type == "shell") {
        int32_t points = 0, length = 0;
        TC_Show_Shell_Size(key, &points, &length);
        std::vector<float> p(3 * static_cast<size_t>(points) + 1);
        std::vector<int32_t> list(static_cast<size_t>(length) + 1);
        TC_Show_Shell(key, &points, p.data(), &length, list.data());
        std::vector<std::string> loops = face_loops(list.data(), length);
        // Face j is the j-th entry with a positive count.
        std::vector<int> faces;
        std::vector<std::string> labels;
        for (std::string const &loop : loops)
            if (loop[0] != '-') {
                faces.push_back(static_cast<int>(faces.size()));
                labels.push_back(loop);
            }
        std::vector<std::string> sorted = loops;
        std::sort(sorted.begin(), sorted.end());
        out += " " + numbers(p.data(), 3 * points) + " |";
        for (std::string const &loop : sorted)
            out += " (" + loop + ")";
        out += dump_polyhedron(key, points, faces, labels);
    } else if (type == "mesh") {
        int32_t rows = 0, columns = 0;
        TC_Show_Mesh_Size(key, &rows, &columns);
        std::vector<float> p(3 * static_cast<size_t>(rows) * columns + 1);
        TC_Show_Mesh(key, &rows, &columns, p.data());
        out += " " + std::to_string(rows) + "x" + std::to_string(columns) + " " + numbers(p.data(), 3 * rows * columns);
        std::vector<int> const faces = mesh_faces(rows, columns);
        std::vector<std::string> labels;
        for (int f : faces)
            labels.push_back(std::to_string(f));
        out += dump_polyhedron(key, rows * columns, faces, labels);
    } else if (type == "polyline" || type == "polygon") {
        int32_t count = 0;
        if (type == "polyline")
            TC_Show_Polyline_Count(key, &count);
        else
            TC_Show_Polygon_Count(key, &count);
        std::vector<float> p(3 * static_cast<size_t>(count) + 1);
        if (type == "polyline")
            TC_Show_Polyline(key, &count, p.data());
        else
            TC_Show_Polygon(key, &count, p.data());
        out += " " + numbers(p.data(), 3 * count);
    } else if (type == "line") {
        TC_Show_Line(key, &a[0], &a[1], &a[2], &a[3], &a[4], &a[5]);
        out += " " + numbers(a, 6);
    } else if (type == "marker" || type == "distant light" || type == "local light") {
        if (type == "marker")
            TC_Show_Marker(key, &a[0], &a[1], &a[2]);
        else if (type == "distant light")
            TC_Show_Distant_Light(key, &a[0], &a[1], &a[2]);
        else
            TC_Show_Local_Light(key, &a[0], &a[1], &a[2]);
        out += " " + numbers(a, 3);
    } else if (type == "circle" || type == "circular arc" || type == "circular chord" ||
               type == "circular wedge") {
        if (type == "circle")
            TC_Show_Circle(key, a, b, c);
        else if (type == "circular arc")
            TC_Show_Circular_Arc(key, a, b, c);
        else if (type == "circular chord")
            TC_Show_Circular_Chord(key, a, b, c);
        else
            TC_Show_Circular_Wedge(key, a, b, c);
        out += " " + numbers(a, 3) + " " + numbers(b, 3) + " " + numbers(c, 3);
    } else if (type == "ellipse") {
        TC_Show_Ellipse(key, a, b, c);
        out += " " + numbers(a, 3) + " " + numbers(b, 3) + " " + numbers(c, 3);
    } else if (type == "elliptical arc") {
        TC_Show_Elliptical_Arc(key, a, b, c, &d[0], &d[1]);
        out += " " + numbers(a, 3) + " " + numbers(b, 3) + " " + numbers(c, 3) + " " + numbers(d, 2);
    } else if (type == "sphere") {
        TC_Show_Sphere(key, a, &d[0], b, c);
        out += " " + numbers(a, 3) + " " + numbers(d, 1) + " " + numbers(b, 3) + " " + numbers(c, 3);
    } else if (type == "cylinder") {
        TC_Show_Cylinder(key, a, b, &d[0], text.data());
        out += " " + numbers(a, 3) + " " + numbers(b, 3) + " " + numbers(d, 1) + " " + text.data();
    } else if (type == "polycylinder") {
        int32_t points = 0, radii = 0;
        TC_Show_PolyCylinder_Counts(key, &points, &radii, text.data());
        std::vector<float> p(3 * static_cast<size_t>(points) + 1), r(static_cast<size_t>(radii) + 1);
        TC_Show_PolyCylinder(key, &points, p.data(), &radii, r.data(), text.data());
        out += " " + numbers(p.data(), 3 * points) + " r " + numbers(r.data(), radii) + " " + text.data();
    } else if (type == "grid") {
        int32_t n[2] = {0, 0};
        TC_Show_Grid(key, text.data(), a, b, c, &n[0], &n[1]);
        out += std::string(" ") + text.data() + " " + numbers(a, 3) + " " + numbers(b, 3) + " " + numbers(c, 3) +
               " " + ints(n, 2);
    } else if (type == "nurbs curve") {
        int32_t degree = 0, count = 0, knots = 0;
        TC_Show_NURBS_Curve_Count(key, &degree, &count, &knots);
        std::vector<float> p(3 * static_cast<size_t>(count) + 1), w(static_cast<size_t>(count) + 1),
            k(static_cast<size_t>(degree + count + 1) + 1);
        TC_Show_NURBS_Curve(key, &degree, &count, p.data(), w.data(), k.data(), &d[0], &d[1]);
        out += " " + std::to_string(degree) + " " + numbers(p.data(), 3 * count) + " w " + numbers(w.data(), count) +
               " k " + numbers(k.data(), degree + count + 1) + " " + numbers(d, 2);
    } else if (type == "text") {
        int32_t length = 0;
        TC_Show_Text_Length(key, &length);
        std::vector<char> t(static_cast<size_t>(length) + 4, '\0');
        TC_Show_Text_With_Encoding(key, &a[0], &a[1], &a[2], text.data(), t.data());
        out += " " + numbers(a, 3) + " " + text.data() + " " + t.data();
    } else if (type == "image") {
        int32_t w = 0, h = 0;
        TC_Show_Image_Size(key, &a[0], &a[1], &a[2], text.data(), &w, &h);
        out += " " + numbers(a, 3) + " " + text.data() + " " + std::to_string(w) + "x" + std::to_string(h);
    } else if (type == "spot light") {
        TC_Show_Spot_Light(key, a, b, text.data());
        out += " " + numbers(a, 3) + " " + numbers(b, 3) + " " + text.data();
    } else if (type == "area light") {
        int32_t count = 0;
        TC_Show_Area_Light_Count(key, &count, text.data());
        std::vector<float> p(3 * static_cast<size_t>(count) + 1);
        TC_Show_Area_Light(key, &count, p.data(), text.data());
        out += " " + numbers(p.data(), 3 * count) + " " + text.data();
    } else if (type == "cutting plane" || type == "cutting section") {
        int32_t count = 0;
        TC_Show_Cutting_Section_Count(key, &count);
        std::vector<float> p(4 * static_cast<size_t>(count) + 1);
        TC_Show_Cutting_Section(key, &count, p.data());
        out += " " + numbers(p.data(), 4 * count);
    } else {
        out += " (no dump)";
    }
    (void)e;
    // Attributes the item carries itself (a Geometry_Attributes block).
    if (type != "shell" && type != "mesh") {
        TC_Open_Geometry(key);
        std::vector<std::string> kinds;
        std::vector<char> kind(256, '\0');
        TC_Key attribute = -1;
        TC_Begin_Contents_Search(".", "attributes");
        while (TC_Find_Contents(kind.data(), &attribute) != 0)
            kinds.push_back(kind.data());
        TC_End_Contents_Search();
        for (std::string const &k : kinds) {
            out += " [" + k + "]";
            if (k == "color") {
                TC_Show_Color(text.data());
                out += text.data();
            }
        }
        TC_Close_Geometry();
    }
    return out;
}

/* Every segment below path (itself included, as "."), with its geometry,
 * levels of detail and definitions, one text per segment. */
std::vector<std::string> dump_scene(char const *path)
{
    std::vector<std::string> out;
    std::vector<std::string> segments = segments_below(path);
    segments.insert(segments.begin(), path);
    std::string const root = path;
    for (std::string const &s : segments) {
        TC_Open_Segment(s.c_str());
        std::string line = (s == root ? std::string(".") : s.substr(root.size())) + ":";
        for (std::string const &item : dump_open_geometry())
            line += "\n  " + item;
        line += levels_of_open_item();
        for (std::string const &def : definitions_of_open_segment())
            line += "\n  " + def;
        TC_Close_Segment();
        out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
}

/* The global texture definitions, one text each. */
std::vector<std::string> global_textures()
{
    std::vector<std::string> out;
    std::vector<char> name(4096, '\0'), text(4096, '\0');
    TC_Begin_Texture_Search();
    while (TC_Find_Texture(name.data()) != 0) {
        text[0] = '\0';
        TC_Show_Texture(name.data(), text.data());
        out.push_back(std::string(name.data()) + ": " + text.data());
    }
    TC_End_Texture_Search();
    std::sort(out.begin(), out.end());
    return out;
}

/* Write flags of a plain stream with points and normals at full
 * resolution. */
constexpr int kExactFlags = TK_Disable_Compression | TK_Full_Resolution_Vertices | TK_Full_Resolution_Normals;

float const kQuad[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
int32_t const kTwoTriangles[] = {3, 0, 1, 2, 3, 0, 2, 3};
float const kPath[] = {0, 0, 0, 1, 1, 0, 2, 0, 0};

/* Shells and meshes with attributes and levels of detail, a segment with
 * levels of its own, and a shell that repeats another. */
void build_polyhedra()
{
    TC_Open_Segment("/src/model");
    // A shell with vertex normals, colours and parameters, a face colour
    // and a coarser level of detail.
    TC_Key shell = TC_KInsert_Shell(4, kQuad, 8, kTwoTriangles);
    TC_Open_Geometry(shell);
    for (int v = 0; v < 4; ++v) {
        float const uv[2] = {0.25f * v, 1 - 0.25f * v};
        TC_Open_Vertex(v);
        TC_Set_Normal(0, 0, 1);
        TC_Set_Color(v % 2 == 0 ? "R=1 G=0 B=0" : "R=0 G=0 B=1");
        TC_Set_Parameter(2, uv);
        TC_Close_Vertex();
    }
    TC_Open_Face(1);
    TC_Set_Color("R=0 G=1 B=0");
    TC_Close_Face();
    // Levels hold triangles: the writer may split larger faces.
    TC_Open_LOD(1);
    int32_t const one[] = {3, 0, 1, 3};
    TC_Insert_Shell(4, kQuad, 4, one);
    TC_Close_LOD();
    TC_Close_Geometry();
    // A mesh with a face colour.
    std::vector<float> grid;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            grid.insert(grid.end(), {float(c), float(r), 1});
    TC_Key mesh = TC_KInsert_Mesh(3, 3, grid.data());
    TC_Open_Geometry(mesh);
    TC_Open_Face(-4);
    TC_Set_Color("R=1 G=1 B=0");
    TC_Close_Face();
    TC_Close_Geometry();
    // Levels of detail of a segment: level 1 and level 3, none at 2.
    TC_Open_Segment("detail");
    TC_Insert_Shell(4, kQuad, 8, kTwoTriangles);
    TC_Open_LOD(1);
    TC_Insert_Shell(4, kQuad, 4, one);
    TC_Close_LOD();
    TC_Open_LOD(3);
    int32_t const first[] = {3, 0, 1, 2};
    TC_Insert_Shell(4, kQuad, 4, first);
    TC_Close_LOD();
    TC_Close_Segment();
    // Two shells alike but for a turn and a move: the second travels as a
    // repeat of the first, its vertex colours with it.
    TC_Open_Segment("repeats");
    // A solid of twelve points with radial normals (a repeat needs points
    // that span a volume, and carries no vertex colours), and a copy
    // turned a quarter about z and moved. Normals point at multiples of
    // 45 degrees, away from the steps the comparison rounds to.
    float const ring[6][2] = {{2, 0}, {1, 1}, {0, 2}, {-2, 0}, {-1, -1}, {0, -2}};
    std::vector<float> solid;
    for (int k = 0; k < 6; ++k)
        solid.insert(solid.end(), {ring[k][0], ring[k][1], 0});
    for (int k = 0; k < 6; ++k)
        solid.insert(solid.end(), {ring[k][0] / 2, ring[k][1] / 2, 3});
    std::vector<int32_t> sides;
    for (int k = 0; k < 6; ++k) {
        int const n = (k + 1) % 6;
        sides.insert(sides.end(), {3, k, n, 6 + k, 3, n, 6 + n, 6 + k});
    }
    std::vector<float> turned(solid.size());
    for (size_t i = 0; i < solid.size(); i += 3) {
        turned[i] = 5 - solid[i + 1];
        turned[i + 1] = solid[i];
        turned[i + 2] = solid[i + 2] + 1;
    }
    TC_Key a = TC_KInsert_Shell(12, solid.data(), static_cast<int32_t>(sides.size()), sides.data());
    TC_Key b = TC_KInsert_Shell(12, turned.data(), static_cast<int32_t>(sides.size()), sides.data());
    for (auto [key, points] : {std::pair<TC_Key, float const *>{a, solid.data()}, {b, turned.data()}}) {
        TC_Open_Geometry(key);
        for (int v = 0; v < 12; ++v) {
            TC_Open_Vertex(v);
            float const *p = points + 3 * v;
            float const cx = key == a ? 0.0f : 5.0f, cy = 0.0f;
            TC_Set_Normal(p[0] - cx, p[1] - cy, 0);
            TC_Close_Vertex();
        }
        TC_Close_Geometry();
    }
    TC_Close_Segment();
    TC_Close_Segment();
}

/* One item of every other kind, lights and a cutting plane, segment
 * levels of markers and polylines, and an image with a texture on it. */
void build_primitives()
{
    TC_Open_Segment("/src/model");
    TC_Insert_Polyline(3, kPath);
    TC_Insert_Polygon(3, kPath);
    TC_Insert_Line(0, 0, 0, 3, 4, 5);
    TC_Insert_Marker(7, 8, 9);
    float const p1[] = {1, 0, 0}, p2[] = {0, 1, 0}, p3[] = {-1, 0, 0};
    TC_Insert_Circle(p1, p2, p3);
    TC_Insert_Circular_Arc(p1, p2, p3);
    TC_Insert_Circular_Chord(p1, p2, p3);
    TC_Insert_Circular_Wedge(p1, p2, p3);
    float const centre[] = {0, 0, 2}, major[] = {2, 0, 2}, minor[] = {0, 1, 2};
    TC_Insert_Ellipse(centre, major, minor);
    TC_Insert_Elliptical_Arc(centre, major, minor, 0.125, 0.5);
    float const axis[] = {0, 1, 0}, ortho[] = {1, 0, 0};
    TC_KInsert_Sphere(centre, 0.5, axis, ortho);
    float const top[] = {0, 3, 0};
    TC_KInsert_Cylinder(p1, top, 0.25, "both");
    float const radii[] = {0.1f, 0.2f};
    TC_KInsert_PolyCylinder(3, kPath, 2, radii, "first");
    float const origin[] = {0, 0, 0};
    TC_KInsert_Grid("quadrilateral", origin, p1, p2, 3, 4);
    float const control[] = {0, 0, 0, 1, 2, 0, 2, 2, 0, 3, 0, 0};
    TC_Insert_NURBS_Curve(2, 4, control, nullptr, nullptr, 0, 1);
    TC_Insert_Text(1, 2, 3, "every kind");
    TC_Open_Segment("lights");
    TC_KInsert_Distant_Light(1, 1, 1);
    TC_KInsert_Local_Light(2, 2, 2);
    float const target[] = {0, 0, 0};
    TC_KInsert_Spot_Light(top, target, "illumination cone=30 degrees,edge sharpness=5%,concentration=0.5");
    TC_KInsert_Area_Light(3, kPath, "bright side=front");
    TC_Insert_Cutting_Plane(0, 0, 1, -5);
    TC_Close_Segment();
    TC_Open_Segment("marked detail");
    TC_Insert_Marker(0, 0, 0);
    TC_Open_LOD(1);
    TC_Insert_Marker(1, 0, 0);
    TC_Close_LOD();
    TC_Open_LOD(3);
    TC_Insert_Polyline(3, kPath);
    TC_Close_LOD();
    TC_Close_Segment();
    TC_Close_Segment();
    TC_Open_Segment("/src/pictures");
    std::vector<unsigned char> pixels(4 * 4 * 3);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(i * 7);
    TC_Insert_Image(0, 0, 0, "rgb, name=wood", 4, 4, pixels.data());
    TC_Close_Segment();
    TC_Define_Texture("grain", "source=wood,tiling=mirror,decal");
}

/* The repeat handler, counting the repeats it reads. */
class Counting_Instance : public HTK_Instance {
public:
    explicit Counting_Instance(int *count) : m_count(count) {}
    TK_Status Execute(BStreamFileToolkit &tk) override
    {
        ++*m_count;
        return HTK_Instance::Execute(tk);
    }

private:
    int *m_count;
};

/* Writes /src with the write flags, reads the file into /dst of a fresh
 * system and compares the two scenes and the global textures; the repeats
 * read are counted into *repeats when it is given. */
void expect_scene_survives(void (*build)(), int flags, int *repeats = nullptr,
                           char const *seed_name = nullptr)
{
    SCOPED_TRACE(flags);
    TC_Reset_System();
    build();
    std::vector<std::string> const expected = dump_scene("/src");
    std::vector<std::string> const expected_textures = global_textures();
    std::string file = temp_file("every_kind.tsf");
    TC_Open_Segment("/src");
    Recording_Toolkit writer;
    // A toolkit given to the whole-file writer brings its own write flags.
    writer.SetWriteFlags(flags);
    ASSERT_EQ(HTK_Write_Stream_File(file.c_str(), flags, &writer), TK_Complete)
        << (writer.messages().empty() ? std::string() : writer.messages().back());
    // With TOLVAR_WRITE_SEEDS set, the files join the scene reader's fuzz
    // seeds.
    if (char const *folder = std::getenv("TOLVAR_WRITE_SEEDS"); folder != nullptr && seed_name != nullptr) {
        ASSERT_TRUE(write_bytes(std::string(folder) + "/" + seed_name + (flags == 0 ? ".tsf" : "_plain.tsf"),
                                read_bytes(file)));
    }
    TC_Close_Segment();
    TC_Reset_System();

    Recording_Toolkit reader;
    int repeats_read = 0;
    reader.SetOpcodeHandler('&', new Counting_Instance(&repeats_read));
    TC_Open_Segment("/dst");
    ASSERT_EQ(HTK_Read_Stream_File(file.c_str(), &reader), TK_Complete)
        << (reader.messages().empty() ? std::string() : reader.messages().back());
    TC_Close_Segment();
    EXPECT_TRUE(reader.messages().empty());
    std::vector<std::string> const got = dump_scene("/dst");
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], expected[i]);
    EXPECT_EQ(global_textures(), expected_textures);
    if (repeats != nullptr)
        *repeats = repeats_read;
}

} // namespace

TEST_F(GeometryFiles, ShellsMeshesLevelsAndRepeatsSurviveAWholeFile)
{
    for (int flags : {0, kExactFlags}) {
        // The second shell of "repeats" travels as a repeat of the first.
        int repeats = 0;
        expect_scene_survives(build_polyhedra, flags, &repeats);
        EXPECT_EQ(repeats, 1) << flags;
    }
}

/* A shell written as triangle strips comes back as triangles; each keeps
 * the colour of the face it was cut from. Shells are a cube of six
 * squares with a colour each, and a pentagon with a colour beside two
 * triangles without. */
TEST_F(GeometryFiles, FaceColoursStayOnTheirFacesThroughAWholeFile)
{
    struct Face {
        std::vector<int32_t> loop;
        float rgb[3];
        bool coloured;
    };
    float const corners[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
    float const house[] = {0, 0, 2, 2, 0, 2, 2, 1, 2, 1, 2, 2, 0, 1, 2, 3, 0, 2, 3, 1, 2};
    std::vector<Face> const cube = {{{0, 3, 2, 1}, {1, 0, 0}, true}, {{4, 5, 6, 7}, {0, 1, 0}, true},
                                    {{0, 1, 5, 4}, {0, 0, 1}, true}, {{1, 2, 6, 5}, {1, 1, 0}, true},
                                    {{2, 3, 7, 6}, {0, 1, 1}, true}, {{3, 0, 4, 7}, {1, 0, 1}, true}};
    std::vector<Face> const pentagon = {
        {{1, 5, 6}, {0, 0, 0}, false}, {{0, 1, 2, 3, 4}, {1, 1, 1}, true}, {{1, 6, 2}, {0, 0, 0}, false}};
    auto insert = [](int points, float const *p, std::vector<Face> const &faces) {
        std::vector<int32_t> list;
        for (Face const &f : faces) {
            list.push_back(static_cast<int32_t>(f.loop.size()));
            list.insert(list.end(), f.loop.begin(), f.loop.end());
        }
        TC_Key key = TC_KInsert_Shell(points, p, static_cast<int32_t>(list.size()), list.data());
        TC_Open_Geometry(key);
        for (size_t j = 0; j < faces.size(); ++j)
            if (faces[j].coloured) {
                TC_Open_Face(static_cast<int32_t>(j));
                TC_Set_Color_By_Value("faces", "rgb", faces[j].rgb[0], faces[j].rgb[1], faces[j].rgb[2]);
                TC_Close_Face();
            }
        TC_Close_Geometry();
    };
    for (int flags : {0, kExactFlags}) {
        SCOPED_TRACE(flags);
        TC_Reset_System();
        TC_Open_Segment("/src/model");
        insert(8, corners, cube);
        insert(7, house, pentagon);
        TC_Close_Segment();
        std::string file = temp_file("face_colours.tsf");
        TC_Open_Segment("/src");
        ASSERT_EQ(HTK_Write_Stream_File(file.c_str(), flags), TK_Complete);
        TC_Close_Segment();
        TC_Reset_System();
        TC_Open_Segment("/dst");
        ASSERT_EQ(HTK_Read_Stream_File(file.c_str()), TK_Complete);
        TC_Close_Segment();

        int shells = 0;
        TC_Open_Segment("/dst/model");
        std::vector<TC_Key> keys;
        std::vector<char> type(256, '\0');
        TC_Key key = -1;
        TC_Begin_Contents_Search(".", "shells");
        while (TC_Find_Contents(type.data(), &key) != 0)
            keys.push_back(key);
        TC_End_Contents_Search();
        for (TC_Key shell : keys) {
            int32_t points = 0, length = 0;
            TC_Show_Shell_Size(shell, &points, &length);
            ASSERT_TRUE(points == 8 || points == 7);
            std::vector<Face> const &original = points == 8 ? cube : pentagon;
            std::vector<float> p(3 * static_cast<size_t>(points));
            std::vector<int32_t> list(static_cast<size_t>(length));
            TC_Show_Shell(shell, &points, p.data(), &length, list.data());
            TC_Open_Geometry(shell);
            int32_t face = 0;
            for (int32_t at = 0; at < length; at += 1 + std::abs(list[static_cast<size_t>(at)])) {
                int32_t const n = list[static_cast<size_t>(at)];
                if (n < 0)
                    continue;
                // The original face holding every corner of this one.
                Face const *from = nullptr;
                for (Face const &f : original) {
                    bool all = true;
                    for (int32_t k = 1; k <= n; ++k)
                        all = all && std::find(f.loop.begin(), f.loop.end(), list[static_cast<size_t>(at + k)]) !=
                                         f.loop.end();
                    if (all)
                        from = &f;
                }
                ASSERT_NE(from, nullptr) << "face " << face << " of the shell of " << points << " points";
                TC_Open_Face(face);
                bool const coloured = TC_Show_Existence("color") != 0;
                EXPECT_EQ(coloured, from->coloured) << "face " << face << " of the shell of " << points << " points";
                if (coloured && from->coloured) {
                    char which[64] = "faces", space[64] = "";
                    float rgb[3] = {-1, -1, -1};
                    TC_Show_Color_By_Value(which, space, &rgb[0], &rgb[1], &rgb[2]);
                    for (int c = 0; c < 3; ++c)
                        EXPECT_NEAR(rgb[c], from->rgb[c], 0.01f) << "face " << face << " of " << points;
                }
                TC_Close_Face();
                ++face;
            }
            TC_Close_Geometry();
            ++shells;
        }
        TC_Close_Segment();
        EXPECT_EQ(shells, 2);
    }
}

TEST_F(GeometryFiles, ASceneOfEveryGeometryKindSurvivesAWholeFile)
{
    auto every_kind = [] {
        build_polyhedra();
        build_primitives();
    };
    // The scene holds what it says: every kind once, levels, the texture.
    TC_Reset_System();
    every_kind();
    std::string all;
    for (std::string const &segment : dump_scene("/src"))
        all += segment + "\n";
    for (char const *kind :
         {"shell:", "mesh:", "polyline:", "polygon:", "line:", "marker:", "circle:", "circular arc:",
          "circular chord:", "circular wedge:", "ellipse:", "elliptical arc:", "sphere:", "cylinder:",
          "polycylinder:", "grid:", "nurbs curve:", "text:", "image:", "distant light:", "local light:",
          "spot light:", "area light:", "cutting plane:", "lod 1:", "lod 3:", "normal=", "parameter=",
          "color="})
        EXPECT_NE(all.find(kind), std::string::npos) << kind;
    std::vector<std::string> const textures = global_textures();
    EXPECT_NE(std::find_if(textures.begin(), textures.end(),
                           [](std::string const &t) { return t.rfind("grain:", 0) == 0; }),
              textures.end());
    for (int flags : {0, kExactFlags})
        expect_scene_survives(every_kind, flags, nullptr, "written_every_kind");
}

namespace {

/* The keys of the items of one type in the segment at path. */
std::vector<TC_Key> items_of(char const *path, char const *type)
{
    std::vector<TC_Key> keys;
    std::vector<char> found(256, '\0');
    TC_Key key = -1;
    TC_Begin_Contents_Search(path, type);
    while (TC_Find_Contents(found.data(), &key) != 0)
        keys.push_back(key);
    TC_End_Contents_Search();
    return keys;
}

/* Writes the tree of /src with the write flags (for the target version
 * when one is given) to a file and reads it into /dst of a fresh system;
 * the writer's and reader's last messages are reported on failure. */
void write_and_read_back(int flags, char const *leaf, int target = 0)
{
    std::string const file = temp_file(leaf);
    TC_Open_Segment("/src");
    Recording_Toolkit writer;
    writer.SetWriteFlags(flags);
    if (target > 0)
        writer.SetTargetVersion(target);
    ASSERT_EQ(HTK_Write_Stream_File(file.c_str(), flags, &writer), TK_Complete)
        << (writer.messages().empty() ? std::string() : writer.messages().back());
    TC_Close_Segment();
    TC_Reset_System();
    Recording_Toolkit reader;
    TC_Open_Segment("/dst");
    ASSERT_EQ(HTK_Read_Stream_File(file.c_str(), &reader), TK_Complete)
        << (reader.messages().empty() ? std::string() : reader.messages().back());
    TC_Close_Segment();
    EXPECT_TRUE(reader.messages().empty());
}

} // namespace

/* Images of colour-map indices, 8 and 16 bits each, travel with their
 * format word and come back with the same indices beside the colour map
 * they index. The 8-bit image has runs and single bytes, so that its
 * run-length code carries both kinds of items; the 16-bit one has indices
 * above 255. */
TEST_F(GeometryFiles, MappedImagesSurviveAWholeFileBesideTheirColourMap)
{
    struct Case {
        char const *format;
        int width, height, bytes_per_pixel;
    } const cases[] = {{"mapped 8", 40, 3, 1}, {"mapped 16", 5, 4, 2}};
    char const *const map = "black,white,red,green,blue,yellow";
    for (Case const &c : cases) {
        for (int flags : {0, kExactFlags}) {
            SCOPED_TRACE(std::string(c.format) + " flags " + std::to_string(flags));
            TC_Reset_System();
            std::vector<unsigned char> pixels(static_cast<size_t>(c.width) * c.height * c.bytes_per_pixel);
            for (size_t i = 0; i < pixels.size(); ++i) {
                // 8 bits: a run of 20 fives, then 0, 1, 2 ... ; 16 bits:
                // the index 300 + i, low byte first.
                if (c.bytes_per_pixel == 1)
                    pixels[i] = i < 20 ? 5 : static_cast<unsigned char>(i % 6);
                else
                    pixels[i] = static_cast<unsigned char>(i % 2 == 0 ? (300 + i / 2) & 0xFF : (300 + i / 2) >> 8);
            }
            TC_Open_Segment("/src/picture");
            TC_Set_Color_Map(map);
            TC_Insert_Image(1, 2, 0, c.format, c.width, c.height, pixels.data());
            TC_Close_Segment();
            std::vector<char> text(256, '\0');
            int32_t width = 0, height = 0;
            float x = 0, y = 0, z = 0;
            std::vector<TC_Key> images = items_of("/src/picture", "image");
            ASSERT_EQ(images.size(), 1u);
            TC_Show_Image_Size(images[0], &x, &y, &z, text.data(), &width, &height);
            EXPECT_STREQ(text.data(), c.format) << "the scene's own format text";

            write_and_read_back(flags, "mapped.tsf");
            images = items_of("/dst/picture", "image");
            ASSERT_EQ(images.size(), 1u);
            text.assign(text.size(), '\0');
            TC_Show_Image_Size(images[0], &x, &y, &z, text.data(), &width, &height);
            EXPECT_STREQ(text.data(), c.format);
            EXPECT_EQ(width, c.width);
            EXPECT_EQ(height, c.height);
            EXPECT_FLOAT_EQ(x, 1);
            EXPECT_FLOAT_EQ(y, 2);
            std::vector<unsigned char> back(pixels.size() + 8, 0xEE);
            TC_Show_Image(images[0], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, back.data());
            EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), back.begin()));
            EXPECT_EQ(back[pixels.size()], 0xEE) << "no more than the image's bytes";
            // The map the indices point into: the six colours by value.
            TC_Open_Segment("/dst/picture");
            int32_t count = 0;
            std::vector<float> values(3 * 16, -1.0f);
            char space[64] = {};
            TC_Show_Color_Map_By_Value(space, &count, values.data());
            TC_Close_Segment();
            EXPECT_EQ(count, 6);
            EXPECT_STREQ(space, "rgb");
            values.resize(18);
            EXPECT_EQ(values, (std::vector<float>{0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0}));
        }
    }
}

/* An image of alpha-first pixels ("argb") with alpha varying across it is
 * written and read back with its alpha, for this version and one before
 * alpha planes: small ones raw, large ones as a JPEG colour plane beside
 * an exact alpha plane. It travels as "rgba", which every reader takes,
 * so the scene read back shows the same pixels with the alpha last. */
TEST_F(GeometryFiles, ArgbImagesSurviveAWholeFileWithTheirAlpha)
{
    struct Case {
        int width, height, target;
        int colour_error;  // JPEG colours may move a little
    } const cases[] = {{6, 5, 0, 0}, {90, 70, 0, 8}, {90, 70, 1339, 0}};
    for (Case const &c : cases) {
        for (int flags : {0, kExactFlags}) {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " target " +
                         std::to_string(c.target) + " flags " + std::to_string(flags));
            TC_Reset_System();
            std::vector<unsigned char> pixels(4 * static_cast<size_t>(c.width) * c.height);
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x) {
                    unsigned char *p = pixels.data() + 4 * (static_cast<size_t>(y) * c.width + x);
                    p[0] = static_cast<unsigned char>((x * 53 + y * 29) % 256);
                    p[1] = static_cast<unsigned char>(30 + 2 * x);
                    p[2] = static_cast<unsigned char>(90 + y);
                    p[3] = static_cast<unsigned char>(250 - x);
                }
            TC_Open_Segment("/src/picture");
            TC_Insert_Image(1, 2, 0, "argb", c.width, c.height, pixels.data());
            TC_Close_Segment();

            write_and_read_back(flags, "argb.tsf", c.target);
            std::vector<TC_Key> const images = items_of("/dst/picture", "image");
            ASSERT_EQ(images.size(), 1u);
            std::vector<char> text(256, '\0');
            int32_t width = 0, height = 0;
            TC_Show_Image_Size(images[0], nullptr, nullptr, nullptr, text.data(), &width, &height);
            EXPECT_STREQ(text.data(), "rgba");
            ASSERT_EQ(width, c.width);
            ASSERT_EQ(height, c.height);
            std::vector<unsigned char> back(pixels.size() + 4, 0xEE);
            TC_Show_Image(images[0], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, back.data());
            EXPECT_EQ(back[pixels.size()], 0xEE) << "no more than the image's bytes";
            int worst = 0;
            for (size_t p = 0; p < pixels.size(); p += 4) {
                ASSERT_EQ(back[p + 3], pixels[p]) << "the alpha of pixel " << p / 4;
                for (int k = 1; k < 4; ++k)
                    worst = std::max(worst, std::abs(int{back[p + k - 1]} - int{pixels[p + k]}));
            }
            EXPECT_LE(worst, c.colour_error);
        }
    }
}

namespace {

/* The explicit normal of end `end` of a polycylinder, or nothing. */
std::vector<float> end_normal(TC_Key key, int end)
{
    std::vector<float> normal;
    TC_Open_Geometry(key);
    TC_Open_Face(end);
    if (TC_Show_Existence("normal") != 0) {
        normal.assign(3, 0.0f);
        TC_Show_Normal(&normal[0], &normal[1], &normal[2]);
    }
    TC_Close_Face();
    TC_Close_Geometry();
    return normal;
}

/* The cap text of a polycylinder. */
std::string caps_of(TC_Key key)
{
    int32_t points = 0, radii = 0;
    std::vector<char> caps(64, '\0');
    TC_Show_PolyCylinder_Counts(key, &points, &radii, caps.data());
    return caps.data();
}

/* What TC_Show_Visibility answers while an element of a shell is open:
 * the edge from a to b, the vertex a (b < 0) or the face a (b == -2). */
std::string element_visibility(TC_Key shell, int a, int b)
{
    std::vector<char> text(256, '\0');
    TC_Open_Geometry(shell);
    if (b >= 0)
        TC_Open_Edge(a, b);
    else if (b == -1)
        TC_Open_Vertex(a);
    else
        TC_Open_Face(a);
    TC_Show_Visibility(text.data());
    if (b >= 0)
        TC_Close_Edge();
    else if (b == -1)
        TC_Close_Vertex();
    else
        TC_Close_Face();
    TC_Close_Geometry();
    return text.data();
}

/* The faces of a shell as sorted vertex triples. */
std::vector<std::vector<int32_t>> shell_faces(TC_Key shell)
{
    int32_t count = 0, length = 0;
    TC_Show_Shell_Size(shell, &count, &length);
    std::vector<float> points(3 * static_cast<size_t>(count) + 3);
    std::vector<int32_t> list(static_cast<size_t>(length) + 1);
    TC_Show_Shell(shell, &count, points.data(), &length, list.data());
    std::vector<std::vector<int32_t>> faces;
    for (int32_t i = 0; i < length; i += list[static_cast<size_t>(i)] + 1) {
        std::vector<int32_t> face(list.begin() + i + 1, list.begin() + i + 1 + list[static_cast<size_t>(i)]);
        std::sort(face.begin(), face.end());
        faces.push_back(face);
    }
    return faces;
}

} // namespace

/* A polycylinder's explicit end normals and the visibility a shell's
 * single edge, vertex and face carry themselves come back from a whole
 * file: the first tube has both end normals, the second only the one of
 * its far end. */
TEST_F(GeometryFiles, EndNormalsAndElementVisibilitySurviveAWholeFile)
{
    float const path[] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    float const radius[] = {0.25f};
    // Outward at both ends: against the path's first step (+x), along its
    // last (+y).
    float const first[] = {-0.6f, 0.8f, 0.0f}, second[] = {0.0f, 0.8f, 0.6f};
    float const corners[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    int32_t const faces[] = {3, 0, 2, 1, 3, 0, 1, 3, 3, 1, 2, 3, 3, 0, 3, 2};
    for (int flags : {0, kExactFlags}) {
        SCOPED_TRACE(flags);
        TC_Reset_System();
        TC_Open_Segment("/src/tubes");
        TC_Key both = TC_KInsert_PolyCylinder(3, path, 1, radius, "both");
        TC_Key far = TC_KInsert_PolyCylinder(3, path, 1, radius, "second");
        TC_Open_Geometry(both);
        TC_Open_Face(0);
        TC_Set_Normal(first[0], first[1], first[2]);
        TC_Close_Face();
        TC_Open_Face(1);
        TC_Set_Normal(second[0], second[1], second[2]);
        TC_Close_Face();
        TC_Close_Geometry();
        TC_Open_Geometry(far);
        TC_Open_Face(1);
        TC_Set_Normal(second[0], second[1], second[2]);
        TC_Close_Face();
        TC_Close_Geometry();
        TC_Close_Segment();
        TC_Open_Segment("/src/solid");
        TC_Key shell = TC_KInsert_Shell(4, corners, 16, faces);
        TC_Open_Geometry(shell);
        TC_Open_Edge(0, 1);
        TC_Set_Visibility("off");
        TC_Close_Edge();
        TC_Open_Edge(1, 2);
        TC_Set_Visibility("on");
        TC_Close_Edge();
        TC_Open_Vertex(3);
        TC_Set_Visibility("off");
        TC_Close_Vertex();
        TC_Open_Face(2);  // the face 1, 2, 3
        TC_Set_Visibility("off");
        TC_Close_Face();
        TC_Close_Geometry();
        TC_Close_Segment();
        // The element's own setting, as the show entry words it: edges
        // name every edge kind (in parentheses), vertices "markers only".
        EXPECT_EQ(element_visibility(shell, 0, 1), "edges=(off)");
        EXPECT_EQ(element_visibility(shell, 1, 2), "edges=(on)");
        EXPECT_EQ(element_visibility(shell, 0, 2), "");
        EXPECT_EQ(element_visibility(shell, 3, -1), "markers only=off");
        EXPECT_EQ(element_visibility(shell, 0, -1), "");
        EXPECT_EQ(element_visibility(shell, 2, -2), "faces=off");
        EXPECT_EQ(element_visibility(shell, 0, -2), "");

        // The scene's own tubes: what the writer is given.
        EXPECT_EQ(end_normal(both, 0).size(), 3u);
        EXPECT_EQ(end_normal(both, 1).size(), 3u);
        EXPECT_TRUE(end_normal(far, 0).empty());
        write_and_read_back(flags, "elements.tsf");
        std::vector<TC_Key> tubes = items_of("/dst/tubes", "polycylinder");
        ASSERT_EQ(tubes.size(), 2u);
        // The tube capped at both ends first.
        if (caps_of(tubes[0]) != "both")
            std::swap(tubes[0], tubes[1]);
        ASSERT_EQ(caps_of(tubes[0]), "both");
        ASSERT_EQ(caps_of(tubes[1]), "second");
        for (int end = 0; end < 2; ++end) {
            std::vector<float> got = end_normal(tubes[0], end);
            float const *want = end == 0 ? first : second;
            ASSERT_EQ(got.size(), 3u) << "end " << end;
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(got[static_cast<size_t>(i)], want[i], 1e-6f) << "end " << end;
        }
        EXPECT_TRUE(end_normal(tubes[1], 0).empty());
        std::vector<float> got = end_normal(tubes[1], 1);
        ASSERT_EQ(got.size(), 3u);
        EXPECT_NEAR(got[2], second[2], 1e-6f);

        std::vector<TC_Key> shells = items_of("/dst/solid", "shell");
        ASSERT_EQ(shells.size(), 1u);
        EXPECT_EQ(element_visibility(shells[0], 0, 1), "edges=(off)");
        EXPECT_EQ(element_visibility(shells[0], 1, 2), "edges=(on)");
        EXPECT_EQ(element_visibility(shells[0], 3, -1), "markers only=off");
        EXPECT_EQ(element_visibility(shells[0], 0, -1), "");
        // Faces may come back in another order: the hidden one is 1, 2, 3.
        std::vector<std::vector<int32_t>> const read_faces = shell_faces(shells[0]);
        int hidden = 0;
        for (size_t f = 0; f < read_faces.size(); ++f) {
            std::string const shown = element_visibility(shells[0], static_cast<int>(f), -2);
            if (shown.empty())
                continue;
            ++hidden;
            EXPECT_EQ(shown, "faces=off");
            EXPECT_EQ(read_faces[f], (std::vector<int32_t>{1, 2, 3}));
        }
        EXPECT_EQ(hidden, 1);
    }
}
