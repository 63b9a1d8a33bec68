// A stand-in for a self-extracted viewer at its end: it runs the clean-up of
// its own folder, prints whether a script was started, and exits at once.
#include <climits>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "viewer/delete_commands.h"

int main()
{
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return 2;
    std::string dir(buffer, static_cast<size_t>(length));
    dir.erase(dir.rfind('/') + 1);
    const bool started = viewer::RunSelfExtractedCleanup(dir);
    std::printf("%s\n", started ? "started" : "refused");
    return started ? 0 : 1;
}
