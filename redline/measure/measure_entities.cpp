/*
 * measure_entities.cpp - the six Measure entities and what they share
 * (measure_entities.h): the item copy, the display segment under
 * "Selections", the selection styles and the pick point.
 *
 * Points, lines, holes and circles are kept in object coordinates (the
 * picker carries what the hit gives to that frame) and draw with the
 * item's object-to-world matrix; faces and face edges keep the hit's local
 * frame, answer their geometry carried to object coordinates and draw
 * with the local-to-world matrix.
 */
#include "redline/measure/measure_entities.h"

#include "graphics/manager/EDbAttribute.h"
#include "graphics/manager/EDbEntities.h"
#include "graphics/manager/EDbSelector.h"
#include "platform/nevraview/scene_objects.h"
#include "redline/measure/measure_frames.h"

namespace {

/* Coordinates compare within this many units in the last place. */
constexpr int kPointUlps = 2000;

// The id is -1 when there is no item, no database item or no selected entity. All these cases look
// alike to a comparison, so two entities that both lack a selected object match on this part.
TC_Key selected_object(EScnSelectedItem const *item)
{
    if (!item)
        return -1;
    EDbSelectedItem const *db = item->GetDbSelectedItem();
    EDbEntity const *entity = db ? db->GetSelectedEntity() : nullptr;
    return entity ? entity->GetID() : -1;
}

// As with the object id, -1 stands for an item without a component and for no item at all.
TC_Key component_of(EScnSelectedItem const *item)
{
    EScnComponent const *component = item ? item->GetComponent() : nullptr;
    return component ? component->GetID() : -1;
}

} // namespace

/* ---- the base ---------------------------------------------------------- */

EMeasureEntity::EMeasureEntity(EMeasureDocContext *owner, EScnSelectedItem const *item)
    : mOwner(owner), mItem(item ? new EScnSelectedItem(*item) : nullptr)
{
}

EMeasureEntity::~EMeasureEntity()
{
    // The handle is valid only if the entity was shown at least once with an owner. Derived
    // destructors have already run here, so they can still use the item that is deleted next.
    if (mDisplay.IsValid())
        mDisplay.Delete();
    delete mItem;
}

// These defaults leave the argument untouched. A derived class overrides just the kinds of
// geometry it can offer, and callers must test the answer before they use the argument.
bool EMeasureEntity::GetPoint(EGeoPoint &) const { return false; }
bool EMeasureEntity::GetLine(EGeoLine &) const { return false; }
bool EMeasureEntity::GetCircle(EGeoCircle &) const { return false; }
bool EMeasureEntity::GetHole(EGeoHole &) const { return false; }
bool EMeasureEntity::GetPlane(EGeoPlane &) const { return false; }

// Holes and faces keep this default, so their geometry plays no part in the comparison. Points,
// lines, circles and face edges replace it.
bool EMeasureEntity::Equals(EMeasureEntity const &other) const
{
    return selected_object(mItem) == selected_object(other.mItem) &&
           component_of(mItem) == component_of(other.mItem);
}

bool EMeasureEntity::Show(bool show)
{
    if (mShown == show)
        return false;
    // mShown starts false, so the first call to get past the test above is Show(true), and an
    // entity that is never shown gets no segment. Without an owner the handle stays invalid and
    // DrawWith does nothing, yet mShown still changes.
    if (!mDisplay.IsValid() && mOwner)
        mDisplay = mOwner->SelectionsSegment().GetSubSegment(EString(""));
    mShown = show;
    Draw(show);
    return true;
}

// A new entity has a null style, so SetStyle(nullptr) on it returns false and leaves it hidden.
bool EMeasureEntity::SetStyle(EScnStyle *style)
{
    if (style == mStyle)
        return false;
    // The style is stored before Show because a face's Draw reads it back through Style().
    mStyle = style;
    // Showing comes before ApplyStyle since it creates the display segment, and ApplyCommonStyle
    // returns at once without one. If the entity is already shown, this call changes nothing and
    // only the style is renewed.
    Show(true);
    ApplyStyle(style);
    return true;
}

bool EMeasureEntity::IsEqual(EMeasureEntity const *other) const
{
    // The type codes must match because the Equals overrides ask for geometry that several types
    // offer. A point at (1, 2, 3) would otherwise equal a circle centred there, as the circle's
    // GetPoint returns its centre.
    if (!other || other->TypeCode() != TypeCode())
        return false;
    return Equals(*other);
}

