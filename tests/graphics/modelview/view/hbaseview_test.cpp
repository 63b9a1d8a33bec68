/*
 * Tests of the view object: its driver path and segment tree, the table of
 * live views, rebinding, updates (drawn into an image through the OpenGL
 * driver), signals, the camera operations and the render modes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <memory>
#include <utility>
#include <string>
#include <type_traits>
#include <vector>

#include "graphics/modelview/HBaseModel.h"
#include "graphics/modelview/HBaseView.h"
#include "graphics/modelview/HDB.h"
#include "graphics/modelview/HEventInfo.h"
#include "platform/clock/clock.h"
#include "platform/image/image.h"
#include "platform/ui/ui.h"
#include "tolvar.h"
#include "update/driver_lookup.h"

static_assert(!std::is_copy_constructible_v<HBaseView>, "a view owns its segments and objects");
static_assert(!std::is_copy_assignable_v<HBaseView>, "a view owns its segments and objects");

namespace {

// Size of the image the views draw into. The pixel checks derive their points from it; the middle
// is (32, 24).
constexpr int kWidth = 64, kHeight = 48;

// Works for the queries that describe the open segment and write their text into a caller's
// buffer. The segment is opened just for the query, so the caller's own open segment is not
// disturbed.
std::string text_of(TC_Key segment, void (*show)(char *))
{
    std::vector<char> buffer(8192, '\0');
    TC_Open_Segment_By_Key(segment);
    show(buffer.data());
    TC_Close_Segment();
    return buffer.data();
}

// The same as text_of for queries that take the name of a single option. A value that is not set
// locally can come back as an empty string, which the callback tests rely on.
std::string one_option(TC_Key segment, void (*show)(const char *, char *), const char *name)
{
    std::vector<char> buffer(8192, '\0');
    TC_Open_Segment_By_Key(segment);
    show(name, buffer.data());
    TC_Close_Segment();
    return buffer.data();
}

// A plain, case-sensitive substring test. A word therefore also matches inside its negation:
// "camera relative" is found in "no camera relative".
bool has(std::string const &text, char const *word)
{
    return text.find(word) != std::string::npos;
}

struct camera_values {
    HPoint position, target, up;
    float width = 0, height = 0;
    char projection[256] = {};
};

// Collects the results of one GetCamera call, so that a test compares values belonging to a single
// state of the camera.
camera_values camera_of(HBaseView &view)
{
    camera_values c;
    view.GetCamera(&c.position, &c.target, &c.up, c.width, c.height, c.projection);
    return c;
}

// Uses non-fatal checks, so a wrong point reports all of its wrong coordinates at once, each
// labelled with the caller's text.
void expect_point(HPoint const &p, float x, float y, float z, char const *what)
{
    EXPECT_NEAR(p.x, x, 1e-4f) << what;
    EXPECT_NEAR(p.y, y, 1e-4f) << what;
    EXPECT_NEAR(p.z, z, 1e-4f) << what;
}

/* A view that counts its drawing passes. */
class CountingView : public HBaseView {
public:
    using HBaseView::HBaseView;
    int draws = 0;
    // Counts the pass and then hands on to the base class; without that call the pass would be
    // counted but nothing would reach the image.
    void InternalUpdate() override
    {
        ++draws;
        HBaseView::InternalUpdate();
    }
};

class ViewTest : public ::testing::Test {
protected:
    // Brings the process-wide state to a known point before each test, since segments, view
    // numbers and the instance count would otherwise carry over from the test before.
    void SetUp() override
    {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        TC_Reset_System();
        ASSERT_EQ(platform::ui::select_backend(platform::ui::Backend::Headless), platform::Status::Ok);
        // The number at the end of a driver path comes from this static counter. Starting it at 0
        // lets tests expect exact paths such as "window+0".
        HBaseView::m_NameCount = 0;
        // The count is shared by the whole process, so tests compare against this starting value
        // and not against 0.
        instances_before_ = HDB::GetInstanceCount();
    }

    // Views are destroyed first because they point to the models. The instance count is compared
    // after that, when the fixture's views have had their destructors run, and the reset comes
    // last.
    void TearDown() override
    {
        views_.clear();
        models_.clear();
        EXPECT_EQ(HDB::GetInstanceCount(), instances_before_) << "every view counted itself out";
        TC_Reset_System();
    }

    // The fixture owns the model. The returned pointer stays valid when more models are added,
    // because the vector moves the owning pointers and not the models.
    HBaseModel *model()
    {
        models_.push_back(std::make_unique<HBaseModel>());
        return models_.back().get();
    }

    /* A white RGBA image the view draws into. */
    TC_Key image()
    {
        // 64 * 48 * 4 = 12288 bytes of 255. White marks pixels nothing has been drawn on, which
        // the deferred and suppressed update tests look for.
        std::vector<uint8_t> white(static_cast<size_t>(kWidth) * kHeight * 4, 255);
        TC_Open_Segment("/view test images");
        TC_Key key = TC_KInsert_Image(0, 0, 0, "rgba", kWidth, kHeight, white.data());
        TC_Close_Segment();
        return key;
    }

    /* A view initialised on `driver_type`; with an image key it draws into
     * that image. */
    template <typename View = HBaseView>
    View &view(HBaseModel *m, char const *driver_type = "opengl", TC_Key image_key = -1,
               char const *instance = "image")
    {
        // A key of -1 means no image and gives a null window. Otherwise the key's number itself
        // travels in the window argument; it is no address and must not be dereferenced.
        void *window = image_key == -1 ? nullptr : reinterpret_cast<void *>(static_cast<intptr_t>(image_key));
        auto v = std::make_unique<View>(m, nullptr, driver_type, instance, window);
        // The reference is taken before the pointer is moved into the vector; it stays good
        // because the move leaves the view itself where it is.
        View &ref = *v;
        views_.push_back(std::move(v));
        ref.Init();
        if (image_key != -1) {
            TC_Open_Segment_By_Key(ref.GetViewKey());
            // Set before the driver is started below, so that the instance starts with these
            // options. Having no border lets the outermost pixels show the window's own colour.
            TC_Set_Driver_Options("debug = 1048576, no border, no update interrupts");
            TC_Close_Segment();
            // A driver instance the update makes is started only by a later
            // update that finds a change; start it now, as the driver tests
            // do, so that the view's first update draws.
            EXPECT_NE(find_started_driver(ref.GetDriverPath()), nullptr);
        }
        return ref;
    }

    // Destroys one view in the middle of a test, while the fixture still owns the rest. References
    // to that view dangle afterwards, so a test must copy what it still needs.
    void drop(HBaseView *v)
    {
        for (auto it = views_.begin(); it != views_.end(); ++it)
            if (it->get() == v) {
                // Erasing invalidates the iterator, so the function returns at once and does not
                // go on with the loop.
                views_.erase(it);
                return;
            }
    }

    /* Pixel (x, y) of the image, rows from the top, as 0xRRGGBB. */
    static uint32_t pixel(TC_Key image_key, int x, int y)
    {
        // The image is RGBA, so one pixel needs four bytes; the alpha byte is read but left out of
        // the result.
        uint8_t p[4] = {};
        TC_Show_Partial_Image(image_key, x, y, 1, 1, p);
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }

