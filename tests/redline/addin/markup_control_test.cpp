// The markup automation control driven as a host drives it: made through
// the library's class objects, given a frame window whose procedure answers
// as the viewer's frame does (the viewer library's answer_addin_message),
// and called through INevraMarkupControl and IDispatch::Invoke. The frame
// window records every command message it receives before it routes it to
// the add-in; the library's registration is checked in the configuration
// store.

#include "tests/redline/addin/addin_fixture.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/image/image.h"
#include "platform/base/utf.h"
#include "platform/com/class_table.h"
#include "platform/com/registry_script.h"
#include "platform/com/self_registration.h"
#include "platform/config/config.h"
#include "platform/nevraview/frame_messages.h"
#include "platform/ui/controls/controls.h"
#include "redline/addin/markup_control.h"

namespace addin_test {
namespace {

using namespace platform::com;

// One command message as the frame window received it: the id unpacked from wparam and the
// untouched lparam. The defaulted equality lets a test compare a whole recorded sequence, order
// included, with a literal vector.
struct Command {
    uint32_t number;
    intptr_t parameter;
    friend bool operator==(Command const &, Command const &) = default;
};

// Sits in the namespace of Command so that the test library finds it by argument lookup and prints
// a failed comparison as, for example, "(33120, 1)" instead of raw bytes.
std::ostream &operator<<(std::ostream &out, Command const &c) { return out << "(" << c.number << ", " << c.parameter << ")"; }

/* What the test frame window saw, and whether it hands command messages on
 * to the add-in. */
struct FrameLog {
    std::vector<Command> commands;
    // When false, a command is recorded but goes no further, so a test can check what the control
    // sends without starting the tool behind it.
    bool route = true;
    // Handed to answer_addin_message with each message, so SetUp fills it in before it creates the
    // window.
    ViewerApplication *app = nullptr;
} g_frame;

// Records a command before routing it, so a command that the add-in sends while handling another
// one is listed after its cause. Messages that answer_addin_message declines go on to the default
// procedure.
intptr_t test_frame_proc(platform::Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (message == platform::ui::kMsgCommand) {
        g_frame.commands.push_back({platform::ui::command_id(wparam), lparam});
        if (!g_frame.route)
            return 0;
    }
    // Holds a result only when answer_addin_message returns true; otherwise it is dropped and the
    // default procedure gives the answer.
    intptr_t answer = 0;
    if (nevraview::answer_addin_message(g_frame.app, message, wparam, lparam, &answer))
        return answer;
    return platform::ui::default_window_proc(window, message, wparam, lparam);
}

/* What a pane window was sent, for the review tree and stamp panes; the
 * review pane answers as one showing three comments with keys 10, 20, 30
 * named "Comment 0" ... */
struct PaneMessage {
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
};
// Shared by both pane procedures and cleared in SetUp. For the count, id, name and stamp messages
// lparam is a pointer into the sender's data, meant for use during the call only; for the show
// message it is the comment key itself and may be read later.
std::vector<PaneMessage> g_pane_messages;
std::vector<StampRequest> g_stamps;

// Stands in for the review pane's own procedure. The queries return their result through lparam,
// and wparam is a zero-based index: index 1 gives key 10 * (1 + 1) = 20 and the name "Comment 1".
// Messages it does not know are passed on without being recorded.
intptr_t review_pane_proc(platform::Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    switch (message) {
    case kMsgReviewCommentCount:
        *reinterpret_cast<int32_t *>(lparam) = 3;
        break;
    case kMsgReviewCommentID:
        *reinterpret_cast<int32_t *>(lparam) = 10 * (static_cast<int32_t>(wparam) + 1);
        break;
    // The new string is written through out(), so the Bstr on the sender's side owns it and frees
    // it.
    case kMsgReviewCommentName:
        *reinterpret_cast<Bstr *>(lparam)->out() = bstr_from_utf8("Comment " + std::to_string(wparam));
        break;
    case kMsgReviewShowComment:
        break;
    default:
        return platform::ui::default_window_proc(window, message, wparam, lparam);
    }
    g_pane_messages.push_back({message, wparam, lparam});
    return 1;
}

// Takes the add-stamp message and returns 1 for it; other messages go to the default procedure
// unrecorded.
intptr_t stamp_pane_proc(platform::Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (message != kMsgStampAdd)
        return platform::ui::default_window_proc(window, message, wparam, lparam);
    g_pane_messages.push_back({message, wparam, lparam});
    // Copied by value because the tests read the request after AddStamp has returned, when the
    // sender's own object need no longer exist.
    g_stamps.push_back(*reinterpret_cast<StampRequest *>(lparam));
    return 1;
}

// GetAsUTF8 may give null, and building a std::string from null is undefined, so null becomes the
// empty string.
std::string text_of(EString const &text)
{
    char const *p = text.GetAsUTF8();
    return p ? p : "";
}

// Gives each test a fresh frame window and a fresh control bound to it. A call on the control
// sends or posts messages to that window, test_frame_proc logs and routes them, and the test reads
// the log with TakeCommands and the queue with TakePosted.
class MarkupControlTest : public AddInTest {
protected:
    // Writes the assembly file once for all the tests here; OpenAssembly opens it by the same
    // name. This static method hides the base one, which therefore has to be called by hand.
    static void SetUpTestSuite()
    {
        AddInTest::SetUpTestSuite();
        ASSERT_TRUE(sample_document::write_assembly("control_assembly.tsf"));
    }

