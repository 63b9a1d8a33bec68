/*
 * jpeg_codec.cpp - JPEG decoding and encoding over libjpeg.
 *
 * libjpeg reports errors by calling error_exit, which here longjmps back to
 * the routine that started the work; as in the PNG codec, that routine keeps
 * every C++ object in a state record outside the setjmp frame.
 *
 * libjpeg treats a file or a scan that ends early as a warning and pads the
 * picture with grey; here missing coded data is an error. Rows are appended as
 * they are decoded, so a header that promises a large picture over a few
 * bytes of data fails after a few rows instead of after a full allocation,
 * and libjpeg's own memory and the number of progressive scans are capped.
 */
#include <cstdio> // jpeglib.h needs FILE and size_t declared first

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/image/codecs.h"

namespace platform::image::detail {

namespace {

// A genuine progressive file has a few dozen scans; thousands of tiny scans
// only serve to make each one re-process the whole picture.
constexpr int kMaxScans = 1000;
// libjpeg's own working memory (the coefficient store of a progressive file
// is the large part): enough for the largest picture the caps admit.
constexpr long kMaxLibraryMemory = 512L << 20;

struct ErrorMgr {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool data_ended;
};

void on_error_exit(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<ErrorMgr *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void on_emit_message(j_common_ptr cinfo, int level)
{
    auto *err = reinterpret_cast<ErrorMgr *>(cinfo->err);
    // Both mean that coded data is missing: the file ended, or a marker
    // stands where the rest of a scan should be. libjpeg would fill the
    // missing part with grey.
    if (level < 0 && (cinfo->err->msg_code == JWRN_JPEG_EOF || cinfo->err->msg_code == JWRN_HIT_MARKER))
        err->data_ended = true;
}

void on_progress(j_common_ptr cinfo)
{
    if (!cinfo->is_decompressor)
        return;
    auto *d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) {
        auto *err = reinterpret_cast<ErrorMgr *>(cinfo->err);
        std::snprintf(err->message, sizeof err->message, "JPEG has more than %d scans", kMaxScans);
        std::longjmp(err->jump, 1);
    }
}

struct DecodeState {
    jpeg_decompress_struct cinfo;
    ErrorMgr err;
    jpeg_progress_mgr progress;
    Status status = Status::Corrupt;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> row; // one CMYK row before conversion
    bool cmyk = false;
};

uint8_t mul255(unsigned a, unsigned b)
{
    return static_cast<uint8_t>((a * b + 127) / 255);
}

/* Converts one CMYK row to RGBA. Files written with an Adobe marker store
 * the inks inverted, which is the common case. */
void cmyk_to_rgba(const uint8_t *src, uint8_t *dst, uint32_t width, bool inverted)
{
    for (uint32_t x = 0; x < width; ++x, src += 4, dst += 4) {
        unsigned c = src[0], m = src[1], y = src[2], k = src[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        dst[0] = mul255(c, k);
        dst[1] = mul255(m, k);
        dst[2] = mul255(y, k);
        dst[3] = 255;
    }
}

/* The decode proper, under libjpeg's error jump; objects live in st. */
Status run_decode(DecodeState &st, const uint8_t *data, size_t size)
{
    jpeg_decompress_struct &cinfo = st.cinfo;
    if (setjmp(st.err.jump))
        return st.status == Status::Ok ? Status::Corrupt : st.status;

    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    cinfo.mem->max_memory_to_use = kMaxLibraryMemory;
    st.progress.progress_monitor = on_progress;
    cinfo.progress = &st.progress;
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK)
        return Status::Corrupt;
    if (check_dimensions(cinfo.image_width, cinfo.image_height) != Status::Ok) {
        std::snprintf(st.err.message, sizeof st.err.message, "JPEG image too large");
        st.status = Status::OutOfMemory;
        return st.status;
    }
    switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
        cinfo.out_color_space = JCS_EXT_RGBA;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        cinfo.out_color_space = JCS_CMYK;
        st.cmyk = true;
        break;
    default:
        std::snprintf(st.err.message, sizeof st.err.message, "unsupported JPEG colour space");
        st.status = Status::Unsupported;
        return st.status;
    }
    jpeg_start_decompress(&cinfo);
    if (st.err.data_ended)
        return Status::Corrupt;
    const uint32_t width = cinfo.output_width;
    const size_t stride = static_cast<size_t>(width) * 4;
    if (cinfo.output_components != 4) {
        std::snprintf(st.err.message, sizeof st.err.message, "unexpected JPEG output layout");
        return Status::Corrupt;
    }
    bool allocated = true;
    try {
        if (st.cmyk)
            st.row.resize(stride);
    } catch (const std::bad_alloc &) {
        allocated = false;
    }
    while (allocated && cinfo.output_scanline < cinfo.output_height) {
        size_t y = cinfo.output_scanline;
        try {
            st.pixels.resize((y + 1) * stride);
        } catch (const std::bad_alloc &) {
            allocated = false;
            break;
        }
        uint8_t *dst = st.pixels.data() + y * stride;
        JSAMPROW target = st.cmyk ? st.row.data() : dst;
        if (jpeg_read_scanlines(&cinfo, &target, 1) != 1 || st.err.data_ended)
            break;
        if (st.cmyk)
            cmyk_to_rgba(st.row.data(), dst, width, cinfo.saw_Adobe_marker);
    }
    if (!allocated) {
        std::snprintf(st.err.message, sizeof st.err.message, "out of memory for the JPEG image");
        st.status = Status::OutOfMemory;
        return st.status;
    }
    if (cinfo.output_scanline < cinfo.output_height || st.err.data_ended) {
        std::snprintf(st.err.message, sizeof st.err.message, "JPEG data ends early");
        return Status::Corrupt;
    }
    jpeg_finish_decompress(&cinfo);
    st.status = Status::Ok;
    return Status::Ok;
}

struct EncodeState {
    jpeg_compress_struct cinfo;
    ErrorMgr err;
    unsigned char *buffer = nullptr;
    unsigned long length = 0;
};

Status run_encode(EncodeState &st, const Image &img, int quality)
{
    jpeg_compress_struct &cinfo = st.cinfo;
    if (setjmp(st.err.jump))
        return Status::Failed;
    jpeg_mem_dest(&cinfo, &st.buffer, &st.length);
    cinfo.image_width = img.width;
    cinfo.image_height = img.height;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (img.dpi_x > 0 && img.dpi_y > 0 && img.dpi_x < 65535.5 && img.dpi_y < 65535.5) {
        cinfo.density_unit = 1;
        cinfo.X_density = static_cast<UINT16>(img.dpi_x + 0.5);
        cinfo.Y_density = static_cast<UINT16>(img.dpi_y + 0.5);
    }
    jpeg_start_compress(&cinfo, TRUE);
    const size_t stride = static_cast<size_t>(img.width) * 4;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(img.rgba.data() + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    return Status::Ok;
}

void init_error(ErrorMgr &err)
{
    jpeg_std_error(&err.pub);
    err.pub.error_exit = on_error_exit;
    err.pub.emit_message = on_emit_message;
    err.message[0] = '\0';
    err.data_ended = false;
}

} // namespace

Status decode_jpeg(const uint8_t *data, size_t size, Image &out, std::string &message)
{
    DecodeState st;
    std::memset(&st.cinfo, 0, sizeof st.cinfo);
    std::memset(&st.progress, 0, sizeof st.progress);
    init_error(st.err);
    st.cinfo.err = &st.err.pub;
    // jpeg_create_decompress cannot fail short of running out of memory,
    // which it reports through error_exit.
    if (setjmp(st.err.jump)) {
        message = "cannot start the JPEG decoder";
        return Status::OutOfMemory;
    }
    jpeg_create_decompress(&st.cinfo);
    Status result = run_decode(st, data, size);
    double dpi_x = 0, dpi_y = 0;
    if (result == Status::Ok) {
        if (st.cinfo.density_unit == 1) {
            dpi_x = st.cinfo.X_density;
            dpi_y = st.cinfo.Y_density;
        } else if (st.cinfo.density_unit == 2) {
            dpi_x = st.cinfo.X_density * 2.54;
            dpi_y = st.cinfo.Y_density * 2.54;
        }
    }
    uint32_t width = st.cinfo.output_width, height = st.cinfo.output_height;
    jpeg_destroy_decompress(&st.cinfo);
    if (result != Status::Ok) {
        message = st.err.message[0] ? st.err.message : "damaged JPEG data";
        return result;
    }
    out.width = width;
    out.height = height;
    out.rgba.swap(st.pixels);
    out.dpi_x = dpi_x;
    out.dpi_y = dpi_y;
    return Status::Ok;
}

Status encode_jpeg(const Image &img, int quality, std::vector<uint8_t> &out)
{
    EncodeState st;
    std::memset(&st.cinfo, 0, sizeof st.cinfo);
    init_error(st.err);
    st.cinfo.err = &st.err.pub;
    if (setjmp(st.err.jump))
        return Status::OutOfMemory;
    jpeg_create_compress(&st.cinfo);
    Status result = run_encode(st, img, quality);
    jpeg_destroy_compress(&st.cinfo);
    if (result == Status::Ok) {
        bool ok = true;
        try {
            out.assign(st.buffer, st.buffer + st.length);
        } catch (const std::bad_alloc &) {
            ok = false;
        }
        if (!ok)
            result = Status::OutOfMemory;
    }
    std::free(st.buffer);
    return result;
}

} // namespace platform::image::detail
