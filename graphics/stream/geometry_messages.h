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

// Vertex attribute streams.
inline constexpr char kWriteNormalsMain[] = "internal error from TK_Polyhedron::write_vertex_normals_main";
inline constexpr char kWriteNormalsCase[] =
    "internal error: unrecognized case in TK_Polyhedron::write_vertex_normals_compressed_all";
inline constexpr char kWriteNormalsCompressedAll[] =
    "internal error from TK_Polyhedron::write_vertex_normals_compressed_all";
inline constexpr char kWriteNormalsCompressedOld[] =
    "internal error from TK_Polyhedron::write_vertex_normals_compressed (version<650)";
inline constexpr char kWriteNormalsCompressed[] =
    "internal error from TK_Polyhedron::write_vertex_normals_compressed";
inline constexpr char kWriteNormalsAll[] = "internal error from TK_Polyhedron::write_vertex_normals_all";
inline constexpr char kWriteNormals[] = "internal error from TK_Polyhedron::write_vertex_normals";
inline constexpr char kReadNormalsCompressed[] = "internal error in function read_vertex_normals_compressed";
inline constexpr char kReadNormalsCompressedOld[] =
    "internal error in function read_vertex_normals_compressed (version<650)";
inline constexpr char kNormalCountCompressed[] =
    "invalid vertex normal count in TK_Polyhedron::read_vertex_normals_compressed";
inline constexpr char kNormalIndex2[] = "invalid vertex normal index (2)";
inline constexpr char kNormalCount[] = "invalid vertex normal count in TK_Polyhedron::read_vertex_normals";
inline constexpr char kNormalIndex[] = "invalid vertex normal index";
inline constexpr char kWriteParametersMain[] = "internal error in write_vertex_parameters_main";
inline constexpr char kWriteParametersAllPlain[] =
    "internal error from TK_Polyhedron::write_vertex_parameters_all (uncompressed)";
inline constexpr char kWriteParametersAll[] = "internal error from TK_Polyhedron::write_vertex_parameters_all";
inline constexpr char kWriteParametersOld[] =
    "internal error from TK_Polyhedron::write_vertex_parameters (ver<650)";
inline constexpr char kWriteParametersPlain[] =
    "internal error from TK_Polyhedron::write_vertex_parameters (uncompressed)";
inline constexpr char kWriteParameters[] = "internal error from TK_Polyhedron::write_vertex_parameters";
inline constexpr char kReadParametersAllPlain[] = "internal error in read_vertex_parameters_all (uncompressed)";
inline constexpr char kReadParametersPlain[] = "internal error in read_vertex_parameters (uncompressed)";
inline constexpr char kReadParameters[] = "internal error in function read_vertex_parameters";
inline constexpr char kReadParametersOld[] = "internal error in function read_vertex_parameters (version<650)";
inline constexpr char kParameterCount[] =
    "invalid vertex parameter count in TK_Polyhedron::read_vertex_parameters";
inline constexpr char kParameterIndex[] = "invalid vertex parameter index";
inline constexpr char kParameterIndex2[] = "invalid vertex parameter index (2)";
inline constexpr char kBadParameterWidth[] = "invalid vertex parameter width";
inline constexpr char kWriteColorsMain[] = "internal error in write_vertex_colors_main: unrecognized case";
inline constexpr char kWriteColorsAllCase[] = "internal error in write_vertex_colors_all: unrecognized case";
inline constexpr char kWriteColorsAllOld[] = "internal error in write_vertex_colors_all (version<650)";
inline constexpr char kWriteColorsAll[] = "internal error in write_vertex_colors_all";
inline constexpr char kWriteColorsCase[] = "internal error in write_vertex_colors: unrecognized case";
inline constexpr char kWriteColorsOld[] = "internal error in TK_Polyhedron::write_vertex_colors (version<650)";
inline constexpr char kWriteColors[] = "internal error in TK_Polyhedron::write_vertex_colors";
inline constexpr char kWriteIndicesMain[] = "internal error in write_vertex_indices_main: unrecognized case";
inline constexpr char kWriteIndicesAllCase[] = "internal error in write_vertex_indices_all: unrecognized case";
inline constexpr char kWriteIndicesAllOld[] = "internal error in write_vertex_indices_all (version<650)";
inline constexpr char kWriteIndicesAll[] = "internal error in write_vertex_indices_all";
inline constexpr char kWriteIndicesCase[] = "internal error in write_vertex_indices: unrecognized case";
inline constexpr char kWriteIndicesOld[] = "internal error in TK_Polyhedron::write_vertex_indices (version<650)";
inline constexpr char kWriteIndices[] = "internal error in TK_Polyhedron::write_vertex_indices";
inline constexpr char kReadColorsAll[] = "internal error (1) in function read_vertex_colors_all";
inline constexpr char kReadColorsAllCase[] =
    "internal error (2) in TK_Polyhedron::read_vertex_colors_all: unrecognized case";
