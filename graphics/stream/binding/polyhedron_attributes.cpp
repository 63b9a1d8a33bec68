/*
 * polyhedron_attributes.cpp - vertex, face and edge attributes of
 * polyhedra between the scene and TK_Polyhedron.
 *
 * Relies on the core's per-element entries (Open_Vertex, Open_Face,
 * Open_Edge with the Show_/Set_ entries of the open element), its bulk
 * MSet_ entries, and the attribute handlers of the marker symbol, face
 * pattern and edge pattern, which are used as scratch records on the
 * stack while one element is open. A shell of a million vertices with
 * normals on every vertex is the case to keep fast: an attribute every
 * element has is read without asking each element whether it has it, and
 * is set in one bulk call.
 */
#include "graphics/stream/binding/polyhedron_attributes.h"

#include <cstring>
#include <string>
#include <vector>

#include "graphics/stream/binding/attribute_support.h"
#include "graphics/stream/binding/color_handlers.h"
#include "graphics/stream/polyhedron_messages.h"
#include "graphics/stream/binding/value_handlers.h"
#include "graphics/stream/stream_toolkit.h"
#include "tolvar.h"

namespace {

/* Target versions from which the stream carries parameter widths other
 * than 3 and face regions. */
constexpr int kParameterWidthVersion = 1175;
constexpr int kFaceRegionVersion = 705;
/* Graphics-system version from which mesh face numbering may be plain. */
constexpr int kPlainMeshFaceVersion = 1350;
/* An edge whose strip-derived vertex pair is not an edge of the shell's
 * own faces (HTK_Shell::edges_allocated): it gets no attributes. */
constexpr unsigned int kEdgeSkipped = 0x8000;

/* Room for the parameters of one vertex: the core keeps at most this
 * many. */
constexpr int kMaxParameterWidth = 32;

using TKP = TK_Polyhedron;

// Each thread has its own pointer, so set_trace affects just the calling thread. The vector
// belongs to the caller and must outlive the tracing; a null pointer turns tracing off.
thread_local std::vector<std::string> *t_trace = nullptr;

void note(char const *call, char const *detail = nullptr)
{
    if (t_trace == nullptr)
        return;
    std::string line = call;
    if (detail != nullptr) {
        line += ' ';
        line += detail;
    }
    t_trace->push_back(line);
}

void note(char const *call, int element)
{
    // The test is repeated here so that no number is turned into a string while tracing is off;
    // this overload runs once per opened vertex or face.
    if (t_trace != nullptr)
        note(call, std::to_string(element).c_str());
}

/* One colour channel of the open element, by the colour rule: "#n" is an
 * index, anything else is read by value. Answers 1 for an index (in
 * *index), 2 for a value (in rgb), 0 when the channel is not named. */
int channel_color(std::string const &all, char const *word, char const *channel, float *index,
                  float *rgb)
{
    // word is looked for in the element's whole colour text, while channel is the name given to
    // the core. The search comes first so that a channel the element does not name is never asked
    // for.
    if (all.find(word) == std::string::npos)
        return 0;
    std::string one = binding::show_text([channel](char *out) { TC_Show_One_Color(channel, out); });
    if (!one.empty() && one[0] == '#') {
        *index = BBaseOpcodeHandler::read_float(one.c_str() + 1);
        return 1;
    }
    char space[64] = {};
    // The value starts as black, so rgb is defined whatever the call below writes. The text that
    // lands in space is not used.
    rgb[0] = rgb[1] = rgb[2] = 0.0f;
    TC_Show_One_Color_By_Value(channel, space, rgb);
    return 2;
}

/* Where one colour channel of an element goes: the words that name it in
 * the element's colour text, the value and index arrays, the flag bits
 * and the counters to raise. */
struct Color_Channel {
    // alternative is a second spelling of word and may be null. values holds three floats per
    // element and indices one; the counters point into the record, so a read raises the record's
    // own counts.
    char const *word, *alternative, *channel;
    float *values, *indices;
    unsigned int value_bit, index_bit;
    int *value_count, *index_count;
};

/* Reads one channel of the open element into slot `element` of its value
 * or index array and answers the flag bit set, 0 when the channel is not
 * named. */
unsigned int read_channel_color(std::string const &all, Color_Channel const &c, int element)
{
    // The second spelling is tried only when the first is missing. For a marker colour, a text
    // with "vertex=" but no "marker=" is found this way, and the core is still asked for the
    // channel "marker".
    char const *word = c.word;
    if (all.find(word) == std::string::npos && c.alternative != nullptr)
        word = c.alternative;
    float index = 0.0f;
    float rgb[3];
    int got = channel_color(all, word, c.channel, &index, rgb);
    if (got == 1) {
        // An element gets either an index or a value for a channel, never both, so just one of the
        // two counters rises. The slot in the other array is left as it was, and the flag bit
        // tells a reader which one to use.
        c.indices[element] = index;
        ++*c.index_count;
        return c.index_bit;
    }
    if (got == 2) {
        std::memcpy(c.values + 3 * static_cast<size_t>(element), rgb, sizeof rgb);
        ++*c.value_count;
        return c.value_bit;
    }
    return 0;
}

/* Whether the open element has an attribute: every element has it when
 * the item-wide count equals the element count, so the question is
 * asked only otherwise. */
bool element_has(int item_count, int elements, char const *word)
{
    // With 1000 vertices, a count of 1000 answers yes and a count of 0 answers no, both without a
    // call to the core. A count of 400 makes every vertex be asked, which needs the element to be
    // open.
    if (item_count <= 0)
        return false;
    if (item_count == elements)
        return true;
    return TC_Show_Existence(word) != 0;
}

/* 0 when the open element's visibility text turns it off, else 1. */
unsigned char open_visibility()
{
    // The word "off" anywhere in the text counts, so both "off" and "markers=off" give 0.
    // visibility_word turns the stored byte back into a text when the record is applied.
    std::string text = binding::show_text([](char *out) { TC_Show_Visibility(out); });
    return text.find("off") != std::string::npos ? 0 : 1;
}

char const *visibility_word(unsigned char visible) { return visible ? "on" : "off"; }

/* The item's true vertex and face counts, from the core; -1 for a count
 * that cannot be known for the item's type. faces is only asked for when
 * need_faces. */
void item_counts(ID_Key key, bool need_faces, int *points, int *faces)
{
    *points = -1;
    *faces = -1;
    std::string type = binding::show_key_type(key);
    if (type == "shell") {
        // The size comes first because the buffers for the full read are made from it. Callers
        // pass need_faces as false when they can, since counting faces copies all points and the
        // whole face list of the shell.
        int32_t count = 0, length = 0;
        TC_Show_Shell_Size(key, &count, &length);
        *points = count;
        if (!need_faces)
            return;
        // Both buffers get at least one element, so their data pointers can be handed over even
        // for an empty shell.
        std::vector<float> shown(3 * static_cast<size_t>(count > 0 ? count : 1));
        std::vector<int32_t> list(length > 0 ? static_cast<size_t>(length) : 1);
        TC_Show_Shell(key, &count, shown.data(), &length, list.data());
        // Each entry of the list is a vertex count followed by that many vertex numbers, and a
        // negative count is a hole in the face before it, not a face. The list 4 0 1 2 3, -3 4 5
        // 6, 3 0 1 4 moves i to 5, 9 and 13 and gives n = 2.
        int n = 0;
        for (int32_t i = 0; i < length;) {
            int32_t entry = list[static_cast<size_t>(i)];
            if (entry > 0)
                ++n;
            i += (entry < 0 ? -entry : entry) + 1;
        }
        *faces = n;
    } else if (type == "mesh") {
        // Each cell between neighbouring rows and columns is two triangles: 3 rows of 4 columns
        // have 12 points and 2 * 3 * 2 = 12 faces. A mesh with a single row or column has points
        // but no faces.
        int32_t rows = 0, columns = 0;
        TC_Show_Mesh_Size(key, &rows, &columns);
        *points = rows * columns;
        *faces = rows > 1 && columns > 1 ? 2 * (columns - 1) * (rows - 1) : 0;
    }
}

} // namespace

