/*
 * measure_operator.cpp - the Measure operator and its links to the
 * measurement panel.
 */
#include "redline/measure/measure_operator.h"

#include <iterator>

#include "platform/nevraview/camera_move_handler.h"
#include "platform/nevraview/commands.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/scene_objects.h"
#include "platform/ui/keys.h"
#include "platform/ui/ui.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/operator_ids.h"
#include "redline/commands/delete_commands.h"
#include "redline/measure/measure_doc_data.h"
#include "redline/measure/measure_styles.h"
#include "redline/model/review_model.h"

namespace {

constexpr unsigned int kMeasureCursor = 302;
constexpr int32_t kMiddleButton = 2;
// The events asked for when the link subscribes; OnViewerEvent() ignores other kinds, so an event
// added here needs a branch there too.
int32_t const kOperatorEvents[] = {nevraview::kEventDocumentActivated};

} // namespace

/* What connects the panel and the operator's parts in both directions:
 * the engine's listener interfaces shown through the panel's views, and
 * the panel's listeners leading to the list, picker and calculator set. */
class EOpMeasure::PanelLinks : public EMeasureEntityListener,
                               public EMeasureFilterListener,
                               public EMeasureUnitsListener,
                               public EMeasureTextListener,
                               public MeasureListListener,
                               public MeasureFilterListener,
                               public MeasureUnitsListener {
public:
    // The operator owns this object and outlives it, so a plain back pointer is enough.
    explicit PanelLinks(EOpMeasure *op) : mOp(op) {}

    // Null while the operator has no panel or another document is active; the calls towards the
    // panel then do nothing.
    MeasurePanel *panel = nullptr;

    // The engine towards the panel.
    void AddName(EString const &name) override
    {
        if (panel)
            panel->AddItem(name);
    }
    void RemoveAt(int index) override
    {
        if (panel)
            panel->DeleteItem(index);
    }
    void Clear() override
    {
        if (panel)
            panel->ClearItems();
    }
    void SelectIndices(std::vector<int> const &indices) override
    {
        if (panel)
            panel->SetSelection(indices);
    }
    void ShowFilter(bool points, bool lines, bool faces, bool holes, bool circles) override
    {
        if (panel)
            panel->SetFilterChecks(points, lines, faces, holes, circles);
    }
    void EnableFilterChoices(bool points, bool lines, bool faces, bool holes, bool circles) override
    {
        if (panel)
            panel->SetFilterEnables(points, lines, faces, holes, circles);
    }
    void ShowUnits(int32_t units, int32_t angle_units) override
    {
        // The panel is given only two angle choices: 0 stays 0 and every other code becomes 1.
        if (panel)
            panel->SetUnits(units, angle_units == 0 ? 0 : 1);
    }
    // The panel has no precision chooser.
    void ShowPrecision(int32_t) override {}
    void ShowText(EString const &text) override
    {
        if (panel)
            panel->SetResultText(text);
    }

    // The panel towards the engine.
    void SelectionChanged(std::vector<int> const &rows) override
    {
        if (EMeasureEntityList *list = mOp->EntityList())
            list->SelectIndices(rows);
    }
    void DeleteItems(std::vector<int> const &rows) override
    {
        // RemoveIndices() does not report back through RemoveAt(), because the panel removes its
        // own rows; reporting would delete rows twice.
        if (EMeasureEntityList *list = mOp->EntityList())
            list->RemoveIndices(rows);
    }
    void FilterChanged(bool points, bool lines, bool faces, bool holes, bool circles) override
    {
        if (EMeasurePicker *picker = mOp->Picker())
            picker->SetFilter(points, lines, faces, holes, circles);
    }
    void UnitsChanged(int length_index, int angle_index) override
    {
        EMeasureCalculatorSet *calculators = mOp->Calculators();
        if (!calculators || !mOp->mStyles)
            return;
        // An entry not chosen keeps the units in use.
        int32_t const units = length_index >= 0 ? length_index : mOp->mStyles->UnitsCode();
        // With length_index 2 and angle_index -1, the length units become 2 and the angle units
        // stay as they are.
        int32_t const angle = angle_index >= 0 ? angle_index : mOp->mStyles->AngleUnitCode();
        calculators->SetUnits(units, angle);
    }

private:
    EOpMeasure *mOp;
};

