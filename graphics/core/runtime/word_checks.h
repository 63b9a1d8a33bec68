/*
 * word_checks.h - compile-time checks of the lists of named words (the
 * X-macro families of flag bits): every value is a single bit, and no
 * value of a family has two names.
 */
#pragma once

#include <cstddef>

namespace word_checks {

/* True when every value of the array is one bit and no two are equal. */
template <typename T, std::size_t N> constexpr bool single_distinct_bits(const T (&v)[N])
{
    for (std::size_t i = 0; i < N; ++i) {
        if (v[i] == 0 || (v[i] & (v[i] - 1)) != 0)
            return false;
        for (std::size_t j = i + 1; j < N; ++j)
            if (v[i] == v[j])
                return false;
    }
    return true;
}

/* True when no value of the array is a single bit (a set of bits, whose
 * bits have names of their own) and no two are equal. */
template <typename T, std::size_t N> constexpr bool distinct_sets(const T (&v)[N])
{
    for (std::size_t i = 0; i < N; ++i) {
        if ((v[i] & (v[i] - 1)) == 0)
            return false;
        for (std::size_t j = i + 1; j < N; ++j)
            if (v[i] == v[j])
                return false;
    }
    return true;
}

} // namespace word_checks
