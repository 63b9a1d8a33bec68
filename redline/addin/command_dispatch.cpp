/*
 * command_dispatch.cpp - what the add-in does for each of its command ids:
 * the markup tools, the markup mode, the selected comment's commands, the
 * measure, dimension, stamp, image, section, explode and component
 * commands, the feature switches and the two queries the automation
 * control asks.
 *
 * A command that works on the current view does nothing but refresh the
 * command states while there is none (the automation control and the
 * accelerators can send commands whatever the menus show). A command whose
 * tool or work is provided by a hook that is empty does the same.
 */
#include <cstdint>
#include <new>

#include "platform/nevraview/application.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/review_info.h"
#include "platform/ui/ui.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/comment_activation.h"
#include "redline/addin/cross_section.h"
#include "redline/addin/operator_ids.h"
#include "redline/addin/redline_addin.h"
#include "redline/addin/redline_hooks.h"
#include "redline/addin/side_tabs.h"
#include "redline/model/comment_display.h"
#include "redline/model/review_model.h"

namespace {

// Turns a numeric command id into a change of the current document's operator, its comments, its
// section plane or the side tabs. OnCommand is the way in: it tries the markup tool table, then
// two id ranges, then a switch that either works on the add-in's own flags and selection keys or
// calls a handler. The tool handlers go from the current view to its document and operator
// manager, and compare the running operator's id with their own to choose between starting and
// ending. New operators come from the hooks. Where one takes the open comment's key,
// PrepareMarkupComment runs before that key is read.
constexpr int32_t kMarkupCommandEvent = nevraview::kEventMarkupCommand;
// Handed to the standardView hook together with a direction by section command 33116.
constexpr int32_t kNormalViewCommand = 56830;

/* A markup tool: the command, the operator kind it starts and the message
 * the sink gets. */
struct MarkupTool {
    // Several commands can share one operator kind, so the command, and not the kind, identifies a
    // row.
    int32_t command;
    // A function rather than a number, so the id is asked for at the moment of the comparison and
    // the table can still be constexpr.
    int32_t (*operator_id)();
    char const *message;
};

// The three cloud commands share CloudOperatorId and the two text commands share TextOperatorId;
// tool_starts has to tell these variants apart. Image markup (33183) is not listed, because it has
// its own toggle and start step in ToggleImageMarkup.
constexpr MarkupTool kMarkupTools[] = {
    {33006, LineOperatorId, "Markup Line"},
    {33008, CurveOperatorId, "Markup Curve"},
    {33017, RectangleOperatorId, "Markup Rectangle"},
    {33012, ArcOperatorId, "Markup Arc"},
    {33011, CircleOperatorId, "Markup Circle"},
    {33018, CloudOperatorId, "Markup Cloud with Text"},
    {33000, CloudOperatorId, "Markup Cloud with Leader"},
    {33077, CloudOperatorId, "Markup Cloud"},
    {33009, TextOperatorId, "Markup Text"},
    {33010, TextOperatorId, "Markup Text with Leader"},
    {33126, InkCollectOperatorId, "Draw Ink"},
    {33127, InkEraseOperatorId, "Draw Ink"},
    {33128, InkSelectOperatorId, "Draw Ink"},
};

// Null means the id is not a markup tool. OnCommand uses that as its test, and StartMarkupOperator
// then looks the row up again.
MarkupTool const *find_markup_tool(int32_t command)
{
    for (MarkupTool const &tool : kMarkupTools) {
        if (tool.command == command)
            return &tool;
    }
    return nullptr;
}

/* Whether id is the operator kind of one of the markup tools. */
bool is_markup_tool_operator(int32_t id)
{
    for (MarkupTool const &tool : kMarkupTools)
        if (tool.operator_id() == id)
            return true;
    return false;
}

/* Whether the tool's command starts a new operator while current_id runs:
 * not while the same kind runs, except for the variants a running cloud
 * or text operator does not have; the plain text always starts anew. */
bool tool_starts(MarkupTool const &tool, int32_t current_id)
{
    // A different kind is running, or none of this kind, so there is nothing to compare and the
    // tool may start.
    if (current_id != tool.operator_id())
        return true;
    // The kind is the same from here on, so the variant decides. With a plain cloud running, 33018
    // starts a new operator because CloudIsPlain() is true, while 33077 does not. Tools without
    // variants, such as the line, fall to the default and leave the running operator alone.
    switch (tool.command) {
    case 33018:
        return CloudHasLeader() || CloudIsPlain();
    case 33000:
        return !CloudHasLeader();
    case 33077:
        return !CloudIsPlain();
    case 33009:
        return true;
    case 33010:
        return !TextHasLeader();
    default:
        return false;
    }
}

// The text is dropped when there is no sink, so callers need no test of their own.
void send_message(int32_t kind, char const *text)
{
    if (MessageSink *sink = CurrentMessageSink())
        sink->AddMessage(kind, EString(text));
}

// Null without a frame as well as for a frame without a tab host; callers test the result before
// use.
TabHost *current_tab_host()
{
    ViewerFrame *frame = CurrentFrame();
    return frame ? frame->GetTabHost() : nullptr;
}

/* The document of the current view, or null (also without a view). */
EDocument *current_document(TolvarView *view) { return view ? DocumentOfView(view) : nullptr; }

} // namespace

