/*
 * HDB.cpp - the layer's process-wide database.
 */
#include "graphics/modelview/HDB.h"
#include "graphics/modelview/HImManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "graphics/modelview/HIOManager.h"

// Keeps the layer's shared state in static members, so the accessors work without an instance; an
// instance is needed only for Init and for the cleanup in the destructor. Init creates the
// callback registry, fills in whichever of driver type and instance base is unset, then sets the
// colour map. Both registries are otherwise built by their getters on first use. The destructor
// frees names and registries only at an instance count of zero; include_counter and next_cookie
// keep counting.
HDB *HDB::m_pHDB = nullptr;
int HDB::m_InstanceCount = 0;
char *HDB::m_pInstanceBase = nullptr;
char *HDB::m_pDriverType = nullptr;
bool HDB::m_bCleanInclude = true;
uint32_t HDB::include_counter = 0;
uint32_t HDB::next_cookie = 0;
HImManager *HDB::m_pHImManager = nullptr;
HIOManager *HDB::m_pHIOManager = nullptr;

namespace {

char *copy_text(char const *text)
{
    if (!text)
        return nullptr;
    size_t length = strlen(text) + 1;
    char *copy = static_cast<char *>(malloc(length));
    if (copy)
        memcpy(copy, text, length);
    return copy;
}

} // namespace

HDB::HDB()
{
    if (!m_pHDB)
        m_pHDB = this;
}

HDB::~HDB()
{
    if (m_InstanceCount != 0)
        return;
    if (m_pHDB == this)
        m_pHDB = nullptr;
    m_InstanceCount = 0;
    free(m_pInstanceBase);
    m_pInstanceBase = nullptr;
    free(m_pDriverType);
    m_pDriverType = nullptr;
    m_bCleanInclude = true;
    delete m_pHImManager;
    m_pHImManager = nullptr;
    delete m_pHIOManager;
    m_pHIOManager = nullptr;
    TC_Reset_System();
}

void HDB::Init()
{
    GetHImManager();

    /* The picture alias names the driver segment "/driver/<type>/<instance>".
     * Whatever of type and instance is still unset comes from it; when the
     * type was set beforehand the instance is taken from it all the same. */
    if (!m_pDriverType || !m_pInstanceBase) {
        // Filled once and used by both lookups below: the first one may undefine the alias, so the
        // instance must come from this saved text.
        char expansion[4098] = {};
        TC_Show_Pathname_Expansion("?Picture", expansion);
        char component[4098] = {};
        if (!m_pDriverType) {
            // Negative positions count from the end: in "/driver/x11/window0", -2 gives "x11" and
            // -1 gives "window0".
            if (expansion[0] && TC_Parse_String(expansion, "/", -2, component))
                SetDriverType(component);
            TC_Delete_Segment("?Picture");
            TC_UnDefine_Alias("?Picture");
        }
        if (!m_pInstanceBase) {
            component[0] = '\0';
            if (expansion[0] && TC_Parse_String(expansion, "/", -1, component))
                SetInstanceBase(component);
        }
    }

    /* black, white, green, red, blue, cyan, magenta, green yellow, gray,
     * light gray on "/" */
    TC_QSet_Color_Map();
}

void HDB::SetInstanceBase(char const *name)
{
    // Copied before the old text is freed, so passing the pointer from GetInstanceBase() works.
    // Null clears the name, which lets Init fill it again.
    char *copy = copy_text(name);
    free(m_pInstanceBase);
    m_pInstanceBase = copy;
}

void HDB::SetDriverType(char const *name)
{
    char *copy = copy_text(name);
    free(m_pDriverType);
    m_pDriverType = copy;
}

HImManager *HDB::GetHImManager()
{
    if (!m_pHImManager) {
        // Installed before the registration, which reaches the registry
        // through this function again.
        m_pHImManager = new HImManager;
        m_pHImManager->RegisterCallbacks();
    }
    return m_pHImManager;
}

HImManager *HDB::SetHImManager(HImManager *manager)
{
    HImManager *former = m_pHImManager;
    // The installed manager is deleted by the destructor. Installing null makes the next
    // GetHImManager() build and register a new one.
    m_pHImManager = manager;
    return former;
}

HIOManager *HDB::GetHIOManager()
{
    if (!m_pHIOManager) {
        m_pHIOManager = new HIOManager();
        m_pHIOManager->RegisterHandlers();
    }
    return m_pHIOManager;
}

HIOManager *HDB::SetHIOManager(HIOManager *manager)
{
    HIOManager *former = m_pHIOManager;
    m_pHIOManager = manager;
    return former;
}

TC_Key HDB::GetUniqueIncludeKey()
{
    char name[64];
    // The first call yields hdb_0, the next hdb_1. The longest name takes 21 characters, 10 digits
    // and the terminator, 32 of the 64 bytes.
    snprintf(name, sizeof name, "?Include Library/hdb_%lu", static_cast<unsigned long>(include_counter++));
    TC_Key key = TC_KOpen_Segment(name);
    TC_Close_Segment();
    return key;
}

void HDB::ReportError(char const *message, int severity, int category, int specific)
{
    // A null message is reported as one empty line, so the line count of 1 below holds either way.
    char const *lines[1] = {message ? message : ""};
    char const *names[1] = {"VYK HDB::ReportError"};
    TC_Default_Error_Handler(category, specific, severity, 1, lines, 1, names);
}
