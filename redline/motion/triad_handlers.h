/*
 * triad_handlers.h - the mouse and key handlers that make the move triad
 * interactive: the triad element under the mouse is highlighted, the arcs
 * and discs show when the mouse comes near the origin, and a drag on an
 * axis, a half arc or a quarter disc moves every selected component along
 * that axis, about it or in that plane.
 *
 * A drag previews one component transform command and, when it ends,
 * hands it to the document's command stack (one undoable entry); a
 * cancelled drag puts the components back and leaves the stack alone.
 * While a drag runs the dragged components wear the scene's
 * "compPosMoveStyle" under this handler set's own key (see-through and
 * unpickable, so that snapping finds the other components), which leaves
 * whatever colour or selectability a component has of its own untouched.
 *
 * Events sent with the document: 150 when a drag starts (the grabbed
 * element's constraint record), 151 after each accepted drag step, 152
 * when a drag ends or is cancelled, 182 before a snapped preview.
 *
 * One set per document, owned by its MoveComponentHandlers. GUI thread
 * only.
 */
#pragma once

#include "platform/base/export.h"

#include "platform/nevraview/event_dispatcher.h"

class ComponentDragStyle;
class ECmdTransformComponent;
class EDocument;
class ESel_Component_Selector;
class MoveTriad;
class MoveTriadOverlay;

class REDLINE_EXPORT TriadHandlers : public EKeyPressHandler,
                                     public EMouseMoveHandler,
                                     public EMouseClickHandler,
                                     public EMouseDragHandler {
public:
    TriadHandlers(EDocument *document, MoveTriadOverlay *overlay);
    /* A drag still under way is cancelled: the components go back. */
    ~TriadHandlers() override;

    bool OnMouseMove(NevraEventInfo &event, bool handled) override;
    bool OnClick(NevraEventInfo &event) override;
    bool OnDoubleClick(NevraEventInfo &event) override;
    bool OnKeyDown(NevraEventInfo &event) override;
    bool OnBeginDrag(NevraEventInfo &event) override;
    bool OnDrag(NevraEventInfo &event) override;
    bool OnCancelDrag() override;
    bool OnEndDrag(NevraEventInfo &event) override;

    /* The triad and element under the mouse (null and 0 for none). */
    MoveTriad *HoveredTriad() const { return mHoveredTriad; }
    int HoveredElement() const { return mHoveredElement; }
    /* Whether a drag is under way. */
    bool IsDragging() const { return mCommand != nullptr; }

private:
    /* Finds the triad element at the window point and tells the current
     * triad whether the mouse is near; true when the hovered pair changed. */
    bool HoverTest(NevraEventInfo const &event);
    bool FindElement(char const *kinds, float const window[3], MoveTriad *&triad, int &element) const;
    ComponentDragStyle *MakeStyle(MoveTriad *triad, int element) const;
    /* Puts the ghost style on the command's components, or takes it off. */
    void Ghost(bool on);
    /* Previews the command with the style's matrix; true when something
     * changed on screen. */
    bool PreviewStep();
    bool Finish(bool end);
    void SendEvent(int32_t const *id, void const *data) const;
    void RequestUpdate() const;

    EDocument *mDocument;
    MoveTriadOverlay *mOverlay;
    ESel_Component_Selector *mSelector;
    ECmdTransformComponent *mCommand = nullptr;
    ComponentDragStyle *mStyle = nullptr;
    MoveTriad *mHoveredTriad = nullptr;
    int mHoveredElement = 0;
    bool mDragging = false;
};