inline constexpr char kReadColorsAllOld[] =
    "internal error (1) in function TK_Polyhedron::read_vertex_colors_all(version < 650)";
inline constexpr char kReadColorsAllCaseOld[] =
    "internal error (2) in TK_Polyhedron::read_vertex_colors_all: unrecognized case (version < 650)";
inline constexpr char kReadColorsCase[] = "internal error in TK_Polyhedron::read_vertex_colors: unrecognized case";
inline constexpr char kReadColors[] = "internal error (1) in function read_vertex_colors";
inline constexpr char kReadColorsOld[] =
    "internal error (1) in function TK_Polyhedron::read_vertex_colors(version < 650)";
inline constexpr char kColorCount[] = "invalid vertex color count in TK_Polyhedron::read_vertex_colors";
inline constexpr char kColorIndex[] = "invalid vertex index during set color";
inline constexpr char kColorIndex2[] = "invalid vertex index during set color(2)";
inline constexpr char kReadIndicesAll[] = "internal error (1) in function read_vertex_indices_all";
inline constexpr char kReadIndicesAllCase1[] =
    "internal error (1) in TK_Polyhedron::read_vertex_indices_all: unrecognized case";
inline constexpr char kReadIndicesAllOld[] = "internal error in TK_Polyhedron::read_vertex_indices_all(ver<650)";
inline constexpr char kReadIndicesCase[] =
    "internal error in TK_Polyhedron::read_vertex_indices: unrecognized case";
inline constexpr char kReadIndices[] = "internal error (1) in function read_vertex_indices";
inline constexpr char kReadIndicesOld[] =
    "internal error (3) in function TK_Polyhedron::read_vertex_indices(version < 650)";
inline constexpr char kIndexCount[] = "invalid vertex index count in TK_Polyhedron::read_vertex_indices";
inline constexpr char kIndexIndex[] = "invalid vertex index during set color by index";
inline constexpr char kIndexIndex2[] = "invalid vertex index during set color by index (2)";
inline constexpr char kMarkerVisibilityIndex[] = "invalid vertex index during read vertex marker visibility";
inline constexpr char kMarkerSymbolIndex[] = "invalid vertex index during read vertex marker symbol";
inline constexpr char kMarkerSizeIndex[] = "invalid vertex index during read vertex marker sizes";
inline constexpr char kMarkerNameTooLong[] = "marker symbol name longer than 255 bytes";

// Plain-value streams: "%s" the stream's name, "%d" 1 for the all form, 2
// for the sparse form.
inline constexpr char kPlainWriteInternal[] = "internal error in write_%s (%d)";
inline constexpr char kPlainReadInternal[] = "internal error in read_%s (%d)";

// Face and edge attribute streams.
inline constexpr char kFaceColorCount[] = "invalid face color count in TK_Polyhedron::read_face_colors";
inline constexpr char kFaceIndexCount[] = "invalid face index count in TK_Polyhedron::read_face_indices";
inline constexpr char kFaceColorIndex[] = "invalid face index during read face colors";
inline constexpr char kFaceIndexIndex[] = "invalid face index during read face indices";
inline constexpr char kFaceVisibilityIndex[] = "invalid face index during read face visibility";
inline constexpr char kFacePatternIndex[] = "invalid face index during read face pattern";
inline constexpr char kFaceNormalIndex[] = "invalid face index during read face normals";
inline constexpr char kEdgeVisibilityIndex[] = "invalid edge index during read edge visibility";
inline constexpr char kEdgePatternIndex[] = "invalid edge index during read edge patterns";
inline constexpr char kEdgeColorIndex[] = "invalid edge index during read edge colors";
inline constexpr char kEdgeIndexIndex[] = "invalid edge index during read edge indices";
inline constexpr char kEdgeWeightIndex[] = "invalid edge index during read edge weights";
inline constexpr char kEdgeNormalIndex[] = "invalid edge index during read edge normals";
inline constexpr char kPatternNameTooLong[] = "edge pattern name longer than 255 bytes";
inline constexpr char kRegionCompression[] = "unknown region compression";
inline constexpr char kRegionRunsPastFaces[] = "face region runs exceed the face count";
inline constexpr char kWriteFaceColorsAll[] = "internal error in function TK_Polyhedron::write_face_colors (all)";
inline constexpr char kWriteFaceColorsAllOld[] =
    "internal error in function TK_Polyhedron::write_face_colors (all, version<650)";
