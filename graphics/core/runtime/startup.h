/*
 * startup.h - the start-up sequence of the graphics core, the environment
 * start-up, and the phases that other parts of the system fill in.
 *
 * Start-up runs a fixed sequence of named phases on the first call of any
 * entry point (system_startup, declared in world.h). Phases whose work
 * belongs to other parts of the system (colour names, fonts, root
 * defaults, driver registration, the profile source, per-card driver
 * configurations, the version banner, the option setters of attributes)
 * call the routines installed here; a routine not installed is skipped, so
 * the sequence and its phase names stay fixed while the system grows.
 * The reset calls its own installed routines the same way (stopping the
 * drivers, the update interrupt thread and the font engine).
 */
#pragma once

#include <cstdint>

/* Routines the start-up and the environment start-up call. Each may be
 * null (skipped). Option setters take a pathname list and an option
 * string, as the QSet_ entry points do. */
struct tt_startup_hooks {
    void (*system_specific_start)();          // video memory and processor detection
    void (*reset_driver_configs)();           // reload the built-in per-card configurations
    void (*define_null_callback)();           // the callback name "null", for no function
    void (*define_default_colors)();          // the default colour names
    void (*define_fonts)();                   // the built-in stroked font
    void (*set_root_defaults)();              // default attributes of the root segment
    void (*register_drivers)();               // "Drivers' Start": driver-class segments under "?driver"
    void (*print_version)();                  // the version banner
    void (*qset_driver_options)(const char *pathnames, const char *options);
    void (*qset_heuristics)(const char *pathnames, const char *options);
    void (*qset_rendering_options)(const char *pathnames, const char *options);
    void (*qset_color)(const char *pathnames, const char *options);
    void (*qset_visibility)(const char *pathnames, const char *options);
    void (*qset_text_font)(const char *pathnames, const char *options);
    void (*delete_segment)(const char *pathname);
    const char *(*profile_value)(const char *name);  // the recorded profile source, after the environment
    const char *(*command_line)();                   // the process's command line

    // Routines TC_Reset_System calls, in this order, after setting
    // `resetting` and before the thread contexts and the pool are freed.
    void (*remove_driver_configs)();          // drop every per-card driver configuration
    void (*stop_drivers)();                   // stop and free every started driver of both lists
    // Called only while `running_updates` is positive. Must return only
    // once the update interrupt thread has ended (joined), never after a
    // mere request to stop.
    void (*stop_update_interrupt_thread)();
    void (*shut_down_font_engine)();          // the outline-font engine
    void (*purge_glyph_cache)();
    void (*unregister_window_classes)();
};

/* Installs the routines of the start-up; answers the previous set. The
 * structure is copied. */
tt_startup_hooks set_startup_hooks(const tt_startup_hooks &hooks);

/* The routines in force. */
const tt_startup_hooks &startup_hooks();

/* Reads the graphics system's environment variables (the process
 * environment first, then the profile source) and applies them. With
 * `picture_only` non-zero it stops after making "?picture". */
void environment_startup(int32_t picture_only);

/* A variable of the environment start-up: the process environment first,
 * then the profile source; null when unset or empty. */
const char *find_environment_value(const char *name);

/* Defines an alias (name without the "?") for a pathname expansion unless
 * one of that name exists; answers true when it was defined. */
bool define_startup_alias(const char *name, const char *expansion);

/* Whether an alias of that name (without the "?") is defined. */
bool alias_defined(const char *name);
