/*
 * polyhedron_face_streams.cpp - the per-face and per-edge attribute
 * streams of the polyhedron section (face colours, colour indices and
 * regions; face normals, visibilities and patterns; every edge stream)
 * and the plain-value engine they share with the marker streams of the
 * points (visibilities, symbols, sizes).
 *
 * Plain-value streams have one layout: code, scheme byte 4, then either a
 * value for every element or an int32 count, the listed element indices
 * and a value per listed element. One engine writes and reads them all
 * from a description of the stream (array, flag bit, count, value kind).
 * Named entries (a byte, and after the byte 255 a name of at most 255
 * bytes) carry marker symbols and edge patterns; a name too long for its
 * length byte is refused before the stream starts, so the stream never
 * goes out of step.
 *
 * Resumable like every stream: m_substage names the field, m_progress_index
 * the element, m_name_stage the position inside one named entry.
 */
#include "graphics/stream/polyhedron.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "graphics/stream/bit_packing.h"
#include "graphics/stream/geometry_messages.h"
#include "graphics/stream/polyhedron_stream_fields.h"
#include "graphics/stream/stream_toolkit.h"

namespace {

// At this version and above, face colours and indices travel as bit-packed blocks with a scheme
// byte, a bit count and a byte length. Below it, they are plain bytes or floats without those
// fields. Writers compare it with the target version and readers with the version of the stream,
// so both sides must use the same threshold.
constexpr int kPackedVersion = 650;
// Below this target version a named entry is written as the byte 0.
constexpr int kNamedEntryVersion = 1160;
// This byte value is an escape: in a sparse entry stream it says that a length byte and a name
// follow, so it cannot stand for a marker symbol or edge pattern without a name there.
constexpr unsigned char kNamedEntry = 255;
// The plain writer puts this byte after the code. The plain reader consumes it without testing it,
// but it has to be present to keep the fields aligned.
constexpr unsigned char kPlainScheme = 4;

// Decoded colour indices within 0.00001 of an integer become that integer.
void snap_indices(float *values, int count)
{
    // Repairs the small error that quantizing leaves in whole-number indices. Adding 0.5 and
    // truncating gives the nearest integer of a non-negative value: 2.999995 becomes 3.499995,
    // then 3, and the gap of 0.000005 is under the limit, so 3 is stored. A value such as 2.4 is
    // 0.4 away from 2 and stays as it was decoded.
    for (int i = 0; i < count; ++i) {
        float nearest = std::trunc(values[i] + 0.5f);
        if (std::fabs(values[i] - nearest) < 0.00001f)
            values[i] = nearest;
    }
}

/* ---- the plain-value engine ------------------------------------------------------- */

enum Plain_Kind { Plain_Bytes, Plain_Floats, Plain_Angles, Plain_Entries };

// One plain-value stream of a record: where its values, flags and count
// live and how its messages read.
struct Plain_Stream {
    // Used only to build the text for an impossible substage; it has no effect on the stream.
    char const *name;              // stream name in the internal messages
    // The sparse form has no field of its own, so the two codes of a stream must stay adjacent.
    // Both engine directions recover the form by comparing the current code with this one.
    unsigned char all_code;        // the sparse form is all_code + 1
    int total;                     // element total
    unsigned int *flags;           // element flags (may be null when writing)
    unsigned int bit;              // the stream's flag bit
    // A pointer because the reader stores the count here: the number read for a sparse stream, or
    // the total for a full one. The writer compares it with total to choose the form.
    int *count;                    // elements that have the attribute
    Plain_Kind kind;
    // Used only for Plain_Floats. The angle branches have 2 floats per element on the wire and 3
    // in memory built in, whatever this holds.
    int width;                     // floats per value (Plain_Floats)
    // The arrays are reached through the address of the record's own pointer, because the
    // description is built before ensure runs. The reader thus sees an array that ensure has just
    // allocated.
    unsigned char **bytes;         // Plain_Bytes, Plain_Entries
    float **floats;                // Plain_Floats, Plain_Angles (3 floats per element)
    char ***names;                 // Plain_Entries
    // Prepares the value array before the reader stores into it; a non-zero result is treated as
    // failure. The full form calls it again when a pending read resumes, so it has to cope with an
    // array that is already there.
    int (TK_Polyhedron::*ensure)();
    // Prepares the name table, and is called only once an entry byte of 255 has been read. Streams
    // of other kinds leave it null.
    int (TK_Polyhedron::*ensure_names)();
    char const *bad_index;         // reading: count or index out of range
    char const *name_too_long;     // writing: a name its length byte cannot hold
};

// The stream positions of the record, shared by the engine's steps.
struct Plain_Position {
    // References to the record's own fields, so an engine function can return in the middle of a
    // stream and continue from the same field and element on its next call. As the fields are
    // shared, one record can have only one stream under way at a time.
    int &substage;
    int &progress;
    int &name_stage;
    unsigned char &code;
};

// Formats the error for a substage that no case handles. The format must take a string and then an
// int; form is 1 for the full layout and 2 for the sparse one. Text beyond the buffer is cut off
// by snprintf.
TK_Status plain_internal(BStreamFileToolkit &tk, char const *format, char const *name, int form)
{
    char message[96];
    std::snprintf(message, sizeof message, format, name, form);
    return tk.Error(message);
}

// Gives the writer a valid string pointer even when the record has no name table or this element
// has no name, so that strlen is never handed null.
char const *entry_name(Plain_Stream const &s, int i)
{
    if (*s.names == nullptr || (*s.names)[i] == nullptr)
        return "";
    return (*s.names)[i];
}

// Writes one plain-value stream as a chain of steps. Each step moves substage on only after its
// data went out, so a call that returns early repeats just the field that did not fit. The order
// is code, scheme byte, then for the sparse form a count and an index list, then the values. The
// arrays, flags and names must not change between the first call and the last.
TK_Status write_plain_stream(BStreamFileToolkit &tk, Plain_Stream const &s, Plain_Position p)
{
    Stream_Fields io;
    int const version = tk.GetTargetVersion();
    TK_Status status = TK_Normal;
    // On a resumed call the form is recovered from the code chosen at step 0. At step 0 itself
    // this value is stale and is computed anew.
    bool all = p.code == s.all_code;
    switch (p.substage) {
    case 0:
        // The full form sends the entry bytes as one block with no room for names, so an entry
        // stream with a name table goes sparse even if every element has a value.
        all = *s.count == s.total && (s.kind != Plain_Entries || *s.names == nullptr);
        // Names are checked before a single byte is written, because an error found later would
        // leave a half-written stream. Only flagged elements whose byte is 255 matter, and only
        // for targets that receive names; for an older target the name is dropped anyway.
        if (!all && s.kind == Plain_Entries && version >= kNamedEntryVersion &&
            s.flags != nullptr)
            for (int i = 0; i < s.total; ++i)
                if ((s.flags[i] & s.bit) && (*s.bytes)[i] == kNamedEntry &&
                    std::strlen(entry_name(s, i)) > 255)
                    return tk.Error(s.name_too_long);
        // The record's normals are turned into angle pairs in place, after which the value step
        // reads element i at float 2 * i instead of 3 * i. This belongs to step 0, which is left
        // for good once substage becomes 1, so a resumed call cannot convert the same array twice.
        if (s.kind == Plain_Angles) {
            if (all)
                normals_to_angles(*s.floats, s.total);
            else if (s.flags != nullptr)
                normals_to_angles(*s.floats, s.total, s.flags, s.bit);
        }
        p.code = static_cast<unsigned char>(all ? s.all_code : s.all_code + 1);
        p.progress = 0;
        p.name_stage = 0;
        p.substage = 1;
        [[fallthrough]];
    case 1:
        if ((status = io.PutData(tk, p.code)) != TK_Normal)
            return status;
        p.substage = 2;
        [[fallthrough]];
    case 2:
        if ((status = io.PutData(tk, kPlainScheme)) != TK_Normal)
            return status;
        // The full form has neither count nor index list, so it jumps over steps 3 and 4. Setting
        // substage to 5 first makes a later resume land in the same place.
        p.substage = all ? 5 : 3;
        if (all)
            goto values;
        [[fallthrough]];
    case 3:
        // The count is taken from the flags and not from the stored count, so it agrees with the
        // index list and the values, which are selected by the same flag bit.
        if ((status = io.PutData(tk, flagged_count(s.flags, s.total, s.bit))) != TK_Normal)
            return status;
        p.substage = 4;
        [[fallthrough]];
    case 4:
        // The value loop of step 5 starts from p.progress as well, so it depends on the finished
        // list leaving that counter at 0.
        if ((status = write_index_list(io, tk, p.progress, s.total, s.flags, s.bit)) != TK_Normal)
            return status;
        p.substage = 5;
        [[fallthrough]];
    case 5:
    values:
        if (all) {
            switch (s.kind) {
            case Plain_Bytes:
            case Plain_Entries:
                status = io.PutData(tk, *s.bytes, s.total);
                break;
            case Plain_Floats:
                status = io.PutData(tk, *s.floats, s.width * s.total);
                break;
            case Plain_Angles:
                status = io.PutData(tk, *s.floats, 2 * s.total);
                break;
            }
            if (status != TK_Normal)
                return status;
        } else if (s.flags != nullptr) {
            // The loop counter is the record's own field, so a resumed call goes on with the
            // element that was pending. Values go out in ascending element order, which is the
            // order in which the reader hands them out again.
            for (; p.progress < s.total; ++p.progress) {
                int const i = p.progress;
                if (!(s.flags[i] & s.bit))
                    continue;
                switch (s.kind) {
                case Plain_Bytes:
                    status = io.PutData(tk, (*s.bytes)[i]);
                    break;
                case Plain_Floats:
                    status = io.PutData(tk, *s.floats + s.width * i, s.width);
                    break;
                case Plain_Angles:
                    status = io.PutData(tk, *s.floats + 2 * i, 2);
                    break;
                case Plain_Entries: {
                    unsigned char symbol = (*s.bytes)[i];
                    char const *name = entry_name(s, i);
                    // The cast cannot lose anything for a name that is really sent, since step 0
                    // refused those above 255 bytes. The length is worked out again on each call,
                    // which is one reason why the name must stay unchanged while the stream is
                    // pending.
                    unsigned char length = static_cast<unsigned char>(std::strlen(name));
                    // One named entry takes three writes: the byte 255, the length and the
                    // characters. name_stage remembers which are done, so that a full buffer
                    // between them does not make the next call repeat the first ones.
                    if (p.name_stage == 0) {
                        // Older readers know no named entries: the name is lost.
                        if (symbol == kNamedEntry && version < kNamedEntryVersion)
                            symbol = 0;
                        if ((status = io.PutData(tk, symbol)) != TK_Normal)
                            return status;
                        // An ordinary symbol is complete after its single byte. The break leaves
                        // the inner switch with name_stage still 0, ready for the next element.
                        if (symbol != kNamedEntry)
                            break;
                        p.name_stage = 1;
                    }
                    if (p.name_stage == 1) {
                        if ((status = io.PutData(tk, length)) != TK_Normal)
                            return status;
                        p.name_stage = 2;
                    }
                    // A length of 0 has no characters to send, so the entry ends right after its
                    // length byte. The reader likewise skips its character read for such an entry.
                    if (length > 0 && (status = io.PutData(tk, name, length)) != TK_Normal)
                        return status;
                    p.name_stage = 0;
                    break;
                }
                }
                if (status != TK_Normal)
                    return status;
            }
        }
        // Both positions go back to 0 because the next stream of this record uses the same fields.
        p.progress = 0;
        p.substage = 0;
        return TK_Normal;
    default:
        return plain_internal(tk, tk_msg::kPlainWriteInternal, s.name, all ? 1 : 2);
    }
}

// Reads what write_plain_stream produces, starting at the scheme byte: the code has to be in
// p.code already, since it decides between the full and the sparse form. Steps 1 to 3 handle the
// sparse form and step 4 the full one. The record's flags must exist here, because the reader both
// tests and sets them without a null check.
TK_Status read_plain_stream(BStreamFileToolkit &tk, TK_Polyhedron &record, Plain_Stream const &s,
                            Plain_Position p)
{
    Stream_Fields io;
    TK_Status status = TK_Normal;
    bool const all = p.code == s.all_code;
    switch (p.substage) {
    case 0: {
        unsigned char scheme = 0; // always 4; not interpreted
        if ((status = io.GetData(tk, scheme)) != TK_Normal)
            return status;
        p.progress = 0;
        p.name_stage = 0;
        p.substage = all ? 4 : 1;
        if (all)
            goto all_values;
    }
        [[fallthrough]];
    case 1:
        if ((status = io.GetData(tk, *s.count)) != TK_Normal)
            return status;
        // The count comes from the stream, so it is held to 0 through total before the index list
        // is read with it. It is stored straight in the record, where a resumed call finds it
        // again.
        if (*s.count < 0 || *s.count > s.total)
            return tk.Error(s.bad_index);
        p.progress = 0;
        p.substage = 2;
        [[fallthrough]];
    // The list marks the listed elements with the stream's flag bit, and step 3 then finds its
    // targets by that bit. The value array is prepared only when the list is complete, and before
    // the first value arrives.
    case 2:
        if ((status = read_index_list(io, tk, p.progress, *s.count, s.total, s.flags, s.bit,
                                      s.bad_index)) != TK_Normal)
            return status;
        if ((record.*s.ensure)())
            return tk.Error();
        p.substage = 3;
        [[fallthrough]];
    case 3:
        // Values are matched to flagged elements in ascending order. With elements 2 and 5
        // flagged, the first value goes to 2 and the second to 5. A bit set by the list therefore
        // has to correspond to exactly one value in the stream.
        for (; p.progress < s.total; ++p.progress) {
            int const i = p.progress;
            if (!(s.flags[i] & s.bit))
                continue;
            switch (s.kind) {
            case Plain_Bytes:
                status = io.GetData(tk, (*s.bytes)[i]);
                break;
            case Plain_Floats:
                status = io.GetData(tk, *s.floats + s.width * i, s.width);
                break;
            case Plain_Angles: {
                // The pair lands in a local first, and the normal is stored only when both angles
                // have arrived. Unlike the full form, each element is expanded straight into its
                // final place at float 3 * i.
                float pair[2];
                if ((status = io.GetData(tk, pair, 2)) == TK_Normal)
                    angle_to_normal(pair[0], pair[1], *s.floats + 3 * i);
                break;
            }
            case Plain_Entries:
                if (p.name_stage == 0) {
                    if ((status = io.GetData(tk, (*s.bytes)[i])) != TK_Normal)
                        return status;
                    if ((*s.bytes)[i] != kNamedEntry)
                        break;
                    // The name table is prepared on the first named entry, so a stream of plain
                    // symbols leaves the record without one. That in turn lets such a record be
                    // written in the full form later.
                    if ((record.*s.ensure_names)())
                        return tk.Error();
                    p.name_stage = 1;
                }
                if (p.name_stage == 1) {
                    unsigned char length = 0;
                    if ((status = io.GetData(tk, length)) != TK_Normal)
                        return status;
                    // One extra byte holds the terminator, which the stream does not carry. The
                    // length byte allows at most 255, so the largest buffer is 256 bytes.
                    char *name = new (std::nothrow) char[length + 1u];
                    if (name == nullptr)
                        return tk.Error();
                    name[length] = '\0';
                    // The record owns its names as new[] arrays, so an earlier name of this
                    // element is released before the new one takes its place. The new buffer is
                    // stored before its characters are read, so it is not lost if that read stays
                    // pending.
                    delete[] (*s.names)[i];
                    (*s.names)[i] = name;
                    // The stage carries the name's length until its bytes are in.
                    p.name_stage = 2 + length;
                }
                // The local length is gone after a pending return, so the stage brings it back: a
                // name of 5 bytes gives stage 7, and 7 - 2 is the number of bytes to read. An
                // empty name gives stage 2 and reads nothing.
                if (p.name_stage > 2 &&
                    (status = io.GetData(tk, (*s.names)[i], p.name_stage - 2)) != TK_Normal)
                    return status;
                p.name_stage = 0;
                break;
            }
            if (status != TK_Normal)
                return status;
        }
        p.progress = 0;
        p.substage = 0;
        return TK_Normal;
    case 4:
    all_values:
        if ((record.*s.ensure)())
            return tk.Error();
        switch (s.kind) {
        case Plain_Bytes:
        case Plain_Entries:
            status = io.GetData(tk, *s.bytes, s.total);
            break;
        case Plain_Floats:
            status = io.GetData(tk, *s.floats, s.width * s.total);
            break;
        case Plain_Angles:
            // Only 2 floats per element arrive, packed at the front of an array that has room for
            // 3. angles_to_normals then expands them in place, and it runs only after the whole
            // block is in.
            status = io.GetData(tk, *s.floats, 2 * s.total);
            break;
        }
        if (status != TK_Normal)
            return status;
        if (s.kind == Plain_Angles)
            angles_to_normals(*s.floats, s.total);
        // The full form has no index list, so the flag bits and the count that the sparse form
        // gets from the stream are set here, after the values have arrived.
        for (int i = 0; i < s.total; ++i)
            s.flags[i] |= s.bit;
        *s.count = s.total;
        p.substage = 0;
        return TK_Normal;
    default:
        return plain_internal(tk, tk_msg::kPlainReadInternal, s.name, all ? 1 : 2);
    }
}

} // namespace

