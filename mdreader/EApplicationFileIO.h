/*
 * EApplicationFileIO.h - the registry of file readers and the reader
 * interface that built-in readers and reader add-ins implement.
 *
 * A question (a preview image, metadata) goes to every reader that says it
 * can read the input, in registration order, and the first that answers it
 * wins. The registry owns its readers and deletes them, add-in readers
 * included, through their virtual destructor; a reader add-in library must
 * therefore stay loaded for as long as the registry lives.
 *
 * The operation order of EFileReader is part of the add-in interface:
 * add-ins derive their readers from it and the registry calls them through
 * it, so its virtual operations keep their order.
 */
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "graphics/manager/EString.h"
#include "mdreader/EFile.h"
#include "mdreader/EFileArchive.h"
#include "mdreader/EFileFilter.h"
#include "mdreader/EStream.h"
#include "platform/base/export.h"

class EBitmap;
class EDocument;
class EFileWriterData;
/* The metadata of a document. This library does not define it: reader
 * add-ins and their callers agree on it, and it passes by reference from
 * the caller to the readers. */
class EMDMetaData;

/* What is to be read: a stream, or a file named by a path. The fields after
 * the file are kept for reader add-ins; this library sets them to empty or
 * zero and never reads them. */
class MDREADER_EXPORT EFileReaderData {
public:
    /* Data for a stream (the file is empty). */
    explicit EFileReaderData(EStream *stream);
    /* Data for a file (the stream is null). */
    explicit EFileReaderData(const EFile &file);
    EFileReaderData(const EFileReaderData &other);
    EFileReaderData &operator=(const EFileReaderData &other);
    ~EFileReaderData();

    EStream *m_Stream = nullptr;
    EFile m_File;
    EFile m_AuxFile;
    int32_t m_AuxValue1 = 0;
    EString m_AuxText1;
    EString m_AuxText2;
    int32_t m_AuxValue2 = 0;
    EString m_AuxText3;
    uint8_t m_AuxFlags[6] = {};
    EString m_AuxText4;
    int32_t m_AuxValue3 = 0;
    int32_t m_AuxValue4 = 0;
    EString m_AuxText5;
};

class MDREADER_EXPORT EFileReader {
public:
    virtual ~EFileReader();
    /* The reader's name. */
    virtual EString GetName() const = 0;
    /* The reader's file filter. */
    virtual EFileFilter GetFilter() const = 0;
    /* Whether the reader can read the input. */
    virtual bool CanRead(const EFileReaderData &data) = 0;
    /* Kept for reader add-ins; the registry never calls it. */
    virtual bool ReservedQuery(void *first, void *second) = 0;
    /* Loads the input's preview image into bitmap; the flag passes through
     * from the caller. The default answers false. */
    virtual bool GetPreviewImage(const EFileReaderData &data, EBitmap &bitmap, bool flag);
    /* Fills metadata from the input. The default answers false. */
    virtual bool GetMetaData(const EFileReaderData &data, EMDMetaData &metadata);
};

/* Base of file writers. The registry keeps a writer table for the
 * interface's sake; nothing in this library fills it. */
class MDREADER_EXPORT EFileWriter {
public:
    virtual ~EFileWriter();
};

class MDREADER_EXPORT EApplicationFileIO {
public:
    /* A registry holding the two built-in package readers, the package
     * reader first. */
    EApplicationFileIO();
    /* Deletes every reader it holds. */
    ~EApplicationFileIO();
    EApplicationFileIO(const EApplicationFileIO &) = delete;
    EApplicationFileIO &operator=(const EApplicationFileIO &) = delete;

    /* Appends reader and takes ownership of it; null is ignored. */
    void AddFileReader(EFileReader *reader);
    /* Appends, in registration order, every reader whose CanRead is true.
     * Every reader is asked. */
    void FindAllPossibleFileReaders(const EFileReaderData &data, std::vector<EFileReader *> &readers);
    /* The first reader whose CanRead is true, or null. */
    EFileReader *FindFileReader(const EFileReaderData &data);
    /* Asks every reader that can read the input for its preview image, in
     * order, until one answers; false when none does. */
    bool GetPreviewImage(const EFileReaderData &data, EBitmap &bitmap, bool flag);
    /* The same for metadata. */
    bool GetMetaData(const EFileReaderData &data, EMDMetaData &metadata);

    /* The writer side is not used by this library: FindFileWriter answers
     * null, and the others do nothing (RemoveFileReader does not remove). */
    EFileWriter *FindFileWriter(const EFileWriterData &data, EDocument &document);
    void AddFileWriter(EFileWriter *writer);
    void RemoveFileReader(EFileReader *reader);
    void RemoveFileWriter(EFileWriter *writer);
    void GetFileReaderFilters(std::vector<EFileFilter> &filters);
    void AddInsLoaded();

private:
    std::vector<EFileReader *> m_Readers;
    std::map<int32_t, EFileWriter *> m_WritersByKind;
    std::map<int32_t, int32_t> m_WriterOrder;
    std::vector<EFileFilter> m_WriterFilters;
};
