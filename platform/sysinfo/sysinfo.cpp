/*
 * sysinfo.cpp - the command line from /proc and the processor's features
 * from the identification instruction (x86 only).
 */
#include "platform/sysinfo/sysinfo.h"

#include <cstring>
#include <fstream>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace platform::sysinfo {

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
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string text;
    char c;
    while (text.size() < 4095 && in.get(c))
        text += c ? c : ' ';
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

} // namespace platform::sysinfo
