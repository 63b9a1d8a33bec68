/*
 * measure_calculators.cpp - the calculator set and its nine calculators.
 *
 * Every calculator reads what the entities offer in the world, the
 * document's coordinates: each entity keeps its geometry in the frame of
 * its own component, and two picks on components placed apart are
 * measured, reported and drawn only after each is carried through its own
 * component's placement.
 */
#include "redline/measure/measure_calculators.h"

#include <cmath>

#include "platform/nevraview/scene_objects.h"
#include "redline/measure/measure_frames.h"
#include "redline/measure/measure_styles.h"
#include "redline/measure/measure_value_text.h"

namespace {

// Short form for the many label and row texts below, which are looked up by number.
EString S(uint32_t n) { return MeasureString(n); }

/* Below this a component or a distance counts as nothing. */
constexpr float kTiny = 0.00001f;

// The one-line form of a centre, for a label row; centre_lines gives the same three values on
// separate lines for the text panel.
EString centre_text(EMeasureStyleSet const &styles, EGeoPoint const &c)
{
    return styles.Length(c.x) + "," + styles.Length(c.y) + "," + styles.Length(c.z);
}

EString centre_lines(EMeasureStyleSet const &styles, EGeoPoint const &c)
{
    return S(kMeasureTextCentre) + "\n" + "  " + S(kMeasureTextX) + " " + styles.Length(c.x) + "\n" + "  " +
           S(kMeasureTextY) + " " + styles.Length(c.y) + "\n" + "  " + S(kMeasureTextZ) + " " +
           styles.Length(c.z) + "\n";
}

} // namespace

/* ---- the base ---- */

EMeasureCalculator::EMeasureCalculator(EMeasureDocContext *data, EMeasureResultGroup *parent)
    : mStyles(data ? data->StyleSet() : nullptr),
      mGroup(data, parent ? parent->ResultsSegment() : EDbEnSegment(), parent)
{
}

// The displays belong to the calculator's own group, so removing them there is enough; the label
// pointers in the derived classes do not own them.
EMeasureCalculator::~EMeasureCalculator() { mGroup.RemoveAll(); }

// The default for calculators that report in words alone, such as the face and angle ones.
bool EMeasureCalculator::Show(bool) { return false; }

// Runs before each Evaluate. An Evaluate that fails or has nothing to draw can simply return,
// since the flags of the previous selection are already cleared.
void EMeasureCalculator::Reset(EMeasureEntityList const &)
{
    mHasGraphics = false;
    mShown = false;
    mValid = false;
}

// This and the four readers below follow one pattern: fetch the geometry in the component's frame,
// carry it to the world, and write the output only on success. Evaluate methods rely on the last
// point when they try one entity after the other with the same variable.
bool EMeasureCalculator::PointOf(EMeasureEntity const &entity, EGeoPoint &point)
{
    EGeoPoint own;
    if (!entity.GetPoint(own))
        return false;
    point = measure_frames::ObjectToWorld(entity.Item(), own);
    return true;
}

bool EMeasureCalculator::LineOf(EMeasureEntity const &entity, EGeoLine &line)
{
    EGeoLine own;
    if (!entity.GetLine(own))
        return false;
    // Both ends are carried over separately, so the world line also takes on the scale of the
    // placement, and its length is the one to report.
    line = EGeoLine(measure_frames::ObjectToWorld(entity.Item(), own.GetStart()),
                    measure_frames::ObjectToWorld(entity.Item(), own.GetEnd()));
    return true;
}

bool EMeasureCalculator::CircleOf(EMeasureEntity const &entity, EGeoCircle &circle)
{
    EGeoCircle own;
    if (!entity.GetCircle(own))
        return false;
    circle = measure_frames::CircleObjectToWorld(entity.Item(), own);
    return true;
}

bool EMeasureCalculator::HoleOf(EMeasureEntity const &entity, EGeoHole &hole)
{
    EGeoHole own;
    if (!entity.GetHole(own))
        return false;
    hole = measure_frames::HoleObjectToWorld(entity.Item(), own);
    return true;
}

bool EMeasureCalculator::PlaneOf(EMeasureEntity const &entity, EGeoPlane &plane)
{
    EGeoPlane own;
    if (!entity.GetPlane(own))
        return false;
    plane = measure_frames::PlaneObjectToWorld(entity.Item(), own);
    return true;
}

// The point where a label is attached: the spot on the entity closest to the pick, or the
// fallback. The fallback must be given in the entity's own frame, because the conversion below
// applies to either; a world point would be placed twice.
EGeoPoint EMeasureCalculator::AnchorOf(EMeasureEntity const &entity, EGeoPoint const &fallback)
{
    EGeoPoint anchor;
    if (!entity.ClosestPointToPick(anchor))
        anchor = fallback;
    return measure_frames::ObjectToWorld(entity.Item(), anchor);
}

