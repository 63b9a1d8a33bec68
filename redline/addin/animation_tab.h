/*
 * animation_tab.h - the pane of the animation tab: the animations of the
 * current configuration in a list (name and playing time), a toolbar with
 * reset, play, stop and the three loop modes, and a speed control.
 *
 * The animations, their behaviours and their playback are the viewer
 * library's (platform/nevraview/animation.h); the pane drives them. Play
 * runs the play command through the hook runPlayAnimation (no play without
 * it); stop and reset work on the view's behaviour manager and the
 * animation directly. The toolbar's buttons are commands of the add-in's
 * command-state table: their enabled and checked states live there and
 * reach the toolbar through the table.
 *
 * A stopped playback's time is kept and the next play starts from it;
 * every play and reset forgets it. Reset is enabled only while there is
 * such a time to go back from (or after event 138 for the view's
 * document).
 *
 * Runs on the viewer's GUI thread.
 */
#pragma once

#include "platform/base/export.h"

#include <cstdint>
#include <vector>

#include "graphics/manager/EString.h"
#include "platform/base/handle_table.h"
#include "redline/addin/pane_dialog.h"
#include "redline/addin/viewer_event_listener.h"

class CommandStateTable;
class RedlineTab;
class TolvarView;

class REDLINE_EXPORT AnimationDialog : public PaneDialog {
public:
    /* The pane of tab; it listens to the events 128 and 138 of the tab's
     * thread from now on. */
    explicit AnimationDialog(RedlineTab *tab);
    /* Takes the toolbar off the command-state table and releases it and
     * its images, the icon and its image list. */
    ~AnimationDialog() override;

    /* Lists the animations of the current view's configuration again,
     * selecting the one chosen last (the first when none matches, names
     * compared ignoring case), and checks the loop command of the view's
     * behaviour manager's loop type. */
    void RefreshList();
    /* Makes the toolbar anew (texts when the viewer shows toolbar texts)
     * and registers it with the command-state table. */
    void BuildToolbar();
    /* Places the toolbar, the speed label, icon and control and the list
     * in the client area. */
    void Layout();

    int LoopType() const { return mLoopType; }
    float ResumeTime() const { return mResumeTime; }
    platform::Handle Toolbar() const { return mToolbar; }
    int32_t ToolbarHeight() const { return mToolbarHeight; }

    /* The commands of the toolbar (and a double click on the list). */
    void Play();
    void Stop();
    void Reset();
    void SetLoop(int loop_type);

protected:
    bool OnMessage(uint32_t message, uintptr_t wparam, intptr_t lparam, intptr_t *result) override;

private:
    static void OnViewerEvent(EAppEvent *event, int kind, void *context);
    void Initialise();
    void DestroyToolbar();
    TolvarView *View() const;
    CommandStateTable *States() const;
    void EnableReset(bool enable);
    /* The name of the selected row, empty without one. */
    EString SelectedName() const;
    /* The trackbar's position, 1 for 0. */
    int Speed() const;
    bool ToolTipText(intptr_t lparam);

    RedlineTab *mTab;
    ViewerEventListener mListener;
    platform::Handle mList = platform::kNullHandle;
    platform::Handle mTrackbar = platform::kNullHandle;
    platform::Handle mIconStatic = platform::kNullHandle;
    platform::Handle mLabel = platform::kNullHandle;
    int mLoopType = 0;
    float mResumeTime = 0.0f;
    platform::Handle mToolbar = platform::kNullHandle;
    int32_t mToolbarHeight = 0;
    std::vector<platform::Handle> mToolbarImages;
    platform::Handle mSpeedImages = platform::kNullHandle;
    platform::Handle mSpeedIcon = platform::kNullHandle;
    TolvarView *mView = nullptr;
    /* The view's player that Play started, until Stop or Reset (compared
     * only, never called through: the view owns it). */
    void const *mPlayer = nullptr;
};
