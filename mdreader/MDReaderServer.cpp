/*
 * MDReaderServer.cpp - the metadata reader's class and self-registration
 * exports (MDReaderServer.h).
 */
#include "mdreader/MDReaderServer.h"

#include <iterator>

#include "platform/com/nevra_ids.h"
#include "platform/com/registry_script.h"
#include "platform/com/self_registration.h"

namespace mdreader {

using namespace platform::com;

// Serves the reader's COM class and enters it in the registry or removes it. DllGetClassObject
// searches kClasses, whose function pointer creates the object, while both registration exports
// share update_registration and differ only in its flag. Each name between percent signs in this
// script needs an entry in the map built there.
const char kMDReaderRegistryScript[] = R"(HKCR
{
	NevraMDReader.MDReader.%NEVRA_PROGID_VERSION% = s 'MDReader Class'
	{
		CLSID = s '{%MDREADER_CLSID%}'
	}
	NevraMDReader.MDReader = s 'MDReader Class'
	{
		CLSID = s '{%MDREADER_CLSID%}'
		CurVer = s 'NevraMDReader.MDReader.%NEVRA_PROGID_VERSION%'
	}
	NoRemove CLSID
	{
		ForceRemove {%MDREADER_CLSID%} = s 'MDReader Class'
		{
			ProgID = s 'NevraMDReader.MDReader.%NEVRA_PROGID_VERSION%'
			VersionIndependentProgID = s 'NevraMDReader.MDReader'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Apartment'
			}
		}
	}
}
)";

namespace {

class MDReaderObject : public IUnknown {
public:
    HRESULT QueryInterface(const Guid &iid, void **out) override
    {
        // Clearing the result before the interface test leaves a refused caller with null instead
        // of a stale pointer.
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (!(iid == IID_IUnknown))
            return E_NOINTERFACE;
        // The caller receives a reference of its own and must release it, as COM requires.
        AddRef();
        *out = static_cast<IUnknown *>(this);
        return S_OK;
    }
};

HRESULT create_reader_object(const Guid &iid, void **out) { return Object<MDReaderObject>::create(iid, out); }

constexpr ServedClass kClasses[] = {{CLSID_MDReader, create_reader_object}};

HRESULT update_registration(bool do_register)
{
    ReplacementMap map = nevra_replacement_map();
    map.emplace_back("MDREADER_CLSID", guid_text(CLSID_MDReader));
    // The address of a function in this module identifies the library whose path is wanted.
    map.emplace_back("MODULE", module_path_of(reinterpret_cast<const void *>(&DllRegisterServer)));
    // This relies on MODULE being the last entry added; another one appended after it would be
    // tested instead. An empty path stops unregistering as well as registering before the script
    // is run.
    if (map.back().second.empty())
        return E_FAIL;
    return update_registry_from_script(kMDReaderRegistryScript, map, do_register);
}

} // namespace

} // namespace mdreader

using namespace platform::com;

extern "C" {

HRESULT DllCanUnloadNow() { return can_unload_now(); }

HRESULT DllGetClassObject(const Guid *clsid, const Guid *iid, void **out)
{
    if (!clsid || !iid || !out)
        return E_POINTER;
    return serve_class_object(mdreader::kClasses, std::size(mdreader::kClasses), *clsid, *iid, out);
}

HRESULT DllRegisterServer() { return mdreader::update_registration(true); }

HRESULT DllUnregisterServer() { return mdreader::update_registration(false); }

} // extern "C"
