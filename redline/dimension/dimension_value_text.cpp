/*
 * dimension_value_text.cpp - the value texts of drawn dimensions
 * (dimension_value_text.h).
 */
#include "redline/dimension/dimension_value_text.h"
#include "redline/model/c_locale_scope.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

#include "platform/nevrautils/StringUtils.h"

namespace {

/* Degrees per radian as 180 times 1/pi. */
constexpr double kInversePi = 0.3183098861837907;
constexpr double kInchesPerMetre = 39.37;
constexpr double kFeetPerMetre = 3.28084;
/* 1/12 in single precision. */
constexpr double kFeetPerInch = static_cast<double>(0.083333336f);

/* metres in the unit of code `units`; feet and inches give inches. */
double ConvertLength(double metres, int32_t units)
{
    switch (units) {
    case 0:
        return metres * 1000.0;
    case 1:
        return metres * 100.0;
    case 3:
    case 5:
        return metres * kInchesPerMetre;
    case 4:
        return metres * kFeetPerMetre;
    default:
        return metres;
    }
}

/* Whole feet and the inches left of `inches` as text: "%.3f\"" below one
 * foot, else the feet, an apostrophe, a blank and the inches. The feet
 * are printed as a whole number from a double, so that a length too long
 * for an int still prints. */
EString FeetAndInches(char const *prefix, double feet, double rest)
{
    EString text;
    if (feet < 1.0)
        text.Format("%s%.3f\"", prefix, rest);
    else
        text.Format("%s%.0f' %.3f\"", prefix, feet, rest);
    return text;
}

} // namespace

double RoundToSevenDigits(double x)
{
    char buffer[64];
    CLocaleScope c_locale;
    std::snprintf(buffer, sizeof buffer, "%.6e", x);
    return std::strtod(buffer, nullptr);
}

EString FormatAngleValue(float radians, int32_t angle_unit)
{
    EString text;
    if (angle_unit == 1000)
        text.Format("%.3f%s", static_cast<double>(radians) * 180.0 * kInversePi, kDegreeSign);
    else
        text.Format("%.3f", static_cast<double>(radians));
    StringUtils::ConvertNumericStringToCurrentLanguage(text);
    return text;
}

EString FormatLengthValue(float metres, int32_t units)
{
    double const v = static_cast<double>(metres);
    EString text;
    if (units == 5) {
        double const inches = v * kInchesPerMetre;
        double const feet = std::trunc(inches * kFeetPerInch + 0.001);
        double rest = inches - 12.0 * feet;
        if (rest < 0.0)
            rest = 0.0;
        text = FeetAndInches("", feet, RoundToSevenDigits(rest));
    } else {
        text.Format("%.3f", RoundToSevenDigits(ConvertLength(v, units)));
    }
    StringUtils::ConvertNumericStringToCurrentLanguage(text);
    return text;
}

EString FormatHoleValue(float metres, int32_t units, char const *prefix)
{
    double const v = static_cast<double>(metres);
    char const *lead = prefix ? prefix : "";
    EString text;
    if (units == 5) {
        double const inches = v * kInchesPerMetre;
        double const feet = std::trunc(inches * kFeetPerInch);
        text = FeetAndInches(lead, feet, inches - 12.0 * feet);
    } else {
        text.Format("%s%.3f", lead, ConvertLength(v, units));
    }
    StringUtils::ConvertNumericStringToCurrentLanguage(text);
    return text;
}
