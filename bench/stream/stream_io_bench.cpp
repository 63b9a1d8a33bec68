// Benchmarks of the stream toolkit's byte pipe against the plain library
// calls it wraps, each pair timed in the same run so that the ratio holds on
// a noisy machine:
//   - compressed reading (ParseBuffer over 32 KB blocks) against zlib's
//     uncompress of the same compressed run;
//   - plain reading of a file (Read_Stream_File) against fread of the same
//     file into memory;
//   - compressed writing against compress2 (level 9) of the same record
//     bytes, and plain writing to a file against one fwrite of the stream.
// Two contents: mixed file-structure records, and comments. The counter
// "ratio" is the toolkit's throughput over the reference's (1 = as fast);
// "stream_hash" fingerprints the stream so two builds can be compared. The
// Time column is the toolkit's alone (manual time); the reference's time
// is in its counter.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/stream/tsf_toolkit.h"

namespace {

using Clock = std::chrono::steady_clock;

uint64_t fnv1a(std::vector<char> const &bytes)
{
    uint64_t h = 1469598103934665603ull;
    for (char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

// Collects a toolkit's output blocks, optionally passing each to a file.
struct Sink {
    BStreamFileToolkit tk;
    std::vector<char> block = std::vector<char>(32768);
    std::vector<char> out;
    FILE *file = nullptr;
    size_t run_start = 0; // offset of the compressed run, once 'Z' is out

    Sink() { tk.PrepareBuffer(block.data(), static_cast<int>(block.size())); }
    void flush()
    {
        size_t used = static_cast<size_t>(tk.CurrentBufferLength());
        if (file != nullptr)
            std::fwrite(block.data(), 1, used, file);
        else
            out.insert(out.end(), block.begin(), block.begin() + static_cast<long>(used));
    }
    void put(BBaseOpcodeHandler &h)
    {
        while (h.Write(tk) == TK_Pending) {
            TK_Status s;
            do {
                flush();
                s = tk.PrepareBuffer(block.data(), static_cast<int>(block.size()));
            } while (s == TK_Pending);
        }
        h.Reset();
    }
    void finish()
    {
        for (;;) {
            flush();
            tk.PrepareBuffer(block.data(), static_cast<int>(block.size()));
            if (tk.CurrentBufferLength() == 0)
                break;
        }
    }
    size_t written() const { return out.size() + static_cast<size_t>(tk.CurrentBufferLength()); }
};

enum Content { Mixed, Comments };

// The records' content, made once so that the timed writing holds only
// the toolkit's own work: segment names and keys, or comment lines.
struct Records {
    std::vector<std::string> names;
    std::vector<uint32_t> values;
    std::vector<std::string> comments;
};

Records const &records_of(Content content)
{
    static Records const mixed = [] {
        Records r;
        uint32_t state = 2024;
        for (int i = 0; i < 40000; ++i) {
            state = state * 1664525u + 1013904223u;
            r.names.push_back("segment " + std::to_string(state % 1000));
            r.values.push_back(state);
        }
        return r;
    }();
    static Records const comments = [] {
        Records r;
        uint32_t state = 2024;
        for (int i = 0; i < 3000; ++i) {
            state = state * 1664525u + 1013904223u;
            std::string text(200 + state % 1400, ' ');
            // Words of pseudo-random letters: text that compresses about
            // as well as prose does.
            uint32_t x = state;
            for (size_t j = 0; j < text.size(); ++j) {
                x = x * 69069u + 1u;
                text[j] = (x >> 28) < 3 ? ' ' : static_cast<char>('a' + (x >> 16) % 26);
            }
            r.comments.push_back(text);
        }
        return r;
    }();
    return content == Mixed ? mixed : comments;
}

void put_records(Sink &s, Content content)
{
    Records const &r = records_of(content);
    if (content == Mixed) {
        TK_Open_Segment open;
        TK_Close_Segment close;
        for (size_t i = 0; i < r.names.size(); ++i) {
            uint32_t state = r.values[i];
            open.SetSegment(r.names[i].c_str());
            s.put(open);
            TK_Renumber key('K', static_cast<ID_Key>(state >> 8));
            s.put(key);
            float lo[3] = {static_cast<float>(state % 97), 0, 0}, hi[3] = {100, 100, 100};
            TK_Bounding box('b', lo, hi);
            s.put(box);
            s.put(close);
        }
    } else {
        TK_Comment note;
        for (std::string const &text : r.comments) {
            note.SetComment(text.c_str());
            s.put(note);
        }
    }
}

// Writes a whole stream of the content into s (its file when set).
void write_stream(Sink &s, Content content, bool compress)
{
    if (!compress)
        s.tk.SetWriteFlags(TK_Disable_Compression);
    TK_Header header;
    s.put(header);
    if (compress) {
        s.put(*s.tk.GetOpcodeHandler('Z'));
        s.run_start = s.written();
    }
    put_records(s, content);
    if (compress)
        s.put(*s.tk.GetOpcodeHandler('z'));
    s.put(*s.tk.GetOpcodeHandler(0x00));
    s.finish();
}

struct Stream {
    std::vector<char> bytes;
    size_t run_start = 0;
};

Stream make_stream(Content content, bool compress)
{
    Sink s;
    write_stream(s, content, compress);
    return {s.out, s.run_start};
}

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

void report(benchmark::State &state, double tk_time, double ref_time, size_t bytes,
            std::vector<char> const &stream)
{
    double n = static_cast<double>(state.iterations()) * static_cast<double>(bytes);
    state.counters["tk_MBps"] = n / tk_time / 1e6;
    state.counters["ref_MBps"] = n / ref_time / 1e6;
    state.counters["ratio"] = ref_time / tk_time;
    state.counters["stream_hash"] = static_cast<double>(fnv1a(stream) & 0xFFFFFFFF);
}

std::string temp_file(char const *leaf)
{
    return "/tmp/tolvar_stream_bench_" + std::to_string(getpid()) + "_" + leaf;
}

// Compressed reading: the toolkit parses the stream from memory in blocks
// of 32 KB; the reference inflates the same compressed run with uncompress.
void BM_ReadCompressed(benchmark::State &state, Content content)
{
    Stream stream = make_stream(content, true);
    Stream plain = make_stream(content, false);
    std::vector<Bytef> inflated(plain.bytes.size() + 1024);
    double tk_time = 0, ref_time = 0;
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        BStreamFileToolkit tk;
        TK_Status status = TK_Pending;
        for (size_t at = 0; at < stream.bytes.size() && status == TK_Pending; at += 32768) {
            size_t n = std::min<size_t>(32768, stream.bytes.size() - at);
            status = tk.ParseBuffer(stream.bytes.data() + at, static_cast<int>(n));
        }
        Clock::time_point t1 = Clock::now();
        uLongf size = static_cast<uLongf>(inflated.size());
        int z = uncompress(inflated.data(), &size,
                           reinterpret_cast<Bytef const *>(stream.bytes.data() + stream.run_start),
                           static_cast<uLong>(stream.bytes.size() - stream.run_start));
        Clock::time_point t2 = Clock::now();
        if (status != TK_Complete || z != Z_OK)
            state.SkipWithError("stream did not read back");
        benchmark::DoNotOptimize(inflated.data());
        tk_time += seconds(t0, t1);
        state.SetIterationTime(seconds(t0, t1));
        ref_time += seconds(t1, t2);
    }
    report(state, tk_time, ref_time, stream.bytes.size(), stream.bytes);
}

// Plain reading of a file: Read_Stream_File against fread of the whole
// file into memory.
void BM_ReadPlainFile(benchmark::State &state, Content content)
{
    Stream stream = make_stream(content, false);
    std::string path = temp_file(content == Mixed ? "mixed.tsf" : "comments.tsf");
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(stream.bytes.data(), 1, stream.bytes.size(), f);
    std::fclose(f);
    std::vector<char> memory(stream.bytes.size());
    double tk_time = 0, ref_time = 0;
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        TK_Status status = TK_Read_Stream_File(path.c_str(), nullptr);
        Clock::time_point t1 = Clock::now();
        FILE *in = std::fopen(path.c_str(), "rb");
        size_t got = std::fread(memory.data(), 1, memory.size(), in);
        std::fclose(in);
        Clock::time_point t2 = Clock::now();
        if (status != TK_Complete || got != memory.size())
            state.SkipWithError("file did not read back");
        benchmark::DoNotOptimize(memory.data());
        tk_time += seconds(t0, t1);
        state.SetIterationTime(seconds(t0, t1));
        ref_time += seconds(t1, t2);
    }
    std::remove(path.c_str());
    report(state, tk_time, ref_time, stream.bytes.size(), stream.bytes);
}

// Compressed writing into memory blocks against compress2 at the same
// level of the plain stream's bytes.
void BM_WriteCompressed(benchmark::State &state, Content content)
{
    Stream plain = make_stream(content, false);
    std::vector<Bytef> packed(compressBound(static_cast<uLong>(plain.bytes.size())));
    std::vector<char> last;
    double tk_time = 0, ref_time = 0;
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        Sink s;
        write_stream(s, content, true);
        Clock::time_point t1 = Clock::now();
        uLongf size = static_cast<uLongf>(packed.size());
        int z = compress2(packed.data(), &size, reinterpret_cast<Bytef const *>(plain.bytes.data()),
                          static_cast<uLong>(plain.bytes.size()), 9);
        Clock::time_point t2 = Clock::now();
        if (z != Z_OK)
            state.SkipWithError("compress2 failed");
        benchmark::DoNotOptimize(packed.data());
        tk_time += seconds(t0, t1);
        state.SetIterationTime(seconds(t0, t1));
        ref_time += seconds(t1, t2);
        last.swap(s.out);
    }
    report(state, tk_time, ref_time, plain.bytes.size(), last);
}

