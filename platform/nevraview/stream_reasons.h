/*
 * stream_reasons.h - the scene-bound stream toolkit the viewer reads a
 * person's files with (documents and ".markup" files): it keeps, in words
 * a person can read, why a read failed and which files the stream refers
 * to that were not read.
 *
 * A failure while a file the stream refers to is read names that file:
 * "the file it refers to, "<path>", cannot be read: <why>" when it does
 * not open (document_files.h gives the reasons), and "the file it refers
 * to, "<path>": <reason>" for a failure while it is read. A stream that
 * runs out before its end "ends before the end of its stream"; a file
 * that opens but holds no byte at all "is empty" (the file it refers to,
 * "<path>", "is empty"), rather than the stream's words for a stream
 * without its header. A reference the toolkit refuses (an absolute path,
 * or one that climbs out of the referring file's folder) is kept as the
 * path the stream gives.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/stream/binding/stream_file_toolkit.h"

class ReasonToolkit : public HStreamFileToolkit {
public:
    TK_Status OpenFile(char const *name, bool write = false) override;
    using HStreamFileToolkit::OpenFile;
    TK_Status ReadBuffer(char *buffer, int size, int &amount) override;
    TK_Status Error(char const *message = nullptr) const override;
    void ExternalReferenceRefused(char const *path) override;

    /* Why the last read failed (see above); empty when nothing was
     * reported. */
    std::string const &Reason() const { return mReason; }
    /* The file the stream refers to whose open or read failed, as the
     * stream gives it; empty when nothing failed or the failure was the
     * first file's own. */
    std::string const &ReasonFile() const { return mReasonFile; }
    /* The references refused during the read, as the streams give them,
     * in the order met. */
    std::vector<std::string> const &RefusedReferences() const { return mRefused; }

private:
    std::string mFirstFile;   // the file the read began with
    std::string mReading;     // the file being read, when another than the first
    bool mOpenFailed = false; // an OpenFile of mReading is failing
    bool mOpened = false;     // the last file opened to read did open
    uint64_t mBytesRead = 0;  // what the last file opened to read gave
    mutable std::string mReason;
    mutable std::string mReasonFile;
    std::vector<std::string> mRefused;
};

/* What is said of a refused reference path: "the file it refers to,
 * "<path>", is not read: a file is read only by a relative name inside
 * the folder of the file that refers to it". */
std::string RefusedReferenceText(std::string const &path);
/* What is said of a file read whole without a reference it refused: "is
 * loaded without the file it refers to, "<path>": a file is read only by
 * a relative name inside the folder of the file that refers to it". */
std::string LoadedWithoutReferenceText(std::string const &path);
