/*
 * deferred_windows.h - the windows the walk queued instead of drawing
 * them (sub-windows met while the display's window deferral is on), drawn
 * after their parent, each on top of what is already drawn: for each
 * window the redraw passes of "fast hidden line", the flush of the
 * window's own deferred work, and the saved-region bookkeeping that lets
 * a window be repaired from saved pixels instead of drawn again.
 *
 * The three window queues are the display's work queues
 * (update/ordered_drawing.h: tt_deferred_record entries {the update flags
 * when queued, the window segment or an instance standing for it, a
 * counted rendition}). Windows queued while a window is drawn are drawn
 * next, before the windows already waiting.
 *
 * Relies on the window preparation (window_redraw.h), the quick moves and
 * window deferral records (quick_moves.h), the deferred items
 * (deferred_items.h), the colour resolution (device_colors.h) and the
 * display's saved-region actions. Runs on the updating thread under the
 * database's reader lock held by the update.
 */
#pragma once

#include <cstdint>

struct tt_display;
struct tt_net_rendition;
struct tt_object_header;
struct tt_segment;
struct tt_deferred_record;
struct tt_window_deferrals;

/* The last pass of "fast hidden line" (it changes nothing and asks for
 * no further turn). */
constexpr int32_t FAST_HIDDEN_LINE_LAST_PASS = 6;

/* Draws every window of the display's first queue (and, after each, the
 * windows of the second and third queues), each prepared with
 * prepare_window_rendition, drawn once (or in the six turns of "fast
 * hidden line"), its deferred work flushed and its region saved. A
 * window outside the visible pixel rectangle is released undrawn. The
 * display's update flags are restored on return; every entry and its
 * rendition are released. */
void process_deferred_windows(tt_display *display);

/* Resets the transient draw state of a queued window's rendition (pass
 * bits in force, projection state, clip state). The caller's reference
 * moves to the answer. */
tt_net_rendition *prepare_deferred_window_rendition(tt_net_rendition *rendition);

/* Saves the window's region before deferred work is drawn over it, when
 * the display holds such work (overlays, hidden transparency, deferred
 * items; with `depth_only`, also the second item list) and the driver can
 * save regions: the depth image with `depth_only`, else the colour image
 * (the saved, damage and accumulated-damage rectangles become the
 * window's pixel rectangle). `out_kind` (optional) receives what needed
 * saving (0 nothing; 1 deferred work; +2 the second item list for a
 * depth-only call). Answers -1 when it saved, else 0. */
int32_t prepare_window_saved_region(tt_net_rendition *rendition, tt_object_header *window, int32_t depth_only,
                                    int32_t *out_kind);

/* After a window is drawn: saves its region (or repairs the damage from
 * the region saved before), records the rendition it was drawn with on
 * the window segment, draws the overlays and sprites, flushes the hidden
 * transparency and the deferred items, and marks the window's deferral
 * record as holding work. Nothing when the display holds no deferred
 * work. */
void save_window_region(tt_display *display, tt_net_rendition *rendition, tt_deferred_record *entry);

/* Repairs a window's damage from its saved region: -1 when the damage was
 * handled (an empty damage included), 0 when the window must be drawn
 * again (no record, nothing saved, a rebuilt image in the way, or a
 * window whose size changed: its record is then freed). */
int32_t restore_window_damage(tt_window_deferrals *record, tt_display *display, tt_net_rendition *rendition);

/* The draw_3d_image action of the dimmed "fast hidden line" passes: with
 * the window part's hidden-line options asking for image outlines, draws
 * the closed outline of the image's screen rectangle at its depth through
 * draw_dc_polyline. */
void draw_image_outline(tt_net_rendition *rendition, tt_object_header *image);
