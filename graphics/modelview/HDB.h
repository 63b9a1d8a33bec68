/*
 * HDB.h - the process-wide database of the model/view layer: the count of
 * live views, the default driver type and window instance, the handler and
 * callback registries, counters for include segments and cookies, and the
 * error reporter. All of it is static; one instance registers itself.
 */
#pragma once

#include <cstdint>

#include "tolvar.h"

class HImManager;
class HIOManager;

class TOLVAR_EXPORT HDB {
public:
    /* Registers this instance when none is registered. */
    HDB();
    /* With no live views: unregisters, frees the names, deletes the
     * registries and resets the graphics core. */
    virtual ~HDB();
    HDB(HDB const &) = delete;
    HDB &operator=(HDB const &) = delete;

    /* Takes the driver type and instance base from "?Picture" where they
     * are not set (then removes "?Picture") and sets the root colour map. */
    virtual void Init();

    static HDB *GetHDB() { return m_pHDB; }
    static int GetInstanceCount() { return m_InstanceCount; }
    static void SetInstanceCount(int count) { m_InstanceCount = count; }
    static void IncrementInstanceCount() { ++m_InstanceCount; }
    static void DecrementInstanceCount() { --m_InstanceCount; }
    static char const *GetInstanceBase() { return m_pInstanceBase; }
    static void SetInstanceBase(char const *name);
    static char const *GetDriverType() { return m_pDriverType; }
    static void SetDriverType(char const *name);
    static bool GetCleanInclude() { return m_bCleanInclude; }
    static void SetCleanInclude(bool clean) { m_bCleanInclude = clean; }
    /* The next cookie; the counter then moves on. */
    static uint32_t GetNextCookie() { return next_cookie++; }
    /* The callback registry, made on first use (which defines the layer's
     * callback names). */
    static HImManager *GetHImManager();
    /* Installs manager and returns the former one, which the caller owns. */
    static HImManager *SetHImManager(HImManager *manager);
    /* The handler registry, made and filled on first use. */
    static HIOManager *GetHIOManager();
    static HIOManager *SetHIOManager(HIOManager *manager);
    /* Opens and closes a new segment "?Include Library/hdb_N" and returns
     * its key. */
    static TC_Key GetUniqueIncludeKey();
    /* Reports message through the core's built-in error handler. */
    static void ReportError(char const *message, int severity = 1, int category = 0, int specific = 0);

    static HDB *m_pHDB;
    static int m_InstanceCount;
    static char *m_pInstanceBase;
    static char *m_pDriverType;
    static bool m_bCleanInclude;
    static uint32_t include_counter;
    static uint32_t next_cookie;
    static HImManager *m_pHImManager;
    static HIOManager *m_pHIOManager;
};
