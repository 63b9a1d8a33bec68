/*
 * pool_copy.h - copying caller data into the world's memory pool.
 */
#pragma once

#include <cstddef>

/* A new pool block holding a copy of `length` bytes at `source`; null when
 * the length is 0 or the source is null. Freed with pool_free(length, p). */
void *pool_copy(const void *source, size_t length);
