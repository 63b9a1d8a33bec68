// ProcessFolder: while it lives, the working folder is one that belongs to
// this test process alone ("<name>_<pid>" under the folder the process
// started in). CTest runs the tests of one binary side by side, each in its
// own process; suites that write files under fixed names (documents,
// pictures, captured output) keep them apart this way.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <string>

class ProcessFolder {
public:
    explicit ProcessFolder(std::string const &name)
    {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd))
            return;
        mSaved = cwd;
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
    std::string mSaved;
    bool mEntered = false;
};
