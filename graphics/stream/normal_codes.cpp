/*
 * normal_codes.cpp - unit normals to and from 8-bit and 10-bit direction
 * codes through the fixed direction tables (normal_tables.cpp).
 *
 * Coding a direction is two arc functions and one table lookup; decoding
 * is one table read. 10-bit codes are packed most significant bit first
 * across bytes, four codes in five bytes.
 */
#include "graphics/stream/normal_codes.h"

#include <cmath>
#include <cstring>

#include "graphics/stream/geometry_messages.h"
#include "graphics/stream/polyhedron.h"
#include "graphics/stream/stream_toolkit.h"

namespace {

// Cells per radian of theta and phi: 32 / pi and 64 / pi.
constexpr float kCells8 = 10.185916f;
constexpr float kCells10 = 20.371832f;
constexpr float kTwoPi = 6.2831855f;

// The cell of an angle already scaled to cells: truncated, a value that
// is not a number counting as 0, limited to limit.
int cell_of(float scaled, int limit)
{
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= static_cast<float>(limit))
        return limit;
    return static_cast<int>(scaled);
}

int64_t code_bytes(int count, int depth)
{
    return (static_cast<int64_t>(count) * depth + 7) / 8;
}

} // namespace

int normal_direction_code(float x, float y, float z, int depth)
{
    if (depth != 8 && depth != 10)
        return -1;
    // Rounding may leave a unit normal's z a hair outside -1..1; a damaged
    // normal (not a number) codes as the cell at theta 0.
    float theta = std::acos(z > 1.0f ? 1.0f : z < -1.0f ? -1.0f : z);
    float phi = 0.0f;
    if (std::fabs(x) >= 0.0001f || std::fabs(y) >= 0.0001f) {
        phi = std::atan2(y, x);
        if (phi < 0.0f)
            phi += kTwoPi;
    }
    if (depth == 8) {
        int column = cell_of(theta * kCells8, 31);
        int row = cell_of(phi * kCells8, 64);
        if (row == 64)
            row = 0;
        return tk_normal_cells_8[row * 32 + column];
    }
    int column = cell_of(theta * kCells10, 63);
    int row = cell_of(phi * kCells10, 128);
    if (row == 128)
        row = 0;
    return tk_normal_cells_10[row * 64 + column];
}

TK_Status repulse_compress_normals(TK_Polyhedron &r, BStreamFileToolkit &tk, int depth)
{
    if (depth != 8 && depth != 10)
        return tk.Error(tk_msg::kRepulseDepth);
    int const count = r.m_pointcount;
    int64_t bytes = code_bytes(count, depth);
    if (bytes > INT32_MAX || r.ensure_workspace(static_cast<int>(bytes)))
        return tk.Error();
    if (r.m_normals != nullptr) {
        for (int i = 0; i < count; ++i) {
            float *n = r.m_normals + 3 * static_cast<size_t>(i);
            float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (length == 0.0f)
                continue;
            float inverse = 1.0f / length;
            n[0] *= inverse;
            n[1] *= inverse;
            n[2] *= inverse;
        }
    }
    auto code_of = [&](int i, int none) {
        if (r.m_normals == nullptr || r.m_vflags == nullptr ||
            (r.m_vflags[i] & TK_Polyhedron::Vertex_Normal) == 0)
            return none;
        float const *n = r.m_normals + 3 * static_cast<size_t>(i);
        return normal_direction_code(n[0], n[1], n[2], depth);
    };
    unsigned char *out = r.m_workspace;
    if (depth == 8) {
        for (int i = 0; i < count; ++i)
            out[i] = static_cast<unsigned char>(code_of(i, TK_Normal_None_8));
    } else {
        std::memset(out, 0, static_cast<size_t>(r.m_workspace_allocated));
        int64_t bit = 0;
        for (int i = 0; i < count; ++i) {
            unsigned int code = static_cast<unsigned int>(code_of(i, TK_Normal_None_10));
            for (int b = 9; b >= 0; --b, ++bit)
                if (code >> b & 1u)
                    out[bit >> 3] |= static_cast<unsigned char>(0x80u >> (bit & 7));
        }
    }
    r.m_workspace_used = static_cast<int>(bytes);
    return TK_Normal;
}

TK_Status repulse_decompress_normals(TK_Polyhedron &r, BStreamFileToolkit &tk, int depth)
{
    if (depth != 8 && depth != 10)
        return tk.Error();
    int const count = r.m_pointcount;
    if (r.m_workspace_used < code_bytes(count, depth) ||
        (count > 0 && r.m_workspace == nullptr))
        return tk.Error(tk_msg::kShortPackedData);
    if (r.set_vertex_normals())
        return tk.Error();
    if (r.m_vflags == nullptr && r.set_vertex_flags())
        return tk.Error();
    unsigned char const *in = r.m_workspace;
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
        int code;
        float const *direction;
        bool none;
        if (depth == 8) {
            code = in[i];
            direction = tk_normal_directions_8[code];
            none = code == TK_Normal_None_8;
        } else {
            // Codes 0..3 of a group of four start 0, 1, 2 and 3 bytes in,
            // at bit 0, 2, 4 and 6 of their first byte.
            int phase = i & 3;
            unsigned int pair = static_cast<unsigned int>(in[at]) << 8 | in[at + 1];
            code = static_cast<int>(pair >> (6 - 2 * phase) & 0x3FFu);
            at += phase == 3 ? 2 : 1;
            direction = tk_normal_directions_10[code];
            none = code == TK_Normal_None_10;
        }
        std::memcpy(r.m_normals + 3 * static_cast<size_t>(i), direction, 3 * sizeof(float));
        if (!none) {
            r.m_vflags[i] |= TK_Polyhedron::Vertex_Normal;
            ++r.m_normalcount;
        }
    }
    return TK_Normal;
}
