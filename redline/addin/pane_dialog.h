/*
 * pane_dialog.h - the dialog inside a side-panel tab: made from a dialog
 * template of the add-in's resource library as a child of the tab's
 * container window.
 *
 * A pane has the white look of the add-in's panes (it fills its client
 * area with white when its background is erased; the animation pane keeps
 * the dialog colour) and reflects its controls' messages back to them as
 * the reflected messages (message + kReflectOffset), so that coloured
 * labels and frames (colored_controls.h) and other self-drawing controls
 * answer for themselves. A pane of its own kind handles its messages first
 * (OnMessage).
 *
 * Runs on the viewer's GUI thread.
 */
#pragma once

#include "platform/base/export.h"

#include <cstdint>

#include "platform/base/handle_table.h"

/* Fills the window's client area with white, the panes' look; false when
 * the window cannot be painted. */
REDLINE_EXPORT bool PaintWindowWhite(platform::Handle window);

class REDLINE_EXPORT PaneDialog {
public:
    /* white: whether the pane paints its background white. */
    explicit PaneDialog(bool white);
    /* Destroys the dialog when it is still there. */
    virtual ~PaneDialog();
    PaneDialog(const PaneDialog &) = delete;
    PaneDialog &operator=(const PaneDialog &) = delete;

    /* Makes the dialog from template template_id of the resource library
     * as a modeless child of container; false when it cannot be made (then
     * there is no dialog). */
    bool Create(platform::Handle container, uint32_t template_id);
    /* The dialog, 0 when there is none (not made, or destroyed). */
    platform::Handle GetWindow() const { return mWindow; }

protected:
    /* The pane's own handling of a message of its dialog, before the pane
     * look and the reflection: true, with *result set, when handled. */
    virtual bool OnMessage(uint32_t message, uintptr_t wparam, intptr_t lparam, intptr_t *result);

private:
    static bool Proc(void *context, platform::Handle dialog, uint32_t message, uintptr_t wparam, intptr_t lparam,
                     intptr_t *result);

    bool mWhite;
    platform::Handle mWindow = platform::kNullHandle;
};
