// A library loaded by the class-table test: it links its own copy of the
// component-object code and answers what the class table looks like from
// inside a library.
#include "platform/com/class_table.h"

using namespace platform::com;

extern "C" __attribute__((visibility("default"))) uint32_t com_probe_class_table_size() { return class_table_size(); }

/* Makes an object of clsid through the class table, as a client inside the
 * library would, and gives it back; answers the creation's result. */
extern "C" __attribute__((visibility("default"))) HRESULT com_probe_create(const Guid *clsid)
{
    Ref<IUnknown> object;
    return create_instance(*clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, object.out());
}
