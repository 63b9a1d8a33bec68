/*
 * measure_entities.h - what the Measure tool picks: points, straight
 * lines, holes, circles and arcs, faces and face edges, each built from one
 * selected scene item whose copy it keeps.
 *
 * An entity says which geometry it can offer (point, line, circle, hole,
 * plane) in the object frame of its item, finds its closest point to a
 * given point, compares itself with another entity, and shows itself in a
 * segment of its own under the document's "Selections" segment, styled by
 * one of the three selection styles. Entities are made by the picker, held
 * first as the operator's hover candidate and then by the entity list.
 * GUI thread only.
 */
#pragma once

#include "graphics/manager/EDbEnSegment.h"
#include "graphics/manager/EGeoCircle.h"
#include "graphics/manager/EGeoHole.h"
#include "graphics/manager/EGeoLine.h"
#include "graphics/manager/EGeoPlane.h"
#include "graphics/manager/EGeoPoint.h"
#include "platform/base/export.h"

class EMeasureStyleSet;
class EScnFace;
class EScnFaceEdge;
class EScnScene;
class EScnSelectedItem;
class EScnStyle;

/* What the Measure tool keeps per document and its entities and picker
 * read: the scene, the style set (with the pick settings) and the segment
 * under which entities draw. The document's measure state implements it. */
class REDLINE_EXPORT EMeasureDocContext {
public:
    virtual ~EMeasureDocContext() = default;
    virtual EScnScene *Scene() const = 0;
    virtual EMeasureStyleSet *StyleSet() const = 0;
    /* The "Selections" segment (invalid while measuring is not active). */
    virtual EDbEnSegment const &SelectionsSegment() const = 0;
};

/* Type codes of the entities. */
enum EMeasureEntityType : int {
    kMeasurePointEntity = 0,
    kMeasureLineEntity = 1,
    kMeasureHoleEntity = 2,
    kMeasureCircleEntity = 3,
    kMeasureFaceEntity = 4,
    kMeasureFaceEdgeEntity = 5,
};

class REDLINE_EXPORT EMeasureEntity {
public:
    /* An entity of owner picked from item (copied; none gives an entity
     * without an item), not shown, without a style or pick point. */
    EMeasureEntity(EMeasureDocContext *owner, EScnSelectedItem const *item);
    /* Deletes the display segment and the item copy. */
    virtual ~EMeasureEntity();
    EMeasureEntity(EMeasureEntity const &) = delete;
    EMeasureEntity &operator=(EMeasureEntity const &) = delete;

    /* The geometry the entity offers, in object coordinates: each fills
     * its argument and answers true when the entity offers it. */
    virtual bool GetPoint(EGeoPoint &point) const;
    virtual bool GetLine(EGeoLine &line) const;
    virtual bool GetCircle(EGeoCircle &circle) const;
    virtual bool GetHole(EGeoHole &hole) const;
    virtual bool GetPlane(EGeoPlane &plane) const;
    /* Puts the entity's geometry into its display segment and shows it
     * (show), or hides it. */
    virtual void Draw(bool show) = 0;
    /* Styles the display by style (none: no style). */
    virtual void ApplyStyle(EScnStyle *style) = 0;
    /* The entity's point nearest p (object coordinates). */
    virtual EGeoPoint ClosestPoint(EGeoPoint const &p) const = 0;
    /* Whether other (of the same type code) stands for the same thing: by
     * default the same scene object in the same component. */
    virtual bool Equals(EMeasureEntity const &other) const;
    virtual int TypeCode() const = 0;

    /* Shows or hides the entity: false when it already is so. The display
     * segment, an unnamed subsegment of "Selections", is made on first
     * use. */
    bool Show(bool show);
    /* Gives the entity style and shows it: false when it has that style
     * already. */
    bool SetStyle(EScnStyle *style);
    /* Whether other is an entity of the same type code that Equals this. */
    bool IsEqual(EMeasureEntity const *other) const;
    /* The closest point to the pick point: false, and point unchanged,
     * without a pick point. */
    bool ClosestPointToPick(EGeoPoint &point) const;

    void SetPickPoint(EGeoPoint const &point)
    {
        mPickPoint = point;
        mHasPickPoint = true;
    }
    EGeoPoint PickPoint() const { return mPickPoint; }
    bool HasPickPoint() const { return mHasPickPoint; }
    /* Takes over other's pick point and its has-pick-point flag. */
    void TakePickPoint(EMeasureEntity const &other)
    {
        mPickPoint = other.mPickPoint;
        mHasPickPoint = other.mHasPickPoint;
    }
    bool IsShown() const { return mShown; }
    bool IsOnTop() const { return mOnTop; }
    void SetOnTop(bool on_top) { mOnTop = on_top; }
    EScnStyle *Style() const { return mStyle; }
    EScnSelectedItem *Item() const { return mItem; }
    EDbEnSegment const &DisplaySegment() const { return mDisplay; }
    EMeasureDocContext *Owner() const { return mOwner; }

protected:
    /* Styles the display segment: all styles removed, then style's segment
     * (when given); on top: drawn in front ("depth range=(0.07, 0.08)") and
     * brought to the front of its siblings, else no depth range. */
    void ApplyCommonStyle(EScnStyle *style);
    /* The display segment takes matrix as its transform, geometry is
     * inserted by insert, and the segment becomes visible; hiding unsets its
     * visibility so that "Selections" hides it. */
    template <class Insert>
    void DrawWith(bool show, bool local_frame, Insert insert);

private:
    EMeasureDocContext *mOwner;
    EDbEnSegment mDisplay;
    EScnSelectedItem *mItem = nullptr;
    EScnStyle *mStyle = nullptr;
    bool mShown = false;
    bool mOnTop = false;
    EGeoPoint mPickPoint;
    bool mHasPickPoint = false;
};

