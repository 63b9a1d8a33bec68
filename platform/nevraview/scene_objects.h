/*
 * scene_objects.h - the viewer library's scene objects: a document's scene
 * seen as what it is made of (a model with its configurations, a drawing
 * with sheets and views, components with bodies, faces and face edges,
 * the exact geometry with its holes), the named styles of a scene, the
 * coordinate converter between world, window, pixel and viewpoint
 * coordinates, and the selector whose hits know their component, view,
 * face or hole marker and carry points between their local, object and
 * world frames.
 *
 * The objects read the document's segments laid out as
 * docs/document-layout.md describes (version 2) through the scene
 * wrappers (EDbEnSegment, EDbSelector) on the calling thread's graphics
 * manager. They are built when the scene is first asked for them
 * (EDocument::Scene) and stay as they were read: a layout changed later is
 * not read again.
 *
 * Frames. A selected item has three frames: local, the frame of the
 * segment that holds the picked geometry; object, the frame of the
 * component the item belongs to (world when it belongs to none); and
 * world, the frame of the view's scene segment. Window coordinates run
 * from -1 to 1 across the view ("outer window"), the third being the
 * depth; pixels count from the window's top left corner, y downwards.
 *
 * Everything here runs on the viewer's GUI thread. Objects handed out as
 * pointers belong to the scene (or to the object that handed them out) and
 * live as long as it does unless a contract says otherwise.
 */
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "graphics/manager/EColor.h"
#include "graphics/manager/EDbEnSegment.h"
#include "graphics/manager/EDbSelector.h"
#include "graphics/manager/EGeoCircle.h"
#include "graphics/manager/EGeoHole.h"
#include "graphics/manager/EGeoLine.h"
#include "graphics/manager/EGeoMatrix.h"
#include "graphics/manager/EGeoPlane.h"
#include "graphics/manager/EGeoPoint.h"
#include "graphics/manager/EString.h"
#include "platform/base/export.h"

class EDocument;
class EScnComponent;
class EScnComponentTree;
class EScnConfig;
class EScnDrawing;
class EScnExactGeo;
class EScnModel;
class EScnScene;
class EScnSheet;
class EScnStyle;
class EScnStyleMgr;
class EScnView;

/* ---- coordinates ---- */

/* Converts points, directions, lines and distances between the spaces of
 * one segment on the view's display: "world", "object" (the frame of the
 * converter's segment), "outer window" (window), "outer pixels" (pixel),
 * "viewpoint" and "local window". A converter is a value; it reads the
 * view's camera at every call, so it follows camera changes. A conversion
 * the graphics core refuses (no display yet, a point behind the eye)
 * answers the point unchanged. */
class PLATFORM_EXPORT EScnCoordinateConverter {
public:
    /* A converter that does nothing: every conversion answers its input. */
    EScnCoordinateConverter() = default;
    /* A converter whose "object" frame is carried to world by
     * objectToWorld, seen through the display of `viewSegment`, a segment
     * below the view's driver segment (the scene segment). */
    EScnCoordinateConverter(EDbEnSegment const &viewSegment, EGeoMatrix const &objectToWorld);

    /* p from space `from` to space `to` (names above). */
    EGeoPoint ConvertPoint(EGeoPoint const &p, char const *from, char const *to) const;
    /* A direction: the conversion of v minus that of the origin. */
    EGeoPoint ConvertDir(EGeoPoint const &v, char const *from, char const *to) const;
    /* Both ends of a line. */
    EGeoLine ConvertLine(EGeoLine const &line, char const *from, char const *to) const;

