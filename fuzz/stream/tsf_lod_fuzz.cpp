// Fuzz target: TSF streams read by a toolkit that binds the level-of-
// detail record (0x19), as a scene-bound reader does, so that levels
// holding further records, nested levels and their depth limit are
// reached. The input is parsed whole and in small uneven blocks; every
// damaged input must end in a status, never a crash, a leak or an
// unbounded allocation.
#include <cstdint>
#include <cstdlib>

#include "graphics/stream/lod_record.h"
#include "graphics/stream/tsf_toolkit.h"

namespace {

class Lod_Toolkit : public BStreamFileToolkit {
public:
    Lod_Toolkit() { SetOpcodeHandler(0x19, new TK_LOD); }
};

void parse(uint8_t const *data, size_t size, size_t first_piece)
{
    Lod_Toolkit tk;
    size_t at = 0;
    size_t piece = first_piece;
    while (at < size) {
        size_t n = piece < size - at ? piece : size - at;
        TK_Status status =
            tk.ParseBuffer(reinterpret_cast<char const *>(data) + at, static_cast<int>(n));
        if (status != TK_Pending)
            break;
        at += n;
        piece = piece % 13 + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    parse(data, size, size > 0 ? size : 1);
    parse(data, size, 1);
    return 0;
}