    // Writes the current picture to the working directory for inspection by eye. It checks
    // nothing, so it can be called before the assertions.
    static void save_png(TC_Key image_key, std::string const &name)
    {
        platform::image::Image img;
        img.width = kWidth;
        img.height = kHeight;
        img.rgba.resize(static_cast<size_t>(kWidth) * kHeight * 4);
        TC_Show_Partial_Image(image_key, 0, 0, kWidth, kHeight, img.rgba.data());
        platform::image::save_file(img, platform::image::Format::Png, name + ".png");
    }

    /* An axis-aligned box of quadrilaterals in the model segment. */
    static void box(HBaseModel *m, float x0, float y0, float z0, float x1, float y1, float z1)
    {
        // Corners 0 to 3 go round the side at z0, and corners 4 to 7 repeat them at z1, so corner
        // n + 4 lies opposite corner n.
        float const pts[] = {x0, y0, z0, x1, y0, z0, x1, y1, z0, x0, y1, z0,
                             x0, y0, z1, x1, y0, z1, x1, y1, z1, x0, y1, z1};
        // Each face is a count followed by that many corner numbers: "4, 0, 1, 2, 3" is the side
        // at z0. Six faces of five numbers make 30 entries, and it is this total, not the face
        // count, that the insert call takes.
        int const faces[] = {4, 0, 1, 2, 3, 4, 4, 5, 6, 7, 4, 0, 1, 5, 4, 4, 2, 3, 7, 6, 4, 0, 3, 7, 4, 4, 1, 2, 6, 5};
        TC_Open_Segment_By_Key(m->GetModelKey());
        TC_Insert_Shell(8, pts, static_cast<int32_t>(std::size(faces)), faces);
        TC_Close_Segment();
    }

    // Declared before the views so that, even without TearDown, members destroyed in reverse order
    // would release the views first.
    std::vector<std::unique_ptr<HBaseModel>> models_;
    std::vector<std::unique_ptr<HBaseView>> views_;
    int instances_before_ = 0;
};

// ---------------------------------------------------------------------------
// Driver paths, the segment tree and the table of live views

TEST_F(ViewTest, ViewsWithOneDriverTypeAndInstanceAreNumberedInTurn)
{
    // These views are never initialised, so the test shows that the constructor alone settles the
    // path and counts the instance.
    HBaseView first(nullptr, nullptr, "opengl", "window");
    HBaseView second(nullptr, nullptr, "opengl", "window");
    EXPECT_STREQ(first.GetDriverPath(), "/driver/opengl/window+0");
    EXPECT_STREQ(second.GetDriverPath(), "/driver/opengl/window+1");
    EXPECT_EQ(HDB::GetInstanceCount(), instances_before_ + 2);
    EXPECT_STREQ(first.GetDriverType(), "opengl");
}

TEST_F(ViewTest, NullDriverTypeAndInstanceTakeTheDatabaseDefaults)
{
    // The defaults belong to the database and not to a view, so they are set back to null at the
    // end to keep them from reaching later tests.
    HDB::SetDriverType("opengl");
    HDB::SetInstanceBase("window7");
    HBaseView v(nullptr);
    EXPECT_STREQ(v.GetDriverPath(), "/driver/opengl/window7+0");
    HDB::SetDriverType(nullptr);
    HDB::SetInstanceBase(nullptr);
}

TEST_F(ViewTest, TreeIncludesTheModelOnlyWhenThereIsOne)
{
    HBaseModel *m = model();
    HBaseView &with = view(m);
    HBaseView &without = view(nullptr);
    for (HBaseView *v : {&with, &without}) {
        std::string const includer = std::string(v->GetDriverPath()) + "/scene/overwrite/SelectionConditionIncluder";
        // The query returns a count: 1 for the view with a model, 0 for the one without.
        EXPECT_EQ(TC_QShow_Existence(includer.c_str(), "self"), v == &with ? 1 : 0) << v->GetDriverPath();
    }
    ASSERT_NE(with.GetIncludeLinkKey(), -1);
    char type[64] = {};
    TC_Show_Key_Type(with.GetIncludeLinkKey(), type);
    EXPECT_STREQ(type, "include");
    // The link is an include that refers to the model's own segment, so geometry added to the
    // model later shows in the view without being copied.
    EXPECT_EQ(TC_KShow_Include_Segment(with.GetIncludeLinkKey()), m->GetModelKey());
    EXPECT_EQ(without.GetIncludeLinkKey(), -1);

    // Every key of the tree names the segment of its place.
    struct {
        TC_Key key;
        char const *path;
    } const places[] = {
        {with.GetWindowspaceKey(), "/windowspace"},
        {with.GetSceneKey(), "/scene"},
        {with.GetAxisTriadKey(), "/scene/axis"},
        {with.GetOverwriteKey(), "/scene/overwrite"},
        {with.GetConstructionKey(), "/scene/overwrite/construction"},
        {with.GetLightsKey(), "/scene/overwrite/lights"},
        {with.GetCuttingPlanesKey(), "/scene/overwrite/cutting planes"},
        {with.GetCuttingPlaneGeomKey(), "/scene/overwrite/cutting plane geometry"},
        {with.GetIntersectPolylinesKey(), "/scene/overwrite/intersection polylines"},
        {with.GetBBoxGeometryKey(), "/scene/overwrite/bbx geometry"},
        {with.GetStaticGeometryKey(), "/scene/overwrite/staticgeometry"},
    };
    for (auto const &p : places) {
        // The expected path is the view's own driver path with the listed suffix, so a key
        // pointing into the other view's tree would fail too.
        char path[1024] = {};
        TC_Show_Segment(p.key, path);
        EXPECT_STREQ(path, (std::string(with.GetDriverPath()) + p.path).c_str());
    }
    // The remaining checks pin the state a freshly initialised view starts in, before any setter
    // has been called.
    EXPECT_EQ(with.GetViewMode(), 2);
    EXPECT_EQ(with.GetRenderMode(), 8);
    EXPECT_FALSE(with.GetLodMode());
    EXPECT_FALSE(with.GetDisplayListMode());
    EXPECT_EQ(text_of(with.GetWindowspaceKey(), TC_Show_Handedness), "left");
    EXPECT_TRUE(has(text_of(with.GetSceneKey(), TC_Show_Text_Alignment), "v*"));
}

