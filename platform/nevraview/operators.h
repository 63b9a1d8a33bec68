/*
 * operators.h - interactive operators and the operator stack of a document.
 *
 * An operator is the tool that receives a view's mouse, keyboard, timer and
 * 3D-mouse events while it is current. Each document keeps a stack of them
 * in its EDocOperatorMgr: the top one is current. The manager owns every
 * operator handed to it and deletes it when the operator leaves the stack.
 *
 * Events reach operators on the viewer's GUI thread only.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/base/export.h"
#include "platform/nevrautils/EMouseCursor.h"

/* What an operator learns about one event. Points are three floats: the
 * pointer in window coordinates ("outer window": -1 to 1 across the
 * window), in world coordinates and in viewpoint coordinates, each
 * computed by the view from the pointer's pixel; the pixel itself (x, y
 * from the window's top left corner, z 0) follows them. */
struct NevraEventInfo {
    float window_point[3] = {0, 0, 0};
    float world_point[3] = {0, 0, 0};
    float viewpoint_point[3] = {0, 0, 0};
    int32_t timer_id = 0;     // timer events
    uint32_t key = 0;         // key events: the key code (platform/ui/keys.h)
    int32_t wheel_delta = 0;  // wheel events: signed notches times 120
    uint32_t flags = 0;       // buttons and modifier keys held (platform/ui's mouse bits)
    float pixel_point[3] = {0, 0, 0};
};

/* A 3D-mouse event: translation, rotation and the button concerned. */
struct Nevra3DXEventInfo {
    float translation[3] = {0, 0, 0};
    float rotation[3] = {0, 0, 0};
    int32_t button = 0;
};

/* The operator base. The 33 operations keep this order (callers and
 * derived operators rely on it); the destructor follows them. Every event
 * operation answers 1 when it handled the event; the base handles none. */
class PLATFORM_EXPORT NevraOperator {
public:
    /* A new operator with the id id (see GetNextOperatorID). */
    explicit NevraOperator(int32_t id = 0) : mOperatorId(id) {}
    NevraOperator(const NevraOperator &) = delete;
    NevraOperator &operator=(const NevraOperator &) = delete;

    virtual void SetIsCurrentOperator(bool current) { mIsCurrent = current; }
    virtual bool GetIsCurrentOperator() { return mIsCurrent; }
    virtual int32_t GetOperatorID() { return mOperatorId; }
    virtual bool IsCameraManipulator() { return false; }
    virtual bool NeedsCleanState() { return false; }
    virtual bool IsAddingGeometry() { return false; }
    virtual bool IsInkOperator() { return false; }
    virtual bool ConvertInkToPolylines() { return false; }
    virtual int OnMouseMove(NevraEventInfo &) { return 0; }
    virtual int OnMouseLeave(NevraEventInfo &) { return 0; }
    virtual int OnLButtonDown(NevraEventInfo &) { return 0; }
    virtual int OnLButtonUp(NevraEventInfo &) { return 0; }
    virtual int OnLButtonDblClk(NevraEventInfo &) { return 0; }
    virtual int OnLButtonDownAndMove(NevraEventInfo &) { return 0; }
    virtual int OnMButtonDown(NevraEventInfo &) { return 0; }
    virtual int OnMButtonUp(NevraEventInfo &) { return 0; }
    virtual int OnMButtonDblClk(NevraEventInfo &) { return 0; }
    virtual int OnMButtonDownAndMove(NevraEventInfo &) { return 0; }
    virtual int OnRButtonDown(NevraEventInfo &) { return 0; }
    virtual int OnRButtonUp(NevraEventInfo &) { return 0; }
    virtual int OnRButtonDblClk(NevraEventInfo &) { return 0; }
    virtual int OnRButtonDownAndMove(NevraEventInfo &) { return 0; }
    virtual int OnLRButtonDownAndMove(NevraEventInfo &) { return 0; }
    virtual int OnNoButtonDownAndMove(NevraEventInfo &) { return 0; }
    virtual int OnTimer(NevraEventInfo &) { return 0; }
    virtual int OnKeyDown(NevraEventInfo &) { return 0; }
    virtual int OnKeyUp(NevraEventInfo &) { return 0; }
    virtual int On3DXMotion(Nevra3DXEventInfo &) { return 0; }
    virtual int On3DXZero(Nevra3DXEventInfo &) { return 0; }
    virtual int On3DXButtonDown(Nevra3DXEventInfo &) { return 0; }
    virtual int On3DXButtonUp(Nevra3DXEventInfo &) { return 0; }
    virtual int OnMouseWheel(NevraEventInfo &) { return 0; }
    virtual bool AllowHyperlinkHighlight() { return true; }
    virtual ~NevraOperator();

