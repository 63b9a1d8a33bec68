/*
 * EFileArchive.cpp - document packages over minizip: the archive's two
 * sides, its entries and the whole-entry transfers.
 *
 * minizip reaches the file through the header layer over the file module
 * on a path or over the caller's EStream (archive_layers.h); the layer
 * writes the 92-byte block of a new package and hides it from minizip.
 *
 * Every file named by a path goes through the file module: a package or a
 * disk file is read from a regular file opened to read, and a package or an
 * extracted entry is written through a replacement that is put in place
 * only once it is complete, so that a failure leaves the old file whole.
 */
#include "mdreader/EFileArchive.h"

#include <minizip/ioapi.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "mdreader/archive_deflate.h"
#include "mdreader/archive_directory.h"
#include "mdreader/archive_layers.h"
#include "mdreader/archive_read.h"
#include "mdreader/ascii_case.h"
#include "platform/base/named_files.h"

namespace {

constexpr size_t kCopyChunk = 32768;
constexpr size_t kReadChunk = 65536;
// Name handed to minizip for a stream archive; the stream functions ignore it.
const char kStreamName[] = "stream";

/* The entry's date: the current local time. */
void fill_now(tm_zip &date)
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local) || local.tm_year < 80) {
        // Zip dates start in 1980.
        local = std::tm{};
        local.tm_year = 80;
        local.tm_mday = 1;
    }
    date.tm_sec = static_cast<uInt>(local.tm_sec);
    date.tm_min = static_cast<uInt>(local.tm_min);
    date.tm_hour = static_cast<uInt>(local.tm_hour);
    date.tm_mday = static_cast<uInt>(local.tm_mday);
    date.tm_mon = static_cast<uInt>(local.tm_mon);
    date.tm_year = static_cast<uInt>(local.tm_year + 1900);
}

constexpr uLong kUtf8NameFlag = 1u << 11;
constexpr uLong kEncryptedFlag = 1u << 0;

/* Whether something other than a regular file has the name (links
 * followed): a folder, a pipe, a socket or a device. */
bool names_other_than_a_file(const EString &path)
{
    struct stat st;
    return ::stat(path.GetAsUTF8(), &st) == 0 && !S_ISREG(st.st_mode);
}

/* Closes the file on every path out of the disk transfers. */
struct FileCloser {
    FILE *f = nullptr;
    ~FileCloser()
    {
        if (f)
            std::fclose(f);
    }
    /* Closes now and answers whether the close succeeded. */
    bool close()
    {
        FILE *g = f;
        f = nullptr;
        return g && std::fclose(g) == 0;
    }
};

} // namespace

// ---- EFileArchive: lifetime ----------------------------------------------

EFileArchive::EFileArchive(const EFile &file) : EFile(file)
{
    CreateCustomHeaderFuncDef();
}

EFileArchive::EFileArchive(EStream *stream) : m_Stream(stream)
{
    CreateCustomHeaderFuncDef();
}

EFileArchive::EFileArchive(const EFileArchive &other) : EFile(other), m_Stream(other.m_Stream)
{
    CreateCustomHeaderFuncDef();
}

EFileArchive &EFileArchive::operator=(const EFileArchive &other)
{
    if (this != &other) {
        CloseAll();
        DestroyCustomHeaderFuncDef();
        EFile::operator=(other);
        m_Stream = other.m_Stream;
        CreateCustomHeaderFuncDef();
    }
    return *this;
}

EFileArchive::~EFileArchive()
{
    CloseAll();
    DestroyCustomHeaderFuncDef();
}

void EFileArchive::Delete() {}

void EFileArchive::CreateCustomHeaderFuncDef()
{
    auto *inner = new zlib_filefunc64_def{};
    if (m_Stream)
        mdreader::fill_stream_io(*inner, m_Stream);
    else
        mdreader::fill_path_io(*inner, new mdreader::PathIoState);
    auto *layer = new zlib_filefunc64_def{};
    mdreader::fill_header_layer(*layer, inner);
    m_Layer = layer;
}

void EFileArchive::DestroyCustomHeaderFuncDef()
{
    if (m_Layer) {
        auto *inner = static_cast<zlib_filefunc64_def *>(m_Layer->opaque);
        if (!m_Stream)
            delete static_cast<mdreader::PathIoState *>(inner->opaque);
        delete inner;
        delete m_Layer;
        m_Layer = nullptr;
    }
}

