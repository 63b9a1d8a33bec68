/*
 * dimension_mgr.h - the Dimension tool's manager of one view: the settings
 * the drawn dimensions read when they format their values and size their
 * lines, arrow heads and texts.
 *
 * GUI thread only.
 */
#pragma once

#include <cstdint>

class TolvarView;

/* The angle unit code that shows angles in degrees (any other: radians). */
constexpr int32_t kDimensionDegrees = 1000;

class EDimensionMgr {
public:
    /* The document view the manager serves (borrowed); may be null. */
    TolvarView *view = nullptr;
    /* The document's length unit code: 0 millimetres, 1 centimetres, 2
     * metres, 3 inches, 4 feet, 5 feet and inches (lengths are held in
     * metres). */
    int32_t units = 0;
    /* kDimensionDegrees for degrees, any other code for radians. */
    int32_t angleUnit = kDimensionDegrees;
    /* World size of dimension text and markers at scale 1. */
    float baseTextSize = 0.0f;
    /* The window's scale, in (0, 1]. */
    float scale = 1.0f;
    /* Dimensions edited as markup items keep the stored font and are drawn
     * in markup style: no colours of their own, the markup text box. */
    bool useStoredFont = false;

    /* The dimension size: the base text size times the scale. */
    float DimensionSize() const { return baseTextSize * scale; }
};
