/*
 * EFileReader_Nevra.cpp - the built-in package readers and the preview
 * part of a package.
 *
 * Every question opens the package afresh and closes it before answering,
 * so nothing is cached between questions.
 */
#include "mdreader/EFileReader_Nevra.h"

#include <string>
#include <vector>

#include "mdreader/EBitmap.h"
#include "mdreader/ascii_case.h"
#include "mdreader/archive_read.h"

namespace {

// Decides whether a document is one of the built-in kinds, by extension or by archive content, and
// pulls the preview image out of a package. GetPreviewImage on the package reader opens the
// archive, lends it to a preview part built around the caller's bitmap, and closes it again. The
// part picks the entry, reads it under a size cap and decodes it only once both the read and the
// entry's close have succeeded.
const char *const kDocumentExtensions[] = {"vprt", "vpr", "vasm", "valbum", "vas", "vdrw", "vla"};

bool same_name(const EString &a, const char *b)
{
    // The length of b is counted up to its terminating zero, while a brings its own size, so
    // "VPRT" against "vprt" compares four characters with four.
    const std::string &s = a.GetAsSTLString();
    return mdreader::equal_ignoring_ascii_case(s.data(), s.size(), b, std::char_traits<char>::length(b));
}

} // namespace

bool IsNevraDocumentExtension(const EString &extension)
{
    for (const char *e : kDocumentExtensions)
        if (same_name(extension, e))
            return true;
    return false;
}

// ---- EFileReader_Nevra_Pkg ------------------------------------------------

EFileReader_Nevra_Pkg::EFileReader_Nevra_Pkg() = default;
EFileReader_Nevra_Pkg::~EFileReader_Nevra_Pkg() = default;

EString EFileReader_Nevra_Pkg::GetName() const
{
    return EString();
}

EFileFilter EFileReader_Nevra_Pkg::GetFilter() const
{
    return EFileFilter();
}

bool EFileReader_Nevra_Pkg::CanRead(const EFileReaderData &data)
{
    // The stream takes precedence when set, and no extension is asked for: the archive alone
    // decides.
    if (data.m_Stream) {
        EFileArchive archive(data.m_Stream);
        return archive.IsValid();
    }
    // Testing the name first refuses a file such as "notes.zip" without building an archive on it,
    // even if it is a valid zip.
    if (!IsNevraDocumentExtension(data.m_File.GetExtension()))
        return false;
    EFileArchive archive(data.m_File);
    return archive.IsValid();
}

bool EFileReader_Nevra_Pkg::ReservedQuery(void *, void *)
{
    return false;
}

bool EFileReader_Nevra_Pkg::GetPreviewImage(const EFileReaderData &data, EBitmap &bitmap, bool)
{
    // The extension test of CanRead is not repeated here, so a file of another extension is still
    // tried when this is called directly.
    EFileArchive archive = data.m_Stream ? EFileArchive(data.m_Stream) : EFileArchive(data.m_File);
    if (!archive.OpenArchiveForRead())
        return false;
    EDocFile_Stream_PreviewImage preview(&bitmap);
    // The result is kept rather than returned at once, so that the archive is closed after a
    // failed read too.
    bool result = preview.ReadFromArchive(archive);
    archive.CloseArchiveForRead();
    return result;
}

bool EFileReader_Nevra_Pkg::GetMetaData(const EFileReaderData &, EMDMetaData &)
{
    return false;
}

// ---- EFileReader_Nevra_Stream ---------------------------------------------

EFileReader_Nevra_Stream::EFileReader_Nevra_Stream() = default;
EFileReader_Nevra_Stream::~EFileReader_Nevra_Stream() = default;

EString EFileReader_Nevra_Stream::GetName() const
{
    return EString();
}

EFileFilter EFileReader_Nevra_Stream::GetFilter() const
{
    return EFileFilter();
}

bool EFileReader_Nevra_Stream::CanRead(const EFileReaderData &data)
{
    return IsNevraDocumentExtension(data.m_File.GetExtension());
}

bool EFileReader_Nevra_Stream::ReservedQuery(void *, void *)
{
    return false;
}

bool EFileReader_Nevra_Stream::GetPreviewImage(const EFileReaderData &, EBitmap &, bool)
{
    return false;
}

bool EFileReader_Nevra_Stream::GetMetaData(const EFileReaderData &, EMDMetaData &)
{
    return false;
}

// ---- the package parts ----------------------------------------------------

EDocFile_Stream::~EDocFile_Stream() = default;

// The bitmap is borrowed: the destructor does not delete it, so it must outlive this object. A
// null pointer is accepted here and makes ReadFromArchive answer false.
EDocFile_Stream_PreviewImage::EDocFile_Stream_PreviewImage(EBitmap *bitmap) : m_Bitmap(bitmap) {}

EDocFile_Stream_PreviewImage::~EDocFile_Stream_PreviewImage() = default;

bool EDocFile_Stream_PreviewImage::ReservedCheck(void *, void *)
{
    return true;
}

bool EDocFile_Stream_PreviewImage::ReadFromArchive(EFileArchive &archive)
{
    if (!m_Bitmap)
        return false;
    // The JPEG preview, when there is one, is preferred to the PNG.
    if (!archive.OpenFileForRead(EString("preview.jpg")) && !archive.OpenFileForRead(EString("preview.png")))
        return false;
    std::vector<uint8_t> bytes;
    // A failed read does not return yet, because the entry opened above must still be closed. The
    // cap is 64 << 20, or 67,108,864 bytes.
    bool read = mdreader::read_open_entry(archive, bytes, kMaxPreviewBytes) == EArchiveError::None;
    // Closing after the last byte checks the CRC-32; a damaged entry is not
    // decoded at all.
    bool closed = archive.CloseFileForRead();
    if (!read || !closed)
        return false;
    return m_Bitmap->LoadFromStream(bytes.data(), bytes.size(), EString("png"));
}

bool EDocFile_Stream_PreviewImage::IsStreamName(const EString &name)
{
    return same_name(name, "preview.png");
}
