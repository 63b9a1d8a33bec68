/*
 * directory_listing.h - listing the files of a folder for the font
 * search: open with an optional wildcard pattern, read one name at a time,
 * close. Folders may be written with "/" or "\" separators. Failures come
 * back as two message lines that the caller reports.
 */
#pragma once

#include <cstdint>
#include <string>

#include "runtime/object.h"

struct tt_directory_listing;

/* Filter bits of a listing: entries skipped while reading. */
#define TT_LISTING_FILTERS(X)                                  \
    X(LISTING_SKIP_READ_ONLY, 0x2)   /* read-only files */      \
    X(LISTING_ONLY_PROGRAMS, 0x4)    /* only program names */   \
    X(LISTING_SKIP_DIRECTORIES, 0x10)

#define TT_DEFINE_FILTER(name, value) constexpr uint32_t name = value;
TT_LISTING_FILTERS(TT_DEFINE_FILTER)
#undef TT_DEFINE_FILTER

/* Opens a listing of `directory` with the entries matching `pattern` (a
 * null or empty pattern: "*.*"). -1 with the listing in *handle, empty
 * when nothing matches; 0 with the two messages ("Directory open of <dir>
 * failed", then "Directory does not exist" or "GetLastError returned <n>")
 * and no listing. `filters` are the listing's filter bits (none by
 * default). */
int32_t open_directory_listing(const tt_counted_text &directory, const tt_counted_text *pattern,
                               tt_directory_listing **handle, std::string *message1, std::string *message2,
                               uint32_t filters = 0);

/* The next entry's name with -1 and empty messages; at the end an empty
 * name with -1. */
int32_t read_directory_listing(tt_directory_listing *handle, std::string *name, std::string *message1,
                               std::string *message2);

/* Frees the listing; -1. */
int32_t close_directory_listing(std::string *message, tt_directory_listing *handle);

/* The folder of a listing with its trailing "\". */
const std::string &directory_listing_path(const tt_directory_listing *handle);