bool EMeasureEntity::ClosestPointToPick(EGeoPoint &point) const
{
    if (!mHasPickPoint)
        return false;
    // The pick point has to be in object coordinates, the frame ClosestPoint works in. For a face
    // the result is the pick point itself.
    point = ClosestPoint(mPickPoint);
    return true;
}

void EMeasureEntity::ApplyCommonStyle(EScnStyle *style)
{
    if (!mDisplay.IsValid())
        return;
    // Earlier styles go first, so that changing from one selection style to another does not leave
    // both on the segment.
    EDbEnStyle::RemoveStylesFromSegment(mDisplay);
    if (style)
        mDisplay.StyleSegment(style->GetSegment(), EString(""));
    // SetOnTop only stores the flag, and it takes effect here the next time a style is applied.
    // SetStyle with the current style returns before reaching this point, so set the flag before
    // giving the style.
    if (mOnTop) {
        mDisplay.RenderingOptions().Set(EString("depth range=(0.07, 0.08)"));
        mDisplay.BringToFront();
    } else {
        // Clears the range that an earlier call may have set while the entity was on top.
        mDisplay.RenderingOptions().UnSetOne(EString("depth range"));
    }
}

// local_frame must name the frame of the coordinates that insert writes: true for geometry in the
// hit's local frame, false for object coordinates. A wrong value draws the geometry in the wrong
// place. The template body is in this source file, so its callers have to be here too.
template <class Insert>
void EMeasureEntity::DrawWith(bool show, bool local_frame, Insert insert)
{
    if (!mDisplay.IsValid())
        return;
    if (!show) {
        // Hiding leaves the inserted geometry, transform and style in the segment.
        mDisplay.Visibility().UnSet();
        return;
    }
    // Without an item no transform is set, and the geometry is drawn in the frame inherited from
    // the parent segment.
    if (mItem)
        mDisplay.Transform().Set(local_frame ? mItem->GetLocalToWorldMatrix() : mItem->GetObjectToWorldMatrix());
    insert(mDisplay);
    mDisplay.Visibility().Set(EString("everything=on"));
}

/* ---- point ------------------------------------------------------------- */

EMeasurePointEntity::EMeasurePointEntity(EMeasureDocContext *owner, EScnSelectedItem const *item,
                                         EGeoPoint const &point)
    : EMeasureEntity(owner, item), mPoint(point)
{
}

bool EMeasurePointEntity::GetPoint(EGeoPoint &point) const
{
    point = mPoint;
    return true;
}

void EMeasurePointEntity::Draw(bool show)
{
    DrawWith(show, false, [this](EDbEnSegment const &segment) { segment.InsertMarker(mPoint); });
}

void EMeasurePointEntity::ApplyStyle(EScnStyle *style) { ApplyCommonStyle(style); }

EGeoPoint EMeasurePointEntity::ClosestPoint(EGeoPoint const &) const { return mPoint; }

bool EMeasurePointEntity::Equals(EMeasureEntity const &other) const
{
    EGeoPoint point;
    return other.GetPoint(point) && mPoint.Equals(point, kPointUlps);
}

/* ---- line -------------------------------------------------------------- */

EMeasureLineEntity::EMeasureLineEntity(EMeasureDocContext *owner, EScnSelectedItem const *item, EGeoLine const &line)
    : EMeasureEntity(owner, item), mLine(line)
{
}

bool EMeasureLineEntity::GetLine(EGeoLine &line) const
{
    line = mLine;
    return true;
}

void EMeasureLineEntity::Draw(bool show)
{
    DrawWith(show, false, [this](EDbEnSegment const &segment) { segment.InsertLine(mLine); });
}

void EMeasureLineEntity::ApplyStyle(EScnStyle *style) { ApplyCommonStyle(style); }

EGeoPoint EMeasureLineEntity::ClosestPoint(EGeoPoint const &p) const { return mLine.SegmentClosestPointOnLine(p); }

bool EMeasureLineEntity::Equals(EMeasureEntity const &other) const
{
    EGeoLine line;
    if (!other.GetLine(line))
        return false;
    EGeoPoint a = mLine.GetStart(), b = mLine.GetEnd();
    EGeoPoint c = line.GetStart(), d = line.GetEnd();
    // Line (0,0,0)-(1,0,0) equals line (1,0,0)-(0,0,0): the first pairing fails, but a matches d
    // and b matches c. Both ends must match within the same pairing.
    return (a.Equals(c, kPointUlps) && b.Equals(d, kPointUlps)) ||
           (a.Equals(d, kPointUlps) && b.Equals(c, kPointUlps));
}

