// Events of a document's view reaching the current operator: which
// operation each event calls, the window, world and viewpoint points the
// view computes from the pixel, the camera handler's drag, keys and wheel,
// the cursor the view shows, and an operator ending itself in its event.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graphics/modelview/HDB.h"
#include "platform/nevraview/camera_move_handler.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_dispatcher.h"
#include "platform/nevraview/events.h"
#include "platform/nevraview/view_events.h"
#include "platform/ui/keys.h"
#include "platform/ui/ui.h"
#include "tests/platform/nevraview/probe_operator.h"
#include "tests/process_folder.h"
#include "tools/make_sample_tsf/sample_document.h"

namespace {

using nevraview::DeliverViewEvent;
using nevraview::ViewEvent;

constexpr uint32_t kLeft = platform::ui::kMouseLeft, kRight = platform::ui::kMouseRight,
                   kMiddle = platform::ui::kMouseMiddle;

class ViewEventsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        platform::ui::select_backend(platform::ui::Backend::Headless);
        static HDB *database = nullptr;
        if (!HDB::GetHDB()) {
            database = new HDB();
            database->Init();
        }
        folder_ = std::make_unique<ProcessFolder>("view_events");
        ASSERT_TRUE(folder_->entered());
        ASSERT_TRUE(sample_document::write("view_events_sample.tsf"));
    }
    static void TearDownTestSuite() { folder_.reset(); }
    static inline std::unique_ptr<ProcessFolder> folder_;

    void SetUp() override
    {
        app_ = std::make_unique<EApplication>(&events_);
        document_ = app_->OpenDocument("view_events_sample.tsf", "opengl", 0);
        ASSERT_NE(document_, nullptr);
        view_ = document_->GetView();
    }
    void TearDown() override { app_.reset(); }

    /* The camera of the view's scene segment. */
    struct Camera {
        float position[3], target[3], up[3], width, height;
    };
    Camera camera()
    {
        Camera c{};
        char projection[64] = {0};
        TC_Open_Segment_By_Key(view_->GetSceneKey());
        TC_Show_Net_Camera(c.position, c.target, c.up, &c.width, &c.height, projection);
        TC_Close_Segment();
        return c;
    }
    /* The view's size in pixels: the window corner (1, -1) in local
     * pixels, plus one. */
    void pixel_size(float *w, float *h)
    {
        float corner[3] = {1, -1, 0};
        TC_Open_Segment_By_Key(view_->GetSceneKey());
        ASSERT_NE(TC_Compute_Coordinates(".", "outer window", corner, "local pixels", corner), 0);
        TC_Close_Segment();
        *w = corner[0] + 1;
        *h = corner[1] + 1;
    }

    ViewerEventSource events_;
    std::unique_ptr<EApplication> app_;
    EDocument *document_ = nullptr;
    TolvarView *view_ = nullptr;
};

