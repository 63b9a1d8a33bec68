/*
 * opengl_dds.cpp - reading DDS files for the material shaders, their
 * vertical flip, the upload of a face, and the blur of environment cubes.
 */
#include "opengl/opengl_dds.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/base/named_files.h"
#include "platform/gl/gl.h"

namespace {

// load_bytes refuses anything shorter than this, so its fixed header offsets stay inside the
// buffer, and the first level's data starts right behind these bytes.
constexpr size_t HEADER_BYTES = 4 + 124;

// Builds the value byte by byte, lowest first, so the result depends neither on the host's byte
// order nor on the alignment of p. The caller must have four readable bytes there.
uint32_t read_u32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The code's characters go through the same byte order as the header field, so a match means the
// same four bytes in file order. code needs at least four characters.
bool is_fourcc(uint32_t value, const char *code)
{
    return value == read_u32(reinterpret_cast<const uint8_t *>(code));
}

/* Bytes a compressed block holds for a format (8 for DXT1, else 16). */
size_t block_bytes(uint32_t format)
{
    return format == GL_COMPRESSED_RGBA_S3TC_DXT1_EXT ? 8 : 16;
}

/* Bytes of one slice of a level as the file stores it. */
uint64_t slice_bytes(int32_t width, int32_t height, const DDSImage &image)
{
    // A partly covered block is stored whole, so both sides round up: a 5 x 3 DXT1 level takes 2 x
    // 1 blocks of 8 bytes, 16 in all, and a 1 x 1 level still takes one block.
    if (image.compressed)
        return uint64_t((width + 3) / 4) * uint64_t((height + 3) / 4) * block_bytes(image.format);
    return uint64_t(width) * uint64_t(height) * uint64_t(image.components);
}

/* Where the reader stands in the file's bytes. */
struct byte_reader {
    // Borrowed from the caller of load_bytes; each level copies its share out.
    const uint8_t *bytes;
    size_t size;
    size_t offset = 0;

