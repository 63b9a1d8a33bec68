/*
 * ascii_case.h - comparing names without regard to the case of ASCII
 * letters, as entry names and file extensions are matched. Bytes outside
 * A-Z and a-z (UTF-8 sequences among them) must match exactly.
 */
#pragma once

#include <cstddef>

namespace mdreader {

/* True when a and b (of the given lengths, NULs counting as bytes) are
 * equal ignoring the case of ASCII letters. */
bool equal_ignoring_ascii_case(const char *a, size_t a_len, const char *b, size_t b_len);

} // namespace mdreader
