// Replay driver for fuzz targets in builds without libFuzzer.
//
// Runs LLVMFuzzerTestOneInput over every file of the seed folders named on
// the command line, then over a fixed-seed series of mutations of each seed
// (bit flips, byte overwrites with boundary values, truncations, insertions
// and duplicated runs), so that the sanitizer build exercises the same entry
// point on damaged data on every run. The mutation count per seed is bounded
// so that a run stays within a few seconds for small seeds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace {

using Bytes = std::vector<uint8_t>;

void run_one(const Bytes &b)
{
    // Hand the target an exact-size heap copy so that ASan sees overreads.
    uint8_t *copy = b.empty() ? nullptr : new uint8_t[b.size()];
    if (copy)
        std::memcpy(copy, b.data(), b.size());
    LLVMFuzzerTestOneInput(copy, b.size());
    delete[] copy;
}

Bytes mutate(const Bytes &src, std::mt19937 &rng)
{
    Bytes b = src;
    static const uint8_t boundary[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0xFE, 0x20, 0x2F};
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
        switch (rng() % 6) {
        case 0: // flip a bit
            if (!b.empty())
                b[rng() % b.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            break;
        case 1: // overwrite with a boundary value
            if (!b.empty())
                b[rng() % b.size()] = boundary[rng() % sizeof boundary];
            break;
        case 2: // truncate
            if (!b.empty())
                b.resize(rng() % b.size());
            break;
        case 3: { // insert random bytes
            size_t at = b.empty() ? 0 : rng() % (b.size() + 1);
            size_t n = 1 + rng() % 8;
            Bytes ins(n);
            for (auto &c : ins)
                c = static_cast<uint8_t>(rng());
            b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), ins.begin(), ins.end());
            break;
        }
        case 4: { // duplicate a run
            if (b.size() > 1 && b.size() < 1 << 20) {
                size_t from = rng() % b.size();
                size_t n = 1 + rng() % std::min<size_t>(64, b.size() - from);
                Bytes run(b.begin() + static_cast<std::ptrdiff_t>(from),
                          b.begin() + static_cast<std::ptrdiff_t>(from + n));
                size_t at = rng() % (b.size() + 1);
                b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
            }
            break;
        }
        default: // write a 32-bit extreme value
            if (b.size() >= 4) {
                uint32_t v = (rng() & 1) ? 0xFFFFFFFFu : 0x7FFFFFFFu;
                std::memcpy(&b[rng() % (b.size() - 3)], &v, 4);
            }
            break;
        }
    }
    return b;
}

} // namespace

int main(int argc, char **argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);

    std::vector<Bytes> seeds;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        std::filesystem::path p(argv[i]);
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(p, ec)) {
            for (auto &entry : std::filesystem::directory_iterator(p, ec))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
        } else if (std::filesystem::is_regular_file(p, ec)) {
            files.push_back(p);
        }
        std::sort(files.begin(), files.end());
        for (auto &f : files) {
            std::ifstream in(f, std::ios::binary);
            seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }

    std::mt19937 rng(0x5eed1234u);
    // Random inputs even without seeds, so every target sees something.
    for (int i = 0; i < 256; ++i) {
        Bytes b(rng() % 256);
        for (auto &c : b)
            c = static_cast<uint8_t>(rng());
        run_one(b);
    }
    run_one(Bytes{});

    size_t runs = 0;
    for (const Bytes &s : seeds) {
        run_one(s);
        ++runs;
        // Fewer mutations for large seeds keeps the run time bounded.
        int count = s.size() > 100000 ? 50 : s.size() > 10000 ? 200 : 1000;
        for (int i = 0; i < count; ++i, ++runs)
            run_one(mutate(s, rng));
    }
    std::printf("replayed %zu seeds, %zu runs\n", seeds.size(), runs + 257);
    return 0;
}
