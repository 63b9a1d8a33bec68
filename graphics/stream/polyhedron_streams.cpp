/*
 * polyhedron_streams.cpp - the attribute streams of the polyhedron
 * section: the per-point streams (normals, parameters, colours, colour
 * indices, marker data) and the per-face and per-edge streams.
 *
 * This build carries the section frame, the point block and the
 * collection, but not yet the streams: each stream operation reports that
 * its stream is not available, so a record with such attributes fails
 * cleanly instead of writing a stream out of step or misreading one.
 */
#include "graphics/stream/polyhedron.h"

#include <cstdio>

#include "graphics/stream/geometry_messages.h"
#include "graphics/stream/stream_toolkit.h"

namespace {

TK_Status unavailable(BStreamFileToolkit &tk, char const *stream)
{
    char message[128];
    std::snprintf(message, sizeof message, tk_msg::kStreamUnavailable, stream);
    return tk.Error(message);
}

} // namespace




TK_Status TK_Polyhedron::write_vertex_normals_main(BStreamFileToolkit &tk)
{
    return unavailable(tk, "write_vertex_normals_main");
}

TK_Status TK_Polyhedron::write_vertex_parameters_main(BStreamFileToolkit &tk)
{
    return unavailable(tk, "write_vertex_parameters_main");
}

TK_Status TK_Polyhedron::write_vertex_colors_main(BStreamFileToolkit &tk, unsigned char)
{
    return unavailable(tk, "write_vertex_colors_main");
}

TK_Status TK_Polyhedron::write_vertex_indices_main(BStreamFileToolkit &tk, unsigned char)
{
    return unavailable(tk, "write_vertex_indices_main");
}

TK_Status TK_Polyhedron::write_vertex_marker_visibilities(BStreamFileToolkit &tk)
{
    return unavailable(tk, "write_vertex_marker_visibilities");
}

TK_Status TK_Polyhedron::write_vertex_marker_symbols(BStreamFileToolkit &tk)
{
    return unavailable(tk, "write_vertex_marker_symbols");
}

TK_Status TK_Polyhedron::write_vertex_marker_sizes(BStreamFileToolkit &tk)
{
    return unavailable(tk, "write_vertex_marker_sizes");
}

TK_Status TK_Polyhedron::write_face_colors_main(BStreamFileToolkit &tk)
{
    return unavailable(tk, "write_face_colors_main");
}

TK_Status TK_Polyhedron::write_face_indices_main(BStreamFileToolkit &tk)
{
    return unavailable(tk, "write_face_indices_main");
}

TK_Status TK_Polyhedron::write_face_regions(BStreamFileToolkit &tk)
{
    return unavailable(tk, "write_face_regions");
}

TK_Status TK_Polyhedron::write_face_normals(BStreamFileToolkit &tk)
{
    return unavailable(tk, "write_face_normals");
}

TK_Status TK_Polyhedron::write_face_visibilities(BStreamFileToolkit &tk)
{
    return unavailable(tk, "write_face_visibilities");
}

TK_Status TK_Polyhedron::write_face_patterns(BStreamFileToolkit &tk)
{
    return unavailable(tk, "write_face_patterns");
}

TK_Status TK_Polyhedron::write_edge_colors(BStreamFileToolkit &tk)
{
    return unavailable(tk, "write_edge_colors");
}

TK_Status TK_Polyhedron::write_edge_indices(BStreamFileToolkit &tk)
{
    return unavailable(tk, "write_edge_indices");
}

TK_Status TK_Polyhedron::write_edge_normals(BStreamFileToolkit &tk)
{
    return unavailable(tk, "write_edge_normals");
}

TK_Status TK_Polyhedron::write_edge_visibilities(BStreamFileToolkit &tk)
{
    return unavailable(tk, "write_edge_visibilities");
}

TK_Status TK_Polyhedron::write_edge_patterns(BStreamFileToolkit &tk)
{
    return unavailable(tk, "write_edge_patterns");
}

TK_Status TK_Polyhedron::write_edge_weights(BStreamFileToolkit &tk)
{
    return unavailable(tk, "write_edge_weights");
}

TK_Status TK_Polyhedron::read_vertex_normals_compressed_all(BStreamFileToolkit &tk)
{
    return unavailable(tk, "read_vertex_normals_compressed_all");
}

