/*
 * opengl_options.h - the bits of a display's options word (its first
 * "debug" word, read through opengl_debug_word) that the OpenGL driver
 * tests. Every file of the driver names them from here.
 */
#pragma once

#include <cstdint>

/* Textured primitives check their texture against the largest texture
 * size: a larger one is not drawn. */
constexpr int32_t OPENGL_OPTION_TEXTURE_SIZE_CHECK = 0x8;
/* Vertex markers: points larger than the GL point-size limit are allowed. */
constexpr int32_t OPENGL_OPTION_LARGE_POINTS = 0x10;
/* Vertex markers: circular (smoothed) points are allowed. */
constexpr int32_t OPENGL_OPTION_ROUND_POINTS = 0x20;
/* Hands off the program's window: its procedure is not replaced, its
 * damage is not validated, no messages are pumped. */
constexpr int32_t OPENGL_OPTION_HANDS_OFF = 0x40;
/* No vertex arrays. */
constexpr int32_t OPENGL_OPTION_NO_VERTEX_ARRAYS = 0x10000;
/* The display draws into an image: "use window id" is the image's key. */
constexpr int32_t OPENGL_OPTION_IMAGE_TARGET = 0x100000;
/* The descriptor-based format choice asks for a 1-bit depth buffer. */
constexpr int32_t OPENGL_OPTION_MINIMAL_DEPTH = 0x200000;
/* Prefer a format that is not fully accelerated. */
constexpr int32_t OPENGL_OPTION_SOFTWARE_FORMAT = 0x1000000;
/* Triangle strips, polyedges and vertex markers draw nothing. */
constexpr int32_t OPENGL_OPTION_SKIP_GEOMETRY = 0x8000000;
