/*
 * image_codec.cpp - run-length and JPEG coding of image record pixels.
 *
 * libjpeg reports errors through its error manager's error_exit, which
 * here jumps back to the recovery point set in each coding function. Only
 * plain C data lives between setjmp and the library calls, and whatever
 * the jump skips (the library's own memory) is released by
 * jpeg_destroy_* after the jump. Messages are formatted into a
 * 200-character buffer and dropped. Decoding stops at the scan past
 * kMaxJpegScans, through libjpeg's progress monitor, which it calls as it
 * takes in each scan: a progressive JPEG of endless tiny scans would
 * otherwise cost a pass over the picture per scan.
 */
#include "graphics/stream/image_codec.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "graphics/stream/image_records.h"

namespace tk_image {

/* ---- run-length code ------------------------------------------------------------------ */

namespace {

constexpr int kLiteralMax = 127;
constexpr int kRepeatMin = 4;   // shorter runs stay literal
constexpr int kRepeatMax = 131; // 3 - (-128)

/* Appends an item, growing out whenever it does not fit: by its own size
 * (at least 4096 bytes), so that a long code is copied a bounded number
 * of times over. */
bool emit(TK_Image_Data_Buffer &out, unsigned char const *bytes, unsigned int n)
{
    while (out.Used() + n > out.Size())
        if (!out.Expand(out.Size() > 4096 ? out.Size() : 4096))
            return false;
    std::memcpy(out.Buffer() + out.Used(), bytes, n);
    out.Used() += n;
    return true;
}

bool flush_literals(TK_Image_Data_Buffer &out, unsigned char const *from, int n)
{
    while (n > 0) {
        int k = n < kLiteralMax ? n : kLiteralMax;
        unsigned char control = static_cast<unsigned char>(k);
        if (!emit(out, &control, 1) || !emit(out, from, static_cast<unsigned int>(k)))
            return false;
        from += k;
        n -= k;
    }
    return true;
}

bool emit_run(TK_Image_Data_Buffer &out, unsigned char value, int run)
{
    while (run > 0) {
        int k;
        if (run > kRepeatMax + 3)
            k = kRepeatMax;
        else if (run > kRepeatMax)
            k = 128; // 132 to 134: 128 and a repeat of 4 to 6
        else
            k = run;
        unsigned char item[2] = {static_cast<unsigned char>(static_cast<signed char>(3 - k)), value};
        if (!emit(out, item, 2))
            return false;
        run -= k;
    }
    return true;
}

} // namespace

bool rle_encode(unsigned char const *in, int n, TK_Image_Data_Buffer &out)
{
    out.Used() = 0;
    unsigned int initial = n / 4 > 0 ? static_cast<unsigned int>(n / 4) : 16u;
    if (out.Size() < initial && !out.Resize(initial))
        return false;
    int literal_start = 0;
    int i = 0;
    while (i < n) {
        int run = 1;
        while (i + run < n && in[i + run] == in[i])
            ++run;
        if (run >= kRepeatMin) {
            if (!flush_literals(out, in + literal_start, i - literal_start) ||
                !emit_run(out, in[i], run))
                return false;
            i += run;
            literal_start = i;
        } else {
            i += run;
        }
    }
    return flush_literals(out, in + literal_start, n - literal_start);
}

Rle rle_decode(unsigned char const *in, unsigned int n, unsigned char *out, int out_n)
{
    unsigned int at = 0;
    int filled = 0;
    while (at < n && filled < out_n) {
        int k = static_cast<signed char>(in[at++]);
        if (k <= 0) {
            if (at >= n)
                return Rle::Run_Exhausted;
            int repeat = 3 - k;
            if (repeat > out_n - filled)
                return Rle::Run_Overflow;
            std::memset(out + filled, in[at++], static_cast<size_t>(repeat));
            filled += repeat;
        } else {
            if (static_cast<unsigned int>(k) > n - at)
                return Rle::Literal_Exhausted;
            if (k > out_n - filled)
                return Rle::Literal_Overflow;
            std::memcpy(out + filled, in + at, static_cast<size_t>(k));
            at += static_cast<unsigned int>(k);
            filled += k;
        }
    }
    return filled == out_n ? Rle::Ok : Rle::Not_Filled;
}

/* ---- JPEG ----------------------------------------------------------------------------- */

namespace {

struct Error_Manager {
    jpeg_error_mgr standard; // first: libjpeg sees only this part
    jmp_buf recovery;
    char message[JMSG_LENGTH_MAX > 200 ? JMSG_LENGTH_MAX : 200];
    bool too_many_scans;
};

/* libjpeg calls its progress monitor while it reads input, scan by scan:
 * the place to stop a stream of endless scans before it is decoded. */
void check_scans(j_common_ptr info)
{
    if (!info->is_decompressor)
        return;
    auto *d = reinterpret_cast<j_decompress_ptr>(info);
    if (d->input_scan_number > kMaxJpegScans) {
        auto *errors = reinterpret_cast<Error_Manager *>(info->err);
        errors->too_many_scans = true;
        std::longjmp(errors->recovery, 1);
    }
}

void error_exit(j_common_ptr info)
{
    auto *errors = reinterpret_cast<Error_Manager *>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->recovery, 1);
}

void output_message(j_common_ptr info)
{
    auto *errors = reinterpret_cast<Error_Manager *>(info->err);
    (*info->err->format_message)(info, errors->message);
}

void install(Error_Manager &errors)
{
    jpeg_std_error(&errors.standard);
    errors.standard.error_exit = error_exit;
    errors.standard.output_message = output_message;
    errors.message[0] = 0;
    errors.too_many_scans = false;
}

/* Destination: the caller's data buffer, grown as libjpeg fills it. */
struct Destination {
    jpeg_destination_mgr manager; // first
    TK_Image_Data_Buffer *out;
};

void init_destination(j_compress_ptr info)
{
    auto *d = reinterpret_cast<Destination *>(info->dest);
    d->manager.next_output_byte = d->out->Buffer();
    d->manager.free_in_buffer = d->out->Size();
}

boolean empty_output_buffer(j_compress_ptr info)
{
    auto *d = reinterpret_cast<Destination *>(info->dest);
    // Doubling: the output of a large picture that does not fit its first
    // guess is copied a bounded number of times, not once per 64 KB.
    unsigned int old_size = d->out->Size();
    unsigned int grow = old_size;
    if (grow == 0 || !d->out->Expand(grow)) {
        info->err->msg_code = JERR_OUT_OF_MEMORY;
        (*info->err->error_exit)(reinterpret_cast<j_common_ptr>(info));
    }
    d->manager.next_output_byte = d->out->Buffer() + old_size;
    d->manager.free_in_buffer = d->out->Size() - old_size;
    return TRUE;
}

void term_destination(j_compress_ptr info)
{
    auto *d = reinterpret_cast<Destination *>(info->dest);
    d->out->Used() = d->out->Size() - static_cast<unsigned int>(d->manager.free_in_buffer);
}

/* Source: all the data at once. */
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void init_source(j_decompress_ptr) {}

boolean fill_input_buffer(j_decompress_ptr info)
{
    // Everything was handed over at the start: there is no more data.
    // End the image so that libjpeg stops instead of waiting.
    WARNMS(info, JWRN_JPEG_EOF);
    info->src->next_input_byte = kEndOfImage;
    info->src->bytes_in_buffer = 2;
    return TRUE;
}

void skip_input_data(j_decompress_ptr info, long n)
{
    if (n <= 0)
        return;
    if (static_cast<unsigned long>(n) > info->src->bytes_in_buffer) {
        info->src->next_input_byte += info->src->bytes_in_buffer;
        info->src->bytes_in_buffer = 0;
        return;
    }
    info->src->next_input_byte += n;
    info->src->bytes_in_buffer -= static_cast<size_t>(n);
}

void term_source(j_decompress_ptr) {}

void install_source(j_decompress_ptr info, jpeg_source_mgr &source, unsigned char const *data,
                    unsigned int size)
{
    source.init_source = init_source;
    source.fill_input_buffer = fill_input_buffer;
    source.skip_input_data = skip_input_data;
    source.resync_to_restart = jpeg_resync_to_restart;
    source.term_source = term_source;
    source.next_input_byte = data;
    source.bytes_in_buffer = size;
    info->src = &source;
}

} // namespace

