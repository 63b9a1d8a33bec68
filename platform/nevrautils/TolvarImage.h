/*
 * TolvarImage.h - the utility library's bridge from bitmaps to the
 * graphics library's image value: the add-in fills the images it puts
 * into the scene and onto its overlay buttons from picture files this way.
 *
 * The bitmap class is the metadata reader's, which fills the reader's own
 * image value (mdreader::EDbImage) itself; the graphics library's EDbImage
 * is filled here, so that the reader never depends on the graphics
 * library's image.
 */
#pragma once

#include "graphics/manager/EDbImage.h"
#include "mdreader/EBitmap.h"
#include "platform/base/export.h"

/* Makes image a width x height "RGBA" copy of the bitmap's pixels (four
 * bytes a pixel: red, green, blue, alpha; rows top to bottom, no padding)
 * that the image owns. Nothing changes when the bitmap holds no image; the
 * image is left without bytes when they cannot be had. */
PLATFORM_EXPORT void CopyIntoTolvarImage(EBitmap const &bitmap, EDbImage &image);
