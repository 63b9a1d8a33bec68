// Picking with the Measure picker, scripted headless through the viewer
// stand-in: pointer events injected at window points of the generated
// drawing sheet (two views of 2D geometry) and of the generated part (a
// box with a through hole), reaching a small operator that picks as the
// Measure operator's hover and click do. Then the offsets a search hands
// the polyline and face rules that name no point.
#include "redline/measure/measure_picker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "graphics/manager/EDbAttribute.h"
#include "graphics/manager/EDbEntities.h"
#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/view_events.h"
#include "redline/measure/measure_selectors.h"
#include "redline/measure/measure_styles.h"
#include "tests/redline/measure/measure_fixture.h"
#include "tools/make_sample_tsf/sample_document.h"

namespace {

using nevraview::ViewEvent;
using sample_document::part_box;
using sample_document::views_layout;

/* What the Measure operator keeps per document, for the picker and its
 * entities: the scene, a style set and "Measurements2/Selections" below
 * the scene's segment. */
class TestContext : public EMeasureDocContext {
public:
    explicit TestContext(EScnScene *scene) : mScene(scene), mStyles(scene->GetStyleMgr())
    {
        mRoot = scene->GetSegment().GetSubSegment(EString("Measurements2"));
        mSelections = mRoot.GetSubSegment(EString("Selections"));
    }
    ~TestContext() override
    {
        if (mRoot.IsValid())
            mRoot.Delete();
    }
    EScnScene *Scene() const override { return mScene; }
    EMeasureStyleSet *StyleSet() const override { return const_cast<EMeasureStyleSet *>(&mStyles); }
    EDbEnSegment const &SelectionsSegment() const override { return mSelections; }
    EMeasurePickSettings &Settings() { return mStyles.pickSettings; }

private:
    EScnScene *mScene;
    EMeasureStyleSet mStyles;
    EDbEnSegment mRoot;
    EDbEnSegment mSelections;
};

/* Picks as the Measure operator does: on every move without a button (the
 * hover candidate) and on a left press. */
class PickOperator : public NevraOperator {
public:
    explicit PickOperator(EMeasurePicker *picker) : NevraOperator(NevraOperator::GetNextOperatorID()), mPicker(picker) {}
    int OnNoButtonDownAndMove(NevraEventInfo &event) override
    {
        hovered.reset(mPicker->Pick(point_of(event)));
        return 1;
    }
    int OnLButtonDown(NevraEventInfo &event) override
    {
        pressed.reset(mPicker->Pick(point_of(event)));
        return 1;
    }
    std::unique_ptr<EMeasureEntity> hovered;
    std::unique_ptr<EMeasureEntity> pressed;

private:
    static EGeoPoint point_of(NevraEventInfo const &event)
    {
        return EGeoPoint(event.window_point[0], event.window_point[1], event.window_point[2]);
    }
    EMeasurePicker *mPicker;
};

/* Points read back from the generated documents against the numbers they
 * were written from (float arithmetic on the way). */
constexpr float kFile = 1e-4f;

bool near(EGeoPoint const &a, EGeoPoint const &b, float tolerance = kFile)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

std::string str(EGeoPoint const &p)
{
    return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.z) + ")";
}

class MeasurePickTest : public measure_test::MeasureSceneTest {
protected:
    static void SetUpTestSuite()
    {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        AddInTest::SetUpTestSuite();
        ASSERT_TRUE(sample_document::write_part("measure_part.tsf"));
        ASSERT_TRUE(sample_document::write_views("measure_views.tsf"));
    }

    bool OpensSample() const override { return false; }

    void TearDown() override
    {
        // The entities go while their scene and picker live.
        if (op) {
            op->hovered.reset();
            op->pressed.reset();
        }
        picker.reset();
        context.reset();
        MeasureSceneTest::TearDown();
    }

    /* Opens file, with the camera looking at target from position, and
     * makes the picking operator current. */
    void OpenWith(char const *file, EGeoPoint position, EGeoPoint target, float field)
    {
        document = OpenFile(file);
        ASSERT_NE(document, nullptr);
        Look(position, target, field);
        ASSERT_NE(Scene(), nullptr);
        context = std::make_unique<TestContext>(Scene());
        // The operator's own choice: 2D geometry is picked in drawings.
        context->Settings().pick2D = Scene()->GetActiveType() == EScnScene::kDrawing;
        picker = std::make_unique<EMeasurePicker>(context.get());
        op = new PickOperator(picker.get());
        document->GetOperatorMgr()->SetOperator(op);
    }