TEST_F(ViewTest, TheViewSegmentsUserIndexFindsTheLiveViewOnly)
{
    HBaseView &v = view(nullptr);
    intptr_t id = 0;
    TC_Open_Segment_By_Key(v.GetViewKey());
    // The call returns 0 when the index is not set, in which case the id would mean nothing and
    // the test stops here.
    ASSERT_NE(TC_Show_One_User_Index(HBASEVIEW_USER_INDEX, &id), 0);
    TC_Close_Segment();
    EXPECT_EQ(id, v.GetViewId());
    EXPECT_EQ(HBaseView::FindView(id), &v);
    // Zero and negative numbers belong to no view; the lookup has to answer null for them.
    EXPECT_EQ(HBaseView::FindView(0), nullptr);
    EXPECT_EQ(HBaseView::FindView(-5), nullptr);

    // From here on v dangles. The id was copied out above and is all that is used of the old view.
    drop(&v);
    EXPECT_EQ(HBaseView::FindView(id), nullptr) << "a stale id finds no view";
    // The new view may be placed in the memory just freed, so an id derived from the address could
    // come back. The checks demand a fresh number and no match for the old one.
    HBaseView &next = view(nullptr);
    EXPECT_NE(next.GetViewId(), id) << "ids are not handed out again";
    EXPECT_EQ(HBaseView::FindView(id), nullptr);
}

TEST_F(ViewTest, HiddenSurfaceChoiceFollowsTheDriverType)
{
    struct {
        // The names are matched exactly: "opengl" gets the hardware z-buffer, while "OpenGL" with
        // capitals falls into the software group.
        char const *type;
        bool hardware;
    } const cases[] = {{"opengl", true}, {"direct3d", true}, {"xgl", true}, {"sbx", true},
                       {"msw", false},   {"x11", false},     {"OpenGL", false}};
    for (auto const &c : cases) {
        HBaseView &v = view(nullptr, c.type);
        std::string const options = text_of(v.GetViewKey(), TC_Show_Rendering_Options);
        std::string const driver = text_of(v.GetViewKey(), TC_Show_Driver_Options);
        // The core writes "hardware z buffer" and "software frame buffer"; a
        // software z-buffer is its own internal choice and reads back as no
        // algorithm.
        if (c.hardware) {
            EXPECT_TRUE(has(options, "hardware z buffer")) << c.type << ": " << options;
            EXPECT_TRUE(has(options, "technology=standard")) << c.type << ": " << options;
            EXPECT_FALSE(has(driver, "fixed colors")) << c.type << ": " << driver;
        } else {
            EXPECT_FALSE(has(options, "hardware z buffer")) << c.type << ": " << options;
            EXPECT_TRUE(has(options, "technology=software frame buffer")) << c.type << ": " << options;
            EXPECT_TRUE(has(driver, "fixed colors")) << c.type << ": " << driver;
        }
        EXPECT_TRUE(has(driver, "double-buffering")) << c.type << ": " << driver;
    }
}

TEST_F(ViewTest, RebindKeepsTheSceneAndEveryKeyBelowIt)
{
    HBaseModel *m = model();
    HBaseView &v = view(m);
    TC_Open_Segment_By_Key(v.GetViewKey());
    // Two attributes set directly on the driver segment. That segment is replaced by the rebind,
    // so they survive only if they are carried over to the new one.
    TC_Set_Window_Pattern("solid");
    TC_Set_User_Options("marker=kept");
    TC_Close_Segment();
    TC_Key const old_view = v.GetViewKey();
    intptr_t const id = v.GetViewId();
    // Callers may hold on to these keys, so the segments, the include link and the light must be
    // moved to the new driver, not built anew under other keys.
    std::vector<TC_Key> const keys = {v.GetSceneKey(),         v.GetWindowspaceKey(),  v.GetOverwriteKey(),
                                      v.GetConstructionKey(),  v.GetLightsKey(),       v.GetCuttingPlanesKey(),
                                      v.GetStaticGeometryKey(), v.GetIncludeLinkKey(), v.GetDefaultLightKey()};
    int const instances = HDB::GetInstanceCount();

    v.RebindView(nullptr, "opengl", "other", nullptr, nullptr, nullptr, nullptr, 0);

    EXPECT_NE(v.GetViewKey(), old_view);
    // The view took number 0 when it was made, and the rebind draws the next one from the same
    // counter, hence "+1" although the instance name is new.
    EXPECT_STREQ(v.GetDriverPath(), "/driver/opengl/other+1");
    EXPECT_EQ(HDB::GetInstanceCount(), instances);
    char type[64] = {};
    TC_Show_Key_Type(old_view, type);
    EXPECT_STRNE(type, "segment") << "the old driver segment is gone";
    // The scene is parked in a temporary segment during the rebind, which must not be left behind.
    EXPECT_EQ(TC_QShow_Existence("/tmp_rebind_segment", "self"), 0);
    for (TC_Key key : keys) {
        char status[64] = {};
        TC_Show_Key_Type(key, status);
        EXPECT_STRNE(status, "") << key;
        EXPECT_STRNE(status, "invalid") << key;
    }
    char path[1024] = {};
    TC_Show_Segment(v.GetSceneKey(), path);
    EXPECT_STREQ(path, "/driver/opengl/other+1/scene");
    EXPECT_EQ(TC_KShow_Owner_By_Key(v.GetSceneKey()), v.GetViewKey());
    EXPECT_EQ(TC_KShow_Owner_By_Key(v.GetWindowspaceKey()), v.GetViewKey());
    EXPECT_EQ(text_of(v.GetViewKey(), TC_Show_Window_Pattern), "solid");
    EXPECT_TRUE(has(text_of(v.GetViewKey(), TC_Show_User_Options), "marker=kept"));
    EXPECT_TRUE(has(text_of(v.GetViewKey(), TC_Show_Rendering_Options), "hardware z buffer"));
    intptr_t found = 0;
    TC_Open_Segment_By_Key(v.GetViewKey());
    TC_Show_One_User_Index(HBASEVIEW_USER_INDEX, &found);
    TC_Close_Segment();
    // The index that leads from the segment back to the view has to be on the new segment as well,
    // or FindView could no longer be reached from it.
    EXPECT_EQ(found, id);
    EXPECT_EQ(HBaseView::FindView(found), &v);
}

// ---------------------------------------------------------------------------
// Pictures and updates

TEST_F(ViewTest, WindowColoursAreDrawnIntoTheImage)
{
    TC_Key const img = image();
    HBaseView &v = view(model(), "opengl", img);
    v.SetWindowColor(HPoint(0, 0, 1));
    v.ForceUpdate();
    save_png(img, "view_window_colour");
    for (auto [x, y] : {std::pair{1, 1}, {kWidth - 2, 1}, {kWidth / 2, kHeight / 2}, {1, kHeight - 2}})
        EXPECT_EQ(pixel(img, x, y), 0x0000FFu) << x << ", " << y;

    // Two colours: the top colour above, the contrast colour below.
    v.SetWindowColor(HPoint(1, 0, 0), HPoint(0, 1, 0));
    v.Update();
    save_png(img, "view_window_two_colours");
    // The first and the last row are compared because the two colours blend in between.
    uint32_t const top = pixel(img, kWidth / 2, 0), bottom = pixel(img, kWidth / 2, kHeight - 1);
    // The limits leave room for the blend: the end rows must be clearly red or green but need not
    // reach 255 or 0 exactly. The shift binds more tightly than the mask, so this reads the red
    // byte.
    EXPECT_GT(top >> 16 & 0xFF, 200u) << std::hex << top;
    EXPECT_LT(top >> 8 & 0xFF, 60u) << std::hex << top;
    EXPECT_GT(bottom >> 8 & 0xFF, 200u) << std::hex << bottom;
    EXPECT_LT(bottom >> 16 & 0xFF, 60u) << std::hex << bottom;
}

