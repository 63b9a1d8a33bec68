/*
 * system_services.cpp - the profile source (TC_Record_Profile_Source and
 * the profile search over platform/config), the system-specific start and
 * shutdown, and the start-up and reset hooks they fill.
 */
#include "runtime/system_services.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <strings.h>

#include "platform/config/config.h"
#include "platform/gdi/gdi.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/thread/periodic_thread.h"
#include "platform/thread/thread.h"
#include "platform/ui/ui.h"
#include "runtime/errors.h"
#include "runtime/hooks.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// Keeps one heap record of system-specific state per process and fills it from the configuration
// store or an INI file, the environment and the processor. A static object puts the start, the
// shutdown and the value lookups into the core's hook table, from which start-up and reset call
// them. g_record owns the record while the system record holds a plain pointer to it, so the two
// have to change together. Profile lookups read the source recorded there, and the periodic thread
// it holds marks thread contexts for interruption; that thread must be joined before the record
// goes.
constexpr const char *DEFAULT_PROFILE_KEY = "Software\\Kelvane\\TOLVAR_3DGS";
constexpr int32_t DEFAULT_PROFILE_GENERATION = 15;
constexpr const char *DEFAULT_INI_SECTION = "TOLVAR";
constexpr const char *WIN32S_INI_FILE = "WIN.INI";
constexpr const char *VIDEO_MAP_KEY = "HARDWARE\\DEVICEMAP\\VIDEO";
constexpr const char *VIDEO_DEVICE_VALUE = "\\Device\\Video0";
constexpr const char *MEMORY_SIZE_VALUE = "HardwareInformation.MemorySize";

#define TT_ROOT_NAME(name, text) text,
// Generated from the same list as tt_registry_root, so a root's enum value is its index here.
const char *const ROOT_NAMES[] = {TT_REGISTRY_ROOTS(TT_ROOT_NAME)};
#undef TT_ROOT_NAME

#define TT_CLASS_NAME(name, text) text,
// Generated from the same list as tt_driver_window_class, so an index here matches the same index
// in class_registered.
const char *const WINDOW_CLASS_NAMES[] = {TT_DRIVER_WINDOW_CLASSES(TT_CLASS_NAME)};
#undef TT_CLASS_NAME

/* Frees the record's enumerated font list; only the font code fills it,
 * and it installs the routine that frees it. */
void free_enumerated_fonts(tt_system_specific *record)
{
    if (record->enumerated_fonts && core_hooks.font_list_release)
        core_hooks.font_list_release(&record->enumerated_fonts);
}

/* Frees a record with the font list it enumerated. */
struct SystemRecordDeleter {
    void operator()(tt_system_specific *record) const
    {
        // The fonts go first, because their release routine is handed a field inside the record.
        free_enumerated_fonts(record);
        delete record;
    }
};

/* The one record of the process. Held here as well as by the system
 * record, so that a record whose system record went without the shutdown
 * (a reset with the hook removed) is freed when the next one is made, and
 * a record still in use when the process ends is freed with its fonts. */
std::unique_ptr<tt_system_specific, SystemRecordDeleter> g_record;

// Appends the generation to the base key, giving the suffix _15. read_store_profile compares
// against this same result to tell whether the default key is in force.
std::string default_profile_key()
{
    char key[64];
    std::snprintf(key, sizeof key, "%s_%d", DEFAULT_PROFILE_KEY, DEFAULT_PROFILE_GENERATION);
    return key;
}

std::string store_section(int32_t root, const std::string &key)
{
    return std::string(registry_root_name(root)) + "\\" + key;
}

/* Records the source in the record; false (nothing changed) for a text of
 * PROFILE_FIELD_LENGTH characters or more. */
bool record_profile_source(tt_system_specific *record, const char *key, const char *source)
{
    // Both lengths are checked before the first copy, so the strcpy calls below fit with their
    // terminator and a refusal leaves the old source whole. A null source is refused, while a null
    // key selects a default.
    if (!source || std::strlen(source) >= PROFILE_FIELD_LENGTH ||
        (key && std::strlen(key) >= PROFILE_FIELD_LENGTH))
        return false;
    std::strcpy(record->profile_source, source);
    if (strcasecmp(source, PROFILE_SOURCE_STORE) != 0) {
        // For an INI file the key is a section name. profile_root keeps its old value, since the
        // INI lookup does not read it.
        std::strcpy(record->profile_key, key ? key : DEFAULT_INI_SECTION);
        return true;
    }
    if (!key) {
        std::strcpy(record->profile_key, default_profile_key().c_str());
        record->profile_root = ROOT_LOCAL_MACHINE;
        return true;
    }
    int32_t root = -1;
    const char *rest = key;
    if (key[0] == '\\') {
        for (int32_t r = 0; r < REGISTRY_ROOT_COUNT && root < 0; ++r) {
            const size_t length = std::strlen(ROOT_NAMES[r]);
            // The separator after the name must match too, so a longer name that merely begins
            // with a root is not taken for it. For \HKEY_USERS\Soft\App the length is 10, the root
            // becomes ROOT_USERS and the rest, from offset 12, is Soft\App.
            if (strncasecmp(key + 1, ROOT_NAMES[r], length) == 0 && key[1 + length] == '\\') {
                root = r;
                rest = key + length + 2;
            }
        }
    }
    // A key without a recognised root is stored whole under HKEY_CURRENT_USER. memmove also allows
    // for a key that overlaps the field it is copied into.
    std::memmove(record->profile_key, rest, std::strlen(rest) + 1);
    record->profile_root = root < 0 ? ROOT_CURRENT_USER : root;
    return true;
}

