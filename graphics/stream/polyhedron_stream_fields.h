/*
 * polyhedron_stream_fields.h - field helpers shared by the attribute
 * streams of TK_Polyhedron: compact counts and indices, the angle-pair form
 * of normals, the fixed boxes the quantised streams use, the resumable
 * step macros, the element index lists and a temporary
 * array owner shared by the two stream files.
 *
 * Internal to the stream toolkit (polyhedron_streams.cpp and
 * polyhedron_face_streams.cpp).
 */
#pragma once

#include <cmath>
#include <cstring>

#include "graphics/stream/bit_packing.h"
#include "graphics/stream/geometry_messages.h"
#include "graphics/stream/opcode_handler.h"
#include "graphics/stream/stream_toolkit.h"

/* The typed field I/O of the handler base, reachable from the stream
 * helpers; it holds no record and is never installed. Every call moves a
 * whole field or answers TK_Pending. */
class Stream_Fields : public BBaseOpcodeHandler {
public:
    Stream_Fields() : BBaseOpcodeHandler(0) {}
    using BBaseOpcodeHandler::GetData;
    using BBaseOpcodeHandler::PutData;
    TK_Status Read(BStreamFileToolkit &) override { return TK_Error; }
    TK_Status Write(BStreamFileToolkit &) override { return TK_Error; }

    /* Bytes of a count or element index for an element total: 1 below
     * 256, 2 below 65536, else 4. */
    static int compact_width(int total) { return total < 256 ? 1 : total < 65536 ? 2 : 4; }

    /* Writes value in the compact width of total. */
    TK_Status put_compact(BStreamFileToolkit &tk, int value, int total)
    {
        switch (compact_width(total)) {
        case 1: {
            unsigned char b = static_cast<unsigned char>(value);
            return PutData(tk, b);
        }
        case 2: {
            unsigned short s = static_cast<unsigned short>(value);
            return PutData(tk, s);
        }
        default:
            return PutData(tk, value);
        }
    }
    /* Reads a value in the compact width of total (unsigned for one and two
     * bytes). */
    TK_Status get_compact(BStreamFileToolkit &tk, int &value, int total)
    {
        TK_Status status = TK_Normal;
        switch (compact_width(total)) {
        case 1: {
            unsigned char b = 0;
            if ((status = GetData(tk, b)) == TK_Normal)
                value = b;
            return status;
        }
        case 2: {
            unsigned short s = 0;
            if ((status = GetData(tk, s)) == TK_Normal)
                value = s;
            return status;
        }
        default:
            return GetData(tk, value);
        }
    }
    /* Reads an element count in the compact width of total; a count
     * outside 0..total is refused with message (count keeps what was
     * read). */
    TK_Status get_count(BStreamFileToolkit &tk, int &count, int total, char const *message)
    {
        TK_Status status = get_compact(tk, count, total);
        if (status != TK_Normal)
            return status;
        if (count < 0 || count > total)
            return tk.Error(message);
        return TK_Normal;
    }
    /* The byte length of a stream's data block: read from the stream when
     * packed (a negative one is refused), else width bytes for each of
     * count elements. */
    TK_Status get_block_length(BStreamFileToolkit &tk, bool packed, int width, int count,
                               int &length)
    {
        if (!packed) {
            length = width * count;
            return TK_Normal;
        }
        TK_Status status = GetData(tk, length);
        if (status != TK_Normal)
            return status;
        if (length < 0)
            return tk.Error(tk_msg::kShortPackedData);
        return TK_Normal;
    }
};

/* Fixed ranges of the quantised streams: minimum of each component, then
 * maximum. */