bool EFileArchive::CloseWriteHandle()
{
    bool const finished = FinishOpenEntry();
    mdreader::PathIoState *state = PathState();
    if (state)
        state->commit = !m_WriteFailed;
    int const rc = zipClose(static_cast<zipFile>(m_WriteHandle), nullptr);
    if (state)
        state->commit = false;
    m_WriteHandle = nullptr;
    return finished && !m_WriteFailed && rc == ZIP_OK;
}

mdreader::PathIoState *EFileArchive::PathState() const
{
    if (m_Stream || !m_Layer)
        return nullptr;
    auto *inner = static_cast<zlib_filefunc64_def *>(m_Layer->opaque);
    return static_cast<mdreader::PathIoState *>(inner->opaque);
}

void EFileArchive::CloseAll()
{
    if (m_WriteHandle)
        CloseWriteHandle();
    if (m_ReadHandle)
        unzClose(static_cast<unzFile>(m_ReadHandle));
    m_WriteHandle = nullptr;
    m_ReadHandle = nullptr;
    m_WriteCount = 0;
    m_ReadCount = 0;
}

// ---- EFileArchive: the two sides -----------------------------------------

bool EFileArchive::OpenArchiveForWrite()
{
    if (!m_WriteHandle) {
        const char *name = m_Stream ? kStreamName : m_Path.GetAsUTF8();
        if (!name || !*name)
            return false;
        zipFile z = zipOpen2_64(name, APPEND_STATUS_CREATE, nullptr, m_Layer);
        if (!z)
            return false;
        m_WriteHandle = z;
        m_WriteCount = 0;
        m_WriteFailed = false;
    }
    ++m_WriteCount;
    return true;
}

bool EFileArchive::CloseArchiveForWrite()
{
    if (!m_WriteHandle)
        return true;
    if (--m_WriteCount >= 1)
        return true;
    m_WriteCount = 0;
    return CloseWriteHandle();
}

bool EFileArchive::Refuse(EArchiveError error)
{
    m_LastError = error;
    return false;
}

bool EFileArchive::OpenArchiveForRead()
{
    if (!m_ReadHandle) {
        const char *name = m_Stream ? kStreamName : m_Path.GetAsUTF8();
        if (!name || !*name)
            return Refuse(EArchiveError::CannotOpen);
        unzFile u = unzOpen2_64(name, m_Layer);
        if (!u)
            return Refuse(EArchiveError::CannotOpen);
        // The whole directory is checked once, when the side really opens,
        // so that no entry of a hostile package is ever read.
        EArchiveError e = mdreader::check_directory(u, kMaxPackageBytes);
        if (e != EArchiveError::None) {
            unzClose(u);
            return Refuse(e);
        }
        m_ReadHandle = u;
        m_ReadCount = 0;
    }
    ++m_ReadCount;
    return true;
}

bool EFileArchive::CloseArchiveForRead()
{
    if (!m_ReadHandle)
        return true;
    if (--m_ReadCount >= 1)
        return true;
    m_ReadCount = 0;
    int rc = unzClose(static_cast<unzFile>(m_ReadHandle));
    m_ReadHandle = nullptr;
    return rc == UNZ_OK;
}

bool EFileArchive::IsValid()
{
    if (m_ReadHandle)
        return true;
    if (!OpenArchiveForRead())
        return false;
    CloseArchiveForRead();
    return true;
}

// ---- EFileArchive: entries -------------------------------------------------

bool EFileArchive::OpenFileForWrite(const EString &name)
{
    if (!m_WriteHandle)
        return false;
    // An entry left open is finished first, with its own sizes and CRC-32.
    FinishOpenEntry();
    auto deflater = std::make_unique<mdreader::EntryDeflater>();
    if (!deflater->Start())
        return false;
    // From here the package holds the entry's bytes: a failure leaves it
    // damaged, and the package is not kept.
    zip_fileinfo info{};
    fill_now(info.tmz_date);
    // The entry is opened raw: the deflate data comes from the archive's own
    // compressor, so minizip has no text guess to record in the attributes.
    if (zipOpenNewFileInZip4_64(static_cast<zipFile>(m_WriteHandle), name.GetAsUTF8(), &info, nullptr, 0, nullptr,
                                0, nullptr, Z_DEFLATED, 9, 1, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                                kUtf8NameFlag, 0) != ZIP_OK)
        return FailWrite();
    m_Deflater = deflater.release();
    return true;
}