// Does nothing when there is no tab host, so handlers can call it unconditionally.
void RedlineAddIn::SelectTab(int32_t tab_type)
{
    if (TabHost *host = current_tab_host())
        host->SelectTab(tab_type, 0);
}

void RedlineAddIn::OnCommand(uintptr_t value, int32_t id, intptr_t parameter)
{
    RedlineHooks const &hooks = Hooks();
    // The tool table comes first, so a new tool needs a row there and a cloud or text variant also
    // a case in tool_starts; it needs no case in the switch below.
    if (find_markup_tool(id)) {
        StartMarkupOperator(id);
        return;
    }
    // Both bounds belong to the range. This range and the one from 40200 go to the same handler,
    // which works out the group and the item from the id.
    if (id >= 40000 && id <= 40100) {
        RunComponentMenuItem(id);
        return;
    }
    if (id >= 40200 && id <= 40300) {
        RunComponentMenuItem(id);
        return;
    }
    switch (id) {
    case 33003:
        if (hooks.saveMarkupAs)
            hooks.saveMarkupAs(this);
        return;
    case 33004:
        ToggleMarkupMode();
        return;
    case 33002:
        if (TolvarView *view = CurrentView())
            EnterMarkupMode(view);
        // EnterMarkupMode can return before its own refresh, for instance when the review found is
        // already the current one, so the states are refreshed here as well.
        RefreshCommandStates();
        return;
    case 33019: {
        // A selected item may be a markup inside a comment, so the comment that owns it is looked
        // up. -1 stands for no selection and for no owner, and in both cases only the refresh is
        // left to do.
        TC_Key const comment = selectedItemKey == -1 ? -1 : FindOwningComment(selectedItemKey);
        if (comment != -1)
            OpenComment(comment, true);
        RefreshCommandStates();
        return;
    }
    case 33083: {
        // The key is worked out before SelectMarkup(-1, 0) runs, so the reply goes to this comment
        // whatever that call does to the selection.
        TC_Key const comment = CommentToReplyTo();
        if (comment == -1)
            return;
        SelectMarkup(-1, 0);
        ReplyToComment(this, comment);
        return;
    }
    case 33005:
        // A second click that came before the button was greyed finds
        // the comment the first one made still empty.
        if (CanMakeNewComment())
            CreateMarkupComment(this, true, -1);
        RefreshCommandStates();
        return;
    case 33016:
        RefreshCommandStates();
        return;
    case 33023:
        AcceptSelectedComment(this);
        return;
    case 33025:
        RejectSelectedComment(this);
        return;
    case 33026:
        ClearSelectedCommentState(this);
        return;
    case 33022:
        DeleteSelectedComment(this);
        return;
    case 33113: {
        // The event carries the address of the id, which is why the id is a constant at namespace
        // level. The event itself is local to this case and ends with it, so a handler must not
        // keep a pointer to it after Fire returns.
        EAppEvent event(&kMarkupCommandEvent, &mSender);
        mSender.Fire(&event);
        return;
    }
    case 33024:
        RequestCommentProperties(true);
        return;
    case 33199:
        ToggleMoveComponent();
        return;
    case 33037:
        ToggleMeasure(id);
        return;
    case 33081:
        ToggleDimension(id);
        return;
    case 33179:
        ShowStampTab();
        return;
    case 33183:
        ToggleImageMarkup();
        return;
    case 33055:
        RunDimensionAction();
        return;
    case 33038:
    case 33039:
    case 33040:
    case 33041:
    case 33042:
    case 33043:
    case 33044:
    case 33116:
    case 33099:
    case 33119:
        RunSectionCommand(value, id, parameter);
        return;
    case 33054:
        ResetComponentPlacement();
        return;
    case 33082:
    case 33130:
        RunExplode();
        return;
    case 33132:
        // This query and the next return their result through memory the sender passes in
        // parameter, and leave the command states as they are.
        AnswerExplodeState(parameter);
        return;
    case 33133:
        AnswerCanExplode(parameter);
        return;
    case 33120:
        // For 33120, 33122 and 33124 a nonzero parameter switches the flag on.
        saveMenuEnabled = parameter != 0;
        RefreshCommandStates();
        return;
    case 33122:
        toolbarEnabled = parameter != 0;
        return;
    case 33124:
        loadSilently = parameter != 0;
        return;
    case 33123: {
        // The target name is the sender's allocation, which the save frees.
        auto *target = reinterpret_cast<EString *>(parameter);
        if (hooks.saveAllReviews)
            hooks.saveAllReviews(this, target);
        else
            delete target;
        return;
    }
    case 33125:
        // The sense is reversed here and for 33200: a nonzero parameter switches the tab off.
        // Sending 33200 with 1 makes stampTabEnabled false and passes true to SetStampTabHidden.
        markupTabEnabled = parameter == 0;
        return;
    case 33200:
        stampTabEnabled = parameter == 0;
        SetStampTabHidden(parameter != 0);
        return;
    default:
        return;
    }
}

