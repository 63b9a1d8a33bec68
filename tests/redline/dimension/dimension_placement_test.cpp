/*
 * Placing and editing drawn dimensions with the mouse, through the shapes'
 * event operations with events made at pixel positions of a document's
 * view. The view looks down the z axis at the origin (parallel
 * projection); every shape lies in the plane z = 0, so a pixel stands for
 * one point of that plane. The expected points are worked out by hand in
 * that plane; pixel rounding allows 0.01.
 */
#include "redline/dimension/dimension_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "graphics/core/include/tolvar.h"
#include "graphics/modelview/HPoint.h"
#include "platform/nevraview/commands.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/events.h"
#include "platform/nevraview/operators.h"
#include "platform/nevraview/view_events.h"
#include "redline/dimension/dimension_mgr.h"
#include "redline/dimension/pair_evaluation.h"
#include "redline/dimension/pair_result.h"
#include "redline/dimension/pick_items.h"
#include "redline/dimension/vec3f.h"
#include "tests/redline/dimension/shell_scene.h"
#include "tests/redline/measure/measure_fixture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kNear = 0.01f;

enum class Op { Down, Drag, Up, Move };

struct Step {
    Op op;
    float x;
    float y;
};

/* What a case saw: the answer of each step, the angle events (2009) sent
 * and how many record commands ran. */
struct Seen {
    std::vector<bool> answers;
    std::vector<double> angleEvents;
    int records = 0;
};

struct PlacementCase {
    char const *name;
    /* Makes the shape (the caller has its segment open). */
    std::function<EDimShape *(EDimensionMgr *)> make;
    std::vector<Step> steps;
    std::function<void(EDimShape &, Seen const &)> check;
};

void ExpectAt(float const *p, float x, float y, char const *what)
{
    EXPECT_NEAR(p[0], x, kNear) << what;
    EXPECT_NEAR(p[1], y, kNear) << what;
    EXPECT_NEAR(p[2], 0.0f, kNear) << what;
}

/* An angle at the origin between the x axis and the line at 60 degrees,
 * arc of radius 0.5 in quadrant 1, text at its middle, dots shown. */
EDimShape *SixtyDegrees(EDimensionMgr *mgr)
{
    auto *angle = new EAngleDimShape(mgr, EString(""));
    Vec3fSet(angle->direction1, 1.0f, 0.0f, 0.0f);
    Vec3fSet(angle->direction2, 0.5f, 0.8660254f, 0.0f);
    Vec3fSet(angle->vertex, 0.0f, 0.0f, 0.0f);
    Vec3fSet(angle->planeNormal, 0.0f, 0.0f, 0.8660254f);
    angle->value = float(kPi / 3.0);
    angle->mode = 1;
    angle->textMode = 2;
    Vec3fSet(angle->lineEnd1, 0.5f, 0.0f, 0.0f);
    Vec3fSet(angle->lineEnd2, 0.25f, 0.4330127f, 0.0f);
    Vec3fSet(angle->witnessEnd1, 0.53f, 0.0f, 0.0f);
    Vec3fSet(angle->witnessEnd2, 0.265f, 0.459f, 0.0f);
    Vec3fSet(angle->textPosition, 0.4330127f, 0.25f, 0.0f);
    return angle;
}

/* A placed distance from (-0.5, 0) to (0.5, 0) along x, its dimension line
 * 0.2 above, text in the middle of it. */
EDimShape *PlacedDistance(EDimensionMgr *mgr, float const *normal)
{
    auto *distance = new EDistanceDimShape(mgr, EString(""));
    Vec3fSet(distance->point1, -0.5f, 0.0f, 0.0f);
    Vec3fSet(distance->point2, 0.5f, 0.0f, 0.0f);
    Vec3fSet(distance->measuredDirection, 1.0f, 0.0f, 0.0f);
    Vec3fCopy(normal, distance->planeNormal);
    distance->value = 1.0f;
    Vec3fSet(distance->lineEnd1, -0.5f, 0.2f, 0.0f);
    Vec3fSet(distance->lineEnd2, 0.5f, 0.2f, 0.0f);
    Vec3fSet(distance->witnessEnd1, -0.5f, 0.23f, 0.0f);
    Vec3fSet(distance->witnessEnd2, 0.5f, 0.23f, 0.0f);
    Vec3fSet(distance->textPosition, 0.0f, 0.2f, 0.0f);
    distance->mode = 2;
    return distance;
}

