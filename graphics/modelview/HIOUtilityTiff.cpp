/*
 * HIOUtilityTiff.cpp - writes an "rgb" image of the core as a baseline
 * TIFF: little-endian, one uncompressed strip per row, 75 dpi.
 *
 * Layout: the 8-byte header, one directory of 14 entries (offset 8), the
 * next-directory offset 0 (178), bits per sample (182), x and y resolution
 * (188, 196), n strip byte counts (204), n strip offsets, then the rows.
 */
#include "graphics/modelview/HIOUtilityTiff.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "graphics/modelview/HIOManager.h"
#include "platform/base/named_files.h"

namespace {

enum : uint32_t {
    kDirectoryOffset = 8,
    kEntryCount = 14,
    kBitsPerSampleOffset = 182,
    kXResolutionOffset = 188,
    kYResolutionOffset = 196,
    kArraysOffset = 204,
    kLargestSide = 65535
};

void put16(std::vector<unsigned char> &out, uint32_t value)
{
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
}

void put32(std::vector<unsigned char> &out, uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

/* One directory entry; a 2-byte value stands in the first two bytes. */
void entry(std::vector<unsigned char> &out, uint32_t tag, uint32_t type, uint32_t count, uint32_t value)
{
    put16(out, tag);
    put16(out, type);
    put32(out, count);
    if (type == 3 && count == 1) {
        put16(out, value);
        put16(out, 0);
    } else {
        put32(out, value);
    }
}

/* Everything before the pixels of a W x H image. */
std::vector<unsigned char> tiff_head(uint32_t width, uint32_t height)
{
    uint32_t const strips = height;
    uint32_t const row_bytes = 3 * width;
    uint32_t const offsets_at = kArraysOffset + 4 * strips;
    uint32_t const pixels_at = kArraysOffset + 8 * strips;
    std::vector<unsigned char> out;
    out.reserve(pixels_at);
    out.push_back('I');
    out.push_back('I');
    put16(out, 42);
    put32(out, kDirectoryOffset);
    put16(out, kEntryCount);
    entry(out, 254, 4, 1, 0);
    entry(out, 256, 3, 1, width);
    entry(out, 257, 3, 1, height);
    entry(out, 258, 3, 3, kBitsPerSampleOffset);
    entry(out, 259, 3, 1, 1);
    entry(out, 262, 3, 1, 2);
    /* A single strip's offset and count fit the entries themselves. */
    entry(out, 273, 4, strips, strips == 1 ? pixels_at : offsets_at);
    entry(out, 277, 3, 1, 3);
    entry(out, 278, 4, 1, 1);
    entry(out, 279, 4, strips, strips == 1 ? row_bytes : kArraysOffset);
    entry(out, 282, 5, 1, kXResolutionOffset);
    entry(out, 283, 5, 1, kYResolutionOffset);
    entry(out, 284, 3, 1, 1);
    entry(out, 296, 3, 1, 2);
    put32(out, 0);
    put16(out, 8);
    put16(out, 8);
    put16(out, 8);
    put32(out, 75);
    put32(out, 1);
    put32(out, 75);
    put32(out, 1);
    for (uint32_t i = 0; i < strips; ++i)
        put32(out, row_bytes);
    for (uint32_t i = 0; i < strips; ++i)
        put32(out, pixels_at + row_bytes * i);
    return out;
}

} // namespace

HIOUtilityTiff::HIOUtilityTiff()
{
    SetOutputOps(4);
}

void HIOUtilityTiff::RegisterOutputHandlerTypes()
{
    HIOManager *manager = HIOManager::GetCurrentHIOManager();
    manager->RegisterOutputHandler("tiff", this);
    manager->RegisterOutputHandler("tif", this);
}

HFileOutputResult HIOUtilityTiff::FileOutputFromImageKey(char const *file, TC_Key image_key,
                                                         HOutputHandlerOptions *)
{
    if (!file)
        return OutputBadFileName;
    if (image_key == 0)
        return OutputFail;

    char format[256] = {};
    int32_t width = 0, height = 0;
    TC_Show_Image_Size(image_key, nullptr, nullptr, nullptr, format, &width, &height);
    /* Only "rgb" rows are written byte for byte; the 2-byte width and
     * length entries bound the size, and a row of no bytes is no image. */
    if (strcmp(format, "rgb") != 0 || width <= 0 || height <= 0 || uint32_t(width) > kLargestSide ||
        uint32_t(height) > kLargestSide)
        return OutputFail;

    /* The whole file is made in memory first, so that a file already at
     * the name is replaced only by a finished picture. */
    std::vector<unsigned char> bytes = tiff_head(uint32_t(width), uint32_t(height));
    size_t const row_bytes = size_t(width) * 3;
    size_t const head = bytes.size();
    bytes.resize(head + row_bytes * size_t(height));
    for (int32_t r = 0; r < height; ++r)
        TC_Show_Partial_Image(image_key, 0, r, width, 1, bytes.data() + head + row_bytes * size_t(r));
    return platform::files::write_whole_file(file, bytes.data(), bytes.size()) == platform::Status::Ok
               ? OutputOK
               : OutputFail;
}
