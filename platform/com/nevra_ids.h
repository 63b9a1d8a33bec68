/*
 * nevra_ids.h - the component identities of the system's deliverables and
 * the replacement map their registry scripts are given.
 *
 * Every deliverable that carries the map carries these same values (the
 * viewer program its class and type library, the markup add-in its
 * control and type library), so the map is kept once, here. GUID values
 * are written without braces in the map.
 */
#pragma once

#include "platform/com/com.h"
#include "platform/com/registry_script.h"

namespace platform::com {

/* The viewer program's class VdrwViewer and type library NEVRAVIEWERLib. */
constexpr Guid CLSID_VdrwViewer = guid_of("0905FFB4-E37E-4BCE-B3D5-C73B60E3FC87");
constexpr Guid LIBID_NEVRAVIEWERLib = guid_of("009573BA-9460-4913-BEE4-60B4983D20E6");
/* The markup add-in's control NevraMarkupControl and type library
 * NevraViewMarkup. */
constexpr Guid CLSID_NevraMarkupControl = guid_of("86D97CE0-F4E2-4CB6-B9B1-4C790A20F644");
constexpr Guid LIBID_NevraViewMarkup = guid_of("64F8EE6C-5E49-44E2-9EC0-D2D5432C1F52");
/* The control's second class NevraNonVersionSpecificMarkupControl, which
 * makes the same object; the add-in's registry script writes it itself (it
 * is not in the replacement map). */
constexpr Guid CLSID_NevraNonVersionSpecificMarkupControl = guid_of("4CD53F14-A689-4C60-A22C-D5C391E20960");

/* The 22 pairs, in their order. "MODULE" is not among them: the registrar
 * adds the module's path itself. */
const ReplacementMap &nevra_replacement_map();

} // namespace platform::com
