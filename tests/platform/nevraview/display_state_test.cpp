// The display-state manager of a view: component records read and applied
// to the components of an assembly, queued display changes played in
// order, the layers of a drawing, and the record reader on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graphics/modelview/HDB.h"
#include "platform/clock/clock.h"
#include "platform/nevraview/behaviors.h"
#include "platform/nevraview/display_records.h"
#include "platform/nevraview/display_state.h"
#include "platform/nevraview/document_events.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/events.h"
#include "platform/ui/ui.h"
#include "tests/graphics/manager/object/manager_fixture.h"
#include "tests/process_folder.h"
#include "tools/make_sample_tsf/sample_document.h"

namespace {

using nevraview::ComponentRecord;
using nevraview::ParseComponentRecord;

// The text goes over as pointer and length, so an empty string arrives as a non-null pointer with
// size 0. The null pointer is a separate case, tried directly in DamagedRecordsAreRefusedWhole.
bool parse(std::string const &text, ComponentRecord *record)
{
    return ParseComponentRecord(text.data(), text.size(), record);
}

TEST(ComponentRecordText, WholeRecordsGiveEveryPart)
{
    ComponentRecord r;
    // The record carries a translation but no matrix, because a record that holds both is refused
    // (see the damaged list). The matrix therefore gets a record of its own further down.
    ASSERT_TRUE(parse("path=assem1,vis=OFF,transmission=0.500000,color=0.100000 0.200000 0.300000,"
                      "displaymode=shaded,edgesinshaded=yes,texname=wood,texangle=45,texscale=,"
                      "translation=1.000000 -2.000000 3.500000",
                      &r));
    EXPECT_EQ(r.path, "assem1");
    // The has_ flags tell a part that was given from one left out: vis=OFF gives has_visibility
    // true with visible false, while the second record has no vis at all. OFF in capitals counts
    // as off.
    EXPECT_TRUE(r.has_visibility);
    EXPECT_FALSE(r.visible);
    EXPECT_TRUE(r.has_transmission);
    EXPECT_FLOAT_EQ(r.transmission, 0.5f);
    ASSERT_TRUE(r.has_color);
    EXPECT_FLOAT_EQ(r.color[2], 0.3f);
    EXPECT_EQ(r.display_mode, "shaded");
    EXPECT_EQ(r.edges_in_shaded, "yes");
    EXPECT_TRUE(r.has_texture);
    EXPECT_EQ(r.texture_angle, "45");
    // An empty texscale is a valid value here, whereas an empty path, transmission or displaymode
    // makes the whole record invalid.
    EXPECT_EQ(r.texture_scale, "");
    ASSERT_TRUE(r.has_translation);
    EXPECT_FLOAT_EQ(r.translation[1], -2.0f);
    EXPECT_FALSE(r.has_matrix);

    ComponentRecord m;
    // The path stands last on purpose: the order of the parts does not matter.
    ASSERT_TRUE(parse("matrix=1 0 0 0 0 2 0 0 0 0 1 0 4 5 6 1,path=a", &m));
    EXPECT_TRUE(m.has_matrix);
    // The sixteen numbers are stored in the order written. Index 5 is the sixth number, 2, and
    // indexes 12 to 14 are the translation 4 5 6, so matrix[14] is 6.
    EXPECT_FLOAT_EQ(m.matrix[5], 2.0f);
    EXPECT_FLOAT_EQ(m.matrix[14], 6.0f);
    EXPECT_FALSE(m.has_visibility);
}

TEST(ComponentRecordText, PartsAsTheSceneKeepsThem)
{
    // Split already, a value may hold commas (a quoted component name).
    ComponentRecord r;
    ASSERT_TRUE(nevraview::ParseComponentRecordParts({{"path", "`wide assem, part=1`"}, {"VIS", "off"}}, &r));
    // The back quotes stay part of the path in this form. The text form takes them off instead:
    // texangle=`45` gives 45 in the next test.
    EXPECT_EQ(r.path, "`wide assem, part=1`");
    EXPECT_FALSE(r.visible);
    // The value arrives in one piece, yet the commas still make it invalid: the three numbers of a
    // colour are separated by spaces, as in the whole record above.
    EXPECT_FALSE(nevraview::ParseComponentRecordParts({{"path", "a"}, {"color", "1,2,3"}}, &r));
    EXPECT_FALSE(nevraview::ParseComponentRecordParts({}, &r));
    // Both refused calls were given the r of the first call. Its path must still be there, since a
    // failed parse leaves the record it was handed alone.
    EXPECT_EQ(r.path, "`wide assem, part=1`");
}

TEST(ComponentRecordText, QuotedValuesHoldCommas)
{
    ComponentRecord r;
    // Inside the quotes a doubled quote mark stands for one, so the path reads a, "b"=c with its
    // comma and equals sign kept. The space between the closing quote and the next comma is
    // tolerated.
    ASSERT_TRUE(parse("path=\"a, \"\"b\"\"=c\" ,texname='x,y',texangle=`45`,texscale=", &r));
    EXPECT_EQ(r.path, "a, \"b\"=c");
    EXPECT_EQ(r.texture_name, "x,y");
    EXPECT_EQ(r.texture_angle, "45");
    // The opening quote is never closed, so the comma and vis=off would belong to the path. The
    // next text fails for a different reason: a letter follows the closing quote.
    EXPECT_FALSE(parse("path=\"a,vis=off", &r));
    EXPECT_FALSE(parse("path=\"a\"b,vis=off", &r));
}

TEST(ComponentRecordText, DamagedRecordsAreRefusedWhole)
{
    // Each text breaks one rule: no path, wrong count of numbers, a value that is no finite float
    // (1e99 is beyond float's range of about 3.4e38), matrix beside translation, a key given twice
    // or unknown, a trailing comma, a key without an equals sign. A colour written with commas
    // falls apart into parts such as 0.2 that have no key. texname and edgesinshaded are refused
    // alone, though accepted above beside their companion keys.
    char const *const damaged[] = {
        "",
        "path=",
        "vis=off",
        "path=a,vis=maybe",
        "path=a,color=0.1 0.2",
        "path=a,color=0.1 0.2 0.3 0.4",
        "path=a,color=0.1 zz 0.3",
        "path=a,color=0.1,0.2,0.3",
        "path=a,transmission=nan",
        "path=a,transmission=1e99",
        "path=a,transmission=",
        "path=a,translation=1 2 3,matrix=1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1",
        "path=a,matrix=1 0 0",
        "path=a,texname=wood",
        "path=a,edgesinshaded=yes",
        "path=a,displaymode=",
        "path=a,path=b",
        "path=a,size=3",
        "path=a,",
        "path=a,vis",
    };
    for (char const *text : damaged) {
        ComponentRecord r;
        // The marker shows that nothing is written before the whole text is found valid. In
        // "path=a,vis=maybe" the path itself is good, so a parser that stored parts as it went
        // would leave "a" here.
        r.path = "untouched";
        EXPECT_FALSE(parse(text, &r)) << text;
        EXPECT_EQ(r.path, "untouched") << text;
    }
    EXPECT_FALSE(ParseComponentRecord(nullptr, 0, nullptr));
}

/* An assembly or drawing of the fixture generator opened in a view, with
 * the thread's graphics manager. */
class DisplayStateTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The folder has to be entered before the
    // samples are written, because their names are relative and the tests open them by the same
    // names.
    static void SetUpTestSuite()
    {
        platform::ui::select_backend(platform::ui::Backend::Headless);
        static HDB *database = nullptr;
        // An HDB is made only if the process has none yet. It is never deleted, so it remains for
        // whatever runs later in the same process.
        if (!HDB::GetHDB()) {
            database = new HDB();
            database->Init();
        }
        folder_ = std::make_unique<ProcessFolder>("display_state");
        ASSERT_TRUE(folder_->entered());
        ASSERT_TRUE(sample_document::write_assembly("assembly.tsf"));
        ASSERT_TRUE(sample_document::write_drawing("drawing.tsf"));
    }
    static void TearDownTestSuite() { folder_.reset(); }