TK_Status TK_Polyhedron::read_vertex_normals_compressed(BStreamFileToolkit &tk)
{
    return unavailable(tk, "read_vertex_normals_compressed");
}

TK_Status TK_Polyhedron::read_vertex_normals_all(BStreamFileToolkit &tk)
{
    return unavailable(tk, "read_vertex_normals_all");
}

TK_Status TK_Polyhedron::read_vertex_normals(BStreamFileToolkit &tk)
{
    return unavailable(tk, "read_vertex_normals");
}

TK_Status TK_Polyhedron::read_vertex_parameters_all(BStreamFileToolkit &tk)
{
    return unavailable(tk, "read_vertex_parameters_all");
}

TK_Status TK_Polyhedron::read_vertex_parameters(BStreamFileToolkit &tk)
{
    return unavailable(tk, "read_vertex_parameters");
}

TK_Status TK_Polyhedron::read_vertex_colors_all(BStreamFileToolkit &tk)
{
    return unavailable(tk, "read_vertex_colors_all");
}

TK_Status TK_Polyhedron::read_vertex_colors(BStreamFileToolkit &tk)
{
    return unavailable(tk, "read_vertex_colors");
}

TK_Status TK_Polyhedron::read_vertex_indices_all(BStreamFileToolkit &tk)
{
    return unavailable(tk, "read_vertex_indices_all");
}

TK_Status TK_Polyhedron::read_vertex_indices(BStreamFileToolkit &tk)
{
    return unavailable(tk, "read_vertex_indices");
}

TK_Status TK_Polyhedron::read_vertex_marker_visibilities(BStreamFileToolkit &tk)
{
    return unavailable(tk, "read_vertex_marker_visibilities");
}

TK_Status TK_Polyhedron::read_vertex_marker_symbols(BStreamFileToolkit &tk)
{
    return unavailable(tk, "read_vertex_marker_symbols");
}

TK_Status TK_Polyhedron::read_vertex_marker_sizes(BStreamFileToolkit &tk)
{
    return unavailable(tk, "read_vertex_marker_sizes");
}

TK_Status TK_Polyhedron::read_face_colors_all(BStreamFileToolkit &tk)
{
    return unavailable(tk, "read_face_colors_all");
}

TK_Status TK_Polyhedron::read_face_colors(BStreamFileToolkit &tk)
{
    return unavailable(tk, "read_face_colors");
}

TK_Status TK_Polyhedron::read_face_indices_all(BStreamFileToolkit &tk)
{
    return unavailable(tk, "read_face_indices_all");
}

TK_Status TK_Polyhedron::read_face_indices(BStreamFileToolkit &tk)
{
    return unavailable(tk, "read_face_indices");
}

TK_Status TK_Polyhedron::read_face_regions(BStreamFileToolkit &tk)
{
    return unavailable(tk, "read_face_regions");
}

TK_Status TK_Polyhedron::read_face_normals(BStreamFileToolkit &tk)
{
    return unavailable(tk, "read_face_normals");
}

TK_Status TK_Polyhedron::read_face_visibilities(BStreamFileToolkit &tk)
{
    return unavailable(tk, "read_face_visibilities");
}

TK_Status TK_Polyhedron::read_face_patterns(BStreamFileToolkit &tk)
{
    return unavailable(tk, "read_face_patterns");
}

TK_Status TK_Polyhedron::read_edge_colors(BStreamFileToolkit &tk)
{
    return unavailable(tk, "read_edge_colors");
}

TK_Status TK_Polyhedron::read_edge_indices(BStreamFileToolkit &tk)
{
    return unavailable(tk, "read_edge_indices");
}

TK_Status TK_Polyhedron::read_edge_normals(BStreamFileToolkit &tk)
{
    return unavailable(tk, "read_edge_normals");
}

TK_Status TK_Polyhedron::read_edge_visibilities(BStreamFileToolkit &tk)
{
    return unavailable(tk, "read_edge_visibilities");
}

TK_Status TK_Polyhedron::read_edge_patterns(BStreamFileToolkit &tk)
{
    return unavailable(tk, "read_edge_patterns");
}

TK_Status TK_Polyhedron::read_edge_weights(BStreamFileToolkit &tk)
{
    return unavailable(tk, "read_edge_weights");
}