TEST_F(ViewEventsTest, EachEventCallsTheOperationOfItsKindAndButtons)
{
    struct Case {
        ViewEvent kind;
        uint32_t flags;
        int32_t value;
        std::vector<std::string> calls;
    };
    Case const cases[] = {
        {ViewEvent::LeftDown, kLeft, 0, {"ldown"}},
        {ViewEvent::LeftUp, 0, 0, {"lup"}},
        {ViewEvent::LeftDoubleClick, kLeft, 0, {"ldbl"}},
        {ViewEvent::MiddleDown, kMiddle, 0, {"mdown"}},
        {ViewEvent::MiddleUp, 0, 0, {"mup"}},
        {ViewEvent::MiddleDoubleClick, kMiddle, 0, {"mdbl"}},
        {ViewEvent::RightDown, kRight, 0, {"rdown"}},
        {ViewEvent::RightUp, 0, 0, {"rup"}},
        {ViewEvent::RightDoubleClick, kRight, 0, {"rdbl"}},
        {ViewEvent::Move, 0, 0, {"move", "nomove"}},
        {ViewEvent::Move, kLeft, 0, {"move", "lmove"}},
        {ViewEvent::Move, kMiddle, 0, {"move", "mmove"}},
        {ViewEvent::Move, kRight, 0, {"move", "rmove"}},
        {ViewEvent::Move, kLeft | kRight, 0, {"move", "lrmove"}},
        {ViewEvent::Leave, 0, 0, {"leave"}},
        {ViewEvent::Wheel, 0, -240, {"wheel"}},
        {ViewEvent::KeyDown, 0, platform::ui::kKeyDelete, {"keydown"}},
        {ViewEvent::KeyUp, 0, platform::ui::kKeyEscape, {"keyup"}},
        {ViewEvent::Timer, 0, 65518, {"timer"}},
    };
    auto *probe = new Probe;
    document_->GetOperatorMgr()->SetOperator(probe);
    for (Case const &c : cases) {
        SCOPED_TRACE(c.calls.back());
        probe->calls.clear();
        EXPECT_EQ(DeliverViewEvent(document_, c.kind, 7, 9, c.flags | platform::ui::kMouseShift, c.value), 1);
        EXPECT_EQ(probe->calls, c.calls);
        EXPECT_EQ(probe->last.flags, c.flags | platform::ui::kMouseShift);
        EXPECT_EQ(probe->last.pixel_point[0], 7.0f);
        EXPECT_EQ(probe->last.pixel_point[1], 9.0f);
        EXPECT_EQ(probe->last.wheel_delta, c.kind == ViewEvent::Wheel ? c.value : 0);
        EXPECT_EQ(probe->last.key, c.kind == ViewEvent::KeyDown || c.kind == ViewEvent::KeyUp ? uint32_t(c.value) : 0u);
        EXPECT_EQ(probe->last.timer_id, c.kind == ViewEvent::Timer ? c.value : 0);
    }
    // Without an operator nothing is called and nothing is taken.
    document_->GetOperatorMgr()->ClearOperatorStack(false);
    EXPECT_EQ(DeliverViewEvent(document_, ViewEvent::LeftDown, 1, 1, kLeft), 0);
    EXPECT_EQ(DeliverViewEvent(nullptr, ViewEvent::LeftDown, 1, 1, kLeft), 0);
}

TEST_F(ViewEventsTest, TheViewComputesTheWindowWorldAndViewpointPointsOfThePixel)
{
    float w = 0, h = 0;
    pixel_size(&w, &h);
    ASSERT_GT(w, 1.0f);
    ASSERT_GT(h, 1.0f);
    Camera const c = camera();
    auto *probe = new Probe;
    document_->GetOperatorMgr()->SetOperator(probe);
    struct Case {
        float px, py; // pixel
    };
    Case const cases[] = {{0, 0}, {w - 1, h - 1}, {std::floor(w / 2), std::floor(h / 3)}};
    for (Case const &k : cases) {
        SCOPED_TRACE(std::to_string(k.px) + "," + std::to_string(k.py));
        DeliverViewEvent(document_, ViewEvent::Move, int32_t(k.px), int32_t(k.py), 0);
        NevraEventInfo const &e = probe->last;
        // Local pixels run 0 .. size - 1 from the top left corner; the
        // window from -1 (left, bottom) to 1 (right, top).
        EXPECT_NEAR(e.window_point[0], -1.0f + 2.0f * k.px / (w - 1), 1e-4);
        EXPECT_NEAR(e.window_point[1], 1.0f - 2.0f * k.py / (h - 1), 1e-4);
        EXPECT_EQ(e.window_point[2], 0.0f);
        // Viewpoint x and y are the window point scaled by half the camera
        // field (the sample's orthographic or perspective field at the
        // target plane, where the window plane lies).
        float const d[3] = {c.target[0] - c.position[0], c.target[1] - c.position[1], c.target[2] - c.position[2]};
        float const dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // The world point lies in the window plane through the target:
        // its offset from the target is perpendicular to the view axis.
        float const o[3] = {e.world_point[0] - c.target[0], e.world_point[1] - c.target[1],
                            e.world_point[2] - c.target[2]};
        EXPECT_NEAR((o[0] * d[0] + o[1] * d[1] + o[2] * d[2]) / dist, 0.0f, 1e-3);
        // ... and its distance from the target matches the viewpoint
        // point's x and y.
        float const off = std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
        EXPECT_NEAR(off, std::hypot(e.viewpoint_point[0], e.viewpoint_point[1]), 1e-3 * (1 + off));
    }
}