class REDLINE_EXPORT EMeasurePointEntity : public EMeasureEntity {
public:
    EMeasurePointEntity(EMeasureDocContext *owner, EScnSelectedItem const *item, EGeoPoint const &point);
    bool GetPoint(EGeoPoint &point) const override;
    void Draw(bool show) override;
    void ApplyStyle(EScnStyle *style) override;
    EGeoPoint ClosestPoint(EGeoPoint const &p) const override;
    /* Points compare by their coordinates alone. */
    bool Equals(EMeasureEntity const &other) const override;
    int TypeCode() const override { return kMeasurePointEntity; }

private:
    EGeoPoint mPoint;
};

class REDLINE_EXPORT EMeasureLineEntity : public EMeasureEntity {
public:
    EMeasureLineEntity(EMeasureDocContext *owner, EScnSelectedItem const *item, EGeoLine const &line);
    bool GetLine(EGeoLine &line) const override;
    void Draw(bool show) override;
    void ApplyStyle(EScnStyle *style) override;
    EGeoPoint ClosestPoint(EGeoPoint const &p) const override;
    /* Lines compare by their two ends, in either order. */
    bool Equals(EMeasureEntity const &other) const override;
    int TypeCode() const override { return kMeasureLineEntity; }

private:
    EGeoLine mLine;
};

class REDLINE_EXPORT EMeasureHoleEntity : public EMeasureEntity {
public:
    EMeasureHoleEntity(EMeasureDocContext *owner, EScnSelectedItem const *item, EGeoHole const &hole);
    /* The axis start, the axis, the start circle, the hole and the start
     * circle's plane. */
    bool GetPoint(EGeoPoint &point) const override;
    bool GetLine(EGeoLine &line) const override;
    bool GetCircle(EGeoCircle &circle) const override;
    bool GetHole(EGeoHole &hole) const override;
    bool GetPlane(EGeoPlane &plane) const override;
    void Draw(bool show) override;
    void ApplyStyle(EScnStyle *style) override;
    EGeoPoint ClosestPoint(EGeoPoint const &p) const override;
    int TypeCode() const override { return kMeasureHoleEntity; }

private:
    EGeoHole mHole;
};

class REDLINE_EXPORT EMeasureCircleEntity : public EMeasureEntity {
public:
    EMeasureCircleEntity(EMeasureDocContext *owner, EScnSelectedItem const *item, EGeoCircle const &circle);
    /* The centre and the circle. */
    bool GetPoint(EGeoPoint &point) const override;
    bool GetCircle(EGeoCircle &circle) const override;
    void Draw(bool show) override;
    void ApplyStyle(EScnStyle *style) override;
    EGeoPoint ClosestPoint(EGeoPoint const &p) const override;
    bool Equals(EMeasureEntity const &other) const override;
    int TypeCode() const override { return kMeasureCircleEntity; }

private:
    EGeoCircle mCircle;
};

class REDLINE_EXPORT EMeasureFaceEntity : public EMeasureEntity {
public:
    /* face is copied. */
    EMeasureFaceEntity(EMeasureDocContext *owner, EScnSelectedItem const *item, EScnFace const &face);
    /* Takes the entity's style off the face first. */
    ~EMeasureFaceEntity() override;
    /* What the face can be read as, carried to object coordinates. */
    bool GetCircle(EGeoCircle &circle) const override;
    bool GetHole(EGeoHole &hole) const override;
    bool GetPlane(EGeoPlane &plane) const override;
    /* A face has no geometry of its own: showing styles the face in its
     * component, hiding takes the style off. */
    void Draw(bool show) override;
    void ApplyStyle(EScnStyle *style) override;
    EGeoPoint ClosestPoint(EGeoPoint const &p) const override { return p; }
    int TypeCode() const override { return kMeasureFaceEntity; }
    EScnFace const &Face() const { return *mFace; }

private:
    void StyleFace(EScnStyle *style);
    EScnFace const *mFace;         // the item's own face, or mOwnFace
    EScnFace *mOwnFace = nullptr;
};

class REDLINE_EXPORT EMeasureFaceEdgeEntity : public EMeasureEntity {
public:
    /* edge is copied. */
    EMeasureFaceEdgeEntity(EMeasureDocContext *owner, EScnSelectedItem const *item, EScnFaceEdge const &edge);
    ~EMeasureFaceEdgeEntity() override;
    /* A circular edge offers its centre and circle, a straight one its
     * line, all in object coordinates. */
    bool GetPoint(EGeoPoint &point) const override;
    bool GetLine(EGeoLine &line) const override;
    bool GetCircle(EGeoCircle &circle) const override;
    void Draw(bool show) override;
    void ApplyStyle(EScnStyle *style) override;
    EGeoPoint ClosestPoint(EGeoPoint const &p) const override;
    /* The same edge of the same component. */
    bool Equals(EMeasureEntity const &other) const override;
    int TypeCode() const override { return kMeasureFaceEdgeEntity; }
    EScnFaceEdge const &Edge() const { return *mEdge; }

private:
    EScnFaceEdge *mEdge;
};
