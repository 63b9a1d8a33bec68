/*
 * EStream.h - byte streams with 64-bit positions, the reader's way of
 * handing over a document that is not a named file.
 *
 * EStream is the interface the package archive and the readers work
 * through: read, write and seek, each reporting failure in its result.
 * EMemoryStream keeps the bytes in memory; EFileStream reads and writes a
 * file by path through the file module: it reads regular files only, never
 * waiting on a pipe, and writes a file whole, putting it in place of the
 * old one at Close. Neither throws.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "graphics/manager/EString.h"
#include "platform/base/export.h"

namespace platform::files {
class Replacement;
}

class MDREADER_EXPORT EStream {
public:
    enum class Origin {
        Set = 0,     // from the start
        Current = 1, // from the current position
        End = 2,     // from the end
    };

    virtual ~EStream();

    /* Reads up to n bytes at the current position into buffer and moves
     * past them. Answers the number of bytes read (0 at the end) or -1 on
     * an error. */
    virtual int64_t Read(void *buffer, size_t n) = 0;

    /* Writes n bytes at the current position (extending the stream when it
     * reaches past the end) and moves past them. Answers the number of
     * bytes written or -1 on an error. */
    virtual int64_t Write(const void *data, size_t n) = 0;

    /* Moves the current position to offset from origin. A position beyond
     * the end is allowed (a later write fills the gap with zero bytes); one
     * before the start is refused. Answers true on success and stores the
     * new position in *position when position is not null. */
    virtual bool Seek(int64_t offset, Origin origin, uint64_t *position = nullptr) = 0;

    /* The current position, or UINT64_MAX when it cannot be taken. */
    uint64_t Tell();
};

class MDREADER_EXPORT EMemoryStream : public EStream {
public:
    /* An empty stream positioned at 0. */
    EMemoryStream();
    /* A stream over a copy of the given bytes, positioned at 0. */
    explicit EMemoryStream(std::vector<uint8_t> bytes);
    EMemoryStream(const void *data, size_t size);
    ~EMemoryStream() override;

    int64_t Read(void *buffer, size_t n) override;
    int64_t Write(const void *data, size_t n) override;
    bool Seek(int64_t offset, Origin origin, uint64_t *position = nullptr) override;

    /* The stream's bytes. */
    const std::vector<uint8_t> &GetData() const { return m_Data; }

private:
    std::vector<uint8_t> m_Data;
    uint64_t m_Position = 0;
};

class MDREADER_EXPORT EFileStream : public EStream {
public:
    enum class Mode {
        Read,      // an existing regular file, read only
        ReadWrite, // an existing regular file, read and write; replaced at Close
        Create,    // a new file (replacing an existing one at Close), read and write
    };

    /* Largest file that ReadWrite opens: its bytes are read whole, under the
     * file's lock, to start the stream. */
    static constexpr uint64_t kMaxReadWriteBytes = uint64_t(256) << 20;

    EFileStream();
    /* Closes a file opened to read; a file being written (Create,
     * ReadWrite) is abandoned: the file at the path stays as it was. */
    ~EFileStream() override;
    EFileStream(const EFileStream &) = delete;
    EFileStream &operator=(const EFileStream &) = delete;

    /* Opens the file at path (UTF-8) in the given mode, closing any file
     * opened before as Close does. Read opens a regular file only (a pipe,
     * a folder, a device or a socket is refused at once, never waited on).
     * Create and ReadWrite take the file's save lock and refuse the same
     * names at once; the stream's bytes are then held in memory and the
     * file at path stays as it was until Close writes them in its place.
     * ReadWrite starts from the existing file's bytes (no file, or one of
     * more than kMaxReadWriteBytes: refused). Answers false when the file
     * cannot be opened. */
    bool Open(const EString &path, Mode mode);
    /* Closes the file; a file being written is written whole and put in
     * place of the one at the path. Answers false when nothing was open,
     * the close reported an error, or the new file could not be written or
     * put in place (the old one then stays as it was). */
    bool Close();
    bool IsOpen() const { return m_Fd >= 0 || m_Pending != nullptr; }

    int64_t Read(void *buffer, size_t n) override;
    int64_t Write(const void *data, size_t n) override;
    bool Seek(int64_t offset, Origin origin, uint64_t *position = nullptr) override;

private:
    // A file opened to read.
    int m_Fd = -1;
    // A file being written: the stream's bytes, and the replacement (with
    // its stream) that Close writes them through.
    std::unique_ptr<EMemoryStream> m_Pending;
    std::unique_ptr<platform::files::Replacement> m_Replacement;
    FILE *m_File = nullptr;
};
