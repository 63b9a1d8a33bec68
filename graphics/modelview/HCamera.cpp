/*
 * HCamera.cpp - the camera value (see HCamera.h).
 */
#include "graphics/modelview/HCamera.h"

#include <cstring>

void HCamera::SetProjection(const char *text)
{
    if (!text)
        text = "";
    std::strncpy(projection, text, sizeof projection - 1);
    projection[sizeof projection - 1] = '\0';
}