// Plain writing to a file against one fwrite of the same stream.
void BM_WritePlainFile(benchmark::State &state, Content content)
{
    Stream plain = make_stream(content, false);
    std::string path = temp_file(content == Mixed ? "out_mixed.tsf" : "out_comments.tsf");
    double tk_time = 0, ref_time = 0;
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        {
            Sink s;
            s.file = std::fopen(path.c_str(), "wb");
            write_stream(s, content, false);
            std::fclose(s.file);
        }
        Clock::time_point t1 = Clock::now();
        FILE *out = std::fopen(path.c_str(), "wb");
        std::fwrite(plain.bytes.data(), 1, plain.bytes.size(), out);
        std::fclose(out);
        Clock::time_point t2 = Clock::now();
        tk_time += seconds(t0, t1);
        state.SetIterationTime(seconds(t0, t1));
        ref_time += seconds(t1, t2);
    }
    std::remove(path.c_str());
    report(state, tk_time, ref_time, plain.bytes.size(), plain.bytes);
}

} // namespace

BENCHMARK_CAPTURE(BM_ReadCompressed, mixed, Mixed)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadCompressed, comments, Comments)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadPlainFile, mixed, Mixed)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadPlainFile, comments, Comments)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteCompressed, mixed, Mixed)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteCompressed, comments, Comments)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WritePlainFile, mixed, Mixed)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WritePlainFile, comments, Comments)->UseManualTime()->Unit(benchmark::kMillisecond);
