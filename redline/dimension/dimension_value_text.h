/*
 * dimension_value_text.h - the value texts of drawn dimensions: angles in
 * degrees or radians, lengths in the document's unit, hole diameters with
 * room for the diameter symbol.
 *
 * Numbers are formatted in the C locale and then handed to
 * StringUtils::ConvertNumericStringToCurrentLanguage, which gives them the
 * user's decimal separator. The degree sign is U+00B0.
 */
#pragma once

#include <cstdint>

#include "graphics/manager/EString.h"
#include "platform/base/export.h"

/* The degree sign as UTF-8. */
inline constexpr char kDegreeSign[] = "\xC2\xB0";

/* x printed with "%.6e" and read back: seven significant digits. */
REDLINE_EXPORT double RoundToSevenDigits(double x);

/* An angle of `radians`: "%.3f" and the degree sign in degrees when
 * angle_unit is 1000, else "%.3f" in radians. */
REDLINE_EXPORT EString FormatAngleValue(float radians, int32_t angle_unit);

/* A length of `metres` in unit code `units` with "%.3f", each number
 * rounded to seven digits first: 0 millimetres, 1 centimetres, 3 inches,
 * 4 feet, 5 feet and inches ("%.3f\"" below a foot, else "%d' %.3f\""),
 * any other code metres. */
REDLINE_EXPORT EString FormatLengthValue(float metres, int32_t units);

/* A hole's diameter of `metres` in unit code `units`, after `prefix`: the
 * same units as a length, the numbers not rounded, feet and inches
 * without the small allowance a length gets at a whole foot. */
REDLINE_EXPORT EString FormatHoleValue(float metres, int32_t units, char const *prefix);