EDimShape *NewDistance(EDimensionMgr *mgr)
{
    float const p1[3] = {-0.5f, 0.0f, 0.0f}, p2[3] = {0.5f, 0.0f, 0.0f};
    return new EDistanceDimShape(mgr, p1, p2, 1.0f);
}

/* A placed hole of diameter 0.4 about the origin, led out along x to
 * (0.6, 0) with the text there. */
EDimShape *HoleLedOut(EDimensionMgr *mgr)
{
    auto *hole = new EHoleDimShape(mgr, EString(""));
    Vec3fSet(hole->centre, 0.0f, 0.0f, 0.0f);
    Vec3fSet(hole->planeNormal, 0.0f, 0.0f, 1.0f);
    hole->drawnDiameter = 0.4f;
    hole->mode = 2;
    hole->textMode = 2;
    Vec3fSet(hole->lineEnd1, 0.2f, 0.0f, 0.0f);
    Vec3fSet(hole->lineEnd2, 0.6f, 0.0f, 0.0f);
    Vec3fSet(hole->textPosition, 0.6f, 0.0f, 0.0f);
    return hole;
}

class DimensionPlacementTest : public measure_test::MeasureSceneTest {
protected:
    static void SetUpTestSuite()
    {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        AddInTest::SetUpTestSuite();
    }
    bool OpensSample() const override { return false; }

    void SetUp() override
    {
        MeasureSceneTest::SetUp();
        if (HasFatalFailure())
            return;
        // A window with pixels: the sample drawn by the OpenGL driver.
        document = OpenFile("addin_sample.tsf");
        ASSERT_NE(document, nullptr);
        view = document->GetView();
        view->SetCamera(HPoint(0, 0, 10), HPoint(0, 0, 0), HPoint(0, 1, 0), 2.5f, 2.5f, "orthographic");
        view->Update();
        mgr = std::make_unique<EDimensionMgr>(view);
        mgr->baseTextSize = 0.05f;
        mgr->scale = 1.0f;
    }
    void TearDown() override
    {
        mgr.reset();
        MeasureSceneTest::TearDown();
    }

    /* The pixel of the world point (x, y, 0). */
    void PixelOf(float x, float y, int32_t *px, int32_t *py)
    {
        float p[3] = {x, y, 0.0f};
        TC_Open_Segment_By_Key(view->GetSceneKey());
        TC_Compute_Coordinates(".", "world", p, "local pixels", p);
        TC_Close_Segment();
        *px = static_cast<int32_t>(std::lround(p[0]));
        *py = static_cast<int32_t>(std::lround(p[1]));
    }

    /* Runs the steps on the shape, each an event at the pixel of its
     * point. */
    Seen Run(EDimShape &shape, std::vector<Step> const &steps)
    {
        Seen seen;
        ViewerEventSource *source = context->GetEventSource();
        CommandRunner *runner = context->GetCommandRunner();
        source->ClearSent();
        runner->ClearExecuted();
        for (Step const &step : steps) {
            int32_t x = 0, y = 0;
            PixelOf(step.x, step.y, &x, &y);
            NevraEventInfo event;
            nevraview::ComputeEventPoints(view, x, y, event);
            bool answer = false;
            switch (step.op) {
            case Op::Down: answer = shape.OnButtonDown(event); break;
            case Op::Drag: answer = shape.OnDrag(event); break;
            case Op::Up: answer = shape.OnButtonUp(event); break;
            case Op::Move: answer = shape.OnMouseMove(event); break;
            }
            seen.answers.push_back(answer);
            mgr->Redraw();
        }
        for (auto const &sent : source->Sent())
            if (sent.id == 2009)
                seen.angleEvents.push_back(sent.event.Payload<double>());
        for (std::string const &name : runner->Executed())
            if (name == "ECmdDimensionRecord")
                ++seen.records;
        return seen;
    }

