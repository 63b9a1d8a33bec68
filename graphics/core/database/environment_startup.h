/*
 * environment_startup.h - the scene's part of starting the graphics core:
 * the default aliases with the library segments they name, and the
 * environment start-up, which reads the graphics system's environment
 * variables (the process environment first, then the profile source) and
 * applies them as aliases, driver segments, attribute settings and system
 * options.
 *
 * The start-up sequence (runtime/startup.h) runs these through the hook
 * table's scene_startup slots, which init_definition_hooks fills.
 */
#pragma once

#include <cstdint>

/* Defines the aliases "driver", "null", "home", "include library" and
 * "style library" (each unless defined already) and makes the two library
 * segments. Runs after the root segment and its defaults exist. */
void define_default_aliases();

/* Reads the graphics system's environment variables (the process
 * environment first, then the profile source) and applies them. With
 * `picture_only` non-zero it stops after making "?picture". */
void environment_startup(int32_t picture_only);

/* Defines an alias (name without the "?") for a pathname expansion unless
 * one of that name exists; answers true when it was defined. */
bool define_startup_alias(const char *name, const char *expansion);

/* Whether an alias of that name (without the "?") is defined. */
bool alias_defined(const char *name);
