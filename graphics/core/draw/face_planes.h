/*
 * face_planes.h - the facing test of face planes against an eye row: which
 * of an array of planes look away from the viewer.
 *
 * The test runs once per shell draw over all of the shell's faces, so it is
 * written for four planes per step with the vector unit; the vector form
 * evaluates the same single-precision expression in the same order as the
 * one-at-a-time form, so both give the same answers, and neither touches
 * the floating-point control state.
 */
#pragma once

#include <cstdint>

/* For each of `count` planes (four floats a, b, c, d each) writes -1 to
 * `results` when a e0 + b e1 + c e2 + d e3 is negative (the face looks
 * away from the eye `eye`, four floats), else 0. The sum is formed in
 * single precision as ((a e0 + b e1) + c e2) + d e3. With `vectorised`,
 * four planes are done per step while four or more remain and the rest one
 * by one; the answers are those of the one-by-one form either way. */
void classify_planes_against_eye(const float *eye, int32_t count, const float *planes, int32_t *results,
                                 bool vectorised);
