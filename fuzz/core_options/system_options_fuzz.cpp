// Fuzz target: the system-options string. Each input starts from a fresh
// world, is defined with TC_Define_System_Options, and every setting is then
// read back with TC_Show_System_Options and TC_Show_One_System_Option (and
// the input itself is tried as a keyword). Checks that nothing crashes and
// that every answer is a terminated text within the result-string limit.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tolvar.h"

namespace {

// The answers are read into a buffer of this size; the result-string limit
// is set to it before reading, whatever the input asked for.
constexpr size_t RESULT_SIZE = 1 << 16;

const char *const KEYWORDS[] = {
    "info", "warning", "error", "fatal error", "c string length", "message limit", "string history limit",
    "debug", "processor override", "video memory", "camera near limit", "extended font search",
    "event checker", "application", "font directory", "driver directory", "metafile directory",
    "conserve memory", "multithreading", "continuous update", "code generation comment",
};

void check_answer(const std::vector<char> &buffer)
{
    // The buffer is filled with a marker first; an answer must end inside it.
    if (!std::memchr(buffer.data(), '\0', buffer.size()))
        std::abort();
}

void show_all(std::vector<char> &buffer, const char *input)
{
    std::memset(buffer.data(), 'x', buffer.size());
    TC_Show_System_Options(buffer.data());
    check_answer(buffer);
    for (const char *keyword : KEYWORDS) {
        std::memset(buffer.data(), 'x', buffer.size());
        buffer[0] = '\0';
        TC_Show_One_System_Option(keyword, buffer.data());
        check_answer(buffer);
    }
    buffer[0] = '\0';
    TC_Show_One_System_Option(input, buffer.data());
    check_answer(buffer);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TC_Reset_System();
    // Messages the input provokes would flood the run's output.
    TC_Define_System_Options("no info, no warnings, no errors");

    std::vector<char> text(data, data + size);
    text.push_back('\0');
    TC_Define_System_Options(text.data());
    // Defining the same text twice goes over settings already made.
    TC_Define_System_Options(text.data());

    TC_Define_System_Options("c string length=65536");
    std::vector<char> buffer(RESULT_SIZE);
    show_all(buffer, text.data());
    return 0;
}
