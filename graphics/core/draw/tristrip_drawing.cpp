/*
 * tristrip_drawing.cpp - the standard draw_3d_tristrip (see
 * tristrip_drawing.h).
 */
#include "draw/tristrip_drawing.h"

void init_triangle_batch(tt_triangle_batch *batch, int32_t parameter_width, int32_t texture_flags)
{
    (void)batch, (void)parameter_width, (void)texture_flags;
}
void reset_triangle_batch(tt_triangle_batch *batch) { (void)batch; }
void release_triangle_batch(tt_triangle_batch *batch) { (void)batch; }
void flush_triangle_batch(tt_net_rendition *rendition, tt_triangle_batch *batch, bool flat)
{
    (void)rendition, (void)batch, (void)flat;
}
void default_draw_3d_tristrip(tt_net_rendition *rendition, tt_tristrip *strips) { (void)rendition, (void)strips; }
float *build_face_planes(tt_net_rendition *rendition, tt_tristrip *strips)
{
    (void)rendition, (void)strips;
    return nullptr;
}
float *build_vertex_normal_planes(tt_net_rendition *rendition, tt_tristrip *strips)
{
    (void)rendition, (void)strips;
    return nullptr;
}
int32_t *build_face_side_values(tt_net_rendition *rendition, tt_tristrip *strips)
{
    (void)rendition, (void)strips;
    return nullptr;
}
void lit_color_at_world_point(tt_net_rendition *rendition, const tt_material *material, const float *point,
                              const float *plane, float *color)
{
    (void)rendition, (void)material, (void)point, (void)plane, (void)color;
}
