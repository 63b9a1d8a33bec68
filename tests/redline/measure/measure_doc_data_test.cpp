// The Measure tool's per-document state on generated documents opened
// headless through the viewer stand-in: the "Measurements2" tree it sets
// up and keeps, activation and its caches, pausing while the document is
// written, and whether a view can be measured.
#include "redline/measure/measure_doc_data.h"

#include <gtest/gtest.h>

#include <string>

#include "graphics/manager/EDbAttribute.h"
#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/document_parts.h"
#include "redline/addin/document_data.h"
#include "redline/addin/redline_hooks.h"
#include "redline/measure/measure_styles.h"
#include "tests/redline/measure/measure_fixture.h"
#include "tools/make_sample_tsf/sample_document.h"

namespace {

// Follows the state that the Measure tool keeps for a document through its life: made on an open
// document, activated with an operator, suspended and resumed, deactivated and destroyed. After
// each step the tests compare the data's own handles and flags with the scene's segments, found by
// a search of their own, and with the exact geometry's prepared flag. The suite writes a part and
// a drawing once, and each test opens the one it needs. The add-in's hooks are shared state, so
// the fixture refills their Measure slots before a test, and a test that replaces one puts it
// back.
std::string str(EString const &text)
{
    char const *s = text.GetAsMBCS();
    return s ? s : "";
}

/* The segment named name directly below parent, or an invalid one. */
EDbEnSegment child(EDbEnSegment const &parent, char const *name)
{
    // Looks in the tree itself and not in the data's handles, so a test can tell a segment that is
    // gone from a handle that was merely dropped. With several matches the first one is taken.
    std::vector<EDbEnSegment> found;
    parent.SegmentSearch(EString(name), found);
    return found.empty() ? EDbEnSegment() : found.front();
}

/* An operator that stands for a Measure operator bound to the data. */
class BoundOperator : public NevraOperator {
public:
    BoundOperator() = default;
};

/* Records the calls of the hook that hides and shows a Measure operator's
 * picked entities; restores the hook afterwards. */
struct HiddenRecorder {
    // The present hook is saved before it is replaced, and the calls of an earlier recorder are
    // dropped, so the counts start at zero.
    HiddenRecorder() : saved(Hooks().setMeasureResultsHidden)
    {
        calls.clear();
        Hooks().setMeasureResultsHidden = [](NevraOperator *op, bool hidden) { calls.push_back({op, hidden}); };
    }
    // Runs at the end of the test even if an ASSERT leaves it early, so the recording hook does
    // not stay behind.
    ~HiddenRecorder() { Hooks().setMeasureResultsHidden = saved; }
    void (*saved)(NevraOperator *, bool);
    // Static because the hook is a plain function pointer: the lambda put there can capture
    // nothing and so cannot reach a member of one recorder.
    static inline std::vector<std::pair<NevraOperator *, bool>> calls;
};

class MeasureDocDataTest : public measure_test::MeasureSceneTest {
protected:
    static void SetUpTestSuite()
    {
        // Turns off Mesa's shader cache on disk. It is set before the base set-up, so that it
        // already holds when graphics start there; the 1 overwrites a value from the environment.
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        AddInTest::SetUpTestSuite();
        ASSERT_TRUE(sample_document::write_part("measure_data_part.tsf"));
        ASSERT_TRUE(sample_document::write_views("measure_data_views.tsf"));
    }

    // Keeps the base from opening its own sample, since the tests here set up their document first
    // or need a drawing instead of a part.
    bool OpensSample() const override { return false; }

    void SetUp() override
    {
        MeasureSceneTest::SetUp();
        // The Measure tool's own slots, not the recorders of the add-in's
        // tests.
        RedlineHooks &h = Hooks();
        // Emptied after the base set-up and before InstallHooks, so that nothing the base put into
        // these four slots is left when the tool's functions are installed.
        h.makeMeasureState = nullptr;
        h.prepareMeasureGeometry = nullptr;
        h.canMeasure = nullptr;
        h.setMeasureResultsHidden = nullptr;
        InstallHooks();
    }

