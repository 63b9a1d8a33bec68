/*
 * archive_path_io.cpp - the inner minizip file functions of a package
 * archive named by a path: stdio on the UTF-8 path, with 64-bit positions.
 */
#include <cstdio>
#include <unistd.h>

#include "mdreader/archive_layers.h"
#include "platform/base/regular_file.h"

namespace {

voidpf ZCALLBACK file_open(voidpf, const void *filename, int mode)
{
    const char *how = nullptr;
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ)
        how = "rb";
    else if (mode & ZLIB_FILEFUNC_MODE_EXISTING)
        how = "r+b";
    else if (mode & ZLIB_FILEFUNC_MODE_CREATE)
        how = "wb";
    const char *name = static_cast<const char *>(filename);
    if (!how || !name || !*name)
        return nullptr;
    if (how[0] == 'r' && how[1] == 'b') {
        // A package read is of a regular file only: a FIFO named as the
        // package is refused at once instead of waiting for a writer.
        int const fd = platform::open_regular_file(name);
        if (fd < 0)
            return nullptr;
        FILE *file = ::fdopen(fd, "rb");
        if (!file)
            ::close(fd);
        return file;
    }
    return std::fopen(name, how);
}

uLong ZCALLBACK file_read(voidpf, voidpf stream, void *buf, uLong size)
{
    return static_cast<uLong>(std::fread(buf, 1, size, static_cast<FILE *>(stream)));
}

uLong ZCALLBACK file_write(voidpf, voidpf stream, const void *buf, uLong size)
{
    return static_cast<uLong>(std::fwrite(buf, 1, size, static_cast<FILE *>(stream)));
}

ZPOS64_T ZCALLBACK file_tell(voidpf, voidpf stream)
{
    off_t pos = ftello(static_cast<FILE *>(stream));
    return pos < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(pos);
}

long ZCALLBACK file_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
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
    return fseeko(static_cast<FILE *>(stream), static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

int ZCALLBACK file_close(voidpf, voidpf stream)
{
    // The close flushes the last buffered writes; its failure is the
    // archive's failure.
    return std::fclose(static_cast<FILE *>(stream));
}

int ZCALLBACK file_error(voidpf, voidpf stream)
{
    return std::ferror(static_cast<FILE *>(stream));
}

} // namespace

namespace mdreader {

void fill_path_io(zlib_filefunc64_def &table)
{
    // In the order of minizip's table: open, read, write, tell, seek, close,
    // error, opaque.
    table = zlib_filefunc64_def{file_open, file_read, file_write, file_tell, file_seek, file_close, file_error, nullptr};
}

} // namespace mdreader