    // The order matters: the log and its application pointer are set before the window exists, the
    // frame gets the window before the control is made, and the control learns the window through
    // SetMainFrame before a test calls it.
    void SetUp() override
    {
        AddInTest::SetUp();
        // Starting from a new FrameLog also turns routing back on after a test that switched it
        // off.
        g_frame = FrameLog();
        g_frame.app = &application();
        g_pane_messages.clear();
        g_stamps.clear();
        platform::ui::WindowClass cls;
        cls.name = "MarkupControlTestFrame";
        cls.proc = test_frame_proc;
        platform::ui::register_class(cls);
        platform::ui::CreateParams params;
        params.class_name = "MarkupControlTestFrame";
        params.width = 600;
        params.height = 400;
        window = platform::ui::create_window(params);
        ASSERT_NE(window, platform::kNullHandle);
        frame->SetWindow(window);

        // The factory comes straight from the library's exported entry point, so making the
        // control here does not depend on what the configuration store holds.
        auto get = reinterpret_cast<DllGetClassObjectFunction>(dlsym(module, kDllGetClassObject));
        ASSERT_NE(get, nullptr);
        Ref<IClassFactory> factory;
        ASSERT_EQ(get(&CLSID_NevraMarkupControl, &IID_IClassFactory, factory.out()), S_OK);
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_INevraMarkupControl, control.out()), S_OK);
        // SetMainFrame belongs to a second interface of the same object. The reference to it is
        // local and ends with SetUp, while control keeps the object alive.
        Ref<INevraAddinControl> host;
        ASSERT_EQ(control->QueryInterface(IID_INevraAddinControl, host.out()), S_OK);
        ASSERT_EQ(host->SetMainFrame(static_cast<int32_t>(window)), S_OK);
        hooks_seen.clear();
        // Records the save instead of running it. The hook owns the target string and deletes it
        // once its text is copied; a null target means a save without a name and is logged as
        // plain "save all".
        Hooks().saveAllReviews = [](RedlineAddIn *, EString *target) {
            hooks_seen.push_back(target ? "save all " + text_of(*target) : "save all");
            delete target;
        };
        Hooks().saveMarkupAs = [](RedlineAddIn *) { hooks_seen.push_back("save as"); };
    }

    // Waiting messages are dispatched, not just dropped, so that a posted save still reaches the
    // hook that deletes its name. This has to come while the window, the control and the add-in
    // are still there. The window is destroyed only after the control is released and the frame
    // has let go of it.
    void TearDown() override
    {
        // Nothing posted may stay behind for the next test.
        platform::ui::Message msg;
        while (platform::ui::peek_message(msg, window, 0, 0, platform::ui::kPeekRemove))
            platform::ui::dispatch_message(msg);
        control.reset();
        frame->SetWindow(platform::kNullHandle);
        platform::ui::destroy_window(window);
        AddInTest::TearDown();
    }

    /* The command messages the frame window received, then forgets them. */
    std::vector<Command> TakeCommands()
    {
        std::vector<Command> seen;
        seen.swap(g_frame.commands);
        return seen;
    }

    /* The messages waiting in the frame window's queue, removed. */
    std::vector<platform::ui::Message> TakePosted()
    {
        std::vector<platform::ui::Message> posted;
        platform::ui::Message msg;
        // The messages are taken out without being dispatched, so their commands have not run. A
        // test that wants one to run must dispatch it itself.
        while (platform::ui::peek_message(msg, window, 0, 0, platform::ui::kPeekRemove))
            posted.push_back(msg);
        return posted;
    }

    // Makes the opened document's view the frame's current view, so that the tests work on the
    // assembly. Returns null if the document does not open, which the callers assert on.
    EDocument *OpenAssembly()
    {
        EDocument *document = documents->OpenDocument("control_assembly.tsf", "null", 0);
        if (document)
            frame->SetCurrentView(document->GetView());
        return document;
    }

    // Passes the arguments in declaration order, so for AddStamp the file name is args[0]. It owns
    // the variants it is given and clears them after the call, whatever the result, which lets
    // callers build strings inline without freeing them.
    HRESULT Invoke(int32_t id, uint16_t flags, std::vector<Variant> args, Variant *result = nullptr)
    {
        HRESULT hr = control->Invoke(id, flags, args.data(), static_cast<uint32_t>(args.size()), result);
        for (Variant &v : args)
            variant_clear(&v);
        return hr;
    }

    // Static because the hooks are lambdas without a capture and have no fixture object to reach.
    // It therefore outlives each test, and SetUp clears it.
    static inline std::vector<std::string> hooks_seen;
    platform::Handle window = platform::kNullHandle;
    Ref<INevraMarkupControl> control;
};

/* ---- the frame's answers ---- */

TEST_F(MarkupControlTest, TheFrameAnswersTheAddInMessages)
{
    // The query carries the module and the number it wants, and the answer is written back into
    // the same struct. Here the number asked for is the number granted, and the frame then names
    // this module as its owner.
    nevraview::AddInCommandQuery number{module, 33006};
    EXPECT_EQ(platform::ui::send_message(window, nevraview::kMsgAddInCommandNumber, 0,
                                         reinterpret_cast<intptr_t>(&number)),
              1);
    EXPECT_EQ(number.command, 33006);
    EXPECT_EQ(frame->ModuleOfCommandNumber(33006), module);

    // Ready only while a document is open.
    int32_t ready = 0;
    platform::ui::send_message(window, nevraview::kMsgAddInReady, 0, reinterpret_cast<intptr_t>(&ready));
    EXPECT_EQ(ready, 0);
    ASSERT_NE(Open(), nullptr);
    platform::ui::send_message(window, nevraview::kMsgAddInReady, 0, reinterpret_cast<intptr_t>(&ready));
    EXPECT_EQ(ready, 1);

    // The address of a local variable serves as a module handle that cannot belong to a loaded
    // add-in, so the second query must come back with a null add-in.
    int other_module = 0;
    nevraview::AddInQuery ours{module, nullptr}, theirs{&other_module, nullptr};
    platform::ui::send_message(window, nevraview::kMsgFindAddIn, 0, reinterpret_cast<intptr_t>(&ours));
    platform::ui::send_message(window, nevraview::kMsgFindAddIn, 0, reinterpret_cast<intptr_t>(&theirs));
    // The cast turns the add-in pointer into the base type that the query holds, so both sides
    // compare as the same kind of pointer.
    EXPECT_EQ(ours.addin, static_cast<ViewerAddIn *>(addin));
    EXPECT_EQ(theirs.addin, nullptr);
}