    // Cannot wrap, because read_level moves offset only by an amount it has already compared with
    // left().
    size_t left() const { return size - offset; }
};

// One value per thread, so loads on different threads do not disturb each other. load_bytes sets
// it to 0 and read_level raises it.
thread_local size_t t_largest_level = 0;

/* Reads one level: false when the file holds fewer bytes than it needs. */
bool read_level(byte_reader &in, DDSSurface &level, int32_t width, int32_t height, int32_t depth,
                const DDSImage &image)
{
    // Worked out in 64 bits: at the caps, 16384 x 16384 x 2048 texels of 4 bytes make 2^41 bytes.
    // The comparison with left() comes before create(), so a size the file cannot back is never
    // allocated and the later casts to size_t lose nothing.
    const uint64_t bytes = slice_bytes(width, height, image) * uint64_t(depth);
    if (bytes == 0 || bytes > in.left())
        return false;
    t_largest_level = std::max(t_largest_level, size_t(bytes));
    level.create(width, height, depth, size_t(bytes));
    std::memcpy(level.data(), in.bytes + in.offset, size_t(bytes));
    in.offset += size_t(bytes);
    return true;
}

/* Uncompressed rows whose byte length is not a multiple of 4 are laid out
 * again with the padded pitch GL's default unpack alignment reads. */
void pad_rows(DDSSurface &level, int32_t components)
{
    // With 3 components and a width of 5, a row of 15 bytes gets a pitch of 16. At a width of 4,
    // the 12 bytes are already a multiple of 4 and the level stays as it is.
    const size_t row = size_t(level.width()) * size_t(components);
    const size_t pitch = (row + 3) & ~size_t(3);
    if (row == pitch)
        return;
    const size_t rows = size_t(level.height()) * size_t(level.depth());
    DDSSurface padded(level.width(), level.height(), level.depth(), pitch * rows);
    for (size_t r = 0; r < rows; ++r)
        std::memcpy(padded.data() + r * pitch, level.data() + r * row, row);
    // level may be the base part of a DDSTexture. The assignment goes through DDSSurface, so it
    // replaces the sizes and pixels and leaves the mipmaps alone.
    level = std::move(padded);
}

/* ---- flipping compressed blocks ---- */

/* Reverses the first n pixel rows of a block's 2-bit colour indices. */
void flip_color_rows(uint8_t *block, int32_t n)
{
    uint8_t *rows = block;  // index bytes: one per pixel row
    // Four pixels of 2 bits fill one byte, so a pixel row moves as a byte. With n = 3, rows 0 and
    // 2 change places and row 1 stays; with n = 1 nothing moves.
    for (int32_t i = 0; i < n / 2; ++i)
        std::swap(rows[i], rows[n - 1 - i]);
}

// The first 4 bytes are the block's two end colours, which serve all its rows, so just the index
// bytes behind them move.
void flip_dxt1_block(uint8_t *block, int32_t n)
{
    flip_color_rows(block + 4, n);
}

void flip_dxt3_block(uint8_t *block, int32_t n)
{
    // The alpha values take the first 8 bytes at 4 bits a pixel, two bytes per row, so rows change
    // places as byte pairs. The colour part follows at byte 8, with its indices at byte 12.
    for (int32_t i = 0; i < n / 2; ++i) {
        std::swap(block[2 * i], block[2 * (n - 1 - i)]);
        std::swap(block[2 * i + 1], block[2 * (n - 1 - i) + 1]);
    }
    flip_color_rows(block + 12, n);
}

// Bytes 0 and 1 are the alpha end values and stay. A row of 12 bits does not end on a byte
// boundary (row 1 begins in the middle of byte 3), so the indices are unpacked into one integer,
// reordered by row and packed again.
void flip_dxt5_block(uint8_t *block, int32_t n)
{
    uint64_t bits = 0;  // 48 bits of 3-bit alpha indices, 12 per pixel row
    for (int32_t i = 0; i < 6; ++i)
        bits |= uint64_t(block[2 + i]) << (8 * i);
    uint64_t row[4];
    for (int32_t i = 0; i < 4; ++i)
        row[i] = (bits >> (12 * i)) & 0xFFF;
    // The rows from n on keep their place: with n = 2, rows 0 and 1 are exchanged while 2 and 3 go
    // back as they were.
    for (int32_t i = 0; i < n / 2; ++i)
        std::swap(row[i], row[n - 1 - i]);
    bits = 0;
    for (int32_t i = 0; i < 4; ++i)
        bits |= row[i] << (12 * i);
    for (int32_t i = 0; i < 6; ++i)
        block[2 + i] = uint8_t(bits >> (8 * i));
    flip_color_rows(block + 12, n);
}

// Whatever is neither DXT1 nor DXT3 is handled as DXT5, the one other compressed format that
// load_bytes sets.
void flip_block(uint8_t *block, uint32_t format, int32_t n)
{
    if (format == GL_COMPRESSED_RGBA_S3TC_DXT1_EXT)
        flip_dxt1_block(block, n);
    else if (format == GL_COMPRESSED_RGBA_S3TC_DXT3_EXT)
        flip_dxt3_block(block, n);
    else
        flip_dxt5_block(block, n);
}

void flip_compressed(DDSSurface &level, uint32_t format)
{
    const size_t bytes = block_bytes(format);
    const size_t xblocks = size_t((level.width() + 3) / 4);
    const size_t row = xblocks * bytes;
    // Rounded up like slice_bytes, so that each slice is found where the file's layout put it.
    const size_t slice = row * size_t((level.height() + 3) / 4);
    for (int32_t s = 0; s < level.depth(); ++s) {
        uint8_t *base = level.data() + size_t(s) * slice;
        if (level.height() < 4) {
            // One block row with fewer than four pixel rows: reverse those.
            for (size_t x = 0; x < xblocks; ++x)
                flip_block(base + x * bytes, format, level.height());
            continue;
        }
        // Turning the level over takes two steps: the pixel rows inside each block, and the order
        // of the block rows. A height of 16 gives 4 block rows, exchanged as 0 with 3 and 1 with
        // 2.
        const int32_t yblocks = level.height() / 4;
        for (int32_t j = 0; j < yblocks / 2; ++j) {
            uint8_t *top = base + size_t(j) * row;
            uint8_t *bottom = base + size_t(yblocks - 1 - j) * row;
            for (size_t x = 0; x < xblocks; ++x) {
                flip_block(top + x * bytes, format, 4);
                flip_block(bottom + x * bytes, format, 4);
            }
            std::swap_ranges(top, top + row, bottom);
        }
        // With an odd number of block rows the middle one keeps its place, but its pixels must
        // still be reversed. A level 4 pixels high consists of this row alone.
        if (yblocks % 2) {
            uint8_t *middle = base + size_t(yblocks / 2) * row;
            for (size_t x = 0; x < xblocks; ++x)
                flip_block(middle + x * bytes, format, 4);
        }
    }
}

using compressed_upload = PFNGLCOMPRESSEDTEXIMAGE2DARBPROC;
std::atomic<compressed_upload> g_compressed_upload{nullptr};

compressed_upload compressed_upload_entry()
{
    // Threads that arrive together may each look the entry up and store what they found. A failed
    // lookup is not stored, so the next compressed upload tries again.
    compressed_upload entry = g_compressed_upload.load(std::memory_order_acquire);
    if (!entry) {
        entry = reinterpret_cast<compressed_upload>(platform::gl::get_proc_address("glCompressedTexImage2DARB"));
        if (entry)
            g_compressed_upload.store(entry, std::memory_order_release);
    }
    return entry;
}

} // namespace

