// Benchmarks of the shell record's connectivity layout:
//   - the 1M-triangle bench shell (bench/core/sphere_grid.h), its points and
//     triangles shuffled (a fixed seed) and the same shell in grid order,
//     written and read as one TSF shell record with connectivity
//     compression, at the toolkit's default vertex depth (8 bits an axis)
//     and the highest (24 bits an axis). The read takes the record in the
//     32 KB blocks the file reader uses, or (third argument 1) whole.
//     Counters: the record's time against the references of the same run
//     (fread of the same points and face list as flat arrays, from a file
//     in the page cache into fresh memory; for the write fwrite of them as
//     well), the time of the codec alone on the same shell and its share of
//     the record's time, the page faults of the record and of the
//     reference, the peak of the bytes in use above the level before the
//     call (every malloc of the process is counted) against the bytes of
//     the shell's arrays and the codec's own peak, bytes per triangle and a
//     hash of what was written or read. Blocks of 1 MB and more are fresh
//     memory on every call (see g_fresh_large_blocks);
//   - the codec alone on fixed-seed shapes (grid, tube, sphere): bits per
//     triangle of the connectivity, bytes per vertex of the block, encode
//     and decode speed in triangles per second.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

#include "bench/core/sphere_grid.h"
#include "graphics/stream/shell_codec.h"
#include "graphics/stream/tsf_toolkit.h"
#include "tests/graphics/stream/shell_shapes.h"

#include "bench/stream/counting_allocator.h"
#include "bench/stream/record_blocks.h"

