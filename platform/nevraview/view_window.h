/*
 * view_window.h - the window a session's document view draws into, and how
 * what a person does over it reaches the document.
 *
 * The window is a child of the frame. The OpenGL driver draws the view
 * into it ("use window id"); a paint message redraws the view, a resize
 * redraws it at the new size.
 *
 * Input, for the active document of the session's application:
 * - The overlay buttons (view_overlay.h) have the first say on the left
 *   button: a press on an enabled button and its release on the same
 *   button is a click of that button (EDocUI_Cmd_Mgr::ClickCommand); the
 *   pointer over a button lights it. Nothing of such a press reaches the
 *   view or the tools.
 * - The view's axis triad has the next say on the left button and the
 *   moves: a press it takes, and what follows until the release, goes no
 *   further.
 * - Everything else goes to the current operator through view_events.h:
 *   presses, releases (a second press of the same button within
 *   kDoubleClickMs and kDoubleClickSlop pixels of the first is a double
 *   click), moves with the buttons and modifiers held, the wheel (which
 *   zooms the view when no operator takes it), the pointer leaving the
 *   window, keys with their codes (platform/ui/keys.h) and the modifiers
 *   held (Shift 0x4, Control 0x8 in the event's flags), and timers. A
 *   press gives the window the keyboard focus. Control+Z and Control+Y
 *   that the tool does not take undo and redo the newest change of the
 *   document's command stack (a component move, for one). Of several moves waiting
 *   in the queue with the same buttons held only the last is handed on,
 *   so a slow redraw does not fall behind the pointer.
 *
 * The viewer's own tool (select_operator.h) is put on the active
 * document's operator stack whenever the stack is empty (when the
 * document opens, and after a tool clears the stack on leaving): Refresh,
 * which the message loop calls after every message it dispatched, sees to
 * it, redraws the overlay buttons when their states changed, and draws the
 * view when a tool asked it for an update.
 *
 * Picks: what the core keeps for picking a large shell under a camera
 * takes the better part of a second to build on a million triangles. The
 * window has it built where nobody waits for it: whenever the thread is
 * idle (nothing waiting in the queue, no update asked for; with a button
 * held, the camera as the last idle moment found it, so that a drag
 * turning the camera is left alone and a tool's drag is not) and the
 * camera or the window size changed since it was last built whole, a
 * preparation over the whole window builds it a step of kPrepareWork
 * elements at a time (the core fills its blocks a part a step as well)
 * and looks at the queue after each step, so that a key, a click or a
 * move waits for one step at most; the next idle moment goes on, and a
 * camera changed meanwhile has the core drop what it built for the old
 * one. A tool's pick made before the preparation is done does not wait
 * for it either: the core measures the shell plainly until its structure
 * is whole. With NEVRAVIEWER_TRACE=1 the window prints each preparation
 * ("NevraView: preparing the picks of view <n>", "... wait for input
 * after <k> steps", "... are prepared after <k> steps (<t> ms)", "... are
 * dropped after <k> steps: the view changed"), the views numbered from 1
 * (the first picture's) as their preparations start, and each picture it
 * draws for an update asked for ("NevraView: picture <n> drawn", with
 * " after <k> more messages were answered" for one put off for input) or
 * for a paint ("... drawn for the window's paint"), what each drew
 * ("NevraView: picture <n> drew <s> shells, <t> triangles", or "... drew
 * nothing"), and the updates the display made of its own since the last
 * ("NevraView: the display drew <k> pictures of its own before picture
 * <n>").
 *
 * Pictures and input: once the view has shown a picture, a picture asked
 * for while a person's input (a key or a mouse message) waits in the
 * queue is put off until that input is answered, for a quarter of a
 * second at most from the first message it was put off for: a tool
 * chosen by its key and the press and moves sent right behind it share
 * one picture of the whole scene, with the band, instead of the scene
 * drawn for the choice alone first. A paint message draws at once.
 *
 * Playback: when a behaviour animation or a timed display-state playback
 * of the document's view starts (event 203 with 1), the window asks for
 * the document's animation ticks (document_events.h); each tick brings the
 * view's behaviour manager (NevraBehaviorManager::Tick) and display-state
 * playback (NevraDisplayStateMgr::StepPlayback) to the animation clock's
 * present time, and the ticks stop when neither plays any more.
 *
 * GUI thread only.
 */
#pragma once

#include <cstdint>
#include <memory>

#include "platform/base/export.h"
#include "platform/base/geometry.h"
#include "platform/base/handle_table.h"

class EApplication;

namespace nevraview {

/* The view window's name (its window text; under X11 the X window's
 * name), by which tools outside the program find it. */
inline constexpr char kViewTitle[] = "NevraView view";

class PLATFORM_EXPORT ViewWindow {
public:
    static constexpr uint32_t kDoubleClickMs = 500;
    static constexpr int32_t kDoubleClickSlop = 4;

    /* Makes the view window as a visible child of parent on area (in the
     * parent's client coordinates), showing the active document of
     * application. Null when the window cannot be made. */
    static std::unique_ptr<ViewWindow> Create(EApplication *application, platform::Handle parent,
                                              platform::Rect const &area);
    /* Destroys the window (and the overlay's segment while the document is
     * still open). */
    ~ViewWindow();
    ViewWindow(const ViewWindow &) = delete;
    ViewWindow &operator=(const ViewWindow &) = delete;

    platform::Handle Window() const;
    /* Puts the viewer's own tool on the active document's stack when the
     * stack is empty, redraws the overlay buttons (and so the view) when
     * they changed, and draws the view when a tool asked it for an update
     * (HBaseView::RequestUpdate). From its first Refresh on, the view
     * gathers the updates it is asked for (HBaseView update mode 1) and
     * draws them once here, however many the message asked for. */
    void Refresh();
    /* Draws the view when an update was asked for and not yet drawn
     * (unless a person's input waits, see above): what the thread runs
     * before it waits for the next message, in the main loop or a
     * dialog's. Then, when the thread is idle and the view has shown a
     * picture, goes on preparing the view's picks until they are whole or
     * the thread is busy. */
    void DrawRequested();
    /* Whether the active document's view has its picks prepared whole for
     * its present camera and window size. */
    bool PicksPrepared() const;
    /* Drops what the window keeps of the active document (its overlay)
     * before the document closes. */
    void ForgetDocument();

    class Impl;

private:
    explicit ViewWindow(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> mImpl;
};

} // namespace nevraview
