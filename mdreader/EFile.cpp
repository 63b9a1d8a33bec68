/*
 * EFile.cpp - paths, file queries and temporary files.
 *
 * Temporary files are made once under their final name by the file
 * module's create_temporary_file, which refuses a name that is taken (a
 * link included), so no other process can slip a file in between choosing the
 * name and making it. Removal goes through the module too; the queries
 * only look at the file (stat), never open it.
 */
#include "mdreader/EFile.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/named_files.h"
#include "platform/base/utf.h"

namespace {

/* Index of the last "/" or "\" in s, or npos. */
size_t last_separator(const std::string &s)
{
    return s.find_last_of("/\\");
}

} // namespace

EFile::EFile() = default;

EFile::EFile(const EString &path) : m_Path(path) {}

EFile::EFile(const EFile &other) : m_Path(other.m_Path) {}

EFile &EFile::operator=(const EFile &other)
{
    if (this != &other)
        m_Path = other.m_Path;
    return *this;
}

EFile::~EFile() = default;

EString EFile::GetPathAndFile() const
{
    return m_Path;
}

EFile::operator EString() const
{
    return m_Path;
}

void EFile::SetPathAndFile(const EString &path)
{
    m_Path = path;
}

EString EFile::GetExtension() const
{
    const std::string &path = m_Path.GetAsSTLString();
    size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return EString();
    size_t sep = last_separator(path);
    size_t name_start = sep == std::string::npos ? 0 : sep + 1;
    if (dot <= name_start)
        return EString(); // the dot is before the last name or starts it
    return EString(path.substr(dot + 1));
}

bool EFile::IsFolder() const
{
    struct stat st;
    const char *p = m_Path.GetAsUTF8();
    return p && *p && ::stat(p, &st) == 0 && S_ISDIR(st.st_mode);
}

bool EFile::Exists() const
{
    struct stat st;
    const char *p = m_Path.GetAsUTF8();
    return p && *p && ::stat(p, &st) == 0 && !S_ISDIR(st.st_mode);
}

bool EFile::Delete()
{
    return !m_Path.IsEmpty() && platform::files::remove_file(m_Path.GetAsSTLString());
}

ETempFile::ETempFile(const EString &extension) : EFile(GetTempFileNameW(extension)), m_Owned(1) {}

ETempFile::ETempFile(const ETempFile &other) : EFile(other), m_Owned(other.m_Owned) {}

ETempFile &ETempFile::operator=(const ETempFile &other)
{
    if (this != &other) {
        EFile::operator=(other);
        m_Owned = other.m_Owned;
    }
    return *this;
}

ETempFile::~ETempFile()
{
    if (m_Owned && !m_Path.IsEmpty())
        Delete();
}

void ETempFile::Detach()
{
    m_Owned = 0;
}

EString ETempFile::GetTempPathW()
{
    const char *env = std::getenv("TMPDIR");
    std::string dir = env && *env ? env : "/tmp";
    if (dir.back() != '/')
        dir += '/';
    return EString(dir);
}

EString ETempFile::GetTempFileNameW(const EString &extension)
{
    std::string ext = extension.GetAsSTLString();
    size_t skip = ext.find_first_not_of('.');
    ext = skip == std::string::npos ? std::string() : ext.substr(skip);
    // The extension becomes part of a file name in the temporary folder; a
    // separator in it would place the file somewhere else.
    if (ext.find_first_of("/\\") != std::string::npos || ext.find('\0') != std::string::npos)
        return EString();

    // The prefix is the extension's first three characters, not bytes, so
    // that a multibyte character is never cut.
    std::string prefix;
    size_t pos = 0;
    for (int n = 0; n < 3 && pos < ext.size(); ++n) {
        size_t start = pos;
        platform::decode_utf8(ext, pos);
        prefix.append(ext, start, pos - start);
    }
    std::string suffix = ".tmp";
    if (!ext.empty())
        suffix += "." + ext;
    std::string name;
    int const fd = platform::files::create_temporary_file(GetTempPathW().GetAsSTLString() + prefix, suffix, &name);
    if (fd < 0)
        return EString();
    if (::close(fd) != 0) {
        platform::files::remove_file(name);
        return EString();
    }
    return EString(name);
}