void HTK_Polyhedron_Attributes::set_trace(std::vector<std::string> *trace) { t_trace = trace; }

/* ---- face numbering --------------------------------------------------------------------- */

bool HTK_Polyhedron_Attributes::legacy_mesh_faces(BStreamFileToolkit &tk)
{
    // Graphics systems before this version have only the legacy numbering, so the option is not
    // asked for.
    if (binding::tolvar_version(tk) < kPlainMeshFaceVersion)
        return true;
    std::string value = binding::show_one_system_option("legacy mesh face numbering");
    // The second letter tells "off" from "on". An empty or one-letter answer counts as legacy.
    return !(value.size() >= 2 && value[1] == 'f');
}

int HTK_Polyhedron_Attributes::face_identifier(BStreamFileToolkit &tk, unsigned char opcode,
                                               int columns, int j)
{
    // A mesh with fewer than two columns has no cells, and the division by columns - 1 below must
    // not be reached for it.
    if (opcode != 'M' || columns < 2 || !legacy_mesh_faces(tk))
        return j;
    // Faces 2c and 2c + 1 are the two triangles of cell c. Legacy numbering names a cell by its
    // first vertex and gives the odd triangle a negative number. With 4 columns, j = 6 is cell 3,
    // so h = 4 * (3 / 3) + 3 % 3 = 4, and j = 7 gives -1 - 4 - 4 = -9.
    int cell = j / 2;
    int h = columns * (cell / (columns - 1)) + cell % (columns - 1);
    if (j & 1)
        h = -1 - h - columns;
    return h;
}

/* ---- gathering -------------------------------------------------------------------------- */

