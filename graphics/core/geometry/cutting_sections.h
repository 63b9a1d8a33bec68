/*
 * cutting_sections.h - the cutting-section item (geometry type 37): one or
 * more planes that cut away what lies on their positive side. A section of
 * one plane removes a half-space; a section of several planes removes only
 * what lies behind all of them.
 *
 * The draw side (update/cutting_planes) collects the sections of a subtree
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

/* True when `count` planes may make a section: the count lies from 0 to
 * the limit, planes are given for a positive count, and no plane has a,
 * b and c all 0. A negative count is refused (it would otherwise reach
 * the shows as a negative number of planes to copy). */
bool check_cutting_planes(int32_t count, const float *planes);

/* An unlinked section (reference count 1) holding a copy of `count` planes
 * (four floats each, kept as given, not normalised). Null when the count
 * is negative or above the limit, when planes are missing for a positive
 * count, or when a plane has a, b and c all 0. */
tt_cutting_section *new_cutting_section(int32_t count, const float *planes);

/* Makes a section of `count` planes (already checked) and links it into
 * the open-stack segment entry `target`: the cutting-plane counters of the
 * segment and everything above it rise by 1 and the world's
 * cutting_planes_changed word becomes -1. Answers the linked item, or null
 * (nothing changed) when the target takes no geometry. Called inside the
 * insert frame. */
tt_object_header *insert_cutting_section(tt_object_header *target, int32_t count, const float *planes);