EOpMeasure::EOpMeasure(EMeasureDocData *data, MeasurePanel *panel)
    : EOpEventDispatcher(data ? data->Document() : nullptr, true),
      mEventLink(CurrentEventSource(), &EOpMeasure::OnViewerEvent, this, true), mPanel(panel), mData(data),
      mScene(data ? data->Scene() : nullptr)
{
    // Made before AttachPanel() is called, which hands this object out as the listener for every
    // connection.
    mLinks = std::make_unique<PanelLinks>(this);

    // One handler serves middle button drags, keys and the wheel. It is registered by plain
    // pointer and owned here, so the destructor takes it out of all three before freeing it.
    mCamera = std::make_unique<ECameraMoveMouseHandler>(GetDocument());
    AddDragHandler(kMiddleButton, mCamera.get());
    AddKeyPressHandler(mCamera.get());
    AddMouseWheelHandler(mCamera.get());

    if (mData)
        mData->Activate(this);

    mStyles = mData ? mData->StyleSet() : nullptr;
    mPicker = std::make_unique<EMeasurePicker>(mData);
    mResults = std::make_unique<EMeasureResultGroup>(mData, mData ? mData->Segments().Results() : EDbEnSegment());
    // The results, the calculators and the list are built in this order because each is handed a
    // plain pointer to the one before; the destructor releases them in reverse.
    mCalculators.reset(RegisterMeasureCalculators(mResults.get(), mData));
    mEntities = std::make_unique<EMeasureEntityList>(mCalculators.get(), mScene, mStyles);

    // Attached before refreshing, since RefreshPanel() reaches the panel only through the
    // listeners set here.
    AttachPanel(mPanel);
    RefreshPanel();

    // Set anew for each operator, so that a value left by an earlier one does not persist: true
    // for a drawing scene, false for other types and without a scene.
    if (mStyles)
        mStyles->pickSettings.pick2D = mScene && mScene->GetActiveType() == EScnScene::kDrawing;

    SetCursor(EMouseCursor(kMeasureCursor, RedlineResources()));
}

EOpMeasure::~EOpMeasure()
{
    // Another document's operator may have taken the panel meanwhile:
    // only this operator's own links are cut.
    if (mPanel && mPanel->ListListener() == ListListener())
        mPanel->SetListeners(nullptr, nullptr, nullptr);
    // Cut before the list is cleared below. Clear() notifies its listener, and the panel may by
    // now show another operator's rows, which would be emptied.
    mLinks->panel = nullptr;

    bool const had_candidate = mCandidate != nullptr;
    mCandidate.reset();
    // Clear() re-evaluates through the calculators, so it must run while they and the result group
    // still exist.
    bool const had_entities = mEntities->Clear();
    if ((had_entities || had_candidate) && mScene)
        mScene->UpdateDisplay(true);

    mEntities.reset();
    mCalculators.reset();
    mResults.reset();
    mPicker.reset();

    // Another operator may already be bound to the same data; deactivating then would unbind that
    // one.
    if (mData && mData->boundOperator == this)
        mData->Deactivate();

    RemoveDragHandler(kMiddleButton, mCamera.get());
    RemoveKeyPressHandler(mCamera.get());
    RemoveMouseWheelHandler(mCamera.get());
    mCamera.reset();
}

// All three are the same object seen through different interfaces. The destructor compares the
// panel's list listener with this one to tell whether the panel is still this operator's.
MeasureListListener *EOpMeasure::ListListener() { return mLinks.get(); }
MeasureFilterListener *EOpMeasure::FilterListener() { return mLinks.get(); }
MeasureUnitsListener *EOpMeasure::UnitsListener() { return mLinks.get(); }

void EOpMeasure::SetIsCurrentOperator(bool current)
{
    if (mPanel && mPanel->GetWindow() != platform::kNullHandle)
        platform::ui::invalidate_rect(mPanel->GetWindow(), nullptr, true);
    EOpEventDispatcher::SetIsCurrentOperator(current);
}

int32_t EOpMeasure::GetOperatorID() { return MeasureOperatorId(); }

