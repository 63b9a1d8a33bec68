/*
 * EFileArchive.h - the published document package: a fixed 92-byte block
 * followed by a zip archive whose stored offsets count from byte 92.
 *
 * Block layout (little-endian): int32 347; bytes 0x00 0xBE; the length 13;
 * the text "2008+ archive"; 68 zero bytes; int32 0x7FFFFFFF. The block is
 * written when a package is created and never read back: reading opens the
 * package as a plain zip archive, and the zip reader works out how many
 * bytes stand before the zip data from where the central directory lies, so
 * a plain zip (with any prefix or none) reads just as well.
 *
 * An archive is a file named by a path or a caller's EStream. Its reading
 * and writing sides open and close independently and count nested opens;
 * one entry at a time is open on each side. A package named by a path is
 * written beside its file and put in its place by the writing side's last
 * close, so that the old package stays whole until the new one is. Entries written here are
 * deflated at level 9, with UTF-8 names flagged as such, no extra fields,
 * no comments and zero attributes.
 *
 * Reading trusts nothing the package declares. Opening the reading side
 * checks the whole central directory first and refuses the package when a
 * record cannot be read, the walk disagrees with the declared entry count,
 * an entry name holds a NUL byte, two entries share bytes of the package,
 * or the declared sizes add up to more than kMaxPackageBytes. Whole-entry
 * reads refuse entries larger than kMaxEntryBytes or larger than their
 * compressed data can inflate to, hold at most the declared size plus the
 * one byte that shows an overrun, and fail on a size or CRC-32 mismatch.
 * A refused open, listing, entry lookup or whole-entry read into memory
 * leaves its reason in GetLastError.
 *
 * A zip64 archive (more than 65535 entries, or offsets past 4 GiB) behind
 * the block reads like any other.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/manager/EString.h"
#include "mdreader/EArchiveError.h"
#include "mdreader/EFile.h"
#include "mdreader/EStream.h"
#include "platform/base/export.h"

struct zlib_filefunc64_def_s;
namespace mdreader {
class EntryDeflater;
struct PathIoState;
}

class MDREADER_EXPORT EFileArchive : public EFile {
public:
    /* Size of the block in front of the zip data of a new package. */
    static constexpr int32_t kHeaderSize = 92;
    /* Largest entry the whole-entry reads into memory accept. */
    static constexpr uint64_t kMaxEntryBytes = uint64_t(256) << 20;
    /* Largest sum of the entries' declared uncompressed sizes that a package
     * may have: far beyond any document, small enough that no package can
     * make its readers inflate without end. */
    static constexpr uint64_t kMaxPackageBytes = uint64_t(4) << 30;

    /* An archive in the file that file names. */
    explicit EFileArchive(const EFile &file);
    /* An archive in the caller's stream, which must outlive the archive
     * object. A new package is written from the stream's current position,
     * and its offsets assume that this position is 0. */
    explicit EFileArchive(EStream *stream);
    /* Copies name the same file or stream and start with both sides closed. */
    EFileArchive(const EFileArchive &other);
    /* Closes whatever this archive holds open, then names other's file or
     * stream with both sides closed. */
    EFileArchive &operator=(const EFileArchive &other);
    /* Closes both sides whatever their counts; a side open for writing gets
     * its central directory written and is kept as the last close keeps it. */
    ~EFileArchive() override;

    /* Does nothing: an archive object never removes its file. */
    void Delete();

    /* Opens the writing side, starting a new package (for a path: written
     * beside an existing file of that name, which stays as it was until the
     * last close), or counts one more open when it is open. Answers false
     * when the package cannot be started (a pipe, a folder or a device other
     * than the null device under the name, a folder that takes no file) or its block cannot be written. */
    bool OpenArchiveForWrite();
    /* Counts one open down; the last close writes the central directory and
     * closes the file (for a path: puts the new package in place of the
     * old), answering whether all of that succeeded. A package any of whose
     * entries failed once started (a write, a source that could not be read
     * whole, a copy cut short) is not kept: the close answers false and an
     * old file of the name stays as it was. True at once when nothing is
     * open. */
    bool CloseArchiveForWrite();
    /* The same for the reading side; the open fails for anything that is
     * not a zip archive and for a package whose directory fails the checks
     * above, with the reason in GetLastError. */
    bool OpenArchiveForRead();
    bool CloseArchiveForRead();
    /* True when the reading side is open or can be opened (it is closed
     * again afterwards). */
    bool IsValid();

    /* Writing entries (the writing side must be open). */
    bool OpenFileForWrite(const EString &name);
    bool WriteDataToOpenFile(const void *data, size_t length);
    /* Finishes the entry, writing its sizes and CRC-32. */
    bool CloseFileForWrite();

    /* Reading entries (the reading side must be open). OpenFileForRead
     * finds the entry by name ignoring ASCII case and opens it; a refusal
     * leaves NotOpen, EntryNotFound or EntryDataDamaged in GetLastError. */
    bool OpenFileForRead(const EString &name);
    /* The open entry's sizes as its central-directory record gives them,
     * or 0 when there is none. */
    int64_t GetCompressedSizeOfOpenFile();
    int64_t GetUnCompressedSizeOfOpenFile();
    /* Reads up to length bytes of the open entry: the count delivered, 0 at
     * its end, negative on an error. */
    int ReadDataFromOpenFile(void *buffer, unsigned length);
    /* Closes the open entry. After the whole entry was read, false means
     * that its CRC-32 did not match. */
    bool CloseFileForRead();

    /* Writes bytes as the entry name. False for empty bytes or when any
     * step fails. */
    bool WriteFileFromVector(const EString &name, const std::vector<uint8_t> &bytes);
    /* Reads the whole entry name into bytes. False, leaving bytes
     * unchanged and the reason in GetLastError, when the entry is missing,
     * empty, larger than kMaxEntryBytes or than its compressed data can
     * hold, shorter or longer than declared, or fails its CRC. */
    bool ReadOneFileToVector(const EString &name, std::vector<uint8_t> &bytes);
    /* Copies the disk file into the entry name. A disk file that cannot be
     * opened (missing, a folder, a pipe, a device) fails before the entry is
     * started, so no entry is left; one that fails half way fails the
     * package. */
    bool WriteFileFromDiskFile(const EString &name, const EFile &file);
    /* Writes the whole entry name to the disk file, replacing it once the
     * entry was read whole, its size matched the declared one and its
     * CRC-32 held. On any failure the file stays as it was, byte for byte,
     * nothing is removed and no partial file is left; a pipe, a folder or a
     * device under the name is refused at once. */
    bool ReadOneFileToDiskFile(const EString &name, const EFile &file);
    /* Copies the entry sourceName of source into this archive as name
     * without recompressing it: compressed bytes, method, level, dates,
     * attributes, extra fields and comment are kept. This archive must be
     * open for writing; source is opened for reading here and its count
     * taken back down afterwards, on failure too. */
    bool CopyOneFile(const EString &name, EFileArchive &source, const EString &sourceName);
    /* Appends the name of every entry, in central-directory order, to names.
     * Opens and closes the reading side itself; appends nothing when the
     * package cannot be opened or listed (ListFiles tells why). */
    void GetListOfFiles(std::vector<EString> &names);
    /* The same, answering whether the package could be listed: false, with
     * names unchanged and the reason in GetLastError, for a package that
     * cannot be opened or whose directory is damaged. An archive with no
     * entries lists as true. */
    bool ListFiles(std::vector<EString> &names);

    /* Why the last refused open, listing, entry lookup or whole-entry read
     * into memory failed: the reason is kept until the next such refusal.
     * None when nothing was refused. */
    EArchiveError GetLastError() const { return m_LastError; }
    /* The message of GetLastError. */
    const char *GetLastErrorMessage() const { return EArchiveErrorMessage(m_LastError); }

