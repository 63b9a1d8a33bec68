/*
 * image_records.cpp - image and thumbnail records.
 *
 * A record's width and height are checked before any pixel memory is
 * taken: negative sizes and more than TK_Image::Max_Pixels pixels are
 * refused, and the byte count is formed in 64 bits. Raw pixels and
 * compressed data grow as they arrive; the pixels of a compressed image
 * are allocated when its data is complete, and a JPEG whose own size
 * differs from the record's is refused before it is decoded. Decoded
 * pixels beyond the coded bytes, and the placeholder of a referenced
 * image, are charged to the toolkit's expansion account first; the
 * placeholder is built once per format and size and shared (the toolkit
 * keeps the last one), so a stream of references costs one picture.
 */
#include "graphics/stream/image_records.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "graphics/stream/image_codec.h"

namespace {

constexpr int kExplicitSizeVersion = 1000;   // explicit size travels above this
constexpr int kAlphaPlaneVersion = 1340;     // split alpha planes from this
/* Largest compressed data a record may announce. */
constexpr int kMaxImageData = 4 * tk_record::kMaxRecordCount;
// A side of 256 does not fit a byte, so Write sends it as 0 and Read turns 0 back into 256; a side
// of 0 is refused by Write, which leaves that value free.
constexpr int kThumbnailMax = 256;

char *copy_name(char const *text, int &length)
{
    return tk_record::copy_text(text, length);
}

// Makes an empty text of a known length, to be filled by the caller. The extra zeroed byte keeps
// it terminated once length bytes are read into it. out_length stays 0 on failure, so pointer and
// length agree.
char *sized_name(int length, int &out_length)
{
    out_length = 0;
    if (length < 0 || length == INT_MAX)
        return nullptr;
    char *text = static_cast<char *>(std::calloc(static_cast<size_t>(length) + 1, 1));
    if (text != nullptr)
        out_length = length;
    return text;
}

/* The placeholder of a referenced image: 8 x 8 squares, "dark" where
 * (row & 8) equals (column & 8); mapped 8 dark 1 and light 0, colours
 * dark black and light white, alpha 255. Rows repeat every 16, so two
 * rows are made pixel by pixel and the others copied. */
void fill_checkerboard(unsigned char *pixels, int format, int width, int height)
{
    // Callers pass the mapped, RGB, RGBA or BGRA format; decompress_image refuses the others
    // before it comes here.
    int const bpp = TK_Image::BytesPerPixel(format);
    size_t const stride = static_cast<size_t>(width) * static_cast<size_t>(bpp);
    for (int r = 0; r < height; ++r) {
        unsigned char *row = pixels + static_cast<size_t>(r) * stride;
        if (r >= 16) {
            // Row 37, for example, is a copy of row 5, since 37 & 15 is 5. The first 16 rows must
            // therefore be complete before any later one is made, which the ascending loop sees
            // to.
            std::memcpy(row, pixels + static_cast<size_t>(r & 15) * stride, stride);
            continue;
        }
        for (int c = 0; c < width; ++c) {
            // Pixel (row 3, column 10) compares 0 with 8 and is light; (row 9, column 10) compares
            // 8 with 8 and is dark.
            bool dark = (r & 8) == (c & 8);
            unsigned char *p = row + static_cast<size_t>(c) * bpp;
            if (format == TKO_Image_Mapped) {
                p[0] = dark ? 1 : 0;
            } else {
                // Black and white have equal red, green and blue, so the same bytes serve RGB,
                // RGBA and BGRA. Alpha is the last byte in both four-byte formats.
                p[0] = p[1] = p[2] = dark ? 0 : 255;
                if (bpp == 4)
                    p[3] = 255;
            }
        }
    }
}

/* Whether pixels of the format carry an alpha byte (the formats whose
 * JPEG form travels with a separate alpha plane). */
bool has_alpha(int format)
{
    return format == TKO_Image_RGBA || format == TKO_Image_BGRA;
}

/* Where red, green, blue and alpha sit in a pixel of a four-byte format. */
struct channel_order {
    int red, green, blue, alpha;
};

// Gives byte offsets for splitting a pixel into colour and alpha and for joining it again. Callers
// ask for RGBA and BGRA only; ARGB does not come here, as Write turns it into RGBA first.
channel_order channels_of(int format)
{
    switch (format) {
    case TKO_Image_BGRA: return {2, 1, 0, 3};
    default: return {0, 1, 2, 3};
    }
}

/* The size an image-data buffer grows to when n more bytes of a run of
 * declared bytes must fit: twice its size (at least one read chunk), at
 * least what is needed, never beyond the declared length. */
unsigned int grown_size(TK_Image_Data_Buffer const &data, unsigned int n, int declared)
{
    // The sums are formed in 64 bits because doubling a size of 2 GB or more would wrap in 32.
    uint64_t const needed = uint64_t{data.Used()} + n;
    uint64_t grown = uint64_t{data.Size()} * 2;
    if (grown < static_cast<uint64_t>(tk_record::kReadChunkBytes))
        grown = tk_record::kReadChunkBytes;
    // With 100000 bytes held, all used, and 150000 declared, doubling gives 200000 and this cuts
    // it to 150000. The test after it still puts what is needed above the cap.
    if (grown > static_cast<uint64_t>(declared))
        grown = static_cast<uint64_t>(declared);
    if (grown < needed)
        grown = needed;
    return static_cast<unsigned int>(grown);
}

} // namespace

