/*
 * EFileReader_Nevra.h - the built-in readers of published document
 * packages, and the named parts of a package they read.
 *
 * EFileReader_Nevra_Pkg answers a package's preview image: the entry
 * "preview.jpg", or "preview.png" when there is none, found without regard
 * to case and decoded by content. EFileReader_Nevra_Stream accepts every
 * document by its extension and answers nothing, leaving the questions to
 * reader add-ins registered after it. Neither has metadata.
 */
#pragma once

#include <cstdint>

#include "mdreader/EApplicationFileIO.h"
#include "platform/base/export.h"

/* True when extension (without its dot) is one of the published document
 * extensions "vprt", "vpr", "vasm", "valbum", "vas", "vdrw", "vla",
 * ignoring case. */
MDREADER_EXPORT bool IsNevraDocumentExtension(const EString &extension);

class MDREADER_EXPORT EFileReader_Nevra_Pkg : public EFileReader {
public:
    EFileReader_Nevra_Pkg();
    ~EFileReader_Nevra_Pkg() override;
    EString GetName() const override;     // the empty text
    EFileFilter GetFilter() const override; // the empty filter
    /* A stream: whether it holds a zip archive. A file: whether it has a
     * document extension and holds a zip archive. */
    bool CanRead(const EFileReaderData &data) override;
    bool ReservedQuery(void *first, void *second) override; // false
    /* Loads the package's preview image into bitmap; the flag is unused. */
    bool GetPreviewImage(const EFileReaderData &data, EBitmap &bitmap, bool flag) override;
    bool GetMetaData(const EFileReaderData &data, EMDMetaData &metadata) override; // false
};

class MDREADER_EXPORT EFileReader_Nevra_Stream : public EFileReader {
public:
    EFileReader_Nevra_Stream();
    ~EFileReader_Nevra_Stream() override;
    EString GetName() const override;
    EFileFilter GetFilter() const override;
    /* Whether the file has a document extension; the archive is not looked
     * at, and a stream (which has no file name) is refused. */
    bool CanRead(const EFileReaderData &data) override;
    bool ReservedQuery(void *first, void *second) override;                         // false
    bool GetPreviewImage(const EFileReaderData &data, EBitmap &bitmap, bool flag) override; // false
    bool GetMetaData(const EFileReaderData &data, EMDMetaData &metadata) override;        // false
};

/* One named part of a package. */
class MDREADER_EXPORT EDocFile_Stream {
public:
    virtual ~EDocFile_Stream();
    /* Kept for parts with a consistency check of their own. */
    virtual bool ReservedCheck(void *first, void *second) = 0;
    /* Fills the part from a package open for reading. */
    virtual bool ReadFromArchive(EFileArchive &archive) = 0;
    /* Whether an entry name is this part's. */
    virtual bool IsStreamName(const EString &name) = 0;
};

/* The preview image of a package, read into a caller's bitmap. */
class MDREADER_EXPORT EDocFile_Stream_PreviewImage : public EDocFile_Stream {
public:
    /* Largest preview entry that is read. */
    static constexpr uint64_t kMaxPreviewBytes = uint64_t(64) << 20;

    explicit EDocFile_Stream_PreviewImage(EBitmap *bitmap);
    ~EDocFile_Stream_PreviewImage() override;
    bool ReservedCheck(void *first, void *second) override; // true
    /* Reads "preview.jpg", or "preview.png" when the first cannot be
     * opened, and loads it into the bitmap. True when the entry was read
     * whole with a matching CRC-32 and decoded. */
    bool ReadFromArchive(EFileArchive &archive) override;
    /* True for "preview.png", ignoring case. */
    bool IsStreamName(const EString &name) override;

private:
    int32_t m_Reserved = 0;
    EBitmap *m_Bitmap;
};
