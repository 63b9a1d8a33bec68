// A pick on an OpenGL image display, from the entry point through the
// select action, the walk and the polyline's hit test to the results the
// show entries read back; what cutting planes remove is neither drawn nor
// selected; visual selection tests items against the display's own
// picture with its occlusion queries.
#include "opengl_image_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gltest {
namespace {

constexpr const char *kDisplay = "/driver/opengl/window0";

class OpenGLSelectionTest : public OpenGLImageTest {
protected:
    /* A 200 x 200 image display at kDisplay, window frame off, the
     * orthographic camera by volume (-1, 1, -1, 1), "selection proximity =
     * 0.5", lines selectable on press, and the polyline (-0.5, 0, 0) to
     * (0.5, 0, 0) in a/b. */
    void SetUp() override
    {
        OpenGLImageTest::SetUp();
        std::vector<uint8_t> white(200 * 200 * 4, 255);
        TC_Open_Segment("/opengl test images");
        const TC_Key image = TC_KInsert_Image(0.0, 0.0, 0.0, "rgba", 200, 200, white.data());
        TC_Close_Segment();
        TC_Open_Segment(kDisplay);
        char options[160];
        std::snprintf(options, sizeof options,
                      "use window id = %d, debug = 1048576, no border, no update interrupts, "
                      "selection proximity = 0.5",
                      static_cast<int>(image));
        TC_Set_Driver_Options(options);
        TC_Set_Window_Frame("off");
        TC_Set_Camera_By_Volume("orthographic", -1.0, 1.0, -1.0, 1.0);
        TC_Set_Selectability("lines=v");
        TC_Open_Segment("a");
        TC_Open_Segment("b");
        const float line[6] = {-0.5f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f};
        polyline_ = TC_KInsert_Polyline(2, line);
        TC_Close_Segment();
        TC_Close_Segment();
        TC_Close_Segment();
        find_started_driver(kDisplay);
        TC_Update_Display();
    }

    static TC_Key key_of(const char *path) { return TC_KCreate_Segment(path); }

    std::vector<TC_Key> keys()
    {
        int32_t count = -1;
        TC_Show_Selection_Keys_Count(&count);
        std::vector<TC_Key> keys(count > 0 ? static_cast<size_t>(count) : 0u);
        int32_t written = -1;
        if (count > 0)
            TC_Show_Selection_Keys(&written, keys.data());
        EXPECT_EQ(written, count > 0 ? count : -1);
        return keys;
    }

