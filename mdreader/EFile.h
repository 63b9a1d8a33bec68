/*
 * EFile.h - a path with a few file-system queries, and temporary files
 * that are removed with their object.
 *
 * Paths are UTF-8. Both "/" and "\" separate folders wherever a path is
 * taken apart.
 */
#pragma once

#include <cstdint>

#include "graphics/manager/EString.h"
#include "platform/base/export.h"

class MDREADER_EXPORT EFile {
public:
    EFile();
    EFile(const EString &path);
    EFile(const EFile &other);
    EFile &operator=(const EFile &other);
    virtual ~EFile();

    /* A copy of the path. */
    EString GetPathAndFile() const;
    operator EString() const;
    /* Replaces the path. */
    void SetPathAndFile(const EString &path);

    /* The text after the last "." of the path, without the dot. Empty when
     * the path has no dot, when the last dot stands before the last folder
     * separator, or when it is the first character of the last name
     * (".profile"). */
    EString GetExtension() const;

    /* True when the path names an existing folder. */
    bool IsFolder() const;
    /* True when the path names something that exists and is not a folder. */
    bool Exists() const;
    /* Removes the file (or the link) the path names; a folder, a pipe, a
     * socket or a device is never removed. True on success. */
    bool Delete();

protected:
    EString m_Path;
};

/* A uniquely named temporary file in the system's temporary folder. The
 * file is created, empty and readable only by its owner, when the object is
 * made, and removed when it ends unless Detach was called. A copy shares
 * the name and the duty to remove it. */
class MDREADER_EXPORT ETempFile : public EFile {
public:
    /* Creates the file; see GetTempFileNameW for its name. When no file can
     * be created the path is empty. */
    explicit ETempFile(const EString &extension);
    ETempFile(const ETempFile &other);
    ETempFile &operator=(const ETempFile &other);
    ~ETempFile() override;

    /* Keeps the file after the object ends. */
    void Detach();

    /* The system's temporary folder ($TMPDIR, else "/tmp") ending in "/". */
    static EString GetTempPathW();

    /* Creates a new empty file in the temporary folder and answers its
     * name: the first three characters of the extension (leading dots
     * removed), a unique part and ".tmp", then "." and the extension when
     * there is one, as in "/tmp/pngA1b2C3.tmp.png". The caller owns the
     * file. Answers the empty text when the file cannot be created or the
     * extension holds a folder separator. */
    static EString GetTempFileNameW(const EString &extension);

private:
    int32_t m_Owned;
};
