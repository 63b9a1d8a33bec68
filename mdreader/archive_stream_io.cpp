/*
 * archive_stream_io.cpp - the inner minizip file functions of a package
 * archive held in a caller's EStream. The stream is the table's opaque
 * value; it belongs to the caller and is neither moved on open nor
 * released on close.
 */
#include <cstdint>

#include "mdreader/EStream.h"
#include "mdreader/archive_layers.h"

namespace {

// The handle the stream functions give minizip; the stream is the opaque
// value, so the handle only has to be non-null.
char g_stream_handle_tag;

voidpf ZCALLBACK stream_open(voidpf opaque, const void *, int)
{
    return opaque ? &g_stream_handle_tag : nullptr;
}

uLong ZCALLBACK stream_read(voidpf opaque, voidpf, void *buf, uLong size)
{
    int64_t n = static_cast<EStream *>(opaque)->Read(buf, size);
    return n > 0 ? static_cast<uLong>(n) : 0;
}

uLong ZCALLBACK stream_write(voidpf opaque, voidpf, const void *buf, uLong size)
{
    int64_t n = static_cast<EStream *>(opaque)->Write(buf, size);
    return n > 0 ? static_cast<uLong>(n) : 0;
}

ZPOS64_T ZCALLBACK stream_tell(voidpf opaque, voidpf)
{
    uint64_t pos = static_cast<EStream *>(opaque)->Tell();
    return pos == UINT64_MAX ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(pos);
}

long ZCALLBACK stream_seek(voidpf opaque, voidpf, ZPOS64_T offset, int origin)
{
    EStream::Origin o;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        o = EStream::Origin::Set;
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        o = EStream::Origin::Current;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        o = EStream::Origin::End;
        break;
    default:
        return -1;
    }
    if (offset > static_cast<ZPOS64_T>(INT64_MAX))
        return -1;
    return static_cast<EStream *>(opaque)->Seek(static_cast<int64_t>(offset), o) ? 0 : -1;
}

int ZCALLBACK stream_close(voidpf, voidpf)
{
    return 0; // the stream belongs to the caller
}

int ZCALLBACK stream_error(voidpf, voidpf)
{
    return 0;
}

} // namespace

namespace mdreader {

void fill_stream_io(zlib_filefunc64_def &table, EStream *stream)
{
    // In the order of minizip's table: open, read, write, tell, seek, close,
    // error, opaque.
    table = zlib_filefunc64_def{stream_open, stream_read, stream_write, stream_tell, stream_seek, stream_close, stream_error, stream};
}

} // namespace mdreader
