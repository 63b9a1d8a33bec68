/*
 * point_records.cpp - point, line, polyline, light and cutting plane
 * records.
 *
 * Counts read from a stream are refused when negative or above the
 * format's limit of 16777216, and point and plane arrays grow as their
 * values arrive, so a damaged count never allocates more than the stream
 * carries.
 */
#include "graphics/stream/point_records.h"

#include <cstdlib>
#include <cstring>

#include "graphics/stream/record_messages.h"
#include "graphics/stream/record_support.h"
#include "graphics/stream/stream_toolkit.h"

namespace {

// Reads and writes records in stages, so that a transfer can stop and resume. Write starts with
// the opcode and Read with the first field after it, so a field's stage in Read is one lower than
// in Write. The stages written out here move m_stage only once their field has gone through; a
// call that returns early is resumed at that field by the next, with m_progress keeping the place
// inside an array. Finishing sets m_stage to -1, and a further call then ends in the error branch
// while it stays so.
constexpr int kLightOptionsVersion = 1170;
// From this version a cutting plane record starts with a count; below it the record is one plane
// without a count.
constexpr int kPlaneCountVersion = 1305;

} // namespace

/* ---- TK_Point ------------------------------------------------------------------------- */

bool TK_Point::has_options(int version) const
{
    // Write asks with the target version and Read with the version of the stream. Both must go
    // through this test, or the reader would take the bytes after the point for options, or leave
    // the options unread.
    return (m_opcode == '.' || m_opcode == 'd') && version >= kLightOptionsVersion;
}

void TK_Point::Reset()
{
    m_point[0] = m_point[1] = m_point[2] = 0;
    m_options = 0;
    BBaseOpcodeHandler::Reset();
}

TK_Status TK_Point::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    // The opcode goes along because it decides whether the clone handles options and a tag.
    return clone_as<TK_Point>(tk, handler, "TK_Point", m_opcode);
}

TK_Status TK_Point::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
        TK_STAGE(0, PutOpcode(tk, 1));
        TK_STAGE(1, PutData(tk, m_point, 3));
        TK_STAGE_IF(2, has_options(tk.GetTargetVersion()), PutData(tk, m_options));
    case 3:
        // The text path is an attribute, not an object: it gets no index.
        if (m_opcode != '|' && Tagging(tk) && (status = Tag(tk, -1)) != TK_Normal)
            return status;
        // Reached only when the tag is done. If Tag returns early, m_stage is still 3 and the next
        // call repeats the tag alone.
        m_stage = -1;
        return TK_Normal;
    default:
        return tk.Error(tk_msg::kPointWrite);
    }
}

TK_Status TK_Point::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
        TK_STAGE(0, GetData(tk, m_point, 3));
    case 1:
        // Where the record has no options field, m_options keeps its earlier value, which is 0
        // after Reset.
        if (has_options(tk.GetVersion()) && (status = GetData(tk, m_options)) != TK_Normal)
            return status;
        m_stage = -1;
        return TK_Normal;
    default:
        return tk.Error(tk_msg::kPointRead);
    }
}

/* ---- TK_Line -------------------------------------------------------------------------- */

TK_Status TK_Line::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Line>(tk, handler, "TK_Line");
}

TK_Status TK_Line::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
        TK_STAGE(0, PutOpcode(tk, 1));
        TK_STAGE(1, PutData(tk, m_points, 6));
        TK_TAG_STAGE(2);
    default:
        return tk.Error();
    }
}

TK_Status TK_Line::Read(BStreamFileToolkit &tk)
{
    // With a single field, two points of three floats, no switch is needed: m_stage stays 0 until
    // all six floats have arrived.
    if (m_stage != 0)
        return tk.Error();
    TK_Status status = GetData(tk, m_points, 6);
    if (status != TK_Normal)
        return status;
    m_stage = -1;
    return TK_Normal;
}

/* ---- TK_Polypoint --------------------------------------------------------------------- */

TK_Polypoint::~TK_Polypoint()
{
    std::free(m_points);
}

void TK_Polypoint::Reset()
{
    // Keeps m_points and m_capacity, so the next record can reuse the buffer; the destructor frees
    // it.
    m_count = 0;
    BBaseOpcodeHandler::Reset();
}

TK_Status TK_Polypoint::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Polypoint>(tk, handler, "TK_Polypoint", m_opcode);
}

