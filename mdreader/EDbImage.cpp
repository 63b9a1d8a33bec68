/*
 * EDbImage.cpp - the reader's image value.
 */
#include "mdreader/EDbImage.h"

#include <new>
#include <stdexcept>

namespace mdreader {

EDbImage::EDbImage() = default;

EDbImage::EDbImage(const EDbImage &other) = default;

EDbImage &EDbImage::operator=(const EDbImage &other) = default;

EDbImage::~EDbImage() = default;

bool EDbImage::SetSize(int width, int height, const EString &format, size_t byteCount)
{
    std::vector<uint8_t> data;
    try {
        // Fills a separate buffer, so a failure leaves the members untouched. A count beyond what
        // a vector can hold throws length_error, not bad_alloc. Nothing compares byteCount with
        // width and height; the caller must make them agree.
        data.resize(byteCount);
    } catch (const std::bad_alloc &) {
        return false;
    } catch (const std::length_error &) {
        return false;
    }
    m_Width = width;
    m_Height = height;
    m_Format = format;
    m_Data.swap(data);
    return true;
}

} // namespace mdreader
