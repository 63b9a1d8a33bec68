/*
 * system_options.h - the process-wide settings of the graphics core, set
 * from an option string with TC_Define_System_Options and read back with
 * TC_Show_System_Options and TC_Show_One_System_Option (declared in
 * tolvar.h).
 *
 * The settings live in the system record: message levels and filters,
 * result-string and message limits, the font, driver and metafile
 * directories, the threading mode, the behaviour flags, the video memory
 * limit, the camera near limit and the event checker. The event checker is
 * named, never numeric: only a defined callback name installs one. The
 * option grammar and the entry points live with the option parser
 * (database/system_option_entries.cpp).
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"
#include "runtime/hooks.h"

/* A list of directories (font, driver or metafile), in the order given. */
struct tt_directory_list {
    int32_t count;
    int32_t capacity;
    tt_counted_text *directories;  // count entries, pool texts
};

/* Frees a directory list with its texts; null does nothing. */
void free_directory_list(tt_directory_list *list);

/* Finds a defined callback name: answers its definition record (the
 * caller adds its own reference) and its routine, or null when the name is
 * not defined. Installed by the definitions code; until then no event
 * checker can be named. */
tt_callback_name_lookup set_callback_name_lookup(tt_callback_name_lookup lookup);

/* The name of a callback-name definition record, as the listing prints it;
 * installed with the lookup. */
tt_callback_name_text set_callback_name_text(tt_callback_name_text text);

/* Cuts the string history of every driver of the world's first driver
 * list to `limit` entries; installed by the driver code, which owns the
 * histories. */
tt_history_trimmer set_string_history_trimmer(tt_history_trimmer trimmer);

struct tt_world;

/* Lets go of the event checker: its callback-name record and routine. */
void release_event_checker(tt_world *world);

/* Releases what the system options hold in the system record (the
 * application name, the directory lists, the event checker's name). Used
 * when the system is reset. */
void free_system_options();

/* The bound, terminator included, of the text answers given to the calling
 * thread: its own (TC_Define_Thread_String_Length) when it set one, else
 * the "c string length" system option (1048576 without a system record);
 * at least 2. Every writer of an answer bounds it by this. */
int32_t result_string_length();
