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
#include "redline/addin/side_tabs.h"
#include "redline/measure/measure_doc_data.h"
#include "platform/ui/controls/dialogs.h"
#include "platform/ui/ui.h"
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

    /* The camera onto world point target, from above unless the eye was
     * moved to another side (eye: the unit direction from the target to the
     * eye; up: the camera's up vector; field: the width seen). */
    void Look(EGeoPoint const &target)
    {
        TolvarView *view = document->GetView();
        view->SetCamera(HPoint(target.x + eye.x, target.y + eye.y, target.z + eye.z),
                        HPoint(target.x, target.y, target.z), HPoint(up.x, up.y, up.z), field, field, "orthographic");
        view->Update();
    }
    EGeoPoint eye{0, 0, 1};
    EGeoPoint up{0, 1, 0};
    float field = 0.2f;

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

/* The measure chain from end to end on the part: "Measure On" given to the
 * add-in as the frame gives it, entities clicked in the view from whichever
 * side shows them, and what the add-in's measurement panel and the view's
 * labels then say: the face calculator, the angle calculator with planes,
 * the normal distances between faces and between an edge and a face, and
 * the hole. Lengths are the part's, in millimetres. */
TEST_F(MeasureOperatorTest, PicksOnThePartGiveTheFaceAngleNormalDistanceAndHoleResults)
{
    using B = part_box;
    namespace ui = platform::ui;
    ASSERT_NE(OpenPart(), nullptr);
    // The side panel's measure tab in a window, as the frame's tab host
    // shows it.
    ui::WindowClass cls;
    cls.name = "MeasureChainTabHost";
    cls.proc = ui::default_window_proc;
    ui::register_class(cls);
    ui::CreateParams params;
    params.class_name = "MeasureChainTabHost";
    params.style = ui::kStylePopup | ui::kStyleVisible;
    params.width = 300;
    params.height = 600;
    platform::Handle const host = ui::create_window(params);
    ASSERT_NE(host, platform::kNullHandle);
    struct HostWindow {
        platform::Handle window;
        ~HostWindow() { ui::destroy_window(window); }
    } host_window{host};
    ASSERT_NE(addin->GetMeasureTab(), nullptr);
    addin->GetMeasureTab()->CreateTabWindow(host, platform::Rect{0, 0, 240, 420}, EString("Measure"), 0);
    addin->OnCommand(0, 33037, 0);
    auto *op = dynamic_cast<EOpMeasure *>(document->GetOperatorMgr()->GetOperator());
    ASSERT_NE(op, nullptr) << "Measure On made the operator";
    ASSERT_NE(op->Panel(), nullptr) << "with the add-in's measurement panel";
    platform::Handle const pane = op->Panel()->GetWindow();
    ASSERT_NE(pane, platform::kNullHandle);
    auto shown = [&] {
        std::string text;
        for (char c : platform::ui::get_dialog_item_text(pane, 1070))
            if (c != '\r')
                text += c;
        return text;
    };
    auto s = [](uint32_t id) { return str(ResourceString(id)); };
    auto mm = [&](char const *number) { return std::string(number) + s(33144); };
    EGeoPoint const above(0, 0, 1), below(0, 0, -1), behind(0, 1, 0), front(0, -1, 0);
    auto click_from = [&](EGeoPoint const &side, EGeoPoint const &p) {
        eye = side;
        up = side.z != 0 ? EGeoPoint(0, 1, 0) : EGeoPoint(0, 0, 1);
        // The part's sides are 20 mm high: seen from beside it, closer, so
        // that their middle lies farther from their edges than a pick
        // takes an edge for the face.
        field = side.z != 0 ? 0.2f : 0.08f;
        Click(p);
    };
    auto start_over = [&] {
        // A click on nothing measurable empties the list.
        click_from(above, EGeoPoint(B::x1 + 0.08f, 0, B::z1));
        ASSERT_EQ(op->EntityList()->Count(), 0);
    };
    EGeoPoint const top(-0.03f, 0.005f, B::z1), bottom(-0.03f, 0.005f, B::z0);
    EGeoPoint const far_side(-0.03f, B::y1, 0.0f);
    // A quarter along the top edge towards -y, and a quarter up the
    // upright edge at (x0, y0): neither an end nor a middle.
    EGeoPoint const top_edge(-0.025f, B::y0 + 0.0004f, B::z1);
    EGeoPoint const upright_edge(B::x0 + 0.0004f, B::y0, B::z0 + 0.25f * (B::z1 - B::z0));

    struct Pick {
        EGeoPoint side, at;
        int32_t type;
    };
    struct Case {
        char const *what;
        std::vector<Pick> picks;
        std::string text;
    };
    std::vector<Case> const cases = {
        {"a planar face alone", {{above, top, kMeasureFaceEntity}}, s(33173)},
        {"two parallel faces 20 mm apart",
         {{above, top, kMeasureFaceEntity}, {below, bottom, kMeasureFaceEntity}},
         s(33175) + "\n" + s(33157) + " " + mm("20")},
        {"two faces at right angles",
         {{above, top, kMeasureFaceEntity}, {behind, far_side, kMeasureFaceEntity}}, s(33176)},
        {"an edge parallel to a face 50 mm away",
         {{above, top_edge, kMeasureFaceEdgeEntity}, {behind, far_side, kMeasureFaceEntity}},
         s(33175) + "\n" + s(33157) + " " + mm("50")},
        {"a face and an edge 20 mm below it, in the other order",
         {{below, bottom, kMeasureFaceEntity}, {above, top_edge, kMeasureFaceEdgeEntity}},
         s(33175) + "\n" + s(33157) + " " + mm("20")},
        {"an edge standing square on a face",
         {{front, upright_edge, kMeasureFaceEdgeEntity}, {above, top, kMeasureFaceEntity}}, s(33176)},
        {"the hole alone",
         {{above, EGeoPoint(B::hole_x + 0.002f, B::hole_y + 0.001f, B::z1), kMeasureHoleEntity}},
         s(33153) + " " + mm("10") + "\n" + s(33160) + " " + mm("20")},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.what);
        start_over();
        for (Pick const &pick : c.picks) {
            int32_t const before = op->EntityList()->Count();
            click_from(pick.side, pick.at);
            ASSERT_EQ(op->EntityList()->Count(), before + 1);
            EXPECT_EQ(op->EntityList()->At(before)->TypeCode(), pick.type);
        }
        EXPECT_EQ(shown(), c.text);
    }

    // The hole's label: its diameter and depth, beside the rim.
    std::vector<EMeasureResultDisplay *> const &labels = op->ResultGroup()->Displays();
    ASSERT_EQ(labels.size(), 1u);
    ASSERT_EQ(labels[0]->Values().size(), 2u);
    EXPECT_EQ(str(labels[0]->Values()[0]), mm("10"));
    EXPECT_EQ(str(labels[0]->Values()[1]), mm("20"));
    EXPECT_TRUE(labels[0]->HasRadial());
    // The faces and edges gave no labels: only results of their own kind
    // draw, and the list starts afresh for each case.
    start_over();
    EXPECT_TRUE(op->ResultGroup()->Displays().empty());
    EXPECT_EQ(shown(), "");
    // The operator goes before the panel's window.
    document->GetOperatorMgr()->ClearOperatorStack(true);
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