/* ---- TK_Image_Data_Buffer ------------------------------------------------------------- */

TK_Image_Data_Buffer::~TK_Image_Data_Buffer()
{
    std::free(m_buffer);
}

// Sets the exact size, larger or smaller, and keeps the bytes common to both. The old buffer stays
// untouched when memory runs out. m_used is not adjusted, so a caller that shrinks the buffer must
// set it. Pointers taken from Buffer() before a change of size are dead afterwards.
bool TK_Image_Data_Buffer::Resize(unsigned int size)
{
    if (size == m_size)
        return true;
    // At least one byte is asked for, so that a null answer means failure even for size 0.
    auto *fresh = static_cast<unsigned char *>(std::malloc(size > 0 ? size : 1));
    if (fresh == nullptr)
        return false;
    if (m_buffer != nullptr)
        std::memcpy(fresh, m_buffer, size < m_size ? size : m_size);
    std::free(m_buffer);
    m_buffer = fresh;
    m_size = size;
    return true;
}

// Grows by size bytes, not to size bytes.
bool TK_Image_Data_Buffer::Expand(unsigned int size)
{
    // A sum past 32 bits would wrap and shrink the buffer instead. With m_size 0xFFFFF000 there is
    // room for 0xFFF more, so 4096 is refused.
    if (size > 0xFFFFFFFFu - m_size)
        return false;
    return Resize(m_size + size);
}

void TK_Image_Data_Buffer::Reset()
{
    std::free(m_buffer);
    m_buffer = nullptr;
    m_size = 0;
    m_used = 0;
}

/* ---- TK_Image ------------------------------------------------------------------------- */

TK_Image::TK_Image() : TK_Field_Script_Handler('i')
{
    // Reset frees the old pointers before it clears them, so it relies on those members starting
    // out null.
    Reset();
}

TK_Image::~TK_Image()
{
    release_pixels();
    std::free(m_name);
    std::free(m_reference);
}

// Brings a used record back to its empty state so that the handler can take another one. Pixels go
// through release_pixels, since they may belong to the shared placeholder.
void TK_Image::Reset()
{
    m_work_area[0].Reset();
    m_work_area[1].Reset();
    release_pixels();
    std::free(m_name);
    m_name = nullptr;
    m_name_length = 0;
    std::free(m_reference);
    m_reference = nullptr;
    m_reference_length = 0;
    // With -1 as size, pixel_bytes answers -1, so Write refuses a record whose size was not set.
    m_size[0] = m_size[1] = -1;
    m_position[0] = m_position[1] = m_position[2] = 0;
    m_options = 0;
    m_compression = TKO_Compression_None;
    m_format = TKO_Image_Invalid;
    m_bytes_format = TKO_Image_Invalid;
    m_flag = 0;
    m_data_size = 0;
    BBaseOpcodeHandler::Reset();
}

TK_Status TK_Image::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Image>(tk, handler, "TK_Image");
}

// The answer 0 also serves as the test for an unknown format: Read, Write and pixel_bytes all
// refuse a format on it.
int TK_Image::BytesPerPixel(int format)
{
    switch (format) {
    case TKO_Image_Mapped:
        return 1;
    case TKO_Image_Mapped_16:
        return 2;
    case TKO_Image_RGB:
        return 3;
    case TKO_Image_RGBA:
    case TKO_Image_BGRA:
    case TKO_Image_ARGB:
        return 4;
    default:
        return 0;
    }
}

// Answers the bytes the raw pixels take, or -1 for an unknown format, a negative side or too many
// pixels. A side of 0 is valid and gives 0. Callers narrow the result to int, so Max_Pixels times
// four bytes has to stay within an int.
long long TK_Image::pixel_bytes() const
{
    int bpp = BytesPerPixel(m_format);
    if (bpp == 0 || m_size[0] < 0 || m_size[1] < 0)
        return -1;
    // The product needs 64 bits before it is compared: 70000 x 70000 is 4900000000, more than an
    // int holds.
    long long pixels = static_cast<long long>(m_size[0]) * m_size[1];
    if (pixels > Max_Pixels)
        return -1;
    return pixels * bpp;
}

// Drops the pixels by whichever way they are held. While m_shared is set, m_bytes only points into
// it and must not be freed; otherwise m_bytes is the record's own allocation.
void TK_Image::release_pixels()
{
    if (m_shared == nullptr)
        std::free(m_bytes);
    // The reset comes after the test above, which needs m_shared to tell the two kinds of
    // ownership apart.
    m_shared.reset();
    m_bytes = nullptr;
    m_bytes_size = m_bytes_capacity = 0;
}

// Answers pixels the caller may change, making a private copy first when they are the shared
// placeholder. On failure it answers null and the record keeps its shared pixels.
unsigned char *TK_Image::GetBytes()
{
    if (m_shared == nullptr)
        return m_bytes;
    // Writable pixels are the record's own: the shared ones stay as built.
    auto *own = static_cast<unsigned char *>(std::malloc(m_bytes_size > 0 ? static_cast<size_t>(m_bytes_size) : 1));
    if (own == nullptr)
        return nullptr;
    // The copy comes before the reset: this record may hold the last share, and the reset would
    // then free the source.
    std::memcpy(own, m_bytes, static_cast<size_t>(m_bytes_size));
    m_shared.reset();
    m_bytes = own;
    return m_bytes;
}