// Creates the display on first use and afterwards returns the same one with its rows cleared. That
// lets Show(true) run twice in a row, as after a change of units, without doubling labels or rows.
EMeasureResultDisplay *EMeasureCalculator::Label(EMeasureResultDisplay *&slot)
{
    if (!slot)
        slot = mGroup.NewDisplay();
    slot->ClearRows();
    return slot;
}

// Clears the slots together with the displays they point to. A slot left set would make Label
// reuse a display that is gone.
bool EMeasureCalculator::Forget(std::initializer_list<EMeasureResultDisplay **> slots)
{
    for (EMeasureResultDisplay **slot : slots)
        *slot = nullptr;
    return mGroup.RemoveAll();
}

// Without a style set the number formats to an empty string.
EString EMeasureCalculator::Length(float x) const { return mStyles ? mStyles->Length(x) : EString(); }

EString EMeasureCalculator::Angle(float x) const { return mStyles ? mStyles->Angle(x) : EString(); }

EScnStyle *EMeasureCalculator::KindStyle(char const *name) const
{
    return mStyles ? mStyles->StyleNamed(name) : nullptr;
}

/* ---- the nine calculators ---- */

namespace {

// Reports diameter and depth of a single picked hole. The hole itself is kept in world
// coordinates, while the untransformed copy serves just to supply the fallback for the label's
// anchor.
class EMeasureHoleCalculator : public EMeasureCalculator {
public:
    using EMeasureCalculator::EMeasureCalculator;
    ~EMeasureHoleCalculator() override { Forget({&mLabel}); }

    bool Evaluate(EMeasureEntityList const &list) override
    {
        EGeoHole own;
        if (list.Count() != 1 || !list.At(0)->GetHole(own) || !HoleOf(*list.At(0), mHole))
            return false;
        // The axis start comes from the untransformed hole, since AnchorOf does the conversion to
        // the world.
        mAnchor = AnchorOf(*list.At(0), own.GetAxisStart());
        mHasGraphics = true;
        return true;
    }
    EString Text() const override
    {
        return S(kMeasureTextDiameter) + " " + Length(mHole.GetDiameter()) + "\n" + S(kMeasureTextDepth) + " " +
               Length(mHole.GetDepth()) + "\n";
    }
    bool Show(bool show) override
    {
        if (!show)
            return Forget({&mLabel});
        EMeasureResultDisplay *label = Label(mLabel);
        EGeoCircle start = mHole.GetStartCircle();
        label->SetAnchor(mAnchor);
        // Tangent and radial are both taken at the anchor from the hole's start circle, which
        // gives the layout two directions in which to place the label.
        label->SetDirection(start.GetTangentAtPoint(mAnchor));
        label->SetRadial(mAnchor.Subtract(start.GetCenter()));
        label->AddRow(S(kMeasureTextDiameter), Length(mHole.GetDiameter()));
        label->AddRow(S(kMeasureTextDepth), Length(mHole.GetDepth()));
        label->SetKindStyle(KindStyle("msr_result_generic"));
        return true;
    }

private:
    EGeoHole mHole;
    EGeoPoint mAnchor;
    EMeasureResultDisplay *mLabel = nullptr;
};

// Reports a single circle or arc. Arcs get additional lines for arc length, chord and angle, in
// the text but not on the label.
class EMeasureCircleCalculator : public EMeasureCalculator {
public:
    using EMeasureCalculator::EMeasureCalculator;
    ~EMeasureCircleCalculator() override { Forget({&mLabel}); }

