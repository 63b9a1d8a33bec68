// The Measure operator scripted headless through the viewer stand-in on
// the generated part (a 100 x 50 x 20 mm box with a through hole): the
// operator made by the add-in's hook, hover and clicks injected at pixel
// positions, Escape, and the measurement panel handed between documents.
// The panel is a recording one.
#include "redline/measure/measure_operator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/events.h"
#include "platform/nevraview/view_events.h"
#include "platform/resource/resource_tables.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/document_data.h"
#include "redline/addin/operator_ids.h"
#include "redline/addin/redline_hooks.h"
#include "redline/measure/measure_doc_data.h"
#include "redline/measure/measure_styles.h"
#include "tests/redline/measure/measure_fixture.h"
#include "tools/make_sample_tsf/sample_document.h"

namespace {

using nevraview::ViewEvent;
using sample_document::part_box;

std::string str(EString const &text)
{
    char const *s = text.GetAsMBCS();
    return s ? s : "";
}

/* A measurement panel without a window that records what it is shown. */
class RecordingPanel : public MeasurePanel {
public:
    RecordingPanel() : MeasurePanel(nullptr) {}
    int AddItem(EString const &text) override
    {
        names.push_back(str(text));
        return int(names.size()) - 1;
    }
    void DeleteItem(int row) override
    {
        if (row >= 0 && row < int(names.size()))
            names.erase(names.begin() + row);
    }
    void ClearItems() override { names.clear(); }
    void SetSelection(std::vector<int> const &) override {}
    void SetFilterChecks(bool, bool, bool, bool, bool) override { ++filters; }
    void SetFilterEnables(bool, bool, bool faces, bool holes, bool) override
    {
        enabledFaces = faces;
        enabledHoles = holes;
    }
    void SetUnits(int length, int angle) override
    {
        units = length;
        angleUnits = angle;
    }
    void SetResultText(EString const &text) override { result = str(text); }

    std::vector<std::string> names;
    std::string result;
    int filters = 0;
    int units = -1;
    int angleUnits = -1;
    bool enabledFaces = false;
    bool enabledHoles = false;
};

class MeasureOperatorTest : public measure_test::MeasureSceneTest {
protected:
    static void SetUpTestSuite()
    {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        AddInTest::SetUpTestSuite();
        ASSERT_TRUE(sample_document::write_part("measure_op_part.tsf"));
    }

    bool OpensSample() const override { return false; }

    void SetUp() override
    {
        MeasureSceneTest::SetUp();
        // The Measure tool's and the commands' own slots, not the
        // recorders of the add-in's tests.
        RedlineHooks &h = Hooks();
        h.makeMeasureState = nullptr;
        h.makeMeasureOperator = nullptr;
        h.prepareMeasureGeometry = nullptr;
        h.canMeasure = nullptr;
        h.setMeasureResultsHidden = nullptr;
        h.switchMeasureOperator = nullptr;
        InstallHooks();
    }

    void TearDown() override
    {
        if (document)
            document->GetOperatorMgr()->ClearOperatorStack(true);
        MeasureSceneTest::TearDown();
    }

    /* Opens the part looking down on its top face, 0.2 m across. */
    EDocument *OpenPart()
    {
        EDocument *opened = OpenFile("measure_op_part.tsf");
        EXPECT_NE(opened, nullptr);
        if (!opened)
            return nullptr;
        document = opened;
        Look(EGeoPoint(0, 0, 0));
        return opened;
    }

    /* The camera from above onto world point target. */
    void Look(EGeoPoint const &target)
    {
        TolvarView *view = document->GetView();
        view->SetCamera(HPoint(target.x, target.y, target.z + 1.0f), HPoint(target.x, target.y, target.z),
                        HPoint(0, 1, 0), 0.2f, 0.2f, "orthographic");
        view->Update();
    }

