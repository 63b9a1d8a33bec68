/*
 * module_registry.h - the registry behind every resource kind: modules in a
 * handle table (small-integer handles with a generation check, so a handle
 * of a removed module never finds a newer one), a name index, and each
 * module's tables.
 *
 * One mutex guards the name index and the contents of every module's
 * tables; a module record itself is held by shared pointer, so a look-up
 * racing with a removal keeps a record that simply finds nothing new.
 */
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/base/handle_table.h"
#include "platform/resource/resource_tables.h"
#include "platform/resource/string_table.h"

namespace platform::resource_detail {

using Text = std::variant<std::string, std::u16string>;

struct Module {
    std::string name;
    std::unordered_map<uint32_t, Text> strings;
    std::unordered_map<uint32_t, std::vector<uint8_t>> bitmaps;
    std::unordered_map<uint32_t, std::vector<uint8_t>> icons;
    std::unordered_map<uint32_t, CursorResource> cursors;
    std::unordered_map<uint32_t, DialogTemplate> dialogs;
    std::unordered_map<uint32_t, ToolbarTemplate> toolbars;
    std::unordered_map<uint32_t, std::vector<AcceleratorEntry>> accelerators;
};

struct Registry {
    std::mutex mutex; // guards names and the tables of every Module
    HandleTable<Module> modules;
    std::unordered_map<std::string, ModuleHandle> names;
};

/* The one registry of the process, made on first use and never destroyed
 * (libraries may look up during exit). */
Registry &registry();

} // namespace platform::resource_detail
