/*
 * EGeoBox.h - an axis-aligned box.
 *
 * Six floats in this order: left (minimum x), right (maximum x), top
 * (minimum y), bottom (maximum y), front (maximum z), back (minimum z).
 * Named after window coordinates: "top" is the smaller y, "back" the smaller
 * z. Every setter keeps each pair ordered by swapping bounds that would
 * cross.
 */
#pragma once

#include "graphics/manager/EGeoPoint.h"
#include "graphics/manager/EGeoRect.h"
#include "platform/base/export.h"

class TOLVAR_EXPORT EGeoBox {
public:
    /* All six bounds 0. */
    EGeoBox();
    EGeoBox(float x1, float y1, float z1, float x2, float y2, float z2);
    EGeoBox(EGeoPoint const &a, EGeoPoint const &b);
    EGeoBox(EGeoPoint const &centre, float width, float height, float depth);

    /* Orders two opposite corners into minimum and maximum bounds. */
    void Set(float x1, float y1, float z1, float x2, float y2, float z2);
    void Set(EGeoPoint const &a, EGeoPoint const &b);
    /* |width| by |height| by |depth| around centre. */
    void Set(EGeoPoint const &centre, float width, float height, float depth);

    float GetLeft() const;
    float GetRight() const;
    float GetTop() const;
    float GetBottom() const;
    float GetFront() const;
    float GetBack() const;
    /* Each setter moves its bound; a value beyond the opposite bound swaps
     * the pair (SetLeft(7) with left 1 and right 5 gives left 5, right 7).
     * Left, top and back are the minima of their pairs. */
    void SetLeft(float x);
    void SetRight(float x);
    void SetTop(float y);
    void SetBottom(float y);
    void SetFront(float z);
    void SetBack(float z);

    float GetWidth() const;
    float GetHeight() const;
    float GetDepth() const;
    EGeoPoint GetCenter() const;

    EGeoPoint GetFrontTopLeft() const;
    EGeoPoint GetFrontTopRight() const;
    EGeoPoint GetFrontBottomLeft() const;
    EGeoPoint GetFrontBottomRight() const;
    EGeoPoint GetBackTopLeft() const;
    EGeoPoint GetBackTopRight() const;
    EGeoPoint GetBackBottomLeft() const;
    EGeoPoint GetBackBottomRight() const;

    /* The front and back faces: (left, top) to (right, bottom). */
    EGeoRect GetFrontRect() const;
    EGeoRect GetBackRect() const;
    /* The side faces, each in its own two coordinates so that it keeps its
     * extent: the left and right faces span z (back .. front) as their x and
     * y (top .. bottom) as their y; the top and bottom faces span x
     * (left .. right) as their x and z (back .. front) as their y. */
    EGeoRect GetLeftRect() const;
    EGeoRect GetRightRect() const;
    EGeoRect GetTopRect() const;
    EGeoRect GetBottomRect() const;

    /* Grows the bounds to hold p or b. */
    void ExpandToInclude(EGeoPoint const &p);
    void ExpandToInclude(EGeoBox const &b);

private:
    float m_left;
    float m_right;
    float m_top;
    float m_bottom;
    float m_front;
    float m_back;
};
