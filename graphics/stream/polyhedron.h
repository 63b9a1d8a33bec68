/*
 * polyhedron.h - TK_Polyhedron, the common base of the stream records that
 * carry points with per-point, per-face and per-edge attributes (shell,
 * mesh, polycylinder).
 *
 * The base owns the points and every optional attribute array, one flag
 * word per element saying which attributes the element has, the counts,
 * the option byte and option word. It reads and writes three parts that
 * the derived records embed in their own layouts: the attribute section
 * (streams opened by a one-byte code, closed by code 0), the compressed
 * point block and the collection of nested records. It also reorders
 * points and faces for a record whose points were renumbered, and answers
 * whether a record may be written as a repeat of an earlier one.
 *
 * Arrays hold one entry per element whether or not the element has the
 * attribute; the flag words are the truth, the counts only choose between
 * the all and sparse forms of a stream. A record object is reused: filled,
 * written or read (over any number of calls), then Reset.
 */
#pragma once

#include <cstdint>

#include "graphics/stream/opcode_handler.h"
#include "platform/base/export.h"

/* Flag bits of a point's flag word: the attributes the point has. */
#define TK_POLYHEDRON_VERTEX_FLAGS(X)                                                       \
    X(Vertex_Normal, 0x0001)                                                                \
    X(Vertex_Parameter, 0x0002)                                                             \
    X(Vertex_Face_Color, 0x0004)                                                            \
    X(Vertex_Edge_Color, 0x0008)                                                            \
    X(Vertex_Marker_Color, 0x0010)                                                          \
    X(Vertex_Face_Index, 0x0020)                                                            \
    X(Vertex_Edge_Index, 0x0040)                                                            \
    X(Vertex_Marker_Index, 0x0080)                                                          \
    X(Vertex_Marker_Visibility, 0x0100)                                                     \
    X(Vertex_Marker_Size, 0x0200)                                                           \
    X(Vertex_Marker_Symbol, 0x0400)

/* Flag bits of a face's flag word. */
#define TK_POLYHEDRON_FACE_FLAGS(X)                                                         \
    X(Face_Color, 0x01)                                                                     \
    X(Face_Index, 0x02)                                                                     \
    X(Face_Normal, 0x04)                                                                    \
    X(Face_Visibility, 0x08)                                                                \
    X(Face_Pattern, 0x10)

/* Flag bits of an edge's flag word. */
#define TK_POLYHEDRON_EDGE_FLAGS(X)                                                         \
    X(Edge_Color, 0x01)                                                                     \
    X(Edge_Index, 0x02)                                                                     \
    X(Edge_Normal, 0x04)                                                                    \
    X(Edge_Visibility, 0x08)                                                                \
    X(Edge_Pattern, 0x10)                                                                   \
    X(Edge_Weight, 0x20)

/* The option byte. */
#define TK_POLYHEDRON_OPTIONS(X)                                                            \
    X(Option_Compressed_Points, 0x01) /* points as a compressed point block */             \
    X(Option_From_Flags, 0x02)        /* set by set_options_from_flags; never tested */    \
    X(Option_Tristrips, 0x04)         /* shell: the face list holds strips and fans */     \
    X(Option_Attributes, 0x08)        /* an attribute section follows the geometry */      \
    X(Option_First_Write, 0x10)       /* shell: first write of its key */                  \
    X(Option_Bounding_Only, 0x20)     /* shell: bounding-box proxy */                      \
    X(Option_Connectivity, 0x40)      /* shell: connectivity-compressed layout */          \
    X(Option_Has_Word, 0x80)          /* the option word follows */

/* The option word. */
#define TK_POLYHEDRON_OPTION_WORD(X)                                                        \
    X(Word_Collection, 0x0001)         /* shell: written as a collection */                \
    X(Word_Placeholder, 0x0002)        /* shell: empty placeholder */                      \
    X(Word_Signed_Faces, 0x0004)       /* shell: face list with negative counts */         \
    X(Word_Global_Quantization, 0x0008) /* boxes from the toolkit's world bounding */