void EOpMeasure::Redraw()
{
    if (mScene)
        mScene->UpdateDisplay(true);
}

int EOpMeasure::OnNoButtonDownAndMove(NevraEventInfo &event)
{
    EGeoPoint const p(event.window_point[0], event.window_point[1], event.window_point[2]);
    bool redraw = false;
    // Result labels take precedence over geometry: while one is under the cursor nothing is
    // picked, and a candidate held from before is dropped below.
    EMeasureResultDisplay *label = EMeasurePicker::ResultLabelAt(mScene, mResults.get(), p);
    if (label != mHoveredLabel) {
        redraw = true;
        if (mHoveredLabel)
            mHoveredLabel->SetHover(false);
        mHoveredLabel = label;
        if (mHoveredLabel)
            mHoveredLabel->SetHover(true);
    }
    std::unique_ptr<EMeasureEntity> pick;
    if (!label && mPicker)
        pick.reset(mPicker->Pick(p));
    // Still over the same entity: the existing candidate stays, with its hover style, and only
    // takes over the new pick point. No redraw is needed for that.
    if (mCandidate && pick && mCandidate->IsEqual(pick.get())) {
        mCandidate->TakePickPoint(*pick);
    } else {
        redraw = true;
        mCandidate = std::move(pick);
        if (mCandidate && mStyles) {
            mCandidate->SetOnTop(true);
            mCandidate->SetStyle(mStyles->Selection(EMeasureStyleSet::kHover));
        }
    }
    if (redraw)
        Redraw();
    return 1;
}

int EOpMeasure::OnLButtonDown(NevraEventInfo &event)
{
    EGeoPoint const p(event.window_point[0], event.window_point[1], event.window_point[2]);
    // A press on a label starts a drag and ends here, so it neither adds an entity nor clears the
    // list.
    if (mHoveredLabel) {
        mHoveredLabel->BeginDrag(p);
        return 1;
    }
    if (mCandidate) {
        // The hover look is undone before the entity is listed. In the list, being on top means
        // selected, so an entity left on top would be removed by the Delete key.
        mCandidate->SetOnTop(false);
        if (mStyles)
            mCandidate->SetStyle(mStyles->Selection(EMeasureStyleSet::kBase));
        // The list takes ownership and may delete the entity at once, when it equals a listed one;
        // it must not be used after this call.
        mEntities->Add(mCandidate.release());
        Redraw();
        return 1;
    }
    // A press on empty space drops all picks; Clear() returns false for an empty list, which saves
    // the redraw.
    if (mEntities->Clear())
        Redraw();
    return 1;
}

int EOpMeasure::OnLButtonDownAndMove(NevraEventInfo &event)
{
    EGeoPoint const p(event.window_point[0], event.window_point[1], event.window_point[2]);
    if (mHoveredLabel && mHoveredLabel->DragTo(p))
        Redraw();
    return 1;
}

int EOpMeasure::OnLButtonUp(NevraEventInfo &)
{
    // Forgetting the label ends the hover along with the drag; the next move without a button
    // looks it up again and restores the highlight.
    if (mHoveredLabel) {
        mHoveredLabel->EndDrag();
        bool const changed = mHoveredLabel->SetHover(false);
        mHoveredLabel = nullptr;
        if (changed)
            Redraw();
    }
    return 1;
}

bool EOpMeasure::DropHover()
{
    bool changed = mCandidate != nullptr;
    mCandidate.reset();
    if (mHoveredLabel) {
        // SetHover() stands first so that it runs even when changed is already true; the other way
        // round, || would skip it and leave the label highlighted.
        changed = mHoveredLabel->SetHover(false) || changed;
        mHoveredLabel = nullptr;
    }
    return changed;
}

int EOpMeasure::OnMButtonDown(NevraEventInfo &event)
{
    // Hover is dropped before the event goes on to the camera handler, since moving the camera
    // changes what lies under the cursor.
    DropHover();
    return EOpEventDispatcher::OnMButtonDown(event);
}