private:
    void CreateCustomHeaderFuncDef();
    void DestroyCustomHeaderFuncDef();
    void CloseAll();
    bool LocateEntry(void *reader, const EString &name);
    /* Finishes the entry open on the writing side, if any: ends its
     * deflate data and closes it with its size and CRC-32. True when there
     * was none or all of that succeeded. */
    bool FinishOpenEntry();
    /* Records error as the reason of a refusal and answers false. */
    bool Refuse(EArchiveError error);
    /* Marks the package being written as failed, so that it is not kept,
     * and answers false. */
    bool FailWrite();
    /* Finishes the open entry and closes the writing side, keeping the
     * package unless its writing failed; true when all of that succeeded. */
    bool CloseWriteHandle();
    /* The state the path functions share, or null for a stream archive. */
    mdreader::PathIoState *PathState() const;

    EStream *m_Stream = nullptr;
    void *m_WriteHandle = nullptr;
    int32_t m_WriteCount = 0;
    void *m_ReadHandle = nullptr;
    int32_t m_ReadCount = 0;
    zlib_filefunc64_def_s *m_Layer = nullptr;
    EArchiveError m_LastError = EArchiveError::None;
    // The compressor of the entry open on the writing side, or null.
    mdreader::EntryDeflater *m_Deflater = nullptr;
    // A step of writing the open package failed after it touched the
    // package: the last close drops it.
    bool m_WriteFailed = false;
};
