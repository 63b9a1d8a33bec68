/*
 * pair_result.cpp - the pair result's initial state, its text form and the
 * two setters through which the pair evaluation offers vectors.
 *
 * The text form is read and written in the C locale whatever the process
 * locale, so a record written under a language with a decimal comma reads
 * back the same.
 */
#include "redline/dimension/pair_result.h"
#include "redline/model/c_locale_scope.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <locale.h>

#include "redline/dimension/vec3f.h"

namespace {

constexpr char kPairFormat[] = "distance#%d %d %f %d %d %f %d %f %f %d %f %f %f %d %f %f %f";

} // namespace

void EPairResult::Init()
{
    angleFlag = false;
    angleShown = false;
    angle = 0.0f;
    distanceFlag = false;
    distanceShown = false;
    distance = 0.0f;
    holeFlag = false;
    holeDiameter = 0.0f;
    holeRadius = 0.0f;
    normalFlag = false;
    Vec3fSet(planeNormal, 0.0f, 0.0f, 1.0f);
    directionFlag = false;
    Vec3fSet(measuredDirection, 0.0f, 0.0f, 0.0f);
}

EPairResult::EPairResult(EString const &text)
{
    Init();
    // A stored record gives its own vectors; what it leaves out is zero.
    Vec3fSet(planeNormal, 0.0f, 0.0f, 0.0f);
    int flags[7] = {0, 0, 0, 0, 0, 0, 0};
    char const *chars = text.GetAsMBCS();
    if (!chars)
        return;
    {
        CLocaleScope c_locale;
        std::sscanf(chars, kPairFormat, &flags[0], &flags[1], &angle, &flags[2], &flags[3], &distance, &flags[4],
                    &holeDiameter, &holeRadius, &flags[5], &planeNormal[0], &planeNormal[1], &planeNormal[2],
                    &flags[6], &measuredDirection[0], &measuredDirection[1], &measuredDirection[2]);
    }
    angleFlag = flags[0] == 1;
    angleShown = flags[1] == 1;
    distanceFlag = flags[2] == 1;
    distanceShown = flags[3] == 1;
    holeFlag = flags[4] == 1;
    normalFlag = flags[5] == 1;
    directionFlag = flags[6] == 1;
}

void EPairResult::SetPlaneNormal(float const *v)
{
    if (!(Vec3fLength(v) > 0.0f))
        return;
    float u[3];
    Vec3fNormalize(v, u);
    // The stored direction is not unit length: the test reads it as kept.
    if (directionFlag && std::fabs(Vec3fDot(u, measuredDirection)) > 0.999f)
        return;
    Vec3fCopy(u, planeNormal);
    normalFlag = true;
}

void EPairResult::SetMeasuredDirection(float const *v)
{
    if (!(Vec3fLength(v) > 0.0f))
        return;
    // Only the test uses the unit vector: a long direction at a wide angle
    // to the normal must not pass for parallel. The vector is kept as
    // given, so records read and write the same values.
    float u[3];
    Vec3fNormalize(v, u);
    if (normalFlag && std::fabs(Vec3fDot(u, planeNormal)) > 0.999f)
        return;
    Vec3fCopy(v, measuredDirection);
    directionFlag = true;
}

EString FormatPairResult(EPairResult const &pair)
{
    EString text;
    text.Format(EString(kPairFormat), pair.angleFlag ? 1 : 0, pair.angleShown ? 1 : 0, double(pair.angle),
                pair.distanceFlag ? 1 : 0, pair.distanceShown ? 1 : 0, double(pair.distance), pair.holeFlag ? 1 : 0,
                double(pair.holeDiameter), double(pair.holeRadius), pair.normalFlag ? 1 : 0,
                double(pair.planeNormal[0]), double(pair.planeNormal[1]), double(pair.planeNormal[2]),
                pair.directionFlag ? 1 : 0, double(pair.measuredDirection[0]), double(pair.measuredDirection[1]),
                double(pair.measuredDirection[2]));
    return text;
}
