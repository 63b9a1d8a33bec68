/*
 * cutting_sections.h - the cutting-section item (geometry type 37): one or
 * more planes that cut away what lies on their positive side. A section of
 * one plane removes a half-space; a section of several planes removes only
 * what lies behind all of them.
 *
 * The draw side (draw/cutting_planes) collects the sections of a subtree
 * into the draw context's plane sets. Inserting a section raises the
 * cutting-plane counter of its segment and of everything above it
 * (add_cutting_plane_count).
 */
#pragma once

#include <cstdint>

#include "database/geometry_records.h"

struct tt_cutting_section {
    tt_geometry geometry;
    float *planes;          // plane_count planes (a, b, c, d each) as given, owned; null for none
    int32_t plane_count;
};

/* Largest number of planes one section may hold. */
constexpr int32_t CUTTING_SECTION_PLANE_LIMIT = 1 << 16;

/* An unlinked section (reference count 1) holding a copy of `count` planes
 * (four floats each, kept as given, not normalised). Null when the count
 * is negative or above the limit, when planes are missing for a positive
 * count, or when a plane has a, b and c all 0. */
tt_cutting_section *new_cutting_section(int32_t count, const float *planes);