bool TK_Polypoint::SetPoints(int n, float const *points)
{
    if (n < 0)
        n = 0;
    // Cleared first, so that a failure below leaves an empty polyline instead of a count without
    // matching points.
    m_count = 0;
    // The null test makes even n = 0 allocate. From empty, n = 10 makes room for 26 points; a
    // later n = 26 reuses it and n = 27 allocates 43.
    if (m_capacity < n || m_points == nullptr) {
        // Keeps the byte size, 12 * (n + 16), within an int. The largest n accepted is 178956954,
        // which gives 2147483640 bytes.
        if (n > INT_MAX / 12 - 16)
            return false;
        // The old values are dropped, not copied, so points must not lie in this handler's own
        // buffer. Capacity is zeroed before the allocation so that it agrees with a null pointer
        // if malloc fails.
        std::free(m_points);
        m_capacity = 0;
        m_points = static_cast<float *>(std::malloc(sizeof(float) * 3 * (static_cast<size_t>(n) + 16)));
        if (m_points == nullptr)
            return false;
        m_capacity = n + 16;
    }
    m_count = n;
    // With null points the room and the count are set, but the values are left for the caller to
    // fill in.
    if (points != nullptr && n > 0)
        std::memcpy(m_points, points, sizeof(float) * 3 * static_cast<size_t>(n));
    return true;
}

TK_Status TK_Polypoint::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
        TK_STAGE(0, PutOpcode(tk, 1));
        TK_STAGE(1, PutData(tk, m_count));
        TK_STAGE(2, PutData(tk, m_points, 3 * m_count));
        TK_TAG_STAGE(3);
    default:
        return tk.Error();
    }
}

TK_Status TK_Polypoint::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
    case 0: {
        int count = 0;
        if ((status = GetData(tk, count)) != TK_Normal)
            return status;
        // The count is checked while still in a local, so a refused one does not replace m_count.
        // The limit also keeps count + 16 below from overflowing.
        if (!tk_record::count_ok(count))
            return tk.Error(tk_msg::kBadPolypointCount);
        m_count = count;
        m_progress = 0;
        // An empty handler gets its first 16 points of room even for an
        // empty polyline; a large array already held is reused.
        if (!tk_record::reserve(m_points, m_capacity, 0, count + 16, 3))
            return tk.Error(tk_msg::kRecordMemory);
        // From here on a resumed call enters at case 1 and does not read the count a second time.
        ++m_stage;
    }
        [[fallthrough]];
    case 1: {
        auto get = [&](float *out, int n) { return GetData(tk, out, n); };
        // The last argument is the number of floats per point. Until this succeeds, m_count is the
        // announced count, not the number of points that have arrived.
        if ((status = tk_record::read_array(tk, get, m_points, m_capacity, m_count, m_progress, 16,
                                            3)) != TK_Normal)
            return status;
        m_progress = 0;
        m_stage = -1;
        return TK_Normal;
    }
    default:
        return tk.Error();
    }
}

/* ---- TK_Area_Light -------------------------------------------------------------------- */

TK_Area_Light::~TK_Area_Light()
{
    std::free(m_points);
}

void TK_Area_Light::Reset()
{
    // Gives the buffer back, unlike TK_Polypoint::Reset, which keeps it.
    tk_record::release(m_points, m_capacity, m_count);
    m_options = 0;
    BBaseOpcodeHandler::Reset();
}

TK_Status TK_Area_Light::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Area_Light>(tk, handler, "TK_Area_Light");
}

bool TK_Area_Light::SetPoints(int n, float const *points)
{
    tk_record::release(m_points, m_capacity, m_count);
    // Zero or a negative n is not an error: the light is left without points.
    if (n <= 0)
        return true;
    if (!tk_record::reserve(m_points, m_capacity, n, n, 3))
        return false;
    // Set only once the room exists, so a failed reserve does not leave a count without points.
    m_count = n;
    if (points != nullptr)
        std::memcpy(m_points, points, sizeof(float) * 3 * static_cast<size_t>(n));
    return true;
}

TK_Status TK_Area_Light::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
        TK_STAGE(0, PutOpcode(tk, 1));
        TK_STAGE(1, PutData(tk, m_count));
        TK_STAGE(2, PutData(tk, m_points, 3 * m_count));
        // Written for every target version, whereas TK_Point makes its options depend on the
        // version.
        TK_STAGE(3, PutData(tk, m_options));
        TK_TAG_STAGE(4);
    default:
        return tk.Error();
    }
}

TK_Status TK_Area_Light::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
    case 0: {
        int count = 0;
        if ((status = GetData(tk, count)) != TK_Normal)
            return status;
        if (!tk_record::count_ok(count))
            return tk.Error(tk_msg::kBadAreaLightCount);
        // Pointer and capacity must be cleared together, since read_array relies on both: a
        // capacity left over beside a null pointer would claim room that is gone.
        std::free(m_points);
        m_points = nullptr;
        m_capacity = 0;
        m_count = count;
        m_progress = 0;
        ++m_stage;
    }
        [[fallthrough]];
    case 1: {
        auto get = [&](float *out, int n) { return GetData(tk, out, n); };
        if ((status = tk_record::read_array(tk, get, m_points, m_capacity, m_count, m_progress, 0,
                                            3)) != TK_Normal)
            return status;
        m_progress = 0;
        ++m_stage;
    }
        [[fallthrough]];
        TK_STAGE_LAST(2, GetData(tk, m_options));
    default:
        return tk.Error();
    }
}

