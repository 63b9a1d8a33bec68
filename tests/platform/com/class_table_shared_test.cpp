// The class table is one for the process: a library that the program loads
// (with its own copy of the component-object code) sees the classes the
// program registered and makes objects of them.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "platform/com/class_table.h"
#include "platform/com/self_registration.h"

using namespace platform::com;

namespace {

class Plain : public IUnknown {
public:
    HRESULT QueryInterface(const Guid &iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (!(iid == IID_IUnknown))
            return E_NOINTERFACE;
        AddRef();
        *out = static_cast<IUnknown *>(this);
        return S_OK;
    }
};

int g_made = 0;
HRESULT make_plain(const Guid &iid, void **out)
{
    ++g_made;
    return Object<Plain>::create(iid, out);
}

TEST(ComClassTableShared, ALoadedLibrarySeesTheProgramsClasses)
{
    void *library = dlopen(COM_PROBE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto size = reinterpret_cast<uint32_t (*)()>(dlsym(library, "com_probe_class_table_size"));
    auto create = reinterpret_cast<HRESULT (*)(const Guid *)>(dlsym(library, "com_probe_create"));
    ASSERT_TRUE(size && create);

    const Guid clsid = guid_of("12345678-9ABC-DEF0-1234-56789ABCDEF0");
    EXPECT_EQ(size(), 0u);
    EXPECT_EQ(create(&clsid), REGDB_E_CLASSNOTREG);
    Ref<IClassFactory> factory;
    ASSERT_EQ(make_class_factory(make_plain, factory.out_typed()), S_OK);
    uint32_t cookie = 0;
    ASSERT_EQ(register_class_object(clsid, factory.get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    EXPECT_EQ(size(), 1u);
    EXPECT_EQ(create(&clsid), S_OK);
    EXPECT_EQ(g_made, 1);
    EXPECT_EQ(revoke_class_object(cookie), S_OK);
    EXPECT_EQ(size(), 0u);
    dlclose(library);
}

} // namespace
