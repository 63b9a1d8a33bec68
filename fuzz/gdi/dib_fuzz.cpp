// Fuzz target: DIBs read from caller memory. The input is one usage byte
// followed by a packed DIB (header, colour table, rows); it is handed to
// the DIB pattern brush, to a DIB section and to the DIB transfers of a
// memory DC, all of which must check it against its size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/gdi/gdi.h"
#include "platform/ui/ui.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace platform;
    using namespace platform::gdi;
    static Handle dc = [] {
        ui::select_backend(ui::Backend::Headless);
        Handle mem = create_memory_dc(kNullHandle);
        Handle screen = get_dc(kNullHandle);
        select_object(mem, create_compatible_bitmap(screen, 16, 16));
        release_dc(kNullHandle, screen);
        return mem;
    }();
    if (size < 1)
        return 0;
    uint32_t usage = data[0] & 1;
    const uint8_t *dib = data + 1;
    size_t n = size - 1;
    if (Handle b = create_dib_pattern_brush(dib, n, usage)) {
        Handle old = select_object(dc, b);
        select_object(dc, stock_object(Stock::NullPen));
        rectangle(dc, 0, 0, 17, 17);
        select_object(dc, old);
        if (!delete_object(b))
            std::abort();
    }
    void *bits = nullptr;
    if (Handle s = create_dib_section(dc, dib, n, usage, &bits)) {
        if (!bits)
            std::abort();
        delete_object(s);
    }
    // The same bytes as header and table, with the rest as rows.
    size_t info = n < 1064 ? n : 1064;
    set_dib_bits_to_device(dc, 1, 1, 8, 8, 0, 0, 0, 8, dib + info, n - info, dib, info, usage);
    stretch_dib_bits(dc, 0, 0, 16, 16, 0, 0, 4, 4, dib + info, n - info, dib, info, usage, kSrcCopy);
    return 0;
}
