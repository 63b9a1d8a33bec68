// Fuzz target: option strings of TC_Compute_Optimized_Shell as the model
// layer passes them on, parsed into the options record, then used on a
// small fixed shell (two triangles sharing an edge, one reversed, one
// repeated, a point no face uses) so that every pass the string selects
// runs to the end.
#include <cstdint>
#include <string>
#include <vector>

#include "geometry/shell_optimize.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

int g_runs = 0;

int32_t collapse_near(const float *points, const float *, int32_t i, int32_t j, double limit, double, int32_t)
{
    const float dx = points[3 * i] - points[3 * j];
    return dx * dx <= limit ? 1 : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (++g_runs % 256 == 1) {
        TC_Reset_System();
        TC_Define_Callback_Name("near", reinterpret_cast<TC_Callback_Routine>(collapse_near));
    }
    enter_routine("Optimize_Options_Fuzz");
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.c_str();

    tt_optimize_options options{};
    parse_optimize_options(&options, text.c_str());

    static const float points[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0.001f, 0, 0, 5, 5, 5};
    static const float normals[] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 0};
    static const int32_t faces[] = {3, 0, 1, 2, 3, 1, 2, 3, 3, 2, 1, 0, 4, 4, 1, 3, 2, -3, 0, 1, 3};
    const int32_t face_length = static_cast<int32_t>(sizeof faces / sizeof faces[0]);
    std::vector<float> new_points(sizeof points / sizeof points[0]);
    std::vector<int32_t> new_faces(face_length), point_mapping(6), face_mapping(6);
    int32_t point_count = 0, length = 0;
    TC_Compute_Optimized_Shell(6, points, size % 2 ? normals : nullptr, face_length, faces, text.c_str(),
                               &point_count, new_points.data(), &length, new_faces.data(), point_mapping.data(),
                               face_mapping.data());
    return 0;
}
