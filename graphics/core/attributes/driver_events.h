/*
 * driver_events.h - the drivers' side of the event queue (runtime/events.h
 * holds the queue and its records): taking the next event that is still
 * wanted, TC_Check_For_Events and TC_Flush_All_Events (declared in
 * tolvar.h), bringing each driver's requested event settings into force,
 * and the typed string and history of a driver's keyboard.
 *
 * An event stays wanted while its driver lives and still accepts its kind
 * (keys of its key table, location kinds, string input); button,
 * location and string events hold a reference to their driver, let go
 * when the event is freed.
 */
#pragma once

#include "runtime/object.h"

struct tt_driver;

/* Makes the next wanted event of the queue the current event (releasing
 * the previous current event first) and answers true; events no longer
 * wanted are released on the way. False when the queue ran out. */
bool take_next_event();

/* Brings every driver's requested event settings into force (location
 * kinds and source, keyboard, key table, string input and history),
 * sending the drivers the enabling and disabling requests. A driver not
 * yet started keeps its pending mark and the world's word is set again. */
void apply_driver_event_settings();

/* Ends the string typed at a driver: when it is not empty, differs from
 * the newest history entry and the "string history limit" is above 0, it
 * becomes the newest entry (the oldest dropped when the history holds the
 * limit); then it is emptied, its position is 0 and no entry is being
 * recalled. */
void commit_typed_string(tt_driver *driver);

/* Gives back what a driver's event settings hold (selection targets and
 * echo cursors, through `pending` as release routines do; the own key
 * table, the typed string and its history); called when the driver
 * record is freed. */
void release_driver_input(tt_driver *driver, tt_release_list *pending);
