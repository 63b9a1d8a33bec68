/*
 * errors.cpp - the error reporter, the built-in alert handler, message
 * filters, the error- and exit-handler definitions and exit handling.
 *
 * Reports are rare; this file favours clarity over speed and may use the
 * C++ heap for the alert's text. The filter lists and the mask are read and
 * changed without a lock, as reports come from any thread.
 */
#include "runtime/errors.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/format.h"
#include "tolvar_thread_options.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "platform/diag/diag.h"

namespace {

/* The calling thread's message mask (tolvar_thread_options.h). */
thread_local int32_t t_thread_message_mask = 0;

} // namespace

namespace {

constexpr int MAX_EXIT_HANDLERS_PER_RUN = 29;

/* No alert inside an alert (a report raised while the dialog is up is
 * dropped by the built-in handler; defined handlers still receive it). */
std::atomic<bool> g_alert_active{false};

/* A report of exhausted memory that meets exhausted memory again ends the
 * process at once instead of recursing. */
thread_local bool t_reporting_memory = false;

bool severity_in_range(int32_t severity) { return severity >= 0 && severity < SEVERITY_COUNT; }

void free_handler_record(tt_object_header *object, tt_release_list *)
{
    static_assert(sizeof(tt_error_handler_record) == sizeof(tt_exit_handler_record));
    pool_free(sizeof(tt_error_handler_record), object);
}

const tt_release_registration g_error_handler_release(TYPE_ERROR_HANDLER, free_handler_record);
const tt_release_registration g_exit_handler_release(TYPE_EXIT_HANDLER, free_handler_record);

void unlink_object(tt_object_header *object)
{
    if (object->back)
        *object->back = object->next;
    if (object->next)
        object->next->back = object->back;
    object->next = nullptr;
    object->back = nullptr;
}

/* Unlinks a definition from its list, marks it deleted and drops the
 * list's reference. */
void delete_definition(tt_object_header *object)
{
    unlink_object(object);
    object->flags |= OBJECT_DELETED;
    release_reference(object);
}

tt_error_handler_record *find_error_handler(tt_world *world, TC_Error_Handler function)
{
    for (tt_object_header *o = world->error_handlers; o; o = o->next) {
        auto *record = reinterpret_cast<tt_error_handler_record *>(o);
        if (record->function == function)
            return record;
    }
    return nullptr;
}

tt_exit_handler_record *find_exit_handler(tt_world *world, TC_Exit_Handler function)
{
    for (tt_object_header *o = world->exit_handlers; o; o = o->next) {
        auto *record = reinterpret_cast<tt_exit_handler_record *>(o);
        if (record->function == function)
            return record;
    }
    return nullptr;
}

/* The chain of routine names handed to the handlers: the stack from the
 * bottom up, then the current name, less the copy of its own name that a
 * routine pushed before calling the internal routine that reports. Built in
 * `names` (ROUTINE_STACK_SIZE + 1 entries); nothing is written to the
 * context. Answers the count. */
int32_t collect_routine_names(const tt_thread_context *context, const char **names)
{
    if (!context)
        return 0;
    int32_t count = 0;
    for (const char *const *slot = context->routine_names; slot < context->routine_top; ++slot)
        names[count++] = *slot;
    names[count++] = context->routine_name;
    if (count >= 2) {
        const char *top = names[count - 1];
        const char *below = names[count - 2];
        if (top && below && std::strcmp(top, below) == 0)
            --count;
    }
    return count;
}

const char *alert_title(int32_t severity)
{
    switch (severity) {
    case SEVERITY_INFO:
        return " TOLVAR Informational message ";
    case SEVERITY_WARNING:
        return " TOLVAR Warning ";
    case SEVERITY_ERROR:
        return " TOLVAR Error ";
    case SEVERITY_FATAL:
        return " TOLVAR Fatal Error ";
    default:
        return " TOLVAR Unknown Error ";
    }
}

const char *alert_heading_format(int32_t severity)
{
    switch (severity) {
    case SEVERITY_INFO:
        return "Informational message (%d/%d) from TOLVAR routine ";
    case SEVERITY_WARNING:
        return "Warning (%d/%d) from TOLVAR routine ";
    case SEVERITY_ERROR:
        return "Error message (%d/%d) from TOLVAR routine ";
    default:
        return "Fatal Error (%d/%d) from TOLVAR routine ";
    }
}

const char *severity_box_label(int32_t severity)
{
    switch (severity) {
    case SEVERITY_INFO:
        return "Suppress informational messages";
    case SEVERITY_WARNING:
        return "Suppress all warnings";
    default:
        return "Suppress all errors";
    }
}

std::vector<std::string> alert_text(int32_t category, int32_t number, int32_t severity, int32_t line_count,
                                    const char *const *lines, int32_t name_count, const char *const *names)
{
    std::vector<std::string> text;
    if (name_count > 0) {
        char heading[FORMAT_BUFFER_SIZE];
        char first[FORMAT_BUFFER_SIZE];
        format_message(heading, alert_heading_format(severity), category, number, nullptr, nullptr);
        format_message(first, "%s '%s'", 0, 0, heading, names[name_count - 1]);
        text.emplace_back(first);
        for (int32_t i = name_count - 2; i >= 0; --i) {
            char caller[FORMAT_BUFFER_SIZE];
            format_message(caller, "\twhich was called from '%s' -", 0, 0, names[i], nullptr);
            text.emplace_back(caller);
        }
    }
    text.emplace_back("");
    for (int32_t i = 0; i < line_count; ++i)
        text.emplace_back(lines && lines[i] ? lines[i] : "");
    return text;
}

/* Ends the process after a fatal report: the exit handlers run first (they
 * may reset the system, so nothing of it is touched afterwards). The exit
 * code says that the process failed. */
[[noreturn]] void end_process_after_fatal_report()
{
    if (tt_world *world = _TOLVAR)
        world->fatal_exit = -1;
    run_exit_handlers();
    std::fflush(nullptr);
    std::exit(FATAL_EXIT_CODE);
}

} // namespace

