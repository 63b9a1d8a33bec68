// What the Measure tool works out from picked entities and how it shows
// it: the result text of the nine calculators for the panel, the result
// labels they make (kind styles, rows, segments), the layout of
// overlapping labels, hovering, dragging, unit changes and the view's
// redraw signal. Entities are made directly (without a scene item, so
// object and world coordinates agree) on the add-in's sample document.
#include "redline/measure/measure_calculators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "graphics/manager/EDbAttribute.h"
#include "graphics/manager/EDbEntities.h"
#include "graphics/manager/EDbSearch.h"
#include "graphics/manager/EDbText.h"
#include "platform/image/image.h"
#include "redline/addin/addin_lookups.h"
#include "redline/measure/measure_entities.h"
#include "redline/measure/measure_entity_list.h"
#include "redline/measure/measure_result_display.h"
#include "redline/measure/measure_selectors.h"
#include "redline/measure/measure_styles.h"
#include "redline/measure/measure_value_text.h"
#include "tests/redline/measure/measure_fixture.h"
#include "tools/make_sample_tsf/sample_document.h"

namespace {

std::string text(EString const &s)
{
    char const *utf8 = s.GetAsUTF8();
    return utf8 ? utf8 : "";
}

std::string S(uint32_t id) { return text(ResourceString(id)); }

/* A length in millimetres as the panel shows it: the number and the
 * millimetre suffix. */
std::string L(char const *number) { return std::string(number) + S(33144); }
std::string L_mm(char const *number) { return L(number); }

/* The document's measure state as the operator keeps it: the scene, a
 * style set in millimetres and "Measurements2" with "Selections" and
 * "ResultDisplays" below the scene's segment. */
class TestContext : public EMeasureDocContext {
public:
    explicit TestContext(EScnScene *scene) : mScene(scene), mStyles(scene->GetStyleMgr())
    {
        mStyles.format.unitsCode = kMeasureMillimetres;
        mRoot = scene->GetSegment().GetSubSegment(EString("Measurements2"));
        mSelections = mRoot.GetSubSegment(EString("Selections"));
        mResults = mRoot.GetSubSegment(EString("ResultDisplays"));
    }
    ~TestContext() override
    {
        if (mRoot.IsValid())
            mRoot.Delete();
    }
    EScnScene *Scene() const override { return mScene; }
    EMeasureStyleSet *StyleSet() const override { return const_cast<EMeasureStyleSet *>(&mStyles); }
    EDbEnSegment const &SelectionsSegment() const override { return mSelections; }
    EDbEnSegment const &Results() const { return mResults; }

private:
    EScnScene *mScene;
    EMeasureStyleSet mStyles;
    EDbEnSegment mRoot;
    EDbEnSegment mSelections;
    EDbEnSegment mResults;
};

/* The panel's result text. */
class RecordingText : public EMeasureTextListener {
public:
    void ShowText(EString const &shown) override { texts.push_back(text(shown)); }
    std::vector<std::string> texts;
};

std::string kind_of(EMeasureResultDisplay const *label)
{
    return label && label->KindStyle() ? text(label->KindStyle()->GetName()) : "";
}

int count_in(EDbEnSegment const &segment, int mask)
{
    EDbEntityVec found;
    segment.EntitySearch(found, mask, EString("."));
    return found.Count();
}

constexpr int kLines = 0x800;
constexpr int kStyles = 0x4;

class MeasureResultsTest : public measure_test::MeasureSceneTest {
protected:
    static void SetUpTestSuite()
    {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        AddInTest::SetUpTestSuite();
        ASSERT_TRUE(sample_document::write_part("measure_results_part.tsf"));
    }

    bool OpensSample() const override { return false; }

    void SetUp() override
    {
        MeasureSceneTest::SetUp();
        // A view drawn into an image, so that labels have pixels and text
        // has extents.
        document = OpenFile("measure_results_part.tsf");
        ASSERT_NE(document, nullptr);
        ASSERT_NE(Scene(), nullptr);
        document->GetView()->SetCamera(HPoint(0, 0, 10), HPoint(0, 0, 0), HPoint(0, 1, 0), 0.4f, 0.4f,
                                       "orthographic");
        document->GetView()->Update();
        context = std::make_unique<TestContext>(Scene());
        group = std::make_unique<EMeasureResultGroup>(context.get(), context->Results());
        set.reset(RegisterMeasureCalculators(group.get(), context.get()));
        set->SetTextListener(&panel);
        list = std::make_unique<EMeasureEntityList>(set.get(), Scene(), context->StyleSet());
    }
    void TearDown() override
    {
        list.reset();
        set.reset();
        group.reset();
        context.reset();
        MeasureSceneTest::TearDown();
    }