TEST_F(ViewEventsTest, TheCameraHandlerOrbitsOnAMiddleDragAndZoomsWithKeysAndTheWheel)
{
    auto *dispatcher = new EOpEventDispatcher(document_, false);
    ECameraMoveMouseHandler handler(document_);
    dispatcher->AddDragHandler(kDispatchMiddle, &handler);
    dispatcher->AddKeyPressHandler(&handler);
    dispatcher->AddMouseWheelHandler(&handler);
    document_->GetOperatorMgr()->SetOperator(dispatcher);
    Camera const before = camera();
    float w = 0, h = 0;
    pixel_size(&w, &h);
    // A drag across half the window's width turns the camera 90 degrees
    // about the target: the distance stays, the view direction turns
    // square to the old one.
    int32_t const y = int32_t(h / 2);
    DeliverViewEvent(document_, ViewEvent::MiddleDown, 0, y, kMiddle);
    EXPECT_EQ(DeliverViewEvent(document_, ViewEvent::Move, int32_t((w - 1) / 2), y, kMiddle), 1);
    EXPECT_EQ(DeliverViewEvent(document_, ViewEvent::MiddleUp, int32_t((w - 1) / 2), y, 0), 1);
    Camera const after = camera();
    auto dir = [](Camera const &c, float out[3]) {
        for (int i = 0; i < 3; ++i)
            out[i] = c.position[i] - c.target[i];
    };
    float a[3], b[3];
    dir(before, a);
    dir(after, b);
    float const la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    float const lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    EXPECT_NEAR(la, lb, 1e-3 * la);
    // (w - 1) / 2 pixels are half the window minus half a pixel of the
    // rounding: the angle is 90 degrees within a degree.
    EXPECT_NEAR((a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (la * lb), 0.0f, std::sin(1.0 * M_PI / 180));

    // Page Up narrows the field by 1.25, Page Down widens it again.
    Camera const field = camera();
    EXPECT_EQ(DeliverViewEvent(document_, ViewEvent::KeyDown, 0, 0, 0, platform::ui::kKeyPageUp), 1);
    EXPECT_NEAR(camera().width, field.width / 1.25f, 1e-4 * field.width);
    EXPECT_EQ(DeliverViewEvent(document_, ViewEvent::KeyDown, 0, 0, 0, platform::ui::kKeyPageDown), 1);
    EXPECT_NEAR(camera().width, field.width, 1e-4 * field.width);
    // Keys the camera does not use are left to others.
    EXPECT_EQ(DeliverViewEvent(document_, ViewEvent::KeyDown, 0, 0, 0, platform::ui::kKeyDelete), 0);
    // The wheel goes to the view's own zoom about the point under the
    // pointer: a forward notch moves the camera away, a backward one
    // brings it back closer.
    auto distance = [&]() {
        float v[3];
        dir(camera(), v);
        return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    };
    float const d0 = distance();
    EXPECT_EQ(DeliverViewEvent(document_, ViewEvent::Wheel, int32_t(w / 2), int32_t(h / 2), 0, 120), 1);
    float const d1 = distance();
    EXPECT_GT(d1, d0);
    EXPECT_EQ(DeliverViewEvent(document_, ViewEvent::Wheel, int32_t(w / 2), int32_t(h / 2), 0, -120), 1);
    EXPECT_LT(distance(), d1);
    document_->GetOperatorMgr()->ClearOperatorStack(false);
}

TEST_F(ViewEventsTest, TheViewShowsTheNewestHandlerCursorElseTheOperators)
{
    constexpr platform::ModuleHandle kModule = 7;
    EXPECT_FALSE(nevraview::ShownCursor(document_).IsValid());
    auto *probe = new Probe;
    probe->SetCursor(EMouseCursor(317, kModule));
    document_->GetOperatorMgr()->SetOperator(probe);
    EXPECT_EQ(nevraview::ShownCursor(document_).GetID(), 317u);
    EDocUI_MouseCursor_Mgr *cursors = document_->UI()->MouseCursorMgr();
    int owner_a = 0, owner_b = 0;
    cursors->SetMouseCursor(EMouseCursor(404, kModule), &owner_a);
    EXPECT_EQ(nevraview::ShownCursor(document_).GetID(), 404u);
    cursors->SetMouseCursor(EMouseCursor(320, kModule), &owner_b);
    EXPECT_EQ(nevraview::ShownCursor(document_).GetID(), 320u);
    cursors->SetMouseCursor(EMouseCursor(301, kModule), &owner_a); // a's again, now the newest
    EXPECT_EQ(nevraview::ShownCursor(document_).GetID(), 301u);
    cursors->ClearMouseCursor(&owner_a);
    EXPECT_EQ(nevraview::ShownCursor(document_).GetID(), 320u);
    cursors->ClearMouseCursor(&owner_a); // nothing left of a: no change
    cursors->ClearMouseCursor(&owner_b);
    EXPECT_EQ(nevraview::ShownCursor(document_).GetID(), 317u);
    document_->GetOperatorMgr()->ClearOperatorStack(false);
    EXPECT_FALSE(nevraview::ShownCursor(document_).IsValid());
}

/* Ends the whole stack from its own press and then still reads itself. */
struct EndsItself : NevraOperator {
    explicit EndsItself(EDocument *d, bool *deleted) : document(d), gone(deleted) {}
    ~EndsItself() override { *gone = true; }
    int OnLButtonDown(NevraEventInfo &) override
    {
        document->GetOperatorMgr()->ClearOperatorStack(true);
        presses += 1; // the operator is still alive here
        return presses;
    }
    EDocument *document;
    bool *gone;
    int presses = 0;
};

TEST_F(ViewEventsTest, AnOperatorEndingItselfInItsEventIsDeletedAfterTheEvent)
{
    bool deleted = false;
    document_->GetOperatorMgr()->SetOperator(new EndsItself(document_, &deleted));
    EXPECT_EQ(DeliverViewEvent(document_, ViewEvent::LeftDown, 3, 3, kLeft), 1);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(document_->GetOperatorMgr()->GetOperator(), nullptr);
}

} // namespace

