/*
 * HSharedKey.h - a view's record of keys shared with the viewer: a map
 * from a key to its shared identifier and one back. The viewer makes and
 * fills the maps; the record owns them once they are there.
 */
#pragma once

#include <cstdint>
#include <unordered_map>

#include "tolvar.h"

struct TOLVAR_EXPORT HSharedKey {
    HSharedKey() = default;
    ~HSharedKey()
    {
        delete m_key_to_id;
        delete m_id_to_key;
    }
    HSharedKey(HSharedKey const &) = delete;
    HSharedKey &operator=(HSharedKey const &) = delete;

    int32_t m_reserved = 0;
    std::unordered_map<TC_Key, int64_t> *m_key_to_id = nullptr;
    std::unordered_map<int64_t, TC_Key> *m_id_to_key = nullptr;
};
