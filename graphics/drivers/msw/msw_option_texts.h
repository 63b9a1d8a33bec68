/*
 * msw_option_texts.h - the texts the GDI driver reads from outside: the
 * DC number of the "output format" driver option and the default printer's
 * profile entry "device,driver,port". Both are checked whole; nothing here
 * touches a device.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/* The number "output format" holds: hexadecimal after "0x" (or "0X"),
 * else decimal, all of the text. Text that is not one whole number that
 * fits 32 bits, and a null text, answer 0 (no DC). */
uint32_t msw_output_format_number(const char *text);

/* Splits a profile entry "device,driver,port" at its first two commas into
 * three fields, each with the blanks around it taken off. False (fields
 * unspecified) when a field is missing or empty; the port field may hold
 * further commas. */
bool msw_split_printer_entry(std::string_view entry, std::string fields[3]);