inline constexpr char kWriteFaceColorsPartial[] =
    "internal error in function TK_Polyhedron::write_face_colors (partial, version>650)";
inline constexpr char kWriteFaceColors[] = "internal error in function TK_Polyhedron::write_face_colors";
inline constexpr char kWriteFaceIndicesAll[] = "internal error in function TK_Polyhedron::write_face_indices (all)";
inline constexpr char kWriteFaceIndicesAllOld[] =
    "internal error in function TK_Polyhedron::write_face_indices (all, version<650)";
inline constexpr char kWriteFaceIndicesPartial[] =
    "internal error in function TK_Polyhedron::write_face_indices (partial, version>650)";
inline constexpr char kWriteFaceIndices[] = "internal error in function TK_Polyhedron::write_face_indices";
inline constexpr char kWriteFaceRegions[] = "internal error in TK_Polyhedron::write_face_regions";
inline constexpr char kReadFaceColors[] = "internal error in TK_Polyhedron::read_face_colors";
inline constexpr char kReadFaceColorsAllOld[] = "internal error in TK_Polyhedron::read_face_colors_all(ver<650)";
inline constexpr char kReadFaceColorsOld[] = "internal error in TK_Polyhedron::read_face_colors(ver<650)";
inline constexpr char kReadFaceIndices[] = "internal error in TK_Polyhedron::read_face_indices";
inline constexpr char kReadFaceIndicesAllOld[] = "internal error in TK_Polyhedron::read_face_indices_all(ver<650)";
inline constexpr char kReadFaceIndicesOld[] = "internal error in TK_Polyhedron::read_face_indices(ver<650)";
inline constexpr char kReadFaceRegions[] = "internal error in TK_Polyhedron::read_face_regions";

// Circle to grid records.
inline constexpr char kSphereWrite[] = "internal error in TK_Sphere::Write";
inline constexpr char kSphereRead[] = "internal error in TK_Sphere::Read";
inline constexpr char kPolyCylinderCount[] = "bad TK_PolyCylinder count";
inline constexpr char kPolyCylinderRadiusCount[] = "bad TK_PolyCylinder radius_count";

// Polyline sets.
inline constexpr char kPolylineFigure[] = "internal error: m_primitive count must be initialized prior to "
                                          "calling TK_PolyPolypoint::figure_m_points_num_floats";
inline constexpr char kPolylineWriteAlloc[] = "memory allocation failed in TK_PolyPolypoint::Write";
inline constexpr char kPolylineWriteScheme[] = "unhandled compression scheme in TK_PolyPolypoint::Write";
inline constexpr char kPolylineReadAlloc[] = "memory allocation failed in TK_PolyPolypoint::Read";
inline constexpr char kPolylineNoBounding[] =
    "error in TK_PolyPolypoint::read_compressed_points: global quantization requested without bounding";
inline constexpr char kPolylineWorkAlloc[] = "allocation failed in function TK_PolyPolypoint::read_trivial_points";
inline constexpr char kPolylineBitUnpack[] = "error in bit unpacking for process_line_extend_points";
inline constexpr char kPolylineReadScheme[] = "unhandled compression scheme in TK_PolyPolypoint::Read";
inline constexpr char kPolylineUnmangle[] =
    "internal error: m_points_num_floats must be initialized prior to TK_PolyPolypoint::unmangle";
inline constexpr char kPolylineWriteStage[] = "internal error in TK_Status TK_PolyPolypoint::Write";
inline constexpr char kPolylineReadStage[] = "internal error in TK_PolyPolypoint::Read";
inline constexpr char kPolylineCompressedStage[] = "internal error from TK_PolyPolypoint::write_compressed_points";
inline constexpr char kPolylineLeftoverStage[] = "internal error from TK_PolyPolypoint::write_trivial_leftovers";
inline constexpr char kPolylineReadPointsStage[] = "internal error from TK_PolyPolypoint::read_trivial_points";
inline constexpr char kPolylineCount[] = "bad TK_PolyPolypoint count";
inline constexpr char kPolylineLengths[] = "bad TK_PolyPolypoint lengths";
inline constexpr char kPolylineFloats[] = "more packed floats than points allow in TK_PolyPolypoint";

// Mesh.
inline constexpr char kBadMeshPointCount[] = "bad Mesh Point count";

} // namespace tk_msg
