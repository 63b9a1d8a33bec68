// Helpers of the strip tests: shells made in an open segment, and the
// triangles of a strip chain read back with their orientation and faces.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "geometry/shell.h"
#include "geometry_fixture.h"

struct StripTriangle {
    int32_t a, b, c;   // in the strip's orientation
    int32_t face;      // from the set's face numbers, -1 without
};

/* The triangles of one set: a strip's odd triangles with their first two
 * vertices swapped, a fan's around its first vertex. */
inline std::vector<StripTriangle> set_triangles(const tt_tristrip *set)
{
    std::vector<StripTriangle> out;
    for (int32_t s = 0, at = 0; s < set->strip_count; ++s) {
        bool fan = set->lengths[s] < 0;
        int32_t n = fan ? -set->lengths[s] : set->lengths[s];
        const int32_t *v = set->vertex_indices + at;
        for (int32_t p = 2; p < n; ++p) {
            int32_t face = set->face_numbers ? set->face_numbers[at + p] : -1;
            if (fan)
                out.push_back({v[0], v[p - 1], v[p], face});
            else if (p % 2 == 0)
                out.push_back({v[p - 2], v[p - 1], v[p], face});
            else
                out.push_back({v[p - 1], v[p - 2], v[p], face});
        }
        at += n;
    }
    return out;
}

inline std::vector<StripTriangle> chain_triangles(const tt_tristrip *chain)
{
    std::vector<StripTriangle> out;
    for (; chain; chain = chain->next) {
        auto t = set_triangles(chain);
        out.insert(out.end(), t.begin(), t.end());
    }
    return out;
}

inline int chain_length(const tt_tristrip *chain)
{
    int n = 0;
    for (; chain; chain = chain->next)
        ++n;
    return n;
}

/* True when (a, b, c) and (x, y, z) are the same triangle turned the same
 * way. */
inline bool same_turn(std::array<int32_t, 3> t, std::array<int32_t, 3> u)
{
    for (int k = 0; k < 3; ++k)
        if (t[0] == u[k] && t[1] == u[(k + 1) % 3] && t[2] == u[(k + 2) % 3])
            return true;
    return false;
}

class StripTest : public GeometryTest {
protected:
    void SetUp() override
    {
        GeometryTest::SetUp();
        open_clean("/strips");
    }
    tt_shell *shell(const std::vector<float> &p, const std::vector<int32_t> &faces)
    {
        return item<tt_shell>(TC_KInsert_Shell(static_cast<int32_t>(p.size() / 3), p.data(),
                                               static_cast<int32_t>(faces.size()), faces.data()));
    }
    tt_shell *strip_shell(const std::vector<float> &p, const std::vector<int32_t> &strips,
                          const std::vector<int32_t> &faces = {})
    {
        return item<tt_shell>(TC_KInsert_Shell_By_Tristrips(static_cast<int32_t>(p.size() / 3), p.data(),
                                                            static_cast<int32_t>(strips.size()), strips.data(),
                                                            faces.empty() ? nullptr : faces.data()));
    }
    /* Face colours on a shell: face f gets colours[f] (r, g, b). */
    static void color_faces(tt_shell *s, const std::vector<std::array<float, 3>> &colors);
};

#include "geometry/shell_attributes.h"
#include "database/geometry_words.h"

inline void StripTest::color_faces(tt_shell *s, const std::vector<std::array<float, 3>> &colors)
{
    shell_face_attributes_prepare(s, FACE_COLOR);
    for (size_t f = 0; f < colors.size(); ++f) {
        s->face.flags[f] |= FACE_COLOR;
        for (int k = 0; k < 3; ++k)
            s->face.colors[3 * f + k] = colors[f][k];
    }
    s->face.color_count = static_cast<int32_t>(colors.size());
}

/* An FNV-1a fingerprint of strip chains, byte by byte: every set's
 * attributes, lengths, vertices and face numbers. The golden strips are
 * recorded as these. */
struct Fingerprint {
    uint64_t h = 1469598103934665603ull;
    void mix(uint32_t v)
    {
        for (int k = 0; k < 4; ++k)
            h = (h ^ ((v >> (8 * k)) & 0xFF)) * 1099511628211ull;
    }
    void mix_float(float f)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        mix(bits);
    }
    void chain(const tt_tristrip *set)
    {
        for (; set; set = set->next) {
            mix(0xABCD0001u);
            mix(static_cast<uint32_t>(set->strip_count));
            mix(static_cast<uint32_t>(set->vertex_entry_count));
            mix(set->face_flags);
            mix(static_cast<uint32_t>(set->region));
            mix(set->pattern);
            mix_float(set->color_index);
            for (float c : set->color)
                mix_float(c);
            for (int32_t s = 0; s < set->strip_count; ++s)
                mix(static_cast<uint32_t>(set->lengths[s]));
            for (int32_t k = 0; k < set->vertex_entry_count; ++k) {
                mix(static_cast<uint32_t>(set->vertex_indices[k]));
                mix(static_cast<uint32_t>(set->face_numbers[k]));
            }
        }
    }
};

/* The fingerprint of one chain. */
inline uint64_t fingerprint(const tt_tristrip *set)
{
    Fingerprint f;
    f.chain(set);
    return f.h;
}