int HTK_Polyhedron_Attributes::gather(TK_Polyhedron &r, ID_Key key, BStreamFileToolkit &tk,
                                      int columns, int const *face_numbers, int face_number_count)
{
    int const points = r.m_pointcount;
    int const faces = r.m_facecount;
    // The numbering is settled once here, because asking face_identifier for every face would read
    // the system option again each time.
    bool const legacy = r.Opcode() == 'M' && legacy_mesh_faces(tk);
    // The item's face that the record's face j comes from: with strips a
    // triangle of the record is part of a face of the item.
    auto item_face = [&](int j) {
        // A given table of face numbers wins over both mesh numberings. A face past its end
        // answers -1, which the face loop takes as having no face in the item.
        if (face_numbers != nullptr)
            return j < face_number_count ? face_numbers[j] : -1;
        if (!legacy)
            return j;
        int const cell = j / 2;
        int const h = columns * (cell / (columns - 1)) + cell % (columns - 1);
        return (j & 1) ? -1 - h - columns : h;
    };
    // The loops below only raise these counters, so a record gathered twice would count double
    // without the reset. The totals matter later: apply sends an attribute in bulk only when its
    // count equals the number of elements.
    r.m_normalcount = r.m_paramcount = 0;
    r.m_vfcolorcount = r.m_vecolorcount = r.m_vmcolorcount = 0;
    r.m_vfindexcount = r.m_veindexcount = r.m_vmindexcount = 0;
    r.m_vmvisibilitycount = r.m_vmsizecount = r.m_vmsymbolcount = 0;
    r.m_fcolorcount = r.m_findexcount = r.m_fnormalcount = 0;
    r.m_fvisibilitycount = r.m_fpatterncount = 0;
    r.m_ecolorcount = r.m_eindexcount = r.m_enormalcount = 0;
    r.m_evisibilitycount = r.m_epatterncount = r.m_eweightcount = 0;
    bool regions = false;
    int records = 0;

    TC_Open_Geometry(key);
    // One path out while the geometry is open.
    auto fail = [&tk](char const *message) {
        // This closes the geometry but not an element inside it. A caller that fails with a
        // vertex, face or edge open must close that first, or the closes would not match the
        // opens.
        TC_Close_Geometry();
        tk.Error(message);
        return static_cast<int>(Gather_Failed);
    };

    /* Vertices. */
    int const nv_normals = TC_Show_Existence("vertex normals");
    int const nv_params = TC_Show_Existence("vertex parameters");
    int const nv_colors = TC_Show_Existence("vertex colors");
    int const nv_visible = TC_Show_Existence("vertex visibility");
    int const nv_sizes = TC_Show_Existence("vertex size");
    int const nv_symbols = TC_Show_Existence("vertex symbol");
    // The answers are used as counts, and element_has compares them with the number of elements.
    // Joined by | they are nonzero as soon as one is, so an item with no vertex attributes gets no
    // vertex arrays and has no vertex opened.
    if (points > 0 && (nv_normals | nv_params | nv_colors | nv_visible | nv_sizes | nv_symbols) != 0) {
        if (r.set_vertex_flags() != 0)
            return fail(tk_msg::kVertexFlagsAllocation);
        int width = 3;
        // The record has one width for all its vertices, so the first vertex with a nonzero
        // parameter size decides it. Older targets keep 3, and so does a width that is not
        // positive or is above kMaxParameterWidth.
        if (nv_params > 0 && tk.GetTargetVersion() >= kParameterWidthVersion) {
            width = 0;
            for (int i = 0; i < points && width == 0; ++i) {
                int32_t size = 0;
                TC_Open_Vertex(i);
                TC_Show_Parameter_Size(&size);
                TC_Close_Vertex();
                width = size;
            }
            if (width <= 0 || width > kMaxParameterWidth)
                width = 3;
        }
        // The chain stops at the first allocation that fails. Colours need value and index arrays
        // for all three channels at once, because one vertex may have an index where the next has
        // a value.
        bool ok = (nv_normals == 0 || r.set_vertex_normals() == 0) &&
                  (nv_params == 0 || r.set_vertex_parameters(width) == 0) &&
                  (nv_colors == 0 ||
                   (r.set_vertex_face_colors() == 0 && r.set_vertex_edge_colors() == 0 &&
                    r.set_vertex_marker_colors() == 0 && r.set_vertex_face_indices() == 0 &&
                    r.set_vertex_edge_indices() == 0 && r.set_vertex_marker_indices() == 0)) &&
                  (nv_visible == 0 || r.set_vertex_marker_visibilities() == 0) &&
                  (nv_sizes == 0 || r.set_vertex_marker_sizes() == 0) &&
                  (nv_symbols == 0 ||
                   (r.set_vertex_marker_symbols() == 0 && r.set_vertex_marker_symbol_names() == 0));
        if (!ok)
            return fail(tk_msg::kVertexFlagsAllocation);
        HTK_Named symbol('@');
        for (int i = 0; i < points; ++i) {
            unsigned int flags = 0;
            TC_Open_Vertex(i);
            if (element_has(nv_normals, points, "normal")) {
                float *n = r.m_normals + 3 * static_cast<size_t>(i);
                TC_Show_Net_Normal(n, n + 1, n + 2);
                flags |= TKP::Vertex_Normal;
                ++r.m_normalcount;
            }
            if (element_has(nv_params, points, "parameter")) {
                // The buffer starts as zeros because width values are copied whatever this
                // vertex's own size is. With a width of 3, a vertex of size 2 gets 0 as its third
                // value, and one of size 4 loses its fourth.
                float values[kMaxParameterWidth] = {};
                int32_t count = 0;
                int32_t size = 0;
                TC_Show_Parameter_Size(&size);
                // A size of 0 or one too large for the buffer leaves the flag unset and the count
                // unraised, so the vertex is recorded as having no parameters.
                if (size > 0 && size <= kMaxParameterWidth) {
                    TC_Show_Parameter(&count, values);
                    std::memcpy(r.m_params + static_cast<size_t>(width) * i, values,
                                sizeof(float) * static_cast<size_t>(width));
                    flags |= TKP::Vertex_Parameter;
                    ++r.m_paramcount;
                }
            }
            if (element_has(nv_colors, points, "color")) {
                std::string all = binding::show_text([](char *out) { TC_Show_Color(out); });
                // The table is built per vertex, but its pointers lead to the record's arrays and
                // counters. The three channels are independent: a vertex may have a face colour by
                // value and an edge colour by index, and then gets both flag bits.
                Color_Channel const channels[] = {
                    {"face=", nullptr, "face", r.m_vfcolors, r.m_vfindices, TKP::Vertex_Face_Color,
                     TKP::Vertex_Face_Index, &r.m_vfcolorcount, &r.m_vfindexcount},
                    {"edge=", nullptr, "edge", r.m_vecolors, r.m_veindices, TKP::Vertex_Edge_Color,
                     TKP::Vertex_Edge_Index, &r.m_vecolorcount, &r.m_veindexcount},
                    {"marker=", "vertex=", "marker", r.m_vmcolors, r.m_vmindices,
                     TKP::Vertex_Marker_Color, TKP::Vertex_Marker_Index, &r.m_vmcolorcount,
                     &r.m_vmindexcount},
                };
                for (Color_Channel const &c : channels)
                    flags |= read_channel_color(all, c, i);
            }
            if (element_has(nv_visible, points, "visibility")) {
                r.m_vmvisibilities[i] = open_visibility();
                flags |= TKP::Vertex_Marker_Visibility;
                ++r.m_vmvisibilitycount;
            }
            if (element_has(nv_sizes, points, "vertex size")) {
                TC_Show_Marker_Size(&r.m_vmsizes[i]);
                flags |= TKP::Vertex_Marker_Size;
                ++r.m_vmsizecount;
            }
            if (element_has(nv_symbols, points, "marker symbol")) {
                // One scratch record serves all vertices, so it is reset before each use;
                // otherwise a name read from one vertex could still be there for the next.
                // Interpret runs while the vertex is open.
                symbol.Reset();
                if (symbol.Interpret(tk, key, 0) != TK_Normal) {
                    TC_Close_Vertex();
                    return fail(nullptr);
                }
                if (symbol.GetName() != nullptr && symbol.GetName()[0] != '\0') {
                    // 0xFF marks a symbol given by name: apply looks in the string array when it
                    // meets this byte. The name is copied because the scratch record is reset for
                    // the next vertex, and it is made with new[] to match the delete[] of the
                    // slot's old text.
                    r.m_vmsymbols[i] = 0xFF;
                    size_t length = std::strlen(symbol.GetName());
                    char *name = new char[length + 1];
                    std::memcpy(name, symbol.GetName(), length + 1);
                    delete[] r.m_vmsymbolstrings[i];
                    r.m_vmsymbolstrings[i] = name;
                } else {
                    r.m_vmsymbols[i] = static_cast<unsigned char>(symbol.GetIndex());
                }
                flags |= TKP::Vertex_Marker_Symbol;
                ++r.m_vmsymbolcount;
            }
            TC_Close_Vertex();
            // The flags are written whole once the vertex is finished, so a vertex without
            // attributes gets 0 here and apply passes over it.
            r.m_vflags[i] = flags;
        }
    }

    /* Faces. */
    int const nf_colors = TC_Show_Existence("face colors");
    int const nf_normals = TC_Show_Existence("face normals");
    int const nf_visible = TC_Show_Existence("face visibility");
    int const nf_patterns = TC_Show_Existence("face patterns");
    if (faces > 0 && (nf_colors | nf_normals | nf_visible | nf_patterns) != 0) {
        // set_face_flags comes first, and each further array is made only for an attribute the
        // item has. Colours again get both a value and an index array.
        bool ok = r.set_face_flags() == 0 &&
                  (nf_colors == 0 || (r.set_face_colors() == 0 && r.set_face_indices() == 0)) &&
                  (nf_normals == 0 || r.set_face_normals() == 0) &&
                  (nf_visible == 0 || r.set_face_visibilities() == 0) &&
                  (nf_patterns == 0 || r.set_face_patterns() == 0);
        if (!ok)
            return fail(tk_msg::kFaceFlagsAllocation);
        HTK_Enumerated pattern('P');
        for (int j = 0; j < faces; ++j) {
            unsigned int flags = 0;
            int const h = item_face(j);
            // A negative number means "no face" only when it comes from the table. In legacy mesh
            // numbering the odd triangles have negative numbers that are valid to open, so h < 0
            // alone would drop half of a mesh's faces.
            if (face_numbers != nullptr && h < 0) {
                r.m_fflags[j] = 0;
                continue;
            }
            TC_Open_Face(h);
            if (element_has(nf_colors, faces, "color")) {
                std::string all = binding::show_text([](char *out) { TC_Show_Color(out); });
                Color_Channel const channel = {"face=", nullptr, "face", r.m_fcolors, r.m_findices,
                                               TKP::Face_Color, TKP::Face_Index, &r.m_fcolorcount,
                                               &r.m_findexcount};
                flags |= read_channel_color(all, channel, j);
            }
            if (element_has(nf_normals, faces, "normal")) {
                // The record's arrays are filled at j, the record's own face, although the face
                // opened in the item is h. With strips several triangles may come from one face,
                // and each then gets its own copy of that face's attributes.
                float *n = r.m_fnormals + 3 * static_cast<size_t>(j);
                TC_Show_Net_Normal(n, n + 1, n + 2);
                flags |= TKP::Face_Normal;
                ++r.m_fnormalcount;
            }
            if (element_has(nf_visible, faces, "visibility")) {
                r.m_fvisibilities[j] = open_visibility();
                flags |= TKP::Face_Visibility;
                ++r.m_fvisibilitycount;
            }
            if (element_has(nf_patterns, faces, "face pattern")) {
                pattern.Reset();
                if (pattern.Interpret(tk, key, 0) != TK_Normal) {
                    TC_Close_Face();
                    return fail(nullptr);
                }
                // Face patterns are kept as an index alone, in one byte; unlike marker symbols and
                // edge patterns they have no array of names.
                r.m_fpatterns[j] = static_cast<unsigned char>(pattern.GetIndex());
                flags |= TKP::Face_Pattern;
                ++r.m_fpatterncount;
            }
            TC_Close_Face();
            r.m_fflags[j] = flags;
        }
    }

    /* Edges. */
    int const ne_colors = TC_Show_Existence("edge colors");
    int const ne_normals = TC_Show_Existence("edge normals");
    int const ne_visible = TC_Show_Existence("edge visibility");
    int const ne_patterns = TC_Show_Existence("edge patterns");
    int const ne_weights = TC_Show_Existence("edge weights");
    if (points > 0 && (ne_colors | ne_normals | ne_visible | ne_patterns | ne_weights) != 0) {
        if (r.set_edge_flags() != 0)
            return fail(tk_msg::kEdgeFlagsAllocation);
        // The edge count is read only after set_edge_flags has succeeded, and the loop tests each
        // edge's flags before writing them. The kEdgeSkipped marks must therefore already stand in
        // m_eflags at this point.
        int const edges = r.m_edgecount;
        bool ok = (ne_colors == 0 || (r.set_edge_colors() == 0 && r.set_edge_indices() == 0)) &&
                  (ne_normals == 0 || r.set_edge_normals() == 0) &&
                  (ne_visible == 0 || r.set_edge_visibilities() == 0) &&
                  (ne_patterns == 0 || (r.set_edge_patterns() == 0 && r.set_edge_pattern_names() == 0)) &&
                  (ne_weights == 0 || r.set_edge_weights() == 0);
        if (!ok)
            return fail(tk_msg::kEdgeFlagsAllocation);
        HTK_Named pattern(0x0D);
        for (int e = 0; e < edges; ++e) {
            // The mark is left in place, so a skipped edge keeps its bit in the record; later
            // readers mask it off.
            if (r.m_eflags[e] & kEdgeSkipped)
                continue;
            unsigned int flags = 0;
            // An edge has no number of its own in the core and is opened by its two vertices. Edge
            // e has them at 2e and 2e + 1 of the list, so edge 3 uses entries 6 and 7.
            TC_Open_Edge(r.m_edge_list[2 * e], r.m_edge_list[2 * e + 1]);
            if (element_has(ne_colors, edges, "color")) {
                std::string all = binding::show_text([](char *out) { TC_Show_Color(out); });
                Color_Channel const channel = {"edge=", nullptr, "edge", r.m_ecolors, r.m_eindices,
                                               TKP::Edge_Color, TKP::Edge_Index, &r.m_ecolorcount,
                                               &r.m_eindexcount};
                flags |= read_channel_color(all, channel, e);
            }
            if (element_has(ne_normals, edges, "normal")) {
                float *n = r.m_enormals + 3 * static_cast<size_t>(e);
                TC_Show_Normal(n, n + 1, n + 2);
                flags |= TKP::Edge_Normal;
                ++r.m_enormalcount;
            }
            if (element_has(ne_visible, edges, "visibility")) {
                r.m_evisibilities[e] = open_visibility();
                flags |= TKP::Edge_Visibility;
                ++r.m_evisibilitycount;
            }
            if (element_has(ne_patterns, edges, "edge pattern")) {
                pattern.Reset();
                if (pattern.Interpret(tk, key, 0) != TK_Normal) {
                    TC_Close_Edge();
                    return fail(nullptr);
                }
                if (pattern.GetName() != nullptr && pattern.GetName()[0] != '\0') {
                    // As with marker symbols, 0xFF sends apply to the name array, and any other
                    // byte is the pattern's index.
                    r.m_epatterns[e] = 0xFF;
                    size_t length = std::strlen(pattern.GetName());
                    char *name = new char[length + 1];
                    std::memcpy(name, pattern.GetName(), length + 1);
                    delete[] r.m_epatternstrings[e];
                    r.m_epatternstrings[e] = name;
                } else {
                    r.m_epatterns[e] = static_cast<unsigned char>(pattern.GetIndex());
                }
                flags |= TKP::Edge_Pattern;
                ++r.m_epatterncount;
            }
            if (element_has(ne_weights, edges, "edge weight")) {
                TC_Show_Edge_Weight(&r.m_eweights[e]);
                flags |= TKP::Edge_Weight;
                ++r.m_eweightcount;
            }
            TC_Close_Edge();
            r.m_eflags[e] = flags;
        }
    }
    // The region calls below take the key itself and need no open geometry.
    TC_Close_Geometry();

    /* Face regions. */
    if (faces > 0 && tk.GetTargetVersion() >= kFaceRegionVersion && r.Opcode() != 'Q') {
        int32_t lowest = 0, highest = 0;
        TC_Show_Region_Range(key, &lowest, &highest);
        // A range of 0 to 0 is taken as an item without regions, and the record gets no region
        // array. Regions have no flag bit, so the local regions variable remembers that there is
        // something to write.
        if (lowest != 0 || highest != 0) {
            if (r.set_face_regions() != 0) {
                tk.Error(tk_msg::kFaceFlagsAllocation);
                return Gather_Failed;
            }
            // The item may have more faces than the record (a shell's
            // faces can outnumber the triangles of its strips when some
            // are degenerate): room for every face of its face list.
            int32_t item_points = 0, list_length = 0;
            if (r.Opcode() == 'S')
                TC_Show_Shell_Size(key, &item_points, &list_length);
            std::vector<int32_t> shown(static_cast<size_t>(std::max(faces, list_length)) + 1);
            int32_t count = 0;
            TC_MShow_Face_Regions(key, &count, shown.data());
            for (int j = 0; j < faces; ++j) {
                // Regions are looked up by position in an array and not by opening a face, so a
                // mesh uses plain j even under legacy numbering, where h could be negative. A face
                // that maps to nothing, or past the count returned, gets region 0.
                int const h = face_numbers != nullptr ? item_face(j) : j;
                r.m_fregions[j] = h >= 0 && h < count ? shown[static_cast<size_t>(h)] : 0;
            }
            regions = true;
        }
    }

    /* The item's own attribute records, in the order they were set. */
    ID_Key last = -1;
    // Interpreting the attributes below may change the toolkit's last key, so it is kept here and
    // put back after the search, on failure as well as success. If there was none, nothing is put
    // back.
    bool had_last = tk.GetLastKey(last) == TK_Normal;
    HStreamFileToolkit *scene = binding::scene_toolkit(tk);
    TC_Open_Geometry(key);
    TC_Begin_Contents_Search(".", "attributes");
    int32_t count = 0;
    TC_Show_Contents_Count(&count);
    TC_Reverse_Contents_Search();
    int status = Gathered;
    for (int32_t n = 0; n < count && status != Gather_Failed; ++n) {
        ID_Key attribute = -1;
        std::string type = binding::show_text([&attribute](char *out) {
            if (!TC_Find_Contents(out, &attribute))
                out[0] = '\0';
        });
        // An empty type means the search ran out before count was reached; what has been gathered
        // so far stands.
        if (type.empty())
            break;
        BBaseOpcodeHandler *handler = nullptr;
        // Colours get their handler directly, so they work without a scene toolkit. Every other
        // type is looked up through it, and a missing toolkit or an unknown type fails the whole
        // gather.
        if (type == "color") {
            handler = new HTK_Color_Composite();
        } else if (scene == nullptr || scene->StringToHandler(type.c_str(), &handler) != TK_Normal) {
            status = Gather_Failed;
            break;
        }
        // The lookup may succeed and still give no handler; such an attribute is passed over.
        if (handler == nullptr)
            continue;
        TK_Status interpreted = handler->Interpret(tk, attribute, 0);
        // Only TK_Error ends the gather. Another status that is not TK_Normal drops this one
        // attribute. In both cases the handler never reached the record, so it is deleted here.
        if (interpreted == TK_Error) {
            delete handler;
            status = Gather_Failed;
            break;
        }
        if (interpreted != TK_Normal) {
            delete handler; // nothing of it to write
            continue;
        }
        // From here on the handler is held by the record's collection, where apply will execute
        // it.
        if (r.AppendCollectionItem(handler) != 0) {
            status = Gather_Failed;
            break;
        }
        ++records;
    }
    TC_End_Contents_Search();
    TC_Close_Geometry();
    if (had_last)
        tk.SetLastKey(last);
    if (status == Gather_Failed)
        return Gather_Failed;

    // Each mask is the union of the flags of its elements and tells which attributes occur at all.
    // If one vertex has a normal and another a marker size, m_vertex_attributes has both bits.
    r.m_vertex_attributes = 0;
    r.m_face_attributes = 0;
    r.m_edge_attributes = 0;
    if (r.m_vflags != nullptr)
        for (int i = 0; i < points; ++i)
            r.m_vertex_attributes |= static_cast<unsigned short>(r.m_vflags[i]);
    if (r.m_fflags != nullptr)
        for (int j = 0; j < faces; ++j)
            r.m_face_attributes |= static_cast<unsigned short>(r.m_fflags[j]);
    // kEdgeSkipped lies within the 16 bits that are kept, so it has to be masked off. Otherwise a
    // shell with skipped edges and no edge attributes would have a nonzero mask and could not
    // answer Gather_Nothing.
    if (r.m_eflags != nullptr)
        for (int e = 0; e < r.m_edgecount; ++e)
            r.m_edge_attributes |= static_cast<unsigned short>(r.m_eflags[e] & ~kEdgeSkipped);
    if (r.m_vertex_attributes == 0 && r.m_face_attributes == 0 && r.m_edge_attributes == 0 &&
        !regions && records == 0)
        return Gather_Nothing;
    return Gathered;
}

