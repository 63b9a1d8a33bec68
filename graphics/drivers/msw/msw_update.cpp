/*
 * msw_update.cpp - the GDI driver's update cycle: start_update,
 * finish_update, init_picture and finish_picture, the quick-move wrappers,
 * the clip region kept in step with the rendition, and the batching of
 * polylines into one PolyPolyline call.
 *
 * This file belongs to the drawing side of the driver (msw_internal.h);
 * what stands here now is the least that links.
 */
#include "msw/msw_internal.h"

void msw_install_drawing_actions(tt_driver_actions *) {}

void msw_reset_cached_state(tt_msw_data *msw)
{
    msw->cached_state_id = -1;
    msw->cached_edge_id = -1;
    msw->cached_clip_id = -1;
    msw->cached_background_mode = -1;
    msw->cached_text_color = msw->color_mode == 0 ? -1 : 0;
    msw->cached_background_color = msw->color_mode == 0 ? -1 : 0;
    msw->selected_font = platform::kNullHandle;
}

void msw_reset_clipping(tt_display *, tt_msw_data *msw) { msw->cached_clip_id = -1; }

void msw_flush_batch(tt_msw_data *msw, bool clear)
{
    if (clear) {
        msw->batch.kind = MSW_BATCH_NONE;
        msw->batch.points_used = 0;
        msw->batch.polylines = 0;
    }
}
