/*
 * written_in_child.h - a benchmark document written once, in a child
 * process: the programs a benchmark spawns are measured (their peak memory
 * read from wait4), and a program spawned from the benchmark starts from
 * the benchmark's own high-water mark, so the large meshes are never built
 * in the benchmark's memory.
 */
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

/* Makes file through writer (true when written) unless it exists already. */
template <typename Writer>
bool written_in_child(char const *file, Writer writer)
{
    if (FILE *f = std::fopen(file, "rb")) {
        std::fclose(f);
        return true;
    }
    pid_t const pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0)
        _exit(writer() ? 0 : 1);
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
