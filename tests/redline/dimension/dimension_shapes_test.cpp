/*
 * The drawn dimensions: value texts in the document's units, the value
 * text the user types, the text forms written and read back (also under a
 * language with a decimal comma), the factory, the placed look and what
 * each kind draws under "drawndim".
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/addin.h"
#include "platform/nevraview/application.h"
#include "platform/nevraview/thread_context.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/dimension/dimension_mgr.h"
#include "redline/dimension/dimension_shapes.h"
#include "redline/dimension/dimension_value_text.h"
#include "redline/dimension/vec3f.h"
#include "tolvar.h"

namespace {

std::string utf8(EString const &text)
{
    char const *p = text.GetAsUTF8();
    return p ? p : "";
}

ITolvarManager *manager()
{
    // Kept for the whole run.
    static ViewerApplication *app = new ViewerApplication;
    static ViewerAddIn *graphics = [] {
        app->AttachCurrentThread();
        // The graphics library's entry, from that library: the add-in's
        // library exports one of the same name.
        void *library = dlopen("libTolvarManager.so", RTLD_NOW | RTLD_NOLOAD);
        auto start = reinterpret_cast<NevraInitAddInFunction>(library ? dlsym(library, "NevraInitAddIn") : nullptr);
        ViewerAddIn *started = start ? start(app) : nullptr;
        // The named draw callbacks, as the viewer defines them at start.
        if (started && TolvarUtils::Manager())
            TolvarUtils::Manager()->NevrasInitCallbacks();
        return started;
    }();
    return graphics ? TolvarUtils::Manager() : nullptr;
}

/* Every category in a locale whose decimal separator is a comma for the
 * scope; ok() is false when none is installed. */
class CommaLocale {
public:
    CommaLocale()
    {
        char const *old = std::setlocale(LC_ALL, nullptr);
        mOld = old ? old : "C";
        for (char const *name : {"de_DE.UTF-8", "de_DE.utf8"}) {
            if (std::setlocale(LC_ALL, name) && std::localeconv()->decimal_point[0] == ',') {
                mOk = true;
                return;
            }
        }
        std::setlocale(LC_ALL, mOld.c_str());
    }
    ~CommaLocale() { std::setlocale(LC_ALL, mOld.c_str()); }
    bool ok() const { return mOk; }

private:
    std::string mOld;
    bool mOk = false;
};

std::string const kDegree = "\xC2\xB0";

/* ---- value texts ---- */

struct AngleCase {
    float radians;
    int32_t unit;
    std::string text;
};

TEST(DimensionValueText, AnglesInDegreesOnlyForCode1000)
{
    AngleCase const cases[] = {
        {0.785398f, 1000, "45.000" + kDegree},
        {0.785398f, 0, "0.785"},
        {0.785398f, 999, "0.785"},
        {3.14159265f, 1000, "180.000" + kDegree},
        {1.5f, 1, "1.500"},
    };
    for (AngleCase const &c : cases)
        EXPECT_EQ(utf8(FormatAngleValue(c.radians, c.unit)), c.text) << c.radians << " code " << c.unit;
}

struct LengthCase {
    float metres;
    int32_t units;
    std::string length;
    std::string hole;
};

TEST(DimensionValueText, LengthsAndHolesInEachUnit)
{
    // 0.0254 m is one inch less two parts in a million (39.37 inches a
    // metre); 0.3302 m a foot and one inch, a little under. 0.3046482 m is
    // 11.994 inches: a length counts it as a whole foot (0.001 of a foot
    // allowed) with the rest held at 0, a hole as inches.
    LengthCase const cases[] = {
        {0.0254f, 0, "25.400", "25.400"},
        {0.0254f, 1, "2.540", "2.540"},
        {1.5f, 2, "1.500", "1.500"},
        {1.0f, 3, "39.370", "39.370"},
        {1.0f, 4, "3.281", "3.281"},
        {1.5f, 7, "1.500", "1.500"},
        {0.0254f, 5, "1.000\"", "1.000\""},
        {0.3302f, 5, "1' 1.000\"", "1' 1.000\""},
        {0.3046482f, 5, "1' 0.000\"", "11.994\""},
        {0.0f, 0, "0.000", "0.000"},
    };
    for (LengthCase const &c : cases) {
        EXPECT_EQ(utf8(FormatLengthValue(c.metres, c.units)), c.length) << c.metres << " code " << c.units;
        EXPECT_EQ(utf8(FormatHoleValue(c.metres, c.units, "")), c.hole) << c.metres << " code " << c.units;
    }
    EXPECT_EQ(utf8(FormatHoleValue(0.0254f, 0, "    ")), "    25.400");
    EXPECT_EQ(utf8(FormatHoleValue(0.3302f, 5, "  ")), "  1' 1.000\"");
}

