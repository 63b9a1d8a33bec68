/*
 * display_queries.cpp - the table of a display's query answers and the
 * routines the request handler calls through it.
 *
 * The table is written once by each owner's registration at start-up and
 * read on every query request; queries are rare next to drawing.
 */
#include "update/display_queries.h"

namespace {

tt_display_query_routines g_routines{};

template <typename Slot, typename... Args>
int32_t answer_through(Slot slot, tt_display *display, Args... args)
{
    if (!display || !slot)
        return 0;
    return slot(display, args...);
}

} // namespace

tt_display_query_routines set_display_query_routines(const tt_display_query_routines *routines)
{
    const tt_display_query_routines old = g_routines;
    g_routines = routines ? *routines : tt_display_query_routines{};
    return old;
}

const tt_display_query_routines *display_query_routines() { return &g_routines; }

int32_t show_device_information(tt_display *display, void *argument)
{
    return answer_through(g_routines.device_information, display, argument);
}

int32_t list_display_fonts(tt_display *display, void *argument)
{
    return answer_through(g_routines.font_listing, display, argument);
}

int32_t show_text_information(tt_display *display, void *argument)
{
    return answer_through(g_routines.text_information, display, argument);
}

int32_t show_window_geometry(tt_display *display, void *argument)
{
    return answer_through(g_routines.window_geometry, display, argument);
}

int32_t show_screen_extent(tt_display *display, void *argument)
{
    return answer_through(g_routines.screen_extent, display, argument);
}

int32_t prepare_display_without_drawing(tt_display *display, int32_t with_selection)
{
    return answer_through(g_routines.prepare_without_drawing, display, with_selection);
}
