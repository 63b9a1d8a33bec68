/*
 * system_options.cpp - what the system options keep in the system record
 * (directory lists, the event checker, the hooks the listing reads) and
 * the bound of text answers per thread. The option grammar and its entry
 * points live with the option parser (database/system_option_entries.cpp).
 */
#include "runtime/system_options.h"

#include <utility>

#include "runtime/counted_text.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar_thread_options.h"

void release_event_checker(tt_world *world)
{
    if (world->event_checker_name)
        release_reference(world->event_checker_name);
    world->event_checker_name = nullptr;
    world->event_checker = nullptr;
}

void free_directory_list(tt_directory_list *list)
{
    if (!list)
        return;
    for (int32_t i = 0; i < list->count; ++i)
        free_counted_text(&list->directories[i]);
    if (list->directories)
        pool_free(sizeof(tt_counted_text) * static_cast<size_t>(list->capacity), list->directories);
    pool_free(sizeof(tt_directory_list), list);
}

tt_callback_name_lookup set_callback_name_lookup(tt_callback_name_lookup lookup)
{
    return std::exchange(core_hooks.callback_name_lookup, lookup);
}

tt_callback_name_text set_callback_name_text(tt_callback_name_text text)
{
    return std::exchange(core_hooks.callback_name_text, text);
}

tt_history_trimmer set_string_history_trimmer(tt_history_trimmer trimmer)
{
    return std::exchange(core_hooks.string_history_trimmer, trimmer);
}

void free_system_options()
{
    tt_world *world = _TOLVAR;
    if (!world)
        return;
    free_counted_text(&world->application);
    free_directory_list(world->font_directories);
    free_directory_list(world->driver_directories);
    free_directory_list(world->metafile_directories);
    world->font_directories = world->driver_directories = world->metafile_directories = nullptr;
    release_event_checker(world);
}

namespace {

/* The calling thread's own bound of its text answers; 0: the system's. */
thread_local int32_t t_thread_string_length = 0;

} // namespace

int32_t result_string_length()
{
    if (t_thread_string_length >= 2)
        return t_thread_string_length;
    tt_world *world = _TOLVAR;
    const int32_t length = world ? world->c_string_length : DEFAULT_C_STRING_LENGTH;
    return length < 2 ? 2 : length;
}

TC_API int32_t TC_Define_Thread_String_Length(int32_t length)
{
    const int32_t replaced = t_thread_string_length;
    if (length == 0 || length >= 2)
        t_thread_string_length = length;
    return replaced;
}
