/*
 * system_services.h - the system-specific record beside the system
 * record: where option profiles are read from (the configuration store
 * standing in for the registry, or an INI file), the platform family, the
 * limits of the GDI driver's object caches, the update interrupt thread's
 * fields, the alert handler's dialog guard and the registration state of
 * the drivers' window classes; its start (video memory and processor
 * detection) and its shutdown.
 *
 * The record is made by TC_Record_Profile_Source or by the start,
 * whichever comes first, and freed by the shutdown during
 * TC_Reset_System. It lives on the heap, since it may be made before the
 * system (and its pool) starts.
 */
#pragma once

#include <cstdint>
#include <string>

/* Length of the profile key and source fields; texts this long or longer
 * are refused. */
constexpr int32_t PROFILE_FIELD_LENGTH = 4096;

/* Longest profile value handed out (characters, the terminator apart). */
constexpr int32_t PROFILE_VALUE_LENGTH = 511;

/* The source word that selects the configuration store. */
constexpr const char *PROFILE_SOURCE_STORE = "REGISTRY";

/* The registry roots a key may begin with ("\ROOT\"); the store keeps each
 * root's keys in sections named "ROOT\key". */
#define TT_REGISTRY_ROOTS(X)                                \
    X(ROOT_CLASSES_ROOT, "HKEY_CLASSES_ROOT")               \
    X(ROOT_CURRENT_USER, "HKEY_CURRENT_USER")               \
    X(ROOT_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE")             \
    X(ROOT_USERS, "HKEY_USERS")                             \
    X(ROOT_PERFORMANCE_DATA, "HKEY_PERFORMANCE_DATA")       \
    X(ROOT_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG")           \
    X(ROOT_DYN_DATA, "HKEY_DYN_DATA")

#define TT_DEFINE_ROOT(name, text) name,
enum tt_registry_root : int32_t { TT_REGISTRY_ROOTS(TT_DEFINE_ROOT) REGISTRY_ROOT_COUNT };
#undef TT_DEFINE_ROOT

/* The name of a root ("HKEY_LOCAL_MACHINE"). */
const char *registry_root_name(int32_t root);

/* Platform families. */
constexpr int32_t PLATFORM_NT = 0;
constexpr int32_t PLATFORM_WIN32S = 1;
constexpr int32_t PLATFORM_OTHER = 3;

/* Processor feature bits of the system record's processor_features. */
#define TT_PROCESSOR_FEATURES(X)            \
    X(PROCESSOR_MMX, 0x1)                   \
    X(PROCESSOR_SSE, 0x2)                   \
    X(PROCESSOR_SSE2, 0x4)                  \
    X(PROCESSOR_SSE3, 0x8)                  \
    X(PROCESSOR_3DNOW, 0x100)               \
    X(PROCESSOR_3DNOW_EXTENDED, 0x200)      \
    X(PROCESSOR_MMX_EXTENDED, 0x400)

#define TT_DEFINE_FEATURE(name, value) constexpr uint32_t name = value;
TT_PROCESSOR_FEATURES(TT_DEFINE_FEATURE)
#undef TT_DEFINE_FEATURE

/* The default limits of the GDI object caches (pens, brushes, fonts), and
 * the limit outside the NT family. */
constexpr int32_t DEFAULT_MAX_PENS = 2339;
constexpr int32_t DEFAULT_MAX_BRUSHES = 2046;
constexpr int32_t DEFAULT_MAX_FONTS = 2339;
constexpr int32_t SMALL_PLATFORM_CACHE_LIMIT = 8;

/* The window class names of the drivers. */
#define TT_DRIVER_WINDOW_CLASSES(X)                 \
    X(WINDOW_CLASS_MSW, "TolvarWClassMSW")          \
    X(WINDOW_CLASS_OGL, "TolvarWClassOGL")          \
    X(WINDOW_CLASS_D3D, "TolvarWClassD3D")

#define TT_DEFINE_CLASS(name, text) name,
enum tt_driver_window_class : int32_t { TT_DRIVER_WINDOW_CLASSES(TT_DEFINE_CLASS) DRIVER_WINDOW_CLASS_COUNT };
#undef TT_DEFINE_CLASS

