/*
 * ResourceHandleSetter.cpp - resource libraries loaded with dlopen from the
 * viewer's folder, and the count of loads of each so that the last give-back
 * unloads it.
 */
#include "platform/nevrautils/ResourceHandleSetter.h"

#include <dlfcn.h>

#include <cctype>
#include <map>
#include <mutex>
#include <string>

#include "platform/nevrautils/LocalUtils.h"
#include "platform/resource/resource_tables.h"

namespace {

// One entry per module handle. While an entry is in the map, loads is at least 1 and equals the
// dlopen references that FreeResourceDLL still has to give back.
struct Loaded {
    void *library = nullptr;
    int loads = 0;
};

std::mutex &loaded_mutex()
{
    static std::mutex m;
    return m;
}

std::map<platform::ModuleHandle, Loaded> &loaded()
{
    // Allocated once and never deleted, so the table is still usable by code that runs during
    // static destruction at exit.
    static auto *m = new std::map<platform::ModuleHandle, Loaded>;
    return *m;
}

std::string file_name(const std::string &name)
{
    // Separators, "." and ".." are refused because the result is appended to the viewer's folder
    // and must not lead out of it.
    if (name.empty() || name.size() > 200 || name.find_first_of("/\\") != std::string::npos || name == "." ||
        name == "..")
        return {};
    std::string base = name;
    // Only the name's characters are lower-cased, so the suffix passed in must already be lower
    // case.
    auto ends_with = [&](const char *suffix) {
        std::string s(suffix);
        if (base.size() < s.size())
            return false;
        for (size_t i = 0; i < s.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(base[base.size() - s.size() + i])) != s[i])
                return false;
        return true;
    };
    // "Foo.DLL" and "Foo" both give "libFoo.so", "libFoo.so" stays as it is, and ".dll" alone
    // leaves nothing and is refused.
    if (ends_with(".dll"))
        base.resize(base.size() - 4);
    else if (ends_with(".so") && base.rfind("lib", 0) == 0)
        return base;
    if (base.empty())
        return {};
    return "lib" + base + ".so";
}

} // namespace

EString ResourceHandleSetter::LibraryFileName(const EString &name)
{
    return EString(file_name(name.GetAsUTF8() ? name.GetAsUTF8() : ""));
}

platform::ModuleHandle ResourceHandleSetter::LoadResourceDLL(const EString &name)
{
    const std::string file = file_name(name.GetAsUTF8() ? name.GetAsUTF8() : "");
    const EString dir = LocalUtils::GetViewerDir();
    if (file.empty() || !dir.GetAsUTF8() || !*dir.GetAsUTF8())
        return platform::kNullModule;
    const std::string path = std::string(dir.GetAsUTF8()) + file;
    // The path contains a slash, so dlopen does no library search. RTLD_NOW makes unresolved
    // symbols fail here rather than at a later call.
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return platform::kNullModule;
    auto entry = reinterpret_cast<platform::ResourceLibraryEntry>(dlsym(library, platform::kResourceLibraryEntry));
    platform::ModuleHandle module = entry ? entry() : platform::kNullModule;
    if (module == platform::kNullModule) {
        dlclose(library);
        return platform::kNullModule;
    }
    std::lock_guard<std::mutex> lock(loaded_mutex());
    // A first load creates an entry with a null library here and so takes the else branch.
    Loaded &l = loaded()[module];
    if (l.library && l.library == library) {
        // dlopen counted this load itself; the table counts it too.
        ++l.loads;
    } else {
        l.library = library;
        l.loads = 1;
    }
    return module;
}

bool ResourceHandleSetter::FreeResourceDLL(platform::ModuleHandle module)
{
    void *library = nullptr;
    {
        std::lock_guard<std::mutex> lock(loaded_mutex());
        auto it = loaded().find(module);
        if (it == loaded().end())
            return false;
        // Copied out first, since the erase below destroys the entry.
        library = it->second.library;
        if (--it->second.loads == 0)
            loaded().erase(it);
    }
    // Each successful call drops one dlopen reference. It runs after the lock is released because
    // unloading can run the library's finalizers, and the mutex is not recursive.
    dlclose(library);
    return true;
}