    EGeoPoint WorldToWindow(EGeoPoint const &p) const;
    EGeoPoint WindowToWorld(EGeoPoint const &p) const;
    EGeoLine WorldToWindow(EGeoLine const &line) const;
    EGeoLine WindowToWorld(EGeoLine const &line) const;
    EGeoPoint WorldToPixel(EGeoPoint const &p) const;
    EGeoPoint PixelToWorld(EGeoPoint const &p) const;
    EGeoPoint WindowToPixel(EGeoPoint const &p) const;
    EGeoPoint PixelToWindow(EGeoPoint const &p) const;
    EGeoPoint WorldToViewpoint(EGeoPoint const &p) const;
    EGeoPoint ViewpointToWorld(EGeoPoint const &p) const;
    EGeoPoint WindowToViewpoint(EGeoPoint const &p) const;
    EGeoPoint ViewpointToWindow(EGeoPoint const &p) const;
    EGeoPoint PixelToViewpoint(EGeoPoint const &p) const;
    EGeoPoint ViewpointToPixel(EGeoPoint const &p) const;
    EGeoPoint ObjectToWorld(EGeoPoint const &p) const;
    EGeoPoint WorldToObject(EGeoPoint const &p) const;
    /* Distances: a size (x and y; z passes unchanged) in pixels as a size
     * in window units and back (the size of the window image of the
     * vector, whatever the window's origin). */
    EGeoPoint PixelToWindowDist(EGeoPoint const &size) const;
    EGeoPoint WindowToPixelDist(EGeoPoint const &size) const;
    /* The window length of the world segment a-b. */
    float WorldToWindowDist(EGeoPoint const &a, EGeoPoint const &b) const;

    EGeoMatrix const &GetObjectToWorldMatrix() const { return mObjectToWorld; }

private:
    EDbEnSegment mViewSegment;
    EGeoMatrix mObjectToWorld;
    EGeoMatrix mWorldToObject;
};

/* ---- segments ---- */

/* A scene object bound to one segment. */
class PLATFORM_EXPORT EScnSegment {
public:
    /* Binds the object to `segment` of `scene` (null: the object is a
     * scene itself, which sets its scene after construction). */
    EScnSegment(EScnScene *scene, EDbEnSegment const &segment);
    virtual ~EScnSegment();
    EScnSegment(EScnSegment const &) = delete;
    EScnSegment &operator=(EScnSegment const &) = delete;

    EDbEnSegment const &GetSegment() const { return mSegment; }
    TC_Key GetID() const { return mSegment.GetID(); }
    EScnScene *GetScene() const { return mScene; }
    /* The segment's converter: "object" is this segment's frame (its net
     * modelling matrix), seen through the scene's display. */
    EScnCoordinateConverter &GetCoordConv();

protected:
    void SetScene(EScnScene *scene) { mScene = scene; }
    void SetSegment(EDbEnSegment const &segment) { mSegment = segment; mConverterMade = false; }

private:
    EScnScene *mScene;
    EDbEnSegment mSegment;
    EScnCoordinateConverter mConverter;
    bool mConverterMade = false;
};

/* ---- styles ---- */

/* A named style of a scene: a segment of the scene's style library whose
 * attributes styled segments take (EDbEnSegment::StyleSegment). Made and
 * owned by the scene's style manager. */
class PLATFORM_EXPORT EScnStyle {
public:
    EString const &GetName() const { return mName; }
    EDbEnSegment const &GetSegment() const { return mSegment; }
    /* The colour of lines, edges, faces and markers of styled geometry
     * ("geometry" colour on the style segment); while colours are locked
     * the colour lock goes with it. */
    void SetColor(EColor const &color);
    EColor GetColor() const { return mColor; }
    /* The colour of text of styled geometry. */
    void SetTextColor(EColor const &color);
    EColor GetTextColor() const { return mTextColor; }
    /* Locks (or unlocks) the style's colours: segments below a styled one
     * then cannot change them (rendering option "attribute lock=color"). */
    void LockColors(bool lock);
    bool AreColorsLocked() const { return mLocked; }
    /* Removes the style from its manager, deletes its segment and frees the
     * style; the pointer is dead afterwards. */
    void Delete();

private:
    friend class EScnStyleMgr;
    EScnStyle(EScnStyleMgr *manager, EString const &name, EDbEnSegment const &segment);
    ~EScnStyle();
    EScnStyleMgr *mManager;
    EString mName;
    EDbEnSegment mSegment;
    EColor mColor;
    EColor mTextColor;
    bool mLocked = false;
};

/* The styles of one scene, by name (names compare exactly). Owns them. */
class PLATFORM_EXPORT EScnStyleMgr {
public:
    /* Styles live below `library`, a segment outside every display. */
    explicit EScnStyleMgr(EDbEnSegment const &library);
    /* Deletes the styles that are left and the library segment. */
    ~EScnStyleMgr();
    EScnStyleMgr(EScnStyleMgr const &) = delete;
    EScnStyleMgr &operator=(EScnStyleMgr const &) = delete;

