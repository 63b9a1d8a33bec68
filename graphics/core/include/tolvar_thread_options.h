/*
 * tolvar_thread_options.h - settings of the calling thread alone, part of
 * the public C interface of the graphics core (tolvar.h).
 *
 * The system options (TC_Define_System_Options) hold for the whole
 * process: a library that calls the core on behalf of its caller and needs
 * other settings for a while (no error reports while it tries texts that
 * may be refused, longer text answers) must not change them, or every
 * other thread would see the change, and one thread's restoring would undo
 * another's setting. The settings here hold for the calling thread only,
 * over the system options of the same kind; each thread starts without
 * any, and they outlive a reset of the system. Each entry answers the
 * setting it replaces, so that a caller can put it back; neither needs the
 * system started nor reports anything.
 */
#pragma once

#include "tolvar.h"

/* Reports of the severities whose bit (1 << severity: 0 informational,
 * 1 warning, 2 error) is set in `mask` are not shown when they arise on the
 * calling thread: no error handler or alert is called and the message
 * count does not grow, whatever the message levels and filters of the
 * system options say; the report is still recorded as the thread's last
 * error. Fatal reports (bit 3) are always shown, and end the process. */
TC_API int32_t TC_Define_Thread_Message_Mask(int32_t mask);

/* The bound, terminator included, of the text answers given to the calling
 * thread, in place of the "c string length" system option; 0 returns the
 * thread to the system option, and other values below 2 are ignored
 * (nothing changes and the current setting is answered). Answers the
 * setting it replaces (0 when the thread followed the system option). */
TC_API int32_t TC_Define_Thread_String_Length(int32_t length);
