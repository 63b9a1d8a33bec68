/*
 * document_texts.h - the texts a viewer session reads from outside: the
 * picture size and file a headless run takes from its environment, the
 * format version in a TSF document's header, and the values the viewer's
 * options keep in the profile (dialog positions, numbers).
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/export.h"

namespace nevraview {

/* The picture size of a headless run: "WxH" (or "WXH") with 1 <= W, H <=
 * 16384 gives W and H; null, empty or malformed text gives 800 x 600. */
PLATFORM_EXPORT void picture_size(char const *text, int32_t *width, int32_t *height);
/* The picture file of a headless run: `env` when it is set and not empty,
 * else the stem of document (its file name without folder and last
 * extension) + ".png". */
PLATFORM_EXPORT std::string picture_path(char const *env, std::string const &document);
/* The format version the first bytes of a TSF file give: the header record
 * is the comment opcode ';' followed by "; TSF V14.50 " (1450); -1 when the
 * bytes start otherwise or the number is malformed or over eight digits. */
PLATFORM_EXPORT int tsf_header_version(char const *bytes, size_t size);
/* A dialog's stored position "left,top,right,bottom": four decimal
 * integers of at most eight digits each (a leading '-' allowed), separated
 * by single commas and nothing else, with right >= left and bottom >= top,
 * fill out[0..3]; false (out unchanged) for anything else. */
PLATFORM_EXPORT bool dialog_rectangle(char const *text, int32_t out[4]);
/* The text dialog_rectangle reads back. */
PLATFORM_EXPORT std::string dialog_rectangle_text(int32_t const rect[4]);
/* A whole unsigned number of the profile: decimal, or hexadecimal after
 * "0x", of at most 32 bits, nothing else; false (out unchanged) otherwise. */
PLATFORM_EXPORT bool profile_number(char const *text, uint32_t *out);

} // namespace nevraview
