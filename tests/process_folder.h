// ProcessFolder: while it lives, the working folder is one that belongs to
// this test process alone ("<name>_<pid>" under the folder the process
// started in). CTest runs the tests of one binary side by side, each in its
// own process; suites that write files under fixed names (documents,
// pictures, captured output) keep them apart this way. The folders of
// earlier runs whose process has ended are removed when a new one is made,
// so the files of the newest run stay to be looked at and no more pile up.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

class ProcessFolder {
public:
    explicit ProcessFolder(std::string const &name)
    {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd))
            return;
        mSaved = cwd;
        RemoveEndedRuns(name);
        std::string const own = name + "_" + std::to_string(getpid());
        mkdir(own.c_str(), 0755);
        mEntered = chdir(own.c_str()) == 0;
    }
    ~ProcessFolder()
    {
        if (mEntered && chdir(mSaved.c_str()) != 0)
            mEntered = false;
    }
    ProcessFolder(ProcessFolder const &) = delete;
    ProcessFolder &operator=(ProcessFolder const &) = delete;

    /* True when the working folder is the process's own. */
    bool entered() const { return mEntered; }

private:
    static void RemoveEndedRuns(std::string const &name)
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        std::string const prefix = name + "_";
        std::vector<fs::path> ended;
        for (fs::directory_iterator it(".", ec), end; !ec && it != end; it.increment(ec)) {
            std::string const entry = it->path().filename().string();
            if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0)
                continue;
            std::string const digits = entry.substr(prefix.size());
            if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
                continue;
            pid_t const pid = static_cast<pid_t>(std::atol(digits.c_str()));
            if (pid <= 0 || (kill(pid, 0) != 0 && errno == ESRCH))
                ended.push_back(it->path());
        }
        for (fs::path const &path : ended) {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    }

    std::string mSaved;
    bool mEntered = false;
};