/* LC_ALL set to name in the environment for the scope. */
class ScopedLanguage {
public:
    explicit ScopedLanguage(char const *name)
    {
        char const *old = std::getenv("LC_ALL");
        mHad = old != nullptr;
        mOld = old ? old : "";
        setenv("LC_ALL", name, 1);
    }
    ~ScopedLanguage()
    {
        if (mHad)
            setenv("LC_ALL", mOld.c_str(), 1);
        else
            unsetenv("LC_ALL");
    }

private:
    bool mHad = false;
    std::string mOld;
};

TEST(DimensionValueText, ShownWithTheUsersDecimalSeparator)
{
    ScopedLanguage german("de_DE.UTF-8");
    EXPECT_EQ(utf8(FormatAngleValue(0.785398f, 1000)), "45,000" + kDegree);
    EXPECT_EQ(utf8(FormatLengthValue(0.0254f, 0)), "25,400");
    EXPECT_EQ(utf8(FormatLengthValue(0.3302f, 5)), "1' 1,000\"");
    EXPECT_EQ(utf8(FormatHoleValue(0.01f, 2, "    ")), "    0,010");
}

TEST(DimensionValueText, SevenDigitRounding)
{
    EXPECT_DOUBLE_EQ(RoundToSevenDigits(1.23456789), 1.234568);
    EXPECT_DOUBLE_EQ(RoundToSevenDigits(-0.000123456789), -0.0001234568);
    EXPECT_DOUBLE_EQ(RoundToSevenDigits(25.4), 25.4);
}

/* ---- arcs ---- */

TEST(DimensionArcs, MiddlePointAndPointsAtLength)
{
    float const c[3] = {0, 0, 0};
    float const p[3] = {2, 0, 0};
    float const q[3] = {0, 2, 0};
    float mid[3];
    ArcMiddlePoint(c, p, q, mid);
    EXPECT_NEAR(mid[0], std::sqrt(2.0f), 1e-5f);
    EXPECT_NEAR(mid[1], std::sqrt(2.0f), 1e-5f);
    EXPECT_NEAR(mid[2], 0.0f, 1e-6f);
    float const opposite[3] = {-2, 0, 0};
    ArcMiddlePoint(c, p, opposite, mid);
    EXPECT_EQ(mid[0], 0.0f);
    EXPECT_EQ(mid[1], 0.0f);

    // On the circle of radius 2 an arc length of 1 is half a radian.
    float first[3], second[3];
    ASSERT_TRUE(ArcPointsAtLength(c, p, q, 1.0f, true, first, second));
    EXPECT_NEAR(first[0], 2 * std::cos(0.5f), 1e-5f);
    EXPECT_NEAR(first[1], 2 * std::sin(0.5f), 1e-5f);
    EXPECT_NEAR(second[0], 2 * std::sin(0.5f), 1e-5f);
    EXPECT_NEAR(second[1], 2 * std::cos(0.5f), 1e-5f);
    ASSERT_TRUE(ArcPointsAtLength(c, p, q, 1.0f, false, first, second));
    EXPECT_NEAR(first[0], 2 * std::cos(0.5f), 1e-5f);
    EXPECT_NEAR(first[1], -2 * std::sin(0.5f), 1e-5f);
    EXPECT_NEAR(second[0], -2 * std::sin(0.5f), 1e-5f);
    EXPECT_NEAR(second[1], 2 * std::cos(0.5f), 1e-5f);
    // From q to p the turn is the other way round.
    ASSERT_TRUE(ArcPointsAtLength(c, q, p, 1.0f, false, first, second));
    EXPECT_NEAR(first[0], -2 * std::sin(0.5f), 1e-5f);
    EXPECT_NEAR(first[1], 2 * std::cos(0.5f), 1e-5f);
    EXPECT_NEAR(second[0], 2 * std::cos(0.5f), 1e-5f);
    EXPECT_NEAR(second[1], -2 * std::sin(0.5f), 1e-5f);
}