/* ---- message filters ---- */

tt_message_filter *find_message_filter(tt_world *world, int32_t severity, int32_t category, int32_t number)
{
    if (!world || !severity_in_range(severity))
        return nullptr;
    for (tt_message_filter *f = world->message_filters[severity]; f; f = f->next)
        if (f->category == category && f->number == number)
            return f;
    return nullptr;
}

tt_message_filter *set_message_filter(tt_world *world, int32_t severity, int32_t category, int32_t number,
                                      int16_t mode)
{
    if (!world || !severity_in_range(severity))
        return nullptr;
    tt_message_filter **cell = &world->message_filters[severity];
    while (*cell && !((*cell)->category == category && (*cell)->number == number))
        cell = &(*cell)->next;
    if (!*cell) {
        auto *entry = static_cast<tt_message_filter *>(pool_alloc_zeroed(sizeof(tt_message_filter)));
        entry->category = category;
        entry->number = number;
        *cell = entry;
    }
    (*cell)->mode = mode;
    (*cell)->state = mode;
    return *cell;
}

void free_message_filters(tt_world *world, int32_t severity)
{
    if (!world || !severity_in_range(severity))
        return;
    tt_message_filter *f = world->message_filters[severity];
    world->message_filters[severity] = nullptr;
    while (f) {
        tt_message_filter *next = f->next;
        pool_free(sizeof(tt_message_filter), f);
        f = next;
    }
}

/* ---- the reporter ---- */

void report_error(int32_t category, int32_t number, int32_t severity, int32_t line_count, const char *const *lines)
{
    tt_world *world = _TOLVAR;
    tt_thread_context *context = current_context();
    if (context) {
        context->error_severity = severity;
        context->error_category = category;
        context->error_number = number;
    }
    // The calling thread's own mask (TC_Define_Thread_Message_Mask) holds
    // over the levels and filters; fatal reports always go on.
    if (severity >= SEVERITY_INFO && severity < SEVERITY_FATAL && (t_thread_message_mask & (1 << severity)))
        return;
    if (line_count < 0 || !lines)
        line_count = 0;

    tt_message_filter *filter = find_message_filter(world, severity, category, number);
    bool shown;
    if (filter)
        shown = filter->state != 0;
    else
        shown = !(world && severity_in_range(severity) && (world->message_mask & (1u << severity)));

    if (shown) {
        const char *names[ROUTINE_STACK_SIZE + 1];
        int32_t name_count = collect_routine_names(context, names);
        if (!world || !world->handlers_defined) {
            default_error_handler(category, number, severity, line_count, lines, name_count, names);
            // A fatal report stops the process even with no handler defined.
            if (severity == SEVERITY_FATAL)
                end_process_after_fatal_report();
            return;
        }
        if (world->error_handlers) {
            // Handlers may define or undefine handlers; they are called from
            // a snapshot of the list.
            std::vector<TC_Error_Handler> handlers;
            for (tt_object_header *o = world->error_handlers; o; o = o->next)
                handlers.push_back(reinterpret_cast<tt_error_handler_record *>(o)->function);
            uint64_t serial = world->serial;
            push_routine_name(context);
            set_routine_name(context, "Defined error handler (callback)");
            push_routine_name(context);
            for (TC_Error_Handler handler : handlers) {
                set_routine_name(context, "Error Handler");
                handler(category, number, severity, line_count, lines, name_count, names);
                if (!_TOLVAR || _TOLVAR->serial != serial)
                    break;
            }
            if (!_TOLVAR || _TOLVAR->serial != serial) {
                // A handler reset the system: nothing of the old one is left.
                if (severity == SEVERITY_FATAL)
                    end_process_after_fatal_report();
                return;
            }
            pop_routine_name(context);
            pop_routine_name(context);
        }
        if (severity >= SEVERITY_WARNING)
            ++world->message_count;
    }

    // "Once" entries: shown (2) becomes never again (0); enabled (1)
    // becomes shown-once (2). Looked up again, as a handler may have
    // changed the lists.
    tt_message_filter *once = find_message_filter(world, severity, category, number);
    if (once && once->mode == FILTER_ONCE) {
        if (once->state == 2)
            once->state = 0;
        else if (once->state == 1)
            once->state = 2;
    }
    if (severity == SEVERITY_FATAL)
        end_process_after_fatal_report();
}