    // The session comes first because it supplies the manager, and the pointer in manager is only
    // borrowed from it. The application gets no event source; the test that needs events replaces
    // it.
    void SetUp() override
    {
        session = std::make_unique<manager_test::ThreadSession>();
        ASSERT_NE(session->manager(), nullptr);
        manager = session->manager();
        documents = std::make_unique<EApplication>(nullptr);
    }
    // The reverse of SetUp: the documents go while the session's manager still exists.
    void TearDown() override
    {
        documents.reset();
        session.reset();
    }

    TolvarView *Open(char const *file)
    {
        // Window 0 means the view draws into no window, and queued changes are then played in one
        // go. Returns null if the file cannot be opened, so callers assert on the view before
        // using it.
        EDocument *document = documents->OpenDocument(file, "null", 0);
        return document ? document->GetView() : nullptr;
    }

    /* The component named name below the view's configuration. */
    TC_Key Component(TolvarView *view, char const *name)
    {
        // The first component whose short name matches is taken, and -1 is returned when none
        // does. Tests compare with -1 before they rely on a key.
        std::vector<TC_Key> found;
        CollectComponents(view->GetCurrentConfigKey(0), found);
        for (TC_Key key : found)
            if (TolvarUtils::GetShortSegName(key) == EString(name))
                return key;
        return -1;
    }

