/*
 * c_locale_scope.h - the "C" locale for a scope, so that the add-in's
 * stored texts print and read numbers alike whatever the thread's locale.
 */
#pragma once

#include <locale.h>

/* Makes the "C" locale the calling thread's locale while it lives and then
 * restores the one in force before. The locale is made once and kept. */
class CLocaleScope {
public:
    CLocaleScope()
    {
        static locale_t const c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        mOld = c_locale ? uselocale(c_locale) : static_cast<locale_t>(0);
    }
    ~CLocaleScope()
    {
        if (mOld)
            uselocale(mOld);
    }
    CLocaleScope(CLocaleScope const &) = delete;
    CLocaleScope &operator=(CLocaleScope const &) = delete;

private:
    locale_t mOld;
};