/* Attribute codes of the attribute section and the reader of each.
 * Codes 1 to 28 are vertex streams, 33 to 51 face streams, 71 to 82 edge
 * streams, 99 the collection, 0 the end of the section. */
#define TK_POLYHEDRON_ATTRIBUTE_CODES(X)                                                    \
    X(Code_Vertex_Normals_Compressed_All, 1, read_vertex_normals_compressed_all)            \
    X(Code_Vertex_Normals_Compressed, 2, read_vertex_normals_compressed)                    \
    X(Code_Vertex_Parameters_Compressed_All, 3, read_vertex_parameters_all)                 \
    X(Code_Vertex_Parameters_Compressed, 4, read_vertex_parameters)                         \
    X(Code_Vertex_Face_Colors_All, 5, read_vertex_colors_all)                               \
    X(Code_Vertex_Face_Colors, 6, read_vertex_colors)                                       \
    X(Code_Vertex_Edge_Colors_All, 7, read_vertex_colors_all)                               \
    X(Code_Vertex_Edge_Colors, 8, read_vertex_colors)                                       \
    X(Code_Vertex_Marker_Colors_All, 9, read_vertex_colors_all)                             \
    X(Code_Vertex_Marker_Colors, 10, read_vertex_colors)                                    \
    X(Code_Vertex_Face_Indices_All, 11, read_vertex_indices_all)                            \
    X(Code_Vertex_Face_Indices, 12, read_vertex_indices)                                    \
    X(Code_Vertex_Edge_Indices_All, 13, read_vertex_indices_all)                            \
    X(Code_Vertex_Edge_Indices, 14, read_vertex_indices)                                    \
    X(Code_Vertex_Marker_Indices_All, 15, read_vertex_indices_all)                          \
    X(Code_Vertex_Marker_Indices, 16, read_vertex_indices)                                  \
    X(Code_Vertex_Normals_All, 17, read_vertex_normals_all)                                 \
    X(Code_Vertex_Normals, 18, read_vertex_normals)                                         \
    X(Code_Vertex_Normals_Polar_All, 19, read_vertex_normals_all)                           \
    X(Code_Vertex_Normals_Polar, 20, read_vertex_normals)                                   \
    X(Code_Marker_Visibilities_All, 21, read_vertex_marker_visibilities)                    \
    X(Code_Marker_Visibilities, 22, read_vertex_marker_visibilities)                        \
    X(Code_Marker_Symbols_All, 23, read_vertex_marker_symbols)                              \
    X(Code_Marker_Symbols, 24, read_vertex_marker_symbols)                                  \
    X(Code_Marker_Sizes_All, 25, read_vertex_marker_sizes)                                  \
    X(Code_Marker_Sizes, 26, read_vertex_marker_sizes)                                      \
    X(Code_Vertex_Parameters, 27, read_vertex_parameters)                                   \
    X(Code_Vertex_Parameters_All, 28, read_vertex_parameters_all)                           \
    X(Code_Face_Colors_All, 33, read_face_colors_all)                                       \
    X(Code_Face_Colors, 34, read_face_colors)                                               \
    X(Code_Face_Indices_All, 35, read_face_indices_all)                                     \
    X(Code_Face_Indices, 36, read_face_indices)                                             \
    X(Code_Face_Normals_All, 37, read_face_normals)                                         \
    X(Code_Face_Normals, 38, read_face_normals)                                             \
    X(Code_Face_Visibilities_All, 39, read_face_visibilities)                               \
    X(Code_Face_Visibilities, 40, read_face_visibilities)                                   \
    X(Code_Face_Patterns_All, 41, read_face_patterns)                                       \
    X(Code_Face_Patterns, 42, read_face_patterns)                                           \
    X(Code_Face_Regions, 51, read_face_regions)                                             \
    X(Code_Edge_Colors_All, 71, read_edge_colors)                                           \
    X(Code_Edge_Colors, 72, read_edge_colors)                                               \
    X(Code_Edge_Indices_All, 73, read_edge_indices)                                         \
    X(Code_Edge_Indices, 74, read_edge_indices)                                             \
    X(Code_Edge_Normals_All, 75, read_edge_normals)                                         \
    X(Code_Edge_Normals, 76, read_edge_normals)                                             \
    X(Code_Edge_Visibilities_All, 77, read_edge_visibilities)                               \
    X(Code_Edge_Visibilities, 78, read_edge_visibilities)                                   \
    X(Code_Edge_Patterns_All, 79, read_edge_patterns)                                       \
    X(Code_Edge_Patterns, 80, read_edge_patterns)                                           \
    X(Code_Edge_Weights_All, 81, read_edge_weights)                                         \
    X(Code_Edge_Weights, 82, read_edge_weights)                                             \
    X(Code_Collection, 99, read_collection)

