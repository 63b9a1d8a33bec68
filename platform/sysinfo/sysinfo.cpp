/*
 * sysinfo.cpp - the command line and the processor's features from the
 * identification instruction (x86 only).
 *
 * The command line is the one the C library hands to the initialisers of
 * every loaded object: the C library of this system calls each function of
 * an object's initialiser array with the program's argument count, vector
 * and environment, before main runs (and, for a library loaded later, when
 * it is loaded), and the line is kept from there. The kernel's own copy
 * under /proc is not read: the program reads no file of the kernel by
 * name.
 */
#include "platform/sysinfo/sysinfo.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace platform::sysinfo {

namespace {

/* Longest command line answered, in bytes. */
constexpr size_t kMaxCommandLine = 4095;

/* The command line as the program started, joined once: a program may
 * rearrange its argument vector later (an option parser does), which
 * changes nothing here. Plain data, so that no constructor runs after the
 * initialiser below has filled it. */
char g_line[kMaxCommandLine + 1];
size_t g_line_size = 0;

/* Called by the C library with the program's arguments as this object is
 * loaded, before any code of it can ask for the command line. */
void keep_arguments(int argc, char **argv, char **)
{
    g_line_size = 0;
    for (int i = 0; argv != nullptr && i < argc && argv[i] != nullptr && g_line_size < kMaxCommandLine; ++i) {
        if (i > 0)
            g_line[g_line_size++] = ' ';
        size_t const n = strnlen(argv[i], kMaxCommandLine - g_line_size);
        std::memcpy(g_line + g_line_size, argv[i], n);
        g_line_size += n;
    }
}

/* The entry of the initialiser array that makes the call above. */
[[gnu::section(".init_array"), gnu::used]] void (*g_keep_arguments)(int, char **, char **) = keep_arguments;

} // namespace

CpuInfo cpu_info()
{
    CpuInfo info;
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(0, &a, &b, &c, &d))
        return info;
    info.available = true;
    std::memcpy(info.vendor, &b, 4);
    std::memcpy(info.vendor + 4, &d, 4);
    std::memcpy(info.vendor + 8, &c, 4);
    if (a >= 1 && __get_cpuid(1, &a, &b, &c, &d)) {
        info.features_edx = d;
        info.features_ecx = c;
    }
    if (__get_cpuid(0x80000000u, &a, &b, &c, &d) && a >= 0x80000001u && __get_cpuid(0x80000001u, &a, &b, &c, &d)) {
        info.has_extended = true;
        info.extended_edx = d;
    }
    info.saves_extended_state = (info.features_edx & (1u << 24)) != 0;
    if (info.saves_extended_state) {
        alignas(16) unsigned char area[512] = {};
        __builtin_ia32_fxsave(area);
        uint32_t mask = 0;
        std::memcpy(&mask, area + 28, sizeof mask);
        info.mxcsr_mask = mask ? mask : 0xFFBFu;
    }
#endif
    return info;
}

std::string command_line()
{
    std::string text(g_line, g_line_size);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

} // namespace platform::sysinfo