size_t dds_largest_level_bytes()
{
    return t_largest_level;
}

/* ---- surfaces ---- */

DDSSurface::DDSSurface(int32_t width, int32_t height, int32_t depth, size_t size)
{
    create(width, height, depth, size);
}

DDSSurface::DDSSurface(const DDSSurface &other)
{
    *this = other;
}

DDSSurface &DDSSurface::operator=(const DDSSurface &other)
{
    // Without this test, create() would drop the very pixels that are about to be copied.
    if (this == &other)
        return *this;
    create(other.width_, other.height_, other.depth_, other.size_);
    if (size_)
        std::memcpy(pixels_.get(), other.pixels_.get(), size_);
    return *this;
}

void DDSSurface::create(int32_t width, int32_t height, int32_t depth, size_t size)
{
    width_ = width;
    height_ = height;
    depth_ = depth;
    size_ = size;
    // The size is taken as given and not compared with the dimensions. A size of 0 leaves a null
    // pointer, which flip_dds_surface takes as nothing to do.
    pixels_.reset(size ? new uint8_t[size]() : nullptr);
}

void DDSSurface::clear()
{
    create(0, 0, 0, 0);
}

/* ---- flipping ---- */

void flip_dds_surface(DDSSurface &surface, uint32_t format, bool compressed)
{
    // Also keeps the divisions by depth and height below away from zero.
    if (!surface.data() || surface.height() <= 0 || surface.depth() <= 0)
        return;
    if (compressed) {
        flip_compressed(surface, format);
        return;
    }
    // The row length comes from the bytes held and not from the width, so tight and padded rows
    // both work: a single slice of 64 bytes and 4 rows gives 16 bytes a row, padding included.
    const size_t slice = surface.size() / size_t(surface.depth());
    const size_t row = slice / size_t(surface.height());
    for (int32_t s = 0; s < surface.depth(); ++s) {
        uint8_t *base = surface.data() + size_t(s) * slice;
        for (int32_t i = 0; i < surface.height() / 2; ++i)
            std::swap_ranges(base + size_t(i) * row, base + size_t(i + 1) * row,
                             base + size_t(surface.height() - 1 - i) * row);
    }
}

/* ---- the image ---- */

void DDSImage::clear()
{
    // Each load starts here, so an object can be used again, and valid stays false until
    // load_bytes reaches its end.
    format = 0;
    components = 0;
    compressed = cubemap = volume = valid = false;
    faces.clear();
}

