/*
 * display_preparation.cpp - driver options applied to a display, and the
 * attributes above a display folded into its root rendition.
 *
 * Both climb from the driver segment to the root and then apply from the
 * root down; the climb collects the segments first, so neither needs a
 * recursion as deep as the tree.
 */
#include "update/display_preparation.h"

#include <vector>

#include "attributes/attributes.h"
#include "attributes/driver_options.h"
#include "database/segments.h"
#include "update/display.h"
#include "update/display_driver_options.h"
#include "update/net_rendition.h"
#include "update/redraw_requests.h"

namespace {

/* Styles reached through styles are followed this deep; a deeper chain is
 * a cycle or a mistake and is cut. */
constexpr int STYLE_DEPTH_LIMIT = 32;

tt_rendition_attribute_applier g_applier = nullptr;

bool holds_driver_options_or_style(const tt_object_header *attributes)
{
    for (const tt_object_header *a = attributes; a && a->type <= TYPE_DRIVER_OPTIONS; a = a->next)
        if (live(a) && (a->type == TYPE_STYLE || a->type == TYPE_DRIVER_OPTIONS))
            return true;
    return false;
}

void apply_list(tt_display *display, tt_object_header *attributes, int depth)
{
    for (tt_object_header *a = attributes; a && a->type <= TYPE_DRIVER_OPTIONS; a = a->next) {
        if (!live(a))
            continue;
        if (a->type == TYPE_STYLE) {
            tt_segment *source = as_segment(reinterpret_cast<tt_style_reference *>(a)->source);
            if (source && live(&source->header) && depth < STYLE_DEPTH_LIMIT)
                apply_list(display, source->attributes, depth + 1);
        } else if (a->type == TYPE_DRIVER_OPTIONS) {
            // Known to the update as applying a segment's flags to the display.
            apply_driver_options_to_display(display, reinterpret_cast<const tt_driver_options *>(a));
        }
    }
}

/* The segment a display draws: its driver segment, or the segment an
 * instance stands for. */
tt_segment *drawn_segment(tt_display *display)
{
    tt_object_header *s = display->driver_segment ? &display->driver_segment->header : nullptr;
    if (s && s->type == TYPE_INSTANCE)
        s = reinterpret_cast<tt_instance *>(s)->stands_for;
    return as_segment(s);
}

/* A subscreen the display's window took while its picture was open is
 * not on the segment yet (update/redraw_requests.h): it stands in for the
 * one the fold of the driver options brought back. */
void keep_held_subscreen(tt_display *display)
{
    held_display_subscreen(display, display->options.subscreen);
}

} // namespace

void apply_driver_options_list(tt_display *display, tt_object_header *attributes)
{
    apply_list(display, attributes, 0);
}

void apply_driver_options_upward(tt_display *display, tt_segment *segment)
{
    std::vector<tt_segment *> chain;  // innermost first
    for (tt_segment *s = segment; s; s = as_segment(s->header.owner))
        if (holds_driver_options_or_style(s->attributes))
            chain.push_back(s);
    for (auto s = chain.rbegin(); s != chain.rend(); ++s)
        apply_driver_options_list(display, (*s)->attributes);
}

void apply_display_driver_options(tt_display *display)
{
    if (!display)
        return;
    const int32_t saved = display->ancestor_folding;
    display->ancestor_folding = -1;
    apply_driver_options_upward(display, drawn_segment(display));
    display->ancestor_folding = saved;
    keep_held_subscreen(display);
}

tt_net_rendition *fold_ancestor_attributes(tt_net_rendition *rendition, tt_segment *segment)
{
    if (!g_applier || !segment)
        return rendition;
    std::vector<tt_segment *> chain;  // the segment, then its ancestors with attributes
    chain.push_back(segment);
    for (tt_segment *s = as_segment(segment->header.owner); s; s = as_segment(s->header.owner))
        if (s->attributes)
            chain.push_back(s);
    for (auto s = chain.rbegin(); s != chain.rend(); ++s)
        if ((*s)->attributes)
            rendition = g_applier(rendition, (*s)->attributes);
    return rendition;
}

tt_net_rendition *display_root_rendition(tt_net_rendition *rendition)
{
    tt_display *display = rendition ? rendition->display : nullptr;
    if (!display)
        return rendition;
    display->ancestor_folding = -1;
    rendition = fold_ancestor_attributes(rendition, drawn_segment(display));
    display->ancestor_folding = 0;
    keep_held_subscreen(display);

    tt_display_options &o = display->options;
    if (!o.subscreen_moving)
        o.subscreen_resizing = 0;
    if (!o.subscreen_resizing)
        o.subscreen_stretching = 0;
    if (!display->device.double_buffering)
        o.double_buffering = 0;
    if (o.control_area)
        o.border = -1;
    return rendition;
}

tt_rendition_attribute_applier set_rendition_attribute_applier(tt_rendition_attribute_applier applier)
{
    tt_rendition_attribute_applier old = g_applier;
    g_applier = applier;
    return old;
}
