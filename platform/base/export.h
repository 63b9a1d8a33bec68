/*
 * export.h - symbol visibility for the project's shared libraries.
 *
 * Every library is built with hidden visibility; only declarations marked
 * with one of these macros are exported from the shared object that holds
 * them. All deliverables share one runtime and one heap, so exported classes
 * may cross library boundaries by value.
 */
#pragma once

#define PLATFORM_EXPORT __attribute__((visibility("default")))
#define TOLVAR_EXPORT   __attribute__((visibility("default")))
#define REDLINE_EXPORT  __attribute__((visibility("default")))
#define MDREADER_EXPORT __attribute__((visibility("default")))