    /* An orthographic camera at position looking at target, up y, field
     * across the window. */
    void Look(EGeoPoint position, EGeoPoint target, float field)
    {
        TolvarView *view = document->GetView();
        view->SetCamera(HPoint(position.x, position.y, position.z), HPoint(target.x, target.y, target.z),
                        HPoint(0, 1, 0), field, field, "orthographic");
        view->Update();
    }

    void OpenViews()
    {
        mEye = EGeoPoint(0, 0, -10);
        mField = sample_document::views_camera::field;
        OpenWith("measure_views.tsf", mEye, EGeoPoint(0, 0, 0), mField);
    }

    /* The pixel the view shows window point w at. */
    void Pixel(EGeoPoint const &w, int32_t &x, int32_t &y)
    {
        EGeoPoint pixel = Scene()->GetCoordConv().WindowToPixel(w);
        x = int32_t(std::lround(pixel.x));
        y = int32_t(std::lround(pixel.y));
    }

    /* Window point of a world point. */
    EGeoPoint Window(EGeoPoint const &world) { return Scene()->GetCoordConv().WorldToWindow(world); }

    /* Turns the camera (keeping its direction and field) onto world point
     * p, so that p lies at the window's centre. The core's pick reads
     * window x in units of the window's height while the coordinate
     * conversions use its width; at the centre line both agree, so every
     * scripted pick is made there. */
    void Aim(EGeoPoint const &p) { Look(p.Add(mEye), p, mField); }

    /* The pointer moves onto world point p (no button). */
    EMeasureEntity *HoverAt(EGeoPoint const &world)
    {
        Aim(world);
        int32_t x, y;
        Pixel(Window(world), x, y);
        EXPECT_EQ(nevraview::DeliverViewEvent(document, ViewEvent::Move, x, y, 0), 1);
        return op->hovered.get();
    }

    EMeasureEntity *PressAt(EGeoPoint const &world)
    {
        Aim(world);
        int32_t x, y;
        Pixel(Window(world), x, y);
        EXPECT_EQ(nevraview::DeliverViewEvent(document, ViewEvent::LeftDown, x, y, 0x1), 1);
        return op->pressed.get();
    }

    EGeoPoint mEye;      // camera position relative to its target
    float mField = 2.0f; // camera field, both ways
    std::unique_ptr<TestContext> context;
    std::unique_ptr<EMeasurePicker> picker;
    PickOperator *op = nullptr; // owned by the document's operator stack
};

/* ---- the drawing sheet ---- */

TEST_F(MeasurePickTest, ShortLinesSnapByTheirLengthOnScreen)
{
    OpenViews();
    // The fixture's lengths hold on screen.
    for (int i = 0; i < 3; ++i) {
        float const x = views_layout::short_x[i], y0 = views_layout::short_y0;
        float const length = views_layout::short_length[i];
        EGeoPoint a = Window(EGeoPoint(x, y0, 0)), b = Window(EGeoPoint(x, y0 + length, 0));
        ASSERT_NEAR(std::hypot(b.x - a.x, b.y - a.y), length, 1e-3f) << "line " << i;
    }
    struct {
        int line;
        float along; // from the line's start, world units
        int type;    // -1: no entity
        float snap_along;
    } const cases[] = {
        {0, 0.004f, kMeasureLineEntity, 0},  // 0.07: never its ends
        {0, 0.035f, kMeasureLineEntity, 0},  //       nor its middle
        {1, 0.004f, kMeasurePointEntity, 0}, // 0.1: its ends
        {1, 0.096f, kMeasurePointEntity, 0.1f},
        {1, 0.054f, kMeasureLineEntity, 0},  //      but not its middle
        {2, 0.004f, kMeasurePointEntity, 0}, // 0.3: ends and middle
        {2, 0.154f, kMeasurePointEntity, 0.15f},
        {2, 0.08f, kMeasureLineEntity, 0},
    };
    for (auto const &c : cases) {
        float const x = views_layout::short_x[c.line], y0 = views_layout::short_y0;
        // A little beside the line, as a hand would be.
        EMeasureEntity *entity = HoverAt(EGeoPoint(x + 0.004f, y0 + c.along, 0));
        ASSERT_NE(entity, nullptr) << "line " << c.line << " at " << c.along;
        EXPECT_EQ(entity->TypeCode(), c.type) << "line " << c.line << " at " << c.along;
        EGeoPoint point;
        if (c.type == kMeasurePointEntity && entity->GetPoint(point))
            EXPECT_TRUE(near(point, EGeoPoint(x, y0 + c.snap_along, 0))) << str(point);
        EGeoLine line;
        if (c.type == kMeasureLineEntity && entity->GetLine(line))
            EXPECT_NEAR(line.Length(), views_layout::short_length[c.line], kFile);
    }
}

