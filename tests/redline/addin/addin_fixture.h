/*
 * What the add-in object's tests share: the test thread with a viewer
 * context, the documents of an EApplication on its event source, the
 * add-in started through the library's own NevraInitAddIn and entered in
 * the thread's add-in registry under the library's module handle (as the
 * viewer does), and a table of test hooks that record what the add-in
 * asked for.
 *
 * The graphics library exports an entry of the same name; the add-in's is
 * taken from its own library by dlsym so that the two never mix.
 */
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "graphics/manager/ITolvarManager.h"
#include "graphics/modelview/HDB.h"
#include "platform/config/config.h"
#include "platform/nevraview/application.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/operators.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "platform/ui/ui.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/operator_ids.h"
#include "redline/addin/redline_addin.h"
#include "redline/addin/redline_hooks.h"
#include "redline/addin/side_tabs.h"
#include "tests/process_folder.h"
#include "tools/make_sample_tsf/sample_document.h"

namespace addin_test {

/* What the test hooks saw, in order ("prepare", "make 33006", ...), with
 * "refresh" for each event 134 the add-in sent at the end of a command
 * state refresh. */
inline std::vector<std::string> &calls()
{
    static std::vector<std::string> log;
    return log;
}

inline int count_of(char const *call)
{
    int n = 0;
    for (std::string const &c : calls())
        n += c == call;
    return n;
}

/* An operator of a given kind; a cloud or text operator keeps its variant
 * flags while it lives, as the real tools do. It logs its end. */
class TestOperator : public NevraOperator {
public:
    TestOperator(int32_t id, int32_t command) : NevraOperator(id), command(command)
    {
        if (id == CloudOperatorId())
            SetCloudVariant(command == 33000, command == 33077);
        if (id == TextOperatorId())
            SetTextLeader(command == 33010);
    }
    ~TestOperator() override { calls().push_back("end " + std::to_string(command)); }
    int32_t command;
};

inline int32_t operator_id_of(int32_t command)
{
    switch (command) {
    case 33006: return LineOperatorId();
    case 33008: return CurveOperatorId();
    case 33017: return RectangleOperatorId();
    case 33011: return CircleOperatorId();
    case 33012: return ArcOperatorId();
    case 33018: case 33000: case 33077: return CloudOperatorId();
    case 33009: case 33010: return TextOperatorId();
    case 33126: return InkCollectOperatorId();
    case 33127: return InkEraseOperatorId();
    case 33128: return InkSelectOperatorId();
    case 33183: return ImageOperatorId();
    default: return 0;
    }
}

/* A measure state that logs when it goes. */
class TestMeasureState : public MeasureEngineState {
public:
    using MeasureEngineState::MeasureEngineState;
    ~TestMeasureState() override { calls().push_back("measure state gone"); }
};

/* Handler holders that log when they go. */
template <class Base>
class TestHolder : public Base {
public:
    explicit TestHolder(char const *name) : mName(name) {}
    ~TestHolder() override { calls().push_back(std::string(mName) + " gone"); }

private:
    char const *mName;
};

class TestMarkupEdit : public TestHolder<MarkupEditHolder> {
public:
    TestMarkupEdit() : TestHolder("markup edit") {}
    TC_Key SelectedItemKey() const override { return selected; }
    static inline TC_Key selected = -1;
};

class TestSectionHandles : public TestHolder<SectionHandleHolder> {
public:
    TestSectionHandles() : TestHolder("section handles") {}
    void StartPointPick(bool start) override { calls().push_back(start ? "point pick" : "no point pick"); }
};

class TestMover : public TestHolder<MoveComponentHolder> {
public:
    TestMover() : TestHolder("mover") {}
    NevraOperator *MakeOperator() override { return new TestOperator(MoveComponentOperatorId(), 33199); }
    bool ResetPlacement() override { return true; }
    bool RunMenuItem(int menu, int index) override
    {
        calls().push_back("menu " + std::to_string(menu) + " " + std::to_string(index));
        return false;
    }
};

/* Every hook filled with a recorder; the markup commands log what they
 * were run for. */
inline void install_test_hooks()
{
    RedlineHooks &h = Hooks();
    h = RedlineHooks();
    h.activateComment = [](EDocument *, TC_Key, bool, bool) { calls().push_back("activate"); };
    h.exitCommentMode = [](EDocument *, bool) { calls().push_back("exit comment mode"); };
    h.runCreateReview = [](EDocument *, EString const &, EString const &, EString const &, EString const &) {
        calls().push_back("create review");
    };
    h.runCreateComment = [](EDocument *, EString const &parent) {
        char const *path = parent.GetAsUTF8();
        calls().push_back(std::string("create comment") + (path && *path ? std::string(" ") + path : ""));
    };
    h.runCaptureCommentView = [](EDocument *, TC_Key comment) {
        calls().push_back("capture " + std::to_string(comment));
    };
    h.runSetCommentAccepted = [](EDocument *, TC_Key comment, int state) {
        calls().push_back("accepted " + std::to_string(comment) + " " + std::to_string(state));
    };
    h.runShowComment = [](EDocument *, TC_Key comment, bool refresh) {
        calls().push_back("show " + std::to_string(comment) + (refresh ? " refresh" : ""));
    };
    h.runLeaveComment = [](EDocument *) { calls().push_back("leave comment"); };
    h.runSelectMarkup = [](EDocument *, TC_Key key, bool) { calls().push_back("select " + std::to_string(key)); };
    h.runDeleteMarkup = [](EDocument *, TC_Key key) { calls().push_back("delete " + std::to_string(key)); };
    h.saveMarkupAs = [](RedlineAddIn *) { calls().push_back("save as"); };
    h.makeMarkupOperator = [](int32_t command, EDocument *, RedlineAddIn *, TC_Key) -> NevraOperator * {
        calls().push_back("make " + std::to_string(command));
        return new TestOperator(operator_id_of(command), command);
    };
    h.startImageOperator = [](NevraOperator *) { calls().push_back("start image"); };
    h.makeMeasureOperator = [](MeasureTab *, MeasureEngineState *state) -> NevraOperator * {
        calls().push_back(state ? "make measure" : "make measure without state");
        return new TestOperator(MeasureOperatorId(), 33037);
    };
    h.makeDimensionOperator = [](TC_Key, RedlineAddIn *, EDocument *) -> NevraOperator * {
        calls().push_back("make dimension");
        return new TestOperator(DimensionOperatorId(), 33081);
    };
    h.switchMeasureOperator = [](EDocument *document, bool) {
        calls().push_back("switch off");
        document->GetOperatorMgr()->ClearOperatorStack(true);
    };
    h.makeMarkupEditHolder = [](EDocument *) -> MarkupEditHolder * { return new TestMarkupEdit; };
    h.makeSectionHandleHolder = [](EDocument *) -> SectionHandleHolder * { return new TestSectionHandles; };
    h.makeMoveComponentHolder = [](EDocument *) -> MoveComponentHolder * { return new TestMover; };
    h.makeStampEditHolder = [](EDocument *) -> StampEditHolder * { return new TestHolder<StampEditHolder>("stamp edit"); };
    h.makeMeasureState = [](EDocument *document) -> MeasureEngineState * { return new TestMeasureState(document); };
    h.readSectionPlane = [](TolvarView *, SectionPlaneValues *plane) {
        plane->normal[0] = 0;
        plane->normal[1] = 0;
        plane->normal[2] = 1;
        return true;
    };
    h.setCrossSection = [](EDocument *, SectionPlaneValues const &plane, int, int) {
        calls().push_back("section " + std::to_string(static_cast<int>(plane.normal[0])) +
                          std::to_string(static_cast<int>(plane.normal[1])) +
                          std::to_string(static_cast<int>(plane.normal[2])) + (plane.flipped ? " flipped" : ""));
    };
    h.removeCrossSection = [](EDocument *) { calls().push_back("remove section"); };
    h.runExplode = [](EDocument *, float, bool) { calls().push_back("explode"); };
}

/* Gives the view a section: a "cutting plane" segment in its
 * cutting-planes segment. */
inline void add_cutting_plane(TolvarView *view)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    manager->TC_Open_Segment_By_Key(view->GetCuttingPlanesKey());
    manager->TC_Open_Segment("cutting plane");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
}

