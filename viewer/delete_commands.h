/*
 * delete_commands.h - the clean-up script of a self-extracted viewer: the
 * commands that delete the viewer's installation folder after the viewer
 * has ended, and the script's start.
 *
 * Two dialects are written by one writer. The batch dialect is the
 * command processor's form (":RepeatN" / "del" / "if exist ... goto" per
 * file, "rmdir" per folder, then the batch's own "del"), UTF-8 with CRLF
 * line ends. The sh dialect is what runs here: it first waits for the
 * viewer's process to end, then per file deletes, tests and retries (at
 * most kShellRetries times, a second apart), per folder removes it, and
 * at last removes the script itself. Every path is quoted for its
 * dialect; a path the dialect cannot carry makes the whole script fail.
 *
 * The folder to delete is checked first (CheckCleanupFolder): nothing is
 * written for a folder that is empty, the root, the home folder or one
 * above it, or one that does not hold the running program. Listings never
 * follow symbolic links: a link is deleted as a link, never walked into.
 */
#pragma once

#include <cstdint>
#include <string>

namespace viewer {

enum class CleanupDialect { Batch, Shell };

/* Why a clean-up folder is refused; Ok when it may be deleted. */
#define VIEWER_CLEANUP_CHECKS(X)                                                   \
    X(Ok, "the folder may be deleted")                                         \
    X(EmptyFolder, "the folder is empty")                                      \
    X(RootFolder, "the folder is the root folder")                             \
    X(HomeFolder, "the folder is the home folder or holds it")                 \
    X(NotAFolder, "the folder does not exist, is a link or is not a folder")   \
    X(NotProgramFolder, "the folder does not hold the running program")
enum class CleanupCheck {
#define VIEWER_CLEANUP_CHECK_NAME(name, text) name,
    VIEWER_CLEANUP_CHECKS(VIEWER_CLEANUP_CHECK_NAME)
#undef VIEWER_CLEANUP_CHECK_NAME
};
/* The printed text of a check's answer. */
const char *cleanup_check_text(CleanupCheck check);

/* Whether folder may be deleted by a program at program_path, for a user
 * whose home folder is home (empty: no home folder is known). The paths
 * are compared after resolving links ("." and ".." included); a trailing
 * separator does not matter. */
CleanupCheck CheckCleanupFolder(const std::string &folder, const std::string &program_path, const std::string &home);

/* The lines of one clean-up script in one dialect, kept in memory until
 * the script is saved. A line the dialect cannot carry (a path holding a
 * line break, or a double quote in the batch dialect) marks the writer
 * failed; a failed writer stays failed. */
class DeleteCommandWriter {
public:
    /* How often the sh dialect tries to delete one file. */
    static constexpr int kShellRetries = 60;

    explicit DeleteCommandWriter(CleanupDialect dialect);

    CleanupDialect Dialect() const { return m_Dialect; }
    /* The sh dialect's head: the interpreter line and the wait for process
     * pid to end (no wait for pid 0). Nothing in the batch dialect. */
    void WriteProlog(int64_t pid);
    /* The delete-test-retry block of one file, numbered counter. */
    void WriteFileDeletion(const std::string &path, int32_t counter);
    /* The removal of one (by then empty) folder. */
    void WriteFolderRemoval(const std::string &path);
    /* The script's removal of itself, its last line. */
    void WriteSelfRemoval(const std::string &script_path);

    bool Failed() const { return m_Failed; }
    /* The script text so far (UTF-8). */
    const std::string &Text() const { return m_Text; }
    /* Creates script_path afresh (never through a link, never over a file
     * another user left there: an old file is removed first and the new
     * one created exclusively, readable and executable by its owner only)
     * and writes the text. False, leaving no file, when the writer failed
     * or the file cannot be written. */
    bool Save(const std::string &script_path) const;

    /* path quoted for the dialect: '...' with ' as '\'' for sh; "..." with
     * % doubled for the batch dialect. False when the dialect cannot carry
     * the path. */
    static bool QuotePath(CleanupDialect dialect, const std::string &path, std::string *quoted);

private:
    void Fail() { m_Failed = true; }
    CleanupDialect m_Dialect;
    std::string m_Text;
    bool m_Failed = false;
};

/* Writes the delete lines of folder and its subfolders, depth first: per
 * subfolder its own lines, per file (a link counts as a file) the
 * file block numbered counter (counter then grows by one), after the last
 * entry the folder's removal. Every entry of the listing is visited ("."
 * and ".." are not entries). A trailing separator of folder is dropped.
 * False when folder cannot be listed or a line cannot be written; the
 * writer then holds a partial script, which the caller must not run. */
bool WriteDeleteCommands(DeleteCommandWriter &file, const std::string &folder, int32_t &counter);

/* The script's name in the temporary folder: "DelNVRViewer.bat" or
 * "DelNVRViewer.sh". */
std::string cleanup_script_name(CleanupDialect dialect);
/* The temporary folder: $TMPDIR when set and not empty, else "/tmp";
 * ending in "/". */
std::string cleanup_temp_folder();

/* Writes the whole clean-up script for folder into temp_folder:
 * the prolog waiting for pid, WriteDeleteCommands, the self-removal.
 * Answers the script's path, or the empty text (no file left behind)
 * when the folder is refused (check, when not null, says why), the
 * listing or the writing fails. */
std::string WriteCleanupScript(CleanupDialect dialect, const std::string &temp_folder, const std::string &folder,
                               const std::string &program_path, const std::string &home, int64_t pid,
                               CleanupCheck *check);

/* Starts the sh script detached from the calling process (its own
 * session, standard streams on /dev/null, working folder "/", at nice
 * 19); it runs on after the caller ends. False when it cannot be started
 * (the script then stays in the temporary folder). The child's process id
 * goes to *child when child is not null. */
bool StartCleanupScript(const std::string &script_path, int64_t *child);

/* What the viewer program does after its session in self-extracted mode:
 * writes the sh script for viewer_dir (LocalUtils::GetViewerDir) into the
 * temporary folder, checked against the running program's path
 * (/proc/self/exe) and the user's home folder ($HOME, else the password
 * entry's), waiting for this process, and starts it. False when nothing
 * was started. */
bool RunSelfExtractedCleanup(const std::string &viewer_dir);

} // namespace viewer