TEST_F(MeasurePickTest, APressNearTheEndOfALongLineGivesThatEnd)
{
    OpenViews();
    float const x = views_layout::long_x;
    EMeasureEntity *entity = PressAt(EGeoPoint(x - 0.005f, views_layout::long_y1 - 0.008f, 0));
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->TypeCode(), kMeasurePointEntity);
    EGeoPoint point;
    ASSERT_TRUE(entity->GetPoint(point));
    EXPECT_TRUE(near(point, EGeoPoint(x, views_layout::long_y1, 0))) << str(point);
    // The middle of the long line is the line itself.
    entity = PressAt(EGeoPoint(x - 0.005f, -0.05f, 0));
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->TypeCode(), kMeasureLineEntity);
    EXPECT_TRUE(entity->HasPickPoint());
}

TEST_F(MeasurePickTest, PolylinesFitCirclesAndArcs)
{
    OpenViews();
    using L = views_layout;
    // The polyline that closes a circle is a circle.
    EMeasureEntity *entity = HoverAt(EGeoPoint(L::circle_x + L::radius + 0.006f, L::circle_y, 0));
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->TypeCode(), kMeasureCircleEntity);
    EGeoCircle circle;
    ASSERT_TRUE(entity->GetCircle(circle));
    EXPECT_TRUE(near(circle.GetCenter(), EGeoPoint(L::circle_x, L::circle_y, 0), 1e-3f)) << str(circle.GetCenter());
    EXPECT_NEAR(circle.GetDiameter(), 2 * L::radius, 1e-3f);
    EXPECT_TRUE(circle.IsCompleteCircle());

    // The half circle offers its nearer end first, its circle elsewhere.
    entity = HoverAt(EGeoPoint(L::arc_x + L::radius + 0.004f, L::arc_y + 0.005f, 0));
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->TypeCode(), kMeasurePointEntity);
    EGeoPoint point;
    ASSERT_TRUE(entity->GetPoint(point));
    EXPECT_TRUE(near(point, EGeoPoint(L::arc_x + L::radius, L::arc_y, 0), 1e-3f)) << str(point);
    entity = HoverAt(EGeoPoint(L::arc_x, L::arc_y + L::radius + 0.006f, 0));
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->TypeCode(), kMeasureCircleEntity);
    ASSERT_TRUE(entity->GetCircle(circle));
    EXPECT_FALSE(circle.IsCompleteCircle());

    // With circles off the arc is no circle.
    picker->SetFilter(true, true, true, true, false);
    entity = HoverAt(EGeoPoint(L::arc_x, L::arc_y + L::radius + 0.006f, 0));
    EXPECT_TRUE(!entity || entity->TypeCode() != kMeasureCircleEntity);
}

TEST_F(MeasurePickTest, MarkersArcsAndWhatIsNeverPicked)
{
    OpenViews();
    using L = views_layout;
    EMeasureEntity *entity = HoverAt(EGeoPoint(L::marker_x + 0.01f, L::marker_y, 0));
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->TypeCode(), kMeasurePointEntity);

    entity = HoverAt(EGeoPoint(-0.7f, 0.685f, 0));
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->TypeCode(), kMeasureCircleEntity) << "a circular arc";

    // Notes and hatching are drawn but are no model geometry.
    EXPECT_EQ(HoverAt(EGeoPoint(L::nonmodel_x + 0.003f, 0.65f, 0)), nullptr);
    EXPECT_EQ(HoverAt(EGeoPoint(L::hatch_x + 0.003f, 0.65f, 0)), nullptr);
    // The same search does find geometry beside them: the search itself runs.
    EXPECT_NE(HoverAt(EGeoPoint(L::long_x + 0.003f, 0.0f, 0)), nullptr);
}

