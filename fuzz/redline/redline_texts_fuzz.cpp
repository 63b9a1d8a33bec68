// Fuzz target: the markup add-in's readers of comment and review texts on
// arbitrary input. The first byte picks the reader, the rest is its text
// (for two-part readers, split at the first line feed). Checks the
// documented results: a parsed font name is the start of the name read,
// effects are two bits, an accepted state is 0, 1 or 2, a name added to
// "seenby" is found there, a creation time reads back from the option
// that stores it, and a date fits its 128-character buffer.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "redline/model/comment_texts.h"

namespace {

std::string utf8(const EString &text)
{
    const char *p = text.GetAsUTF8();
    return p ? p : "";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t pick = data[0] % 6;
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    const size_t split = text.find('\n');
    const std::string first = text.substr(0, split);
    const std::string second = split == std::string::npos ? std::string() : text.substr(split + 1);
    switch (pick) {
    case 0: {
        // The "name=" reading of a comment's style.
        const EString font = FontNameOfFontText(EString(text.c_str()));
        EString name;
        int effects = -1;
        ParseMarkupFontName(name, effects, font);
        if (effects < 0 || effects > 3)
            std::abort();
        if (utf8(font).compare(0, utf8(name).size(), utf8(name)) != 0)
            std::abort();
        break;
    }
    case 1: {
        // The "size=" and "line spacing" reading.
        (void)FontSizeOfFontText(EString(text.c_str()));
        (void)LineSpacingOfFontText(EString(text.c_str()));
        break;
    }
    case 2: {
        const EString name(second.c_str()), prefix(first.c_str());
        const int number = NumberAfterPrefixInName(name, prefix);
        if (utf8(name).find(utf8(prefix)) == std::string::npos && number != 0)
            std::abort();
        int following = 0;
        (void)NumberFollowingPrefix(name, prefix, following);
        break;
    }
    case 3: {
        const int state = AcceptedStateOfText(EString(text.c_str()));
        if (state < 0 || state > 2)
            std::abort();
        break;
    }
    case 4: {
        const EString seenby(first.c_str()), name(second.c_str());
        const EString added = SeenByWithName(seenby, name);
        if (!SeenByHasName(added, name))
            std::abort();
        break;
    }
    case 5: {
        const EString value(text.c_str());
        int64_t seconds = 0;
        if (ParseCommentDateTime(value, seconds)) {
            const std::string option = utf8(CommentDateTimeOption(seconds));
            int64_t again = 0;
            if (option.compare(0, 9, "datetime=") != 0 ||
                !ParseCommentDateTime(EString(option.substr(9).c_str()), again) || again != seconds)
                std::abort();
        }
        if (utf8(CommentDateTextOf(value)).size() >= 128)
            std::abort();
        break;
    }
    }
    return 0;
}
