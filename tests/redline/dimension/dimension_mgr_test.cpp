/*
 * Tests of the Dimension tool's manager and dimensions in a document's
 * view: the "measurements" segment and its attributes, the font, the
 * process-wide numbering (this program runs in its own process, so the
 * first dimension it makes is number 1), and stored records written,
 * read back and refused.
 */
#include "redline/dimension/dimension_mgr.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graphics/core/include/tolvar.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/operators.h"
#include "redline/addin/operator_ids.h"
#include "redline/dimension/dimension_commands.h"
#include "redline/dimension/dimension_shapes.h"
#include "redline/dimension/pick_items.h"
#include "redline/dimension/vec3f.h"
#include "tests/redline/measure/measure_fixture.h"

namespace {

/* The texts of a distance from (0, 0, 0) to (0.1, 0, 0), written by hand
 * in the forms of the stored record: two vertex picks, the distance shape
 * (value, text position, text mode, witness ends, line ends, measured
 * points, factor, plane normal, measured direction) and the pair result. */
char const kPick1[] = "1 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000";
// Only x differs from kPick1, so the distance is 0.1 along x. The value, the second measured point
// and the direction in the texts below have to agree with this point.
char const kPick2[] = "1 0.100000 0.000000 0.000000 0.100000 0.000000 0.000000";
// In order: value 0.1; text at (0.05, 0.01, 0); text mode 2; witness ends at y = 0.012; line ends
// at y = 0.01; measured points at y = 0; factor 1; normal (0, 0, 1); direction (0.1, 0, 0). The
// word before "#" names the kind of shape.
char const kShape[] =
    "distance#0.100000 0.050000 0.010000 0.000000 2 0.000000 0.012000 0.000000 0.100000 0.012000 0.000000 "
    "0.000000 0.010000 0.000000 0.100000 0.010000 0.000000 0.000000 0.000000 0.000000 0.100000 0.000000 0.000000 "
    "1.000000 0.000000 0.000000 1.000000 0.100000 0.000000 0.000000";
char const kPair[] = "distance#0 0 0.000000 1 1 0.100000 0 0.000000 0.000000 1 0.000000 0.000000 1.000000 1 "
                     "0.100000 0.000000 0.000000";

// Builds a whole stored record: number and factor, then four parts in single quotes. The factor is
// passed as text so that a caller controls its decimals and can compare the record character by
// character with what is written back.
std::string Record(int number, char const *factor)
{
    return std::to_string(number) + " " + factor + " pt1 - '" + kPick1 + "' pt2 - '" + kPick2 + "' dim - '" + kShape +
           "' val - '" + kPair + "'";
}

class DimensionMgrTest : public measure_test::MeasureSceneTest {
protected:
    void SetUp() override
    {
        // The base class has to run first because it provides the document. If there is none, the
        // ASSERT leaves SetUp with mgr still null, which TearDown checks for.
        MeasureSceneTest::SetUp();
        ASSERT_NE(document, nullptr);
        mgr = std::make_unique<EDimensionMgr>(document->GetView());
    }
    void TearDown() override
    {
        if (mgr) {
            // The dimensions go before their manager, and the manager before the base class's
            // TearDown, since it was built on the view of that class's document.
            mgr->DeleteAll();
            mgr.reset();
        }
        MeasureSceneTest::TearDown();
    }

    /* Whether "measurements/<name>" exists under the view's scene. */
    bool Exists(char const *name)
    {
        // The name is looked up relative to the open segment, so the answer is taken before the
        // segment is closed again.
        TC_Open_Segment_By_Key(mgr->measurementsKey);
        bool const exists = TC_QShow_Existence(name, "self") != 0;
        TC_Close_Segment();
        return exists;
    }
    /* The "result" option of a dimension's segment. */
    std::string Result(EDimension const &dimension)
    {
        char value[4096] = "";
        TC_Open_Segment_By_Key(dimension.segmentKey);
        TC_Show_One_User_Option("result", value);
        TC_Close_Segment();
        return value;
    }