    /* A new style of that name with an empty segment; when one of that name
     * exists already, that one. Null for an empty name. */
    EScnStyle *CreateNewStyle(EString const &name);
    /* The style of that name, or null. */
    EScnStyle *FindStyleByName(EString const &name) const;
    /* Deletes style (EScnStyle::Delete); false for null or a style of
     * another manager. */
    bool DeleteStyle(EScnStyle *style);
    int GetStyleCount() const { return static_cast<int>(mStyles.size()); }

private:
    friend class EScnStyle;
    void Forget(EScnStyle *style);
    EDbEnSegment mLibrary;
    std::vector<EScnStyle *> mStyles;
    int mMade = 0;
};

/* ---- exact geometry ---- */

/* One hole of the exact geometry: a segment below "hole markers" whose
 * user options "axisstart", "axisend" (three numbers each) and "diameter"
 * give the hole, in the frame of the exact-geometry segment. */
class PLATFORM_EXPORT EScnExactGeoHole {
public:
    EScnExactGeoHole() = default;
    EScnExactGeoHole(EDbEnSegment const &marker, EGeoHole const &hole) : mMarker(marker), mHole(hole) {}
    EGeoHole const &GetHole() const { return mHole; }
    EDbEnSegment const &GetMarkerSegment() const { return mMarker; }
    TC_Key GetID() const { return mMarker.GetID(); }

private:
    EDbEnSegment mMarker;
    EGeoHole mHole;
};

/* The exact geometry of a configuration or a drawing view: a hidden
 * segment holding the hole markers. */
class PLATFORM_EXPORT EScnExactGeo : public EScnSegment {
public:
    EScnExactGeo(EScnScene *scene, EDbEnSegment const &segment);
    /* The holes, in the order of their marker segments. */
    std::vector<EScnExactGeoHole> const &GetHoles() const { return mHoles; }
    /* The hole whose marker segment is `segment` or holds it, or null. */
    EScnExactGeoHole const *FindHoleOfSegment(TC_Key segment) const;
    /* Marks the exact geometry as prepared for measuring or not; the
     * geometry is read from the document either way. */
    void PrepareForMeasurement(bool prepare) { mPrepared = prepare; }
    bool IsPreparedForMeasurement() const { return mPrepared; }

private:
    std::vector<EScnExactGeoHole> mHoles;
    bool mPrepared = false;
};

/* ---- faces and edges ---- */

/* One edge of a face: a polyline of points in the frame of the body's
 * segment, straight ("edgetype" "line") or circular ("circle", with its
 * circle). Edges are values; two faces meeting at an edge answer the same
 * edge (same id). */
class PLATFORM_EXPORT EScnFaceEdge {
public:
    EScnFaceEdge() = default;
    TC_Key GetID() const { return mID; }
    int GetNumberOfPoints() const { return static_cast<int>(mPoints.size()); }
    /* Point i; (0, 0, 0) for an index out of range. */
    EGeoPoint GetPoint(int i) const;
    /* A straight edge: its first and last point; false for any other. */
    bool GetAsLine(EGeoLine &line) const;
    /* A circular edge: its circle (complete when the edge is closed);
     * false for any other. */
    bool GetAsCircle(EGeoCircle &circle) const;
    /* First and last point equal (EGeoPoint::Equals with 2000). */
    bool IsClosed() const;
    /* The nearest point of the edge's polyline to p. */
    EGeoPoint ClosestPointOnEdge(EGeoPoint const &p) const;
    /* The unit tangent at the edge's point nearest p, in the direction of
     * the edge's points ((0, 0, 0) for an edge of fewer than two points). */
    EGeoPoint GetTangentAtPoint(EGeoPoint const &p) const;
    /* The length of the polyline (of the arc, for a circular edge). */
    float Length() const;
    /* The point halfway along the edge. */
    EGeoPoint MidPoint() const;
    bool operator==(EScnFaceEdge const &other) const { return mID == other.mID; }

private:
    friend class EScnFace;
    TC_Key mID = -1;
    std::vector<EGeoPoint> mPoints;
    bool mCircular = false;
    EGeoCircle mCircle;
};

/* One face of a body: a segment below the body holding the face's shell
 * and, as user options, what the face is exactly ("facetype" "plane" or
 * "cylinder", its plane or axis and diameter, whether a cylinder is a
 * hole) and which edges bound it. Points are in the frame of the face's
 * segment, which is the body's. */