// Binds the engine to this record's resume fields, with m_optionals holding the stream code. It
// names members directly, so it can be expanded only inside a TK_Polyhedron method.
#define TK_PLAIN_POSITION Plain_Position{m_substage, m_progress_index, m_name_stage, m_optionals}

/* ---- marker data of the points --------------------------------------------------- */

#define TK_MARKER_VISIBILITIES                                                              \
    Plain_Stream{"vertex_marker_visibilities", Code_Marker_Visibilities_All, m_pointcount,  \
                 m_vflags, Vertex_Marker_Visibility, &m_vmvisibilitycount, Plain_Bytes, 1,  \
                 &m_vmvisibilities, nullptr, nullptr,                                       \
                 &TK_Polyhedron::set_vertex_marker_visibilities, nullptr,                  \
                 tk_msg::kMarkerVisibilityIndex, nullptr}
// An entry stream: a symbol is one byte, or 255 plus a name kept in the separate string table.
// Both ensure methods are needed, one for the bytes and one for that table.
#define TK_MARKER_SYMBOLS                                                                   \
    Plain_Stream{"vertex_marker_symbols", Code_Marker_Symbols_All, m_pointcount, m_vflags,  \
                 Vertex_Marker_Symbol, &m_vmsymbolcount, Plain_Entries, 1, &m_vmsymbols,    \
                 nullptr, &m_vmsymbolstrings, &TK_Polyhedron::set_vertex_marker_symbols,    \
                 &TK_Polyhedron::set_vertex_marker_symbol_names,                           \
                 tk_msg::kMarkerSymbolIndex, tk_msg::kMarkerNameTooLong}