bool EFileArchive::WriteDataToOpenFile(const void *data, size_t length)
{
    if (!m_WriteHandle || !m_Deflater || (!data && length))
        return false;
    zipFile z = static_cast<zipFile>(m_WriteHandle);
    return m_Deflater->Write(data, length,
                             [z](const uint8_t *bytes, size_t count) {
                                 return zipWriteInFileInZip(z, bytes, static_cast<unsigned>(count)) == ZIP_OK;
                             }) ||
           FailWrite();
}

bool EFileArchive::CloseFileForWrite()
{
    return m_WriteHandle && m_Deflater && FinishOpenEntry();
}

bool EFileArchive::FinishOpenEntry()
{
    if (!m_Deflater)
        return true;
    std::unique_ptr<mdreader::EntryDeflater> deflater(m_Deflater);
    m_Deflater = nullptr;
    zipFile z = static_cast<zipFile>(m_WriteHandle);
    bool finished = deflater->Finish([z](const uint8_t *bytes, size_t count) {
        return zipWriteInFileInZip(z, bytes, static_cast<unsigned>(count)) == ZIP_OK;
    });
    bool closed = zipCloseFileInZipRaw64(z, deflater->Size(), deflater->Crc()) == ZIP_OK;
    return (finished && closed) || FailWrite();
}

bool EFileArchive::FailWrite()
{
    m_WriteFailed = true;
    return false;
}