bool read_store_profile(const tt_system_specific *record, const char *name, std::string *value)
{
    std::string section = store_section(record->profile_root, record->profile_key);
    // The fallbacks apply only while the default key under HKEY_LOCAL_MACHINE is recorded; a key
    // the caller chose is searched alone. They turn on whether a section exists, not the value: a
    // section that exists but lacks the name ends the search.
    if (!platform::config::store_section_exists(section) && record->profile_root == ROOT_LOCAL_MACHINE &&
        record->profile_key == default_profile_key()) {
        section = store_section(ROOT_LOCAL_MACHINE, DEFAULT_PROFILE_KEY);
        if (!platform::config::store_section_exists(section))
            section = store_section(ROOT_CURRENT_USER, DEFAULT_INI_SECTION);
    }
    return platform::config::find_store_value(section, name, value);
}

/* The profile-value hook of the environment start-up: a value that lives
 * until the next call on the same thread. */
const char *profile_value_hook(const char *name)
{
    thread_local std::string value;
    return find_profile_value(name, &value) ? value.c_str() : nullptr;
}

const char *command_line_hook()
{
    // The text is kept per thread, so the returned pointer holds until the next call on the same
    // thread.
    thread_local std::string line;
    line = platform::sysinfo::command_line();
    return line.empty() ? nullptr : line.c_str();
}

/* Reads a store value as a 32-bit number (decimal, or hexadecimal after
 * "0x"); false when it is missing or not a number. */
bool store_number(const std::string &section, const char *name, uint32_t *out)
{
    std::string text;
    if (!platform::config::find_store_value(section, name, &text) || text.empty())
        return false;
    char *end = nullptr;
    // Base 0 lets the prefix choose the base: 16 and 0x10 both give 16, and a leading 0 means
    // octal. Trailing text stops the parse before the terminator and is refused, as is a value
    // above 32 bits.
    const unsigned long long n = std::strtoull(text.c_str(), &end, 0);
    if (*end || n > 0xFFFFFFFFull)
        return false;
    *out = static_cast<uint32_t>(n);
    return true;
}

// Follows two store entries: the first names the video device's key, the second, under that key,
// holds the memory size. If either is missing or unusable, the limit stays as it was.
void detect_video_memory(tt_thread_context *context)
{
    std::string device;
    if (!platform::config::find_store_value(store_section(ROOT_LOCAL_MACHINE, VIDEO_MAP_KEY), VIDEO_DEVICE_VALUE,
                                            &device))
        return;
    // Drops what precedes the part below HKEY_LOCAL_MACHINE: \Registry\Machine\System\X becomes
    // System\X. The search is case-sensitive.
    const size_t at = device.find("System");
    if (at == std::string::npos)
        return;
    uint32_t size = 0;
    if (!store_number(store_section(ROOT_LOCAL_MACHINE, device.substr(at)), MEMORY_SIZE_VALUE, &size))
        return;
    char options[64];
    std::snprintf(options, sizeof options, "video memory limit = %i mb", video_memory_megabytes(size));
    // The option setter is an entry point itself, so it runs as a nested call that leaves the
    // current routine name in place afterwards.
    if (context)
        push_routine_name(context);
    TC_Define_System_Options(options);
    if (context)
        pop_routine_name(context);
}