    /* A comment segment holding the records, one "comp%d" each. */
    TC_Key Comment(TolvarView *view, std::vector<std::string> const &records)
    {
        // Opens and closes have to balance: the sheet is opened first, then the comment below it,
        // and the two closes at the end undo them in reverse. An open left over would change where
        // later calls of the test land.
        manager->TC_Open_Segment_By_Key(view->GetActiveSheetKey());
        TC_Key const comment = manager->TC_KOpen_Segment("SheetReviews/Comment1-1");
        int n = 0;
        for (std::string const &record : records) {
            manager->TC_Open_Segment(("comp" + std::to_string(n++)).c_str());
            // The record becomes user options of the segment. SetupDisplayState is given only the
            // comment's key and reads the records back from the scene.
            manager->TC_Set_User_Options(record.c_str());
            manager->TC_Close_Segment();
        }
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        return comment;
    }

    // Reads the net colour, so a value inherited from a segment above counts too. The -1 entries
    // are outside the range of a colour and show up in a failed comparison if nothing was filled
    // in. The channel must be 0, 1 or 2.
    float Face(TC_Key key, char const *target, int channel)
    {
        manager->TC_Open_Segment_By_Key(key);
        EString space;
        float values[3] = {-1, -1, -1};
        manager->TC_Show_One_Net_Color_By_Value(target, space, values);
        manager->TC_Close_Segment();
        return values[channel];
    }

    // Shared by the tests of the suite, hence static: made in SetUpTestSuite and released in
    // TearDownTestSuite, while the members below it are made anew for each test.
    static inline std::unique_ptr<ProcessFolder> folder_;
    std::unique_ptr<manager_test::ThreadSession> session;
    NevraTolvarManager *manager = nullptr;
    std::unique_ptr<EApplication> documents;
};

TEST_F(DisplayStateTest, AssemblyComponentsAreFoundAtAnyDepth)
{
    TolvarView *view = Open("assembly.tsf");
    ASSERT_NE(view, nullptr);
    std::vector<TC_Key> found;
    // The exact list of three names checks two things: assem2 is found although it lies inside
    // "group", and "group" itself is not reported as a component.
    CollectComponents(view->GetCurrentConfigKey(0), found);
    std::vector<std::string> names;
    for (TC_Key key : found)
        names.push_back(TolvarUtils::GetShortSegName(key).GetAsUTF8());
    // In the scene's order, whatever it is; "group" holds assem2.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"assem1", "assem2", "assem3"}));
}

