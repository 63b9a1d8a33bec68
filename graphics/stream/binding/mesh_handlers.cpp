/*
 * mesh_handlers.cpp - meshes and polyline sets between stream records and
 * the scene.
 *
 * Relies on the core's mesh, line and polyline entries, contents searches
 * of the open segment, the polyhedron attribute transfer and the shell
 * handler's rigid-copy test. A segment of thousands of short unkeyed
 * lines is the case the polyline set serves: one record, compressed as a
 * whole, instead of thousands.
 */
#include "graphics/stream/binding/mesh_handlers.h"

#include <new>
#include <string>
#include <vector>

#include "graphics/stream/binding/binding_support.h"
#include "graphics/stream/binding/polyhedron_attributes.h"
#include "graphics/stream/binding/shell_handler.h"
#include "graphics/stream/instances.h"
#include "graphics/stream/stream_toolkit.h"
#include "tolvar.h"

namespace {

/* Meshes of this many points or fewer are never written as instances. */
constexpr int kSmallestInstance = 9;

} // namespace

/* ---- mesh ------------------------------------------------------------------------------- */

TK_Status HTK_Mesh::Execute(BStreamFileToolkit &tk)
{
    // The mesh goes into the scene before its attributes, so m_key already names it when the whole
    // record is handed to apply. A key of -1 means the insert failed, and nothing further is
    // tried.
    m_key = TC_KInsert_Mesh(m_rows, m_columns, m_points);
    if (m_key == -1)
        return tk.Error();
    if (m_options & Option_Attributes) {
        // A status other than TK_Normal returns before SetLastKey. The mesh is in the open segment
        // by then, but the toolkit's last key has not been moved to it.
        TK_Status status = HTK_Polyhedron_Attributes::apply(*this, tk, m_columns);
        if (status != TK_Normal)
            return status;
    }
    tk.SetLastKey(m_key);
    return TK_Normal;
}

TK_Status HTK_Mesh::Interpret(BStreamFileToolkit &tk, ID_Key key, int)
{
    int32_t rows = 0, columns = 0;
    TC_Show_Mesh_Size(key, &rows, &columns);
    // The grid is set from the size alone first, because TC_Show_Mesh below writes straight into
    // m_points and needs room for rows * columns points.
    if (SetGrid(rows, columns) != 0)
        return tk.Error();
    TC_Show_Mesh(key, &rows, &columns, m_points);
    m_key = key;
    m_options = 0;
    int gathered = HTK_Polyhedron_Attributes::gather(*this, key, tk, m_columns);
    // gather has three outcomes: a failure ends the call, Gather_Nothing leaves the attribute
    // option clear, and anything else sets it so that Execute will call apply.
    if (gathered == HTK_Polyhedron_Attributes::Gather_Failed)
        return TK_Error;
    if (gathered != HTK_Polyhedron_Attributes::Gather_Nothing)
        m_options |= Option_Attributes;
    if (!tk.GetWriteFlags(TK_Full_Resolution_Vertices))
        m_options |= Option_Compressed_Points;
    // The comparison is strict: a 3 by 3 mesh has 9 points and is written in full, while a 2 by 5
    // mesh has 10 and is offered to Find_Instance. Meshes with collections are not offered.
    if (!tk.GetWriteFlags(TK_Disable_Instancing) && m_pointcount > kSmallestInstance &&
        m_collection_count == 0)
        Find_Instance(tk, m_rows, m_columns, m_vertex_attributes);
    return TK_Normal;
}

bool HTK_Mesh::Match_Instance(BStreamFileToolkit const &tk, Recorded_Instance *candidate)
{
    // Only the points and the vertex attributes are compared further down, so a mesh with face or
    // edge attributes is refused at once rather than matched with those differences unnoticed.
    if (candidate == nullptr || m_pointcount <= 0 || m_face_attributes != 0 || m_edge_attributes != 0)
        return false;
    ID_Key const other = candidate->m_key;
    if (other == m_key || binding::show_key_type(other) != "mesh")
        return false;
    int32_t rows = 0, columns = 0;
    TC_Show_Mesh_Size(other, &rows, &columns);
    // Rows and columns must agree one by one. A 2 by 6 and a 3 by 4 mesh both have 12 points but
    // join them differently. Equal sizes also make the buffer below, sized from this mesh, fit the
    // other one.
    if (rows != m_rows || columns != m_columns)
        return false;
    std::vector<float> points(3 * static_cast<size_t>(m_pointcount));
    TC_Show_Mesh(other, &rows, &columns, points.data());
    float transform[16];
    // rigid_copy compares the candidate's points with this record's and, when it succeeds,
    // supplies the matrix that the instance record carries.
    if (!HTK_Shell::rigid_copy(candidate, other, points.data(), m_pointcount, m_key, m_points,
                               m_normalcount, m_normals, m_vflags, m_vertex_attributes, transform))
        return false;
    int from_index = 0;
    // An instance names its source by stream index, not by key, so a candidate whose key has no
    // index cannot be referred to.
    if (tk.KeyToIndex(other, from_index) != TK_Normal) {
        tk.Error();
        return false;
    }
    // The arguments are the source's index and variant, then a target index of -1, target variant
    // 0, options 0 and the matrix. The object is passed on to SetInstance and is not deleted here.
    auto *instance = new (std::nothrow) TK_Instance(from_index, candidate->m_variant, -1, 0, 0, transform);
    if (instance == nullptr)
        return false;
    SetInstance(instance);
    return true;
}

