/*
 * strip_regroup.h - colour-kind tags of a shell's or mesh's faces, edges
 * and drawing records, and the regrouping of its strip chain by face
 * attributes.
 *
 * A tag tells whether an element's vertices take their colour from colour
 * values, from colour indices or from neither (FACE_TAG_*, EDGE_TAG_*,
 * STRIP_TAG_*, MARKERS_TAG_*); the preparation words record which tags are
 * current. Regrouping rebuilds the strip chain so that every set again
 * holds only faces of equal attributes after face attributes changed.
 */
#pragma once

#include <cstdint>

#include "database/geometry_records.h"

/* Tags the records of the strip, edge and marker chains from the colours
 * of their vertices and adds the tags made to the preparation words. */
void tag_strips_by_vertex_attributes(tt_shell *shell);

/* Tags every face (making the face flags when missing); the strip
 * preparation word gains all three face tags. */
void tag_faces_by_vertex_colors(tt_shell *shell);

/* Tags every edge from its two end points (a shell's through its edge
 * table); a shell without edge flags gets them only when some point has
 * an edge colour. The edge preparation word gains all three edge tags. */
void tag_edges_by_vertex_colors(tt_shell *shell);

/* Regrouping modes. */
constexpr int32_t REGROUP_ALL_TRIANGLES = -1;   // every triangle by its face
constexpr int32_t REGROUP_PLAIN_SETS = -2;      // merge the sets without face attributes

/* Rebuilds the strip chain of a shell. REGROUP_ALL_TRIANGLES cuts every
 * strip into runs of faces with equal attributes and groups the runs into
 * new sets (kind 2); REGROUP_PLAIN_SETS merges whole strips of the sets
 * that carry no face attributes or region of their own. Face flag
 * FACE_CHANGED and shell flag SHELL_FACES_REGROUP are cleared. */
void regroup_tristrips_by_face_attributes(tt_shell *shell, int32_t mode);