TEST(DimensionArcs, NoPointsForAnArcEndOnItsCentre)
{
    float const c[3] = {1, 1, 1};
    float const q[3] = {2, 1, 1};
    float first[3] = {7, 7, 7}, second[3] = {7, 7, 7};
    EXPECT_FALSE(ArcPointsAtLength(c, c, q, 0.5f, false, first, second));
    EXPECT_EQ(first[0], 7.0f);
    EXPECT_EQ(second[2], 7.0f);
}

/* ---- shapes in a scene ---- */

class DimensionShapes : public ::testing::Test {
protected:
    void SetUp() override
    {
        m = manager();
        ASSERT_NE(m, nullptr);
        mgr.baseTextSize = 0.1f;
        mgr.scale = 0.5f;
        mgr.units = 0;
        dim = m->TC_KOpen_Segment("/dimension shapes/DimensionNum1/dim");
        m->TC_Close_Segment();
    }
    void TearDown() override
    {
        if (m)
            m->TC_Delete_Segment("/dimension shapes");
    }

    /* A shape from text, made with the dimension's segment open. */
    std::unique_ptr<EDimShape> Make(char const *text)
    {
        m->TC_Open_Segment_By_Key(dim);
        std::unique_ptr<EDimShape> shape(CreateDimensionFromText(EString(text), &mgr));
        m->TC_Close_Segment();
        return shape;
    }

    std::string Path(char const *part) const
    {
        std::string path = "/dimension shapes/DimensionNum1/dim/drawndim";
        if (part && *part)
            path += std::string("/") + part;
        return path;
    }
    bool Exists(char const *part) { return m->TC_QShow_Existence(Path(part).c_str(), "self") > 0; }
    /* The keys of the items of the given type directly in part. */
    std::vector<TC_Key> Items(char const *part, char const *type)
    {
        std::vector<TC_Key> keys;
        if (!Exists(part))
            return keys;
        m->TC_Begin_Contents_Search(Path(part).c_str(), type);
        EString found;
        TC_Key key = -1;
        while (m->TC_Find_Contents(found, &key))
            keys.push_back(key);
        m->TC_End_Contents_Search();
        return keys;
    }
    /* The callbacks of part as the core shows them (lower case, no blanks
     * around "="). */
    std::string Callback(char const *part)
    {
        EString text;
        m->TC_Open_Segment(Path(part).c_str());
        if (m->TC_Show_Existence("callback") > 0)
            m->TC_Show_Callback(text);
        m->TC_Close_Segment();
        return utf8(text);
    }
    std::string Color(char const *part)
    {
        EString text;
        m->TC_Open_Segment(Path(part).c_str());
        if (m->TC_Show_Existence("color") > 0)
            m->TC_Show_Color(text);
        m->TC_Close_Segment();
        return utf8(text);
    }
    std::string Visibility(char const *part)
    {
        EString text;
        m->TC_Open_Segment(Path(part).c_str());
        if (m->TC_Show_Existence("visibility") > 0)
            m->TC_Show_Visibility(text);
        m->TC_Close_Segment();
        return utf8(text);
    }
    /* The texts in "distance text" with their positions. */
    std::vector<std::string> Texts(float *position = nullptr)
    {
        std::vector<std::string> texts;
        for (TC_Key key : Items("distance text", "text")) {
            float x = 0, y = 0, z = 0;
            EString text;
            m->TC_Show_Text(key, &x, &y, &z, text);
            if (position) {
                position[0] = x;
                position[1] = y;
                position[2] = z;
            }
            texts.push_back(utf8(text));
        }
        return texts;
    }
    std::vector<std::vector<float>> Lines(char const *part)
    {
        std::vector<std::vector<float>> lines;
        for (TC_Key key : Items(part, "line")) {
            std::vector<float> l(6);
            m->TC_Show_Line(key, &l[0], &l[1], &l[2], &l[3], &l[4], &l[5]);
            lines.push_back(l);
        }
        return lines;
    }
    std::vector<std::vector<float>> Arcs(char const *part)
    {
        std::vector<std::vector<float>> arcs;
        for (TC_Key key : Items(part, "circular arc")) {
            std::vector<float> a(9);
            m->TC_Show_Circular_Arc(key, &a[0], &a[3], &a[6]);
            arcs.push_back(a);
        }
        return arcs;
    }
    /* The points of every polygon in part. */
    std::vector<float> PolygonPoints(char const *part)
    {
        std::vector<float> points;
        for (TC_Key key : Items(part, "polygon")) {
            int32_t count = 0;
            m->TC_Show_Polygon_Count(key, &count);
            std::vector<float> p(3 * static_cast<size_t>(count));
            m->TC_Show_Polygon(key, &count, p.data());
            points.insert(points.end(), p.begin(), p.end());
        }
        return points;
    }

