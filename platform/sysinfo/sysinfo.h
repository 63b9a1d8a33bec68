/*
 * sysinfo.h - facts about the process and the machine: the command line
 * and the processor's identification and feature words.
 */
#pragma once

#include <cstdint>
#include <string>

namespace platform::sysinfo {

/* What the processor identification instruction reports. `available` is
 * false where there is no such instruction (other architectures): every
 * other field is then zero. */
struct CpuInfo {
    bool available = false;
    char vendor[13] = {};           // "GenuineIntel", "AuthenticAMD" ...
    uint32_t features_edx = 0;      // leaf 1
    uint32_t features_ecx = 0;      // leaf 1
    bool has_extended = false;      // leaf 0x80000001 exists
    uint32_t extended_edx = 0;      // leaf 0x80000001
    bool saves_extended_state = false;  // FXSAVE present
    uint32_t mxcsr_mask = 0;        // from FXSAVE; 0xFFBF when the processor stores 0
};

/* The processor of the calling thread. */
CpuInfo cpu_info();

/* The process's command line: its arguments joined by single blanks (as
 * the program was started, at most 4095 characters); empty when unknown. */
std::string command_line();

} // namespace platform::sysinfo
