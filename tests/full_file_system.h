// FullFileSystem: a small file system of its own (a tmpfs of 256 KB
// mounted on a new folder) for tests of what a write does when the disk
// is full. Only a process that may mount gets one (root on Linux, or a
// sandbox that allows it): mounted() says whether it did, and a test
// without it skips. Fill() takes every free byte with a filler file, so
// that the next write, flush or close fails with "no space"; Free() gives
// the space back. The destructor unmounts (lazily, should a file still be
// open) and removes the folder.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

class FullFileSystem {
public:
    FullFileSystem()
    {
        char folder[] = "/tmp/full_fs_XXXXXX";
        if (mkdtemp(folder) == nullptr)
            return;
        mFolder = folder;
        mMounted = geteuid() == 0 && mount("tmpfs", folder, "tmpfs", 0, "size=256k,mode=0755") == 0;
    }
    ~FullFileSystem()
    {
        if (mMounted)
            umount2(mFolder.c_str(), MNT_DETACH);
        if (!mFolder.empty())
            rmdir(mFolder.c_str());
    }
    FullFileSystem(FullFileSystem const &) = delete;
    FullFileSystem &operator=(FullFileSystem const &) = delete;

    bool mounted() const { return mMounted; }
    std::string path(std::string const &name) const { return mFolder + "/" + name; }

    /* Writes the filler until the file system has no byte left. */
    void Fill() const
    {
        int fd = open(path(kFiller).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        std::vector<char> block(4096, 'f');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        while (write(fd, block.data(), 1) > 0) {
        }
        close(fd);
    }
    void Free() const { unlink(path(kFiller).c_str()); }

    /* The names in the folder other than the filler, sorted. */
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        if (DIR *dir = opendir(mFolder.c_str())) {
            while (dirent *entry = readdir(dir)) {
                std::string const name = entry->d_name;
                if (name != "." && name != ".." && name != kFiller)
                    names.push_back(name);
            }
            closedir(dir);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    static constexpr char kFiller[] = "filler";

private:
    std::string mFolder;
    bool mMounted = false;
};