    TC_Key polyline_ = -1;
};

TEST_F(OpenGLSelectionTest, APolylineUnderThePointIsHitThenTheWindowThenNothing)
{
    ASSERT_EQ(TC_Compute_Selection(kDisplay, "", "v", 0.1, 0.02), 2);

    TC_Key item = -1;
    int32_t offsets[3] = {-9, -9, -9};
    TC_Show_Selection_Element(&item, &offsets[0], &offsets[1], &offsets[2]);
    EXPECT_EQ(item, polyline_);
    EXPECT_EQ(offsets[0], 1);
    EXPECT_EQ(offsets[1], 0);
    EXPECT_EQ(offsets[2], 0);
    const std::vector<TC_Key> first = {polyline_,
                                       key_of("/driver/opengl/window0/a/b"),
                                       key_of("/driver/opengl/window0/a"),
                                       key_of(kDisplay),
                                       key_of("/driver/opengl"),
                                       key_of("/driver")};
    EXPECT_EQ(keys(), first);

    ASSERT_TRUE(TC_Find_Related_Selection());
    const std::vector<TC_Key> window = {key_of(kDisplay), key_of("/driver/opengl"), key_of("/driver")};
    EXPECT_EQ(keys(), window);

    EXPECT_FALSE(TC_Find_Related_Selection());
    int32_t count = -1;
    TC_Show_Selection_Keys_Count(&count);
    EXPECT_EQ(count, 0);
}

TEST_F(OpenGLSelectionTest, AHitThroughAnIncludeNamesBothPaths)
{
    TC_Delete_Segment("/driver/opengl/window0/a");
    TC_Open_Segment("/library/part/sub");
    const float line[6] = {-0.5f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f};
    const TC_Key included = TC_KInsert_Polyline(2, line);
    TC_Close_Segment();
    TC_Open_Segment("/driver/opengl/window0/x");
    TC_Include_Segment("/library/part");
    TC_Close_Segment();
    TC_Update_Display();

    ASSERT_GT(TC_Compute_Selection(kDisplay, "", "v", 0.1, 0.02), 0);
    TC_Key item = -1;
    int32_t offsets[3];
    TC_Show_Selection_Element(&item, &offsets[0], &offsets[1], &offsets[2]);
    EXPECT_EQ(item, included);
    char pathname[5000] = {};
    TC_Show_Selection_Pathname(pathname);
    EXPECT_STREQ(pathname, "/library/part/sub << /driver/opengl/window0/x");
    EXPECT_EQ(keys().size(), 8u);  // polyline, sub, part, the include, x, window0, opengl, driver
}

/* ---- a window wider than high ---- */

/* A 200 x 100 image display: the camera's 2 x 2 field fits the height, so a
 * world unit is 50 pixels on both axes and the field leaves a band on each
 * side. Window coordinates run from -1 to 1 across the whole window, as the
 * coordinate conversions give them. */
TEST_F(OpenGLImageTest, APickOnAWideWindowHitsWhatThePictureShowsThere)
{
    for (const char *handedness : {"left", "right"}) {
        SCOPED_TRACE(handedness);
        image_display &d = open(200, 100, "selection proximity = 0.1");
        TC_Open_Segment(d.segment.c_str());
        TC_Set_Handedness(handedness);
        TC_Set_Window_Frame("off");
        TC_Set_Camera_By_Volume("orthographic", -1.0, 1.0, -1.0, 1.0);
        TC_Set_Color("lines=black");
        TC_Set_Selectability("lines=v");
        TC_Open_Segment("a");
        const float upright[6] = {0.5f, -0.5f, 0.0f, 0.5f, 0.5f, 0.0f};
        const TC_Key line = TC_KInsert_Polyline(2, upright);
        float window[3] = {0.5f, 0.0f, 0.0f};
        ASSERT_NE(TC_Compute_Coordinates(".", "world", window, "outer window", window), 0);
        TC_Close_Segment();
        TC_Close_Segment();
        TC_Update_Display();
        d.save_png(std::string("opengl_selection_wide_window_") + handedness);

        // Where the picture shows the line on the middle row.
        std::vector<int32_t> ink;
        for (int32_t x = 0; x < d.width; ++x)
            if (d.pixel(x, d.height / 2) == kBlack)
                ink.push_back(x);
        ASSERT_FALSE(ink.empty());
        const double column = (ink.front() + ink.back()) * 0.5;
        // A unit is 50 pixels from the centre column 99.5, on one side or the
        // other as the handedness mirrors x.
        EXPECT_NEAR(std::abs(column - 99.5), 25.0, 1.5);
        const double x = (column - 99.5) / 99.5;
        EXPECT_NEAR(window[0], x, 0.02) << "the conversion agrees with the picture";

        // The pick at the line's window point hits it; one where the line would
        // be if x were measured across the field instead of the window does not.
        ASSERT_GT(TC_Compute_Selection(d.segment.c_str(), "", "v", x, 0.0), 0);
        TC_Key item = -1;
        int32_t o1, o2, o3;
        TC_Show_Selection_Element(&item, &o1, &o2, &o3);
        EXPECT_EQ(item, line);
        bool hit_beside = false;
        if (TC_Compute_Selection(d.segment.c_str(), "", "v", 2 * x, 0.0) > 0) {
            TC_Show_Selection_Element(&item, &o1, &o2, &o3);
            hit_beside = item == line;
        }
        EXPECT_FALSE(hit_beside);
    }
}

/* ---- what a cutting plane removes is not selectable ---- */

/* Where the plane x <= 0 (TC_Insert_Cutting_Plane(1, 0, 0, 0)) stands:
 * beside the items it cuts, or in the segment above them. */
enum class plane_place { own_segment, parent_segment };

/* A 200 x 200 image display at kDisplay drawn white, without a frame,
 * under the orthographic camera (-1, 1, -1, 1), lines black and faces
 * red, lines and faces selectable on press, "selection proximity = 0.1"
 * (a few pixels). In a/b: the polyline (-0.8, 0.6) to (0.8, 0.6) and the
 * square face (-0.8, -0.8) .. (0.8, 0.2). The plane keeps x <= 0. */
class OpenGLCutSelectionTest : public OpenGLHeadlessTest, public ::testing::WithParamInterface<plane_place> {
protected:
    void SetUp() override
    {
        OpenGLHeadlessTest::SetUp();
        std::vector<uint8_t> white(kSide * kSide * 4, 255);
        TC_Open_Segment("/opengl test images");
        const TC_Key image_key = TC_KInsert_Image(0.0, 0.0, 0.0, "rgba", kSide, kSide, white.data());
        TC_Close_Segment();
        image_ = reinterpret_cast<tt_image *>(find_object_by_key_of_type(image_key, TYPE_IMAGE, TYPE_IMAGE));
        ASSERT_NE(image_, nullptr);
        TC_Open_Segment(kDisplay);
        char options[160];
        std::snprintf(options, sizeof options,
                      "use window id = %d, debug = 1048576, no border, no update interrupts, "
                      "selection proximity = 0.1",
                      static_cast<int>(image_key));
        TC_Set_Driver_Options(options);
        TC_Set_Window_Frame("off");
        TC_Set_Camera_By_Volume("orthographic", -1.0, 1.0, -1.0, 1.0);
        TC_Set_Color("window=white, lines=black, faces=red");
        TC_Set_Visibility("edges=off, markers=off");
        TC_Set_Selectability("lines=v, faces=v");
        TC_Open_Segment("a");
        if (GetParam() == plane_place::parent_segment)
            TC_Insert_Cutting_Plane(1.0, 0.0, 0.0, 0.0);
        TC_Open_Segment("b");
        if (GetParam() == plane_place::own_segment)
            TC_Insert_Cutting_Plane(1.0, 0.0, 0.0, 0.0);
        const float line[6] = {-0.8f, 0.6f, 0.0f, 0.8f, 0.6f, 0.0f};
        polyline_ = TC_KInsert_Polyline(2, line);
        const float square[12] = {-0.8f, -0.8f, 0.0f, 0.8f, -0.8f, 0.0f, 0.8f, 0.2f, 0.0f, -0.8f, 0.2f, 0.0f};
        face_ = TC_KInsert_Polygon(4, square);
        TC_Close_Segment();
        TC_Close_Segment();
        TC_Close_Segment();
        find_started_driver(kDisplay);
        TC_Update_Display();
    }

