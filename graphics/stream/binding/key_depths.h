/*
 * key_depths.h - the depths of a read's segments by key: a table of (key,
 * depth) cells with open addressing (linear probing), doubled before it
 * is half full. A read records one depth for every segment it opens, so a
 * node per entry, as a chained table makes, would be the biggest cost of
 * the record; here an entry is 8 bytes in one array. Key -1 marks an empty
 * cell and is never stored.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/stream/tsf_types.h"

class Key_Depths {
public:
    /* The depth recorded for key, or null. */
    int const *find(ID_Key key) const
    {
        if (key == -1 || m_cells.empty())
            return nullptr;
        size_t const mask = m_cells.size() - 1;
        for (size_t i = first_cell(key); ; i = (i + 1) & mask) {
            Cell const &cell = m_cells[i];
            if (cell.key == key)
                return &cell.depth;
            if (cell.key == -1)
                return nullptr;
        }
    }
    /* Records (or replaces) the depth of key; -1 is ignored. */
    void set(ID_Key key, int depth)
    {
        if (key == -1)
            return;
        if (2 * (m_count + 1) > m_cells.size())
            grow();
        size_t const mask = m_cells.size() - 1;
        for (size_t i = first_cell(key); ; i = (i + 1) & mask) {
            Cell &cell = m_cells[i];
            if (cell.key == key) {
                cell.depth = depth;
                return;
            }
            if (cell.key == -1) {
                cell = Cell{key, depth};
                ++m_count;
                return;
            }
        }
    }
    void clear()
    {
        m_cells.clear();
        m_cells.shrink_to_fit();
        m_count = 0;
    }
    size_t size() const { return m_count; }

private:
    struct Cell {
        ID_Key key;
        int depth;
    };
    static constexpr size_t kFirstCells = 64;
    static constexpr unsigned kRunBits = 4;

    /* Keys given in a row differ in their low bits. A multiplicative hash
     * of the key without its low kRunBits spreads groups of 2^kRunBits
     * keys over the table from its top bits, and a group's keys take
     * neighbouring cells by those bits: a read that records its keys in
     * order touches a few cache lines per group, not one per key, however
     * large the table (a large read's table is larger than any cache),
     * while keys of any pattern still spread, a group holding at most
     * 2^kRunBits of them. */
    size_t first_cell(ID_Key key) const
    {
        uint32_t const bits = static_cast<uint32_t>(key);
        uint64_t const h = static_cast<uint64_t>(bits >> kRunBits) * 0x9E3779B97F4A7C15ull;
        int const group_bits = m_bits > static_cast<int>(kRunBits) ? m_bits - static_cast<int>(kRunBits) : 0;
        size_t const group = group_bits > 0 ? static_cast<size_t>(h >> (64 - group_bits)) : 0;
        return ((group << kRunBits) | (bits & ((1u << kRunBits) - 1))) & (m_cells.size() - 1);
    }
    void grow()
    {
        std::vector<Cell> old;
        old.swap(m_cells);
        size_t const cells = old.empty() ? kFirstCells : old.size() * 2;
        m_bits = 0;
        while ((size_t{1} << m_bits) < cells)
            ++m_bits;
        m_cells.assign(cells, Cell{-1, 0});
        m_count = 0;
        for (Cell const &cell : old)
            if (cell.key != -1)
                set(cell.key, cell.depth);
    }

    std::vector<Cell> m_cells;
    size_t m_count = 0;
    int m_bits = 0;
};
