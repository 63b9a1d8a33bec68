/*
 * archive_path_io.cpp - the inner minizip file functions of a package
 * archive named by a path, all of them through the file module: a package
 * is read from a regular file opened to read (a pipe is never waited on),
 * and written through a replacement of the file, so that the old package
 * stays whole until the new one is complete and in place.
 */
#include <cstdio>
#include <memory>
#include <new>

#include "mdreader/archive_layers.h"
#include "platform/base/named_files.h"

namespace {

/* One file minizip opened through the table. A package being written has
 * its replacement; every write, seek and tell that fails marks the handle,
 * and a marked handle is never put in place. */
struct PathHandle {
    FILE *fp = nullptr;
    std::unique_ptr<platform::files::Replacement> replacement; // writing only
    bool failed = false;
    bool wrote = false; // written since the furthest position was last taken
    off_t end = 0;      // the furthest position a write reached
};

/* Takes the position a write left as the furthest, when writes came since
 * the last time; false when the position cannot be taken. */
bool note_end(PathHandle &h)
{
    if (!h.wrote)
        return true;
    off_t const pos = ftello(h.fp);
    if (pos < 0)
        return false;
    if (pos > h.end)
        h.end = pos;
    h.wrote = false;
    return true;
}

voidpf ZCALLBACK file_open(voidpf, const void *filename, int mode)
{
    const char *name = static_cast<const char *>(filename);
    if (!name || !*name)
        return nullptr;
    bool const read = (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ;
    // Adding to an existing package in place would leave it half written on
    // a failure; no caller asks for it, so it is refused.
    if (!read && !(mode & ZLIB_FILEFUNC_MODE_CREATE))
        return nullptr;
    auto *h = new (std::nothrow) PathHandle;
    if (!h)
        return nullptr;
    if (read) {
        h->fp = platform::files::open_stream_to_read(name);
    } else {
        h->replacement.reset(new (std::nothrow) platform::files::Replacement);
        if (h->replacement)
            h->fp = h->replacement->open(name);
    }
    if (!h->fp) {
        delete h;
        return nullptr;
    }
    return h;
}

uLong ZCALLBACK file_read(voidpf, voidpf stream, void *buf, uLong size)
{
    auto *h = static_cast<PathHandle *>(stream);
    return static_cast<uLong>(std::fread(buf, 1, size, h->fp));
}

uLong ZCALLBACK file_write(voidpf, voidpf stream, const void *buf, uLong size)
{
    auto *h = static_cast<PathHandle *>(stream);
    size_t const n = std::fwrite(buf, 1, size, h->fp);
    h->wrote = true;
    if (n != size)
        h->failed = true;
    return static_cast<uLong>(n);
}

ZPOS64_T ZCALLBACK file_tell(voidpf, voidpf stream)
{
    auto *h = static_cast<PathHandle *>(stream);
    off_t pos = ftello(h->fp);
    if (pos < 0) {
        h->failed = true;
        return static_cast<ZPOS64_T>(-1);
    }
    return static_cast<ZPOS64_T>(pos);
}

long ZCALLBACK file_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto *h = static_cast<PathHandle *>(stream);
    int whence;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        whence = SEEK_SET;
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        whence = SEEK_CUR;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        whence = SEEK_END;
        break;
    default:
        return -1;
    }
    // minizip seeks back to complete an entry's local header; where the
    // package ends is taken before, so that the close can return there.
    if (h->replacement && !note_end(*h)) {
        h->failed = true;
        return -1;
    }
    if (fseeko(h->fp, static_cast<off_t>(offset), whence) != 0) {
        h->failed = true;
        return -1;
    }
    return 0;
}

int ZCALLBACK file_close(voidpf opaque, voidpf stream)
{
    std::unique_ptr<PathHandle> h(static_cast<PathHandle *>(stream));
    if (!h->replacement)
        return std::fclose(h->fp) == 0 ? 0 : EOF;
    auto const *state = static_cast<const mdreader::PathIoState *>(opaque);
    // A package written in place is cut where its stream stands: the stream
    // goes back to the package's end first, after minizip's last seek.
    bool keep = state && state->commit && !h->failed && !std::ferror(h->fp) && note_end(*h);
    if (keep && ftello(h->fp) != h->end)
        keep = fseeko(h->fp, h->end, SEEK_SET) == 0;
    if (keep)
        return h->replacement->commit() ? 0 : EOF;
    h->replacement->abandon();
    return EOF;
}

int ZCALLBACK file_error(voidpf, voidpf stream)
{
    auto *h = static_cast<PathHandle *>(stream);
    return h->failed || std::ferror(h->fp);
}

} // namespace

namespace mdreader {

void fill_path_io(zlib_filefunc64_def &table, PathIoState *state)
{
    // In the order of minizip's table: open, read, write, tell, seek, close,
    // error, opaque.
    table = zlib_filefunc64_def{file_open, file_read, file_write, file_tell, file_seek, file_close, file_error, state};
}

} // namespace mdreader
