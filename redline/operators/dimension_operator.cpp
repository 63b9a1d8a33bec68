/*
 * dimension_operator.cpp - the Dimension tool's operator: clicks, drags,
 * keys and the context menu handed to the dimension being made or the one
 * selected, the value-text dialog, and the filing of finished dimensions
 * into the comment when the operator ends.
 */
#include "redline/operators/dimension_operator.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/camera_move_handler.h"
#include "platform/nevraview/commands.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/events.h"
#include "platform/nevraview/frame.h"
#include "platform/nevrautils/EContextMenu.h"
#include "platform/nevrautils/EMouseCursor.h"
#include "platform/nevrautils/FontUtils.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "platform/ui/keys.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/comment_activation.h"
#include "redline/addin/document_data.h"
#include "redline/addin/operator_ids.h"
#include "redline/commands/delete_commands.h"
#include "redline/commands/dialog_text.h"
#include "redline/dimension/dimension_commands.h"
#include "redline/dimension/dimension_shapes.h"
#include "redline/dimension/pair_result.h"
#include "redline/dimension/pick_item.h"
#include "redline/draw/markup_text.h"
#include "redline/model/review_model.h"
#include "redline/operators/dimension_hole_markers.h"

namespace {

// OnViewerEvent passes this one list for both subscribing and unsubscribing, so the two stay
// matched. An event added here also needs a branch there.
int32_t const kOperatorEvents[] = {nevraview::kEventViewScaleChanged, nevraview::kEventDocumentActivated,
                                   nevraview::kEventCommentDeleted};

constexpr int32_t kMiddleButton = 2;
/* The delete-dimension command and its menu label. */
constexpr int32_t kDeleteDimensionCommand = 33055;

// The id is taken by reference because the event receives its address: it must be that of the
// caller's constant, not of a local copy. Without an event source nothing is sent.
void send_event(int32_t const &id)
{
    if (ViewerEventSource *source = CurrentEventSource()) {
        EAppEvent event(&id, nullptr);
        source->Send(&event);
    }
}

// The payload's type is deduced from the argument and a receiver asks for it by type, as
// OnViewerEvent does with Payload<EDocument *>(). Callers therefore cast enums to int32_t first.
template <typename T>
void send_event(int32_t const &id, T const &payload)
{
    if (ViewerEventSource *source = CurrentEventSource()) {
        EAppEvent event(&id, nullptr, payload);
        source->Send(&event);
    }
}

// The callers build their commands on the stack, so a command lives only until this call returns.
// Without a runner it is executed directly.
void run(ECommand *command)
{
    if (CommandRunner *runner = CurrentCommandRunner())
        runner->Execute(command);
    else
        command->Execute();
}

// An invalid key is skipped before anything is opened, so the open and close calls stay paired.
void set_selectability(ITolvarManager *m, TC_Key key, char const *selectability)
{
    if (!TolvarUtils::IsValidSegmentKey(key))
        return;
    m->TC_Open_Segment_By_Key(key);
    m->TC_Set_Selectability(selectability);
    m->TC_Close_Segment();
}

bool is_null_shape(EDimension const *dimension)
{
    return !dimension || !dimension->shape || dimension->shape->isNull;
}

} // namespace

// The manager comes first because each EDimension is built on it. The camera handler is registered
// by raw pointer for middle drags, keys and the wheel while mCamera keeps ownership, so the
// destructor has to take it off again. Pick switches, units and hole markers are set up before the
// first mouse event can arrive.
EOpDimension::EOpDimension(TC_Key comment, RedlineAddIn *addin, EDocument *document)
    : EOpEventDispatcher(document, true), mEventLink(CurrentEventSource(), &EOpDimension::OnViewerEvent, this, true),
      mAddIn(addin)
{
    TolvarView *view = document ? document->GetView() : nullptr;
    mManager = std::make_unique<EDimensionMgr>(view);

    mCamera = std::make_unique<ECameraMoveMouseHandler>(document);
    AddDragHandler(kMiddleButton, mCamera.get());
    AddKeyPressHandler(mCamera.get());
    AddMouseWheelHandler(mCamera.get());

    mCurrent = new EDimension(mManager.get());
    ClearValueIfNotAllowed();
    mManager->Init(mCurrent);
    ApplyPickSwitches();
    AnnounceUnits();
    PrepareHoleMarkers(true);

    mCommentKey = comment;
    SetCursor(EMouseCursor(kDimensionCursor, RedlineResources()));
    // Without an open comment there is no font to take over: the
    // manager's own stays.
    ITolvarManager *m = TolvarUtils::Manager();
    // The font is read only if the comment sets one; otherwise the string stays empty and the
    // manager's font is left alone.
    if (m && TolvarUtils::IsValidSegmentKey(mCommentKey)) {
        EString font;
        m->TC_Open_Segment_By_Key(mCommentKey);
        if (m->TC_Show_Existence("text font"))
            m->TC_Show_Text_Font(font);
        m->TC_Close_Segment();
        if (!font.IsEmpty())
            mManager->SetTextFont(EFontMapper::FixQuotesOnFontString(font));
    }
}

