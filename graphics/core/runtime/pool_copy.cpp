/*
 * pool_copy.cpp - copying caller data into the world's memory pool.
 */
#include "runtime/pool_copy.h"

#include <cstring>

#include "runtime/memory_pool.h"

void *pool_copy(const void *source, size_t length)
{
    if (!source || length == 0)
        return nullptr;
    void *copy = pool_alloc(length);
    std::memcpy(copy, source, length);
    return copy;
}