TK_Status HTK_Mesh::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Mesh>(tk, handler, "HTK_Mesh");
}

/* ---- polyline set ----------------------------------------------------------------------- */

HTK_PolyPolypoint::~HTK_PolyPolypoint() { delete[] m_keys; }

void HTK_PolyPolypoint::Reset()
{
    delete[] m_keys;
    m_keys = nullptr;
    TK_PolyPolypoint::Reset();
}

TK_Status HTK_PolyPolypoint::Execute(BStreamFileToolkit &tk)
{
    tk.ClearLastKey();
    delete[] m_keys;
    // At least one element is allocated, so an empty set still has a non-null key array. The
    // nothrow form turns lack of memory into an Error status.
    m_keys = new (std::nothrow) ID_Key[static_cast<size_t>(m_primitive_count > 0 ? m_primitive_count : 1)];
    if (m_keys == nullptr)
        return tk.Error();
    float const *at = m_points;
    int used = 0;
    for (int i = 0; i < m_primitive_count; ++i) {
        // Each length takes its share of the one point array. With lengths 2 and 3 the first item
        // starts at float 0, the second at float 6, and used ends at 5.
        int const n = m_lengths[i];
        // The record's reader checks that the lengths add up to the
        // points; this guards a record filled by other means.
        if (n < 0 || n > m_point_count - used)
            return tk.Error();
        ID_Key key = n == 2 ? TC_KInsert_Line(at[0], at[1], at[2], at[3], at[4], at[5])
                            : TC_KInsert_Polyline(n, at);
        TK_Status status = tk.AppendLastKey(key);
        if (status != TK_Normal)
            return status;
        m_keys[i] = key;
        at += 3 * static_cast<size_t>(n);
        used += n;
    }
    return TK_Normal;
}

TK_Status HTK_PolyPolypoint::Interpret(BStreamFileToolkit &tk, ID_Key, int)
{
    m_options = 0;
    if (!tk.GetWriteFlags(TK_Full_Resolution_Vertices))
        m_options |= Option_Compressed;
    if (tk.GetWriteFlags(TK_Global_Quantization) && tk.GetWorldBounding() != nullptr)
        m_options |= Option_Global_Quantization;

    // Yields the type name of the next item found and stores its key; an empty string marks the
    // end of the search and stops both loops below.
    auto next = [](ID_Key *key) {
        return binding::show_text([key](char *out) {
            if (!TC_Find_Contents(out, key))
                out[0] = '\0';
        });
    };

    // The first pass only counts, so that the arrays can be allocated once. A line and a polyline
    // of 4 points give total_points 6 and total_items 2.
    int total_points = 0;
    int total_items = 0;
    TC_Begin_Contents_Search(".", "lines, polylines");
    TC_Reverse_Contents_Search();
    for (;;) {
        ID_Key key = -1;
        std::string type = next(&key);
        if (type.empty())
            break;
        // Items with a key of zero or more are skipped here and in the second pass alike; the two
        // tests must stay the same or the counts would not fit what is filled.
        if (key >= 0)
            continue;
        if (type == "line") {
            total_points += 2;
        } else if (type == "polyline") {
            int32_t count = 0;
            TC_Show_Polyline_Count(key, &count);
            total_points += count;
        } else {
            continue;
        }
        ++total_items;
    }
    TC_End_Contents_Search();

    delete[] m_keys;
    m_keys = new (std::nothrow) ID_Key[static_cast<size_t>(total_items > 0 ? total_items : 1)];
    if (m_keys == nullptr || set_points(total_points) != 0 || set_lengths(total_items) != 0)
        return tk.Error();
    tk.ClearLastKey();

    int point = 0;
    int item = 0;
    // The second pass repeats the search with the same filter and direction, and this time copies
    // the points, lengths and keys.
    TC_Begin_Contents_Search(".", "lines, polylines");
    TC_Reverse_Contents_Search();
    for (;;) {
        ID_Key key = -1;
        std::string type = next(&key);
        if (type.empty())
            break;
        if (key >= 0)
            continue;
        int length = 0;
        float *at = m_points + 3 * static_cast<size_t>(point);
        if (type == "line") {
            if (point + 2 > total_points || item >= total_items)
                break;
            TC_Show_Line(key, at, at + 1, at + 2, at + 3, at + 4, at + 5);
            length = 2;
        } else if (type == "polyline") {
            int32_t count = 0;
            TC_Show_Polyline_Count(key, &count);
            // The scene is not changed between the passes; a polyline that
            // grew anyway is left out rather than overrun the points.
            if (count < 0 || point + count > total_points || item >= total_items)
                break;
            TC_Show_Polyline(key, &count, at);
            length = count;
        } else {
            continue;
        }
        m_lengths[item] = length;
        m_keys[item] = key;
        ++item;
        point += length;
        TK_Status status = tk.AppendLastKey(key);
        if (status != TK_Normal) {
            // The search is open at this point, so it has to be ended before the early return.
            TC_End_Contents_Search();
            return status;
        }
    }
    TC_End_Contents_Search();
    // The counts are set to what was really copied, which is less than the totals when the loop
    // broke off early.
    m_point_count = point;
    m_primitive_count = item;
    return TK_Normal;
}

TK_Status HTK_PolyPolypoint::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_PolyPolypoint>(tk, handler, "HTK_PolyPolypoint", Opcode());
}