    /* The colour setting of part name of the shape's drawing. */
    std::string ColourOf(EDimShape const &shape, char const *name)
    {
        char text[512] = "";
        TC_Open_Segment_By_Key(shape.drawingKey);
        TC_Open_Segment(name);
        TC_Show_Color(text);
        TC_Close_Segment();
        TC_Close_Segment();
        return text;
    }

    TolvarView *view = nullptr;
    std::unique_ptr<EDimensionMgr> mgr;
};

TEST_F(DimensionPlacementTest, Placement)
{
    float const facing[3] = {0.0f, 0.0f, 1.0f};
    float const edge_on[3] = {0.0f, 1.0f, 0.0f};
    std::vector<PlacementCase> const cases = {
        {"the first click on an unplaced shape places it and grabs no dot; the next one grabs",
         NewDistance,
         {{Op::Move, 0.0f, 0.3f}, {Op::Down, -0.5f, 0.3f}, {Op::Drag, 0.0f, 0.5f}, {Op::Down, -0.5f, 0.3f}},
         [this](EDimShape &shape, Seen const &seen) {
             EXPECT_TRUE(seen.answers[0]);
             EXPECT_TRUE(seen.answers[1]);
             // Nothing grabbed: the drag is not the shape's.
             EXPECT_FALSE(seen.answers[2]);
             EXPECT_TRUE(seen.answers[3]);
             EXPECT_TRUE(shape.placed);
             EXPECT_TRUE(shape.placementGrabbed);
             EXPECT_FALSE(shape.textGrabbed);
             ExpectAt(shape.lineEnd1, -0.5f, 0.3f, "line end 1");
             EXPECT_NE(ColourOf(shape, "dimline").find("line=red"), std::string::npos);
             std::string const arrows = ColourOf(shape, "arrow heads");
             EXPECT_NE(arrows.find("face=red"), std::string::npos) << arrows;
             EXPECT_EQ(seen.records, 0);
         }},
        {"an unplaced distance follows the pointer", NewDistance,
         {{Op::Move, 0.1f, 0.3f}},
         [](EDimShape &shape, Seen const &seen) {
             EXPECT_TRUE(seen.answers[0]);
             EXPECT_FALSE(shape.placed);
             ExpectAt(shape.lineEnd1, -0.5f, 0.3f, "line end 1");
             ExpectAt(shape.lineEnd2, 0.5f, 0.3f, "line end 2");
             ExpectAt(shape.textPosition, 0.1f, 0.3f, "text");
             // Witness ends 0.6 s = 0.03 beyond the line ends.
             ExpectAt(shape.witnessEnd1, -0.5f, 0.33f, "witness end 1");
             EXPECT_EQ(shape.mode, 2);
         }},
        {"a distance seen edge-on ignores moves",
         [](EDimensionMgr *m) {
             auto *shape = static_cast<EDistanceDimShape *>(NewDistance(m));
             float const normal[3] = {0.0f, 1.0f, 0.0f};
             shape->SetPlaneNormal(normal);
             return shape;
         },
         {{Op::Move, 0.1f, 0.3f}},
         [](EDimShape &shape, Seen const &seen) {
             EXPECT_FALSE(seen.answers[0]);
             ExpectAt(shape.lineEnd1, -0.5f, 0.0f, "line end 1");
             ExpectAt(shape.lineEnd2, 0.5f, 0.0f, "line end 2");
             ExpectAt(shape.textPosition, 0.0f, 0.0f, "text");
         }},
        {"a placed distance seen edge-on cannot be grabbed",
         [edge_on](EDimensionMgr *m) { return PlacedDistance(m, edge_on); },
         {{Op::Down, -0.5f, 0.2f}, {Op::Drag, 0.0f, 0.5f}},
         [](EDimShape &shape, Seen const &seen) {
             EXPECT_FALSE(seen.answers[0]);
             EXPECT_FALSE(seen.answers[1]);
             EXPECT_FALSE(shape.placementGrabbed);
             ExpectAt(shape.lineEnd1, -0.5f, 0.2f, "line end 1");
         }},
        {"a distance text dragged beyond the second point takes text mode 3",
         [facing](EDimensionMgr *m) { return PlacedDistance(m, facing); },
         {{Op::Down, 0.0f, 0.2f}, {Op::Drag, 0.8f, 0.3f}, {Op::Up, 0.8f, 0.3f}},
         [](EDimShape &shape, Seen const &seen) {
             EXPECT_TRUE(seen.answers[0]);
             EXPECT_TRUE(seen.answers[1]);
             EXPECT_TRUE(seen.answers[2]);
             EXPECT_EQ(shape.mode, 3);
             ExpectAt(shape.textPosition, 0.8f, 0.3f, "text");
             ExpectAt(shape.lineEnd1, -0.5f, 0.2f, "line end 1");
             ExpectAt(shape.lineEnd2, 0.5f, 0.2f, "line end 2");
             EXPECT_FALSE(shape.textGrabbed);
             EXPECT_EQ(seen.records, 1);
         }},
        {"a distance text dragged between the witness lines stays on the dimension line",
         [facing](EDimensionMgr *m) { return PlacedDistance(m, facing); },
         {{Op::Down, 0.0f, 0.2f}, {Op::Drag, 0.1f, 0.35f}},
         [](EDimShape &shape, Seen const &) {
             EXPECT_TRUE(shape.textGrabbed);
             EXPECT_EQ(shape.mode, 2);
             ExpectAt(shape.textPosition, 0.1f, 0.2f, "text");
         }},
        {"a distance placement drag moves the line and carries the text",
         [facing](EDimensionMgr *m) { return PlacedDistance(m, facing); },
         {{Op::Down, 0.5f, 0.2f}, {Op::Drag, 0.3f, -0.4f}, {Op::Up, 0.3f, -0.4f}},
         [](EDimShape &shape, Seen const &seen) {
             ExpectAt(shape.lineEnd1, -0.5f, -0.4f, "line end 1");
             ExpectAt(shape.lineEnd2, 0.5f, -0.4f, "line end 2");
             ExpectAt(shape.witnessEnd2, 0.5f, -0.43f, "witness end 2");
             ExpectAt(shape.textPosition, 0.0f, -0.4f, "text");
             EXPECT_FALSE(shape.placementGrabbed);
             EXPECT_EQ(seen.records, 1);
         }},
        {"an angle dragged across its second line moves to the neighbouring quadrant and its supplement",
         SixtyDegrees,
         {{Op::Down, 0.5f, 0.0f},
          {Op::Drag, 0.6f * float(std::cos(kPi * 100 / 180)), 0.6f * float(std::sin(kPi * 100 / 180))},
          {Op::Up, 0.0f, 0.0f}},
         [](EDimShape &shape, Seen const &seen) {
             auto &angle = static_cast<EAngleDimShape &>(shape);
             EXPECT_TRUE(seen.answers[0]);
             EXPECT_EQ(angle.mode, 2);
             EXPECT_NEAR(angle.value, 2.0 * kPi / 3.0, 1e-5);
             ASSERT_EQ(seen.angleEvents.size(), 1u);
             EXPECT_NEAR(seen.angleEvents[0], 2.0 * kPi / 3.0, 1e-5);
             // Quadrant 2: the arc runs from -x to the second line at 0.6.
             ExpectAt(angle.lineEnd1, -0.6f, 0.0f, "arc end 1");
             ExpectAt(angle.lineEnd2, 0.3f, 0.5196f, "arc end 2");
             ExpectAt(angle.witnessEnd1, -0.63f, 0.0f, "witness end 1");
             // The text goes to the arc's middle, at 120 degrees.
             ExpectAt(angle.textPosition, -0.3f, 0.5196f, "text");
             EXPECT_EQ(angle.textMode, 2);
             EXPECT_EQ(seen.records, 1);
         }},
        {"an angle dragged into the opposite quadrant keeps its value and sends nothing", SixtyDegrees,
         {{Op::Down, 0.5f, 0.0f},
          {Op::Drag, 0.6f * float(std::cos(kPi * 210 / 180)), 0.6f * float(std::sin(kPi * 210 / 180))}},
         [](EDimShape &shape, Seen const &seen) {
             auto &angle = static_cast<EAngleDimShape &>(shape);
             EXPECT_EQ(angle.mode, 3);
             EXPECT_NEAR(angle.value, kPi / 3.0, 1e-5);
             EXPECT_TRUE(seen.angleEvents.empty());
             ExpectAt(angle.lineEnd1, -0.6f, 0.0f, "arc end 1");
             ExpectAt(angle.lineEnd2, -0.3f, -0.5196f, "arc end 2");
             ExpectAt(angle.textPosition, -0.5196f, -0.3f, "text");
         }},
        {"a hole placement dragged inside puts the text at the centre", HoleLedOut,
         {{Op::Down, 0.6f, 0.0f}, {Op::Drag, 0.05f, 0.05f}},
         [](EDimShape &shape, Seen const &) {
             auto &hole = static_cast<EHoleDimShape &>(shape);
             EXPECT_EQ(hole.mode, 1);
             EXPECT_EQ(hole.textMode, 1);
             ExpectAt(hole.textPosition, 0.0f, 0.0f, "text");
             ExpectAt(hole.lineEnd1, 0.1414f, 0.1414f, "rim end");
             ExpectAt(hole.lineEnd2, -0.1414f, -0.1414f, "opposite rim end");
         }},
        {"a hole placement dragged out again puts the text at the outer end", HoleLedOut,
         {{Op::Down, 0.6f, 0.0f}, {Op::Drag, 0.05f, 0.05f}, {Op::Drag, -0.5f, 0.0f}},
         [](EDimShape &shape, Seen const &) {
             auto &hole = static_cast<EHoleDimShape &>(shape);
             EXPECT_EQ(hole.mode, 2);
             ExpectAt(hole.lineEnd1, -0.2f, 0.0f, "rim end");
             ExpectAt(hole.lineEnd2, -0.5f, 0.0f, "outer end");
             ExpectAt(hole.textPosition, -0.5f, 0.0f, "text");
         }},
    };
    int n = 0;
    for (PlacementCase const &c : cases) {
        SCOPED_TRACE(c.name);
        std::string const segment = "placement case " + std::to_string(++n);
        TC_Open_Segment_By_Key(mgr->measurementsKey);
        TC_Open_Segment(segment.c_str());
        std::unique_ptr<EDimShape> shape(c.make(mgr.get()));
        TC_Close_Segment();
        TC_Close_Segment();
        shape->SetSelected(true);
        mgr->Redraw();
        Seen const seen = Run(*shape, c.steps);
        ASSERT_EQ(seen.answers.size(), c.steps.size());
        c.check(*shape, seen);
        shape.reset();
        TC_Open_Segment_By_Key(mgr->measurementsKey);
        TC_Delete_Segment(segment.c_str());
        TC_Close_Segment();
    }
}