TEST_F(MeasurePickTest, AViewWith3DDataTakes2DPicksOnceMeasuringHasStarted)
{
    OpenViews();
    EGeoPoint const on_view1_line(views_layout::view1_x + 0.004f, 0.2f, 0);
    EXPECT_FALSE(context->Settings().pick2DIn3DViews);
    EXPECT_EQ(HoverAt(on_view1_line), nullptr) << "view1 carries 3D data";
    // What the measure data's first activation does.
    context->Settings().pick2DIn3DViews = true;
    EMeasureEntity *entity = HoverAt(on_view1_line);
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->TypeCode(), kMeasureLineEntity);
    // view0 has no 3D data: its lines were taken all along.
    context->Settings().pick2DIn3DViews = false;
    EXPECT_NE(HoverAt(EGeoPoint(views_layout::long_x + 0.004f, 0.0f, 0)), nullptr);
}

/* ---- the part ---- */

class MeasurePartPickTest : public MeasurePickTest {
protected:
    /* Opens the part, looking along -z (from above) or +z (from below),
     * 0.2 m across the window. */
    void OpenPart(bool from_above)
    {
        LookFrom(from_above);
        OpenWith("measure_part.tsf", mEye, EGeoPoint(0, 0, 0), mField);
    }
    void LookFrom(bool from_above)
    {
        mEye = EGeoPoint(0, 0, from_above ? 1.0f : -1.0f);
        mField = 0.2f;
    }
};

TEST_F(MeasurePartPickTest, AHoleStartsAtTheEndNearerThePick)
{
    using B = part_box;
    OpenPart(true);
    for (bool from_above : {true, false}) {
        LookFrom(from_above);
        EMeasureEntity *entity = HoverAt(EGeoPoint(B::hole_x + 0.002f, B::hole_y + 0.001f, 0));
        ASSERT_NE(entity, nullptr) << (from_above ? "above" : "below");
        ASSERT_EQ(entity->TypeCode(), kMeasureHoleEntity) << (from_above ? "above" : "below");
        EGeoHole hole;
        ASSERT_TRUE(entity->GetHole(hole));
        EGeoPoint const top(B::hole_x, B::hole_y, B::z1), bottom(B::hole_x, B::hole_y, B::z0);
        EXPECT_TRUE(near(hole.GetAxisStart(), from_above ? top : bottom)) << str(hole.GetAxisStart());
        EXPECT_TRUE(near(hole.GetAxisEnd(), from_above ? bottom : top)) << str(hole.GetAxisEnd());
        EXPECT_NEAR(hole.GetDiameter(), B::hole_diameter, 1e-6f);
        // What a hole offers.
        EGeoPoint point;
        EGeoLine axis;
        EGeoCircle circle;
        EGeoPlane plane;
        EXPECT_TRUE(entity->GetPoint(point) && near(point, hole.GetAxisStart()));
        EXPECT_TRUE(entity->GetLine(axis) && near(axis.GetStart(), hole.GetAxisStart()));
        EXPECT_TRUE(entity->GetCircle(circle) && near(circle.GetCenter(), hole.GetAxisStart()));
        EXPECT_TRUE(entity->GetPlane(plane));
    }
}

