/*
 * binding_support.h - small helpers the scene binding's files share: text
 * answers of the core taken into growing strings, and the scene-bound
 * toolkit behind a handler's toolkit reference.
 *
 * The core bounds every text answer by its "c string length" option (1 MiB
 * unless set), not by the caller's buffer; so answers of unknown length
 * are taken into a buffer of that size and returned as a std::string.
 */
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "graphics/stream/tsf_types.h"

class HStreamFileToolkit;

namespace binding {

/* Bytes (terminator included) the core may write for one text answer to
 * the calling thread: its own raised bound (String_Length_Raised), else
 * the "c string length" system option. */
size_t core_text_capacity();

/* The core's text answers, whole. */
std::string show_pathname_expansion(char const *pathname);
std::string show_segment(ID_Key key);
std::string show_key_type(ID_Key key);

/* The scene-bound toolkit tk is, or null for a plain toolkit. */
HStreamFileToolkit *scene_toolkit(BStreamFileToolkit &tk);

/* A buffer of at least `capacity` bytes for one text answer of the core.
 * Up to the default bound it is the thread's own, kept between calls and
 * shared by every answer; a larger bound gets `once`, which the caller
 * frees, so that the thread does not keep it. Its bytes are not cleared:
 * pages the core does not write are never touched. */
char *show_buffer(size_t capacity, std::unique_ptr<char[]> &once);

/* Any text answer of the core, whole: show(out) is called with a buffer
 * of core_text_capacity() bytes, which no answer of the core overruns,
 * and the terminated text it leaves is returned. Raise the thread's bound
 * (String_Length_Raised) first to read an answer longer than that. */
template <class F>
std::string show_text(F const &show)
{
    size_t const capacity = core_text_capacity();
    std::unique_ptr<char[]> once;
    char *buffer = show_buffer(capacity, once);
    buffer[0] = '\0';
    buffer[capacity - 1] = '\0';
    show(buffer);
    return std::string(buffer);
}

/* TC_Show_One_System_Option of keyword, whole; "" for a keyword the core
 * does not know, which *known (when given) tells apart from an empty
 * answer. */
std::string show_one_system_option(char const *keyword, bool *known = nullptr);

/* value as the base toolkit's write_float prints it (six significant
 * digits, whatever the process locale). */
std::string float_text(double value);

} // namespace binding