    bool Evaluate(EMeasureEntityList const &list) override
    {
        EGeoCircle own;
        // Holes are refused even when they offer a circle; the hole calculator reports their
        // diameter, which would otherwise appear twice.
        if (list.Count() != 1 || list.At(0)->TypeCode() == kMeasureHoleEntity || !list.At(0)->GetCircle(own) ||
            !CircleOf(*list.At(0), mCircle))
            return false;
        mAnchor = AnchorOf(*list.At(0), own.GetCenter());
        mHasGraphics = true;
        return true;
    }
    EString Text() const override
    {
        EString text;
        bool arc = !mCircle.IsCompleteCircle();
        if (arc) {
            EGeoPoint p1, p2, p3;
            // The chord runs between the first and third points, taken as the ends of the arc. A
            // quarter arc of radius 10 gives an arc length of 15.71, a chord of 14.14 and a
            // diameter of 20.
            mCircle.GetThreePoints(p1, p2, p3);
            text += S(kMeasureTextArcLength) + " " + Length(mCircle.GetPerimeterLength()) + "\n";
            text += S(kMeasureTextChord) + " " + Length(p3.Subtract(p1).Length()) + "\n";
        }
        text += S(kMeasureTextDiameter) + " " + Length(mCircle.GetDiameter()) + "\n";
        text += centre_lines(*mStyles, mCircle.GetCenter());
        if (arc)
            text += S(kMeasureTextAngle) + " " + Angle(mCircle.GetTotalAngle()) + "\n";
        return text;
    }
    bool Show(bool show) override
    {
        if (!show)
            return Forget({&mLabel});
        EMeasureResultDisplay *label = Label(mLabel);
        label->SetAnchor(mAnchor);
        label->SetDirection(mCircle.GetTangentAtPoint(mAnchor));
        label->SetRadial(mAnchor.Subtract(mCircle.GetCenter()));
        label->AddRow(S(kMeasureTextDiameter), Length(mCircle.GetDiameter()));
        label->AddRow(S(kMeasureTextCentreRow), centre_text(*mStyles, mCircle.GetCenter()));
        label->SetKindStyle(KindStyle("msr_result_generic"));
        return true;
    }

private:
    EGeoCircle mCircle;
    EGeoPoint mAnchor;
    EMeasureResultDisplay *mLabel = nullptr;
};

// Tells whether a single picked face is planar. It is valid for curved faces too, and as it never
// sets mHasGraphics, the set does not ask it for a label.
class EMeasureFaceCalculator : public EMeasureCalculator {
public:
    using EMeasureCalculator::EMeasureCalculator;

    bool Evaluate(EMeasureEntityList const &list) override
    {
        if (list.Count() != 1 || list.At(0)->TypeCode() != kMeasureFaceEntity)
            return false;
        EGeoPlane plane;
        mPlanar = PlaneOf(*list.At(0), plane);
        if (mPlanar)
            mPlane = plane;
        return true;
    }
    EString Text() const override
    {
        return S(mPlanar ? kMeasureTextPlanarFace : kMeasureTextCurvedFace) + "\n";
    }

private:
    EGeoPlane mPlane;
    bool mPlanar = false;
};

// Reports the world coordinates of a single picked point.
class EMeasurePointCalculator : public EMeasureCalculator {
public:
    using EMeasureCalculator::EMeasureCalculator;
    ~EMeasurePointCalculator() override { Forget({&mLabel}); }

    bool Evaluate(EMeasureEntityList const &list) override
    {
        // The type is tested as well as the geometry, so an entity of another type that can also
        // supply a point does not get a coordinate report.
        if (list.Count() != 1 || list.At(0)->TypeCode() != kMeasurePointEntity || !PointOf(*list.At(0), mPoint))
            return false;
        mHasGraphics = true;
        return true;
    }
    EString Text() const override
    {
        return S(kMeasureTextX) + " " + Length(mPoint.x) + "\n" + S(kMeasureTextY) + " " + Length(mPoint.y) +
               "\n" + S(kMeasureTextZ) + " " + Length(mPoint.z) + "\n";
    }
    bool Show(bool show) override
    {
        if (!show)
            return Forget({&mLabel});
        EMeasureResultDisplay *label = Label(mLabel);
        label->SetAnchor(mPoint);
        label->AddRow(S(kMeasureTextX), Length(mPoint.x));
        label->AddRow(S(kMeasureTextY), Length(mPoint.y));
        label->AddRow(S(kMeasureTextZ), Length(mPoint.z));
        label->SetKindStyle(KindStyle("msr_result_generic"));
        return true;
    }

private:
    EGeoPoint mPoint;
    EMeasureResultDisplay *mLabel = nullptr;
};

// Compares the directions of two entities, each a line or a plane represented by its normal. The
// number of planes decides how the result between the two directions is to be read. It reports in
// words alone, without graphics.
class EMeasureAngleCalculator : public EMeasureCalculator {
public:
    using EMeasureCalculator::EMeasureCalculator;

