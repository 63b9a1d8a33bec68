/*
 * shell_codec.cpp - the shared pieces of the shell connectivity codec (see
 * shell_codec_support.h): memory records, escape codes, quantisation,
 * prediction and the scheme-2 vertex walk.
 */
#include "graphics/stream/shell_codec_support.h"

#include <cmath>
#include <cstdlib>

namespace shell_codec {

namespace {

void *default_allocate(size_t size, void *) { return std::malloc(size); }
void default_free(void *memory, void *) { std::free(memory); }
void default_third(void *) {}

const int residual_widths[] = {2, 6, 10, 14, 18, 22, 26, 31, 32};
const int count_widths[] = {16, 31, 32};

} // namespace

const ladder RESIDUAL_LADDER = {residual_widths, 9};
const ladder POINT_RESIDUAL_LADDER = {residual_widths, 8};
const ladder COUNT_LADDER = {count_widths, 3};

shell_codec_hooks complete_hooks(shell_codec_hooks const *given)
{
    shell_codec_hooks hooks;
    if (given)
        hooks = *given;
    if (!hooks.allocate)
        hooks.allocate = default_allocate;
    if (!hooks.release)
        hooks.release = default_free;
    if (!hooks.third)
        hooks.third = default_third;
    return hooks;
}

codec_memory *begin_call(shell_codec_hooks const &hooks)
{
    auto *memory = static_cast<codec_memory *>(hooks.allocate(sizeof(codec_memory), hooks.user));
    if (memory)
        memory->hooks = hooks;
    return memory;
}

void end_call(codec_memory *memory)
{
    if (!memory)
        return;
    shell_codec_hooks hooks = memory->hooks;
    hooks.third(hooks.user);
    hooks.release(memory, hooks.user);
}

void escape_code_put(bit_writer &stream, ladder const &widths, int64_t value)
{
    for (int i = 0; i < widths.count; ++i) {
        int width = widths.widths[i];
        int64_t half = half_of(width);
        if (value >= -half && value <= half) {
            stream.put(static_cast<uint32_t>(value + half), width);
            return;
        }
        if (i + 1 == widths.count)
            break;
        stream.put(field_mask(width), width);
    }
    stream.ok = false;
}

int64_t escape_code_get(bit_reader &stream, ladder const &widths)
{
    for (int i = 0; i < widths.count; ++i) {
        int width = widths.widths[i];
        uint32_t field = stream.get(width);
        if (!stream.ok)
            return 0;
        if (field == field_mask(width)) {
            if (i + 1 < widths.count)
                continue;
            // All ones at the last width: more than any value it may hold.
            stream.ok = false;
            return 0;
        }
        return static_cast<int64_t>(field) - half_of(width);
    }
    stream.ok = false;
    return 0;
}

void predict_vertex(int32_t const *triple, uint32_t const *values, uint32_t *predicted)
{
    int32_t a = triple[0], b = triple[1], c = triple[2];
    for (int k = 0; k < 3; ++k) {
        uint32_t p;
        if (a < 0)
            p = b >= 0 ? values[3 * b + k] : (c >= 0 ? values[3 * c + k] : 0);
        else if (b < 0 || c < 0)
            p = values[3 * a + k];
        else
            p = values[3 * a + k] + values[3 * b + k] - values[3 * c + k];
        predicted[k] = p;
    }
}

uint32_t quantize_float(float v, float minimum, float maximum, int bits)
{
    if (maximum == minimum)
        return 0;
    float scale = static_cast<float>(static_cast<double>(field_mask(bits))) / (maximum - minimum);
    float q = (v - minimum) * scale + 0.5f;
    if (!(q > 0.0f))
        return 0;
    if (q >= static_cast<float>(field_mask(bits)))
        return field_mask(bits);
    return static_cast<uint32_t>(q);
}

uint32_t quantize_double(float v, float minimum, float maximum, int bits)
{
    if (maximum == minimum)
        return 0;
    double scale = static_cast<double>(field_mask(bits)) / (double{maximum} - double{minimum});
    double q = (double{v} - double{minimum}) * scale + 0.5;
    if (!(q > 0.0))
        return 0;
    if (q >= static_cast<double>(field_mask(bits)))
        return field_mask(bits);
    return static_cast<uint32_t>(q);
}

float dequantize_float(uint32_t q, float minimum, float maximum, int bits)
{
    uint32_t top = field_mask(bits);
    if (q >= top)
        return maximum;
    return minimum + static_cast<float>(q) * (maximum - minimum) / static_cast<float>(top);
}

float dequantize_double(uint32_t q, float minimum, float maximum, int bits)
{
    uint32_t top = field_mask(bits);
    if (q >= top)
        return maximum;
    return static_cast<float>(double{minimum} +
                              static_cast<double>(q) * (double{maximum} - double{minimum}) /
                                  static_cast<double>(top));
}

uint32_t quantize_normal(float v, int bits)
{
    float top = static_cast<float>(static_cast<double>(field_mask(bits)));
    float q = (v + 1.0f) * top / 2.0f + 0.5f;
    if (!(q > 0.0f))
        return 0;
    if (q >= top)
        return field_mask(bits);
    return static_cast<uint32_t>(q);
}

float dequantize_normal(uint32_t q, int bits)
{
    uint32_t top = field_mask(bits);
    if (q >= top)
        return 1.0f;
    return static_cast<float>(q) * 2.0f / static_cast<float>(top) - 1.0f;
}

bool vertex_walk(codec_memory const *memory, int32_t const *corner_vertex, int32_t const *twin,
                 int64_t corner_count, int32_t vertex_count, work_array<walk_event> &events)
{
    work_array<uint8_t> visited(memory);
    work_array<int32_t> stack(memory);
    if (!visited.resize(vertex_count, 0) || !events.reserve(vertex_count))
        return false;
    auto valid_twin = [&](int32_t c) { return c >= 0 && c < corner_count; };
    for (int64_t c = 0; c < corner_count; ++c) {
        int32_t v = corner_vertex[c];
        if (v == DUMMY)
            continue;
        if (v < 0 || v >= vertex_count)
            return false;
        if (visited[v])
            continue;
        int32_t base = static_cast<int32_t>(c - c % 3);
        for (int k = 0; k < 3; ++k) {
            int32_t cc = base + static_cast<int32_t>((c % 3 + k) % 3);
            int32_t u = corner_vertex[cc];
            if (u < 0 || u >= vertex_count)
                return false;
            if (!visited[u]) {
                visited[u] = 1;
                if (!events.push({u, NONE, NONE, NONE}))
                    return false;
            }
        }
        for (int k = 0; k < 3; ++k) {
            int32_t cc = base + static_cast<int32_t>((c % 3 + k) % 3);
            if (valid_twin(twin[cc]) && !stack.push(cc))
                return false;
        }
        while (stack.size() > 0) {
            int32_t e = stack.pop();
            int32_t f = twin[e];
            if (!valid_twin(f))
                continue;
            int32_t third = corner_vertex[prev_corner(f)];
            if (third == DUMMY)
                continue;
            if (third < 0 || third >= vertex_count)
                return false;
            if (visited[third])
                continue;
            int32_t u = corner_vertex[e], w = corner_vertex[next_corner(e)],
                    far = corner_vertex[prev_corner(e)];
            if (u < 0 || u >= vertex_count || w < 0 || w >= vertex_count || far < 0 ||
                far >= vertex_count)
                return false;
            visited[third] = 1;
            if (!events.push({third, u, w, far}))
                return false;
            int32_t n1 = next_corner(f), n2 = prev_corner(f);
            if (valid_twin(twin[n1]) && !stack.push(n1))
                return false;
            if (valid_twin(twin[n2]) && !stack.push(n2))
                return false;
        }
    }
    return true;
}

} // namespace shell_codec
