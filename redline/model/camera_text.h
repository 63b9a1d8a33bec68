/*
 * camera_text.h - the saved camera of a comment as its "Camera" text:
 * "CAMERA- " followed by eleven numbers (position x, y, z; target x, y, z;
 * up x, y, z; field width and height), each printed with six decimals, and
 * the projection as the graphics core reports it.
 *
 * The text arrives from ".markup" files, so the reader takes any text and
 * refuses what is not a whole saved camera. Numbers are written and read in
 * the "C" numeric locale whatever the process locale. Nothing here touches
 * the scene.
 */
#pragma once

#include <cstddef>
#include <string>

#include "platform/base/export.h"

/* A camera as the "Camera" text holds it. */
struct SavedCameraText {
    float position[3] = {0, 0, 0};
    float target[3] = {0, 0, 0};
    float up[3] = {0, 0, 0};
    float width = 0;
    float height = 0;
    std::string projection;
};

/* The longest projection text the core reports, without its terminator. */
constexpr size_t kSavedProjectionMax = 99;

/* Whether projection is one the core reports: "perspective",
 * "orthographic", "stretched", or an oblique one ("oblique perspective=x"
 * or "oblique perspective=(x,y)" with finite numbers, and the same for the
 * other two words), at most kSavedProjectionMax characters. */
REDLINE_EXPORT bool IsKnownProjection(const std::string &projection);

/* The "Camera" text of camera: "CAMERA- %f %f ... %f %s". */
REDLINE_EXPORT std::string FormatSavedCamera(const SavedCameraText &camera);

/* Reads a "Camera" text of length bytes (no terminator needed): "CAMERA-",
 * then eleven finite numbers separated by blanks, then, after blanks, the
 * projection up to the end of the text (blanks and line ends at the end
 * do not count), which must be a known one (IsKnownProjection). True and
 * camera filled when the text is such; false (camera untouched) for
 * anything else, also for a null text. */
REDLINE_EXPORT bool ParseSavedCamera(const char *text, size_t length, SavedCameraText *camera);
