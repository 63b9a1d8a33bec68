/*
 * counted_text.h - pool copies of counted texts (tt_counted_text and
 * tt_counted_wide_text of object.h): the characters live in the memory
 * pool with a terminator after them, so a copy may be handed on as a C
 * string; an empty text holds no characters at all.
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"

/* A pool copy of `length` characters with a NUL added; {null, 0} for an
 * empty text. */
tt_counted_text make_counted_text(const char *characters, int32_t length);
/* Gives a counted text's characters back to the pool and empties it. */
void free_counted_text(tt_counted_text *text);
tt_counted_wide_text make_counted_wide_text(const char16_t *characters, int32_t length);
void free_counted_wide_text(tt_counted_wide_text *text);
