/*
 * geometry_records_test.cpp - markers, lights, lines, polylines, NURBS
 * curves, cutting sections, circles, ellipses, spheres, cylinders,
 * polycylinders and grids between stream records and the scene: the
 * option texts of lights, the choices Interpret makes, and a whole file
 * holding one item of each kind read back into a fresh segment.
 */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/stream/binding/binding_support.h"
#include "graphics/stream/binding/geometry_handlers.h"
#include "tests/graphics/stream/binding/binding_test_support.h"
#include "tests/graphics/stream/binding/scene_stream_support.h"

namespace {

/* A toolkit that reports an older graphics-system version. */
class Versioned_Toolkit : public Capturing_Toolkit {
public:
    // Sets the inherited graphics-system version directly, with no stream involved.
    explicit Versioned_Toolkit(int version) { m_tolvar_version = version; }
};

// Keeps "/geometry" open around each test, so Execute and the insert calls have a segment to put
// items in. A test that closes it must open it again before it ends, because TearDown closes it
// once more.
class GeometryRecords : public Scene_Test {
protected:
    void SetUp() override
    {
        Scene_Test::SetUp();
        TC_Open_Segment("/geometry");
    }
    // The segment is closed before the base class takes the scene down, the reverse of the order
    // in SetUp.
    void TearDown() override
    {
        TC_Close_Segment();
        Scene_Test::TearDown();
    }
    // Counts the geometry in a segment, by default the open one. The search is ended before
    // returning, so the helper can be called between other steps of a test.
    static int32_t items(char const *path = ".")
    {
        int32_t count = 0;
        TC_Begin_Contents_Search(path, "geometry");
        TC_Show_Contents_Count(&count);
        TC_End_Contents_Search();
        return count;
    }
    // Gives the key of the item the toolkit last inserted. It starts at -1, so a call that stores
    // nothing is caught by the checks against -1 in the tests.
    static ID_Key last_key(BStreamFileToolkit &tk)
    {
        ID_Key key = -1;
        EXPECT_EQ(tk.GetLastKey(key), TK_Normal);
        return key;
    }

