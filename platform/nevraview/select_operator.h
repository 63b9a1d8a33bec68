/*
 * select_operator.h - the viewer's own tool, the one a document's view
 * works with whenever no other tool is on its operator stack.
 *
 * It is an event dispatcher that announces itself (event 202), so that
 * the handler sets of the add-ins (the markup and stamp edit handlers)
 * join it and the markup already in the document can be pointed at,
 * selected, dragged, edited, deleted and given its context menu. The
 * camera stays usable through a camera-move handler: the middle button
 * drags it, the wheel zooms, the arrow keys, Page Up, Page Down and Home
 * move it (camera_move_handler.h), and a left drag that no add-in handler
 * takes (one that starts over no markup) orbits it. Its left-button drag
 * handler is added after the announcement, so the add-ins' handlers are
 * offered the drag first.
 *
 * GUI thread only.
 */
#pragma once

#include <memory>

#include "platform/base/export.h"
#include "platform/nevraview/event_dispatcher.h"

class ECameraMoveMouseHandler;

class PLATFORM_EXPORT EOpViewerSelect : public EOpEventDispatcher {
public:
    /* The tool of document's view (null in tests: it then moves nothing). */
    explicit EOpViewerSelect(EDocument *document);
    ~EOpViewerSelect() override;

    /* The operator id every EOpViewerSelect answers, taken once from
     * GetNextOperatorID. */
    static int32_t OperatorId();
    int32_t GetOperatorID() override;

    /* Becoming current announces the dispatcher (the first time) and then
     * adds the left-drag orbit after the handlers the announcement
     * brought. */
    void SetIsCurrentOperator(bool current) override;

private:
    std::unique_ptr<ECameraMoveMouseHandler> mCamera;
};
