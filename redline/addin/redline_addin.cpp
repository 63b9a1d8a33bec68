/*
 * redline_addin.cpp - the markup add-in object: its making and ending,
 * its registrations with the frame, and the library's entry point.
 */
#include "redline/addin/redline_addin.h"

#include <new>
#include <string>

#include "platform/nevraview/application.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevrautils/CNevraTabletInfo.h"
#include "platform/thread/thread.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/menus.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/redline_hooks.h"
#include "redline/addin/side_tabs.h"
#include "redline/model/comment_display.h"
#include "redline/model/review_model.h"

namespace {

/* The viewer events the add-in object listens to, in subscription order. */
constexpr int32_t kAddInEvents[] = {110, 111, 100, 102, 101, 158, 159, 117, 112, 113, 114, 131,
                                    127, 118, 136, 137, 122, 2000, 132, 129, 130, 133, 107, 2007, 2019};

constexpr uint32_t kNameString = 524;
constexpr uint32_t kAccelerators = 300;

// The context is looked up by thread id, so this must run on the thread the add-in serves. A null
// app gives null, which the tabs then receive as their context.
ViewerThreadContext *calling_context(ViewerApplication *app)
{
    return app ? app->FindContext(platform::current_thread_id()) : nullptr;
}

/* A tab of the add-in, or null when it cannot be made. */
template <class Tab>
Tab *make_tab(ViewerThreadContext *context, RedlineAddIn *addin)
{
    // A failed allocation gives null instead of an exception, which is why the Refresh and
    // RemoveTab calls below test the pointer first.
    return new (std::nothrow) Tab(context, addin);
}

/* Every look-up of the add-in goes through the application object the
 * newest add-in object was made with: it is stored before anything else. */
ViewerEventSource *start_with(ViewerApplication *app)
{
    SetViewerApp(app);
    return CurrentEventSource();
}

} // namespace

// Initialisers run in the order the members are declared: mSender first, whose start_with stores
// app before CurrentFrame is asked for, then mListener, which borrows the sender's source, then
// mDocumentData. Moving these members in the class would change that order. The listener receives
// this before mDocumentData exists and before the body has made the tabs.
RedlineAddIn::RedlineAddIn(ViewerApplication *app)
    : mSender(start_with(app)),
      mListener(mSender.Source(), &RedlineAddIn::OnViewerEvent, this, true),
      mDocumentData(app, CurrentFrame())
{
    // This must be settled before RegisterWithFrame, which picks bitmap 301 when it is true and
    // 302 when it is false.
    noTablet = !CNevraTabletInfo::IsTabletPC();
    SetMarkupEventSender(&mSender);
    mAccelerators = platform::ui::load_accelerators(RedlineResources(), kAccelerators);

    ViewerThreadContext *context = calling_context(app);
    ViewerFrame *frame = CurrentFrame();
    TabHost *host = frame ? frame->GetTabHost() : nullptr;
    mReviewTree = make_tab<ReviewTreeTab>(context, this);
    mMeasure = make_tab<MeasureTab>(context, this);
    mCrossSection = make_tab<CrossSectionTab>(context, this);
    mAnimation = make_tab<AnimationTab>(context, this);
    if (stampTabEnabled)
        mStamp = make_tab<StampTab>(context, this);
    // Without a host the tabs are still made and owned by this object; they are just not added
    // anywhere.
    if (host) {
        host->AddTab(mReviewTree, 0);
        host->AddTab(mMeasure, 0);
        host->AddTab(mCrossSection, 0);
        host->AddTab(mAnimation, 0);
        host->AddTab(mStamp, 0);
    }
    // RegisterWithFrame hands this string to the frame, so registration has to come after
    // construction.
    name = ResourceString(kNameString);
}

RedlineAddIn::~RedlineAddIn()
{
    // The tabs leave the host before they go.
    ViewerFrame *frame = CurrentFrame();
    TabHost *host = frame ? frame->GetTabHost() : nullptr;
    SidePanelTab *tabs[] = {mReviewTree, mMeasure, mCrossSection, mAnimation, mStamp};
    for (SidePanelTab *tab : tabs) {
        // A tab that was never made is skipped for the host, and deleting null does nothing.
        // Without a host the tabs are simply deleted.
        if (tab && host)
            host->RemoveTab(tab);
        delete tab;
    }
    // Members are destroyed after this body, mDocumentData first, so from here on the getters
    // answer null and not a deleted tab.
    mReviewTree = nullptr;
    mMeasure = nullptr;
    mCrossSection = nullptr;
    mAnimation = nullptr;
    mStamp = nullptr;
    if (mAccelerators != platform::kNullHandle)
        platform::ui::destroy_accelerators(mAccelerators);
    for (platform::Handle images : mToolbarImages)
        platform::ui::image_list_destroy(images);
    // mSender goes only after this body, so the shared pointer set in the constructor is cleared
    // before it could dangle.
    SetMarkupEventSender(nullptr);
}

