/*
 * system_option_guard.cpp - the guards over the calling thread's settings
 * of the core (Errors_Off, String_Length_Raised), and the shared text
 * helpers of binding_support.h that read the core's option answers into
 * growing strings and print numbers without the locale.
 */
#include "graphics/stream/binding/system_option_guard.h"

#include "graphics/stream/binding/binding_support.h"
#include "graphics/stream/opcode_handler.h"
#include "tolvar.h"
#include "tolvar_thread_options.h"

namespace binding {

namespace {

/* The bit of error reports in a thread's message mask. */
constexpr int32_t kErrorReports = 1 << 2;

/* The bound the guards of this thread set last (0: none). The core keeps
 * its own copy; this one lets core_text_capacity size its buffers. */
thread_local int32_t t_string_length = 0;

} // namespace

std::string show_one_system_option(char const *keyword, bool *known)
{
    // An unknown keyword leaves the answer untouched: a marker byte that
    // no answer starts with tells the two apart.
    bool answered = false;
    std::string text = show_text([keyword, &answered](char *out) {
        out[0] = '\x01';
        out[1] = '\0';
        TC_Show_One_System_Option(keyword, out);
        answered = out[0] != '\x01';
    });
    if (!answered)
        text.clear();
    if (known != nullptr)
        *known = answered;
    return text;
}

std::string float_text(double value)
{
    char text[64] = {};
    BBaseOpcodeHandler::write_float(text, value);
    return text;
}

Errors_Off::Errors_Off()
{
    m_saved = TC_Define_Thread_Message_Mask(0);
    TC_Define_Thread_Message_Mask(m_saved | kErrorReports);
}

Errors_Off::~Errors_Off() { TC_Define_Thread_Message_Mask(m_saved); }

String_Length_Raised::String_Length_Raised(int32_t length)
{
    m_saved = TC_Define_Thread_String_Length(length);
    t_string_length = length;
}

String_Length_Raised::~String_Length_Raised() { restore(); }

void String_Length_Raised::restore()
{
    if (m_restored)
        return;
    m_restored = true;
    TC_Define_Thread_String_Length(m_saved);
    t_string_length = m_saved;
}

int32_t thread_string_length() { return t_string_length; }

} // namespace binding