TEST_F(MarkupControlTest, TheFramesCommandMessageReachesTheAddIn)
{
    // 33120 was registered by the add-in at start-up; 33122 is asked for
    // by number first. Both reach OnCommand with their parameter.
    platform::ui::send_message(window, platform::ui::kMsgCommand, 33120, 0);
    EXPECT_FALSE(addin->saveMenuEnabled);
    nevraview::AddInCommandQuery number{module, 33122};
    platform::ui::send_message(window, nevraview::kMsgAddInCommandNumber, 0, reinterpret_cast<intptr_t>(&number));
    // Sends the number the frame answered with, not the literal 33122, because the frame's answer
    // is the one that counts for routing.
    platform::ui::send_message(window, platform::ui::kMsgCommand, static_cast<uintptr_t>(number.command), 0);
    EXPECT_FALSE(addin->toolbarEnabled);
    // A number nobody asked for or registered is not the add-ins', nor is
    // a child control's notification that carries a registered id.
    intptr_t answer = 7;
    EXPECT_FALSE(nevraview::answer_addin_message(&application(), platform::ui::kMsgCommand, 12345, 0, &answer));
    // Set to true first so that a wrongly routed message would show: command 33120 with parameter
    // 0 would switch it off again.
    addin->saveMenuEnabled = true;
    EXPECT_FALSE(nevraview::answer_addin_message(&application(), platform::ui::kMsgCommand,
                                                 platform::ui::command_param(33120, 0x300), 0, &answer));
    EXPECT_TRUE(addin->saveMenuEnabled);
    EXPECT_EQ(answer, 7);
}

/* ---- automation ---- */

TEST_F(MarkupControlTest, EnableFeaturesSendsTheFiveSwitchesInOrderWithoutADocument)
{
    // 9 is 1 + 8. Bit 1 goes out as 33120, bit 2 as 33122, bit 4 as 33124, bit 8 as 33125 and bit
    // 16 as 33200, each with parameter 1 or 0. The last two switches disable their tab, so a set
    // bit 8 leaves markupTabEnabled false and a clear bit 16 leaves stampTabEnabled true.
    ASSERT_EQ(control->put_EnableFeatures(9), S_OK);
    // Save menu on, toolbar off, silent loading off, markup tab disabled,
    // stamp tab not disabled.
    EXPECT_EQ(TakeCommands(), (std::vector<Command>{{33120, 1}, {33122, 0}, {33124, 0}, {33125, 1}, {33200, 0}}));
    EXPECT_TRUE(addin->saveMenuEnabled);
    EXPECT_FALSE(addin->toolbarEnabled);
    EXPECT_FALSE(addin->loadSilently);
    EXPECT_FALSE(addin->markupTabEnabled);
    EXPECT_TRUE(addin->stampTabEnabled);
    int32_t flags = 0;
    EXPECT_EQ(control->get_EnableFeatures(&flags), S_OK);
    EXPECT_EQ(flags, 9);
    // Reading the flags back is answered without a command to the frame.
    EXPECT_TRUE(TakeCommands().empty());
}

TEST_F(MarkupControlTest, EnableFeatureAnswersAndSwitchesSingleBits)
{
    ASSERT_EQ(control->put_EnableFeatures(16), S_OK);
    // Drops the five commands of the put above, so the later checks see only what the single-bit
    // calls send.
    TakeCommands();
    struct Case {
        int32_t feature;
        HRESULT hr;
        VARIANT_BOOL value;
    };
    // 7 stands for "left untouched".
    Case const cases[] = {{16, S_OK, VARIANT_TRUE}, {1, S_OK, VARIANT_FALSE}, {8, S_OK, VARIANT_FALSE},
                          {3, S_FALSE, 7},          {0, S_FALSE, 7},          {32, S_FALSE, 7}};
    // With flags 16, feature 16 reads true while 1 and 8 read false. 3 has two bits, 0 has none
    // and 32 lies beyond the five switches; these give S_FALSE and leave the caller's value as it
    // was.
    for (Case const &c : cases) {
        VARIANT_BOOL value = 7;
        EXPECT_EQ(control->get_EnableFeature(c.feature, &value), c.hr) << c.feature;
        EXPECT_EQ(value, c.value) << c.feature;
    }
    EXPECT_TRUE(TakeCommands().empty());

    EXPECT_EQ(control->put_EnableFeature(3, VARIANT_TRUE), S_FALSE);
    EXPECT_TRUE(TakeCommands().empty());
    EXPECT_EQ(control->put_EnableFeature(2, VARIANT_TRUE), S_OK);
    EXPECT_EQ(control->put_EnableFeature(16, VARIANT_FALSE), S_OK);
    // Only VARIANT_TRUE sets a bit.
    EXPECT_EQ(control->put_EnableFeature(4, 1), S_OK);
    // The flags go from 16 to 18 with bit 2 set, then to 2 with bit 16 cleared, and stay at 2
    // because VARIANT_TRUE is -1 and the plain 1 counts as false. Each accepted put sends the
    // command of its own bit, even when that bit does not change.
    EXPECT_EQ(TakeCommands(), (std::vector<Command>{{33122, 1}, {33200, 0}, {33124, 0}}));
    int32_t flags = 0;
    control->get_EnableFeatures(&flags);
    EXPECT_EQ(flags, 2);
}

TEST_F(MarkupControlTest, ViewOperatorStartsTheToolOfEachOperator)
{
    ASSERT_NE(Open(), nullptr);
    // The commands are only recorded, so fifteen tools are not started one after another on the
    // open document.
    g_frame.route = false;
    // The markup tools by operator value; moving a component is the
    // add-in's command 33199.
    int32_t const expected[] = {33010, 33009, 33000, 33018, 33077, 33006, 33017, 33011,
                                33012, 33008, 33081, 33037, 33199, 33183, 33179};
    for (int32_t op = 0; op < 15; ++op) {
        ASSERT_EQ(control->put_ViewOperator(op), S_OK);
        EXPECT_EQ(TakeCommands(), (std::vector<Command>{{static_cast<uint32_t>(expected[op]), 0}})) << op;
    }
    // Values just outside 0 to 14, and a command number passed in place of an operator value, are
    // accepted with S_OK but send nothing. A caller cannot tell from the result that no tool was
    // started.
    for (int32_t op : {-1, 15, 33006}) {
        EXPECT_EQ(control->put_ViewOperator(op), S_OK);
        EXPECT_TRUE(TakeCommands().empty()) << op;
    }
}