    /* A new operator id at every call: 1, 2, 3 ... for the process (safe
     * from any thread). */
    static int32_t GetNextOperatorID();

    /* The pointer shape the view shows while this operator is current and
     * no handler has set one of its own (EDocUI_MouseCursor_Mgr); none
     * (the arrow) until set. */
    void SetCursor(EMouseCursor const &cursor) { mCursor = cursor; }
    EMouseCursor const &GetCursor() const { return mCursor; }

private:
    int32_t mOperatorId;
    EMouseCursor mCursor;
    bool mIsCurrent = false;
};

/* A document's operator stack. Owns every operator in it.
 *
 * Events reach operators inside an event scope (EventScope): an operator
 * that leaves the stack while a scope is open, also from inside its own
 * event, is off the stack at once but deleted only when the outermost
 * scope closes, so that the event it is in returns safely. */
class PLATFORM_EXPORT EDocOperatorMgr {
public:
    EDocOperatorMgr() = default;
    EDocOperatorMgr(const EDocOperatorMgr &) = delete;
    EDocOperatorMgr &operator=(const EDocOperatorMgr &) = delete;
    /* Deletes every operator, newest first. */
    virtual ~EDocOperatorMgr();

    /* Pushes op and makes it current (the previous one is told it is no
     * longer current); takes ownership. A null operator, or one already on
     * the stack, changes nothing. */
    virtual void SetOperator(NevraOperator *op);
    /* The current operator, or null. */
    virtual NevraOperator *GetOperator() const;
    /* Removes and deletes the current operator; the one below becomes
     * current. False when the stack is empty. */
    virtual bool ExitCurrentOperator();
    /* Removes and deletes every operator whose id is id; when the current
     * one was among them, the newest remaining becomes current. False when
     * none had that id. */
    virtual bool ExitOperator(int32_t id);
    /* Moves the newest operator whose id is id to the top and makes it
     * current; false when there is none. */
    virtual bool ActivateOperatorIfPresent(int32_t id);
    /* Deletes every operator, newest first. notify: each is told first that
     * it is no longer current. */
    virtual void ClearOperatorStack(bool notify);

    /* The operator whose destructor is running (it left the stack and the
     * manager is deleting it), or null. What an operator does on its way
     * out, such as the commands it runs to put its own state in order,
     * can still find it here although the stack no longer holds it. */
    NevraOperator *GetLeavingOperator() const { return mLeaving; }

    size_t Depth() const { return mStack.size(); }
    /* Whether an operator of id is on the stack, current or not. */
    bool HasOperator(int32_t id) const;
    /* Whether op itself is on the stack, current or not (another operator
     * of the same id, made after op went, is not op). */
    bool Holds(NevraOperator const *op) const;

    /* Holds back the deletion of operators that leave the stack while it
     * lives (scopes nest; the outermost one's end deletes them, oldest
     * leaver first). */
    class PLATFORM_EXPORT EventScope {
    public:
        explicit EventScope(EDocOperatorMgr *mgr);
        ~EventScope();
        EventScope(const EventScope &) = delete;
        EventScope &operator=(const EventScope &) = delete;

    private:
        EDocOperatorMgr *mMgr;
    };

private:
    void Restack(NevraOperator *previous);
    void Retire(NevraOperator *op);
    void DeleteRetired();
    void DeleteOperator(NevraOperator *op);

    std::vector<NevraOperator *> mStack;   // oldest first; owned
    std::vector<NevraOperator *> mRetired; // left during an event scope; owned
    int mEventDepth = 0;
    NevraOperator *mLeaving = nullptr;     // the one being deleted
};