bool EFileArchive::LocateEntry(void *reader, const EString &name)
{
    // minizip's own lookup reads names through a fixed buffer and cannot
    // find a longer one; this walk sizes the buffer from each name.
    unzFile u = static_cast<unzFile>(reader);
    const std::string &want = name.GetAsSTLString();
    std::string have;
    for (int rc = unzGoToFirstFile(u); rc == UNZ_OK; rc = unzGoToNextFile(u)) {
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(u, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return false;
        if (info.size_filename != want.size())
            continue;
        have.assign(info.size_filename + 1, '\0');
        if (unzGetCurrentFileInfo64(u, &info, have.data(), static_cast<uLong>(have.size()), nullptr, 0, nullptr,
                                    0) != UNZ_OK)
            return false;
        if (mdreader::equal_ignoring_ascii_case(have.data(), info.size_filename, want.data(), want.size()))
            return true;
    }
    return false;
}

bool EFileArchive::OpenFileForRead(const EString &name)
{
    if (!m_ReadHandle)
        return Refuse(EArchiveError::NotOpen);
    if (!LocateEntry(m_ReadHandle, name))
        return Refuse(EArchiveError::EntryNotFound);
    if (unzOpenCurrentFile(static_cast<unzFile>(m_ReadHandle)) != UNZ_OK)
        return Refuse(EArchiveError::EntryDataDamaged);
    return true;
}

int64_t EFileArchive::GetCompressedSizeOfOpenFile()
{
    unz_file_info64 info;
    if (!m_ReadHandle ||
        unzGetCurrentFileInfo64(static_cast<unzFile>(m_ReadHandle), &info, nullptr, 0, nullptr, 0, nullptr, 0) !=
            UNZ_OK)
        return 0;
    return static_cast<int64_t>(std::min<ZPOS64_T>(info.compressed_size, INT64_MAX));
}

int64_t EFileArchive::GetUnCompressedSizeOfOpenFile()
{
    unz_file_info64 info;
    if (!m_ReadHandle ||
        unzGetCurrentFileInfo64(static_cast<unzFile>(m_ReadHandle), &info, nullptr, 0, nullptr, 0, nullptr, 0) !=
            UNZ_OK)
        return 0;
    return static_cast<int64_t>(std::min<ZPOS64_T>(info.uncompressed_size, INT64_MAX));
}

int EFileArchive::ReadDataFromOpenFile(void *buffer, unsigned length)
{
    if (!m_ReadHandle)
        return UNZ_PARAMERROR;
    if (length > static_cast<unsigned>(INT_MAX))
        length = static_cast<unsigned>(INT_MAX);
    return unzReadCurrentFile(static_cast<unzFile>(m_ReadHandle), buffer, length);
}

bool EFileArchive::CloseFileForRead()
{
    return m_ReadHandle && unzCloseCurrentFile(static_cast<unzFile>(m_ReadHandle)) == UNZ_OK;
}

// ---- EFileArchive: whole-entry transfers ------------------------------------

bool EFileArchive::WriteFileFromVector(const EString &name, const std::vector<uint8_t> &bytes)
{
    if (bytes.empty() || !OpenFileForWrite(name))
        return false;
    bool written = WriteDataToOpenFile(bytes.data(), bytes.size());
    bool closed = CloseFileForWrite();
    return written && closed;
}

bool EFileArchive::ReadOneFileToVector(const EString &name, std::vector<uint8_t> &bytes)
{
    if (!OpenFileForRead(name))
        return false;
    std::vector<uint8_t> data;
    EArchiveError read = mdreader::read_open_entry(*this, data, kMaxEntryBytes);
    // The CRC-32 is checked when the entry closes after its last byte.
    bool closed = CloseFileForRead();
    if (read != EArchiveError::None)
        return Refuse(read);
    if (!closed)
        return Refuse(EArchiveError::ChecksumMismatch);
    bytes.swap(data);
    return true;
}

bool EFileArchive::WriteFileFromDiskFile(const EString &name, const EFile &file)
{
    if (!m_WriteHandle)
        return false;
    // The source is opened, and checked to be a plain file, before the entry
    // is started, so a missing source leaves no entry behind.
    FileCloser src;
    const EString path = file.GetPathAndFile();
    if (path.IsEmpty())
        return false;
    // Only a regular file is copied, and a FIFO under the name is refused
    // at once instead of waiting for a writer.
    src.f = platform::files::open_stream_to_read(path.GetAsSTLString());
    if (!src.f)
        return false;
    if (!OpenFileForWrite(name))
        return false;
    std::vector<uint8_t> buffer(kCopyChunk);
    bool ok = false;
    for (;;) {
        size_t n = std::fread(buffer.data(), 1, kCopyChunk, src.f);
        if (n > 0 && !WriteDataToOpenFile(buffer.data(), n))
            break;
        if (n < kCopyChunk) {
            ok = std::feof(src.f) && !std::ferror(src.f);
            break;
        }
    }
    // A source that fails half way leaves a short entry: the package is
    // not kept.
    if (!src.close() || !ok)
        ok = FailWrite();
    bool closed = CloseFileForWrite();
    return ok && closed;
}

bool EFileArchive::ReadOneFileToDiskFile(const EString &name, const EFile &file)
{
    if (!OpenFileForRead(name))
        return false;
    const int64_t declared = GetUnCompressedSizeOfOpenFile();
    const EString path = file.GetPathAndFile();
    // The entry goes to a new file beside the target, put in its place only
    // once every byte was read, the count matched and the CRC-32 held: a
    // failure leaves the old file whole and removes nothing. A pipe, a
    // folder or a device under the name is refused at once (the file module
    // refuses all but the null device, where an entry has no business
    // either).
    platform::files::Replacement target;
    FILE *out = declared > 0 && !path.IsEmpty() && !names_other_than_a_file(path) ? target.open(path.GetAsSTLString())
                                                                                   : nullptr;
    if (!out) {
        CloseFileForRead();
        return false;
    }
    std::vector<uint8_t> buffer(kReadChunk);
    uint64_t got = 0;
    bool ok = true;
    for (;;) {
        int n = ReadDataFromOpenFile(buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        got += static_cast<uint64_t>(n);
        if (got > static_cast<uint64_t>(declared) ||
            std::fwrite(buffer.data(), 1, static_cast<size_t>(n), out) != static_cast<size_t>(n)) {
            ok = false;
            break;
        }
    }
    if (got != static_cast<uint64_t>(declared))
        ok = false;
    // The CRC-32 is checked when the entry closes after its last byte.
    if (!CloseFileForRead())
        ok = false;
    if (!ok) {
        target.abandon();
        return false;
    }
    return target.commit();
}

bool EFileArchive::CopyOneFile(const EString &name, EFileArchive &source, const EString &sourceName)
{
    if (!m_WriteHandle || &source == this)
        return false;
    FinishOpenEntry();
    if (!source.OpenArchiveForRead())
        return false;
    unzFile src = static_cast<unzFile>(source.m_ReadHandle);
    zipFile dst = static_cast<zipFile>(m_WriteHandle);
    bool ok = false;
    do {
        if (!source.LocateEntry(src, sourceName))
            break;
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(src, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        std::vector<char> central_extra(info.size_file_extra);
        std::vector<char> comment(info.size_file_comment + 1, '\0');
        if (unzGetCurrentFileInfo64(src, &info, nullptr, 0, central_extra.empty() ? nullptr : central_extra.data(),
                                    static_cast<uLong>(central_extra.size()), comment.data(),
                                    static_cast<uLong>(comment.size())) != UNZ_OK)
            break;
        int method = 0, level = 0;
        if (unzOpenCurrentFile2(src, &method, &level, 1) != UNZ_OK)
            break;
        bool copied = false;
        bool started = false;
        do {
            int local_size = unzGetLocalExtrafield(src, nullptr, 0);
            if (local_size < 0)
                break;
            std::vector<char> local_extra(static_cast<size_t>(local_size));
            if (local_size > 0 &&
                unzGetLocalExtrafield(src, local_extra.data(), static_cast<unsigned>(local_size)) != local_size)
                break;
            zip_fileinfo zi{};
            zi.tmz_date.tm_sec = info.tmu_date.tm_sec;
            zi.tmz_date.tm_min = info.tmu_date.tm_min;
            zi.tmz_date.tm_hour = info.tmu_date.tm_hour;
            zi.tmz_date.tm_mday = info.tmu_date.tm_mday;
            zi.tmz_date.tm_mon = info.tmu_date.tm_mon;
            zi.tmz_date.tm_year = info.tmu_date.tm_year;
            zi.dosDate = info.dosDate;
            zi.internal_fa = info.internal_fa;
            zi.external_fa = info.external_fa;
            const int zip64 = info.uncompressed_size >= 0xFFFFFFFFu || info.compressed_size >= 0xFFFFFFFFu;
            // An encrypted entry keeps its flag, since its bytes are copied
            // still encrypted.
            const uLong flags = kUtf8NameFlag | (info.flag & kEncryptedFlag);
            // From here the package holds the copy's bytes: a copy that
            // fails leaves it damaged, and the package is not kept.
            started = true;
            if (zipOpenNewFileInZip4_64(dst, name.GetAsUTF8(), &zi,
                                        local_extra.empty() ? nullptr : local_extra.data(),
                                        static_cast<uInt>(local_extra.size()),
                                        central_extra.empty() ? nullptr : central_extra.data(),
                                        static_cast<uInt>(central_extra.size()),
                                        info.size_file_comment ? comment.data() : nullptr, method, level, 1,
                                        -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 0, flags,
                                        zip64) != ZIP_OK)
                break;
            std::vector<uint8_t> buffer(kCopyChunk);
            bool moved = false;
            for (;;) {
                int n = unzReadCurrentFile(src, buffer.data(), static_cast<unsigned>(buffer.size()));
                if (n < 0)
                    break;
                if (n == 0) {
                    moved = true;
                    break;
                }
                if (zipWriteInFileInZip(dst, buffer.data(), static_cast<unsigned>(n)) != ZIP_OK)
                    break;
            }
            bool closed = zipCloseFileInZipRaw64(dst, info.uncompressed_size, info.crc) == ZIP_OK;
            copied = moved && closed;
        } while (false);
        unzCloseCurrentFile(src);
        if (started && !copied)
            FailWrite();
        ok = copied;
    } while (false);
    source.CloseArchiveForRead();
    return ok;
}

void EFileArchive::GetListOfFiles(std::vector<EString> &names)
{
    ListFiles(names);
}

bool EFileArchive::ListFiles(std::vector<EString> &names)
{
    if (!OpenArchiveForRead())
        return false;
    EArchiveError e = mdreader::list_directory(static_cast<unzFile>(m_ReadHandle), names);
    CloseArchiveForRead();
    return e == EArchiveError::None || Refuse(e);
}