    /* The Measure operator of the document, as "Measure On" makes it, made
     * current. */
    EOpMeasure *StartMeasuring(MeasurePanel *panel)
    {
        EMeasureDocData *data = dynamic_cast<EMeasureDocData *>(MeasureStateOf(CurrentDocumentData(addin)));
        EXPECT_NE(data, nullptr);
        EXPECT_NE(Hooks().makeMeasureOperator, nullptr);
        // The hook reads the panel from the tab; the tests give theirs.
        auto *op = new EOpMeasure(data, panel);
        document->GetOperatorMgr()->SetOperator(op);
        return op;
    }

    /* Injects kind at world point p, after turning the camera onto p. */
    int At(ViewEvent kind, EGeoPoint const &p, uint32_t flags)
    {
        Look(p);
        EGeoPoint const pixel = Scene()->GetCoordConv().WindowToPixel(Scene()->GetCoordConv().WorldToWindow(p));
        return nevraview::DeliverViewEvent(document, kind, int32_t(std::lround(pixel.x)),
                                           int32_t(std::lround(pixel.y)), flags);
    }

    void Click(EGeoPoint const &p)
    {
        At(ViewEvent::Move, p, 0);
        At(ViewEvent::LeftDown, p, 0x1);
        At(ViewEvent::LeftUp, p, 0);
    }

    int Key(uint32_t key) { return nevraview::DeliverViewEvent(document, ViewEvent::KeyDown, 0, 0, 0, int32_t(key)); }

    // Outlives the operators, which the tear-down ends.
    RecordingPanel panel;