class PLATFORM_EXPORT EScnFace {
public:
    EScnFace() = default;
    /* The face of the face segment `segment`; an invalid face (id -1) when
     * the segment is no face. */
    static EScnFace Read(EDbEnSegment const &segment);
    TC_Key GetID() const { return mSegment.GetID(); }
    bool IsValid() const { return mSegment.GetID() != -1; }
    EDbEnSegment const &GetSegment() const { return mSegment; }
    /* The shell's points, read from the shell at each call; GetPoint
     * answers (0, 0, 0) out of range. */
    int GetNumberOfPoints() const { return mPointCount; }
    EGeoPoint GetPoint(int i) const;
    bool IsPlanar() const { return mKind == kPlane; }
    /* A planar face: its plane (origin and unit normal, pointing out of the
     * body); false for any other. */
    bool GetPlane(EGeoPlane &plane) const;
    /* A cylindrical face: the circle at its axis start; false otherwise. */
    bool GetAsCircle(EGeoCircle &circle) const;
    /* A cylindrical face marked as a hole: the hole; false otherwise. */
    bool GetAsHole(EGeoHole &hole) const;
    bool IsAHole() const { return mKind == kCylinder && mHole; }
    /* The edges that bound the face. */
    std::vector<EScnFaceEdge> const &GetEdges() const { return mEdges; }
    /* The face's edges through p (an edge point equal to p by
     * EGeoPoint::Equals with 2000, or p within 1e-6 of the edge's
     * polyline). */
    std::vector<EScnFaceEdge> GetEdgesFromPoint(EGeoPoint const &p) const;

private:
    enum Kind { kOther, kPlane, kCylinder };
    EDbEnSegment mSegment;
    TC_Key mShell = -1;
    int mPointCount = 0;
    Kind mKind = kOther;
    EGeoPlane mPlane;
    EGeoPoint mAxisStart, mAxisEnd;
    float mDiameter = 0;
    bool mHole = false;
    std::vector<EScnFaceEdge> mEdges;
};

/* ---- components ---- */

/* A component: a segment whose name contains "assem". Its bodies are its
 * subsegments named "body*" and the "body*" segments it includes. */
class PLATFORM_EXPORT EScnComponent : public EScnSegment {
public:
    EScnComponent(EScnComponentTree *tree, EScnComponent *parent, EDbEnSegment const &segment);
    ~EScnComponent() override;
    EString GetName() const;
    EScnComponentTree *GetComponentTree() const { return mTree; }
    EScnComponent *GetParent() const { return mParent; }
    std::vector<EScnComponent *> const &GetChildren() const { return mChildren; }
    /* Whether the component holds components. */
    bool IsSubAssem() const { return !mChildren.empty(); }
    /* Shown: no visibility "everything=off" (or "off") on it or a component
     * above it. */
    bool IsVisible() const;
    /* Sets the component's visibility ("everything=on" or "everything=off"). */
    void SetVisible(bool visible);
    /* The component's net modelling matrix (object to world). */
    EGeoMatrix GetComponentTransform() const;
    /* The component segment's own modelling matrix when the component was
     * read (the identity without one): where moves start from when they
     * take a component home. */
    EGeoMatrix const &GetHomeTransform() const { return mHome; }
    /* Its body segments (subsegments "body*", then included "body*"
     * segments), in order. */
    std::vector<EDbEnSegment> GetIncludedBodies() const;
    /* The faces of its bodies. */
    std::vector<EScnFace> GetFaces() const;
    /* Styles the component for owner (any address naming who styles it):
     * style replaces that owner's style, null removes it. The style set
     * last of those left is the one applied. */
    void SetStyle(void const *owner, EScnStyle *style);
    EScnStyle *GetStyle(void const *owner) const;
    /* The same for one face of the component (the face's segment). */
    void SetFaceStyle(EScnFace const &face, void const *owner, EScnStyle *style);
    EScnStyle *GetFaceStyle(EScnFace const &face, void const *owner) const;

private:
    friend class EScnComponentTree;
    using OwnerStyles = std::vector<std::pair<void const *, EScnStyle *>>;
    static void Apply(EDbEnSegment const &segment, OwnerStyles const &styles);
    EScnComponentTree *mTree;
    EScnComponent *mParent;
    std::vector<EScnComponent *> mChildren;
    OwnerStyles mStyles;
    std::map<TC_Key, OwnerStyles> mFaceStyles;
    EGeoMatrix mHome;
};