    bool Evaluate(EMeasureEntityList const &list) override
    {
        if (list.Count() != 2)
            return false;
        // LineOrNormal counts planes upwards, so the count must start at zero for each evaluation.
        mPlaneCount = 0;
        if (!LineOrNormal(*list.At(0), mLineA) || !LineOrNormal(*list.At(1), mLineB))
            return false;
        mParallel = mLineA.IsParallelTo(mLineB, 0.0001f);
        mPerpendicular = mLineA.IsPerpendicularTo(mLineB, 0.0001f);
        // Two real lines are compared as segments; as soon as a normal takes part, the angle
        // between the lines is used.
        mAngle = mPlaneCount != 0 ? mLineA.AngleToLine(mLineB) : mLineA.AngleToLineSegment(mLineB);
        // Against a single plane the normal answers the opposite question: a line parallel to the
        // normal is perpendicular to the face. A line at 30 degrees to the normal (0.5236) thus
        // gives 1.5708 - 0.5236 = 1.0472, or 60 degrees to the face. With two planes the normals'
        // relation is also that of the planes, so nothing is turned round.
        if (mPlaneCount == 1) {
            std::swap(mParallel, mPerpendicular);
            mAngle = 1.5707964f - mAngle;
        }
        return true;
    }
    EString Text() const override
    {
        // Within the tolerance the relation is named instead of an angle that would print as
        // nearly zero or nearly a right angle.
        if (mParallel)
            return S(kMeasureTextParallel) + "\n";
        if (mPerpendicular)
            return S(kMeasureTextPerpendicular) + "\n";
        return S(kMeasureTextAngle) + " " + Angle(mAngle) + "\n";
    }

private:
    /* The entity's line, or the normal of its plane as a line. */
    bool LineOrNormal(EMeasureEntity const &entity, EGeoLine &line)
    {
        // The line is tried first, so an entity that offers both a line and a plane counts as a
        // line.
        if (LineOf(entity, line))
            return true;
        EGeoPlane plane;
        if (!PlaneOf(entity, plane))
            return false;
        line = EGeoLine(plane.GetOrigin(), plane.GetOrigin().Add(plane.GetNormalVec()));
        ++mPlaneCount;
        return true;
    }

    EGeoLine mLineA, mLineB;
    bool mParallel = false;
    bool mPerpendicular = false;
    float mAngle = 0;
    int32_t mPlaneCount = 0;
};

// Measures at right angles between two entities. Combinations are tried in turn: parallel planes,
// a plane with a parallel line, a plane with a point, and a line with a point. Just the last one
// has graphics, because the others leave the points that Show draws unset.
class EMeasureNormalDistanceCalculator : public EMeasureCalculator {
public:
    using EMeasureCalculator::EMeasureCalculator;
    ~EMeasureNormalDistanceCalculator() override { Forget({&mLabel}); }

    bool Evaluate(EMeasureEntityList const &list) override
    {
        if (list.Count() != 2)
            return false;
        EMeasureEntity const &e0 = *list.At(0);
        EMeasureEntity const &e1 = *list.At(1);
        if (e0.TypeCode() == kMeasureHoleEntity || e1.TypeCode() == kMeasureHoleEntity)
            return false;
        EGeoPlane p0, p1;
        EGeoLine line;
        EGeoPoint point;
        bool has_p0 = PlaneOf(e0, p0), has_p1 = PlaneOf(e1, p1);
        // Parallel planes are equally far apart everywhere, so one point of the second is enough.
        // The distance is signed by the side of the plane, hence fabs.
        if (has_p0 && has_p1 && p0.IsParallelTo(p1)) {
            mDistance = std::fabs(p0.DistanceToPoint(p1.GetOrigin()));
            return true;
        }
        if ((has_p0 && LineOf(e1, line)) || (has_p1 && LineOf(e0, line))) {
            // The test is repeated to find out which order matched. If the second did, the
            // repeated LineOf fails without touching the line, which still holds the one from the
            // first entity.
            EGeoPlane const &plane = has_p0 && LineOf(e1, line) ? p0 : p1;
            // A line that is not parallel has no single distance to the plane; the search goes on
            // with the combinations below.
            if (plane.IsParallelTo(line)) {
                mDistance = std::fabs(plane.DistanceToPoint(line.GetStart()));
                return true;
            }
        }
        if ((has_p0 && PointOf(e1, point)) || (has_p1 && PointOf(e0, point))) {
            EGeoPlane const &plane = has_p0 && PointOf(e1, point) ? p0 : p1;
            mDistance = std::fabs(plane.DistanceToPoint(point));
            return true;
        }
        if ((LineOf(e0, line) && PointOf(e1, point)) || (LineOf(e1, line) && PointOf(e0, point))) {
            mA = point;
            // One foot is limited to the segment, the other lies on the line prolonged. If they
            // coincide, the perpendicular meets the segment itself and the plain distance already
            // says the same, so no result is given.
            mF = line.SegmentClosestPointOnLine(mA);
            mG = line.ClosestPointOnLine(mA);
            if (mG.Subtract(mF).Length() == 0)
                return false;
            mDistance = mG.Subtract(mA).Length();
            // The helper line runs from the segment past the foot by a tenth of the gap. With the
            // segment ending at x 10 and the foot at 14, it reaches 10 + 1.1 * 4 = 14.4.
            mExtensionEnd = mF.Add(mG.Subtract(mF).Scale(1.1f));
            mHasGraphics = true;
            return true;
        }
        return false;
    }
    EString Text() const override { return S(kMeasureTextNormalDistance) + " " + Length(mDistance) + "\n"; }
    bool Show(bool show) override
    {
        if (!show)
            return Forget({&mLabel});
        EMeasureResultDisplay *label = Label(mLabel);
        // The measured line goes from the point to the foot; the leader shows the prolonged part
        // of the picked line that the foot lies on.
        EGeoLine result(mA, mG);
        label->SetResultLine(result);
        label->SetAnchor(result.MidPoint());
        label->SetDirection(result.Direction());
        label->SetLeaderLine(EGeoLine(mF, mExtensionEnd));
        label->AddRow(S(kMeasureTextNormalRow), Length(mDistance));
        label->SetKindStyle(KindStyle("msr_result_normaldistance"));
        return true;
    }

private:
    EGeoPoint mA, mF, mG, mExtensionEnd;
    float mDistance = 0;
    EMeasureResultDisplay *mLabel = nullptr;
};

// Shortest distance between two entities that offer points or lines, with its components along the
// world axes. Evaluate reduces the pair to two points, mA and mB; text and labels are derived from
// these two.
class EMeasureDistanceCalculator : public EMeasureCalculator {
public:
    using EMeasureCalculator::EMeasureCalculator;
    ~EMeasureDistanceCalculator() override { Forget({&mMain, &mX, &mY, &mZ}); }

