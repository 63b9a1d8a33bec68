/*
 * self_registration.h - the four self-registration exports of our shared
 * libraries that serve classes, and the helpers that build them.
 *
 * A library that serves classes exports, with C linkage:
 *   HRESULT DllCanUnloadNow();        S_OK when the library holds no lock
 *                                     and no object, else S_FALSE;
 *   HRESULT DllGetClassObject(const Guid *clsid, const Guid *iid,
 *                             void **out);
 *                                     the class object of clsid;
 *                                     CLASS_E_CLASSNOTAVAILABLE for a
 *                                     class it does not serve;
 *   HRESULT DllRegisterServer();      writes the library's registry
 *                                     script and type library into the
 *                                     store;
 *   HRESULT DllUnregisterServer();    takes them out again.
 * A program or tool finds them with dlsym under these names and the
 * function types below.
 */
#pragma once

#include <string>

#include "platform/com/com.h"

namespace platform::com {

using DllCanUnloadNowFunction = HRESULT (*)();
using DllGetClassObjectFunction = HRESULT (*)(const Guid *clsid, const Guid *iid, void **out);
using DllRegisterServerFunction = HRESULT (*)();
using DllUnregisterServerFunction = HRESULT (*)();

constexpr const char *kDllCanUnloadNow = "DllCanUnloadNow";
constexpr const char *kDllGetClassObject = "DllGetClassObject";
constexpr const char *kDllRegisterServer = "DllRegisterServer";
constexpr const char *kDllUnregisterServer = "DllUnregisterServer";

/* A class a library serves: its id and the routine that makes one object
 * and answers its interface iid. */
struct ServedClass {
    Guid clsid;
    HRESULT (*create)(const Guid &iid, void **out);
};

/* DllGetClassObject over a list of served classes: a class factory of this
 * binary for the class of clsid, as interface iid. */
HRESULT serve_class_object(const ServedClass *classes, size_t count, const Guid &clsid, const Guid &iid, void **out);

/* Makes a class factory (one reference) whose CreateInstance calls create
 * and whose LockServer locks this binary's module. */
HRESULT make_class_factory(HRESULT (*create)(const Guid &iid, void **out), IClassFactory **out);

/* DllCanUnloadNow for this binary. */
HRESULT can_unload_now();

/* The path of the binary (library or program) that holds address; empty
 * when it cannot be found. */
std::string module_path_of(const void *address);

} // namespace platform::com
