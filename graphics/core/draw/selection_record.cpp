/*
 * selection_record.cpp - the look-ups of the selection running on a
 * display (see selection_record.h).
 */
#include "draw/selection_record.h"

#include "update/display.h"

tt_selection_context *display_selection_context(const tt_display *display)
{
    return display ? display->selection_context : nullptr;
}

tt_selection_hit_record *display_selection_hit_record(const tt_display *display)
{
    tt_selection_context *c = display_selection_context(display);
    return c && c->detail.item ? &c->detail : nullptr;
}
