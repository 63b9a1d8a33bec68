/*
 * shell_drawing.h - the standard action of the draw_3d_shell and
 * draw_3d_mesh slots, and its three passes over a shell's or mesh's
 * prepared records: faces (strip sets), edges (polyedge sets) and
 * vertices (polymarker sets), always in that order.
 *
 * A draw culls the item by its bounding volume, folds the item's own
 * attributes, switches to a derived table when those attributes make it
 * transparent, makes one drawing cache (geometry/polyhedron_cache.h) that
 * every record handed on shares, and runs the passes. Each pass decides
 * from visibility whether it has work, has the geometry code build what
 * it lacks, and hands its records one by one to draw_3d_tristrip,
 * draw_3d_polyedge or draw_3d_polymarker of the table in use (or the
 * user routine bound to the callback point of the record kind), keeping
 * a derived rendition for the record attributes (colour, pattern, weight,
 * marker size and symbol) made only when they change.
 *
 * Records are written in place only while nobody else holds them; a
 * shared record is copied first. The whole draw runs inside the world's
 * polyhedron section when threads are on: derived data of the item is
 * built and changed while it draws.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_object_header;
struct tt_shell;
struct tt_tristrip;
struct tt_polyedge;
struct tt_polymarker;
struct tt_polyhedron_cache;
struct tt_driver_actions;

/* Names of the derived tables of local transparency. */
constexpr const char *POLYHEDRON_LOCAL_TRANSPARENCY = "polyhedron local transparency";
constexpr const char *TRISTRIP_LOCAL_TRANSPARENCY = "tristrip local transparency";

/* The standard action of draw_3d_shell and draw_3d_mesh. */
void default_draw_3d_shell_or_mesh(tt_net_rendition *rendition, tt_object_header *item);

/* The three passes, each with the item's rendition and drawing cache. */
void draw_shell_faces(tt_net_rendition *rendition, tt_polyhedron_cache *cache);
void draw_shell_edges(tt_net_rendition *rendition, tt_polyhedron_cache *cache);
void draw_shell_vertices(tt_net_rendition *rendition, tt_polyhedron_cache *cache);

/* Turns over every vertex normal, face plane and edge normal of the item
 * that was not given explicitly, frees the display lists of its strip,
 * edge and marker records and toggles its reversed flag. */
void flip_shell_normals(tt_shell *item);

/* The texture parameters of a face pass: the item's parameters with
 * their width and flags 0x12 when "texture interpolation" is on for faces
 * and the front material has a texture; else null, 0, 0. */
struct tt_texture_block {
    float *parameters;
    int32_t width;
    int32_t flags;
};
tt_texture_block face_texture_parameters(tt_net_rendition *rendition, tt_shell *item);

/* A clone of `base` whose face part carries the strip record's colour
 * (value or index; unless face colour is locked), pattern (unless
 * locked) and, under screen-door transparency with an opacity below 1,
 * the stipple (pattern code 127, opaque material). The caller owns it. */
tt_net_rendition *strip_record_rendition(tt_net_rendition *base, tt_polyhedron_cache *cache,
                                         const tt_tristrip *strips);

/* A clone of `base` whose edge part carries the edge record's colour,
 * weight and pattern and is the line part too. The caller owns it. */
tt_net_rendition *edge_record_rendition(tt_net_rendition *base, tt_polyhedron_cache *cache, const tt_polyedge *edges);

/* A clone of `base` whose marker and vertex parts carry the marker
 * record's size and symbol. The caller owns it. */
tt_net_rendition *vertex_record_rendition(tt_net_rendition *base, tt_polyhedron_cache *cache,
                                          const tt_polymarker *markers);

/* Fills the slots of a local transparency table: the 3D slots (but the
 * shell, mesh, light and edge-kind slots), draw_segment, draw_text and
 * the device ellipses get their standard actions, the device-coordinate
 * triangles, lines, markers, polygons, faces, text areas and images the
 * hidden-surface capture actions. */
void install_local_transparency_actions(tt_driver_actions *table);
