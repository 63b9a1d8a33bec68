/*
 * native.h - what the OpenGL binding layer needs of the window layer's
 * native side: the Xlib connection and window ids, and a notice before a
 * window's native resources go away (so that a GL surface on the window can
 * be released first).
 */
#pragma once

#include "platform/base/handle_table.h"

namespace platform::ui {

/* The Xlib connection (a Display *) of the Xlib back end; null under the
 * headless back end. Chooses the back end when none is chosen yet. */
void *native_display();

/* The X window id of a window's client area under the Xlib back end; 0 for
 * a dead window or under the headless back end. */
unsigned long native_window(Handle window);

/* The visual id of the default visual of the X screen windows are made on
 * (an X VisualID); 0 under the headless back end. */
unsigned long native_visual_id();

/* Marks window as drawn natively by a GL surface on its X window (or not):
 * from then on the layer never copies the window's own client surface to
 * the screen, which a paint would otherwise put over the GL picture. */
void set_drawn_natively(Handle window, bool natively);

/* Called on the window's thread during destroy_window, after kMsgDestroy
 * and before the native window goes. Observers are kept for the life of the
 * process; adding the same function twice adds it once. */
using DestroyObserver = void (*)(Handle window);
void add_destroy_observer(DestroyObserver observer);

} // namespace platform::ui
