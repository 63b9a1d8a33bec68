/*
 * EApplicationFileIO.cpp - the reader registry and the reader interface's
 * defaults.
 *
 * Questions are rare and cheap next to the reading they trigger; the
 * registry keeps nothing between them.
 */
#include "mdreader/EApplicationFileIO.h"

#include "mdreader/EFileReader_Nevra.h"

// ---- EFileReaderData ------------------------------------------------------

EFileReaderData::EFileReaderData(EStream *stream) : m_Stream(stream) {}

EFileReaderData::EFileReaderData(const EFile &file) : m_File(file) {}

EFileReaderData::EFileReaderData(const EFileReaderData &other) = default;

EFileReaderData &EFileReaderData::operator=(const EFileReaderData &other) = default;

EFileReaderData::~EFileReaderData() = default;

// ---- EFileReader and EFileWriter ----------------------------------------------

EFileReader::~EFileReader() = default;

bool EFileReader::GetPreviewImage(const EFileReaderData &, EBitmap &, bool)
{
    return false;
}

bool EFileReader::GetMetaData(const EFileReaderData &, EMDMetaData &)
{
    return false;
}

EFileWriter::~EFileWriter() = default;

// ---- EApplicationFileIO ---------------------------------------------------------

EApplicationFileIO::EApplicationFileIO()
{
    // Readers are asked in the order of this list, so the package reader gets the first say, and
    // readers added later through AddFileReader come after both built-in ones.
    m_Readers.push_back(new EFileReader_Nevra_Pkg);
    m_Readers.push_back(new EFileReader_Nevra_Stream);
}

EApplicationFileIO::~EApplicationFileIO()
{
    // Deletes once per entry, so a reader must be registered at most once and must not be deleted
    // by whoever created it.
    for (EFileReader *r : m_Readers)
        delete r;
    for (auto &entry : m_WritersByKind)
        delete entry.second;
}

void EApplicationFileIO::AddFileReader(EFileReader *reader)
{
    if (reader)
        m_Readers.push_back(reader);
}

// Appends without clearing, so whatever the caller already has in readers stays in front. The
// pointers still belong to the registry and dangle once it is destroyed.
void EApplicationFileIO::FindAllPossibleFileReaders(const EFileReaderData &data,
                                                    std::vector<EFileReader *> &readers)
{
    for (EFileReader *r : m_Readers)
        if (r->CanRead(data))
            readers.push_back(r);
}

// Goes by CanRead alone and stops at the first acceptance. The reader returned may still answer
// false to GetPreviewImage or GetMetaData, which is why those two gather all the candidates
// instead of calling this.
EFileReader *EApplicationFileIO::FindFileReader(const EFileReaderData &data)
{
    for (EFileReader *r : m_Readers)
        if (r->CanRead(data))
            return r;
    return nullptr;
}

bool EApplicationFileIO::GetPreviewImage(const EFileReaderData &data, EBitmap &bitmap, bool flag)
{
    std::vector<EFileReader *> candidates;
    FindAllPossibleFileReaders(data, candidates);
    // Accepting the input does not promise a preview: if the first and third readers accept it and
    // the first returns false here, the third is tried next. The bitmap is not reset between
    // tries.
    for (EFileReader *r : candidates)
        if (r->GetPreviewImage(data, bitmap, flag))
            return true;
    return false;
}

bool EApplicationFileIO::GetMetaData(const EFileReaderData &data, EMDMetaData &metadata)
{
    std::vector<EFileReader *> candidates;
    FindAllPossibleFileReaders(data, candidates);
    for (EFileReader *r : candidates)
        if (r->GetMetaData(data, metadata))
            return true;
    return false;
}

EFileWriter *EApplicationFileIO::FindFileWriter(const EFileWriterData &, EDocument &)
{
    return nullptr;
}

void EApplicationFileIO::AddFileWriter(EFileWriter *) {}

void EApplicationFileIO::RemoveFileReader(EFileReader *) {}

void EApplicationFileIO::RemoveFileWriter(EFileWriter *) {}

void EApplicationFileIO::GetFileReaderFilters(std::vector<EFileFilter> &) {}

void EApplicationFileIO::AddInsLoaded() {}