/* ---- hole -------------------------------------------------------------- */

EMeasureHoleEntity::EMeasureHoleEntity(EMeasureDocContext *owner, EScnSelectedItem const *item, EGeoHole const &hole)
    : EMeasureEntity(owner, item), mHole(hole)
{
}

bool EMeasureHoleEntity::GetPoint(EGeoPoint &point) const
{
    point = mHole.GetAxisStart();
    return true;
}

bool EMeasureHoleEntity::GetLine(EGeoLine &line) const
{
    line = mHole.GetAxis();
    return true;
}

bool EMeasureHoleEntity::GetCircle(EGeoCircle &circle) const
{
    circle = mHole.GetStartCircle();
    return true;
}

bool EMeasureHoleEntity::GetHole(EGeoHole &hole) const
{
    hole = mHole;
    return true;
}

bool EMeasureHoleEntity::GetPlane(EGeoPlane &plane) const
{
    // A hole stores no plane, so this one is derived from the circle at the start of its axis.
    plane = mHole.GetStartCircle().GetPlane();
    return true;
}

void EMeasureHoleEntity::Draw(bool show)
{
    // The hole is drawn as its two end circles, the axis between them and a marker at each axis
    // end, all already in object coordinates.
    DrawWith(show, false, [this](EDbEnSegment const &segment) {
        segment.InsertCircleAsArcs(mHole.GetStartCircle());
        segment.InsertCircleAsArcs(mHole.GetEndCircle());
        segment.InsertLine(mHole.GetAxis());
        segment.InsertMarker(mHole.GetAxisStart());
        segment.InsertMarker(mHole.GetAxisEnd());
    });
}

void EMeasureHoleEntity::ApplyStyle(EScnStyle *style) { ApplyCommonStyle(style); }

EGeoPoint EMeasureHoleEntity::ClosestPoint(EGeoPoint const &p) const { return mHole.ClosestPointOnHole(p); }

/* ---- circle ------------------------------------------------------------ */

EMeasureCircleEntity::EMeasureCircleEntity(EMeasureDocContext *owner, EScnSelectedItem const *item,
                                           EGeoCircle const &circle)
    : EMeasureEntity(owner, item), mCircle(circle)
{
}

bool EMeasureCircleEntity::GetPoint(EGeoPoint &point) const
{
    point = mCircle.GetCenter();
    return true;
}

bool EMeasureCircleEntity::GetCircle(EGeoCircle &circle) const
{
    circle = mCircle;
    return true;
}

void EMeasureCircleEntity::Draw(bool show)
{
    DrawWith(show, false, [this](EDbEnSegment const &segment) { segment.InsertCircleAsArcs(mCircle); });
}

void EMeasureCircleEntity::ApplyStyle(EScnStyle *style) { ApplyCommonStyle(style); }

EGeoPoint EMeasureCircleEntity::ClosestPoint(EGeoPoint const &p) const { return mCircle.ClosestPointOnCircle(p); }

bool EMeasureCircleEntity::Equals(EMeasureEntity const &other) const
{
    EGeoCircle circle;
    // kPointUlps is not passed here, so the tolerance is the one EGeoCircle applies itself.
    return other.GetCircle(circle) && mCircle.Equals(circle);
}

/* ---- face -------------------------------------------------------------- */

EMeasureFaceEntity::EMeasureFaceEntity(EMeasureDocContext *owner, EScnSelectedItem const *item, EScnFace const &face)
    : EMeasureEntity(owner, item)
{
    // The face of the entity's own item copy serves when it is the same
    // face: a body's face holds every point of its shell.
    EScnFace const *own = Item() ? Item()->GetFace() : nullptr;
    if (own && own->GetID() == face.GetID()) {
        // This pointer is borrowed from the item copy, which the base destructor deletes after
        // this class's destructor, so it stays valid throughout. mOwnFace remains null and
        // deleting it does nothing.
        mFace = own;
    } else {
        mOwnFace = new EScnFace(face);
        mFace = mOwnFace;
    }
}

EMeasureFaceEntity::~EMeasureFaceEntity()
{
    // This must come first: StyleFace reads mFace, which may be mOwnFace, and reaches the
    // component through the item that the base destructor deletes.
    StyleFace(nullptr);
    delete mOwnFace;
}

