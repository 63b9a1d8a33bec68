/*
 * string_table.cpp - the process-wide registry of modules (registration by
 * name, look-up, removal) and their string and bitmap resources.
 *
 * Each table keeps its strings in the form they were given in and converts
 * on load; bitmaps are kept as the encoded bytes they were given as. The
 * registry itself is module_registry.h; loads outnumber additions by far.
 */
#include "platform/resource/string_table.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "platform/base/utf.h"
#include "platform/resource/module_registry.h"

namespace platform {

using resource_detail::Module;
using resource_detail::Registry;
using resource_detail::registry;
using resource_detail::Text;

// The pointer is set on the first call, and C++ runs that initialisation once even when several
// threads arrive together, so callers need no set-up step.
Registry &resource_detail::registry()
{
    static Registry *r = new Registry; // never destroyed: libraries may look up during exit
    return *r;
}

namespace {

// Text already held as UTF-8 comes back byte for byte; only text held as UTF-16 goes through the
// converter.
std::string to_utf8(const Text &t)
{
    if (const std::string *s = std::get_if<std::string>(&t))
        return *s;
    return utf16_to_utf8(std::get<std::u16string>(t));
}

std::u16string to_utf16(const Text &t)
{
    if (const std::u16string *s = std::get_if<std::u16string>(&t))
        return *s;
    return utf8_to_utf16(std::get<std::string>(t));
}

// Shared look-up of the four string loaders. It hands out a copy, so they convert and cut after
// the lock is released, and a later replacement of the string cannot disturb them.
Status find_text(ModuleHandle module, uint32_t id, Text *out)
{
    Registry &r = registry();
    // The shared pointer keeps the table alive to the end of this call, even if another thread
    // unregisters the module meanwhile.
    std::shared_ptr<Module> m = r.modules.get(module);
    if (!m)
        return Status::InvalidHandle;
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = m->strings.find(id);
    if (it == m->strings.end())
        return Status::NotFound;
    *out = it->second;
    return Status::Ok;
}

// Shared by the single-string adders. The indexing creates the entry or replaces the old one, in
// whichever encoding the caller gave.
Status put_text(ModuleHandle module, uint32_t id, Text &&text)
{
    Registry &r = registry();
    std::shared_ptr<Module> m = r.modules.get(module);
    if (!m)
        return Status::InvalidHandle;
    std::lock_guard<std::mutex> lock(r.mutex);
    m->strings[id] = std::move(text);
    return Status::Ok;
}

/* Length of the longest prefix of s, at most limit bytes, that ends at a
 * character boundary. */
size_t utf8_cut(const std::string &s, size_t limit)
{
    if (s.size() <= limit)
        return s.size();
    // The string is longer than limit here, so s[n] exists. With the three bytes of "aé" (61 C3
    // A9) and limit 2, s[2] is a continuation byte; n drops to 1, where s[1] is the lead byte, and
    // only "a" is kept.
    size_t n = limit;
    // Step back over continuation bytes to the start of the cut character.
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

// Cuts between UTF-16 units. For the units 0041 D83D DE00 and limit 2, the last kept unit would be
// a high surrogate followed by its low one, so the result is 1. A high surrogate without a partner
// is not dropped.
size_t utf16_cut(const std::u16string &s, size_t limit)
{
    if (s.size() <= limit)
        return s.size();
    size_t n = limit;
    // Never keep a high surrogate without the low one that follows it.
    if (n > 0 && s[n - 1] >= 0xD800 && s[n - 1] <= 0xDBFF && s[n] >= 0xDC00 && s[n] <= 0xDFFF)
        --n;
    return n;
}

} // namespace

Status resource_register_module(std::string_view name, ModuleHandle *out)
{
    if (name.empty() || !out)
        return Status::InvalidArgument;
    Registry &r = registry();
    // Held from the look-up to the insertion, so two threads registering the same name cannot both
    // find it free.
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.names.find(std::string(name));
    if (it != r.names.end()) {
        *out = it->second;
        return Status::AlreadyExists;
    }
    auto m = std::make_shared<Module>();
    m->name.assign(name);
    ModuleHandle h = r.modules.insert(m);
    // Leaving before the name is entered keeps the name map free of entries without a module.
    if (h == kNullHandle) {
        *out = kNullModule;
        return Status::OutOfMemory;
    }
    r.names.emplace(m->name, h);
    *out = h;
    return Status::Ok;
}

ModuleHandle resource_find_module(std::string_view name)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.names.find(std::string(name));
    return it == r.names.end() ? kNullModule : it->second;
}

// Takes the name out first and the handle second; the name comes from the module itself, since
// callers pass only the handle.
Status resource_unregister_module(ModuleHandle module)
{
    Registry &r = registry();
    std::shared_ptr<Module> m = r.modules.get(module);
    if (!m)
        return Status::InvalidHandle;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.names.find(m->name);
        // Another thread may have unregistered this module and the name may have been registered
        // again since the look-up above. The entry then holds a different handle and must stay.
        if (it != r.names.end() && it->second == module)
            r.names.erase(it);
    }
    // When two threads remove the same module, the one that finds the handle already gone reports
    // InvalidHandle.
    return r.modules.remove(module) ? Status::Ok : Status::InvalidHandle;
}

