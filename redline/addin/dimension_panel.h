/*
 * dimension_panel.h - the floating panel of the Dimension tool, one per
 * document: a modeless dialog owned by the frame window that shows the
 * tool's picks and values.
 *
 * Runs on the viewer's GUI thread.
 */
#pragma once

#include "platform/base/export.h"

#include "platform/base/handle_table.h"

class EDocument;
class ViewerFrame;

class REDLINE_EXPORT DimensionPanel {
public:
    explicit DimensionPanel(EDocument *document) : mDocument(document) {}
    /* Destroys the panel's window when it exists. */
    ~DimensionPanel();
    DimensionPanel(const DimensionPanel &) = delete;
    DimensionPanel &operator=(const DimensionPanel &) = delete;

    /* Shows the panel: makes its window from the resource library's
     * template 360, owned by the frame's window, when it has none (the
     * window the panel has is shown again instead of a second one), then
     * places it beside the frame's current side-panel tab (230 pixels left
     * of the tab's right edge, 31 below its top, 20 pixels taller than
     * its client area) and titles it with string 356. Answers the window,
     * kNullHandle when it cannot be made. */
    platform::Handle Show(ViewerFrame *frame);

    platform::Handle GetWindow() const { return mWindow; }
    EDocument *Document() const { return mDocument; }

private:
    EDocument *mDocument;
    platform::Handle mWindow = platform::kNullHandle;
};