    /* The picture's pixel at window coordinates (x, y), as 0xRRGGBB. */
    uint32_t pixel_at(double x, double y) const
    {
        const int column = static_cast<int>((x + 1.0) * 0.5 * (kSide - 1) + 0.5);
        const int row_up = static_cast<int>((y + 1.0) * 0.5 * (kSide - 1) + 0.5);
        const uint8_t *p = image_->rows[kSide - 1 - row_up] + 4 * column;
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }

    /* Whether the column at x holds black ink within two rows of y. */
    bool line_ink_at(double x, double y) const
    {
        for (int k = -2; k <= 2; ++k)
            if (pixel_at(x, y + k * 2.0 / (kSide - 1)) == kBlack)
                return true;
        return false;
    }

    /* The items a click at (x, y) hits, best first (empty for none). */
    static std::vector<TC_Key> hit_items(double x, double y)
    {
        std::vector<TC_Key> items;
        if (TC_Compute_Selection(kDisplay, "", "v", x, y) <= 0)
            return items;
        do {
            TC_Key item = -1;
            int32_t o1, o2, o3;
            TC_Show_Selection_Element(&item, &o1, &o2, &o3);
            items.push_back(item);
        } while (TC_Find_Related_Selection());
        return items;
    }

    static constexpr int kSide = 200;
    tt_image *image_ = nullptr;
    TC_Key polyline_ = -1, face_ = -1;
};

TEST_P(OpenGLCutSelectionTest, TheKeptHalfIsDrawnAndSelectableTheRemovedHalfIsNeither)
{
    const char *place = GetParam() == plane_place::own_segment ? "own" : "parent";
    save_image_png(image_, kSide, kSide, std::string("opengl_cut_selection_") + place);

    // The picture: the left halves of the line and the square.
    EXPECT_TRUE(line_ink_at(-0.5, 0.6));
    EXPECT_FALSE(line_ink_at(0.5, 0.6));
    EXPECT_EQ(pixel_at(-0.5, -0.3), kRed);
    EXPECT_EQ(pixel_at(0.5, -0.3), kWhite);

    struct click {
        const char *what;
        double x, y;
        bool line_hit, face_hit;
    };
    const click clicks[] = {
        {"line, kept half", -0.5, 0.6, true, false},
        {"line, kept end", -0.75, 0.6, true, false},
        {"line, removed half", 0.5, 0.6, false, false},
        {"line, removed end", 0.75, 0.6, false, false},
        {"face, kept half", -0.5, -0.3, false, true},
        {"face, kept corner", -0.7, -0.7, false, true},
        {"face, removed half", 0.5, -0.3, false, false},
        {"face, removed corner", 0.7, -0.7, false, false},
    };
    for (const click &c : clicks) {
        SCOPED_TRACE(std::string(place) + ": " + c.what);
        const std::vector<TC_Key> items = hit_items(c.x, c.y);
        ASSERT_FALSE(items.empty()) << "the window is always hit";
        const bool line = std::find(items.begin(), items.end(), polyline_) != items.end();
        const bool face = std::find(items.begin(), items.end(), face_) != items.end();
        EXPECT_EQ(line, c.line_hit);
        EXPECT_EQ(face, c.face_hit);
        if (c.line_hit) {
            EXPECT_EQ(items.front(), polyline_) << "the line comes before the window";
        }
        if (c.face_hit) {
            EXPECT_EQ(items.front(), face_) << "the face comes before the window";
        }
        if (!c.line_hit && !c.face_hit) {
            EXPECT_EQ(items.front(), TC_KCreate_Segment(kDisplay)) << "only the window is hit";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PlanePlaces, OpenGLCutSelectionTest,
                         ::testing::Values(plane_place::own_segment, plane_place::parent_segment),
                         [](const ::testing::TestParamInfo<plane_place> &info) {
                             return info.param == plane_place::own_segment ? std::string("InTheItemsSegment")
                                                                           : std::string("InTheParentSegment");
                         });

/* ---- visual selection against the device's own picture ---- */

/* A 200 x 200 image display at kDisplay, white, no frame, orthographic
 * camera (-1, 1, -1, 1) from (0, 0, -5), so that smaller z is nearer;
 * faces selectable on press, "selection proximity = 0.1". A red square
 * at z = -0.5 over x -0.6 .. 0.2 lies in front of a blue one at z = 0.5
 * over x -0.2 .. 0.6 (both y -0.4 .. 0.4): they overlap over x -0.2 .. 0.2,
 * where the red one hides the blue one. */
class OpenGLVisualSelectionTest : public OpenGLHeadlessTest {
protected:
    void SetUp() override
    {
        OpenGLHeadlessTest::SetUp();
        std::vector<uint8_t> white(kSide * kSide * 4, 255);
        TC_Open_Segment("/opengl test images");
        const TC_Key image_key = TC_KInsert_Image(0.0, 0.0, 0.0, "rgba", kSide, kSide, white.data());
        TC_Close_Segment();
        image_ = reinterpret_cast<tt_image *>(find_object_by_key_of_type(image_key, TYPE_IMAGE, TYPE_IMAGE));
        ASSERT_NE(image_, nullptr);
        TC_Open_Segment(kDisplay);
        char options[160];
        std::snprintf(options, sizeof options,
                      "use window id = %d, debug = 1048576, no border, no update interrupts, "
                      "selection proximity = 0.1",
                      static_cast<int>(image_key));
        TC_Set_Driver_Options(options);
        TC_Set_Window_Frame("off");
        TC_Set_Camera_By_Volume("orthographic", -1.0, 1.0, -1.0, 1.0);
        TC_Set_Color("window=white");
        TC_Set_Visibility("edges=off, lines=off, markers=off");
        TC_Set_Selectability("faces=v");
        TC_Set_Heuristics("visual selection");
        TC_Open_Segment("front");
        TC_Set_Color("faces=red");
        const float front[12] = {-0.6f, -0.4f, -0.5f, 0.2f, -0.4f, -0.5f, 0.2f, 0.4f, -0.5f, -0.6f, 0.4f, -0.5f};
        front_ = TC_KInsert_Polygon(4, front);
        TC_Close_Segment();
        TC_Open_Segment("back");
        TC_Set_Color("faces=blue");
        const float back[12] = {-0.2f, -0.4f, 0.5f, 0.6f, -0.4f, 0.5f, 0.6f, 0.4f, 0.5f, -0.2f, 0.4f, 0.5f};
        back_ = TC_KInsert_Polygon(4, back);
        TC_Close_Segment();
        TC_Close_Segment();
        driver_ = find_started_driver(kDisplay);
        TC_Update_Display();
        ASSERT_NE(driver_, nullptr);
        ASSERT_NE(driver_->display, nullptr);
    }

    uint32_t pixel_at(double x, double y) const
    {
        const int column = static_cast<int>((x + 1.0) * 0.5 * (kSide - 1) + 0.5);
        const int row_up = static_cast<int>((y + 1.0) * 0.5 * (kSide - 1) + 0.5);
        const uint8_t *p = image_->rows[kSide - 1 - row_up] + 4 * column;
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }

    /* The faces a click at (x, y) hits, best first. */
    std::vector<TC_Key> faces_hit(double x, double y) const
    {
        std::vector<TC_Key> faces;
        if (TC_Compute_Selection(kDisplay, "", "v", x, y) <= 0)
            return faces;
        do {
            TC_Key item = -1;
            int32_t o1, o2, o3;
            TC_Show_Selection_Element(&item, &o1, &o2, &o3);
            if (item == front_ || item == back_)
                faces.push_back(item);
        } while (TC_Find_Related_Selection());
        return faces;
    }

    static constexpr int kSide = 200;
    tt_image *image_ = nullptr;
    tt_driver *driver_ = nullptr;
    TC_Key front_ = -1, back_ = -1;
};

TEST_F(OpenGLVisualSelectionTest, OnlyWhatThePictureShowsUnderTheClickIsSelected)
{
    save_image_png(image_, kSide, kSide, "opengl_visual_selection");
    ASSERT_EQ(pixel_at(-0.4, 0.0), kRed);
    ASSERT_EQ(pixel_at(0.0, 0.0), kRed) << "the red square hides the blue one where they overlap";
    ASSERT_EQ(pixel_at(0.4, 0.0), kBlue);
    ASSERT_NE(driver_->display->own_actions.begin_occlusion_query, nullptr) << "the display counts samples";

    struct click {
        const char *what;
        double x;
        std::vector<TC_Key> faces;
    };
    const click clicks[] = {
        {"the red square alone", -0.4, {front_}},
        {"where the red square hides the blue one", 0.0, {front_}},
        {"the blue square alone", 0.4, {back_}},
    };
    for (int round = 0; round < 2; ++round)
        for (const click &c : clicks) {
            SCOPED_TRACE(std::string(c.what) + (round ? ", again" : ""));
            EXPECT_EQ(faces_hit(c.x, 0.0), c.faces);
        }
    // The tables the selection pushed are gone, and the next picture is
    // the same as the first.
    EXPECT_EQ(driver_->display->actions, &driver_->display->own_actions);
    TC_Open_Segment(kDisplay);
    TC_Set_Color("window=white");
    TC_Close_Segment();
    TC_Update_Display();
    EXPECT_EQ(pixel_at(0.0, 0.0), kRed);
    EXPECT_EQ(pixel_at(0.4, 0.0), kBlue);
    EXPECT_EQ(pixel_at(0.8, 0.0), kWhite);

    // Without visual selection both faces under the click are found, the
    // nearer first.
    TC_Open_Segment(kDisplay);
    TC_Set_Heuristics("no visual selection");
    TC_Close_Segment();
    EXPECT_EQ(faces_hit(0.0, 0.0), (std::vector<TC_Key>{front_, back_}));
}

/* The same squares inside a window of the display's own: the walk that
 * draws the capture defers the window, and the capture holds it only once
 * the deferred windows are drawn after the root, as an update draws them.
 * The window "w" covers the display's right part (x 0.2 .. 1), so its own
 * field of -1 .. 1 spans 80 pixels: the squares lie at half the size, each
 * at its place in the window. */
class OpenGLVisualSelectionWindowTest : public OpenGLVisualSelectionTest {
protected:
    void SetUp() override
    {
        OpenGLVisualSelectionTest::SetUp();
        TC_Open_Segment(kDisplay);
        TC_Open_Segment("w");
        TC_Set_Window(0.2, 1.0, -1.0, 1.0);
        TC_Set_Color("window=green");
        TC_Close_Segment();
        TC_Rename_Segment("front", "w/front");
        TC_Rename_Segment("back", "w/back");
        TC_Close_Segment();
        TC_Update_Display();
    }

    /* Display coordinates of the point (x, y) of the window's field. */
    static double in_window(double x) { return 0.6 + 0.4 * x; }
};

TEST_F(OpenGLVisualSelectionWindowTest, ThroughADeferredWindowOnlyWhatThePictureShowsIsSelected)
{
    save_image_png(image_, kSide, kSide, "opengl_visual_selection_window");
    ASSERT_EQ(pixel_at(0.0, 0.0), kWhite) << "left of the window: the display's background";
    ASSERT_EQ(pixel_at(0.25, 0.5), kGreen) << "the window's background";
    ASSERT_EQ(pixel_at(in_window(-0.4), 0.0), kRed);
    ASSERT_EQ(pixel_at(in_window(0.0), 0.0), kRed) << "the red square hides the blue one";
    ASSERT_EQ(pixel_at(in_window(0.4), 0.0), kBlue);

    struct click {
        const char *what;
        double x;
        std::vector<TC_Key> faces;
    };
    const click clicks[] = {
        {"the red square alone", in_window(-0.4), {front_}},
        {"where the red square hides the blue one", in_window(0.0), {front_}},
        {"the blue square alone", in_window(0.4), {back_}},
        {"the window's background", 0.25, {}},
    };
    tt_display *display = driver_->display;
    for (int round = 0; round < 2; ++round)
        for (const click &c : clicks) {
            SCOPED_TRACE(std::string(c.what) + (round ? ", again" : ""));
            EXPECT_EQ(faces_hit(c.x, 0.0), c.faces);
            for (const tt_display_queue &queue : display->queues)
                EXPECT_EQ(queue.head, nullptr) << "no window is left queued by the capture";
        }
    EXPECT_EQ(display->actions, &display->own_actions);

    // The next picture is the same as the first.
    TC_Open_Segment(kDisplay);
    TC_Set_Color("window=white");
    TC_Close_Segment();
    TC_Update_Display();
    EXPECT_EQ(pixel_at(in_window(0.0), 0.0), kRed);
    EXPECT_EQ(pixel_at(in_window(0.4), 0.0), kBlue);
    EXPECT_EQ(pixel_at(0.25, 0.5), kGreen);
    EXPECT_EQ(pixel_at(0.0, 0.0), kWhite);

    // Without visual selection both faces under the click are found.
    TC_Open_Segment(kDisplay);
    TC_Set_Heuristics("no visual selection");
    TC_Close_Segment();
    EXPECT_EQ(faces_hit(in_window(0.0), 0.0), (std::vector<TC_Key>{front_, back_}));
}

} // namespace
} // namespace gltest
