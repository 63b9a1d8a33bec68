/*
 * EString_locale.h - the fixed locale that EString formats, scans and maps
 * case in, whatever the process locale (internal to the manager).
 */
#pragma once

#include <locale.h>

namespace estring_detail {

/* The "C.UTF-8" locale (the "C" locale where that is not installed):
 * C-locale numbers, UTF-8 multibyte text, Unicode case mapping. Made once,
 * never freed; never null. */
locale_t fixed_locale();

/* Makes the fixed locale the calling thread's locale for the scope and
 * restores the one in force before. */
class FixedLocaleScope {
public:
    FixedLocaleScope() : mOld(uselocale(fixed_locale())) {}
    ~FixedLocaleScope()
    {
        if (mOld)
            uselocale(mOld);
    }
    FixedLocaleScope(FixedLocaleScope const &) = delete;
    FixedLocaleScope &operator=(FixedLocaleScope const &) = delete;

private:
    locale_t mOld;
};

} // namespace estring_detail
