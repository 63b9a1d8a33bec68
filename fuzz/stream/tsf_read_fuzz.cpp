// Fuzz target: whole-file reading of TSF streams. The input is the file.
// It is read through Read_Stream_File (blocks of a size chosen from the
// input's length, so the same bytes are cut in many places), then, when
// the file claims a dictionary, the dictionary is located and read again
// and a few entities are located. Independently the input is parsed in
// small uneven blocks and in single-record mode. Every damaged input must
// end in a status, never a crash, a leak or an unbounded allocation. The
// readers run with caps on inflated bytes and on the index table, as a
// service reading untrusted files would set them, so that a compression
// bomb costs bounded time.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/stream/tsf_toolkit.h"
#include "memory_toolkit.h"

namespace {

constexpr uint64_t kInflatedCap = uint64_t(64) << 20;
constexpr size_t kIndexTableCap = size_t(32) << 20;

using Input_Toolkit = Memory_Toolkit<BStreamFileToolkit>;

void parse_in_pieces(uint8_t const *data, size_t size, TK_Status mode)
{
    BStreamFileToolkit tk;
    tk.SetInflatedLimit(kInflatedCap);
    tk.SetIndexTableLimit(kIndexTableCap);
    size_t at = 0;
    size_t piece = 1;
    while (at < size) {
        size_t n = piece < size - at ? piece : size - at;
        TK_Status status =
            tk.ParseBuffer(reinterpret_cast<char const *>(data) + at, static_cast<int>(n), mode);
        if (mode == TK_Single && status == TK_Complete) {
            size_t used = n - static_cast<size_t>(tk.Unused());
            at += used > 0 ? used : n;
            continue;
        }
        if (status != TK_Pending)
            break;
        at += n;
        piece = piece % 17 + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    if (size > 0) {
        Input_Toolkit tk(data, size);
        tk.SetInflatedLimit(kInflatedCap);
        tk.SetIndexTableLimit(kIndexTableCap);
        tk.SetBufferLimit(size % 3 == 0 ? 32768 : static_cast<int>(1 + size % 97));
        TK_Status status = TK_Read_Stream_File("input.tsf", &tk);
        if (status == TK_Complete && tk.GetWriteFlags(TK_Generate_Dictionary) != 0 &&
            tk.OpenFile("input.tsf", false) == TK_Normal) {
            if (tk.LocateDictionary() == TK_Normal) {
                char block[4096];
                int amount = 0;
                if (tk.ReadBuffer(block, sizeof block, amount) == TK_Normal)
                    tk.ParseBuffer(block, amount);
            }
            for (ID_Key key = -1; key < 4; ++key)
                for (int variant = 0; variant < 2; ++variant)
                    tk.LocateEntity(key, variant);
        }
    }
    parse_in_pieces(data, size, TK_Normal);
    parse_in_pieces(data, size, TK_Single);
    return 0;
}