namespace platform {
class PeriodicThread;
}
struct tt_gdi_font_entry;

/* The GDI driver's object handles and integer tables kept in the record
 * (made on demand by the driver, freed by the shutdown). */
constexpr int32_t GDI_OBJECT_SLOTS = 82;
constexpr int32_t GDI_TABLE_SLOTS = 10;
struct tt_gdi_table {
    int32_t *values;  // heap array (new[]), or null
    int32_t count;
};

struct tt_system_specific {
    int32_t platform;                          // PLATFORM_
    char profile_key[PROFILE_FIELD_LENGTH];    // key path (store) or section name (INI)
    char profile_source[PROFILE_FIELD_LENGTH]; // "REGISTRY" or the INI file name
    int32_t profile_root;                      // tt_registry_root of profile_key
    int32_t max_pens;                          // limits of the GDI driver's caches
    int32_t max_brushes;
    int32_t max_fonts;
    int32_t dialog_guard;                      // set while the default alert handler runs
    int32_t class_registered[DRIVER_WINDOW_CLASS_COUNT];  // set by the drivers
    platform::PeriodicThread *update_thread;   // the update interrupt thread, made on first start
    int32_t update_thread_refused;             // -1 once a refused start of that thread was reported
    tt_gdi_font_entry *enumerated_fonts;       // the system's fonts, enumerated once (text/gdi_fonts.h)
    uint32_t *gdi_objects;                     // GDI_OBJECT_SLOTS handles (new[]), or null; 0 slots are empty
    tt_gdi_table gdi_tables[GDI_TABLE_SLOTS];
};

/* The system-specific record, made (zeroed) when missing; the system
 * record must exist. */
tt_system_specific *system_specific_record();

/* A profile value: the process environment first, then the recorded
 * profile source (the store's key with its fallbacks, or the INI file's
 * section). True with the value (at most PROFILE_VALUE_LENGTH characters)
 * when found; an empty environment variable or INI entry counts as not
 * found, an empty store value as found. */
bool find_profile_value(const char *name, std::string *value);

/* find_profile_value, true only for a non-empty value. */
bool find_profile_option(const char *name, std::string *value);

/* The start-up phase "System-specific Start (internal)": video memory
 * limit from the store (skipped when the key or value is missing), the
 * platform family (recording the default profile source when the record
 * is made here), the processor features, the cache limits. */
void system_specific_start();

/* Undoes the start during TC_Reset_System: unregisters the drivers'
 * window classes that were registered, stops and joins the update
 * interrupt thread, deletes the GDI driver's objects and frees its
 * tables, frees the enumerated fonts and the record. */
void system_specific_shutdown();

/* The video memory limit in MB that a store value of the memory size
 * gives (the fourth byte b of the 32-bit value read as signed: (b - 2) *
 * 16, 0 when negative). */
int32_t video_memory_megabytes(uint32_t memory_size);

/* ---- the update interrupt thread ---- */

/* Period of the update interrupt thread, in milliseconds. */
constexpr uint32_t UPDATE_INTERRUPT_PERIOD = 41;

/* Makes the thread on the first call and lets it run: every
 * UPDATE_INTERRUPT_PERIOD milliseconds it sets `update_interrupt` to -1 in
 * every thread context of the world's list (walked under the list's
 * lock). -1, or 0 when the thread could not be resumed or the system
 * refused to start it: updates then go on without interrupts, and a later
 * call tries the start again. The first refusal of a system record sets
 * *report_refusal (when given) to true, so that the caller reports it
 * once, with report_update_interrupt_thread_refused, after it has left its
 * own locks. Never throws. */
int32_t start_update_interrupt_thread(bool *report_refusal = nullptr);

/* The warning ERROR_INTERRUPT_THREAD_REFUSED: the update interrupt thread
 * could not be started, so updates are not interrupted. */
void report_update_interrupt_thread_refused();

/* One tick of the update interrupt thread: sets `update_interrupt` to -1
 * in every thread context of the world's list. Also raised by a damage
 * report that arrives while its display is being updated. */
void raise_update_interrupts();

/* Holds the thread until the next start. */
void suspend_update_interrupt_thread();

/* Ends the thread and returns once it has been joined; the next start
 * makes a new one. */
void stop_update_interrupt_thread();
