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

// The list is an X-macro: X is a parameter, so the list defines nothing by itself, and whoever
// expands it passes a two-argument macro that receives an identifier and a string literal for each
// entry. Every line but the last ends in a backslash, which must be its final character. Notes
// between entries have to be block comments, because lines are joined before comments are removed
// and a // would swallow all entries after it. A text with "%s" or "%d" needs arguments of the
// same number, order and type: kPlainWriteInternal given "sizes" and 2 yields "internal error in
// write_sizes (2)".
#define TK_GEOMETRY_MESSAGES(X)                                                                                                 \
    /* Bit packing, quantisation and normal codes. */                                                                           \
    X(kPackAllocation, "Out of memory.  Buffer allocation failed from function quantize_and_pack_floats.")                      \
    X(kRepulseDepth, "internal: unsupported bit depth in repulse compress")                                                     \
    X(kBadBits, "bad bit count in quantized data")                                                                              \
    X(kShortPackedData, "quantized data shorter than its count asks for")                                                       \
    X(kBadComponents, "bad component count in quantized data")                                                                  \
    /* Polyhedron base. */                                                                                                      \
    X(kPolyhedronReadCase, "unrecognized case in TK_Polyhedron::Read")                                                          \
    X(kWriteTrivialPoints, "internal error from TK_Polyhedron::write_trivial_points")                                           \
    X(kNoGlobalBounding, "internal error: global quantization requested but no bounding is available")                          \
    X(kBadPointBlockCount, "bad Polyhedron Point count")                                                                        \
    X(kNoEdges, "edge attributes for a record without edges")                                                                   \
    X(kCollectionTooDeep, "collections nested too deeply")                                                                      \
    X(kManglePoints, "Out of Memory.\n Allocation failed in TK_Polyhedron::mangle_points")                                      \
    X(kManglePointFlags, "Out of Memory.\n Allocation of unsigned int array failed in TK_Polyhedron::mangle_points")            \
    X(kMangleParameterWidth, "invalid vertex parameter width in TK_Polyhedron::mangle_point_attributes")                        \
    /* "%d" is the number of the per-point array, 0 (normals) to 7 (marker data). */                                            \
    X(kManglePointAttributes, "Out of Memory in TK_Polyhedron::mangle_point_attributes(%d)")                                    \
    /* "%d" is the number of the per-face array, 0 (colours) to 5 (regions). */                                                 \
    X(kMangleFaces, "Out of Memory (%d).\n Allocation failed in TK_Polyhedron::mangle_faces")                                   \
    X(kMangleFaceFlags, "Out of Memory (6).\n Allocation of unsigned int array failed in TK_Polyhedron::mangle_faces")          \
    /* Vertex attribute streams. */                                                                                             \
    X(kWriteNormalsMain, "internal error from TK_Polyhedron::write_vertex_normals_main")                                        \
    X(kWriteNormalsCase, "internal error: unrecognized case in TK_Polyhedron::write_vertex_normals_compressed_all")             \
    X(kWriteNormalsCompressedAll, "internal error from TK_Polyhedron::write_vertex_normals_compressed_all")                     \
    X(kWriteNormalsCompressedOld, "internal error from TK_Polyhedron::write_vertex_normals_compressed (version<650)")           \
    X(kWriteNormalsCompressed, "internal error from TK_Polyhedron::write_vertex_normals_compressed")                            \
    X(kWriteNormalsAll, "internal error from TK_Polyhedron::write_vertex_normals_all")                                          \
    X(kWriteNormals, "internal error from TK_Polyhedron::write_vertex_normals")                                                 \
    X(kReadNormalsCompressed, "internal error in function read_vertex_normals_compressed")                                      \
    X(kReadNormalsCompressedOld, "internal error in function read_vertex_normals_compressed (version<650)")                     \
    X(kNormalCountCompressed, "invalid vertex normal count in TK_Polyhedron::read_vertex_normals_compressed")                   \
    X(kNormalIndex2, "invalid vertex normal index (2)")                                                                         \
    X(kNormalCount, "invalid vertex normal count in TK_Polyhedron::read_vertex_normals")                                        \
    X(kNormalIndex, "invalid vertex normal index")                                                                              \
    X(kWriteParametersMain, "internal error in write_vertex_parameters_main")                                                   \
    X(kWriteParametersAllPlain, "internal error from TK_Polyhedron::write_vertex_parameters_all (uncompressed)")                \
    X(kWriteParametersAll, "internal error from TK_Polyhedron::write_vertex_parameters_all")                                    \
    X(kWriteParametersOld, "internal error from TK_Polyhedron::write_vertex_parameters (ver<650)")                              \
    X(kWriteParametersPlain, "internal error from TK_Polyhedron::write_vertex_parameters (uncompressed)")                       \
    X(kWriteParameters, "internal error from TK_Polyhedron::write_vertex_parameters")                                           \
    X(kReadParametersAllPlain, "internal error in read_vertex_parameters_all (uncompressed)")                                   \
    X(kReadParametersPlain, "internal error in read_vertex_parameters (uncompressed)")                                          \
    X(kReadParameters, "internal error in function read_vertex_parameters")                                                     \
    X(kReadParametersOld, "internal error in function read_vertex_parameters (version<650)")                                    \
    X(kParameterCount, "invalid vertex parameter count in TK_Polyhedron::read_vertex_parameters")                               \
    X(kParameterIndex, "invalid vertex parameter index")                                                                        \
    X(kParameterIndex2, "invalid vertex parameter index (2)")                                                                   \
    X(kBadParameterWidth, "invalid vertex parameter width")                                                                     \
    X(kWriteColorsMain, "internal error in write_vertex_colors_main: unrecognized case")                                        \
    X(kWriteColorsAllCase, "internal error in write_vertex_colors_all: unrecognized case")                                      \
    X(kWriteColorsAllOld, "internal error in write_vertex_colors_all (version<650)")                                            \
    X(kWriteColorsAll, "internal error in write_vertex_colors_all")                                                             \
    X(kWriteColorsCase, "internal error in write_vertex_colors: unrecognized case")                                             \
    X(kWriteColorsOld, "internal error in TK_Polyhedron::write_vertex_colors (version<650)")                                    \
    X(kWriteColors, "internal error in TK_Polyhedron::write_vertex_colors")                                                     \
    X(kWriteIndicesMain, "internal error in write_vertex_indices_main: unrecognized case")                                      \
    X(kWriteIndicesAllCase, "internal error in write_vertex_indices_all: unrecognized case")                                    \
    X(kWriteIndicesAllOld, "internal error in write_vertex_indices_all (version<650)")                                          \
    X(kWriteIndicesAll, "internal error in write_vertex_indices_all")                                                           \
    X(kWriteIndicesCase, "internal error in write_vertex_indices: unrecognized case")                                           \
    X(kWriteIndicesOld, "internal error in TK_Polyhedron::write_vertex_indices (version<650)")                                  \
    X(kWriteIndices, "internal error in TK_Polyhedron::write_vertex_indices")                                                   \
    X(kReadColorsAll, "internal error (1) in function read_vertex_colors_all")                                                  \
    X(kReadColorsAllCase, "internal error (2) in TK_Polyhedron::read_vertex_colors_all: unrecognized case")                     \
    X(kReadColorsAllOld, "internal error (1) in function TK_Polyhedron::read_vertex_colors_all(version < 650)")                 \
    X(kReadColorsAllCaseOld, "internal error (2) in TK_Polyhedron::read_vertex_colors_all: unrecognized case (version < 650)")  \
    X(kReadColorsCase, "internal error in TK_Polyhedron::read_vertex_colors: unrecognized case")                                \
    X(kReadColors, "internal error (1) in function read_vertex_colors")                                                         \
    X(kReadColorsOld, "internal error (1) in function TK_Polyhedron::read_vertex_colors(version < 650)")                        \
    X(kColorCount, "invalid vertex color count in TK_Polyhedron::read_vertex_colors")                                           \
    X(kColorIndex, "invalid vertex index during set color")                                                                     \
    X(kColorIndex2, "invalid vertex index during set color(2)")                                                                 \
    X(kReadIndicesAll, "internal error (1) in function read_vertex_indices_all")                                                \
    X(kReadIndicesAllCase1, "internal error (1) in TK_Polyhedron::read_vertex_indices_all: unrecognized case")                  \
    X(kReadIndicesAllOld, "internal error in TK_Polyhedron::read_vertex_indices_all(ver<650)")                                  \
    X(kReadIndicesCase, "internal error in TK_Polyhedron::read_vertex_indices: unrecognized case")                              \
    X(kReadIndices, "internal error (1) in function read_vertex_indices")                                                       \
    X(kReadIndicesOld, "internal error (3) in function TK_Polyhedron::read_vertex_indices(version < 650)")                      \
    X(kIndexCount, "invalid vertex index count in TK_Polyhedron::read_vertex_indices")                                          \
    X(kIndexIndex, "invalid vertex index during set color by index")                                                            \
    X(kIndexIndex2, "invalid vertex index during set color by index (2)")                                                       \
    X(kMarkerVisibilityIndex, "invalid vertex index during read vertex marker visibility")                                      \
    X(kMarkerSymbolIndex, "invalid vertex index during read vertex marker symbol")                                              \
    X(kMarkerSizeIndex, "invalid vertex index during read vertex marker sizes")                                                 \
    X(kMarkerNameTooLong, "marker symbol name longer than 255 bytes")                                                           \
    /* Plain-value streams: "%s" the stream's name, "%d" 1 for the all form, 2 */                                               \
    /* for the sparse form. */                                                                                                  \
    X(kPlainWriteInternal, "internal error in write_%s (%d)")                                                                   \
    X(kPlainReadInternal, "internal error in read_%s (%d)")                                                                     \
    /* Face and edge attribute streams. */                                                                                      \
    X(kFaceColorCount, "invalid face color count in TK_Polyhedron::read_face_colors")                                           \
    X(kFaceIndexCount, "invalid face index count in TK_Polyhedron::read_face_indices")                                          \
    X(kFaceColorIndex, "invalid face index during read face colors")                                                            \
    X(kFaceIndexIndex, "invalid face index during read face indices")                                                           \
    X(kFaceVisibilityIndex, "invalid face index during read face visibility")                                                   \
    X(kFacePatternIndex, "invalid face index during read face pattern")                                                         \
    X(kFaceNormalIndex, "invalid face index during read face normals")                                                          \
    X(kEdgeVisibilityIndex, "invalid edge index during read edge visibility")                                                   \
    X(kEdgePatternIndex, "invalid edge index during read edge patterns")                                                        \
    X(kEdgeColorIndex, "invalid edge index during read edge colors")                                                            \
    X(kEdgeIndexIndex, "invalid edge index during read edge indices")                                                           \
    X(kEdgeWeightIndex, "invalid edge index during read edge weights")                                                          \
    X(kEdgeNormalIndex, "invalid edge index during read edge normals")                                                          \
    X(kPatternNameTooLong, "edge pattern name longer than 255 bytes")                                                           \
    X(kRegionCompression, "unknown region compression")                                                                         \
    X(kRegionRunsPastFaces, "face region runs exceed the face count")                                                           \
    X(kWriteFaceColorsAll, "internal error in function TK_Polyhedron::write_face_colors (all)")                                 \
    X(kWriteFaceColorsAllOld, "internal error in function TK_Polyhedron::write_face_colors (all, version<650)")                 \
    X(kWriteFaceColorsPartial, "internal error in function TK_Polyhedron::write_face_colors (partial, version>650)")            \
    X(kWriteFaceColors, "internal error in function TK_Polyhedron::write_face_colors")                                          \
    X(kWriteFaceIndicesAll, "internal error in function TK_Polyhedron::write_face_indices (all)")                               \
    X(kWriteFaceIndicesAllOld, "internal error in function TK_Polyhedron::write_face_indices (all, version<650)")               \
    X(kWriteFaceIndicesPartial, "internal error in function TK_Polyhedron::write_face_indices (partial, version>650)")          \
    X(kWriteFaceIndices, "internal error in function TK_Polyhedron::write_face_indices")                                        \
    X(kWriteFaceRegions, "internal error in TK_Polyhedron::write_face_regions")                                                 \
    X(kReadFaceColors, "internal error in TK_Polyhedron::read_face_colors")                                                     \
    X(kReadFaceColorsAllOld, "internal error in TK_Polyhedron::read_face_colors_all(ver<650)")                                  \
    X(kReadFaceColorsOld, "internal error in TK_Polyhedron::read_face_colors(ver<650)")                                         \
    X(kReadFaceIndices, "internal error in TK_Polyhedron::read_face_indices")                                                   \
    X(kReadFaceIndicesAllOld, "internal error in TK_Polyhedron::read_face_indices_all(ver<650)")                                \
    X(kReadFaceIndicesOld, "internal error in TK_Polyhedron::read_face_indices(ver<650)")                                       \
    X(kReadFaceRegions, "internal error in TK_Polyhedron::read_face_regions")                                                   \
    /* Circle to grid records. */                                                                                               \
    X(kSphereWrite, "internal error in TK_Sphere::Write")                                                                       \
    X(kSphereRead, "internal error in TK_Sphere::Read")                                                                         \
    X(kPolyCylinderCount, "bad TK_PolyCylinder count")                                                                          \
    X(kPolyCylinderRadiusCount, "bad TK_PolyCylinder radius_count")                                                             \
    /* Polyline sets. */                                                                                                        \
    X(kPolylineFigure,                                                                                                          \
      "internal error: m_primitive count must be initialized prior to "                                                         \
      "calling TK_PolyPolypoint::figure_m_points_num_floats")                                                                   \
    X(kPolylineWriteAlloc, "memory allocation failed in TK_PolyPolypoint::Write")                                               \
    X(kPolylineWriteScheme, "unhandled compression scheme in TK_PolyPolypoint::Write")                                          \
    X(kPolylineReadAlloc, "memory allocation failed in TK_PolyPolypoint::Read")                                                 \
    X(kPolylineNoBounding, "error in TK_PolyPolypoint::read_compressed_points: global quantization requested without bounding") \
    X(kPolylineWorkAlloc, "allocation failed in function TK_PolyPolypoint::read_trivial_points")                                \
    X(kPolylineBitUnpack, "error in bit unpacking for process_line_extend_points")                                              \
    X(kPolylineReadScheme, "unhandled compression scheme in TK_PolyPolypoint::Read")                                            \
    X(kPolylineUnmangle, "internal error: m_points_num_floats must be initialized prior to TK_PolyPolypoint::unmangle")         \
    X(kPolylineWriteStage, "internal error in TK_Status TK_PolyPolypoint::Write")                                               \
    X(kPolylineReadStage, "internal error in TK_PolyPolypoint::Read")                                                           \
    X(kPolylineCompressedStage, "internal error from TK_PolyPolypoint::write_compressed_points")                                \
    X(kPolylineLeftoverStage, "internal error from TK_PolyPolypoint::write_trivial_leftovers")                                  \
    X(kPolylineReadPointsStage, "internal error from TK_PolyPolypoint::read_trivial_points")                                    \
    X(kPolylineCount, "bad TK_PolyPolypoint count")                                                                             \
    X(kPolylineLengths, "bad TK_PolyPolypoint lengths")                                                                         \
    X(kPolylineFloats, "more packed floats than points allow in TK_PolyPolypoint")                                              \
    /* Mesh. */                                                                                                                 \
    X(kBadMeshPointCount, "bad Mesh Point count")                                                                              \
    /* Shell. */                                                                                                                \
    X(kShellWrite, "internal error in TK_Shell::write")                                                                         \
    X(kShellWrite2, "internal error(2) in TK_Shell::write")                                                                     \
    X(kShellNoKey, "[error: not first pass, but couldn't find key]")                                                            \
    X(kShellReadCase, "internal error: unrecognized case in TK_Shell::read_advanced")                                           \
    X(kShellEdgebreaker, "edgebreaker read failed, called from TK_Shell::read_advanced")                                        \
    X(kBadShellPointCount, "bad Shell Point count")                                                                             \
    X(kBadShellFaceWidth, "bad face list width in TK_Shell")                                                                    \
    X(kBadShellFaceList, "bad face list in TK_Shell")

namespace tk_msg {

// Turns one entry into a named character array. kBadBits, for example, becomes an array of 32
// chars: the 31 of its text and the terminating zero, so sizeof counts one more than strlen. The
// semicolon belongs here because the list puts no separator between its entries. As the
// definitions sit in a header, inline is what makes every source file that includes it share one
// array per name, with one address; plain constexpr would give each file its own copy. Adjacent
// literals, as in kPolylineFigure, arrive as one argument and are joined by the compiler into a
// single text.
#define TK_GEOMETRY_MESSAGES_TEXT(name, text) inline constexpr char name[] = text;
// Expands the list inside tk_msg, so each identifier must be unique among the entries and in that
// namespace; a repeated one is a redefinition, which the compiler reports at this line and not at
// the entry, since the whole expansion counts as being here. The constants don't depend on each
// other, so entries can be moved or inserted without changing what an existing name stands for.
// The helper macro is dropped right after use, but TK_GEOMETRY_MESSAGES stays defined for
// includers, who can expand it again with a macro of their own; being a macro, it is not confined
// to the namespace.
TK_GEOMETRY_MESSAGES(TK_GEOMETRY_MESSAGES_TEXT)
#undef TK_GEOMETRY_MESSAGES_TEXT

} // namespace tk_msg