TEST_F(MeasurePartPickTest, FaceEdgesWithAndWithoutLines)
{
    using B = part_box;
    OpenPart(true);
    picker->SetFilter(true, true, true, false, true); // no holes: the hole's rim is a face edge
    // A quarter along the top edge towards -y: neither end nor middle.
    EGeoPoint const quarter(-0.025f, B::y0 + 0.0004f, B::z1);
    EMeasureEntity *entity = HoverAt(quarter);
    ASSERT_NE(entity, nullptr);
    ASSERT_EQ(entity->TypeCode(), kMeasureFaceEdgeEntity);
    EGeoLine line;
    ASSERT_TRUE(entity->GetLine(line)) << "a straight edge offers its line";
    EXPECT_NEAR(line.Length(), B::x1 - B::x0, 1e-5f);
    EGeoCircle circle;
    EXPECT_FALSE(entity->GetCircle(circle));

    // Near the edge's middle and its end: points.
    entity = HoverAt(EGeoPoint(0.0008f, B::y0 + 0.0004f, B::z1));
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->TypeCode(), kMeasurePointEntity);
    EGeoPoint point;
    ASSERT_TRUE(entity->GetPoint(point));
    EXPECT_TRUE(near(point, EGeoPoint(0, B::y0, B::z1))) << str(point);

    // The hole's rim is closed: even at its first point it never snaps; it
    // offers its centre and its circle.
    entity = HoverAt(EGeoPoint(B::hole_x + B::hole_diameter / 2 + 0.0003f, B::hole_y, B::z1));
    ASSERT_NE(entity, nullptr);
    ASSERT_EQ(entity->TypeCode(), kMeasureFaceEdgeEntity);
    ASSERT_TRUE(entity->GetCircle(circle));
    EXPECT_NEAR(circle.GetDiameter(), B::hole_diameter, 1e-5f);
    ASSERT_TRUE(entity->GetPoint(point));
    EXPECT_TRUE(near(point, EGeoPoint(B::hole_x, B::hole_y, B::z1))) << str(point);
    EXPECT_FALSE(entity->GetLine(line));

    // Lines off: near edges only points, or the face.
    picker->SetFilter(true, false, true, false, true);
    EGeoPoint const along[] = {quarter, EGeoPoint(0.0008f, B::y0 + 0.0004f, B::z1),
                               EGeoPoint(B::x1 - 0.0008f, B::y0 + 0.0004f, B::z1),
                               EGeoPoint(B::hole_x + B::hole_diameter / 2 + 0.0003f, B::hole_y, B::z1)};
    for (EGeoPoint const &p : along) {
        entity = HoverAt(p);
        if (entity)
            EXPECT_TRUE(entity->TypeCode() == kMeasurePointEntity || entity->TypeCode() == kMeasureFaceEntity)
                << str(p) << " gave " << entity->TypeCode();
    }
    entity = HoverAt(EGeoPoint(0.0008f, B::y0 + 0.0004f, B::z1));
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->TypeCode(), kMeasurePointEntity);
}

TEST_F(MeasurePartPickTest, APointerInsideAFacePicksTheFaceAndOneOnItsOutlineTheEdge)
{
    using B = part_box;
    OpenPart(true);
    picker->SetFilter(true, true, true, false, true);
    // A quarter along the top face's edge towards -y (neither an end nor
    // the middle), the pointer inside the face at these distances from the
    // edge. The window is 0.2 m across, 2 window units: 1 mm is 0.01 unit,
    // about 4 pixels of a window 800 pixels wide.
    struct Case {
        float inside; // metres from the edge, into the face
        int32_t type;
    };
    Case const cases[] = {
        {0.0f, kMeasureFaceEdgeEntity},     {0.0004f, kMeasureFaceEdgeEntity}, {0.0015f, kMeasureFaceEdgeEntity},
        {0.003f, kMeasureFaceEntity},       {0.005f, kMeasureFaceEntity},      {0.0075f, kMeasureFaceEntity},
        {0.0095f, kMeasureFaceEntity},
    };
    for (Case const &c : cases) {
        EMeasureEntity *entity = HoverAt(EGeoPoint(-0.025f, B::y0 + c.inside, B::z1));
        ASSERT_NE(entity, nullptr) << c.inside;
        EXPECT_EQ(entity->TypeCode(), c.type) << c.inside << " m inside the face";
    }
}

TEST_F(MeasurePartPickTest, HidingAFaceEntityTakesItsStyleOffTheFace)
{
    OpenPart(true);
    EMeasureEntity *entity = HoverAt(EGeoPoint(-0.03f, 0.005f, part_box::z1));
    ASSERT_NE(entity, nullptr);
    ASSERT_EQ(entity->TypeCode(), kMeasureFaceEntity);
    auto *face = static_cast<EMeasureFaceEntity *>(entity);
    EGeoPlane plane;
    ASSERT_TRUE(face->GetPlane(plane));
    EXPECT_NEAR(std::fabs(plane.GetNormalVec().z), 1.0f, 1e-5f);
    EScnComponent *component = entity->Item()->GetComponent();
    ASSERT_NE(component, nullptr);
    EScnStyle *hover = context->StyleSet()->Selection(EMeasureStyleSet::kHover);
    EXPECT_TRUE(entity->SetStyle(hover));
    EXPECT_FALSE(entity->SetStyle(hover)) << "the same style again changes nothing";
    EXPECT_EQ(component->GetFaceStyle(face->Face(), entity), hover);
    EXPECT_TRUE(entity->Show(false));
    EXPECT_EQ(component->GetFaceStyle(face->Face(), entity), nullptr);
    EXPECT_TRUE(entity->Show(true));
    EXPECT_EQ(component->GetFaceStyle(face->Face(), entity), hover);
    EScnFace const styled = face->Face();
    op->hovered.reset();
    EXPECT_EQ(component->GetFaceStyle(styled, entity), nullptr) << "deleting the entity unstyles the face";
}

