/*
 * resource_tables.cpp - icons, cursors, dialog templates, toolbars and
 * accelerator tables of the modules in the registry.
 *
 * Every kind follows one pattern: check the arguments, find the module,
 * then copy in or out under the registry's mutex. The copies are small (a
 * dialog holds a few dozen controls, an image a few kilobytes) and made
 * rarely, when a dialog or toolbar is built.
 */
#include "platform/resource/resource_tables.h"

#include <memory>
#include <mutex>

#include "platform/resource/module_registry.h"

namespace platform {

using resource_detail::Module;
using resource_detail::registry;

namespace {

bool id_ok(uint32_t id) { return id != 0 && id <= kMaxResourceId; }

/* Stores value under id in the table of module that member selects. */
template <typename Table, typename Value>
Status put(ModuleHandle module, uint32_t id, Table Module::*member, Value &&value)
{
    if (!id_ok(id))
        return Status::InvalidArgument;
    auto &r = registry();
    std::shared_ptr<Module> m = r.modules.get(module);
    if (!m)
        return Status::InvalidHandle;
    std::lock_guard<std::mutex> lock(r.mutex);
    ((*m).*member)[id] = std::forward<Value>(value);
    return Status::Ok;
}

/* Copies the entry id of the table of module that member selects. */
template <typename Table, typename Out>
Status get(ModuleHandle module, uint32_t id, Table Module::*member, Out *out)
{
    if (!out)
        return Status::InvalidArgument;
    *out = Out{};
    auto &r = registry();
    std::shared_ptr<Module> m = r.modules.get(module);
    if (!m)
        return Status::InvalidHandle;
    std::lock_guard<std::mutex> lock(r.mutex);
    const Table &table = (*m).*member;
    auto it = table.find(id);
    if (it == table.end())
        return Status::NotFound;
    *out = it->second;
    return Status::Ok;
}

} // namespace

Status resource_add_icon(ModuleHandle module, uint32_t id, const uint8_t *bytes, size_t size)
{
    if (!bytes || size == 0)
        return Status::InvalidArgument;
    return put(module, id, &Module::icons, std::vector<uint8_t>(bytes, bytes + size));
}

Status resource_get_icon(ModuleHandle module, uint32_t id, std::vector<uint8_t> *out)
{
    return get(module, id, &Module::icons, out);
}

Status resource_add_cursor(ModuleHandle module, uint32_t id, const uint8_t *bytes, size_t size, int32_t hotspot_x,
                           int32_t hotspot_y)
{
    if (!bytes || size == 0)
        return Status::InvalidArgument;
    CursorResource c;
    c.image.assign(bytes, bytes + size);
    c.hotspot_x = hotspot_x;
    c.hotspot_y = hotspot_y;
    return put(module, id, &Module::cursors, std::move(c));
}

Status resource_get_cursor(ModuleHandle module, uint32_t id, CursorResource *out)
{
    return get(module, id, &Module::cursors, out);
}

Status resource_add_dialog(ModuleHandle module, uint32_t id, const DialogTemplate &dialog)
{
    return put(module, id, &Module::dialogs, dialog);
}

Status resource_get_dialog(ModuleHandle module, uint32_t id, DialogTemplate *out)
{
    return get(module, id, &Module::dialogs, out);
}

Status resource_add_toolbar(ModuleHandle module, uint32_t id, const ToolbarTemplate &toolbar)
{
    return put(module, id, &Module::toolbars, toolbar);
}

Status resource_get_toolbar(ModuleHandle module, uint32_t id, ToolbarTemplate *out)
{
    return get(module, id, &Module::toolbars, out);
}

Status resource_add_accelerators(ModuleHandle module, uint32_t id, const std::vector<AcceleratorEntry> &table)
{
    if (table.empty())
        return Status::InvalidArgument;
    return put(module, id, &Module::accelerators, table);
}

Status resource_get_accelerators(ModuleHandle module, uint32_t id, std::vector<AcceleratorEntry> *out)
{
    return get(module, id, &Module::accelerators, out);
}

} // namespace platform
