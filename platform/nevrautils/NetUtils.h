/*
 * NetUtils.h - the file operations of a markup save that may go to a
 * server: whether a target is local, its last-modified date, and the
 * upload of a written file to its target.
 *
 * This library reaches local files only: a target named by a URL
 * ("scheme://...") or a network share ("//host/..." or "\\host\...") is
 * not local, its date cannot be read and an upload to it fails, so that a
 * caller reports the save as failed rather than losing the file silently.
 *
 * Dates are automation dates: days since 1899-12-30 00:00 UTC, the time of
 * day as the fraction.
 */
#pragma once

#include <cstdint>

#include "graphics/manager/EString.h"
#include "platform/base/export.h"

class PLATFORM_EXPORT NetUtils {
public:
    /* Whether path names a local file (see above). Empty paths are not
     * local. */
    static bool IsFileLocal(const EString &path);
    /* The last-modified date of the local file path into date; false (date
     * untouched) when the path is not local or the file does not exist.
     * The owner window and the credentials serve servers only. */
    static bool GetLastModifiedDate(intptr_t owner_window, const EString &path, const EString &user,
                                    const EString &password, double &date);
    /* Whether two dates differ by more than one second (file systems keep
     * dates to different precisions). */
    static bool IsModified(double current, double known);
    /* Copies the file source to target (replacing it) as every save
     * replaces a file (platform/base/named_files.h), so that a failed copy
     * leaves the old target whole. False when either is not local or
     * the copy fails. The credentials and the upload-location flag serve
     * servers only. */
    static bool UploadFile(intptr_t owner_window, const EString &source, const EString &target,
                           const EString &user, const EString &password, const EString &location,
                           bool to_location);
    /* The automation date of a time in seconds since 1970-01-01 UTC. */
    static double DateFromUnixTime(double seconds);
};
