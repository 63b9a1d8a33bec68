/*
 * cuboid_corners.h - the eight corners of an axis-aligned box and the face
 * list of the six quadrilaterals over them.
 *
 * Shared by the shell handler, which inserts a box in place of a level of
 * detail that a stream carries only as its bounds, and by the drivers,
 * which draw bounding boxes; it lives with the stream toolkit, below both.
 * Self-contained (no include, no link dependency).
 */
#pragma once

/* Entries of cuboid_face_list: six faces of a count and four corners. */
inline constexpr int kCuboidFaceListLength = 30;

/* The face list of a box over the corners of generate_cuboid_corners,
 * every face wound outwards. */
inline constexpr int kCuboidFaceList[kCuboidFaceListLength] = {
    4, 0, 4, 5, 1, 4, 0, 2, 6, 4, 4, 0, 1, 3, 2,
    4, 7, 6, 2, 3, 4, 7, 3, 1, 5, 4, 7, 5, 4, 6};

/* Fills corners (24 floats, 8 points) from the box's minimum and maximum
 * (3 floats each): corner k takes x from the maximum when bit 2 of k is
 * set, y when bit 1 is set and z when bit 0 is set, else from the minimum;
 * corner 0 is the minimum and corner 7 the maximum. */
inline void generate_cuboid_corners(float const *minimum, float const *maximum, float *corners)
{
    for (int k = 0; k < 8; ++k) {
        corners[3 * k + 0] = (k & 4) ? maximum[0] : minimum[0];
        corners[3 * k + 1] = (k & 2) ? maximum[1] : minimum[1];
        corners[3 * k + 2] = (k & 1) ? maximum[2] : minimum[2];
    }
}