    bool Evaluate(EMeasureEntityList const &list) override
    {
        if (list.Count() != 2)
            return false;
        EMeasureEntity const &e0 = *list.At(0);
        EMeasureEntity const &e1 = *list.At(1);
        EGeoLine l0, l1;
        EGeoPoint point;
        // For the first entity a point takes precedence over a line, for the second a line over a
        // point. A pair in which either offers neither is refused.
        if (PointOf(e0, mA)) {
            if (LineOf(e1, l1))
                mB = l1.SegmentClosestPointOnLine(mA);
            else if (PointOf(e1, point))
                mB = point;
            else
                return false;
        } else if (LineOf(e0, l0)) {
            if (LineOf(e1, l1)) {
                // The second entity's point becomes mA here, so the two ends are exchanged
                // compared with the cases above. Delta takes absolute values, so the reported
                // numbers are the same.
                l0.SegmentClosestPointToSegment(l1, mA, mB);
            } else if (PointOf(e1, mA)) {
                mB = l0.SegmentClosestPointOnLine(mA);
            } else {
                return false;
            }
        } else {
            return false;
        }
        EGeoCircle circle;
        // A circle on either side changes just the label's row title to a centre distance; the
        // measured points stay as they are.
        mCentreDistance = e0.GetCircle(circle) || e1.GetCircle(circle);
        // Coinciding points remain a valid result that is told in the text, but there is no line
        // to draw between them.
        mHasGraphics = !mA.Equals(mB, 2000);
        return true;
    }
    EString Text() const override
    {
        EGeoPoint d = Delta();
        return S(kMeasureTextDistance) + " " + Length(d.Length()) + "\n" + "  " + S(kMeasureTextDeltaX) + " " +
               Length(d.x) + "\n" + "  " + S(kMeasureTextDeltaY) + " " + Length(d.y) + "\n" + "  " +
               S(kMeasureTextDeltaZ) + " " + Length(d.z) + "\n";
    }
    bool Show(bool show) override
    {
        if (!show)
            return Forget({&mMain, &mX, &mY, &mZ});
        EGeoPoint d = Delta();
        float length = d.Length();
        if (length > kTiny) {
            EMeasureResultDisplay *label = Label(mMain);
            EGeoLine result(mA, mB);
            label->SetResultLine(result);
            label->SetAnchor(result.MidPoint());
            label->SetDirection(result.Direction());
            label->AddRow(S(mCentreDistance ? kMeasureTextCentreDistanceRow : kMeasureTextDistanceRow),
                          Length(length));
            char const *kind = "msr_result_distance";
            // A distance along one axis takes that axis's style: a delta of (5, 0, 0) is drawn as
            // a delta x. The test relies on the components being absolute, as a negative one would
            // pass as tiny.
            if (d.y < kTiny && d.z < kTiny)
                kind = "msr_result_deltax";
            else if (d.x < kTiny && d.z < kTiny)
                kind = "msr_result_deltay";
            else if (d.x < kTiny && d.y < kTiny)
                kind = "msr_result_deltaz";
            label->SetKindStyle(KindStyle(kind));
        }
        if (mStyles && mStyles->componentLines) {
            // With a single component the main line already runs along its axis, and a component
            // line would cover it.
            int above = (d.x > kTiny) + (d.y > kTiny) + (d.z > kTiny);
            if (above >= 2) {
                // The corner points form a path along the axes from mB back to mA. For mA (0, 0,
                // 0) and mB (3, 4, 0) it goes 3 along x to (0, 4, 0), then 4 along y to (0, 0, 0);
                // the z part is zero and is left out, and the main label shows 5.
                EGeoPoint p1(mA.x, mB.y, mB.z), p2(mA.x, mA.y, mB.z);
                Component(mX, d.x, EGeoLine(mB, p1), kMeasureTextDeltaXRow, "msr_result_deltax");
                Component(mY, d.y, EGeoLine(p1, p2), kMeasureTextDeltaYRow, "msr_result_deltay");
                Component(mZ, d.z, EGeoLine(p2, mA), kMeasureTextDeltaZRow, "msr_result_deltaz");
            }
        }
        return true;
    }

private:
    EGeoPoint Delta() const { return mB.Subtract(mA).AbsoluteValue(); }
    void Component(EMeasureResultDisplay *&slot, float value, EGeoLine const &line, uint32_t row, char const *kind)
    {
        // A component of no length has no direction for a label, so its slot stays as it is.
        if (value <= kTiny)
            return;
        EMeasureResultDisplay *label = Label(slot);
        label->SetResultLine(line);
        label->SetAnchor(line.MidPoint());
        label->SetDirection(line.Direction());
        label->AddRow(S(row), Length(value));
        label->SetKindStyle(KindStyle(kind));
    }

