/*
 * item_values.h - values set on single vertices, faces and regions of an
 * open shell or mesh rather than through the attribute store: explicit
 * normals, texture parameters and face region numbers.
 *
 * The entry points (tolvar.h: TC_Set_Normal, TC_Set_Parameter,
 * TC_Set_Region, TC_MSet_Face_Regions and their Show_ forms) act on the
 * item the calling thread has open; they change the shell's per-item
 * arrays (geometry_records.h) under the exclusive side of the database
 * lock, since drawing threads read those arrays under the shared side.
 * The vector normalisations they use live in compute_matrix.h.
 */
#pragma once

#include <cstdint>

/* The widest parameter row a vertex may be given; wider requests are
 * refused, so that a bad count cannot size the parameter array. */
constexpr int32_t PARAMETER_WIDTH_LIMIT = 256;
