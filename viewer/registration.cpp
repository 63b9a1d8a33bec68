/*
 * registration.cpp - the viewer program's registry script and its
 * registration (registration.h).
 *
 * The extension keys, the CLSID and shell subkeys of the document ProgIDs,
 * the application id key, "NEVRAVIEWER.EXE" and the class key are
 * ForceRemove; the AppID and CLSID parents are NoRemove, so that
 * unregistration leaves the parents other servers share.
 */
#include "viewer/registration.h"

#include "platform/com/nevra_ids.h"
#include "platform/com/registry_script.h"
#include "viewer/VdrwViewer.h"

namespace viewer {

using namespace platform::com;

// Keeps the viewer's registry layout as one script and applies it in either direction.
// RegisterServer and UnregisterServer pass the same text to update_registry_from_script and differ
// in its last argument, so an edit to a key here affects registration and removal alike. Names
// between percent signs are filled in from the map that map_for builds afresh for each call. In
// the open commands the doubled percent sign yields a single one: for the module path /opt/v the
// stored command is "/opt/v" "%1", and the quotes keep a path with spaces as one argument.
const char kViewerRegistryScript[] = R"(HKCR
{
	ForceRemove .vdx = s 'Velloras.vdx'
	ForceRemove .vdrw = s 'Velloras.vdrw'
	ForceRemove .vla = s 'Velloras.vdrw'
	ForceRemove .vprt = s 'Velloras.vprt'
	ForceRemove .vpr = s 'Velloras.vprt'
	ForceRemove .vasm = s 'Velloras.vasm'
	ForceRemove .vas = s 'Velloras.vasm'
	Velloras.vdx
	{
		ForceRemove CLSID = s '{%NEVRA_CLSID_VLAVIEWER%}'
		ForceRemove shell
		{
			open
			{
				command = s '"%MODULE%" "%%1"'
			}
		}
	}
	Velloras.vdrw
	{
		ForceRemove CLSID = s '{%NEVRA_CLSID_VLAVIEWER%}'
		ForceRemove shell
		{
			open
			{
				command = s '"%MODULE%" "%%1"'
			}
		}
	}
	Velloras.vprt
	{
		ForceRemove CLSID = s '{%NEVRA_CLSID_VLAVIEWER%}'
		ForceRemove shell
		{
			open
			{
				command = s '"%MODULE%" "%%1"'
			}
		}
	}
	Velloras.vasm
	{
		ForceRemove CLSID = s '{%NEVRA_CLSID_VLAVIEWER%}'
		ForceRemove shell
		{
			open
			{
				command = s '"%MODULE%" "%%1"'
			}
		}
	}
	NoRemove AppID
	{
		ForceRemove {DFCF4731-8FD6-4DA3-8EB3-99946FF0373B} = s 'NevraViewer'
		ForceRemove 'NEVRAVIEWER.EXE'
		{
			val AppID = s '{DFCF4731-8FD6-4DA3-8EB3-99946FF0373B}'
		}
	}
	NevraViewer.VdrwViewer.%NEVRA_PROGID_VERSION% = s 'VdrwViewer Class'
	{
		CLSID = s '{%NEVRA_CLSID_VLAVIEWER%}'
	}
	NevraViewer.VdrwViewer = s 'VdrwViewer Class'
	{
		CLSID = s '{%NEVRA_CLSID_VLAVIEWER%}'
		CurVer = s 'NevraViewer.VdrwViewer.%NEVRA_PROGID_VERSION%'
	}
	NoRemove CLSID
	{
		ForceRemove {%NEVRA_CLSID_VLAVIEWER%} = s 'VdrwViewer Class'
		{
			ProgID = s 'NevraViewer.VdrwViewer.%NEVRA_PROGID_VERSION%'
			VersionIndependentProgID = s 'NevraViewer.VdrwViewer'
			ForceRemove 'Programmable'
			LocalServer32 = s '"%MODULE%"'
			val AppID = s '{DFCF4731-8FD6-4DA3-8EB3-99946FF0373B}'
			'TypeLib' = s '{%NEVRA_CLSID_TYPELIB_VIEWER%}'
			'Version' = s '%NEVRA_TYPELIB_VERSION%'
		}
	}
}
)";

namespace {

ReplacementMap map_for(const std::string &module_path)
{
    ReplacementMap map = nevra_replacement_map();
    // Appended after the system's entries, with no check whether they already hold a MODULE.
    map.emplace_back("MODULE", module_path);
    return map;
}

} // namespace

HRESULT RegisterServer(const std::string &module_path)
{
    HRESULT hr = update_registry_from_script(kViewerRegistryScript, map_for(module_path), true);
    // A failed script ends the registration before the type library is touched.
    if (failed(hr))
        return hr;
    return register_type_library(
        {LIBID_NEVRAVIEWERLib, kViewerTypeLibraryVersion, kViewerTypeLibraryName, module_path});
}

HRESULT UnregisterServer(const std::string &module_path)
{
    HRESULT hr = unregister_type_library(LIBID_NEVRAVIEWERLib, kViewerTypeLibraryVersion);
    // Runs even when the type library's removal failed, so that one failure does not leave the
    // registry keys behind.
    HRESULT script = update_registry_from_script(kViewerRegistryScript, map_for(module_path), false);
    // The earlier failure wins: if both steps fail, the caller sees the type library's code and
    // the script's is dropped.
    return failed(hr) ? hr : script;
}

} // namespace viewer
