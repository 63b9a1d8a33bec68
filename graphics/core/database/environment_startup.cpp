/*
 * environment_startup.cpp - the default aliases and the environment
 * start-up (see environment_startup.h).
 *
 * Each step runs as a nested call under the start-up phase's routine name,
 * so that a report raised inside it names the phase.
 */
#include "database/environment_startup.h"

#include <cstring>
#include <string>

#include "database/options.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "runtime/format.h"
#include "runtime/hooks.h"
#include "runtime/startup.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// Hands one setting to a hook-table setter inside a nested call. A null setter means the slot was
// never filled, and the setting is then dropped without a report.
void qset(tt_thread_context *context, void (*setter)(const char *, const char *), const char *pathnames,
          const char *value)
{
    if (setter)
        startup_nested(context, [&] { setter(pathnames, value); });
}

void define_system_options(tt_thread_context *context, const std::string &text)
{
    startup_nested(context, [&] { TC_Define_System_Options(text.c_str()); });
}

/* "name=(value)" with the value as a counted text printed by %n. */
std::string formatted_directory_option(const char *keyword, const char *value)
{
    tt_counted_text text{const_cast<char *>(value), static_cast<int32_t>(std::strlen(value))};
    // The text built for a call has room for the value and 256 more.
    std::string buffer(static_cast<size_t>(text.length) + 256, '\0');
    // With keyword "font directory" and value "/a b" the format is "font directory=(%n)" and the
    // result "font directory=(/a b)". The keyword and punctuation must fit in the 256 spare bytes,
    // since the buffer is sized from the value alone.
    std::string format = std::string(keyword) + "=(%n)";
    char *end = core_formatter(buffer.data(), buffer.data() + buffer.size(), format.c_str(), &text);
    // The length comes from the returned end, because the rest of the buffer is zero padding. A
    // null end gives an empty string, which callers still pass on as option text.
    return end ? std::string(buffer.data(), static_cast<size_t>(end - buffer.data())) : std::string();
}

/* The driver pathname of a device named by the environment: "?driver/"
 * followed by the value. */
std::string driver_path(const char *value) { return std::string("?driver/") + value; }

/* Locater and keyboard: alias of a device of their own, or of the
 * picture. */
void device_alias(tt_thread_context *context, const char *name, const char *variable)
{
    // An alias that exists already wins: the variable is not even read and no segment is made.
    if (alias_defined(name))
        return;
    if (const char *value = find_environment_value(variable)) {
        define_startup_alias(name, driver_path(value).c_str());
        // The segment is created through the alias, so the alias has to be defined first.
        startup_create_segment(context, (std::string("?") + name).c_str());
    } else {
        // Sharing the picture needs no segment of its own; environment_startup deals with
        // "?picture" before it calls this.
        define_startup_alias(name, "?picture");
    }
}

// Tells whether a pathname resolves to a segment. Callers use it after startup_create_segment, so
// that options are not set on a driver segment that failed to appear. The pushed routine name must
// be popped before returning, which is why the result is kept in a variable.
bool names_segment(const char *pathname)
{
    bool found = false;
    push_routine_name();
    found = find_one_segment(pathname) != nullptr;
    pop_routine_name();
    return found;
}

} // namespace

// Answers false while there is no world or alias table, so it can be called early. The name is
// looked up in its trimmed form, a temporary copy freed here; a blank name counts as not defined.
bool alias_defined(const char *name)
{
    if (!_TOLVAR || !_TOLVAR->aliases)
        return false;
    tt_counted_text folded{};
    trim_blanks(name, &folded);
    bool found = folded.length > 0 && lookup_alias(folded.text, folded.length) != nullptr;
    free_counted_text(&folded);
    return found;
}

bool define_startup_alias(const char *name, const char *expansion)
{
    if (alias_defined(name))
        return false;
    // The expansion is parsed before anything is linked, so one that does not parse leaves the
    // alias table unchanged.
    tt_path_token *tokens = parse_pathname_specification(expansion, 0);
    if (!tokens)
        return false;
    tt_counted_text folded{};
    trim_blanks(name, &folded);
    if (folded.length == 0) {
        free_pathname_specification(tokens);
        return false;
    }
    // The trimmed name and the tokens both go into the definition; neither may be freed here
    // afterwards.
    link_alias_definition(folded, tokens);
    return true;
}

