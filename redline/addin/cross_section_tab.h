/*
 * cross_section_tab.h - the pane of the cross-section tab: the section
 * toggle, the three axis planes, the picked plane, the side flip, the
 * cutting grid, the cut faces and the look along the plane's normal.
 *
 * The pane keeps no section of its own: every button, and the Alt-letter
 * shortcut of its tab, hands its command id to the add-in's section
 * command handler (the add-in of the calling thread, CurrentAddin), as the
 * same command from a toolbar does. The buttons show the current view's
 * section: their checks are redrawn by RefreshButtons (at initialisation
 * and through RedlineAddIn::RefreshSectionTab after a section changed),
 * and whether the section can be used at all is recomputed whenever the
 * pane's background is erased (a document of type 2 or more whose model
 * allows sections).
 *
 * The section plane is read through the hook readSectionPlane: a plane
 * that cannot be read checks no orientation, grid or cut-face button.
 *
 * Runs on the viewer's GUI thread.
 */
#pragma once

#include "platform/base/export.h"

#include <cstdint>

#include "platform/base/handle_table.h"
#include "redline/addin/colored_controls.h"
#include "redline/addin/pane_dialog.h"

class RedlineTab;
class TolvarView;

class REDLINE_EXPORT CrossSectionDialog : public PaneDialog {
public:
    /* The pane of tab (whose thread context gives the current view). */
    explicit CrossSectionDialog(RedlineTab *tab);
    /* Releases the toggle's icon and the normal-view bitmap. */
    ~CrossSectionDialog() override;

    /* Redraws the plane buttons from the current view: without a view, or
     * without a section in it, the seven plane buttons are disabled;
     * otherwise the side flip shows the plane's side, exactly one
     * orientation button is checked (33039 for a normal (0, 0, +-1), 33041
     * for (0, +-1, 0), 33040 for (+-1, 0, 0), 33042 for any other), the
     * grid and cut-face buttons show the grid and the cut faces, and the
     * seven are enabled. */
    void RefreshButtons();
    /* The enable state of the section toggle the last background erase
     * computed. */
    bool SectionEnabled() const { return mSectionEnabled; }

    /* The command an Alt-letter shortcut stands for (C, L, N, P, S, X, Y,
     * Z in either case), 0 for any other key. */
    static int32_t ShortcutCommand(uint32_t key);

protected:
    bool OnMessage(uint32_t message, uintptr_t wparam, intptr_t lparam, intptr_t *result) override;

private:
    void Initialise();
    void EraseBackground();
    TolvarView *View() const;
    void EnablePlaneButtons(bool enable);

    RedlineTab *mTab;
    ColoredStatic mPlaneButtons[5]; // 33039 to 33043
    ColoredStatic mCaption;         // 1052
    platform::Handle mNormalButton = platform::kNullHandle;
    ColoredStatic mGridButton;      // 33099
    ColoredStatic mCutFacesButton;  // 33119
    ColoredStatic mCaptionAgain;    // 1052 once more
    platform::Handle mToggle = platform::kNullHandle;
    ColoredStatic mToggleLabel;     // 1094
    ColoredPanel mFrame;            // 1042
    bool mSectionEnabled = false;
    /* The toggle's icon and the normal-view button's bitmap. */
    platform::Handle mImages[2] = {platform::kNullHandle, platform::kNullHandle};
};

/* Hands command (a section command id) to the section command handler of
 * the calling thread's add-in; nothing without one. */
REDLINE_EXPORT void RunSectionPaneCommand(int32_t command);
