/*
 * geometry_messages.h - the texts the geometry records (bit packing and
 * quantisation, normal codes, the polyhedron base and the mesh) report
 * through BStreamFileToolkit::Error.
 *
 * Texts taken from the format's tools are kept exactly (two blanks after
 * a full stop included); the others name the fault a damaged stream shows.
 * Texts with "%s" are formatted with a name of the stream concerned.
 */
#pragma once

#define TK_GEOMETRY_MESSAGES(X)                                                                                        \
    /* Bit packing, quantisation and normal codes. */                                                                  \
    X(kPackAllocation, "Out of memory.  Buffer allocation failed from function quantize_and_pack_floats.")             \
    X(kRepulseDepth, "internal: unsupported bit depth in repulse compress")                                            \
    X(kBadBits, "bad bit count in quantized data")                                                                     \
    X(kShortPackedData, "quantized data shorter than its count asks for")                                              \
    X(kBadComponents, "bad component count in quantized data")                                                         \
    /* Polyhedron base. */                                                                                             \
    X(kPolyhedronReadCase, "unrecognized case in TK_Polyhedron::Read")                                                 \
    X(kWriteTrivialPoints, "internal error from TK_Polyhedron::write_trivial_points")                                  \
    X(kNoGlobalBounding, "internal error: global quantization requested but no bounding is available")                 \
    X(kBadPointBlockCount, "bad Polyhedron Point count")                                                               \
    X(kNoEdges, "edge attributes for a record without edges")                                                          \
    X(kCollectionTooDeep, "collections nested too deeply")                                                             \
    X(kStreamUnavailable, "attribute stream not available: %s")                                                        \
    X(kManglePoints, "Out of Memory.\n Allocation failed in TK_Polyhedron::mangle_points")                             \
    X(kManglePointFlags, "Out of Memory.\n Allocation of unsigned int array failed in TK_Polyhedron::mangle_points")   \
    X(kMangleParameterWidth, "invalid vertex parameter width in TK_Polyhedron::mangle_point_attributes")               \
    /* "%d" is the number of the per-point array, 0 (normals) to 7 (marker data). */                                   \
    X(kManglePointAttributes, "Out of Memory in TK_Polyhedron::mangle_point_attributes(%d)")                           \
    /* "%d" is the number of the per-face array, 0 (colours) to 5 (regions). */                                        \
    X(kMangleFaces, "Out of Memory (%d).\n Allocation failed in TK_Polyhedron::mangle_faces")                          \
    X(kMangleFaceFlags, "Out of Memory (6).\n Allocation of unsigned int array failed in TK_Polyhedron::mangle_faces") \
    /* Mesh. */                                                                                                        \
    X(kBadMeshPointCount, "bad Mesh Point count")

namespace tk_msg {

#define TK_GEOMETRY_MESSAGES_TEXT(name, text) inline constexpr char name[] = text;
TK_GEOMETRY_MESSAGES(TK_GEOMETRY_MESSAGES_TEXT)
#undef TK_GEOMETRY_MESSAGES_TEXT

} // namespace tk_msg
