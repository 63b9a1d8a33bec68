// Benchmarks of the shell record's connectivity layout:
//   - the 1M-triangle bench shell (bench/core/sphere_grid.h) written and
//     read as one TSF shell record with connectivity compression, at the
//     toolkit's default vertex depth (8 bits an axis) and the highest
//     (24 bits an axis); counters: bytes per triangle, MB/s of record bytes;
//   - the codec alone on fixed-seed shapes (grid, tube, sphere): bits per
//     triangle of the connectivity, bytes per vertex of the block, encode
//     and decode speed in triangles per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/core/sphere_grid.h"
#include "graphics/stream/shell_codec.h"
#include "graphics/stream/tsf_toolkit.h"
#include "tests/graphics/stream/shell_shapes.h"

namespace {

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

bench_shell const &big_shell()
{
    static bench_shell const shell = make_sphere_grid(709);
    return shell;
}

void fill(TK_Shell &shell, bench_shell const &s, unsigned char options)
{
    shell.set_points(s.point_count);
    std::memcpy(shell.GetPoints(), s.points.data(), s.points.size() * sizeof(float));
    shell.set_faces(static_cast<int>(s.faces.size()));
    std::memcpy(shell.GetFaceList(), s.faces.data(), s.faces.size() * sizeof(int));
    shell.SetOptions(options);
}

/* Writes one shell record; answers its bytes (opcode included). */
std::vector<char> write_record(Bench_Toolkit &tk, TK_Shell &shell)
{
    std::vector<char> out, block(1 << 25);
    tk.PrepareBuffer(block.data(), static_cast<int>(block.size()));
    tk.mark_position();
    // Hands each full block on; bytes the accumulator held back flow into
    // the next one.
    auto flush = [&] {
        for (;;) {
            out.insert(out.end(), block.begin(), block.begin() + tk.CurrentBufferLength());
            if (tk.PrepareBuffer(block.data(), static_cast<int>(block.size())) != TK_Pending)
                return;
        }
    };
    while (shell.Write(tk) == TK_Pending)
        flush();
    flush();
    shell.Reset();
    return out;
}

void set_file_version(Bench_Toolkit &tk, int version)
{
    char header[32];
    std::snprintf(header, sizeof header, ";; TSF V%d.%02d \n", version / 100, version % 100);
    tk.ParseBuffer(header, static_cast<int>(std::strlen(header)));
}

/* Vertex depth (bits over the three axes) of each setting. */
int depth_of(int setting) { return setting == 0 ? 24 : 72; }

void BM_ShellRecordWrite(benchmark::State &state)
{
    bench_shell const &s = big_shell();
    unsigned char options = TK_Polyhedron::Option_Compressed_Points | TK_Polyhedron::Option_Connectivity;
    size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Bench_Toolkit tk;
        tk.SetNumVertexBits(depth_of(static_cast<int>(state.range(0))));
        TK_Shell shell;
        fill(shell, s, options);
        state.ResumeTiming();
        std::vector<char> record = write_record(tk, shell);
        bytes = record.size();
        if (record.size() < 4 || record[3] != TK_Shell::Scheme_Connectivity)
            state.SkipWithError("the shell was not connectivity-compressed");
    }
    state.counters["bytes_per_triangle"] = static_cast<double>(bytes) / s.triangle_count;
    state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(bytes) * state.iterations() / 1e6,
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ShellRecordWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ShellRecordRead(benchmark::State &state)
{
    bench_shell const &s = big_shell();
    std::vector<char> record;
    {
        Bench_Toolkit tk;
        tk.SetNumVertexBits(depth_of(static_cast<int>(state.range(0))));
        TK_Shell shell;
        fill(shell, s, TK_Polyhedron::Option_Compressed_Points | TK_Polyhedron::Option_Connectivity);
        record = write_record(tk, shell);
    }
    for (auto _ : state) {
        // A reader makes one toolkit per file: its set-up is not timed.
        state.PauseTiming();
        Bench_Toolkit tk;
        set_file_version(tk, TK_File_Format_Version);
        state.ResumeTiming();
        TK_Shell shell;
        tk.accumulator().set_data(record.data() + 1, static_cast<int>(record.size() - 1));
        if (shell.Read(tk) != TK_Normal)
            state.SkipWithError("the record did not read back");
        benchmark::DoNotOptimize(shell.GetPoints());
    }
    state.counters["bytes_per_triangle"] = static_cast<double>(record.size()) / s.triangle_count;
    state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(record.size()) * state.iterations() / 1e6,
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ShellRecordRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