/* The components below one segment (a configuration's container or a
 * view's "3dmodel"). Owns them. */
class PLATFORM_EXPORT EScnComponentTree : public EScnSegment {
public:
    EScnComponentTree(EScnScene *scene, EDbEnSegment const &segment);
    ~EScnComponentTree() override;
    /* The top-level components, in order. */
    std::vector<EScnComponent *> const &GetComponents() const { return mTop; }
    /* The number of components at every level. */
    int GetComponentCount() const { return static_cast<int>(mAll.size()); }
    std::vector<EScnComponent *> const &GetAllComponents() const { return mAll; }
    /* The component of that segment key, or null. */
    EScnComponent *FindComponentByID(TC_Key key) const;
    /* Copies original's segment (with what it holds) into a new segment
     * beside it, named after it with "_copy" and a number, and adds the
     * copy and the components it holds to the tree, after original's
     * siblings. Null for a component of another tree. */
    EScnComponent *AddCopy(EScnComponent *original);
    /* Deletes component's segment and takes it and the components it
     * holds out of the tree (the objects are destroyed). False for a
     * component of another tree. */
    bool RemoveComponent(EScnComponent *component);
    /* Whether any shell or mesh lies below the tree's segment or in a body
     * one of its components includes. */
    bool HasGeometry() const { return mHasGeometry; }

private:
    void Collect(EDbEnSegment const &segment, EScnComponent *parent, int depth);
    std::vector<EScnComponent *> mTop;
    std::vector<EScnComponent *> mAll;
    bool mHasGeometry = false;
};

/* ---- model, configurations, drawings ---- */

/* A configuration: its container is the component tree, its
 * "exactgeo" subsegment the exact geometry, its "2dmodel" subsegment (when
 * present) its 2D geometry. */
class PLATFORM_EXPORT EScnConfig : public EScnSegment {
public:
    EScnConfig(EScnScene *scene, EDbEnSegment const &segment);
    ~EScnConfig() override;
    EString GetName() const;
    /* Null when the configuration has none. */
    EScnComponentTree *GetComponentTree() const { return mTree.get(); }
    EScnExactGeo *GetExactGeo() const { return mExact.get(); }
    EScnSegment *Get2DGeometry() const { return m2D.get(); }
    /* Whether the component tree holds shells or meshes. */
    bool Has3DData() const;

private:
    std::unique_ptr<EScnComponentTree> mTree;
    std::unique_ptr<EScnExactGeo> mExact;
    std::unique_ptr<EScnSegment> m2D;
};

/* The model of a part or an assembly: its configurations. */
class PLATFORM_EXPORT EScnModel : public EScnSegment {
public:
    EScnModel(EScnScene *scene, EDbEnSegment const &modelSegment);
    ~EScnModel() override;
    /* The first configuration, or null. */
    EScnConfig *GetActiveConfig() const { return mConfigs.empty() ? nullptr : mConfigs.front().get(); }
    int GetConfigCount() const { return static_cast<int>(mConfigs.size()); }
    EScnConfig *GetConfig(int i) const;

private:
    std::vector<std::unique_ptr<EScnConfig>> mConfigs;
};

/* A drawing view: a segment "view*" of a sheet's "layout". */
class PLATFORM_EXPORT EScnView : public EScnSegment {
public:
    EScnView(EScnSheet *sheet, EDbEnSegment const &segment);
    ~EScnView() override;
    EString GetName() const;
    EScnSheet *GetSheet() const { return mSheet; }
    /* Its "3dmodel" as a component tree, its "exactgeo" and its "2dmodel";
     * null for each it has not. */
    EScnComponentTree *GetComponentTree() const { return mTree.get(); }
    EScnExactGeo *GetExactGeo() const { return mExact.get(); }
    EScnSegment *Get2DGeometry() const { return m2D.get(); }
    /* Whether its "3dmodel" holds shells or meshes. */
    bool Has3DData() const;
    /* User option "brokenview" of the view is "1" (or "on", "true"). */
    bool IsBrokenView() const { return mBroken; }

private:
    EScnSheet *mSheet;
    std::unique_ptr<EScnComponentTree> mTree;
    std::unique_ptr<EScnExactGeo> mExact;
    std::unique_ptr<EScnSegment> m2D;
    bool mBroken = false;
};

/* A drawing sheet: a configuration subsegment whose name contains
 * "sheet"; its views are the "view*" subsegments of its "layout". */