    EGeoPoint mA, mB;
    bool mCentreDistance = false;
    EMeasureResultDisplay *mMain = nullptr;
    EMeasureResultDisplay *mX = nullptr;
    EMeasureResultDisplay *mY = nullptr;
    EMeasureResultDisplay *mZ = nullptr;
};

// Fits a circle through the picked points and line ends. Failing to fit is still a valid result,
// with a text that says so, but without a label.
class EMeasureThreePointCircleCalculator : public EMeasureCalculator {
public:
    using EMeasureCalculator::EMeasureCalculator;
    ~EMeasureThreePointCircleCalculator() override { Forget({&mLabel}); }

    bool Evaluate(EMeasureEntityList const &list) override
    {
        // Entities are counted here, not points: two lines would supply four points and are still
        // refused.
        if (list.Count() < 3)
            return false;
        std::vector<EGeoPoint> points;
        for (EMeasureEntity const *entity : list.Entities()) {
            EGeoPoint point;
            EGeoLine line;
            // A line contributes both its ends, so three lines give six points to fit. One entity
            // of another type rejects the whole selection.
            if (entity->TypeCode() == kMeasurePointEntity && PointOf(*entity, point)) {
                points.push_back(point);
            } else if (entity->TypeCode() == kMeasureLineEntity && LineOf(*entity, line)) {
                points.push_back(line.GetStart());
                points.push_back(line.GetEnd());
            } else {
                return false;
            }
        }
        mFitted = mCircle.MakeFromPointVec(points, false, 0.00001f, 0.001f);
        // There is at least one point here, since each of the three or more entities added one or
        // two. The label is attached to the first.
        mFirstPoint = points.front();
        mHasGraphics = mFitted;
        return true;
    }
    EString Text() const override
    {
        if (!mFitted)
            return S(kMeasureTextNoCircle) + "\n";
        return S(kMeasureTextCircleThroughPoints) + "\n" + S(kMeasureTextDiameter) + " " +
               Length(mCircle.GetDiameter()) + "\n" + centre_lines(*mStyles, mCircle.GetCenter());
    }
    bool Show(bool show) override
    {
        if (!show)
            return Forget({&mLabel});
        EMeasureResultDisplay *label = Label(mLabel);
        label->SetAnchor(mFirstPoint);
        label->SetCircle(mCircle);
        label->SetDirection(mCircle.GetTangentAtPoint(mFirstPoint));
        label->SetRadial(mFirstPoint.Subtract(mCircle.GetCenter()));
        label->AddRow(S(kMeasureTextDiameter), Length(mCircle.GetDiameter()));
        label->AddRow(S(kMeasureTextCentreRow), centre_text(*mStyles, mCircle.GetCenter()));
        label->SetKindStyle(KindStyle("msr_result_generic"));
        return true;
    }

private:
    EGeoCircle mCircle;
    EGeoPoint mFirstPoint;
    bool mFitted = false;
    EMeasureResultDisplay *mLabel = nullptr;
};

// Adds up the lengths of picked lines and face edges. A single one also gets a label; for several
// there is just the total, because the anchor and direction kept are those of the last entity.
class EMeasureLengthCalculator : public EMeasureCalculator {
public:
    using EMeasureCalculator::EMeasureCalculator;
    ~EMeasureLengthCalculator() override { Forget({&mLabel}); }

