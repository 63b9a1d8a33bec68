/*
 * world.h - the system record, per-thread contexts, the entry frame and the
 * database lock of the graphics core.
 *
 * All global state of the core lives in one record, tt_world, reached
 * through _TOLVAR (null until the record exists). Each thread that calls in
 * has a tt_thread_context: the routine name being executed and the stack of
 * its callers' names, the error state of the last report, the thread's open
 * stack, and its format buffer. Every public entry point begins with
 * enter_routine, which finds the caller's context, records the routine name
 * and starts the system on the first call of any entry point.
 *
 * Threading modes: 0 every thread shares the primary context and nothing is
 * locked; 1 one context per thread, the pool and reference counts are
 * guarded; 2 as 1, plus the database lock around entry points (readers for
 * Show_/Compute_/updates, writers for Set_/Insert_/Define_/Delete_...). The
 * database lock favours writers; a thread never waits for a side it holds
 * (see the lock's section below). Display updates run one at a time: the
 * updating thread draws under the shared side and upgrades to the exclusive
 * side to clear the change marks and release what was deleted.
 *
 * Records are plain data: the world and contexts are taken zeroed from the
 * heap (not the pool) and the platform locks they use are held by pointer.
 */
#pragma once

#include <atomic>
#include <mutex>

#include <cstddef>
#include <cstdint>

#include "runtime/word_checks.h"

#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "tolvar.h"

namespace platform {
class CriticalSection;
class Semaphore;
} // namespace platform

/* Records of other parts of the core, held here by pointer. */
struct tt_segment;
struct tt_message_filter;
struct tt_keyword_cache;
struct tt_alias_table;
struct tt_callback_name_table;
struct tt_font_table;
struct tt_color_name_table;
struct tt_system_specific;
struct tt_driver_config;
struct tt_directory_list;
struct tt_search_state;
struct tt_update_state;
struct tt_held_event;
struct tt_held_marks;
struct tt_outline_globals;
struct tt_glyph_cache;

constexpr int32_t WORLD_VERSION = 1502;
constexpr int ROUTINE_STACK_SIZE = 20;
constexpr int FORMAT_BUFFER_SIZE = 2048;
constexpr int32_t DEFAULT_C_STRING_LENGTH = 1048576;
constexpr int32_t DEFAULT_STRING_HISTORY_LIMIT = 50;
constexpr int32_t NO_VIDEO_MEMORY_LIMIT = 2147483647;
constexpr float DEFAULT_CAMERA_NEAR_LIMIT = -0.01f;
/* The pivot counter's start. Quick sorts and strip builders step it to
 * pick pivots; any fixed value works, and a fixed one makes two runs over
 * the same scene sort the same way. Its value is part of the record's
 * documented layout, so it stays what the system always started with. */
constexpr int32_t INITIAL_PIVOT_COUNTER = 666;
/* The reference count of the marker at the bottom of every open stack.
 * Nothing ever releases the marker (it lives inside the thread context),
 * so its count only has to stay far from 0 however often open-stack code
 * adds and drops references to the entry on top; 9999 is that margin. */
constexpr int32_t OPEN_MARKER_REFERENCES = 9999;

/* The world's named words, each family from one list (an X-macro giving
 * name and value); the checks below keep one name per value and the
 * counts the users were written for. */

/* threading_mode values. */
#define TT_THREADING_MODES(X) \
    X(THREADING_NONE, 0)      /* one shared context, nothing locked */ \
    X(THREADING_BASIC, 1)     /* a context per thread; pool and counts guarded */ \
    X(THREADING_FULL, 2)      /* as basic, plus the database lock around entry points */

/* Bits of system_flags (the boolean system options). */
#define TT_SYSTEM_FLAGS(X)                  \
    X(SYSTEM_CONTINUOUS_UPDATE, 0x1)        \
    X(SYSTEM_OBSOLETE_CHECKING, 0x2)        \
    X(SYSTEM_SANITY_CHECKING, 0x4)          \
    X(SYSTEM_UPDATE_CONTROL, 0x8)           \
    X(SYSTEM_BOUNDING_VOLUMES, 0x10)        \
    X(SYSTEM_CODE_GENERATION, 0x20)         \
    X(SYSTEM_CONSISTENT_NORMALS, 0x40)      \
    X(SYSTEM_CONSERVE_MEMORY, 0x80)         \
    X(SYSTEM_RESTRIP_ON_EDIT, 0x100)        \
    X(SYSTEM_OLD_STYLE_PATHNAMES, 0x200)    \
    X(SYSTEM_REGION_TRISTRIPS, 0x400)       \
    X(SYSTEM_LEGACY_MESH_FACES, 0x800)

