/*
 * delete_commands.cpp - the clean-up script of a self-extracted viewer:
 * the checks on the folder, the writer of both dialects, the walk of the
 * folder and the detached start of the script.
 *
 * Relies on platform/fs for listings that do not follow links. The folders
 * are small installations (a few hundred files); the script is built in
 * memory and written in one go.
 */
#include "viewer/delete_commands.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/base/named_files.h"
#include "platform/base/utf.h"
#include "platform/fs/fs.h"

extern char **environ;

namespace viewer {

namespace {

/* The path without its trailing separators ("/" stays "/"). */
std::string without_trailing_separators(std::string path)
{
    path = platform::fs::native_path(path);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

/* The path with every link, "." and ".." resolved; empty when it does not
 * exist. */
std::string resolved(const std::string &path)
{
    if (path.empty())
        return {};
    char buffer[PATH_MAX];
    if (!realpath(platform::fs::native_path(path).c_str(), buffer))
        return {};
    return buffer;
}

/* Whether inner lies strictly below outer (both resolved). */
bool lies_below(const std::string &inner, const std::string &outer)
{
    if (outer == "/")
        return inner.size() > 1 && inner[0] == '/';
    return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
           inner[outer.size()] == '/';
}

/* The formatted line for the batch dialect; each ends in CRLF. */
std::string format_line(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string format_line(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<size_t>(length));
    }
    va_end(again);
    return text;
}

/* The running program's path, or empty. */
std::string program_path()
{
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return {};
    return std::string(buffer, static_cast<size_t>(length));
}

/* The user's home folder: $HOME when set, else the password entry's. */
std::string home_folder()
{
    const char *home = std::getenv("HOME");
    if (home && *home)
        return home;
    if (const passwd *entry = getpwuid(getuid()))
        return entry->pw_dir ? entry->pw_dir : "";
    return {};
}

#define VIEWER_CLEANUP_CHECK_TEXT(name, text) text,
const char *const kCheckTexts[] = {VIEWER_CLEANUP_CHECKS(VIEWER_CLEANUP_CHECK_TEXT)};
#undef VIEWER_CLEANUP_CHECK_TEXT
static_assert(sizeof kCheckTexts / sizeof kCheckTexts[0] ==
                  static_cast<size_t>(CleanupCheck::NotProgramFolder) + 1,
              "one text per clean-up check");

} // namespace

const char *cleanup_check_text(CleanupCheck check)
{
    return kCheckTexts[static_cast<size_t>(check)];
}

CleanupCheck CheckCleanupFolder(const std::string &folder, const std::string &program_path,
                                const std::string &home)
{
    if (folder.empty())
        return CleanupCheck::EmptyFolder;
    const std::string given = without_trailing_separators(folder);
    if (given == "/")
        return CleanupCheck::RootFolder;
    // The folder itself must be a real folder: a link to one would make the
    // script delete what the link names and leave the link.
    struct stat st {};
    if (lstat(given.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return CleanupCheck::NotAFolder;
    const std::string real = resolved(given);
    if (real.empty())
        return CleanupCheck::NotAFolder;
    if (real == "/")
        return CleanupCheck::RootFolder;
    const std::string real_home = resolved(home);
    if (!real_home.empty() && (real == real_home || lies_below(real_home, real)))
        return CleanupCheck::HomeFolder;
    const std::string program = resolved(program_path);
    if (program.empty() || !lies_below(program, real))
        return CleanupCheck::NotProgramFolder;
    return CleanupCheck::Ok;
}

DeleteCommandWriter::DeleteCommandWriter(CleanupDialect dialect) : m_Dialect(dialect) {}

bool DeleteCommandWriter::QuotePath(CleanupDialect dialect, const std::string &path, std::string *quoted)
{
    quoted->clear();
    // A line break would end the command in either dialect; a NUL cannot
    // be in a path.
    if (path.empty() || path.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        return false;
    if (dialect == CleanupDialect::Shell) {
        quoted->push_back('\'');
        for (char c : path) {
            if (c == '\'')
                quoted->append("'\\''");
            else
                quoted->push_back(c);
        }
        quoted->push_back('\'');
        return true;
    }
    // The command processor has no escape for a double quote inside a
    // quoted argument; "%" is expanded in a batch file unless doubled.
    if (path.find('"') != std::string::npos)
        return false;
    quoted->push_back('"');
    for (char c : path) {
        if (c == '%')
            quoted->append("%%");
        else
            quoted->push_back(c);
    }
    quoted->push_back('"');
    return true;
}

void DeleteCommandWriter::WriteProlog(int64_t pid)
{
    if (m_Dialect != CleanupDialect::Shell)
        return;
    m_Text += "#!/bin/sh\n";
    if (pid > 0)
        m_Text += format_line("while kill -0 %lld 2>/dev/null; do sleep 1; done\n", static_cast<long long>(pid));
}

void DeleteCommandWriter::WriteFileDeletion(const std::string &path, int32_t counter)
{
    std::string q;
    if (!QuotePath(m_Dialect, path, &q)) {
        Fail();
        return;
    }
    if (m_Dialect == CleanupDialect::Batch) {
        m_Text += format_line(":Repeat%d\r\ndel %s\r\nif exist %s goto Repeat%d\r\n", counter, q.c_str(), q.c_str(),
                              counter);
        return;
    }
    // rm -f answers success for a path that is already gone; the test
    // covers links whose target is missing ([ -e ] follows links).
    m_Text += format_line("n=0\n"
                          "until rm -f -- %s 2>/dev/null; [ ! -e %s ] && [ ! -h %s ]; do\n"
                          "  n=$((n+1)); [ \"$n\" -ge %d ] && break; sleep 1\n"
                          "done\n",
                          q.c_str(), q.c_str(), q.c_str(), kShellRetries);
}

void DeleteCommandWriter::WriteFolderRemoval(const std::string &path)
{
    std::string q;
    if (!QuotePath(m_Dialect, path, &q)) {
        Fail();
        return;
    }
    if (m_Dialect == CleanupDialect::Batch)
        m_Text += format_line("rmdir %s\r\n", q.c_str());
    else
        m_Text += format_line("rmdir -- %s 2>/dev/null\n", q.c_str());
}

void DeleteCommandWriter::WriteSelfRemoval(const std::string &script_path)
{
    std::string q;
    if (!QuotePath(m_Dialect, script_path, &q)) {
        Fail();
        return;
    }
    if (m_Dialect == CleanupDialect::Batch)
        m_Text += format_line("del %s\r\n", q.c_str());
    else
        m_Text += format_line("rm -f -- %s\n", q.c_str());
}

bool DeleteCommandWriter::Save(const std::string &script_path) const
{
    if (m_Failed || script_path.empty())
        return false;
    // The temporary folder is shared: a file or link of that name left by
    // someone else must be neither followed nor written into. An old one is
    // removed only when it is ours (a script an earlier run left); another
    // user's stays, and the exclusive creation then fails.
    struct stat old {};
    if (lstat(script_path.c_str(), &old) == 0 && old.st_uid == geteuid())
        platform::files::remove_file(script_path);
    const int fd = platform::files::create_new_file(script_path, 0700);
    if (fd < 0)
        return false;
    size_t done = 0;
    bool ok = true;
    while (done < m_Text.size()) {
        const ssize_t n = write(fd, m_Text.data() + done, m_Text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0)
        ok = false;
    // Only the file made above goes: the name was free when it was made.
    if (!ok)
        platform::files::remove_file(script_path);
    return ok;
}

namespace {

/* The walk below the top folder: path is used as the listing found it,
 * so that a name holding a backslash stays one name. */
bool write_folder(DeleteCommandWriter &file, const std::string &path, int32_t &counter)
{
    std::vector<platform::fs::DirectoryEntry> entries;
    int error = 0;
    if (platform::fs::list_directory(path, "*.*", &entries, &error, platform::fs::LinkMode::NoFollow) !=
        platform::Status::Ok)
        return false;
    // Every entry is visited: the listing holds no "." or "..", and its
    // order says nothing about where they would stand.
    const std::string prefix = path == "/" ? path : path + "/";
    for (const platform::fs::DirectoryEntry &entry : entries) {
        const std::string child = prefix + entry.name;
        if (entry.directory && !entry.link) {
            if (!write_folder(file, child, counter))
                return false;
        } else {
            file.WriteFileDeletion(child, counter);
            ++counter;
        }
    }
    file.WriteFolderRemoval(path);
    return !file.Failed();
}

} // namespace

bool WriteDeleteCommands(DeleteCommandWriter &file, const std::string &folder, int32_t &counter)
{
    const std::string path = without_trailing_separators(folder);
    if (path.empty() || file.Failed())
        return false;
    return write_folder(file, path, counter);
}

std::string cleanup_script_name(CleanupDialect dialect)
{
    return dialect == CleanupDialect::Batch ? "DelNVRViewer.bat" : "DelNVRViewer.sh";
}

std::string cleanup_temp_folder()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string folder = tmp && *tmp ? tmp : "/tmp";
    folder = platform::fs::native_path(folder);
    if (folder.back() != '/')
        folder.push_back('/');
    return folder;
}

std::string WriteCleanupScript(CleanupDialect dialect, const std::string &temp_folder, const std::string &folder,
                               const std::string &program_path, const std::string &home, int64_t pid,
                               CleanupCheck *check)
{
    const CleanupCheck answer = CheckCleanupFolder(folder, program_path, home);
    if (check)
        *check = answer;
    if (answer != CleanupCheck::Ok || temp_folder.empty())
        return {};
    std::string script = platform::fs::native_path(temp_folder);
    if (script.back() != '/')
        script.push_back('/');
    script += cleanup_script_name(dialect);
    // A script inside the folder it deletes would remove itself midway.
    const std::string real_folder = resolved(folder);
    const std::string real_temp = resolved(temp_folder);
    if (real_temp.empty() || real_temp == real_folder || lies_below(real_temp, real_folder))
        return {};
    DeleteCommandWriter writer(dialect);
    writer.WriteProlog(pid);
    int32_t counter = 0;
    if (!WriteDeleteCommands(writer, folder, counter))
        return {};
    writer.WriteSelfRemoval(script);
    if (!writer.Save(script))
        return {};
    return script;
}

bool StartCleanupScript(const std::string &script_path, int64_t *child)
{
    if (script_path.empty())
        return false;
    // The script runs in a session of its own, away from our terminal and
    // its hang-up; when this process ends the system adopts it, and its
    // prolog has been waiting for exactly that.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    const char *argv[] = {"nice", "-n", "19", "/bin/sh", script_path.c_str(), nullptr};
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, "nice", &actions, &attributes, const_cast<char *const *>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return false;
    if (child)
        *child = pid;
    return true;
}

bool RunSelfExtractedCleanup(const std::string &viewer_dir)
{
    CleanupCheck check = CleanupCheck::Ok;
    const std::string script = WriteCleanupScript(CleanupDialect::Shell, cleanup_temp_folder(), viewer_dir,
                                                  program_path(), home_folder(), getpid(), &check);
    if (script.empty()) {
        std::fprintf(stderr, "nevraviewer: no clean-up of \"%s\": %s\n", platform::printable_text(viewer_dir).c_str(),
                     check == CleanupCheck::Ok ? "the script could not be written" : cleanup_check_text(check));
        return false;
    }
    if (!StartCleanupScript(script, nullptr)) {
        std::fprintf(stderr, "nevraviewer: the clean-up script \"%s\" could not be started\n",
                     platform::printable_text(script).c_str());
        return false;
    }
    return true;
}

} // namespace viewer
