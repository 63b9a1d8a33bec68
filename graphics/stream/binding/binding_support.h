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
#include <string>

#include "graphics/stream/tsf_types.h"

class HStreamFileToolkit;

namespace binding {

/* Bytes (terminator included) the core may write for one text answer. */
size_t core_text_capacity();

/* The core's text answers, whole. */
std::string show_pathname_expansion(char const *pathname);
std::string show_segment(ID_Key key);
std::string show_key_type(ID_Key key);

/* The scene-bound toolkit tk is, or null for a plain toolkit. */
HStreamFileToolkit *scene_toolkit(BStreamFileToolkit &tk);

} // namespace binding
