/*
 * mesh.cpp - the mesh record 'M'.
 *
 * Plain points are read in pieces as they arrive, so a grid that declares
 * many more points than the stream holds costs no more memory than the
 * stream does. The edge list is produced directly in sorted order.
 */
#include "graphics/stream/mesh.h"

#include <cstdint>
#include <new>

#include "graphics/stream/geometry_messages.h"
#include "graphics/stream/stream_toolkit.h"

namespace {

// Files before this version carry no option byte.
constexpr int kOptionByteVersion = 101;

enum Mesh_Stage {
    Mesh_Opcode,
    Mesh_Options,
    Mesh_Rows,
    Mesh_Columns,
    Mesh_Points,
    Mesh_Point_Block,
    Mesh_Attributes,
    Mesh_Tag
};

} // namespace

TK_Mesh::TK_Mesh() : TK_Polyhedron('M') {}

void TK_Mesh::Reset()
{
    m_rows = 0;
    m_columns = 0;
    m_points_capacity = 0;
    TK_Polyhedron::Reset();
}

bool TK_Mesh::size_grid()
{
    if (m_rows < 1 || m_columns < 1)
        return false;
    int64_t points = static_cast<int64_t>(m_rows) * m_columns;
    if (points > Max_Mesh_Points)
        return false;
    m_pointcount = static_cast<int>(points);
    m_facecount = (2 * m_columns - 2) * (m_rows - 1);
    return true;
}

int TK_Mesh::SetGrid(int rows, int columns)
{
    m_rows = rows;
    m_columns = columns;
    if (!size_grid())
        return 1;
    int faces = m_facecount;
    if (set_points(m_pointcount))
        return 1;
    m_facecount = faces;
    return 0;
}

int TK_Mesh::enumerate_edges()
{
    delete[] m_edge_list;
    m_edge_list = nullptr;
    if (m_rows < 1 || m_columns < 1 ||
        static_cast<int64_t>(m_rows) * m_columns > Max_Mesh_Points)
        return 1;
    int64_t count = 3 * static_cast<int64_t>(m_rows) * m_columns - 2 * int64_t{m_rows} -
                    2 * int64_t{m_columns} + 1;
    m_edge_list = new (std::nothrow) int[static_cast<size_t>(2 * count + 1)];
    if (m_edge_list == nullptr)
        return 1;
    // For each point p = (r, c) in increasing order, its lower neighbours
    // in increasing order: the point above (r - 1, c), the diagonal
    // (r - 1, c + 1), the point before it in the row (r, c - 1). That is
    // the list sorted by first, then second index.
    int *out = m_edge_list;
    int const columns = m_columns;
    for (int r = 0; r < m_rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            int p = r * columns + c;
            if (r > 0) {
                *out++ = p;
                *out++ = p - columns;
                if (c < columns - 1) {
                    *out++ = p;
                    *out++ = p - columns + 1;
                }
            }
            if (c > 0) {
                *out++ = p;
                *out++ = p - 1;
            }
        }
    }
    m_edgecount = static_cast<int>(count);
    return 0;
}

TK_Status TK_Mesh::Write(BStreamFileToolkit &tk)
{
    if (m_instance != nullptr)
        return m_instance->Write(tk);
    TK_Status status = TK_Normal;
    switch (m_stage) {
    case Mesh_Opcode:
        // A mesh has no option word: its point box is always written.
        m_options &= static_cast<unsigned char>(~Option_Has_Word);
        m_options2 = 0;
        if ((status = PutOpcode(tk, 1)) != TK_Normal)
            return status;
        m_stage = Mesh_Options;
        [[fallthrough]];
    case Mesh_Options:
        if ((status = PutData(tk, m_options)) != TK_Normal)
            return status;
        m_stage = Mesh_Rows;
        [[fallthrough]];
    case Mesh_Rows:
        if ((status = PutData(tk, m_rows)) != TK_Normal)
            return status;
        m_stage = Mesh_Columns;
        [[fallthrough]];
    case Mesh_Columns:
        if ((status = PutData(tk, m_columns)) != TK_Normal)
            return status;
        m_stage = (m_options & Option_Compressed_Points) ? Mesh_Point_Block : Mesh_Points;
        m_compression_scheme = 1;
        if (m_stage == Mesh_Point_Block)
            goto point_block;
        [[fallthrough]];
    case Mesh_Points:
        if ((status = PutData(tk, m_points, 3 * m_pointcount)) != TK_Normal)
            return status;
        m_stage = Mesh_Attributes;
        goto attributes;
    case Mesh_Point_Block:
    point_block:
        if ((status = write_trivial_points(tk)) != TK_Normal)
            return status;
        m_stage = Mesh_Attributes;
        [[fallthrough]];
    case Mesh_Attributes:
    attributes:
        if ((m_options & Option_Attributes) && (status = TK_Polyhedron::Write(tk)) != TK_Normal)
            return status;
        m_stage = Mesh_Tag;
        [[fallthrough]];
    case Mesh_Tag:
        if (!tk.GetWriteFlags(TK_Disable_Instancing)) {
            if ((status = Tag(tk, -1)) != TK_Normal)
                return status;
            Record_Instance(tk, m_key, -1, m_rows, m_columns, m_vertex_attributes);
        } else if (Tagging(tk)) {
            if ((status = Tag(tk, -1)) != TK_Normal)
                return status;
        }
        m_stage = -1;
        return TK_Normal;
    default:
        return tk.Error();
    }
}

TK_Status TK_Mesh::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
    case Mesh_Opcode: // the opcode is already read: the option byte is next
    case Mesh_Options:
        if (tk.GetVersion() >= kOptionByteVersion) {
            if ((status = GetData(tk, m_options)) != TK_Normal)
                return status;
        } else {
            m_options = 0;
        }
        m_stage = Mesh_Rows;
        [[fallthrough]];
    case Mesh_Rows:
        if ((status = GetData(tk, m_rows)) != TK_Normal)
            return status;
        m_stage = Mesh_Columns;
        [[fallthrough]];
    case Mesh_Columns:
        if ((status = GetData(tk, m_columns)) != TK_Normal)
            return status;
        if (!size_grid())
            return tk.Error(tk_msg::kBadMeshPointCount);
        m_progress = 0;
        m_stage = Mesh_Points;
        [[fallthrough]];
    case Mesh_Points:
        if (m_options & Option_Compressed_Points) {
            if ((status = GetData(tk, m_compression_scheme)) != TK_Normal)
                return status;
            m_substage = 0;
            m_stage = Mesh_Point_Block;
            goto point_block;
        }
        if ((status = read_growing_floats(tk, m_points, m_points_capacity, 3 * m_pointcount)) !=
            TK_Normal)
            return status;
        m_stage = Mesh_Attributes;
        goto attributes;
    case Mesh_Point_Block:
    point_block:
        if ((status = read_trivial_points(tk)) != TK_Normal)
            return status;
        // The block carries its own count: it must be the grid's.
        if (static_cast<int64_t>(m_pointcount) != static_cast<int64_t>(m_rows) * m_columns)
            return tk.Error(tk_msg::kBadMeshPointCount);
        m_stage = Mesh_Attributes;
        [[fallthrough]];
    case Mesh_Attributes:
    attributes:
        if ((m_options & Option_Attributes) && (status = TK_Polyhedron::Read(tk)) != TK_Normal)
            return status;
        m_stage = -1;
        return TK_Normal;
    default:
        return tk.Error();
    }
}