// One float per point, written unquantized.
#define TK_MARKER_SIZES                                                                     \
    Plain_Stream{"vertex_marker_sizes", Code_Marker_Sizes_All, m_pointcount, m_vflags,      \
                 Vertex_Marker_Size, &m_vmsizecount, Plain_Floats, 1, nullptr, &m_vmsizes,  \
                 nullptr, &TK_Polyhedron::set_vertex_marker_sizes, nullptr,                \
                 tk_msg::kMarkerSizeIndex, nullptr}

// The description is built afresh on each call from the record's current fields, and just the
// position fields carry state from one call to the next. The other marker methods work the same
// way.
TK_Status TK_Polyhedron::write_vertex_marker_visibilities(BStreamFileToolkit &tk)
{
    return write_plain_stream(tk, TK_MARKER_VISIBILITIES, TK_PLAIN_POSITION);
}
TK_Status TK_Polyhedron::write_vertex_marker_symbols(BStreamFileToolkit &tk)
{
    return write_plain_stream(tk, TK_MARKER_SYMBOLS, TK_PLAIN_POSITION);
}
TK_Status TK_Polyhedron::write_vertex_marker_sizes(BStreamFileToolkit &tk)
{
    return write_plain_stream(tk, TK_MARKER_SIZES, TK_PLAIN_POSITION);
}
TK_Status TK_Polyhedron::read_vertex_marker_visibilities(BStreamFileToolkit &tk)
{
    return read_plain_stream(tk, *this, TK_MARKER_VISIBILITIES, TK_PLAIN_POSITION);
}
TK_Status TK_Polyhedron::read_vertex_marker_symbols(BStreamFileToolkit &tk)
{
    return read_plain_stream(tk, *this, TK_MARKER_SYMBOLS, TK_PLAIN_POSITION);
}
TK_Status TK_Polyhedron::read_vertex_marker_sizes(BStreamFileToolkit &tk)
{
    return read_plain_stream(tk, *this, TK_MARKER_SIZES, TK_PLAIN_POSITION);
}