namespace {

/* A corner of the sample's cube (side 2 about the origin). */
struct Corner {
    float p[3];
};

class ClosestPointTest : public ViewEventsTest {
protected:
    Corner nearest_corner()
    {
        Camera const c = camera();
        Corner best{};
        float best_d = 1e30f;
        for (int i = 0; i < 8; ++i) {
            Corner k{{i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f}};
            float const d = std::hypot(k.p[0] - c.position[0], k.p[1] - c.position[1], k.p[2] - c.position[2]);
            if (d < best_d) {
                best_d = d;
                best = k;
            }
        }
        return best;
    }
    void convert(char const *from, float const in[3], char const *to, float out[3])
    {
        std::memcpy(out, in, 3 * sizeof(float));
        TC_Open_Segment_By_Key(view_->GetSceneKey());
        ASSERT_NE(TC_Compute_Coordinates(".", from, out, to, out), 0);
        TC_Close_Segment();
    }
};

TEST_F(ClosestPointTest, APointerNearACornerSnapsOntoItAndOneNearAnEdgeOntoTheEdge)
{
    float w = 0, h = 0;
    pixel_size(&w, &h);
    float const pixel = 2.0f / (w - 1);
    Corner const k = nearest_corner();
    float window[3], viewpoint[3];
    convert("world", k.p, "outer window", window);
    convert("world", k.p, "viewpoint", viewpoint);

    // Three pixels right of the corner: the corner itself, a vertex.
    float const near_corner[3] = {window[0] + 3 * pixel, window[1], 0};
    float point[3] = {9, 9, 9}, second[3] = {8, 8, 8};
    bool vertex = false;
    ASSERT_TRUE(view_->SelectClosestPoint(near_corner, point, second, false, &vertex));
    EXPECT_TRUE(vertex);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(point[i], viewpoint[i], 1e-3);
        EXPECT_NEAR(second[i], viewpoint[i], 1e-3);
    }

