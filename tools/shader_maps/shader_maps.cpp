// shader_maps: writes the material shaders' maps as small DDS files, the
// same bytes on every run.
//
//   shader_maps <folder>          the maps under <folder> (the installed
//                                 "images/shaders" folder): diffuse/<name>,
//                                 bump/<name> for the built-in material
//                                 names, and environment/factory.dds,
//                                 kitchen.dds and striplights.dds
//   shader_maps --seeds <folder>  small DDS files of every kind the loader
//                                 reads, the seeds of its fuzz target
//
// Diffuse and normal maps are 16 x 16 BGR with their mip chain down to
// 1 x 1; the environments are cube maps of 16 x 16 BGR faces, each face
// one colour (so that a picture of the background can be checked against
// the face it shows).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/named_files.h"
#include "runtime/version.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put32(Bytes &out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

struct header {
    uint32_t width, height, depth = 0, mips = 0;
    uint32_t pf_flags = 0x40, fourcc = 0, bits = 24;
    uint32_t caps2 = 0;
};

uint32_t fourcc(const char *c)
{
    return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
           uint32_t(uint8_t(c[3])) << 24;
}

Bytes dds(const header &h, const Bytes &payload)
{
    Bytes out(128, 0);
    std::memcpy(out.data(), "DDS ", 4);
    put32(out, 4, 124);
    put32(out, 8, 0x1007 | (h.mips ? 0x20000 : 0));  // caps, height, width, pixel format (, mip count)
    put32(out, 4 + 8, h.height);
    put32(out, 4 + 12, h.width);
    put32(out, 4 + 20, h.depth);
    put32(out, 4 + 24, h.mips);
    put32(out, 4 + 72, 32);
    put32(out, 4 + 76, h.pf_flags);
    put32(out, 4 + 80, h.fourcc);
    put32(out, 4 + 84, h.bits);
    if (h.pf_flags == 0x40 || h.pf_flags == 0x41) {
        put32(out, 4 + 88, 0xFF0000);
        put32(out, 4 + 92, 0x00FF00);
        put32(out, 4 + 96, 0x0000FF);
        put32(out, 4 + 100, h.pf_flags == 0x41 ? 0xFF000000u : 0);
    }
    put32(out, 4 + 104, 0x1000 | (h.mips ? 0x400008 : 0) | (h.caps2 ? 0x8 : 0));
    put32(out, 4 + 108, h.caps2);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

bool write(const std::filesystem::path &path, const Bytes &bytes)
{
    std::filesystem::create_directories(path.parent_path());
    FILE *f = std::fopen(path.string().c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

/* FNV-1a of a name: the seed of its map's pattern. */
uint32_t name_hash(const std::string &name)
{
    uint32_t h = 2166136261u;
    for (char c : name)
        h = (h ^ uint8_t(c)) * 16777619u;
    return h;
}

/* A 16 x 16 BGR level and its chain, each level the 2 x 2 mean of the one
 * above. */
Bytes chain_of(Bytes level, uint32_t side)
{
    Bytes out = level;
    while (side > 1) {
        const uint32_t half = side / 2;
        Bytes next(size_t(half) * half * 3);
        for (uint32_t y = 0; y < half; ++y)
            for (uint32_t x = 0; x < half; ++x)
                for (uint32_t c = 0; c < 3; ++c) {
                    uint32_t sum = 0;
                    for (uint32_t k = 0; k < 4; ++k)
                        sum += level[((2 * y + k / 2) * side + 2 * x + k % 2) * 3 + c];
                    next[(y * half + x) * 3 + c] = uint8_t(sum / 4);
                }
        out.insert(out.end(), next.begin(), next.end());
        level = std::move(next);
        side = half;
    }
    return out;
}

constexpr uint32_t SIDE = 16, LEVELS = 5;

Bytes diffuse_map(const std::string &name)
{
    uint32_t state = name_hash(name);
    const uint8_t base[3] = {uint8_t(96 + (state & 127)), uint8_t(96 + (state >> 8 & 127)),
                             uint8_t(96 + (state >> 16 & 127))};
    Bytes level(SIDE * SIDE * 3);
    for (uint32_t i = 0; i < SIDE * SIDE; ++i) {
        state = state * 1664525u + 1013904223u;
        const int grain = int(state >> 27) - 16;  // -16 .. 15
        for (int c = 0; c < 3; ++c)
            level[i * 3 + size_t(c)] = uint8_t(base[c] + grain);
    }
    return dds({SIDE, SIDE, 0, LEVELS}, chain_of(level, SIDE));
}

Bytes normal_map(const std::string &name)
{
    uint32_t state = name_hash(name);
    Bytes level(SIDE * SIDE * 3);
    for (uint32_t i = 0; i < SIDE * SIDE; ++i) {
        state = state * 1664525u + 1013904223u;
        level[i * 3 + 0] = 255;                                   // blue: z
        level[i * 3 + 1] = uint8_t(128 + int(state >> 28) - 8);   // green: y
        level[i * 3 + 2] = uint8_t(128 + int(state >> 24 & 15) - 8);  // red: x
    }
    return dds({SIDE, SIDE, 0, LEVELS}, chain_of(level, SIDE));
}

/* Six faces of one colour each, BGR, in the file's order +X .. -Z. */
Bytes environment(const uint8_t colors[6][3])
{
    Bytes payload;
    for (int f = 0; f < 6; ++f)
        for (uint32_t i = 0; i < SIDE * SIDE; ++i)
            payload.insert(payload.end(), {colors[f][2], colors[f][1], colors[f][0]});
    return dds({SIDE, SIDE, 0, 0, 0x40, 0, 24, 0x200 | 0xFC00}, payload);
}

constexpr uint8_t FACTORY[6][3] = {{200, 60, 40}, {40, 200, 60}, {220, 220, 200}, {60, 50, 40}, {40, 60, 200}, {200, 200, 40}};
constexpr uint8_t KITCHEN[6][3] = {{250, 230, 200}, {230, 250, 200}, {255, 255, 255}, {120, 90, 60}, {200, 230, 250}, {250, 200, 230}};
constexpr uint8_t STRIPLIGHTS[6][3] = {{30, 30, 30}, {30, 30, 30}, {255, 255, 255}, {10, 10, 10}, {30, 30, 30}, {30, 30, 30}};

int write_maps(const std::filesystem::path &folder)
{
    bool ok = true;
    int32_t count = 0;
    const char *const *diffuse = diffuse_texture_names(&count);
    for (int32_t i = 0; i < count; ++i)
        ok = write(folder / "diffuse" / diffuse[i], diffuse_map(diffuse[i])) && ok;
    const char *const *normal = normal_texture_names(&count);
    for (int32_t i = 0; i < count; ++i)
        ok = write(folder / "bump" / normal[i], normal_map(normal[i])) && ok;
    ok = write(folder / "environment" / "factory.dds", environment(FACTORY)) && ok;
    ok = write(folder / "environment" / "kitchen.dds", environment(KITCHEN)) && ok;
    ok = write(folder / "environment" / "striplights.dds", environment(STRIPLIGHTS)) && ok;
    return ok ? 0 : 1;
}

Bytes counting(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 37 + 11);
    return b;
}

int write_seeds(const std::filesystem::path &folder)
{
    bool ok = true;
    ok = write(folder / "rgb24_3x2.dds", dds({3, 2}, counting(18))) && ok;
    ok = write(folder / "bgra32_4x4_mips.dds", dds({4, 4, 0, 3, 0x41, 0, 32}, counting(4 * (16 + 4 + 1)))) && ok;
    ok = write(folder / "dxt1_8x8_mips.dds", dds({8, 8, 0, 4, 0x4, fourcc("DXT1"), 0}, counting(8 * (4 + 1 + 1 + 1)))) && ok;
    ok = write(folder / "dxt3_4x4.dds", dds({4, 4, 0, 0, 0x4, fourcc("DXT3"), 0}, counting(16))) && ok;
    ok = write(folder / "dxt5_4x8.dds", dds({4, 8, 0, 0, 0x4, fourcc("DXT5"), 0}, counting(32))) && ok;
    ok = write(folder / "luminance_5x3.dds", dds({5, 3, 0, 0, 0x20000, 0, 8}, counting(15))) && ok;
    ok = write(folder / "cube_4x4_mips.dds", dds({4, 4, 0, 2, 0x40, 0, 24, 0x200 | 0xFC00}, counting(6 * 3 * (16 + 4)))) && ok;
    ok = write(folder / "volume_2x2x2.dds", dds({2, 2, 2, 0, 0x40, 0, 32, 0x200000}, counting(32))) && ok;
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // A write past a file-size limit fails as a write, never kills the tool.
    platform::files::ignore_file_size_signal();
    if (argc == 3 && std::strcmp(argv[1], "--seeds") == 0)
        return write_seeds(argv[2]);
    if (argc == 2)
        return write_maps(argv[1]);
    std::fprintf(stderr, "usage: shader_maps <folder> | shader_maps --seeds <folder>\n");
    return 2;
}
