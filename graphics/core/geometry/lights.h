/*
 * lights.h - lights (geometry type 38): distant, local, spot and area
 * lights, their option grammars, the spot cone angles, and the insert,
 * show and move entries.
 *
 * A light lights the geometry of its segment and, through the draw
 * traversal, of the segments below; inserting one raises the light
 * counter of its segment and of everything above it.
 */
#pragma once

#include <cstdint>

#include "database/geometry_records.h"

/* Option bits of a light (tt_light::option_flags): the options the
 * caller gave. */
#define TT_LIGHT_OPTIONS(X)                       \
    X(LIGHT_OPTION_CAMERA_RELATIVE, 0x1)          \
    X(LIGHT_OPTION_EDGE_SHARPNESS, 0x2)           \
    X(LIGHT_OPTION_ILLUMINATION_CONE, 0x4)        \
    X(LIGHT_OPTION_CONCENTRATION, 0x8)            \
    X(LIGHT_OPTION_BRIGHT_SIDE, 0x10)

#define TT_DEFINE_LIGHT_OPTION(name, value) constexpr uint16_t name = value;
TT_LIGHT_OPTIONS(TT_DEFINE_LIGHT_OPTION)
#undef TT_DEFINE_LIGHT_OPTION

/* Units of the cone values. */
constexpr uint8_t LIGHT_UNIT_FIELD_RELATIVE = 1;
constexpr uint8_t LIGHT_UNIT_DEGREES = 2;
constexpr uint8_t LIGHT_UNIT_PERCENT = 3;

/* Bright sides of an area light. */
constexpr uint16_t LIGHT_BRIGHT_FRONT = 32;
constexpr uint16_t LIGHT_BRIGHT_BACK = 64;
constexpr uint16_t LIGHT_BRIGHT_BOTH = 128;

/* A spot light's description as the options give it. */
struct tt_spot_light_description {
    uint16_t option_flags;
    float cone;
    uint8_t cone_unit;
    float sharpness;
    uint8_t sharpness_unit;
    float concentration;
    float inner_half_angle;
    float outer_half_angle;
};

/* Reads spot light options over the defaults (edge sharpness 80%,
 * illumination cone 30 degrees, concentration 1, not camera relative) and
 * derives the half angles for a light at `position` aimed at `target`.
 * Answers 0 with *out filled, or -1 when the options do not parse, the
 * light is aimed at its own position (not camera relative), a value lies
 * out of range or the concentration is negative. */
int32_t parse_spot_light_options(const float *position, tt_spot_light_description *out, const float *target,
                                 const char *text);

/* Reads area light options ("bright side=front|back|both" only); answers
 * 0 with the bright side and option bits filled (front by default), or -1. */
int32_t parse_area_light_options(uint16_t *bright_side, uint16_t *option_flags, const char *text);

/* Writes "bright side=..." when the option was given, else the empty
 * text, into `out` (at least 24 characters). */
void format_bright_side(const tt_light *light, char *out);
