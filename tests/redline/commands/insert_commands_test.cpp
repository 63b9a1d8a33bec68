/*
 * The insert commands of markup items: what each leaves in its item, run
 * on one item as the tools and editors run them.
 */
#include "tests/redline/draw/drawing_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "mdreader/EBitmap.h"
#include "mdreader/EDbImage.h"
#include "redline/commands/picture_commands.h"
#include "redline/commands/shape_commands.h"
#include "redline/commands/text_commands.h"
#include "redline/draw/markup_fonts.h"
#include "redline/draw/markup_random.h"

namespace commands_test {
namespace {

using InsertCommandsTest = DrawingTest;

TEST_F(InsertCommandsTest, ArcTwiceLeavesOneArcAndRemovesTheArrowHead)
{
    add_filled();
    float const a[3] = {0, 0, 0}, b[3] = {1, 1, 0}, c[3] = {2, 0, 0};
    float const d[3] = {0, 0, 1}, e[3] = {1, 1, 1}, f[3] = {2, 0, 1};
    ECmdInsertArc first(document, item, a, b, c, true);
    run(first);
    ECmdInsertArc second(document, item, d, e, f, true);
    run(second);

    auto const arcs = contents(item, "circular arc");
    ASSERT_EQ(arcs.size(), 1u);
    float p[3][3];
    manager->TC_Show_Circular_Arc(arcs[0], p[0], p[1], p[2]);
    expect_point(p[0], d, 1e-6f, "start");
    expect_point(p[1], e, 1e-6f, "middle");
    expect_point(p[2], f, 1e-6f, "end");
    EXPECT_EQ(child(item, "Filled"), -1);
    EXPECT_EQ(visibility(item), stored_visibility("edges=on,faces=off"));

    // The full-circle form writes a circle and no arc.
    ECmdInsertArc circle(document, item, a, b, c, false);
    run(circle);
    EXPECT_TRUE(contents(item, "circular arc").empty());
    EXPECT_EQ(contents(item, "circle").size(), 1u);
}

TEST_F(InsertCommandsTest, LineKeepsTheArrowHeadAndReplacesItsLine)
{
    add_filled();
    float const a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 2, 0}, d[3] = {3, 2, 0};
    EString const path = MakeRelativeSegmentPath(document, item);
    ECmdInsertLine first(document, path, a, b);
    run(first);
    ECmdInsertLine second(document, path, c, d);
    run(second);

