// Benchmark of reading a whole TSF document into the scene: the 1M-triangle
// bench shell (bench/core/sphere_grid.h, make_sphere_grid(709)) written
// once as a document on disk, in two forms, and read with
// HTK_Read_Stream_File into a fresh segment of the graphics core:
//   - compressed: the toolkit's defaults with connectivity compression
//     (quantised points, the shell codec, a compressed run);
//   - plain: no compressed run, full-resolution points, a plain face list.
// Counters: the read's time per iteration and per triangle, the peak of the
// bytes in use above the level before the read (every malloc of the
// process is counted) in all and per triangle, the document's bytes, and
// the ratio of the read's time to a reference measured in the same run:
// fread of the same document from the page cache into fresh memory (the
// floor of any reader), and the read of the same shell as one shell record
// alone (bench/stream/shell_bench's record read: compressed points and
// connectivity, 8 bits an axis, handed over in the file reader's 32 KB
// blocks), the floor the whole-file read is held to. A hash of the points
// read back, and one of the
// whole shell as the scene holds it (points, face list, strips and their
// face numbers), show that two builds read the same thing.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/core/sphere_grid.h"
#include "graphics/stream/binding/stream_file_toolkit.h"
#include "graphics/stream/tsf_toolkit.h"
#include "tolvar.h"

#include "bench/stream/counting_allocator.h"
#include "bench/stream/record_blocks.h"