    // Half way along an edge from the corner, far from both ends: a point
    // of the edge, no vertex.
    float const middle[3] = {0, k.p[1], k.p[2]};
    float middle_window[3], middle_viewpoint[3];
    convert("world", middle, "outer window", middle_window);
    convert("world", middle, "viewpoint", middle_viewpoint);
    float const near_edge[3] = {middle_window[0], middle_window[1] + 2 * pixel, 0};
    ASSERT_TRUE(view_->SelectClosestPoint(near_edge, point, point, false, &vertex));
    EXPECT_FALSE(vertex);
    // The found point lies on the edge (y and z of the edge's world line)
    // within a pixel of its middle.
    float world[3];
    convert("viewpoint", point, "world", world);
    EXPECT_NEAR(world[1], k.p[1], 1e-3);
    EXPECT_NEAR(world[2], k.p[2], 1e-3);
    EXPECT_NEAR(world[0], 0.0f, 0.05f);

    // Far from the cube: nothing, and the points are left alone.
    float const away[3] = {-0.999f, 0.999f, 0};
    float untouched[3] = {5, 6, 7};
    vertex = true;
    EXPECT_FALSE(view_->SelectClosestPoint(away, untouched, untouched, true, &vertex));
    EXPECT_FALSE(vertex);
    EXPECT_EQ(untouched[0], 5.0f);
    EXPECT_EQ(untouched[2], 7.0f);
}

} // namespace

namespace {

TEST(TextureListTest, EachPictureNameIsListedOnceInTheOrderFirstAdded)
{
    TolvarModel model;
    EXPECT_TRUE(model.GetTextureList().empty());
    for (char const *name : {"pic.png", "o'neil.png", "pic.png", "", "Pic.png"})
        model.AddToTextureList(EString(name));
    std::vector<std::string> names;
    for (EString const &n : model.GetTextureList())
        names.push_back(static_cast<std::string const &>(n));
    EXPECT_EQ(names, (std::vector<std::string>{"pic.png", "o'neil.png", "Pic.png"}));
}

} // namespace

// A segment's space and world coordinates: a segment scaled by 2 and moved
// by (1, 2, 3) under the view's scene, which adds no matrix of its own.
TEST_F(ViewEventsTest, PointsGoBetweenASegmentsSpaceAndWorld)
{
    float scene_matrix[16];
    TC_Open_Segment_By_Key(view_->GetSceneKey());
    TC_Show_Net_Modelling_Matrix(scene_matrix);
    TC_Key const part = TC_KOpen_Segment("space test");
    TC_Set_Modelling_Matrix(std::array<float, 16>{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1}.data());
    TC_Key const flat = TC_KOpen_Segment("flat");
    TC_Scale_Object(1, 1, 0);
    TC_Close_Segment();
    TC_Close_Segment();
    TC_Close_Segment();
    float const identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ASSERT_EQ(std::memcmp(scene_matrix, identity, sizeof identity), 0) << "the scene carries a matrix";

    float p[3] = {1, 1, 1};
    view_->ConvertToWorldSpace(part, p);
    EXPECT_FLOAT_EQ(p[0], 3);
    EXPECT_FLOAT_EQ(p[1], 4);
    EXPECT_FLOAT_EQ(p[2], 5);
    view_->ConvertFromWorldSpace(part, p);
    EXPECT_NEAR(p[0], 1, 1e-6);
    EXPECT_NEAR(p[1], 1, 1e-6);
    EXPECT_NEAR(p[2], 1, 1e-6);
    float q[3] = {1, 1, 1};
    view_->ConvertToWorldSpace2(part, q);
    EXPECT_FLOAT_EQ(q[0], 3);
    EXPECT_FLOAT_EQ(q[1], 4);
    EXPECT_FLOAT_EQ(q[2], 5);

    // No segment, or a matrix without an inverse: the point stays.
    float r[3] = {7, 8, 9};
    view_->ConvertToWorldSpace(-1, r);
    view_->ConvertFromWorldSpace(-1, r);
    view_->ConvertFromWorldSpace(flat, r);
    EXPECT_EQ(r[0], 7);
    EXPECT_EQ(r[1], 8);
    EXPECT_EQ(r[2], 9);
    TC_Delete_By_Key(part);
}

