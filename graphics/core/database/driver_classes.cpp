/*
 * driver_classes.cpp - driver-class segments and the root driver: the
 * "Drivers' Start" step of start-up, which gives every display driver the
 * system knows by name a segment below "?driver" (opening a segment below
 * one starts an instance of that driver), and the absent-driver functions
 * of the drivers this platform does not have.
 *
 * A class segment is no display itself: its driver record has the root
 * driver as function and keeps the named driver's entry function in a
 * one-word pool block at its payload.
 */
#include "attributes/driver.h"

#include "attributes/attributes.h"
#include "database/open_stack.h"
#include "database/segments.h"
#include "runtime/memory_pool.h"
#include "runtime/startup.h"
#include "runtime/world.h"

namespace {

/* The driver names of start-up, each with its driver function in the
 * order they are registered. Only the GDI-style ("MSW") and OpenGL drivers
 * can work here; the driver framework answers their entry functions. */
#define TT_DRIVER_CLASSES(X) \
    X(0, "3rdParty")         \
    X(1, "CGM")              \
    X(2, "CGM3")             \
    X(3, "HPGL")             \
    X(4, "HPGL2")            \
    X(5, "Image")            \
    X(6, "MSW")              \
    X(7, "OpenGL")           \
    X(8, "PostScript")       \
    X(9, "PDF")              \
    X(10, "Qt")              \
    X(11, "Printf")          \
    X(12, "Quartz")          \
    X(13, "X11")             \
    X(14, "Direct3D")        \
    X(15, "DX9")             \
    X(16, "Whip2D")

/* One function per absent driver, so that a class record tells which
 * driver it stands for; each answers through the report of the driver
 * framework (0: the driver does not start). */
template <int N>
int32_t absent_driver(tt_driver *driver, int32_t request)
{
    if (core_hooks.drivers.report_not_available)
        return core_hooks.drivers.report_not_available(driver, request, driver_class_names[N]);
    return 0;
}

#define TT_ABSENT_DRIVER(index, name) absent_driver<index>,
const tt_driver_function absent_drivers[DRIVER_CLASS_COUNT] = {TT_DRIVER_CLASSES(TT_ABSENT_DRIVER)};
#undef TT_ABSENT_DRIVER

/* The hard-copy drivers' defaults, set once their classes exist. */
constexpr const char *NO_INCREMENTAL_DRIVERS = "CGM, CGM3, PDF, PostScript, HPGL, HPGL2, Whip2D";
constexpr const char *HARDCOPY_DRIVERS = "CGM, CGM3, PDF, PostScript, HPGL, HPGL2, Image, Whip2D";
constexpr const char *HARDCOPY_OPTIONS = "no update interrupts, subscreen=(-1,1,-1,1), no control area";

template <typename Work>
void nested(tt_thread_context *context, Work work)
{
    push_routine_name(context);
    work();
    pop_routine_name(context);
}

struct driver_classes_registration {
    driver_classes_registration() { core_hooks.startup.register_drivers = register_driver_classes; }
};
const driver_classes_registration driver_classes;

} // namespace

#define TT_DRIVER_CLASS_NAME(index, name) name,
const char *const driver_class_names[DRIVER_CLASS_COUNT] = {TT_DRIVER_CLASSES(TT_DRIVER_CLASS_NAME)};
#undef TT_DRIVER_CLASS_NAME

int32_t root_driver(tt_driver *driver, int32_t request)
{
    if (!driver)
        return 0;
    switch (request) {
    case DRIVER_REQUEST_START:
        return -1;
    case DRIVER_REQUEST_START_INSTANCES:
        if (core_hooks.drivers.start_instances)
            core_hooks.drivers.start_instances(driver_class_entry(driver), driver);
        return -1;
    case DRIVER_REQUEST_MADE:
        if (!driver->payload)
            driver->payload = pool_alloc_zeroed(sizeof(tt_driver_function));
        return -1;
    case DRIVER_REQUEST_FREE:
        if (driver->payload)
            pool_free(sizeof(tt_driver_function), driver->payload);
        driver->payload = nullptr;
        driver->state |= DRIVER_DEAD;
        return -1;
    default:
        return 0;
    }
}

tt_driver_function driver_class_entry(const tt_driver *driver)
{
    if (!driver || driver->handler != root_driver || !driver->payload)
        return nullptr;
    return *static_cast<const tt_driver_function *>(driver->payload);
}

void define_driver_class_segment(const char *name, tt_driver_function entry)
{
    tt_thread_context *context = current_context();
    if (!context || !name)
        return;
    push_routine_name(context);
    if (TC_KOpen_Segment(name) != NO_KEY) {
        TC_Set_Driver(root_driver);
        tt_open_list *top = open_top(context);
        tt_segment *target = top->header.open_kind == OPEN_SEGMENT ? as_segment(top->header.opened) : nullptr;
        tt_object_header *record = target ? find_live_attribute(target->attributes, TYPE_DRIVER) : nullptr;
        if (record) {
            auto *driver = reinterpret_cast<tt_driver *>(record);
            driver->state = DRIVER_CLASS_STATE;
            if (driver->payload)
                *static_cast<tt_driver_function *>(driver->payload) = entry;
        }
        TC_Close_Segment();
    }
    pop_routine_name(context);
}

void register_driver_classes()
{
    tt_thread_context *context = current_context();
    if (!context)
        return;
    nested(context, [] { TC_Open_Segment("?driver"); });
    if (open_top(context)->header.open_kind != OPEN_SEGMENT)
        return;
    define_driver_class_segment(".", null_driver_function);
    nested(context, [] {
        TC_Open_Segment("Null");
        TC_Set_Driver(null_driver_function);
        TC_Close_Segment();
    });
    for (int i = 0; i < DRIVER_CLASS_COUNT; ++i) {
        tt_driver_function entry =
            core_hooks.drivers.entry_by_name ? core_hooks.drivers.entry_by_name(driver_class_names[i]) : nullptr;
        define_driver_class_segment(driver_class_names[i], entry ? entry : absent_drivers[i]);
    }
    nested(context, [] {
        TC_QSet_Heuristics(NO_INCREMENTAL_DRIVERS, "no incremental updates");
        if (core_hooks.startup.qset_driver_options) {
            core_hooks.startup.qset_driver_options(HARDCOPY_DRIVERS, HARDCOPY_OPTIONS);
            core_hooks.startup.qset_driver_options("MSW", "landscape orientation=environment");
        }
        TC_Close_Segment();
    });
}
