/*
 * class_table.cpp - the process-wide class table of class_table.h and
 * in-process creation by class id.
 *
 * Registrations are few (a handful per program) and looked up at object
 * creation only, so the table is a plain vector under one mutex. A class
 * not in the table is looked up in the store and its library loaded with
 * dlopen; the library stays loaded for the rest of the process (its
 * objects may outlive any one client).
 */
#include <dlfcn.h>

#include <mutex>
#include <vector>

#include "platform/com/class_table.h"
#include "platform/com/self_registration.h"
#include "platform/config/config.h"

namespace platform::com {

namespace {

struct Registration {
    uint32_t cookie;
    Guid clsid;
    IUnknown *factory;
    uint32_t context;
    uint32_t flags;
    bool suspended;
    bool used; /* a single-use class that answered its client */
};

struct ClassTable {
    std::mutex mutex;
    std::vector<Registration> entries;
    uint32_t next_cookie = 1;
};

} // namespace

/* The one table of the process. Every binary that links this code holds a
 * copy of this routine; it is exported, so the dynamic linker binds the
 * calls of every library to the first copy in the process's global scope:
 * the program's when it exports its symbols, else that of the first such
 * library loaded. The program itself always uses its own copy. */
extern "C" __attribute__((visibility("default"))) void *platform_com_process_class_table()
{
    static ClassTable t;
    return &t;
}

namespace {

ClassTable &table() { return *static_cast<ClassTable *>(platform_com_process_class_table()); }

/* The class object from the in-process library the store names. */
HRESULT class_object_from_library(const Guid &clsid, const Guid &iid, void **out)
{
    std::string path;
    std::string section = "HKEY_CLASSES_ROOT\\CLSID\\" + guid_text(clsid, true) + "\\InprocServer32";
    if (!config::find_store_value(section, "@", &path) || path.empty())
        return REGDB_E_CLASSNOTREG;
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return REGDB_E_CLASSNOTREG;
    auto get = reinterpret_cast<DllGetClassObjectFunction>(dlsym(library, kDllGetClassObject));
    if (!get)
        return REGDB_E_CLASSNOTREG;
    return get(&clsid, &iid, out);
}

} // namespace

HRESULT register_class_object(const Guid &clsid, IUnknown *factory, uint32_t context, uint32_t flags,
                              uint32_t *cookie)
{
    if (!factory || !cookie)
        return E_POINTER;
    if ((context & CLSCTX_SERVER) == 0)
        return E_INVALIDARG;
    ClassTable &t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    factory->AddRef();
    Registration r{t.next_cookie++, clsid, factory, context, flags, (flags & REGCLS_SUSPENDED) != 0, false};
    if (t.next_cookie == 0)
        t.next_cookie = 1;
    t.entries.push_back(r);
    *cookie = r.cookie;
    return S_OK;
}

HRESULT resume_class_objects()
{
    ClassTable &t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    for (Registration &r : t.entries)
        r.suspended = false;
    return S_OK;
}

HRESULT suspend_class_objects()
{
    ClassTable &t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    for (Registration &r : t.entries)
        r.suspended = true;
    return S_OK;
}

HRESULT revoke_class_object(uint32_t cookie)
{
    IUnknown *factory = nullptr;
    {
        ClassTable &t = table();
        std::lock_guard<std::mutex> guard(t.mutex);
        for (auto it = t.entries.begin(); it != t.entries.end(); ++it)
            if (it->cookie == cookie) {
                factory = it->factory;
                t.entries.erase(it);
                break;
            }
    }
    if (!factory)
        return E_INVALIDARG;
    // Released outside the lock: the factory's last release may run code
    // that registers or revokes again.
    factory->Release();
    return S_OK;
}

HRESULT get_class_object(const Guid &clsid, uint32_t context, const Guid &iid, void **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    Ref<IUnknown> factory;
    {
        ClassTable &t = table();
        std::lock_guard<std::mutex> guard(t.mutex);
        for (Registration &r : t.entries) {
            if (!(r.clsid == clsid) || r.suspended || r.used || (r.context & context) == 0)
                continue;
            r.factory->AddRef();
            factory = Ref<IUnknown>(r.factory);
            if ((r.flags & REGCLS_MULTIPLEUSE) == 0)
                r.used = true;
            break;
        }
    }
    if (factory)
        return factory->QueryInterface(iid, out);
    if (context & CLSCTX_INPROC_SERVER)
        return class_object_from_library(clsid, iid, out);
    return REGDB_E_CLASSNOTREG;
}

HRESULT create_instance(const Guid &clsid, IUnknown *outer, uint32_t context, const Guid &iid, void **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    Ref<IClassFactory> factory;
    HRESULT hr = get_class_object(clsid, context, IID_IClassFactory, factory.out());
    if (failed(hr))
        return hr;
    return factory->CreateInstance(outer, iid, out);
}

uint32_t class_table_size()
{
    ClassTable &t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    return static_cast<uint32_t>(t.entries.size());
}

} // namespace platform::com
