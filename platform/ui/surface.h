/*
 * surface.h - the client surfaces that device contexts of windows draw
 * into, the desktop window, and what the GDI layer asks of the window layer
 * besides windows and messages.
 *
 * Every window and the desktop own one client surface: width x height
 * pixels of 1 byte (a palette index) or 4 bytes (blue, green, red, unused)
 * in rows of stride bytes, top row first. The surface follows the client
 * size: asking for it after a resize answers a new buffer that keeps the
 * overlapping pixels (new pixels are white). A holder of the shared pointer
 * may keep drawing into a buffer that a resize has replaced; such drawing is
 * simply lost. The Xlib back end copies a rectangle of the surface to the
 * server on present_surface; the headless back end keeps it in memory only.
 */
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/geometry.h"
#include "platform/base/handle_table.h"
#include "platform/base/status.h"

namespace platform::ui {

struct Surface {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytes_per_pixel = 4; // 1 or 4
    int32_t stride = 0;          // bytes per row
    std::vector<uint8_t> pixels;
    /* Colours (0x00RRGGBB) of the 256 indices of a 1-byte surface, used when
     * presenting it; the GDI layer keeps it in step with its palette. */
    std::array<uint32_t, 256> index_colors{};
};

/* The client surface of a window (kNullHandle or desktop_window(): the
 * desktop), sized to the client area now, with bytes_per_pixel 1 or 4; a
 * surface of another pixel size is replaced by a white one. Null for a dead
 * window or a bad pixel size. */
std::shared_ptr<Surface> client_surface(Handle window, int32_t bytes_per_pixel);

/* Copies the dirty rectangle (client coordinates, clipped to the surface)
 * of the window's surface to the screen: XPutImage under the Xlib back end,
 * nothing under the headless one. InvalidHandle for a dead window. */
Status present_surface(Handle window, const Rect &dirty);

/* The desktop window: a top-level window record covering the screen, made
 * on first use, never destroyed; its client area is the whole screen. It
 * receives no broadcast messages. */
Handle desktop_window();

/* Sets the screen size of the headless desktop (tests); sizes are clamped
 * to 1..16384. Ignored under the Xlib back end. */
void set_headless_screen_size(int32_t width, int32_t height);

} // namespace platform::ui
