/*
 * EDbEnSegment.h - the entity wrapper of a segment: the main door through
 * which the markup add-in and the viewer library work on the scene. It
 * opens segments by path, names them, finds their children, hands out the
 * segment's attribute wrappers, inserts geometry and answers the new
 * object's wrapper, includes and styles other segments, flushes and copies
 * contents.
 *
 * Every operation is const and is one bracket of calls of the calling
 * thread's manager (the manager's lock is held from the segment's open to
 * its close); a search holds the lock for its whole life. A wrapper of key
 * -1, or a thread without a manager, makes every operation do nothing and
 * answer an empty text, false or an invalid wrapper (EntitySearch alone
 * still runs, against the path as the core resolves it with no segment
 * opened for it).
 *
 * An attribute wrapper keeps the address of the very EDbEnSegment it was
 * asked from, so that object must outlive it.
 */
#pragma once

#include <vector>

#include "graphics/manager/EDbAtCamera.h"
#include "graphics/manager/EDbAttribute.h"
#include "graphics/manager/EDbEntities.h"
#include "graphics/manager/EDbEntity.h"
#include "graphics/manager/EDbText.h"
#include "graphics/manager/EDbUserOptions.h"
#include "graphics/manager/EGeoBox.h"
#include "graphics/manager/EGeoCircle.h"
#include "graphics/manager/EGeoLine.h"
#include "graphics/manager/EGeoPoint.h"
#include "graphics/manager/EGeoPolyline.h"
#include "graphics/manager/EGeoRect.h"
#include "graphics/manager/EGeoSphere.h"
#include "graphics/manager/EString.h"

class EDbEntityVec;

class TOLVAR_EXPORT EDbEnSegment : public EDbEntity {
public:
    /* Wraps the existing segment of `key`; -1 gives an invalid wrapper. */
    explicit EDbEnSegment(TC_Key key = -1);
    /* Opens the segment of `path` (TC_KOpen_Segment, which makes it and the
     * segments above it when missing) and closes it again; the wrapper holds
     * the key the core answers (-1 for a path the core cannot open, which
     * the core reports). */
    explicit EDbEnSegment(EString const &path);

    static EString GetTypeName();
    static EDbEntityType GetTypeID() { return SegmentType; }

    /* The named subsegment, made when missing; an invalid wrapper, with
     * nothing made, when this one is invalid. */
    EDbEnSegment GetSubSegment(EString const &name) const;
    /* The segment's full pathname (TC_Show_Segment). */
    EString GetFullPath() const;
    /* The part of the full pathname after its last "/" (read from the
     * name the core keeps where that name is what the pathname shows). */
    EString GetSegmentName() const;
    /* The name the core keeps for the segment where it is what the
     * pathname shows, into name, read without the pathname; false, with
     * name left as it was, for an invalid wrapper and where the core keeps
     * none such (a name the pathname quotes, a very long one) or the
     * calling thread's manager is not the viewer's own. */
    bool GetOwnName(EString &name) const;

    /* The bounding box of the segment (TC_Show_Bounding_Cuboid) and the
     * core's answer; the box is always set, to the zero box when the
     * wrapper is invalid (then false). */
    bool GetBoundingCuboid(EGeoBox &box) const;
    /* The same with the bounding sphere (TC_Show_Bounding_Sphere). */
    bool GetBoundingSphere(EGeoSphere &sphere) const;

    /* Whether a segment search for pattern below this segment finds any. */
    bool DoesSubSegmentExist(EString const &pattern) const;
    /* The keys of the segment's includes and direct subsegments, in the
     * order a contents search of "subsegments" in the segment hands them out, read in one call where
     * the calling thread's manager is the viewer's own; false, with `keys`
     * left as it was, where they are not read so (an invalid wrapper, a
     * manager of another class, a key of no live segment, a segment in
     * streaming mode): the caller then searches. */
    bool GetSubsegmentKeys(std::vector<TC_Key> &keys) const;
    /* Whether no segment below this one, at any depth, has a name holding
     * `part` (ASCII letters, ASCII case folding), read in one walk where
     * the calling thread's manager is the viewer's own; false where that
     * is not certain (an invalid wrapper, a manager of another class, an
     * include, a name or a list of subsegments not read so below): the
     * caller then walks the subtree itself. */
    bool NoNameBelowHolds(char const *part) const;
    /* Whether no direct subsegment is named `name` (ASCII, ASCII case
     * folding), read in one call where the calling thread's manager is the
     * viewer's own; false where that is not certain (an invalid wrapper, a
     * manager of another class, a subsegment whose name the core does not
     * answer by itself): the caller then asks by pathname. */
    bool NoSubsegmentNamed(char const *name) const;
    /* Whether key names a live segment, in one core call where the calling
     * thread's manager is the viewer's own; false where that is not
     * certain (another manager, a key of anything else, a segment the
     * core names none for by itself: the root, a nameless segment, one in
     * streaming mode, one whose name is quoted or long): the caller then
     * asks the key's type. */
    static bool IsKnownSegmentKey(TC_Key key);
    /* Appends the direct children: SegmentSearch("*"). */
    void GetChildSegments(std::vector<EDbEnSegment> &children) const;
    /* Appends one wrapper per segment that pattern names below this one, in
     * the core's order; the vector is not emptied first. */
    void SegmentSearch(EString const &pattern, std::vector<EDbEnSegment> &found) const;
    /* Appends a wrapper for every object of the kinds of `mask` (as
     * EntityTypeList reads it) in the segments `path` names relative to this
     * one ("." for this one); `entities` owns them. */
    void EntitySearch(EDbEntityVec &entities, int mask, EString const &path) const;

