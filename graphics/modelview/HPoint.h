/*
 * HPoint.h - the three-float point of the model/view layer's interfaces and
 * the byte colour pixels of its selection highlights.
 *
 * All three are plain exported values without virtual operations, passed by
 * value between the graphics library and its callers; their layouts (three
 * floats, three or four bytes) are part of the library's interface.
 */
#pragma once

#include "platform/base/export.h"

/* A point or vector of three 32-bit floats, in the order x, y, z. */
class TOLVAR_EXPORT HPoint {
public:
    float x;
    float y;
    float z;

    /* The origin (0, 0, 0). */
    HPoint();
    HPoint(float x, float y, float z);
    HPoint(HPoint const &p);
    /* Copies the point that p addresses; p must not be null. */
    HPoint(HPoint const *p);

    HPoint &operator=(HPoint const &p);

    /* Replace the three coordinates. The pointer forms copy the point they
     * address (which must not be null). */
    void Set(float x, float y, float z);
    void Set(HPoint &p);
    void Set(HPoint *p);
    void Set(HPoint const &p);
    void Set(HPoint const *p);

    /* Adds (dx, dy, dz) in place. */
    void Add(float dx, float dy, float dz);

    /* True when every coordinate of this minus the other lies strictly
     * between -0.00001 and 0.00001. The pointer forms compare with the point
     * they address (which must not be null). */
    bool Equal(HPoint &p) const;
    bool Equal(HPoint *p) const;
    bool Equal(HPoint const &p) const;
    bool Equal(HPoint const *p) const;
};

/* An opaque byte colour: red, green, blue in that order. */
class TOLVAR_EXPORT HPixelRGB {
public:
    unsigned char r;
    unsigned char g;
    unsigned char b;

    void Set(unsigned char r, unsigned char g, unsigned char b);
    HPixelRGB &operator=(HPixelRGB const &p) = default;
};

/* A byte colour with alpha: red, green, blue, alpha in that order. */
class TOLVAR_EXPORT HPixelRGBA {
public:
    unsigned char r;
    unsigned char g;
    unsigned char b;
    unsigned char a;

    void Set(unsigned char r, unsigned char g, unsigned char b, unsigned char a);
    HPixelRGBA &operator=(HPixelRGBA const &p) = default;
};

/* Arrays of points are handed to the graphics core as arrays of floats. */
static_assert(sizeof(HPoint) == 3 * sizeof(float), "HPoint must stay three packed floats");
