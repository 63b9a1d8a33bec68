// The fuzz seeds of reading into the scene (fuzz/stream/scene_seeds) are
// streams the scene writer makes and a few built record by record. Each
// one reads cleanly into a fresh scene; with TOLVAR_WRITE_SEEDS set to a
// folder, they are written there.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/graphics/stream/binding/scene_stream_support.h"

namespace {

using namespace scene_stream;

// Builds a set of named byte streams and checks that they read into an empty scene without a
// reported message. Most come from the written_ functions, which reset the core, build a tree
// below /src, write it to a temporary file, reset again and return the bytes; the others are put
// together with Raw_Stream. seeds() collects them, and the test stores them if asked and then
// reads them under /dst. The writers share one global scene and the file name seed.tsf, so they
// must run one after another, each taking its bytes before the next one writes.
struct Seed {
    std::string name;
    std::string bytes;
};

/* A small tree with a style, two includes, an unnamed segment and user
 * keys, written with the given write flags. */
std::string written_tree(int flags)
{
    // Starts from an empty system, so the seed depends on nothing but what is built here. The
    // reset at the end does the same for whoever runs next.
    TC_Reset_System();
    TC_Open_Segment("/src/lib/part");
    TC_Close_Segment();
    TC_Open_Segment("/src/model");
    TC_Include_Segment("/src/lib/part");
    TC_Style_Segment("/src/lib/part");
    // An empty name makes a segment without a name. Its key is kept because the renumbering below
    // has no path by which to find it.
    TC_Key unnamed = TC_KOpen_Segment("");
    TC_Close_Segment();
    // Gives the unnamed segment a local user key, and "a" further down a global one, so that both
    // kinds are in the stream.
    TC_Renumber_Key(unnamed, 5, "local");
    TC_Key a = TC_KOpen_Segment("a");
    TC_Close_Segment();
    TC_Renumber_Key(a, 6, "global");
    TC_Close_Segment();
    std::string file = temp_file("seed.tsf");
    // The writer works from the open segment. /src lies above both the library and the model, so
    // the target of the include and the style is part of the written tree.
    TC_Open_Segment("/src");
    // EXPECT and not ASSERT: GoogleTest's fatal checks need a function returning void, and the
    // segment below must be closed in any case.
    EXPECT_EQ(HTK_Write_Stream_File(file.c_str(), flags), TK_Complete);
    TC_Close_Segment();
    TC_Reset_System();
    return read_bytes(file);
}

/* A segment with viewing, size, pattern, user data and rendering-options
 * attributes, written by the scene writer. */
std::string written_attributes()
{
    TC_Reset_System();
    TC_Open_Segment("/src/model");
    float const position[3] = {0, 0, 5}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    TC_Set_Camera(position, target, up, "oblique orthographic=(10,5)", 2, 2);
    TC_Set_Camera_Near_Limit(0.25);
    TC_Set_Window(-1, 0.5, -1, 0.5);
    float const region[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    TC_Set_Polygonal_Clip_Region(3, region, "");
    TC_Set_Variable_Line_Weight("3 pixels");
    TC_Set_Text_Alignment("*>");
    TC_Set_Line_Pattern("[-- --)");
    // The backquotes hold the comma inside the value of b; the comma before b separates two
    // options.
    TC_Set_User_Options("a=1,b=`x,y`");
    TC_Set_User_Index(4, 40);
    // Sets several groups of rendering options in one call, so the segment carries nested options,
    // lists, locks and a colour given by name together.
    TC_Set_Rendering_Options("hsr algorithm=hidden line,hlr options=(visibility,weight=2 pixels),"
                             "lod options=(ratio=(0.5,0.25),fallback=coarsest),tessellation=cylinder=(24,12),"
                             "attribute lock=(camera,color=(face=diffuse,edge)),image tint=red");
    TC_Close_Segment();
    std::string file = temp_file("seed.tsf");
    TC_Open_Segment("/src");
    EXPECT_EQ(HTK_Write_Stream_File(file.c_str(), TK_Disable_Compression), TK_Complete);
    TC_Close_Segment();
    TC_Reset_System();
    return read_bytes(file);
}

// Gives the name "seed callback" a function to stand for. It does nothing, so it makes no
// difference to the scene if it is called.
void no_op_callback() {}

/* Segments with colours of every record kind, a colour map, a callback,
 * heuristics, visibility, selectability, a text font and a defined font,
 * written by the scene writer. */
std::string written_colours_and_modes()
{
    TC_Reset_System();
    char options[256] = {};
    int32_t length = 0;
    // The first call yields the length of the font data and the second fills a buffer of that
    // length. The new font is thus defined from one the core already has, and the test needs no
    // font file.
    TC_Show_Font_Size("dorudad", options, &length);
    // A length of zero or less becomes an empty buffer. Cast directly, a negative length would
    // turn into a huge size_t.
    std::vector<char> glyphs(static_cast<size_t>(length > 0 ? length : 0));
    TC_Show_Font("dorudad", options, &length, glyphs.data());
    TC_Define_Font("seed font", "encoding=iso latin", length, glyphs.data());
    TC_Define_Callback_Name("seed callback", no_op_callback);
    TC_Open_Segment("/src/model");
    TC_Set_Color("faces=edges=#3, lines=#300, cut faces=#2.5, text=red, windows=(diffuse=blue, specular=white, "
                 "gloss=0.5)");
    TC_Set_Color_Map("red, green, (diffuse=blue, specular=white)");
    TC_Set_Callback("draw segment tree=seed callback");
    TC_Set_Heuristics("backplane cull, culling=(view frustum, obscuration=pixel threshold=4), "
                      "ordered weights=(distance=2)");
    TC_Set_Visibility("faces=on, edges=(perimeters, no hard), lights=(faces, no edges), markers only=off");
    TC_Set_Selectability("faces=v!, windows=^, lights=*O");
    TC_Set_Text_Font("name=\"seed font\", size=12 points, bold, rotation=follow path, "
                     "renderer=(smaller=truetype, cutoff=3 pixels)");
    // A second segment holds other forms of the same attributes beside the first: a colour by its
    // RGB parts, a colour map by value and visibility as a plain "off".
    TC_Open_Segment("part");
    TC_Set_Color("markers=R=0.25 G=0.5 B=0.75");
    // The temporary vector lives until the end of the whole statement, so its data stays valid
    // during the call. Its six floats are two colours of three parts.
    TC_Set_Color_Map_By_Value("rgb", 2, std::vector<float>{1, 0, 0, 0, 1, 0}.data());
    TC_Set_Visibility("off");
    TC_Close_Segment();
    TC_Close_Segment();
    std::string file = temp_file("seed.tsf");
    TC_Open_Segment("/src");
    EXPECT_EQ(HTK_Write_Stream_File(file.c_str(), TK_Disable_Compression), TK_Complete);
    TC_Close_Segment();
    TC_Reset_System();
    return read_bytes(file);
}

/* A segment with textures, a glyph and line styles of its own, written
 * by the scene writer. */
std::string written_definitions()
{
    TC_Reset_System();
    TC_Open_Segment("/src/model");
    TC_Define_Local_Texture("grain", "source=wood,tiling=mirror,decal,value scale=(0.5,2),parameter offset=-1");
    // Declared signed because of the -6: whether plain char has a sign depends on the platform.
    // The cast on the next line merely changes the pointer type.
    signed char const star[] = {10, 0, 0, 2, 3, 4, -6, 8, 0};
    // With one byte per element, sizeof gives the element count, 9. The length has to be passed
    // because the data contains zeros and cannot be measured as a string.
    TC_Define_Glyph("star", sizeof star, reinterpret_cast<char const *>(star));
    TC_Define_Line_Style("dotty", "10 dash, 6 blank");
    TC_Close_Segment();
    std::string file = temp_file("seed.tsf");
    TC_Open_Segment("/src");
    EXPECT_EQ(HTK_Write_Stream_File(file.c_str(), TK_Disable_Compression), TK_Complete);
    TC_Close_Segment();
    TC_Reset_System();
    return read_bytes(file);
}

/* A segment with levels of detail of its own (an LOD record) holding
 * shells at levels 1 and 3, written by the scene writer. */
std::string written_segment_levels()
{
    TC_Reset_System();
    TC_Open_Segment("/src/detail");
    float const tetra[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Each face is a count followed by that many point indices, so a triangle takes four numbers
    // and the 16 here make four triangles.
    int32_t const faces[] = {3, 0, 2, 1, 3, 0, 1, 3, 3, 0, 3, 2, 3, 1, 2, 3};
    TC_Insert_Shell(4, tetra, 16, faces);
    TC_Open_LOD(1);
    // Passes a shorter length for the same array: 8 numbers are the first two triangles, and the 4
    // at level 3 are the first alone. The levels get coarser without lists of their own, and level
    // 2 is left out.
    TC_Insert_Shell(4, tetra, 8, faces);
    TC_Close_LOD();
    TC_Open_LOD(3);
    TC_Insert_Shell(4, tetra, 4, faces);
    TC_Close_LOD();
    TC_Close_Segment();
    std::string file = temp_file("seed.tsf");
    TC_Open_Segment("/src");
    EXPECT_EQ(HTK_Write_Stream_File(file.c_str(), TK_Disable_Compression), TK_Complete);
    TC_Close_Segment();
    TC_Reset_System();
    return read_bytes(file);
}

/* Shells with vertex, face and edge attributes and a level of detail, a
 * rigid copy of one (a Repeat_Object record), a mesh with face colours
 * and seven unkeyed lines and polylines (a polyline set), written with the
 * given write flags. */
std::string written_polyhedra(int flags)
{
    TC_Reset_System();
    TC_Open_Segment("/src/model");
    // Corner i lies at the bits of i, with x as 4, y as 2 and z as 1: corner 6 is (1,1,0). The six
    // faces take five numbers each, which makes the 30 passed below.
    float const cube[] = {0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0, 1, 1, 1, 0, 1, 1, 1};
    int32_t const faces[] = {4, 0, 1, 3, 2, 4, 4, 6, 7, 5, 4, 0, 4, 5, 1, 4, 2, 3, 7, 6,
                             4, 0, 2, 6, 4, 4, 1, 5, 7, 3};
    TC_Key shell = TC_KInsert_Shell(8, cube, 30, faces);
    TC_Open_Geometry(shell);
    for (int i = 0; i < 8; ++i) {
        TC_Open_Vertex(i);
        // Points from the cube's centre to the corner and is not of unit length: corner 7 gets
        // (0.5,0.5,0.5).
        TC_Set_Normal(cube[3 * i] - 0.5, cube[3 * i + 1] - 0.5, cube[3 * i + 2] - 0.5);
        // Colours corners 0, 2, 4 and 6 and leaves the others without, so the shell has an
        // attribute that is set on part of its vertices.
        if (i % 2 == 0)
            TC_Set_Color_By_FIndex("edge", i);
        TC_Close_Vertex();
    }
    TC_Open_Face(2);
    TC_Set_Color_By_Value("face", "rgb", 1, 0.5, 0);
    TC_Close_Face();
    // An edge is named by its two end points; 0 and 1 are neighbours in the first face.
    TC_Open_Edge(0, 1);
    TC_Set_Visibility("off");
    TC_Close_Edge();
    // Opened while the shell's geometry is open, so this level belongs to the shell. In
    // written_segment_levels the levels belong to the segment.
    TC_Open_LOD(1);
    float const tetra[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    int32_t const tetra_faces[] = {3, 0, 2, 1, 3, 0, 1, 3, 3, 0, 3, 2, 3, 1, 2, 3};
    TC_Insert_Shell(4, tetra, 16, tetra_faces);
    TC_Close_LOD();
    TC_Close_Geometry();

    std::vector<float> ring;
    std::vector<int32_t> ring_faces;
    for (int i = 0; i < 12; ++i) {
        // Spreads twelve points unevenly: for i = 5 they give x = 1.5, y = 0.8 and z = 1. The
        // modulo in the face list below keeps indices under 12, so i = 11 yields the triangle 11,
        // 0, 4.
        ring.push_back(static_cast<float>(i % 4) + 0.1f * static_cast<float>(i));
        ring.push_back(static_cast<float>(i / 4) - 0.05f * static_cast<float>(i * i % 7));
        ring.push_back(0.3f * static_cast<float>(i) - 0.02f * static_cast<float>(i * i));
        ring_faces.insert(ring_faces.end(), {3, i, (i + 1) % 12, (i + 5) % 12});
    }
    TC_KInsert_Shell(12, ring.data(), static_cast<int32_t>(ring_faces.size()), ring_faces.data());
    for (size_t i = 0; i < ring.size(); i += 3) {
        // Turns the points a quarter turn about z and shifts them by (4,-1,0): (1.5,0.8) becomes
        // (3.2,0.5). Distances stay equal, which makes the next shell a rigid copy. The old x is
        // saved because the next line overwrites it before it is used.
        float x = ring[i];
        ring[i] = -ring[i + 1] + 4.0f;
        ring[i + 1] = x - 1.0f;
    }
    TC_KInsert_Shell(12, ring.data(), static_cast<int32_t>(ring_faces.size()), ring_faces.data());

    float grid[18];
    // Two rows of three points, row by row: k = 4 gives (1,1,2).
    for (int k = 0; k < 6; ++k) {
        grid[3 * k] = static_cast<float>(k % 3);
        grid[3 * k + 1] = static_cast<float>(k / 3);
        grid[3 * k + 2] = 0.5f * static_cast<float>(k);
    }
    TC_Key mesh = TC_KInsert_Mesh(2, 3, grid);
    TC_Open_Geometry(mesh);
    TC_Open_Face(1);
    TC_Set_Color_By_FIndex("face", 3);
    TC_Close_Face();
    TC_Close_Geometry();

    // This line, the polyline, the line after it and the four from the loop make seven. With two
    // fewer there would be five, which is not enough for merging.
    TC_Insert_Line(0, 0, 0, 1, 1, 1);
    float const polyline[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1};
    TC_Insert_Polyline(5, polyline);
    TC_Insert_Line(2, 2, 2, 3, 3, 3);
    // More than five lines and polylines are merged into one set.
    for (int i = 0; i < 4; ++i)
        TC_Insert_Line(i, 0, 5, i, 1, 5);
    TC_Close_Segment();
    std::string file = temp_file("seed.tsf");
    TC_Open_Segment("/src");
    Recording_Toolkit writer;
    writer.SetWriteFlags(flags);
    EXPECT_EQ(HTK_Write_Stream_File(file.c_str(), flags, &writer), TK_Complete);
    // Looks at the messages too, as a final TK_Complete does not tell whether something was
    // reported on the way.
    for (std::string const &m : writer.messages())
        ADD_FAILURE() << "reported: " << m;
    TC_Close_Segment();
    TC_Reset_System();
    return read_bytes(file);
}

/* A segment with one item of each simple geometry kind, lights, text with
 * a region, character attributes and 16-bit characters, and an image large
 * enough for JPEG, written by the scene writer. */
std::string written_primitives(int flags)
{
    TC_Reset_System();
    TC_Open_Segment("/src/model");
    TC_Insert_Marker(1, 2, 3);
    TC_Edit_Geometry_Options(TC_KInsert_Local_Light(4, 5, 6), "camera relative");
    TC_KInsert_Distant_Light(0, 0, 1);
    TC_KInsert_Line(0, 0, 0, 1, 1, 1);
    // Shared by several items: the polyline and the curve use all four points, the polygon the
    // first three.
    float const zigzag[12] = {0, 0, 0, 1, 1, 0, 2, 0, 0, 3, 1, 0};
    TC_KInsert_Polyline(4, zigzag);
    TC_KInsert_Polygon(3, zigzag);
    float const weights[4] = {1, 2, 2, 1};
    // A curve of degree 2 with four control points needs 4 + 2 + 1 = 7 knots, and one weight for
    // each point.
    float const knots[7] = {0, 0, 0, 0.5f, 1, 1, 1};
    TC_KInsert_NURBS_Curve(2, 4, zigzag, weights, knots, 0.1, 0.9);
    float const square[12] = {0, 0, 2, 1, 0, 2, 1, 1, 2, 0, 1, 2};
    TC_KInsert_Area_Light(4, square, "bright side=both");
    float const position[3] = {0, 0, 10}, target[3] = {0, 0, 0};
    TC_KInsert_Spot_Light(position, target, "camera relative,illumination cone=40 degrees,edge sharpness=10%,"
                                            "concentration=0.5");
    float const planes[4] = {0, 0, 1, -1};
    TC_KInsert_Cutting_Section(1, planes);
    // Three points on the unit circle about the origin, so the centre set explicitly for the arc
    // below agrees with them.
    float const a[3] = {1, 0, 0}, b[3] = {0, 1, 0}, c[3] = {-1, 0, 0};
    TC_KInsert_Circle(a, b, c);
    TC_Set_Circular_Center_By_Key(TC_KInsert_Circular_Arc(a, b, c), 0, 0, 0);
    TC_KInsert_Circular_Chord(a, b, c);
    TC_KInsert_Circular_Wedge(a, b, c);
    float const centre[3] = {0, 0, 0}, major[3] = {2, 0, 0}, minor[3] = {0, 1, 0};
    TC_KInsert_Ellipse(centre, major, minor);
    TC_KInsert_Elliptical_Arc(centre, major, minor, 0.25, 0.75);
    float const axis[3] = {0, 0, 1}, ortho[3] = {1, 0, 0};
    TC_KInsert_Sphere(centre, 2, axis, ortho);
    float const ends[6] = {0, 0, 0, 0, 0, 3};
    TC_KInsert_Cylinder(ends, ends + 3, 0.5, "both");
    float const radii[2] = {0.25f, 0.5f};
    TC_KInsert_PolyCylinder(3, zigzag, 2, radii, "first");
    TC_KInsert_Grid("radial", centre, major, minor, 4, 8);
    TC_Set_Text_Path(0, 1, 0);
    TC_Key text = TC_KInsert_Text(0, 0, 0, "seed");
    float const region[6] = {0, 0, 0, 4, 0, 0};
    TC_Open_Geometry(text);
    TC_Set_Text_Region(2, region, "window space,alignment=center");
    TC_Close_Geometry();
    TC_MSet_Character_Attributes(text, 1, "size=12 pt");
    TC_MSet_Character_Attributes(text, 2, "rotation=30 fixed");
    // A plain letter, then a surrogate pair, which is one character in two 16-bit units, and the
    // zero that ends the text.
    char16_t const wide[] = {u'A', char16_t(0xD83D), char16_t(0xDE00), u'\0'};
    TC_KInsert_Text_With_Encoding(1, 1, 1, "unicode", wide);
    std::vector<unsigned char> pixels(70 * 70 * 3);
    // Raises each byte by 7, and the cast wraps at 256: byte 36 is 252 and byte 37 is 3.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(i * 7);
    TC_KInsert_Image(0, 0, 0, "rgb", 70, 70, pixels.data());
    TC_Close_Segment();
    std::string file = temp_file("seed.tsf");
    TC_Open_Segment("/src");
    Recording_Toolkit writer;
    writer.SetWriteFlags(flags);
    EXPECT_EQ(HTK_Write_Stream_File(file.c_str(), flags, &writer), TK_Complete);
    for (std::string const &m : writer.messages())
        ADD_FAILURE() << "reported: " << m;
    TC_Close_Segment();
    TC_Reset_System();
    return read_bytes(file);
}

std::vector<Seed> seeds()
{
    std::vector<Seed> out;
    out.push_back({"tree_compressed.tsf", written_tree(0)});
    out.push_back({"tree_plain.tsf", written_tree(TK_Disable_Compression)});
    Raw_Stream unnamed;
    // One open record may name several levels at once, here with "$" components at the start and
    // at the end of a path.
    unnamed.header().open("$1a2/part/$00ff").close().open("$xyz/a").close().end();
    out.push_back({"unnamed_components.tsf", unnamed.bytes()});
    Raw_Stream deleted;
    // The tag follows the close of "$ab" and is the first in the stream, so index 0 in the delete
    // means that segment. "keep" remains, which the test needs because it expects at least one
    // segment.
    deleted.header().open("keep").close().open("$ab").close().tag().delete_object(0).end();
    out.push_back({"deleted_unnamed.tsf", deleted.bytes()});
    Raw_Stream reopened;
    // Tags "b" while "a" is still open, closes "a", then reopens "b" by its index from outside.
    // The last close belongs to that reopening.
    reopened.header().open("a").open("b").close().tag().close().reopen(0).close().end();
    out.push_back({"reopened.tsf", reopened.bytes()});
    out.push_back({"written_attributes.tsf", written_attributes()});
    out.push_back({"written_colours_and_modes.tsf", written_colours_and_modes()});
    out.push_back({"written_definitions.tsf", written_definitions()});
    out.push_back({"written_segment_levels.tsf", written_segment_levels()});
    // The same shapes are written twice with different flags, so the seeds hold both compressed
    // and plain forms of them.
    out.push_back({"written_polyhedra.tsf", written_polyhedra(TK_Connectivity_Compression)});
    out.push_back({"written_polyhedra_plain.tsf",
                   written_polyhedra(TK_Disable_Compression | TK_Full_Resolution_Vertices | TK_Disable_Tristrips)});
    out.push_back({"written_primitives.tsf", written_primitives(0)});
    out.push_back({"written_primitives_plain.tsf", written_primitives(TK_Disable_Compression)});
    return out;
}

TEST(SceneSeeds, EverySeedReadsIntoAFreshScene)
{
    // Builds all seeds before any is read, because the builders reset the system and would wipe
    // out a scene being read.
    std::vector<Seed> all = seeds();
    // Without the variable getenv returns null and nothing is stored. Storing comes before
    // reading, so the files are there to look at even when a seed then fails to read.
    if (char const *folder = std::getenv("TOLVAR_WRITE_SEEDS")) {
        std::filesystem::create_directories(folder);
        for (Seed const &s : all)
            ASSERT_TRUE(write_bytes((std::filesystem::path(folder) / s.name).string(), s.bytes));
    }
    for (Seed const &s : all) {
        SCOPED_TRACE(s.name);
        // Empties the scene for each seed, so that no segment, key or definition from the one
        // before can help it to read.
        TC_Reset_System();
        std::string file = temp_file(s.name);
        ASSERT_TRUE(write_bytes(file, s.bytes));
        TC_Open_Segment("/dst");
        Recording_Toolkit reader;
        EXPECT_EQ(HTK_Read_Stream_File(file.c_str(), &reader), TK_Complete);
        for (std::string const &m : reader.messages())
            ADD_FAILURE() << "reported: " << m;
        TC_Close_Segment();
        // Catches a stream that reads to its end without a message and yet creates nothing.
        EXPECT_FALSE(segments_below("/dst").empty());
    }
    TC_Reset_System();
}

} // namespace