bool DDSImage::load(const std::string &path, bool flip)
{
    clear();
    // Only a regular file is read, and never waited on.
    FILE *file = platform::files::open_stream_to_read(path);
    if (!file)
        return false;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    bool ok = true;
    for (;;) {
        // A short read does not end the loop, only a read of nothing does; ferror then tells a
        // read error from the end of the file.
        const size_t got = std::fread(chunk, 1, sizeof chunk, file);
        if (got == 0)
            break;
        // Tested before the chunk is added, so the buffer never holds more than the cap. A file of
        // exactly that size is still accepted.
        if (bytes.size() + got > DDS_MAX_FILE_BYTES) {
            ok = false;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    if (std::ferror(file))
        ok = false;
    std::fclose(file);
    return ok && load_bytes(bytes.data(), bytes.size(), flip);
}

bool DDSImage::load_bytes(const uint8_t *bytes, size_t size, bool flip)
{
    clear();
    t_largest_level = 0;
    if (!bytes || size < HEADER_BYTES || std::memcmp(bytes, "DDS ", 4) != 0)
        return false;
    // The offsets below count from here, 4 bytes into the file: the width at d + 12 is at byte 16.
    const uint8_t *d = bytes + 4;  // the surface description
    const uint32_t height = read_u32(d + 8);
    const uint32_t width = read_u32(d + 12);
    const uint32_t file_depth = read_u32(d + 20);
    const uint32_t mip_count = read_u32(d + 24);
    const uint32_t pf_flags = read_u32(d + 76);
    const uint32_t fourcc = read_u32(d + 80);
    const uint32_t bit_count = read_u32(d + 84);
    const uint32_t caps2 = read_u32(d + 108);

    cubemap = (caps2 & 0x200) != 0;
    volume = (caps2 & 0x200000) != 0 && file_depth > 0;

    // A compressed format is chosen by its four-character code alone, an uncompressed one by an
    // exact pair of flags and bit count. Other combinations are refused before any level is read.
    if (pf_flags & 0x4) {
        if (is_fourcc(fourcc, "DXT1"))
            format = GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, components = 3;
        else if (is_fourcc(fourcc, "DXT3"))
            format = GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, components = 4;
        else if (is_fourcc(fourcc, "DXT5"))
            format = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, components = 4;
        else
            return false;
        compressed = true;
    } else if ((pf_flags == 0x41 || pf_flags == 0x40) && bit_count == 32) {
        format = GL_BGRA_EXT, components = 4;
    } else if (pf_flags == 0x40 && bit_count == 24) {
        format = GL_BGR_EXT, components = 3;
    } else if (pf_flags == 0x20000 && bit_count == 8) {
        format = GL_LUMINANCE, components = 1;
    } else {
        return false;
    }

    // Sizes the header declares are only believed within the caps; every
    // level is then checked against what the file really holds.
    if (width == 0 || height == 0 || width > uint32_t(DDS_MAX_SIDE) || height > uint32_t(DDS_MAX_SIDE) ||
        file_depth > uint32_t(DDS_MAX_DEPTH))
        return false;
    const int32_t w0 = int32_t(width), h0 = int32_t(height);
    // A depth field of 0 counts as one slice, so the size and chain arithmetic needs no separate
    // 2D case.
    const int32_t depth0 = std::max<int32_t>(1, int32_t(file_depth));
    int32_t chain = 1;  // levels down to 1 x 1 x 1
    // The longest side decides: 256 x 64 x 1 goes 256, 128, 64 and so on down to 1, which makes 9
    // levels.
    for (int32_t side = std::max({w0, h0, depth0}); side > 1; side /= 2)
        ++chain;
    // The header's count includes the base level, so 0 and 1 both mean no further levels. For a
    // chain of 9, a count of 9 leaves 8 extra levels and passes, while 10 leaves 9 and is refused.
    const uint32_t extra_levels = mip_count == 0 ? 0 : mip_count - 1;
    if (extra_levels >= uint32_t(chain))
        return false;

    // Cube faces keep their tight rows, because blur_cube_level finds a texel at (y * n + x) * 3.
    const bool relay_rows = !compressed && !cubemap && !volume;
    byte_reader in{bytes, size, HEADER_BYTES};
    const int32_t face_count = cubemap ? 6 : 1;
    faces.reserve(size_t(face_count));
    // One reader runs through the whole file: a face's base level, its mip levels, then the next
    // face. When the bytes run out, faces may already hold some entries, but valid is still false
    // and upload_face and blur_cube_level turn the image away.
    for (int32_t f = 0; f < face_count; ++f) {
        DDSTexture face;
        if (!read_level(in, face, w0, h0, depth0, *this))
            return false;
        if (relay_rows)
            pad_rows(face, components);
        if (flip)
            flip_dds_surface(face, format, compressed);
        int32_t w = w0, h = h0, dp = depth0;
        for (uint32_t i = 0; i < extra_levels; ++i) {
            // Each side halves on its own, rounding down, and stops at 1: 8 x 2 is followed by 4 x
            // 1, 2 x 1 and 1 x 1.
            w = std::max(1, w / 2);
            h = std::max(1, h / 2);
            dp = std::max(1, dp / 2);
            DDSSurface level;
            if (!read_level(in, level, w, h, dp, *this))
                return false;
            if (relay_rows)
                pad_rows(level, components);
            if (flip)
                flip_dds_surface(level, format, compressed);
            face.mipmaps.push_back(std::move(level));
        }
        faces.push_back(std::move(face));
    }
    // Turning a cube upside down also exchanges its top and bottom, so +Y and -Y trade places in
    // addition to the flip of their rows.
    if (cubemap && flip)
        std::swap(faces[2], faces[3]);
    valid = true;
    return true;
}

bool DDSImage::upload_face(int32_t face, uint32_t target) const
{
    if (!valid || face < 0 || size_t(face) >= faces.size())
        return false;
    const DDSTexture &base = faces[size_t(face)];
    auto send = [&](const DDSSurface &level, int32_t index, compressed_upload entry) {
        if (compressed)
            entry(target, index, format, level.width(), level.height(), 0, GLsizei(level.size()), level.data());
        else
            glTexImage2D(target, index, components, level.width(), level.height(), 0, format, GL_UNSIGNED_BYTE,
                         level.data());
    };
    // The entry is fetched before anything is sent, so when it is missing the texture keeps its
    // old contents. For uncompressed images it stays null and send does not use it.
    compressed_upload entry = nullptr;
    if (compressed && !(entry = compressed_upload_entry()))
        return false;
    // The levels go to the texture currently bound for target, so the caller binds it first.
    send(base, 0, entry);
    for (size_t i = 0; i < base.mipmaps.size(); ++i)
        send(base.mipmaps[i], int32_t(i + 1), entry);
    return true;
}

/* ---- blurring ---- */

void box_blur(DDSSurface &dest, const DDSSurface &source, int32_t radius)
{
    const int32_t w = source.width(), h = source.height();
    // A surface with too few bytes for w x h RGB texels is copied unfiltered. Otherwise just the
    // first slice is read and the result has a depth of 1.
    if (w <= 0 || h <= 0 || source.size() < size_t(w) * size_t(h) * 3) {
        dest = source;
        return;
    }
    DDSSurface rows(w, h, 1, size_t(w) * size_t(h) * 3);
    // dest must be another surface than source: create() drops its pixels before the first pass
    // reads source.
    dest.create(w, h, 1, size_t(w) * size_t(h) * 3);
    const int32_t r = std::max(0, radius);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t c = 0; c < 3; ++c) {
                // The window shrinks at an edge and the divisor with it: at x = 0 with r = 2 and w
                // = 8, columns 0 to 2 are summed and divided by 3. The quotient is rounded down.
                const int32_t lo = std::max(0, x - r), hi = std::min(w - 1, x + r);
                uint32_t sum = 0;
                for (int32_t k = lo; k <= hi; ++k)
                    sum += source.data()[(size_t(y) * size_t(w) + size_t(k)) * 3 + size_t(c)];
                rows.data()[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(c)] = uint8_t(sum / uint32_t(hi - lo + 1));
            }
    // Reads the row averages and not source, so the two passes together cover the whole square
    // window with far fewer reads than summing it for each texel.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t c = 0; c < 3; ++c) {
                const int32_t lo = std::max(0, y - r), hi = std::min(h - 1, y + r);
                uint32_t sum = 0;
                for (int32_t k = lo; k <= hi; ++k)
                    sum += rows.data()[(size_t(k) * size_t(w) + size_t(x)) * 3 + size_t(c)];
                dest.data()[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(c)] = uint8_t(sum / uint32_t(hi - lo + 1));
            }
}

