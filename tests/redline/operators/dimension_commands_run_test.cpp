/*
 * The dimension commands run against the running Dimension tool on the
 * generated part: new units, selecting and deleting dimensions of the
 * tool's manager. The dimensions are rebuilt from stored records into the
 * tool's manager, as finished ones sit there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "redline/dimension/dimension_commands.h"
#include "redline/dimension/dimension_mgr.h"
#include "tests/redline/operators/dimension_fixture.h"

namespace {

using namespace dimension_test;

/* A stored distance of 0.1 m between (0, 0, 0) and (0.1, 0, 0), text
 * between the witness lines 0.01 below. */
std::string DistanceRecord(int number)
{
    return std::to_string(number) +
           " 1.000000 pt1 - '1 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000' pt2 - '1 0.100000 0.000000 "
           "0.000000 0.100000 0.000000 0.000000' dim - 'distance#0.100000 0.050000 -0.010000 0.000000 2 0.000000 "
           "-0.012000 0.000000 0.100000 -0.012000 0.000000 0.000000 -0.010000 0.000000 0.100000 -0.010000 0.000000 "
           "0.000000 0.000000 0.000000 0.100000 0.000000 0.000000 1.000000 0.000000 0.000000 1.000000 0.100000 "
           "0.000000 0.000000' val - 'distance#0 0 0.000000 1 1 0.100000 0 0.000000 0.000000 1 0.000000 0.000000 "
           "1.000000 1 0.100000 0.000000 0.000000'";
}

class DimensionCommandsTest : public DimensionRunTest {
protected:
    void SetUp() override
    {
        DimensionRunTest::SetUp();
        if (HasFatalFailure())
            return;
        comment = MakeComment();
        ASSERT_NE(comment, -1);
        document->GetOperatorMgr()->SetOperator(Hooks().makeDimensionOperator(comment, addin, document));
        op = Operator();
        ASSERT_NE(op, nullptr);
        ASSERT_EQ(op->Manager().units, 0) << "the part is in millimetres";
    }

    /* A dimension rebuilt from a record into the tool's manager, shown. */
    EDimension *Rebuild(int number)
    {
        EDimensionMgr &manager = op->Manager();
        EDimension *dimension = EDimension::FromRecord(EString(DistanceRecord(number).c_str()), EString(), &manager);
        EXPECT_NE(dimension, nullptr);
        if (!dimension)
            return nullptr;
        manager.dimensions[dimension->number] = dimension;
        dimension->Show();
        return dimension;
    }

    bool HasDimensionSegment(int number)
    {
        std::string const name = "DimensionNum" + std::to_string(number);
        op->Manager().OpenSegment();
        bool const there = TolvarUtils::SegmentExists(name.c_str());
        TC_Close_Segment();
        return there;
    }

    /* Whether the segment sets the attribute itself. */
    bool HasOwn(TC_Key segment, char const *attribute)
    {
        TC_Open_Segment_By_Key(segment);
        bool const has = TC_Show_Existence(attribute) > 0;
        TC_Close_Segment();
        return has;
    }

    EOpDimension *op = nullptr;
    TC_Key comment = -1;
};

TEST_F(DimensionCommandsTest, UnitsInUseChangeNothingNewUnitsReformatEveryDimension)
{
    EDimension *first = Rebuild(501);
    EDimension *second = Rebuild(502);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    for (EDimension *d : {first, second}) {
        std::vector<std::string> const texts = TextsBelow(d->segmentKey);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_NE(texts[0].find("100.000"), std::string::npos) << "0.1 m in millimetres: " << texts[0];
    }

    // A text the shape would draw on its next redraw: the drawn one stays
    // as long as nothing is redrawn.
    first->shape->valueText = EString("stale");
    events->heard.clear();
    ECmdSetDimensionUnits same(document, 0, kDimensionDegrees);
    same.Execute();
    EXPECT_TRUE(events->heard.empty());
    std::vector<std::string> const kept = TextsBelow(first->segmentKey);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].find("100.000"), std::string::npos) << "not redrawn: " << kept[0];
    first->shape->valueText = EString();

    // 0.1 m is 3.937 inches.
    ECmdSetDimensionUnits inches(document, 3, kDimensionDegrees);
    inches.Execute();
    EXPECT_EQ(op->Manager().units, 3);
    for (EDimension *d : {first, second}) {
        std::vector<std::string> const texts = TextsBelow(d->segmentKey);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_NE(texts[0].find("3.937"), std::string::npos) << texts[0];
    }
    ASSERT_EQ(events->heard.size(), 2u);
    EXPECT_EQ(events->heard[0].id, nevraview::kEventDimensionUnits1);
    EXPECT_EQ(events->heard[0].value, 3);
    EXPECT_EQ(events->heard[1].id, nevraview::kEventDimensionUnits2);
    EXPECT_EQ(events->heard[1].value, kDimensionDegrees);
}

TEST_F(DimensionCommandsTest, SelectingANumberNotInTheMapLeavesNoCurrentDimension)
{
    EDimension *filed = Rebuild(511);
    ASSERT_NE(filed, nullptr);
    ECmdSelectDimension select(document, 511);
    select.Execute();
    EXPECT_EQ(op->CurrentDimension(), filed);
    EXPECT_TRUE(filed->highlighted);

    ECmdSelectDimension missing(document, 999);
    missing.Execute();
    EXPECT_EQ(op->CurrentDimension(), nullptr);
    EXPECT_FALSE(filed->highlighted);
    EXPECT_TRUE(HasDimensionSegment(511)) << "deselected, not deleted";
}