/* ---- face normals, visibilities and patterns; edge streams ------------------------ */

#define TK_FACE_NORMALS                                                                     \
    Plain_Stream{"face_normals", Code_Face_Normals_All, m_facecount, m_fflags, Face_Normal,  \
                 &m_fnormalcount, Plain_Angles, 2, nullptr, &m_fnormals, nullptr,           \
                 &TK_Polyhedron::set_face_normals, nullptr, tk_msg::kFaceNormalIndex,       \
                 nullptr}
#define TK_FACE_VISIBILITIES                                                                \
    Plain_Stream{"face_visibilities", Code_Face_Visibilities_All, m_facecount, m_fflags,    \
                 Face_Visibility, &m_fvisibilitycount, Plain_Bytes, 1, &m_fvisibilities,    \
                 nullptr, nullptr, &TK_Polyhedron::set_face_visibilities, nullptr,          \
                 tk_msg::kFaceVisibilityIndex, nullptr}
// Face patterns are plain bytes, unlike edge patterns: they have no name table, and the value 255
// is an ordinary value here.
#define TK_FACE_PATTERNS                                                                    \
    Plain_Stream{"face_patterns", Code_Face_Patterns_All, m_facecount, m_fflags,            \
                 Face_Pattern, &m_fpatterncount, Plain_Bytes, 1, &m_fpatterns, nullptr,     \
                 nullptr, &TK_Polyhedron::set_face_patterns, nullptr,                      \
                 tk_msg::kFacePatternIndex, nullptr}
// Edge colours go out as three raw floats per edge, whereas face colours have their own methods
// that quantize them. The two formats cannot be exchanged.
#define TK_EDGE_COLORS                                                                      \
    Plain_Stream{"edge_colors", Code_Edge_Colors_All, m_edgecount, m_eflags, Edge_Color,    \
                 &m_ecolorcount, Plain_Floats, 3, nullptr, &m_ecolors, nullptr,             \
                 &TK_Polyhedron::set_edge_colors, nullptr, tk_msg::kEdgeColorIndex, nullptr}
// Edge indices are plain floats that come back exactly as sent, so they need no rounding to whole
// numbers like the packed face indices.
#define TK_EDGE_INDICES                                                                     \
    Plain_Stream{"edge_indices", Code_Edge_Indices_All, m_edgecount, m_eflags, Edge_Index,  \
                 &m_eindexcount, Plain_Floats, 1, nullptr, &m_eindices, nullptr,            \
                 &TK_Polyhedron::set_edge_indices, nullptr, tk_msg::kEdgeIndexIndex,        \
                 nullptr}
// Normals have 3 floats per edge in memory and 2 angles on the wire. The width given here is not
// read for this kind.
#define TK_EDGE_NORMALS                                                                     \
    Plain_Stream{"edge_normals", Code_Edge_Normals_All, m_edgecount, m_eflags, Edge_Normal, \
                 &m_enormalcount, Plain_Angles, 2, nullptr, &m_enormals, nullptr,           \
                 &TK_Polyhedron::set_edge_normals, nullptr, tk_msg::kEdgeNormalIndex,       \
                 nullptr}
#define TK_EDGE_VISIBILITIES                                                                \
    Plain_Stream{"edge_visibilities", Code_Edge_Visibilities_All, m_edgecount, m_eflags,    \
                 Edge_Visibility, &m_evisibilitycount, Plain_Bytes, 1, &m_evisibilities,    \
                 nullptr, nullptr, &TK_Polyhedron::set_edge_visibilities, nullptr,          \
                 tk_msg::kEdgeVisibilityIndex, nullptr}
// Edge patterns may carry names, so a record with a pattern name table is written sparse even if
// each edge has a pattern.
#define TK_EDGE_PATTERNS                                                                    \
    Plain_Stream{"edge_patterns", Code_Edge_Patterns_All, m_edgecount, m_eflags,            \
                 Edge_Pattern, &m_epatterncount, Plain_Entries, 1, &m_epatterns, nullptr,   \
                 &m_epatternstrings, &TK_Polyhedron::set_edge_patterns,                    \
                 &TK_Polyhedron::set_edge_pattern_names, tk_msg::kEdgePatternIndex,         \
                 tk_msg::kPatternNameTooLong}
#define TK_EDGE_WEIGHTS                                                                     \
    Plain_Stream{"edge_weights", Code_Edge_Weights_All, m_edgecount, m_eflags, Edge_Weight, \
                 &m_eweightcount, Plain_Floats, 1, nullptr, &m_eweights, nullptr,           \
                 &TK_Polyhedron::set_edge_weights, nullptr, tk_msg::kEdgeWeightIndex,       \
                 nullptr}

// Edge streams are written only after the edges are known (an edge array
// can exist only then); the edge count of a record that never enumerated
// its edges is -1 and such a record has no edge array to write.
#define TK_PLAIN_PAIR(stream, writer, reader)                                               \
    TK_Status TK_Polyhedron::writer(BStreamFileToolkit &tk)                                 \
    {                                                                                       \
        return write_plain_stream(tk, stream, TK_PLAIN_POSITION);                           \
    }                                                                                       \
    TK_Status TK_Polyhedron::reader(BStreamFileToolkit &tk)                                 \
    {                                                                                       \
        return read_plain_stream(tk, *this, stream, TK_PLAIN_POSITION);                     \
    }

// Each expansion defines a writer and a reader from the same description, which keeps code, flag
// bit, width and array identical on both sides. A new plain stream needs one description and one
// such line.
TK_PLAIN_PAIR(TK_FACE_NORMALS, write_face_normals, read_face_normals)
TK_PLAIN_PAIR(TK_FACE_VISIBILITIES, write_face_visibilities, read_face_visibilities)
TK_PLAIN_PAIR(TK_FACE_PATTERNS, write_face_patterns, read_face_patterns)
TK_PLAIN_PAIR(TK_EDGE_COLORS, write_edge_colors, read_edge_colors)
TK_PLAIN_PAIR(TK_EDGE_INDICES, write_edge_indices, read_edge_indices)
TK_PLAIN_PAIR(TK_EDGE_NORMALS, write_edge_normals, read_edge_normals)
TK_PLAIN_PAIR(TK_EDGE_VISIBILITIES, write_edge_visibilities, read_edge_visibilities)
TK_PLAIN_PAIR(TK_EDGE_PATTERNS, write_edge_patterns, read_edge_patterns)
TK_PLAIN_PAIR(TK_EDGE_WEIGHTS, write_edge_weights, read_edge_weights)