    std::unique_ptr<EDimensionMgr> mgr;
};

/* Runs first: no dimension of this process exists before it. */
TEST_F(DimensionMgrTest, NumbersComeFromOneCounterAndSkipLiveSegments)
{
    // The expected number 1 holds only while nothing in the process has made a dimension.
    // GoogleTest runs the tests of a suite in the order they are defined unless told to shuffle,
    // so this test has to stay the first one.
    auto first = std::make_unique<EDimension>(mgr.get());
    EXPECT_EQ(first->number, 1);
    EXPECT_TRUE(Exists("DimensionNum1"));
    // A second manager on the same view shares both the counter and the "measurements" segment,
    // which is why Exists finds its dimension through mgr. It is declared before the dimensions
    // made with it, so it is destroyed after them.
    EDimensionMgr other(document->GetView());
    auto second = std::make_unique<EDimension>(&other);
    EXPECT_EQ(second->number, 2);
    EXPECT_TRUE(Exists("DimensionNum2"));

    // A rebuild sets the counter to its number + 1, also downwards.
    SetNextDimensionNumber(10);
    // The record's number 3 replaces the counter's 10 with 3 + 1 = 4, so the next new dimension
    // gets 4, not 10.
    std::unique_ptr<EDimension> third(EDimension::FromRecord(Record(3, "1.000000").c_str(), "", mgr.get()));
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(NextDimensionNumber(), 4);
    auto fourth = std::make_unique<EDimension>(mgr.get());
    EXPECT_EQ(fourth->number, 4);

    // With 4 and 5 live, a rebuild of 3 leaves the counter at 4: the next
    // new dimension takes the next free number, 6.
    std::unique_ptr<EDimension> fifth(EDimension::FromRecord(Record(5, "1.000000").c_str(), "", mgr.get()));
    // The rebuild of 5 moves the counter to 6 and this one moves it back to 4. A new dimension
    // then passes over 4 and 5, takes 6 and leaves the counter at 7.
    std::unique_ptr<EDimension> again(EDimension::FromRecord(Record(3, "1.000000").c_str(), "", &other));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(NextDimensionNumber(), 4);
    auto sixth = std::make_unique<EDimension>(mgr.get());
    EXPECT_EQ(sixth->number, 6);
    EXPECT_EQ(NextDimensionNumber(), 7);

    // Destroying a dimension deletes its segment unless released.
    sixth.reset();
    EXPECT_FALSE(Exists("DimensionNum6"));
    // Ownership moves from the smart pointer to the map. Keeping it in both would delete the
    // dimension twice.
    mgr->dimensions[4] = fourth.release();
    // ReleaseAll has to precede DeleteAll: it is what lets the dimension object go while
    // "DimensionNum4" stays in the scene.
    mgr->ReleaseAll();
    mgr->DeleteAll();
    // TearDown calls DeleteAll again, and the emptied map leaves it nothing from this test to
    // delete a second time.
    mgr->dimensions.clear();
    EXPECT_TRUE(Exists("DimensionNum4"));
}

TEST_F(DimensionMgrTest, MeasurementsCarryTheirAttributesAndFont)
{
    char text[512] = "";
    TC_Open_Segment_By_Key(mgr->measurementsKey);
    TC_Show_Rendering_Options(text);
    EXPECT_NE(std::string(text).find("depth range=(0,0.1)"), std::string::npos) << text;
    TC_Show_Visibility(text);
    EXPECT_NE(std::string(text).find("cutting planes=off"), std::string::npos) << text;
    TC_Close_Segment();

    // The depth range and the cutting planes are checked before Init, so they come with the
    // manager's construction. Selectability and colour are read after it.
    mgr->Init(nullptr);
    TC_Open_Segment_By_Key(mgr->measurementsKey);
    TC_Show_Selectability(text);
    EXPECT_NE(std::string(text).find("everything=off"), std::string::npos) << text;
    TC_Show_Color(text);
    EXPECT_NE(std::string(text).find("red"), std::string::npos) << text;
    TC_Close_Segment();

    // The font size is the base text size times the scale: 3.0 x 1.0 gives 3.000000 here, and 3.0
    // x 0.5 gives 1.500000 further down. Both are set by hand so that the expected text does not
    // depend on the sample model.
    mgr->baseTextSize = 3.0f;
    mgr->scale = 1.0f;
    mgr->ApplyTextFont();
    EXPECT_STREQ(static_cast<char const *>(mgr->fontSpec), "name='Times New Roman',size=3.000000 oru");
    // A kept stored font stays; an empty one is replaced all the same.
    mgr->useStoredFont = true;
    mgr->SetTextFont("name=Arial,size=0.2 oru");
    EXPECT_STREQ(static_cast<char const *>(mgr->fontSpec), "name=Arial,size=0.2 oru");
    mgr->SetTextFont("");
    EXPECT_STREQ(static_cast<char const *>(mgr->fontSpec), "name='Times New Roman',size=3.000000 oru");
    // Otherwise the font follows the scale.
    mgr->useStoredFont = false;
    mgr->scale = 0.5f;
    mgr->ApplyTextFont();
    EXPECT_STREQ(static_cast<char const *>(mgr->fontSpec), "name='Times New Roman',size=1.500000 oru");
}

TEST_F(DimensionMgrTest, BaseTextSizeFollowsTheBoundingRadiusAndDocumentType)
{
    mgr->Init(nullptr);
    float const radius = document->GetView()->GetBoundingRadius();
    ASSERT_GT(radius, 0.0f);
    bool const drawing = document->GetView()->GetTolvarModel()->GetNevraType() == 1;
    // The share of the radius is 0.015 for a drawing and 0.05 otherwise; a radius of 0.3 would
    // give 0.0045 or 0.015. The tolerance grows with the radius because the size does.
    EXPECT_NEAR(mgr->baseTextSize, radius * (drawing ? 0.015f : 0.05f), 1e-5f * radius);
    EXPECT_GT(mgr->scale, 0.0f);
    EXPECT_LE(mgr->scale, 1.0f);
}

TEST_F(DimensionMgrTest, ARecordReadsBackAsWrittenAndIsStoredInResult)
{
    std::string const record = Record(1, "1.000000");
    std::unique_ptr<EDimension> dimension(EDimension::FromRecord(record.c_str(), "", mgr.get()));
    ASSERT_NE(dimension, nullptr);
    EXPECT_EQ(dimension->number, 1);
    EXPECT_TRUE(dimension->firstPickDone && dimension->secondPickDone);
    EXPECT_STREQ(static_cast<char const *>(FormatDimensionResult(*dimension)), record.c_str());
    dimension->StoreResult();
    EXPECT_EQ(Result(*dimension), record);

    // A factor of one third is stored with six decimals and reads back so.
    std::string const third = Record(2, "0.333333");
    // The new dimension is built before reset destroys the old one, so for a moment both exist.
    // Their numbers 1 and 2 keep their segments apart.
    dimension.reset(EDimension::FromRecord(third.c_str(), "", mgr.get()));
    ASSERT_NE(dimension, nullptr);
    EXPECT_NEAR(dimension->valueFactor, 1.0f / 3.0f, 1e-6f);
    // The value read from the text is replaced by the nearest float to one third. Writing it must
    // round to the same "0.333333", so storing a dimension again does not change its record.
    dimension->valueFactor = 1.0f / 3.0f;
    EXPECT_STREQ(static_cast<char const *>(FormatDimensionResult(*dimension)), third.c_str());
}

TEST_F(DimensionMgrTest, DamagedRecordsAreRefusedWithADiagnostic)
{
    std::string const good = Record(7, "1.000000");
    // Cuts from the last part's label to the end, which leaves a well-formed record with three of
    // its four quoted parts.
    std::string const cut = good.substr(0, good.rfind(" val - '"));
    std::string const bad_number = "x" + good.substr(1);
    struct Case {
        char const *name;
        std::string record;
    } const cases[] = {
        {"missing part", cut},
        {"token 0 is x", bad_number},
        {"empty", ""},
        {"number without factor", "7 pt1 - '" + std::string(kPick1) + "' pt2 - '" + kPick2 + "' dim - '" + kShape +
                                      "' val - '" + kPair + "'"},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.name);
        // Reading record 7 would set the counter to 8 and make "DimensionNum7". A refused record
        // must do neither, so the counter is noted before each case.
        int32_t const counter = NextDimensionNumber();
        // The add-in's debugger output goes to stderr here.
        testing::internal::CaptureStderr();
        std::unique_ptr<EDimension> dimension(EDimension::FromRecord(c.record.c_str(), "", mgr.get()));
        // Reading the captured text also ends the capture. It has to happen in each pass, since
        // GoogleTest allows one capture of stderr at a time.
        std::string const output = testing::internal::GetCapturedStderr();
        EXPECT_EQ(dimension, nullptr);
        EXPECT_EQ(NextDimensionNumber(), counter);
        EXPECT_FALSE(Exists("DimensionNum7"));
        EXPECT_NE(output.find("Dimension record refused"), std::string::npos) << output;
    }
}