// The order matters: the dialog goes first, then the selection is cleared, and FileDimensions
// moves the finished dimensions into the comment before the scene's "measurements" segment is
// deleted with whatever is left in it. The manager is used throughout and so must outlive these
// steps.
EOpDimension::~EOpDimension()
{
    delete mDialog;
    mDialog = nullptr;
    SelectDimensionByNumber(-1);
    FileDimensions();

    delete mCurrent;
    mCurrent = nullptr;
    ITolvarManager *m = TolvarUtils::Manager();
    if (m) {
        // OpenSegment leaves a segment open on the graphics manager; the close below belongs to
        // it.
        mManager->OpenSegment();
        mManager->DeleteAll();
        m->TC_Control_Update(".", "redraw everything");
        m->TC_Close_Segment();
    }

    send_event(nevraview::kEventDimensionPanel, false);

    TolvarView *view = mManager->view;
    if (view && m) {
        m->TC_Open_Segment_By_Key(view->GetSceneKey());
        if (TolvarUtils::SegmentExists("measurements"))
            m->TC_Delete_Segment("measurements");
        m->TC_Close_Segment();
    }
    PrepareHoleMarkers(false);
    if (view)
        view->Update();
    // The handlers are raw pointers to mCamera, so they are taken off before the unique_ptr frees
    // the object.
    RemoveDragHandler(kMiddleButton, mCamera.get());
    RemoveKeyPressHandler(mCamera.get());
    RemoveMouseWheelHandler(mCamera.get());
}

// Works in two passes: the first collects the keys of the finished dimensions under the manager's
// segment, the second moves each into the comment. Keys are kept instead of paths because a move
// changes the path. Nothing is filed after a cancelled text dialog, or without a view or graphics
// manager.
void EOpDimension::FileDimensions()
{
    ITolvarManager *m = TolvarUtils::Manager();
    if (mCancelled || !mManager->view || !m)
        return;
    mManager->ReleaseAll();
    mManager->SetTextFont(EString(""));

    // The finished dimensions: segments right below "measurements" that
    // carry a record.
    std::vector<TC_Key> finished;
    mManager->OpenSegment();
    std::vector<std::string> paths;
    {
        // The paths are gathered before any segment is opened, so the loop below runs outside the
        // search.
        EString path;
        m->TC_Begin_Segment_Search("...");
        while (m->TC_Find_Segment(path))
            paths.emplace_back(path.GetAsUTF8());
        m->TC_End_Segment_Search();
    }
    for (std::string const &path : paths) {
        TC_Key const key = m->TC_KOpen_Segment(path.c_str());
        m->TC_UnSet_Selectability();
        EString result;
        TolvarUtils::GetUserOption("result", result);
        m->TC_Close_Segment();
        EString parent;
        // Piece -2 is the last but one: ".../measurements/dimensionnum3" gives "measurements" and
        // qualifies, while a segment deeper inside gives "dimensionnum3" and is passed over.
        m->TC_Parse_String(path.c_str(), "/", -2, parent);
        if (parent == "measurements" && !result.IsEmpty())
            finished.push_back(key);
    }
    m->TC_Close_Segment();
    if (finished.empty())
        return;

    // Only now, with something to file, is a comment made when none is
    // open.
    if (mCommentKey == -1)
        mCommentKey = CreateCommentWithView(mManager->view);
    if (!TolvarUtils::IsValidSegmentKey(mCommentKey))
        return;

    m->TC_Open_Segment_By_Key(mCommentKey);
    for (TC_Key key : finished) {
        // Each dimension gets a "measurements" segment of its own, so an existing one is first
        // renamed to the lowest free number. With two dimensions and an empty comment, the first
        // goes into "measurements", is renamed "measurements0" when the second comes, and the
        // second ends up in "measurements".
        if (TolvarUtils::SegmentExists("measurements")) {
            char name[64];
            for (int i = 0;; ++i) {
                std::snprintf(name, sizeof name, "measurements%d", i);
                if (!TolvarUtils::SegmentExists(name))
                    break;
            }
            m->TC_Rename_Segment("measurements", name);
        }
        m->TC_Open_Segment("measurements");
        m->TC_Set_Visibility("polygons=off, markers=off, images=off, cutting planes=off, lines=on, edges=on, "
                             "lights=off, text=on, string cursors=off, windows=off");
        m->TC_Move_By_Key(key, ".");
        m->TC_Close_Segment();
        TakeCommentColour(key);
    }
    if (TolvarModel *model = mManager->view->GetTolvarModel()) {
        model->SetModified(0, true);
        model->SetModified(1, true);
    }
    m->TC_Control_Update(".", "redraw everything");
    m->TC_Close_Segment();
}