    ITolvarManager *m = nullptr;
    EDimensionMgr mgr;
    TC_Key dim = -1;
};

// A distance of 0.0254 from (0,0,0) to (0.0254,0,0), its line 1 above.
constexpr char kDistance[] =
    "distance#0.025400 0.012700 1.000000 0.000000 2 0.000000 1.030000 0.000000 0.025400 1.030000 0.000000 "
    "0.000000 1.000000 0.000000 0.025400 1.000000 0.000000 0.000000 0.000000 0.000000 0.025400 0.000000 0.000000 "
    "1.000000 0.000000 0.000000 1.000000 0.025400 0.000000 0.000000";

TEST_F(DimensionShapes, TextFormsReadBackTheSameFields)
{
    // Every field differs from its neighbours, so a field read into the
    // wrong place shows.
    char const *const forms[] = {
        "distance#1.250000 0.100000 0.200000 0.300000 3 1.100000 1.200000 1.300000 2.100000 2.200000 2.300000 "
        "3.100000 3.200000 3.300000 4.100000 4.200000 4.300000 5.100000 5.200000 5.300000 6.100000 6.200000 "
        "6.300000 0.500000 7.100000 7.200000 7.300000 -8.100000 -8.200000 -8.300000",
        "angle#0.785398 0.100000 0.200000 0.300000 4 1.100000 1.200000 1.300000 2.100000 2.200000 2.300000 "
        "3.100000 3.200000 3.300000 4.100000 4.200000 4.300000 0.600000 0.800000 0.000000 0.000000 0.600000 "
        "0.800000 9.100000 9.200000 9.300000 0.000000 0.000000 1.000000 3",
        "hole#0.100000 0.200000 0.300000 2 1.100000 1.200000 1.300000 2.100000 2.200000 2.300000 3.100000 "
        "3.200000 3.300000 0.000000 0.000000 1.000000 0.125000 2 4.000000",
    };
    for (char const *form : forms)
        EXPECT_EQ(utf8(Make(form)->ToText()), form);

    auto shape = Make(forms[0]);
    auto const *distance = dynamic_cast<EDistanceDimShape *>(shape.get());
    ASSERT_NE(distance, nullptr);
    EXPECT_FLOAT_EQ(distance->value, 1.25f);
    EXPECT_EQ(distance->mode, 3);
    EXPECT_FLOAT_EQ(distance->point2[2], 6.3f);
    EXPECT_FLOAT_EQ(distance->factor, 0.5f);
    EXPECT_FLOAT_EQ(distance->measuredDirection[0], -8.1f);
    EXPECT_TRUE(distance->placed);
    EXPECT_FALSE(distance->isNull);

    // Under a language that writes a decimal comma the forms are the same.
    CommaLocale german;
    if (!german.ok())
        GTEST_SKIP() << "no locale with a decimal comma is installed (de_DE.UTF-8)";
    for (char const *form : forms)
        EXPECT_EQ(utf8(Make(form)->ToText()), form) << "under " << std::setlocale(LC_ALL, nullptr);
    EXPECT_EQ(utf8(Make(kDistance)->ToText()), kDistance);
}

