/*
 * colored_controls.h - labels, group frames and panels of the add-in's
 * panes drawn in colours of their own (white on the white panes).
 *
 * A ColoredStatic takes over an existing child control of a pane dialog
 * (Attach): it answers the colour query the pane reflects back to the
 * control with its text and background colours and its brush, and hands
 * the other reflected messages to the default window procedure as the
 * messages they were. A ColoredPanel also fills its whole client area with
 * its brush when asked to erase its background. Everything else goes on to
 * the control's own procedure. One control may be taken over more than
 * once; the wrapper attached last answers first.
 *
 * The wrapper owns its brush. It lets go of the control when it is
 * destroyed, or when the control is destroyed first.
 *
 * Runs on the thread of the controls (the viewer's GUI thread).
 */
#pragma once

#include "platform/base/export.h"

#include <cstdint>

#include "platform/base/geometry.h"
#include "platform/base/handle_table.h"

class REDLINE_EXPORT ColoredStatic {
public:
    /* Black text on the button face colour. */
    ColoredStatic();
    /* Lets go of the control, then deletes the brush. */
    virtual ~ColoredStatic();
    ColoredStatic(const ColoredStatic &) = delete;
    ColoredStatic &operator=(const ColoredStatic &) = delete;

    /* Takes over control (a live window not already taken over by this
     * wrapper); false, changing nothing, otherwise. A wrapper attached to
     * another control lets go of that one first. */
    bool Attach(platform::Handle control);
    /* Lets go of the control, if any. */
    void Detach();
    /* A white background (and a new brush of it). */
    void SetWhite();

    platform::Handle GetWindow() const { return mWindow; }
    platform::ColorRef TextColor() const { return mTextColor; }
    platform::ColorRef BackgroundColor() const { return mBackgroundColor; }
    platform::Handle Brush() const { return mBrush; }

protected:
    /* Whether the wrapper paints its client area on an erase request. */
    virtual bool PaintsBackground() const { return false; }

private:
    friend struct ColoredControlChain;
    /* The wrapper's part of the control's message handling: true, with
     * *result set, when it answered the message. */
    bool Answer(uint32_t message, uintptr_t wparam, intptr_t lparam, intptr_t *result);
    void RebuildBrush();

    platform::Handle mWindow = platform::kNullHandle;
    platform::ColorRef mTextColor = 0;
    platform::ColorRef mBackgroundColor;
    platform::Handle mBrush = platform::kNullHandle;
};

/* A frame or panel that also paints its background with its brush. */
class REDLINE_EXPORT ColoredPanel : public ColoredStatic {
protected:
    bool PaintsBackground() const override { return true; }
};

/* Whether a pane sends message (a parent's control message: the colour
 * queries, commands, notifications, owner-draw, list keys, scrolls and
 * parent notices) back to the control it concerns, as the message plus
 * the window layer's reflect offset. */
REDLINE_EXPORT bool IsReflectedControlMessage(uint32_t message);