/* Bits of internal_flags. */
#define TT_INTERNAL_FLAGS(X)                     \
    X(INTERNAL_PICTURE_ALIASES_HANDLED, 0x4)     \
    X(INTERNAL_IM_INTERFACE, 0x10)               \
    X(INTERNAL_CODE_GENERATION, 0x200)           \
    X(INTERNAL_SOFTWARE_Z_BUFFER, 0x400)  /* a rendering-options string asked for the software z-buffer */

/* Bits of the "debug" system option the core reads. */
#define TT_DEBUG_FLAGS(X)                                                          \
    X(DEBUG_VERSION_BANNER, 0x1)   /* print the version banner at start-up */       \
    X(DEBUG_MEMORY_USAGE_REPORT, 0x2) /* report the pool's memory usage after each update */ \
    X(DEBUG_QUADS_TRIANGULATED, 0x100) /* strips: quadrilaterals go through the triangulator */ \
    X(DEBUG_STRIP_HUES, 0x200)     /* strips: every strip gets a hue of its own */  \
    X(DEBUG_HEXAGONS_SPLIT, 0x1000) /* strips: six-sided faces cut into four fixed triangles */ \
    X(DEBUG_CONVEX_FACES_FANNED, 0x4000) /* strips: convex faces become one zig-zag strip each */ \
    X(DEBUG_NO_NAME_TREES, 0x8000) /* segments never build name trees */

/* Bits of feature_flags: optional packages this build carries. None is
 * built in; a package that is linked in sets its bit when the system
 * starts, and the system information reports it ("i.m. present" ...). */
#define TT_FEATURE_FLAGS(X)                                                              \
    X(FEATURE_RENDERING_PACKAGE, 0x1)  /* the optional rendering package */             \
    X(FEATURE_INTERMEDIATE_MODE, 0x2)  /* the intermediate-mode package */

/* Kinds of open-stack entries (open_kind of the header). */
#define TT_OPEN_KINDS(X)  \
    X(OPEN_NOTHING, 0)    \
    X(OPEN_GEOMETRY, 1)   \
    X(OPEN_EDGE, 2)       \
    X(OPEN_VERTEX, 3)     \
    X(OPEN_FACE, 4)       \
    X(OPEN_SEGMENT, 5)    \
    X(OPEN_LOD, 6)        \
    X(OPEN_REGION, 8)

#define TT_DEFINE_INT_WORD(name, value) constexpr int32_t name = value;
#define TT_DEFINE_FLAG_WORD(name, value) constexpr uint32_t name = value;
TT_THREADING_MODES(TT_DEFINE_INT_WORD)
TT_SYSTEM_FLAGS(TT_DEFINE_FLAG_WORD)
TT_INTERNAL_FLAGS(TT_DEFINE_FLAG_WORD)
TT_DEBUG_FLAGS(TT_DEFINE_FLAG_WORD)
TT_FEATURE_FLAGS(TT_DEFINE_FLAG_WORD)
TT_OPEN_KINDS(TT_DEFINE_FLAG_WORD)
#undef TT_DEFINE_INT_WORD
#undef TT_DEFINE_FLAG_WORD

constexpr uint32_t DEFAULT_SYSTEM_FLAGS =
    SYSTEM_SANITY_CHECKING | SYSTEM_UPDATE_CONTROL | SYSTEM_BOUNDING_VOLUMES | SYSTEM_RESTRIP_ON_EDIT;

