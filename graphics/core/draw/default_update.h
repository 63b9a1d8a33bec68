/*
 * default_update.h - the standard `update` action: how a display brings
 * its window and root rendition up to date with the driver options and
 * redraws its picture when the change bits ask for it; and the steps it
 * shares with preparing a display without drawing (the root rendition,
 * closing the window of a display that became invisible, the release of
 * the quick-move and referenced-object lists).
 *
 * One update runs per request 3, on the updating thread, inside the
 * display's critical section. The drawing itself is delegated through the
 * table in use: draw_segment_tree for the tree, the deferred windows, the
 * cut geometry, the quick-move actions, the statistics overlay
 * (draw/statistics_overlay.h) and the driver's picture actions.
 *
 * An update may be interrupted (input arrived, its time ran out: the
 * changes it did not finish stay pending) or asked to restart by its
 * driver (the window changed size while it drew): it then draws again
 * with every change bit gathered so far, at most UPDATE_RESTART_LIMIT
 * times, after which the changes left wait in the pending word for the
 * next update.
 *
 * The update interrupt thread (runtime/system_services.h) is started for
 * updates whose driver options allow interrupts and suspended when the
 * last of them ends; the running count lives in the world and is guarded
 * by the update-interrupt lock here.
 */
#pragma once

#include <cstdint>

struct tt_display;
struct tt_net_rendition;
struct tt_object_header;
struct tt_deferred_item;
struct tt_display_reference;

/* The callback point "driver startup": an application routine bound there
 * is called with the root rendition the first time a display draws after
 * its start. */
constexpr int32_t CALLBACK_DRIVER_STARTUP = 42;
using tt_driver_startup_routine = void (*)(tt_net_rendition *rendition);
/* The routine of the callback point "finish picture" (code 49,
 * CALLBACK_FINISH_PICTURE): it takes over the driver's finish_picture. */
using tt_finish_picture_routine = void (*)(tt_net_rendition *rendition, int32_t show);

/* Restarts one update makes at most: a driver that asks for more leaves
 * the remaining changes to the next update, in the pending-change word. */
constexpr int32_t UPDATE_RESTART_LIMIT = 8;

/* The standard update action (request 3): -1 always. Draws nothing while
 * a picture is open, or when the change bits lack CHANGED_REDRAW. */
int32_t default_update(tt_display *display);

/* The interrupt check of a running update of `display`: non-zero when it
 * must stop. A stop already recorded on the display answers at once; the
 * clock and the event queue (check_update_interrupt) are consulted when
 * the interrupt thread has raised the thread's flag or, while no update
 * uses the interrupt thread, on every 512th call of the thread. */
int32_t update_interrupt_check(tt_display *display);

/* Builds the display's root rendition from the attributes at and above
 * its instance segment and the driver options in force, and brings the
 * window in line with them: creates it (or again, when an option that
 * shapes the window changed), moves it, sets its title, rebuilds the
 * intensity table and the colour cube, settles the colour consolidation
 * and drops a stereo request the device cannot meet. Changes that need a
 * redraw are or-ed into the display's change and pending-change words.
 * The result replaces the display's root rendition (the display holds its
 * one reference; the caller takes its own when it keeps it). Null for a
 * null display. */
tt_net_rendition *build_root_rendition(tt_display *display);

/* Closes the window of a display whose root rendition makes windows
 * invisible: frees the display's caches, draws an empty picture (which
 * purges the font caches), releases the display lists its driver holds
 * for its tree, destroys the window, frees the quick-move lists and the
 * referenced-objects list; the window is closed afterwards. Null does
 * nothing. */
void close_invisible_display_window(tt_net_rendition *rendition);

/* Prepares the display's root rendition without drawing (requests 33 and
 * 35): -1 always. Nothing happens while a picture is open or when the
 * instance segment's change word lacks CHANGED_REDRAW (for a selection,
 * lacks both CHANGED_REDRAW and CHANGED_BELOW: a change that asks for no
 * redraw may still change what is selectable); otherwise the
 * device is started for an update, a root rendition is built (window
 * included) and dropped again, and the root rendition the display had is
 * put back. With `with_selection` non-zero (request 35, before a
 * selection) the display's accepted selection actions are recomputed from
 * the selectability in force (plan_selection_actions). */
int32_t prepare_without_drawing(tt_display *display, int32_t with_selection);

/* Whether the attributes on the path from `segment` (a segment or an
 * instance) up to `stop` (excluded; null: up to the root) changed since
 * the root rendition was built: non-zero when one is deleted, or is an
 * attribute other than a driver record marked new or edited
 * (CHANGED_DAMAGE or CHANGED_NEW), or when an instance on the path stands
 * for a segment whose own path test answers non-zero. 0 otherwise. */
int32_t rendition_path_changed(tt_object_header *segment, tt_object_header *stop);

/* Frees a quick-move list of the display (one of the three heads of
 * display->quick_moves): every item is freed one by one (its rendition and
 * payload released, free_deferred_item); the list is empty afterwards, and
 * the draw and second lists' tails point at their heads again. */
void free_quick_move_list(tt_display *display, tt_deferred_item **head);

/* Drops the reference every entry of a referenced-objects list holds,
 * frees the entries and empties the list. */
void release_referenced_objects(tt_display_reference **head);
