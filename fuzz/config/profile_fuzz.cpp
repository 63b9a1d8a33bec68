// Fuzz target: the profile parser. Whatever parses must stay within the
// entry cap, and every entry must have a non-empty key without a line
// break; a damaged profile must leave no entries behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/config/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace platform::config;
    Profile p;
    std::string message;
    platform::Status s = parse_profile(reinterpret_cast<const char *>(data), size, p, &message);
    if (s == platform::Status::Ok) {
        if (p.entries.size() > kMaxEntries)
            std::abort();
        for (const Profile::Entry &e : p.entries)
            if (e.key.empty() || e.key.find('\n') != std::string::npos || e.value.find('\n') != std::string::npos)
                std::abort();
    } else if (s != platform::Status::Corrupt || !p.entries.empty() || message.empty()) {
        std::abort();
    }
    return 0;
}