namespace world_words_check {
#define TT_WORD_VALUE(name, value) value,
constexpr uint32_t system_flags[] = {TT_SYSTEM_FLAGS(TT_WORD_VALUE)};
constexpr uint32_t internal_flags[] = {TT_INTERNAL_FLAGS(TT_WORD_VALUE)};
constexpr uint32_t debug_flags[] = {TT_DEBUG_FLAGS(TT_WORD_VALUE)};
constexpr uint32_t feature_flags[] = {TT_FEATURE_FLAGS(TT_WORD_VALUE)};
constexpr uint32_t open_kinds[] = {TT_OPEN_KINDS(TT_WORD_VALUE)};
constexpr int32_t threading_modes[] = {TT_THREADING_MODES(TT_WORD_VALUE)};
#undef TT_WORD_VALUE
template <typename T, std::size_t N> constexpr bool distinct_values(const T (&v)[N])
{
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t j = i + 1; j < N; ++j)
            if (v[i] == v[j])
                return false;
    return true;
}
static_assert(sizeof system_flags / sizeof system_flags[0] == 12, "system flags: update the users of the list");
static_assert(sizeof open_kinds / sizeof open_kinds[0] == 8, "open kinds: update the users of the list");
static_assert(sizeof threading_modes / sizeof threading_modes[0] == 3, "threading modes: update their users");
static_assert(word_checks::single_distinct_bits(system_flags), "each system flag is one bit with one name");
static_assert(word_checks::single_distinct_bits(internal_flags), "each internal flag is one bit with one name");
static_assert(word_checks::single_distinct_bits(debug_flags), "each debug flag is one bit with one name");
static_assert(sizeof feature_flags / sizeof feature_flags[0] == 2, "feature flags: update the users of the list");
static_assert(word_checks::single_distinct_bits(feature_flags), "each feature flag is one bit with one name");
static_assert(distinct_values(open_kinds) && distinct_values(threading_modes), "one name per value");
} // namespace world_words_check

/* An entry of a thread's open stack (type 64, "open list"). The header's
 * owner is the system record, open_kind what it opens and `opened` the
 * object it opens (one reference): the geometry item, or for a segment
 * entry the insertion target. Flag OBJECT_COMPACT marks an entry the system
 * opened by itself. */
struct tt_open_list {
    tt_object_header header;
    int32_t index;                // face, edge or vertex index, region number or level
    tt_object_header *segment;    // OPEN_SEGMENT: the segment opened (one reference)
};

/* The per-thread record. */
struct tt_thread_context {
    tt_thread_context *next;                 // next context of the world's list
    uint32_t thread_id;                      // the owning thread
    char format_buffer[FORMAT_BUFFER_SIZE];  // scratch text of format_message and parse messages
    const char *routine_name;                // the entry point being executed (a static string)
    const char *routine_names[ROUTINE_STACK_SIZE];  // names of the callers, outermost first
    const char **routine_top;                // next free slot of routine_names
    int32_t routine_overflow;                // pushes beyond the stack, counted but not stored
    int32_t error_severity;                  // last report; -1 when clear
    int32_t error_category;
    int32_t error_number;
    tt_open_list open_marker;                // bottom of the open stack, never freed
    tt_object_header *open_top;              // innermost open entry; &open_marker when nothing is open
    tt_search_state *search;                 // state of the search entries
    tt_update_state *update;                 // state of the update engine
    int64_t update_deadline;                 // elapsed milliseconds at which a time-limited update stops
    int32_t update_time_limited;             // non-zero while the running update has a time limit
    // -1 when a running update should check for interrupts; raised by the
    // update interrupt thread, read and cleared by the updating thread.
    std::atomic<int32_t> update_interrupt;
};

/* The reader/writer lock of the database, favouring writers. */
struct tt_database_lock {
    platform::CriticalSection *section;
    platform::Semaphore *readers;   // initial 0; admits every waiting reader at once
    platform::Semaphore *writers;   // initial 0, maximum 1
    platform::Semaphore *upgrade;   // initial 0, maximum 1: wakes a reader whose upgrade is granted
    int32_t active_readers;
    int32_t waiting_readers;
    int32_t active_writers;         // 0 or 1
    int32_t waiting_writers;
    int32_t upgrading;              // 1 while an active reader waits to become the writer
};

/* The system record. */
/* A driver function (the same type as runtime/hooks.h names). */
struct tt_driver;
using tt_driver_function = int32_t (*)(tt_driver *driver, int32_t request);

