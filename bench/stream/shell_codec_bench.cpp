// shell_codec_bench.cpp - speed of the shell connectivity codec against two
// open-source peers on the same triangles in the same run.
//
// Shells (bench/stream/bench_meshes.h): the bench sphere grid in order, the
// same grid with points and triangles shuffled (a fixed seed), and an
// irregular mesh (the in-order grid with a fifth of its edges flipped, then
// shuffled), each at about 20k, 300k and 1M triangles.
//
// Per shell and size, in each direction:
//   - ours: compress_shell_connectivity / decompress_shell_connectivity with
//     the points at the default 11 bits an axis (the way the shell record
//     calls it);
//   - draco: edgebreaker encode and decode of the same triangles with the
//     positions quantised to 11 bits (speed options 5, 5: the default);
//   - meshopt: vertex-cache reorder plus index buffer encode, and the index
//     buffer decode (connectivity only).
// Both directions are also set side by side like for like:
//   - connectivity alone: ours on a block without points
//     ("ours_connectivity": the encode given no points, the decode of the
//     block it wrote) against meshopt's index codec above;
//   - connectivity with points: ours as above against meshopt's index codec
//     plus its vertex codec over the same points quantised to 11 bits an
//     axis ("meshopt_vertex"). Its encode starts, as ours does, from the
//     float points: the box, the quantisation, the vertex-cache reorder,
//     the fetch reorder of the points (ours gives the order it put the
//     points in) and both encoders; its decode gives the points back as
//     floats, as ours does. Draco encodes and decodes its positions too.
// Counters: "Mtri/s", millions of triangles per second; "kept MB", the
// working memory the codec keeps between calls after ours. When the run
// ends, a line per shell, size and direction gives the median speeds and
// the ratios with points (ours / draco, ours / meshopt index plus vertex
// codec: the median of the ratios of the i-th repetitions), a line per
// shell, size and direction the connectivity alone (ours / meshopt index
// codec), a line per shell and direction the spread of our speed from 20k
// to 1M triangles, and the FNV-1a hash of our block and of our decoded
// face list (fixed for a given codec). Run with --benchmark_repetitions=5
// for paired figures.
#include <benchmark/benchmark.h>

#include <draco/compression/decode.h>
#include <draco/compression/encode.h>
#include <draco/mesh/mesh.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/stream/bench_meshes.h"
#include "graphics/stream/shell_codec.h"