/* Logs "refresh" for every event 134 (the end of a command state
 * refresh) of the event source it listens to. */
class RefreshRecorder : public ViewerListener {
public:
    ViewerListener *Self() override { return this; }
    void OnEvent(EAppEvent *event) override
    {
        calls().push_back("refresh");
        sources.push_back(event->GetSource());
    }
    std::vector<void *> sources;
};

class AddInTest : public ::testing::Test {
protected:
    static ViewerApplication &application()
    {
        static ViewerApplication *app = new ViewerApplication;
        return *app;
    }

    static void SetUpTestSuite()
    {
        platform::ui::select_backend(platform::ui::Backend::Headless);
        static HDB *database = nullptr;
        if (!HDB::GetHDB()) {
            database = new HDB();
            database->Init();
        }
        folder_ = std::make_unique<ProcessFolder>("redline_addin");
        ASSERT_TRUE(folder_->entered());
        ASSERT_TRUE(sample_document::write("addin_sample.tsf"));
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd))
            setenv("TOLVAR_CONFIG_DIR", cwd, 1);
    }
    static void TearDownTestSuite()
    {
        unsetenv("TOLVAR_CONFIG_DIR");
        folder_.reset();
    }

    void SetUp() override
    {
        calls().clear();
        install_test_hooks();
        SetCloudVariant(false, false);
        SetTextLeader(false);
        TestMarkupEdit::selected = -1;
        context = application().AttachCurrentThread();
        ASSERT_NE(context, nullptr);
        frame = context->GetFrame();
        module = dlopen("libNevraReviewer.so", RTLD_LAZY | RTLD_NOLOAD);
        ASSERT_NE(module, nullptr);
        auto init = reinterpret_cast<NevraInitAddInFunction>(dlsym(module, "NevraInitAddIn"));
        ASSERT_NE(init, nullptr);
        documents = std::make_unique<EApplication>(context->GetEventSource());
        ViewerAddIn *started = init(&application());
        ASSERT_NE(started, nullptr);
        context->GetAddInRegistry()->Add(module, started);
        addin = static_cast<RedlineAddIn *>(started);
        context->GetEventSource()->Subscribe(&nevraview::kEventCommandStatesRefreshed, &refreshes);
    }

    void TearDown() override
    {
        context->GetEventSource()->Unsubscribe(&nevraview::kEventCommandStatesRefreshed, &refreshes);
        // The documents close while the add-in still listens.
        frame->SetCurrentView(nullptr);
        documents.reset();
        application().DetachCurrentThread();
        if (module)
            dlclose(module);
        Hooks() = RedlineHooks();
        if (graphicsAddIn)
            graphicsAddIn->Release();
        graphicsAddIn = nullptr;
    }

    /* Takes the recorders out of the hooks that the add-in's own commands
     * and tools fill, and has those fill them. */
    static void UseOwnCommandsAndTools()
    {
        RedlineHooks &h = Hooks();
        h.runCreateReview = nullptr;
        h.runCreateComment = nullptr;
        h.runCaptureCommentView = nullptr;
        h.runSetCommentDescription = nullptr;
        h.runSetCommentAccepted = nullptr;
        h.runShowComment = nullptr;
        h.runLeaveComment = nullptr;
        h.runSelectMarkup = nullptr;
        h.runDeleteMarkup = nullptr;
        h.activateComment = nullptr;
        h.exitCommentMode = nullptr;
        h.switchMeasureOperator = nullptr;
        h.makeMarkupOperator = nullptr;
        h.startImageOperator = nullptr;
        InstallHooks();
    }

    /* Gives the thread its graphics manager through the graphics library's
     * own entry, as the viewer starts it before the add-in. */
    void StartGraphics()
    {
        void *graphics = dlopen("libTolvarManager.so", RTLD_LAZY | RTLD_NOLOAD);
        ASSERT_NE(graphics, nullptr);
        auto init = reinterpret_cast<NevraInitAddInFunction>(dlsym(graphics, "NevraInitAddIn"));
        dlclose(graphics);
        ASSERT_NE(init, nullptr);
        graphicsAddIn = init(&application());
        ASSERT_NE(TolvarUtils::Manager(), nullptr);
    }

    /* Opens the sample document and makes its view the frame's current
     * one. */
    EDocument *Open()
    {
        EDocument *document = documents->OpenDocument("addin_sample.tsf", "null", 0);
        if (document)
            frame->SetCurrentView(document->GetView());
        return document;
    }

    std::vector<MessageSink::Message> const &Messages() { return context->GetMessageSink()->Messages(); }

    static inline std::unique_ptr<ProcessFolder> folder_;
    ViewerAddIn *graphicsAddIn = nullptr;
    ViewerThreadContext *context = nullptr;
    ViewerFrame *frame = nullptr;
    void *module = nullptr;
    std::unique_ptr<EApplication> documents;
    RedlineAddIn *addin = nullptr;
    RefreshRecorder refreshes;
};

