/*
 * EDbImage.h - the reader's own image value: a width, a height, a format
 * option string and the pixel bytes.
 *
 * The reader carries its own copy of this value rather than the graphics
 * library's, and keeps it in the mdreader namespace so that the two never
 * meet in one link. Images are exchanged with EBitmap in the "RGBA" form:
 * four bytes per pixel (red, green, blue, alpha), rows top to bottom, no
 * padding.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/manager/EString.h"
#include "platform/base/export.h"

namespace mdreader {

class MDREADER_EXPORT EDbImage {
public:
    EDbImage();
    EDbImage(const EDbImage &other); // copies the pixel bytes
    EDbImage &operator=(const EDbImage &other);
    ~EDbImage();

    /* Sets width, height and format and replaces the pixel buffer by a new
     * zero-filled one of byteCount bytes (none for 0). Answers false, and
     * leaves the image unchanged, when the buffer cannot be allocated. */
    bool SetSize(int width, int height, const EString &format, size_t byteCount);

    /* The pixel buffer (null when it is empty) and its size in bytes. */
    uint8_t *GetData() { return m_Data.empty() ? nullptr : m_Data.data(); }
    const uint8_t *GetData() const { return m_Data.empty() ? nullptr : m_Data.data(); }
    size_t GetDataSize() const { return m_Data.size(); }

    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    EString GetFormat() const { return m_Format; }
    void SetFormat(const EString &format) { m_Format = format; }

private:
    int m_Width = 0;
    int m_Height = 0;
    EString m_Format;
    std::vector<uint8_t> m_Data;
};

} // namespace mdreader