class TOLVAR_EXPORT TK_Polyhedron : public BBaseOpcodeHandler {
public:
#define TK_POLYHEDRON_ENUM_ENTRY(name, value) name = value,
#define TK_POLYHEDRON_CODE_ENTRY(name, value, reader) name = value,
    enum Vertex_Flags : unsigned int { TK_POLYHEDRON_VERTEX_FLAGS(TK_POLYHEDRON_ENUM_ENTRY) };
    enum Face_Flags : unsigned int { TK_POLYHEDRON_FACE_FLAGS(TK_POLYHEDRON_ENUM_ENTRY) };
    enum Edge_Flags : unsigned int { TK_POLYHEDRON_EDGE_FLAGS(TK_POLYHEDRON_ENUM_ENTRY) };
    enum Options : unsigned char { TK_POLYHEDRON_OPTIONS(TK_POLYHEDRON_ENUM_ENTRY) };
    enum Option_Word : unsigned short { TK_POLYHEDRON_OPTION_WORD(TK_POLYHEDRON_ENUM_ENTRY) };
    enum Attribute_Code : unsigned char {
        Code_End = 0,
        TK_POLYHEDRON_ATTRIBUTE_CODES(TK_POLYHEDRON_CODE_ENTRY)
    };
#undef TK_POLYHEDRON_ENUM_ENTRY
#undef TK_POLYHEDRON_CODE_ENTRY

    enum {
        /* Floats of the box field: point box, parameter or index range. */
        Box_Floats = 256,
        /* Collections nested deeper than this are refused when read. */
        Max_Collection_Depth = 16,
        /* Largest point count of a compressed point block. */
        Max_Points = 1 << 24
    };

    /* Every array, the edge list, the work buffer, the instance record and
     * the collection null; then Reset. */
    explicit TK_Polyhedron(unsigned char opcode);
    /* Releases every array, name, the edge list, the work buffer, the
     * instance record and the collection items. */
    ~TK_Polyhedron() override;

    /* Read and Write move the attribute section only (the derived record
     * calls them when option bit 0x08 is set). Read answers
     * "unrecognized case in TK_Polyhedron::Read" for a code outside the
     * table. */
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    /* Releases every array and the collection; counts, stages, options,
     * box and unions 0; edge count and key -1; parameter width 3. */
    void Reset() override;

    /* ---- allocation: each answers 0 on success, nonzero when the array
     * cannot be allocated (or its byte size does not fit in 32 bits).
     * "ensure" kinds allocate only when the array is null (contents
     * undefined); the flag arrays are always fresh and zero-filled. ---- */
    /* Allocates 3 * count floats for the points (the old array released)
     * and sets the point count. */
    int set_points(int count);
    int set_vertex_normals();
    /* width > 0: an array of another width is released, the width stored;
     * width <= 0 keeps the stored width. Then ensure width * points. */
    int set_vertex_parameters(int width = 0);
    int set_vertex_face_colors();
    int set_vertex_edge_colors();
    int set_vertex_marker_colors();
    int set_vertex_face_indices();
    int set_vertex_edge_indices();
    int set_vertex_marker_indices();
    int set_vertex_marker_visibilities();
    int set_vertex_marker_sizes();
    int set_vertex_marker_symbols();
    int set_vertex_marker_symbol_names();
    int set_face_colors();
    int set_face_indices();
    int set_face_regions();
    int set_face_normals();
    int set_face_visibilities();
    int set_face_patterns();
    /* Edge arrays first make sure the edge flags exist (set_edge_flags). */
    int set_edge_colors();
    int set_edge_indices();
    int set_edge_normals();
    int set_edge_visibilities();
    int set_edge_patterns();
    int set_edge_pattern_names();
    int set_edge_weights();
    int set_vertex_flags();
    int set_face_flags();
    /* Enumerates the edges first when the edge count is -1; fails when no
     * edge list exists afterwards; calls edges_allocated after allocating. */
    int set_edge_flags();