// Makes room for the pixels of the current format and size. A refused size leaves the old pixels
// in place, while a failed allocation leaves none.
bool TK_Image::allocate_pixels()
{
    long long n = pixel_bytes();
    if (n < 0)
        return false;
    release_pixels();
    // Zeroed memory means that a decode that stops halfway leaves zeros behind rather than stray
    // bytes. Asking for at least one byte makes null mean failure even for an image without
    // pixels.
    m_bytes = static_cast<unsigned char *>(std::calloc(n > 0 ? static_cast<size_t>(n) : 1, 1));
    m_bytes_size = m_bytes_capacity = m_bytes != nullptr ? static_cast<int>(n) : 0;
    return m_bytes != nullptr;
}

// Takes a copy of size bytes, or zeroed memory when bytes is null. bytes_format names the
// compression the bytes are already in; Write compares it with m_compression to decide whether
// coding is still to be done. The old pixels are freed first, so bytes must not point into them.
void TK_Image::set_data(int size, unsigned char const *bytes, unsigned char bytes_format)
{
    release_pixels();
    m_bytes_format = bytes_format;
    if (size < 0)
        return;
    m_bytes = static_cast<unsigned char *>(std::calloc(size > 0 ? static_cast<size_t>(size) : 1, 1));
    if (m_bytes == nullptr)
        return;
    m_bytes_size = m_bytes_capacity = size;
    if (bytes != nullptr && size > 0)
        std::memcpy(m_bytes, bytes, static_cast<size_t>(size));
    // Write sends compressed data from work area 0, not from m_bytes, so JPEG bytes are copied
    // there as well. The JPEG header then supplies the size and format of the record.
    if (bytes_format == TKO_Compression_JPEG) {
        TK_Image_Data_Buffer &data = m_work_area[0];
        if (!data.Resize(static_cast<unsigned int>(size)))
            return;
        if (size > 0)
            std::memcpy(data.Buffer(), m_bytes, static_cast<size_t>(size));
        data.Used() = static_cast<unsigned int>(size);
        read_jpeg_header();
    }
}

// Takes size, format and compression from the JPEG in work area 0 and answers 0, or answers 1 with
// the record unchanged. Setting m_compression to JPEG makes it equal the m_bytes_format that
// set_data stored, so Write sends the data as it is.
int TK_Image::read_jpeg_header()
{
    int width = 0, height = 0;
    TK_Image_Data_Buffer const &data = m_work_area[0];
    if (data.Buffer() == nullptr ||
        tk_image::jpeg_read_size(data.Buffer(), data.Used(), &width, &height) != 0)
        return 1;
    m_compression = TKO_Compression_JPEG;
    m_format = TKO_Image_RGB;
    m_size[0] = width;
    m_size[1] = height;
    return 0;
}

// The name bit in m_options follows the length, so an empty or failed name clears it. The old name
// is freed before the new one is copied; name must not point into it.
void TK_Image::SetName(char const *name)
{
    std::free(m_name);
    m_name = copy_name(name, m_name_length);
    if (m_name_length > 0)
        m_options |= TKO_Image_Is_Named;
    else
        m_options &= static_cast<unsigned char>(~TKO_Image_Is_Named);
}

// Reserves a zeroed name of the given length, to be filled in afterwards. Length and name bit
// already count it as present.
void TK_Image::SetName(int length)
{
    std::free(m_name);
    m_name = sized_name(length, m_name_length);
    if (m_name_length > 0)
        m_options |= TKO_Image_Is_Named;
    else
        m_options &= static_cast<unsigned char>(~TKO_Image_Is_Named);
}

// Unlike a name, a reference has no option bit: it is sent when the compression is
// TKO_Compression_Reference.
void TK_Image::SetReference(char const *reference)
{
    std::free(m_reference);
    m_reference = copy_name(reference, m_reference_length);
}

void TK_Image::SetReference(int length)
{
    std::free(m_reference);
    m_reference = sized_name(length, m_reference_length);
}

// Stores the values and leaves m_options alone. Write sends them when the explicit-size bit is set
// there and the target version is above kExplicitSizeVersion. The units are cut to a byte, the
// width they travel in.
void TK_Image::SetExplicitSize(float width, float height, int width_units, int height_units)
{
    m_explicit_size[0] = width;
    m_explicit_size[1] = height;
    m_explicit_units[0] = static_cast<unsigned char>(width_units);
    m_explicit_units[1] = static_cast<unsigned char>(height_units);
}

// Moves alpha from the front of each pixel to its end: 10 20 30 40 becomes 20 30 40 10. Changing
// m_format at the same time keeps a repeated Write from moving it twice. Answers false, with
// nothing changed, when a private copy of shared pixels cannot be made.
bool TK_Image::argb_as_rgba()
{
    // Bytes handed in already compressed carry no pixel order of their own:
    // the colour and alpha planes read back in whatever order the format
    // byte names.
    bool const packed = m_compression != TKO_Compression_None && m_compression != TKO_Compression_Reference &&
                        m_compression == m_bytes_format;
    if (!packed && m_bytes != nullptr) {
        unsigned char *pixels = GetBytes();  // the record's own copy of a shared placeholder
        if (pixels == nullptr)
            return false;
        long long const n = pixel_bytes();
        for (long long at = 0; at + 3 < n; at += 4) {
            unsigned char const alpha = pixels[at];
            pixels[at] = pixels[at + 1];
            pixels[at + 1] = pixels[at + 2];
            pixels[at + 2] = pixels[at + 3];
            pixels[at + 3] = alpha;
        }
    }
    m_format = TKO_Image_RGBA;
    return true;
}