int32_t EOpDimension::GetOperatorID()
{
    return DimensionOperatorId();
}

// Static callback; the operator comes back as the context given to mEventLink. The subscribe and
// unsubscribe kinds are answered before the event is looked at. The link is made before the
// constructor fills mManager, hence the check for it.
void EOpDimension::OnViewerEvent(EAppEvent *event, int kind, void *context)
{
    auto *op = static_cast<EOpDimension *>(context);
    if (!op)
        return;
    if (kind == ViewerEventListener::kSubscribe || kind == ViewerEventListener::kUnsubscribe) {
        op->mEventLink.Subscription(kind, kOperatorEvents, std::size(kOperatorEvents));
        return;
    }
    if (!event || !op->mManager)
        return;
    int32_t const id = event->Id();
    if (id == nevraview::kEventViewScaleChanged) {
        op->mManager->UpdateScale(op->mCurrent);
    } else if (id == nevraview::kEventDocumentActivated) {
        EDocument *document = event->Payload<EDocument *>();
        if (document && document->GetView() == op->mManager->view)
            op->AnnounceState();
    } else if (id == nevraview::kEventCommentDeleted) {
        // With -1 here, FileDimensions makes a new comment if it has something to file.
        op->mCommentKey = -1;
    }
}

void EOpDimension::AnnounceState()
{
    AnnounceUnits();
    if (mSelected)
        AnnounceSelectedDimension();
    else
        AnnounceNoDimension();
}

void EOpDimension::AnnounceUnits()
{
    send_event(nevraview::kEventDimensionUnits1, mManager->units);
    send_event(nevraview::kEventDimensionUnits2, mManager->angleUnit);
}

// Sends only what the selected dimension already has: a pick's kind once that pick exists, the
// values once there is a pair. For an angle shape its own value goes along, otherwise null.
void EOpDimension::AnnounceSelectedDimension()
{
    if (!mSelected || !IsMeasuringAllowed())
        return;
    if (mSelected->firstPick)
        send_event(nevraview::kEventDimensionFirstPick, int32_t(mSelected->firstPick->kind));
    if (mSelected->secondPick)
        send_event(nevraview::kEventDimensionSecondPick, int32_t(mSelected->secondPick->kind));
    if (mSelected->pair) {
        auto *angle = dynamic_cast<EAngleDimShape *>(mSelected->shape);
        SendValueEvents(*mSelected->pair, angle ? &angle->value : nullptr);
    }
}

void EOpDimension::AnnounceNoDimension()
{
    send_event(nevraview::kEventViewer2014);
}

// The model decides; without a view or a model the answer is no.
bool EOpDimension::IsMeasuringAllowed() const
{
    TolvarView *view = mManager ? mManager->view : nullptr;
    TolvarModel *model = view ? view->GetTolvarModel() : nullptr;
    return model && model->GetMeasureOkay();
}

// Called after each new mCurrent is made, so that a dimension in a model that forbids measuring
// starts with a blank as its value text.
void EOpDimension::ClearValueIfNotAllowed()
{
    if (mCurrent && !IsMeasuringAllowed())
        mCurrent->SetValueText(EString(" "));
}

// The panel changes mSwitches through the reference PickSwitches() hands out, without telling the
// operator. They are therefore copied into the pick context again at each left press and each move
// without a button.
void EOpDimension::ApplyPickSwitches()
{
    EPickContext &context = mManager->pickContext;
    context.pickVertices = mSwitches.points;
    context.pickEdges = mSwitches.edges;
    context.pickFaces = mSwitches.faces;
    context.pickHolesFirst = mSwitches.holes;
}

