/*
 * archive_header_layer.cpp - the header layer between minizip and the real
 * file functions of a package archive.
 *
 * When minizip creates a new zip, the layer writes the 92-byte package
 * block first and from then on shows minizip positions that start after
 * it, so every offset stored in the zip counts from byte 92. The shift is
 * kept per open handle, so opening the reading side cannot disturb a
 * writing side that is open at the same time.
 *
 * Reading a plain zip opens unshifted: minizip finds the central directory
 * from the end and takes the bytes in front of the zip data into account
 * itself. minizip's zip64 lookup does not: it follows the locator's offset
 * as if the zip started the file, misses the zip64 end record behind a
 * block, and falls back to the 16-bit counts. So for a zip64 archive the
 * layer measures the bytes in front of the zip data itself and hides them
 * as it hides the block of a package being written.
 */
#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "mdreader/EFileArchive.h"
#include "mdreader/archive_layers.h"

namespace {

// The block in front of the zip data of every package written here.
const uint8_t kPackageHeader[EFileArchive::kHeaderSize] = {
    0x5B, 0x01, 0x00, 0x00,                                     // int32 347
    0x00, 0xBE,                                                 //
    13,                                                         // text length
    '2', '0', '0', '8', '+', ' ', 'a', 'r', 'c', 'h', 'i', 'v', 'e', //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,          // 68 zero bytes
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,          //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,          //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,          //
    0xFF, 0xFF, 0xFF, 0x7F,                                     // int32 0x7FFFFFFF
};

// Zip end structures: the end record (22 bytes and a comment of at most
// 65535), the zip64 locator (20 bytes, just before the end record) and the
// zip64 end record (56 bytes without extensible data, just before the
// locator).
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kLocatorSignature = 0x07064b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint64_t kEndBytes = 22;
constexpr uint64_t kMaxComment = 0xFFFF;
constexpr uint64_t kLocatorBytes = 20;
constexpr uint64_t kZip64EndBytes = 56;

uint32_t get32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint64_t get64(const uint8_t *p)
{
    return static_cast<uint64_t>(get32(p)) | static_cast<uint64_t>(get32(p + 4)) << 32;
}

/* The count of bytes in front of the zip data of a zip64 archive open on
 * handle h: where its zip64 end record really stands less where the locator
 * says it stands. 0 for an archive without zip64 records, for a zip64 end
 * record with extensible data, and whenever the end structures cannot be
 * read; minizip then reads the file as it finds it. Leaves the file
 * positioned at its start. */
ZPOS64_T zip64_prefix(zlib_filefunc64_def &in, voidpf h)
{
    ZPOS64_T prefix = 0;
    do {
        if (in.zseek64_file(in.opaque, h, 0, ZLIB_FILEFUNC_SEEK_END) != 0)
            break;
        const ZPOS64_T size = in.ztell64_file(in.opaque, h);
        if (size == static_cast<ZPOS64_T>(-1) || size < kEndBytes + kLocatorBytes + kZip64EndBytes)
            break;
        // minizip takes the last end signature within the last 65535 bytes.
        const ZPOS64_T window = std::min<ZPOS64_T>(size, kMaxComment + kEndBytes + kLocatorBytes + kZip64EndBytes);
        std::vector<uint8_t> tail(static_cast<size_t>(window));
        const ZPOS64_T base = size - window;
        if (in.zseek64_file(in.opaque, h, base, ZLIB_FILEFUNC_SEEK_SET) != 0 ||
            in.zread_file(in.opaque, h, tail.data(), static_cast<uLong>(window)) != window)
            break;
        size_t end = 0;
        bool found = false;
        for (size_t i = static_cast<size_t>(window) - 4; i + kMaxComment + 4 >= window; --i) {
            if (get32(&tail[i]) == kEndSignature) {
                end = i;
                found = true;
                break;
            }
            if (i == 0)
                break;
        }
        if (!found || end < kLocatorBytes + kZip64EndBytes)
            break;
        const uint8_t *locator = &tail[end - kLocatorBytes];
        const uint8_t *record = locator - kZip64EndBytes;
        if (get32(locator) != kLocatorSignature || get32(record) != kZip64EndSignature ||
            get64(record + 4) != kZip64EndBytes - 12)
            break;
        const ZPOS64_T stated = get64(locator + 8);
        const ZPOS64_T actual = base + static_cast<ZPOS64_T>(record - tail.data());
        if (stated <= actual)
            prefix = actual - stated;
    } while (false);
    in.zseek64_file(in.opaque, h, 0, ZLIB_FILEFUNC_SEEK_SET);
    return prefix;
}

/* One file opened through the layer: the real handle and the number of
 * bytes in front of the zip data that the layer hides from minizip. */
struct LayerHandle {
    voidpf inner;
    ZPOS64_T header_offset;
};

zlib_filefunc64_def &inner_of(voidpf opaque)
{
    return *static_cast<zlib_filefunc64_def *>(opaque);
}

voidpf ZCALLBACK layer_open(voidpf opaque, const void *filename, int mode)
{
    zlib_filefunc64_def &in = inner_of(opaque);
    voidpf h = in.zopen64_file(in.opaque, filename, mode);
    if (!h)
        return nullptr;
    auto *lh = new (std::nothrow) LayerHandle{h, 0};
    if (!lh) {
        in.zclose_file(in.opaque, h);
        return nullptr;
    }
    // Only creation writes the block: reading opens with the read mode,
    // appending with the existing-file flag.
    bool plain_read = (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ;
    if (plain_read) {
        lh->header_offset = zip64_prefix(in, h);
    } else if (!(mode & ZLIB_FILEFUNC_MODE_EXISTING)) {
        if (in.zwrite_file(in.opaque, h, kPackageHeader, sizeof kPackageHeader) != sizeof kPackageHeader) {
            in.zclose_file(in.opaque, h);
            delete lh;
            return nullptr;
        }
        lh->header_offset = sizeof kPackageHeader;
    }
    return lh;
}

uLong ZCALLBACK layer_read(voidpf opaque, voidpf stream, void *buf, uLong size)
{
    zlib_filefunc64_def &in = inner_of(opaque);
    return in.zread_file(in.opaque, static_cast<LayerHandle *>(stream)->inner, buf, size);
}

uLong ZCALLBACK layer_write(voidpf opaque, voidpf stream, const void *buf, uLong size)
{
    zlib_filefunc64_def &in = inner_of(opaque);
    return in.zwrite_file(in.opaque, static_cast<LayerHandle *>(stream)->inner, buf, size);
}

ZPOS64_T ZCALLBACK layer_tell(voidpf opaque, voidpf stream)
{
    zlib_filefunc64_def &in = inner_of(opaque);
    auto *lh = static_cast<LayerHandle *>(stream);
    ZPOS64_T pos = in.ztell64_file(in.opaque, lh->inner);
    if (pos == static_cast<ZPOS64_T>(-1) || pos < lh->header_offset)
        return static_cast<ZPOS64_T>(-1);
    return pos - lh->header_offset;
}

long ZCALLBACK layer_seek(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin)
{
    zlib_filefunc64_def &in = inner_of(opaque);
    auto *lh = static_cast<LayerHandle *>(stream);
    if (origin == ZLIB_FILEFUNC_SEEK_SET)
        offset += lh->header_offset;
    return in.zseek64_file(in.opaque, lh->inner, offset, origin);
}

int ZCALLBACK layer_close(voidpf opaque, voidpf stream)
{
    zlib_filefunc64_def &in = inner_of(opaque);
    auto *lh = static_cast<LayerHandle *>(stream);
    int rc = in.zclose_file(in.opaque, lh->inner);
    delete lh;
    return rc;
}

int ZCALLBACK layer_error(voidpf opaque, voidpf stream)
{
    zlib_filefunc64_def &in = inner_of(opaque);
    return in.zerror_file(in.opaque, static_cast<LayerHandle *>(stream)->inner);
}

} // namespace

namespace mdreader {

void fill_header_layer(zlib_filefunc64_def &layer, zlib_filefunc64_def *inner)
{
    // In the order of minizip's table: open, read, write, tell, seek, close,
    // error, opaque.
    layer = zlib_filefunc64_def{layer_open, layer_read, layer_write, layer_tell, layer_seek, layer_close, layer_error, inner};
}

} // namespace mdreader