TEST_F(MarkupControlTest, ViewOperatorMoveComponentStartsTheMoveComponentTool)
{
    EDocument *document = Open();
    ASSERT_NE(document, nullptr);
    // Routing is on here, unlike in the test before, so the command goes through the frame to the
    // add-in and the current operator can be checked.
    ASSERT_EQ(control->put_ViewOperator(nvwOperatorMoveComponent), S_OK);
    NevraOperator *current = document->GetOperatorMgr()->GetOperator();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->GetOperatorID(), MoveComponentOperatorId());
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages().back().kind, 105);
    EXPECT_EQ(Messages().back().text, "Move Component");
}

TEST_F(MarkupControlTest, NothingIsSentToAnAddInThatIsNotReady)
{
    // No document is open.
    EXPECT_EQ(control->put_ViewOperator(nvwOperatorMarkupLine), S_OK);
    // The non-zero start values show that the control writes 0 itself when it gets no answer,
    // instead of leaving the caller's variables alone.
    int32_t count = 5, id = 5;
    EXPECT_EQ(control->get_CommentCount(&count), S_OK);
    EXPECT_EQ(control->get_CommentID(0, &id), S_OK);
    Bstr name;
    EXPECT_EQ(control->get_CommentName(0, name.out()), S_OK);
    EXPECT_EQ(control->ShowSaveMarkup(nullptr, VARIANT_FALSE), S_OK);
    EXPECT_EQ(control->ShowComment(10), S_OK);
    Bstr file(bstr_from_utf8("stamp.png"));
    EXPECT_EQ(control->AddStamp(file.get(), 1, 2, 3, 4), S_OK);
    VARIANT_BOOL state = 7;
    // The explode members report a missing document with S_FALSE, while the comment, stamp and
    // save calls above return S_OK and do nothing.
    EXPECT_EQ(control->get_ViewState(nvwMarkupExplode, &state), S_FALSE);
    EXPECT_EQ(control->put_ViewState(nvwMarkupExplode, VARIANT_TRUE), S_FALSE);
    EXPECT_EQ(control->get_CanExplode(&state), S_FALSE);
    EXPECT_EQ(state, VARIANT_FALSE);

    EXPECT_EQ(count, 0);
    EXPECT_EQ(id, 0);
    // The caller gets a real string of length 0 and not a null one.
    ASSERT_NE(name.get(), nullptr);
    EXPECT_EQ(name.length(), 0u);
    EXPECT_TRUE(TakeCommands().empty());
    EXPECT_TRUE(TakePosted().empty());
    EXPECT_TRUE(g_pane_messages.empty());
}

TEST_F(MarkupControlTest, ViewStateAndCanExplodeReadTheAssemblysAnimations)
{
    EDocument *document = OpenAssembly();
    ASSERT_NE(document, nullptr);
    TolvarView *view = document->GetView();
    // The raw pointers to the configuration manager and its explode animation are taken before the
    // manager is moved into the view. They stay valid because the move passes on ownership without
    // moving the objects, and the loop below changes the state through them.
    auto animations = std::make_unique<NevraAnimationMgr>();
    NevraConfigAnimationMgr *config = animations->MakeConfigAnimationMgr(view->GetCurrentConfigKey(0));
    NevraAnimation *explode = config->MakeExplodeAnimation();
    view->SetAnimationMgr(std::move(animations));

    // The view state is the explode animation's, CanExplode the
    // configuration's.
    struct Case {
        bool animation_exploded;
        bool config_exploded;
    };
    // All four combinations are tried so that neither getter can read the other's flag unnoticed:
    // {true, false} must give a true view state and a false CanExplode.
    Case const cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (Case const &c : cases) {
        explode->SetExploded(c.animation_exploded);
        config->SetExploded(c.config_exploded);
        VARIANT_BOOL state = 7, can = 7;
        EXPECT_EQ(control->get_ViewState(nvwMarkupExplode, &state), S_OK);
        EXPECT_EQ(state, c.animation_exploded ? VARIANT_TRUE : VARIANT_FALSE);
        EXPECT_EQ(control->get_CanExplode(&can), S_OK);
        EXPECT_EQ(can, c.config_exploded ? VARIANT_TRUE : VARIANT_FALSE);
    }
    VARIANT_BOOL state = 7;
    // Numbers other than nvwMarkupExplode are refused with S_FALSE, and the getter leaves the 7 in
    // place.
    EXPECT_EQ(control->get_ViewState(2, &state), S_FALSE);
    EXPECT_EQ(control->put_ViewState(0, VARIANT_TRUE), S_FALSE);
    EXPECT_EQ(state, 7);
    // 33082 is the command that put_ViewState sends to change the explode state; neither reading
    // nor a refused put may send it.
    for (Command const &c : TakeCommands())
        EXPECT_NE(c.number, 33082u);
}