TEST_F(MeasurePartPickTest, ShownEntitiesDrawUnderSelections)
{
    OpenPart(true);
    picker->SetFilter(true, true, true, false, true);
    EMeasureEntity *entity = HoverAt(EGeoPoint(-0.025f, part_box::y0 + 0.0004f, part_box::z1));
    ASSERT_NE(entity, nullptr);
    EXPECT_FALSE(entity->DisplaySegment().IsValid()) << "no segment before it is shown";
    entity->SetOnTop(true);
    EXPECT_TRUE(entity->SetStyle(context->StyleSet()->Selection(EMeasureStyleSet::kHover)));
    EDbEnSegment const &display = entity->DisplaySegment();
    ASSERT_TRUE(display.IsValid());
    std::string path(display.GetFullPath().GetAsMBCS());
    EXPECT_NE(path.find("/measurements2/selections/"), std::string::npos) << path;
    EXPECT_FALSE(display.Visibility().Get().IsEmpty()) << "shown: visible in spite of the parent's everything=off";
    EXPECT_NE(std::string(display.RenderingOptions().GetOne(EString("depth range")).GetAsMBCS()), "");
    EXPECT_TRUE(entity->Show(false));
    EXPECT_TRUE(display.Visibility().Get().IsEmpty()) << "hidden by the parent's everything=off";
}

/* ---- offsets that name no point ---- */

TEST_F(MeasurePickTest, PolylineOffsetsOutsideThePolylineGiveNoEntity)
{
    OpenViews();
    using L = views_layout;
    // A real polyline hit: the circle's rim.
    Aim(EGeoPoint(L::circle_x + L::radius, L::circle_y, 0));
    EGeoPoint const rim = Window(EGeoPoint(L::circle_x + L::radius, L::circle_y, 0));
    EDbEnSegment const start = Scene()->GetActiveSegment();
    EMeasure2DSelector selector(Scene(), &start, context->Settings());
    selector.SetupSelectionForPoint(rim);
    std::unique_ptr<EScnSelectedItem> item;
    while (!item && selector.FindNextSelection()) {
        EScnSelectedItem *hit = selector.GetCurrentSelection();
        if (hit && hit->GetDbSelectedItem() && hit->GetDbSelectedItem()->GetSelectedEntity() &&
            hit->GetDbSelectedItem()->GetSelectedEntity()->GetType() == EDbEntity::PolylineType)
            item = std::make_unique<EScnSelectedItem>(*hit);
    }
    selector.SetdownSelection();
    ASSERT_NE(item, nullptr);
    EGeoPolyline points;
    static_cast<EDbEnPolyline const *>(item->GetDbSelectedItem()->GetSelectedEntity())->GetPolyline(points);
    int const count = points.GetNumberOfPoints();
    ASSERT_EQ(count, 33);

    // The polyline is taken as the line between the offsets' points.
    context->Settings().fitCircles = false;
    context->Settings().fitLines = false;
    // Where (0, 0, 0), the point an index out of range reads as, is seen.
    EGeoPoint const origin = Window(EGeoPoint(0, 0, 0));
    struct {
        int k1, k2;
    } const bad[] = {{-1, count}, {-1, 5}, {5, count}, {count, count + 3}};
    for (auto const &c : bad) {
        std::unique_ptr<EMeasureEntity> entity(picker->EntityForPolyline(*item, origin, points, c.k1, c.k2));
        EXPECT_EQ(entity, nullptr) << "offsets " << c.k1 << ", " << c.k2;
    }
    // Offsets inside the polyline still make the line between them.
    EGeoPoint const mid = Window(points.GetPoint(0).Add(points.GetPoint(8)).Scale(0.5f));
    std::unique_ptr<EMeasureEntity> entity(picker->EntityForPolyline(*item, mid, points, 0, 8));
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->TypeCode(), kMeasureLineEntity);
}

