/*
 * NetUtils.cpp - local targets of a markup save: their dates and the copy
 * of a written file over its target.
 */
#include "platform/nevrautils/NetUtils.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/named_files.h"

namespace {

/* Days from 1899-12-30 to 1970-01-01. */
constexpr double kUnixEpochDate = 25569.0;
constexpr double kSecondsPerDay = 86400.0;

std::string utf8(const EString &text)
{
    const char *p = text.GetAsUTF8();
    return p ? p : "";
}

/* Whether text begins with a URL scheme: letters, digits, "+", "-" or
 * "." after a first letter, then "://". */
bool has_scheme(const std::string &text)
{
    size_t i = 0;
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0])))
        return false;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' ||
                               text[i] == '-' || text[i] == '.'))
        ++i;
    return text.compare(i, 3, "://") == 0;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

std::string native(std::string path)
{
    for (char &c : path)
        if (c == '\\')
            c = '/';
    return path;
}

} // namespace

bool NetUtils::IsFileLocal(const EString &path)
{
    const std::string text = utf8(path);
    if (text.empty() || has_scheme(text))
        return false;
    return !(text.size() >= 2 && is_separator(text[0]) && is_separator(text[1]));
}

double NetUtils::DateFromUnixTime(double seconds)
{
    return kUnixEpochDate + seconds / kSecondsPerDay;
}

bool NetUtils::GetLastModifiedDate(intptr_t, const EString &path, const EString &, const EString &, double &date)
{
    if (!IsFileLocal(path))
        return false;
    struct stat st {};
    if (stat(native(utf8(path)).c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    date = DateFromUnixTime(static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9);
    return true;
}

bool NetUtils::IsModified(double current, double known)
{
    return std::fabs(current - known) * kSecondsPerDay > 1.0;
}

bool NetUtils::UploadFile(intptr_t, const EString &source, const EString &target, const EString &,
                          const EString &, const EString &, bool)
{
    if (!IsFileLocal(source) || !IsFileLocal(target))
        return false;
    const std::string from = native(utf8(source));
    const std::string to = native(utf8(target));
    // Only a regular file is copied, and never waited on (a FIFO would
    // hold the copy until a writer came).
    const int in = platform::files::open_to_read(from);
    if (in < 0)
        return false;
    // The copy replaces the target only once it is complete, so that a
    // failure leaves the old target whole.
    platform::files::Replacement copy;
    FILE *out = copy.open(to);
    bool ok = out != nullptr;
    char buffer[65536];
    while (ok) {
        const ssize_t n = platform::files::read_some(in, buffer, sizeof buffer);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = std::fwrite(buffer, 1, static_cast<size_t>(n), out) == static_cast<size_t>(n);
    }
    close(in);
    if (!ok) {
        copy.abandon();
        return false;
    }
    return copy.commit();
}