/* ---- markup tools ---- */

void RedlineAddIn::StartMarkupOperator(int32_t id)
{
    MarkupTool const *tool = find_markup_tool(id);
    TolvarView *view = CurrentView();
    EDocument *document = ActiveDocument();
    auto const make = Hooks().makeMarkupOperator;
    // The order of the tests matters: tool_starts dereferences the tool and the operator id is
    // read from the document, so both must be known to exist first. When a test fails no message
    // is sent and no comment is prepared.
    if (tool && view && document && make && tool_starts(*tool, CurrentOperatorId(document))) {
        send_message(nevraview::kMessageMarkupTool, tool->message);
        PrepareMarkupComment(this);
        // Read after PrepareMarkupComment, so the operator is given the comment that is open once
        // that call has done its work.
        TC_Key const open_comment = view->GetReviewState().openCommentKey;
        // A tool takes the place of the markup tool in use rather than
        // stacking above it: Escape then ends the one tool there is, and
        // leaves no tool chosen.
        if (is_markup_tool_operator(CurrentOperatorId(document)))
            document->GetOperatorMgr()->ExitCurrentOperator();
        // The maker gets the command id rather than the operator kind, since the kind alone does
        // not say which cloud or text variant was asked for.
        document->GetOperatorMgr()->SetOperator(make(id, document, this, open_comment));
    }
    RefreshCommandStates();
}

/* ---- markup mode ---- */

