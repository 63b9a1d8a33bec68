/*
 * ResourceHandleSetter.h - loading a resource library by its name.
 *
 * A resource library (made by the resource compiler) registers its tables
 * when it is loaded and answers, through its one export, the module handle
 * they are registered under; every string, bitmap, dialog, toolbar and
 * accelerator table of the add-in is then looked up by that handle.
 * Libraries are loaded from the viewer's own folder only, never from the
 * current folder or a search path, so that a stray file beside a document
 * cannot stand in for them.
 */
#pragma once

#include "graphics/manager/EString.h"
#include "platform/base/export.h"
#include "platform/resource/string_table.h"

class PLATFORM_EXPORT ResourceHandleSetter {
public:
    /* Loads the resource library named name and answers its module handle.
     * The name is a file name without a folder, as the add-in gives it
     * ("NevraReviewerRes.dll"); a ".dll" ending is dropped and the library
     * is the file lib<Name>.so of LocalUtils::GetViewerDir(). Answers
     * kNullModule when the name is empty or holds a folder, the file is
     * not there or does not load, or it registered no tables. Loading the
     * same library again answers the same handle and counts one more
     * load. */
    static platform::ModuleHandle LoadResourceDLL(const EString &name);

    /* Gives back one load of a library LoadResourceDLL loaded; the last
     * one unloads it, and its tables go with it. False for a handle it did
     * not answer. */
    static bool FreeResourceDLL(platform::ModuleHandle module);

    /* The file a name maps to ("NevraReviewerRes.dll" gives
     * "libNevraReviewerRes.so"); empty for a name LoadResourceDLL refuses. */
    static EString LibraryFileName(const EString &name);
};