TEST_F(MarkupControlTest, ViewStatePutWithTheStateItHasSendsNothing)
{
    EDocument *document = OpenAssembly();
    ASSERT_NE(document, nullptr);
    TolvarView *view = document->GetView();
    auto animations = std::make_unique<NevraAnimationMgr>();
    NevraConfigAnimationMgr *config = animations->MakeConfigAnimationMgr(view->GetCurrentConfigKey(0));
    NevraAnimation *explode = config->MakeExplodeAnimation();
    view->SetAnimationMgr(std::move(animations));

    // 33082 is sent with parameter 0 and does not say which state is wanted, so the control asks
    // for the present state first and sends the command only when the two differ.
    for (bool exploded : {false, true}) {
        explode->SetExploded(exploded);
        ASSERT_EQ(control->put_ViewState(nvwMarkupExplode, exploded ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
        std::vector<Command> seen = TakeCommands();
        // The can-explode and explode-state queries, no 33082.
        ASSERT_EQ(seen.size(), 2u) << exploded;
        EXPECT_EQ(seen[0].number, 33133u);
        EXPECT_EQ(seen[1].number, 33132u);
    }
    explode->SetExploded(false);
    ASSERT_EQ(control->put_ViewState(nvwMarkupExplode, VARIANT_TRUE), S_OK);
    std::vector<Command> seen = TakeCommands();
    ASSERT_EQ(seen.size(), 3u);
    // Collapsed now and asked to explode: the same two queries come first, and the change follows
    // as the third command.
    EXPECT_EQ(seen[2], (Command{33082, 0}));
}

TEST_F(MarkupControlTest, CanExplodeOnAPartAnswersFalse)
{
    ASSERT_NE(Open(), nullptr);
    // Starts as true so that the reset to false is visible although the call returns S_FALSE.
    VARIANT_BOOL can = VARIANT_TRUE;
    EXPECT_EQ(control->get_CanExplode(&can), S_FALSE);
    EXPECT_EQ(can, VARIANT_FALSE);
    VARIANT_BOOL state = 7;
    // Not an assembly: the view state cannot be put.
    EXPECT_EQ(control->put_ViewState(nvwMarkupExplode, VARIANT_TRUE), S_FALSE);
    // Reading the state of a part succeeds with false, whereas get_CanExplode and put_ViewState
    // answer S_FALSE for the same document.
    EXPECT_EQ(control->get_ViewState(nvwMarkupExplode, &state), S_OK);
    EXPECT_EQ(state, VARIANT_FALSE);
    for (Command const &c : TakeCommands())
        EXPECT_NE(c.number, 33082u);
}

TEST_F(MarkupControlTest, ShowSaveMarkupPostsTheSave)
{
    ASSERT_NE(Open(), nullptr);
    struct Case {
        char const *name;
        VARIANT_BOOL save_as;
        uint32_t command;
        char const *run;
    };
    // save_as decides first: with VARIANT_TRUE the command is 33003 and a given name is not used.
    // Otherwise it is 33123, and the name, if there is one, goes along to the save.
    Case const cases[] = {
        {"", VARIANT_FALSE, 33123, "save all"},
        {"", VARIANT_TRUE, 33003, "save as"},
        {"Mine.markup", VARIANT_TRUE, 33003, "save as"},
        {"Mine.markup", VARIANT_FALSE, 33123, "save all Mine.markup"},
        // A name whose bytes are not UTF-8 reaches the save as those bytes.
        {"caf\xE9", VARIANT_FALSE, 33123, "save all caf\xE9"},
    };
    for (Case const &c : cases) {
        Bstr name(bstr_from_name(c.name));
        ASSERT_EQ(control->ShowSaveMarkup(name.get(), c.save_as), S_OK);
        // Nothing ran yet: the command waits in the frame's queue.
        EXPECT_TRUE(TakeCommands().empty()) << c.name;
        EXPECT_TRUE(hooks_seen.empty()) << c.name;
        std::vector<platform::ui::Message> posted = TakePosted();
        ASSERT_EQ(posted.size(), 1u) << c.name;
        EXPECT_EQ(posted[0].message, platform::ui::kMsgCommand);
        EXPECT_EQ(platform::ui::command_id(posted[0].wparam), c.command);
        // The parameter is compared only where no name travels with the command. For a named save
        // the text logged by the hook below proves that the name arrived.
        if (*c.name == 0 || c.save_as)
            EXPECT_EQ(posted[0].lparam, 0) << c.name;
        // Dispatching runs the path the posted command would take: the frame procedure, the add-in
        // and then the save hook.
        platform::ui::dispatch_message(posted[0]);
        EXPECT_EQ(hooks_seen, (std::vector<std::string>{c.run}));
        hooks_seen.clear();
        // The dispatch has logged the command, which must be dropped or the check that nothing has
        // run yet would fail in the next round.
        TakeCommands();
    }
}

TEST_F(MarkupControlTest, CommentsAreAskedOfTheReviewTreePane)
{
    ASSERT_NE(Open(), nullptr);
    ReviewTreeTab *tab = addin->GetReviewTreeTab();
    ASSERT_NE(tab, nullptr);
    // The test needs the pane window that comes with the tab window, so the tab is created before
    // the pane's procedure is replaced.
    ASSERT_NE(tab->CreateTabWindow(window, platform::Rect{0, 0, 200, 300}, EString("tab"), 0), platform::kNullHandle);
    ASSERT_NE(tab->PaneWindow(), platform::kNullHandle);
    platform::ui::set_window_proc(tab->PaneWindow(), review_pane_proc);

    int32_t count = 0, id = 0;
    EXPECT_EQ(control->get_CommentCount(&count), S_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(control->get_CommentID(1, &id), S_OK);
    EXPECT_EQ(id, 20);
    Bstr name;
    EXPECT_EQ(control->get_CommentName(2, name.out()), S_OK);
    EXPECT_EQ(bstr_to_utf8(name.get()), "Comment 2");
    EXPECT_EQ(control->ShowComment(30), S_OK);
    // Each of the four calls made one pane message. ShowComment is the last and passes the
    // comment's key, 30, in lparam with wparam 0; it does not pass an index.
    ASSERT_EQ(g_pane_messages.size(), 4u);
    EXPECT_EQ(g_pane_messages[3].message, kMsgReviewShowComment);
    EXPECT_EQ(g_pane_messages[3].wparam, 0u);
    EXPECT_EQ(g_pane_messages[3].lparam, 30);
}

TEST_F(MarkupControlTest, AddStampHandsTheStampPaneItsRequest)
{
    ASSERT_NE(Open(), nullptr);
    StampTab *tab = addin->GetStampTab();
    ASSERT_NE(tab, nullptr);
    ASSERT_NE(tab->CreateTabWindow(window, platform::Rect{0, 0, 200, 300}, EString("tab"), 0), platform::kNullHandle);
    ASSERT_NE(tab->PaneWindow(), platform::kNullHandle);
    platform::ui::set_window_proc(tab->PaneWindow(), stamp_pane_proc);

    // An empty file name is accepted with S_OK, but no request reaches the pane.
    Bstr empty(bstr_from_utf8(""));
    EXPECT_EQ(control->AddStamp(empty.get(), 1, 2, 3, 4), S_OK);
    EXPECT_TRUE(g_stamps.empty());
    Bstr file(bstr_from_utf8("stamps/Approved.png"));
    EXPECT_EQ(control->AddStamp(file.get(), 10.5f, 20.0f, 64.0f, 32.0f), S_OK);
    ASSERT_EQ(g_stamps.size(), 1u);
    EXPECT_EQ(text_of(g_stamps[0].path), "stamps/Approved.png");
    // Exact comparison works because values such as 10.5 have an exact float form and are passed
    // on without arithmetic.
    EXPECT_EQ(g_stamps[0].x, 10.5f);
    EXPECT_EQ(g_stamps[0].y, 20.0f);
    EXPECT_EQ(g_stamps[0].width, 64.0f);
    EXPECT_EQ(g_stamps[0].height, 32.0f);
    // A name whose bytes are not UTF-8 reaches the pane as those bytes.
    Bstr bytes(bstr_from_name("stamps/caf\xE9.png"));
    EXPECT_EQ(control->AddStamp(bytes.get(), 1, 2, 3, 4), S_OK);
    ASSERT_EQ(g_stamps.size(), 2u);
    EXPECT_EQ(text_of(g_stamps[1].path), "stamps/caf\xE9.png");
}

/* A caller names a stamp file by its bytes, which need not be UTF-8
 * (bstr_from_name): AddStamp called through IDispatch places the stamp of
 * that very file, beside one of the same name in UTF-8. */
TEST_F(MarkupControlTest, AddStampThroughDispatchPlacesTheFileItsBytesName)
{
    // The graphics manager is shared by the process, so it is started only if nothing has started
    // it yet.
    if (!TolvarUtils::Manager())
        StartGraphics();
    RedlineHooks &hooks = Hooks();
    // The three stamp hooks are emptied and installed again before the document opens, because
    // this test looks at the segments and image that a real placement leaves behind.
    hooks.makeStampOperator = nullptr;
    hooks.setStampFile = nullptr;
    hooks.placeStamp = nullptr;
    InstallHooks();
    EDocument *document = Open();
    ASSERT_NE(document, nullptr);
    StampTab *tab = addin->GetStampTab();
    ASSERT_NE(tab, nullptr);
    ASSERT_NE(tab->CreateTabWindow(window, platform::Rect{0, 0, 200, 300}, EString("tab"), 0), platform::kNullHandle);
    struct Case {
        std::string file;
        uint32_t width, height;
    };
    // The first name holds the single byte E9, which is not valid UTF-8; the second spells the
    // same letter as the UTF-8 pair C3 A9. The different sizes, 30 by 20 and 40 by 10, tell which
    // file was loaded.
    Case const cases[] = {{"caf\xE9.png", 30, 20}, {"caf\xC3\xA9.png", 40, 10}};
    for (Case const &c : cases) {
        platform::image::Image picture;
        picture.width = c.width;
        picture.height = c.height;
        // Four bytes a pixel, so the first picture needs 30 * 20 * 4 = 2400 bytes. Casting the
        // width first makes the whole product size_t.
        picture.rgba.assign(size_t(c.width) * c.height * 4, 200);
        ASSERT_EQ(platform::image::save_file(picture, platform::image::Format::Png, c.file), platform::Status::Ok);
    }
    ITolvarManager *manager = TolvarUtils::Manager();
    // Stamps are looked for below the active sheet if there is one; a key of -1 means there is
    // none, and the model is used.
    TC_Key const parent = document->GetView()->GetActiveSheetKey() != -1 ? document->GetView()->GetActiveSheetKey()
                                                                         : document->GetView()->GetModelKey();
    int number = 0;
    for (Case const &c : cases) {
        SCOPED_TRACE(platform::printable_text(c.file));
        EXPECT_EQ(Invoke(kDispidAddStamp, DISPATCH_METHOD,
                         {variant_bstr(bstr_from_name(c.file)), variant_r4(0.5f), variant_r4(0.5f), variant_r4(0),
                          variant_r4(0)}),
                  S_OK);
        // The stamp placed: the next stamp_<n> below "stamps", holding the
        // picture of that file at its size.
        std::string const item = "stamps/stamp_" + std::to_string(++number);
        // The item path is relative, so the parent segment must be open for the lookup. It is
        // closed before the assertion, which returns from the test on failure and would otherwise
        // leave it open.
        manager->TC_Open_Segment_By_Key(parent);
        bool const placed = TolvarUtils::SegmentExists(item.c_str());
        manager->TC_Close_Segment();
        ASSERT_TRUE(placed) << item;
        manager->TC_Open_Segment_By_Key(parent);
        manager->TC_Open_Segment(item.c_str());
        manager->TC_Begin_Contents_Search(".", "image");
        EString type;
        TC_Key image = -1;
        // The search runs inside two open segments. The results go into locals, both segments are
        // closed in turn, and only then are the values asserted.
        bool const found = manager->TC_Find_Contents(type, &image);
        manager->TC_End_Contents_Search();
        int32_t width = 0, height = 0;
        float x = 0, y = 0, z = 0;
        EString format;
        if (found)
            manager->TC_Show_Image_Size(image, &x, &y, &z, format, &width, &height);
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        ASSERT_TRUE(found);
        EXPECT_EQ(width, int32_t(c.width));
        EXPECT_EQ(height, int32_t(c.height));
    }
    for (Case const &c : cases)
        std::remove(c.file.c_str());
}

/* ---- through IDispatch ---- */

TEST_F(MarkupControlTest, InvokeCallsTheMembersByDispatchId)
{
    ASSERT_NE(Open(), nullptr);
    char16_t const *names[] = {u"enablefeatures", u"ViewOperator", u"AddStamp", u"Nothing"};
    int32_t ids[4] = {};
    // One unknown name makes the whole call return DISP_E_UNKNOWNNAME, yet the known names still
    // get their ids and the unknown one gets -1. The lower-case "enablefeatures" matches, so case
    // does not count.
    EXPECT_EQ(control->GetIDsOfNames(names, 4, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 2);
    EXPECT_EQ(ids[2], 12);
    EXPECT_EQ(ids[3], -1);

    EXPECT_EQ(Invoke(kDispidEnableFeatures, DISPATCH_PROPERTYPUT, {variant_i4(9)}), S_OK);
    EXPECT_EQ(TakeCommands().size(), 5u);
    VariantHolder result;
    EXPECT_EQ(Invoke(kDispidEnableFeature, DISPATCH_PROPERTYGET, {variant_i4(8)}, &result.v), S_OK);
    EXPECT_EQ(result.v.vt, VT_BOOL);
    EXPECT_EQ(result.v.boolVal, VARIANT_TRUE);
    VariantHolder untouched;
    // S_FALSE passes through Invoke unchanged, and the result stays empty instead of holding a
    // false that the caller might take for an answer.
    EXPECT_EQ(Invoke(kDispidEnableFeature, DISPATCH_PROPERTYGET, {variant_i4(3)}, &untouched.v), S_FALSE);
    EXPECT_EQ(untouched.v.vt, VT_EMPTY);
    EXPECT_EQ(Invoke(kDispidShowSaveMarkup, DISPATCH_METHOD, {variant_bstr(bstr_from_utf8("")), variant_bool(false)}),
              S_OK);
    std::vector<platform::ui::Message> posted = TakePosted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(platform::ui::command_id(posted[0].wparam), 33123u);
    EXPECT_EQ(posted[0].lparam, 0);
}

TEST_F(MarkupControlTest, BadDispatchCallsAnswerTheDispatchErrorAndSendNothing)
{
    // A document is open, so that a call let through would send.
    EDocument *document = Open();
    ASSERT_NE(document, nullptr);
    struct Case {
        char const *what;
        int32_t id;
        uint16_t flags;
        // A function and not a ready vector, because Invoke clears the variants it gets and frees
        // their strings; each call builds fresh arguments.
        std::vector<Variant> (*args)();
        HRESULT hr;
    };
    // The cases follow three kinds of refusal: an id or call kind that does not exist, a wrong
    // number of arguments, and a wrong type. Types must match exactly: a long is not converted to
    // a float for a stamp position, nor a text "9" to flags.
    Case const cases[] = {
        {"unknown id 3", 3, DISPATCH_METHOD, [] { return std::vector<Variant>{}; }, DISP_E_MEMBERNOTFOUND},
        {"unknown id 50", kDispidSetMainFrame, DISPATCH_METHOD, [] { return std::vector<Variant>{variant_i4(1)}; },
         DISP_E_MEMBERNOTFOUND},
        {"unknown id -1", -1, DISPATCH_PROPERTYPUT, [] { return std::vector<Variant>{variant_i4(1)}; },
         DISP_E_MEMBERNOTFOUND},
        {"get of a put-only property", kDispidViewOperator, DISPATCH_PROPERTYGET,
         [] { return std::vector<Variant>{}; }, DISP_E_MEMBERNOTFOUND},
        {"method call of a property", kDispidEnableFeatures, DISPATCH_METHOD,
         [] { return std::vector<Variant>{variant_i4(9)}; }, DISP_E_MEMBERNOTFOUND},
        {"put without its value", kDispidEnableFeatures, DISPATCH_PROPERTYPUT, [] { return std::vector<Variant>{}; },
         DISP_E_BADPARAMCOUNT},
        {"put with two values", kDispidViewOperator, DISPATCH_PROPERTYPUT,
         [] { return std::vector<Variant>{variant_i4(5), variant_i4(5)}; }, DISP_E_BADPARAMCOUNT},
        {"stamp with four arguments", kDispidAddStamp, DISPATCH_METHOD,
         [] {
             return std::vector<Variant>{variant_bstr(bstr_from_utf8("a.png")), variant_r4(1), variant_r4(2),
                                         variant_r4(3)};
         },
         DISP_E_BADPARAMCOUNT},
        {"feature put with one argument", kDispidEnableFeature, DISPATCH_PROPERTYPUT,
         [] { return std::vector<Variant>{variant_i4(1)}; }, DISP_E_BADPARAMCOUNT},
        {"flags as a text", kDispidEnableFeatures, DISPATCH_PROPERTYPUT,
         [] { return std::vector<Variant>{variant_bstr(bstr_from_utf8("9"))}; }, DISP_E_TYPEMISMATCH},
        {"operator as a float", kDispidViewOperator, DISPATCH_PROPERTYPUT,
         [] { return std::vector<Variant>{variant_r4(5)}; }, DISP_E_TYPEMISMATCH},
        {"feature value as a long", kDispidEnableFeature, DISPATCH_PROPERTYPUT,
         [] { return std::vector<Variant>{variant_i4(1), variant_i4(-1)}; }, DISP_E_TYPEMISMATCH},
        {"save name as a long", kDispidShowSaveMarkup, DISPATCH_METHOD,
         [] { return std::vector<Variant>{variant_i4(0), variant_bool(false)}; }, DISP_E_TYPEMISMATCH},
        {"stamp position as a long", kDispidAddStamp, DISPATCH_METHOD,
         [] {
             return std::vector<Variant>{variant_bstr(bstr_from_utf8("a.png")), variant_r4(1), variant_i4(2),
                                         variant_r4(3), variant_r4(4)};
         },
         DISP_E_TYPEMISMATCH},
        {"empty state", kDispidViewState, DISPATCH_PROPERTYPUT,
         [] { return std::vector<Variant>{Variant(), variant_bool(true)}; }, DISP_E_TYPEMISMATCH},
    };
    for (Case const &c : cases) {
        VariantHolder result;
        EXPECT_EQ(Invoke(c.id, c.flags, c.args(), &result.v), c.hr) << c.what;
        EXPECT_EQ(result.v.vt, VT_EMPTY) << c.what;
        EXPECT_TRUE(TakeCommands().empty()) << c.what;
        EXPECT_TRUE(TakePosted().empty()) << c.what;
    }
    // None of the refused puts may have changed the control, so the flags are still the 0 of a new
    // control and no operator has been started on the document.
    int32_t flags = -1;
    control->get_EnableFeatures(&flags);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(document->GetOperatorMgr()->GetOperator(), nullptr);
}

/* ---- the library as a server ---- */

TEST_F(MarkupControlTest, ErrorInformationIsForTheMarkupInterfaceOnly)
{
    Ref<ISupportErrorInfo> info;
    ASSERT_EQ(control->QueryInterface(IID_ISupportErrorInfo, info.out()), S_OK);
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_INevraMarkupControl), S_OK);
    // The control can be called through IDispatch as well, but it claims error information only
    // for its own markup interface.
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_INevraAddinControl), S_FALSE);
}

