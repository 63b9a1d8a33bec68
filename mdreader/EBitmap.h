/*
 * EBitmap.h - a raster image that loads from image files and bytes, saves
 * to image files and bytes, and exchanges its pixels with EDbImage.
 *
 * The pixels are held decoded as 8-bit RGBA (platform/image), whatever the
 * source format was; PNG, JPEG and BMP are read by content and written by
 * the target's extension. Every load first drops the previous image, so a
 * failed load leaves the bitmap empty and not valid.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/manager/EString.h"
#include "mdreader/EDbImage.h"
#include "platform/base/export.h"
#include "platform/base/geometry.h"
#include "platform/resource/string_table.h"
#include "platform/image/image.h"

class MDREADER_EXPORT EBitmap {
public:
    /* Stores the path and loads the image there; an empty path (the
     * default) gives an empty, invalid bitmap. */
    explicit EBitmap(const EString &path = EString());
    ~EBitmap();
    EBitmap(const EBitmap &) = delete;
    EBitmap &operator=(const EBitmap &) = delete;

    bool IsValid() const { return m_Valid; }
    uint32_t GetWidth() const { return m_Width; }
    uint32_t GetHeight() const { return m_Height; }

    /* The path the bitmap was constructed from. */
    EString GetPathAndFile() const;
    /* The text after the last folder separator of that path, or the whole
     * path when it has none. */
    EString GetFileName() const;

    /* The decoded pixels, or null while the bitmap holds no image. Owned by
     * the bitmap; valid until its next load or its end. */
    const platform::image::Image *GetGDIBitmap() const;

    /* Loads the PNG, JPEG or BMP file at path. */
    bool LoadFromFile(const EString &path);
    /* Loads an image from length bytes in memory. The format is recognised
     * from the bytes; the extension names the kind of data the caller
     * expects and does not steer decoding. */
    bool LoadFromStream(const uint8_t *bytes, size_t length, const EString &extension);
    /* Loads bitmap resource id of a module (the encoded image the module
     * registered under that id). The id is a 16-bit resource number: its
     * low 16 bits are used, and 0 fails. */
    bool LoadFromResource(platform::ModuleHandle module, unsigned int id);
    /* Loads a device-independent bitmap from size bytes in memory: an
     * information header whose first 32-bit field is its size, the colour
     * masks and colour table it calls for, then the pixel rows. */
    bool LoadFromWinBitmapInfo(const void *info, size_t size);

    /* Writes the image to path in the format that the path's extension
     * names ("*." and the extension, ignoring case, found in an encoder's
     * extension list: BMP "*.BMP;*.DIB;*.RLE", JPEG
     * "*.JPG;*.JPEG;*.JPE;*.JFIF", PNG "*.PNG", searched in that order).
     * Fails, writing nothing, when the bitmap is not valid or no encoder
     * matches; fails, leaving no file, when a write or the close fails. */
    bool SaveToFile(const EString &path) const;
    /* Encodes the image as SaveToFile would for a temporary file named
     * "<unique>.tmp.<extension>" (leading dots of the extension dropped)
     * and replaces bytes with the encoding. Fails, leaving bytes alone, when
     * the bitmap is not valid, the extension is empty or holds a folder
     * separator, or no encoder matches. */
    bool SaveToStream(std::vector<uint8_t> &bytes, const EString &extension) const;

    /* Makes image a width x height "RGBA" copy of the pixels; nothing when
     * the bitmap holds no image. */
    void CopyIntoTolvarImage(mdreader::EDbImage &image) const;
    /* The pixels as an "RGBA" EDbImage, made on first use and cached until
     * the next load. Owned by the bitmap; null while it holds no image. */
    mdreader::EDbImage *GetTolvarImage();
    /* Replaces the image with the pixels of image: four bytes per pixel
     * when its format contains "RGBA" (ignoring case), else three (red,
     * green, blue; alpha becomes 255). An image whose data is shorter than
     * its size calls for, or that exceeds the image caps, leaves the bitmap
     * empty. */
    void SetFromTolvarImage(const mdreader::EDbImage &image);

    /* Draws nothing: the reader has no device to draw on. */
    void DrawNative(intptr_t device, const platform::Rect &rect) const;

private:
    void Release();
    bool Adopt(platform::image::Image &&pixels);

    EString m_Path;
    std::unique_ptr<mdreader::EDbImage> m_Image;
    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    bool m_Valid = false;
    platform::image::Image m_Pixels;
};