namespace {

/* The direction of face coordinates (sc, tc) on a face, GL's cube layout. */
void face_direction(int32_t face, double sc, double tc, double dir[3])
{
    // One component is always 1 or -1, so direction_face never divides by less than 1. sc and tc
    // may lie outside -1 to 1; the direction then points past the face's edge.
    switch (face) {
    case 0: dir[0] = 1, dir[1] = -tc, dir[2] = -sc; break;
    case 1: dir[0] = -1, dir[1] = -tc, dir[2] = sc; break;
    case 2: dir[0] = sc, dir[1] = 1, dir[2] = tc; break;
    case 3: dir[0] = sc, dir[1] = -1, dir[2] = -tc; break;
    case 4: dir[0] = sc, dir[1] = -tc, dir[2] = 1; break;
    default: dir[0] = -sc, dir[1] = -tc, dir[2] = -1; break;
    }
}

/* The face a direction falls on and its coordinates there. */
int32_t direction_face(const double dir[3], double &sc, double &tc)
{
    // The longest axis picks the face, and dividing by its length undoes face_direction. On a tie
    // x wins over y and y over z, so a direction on an edge or corner still gets exactly one face.
    const double ax = std::fabs(dir[0]), ay = std::fabs(dir[1]), az = std::fabs(dir[2]);
    if (ax >= ay && ax >= az) {
        sc = (dir[0] > 0 ? -dir[2] : dir[2]) / ax;
        tc = -dir[1] / ax;
        return dir[0] > 0 ? 0 : 1;
    }
    if (ay >= az) {
        sc = dir[0] / ay;
        tc = (dir[1] > 0 ? dir[2] : -dir[2]) / ay;
        return dir[1] > 0 ? 2 : 3;
    }
    sc = (dir[2] > 0 ? dir[0] : -dir[0]) / az;
    tc = -dir[1] / az;
    return dir[2] > 0 ? 4 : 5;
}

// Returns null for a level the face does not have, which blur_cube_level tests for. The pointer
// refers into image.faces and lasts only while that vector and the mipmaps stay unchanged.
DDSSurface *cube_level(DDSImage &image, int32_t face, int32_t level)
{
    DDSTexture &t = image.faces[size_t(face)];
    if (level == 0)
        return &t;
    if (level - 1 < int32_t(t.mipmaps.size()))
        return &t.mipmaps[size_t(level - 1)];
    return nullptr;
}

} // namespace