TEST_F(DimensionShapes, FactoryGivesPlacedNullShapesForOtherKinds)
{
    char const *const texts[] = {"null#", "null#1 2", "foo#1 2", "", "#", "Distance#1 2", "#distance#1 2", "hole"};
    for (char const *text : texts) {
        auto shape = Make(text);
        if (std::string(text) == "hole") {
            // A kind word alone is that kind with no fields.
            EXPECT_FALSE(shape->isNull);
            continue;
        }
        EXPECT_TRUE(shape->isNull) << '"' << text << '"';
        EXPECT_TRUE(shape->placed) << '"' << text << '"';
        EXPECT_EQ(utf8(shape->ToText()), "null#") << '"' << text << '"';
        EXPECT_EQ(utf8(shape->GetValueText()), " ");
        shape->Draw();
        EXPECT_TRUE(Items("", "geometry").empty());
        EXPECT_TRUE(Items("dimline", "geometry").empty());
        EXPECT_TRUE(Items("arrow heads", "geometry").empty());
    }
    // The fields end at a second "#".
    auto distance = Make("distance#0.5 1 2 3 1#9 9");
    EXPECT_EQ(utf8(distance->ToText()).substr(0, 38), "distance#0.500000 1.000000 2.000000 3.");
    EXPECT_EQ(dynamic_cast<EDistanceDimShape *>(distance.get())->mode, 1);
    EXPECT_FLOAT_EQ(distance->witnessEnd1[0], 0.0f);
}

/* Fills storage with a pattern, makes a shape in it from fields and
 * destroys it when done, so that a field a reader leaves unset shows the
 * pattern. */
template <class Shape>
class Patterned {
public:
    Patterned(EDimensionMgr *mgr, char const *fields)
    {
        std::memset(mStorage, 0x5A, sizeof mStorage);
        mShape = new (mStorage) Shape(mgr, EString(fields));
    }
    ~Patterned() { mShape->~Shape(); }
    Shape *operator->() { return mShape; }

private:
    alignas(Shape) unsigned char mStorage[sizeof(Shape)];
    Shape *mShape;
};

TEST_F(DimensionShapes, ShortFormsLeaveEveryOtherFieldAtItsStart)
{
    m->TC_Open_Segment_By_Key(dim);
    {
        Patterned<EHoleDimShape> hole(&mgr, "1 2");
        EXPECT_FLOAT_EQ(hole->textPosition[0], 1.0f);
        EXPECT_FLOAT_EQ(hole->textPosition[1], 2.0f);
        EXPECT_EQ(hole->textPosition[2], 0.0f);
        EXPECT_EQ(hole->mode, 2);
        EXPECT_EQ(hole->drawnDiameter, 0.0f);
        EXPECT_EQ(hole->textMode, 1);
        EXPECT_EQ(hole->scaleFactor, 1.0f);
        for (float const *p : {hole->lineEnd1, hole->lineEnd2, hole->centre, hole->planeNormal, hole->witnessEnd1})
            EXPECT_TRUE(p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f);
        EXPECT_TRUE(hole->placed);
        EXPECT_FALSE(hole->selected || hole->placementGrabbed || hole->textGrabbed || hole->isNull);
        EXPECT_EQ(utf8(hole->valueText), "");
    }
    {
        Patterned<EAngleDimShape> angle(&mgr, "0.5 1 2");
        EXPECT_FLOAT_EQ(angle->value, 0.5f);
        EXPECT_EQ(angle->textMode, 2);
        EXPECT_EQ(angle->mode, 2);
        for (float const *p : {angle->direction1, angle->direction2, angle->vertex, angle->lineEnd2})
            EXPECT_TRUE(p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f);
    }
    {
        Patterned<EDistanceDimShape> distance(&mgr, "");
        EXPECT_EQ(distance->value, 0.0f);
        EXPECT_EQ(distance->factor, 1.0f);
        EXPECT_EQ(distance->mode, 2);
        for (float const *p : {distance->point1, distance->point2, distance->measuredDirection})
            EXPECT_TRUE(p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f);
    }
    {
        // A number that does not convert stops the reading there.
        Patterned<EDistanceDimShape> distance(&mgr, "0.75 1 x 3 1");
        EXPECT_FLOAT_EQ(distance->value, 0.75f);
        EXPECT_FLOAT_EQ(distance->textPosition[0], 1.0f);
        EXPECT_EQ(distance->textPosition[2], 0.0f);
        EXPECT_EQ(distance->mode, 2);
    }
    m->TC_Close_Segment();
}

TEST_F(DimensionShapes, HoleScaleReadAsZeroCountsAsOne)
{
    mgr.units = 2;
    auto hole = Make("hole#0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 1 5 1 0");
    EXPECT_EQ(dynamic_cast<EHoleDimShape *>(hole.get())->scaleFactor, 1.0f);
    EXPECT_EQ(utf8(hole->GetValueText()), "    5.000");
}

