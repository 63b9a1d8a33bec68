/*
 * EGeoMatrix.h - the 4 x 4 modelling transform of the geometry values.
 *
 * Sixteen floats, element (row, column) at index 4 x row + column, in the
 * layout of the graphics core's modelling matrices so that they can be
 * handed to the core as they are. Points are row vectors multiplied by the
 * matrix: the translation is the last row (elements 12, 13, 14) and the
 * first three rows are the images of the x, y and z axes. Products,
 * inversion and point transforms are done by the graphics core's
 * TC_Compute_ entry points, through the calling thread's manager where it
 * has one; everything else is local.
 */
#pragma once

#include "graphics/manager/EGeoCircle.h"
#include "graphics/manager/EGeoHole.h"
#include "graphics/manager/EGeoLine.h"
#include "graphics/manager/EGeoPlane.h"
#include "graphics/manager/EGeoPoint.h"
#include "graphics/manager/EGeoPolyline.h"
#include "graphics/manager/EGeoSphere.h"
#include "platform/base/export.h"

class TOLVAR_EXPORT EGeoMatrix {
public:
    /* The identity. */
    EGeoMatrix();
    /* Elements 0, 5, 10 and 15 become 1, all others 0. */
    void SetToIdentity();

    /* The element, or 0 when row or column lies outside 0 .. 3. */
    float GetAt(int row, int column) const;
    /* Sets the element; indices outside 0 .. 3 change nothing. */
    void SetAt(int row, int column, float value);

    /* Elements 12, 13, 14. */
    EGeoPoint GetTranslation() const;
    void SetTranslation(EGeoPoint const &t);

    /* Rows 0, 1 and 2 (their first three elements), normalised. */
    EGeoPoint GetXDirection() const;
    EGeoPoint GetYDirection() const;
    EGeoPoint GetZDirection() const;
    /* Store the three values unchanged (not normalised). */
    void SetXDirection(EGeoPoint const &v);
    void SetYDirection(EGeoPoint const &v);
    void SetZDirection(EGeoPoint const &v);

    /* this = this x m: this transform first, then m. */
    void Append(EGeoMatrix const &m);
    /* A new matrix this x m. */
    EGeoMatrix Product(EGeoMatrix const &m) const;
    /* The inverse; for a singular matrix the identity, which cannot be told
     * from a true answer. Callers that must know use the form below. */
    EGeoMatrix GetInverse() const;
    /* true with `inverse` set to the inverse; false for a singular matrix,
     * with `inverse` set to the identity. */
    bool GetInverse(EGeoMatrix &inverse) const;
    /* A copy with t added to the translation. */
    EGeoMatrix Translate(EGeoPoint const &t) const;

    /* Equals(identity). */
    bool IsIdentity() const;
    /* All sixteen elements exactly equal. */
    bool Equals(EGeoMatrix const &m) const;

    /* p mapped by the matrix (divided by its weight for a projective
     * matrix). */
    EGeoPoint TransformPoint(EGeoPoint const &p) const;
    /* unit(TransformPoint(v) - TransformPoint(origin)). */
    EGeoPoint TransformDirection(EGeoPoint const &v) const;
    /* |TransformPoint((d, 0, 0)) - TransformPoint(origin)|. */
    float TransformDistance(float d) const;
    /* The line through the two transformed points. */
    EGeoLine TransformLine(EGeoLine const &l) const;
    /* The plane with the transformed origin and the transformed normal. */
    EGeoPlane TransformPlane(EGeoPlane const &p) const;
    /* The circle through c's transformed three points, with c's complete
     * flag. */
    EGeoCircle TransformCircle(EGeoCircle const &c) const;
    /* The hole on the transformed axis with the diameter transformed as a
     * distance along x. */
    EGeoHole TransformHole(EGeoHole const &h) const;
    /* The sphere with the transformed centre and the radius transformed as a
     * distance along x. */
    EGeoSphere TransformSphere(EGeoSphere const &s) const;
    /* A polyline of as many points, each transformed. */
    EGeoPolyline TransformPolyline(EGeoPolyline const &p) const;

    /* The sixteen floats, in the order above. */
    operator float *();

private:
    float m_elements[16];
};
