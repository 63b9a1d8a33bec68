/*
 * EStream.cpp - the memory and file streams.
 *
 * A file read comes from the file module's open to read and works on the
 * descriptor without buffering of its own. A file written holds its bytes
 * in a memory stream, so that reads and writes may alternate freely and the
 * file at the path stays whole until Close writes them through the module's
 * replacement and puts the new file in its place.
 */
#include "mdreader/EStream.h"

#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <unistd.h>
#include <utility>

#include "platform/base/named_files.h"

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
    // A file being written that was never closed is not put in place: the
    // replacement's end abandons it.
    if (m_Fd >= 0)
        ::close(m_Fd);
}

bool EFileStream::Open(const EString &path, Mode mode)
{
    if (IsOpen())
        Close();
    const std::string &name = path.GetAsSTLString();
    if (name.empty())
        return false;
    if (mode == Mode::Read) {
        m_Fd = platform::files::open_to_read(name);
        return m_Fd >= 0;
    }
    auto replacement = std::make_unique<platform::files::Replacement>();
    FILE *file = replacement->open(name);
    if (!file)
        return false;
    std::unique_ptr<EMemoryStream> pending;
    if (mode == Mode::ReadWrite) {
        // The stream starts from the old file's bytes, read under the
        // file's lock so that no other saver's change is lost.
        try {
            std::string old;
            if (!replacement->had_old() || !replacement->read_old(&old, kMaxReadWriteBytes))
                return false;
            pending = std::make_unique<EMemoryStream>(old.data(), old.size());
        } catch (const std::bad_alloc &) {
            return false; // no room for the old bytes: the file stays as it was
        }
    } else {
        pending = std::make_unique<EMemoryStream>();
    }
    m_Replacement = std::move(replacement);
    m_File = file;
    m_Pending = std::move(pending);
    return true;
}

bool EFileStream::Close()
{
    if (m_Fd >= 0)
        return ::close(std::exchange(m_Fd, -1)) == 0;
    if (!m_Pending)
        return false;
    std::unique_ptr<EMemoryStream> pending = std::move(m_Pending);
    std::unique_ptr<platform::files::Replacement> replacement = std::move(m_Replacement);
    FILE *file = std::exchange(m_File, nullptr);
    const std::vector<uint8_t> &bytes = pending->GetData();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        replacement->abandon();
        return false;
    }
    return replacement->commit();
}

int64_t EFileStream::Read(void *buffer, size_t n)
{
    if (m_Pending)
        return m_Pending->Read(buffer, n);
    if (m_Fd < 0 || (!buffer && n))
        return -1;
    auto *p = static_cast<uint8_t *>(buffer);
    size_t done = 0;
    while (done < n) {
        ssize_t r = platform::files::read_some(m_Fd, p + done, n - done);
        if (r < 0)
            return done ? static_cast<int64_t>(done) : -1;
        if (r == 0)
            break;
        done += static_cast<size_t>(r);
    }
    return static_cast<int64_t>(done);
}

int64_t EFileStream::Write(const void *data, size_t n)
{
    // A file opened to read is not written.
    return m_Pending ? m_Pending->Write(data, n) : -1;
}

bool EFileStream::Seek(int64_t offset, Origin origin, uint64_t *position)
{
    if (m_Pending)
        return m_Pending->Seek(offset, origin, position);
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