void RedlineAddIn::ToggleMarkupMode()
{
    TolvarView *view = CurrentView();
    if (!view) {
        RefreshCommandStates();
        return;
    }
    // Mode 2 is the markup mode and 1 the mode it is left for. From any mode other than 2 the
    // command enters markup, so a view in mode 1 goes to 2 and the next call brings it back to 1.
    int mode = 2;
    if (view->GetCurrentMode() == 2) {
        EDocument *document = current_document(view);
        // A running dimension operator is ended before the comment mode is left and the mode
        // changes; other operators are not touched here.
        if (document && CurrentOperatorId(document) == DimensionOperatorId())
            document->GetOperatorMgr()->ExitCurrentOperator();
        mode = 1;
        ExitCommentModeIfActive(view, true);
    }
    // The view keeps its present configuration; only the mode changes.
    view->SetCurrentMode(mode, view->GetCurrentConfigKey(0));
    if (mode == 2)
        EnterMarkupMode(view);
    RefreshCommandStates();
}

// Accepts a null view, in which case only the command states are refreshed. The flag goes
// unchanged to the hook, which is called only while the view has a current review.
void RedlineAddIn::ExitCommentModeIfActive(TolvarView *view, bool flag)
{
    if (view && view->GetReviewState().currentReviewKey != -1) {
        if (auto exit = Hooks().exitCommentMode)
            exit(current_document(view), flag);
    }
    RefreshCommandStates();
}

// Closes the open comment, sets mode 2, then finds the current review or creates one. A null view
// means the current one. The view is fitted and the review tree shown only when the review was
// newly made or differs from the current one.
void RedlineAddIn::EnterMarkupMode(TolvarView *view)
{
    if (!view)
        view = CurrentView();
    if (!view)
        return;
    RedlineHooks const &hooks = Hooks();
    // A reference, not a copy: the review key and count tested further down are the values as they
    // stand after CloseOpenComment and the cache refresh.
    ViewReviewState &state = view->GetReviewState();
    if (state.currentReviewKey != -1)
        CloseOpenComment(view);
    view->SetCurrentMode(2, view->GetCurrentConfigKey(0));
    RefreshReviewCache();
    TC_Key found = -1;
    if (state.reviewCount > 0)
        found = FindCurrentReview(view);
    // The review is already the current one, so it is not activated again and the reviewer keeps
    // the present zoom and side tab.
    if (found != -1 && found == state.currentReviewKey)
        return;
    if (found == -1) {
        // The reviewer has no review yet: it is made, and the next markup
        // starts a new comment.
        CreateCurrentReview();
        newCommentPending = true;
    } else if (hooks.activateComment) {
        hooks.activateComment(current_document(view), found, true, false);
    }
    view->FitWorldSilent(view->GetCurrentConfigKey(0), "");
    view->Update();
    // The first refresh came before the review was made or activated, so the cache is read again
    // before the tab and the command states are brought up to date.
    RefreshReviewCache();
    if (TabHost *host = current_tab_host()) {
        SidePanelTab *current = host->GetCurrentTab();
        // The tab is selected only if another one, or none, is in front, which avoids selecting it
        // a second time.
        if (!current || current->GetTabType() != RedlineTab::kReviewTree)
            host->SelectTab(RedlineTab::kReviewTree, 0);
    }
    RefreshCommandStates();
}

/* ---- comment properties ---- */

void RedlineAddIn::RequestCommentProperties(bool with_selection)
{
    auto *request = new (std::nothrow) CommentPropertiesRequest();
    if (!request)
        return;
    // The request names a comment, so a selected markup is replaced by the comment that owns it.
    if (with_selection && selectedItemKey != -1)
        request->key = selectedIsComment ? selectedItemKey : FindOwningComment(selectedItemKey);
    if (selectedCommentKey != -1) {
        TolvarView *view = CurrentView();
        TC_Key comment = selectedCommentKey;
        // Key 0 stands for the comment open in the current view and is replaced by its real key.
        // Without a view it becomes -1, and the style below is not read.
        if (comment == 0)
            comment = view ? view->GetReviewState().openCommentKey : -1;
        request->info = new (std::nothrow) ECommentInfo();
        if (request->info && comment != -1)
            ReadCommentStyle(*request->info, comment);
        // The selections are cleared after the key and the style have been taken from the selected
        // comment.
        if (EDocument *document = ActiveDocument())
            document->SelectionMgr()->ClearAllSelections();
    }
    ViewerFrame *frame = CurrentFrame();
    platform::Handle window = frame ? frame->GetWindow() : platform::kNullHandle;
    // Stays 0 when there is no live frame window, so the request is deleted in that case too.
    intptr_t taken = 0;
    if (window != platform::kNullHandle && platform::ui::is_window(window))
        taken = platform::ui::send_message(window, ViewerFrame::kMsgCommentProperties, 1,
                                           reinterpret_cast<intptr_t>(request));
    // A frame that did not take the request leaves it to us.
    if (taken == 0)
        delete request;
}