    /* Whether any per-point, per-face or per-edge attribute array exists. */
    bool has_vertex_attributes() const;
    bool has_face_attributes() const;
    bool has_edge_attributes() const;

    /* Recomputes the option byte and word from the toolkit's write flags
     * (see polyhedron.cpp); variant is the level-of-detail variant asked
     * for, first whether the key is written for the first time. Answers 0. */
    int set_options_from_flags(BStreamFileToolkit &tk, int variant, bool first);

    /* ---- virtual operations after those of the handler base ---- */
    /* Fills the edge list and edge count; answers 0, or 1 when the record
     * has no edge structure (the base). */
    virtual int enumerate_edges();
    /* Hook after set_edge_flags has allocated; answers 0. */
    virtual int edges_allocated();
    /* True when instancing is on (write flag 0x0200 clear), no face or
     * edge attribute and no vertex attribute but normals is present, the
     * record has at least 10 points and no collection. */
    virtual bool is_instance_candidate(BStreamFileToolkit &tk) const;
    /* The compressed point block after its scheme byte. */
    virtual TK_Status read_trivial_points(BStreamFileToolkit &tk);
    /* The compressed point block: scheme byte, count, box (unless global
     * quantisation), bits, length (650+), packed bytes. */
    virtual TK_Status write_trivial_points(BStreamFileToolkit &tk);
    /* Nested records up to a Termination byte; each item's handler is a
     * Clone of the toolkit's handler for its opcode. */
    virtual TK_Status read_collection(BStreamFileToolkit &tk);
    /* Every item's Write, a Termination byte, then tag(variant) when tag. */
    virtual TK_Status write_collection(BStreamFileToolkit &tk, bool tag, int variant);
    /* The text form of the format is not part of this system: each
     * reports "Function not implemented build with ascii disabled". */
    virtual TK_Status read_trivial_points_ascii(BStreamFileToolkit &tk);
    virtual TK_Status write_trivial_points_ascii(BStreamFileToolkit &tk);
    virtual TK_Status read_collection_ascii(BStreamFileToolkit &tk);
    virtual TK_Status write_collection_ascii(BStreamFileToolkit &tk, bool tag, int variant);
    virtual TK_Status ReadAscii(BStreamFileToolkit &tk);
    /* Reorders the points: new point i is old point order[i], i < count;
     * the point count becomes count. */
    virtual TK_Status mangle_points(BStreamFileToolkit &tk, int count, int const *order);
    /* The same gather for every per-point array and the vertex flags;
     * recounts the normal, parameter, colour and index counts from the
     * flags when one of them no longer matches count. */
    virtual TK_Status mangle_point_attributes(BStreamFileToolkit &tk, int count,
                                              int const *order);
    /* Reorders the per-face arrays and flags (new face i is old face
     * order[i]) and recounts the five face counts; face count = count. */
    virtual TK_Status mangle_faces(BStreamFileToolkit &tk, int count, int const *order);