    EMeasureEntity *Point(float x, float y, float z)
    {
        return new EMeasurePointEntity(context.get(), nullptr, EGeoPoint(x, y, z));
    }
    EMeasureEntity *Line(EGeoPoint a, EGeoPoint b)
    {
        return new EMeasureLineEntity(context.get(), nullptr, EGeoLine(a, b));
    }
    EMeasureEntity *Hole(EGeoPoint start, EGeoPoint end, float diameter)
    {
        return new EMeasureHoleEntity(context.get(), nullptr, EGeoHole(start, end, diameter));
    }
    std::string LastText() const { return panel.texts.empty() ? "<none>" : panel.texts.back(); }
    std::vector<EMeasureResultDisplay *> const &Labels() const { return group->Displays(); }

    std::unique_ptr<TestContext> context;
    std::unique_ptr<EMeasureResultGroup> group;
    std::unique_ptr<EMeasureCalculatorSet> set;
    std::unique_ptr<EMeasureEntityList> list;
    RecordingText panel;
};

struct TextCase {
    char const *name;
    std::vector<EMeasureEntity *> (*make)(MeasureResultsTest &);
    std::string (*expected)();
    bool prefix_only;
    std::vector<std::string> kinds; // kind styles of the labels, in group order
};

TEST_F(MeasureResultsTest, ResultTextsAndLabelsOfTheCalculators)
{
    auto run = [&](std::vector<EMeasureEntity *> entities) {
        list->Clear();
        panel.texts.clear();
        for (EMeasureEntity *entity : entities)
            list->Add(entity);
    };

    // One point: its three coordinates, one label of three rows.
    run({Point(0.01f, 0.02f, 0.03f)});
    EXPECT_EQ(LastText(), S(33149) + " " + L("10") + "\n" + S(33150) + " " + L("20") + "\n" + S(33151) + " " + L("30"));
    ASSERT_EQ(Labels().size(), 1u);
    EXPECT_EQ(kind_of(Labels()[0]), "msr_result_generic");
    EXPECT_EQ(Labels()[0]->Values().size(), 3u);
    EXPECT_EQ(text(Labels()[0]->Values()[1]), L("20"));

    // Two points 100 mm apart along x: the distance and its components,
    // one main label styled as an x distance and no component labels.
    run({Point(0, 0, 0), Point(0.1f, 0, 0)});
    EXPECT_EQ(LastText(), S(33161) + " " + L("100") + "\n  " + S(33164) + " " + L("100") + "\n  " + S(33165) + " " +
                              L("0") + "\n  " + S(33166) + " " + L("0"));
    ASSERT_EQ(Labels().size(), 1u);
    EXPECT_EQ(kind_of(Labels()[0]), "msr_result_deltax");
    EXPECT_TRUE(Labels()[0]->HasResultLine());

    // A 3-4-5 triangle: 50 mm, a plain distance label and x and y labels.
    run({Point(0, 0, 0), Point(0.03f, 0.04f, 0)});
    EXPECT_EQ(LastText().substr(0, S(33161).size() + 1 + L("50").size()), S(33161) + " " + L("50"));
    ASSERT_EQ(Labels().size(), 3u);
    EXPECT_EQ(kind_of(Labels()[0]), "msr_result_distance");
    EXPECT_EQ(kind_of(Labels()[1]), "msr_result_deltax");
    EXPECT_EQ(kind_of(Labels()[2]), "msr_result_deltay");
    EXPECT_EQ(text(Labels()[1]->Values()[0]), L("30"));
    EXPECT_EQ(text(Labels()[2]->Values()[0]), L("40"));

    // Coincident points (the list keeps no two equal points, so a point on
    // a line): distance 0 and nothing drawn.
    run({Point(0.05f, 0, 0), Line(EGeoPoint(0, 0, 0), EGeoPoint(0.1f, 0, 0))});
    EXPECT_EQ(LastText().substr(0, S(33161).size() + 1 + L("0").size() + 1), S(33161) + " " + L("0") + "\n");
    EXPECT_TRUE(Labels().empty());

    // Three points on a line: no circle through them, nothing drawn.
    run({Point(0, 0, 0), Point(0.01f, 0, 0), Point(0.02f, 0, 0)});
    EXPECT_EQ(LastText(), S(33180));
    EXPECT_TRUE(Labels().empty());

    // Three points on a circle of diameter 20 mm about the origin.
    run({Point(0.01f, 0, 0), Point(0, 0.01f, 0), Point(-0.01f, 0, 0)});
    EXPECT_EQ(LastText().substr(0, S(33181).size() + 1 + S(33153).size() + 1 + L("20").size()),
              S(33181) + "\n" + S(33153) + " " + L("20"));
    ASSERT_EQ(Labels().size(), 1u);
    EXPECT_TRUE(Labels()[0]->HasCircle());

    // Two parallel lines: the angle calculator's text comes first.
    run({Line(EGeoPoint(0, 0, 0), EGeoPoint(0.1f, 0, 0)), Line(EGeoPoint(0, 0.05f, 0), EGeoPoint(0.1f, 0.05f, 0))});
    EXPECT_EQ(LastText().substr(0, S(33175).size() + 1), S(33175) + "\n");
    EXPECT_NE(LastText().find(S(33161) + " " + L("50")), std::string::npos) << LastText();

    // Perpendicular lines meeting at a corner.
    run({Line(EGeoPoint(0, 0, 0), EGeoPoint(0.1f, 0, 0)), Line(EGeoPoint(0, 0, 0), EGeoPoint(0, 0.1f, 0))});
    EXPECT_EQ(LastText().substr(0, S(33176).size() + 1), S(33176) + "\n");

    // The 10 mm hole, 20 mm deep, alone: the hole's text and nothing of the
    // circle, normal distance or length calculators.
    run({Hole(EGeoPoint(0, 0, 0), EGeoPoint(0, 0, -0.02f), 0.01f)});
    EXPECT_EQ(LastText(), S(33153) + " " + L("10") + "\n" + S(33160) + " " + L("20"));
    ASSERT_EQ(Labels().size(), 1u);
    EXPECT_EQ(Labels()[0]->Values().size(), 2u);
    EXPECT_TRUE(Labels()[0]->HasRadial());

    // One line: its length with a label; two lines end to end: the total
    // without a label of its own (the distance labels stay away: they meet).
    run({Line(EGeoPoint(0, 0, 0), EGeoPoint(0.03f, 0.04f, 0))});
    EXPECT_EQ(LastText(), S(33158) + " " + L("50"));
    ASSERT_EQ(Labels().size(), 1u);

    // A point beside a line, its foot past the line's end: normal distance
    // to the infinite line with an extension leader.
    run({Line(EGeoPoint(0, 0, 0), EGeoPoint(0.01f, 0, 0)), Point(0.05f, 0.02f, 0)});
    EXPECT_NE(LastText().find(S(33157) + " " + L("20") + "\n"), std::string::npos) << LastText();
    bool leader = false;
    for (EMeasureResultDisplay *label : Labels())
        leader = leader || (label->HasLeaderLine() && kind_of(label) == "msr_result_normaldistance");
    EXPECT_TRUE(leader);
    // Its foot inside the segment: only the distance applies.
    run({Line(EGeoPoint(0, 0, 0), EGeoPoint(0.1f, 0, 0)), Point(0.05f, 0.02f, 0)});
    EXPECT_EQ(LastText().find(S(33157)), std::string::npos) << LastText();
    EXPECT_NE(LastText().find(S(33161) + " " + L("20")), std::string::npos) << LastText();

    // An empty list: an empty text and no labels.
    list->Clear();
    EXPECT_EQ(LastText(), "");
    EXPECT_TRUE(Labels().empty());
}

TEST_F(MeasureResultsTest, ALabelsSegmentsRowsAndSeparators)
{
    list->Add(Point(0, 0, 0));
    list->Add(Point(0.03f, 0.04f, 0));
    ASSERT_EQ(Labels().size(), 3u);
    EMeasureResultDisplay *main = Labels()[0];
    std::string const main_name = "measuredisplay" + std::to_string(main->Number());
    EXPECT_TRUE(main->IsVisible());
    EXPECT_EQ(text(main->DisplaySegment().GetSegmentName()), "measuredisplay" + std::to_string(main->Number()));
    EXPECT_EQ(main->DisplaySegment().GetParent().GetID(), context->Results().GetID());
    EDbEnSegment const display = main->DisplaySegment();
    EXPECT_TRUE(display.DoesSubSegmentExist(EString("ResultLines")));
    EXPECT_TRUE(display.DoesSubSegmentExist(EString("AnchorLine")));
    EXPECT_FALSE(display.DoesSubSegmentExist(EString("LeaderLines")));
    ASSERT_TRUE(display.DoesSubSegmentExist(EString("TextBlock/TextBlockLocal")));
    EDbEnSegment local = display.GetSubSegment(EString("TextBlock/TextBlockLocal"));
    EDbText texts(local);
    // The core keeps alignments in its own spelling: compare with "<v" set
    // on a segment of our own.
    EDbEnSegment probe = context->Results().GetSubSegment(EString("alignment probe"));
    EDbText probe_texts(probe);
    probe_texts.Alignment().Set(EString("<v"));
    EXPECT_EQ(text(texts.Alignment().Get()), text(probe_texts.Alignment().Get()));
    probe.Delete();
    // Labels found by their segment for the label search.
    EXPECT_EQ(group->DisplayWithSegmentId(display.GetID()), main);
    EXPECT_EQ(group->DisplayWithSegmentId(local.GetID()), nullptr);

    // One row: the four sides and the column separator only. Three rows
    // (a point): two more lines across the value column.
    EDbEnSegment borders = display.GetSubSegment(EString("TextBlock/TextBlockLocal/highlightable/Borders"));
    EXPECT_EQ(count_in(borders, kLines), 5);
    list->Clear();
    list->Add(Point(0.01f, 0.02f, 0.03f));
    ASSERT_EQ(Labels().size(), 1u);
    borders = Labels()[0]->DisplaySegment().GetSubSegment(EString("TextBlock/TextBlockLocal/highlightable/Borders"));
    EXPECT_EQ(count_in(borders, kLines), 7);
    EGeoPoint size = Labels()[0]->BlockSize();
    EXPECT_GT(size.x, 0);
    EXPECT_GT(size.y, 0);
    // Each row is as high as the tallest text plus two margins: three rows
    // are three times one row's height.
    EMeasureResultGroup own(context.get(), context->Results());
    EMeasureResultDisplay *one = own.NewDisplay();
    one->AddRow(EString("X"), EString("1"));
    EXPECT_FLOAT_EQ(one->BlockSize().y * 3, size.y);
    // The labels of the old list went with the list's change.
    EXPECT_FALSE(context->Results().DoesSubSegmentExist(EString(main_name.c_str())));
}

TEST_F(MeasureResultsTest, AnOverlappingLabelMovesAwayVertically)
{
    EMeasureResultGroup labels(context.get(), context->Results());
    EScnCoordinateConverter &conv = Scene()->GetCoordConv();
    // Both labels describe one point in the upper half of the window, so
    // both are first put at one place.
    EGeoPoint anchor = conv.WindowToWorld(EGeoPoint(0.1f, 0.3f, 0));
    EMeasureResultDisplay *first = labels.NewDisplay();
    EMeasureResultDisplay *second = labels.NewDisplay();
    for (EMeasureResultDisplay *label : {first, second}) {
        label->SetAnchor(anchor);
        label->SetDirection(EGeoPoint(1, 0, 0));
    }
    // Labels of one size get one place before they are separated.
    for (EMeasureResultDisplay *label : {first, second}) {
        label->AddRow(EString("dX"), EString("1 mm"));
        label->AddRow(EString("dY"), EString("2 mm"));
    }
    labels.LayOut();
    ASSERT_TRUE(first->IsPlaced() && second->IsPlaced());
    EGeoRect r1 = first->PixelRect(), r2 = second->PixelRect();
    EXPECT_GT(r1.GetHeight(), 2.5f);
    float c = (r1.GetHeight() + r2.GetHeight()) / 2 + 3;
    EGeoPoint p1 = conv.WorldToPixel(first->TextPosition());
    EGeoPoint p2 = conv.WorldToPixel(second->TextPosition());
    bool lower = conv.WorldToWindow(first->TextPosition()).y < 0;
    EXPECT_NEAR(p2.y - p1.y, lower ? -c : c, 0.05f) << "first at " << p1.y << ", second at " << p2.y;
    EXPECT_NEAR(p2.x, p1.x, 0.05f);
}

TEST_F(MeasureResultsTest, ADraggedLabelKeepsItsPlaceWhenTheUnitsChange)
{
    list->Add(Point(0.01f, 0.02f, 0.03f));
    ASSERT_EQ(Labels().size(), 1u);
    EMeasureResultDisplay *label = Labels()[0];
    EScnCoordinateConverter &conv = Scene()->GetCoordConv();
    EGeoPoint start = conv.WorldToWindow(label->TextPosition());
    label->BeginDrag(EGeoPoint(0, 0, 0));
    EXPECT_TRUE(label->DragTo(EGeoPoint(0.2f, -0.1f, 0)));
    label->EndDrag();
    EXPECT_FALSE(label->DragTo(EGeoPoint(0.5f, 0.5f, 0))) << "not dragging any more";
    EGeoPoint dragged = label->TextPosition();
    EGeoPoint w = conv.WorldToWindow(dragged);
    EXPECT_NEAR(w.x, start.x + 0.2f, 1e-3f);
    EXPECT_NEAR(w.y, start.y - 0.1f, 1e-3f);

    set->SetUnits(kMeasureCentimetres, 0);
    ASSERT_EQ(Labels().size(), 1u);
    EXPECT_EQ(Labels()[0], label);
    EXPECT_EQ(text(label->Values()[0]), "1" + S(33145));
    EXPECT_EQ(LastText().substr(0, S(33149).size() + 2 + S(33145).size()), S(33149) + " 1" + S(33145));
    EGeoPoint after = label->TextPosition();
    EXPECT_FLOAT_EQ(after.x, dragged.x);
    EXPECT_FLOAT_EQ(after.y, dragged.y);
    EXPECT_FLOAT_EQ(after.z, dragged.z);
}

TEST_F(MeasureResultsTest, HoveringStylesOnlyTheHighlightablePart)
{
    list->Add(Point(0.01f, 0.02f, 0.03f));
    ASSERT_EQ(Labels().size(), 1u);
    EMeasureResultDisplay *label = Labels()[0];
    EDbEnSegment highlight = label->HighlightSegment();
    ASSERT_TRUE(highlight.IsValid());
    EXPECT_EQ(text(highlight.GetSegmentName()), "highlightable");
    EXPECT_EQ(count_in(highlight, kStyles), 0);
    EXPECT_TRUE(label->SetHover(true));
    EXPECT_FALSE(label->SetHover(true)) << "no change";
    EDbEntityVec styles;
    highlight.EntitySearch(styles, kStyles, EString("."));
    ASSERT_EQ(styles.Count(), 1);
    EDbEnSegment hover = static_cast<EDbEnStyle *>(styles.GetAt(0))->GetStyleSegment();
    EXPECT_EQ(hover.GetID(), context->StyleSet()->Selection(EMeasureStyleSet::kHover)->GetSegment().GetID());
    EXPECT_EQ(text(context->StyleSet()->Selection(EMeasureStyleSet::kHover)->GetName()), "selectionhover");
    // The rest of the block keeps its own styles: the text block itself has none.
    EDbEnSegment local = label->DisplaySegment().GetSubSegment(EString("TextBlock/TextBlockLocal"));
    EXPECT_EQ(count_in(local, kStyles), 0);
    EXPECT_TRUE(label->SetHover(false));
    EXPECT_EQ(count_in(highlight, kStyles), 0);
}

TEST_F(MeasureResultsTest, TheViewsSignalRedrawsAVisibleLabel)
{
    list->Add(Point(0.01f, 0.02f, 0.03f));
    ASSERT_EQ(Labels().size(), 1u);
    EMeasureResultDisplay *label = Labels()[0];
    EDbEnSegment const &display = label->DisplaySegment();
    display.FlushContents(EString("subsegment"));
    ASSERT_FALSE(display.DoesSubSegmentExist(EString("TextBlock")));
    document->GetView()->Notify(6);
    EXPECT_TRUE(display.DoesSubSegmentExist(EString("TextBlock")));
    // A hidden label stays empty.
    label->SetVisible(false);
    label->Redraw(false);
    document->GetView()->Notify(6);
    EXPECT_FALSE(display.DoesSubSegmentExist(EString("TextBlock")));
}

TEST_F(MeasureResultsTest, PrecisionAndTheNoResultText)
{
    set->SetPrecision(-2);
    EXPECT_EQ(context->StyleSet()->Precision(), 0);
    set->SetPrecision(1);
    EXPECT_EQ(context->StyleSet()->Precision(), 1);
    EXPECT_TRUE(panel.texts.empty()) << "setting the precision recomposes nothing";
    // Two points and a circle: no calculator applies to three entities
    // that are not all points and lines, so the panel reads the no-result
    // text and nothing is drawn.
    list->Add(Point(0, 0, 0));
    list->Add(Point(0.01f, 0, 0));
    list->Add(new EMeasureCircleEntity(context.get(), nullptr, EGeoCircle(EGeoPoint(0, 0, 0), 0.02f)));
    EXPECT_EQ(LastText(), S(33195));
    EXPECT_TRUE(Labels().empty());
}

} // namespace

