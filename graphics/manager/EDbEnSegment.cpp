/*
 * EDbEnSegment.cpp - the segment wrapper: construction by key, path and
 * subsegment name, naming, bounding volumes, searches, flushing, copying,
 * the attribute accessors and the insert operations.
 *
 * Each operation is one bracket of calls of the calling thread's manager;
 * the insert operations hand the work to the entity wrappers' insertion
 * constructors, which make exactly one insertion call each.
 */
#include "graphics/manager/EDbEnSegment.h"

#include "graphics/manager/EDbSearch.h"
#include "graphics/manager/wrapper_support.h"

// No manager is asked here, so the key is not checked against the core and a thread without a
// manager can still wrap a key.
EDbEnSegment::EDbEnSegment(TC_Key key) : EDbEntity(key, SegmentType) {}

// The wrapper starts with key -1 and takes a real key only if the thread has a manager, so
// construction on a thread without one leaves it invalid.
EDbEnSegment::EDbEnSegment(EString const &path) : EDbEntity(-1, SegmentType)
{
    if (ITolvarManager *manager = wrapper_manager())
        SetID(open_and_close_segment(manager, path.GetAsMBCS()));
}

// Backs GetSubSegment. The key stays -1 on every early return, so an invalid parent, a thread
// without a manager and a parent that does not open all end in the same invalid wrapper.
EDbEnSegment::EDbEnSegment(EDbEnSegment const &parent, EString const &name) : EDbEntity(-1, SegmentType)
{
    if (!parent.IsValid())
        return;
    ITolvarManager *manager = wrapper_manager();
    if (!manager)
        return;
    // The parent has to be open while the name is opened, because the name is read relative to it.
    // The bracket lasts until the constructor ends, so the inner open and close are nested inside
    // it.
    SegmentByKey open(manager, parent.GetID());
    if (!open.opened())
        return;
    // An empty name makes another nameless subsegment at each call, so two calls with it give two
    // different segments, while a repeated real name gives the same one.
    SetID(open_and_close_segment(manager, name.GetAsMBCS()));
}

EDbEnSegment EDbEnSegment::GetSubSegment(EString const &name) const
{
    return EDbEnSegment(*this, name);
}

EString EDbEnSegment::GetFullPath() const
{
    EString path;
    if (!IsValid())
        return path;
    if (ITolvarManager *manager = wrapper_manager())
        manager->TC_Show_Segment(GetID(), path);
    return path;
}

EString EDbEnSegment::GetSegmentName() const
{
    // The viewer's own manager reads the name the core keeps for the
    // segment; its pathname is built only where the name alone would not
    // read as the pathname shows it.
    if (IsValid()) {
        // With a manager of another class there is no short way to the name, and control falls
        // through to the pathname below.
        if (NevraTolvarManager *own = own_manager(wrapper_manager())) {
            EString name;
            if (own->SegmentOwnName(GetID(), name))
                return name;
        }
    }
    // A full path ending in "/model/part" gives "part".
    return GetFullPath().GetFileName('/');
}

bool EDbEnSegment::GetOwnName(EString &name) const
{
    if (!IsValid())
        return false;
    NevraTolvarManager *own = own_manager(wrapper_manager());
    // Unlike GetSegmentName this does not fall back on the pathname, so a caller can tell from
    // false that the cheap read was not possible.
    return own && own->SegmentOwnName(GetID(), name);
}

bool EDbEnSegment::GetSubsegmentKeys(std::vector<TC_Key> &keys) const
{
    if (!IsValid())
        return false;
    NevraTolvarManager *own = own_manager(wrapper_manager());
    return own && own->SubsegmentKeys(GetID(), keys);
}

// Only true is a firm answer. False also covers the cases where the question could not be settled,
// so it must not be read as "such a name exists".
bool EDbEnSegment::NoNameBelowHolds(char const *part) const
{
    if (!IsValid())
        return false;
    NevraTolvarManager *own = own_manager(wrapper_manager());
    return own && own->NoNameBelowHolds(GetID(), part);
}

bool EDbEnSegment::NoSubsegmentNamed(char const *name) const
{
    if (!IsValid())
        return false;
    NevraTolvarManager *own = own_manager(wrapper_manager());
    return own && own->NoSubsegmentNamed(GetID(), name);
}

