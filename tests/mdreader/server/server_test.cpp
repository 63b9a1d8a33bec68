// The metadata reader's self-registration exports, called as a registering
// tool calls them: through dlsym in the loaded library. Registration writes
// the class with the library's path, which creation by class id then
// loads; the library may unload only when its objects are gone;
// unregistration removes the class and keeps the CLSID parent.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>

#include "platform/com/class_table.h"
#include "platform/com/self_registration.h"
#include "platform/config/config.h"

using namespace platform::com;

namespace {

// The reader's class id, as its header gives it; written out here so the
// test does not take the value from the code under test.
constexpr Guid kReaderClass = guid_of("6A7C3A83-6223-4AEB-A129-1DA1B9DD33C0");

std::string value(const std::string &key, const std::string &name = "@")
{
    std::string v;
    return platform::config::find_store_value("HKEY_CLASSES_ROOT\\" + key, name, &v) ? v : "<absent>";
}

TEST(MDReaderServer, RegistersServesAndUnregisters)
{
    char tmpl[] = "/tmp/mdreader_server_XXXXXX";
    setenv("TOLVAR_CONFIG_DIR", mkdtemp(tmpl), 1);
    void *library = dlopen(MDREADER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto can_unload = reinterpret_cast<DllCanUnloadNowFunction>(dlsym(library, kDllCanUnloadNow));
    auto get_class = reinterpret_cast<DllGetClassObjectFunction>(dlsym(library, kDllGetClassObject));
    auto reg = reinterpret_cast<DllRegisterServerFunction>(dlsym(library, kDllRegisterServer));
    auto unreg = reinterpret_cast<DllUnregisterServerFunction>(dlsym(library, kDllUnregisterServer));
    ASSERT_TRUE(can_unload && get_class && reg && unreg);

    ASSERT_EQ(reg(), S_OK);
    const std::string cls = "CLSID\\{6A7C3A83-6223-4AEB-A129-1DA1B9DD33C0}";
    char *real = realpath(MDREADER_LIBRARY, nullptr);
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(value(cls + "\\InprocServer32"), real);
    std::free(real);
    EXPECT_EQ(value(cls + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(value(cls + "\\ProgID"), "NevraMDReader.MDReader.8");
    EXPECT_EQ(value("NevraMDReader.MDReader\\CurVer"), "NevraMDReader.MDReader.8");
    EXPECT_EQ(value("NevraMDReader.MDReader.8\\CLSID"), "{6A7C3A83-6223-4AEB-A129-1DA1B9DD33C0}");

    EXPECT_EQ(can_unload(), S_OK);
    Ref<IUnknown> none;
    const Guid other = guid_of("00000000-0000-0000-0000-000000000001");
    EXPECT_EQ(get_class(&other, &IID_IClassFactory, none.out()), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(get_class(&kReaderClass, &IID_IClassFactory, nullptr), E_POINTER);
    {
        // Creation by class id: the class table does not have it, so the
        // library the store names serves it.
        Ref<IUnknown> object;
        ASSERT_EQ(create_instance(kReaderClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.out()), S_OK);
        EXPECT_EQ(can_unload(), S_FALSE) << "an object lives";
        Ref<IUnknown> dispatch;
        EXPECT_EQ(object->QueryInterface(IID_IDispatch, dispatch.out()), E_NOINTERFACE);
        Ref<IClassFactory> factory;
        ASSERT_EQ(get_class(&kReaderClass, &IID_IClassFactory, factory.out()), S_OK);
        EXPECT_EQ(factory->LockServer(true), S_OK);
        factory.reset();
        object.reset();
        EXPECT_EQ(can_unload(), S_FALSE) << "locked";
        ASSERT_EQ(get_class(&kReaderClass, &IID_IClassFactory, factory.out()), S_OK);
        factory->LockServer(false);
    }
    EXPECT_EQ(can_unload(), S_OK);

    ASSERT_EQ(unreg(), S_OK);
    EXPECT_EQ(value(cls), "<absent>");
    EXPECT_EQ(value("NevraMDReader.MDReader"), "<absent>");
    EXPECT_TRUE(platform::config::store_section_exists("HKEY_CLASSES_ROOT\\CLSID"));
    Ref<IUnknown> gone;
    EXPECT_EQ(create_instance(kReaderClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, gone.out()),
              REGDB_E_CLASSNOTREG);
    dlclose(library);
    unsetenv("TOLVAR_CONFIG_DIR");
}

} // namespace
