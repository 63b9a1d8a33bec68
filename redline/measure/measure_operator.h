/*
 * measure_operator.h - the Measure operator: takes the mouse and keys
 * while the user measures. Hovering shows the measurable entity under the
 * pointer (or the result label under it); a left click adds that entity
 * to the list (a second click on the same one takes it out again), clicks
 * on nothing clear the list, a label can be dragged; Delete removes the
 * entities selected in the measurement panel's list, Escape clears the
 * list and, on an empty list, switches the Measure tool off. The middle
 * button and the wheel move the camera.
 *
 * The operator owns the picker, the entity list, the calculator set with
 * its result labels; the document's measure data (measure_doc_data.h)
 * outlives it. The measurement panel is optional: the operator connects
 * the panel's views to its parts and the panel's listeners to its list,
 * picker and calculator set, and takes the panel from another document's
 * operator when its own document becomes active again (viewer event 101).
 *
 * GUI thread only.
 */
#pragma once

#include <memory>
#include <vector>

#include "platform/base/export.h"
#include "platform/nevraview/event_dispatcher.h"
#include "redline/addin/measure_tab.h"
#include "redline/addin/viewer_event_listener.h"
#include "redline/measure/measure_calculators.h"
#include "redline/measure/measure_entity_list.h"
#include "redline/measure/measure_picker.h"
#include "redline/measure/measure_result_display.h"

class ECameraMoveMouseHandler;
class EMeasureDocData;
class EMeasureStyleSet;
class EScnScene;

class REDLINE_EXPORT EOpMeasure : public EOpEventDispatcher {
public:
    /* An operator measuring data's document, showing its lists and texts
     * in panel (may be none); binds itself to data, which must be the
     * document's. */
    EOpMeasure(EMeasureDocData *data, MeasurePanel *panel);
    ~EOpMeasure() override;

    void SetIsCurrentOperator(bool current) override;
    int32_t GetOperatorID() override;
    bool NeedsCleanState() override { return true; }
    int OnLButtonDown(NevraEventInfo &event) override;
    int OnLButtonUp(NevraEventInfo &event) override;
    int OnLButtonDownAndMove(NevraEventInfo &event) override;
    int OnMButtonDown(NevraEventInfo &event) override;
    int OnNoButtonDownAndMove(NevraEventInfo &event) override;
    int OnKeyDown(NevraEventInfo &event) override;
    int OnMouseWheel(NevraEventInfo &event) override;

    /* Shows (hide false) or hides the graphics of every listed entity and
     * of the hover candidate. */
    void ShowPickedEntities(bool hide);
    /* Connects the operator's parts with panel, or disconnects them from
     * any panel (none). */
    void AttachPanel(MeasurePanel *panel);
    /* Sends the panel the filter, units, result text, labels and names. */
    void RefreshPanel();

    EMeasureEntityList *EntityList() const { return mEntities.get(); }
    EMeasureCalculatorSet *Calculators() const { return mCalculators.get(); }
    EMeasureResultGroup *ResultGroup() const { return mResults.get(); }
    EMeasurePicker *Picker() const { return mPicker.get(); }
    EMeasureEntity *HoverCandidate() const { return mCandidate.get(); }
    EMeasureResultDisplay *HoveredLabel() const { return mHoveredLabel; }
    MeasurePanel *Panel() const { return mPanel; }

    /* The panel's listeners that lead to this operator's list, picker and
     * calculator set. */
    MeasureListListener *ListListener();
    MeasureFilterListener *FilterListener();
    MeasureUnitsListener *UnitsListener();

private:
    class PanelLinks;

    static void OnViewerEvent(EAppEvent *event, int kind, void *context);
    /* Whether the display changed. */
    bool DropHover();
    void Redraw();

    ViewerEventListener mEventLink;
    MeasurePanel *mPanel;
    EMeasureDocData *mData;
    EScnScene *mScene;
    EMeasureStyleSet *mStyles = nullptr;
    std::unique_ptr<EMeasurePicker> mPicker;
    std::unique_ptr<EMeasureResultGroup> mResults;
    std::unique_ptr<EMeasureCalculatorSet> mCalculators;
    std::unique_ptr<EMeasureEntityList> mEntities;
    std::unique_ptr<EMeasureEntity> mCandidate;
    EMeasureResultDisplay *mHoveredLabel = nullptr;
    std::unique_ptr<ECameraMoveMouseHandler> mCamera;
    std::unique_ptr<PanelLinks> mLinks;
};
