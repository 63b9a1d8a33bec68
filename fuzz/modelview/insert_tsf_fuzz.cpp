// Fuzz target: TSF stream data inserted into a model through a view
// (HBaseView::InsertTSFData). The input is the stream; it reaches the
// model's own toolkit in blocks of a size taken from the input's length,
// into a named subsegment of a fresh model, as a viewer that receives a
// stream piece by piece would hand it on. Every damaged input must end
// without a crash, a leak or an unbounded allocation, and the core's
// open-segment stack must be as deep after each block as before it (the
// process aborts otherwise).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "graphics/modelview/HBaseModel.h"
#include "graphics/modelview/HBaseView.h"
#include "graphics/stream/binding/stream_file_toolkit.h"
#include "tolvar.h"
#include "fuzz/scene_counts.h"

namespace {

/* A view with no driver that inserts into `model`. */
class InsertingView : public HBaseView {
public:
    explicit InsertingView(HBaseModel *model) { m_pModel = model; }
};

// The core's error reports are expected on damaged input: kept quiet.
void quiet(int32_t, int32_t, int32_t, int32_t, char const *const *, int32_t, char const *const *) {}

using fuzz_support::open_segments;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
    static bool started = false;
    if (!started) {
        TC_Define_Error_Handler(quiet);
        started = true;
    }
    if (size > (1u << 20))
        return 0;
    HBaseModel model;
    model.Init();
    HStreamFileToolkit *toolkit = model.GetStreamFileTK();
    toolkit->SetInflatedLimit(uint64_t(64) << 20);
    toolkit->SetIndexTableLimit(size_t(32) << 20);
    InsertingView view(&model);
    size_t const block = size % 3 == 0 ? size : 1 + size % 97;
    int32_t const depth = open_segments();
    for (size_t at = 0; at < size; at += block) {
        size_t const n = size - at < block ? size - at : block;
        view.InsertTSFData(size % 2 ? "inserted" : "nosegment", reinterpret_cast<char const *>(data + at),
                           static_cast<unsigned>(n));
        if (open_segments() != depth) {
            std::fprintf(stderr, "open-segment depth %d after a block, %d before; input of %zu bytes\n",
                         static_cast<int>(open_segments()), static_cast<int>(depth), size);
            std::abort();
        }
    }
    return 0;
}