/* ---- operators of the other tools ---- */

void RedlineAddIn::ToggleMoveComponent()
{
    // A second call while the operator runs ends it. It can start only if the document has add-in
    // data with a move component holder, since that holder makes the operator.
    EDocument *document = current_document(CurrentView());
    if (document) {
        if (CurrentOperatorId(document) == MoveComponentOperatorId()) {
            document->GetOperatorMgr()->ExitCurrentOperator();
        } else if (RedlineDocumentData *data = CurrentDocumentData(this); data && data->MoveComponent()) {
            send_message(nevraview::kMessageMoveTool, "Move Component");
            document->GetOperatorMgr()->SetOperator(data->MoveComponent()->MakeOperator());
        }
    }
    RefreshCommandStates();
}

void RedlineAddIn::ToggleMeasure(int32_t)
{
    EDocument *document = current_document(CurrentView());
    if (!document) {
        RefreshCommandStates();
        return;
    }
    send_message(nevraview::kMessageMeasureTool, "Measure On");
    SelectTab(RedlineTab::kMeasure);
    EDocOperatorMgr *operators = document->GetOperatorMgr();
    if (CurrentOperatorId(document) == MeasureOperatorId()) {
        // Measuring was on, so this call ends it. The pane, if its window still exists, is then
        // asked to erase its background.
        operators->ExitOperator(MeasureOperatorId());
        platform::Handle pane = mMeasure ? mMeasure->GetWindow() : platform::kNullHandle;
        if (pane != platform::kNullHandle && platform::ui::is_window(pane))
            platform::ui::send_message(pane, platform::ui::kMsgEraseBackground, 0, 0);
        return;
    }
    // A measure operator that the manager already holds is brought back instead of being made
    // anew; the hook is used only when there is none.
    if (!operators->ActivateOperatorIfPresent(MeasureOperatorId())) {
        auto const make = Hooks().makeMeasureOperator;
        if (make)
            operators->SetOperator(make(mMeasure, MeasureStateOf(CurrentDocumentData(this))));
    }
    RefreshCommandStates();
}

void RedlineAddIn::ToggleDimension(int32_t id)
{
    TolvarView *view = CurrentView();
    EDocument *document = current_document(view);
    if (!document) {
        RefreshCommandStates();
        return;
    }
    RedlineHooks const &hooks = Hooks();
    bool const running = CurrentOperatorId(document) == DimensionOperatorId();
    // The comment is prepared only when a dimension is about to start. While one is running, the
    // call goes to switchMeasureOperator and no comment is needed.
    if (!running && id == 33081)
        PrepareMarkupComment(this);
    send_message(nevraview::kMessageMeasureTool, "Dimension On");
    if (running) {
        if (hooks.switchMeasureOperator)
            hooks.switchMeasureOperator(document, true);
        return;
    }
    if (RedlineDocumentData *data = CurrentDocumentData(this)) {
        ShowDimensionDialog(data);
        // The comment key is read here, after PrepareMarkupComment, and the dialog is shown before
        // the operator is set.
        if (hooks.makeDimensionOperator)
            document->GetOperatorMgr()->SetOperator(
                hooks.makeDimensionOperator(view->GetReviewState().openCommentKey, this, document));
    }
    RefreshCommandStates();
}

