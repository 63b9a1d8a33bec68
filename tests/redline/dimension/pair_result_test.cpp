/*
 * The pair result: its initial text, reading back, the two setters and
 * the value events.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/events.h"
#include "redline/dimension/pair_result.h"
#include "tests/redline/addin/addin_fixture.h"
#include "tests/redline/dimension/shell_scene.h"
#include "tests/redline/measure/measure_fixture.h"

namespace {

using dimension_test::ExpectPoint;

// Checks a pair result as text, as a holder of two vectors that limit each other, and as a source
// of viewer events. The text is "distance#" followed by the angle's two flags and value, the
// distance's two flags and value, the hole's flag, diameter and radius, then the normal and the
// direction, each behind its flag. Writing and reading must agree on that order. The setters
// depend on call order: whichever vector is set first decides whether the other is accepted. The
// event test runs in the add-in fixture, whose event source records what was sent.
constexpr char kInitialText[] =
    "distance#0 0 0.000000 0 0 0.000000 0 0.000000 0.000000 0 0.000000 0.000000 1.000000 0 0.000000 0.000000 0.000000";

TEST(DimensionPairResult, InitialTextAndReadBack)
{
    EPairResult initial;
    EXPECT_STREQ(FormatPairResult(initial).GetAsMBCS(), kInitialText);

    EPairResult read{EString(kInitialText)};
    EXPECT_FALSE(read.angleFlag || read.angleShown || read.distanceFlag || read.distanceShown || read.holeFlag ||
                 read.normalFlag || read.directionFlag);
    EXPECT_EQ(read.angle, 0.0f);
    EXPECT_EQ(read.distance, 0.0f);
    // The normal is (0, 0, 1) although its flag is 0: a default that callers can tell from a
    // measured normal by the flag.
    ExpectPoint(read.planeNormal, 0, 0, 1);
    ExpectPoint(read.measuredDirection, 0, 0, 0);
}

TEST(DimensionPairResult, ReadsEveryFieldInOrder)
{
    // The values differ from field to field and distanceShown is the one flag at 0, so most
    // mix-ups in the order show. All the numbers are exact in binary and fit six decimals, which
    // lets the text come back unchanged at the end.
    char const *text = "distance#1 1 0.500000 1 0 2.250000 1 3.000000 1.500000 1 0.000000 1.000000 0.000000 1 "
                       "4.000000 5.000000 6.000000";
    EPairResult pair{EString(text)};
    EXPECT_TRUE(pair.angleFlag);
    EXPECT_TRUE(pair.angleShown);
    EXPECT_FLOAT_EQ(pair.angle, 0.5f);
    EXPECT_TRUE(pair.distanceFlag);
    EXPECT_FALSE(pair.distanceShown);
    EXPECT_FLOAT_EQ(pair.distance, 2.25f);
    EXPECT_TRUE(pair.holeFlag);
    EXPECT_FLOAT_EQ(pair.holeDiameter, 3.0f);
    EXPECT_FLOAT_EQ(pair.holeRadius, 1.5f);
    EXPECT_TRUE(pair.normalFlag);
    ExpectPoint(pair.planeNormal, 0, 1, 0);
    EXPECT_TRUE(pair.directionFlag);
    ExpectPoint(pair.measuredDirection, 4, 5, 6);
    EXPECT_STREQ(FormatPairResult(pair).GetAsMBCS(), text);
}

TEST(DimensionPairResult, FlagsOtherThanOneReadFalseAndShortTextsKeepZeros)
{
    // A flag of 2 reads as false but does not stop the reading: the 1 after it and the distance at
    // the end still arrive.
    EPairResult two{EString("distance#2 1 0.000000 2 2 1.000000")};
    EXPECT_FALSE(two.angleFlag);
    EXPECT_TRUE(two.angleShown);
    EXPECT_FALSE(two.distanceFlag);
    EXPECT_FALSE(two.distanceShown);
    EXPECT_FLOAT_EQ(two.distance, 1.0f);
    // what the text leaves out is zero, the plane normal included
    ExpectPoint(two.planeNormal, 0, 0, 0);
    // "angle#1 1 1.0" has values but the wrong word before the mark, so none of them is taken.
    for (char const *text : {"", "#", "angle#1 1 1.0", "distance#"}) {
        EPairResult pair{EString(text)};
        EXPECT_FALSE(pair.angleFlag || pair.angleShown) << text;
        EXPECT_EQ(pair.angle, 0.0f) << text;
        ExpectPoint(pair.planeNormal, 0, 0, 0);
    }
}

TEST(DimensionPairResult, TextIsTheSameUnderADecimalComma)
{
    EPairResult pair;
    // A value with a fraction, as the decimal sign is what the locale would change.
    pair.distance = 12.5f;
    pair.distanceFlag = true;
    // Written before the locale changes, to serve as the reference.
    std::string plain = FormatPairResult(pair).GetAsMBCS();
    measure_test::ScopedLocaleAll german({"de_DE.UTF-8", "de_DE.utf8", "de_DE"});
    // A machine without the locale cannot show the effect, so the test is skipped and does not
    // fail.
    if (!german.ok())
        GTEST_SKIP() << "no German locale installed";
    EXPECT_EQ(std::string(FormatPairResult(pair).GetAsMBCS()), plain);
    EPairResult read{EString(plain.c_str())};
    EXPECT_FLOAT_EQ(read.distance, 12.5f);
    // The normal comes after the distance in the text, so reading it correctly shows that the
    // reading went on past 12.5.
    ExpectPoint(read.planeNormal, 0, 0, 1);
}

TEST(DimensionPairResult, PlaneNormalIsStoredNormalised)
{
    EPairResult pair;
    // A zero vector has no direction to normalise, so it is refused and the flag stays false.
    float zero[3] = {0, 0, 0};
    pair.SetPlaneNormal(zero);
    EXPECT_FALSE(pair.normalFlag);
    float two[3] = {0, 0, 2};
    pair.SetPlaneNormal(two);
    EXPECT_TRUE(pair.normalFlag);
    ExpectPoint(pair.planeNormal, 0, 0, 1);

    // The other order: with a direction along z already set, a normal along z is refused and the
    // default stays, while one along x is square to it and is stored with length 1.
    EPairResult along;
    float five[3] = {0, 0, 5};
    along.SetMeasuredDirection(five);
    ASSERT_TRUE(along.directionFlag);
    along.SetPlaneNormal(two);
    EXPECT_FALSE(along.normalFlag);
    ExpectPoint(along.planeNormal, 0, 0, 1);
    float x[3] = {3, 0, 0};
    along.SetPlaneNormal(x);
    EXPECT_TRUE(along.normalFlag);
    ExpectPoint(along.planeNormal, 1, 0, 0);
}

TEST(DimensionPairResult, MeasuredDirectionAgainstTheNormal)
{
    struct Case {
        float v[3];
        bool accepted;
    } const cases[] = {
        {{1, 0, 0}, true},
        // 56 degrees from the normal: accepted although its dot is 2
        {{3, 0, 2}, true},
        {{0, 0, 5}, false},
        // 0.3 degrees from the normal
        {{0.01f, 0, 2}, false},
        {{0, 0, 0}, false},
    };
    // The limit is on the angle, not on the bare dot product: (3, 0, 2) has dot 2 but length
    // 3.606, a cosine of 0.55. Accepted vectors keep their length, refused ones leave zeros.
    for (Case const &c : cases) {
        EPairResult pair;
        float normal[3] = {0, 0, 1};
        pair.SetPlaneNormal(normal);
        pair.SetMeasuredDirection(c.v);
        EXPECT_EQ(pair.directionFlag, c.accepted) << c.v[0] << " " << c.v[1] << " " << c.v[2];
        if (c.accepted)
            ExpectPoint(pair.measuredDirection, c.v[0], c.v[1], c.v[2]);
        else
            ExpectPoint(pair.measuredDirection, 0, 0, 0);
    }
}

class DimensionValueEvents : public addin_test::AddInTest {};

TEST_F(DimensionValueEvents, DistanceThenAngle)
{
    ViewerEventSource *source = context->GetEventSource();
    ASSERT_NE(source, nullptr);

    EPairResult distance_only;
    // distanceShown stays false, yet the event is expected: sending the distance depends on
    // distanceFlag.
    distance_only.distanceFlag = true;
    distance_only.distance = 2.5f;
    // Drops events recorded so far, so that the counts below cover this one call.
    source->ClearSent();
    SendValueEvents(distance_only, nullptr);
    ASSERT_EQ(source->Sent().size(), 1u);
    EXPECT_EQ(source->Sent()[0].id, 2008);
    EXPECT_DOUBLE_EQ(source->Sent()[0].event.Payload<double>(), 2.5);

    EPairResult edges;
    edges.distanceFlag = true;
    edges.distance = 1.0f;
    edges.angleFlag = true;
    edges.angleShown = true;
    edges.angle = 0.5f;
    float shape_value = 2.0f;
    // The shape's value replaces the angle in the event if the angle is shown. In the last row it
    // is not shown, so the pair's own 0.5 goes out, still as a second event because angleFlag is
    // set.
    struct Case {
        float const *shape;
        bool shown;
        double angle;
    } const cases[] = {
        {nullptr, true, 0.5},
        {&shape_value, true, 2.0},
        {&shape_value, false, 0.5},
    };
    for (Case const &c : cases) {
        edges.angleShown = c.shown;
        source->ClearSent();
        SendValueEvents(edges, c.shape);
        ASSERT_EQ(source->Sent().size(), 2u);
        EXPECT_EQ(source->Sent()[0].id, 2008);
        EXPECT_EQ(source->Sent()[1].id, 2009);
        EXPECT_DOUBLE_EQ(source->Sent()[1].event.Payload<double>(), c.angle);
    }

    // With neither flag set no event goes out, not even one carrying 0.
    EPairResult nothing;
    source->ClearSent();
    SendValueEvents(nothing, nullptr);
    EXPECT_TRUE(source->Sent().empty());
}

} // namespace