class PLATFORM_EXPORT EScnSheet : public EScnSegment {
public:
    EScnSheet(EScnScene *scene, EDbEnSegment const &segment);
    ~EScnSheet() override;
    EString GetName() const;
    std::vector<EScnView *> const &GetViews() const { return mViewList; }
    /* False when the sheet's user option "measure" is "off" (or "0",
     * "false"). */
    bool IsMeasureAllowed() const { return mMeasure; }

private:
    std::vector<std::unique_ptr<EScnView>> mViews;
    std::vector<EScnView *> mViewList;
    bool mMeasure = true;
};

/* The drawing of a drawing document: the sheets of its configuration. */
class PLATFORM_EXPORT EScnDrawing : public EScnSegment {
public:
    EScnDrawing(EScnScene *scene, EDbEnSegment const &config);
    ~EScnDrawing() override;
    /* The sheet the view shows (its active container), else the first;
     * null for a drawing without sheets. */
    EScnSheet *GetActiveSheet() const;
    std::vector<EScnSheet *> const &GetSheets() const { return mSheetList; }
    /* Makes `sheet` (one of this drawing's) the active one. */
    void SetActiveSheet(EScnSheet *sheet);

private:
    std::vector<std::unique_ptr<EScnSheet>> mSheets;
    std::vector<EScnSheet *> mSheetList;
    EScnSheet *mActive = nullptr;
};

/* ---- selection ---- */

/* One hit of an EScnSelector with what it belongs to in the scene. */
class PLATFORM_EXPORT EScnSelectedItem {
public:
    /* Reads the hit's place in the scene: its configuration, sheet, view,
     * component, face and hole marker, and its frames. */
    EScnSelectedItem(EScnScene *scene, EDbSelectedItem const &item);
    EScnSelectedItem(EScnSelectedItem const &other);
    EScnSelectedItem &operator=(EScnSelectedItem const &) = delete;
    virtual ~EScnSelectedItem();

    EScnScene *GetScene() const { return mScene; }
    EDbSelectedItem const *GetDbSelectedItem() const { return mItem.get(); }
    /* The scene objects the hit lies in; null for each it lies in none. */
    EScnConfig *GetConfig() const { return mConfig; }
    EScnSheet *GetSheet() const { return mSheet; }
    EScnView *GetView() const { return mView; }
    EScnComponent *GetComponent() const { return mComponent; }
    /* The face the hit lies on (a shell of a face segment), or null. */
    EScnFace const *GetFace() const { return mFace.IsValid() ? &mFace : nullptr; }
    /* The hole whose marker was hit, or null. */
    EScnExactGeoHole const *GetHoleMarker() const { return mHoleValid ? &mHole : nullptr; }

    EGeoMatrix const &GetLocalToWorldMatrix() const { return mLocalToWorld; }
    EGeoMatrix const &GetObjectToWorldMatrix() const { return mObjectToWorld; }
    EGeoPoint LocalToWorld(EGeoPoint const &p) const;
    EGeoPoint WorldToLocal(EGeoPoint const &p) const;
    EGeoPoint ObjectToWorld(EGeoPoint const &p) const;
    EGeoPoint WorldToObject(EGeoPoint const &p) const;
    EGeoPoint LocalToObject(EGeoPoint const &p) const;
    EGeoPoint ObjectToLocal(EGeoPoint const &p) const;

private:
    EScnScene *mScene;
    std::unique_ptr<EDbSelectedItem> mItem;
    EScnConfig *mConfig = nullptr;
    EScnSheet *mSheet = nullptr;
    EScnView *mView = nullptr;
    EScnComponent *mComponent = nullptr;
    EScnFace mFace;
    EScnExactGeoHole mHole;
    bool mHoleValid = false;
    EGeoMatrix mLocalToWorld, mWorldToLocal;
    EGeoMatrix mObjectToWorld, mWorldToObject;
};

/* A pick in a scene. The pick runs on the view's driver segment, whose
 * selectability the pick turns off (locked, unless the view lock is
 * cleared); a subclass makes its targets selectable under a lock of their
 * own in Prepare, undoes that in Restore, and filters hits in Accept. A
 * search segment that lies below the scene segment (a segment of the
 * view's own, not of the model) is made selectable for the wanted kinds
 * for the pick, locked. The selection string names the kinds of hit
 * taken: "everything", "geometry" (every item that is not a segment) or a
 * list of the type words of TC_Show_Key_Type ("lines" takes lines and
 * polylines). Selectabilities and locks the pick changed are given back
 * at the set-down. */