TEST_F(DisplayStateTest, RecordsApplyTheirParts)
{
    TolvarView *view = Open("assembly.tsf");
    ASSERT_NE(view, nullptr);
    TC_Key const a1 = Component(view, "assem1"), a2 = Component(view, "assem2"), a3 = Component(view, "assem3");
    ASSERT_NE(a1, -1);
    ASSERT_NE(a3, -1);
    // Three components get three different kinds of change, so that a record applied to the wrong
    // component is noticed. vis=on matters for assem3 because that component is hidden by default.
    TC_Key const comment =
        Comment(view, {"path=assem1,vis=off,translation=1.000000 2.000000 3.000000",
                       "path=assem2,transmission=0.750000,color=0.200000 0.400000 0.600000",
                       "path=assem3,vis=on,displaymode=wire,edgesinshaded=no,"
                       "matrix=2 0 0 0 0 2 0 0 0 0 2 0 0 0 5 1"});
    // With false as second argument the records are applied without first restoring defaults; the
    // test of the defaults passes true.
    view->GetDisplayStateMgr()->SetupDisplayState(comment, false);

    EXPECT_FALSE(TolvarUtils::IsSegmentVisible(a1));
    EXPECT_TRUE(TolvarUtils::IsSegmentVisible(a3));
    float matrix[16] = {};
    manager->TC_Open_Segment_By_Key(a1);
    manager->TC_Show_Modelling_Matrix(matrix);
    manager->TC_Close_Segment();
    EXPECT_FLOAT_EQ(matrix[0], 1);
    // A translation ends up in elements 12 to 14 of the modelling matrix, and the diagonal stays
    // 1.
    EXPECT_FLOAT_EQ(matrix[12], 1);
    EXPECT_FLOAT_EQ(matrix[13], 2);
    EXPECT_FLOAT_EQ(matrix[14], 3);
    manager->TC_Open_Segment_By_Key(a3);
    manager->TC_Show_Modelling_Matrix(matrix);
    EString mode;
    // The option is read from the segment that is open, so this has to happen before the close.
    EXPECT_TRUE(TolvarUtils::GetUserOption("displaymode", mode));
    EXPECT_EQ(mode, EString("wire"));
    manager->TC_Close_Segment();
    EXPECT_FLOAT_EQ(matrix[10], 2);
    EXPECT_FLOAT_EQ(matrix[14], 5);

    EXPECT_NEAR(Face(a2, "faces=(transmission)", 0), 0.75f, 1e-5);
    EXPECT_NEAR(Face(a2, "faces", 0), 0.2f, 1e-5);
    EXPECT_NEAR(Face(a2, "faces", 2), 0.6f, 1e-5);
}

TEST_F(DisplayStateTest, ADamagedRecordLeavesItsComponentAsItWas)
{
    TolvarView *view = Open("assembly.tsf");
    ASSERT_NE(view, nullptr);
    TC_Key const a1 = Component(view, "assem1"), a2 = Component(view, "assem2");
    // The valid vis=off stands before the broken colour and a valid translation after it. None of
    // the two may take effect, which the visibility and the moved flag of assem1 show.
    TC_Key const comment = Comment(view, {"path=assem1,vis=off,color=0.1 zz 0.3,translation=1 2 3",
                                          "path=assem2,vis=off"});
    view->GetDisplayStateMgr()->SetupDisplayState(comment, false);
    EXPECT_TRUE(TolvarUtils::IsSegmentVisible(a1));
    EXPECT_FALSE(TolvarUtils::IsSegmentMoved(a1));
    EXPECT_NEAR(Face(a1, "faces", 0), 1.0f, 1e-6);
    // The whole record of the other component still applies.
    EXPECT_FALSE(TolvarUtils::IsSegmentVisible(a2));
}

TEST_F(DisplayStateTest, RestoringDefaultsPutsBackComponentsWithoutRecords)
{
    TolvarView *view = Open("assembly.tsf");
    ASSERT_NE(view, nullptr);
    TC_Key const a1 = Component(view, "assem1"), a2 = Component(view, "assem2"), a3 = Component(view, "assem3");
    nevraview::ComponentRecord changed;
    // The path matches no component. That does no harm here, since ApplyComponentRecord is given
    // its target by key.
    changed.path = "x";
    changed.has_visibility = true;
    changed.visible = true;
    changed.has_color = true;
    changed.color[0] = changed.color[1] = changed.color[2] = 0.5f;
    changed.has_transmission = true;
    changed.transmission = 0.1f;
    changed.has_translation = true;
    changed.translation[0] = 5;
    changed.has_display_mode = true;
    changed.display_mode = "wire";
    ApplyComponentRecord(a2, changed);
    ApplyComponentRecord(a3, changed);
    // Make sure the changes really took hold; otherwise the checks after the reset would pass
    // without anything having been put back.
    ASSERT_TRUE(TolvarUtils::IsSegmentMoved(a2));
    ASSERT_TRUE(TolvarUtils::IsSegmentVisible(a3));

    TC_Key const comment = Comment(view, {"path=assem1,vis=off"});
    // Only assem1 has a record. With true, the components without one, assem2 and assem3, return
    // to their defaults rather than keeping the grey colour, the move and the wire mode applied
    // above.
    view->GetDisplayStateMgr()->SetupDisplayState(comment, true);
    EXPECT_FALSE(TolvarUtils::IsSegmentVisible(a1));
    // assem3 is hidden by default, assem2 green with a fifth let through.
    EXPECT_FALSE(TolvarUtils::IsSegmentVisible(a3));
    EXPECT_NEAR(Face(a2, "faces", 1), 1.0f, 1e-5);
    EXPECT_NEAR(Face(a2, "faces", 0), 0.0f, 1e-5);
    EXPECT_NEAR(Face(a2, "faces=(transmission)", 0), 0.2f, 1e-5);
    EXPECT_FALSE(TolvarUtils::IsSegmentMoved(a2));
    manager->TC_Open_Segment_By_Key(a2);
    // The option is gone altogether, not set to some default mode.
    EXPECT_FALSE(TolvarUtils::UserOptionExists("displaymode"));
    manager->TC_Close_Segment();
    // The texture is the component's own and stays.
    manager->TC_Open_Segment_By_Key(a3);
    EString texture;
    EXPECT_TRUE(TolvarUtils::GetUserOption("texname", texture));
    manager->TC_Close_Segment();
    EXPECT_EQ(texture, EString("wood"));
}

