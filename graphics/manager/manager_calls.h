/*
 * manager_calls.h - what the manager's operations share: the guard of a
 * plain call, the manager that holds a bracket, and the sizes and buffers
 * of text results. Internal to graphics/manager.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/manager/NevraTolvarManager.h"

/* True when the calling thread has a ViewerThreadContext in the viewer
 * application the library was given. */
bool manager_thread_has_context();

/* The manager whose Lock opens a bracket on the calling thread: the
 * thread's own manager, or `self` when its context holds none; null on a
 * thread without a context (the bracket is then not opened). */
ITolvarManager *manager_for_bracket(ITolvarManager *self);

/* The guard of a plain call: on a thread with a context it takes the call
 * lock through the manager and leaves it when the guard ends, also when an
 * exception passes; on a thread without one it takes nothing and reads
 * false, and the operation returns its fallback. */
class ManagerCallGuard {
public:
    explicit ManagerCallGuard(ITolvarManager *manager)
        : manager_(manager_thread_has_context() ? manager : nullptr)
    {
        if (manager_)
            manager_->Lock();
    }
    ~ManagerCallGuard()
    {
        if (manager_)
            manager_->UnLock();
    }
    ManagerCallGuard(const ManagerCallGuard &) = delete;
    ManagerCallGuard &operator=(const ManagerCallGuard &) = delete;
    explicit operator bool() const { return manager_ != nullptr; }

private:
    ITolvarManager *manager_;
};

/* The smallest text result buffer, in bytes without the terminator. */
constexpr int kMinimumTextResult = 4096;

/* The buffer of a kind word (the type name TC_Find_Contents or
 * TC_Show_Key_Type writes, the status word of TC_Show_Key_Status), in bytes
 * without the terminator: the words come from the core's own tables and
 * are a few dozen bytes at most, so a search, or a wrapper checking its
 * segment's key before every operation, does not size a buffer from the
 * core's text limit for every call. */
constexpr int kKindWordResult = 256;

/* The size of a text result buffer: the core's current "c string length"
 * (which bounds every text it writes), never below kMinimumTextResult. */
int text_buffer_length();

/* The size of a user-option result buffer for an option list of `length`
 * bytes: length + 1, never below kMinimumTextResult. */
int user_options_buffer_length(int32_t length);

/* The buffer the core writes one text result into: room for `size` bytes
 * and the terminator, holding the result string's text until the core
 * writes (so a call that writes nothing leaves it as it was), and terminated
 * at its end, so the core never writes past it and the text read back ends
 * there. The room comes from the calling thread's own buffers, kept from
 * call to call up to the default text limit, so that an answer does not
 * take and touch a fresh block of a megabyte for every call; a larger room
 * is taken for the call alone. Results of one call, or of a call made while
 * another's result is held, each take a buffer of their own. Commit makes
 * what the core wrote the string's text. False (data() null) when no buffer
 * could be had: the string is then left as it was. */
class TextResult {
public:
    TextResult(EString &result, int size);
    ~TextResult();
    TextResult(const TextResult &) = delete;
    TextResult &operator=(const TextResult &) = delete;
    explicit operator bool() const { return data_ != nullptr; }
    char *data() const { return data_; }
    void Commit();

private:
    EString &result_;
    char *data_ = nullptr;
    size_t size_ = 0;
    bool pooled_ = false;
};