/* ---- face colours and colour indices ---------------------------------------------- */

TK_Status TK_Polyhedron::write_face_colors_main(BStreamFileToolkit &tk)
{
    // Entry point for writing face colours. It settles the form, the scheme and the bits per
    // channel once, at substage 0, sends the code at substage 1, and leaves the rest to
    // write_face_colors. On a resumed call with a later substage it passes straight through to
    // that method.
    int const version = tk.GetTargetVersion();
    if (m_substage == 0) {
        if (m_fcolors == nullptr)
            return tk.Error(tk_msg::kWriteFaceColors);
        m_optionals = m_fcolorcount == m_facecount ? Code_Face_Colors_All : Code_Face_Colors;
        m_compression_scheme = 1;
        // The toolkit's setting covers a whole colour, so a third of it goes to each channel: 24
        // bits give 8 per channel before clamping. Older targets get 8, and the field is not sent
        // to them.
        m_bits_per_sample = static_cast<unsigned char>(
            version < kPackedVersion ? 8 : clamp_bits(tk.GetNumColorBits() / 3));
        m_progress_index = 0;
        m_substage = 1;
    }
    if (m_substage == 1) {
        Stream_Fields io;
        TK_Status status = io.PutData(tk, m_optionals);
        if (status != TK_Normal)
            return status;
        m_substage = 2;
    }
    return write_face_colors(tk);
}

TK_Status TK_Polyhedron::write_face_colors(BStreamFileToolkit &tk)
{
    // Continues at substage 2 after write_face_colors_main. Substages 0 and 1 belong to that
    // method, so calling this one directly on a fresh record ends in the error case. The field
    // order is scheme, bits, count, index list, block length and block; older targets get no
    // scheme, bits or length.
    Stream_Fields io;
    int const version = tk.GetTargetVersion();
    bool const packed = version >= kPackedVersion;
    bool const all = m_optionals == Code_Face_Colors_All;
    int const total = m_facecount;
    TK_Status status = TK_Normal;
    switch (m_substage) {
        TK_STEP_IF(2, packed, io.PutData(tk, m_compression_scheme));
        TK_STEP_IF(3, packed, io.PutData(tk, m_bits_per_sample));
        TK_STEP_IF(4, !all, io.put_compact(tk, flagged_count(m_fflags, total, Face_Color), total));
        TK_STEP_IF(5, !all, write_index_list(io, tk, m_progress_index, total, m_fflags, Face_Color));
    // The colours are encoded into the record's workspace in a step of their own, because the byte
    // length that precedes the block is known only afterwards. Steps 7 and 8 may be spread over
    // several calls, so nothing else may use the workspace until they are done.
    case 6:
        m_workspace_used = 0;
        status = quantize_colors(tk, packed, !all, total, m_fcolors, m_fflags, Face_Color,
                                 m_bits_per_sample, &m_workspace_allocated, &m_workspace_used,
                                 &m_workspace);
        if (status != TK_Normal)
            return status;
        m_substage = 7;
        [[fallthrough]];
        TK_STEP_IF(7, packed, io.PutData(tk, m_workspace_used));
        TK_LAST(8, io.PutData(tk, m_workspace, m_workspace_used));
        m_substage = 0;
        return TK_Normal;
    default:
        if (all)
            return tk.Error(packed ? tk_msg::kWriteFaceColorsAll : tk_msg::kWriteFaceColorsAllOld);
        return tk.Error(packed ? tk_msg::kWriteFaceColorsPartial : tk_msg::kWriteFaceColors);
    }
}

TK_Status TK_Polyhedron::read_face_colors_all(BStreamFileToolkit &tk)
{
    // Both forms share one reader, which tells them apart by the code in m_optionals.
    return read_face_colors(tk);
}

TK_Status TK_Polyhedron::read_face_colors(BStreamFileToolkit &tk)
{
    // Reads the fields in the order write_face_colors sends them, beginning after the code. The
    // compressed block is collected in the workspace first and decoded only when it is complete,
    // so a pending read never leaves half-decoded colours.
    Stream_Fields io;
    int const version = tk.GetVersion();
    bool const packed = version >= kPackedVersion;
    bool const all = m_optionals == Code_Face_Colors_All;
    int const total = m_facecount;
    TK_Status status = TK_Normal;
    switch (m_substage) {
        TK_STEP_IF(0, packed, io.GetData(tk, m_compression_scheme));
        TK_STEP_IF(1, packed, io.GetData(tk, m_bits_per_sample));
    case 2:
        // The full form carries no count, so the face total stands in for it. The later steps can
        // then size and decode the block from m_fcolorcount in either form.
        if (all) {
            m_fcolorcount = total;
        } else {
            if ((status = io.get_count(tk, m_fcolorcount, total,
                                           tk_msg::kFaceColorCount)) != TK_Normal)
                return status;
        }
        m_progress_index = 0;
        m_substage = 3;
        [[fallthrough]];
        TK_STEP_IF(3, !all, read_index_list(io, tk, m_progress_index, m_fcolorcount, total,
                                            m_fflags, Face_Color, tk_msg::kFaceColorIndex));
    case 4:
        // Only packed streams carry a block length. For an older one the size has to come from the
        // layout, 3 bytes per colour, so 10 colours make 30 bytes. This is why the count must be
        // known before this step.
        if ((status = io.get_block_length(tk, packed, 3, m_fcolorcount,
                                              m_workspace_used)) != TK_Normal)
            return status;
        // m_progress is the position of the workspace read and is separate from m_progress_index,
        // which counts through the index list. It starts at 0 for the new block.
        m_progress = 0;
        m_substage = 5;
        [[fallthrough]];
        TK_STEP(5, read_workspace_bytes(tk, m_workspace_used));
    case 6: {
        Float_Array decoded;
        if (packed)
            status = unpack_and_dequantize_floats(&decoded.p, m_workspace, m_workspace_used, 3,
                                                  tk, m_fcolorcount, m_bits_per_sample,
                                                  kColorBox);
        else
            status = dequantize_bytes_3d(&decoded.p, m_workspace, m_workspace_used, tk,
                                         m_fcolorcount, kColorBox);
        if (status != TK_Normal)
            return status;
        // The colour array is prepared only after decoding has succeeded, so a block that cannot
        // be decoded does not overwrite the existing colours.
        if (set_face_colors())
            return tk.Error();
        // In the full form the decoded triples are already in face order and can be copied whole.
        // In the sparse form they are packed together and have to be spread over the faces that
        // the index list flagged.
        if (all) {
            std::memcpy(m_fcolors, decoded.p, sizeof(float) * 3 * static_cast<size_t>(total));
            for (int i = 0; i < total; ++i)
                m_fflags[i] |= Face_Color;
        } else {
            place_tuples(m_fcolors, 3, decoded.p, 3, m_fcolorcount, total, m_fflags, Face_Color);
        }
        m_substage = 0;
        return TK_Normal;
    }
    default:
        if (all)
            return tk.Error(packed ? tk_msg::kReadFaceColors : tk_msg::kReadFaceColorsAllOld);
        return tk.Error(packed ? tk_msg::kReadFaceColors : tk_msg::kReadFaceColorsOld);
    }
}

