/*
 * TolvarImage.cpp - the "RGBA" copy of a bitmap into the graphics
 * library's image value.
 */
#include "platform/nevrautils/TolvarImage.h"

#include <cstdint>
#include <cstring>

void CopyIntoTolvarImage(EBitmap const &bitmap, EDbImage &image)
{
    platform::image::Image const *pixels = bitmap.IsValid() ? bitmap.GetGDIBitmap() : nullptr;
    if (!pixels)
        return;
    // The image caps keep a decoded bitmap far below what an int length
    // holds; one beyond it is not copied rather than copied in part.
    if (pixels->rgba.size() > static_cast<size_t>(INT32_MAX))
        return;
    int const length = static_cast<int>(pixels->rgba.size());
    image.SetSize(static_cast<int>(pixels->width), static_cast<int>(pixels->height), EString("RGBA"), length);
    if (image.GetData())
        std::memcpy(image.GetData(), pixels->rgba.data(), static_cast<size_t>(length));
}
