/*
 * geometry.h - integer points and rectangles of the window and device layers,
 * and packed 0x00BBGGRR colour values.
 *
 * Rectangles follow the window system's convention: left and top inclusive,
 * right and bottom exclusive, y growing downwards.
 */
#pragma once

#include <cstdint>

namespace platform {

struct Point {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const Point &, const Point &) = default;
};

struct Size {
    int32_t cx = 0;
    int32_t cy = 0;
    friend bool operator==(const Size &, const Size &) = default;
};

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    /* True when the rectangle encloses no pixel. */
    bool empty() const { return right <= left || bottom <= top; }
    /* True when (x, y) lies inside: left/top inclusive, right/bottom exclusive. */
    bool contains(int32_t x, int32_t y) const
    {
        return x >= left && x < right && y >= top && y < bottom;
    }
    friend bool operator==(const Rect &, const Rect &) = default;
};

/* Intersection of a and b; an empty rectangle (all zero) when they do not overlap. */
Rect rect_intersect(const Rect &a, const Rect &b);
/* Smallest rectangle holding a and b; an empty operand is ignored. */
Rect rect_union(const Rect &a, const Rect &b);
/* True when the rectangles share at least one pixel. */
bool rect_overlaps(const Rect &a, const Rect &b);

/* A colour packed as 0x00BBGGRR (red in the low byte). */
using ColorRef = uint32_t;

constexpr ColorRef make_colorref(uint8_t r, uint8_t g, uint8_t b)
{
    return static_cast<ColorRef>(r) | (static_cast<ColorRef>(g) << 8) | (static_cast<ColorRef>(b) << 16);
}
constexpr uint8_t colorref_red(ColorRef c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t colorref_green(ColorRef c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t colorref_blue(ColorRef c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }

} // namespace platform