TEST_F(DimensionMgrTest, APickedTextFindsItsMeasurementsAndDimension)
{
    TC_Key const scene = document->GetView()->GetSceneKey();
    TC_Open_Segment_By_Key(scene);
    // Opening a path makes the segments on it that do not exist yet, and one close undoes the
    // whole open. The name "measurements2" shows that the search does not insist on the exact name
    // "measurements".
    TC_Key const text_segment = TC_KOpen_Segment("comment/measurements2/DimensionNum7/dim/drawndim");
    TC_Insert_Text(0, 0, 0, "12.5");
    TC_Close_Segment();
    TC_Key const comment = TC_KOpen_Segment("comment");
    TC_Key const dim = TC_KOpen_Segment("measurements2/DimensionNum7/dim");
    TC_Set_User_Options("result=abc");
    TC_Close_Segment();
    TC_Close_Segment();
    TC_Close_Segment();
    (void)text_segment;

    // The search is given the "dim" segment and the comment above it, and has to find the two
    // segments between them on the path.
    EPickedDimension picked(dim, comment);
    ASSERT_TRUE(picked.Found());
    TC_Open_Segment_By_Key(comment);
    // Opening the segment is a way to get its key for the comparison. It stays open so that
    // "DimensionNum7" resolves below it, hence the three closes that follow.
    EXPECT_EQ(picked.measurementsKey, TC_KOpen_Segment("measurements2"));
    EXPECT_EQ(picked.dimensionKey, TC_KOpen_Segment("DimensionNum7"));
    TC_Close_Segment();
    TC_Close_Segment();
    TC_Close_Segment();

    // Without "measurements" on the path nothing is found.
    TC_Open_Segment_By_Key(scene);
    TC_Key const plain = TC_KOpen_Segment("plain/notes");
    TC_Close_Segment();
    TC_Close_Segment();
    EPickedDimension none(plain, scene);
    EXPECT_FALSE(none.Found());
    EXPECT_EQ(none.measurementsKey, -1);
    EXPECT_EQ(none.dimensionKey, -1);
}

