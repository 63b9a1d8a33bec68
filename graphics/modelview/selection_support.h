/*
 * selection_support.h - small helpers the segment and selection routines
 * of HUtility, the selection set and its items share: texts the core writes into a
 * caller's buffer, read into strings of the core's own text bound; key
 * names for segment and condition names; the "C" numeric locale for the
 * numbers written into attribute texts. Internal to the model/view layer.
 */
#pragma once

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <memory>
#include <string>
#include <vector>

#include "tolvar.h"

namespace selection_support {

/* The size of a buffer that holds any text the core writes. */
inline size_t core_text_capacity()
{
    char value[64] = "";
    TC_Show_One_System_Option("c string length", value);
    long n = std::strtol(value, nullptr, 10);
    if (n <= 0)
        return size_t(1) << 20;
    return static_cast<size_t>(n) + 1;
}

template <typename Query> std::string show_text(Query query)
{
    // Not filled: a large buffer costs only the pages the core writes.
    size_t const capacity = core_text_capacity();
    std::unique_ptr<char[]> buffer(new char[capacity]);
    buffer[0] = '\0';
    query(buffer.get());
    buffer[capacity - 1] = '\0';
    return std::string(buffer.get());
}

inline std::string key_type(TC_Key key)
{
    return show_text([key](char *b) { TC_Show_Key_Type(key, b); });
}

inline std::string key_status(TC_Key key)
{
    return show_text([key](char *b) { TC_Show_Key_Status(key, b); });
}

inline std::string segment_name(TC_Key key)
{
    return show_text([key](char *b) { TC_Show_Segment(key, b); });
}

inline bool is_segment(TC_Key key)
{
    return key_type(key) == "segment";
}

/* A key as "%p" prints it: "0x" and the hexadecimal digits of the key
 * widened as a pointer-sized signed value. Key 0 reads "0x0" (glibc's
 * "%p" would print "(nil)", which no segment or condition name may hold). */
inline std::string key_name(long key)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx",
                  static_cast<unsigned long long>(static_cast<uintptr_t>(static_cast<intptr_t>(key))));
    return text;
}

/* The "C" numeric locale on this thread for the holder's lifetime; the
 * locale in force before comes back afterwards. */
class c_numeric_locale {
public:
    c_numeric_locale()
    {
        c_ = newlocale(LC_NUMERIC_MASK, "C", duplocale(uselocale(static_cast<locale_t>(0))));
        if (c_)
            old_ = uselocale(c_);
    }
    ~c_numeric_locale()
    {
        if (c_) {
            uselocale(old_);
            freelocale(c_);
        }
    }
    c_numeric_locale(c_numeric_locale const &) = delete;
    c_numeric_locale &operator=(c_numeric_locale const &) = delete;

private:
    locale_t c_ = static_cast<locale_t>(0);
    locale_t old_ = static_cast<locale_t>(0);
};

/* The keys a contents search of the open segment finds for `filter`. */
inline std::vector<TC_Key> open_segment_contents(char const *filter)
{
    std::vector<TC_Key> keys;
    TC_Begin_Contents_Search(".", filter);
    std::unique_ptr<char[]> type(new char[core_text_capacity()]);
    TC_Key key = -1;
    while (TC_Find_Contents(type.get(), &key))
        keys.push_back(key);
    TC_End_Contents_Search();
    return keys;
}

} // namespace selection_support
