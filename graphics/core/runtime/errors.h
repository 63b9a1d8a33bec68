/*
 * errors.h - error reports of the graphics core, the message filters, the
 * error- and exit-handler lists and exit handling.
 *
 * Every error, warning and message of the core goes through report_error.
 * A report carries a category and a number, a severity and one or more text
 * lines. The reporter records it in the calling thread's context, decides
 * through the message mask and filters whether it is shown, and hands it
 * with the chain of routine names to every defined error handler (or to the
 * built-in alert when none was ever defined). A fatal report runs the exit
 * handlers and ends the process with a non-zero exit code.
 *
 * Relies on the entry frame (world.h), the formatter (format.h) and the
 * alert dialog and debugger output of platform/diag.
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"
#include "tolvar.h"

struct tt_world;

/* Severities. */
constexpr int32_t SEVERITY_INFO = 0;
constexpr int32_t SEVERITY_WARNING = 1;
constexpr int32_t SEVERITY_ERROR = 2;
constexpr int32_t SEVERITY_FATAL = 3;
constexpr int SEVERITY_COUNT = 4;

/* Error categories. */
constexpr int32_t ERROR_CATEGORY_SYSTEM = 1;      // the system as a whole: banner, memory
constexpr int32_t ERROR_CATEGORY_PROCESSING = 2;  // internal processing limits
constexpr int32_t ERROR_CATEGORY_STARTUP = 8;     // start-up
constexpr int32_t ERROR_CATEGORY_MANAGER = 9;     // reports the manager's handler passes over

/* Specific codes (category and number). */
struct tt_error_code {
    int32_t category;
    int32_t number;
};
constexpr tt_error_code ERROR_VERSION_BANNER = {ERROR_CATEGORY_SYSTEM, 314};
constexpr tt_error_code ERROR_MEMORY_EXHAUSTED = {ERROR_CATEGORY_SYSTEM, 101};
constexpr tt_error_code ERROR_SORT_DEPTH_LIMIT = {ERROR_CATEGORY_PROCESSING, 288};
constexpr tt_error_code ERROR_STARTUP_FAILURE = {ERROR_CATEGORY_STARTUP, 149};
constexpr tt_error_code ERROR_MANAGER_IGNORED = {ERROR_CATEGORY_MANAGER, 411};
/* A thread that holds the shared side of the database lock asked for the
 * exclusive side (a change from inside an update or a query). */
constexpr tt_error_code ERROR_DATABASE_READ_HELD = {ERROR_CATEGORY_PROCESSING, 290};
/* A colour-map index at or beyond the entries of the colour map in force
 * (a warning: the colour that named it is skipped, drawing goes on). */
constexpr tt_error_code ERROR_COLOR_MAP_OFFSET = {ERROR_CATEGORY_PROCESSING, 291};
/* A draw-time caller of the intermediate-mode interface was built for
 * another interface version (a warning, once per run: the call goes on). */
constexpr tt_error_code ERROR_IM_VERSION = {ERROR_CATEGORY_SYSTEM, 315};
/* A colour-mapped display has too few colour-table slots for the colours
 * of a picture (a warning, given once per display: the colours concerned
 * draw with the nearest colour the table holds). */
constexpr tt_error_code ERROR_COLOR_SHORTAGE = {ERROR_CATEGORY_PROCESSING, 292};

/* A driver was asked for that this build has no device for (a warning,
 * given once per driver name: the driver does not start). */
constexpr tt_error_code ERROR_DRIVER_NOT_AVAILABLE = {ERROR_CATEGORY_SYSTEM, 316};

/* The memory the core's pool holds, reported after each display update
 * while the "debug" system option asks for it (informational). */
constexpr tt_error_code ERROR_MEMORY_USAGE = {ERROR_CATEGORY_SYSTEM, 317};

/* The system refused to start the update interrupt thread (a warning,
 * given once per system record: updates run without interrupts). */
constexpr tt_error_code ERROR_INTERRUPT_THREAD_REFUSED = {ERROR_CATEGORY_SYSTEM, 318};

/* Exit code of the process after a fatal report. */
constexpr int FATAL_EXIT_CODE = 3;

/* Modes of a filter entry. */
constexpr int16_t FILTER_DISABLE = 0;
constexpr int16_t FILTER_ENABLE = 1;
constexpr int16_t FILTER_ONCE = 2;

/* A message filter entry: reports (category, number) of one severity are
 * shown while `state` is non-zero. A "once" entry starts with state 2 and
 * drops to 0 after its report was shown. */
struct tt_message_filter {
    tt_message_filter *next;
    int32_t category;
    int32_t number;
    int16_t mode;   // FILTER_DISABLE, FILTER_ENABLE, FILTER_ONCE
    int16_t state;  // 0 not shown; non-zero shown
};

/* An error-handler definition (type 70). */
struct tt_error_handler_record {
    tt_object_header header;
    TC_Error_Handler function;
};

/* An exit-handler definition (type 71). */
struct tt_exit_handler_record {
    tt_object_header header;
    TC_Exit_Handler function;
};

/* Reports an error: records it in the calling thread's error state, shows
 * it through the handlers when the filters let it pass, counts it and
 * advances "once" filters. A fatal report (severity 3) does not return: it
 * runs the exit handlers and ends the process with FATAL_EXIT_CODE, whether
 * or not it was shown. `lines` holds line_count terminated texts. */
void report_error(int32_t category, int32_t number, int32_t severity, int32_t line_count, const char *const *lines);

/* report_error with one line and a specific code. */
void report_error_line(tt_error_code code, int32_t severity, const char *line);

/* The quick sorts' report that their recursion bound was reached: category
 * 2, number 288, a warning, "Quick sort recursion depth limit reached". */
void report_sort_depth_limit();

/* The warning ERROR_COLOR_MAP_OFFSET with the line "The current color map
 * has only <entries> entries; offset <offset> was requested." */
void report_color_map_offset(int32_t entries, int32_t offset);

/* Reports exhausted memory as a fatal error (does not return). */
[[noreturn]] void report_memory_exhausted();

/* The built-in error handler: writes the report to the debugger output in
 * threading modes 1 and 2, else shows the alert dialog, and applies the
 * dialog's suppression check boxes to the filters. */
void default_error_handler(int32_t category, int32_t number, int32_t severity, int32_t line_count,
                           const char *const *lines, int32_t name_count, const char *const *names);

/* ---- message filters ---- */

/* The filter entry (category, number) of a severity, or null. */
tt_message_filter *find_message_filter(tt_world *world, int32_t severity, int32_t category, int32_t number);

/* Finds or appends the entry (category, number) of a severity and sets both
 * its mode and its state to `mode`. Answers the entry. */
tt_message_filter *set_message_filter(tt_world *world, int32_t severity, int32_t category, int32_t number,
                                      int16_t mode);

/* Frees every filter entry of a severity. */
void free_message_filters(tt_world *world, int32_t severity);

/* ---- exit handling ---- */

/* Runs the defined exit handlers: under the routine name "Exit Handling
 * (internal)" every handler defined when it starts is taken off the list
 * and called in list order, in batches of 29; when more than one batch ran
 * or handlers were defined meanwhile, the system is reset. Finally the
 * world's final exit routine is called with 0, unless the fatal-exit flag
 * was set. Does nothing without a system record. */
void run_exit_handlers();