TEST_F(DimensionMgrTest, HighlightingColoursTheDimensionAndShowsItsDots)
{
    mgr->baseTextSize = 0.01f;
    std::unique_ptr<EDimension> dimension(EDimension::FromRecord(Record(11, "1.000000").c_str(), "", mgr.get()));
    ASSERT_NE(dimension, nullptr);
    ASSERT_NE(dimension->shape, nullptr);
    TC_Key const drawing = dimension->shape->drawingKey;
    ASSERT_NE(drawing, -1);
    auto dots = [&](char const *name) {
        TC_Open_Segment_By_Key(drawing);
        bool const exists = TC_QShow_Existence(name, "self") != 0;
        TC_Close_Segment();
        return exists;
    };
    char text[512] = "";

    dimension->SetHighlighted(true);
    EXPECT_TRUE(dimension->highlighted);
    EXPECT_TRUE(dots("placementselectdots"));
    EXPECT_TRUE(dots("textselectdots"));
    TC_Open_Segment_By_Key(drawing);
    TC_Open_Segment("placementselectdots");
    TC_Show_Color(text);
    EXPECT_NE(std::string(text).find("yellow"), std::string::npos) << text;
    TC_Close_Segment();
    TC_Close_Segment();
    TC_Open_Segment_By_Key(dimension->segmentKey);
    TC_Open_Segment("dim");
    TC_Show_Rendering_Options(text);
    EXPECT_NE(std::string(text).find("attribute lock"), std::string::npos) << text;
    TC_Close_Segment();
    // The highlight points lie beside "dim", directly under the dimension's segment, so "dim" is
    // closed before this check.
    EXPECT_TRUE(TC_QShow_Existence("highlights/point1", "self") != 0);
    TC_Close_Segment();

    dimension->SetHighlighted(false);
    EXPECT_FALSE(dots("placementselectdots"));
    EXPECT_FALSE(dots("textselectdots"));
    TC_Open_Segment_By_Key(dimension->segmentKey);
    TC_Open_Segment("dim");
    // The buffer still holds the options read while the dimension was highlighted. Emptying it
    // keeps that old "attribute lock" from being taken for a new answer.
    text[0] = 0;
    TC_Show_Rendering_Options(text);
    EXPECT_EQ(std::string(text).find("attribute lock"), std::string::npos) << text;
    TC_Close_Segment();
    TC_Close_Segment();
}

