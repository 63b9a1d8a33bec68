/*
 * self_registration.cpp - the class factory and the helpers behind the
 * self-registration exports of self_registration.h.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/com/module.h"
#include "platform/com/self_registration.h"

namespace platform::com {

namespace {

class ClassFactory : public IClassFactory {
public:
    explicit ClassFactory(HRESULT (*create)(const Guid &, void **)) : create_(create) {}

    HRESULT QueryInterface(const Guid &iid, void **out) override
    {
        return answer_interface<IClassFactory>(this, iid, out, IID_IClassFactory);
    }
    HRESULT CreateInstance(IUnknown *outer, const Guid &iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return create_(iid, out);
    }
    HRESULT LockServer(bool lock) override
    {
        if (lock)
            this_module().lock();
        else
            this_module().unlock();
        return S_OK;
    }

private:
    HRESULT (*create_)(const Guid &, void **);
};

} // namespace

HRESULT make_class_factory(HRESULT (*create)(const Guid &iid, void **out), IClassFactory **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!create)
        return E_INVALIDARG;
    return Object<ClassFactory>::create(IID_IClassFactory, reinterpret_cast<void **>(out), create);
}

HRESULT serve_class_object(const ServedClass *classes, size_t count, const Guid &clsid, const Guid &iid, void **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    for (size_t i = 0; i < count; ++i) {
        if (!(classes[i].clsid == clsid))
            continue;
        Ref<IClassFactory> factory;
        HRESULT hr = make_class_factory(classes[i].create, factory.out_typed());
        if (failed(hr))
            return hr;
        return factory->QueryInterface(iid, out);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT can_unload_now() { return this_module().lock_count() == 0 ? S_OK : S_FALSE; }

std::string module_path_of(const void *address)
{
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname)
        return std::string();
    // A library is named by the path it was loaded from; the program may
    // be named as it was started (relative), so its path is taken from the
    // system when the name does not resolve.
    if (char *full = realpath(info.dli_fname, nullptr)) {
        std::string path = full;
        std::free(full);
        return path;
    }
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

} // namespace platform::com