namespace {

/* The generated drawing sheet with its two views, each line picked from
 * the view it lies in. */
class MeasureResultsViewsTest : public measure_test::MeasureSceneTest {
protected:
    static void SetUpTestSuite()
    {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        AddInTest::SetUpTestSuite();
        ASSERT_TRUE(sample_document::write_views("measure_results_views.tsf"));
    }
    bool OpensSample() const override { return false; }
    void SetUp() override
    {
        MeasureSceneTest::SetUp();
        document = OpenFile("measure_results_views.tsf");
        ASSERT_NE(document, nullptr);
        ASSERT_NE(Scene(), nullptr);
        context = std::make_unique<TestContext>(Scene());
        context->StyleSet()->pickSettings.pick2D = true;
    }
    void TearDown() override
    {
        context.reset();
        MeasureSceneTest::TearDown();
    }

    /* The scene item of the line under world point p of the sheet. */
    std::unique_ptr<EScnSelectedItem> LineAt(EGeoPoint const &p)
    {
        float const field = sample_document::views_camera::field;
        document->GetView()->SetCamera(HPoint(p.x, p.y, p.z - 10), HPoint(p.x, p.y, p.z), HPoint(0, 1, 0), field,
                                       field, "orthographic");
        document->GetView()->Update();
        EDbEnSegment const start = Scene()->GetActiveSegment();
        EMeasure2DSelector selector(Scene(), &start, context->StyleSet()->pickSettings);
        selector.SetupSelectionForPoint(Scene()->GetCoordConv().WorldToWindow(p));
        std::unique_ptr<EScnSelectedItem> item;
        while (!item && selector.FindNextSelection()) {
            EScnSelectedItem *hit = selector.GetCurrentSelection();
            if (hit && hit->GetDbSelectedItem() && hit->GetDbSelectedItem()->GetSelectedEntity() &&
                hit->GetDbSelectedItem()->GetSelectedEntity()->GetType() == EDbEntity::LineType)
                item = std::make_unique<EScnSelectedItem>(*hit);
        }
        selector.SetdownSelection();
        return item;
    }