TEST_F(DimensionMgrTest, RefreshPutsADistancesWitnessEndsPastItsLineEnds)
{
    mgr->baseTextSize = 0.01f;
    mgr->scale = 1.0f;
    std::unique_ptr<EDimension> dimension(EDimension::FromRecord(Record(12, "1.000000").c_str(), "", mgr.get()));
    ASSERT_NE(dimension, nullptr);
    // The record's shape is a "distance", so the general shape pointer must lead to an
    // EDistanceDimShape. The cast gives null for another kind.
    auto *distance = dynamic_cast<EDistanceDimShape *>(dimension->shape);
    ASSERT_NE(distance, nullptr);
    // Line ends 0.01 above the measured points (0,0,0) and (0.1,0,0): the
    // witness ends lie 0.6 x 0.01 further, at y = 0.016.
    dimension->RedrawHighlights();
    // The record stores the witness ends at y = 0.012. Finding 0.01 + 0.6 x 0.01 = 0.016 shows
    // that RedrawHighlights worked them out anew from the line ends.
    EXPECT_NEAR(distance->witnessEnd1[0], 0.0f, 1e-6f);
    EXPECT_NEAR(distance->witnessEnd1[1], 0.016f, 1e-6f);
    EXPECT_NEAR(distance->witnessEnd2[0], 0.1f, 1e-6f);
    EXPECT_NEAR(distance->witnessEnd2[1], 0.016f, 1e-6f);
    // A line end on its measured point keeps the witness end there.
    distance->lineEnd1[1] = 0.0f;
    // With the first line end at y = 0 it coincides with its measured point, so there is no
    // direction in which to extend the witness line.
    distance->Refresh();
    EXPECT_NEAR(distance->witnessEnd1[1], 0.0f, 1e-6f);
}

