/*
 * resource_script.h - the reader of resource scripts: our own line-based
 * text form of a resource library's strings, bitmaps, icons, cursors,
 * dialog templates, toolbars and accelerator tables.
 *
 * The form, one statement a line ("#" starts a comment that runs to the
 * end of the line; words are not case-sensitive, texts are):
 *
 *   STRINGS                                 a block of strings
 *       <id> "<text>"
 *   END
 *   BITMAP <id> "<file>"                    an image file (PNG, JPEG, BMP)
 *   ICON <id> "<file>"
 *   CURSOR <id> "<file>" <hot x> <hot y>
 *   DIALOG <id> <x> <y> <width> <height> [<style>...]
 *       CAPTION "<text>"
 *       FONT <points> "<face>"
 *       EXSTYLE <ex style>...
 *       CONTROL <class> <id> "<text>" <x> <y> <width> <height> [<style>...]
 *   END
 *   TOOLBAR <id> <image width> <image height>
 *       <command or 0 (a separator)>...
 *   END
 *   ACCELERATORS <id>
 *       <key> <command> [CONTROL] [SHIFT] [ALT]
 *   END
 *
 * Texts are in double quotes, UTF-8, with the escapes \" \\ \n \r \t; a
 * line feed never ends a text. Numbers are decimal or 0x hexadecimal. Ids
 * are 1 to 65535, unique within their kind (control ids within their
 * dialog; 0 for controls nobody addresses). Dialog and control geometry is
 * in dialog units, and every control lies inside its dialog. Styles are the
 * names of the window layer's style bits (visible, caption, tabstop, and
 * each class's own: autocheckbox, multiline, editlabels ...) or numbers;
 * controls are visible unless "hidden" is given. Keys are a letter, a digit
 * or a key name (F1 to F24, DELETE, RETURN, ESCAPE ...). Files are named
 * relative to the script's folder and never outside it.
 *
 * Whatever the input, the reader ends in a result or in one error naming
 * the line and the reason; it never reads outside the input, and what it
 * keeps is bounded by the caps below.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/resource/resource_tables.h"

namespace rescomp {

/* Caps on what a script may hold. */
constexpr size_t kMaxScriptBytes = size_t(4) << 20;
constexpr size_t kMaxLineBytes = 4096;
constexpr size_t kMaxTextBytes = 4096;
constexpr size_t kMaxControls = 255;
constexpr size_t kMaxToolbarItems = 256;
constexpr size_t kMaxAccelerators = 256;
constexpr size_t kMaxResources = 16384;
constexpr int32_t kMaxCoordinate = 32767;

/* An image file named by the script. */
struct ScriptImage {
    uint32_t id = 0;
    std::string file; // relative to the script's folder, "/" separated
    int line = 0;
    int32_t hotspot_x = 0, hotspot_y = 0; // cursors
};

struct ResourceScript {
    std::vector<std::pair<uint32_t, std::string>> strings;
    std::vector<ScriptImage> bitmaps;
    std::vector<ScriptImage> icons;
    std::vector<ScriptImage> cursors;
    std::vector<std::pair<uint32_t, platform::DialogTemplate>> dialogs;
    std::vector<std::pair<uint32_t, platform::ToolbarTemplate>> toolbars;
    std::vector<std::pair<uint32_t, std::vector<platform::AcceleratorEntry>>> accelerators;
};

struct ScriptError {
    int line = 0;       // 1-based; 0 for the script as a whole
    std::string reason;
};

/* Reads a script of size bytes. Answers true with *out filled, or false
 * with *error set (and *out left empty). */
bool read_resource_script(const char *data, size_t size, ResourceScript *out, ScriptError *error);

} // namespace rescomp