// A press goes to the selected dimension first, or to the one being made once it has its first
// pick; if that one refuses it, the press selects what lies under the cursor. Before the first
// pick the order is reversed, so an existing dimension can be caught before a new one is begun.
// mSelected is read again after SelectDimensionAt because the selection may have changed.
int EOpDimension::OnLButtonDown(NevraEventInfo &event)
{
    ApplyPickSwitches();
    if (!mSelected) {
        if (mCurrent->firstPickDone) {
            if (!mCurrent->AddPick(event))
                SelectDimensionAt(event);
        } else {
            SelectDimensionAt(event);
            if (mSelected)
                mSelected->AddPick(event);
            else
                mCurrent->AddPick(event);
        }
    } else if (!mSelected->AddPick(event)) {
        SelectDimensionAt(event);
        if (!mSelected)
            mCurrent->AddPick(event);
    }
    if (mCurrent && mCurrent->IsComplete())
        AskDimensionText();
    return 1;
}

int EOpDimension::OnLButtonUp(NevraEventInfo &event)
{
    if (mSelected)
        mSelected->OnButtonUp(event);
    else if (mCurrent)
        mCurrent->OnButtonUp(event);
    return 1;
}

int EOpDimension::OnLButtonDownAndMove(NevraEventInfo &event)
{
    // The selected dimension has precedence over the one being made, and only a highlighted one
    // with a shape follows the drag.
    EDimension *dimension = mSelected ? mSelected : mCurrent;
    if (dimension && dimension->highlighted && dimension->shape)
        dimension->shape->OnDrag(event);
    return 1;
}

int EOpDimension::OnNoButtonDownAndMove(NevraEventInfo &event)
{
    ApplyPickSwitches();
    if (mSelected)
        mSelected->OnMouseMove(event);
    if (mCurrent)
        mCurrent->OnMouseMove(event);
    return 1;
}

int EOpDimension::OnRButtonDown(NevraEventInfo &event)
{
    // The two flags differ when just one pick is done; such a half-made dimension is dropped
    // before the menu's selection. With none or both done it is kept.
    if (mCurrent && mCurrent->firstPickDone != mCurrent->secondPickDone) {
        ResetDimension();
        mManager->Redraw();
    }
    SelectDimensionAt(event);
    if (!mSelected)
        return 0;
    EContextMenu menu;
    // A frame id of 0 means there is none, and the menu then uses the plain command number.
    int32_t const frame_id = FrameCommandId(mAddIn, kDeleteDimensionCommand);
    menu.AppendItem(ResourceString(kDeleteDimensionCommand),
                    static_cast<unsigned int>(frame_id != 0 ? frame_id : kDeleteDimensionCommand));
    ViewerFrame *frame = CurrentFrame();
    menu.DoPopupAtCurrentMousePosition(frame ? frame->GetWindow() : platform::kNullHandle);
    return 1;
}

// While a dimension is selected, every key ends here: Delete removes it, Escape deselects it,
// others do nothing. Otherwise keys other than Delete and Escape go on to the base class.
int EOpDimension::OnKeyDown(NevraEventInfo &event)
{
    bool const is_delete = event.key == platform::ui::kKeyDelete;
    bool const is_escape = event.key == platform::ui::kKeyEscape;
    if (mSelected) {
        if (is_delete)
            DeleteSelectedDimension();
        else if (is_escape)
            SelectDimensionByNumber(-1);
        return 1;
    }
    if (is_delete) {
        ResetDimension();
        return 1;
    }
    // Escape works in steps: with a first pick made it only drops the dimension being made, and
    // without one it runs the switch command.
    if (is_escape) {
        if (!mCurrent->firstPickDone) {
            ECmdSwitchMeasureOperator command(GetDocument(), true);
            run(&command);
        } else {
            ResetDimension();
        }
        return 1;
    }
    return EOpEventDispatcher::OnKeyDown(event);
}

// Turns the window position into a dimension number by hit testing and reading the number from the
// path: ".../dimensionnum12/..." gives 12. The first related hit with a number wins; if there is
// none, -1 clears the selection.
void EOpDimension::SelectDimensionAt(NevraEventInfo &event)
{
    TolvarView *view = mManager->view;
    if (!view)
        return;
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m)
        return;
    int32_t number = -1;
    float const *window = event.window_point;
    // The measurements are selectable only during this hit test. No return may be added before
    // they are switched off again below.
    set_selectability(m, mManager->measurementsKey, "everything=on");
    m->TC_Open_Segment_By_Key(view->GetViewKey());
    if (m->TC_Compute_Selection(".", ".", "v", window[0], window[1]) > 0) {
        EString path;
        do {
            m->TC_Show_Selection_Pathname(path);
            char const *text = path.GetAsUTF8();
            if (char const *found = text ? std::strstr(text, "/dimensionnum") : nullptr) {
                if (std::sscanf(found, "/dimensionnum%d", &number) == 1)
                    break;
                number = -1;
            }
        } while (m->TC_Find_Related_Selection());
    }
    m->TC_Close_Segment();
    set_selectability(m, mManager->measurementsKey, "everything=off");
    SelectDimensionByNumber(number);
}

