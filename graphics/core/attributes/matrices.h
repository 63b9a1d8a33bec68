/*
 * matrices.h - the modelling matrix (attribute type 24) and the texture
 * matrix (type 31): their records, how a matrix is made from 16 floats or
 * from a translation, scale or rotation, their builders (replace or
 * compose), the net modelling matrix and the entry points.
 *
 * Both attributes carry one tt_matrix (containers.h) behind the attribute
 * head. Its flags say which parts differ from the identity and its scale
 * factor is the uniform scale of the linear part (0 when not uniform). A
 * record that moves points out of the z = 0 plane (MATRIX_LEAVES_PLANE)
 * has ATTRIBUTE_OUT_OF_PLANE in its header flags and gives its owner the
 * contains bit CONTAINS_OUT_OF_PLANE.
 *
 * Composing entries act in the parent's coordinates after everything set
 * before: the stored matrix becomes old x new (a point goes through the old
 * matrix first). The net modelling matrix composes from the root down, the
 * inherited matrix applying after the local one.
 */
#pragma once

#include <cstdint>

#include "database/containers.h"
#include "runtime/object.h"

struct tt_segment;
struct tt_camera;

/* The record of both attribute types. */
struct tt_matrix_attribute {
    tt_object_header header;
    tt_matrix matrix;
    int32_t serial;  // 0 in the attribute; renditions number the records they make
};

/* ---- making matrices (inverse state cleared, reference count 1) ---- */

/* From 16 floats: fails (0) when element 3, 7 or 11 is not 0 or element
 * 15 is 0; otherwise copies the linear part and the translation, divided by
 * element 15 when it is not 1, sets the perspective column to (0, 0, 0, 1),
 * computes flags and scale factor and answers -1. */
int32_t make_modelling_matrix(tt_matrix *out, const float *elements);

/* The same, failing only for element 15 equal to 0: the perspective column
 * of the input is ignored and stored as 0, so a texture matrix is always
 * affine. */
int32_t make_texture_matrix(const float *elements, tt_matrix *out);

/* Translation (flags 0, 0x4, or 0x14 when z is not 0; scale factor 1). */
void make_translation_matrix(tt_matrix *out, double x, double y, double z);

/* Scale by (x, y, z) on the diagonal: scale factor |z| when |x| and |y|
 * equal |z|, else 0; flags 0 for (1, 1, 1), MATRIX_SCALE, and
 * MATRIX_LEAVES_PLANE as well when z is not 1. */
void make_scale_matrix(tt_matrix *out, double x, double y, double z);

/* Rotation about x, then y, then z by the given degrees (the matrix of
 * TC_Compute_Rotation_Matrix, run under the caller's routine name pushed):
 * scale factor 1, flags 0x11, 0x1 for a rotation in the z = 0 plane, 0 for
 * the identity; the axis rows are rescaled to unit length. */
void make_rotation_matrix(tt_matrix *out, double x, double y, double z);

/* Computes the flags and scale factor of an affine matrix's elements. */
void compute_matrix_flags(tt_matrix *matrix);

/* ---- builders (data: a const tt_matrix *) ---- */

/* Replace: a new record holding a copy of the made matrix; never no
 * change. The texture form completes the inverse part (unless the matrix
 * is the identity). */
tt_object_header *build_modelling_matrix_attribute(tt_segment *owner, tt_object_header *old, const void *data);
tt_object_header *build_texture_matrix_attribute(tt_segment *owner, tt_object_header *old, const void *data);

/* Compose: the new record holds old x made (a copy of the made matrix
 * with no old record or an old identity; the old values unchanged for a
 * made identity); the texture form completes the inverse part. */
tt_object_header *compose_modelling_matrix(tt_segment *owner, tt_object_header *old, const void *data);
tt_object_header *compose_texture_matrix(tt_segment *owner, tt_object_header *old, const void *data);

/* The matrix of a modelling or texture matrix record; null for any other
 * record. Installed as the change marks' modelling-matrix reader. */
const tt_matrix *attribute_matrix(const tt_object_header *record);

/* The net merge of the modelling matrix: the first contributing record is
 * copied, each later one composed after it as the local matrix (it
 * applies first, the inherited one after). */
tt_object_header *merge_modelling_matrix(tt_object_header *net, const tt_object_header *local, const uint32_t *locks);

/* A new modelling-matrix record (reference count 1, no owner) holding a
 * copy of `matrix`; used by the net fold when it must create the net
 * matrix itself. */
tt_object_header *new_modelling_matrix_record(const tt_matrix *matrix);

/* ---- mask transforms ----
 * A rendering-options record whose "mask transform" is on takes parts of
 * the accumulated transform away (bits MASK_ of the mask-transform word:
 * 0x1 camera scale, 0x2 camera rotation, 0x4 camera translation, 0x8
 * camera perspective, 0x10 model scale, 0x20 model rotation, 0x40 model
 * translation). Each part is composed into *net as a local matrix (it
 * applies before the matrix so far), except the model translation, which
 * is taken off after it: the matrix keeps its linear part and loses its
 * translation. */

/* Applies the mask bits to the net modelling matrix *net (a built record
 * of the fold, or null; the camera parts make an identity one when it is
 * null), for `camera` viewing an area of height/width `aspect`. Sets
 * *perspective when the perspective scaling is due at the end of the fold. */
void apply_mask_transform(tt_object_header **net, uint32_t bits, const tt_camera *camera, float aspect,
                          bool *perspective);

/* The perspective scaling at the end of a masked fold: the depth of the
 * net matrix's origin along the view direction over the eye-to-target
 * distance, composed as a uniform scale when it exceeds the camera's near
 * limit in force (0.05 when that is not positive). */
void finish_mask_transform(tt_object_header **net, const tt_camera *camera);
