/*
 * scene_coordinates.cpp - the coordinate converter of the scene objects
 * and the segment base that hands one out.
 *
 * World, window, pixel and viewpoint conversions go through the graphics
 * core's TC_Compute_Coordinates on the view's scene segment (which lies
 * below the view's driver segment, so the core finds its display and
 * camera); "object" is carried to and from world by the converter's own
 * matrix, because the segments of a model lie in the include library,
 * where the core sees no display.
 */
#include "platform/nevraview/scene_objects.h"

#include <cmath>
#include <cstring>

#include "platform/nevraview/scene_support.h"

using nevraview::scene_manager;

/* ---- EScnCoordinateConverter ---- */

EScnCoordinateConverter::EScnCoordinateConverter(EDbEnSegment const &viewSegment, EGeoMatrix const &objectToWorld)
    : mViewSegment(viewSegment), mObjectToWorld(objectToWorld), mWorldToObject(objectToWorld.GetInverse())
{
}

namespace {

// Matches the space names exactly, case included; a null name matches no space.
bool is_space(char const *name, char const *wanted)
{
    return name && std::strcmp(name, wanted) == 0;
}

} // namespace

// Every conversion takes at most two steps, into world and out again. From "object" to "outer
// pixels", for example, the point goes through mObjectToWorld and then one core call; from "outer
// window" to "outer pixels" it takes two core calls. A null name, equal names or a failed step
// give back p as it came in, never a half-converted point, so the caller gets no sign of a
// failure.
EGeoPoint EScnCoordinateConverter::ConvertPoint(EGeoPoint const &p, char const *from, char const *to) const
{
    if (!from || !to || std::strcmp(from, to) == 0)
        return p;
    EGeoPoint world = p;
    ITolvarManager *manager = scene_manager();
    EString path;
    // Runs one conversion in the core. It fails without a manager or a valid view segment, and out
    // is written only on success. The path is looked up on the first call and kept in the captured
    // variable, so a conversion with two steps fetches it once.
    auto core = [&](EGeoPoint const &in, char const *a, char const *b, EGeoPoint &out) {
        if (!manager || !mViewSegment.IsValid())
            return false;
        if (path.IsEmpty())
            path = mViewSegment.GetFullPath();
        float const v[3] = {in.x, in.y, in.z};
        float r[3] = {in.x, in.y, in.z};
        if (!manager->TC_Compute_Coordinates(path.GetAsMBCS(), a, v, b, r))
            return false;
        out = EGeoPoint(r[0], r[1], r[2]);
        return true;
    };
    // The core is never asked about "object", so both branches that name it must come before the
    // general call. A point already in world needs no first step.
    if (is_space(from, "object")) {
        world = mObjectToWorld.TransformPoint(p);
    } else if (!is_space(from, "world")) {
        if (!core(p, from, "world", world))
            return p;
    }
    if (is_space(to, "world"))
        return world;
    if (is_space(to, "object"))
        return mWorldToObject.TransformPoint(world);
    EGeoPoint out;
    return core(world, "world", to, out) ? out : p;
}

// Converts v and the origin and subtracts, so that the shift between the two spaces cancels and
// only turn and scale remain. If the spaces differ by a scale of 2 and a shift of 5 along x, v =
// (3, 0, 0) becomes 11 - 5 = 6. When neither point can be converted both come back unchanged, and
// the result is v itself.
EGeoPoint EScnCoordinateConverter::ConvertDir(EGeoPoint const &v, char const *from, char const *to) const
{
    EGeoPoint a = ConvertPoint(v, from, to);
    EGeoPoint const b = ConvertPoint(EGeoPoint(0, 0, 0), from, to);
    return EGeoPoint(a.x - b.x, a.y - b.y, a.z - b.z);
}

EGeoLine EScnCoordinateConverter::ConvertLine(EGeoLine const &line, char const *from, char const *to) const
{
    return EGeoLine(ConvertPoint(line.GetStart(), from, to), ConvertPoint(line.GetEnd(), from, to));
}

