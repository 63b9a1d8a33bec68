/*
 * archive_header_layer.cpp - the header layer between minizip and the real
 * file functions of a package archive.
 *
 * When minizip creates a new zip, the layer writes the 92-byte package
 * block first and from then on shows minizip positions that start after
 * it, so every offset stored in the zip counts from byte 92. The shift is
 * kept per open handle, so opening the reading side cannot disturb a
 * writing side that is open at the same time. Reading opens unshifted:
 * minizip finds the central directory from the end and takes the bytes in
 * front of the zip data into account itself.
 */
#include <cstdint>
#include <new>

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
    if (!plain_read && !(mode & ZLIB_FILEFUNC_MODE_EXISTING)) {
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
    layer.zopen64_file = layer_open;
    layer.zread_file = layer_read;
    layer.zwrite_file = layer_write;
    layer.ztell64_file = layer_tell;
    layer.zseek64_file = layer_seek;
    layer.zclose_file = layer_close;
    layer.zerror_file = layer_error;
    layer.opaque = inner;
}

} // namespace mdreader
