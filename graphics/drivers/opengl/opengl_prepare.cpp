/*
 * opengl_prepare.cpp - the preparation every primitive action of the
 * OpenGL driver shares (suppression, routing to the software clippers,
 * lighting, transform, anti-aliasing, depth, blending, colour, patterns,
 * cutting-plane passes, statistics).
 */
#include "opengl/opengl_internal.h"