    /* TC_Flush_Contents(".", kinds) on this segment. */
    void FlushContents(EString const &kinds) const;
    /* Copies source (by its full path) into this segment
     * (TC_Copy_Segment(source, ".")); both must be valid. */
    void CopySegment(EDbEnSegment const &source) const;
    /* Includes `other` here; an invalid include when either is invalid. */
    EDbEnInclude IncludeSegment(EDbEnSegment const &other) const;
    /* Styles this segment by `style`, under `condition` when it is not
     * empty; an invalid style when either segment is invalid. */
    EDbEnStyle StyleSegment(EDbEnSegment const &style, EString const &condition) const;

    /* Attribute wrappers over this segment. */
    EDbAtCamera Camera() const;
    EDbAtClipRegion ClipRegion() const;
    EDbAtColor Color() const;
    EDbAtCondition Condition() const;
    EDbAtDriverOptions DriverOptions() const;
    EDbAtEdgePattern EdgePattern() const;
    EDbAtEdgeWeight EdgeWeight() const;
    EDbAtHandedness Handedness() const;
    EDbAtHeuristics Heuristics() const;
    EDbAtLinePattern LinePattern() const;
    EDbAtLineWeight LineWeight() const;
    EDbAtMarkerSize MarkerSize() const;
    EDbAtMarkerSymbol MarkerSymbol() const;
    EDbAtRenderingOptions RenderingOptions() const;
    EDbAtSelectability Selectability() const;
    EDbAtTransform Transform() const;
    EDbUserOptions UserOptions() const;
    EDbAtVisibility Visibility() const;
    EDbAtWindow Window() const;
    EDbAtWindowFrame WindowFrame() const;
    EDbAtWindowPattern WindowPattern() const;
    /* The text attribute group of this segment, which keeps this object's
     * address. */
    EDbText Text() const;

    /* Inserts and answers the new object's wrapper; an invalid wrapper, with
     * nothing inserted, when this segment is invalid. The circle kinds go
     * through the circle's three points. */
    EDbEnCircle InsertCircle(EGeoCircle const &circle) const;
    EDbEnCircularArc InsertCircularArc(EGeoCircle const &circle) const;
    EDbEnCircularChord InsertCircularChord(EGeoCircle const &circle) const;
    EDbEnCircularWedge InsertCircularWedge(EGeoCircle const &circle) const;
    /* The whole circle as two circular arcs through its four points. */
    void InsertCircleAsArcs(EGeoCircle const &circle) const;
    EDbEnLine InsertLine(EGeoLine const &line) const;
    EDbEnMarker InsertMarker(EGeoPoint const &point) const;
    /* An empty point list inserts nothing and answers an invalid wrapper;
     * so do an empty polyline and a shell with no points or no faces. */
    EDbEnPolygon InsertPolygon(std::vector<EGeoPoint> const &points) const;
    EDbEnPolyline InsertPolyline(EGeoPolyline const &polyline) const;
    EDbEnShell InsertShell(std::vector<EGeoPoint> const &points, std::vector<int> const &faces) const;
    EDbEnText InsertText(EString const &text, EGeoPoint const &position) const;
    /* The rectangle's outline at height z as a closed five-point polyline:
     * (left, top), (right, top), (right, bottom), (left, bottom), (left,
     * top). */
    EDbEnPolyline InsertRect(EGeoRect const &rect, float z) const;
    /* The image's pixels at position, under the image's format text. */
    EDbEnImage InsertImage(EGeoPoint const &position, EDbImage const &image) const;
    /* A rows x columns mesh from points (row after row), with texture
     * coordinates from the points' extent when textureCoords is true; an
     * invalid wrapper for a count of 0 or less or too few points. */
    EDbEnMesh InsertMesh(int rows, int columns, std::vector<EGeoPoint> const &points, bool textureCoords) const;
    /* The image as a 2 x 2 mesh centred on centre, the image's width and
     * height (or the given ones) wide and high; with texture the mesh goes
     * into a new nameless subsegment and shows the image as its texture
     * (EDbEnMesh). */
    EDbEnMesh InsertImageAsMesh(EGeoPoint const &centre, EDbImage const &image, bool texture) const;
    EDbEnMesh InsertImageAsMesh(EGeoPoint const &centre, float width, float height, EDbImage const &image,
                                bool texture) const;

private:
    /* The subsegment `name` of parent, made when missing; key -1 when the
     * parent is invalid. */
    EDbEnSegment(EDbEnSegment const &parent, EString const &name);
};