void RedlineAddIn::RunDimensionAction()
{
    EDocument *document = current_document(CurrentView());
    // The hook receives the current operator as its subject, so it is called only while that
    // operator is the dimension one.
    if (!document || CurrentOperatorId(document) != DimensionOperatorId())
        return;
    if (auto action = Hooks().runDimensionAction)
        action(document->GetOperatorMgr()->GetOperator(), 33055);
}

void RedlineAddIn::ShowStampTab()
{
    send_message(nevraview::kMessageMarkupTool, "Stamp");
    if (TabHost *host = current_tab_host()) {
        host->SelectTab(RedlineTab::kStamp, 0);
        host->ReReadTabs(0);
    }
    RefreshCommandStates();
}

void RedlineAddIn::SetStampTabHidden(bool hidden)
{
    if (!mStamp)
        return;
    // The tab's own state is changed before the host rereads its tabs, so that the host finds the
    // new value.
    mStamp->SetHidden(hidden);
    if (TabHost *host = current_tab_host())
        host->ReReadTabs(1);
}

void RedlineAddIn::ToggleImageMarkup()
{
    TolvarView *view = CurrentView();
    EDocument *document = current_document(view);
    RedlineHooks const &hooks = Hooks();
    if (!document) {
        RefreshCommandStates();
        return;
    }
    EDocOperatorMgr *operators = document->GetOperatorMgr();
    // The command is a toggle: with the image operator running it ends it and goes back to the
    // viewer's tab.
    if (CurrentOperatorId(document) == ImageOperatorId()) {
        operators->ExitOperator(ImageOperatorId());
        SelectTab(RedlineTab::kViewerTab);
        RefreshCommandStates();
        return;
    }
    // Tested before the comment is prepared, so that no comment, message or tab change results
    // when no operator can be made.
    if (!hooks.makeMarkupOperator) {
        RefreshCommandStates();
        return;
    }
    PrepareMarkupComment(this);
    send_message(nevraview::kMessageMarkupTool, "Markup Image");
    SelectTab(RedlineTab::kReviewTree);
    NevraOperator *image = hooks.makeMarkupOperator(33183, document, this, view->GetReviewState().openCommentKey);
    operators->SetOperator(image);
    RefreshCommandStates();
    // The operator starts once it is current (it may ask for a file).
    if (image && operators->GetOperator() == image && hooks.startImageOperator)
        hooks.startImageOperator(image);
}

/* ---- sections ---- */