void detect_processor(tt_world *world)
{
    const platform::sysinfo::CpuInfo cpu = platform::sysinfo::cpu_info();
    world->processor_features = 0;
    // Without MMX nothing else is tested, and the features stay at the 0 just stored.
    if (!cpu.available || !(cpu.features_edx & (1u << 23)))
        return;
    uint32_t features = PROCESSOR_MMX;
    const bool intel = std::strcmp(cpu.vendor, "GenuineIntel") == 0;
    if (cpu.features_edx & (1u << 25)) {
        features |= PROCESSOR_SSE;
        if (cpu.features_edx & (1u << 26))
            features |= PROCESSOR_SSE2;
        if (intel && (cpu.features_ecx & 1u))
            features |= PROCESSOR_SSE3;
        // Reached only with SSE present; otherwise the world's mask keeps its earlier value.
        if (cpu.saves_extended_state)
            world->mxcsr_mask = cpu.mxcsr_mask & 0x8840u;
    }
    // The extended bits are read for other vendors than Intel, and two of them for AMD alone. An
    // Intel processor with MMX, SSE, SSE2 and SSE3 ends up with 0xF.
    if (!intel && cpu.has_extended) {
        if (cpu.extended_edx & (1u << 31))
            features |= PROCESSOR_3DNOW;
        if (std::strcmp(cpu.vendor, "AuthenticAMD") == 0) {
            if (cpu.extended_edx & (1u << 30))
                features |= PROCESSOR_3DNOW_EXTENDED;
            if (cpu.extended_edx & (1u << 22))
                features |= PROCESSOR_MMX_EXTENDED;
        }
    }
    world->processor_features = features;
}

// The constructor runs during static initialisation, so the slots are filled without an explicit
// call.
struct system_specific_registration {
    system_specific_registration()
    {
        core_hooks.startup.system_specific_start = system_specific_start;
        core_hooks.startup.profile_value = profile_value_hook;
        core_hooks.startup.command_line = command_line_hook;
        core_hooks.startup.unregister_window_classes = system_specific_shutdown;
        core_hooks.startup.stop_update_interrupt_thread = stop_update_interrupt_thread;
    }
};
const system_specific_registration system_specific_hooks;

} // namespace

/* The list is walked under its lock, since threads add contexts to it. */
void raise_update_interrupts()
{
    tt_world *world = _TOLVAR;
    if (!world)
        return;
    std::lock_guard<platform::CriticalSection> lock(*world->context_list_section);
    // The flags belong to contexts other threads are using, hence the atomic store. Relaxed order
    // suffices for a lone flag, but it publishes no other data.
    for (tt_thread_context *c = &world->primary_context; c; c = c->next)
        c->update_interrupt.store(-1, std::memory_order_relaxed);
}

const char *registry_root_name(int32_t root)
{
    return root >= 0 && root < REGISTRY_ROOT_COUNT ? ROOT_NAMES[root] : ROOT_NAMES[ROOT_CURRENT_USER];
}

tt_system_specific *system_specific_record()
{
    tt_world *world = _TOLVAR;
    if (!world->system_specific) {
        // The reset also frees a record left over from an earlier system record, so no pointer to
        // that one may still be in use.
        g_record.reset(new tt_system_specific());
        world->system_specific = g_record.get();
    }
    return world->system_specific;
}

// Counts in steps of 16 MB and holds back two of them: 0x10000000 (256 MB) has b = 16 and gives
// 224. From 0x80000000 up, b is negative and the result is 0.
int32_t video_memory_megabytes(uint32_t memory_size)
{
    const int32_t b = static_cast<int8_t>(memory_size >> 24);
    const int32_t limit = (b - 2) * 16;
    return limit < 0 ? 0 : limit;
}

bool find_profile_value(const char *name, std::string *value)
{
    if (!name)
        return false;
    std::string found;
    bool ok = false;
    // A non-empty environment variable wins without the record being consulted, so this works
    // before the record exists.
    if (const char *env = std::getenv(name); env && *env) {
        found = env;
        ok = true;
    } else if (tt_world *world = _TOLVAR; world && world->system_specific) {
        const tt_system_specific *record = world->system_specific;
        if (strcasecmp(record->profile_source, PROFILE_SOURCE_STORE) == 0)
            ok = read_store_profile(record, name, &found);
        else if (record->profile_source[0])
            ok = platform::config::find_ini_value(record->profile_source, record->profile_key, name, &found) &&
                 !found.empty();
    }
    // On failure the caller's string is left untouched.
    if (!ok)
        return false;
    if (found.size() > static_cast<size_t>(PROFILE_VALUE_LENGTH))
        found.resize(PROFILE_VALUE_LENGTH);
    *value = found;
    return true;
}

bool find_profile_option(const char *name, std::string *value)
{
    return find_profile_value(name, value) && !value->empty();
}

