/*
 * system_option_guard.h - scope guards over settings of the core that a
 * handler needs for one call: the calling thread's error reports held
 * back (Errors_Off) and a raised bound of its text answers
 * (String_Length_Raised). Each takes the setting when it is made and puts
 * the former one back when it goes, on every path out of the scope,
 * returns and failures included.
 *
 * The handlers switch the core's error reports off while they try texts
 * that may be rejected (colour names), and raise the core's text bound
 * while they read answers longer than it. Readers and writers of streams
 * run on many threads at once: the guards change the settings of the
 * calling thread only (tolvar_thread_options.h), never the system options,
 * which other threads read and would see change, or have undone by
 * another thread's restoring.
 */
#pragma once

#include <cstdint>
#include <string>

namespace binding {

/* The calling thread's error reports (severity 2) are not shown for the
 * guard's scope; reports of other threads are. */
class Errors_Off {
public:
    Errors_Off();
    ~Errors_Off();
    Errors_Off(Errors_Off const &) = delete;
    Errors_Off &operator=(Errors_Off const &) = delete;

private:
    int32_t m_saved; // the thread's message mask before
};

/* The calling thread's text answers are bounded by `length` (terminator
 * included) instead of the "c string length" system option, until the
 * guard goes or restore() is called; core_text_capacity follows it. */
class String_Length_Raised {
public:
    explicit String_Length_Raised(int32_t length);
    /* Puts the former bound back unless restore() already did. */
    ~String_Length_Raised();
    String_Length_Raised(String_Length_Raised const &) = delete;
    String_Length_Raised &operator=(String_Length_Raised const &) = delete;

    /* Puts the former bound back now; later calls and the destructor do
     * nothing more. */
    void restore();

private:
    int32_t m_saved; // the thread's own bound before (0: the system's)
    bool m_restored = false;
};

/* The bound the handlers raise to when they read answers of unknown
 * length (16 MiB). */
constexpr int32_t kRaisedStringLength = 16777216;

/* The calling thread's own bound of text answers as the guards set it, or
 * 0 when the thread follows the "c string length" system option. */
int32_t thread_string_length();

} // namespace binding
