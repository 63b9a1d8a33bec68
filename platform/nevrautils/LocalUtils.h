/*
 * LocalUtils.h - where the viewer is installed, and what the extensions of
 * the viewer's own documents and of picture files are.
 *
 * The viewer's folder is the folder of the running program (read from
 * /proc/self/exe once and kept), so that a program started through a link
 * or from another working folder finds its add-ins beside itself.
 */
#pragma once

#include "graphics/manager/EString.h"
#include "platform/base/export.h"

class PLATFORM_EXPORT LocalUtils {
public:
    /* The running program's own folder, absolute, with every link resolved
     * and ending in "/" (UTF-8). Empty when the program's path cannot be
     * read. */
    static EString GetViewerDir();

    /* Whether an extension (as EFile::GetExtension gives it, without the
     * dot; a leading dot is also taken) names one of the viewer's published
     * document types: "vdx", "vdrw", "vla", "vprt", "vpr", "vasm" or "vas",
     * without regard to ASCII case. */
    static bool IsVellorasExtension(const EString &extension);

    /* Whether an extension names a picture file the viewer reads or
     * writes: "bmp", "dib", "jpg", "jpeg", "jpe", "jfif", "png", "gif",
     * "tif", "tiff", "emf" or "wmf", without regard to ASCII case (a
     * leading dot is taken as for IsVellorasExtension). */
    static bool IsGraphicsFileExtension(const EString &extension);
};
