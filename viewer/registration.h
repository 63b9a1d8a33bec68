/*
 * registration.h - the viewer program's registration: its registry script
 * (document types, ProgIDs, application id, the class VdrwViewer) applied
 * to the store with the system's replacement map, and its type library
 * record.
 */
#pragma once

#include <string>

#include "platform/com/com.h"

namespace viewer {

/* The registry script (the program's REGISTRY 101), before replacement. */
extern const char kViewerRegistryScript[];

/* The type library's name and version. */
constexpr const char *kViewerTypeLibraryName = "NevraViewer 8.0 Type Library";
constexpr const char *kViewerTypeLibraryVersion = "8.0";

/* Registers the program at module_path: the script with the replacement
 * map and "MODULE" = module_path, then the type library. The script's
 * failure code, or the type library's. */
platform::com::HRESULT RegisterServer(const std::string &module_path);
/* Takes out what RegisterServer wrote: the type library, then the script
 * in unregistration. */
platform::com::HRESULT UnregisterServer(const std::string &module_path);

} // namespace viewer