/* A change that logs its turn. */
class LoggedChange : public NevraDisplayChange {
public:
    LoggedChange(std::vector<int> &log, int id) : NevraDisplayChange(0, 1, -1, 7), mLog(log), mId(id) {}
    // The sign keeps the fire flag in the log: change 2 leaves 2 when events are fired and -2 when
    // not. Ids must therefore not be 0.
    void Play(TolvarView *, bool fire) override { mLog.push_back(fire ? mId : -mId); }

private:
    // Held by reference, so the vector has to outlive the change that was queued with it.
    std::vector<int> &mLog;
    int mId;
};

TEST_F(DisplayStateTest, QueuedChangesPlayInOrderOnce)
{
    TolvarView *view = Open("assembly.tsf");
    ASSERT_NE(view, nullptr);
    NevraDisplayStateMgr *display = view->GetDisplayStateMgr();
    ASSERT_EQ(display, view->GetDisplayStateMgr());
    TolvarCamera const before(view->GetSceneKey());
    TolvarCamera const after(0, 0, 20, 0, 0, 0, 0, 1, 0, 7, 5, EString("orthographic"));
    std::vector<int> log;
    display->AddDisplayChange(new LoggedChange(log, 1));
    display->AddDisplayChange(new EBhvrMoveCamera(0.0f, 1.0f, view->GetSceneKey(), before, after, true));
    // A null change is ignored, which is why four calls leave three pending changes.
    display->AddDisplayChange(nullptr);
    display->AddDisplayChange(new LoggedChange(log, 2));
    EXPECT_EQ(display->PendingChangeCount(), 3u);
    // The setting reaches each change as the fire argument of Play, hence the negative entries in
    // the log.
    display->SetFireEvents(false);
    display->ExecuteDisplayStateChanges();
    EXPECT_EQ(log, (std::vector<int>{-1, -2}));
    EXPECT_EQ(display->PendingChangeCount(), 0u);
    EXPECT_TRUE(TolvarCamera(view->GetSceneKey()) == after);
    // The queue was emptied by the first run, so this one plays nothing and the log keeps its two
    // entries.
    display->ExecuteDisplayStateChanges();
    EXPECT_EQ(log.size(), 2u);
}

/* The test's animation clock, in seconds. */
double g_clock = 0.0;
// The clock reads a global, so a test moves time by assigning g_clock and no real time has to
// pass.
double test_clock() { return g_clock; }

/* The flags of the event 203 the source saw, in order. */
std::vector<int32_t> view_animation_flags(ViewerEventSource const &events)
{
    std::vector<int32_t> flags;
    for (ViewerEventSource::SentEvent const &e : events.Sent())
        if (e.id == nevraview::kEventViewAnimation)
            flags.push_back(nevraview::DocumentFlag(e.event.Payload<NevraDocumentPayload>()));
    return flags;
}

/* A view that draws into a window plays a component move with a duration
 * over the playback time, on the animation clock: the first step at once,
 * then a step whenever asked, each bringing the component to the share of
 * its move that the time run so far gives; a change without a duration is
 * made whole at its start; the playback is announced (203) at its start
 * and at its end. */
