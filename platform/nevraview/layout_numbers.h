/*
 * layout_numbers.h - the numbers of the document layout's user options
 * (docs/document-layout.md): blank-separated decimal numbers in the "C"
 * form, such as a face's plane or a hole's axis ends, read from text that
 * comes with a document. Part of nevraview_document_texts, the texts a
 * session reads from outside (fuzz target fuzz/nevraview).
 */
#pragma once

#include <cstddef>

namespace nevraview {

/* Reads up to `count` numbers from the `length` bytes at text (which need
 * not end in a zero): numbers are separated by blanks, tabs, line ends,
 * commas, double quotes and parentheses; reading stops at the first word
 * that is not a whole finite number within the range of a float, or at a
 * zero byte. Answers how many were read into out (0 for null text or out,
 * or a count below 1); the process locale plays no part. */
int parse_layout_numbers(char const *text, size_t length, float *out, int count);

} // namespace nevraview
