/*
 * version.h - the version banner of the graphics core and the static name
 * tables of material texture files.
 *
 * The banner is a few framed lines reported as one informational message,
 * on request (TC_Print_Version) or at start-up when the "debug" system
 * option asks for it (the start-up banner hook). The texture name tables
 * list the diffuse and normal-map texture files of the built-in materials;
 * they are constant and live for the whole run of the library.
 */
#pragma once

#include <cstdint>
#include <string>

/* Width of the text inside a banner frame: a shorter text is centred in
 * it, a longer one is framed as it is. */
constexpr int32_t BANNER_TEXT_WIDTH = 50;

/* The text framed as one banner line: "** ", the text centred in
 * BANNER_TEXT_WIDTH columns (the odd blank goes after it), " **". */
std::string center_banner_line(const char *text);

/* `text`, then ", Version <major>.<minor>" (two-digit minor) and the build
 * number "-1", framed. `version` is major * 100 + minor. */
std::string version_line(const char *text, int32_t version);

/* "for <platform name>", framed. */
std::string platform_line();

/* The diffuse and normal-map texture file names of the built-in
 * materials, in their fixed order; `count` receives the number of names. */
const char *const *diffuse_texture_names(int32_t *count);
const char *const *normal_texture_names(int32_t *count);