/* ---- TK_Spot_Light -------------------------------------------------------------------- */

TK_Status TK_Spot_Light::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Spot_Light>(tk, handler, "TK_Spot_Light");
}

TK_Status TK_Spot_Light::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
        TK_STAGE(0, PutOpcode(tk, 1));
        TK_STAGE(1, PutData(tk, m_position, 3));
        TK_STAGE(2, PutData(tk, m_target, 3));
        // The options must precede the optional fields, because the reader learns from them which
        // fields follow.
        TK_STAGE(3, PutData(tk, m_options));
        TK_STAGE_IF(4, (m_options & TKO_Spot_Outer_Mask) != 0, PutData(tk, m_outer));
        TK_STAGE_IF(5, (m_options & TKO_Spot_Inner_Mask) != 0, PutData(tk, m_inner));
        TK_STAGE_IF(6, (m_options & TKO_Spot_Concentration) != 0, PutData(tk, m_concentration));
        TK_TAG_STAGE(7);
    default:
        return tk.Error();
    }
}

TK_Status TK_Spot_Light::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
        TK_STAGE(0, GetData(tk, m_position, 3));
        TK_STAGE(1, GetData(tk, m_target, 3));
        TK_STAGE(2, GetData(tk, m_options));
        // A field whose bits are all clear is not in the stream, and its member keeps its earlier
        // value. The conditions and their order must match those in Write.
        TK_STAGE_IF(3, (m_options & TKO_Spot_Outer_Mask) != 0, GetData(tk, m_outer));
        TK_STAGE_IF(4, (m_options & TKO_Spot_Inner_Mask) != 0, GetData(tk, m_inner));
    case 5:
        if ((m_options & TKO_Spot_Concentration) != 0 &&
            (status = GetData(tk, m_concentration)) != TK_Normal)
            return status;
        m_stage = -1;
        return TK_Normal;
    default:
        return tk.Error();
    }
}

/* ---- TK_Cutting_Plane ----------------------------------------------------------------- */

TK_Cutting_Plane::~TK_Cutting_Plane()
{
    std::free(m_planes);
}

void TK_Cutting_Plane::Reset()
{
    tk_record::release(m_planes, m_capacity, m_count);
    BBaseOpcodeHandler::Reset();
}

TK_Status TK_Cutting_Plane::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Cutting_Plane>(tk, handler, "TK_Cutting_Plane");
}

bool TK_Cutting_Plane::SetPlanes(int n, float const *planes)
{
    // Four floats per plane, the width that Write and Read also use.
    return tk_record::assign(m_planes, m_capacity, m_count, n, planes, 4);
}

TK_Status TK_Cutting_Plane::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    // Worked out anew on each call, so the target version must not change while a record is partly
    // written.
    bool counted = tk.GetTargetVersion() >= kPlaneCountVersion;
    switch (m_stage) {
        TK_STAGE(0, PutOpcode(tk, 1));
        TK_STAGE_IF(1, counted, PutData(tk, m_count));
    case 2:
        if (counted) {
            status = PutData(tk, m_planes, 4 * m_count);
        } else {
            // Older streams carry exactly one plane.
            float none[4] = {0, 0, 0, 0};
            // Only the first plane fits: with three planes, the other two are not written. An
            // empty record sends four zeros, which Read takes as one plane. With a count, three
            // planes would go out as 3 and then 12 floats.
            status = PutData(tk, m_count > 0 ? m_planes : none, 4);
        }
        if (status != TK_Normal)
            return status;
        // This stage is written by hand, so it must move m_stage itself; otherwise an interrupted
        // tag would send the planes again.
        ++m_stage;
        [[fallthrough]];
        TK_TAG_STAGE(3);
    default:
        return tk.Error();
    }
}

TK_Status TK_Cutting_Plane::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
    case 0: {
        // Streams without a count hold one plane, so 1 stands unless a count is read over it.
        int count = 1;
        if (tk.GetVersion() >= kPlaneCountVersion) {
            if ((status = GetData(tk, count)) != TK_Normal)
                return status;
            if (!tk_record::count_ok(count))
                return tk.Error(tk_msg::kBadCuttingPlaneCount);
        }
        // Planes of an earlier record are dropped, and the array then grows from nothing as values
        // arrive.
        std::free(m_planes);
        m_planes = nullptr;
        m_capacity = 0;
        m_count = count;
        m_progress = 0;
        ++m_stage;
    }
        [[fallthrough]];
    case 1: {
        auto get = [&](float *out, int n) { return GetData(tk, out, n); };
        if ((status = tk_record::read_array(tk, get, m_planes, m_capacity, m_count, m_progress, 0,
                                            4)) != TK_Normal)
            return status;
        m_progress = 0;
        m_stage = -1;
        return TK_Normal;
    }
    default:
        return tk.Error();
    }
}