TEST_F(MarkupControlTest, RegistrationWritesBothClassesAndTheTypeLibrary)
{
    auto reg = reinterpret_cast<DllRegisterServerFunction>(dlsym(module, kDllRegisterServer));
    auto unreg = reinterpret_cast<DllUnregisterServerFunction>(dlsym(module, kDllUnregisterServer));
    auto can_unload = reinterpret_cast<DllCanUnloadNowFunction>(dlsym(module, kDllCanUnloadNow));
    ASSERT_TRUE(reg && unreg && can_unload);
    ASSERT_EQ(reg(), S_OK);

    // Finds the file the library was loaded from and resolves it to a full path, which is what
    // registration is expected to store. With a null buffer realpath allocates the result, so it
    // must be freed.
    Dl_info info{};
    ASSERT_NE(dladdr(dlsym(module, kDllRegisterServer), &info), 0);
    char *real = realpath(info.dli_fname, nullptr);
    ASSERT_NE(real, nullptr);
    std::string const library = real;
    std::free(real);

    Guid const classes[] = {CLSID_NevraMarkupControl, CLSID_NevraNonVersionSpecificMarkupControl};
    char const *const progids[] = {"NevraViewMarkup.NevraMarkupControl.8",
                                   "NevraViewMarkup.NevraNonVersionSpecificMarkupControl"};
    // Each class must be registered in both directions: its class id key names the program id, and
    // the program id's key leads back to the class id. The "@" entry is a key's default value.
    for (int i = 0; i < 2; ++i) {
        std::string const key = "HKEY_CLASSES_ROOT\\CLSID\\" + guid_text(classes[i], true);
        std::string value;
        EXPECT_TRUE(platform::config::find_store_value(key + "\\InprocServer32", "@", &value));
        EXPECT_EQ(value, library);
        EXPECT_TRUE(platform::config::find_store_value(key + "\\InprocServer32", "ThreadingModel", &value));
        EXPECT_EQ(value, "Apartment");
        EXPECT_TRUE(platform::config::find_store_value(key + "\\ProgID", "@", &value));
        EXPECT_EQ(value, progids[i]);
        EXPECT_TRUE(platform::config::find_store_value(key + "\\TypeLib", "@", &value));
        EXPECT_EQ(value, guid_text(LIBID_NevraViewMarkup, true));
        EXPECT_TRUE(platform::config::find_store_value(key + "\\Version", "@", &value));
        EXPECT_EQ(value, "8.0");
        EXPECT_TRUE(platform::config::find_store_value(
            "HKEY_CLASSES_ROOT\\" + std::string(progids[i]) + "\\CLSID", "@", &value));
        EXPECT_EQ(value, guid_text(classes[i], true));
    }
    std::string current;
    // The program id without a version points through CurVer to the one that ends in .8.
    EXPECT_TRUE(platform::config::find_store_value("HKEY_CLASSES_ROOT\\NevraViewMarkup.NevraMarkupControl\\CurVer",
                                                   "@", &current));
    EXPECT_EQ(current, "NevraViewMarkup.NevraMarkupControl.8");
    TypeLibraryRecord record;
    ASSERT_TRUE(find_type_library(LIBID_NevraViewMarkup, "8.0", &record));
    EXPECT_EQ(record.name, "NevraViewMarkup");
    EXPECT_EQ(record.path, library);

    // Both class ids make the control, in-process from the library the
    // store names; while one lives the library may not unload.
    control.reset();
    EXPECT_EQ(can_unload(), S_OK);
    for (Guid const &clsid : classes) {
        // The reference ends with each round, which releases the object; that is why the library
        // may unload again after the loop.
        Ref<INevraMarkupControl> made;
        ASSERT_EQ(create_instance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_INevraMarkupControl, made.out()), S_OK);
        EXPECT_EQ(can_unload(), S_FALSE);
    }
    EXPECT_EQ(can_unload(), S_OK);

    ASSERT_EQ(unreg(), S_OK);
    for (Guid const &clsid : classes) {
        std::string value;
        EXPECT_FALSE(platform::config::find_store_value(
            "HKEY_CLASSES_ROOT\\CLSID\\" + guid_text(clsid, true) + "\\InprocServer32", "@", &value));
        Ref<INevraMarkupControl> made;
        // The library is still loaded at this point, but creation goes by the store, so without
        // its entries the class is not found.
        EXPECT_EQ(create_instance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_INevraMarkupControl, made.out()),
                  REGDB_E_CLASSNOTREG);
    }
    EXPECT_FALSE(find_type_library(LIBID_NevraViewMarkup, "8.0", nullptr));
    std::string value;
    EXPECT_FALSE(platform::config::find_store_value("HKEY_CLASSES_ROOT\\NevraViewMarkup.NevraMarkupControl", "@",
                                                    &value));
}

} // namespace
} // namespace addin_test
