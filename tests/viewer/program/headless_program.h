// The built program started as a script starts it: its environment this
// process's without a display or the program's own settings, with those a
// test gives; its outputs kept in files beside the test's; waited for a
// bounded time, then ended; how long it ran and what it used (its largest
// resident set) read from wait4. Shared by the tests of the built program
// that read what it printed or bound what it took. The target defines
// NEVRAVIEWER_PROGRAM.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace headless_program {

struct Outcome {
    int exit_code = -1;
    std::string out, err;
    bool ended = false;    // by itself, within the time allowed
    double seconds = 0;    // from the wait's start until the program ended or was ended
    struct rusage usage{}; // the program's, as wait4 answers it (ru_maxrss: its largest resident set, KB)
};

inline std::string file_text(std::string const &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool write_text(std::string const &file, std::string const &text)
{
    std::ofstream out(file, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

/* The environment of this process without DISPLAY and the program's own
 * settings (NEVRAVIEWER_...), with its trace asked for (unless trace is
 * false) and the settings given added. */
inline std::vector<std::string> environment(std::vector<std::string> const &settings, bool trace = true)
{
    std::vector<std::string> text;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "NEVRAVIEWER_", 12) != 0)
            text.emplace_back(*e);
    text.push_back("MESA_SHADER_CACHE_DISABLE=true");
    if (trace)
        text.push_back("NEVRAVIEWER_TRACE=1");
    text.insert(text.end(), settings.begin(), settings.end());
    return text;
}

/* Starts the program on document (its bytes as the one argument) with the
 * environment given, its outputs going to <name>.out and <name>.err;
 * answers its process id (0 when it did not start). The descriptors of
 * this process that are not closed on exec are the program's too. */
inline pid_t start(std::string const &document, std::vector<std::string> env_text, std::string const &name)
{
    std::vector<char *> envp;
    for (std::string &e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = NEVRAVIEWER_PROGRAM, file = document;
    char *argv[] = {program.data(), file.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (name + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (name + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    int const spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : 0;
}

/* Waits up to `seconds` (two minutes by default: a sanitizer build on a
 * busy machine is slow to read a file to its cap and to end) for the
 * program, and ends it when it has not ended by then (its exit code is
 * then -1, and ended false); answers what it said, how long the wait took
 * and what the program used. A program that would wait for ever (on a
 * FIFO) fails its test this way rather than hold it. With seconds 0 it
 * waits for the program's end, however long it takes. */
inline Outcome finish(pid_t pid, std::string const &name, int seconds = 120)
{
    Outcome run;
    int status = 0;
    auto const start = std::chrono::steady_clock::now();
    auto const until = start + std::chrono::seconds(seconds);
    pid_t ended = 0;
    if (pid != 0 && seconds == 0)
        ended = wait4(pid, &status, 0, &run.usage);
    while (pid != 0 && ended == 0 && (ended = wait4(pid, &status, WNOHANG, &run.usage)) == 0 &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (pid != 0 && ended != pid) {
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &run.usage);
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.ended = pid != 0 && ended == pid;
    run.exit_code = run.ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = file_text(name + ".out");
    run.err = file_text(name + ".err");
    return run;
}

} // namespace headless_program