void report_error_line(tt_error_code code, int32_t severity, const char *line)
{
    const char *lines[1] = {line};
    report_error(code.category, code.number, severity, 1, lines);
}

void report_sort_depth_limit()
{
    report_error_line(ERROR_SORT_DEPTH_LIMIT, SEVERITY_WARNING, "Quick sort recursion depth limit reached");
}

void report_color_map_offset(int32_t entries, int32_t offset)
{
    char line[128];
    std::snprintf(line, sizeof line, "The current color map has only %d entries; offset %d was requested.",
                  static_cast<int>(entries), static_cast<int>(offset));
    report_error_line(ERROR_COLOR_MAP_OFFSET, SEVERITY_WARNING, line);
}

void report_memory_exhausted()
{
    if (t_reporting_memory)
        std::_Exit(FATAL_EXIT_CODE);
    t_reporting_memory = true;
    report_error_line(ERROR_MEMORY_EXHAUSTED, SEVERITY_FATAL, "Out of memory: the heap refused a request twice");
    // A fatal report does not return.
    std::_Exit(FATAL_EXIT_CODE);
}

/* ---- the built-in alert ---- */

void default_error_handler(int32_t category, int32_t number, int32_t severity, int32_t line_count,
                           const char *const *lines, int32_t name_count, const char *const *names)
{
    bool expected = false;
    if (!g_alert_active.compare_exchange_strong(expected, true))
        return;
    tt_world *world = _TOLVAR;
    tt_message_filter *filter = find_message_filter(world, severity, category, number);
    bool offer = severity >= SEVERITY_INFO && severity <= SEVERITY_ERROR;
    bool suppress = filter && filter->state == 2;
    bool suppress_severity = false;

    if (world && world->threading_mode != THREADING_NONE) {
        std::string text = "**** Alert From TOLVAR ****\n";
        for (int32_t i = 0; i < line_count; ++i) {
            text += "  -- ";
            text += lines[i] ? lines[i] : "";
            text += '\n';
        }
        platform::debug_output(text);
    } else {
        platform::AlertRequest request;
        request.title = alert_title(severity);
        request.lines = alert_text(category, number, severity, line_count, lines, name_count, names);
        request.offer_check_boxes = offer;
        if (offer) {
            request.suppress_label = "Suppress this message";
            request.suppress_checked = suppress;
            request.severity_label = severity_box_label(severity);
            request.severity_checked = false;
        }
        platform::AlertAnswer answer = platform::show_alert(request);
        if (answer.shown) {
            if (offer) {
                suppress = answer.suppress_checked;
                suppress_severity = answer.severity_checked;
            }
        } else {
            platform::message_box(line_count > 0 && lines[0] ? lines[0] : "", "Alert From TOLVAR",
                                  platform::MessageBoxButtons::OkCancel);
        }
    }

    if (world && offer) {
        // The filter may have changed while the alert was up.
        filter = find_message_filter(world, severity, category, number);
        if (suppress_severity) {
            world->message_mask |= 1u << severity;
            free_message_filters(world, severity);
        } else if (suppress) {
            if (!filter)
                filter = set_message_filter(world, severity, category, number, FILTER_DISABLE);
            filter->state = 0;
        } else if (filter && filter->state == 2) {
            filter->state = 1;
        }
    }
    g_alert_active.store(false);
}