bool EDbEnSegment::IsKnownSegmentKey(TC_Key key)
{
    // The key -1 is answered before any manager is looked up, as it marks an invalid wrapper and
    // names no segment.
    if (key == -1)
        return false;
    NevraTolvarManager *own = own_manager(wrapper_manager());
    return own && own->IsLiveSegmentKey(key);
}

bool EDbEnSegment::GetBoundingCuboid(EGeoBox &box) const
{
    // The zeros are what the box receives when nothing is asked of the core, so callers must look
    // at the result to tell that from a real box at the origin.
    float minimum[3] = {0.0f, 0.0f, 0.0f};
    float maximum[3] = {0.0f, 0.0f, 0.0f};
    bool found = false;
    // An invalid wrapper is treated like a thread without a manager, so both skip the query yet
    // still reach the line that sets the box.
    ITolvarManager *manager = IsValid() ? wrapper_manager() : nullptr;
    if (manager) {
        SegmentByKey open(manager, GetID());
        // The query reads whichever segment is open, so it runs only after this one has opened;
        // otherwise it could answer for another segment.
        found = open.opened() && manager->TC_Show_Bounding_Cuboid(minimum, maximum) != 0;
    }
    box.Set(EGeoPoint(minimum[0], minimum[1], minimum[2]), EGeoPoint(maximum[0], maximum[1], maximum[2]));
    return found;
}

bool EDbEnSegment::GetBoundingSphere(EGeoSphere &sphere) const
{
    float centre[3] = {0.0f, 0.0f, 0.0f};
    float radius = 0.0f;
    bool found = false;
    ITolvarManager *manager = IsValid() ? wrapper_manager() : nullptr;
    if (manager) {
        SegmentByKey open(manager, GetID());
        found = open.opened() && manager->TC_Show_Bounding_Sphere(centre, &radius) != 0;
    }
    sphere.SetCenter(EGeoPoint(centre[0], centre[1], centre[2]));
    sphere.SetRadius(radius);
    return found;
}

bool EDbEnSegment::DoesSubSegmentExist(EString const &pattern) const
{
    // The whole result list is built just to see whether it is empty, so a broad pattern over many
    // segments costs as much as SegmentSearch itself.
    std::vector<EDbEnSegment> found;
    SegmentSearch(pattern, found);
    return !found.empty();
}

void EDbEnSegment::GetChildSegments(std::vector<EDbEnSegment> &children) const
{
    SegmentSearch(EString("*"), children);
}