TEST_F(DimensionShapes, ValueTextsOfEachKind)
{
    mgr.units = 2;
    auto hole = Make("hole#0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 1 5 1 2");
    EXPECT_EQ(utf8(hole->GetValueText()), "    10.000");
    mgr.useStoredFont = true;
    EXPECT_EQ(utf8(hole->GetValueText()), "10.000");
    mgr.useStoredFont = false;

    auto angle = Make("angle#0.785398");
    EXPECT_EQ(utf8(angle->GetValueText()), "45.000" + kDegree);
    angle->SetValueText(EString("45"));
    EXPECT_EQ(utf8(angle->GetValueText()), "45" + kDegree);
    angle->SetValueText(EString("45a"));
    EXPECT_EQ(utf8(angle->GetValueText()), "45a");
    mgr.angleUnit = 0;
    EXPECT_EQ(utf8(Make("angle#0.785398")->GetValueText()), "0.785");
    angle->SetValueText(EString("45"));
    EXPECT_EQ(utf8(angle->GetValueText()), "45");

    mgr.units = 5;
    auto distance = Make("distance#0.3302");
    EXPECT_EQ(utf8(distance->GetValueText()), "1' 1.000\"");
    distance->SetValueText(EString("12"));
    EXPECT_EQ(utf8(distance->GetValueText()), "12");
}

TEST_F(DimensionShapes, ReadShapesArePlacedAndNullShapesPlaceOnDemand)
{
    auto distance = Make(kDistance);
    for (char const *part : {"dimline", "witnesslines", "text leader"})
        EXPECT_NE(Color(part).find("red"), std::string::npos) << part << ": " << Color(part);
    EXPECT_NE(Color("arrow heads").find("red"), std::string::npos) << Color("arrow heads");
    EXPECT_NE(Color("").find("blue"), std::string::npos) << Color("");
    distance.reset();
    m->TC_Delete_Segment(Path("").c_str());

    m->TC_Open_Segment_By_Key(dim);
    ENullDimShape pending(&mgr, false);
    m->TC_Close_Segment();
    EXPECT_FALSE(pending.placed);
    EXPECT_NE(Color("dimline").find("grey"), std::string::npos) << Color("dimline");
    EXPECT_NE(Color("arrow heads").find("grey"), std::string::npos) << Color("arrow heads");
    std::string const unplaced = Visibility("arrow heads");
    pending.MarkPlaced();
    EXPECT_TRUE(pending.placed);
    EXPECT_NE(Color("dimline").find("red"), std::string::npos) << Color("dimline");
    EXPECT_NE(Color("arrow heads").find("red"), std::string::npos) << Color("arrow heads");
    EXPECT_NE(Visibility("arrow heads"), unplaced);
}

TEST_F(DimensionShapes, MarkupStyleSetsNoColours)
{
    mgr.useStoredFont = true;
    auto distance = Make(kDistance);
    EXPECT_FALSE(Exists("dimline"));
    EXPECT_FALSE(Exists("witnesslines"));
    EXPECT_EQ(Color(""), "");
    EXPECT_EQ(Color("arrow heads"), "");
    distance->Draw();
    EXPECT_EQ(Lines("dimline").size(), 1u);
    EXPECT_EQ(Color("dimline"), "");
    EXPECT_EQ(Callback("distance text"), "draw text=krdrawmarkupmeasure");
    EXPECT_EQ(Texts(), std::vector<std::string>{"25.400"});
}

