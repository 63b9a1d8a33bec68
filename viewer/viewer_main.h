/*
 * viewer_main.h - the viewer program's start, run and end (the body of
 * main), with what it calls outside itself gathered in one record so that
 * a test can run it against its own viewer and clean-up.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class ViewerApplication;

namespace viewer {

/* What the program calls outside itself. */
struct ViewerHost {
    /* The viewer library's run (main string, null under automation;
     * automation; self-extracted; second string; show command; generic
     * title); answers the exit code when the viewer has closed. */
    int32_t (*run)(const char16_t *main, bool automation, bool self_extracted, const char16_t *second,
                   int32_t show_command, bool generic_title) = nullptr;
    /* The running viewer's application object, or null. */
    ViewerApplication *(*application)() = nullptr;
    /* The viewer's installation folder (LocalUtils::GetViewerDir, UTF-8). */
    std::string (*viewer_dir)() = nullptr;
    /* Writes and starts the clean-up of a self-extracted copy. */
    bool (*cleanup)(const std::string &viewer_dir) = nullptr;
    /* The pause after the viewer closed (the module's 1000 ms). */
    uint32_t pause_ms = 1000;
    /* Messages of the program (a failed registration). */
    std::FILE *errors = stderr;
    /* When not null, the steps taken, in order, one line each. */
    std::vector<std::string> *trace = nullptr;
};

/* The host of the real program: the viewer library, the utility library's
 * viewer folder and the clean-up writer. */
ViewerHost ProgramHost();

/* Runs the program at program_path with argument_text (the program's
 * arguments as ArgumentText makes them) and the show command. Answers the
 * exit code: the viewer's, 0 after a registration or unregistration, 1
 * after one that failed (its result's name is printed). */
int ViewerMain(const std::string &program_path, const std::u16string &argument_text, int32_t show_command,
               const ViewerHost &host);

} // namespace viewer