TK_Status TK_Polyhedron::write_face_indices_main(BStreamFileToolkit &tk)
{
    // Entry point for writing face indices, divided like that for colours: substages 0 and 1
    // choose the form and send the code, and write_face_indices continues from 2.
    int const version = tk.GetTargetVersion();
    if (m_substage == 0) {
        if (m_findices == nullptr)
            return tk.Error(tk_msg::kWriteFaceIndices);
        m_optionals = m_findexcount == m_facecount ? Code_Face_Indices_All : Code_Face_Indices;
        m_compression_scheme = 1;
        // The 32 for older targets matches the raw floats they receive; the field itself is not
        // written to them.
        m_bits_per_sample = static_cast<unsigned char>(
            version < kPackedVersion ? 32 : clamp_bits(tk.GetNumIndexBits()));
        m_progress_index = 0;
        m_substage = 1;
    }
    if (m_substage == 1) {
        Stream_Fields io;
        TK_Status status = io.PutData(tk, m_optionals);
        if (status != TK_Normal)
            return status;
        m_substage = 2;
    }
    return write_face_indices(tk);
}

TK_Status TK_Polyhedron::write_face_indices(BStreamFileToolkit &tk)
{
    // Unlike colours, indices have no fixed range, so the values are quantized before any other
    // field is written: the range found on the way precedes the data in the stream. After that
    // come scheme, range, bits, count, index list, length and block. Older targets get just the
    // count and list of the sparse form, then raw floats.
    Stream_Fields io;
    int const version = tk.GetTargetVersion();
    bool const packed = version >= kPackedVersion;
    bool const all = m_optionals == Code_Face_Indices_All;
    int const total = m_facecount;
    // The stream has six floats for the range, but a single value per face needs only the first
    // two, so the rest are 0. The array is local and is rebuilt from m_bbox on each call, which
    // lets a resumed call send the same range.
    float range[6] = {m_bbox[0], m_bbox[1], 0.0f, 0.0f, 0.0f, 0.0f};
    TK_Status status = TK_Normal;
    switch (m_substage) {
    case 2:
        m_workspace_used = 0;
        // m_bbox is a shared member and may hold something else. Clearing it gives a range of 0 to
        // 0 when a sparse record has no flags and nothing is quantized.
        m_bbox[0] = m_bbox[1] = 0.0f;
        if (packed && all)
            status = quantize_and_pack_floats(nullptr, tk, total, 1, m_findices,
                                              m_bits_per_sample, m_bbox, &m_workspace_allocated,
                                              &m_workspace_used, &m_workspace);
        else if (packed && m_fflags != nullptr)
            status = quantize_and_pack_floats(nullptr, tk, total, 1, m_findices, m_fflags,
                                              Face_Index, m_bits_per_sample, m_bbox,
                                              &m_workspace_allocated, &m_workspace_used,
                                              &m_workspace);
        if (status != TK_Normal)
            return status;
        // The copy made on entry predates the quantizing, so it is refreshed here; otherwise step
        // 4 would send the old range.
        range[0] = m_bbox[0];
        range[1] = m_bbox[1];
        m_substage = 3;
        [[fallthrough]];
        TK_STEP_IF(3, packed, io.PutData(tk, m_compression_scheme));
        TK_STEP_IF(4, packed, io.PutData(tk, range, 6));
        TK_STEP_IF(5, packed, io.PutData(tk, m_bits_per_sample));
        TK_STEP_IF(6, !all, io.put_compact(tk, flagged_count(m_fflags, total, Face_Index), total));
        TK_STEP_IF(7, !all, write_index_list(io, tk, m_progress_index, total, m_fflags, Face_Index));
        TK_STEP_IF(8, packed, io.PutData(tk, m_workspace_used));
    case 9:
        if (packed) {
            if ((status = io.PutData(tk, m_workspace, m_workspace_used)) != TK_Normal)
                return status;
        } else if (all) {
            if ((status = io.PutData(tk, m_findices, total)) != TK_Normal)
                return status;
        } else if (m_fflags != nullptr) {
            // Sparse raw floats are sent one by one, with m_progress_index as the resume point.
            // The loop depends on the index list of step 7 having left that counter at 0.
            for (; m_progress_index < total; ++m_progress_index)
                if ((m_fflags[m_progress_index] & Face_Index) &&
                    (status = io.PutData(tk, m_findices[m_progress_index])) != TK_Normal)
                    return status;
        }
        m_progress_index = 0;
        m_substage = 0;
        return TK_Normal;
    default:
        if (all)
            return tk.Error(packed ? tk_msg::kWriteFaceIndicesAll
                                   : tk_msg::kWriteFaceIndicesAllOld);
        return tk.Error(packed ? tk_msg::kWriteFaceIndicesPartial : tk_msg::kWriteFaceIndices);
    }
}

TK_Status TK_Polyhedron::read_face_indices_all(BStreamFileToolkit &tk)
{
    return read_face_indices(tk);
}