bool EMeasureFaceEntity::GetCircle(EGeoCircle &circle) const
{
    EGeoCircle local;
    // The face is read into a local value first, so the caller's circle is unchanged when the face
    // is not circular. GetHole and GetPlane work the same way.
    if (!mFace->GetAsCircle(local))
        return false;
    circle = measure_frames::CircleLocalToObject(Item(), local);
    return true;
}

bool EMeasureFaceEntity::GetHole(EGeoHole &hole) const
{
    EGeoHole local;
    if (!mFace->GetAsHole(local))
        return false;
    hole = measure_frames::HoleLocalToObject(Item(), local);
    return true;
}

bool EMeasureFaceEntity::GetPlane(EGeoPlane &plane) const
{
    EGeoPlane local;
    if (!mFace->GetPlane(local))
        return false;
    plane = measure_frames::PlaneLocalToObject(Item(), local);
    return true;
}

void EMeasureFaceEntity::StyleFace(EScnStyle *style)
{
    EScnComponent *component = Item() ? Item()->GetComponent() : nullptr;
    // Without an item or component there is nothing to style, and the call has no effect. A null
    // style takes the entity's style off the face.
    if (component)
        component->SetFaceStyle(*mFace, this, style);
}

// The display segment made by Show stays empty for a face. When shown before a style was given,
// the face gets a null style and looks unchanged, although IsShown answers true.
void EMeasureFaceEntity::Draw(bool show) { StyleFace(show ? Style() : nullptr); }

// The on-top flag is not used for faces, since this bypasses ApplyCommonStyle.
void EMeasureFaceEntity::ApplyStyle(EScnStyle *style) { StyleFace(style); }

/* ---- face edge --------------------------------------------------------- */

EMeasureFaceEdgeEntity::EMeasureFaceEdgeEntity(EMeasureDocContext *owner, EScnSelectedItem const *item,
                                               EScnFaceEdge const &edge)
    : EMeasureEntity(owner, item), mEdge(new EScnFaceEdge(edge))
{
}

EMeasureFaceEdgeEntity::~EMeasureFaceEdgeEntity() { delete mEdge; }

bool EMeasureFaceEdgeEntity::GetPoint(EGeoPoint &point) const
{
    EGeoCircle local;
    // Only an edge readable as a circle offers a point, namely its centre. A straight edge answers
    // false here and offers its ends through GetLine.
    if (!mEdge->GetAsCircle(local))
        return false;
    point = measure_frames::LocalToObject(Item(), local.GetCenter());
    return true;
}

bool EMeasureFaceEdgeEntity::GetLine(EGeoLine &line) const
{
    EGeoLine local;
    if (!mEdge->GetAsLine(local))
        return false;
    line = EGeoLine(measure_frames::LocalToObject(Item(), local.GetStart()),
                    measure_frames::LocalToObject(Item(), local.GetEnd()));
    return true;
}

bool EMeasureFaceEdgeEntity::GetCircle(EGeoCircle &circle) const
{
    EGeoCircle local;
    if (!mEdge->GetAsCircle(local))
        return false;
    circle = measure_frames::CircleLocalToObject(Item(), local);
    return true;
}

void EMeasureFaceEdgeEntity::Draw(bool show)
{
    // The edge's points are inserted unconverted in the hit's local frame, hence true for
    // local_frame.
    DrawWith(show, true, [this](EDbEnSegment const &segment) {
        int count = mEdge->GetNumberOfPoints();
        // Consecutive points are joined, so 4 points give 3 lines, while 0 or 1 point gives none.
        for (int i = 0; i + 1 < count; ++i)
            segment.InsertLine(EGeoLine(mEdge->GetPoint(i), mEdge->GetPoint(i + 1)));
    });
}

void EMeasureFaceEdgeEntity::ApplyStyle(EScnStyle *style) { ApplyCommonStyle(style); }

EGeoPoint EMeasureFaceEdgeEntity::ClosestPoint(EGeoPoint const &p) const
{
    EScnSelectedItem const *item = Item();
    // The edge is stored in the local frame, so p is carried there for the search and the result
    // is carried back with the same item.
    EGeoPoint local = measure_frames::ObjectToLocal(item, p);
    return measure_frames::LocalToObject(item, mEdge->ClosestPointOnEdge(local));
}

bool EMeasureFaceEdgeEntity::Equals(EMeasureEntity const &other) const
{
    auto const *edge = dynamic_cast<EMeasureFaceEdgeEntity const *>(&other);
    // The cast gives null for another entity class. The component is compared as well, so equal
    // edges in two different components remain distinct.
    return edge && component_of(Item()) == component_of(other.Item()) && *mEdge == *edge->mEdge;
}
