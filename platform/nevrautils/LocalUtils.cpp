/*
 * LocalUtils.cpp - the viewer's folder (the running program's own folder)
 * and the extension tests of documents and pictures.
 */
#include "platform/nevrautils/LocalUtils.h"

#include <climits>
#include <string>
#include <unistd.h>

namespace {

/* The extension without a leading dot, lower-cased in ASCII. */
std::string normalized_extension(const EString &extension)
{
    std::string text = extension.GetAsUTF8() ? extension.GetAsUTF8() : "";
    if (!text.empty() && text[0] == '.')
        text.erase(0, 1);
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool one_of(const std::string &extension, const char *const *list)
{
    for (; *list; ++list)
        if (extension == *list)
            return true;
    return false;
}

std::string read_viewer_dir()
{
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return {};
    std::string path(buffer, static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return path.substr(0, slash + 1);
}

} // namespace

EString LocalUtils::GetViewerDir()
{
    // The program does not move while it runs.
    static const std::string dir = read_viewer_dir();
    return EString(dir);
}

bool LocalUtils::IsVellorasExtension(const EString &extension)
{
    static const char *const kDocuments[] = {"vdx", "vdrw", "vla", "vprt", "vpr", "vasm", "vas", nullptr};
    return one_of(normalized_extension(extension), kDocuments);
}

bool LocalUtils::IsGraphicsFileExtension(const EString &extension)
{
    static const char *const kPictures[] = {"bmp", "dib", "jpg", "jpeg", "jpe", "jfif", "png", "gif",
                                            "tif", "tiff", "emf", "wmf", nullptr};
    return one_of(normalized_extension(extension), kPictures);
}
