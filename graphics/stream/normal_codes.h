/*
 * normal_codes.h - unit normals as one 8-bit or 10-bit direction code
 * ("repulse" codes), and the two fixed direction tables behind them.
 *
 * A code names one of 255 (1023) evenly spread unit directions; the last
 * code (255, 1023) means "no normal" and stands for the zero vector. The
 * writer finds a direction's code through a cell lookup over (theta, phi)
 * cells; the reader takes the code's table entry. Both tables are fixed
 * data generated once by tools/normal_tables.
 */
#pragma once

#include "graphics/stream/tsf_types.h"
#include "platform/base/export.h"

class TK_Polyhedron;

/* Direction tables: entries 0..254 (0..1022) unit vectors, the last entry
 * (0, 0, 0). */
TOLVAR_EXPORT extern float const tk_normal_directions_8[256][3];
TOLVAR_EXPORT extern float const tk_normal_directions_10[1024][3];
/* Cell lookups: 64 phi-rows x 32 theta-columns, indexed row * 32 +
 * column; 128 x 64, indexed row * 64 + column. */
TOLVAR_EXPORT extern unsigned char const tk_normal_cells_8[64 * 32];
TOLVAR_EXPORT extern unsigned short const tk_normal_cells_10[128 * 64];

enum {
    TK_Normal_None_8 = 255,    // "no normal" in 8-bit codes
    TK_Normal_None_10 = 1023   // and in 10-bit codes
};

/* The code of direction (x, y, z) at depth 8 or 10 (the direction need
 * not be normalised; a zero vector gives the code of the cell at theta 0).
 * Any other depth answers -1. */
TOLVAR_EXPORT int normal_direction_code(float x, float y, float z, int depth);

/* Normalises every vertex normal of the record in place (a zero-length
 * normal stays as it is) and writes one code per point into its work
 * buffer: one byte at depth 8, packed 10-bit codes (most significant bit
 * first, four codes in five bytes) at depth 10. A point without flag
 * 0x0001 gets the none code. The work buffer grows to the bytes needed
 * (ceil(depth * points / 8)) and its used bytes are set. Another depth:
 * "internal: unsupported bit depth in repulse compress". */
TOLVAR_EXPORT TK_Status repulse_compress_normals(TK_Polyhedron &record, BStreamFileToolkit &tk,
                                                 int depth);
/* Reads one code per point from the record's work buffer (its used bytes
 * must hold them) into the vertex normals (allocated when absent); a code
 * other than the none code sets the point's flag 0x0001 and adds one to
 * the normal count (which the caller resets first). Another depth, a
 * short buffer or a failed allocation: TK_Error through tk.Error. */
TOLVAR_EXPORT TK_Status repulse_decompress_normals(TK_Polyhedron &record, BStreamFileToolkit &tk,
                                                   int depth);