TK_Status TK_Polyhedron::read_face_indices(BStreamFileToolkit &tk)
{
    // Mirrors write_face_indices after its code. The range, which the writer obtained from the
    // data, is read into m_bbox and has to stay there until step 7, where the block is decoded
    // against it.
    Stream_Fields io;
    int const version = tk.GetVersion();
    bool const packed = version >= kPackedVersion;
    bool const all = m_optionals == Code_Face_Indices_All;
    int const total = m_facecount;
    TK_Status status = TK_Normal;
    switch (m_substage) {
        TK_STEP_IF(0, packed, io.GetData(tk, m_compression_scheme));
        TK_STEP_IF(1, packed, io.GetData(tk, m_bbox, 6));
        TK_STEP_IF(2, packed, io.GetData(tk, m_bits_per_sample));
    case 3:
        if (all) {
            m_findexcount = total;
        } else {
            if ((status = io.get_count(tk, m_findexcount, total,
                                           tk_msg::kFaceIndexCount)) != TK_Normal)
                return status;
        }
        m_progress_index = 0;
        m_substage = 4;
        [[fallthrough]];
        TK_STEP_IF(4, !all, read_index_list(io, tk, m_progress_index, m_findexcount, total,
                                            m_fflags, Face_Index, tk_msg::kFaceIndexIndex));
    case 5:
        // Same rule as for colours, but with 4 bytes for each raw float: 10 indices in an older
        // stream make 40 bytes.
        if ((status = io.get_block_length(tk, packed, 4, m_findexcount,
                                              m_workspace_used)) != TK_Normal)
            return status;
        m_progress = 0;
        m_substage = 6;
        [[fallthrough]];
        TK_STEP(6, read_workspace_bytes(tk, m_workspace_used));
    case 7: {
        Float_Array decoded;
        if (packed) {
            status = unpack_and_dequantize_floats(&decoded.p, m_workspace, m_workspace_used, 1,
                                                  tk, m_findexcount, m_bits_per_sample, m_bbox);
            if (status != TK_Normal)
                return status;
            // Quantizing can turn a whole index into a value slightly beside it, so packed values
            // are snapped back. The raw floats of the other branch suffered no such loss and are
            // left alone.
            snap_indices(decoded.p, m_findexcount);
        } else {
            // Plain little-endian floats, taken as they are.
            decoded.p = new (std::nothrow) float[static_cast<size_t>(m_findexcount) + 1];
            if (decoded.p == nullptr)
                return tk.Error();
            for (int i = 0; i < m_findexcount; ++i) {
                unsigned char const *b = m_workspace + 4 * i;
                // The value is put together byte by byte, so the result does not depend on the
                // byte order of the machine: 00 00 80 3F gives 0x3F800000, which is 1.0. The top
                // byte is widened to unsigned before the shift, since 0x80 or more shifted by 24
                // would not fit a signed int.
                uint32_t u = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
                std::memcpy(decoded.p + i, &u, sizeof u);
            }
        }
        // A fresh array: faces without an index hold nothing meaningful.
        delete[] m_findices;
        // The pointer is cleared before set_face_indices runs, so that method cannot take the
        // released array for a usable one.
        m_findices = nullptr;
        if (set_face_indices())
            return tk.Error();
        int k = 0;
        // k walks the packed values while i walks the faces. With faces 2 and 5 flagged and the
        // values 7 and 9, face 2 gets 7 and face 5 gets 9. The bound on k stops the loop before it
        // reads past the decoded values.
        for (int i = 0; i < total && k < m_findexcount; ++i)
            if (all || (m_fflags[i] & Face_Index)) {
                m_findices[i] = decoded.p[k++];
                m_fflags[i] |= Face_Index;
            }
        m_substage = 0;
        return TK_Normal;
    }
    default:
        if (all)
            return tk.Error(packed ? tk_msg::kReadFaceIndices : tk_msg::kReadFaceIndicesAllOld);
        return tk.Error(packed ? tk_msg::kReadFaceIndices : tk_msg::kReadFaceIndicesOld);
    }
}

/* ---- face regions ---------------------------------------------------------------- */

namespace {

// Region layouts (scheme bits 0x03) and value widths (scheme bits 0x18).
enum Region_Layout { Regions_Raw, Regions_Numbered, Regions_From_First, Regions_Pairs };
// These bits select how many bytes each number of a region stream takes. With both clear the width
// is 4; with both set there is no valid width and the reader refuses the stream.
constexpr unsigned char kRegionWidthMask = 0x18;
constexpr unsigned char kRegionWidthByte = 0x08;
constexpr unsigned char kRegionWidthShort = 0x10;
constexpr unsigned char kRegionWidthInvalid = 0x18;

int widen_for_value(int width, int value)
{
    // Returns the larger of the current width and the one this value needs as a signed number, so
    // repeated calls can only widen. 127 fits in 1 byte, 128 needs 2 and 40000 needs 4.
    int needed = value >= -128 && value <= 127 ? 1 : value >= -32768 && value <= 32767 ? 2 : 4;
    return needed > width ? needed : width;
}

// Appends the low bytes of the value, lowest first, and moves out forward. Bytes above the width
// are dropped, so the caller must have chosen a wide enough one. With width 2, -2 becomes FE FF.
void put_value(unsigned char *&out, int value, int width)
{
    uint32_t u = static_cast<uint32_t>(value);
    for (int b = 0; b < width; ++b)
        *out++ = static_cast<unsigned char>(u >> (8 * b));
}

int get_value(unsigned char const *in, int width)
{
    // Counterpart of put_value, which restores the sign: the byte FE comes back as -2, not 254.
    // Run lengths pass through here too, so a byte can carry a length of at most 127. The caller
    // moves the input pointer on.
    if (width == 1)
        return static_cast<signed char>(in[0]);
    if (width == 2)
        return static_cast<int16_t>(static_cast<uint16_t>(in[0] | (in[1] << 8)));
    return static_cast<int32_t>(in[0] | (in[1] << 8) | (in[2] << 16) |
                                (static_cast<uint32_t>(in[3]) << 24));
}

} // namespace

TK_Status TK_Polyhedron::write_face_regions(BStreamFileToolkit &tk)
{
    // Builds the whole region stream, apart from its code, in the workspace at step 0 and then
    // sends it in two resumable steps. Equal neighbouring regions are treated as runs, and the
    // layout is chosen by how those runs progress.
    Stream_Fields io;
    TK_Status status = TK_Normal;
    int const total = m_facecount;
    switch (m_substage) {
    case 0: {
        int const *regions = m_fregions;
        int runs = 0, longest = 0, smallest = 0, largest = 0;
        bool ascending = true;
        // Each pass handles one run from i up to j. regions[i - 1] is therefore the previous run's
        // region, and ascending survives only if every run is exactly one above the one before it.
        // The comparison is made in 64 bits so that adding 1 to the largest int cannot overflow.
        for (int i = 0; i < total;) {
            int j = i;
            while (j < total && regions[j] == regions[i])
                ++j;
            if (runs == 0) {
                smallest = largest = regions[i];
            } else {
                if (int64_t{regions[i]} != int64_t{regions[i - 1]} + 1)
                    ascending = false;
                smallest = regions[i] < smallest ? regions[i] : smallest;
                largest = regions[i] > largest ? regions[i] : largest;
            }
            longest = j - i > longest ? j - i : longest;
            ++runs;
            i = j;
        }
        // Regions 0 0 1 1 1 2 are numbered from 0, so only the run lengths 2, 3 and 1 are stored.
        // 5 5 6 ascends from another start, so 5 is stored as well. 7 7 7 7 7 3 has 2 runs for 6
        // faces, below the limit of 3, and becomes pairs of region and length. The rest is raw, as
        // is a record without faces.
        int layout = Regions_Raw;
        if (runs > 0 && ascending)
            layout = regions[0] == 0 ? Regions_Numbered : Regions_From_First;
        else if (runs < total / 2)
            layout = Regions_Pairs;
        // One width serves every number in the stream, so it must fit the widest. Numbered runs
        // store no region at all, and ascending runs store only the first, which is also the
        // smallest. Raw and paired layouts store each region and therefore need the largest too.
        int width = 1;
        if (layout != Regions_Numbered)
            width = widen_for_value(width, smallest);
        if (layout == Regions_Raw || layout == Regions_Pairs)
            width = widen_for_value(width, largest);
        if (layout != Regions_Raw) {
            // The limits differ because run lengths are read back as signed numbers and the run
            // count as an unsigned one: 2 bytes hold lengths up to 32767 but a count up to 65535.
            if (longest > 32767 || runs > 65535)
                width = 4;
            else if ((longest > 127 || runs > 127) && width < 2)
                width = 2;
        }
        // Counts the numbers to be stored: run count, first region, and regions and lengths as the
        // layout requires. For 0 0 1 1 1 2 that is 1 + 3 = 4 numbers of 1 byte, plus the scheme
        // byte, 5 bytes in all. The sum is kept in 64 bits and checked, because the workspace size
        // is an int.
        int64_t values = layout == Regions_Raw ? total
                         : layout == Regions_Numbered ? 1 + int64_t{runs}
                         : layout == Regions_From_First ? 2 + int64_t{runs}
                                                        : 1 + 2 * int64_t{runs};
        int64_t bytes = 1 + values * width;
        if (bytes > 0x7FFFFFFF || ensure_workspace(static_cast<int>(bytes)))
            return tk.Error();
        unsigned char *out = m_workspace;
        *out++ = static_cast<unsigned char>(
            layout | (width == 1 ? kRegionWidthByte : width == 2 ? kRegionWidthShort : 0));
        if (layout != Regions_Raw)
            put_value(out, runs, width);
        if (layout == Regions_Raw)
            for (int i = 0; i < total; ++i)
                put_value(out, regions[i], width);
        else if (layout == Regions_From_First)
            put_value(out, regions[0], width);
        // The runs are found again by the same scan as above, so the lengths written match the run
        // count and the space reserved. For 0 0 1 1 1 2 the finished bytes are 09 03 02 03 01.
        if (layout != Regions_Raw)
            for (int i = 0; i < total;) {
                int j = i;
                while (j < total && regions[j] == regions[i])
                    ++j;
                if (layout == Regions_Pairs)
                    put_value(out, regions[i], width);
                put_value(out, j - i, width);
                i = j;
            }
        m_workspace_used = static_cast<int>(out - m_workspace);
        m_optionals = Code_Face_Regions;
        m_substage = 1;
    }
        [[fallthrough]];
        TK_STEP(1, io.PutData(tk, m_optionals));
        TK_LAST(2, io.PutData(tk, m_workspace, m_workspace_used));
        m_substage = 0;
        return TK_Normal;
    default:
        return tk.Error(tk_msg::kWriteFaceRegions);
    }
}