    bool Evaluate(EMeasureEntityList const &list) override
    {
        if (list.Count() < 1)
            return false;
        mTotal = 0;
        mSeveral = list.Count() > 1;
        mCircularEdge = false;
        for (EMeasureEntity const *entity : list.Entities()) {
            float length = 0;
            if (entity->TypeCode() == kMeasureLineEntity) {
                EGeoLine own, line;
                if (!entity->GetLine(own) || !LineOf(*entity, line))
                    return false;
                // The midpoint is taken in the entity's own frame, as AnchorOf expects it.
                mAnchor = AnchorOf(*entity, own.MidPoint());
                length = line.Length();
                mDirection = line.Direction();
            } else if (entity->TypeCode() == kMeasureFaceEdgeEntity) {
                // The type code tested above is what permits this cast. The edge keeps its
                // geometry in the item's local frame, one step below the object frame used for
                // anchors.
                auto const &edge = static_cast<EMeasureFaceEdgeEntity const &>(*entity).Edge();
                EScnSelectedItem const *item = entity->Item();
                EGeoCircle circle;
                if (entity->GetCircle(circle))
                    mCircularEdge = true;
                EGeoPoint own_anchor;
                // The fallback is raised to the object frame, so that both sources of the anchor
                // continue in the same frame.
                if (!entity->ClosestPointToPick(own_anchor))
                    own_anchor = measure_frames::LocalToObject(item, edge.MidPoint());
                mAnchor = measure_frames::ObjectToWorld(item, own_anchor);
                // The tangent is asked of the edge itself, so the anchor goes back to the local
                // frame first. The result is a direction and is converted as a vector, which a
                // shift of the component must not alter.
                EGeoPoint tangent = edge.GetTangentAtPoint(measure_frames::ObjectToLocal(item, own_anchor));
                mDirection = measure_frames::LocalVectorToWorld(item, tangent);
                // The length is carried to the world as a vector along x to pick up the
                // placement's scale: an edge of length 5 in a component scaled by 2 counts as 10.
                // This presumes the same scale in all directions.
                length = measure_frames::LocalVectorToWorld(item, EGeoPoint(edge.Length(), 0, 0)).Length();
            } else {
                return false;
            }
            mTotal += length;
        }
        if (mSeveral)
            return true;
        // A single circular edge is refused here, as its circle is the circle calculator's to
        // report. Among several entities such edges do count towards the total.
        if (mCircularEdge)
            return false;
        mHasGraphics = true;
        return true;
    }
    EString Text() const override
    {
        return S(mSeveral ? kMeasureTextTotalLength : kMeasureTextLength) + " " + Length(mTotal) + "\n";
    }
    bool Show(bool show) override
    {
        if (!show)
            return Forget({&mLabel});
        EMeasureResultDisplay *label = Label(mLabel);
        label->SetAnchor(mAnchor);
        label->SetDirection(mDirection);
        label->AddRow(S(kMeasureTextLength), Length(mTotal));
        label->SetKindStyle(KindStyle("msr_result_generic"));
        return true;
    }

private:
    float mTotal = 0;
    bool mSeveral = false;
    EGeoPoint mAnchor;
    EGeoPoint mDirection;
    bool mCircularEdge = false;
    EMeasureResultDisplay *mLabel = nullptr;
};

} // namespace

/* ---- the set ---- */

EMeasureCalculatorSet::EMeasureCalculatorSet(EMeasureResultGroup *group, EMeasureDocContext *data)
    : mGroup(group), mScene(data ? data->Scene() : nullptr), mStyles(data ? data->StyleSet() : nullptr)
{
}

// The set owns the calculators, but not the result group, which it merely lays out and redraws in
// Show.
EMeasureCalculatorSet::~EMeasureCalculatorSet()
{
    for (EMeasureCalculator *calculator : mCalculators)
        delete calculator;
}

