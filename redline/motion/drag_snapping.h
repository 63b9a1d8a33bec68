/*
 * drag_snapping.h - the snap candidates of component drags: complete move
 * matrices that put the dragged components into a defined relation with
 * the edge or face of another component under the pointer.
 *
 * A free drag mates a circle edge with a circle edge, or a planar face with
 * a planar face, in four orientations; a drag along an axis or in a plane
 * lines the moving origin up with a point, a circle's centre or a straight
 * edge; a rotation about an axis turns the reference direction toward a
 * point or along an edge. Each operation appends to the candidate list (it
 * never removes) and, when the list is not empty afterwards, sends event
 * 153 with the document and the list.
 *
 * Spaces: an item's edge shapes and its best point on an edge are in its
 * component's frame and are carried to world by the net transform given
 * with the item; its best point on a face is in world and is carried into
 * the component's frame by the inverse of that transform. Matrices are row
 * vectors (a.Product(b) applies a, then b); the inverse of frame A followed
 * by frame B is the move that takes frame A onto frame B.
 */
#pragma once

#include <vector>

#include "graphics/manager/EGeoCircle.h"
#include "graphics/manager/EGeoLine.h"
#include "graphics/manager/EGeoMatrix.h"
#include "graphics/manager/EGeoPlane.h"
#include "graphics/manager/EGeoPoint.h"
#include "platform/base/export.h"

class EDocument;
class ESel_Component_Item;

/* A right-handed frame (rows X, Y, Z, translation zero) with one axis
 * along d. With align the frame follows the world axes as closely as it
 * can: d becomes the X, Y or Z axis, whichever world axis it is nearest
 * (ties go to Y over X and to Z over Y), pointing to the positive side,
 * and the other two axes are chosen nearest their world namesakes.
 * Without align, X = d and Y is taken perpendicular to world z (to world
 * y for d within 0.999 of z). */
REDLINE_EXPORT EGeoMatrix FrameFromDirection(EGeoPoint const &d, bool align);

/* The frame of the circle's normal translated to its centre; turnX, turnY
 * and turnZ turn it half a turn about its own X, Y or Z axis (negating the
 * two other axes). */
REDLINE_EXPORT EGeoMatrix FrameFromCircle(EGeoCircle const &circle, bool align, bool turnX, bool turnY, bool turnZ);

/* The frame of the plane's normal (align false) translated to point, with
 * the same half turns. */
REDLINE_EXPORT EGeoMatrix FrameFromPlane(EGeoPlane const &plane, EGeoPoint const &point, bool turnX, bool turnY,
                                         bool turnZ);

/* Free drags: the grabbed item mated with the hovered item. Circle edges
 * first (four candidates: concentric with opposed normals, with equal
 * normals, and both again turned half a turn about the axis); when the
 * grabbed item has no edge, or the circles give nothing, planar faces the
 * same way (face against face first). */
REDLINE_EXPORT void SnapMates(ESel_Component_Item const &grabbed, EGeoMatrix const &grabbedNet,
                              ESel_Component_Item const &hovered, EGeoMatrix const &hoveredNet,
                              std::vector<EGeoMatrix> &candidates, EDocument *document);

/* Drags along the axis line (origin, origin + direction): the translations
 * that bring the origin to the axis point nearest the hovered point, circle
 * centre or straight edge (for an edge, the infinite lines' nearest point,
 * then the segments'). */
REDLINE_EXPORT void SnapToAxis(ESel_Component_Item const &hovered, EGeoMatrix const &hoveredNet,
                               EGeoLine const &axis, std::vector<EGeoMatrix> &candidates, EDocument *document);

/* Drags in the plane: the translation that brings the plane's origin to
 * the hovered point or circle centre projected onto the plane, or to where
 * a straight edge's line meets it. */
REDLINE_EXPORT void SnapToPlane(ESel_Component_Item const &hovered, EGeoMatrix const &hoveredNet,
                                EGeoPlane const &plane, std::vector<EGeoMatrix> &candidates, EDocument *document);

/* Rotations about the axis line: the turns that bring the reference
 * vector toward the hovered point or circle centre, or along a straight
 * edge, and the same plus half a turn. */
REDLINE_EXPORT void SnapRotation(ESel_Component_Item const &hovered, EGeoMatrix const &hoveredNet,
                                 EGeoLine const &axis, EGeoPoint const &reference,
                                 std::vector<EGeoMatrix> &candidates, EDocument *document);