/* ---- checking a record against its item ------------------------------------------------- */

bool HTK_Polyhedron_Attributes::fits_item(TK_Polyhedron &r, BStreamFileToolkit &tk, int points,
                                          int faces)
{
    // Per-vertex arrays run over the record's points, per-face arrays over
    // its faces: an item with fewer would be opened at elements it lacks.
    if (points >= 0 && r.m_vflags != nullptr && r.m_pointcount > points) {
        tk.Error(tk_msg::kVertexOutOfRange);
        return false;
    }
    // This covers a record that announces vertex attributes but has no flag array. As in the other
    // checks, a count of -1 means the item's size is unknown and nothing is compared.
    if (points >= 0 && r.m_pointcount > points && r.m_vertex_attributes != 0) {
        tk.Error(tk_msg::kVertexOutOfRange);
        return false;
    }
    // More faces in the item than in the record are accepted; only a record that reaches past the
    // item is refused. Regions count as face data even when there are no face flags.
    if (faces >= 0 && (r.m_fflags != nullptr || r.m_fregions != nullptr) && r.m_facecount > faces) {
        tk.Error(tk_msg::kFaceOutOfRange);
        return false;
    }
    if (r.m_eflags != nullptr && r.m_edgecount > 0) {
        if (r.m_edge_list == nullptr) {
            tk.Error(tk_msg::kEdgeOutOfRange);
            return false;
        }
        // When the item's own vertex count is unknown, the record's point count is the bound for
        // the edge list.
        int const limit = points >= 0 ? points : r.m_pointcount;
        for (int e = 0; e < r.m_edgecount; ++e) {
            // Edges without attributes are never opened by apply, so their vertex numbers are not
            // checked. The skip mark does not count as an attribute.
            if ((r.m_eflags[e] & ~kEdgeSkipped) == 0)
                continue;
            int a = r.m_edge_list[2 * e], b = r.m_edge_list[2 * e + 1];
            if (a < 0 || b < 0 || a >= limit || b >= limit) {
                tk.Error(tk_msg::kEdgeOutOfRange);
                return false;
            }
        }
    }
    return true;
}