// Positions within the group are 0 to 4 for the tool commands, 5 for a separator, 9 for the bitmap
// button and 10 for the last separator. The entries that use mStates are all added before
// CloseCommandStates; the id registrations after it carry no state table.
void RedlineAddIn::RegisterWithFrame(ViewerFrame *frame)
{
    if (!frame)
        return;
    platform::ModuleHandle const instance = RedlineResources();
    frame->RegisterAddIn(this, name);
    frame->AddCommand(this, instance, ResourceString(33032), 33003, ResourceString(33078), 3, 1, &mStates);
    EString const group = ResourceString(33096);
    struct Command {
        uint32_t label;
        int32_t id;
        int32_t position;
    };
    // For example, {353, 33037, 1} gives command 33037 the label from string 353 at position 1.
    static constexpr Command kToolCommands[] = {
        {352, 33199, 0}, {353, 33037, 1}, {33097, 33038, 2}, {33140, 33179, 3}, {33098, 33082, 4},
    };
    for (Command const &c : kToolCommands)
        frame->AddCommand(this, instance, ResourceString(c.label), c.id, group, c.position, 1, &mStates);
    frame->AddSeparator(this, instance, group, 5, 1, &mStates);
    frame->AddBitmapButton(this, noTablet ? 301 : 302, instance, group, 9, 1, &mStates);
    frame->AddSeparator(this, instance, group, 10, 1, &mStates);
    frame->CloseCommandStates(&mStates);
    static constexpr int32_t kCommandIds[] = {
        33113, 33022, 33026, 33023, 33025, 33019, 33020, 33055, 33039, 33040, 33041, 33042, 33043, 33044,
        33116, 33099, 33119, 33054, 33082, 33024, 33132, 33133, 33120, 33122, 33124, 33123, 33125, 33200,
    };
    for (int32_t id : kCommandIds)
        frame->RegisterCommandId(this, id, instance);
    frame->RegisterCommandRange(this, 40000, 40100, instance);
    frame->RegisterCommandRange(this, 40200, 40300, instance);
    static constexpr int32_t kAnimationIds[] = {33129, 33130, 33131, 33134, 33135, 33136};
    for (int32_t id : kAnimationIds)
        frame->RegisterCommandId(this, id, instance);
}

int RedlineAddIn::PreTranslateMessage(platform::ui::Message *msg)
{
    if (mAccelerators == platform::kNullHandle || !msg)
        return 0;
    ViewerFrame *frame = CurrentFrame();
    platform::Handle window = frame ? frame->GetWindow() : platform::kNullHandle;
    return platform::ui::translate_accelerator(window, mAccelerators, *msg) ? 1 : 0;
}

EString RedlineAddIn::GetDocumentMenuName()
{
    TolvarView *view = CurrentView();
    TolvarModel *model = view ? view->GetTolvarModel() : nullptr;
    if (model && model->GetNevraType() == TolvarModel::kAssembly)
        return name;
    return EString();
}

void RedlineAddIn::RefreshReviewTab()
{
    if (mReviewTree)
        mReviewTree->Refresh(1);
}

bool RedlineAddIn::ImportFile(ViewerThreadContext *context, EString const &path)
{
    ViewerFrame *frame = context ? context->GetFrame() : nullptr;
    TolvarView *view = frame ? frame->GetCurrentView() : nullptr;
    if (!view)
        return false;
    // The import reads the file into the model and has the view's
    // animations read again; a file it refuses is not imported.
    auto import = Hooks().importAnimations;
    // An unfilled slot counts as a failed import. The pane is refreshed below whatever the result.
    bool const imported = import != nullptr && import(view, path);
    // The animation pane, made with the frame, lists what was imported.
    if (mAnimation)
        mAnimation->Refresh(0);
    return imported;
}

// The context is the this pointer given to mListener. A kind other than kNotify concerns the
// subscription: the list of event ids and its length are passed on, and event is not touched.
void RedlineAddIn::OnViewerEvent(EAppEvent *event, int kind, void *context)
{
    auto *self = static_cast<RedlineAddIn *>(context);
    if (kind != ViewerEventListener::kNotify) {
        self->mListener.Subscription(kind, kAddInEvents, sizeof kAddInEvents / sizeof kAddInEvents[0]);
        return;
    }
    self->HandleViewerEvent(event);
}

extern "C" ViewerAddIn *NevraInitAddIn(ViewerApplication *app)
{
    // The application is stored before the installers run, so the look-ups already have it at that
    // point; the constructor stores it again.
    SetViewerApp(app);
    InstallHooks();
    RedlineAddIn *addin = new (std::nothrow) RedlineAddIn(app);
    if (addin)
        addin->RegisterWithFrame(CurrentFrame());
    return addin;
}