    EDbEnSegment Measurements() const
    {
        std::vector<EDbEnSegment> found;
        Scene()->GetSegment().SegmentSearch(EString("Measurements2"), found);
        return found.empty() ? EDbEnSegment() : found.front();
    }
};

EGeoPoint const kCornerA(part_box::x0, part_box::y0, part_box::z1);
EGeoPoint const kCornerB(part_box::x1, part_box::y0, part_box::z1);

TEST_F(MeasureOperatorTest, TheHookMakesTheOperatorWithItsTreeAndCursor)
{
    ASSERT_NE(OpenPart(), nullptr);
    MeasureEngineState *state = MeasureStateOf(CurrentDocumentData(addin));
    ASSERT_NE(Hooks().makeMeasureOperator, nullptr);
    NevraOperator *made = Hooks().makeMeasureOperator(nullptr, state);
    auto *op = dynamic_cast<EOpMeasure *>(made);
    ASSERT_NE(op, nullptr);
    document->GetOperatorMgr()->SetOperator(op);
    EXPECT_EQ(document->GetOperatorMgr()->GetOperator(), op);
    EXPECT_EQ(op->GetOperatorID(), MeasureOperatorId());
    EXPECT_EQ(op->GetCursor().GetID(), 302u);
    ASSERT_TRUE(op->GetCursor().IsValid()) << "from the add-in's resource library";
    platform::CursorResource cursor;
    EXPECT_EQ(platform::resource_get_cursor(op->GetCursor().GetModule(), 302, &cursor), platform::Status::Ok);
    EXPECT_FALSE(cursor.image.empty());
    EXPECT_FALSE(op->Picker()->Settings().pick2D) << "a part: no 2D picking";
    EDbEnSegment const measurements = Measurements();
    ASSERT_TRUE(measurements.IsValid());
    std::vector<EDbEnSegment> children;
    measurements.GetChildSegments(children);
    std::vector<std::string> names;
    for (EDbEnSegment const &c : children)
        names.push_back(str(c.GetSegmentName()));
    EXPECT_NE(std::find(names.begin(), names.end(), "selections"), names.end()) << names.size();
    EXPECT_NE(std::find(names.begin(), names.end(), "resultdisplays"), names.end());
}

TEST_F(MeasureOperatorTest, HoverPicksAndClicksListTwoVerticesWithTheirDistance)
{
    ASSERT_NE(OpenPart(), nullptr);
    EOpMeasure *op = StartMeasuring(&panel);
    EXPECT_GT(panel.filters, 0) << "the panel is refreshed at the start";
    EXPECT_TRUE(panel.enabledFaces);
    EXPECT_TRUE(panel.enabledHoles);
    EXPECT_EQ(panel.units, 0) << "the part's units: millimetres";

    At(ViewEvent::Move, kCornerA, 0);
    ASSERT_NE(op->HoverCandidate(), nullptr);
    EXPECT_EQ(op->HoverCandidate()->TypeCode(), kMeasurePointEntity);
    ASSERT_NE(op->HoverCandidate()->Style(), nullptr);
    EXPECT_EQ(str(op->HoverCandidate()->Style()->GetName()), "selectionhover");

    Click(kCornerA);
    Click(kCornerB);
    ASSERT_EQ(op->EntityList()->Count(), 2);
    EXPECT_EQ(panel.names.size(), 2u);
    EXPECT_NE(panel.result.find("100"), std::string::npos) << panel.result;
    EXPECT_EQ(str(op->EntityList()->At(0)->Style()->GetName()), "selectionbase");

    // A second click on the same vertex takes it out again (a vertex the
    // result lines of a distance do not cover).
    EGeoPoint const corner_c(part_box::x1, part_box::y1, part_box::z1);
    Click(corner_c);
    ASSERT_EQ(op->EntityList()->Count(), 3);
    At(ViewEvent::Move, corner_c, 0);
    EXPECT_EQ(op->HoveredLabel(), nullptr);
    Click(corner_c);
    EXPECT_EQ(op->EntityList()->Count(), 2);
    EXPECT_EQ(panel.names.size(), 2u);
}

TEST_F(MeasureOperatorTest, EscapeClearsThenEndsOnlyTheMeasureOperator)
{
    ASSERT_NE(OpenPart(), nullptr);
    EDocOperatorMgr *operators = document->GetOperatorMgr();
    auto *other = new NevraOperator(77);
    operators->SetOperator(other);
    EOpMeasure *op = StartMeasuring(&panel);
    Click(kCornerA);
    ASSERT_EQ(op->EntityList()->Count(), 1);

    EXPECT_EQ(Key(27), 1);
    EXPECT_EQ(op->EntityList()->Count(), 0);
    EXPECT_EQ(operators->GetOperator(), op) << "the first Escape keeps the operator";

    int32_t sent = -1;
    struct Off : ViewerListener {
        int32_t *sent;
        ViewerListener *Self() override { return this; }
        void OnEvent(EAppEvent *event) override { *sent = event->Payload<int32_t>(); }
    } off;
    off.sent = &sent;
    context->GetEventSource()->Subscribe(&nevraview::kEventMeasureOff, &off);
    EXPECT_EQ(Key(27), 1);
    context->GetEventSource()->Unsubscribe(&nevraview::kEventMeasureOff, &off);
    EXPECT_EQ(sent, 0) << "event 2015 with 0";
    EXPECT_EQ(operators->GetOperator(), other) << "the other operator stays on the stack";
    EXPECT_TRUE(panel.ListListener() == nullptr) << "the panel is let go";

    // The tree stays, empty, for the next operator.
    EDbEnSegment const measurements = Measurements();
    ASSERT_TRUE(measurements.IsValid());
    std::vector<EDbEnSegment> below;
    measurements.SegmentSearch(EString("selections/*"), below);
    EXPECT_TRUE(below.empty());
    EOpMeasure *next = StartMeasuring(&panel);
    Click(kCornerB);
    EXPECT_EQ(next->EntityList()->Count(), 1);
}

TEST_F(MeasureOperatorTest, ThePanelFollowsTheActiveDocument)
{
    ASSERT_NE(OpenPart(), nullptr);
    EDocument *first = document;
    EOpMeasure *first_op = StartMeasuring(&panel);
    Click(kCornerA);
    ASSERT_EQ(panel.names.size(), 1u);

    EDocument *second = OpenPart();
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    documents->SetActiveDocument(second); // 101 for the second document
    EXPECT_EQ(first_op->EntityList()->Listener(), nullptr) << "detached by 101 for another document";
    EOpMeasure *second_op = StartMeasuring(&panel);
    EXPECT_EQ(panel.ListListener(), second_op->ListListener());
    EXPECT_TRUE(panel.names.empty());

    documents->SetActiveDocument(first);
    EXPECT_EQ(panel.ListListener(), first_op->ListListener()) << "re-attached";
    ASSERT_EQ(panel.names.size(), 1u) << "the names are published again";

    documents->SetActiveDocument(second);
    EXPECT_EQ(panel.ListListener(), second_op->ListListener()) << "the second takes its panel back";
    // Ending the first operator now leaves the second one's panel links.
    first->GetOperatorMgr()->ClearOperatorStack(true);
    EXPECT_EQ(panel.ListListener(), second_op->ListListener());
    second->GetOperatorMgr()->ClearOperatorStack(true);
    EXPECT_EQ(panel.ListListener(), nullptr);
    documents->CloseDocument(second);
    document = first;
}

TEST_F(MeasureOperatorTest, SuspendHidesThePickedEntitiesAndResumeShowsThem)
{
    ASSERT_NE(OpenPart(), nullptr);
    EOpMeasure *op = StartMeasuring(nullptr);
    Click(kCornerA);
    ASSERT_EQ(op->EntityList()->Count(), 1);
    EMeasureEntity *entity = op->EntityList()->At(0);
    EXPECT_TRUE(entity->IsShown());
    auto *data = dynamic_cast<EMeasureDocData *>(MeasureStateOf(CurrentDocumentData(addin)));
    ASSERT_NE(data, nullptr);
    data->Suspend();
    EXPECT_FALSE(entity->IsShown());
    EXPECT_EQ(op->EntityList()->Count(), 1) << "hidden, not removed";
    data->Resume();
    EXPECT_TRUE(entity->IsShown());

    // The add-in's handlers of events 158 and 159 reach the operator
    // through its hook.
    ASSERT_NE(Hooks().setMeasureResultsHidden, nullptr);
    Hooks().setMeasureResultsHidden(op, true);
    EXPECT_FALSE(entity->IsShown());
    Hooks().setMeasureResultsHidden(op, false);
    EXPECT_TRUE(entity->IsShown());
}

TEST_F(MeasureOperatorTest, DeleteRemovesTheEntitiesSelectedInThePanel)
{
    ASSERT_NE(OpenPart(), nullptr);
    EOpMeasure *op = StartMeasuring(&panel);
    Click(kCornerA);
    Click(kCornerB);
    ASSERT_EQ(op->EntityList()->Count(), 2);
    EXPECT_EQ(Key(46), 1);
    EXPECT_EQ(op->EntityList()->Count(), 2) << "nothing selected in the panel";
    ASSERT_NE(panel.ListListener(), nullptr);
    panel.ListListener()->SelectionChanged({0});
    EXPECT_EQ(Key(46), 1);
    ASSERT_EQ(op->EntityList()->Count(), 1);
    EXPECT_EQ(panel.names.size(), 1u);
    EXPECT_EQ(document->GetOperatorMgr()->GetOperator(), op);
}

} // namespace

namespace {

TEST_F(MeasureOperatorTest, ClosingTheDocumentWhileMeasuringEndsTheOperatorFirst)
{
    ASSERT_NE(OpenPart(), nullptr);
    EOpMeasure *op = StartMeasuring(&panel);
    Click(kCornerA);
    ASSERT_EQ(op->EntityList()->Count(), 1);
    documents->CloseDocument(document);
    document = nullptr;
    EXPECT_EQ(panel.ListListener(), nullptr) << "the operator went and let the panel go";
}

} // namespace
