/*
 * string_table.h - string and bitmap resources of modules.
 *
 * A module (a program or a shared library) registers its string table under
 * a name and receives a module handle; callers load a string by module
 * handle and string id, as narrow (UTF-8) or 16-bit (UTF-16) text. Tables
 * are filled once at start-up and read many times afterwards, so lookups
 * take one mutex and one hash probe. The registry is process-wide and lives
 * in this shared library, so every library sees the same tables.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/export.h"
#include "platform/base/status.h"

namespace platform {

/* A module handle: a small integer from the registry's handle table, never
 * a pointer; 0 names no module. */
using ModuleHandle = uint32_t;
constexpr ModuleHandle kNullModule = 0;

/* One entry of a narrow string table given to resource_add_strings. */
struct StringResource {
    uint32_t id;
    const char *text; // UTF-8, zero-terminated; null is taken as ""
};

/* Registers a new, empty string table under name and stores its handle in
 * *out. Answers AlreadyExists (and the existing handle) when the name is
 * taken, InvalidArgument for an empty name or null out, OutOfMemory when the
 * handle table is full. */
PLATFORM_EXPORT Status resource_register_module(std::string_view name, ModuleHandle *out);

/* Answers the handle of the table registered under name, or kNullModule. */
PLATFORM_EXPORT ModuleHandle resource_find_module(std::string_view name);

/* Removes a module's table; its handle names nothing afterwards (a later
 * registration gets a different handle). InvalidHandle when module names no
 * table. */
PLATFORM_EXPORT Status resource_unregister_module(ModuleHandle module);

/* Adds or replaces one string of a module, from UTF-8 or UTF-16 text. The
 * text is copied. InvalidHandle when module names no table. */
PLATFORM_EXPORT Status resource_add_string(ModuleHandle module, uint32_t id, std::string_view utf8);
PLATFORM_EXPORT Status resource_add_string16(ModuleHandle module, uint32_t id, std::u16string_view utf16);

/* Adds count entries of a narrow table (later entries replace earlier ones
 * with the same id). InvalidArgument when entries is null and count is not
 * 0. */
PLATFORM_EXPORT Status resource_add_strings(ModuleHandle module, const StringResource *entries, size_t count);

/* Copies string id of module into buf as zero-terminated UTF-8 and answers
 * the number of bytes copied, without the terminator. A string longer than
 * buf_size - 1 bytes is cut there, at a character boundary so that the
 * copy stays well-formed. Answers 0 (with buf[0] = 0 when buf_size > 0) when
 * the module or the string does not exist, the string is empty, buf is null
 * or buf_size is below 1. */
PLATFORM_EXPORT int resource_load_string8(ModuleHandle module, uint32_t id, char *buf, int buf_size);

/* The same in UTF-16: counts and cuts in UTF-16 units, never between the two
 * halves of a surrogate pair. */
PLATFORM_EXPORT int resource_load_string16(ModuleHandle module, uint32_t id, char16_t *buf, int buf_size);

/* Stores the whole string id of module in *out (UTF-8 or UTF-16). Answers
 * InvalidHandle for an unknown module, NotFound for an unknown id,
 * InvalidArgument for a null out; *out is emptied on failure. */
PLATFORM_EXPORT Status resource_get_string8(ModuleHandle module, uint32_t id, std::string *out);
PLATFORM_EXPORT Status resource_get_string16(ModuleHandle module, uint32_t id, std::u16string *out);

/* Adds or replaces bitmap id of a module: the bytes of an encoded image
 * (PNG, JPEG or BMP), copied. InvalidHandle when module names no table,
 * InvalidArgument for null or empty bytes. */
PLATFORM_EXPORT Status resource_add_bitmap(ModuleHandle module, uint32_t id, const uint8_t *bytes, size_t size);
/* Copies the bytes of bitmap id of module into *out. Answers InvalidHandle
 * for an unknown module, NotFound for an unknown id, InvalidArgument for a
 * null out; *out is emptied on failure. */
PLATFORM_EXPORT Status resource_get_bitmap(ModuleHandle module, uint32_t id, std::vector<uint8_t> *out);

} // namespace platform