TC_API void TC_Default_Error_Handler(int32_t category, int32_t number, int32_t severity, int32_t line_count,
                                     const char *const *lines, int32_t name_count, const char *const *names)
{
    default_error_handler(category, number, severity, line_count, lines, name_count, names);
}

/* ---- handler definitions ---- */

void TC_Define_Error_Handler(TC_Error_Handler handler)
{
    if (!handler)
        return;
    enter_routine("Define_Error_Handler");
    tt_exclusive_database_section lock;
    tt_world *world = _TOLVAR;
    if (find_error_handler(world, handler))
        return;
    auto *record = reinterpret_cast<tt_error_handler_record *>(
        new_object(sizeof(tt_error_handler_record), TYPE_ERROR_HANDLER, &world->header));
    record->function = handler;
    link_object_at(&world->error_handlers, &record->header);
    world->handlers_defined = -1;
}

void TC_UnDefine_Error_Handler(TC_Error_Handler handler)
{
    if (!handler)
        return;
    enter_routine("UnDefine_Error_Handler");
    tt_world *world = _TOLVAR;
    {
        tt_exclusive_database_section lock;
        if (tt_error_handler_record *record = find_error_handler(world, handler)) {
            delete_definition(&record->header);
            return;
        }
    }
    // A handler that was never defined takes the built-in alert away.
    tt_exclusive_database_section lock;
    if (tt_error_handler_record *record = find_error_handler(world, default_error_handler))
        delete_definition(&record->header);
}

void TC_Define_Exit_Handler(TC_Exit_Handler handler)
{
    enter_routine("Define_Exit_Handler");
    // A null handler could never be called: it is not recorded.
    if (!handler)
        return;
    tt_exclusive_database_section lock;
    tt_world *world = _TOLVAR;
    if (find_exit_handler(world, handler))
        return;
    auto *record = reinterpret_cast<tt_exit_handler_record *>(
        new_object(sizeof(tt_exit_handler_record), TYPE_EXIT_HANDLER, &world->header));
    record->function = handler;
    link_object_at(&world->exit_handlers, &record->header);
}

/* ---- exit handling ---- */

void run_exit_handlers()
{
    tt_world *world = _TOLVAR;
    if (!world)
        return;
    void (*final_exit)(int32_t) = world->fatal_exit ? nullptr : world->final_exit_routine;
    if (world->exit_handlers) {
        tt_thread_context *context = current_context();
        set_routine_name(context, "Exit Handling (internal)");
        world->exit_handling_active = -1;
        // Every handler defined now runs, newest first; each is released
        // from the list before any is called, so that a handler may define
        // or remove handlers (those it defines are not run here).
        std::vector<TC_Exit_Handler> noted;
        while (world->exit_handlers) {
            auto *record = reinterpret_cast<tt_exit_handler_record *>(world->exit_handlers);
            noted.push_back(record->function);
            delete_definition(&record->header);
        }
        const uint64_t serial = world->serial;
        // The calls go in batches of MAX_EXIT_HANDLERS_PER_RUN, each under
        // its own routine-name frame. A handler may reset the system (start-up
        // installs one that does): the old record and its contexts are then
        // gone, and the remaining handlers run without a frame.
        for (size_t first = 0; first < noted.size(); first += MAX_EXIT_HANDLERS_PER_RUN) {
            const size_t end = std::min(noted.size(), first + MAX_EXIT_HANDLERS_PER_RUN);
            const bool framed = _TOLVAR && _TOLVAR->serial == serial;
            if (framed)
                push_routine_name(context);
            for (size_t i = first; i < end; ++i)
                noted[i]();
            if (framed && _TOLVAR && _TOLVAR->serial == serial)
                pop_routine_name(context);
        }
        if (_TOLVAR && _TOLVAR->serial == serial) {
            // More than one batch, or handlers defined meanwhile: reset.
            if (noted.size() > static_cast<size_t>(MAX_EXIT_HANDLERS_PER_RUN) || world->exit_handlers)
                TC_Reset_System();
            if (_TOLVAR && _TOLVAR->serial == serial)
                world->exit_handling_active = 0;
        }
    }
    if (final_exit)
        final_exit(0);
}

TC_API int32_t TC_Define_Thread_Message_Mask(int32_t mask)
{
    const int32_t replaced = t_thread_message_mask;
    t_thread_message_mask = mask & ((1 << SEVERITY_INFO) | (1 << SEVERITY_WARNING) | (1 << SEVERITY_ERROR));
    return replaced;
}
