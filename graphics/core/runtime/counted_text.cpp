/*
 * counted_text.cpp - pool copies of counted texts (see counted_text.h).
 */
#include "runtime/counted_text.h"

#include <cstring>

#include "runtime/memory_pool.h"

// Copies counted texts, narrow and 16-bit, into pool blocks and gives them back. Each free
// function works out the block size from the length field, so that field must stay as the make
// function set it until the free.
tt_counted_text make_counted_text(const char *characters, int32_t length)
{
    tt_counted_text out{nullptr, 0};
    // A zero or negative length returns before the characters are read, so the pointer may then be
    // null.
    if (length <= 0)
        return out;
    out.text = static_cast<char *>(pool_alloc(static_cast<size_t>(length) + 1));
    std::memcpy(out.text, characters, static_cast<size_t>(length));
    out.text[length] = '\0';
    out.length = length;
    return out;
}

void free_counted_text(tt_counted_text *text)
{
    if (text->text)
        pool_free(static_cast<size_t>(text->length) + 1, text->text);
    // Emptying both fields makes a second free of the same struct do nothing.
    text->text = nullptr;
    text->length = 0;
}

tt_counted_wide_text make_counted_wide_text(const char16_t *characters, int32_t length)
{
    tt_counted_wide_text out{nullptr, 0};
    if (length <= 0)
        return out;
    // Length counts 16-bit units, not bytes: 3 units take (3 + 1) * 2 = 8 bytes.
    out.text = static_cast<char16_t *>(pool_alloc(sizeof(char16_t) * (static_cast<size_t>(length) + 1)));
    std::memcpy(out.text, characters, sizeof(char16_t) * static_cast<size_t>(length));
    out.text[length] = 0;
    out.length = length;
    return out;
}

void free_counted_wide_text(tt_counted_wide_text *text)
{
    if (text->text)
        pool_free(sizeof(char16_t) * (static_cast<size_t>(text->length) + 1), text->text);
    text->text = nullptr;
    text->length = 0;
}