TEST_F(DimensionMgrTest, PlacingADimensionReplacesThePlaceholderInTheComment)
{
    TC_Key const model = document->GetView()->GetTolvarModel()->GetModelKey();
    TC_Open_Segment_By_Key(model);
    TC_Key const comment = TC_KOpen_Segment("placed comment/measurements");
    TC_Open_Segment("DimensionNum21");
    // The old value marks the placeholder, so the record read back later can only come from the
    // dimension that took its place.
    TC_Set_User_Options("result=old");
    TC_Close_Segment();
    TC_Close_Segment();
    TC_Close_Segment();

    std::string const record = Record(21, "1.000000");
    EDimension *dimension = EDimension::FromRecord(record.c_str(), "", mgr.get());
    ASSERT_NE(dimension, nullptr);
    // Highlighted on purpose: the select dots must not end up in the comment along with the placed
    // dimension.
    dimension->SetHighlighted(true);
    // The key is noted now because the dimension belongs to the command after the next step and is
    // not to be used again.
    TC_Key const segment = dimension->segmentKey;
    {
        // The inner block makes the command's destructor run before the comment is examined. The
        // placed segment therefore has to outlive both the command and the dimension object.
        ECmdPlaceDimension place(document, "placed comment/measurements/DimensionNum21", "", dimension);
        place.Execute();
        EXPECT_STREQ(static_cast<char const *>(place.resultText), record.c_str());
        EXPECT_EQ(place.dimension, nullptr);
    }
    EXPECT_FALSE(Exists("DimensionNum21"));
    TC_Open_Segment_By_Key(comment);
    // Existence is asserted before the segment is opened, because opening a name that does not
    // exist would make an empty segment and hide the failure.
    ASSERT_TRUE(TC_QShow_Existence("DimensionNum21", "self") != 0);
    TC_Key const moved = TC_KOpen_Segment("DimensionNum21");
    char value[4096] = "";
    TC_Show_One_User_Option("result", value);
    EXPECT_EQ(std::string(value), record);
    EXPECT_EQ(TC_QShow_Existence("dim/drawndim/placementselectdots", "self"), 0);
    TC_Close_Segment();
    TC_Close_Segment();
    // The same key under the comment shows that the segment itself was moved there, not copied.
    EXPECT_EQ(moved, segment);
}

TEST_F(DimensionMgrTest, ShapesMadeFromMeasurementsStartUnplaced)
{
    mgr->baseTextSize = 0.01f;
    TC_Open_Segment_By_Key(mgr->measurementsKey);
    // Both shapes are constructed with a segment open to receive what they draw, and it is closed
    // once they exist.
    TC_Open_Segment("made shapes");
    float const p1[3] = {0.0f, 0.0f, 0.0f}, p2[3] = {0.1f, 0.0f, 0.0f};
    EDistanceDimShape distance(mgr.get(), p1, p2, 0.1f);
    EPickHole hole;
    hole.hole.diameter = 0.02f;
    hole.hole.factor = 2.0f;
    hole.hole.centre[0] = 1.0f;
    hole.hole.axis[2] = 1.0f;
    EHoleDimShape made_hole(mgr.get(), hole);
    TC_Close_Segment();
    TC_Close_Segment();

    EXPECT_FALSE(distance.placed);
    EXPECT_EQ(distance.mode, 2);
    EXPECT_FLOAT_EQ(distance.value, 0.1f);
    // The measured direction is the plain difference of the two points and is not brought to unit
    // length, so x is 0.1 and not 1. Until placement the line and witness ends lie on the measured
    // points.
    EXPECT_FLOAT_EQ(distance.measuredDirection[0], 0.1f);
    EXPECT_FLOAT_EQ(distance.lineEnd2[0], 0.1f);
    EXPECT_FLOAT_EQ(distance.witnessEnd2[0], 0.1f);
    // The plane normal is the unit view direction.
    float view[3];
    ViewDirectionInWorld(mgr.get(), view);
    EXPECT_NEAR(Vec3fLength(view), 1.0f, 1e-5f);
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(distance.planeNormal[i], view[i]);
    // A candidate along the measured direction is refused; another one is
    // taken as given.
    float const along[3] = {-3.0f, 0.0f, 0.0f}, across[3] = {0.0f, 2.0f, 0.0f};
    // The candidate points the opposite way and has length 3, so neither the sign nor the length
    // may matter to the refusal. The earlier normal stays in place.
    distance.SetPlaneNormal(along);
    EXPECT_FLOAT_EQ(distance.planeNormal[0], view[0]);
    distance.SetPlaneNormal(across);
    EXPECT_FLOAT_EQ(distance.planeNormal[0], 0.0f);
    // An accepted normal keeps its length: 2 goes in and 2 is stored.
    EXPECT_FLOAT_EQ(distance.planeNormal[1], 2.0f);

    EXPECT_FALSE(made_hole.placed);
    // The drawn diameter is the picked diameter divided by the factor, 0.02 / 2 = 0.01, and the
    // factor is kept beside it.
    EXPECT_FLOAT_EQ(made_hole.drawnDiameter, 0.01f);
    EXPECT_FLOAT_EQ(made_hole.scaleFactor, 2.0f);
    EXPECT_FLOAT_EQ(made_hole.centre[0], 1.0f);
    EXPECT_FLOAT_EQ(made_hole.planeNormal[2], 1.0f);
    EXPECT_EQ(made_hole.mode, 1);
    EXPECT_EQ(made_hole.textMode, 1);
}