int EOpMeasure::OnKeyDown(NevraEventInfo &event)
{
    if (event.key == platform::ui::kKeyDelete) {
        if (mEntities->RemoveSelected())
            Redraw();
        return 1;
    }
    if (event.key == platform::ui::kKeyEscape) {
        // Escape works in two stages: with entities listed it only clears them, and on an empty
        // list it ends the operator.
        if (mEntities->Count() > 0) {
            mEntities->Clear();
            Redraw();
            mHoveredLabel = nullptr;
            return 1;
        }
        // Ends this operator from inside its own handler: the operator
        // manager defers the deletion until the event is done.
        ECmdSwitchMeasureOperator command(GetDocument(), false);
        if (CommandRunner *runner = CurrentCommandRunner())
            runner->Execute(&command);
        return 1;
    }
    return EOpEventDispatcher::OnKeyDown(event);
}

int EOpMeasure::OnMouseWheel(NevraEventInfo &event)
{
    // The camera moves first, and then the hover is worked out again at the same window point,
    // which may now lie over something else. The caller gets the result of the wheel handling, not
    // of the hover update.
    int const result = EOpEventDispatcher::OnMouseWheel(event);
    OnNoButtonDownAndMove(event);
    return result;
}

void EOpMeasure::ShowPickedEntities(bool hide)
{
    // The argument means hide, opposite to the method's name: true makes the listed entities and
    // the candidate invisible. They stay listed, and false shows them again.
    for (EMeasureEntity *entity : mEntities->Entities())
        entity->Show(!hide);
    if (mCandidate)
        mCandidate->Show(!hide);
}

void EOpMeasure::AttachPanel(MeasurePanel *panel)
{
    // With null the engine side is disconnected, but the old panel's listeners are left alone, as
    // they may already belong to another operator. mPanel is not changed either, so the panel can
    // be attached again later.
    mLinks->panel = panel;
    if (panel)
        panel->SetListeners(mLinks.get(), mLinks.get(), mLinks.get());
    mEntities->SetListener(panel ? mLinks.get() : nullptr);
    mPicker->SetFilterListener(panel ? mLinks.get() : nullptr);
    mCalculators->SetUnitsListener(panel ? mLinks.get() : nullptr);
    mCalculators->SetTextListener(panel ? mLinks.get() : nullptr);
}

void EOpMeasure::RefreshPanel()
{
    // A listener is present only while a panel is attached, so a detached operator skips this
    // part.
    if (EMeasureFilterListener *filter = mPicker->FilterListener()) {
        EMeasurePickSettings const &s = mPicker->Settings();
        filter->ShowFilter(s.points, s.lines, s.faces, s.holes, s.circles);
        // Points, lines and circles can be chosen for any document; faces need 3D data and holes
        // need a document that has holes.
        filter->EnableFilterChoices(true, true, mData && mData->Has3DData(), mData && mData->HasHoles(), true);
    }
    if (EMeasureUnitsListener *units = mCalculators->UnitsListener()) {
        if (mStyles) {
            units->ShowUnits(mStyles->UnitsCode(), mStyles->AngleUnitCode());
            units->ShowPrecision(mStyles->Precision());
        }
    }
    mCalculators->ComposeText();
    mCalculators->Show(true);
    // Comes with its own check: without a listener Republish() returns at once and uses up no
    // names.
    mEntities->Republish();
}

void EOpMeasure::OnViewerEvent(EAppEvent *event, int kind, void *context)
{
    // The operator comes back as the context pointer given to the event link in the constructor.
    auto *op = static_cast<EOpMeasure *>(context);
    if (!op)
        return;
    // Subscribing runs while the operator is made and unsubscribing while
    // it goes: only the link itself may be touched then.
    if (kind == ViewerEventListener::kSubscribe || kind == ViewerEventListener::kUnsubscribe) {
        op->mEventLink.Subscription(kind, kOperatorEvents, std::size(kOperatorEvents));
        return;
    }
    // The list is tested because an event can find the operator without one, and AttachPanel()
    // uses it unchecked.
    if (!event || event->Id() != nevraview::kEventDocumentActivated || !op->mEntities)
        return;
    // Operators of several documents share one panel. The one whose document became active
    // connects and fills it again; the others disconnect, so that their later changes do not reach
    // it.
    if (event->Payload<EDocument *>() == op->GetDocument()) {
        op->AttachPanel(op->mPanel);
        op->RefreshPanel();
    } else {
        op->AttachPanel(nullptr);
    }
}