struct tt_world {
    tt_object_header header;           // reference count 1, type 65
    int32_t started;                   // -1 once started
    int32_t resetting;                 // -1 while TC_Reset_System tears down
    int32_t fatal_exit;                // -1 after a fatal report, before exit handling
    void (*final_exit_routine)(int32_t code);  // called last by exit handling unless fatal_exit is set
    tt_thread_context primary_context; // the first context and head of the context list
    tt_thread_context *context_cache;  // the context found last (a hint)
    int32_t version;                   // WORLD_VERSION
    int32_t segment_created;           // set when a segment is created
    tt_memory_pool memory_pool;
    tt_object_header *driver_list;           // tt_driver objects linked by next
    tt_object_header *isolated_driver_list;  // drivers with the "isolated" option
    tt_segment *root;                  // the root segment "/"
    int32_t pivot_counter;             // stepped by quick sorts and strip builders
    tt_key_table local_keys;           // user keys scoped by owner
    tt_key_table global_keys;          // user keys of the whole system
    tt_internal_key_table *internal_keys;  // live objects by internal key
    tt_object_header *error_handlers;  // tt_error_handler_record, newest first
    tt_object_header *exit_handlers;   // tt_exit_handler_record, newest first
    int32_t handlers_defined;          // -1 once any error handler was defined
    int32_t exit_handling_active;      // -1 while exit handlers run
    tt_keyword_cache *keyword_tables;  // hashed keyword tables, built on first use
    tt_alias_table *aliases;
    tt_callback_name_table *callback_names;
    tt_font_table *fonts;
    tt_color_name_table *color_names;      // colour-name entries by name
    tt_object_header *color_definitions;   // colour definitions, newest first
    tt_object_header *wakeups;         // wakeup definitions by due time
    uint32_t *start_ticks;             // two-word pool record: tick count at start-up
    int64_t last_poll;                 // elapsed milliseconds of the last driver poll
    // Updates in progress that accept interrupts. Atomic: an update counts
    // itself in and out while it draws one display, when the drawing of
    // another thread (a selection walk on another display) reads it.
    std::atomic<int32_t> running_updates;
    tt_object_header *event_checker_name;  // callback-name record of the event checker
    void (*event_checker)(void);
    tt_object_header *event_head;
    tt_object_header *event_tail;
    tt_object_header *current_event;
    void (*transform_routines[6])(void);   // default transform-and-clip routines
    int32_t event_settings_changed;
    // The two words the continuous update reads after an entry point has
    // left the database lock, while another thread may hold the lock and
    // change them: atomic, so that the read is no race. The thread that
    // changes the database raises and lowers the count and sets the flag;
    // the updating thread clears the flag under the exclusive side. The
    // value read outside the lock is only a hint: the update reads both
    // again once it holds the lock, and the order of the lock's own
    // hand-over is the order the hint needs (a thread that finds the count
    // raised by another leaves the update to that thread, which runs it
    // after its own unlock), so relaxed loads would do; the default
    // sequentially consistent operations cost nothing that matters here.
    std::atomic<int32_t> pending_changes;      // set when the database changes
    std::atomic<int32_t> update_suppression;   // updates do nothing while above 0
    tt_system_specific *system_specific;
    uint32_t message_mask;             // bit 1 << severity: not shown without a filter entry
    tt_message_filter *message_filters[4];  // per severity
    int32_t c_string_length;           // size of callers' result buffers
    tt_counted_text application;
    uint8_t text_encoding;             // default encoding of inserted text (1, 8-bit)
    int32_t message_limit;
    int32_t message_count;
    uint32_t debug;
    // Atomic for the same reason as the two words above: the continuous
    // update reads its bit outside the lock, while a thread inside may set
    // and restore another bit for the span of one change.
    std::atomic<uint32_t> system_flags;
    uint32_t conserve_memory_flags;
    uint32_t internal_flags;
    tt_driver_config *driver_configs;  // per-card driver configurations, newest first
    int32_t version_banner_pending;
    int32_t string_history_limit;
    tt_directory_list *font_directories;
    int32_t no_extended_font_search;
    tt_directory_list *driver_directories;
    tt_directory_list *metafile_directories;
    void *absent_driver_reports;       // names of absent drivers reported since start-up (pool list)
    // The application's choice of driver entry by driver-class name, or
    // null; consulted whenever a class starts an instance.
    tt_driver_function (*driver_resolver)(const char *name);
    int32_t threading_mode;            // THREADING_NONE, THREADING_BASIC, THREADING_FULL
    platform::CriticalSection *pool_section;
    platform::CriticalSection *reference_section;
    platform::CriticalSection *context_list_section;
    platform::CriticalSection *transparency_section;
    platform::CriticalSection *font_info_section;
    platform::CriticalSection *derived_data_section;  // builds of shells' strips, face lists, edge and marker sets
    platform::CriticalSection *update_section;  // held by the one thread whose display update runs
    tt_database_lock *database_lock;
    uint32_t processor_features;
    uint32_t detected_processor_features;
    uint32_t processor_override;
    uint32_t mxcsr_mask;               // the processor's MXCSR mask and 0x8840
    int32_t video_memory_limit;
    float camera_near_limit;
    uint64_t serial;                   // tells successive system records apart
    int32_t creation_counter;          // creation serial of the next geometry item or include
    int32_t frame_buffer_effects;      // -1 once an option asked for effects drawn in a frame buffer
    int32_t transparency;              // -1 once a colour gave a material that lets light through
    int32_t non_opaque_images;         // images made with some pixel not opaque (raised, never lowered)
    // The update engine (update/update_engine.h).
    int32_t update_count;              // incremented once per run of the display update
    int32_t dependent_drivers;         // -1 when a display's window changed and its followers must catch up
    tt_held_event *held_events;        // special events held back while an update runs, oldest first
    tt_held_marks *held_marks;         // change marks held back while an update runs, oldest first
    // The text layer: the outline-font engine, absent until first needed
    // (text/outline_catalogue.h), and the glyph caches, most recently used
    // first (text/glyph_cache.h).
    tt_outline_globals *outline_fonts;
    tt_glyph_cache *glyph_caches;      // at most GLYPH_CACHE_LIMIT (64); a new one frees the least recently used
    // Geometry: -1 once a cutting section was inserted (geometry/cutting_sections.h).
    int32_t cutting_planes_changed;
    // Optional packages present (FEATURE_ bits); 0 in a new record.
    uint32_t feature_flags;
    // Held around the whole draw of a shell or mesh while threads are on
    // (draw/shell_drawing.h): its derived data is built and changed while
    // it draws. Re-entrant for its owner.
    platform::CriticalSection *polyhedron_section;
    // Bytes the drivers hold on their devices: GL textures, and compiled
    // display lists (checked against video_memory_limit). 64-bit: a 32-bit
    // total raised by byte sizes wraps after 4 GB and the limit stops working.
    int64_t texture_memory;
    int64_t display_list_memory;
};

