/*
 * display_preparation.h - what happens per display outside the walk of the
 * segment tree: applying the driver options that reach a display's driver
 * segment to the display record, and folding the attributes above the
 * driver segment into the display's root net rendition.
 *
 * Both run in the display's ancestor-folding mode (its ancestor_folding
 * flag at -1): only then does a driver options record change the display's
 * options in force, so that the walk of the tree below the display, which
 * meets driver options again, leaves the display alone.
 *
 * Relies on the driver options (update/driver_options.h), the display
 * record (update/display.h) and the net rendition (update/net_rendition.h).
 */
#pragma once

#include "runtime/object.h"

struct tt_display;
struct tt_net_rendition;
struct tt_segment;

/* Applies every driver options attribute that reaches the display's
 * driver segment (its own and its ancestors', outermost first, styles
 * followed) to the display record. The display's ancestor-folding flag is
 * -1 while it runs and restored after. Known elsewhere as
 * settle_driver_options. Request 0 of the default handler runs it before
 * the driver opens its output. A subscreen held for the display's window
 * (update/redraw_requests.h) stays in force over the one folded. */
void apply_display_driver_options(tt_display *display);

/* From `segment` up to the root, finds the segment whose attribute list
 * holds a driver options attribute or a style; applies the driver options
 * of the segments above it first (outermost first), then its own list. */
void apply_driver_options_upward(tt_display *display, tt_segment *segment);

/* Walks an attribute list in type order up to the driver options type:
 * every live style leads into its source segment's list (to a bounded
 * depth, so that a cycle of styles ends), every live driver options record
 * is applied to the display. */
void apply_driver_options_list(tt_display *display, tt_object_header *attributes);

/* The rendition to start a pass with: `rendition` (a root made for the
 * display) with the attributes of the display's driver segment and of its
 * ancestors folded in, in ancestor-folding mode; then the display's driver
 * options are made consistent: subscreen moving off turns resizing off,
 * resizing off turns stretching off, double buffering is off on a device
 * without it, and a control area turns the border on; a subscreen held
 * for the display's window stays in force. Answers the
 * rendition to use (the argument when nothing was folded). */
tt_net_rendition *display_root_rendition(tt_net_rendition *rendition);

/* Folds the attribute lists of the segment's ancestors that have one
 * (outermost first, the world excluded), then the segment's own list, into
 * the rendition through the rendition attribute applier. Answers the
 * rendition to use. Without an applier installed nothing is folded and
 * the rendition is answered as given. */
tt_net_rendition *fold_ancestor_attributes(tt_net_rendition *rendition, tt_segment *segment);

/* Folds one attribute list into a rendition (copy on write) and answers
 * the rendition to use; the attribute folding of the walk installs it. */
using tt_rendition_attribute_applier = tt_net_rendition *(*)(tt_net_rendition *rendition,
                                                             tt_object_header *attributes);

/* Installs the applier; answers the one it replaces. Null folds nothing. */
tt_rendition_attribute_applier set_rendition_attribute_applier(tt_rendition_attribute_applier applier);
