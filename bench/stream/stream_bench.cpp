// Benchmarks of the stream toolkit: parsing a stream of structure records
// (plain and inside a compressed run) in blocks of the buffer limit, and
// writing the same stream. Fixed-seed data; each benchmark reports a hash
// of what it produced so two builds can be seen to compute the same thing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/stream/tsf_toolkit.h"

namespace {

uint64_t fnv1a(char const *data, size_t size, uint64_t h = 1469598103934665603ull)
{
    for (size_t i = 0; i < size; ++i) {
        h ^= static_cast<unsigned char>(data[i]);
        h *= 1099511628211ull;
    }
    return h;
}

// Writes one handler completely into out, block by block.
void put(BStreamFileToolkit &tk, BBaseOpcodeHandler &h, std::vector<char> &block,
         std::vector<char> &out)
{
    while (h.Write(tk) == TK_Pending) {
        TK_Status s;
        do {
            out.insert(out.end(), block.begin(), block.begin() + tk.CurrentBufferLength());
            s = tk.PrepareBuffer(block.data(), static_cast<int>(block.size()));
        } while (s == TK_Pending);
    }
    h.Reset();
}

// A stream of `segments` nested segment records with renumbering and
// bounding records, optionally compressed.
std::vector<char> make_stream(int segments, bool compress)
{
    BStreamFileToolkit tk;
    std::vector<char> block(32768), out;
    tk.PrepareBuffer(block.data(), static_cast<int>(block.size()));
    TK_Header header;
    put(tk, header, block, out);
    if (compress)
        put(tk, *tk.GetOpcodeHandler('Z'), block, out);
    uint32_t state = 2024;
    TK_Open_Segment open;
    TK_Close_Segment close;
    for (int i = 0; i < segments; ++i) {
        state = state * 1664525u + 1013904223u;
        open.SetSegment(("segment " + std::to_string(state % 1000)).c_str());
        put(tk, open, block, out);
        TK_Renumber key('K', static_cast<ID_Key>(state >> 8));
        put(tk, key, block, out);
        float lo[3] = {static_cast<float>(state % 97), 0, 0}, hi[3] = {100, 100, 100};
        TK_Bounding box('b', lo, hi);
        put(tk, box, block, out);
        put(tk, close, block, out);
    }
    if (compress)
        put(tk, *tk.GetOpcodeHandler('z'), block, out);
    put(tk, *tk.GetOpcodeHandler(0x00), block, out);
    // Output held back by the last record goes into further blocks.
    for (;;) {
        out.insert(out.end(), block.begin(), block.begin() + tk.CurrentBufferLength());
        tk.PrepareBuffer(block.data(), static_cast<int>(block.size()));
        if (tk.CurrentBufferLength() == 0)
            break;
    }
    return out;
}

void parse(benchmark::State &state, bool compress)
{
    std::vector<char> stream = make_stream(static_cast<int>(state.range(0)), compress);
    uint64_t hash = 0;
    for (auto _ : state) {
        BStreamFileToolkit tk;
        TK_Status status = TK_Pending;
        for (size_t at = 0; at < stream.size() && status == TK_Pending; at += 32768) {
            size_t n = std::min<size_t>(32768, stream.size() - at);
            status = tk.ParseBuffer(stream.data() + at, static_cast<int>(n));
        }
        if (status != TK_Complete)
            state.SkipWithError("stream did not complete");
        hash = tk.GetOpcodeSequence();
        benchmark::DoNotOptimize(hash);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(stream.size()));
    state.counters["stream_hash"] =
        static_cast<double>(fnv1a(stream.data(), stream.size()) & 0xFFFFFFFF);
    state.counters["opcodes"] = static_cast<double>(hash);
}

void BM_ParsePlain(benchmark::State &state)
{
    parse(state, false);
}

void BM_ParseCompressed(benchmark::State &state)
{
    parse(state, true);
}

void BM_WriteCompressed(benchmark::State &state)
{
    size_t size = 0;
    uint64_t hash = 0;
    for (auto _ : state) {
        std::vector<char> s = make_stream(static_cast<int>(state.range(0)), true);
        size = s.size();
        hash = fnv1a(s.data(), s.size());
        benchmark::DoNotOptimize(hash);
    }
    state.counters["bytes"] = static_cast<double>(size);
    state.counters["stream_hash"] = static_cast<double>(hash & 0xFFFFFFFF);
}

} // namespace

BENCHMARK(BM_ParsePlain)->Arg(1000)->Arg(20000);
BENCHMARK(BM_ParseCompressed)->Arg(1000)->Arg(20000);
BENCHMARK(BM_WriteCompressed)->Arg(1000)->Arg(20000);
