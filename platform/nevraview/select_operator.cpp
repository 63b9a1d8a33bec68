/*
 * select_operator.cpp - the viewer's own tool (see select_operator.h).
 */
#include "platform/nevraview/select_operator.h"

#include "platform/nevraview/camera_move_handler.h"

EOpViewerSelect::EOpViewerSelect(EDocument *document)
    : EOpEventDispatcher(document, true), mCamera(std::make_unique<ECameraMoveMouseHandler>(document))
{
    // The left button is left out here: its drag handler waits for SetIsCurrentOperator.
    AddDragHandler(kDispatchMiddle, mCamera.get());
    AddKeyPressHandler(mCamera.get());
    AddMouseWheelHandler(mCamera.get());
}

// The dispatcher is handed raw pointers to mCamera, which is destroyed before the base class, so
// the drags are removed in this body while the handler still exists.
EOpViewerSelect::~EOpViewerSelect()
{
    // A drag still under way ends before its handler goes.
    RemoveDragHandler(kDispatchLeft, mCamera.get());
    RemoveDragHandler(kDispatchMiddle, mCamera.get());
}

int32_t EOpViewerSelect::OperatorId()
{
    static int32_t const id = NevraOperator::GetNextOperatorID();
    return id;
}

int32_t EOpViewerSelect::GetOperatorID() { return OperatorId(); }

void EOpViewerSelect::SetIsCurrentOperator(bool current)
{
    // Swapping this call with the one below would offer the orbit a left drag on markup first.
    EOpEventDispatcher::SetIsCurrentOperator(current);
    if (current)
        AddDragHandler(kDispatchLeft, mCamera.get());
}