// Codes the raw pixels into the work areas. When coding fails or does not apply, m_compression
// becomes None and the answer is still TK_Normal, so the record goes out with raw pixels instead
// of failing. Callers must read m_compression again afterwards. The alpha branch uses areas 0 and
// 1 whatever i is.
TK_Status TK_Image::compress_image(BStreamFileToolkit &tk, int i)
{
    TK_Image_Data_Buffer &out = m_work_area[i];
    int const width = m_size[0], height = m_size[1];
    int const pixels = width * height; // checked by the writer
    if (m_compression == TKO_Compression_JPEG && m_format == TKO_Image_RGB) {
        if (!tk_image::jpeg_encode(m_bytes, width, height, tk.GetJpegQuality(), out)) {
            tk.Error(tk_msg::kJpegCompressionFailure);
            out.Used() = 0;
            m_compression = TKO_Compression_None;
        }
        return TK_Normal;
    }
    if (m_compression == TKO_Compression_JPEG && has_alpha(m_format)) {
        // A target this old has no place for a separate alpha plane, so the pixels go out raw.
        if (tk.GetTargetVersion() < kAlphaPlaneVersion) {
            m_compression = TKO_Compression_None;
            return TK_Normal;
        }
        // The extra byte keeps the request above zero for an image without pixels, so that null
        // means failure.
        auto *rgb = static_cast<unsigned char *>(std::malloc(3 * static_cast<size_t>(pixels) + 1));
        auto *alpha = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(pixels) + 1));
        bool ok = rgb != nullptr && alpha != nullptr;
        bool same = true;
        channel_order const order = channels_of(m_format);
        // Splits each pixel into three colour bytes for JPEG and one alpha byte, and notes whether
        // all alpha values equal the first. A failed allocation makes the loop do nothing.
        for (int p = 0; ok && p < pixels; ++p) {
            unsigned char const *in = m_bytes + 4 * static_cast<size_t>(p);
            unsigned char *o = rgb + 3 * static_cast<size_t>(p);
            o[0] = in[order.red];
            o[1] = in[order.green];
            o[2] = in[order.blue];
            alpha[p] = in[order.alpha];
            same = same && alpha[p] == alpha[0];
        }
        TK_Image_Data_Buffer &planes = m_work_area[1];
        // A plane of one value, such as a fully opaque picture, is kept as that single byte.
        // Used() of 1 is the mark for it; a plane with two different values takes at least three
        // bytes in run-length code, so the two cases cannot be confused.
        if (ok && same) {
            ok = planes.Resize(1);
            if (ok) {
                planes.Buffer()[0] = pixels > 0 ? alpha[0] : 0xFF;
                planes.Used() = 1;
            }
        } else if (ok) {
            ok = tk_image::rle_encode(alpha, pixels, planes);
        }
        if (ok)
            ok = tk_image::jpeg_encode(rgb, width, height, tk.GetJpegQuality(), m_work_area[0]);
        std::free(rgb);
        std::free(alpha);
        if (!ok) {
            tk.Error(tk_msg::kJpegCompressionFailure);
            m_work_area[0].Used() = 0;
            planes.Used() = 0;
            m_compression = TKO_Compression_None;
        }
        return TK_Normal;
    }
    if (m_compression == TKO_Compression_RLE && m_format == TKO_Image_Mapped) {
        // The code is kept only if it is shorter than the pixels. Ten different pixels take one
        // control byte and ten literals, 11 bytes, and go out raw; ten equal ones take 2.
        if (!tk_image::rle_encode(m_bytes, pixels, out) ||
            out.Used() >= static_cast<unsigned int>(pixels)) {
            out.Used() = 0;
            m_compression = TKO_Compression_None;
        }
        return TK_Normal;
    }
    // Any other pairing, such as JPEG asked for on mapped pixels, is sent raw.
    m_compression = TKO_Compression_None;
    return TK_Normal;
}