class PLATFORM_EXPORT EScnSelector : public EDbSelector {
public:
    /* segment: what to search; null for the scene's active segment. */
    EScnSelector(EScnScene *scene, EDbEnSegment const *segment, EString const &selection);
    virtual ~EScnSelector();

    EScnScene *GetScene() const { return mScene; }
    /* The segment searched (the given one or the active segment). */
    EDbEnSegment const &GetSearchSegment() const { return mSearch; }
    /* Prepare, then the pick's set-up at a window point. */
    void SetupSelectionForPoint(EGeoPoint const &point);
    /* The pick's set-down, then Restore (once per Prepare). */
    void SetdownSelection();
    /* The next hit of the wanted kinds that Accept takes; it becomes the
     * current selection. False when none is left. */
    bool FindNextSelection();
    /* The current hit, owned by the selector until the next call, or null. */
    EScnSelectedItem *GetCurrentSelection() const { return mCurrent.get(); }

protected:
    /* Before the pick (nothing by default). */
    virtual void Prepare() {}
    /* After the pick (nothing by default). */
    virtual void Restore() {}
    /* Whether a hit is taken (true by default). */
    virtual bool Accept(EScnSelectedItem const &item);
    /* Makes the scene item of a hit (new, owned by the caller). */
    virtual EScnSelectedItem *CreateItemFromSelection(EDbSelectedItem const &item);

private:
    bool Wanted(EDbSelectedItem const &item) const;
    /* Gives back the selectabilities and the lock the pick changed. */
    void GiveBack();
    EScnScene *mScene;
    EDbEnSegment mSearch;
    EDbEnSegment mPickSegment;
    EString mSelection;
    EString mSavedSelectability;
    EString mSavedSearchSelectability;
    bool mSearchWasLocked = false;
    bool mDirect = false;
    std::unique_ptr<EScnSelectedItem> mCurrent;
    bool mPrepared = false;
};

/* ---- the scene ---- */

/* A document's scene: the view's scene segment and what the document's
 * model holds. Made by EDocument::Scene, owned by the document. */
class PLATFORM_EXPORT EScnScene : public EScnSegment {
public:
    /* Active types. */
    enum { kNone = 0, kModel = 1, kDrawing = 2 };
    explicit EScnScene(EDocument *document);
    ~EScnScene() override;

    EDocument *GetDocument() const { return mDocument; }
    /* The view's own segment (its driver segment), on which picks run. */
    EDbEnSegment GetViewSegment() const;
    /* kModel for a part or an assembly, kDrawing for a drawing, kNone for
     * a document without configuration. */
    int GetActiveType() const { return mActiveType; }
    /* The active configuration's segment for a model, the active sheet's
     * for a drawing, else an invalid segment. */
    EDbEnSegment GetActiveSegment() const;
    /* Null for a drawing or no document. */
    EScnModel *GetModel() const { return mModel.get(); }
    /* Null unless the document is a drawing. */
    EScnDrawing *GetDrawing() const { return mDrawing.get(); }
    EScnStyleMgr *GetStyleMgr() const { return mStyles.get(); }
    /* Redraws the view now (force: everything, not only what changed). */
    void UpdateDisplay(bool force);
    /* Asks for a redraw at the next update of the view. */
    void RequestUpdate();
    int GetUpdateCount() const { return mUpdates; }
    int GetRequestCount() const { return mRequests; }

    /* The objects a segment key (of a configuration, sheet, view or
     * component) stands for; null for other keys. */
    EScnConfig *FindConfig(TC_Key key) const;
    EScnSheet *FindSheet(TC_Key key) const;
    EScnView *FindView(TC_Key key) const;
    EScnComponent *FindComponent(TC_Key key) const;
    /* The exact geometry of a configuration or view holding `key`. */
    EScnExactGeo *FindExactGeo(TC_Key key) const;

private:
    EDocument *mDocument;
    int mActiveType = kNone;
    std::unique_ptr<EScnStyleMgr> mStyles;
    std::unique_ptr<EScnModel> mModel;
    std::unique_ptr<EScnDrawing> mDrawing;
    int mUpdates = 0;
    int mRequests = 0;
};