namespace {

/* The two boxes: two components, each placed 10 mm either side of the
 * origin by its own modelling matrix. A point found on either is where the
 * pointer shows it, carried through that component's placement. */
class PlacedClosestPointTest : public ViewEventsTest {
protected:
    static void SetUpTestSuite()
    {
        ViewEventsTest::SetUpTestSuite();
        ASSERT_TRUE(sample_document::write_two_boxes("view_events_boxes.tsf"));
    }
    void SetUp() override
    {
        app_ = std::make_unique<EApplication>(&events_);
        document_ = app_->OpenDocument("view_events_boxes.tsf", "opengl", 0);
        ASSERT_NE(document_, nullptr);
        view_ = document_->GetView();
    }
    void convert(char const *from, float const in[3], char const *to, float out[3])
    {
        std::memcpy(out, in, 3 * sizeof(float));
        TC_Open_Segment_By_Key(view_->GetSceneKey());
        ASSERT_NE(TC_Compute_Coordinates(".", from, out, to, out), 0);
        TC_Close_Segment();
    }
    /* The z of the boxes' face towards the camera. */
    float front_z()
    {
        using L = sample_document::two_boxes_layout;
        return camera().position[2] > 0 ? L::half : -L::half;
    }
};

TEST_F(PlacedClosestPointTest, APointOnEitherComponentIsWhereThePointerShowsIt)
{
    using L = sample_document::two_boxes_layout;
    float const z = front_z();
    struct Case {
        char const *name;
        float world[3];
        bool faces;   // the option that takes a point of a face
        bool vertex;  // whether a vertex is found
    };
    Case const cases[] = {
        {"inside the left box's front", {-L::centre - 0.3f * L::half, 0.4f * L::half, z}, true, false},
        {"inside the right box's front", {L::centre + 0.2f * L::half, -0.5f * L::half, z}, true, false},
        {"the right box's outer top corner", {L::centre + L::half, L::half, z}, false, true},
        {"the left box's outer bottom corner", {-L::centre - L::half, -L::half, z}, false, true},
    };
    for (Case const &c : cases) {
        float window[3];
        convert("world", c.world, "outer window", window);
        // A hair inside the face from a corner: the pointer is on the box.
        float const pointer[3] = {window[0] - (c.world[0] > 0 ? 0.002f : -0.002f) * (c.vertex ? 1 : 0),
                                  window[1] - (c.world[1] > 0 ? 0.002f : -0.002f) * (c.vertex ? 1 : 0), 0};
        float point[3] = {9, 9, 9};
        bool vertex = !c.vertex;
        ASSERT_TRUE(view_->SelectClosestPoint(pointer, point, point, c.faces, &vertex)) << c.name;
        EXPECT_EQ(vertex, c.vertex) << c.name;
        float world[3];
        convert("viewpoint", point, "world", world);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(world[i], c.world[i], 1e-4f) << c.name << ", coordinate " << i;
    }
}

} // namespace