    /* ---- the record's content ---- */
    int GetPointCount() const { return m_pointcount; }
    float *GetPoints() { return m_points; }
    float const *GetPoints() const { return m_points; }
    int GetFaceCount() const { return m_facecount; }
    void SetFaceCount(int count) { m_facecount = count; }
    int GetEdgeCount() const { return m_edgecount; }
    int const *GetEdgeList() const { return m_edge_list; }
    unsigned int *GetVertexFlags() { return m_vflags; }
    unsigned int *GetFaceFlags() { return m_fflags; }
    unsigned int *GetEdgeFlags() { return m_eflags; }
    float *GetVertexNormals() { return m_normals; }
    int GetVertexNormalCount() const { return m_normalcount; }
    void SetVertexNormalCount(int count) { m_normalcount = count; }
    float *GetFaceColors() { return m_fcolors; }
    int32_t *GetFaceRegions() { return m_fregions; }
    unsigned char GetOptions() const { return m_options; }
    void SetOptions(unsigned char options) { m_options = options; }
    unsigned short GetOptionWord() const { return m_options2; }
    void SetOptionWord(unsigned short word) { m_options2 = word; }
    ID_Key GetKey() const { return m_key; }
    void SetKey(ID_Key key) { m_key = key; }
    float *GetBox() { return m_bbox; }
    unsigned short GetVertexAttributeUnion() const { return m_vertex_attributes; }
    unsigned short GetFaceAttributeUnion() const { return m_face_attributes; }
    unsigned short GetEdgeAttributeUnion() const { return m_edge_attributes; }
    void SetAttributeUnions(unsigned short vertex, unsigned short face, unsigned short edge)
    {
        m_vertex_attributes = vertex;
        m_face_attributes = face;
        m_edge_attributes = edge;
    }
    /* The record written instead of this one (a repeated instance); the
     * record owns it. */
    void SetInstance(BBaseOpcodeHandler *instance);
    BBaseOpcodeHandler *GetInstance() const { return m_instance; }
    float *GetInstanceMatrix() { return m_instance_matrix; }
    int GetCollectionCount() const { return m_collection_count; }
    BBaseOpcodeHandler *GetCollectionItem(int i) const { return m_collection[i]; }
    /* Appends an item to the collection; the record owns it afterwards.
     * Answers nonzero on allocation failure (the item is then deleted). */
    int AppendCollectionItem(BBaseOpcodeHandler *item);
    unsigned char *GetWorkspace() { return m_workspace; }
    int GetWorkspaceUsed() const { return m_workspace_used; }
    int GetWorkspaceAllocated() const { return m_workspace_allocated; }
    void SetWorkspaceUsed(int used) { m_workspace_used = used; }
    /* Makes the work buffer hold at least size bytes (capacity only grows;
     * the old content is dropped when it grows). Nonzero on failure. */
    int ensure_workspace(int size);

protected:
    /* ---- attribute streams: the stream writers called by Write and the
     * stream readers called by Read (attribute code in m_optionals) ---- */
    TK_Status write_vertex_normals_main(BStreamFileToolkit &tk);
    TK_Status write_vertex_parameters_main(BStreamFileToolkit &tk);
    TK_Status write_vertex_colors_main(BStreamFileToolkit &tk, unsigned char kind);
    TK_Status write_vertex_indices_main(BStreamFileToolkit &tk, unsigned char kind);
    /* The form writers the entry writers hand over to once the code byte
     * (m_optionals) is out. */
    TK_Status write_vertex_normals_compressed_all(BStreamFileToolkit &tk);
    TK_Status write_vertex_normals_compressed(BStreamFileToolkit &tk);
    TK_Status write_vertex_normals_all(BStreamFileToolkit &tk);
    TK_Status write_vertex_normals(BStreamFileToolkit &tk);
    TK_Status write_vertex_parameters_all(BStreamFileToolkit &tk);
    TK_Status write_vertex_parameters(BStreamFileToolkit &tk);
    TK_Status write_vertex_colors_all(BStreamFileToolkit &tk);
    TK_Status write_vertex_colors(BStreamFileToolkit &tk);
    TK_Status write_vertex_indices_all(BStreamFileToolkit &tk);
    TK_Status write_vertex_indices(BStreamFileToolkit &tk);
    TK_Status write_face_colors(BStreamFileToolkit &tk);
    TK_Status write_face_indices(BStreamFileToolkit &tk);
    TK_Status write_vertex_marker_visibilities(BStreamFileToolkit &tk);
    TK_Status write_vertex_marker_symbols(BStreamFileToolkit &tk);
    TK_Status write_vertex_marker_sizes(BStreamFileToolkit &tk);
    TK_Status write_face_colors_main(BStreamFileToolkit &tk);
    TK_Status write_face_indices_main(BStreamFileToolkit &tk);
    TK_Status write_face_regions(BStreamFileToolkit &tk);
    TK_Status write_face_normals(BStreamFileToolkit &tk);
    TK_Status write_face_visibilities(BStreamFileToolkit &tk);
    TK_Status write_face_patterns(BStreamFileToolkit &tk);
    TK_Status write_edge_colors(BStreamFileToolkit &tk);
    TK_Status write_edge_indices(BStreamFileToolkit &tk);
    TK_Status write_edge_normals(BStreamFileToolkit &tk);
    TK_Status write_edge_visibilities(BStreamFileToolkit &tk);
    TK_Status write_edge_patterns(BStreamFileToolkit &tk);
    TK_Status write_edge_weights(BStreamFileToolkit &tk);