namespace {

/* The peak of the bytes in use above their level when the watch started. */
class Peak_Watch {
public:
    Peak_Watch() : m_start(g_in_use.load()) { g_peak.store(m_start); }
    double megabytes() const { return static_cast<double>(g_peak.load() - m_start) / 1e6; }

private:
    int64_t m_start;
};

/* Page faults of the process so far (minor and major): a figure the
 * machine's load does not blur. */
double page_faults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_minflt + usage.ru_majflt);
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/* FNV-1a over bytes, for the hash counters. */
uint64_t hash_bytes(void const *data, size_t n, uint64_t h = 1469598103934665603ull)
{
    auto const *p = static_cast<unsigned char const *>(data);
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

class Bench_Toolkit : public BStreamFileToolkit {
public:
    using BStreamFileToolkit::accumulator;
    using BStreamFileToolkit::mark_position;
    TK_Status Error(char const *message = nullptr) const override
    {
        std::fprintf(stderr, "shell bench: %s\n", message ? message : "error");
        return BStreamFileToolkit::Error(message);
    }
};

constexpr int kGrid = 709; // 1,002,528 triangles

/* The bench shell in grid order: the same points and triangles as the
 * shuffled one, points renumbered row by row (recovered from their latitude
 * and longitude) and triangles sorted cell by cell, each cell's two
 * triangles in the order the grid made them. */
bench_shell in_grid_order(bench_shell const &shuffled, int n)
{
    double const pi = 3.14159265358979323846;
    bench_shell s;
    s.point_count = shuffled.point_count;
    s.triangle_count = shuffled.triangle_count;
    std::vector<int32_t> renumber(static_cast<size_t>(s.point_count), -1);
    s.points.assign(shuffled.points.size(), 0.0f);
    for (int32_t i = 0; i < s.point_count; ++i) {
        double x = shuffled.points[3 * static_cast<size_t>(i)], y = shuffled.points[3 * static_cast<size_t>(i) + 1],
               z = shuffled.points[3 * static_cast<size_t>(i) + 2];
        double lat = std::asin(z / std::sqrt(x * x + y * y + z * z));
        long r = std::lround((lat + pi / 2) * n / pi - 0.5);
        long c = std::lround(std::atan2(y, x) * n / (2 * pi));
        c = ((c % n) + n) % n;
        int32_t at = static_cast<int32_t>(r * n + c);
        renumber[static_cast<size_t>(i)] = at;
        std::memcpy(&s.points[3 * static_cast<size_t>(at)], &shuffled.points[3 * static_cast<size_t>(i)],
                    3 * sizeof(float));
    }
    struct keyed {
        int64_t key;
        int32_t v[3];
    };
    std::vector<keyed> triangles;
    triangles.reserve(static_cast<size_t>(s.triangle_count));
    for (size_t f = 0; f < shuffled.faces.size(); f += 4) {
        keyed t;
        int32_t lowest_row = n, lowest_column = n;
        for (int k = 0; k < 3; ++k) {
            t.v[k] = renumber[static_cast<size_t>(shuffled.faces[f + 1 + static_cast<size_t>(k)])];
            lowest_row = std::min(lowest_row, t.v[k] / n);
            lowest_column = std::min(lowest_column, t.v[k] % n);
        }
        int32_t a = lowest_row * n + lowest_column, b = a + 1;
        auto has = [&](int32_t v) { return t.v[0] == v || t.v[1] == v || t.v[2] == v; };
        t.key = 4 * int64_t{a} + (has(a) ? 0 : 2) + (has(b) ? 0 : 1);
        triangles.push_back(t);
    }
    std::stable_sort(triangles.begin(), triangles.end(),
                     [](keyed const &l, keyed const &r) { return l.key < r.key; });
    s.faces.reserve(shuffled.faces.size());
    for (keyed const &t : triangles)
        s.faces.insert(s.faces.end(), {3, t.v[0], t.v[1], t.v[2]});
    return s;
}

/* The bench shell: 0 shuffled, 1 in grid order. */
bench_shell const &bench_mesh(int order)
{
    static bench_shell const shuffled = make_sphere_grid(kGrid);
    if (order == 0)
        return shuffled;
    static bench_shell const ordered = in_grid_order(shuffled, kGrid);
    return ordered;
}

/* The same shell as flat arrays in a file (the page cache), for the fread
 * and fwrite references. */
struct flat_file {
    std::FILE *file = nullptr;
    size_t face_bytes = 0, point_bytes = 0;
    explicit flat_file(bench_shell const &s)
        : file(std::tmpfile()), face_bytes(s.faces.size() * sizeof(int32_t)),
          point_bytes(s.points.size() * sizeof(float))
    {
        if (file == nullptr)
            return;
        std::fwrite(s.faces.data(), 1, face_bytes, file);
        std::fwrite(s.points.data(), 1, point_bytes, file);
        std::fflush(file);
    }
    ~flat_file()
    {
        if (file != nullptr)
            std::fclose(file);
    }
    flat_file(flat_file const &) = delete;
    flat_file &operator=(flat_file const &) = delete;

    /* Reads both arrays into fresh memory, as a reader of the flat layout
     * would; answers the seconds taken. */
    double read() const
    {
        auto start = std::chrono::steady_clock::now();
        auto *faces = static_cast<char *>(std::malloc(face_bytes));
        auto *points = static_cast<char *>(std::malloc(point_bytes));
        std::fseek(file, 0, SEEK_SET);
        size_t got = std::fread(faces, 1, face_bytes, file) + std::fread(points, 1, point_bytes, file);
        double seconds = seconds_since(start);
        benchmark::DoNotOptimize(got);
        benchmark::DoNotOptimize(faces[face_bytes / 2] + points[point_bytes / 2]);
        std::free(faces);
        std::free(points);
        return seconds;
    }
    /* Writes both arrays over the file's start; answers the seconds. */
    double write(bench_shell const &s) const
    {
        auto start = std::chrono::steady_clock::now();
        std::fseek(file, 0, SEEK_SET);
        std::fwrite(s.faces.data(), 1, face_bytes, file);
        std::fwrite(s.points.data(), 1, point_bytes, file);
        std::fflush(file);
        return seconds_since(start);
    }
};

flat_file const &flat_of(int order)
{
    static flat_file const shuffled(bench_mesh(0));
    static flat_file const ordered(bench_mesh(1));
    return order == 0 ? shuffled : ordered;
}

void fill(TK_Shell &shell, bench_shell const &s, unsigned char options)
{
    shell.set_points(s.point_count);
    std::memcpy(shell.GetPoints(), s.points.data(), s.points.size() * sizeof(float));
    shell.set_faces(static_cast<int>(s.faces.size()));
    std::memcpy(shell.GetFaceList(), s.faces.data(), s.faces.size() * sizeof(int));
    shell.SetOptions(options);
}

/* Writes one shell record into out (its bytes, opcode included), handing
 * the output on in the file reader's block size, as a file writer would. */
void write_record(Bench_Toolkit &tk, TK_Shell &shell, std::vector<char> &out)
{
    write_record_in_blocks(tk, shell, out);
}

void set_file_version(Bench_Toolkit &tk, int version)
{
    char header[32];
    std::snprintf(header, sizeof header, ";; TSF V%d.%02d \n", version / 100, version % 100);
    tk.ParseBuffer(header, static_cast<int>(std::strlen(header)));
}

/* Vertex depth (bits over the three axes) of each setting. */
int depth_of(int setting) { return setting == 0 ? 24 : 72; }

unsigned char const kRecordOptions = TK_Polyhedron::Option_Compressed_Points | TK_Polyhedron::Option_Connectivity;

/* The codec alone on the shell, with the options the record gives it, into
 * a block and vertex order already resident: answers the seconds of one
 * compression and raises peak_mb to its working memory. */
double codec_encode_seconds(bench_shell const &s, int depth, double &peak_mb)
{
    shell_codec_options options;
    options.target_version = TK_File_Format_Version;
    options.point_bits[0] = options.point_bits[1] = options.point_bits[2] = depth / 3;
    int bound = 0;
    shell_connectivity_size_bound(&options, static_cast<int>(s.faces.size()), &bound, s.point_count,
                                  s.faces.data(), nullptr);
    std::vector<unsigned char> block(static_cast<size_t>(bound));
    std::vector<int> order(static_cast<size_t>(s.point_count));
    int length = bound, count = 0;
    Peak_Watch watch;
    auto start = std::chrono::steady_clock::now();
    compress_shell_connectivity(s.point_count, s.points.data(), nullptr, static_cast<int>(s.faces.size()),
                                s.faces.data(), &length, block.data(), &count, order.data(), &options);
    double seconds = seconds_since(start);
    peak_mb = std::max(peak_mb, watch.megabytes());
    return seconds;
}

void report(benchmark::State &state, double record_seconds, double reference_seconds, double codec_seconds,
            double peak_mb, double codec_peak_mb, double arrays_mb, double faults, double reference_faults,
            size_t record_bytes, int triangles, uint64_t hash, char const *reference)
{
    auto per_iteration = [](double v) { return benchmark::Counter(v, benchmark::Counter::kAvgIterations); };
    state.counters[std::string(reference) + "_ms"] = per_iteration(1e3 * reference_seconds);
    state.counters[std::string("x_") + reference] = record_seconds / reference_seconds;
    state.counters["codec_ms"] = per_iteration(1e3 * codec_seconds);
    state.counters["codec_share"] = codec_seconds / record_seconds;
    state.counters["peak_MB"] = peak_mb;
    state.counters["arrays_MB"] = arrays_mb;
    state.counters["peak_x_arrays"] = peak_mb / arrays_mb;
    state.counters["codec_peak_MB"] = codec_peak_mb;
    state.counters["faults"] = per_iteration(faults);
    state.counters[std::string(reference) + "_faults"] = per_iteration(reference_faults);
    state.counters["bytes_per_triangle"] = static_cast<double>(record_bytes) / triangles;
    state.counters["hash"] = static_cast<double>(hash % 1000000007u);
}

/* Args: shell order (0 shuffled, 1 grid order), vertex depth setting. */
void BM_ShellRecordWrite(benchmark::State &state)
{
    int const order = static_cast<int>(state.range(0)), depth = depth_of(static_cast<int>(state.range(1)));
    bench_shell const &s = bench_mesh(order);
    flat_file const &flat = flat_of(order);
    static std::vector<char> record;
    record.reserve(64u << 20);
    double record_seconds = 0, reference_seconds = 0, codec_seconds = 0, peak_mb = 0, codec_peak_mb = 0;
    double faults = 0, reference_faults = 0, read_seconds = 0;
    double const arrays_mb = static_cast<double>(flat.face_bytes + flat.point_bytes) / 1e6;
    for (auto _ : state) {
        Bench_Toolkit tk;
        tk.SetNumVertexBits(depth);
        TK_Shell shell;
        fill(shell, s, kRecordOptions);
        double seconds;
        {
            Peak_Watch watch;
            double const faults_before = page_faults();
            auto start = std::chrono::steady_clock::now();
            write_record(tk, shell, record);
            seconds = seconds_since(start);
            faults += page_faults() - faults_before;
            peak_mb = std::max(peak_mb, watch.megabytes());
        }
        state.SetIterationTime(seconds);
        record_seconds += seconds;
        if (record.size() < 4 || record[3] != TK_Shell::Scheme_Connectivity)
            state.SkipWithError("the shell was not connectivity-compressed");
        double const reference_before = page_faults();
        reference_seconds += flat.write(s);
        reference_faults += page_faults() - reference_before;
        read_seconds += flat.read();
        codec_seconds += codec_encode_seconds(s, depth, codec_peak_mb);
    }
    report(state, record_seconds, reference_seconds, codec_seconds, peak_mb, codec_peak_mb, arrays_mb, faults,
           reference_faults, record.size(), s.triangle_count, hash_bytes(record.data(), record.size()), "fwrite");
    state.counters["fread_ms"] = benchmark::Counter(1e3 * read_seconds, benchmark::Counter::kAvgIterations);
    state.counters["x_fread"] = record_seconds / read_seconds;
}
BENCHMARK(BM_ShellRecordWrite)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

/* Args: shell order, vertex depth setting, and 1 to hand the record over
 * whole rather than in the file reader's blocks. */
void BM_ShellRecordRead(benchmark::State &state)
{
    int const order = static_cast<int>(state.range(0)), depth = depth_of(static_cast<int>(state.range(1)));
    bool const whole = state.range(2) != 0;
    bench_shell const &s = bench_mesh(order);
    flat_file const &flat = flat_of(order);
    std::vector<char> record;
    {
        Bench_Toolkit tk;
        tk.SetNumVertexBits(depth);
        TK_Shell shell;
        fill(shell, s, kRecordOptions);
        write_record(tk, shell, record);
    }
    // The codec alone on the record's block, into arrays made once (and so
    // resident after the first iteration, as the record's arrays are made
    // resident before the codec fills them).
    shell_block_header header;
    unsigned char const *block = reinterpret_cast<unsigned char const *>(record.data()) + 8;
    int32_t block_length = 0;
    std::memcpy(&block_length, record.data() + 4, 4); // little-endian host
    if (!shell_block_read_header(block, block_length, 1 << 24, &header)) {
        state.SkipWithError("no connectivity block");
        return;
    }
    std::vector<float> codec_points(3 * static_cast<size_t>(header.point_count));
    std::vector<int> codec_faces(4 * static_cast<size_t>(header.operation_count));

    double record_seconds = 0, reference_seconds = 0, codec_seconds = 0, peak_mb = 0, codec_peak_mb = 0,
           arrays_mb = 0, faults = 0, reference_faults = 0;
    uint64_t hash = 0;
    for (auto _ : state) {
        // A reader makes one toolkit per file: its set-up is not timed.
        Bench_Toolkit tk;
        set_file_version(tk, TK_File_Format_Version);
        double seconds;
        {
            Peak_Watch watch;
            double const faults_before = page_faults();
            auto start = std::chrono::steady_clock::now();
            TK_Shell shell;
            TK_Status status = TK_Pending;
            char *at = record.data() + 1;
            int left = static_cast<int>(record.size() - 1);
            while (status == TK_Pending && left > 0) {
                int piece = whole ? left : std::min(left, kFileBlock);
                tk.accumulator().set_data(at, piece);
                at += piece;
                left -= piece;
                status = shell.Read(tk);
                if (status == TK_Pending)
                    tk.accumulator().save();
            }
            seconds = seconds_since(start);
            faults += page_faults() - faults_before;
            peak_mb = std::max(peak_mb, watch.megabytes());
            if (status != TK_Normal)
                state.SkipWithError(status == TK_Pending ? "the record ended early" : "the record did not read back");
            arrays_mb = (12.0 * shell.GetPointCount() + 4.0 * shell.GetFaceListLength()) / 1e6;
            hash = hash_bytes(shell.GetFaceList(), 4 * static_cast<size_t>(shell.GetFaceListLength()),
                              hash_bytes(shell.GetPoints(), 12 * static_cast<size_t>(shell.GetPointCount())));
        }
        state.SetIterationTime(seconds);
        record_seconds += seconds;
        double const reference_before = page_faults();
        reference_seconds += flat.read();
        reference_faults += page_faults() - reference_before;
        int face_length = static_cast<int>(codec_faces.size()), point_count = 0;
        bool strips = false;
        Peak_Watch watch;
        auto start = std::chrono::steady_clock::now();
        decompress_shell_connectivity(block, block_length, &point_count, codec_points.data(), nullptr, &strips,
                                      &face_length, codec_faces.data(), nullptr);
        codec_seconds += seconds_since(start);
        codec_peak_mb = std::max(codec_peak_mb, watch.megabytes());
    }
    report(state, record_seconds, reference_seconds, codec_seconds, peak_mb, codec_peak_mb, arrays_mb, faults,
           reference_faults, record.size(), s.triangle_count, hash, "fread");
}
BENCHMARK(BM_ShellRecordRead)
    ->ArgsProduct({{0, 1}, {0, 1}, {0}})
    ->Args({0, 0, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

test_shape shape_of(int which)
{
    switch (which) {
    case 0:
        return open_grid(300, 300);
    case 1:
        return open_tube(300, 300);
    default:
        return sphere(300, 300);
    }
}

void BM_ShellCodecEncode(benchmark::State &state)
{
    test_shape s = shape_of(static_cast<int>(state.range(0)));
    shell_codec_options options;
    int bound = 0;
    shell_connectivity_size_bound(&options, static_cast<int>(s.faces.size()), &bound, s.point_count(),
                                  s.faces.data(), nullptr);
    std::vector<unsigned char> block(static_cast<size_t>(bound));
    std::vector<int> order(static_cast<size_t>(s.point_count()));
    int length = 0, operations = 0;
    for (auto _ : state) {
        length = bound;
        int count = 0;
        if (compress_shell_connectivity(s.point_count(), s.points.data(), nullptr, static_cast<int>(s.faces.size()),
                                        s.faces.data(), &length, block.data(), &count, order.data(),
                                        &options) != SHELL_CODEC_READY)
            state.SkipWithError("compression failed");
    }
    shell_block_header h;
    shell_block_read_header(block.data(), length, 1 << 24, &h);
    operations = h.operation_count;
    double triangles = static_cast<double>(s.faces.size() / 4);
    state.counters["connectivity_bits_per_triangle"] = 8.0 * (h.operation_count + h.lists_length) / triangles;
    state.counters["block_bytes_per_vertex"] = static_cast<double>(length) / s.point_count();
    state.counters["block_bits_per_triangle"] = 8.0 * length / triangles;
    state.counters["triangles_per_s"] =
        benchmark::Counter(triangles * state.iterations(), benchmark::Counter::kIsRate);
    benchmark::DoNotOptimize(operations);
}
BENCHMARK(BM_ShellCodecEncode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_ShellCodecDecode(benchmark::State &state)
{
    test_shape s = shape_of(static_cast<int>(state.range(0)));
    int bound = 0;
    shell_connectivity_size_bound(nullptr, static_cast<int>(s.faces.size()), &bound, s.point_count(),
                                  s.faces.data(), nullptr);
    std::vector<unsigned char> block(static_cast<size_t>(bound));
    std::vector<int> order(static_cast<size_t>(s.point_count()));
    int length = bound, count = 0;
    compress_shell_connectivity(s.point_count(), s.points.data(), nullptr, static_cast<int>(s.faces.size()),
                                s.faces.data(), &length, block.data(), &count, order.data(), nullptr);
    shell_block_header h;
    shell_block_read_header(block.data(), length, 1 << 24, &h);
    std::vector<float> points(3 * static_cast<size_t>(h.point_count));
    std::vector<int> faces(4 * static_cast<size_t>(h.operation_count));
    for (auto _ : state) {
        int face_length = static_cast<int>(faces.size()), point_count = 0;
        bool strips = false;
        if (!decompress_shell_connectivity(block.data(), length, &point_count, points.data(), nullptr, &strips,
                                           &face_length, faces.data(), nullptr))
            state.SkipWithError("decompression failed");
    }
    double triangles = static_cast<double>(s.faces.size() / 4);
    state.counters["triangles_per_s"] =
        benchmark::Counter(triangles * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["MB_per_s"] =
        benchmark::Counter(static_cast<double>(length) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ShellCodecDecode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace
