/*
 * document_session.h - what a viewer session does with the document it was
 * started with: open it, then either write its picture as a PNG file and
 * end (no display, or NEVRAVIEWER_HEADLESS=1), or show it in a view window
 * inside the frame until the frame is closed.
 *
 * Headless: the picture goes to $NEVRAVIEWER_PNG, else to the document's
 * stem + ".png" in the current folder, at the size $NEVRAVIEWER_SIZE gives
 * ("WxH"), else 800x600; "wrote <path> (<w>x<h>)" is printed on standard
 * output.
 *
 * The document's view is the frame's current view (frame operation 2) from
 * the moment the document is made.
 *
 * With a window: the view's window (view_window.h) is a child of the
 * frame, on the area the frame's layout gives it (SetViewArea; the whole
 * client area without one); the OpenGL driver draws into it ("use window
 * id") the picture the headless run writes at the window's size
 * (TolvarView::Init: the view's window colours, an image's 72 pixels per
 * inch), with the document's overlay buttons over it. What a person does
 * over it reaches the current operator; whenever no tool is on the
 * document's stack the viewer's own (select_operator.h) is put there, so
 * a left drag over no markup orbits the camera and the wheel zooms.
 *
 * With NEVRAVIEWER_TRACE=1 the session prints, once the document and its
 * files are read, what the document holds: "NevraView: reviews of <doc>:",
 * "NevraView: comments of <doc>:" and "NevraView: animations of <doc>:",
 * each followed by the names, sorted (the reviews below the model's
 * "Reviews", the comments in its containers' "SheetReviews", the
 * animations below its "animations" segments).
 *
 * A document that cannot be read: the graphics core's error texts have
 * reached the message sink (kind 114, which writes them to stderr); the
 * file result is written to stderr as well, and the session ends with exit
 * code 1.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/geometry.h"
#include "platform/base/handle_table.h"
#include "platform/nevraview/document_texts.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/events.h"

class ViewerThreadContext;

namespace nevraview {

class ViewWindow;

/* Whether a session should draw without a display: NEVRAVIEWER_HEADLESS
 * is "1", or the window layer runs headless. */
PLATFORM_EXPORT bool headless_requested();
/* Whether the run's trace was asked for: NEVRAVIEWER_TRACE is "1". */
PLATFORM_EXPORT bool trace_requested();

class PLATFORM_EXPORT DocumentSession {
public:
    /* A session of the thread context's frame window `frame`. */
    DocumentSession(ViewerThreadContext *context, platform::Handle frame);
    ~DocumentSession();
    DocumentSession(const DocumentSession &) = delete;
    DocumentSession &operator=(const DocumentSession &) = delete;

    /* Opens document, has the add-ins import its animation file when it
     * has one (animation_loader.h), then reads onto it the ".markup" files
     * beside it (markup_loader.h) and the file markup when it is not empty;
     * such a file that cannot be read or imported is reported on stderr
     * (message_sink.h) and changes nothing. With a window, such files and
     * the comments of loaded markup that were not loaded are named in one
     * message box by TellWhatWasNotRead. Headless, writes its picture
     * too. Answers the exit code: 0, or 1 when the document could not be
     * read or its picture not written. With a window, the document stays
     * open for the pump. */
    int32_t Run(std::string const &document, bool headless, std::string const &markup = std::string());
    /* Names in one message box what Run could not read, once: called by
     * the message loop after its idle pass, so that the frame shows the
     * opened document's states (its toolbars' enabled and grey buttons)
     * while the box is up. Returns when the box is closed; nothing when
     * all was read. */
    void TellWhatWasNotRead();
    EApplication *Application() { return mApplication.get(); }
    /* The view's window, 0 headless or before Run made it. */
    platform::Handle ViewWindowHandle() const;
    /* Where the view window lies in the frame's client area from now on
     * (an empty rectangle: the whole client area, which is also where it
     * lies until this is called). */
    void SetViewArea(platform::Rect const &area) { mViewArea = area; }
    /* Places the view window on its area of the frame's client area. */
    void FitViewWindow();
    /* Closes every open document (117, 146), before the windows go. */
    void CloseDocuments();
    /* Whether the frame may close now, asked when the window is to close
     * (kMsgClose). The panes first keep what is being typed (event 104).
     * When the markup of the active document changed since it was opened
     * or last saved (its model's modified bytes, set by more than stamps,
     * which a markup file does not keep) and the markup add-in answers
     * that a save can keep something (event 2019), the person is asked
     * whether to save it: No closes, Cancel keeps the window, Yes runs
     * the markup add-in's "Save Markup As..." and keeps the window until
     * CloseIfSaved finds the markup saved. Otherwise the frame closes
     * without a question. */
    bool MayClose();
    /* The markup add-in wrote the markup (kMsgMarkupSaved): the active
     * document's markup counts as unchanged from now on. */
    void MarkupSaved();
    /* After the save MayClose ran (kMsgCloseIfSaved): closes the frame
     * when the markup counts as unchanged now; a save that failed or was
     * cancelled leaves the window open. */
    void CloseIfSaved();
    /* What the message loop calls after each message it dispatched: the
     * view window's Refresh (the viewer's own tool back on an empty stack,
     * the overlay buttons kept current). Nothing headless. */
    void Refresh();
    /* The view window's DrawRequested: what the thread runs before it
     * waits for a message. Nothing headless. */
    void DrawRequested();

private:
    /* Makes each document the session opens the frame's current view as
     * soon as it is made (event 145), before it is loaded and activated,
     * as the add-ins expect of the frame. */
    class CurrentViewKeeper : public ViewerListener {
    public:
        explicit CurrentViewKeeper(ViewerThreadContext *context) : mContext(context) {}
        ViewerListener *Self() override { return this; }
        void OnEvent(EAppEvent *event) override;

    private:
        ViewerThreadContext *mContext;
    };

    ViewerThreadContext *mContext;
    CurrentViewKeeper mViewKeeper{mContext};
    platform::Handle mFrame;
    platform::Rect mViewArea{};
    std::string mNotRead; // what Run could not read, until it is told
    std::unique_ptr<EApplication> mApplication;
    // Ended after the documents close (the destructor sees to it).
    std::unique_ptr<ViewWindow> mViewWindow;
};

} // namespace nevraview