    TK_Status read_vertex_normals_compressed_all(BStreamFileToolkit &tk);
    TK_Status read_vertex_normals_compressed(BStreamFileToolkit &tk);
    TK_Status read_vertex_normals_all(BStreamFileToolkit &tk);
    TK_Status read_vertex_normals(BStreamFileToolkit &tk);
    TK_Status read_vertex_parameters_all(BStreamFileToolkit &tk);
    TK_Status read_vertex_parameters(BStreamFileToolkit &tk);
    TK_Status read_vertex_colors_all(BStreamFileToolkit &tk);
    TK_Status read_vertex_colors(BStreamFileToolkit &tk);
    TK_Status read_vertex_indices_all(BStreamFileToolkit &tk);
    TK_Status read_vertex_indices(BStreamFileToolkit &tk);
    TK_Status read_vertex_marker_visibilities(BStreamFileToolkit &tk);
    TK_Status read_vertex_marker_symbols(BStreamFileToolkit &tk);
    TK_Status read_vertex_marker_sizes(BStreamFileToolkit &tk);
    TK_Status read_face_colors_all(BStreamFileToolkit &tk);
    TK_Status read_face_colors(BStreamFileToolkit &tk);
    TK_Status read_face_indices_all(BStreamFileToolkit &tk);
    TK_Status read_face_indices(BStreamFileToolkit &tk);
    TK_Status read_face_regions(BStreamFileToolkit &tk);
    TK_Status read_face_normals(BStreamFileToolkit &tk);
    TK_Status read_face_visibilities(BStreamFileToolkit &tk);
    TK_Status read_face_patterns(BStreamFileToolkit &tk);
    TK_Status read_edge_colors(BStreamFileToolkit &tk);
    TK_Status read_edge_indices(BStreamFileToolkit &tk);
    TK_Status read_edge_normals(BStreamFileToolkit &tk);
    TK_Status read_edge_visibilities(BStreamFileToolkit &tk);
    TK_Status read_edge_patterns(BStreamFileToolkit &tk);
    TK_Status read_edge_weights(BStreamFileToolkit &tk);

    /* Reads a block of n bytes into the work buffer in pieces as they
     * arrive (m_progress counts the bytes read), so the buffer grows with
     * the data really present rather than with a declared length; each
     * piece is what the input holds at the time, copied once. */
    TK_Status read_workspace_bytes(BStreamFileToolkit &tk, int n);
    /* Reads n floats into values (room for n) in pieces of what the input
     * holds at the time (m_progress counts the floats read; 0 on entry and
     * on return), so that a long field is copied once, straight from the
     * input, instead of gathering whole in the toolkit's held buffer. */
    TK_Status read_in_pieces(BStreamFileToolkit &tk, float *values, int n);
    /* Writes n bytes (or floats) as one field in pieces of at most 64 KB
     * (m_progress counts what was written; 0 on entry and on return), so
     * that a long field goes out block by block instead of waiting whole in
     * the toolkit's held buffer. The bytes are those of one PutData of the
     * whole array. */
    TK_Status write_in_pieces(BStreamFileToolkit &tk, unsigned char const *bytes, int n);
    TK_Status write_in_pieces(BStreamFileToolkit &tk, float const *values, int n);
    /* Reads n floats into *array (capacity *capacity floats) in pieces as
     * they arrive, m_progress counting the floats read. */
    TK_Status read_growing_floats(BStreamFileToolkit &tk, float *&array, int &capacity, int n);
    /* Releases every array and name (not the collection or instance). */
    void release_arrays();
    void release_collection();