EGeoPoint EScnCoordinateConverter::WorldToWindow(EGeoPoint const &p) const
{
    return ConvertPoint(p, "world", "outer window");
}
EGeoPoint EScnCoordinateConverter::WindowToWorld(EGeoPoint const &p) const
{
    return ConvertPoint(p, "outer window", "world");
}
EGeoLine EScnCoordinateConverter::WorldToWindow(EGeoLine const &line) const
{
    return ConvertLine(line, "world", "outer window");
}
EGeoLine EScnCoordinateConverter::WindowToWorld(EGeoLine const &line) const
{
    return ConvertLine(line, "outer window", "world");
}
EGeoPoint EScnCoordinateConverter::WorldToPixel(EGeoPoint const &p) const
{
    return ConvertPoint(p, "world", "outer pixels");
}
EGeoPoint EScnCoordinateConverter::PixelToWorld(EGeoPoint const &p) const
{
    return ConvertPoint(p, "outer pixels", "world");
}
// Neither side is world, so ConvertPoint passes through it and makes two core calls; the same
// holds for the other pairs of view spaces below.
EGeoPoint EScnCoordinateConverter::WindowToPixel(EGeoPoint const &p) const
{
    return ConvertPoint(p, "outer window", "outer pixels");
}
EGeoPoint EScnCoordinateConverter::PixelToWindow(EGeoPoint const &p) const
{
    return ConvertPoint(p, "outer pixels", "outer window");
}
EGeoPoint EScnCoordinateConverter::WorldToViewpoint(EGeoPoint const &p) const
{
    return ConvertPoint(p, "world", "viewpoint");
}
EGeoPoint EScnCoordinateConverter::ViewpointToWorld(EGeoPoint const &p) const
{
    return ConvertPoint(p, "viewpoint", "world");
}
EGeoPoint EScnCoordinateConverter::WindowToViewpoint(EGeoPoint const &p) const
{
    return ConvertPoint(p, "outer window", "viewpoint");
}
EGeoPoint EScnCoordinateConverter::ViewpointToWindow(EGeoPoint const &p) const
{
    return ConvertPoint(p, "viewpoint", "outer window");
}
EGeoPoint EScnCoordinateConverter::PixelToViewpoint(EGeoPoint const &p) const
{
    return ConvertPoint(p, "outer pixels", "viewpoint");
}
EGeoPoint EScnCoordinateConverter::ViewpointToPixel(EGeoPoint const &p) const
{
    return ConvertPoint(p, "viewpoint", "outer pixels");
}
// Uses the matrix alone, so it works without a manager or a valid view, unlike the conversions
// that need the core.
EGeoPoint EScnCoordinateConverter::ObjectToWorld(EGeoPoint const &p) const
{
    return mObjectToWorld.TransformPoint(p);
}
EGeoPoint EScnCoordinateConverter::WorldToObject(EGeoPoint const &p) const
{
    return mWorldToObject.TransformPoint(p);
}

// A size has no sign, but an axis may run the opposite way in the other space, hence the absolute
// values. Only x and y are converted; z is left out of the conversion and handed back as it was
// given.
EGeoPoint EScnCoordinateConverter::PixelToWindowDist(EGeoPoint const &size) const
{
    EGeoPoint const d = ConvertDir(EGeoPoint(size.x, size.y, 0), "outer pixels", "outer window");
    return EGeoPoint(std::fabs(d.x), std::fabs(d.y), size.z);
}

EGeoPoint EScnCoordinateConverter::WindowToPixelDist(EGeoPoint const &size) const
{
    EGeoPoint const d = ConvertDir(EGeoPoint(size.x, size.y, 0), "outer window", "outer pixels");
    return EGeoPoint(std::fabs(d.x), std::fabs(d.y), size.z);
}

// Measures in the window plane: two points that differ only in window depth are at distance 0.
float EScnCoordinateConverter::WorldToWindowDist(EGeoPoint const &a, EGeoPoint const &b) const
{
    EGeoPoint const wa = WorldToWindow(a);
    EGeoPoint const wb = WorldToWindow(b);
    float const dx = wa.x - wb.x;
    float const dy = wa.y - wb.y;
    return std::sqrt(dx * dx + dy * dy);
}

/* ---- EScnSegment ---- */

EScnSegment::EScnSegment(EScnScene *scene, EDbEnSegment const &segment) : mScene(scene), mSegment(segment) {}

EScnSegment::~EScnSegment() = default;

// The converter is made on the first call and then kept, with the matrix as it stood at that
// moment. The reference is to a member, so it must not outlive this segment.
EScnCoordinateConverter &EScnSegment::GetCoordConv()
{
    if (!mConverterMade) {
        // Without a scene the segment itself stands in as the view the core is asked about.
        EDbEnSegment const view = mScene ? mScene->GetSegment() : mSegment;
        // The scene segment's own frame is world; a model segment's frame
        // is its net matrix below the include, which the scene adds to.
        EGeoMatrix toWorld;
        if (!mScene || mSegment.GetID() != mScene->GetID())
            toWorld = nevraview::scene_net_matrix(mSegment);
        mConverter = EScnCoordinateConverter(view, toWorld);
        mConverterMade = true;
    }
    return mConverter;
}