inline constexpr float kNormalBox[6] = {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr float kColorBox[6] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
inline constexpr float kAnglePi = 3.14159265358979323846f;
inline constexpr float kAngleBox[4] = {-kAnglePi, 0.0f, kAnglePi, kAnglePi};

/* Converts count normals (3 floats each) to angle pairs (theta, phi) in
 * place: pair i lands in floats 2i and 2i + 1. theta = atan2(z, x), or 0
 * when x and z both lie within 0.00001 of zero; phi = acos(y) with y held
 * to -1..1. With flags, an element without the bit becomes (0, 0). */
inline void normals_to_angles(float *values, int count, unsigned int const *flags = nullptr,
                              unsigned int bit = 0)
{
    for (int i = 0; i < count; ++i) {
        float x = values[3 * i], y = values[3 * i + 1], z = values[3 * i + 2];
        float theta = 0.0f, phi = 0.0f;
        if (flags == nullptr || (flags[i] & bit) != 0) {
            if (x > 0.00001f || x < -0.00001f || z > 0.00001f || z < -0.00001f)
                theta = std::atan2(z, x);
            if (!(y >= -1.0f)) // NaN as well
                y = -1.0f;
            if (y > 1.0f)
                y = 1.0f;
            phi = std::acos(y);
        }
        values[2 * i] = theta;
        values[2 * i + 1] = phi;
    }
}

/* One angle pair back to a direction: s = sin(phi) in single precision,
 * (cos(theta) s, cos(phi), sin(theta) s). */
inline void angle_to_normal(float theta, float phi, float *out)
{
    float s = std::sin(phi);
    out[0] = std::cos(theta) * s;
    out[1] = std::cos(phi);
    out[2] = std::sin(theta) * s;
}

/* Expands count angle pairs (floats 2i, 2i + 1) to normals (3i .. 3i + 2)
 * in place, last element first. With flags, an element without the bit
 * becomes (0, 0, 0). */
inline void angles_to_normals(float *values, int count, unsigned int const *flags = nullptr,
                              unsigned int bit = 0)
{
    for (int i = count - 1; i >= 0; --i) {
        float theta = values[2 * i], phi = values[2 * i + 1];
        if (flags != nullptr && (flags[i] & bit) == 0) {
            values[3 * i] = values[3 * i + 1] = values[3 * i + 2] = 0.0f;
            continue;
        }
        angle_to_normal(theta, phi, values + 3 * i);
    }
}

/* Bits per quantised component for a depth: held to 1..31. */
inline int clamp_bits(int bits)
{
    return bits < 1 ? 1 : bits > 31 ? 31 : bits;
}

/* The steps of a stream's resumable switch (a TK_Status status and the
 * record's m_substage in scope). A step runs expr, stops on anything but
 * TK_Normal, else moves on; TK_STEP_IF runs expr only when cond holds.
 * Including files #undef them at their end. */
#define TK_STEP(n, expr)                                                                    \
    case n:                                                                                 \
        if ((status = (expr)) != TK_Normal)                                                 \
            return status;                                                                  \
        m_substage = (n) + 1;                                                               \
        [[fallthrough]]
// The last step of a stream: nothing follows it inside the switch.
#define TK_LAST(n, expr)                                                                    \
    case n:                                                                                 \
        if ((status = (expr)) != TK_Normal)                                                 \
            return status
#define TK_STEP_IF(n, cond, expr)                                                           \
    case n:                                                                                 \
        if ((cond) && (status = (expr)) != TK_Normal)                                       \
            return status;                                                                  \
        m_substage = (n) + 1;                                                               \
        [[fallthrough]]

/* Elements among total whose flag has bit; 0 without flags. */
inline int flagged_count(unsigned int const *flags, int total, unsigned int bit)
{
    int n = 0;
    if (flags != nullptr)
        for (int i = 0; i < total; ++i)
            if (flags[i] & bit)
                ++n;
    return n;
}

/* Writes the index of every element whose flag has bit, in increasing
 * order, from element progress on, in the compact width of total;
 * progress returns to 0 when done. */
inline TK_Status write_index_list(Stream_Fields &io, BStreamFileToolkit &tk, int &progress, int total,
                                  unsigned int const *flags, unsigned int bit)
{
    if (flags != nullptr)
        for (; progress < total; ++progress)
            if (flags[progress] & bit) {
                TK_Status status = io.put_compact(tk, progress, total);
                if (status != TK_Normal)
                    return status;
            }
    progress = 0;
    return TK_Normal;
}

/* Reads count compact indices (progress counts those read), each checked
 * against total (message on one outside it) and marking its element with
 * bit; progress returns to 0 when done. */
inline TK_Status read_index_list(Stream_Fields &io, BStreamFileToolkit &tk, int &progress, int count,
                                 int total, unsigned int *flags, unsigned int bit, char const *message)
{
    while (progress < count) {
        int index = 0;
        TK_Status status = io.get_compact(tk, index, total);
        if (status != TK_Normal)
            return status;
        if (index < 0 || index >= total)
            return tk.Error(message);
        flags[index] |= bit;
        ++progress;
    }
    progress = 0;
    return TK_Normal;
}

/* Copies count decoded tuples (src_width floats each) to the elements
 * whose flag has bit, in increasing element order, dst_width floats per
 * element (the narrower width is copied). */
inline void place_tuples(float *dst, int dst_width, float const *src, int src_width, int count,
                         int total, unsigned int const *flags, unsigned int bit)
{
    int width = dst_width < src_width ? dst_width : src_width;
    int k = 0;
    for (int i = 0; i < total && k < count; ++i)
        if (flags[i] & bit) {
            std::memcpy(dst + static_cast<size_t>(i) * dst_width,
                        src + static_cast<size_t>(k) * src_width, sizeof(float) * width);
            ++k;
        }
}

/* Quantises the colour triples of a stream into workspace (used gets its
 * byte count): packed at bits per component from the packed version on,
 * else one byte per component. With sparse, only the elements whose flag
 * has bit are taken, and nothing without flags; otherwise all total. */
inline TK_Status quantize_colors(BStreamFileToolkit &tk, bool packed, bool sparse, int total,
                                 float const *colors, unsigned int const *flags, unsigned int bit,
                                 int bits, int *allocated, int *used, unsigned char **workspace)
{
    if (!sparse && packed)
        return quantize_and_pack_floats(kColorBox, tk, total, 3, colors, bits, nullptr, allocated,
                                        used, workspace);
    if (!sparse)
        return quantize_bytes_3d(kColorBox, tk, total, colors, nullptr, 0, nullptr, allocated, used,
                                 workspace);
    if (flags == nullptr)
        return TK_Normal;
    if (packed)
        return quantize_and_pack_floats(kColorBox, tk, total, 3, colors, flags, bit, bits, nullptr,
                                        allocated, used, workspace);
    return quantize_bytes_3d(kColorBox, tk, total, colors, flags, bit, nullptr, allocated, used,
                             workspace);
}

/* Owns a decoded temporary array (new[]). */
struct Float_Array {
    float *p = nullptr;
    ~Float_Array() { delete[] p; }
};