    friend TK_Status repulse_compress_normals(TK_Polyhedron &, BStreamFileToolkit &, int);
    friend TK_Status repulse_decompress_normals(TK_Polyhedron &, BStreamFileToolkit &, int);
    /* The scene binding's attribute transfer fills and reads every array. */
    friend class HTK_Polyhedron_Attributes;

    /* ---- fields ---- */
    float *m_points = nullptr;
    float *m_normals = nullptr;
    float *m_params = nullptr;
    float *m_vfcolors = nullptr;
    float *m_vecolors = nullptr;
    float *m_vmcolors = nullptr;
    float *m_vfindices = nullptr;
    float *m_veindices = nullptr;
    float *m_vmindices = nullptr;
    unsigned char *m_vmvisibilities = nullptr;
    float *m_vmsizes = nullptr;
    unsigned char *m_vmsymbols = nullptr;
    char **m_vmsymbolstrings = nullptr;
    float *m_fcolors = nullptr;
    float *m_findices = nullptr;
    int32_t *m_fregions = nullptr;
    float *m_fnormals = nullptr;
    unsigned char *m_fvisibilities = nullptr;
    unsigned char *m_fpatterns = nullptr;
    float *m_ecolors = nullptr;
    float *m_eindices = nullptr;
    float *m_enormals = nullptr;
    unsigned char *m_evisibilities = nullptr;
    unsigned char *m_epatterns = nullptr;
    char **m_epatternstrings = nullptr;
    float *m_eweights = nullptr;
    unsigned int *m_vflags = nullptr;
    unsigned int *m_fflags = nullptr;
    unsigned int *m_eflags = nullptr;

    int m_pointcount = 0;
    int m_normalcount = 0;
    int m_paramcount = 0;
    signed char m_paramwidth = 3;
    int m_vfcolorcount = 0;
    int m_vecolorcount = 0;
    int m_vmcolorcount = 0;
    int m_vfindexcount = 0;
    int m_veindexcount = 0;
    int m_vmindexcount = 0;
    int m_vmvisibilitycount = 0;
    int m_vmsizecount = 0;
    int m_vmsymbolcount = 0;
    int m_facecount = 0;
    int m_fcolorcount = 0;
    int m_findexcount = 0;
    int m_fnormalcount = 0;
    int m_fpatterncount = 0;
    int m_fvisibilitycount = 0;
    int m_edgecount = -1;
    int m_ecolorcount = 0;
    int m_eindexcount = 0;
    int m_enormalcount = 0;
    int m_epatterncount = 0;
    int m_eweightcount = 0;
    int m_evisibilitycount = 0;
    int *m_edge_list = nullptr;

    int m_section_stage = 0;   // stream position in the attribute section
    int m_substage = 0;        // position inside the current stream or block
    int m_progress_index = 0;  // element index inside a stream loop
    int m_name_stage = 0;      // position inside one named symbol or pattern
    unsigned char m_optionals = 0; // attribute code being written or read
    unsigned short m_vertex_attributes = 0;
    unsigned short m_face_attributes = 0;
    unsigned short m_edge_attributes = 0;
    unsigned char m_bits_per_sample = 0;
    float m_bbox[Box_Floats] = {};
    ID_Key m_key = -1;
    BBaseOpcodeHandler *m_instance = nullptr;
    float m_instance_matrix[16] = {};
    unsigned char *m_workspace = nullptr;
    int m_workspace_allocated = 0;
    int m_workspace_used = 0;
    unsigned char m_compression_scheme = 0;
    unsigned char m_options = 0;
    unsigned short m_options2 = 0;
    int m_collection_count = 0;
    BBaseOpcodeHandler **m_collection = nullptr;
    int m_collection_capacity = 0;     // slots of m_collection
    int m_collection_index = 0;        // item being read or written
    int m_collection_depth = 0;        // nesting of this record inside collections
    BBaseOpcodeHandler *m_collection_skip = nullptr; // toolkit handler consuming a foreign item
    TK_Polyhedron *m_collection_owner = nullptr;     // record whose collection holds this one
};
