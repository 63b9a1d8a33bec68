/*
 * driver_classes.cpp - driver-class segments and the root driver: the
 * "Drivers' Start" step of start-up, which gives every display driver the
 * system knows by name a segment below "?driver" (opening a segment below
 * one starts an instance of that driver), and the one absent-driver
 * function that stands for every driver this platform does not have.
 *
 * A class segment is no display itself: its driver record has the root
 * driver as function and keeps the named driver's entry function in a
 * one-word pool block at its payload.
 */
#include "attributes/driver.h"

#include <algorithm>
#include <string>

#include "attributes/attributes.h"
#include "database/name_utils.h"
#include "database/open_stack.h"
#include "database/segments.h"
#include "runtime/memory_pool.h"
#include "runtime/startup.h"
#include "runtime/world.h"

namespace {

/* The driver names of start-up, in the order they are registered. Only
 * the GDI-style ("MSW") and OpenGL drivers can work here: their entry
 * functions are found by name through the driver framework; every other
 * name is served by absent_driver. */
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

/* The spelling of the driver-class table for a segment name, compared
 * with case folded; null when the table has no such name. */
const char *class_name_of(const tt_counted_text &name)
{
    if (!name.text || name.length <= 0)
        return nullptr;
    const std::string text(name.text, static_cast<size_t>(name.length));
    for (const char *known : driver_class_names)
        if (names_equal_folded(known, text.c_str()))
            return known;
    return nullptr;
}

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

std::string absent_driver_name(const tt_driver *driver)
{
    const tt_segment *instance = driver ? as_segment(driver->header.owner) : nullptr;
    // The nearest segment above the driver's own that is a driver class
    // names the driver; the driver's own segment when there is none.
    for (const tt_segment *s = instance; s; s = as_segment(s->header.owner)) {
        const tt_object_header *record = find_live_attribute(s->attributes, TYPE_DRIVER);
        if (record && s != instance && reinterpret_cast<const tt_driver *>(record)->handler == root_driver) {
            if (const char *known = class_name_of(s->name))
                return known;
            return std::string(s->name.text ? s->name.text : "", static_cast<size_t>(std::max(0, s->name.length)));
        }
    }
    if (instance && instance->name.text && instance->name.length > 0)
        return std::string(instance->name.text, static_cast<size_t>(instance->name.length));
    return {};
}

int32_t absent_driver(tt_driver *driver, int32_t request)
{
    if (!core_hooks.drivers.report_not_available)
        return 0;
    const std::string name = absent_driver_name(driver);
    return core_hooks.drivers.report_not_available(driver, request, name.c_str());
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
        define_driver_class_segment(driver_class_names[i], entry ? entry : absent_driver);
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
