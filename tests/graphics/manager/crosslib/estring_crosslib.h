/*
 * estring_crosslib.h - a small shared library that makes and frees EStrings,
 * so that a test can hand strings across library boundaries both ways.
 */
#pragma once

#include "graphics/manager/EString.h"

#define CROSSLIB_API __attribute__((visibility("default")))

/* A new narrow, wide or buffer-filled string; the caller deletes it. */
CROSSLIB_API EString *crosslib_new_narrow(const char *text);
CROSSLIB_API EString *crosslib_new_wide(const char16_t *text);
CROSSLIB_API EString *crosslib_new_from_buffer(const char *text);

/* A string returned by value whose text still sits in a handed-out buffer
 * (absorbed, or freed, by whoever uses or destroys it next). */
CROSSLIB_API EString crosslib_pending_buffer(const char *text);

/* A string formatted from string id of the named module's table. */
CROSSLIB_API EString crosslib_load(const char *module_name, unsigned int id, int value);

/* Deletes a string made elsewhere. */
CROSSLIB_API void crosslib_delete(EString *s);

/* Edits a string made elsewhere in place: appends text, fetches the int
 * array and hands out a wide buffer filled with "buffer". */
CROSSLIB_API void crosslib_edit(EString &s, const char *text);