    std::unique_ptr<TestContext> context;
};

TEST_F(MeasureResultsViewsTest, EntitiesOfTwoViewsGiveOnlyTheMixedViewsText)
{
    using L = sample_document::views_layout;
    std::unique_ptr<EScnSelectedItem> in_view0 = LineAt(EGeoPoint(L::long_x, (L::long_y0 + L::long_y1) / 2, 0));
    std::unique_ptr<EScnSelectedItem> in_view1 = LineAt(EGeoPoint(L::view1_x, 0, 0));
    ASSERT_NE(in_view0, nullptr);
    ASSERT_NE(in_view1, nullptr);
    ASSERT_NE(in_view0->GetView(), nullptr);
    ASSERT_NE(in_view1->GetView(), nullptr);
    ASSERT_NE(in_view0->GetView(), in_view1->GetView());

    EMeasureResultGroup group(context.get(), context->Results());
    std::unique_ptr<EMeasureCalculatorSet> set(RegisterMeasureCalculators(&group, context.get()));
    RecordingText panel;
    set->SetTextListener(&panel);
    EMeasureEntityList list(set.get(), Scene(), context->StyleSet());
    list.Add(new EMeasureLineEntity(context.get(), in_view0.get(),
                                    EGeoLine(EGeoPoint(0, 0, 0), EGeoPoint(0.1f, 0, 0))));
    ASSERT_FALSE(panel.texts.empty());
    EXPECT_EQ(panel.texts.back(), S(33158) + " " + L_mm("100")) << "one line alone: its length";
    EXPECT_EQ(group.Displays().size(), 1u);
    list.Add(new EMeasureLineEntity(context.get(), in_view1.get(),
                                    EGeoLine(EGeoPoint(0, 0.05f, 0), EGeoPoint(0.1f, 0.05f, 0))));
    EXPECT_EQ(panel.texts.back(), S(33196));
    EXPECT_TRUE(set->MixedViews());
    EXPECT_TRUE(group.Displays().empty());
    // Both in one view again: the parallel lines' text.
    list.RemoveAt(1);
    list.Add(new EMeasureLineEntity(context.get(), in_view0.get(),
                                    EGeoLine(EGeoPoint(0, 0.05f, 0), EGeoPoint(0.1f, 0.05f, 0))));
    EXPECT_EQ(panel.texts.back().substr(0, S(33175).size()), S(33175));
    list.Clear();
}

} // namespace

