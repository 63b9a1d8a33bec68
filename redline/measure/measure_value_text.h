/*
 * measure_value_text.h - the text of a measured value: numbers with a
 * fixed count of decimals, lengths in the document's units with their
 * suffix, angles in degrees or radians.
 *
 * Numbers are written with "%.*f" in the C locale whatever the process
 * locale, so a German user interface still reads "1.25", never "1,25".
 * The suffixes are strings of the add-in's resource library.
 */
#pragma once

#include <cstdint>

#include "graphics/manager/EString.h"
#include "platform/base/export.h"

/* Resource strings of the value texts. */
enum : uint32_t {
    kMeasureFeetSuffix = 33142,
    kMeasureInchesSuffix = 33143,
    kMeasureMillimetresSuffix = 33144,
    kMeasureCentimetresSuffix = 33145,
    kMeasureMetresSuffix = 33146,
    kMeasureDegreesSuffix = 33147,
    kMeasureRadiansSuffix = 33148,
};

/* Length unit codes as the document gives them; lengths are held in
 * metres. Any code not listed reads as metres. */
enum : int32_t {
    kMeasureMillimetres = 0,
    kMeasureCentimetres = 1,
    kMeasureMetres = 2,
    kMeasureInches = 3,
    kMeasureFeet = 4,
    kMeasureFeetAndInches = 5,
};

/* How values are written: the units and number format of one document. */
struct EMeasureValueFormat {
    int32_t unitsCode = kMeasureMetres;
    int32_t angleUnitCode = 0; // 0 degrees, any other value radians
    int32_t precision = 3;     // decimals of every number
    bool stripZeros = true;    // trailing zeros of the decimals are dropped

    /* The decimal text of x: values whose magnitude is below 0.0001 read as
     * 0; "%.*f" with the precision; with strip zeros and a precision above 0
     * the trailing "0"s go, and then a trailing ".". */
    REDLINE_EXPORT EString Number(float x) const;
    /* The length x (metres) in the units with the unit's suffix; feet and
     * inches read "<f><feet> <r><inches>", the feet part only for a foot or
     * more. */
    REDLINE_EXPORT EString Length(float x) const;
    /* The angle x (radians) in degrees (angle unit code 0) or radians, with
     * the suffix. */
    REDLINE_EXPORT EString Angle(float x) const;
};

/* Resource string n of the add-in's resource library (empty when the
 * library or the string is missing). */
REDLINE_EXPORT EString MeasureString(uint32_t n);
