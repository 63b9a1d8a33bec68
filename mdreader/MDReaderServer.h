/*
 * MDReaderServer.h - the metadata reader as an in-process server: its class
 * (MDReader), the registry script that names it, and the four
 * self-registration exports on the convention of
 * platform/com/self_registration.h.
 *
 * Registration writes the class key with InprocServer32 = the reader
 * library's path (threading model "Apartment") and the ProgIDs
 * "NevraMDReader.MDReader" and "NevraMDReader.MDReader.8". An MDReader
 * object answers IUnknown; while one lives, the library does not unload.
 * Programs read documents through GetMDReader and the plain exports.
 */
#pragma once

#include "platform/base/export.h"
#include "platform/com/com.h"

namespace mdreader {

constexpr platform::com::Guid CLSID_MDReader = platform::com::guid_of("6A7C3A83-6223-4AEB-A129-1DA1B9DD33C0");

/* The registry script, before replacement ("%MDREADER_CLSID%" and the
 * system's replacement map, "%MODULE%"). */
extern const char kMDReaderRegistryScript[];

} // namespace mdreader

extern "C" {
MDREADER_EXPORT platform::com::HRESULT DllCanUnloadNow();
MDREADER_EXPORT platform::com::HRESULT DllGetClassObject(const platform::com::Guid *clsid,
                                                         const platform::com::Guid *iid, void **out);
MDREADER_EXPORT platform::com::HRESULT DllRegisterServer();
MDREADER_EXPORT platform::com::HRESULT DllUnregisterServer();
}