TEST_F(DimensionShapes, DistanceDrawsItsParts)
{
    float const s = 0.05f;
    auto distance = Make(kDistance);
    distance->Draw();
    for (char const *part : {"dimline", "arrow heads", "witnesslines", "distance text"})
        EXPECT_TRUE(Exists(part)) << part;
    EXPECT_EQ(Callback("distance text"), "draw text=krdrawpostit");
    float at[3];
    EXPECT_EQ(Texts(at), std::vector<std::string>{"25.400"});
    EXPECT_FLOAT_EQ(at[0], 0.0127f);
    EXPECT_FLOAT_EQ(at[1], 1.0f);

    auto lines = Lines("dimline");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FLOAT_EQ(lines[0][1], 1.0f);
    EXPECT_FLOAT_EQ(std::fabs(lines[0][3] - lines[0][0]), 0.0254f);
    EXPECT_EQ(Lines("witnesslines").size(), 2u);
    EXPECT_TRUE(Lines("text leader").empty());
    // Two heads of two fins, each fin with both windings: 8 triangles whose
    // tips are the line ends and whose bases lie s inside them.
    std::vector<float> const heads = PolygonPoints("arrow heads");
    ASSERT_EQ(heads.size(), 8u * 9u);
    // The size s is longer than the line here, so each base lies beyond
    // the other end.
    float min_x = 1e9f, max_x = -1e9f;
    for (size_t i = 0; i < heads.size(); i += 3) {
        min_x = std::fmin(min_x, heads[i]);
        max_x = std::fmax(max_x, heads[i]);
    }
    EXPECT_NEAR(min_x, 0.0254f - s, 1e-6f);
    EXPECT_NEAR(max_x, s, 1e-6f);

    // Text beyond the second end: stubs of 2 s outward, arrows outward, the
    // leader to the second stub's end.
    auto *d = dynamic_cast<EDistanceDimShape *>(distance.get());
    ASSERT_NE(d, nullptr);
    distance->mode = 3;
    distance->textPosition[0] = 0.5f;
    distance->Draw();
    lines = Lines("dimline");
    ASSERT_EQ(lines.size(), 2u);
    for (auto const &line : lines) {
        if (line[0] == 0.0f)
            EXPECT_NEAR(line[3], -2 * s, 1e-6f);
        else
            EXPECT_NEAR(line[3], d->lineEnd2[0] + 2 * s, 1e-6f);
    }
    EXPECT_NE(lines[0][0], lines[1][0]);
    // Outward arrows: their bases lie s inside the ends.
    min_x = 1e9f;
    max_x = -1e9f;
    std::vector<float> const outward = PolygonPoints("arrow heads");
    for (size_t i = 0; i < outward.size(); i += 3) {
        min_x = std::fmin(min_x, outward[i]);
        max_x = std::fmax(max_x, outward[i]);
    }
    EXPECT_NEAR(min_x, -s, 1e-6f);
    EXPECT_NEAR(max_x, 0.0254f + s, 1e-6f);
    auto leader = Lines("text leader");
    ASSERT_EQ(leader.size(), 1u);
    EXPECT_FLOAT_EQ(leader[0][0], 0.5f);
    EXPECT_NEAR(leader[0][3], 0.0254f + 2 * s, 1e-6f);

    // No value, no text and no leader; the rest is still drawn.
    d->value = 0.0f;
    distance->Draw();
    EXPECT_TRUE(Texts().empty());
    EXPECT_TRUE(Lines("text leader").empty());
    EXPECT_EQ(Lines("dimline").size(), 2u);

    distance->selected = true;
    distance->Draw();
    EXPECT_EQ(Items("placementselectdots", "circle").size(), 12u);
    EXPECT_EQ(Items("textselectdots", "circle").size(), 6u);
}

TEST_F(DimensionShapes, HoleDrawsWithTheDiameterSymbol)
{
    mgr.units = 2;
    // Across a hole of diameter 0.4 about the origin, text inside.
    auto hole = Make("hole#0 0 0 1 -0.2 0 0 0.2 0 0 0 0 0 0 0 1 0.4 1 1");
    hole->Draw();
    EXPECT_EQ(Callback("distance text"), "draw text=krdrawdiamsym");
    EXPECT_EQ(Texts(), std::vector<std::string>{"    0.400"});
    EXPECT_EQ(Lines("dimline").size(), 1u);
    EXPECT_EQ(PolygonPoints("arrow heads").size(), 8u * 9u);
    EXPECT_TRUE(Lines("text leader").empty());
    EXPECT_FALSE(Exists("witnesslines") && !Lines("witnesslines").empty());

    // From the rim outward: one arrow, at the rim, and a leader to the
    // outer end.
    auto *h = dynamic_cast<EHoleDimShape *>(hole.get());
    h->mode = 2;
    h->lineEnd2[0] = 1.0f;
    h->textPosition[0] = 1.5f;
    hole->Draw();
    EXPECT_EQ(PolygonPoints("arrow heads").size(), 4u * 9u);
    auto leader = Lines("text leader");
    ASSERT_EQ(leader.size(), 1u);
    EXPECT_FLOAT_EQ(leader[0][3], 1.0f);

    // Spanning the hole with the text outside: the leader runs to the
    // nearer end.
    h->mode = 1;
    h->lineEnd2[0] = 0.2f;
    h->textMode = 2;
    h->textPosition[0] = -0.5f;
    hole->Draw();
    leader = Lines("text leader");
    ASSERT_EQ(leader.size(), 1u);
    EXPECT_FLOAT_EQ(leader[0][3], -0.2f);
}