// Turns what the record carried into pixels in m_bytes. In each branch the expansion account is
// charged before memory for the pixels is taken, so a refused charge costs nothing.
TK_Status TK_Image::decompress_image(BStreamFileToolkit &tk, int i)
{
    int const width = m_size[0], height = m_size[1];
    int const pixels = width * height; // checked when the size was read
    bool const alpha_format = has_alpha(m_format);
    if (m_compression == TKO_Compression_Reference) {
        if (m_format != TKO_Image_Mapped && m_format != TKO_Image_RGB && !alpha_format)
            return tk.Error(tk_msg::kUnexpectedImageCombination);
        long long const n = pixel_bytes();
        if (n < 0)
            return tk.Error(tk_msg::kBadImageSize);
        // This is a reference to the toolkit's own entry, so filling it below stores the picture
        // for later records. It fits only if format, width and height all match.
        BStreamFileToolkit::Shared_Pixels &shared = tk.m_placeholder;
        if (shared.bytes == nullptr || shared.format != m_format || shared.width != width ||
            shared.height != height) {
            // A record of a few bytes asks for up to Max_Pixels pixels: the
            // toolkit's account decides, and the picture is made once.
            TK_Status status = tk.ChargeExpansion(static_cast<uint64_t>(n));
            if (status != TK_Normal)
                return status;
            // The old picture is let go before the new one is allocated, which keeps the toolkit
            // from holding both. Records still using it keep it alive through m_shared. If the
            // allocation fails, the entry is left empty rather than stale.
            shared = BStreamFileToolkit::Shared_Pixels();
            std::shared_ptr<unsigned char[]> made(new (std::nothrow) unsigned char[n > 0 ? static_cast<size_t>(n) : 1]);
            if (made == nullptr)
                return tk.Error(tk_msg::kRecordMemory);
            fill_checkerboard(made.get(), m_format, width, height);
            shared.bytes = std::move(made);
            shared.format = m_format;
            shared.width = width;
            shared.height = height;
        }
        // This must come before m_shared is set: it decides by the old m_shared whether m_bytes is
        // to be freed.
        release_pixels();
        m_shared = shared.bytes;
        m_bytes = m_shared.get();
        m_bytes_size = m_bytes_capacity = static_cast<int>(n);
        return TK_Normal;
    }
    TK_Image_Data_Buffer &data = m_work_area[i];
    if ((m_compression == TKO_Compression_JPEG && (m_format == TKO_Image_RGB || alpha_format)) ||
        (m_compression == TKO_Compression_RLE && m_format == TKO_Image_Mapped)) {
        // The pixels beyond the coded bytes the record carried.
        uint64_t const coded = uint64_t{data.Used()} + m_work_area[1].Used();
        // A 100 x 100 RGBA picture takes 40000 bytes; with 3000 bytes of JPEG and one alpha byte,
        // 36999 are charged. If the code is longer than the pixels, the charge is 0, as the
        // unsigned difference would wrap.
        uint64_t const n = static_cast<uint64_t>(pixel_bytes());
        TK_Status status = tk.ChargeExpansion(n > coded ? n - coded : 0);
        if (status != TK_Normal)
            return status;
    }
    if (m_compression == TKO_Compression_JPEG && (m_format == TKO_Image_RGB || alpha_format)) {
        if (!allocate_pixels())
            return tk.Error(tk_msg::kRecordMemory);
        unsigned char *rgb = m_bytes;
        unsigned char *alpha = nullptr;
        // JPEG yields three bytes a pixel. RGB is decoded straight into m_bytes, while the
        // four-byte formats need a separate colour buffer that is joined with the alpha plane
        // below.
        if (alpha_format) {
            rgb = static_cast<unsigned char *>(std::malloc(3 * static_cast<size_t>(pixels) + 1));
            alpha = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(pixels) + 1));
            if (rgb == nullptr || alpha == nullptr) {
                std::free(rgb);
                std::free(alpha);
                return tk.Error(tk_msg::kRecordMemory);
            }
        }
        TK_Status status = TK_Normal;
        if (alpha_format) {
            TK_Image_Data_Buffer &planes = m_work_area[1];
            // No alpha byte means opaque, one byte is the value of the whole plane, and more are
            // run-length code that must fill exactly one value per pixel.
            if (planes.Used() < 2) {
                std::memset(alpha, planes.Used() == 1 ? planes.Buffer()[0] : 255,
                            static_cast<size_t>(pixels));
            } else {
                switch (tk_image::rle_decode(planes.Buffer(), planes.Used(), alpha, pixels)) {
                case tk_image::Rle::Ok:
                    break;
                case tk_image::Rle::Run_Exhausted:
                    status = tk.Error(tk_msg::kRleRunExhausted);
                    break;
                case tk_image::Rle::Run_Overflow:
                    status = tk.Error(tk_msg::kRleRunOverflow);
                    break;
                case tk_image::Rle::Literal_Exhausted:
                    status = tk.Error(tk_msg::kRleLiteralExhausted);
                    break;
                case tk_image::Rle::Literal_Overflow:
                    status = tk.Error(tk_msg::kRleLiteralOverflow);
                    break;
                case tk_image::Rle::Not_Filled:
                    status = tk.Error(tk_msg::kRleNotFilled);
                    break;
                }
            }
        }
        // Alpha is decoded first, so a bad plane spares the work of decoding the JPEG.
        if (status == TK_Normal) {
            switch (tk_image::jpeg_decode(data.Buffer(), data.Used(), width, height, rgb)) {
            case tk_image::Jpeg::Ok:
                break;
            case tk_image::Jpeg::Failed:
                status = tk.Error(tk_msg::kJpegDecompressionFailure);
                break;
            case tk_image::Jpeg::Size_Differs:
                status = tk.Error(tk_msg::kJpegSizeMismatch);
                break;
            case tk_image::Jpeg::Too_Many_Scans:
                status = tk.Error(tk_msg::kJpegTooManyScans);
                break;
            }
        }
        // Both temporary buffers are freed here whether decoding worked or not; the pixels are
        // joined only if it did.
        if (alpha_format) {
            if (status == TK_Normal) {
                channel_order const order = channels_of(m_format);
                for (int p = 0; p < pixels; ++p) {
                    unsigned char const *in = rgb + 3 * static_cast<size_t>(p);
                    unsigned char *o = m_bytes + 4 * static_cast<size_t>(p);
                    o[order.red] = in[0];
                    o[order.green] = in[1];
                    o[order.blue] = in[2];
                    o[order.alpha] = alpha[p];
                }
            }
            std::free(rgb);
            std::free(alpha);
        }
        return status;
    }
    if (m_compression == TKO_Compression_RLE && m_format == TKO_Image_Mapped) {
        if (!allocate_pixels())
            return tk.Error(tk_msg::kRecordMemory);
        switch (tk_image::rle_decode(data.Buffer(), data.Used(), m_bytes, pixels)) {
        case tk_image::Rle::Ok:
            return TK_Normal;
        case tk_image::Rle::Run_Exhausted:
            return tk.Error(tk_msg::kRleRunExhausted);
        case tk_image::Rle::Run_Overflow:
            return tk.Error(tk_msg::kRleRunOverflow);
        case tk_image::Rle::Literal_Exhausted:
            return tk.Error(tk_msg::kRleLiteralExhausted);
        case tk_image::Rle::Literal_Overflow:
            return tk.Error(tk_msg::kRleLiteralOverflow);
        case tk_image::Rle::Not_Filled:
            return tk.Error(tk_msg::kRleNotFilled);
        }
    }
    // Reached by pairings without a decoder here, such as JPEG with mapped pixels or run-length
    // code with RGB.
    return tk.Error(tk_msg::kUnexpectedImageCombination);
}