TK_Status TK_Polyhedron::read_face_regions(BStreamFileToolkit &tk)
{
    Stream_Fields io;
    TK_Status status = TK_Normal;
    int const total = m_facecount;
    // Layout and width are derived from the scheme byte on entry, so they are meaningful only once
    // step 0 has read it. Resumed calls get the same values back from m_compression_scheme.
    int const layout = m_compression_scheme & 0x03;
    int const width_code = m_compression_scheme & kRegionWidthMask;
    int const width = width_code == kRegionWidthByte ? 1 : width_code == kRegionWidthShort ? 2 : 4;
    // m_name_stage holds the run count between the fields.
    int &runs = m_name_stage;
    switch (m_substage) {
    case 0:
        if ((status = io.GetData(tk, m_compression_scheme)) != TK_Normal)
            return status;
        if ((m_compression_scheme & kRegionWidthMask) == kRegionWidthInvalid)
            return tk.Error(tk_msg::kRegionCompression);
        runs = 0;
        m_substage = 1;
        // The constants above were computed from the previous scheme value. Entering the method
        // again derives them from the byte just read; falling through would use the old layout and
        // width.
        return read_face_regions(tk);
    case 1:
        if (layout != Regions_Raw) {
            if (width == 4) {
                // The run count is read unsigned in the 1 and 2 byte widths and may be up to 255
                // or 65535, unlike the lengths, which are signed. Only the 4 byte form can produce
                // a negative count, which the range check refuses.
                status = io.GetData(tk, runs);
            } else if (width == 2) {
                unsigned short s = 0;
                if ((status = io.GetData(tk, s)) == TK_Normal)
                    runs = s;
            } else {
                unsigned char b = 0;
                if ((status = io.GetData(tk, b)) == TK_Normal)
                    runs = b;
            }
            if (status != TK_Normal)
                return status;
            // Every run covers at least one face.
            if (runs < 0 || runs > total)
                return tk.Error(tk_msg::kRegionRunsPastFaces);
        }
        m_progress = 0;
        m_substage = 2;
        [[fallthrough]];
    case 2: {
        // The run count has already been taken from the stream, so only the numbers after it are
        // counted here. Two runs stored as pairs give 4 numbers, which is 8 bytes at width 2.
        int64_t values = layout == Regions_Raw ? total
                         : layout == Regions_Numbered ? runs
                         : layout == Regions_From_First ? int64_t{runs} + 1
                                                        : 2 * int64_t{runs};
        if ((status = read_workspace_bytes(tk, static_cast<int>(values * width))) != TK_Normal)
            return status;
        m_substage = 3;
    }
        [[fallthrough]];
    case 3: {
        // From here on everything comes from the workspace, so this step cannot be left pending
        // and needs no resume position.
        if (set_face_regions())
            return tk.Error();
        unsigned char const *in = m_workspace;
        if (layout == Regions_Raw) {
            for (int i = 0; i < total; ++i, in += width)
                m_fregions[i] = get_value(in, width);
        } else {
            int first = 0;
            if (layout == Regions_From_First) {
                first = get_value(in, width);
                in += width;
            }
            int face = 0;
            for (int r = 0; r < runs; ++r) {
                // Run r of an ascending layout has region first + r, so a first region of 5 gives
                // 5, 6, 7. Adding as unsigned keeps the result defined when a large first region
                // would overflow an int. The paired layout replaces this value with its stored
                // region.
                int value = layout == Regions_Numbered
                                ? r
                                : static_cast<int>(static_cast<uint32_t>(first) + static_cast<uint32_t>(r));
                if (layout == Regions_Pairs) {
                    value = get_value(in, width);
                    in += width;
                }
                int length = get_value(in, width);
                in += width;
                // Each length is compared with the faces still free, which avoids a sum that might
                // overflow and keeps the fill loop inside the array. With 6 faces and 4 filled, a
                // length of 3 is refused. A length of 0 is accepted and fills nothing.
                if (length < 0 || length > total - face)
                    return tk.Error(tk_msg::kRegionRunsPastFaces);
                for (int i = 0; i < length; ++i)
                    m_fregions[face++] = value;
            }
            // Faces no run reached keep region 0.
            while (face < total)
                m_fregions[face++] = 0;
        }
        // runs is the same field as m_name_stage, so it is returned to 0 for the streams that use
        // it as their position inside a named entry.
        runs = 0;
        m_substage = 0;
        return TK_Normal;
    }
    default:
        return tk.Error(tk_msg::kReadFaceRegions);
    }
}

#undef TK_STEP
#undef TK_STEP_IF
#undef TK_LAST