TEST_F(DimensionShapes, AngleDrawsArcsAboutItsVertex)
{
    float const s = 0.05f;
    // A right angle at the origin between x and y, arc radius 1.
    auto angle = Make("angle#1.570796 0.7 0.7 0 1 1.2 0 0 0 1.2 0 1 0 0 0 1 0 1 0 0 0 1 0 0 0 0 0 0 1 2");
    angle->Draw();
    EXPECT_EQ(Callback("distance text"), "draw text=krdrawpostit");
    EXPECT_EQ(Texts(), std::vector<std::string>{"90.000" + kDegree});
    EXPECT_EQ(Lines("witnesslines").size(), 2u);
    auto arcs = Arcs("dimline");
    ASSERT_EQ(arcs.size(), 1u);
    EXPECT_NEAR(arcs[0][3], std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(arcs[0][4], std::sqrt(0.5f), 1e-5f);
    // Arrows pointing outward from between the lines: bases at arc length s
    // inside the arc.
    std::vector<float> heads = PolygonPoints("arrow heads");
    ASSERT_EQ(heads.size(), 8u * 9u);
    float max_y = 0;
    for (size_t i = 1; i < heads.size(); i += 3)
        if (heads[i - 1] > 0.5f)
            max_y = std::fmax(max_y, heads[i]);
    EXPECT_NEAR(max_y, std::sin(s), 0.15f * s);

    // Text beyond the first arc end: stubs and a leader arc.
    angle->textPosition[0] = 1.0f;
    angle->textPosition[1] = -0.5f;
    dynamic_cast<EAngleDimShape *>(angle.get())->textMode = 1;
    angle->Draw();
    EXPECT_EQ(Arcs("dimline").size(), 3u);
    auto leader = Arcs("text leader");
    ASSERT_EQ(leader.size(), 1u);
    EXPECT_NEAR(leader[0][6], std::cos(2 * s), 1e-5f);
    EXPECT_NEAR(leader[0][7], -std::sin(2 * s), 1e-5f);
}

TEST_F(DimensionShapes, AngleWithItsArcEndOnTheVertexDrawsNoNaN)
{
    // A zeroed form, and one whose first arc end is its vertex.
    for (char const *form :
         {"angle#0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0",
          "angle#0.5 1 1 0 1 1 0 0 0 1 0 0 0 0 0 1 0 1 0 0 0 1 0 0 0 0 0 0 1 1"}) {
        auto angle = Make(form);
        angle->Draw();
        EXPECT_TRUE(PolygonPoints("arrow heads").empty()) << form;
        EXPECT_LE(Arcs("dimline").size(), 1u) << form;
        EXPECT_TRUE(Arcs("text leader").empty()) << form;
        for (char const *part : {"dimline", "text leader", "witnesslines"})
            for (auto const &arc : Arcs(part))
                for (float v : arc)
                    EXPECT_TRUE(std::isfinite(v)) << part << " in " << form;
        angle.reset();
        m->TC_Delete_Segment(Path("").c_str());
    }
}

TEST_F(DimensionShapes, NullShapeDrawsALineUntilPlaced)
{
    m->TC_Open_Segment_By_Key(dim);
    ENullDimShape pending(&mgr, false);
    m->TC_Close_Segment();
    Vec3fSet(pending.pointB, 1.0f, 0.0f, 0.0f);
    pending.Draw();
    auto lines = Lines("dimline");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FLOAT_EQ(lines[0][3], 1.0f);
    EXPECT_EQ(PolygonPoints("arrow heads").size(), 8u * 9u);
    pending.MarkPlaced();
    pending.Draw();
    EXPECT_TRUE(Lines("dimline").empty());
    EXPECT_TRUE(PolygonPoints("arrow heads").empty());
}

} // namespace