void RedlineAddIn::RunSectionCommand(uintptr_t value, int32_t id, intptr_t parameter)
{
    TolvarView *view = CurrentView();
    EDocument *document = current_document(view);
    if (!document) {
        RefreshCommandStates();
        return;
    }
    RedlineHooks const &hooks = Hooks();
    // Any open comment is left before the section changes, whichever section command was sent.
    LeaveComment();
    SectionPlaneValues plane;
    // The plane holds the view's values only when this is true. Commands that build on the present
    // plane test it; the axis planes and the removal do not need it.
    bool const readable = hooks.readSectionPlane && hooks.readSectionPlane(view, &plane);
    switch (id) {
    case 33038:
        // With a plane already there, 33038 acts as the off switch by running 33044. The call goes
        // one level deep, because 33044 does not call back.
        if (CuttingPlaneExists(view)) {
            RunSectionCommand(value, 33044, parameter);
            RefreshCommandStates();
            return;
        }
        if (readable && hooks.setCrossSection) {
            send_message(nevraview::kMessageSectionTool, "Cross Section On");
            hooks.setCrossSection(document, plane, 1, 1);
        }
        break;
    case 33039:
    case 33040:
    case 33041:
        if (hooks.setCrossSection) {
            SectionPlaneValues axis;
            // The row is id - 33039: 33039 gives the normal (0, 0, 1), 33040 gives (1, 0, 0) and
            // 33041 gives (0, 1, 0). The other plane values keep their defaults, so nothing of the
            // present plane is carried over.
            float const normals[3][3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
            for (int i = 0; i < 3; ++i)
                axis.normal[i] = normals[id - 33039][i];
            hooks.setCrossSection(document, axis, 1, 1);
        }
        break;
    case 33042:
        mStates.UISetCheck(33042, true);
        if (RedlineDocumentData *data = CurrentDocumentData(this); data && data->SectionHandles())
            data->SectionHandles()->StartPointPick(true);
        break;
    case 33043:
        if (readable && hooks.setCrossSection) {
            // The plane read from the view is a local copy, so the flip takes effect only through
            // setCrossSection.
            plane.flipped = !plane.flipped;
            hooks.setCrossSection(document, plane, 1, 1);
        }
        break;
    case 33044:
        if (hooks.removeCrossSection)
            hooks.removeCrossSection(document);
        break;
    case 33099:
        if (readable && hooks.toggleSectionGrid)
            hooks.toggleSectionGrid(document, plane.gridHidden);
        break;
    case 33116:
        if (readable && hooks.standardView) {
            // A flipped plane is looked at from its other side: the normal (0, 0, 1) gives the
            // direction (0, 0, -1).
            float const sign = plane.flipped ? -1.0f : 1.0f;
            float const direction[3] = {sign * plane.normal[0], sign * plane.normal[1], sign * plane.normal[2]};
            hooks.standardView(document, kNormalViewCommand, direction);
        }
        break;
    case 33119:
        if (readable && hooks.setSectionCutFaces)
            hooks.setSectionCutFaces(document, !plane.cutFacesVisible);
        break;
    default:
        break;
    }
    RefreshCommandStates();
}

/* ---- components and explode ---- */

void RedlineAddIn::ResetComponentPlacement()
{
    RedlineDocumentData *data = CurrentDocumentData(this);
    MoveComponentHolder *mover = data ? data->MoveComponent() : nullptr;
    // The view is redrawn only when the holder reports true, and only if the document has a view.
    if (mover && mover->ResetPlacement() && data->Document()->GetView())
        data->Document()->GetView()->Update();
}

void RedlineAddIn::RunComponentMenuItem(int32_t id)
{
    RedlineDocumentData *data = CurrentDocumentData(this);
    MoveComponentHolder *mover = data ? data->MoveComponent() : nullptr;
    if (!mover)
        return;
    // The id is split into a group and an item counted from 0: 40005 becomes group 0, item 5, and
    // 40203 becomes group 1, item 3.
    bool const second = id >= 40200;
    if (mover->RunMenuItem(second ? 1 : 0, id - (second ? 40200 : 40000)) && data->Document()->GetView())
        data->Document()->GetView()->Update();
}

void RedlineAddIn::RunExplode()
{
    TolvarView *view = CurrentView();
    EDocument *document = current_document(view);
    auto const explode = Hooks().runExplode;
    if (document && explode) {
        send_message(nevraview::kMessageExplodeTool, "Explode");
        // The animation setting is read from the view at each call, so a change of it applies to
        // the next explode.
        explode(document, 1.0f, IsExplodeAnimationOn(view));
    }
    RefreshCommandStates();
}

// parameter points to two 32-bit integers of the sender: the first selects the question and the
// second receives the answer. Question 0 asks for the animation and 10 for the exploded state; yes
// is -1 and no is 0. For other questions the second integer is left as it was.
void RedlineAddIn::AnswerExplodeState(intptr_t parameter)
{
    auto *values = reinterpret_cast<int32_t *>(parameter);
    if (!values)
        return;
    if (values[0] == 0)
        values[1] = IsExplodeAnimationOn(CurrentView()) ? -1 : 0;
    else if (values[0] == 10)
        values[1] = IsConfigExploded(CurrentView()) ? -1 : 0;
}

// The answer is a single byte, so the sender must not expect a wider value to be set. It is 1 for
// an assembly, and 0 for other models and when there is no view or model.
void RedlineAddIn::AnswerCanExplode(intptr_t parameter)
{
    auto *answer = reinterpret_cast<uint8_t *>(parameter);
    if (!answer)
        return;
    TolvarView *view = CurrentView();
    TolvarModel *model = view ? view->GetTolvarModel() : nullptr;
    *answer = model && model->GetNevraType() == TolvarModel::kAssembly ? 1 : 0;
}