Status resource_add_string(ModuleHandle module, uint32_t id, std::string_view utf8)
{
    return put_text(module, id, Text(std::in_place_type<std::string>, utf8));
}

Status resource_add_string16(ModuleHandle module, uint32_t id, std::u16string_view utf16)
{
    return put_text(module, id, Text(std::in_place_type<std::u16string>, utf16));
}

// A null array with count 0 passes the argument check, so the answer then depends on the handle
// alone.
Status resource_add_strings(ModuleHandle module, const StringResource *entries, size_t count)
{
    if (!entries && count != 0)
        return Status::InvalidArgument;
    Registry &r = registry();
    std::shared_ptr<Module> m = r.modules.get(module);
    if (!m)
        return Status::InvalidHandle;
    // One lock covers the whole batch, so a concurrent load sees none of these entries or all of
    // them.
    std::lock_guard<std::mutex> lock(r.mutex);
    for (size_t i = 0; i < count; ++i)
        m->strings[entries[i].id] = Text(std::in_place_type<std::string>,
                                         entries[i].text ? entries[i].text : "");
    return Status::Ok;
}

int resource_load_string8(ModuleHandle module, uint32_t id, char *buf, int buf_size)
{
    if (!buf || buf_size < 1)
        return 0;
    // Terminated before the look-up, so each failure below leaves an empty string in the buffer.
    buf[0] = '\0';
    Text t;
    if (find_text(module, id, &t) != Status::Ok)
        return 0;
    std::string s = to_utf8(t);
    // One byte is kept back for the terminator. With buf_size 1 the limit is 0, and only the
    // terminator is written.
    size_t n = utf8_cut(s, static_cast<size_t>(buf_size) - 1);
    std::memcpy(buf, s.data(), n);
    buf[n] = '\0';
    // The cast cannot overflow, as n is at most buf_size - 1.
    return static_cast<int>(n);
}

int resource_load_string16(ModuleHandle module, uint32_t id, char16_t *buf, int buf_size)
{
    if (!buf || buf_size < 1)
        return 0;
    buf[0] = u'\0';
    Text t;
    if (find_text(module, id, &t) != Status::Ok)
        return 0;
    std::u16string s = to_utf16(t);
    size_t n = utf16_cut(s, static_cast<size_t>(buf_size) - 1);
    // memcpy counts bytes while n counts UTF-16 units, hence the factor.
    std::memcpy(buf, s.data(), n * sizeof(char16_t));
    buf[n] = u'\0';
    return static_cast<int>(n);
}

Status resource_get_string8(ModuleHandle module, uint32_t id, std::string *out)
{
    if (!out)
        return Status::InvalidArgument;
    // Emptied before the look-up, so a failure never leaves the caller's old text behind.
    out->clear();
    Text t;
    Status st = find_text(module, id, &t);
    if (st == Status::Ok)
        *out = to_utf8(t);
    return st;
}

Status resource_get_string16(ModuleHandle module, uint32_t id, std::u16string *out)
{
    if (!out)
        return Status::InvalidArgument;
    out->clear();
    Text t;
    Status st = find_text(module, id, &t);
    if (st == Status::Ok)
        *out = to_utf16(t);
    return st;
}

Status resource_add_bitmap(ModuleHandle module, uint32_t id, const uint8_t *bytes, size_t size)
{
    if (!bytes || size == 0)
        return Status::InvalidArgument;
    Registry &r = registry();
    std::shared_ptr<Module> m = r.modules.get(module);
    if (!m)
        return Status::InvalidHandle;
    // Copied before the lock is taken, so a large image does not hold up other threads; only the
    // move happens under the lock.
    std::vector<uint8_t> copy(bytes, bytes + size);
    std::lock_guard<std::mutex> lock(r.mutex);
    m->bitmaps[id] = std::move(copy);
    return Status::Ok;
}

Status resource_get_bitmap(ModuleHandle module, uint32_t id, std::vector<uint8_t> *out)
{
    if (!out)
        return Status::InvalidArgument;
    out->clear();
    Registry &r = registry();
    std::shared_ptr<Module> m = r.modules.get(module);
    if (!m)
        return Status::InvalidHandle;
    // Held while the bytes are copied out, because resource_add_bitmap may replace this vector
    // from another thread.
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = m->bitmaps.find(id);
    if (it == m->bitmaps.end())
        return Status::NotFound;
    *out = it->second;
    return Status::Ok;
}

} // namespace platform
