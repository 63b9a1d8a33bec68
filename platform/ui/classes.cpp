/*
 * classes.cpp - the table of registered window classes.
 *
 * A class names the procedure, styles, icon, cursor and background that
 * every window made from it starts with. Lookups happen once per window
 * creation; the table is small and guarded by the layer mutex.
 */
#include "platform/ui/ui_internal.h"

namespace platform::ui {

using namespace detail;

Status register_class(const WindowClass &cls)
{
    if (cls.name.empty() || cls.proc == nullptr)
        return Status::InvalidArgument;
    UiState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.classes.count(cls.name))
        return Status::AlreadyExists;
    s.classes.emplace(cls.name, cls);
    return Status::Ok;
}

Status unregister_class(std::string_view name)
{
    UiState &s = state();
    bool in_use = false;
    s.windows.for_each([&](Handle, const std::shared_ptr<WindowRecord> &rec) {
        if (rec->class_name == name)
            in_use = true;
    });
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.classes.find(name);
    if (it == s.classes.end())
        return Status::NotFound;
    if (in_use)
        return Status::AccessDenied;
    s.classes.erase(it);
    return Status::Ok;
}

Status get_class_info(std::string_view name, WindowClass &out)
{
    UiState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.classes.find(name);
    if (it == s.classes.end())
        return Status::NotFound;
    out = it->second;
    return Status::Ok;
}

} // namespace platform::ui