TEST_F(DimensionCommandsTest, SelectingAwayFromAPlaceholderDeletesIt)
{
    EDimension *filed = Rebuild(521);
    ASSERT_NE(filed, nullptr);
    EDimensionMgr &manager = op->Manager();
    auto *placeholder = new EDimension(&manager);
    ASSERT_NE(placeholder->shape, nullptr);
    ASSERT_TRUE(placeholder->shape->isNull);
    int32_t const number = placeholder->number;
    manager.dimensions[number] = placeholder;
    ECmdSelectDimension(document, number).Execute();
    ASSERT_EQ(op->CurrentDimension(), placeholder);
    ASSERT_TRUE(HasDimensionSegment(number));

    ECmdSelectDimension(document, 521).Execute();
    EXPECT_EQ(op->CurrentDimension(), filed);
    EXPECT_EQ(manager.dimensions.count(number), 0u);
    EXPECT_FALSE(HasDimensionSegment(number));
}

TEST_F(DimensionCommandsTest, DeletingADimensionRemovesItsSegment)
{
    EDimension *filed = Rebuild(531);
    ASSERT_NE(filed, nullptr);
    ASSERT_TRUE(HasDimensionSegment(531));
    ECmdSelectDimension(document, 531).Execute();
    events->heard.clear();
    // The context menu's command, through the add-in's hook.
    ASSERT_NE(Hooks().runDimensionAction, nullptr);
    Hooks().runDimensionAction(op, 33055);
    EXPECT_FALSE(HasDimensionSegment(531));
    EXPECT_EQ(op->Manager().dimensions.count(531), 0u);
    EXPECT_EQ(op->CurrentDimension(), nullptr);
    EXPECT_NE(events->Last(nevraview::kEventViewer2014), nullptr) << "the panel hears that none is selected";
}

/* A dimension selected when the tool ends is deselected before it is filed
 * into the comment: it keeps neither the highlight colour nor its lock.
 * The tool is ended as the user ends it, by "Dimension On" again, and as
 * the document's closing ends it. */
TEST_F(DimensionCommandsTest, ADimensionSelectedWhenTheToolEndsIsFiledUnhighlighted)
{
    for (bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "the document closes" : "Dimension On again");
        if (!op) {
            document->GetOperatorMgr()->SetOperator(Hooks().makeDimensionOperator(comment, addin, document));
            op = Operator();
        }
        ASSERT_NE(op, nullptr);
        ASSERT_EQ(op->CommentKey(), comment);
        // A number clear of the one the tool's own dimension in the making
        // took.
        EDimension *filed = Rebuild(op->DimensionInProgress()->number + 10);
        ASSERT_NE(filed, nullptr);
        filed->StoreResult();
        TC_Key const drawing = Child(filed->segmentKey, "dim");
        ASSERT_NE(drawing, -1);
        ASSERT_FALSE(HasOwn(drawing, "color"));
        bool const own_options = HasOwn(drawing, "rendering options");
        ECmdSelectDimension(document, filed->number).Execute();
        ASSERT_TRUE(filed->highlighted);
        ASSERT_TRUE(HasOwn(drawing, "color")) << "the highlight is on";
        ASSERT_TRUE(HasOwn(drawing, "rendering options")) << "and locked";
        std::string const name = "dimensionnum" + std::to_string(filed->number);
        events->heard.clear();

        if (closing)
            document->GetOperatorMgr()->ClearOperatorStack(false);
        else
            addin->OnCommand(0, 33081, 0);
        op = nullptr;
        ASSERT_NE(CurrentId(), DimensionOperatorId());
        EXPECT_NE(events->Last(nevraview::kEventViewer2014), nullptr) << "the panel hears of the deselection";

        TC_Key const measurements = Child(comment, "measurements");
        ASSERT_NE(measurements, -1);
        TC_Key const moved = Child(measurements, name.c_str());
        ASSERT_NE(moved, -1) << "filed into the comment";
        TC_Key const moved_drawing = Child(moved, "dim");
        ASSERT_NE(moved_drawing, -1);
        EXPECT_FALSE(HasOwn(moved_drawing, "color"));
        EXPECT_EQ(HasOwn(moved_drawing, "rendering options"), own_options) << "the colour lock is gone";
    }
}

TEST_F(DimensionCommandsTest, ThePanelsHooksReachTheRunningTool)
{
    struct Case {
        char const *what;
        int32_t length, angle;
        int32_t units, angle_unit;
    };
    // -1 is the panel's "no choice": the code in use stays.
    Case const cases[] = {
        {"inches, angle kept", 3, -1, 3, kDimensionDegrees},
        {"radians, length kept", -1, 0, 3, 0},
        {"both", 0, kDimensionDegrees, 0, kDimensionDegrees},
    };
    ASSERT_NE(Hooks().runSetDimensionUnits, nullptr);
    for (Case const &c : cases) {
        SCOPED_TRACE(c.what);
        Hooks().runSetDimensionUnits(document, c.length, c.angle);
        EXPECT_EQ(op->Manager().units, c.units);
        EXPECT_EQ(op->Manager().angleUnit, c.angle_unit);
    }

    // The part's hole shows its rims while the tool runs; the panel's
    // switch hides and shows them.
    auto circles = [&] {
        TC_Open_Segment_By_Key(view->GetTolvarModel()->GetModelKey());
        bool const there = TolvarUtils::SegmentExists("configuration/hole markers/axis1/circles");
        TC_Close_Segment();
        return there;
    };
    ASSERT_NE(Hooks().showDimensionHoleMarkers, nullptr);
    EXPECT_TRUE(circles());
    Hooks().showDimensionHoleMarkers(op, false);
    EXPECT_FALSE(circles());
    Hooks().showDimensionHoleMarkers(op, true);
    EXPECT_TRUE(circles());
}

} // namespace