// -1 means no dimension. No command runs when the selection would stay as it is.
void EOpDimension::SelectDimensionByNumber(int32_t number)
{
    if (number == -1 && !mSelected)
        return;
    if (mSelected && number == mSelected->number)
        return;
    ECmdSelectDimension command(GetDocument(), number);
    run(&command);
}

// A null shape has no value to ask for and is finished at once. Otherwise the operator registers
// as responder and the rest happens in SheetDialogDismissed.
void EOpDimension::AskDimensionText()
{
    if (is_null_shape(mCurrent)) {
        FinishDimension();
        return;
    }
    delete mDialog;
    mDialog = new EMarkupTextDialog(static_cast<int>(mCurrent->segmentKey), false, false, false, nullptr);
    mDialog->text = mCurrent->shape->GetValueText();
    mDialog->stripDegreeSigns = true;
    mDialog->AddResponder(this);
    // A dialog that cannot be launched is handled as a dismissed one that was not accepted, so it
    // is freed and the dimension finished by the same path.
    if (!LaunchSheetDialog(mDialog)) {
        mDialog->SetAccepted(false);
        SheetDialogDismissed(mDialog);
    }
}

void EOpDimension::SheetDialogDismissed(ESheetDialog *dialog)
{
    if (!dialog || dialog->GetSheetID() != EMarkupTextDialog::kSheetId)
        return;
    // The sheet id tested above makes this cast valid.
    auto *text_dialog = static_cast<EMarkupTextDialog *>(dialog);
    if (dialog->WasAccepted()) {
        EString text = GetDialogText(text_dialog);
        if (text.IsEmpty())
            text = " ";
        mCurrent->SetValueText(text);
        platform::Rect const &size = text_dialog->size;
        WriteWrapOptions(mCurrent->segmentKey, text_dialog->wordWrap, GetDialogWrapFormat(text_dialog), size.left,
                         size.top, size.right, size.bottom);
    } else {
        // This flag makes FileDimensions return at once, so nothing is filed when the operator
        // ends.
        mCancelled = true;
    }
    // The member is cleared before the delete, so the destructor cannot free the dialog a second
    // time.
    if (dialog == mDialog) {
        mDialog = nullptr;
        delete text_dialog;
    }
    FinishDimension();
}

// Hands mCurrent over to the manager's table under its number and puts a new dimension in its
// place before any command runs, so mCurrent is not left pointing at the finished one.
void EOpDimension::FinishDimension()
{
    EDimension *finished = mCurrent;
    mManager->dimensions[finished->number] = finished;
    mCurrent = new EDimension(mManager.get());
    ClearValueIfNotAllowed();
    if (ITolvarManager *m = TolvarUtils::Manager()) {
        mManager->OpenSegment();
        finished->StoreResult();
        finished->Show();
        m->TC_Close_Segment();
    }
    SelectDimensionByNumber(mCurrent->number);
    // After a null shape the tool stays with the new dimension; the switch command runs only for a
    // real one.
    if (!is_null_shape(finished)) {
        ECmdSwitchMeasureOperator command(GetDocument(), true);
        run(&command);
    }
}

// Throws away the picks made so far by replacing the dimension; mCurrent is valid again before the
// announcement goes out.
void EOpDimension::ResetDimension()
{
    delete mCurrent;
    mCurrent = new EDimension(mManager.get());
    ClearValueIfNotAllowed();
    AnnounceNoDimension();
}

void EOpDimension::SetDimensionUnits(int32_t units, int32_t angle_unit)
{
    ECmdSetDimensionUnits command(GetDocument(), units, angle_unit);
    run(&command);
}

// Only the number is passed on; the command finds the dimension through the document.
void EOpDimension::DeleteSelectedDimension()
{
    if (!mSelected)
        return;
    ECmdDeleteDimension command(GetDocument(), mSelected->number);
    run(&command);
}

// Without a manager the view is null and nothing happens. The constructor shows the markers, the
// destructor hides them, and the panel's hook can do either in between.
void EOpDimension::PrepareHoleMarkers(bool show)
{
    PrepareDimensionHoleMarkers(mManager ? mManager->view : nullptr, show);
}
