/*
 * clip_region.h - the clip region attribute (type 11): one polygon, in
 * window coordinates or in world space, outside which nothing of the
 * segment and its subsegments is drawn. The draw side turns it into the
 * draw context's region in device coordinates.
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"

struct tt_segment;

/* Bit of tt_clip_region::flags. */
constexpr uint32_t CLIP_REGION_WORLD_SPACE = 0x1;

struct tt_clip_region {
    tt_object_header header;
    float *points;        // point_count points (3 floats each), a pool copy owned by the record
    int32_t point_count;
    uint32_t flags;       // CLIP_REGION_WORLD_SPACE when the points are in world space
};

/* What the set entry hands the builder. */
struct tt_clip_region_request {
    int32_t point_count;
    const float *points;
    uint32_t flags;
};

/* The builder: always a new record holding a copy of the points. */
tt_object_header *build_clip_region(tt_segment *segment, tt_object_header *old, const void *data);

/* CLIP_REGION_WORLD_SPACE when the options text, after leading blanks,
 * starts with "w" and "o" in either case; 0 otherwise (and for null). */
uint32_t parse_clip_region_options(const char *options);
