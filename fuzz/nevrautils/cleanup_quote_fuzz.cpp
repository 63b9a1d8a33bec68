// Fuzz target: quoting of paths into the clean-up script. A path the sh
// dialect accepts must come back unchanged when its quoted form is read as
// the shell reads words ('...' literal, \' outside quotes one quote); a
// path the batch dialect accepts must hold no quote or line break and come
// back from its quoted form with every "%%" read as "%".
#include <cstdint>
#include <cstdlib>
#include <string>

#include "viewer/delete_commands.h"

namespace {

/* The word the shell reads from text, or "\x01" when text is not one
 * quoted word. */
std::string shell_word(const std::string &text)
{
    std::string word;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '\'')
                quoted = false;
            else
                word += c;
        } else if (c == '\'') {
            quoted = true;
        } else if (c == '\\' && i + 1 < text.size() && text[i + 1] == '\'') {
            word += '\'';
            ++i;
        } else {
            return "\x01";
        }
    }
    return quoted ? "\x01" : word;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path(reinterpret_cast<const char *>(data), size);
    std::string quoted;
    if (viewer::DeleteCommandWriter::QuotePath(viewer::CleanupDialect::Shell, path, &quoted)) {
        if (shell_word(quoted) != path)
            std::abort();
    }
    if (viewer::DeleteCommandWriter::QuotePath(viewer::CleanupDialect::Batch, path, &quoted)) {
        if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"')
            std::abort();
        std::string inner = quoted.substr(1, quoted.size() - 2), back;
        for (size_t i = 0; i < inner.size(); ++i) {
            if (inner[i] == '"' || inner[i] == '\r' || inner[i] == '\n')
                std::abort();
            if (inner[i] == '%') {
                if (i + 1 >= inner.size() || inner[i + 1] != '%')
                    std::abort();
                ++i;
            }
            back += inner[i];
        }
        if (back != path)
            std::abort();
    }
    return 0;
}