    // Asks for the scene as well, so that it exists before a test makes the measure data, which
    // puts its tree below it.
    void OpenPart()
    {
        document = OpenFile("measure_data_part.tsf");
        ASSERT_NE(document, nullptr);
        ASSERT_NE(Scene(), nullptr);
    }
};

TEST_F(MeasureDocDataTest, ActivationSetsUpTheTreeWhichOutlivesTheOperator)
{
    OpenPart();
    // Held by a pointer so that the test can destroy it at a chosen moment and look at the scene
    // afterwards.
    auto data = std::make_unique<EMeasureDocData>(document);
    EDbEnSegment const scene = Scene()->GetSegment();
    EDbEnSegment const measurements = child(scene, "Measurements2");
    ASSERT_TRUE(measurements.IsValid()) << "made with the data";
    // Two handles lead to the same segment: Template answers from the start, while Root is valid
    // just between Activate and Deactivate. Code that needs the root has to run in between.
    EXPECT_EQ(data->Segments().Template().GetID(), measurements.GetID());
    EXPECT_FALSE(data->Segments().Root().IsValid()) << "no root until active";
    EXPECT_FALSE(data->SelectionsSegment().IsValid());

    BoundOperator op;
    data->Activate(&op);
    EXPECT_TRUE(data->IsActive());
    EXPECT_EQ(data->boundOperator, &op);
    EXPECT_EQ(data->Segments().Root().GetID(), measurements.GetID());
    EDbEnSegment const selections = child(measurements, "Selections");
    EDbEnSegment const results = child(measurements, "ResultDisplays");
    ASSERT_TRUE(selections.IsValid());
    ASSERT_TRUE(results.IsValid());
    EXPECT_EQ(data->SelectionsSegment().GetID(), selections.GetID());
    EXPECT_EQ(data->Segments().Results().GetID(), results.GetID());

    EXPECT_EQ(str(measurements.Visibility().GetOne(EString("cutting plane"))), "off");
    EXPECT_EQ(str(measurements.Visibility().GetOne(EString("markers"))), "on");
    // The core answers the long forms of what was set.
    std::string const options = str(measurements.RenderingOptions().Get());
    EXPECT_NE(options.find("attribute lock=visibility"), std::string::npos) << options;
    EXPECT_NE(options.find("hidden surface removal algorithm=hardware z buffer"), std::string::npos) << options;
    EXPECT_EQ(selections.LineWeight().Get(), 3.0f);
    EXPECT_EQ(str(selections.Visibility().Get()), "off");
    EXPECT_NE(str(selections.Color().Get()).find("green"), std::string::npos);
    std::string const shown = str(results.Visibility().Get());
    EXPECT_NE(shown.find("lines=on"), std::string::npos) << shown;
    EXPECT_NE(shown.find("text=on"), std::string::npos) << shown;
    // No type may be switched off in the whole answer; looking for lines and text alone would miss
    // another one that is.
    EXPECT_EQ(shown.find("=off"), std::string::npos) << shown;
    EXPECT_NE(str(results.Selectability().Get()).find("everything=off"), std::string::npos);
    EXPECT_NE(str(results.RenderingOptions().Get()).find("attribute lock=selectability"), std::string::npos);
    EXPECT_NE(str(results.Color().Get()).find("lighting=white"), std::string::npos) << str(results.Color().Get());

    // The operator ends: the tree stays, empty, and the handles go.
    data->Deactivate();
    EXPECT_FALSE(data->IsActive());
    EXPECT_EQ(data->boundOperator, nullptr);
    EXPECT_FALSE(data->Segments().Root().IsValid());
    EXPECT_FALSE(data->SelectionsSegment().IsValid());
    // Equal keys show that these are the very segments of the first activation and not new ones
    // under the same names.
    EXPECT_EQ(child(measurements, "Selections").GetID(), selections.GetID());
    EXPECT_EQ(child(measurements, "ResultDisplays").GetID(), results.GetID());

    // The next operator reuses the same segments.
    BoundOperator next;
    data->Activate(&next);
    EXPECT_EQ(data->SelectionsSegment().GetID(), selections.GetID());
    EXPECT_EQ(data->Segments().Results().GetID(), results.GetID());
    data->Deactivate();

    data.reset();
    // The destructor removes the tree, in contrast to Deactivate, which leaves it in place for the
    // next operator.
    EXPECT_FALSE(child(scene, "Measurements2").IsValid()) << "deleted with the data";
}

TEST_F(MeasureDocDataTest, FirstActivationTakesTheUnitsAndEveryOnePreparesTheGeometry)
{
    OpenPart();
    // Set before the first activation, since that is when the model's units are copied into the
    // style set.
    document->GetModel()->SetUnits(3);
    EScnExactGeo *exact = Scene()->GetModel()->GetActiveConfig()->GetExactGeo();
    ASSERT_NE(exact, nullptr);
    // Something has to be selected first, or the later check for an empty selection would pass
    // without Activate having cleared anything.
    document->SelectionMgr()->Select(Scene()->GetActiveSegment().GetID());
    ASSERT_FALSE(document->SelectionMgr()->Selected().empty());

    EMeasureDocData data(document);
    EXPECT_FALSE(data.IsInitialised());
    EXPECT_FALSE(data.StyleSet()->pickSettings.pick2DIn3DViews);
    BoundOperator op;
    data.Activate(&op);
    EXPECT_TRUE(data.IsInitialised());
    EXPECT_EQ(data.StyleSet()->UnitsCode(), 3);
    EXPECT_TRUE(data.StyleSet()->pickSettings.pick2DIn3DViews);
    EXPECT_TRUE(exact->IsPreparedForMeasurement());
    EXPECT_TRUE(data.prepared);
    EXPECT_TRUE(document->SelectionMgr()->Selected().empty()) << "the viewer's selection is cleared";

    // The part has a through hole and a shell; the caches answer it.
    EXPECT_TRUE(data.HasHoles());
    EXPECT_TRUE(data.Has3DData());

    data.Deactivate();
    EXPECT_FALSE(exact->IsPreparedForMeasurement());

    // Units the user chose later are kept by a second activation.
    data.StyleSet()->format.unitsCode = 1;
    data.Activate(&op);
    EXPECT_EQ(data.StyleSet()->UnitsCode(), 1);
    data.Deactivate();
}

TEST_F(MeasureDocDataTest, ActivationColoursTheSelectionStylesForTheView)
{
    OpenPart();
    // In bytes the parts are 0.2 * 255 = 51, 0.4 * 255 = 102 and 0.6 * 255 = 153, or 0x33, 0x66
    // and 0x99. Top and bottom get the same colour, so the window has no gradient.
    HPoint const grey(0.2f, 0.4f, 0.6f);
    document->GetView()->SetWindowColor(grey, grey);
    // 0x00BBGGRR of the window's top colour.
    EXPECT_EQ(document->GetView()->GetBackgroundColor(), 0x0099 << 16 | 0x66 << 8 | 0x33u);
    EMeasureDocData data(document);
    BoundOperator op;
    data.Activate(&op);
    EColor const background = data.StyleSet()->background;
    EXPECT_EQ(background.GetRed(), 0x33);
    EXPECT_EQ(background.GetGreen(), 0x66);
    EXPECT_EQ(background.GetBlue(), 0x99);
    data.Deactivate();
}

TEST_F(MeasureDocDataTest, SuspendHidesTheBoundOperatorsEntitiesAndResumeShowsThem)
{
    OpenPart();
    // Declared before the data and so destroyed after it: the recording hook stays in place for
    // the data's whole life.
    HiddenRecorder recorder;
    EMeasureDocData data(document);
    BoundOperator op;

    data.Suspend();
    EXPECT_FALSE(data.IsSuspended()) << "nothing to pause while inactive";

    data.Activate(&op);
    EScnExactGeo *exact = Scene()->GetModel()->GetActiveConfig()->GetExactGeo();
    data.Suspend();
    EXPECT_TRUE(data.IsSuspended());
    EXPECT_FALSE(exact->IsPreparedForMeasurement());
    // Suspensions are not counted. Two in a row are undone by a single Resume, and the extra
    // Resume after it has no effect either.
    data.Suspend();
    data.Resume();
    EXPECT_FALSE(data.IsSuspended());
    EXPECT_TRUE(exact->IsPreparedForMeasurement());
    data.Resume();
    ASSERT_EQ(HiddenRecorder::calls.size(), 2u) << "a second suspend or resume does nothing";
    EXPECT_EQ(HiddenRecorder::calls[0], std::make_pair(static_cast<NevraOperator *>(&op), true));
    EXPECT_EQ(HiddenRecorder::calls[1], std::make_pair(static_cast<NevraOperator *>(&op), false));

    // The operator's end resumes a suspension before it unprepares.
    data.Suspend();
    // The order inside Deactivate shows in the result: a resume prepares the geometry again, so if
    // it came after the unpreparing, the geometry would be left prepared.
    data.Deactivate();
    EXPECT_FALSE(data.IsSuspended());
    EXPECT_FALSE(exact->IsPreparedForMeasurement());
}

TEST_F(MeasureDocDataTest, TheAddInsDataMakesTheMeasureDataAndDeletesItsTree)
{
    OpenPart();
    RedlineDocumentData *addin_data = CurrentDocumentData(addin);
    ASSERT_NE(addin_data, nullptr);
    // The add-in knows its measure state by a base type. The cast gives null if the hook that
    // makes it had supplied another kind of object.
    auto *data = dynamic_cast<EMeasureDocData *>(MeasureStateOf(addin_data));
    ASSERT_NE(data, nullptr) << "the add-in's measure state is the Measure tool's";
    // A second request has to give the same object, as the tree and the bound operator belong to
    // it.
    EXPECT_EQ(MeasureStateOf(addin_data), data);
    BoundOperator op;
    data->Activate(&op);
    // What the add-in's handlers of the document's writing call.
    EScnExactGeo *exact = Scene()->GetModel()->GetActiveConfig()->GetExactGeo();
    ASSERT_NE(Hooks().prepareMeasureGeometry, nullptr);
    // Unprepares the geometry while the data stays active and bound, as is needed around the
    // writing of the document; the call with true brings it back.
    Hooks().prepareMeasureGeometry(data, false);
    EXPECT_FALSE(exact->IsPreparedForMeasurement());
    EXPECT_FALSE(data->prepared);
    Hooks().prepareMeasureGeometry(data, true);
    EXPECT_TRUE(exact->IsPreparedForMeasurement());
    data->Deactivate();

    EDbEnSegment const scene = Scene()->GetSegment();
    ASSERT_TRUE(child(scene, "Measurements2").IsValid());
    // Taken as a plain key while the document is open, because the search after closing has just
    // this number to start from.
    TC_Key const scene_key = scene.GetID();
    documents->CloseDocument(document);
    // The document is closed, so the fixture's pointer is cleared to keep later code from using
    // it.
    document = nullptr;
    EXPECT_FALSE(child(EDbEnSegment(scene_key), "Measurements2").IsValid());
}

struct CanMeasureCase {
    char const *name;
    bool loading;
    int mode;
    bool model_okay;
    bool blocked;
    bool expected;
};

TEST_F(MeasureDocDataTest, CanMeasureOnAPart)
{
    EXPECT_FALSE(CanMeasure(nullptr));
    OpenPart();
    TolvarView *view = document->GetView();
    TolvarModel *model = document->GetModel();
    // Two rows allow measuring, in modes 1 and 2. Each of the other four has one condition against
    // it, so a failing row names the condition that was not heeded.
    CanMeasureCase const cases[] = {
        {"viewing", false, 1, true, false, true},   {"markup mode", false, 2, true, false, true},
        {"loading", true, 1, true, false, false},   {"special mode", false, 3, true, false, false},
        {"model forbids", false, 1, false, false, false}, {"blocked view", false, 2, true, true, false},
    };
    // All four settings are written in each row, so nothing carries over from the row before.
    for (CanMeasureCase const &c : cases) {
        model->SetIsLoading(c.loading);
        view->SetCurrentMode(c.mode, -1);
        model->SetMeasureOkay(c.model_okay);
        view->SetNoMeasure(c.blocked);
        EXPECT_EQ(CanMeasure(view), c.expected) << c.name;
        if (Hooks().canMeasure)
            EXPECT_EQ(Hooks().canMeasure(view), c.expected) << c.name << " through the add-in's hook";
    }
    model->SetIsLoading(false);
    view->SetCurrentMode(1, -1);
    model->SetMeasureOkay(true);
    view->SetNoMeasure(false);
}

/* Opens the drawing with its sheet's user options changed before its
 * scene is made: options given, or the sheet deleted when options is
 * null. */
TEST_F(MeasureDocDataTest, CanMeasureOnADrawingFollowsTheActiveSheet)
{
    struct Case {
        char const *name;
        char const *options;
        bool has_sheet;
        bool expected;
    } const cases[] = {
        {"sheet allows", "", true, true},
        {"sheet forbids", "measure=off", true, false},
        {"no active sheet", nullptr, false, true},
    };
    // Each case opens the file afresh: the sheet has to be changed before the scene is made from
    // it, and a change made for one case must not reach the next.
    for (Case const &c : cases) {
        document = OpenFile("measure_data_views.tsf");
        ASSERT_NE(document, nullptr);
        TolvarModel *model = document->GetModel();
        EDbEnSegment sheet(model->FindSheetKey());
        ASSERT_TRUE(sheet.IsValid());
        ITolvarManager *manager = TolvarUtils::Manager();
        ASSERT_NE(manager, nullptr);
        // Null and the empty string mean different things here: null deletes the sheet, the empty
        // string leaves it as written. Null is tested first, so that the next test can look at the
        // first character.
        if (!c.options) {
            sheet.Delete();
        } else if (*c.options) {
            manager->TC_Open_Segment_By_Key(sheet.GetID());
            manager->TC_Set_User_Options(c.options);
            manager->TC_Close_Segment();
        }
        ASSERT_NE(Scene(), nullptr) << c.name;
        ASSERT_NE(Scene()->GetDrawing(), nullptr) << c.name;
        // Confirms the premise of the case before its result: a deleted sheet must really leave
        // the drawing without an active one. In that case nothing forbids measuring, and the
        // answer is true.
        EXPECT_EQ(Scene()->GetDrawing()->GetActiveSheet() != nullptr, c.has_sheet) << c.name;
        EXPECT_EQ(CanMeasure(document->GetView()), c.expected) << c.name;
        documents->CloseDocument(document);
        document = nullptr;
    }
}

} // namespace
