/*
 * msw_internal.h - what the files of the GDI driver call of one another.
 *
 * Two groups of files share the driver:
 *   device side  msw_driver.cpp (entry, action filler, output kinds,
 *                capability probe, device information, start and stop) and
 *                msw_window.cpp (windows, window geometry, palettes, back
 *                buffer);
 *   drawing side msw_update.cpp (update cycle, clipping, batching),
 *                msw_objects.cpp (colours, pens, brushes, fonts and their
 *                caches) and msw_primitives.cpp (device-coordinate
 *                primitives).
 * Each declaration names the side that defines it. Everything here runs on
 * the thread that updates the display, under the display's request lock.
 */
#pragma once

#include <cstdint>

#include "msw/msw_data.h"
#include "update/driver_actions.h"

struct tt_display;
struct tt_driver;
struct tt_net_rendition;

/* ===================== defined by the device side ======================= */

/* The driver's entry function, registered under the driver name "MSW":
 * request 4 builds the display record with msw_fill_actions; every other
 * request answers 0. */
int32_t msw_driver_entry(tt_driver *driver, int32_t request);

/* The action filler: writes the GDI driver's slots (its own and, through
 * msw_install_drawing_actions, those of the drawing side) and answers the
 * table. */
tt_driver_actions *msw_fill_actions(tt_driver_actions *actions);

/* Writes the slots of the window actions (create_window, destroy_window,
 * move_window, set_window_title) and set_color_map_entry into a table
 * being filled. */
void msw_install_window_actions(tt_driver_actions *actions);

/* The display's GDI record; null for a null display or one not started. */
tt_msw_data *msw_data(const tt_display *display);

/* The first word of the display's "debug" driver option (0 when unset). */
int32_t msw_debug_word(const tt_display *display);

/* The cache set screen displays share, process-wide. Its limits are read
 * from the system-specific record (max_pens, max_brushes, max_fonts) by
 * every start of a screen display; its entries live until TC_Reset_System,
 * which gives them back through msw_release_shared_caches. */
tt_msw_cache_set *msw_shared_caches();

/* Fetches the information DC by its source when the record does not hold
 * one (keep-DC clear): the desktop DC, the "use window id 2" DC, or the
 * default printer opened again. Answers the DC now in msw->information_dc
 * and whether it was fetched here (then give it back with
 * msw_give_back_information_dc). */
bool msw_fetch_information_dc(tt_msw_data *msw);
void msw_give_back_information_dc(tt_msw_data *msw);

/* Window geometry: measures the window (or the desktop when there is none)
 * and writes the frame sizes and the display's screen extents. */
void msw_measure_window(tt_display *display, tt_msw_data *msw);

/* Palette synchronisation, run by init_picture: does nothing unless the
 * palette changed and (the window is not a child window or the palette is
 * in the foreground), or separate target, fit-to-page and a palette device
 * are all set. */
void msw_synchronise_palette(tt_display *display, tt_msw_data *msw);

/* Palette realize: selects and realizes the display's palette in the
 * drawing DC (and the front DC with double buffering). Answers 1, or 0
 * when the display has no palette. */
int32_t msw_realize_palette(tt_display *display, tt_msw_data *msw, bool force_background, bool post_paint,
                            bool unrealize_first);

/* Makes the back buffer no smaller than width x height pixels: called by
 * the update cycle whenever the client area changed, so that a window
 * larger than the desktop keeps drawing inside its buffer. Without double
 * buffering, or when the buffer is large enough, does nothing; when a
 * larger bitmap cannot be made the old one stays. */
void msw_grow_back_buffer(tt_display *display, tt_msw_data *msw, int32_t width, int32_t height);

/* The printer's document and pages. init_picture calls
 * msw_printer_begin_picture: the printer kind starts the document at its
 * first picture and a page at every picture. finish_picture calls
 * msw_printer_end_page, which ends the open page (the page is written).
 * Other kinds: nothing. stop_device ends the document and deletes the
 * printer DC. */
void msw_printer_begin_picture(tt_msw_data *msw);
void msw_printer_end_page(tt_msw_data *msw);

/* ===================== defined by the drawing side ====================== */

/* Writes the slots of the update cycle (start_update, finish_update,
 * init_picture, finish_picture, draw_quick_moves, undraw_quick_moves) and
 * of the device-coordinate primitives into a table being filled. */
void msw_install_drawing_actions(tt_driver_actions *actions);

/* Chooses the colour function, text colour setter and background colour
 * setter for a colour mode (0 palette index, 1 true colour, 2 mapped) and
 * sets the display's draw_dc_dots to that mode's dot routine. Called by
 * get_device_info. */
void msw_install_color_mode(tt_display *display, tt_msw_data *msw, int32_t color_mode);

/* The slot replacements create_window makes by output kind: hatched
 * polygons and triangles for printers with paths, and the metafile-like
 * kinds' primitives. Called after the metafile DC exists. */
void msw_install_device_primitives(tt_display *display, tt_msw_data *msw);

/* Forgets what is selected into the drawing DC (ids -1, colours per colour
 * mode, background mode -1, no font). */
void msw_reset_cached_state(tt_msw_data *msw);

/* Selects a whole-display rectangular clip into the drawing DC and the
 * front DC, and invalidates the cached clip id. */
void msw_reset_clipping(tt_display *display, tt_msw_data *msw);

/* Draws what the batch holds; with clear, empties it. */
void msw_flush_batch(tt_msw_data *msw, bool clear);

/* stop_device's release of the object caches: for shared caches, takes
 * this display off every entry's user list (deselecting the objects from
 * its drawing DC when keep-DC is set); for per-device caches, selects the
 * stock objects into the drawing DC, deletes every object and frees every
 * entry. Resets the cached state. */
void msw_free_object_caches(tt_display *display, tt_msw_data *msw);

/* A cache limit: the device's count (NUMPENS, NUMBRUSHES, NUMFONTS), the
 * fallback below 1, and at most 8 outside the NT family. */
int32_t msw_cache_limit(int32_t device_value, int32_t fallback, int32_t platform);

/* Points the display's cache heads, limits and counts at `set` (the
 * shared set of the screen kinds or the display's own per-device set). */
void msw_point_at_caches(tt_msw_data *msw, tt_msw_cache_set *set);

/* Deletes every object of a cache set and frees its entries; the counts
 * become 0. TC_Reset_System runs it on the shared set, after every
 * display has stopped. */
void msw_release_shared_caches(tt_msw_cache_set *caches);

/* Writes draw_dc_text and the driver-font slots into a table being filled
 * (msw_text.cpp). */
void msw_install_text_actions(tt_driver_actions *actions);