namespace {


double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

uint64_t hash_bytes(void const *data, size_t n, uint64_t h = 1469598103934665603ull)
{
    auto const *p = static_cast<unsigned char const *>(data);
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

constexpr int kGrid = 709; // 1,002,528 triangles

/* The document of one form, written once per process. */
struct Document {
    std::string path;
    size_t bytes = 0;
    int triangles = 0;
};

Document const &document(int form)
{
    static Document documents[2];
    Document &d = documents[form];
    if (!d.path.empty())
        return d;
    bench_shell s = make_sphere_grid(kGrid);
    d.triangles = s.triangle_count;
    char const *tmp = std::getenv("TMPDIR");
    d.path = std::string(tmp != nullptr ? tmp : "/tmp") + (form == 0 ? "/scene_read_compressed.tsf" : "/scene_read_plain.tsf");
    int const flags = form == 0 ? TK_Connectivity_Compression
                                : TK_Disable_Compression | TK_Full_Resolution_Vertices | TK_Disable_Tristrips;
    TC_Open_Segment("/bench source");
    TC_KInsert_Shell(s.point_count, s.points.data(), static_cast<int32_t>(s.faces.size()), s.faces.data());
    TK_Status status = HTK_Write_Stream_File(d.path.c_str(), flags);
    TC_Close_Segment();
    TC_Delete_Segment("/bench source");
    if (status != TK_Complete)
        std::fprintf(stderr, "scene read bench: writing %s failed\n", d.path.c_str());
    if (FILE *f = std::fopen(d.path.c_str(), "rb")) {
        std::fseek(f, 0, SEEK_END);
        d.bytes = static_cast<size_t>(std::ftell(f));
        std::fclose(f);
    }
    return d;
}

class Record_Toolkit : public BStreamFileToolkit {
public:
    using BStreamFileToolkit::accumulator;
    using BStreamFileToolkit::mark_position;
};

/* The document's shell as one shell record (opcode included), written once
 * per process. */
std::vector<char> const &shell_record()
{
    static std::vector<char> record;
    if (!record.empty())
        return record;
    bench_shell s = make_sphere_grid(kGrid);
    Record_Toolkit tk;
    tk.SetNumVertexBits(24);
    TK_Shell shell;
    shell.set_points(s.point_count);
    std::memcpy(shell.GetPoints(), s.points.data(), s.points.size() * sizeof(float));
    shell.set_faces(static_cast<int>(s.faces.size()));
    std::memcpy(shell.GetFaceList(), s.faces.data(), s.faces.size() * sizeof(int));
    shell.SetOptions(TK_Polyhedron::Option_Compressed_Points | TK_Polyhedron::Option_Connectivity);
    write_record_in_blocks(tk, shell, record);
    return record;
}

/* The floor the read is held to: the shell record alone, read in the file
 * reader's blocks by a toolkit made beforehand. Negative when it fails. */
double shell_record_seconds()
{
    std::vector<char> const &record = shell_record();
    Record_Toolkit tk;
    char header[32];
    std::snprintf(header, sizeof header, ";; TSF V%d.%02d \n", TK_File_Format_Version / 100,
                  TK_File_Format_Version % 100);
    tk.ParseBuffer(header, static_cast<int>(std::strlen(header)));
    auto start = std::chrono::steady_clock::now();
    TK_Status status = TK_Pending;
    {
        TK_Shell shell;
        char *at = const_cast<char *>(record.data()) + 1;
        int left = static_cast<int>(record.size() - 1);
        while (status == TK_Pending && left > 0) {
            int piece = left < kFileBlock ? left : kFileBlock;
            tk.accumulator().set_data(at, piece);
            at += piece;
            left -= piece;
            status = shell.Read(tk);
            if (status == TK_Pending)
                tk.accumulator().save();
        }
    }
    double seconds = seconds_since(start);
    return status == TK_Normal ? seconds : -1.0;
}

/* The floor of any reader: the whole document read into fresh memory. */
double fread_seconds(Document const &d)
{
    auto start = std::chrono::steady_clock::now();
    FILE *f = std::fopen(d.path.c_str(), "rb");
    if (f == nullptr)
        return 0.0;
    auto *buffer = static_cast<char *>(std::malloc(d.bytes));
    size_t got = std::fread(buffer, 1, d.bytes, f);
    std::fclose(f);
    benchmark::DoNotOptimize(buffer[got > 0 ? got - 1 : 0]);
    std::free(buffer);
    return seconds_since(start);
}

void BM_SceneRead(benchmark::State &state)
{
    int const form = static_cast<int>(state.range(0));
    Document const &d = document(form);
    double read_seconds = 0, reference_seconds = 0, record_seconds = 0, peak_bytes = 0;
    uint64_t hash = 0, scene_hash = 0;
    double triangles_read = 0;
    shell_record();
    for (auto _ : state) {
        reference_seconds += fread_seconds(d);
        double const record = shell_record_seconds();
        if (record < 0)
            state.SkipWithError("the shell record did not read");
        record_seconds += record;
        int64_t const base = g_in_use.load();
        g_peak.store(base);
        auto start = std::chrono::steady_clock::now();
        TC_Open_Segment("/bench read");
        TK_Status status = HTK_Read_Stream_File(d.path.c_str());
        TC_Close_Segment();
        double const read = seconds_since(start);
        read_seconds += read;
        // The Time column is the read alone: the references' times are
        // counters of their own.
        state.SetIterationTime(read);
        peak_bytes += static_cast<double>(g_peak.load() - base);
        state.PauseTiming();
        if (status != TK_Complete)
            state.SkipWithError("the document did not read");
        TC_Key key = -1;
        char type[64] = {};
        TC_Begin_Contents_Search("/bench read", "shells");
        if (TC_Find_Contents(type, &key)) {
            int32_t points = 0, length = 0;
            TC_Show_Shell_Size(key, &points, &length);
            std::vector<float> p(3 * static_cast<size_t>(points));
            std::vector<int32_t> f(static_cast<size_t>(length));
            TC_Show_Shell(key, &points, p.data(), &length, f.data());
            hash = hash_bytes(p.data(), p.size() * sizeof(float));
            triangles_read = static_cast<double>(length) / 4.0; // 3, a, b, c each
            scene_hash = hash_bytes(f.data(), f.size() * sizeof(int32_t), hash);
            int32_t strip_length = 0, face_count = 0;
            TC_Show_Shell_By_Tristrips_Size(key, &points, &strip_length, &face_count);
            std::vector<int32_t> strips(static_cast<size_t>(strip_length)), numbers(static_cast<size_t>(face_count));
            TC_Show_Shell_By_Tristrips(key, &points, p.data(), &strip_length, strips.data(), &face_count,
                                       numbers.data());
            scene_hash = hash_bytes(strips.data(), strips.size() * sizeof(int32_t), scene_hash);
            scene_hash = hash_bytes(numbers.data(), numbers.size() * sizeof(int32_t), scene_hash);
        }
        TC_End_Contents_Search();
        TC_Delete_Segment("/bench read");
        state.ResumeTiming();
    }
    double const n = static_cast<double>(state.iterations());
    double const triangles = static_cast<double>(d.triangles);
    state.counters["read_ms"] = 1e3 * read_seconds / n;
    state.counters["ns_per_triangle"] = 1e9 * read_seconds / n / triangles;
    state.counters["peak_MB"] = peak_bytes / n / 1e6;
    state.counters["peak_bytes_per_triangle"] = peak_bytes / n / triangles;
    state.counters["fread_ms"] = 1e3 * reference_seconds / n;
    state.counters["x_fread"] = reference_seconds > 0 ? read_seconds / reference_seconds : 0;
    state.counters["s_record_ms"] = 1e3 * record_seconds / n;
    state.counters["x_s_record"] = record_seconds > 0 ? read_seconds / record_seconds : 0;
    state.counters["file_MB"] = static_cast<double>(d.bytes) / 1e6;
    state.counters["triangles"] = triangles;
    state.counters["triangles_read"] = triangles_read;
    state.counters["hash"] = static_cast<double>(hash % 1000000007ull);
    state.counters["scene_hash"] = static_cast<double>(scene_hash % 1000000007ull);
    char scene[32];
    std::snprintf(scene, sizeof scene, " scene %016llx", static_cast<unsigned long long>(scene_hash));
    state.SetLabel(std::string(form == 0 ? "compressed" : "plain") + scene);
}

} // namespace

BENCHMARK(BM_SceneRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
