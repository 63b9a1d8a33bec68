// Tests of the constant-frame-rate controller (its decisions by frame-rate
// samples, the ladder's bounds, the event checker by name), the
// simplification types and what they set on the overwrite segment, the
// callback registry's show operation and the scale-independent segments'
// position. The views here are made by hand and never draw through a
// driver; drawing is tested with the view's tests.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "graphics/modelview/HBaseView.h"
#include "graphics/modelview/HConstFRSimpType.h"
#include "graphics/modelview/HConstantFrameRate.h"
#include "graphics/modelview/HDB.h"
#include "graphics/modelview/HImManager.h"
#include "graphics/modelview/HUtility.h"
#include "tolvar.h"

namespace {

// Takes a core query that fills a character buffer and returns its text. The buffer is zeroed
// first, so a routine that writes nothing gives an empty string.
std::string show(void (*routine)(char *))
{
    std::vector<char> buffer(65536, '\0');
    routine(buffer.data());
    return buffer.data();
}

/* The text without blanks, lower case: the core compares callback names
 * without case and shows them in lower case. */
std::string without_blanks(std::string text)
{
    std::string out;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char may hold.
    for (char c : text)
        if (c != ' ')
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

/* A view made by hand: view, scene and overwrite segments, a chosen driver
 * type and render mode; it counts its drawing passes and records the event
 * checker the core holds while it draws. */
class FrameRateView : public HBaseView {
public:
    // The driver name and render mode are parameters because the controller's decisions depend on
    // them: the default ladder and the screen door follow the driver, and Start looks at the mode.
    explicit FrameRateView(char const *name, char const *driver = "opengl", HRenderMode mode = 8)
        : HBaseView(nullptr, nullptr, driver, "frame rate")
    {
        std::string const root = std::string("/") + name;
        m_view_key = TC_KOpen_Segment(root.c_str());
        m_scene_key = TC_KOpen_Segment("scene");
        // Only created, not opened, so the two closes below match the two opens above.
        m_overwrite_key = TC_KCreate_Segment("overwrite");
        TC_Close_Segment();
        TC_Close_Segment();
        m_render_mode = mode;
    }
    ~FrameRateView() override
    {
        // The segments were made by hand; the view deletes its view key.
        m_view_key = -1;
    }
    // Takes the place of drawing, so no driver is needed. The checker's name is read at this
    // moment because the refinement sets it only for its own duration; after the pass it could no
    // longer be seen.
    void InternalUpdate() override
    {
        ++draws;
        std::vector<char> name(4096, '\0');
        TC_Show_One_System_Option("event checker", name.data());
        checker_seen.push_back(name.data());
    }
    int draws = 0;
    std::vector<std::string> checker_seen;
};

/* The controller with its protected steps reachable. */
class Controller : public HConstantFrameRate {
public:
    using HConstantFrameRate::AdjustDetail;
    using HConstantFrameRate::AdjustListPointers;
    using HConstantFrameRate::HConstantFrameRate;
    using HConstantFrameRate::SetTolvarSimplificationOptions;
};

/* no simplification (0-1), LOD clamp (0-4), solid boxes (0-0) */
HConstFRSimpType **three_step_ladder()
{
    // The entries run from finest to coarsest, and a greater index means less detail. The list and
    // its types are handed to the controller through Init, which deletes them later, so each
    // controller needs a ladder of its own.
    HConstFRSimpType **list = HConstFRSimpType::CreateList(3);
    list[0] = HFrNoSimp::Create(0, 1);
    list[1] = HFrLodClamp::Create(0, 4);
    list[2] = HFrSolidBBox::Create(0, 0);
    return list;
}

class FrameRateTest : public ::testing::Test {
protected:
    // The callbacks are registered after the reset and before any view exists, so that the
    // simplification types can bind them by name.
    void SetUp() override
    {
        TC_Reset_System();
        HDB::GetHImManager()->RegisterCallbacks();
    }
    void TearDown() override { TC_Reset_System(); }
};

// ---------------------------------------------------------------------------
// The controller's decisions

TEST_F(FrameRateTest, StartCountsTheTargetAndTwoSlowFramesRaiseTheLevelByOne)
{
    FrameRateView view("v1");
    Controller control(&view);
    // The target is 10 frames per second and 3 is the length of the ladder, which has to match the
    // number of entries created.
    control.Init(10.0f, three_step_ladder(), 3, 1.0f);
    control.Start();
    ASSERT_TRUE(control.GetActive());
    EXPECT_EQ(control.GetSimpLevel(), 0);
    // With the target counted by Start there are now two samples with a mean of (10 + 5) / 2 =
    // 7.5. That is below the target already, but the level waits for a third.
    control.AdjustDetail(5.0f);
    EXPECT_EQ(control.GetSimpLevel(), 0) << "two samples decide nothing yet";
    control.AdjustDetail(5.0f);  // mean (10 + 5 + 5) / 3 = 6.67
    EXPECT_EQ(control.GetSimpLevel(), 1);
    EXPECT_EQ(control.GetDetailLevel(), 0);
    // Frames at 10.5 fps lie in the dead zone and above the target: the
    // upward trend stops without a change.
    for (int i = 0; i < 6; ++i)
        control.AdjustDetail(10.5f);
    EXPECT_EQ(control.GetSimpLevel(), 1);
    EXPECT_EQ(control.GetDetailLevel(), 0);
    control.Stop();
    EXPECT_FALSE(control.GetActive());
}

TEST_F(FrameRateTest, OneVerySlowFrameJumpsToTheTypesMaximum)
{
    FrameRateView view("v1");
    Controller control(&view);
    control.Init(10.0f, three_step_ladder(), 3, 1.0f);
    // The first argument is the index in the ladder and the second the level within that type.
    control.SetDetailLevel(1, 0);  // the LOD clamp, level 0
    // Start was not called, so 2 is the only sample. At a fifth of the target it is enough to jump
    // from level 0 to the clamp's maximum of 4, not just to level 1.
    control.AdjustDetail(2.0f);
    EXPECT_EQ(control.GetDetailLevel(), 1);
    EXPECT_EQ(control.GetSimpLevel(), 4);
    control.AdjustDetail(2.0f);  // at the maximum: on to the next type
    EXPECT_EQ(control.GetDetailLevel(), 2);
    EXPECT_EQ(control.GetSimpLevel(), 0);
    // The same view and the same slow frame, with only the emergency decrease switched off, so the
    // difference in outcome comes from that setting.
    Controller calm(&view);
    calm.Init(10.0f, three_step_ladder(), 3, 1.0f);
    calm.SetEmergencyDetailDecrease(false);
    calm.SetDetailLevel(1, 0);
    calm.AdjustDetail(2.0f);
    EXPECT_EQ(calm.GetSimpLevel(), 0) << "without the emergency decrease one frame changes nothing";
}

TEST_F(FrameRateTest, IncreaseModeDecidesWhetherTheLevelGoesDownWhileMoving)
{
    // Starting from level 3, mode 0 holds the level while moving, and modes 1 and 2 let two fast
    // frames take it one step finer, to 2.
    struct mode_case {
        DetailChangeMode mode;
        int level_after_fast_frames;
    } const cases[] = {{0, 3}, {1, 2}, {2, 2}};
    for (auto const &c : cases) {
        FrameRateView view("v1");
        Controller control(&view);
        control.Init(10.0f, three_step_ladder(), 3, 1.0f);
        control.SetDetailLevel(1, 3);
        // The start position is set before Start, which keeps it and adds the target as the first
        // sample.
        control.SetDetailIncMode(c.mode);
        control.Start();
        control.AdjustDetail(30.0f);
        control.AdjustDetail(30.0f);  // mean 16.7: finer when allowed
        EXPECT_EQ(control.GetSimpLevel(), c.level_after_fast_frames) << "mode " << c.mode;
        control.Stop();
    }
    // Mode 1 allows finer steps only until the level first has to go up.
    FrameRateView view("v2");
    Controller control(&view);
    control.Init(10.0f, three_step_ladder(), 3, 1.0f);
    control.SetDetailLevel(1, 3);
    control.SetDetailIncMode(1);
    control.Start();
    // With the target these make (10 + 5 + 5) / 3 = 6.67, which raises the level from 3 to 4 and
    // uses up mode 1's permission to go finer.
    for (float rate : {5.0f, 5.0f})
        control.AdjustDetail(rate);
    EXPECT_EQ(control.GetSimpLevel(), 4);
    for (int i = 0; i < 6; ++i)
        control.AdjustDetail(30.0f);
    EXPECT_EQ(control.GetSimpLevel(), 4) << "after going up, mode 1 no longer goes down";
    control.Stop();
}

TEST_F(FrameRateTest, StartDoesNothingInHiddenLineModeOrWithoutALadder)
{
    // The third argument is the render mode. The ladder below is complete, so the mode alone keeps
    // the controller inactive.
    FrameRateView hidden("v1", "opengl", 4);
    Controller control(&hidden);
    control.Init(10.0f, three_step_ladder(), 3, 1.0f);
    control.Start();
    EXPECT_FALSE(control.GetActive());

    FrameRateView shaded("v2");
    // Init is not called, so this controller has no ladder.
    Controller bare(&shaded);
    bare.Start();
    EXPECT_FALSE(bare.GetActive());
    // The three result pointers may be null; without a ladder the answer is false.
    EXPECT_FALSE(bare.GetMode(nullptr, nullptr, nullptr));
}

TEST_F(FrameRateTest, TwoViewsControllersDoNotSteerEachOther)
{
    FrameRateView first("v1"), second("v2");
    Controller a(&first), b(&second);
    a.Init(10.0f, three_step_ladder(), 3, 1.0f);
    b.Init(10.0f, three_step_ladder(), 3, 1.0f);
    // Both run at once, so samples or a trend shared between controllers would carry the first
    // view's slow frames into the second.
    a.Start();
    b.Start();
    // Two frames at 5 with the target of 10 have a mean of 6.67 and send this controller one level
    // up.
    a.AdjustDetail(5.0f);
    a.AdjustDetail(5.0f);
    ASSERT_EQ(a.GetSimpLevel(), 1) << "the first view's frames are slow: it goes coarser";
    // The second view runs inside its dead zone, a little below the target:
    // its own trend is 0, so its level stays.
    b.AdjustDetail(9.25f);
    b.AdjustDetail(9.25f);  // mean 9.5
    EXPECT_EQ(b.GetSimpLevel(), 0);
    EXPECT_EQ(b.GetDetailLevel(), 0);
    a.Stop();
    b.Stop();
}

TEST_F(FrameRateTest, ListPointersMoveBetweenTypesAndStayInsideTheLadder)
{
    FrameRateView view("v1");
    Controller control(&view);
    control.Init(10.0f, three_step_ladder(), 3, 1.0f);
    // The ranges are 0-1, 0-4 and 0-0 for indices 0 to 2. In the last case index 9 first becomes
    // 2; level 3 is then above that type's maximum with no type after it, so the level ends at 0.
    struct pointer_case {
        int level, index, want_level, want_index;
    } const cases[] = {
        {2, 0, 0, 1},   // above no-simplification's maximum: LOD clamp at its minimum
        {-1, 1, 1, 0},  // below the clamp's minimum: no-simplification at its maximum
        {-1, 0, 0, 0},  // below the first type: stays at its minimum
        {5, 2, 0, 2},   // above the last type: its maximum
        {3, 9, 0, 2},   // an index past the ladder is clamped first
    };
    for (auto const &c : cases) {
        // Both values are changed through references, so the constant case is copied first and
        // stays available for the messages.
        int level = c.level, index = c.index;
        control.AdjustListPointers(level, index);
        EXPECT_EQ(level, c.want_level) << c.level << "," << c.index;
        EXPECT_EQ(index, c.want_index) << c.level << "," << c.index;
    }
}

TEST_F(FrameRateTest, DefaultLadderFollowsTheDriverType)
{
    // "opengl" and "direct3d" share one ladder, while "msw" has a wireframe step between the LOD
    // clamp and the solid boxes.
    struct ladder_case {
        char const *driver;
        std::vector<ConstFRType> kinds;
    } const cases[] = {
        {"opengl", {ConstFRNoSimpType, ConstFRLodClampType, ConstFRSolidBBoxType}},
        {"direct3d", {ConstFRNoSimpType, ConstFRLodClampType, ConstFRSolidBBoxType}},
        {"msw", {ConstFRNoSimpType, ConstFRLodClampType, ConstFRWireframeType, ConstFRSolidBBoxType}},
    };
    for (auto const &c : cases) {
        FrameRateView view("v1", c.driver);
        HConstantFrameRate control(&view);
        // Called without arguments, Init builds the ladder itself from the view's driver type.
        control.Init();
        HConstFRSimpType **list = nullptr;
        int length = 0;
        float target = 0;
        // GetMode lends the list: the controller still owns it, so the test reads the types and
        // does not delete them.
        ASSERT_TRUE(control.GetMode(&list, &target, &length));
        ASSERT_EQ(length, static_cast<int>(c.kinds.size())) << c.driver;
        for (int i = 0; i < length; ++i)
            EXPECT_EQ(list[i]->GetType(), c.kinds[static_cast<size_t>(i)]) << c.driver << " " << i;
        // The default start is neither end of the ladder but index 1, the LOD clamp, at level 1.
        EXPECT_EQ(control.GetSimpLevel(), 1);
        EXPECT_EQ(control.GetDetailLevel(), 1);
        EXPECT_FLOAT_EQ(target, 10.0f);
    }
}

TEST_F(FrameRateTest, LargeModelsStartAtTheCoarsestType)
{
    // A mesh of 2 x 50001 points (100000 triangles), and a triangle more
    // for an odd count.
    auto model_with = [](int triangles) {
        TC_Key const key = TC_KOpen_Segment("/model");
        // Both cases use the same segment, so the mesh of the previous one has to go before the
        // triangles are counted again.
        TC_Flush_Contents(".", "everything");
        // Two rows of 50001 points enclose 50000 squares of two triangles each, which is 100000.
        int const columns = 50001;
        std::vector<float> points;
        for (int row = 0; row < 2; ++row)
            for (int c = 0; c < columns; ++c)
                points.insert(points.end(), {static_cast<float>(c), static_cast<float>(row), 0.0f});
        TC_KInsert_Mesh(2, columns, points.data());
        // The extra polygon has three corners and adds exactly one triangle, taking the count from
        // 100000 to 100001.
        if (triangles % 2 == 1) {
            float const triangle[] = {0, 0, 1, 1, 0, 1, 0, 1, 1};
            TC_Insert_Polygon(3, triangle);
        }
        TC_Close_Segment();
        return key;
    };
    // The limit itself still counts as small: 100000 triangles leave index 1 and level 1 alone,
    // while one more moves to the last type, index 2, at level 0.
    struct model_case {
        int triangles;
        int want_level, want_index;
    } const cases[] = {{100000, 1, 1}, {100001, 0, 2}};
    for (auto const &c : cases) {
        FrameRateView view("v1");
        view.SetModelKey(model_with(c.triangles));
        HConstantFrameRate control(&view);
        control.Init(10.0f, three_step_ladder(), 3, 1.0f);
        // Sets a known position, so that an unchanged (1, 1) can be told from a move to (0, 2).
        control.SetDetailLevel(1, 1);
        control.AdjustDefaultDetailLevelToModel();
        EXPECT_EQ(control.GetSimpLevel(), c.want_level) << c.triangles;
        EXPECT_EQ(control.GetDetailLevel(), c.want_index) << c.triangles;
    }
}

// ---------------------------------------------------------------------------
// The event checker by name and the idle refinement

HBaseView *checker_view = nullptr;
// The event checker is a plain function without arguments, so what it needs and what it counts
// lives in globals. Each test that uses it sets them first and clears the view pointer before its
// view is destroyed.
int checker_calls = 0;
bool checker_reports_input = false;

// Input is imitated by marking the view's update as interrupted, which is what the refinement
// looks at after a level.
void test_event_checker()
{
    ++checker_calls;
    if (checker_reports_input && checker_view)
        checker_view->SetUpdateInterrupted(true);
}

TEST_F(FrameRateTest, IdleRefinementSetsTheViewsEventCheckerByName)
{
    FrameRateView view("v1");
    checker_view = &view;
    checker_calls = 0;
    checker_reports_input = false;
    // Registered on the view; the controller passes it on to the core while refining.
    view.SetEventCheckerCallback(&test_event_checker);
    Controller control(&view);
    control.Init(10.0f, three_step_ladder(), 3, 1.0f);
    control.SetDetailLevel(1, 1);
    control.Start();
    control.Watch();  // the first frame moves away from the finest detail
    // The passes before this point do not belong to the refinement, so the count and the list are
    // emptied to leave just its own.
    view.draws = 0;
    view.checker_seen.clear();
    control.IncreaseDetailTemp();
    // From (1, 1) down to (0, 0): LOD clamp 1 and 0, no simplification 1 and 0.
    EXPECT_EQ(view.draws, 4);
    ASSERT_FALSE(view.checker_seen.empty());
    std::string const name = control.GetEventCheckerName();
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix; what follows it is left open.
    EXPECT_EQ(name.rfind("HBaseView_event_checker_", 0), 0u) << name;
    for (std::string const &seen : view.checker_seen)
        EXPECT_EQ(without_blanks(seen), without_blanks(name)) << "the core holds the checker by its name";
    // This view's InternalUpdate does not call the checker, so the four calls come from the
    // refinement, one for each level drawn.
    EXPECT_EQ(checker_calls, 4);
    std::vector<char> after(4096, '\0');
    // Read after the refinement has returned. Both an empty text and "off" count as no checker.
    TC_Show_One_System_Option("event checker", after.data());
    EXPECT_TRUE(std::string(after.data()) == "" || std::string(after.data()) == "off")
        << "no event checker once the refinement is over: " << after.data();
    EXPECT_FALSE(control.GetDetailIncreaseState());
    control.Stop();
    checker_view = nullptr;
}

TEST_F(FrameRateTest, IdleRefinementStopsAfterOneLevelWhenInputArrives)
{
    FrameRateView view("v1");
    checker_view = &view;
    checker_calls = 0;
    // With this set, the first call of the checker already reports input.
    checker_reports_input = true;
    view.SetEventCheckerCallback(&test_event_checker);
    Controller control(&view);
    control.Init(10.0f, three_step_ladder(), 3, 1.0f);
    control.SetDetailLevel(1, 1);
    control.Start();
    control.Watch();
    view.draws = 0;
    // The same start at (1, 1) would give four passes without input. Here the first one is drawn,
    // the checker marks the view as interrupted, and the other three are left out.
    control.IncreaseDetailTemp();
    EXPECT_EQ(view.draws, 1);
    EXPECT_EQ(checker_calls, 1);
    control.Stop();
    checker_reports_input = false;
    checker_view = nullptr;
}

// ---------------------------------------------------------------------------
// Simplification types

std::string attributes_after(HConstFRSimpType &type, HConstantFrameRate *control, int level,
                             void (*show_routine)(char *))
{
    // The segment is reused by every call, so its contents and attributes are cleared first;
    // otherwise a setting from the previous type or level would be read as this one's.
    TC_Open_Segment("/simplified");
    TC_Flush_Contents(".", "everything");
    HUtility::UnsetAttributes();
    type.Set(control, level);
    // Existence is asked first, so an attribute that was not set gives an empty text. The keyword
    // is chosen by comparing the routine, which means any routine but the rendering options one is
    // treated as visibility.
    std::string const text = TC_Show_Existence(show_routine == TC_Show_Rendering_Options ? "rendering options" : "visibility") ? show(show_routine) : "";
    TC_Close_Segment();
    return text;
}

TEST_F(FrameRateTest, NoSimplificationAtLevelZeroSetsNothing)
{
    FrameRateView view("v1");
    HConstantFrameRate control(&view);
    HFrNoSimp none;
    // The types set their attributes on the segment that is open, so the overwrite segment is
    // opened around the calls.
    TC_Open_Segment_By_Key(view.GetOverwriteKey());
    none.Set(&control, 0);
    // Asks for attributes of any kind, not just rendering options, to show that level 0 leaves the
    // segment untouched.
    EXPECT_EQ(TC_Show_Existence("attributes"), 0);
    none.Set(&control, 1);
    EXPECT_NE(TC_Show_Existence("rendering options"), 0) << "level 1 sets the screen door";
    TC_Close_Segment();
}

TEST_F(FrameRateTest, NoTypeSetsTheScreenDoorOnDirect3d)
{
    struct driver_case {
        char const *driver;
        bool screen_door;
    } const drivers[] = {{"direct3d", false}, {"opengl", true}};
    for (auto const &d : drivers) {
        FrameRateView view("v1", d.driver);
        HConstantFrameRate control(&view);
        HFrNoSimp none;
        HFrLodClamp clamp(0, 4);
        HFrWireframe wire(1, 1);
        HFrSolidBBox box;
        // These point to locals and do not form a ladder, so they must not be given to a
        // controller, which would delete them.
        HConstFRSimpType *types[] = {&none, &clamp, &wire, &box};
        for (HConstFRSimpType *type : types)
            for (int level : {0, 1}) {
                // Levels 0 and 1 are tried on every type, even where a type's own range is
                // narrower, as with the wireframe's 1 to 1.
                std::string const options = attributes_after(*type, &control, level, TC_Show_Rendering_Options);
                bool const set = options.find("screen") != std::string::npos;
                // On "direct3d" no type may set the screen door at either level. On "opengl" each
                // one has to, except no simplification at level 0, which sets nothing.
                if (!d.screen_door) {
                    EXPECT_FALSE(set) << d.driver << " type " << type->GetType() << " level " << level << ": " << options;
                } else if (!(type->GetType() == ConstFRNoSimpType && level == 0)) {
                    EXPECT_TRUE(set) << d.driver << " type " << type->GetType() << " level " << level << ": " << options;
                }
            }
    }
}

TEST_F(FrameRateTest, LodOptionsOfTheWireframeTypeTakeTheClampTypesMaximum)
{
    FrameRateView view("v1");
    Controller control(&view);
    HConstFRSimpType **list = HConstFRSimpType::CreateList(3);
    list[0] = HFrNoSimp::Create(0, 1);
    list[1] = HFrLodClamp::Create(0, 4);
    list[2] = HFrWireframe::Create(1, 1);
    control.Init(10.0f, list, 3, 1.0f);
    // Index 2, the wireframe type, at level 1: the current type is deliberately not the LOD clamp.
    control.SetDetailLevel(2, 1);
    TC_Open_Segment("/lod options");
    // Writes to the open segment, so the options can be read here apart from those on the
    // overwrite segment.
    control.AdjustLodOptions();
    std::string const options = without_blanks(show(TC_Show_Rendering_Options));
    TC_Close_Segment();
    // The 4 is the maximum of the clamp at index 1, not the wireframe's own level 1. The blanks
    // were removed so that spacing in the core's text does not matter.
    EXPECT_NE(options.find("clamp=4"), std::string::npos) << options;
    // The wireframe type at level 1 asks for the same options.
    control.SetTolvarSimplificationOptions(1, 2);
    // The call above takes the level first and the index second, the reverse of SetDetailLevel. It
    // was made with no segment open, so it finds the overwrite segment itself, which is opened
    // here just for reading.
    TC_Open_Segment_By_Key(view.GetOverwriteKey());
    std::string const overwrite = without_blanks(show(TC_Show_Rendering_Options));
    std::string const visibility = without_blanks(show(TC_Show_Visibility));
    TC_Close_Segment();
    EXPECT_NE(overwrite.find("clamp=4"), std::string::npos) << overwrite;
    EXPECT_NE(visibility.find("faces=off"), std::string::npos) << visibility;
}

TEST_F(FrameRateTest, SolidBoxesAboveLevelZeroBindTheBoxAndSuppressionCallbacks)
{
    FrameRateView view("v1");
    HConstantFrameRate control(&view);
    // The range goes up to 1 here, unlike the 0-0 of the test ladder, so that level 1 is a proper
    // level of this type.
    HFrSolidBBox box(0, 1);
    TC_Open_Segment_By_Key(view.GetOverwriteKey());
    box.Set(&control, 1);
    char name[256] = {};
    // ShowCallback reads from the open segment, so it has to come before the close.
    HDB::GetHImManager()->ShowCallback("draw segment tree", name);
    EXPECT_EQ(without_blanks(name), without_blanks("HFrSolidBBox_draw_solid_bbx_tree"));
    HDB::GetHImManager()->ShowCallback("draw 3d geometry", name);
    EXPECT_EQ(without_blanks(name), without_blanks("HImUtility_suppress_3d_geometry"));
    TC_Close_Segment();
}

/* A type of the viewer library's kind, with storage of its own. */
int derived_destroyed = 0;
class ThresholdType : public HConstFRSimpType {
public:
    // The 64 strings give the object memory that the base class knows nothing about.
    ThresholdType() : HConstFRSimpType(0, 3), m_names(64, "threshold level") {}
    ~ThresholdType() override { ++derived_destroyed; }
    void Set(HConstantFrameRate *, int) override {}
    ConstFRType GetType() override { return ConstFRLodThresholdType; }

private:
    std::vector<std::string> m_names;  // freed only by this class's destructor
};

TEST_F(FrameRateTest, ALadderOfADerivedTypeIsDeletedWhole)
{
    // Deleting through a base pointer is undefined without a virtual destructor, so this stops the
    // build before the count below could mislead.
    static_assert(std::has_virtual_destructor_v<HConstFRSimpType>);
    // The counter is global and would otherwise keep the number from an earlier run of the test in
    // the same process.
    derived_destroyed = 0;
    FrameRateView view("v1");
    {
        HConstantFrameRate control(&view);
        HConstFRSimpType **list = HConstFRSimpType::CreateList(2);
        list[0] = HFrNoSimp::Create();
        list[1] = new ThresholdType;
        control.Init(10.0f, list, 2, 1.0f);
        // Shutdown deletes the ladder with its types and leaves the controller ready for another
        // Init.
        control.Shutdown();
        EXPECT_EQ(derived_destroyed, 1);
        HConstFRSimpType **again = HConstFRSimpType::CreateList(1);
        again[0] = new ThresholdType;
        // This ladder is not shut down by hand. The end of the block destroys the controller,
        // which has to delete it, and the count goes from 1 to 2.
        control.Init(10.0f, again, 1, 1.0f);
    }
    EXPECT_EQ(derived_destroyed, 2) << "the controller's destructor deletes the ladder through the base";
}

// ---------------------------------------------------------------------------
// The callback registry and scale-independent segments

TEST_F(FrameRateTest, ShowCallbackOfAPointTheSegmentDoesNotCarryIsEmpty)
{
    HImManager *manager = HDB::GetHImManager();
    // Filled beforehand, so that an empty result proves the buffer was written and not merely left
    // alone.
    char name[256] = "stale";
    TC_Open_Segment("/no callbacks");
    manager->ShowCallback("draw segment tree", name);
    EXPECT_STREQ(name, "");
    // The segment now carries one callback, but at another point. Asking for the missing point
    // still has to give an empty text and not the name of this one.
    manager->SetCallback("draw window", "HImUtility_draw_gradiated_window_background");
    std::strcpy(name, "stale");
    manager->ShowCallback("draw segment tree", name);
    EXPECT_STREQ(name, "");
    manager->ShowCallback("draw window", name);
    EXPECT_EQ(without_blanks(name), without_blanks("HImUtility_draw_gradiated_window_background"));
    // Removing the callback brings back the first state: the name just shown is overwritten with
    // an empty text.
    manager->UnSetCallback("draw window");
    manager->ShowCallback("draw window", name);
    EXPECT_STREQ(name, "");
    TC_Close_Segment();
}

TEST_F(FrameRateTest, ScaleIndependentPositionIsKeptAsSixDecimals)
{
    TC_Key const key = HUtility::CreateScaleIndependentSegment("/scale independent");
    HUtility::SetScaleIndependentGeomPosition(key, 1, 2, 3);
    // Started at 0, which is none of the expected values, so a position that was not read back
    // would show.
    float x = 0, y = 0, z = 0;
    HUtility::GetScaleIndependentGeomPosition(key, x, y, z);
    EXPECT_FLOAT_EQ(x, 1.0f);
    EXPECT_FLOAT_EQ(y, 2.0f);
    EXPECT_FLOAT_EQ(z, 3.0f);
    // Two segments are involved: the position text sits on the geometry segment looked up here,
    // while the matrix read further down belongs to the outer one.
    TC_Open_Segment_By_Key(HUtility::GetScaleIndependentGeomSegmentKey(key));
    char gpos[256] = {};
    TC_Show_One_User_Option("gpos", gpos);
    intptr_t fresh = 0;
    // Setting the position also leaves the value 1 under this user index; the query returns
    // nonzero only when the index is present.
    EXPECT_NE(TC_Show_One_User_Index(1937076336, &fresh), 0);
    EXPECT_EQ(fresh, 1);
    TC_Close_Segment();
    EXPECT_STREQ(gpos, "1.000000 2.000000 3.000000");
    float matrix[16] = {};
    TC_Open_Segment_By_Key(key);
    TC_Show_Modelling_Matrix(matrix);
    TC_Close_Segment();
    // Elements 12 to 14 hold the translation, so the position 1, 2, 3 is also where the outer
    // segment is moved to.
    EXPECT_FLOAT_EQ(matrix[12], 1.0f);
    EXPECT_FLOAT_EQ(matrix[13], 2.0f);
    EXPECT_FLOAT_EQ(matrix[14], 3.0f);
}

} // namespace
