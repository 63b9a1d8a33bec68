/*
 * mesh.h - TK_Mesh, the mesh record 'M': a grid of rows x columns points
 * whose faces are implicit (every grid cell is two triangles), with the
 * per-point, per-face and per-edge attributes of TK_Polyhedron.
 *
 * Layout after the opcode: option byte (files of version 101 on), rows,
 * columns (int32 each), the points as plain floats or, with option bit
 * 0x01, scheme byte 1 and the compressed point block, then the attribute
 * section with option bit 0x08. Point (r, c) has index r * columns + c.
 */
#pragma once

#include "graphics/stream/polyhedron.h"
#include "platform/base/export.h"

class TOLVAR_EXPORT TK_Mesh : public TK_Polyhedron {
public:
    /* Largest number of points a mesh may have. */
    enum { Max_Mesh_Points = 1 << 24 };

    /* TK_Polyhedron('M') with rows and columns 0. */
    TK_Mesh();

    /* Reads the mesh. A grid with fewer than one row or column, or more
     * than 16777216 points, fails with "bad Mesh Point count". */
    TK_Status Read(BStreamFileToolkit &tk) override;
    /* Writes the mesh (or, when an instance record is set, that record
     * instead). Unless instancing is off (write flag 0x0200) the mesh is
     * tagged and recorded for instancing; with instancing off it is tagged
     * only when tagging is on (write flag 0x0020). */
    TK_Status Write(BStreamFileToolkit &tk) override;
    /* Rows and columns 0, then the polyhedron Reset. */
    void Reset() override;
    /* Fills the edge list with every edge of the triangulated grid as
     * (higher, lower) point index pairs sorted by first then second index,
     * and the edge count; answers 0 (1 on allocation failure). */
    int enumerate_edges() override;

    /* Sets the grid size and the point count (rows x columns, allocating
     * the points) and the face count; nonzero when rows or columns are
     * below 1, the grid exceeds 16777216 points, or allocation fails. */
    int SetGrid(int rows, int columns);
    int GetRows() const { return m_rows; }
    int GetColumns() const { return m_columns; }

protected:
    /* Checks rows x columns (in 64 bits) and sets the point and face
     * counts; false when the grid is refused. */
    bool size_grid();

    int m_rows = 0;
    int m_columns = 0;
    int m_points_capacity = 0; // floats of m_points while they are read
};