/* Lines of an angle made from two picks, worked out by hand. */
struct AngleFromPicksCase {
    char const *name;
    std::function<EPickItem *()> first;
    std::function<EPickItem *()> second;
    float value;
    float vertex[3];
    float direction1[3];
    float direction2[3];
    float arcEnd1[3];
    float witnessEnd1[3];
    float arcEnd2[3];
    float witnessEnd2[3];
    float normal[3];
};

EPickItem *Edge(float ax, float ay, float az, float bx, float by, float bz)
{
    auto *edge = new EPickEdge;
    Vec3fSet(edge->endA, ax, ay, az);
    Vec3fSet(edge->endB, bx, by, bz);
    return edge;
}

TEST_F(DimensionPlacementTest, AnglesFromTwoPicks)
{
    // The unit square at z = 0 in its segment, moved to z = 0.5.
    TC_Open_Segment_By_Key(view->GetSceneKey());
    dimension_test::BuiltFace const face =
        dimension_test::MakeFace("angle test face", dimension_test::Square(1.0f, 0.0f), 0.0f, 0.0f, 0.5f);
    TC_Close_Segment();
    auto face_pick = [face]() -> EPickItem * {
        auto *pick = new EPickFace;
        pick->shellKey = face.shell;
        pick->modelKey = face.segment;
        return pick;
    };
    auto point_pick = []() -> EPickItem * { return new EPickPoint; };
    float const r = 0.70710678f;
    float const quarter = float(kPi / 4.0), half = float(kPi / 2.0);
    std::vector<AngleFromPicksCase> const cases = {
        {"two edges meeting at a corner", [] { return Edge(0, 0, 0, 1, 0, 0); }, [] { return Edge(0, 0, 0, 0, 1, 0); },
         half, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        // The second edge one above the first's plane is carried down into
        // it.
        {"two skew edges", [] { return Edge(0, 0, 0, 1, 0, 0); }, [] { return Edge(0, 0, 1, 0, 1, 1); }, half,
         {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        // The edge rises at 45 degrees over the face; its projection runs
        // along x, the two lines meet at (-1, 0, 0.5).
        {"an edge and a face", [] { return Edge(0, 0, 1.5f, 1, 0, 2.5f); }, face_pick, quarter, {-1, 0, 0.5f},
         {r, 0, r}, {1, 0, 0}, {0, 0, 1.5f}, {1, 0, 2.5f}, {0, 0, 0.5f}, {1, 0, 0.5f}, {0, r, 0}},
        {"a face and an edge", face_pick, [] { return Edge(0, 0, 1.5f, 1, 0, 2.5f); }, quarter, {-1, 0, 0.5f},
         {1, 0, 0}, {r, 0, r}, {0, 0, 0.5f}, {1, 0, 0.5f}, {0, 0, 1.5f}, {1, 0, 2.5f}, {0, -r, 0}},
        // An edge square on the face projects onto one point; the
        // projection is given a direction across the edge and the view
        // (the view looks along the edge here, so it is first tipped).
        {"an edge square on a face", [] { return Edge(0.5f, 0.5f, 1, 0.5f, 0.5f, 2); }, face_pick, half,
         {0.5f, 0.5f, 0.5f}, {0, 0, 1}, {-r, r, 0}, {0.5f, 0.5f, 1}, {0.5f, 0.5f, 2}, {0.5f, 0.5f, 0.5f},
         {0, 1, 0.5f}, {-r, -r, 0}},
        {"a point and an edge measure nothing", point_pick, [] { return Edge(0, 0, 0, 1, 0, 0); }, 0.0f, {0, 0, 0},
         {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    };
    for (AngleFromPicksCase const &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<EPickItem> first(c.first()), second(c.second());
        TC_Open_Segment_By_Key(mgr->measurementsKey);
        TC_Open_Segment("angle from picks");
        auto angle = std::make_unique<EAngleDimShape>(mgr.get(), *first, *second);
        TC_Close_Segment();
        TC_Close_Segment();
        EXPECT_FALSE(angle->placed);
        EXPECT_EQ(angle->mode, 1);
        EXPECT_EQ(angle->textMode, 2);
        EXPECT_NEAR(angle->value, c.value, 1e-5f);
        auto expect = [](float const *got, float const *want, char const *what) {
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(got[i], want[i], 1e-5f) << what << " [" << i << "]";
        };
        expect(angle->vertex, c.vertex, "vertex");
        expect(angle->direction1, c.direction1, "direction 1");
        expect(angle->direction2, c.direction2, "direction 2");
        expect(angle->lineEnd1, c.arcEnd1, "arc end 1");
        expect(angle->witnessEnd1, c.witnessEnd1, "witness end 1");
        expect(angle->lineEnd2, c.arcEnd2, "arc end 2");
        expect(angle->witnessEnd2, c.witnessEnd2, "witness end 2");
        expect(angle->planeNormal, c.normal, "plane normal");
        angle.reset();
        TC_Open_Segment_By_Key(mgr->measurementsKey);
        TC_Delete_Segment("angle from picks");
        TC_Close_Segment();
    }
}

/* An edge standing square on a face, taken as the tool takes it: the pair
 * evaluated (its plane probe finds the side face that holds the edge), then
 * the angle made from the two picks. The angle opens in that side face,
 * seen from any side. */
TEST_F(DimensionPlacementTest, AnAngleSquareOnAFaceOpensInTheFaceBesideTheEdge)
{
    // A corner: the floor z = 0.5 (x and y from 0 to 1) and the wall
    // y = 0.5 rising from it, which holds the edge x = 0.5, y = 0.5 from
    // z = 1 to 2.
    TC_Open_Segment_By_Key(view->GetSceneKey());
    TC_Key const corner = TC_KOpen_Segment("square corner");
    dimension_test::BuiltFace const floor =
        dimension_test::MakeFace("floor", dimension_test::Square(1.0f, 0.0f), 0.0f, 0.0f, 0.5f);
    dimension_test::MakeFace("wall", {0, 0.5f, 0.5f, 1, 0.5f, 0.5f, 1, 0.5f, 2.5f, 0, 0.5f, 2.5f});
    TC_Close_Segment();
    TC_Close_Segment();

    struct Side {
        char const *name;
        float eye[3];
    } const sides[] = {
        {"from the front right", {3.5f, -4.5f, 3.5f}},
        {"from the front left", {-3.5f, -1.5f, 2.5f}},
        {"from behind", {2.0f, 5.0f, 4.0f}},
    };
    for (Side const &side : sides) {
        SCOPED_TRACE(side.name);
        view->SetCamera(HPoint(side.eye[0], side.eye[1], side.eye[2]), HPoint(0.5f, 0.5f, 1.5f), HPoint(0, 0, 1),
                        4.0f, 4.0f, "orthographic");
        view->Update();
        auto *edge = new EPickEdge;
        Vec3fSet(edge->endA, 0.5f, 0.5f, 1.0f);
        Vec3fSet(edge->endB, 0.5f, 0.5f, 2.0f);
        auto *face = new EPickFace;
        face->shellKey = floor.shell;
        face->modelKey = floor.segment;
        std::unique_ptr<EPickItem> first(edge), second(face);
        EPairContext context;
        context.view = view;
        EPairResult pair;
        EvaluatePair(first.get(), &context, second.get(), &pair, corner, false);
        ASSERT_TRUE(pair.angleShown);
        EXPECT_NEAR(pair.angle, float(kPi / 2.0), 1e-5f);
        // The direction along the wall, across the edge, as long as it.
        EXPECT_NEAR(std::fabs(face->reported[0]), 1.0f, 1e-5f);
        EXPECT_NEAR(face->reported[1], 0.0f, 1e-5f);
        EXPECT_NEAR(face->reported[2], 0.0f, 1e-5f);

        TC_Open_Segment_By_Key(mgr->measurementsKey);
        TC_Open_Segment("angle square on a face");
        auto angle = std::make_unique<EAngleDimShape>(mgr.get(), *first, *second);
        TC_Close_Segment();
        TC_Close_Segment();
        EXPECT_NEAR(angle->value, float(kPi / 2.0), 1e-5f);
        // The arc's plane is the wall's: its normal along y.
        EXPECT_NEAR(angle->planeNormal[0], 0.0f, 1e-5f);
        EXPECT_NEAR(std::fabs(angle->planeNormal[1]), 1.0f, 1e-5f);
        EXPECT_NEAR(angle->planeNormal[2], 0.0f, 1e-5f);
        // The second line lies on the floor where the edge stands, along
        // the wall.
        EXPECT_NEAR(angle->lineEnd2[1], 0.5f, 1e-5f);
        EXPECT_NEAR(angle->lineEnd2[2], 0.5f, 1e-5f);
        EXPECT_NEAR(angle->witnessEnd2[1], 0.5f, 1e-5f);
        EXPECT_NEAR(angle->witnessEnd2[2], 0.5f, 1e-5f);
        angle.reset();
        TC_Open_Segment_By_Key(mgr->measurementsKey);
        TC_Delete_Segment("angle square on a face");
        TC_Close_Segment();
    }
}

} // namespace
