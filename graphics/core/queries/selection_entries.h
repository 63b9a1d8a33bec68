/*
 * selection_entries.h - the selection entry points' internal side (the
 * entries themselves are in tolvar.h): the display a selection without a
 * display name runs on, and the init of the event queue's selection
 * hooks.
 */
#pragma once

#include <cstdint>

struct tt_driver;

/* The first display, in the world's driver list and then in its list of
 * isolated drivers, that is started and active; null when none is. */
tt_driver *find_first_started_display();

/* Fills the intermediate-mode interface's selection slots (codes 24 to 29
 * reach the selection walk and the hit list through them) and the event
 * hooks: a queued selection event is wanted while its
 * drivers live (the locater's accepting selections) and hits remain after
 * those whose item was deleted are dropped from its front; it interrupts
 * an update when it has hits and its kind is a button press or release. */
void init_selection();

/* The internal key of the current hit's item, written when the item is
 * live; nothing without a current selection event. */
void show_selection_internal_key(int32_t *key);