    Capturing_Toolkit tk;
};

// Goes from options to text, then through the core and back into a second record. The two units
// differ, degrees for the cone and percent for the sharpness, so mixing them up would show.
TEST_F(GeometryRecords, SpotLightOptionsMakeTheCoreTextAndReadBackTheSame)
{
    int const options = TKO_Spot_Camera_Relative | TKO_Spot_Outer_Degrees | TKO_Spot_Inner_Percent |
                        TKO_Spot_Concentration;
    std::string text;
    ASSERT_TRUE(HTK_Spot_Light::options_text(options, 30, 5, 0.5f, &text));
    EXPECT_EQ(text, "camera relative,illumination cone=30 degrees,edge sharpness=5%,concentration=0.5");

    HTK_Spot_Light light;
    light.SetPosition(0, 0, 5);
    light.SetTarget(0, 0, 0);
    light.SetOptions(options);
    light.SetOuter(30);
    light.SetInner(5);
    light.SetConcentration(0.5f);
    ASSERT_EQ(light.Execute(tk), TK_Normal);
    ID_Key key = last_key(tk);
    ASSERT_NE(key, -1);

    // A separate record is used so that the values compared must have come from the core and not
    // from the setters above.
    HTK_Spot_Light back;
    ASSERT_EQ(back.Interpret(tk, key, 0), TK_Normal);
    EXPECT_EQ(back.GetOptions(), options);
    EXPECT_FLOAT_EQ(back.GetOuter(), 30);
    EXPECT_FLOAT_EQ(back.GetInner(), 5);
    EXPECT_FLOAT_EQ(back.GetConcentration(), 0.5f);
    EXPECT_FLOAT_EQ(back.GetPosition()[2], 5);
}

// Here the option bits are what is checked: they must name the unit that was in the text. The
// numbers themselves are parsed but not compared.
TEST_F(GeometryRecords, SpotLightTextsOfEveryUnitParseBack)
{
    struct Case {
        int options;
        char const *text;
    };
    Case const cases[] = {
        {0, ""},
        {TKO_Spot_Outer_Field, "illumination cone=0.25 fru"},
        {TKO_Spot_Inner_Degrees, "edge sharpness=2 degrees"},
        {TKO_Spot_Inner_Field | TKO_Spot_Concentration, "edge sharpness=2 fru,concentration=3"},
        {TKO_Spot_Camera_Relative, "camera relative"},
    };
    for (Case const &c : cases) {
        // Starts at -1 so the empty text proves that parse_options writes 0 and does not merely
        // leave the variable alone.
        int options = -1;
        float cone = 0, sharpness = 0, concentration = 0;
        ASSERT_TRUE(HTK_Spot_Light::parse_options(c.text, &options, &cone, &sharpness, &concentration))
            << c.text;
        EXPECT_EQ(options, c.options) << c.text;
    }
    // The bad texts are a number without a unit, two unknown units, and an option name without a
    // value.
    char const *const bad[] = {"illumination cone=30", "illumination cone=30 lightyears",
                               "edge sharpness=5 miles", "illumination"};
    for (char const *text : bad) {
        int options = 0;
        float v[3] = {};
        EXPECT_FALSE(HTK_Spot_Light::parse_options(text, &options, v, v + 1, v + 2)) << text;
    }
}

TEST_F(GeometryRecords, SpotLightWithConeUnitsThreeFailsAndInsertsNothing)
{
    HTK_Spot_Light light;
    light.SetTarget(0, 0, -1);
    // Sets both bits of the cone's unit at once, a combination that names no unit.
    light.SetOptions(0x03);
    light.SetOuter(30);
    EXPECT_EQ(light.Execute(tk), TK_Error);
    // The options must be turned into text before anything is inserted. If the order were
    // reversed, a light would be left behind after the error.
    EXPECT_EQ(items(), 0);
}

TEST_F(GeometryRecords, AreaLightBrightSides)
{
    // Starts as "x" so that the empty result for side 0 shows the text was really cleared.
    std::string text = "x";
    ASSERT_TRUE(HTK_Area_Light::bright_side_text(0, &text));
    EXPECT_EQ(text, "");
    // The sides run from 0 to 3, so 4 is the first value refused.
    EXPECT_FALSE(HTK_Area_Light::bright_side_text(4, &text));

    float const square[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    for (int side = 0; side < 4; ++side) {
        HTK_Area_Light light;
        ASSERT_TRUE(light.SetPoints(4, square));
        light.SetOptions(side);
        ASSERT_EQ(light.Execute(tk), TK_Normal);
        ID_Key key = last_key(tk);
        // The count is asked for because the core's call returns it along with the options. Just
        // the text is used here.
        std::string shown = binding::show_text([key](char *out) {
            int32_t count = 0;
            TC_Show_Area_Light_Count(key, &count, out);
        });
        // Side 0 stores no option in the core, and Interpret must still turn that empty text back
        // into 0.
        if (side == 0) {
            EXPECT_EQ(shown, "");
        }
        HTK_Area_Light back;
        ASSERT_EQ(back.Interpret(tk, key, 0), TK_Normal);
        EXPECT_EQ(back.GetOptions(), side) << shown;
        EXPECT_EQ(back.GetCount(), 4);
    }
    int side = 0;
    ASSERT_TRUE(HTK_Area_Light::parse_bright_side("bright side=both", &side));
    EXPECT_EQ(side, 3);
    EXPECT_FALSE(HTK_Area_Light::parse_bright_side("bright side=", &side));

    HTK_Area_Light bad;
    ASSERT_TRUE(bad.SetPoints(4, square));
    bad.SetOptions(7);
    // The loop has already inserted four lights, so the check compares counts before and after
    // instead of expecting zero.
    int32_t before = items();
    EXPECT_EQ(bad.Execute(tk), TK_Error);
    EXPECT_EQ(items(), before);
}

// The first two rows differ in radius alone, so the radius has no say in the bit. The last two
// rows change one vector each, which shows that both the axis and the ortho vector must match the
// defaults.
TEST_F(GeometryRecords, SphereKeepsTheDefaultOrientationBitOnlyForTheDefaultVectors)
{
    struct Case {
        float axis[3];
        float ortho[3];
        float radius;
        bool default_bit;
    };
    Case const cases[] = {
        {{0, 1, 0}, {1, 0, 0}, 1, true},
        {{0, 1, 0}, {1, 0, 0}, 2.5f, true},
        {{0, 0, 1}, {1, 0, 0}, 1, false},
        {{0, 1, 0}, {0, 0, 1}, 2, false},
    };
    for (Case const &c : cases) {
        float const centre[3] = {1, 2, 3};
        ID_Key key = TC_KInsert_Sphere(centre, c.radius, c.axis, c.ortho);
        ASSERT_NE(key, -1);
        HTK_Sphere sphere;
        ASSERT_EQ(sphere.Interpret(tk, key, 0), TK_Normal);
        EXPECT_EQ((sphere.GetOptions() & 0x01) != 0, c.default_bit) << c.radius;
        EXPECT_FLOAT_EQ(sphere.GetRadius(), c.radius);
        // Compared with a small tolerance, since the core may hand back vectors that differ in the
        // last digits.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(sphere.GetAxis()[i], c.axis[i], 1e-6);
    }
}

// The same curve is interpreted for the current target and for an old one. The current target gets
// no optional parts, while the old one gets weights, knots and both parameters spelled out.
TEST_F(GeometryRecords, NurbsCurveForOldTargetsCarriesKnotsAndBothParameters)
{
    float const points[12] = {0, 0, 0, 1, 1, 0, 2, 0, 0, 3, 1, 0};
    // Degree 2 with four points, no weights, no knots and the full range from 0 to 1, so there is
    // nothing optional to record.
    ID_Key key = TC_KInsert_NURBS_Curve(2, 4, points, nullptr, nullptr, 0, 1);
    ASSERT_NE(key, -1);

    HTK_NURBS_Curve now;
    ASSERT_EQ(now.Interpret(tk, key, 0), TK_Normal);
    EXPECT_EQ(now.GetOptions(), 0); // the core holds no weights or knots of its own

    Capturing_Toolkit old;
    // The target version is set before Interpret, since that is when the optional parts are
    // chosen.
    old.SetTargetVersion(649);
    HTK_NURBS_Curve curve;
    ASSERT_EQ(curve.Interpret(old, key, 0), TK_Normal);
    EXPECT_EQ(curve.GetOptions(), NC_HAS_WEIGHTS | NC_HAS_KNOTS | NC_HAS_START | NC_HAS_END);
    // A curve has one knot for each point plus its degree plus one, here 4 + 2 + 1 = 7.
    ASSERT_EQ(curve.GetKnotCount(), 4 + 2 + 1);
    // The filled-in knots are evenly spaced, 0 to 6, and the weights below are all 1, which
    // describes a curve without weighting.
    for (int i = 0; i < 7; ++i)
        EXPECT_FLOAT_EQ(curve.GetKnots()[i], float(i));
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(curve.GetWeights()[i], 1.0f);

    // A piece of the curve sets the parameter bits for any target.
    ID_Key piece = TC_KInsert_NURBS_Curve(2, 4, points, nullptr, nullptr, 0.25, 1);
    HTK_NURBS_Curve part;
    ASSERT_EQ(part.Interpret(tk, piece, 0), TK_Normal);
    // Just the start bit is set, as the curve begins at 0.25 but still ends at 1, the end of the
    // full range.
    EXPECT_EQ(part.GetOptions(), NC_HAS_START);
    EXPECT_FLOAT_EQ(part.GetStartValue(), 0.25f);
}

TEST_F(GeometryRecords, CylinderCapsByIndexAndUnknownCapsByteFails)
{
    float const axis[6] = {0, 0, 0, 0, 0, 2};
    // The position of a word is the caps value expected for it, so "second" at index 2 must read
    // back as 2. Changing the order here changes the test.
    char const *const words[] = {"none", "first", "second", "both"};
    for (int caps = 0; caps < 4; ++caps) {
        ID_Key key = TC_KInsert_Cylinder(axis, axis + 3, 1, words[caps]);
        ASSERT_NE(key, -1);
        HTK_Cylinder cylinder;
        ASSERT_EQ(cylinder.Interpret(tk, key, 0), TK_Normal);
        EXPECT_EQ(cylinder.GetCaps(), caps) << words[caps];
    }
    HTK_Cylinder bad;
    bad.SetAxis(axis);
    bad.SetRadius(1);
    // The first value after the four known ones, which must be refused before the cylinder is
    // inserted.
    bad.SetCaps(4);
    int32_t before = items();
    EXPECT_EQ(bad.Execute(tk), TK_Error);
    EXPECT_EQ(items(), before);
}

// Runs the same tube on both sides of the limit, 849 and 850. The tube itself is inserted in both
// cases; the version decides just whether its end normal goes with it.
TEST_F(GeometryRecords, PolyCylinderEndNormalsNeedVersion850)
{
    float const points[9] = {0, 0, 0, 0, 0, 1, 0, 1, 1};
    float const radius = 0.25f;
    float const start[3] = {0, 0, -1};
    for (int version : {849, 850}) {
        Versioned_Toolkit versioned(version);
        HTK_PolyCylinder tube;
        ASSERT_EQ(tube.SetPoints(3, points), 0);
        // One radius serves the three points, and it must still be a single radius when read back
        // below.
        ASSERT_EQ(tube.SetRadii(1, &radius), 0);
        tube.SetEndNormal(0, start);
        // Adds to the options already there, so that bits kept by the earlier setters survive.
        // First_Normal marks the start normal as present, and 0x03 asks for caps at both ends.
        tube.SetCylinderOptions(tube.GetCylinderOptions() | TK_PolyCylinder::First_Normal | 0x03);
        ASSERT_EQ(tube.Execute(versioned), TK_Normal);
        ID_Key key = last_key(versioned);
        ASSERT_NE(key, -1);

        // The start normal lands on face 0 only for 850 and later.
        float normal[3] = {9, 9, 9};
        // A face can be opened only inside its open geometry, so the closes below run in the
        // reverse order.
        TC_Open_Geometry(key);
        TC_Open_Face(0);
        TC_Show_Normal(&normal[0], &normal[1], &normal[2]);
        TC_Close_Face();
        TC_Close_Geometry();
        EXPECT_FLOAT_EQ(normal[2], version >= 850 ? -1.0f : 9.0f) << version;

        HTK_PolyCylinder back;
        ASSERT_EQ(back.Interpret(tk, key, 0), TK_Normal);
        // Masked to the two cap bits, because the other option bits are not what this check is
        // about.
        EXPECT_EQ(back.GetCylinderOptions() & 0x03, 0x03);
        EXPECT_EQ(back.GetPointCount(), 3);
        EXPECT_EQ(back.GetRadiusCount(), 1);
    }
}

// A text path is an attribute of a segment and not an item in it. Executing one must therefore
// leave the toolkit's last key as it was.
TEST_F(GeometryRecords, TextPathOutsideAnItemSetsTheOpenSegment)
{
    HTK_Point path('|');
    path.SetPoint(0, 1, 0);
    // A made-up key that no insert is involved in, so it can be recognized afterwards.
    tk.SetLastKey(12345);
    ASSERT_EQ(path.Execute(tk), TK_Normal);
    float x = 0, y = 0, z = 0;
    TC_Show_Text_Path(&x, &y, &z);
    EXPECT_FLOAT_EQ(y, 1);
    // Differs from the planted key, so a GetLastKey that stores nothing would fail the comparison.
    ID_Key key = -2;
    tk.GetLastKey(key);
    EXPECT_EQ(key, 12345);
}

// The four classes each serve several opcodes and choose the insert by opcode. One they do not
// know must end in an error with the segment still empty.
TEST_F(GeometryRecords, UnsupportedOpcodesFailWithoutInserting)
{
    HTK_Point point('Z');
    HTK_Polypoint poly('Z');
    HTK_Circle circle('Z');
    HTK_Ellipse ellipse('Z');
    BBaseOpcodeHandler *handlers[] = {&point, &poly, &circle, &ellipse};
    for (BBaseOpcodeHandler *h : handlers)
        EXPECT_EQ(h->Execute(tk), TK_Error);
    EXPECT_EQ(items(), 0);
}

// Clones are made through the base class from the handlers in a toolkit's table, so the test sees
// them as a caller that knows just the opcode would.
TEST_F(GeometryRecords, ClonesKeepTheirOpcode)
{
    HStreamFileToolkit table;
    unsigned char const opcodes[] = {'X', '.', 'd', '|', 'l', 'L', 'G', 'N', 'A', 'a', '^',
                                     '/', 'C', 'c', '\\', 'w', 'E', 'e', 0x1A, 'Y', 'Q', 'g'};
    for (unsigned char op : opcodes) {
        BBaseOpcodeHandler *clone = nullptr;
        ASSERT_EQ(table.GetOpcodeHandler(op)->Clone(table, &clone), TK_Normal) << int(op);
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(clone->Opcode(), op);
        // Compares the real classes. A class that merely inherited Clone from its parent could
        // give the right opcode and still be the wrong type.
        EXPECT_EQ(typeid(*clone), typeid(*table.GetOpcodeHandler(op))) << int(op);
        // The caller owns a clone, while the handler it was made from stays with the table.
        delete clone;
    }
}

/* ---- one item of each kind through a whole file ------------------------------------------- */

std::string numbers(float const *v, int n)
{
    std::string out;
    char text[32];
    for (int i = 0; i < n; ++i) {
        std::snprintf(text, sizeof text, "%.4g ", double(v[i]));
        out += text;
    }
    return out;
}

/* The item of key as a line of text through the core's Show_ entries. */
std::string describe(std::string const &type, ID_Key key)
{
    // Zeroed, so slots a Show call leaves alone print the same on both sides. The array is shared
    // out by fixed offsets, such as weights at 20 and knots at 30 for a curve, so items must stay
    // small: a curve of more than six points would run its coordinates into the weights.
    float v[64] = {};
    int32_t n = 0, m = 0;
    std::string text;
    if (type == "marker") {
        TC_Show_Marker(key, v, v + 1, v + 2);
        return type + " " + numbers(v, 3);
    }
    if (type == "local light" || type == "distant light") {
        if (type == "local light")
            TC_Show_Local_Light(key, v, v + 1, v + 2);
        else
            TC_Show_Distant_Light(key, v, v + 1, v + 2);
        text = binding::show_text([key](char *out) { TC_Show_Geometry_Options(key, out); });
        return type + " " + numbers(v, 3) + text;
    }
    if (type == "line") {
        TC_Show_Line(key, v, v + 1, v + 2, v + 3, v + 4, v + 5);
        return type + " " + numbers(v, 6);
    }
    if (type == "polyline" || type == "polygon") {
        if (type == "polyline")
            TC_Show_Polyline(key, &n, v);
        else
            TC_Show_Polygon(key, &n, v);
        return type + " " + numbers(v, 3 * n);
    }
    if (type == "nurbs curve") {
        int32_t degree = 0;
        float start = 0, end = 0;
        TC_Show_NURBS_Curve(key, &degree, &n, v, v + 20, v + 30, &start, &end);
        // The knot count is not returned by the core but worked out as points plus degree plus
        // one.
        return type + " " + std::to_string(degree) + " " + numbers(v, 3 * n) + numbers(v + 20, n) +
               numbers(v + 30, n + degree + 1) + numbers(&start, 1) + numbers(&end, 1);
    }
    if (type == "area light") {
        // Captures by reference because the call fills n and v as well as the text, and both are
        // needed in the next line.
        text = binding::show_text([&](char *out) { TC_Show_Area_Light(key, &n, v, out); });
        return type + " " + numbers(v, 3 * n) + text;
    }
    if (type == "spot light") {
        text = binding::show_text([&](char *out) { TC_Show_Spot_Light(key, v, v + 3, out); });
        return type + " " + numbers(v, 6) + text;
    }
    if (type == "cutting section" || type == "cutting plane") {
        TC_Show_Cutting_Section(key, &n, v);
        return type + " " + numbers(v, 4 * n);
    }
    if (type == "circle" || type == "circular arc" || type == "circular chord" || type == "circular wedge") {
        if (type == "circle")
            TC_Show_Circle(key, v, v + 3, v + 6);
        else if (type == "circular arc")
            TC_Show_Circular_Arc(key, v, v + 3, v + 6);
        else if (type == "circular chord")
            TC_Show_Circular_Chord(key, v, v + 3, v + 6);
        else
            TC_Show_Circular_Wedge(key, v, v + 3, v + 6);
        // The answer is zero when the item has no centre. Nothing is then added to the text, so a
        // centre gained or lost on the way through the file shows as a difference.
        int32_t centred = TC_Show_Circular_Center(key, v + 9, v + 10, v + 11);
        return type + " " + numbers(v, 9) + (centred ? numbers(v + 9, 3) : "");
    }
    if (type == "ellipse" || type == "elliptical arc") {
        if (type == "ellipse")
            TC_Show_Ellipse(key, v, v + 3, v + 6);
        else
            TC_Show_Elliptical_Arc(key, v, v + 3, v + 6, v + 9, v + 10);
        // Prints eleven numbers for both kinds. A full ellipse has no start and end, so its last
        // two stay zero.
        return type + " " + numbers(v, 11);
    }
    if (type == "sphere") {
        // The slots are the centre at 0, the radius at 3, the axis at 4 and the ortho vector at 7,
        // ten numbers in total.
        TC_Show_Sphere(key, v, v + 3, v + 4, v + 7);
        return type + " " + numbers(v, 10);
    }
    if (type == "cylinder") {
        char caps[64] = {};
        TC_Show_Cylinder(key, v, v + 3, v + 6, caps);
        return type + " " + numbers(v, 7) + caps;
    }
    if (type == "polycylinder") {
        char caps[64] = {};
        TC_Show_PolyCylinder(key, &n, v, &m, v + 40, caps);
        text = type + " " + numbers(v, 3 * n) + numbers(v + 40, m) + caps;
        TC_Open_Geometry(key);
        TC_Open_Face(0);
        // The normal is asked for only if the face has one, and its presence adds a word to the
        // text. A lost normal therefore cannot pass unnoticed.
        if (TC_Show_Existence("normal")) {
            // Reusing the first slots is fine here because the points have already been put into
            // the text.
            TC_Show_Normal(v, v + 1, v + 2);
            text += " normal " + numbers(v, 3);
        }
        TC_Close_Face();
        TC_Close_Geometry();
        return text;
    }
    if (type == "grid") {
        char kind[32] = {};
        TC_Show_Grid(key, kind, v, v + 3, v + 6, &n, &m);
        return type + " " + kind + " " + numbers(v, 9) + std::to_string(n) + " " + std::to_string(m);
    }
    // A type without a branch above is compared by its name alone, so a new kind of item needs its
    // own branch to have its values checked.
    return type;
}

// Describes the geometry of a segment in the order the core's search finds it, so comparing two
// lists also compares the order of their items.
std::vector<std::string> describe_contents(char const *path)
{
    std::vector<std::string> out;
    std::vector<std::pair<std::string, ID_Key>> found;
    TC_Begin_Contents_Search(path, "geometry");
    char type[256] = {};
    ID_Key key = -1;
    while (TC_Find_Contents(type, &key) != 0)
        found.emplace_back(type, key);
    // The search is ended before any item is described, because describe opens geometry and faces
    // of its own.
    TC_End_Contents_Search();
    for (auto const &[kind, item] : found)
        out.push_back(describe(binding::show_key_type(item), item));
    return out;
}

// Inserts 21 items into the open segment, with two spheres among them, and sets one attribute. The
// number is repeated in the test below and must change with this list.
void insert_one_of_each()
{
    TC_Insert_Marker(1, 2, 3);
    TC_Edit_Geometry_Options(TC_KInsert_Local_Light(4, 5, 6), "camera relative");
    TC_KInsert_Distant_Light(0, 0, 1);
    TC_KInsert_Line(0, 0, 0, 1, 1, 1);
    float const zigzag[12] = {0, 0, 0, 1, 1, 0, 2, 0, 0, 3, 1, 0};
    TC_KInsert_Polyline(4, zigzag);
    // Takes the first three points of the zigzag, enough for a triangle.
    TC_KInsert_Polygon(3, zigzag);
    float const weights[4] = {1, 2, 2, 1};
    float const knots[7] = {0, 0, 0, 0.5f, 1, 1, 1};
    // The range stops short of both ends and the knots and weights are given, so the optional
    // parts of the curve all have to travel through the file.
    TC_KInsert_NURBS_Curve(2, 4, zigzag, weights, knots, 0.1, 0.9);
    float const square[12] = {0, 0, 2, 1, 0, 2, 1, 1, 2, 0, 1, 2};
    TC_KInsert_Area_Light(4, square, "bright side=back");
    float const position[3] = {0, 0, 10}, target[3] = {0, 0, 0};
    TC_KInsert_Spot_Light(position, target, "illumination cone=40 degrees,edge sharpness=10%");
    float const planes[8] = {0, 0, 1, -1, 1, 0, 0, 0.5f};
    TC_KInsert_Cutting_Section(2, planes);
    float const a[3] = {1, 0, 0}, b[3] = {0, 1, 0}, c[3] = {-1, 0, 0};
    TC_KInsert_Circle(a, b, c);
    // The arc alone is given a centre; the chord and the wedge go without, so both cases of the
    // optional centre are covered.
    TC_Set_Circular_Center_By_Key(TC_KInsert_Circular_Arc(a, b, c), 0, 0, 0);
    TC_KInsert_Circular_Chord(a, b, c);
    TC_KInsert_Circular_Wedge(a, b, c);
    float const centre[3] = {0, 0, 0}, major[3] = {2, 0, 0}, minor[3] = {0, 1, 0};
    TC_KInsert_Ellipse(centre, major, minor);
    TC_KInsert_Elliptical_Arc(centre, major, minor, 0.25, 0.75);
    float const axis[3] = {0, 0, 1}, ortho[3] = {1, 0, 0};
    TC_KInsert_Sphere(centre, 2, axis, ortho);
    // Passing null leaves the orientation to the core, while the sphere before it names both
    // vectors.
    TC_KInsert_Sphere(major, 1, nullptr, nullptr);
    float const ends[6] = {0, 0, 0, 0, 0, 3};
    TC_KInsert_Cylinder(ends, ends + 3, 0.5, "second");
    // Two radii for three points, a count that is neither one for the whole tube nor one for each
    // point.
    float const radii[2] = {0.25f, 0.5f};
    ID_Key tube = TC_KInsert_PolyCylinder(3, zigzag, 2, radii, "both");
    TC_Open_Geometry(tube);
    TC_Open_Face(0);
    TC_Set_Normal(0, 0, -1);
    TC_Close_Face();
    TC_Close_Geometry();
    TC_KInsert_Grid("radial", centre, major, minor, 4, 8);
    // Belongs to the segment and not to its geometry, so it is missing from the 21 descriptions
    // and is checked separately.
    TC_Set_Text_Path(0, 1, 0);
}

TEST_F(GeometryRecords, OneItemOfEachKindSurvivesAWholeFile)
{
    // Closes the fixture's segment, since this test opens its own. It is opened again at the end
    // for TearDown.
    TC_Close_Segment();
    TC_Open_Segment("/src/model");
    insert_one_of_each();
    TC_Close_Segment();
    std::vector<std::string> written = describe_contents("/src/model");
    // Makes sure the source is complete first. Without this, two equally short lists would compare
    // as equal.
    ASSERT_EQ(written.size(), 21u) << ::testing::PrintToString(written);

    // The file is written once with compression and once without, and both must read back the
    // same.
    for (int flags : {0, int(TK_Disable_Compression)}) {
        std::string file = scene_stream::temp_file("primitives.tsf");
        // Writing from "/src" puts "model" into the file as a segment of its own, which is why it
        // turns up as "/dst/model" after the read.
        TC_Open_Segment("/src");
        ASSERT_EQ(HTK_Write_Stream_File(file.c_str(), flags), TK_Complete);
        TC_Close_Segment();
        // Removes the copy from the previous pass, so the items read now are not added to the
        // earlier ones.
        TC_Delete_Segment("/dst");
        TC_Open_Segment("/dst");
        ASSERT_EQ(HTK_Read_Stream_File(file.c_str()), TK_Complete);
        TC_Close_Segment();
        std::remove(file.c_str());

        std::vector<std::string> read = describe_contents("/dst/model");
        EXPECT_EQ(read, written) << "flags " << flags;
        TC_Open_Segment("/dst/model");
        float x = 0, y = 0, z = 0;
        TC_Show_Text_Path(&x, &y, &z);
        TC_Close_Segment();
        EXPECT_FLOAT_EQ(y, 1);
    }
    TC_Open_Segment("/geometry");
}

} // namespace
