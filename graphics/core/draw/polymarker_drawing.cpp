/*
 * polymarker_drawing.cpp - the standard draw_3d_polymarker (see
 * polymarker_drawing.h).
 */
#include "draw/polymarker_drawing.h"

void default_draw_3d_polymarker(tt_net_rendition *rendition, tt_polymarker *markers) { (void)rendition, (void)markers; }
void lit_marker_color_at_world_point(const float *point, tt_net_rendition *rendition, const tt_material *material,
                                     const float *plane, const float *parameters, int32_t width, float *color)
{
    (void)point, (void)rendition, (void)material, (void)plane, (void)parameters, (void)width, (void)color;
}
