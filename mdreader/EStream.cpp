/*
 * EStream.cpp - the memory and file streams.
 *
 * The file stream works on a descriptor without buffering of its own, so
 * reads and writes may alternate without a seek between them; the archive
 * layer above it writes in large blocks.
 */
#include "mdreader/EStream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <unistd.h>

EStream::~EStream() = default;

uint64_t EStream::Tell()
{
    uint64_t pos = 0;
    return Seek(0, Origin::Current, &pos) ? pos : UINT64_MAX;
}

namespace {

/* Resolves offset from origin against the current position and size;
 * false when the result falls before 0 or overflows. */
bool resolve(int64_t offset, EStream::Origin origin, uint64_t current, uint64_t size, uint64_t &out)
{
    uint64_t base;
    switch (origin) {
    case EStream::Origin::Set:
        base = 0;
        break;
    case EStream::Origin::Current:
        base = current;
        break;
    case EStream::Origin::End:
        base = size;
        break;
    default:
        return false;
    }
    if (offset < 0) {
        uint64_t back = static_cast<uint64_t>(-(offset + 1)) + 1;
        if (back > base)
            return false;
        out = base - back;
    } else {
        if (static_cast<uint64_t>(offset) > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - base)
            return false;
        out = base + static_cast<uint64_t>(offset);
    }
    return true;
}

} // namespace

EMemoryStream::EMemoryStream() = default;

EMemoryStream::EMemoryStream(std::vector<uint8_t> bytes) : m_Data(std::move(bytes)) {}

EMemoryStream::EMemoryStream(const void *data, size_t size)
{
    if (data && size) {
        const auto *p = static_cast<const uint8_t *>(data);
        m_Data.assign(p, p + size);
    }
}

EMemoryStream::~EMemoryStream() = default;

int64_t EMemoryStream::Read(void *buffer, size_t n)
{
    if (n == 0)
        return 0;
    if (!buffer)
        return -1;
    if (m_Position >= m_Data.size())
        return 0;
    size_t count = static_cast<size_t>(std::min<uint64_t>(n, m_Data.size() - m_Position));
    std::memcpy(buffer, m_Data.data() + m_Position, count);
    m_Position += count;
    return static_cast<int64_t>(count);
}

int64_t EMemoryStream::Write(const void *data, size_t n)
{
    if (n == 0)
        return 0;
    if (!data || n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - m_Position)
        return -1;
    uint64_t end = m_Position + n;
    if (end > m_Data.max_size())
        return -1;
    try {
        if (end > m_Data.size())
            m_Data.resize(static_cast<size_t>(end));
    } catch (const std::bad_alloc &) {
        return -1;
    }
    std::memcpy(m_Data.data() + m_Position, data, n);
    m_Position = end;
    return static_cast<int64_t>(n);
}

bool EMemoryStream::Seek(int64_t offset, Origin origin, uint64_t *position)
{
    uint64_t target;
    if (!resolve(offset, origin, m_Position, m_Data.size(), target))
        return false;
    m_Position = target;
    if (position)
        *position = target;
    return true;
}

EFileStream::EFileStream() = default;

EFileStream::~EFileStream()
{
    if (m_Fd >= 0)
        ::close(m_Fd);
}

bool EFileStream::Open(const EString &path, Mode mode)
{
    if (m_Fd >= 0)
        Close();
    const char *name = path.GetAsUTF8();
    if (!name || !*name)
        return false;
    int flags = O_CLOEXEC;
    switch (mode) {
    case Mode::Read:
        flags |= O_RDONLY;
        break;
    case Mode::ReadWrite:
        flags |= O_RDWR;
        break;
    case Mode::Create:
        flags |= O_RDWR | O_CREAT | O_TRUNC;
        break;
    }
    int fd;
    do {
        fd = ::open(name, flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    m_Fd = fd;
    return true;
}

bool EFileStream::Close()
{
    if (m_Fd < 0)
        return false;
    int rc = ::close(m_Fd);
    m_Fd = -1;
    return rc == 0;
}

int64_t EFileStream::Read(void *buffer, size_t n)
{
    if (m_Fd < 0 || (!buffer && n))
        return -1;
    size_t done = 0;
    auto *p = static_cast<uint8_t *>(buffer);
    while (done < n) {
        ssize_t r = ::read(m_Fd, p + done, n - done);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return done ? static_cast<int64_t>(done) : -1;
        }
        if (r == 0)
            break;
        done += static_cast<size_t>(r);
    }
    return static_cast<int64_t>(done);
}

int64_t EFileStream::Write(const void *data, size_t n)
{
    if (m_Fd < 0 || (!data && n))
        return -1;
    size_t done = 0;
    const auto *p = static_cast<const uint8_t *>(data);
    while (done < n) {
        ssize_t w = ::write(m_Fd, p + done, n - done);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        done += static_cast<size_t>(w);
    }
    return static_cast<int64_t>(done);
}

bool EFileStream::Seek(int64_t offset, Origin origin, uint64_t *position)
{
    if (m_Fd < 0)
        return false;
    int whence;
    switch (origin) {
    case Origin::Set:
        whence = SEEK_SET;
        break;
    case Origin::Current:
        whence = SEEK_CUR;
        break;
    case Origin::End:
        whence = SEEK_END;
        break;
    default:
        return false;
    }
    off_t r = ::lseek(m_Fd, static_cast<off_t>(offset), whence);
    if (r < 0)
        return false;
    if (position)
        *position = static_cast<uint64_t>(r);
    return true;
}