bool jpeg_encode(unsigned char const *rgb, int width, int height, int quality,
                 TK_Image_Data_Buffer &out)
{
    jpeg_compress_struct info;
    Error_Manager errors;
    Destination destination;
    install(errors);
    info.err = &errors.standard;
    if (setjmp(errors.recovery) != 0) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    unsigned long long initial = static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height);
    if (initial < 4096)
        initial = 4096;
    if (initial > 0xFFFFFFFFull || !out.Resize(static_cast<unsigned int>(initial))) {
        jpeg_destroy_compress(&info);
        return false;
    }
    out.Used() = 0;
    destination.manager.init_destination = init_destination;
    destination.manager.empty_output_buffer = empty_output_buffer;
    destination.manager.term_destination = term_destination;
    destination.out = &out;
    info.dest = &destination.manager;
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, FALSE);
    jpeg_start_compress(&info, TRUE);
    size_t const stride = 3 * static_cast<size_t>(width);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb + stride * info.next_scanline);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

int jpeg_read_size(unsigned char const *data, unsigned int size, int *width, int *height)
{
    jpeg_decompress_struct info;
    Error_Manager errors;
    jpeg_source_mgr source;
    install(errors);
    info.err = &errors.standard;
    if (setjmp(errors.recovery) != 0) {
        jpeg_destroy_decompress(&info);
        return 1;
    }
    jpeg_create_decompress(&info);
    install_source(&info, source, data, size);
    jpeg_read_header(&info, TRUE);
    *width = static_cast<int>(info.image_width);
    *height = static_cast<int>(info.image_height);
    jpeg_destroy_decompress(&info);
    return 0;
}

Jpeg jpeg_decode(unsigned char const *data, unsigned int size, int width, int height,
                 unsigned char *rgb)
{
    jpeg_decompress_struct info;
    Error_Manager errors;
    jpeg_source_mgr source;
    jpeg_progress_mgr progress;
    install(errors);
    info.err = &errors.standard;
    if (setjmp(errors.recovery) != 0) {
        jpeg_destroy_decompress(&info);
        return errors.too_many_scans ? Jpeg::Too_Many_Scans : Jpeg::Failed;
    }
    jpeg_create_decompress(&info);
    install_source(&info, source, data, size);
    progress.progress_monitor = check_scans;
    info.progress = &progress;
    jpeg_read_header(&info, TRUE);
    if (info.image_width != static_cast<JDIMENSION>(width) ||
        info.image_height != static_cast<JDIMENSION>(height)) {
        jpeg_destroy_decompress(&info);
        return Jpeg::Size_Differs;
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    if (info.output_components != 3 || info.output_width != static_cast<JDIMENSION>(width) ||
        info.output_height != static_cast<JDIMENSION>(height)) {
        jpeg_destroy_decompress(&info);
        return Jpeg::Failed;
    }
    size_t const stride = 3 * static_cast<size_t>(width);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = rgb + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return Jpeg::Ok;
}

} // namespace tk_image