namespace {

/* The picture of one label: its value column is filled white (the value
 * style on the dark background) beside the description column. */
TEST_F(MeasureResultsTest, ALabelInThePicture)
{
    list->Add(Point(0, 0, 0));
    list->Add(Point(0.1f, 0, 0));
    ASSERT_EQ(Labels().size(), 1u);
    EMeasureResultDisplay *label = Labels()[0];
    // The picture has the view's own size, so that the label's pixel
    // geometry is drawn as the view shows it.
    EGeoPoint corner = Scene()->GetCoordConv().WindowToPixel(EGeoPoint(1, -1, 0));
    int const width = int(std::lround(corner.x)) + 1, height = int(std::lround(corner.y)) + 1;
    document->GetView()->Update();
    ASSERT_EQ(document->GetModel()->Write("measure_result_label.png", document->GetView(), width, height), OutputOK);
    std::ifstream in("measure_result_label.png", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    platform::image::Image image;
    ASSERT_EQ(platform::image::decode(bytes.data(), bytes.size(), image), platform::Status::Ok);
    ASSERT_EQ(image.width, uint32_t(width));
    // The value column lies right of the text position: count white pixels
    // in the picture's row through the text block's centre.
    EGeoPoint w = Scene()->GetCoordConv().WorldToWindow(label->TextPosition());
    uint32_t const y = uint32_t(std::lround((1 - w.y) / 2 * (height - 1)));
    ASSERT_LT(y, image.height);
    // In that row the description column (the x-distance kind: red) and
    // then the value column (white) lie within the block's width about the
    // text position.
    float const tx = (w.x + 1) / 2 * float(width - 1);
    float const half = label->BlockSize().x / 2;
    int red = 0, last_red = -1, misplaced = 0;
    std::vector<int> whites;
    for (uint32_t x = 0; x < image.width; ++x) {
        size_t const at = (size_t(y) * image.width + x) * 4;
        int const r = image.rgba[at], g = image.rgba[at + 1], b = image.rgba[at + 2];
        bool const is_white = r > 240 && g > 240 && b > 240, is_red = r > 200 && g < 60 && b < 60;
        if (!is_white && !is_red)
            continue;
        misplaced += float(x) < tx - half - 2 || float(x) > tx + half + 2;
        if (is_red) {
            ++red;
            last_red = int(x);
        } else {
            whites.push_back(int(x));
        }
    }
    int white_after = 0;
    for (int x : whites)
        white_after += x > last_red;
    EXPECT_GT(red, 20) << "row " << y;
    EXPECT_GT(white_after, 20) << "row " << y;
    EXPECT_EQ(misplaced, 0) << "text position at pixel x " << tx << ", half width " << half;
}

} // namespace

namespace {

TEST_F(MeasureResultsTest, ALabelNearTheEdgeIsPulledInAlongACircleAboutItsAnchor)
{
    EScnCoordinateConverter &conv = Scene()->GetCoordConv();
    EMeasureResultGroup labels(context.get(), context->Results());
    EMeasureResultDisplay *near_edge = labels.NewDisplay();
    // A vertical line's label goes sideways (to the right, the side of the
    // line direction crossed with the view's z), past the window's edge.
    EGeoPoint const w(0.95f, 0, 0);
    near_edge->SetAnchor(conv.WindowToWorld(w));
    near_edge->SetDirection(conv.WindowToWorld(EGeoPoint(0, 1, 0)).Subtract(conv.WindowToWorld(EGeoPoint(0, 0, 0))));
    near_edge->AddRow(EString("Length"), EString("10 mm"));
    labels.LayOut();
    ASSERT_TRUE(near_edge->IsPlaced());
    EGeoPoint const q = conv.WorldToWindow(near_edge->TextPosition());
    EGeoRect const rect = near_edge->PixelRect();
    EGeoPoint const half = conv.PixelToWindowDist(EGeoPoint(rect.GetWidth() / 2 + 1, rect.GetHeight() / 2 + 1, 0));
    // On the allowed area's right edge ...
    EXPECT_NEAR(q.x, 1 - std::fabs(half.x), 2e-3f);
    EXPECT_LE(std::fabs(q.y), 1 - std::fabs(half.y) + 2e-3f);
    // ... at the distance the label was put at: 0.625 times its larger
    // window size, at least 0.25.
    EGeoPoint const size = conv.PixelToWindowDist(EGeoPoint(rect.GetWidth(), rect.GetHeight(), 0));
    float const t = std::max(0.625f * std::max(std::fabs(size.x), std::fabs(size.y)), 0.25f);
    EXPECT_NEAR(EGeoPoint(q.x - w.x, q.y - w.y, 0).Length(), t, 2e-3f);

    // An anchor outside the window leaves its label outside.
    EMeasureResultGroup outside(context.get(), context->Results());
    EMeasureResultDisplay *away = outside.NewDisplay();
    away->SetAnchor(conv.WindowToWorld(EGeoPoint(1.5f, 0, 0)));
    away->SetDirection(conv.WindowToWorld(EGeoPoint(0, 1, 0)).Subtract(conv.WindowToWorld(EGeoPoint(0, 0, 0))));
    away->AddRow(EString("Length"), EString("10 mm"));
    outside.LayOut();
    EXPECT_GT(conv.WorldToWindow(away->TextPosition()).x, 1.5f);
}

} // namespace

namespace {

TEST_F(MeasureResultsTest, AnArcsTextAndLabel)
{
    // Half a circle of diameter 20 mm about the origin, from +x over +y to -x.
    EGeoCircle const arc(EGeoPoint(0.01f, 0, 0), EGeoPoint(0, 0.01f, 0), EGeoPoint(-0.01f, 0, 0), false);
    list->Add(new EMeasureCircleEntity(context.get(), nullptr, arc));
    // Arc length pi x 10 mm, chord 20 mm, then diameter, centre, and the
    // swept angle of 180 degrees.
    EXPECT_EQ(LastText(), S(33192) + " " + L("31.416") + "\n" + S(33193) + " " + L("20") + "\n" + S(33153) + " " +
                              L("20") + "\n" + S(33152) + "\n  " + S(33149) + " " + L("0") + "\n  " + S(33150) +
                              " " + L("0") + "\n  " + S(33151) + " " + L("0") + "\n" + S(33177) + " 180" + S(33147));
    ASSERT_EQ(Labels().size(), 1u);
    EMeasureResultDisplay *label = Labels()[0];
    ASSERT_EQ(label->Descriptions().size(), 2u);
    EXPECT_EQ(text(label->Descriptions()[1]), S(33155));
    EXPECT_EQ(text(label->Values()[1]), L("0") + "," + L("0") + "," + L("0"));
    EXPECT_TRUE(label->HasRadial());
    EXPECT_FALSE(label->HasCircle());
    // A complete circle has no arc lines.
    list->Clear();
    list->Add(new EMeasureCircleEntity(context.get(), nullptr, EGeoCircle(EGeoPoint(0, 0, 0), 0.02f)));
    EXPECT_EQ(LastText().substr(0, S(33153).size() + 1 + L("20").size()), S(33153) + " " + L("20"));
    EXPECT_EQ(LastText().find(S(33177)), std::string::npos);
}

} // namespace
