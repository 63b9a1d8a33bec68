/*
 * EArchiveError.cpp - the messages of the package archive's refusals.
 */
#include "mdreader/EArchiveError.h"

#include <cstddef>

namespace {

const char *const kMessages[] = {
#define EARCHIVE_ERROR_MESSAGE(name, message) message,
    EARCHIVE_ERRORS(EARCHIVE_ERROR_MESSAGE)
#undef EARCHIVE_ERROR_MESSAGE
};

#define EARCHIVE_ERROR_COUNT(name, message) +1
// Expands to 0 +1 +1 and so on, one step for each reason, which gives 17.
constexpr size_t kErrorCount = 0 EARCHIVE_ERRORS(EARCHIVE_ERROR_COUNT);
#undef EARCHIVE_ERROR_COUNT
static_assert(sizeof kMessages / sizeof kMessages[0] == kErrorCount, "one message per archive error");

} // namespace

const char *EArchiveErrorMessage(EArchiveError error)
{
    // A negative value becomes a huge size_t, so the one comparison below rejects both ends: -1
    // and 17 give "unknown error", while 8 gives the message of EntryNotFound.
    const auto index = static_cast<size_t>(static_cast<int32_t>(error));
    return index < kErrorCount ? kMessages[index] : "unknown error";
}
