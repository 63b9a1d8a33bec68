/*
 * gl_call_recorder.h - a recording wrapper around the GL 1.x entry points
 * the OpenGL driver's primitives call.
 *
 * The test executable defines these entry points itself; every call of the
 * driver reaches the definition here, which, while recording is on,
 * appends the call with its arguments as one text ("glColor3ub 255 0 0")
 * and then forwards to the GL library's own entry point. Recording is off
 * unless a test turns it on, so other tests draw as usual.
 */
#pragma once

#include <string>
#include <vector>

namespace glrec {

/* Starts recording (clearing what was recorded) or stops it. */
void start();
void stop();

/* The calls recorded since start(). */
const std::vector<std::string> &calls();

/* How many recorded calls begin with `prefix` (a name, or a name and its
 * first arguments). */
int count(const std::string &prefix);

/* The recorded calls that begin with `prefix`. */
std::vector<std::string> matching(const std::string &prefix);

/* Index of the first recorded call beginning with `prefix` at or after
 * `from`; -1 when none. */
int find(const std::string &prefix, int from = 0);

/* Texture names made through glGenTextures and not yet deleted, counted
 * whether recording is on or not. */
int live_textures();

} // namespace glrec