// Needs the system record to exist. It may find a system-specific record already made by
// TC_Record_Profile_Source and then refreshes the rest without replacing the recorded source.
void system_specific_start()
{
    tt_world *world = _TOLVAR;
    tt_thread_context *context = current_context();
    detect_video_memory(context);

    // Has to be read before the next line, which makes the record when it is missing.
    const bool made_here = !world->system_specific;
    tt_system_specific *record = system_specific_record();
    record->platform = PLATFORM_NT;
    if (made_here) {
        if (context)
            push_routine_name(context);
        if (record->platform == PLATFORM_WIN32S)
            record_profile_source(record, DEFAULT_INI_SECTION, WIN32S_INI_FILE);
        else
            record_profile_source(record, nullptr, PROFILE_SOURCE_STORE);
        if (context)
            pop_routine_name(context);
    }

    detect_processor(world);

    record->dialog_guard = 0;
    free_enumerated_fonts(record);
    for (int32_t &registered : record->class_registered)
        registered = 0;
    // The desktop reports no object limits here: the defaults apply.
    record->max_pens = DEFAULT_MAX_PENS;
    record->max_brushes = DEFAULT_MAX_BRUSHES;
    record->max_fonts = DEFAULT_MAX_FONTS;
    if (record->platform != PLATFORM_NT) {
        record->max_pens = SMALL_PLATFORM_CACHE_LIMIT;
        record->max_brushes = SMALL_PLATFORM_CACHE_LIMIT;
        record->max_fonts = SMALL_PLATFORM_CACHE_LIMIT;
    }
}

void system_specific_shutdown()
{
    tt_world *world = _TOLVAR;
    if (!world || !world->system_specific)
        return;
    // Comes first because the thread object is reached through the record freed below.
    stop_update_interrupt_thread();
    tt_system_specific *record = world->system_specific;
    for (int32_t i = 0; i < DRIVER_WINDOW_CLASS_COUNT; ++i)
        if (record->class_registered[i]) {
            platform::ui::unregister_class(WINDOW_CLASS_NAMES[i]);
            record->class_registered[i] = 0;
        }
    if (record->gdi_objects) {
        for (int32_t i = 0; i < GDI_OBJECT_SLOTS; ++i)
            if (record->gdi_objects[i])
                platform::gdi::delete_object(record->gdi_objects[i]);
        delete[] record->gdi_objects;
        record->gdi_objects = nullptr;
    }
    // Clearing the whole entry resets the count along with the pointer; delete[] accepts the null
    // of a table never made.
    for (tt_gdi_table &table : record->gdi_tables) {
        delete[] table.values;
        table = {};
    }
    free_enumerated_fonts(record);
    // This frees the record, so the system record's pointer is dangling until the next line clears
    // it.
    g_record.reset();
    world->system_specific = nullptr;
}

// May be called before the system has started; it then makes the system record but does not run
// the start. A refused text changes nothing and is not reported here.
TC_API void TC_Record_Profile_Source(const char *key, const char *source)
{
    if (started_world())
        enter_routine("Record_Profile_Source");
    else
        create_world();
    record_profile_source(system_specific_record(), key, source);
}

// Making and resuming are separate steps, so a thread paused earlier is reused.
int32_t start_update_interrupt_thread(bool *report_refusal)
{
    tt_system_specific *record = system_specific_record();
    if (!record->update_thread) {
        // A thread the system refuses degrades the feature: the object
        // without a thread is let go and the update runs uninterrupted.
        auto *thread = new (std::nothrow) platform::PeriodicThread(UPDATE_INTERRUPT_PERIOD, raise_update_interrupts);
        if (!thread || !thread->started()) {
            delete thread;
            // The mark lives in the record, so later refusals stay quiet until a new record is
            // made. *report_refusal is never set to false, so the caller has to initialise it.
            if (!record->update_thread_refused) {
                record->update_thread_refused = -1;
                if (report_refusal)
                    *report_refusal = true;
            }
            return 0;
        }
        record->update_thread = thread;
    }
    return record->update_thread->resume() ? -1 : 0;
}

void report_update_interrupt_thread_refused()
{
    report_error_line(ERROR_INTERRUPT_THREAD_REFUSED, SEVERITY_WARNING,
                      "The update interrupt thread could not be started; updates run without interrupts");
}

void suspend_update_interrupt_thread()
{
    tt_world *world = _TOLVAR;
    if (world && world->system_specific && world->system_specific->update_thread)
        world->system_specific->update_thread->pause();
}

// Do not call this while holding context_list_section: a tick in progress waits for that lock
// while the join waits for the tick. It must not run on the update thread itself either.
void stop_update_interrupt_thread()
{
    tt_world *world = _TOLVAR;
    if (!world || !world->system_specific || !world->system_specific->update_thread)
        return;
    platform::PeriodicThread *thread = world->system_specific->update_thread;
    thread->stop();  // joins
    delete thread;
    world->system_specific->update_thread = nullptr;
}