TEST_F(DisplayStateTest, AViewOnAWindowPlaysTimedChangesOnTheAnimationClock)
{
    ViewerEventSource events;
    // The old application is destroyed before the new one is constructed. With the assignment
    // alone, make_unique would build the second while the first still existed.
    documents.reset();
    documents = std::make_unique<EApplication>(&events);
    platform::ui::CreateParams params;
    params.class_name = "NevraDisplayStateTestWindow";
    platform::ui::WindowClass cls;
    cls.name = params.class_name;
    cls.proc = platform::ui::default_window_proc;
    platform::ui::register_class(cls);
    params.width = 200;
    params.height = 100;
    platform::Handle const window = platform::ui::create_window(params);
    ASSERT_NE(window, platform::kNullHandle);
    // The window handle is what makes this view play over time; the other tests of this fixture
    // pass 0.
    EDocument *document = documents->OpenDocument("assembly.tsf", "null", static_cast<uintptr_t>(window));
    ASSERT_NE(document, nullptr);
    TolvarView *view = document->GetView();
    TC_Key const component = Component(view, "assem1");
    ASSERT_NE(component, -1);
    // Element 12 is the x translation. The net matrix includes the segments above the component,
    // so the checks compare against x0 and not against 0.
    auto x_of = [&] {
        float m[16] = {};
        manager->TC_Open_Segment_By_Key(component);
        manager->TC_Show_Net_Modelling_Matrix(m);
        manager->TC_Close_Segment();
        return m[12];
    };
    float const x0 = x_of();
    g_clock = 100.0;
    // Installed before the changes are executed, because the playback takes its starting time,
    // 100.0, from this clock.
    platform::set_animation_clock(test_clock);
    NevraDisplayStateMgr *display = view->GetDisplayStateMgr();
    // Two seconds cover the whole playback. At 100.5 the share is 0.5 / 2 = 0.25, and a quarter of
    // the move of 4 along x gives 1.
    display->SetTotalPlayBackTime(2.0f);
    float move[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 0, 0, 1};
    std::vector<int> log;
    display->AddDisplayChange(new EBhvrMoveComponent(0.0f, 1.0f, component, move, view));
    display->AddDisplayChange(new LoggedChange(log, 1));
    // Drops the events sent while the document was opened, so that the flags read later belong to
    // the playback.
    events.ClearSent();
    display->ExecuteDisplayStateChanges();
    EXPECT_TRUE(display->IsPlaying());
    EXPECT_FLOAT_EQ(x_of(), x0) << "nothing of the move at the start";
    EXPECT_EQ(log, std::vector<int>{1}) << "the change without a duration is made at its start";
    EXPECT_EQ(view_animation_flags(events), std::vector<int32_t>{1});

    g_clock = 100.5; // a quarter of the playback
    EXPECT_TRUE(display->StepPlayback());
    EXPECT_NEAR(x_of(), x0 + 1.0f, 1e-5f);
    g_clock = 101.0;
    EXPECT_TRUE(display->StepPlayback());
    EXPECT_NEAR(x_of(), x0 + 2.0f, 1e-5f);
    g_clock = 103.0; // past the end
    // Three seconds of a two-second playback have run. The share stops at 1, so the component ends
    // at x0 + 4 and not at x0 + 6. The step that finishes the move already returns false.
    EXPECT_FALSE(display->StepPlayback());
    EXPECT_NEAR(x_of(), x0 + 4.0f, 1e-5f);
    EXPECT_FALSE(display->IsPlaying());
    EXPECT_EQ(view_animation_flags(events), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(log, std::vector<int>{1}) << "made once";
    EXPECT_FALSE(display->StepPlayback()) << "nothing plays any more";

    // A playback under way is made whole by the next one.
    display->AddDisplayChange(new EBhvrMoveComponent(0.0f, 1.0f, component, move, view));
    display->ExecuteDisplayStateChanges();
    g_clock = 103.5;
    EXPECT_TRUE(display->StepPlayback());
    display->AddDisplayChange(new LoggedChange(log, 2));
    // The unfinished move is completed before the new change plays. The component stood at x0 + 4
    // and the second move adds its full 4, which gives x0 + 8 although only a quarter of the time
    // had passed.
    display->ExecuteDisplayStateChanges();
    EXPECT_NEAR(x_of(), x0 + 8.0f, 1e-5f);
    EXPECT_FALSE(display->IsPlaying()) << "the second holds no timed change: made at once";
    EXPECT_EQ(log, (std::vector<int>{1, 2}));

    // The clock is global to the process and goes back to the default for later tests. The
    // document with its view is then closed before the window it draws into is destroyed.
    platform::set_animation_clock(nullptr);
    documents.reset();
    platform::ui::destroy_window(window);
}

TEST_F(DisplayStateTest, DrawingLayersByNameAndVisibility)
{
    TolvarView *view = Open("drawing.tsf");
    ASSERT_NE(view, nullptr);
    // Returns a pointer into the given list, or null if no layer has the name. The pointer is good
    // only as long as the list keeps its elements in place.
    auto layer = [&](std::vector<NevraLayer> &list, char const *name) -> NevraLayer * {
        for (NevraLayer &l : list)
            if (l.GetName() == EString(name))
                return &l;
        return nullptr;
    };
    std::vector<NevraLayer> &layers = view->GetLayerMgr()->GetLayers();
    ASSERT_EQ(layers.size(), 3u);
    NevraLayer *outline = layer(layers, "Outline"), *notes = layer(layers, "Notes");
    ASSERT_NE(outline, nullptr);
    ASSERT_NE(notes, nullptr);
    ASSERT_NE(layer(layers, "Dimensions"), nullptr);
    EXPECT_TRUE(outline->GetVisibility());
    EXPECT_FALSE(notes->GetVisibility());
    outline->SetVisibility(false);
    notes->SetVisibility(true);
    // The flags set above are carried into the scene by this call; the check on the segment of
    // Outline further down relies on it.
    view->GetLayerMgr()->DisplayLayers();
    std::vector<NevraLayer> &again = view->GetLayerMgr()->GetLayers();
    EXPECT_FALSE(layer(again, "Outline")->GetVisibility());
    EXPECT_TRUE(layer(again, "Notes")->GetVisibility());
    EXPECT_TRUE(layer(again, "Dimensions")->GetVisibility());
    EXPECT_FALSE(TolvarUtils::IsSegmentVisible(layer(again, "Outline")->GetSegment()));

    TolvarView *assembly = Open("assembly.tsf");
    ASSERT_NE(assembly, nullptr);
    // A document without layers gives an empty list.
    EXPECT_TRUE(assembly->GetLayerMgr()->GetLayers().empty());
}

TEST_F(DisplayStateTest, BoundingBoxOfTheScene)
{
    TolvarView *view = Open("assembly.tsf");
    ASSERT_NE(view, nullptr);
    HPoint lo, hi;
    // No box is available until SetBoundingBox has switched it on, and none again after it is
    // switched off at the end.
    EXPECT_FALSE(view->GetBoundingBox(&lo, &hi));
    view->SetBoundingBox(true, false);
    ASSERT_TRUE(view->GetBoundingBox(&lo, &hi));
    // Three cubes of side 2 at x = -3, 0 and 3, the hidden one included.
    EXPECT_NEAR(lo.x, -4, 1e-4);
    EXPECT_NEAR(hi.x, 4, 1e-4);
    view->SetBoundingBox(true, true);
    ASSERT_TRUE(view->GetBoundingBox(&lo, &hi));
    // With true as second argument hidden components are left out. The cube at x = -3 is the
    // hidden one, so the box now starts at the middle cube: 0 - 1 = -1.
    EXPECT_NEAR(lo.x, -1, 1e-4);
    view->SetBoundingBox(false, false);
    EXPECT_FALSE(view->GetBoundingBox(&lo, &hi));
}

TEST_F(DisplayStateTest, NoOverlaysInOurDocuments)
{
    TolvarView *view = Open("assembly.tsf");
    // Starts as true so that the check below proves HasMesh wrote false. The other two calls show
    // that the output pointer may be null.
    bool shown = true;
    EXPECT_FALSE(ThirdPartyUtils::HasMesh(view, view->GetActiveSheetKey(), &shown));
    EXPECT_FALSE(shown);
    EXPECT_FALSE(ThirdPartyUtils::HasTable(view, view->GetActiveSheetKey(), nullptr));
    EXPECT_FALSE(ThirdPartyUtils::HasTitle(view, view->GetActiveSheetKey(), nullptr));
}

} // namespace
