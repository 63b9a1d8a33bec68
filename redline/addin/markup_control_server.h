/*
 * markup_control_server.h - the add-in library as an in-process server of
 * the markup control: its registry script, its type library record, the
 * four self-registration exports on the convention of
 * platform/com/self_registration.h, and the library's load and unload
 * hooks.
 *
 * Registration writes the type library record (NevraViewMarkup 8.0, the
 * library's own path) and the registry script with the system's
 * replacement map and "MODULE" = the library's path: the ProgIDs
 * "NevraViewMarkup.NevraMarkupControl.8", "NevraViewMarkup.NevraMarkupControl"
 * and "NevraViewMarkup.NevraNonVersionSpecificMarkupControl", and the keys of
 * both class ids (in-process server, threading model "Apartment", type
 * library and version). Unregistration takes out the same, the CLSID parent
 * excepted.
 *
 * When the library loads it starts its server module and loads its
 * resource library; when it unloads it gives both back.
 */
#pragma once

#include "platform/base/export.h"
#include "platform/com/com.h"

/* The registry script (the library's resource "REGISTRY" 101, kept as
 * redline/res/NevraMarkupControl.rgs and compiled in), before
 * replacement. */
extern const char kMarkupControlRegistryScript[];

/* The type library's name and version. */
constexpr const char *kMarkupTypeLibraryName = "NevraViewMarkup";
constexpr const char *kMarkupTypeLibraryVersion = "8.0";

/* The load hook: starts the library's server module and loads the resource
 * library (the add-in's texts, pictures and templates). */
void redline_library_load();
/* The unload hook: gives the resource library back and ends the server
 * module. */
void redline_library_unload();

extern "C" {
/* S_OK when no control and no lock of this library is left, else
 * S_FALSE. */
REDLINE_EXPORT platform::com::HRESULT DllCanUnloadNow();
/* The class object of CLSID_NevraMarkupControl or
 * CLSID_NevraNonVersionSpecificMarkupControl (both make the same control);
 * CLASS_E_CLASSNOTAVAILABLE for any other class, E_POINTER for a null
 * argument. */
REDLINE_EXPORT platform::com::HRESULT DllGetClassObject(const platform::com::Guid *clsid,
                                                        const platform::com::Guid *iid, void **out);
/* Writes the type library record, then the registry script; the first
 * failure code (E_FAIL when the library cannot find its own path). */
REDLINE_EXPORT platform::com::HRESULT DllRegisterServer();
/* Takes out the type library record and the script's keys; the first
 * failure code, after removing what it can. */
REDLINE_EXPORT platform::com::HRESULT DllUnregisterServer();
}