// Works in a fixed order: picture, window title, locater and keyboard, hardcopy, then system
// options and root attributes. The picture comes from an existing alias, else TOLVAR_PICTURE, else
// a default window. A full run after a picture-only run finds the alias defined and takes the
// first branch.
void environment_startup(int32_t picture_only)
{
    tt_world *world = _TOLVAR;
    tt_thread_context *context = current_context();
    if (!world || !context)
        return;

    // Picture.
    if (alias_defined("picture")) {
        // TOLVAR_PICTURE is ignored when the alias exists, but TOLVAR_PICTURE_OPTIONS still
        // applies.
        startup_create_segment(context, "?picture");
        if (const char *options = find_environment_value("TOLVAR_PICTURE_OPTIONS"))
            if (names_segment("?picture"))
                qset(context, core_hooks.startup.qset_driver_options, "?picture/^", options);
    } else if (const char *picture = find_environment_value("TOLVAR_PICTURE")) {
        // A value of "opengl/window1" makes the alias expand to "?driver/opengl/window1".
        define_startup_alias("picture", driver_path(picture).c_str());
        startup_create_segment(context, "?picture");
        if (const char *options = find_environment_value("TOLVAR_PICTURE_OPTIONS"))
            if (names_segment("?picture"))
                qset(context, core_hooks.startup.qset_driver_options, "?picture/^", options);
    } else if (!(world->internal_flags & INTERNAL_PICTURE_ALIASES_HANDLED)) {
        // The flag is set before the alias and segment are made, so code reached from here already
        // sees the picture as handled.
        world->internal_flags |= INTERNAL_PICTURE_ALIASES_HANDLED;
        define_startup_alias("picture", "?driver/opengl/window0");
        startup_create_segment(context, "?picture");
    }
    // Set on every branch, so that a later run does not fall back to the default window.
    world->internal_flags |= INTERNAL_PICTURE_ALIASES_HANDLED;
    if (picture_only)
        return;

    // Application: the title of the default window.
    tt_counted_text application = world->application;
    // The first source that applies wins: the world's application text, then TOLVAR_APPLICATION,
    // then the command-line hook. An empty variable still stops the search and leaves no title.
    std::string name;
    if (application.length > 0)
        name.assign(application.text, static_cast<size_t>(application.length));
    else if (const char *value = find_environment_value("TOLVAR_APPLICATION"))
        name = value;
    else if (core_hooks.startup.command_line && core_hooks.startup.command_line())
        name = core_hooks.startup.command_line();
    if (!name.empty() && core_hooks.startup.qset_driver_options) {
        tt_counted_text text{name.data(), static_cast<int32_t>(name.size())};
        // Leaves room for two output characters per name character plus 256: a 10-character name
        // gets 276 bytes.
        std::string buffer(name.size() * 2 + 256, '\0');
        if (char *end = core_formatter(buffer.data(), buffer.data() + buffer.size(), "title=%qn", &text)) {
            std::string title(buffer.data(), static_cast<size_t>(end - buffer.data()));
            qset(context, core_hooks.startup.qset_driver_options, "/", title.c_str());
        }
    }

    device_alias(context, "locater", "TOLVAR_LOCATER");
    device_alias(context, "keyboard", "TOLVAR_KEYBOARD");

    // Hardcopy: the alias only; a hardcopy segment made for its options is
    // deleted again, so that no hardcopy device starts.
    if (!alias_defined("hardcopy")) {
        // Unlike locater and keyboard there is no fallback: without the variable "?hardcopy" stays
        // undefined, and TOLVAR_HARDCOPY_OPTIONS is not read.
        if (const char *hardcopy = find_environment_value("TOLVAR_HARDCOPY")) {
            define_startup_alias("hardcopy", driver_path(hardcopy).c_str());
            if (const char *options = find_environment_value("TOLVAR_HARDCOPY_OPTIONS")) {
                startup_create_segment(context, "?hardcopy");
                if (names_segment("?hardcopy"))
                    qset(context, core_hooks.startup.qset_driver_options, "?hardcopy/^", options);
                if (core_hooks.startup.delete_segment)
                    startup_nested(context, [&] { core_hooks.startup.delete_segment("?hardcopy"); });
            }
        }
    }

    if (const char *value = find_environment_value("TOLVAR_SYSTEM_OPTIONS"))
        define_system_options(context, value);
    if (const char *value = find_environment_value("TOLVAR_DRIVER_OPTIONS"))
        qset(context, core_hooks.startup.qset_driver_options, "/", value);
    if (const char *value = find_environment_value("TOLVAR_HEURISTICS"))
        qset(context, core_hooks.startup.qset_heuristics, "/", value);
    if (const char *value = find_environment_value("TOLVAR_RENDERING_OPTIONS"))
        qset(context, core_hooks.startup.qset_rendering_options, "/", value);
    if (const char *value = find_environment_value("TOLVAR_COLORS"))
        qset(context, core_hooks.startup.qset_color, "/", value);
    if (const char *value = find_environment_value("TOLVAR_VISIBILITY"))
        qset(context, core_hooks.startup.qset_visibility, "/", value);
    if (const char *value = find_environment_value("TOLVAR_TEXT_FONT"))
        qset(context, core_hooks.startup.qset_text_font, "/", value);
    if (const char *value = find_environment_value("TOLVAR_FONT_DIRECTORY"))
        define_system_options(context, formatted_directory_option("font directory", value));
    if (const char *value = find_environment_value("TOLVAR_DRIVER_DIRECTORY"))
        define_system_options(context, formatted_directory_option("driver directory", value));
    // TOLVAR_METAFILES is consulted only when TOLVAR_METAFILE_DIRECTORY is absent.
    const char *metafiles = find_environment_value("TOLVAR_METAFILE_DIRECTORY");
    if (!metafiles)
        metafiles = find_environment_value("TOLVAR_METAFILES");
    if (metafiles)
        define_system_options(context, formatted_directory_option("metafile directory", metafiles));
}

void define_default_aliases()
{
    tt_world *world = _TOLVAR;
    tt_thread_context *context = current_context();
    if (!world || !context)
        return;
    {
        // The flags are put back afterwards because environment_startup makes its default picture
        // only while this bit is clear. The whole word is restored, so any other bit changed in
        // between is lost too.
        uint32_t saved = world->internal_flags;
        world->internal_flags |= INTERNAL_PICTURE_ALIASES_HANDLED;
        define_startup_alias("driver", "/driver");
        define_startup_alias("null", "?driver/null");
        define_startup_alias("home", "/");
        define_startup_alias("include library", "/include library");
        define_startup_alias("style library", "/style library");
        world->internal_flags = saved;
    }
    // These pathnames go through the aliases above, so the segments must come after them.
    startup_create_segment(context, "?include library");
    startup_create_segment(context, "?style library");
}
