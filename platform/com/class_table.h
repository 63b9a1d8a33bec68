/*
 * class_table.h - the process-wide table of class objects and creation of
 * objects by class id.
 *
 * A server puts a class factory into the table under its class id; clients
 * of the same process then make objects of that class through
 * create_instance. There is no activation across processes: a class a
 * program serves as a "local server" is registered in that program's own
 * table, and its clients are in the same process.
 *
 * The table is one for the process: a program that serves classes exports
 * its symbols (CMake's ENABLE_EXPORTS) so that the libraries it loads
 * find the same table.
 *
 * A class registered suspended is invisible to clients until
 * resume_class_objects; revoking takes it out again and gives back the
 * table's reference to the factory. The table is guarded by one mutex and
 * may be used from any thread.
 */
#pragma once

#include <cstdint>

#include "platform/com/com.h"

namespace platform::com {

/* Where a class may run (bits). */
enum ClassContext : uint32_t {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
};

/* How a class object is registered (bits). */
enum ClassRegistration : uint32_t {
    REGCLS_SINGLEUSE = 0x0,
    REGCLS_MULTIPLEUSE = 0x1,
    REGCLS_SUSPENDED = 0x4,
};

/* Enters factory (one reference kept) under clsid for the contexts given.
 * S_OK with a nonzero *cookie; E_POINTER for a null factory or cookie;
 * E_INVALIDARG for no context. A single-use class answers one client and
 * then leaves the table's view. */
HRESULT register_class_object(const Guid &clsid, IUnknown *factory, uint32_t context, uint32_t flags,
                              uint32_t *cookie);
/* Makes every suspended class object visible. */
HRESULT resume_class_objects();
/* Hides every class object again (the shutdown of a server that is about
 * to end). */
HRESULT suspend_class_objects();
/* Takes the class object of cookie out of the table and releases it;
 * E_INVALIDARG for an unknown cookie. */
HRESULT revoke_class_object(uint32_t cookie);

/* The class object of clsid (interface iid) for one of the contexts given:
 * from the table, else, for CLSCTX_INPROC_SERVER, from the library the
 * store names under "CLSID\{clsid}\InprocServer32" through its
 * DllGetClassObject. REGDB_E_CLASSNOTREG when neither has it. */
HRESULT get_class_object(const Guid &clsid, uint32_t context, const Guid &iid, void **out);
/* Makes an object of clsid through its class object and answers its
 * interface iid. */
HRESULT create_instance(const Guid &clsid, IUnknown *outer, uint32_t context, const Guid &iid, void **out);

/* The number of entries in the table, suspended ones included (tests). */
uint32_t class_table_size();

} // namespace platform::com
