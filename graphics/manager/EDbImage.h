/*
 * EDbImage.h - the image value that crosses the graphics library's
 * boundary: a width, a height, a format text in the graphics core's image
 * format grammar ("RGBA", "RGB", with options such as "name=stamp1" or
 * "local") and the pixel bytes, row after row.
 *
 * An image either owns its bytes (allocated through the stream toolkit's
 * controlled allocator, so that an image made in one library can be
 * released in another) or wraps bytes its caller keeps. Copying and
 * assignment copy the bytes: every copy owns its own.
 *
 * Pixel access treats the bytes as 32-bit words, one per pixel, at index
 * x + y x width, each word in EColor's OpenGL layout (bytes red, green,
 * blue, alpha in memory order). A word that does not lie wholly inside the
 * bytes the image holds is never read or written.
 */
#pragma once

#include <cstdint>

#include "graphics/manager/EColor.h"
#include "graphics/manager/EString.h"
#include "platform/base/export.h"

class TOLVAR_EXPORT EDbImage {
public:
    /* Width and height 0, an empty format, no bytes, length 0; the image
     * owns its (absent) bytes. */
    EDbImage();
    /* SetSize(width, height, format, length); the new bytes are not
     * cleared. */
    EDbImage(int width, int height, EString const &format, int length);
    /* Wraps the caller's `length` bytes without owning them: the caller
     * keeps them alive for the image's life and releases them. The format
     * is "RGB" when length / width / height (integer division) is 3, and
     * "RGBA" otherwise: for a length of 0, and for a width or height of 0,
     * where there is nothing to divide by. */
    EDbImage(int width, int height, int length, unsigned char *data);
    /* Copies width, height, format and the other image's bytes into a
     * buffer of its own. */
    EDbImage(EDbImage const &other);
    /* Releases the owned bytes, then copies as the copy constructor does;
     * assigning an image to itself changes nothing. */
    EDbImage &operator=(EDbImage const &other);
    /* Releases the bytes when the image owns them. */
    ~EDbImage();

    int GetWidth() const { return mWidth; }
    int GetHeight() const { return mHeight; }
    /* The first byte, or null when the image holds none. */
    unsigned char *GetData() const { return mData; }
    EString GetFormat() const { return mFormat; }
    void SetFormat(EString const &format) { mFormat = format; }

    /* Stores width, height, format and length, releases the owned bytes and
     * from then on owns a new buffer of `length` uncleared bytes; a length
     * of 0 or less leaves the image without bytes (null). When the buffer
     * cannot be had the image is left without bytes and with length 0. */
    void SetSize(int width, int height, EString const &format, int length);

    /* The value of the format's "name=" item: the text after the first
     * "name=" (found ignoring case) up to the next "," or the end; empty
     * when the format has no "name=". */
    EString GetName() const;

    /* The colour of pixel (x, y) (EColor::SetFromOpenGLFormat of its word);
     * EColor() (all four components 0) for a pixel outside width x height
     * or whose word does not lie wholly inside the bytes. */
    EColor GetPixel(int x, int y) const;
    /* Stores EColor::GetAsOpenGLFormat of colour in the word of pixel
     * (x, y); nothing for a pixel GetPixel would answer EColor() for. */
    void SetPixel(int x, int y, EColor const &colour);

private:
    // The image entity pads a short buffer before the core reads it.
    friend class EDbEnImage;

    /* The byte offset of pixel (x, y)'s word, or -1 when the pixel lies
     * outside the image or its word outside the bytes. */
    int64_t PixelOffset(int x, int y) const;
    /* Gives back the bytes when the image owns them; no bytes afterwards. */
    void Release();
    /* Takes a copy of other's width, height, format and bytes; this image
     * holds no bytes when called. */
    void CopyFrom(EDbImage const &other);

    int mWidth = 0;
    int mHeight = 0;
    EString mFormat;
    unsigned char *mData = nullptr;
    int mLength = 0;
    bool mOwnsData = true;
};
