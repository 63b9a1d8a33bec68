/*
 * measure_value_text.cpp - numbers, lengths and angles as the Measure
 * tool writes them (measure_value_text.h).
 *
 * The arithmetic is single precision like the values the calculators
 * hand in; inches alone are scaled in double precision.
 */
#include "redline/measure/measure_value_text.h"

#include <cmath>

#include "redline/addin/addin_lookups.h"

namespace {

/* Factor from metres and suffix string of a length unit other than feet
 * and inches. */
struct LengthUnit {
    float factor;
    uint32_t suffix;
};

LengthUnit length_unit(int32_t code)
{
    switch (code) {
    case kMeasureMillimetres: return {1000.0f, kMeasureMillimetresSuffix};
    case kMeasureCentimetres: return {100.0f, kMeasureCentimetresSuffix};
    case kMeasureInches: return {39.37f, kMeasureInchesSuffix};
    case kMeasureFeet: return {3.28084f, kMeasureFeetSuffix};
    default: return {1.0f, kMeasureMetresSuffix};
    }
}

} // namespace

EString MeasureString(uint32_t n)
{
    return ResourceString(n);
}

EString EMeasureValueFormat::Number(float x) const
{
    // Tiny values would otherwise print as "-0" or as noise digits.
    if (std::fabs(x) < 0.0001f)
        x = 0.0f;
    EString text;
    // EString formats in the C locale, so the decimal mark is always ".".
    text.Format(EString("%.*f"), int(precision), double(x));
    if (stripZeros && precision > 0) {
        std::string digits(text.GetAsMBCS());
        while (!digits.empty() && digits.back() == '0')
            digits.pop_back();
        if (!digits.empty() && digits.back() == '.')
            digits.pop_back();
        text = EString(digits);
    }
    return text;
}

EString EMeasureValueFormat::Length(float x) const
{
    EString text;
    if (unitsCode == kMeasureFeetAndInches) {
        float inches = x * 39.37f;
        int feet = int(inches * 0.083333336f + 0.001f);
        float rest = inches - 12.0f * float(feet);
        if (rest < 0.0f)
            rest = 0.0f;
        if (feet >= 1) {
            text.Format(EString("%d"), feet);
            text += MeasureString(kMeasureFeetSuffix);
            text += EString(" ");
        }
        text += Number(rest);
        text += MeasureString(kMeasureInchesSuffix);
        return text;
    }
    LengthUnit unit = length_unit(unitsCode);
    float scaled = unitsCode == kMeasureInches ? float(double(x) * 39.37) : x * unit.factor;
    text = Number(scaled);
    text += MeasureString(unit.suffix);
    return text;
}

EString EMeasureValueFormat::Angle(float x) const
{
    EString text;
    if (angleUnitCode == 0) {
        text = Number(float(x * 180.0f * 0.3183098861837907));
        text += MeasureString(kMeasureDegreesSuffix);
    } else {
        text = Number(x);
        text += MeasureString(kMeasureRadiansSuffix);
    }
    return text;
}