    auto const lines = contents(item, "line");
    ASSERT_EQ(lines.size(), 1u);
    float p[6];
    manager->TC_Show_Line(lines[0], &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
    expect_point(p, c, 1e-6f, "start");
    expect_point(p + 3, d, 1e-6f, "end");
    EXPECT_NE(child(item, "Filled"), -1);
}

TEST_F(InsertCommandsTest, PolylineAndCurveReplaceEverything)
{
    float const points[15] = {0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0};
    add_filled();
    ECmdInsertPolyline rectangle(5, document, item, points, true);
    run(rectangle);
    EXPECT_EQ(child(item, "Filled"), -1);
    auto const polylines = contents(item, "polyline");
    ASSERT_EQ(polylines.size(), 1u);
    int32_t count = 0;
    float shown[15] = {};
    manager->TC_Show_Polyline(polylines[0], &count, shown);
    ASSERT_EQ(count, 5);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(shown[i], points[i]) << i;
    manager->TC_Open_Segment_By_Key(item);
    EString pattern;
    manager->TC_Show_Line_Pattern(pattern);
    manager->TC_Close_Segment();
    EXPECT_EQ(text_of(pattern), as_stored("(----)", &ITolvarManager::TC_Set_Line_Pattern,
                                          &ITolvarManager::TC_Show_Line_Pattern));

    add_filled();
    ECmdInsertPolyline curve(3, document, item, points, false);
    run(curve);
    EXPECT_EQ(child(item, "Filled"), -1);
    EXPECT_TRUE(contents(item, "polyline").empty());
    auto const curves = contents(item, "nurbs curve");
    ASSERT_EQ(curves.size(), 1u);
    int32_t degree = 0, control = 0, knots = 0;
    TC_Show_NURBS_Curve_Count(curves[0], &degree, &control, &knots);
    EXPECT_EQ(degree, 2);
    EXPECT_EQ(control, 3);
    EXPECT_NE(rendering_options(item).find("general curve=view dependent"), std::string::npos)
        << rendering_options(item);
}

/* Writes a width x height PNG at path through the reader's own encoder. */
bool write_png(char const *path, int width, int height)
{
    mdreader::EDbImage image;
    if (!image.SetSize(width, height, EString("RGBA"), static_cast<size_t>(width) * height * 4))
        return false;
    for (size_t i = 0; i < image.GetDataSize(); ++i)
        image.GetData()[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : 40 * (i % 4) + i);
    EBitmap bitmap;
    bitmap.SetFromTolvarImage(image);
    return bitmap.SaveToFile(EString(path));
}

/* The textures defined in segment key itself, as the core lists them. */
std::vector<std::string> local_textures(ITolvarManager *manager, TC_Key key)
{
    manager->TC_Open_Segment_By_Key(key);
    TC_Begin_Local_Texture_Search();
    std::vector<std::string> names;
    char name[256];
    while (TC_Find_Texture(name))
        names.push_back(name);
    TC_End_Texture_Search();
    manager->TC_Close_Segment();
    return names;
}

TEST_F(InsertCommandsTest, ImageIsATexturedMeshWithInvisibleCornerMarkers)
{
    ASSERT_TRUE(write_png("Pic.PNG", 4, 2));
    EBitmap bitmap(EString("Pic.PNG"));
    ASSERT_TRUE(bitmap.IsValid());
    float const anchor[3] = {0, 0, 0};
    ECmdInsertImageMarkup command(document, item, anchor[0], anchor[1], anchor[2], &bitmap, 0.5f, 1.0f);
    run(command);

    auto const meshes = contents(item, "mesh");
    ASSERT_EQ(meshes.size(), 1u);
    int32_t rows = 0, columns = 0;
    TC_Show_Mesh_Size(meshes[0], &rows, &columns);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(columns, 2);
    // Lower row v = 0, upper v = 1; left u = 0, right u = 1.
    float const parameters[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    manager->TC_Open_Segment_By_Key(item);
    TC_Open_Geometry(meshes[0]);
    for (int v = 0; v < 4; ++v) {
        TC_Open_Vertex(v);
        int32_t count = 0;
        float shown[8] = {};
        TC_Show_Parameter(&count, shown);
        TC_Close_Vertex();
        ASSERT_GE(count, 2) << v;
        EXPECT_EQ(shown[0], parameters[v][0]) << v;
        EXPECT_EQ(shown[1], parameters[v][1]) << v;
    }
    TC_Close_Geometry();
    manager->TC_Close_Segment();
    // At world z 0, 1 wide and 0.5 high: lower left, lower right, upper
    // left, upper right.
    float mesh[12] = {};
    TC_Show_Mesh(meshes[0], &rows, &columns, mesh);
    EXPECT_NEAR(mesh[3] - mesh[0], 1.0f, 1e-5f);
    EXPECT_NEAR(mesh[7] - mesh[1], 0.5f, 1e-5f);
    EXPECT_NEAR(mesh[9] - mesh[6], 1.0f, 1e-5f);
    EXPECT_NEAR(mesh[10] - mesh[4], 0.5f, 1e-5f);
    for (int i = 2; i < 12; i += 3)
        EXPECT_EQ(mesh[i], 0.0f) << i;

    EXPECT_EQ(contents(item, "marker").size(), 4u);
    EXPECT_EQ(contents(item, "image").size(), 1u);
    manager->TC_Open_Segment_By_Key(item);
    EString colour;
    manager->TC_Show_Color(colour);
    manager->TC_Close_Segment();
    EXPECT_NE(text_of(colour).find("pic.png"), std::string::npos) << text_of(colour);
    EXPECT_EQ(visibility(item),
              stored_visibility("faces=on, images=off, edges=off, markers=off, cutting plane=off, lights=off"));
    auto const &textures = model->GetTextureList();
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_EQ(text_of(textures[0]), "pic.png");
}

TEST_F(InsertCommandsTest, ApostropheInTheFileNameStaysInTheTextureName)
{
    ASSERT_TRUE(write_png("O'Neil.png", 4, 2));
    EBitmap bitmap(EString("O'Neil.png"));
    ASSERT_TRUE(bitmap.IsValid());
    ECmdInsertImageMarkup command(document, item, 0, 0, 0, &bitmap, 0, 0);
    run(command);

    ASSERT_EQ(model->GetTextureList().size(), 1u);
    EXPECT_EQ(text_of(model->GetTextureList()[0]), "o'neil.png");
    // The picture is defined under that name and the faces use it.
    std::vector<std::string> const names = local_textures(manager, item);
    ASSERT_EQ(names.size(), 1u);
    // The core writes a name that needs it between back quotes.
    EXPECT_EQ(names[0], "`o'neil.png`");
    EXPECT_EQ(contents(item, "mesh").size(), 1u);
    // The faces take that texture: the colour names it whole.
    EString colour;
    manager->TC_Open_Segment_By_Key(item);
    manager->TC_Show_One_Color("faces", colour);
    manager->TC_Close_Segment();
    EXPECT_NE(std::string(colour.GetAsUTF8()).find("o'neil.png"), std::string::npos) << colour.GetAsUTF8();
}

/* A picture's file name is bytes, not always UTF-8: the texture the item
 * defines, the faces that use it and the model's texture list name it by
 * those very bytes (in lower case), whether they are UTF-8 or a lone byte
 * of another encoding. */
TEST_F(InsertCommandsTest, AFileNameThatIsNotUtf8NamesTheTextureByItsBytes)
{
    struct Case {
        char const *file;
        char const *texture;
    };
    Case const cases[] = {
        {"Caf\xE9.png", "caf\xe9.png"},         // Latin-1: a lone byte, not UTF-8
        {"Caf\xC3\xA9.png", "caf\xc3\xa9.png"}, // the same name in UTF-8
        {"\xFF\xFE.png", "\xff\xfe.png"},       // bytes no UTF-8 holds
    };
    int number = 0;
    for (Case const &c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(write_png(c.file, 4, 2));
        EBitmap bitmap{EString(c.file)};
        ASSERT_TRUE(bitmap.IsValid());
        // An item of its own for each picture.
        manager->TC_Open_Segment_By_Key(item);
        TC_Key const own = manager->TC_KOpen_Segment(("stamp_" + std::to_string(++number)).c_str());
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        ECmdInsertStamp command(document, own, 0, 0, 0, &bitmap);
        run(command);
        std::remove(c.file);

        std::vector<std::string> listed;
        for (EString const &name : model->GetTextureList())
            listed.push_back(text_of(name));
        EXPECT_NE(std::find(listed.begin(), listed.end(), c.texture), listed.end());
        std::vector<std::string> const names = local_textures(manager, own);
        manager->TC_Open_Segment_By_Key(own);
        EString colour;
        manager->TC_Show_One_Color("faces", colour);
        manager->TC_Close_Segment();
        ASSERT_EQ(names.size(), 1u);
        // The core writes a name beyond the plain letters between back
        // quotes.
        EXPECT_EQ(names[0], std::string("`") + c.texture + "`");
        EXPECT_NE(text_of(colour).find(c.texture), std::string::npos) << text_of(colour);
    }
}

TEST_F(InsertCommandsTest, InvalidOrDamagedBitmapLeavesTheItemAlone)
{
    {
        std::ofstream damaged("Damaged.png", std::ios::binary);
        damaged << "\x89PNG\r\n\x1a\n not really";
    }
    float const a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
    ECmdInsertLine line(document, MakeRelativeSegmentPath(document, item), a, b);
    run(line);
    for (char const *file : {"Damaged.png", "Missing.png"}) {
        EBitmap bitmap{EString(file)};
        ASSERT_FALSE(bitmap.IsValid()) << file;
        ECmdInsertImageMarkup image(document, item, 0, 0, 0, &bitmap, 1, 1);
        run(image);
        ECmdInsertStamp stamp(document, item, 0, 0, 0, &bitmap);
        run(stamp);
        EXPECT_EQ(contents(item, "line").size(), 1u) << file;
        EXPECT_TRUE(contents(item, "mesh").empty()) << file;
    }
    EXPECT_TRUE(model->GetTextureList().empty());
}

TEST_F(InsertCommandsTest, StampKeepsTheCameraOfItsMoment)
{
    ASSERT_TRUE(write_png("Stamp.png", 4, 2));
    EBitmap bitmap(EString("Stamp.png"));
    ECmdInsertStamp command(document, item, 0, 0, 0, &bitmap);
    run(command);
    EXPECT_EQ(contents(item, "mesh").size(), 1u);
    EXPECT_EQ(contents(item, "marker").size(), 4u);
    EXPECT_EQ(visibility(item), stored_visibility("images=off, edges=off, markers=off, cutting plane=off, lights=off"));
    EXPECT_NE(rendering_options(item).find("no camera"), std::string::npos) << rendering_options(item);
    EXPECT_EQ(manager->TC_QShow_Existence(pathname(item).c_str(), "camera"), 1);
    EXPECT_EQ(text_of(model->GetTextureList().at(0)), "stamp.png");
}

TEST_F(InsertCommandsTest, PlaceTextWritesWrapOptionsAlignmentAndText)
{
    struct Case {
        bool leader;
        bool left;
        char const *alignment;
    };
    Case const cases[] = {{false, false, "<^"}, {true, true, "<^"}, {true, false, ">^"}};
    set_font(comment, "name=arial, size=0.02 oru");
    for (Case const &c : cases) {
        float const tip[3] = {0.1f, 0, 0}, anchor[3] = {0.5f, 0, 0}, position[3] = {0.5f, 0.1f, 0};
        ECmdPlaceText command(document, item, c.leader, tip, anchor, position, c.left, EString(""), true,
                              EString("10"), 0, 0, 120, 40);
        run(command);
        EXPECT_EQ(texts(item), std::vector<std::string>{" "});
        EXPECT_EQ(option(item, "autowrap"), "on");
        EXPECT_EQ(option(item, "wrapformat"), "10");
        manager->TC_Open_Segment_By_Key(item);
        EString raw, alignment;
        manager->TC_Show_One_User_Option("wrapsize", raw);
        manager->TC_Show_Text_Alignment(alignment);
        manager->TC_Close_Segment();
        EXPECT_EQ(text_of(raw), "'120 40'");
        EXPECT_EQ(text_of(alignment), as_stored(c.alignment, &ITolvarManager::TC_Set_Text_Alignment,
                                                &ITolvarManager::TC_Show_Text_Alignment));

        auto const markers = contents(item, "marker");
        auto const lines = contents(item, "line");
        if (!c.leader) {
            EXPECT_TRUE(markers.empty());
            EXPECT_TRUE(lines.empty());
            EXPECT_EQ(child(item, "Filled"), -1);
            continue;
        }
        ASSERT_EQ(markers.size(), 1u);
        float marker[3];
        manager->TC_Show_Marker(markers[0], &marker[0], &marker[1], &marker[2]);
        expect_point(marker, tip, 1e-6f, "tip marker");
        // The line stops one text size (0.02) short of the tip.
        ASSERT_EQ(lines.size(), 1u);
        float p[6];
        manager->TC_Show_Line(lines[0], &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
        float const start[3] = {0.12f, 0, 0};
        expect_point(p, start, 1e-6f, "line start");
        expect_point(p + 3, anchor, 1e-6f, "line end");
        EXPECT_NE(child(item, "Filled"), -1);
    }
}

TEST_F(InsertCommandsTest, LeaderIsRewrittenAndTheTextStays)
{
    set_font(comment, "name=arial, size=0.02 oru");
    float const tip[3] = {0, 0, 0}, anchor[3] = {0.5f, 0, 0}, position[3] = {0.5f, 0.1f, 0};
    ECmdPlaceText text(document, item, true, tip, anchor, position, false, EString("hello"), false, EString("0"), 0,
                       0, 0, 0);
    run(text);
    float const new_tip[3] = {0, 0.3f, 0};
    ECmdInsertLeader leader(document, item, new_tip, anchor);
    run(leader);

    EXPECT_EQ(texts(item), std::vector<std::string>{"hello"});
    // The tip marker written in the item by the text stays; the leader's
    // own marker lies in "leader_marker".
    TC_Key const marker_segment = child(item, "leader_marker");
    ASSERT_NE(marker_segment, -1);
    auto const markers = contents(marker_segment, "marker");
    ASSERT_EQ(markers.size(), 1u);
    float marker[3];
    manager->TC_Show_Marker(markers[0], &marker[0], &marker[1], &marker[2]);
    expect_point(marker, new_tip, 1e-6f, "tip");
    auto const lines = contents(item, "line");
    ASSERT_EQ(lines.size(), 1u);
    float p[6];
    manager->TC_Show_Line(lines[0], &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
    // From tip - 0.02 d (d from the anchor to the tip) to the anchor.
    float const length = std::hypot(0.5f, 0.3f);
    float const start[3] = {0.02f * 0.5f / length, 0.3f - 0.02f * 0.3f / length, 0};
    expect_point(p, start, 1e-6f, "line start");
    expect_point(p + 3, anchor, 1e-6f, "line end");
    TC_Key const filled = child(item, "Filled");
    ASSERT_NE(filled, -1);
    EXPECT_EQ(contents(filled, "polygon").size(), 1u);
}

/* The arcs of a cloud item: start, middle and end in viewpoint
 * coordinates, in drawing order. */
struct Arc {
    float start[3], middle[3], end[3];
};

class CloudTest : public InsertCommandsTest {
protected:
    std::vector<Arc> arcs(TC_Key key)
    {
        std::vector<Arc> out;
        for (TC_Key arc : contents(key, "circular arc")) {
            Arc a;
            float w[3][3];
            manager->TC_Show_Circular_Arc(arc, w[0], w[1], w[2]);
            to_viewpoint(w[0], a.start);
            to_viewpoint(w[1], a.middle);
            to_viewpoint(w[2], a.end);
            out.push_back(a);
        }
        return out;
    }
};

TEST_F(CloudTest, OutlineTenByTwoHasFiveArcsOnTopAndBottomAndOneOnEachSide)
{
    float const s = 0.02f;
    // The offsets the outline will draw, read from the same seeded
    // sequence beforehand.
    SeedMarkupRandom(7);
    int const r0 = MarkupRandom() % 100;
    SeedMarkupRandom(7);
    float const corner[3] = {0.2f, 0.1f, 0};
    InsertCloudOutline(view, item, corner, 10 * s, 2 * s, 0, s);
    EXPECT_EQ(MarkupRandomDraws(), 16u);

    auto const drawn = arcs(item);
    ASSERT_EQ(drawn.size(), 12u);
    // Chord lines half a scallop inside the corner; steps (W - s) / 5.
    float const h = s / 2, e = 0.2f * s, dx = 9 * s / 5;
    float const x0 = corner[0] - h, y0 = corner[1] - h, y1 = y0 - s, x1 = x0 - 9 * s;
    float const first_start[3] = {x0 + e, y0, 0};
    float const first_middle[3] = {x0 + e - dx / 2, y0 + h + r0 * s / 200, 0};
    float const first_end[3] = {x0 - dx - e, y0, 0};
    expect_point(drawn[0].start, first_start, 1e-5f, "first start");
    expect_point(drawn[0].middle, first_middle, 1e-5f, "first middle");
    expect_point(drawn[0].end, first_end, 1e-5f, "first end");
    // Each side's last arc ends on its chord line; top and bottom run right
    // to left, the sides top to bottom.
    EXPECT_NEAR(drawn[4].end[1], y0, 1e-5f);
    EXPECT_NEAR(drawn[9].end[1], y1, 1e-5f);
    EXPECT_NEAR(drawn[5].start[1], y1, 1e-5f);
    EXPECT_LT(drawn[9].end[0], drawn[5].start[0]);
    EXPECT_NEAR(drawn[10].start[0], x0, 1e-5f);
    EXPECT_NEAR(drawn[10].end[0], x0, 1e-5f);
    EXPECT_NEAR(drawn[11].start[0], x1, 1e-5f);
    EXPECT_LT(drawn[10].end[1], drawn[10].start[1]);
    // The scallops bulge outwards.
    EXPECT_GT(drawn[2].middle[1], y0);
    EXPECT_LT(drawn[7].middle[1], y1);
    EXPECT_GT(drawn[10].middle[0], x0);
    EXPECT_LT(drawn[11].middle[0], x1);
}

TEST_F(CloudTest, OutlineOfSizeZeroDrawsAtTheDefaultSizeAndEnds)
{
    float const d = kDefaultMarkupTextSize;
    float const corner[3] = {0, 0, 0};
    SeedMarkupRandom(1);
    InsertCloudOutline(view, item, corner, 10 * d, 2 * d, 0, 0);
    EXPECT_EQ(arcs(item).size(), 12u);
    EXPECT_EQ(MarkupRandomDraws(), 16u);
}

/* An item whose font gives no size in object-relative units draws its
 * text at the size it inherits; its cloud's scallops take the height of
 * one line of that text as the view draws it, measured here on the view's
 * display below its scene (window units, 2 across) and turned into
 * viewpoint units. */
TEST_F(CloudTest, CloudOfAnItemWithoutTextSizeTakesTheHeightOfItsDrawnLine)
{
    ASSERT_EQ(FindMarkupFont(nullptr, item), 0.0f);
    float x = 0, y = 0;
    manager->TC_Open_Segment_By_Key(view->GetSceneKey());
    manager->TC_Compute_Text_Extent(".", EString("."), &x, &y);
    float a[3] = {0, 0, 0}, b[3] = {0, y, 0};
    manager->TC_Compute_Coordinates(".", "local window", a, "viewpoint", a);
    manager->TC_Compute_Coordinates(".", "local window", b, "viewpoint", b);
    manager->TC_Close_Segment();
    float const d = std::fabs(b[1] - a[1]);
    ASSERT_GT(d, 0) << "the scene's text has a height on the display";
    SeedMarkupRandom(3);
    ECmdInsertCloud cloud(document, item, 0, 0, 0, 10 * d, 2 * d, nullptr, false, EString(""), 0, 0, 0, 0,
                          EString("note"), false);
    run(cloud);
    // The cloud is (10 + 2.333) d wide and 4 d high: 6 arcs on top and
    // bottom, 2 on each side.
    EXPECT_EQ(arcs(item).size(), 16u);
    EXPECT_EQ(MarkupRandomDraws(), 2u * 7 + 2u * 3);
    EXPECT_EQ(texts(item), std::vector<std::string>{"note"});
    EXPECT_EQ(contents(item, "marker").size(), 4u);
    EXPECT_EQ(option(item, "wrapformat"), "0");
}

/* A plain cloud is given no text: it holds its outline and its corner
 * markers, and no text of any kind. */
TEST_F(CloudTest, ACloudGivenNoTextHoldsNone)
{
    set_font(comment, "name=arial, size=0.02 oru");
    float const d = 0.02f;
    ECmdInsertCloud cloud(document, item, 0, 0, 0, 10 * d, 2 * d, nullptr, false, EString(""), 0, 0, 0, 0,
                          EString(""), false);
    run(cloud);
    EXPECT_EQ(arcs(item).size(), 16u);
    EXPECT_TRUE(contents(item, "text").empty());
    EXPECT_EQ(contents(item, "marker").size(), 4u);
}

TEST_F(CloudTest, LeaderTipLeftAndBelowPutsTheBoxRightAndAbove)
{
    set_font(comment, "name=arial, size=0.02 oru");
    float const s = 0.02f, w = 0.1f, h = 0.04f;
    float const tip[3] = {-0.3f, -0.2f, 0};
    ECmdInsertCloud cloud(document, item, 0, 0, 0, w, h, tip, true, EString("1"), 0, 0, 100, 50, EString("x"),
                          false);
    run(cloud);

    TC_Key const marker_segment = child(item, "leader_marker");
    ASSERT_NE(marker_segment, -1);
    ASSERT_EQ(contents(marker_segment, "marker").size(), 1u);
    EXPECT_NE(child(item, "Filled"), -1);
    EXPECT_EQ(contents(item, "line").size(), 1u);
    auto const markers = contents(item, "marker");
    ASSERT_EQ(markers.size(), 4u);
    float q[4][3];
    for (int i = 0; i < 4; ++i) {
        float world[3];
        manager->TC_Show_Marker(markers[i], &world[0], &world[1], &world[2]);
        to_viewpoint(world, q[i]);
    }
    // Q0 and Q1 moved to P.x + L - tw; Q2 and Q3 at P.x + L; above P.
    float const L = w + 2.333f * s;
    EXPECT_NEAR(q[0][0], L - w, 1e-5f);
    EXPECT_NEAR(q[1][0], L - w, 1e-5f);
    EXPECT_NEAR(q[2][0], L, 1e-5f);
    EXPECT_NEAR(q[3][0], L, 1e-5f);
    EXPECT_NEAR(q[0][1], h, 1e-5f);
    EXPECT_NEAR(q[1][1], 0, 1e-5f);
    EXPECT_EQ(option(item, "wrapsize"), "100 50");
}

TEST_F(CloudTest, CloudWithoutSizeOrTextWritesNothing)
{
    float const a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
    ECmdInsertLine line(document, MakeRelativeSegmentPath(document, item), a, b);
    run(line);
    ECmdInsertCloud cloud(document, item, 0, 0, 0, 0, 0, nullptr, false, EString(""), 0, 0, 0, 0, EString(" "), false);
    run(cloud);
    EXPECT_EQ(contents(item, "line").size(), 1u);
    EXPECT_TRUE(contents(item, "circular arc").empty());
    EXPECT_FALSE(has_option(item, "autowrap"));
}

} // namespace
} // namespace commands_test
