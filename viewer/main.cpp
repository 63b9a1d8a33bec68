/*
 * main.cpp - the viewer program nevraviewer: its arguments become the
 * argument text, and the program's start, run and end take their course
 * (viewer_main.h) against the viewer library, the utility library and the
 * clean-up writer.
 */
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/named_files.h"
#include "platform/nevraview/application.h"
#include "platform/nevrautils/LocalUtils.h"
#include "viewer/command_line.h"
#include "viewer/delete_commands.h"
#include "viewer/viewer_main.h"

namespace viewer {

namespace {

std::string viewer_dir()
{
    // The text belongs to the EString, which must outlive its use.
    EString folder = LocalUtils::GetViewerDir();
    const char *dir = folder.GetAsUTF8();
    return dir ? std::string(dir) : std::string();
}

std::string program_path(const char *argv0)
{
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0)
        return std::string(buffer, size_t(n));
    return argv0 ? std::string(argv0) : std::string();
}

} // namespace

ViewerHost ProgramHost()
{
    ViewerHost host;
    host.run = NevraViewRun;
    host.application = NevraViewApplication;
    host.viewer_dir = viewer_dir;
    host.cleanup = RunSelfExtractedCleanup;
    return host;
}

} // namespace viewer

int main(int argc, char **argv)
{
    // A save past a file-size limit fails as a save, never kills the viewer.
    platform::files::ignore_file_size_signal();
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    // The show command of a normal window.
    constexpr int32_t kShowNormal = 1;
    return viewer::ViewerMain(viewer::program_path(argc > 0 ? argv[0] : nullptr), viewer::ArgumentText(arguments),
                              kShowNormal, viewer::ProgramHost());
}
