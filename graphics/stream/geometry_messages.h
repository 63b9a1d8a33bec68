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

namespace tk_msg {

// Bit packing, quantisation and normal codes.
inline constexpr char kPackAllocation[] =
    "Out of memory.  Buffer allocation failed from function quantize_and_pack_floats.";
inline constexpr char kRepulseDepth[] = "internal: unsupported bit depth in repulse compress";
inline constexpr char kBadBits[] = "bad bit count in quantized data";
inline constexpr char kShortPackedData[] = "quantized data shorter than its count asks for";
inline constexpr char kBadComponents[] = "bad component count in quantized data";

// Polyhedron base.
inline constexpr char kPolyhedronReadCase[] = "unrecognized case in TK_Polyhedron::Read";
inline constexpr char kWriteTrivialPoints[] =
    "internal error from TK_Polyhedron::write_trivial_points";
inline constexpr char kNoGlobalBounding[] =
    "internal error: global quantization requested but no bounding is available";
inline constexpr char kBadPointBlockCount[] = "bad Polyhedron Point count";
inline constexpr char kNoEdges[] = "edge attributes for a record without edges";
inline constexpr char kCollectionTooDeep[] = "collections nested too deeply";
inline constexpr char kStreamUnavailable[] = "attribute stream not available: %s";
inline constexpr char kManglePoints[] = "Out of Memory.\n Allocation failed in TK_Polyhedron::mangle_points";
inline constexpr char kManglePointFlags[] =
    "Out of Memory.\n Allocation of unsigned int array failed in TK_Polyhedron::mangle_points";
inline constexpr char kMangleParameterWidth[] =
    "invalid vertex parameter width in TK_Polyhedron::mangle_point_attributes";
// "%d" is the number of the per-point array, 0 (normals) to 7 (marker data).
inline constexpr char kManglePointAttributes[] =
    "Out of Memory in TK_Polyhedron::mangle_point_attributes(%d)";
// "%d" is the number of the per-face array, 0 (colours) to 5 (regions).
inline constexpr char kMangleFaces[] = "Out of Memory (%d).\n Allocation failed in TK_Polyhedron::mangle_faces";
inline constexpr char kMangleFaceFlags[] =
    "Out of Memory (6).\n Allocation of unsigned int array failed in TK_Polyhedron::mangle_faces";

// Mesh.
inline constexpr char kBadMeshPointCount[] = "bad Mesh Point count";

} // namespace tk_msg