TEST_F(DimensionMgrTest, AnglesFindTheQuadrantOfAPoint)
{
    TC_Open_Segment_By_Key(mgr->measurementsKey);
    TC_Open_Segment("angle quadrants");
    EAngleDimShape angle(mgr.get(), EString(""));
    TC_Close_Segment();
    TC_Close_Segment();
    // Lines along x and y from the origin: the right angle between them
    // is quadrant 1; past y (up to -x) 2; opposite 3; the rest 4.
    Vec3fSet(angle.direction1, 1.0f, 0.0f, 0.0f);
    Vec3fSet(angle.direction2, 0.0f, 1.0f, 0.0f);
    struct Case {
        float h[3];
        int32_t quadrant;
    } const cases[] = {
        {{1.0f, 1.0f, 0.0f}, 1}, {{-1.0f, 1.0f, 0.0f}, 2}, {{-1.0f, -1.0f, 0.0f}, 3}, {{1.0f, -1.0f, 0.0f}, 4},
    };
    for (Case const &c : cases)
        EXPECT_EQ(angle.AngleQuadrant(c.h), c.quadrant) << c.h[0] << "," << c.h[1];
    // Lines at 60 degrees: points at 100, 200 and 300 degrees.
    Vec3fSet(angle.direction2, 0.5f, 0.8660254f, 0.0f);
    // At 60 degrees the quadrants are unequal: 1 covers 0 to 60 degrees, 2 runs to 180, 3 to 240
    // and 4 to 360. The points at 100, 200 and 300 degrees therefore fall in 2, 3 and 4.
    float const at100[3] = {-0.173648f, 0.984808f, 0.0f}, at200[3] = {-0.939693f, -0.342020f, 0.0f};
    float const at300[3] = {0.5f, -0.8660254f, 0.0f};
    EXPECT_EQ(angle.AngleQuadrant(at100), 2);
    EXPECT_EQ(angle.AngleQuadrant(at200), 3);
    EXPECT_EQ(angle.AngleQuadrant(at300), 4);
    // The second line clockwise of the first: the same quadrants mirrored.
    Vec3fSet(angle.direction2, 0.0f, -1.0f, 0.0f);
    // The same two points gave 4 and 3 when the second line pointed along +y. Here they give 1 and
    // 2, so the numbering runs from the first line towards the second, whichever way that turns.
    float const between[3] = {1.0f, -1.0f, 0.0f}, past[3] = {-1.0f, -1.0f, 0.0f};
    EXPECT_EQ(angle.AngleQuadrant(between), 1);
    EXPECT_EQ(angle.AngleQuadrant(past), 2);
}