TEST_F(MeasurePartPickTest, AFaceOffsetPastItsPointsGivesNoEntity)
{
    OpenPart(true);
    Aim(EGeoPoint(-0.03f, 0.005f, part_box::z1));
    EGeoPoint const on_top = Window(EGeoPoint(-0.03f, 0.005f, part_box::z1));
    EDbEnSegment const start = Scene()->GetActiveSegment();
    EMeasureComponentSelector selector(Scene(), &start, context->Settings());
    selector.SetupSelectionForPoint(on_top);
    std::unique_ptr<EScnSelectedItem> item;
    while (!item && selector.FindNextSelection()) {
        EScnSelectedItem *hit = selector.GetCurrentSelection();
        if (hit && hit->GetFace())
            item = std::make_unique<EScnSelectedItem>(*hit);
    }
    selector.SetdownSelection();
    ASSERT_NE(item, nullptr);
    EScnFace const face = *item->GetFace();
    int const count = face.GetNumberOfPoints();
    ASSERT_GT(count, 0);
    for (int offset : {count, count + 100, -1}) {
        std::unique_ptr<EMeasureEntity> entity(picker->EntityForFace(*item, on_top, face, offset));
        EXPECT_EQ(entity, nullptr) << "offset " << offset << " of " << count;
    }
    std::unique_ptr<EMeasureEntity> entity(picker->EntityForFace(*item, on_top, face, 0));
    EXPECT_NE(entity, nullptr) << "a point of the face";
}

} // namespace

namespace {

/* The result labels of an operator without calculators yet: it records
 * which label segment the search asked for. */
class RecordingLabels : public EMeasureResultLookup {
public:
    explicit RecordingLabels(EDbEnSegment const &results) : mResults(results) {}
    EDbEnSegment const &ResultsSegment() const override { return mResults; }
    EMeasureResultDisplay *DisplayWithSegmentId(TC_Key id) const override
    {
        asked.push_back(id);
        return nullptr;
    }
    mutable std::vector<TC_Key> asked;

private:
    EDbEnSegment mResults;
};

TEST_F(MeasurePickTest, TheLabelSearchNamesTheLabelUnderThePointer)
{
    OpenViews();
    // A label as the result display draws it: a selectable block deep
    // inside "measuredisplay7" below "ResultDisplays".
    EDbEnSegment const results = Scene()->GetSegment().GetSubSegment(EString("Measurements2/ResultDisplays"));
    ASSERT_TRUE(results.IsValid());
    EDbEnSegment const label = results.GetSubSegment(EString("measuredisplay7"));
    EDbEnSegment const block = label.GetSubSegment(EString("TextBlock/TextBlockLocal"));
    block.Selectability().Set(EString("everything=on"));
    block.Visibility().Set(EString("everything=on,edges=off"));
    EGeoPoint const centre(0.6f, 0.6f, 0);
    block.InsertPolygon({EGeoPoint(0.55f, 0.55f, 0), EGeoPoint(0.65f, 0.55f, 0), EGeoPoint(0.65f, 0.65f, 0),
                         EGeoPoint(0.55f, 0.65f, 0)});

    RecordingLabels labels(results);
    Aim(centre);
    EXPECT_EQ(EMeasurePicker::ResultLabelAt(Scene(), &labels, Window(centre)), nullptr);
    ASSERT_EQ(labels.asked.size(), 1u) << "a label was found";
    EXPECT_EQ(labels.asked[0], label.GetID()) << "the measuredisplay segment, not the block inside it";
    // The search leaves the labels unselectable for other picks.
    EXPECT_NE(std::string(results.Selectability().Get().GetAsMBCS()).find("everything=off"), std::string::npos);

    // Away from the label nothing is asked for.
    labels.asked.clear();
    Aim(EGeoPoint(0.9f, -0.9f, 0));
    EXPECT_EQ(EMeasurePicker::ResultLabelAt(Scene(), &labels, Window(EGeoPoint(0.9f, -0.9f, 0))), nullptr);
    EXPECT_TRUE(labels.asked.empty());
    // Without labels there is nothing to search.
    EXPECT_EQ(EMeasurePicker::ResultLabelAt(Scene(), nullptr, EGeoPoint(0, 0, 0)), nullptr);
}

} // namespace
