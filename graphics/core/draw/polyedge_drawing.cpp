/*
 * polyedge_drawing.cpp - the standard draw_3d_polyedge (see
 * polyedge_drawing.h).
 */
#include "draw/polyedge_drawing.h"

void default_draw_3d_polyedge(tt_net_rendition *rendition, tt_polyedge *edges) { (void)rendition, (void)edges; }
float *build_polyedge_edge_planes(tt_net_rendition *rendition, tt_polyedge *edges)
{
    (void)rendition, (void)edges;
    return nullptr;
}
float *build_polyedge_vertex_planes(tt_net_rendition *rendition, tt_polyedge *edges)
{
    (void)rendition, (void)edges;
    return nullptr;
}
void light_polyedge_vertex(tt_net_rendition *rendition, const float *vertex, const float *plane, float *color)
{
    (void)rendition, (void)vertex, (void)plane, (void)color;
}