// Reads a length and then that many bytes into work area i. The two are separate steps, so the
// length is passed on in m_data_size. Read may call this twice, one area after the other, since
// both runs use that same member.
void TK_Image::get_buffer(BStreamFileToolkit &tk, int i)
{
    TK_Image_Data_Buffer &data = m_work_area[i];
    step([&] {
        int size = 0;
        TK_Status status = GetData(tk, size);
        if (status != TK_Normal)
            return status;
        // The length comes from the stream and is checked before it steers any allocation. Zero is
        // allowed and leaves the buffer with nothing used.
        if (size < 0 || size > kMaxImageData)
            return tk.Error(tk_msg::kBadImageDataSize);
        m_data_size = size;
        data.Used() = 0;
        m_progress = 0;
        return TK_Normal;
    });
    step([&] {
        // The bytes arrive in chunks; the buffer grows with them, doubling
        // (up to the declared size), so that the copies of a long run stay
        // linear in the bytes that arrive and the memory held is at most
        // twice what the stream carried.
        while (static_cast<int>(data.Used()) < m_data_size) {
            unsigned int n = static_cast<unsigned int>(m_data_size) - data.Used();
            if (n > static_cast<unsigned int>(tk_record::kReadChunkBytes))
                n = tk_record::kReadChunkBytes;
            if (data.Size() < data.Used() + n && !data.Resize(grown_size(data, n, m_data_size)))
                return tk.Error(tk_msg::kRecordMemory);
            TK_Status status = GetData(tk, data.Buffer() + data.Used(), static_cast<int>(n));
            if (status != TK_Normal)
                return status;
            // The count moves on after the read has succeeded; a chunk that failed is not taken as
            // data.
            data.Used() += n;
        }
        return TK_Normal;
    });
}

// Sends the fields in the order in which Read takes them, after the opcode. All checks run at
// stage 0, before the first byte is put, so a refused record leaves nothing half written.
TK_Status TK_Image::Write(BStreamFileToolkit &tk)
{
    if (m_stage < 0)
        return tk.Error();
    int const target = tk.GetTargetVersion();
    if (m_stage == 0) {
        if (m_format == TKO_Image_Invalid || BytesPerPixel(m_format) == 0)
            return tk.Error(tk_msg::kBadImageFormat);
        if (pixel_bytes() < 0)
            return tk.Error(tk_msg::kBadImageSize);
        // The length travels in one byte, so a longer name would be cut and the fields after it
        // misread. A reference has a 16-bit length and a limit of its own.
        if (m_name_length > Max_Name)
            return tk.Error(tk_msg::kImageNameTooLong);
        if (m_compression == TKO_Compression_Reference && m_reference_length > Max_Reference)
            return tk.Error(tk_msg::kImageReferenceTooLong);
        bool const packed = m_compression != TKO_Compression_None &&
                            m_compression != TKO_Compression_Reference &&
                            m_compression == m_bytes_format;
        // Pixels are needed when they are sent raw or still have to be coded. Data already
        // compressed comes from the work area, and a reference sends just its text.
        if (!packed && m_compression != TKO_Compression_Reference && m_bytes_size < pixel_bytes())
            return tk.Error(tk_msg::kBadImageSize);
        // This has to precede the format byte formed below, because Read refuses a record that
        // names ARGB.
        if (m_format == TKO_Image_ARGB && !argb_as_rgba())
            return tk.Error(tk_msg::kRecordMemory);
        if (target < kAlphaPlaneVersion && has_alpha(m_format))
            m_compression = TKO_Compression_None;
    }
    // Format and options share one byte. It is formed anew in each call from the members, which
    // hold whatever stage 0 changed.
    unsigned char format_byte = static_cast<unsigned char>(m_format | m_options);
    if (target <= kExplicitSizeVersion)
        format_byte &= static_cast<unsigned char>(~TKO_Image_Explicit_Size);
    // Read looks at this bit to learn whether a name follows, so it is taken from the actual
    // length, not from what m_options says.
    if (m_name_length > 0)
        format_byte |= TKO_Image_Is_Named;
    else
        format_byte &= static_cast<unsigned char>(~TKO_Image_Is_Named);

    begin_pass();
    put_opcode(tk);
    put(tk, m_position, 3);
    put(tk, format_byte);
    if (format_byte & TKO_Image_Is_Named) {
        put(tk, static_cast<unsigned char>(m_name_length));
        put(tk, m_name, m_name_length);
    }
    put(tk, m_size, 2);
    // Coding comes before the compression byte is put, because it may fall back to None and the
    // byte must name what really follows.
    step([&] {
        if (m_compression != TKO_Compression_None &&
            m_compression != TKO_Compression_Reference && m_compression != m_bytes_format) {
            // An alpha plane left from earlier use would otherwise be sent along with an RGB JPEG,
            // whose coding does not touch area 1.
            m_work_area[1].Used() = 0;
            return compress_image(tk, 0);
        }
        return TK_Normal;
    });
    put(tk, m_compression);
    // The branches below depend on m_compression, which is final only once the coding step has
    // succeeded.
    if (m_pass != TK_Normal)
        return m_pass;
    if (m_compression == TKO_Compression_Reference) {
        put(tk, static_cast<unsigned short>(m_reference_length));
        put(tk, m_reference, m_reference_length);
    } else if (m_compression != TKO_Compression_None) {
        put(tk, static_cast<int>(m_work_area[0].Used()));
        put(tk, m_work_area[0].Buffer(), static_cast<int>(m_work_area[0].Used()));
        TK_Image_Data_Buffer &planes = m_work_area[1];
        if (m_compression == TKO_Compression_JPEG && planes.Used() > 0) {
            // A plane of one byte goes out as flag 0 and that byte. A plane of 40 bytes goes out
            // as flag 1, the length 40 and the 40 bytes.
            put(tk, static_cast<unsigned char>(planes.Used() > 1 ? 1 : 0));
            if (planes.Used() > 1)
                put(tk, static_cast<int>(planes.Used()));
            put(tk, planes.Buffer(), static_cast<int>(planes.Used()));
        }
    } else {
        // Exactly the bytes of the picture are sent, even if more were handed in, since Read works
        // out the same count from size and format.
        put(tk, m_bytes, static_cast<int>(pixel_bytes()));
    }
    if ((format_byte & TKO_Image_Explicit_Size) && target > kExplicitSizeVersion) {
        put(tk, m_explicit_size, 2);
        put(tk, m_explicit_units, 2);
    }
    step([&] { return Tagging(tk) ? Tag(tk, -1) : TK_Normal; });
    return end_pass();
}