/* The Dimension operator as its commands see it. */
class StandInOperator : public NevraOperator, public EDimensionOperatorLink {
public:
    StandInOperator(TolvarView *view) : NevraOperator(DimensionOperatorId()), manager(view) {}
    ~StandInOperator() override { manager.DeleteAll(); }
    EDimensionMgr &Manager() override { return manager; }
    // Returns a reference to the pointer so that a command can replace or clear the current
    // dimension, not just read it.
    EDimension *&CurrentDimension() override { return current; }
    EDimension *&SelectedDimension() override { return selected; }
    void AnnounceUnits() override { ++unitAnnouncements; }
    void AnnounceNoDimension() override { ++noDimension; }
    void AnnounceSelectedDimension() override { ++selectedAnnouncements; }
    void EditedDimensionReplaced(EDimension *) override {}

    EDimensionMgr manager;
    EDimension *current = nullptr;
    EDimension *selected = nullptr;
    int unitAnnouncements = 0;
    int noDimension = 0;
    int selectedAnnouncements = 0;
};

TEST_F(DimensionMgrTest, CommandsWorkOnTheDimensionOperatorOnly)
{
    ASSERT_NE(DimensionOperatorId(), 0);
    // No Dimension operator: nothing happens.
    mgr->units = 0;
    ECmdSetDimensionUnits none(document, 3, 0);
    none.Execute();

    auto *op = new StandInOperator(document->GetView());
    // The operator is handed over as a plain pointer and the test does not delete it. It leaves
    // through ExitCurrentOperator at the end, while the document is still open.
    document->GetOperatorMgr()->SetOperator(op);
    ASSERT_EQ(DimensionOperatorOf(document), op);
    op->manager.units = 0;
    op->manager.angleUnit = kDimensionDegrees;
    op->manager.baseTextSize = 0.01f;
    EDimension *filed = EDimension::FromRecord(Record(31, "1.000000").c_str(), "", &op->manager);
    ASSERT_NE(filed, nullptr);
    // FromRecord does not file the dimension, so it is put into the map by hand. The commands look
    // dimensions up there by number, and the key has to match the record's 31.
    op->manager.dimensions[31] = filed;

    // The codes in use: nothing announced.
    ECmdSetDimensionUnits same(document, 0, kDimensionDegrees);
    same.Execute();
    EXPECT_EQ(op->unitAnnouncements, 0);
    // New codes: stored and announced once.
    ECmdSetDimensionUnits inches(document, 3, 0);
    inches.Execute();
    EXPECT_EQ(op->manager.units, 3);
    EXPECT_EQ(op->manager.angleUnit, 0);
    // Both codes changed, yet one announcement covers them.
    EXPECT_EQ(op->unitAnnouncements, 1);

    // A number not in the map leaves no current dimension.
    ECmdSelectDimension missing(document, 99);
    missing.Execute();
    EXPECT_EQ(op->current, nullptr);
    ECmdSelectDimension pick(document, 31);
    pick.Execute();
    EXPECT_EQ(op->current, filed);
    EXPECT_TRUE(filed->highlighted);

    // A current dimension still without anything measurable is deleted
    // when another is selected.
    op->current = new EDimension(&op->manager);
    // The number is saved first because selecting another dimension deletes this one. The
    // dimension that was current before is not lost by the assignment, as the map still holds it.
    int32_t const fresh = op->current->number;
    EXPECT_TRUE(Exists(("DimensionNum" + std::to_string(fresh)).c_str()));
    ECmdSelectDimension again(document, 31);
    again.Execute();
    EXPECT_FALSE(Exists(("DimensionNum" + std::to_string(fresh)).c_str()));
    EXPECT_EQ(op->current, filed);

    // Deleting removes the dimension and its segment.
    ECmdDeleteDimension remove(document, 31);
    remove.Execute();
    EXPECT_EQ(op->manager.dimensions.count(31), 0u);
    EXPECT_FALSE(Exists("DimensionNum31"));
    // The deleted dimension was also the current one, so the command has to clear this pointer too
    // or it would point to a destroyed object.
    EXPECT_EQ(op->current, nullptr);
    document->GetOperatorMgr()->ExitCurrentOperator();
}

}  // namespace
