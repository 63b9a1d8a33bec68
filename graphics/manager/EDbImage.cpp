/*
 * EDbImage.cpp - the image value: construction, deep copies, sizing through
 * the controlled allocator, the name item of the format and the pixel
 * words.
 */
#include "graphics/manager/EDbImage.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "graphics/stream/opcode_handler.h"

namespace {

/* A buffer of `length` bytes from the controlled allocator, or null for a
 * length of 0 or less and when the memory cannot be had. */
unsigned char *allocate_bytes(int length)
{
    if (length <= 0)
        return nullptr;
    return static_cast<unsigned char *>(
        BControlledMemoryObject::operator new(static_cast<size_t>(length), std::nothrow));
}

} // namespace

EDbImage::EDbImage() = default;

EDbImage::EDbImage(int width, int height, EString const &format, int length)
{
    SetSize(width, height, format, length);
}

EDbImage::EDbImage(int width, int height, int length, unsigned char *data)
    : mWidth(width), mHeight(height), mData(data), mLength(length), mOwnsData(false)
{
    // Divided in 64 bits: the smallest int over -1 has no int quotient.
    bool const three_bytes =
        length != 0 && width != 0 && height != 0 && int64_t{length} / width / height == 3;
    mFormat = EString(three_bytes ? "RGB" : "RGBA");
}

EDbImage::EDbImage(EDbImage const &other)
{
    CopyFrom(other);
}

EDbImage &EDbImage::operator=(EDbImage const &other)
{
    if (this == &other)
        return *this;
    Release();
    CopyFrom(other);
    return *this;
}

EDbImage::~EDbImage()
{
    Release();
}

void EDbImage::Release()
{
    if (mOwnsData && mData)
        BControlledMemoryObject::operator delete(mData);
    mData = nullptr;
    mOwnsData = true;
}

void EDbImage::CopyFrom(EDbImage const &other)
{
    mWidth = other.mWidth;
    mHeight = other.mHeight;
    mFormat = other.mFormat;
    mOwnsData = true;
    mLength = other.mLength;
    mData = other.mData ? allocate_bytes(other.mLength) : nullptr;
    if (mData)
        std::memcpy(mData, other.mData, static_cast<size_t>(other.mLength));
    else if (other.mData && other.mLength > 0)
        mLength = 0;  // the copy's bytes could not be had
}

void EDbImage::SetSize(int width, int height, EString const &format, int length)
{
    mWidth = width;
    mHeight = height;
    mFormat = format;
    Release();
    mLength = length;
    mData = allocate_bytes(length);
    if (!mData && length > 0)
        mLength = 0;
}

EString EDbImage::GetName() const
{
    EString const item("name=");
    int const at = mFormat.FindNoCase(item);
    if (at < 0)
        return EString();
    int const start = at + item.GetLength();
    int const comma = mFormat.Find(EString(","), start);
    return comma < 0 ? mFormat.Mid(start) : mFormat.Mid(start, comma - start);
}

int64_t EDbImage::PixelOffset(int x, int y) const
{
    if (x < 0 || x >= mWidth || y < 0 || y >= mHeight || !mData)
        return -1;
    // An "RGB" image, or one given fewer bytes than four a pixel, has no
    // whole word for its last pixels. The index is compared with the count
    // of whole words before it is turned into bytes: an index of a huge
    // image times four would not fit in 64 bits.
    int64_t const index = static_cast<int64_t>(y) * mWidth + x;
    if (index >= mLength / 4)
        return -1;
    return index * 4;
}

EColor EDbImage::GetPixel(int x, int y) const
{
    EColor colour;
    int64_t const offset = PixelOffset(x, y);
    if (offset < 0)
        return colour;
    unsigned char const *b = mData + offset;
    // The word is assembled from its bytes so that memory order red, green,
    // blue, alpha reads as 0xAABBGGRR on any host.
    colour.SetFromOpenGLFormat(static_cast<unsigned int>(b[0]) | static_cast<unsigned int>(b[1]) << 8 |
                               static_cast<unsigned int>(b[2]) << 16 | static_cast<unsigned int>(b[3]) << 24);
    return colour;
}

void EDbImage::SetPixel(int x, int y, EColor const &colour)
{
    int64_t const offset = PixelOffset(x, y);
    if (offset < 0)
        return;
    unsigned int const word = colour.GetAsOpenGLFormat();
    unsigned char *b = mData + offset;
    b[0] = static_cast<unsigned char>(word);
    b[1] = static_cast<unsigned char>(word >> 8);
    b[2] = static_cast<unsigned char>(word >> 16);
    b[3] = static_cast<unsigned char>(word >> 24);
}
