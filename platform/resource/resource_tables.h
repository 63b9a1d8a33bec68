/*
 * resource_tables.h - the resource kinds of a module beyond strings and
 * bitmaps: icons, cursors, dialog templates, toolbars and accelerator
 * tables, registered under the module handles of string_table.h.
 *
 * A resource library fills its tables once when it is loaded and the
 * window layer reads them whenever it makes a dialog, a toolbar or an
 * accelerator table; every read hands out a copy, so a caller never holds
 * the registry's lock or a pointer into it. Ids are 16-bit resource numbers
 * (1 to 65535); an id outside that range is refused.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/export.h"
#include "platform/base/status.h"
#include "platform/resource/string_table.h"

namespace platform {

/* Largest resource id. */
constexpr uint32_t kMaxResourceId = 0xFFFF;

/* A cursor: an encoded image (PNG, JPEG or BMP) and the pixel of it that
 * is the pointer's hot spot. */
struct CursorResource {
    std::vector<uint8_t> image;
    int32_t hotspot_x = 0;
    int32_t hotspot_y = 0;
};

/* One control of a dialog template. Positions and sizes are dialog units
 * (a quarter of the dialog font's average character width across, an
 * eighth of its height down), relative to the dialog's client area. */
struct DialogItemTemplate {
    uint32_t id = 0;        // control id; 0 for a control nobody addresses
    std::string class_name; // window class the control is made of
    std::string text;       // UTF-8 caption
    uint32_t style = 0;     // window style bits and the class's own bits
    uint32_t ex_style = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const DialogItemTemplate &, const DialogItemTemplate &) = default;
};

/* A dialog: its window style, its client rectangle in dialog units, its
 * caption and font, and its controls in creation (and tab) order. */
struct DialogTemplate {
    uint32_t style = 0;
    uint32_t ex_style = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    std::string caption;
    std::string font_face; // empty: the dialog font
    int32_t font_points = 0; // 0: the dialog font's size
    std::vector<DialogItemTemplate> items;
    friend bool operator==(const DialogTemplate &, const DialogTemplate &) = default;
};

/* A toolbar: the size of each button's image and the buttons in order,
 * each a command id, 0 standing for a separator. */
struct ToolbarTemplate {
    int32_t image_width = 0;
    int32_t image_height = 0;
    std::vector<uint32_t> items;
    friend bool operator==(const ToolbarTemplate &, const ToolbarTemplate &) = default;
};

/* Modifier keys an accelerator needs held (all others must be up). */
enum AcceleratorModifier : uint32_t {
    kAcceleratorShift = 0x4,
    kAcceleratorControl = 0x8,
    kAcceleratorAlt = 0x10,
};

/* One accelerator: a key code of the window layer's numbering
 * (platform/ui/keys.h), the modifiers it needs and the command it sends. */
struct AcceleratorEntry {
    uint32_t key = 0;
    uint32_t modifiers = 0; // AcceleratorModifier bits
    uint32_t command = 0;
    friend bool operator==(const AcceleratorEntry &, const AcceleratorEntry &) = default;
};

/* The one export of a resource library made by the resource compiler
 * (tools/rescomp): a C function of no arguments answering the module handle
 * its tables are registered under when it is loaded, kNullModule when that
 * registration failed. */
constexpr const char *kResourceLibraryEntry = "resource_library_module";
using ResourceLibraryEntry = ModuleHandle (*)();

/* Each add function copies what it is given, replacing an earlier entry
 * with the same id, and answers InvalidHandle when module names no table,
 * InvalidArgument for an id of 0 or above kMaxResourceId, empty image
 * bytes, or an empty accelerator table. Each get function copies the entry
 * into *out and answers InvalidHandle for an unknown module, NotFound for
 * an unknown id, InvalidArgument for a null out; *out is left empty (or at
 * its defaults) on failure. */
PLATFORM_EXPORT Status resource_add_icon(ModuleHandle module, uint32_t id, const uint8_t *bytes, size_t size);
PLATFORM_EXPORT Status resource_get_icon(ModuleHandle module, uint32_t id, std::vector<uint8_t> *out);

PLATFORM_EXPORT Status resource_add_cursor(ModuleHandle module, uint32_t id, const uint8_t *bytes, size_t size,
                                           int32_t hotspot_x, int32_t hotspot_y);
PLATFORM_EXPORT Status resource_get_cursor(ModuleHandle module, uint32_t id, CursorResource *out);

PLATFORM_EXPORT Status resource_add_dialog(ModuleHandle module, uint32_t id, const DialogTemplate &dialog);
PLATFORM_EXPORT Status resource_get_dialog(ModuleHandle module, uint32_t id, DialogTemplate *out);

PLATFORM_EXPORT Status resource_add_toolbar(ModuleHandle module, uint32_t id, const ToolbarTemplate &toolbar);
PLATFORM_EXPORT Status resource_get_toolbar(ModuleHandle module, uint32_t id, ToolbarTemplate *out);

PLATFORM_EXPORT Status resource_add_accelerators(ModuleHandle module, uint32_t id,
                                                 const std::vector<AcceleratorEntry> &table);
PLATFORM_EXPORT Status resource_get_accelerators(ModuleHandle module, uint32_t id,
                                                 std::vector<AcceleratorEntry> *out);

} // namespace platform
