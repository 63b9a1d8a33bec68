/*
 * manager_library.h - the library's load and unload hooks. Internal to
 * graphics/manager; tests call them to drive a failed start-up.
 */
#pragma once

/* Makes the stream lock. Answers false, and leaves the library not started,
 * when the lock cannot be made: NevraInitAddIn then refuses to start and
 * the stream lock is never recorded as taken. Run once when the library
 * loads. */
bool manager_library_load();

/* Destroys the stream lock. Run once when the library unloads. */
void manager_library_unload();

/* True between a successful load and the unload. */
bool manager_library_started();