/* Whether `bytes` more of display lists stay within the world's video
 * memory limit; when they do, the display-list total grows by them. */
bool reserve_display_list_memory(tt_world *world, int64_t bytes);

/* ---- the system record ---- */

/* Creates the system record with its defaults when it does not exist, and
 * answers it; the system is not started. */
tt_world *create_world();

/* Starts the system (see startup.cpp); called by the entry frame while the
 * system is not started, with the caller's routine name, which is current
 * when it returns. The caller holds the start-up lock (below). */
void system_startup(const char *routine_name);

/* Start-up runs once per system record however many threads make their
 * first call at once (threading can be turned on by the environment, before
 * any entry point answers): a first call takes this process-wide lock,
 * which its own nested entry points may take again, and the others wait on
 * it until the record is started. */
std::unique_lock<std::recursive_mutex> startup_lock();

/* The started system record, published with release ordering at the end of
 * start-up and cleared when the record goes; null before. A thread that
 * finds it non-null sees the whole started record. */
tt_world *started_world();
void publish_started_world(tt_world *world);

/* Frees the system record itself and its locks; the caller has freed what
 * it holds. _TOLVAR becomes null. */
void destroy_world(tt_world *world);

/* ---- contexts and the entry frame ---- */

/* The entry frame of every public entry point: starts the system when
 * needed, finds the calling thread's context, makes `routine_name` (a
 * static string) current and, at the outermost call (empty routine-name
 * stack), clears the error state. Answers the context. */
tt_thread_context *enter_routine(const char *routine_name);

/* The calling thread's context without entering a routine; null when the
 * system record does not exist. */
tt_thread_context *current_context();

/* The context of `thread_id`, made on the first call of that thread. In
 * threading mode 0 the cached (primary) context. */
tt_thread_context *find_thread_context(uint32_t thread_id);

/* Saves the current routine name on the stack before a nested call;
 * beyond 20 names the push is only counted. */
void push_routine_name(tt_thread_context *context);
/* Restores the routine name saved by the matching push. */
void pop_routine_name(tt_thread_context *context);
/* The same on the calling thread's context. */
void push_routine_name();
void pop_routine_name();

/* Makes `name` the current routine name of the context. */
inline void set_routine_name(tt_thread_context *context, const char *name) { context->routine_name = name; }

/* Number of names on the routine-name stack (pushes beyond the stack
 * included). */
int32_t routine_depth(const tt_thread_context *context);

/* Makes the open stack of a new context empty. */
void init_open_marker(tt_thread_context *context, tt_world *world);

/* ---- the database lock ---- */

/* Makes and frees a lock record (taken from the heap). */
tt_database_lock *create_database_lock();
void destroy_database_lock(tt_database_lock *lock);

