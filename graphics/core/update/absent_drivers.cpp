/*
 * absent_drivers.cpp - the table of driver entries by name, the report of
 * absent drivers, and the inert entries of NURBS surfaces and trims, which
 * this build registers so that callers get a defined, quiet refusal rather
 * than a missing symbol.
 */
#include "update/absent_drivers.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "attributes/driver.h"
#include "database/name_utils.h"
#include "runtime/errors.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"

namespace {

/* ---- entries by name ----
 * Filled by static registrations of the driver units before start-up and
 * read by every start-up; a lock keeps registrations from several threads
 * apart. */
struct named_entry {
    char name[32];
    tt_driver_function entry;
};
std::mutex g_entries_lock;
named_entry g_entries[DRIVER_ENTRY_NAMES];

named_entry *find_entry(const char *name)
{
    for (named_entry &e : g_entries)
        if (e.entry && names_equal_folded(e.name, name))
            return &e;
    return nullptr;
}

/* ---- names reported since start-up ----
 * A pool list hung on the world, so that it goes with the world at reset
 * and the next start-up reports every name afresh. */
struct reported_name {
    reported_name *next;
    size_t size;  // bytes of the record with its name
    char name[1];
};
std::mutex g_reports_lock;

/* True the first time `name` is asked about since start-up (and records
 * it); false afterwards. */
bool first_report_of(tt_world *world, const char *name)
{
    std::lock_guard<std::mutex> lock(g_reports_lock);
    for (auto *r = static_cast<reported_name *>(world->absent_driver_reports); r; r = r->next)
        if (names_equal_folded(r->name, name))
            return false;
    const size_t length = std::strlen(name);
    const size_t size = sizeof(reported_name) + length;
    auto *record = static_cast<reported_name *>(pool_alloc(size));
    record->size = size;
    std::memcpy(record->name, name, length + 1);
    record->next = static_cast<reported_name *>(world->absent_driver_reports);
    world->absent_driver_reports = record;
    return true;
}

struct entries_registration {
    entries_registration() { core_hooks.drivers.entry_by_name = driver_entry_by_name; }
};
const entries_registration entries_hook;

} // namespace

bool register_driver_entry(const char *name, tt_driver_function entry)
{
    if (!name || !*name || std::strlen(name) >= sizeof(named_entry::name))
        return false;
    std::lock_guard<std::mutex> lock(g_entries_lock);
    if (named_entry *found = find_entry(name)) {
        found->entry = entry;
        return true;
    }
    if (!entry)
        return true;
    for (named_entry &e : g_entries)
        if (!e.entry) {
            std::snprintf(e.name, sizeof e.name, "%s", name);
            e.entry = entry;
            return true;
        }
    return false;
}

tt_driver_function driver_entry_by_name(const char *name)
{
    if (!name)
        return nullptr;
    std::lock_guard<std::mutex> lock(g_entries_lock);
    const named_entry *found = find_entry(name);
    return found ? found->entry : nullptr;
}

int32_t report_driver_not_available(tt_driver *, int32_t request, const char *name)
{
    tt_world *world = _TOLVAR;
    if (request != DRIVER_REQUEST_START || !world)
        return 0;
    const char *shown = name ? name : "";
    if (!first_report_of(world, shown))
        return 0;
    char first[256];
    char second[256];
    std::snprintf(first, sizeof first, "The '%s' driver was requested but is not available in this Tolvar", shown);
    std::snprintf(second, sizeof second, "Is '%s%d.tdi' in a directory specified in your PATH?", shown,
                  ABSENT_DRIVER_FILE_VERSION);
    const char *const lines[] = {first, second};
    report_error(ERROR_DRIVER_NOT_AVAILABLE.category, ERROR_DRIVER_NOT_AVAILABLE.number, SEVERITY_WARNING, 2, lines);
    return 0;
}

/* ---- NURBS surfaces and trims: not available in this build ---- */

TC_API TC_Key TC_KInsert_NURBS_surface(int32_t, int32_t, int32_t, int32_t, const float *, const float *, const float *,
                                       const float *)
{
    enter_routine("KInsert_NURBS_surface");
    return NO_KEY;
}

TC_API void TC_Show_NURBS_Surface_Size(TC_Key, int32_t *, int32_t *, int32_t *, int32_t *, int32_t *, int32_t *,
                                       int32_t *)
{
    enter_routine("Show_NURBS_Surface_Size");
}

TC_API void TC_Show_NURBS_Surface(TC_Key, int32_t *, int32_t *, int32_t *, int32_t *, float *, float *, float *,
                                  float *)
{
    enter_routine("Show_NURBS_Surface");
}

TC_API void TC_Show_Trim_Count(int32_t *) { enter_routine("Show_Trim_Count"); }

TC_API void TC_Show_Trim_Type(int32_t, char *) { enter_routine("Show_Trim_Type"); }

TC_API void TC_Show_Trim_Poly(int32_t, int32_t *, float *) { enter_routine("Show_Trim_Poly"); }

TC_API void TC_Show_Trim_Poly_Count(int32_t, int32_t *) { enter_routine("Show_Trim_Poly_Count"); }

TC_API void TC_Show_Trim_Curve(int32_t, int32_t *, int32_t *, float *, float *, float *, float *, float *)
{
    enter_routine("Show_Trim_Curve");
}

TC_API void TC_Set_Trim_Operation(int32_t, const char *) { enter_routine("TC_Set_Trim_Operation"); }

TC_API void TC_Create_Trim_Collection(void) { enter_routine("TC_Create_Trim_Collection"); }

TC_API void TC_Open_Trim(int32_t) { enter_routine("Open_Trim"); }

TC_API void TC_Close_Trim(void) { enter_routine("Close_Trim"); }

TC_API void TC_Trim_NURBS_Surface_By_Poly(int32_t, const float *) { enter_routine("Trim_NURBS_Surface_By_Poly"); }

TC_API void TC_Trim_NURBS_Surface_By_Curve(int32_t, int32_t, const float *, const float *, const float *, double,
                                           double)
{
    enter_routine("Trim_NURBS_Surface_By_Curve");
}
