// Fuzz target: the shell connectivity block decoder. The input is a block;
// it is decoded with the arrays its header asks for (the header is checked
// first, so the point count is bounded by the operations and the block's
// length) and a caller's box, as the shell record would decode it. Every
// damaged block must end in a refusal, never a crash, a leak or an
// unbounded allocation.
#include <cstdint>
#include <vector>

#include "graphics/stream/shell_codec.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    int length = static_cast<int>(size);
    shell_block_header header;
    if (!shell_block_read_header(data, length, 1 << 24, &header))
        return 0;
    std::vector<float> points(3 * static_cast<size_t>(header.point_count) + 3);
    std::vector<float> normals(3 * static_cast<size_t>(header.point_count) + 3);
    std::vector<int> faces(4 * static_cast<size_t>(header.operation_count) + 1);
    float const box[6] = {-1, -1, -1, 1, 1, 1};
    shell_decode_options options;
    options.box = box;
    int point_count = 0, face_length = 4 * header.operation_count;
    bool strips = false;
    decompress_shell_connectivity(data, length, &point_count, points.data(), normals.data(), &strips,
                                  &face_length, faces.data(), &options);
    return 0;
}