// Takes the fields in the order Write puts them and ends with pixels in m_bytes, decoded where
// necessary. Size and format are checked before any pixel memory is taken.
TK_Status TK_Image::Read(BStreamFileToolkit &tk)
{
    if (m_stage < 0)
        return tk.Error();
    begin_pass();
    get(tk, m_position, 3);
    step([&] {
        unsigned char byte = 0;
        TK_Status status = GetData(tk, byte);
        if (status != TK_Normal)
            return status;
        m_format = static_cast<unsigned char>(byte & TKO_Image_Format_Mask);
        m_options = static_cast<unsigned char>(byte & TKO_Image_Options_Mask);
        // argb is handed in only: it is written as rgba, so no stream
        // carries it.
        if (BytesPerPixel(m_format) == 0 || m_format == TKO_Image_ARGB)
            return tk.Error(tk_msg::kBadImageFormat);
        return TK_Normal;
    });
    // The options are valid only after the step above has succeeded, hence the test of m_pass
    // before the bit.
    if (m_pass == TK_Normal && (m_options & TKO_Image_Is_Named)) {
        step([&] {
            unsigned char n = 0;
            TK_Status status = GetData(tk, n);
            if (status != TK_Normal)
                return status;
            std::free(m_name);
            m_name = sized_name(n, m_name_length);
            return m_name != nullptr ? TK_Normal : tk.Error(tk_msg::kRecordMemory);
        });
        get(tk, m_name, m_name_length);
    }
    step([&] {
        TK_Status status = GetData(tk, m_size, 2);
        if (status != TK_Normal)
            return status;
        if (pixel_bytes() < 0)
            return tk.Error(tk_msg::kBadImageSize);
        // What an earlier record left is dropped: old pixels must not pass for new ones, and an
        // old alpha plane would count as coded bytes in the expansion charge.
        release_pixels();
        m_work_area[0].Used() = 0;
        m_work_area[1].Used() = 0;
        return TK_Normal;
    });
    get(tk, m_compression);
    // As in Write, the branches below need a compression byte that has really arrived.
    if (m_pass != TK_Normal)
        return m_pass;
    bool const alpha_format = has_alpha(m_format);
    if (m_compression == TKO_Compression_Reference) {
        step([&] {
            unsigned short n = 0;
            TK_Status status = GetData(tk, n);
            if (status != TK_Normal)
                return status;
            std::free(m_reference);
            m_reference = sized_name(n, m_reference_length);
            return m_reference != nullptr ? TK_Normal : tk.Error(tk_msg::kRecordMemory);
        });
        get(tk, m_reference, m_reference_length);
        // The reference text stays in m_reference; the pixels are the checkerboard placeholder.
        step([&] { return decompress_image(tk, 0); });
    } else if (m_compression != TKO_Compression_None) {
        get_buffer(tk, 0);
        if (m_compression == TKO_Compression_JPEG && alpha_format) {
            get(tk, m_flag);
            // Flag 0 means one alpha value for the whole picture, with no length before it. Any
            // other value means a length and run-length code.
            if (m_pass == TK_Normal && m_flag == 0) {
                step([&] {
                    TK_Image_Data_Buffer &planes = m_work_area[1];
                    if (planes.Size() < 1 && !planes.Resize(1))
                        return tk.Error(tk_msg::kRecordMemory);
                    TK_Status status = GetData(tk, planes.Buffer(), 1);
                    if (status == TK_Normal)
                        planes.Used() = 1;
                    return status;
                });
            } else if (m_pass == TK_Normal) {
                get_buffer(tk, 1);
            }
        }
        // Decoding waits until the colour data and, for alpha formats, the alpha plane are
        // complete.
        step([&] { return decompress_image(tk, 0); });
    } else {
        int const total = static_cast<int>(pixel_bytes());
        get_array(tk, m_bytes, m_bytes_capacity, total);
        // The size is set once all pixels are there, so a partly read picture does not count as a
        // full one.
        if (m_pass == TK_Normal)
            m_bytes_size = total;
    }
    if (m_pass == TK_Normal && (m_options & TKO_Image_Explicit_Size)) {
        get(tk, m_explicit_size, 2);
        get(tk, m_explicit_units, 2);
    }
    return end_pass();
}