TEST_F(ViewTest, TheModelsPolygonIsDrawnIntoTheImage)
{
    TC_Key const img = image();
    HBaseModel *m = model();
    TC_Open_Segment_By_Key(m->GetModelKey());
    float const square[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    TC_Insert_Polygon(4, square);
    TC_Close_Segment();
    HBaseView &v = view(m, "opengl", img);
    v.SetWindowColor(HPoint(1, 1, 1));
    // The square's diagonal is about 2.83 and becomes the field's size, so the square, 2 units
    // wide, fills about 71 percent of it and leaves the corners free.
    v.FitWorld();
    v.ForceUpdate();
    save_png(img, "view_model_polygon");
    // The window stays white at the corners and the square covers the
    // middle. (Its shade depends on the lights the scene has, so only its
    // presence is checked.)
    EXPECT_EQ(pixel(img, 0, 0), 0xFFFFFFu);
    uint32_t const middle = pixel(img, kWidth / 2, kHeight / 2);
    EXPECT_NE(middle, 0xFFFFFFu) << std::hex << middle;
}

TEST_F(ViewTest, DeferredUpdateModeDrawsOnlyAtTheNextForcedUpdate)
{
    TC_Key const img = image();
    CountingView &v = view<CountingView>(nullptr, "opengl", img);
    // In mode 1 Update just notes that a drawing is wanted. Three calls leave the count at 0, and
    // a single forced update then covers them all.
    v.SetViewUpdateMode(1);
    v.SetWindowColor(HPoint(1, 0, 0));
    for (int i = 0; i < 3; ++i)
        v.Update();
    EXPECT_EQ(v.draws, 0);
    EXPECT_TRUE(v.GetUpdateRequested());
    EXPECT_EQ(pixel(img, 2, 2), 0xFFFFFFu) << "nothing drawn yet";

    v.ForceUpdate();
    EXPECT_EQ(v.draws, 1);
    EXPECT_FALSE(v.GetUpdateRequested());
    EXPECT_EQ(pixel(img, 2, 2), 0xFF0000u);

    // The timer's tick draws what was asked for meanwhile, and only that.
    EXPECT_TRUE(HBaseView::UpdateTick(0, 0, &v));
    // The tick before this line found no pending request, so it returned true without drawing; the
    // count stays at 1 until Update asks again.
    EXPECT_EQ(v.draws, 1);
    v.Update();
    EXPECT_TRUE(HBaseView::UpdateTick(0, 0, &v));
    EXPECT_EQ(v.draws, 2);
    EXPECT_FALSE(v.GetUpdateRequested());
}

TEST_F(ViewTest, SuppressedUpdatesDrawNothing)
{
    TC_Key const img = image();
    HBaseView &v = view(nullptr, "opengl", img);
    v.SetWindowColor(HPoint(0, 1, 0));
    // While this is set Update leaves the image alone. The colour is already stored in the view,
    // so the first Update after lifting it shows green.
    v.SetSuppressUpdate(true);
    v.Update();
    EXPECT_EQ(pixel(img, 2, 2), 0xFFFFFFu);
    v.SetSuppressUpdate(false);
    v.Update();
    EXPECT_EQ(pixel(img, 2, 2), 0x00FF00u);
}

// ---------------------------------------------------------------------------
// Signals

struct signal_log {
    // The callbacks append to this list through their user pointer, so it has to outlive the views
    // that hold the pointer.
    std::vector<std::string> calls;
};

// Writes its letter and the signal's number, so signal 2 appears as "a2"; the list then shows both
// who was called and in which order.
bool record_a(int signal, void *, void *user)
{
    static_cast<signal_log *>(user)->calls.push_back("a" + std::to_string(signal));
    return true;
}

bool record_b(int signal, void *, void *user)
{
    static_cast<signal_log *>(user)->calls.push_back("b" + std::to_string(signal));
    return true;
}

TEST_F(ViewTest, SignalsReachTheirCallbacksFrontFirst)
{
    signal_log log;
    {
        HBaseView v(nullptr, nullptr, "opengl", "signals");
        // Both callbacks listen to signal 2. The one registered later goes to the front, so b is
        // expected before a.
        unsigned long const a = v.SetSignalNotify(2, record_a, &log);
        unsigned long const b = v.SetSignalNotify(2, record_b, &log);
        v.SetSignalNotify(8, record_a, &log);
        EXPECT_NE(a, b);
        v.CameraPositionChanged(true, false);
        EXPECT_EQ(log.calls, (std::vector<std::string>{"b2", "a2"}));

        log.calls.clear();
        // The sum is larger than either cookie, so it matches no record; removing it must leave
        // both callbacks in place.
        v.UnSetSignalNotify(b + a + 1000);  // never handed out
        v.CameraPositionChanged();
        EXPECT_EQ(log.calls, (std::vector<std::string>{"b2", "a2"}));

        log.calls.clear();
        v.UnSetSignalNotify(a);
        // Setting the render mode raises signal 8 even though 8 is already the mode a view starts
        // in.
        v.SetRenderMode(8);
        v.CameraPositionChanged();
        EXPECT_EQ(log.calls, (std::vector<std::string>{"a8", "b2"}));
        // Signal 1 is raised by the destructor. The log is emptied just before the scope ends and
        // read after it, so "b1" can only come from there.
        v.SetSignalNotify(1, record_b, &log);
        log.calls.clear();
    }
    EXPECT_EQ(log.calls, (std::vector<std::string>{"b1"})) << "the destructor announces itself";
}

TEST_F(ViewTest, UnSetRemovesOnlyTheFirstRecordOfACookie)
{
    signal_log log;
    HBaseView v(nullptr, nullptr, "opengl", "cookies");
    uint32_t const cookie = HDB::next_cookie;
    v.SetSignalNotify(2, record_a, &log);
    // Turning the counter back makes the second registration receive the same cookie as the first,
    // which would not happen in normal use.
    HDB::next_cookie = cookie;
    v.SetSignalNotify(2, record_b, &log);
    // Both records now match. The one at the front, b, is removed and the search stops, so a is
    // still called.
    v.UnSetSignalNotify(cookie);
    v.CameraPositionChanged();
    EXPECT_EQ(log.calls, (std::vector<std::string>{"a2"}));
}

// ---------------------------------------------------------------------------
// Camera

TEST_F(ViewTest, FitWorldOfAnEmptySceneMovesOnlyTheTarget)
{
    HBaseView &v = view(model());
    v.SetCamera(HPoint(3, 4, 10), HPoint(1, 2, 3), HPoint(0, 1, 0), 5, 6, "perspective");
    // Starts with a recognisable value that FitWorld has to overwrite with the target it chose.
    HPoint centre(9, 9, 9);
    v.FitWorld(&centre);
    camera_values const c = camera_of(v);
    expect_point(c.position, 3, 4, 10, "position");
    expect_point(c.target, centre.x, centre.y, centre.z, "target");
    EXPECT_FALSE(centre.Equal(HPoint(1, 2, 3))) << "the target moved to the empty extent's middle";
    EXPECT_FLOAT_EQ(c.width, 5);
    EXPECT_FLOAT_EQ(c.height, 6);
    EXPECT_STREQ(c.projection, "perspective");
}

TEST_F(ViewTest, FitWorldLooksAtTheModelFromTwoAndAHalfDiagonals)
{
    HBaseModel *m = model();
    HBaseView &v = view(m);
    // The diagonal is the root of 4 + 16 + 16 = 36. FitWorld makes the field 6 by 6 and steps back
    // 2.5 * 6 = 15 along the old viewing direction, which puts the camera at z = 2 + 15 = 17.
    box(m, 0, 0, 0, 2, 4, 4);  // diagonal 6, middle (1, 2, 2)
    v.SetCamera(HPoint(0, 0, 10), HPoint(0, 0, 0), HPoint(0, 1, 0), 1, 1, "orthographic");
    HPoint centre;
    v.FitWorld(&centre);
    camera_values const c = camera_of(v);
    expect_point(centre, 1, 2, 2, "centre");
    expect_point(c.target, 1, 2, 2, "target");
    expect_point(c.position, 1, 2, 2 + 15, "position");
    EXPECT_NEAR(c.width, 6, 1e-4);
    EXPECT_NEAR(c.height, 6, 1e-4);
    EXPECT_STREQ(c.projection, "orthographic");
}

TEST_F(ViewTest, StandardViewsToggleToTheOppositeSide)
{
    HBaseModel *m = model();
    HBaseView &v = view(m);
    box(m, -1, -1, -1, 1, 1, 1);
    struct {
        // The pairs 2 and 3, 4 and 5, and 6 and 7 face each other, so asking again for the current
        // mode moves to its partner. Mode 8 has no partner and stays.
        int mode;
        int second;
    } const cases[] = {{2, 3}, {3, 2}, {4, 5}, {5, 4}, {6, 7}, {7, 6}, {8, 8}};
    for (auto const &c : cases) {
        // Going through mode 1 first makes sure the mode under test is not already the current
        // one, as the first request would then toggle at once.
        v.SetViewMode(1);
        v.SetViewMode(c.mode, true);
        EXPECT_EQ(v.GetViewMode(), c.mode);
        v.SetViewMode(c.mode, true);
        EXPECT_EQ(v.GetViewMode(), c.second) << "mode " << c.mode;
    }
    v.SetViewMode(2, false);
    v.SetViewMode(2, false);
    EXPECT_EQ(v.GetViewMode(), 2) << "without toggle the mode stays";
}

TEST_F(ViewTest, HandednessDecidesTheSideOfEachStandardView)
{
    HBaseModel *m = model();
    HBaseView &v = view(m);
    box(m, -1, -1, -1, 1, 1, 1);  // diagonal 2 * sqrt(3): distance 5 * sqrt(3)
    // The standard views stand 2.5 diagonals away: 2.5 * 2 * sqrt(3) is about 8.66.
    float const d = 5.0f * std::sqrt(3.0f);
    struct {
        // Changing the handedness moves the camera to the other side: mode 2 looks from z = -d for
        // 0 and from z = +d for 1. Modes 4 and 5 look along y, so their up vector is z.
        int handedness, mode;
        float x, y, z;
        HPoint up;
    } const cases[] = {
        {0, 2, 0, 0, -d, {0, 1, 0}}, {1, 2, 0, 0, d, {0, 1, 0}},  {0, 3, 0, 0, d, {0, 1, 0}},
        {1, 4, 0, -d, 0, {0, 0, 1}}, {1, 5, 0, d, 0, {0, 0, 1}},  {1, 6, d, 0, 0, {0, 1, 0}},
        {0, 7, d, 0, 0, {0, 1, 0}},
    };
    for (auto const &c : cases) {
        v.SetHandedness(c.handedness);
        EXPECT_EQ(v.GetHandedness(), c.handedness);
        v.SetViewMode(1);
        v.SetViewMode(c.mode);
        camera_values const cam = camera_of(v);
        std::string const what = "mode " + std::to_string(c.mode) + " handedness " + std::to_string(c.handedness);
        expect_point(cam.position, c.x, c.y, c.z, what.c_str());
        expect_point(cam.up, c.up.x, c.up.y, c.up.z, what.c_str());
        expect_point(cam.target, 0, 0, 0, what.c_str());
    }
    v.SetViewMode(8);
    // 0.5774 is 1 / sqrt(3) rounded, so equal steps on the three axes add up to the distance d;
    // each coordinate comes to about 5.
    float const iso = 0.5774f * d;
    expect_point(camera_of(v).position, iso, iso, iso, "iso");
}

double fake_seconds = 0.0;
// Each reading is a quarter of a second after the last. A transition of one second therefore ends
// after a handful of readings, however fast the machine is.
double fake_clock()
{
    double const now = fake_seconds;
    fake_seconds += 0.25;
    return now;
}

TEST_F(ViewTest, SmoothStandardViewsAnimateToTheSameCamera)
{
    HBaseModel *m = model();
    box(m, -1, -1, -1, 1, 1, 1);
    CountingView &plain = view<CountingView>(m);
    // The plain view jumps straight to the side view; its camera is the result the animated view
    // has to arrive at.
    plain.SetViewMode(6);
    camera_values const want = camera_of(plain);

    CountingView &smooth = view<CountingView>(m);
    smooth.SetSmoothTransition(true);
    smooth.SetSmoothTransitionDuration(1.0f);
    // The clock is shared by the process, so the real one is put back directly after the call and
    // before any check.
    platform::set_animation_clock(fake_clock);
    smooth.SetViewMode(6);
    platform::set_animation_clock(nullptr);
    camera_values const got = camera_of(smooth);
    expect_point(got.position, want.position.x, want.position.y, want.position.z, "smooth end");
    expect_point(got.up, want.up.x, want.up.y, want.up.z, "smooth end");
    EXPECT_GT(smooth.draws, plain.draws) << "the transition draws its steps";
}

TEST_F(ViewTest, ShiftWheelScalesTheFieldAndKeepsThePosition)
{
    HBaseView &v = view(nullptr);
    v.SetCamera(HPoint(0, 0, 10), HPoint(0, 0, 0), HPoint(0, 1, 0), 4, 3, "perspective");
    HEventInfo event(&v);
    event.SetWorldPos(0, HPoint(1, 1, 0), MVO_SHIFT);
    // With shift held, a delta of 120 doubles the field: 4 by 3 becomes 8 by 6. Each -120 halves
    // it, so the two calls further down end at 2 by 1.5.
    event.SetMouseWheelDelta(120);
    EXPECT_EQ(v.OnMouseWheel(event), HLISTENER_CONSUMED);
    camera_values c = camera_of(v);
    EXPECT_FLOAT_EQ(c.width, 8);
    EXPECT_FLOAT_EQ(c.height, 6);
    expect_point(c.position, 0, 0, 10, "shift keeps the position");
    event.SetMouseWheelDelta(-120);
    v.OnMouseWheel(event);
    v.OnMouseWheel(event);
    c = camera_of(v);
    EXPECT_FLOAT_EQ(c.width, 2);
    EXPECT_FLOAT_EQ(c.height, 1.5f);
}

TEST_F(ViewTest, WheelScalesTheCameraAboutThePointUnderTheCursor)
{
    HBaseView &v = view(nullptr);
    v.SetCamera(HPoint(0, 0, 9), HPoint(0, 0, 0), HPoint(0, 1, 0), 4, 4, "orthographic");
    HEventInfo event(&v);
    event.SetWorldPos(0, HPoint(3, 0, 0), 0);
    // Puts the point under the cursor straight into the event, so the numbers below do not depend
    // on turning window coordinates into world ones.
    event.GetMouseWorldPos().Set(3, 0, 0);
    // The distances from (3, 0, 0) grow by 4/3: x goes from 0 to 3 - 3 * 4/3 = -1, and z from 9 to
    // 12.
    event.SetMouseWheelDelta(120);  // a third further from W
    v.OnMouseWheel(event);
    camera_values c = camera_of(v);
    expect_point(c.position, -1, 0, 12, "away");
    expect_point(c.target, -1, 0, 0, "away");
    EXPECT_STREQ(c.projection, "orthographic") << "an orthographic camera stays orthographic";

    // Towards the model only while the field is above the zoom limit.
    v.SetZoomLimit(100.0f);
    // The field is far below the limit of 100, so moving closer is refused and the camera stays
    // where it was.
    event.SetMouseWheelDelta(-120);
    v.OnMouseWheel(event);
    c = camera_of(v);
    expect_point(c.position, -1, 0, 12, "held by the zoom limit");
    v.SetZoomLimit(0.001f);
    // Moving closer scales by 2/3, so it does not undo the step away: z goes 9, 12, 8, and x ends
    // at 3 - 4 * 2/3 = 1/3.
    v.OnMouseWheel(event);
    c = camera_of(v);
    expect_point(c.position, -1 + 4.0f / 3.0f, 0, 8, "a third towards W");

    // A wheel delta of 0 changes nothing.
    event.SetMouseWheelDelta(0);
    EXPECT_EQ(v.OnMouseWheel(event), HLISTENER_CONSUMED);
    expect_point(camera_of(v).position, -1 + 4.0f / 3.0f, 0, 8, "delta 0");
}

TEST_F(ViewTest, ZoomLimitIsAFractionOfTheModelsDiagonal)
{
    HBaseModel *m = model();
    HBaseView &v = view(m);
    box(m, 0, 0, 0, 2, 4, 4);
    // Without an argument the limit is taken from the model: its diagonal of 6 times 0.002 gives
    // 0.012.
    v.SetZoomLimit();
    EXPECT_NEAR(v.GetZoomLimit(), 6 * 0.002f, 1e-6f);
}

TEST_F(ViewTest, ProjectionModes)
{
    HBaseView &v = view(nullptr);
    v.SetCamera(HPoint(0, 0, 9), HPoint(0, 0, 0), HPoint(0, 1, 0), 4, 4, "perspective");
    signal_log log;
    v.SetSignalNotify(2, record_a, &log);
    // The mode follows from the projection name given to SetCamera; "perspective" reads as mode 1.
    EXPECT_EQ(v.GetProjMode(), 1);
    v.SetProjMode(1);
    EXPECT_TRUE(log.calls.empty()) << "the same mode changes nothing";
    v.SetProjMode(2);
    EXPECT_EQ(v.GetProjMode(), 2);
    EXPECT_STREQ(camera_of(v).projection, "orthographic");
    v.SetProjMode(3);
    EXPECT_EQ(v.GetProjMode(), 3);
    // 5 is no known mode and reads back as 0. It still counts as a change, so the camera signal is
    // raised for 2, 3 and 5, three times in all.
    v.SetProjMode(5);
    EXPECT_EQ(v.GetProjMode(), 0);
    EXPECT_EQ(log.calls.size(), 3u);
    v.SetProjMode(1);
    EXPECT_EQ(v.GetProjMode(), 1);
}

TEST_F(ViewTest, TheDefaultLightFollowsTheCameraOrStaysInTheScene)
{
    HBaseView &v = view(nullptr);
    v.SetCamera(HPoint(0, 0, 10), HPoint(0, 0, 0), HPoint(0, 1, 0), 4, 4, "perspective");
    TC_Key const first = v.GetDefaultLightKey();
    char options[256] = {};
    TC_Show_Geometry_Options(first, options);
    EXPECT_TRUE(has(options, "camera relative")) << options;

    // The light becomes fixed in the scene: its direction is worked out from the camera of this
    // moment and written to the existing light, which keeps its key.
    v.SetLightFollowsCamera(false);
    EXPECT_FALSE(v.IsLightFollowCamera());
    float x = 0, y = 0, z = 0;
    TC_Show_Distant_Light(first, &x, &y, &z);
    // v = (0, 0, 1), u = (0, 1, 0), v x u = (-1, 0, 0): 1.5 v + c.
    EXPECT_NEAR(x, -1, 1e-5);
    EXPECT_NEAR(y, 0, 1e-5);
    EXPECT_NEAR(z, 1.5, 1e-5);
    TC_Show_Geometry_Options(first, options);
    // The plain words also occur inside "no camera relative", so the check fails only if they are
    // present without the negation.
    EXPECT_FALSE(has(options, "camera relative") && !has(options, "no camera relative")) << options;

    // Going back inserts a new light. The key therefore changes, and the count below makes sure
    // the old one was removed and the scene is not lit twice.
    v.SetLightFollowsCamera(true);
    EXPECT_NE(v.GetDefaultLightKey(), first);
    TC_Open_Segment_By_Key(v.GetLightsKey());
    EXPECT_EQ(TC_Show_Existence("lights"), 1);
    TC_Close_Segment();
    TC_Show_Distant_Light(v.GetDefaultLightKey(), &x, &y, &z);
    EXPECT_NEAR(x, 1, 1e-5);
    EXPECT_NEAR(z, -1.5, 1e-5);
}

// ---------------------------------------------------------------------------
// Render modes and display options

TEST_F(ViewTest, FlatRenderingTakesTheDriversHiddenSurfaceOption)
{
    struct {
        char const *type;
        char const *hsra;
    } const cases[] = {{"xgl", "hardware z buffer"}, {"opengl", "hardware z buffer"}, {"msw", nullptr}};
    for (auto const &c : cases) {
        HBaseView &v = view(nullptr, c.type);
        TC_Open_Segment_By_Key(v.GetViewKey());
        // Init has already chosen an algorithm for the driver type. Clearing the options first
        // means that what is read back was set by RenderFlat.
        TC_UnSet_Rendering_Options();
        TC_Close_Segment();
        v.RenderFlat();
        EXPECT_EQ(v.GetRenderMode(), 7);
        std::string const options = text_of(v.GetViewKey(), TC_Show_Rendering_Options);
        if (c.hsra)
            EXPECT_TRUE(has(options, c.hsra)) << c.type << ": " << options;
        else  // a software z-buffer reads back as no algorithm
            EXPECT_TRUE(has(options, "no hidden surface removal algorithm")) << c.type << ": " << options;
        EXPECT_TRUE(has(text_of(v.GetViewKey(), TC_Show_Heuristics), "hidden surfaces")) << c.type;
        EXPECT_TRUE(has(text_of(v.GetSceneKey(), TC_Show_Rendering_Options), "no lighting interpolation"))
            << c.type;
    }
}

TEST_F(ViewTest, RenderModesSetTheScenesVisibility)
{
    HBaseModel *m = model();
    HBaseView &v = view(m);
    // Each mode is entered from the one before without a reset, so Gouraud has to turn on again
    // the faces that wireframe turned off.
    v.RenderHiddenLine();
    EXPECT_TRUE(has(text_of(v.GetViewKey(), TC_Show_Rendering_Options), "hidden line"));
    v.RenderWireframe();
    EXPECT_EQ(one_option(v.GetSceneKey(), TC_Show_One_Visibility, "faces"), "off");
    v.RenderGouraud();
    EXPECT_EQ(one_option(v.GetSceneKey(), TC_Show_One_Visibility, "faces"), "on");
    EXPECT_EQ(one_option(v.GetSceneKey(), TC_Show_One_Visibility, "edges"), "off");

    // Mode 5 and unknown modes set nothing but are stored.
    std::string const before = text_of(v.GetSceneKey(), TC_Show_Visibility);
    // The number is stored as given, without a range check, but the scene keeps the look of the
    // last mode that was known.
    v.SetRenderMode(5);
    v.SetRenderMode(42);
    EXPECT_EQ(text_of(v.GetSceneKey(), TC_Show_Visibility), before);
    EXPECT_EQ(v.GetRenderMode(), 42);
}

TEST_F(ViewTest, ShadedModeOffAnOpenGLDriverIsGouraud)
{
    HBaseView &v = view(nullptr, "msw");
    signal_log log;
    v.SetSignalNotify(8, record_a, &log);
    // On this driver mode 10 is carried out by first setting mode 8, which raises its own signal,
    // and then storing 10; hence two signals and a final mode of 10.
    v.SetRenderMode(10);
    EXPECT_EQ(v.GetRenderMode(), 10);
    EXPECT_TRUE(has(text_of(v.GetSceneKey(), TC_Show_Rendering_Options), "lighting interpolation"));
    EXPECT_FALSE(has(text_of(v.GetSceneKey(), TC_Show_Rendering_Options), "phong"));
    EXPECT_EQ(log.calls.size(), 2u) << "one signal for mode 8, one for mode 10";
}

TEST_F(ViewTest, ShadedModeOnOpenGLFollowsTheDevicesPhongLighting)
{
    TC_Key const img = image();
    HBaseView &v = view(nullptr, "opengl", img);
    v.SetRenderMode(10);
    EXPECT_TRUE(has(text_of(v.GetSceneKey(), TC_Show_Rendering_Options), "phong"))
        << "before the device is asked, shaded means Phong";
    v.Update();  // the first drawing update asks the device
    char answer[256] = {};
    TC_Show_Device_Info(v.GetDriverPath(), "phong lighting", answer);
    bool const phong = has(answer, "yes");
    EXPECT_TRUE(phong || has(answer, "no")) << answer;
    // The outcome depends on the graphics device, so both are accepted: if it has Phong lighting
    // the mode stays 10, otherwise the first update falls back to 8.
    EXPECT_EQ(v.GetRenderMode(), phong ? 10 : 8) << answer;
    // By now the answer is known, so asking for shaded again must use Phong exactly when the
    // device supports it.
    v.SetRenderMode(10);
    EXPECT_EQ(has(text_of(v.GetSceneKey(), TC_Show_Rendering_Options), "phong"), phong) << answer;
}

TEST_F(ViewTest, FitWorldExactFillsTheWindowWithTheVisibleExtent)
{
    HBaseModel *m = model();
    TC_Key const img = image();
    HBaseView &v = view(m, "opengl", img);
    box(m, 2, 1, 0, 4, 2, 1);  // 2 x 1 in the window plane, right of and above the target
    v.SetCamera(HPoint(0, 0, 10), HPoint(0, 0, 0), HPoint(0, 1, 0), 20, 20, "orthographic");
    v.Update();
    HPoint centre;
    v.FitWorldExact(&centre);
    camera_values const c = camera_of(v);
    EXPECT_NEAR(c.target.x, 3, 0.2) << "moved sideways onto the box";
    EXPECT_NEAR(c.target.y, 1.5, 0.2);
    EXPECT_NEAR(c.position.x - c.target.x, 0, 1e-3) << "the viewing direction stays";
    // The camera moves together with the target, so the distance of 10 between them is unchanged.
    EXPECT_NEAR(c.position.z - c.target.z, 10, 1e-3);
    // The box is 2 units wide, so the field has to fall from 20 to below 10, yet remain wide
    // enough not to cut deep into the box.
    EXPECT_LT(c.width, 20 * 0.5f) << "the field shrank to the extent";
    EXPECT_GT(c.width, 1.5f);
    // The box lies between z = 0 and 1, yet the target keeps z = 0: the fit shifts the view within
    // the window plane and not along the line of sight.
    EXPECT_NEAR(centre.z, 0, 1e-6);
}

TEST_F(ViewTest, PolygonHandednessModes)
{
    HBaseView &v = view(nullptr);
    for (int mode : {0, 1, 2}) {
        v.SetPolygonHandednessMode(mode);
        EXPECT_EQ(v.GetPolygonHandednessMode(), mode);
    }
    v.SetPolygonHandednessMode(0);
    std::string const before = text_of(v.GetSceneKey(), TC_Show_Heuristics);
    // 5 is outside the modes 0 to 2. The scene's heuristics and the mode read back must both stay
    // as they were.
    v.SetPolygonHandednessMode(5);
    EXPECT_EQ(text_of(v.GetSceneKey(), TC_Show_Heuristics), before);
    EXPECT_EQ(v.GetPolygonHandednessMode(), 0);
}

// Has no body because the test never draws; it just gives the callback name something to be bound
// to.
void gradient_stand_in() {}

TEST_F(ViewTest, WindowColourRangeSetsTheGradientCallbackOnlyForTwoColours)
{
    // The gradient routine is bound by name; the core takes only defined names.
    TC_Define_Callback_Name("HImUtility_draw_gradiated_window_background",
                            gradient_stand_in);
    HBaseView &v = view(nullptr);
    // Two equal colours need no gradient, so no callback is set and the window is a plain solid
    // one, but the range is still remembered.
    v.SetWindowColorRange(HPoint(0.5f, 0.5f, 0.5f), HPoint(0.5f, 0.5f, 0.5f), 40);
    EXPECT_EQ(one_option(v.GetViewKey(), TC_Show_One_Callback, "draw window"), "");
    HPoint top, bottom;
    int range = 0;
    v.GetWindowColor(top, bottom, range);
    EXPECT_EQ(range, 40);
    EXPECT_TRUE(top.Equal(HPoint(0.5f, 0.5f, 0.5f)));
    EXPECT_EQ(text_of(v.GetViewKey(), TC_Show_Window_Pattern), "solid");

    v.SetWindowColorRange(HPoint(1, 1, 1), HPoint(0, 0, 0), 30);
    std::string const bound = one_option(v.GetViewKey(), TC_Show_One_Callback, "draw window");
    EXPECT_TRUE(has(text_of(v.GetViewKey(), TC_Show_Callback), "draw window")) << text_of(v.GetViewKey(), TC_Show_Callback);
    // Letter case is ignored here, so the check does not depend on the case in which the core
    // gives the name back.
    EXPECT_EQ(strcasecmp(bound.c_str(), "HImUtility_draw_gradiated_window_background"), 0) << bound;

    // A plain window colour removes it again.
    v.SetWindowColor(HPoint(0.25f, 0.5f, 0.75f));
    EXPECT_EQ(one_option(v.GetViewKey(), TC_Show_One_Callback, "draw window"), "");
    v.GetWindowColor(top, bottom);
    EXPECT_TRUE(bottom.Equal(HPoint(0.25f, 0.5f, 0.75f)));
}

TEST_F(ViewTest, CuttingPlanesSuspendBackplaneCullingWhileCutFacesAreHidden)
{
    HBaseView &v = view(nullptr);
    v.SetBackplaneCulling(true);
    EXPECT_TRUE(v.GetBackplaneCulling());
    TC_Open_Segment_By_Key(v.GetCuttingPlanesKey());
    // Just inserting a plane is enough for GetCuttingPlanesExist to report it; the setter below
    // then tells the view to act on it.
    TC_Insert_Cutting_Plane(0, 0, 1, 0);
    TC_Close_Segment();
    EXPECT_TRUE(v.GetCuttingPlanesExist());

    v.SetCuttingPlanesExist(true);
    EXPECT_TRUE(v.GetBackplaneCulling()) << "cut faces shown: culling stays";
    // The second argument hides the cut faces. The inside of a cut solid is then open to view, and
    // culling would remove the back faces seen there.
    v.SetCPGeomVisibility(true, false);
    EXPECT_FALSE(v.GetCPFaceVisibility());
    EXPECT_FALSE(v.GetBackplaneCulling()) << "cut faces hidden: culling off";
    // Showing the cut faces again restores the culling chosen at the start, so the earlier setting
    // must have been remembered while it was suspended.
    v.SetCPGeomVisibility(true, true);
    EXPECT_TRUE(v.GetBackplaneCulling()) << "given back";
}

TEST_F(ViewTest, DisplayOptionsReadBackWhatTheySet)
{
    HBaseView &v = view(nullptr);
    v.SetLodMode(true);
    EXPECT_TRUE(v.GetLodMode());
    v.SetLodThreshold(17);
    EXPECT_EQ(v.GetLodThreshold(), 17);
    v.SetDisplayListMode(true);
    EXPECT_TRUE(v.GetDisplayListMode());
    v.SetVisibilitySelectionMode(true);
    EXPECT_TRUE(v.GetVisibilitySelectionMode());
    v.SetVisibilitySelectionMode(false);
    EXPECT_FALSE(v.GetVisibilitySelectionMode());
    for (int mode : {0, 1, 2}) {
        v.SetShadowRenderingMode(mode);
        EXPECT_EQ(v.GetShadowRenderingMode(), mode);
    }
    v.SetDefaultSelectionProximity(0.25f);
    EXPECT_FLOAT_EQ(v.GetDefaultSelectionProximity(), 0.25f);
    EXPECT_TRUE(has(text_of(v.GetViewKey(), TC_Show_Driver_Options), "selection proximity=0.25"));
    // The core rewrites the unit, so "14 pts" reads back as "14 points".
    v.SetFontSize("14 pts");
    EXPECT_TRUE(has(text_of(v.GetSceneKey(), TC_Show_Text_Font), "size=14 points"));
}

// ---------------------------------------------------------------------------
// The look of the scene's faces under the view's own light

/* A light blue square (the colour a document gives only as its diffuse
 * colour) drawn head on, then with the camera turned in steps of 4 degrees
 * up to 44 each way: one of those turns brings the square's normal to
 * half the angle between the eye and the light that follows the camera,
 * where the highlight lies on every point of a plane at once. At every
 * step the square's middle stays blue, lit or in shade: its blue channel
 * more than twice its red and half as much again as its green; it used
 * to turn white there. */
TEST_F(ViewTest, AFacesColourOutlastsTheHighlightOfTheViewsLight)
{
    TC_Key const img = image();
    HBaseModel *m = model();
    TC_Open_Segment_By_Key(m->GetModelKey());
    // Unlit, blue is 3.6 times red and twice green. The checks below ask for 2 and 1.5 times,
    // which leaves room for a modest highlight that adds to all three channels.
    TC_Set_Color("faces = (R=0.25 G=0.45 B=0.9)");
    float const square[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    int const face[] = {4, 0, 1, 2, 3};
    TC_Insert_Shell(4, square, 5, face);
    TC_Close_Segment();
    HBaseView &v = view(m, "opengl", img);
    v.SetWindowColor(HPoint(0, 0, 0));
    v.FitWorld();
    // Remembers the brightest sum of the three channels. The full colour gives about 408, so the
    // final limit of 300 proves that light reached the face and the colour checks did not pass on
    // a dark square alone.
    int brightest = 0;
    // The range includes both ends, which gives 23 steps.
    for (int degrees = -44; degrees <= 44; degrees += 4) {
        TC_Open_Segment_By_Key(v.GetSceneKey());
        TC_Orbit_Camera(degrees, 0);
        TC_Close_Segment();
        v.ForceUpdate();
        uint32_t const middle = pixel(img, kWidth / 2, kHeight / 2);
        int const r = int(middle >> 16 & 0xFF), g = int(middle >> 8 & 0xFF), b = int(middle & 0xFF);
        if (degrees == -16)
            save_png(img, "view_face_in_its_highlight");
        brightest = std::max(brightest, r + g + b);
        EXPECT_GT(b, 2 * r) << "turned " << degrees << " degrees: " << r << " " << g << " " << b;
        // Written with whole numbers, this asks for blue above 1.5 times green without any
        // rounding.
        EXPECT_GT(2 * b, 3 * g) << "turned " << degrees << " degrees: " << r << " " << g << " " << b;
        TC_Open_Segment_By_Key(v.GetSceneKey());
        // Turns the camera back, so every step starts from the same position and the angles do not
        // add up.
        TC_Orbit_Camera(-degrees, 0);
        TC_Close_Segment();
    }
    // The square was lit (not only its ambient share) at some step.
    EXPECT_GT(brightest, 300);
}

TEST_F(ViewTest, StencilProbesAreRefused)
{
    HBaseView &v = view(nullptr);
    // The cast merely supplies a pointer that is not null. The view has to refuse it and keep
    // reporting no probe.
    EXPECT_FALSE(v.SetStencilProbe(reinterpret_cast<HStencilProbe *>(&v)));
    EXPECT_EQ(v.GetStencilProbe(), nullptr);
}

} // namespace
