/*
 * c_locale_text.h - formatting and scanning numbers in the "C" numeric
 * locale whatever the process locale is (the thread's locale in force
 * before is put back afterwards). Internal to the model/view layer.
 */
#pragma once

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <locale.h>

namespace modelview_text {

/* Runs `action` with the thread's numeric locale set to "C". */
template <typename Action>
auto in_c_locale(Action &&action)
{
    static locale_t const c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    locale_t const before = c_locale ? uselocale(c_locale) : static_cast<locale_t>(0);
    struct restore {
        locale_t before;
        ~restore()
        {
            if (before)
                uselocale(before);
        }
    } guard{before};
    return action();
}

/* snprintf in the "C" numeric locale. */
inline int format_c(char *out, size_t size, char const *format, ...)
{
    va_list args;
    va_start(args, format);
    int const n = in_c_locale([&] { return std::vsnprintf(out, size, format, args); });
    va_end(args);
    return n;
}

/* sscanf in the "C" numeric locale; answers the number of fields read. */
inline int scan_c(char const *text, char const *format, ...)
{
    va_list args;
    va_start(args, format);
    int const n = in_c_locale([&] { return std::vsscanf(text, format, args); });
    va_end(args);
    return n;
}

} // namespace modelview_text
