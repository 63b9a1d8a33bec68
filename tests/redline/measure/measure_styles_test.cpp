// The Measure tool's value texts and its style set: numbers, lengths and
// angles in every unit, whatever the process locale; the styles it makes,
// their colours on a light and a dark background, and the labels' font by
// language.
#include "redline/measure/measure_styles.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/nevraview/scene_objects.h"
#include "redline/addin/addin_lookups.h"
#include "tests/redline/measure/measure_fixture.h"

namespace {

// Checks the Measure tool's texts and styles on two levels. The plain tests drive
// EMeasureValueFormat and the static font lookup without a scene; the MeasureStyleSetTest ones
// build an EMeasureStyleSet on the scene's style manager and read names and colours back from it.
// Expected unit suffixes come from the string resources through S, so the case table holds just
// the numbers. That table runs twice through expect_value_texts, once in the process's own locale
// and once under a German one.
std::string text(EString const &s)
{
    char const *utf8 = s.GetAsUTF8();
    return utf8 ? utf8 : "";
}

// If a resource came back empty, an expected text would lose its suffix along with the tool's and
// could still match; SuffixesAreTheToolsOwnStrings checks the ids by themselves for that reason.
std::string S(uint32_t id) { return text(ResourceString(id)); }

// angle picks the method under test: true sends value to Angle as radians, false sends it to
// Length as metres.
struct ValueCase {
    char const *what;
    int32_t units;
    int32_t angle_units;
    bool angle;
    double value;
    std::string expected;
};

/* The cases as a user reads them, worked out by hand: precision 3, zeros
 * stripped. */
std::vector<ValueCase> value_cases()
{
    double const half_pi = 1.5707963267948966;
    // Lengths are scaled to the unit before the zero test: 0.00005 m is 0.05 mm and is kept, while
    // 5e-8 m is 0.00005 mm, below the 0.0001 limit, and reads 0. With code 5, 0.2 m is 0.2 /
    // 0.0254 = 7.874 inches, under a foot, so no feet are written; an exact foot still writes its
    // 0 inches.
    return {
        {"0.05 mm: the tiny-value test applies to the scaled value", 0, 0, false, 0.00005, "0.05" + S(33144)},
        {"5e-8 m is nothing in millimetres", 0, 0, false, 5e-8, "0" + S(33144)},
        {"one metre loses its zeros and point", 2, 0, false, 1.0, "1" + S(33146)},
        {"1.25 m", 2, 0, false, 1.25, "1.25" + S(33146)},
        {"a foot is one foot and no inches", 5, 0, false, 0.3048, "1" + S(33142) + " 0" + S(33143)},
        {"0.2 m has no feet part", 5, 0, false, 0.2, "7.874" + S(33143)},
        {"centimetres", 1, 0, false, 0.125, "12.5" + S(33145)},
        {"inches", 3, 0, false, 0.0254, "1" + S(33143)},
        {"feet", 4, 0, false, 0.6096, "2" + S(33142)},
        {"an unknown code reads as metres", 9, 0, false, 2.5, "2.5" + S(33146)},
        {"a right angle in degrees", 2, 0, true, half_pi, "90" + S(33147)},
        {"a right angle in radians", 2, 1, true, half_pi, "1.571" + S(33148)},
    };
}

void expect_value_texts()
{
    for (ValueCase const &c : value_cases()) {
        // A new format for each row, so no unit code carries over. Precision and zero stripping
        // stay at their defaults, which the expected texts need to be 3 and on.
        EMeasureValueFormat format;
        format.unitsCode = c.units;
        format.angleUnitCode = c.angle_units;
        EString got = c.angle ? format.Angle(float(c.value)) : format.Length(float(c.value));
        EXPECT_EQ(text(got), c.expected) << c.what;
    }
}

TEST(MeasureValueText, SuffixesAreTheToolsOwnStrings)
{
    for (uint32_t id : {33142u, 33143u, 33144u, 33145u, 33146u, 33147u, 33148u})
        EXPECT_FALSE(S(id).empty()) << "string " << id;
}

TEST(MeasureValueText, LengthsAndAnglesInEveryUnit) { expect_value_texts(); }

TEST(MeasureValueText, AGermanLocaleKeepsTheDecimalPoint)
{
    measure_test::ScopedLocaleAll german({"de_DE.UTF-8", "de_DE.utf8"});
    if (!german.ok())
        GTEST_SKIP() << "no German locale installed";
    // Proves that the comma is in force; under a locale with a point the cases would pass and show
    // nothing.
    ASSERT_EQ(std::localeconv()->decimal_point[0], ',');
    expect_value_texts();
}

TEST(MeasureValueText, PrecisionAndStripping)
{
    EMeasureValueFormat format;
    format.precision = 2;
    EXPECT_EQ(text(format.Number(2.5f)), "2.5");
    format.stripZeros = false;
    EXPECT_EQ(text(format.Number(2.5f)), "2.50");
    // Ordinary printf formatting would give "-0.00" here, since the sign outlives the rounding.
    EXPECT_EQ(text(format.Number(-0.00001f)), "0.00") << "below 0.0001 is zero, without a sign";
    format.precision = 0;
    format.stripZeros = true;
    // Stripping has to depend on a decimal point being there: taking trailing zeros off "120"
    // would leave "12".
    EXPECT_EQ(text(format.Number(120.0f)), "120") << "no decimals: the zeros of the integer stay";
}

TEST(MeasureFont, FaceByLanguage)
{
    // 0x0804 and 0x0404 share their low byte yet need different faces, so the lookup can't go by
    // that byte alone. The last two rows show codes that get plain Arial.
    struct {
        uint16_t language;
        char const *face;
    } const cases[] = {
        {0x0804, "Simsun"},   {0x0404, "pmingliu"}, {0x0C04, "pmingliu"}, {0x040D, "Miriam"},
        {0x0411, "MS UI Gothic"}, {0x0412, "Batang"}, {0x0409, "Arial"},   {0x0407, "Arial"},
    };
    for (auto const &c : cases)
        EXPECT_EQ(text(EMeasureStyleSet::FontSpecificationFor(c.language)),
                  std::string("name=('") + c.face + "','Arial Unicode MS'),size=12pt,no size tolerance")
            << std::hex << c.language;
}

class MeasureStyleSetTest : public measure_test::MeasureSceneTest {};

TEST_F(MeasureStyleSetTest, MakesItsStylesByNameAndDeletesThem)
{
    EScnStyleMgr *manager = Scene()->GetStyleMgr();
    ASSERT_NE(manager, nullptr);
    // The scene may hold styles of its own, so the counts below are relative to this one.
    int const before = manager->GetStyleCount();
    char const *const names[] = {
        "msr_result_generic", "msr_result_normaldistance", "msr_result_distance", "msr_result_deltax",
        "msr_result_deltay",  "msr_result_deltaz",         "msr_result_anchors",  "msr_result_shadow",
        "msr_result_value",   "selectionhover",            "selectionbase",       "selectionhighlight"};
    {
        // The inner block ends the set's life before the last checks, which look at what its
        // destructor leaves in the manager.
        EMeasureStyleSet styles(manager);
        EXPECT_EQ(manager->GetStyleCount(), before + 12);
        for (char const *name : names) {
            EScnStyle *style = manager->FindStyleByName(EString(name));
            ASSERT_NE(style, nullptr) << name;
            // The set must hand out the manager's own object, not a second style of the same name.
            EXPECT_EQ(styles.StyleNamed(name), style) << name;
        }
        // The selection styles start red, green and yellow, locked.
        struct {
            char const *name;
            int r, g, b;
        } const selection[] = {{"selectionhover", 255, 0, 0},
                               {"selectionbase", 0, 255, 0},
                               {"selectionhighlight", 255, 255, 0}};
        for (auto const &c : selection) {
            EScnStyle *style = styles.StyleNamed(c.name);
            EXPECT_TRUE(style->AreColorsLocked()) << c.name;
            EColor colour = style->GetColor();
            EXPECT_EQ(colour.GetRed(), c.r) << c.name;
            EXPECT_EQ(colour.GetGreen(), c.g) << c.name;
            EXPECT_EQ(colour.GetBlue(), c.b) << c.name;
        }
        EXPECT_FALSE(styles.StyleNamed("msr_result_value")->AreColorsLocked());
        // Codes 2 and 0 are metres and degrees, as in the value cases.
        EXPECT_EQ(styles.UnitsCode(), 2);
        EXPECT_EQ(styles.AngleUnitCode(), 0);
        EXPECT_EQ(styles.Precision(), 3);
        EXPECT_TRUE(styles.componentLines);
    }
    // The count shows that no other style went with the set's twelve; the names show that those
    // twelve are the ones gone.
    EXPECT_EQ(manager->GetStyleCount(), before);
    for (char const *name : names)
        EXPECT_EQ(manager->FindStyleByName(EString(name)), nullptr) << name;
}

struct Rgb {
    int r, g, b;
};

// Uses EXPECT for each channel, so one wrong colour reports all its differing channels and the
// test goes on.
void expect_colour(EColor const &colour, Rgb want, std::string const &what)
{
    EXPECT_EQ(colour.GetRed(), want.r) << what;
    EXPECT_EQ(colour.GetGreen(), want.g) << what;
    EXPECT_EQ(colour.GetBlue(), want.b) << what;
}

TEST_F(MeasureStyleSetTest, LabelsFollowTheBackground)
{
    // One set takes the four backgrounds in turn, so each call has to overwrite what the call
    // before it left on these styles.
    EMeasureStyleSet styles(Scene()->GetStyleMgr());
    Rgb const black{0, 0, 0}, white{255, 255, 255}, grey{64, 64, 64};
    // A white paper: black anchors, shadows and distance label with white text.
    styles.ApplyBackground(EColor(255, 255, 255));
    expect_colour(styles.StyleNamed("msr_result_anchors")->GetColor(), black, "anchors on white");
    expect_colour(styles.StyleNamed("msr_result_shadow")->GetColor(), black, "shadow on white");
    expect_colour(styles.StyleNamed("msr_result_distance")->GetColor(), black, "distance on white");
    expect_colour(styles.StyleNamed("msr_result_distance")->GetTextColor(), white, "distance text on white");
    // A black background: white anchors, grey shadows and distance label.
    styles.ApplyBackground(EColor(0, 0, 0));
    expect_colour(styles.StyleNamed("msr_result_anchors")->GetColor(), white, "anchors on black");
    expect_colour(styles.StyleNamed("msr_result_shadow")->GetColor(), grey, "shadow on black");
    expect_colour(styles.StyleNamed("msr_result_distance")->GetColor(), grey, "distance on black");
    // Brightness 128 still counts as dark; 129 is light.
    styles.ApplyBackground(EColor(128, 128, 128));
    // Greys have equal channels, so these two cases fix the limit but say nothing of how unequal
    // channels are weighed.
    expect_colour(styles.StyleNamed("msr_result_anchors")->GetColor(), white, "anchors on 128 grey");
    styles.ApplyBackground(EColor(129, 129, 129));
    expect_colour(styles.StyleNamed("msr_result_anchors")->GetColor(), black, "anchors on 129 grey");
    // The kind styles keep their colours on any background.
    expect_colour(styles.StyleNamed("msr_result_value")->GetColor(), white, "value");
    // Read after four changes of background, so a kind style left with a changed colour would show
    // here.
    expect_colour(styles.StyleNamed("msr_result_value")->GetTextColor(), black, "value text");
    expect_colour(styles.StyleNamed("msr_result_generic")->GetColor(), {160, 160, 160}, "generic");
    expect_colour(styles.StyleNamed("msr_result_normaldistance")->GetColor(), {128, 0, 0}, "normal distance");
    expect_colour(styles.StyleNamed("msr_result_normaldistance")->GetTextColor(), white, "normal distance text");
    expect_colour(styles.StyleNamed("msr_result_deltax")->GetColor(), {255, 0, 0}, "delta x");
    expect_colour(styles.StyleNamed("msr_result_deltay")->GetColor(), {0, 128, 0}, "delta y");
    expect_colour(styles.StyleNamed("msr_result_deltay")->GetTextColor(), black, "delta y text");
    expect_colour(styles.StyleNamed("msr_result_deltaz")->GetColor(), {0, 0, 255}, "delta z");
}

TEST_F(MeasureStyleSetTest, ViewColoursSetTheSelectionStylesAndTheBackground)
{
    EMeasureStyleSet styles(Scene()->GetStyleMgr());
    // 0x00BBGGRR: a blue selection colour and a white paper.
    styles.ApplyViewColours(0x00FF0000, 0x00FFFFFF);
    expect_colour(styles.StyleNamed("selectionhover")->GetColor(), {255, 0, 0}, "hover");
    // 0x00FF0000 has 255 in its blue byte; read as 0x00RRGGBB it would turn the base style red.
    // Hover and highlight keep the colours they were made with.
    expect_colour(styles.StyleNamed("selectionbase")->GetColor(), {0, 0, 255}, "base");
    expect_colour(styles.StyleNamed("selectionhighlight")->GetColor(), {255, 255, 0}, "highlight");
    expect_colour(styles.background, {255, 255, 255}, "background");
    // Setting the view colours must also restyle the labels, as ApplyBackground does: white paper,
    // black anchors.
    expect_colour(styles.StyleNamed("msr_result_anchors")->GetColor(), {0, 0, 0}, "anchors on the paper");
}

TEST_F(MeasureStyleSetTest, TheFontComesFromTheLocaleVariables)
{
    struct {
        char const *locale;
        char const *face;
    } const cases[] = {{"zh_CN.UTF-8", "Simsun"}, {"ko_KR.UTF-8", "Batang"}, {"en_US.UTF-8", "Arial"}};
    for (auto const &c : cases) {
        // LC_ALL outranks LANG and the other LC_ variables, so the machine's own settings can't
        // decide the font. It must be set before the style set is made, as the font is read
        // straight after construction.
        measure_test::ScopedEnv lc_all("LC_ALL", c.locale);
        EMeasureStyleSet styles(Scene()->GetStyleMgr());
        EXPECT_EQ(text(styles.fontSpecification),
                  std::string("name=('") + c.face + "','Arial Unicode MS'),size=12pt,no size tolerance")
            << c.locale;
    }
}

} // namespace