namespace {

enum Kind { IN_ORDER = 0, SHUFFLED = 1, IRREGULAR = 2 };
char const *const KIND_NAMES[] = {"in_order", "shuffled", "irregular"};
const int SIDES[] = {101, 388, 709}; // 20,000, 299,538 and 1,002,528 triangles
char const *const SIZE_NAMES[] = {"20k", "300k", "1M"};

bench_shell const &shell_of(int kind, int size)
{
    static std::map<int, std::unique_ptr<bench_shell>> cache;
    auto &slot = cache[kind * 8 + size];
    if (!slot) {
        int n = SIDES[size];
        slot = std::make_unique<bench_shell>(
            kind == IN_ORDER   ? bench_meshes::sphere_grid_in_order(n)
            : kind == SHUFFLED ? make_sphere_grid(n)
                               : bench_meshes::irregular_shell(n));
    }
    return *slot;
}

uint64_t fnv1a(void const *data, size_t n)
{
    uint64_t h = 14695981039346656037ull;
    auto const *p = static_cast<unsigned char const *>(data);
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

/* Seconds per call of every run, by benchmark, and the hashes of our
 * output, printed as ratio lines when the run ends. The library runs a
 * benchmark with fewer iterations first to find how many to time; those
 * runs are not reported, and the ratio lines leave them out as well: the
 * reported runs are the ones of the most iterations (every repetition
 * takes the count the first one found). */
struct report {
    std::map<std::string, std::vector<std::pair<int64_t, double>>> runs;
    std::map<std::string, int64_t> triangles;
    std::map<std::string, uint64_t> hashes;

    static std::string key(char const *direction, int kind, int size, char const *who)
    {
        return std::string(direction) + " " + KIND_NAMES[kind] + " " + SIZE_NAMES[size] + " " + who;
    }
    static double median(std::vector<double> v)
    {
        if (v.empty())
            return 0;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
    /* Seconds per call of each reported repetition of a benchmark, in
     * order. */
    std::vector<double> repetitions(std::string const &k) const
    {
        std::vector<double> seconds;
        auto found = runs.find(k);
        if (found == runs.end())
            return seconds;
        int64_t most = 0;
        for (auto const &run : found->second)
            most = std::max(most, run.first);
        for (auto const &run : found->second)
            if (run.first == most)
                seconds.push_back(run.second);
        return seconds;
    }
    /* The median over repetitions of the ratio of a's speed to b's in the
     * same repetition (the i-th run of each). */
    double paired_ratio(std::string const &a, std::string const &b) const
    {
        std::vector<double> const x = repetitions(a), y = repetitions(b);
        std::vector<double> ratios;
        for (size_t i = 0; i < x.size() && i < y.size(); ++i)
            ratios.push_back((static_cast<double>(triangles.at(a)) / x[i]) /
                             (static_cast<double>(triangles.at(b)) / y[i]));
        return median(ratios);
    }
    double median_rate(std::string const &k) const
    {
        std::vector<double> const seconds = repetitions(k);
        if (seconds.empty())
            return 0;
        return static_cast<double>(triangles.at(k)) / median(seconds) / 1e6;
    }
    ~report()
    {
        if (runs.empty())
            return;
        std::printf("\nshell codec: median M triangles/s over repetitions; ratios are medians of the "
                    "ratios within each repetition\n");
        for (char const *direction : {"encode", "decode"})
            for (int kind = 0; kind < 3; ++kind) {
                for (int size = 0; size < 3; ++size) {
                    // Ours with points beside draco and beside meshopt's
                    // index and vertex codecs together, which carry points
                    // too.
                    std::string const ours_key = key(direction, kind, size, "ours");
                    std::string const draco_key = key(direction, kind, size, "draco");
                    std::string const meshopt_key = key(direction, kind, size, "meshopt_vertex");
                    double const ours = median_rate(ours_key);
                    if (ours == 0)
                        continue;
                    std::printf("ratio %s %-9s %-4s with points: ours %8.2f  draco %8.2f  meshopt index+vertex "
                                "%8.2f  ours/draco %6.2f  ours/meshopt %6.3f",
                                direction, KIND_NAMES[kind], SIZE_NAMES[size], ours, median_rate(draco_key),
                                median_rate(meshopt_key), paired_ratio(ours_key, draco_key),
                                paired_ratio(ours_key, meshopt_key));
                    auto h = hashes.find(ours_key);
                    if (h != hashes.end())
                        std::printf("  hash %016" PRIx64, h->second);
                    std::printf("\n");
                    // Connectivity alone beside meshopt's index codec.
                    std::string const alone = key(direction, kind, size, "ours_connectivity");
                    std::string const index = key(direction, kind, size, "meshopt");
                    if (median_rate(alone) > 0)
                        std::printf("ratio %s %-9s %-4s connectivity alone: ours %8.2f  meshopt index %8.2f  "
                                    "ours/meshopt %6.3f\n",
                                    direction, KIND_NAMES[kind], SIZE_NAMES[size], median_rate(alone),
                                    median_rate(index), paired_ratio(alone, index));
                }
                double spread = paired_ratio(key(direction, kind, 0, "ours"), key(direction, kind, 2, "ours"));
                if (spread > 0)
                    std::printf("spread %s %-9s ours M tri/s at 20k / at 1M = %.2f\n", direction,
                                KIND_NAMES[kind], spread);
            }
    }
} the_report;

/* Times the loop body per iteration, records it and sets the counter. The
 * body runs once untimed first, for every peer alike: a benchmark run
 * starts with fresh output arrays (ours: the block and vertex order sized
 * to the worst case, tens of megabytes at 1M triangles), and a run of a
 * few iterations would otherwise time their first touch in its first
 * iteration only, a cost the 20k runs spread over hundreds. */
template <typename Body>
void timed(benchmark::State &state, std::string const &k, int64_t triangles, Body body)
{
    double total = 0;
    int64_t calls = 0;
    body();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        body();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++calls;
    }
    if (calls > 0) {
        the_report.runs[k].emplace_back(calls, total / static_cast<double>(calls));
        the_report.triangles[k] = triangles;
    }
    state.counters["Mtri/s"] = benchmark::Counter(static_cast<double>(triangles * calls) / 1e6,
                                                  benchmark::Counter::kIsRate);
}

/* Our block of a shell (built once per shell). */
struct our_block {
    std::vector<unsigned char> bytes;
    int point_count = 0;
};

bool encode_ours(bench_shell const &s, std::vector<unsigned char> &block, std::vector<int> &order,
                 int &length, bool with_points = true)
{
    shell_codec_options options;
    int bound = 0;
    if (!shell_connectivity_size_bound(&options, static_cast<int>(s.faces.size()), &bound,
                                       s.point_count, s.faces.data(), nullptr))
        return false;
    block.resize(static_cast<size_t>(bound));
    order.resize(static_cast<size_t>(s.point_count));
    length = bound;
    int vertex_count = 0;
    return compress_shell_connectivity(s.point_count, with_points ? s.points.data() : nullptr, nullptr,
                                       static_cast<int>(s.faces.size()), s.faces.data(), &length,
                                       block.data(), &vertex_count, order.data(),
                                       &options) == SHELL_CODEC_READY;
}

our_block const &block_of(int kind, int size, bool with_points = true)
{
    static std::map<int, our_block> cache;
    int const slot = kind * 8 + size + (with_points ? 0 : 64);
    auto found = cache.find(slot);
    if (found != cache.end())
        return found->second;
    our_block b;
    std::vector<int> order;
    int length = 0;
    if (encode_ours(shell_of(kind, size), b.bytes, order, length, with_points))
        b.bytes.resize(static_cast<size_t>(length));
    else
        b.bytes.clear();
    return cache[slot] = std::move(b);
}

void ours_encode(benchmark::State &state, int kind, int size, bool with_points)
{
    bench_shell const &s = shell_of(kind, size);
    char const *const who = with_points ? "ours" : "ours_connectivity";
    std::vector<unsigned char> block;
    std::vector<int> order;
    int length = 0;
    bool ok = true;
    timed(state, report::key("encode", kind, size, who), s.triangle_count,
          [&] { ok = encode_ours(s, block, order, length, with_points) && ok; });
    if (!ok) {
        state.SkipWithError("compression refused the shell");
        return;
    }
    the_report.hashes[report::key("encode", kind, size, who)] = fnv1a(block.data(), static_cast<size_t>(length));
    state.counters["bytes/tri"] = static_cast<double>(length) / s.triangle_count;
    state.counters["kept MB"] = static_cast<double>(shell_codec_working_memory()) / 1e6;
}

void BM_OursEncode(benchmark::State &state, int kind, int size) { ours_encode(state, kind, size, true); }
void BM_OursConnectivityEncode(benchmark::State &state, int kind, int size) { ours_encode(state, kind, size, false); }

void ours_decode(benchmark::State &state, int kind, int size, bool with_points)
{
    bench_shell const &s = shell_of(kind, size);
    our_block const &b = block_of(kind, size, with_points);
    char const *const who = with_points ? "ours" : "ours_connectivity";
    shell_block_header h;
    if (b.bytes.empty() ||
        !shell_block_read_header(b.bytes.data(), static_cast<int>(b.bytes.size()), INT32_MAX / 4, &h)) {
        state.SkipWithError("no block");
        return;
    }
    if (with_points != (h.points_length > 0)) {
        state.SkipWithError(with_points ? "the block holds no points" : "the block holds points");
        return;
    }
    std::vector<float> points(3 * static_cast<size_t>(h.point_count));
    std::vector<int> faces(4 * static_cast<size_t>(h.operation_count));
    int face_length = 0, point_count = 0;
    bool strips = false, ok = true;
    timed(state, report::key("decode", kind, size, who), s.triangle_count, [&] {
        face_length = static_cast<int>(faces.size());
        ok = decompress_shell_connectivity(b.bytes.data(), static_cast<int>(b.bytes.size()), &point_count,
                                           with_points ? points.data() : nullptr, nullptr, &strips,
                                           &face_length, faces.data(), nullptr) == 1 &&
             ok;
    });
    if (!ok) {
        state.SkipWithError("decompression failed");
        return;
    }
    the_report.hashes[report::key("decode", kind, size, who)] =
        fnv1a(faces.data(), static_cast<size_t>(face_length) * sizeof(int));
    state.counters["kept MB"] = static_cast<double>(shell_codec_working_memory()) / 1e6;
}

void BM_OursDecode(benchmark::State &state, int kind, int size) { ours_decode(state, kind, size, true); }
void BM_OursConnectivityDecode(benchmark::State &state, int kind, int size) { ours_decode(state, kind, size, false); }

std::unique_ptr<draco::Mesh> draco_mesh(bench_shell const &s)
{
    auto mesh = std::make_unique<draco::Mesh>();
    mesh->set_num_points(static_cast<uint32_t>(s.point_count));
    draco::GeometryAttribute position;
    position.Init(draco::GeometryAttribute::POSITION, nullptr, 3, draco::DT_FLOAT32, false,
                  3 * sizeof(float), 0);
    int id = mesh->AddAttribute(position, true, static_cast<uint32_t>(s.point_count));
    draco::PointAttribute *attribute = mesh->attribute(id);
    for (int32_t i = 0; i < s.point_count; ++i)
        attribute->SetAttributeValue(draco::AttributeValueIndex(static_cast<uint32_t>(i)),
                                     &s.points[3 * static_cast<size_t>(i)]);
    mesh->SetNumFaces(static_cast<size_t>(s.triangle_count));
    for (int32_t t = 0; t < s.triangle_count; ++t) {
        draco::Mesh::Face face;
        for (int k = 0; k < 3; ++k)
            face[k] = draco::PointIndex(static_cast<uint32_t>(s.faces[4 * static_cast<size_t>(t) + 1 + k]));
        mesh->SetFace(draco::FaceIndex(static_cast<uint32_t>(t)), face);
    }
    return mesh;
}

bool draco_encode(draco::Mesh const &mesh, draco::EncoderBuffer &out)
{
    draco::Encoder encoder;
    encoder.SetAttributeQuantization(draco::GeometryAttribute::POSITION, 11);
    encoder.SetSpeedOptions(5, 5);
    encoder.SetEncodingMethod(draco::MESH_EDGEBREAKER_ENCODING);
    return encoder.EncodeMeshToBuffer(mesh, &out).ok();
}

void BM_DracoEncode(benchmark::State &state, int kind, int size)
{
    bench_shell const &s = shell_of(kind, size);
    std::unique_ptr<draco::Mesh> mesh = draco_mesh(s);
    bool ok = true;
    size_t bytes = 0;
    timed(state, report::key("encode", kind, size, "draco"), s.triangle_count, [&] {
        draco::EncoderBuffer out;
        ok = draco_encode(*mesh, out) && ok;
        bytes = out.size();
    });
    if (!ok)
        state.SkipWithError("draco refused the mesh");
    state.counters["bytes/tri"] = static_cast<double>(bytes) / s.triangle_count;
}

void BM_DracoDecode(benchmark::State &state, int kind, int size)
{
    bench_shell const &s = shell_of(kind, size);
    draco::EncoderBuffer encoded;
    if (!draco_encode(*draco_mesh(s), encoded)) {
        state.SkipWithError("draco refused the mesh");
        return;
    }
    bool ok = true;
    timed(state, report::key("decode", kind, size, "draco"), s.triangle_count, [&] {
        draco::DecoderBuffer in;
        in.Init(encoded.data(), encoded.size());
        draco::Decoder decoder;
        auto mesh = decoder.DecodeMeshFromBuffer(&in);
        ok = mesh.ok() && ok;
        benchmark::DoNotOptimize(mesh);
    });
    if (!ok)
        state.SkipWithError("draco decode failed");
}

void BM_MeshoptEncode(benchmark::State &state, int kind, int size)
{
    bench_shell const &s = shell_of(kind, size);
    std::vector<unsigned> indices(3 * static_cast<size_t>(s.triangle_count)), ordered(indices.size());
    for (size_t t = 0; t < static_cast<size_t>(s.triangle_count); ++t)
        for (size_t k = 0; k < 3; ++k)
            indices[3 * t + k] = static_cast<unsigned>(s.faces[4 * t + 1 + k]);
    std::vector<unsigned char> buffer(
        meshopt_encodeIndexBufferBound(indices.size(), static_cast<size_t>(s.point_count)));
    size_t bytes = 0;
    timed(state, report::key("encode", kind, size, "meshopt"), s.triangle_count, [&] {
        meshopt_optimizeVertexCache(ordered.data(), indices.data(), indices.size(),
                                    static_cast<size_t>(s.point_count));
        bytes = meshopt_encodeIndexBuffer(buffer.data(), buffer.size(), ordered.data(), ordered.size());
    });
    state.counters["bytes/tri"] = static_cast<double>(bytes) / s.triangle_count;
}

void BM_MeshoptDecode(benchmark::State &state, int kind, int size)
{
    bench_shell const &s = shell_of(kind, size);
    std::vector<unsigned> indices(3 * static_cast<size_t>(s.triangle_count)), ordered(indices.size());
    for (size_t t = 0; t < static_cast<size_t>(s.triangle_count); ++t)
        for (size_t k = 0; k < 3; ++k)
            indices[3 * t + k] = static_cast<unsigned>(s.faces[4 * t + 1 + k]);
    meshopt_optimizeVertexCache(ordered.data(), indices.data(), indices.size(),
                                static_cast<size_t>(s.point_count));
    std::vector<unsigned char> buffer(
        meshopt_encodeIndexBufferBound(indices.size(), static_cast<size_t>(s.point_count)));
    buffer.resize(meshopt_encodeIndexBuffer(buffer.data(), buffer.size(), ordered.data(), ordered.size()));
    bool ok = true;
    timed(state, report::key("decode", kind, size, "meshopt"), s.triangle_count, [&] {
        ok = meshopt_decodeIndexBuffer(indices.data(), indices.size(), sizeof(unsigned),
                                       buffer.data(), buffer.size()) == 0 &&
             ok;
        benchmark::DoNotOptimize(indices.data());
    });
    if (!ok)
        state.SkipWithError("meshopt decode failed");
}

/* meshopt's index codec and its vertex codec together, from a shell's
 * float points as ours starts: the box of the points, the points quantised
 * to 11 bits an axis in it (16-bit x, y, z and a pad: the vertex codec
 * takes whole 4-byte words), the vertex-cache reorder of the triangles,
 * the points reordered for the index order as meshopt's fetch optimiser
 * puts them, and both encoders. What it wrote and the box are kept for
 * the decode. */
struct meshopt_with_points {
    static constexpr float kSteps = 2047.0f; // 11 bits
    static constexpr size_t kStride = 4 * sizeof(uint16_t);

    explicit meshopt_with_points(bench_shell const &s)
        : shell(s), count(static_cast<size_t>(s.point_count)), indices(3 * static_cast<size_t>(s.triangle_count)),
          ordered(indices.size()), quantised(4 * count, 0), fetched(quantised.size()),
          index_buffer(meshopt_encodeIndexBufferBound(indices.size(), count)),
          vertex_buffer(meshopt_encodeVertexBufferBound(count, kStride))
    {
        for (size_t t = 0; t < static_cast<size_t>(s.triangle_count); ++t)
            for (size_t k = 0; k < 3; ++k)
                indices[3 * t + k] = static_cast<unsigned>(s.faces[4 * t + 1 + k]);
    }

    /* Encodes; the lengths written are index_length and vertex_length. */
    void encode()
    {
        std::vector<float> const &points = shell.points;
        for (int a = 0; a < 3; ++a) {
            low[a] = 1e30f;
            high[a] = -1e30f;
        }
        for (size_t i = 0; i < count; ++i)
            for (int a = 0; a < 3; ++a) {
                low[a] = std::min(low[a], points[3 * i + a]);
                high[a] = std::max(high[a], points[3 * i + a]);
            }
        float step[3];
        for (int a = 0; a < 3; ++a)
            step[a] = kSteps / (high[a] > low[a] ? high[a] - low[a] : 1.0f);
        for (size_t i = 0; i < count; ++i)
            for (int a = 0; a < 3; ++a)
                quantised[4 * i + a] = static_cast<uint16_t>((points[3 * i + a] - low[a]) * step[a] + 0.5f);
        meshopt_optimizeVertexCache(ordered.data(), indices.data(), indices.size(), count);
        used = meshopt_optimizeVertexFetch(fetched.data(), ordered.data(), ordered.size(), quantised.data(), count,
                                           kStride);
        index_length = meshopt_encodeIndexBuffer(index_buffer.data(), index_buffer.size(), ordered.data(),
                                                 ordered.size());
        vertex_length =
            meshopt_encodeVertexBuffer(vertex_buffer.data(), vertex_buffer.size(), fetched.data(), used, kStride);
    }

    bench_shell const &shell;
    size_t count;
    std::vector<unsigned> indices, ordered;
    std::vector<uint16_t> quantised, fetched;
    std::vector<unsigned char> index_buffer, vertex_buffer;
    float low[3] = {}, high[3] = {};
    size_t used = 0, index_length = 0, vertex_length = 0;
};

void BM_MeshoptVertexEncode(benchmark::State &state, int kind, int size)
{
    bench_shell const &s = shell_of(kind, size);
    meshopt_with_points codec(s);
    timed(state, report::key("encode", kind, size, "meshopt_vertex"), s.triangle_count, [&] {
        codec.encode();
        benchmark::DoNotOptimize(codec.index_buffer.data());
        benchmark::DoNotOptimize(codec.vertex_buffer.data());
    });
    if (codec.index_length == 0 || codec.vertex_length == 0)
        state.SkipWithError("meshopt refused the mesh");
    state.counters["bytes/tri"] =
        static_cast<double>(codec.index_length + codec.vertex_length) / s.triangle_count;
}

/* The decode of what meshopt_with_points wrote, the points turned back
 * into floats as ours gives them. */
void BM_MeshoptVertexDecode(benchmark::State &state, int kind, int size)
{
    bench_shell const &s = shell_of(kind, size);
    meshopt_with_points codec(s);
    codec.encode();
    size_t const used = codec.used;
    std::vector<unsigned> indices(codec.indices.size());
    std::vector<uint16_t> decoded(4 * used);
    std::vector<float> points(3 * used);
    float scale[3], low[3];
    for (int a = 0; a < 3; ++a) {
        low[a] = codec.low[a];
        scale[a] = (codec.high[a] > codec.low[a] ? codec.high[a] - codec.low[a] : 1.0f) / meshopt_with_points::kSteps;
    }
    bool ok = codec.index_length > 0 && codec.vertex_length > 0;
    timed(state, report::key("decode", kind, size, "meshopt_vertex"), s.triangle_count, [&] {
        ok = meshopt_decodeIndexBuffer(indices.data(), indices.size(), sizeof(unsigned), codec.index_buffer.data(),
                                       codec.index_length) == 0 &&
             meshopt_decodeVertexBuffer(decoded.data(), used, meshopt_with_points::kStride,
                                        codec.vertex_buffer.data(), codec.vertex_length) == 0 &&
             ok;
        for (size_t i = 0; i < used; ++i)
            for (int a = 0; a < 3; ++a)
                points[3 * i + a] = low[a] + scale[a] * static_cast<float>(decoded[4 * i + a]);
        benchmark::DoNotOptimize(indices.data());
        benchmark::DoNotOptimize(points.data());
    });
    if (!ok)
        state.SkipWithError("meshopt decode failed");
    state.counters["bytes/tri"] =
        static_cast<double>(codec.index_length + codec.vertex_length) / s.triangle_count;
}

/* Every benchmark, shells and sizes in the same order for each peer. */
int register_all()
{
    struct entry {
        char const *name;
        void (*run)(benchmark::State &, int, int);
    };
    const entry entries[] = {{"Encode/ours", BM_OursEncode},
                             {"Encode/draco", BM_DracoEncode},
                             {"Encode/meshopt", BM_MeshoptEncode},
                             {"Encode/ours_connectivity", BM_OursConnectivityEncode},
                             {"Encode/meshopt_vertex", BM_MeshoptVertexEncode},
                             {"Decode/ours", BM_OursDecode},
                             {"Decode/draco", BM_DracoDecode},
                             {"Decode/meshopt", BM_MeshoptDecode},
                             {"Decode/ours_connectivity", BM_OursConnectivityDecode},
                             {"Decode/meshopt_vertex", BM_MeshoptVertexDecode}};
    for (int kind = 0; kind < 3; ++kind)
        for (int size = 0; size < 3; ++size)
            for (entry const &e : entries) {
                std::string name = std::string("ShellCodec/") + e.name + "/" + KIND_NAMES[kind] + "/" +
                                   SIZE_NAMES[size];
                auto run = e.run;
                benchmark::RegisterBenchmark(name.c_str(), [run, kind, size](benchmark::State &state) {
                    run(state, kind, size);
                })->Unit(benchmark::kMillisecond)->UseRealTime();
            }
    return 0;
}

int registered = register_all();

} // namespace
