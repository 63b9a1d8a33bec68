/*
 * EGeoRect.h - an axis-aligned rectangle in x and y.
 *
 * Four floats: left, top, right, bottom (minimum x, minimum y, maximum x,
 * maximum y). Named after window coordinates: "top" is the smaller y. Every
 * setter keeps the bounds ordered by swapping a pair that would cross.
 * Corners come back as points with z = 0.
 */
#pragma once

#include "graphics/manager/EGeoPoint.h"
#include "platform/base/export.h"

class TOLVAR_EXPORT EGeoRect {
public:
    /* All four bounds 0. */
    EGeoRect();
    EGeoRect(float x1, float y1, float x2, float y2);
    /* The rectangle spanned by the x and y of two corner points. */
    EGeoRect(EGeoPoint const &a, EGeoPoint const &b);
    EGeoRect(EGeoPoint const &centre, float width, float height);

    /* Orders the two corners into minimum and maximum bounds. */
    void Set(float x1, float y1, float x2, float y2);
    void Set(EGeoPoint const &a, EGeoPoint const &b);
    /* |width| by |height| around centre. */
    void Set(EGeoPoint const &centre, float width, float height);

    float GetLeft() const;
    float GetTop() const;
    float GetRight() const;
    float GetBottom() const;
    /* Each setter moves its bound; a value beyond the opposite bound swaps:
     * SetLeft(x) with x > right makes left the old right and right x. */
    void SetLeft(float x);
    void SetTop(float y);
    void SetRight(float x);
    void SetBottom(float y);

    EGeoPoint GetTopLeft() const;
    EGeoPoint GetTopRight() const;
    EGeoPoint GetBottomRight() const;
    EGeoPoint GetBottomLeft() const;
    /* Each corner setter calls its two side setters, x first, then y. */
    void SetTopLeft(EGeoPoint const &p);
    void SetTopRight(EGeoPoint const &p);
    void SetBottomRight(EGeoPoint const &p);
    void SetBottomLeft(EGeoPoint const &p);

    float GetWidth() const;
    float GetHeight() const;
    /* The centre, with z = 0. */
    EGeoPoint GetCenter() const;

    /* Adds d.x to left and right and d.y to top and bottom. */
    void Move(EGeoPoint const &d);
    /* Grows the bounds to hold p (x and y) or r. */
    void ExpandToInclude(EGeoPoint const &p);
    void ExpandToInclude(EGeoRect const &r);

    /* Bounds included. */
    bool ContainsPoint(EGeoPoint const &p) const;
    bool ContainsRect(EGeoRect const &r) const;
    /* True when the two rectangles share at least one point (bounds
     * included), whatever their arrangement, crossing ones included. */
    bool IntersectsRect(EGeoRect const &r) const;

    /* The point of the rectangle nearest to p (z = 0). With toBorder true a
     * point inside moves to the nearest side; otherwise it stays. */
    EGeoPoint ClosestPointOnRect(EGeoPoint const &p, bool toBorder) const;
    /* Distance in x and y from p to ClosestPointOnRect(p, toBorder), and its
     * square. */
    float DistanceToPoint(EGeoPoint const &p, bool toBorder) const;
    float DistanceToPoint2(EGeoPoint const &p, bool toBorder) const;

    /* Top-left and bottom-right corners equal within ulps. */
    bool Equals(EGeoRect const &r, int ulps) const;

private:
    float m_left;
    float m_top;
    float m_right;
    float m_bottom;
};
