/*
 * EMDReader.h - the metadata reader: a registry of file readers with the
 * built-in package readers and the readers of the reader add-ins, and the
 * library's plain entry points.
 *
 * Reader add-ins are shared libraries named "libNevraKRDisplayLists.so",
 * "libNevraXlator.so" and "libNevraXlatorProE.so", loaded in that order from
 * the folder that holds the reader library itself (or a folder the caller
 * names), never from the current directory. Each exports
 *     extern "C" bool NevraInitAddInForMDReading(EApplicationFileIO *registry);
 * which registers its readers with AddFileReader; its result is ignored.
 * A missing library, or one without that entry point, is skipped.
 */
#pragma once

#include "graphics/manager/EString.h"
#include "mdreader/EApplicationFileIO.h"
#include "mdreader/EBitmap.h"
#include "mdreader/EDbImage.h"
#include "mdreader/EStream.h"
#include "platform/base/export.h"

class EReaderAddIns;

/* The entry point every reader add-in exports. */
using NevraInitAddInForMDReadingFn = bool (*)(EApplicationFileIO *registry);
#define NEVRA_MDREADER_ADDIN_ENTRY "NevraInitAddInForMDReading"

class MDREADER_EXPORT EMDReader {
public:
    /* Makes the registry and loads the reader add-ins found in the folder of
     * the reader library. */
    EMDReader();
    /* The same with the add-ins taken from addInFolder. */
    explicit EMDReader(const EString &addInFolder);
    /* Deletes the registry (and so every reader, while the add-ins that
     * made them are still loaded), then unloads the add-ins. */
    ~EMDReader();
    // A reader owns its registry and add-ins; copies would share them.
    EMDReader(const EMDReader &) = delete;
    EMDReader &operator=(const EMDReader &) = delete;

    /* The preview image of the document at path (or in stream), into
     * bitmap; the flag passes through to the readers. */
    bool GetPreviewImage(const EString &path, EBitmap &bitmap, bool flag);
    bool GetPreviewImage(EStream *stream, EBitmap &bitmap, bool flag);
    /* The document's metadata, which only reader add-ins provide. */
    bool GetMetaDataForFile(const EString &path, EMDMetaData &metadata);
    bool GetMetaDataForFile(EStream *stream, EMDMetaData &metadata);

    /* The folder the add-ins are loaded from by default: the one holding
     * the reader library, ending in "/"; empty when it cannot be found. */
    static EString GetAddInFolder();

private:
    void LoadAddIns(const EString &folder);

    EApplicationFileIO *m_Registry;
    EReaderAddIns *m_AddIns;
};

extern "C" {

/* A new reader; the caller owns it and deletes it. */
MDREADER_EXPORT EMDReader *GetMDReader();

/* Writes the preview image of the document at documentPath (UTF-8) to
 * imagePath, in the format the image path's extension names. False, with
 * no file written, when the document has no readable preview; false when the
 * image cannot be written. The reader it uses is made on the first call
 * (safely when calls race) and kept for the life of the process. */
MDREADER_EXPORT bool GetPreviewPNG(const char *documentPath, const char *imagePath);

/* Reads the preview image of the document in stream into bitmap as "RGBA"
 * pixels composed over opaque white, so every alpha is 255. The caller owns
 * bitmap. Uses a reader of its own, made like GetPreviewPNG's. */
MDREADER_EXPORT bool GetPreviewPNGFromStream(EStream *stream, mdreader::EDbImage *bitmap);

} // extern "C"
