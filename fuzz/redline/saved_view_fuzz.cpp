// Fuzz target: the readers of a comment's saved view on arbitrary input,
// the "Camera" text and a component record. The first byte picks the
// reader, the rest is its text. Checks the documented results: a camera
// read has finite numbers and a known projection of bounded length, and
// reads back the same from its own text; a record read has a path, finite
// numbers and not both a translation and a matrix.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/nevraview/display_records.h"
#include "redline/model/camera_text.h"

namespace {

bool finite(const float *values, int count)
{
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

void check_camera(const std::string &text)
{
    SavedCameraText camera;
    if (!ParseSavedCamera(text.data(), text.size(), &camera))
        return;
    if (!finite(camera.position, 3) || !finite(camera.target, 3) || !finite(camera.up, 3) ||
        !std::isfinite(camera.width) || !std::isfinite(camera.height))
        std::abort();
    if (!IsKnownProjection(camera.projection) || camera.projection.size() > kSavedProjectionMax)
        std::abort();
    // The text written for the camera reads back to the same text.
    const std::string written = FormatSavedCamera(camera);
    SavedCameraText again;
    if (!ParseSavedCamera(written.data(), written.size(), &again) || FormatSavedCamera(again) != written)
        std::abort();
}

void check_record(const std::string &text)
{
    nevraview::ComponentRecord record;
    if (!nevraview::ParseComponentRecord(text.data(), text.size(), &record))
        return;
    if (record.path.empty() || (record.has_translation && record.has_matrix))
        std::abort();
    if (!std::isfinite(record.transmission) || !finite(record.color, 3) || !finite(record.translation, 3) ||
        !finite(record.matrix, 16))
        std::abort();
    if (!record.has_display_mode && !record.edges_in_shaded.empty())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    if (data[0] % 2 == 0)
        check_camera(text);
    else
        check_record(text);
    return 0;
}
