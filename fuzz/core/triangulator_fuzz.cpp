// Fuzz target: the face triangulator over faces built from the input:
// points on a small integer grid (so that equal heights, repeated points,
// collinear runs, crossings and touching holes come up often) and a face
// with up to three holes whose indices come from the input. Checks that
// every reported index names a point of the face, that the callback is not
// called without bound, and that the call ends.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "geometry/face_triangulator.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

struct cursor {
    const uint8_t *at, *end;
    uint8_t next() { return at < end ? *at++ : 0; }
};

struct check {
    int32_t points;
    int64_t triangles;
    int64_t limit;
};

void on_triangle(void *data, int32_t, int32_t a, int32_t b, int32_t c)
{
    auto *k = static_cast<check *>(data);
    for (int32_t i : {a, b, c})
        if (i < 0 || i >= k->points)
            std::abort();
    if (++k->triangles > k->limit)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool started = false;
    if (!started) {
        TC_Reset_System();
        TC_Open_Segment("/fuzz");
        started = true;
    }
    cursor in{data, data + size};
    int32_t n = 3 + in.next() % 40;
    uint8_t plane = in.next() % 3;
    std::vector<float> points;
    for (int32_t i = 0; i < n; ++i) {
        float a = static_cast<float>(in.next() % 16), b = static_cast<float>(in.next() % 16);
        float p[3] = {a, b, 0.0f};
        if (plane == 1)
            p[0] = 0.0f, p[1] = a, p[2] = b;
        else if (plane == 2)
            p[0] = a, p[1] = 0.0f, p[2] = b;
        points.insert(points.end(), p, p + 3);
    }
    std::vector<int32_t> face;
    int32_t loops = 1 + in.next() % 4;
    for (int32_t l = 0; l < loops && in.at < in.end; ++l) {
        int32_t m = 1 + in.next() % 12;
        face.push_back(l == 0 ? m : -m);
        for (int32_t k = 0; k < m; ++k)
            face.push_back(in.next() % n);
    }
    if (face.empty())
        return 0;
    // The sweep stops making vertices and triangles well before this many,
    // whatever the outline does.
    int64_t entries = static_cast<int64_t>(face.size());
    check k{n, 0, 4 * (entries * entries + entries) + 64};
    triangulate_face_by_index(face.data(), points.data(), nullptr, face.data() + face.size(), on_triangle, &k);
    return 0;
}