void blur_cube_level(int32_t radius, DDSImage &image, int32_t level)
{
    if (!image.valid || !image.cubemap || image.compressed || image.components != 3 || image.faces.size() != 6 ||
        radius <= 0 || level < 0)
        return;
    // All six faces are checked before a pixel is written, so a mismatch leaves the image as it
    // was.
    DDSSurface *levels[6];
    for (int32_t f = 0; f < 6; ++f) {
        levels[f] = cube_level(image, f, level);
        if (!levels[f] || levels[f]->width() != levels[0]->width() || levels[f]->width() != levels[f]->height() ||
            levels[f]->depth() != 1 || levels[f]->size() < size_t(levels[f]->width()) * size_t(levels[f]->width()) * 3)
            return;
    }
    const int32_t n = levels[0]->width();
    const int32_t r = std::min(radius, n);  // a border wider than a face wraps nowhere sensible
    const int32_t side = n + 2 * r;
    std::vector<DDSSurface> blurred(6);
    for (int32_t f = 0; f < 6; ++f) {
        DDSSurface padded(side, side, 1, size_t(side) * size_t(side) * 3);
        for (int32_t j = 0; j < side; ++j)
            for (int32_t i = 0; i < side; ++i) {
                // Texel centres, with the face itself at r to r + n - 1. With n = 4 and r = 1 on
                // face 4, i = 0 and j = 1 give sc = -1.25 and tc = -0.75, so the direction is
                // (-1.25, 0.75, 1). That falls on face 1 at 0.8 and -0.6, which is its texel x =
                // 3, y = 0.
                const double sc = (i - r + 0.5) / n * 2 - 1, tc = (j - r + 0.5) / n * 2 - 1;
                double dir[3], s2, t2;
                face_direction(f, sc, tc, dir);
                const int32_t g = direction_face(dir, s2, t2);
                const int32_t x = std::clamp(int32_t(std::floor((s2 + 1) / 2 * n)), 0, n - 1);
                const int32_t y = std::clamp(int32_t(std::floor((t2 + 1) / 2 * n)), 0, n - 1);
                std::memcpy(padded.data() + (size_t(j) * size_t(side) + size_t(i)) * 3,
                            levels[g]->data() + (size_t(y) * size_t(n) + size_t(x)) * 3, 3);
            }
        // The border is as wide as the radius, so the window of a texel that is kept lies wholly
        // inside the padded square and is not clipped at the seam.
        box_blur(blurred[size_t(f)], padded, r);
    }
    // Written back only after all six are blurred; otherwise later faces would take their borders
    // from neighbours already blurred.
    for (int32_t f = 0; f < 6; ++f)
        for (int32_t y = 0; y < n; ++y)
            std::memcpy(levels[f]->data() + size_t(y) * size_t(n) * 3,
                        blurred[size_t(f)].data() + (size_t(y + r) * size_t(side) + size_t(r)) * 3, size_t(n) * 3);
}