void EDbEnSegment::SegmentSearch(EString const &pattern, std::vector<EDbEnSegment> &found) const
{
    // The check comes before the search object is made, so an invalid wrapper never starts a
    // search and the caller's vector stays untouched.
    if (!IsValid() || !wrapper_manager())
        return;
    EDbSegmentSearch search(*this, pattern);
    int const count = search.Count();
    if (count <= 0)
        return;
    // Room is counted on top of what the vector already holds: 3 old entries and 5 found reserve
    // 8.
    found.reserve(found.size() + static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        found.push_back(search.FindNext());
}

void EDbEnSegment::EntitySearch(EDbEntityVec &entities, int mask, EString const &path) const
{
    // There is no validity check here, unlike in SegmentSearch, so the search is made for an
    // invalid wrapper too.
    EDbEntitySearch search(*this, mask, path, false);
    int const count = search.Count();
    if (count > 0)
        entities.mEntities.reserve(entities.mEntities.size() + static_cast<size_t>(count));
    // Each wrapper that FindNext hands out passes into the ownership of `entities`, so it must not
    // be deleted here.
    for (int i = 0; i < count; ++i)
        entities.AddNewedEntityPtr(search.FindNext());
}

void EDbEnSegment::FlushContents(EString const &kinds) const
{
    if (!IsValid())
        return;
    ITolvarManager *manager = wrapper_manager();
    if (!manager)
        return;
    SegmentByKey open(manager, GetID());
    // "." means the open segment, so flushing without a successful open would empty some other
    // segment.
    if (open.opened())
        manager->TC_Flush_Contents(".", kinds.GetAsMBCS());
}

void EDbEnSegment::CopySegment(EDbEnSegment const &source) const
{
    if (!IsValid() || !source.IsValid())
        return;
    ITolvarManager *manager = wrapper_manager();
    if (!manager)
        return;
    // The core copies by pathname, so the source's full path is read first, in a bracket of its
    // own, before the target is opened as ".".
    EString const from = source.GetFullPath();
    SegmentByKey open(manager, GetID());
    if (open.opened())
        manager->TC_Copy_Segment(from.GetAsMBCS(), ".");
}

EDbEnInclude EDbEnSegment::IncludeSegment(EDbEnSegment const &other) const
{
    return EDbEnInclude(*this, other);
}

EDbEnStyle EDbEnSegment::StyleSegment(EDbEnSegment const &style, EString const &condition) const
{
    return EDbEnStyle(*this, style, condition);
}

/* ---- attribute accessors ---- */

EDbAtCamera EDbEnSegment::Camera() const { return EDbAtCamera(*this); }
// Each accessor binds its wrapper to this object's address. Chaining on a temporary, as in
// GetSubSegment(name).Color().Set(text), works because the temporary lives to the end of the
// statement; keeping the wrapper beyond that would leave it with a dead address.
EDbAtClipRegion EDbEnSegment::ClipRegion() const { return EDbAtClipRegion(*this); }
EDbAtColor EDbEnSegment::Color() const { return EDbAtColor(*this); }
EDbAtCondition EDbEnSegment::Condition() const { return EDbAtCondition(*this); }
EDbAtDriverOptions EDbEnSegment::DriverOptions() const { return EDbAtDriverOptions(*this); }
EDbAtEdgePattern EDbEnSegment::EdgePattern() const { return EDbAtEdgePattern(*this); }
EDbAtEdgeWeight EDbEnSegment::EdgeWeight() const { return EDbAtEdgeWeight(*this); }
EDbAtHandedness EDbEnSegment::Handedness() const { return EDbAtHandedness(*this); }
EDbAtHeuristics EDbEnSegment::Heuristics() const { return EDbAtHeuristics(*this); }
EDbAtLinePattern EDbEnSegment::LinePattern() const { return EDbAtLinePattern(*this); }
EDbAtLineWeight EDbEnSegment::LineWeight() const { return EDbAtLineWeight(*this); }
EDbAtMarkerSize EDbEnSegment::MarkerSize() const { return EDbAtMarkerSize(*this); }
EDbAtMarkerSymbol EDbEnSegment::MarkerSymbol() const { return EDbAtMarkerSymbol(*this); }
EDbAtRenderingOptions EDbEnSegment::RenderingOptions() const { return EDbAtRenderingOptions(*this); }
EDbAtSelectability EDbEnSegment::Selectability() const { return EDbAtSelectability(*this); }
EDbAtTransform EDbEnSegment::Transform() const { return EDbAtTransform(*this); }
EDbUserOptions EDbEnSegment::UserOptions() const { return EDbUserOptions(*this); }
EDbAtVisibility EDbEnSegment::Visibility() const { return EDbAtVisibility(*this); }
EDbAtWindow EDbEnSegment::Window() const { return EDbAtWindow(*this); }
EDbAtWindowFrame EDbEnSegment::WindowFrame() const { return EDbAtWindowFrame(*this); }
EDbAtWindowPattern EDbEnSegment::WindowPattern() const { return EDbAtWindowPattern(*this); }
EDbText EDbEnSegment::Text() const { return EDbText(*this); }

/* ---- insert operations ---- */

EDbEnCircle EDbEnSegment::InsertCircle(EGeoCircle const &circle) const { return EDbEnCircle(*this, circle); }

EDbEnCircularArc EDbEnSegment::InsertCircularArc(EGeoCircle const &circle) const
{
    return EDbEnCircularArc(*this, circle);
}

EDbEnCircularChord EDbEnSegment::InsertCircularChord(EGeoCircle const &circle) const
{
    return EDbEnCircularChord(*this, circle);
}

EDbEnCircularWedge EDbEnSegment::InsertCircularWedge(EGeoCircle const &circle) const
{
    return EDbEnCircularWedge(*this, circle);
}

void EDbEnSegment::InsertCircleAsArcs(EGeoCircle const &circle) const
{
    // The points are used in order round the circle: with them at 0, 90, 180 and 270 degrees, the
    // first arc runs from 0 to 180 through 90 and the second from 180 back to 0 through 270.
    EGeoPoint p1, p2, p3, p4;
    circle.GetFourPointsOnCircle(p1, p2, p3, p4);
    // Two halves through opposite points draw the whole circle.
    InsertCircularArc(EGeoCircle(p1, p2, p3, false));
    InsertCircularArc(EGeoCircle(p3, p4, p1, false));
}

EDbEnLine EDbEnSegment::InsertLine(EGeoLine const &line) const { return EDbEnLine(*this, line); }

EDbEnMarker EDbEnSegment::InsertMarker(EGeoPoint const &point) const { return EDbEnMarker(*this, point); }

EDbEnPolygon EDbEnSegment::InsertPolygon(std::vector<EGeoPoint> const &points) const
{
    return EDbEnPolygon(*this, points);
}

EDbEnPolyline EDbEnSegment::InsertPolyline(EGeoPolyline const &polyline) const
{
    return EDbEnPolyline(*this, polyline);
}

EDbEnShell EDbEnSegment::InsertShell(std::vector<EGeoPoint> const &points, std::vector<int> const &faces) const
{
    return EDbEnShell(*this, points, faces);
}

EDbEnText EDbEnSegment::InsertText(EString const &text, EGeoPoint const &position) const
{
    return EDbEnText(*this, text, position);
}

EDbEnPolyline EDbEnSegment::InsertRect(EGeoRect const &rect, float z) const
{
    EGeoPoint const lift(0.0f, 0.0f, z);
    EGeoPolyline outline;
    // Four corners need five points, since the polyline is closed only by repeating its first
    // corner. With left 1, top 4, right 3, bottom 2 and z 5 the points are (1,4,5), (3,4,5),
    // (3,2,5), (1,2,5) and (1,4,5).
    outline.SetNumberOfPoints(5);
    outline.SetPoint(0, EGeoPoint(rect.GetLeft(), rect.GetTop(), 0.0f).Add(lift));
    outline.SetPoint(1, EGeoPoint(rect.GetRight(), rect.GetTop(), 0.0f).Add(lift));
    outline.SetPoint(2, EGeoPoint(rect.GetRight(), rect.GetBottom(), 0.0f).Add(lift));
    outline.SetPoint(3, EGeoPoint(rect.GetLeft(), rect.GetBottom(), 0.0f).Add(lift));
    outline.SetPoint(4, EGeoPoint(rect.GetLeft(), rect.GetTop(), 0.0f).Add(lift));
    return InsertPolyline(outline);
}

EDbEnImage EDbEnSegment::InsertImage(EGeoPoint const &position, EDbImage const &image) const
{
    return EDbEnImage(*this, position, image);
}

EDbEnMesh EDbEnSegment::InsertMesh(int rows, int columns, std::vector<EGeoPoint> const &points,
                                   bool textureCoords) const
{
    // A 2 x 3 mesh needs 6 points and ignores further ones. Texture coordinates also need at least
    // two rows and columns and a last point greater than the first in both x and y; failing that,
    // the mesh is still inserted, without them.
    return EDbEnMesh(*this, rows, columns, points, textureCoords);
}

EDbEnMesh EDbEnSegment::InsertImageAsMesh(EGeoPoint const &centre, EDbImage const &image, bool texture) const
{
    // One pixel becomes one scene unit: a 640 x 480 image centred on (0, 0) spans -320 to 320 in x
    // and -240 to 240 in y.
    return EDbEnMesh(*this, centre, image, texture);
}

EDbEnMesh EDbEnSegment::InsertImageAsMesh(EGeoPoint const &centre, float width, float height,
                                          EDbImage const &image, bool texture) const
{
    // With texture the returned mesh lies in the new subsegment, not directly in this segment, and
    // each call adds another one. Without it the bare mesh goes in here and the image's pixels are
    // not inserted at all.
    return EDbEnMesh(*this, centre, width, height, image, texture);
}