EMeasureCalculatorSet *EMeasureCalculatorSet::Register(EMeasureResultGroup *group, EMeasureDocContext *data)
{
    auto *set = new EMeasureCalculatorSet(group, data);
    // The order of this list is the order in which the results appear in the composed text.
    set->mCalculators = {new EMeasureHoleCalculator(data, group),
                         new EMeasureCircleCalculator(data, group),
                         new EMeasureFaceCalculator(data, group),
                         new EMeasurePointCalculator(data, group),
                         new EMeasureAngleCalculator(data, group),
                         new EMeasureNormalDistanceCalculator(data, group),
                         new EMeasureDistanceCalculator(data, group),
                         new EMeasureThreePointCircleCalculator(data, group),
                         new EMeasureLengthCalculator(data, group)};
    return set;
}

EMeasureCalculatorSet *RegisterMeasureCalculators(EMeasureResultGroup *group, EMeasureDocContext *data)
{
    return EMeasureCalculatorSet::Register(group, data);
}

// The entry point for a changed selection: remove the old labels, compare the views, evaluate each
// calculator, then publish the text and draw. Several calculators may be valid for one selection,
// and their results appear together.
bool EMeasureCalculatorSet::Reevaluate(EMeasureEntityList const &list)
{
    mMixedViews = false;
    mHasEntities = list.Count() > 0;
    // Must come before the evaluation, while the labels of the previous selection still stand; the
    // mixed-view case below ends without drawing and would leave them in view.
    Show(false);
    bool have_view = false;
    EScnView *view = nullptr;
    for (EMeasureEntity const *entity : list.Entities()) {
        EScnView *its = entity->Item() ? entity->Item()->GetView() : nullptr;
        // The first view found is the reference for the entities after it.
        if (!have_view) {
            if (its) {
                view = its;
                have_view = true;
            }
        } else if (its != view) {
            mMixedViews = true;
        }
    }
    for (EMeasureCalculator *calculator : mCalculators) {
        // Reset has to precede Evaluate, and SetValid has to be done before the text and the
        // graphics, since both pick calculators by that flag.
        calculator->Reset(list);
        calculator->SetValid(calculator->Evaluate(list));
    }
    ComposeText();
    return Show(true);
}

EString EMeasureCalculatorSet::ComposeText()
{
    EString text;
    // Across different views the calculators are evaluated all the same, but their results are
    // withheld in favour of this message.
    if (mMixedViews) {
        text = MeasureString(kMeasureTextMixedViews);
    } else {
        for (EMeasureCalculator *calculator : mCalculators) {
            if (calculator->IsValid())
                text += calculator->Text();
        }
        // Each calculator ends its text with a line break; the last one is dropped here. Trimming
        // also makes the emptiness test below dependable.
        text.TrimRight(" \n");
        // An empty selection gives an empty text; the message is for a selection that no
        // calculator could use.
        if (mHasEntities && text.IsEmpty())
            text = MeasureString(kMeasureTextNoResult);
    }
    if (mTextListener)
        mTextListener->ShowText(text);
    return text;
}

bool EMeasureCalculatorSet::Show(bool show)
{
    // Hiding goes to each calculator whether valid or not, as a label may date from an earlier,
    // valid evaluation.
    if (!show) {
        for (EMeasureCalculator *calculator : mCalculators) {
            calculator->SetShown(false);
            calculator->Show(false);
        }
        return false;
    }
    if (mMixedViews)
        return false;
    bool drew = false;
    for (EMeasureCalculator *calculator : mCalculators) {
        if (calculator->IsValid() && calculator->HasGraphics()) {
            calculator->SetShown(true);
            // The call stands before the flag on purpose: the other way round, the first success
            // would short-circuit the rest and their labels would never be made.
            drew = calculator->Show(true) || drew;
        }
    }
    if (!mGroup)
        return drew;
    // Laying out waits until the calculators have filled their labels, and the displays become
    // visible and are redrawn after that, in their final places.
    mGroup->LayOut();
    for (EMeasureResultDisplay *display : mGroup->Displays()) {
        display->SetVisible(true);
        display->Redraw(true);
    }
    return drew || !mGroup->Displays().empty();
}

// The calculators keep plain measured values and format them on demand, so new units need no new
// evaluation: composing the text and showing again is enough. The scene is updated only if there
// was something to show.
void EMeasureCalculatorSet::SetUnits(int32_t units, int32_t angle_units)
{
    if (mStyles) {
        mStyles->format.unitsCode = units;
        mStyles->format.angleUnitCode = angle_units;
    }
    ComposeText();
    if (Show(true) && mScene)
        mScene->UpdateDisplay(true);
}

// Stores the precision, with negative values taken as 0. It refreshes nothing itself; the new
// setting appears with the next ComposeText and Show, such as SetUnits or Reevaluate perform.
void EMeasureCalculatorSet::SetPrecision(int32_t n)
{
    if (mStyles)
        mStyles->format.precision = n < 0 ? 0 : n;
}
