/*
 * EDbEnImage.cpp - the image entity wrapper: insertion of an EDbImage's
 * pixels into a segment, and the read-back of the image's position, size,
 * name, pixels and single pixel colours.
 *
 * Every operation is one bracket of calls of the calling thread's manager;
 * on a thread without one, and for a wrapper of key -1, nothing reaches the
 * core and each getter answers its default.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/manager/EDbEnSegment.h"
#include "graphics/manager/EDbEntities.h"
#include "graphics/manager/EDbImage.h"
#include "graphics/manager/wrapper_support.h"

EDbEnImage::EDbEnImage(EDbEnSegment const &segment, EGeoPoint const &position, EDbImage const &image)
    : EDbEnImage(segment, position, image, image.GetFormat())
{
}

EDbEnImage::EDbEnImage(EDbEnSegment const &segment, EGeoPoint const &position, EDbImage const &image,
                       EString const &format)
    : EDbEntity(-1, ImageType)
{
    if (!segment.IsValid())
        return;
    ITolvarManager *manager = wrapper_manager();
    if (!manager)
        return;
    // The core reads width x height pixels of up to four bytes from the
    // data, whatever length the image was given: bytes short of that are
    // handed over padded with zeros, never read past their end.
    unsigned char const *pixels = image.GetData();
    std::vector<unsigned char> padded;
    int64_t const full = image.GetWidth() > 0 && image.GetHeight() > 0
                             ? int64_t{image.GetWidth()} * image.GetHeight() * 4
                             : 0;
    if (pixels && image.mLength < full) {
        if (full > INT32_MAX)
            return;  // larger than any image the core accepts
        padded.assign(static_cast<size_t>(full), 0);
        if (image.mLength > 0)
            std::memcpy(padded.data(), pixels, static_cast<size_t>(image.mLength));
        pixels = padded.data();
    }
    SegmentByKey open(manager, segment.GetID());
    if (open.opened())
        SetID(manager->TC_KInsert_Image(position.x, position.y, position.z, format.GetAsMBCS(), image.GetWidth(),
                                        image.GetHeight(), pixels));
}

void EDbEnImage::GetImage(EGeoPoint &position, EDbImage &image) const
{
    if (!IsValid())
        return;
    ITolvarManager *manager = wrapper_manager();
    if (!manager)
        return;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    int32_t width = 0, height = 0;
    EString format;
    manager->TC_Show_Image_Size(GetID(), &x, &y, &z, format, &width, &height);
    position.Set(x, y, z);
    // Four bytes a pixel holds the image in any format the core keeps; the
    // core caps an image's pixel count far below what would overflow here.
    int64_t const length = width > 0 && height > 0 ? int64_t{width} * height * 4 : 0;
    image.SetSize(width, height, format, length <= INT32_MAX ? static_cast<int>(length) : 0);
    if (image.GetData())
        manager->TC_Show_Image(GetID(), nullptr, nullptr, nullptr, format, nullptr, nullptr, image.GetData());
}

EString EDbEnImage::GetImageName() const
{
    if (!IsValid())
        return EString();
    ITolvarManager *manager = wrapper_manager();
    if (!manager)
        return EString();
    EString format;
    manager->TC_Show_Image_Size(GetID(), nullptr, nullptr, nullptr, format, nullptr, nullptr);
    return EDbImage(0, 0, format, 0).GetName();
}

bool EDbEnImage::GetPartialImage(int x, int y, int width, int height, std::vector<int> &pixels) const
{
    if (!IsValid() || width <= 0 || height <= 0)
        return false;
    ITolvarManager *manager = wrapper_manager();
    if (!manager)
        return false;
    // The rectangle is checked against the image before the caller's vector
    // is sized, so that a rectangle no image could hold allocates nothing.
    int32_t image_width = 0, image_height = 0;
    EString format;
    manager->TC_Show_Image_Size(GetID(), nullptr, nullptr, nullptr, format, &image_width, &image_height);
    if (x < 0 || y < 0 || int64_t{x} + width > image_width || int64_t{y} + height > image_height)
        return false;
    pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    manager->TC_Show_Partial_Image(GetID(), x, y, width, height, pixels.data());
    return true;
}

EColor EDbEnImage::GetPixel(int x, int y) const
{
    std::vector<int> word;
    GetPartialImage(x, y, 1, 1, word);
    unsigned char bytes[4] = {0, 0, 0, 0};
    if (!word.empty())
        std::memcpy(bytes, word.data(), sizeof bytes);
    // The core wrote the pixel's bytes in memory order red, green, blue,
    // alpha; they are assembled so that the word reads 0xAABBGGRR on any
    // host.
    EColor colour;
    colour.SetFromOpenGLFormat(static_cast<unsigned int>(bytes[0]) | static_cast<unsigned int>(bytes[1]) << 8 |
                               static_cast<unsigned int>(bytes[2]) << 16 |
                               static_cast<unsigned int>(bytes[3]) << 24);
    return colour;
}

int EDbEnImage::GetWidth() const
{
    int32_t width = 0;
    if (!IsValid())
        return width;
    if (ITolvarManager *manager = wrapper_manager()) {
        EString format;
        manager->TC_Show_Image_Size(GetID(), nullptr, nullptr, nullptr, format, &width, nullptr);
    }
    return width;
}

int EDbEnImage::GetHeight() const
{
    int32_t height = 0;
    if (!IsValid())
        return height;
    if (ITolvarManager *manager = wrapper_manager()) {
        EString format;
        manager->TC_Show_Image_Size(GetID(), nullptr, nullptr, nullptr, format, nullptr, &height);
    }
    return height;
}