/* ---- applying --------------------------------------------------------------------------- */

TK_Status HTK_Polyhedron_Attributes::apply(TK_Polyhedron &r, BStreamFileToolkit &tk, int columns)
{
    int const points = r.m_pointcount;
    // A record without points applies nothing at all, not even its collection of attribute
    // records.
    if (points <= 0)
        return TK_Normal;
    ID_Key const key = r.m_key;
    int const faces = r.m_facecount;
    bool const mesh = r.Opcode() == 'M';
    bool const has_face_data = r.m_fflags != nullptr || r.m_fregions != nullptr;

    int item_points = -1, item_faces = -1;
    // The faces of the item are counted only if the record has flags or regions for faces. The
    // check runs before the first change, so a record that does not fit leaves the item untouched.
    item_counts(key, has_face_data, &item_points, &item_faces);
    if (!fits_item(r, tk, item_points, item_faces))
        return TK_Error;

    /* Vertices: what every vertex has goes in bulk. */
    if (r.m_vflags != nullptr) {
        // Bulk needs a value for every vertex. With 1000 points, 1000 normals go in one call,
        // while 999 are set vertex by vertex, since the array has no valid entry for the missing
        // one.
        bool const bulk_normals = r.m_normals != nullptr && r.m_normalcount == points;
        bool const bulk_params = r.m_params != nullptr && r.m_paramcount == points;
        bool const bulk_face = r.m_vfcolors != nullptr && r.m_vfcolorcount == points;
        bool const bulk_edge = r.m_vecolors != nullptr && r.m_vecolorcount == points;
        bool const bulk_marker = r.m_vmcolors != nullptr && r.m_vmcolorcount == points;
        bool const bulk_findex = r.m_vfindices != nullptr && r.m_vfindexcount == points;
        if (bulk_normals)
            {
            note("MSet_Vertex_Normals");
            TC_MSet_Vertex_Normals(key, 0, points, r.m_normals);
        }
        if (bulk_params)
            {
            note("MSet_Vertex_Parameters");
            TC_MSet_Vertex_Parameters(key, 0, points, r.m_paramwidth, r.m_params);
        }
        if (bulk_face)
            {
            note("MSet_Vertex_Colors_By_Value", "face");
            TC_MSet_Vertex_Colors_By_Value(key, "face", points, r.m_vfcolors);
        }
        if (bulk_edge)
            {
            note("MSet_Vertex_Colors_By_Value", "edge");
            TC_MSet_Vertex_Colors_By_Value(key, "edge", points, r.m_vecolors);
        }
        if (bulk_marker)
            {
            note("MSet_Vertex_Colors_By_Value", "marker");
            TC_MSet_Vertex_Colors_By_Value(key, "marker", points, r.m_vmcolors);
        }
        if (bulk_findex)
            {
            note("MSet_Vertex_Colors_By_FIndex", "face");
            TC_MSet_Vertex_Colors_By_FIndex(key, "face", 0, points, r.m_vfindices);
        }

        // What went in bulk needs no vertex opened for it: a shell whose
        // every vertex has a normal opens none.
        unsigned int const bulk = (bulk_normals ? TKP::Vertex_Normal : 0u) |
                                  (bulk_params ? TKP::Vertex_Parameter : 0u) |
                                  (bulk_face ? TKP::Vertex_Face_Color : 0u) |
                                  (bulk_edge ? TKP::Vertex_Edge_Color : 0u) |
                                  (bulk_marker ? TKP::Vertex_Marker_Color : 0u) |
                                  (bulk_findex ? TKP::Vertex_Face_Index : 0u);
        // The scan stops at the first vertex with something left to set. If there is none, the
        // geometry is not opened and the loop below does not run.
        bool any = false;
        for (int i = 0; i < points && !any; ++i)
            any = (r.m_vflags[i] & ~bulk) != 0;
        if (any)
            TC_Open_Geometry(key);
        HTK_Named symbol('@');
        for (int i = 0; i < points && any; ++i) {
            unsigned int const f = r.m_vflags[i];
            // With normals sent in bulk, a vertex that has only a normal is passed over here,
            // while one that also has a marker size is opened, and just the size is set.
            if ((f & ~bulk) == 0)
                continue;
            note("Open_Vertex", i);
            TC_Open_Vertex(i);
            size_t const i3 = 3 * static_cast<size_t>(i);
            // The comma joins the trace note and the call into one statement, so both depend on
            // the condition. Splitting them without braces would set the normal for every opened
            // vertex.
            if ((f & TKP::Vertex_Normal) && !bulk_normals && r.m_normals != nullptr)
                note("Set_Normal", i), TC_Set_Normal(r.m_normals[i3], r.m_normals[i3 + 1], r.m_normals[i3 + 2]);
            if ((f & TKP::Vertex_Parameter) && !bulk_params && r.m_params != nullptr)
                TC_Set_Parameter(r.m_paramwidth, r.m_params + static_cast<size_t>(r.m_paramwidth) * i);
            if ((f & TKP::Vertex_Face_Color) && !bulk_face && r.m_vfcolors != nullptr)
                TC_Set_Color_By_Value("face", "rgb", r.m_vfcolors[i3], r.m_vfcolors[i3 + 1],
                                      r.m_vfcolors[i3 + 2]);
            if ((f & TKP::Vertex_Edge_Color) && !bulk_edge && r.m_vecolors != nullptr)
                TC_Set_Color_By_Value("edge", "rgb", r.m_vecolors[i3], r.m_vecolors[i3 + 1],
                                      r.m_vecolors[i3 + 2]);
            if ((f & TKP::Vertex_Marker_Color) && !bulk_marker && r.m_vmcolors != nullptr)
                TC_Set_Color_By_Value("marker", "rgb", r.m_vmcolors[i3], r.m_vmcolors[i3 + 1],
                                      r.m_vmcolors[i3 + 2]);
            if ((f & TKP::Vertex_Face_Index) && !bulk_findex && r.m_vfindices != nullptr)
                note("Set_Color_By_FIndex", "face"), TC_Set_Color_By_FIndex("face", r.m_vfindices[i]);
            // Edge and marker indices have no bulk entry.
            if ((f & TKP::Vertex_Edge_Index) && r.m_veindices != nullptr)
                note("Set_Color_By_FIndex", "edge"), TC_Set_Color_By_FIndex("edge", r.m_veindices[i]);
            if ((f & TKP::Vertex_Marker_Index) && r.m_vmindices != nullptr)
                note("Set_Color_By_FIndex", "marker"), TC_Set_Color_By_FIndex("marker", r.m_vmindices[i]);
            if ((f & TKP::Vertex_Marker_Visibility) && r.m_vmvisibilities != nullptr)
                TC_Set_Visibility(visibility_word(r.m_vmvisibilities[i]));
            if ((f & TKP::Vertex_Marker_Symbol) && r.m_vmsymbols != nullptr) {
                symbol.Reset();
                // 0xFF says the symbol is in the name array. The reset before this keeps the
                // previous vertex's symbol from being sent again.
                if (r.m_vmsymbols[i] != 0xFF)
                    symbol.SetIndex(r.m_vmsymbols[i]);
                else if (r.m_vmsymbolstrings != nullptr && r.m_vmsymbolstrings[i] != nullptr)
                    symbol.SetName(r.m_vmsymbolstrings[i]);
                // The handler acts on the open vertex. On failure the vertex and then the geometry
                // are closed and the status is passed on; attributes set before this point, the
                // bulk ones included, stay on the item.
                TK_Status status = symbol.Execute(tk);
                if (status != TK_Normal) {
                    TC_Close_Vertex();
                    TC_Close_Geometry();
                    return status;
                }
            }
            if ((f & TKP::Vertex_Marker_Size) && r.m_vmsizes != nullptr)
                TC_Set_Marker_Size(r.m_vmsizes[i]);
            TC_Close_Vertex();
        }
        if (any)
            TC_Close_Geometry();
    }

    /* Faces. */
    if (r.m_fflags != nullptr && faces > 0) {
        // A mesh never takes the bulk route for face colours. Its colour bits stay in remaining
        // below, and its faces are coloured one at a time even when all of them have a colour.
        bool const bulk_colors = !mesh && r.m_fcolors != nullptr && r.m_fcolorcount == faces;
        bool const bulk_indices = !mesh && r.m_findices != nullptr && r.m_findexcount == faces;
        if (bulk_colors)
            {
            note("MSet_Face_Colors_By_Value");
            TC_MSet_Face_Colors_By_Value(key, faces, r.m_fcolors);
        }
        if (bulk_indices)
            {
            note("MSet_Face_Colors_By_FIndex");
            TC_MSet_Face_Colors_By_FIndex(key, "face", 0, faces, r.m_findices);
        }
        // The test for two columns guards the division by columns - 1 in the loop. As in gather,
        // the option is read once and not for each face.
        bool const legacy = mesh && columns >= 2 && legacy_mesh_faces(tk);
        TC_Open_Geometry(key);
        HTK_Enumerated pattern('P');
        for (int j = 0; j < faces; ++j) {
            unsigned int const f = r.m_fflags[j];
            // What went in bulk is taken out of the flags here, so the colour steps below need no
            // further test for it, unlike those of the vertices.
            unsigned int const remaining =
                f & ~((bulk_colors ? TKP::Face_Color : 0u) | (bulk_indices ? TKP::Face_Index : 0u));
            if (remaining == 0)
                continue;
            int h = j;
            if (legacy) {
                int cell = j / 2;
                h = columns * (cell / (columns - 1)) + cell % (columns - 1);
                if (j & 1)
                    h = -1 - h - columns;
            }
            note("Open_Face", h);
            TC_Open_Face(h);
            // The record's arrays are read at j even when the face is opened under its legacy
            // number h, which may be negative and is no array index.
            size_t const j3 = 3 * static_cast<size_t>(j);
            if ((remaining & TKP::Face_Color) && r.m_fcolors != nullptr)
                TC_Set_Color_By_Value("face", "rgb", r.m_fcolors[j3], r.m_fcolors[j3 + 1],
                                      r.m_fcolors[j3 + 2]);
            if ((remaining & TKP::Face_Index) && r.m_findices != nullptr)
                TC_Set_Color_By_FIndex("face", r.m_findices[j]);
            if ((remaining & TKP::Face_Pattern) && r.m_fpatterns != nullptr) {
                pattern.Reset();
                pattern.SetIndex(r.m_fpatterns[j]);
                TK_Status status = pattern.Execute(tk);
                if (status != TK_Normal) {
                    TC_Close_Face();
                    TC_Close_Geometry();
                    return status;
                }
            }
            if ((remaining & TKP::Face_Visibility) && r.m_fvisibilities != nullptr)
                TC_Set_Visibility(visibility_word(r.m_fvisibilities[j]));
            if ((remaining & TKP::Face_Normal) && r.m_fnormals != nullptr)
                TC_Set_Normal(r.m_fnormals[j3], r.m_fnormals[j3 + 1], r.m_fnormals[j3 + 2]);
            TC_Close_Face();
        }
        TC_Close_Geometry();
    }
    // Regions are set by key after the geometry is closed, and they do not depend on the face
    // flags: a record with regions alone still gets here.
    if (r.m_fregions != nullptr && faces > 0)
        TC_MSet_Face_Regions(key, faces, r.m_fregions);

    /* Edges. */
    if (r.m_eflags != nullptr && r.m_edge_list != nullptr) {
        TC_Open_Geometry(key);
        HTK_Named pattern(0x0D);
        for (int e = 0; e < r.m_edgecount; ++e) {
            // Without the mask a skipped edge would look as if it had an attribute, and a vertex
            // pair that is no edge of the shell would be opened.
            unsigned int const f = r.m_eflags[e] & ~kEdgeSkipped;
            if (f == 0)
                continue;
            // Edges have no bulk route here, so each edge with a flag is opened. fits_item has
            // already checked the vertex numbers of exactly these edges.
            TC_Open_Edge(r.m_edge_list[2 * e], r.m_edge_list[2 * e + 1]);
            size_t const e3 = 3 * static_cast<size_t>(e);
            if ((f & TKP::Edge_Visibility) && r.m_evisibilities != nullptr)
                TC_Set_Visibility(visibility_word(r.m_evisibilities[e]));
            if ((f & TKP::Edge_Pattern) && r.m_epatterns != nullptr) {
                pattern.Reset();
                // The byte and the name are read the way gather wrote them: 0xFF leads to the
                // string array, anything else is an index.
                if (r.m_epatterns[e] != 0xFF)
                    pattern.SetIndex(r.m_epatterns[e]);
                else if (r.m_epatternstrings != nullptr && r.m_epatternstrings[e] != nullptr)
                    pattern.SetName(r.m_epatternstrings[e]);
                TK_Status status = pattern.Execute(tk);
                if (status != TK_Normal) {
                    TC_Close_Edge();
                    TC_Close_Geometry();
                    return status;
                }
            }
            if ((f & TKP::Edge_Color) && r.m_ecolors != nullptr)
                TC_Set_Color_By_Value("edge", "rgb", r.m_ecolors[e3], r.m_ecolors[e3 + 1],
                                      r.m_ecolors[e3 + 2]);
            if ((f & TKP::Edge_Index) && r.m_eindices != nullptr)
                TC_Set_Color_By_FIndex("edge", r.m_eindices[e]);
            if ((f & TKP::Edge_Normal) && r.m_enormals != nullptr)
                TC_Set_Normal(r.m_enormals[e3], r.m_enormals[e3 + 1], r.m_enormals[e3 + 2]);
            if ((f & TKP::Edge_Weight) && r.m_eweights != nullptr)
                TC_Set_Edge_Weight(r.m_eweights[e]);
            TC_Close_Edge();
        }
        TC_Close_Geometry();
    }

    /* The item's own attribute records. */
    if (r.m_collection_count > 0 && !(r.m_options2 & TKP::Word_Collection)) {
        TK_Status result = TK_Normal;
        TC_Open_Geometry(key);
        for (int n = 0; n < r.m_collection_count; ++n) {
            if (r.m_collection[n] == nullptr)
                continue;
            TK_Status status = r.m_collection[n]->Execute(tk);
            // The first record that does not answer TK_Normal ends the loop, and those after it
            // are not applied. The break leads to the close below, so the geometry is closed on
            // this path too.
            if (status != TK_Normal) {
                result = status;
                break;
            }
        }
        TC_Close_Geometry();
        return result;
    }
    return TK_Normal;
}