/* ---- TK_Thumbnail --------------------------------------------------------------------- */

TK_Thumbnail::~TK_Thumbnail()
{
    std::free(m_bytes);
}

// The size of -1 fails the range test in Write, so an empty thumbnail cannot be sent.
void TK_Thumbnail::Reset()
{
    std::free(m_bytes);
    m_bytes = nullptr;
    m_bytes_size = 0;
    m_size[0] = m_size[1] = -1;
    m_format = TKO_Thumbnail_Invalid;
    BBaseOpcodeHandler::Reset();
}

TK_Status TK_Thumbnail::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Thumbnail>(tk, handler, "TK_Thumbnail");
}

TK_Status TK_Thumbnail::Execute(BStreamFileToolkit &)
{
    return TK_Normal;
}

// Nothing is taken from the key, and the record stays as it was filled through its setters or by
// Read.
TK_Status TK_Thumbnail::Interpret(BStreamFileToolkit &, ID_Key, int)
{
    return TK_Normal;
}

TK_Status TK_Thumbnail::Interpret(BStreamFileToolkit &, ID_Key, char const *)
{
    return TK_Normal;
}

// Keeps its own copy, or zeroed memory when bytes is null; Read uses the latter to make room
// before the pixels arrive. A negative size or lack of memory leaves no pixels and size 0. The old
// pixels are freed first, so bytes must not point into them.
void TK_Thumbnail::SetBytes(int size, unsigned char const *bytes)
{
    std::free(m_bytes);
    m_bytes = nullptr;
    m_bytes_size = 0;
    if (size < 0)
        return;
    m_bytes = static_cast<unsigned char *>(std::calloc(size > 0 ? static_cast<size_t>(size) : 1, 1));
    if (m_bytes == nullptr)
        return;
    m_bytes_size = size;
    if (bytes != nullptr && size > 0)
        std::memcpy(m_bytes, bytes, static_cast<size_t>(size));
}

TK_Status TK_Thumbnail::Write(BStreamFileToolkit &tk)
{
    if (m_stage < 0)
        return tk.Error();
    int const n = bytes_per_pixel() * m_size[0] * m_size[1];
    if (m_stage == 0) {
        if (m_format != TKO_Thumbnail_RGB && m_format != TKO_Thumbnail_RGBA)
            return tk.Error(tk_msg::kInvalidThumbnailFormat);
        if (m_size[0] < 1 || m_size[0] > kThumbnailMax || m_size[1] < 1 || m_size[1] > kThumbnailMax)
            return tk.Error(tk_msg::kInvalidThumbnailSize);
        // More bytes than needed are accepted, and the first n of them are sent.
        if (m_bytes == nullptr || m_bytes_size < n)
            return tk.Error(tk_msg::kInvalidThumbnailSize);
    }
    begin_pass();
    put_opcode(tk);
    put(tk, m_format);
    // Sides from 1 to 255 travel as they are, and 256 & 0xFF gives 0.
    put(tk, static_cast<unsigned char>(m_size[0] & 0xFF));
    put(tk, static_cast<unsigned char>(m_size[1] & 0xFF));
    put(tk, m_bytes, n);
    return end_pass();
}

TK_Status TK_Thumbnail::Read(BStreamFileToolkit &tk)
{
    if (m_stage < 0)
        return tk.Error();
    begin_pass();
    get(tk, m_format);
    step([&] {
        unsigned char size[2] = {0, 0};
        TK_Status status = GetData(tk, size, 2);
        if (status != TK_Normal)
            return status;
        m_size[0] = size[0] == 0 ? kThumbnailMax : size[0];
        m_size[1] = size[1] == 0 ? kThumbnailMax : size[1];
        // The sides come from single bytes and are at most 256, so the buffer can be taken whole
        // here instead of growing as the data arrives.
        SetBytes(bytes_per_pixel() * m_size[0] * m_size[1]);
        return m_bytes != nullptr ? TK_Normal : tk.Error(tk_msg::kRecordMemory);
    });
    // m_bytes and m_bytes_size are set by the step above and are evaluated as the call is made, so
    // the read must wait for that step to succeed.
    if (m_pass == TK_Normal)
        get(tk, m_bytes, m_bytes_size);
    return end_pass();
}