/* Each thread knows which side of which lock it holds and how often it
 * took it (a thread-local record, no shared state), so that a thread never
 * waits for itself:
 *   - a thread that holds either side and asks for the shared side again
 *     (a show entry called back from inside an update, or from inside a
 *     change) enters at once, without waiting behind queued writers;
 *   - a thread that holds the exclusive side and asks for it again enters
 *     at once;
 *   - a thread that holds only the shared side and asks for the exclusive
 *     side (an insert from a callback inside an update) is refused: the
 *     request answers false and changes nothing.
 * Every granted request, nested or not, is left with one unlock_database
 * on the same thread. */

/* Readers wait while a writer is active or waiting. */
void lock_database_shared(tt_database_lock *lock);
/* A writer waits while anyone holds the lock or another writer waits.
 * Answers false, without waiting or taking anything, when the calling
 * thread holds the shared side. */
bool lock_database_exclusive(tt_database_lock *lock);
/* Leaves either side. A leaving writer hands over to the next writer, else
 * admits every waiting reader; the last leaving reader hands over to a
 * waiting writer. A nested hold only counts down. */
void unlock_database(tt_database_lock *lock);

/* Turns the calling thread's shared hold into the exclusive side without
 * letting any writer in between: new readers wait from now on, and the
 * thread waits, ahead of every waiting writer, until the other readers
 * have left. Answers true when the thread holds the exclusive side
 * afterwards (at once when it held it already); it is left, as before,
 * with one unlock_database per granted request. Answers false, changing
 * nothing, when the thread holds no side, holds the shared side more than
 * once (an outer reader of its own would find the database changed under
 * it), or another reader is upgrading already (two upgrading readers would
 * wait for each other). The display update is the one caller; it runs one
 * thread at a time, so that its upgrade is never refused for the last
 * reason. */
bool upgrade_database_lock(tt_database_lock *lock);

/* The counterpart of an upgrade: turns the calling thread's one exclusive
 * hold back into a shared hold without letting any writer in between; the
 * readers that waited come in with it, and the writers that wait go on
 * waiting for the readers to leave. What waited for the exclusive side to
 * be freed (runtime/deferred_releases.h) is freed first. Answers false,
 * changing nothing, when the thread does not hold the exclusive side
 * exactly once. The update engine's starting of displays is the caller:
 * it starts them exclusively and draws under the shared side, with no
 * change of another thread in between that its end would clear unseen. */
bool downgrade_database_lock(tt_database_lock *lock);

/* Whether the calling thread holds the shared (and not the exclusive) side
 * of `lock`. */
bool thread_reads_database(const tt_database_lock *lock);

/* Whether the calling thread holds the exclusive side of `lock`. */
bool thread_writes_database(const tt_database_lock *lock);

/* Takes the shared side of the world's lock for its lifetime, in threading
 * mode 2 only. */
class tt_shared_database_section {
public:
    tt_shared_database_section();
    ~tt_shared_database_section();
    tt_shared_database_section(const tt_shared_database_section &) = delete;
    tt_shared_database_section &operator=(const tt_shared_database_section &) = delete;

private:
    tt_database_lock *lock_;
};

/* Takes the exclusive side of the world's lock for its lifetime, in
 * threading mode 2 only. When the calling thread holds the shared side
 * (it changes the database from inside an update or a show), the section
 * reports ERROR_DATABASE_READ_HELD, takes nothing and answers refused():
 * the entry point must then return without effect. */
class tt_exclusive_database_section {
public:
    tt_exclusive_database_section();
    ~tt_exclusive_database_section();
    tt_exclusive_database_section(const tt_exclusive_database_section &) = delete;
    tt_exclusive_database_section &operator=(const tt_exclusive_database_section &) = delete;

    bool refused() const { return refused_; }

private:
    tt_database_lock *lock_;
    bool refused_ = false;
};

/* Whether the calling thread may not change the database now: it holds
 * the shared side of the world's lock in threading mode 2 (an exclusive
 * section would be refused). Routines at the bottom of every change (the
 * attribute store, the insertion target) test it so that a refused entry
 * point changes nothing. */
bool database_change_refused();

/* Reports ERROR_DATABASE_READ_HELD (an error): a change was refused because
 * the calling thread reads the database. */
void report_database_change_refused();

/* Enters one of the world's critical sections for its lifetime when the
 * threading mode is above 0 (pass &world->reference_section and so on). */
class tt_world_section {
public:
    explicit tt_world_section(platform::CriticalSection *tt_world::*which);
    ~tt_world_section();
    tt_world_section(const tt_world_section &) = delete;
    tt_world_section &operator=(const tt_world_section &) = delete;

private:
    platform::CriticalSection *section_;
};