/* The add-in on the sample document with a graphics manager, the
 * reviewer "Ann", and the scene's review and comment makers. */
class ReviewSceneTest : public AddInTest {
protected:
    void SetUp() override
    {
        AddInTest::SetUp();
        ASSERT_EQ(platform::config::set_profile_string("Reviewer", "Name", "Ann"), platform::Status::Ok);
        StartGraphics();
        manager = TolvarUtils::Manager();
        document = Open();
        ASSERT_NE(document, nullptr);
        view = document->GetView();
        model_key = document->GetModel()->GetModelKey();
        container = view->GetActiveSheetKey();
        ASSERT_NE(container, -1);
        manager->TC_Open_Segment_By_Key(container);
        sheet_reviews = manager->TC_KOpen_Segment("SheetReviews");
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        calls().clear();
    }

    ViewReviewState &State() { return view->GetReviewState(); }

    /* A review below the model's "Reviews" with "NAME-<reviewer>" in its
     * "Info". */
    TC_Key MakeReview(char const *name, char const *reviewer)
    {
        manager->TC_Open_Segment_By_Key(model_key);
        manager->TC_Open_Segment("Reviews");
        TC_Key const key = manager->TC_KOpen_Segment(name);
        manager->TC_Open_Segment("Info");
        manager->TC_Insert_Text(0, 0, 0, EString((std::string("NAME-") + reviewer).c_str()));
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        return key;
    }

    /* A comment of the review numbered review in the container's
     * "SheetReviews", with the given subsegments. */
    TC_Key MakeComment(char const *name, int review, std::initializer_list<char const *> subsegments = {})
    {
        manager->TC_Open_Segment_By_Key(sheet_reviews);
        TC_Key const key = manager->TC_KOpen_Segment(name);
        manager->TC_Set_User_Options(("review=reviews/review" + std::to_string(review)).c_str());
        for (char const *sub : subsegments)
            manager->TC_KCreate_Segment(sub);
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        return key;
    }

    ITolvarManager *manager = nullptr;
    EDocument *document = nullptr;
    TolvarView *view = nullptr;
    TC_Key model_key = -1;
    TC_Key container = -1;
    TC_Key sheet_reviews = -1;
};

} // namespace addin_test
