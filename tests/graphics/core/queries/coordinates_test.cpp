// Coordinate systems and their conversion matrices: system words, exact
// and round-trip conversions on a 200 x 200 test display, the camera's
// eye, handedness, windows smaller than the whole display, key paths (long
// ones included), and every degenerate window or screen range refused.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "math/compute_matrix.h"
#include "queries/coordinates.h"
#include "query_test_driver.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

using Matrix = std::array<float, 16>;

Matrix identity()
{
    // The array starts uninitialised, so the result relies on the call writing all sixteen
    // elements.
    Matrix m;
    TC_Compute_Identity_Matrix(m.data());
    return m;
}

// The helpers turn the API's -1 for success into true, so a test can assert on a conversion
// directly. A test arranges the display by changing query_test_driver::figures before it asks for
// a conversion, and the scene by opening its segment.
class CoordinatesTest : public QueryDriverTest {
protected:
    static bool transform(const char *from, const char *to, Matrix &m, const char *segment = "/view/scene")
    {
        // NaN compares unequal to everything and fails EXPECT_NEAR, so an element the call leaves
        // unwritten cannot pass for a right value or for one left from an earlier call.
        m.fill(NAN);
        return TC_Compute_Transform(segment, from, to, m.data()) == -1;
    }
    // Unlike transform, this does not prefill the result: a refused call leaves the caller's
    // values in place, which ThePerspectiveEyeHasNoProjection uses to see that nothing was
    // written.
    static bool point(const char *from, std::array<float, 3> in, const char *to, std::array<float, 3> &out,
                      const char *segment = "/view/scene")
    {
        return TC_Compute_Coordinates(segment, from, in.data(), to, out.data()) == -1;
    }
    // The setter acts on the open segment, so the open and close calls around it put the attribute
    // on the scene.
    static void set_on_scene(void (*setter)(const char *), const char *value)
    {
        TC_Open_Segment("/view/scene");
        setter(value);
        TC_Close_Segment();
    }

};

// The tolerance is absolute and also serves pixel values: near 199 neighbouring floats lie about
// 0.000015 apart, well inside 0.0001.
void expect_near(const std::array<float, 3> &got, float x, float y, float z, float tol = 1e-4f)
{
    EXPECT_NEAR(got[0], x, tol);
    EXPECT_NEAR(got[1], y, tol);
    EXPECT_NEAR(got[2], z, tol);
}

TEST(CoordinateWordsTest, WordsAndTheirCodes)
{
    // Code 0 means no such system. Case and blanks or tabs at the ends are ignored, but the words
    // must match in full, with exactly one space inside: "worlds", "localwindow" and "local
    // window" with two spaces all give 0. "World" and "CAMERA" share code 2, so converting between
    // them is converting a system to itself.
    const struct {
        const char *word;
        int32_t code;
    } rows[] = {
        {"object", 1},          {"World", 2},          {"CAMERA", 2},        {"viewpoint", 3},
        {"projection", 4},      {"local window", 5},   {" \tlocal pixels\t ", 6}, {"outer window", 7},
        {"Outer Pixels", 8},    {"local  window", 0},  {"worlds", 0},        {"world x", 0},
        {"", 0},                {"pixels", 0},         {"localwindow", 0},
    };
    for (const auto &r : rows)
        EXPECT_EQ(scan_coordinate_system(r.word), r.code) << '"' << r.word << '"';
    EXPECT_EQ(scan_coordinate_system(nullptr), 0);
}

TEST_F(CoordinatesTest, WorldToCameraIsExactlyTheIdentity)
{
    Matrix m;
    ASSERT_TRUE(transform("world", "camera", m));
    EXPECT_EQ(m, identity());
    // The segment name is not resolved when both systems are equal, so even "/nowhere" succeeds.
    // The key path form differs: it checks its count first, as KeyCountsOfZeroOrBelowAnswerFalse
    // shows.
    ASSERT_TRUE(transform("local pixels", "local pixels", m, "/nowhere")) << "equal systems answer at once";
    EXPECT_EQ(m, identity());
    // An unknown word is refused in either position, here as the target and below as the source.
    EXPECT_FALSE(transform("world", "screen", m));
    EXPECT_FALSE(transform("planet", "world", m));
}

TEST_F(CoordinatesTest, PointsReachThePixelsThePartsGive)
{
    // Default camera: eye (0, 0, -5), target the origin, field 2 x 2,
    // perspective; handedness "left"; screen range -1 .. 1. The origin is
    // the window's centre, (1, 0, 0) its right edge: outer pixel x is
    // (W - 1) / 2 x (x + 1) = 99.5 x 2, y counts down from the top.
    std::array<float, 3> out{};
    ASSERT_TRUE(point("world", {0, 0, 0}, "outer pixels", out));
    expect_near(out, 99.5f, 99.5f, 0.0f);
    ASSERT_TRUE(point("world", {1, 0, 0}, "outer pixels", out));
    expect_near(out, 199.0f, 99.5f, 0.0f);
    // World y = 1 is the top edge of the field, and pixel rows count down from there: 99.5 x (1 -
    // 1) = 0.
    ASSERT_TRUE(point("world", {0, 1, 0}, "local pixels", out));
    expect_near(out, 99.5f, 0.0f, 0.0f);
    // Viewpoint: the camera's axes with the eye at z = 0.
    ASSERT_TRUE(point("world", {0, 0, 0}, "viewpoint", out));
    // The eye stands at world z = -5, so the origin lies 0 - (-5) = 5 in front of it.
    expect_near(out, 0.0f, 0.0f, 5.0f);
    // This is the inverse of the right edge case above: pixel x 199 gives 199 / 99.5 - 1 = 1.
    ASSERT_TRUE(point("outer pixels", {199.0f, 99.5f, 0.0f}, "world", out));
    expect_near(out, 1.0f, 0.0f, 0.0f);
}

TEST_F(CoordinatesTest, WorldToOuterPixelsAndBackIsTheIdentity)
{
    // An off-axis camera and a modelling matrix on the way.
    TC_Open_Segment("/view/scene");
    const float position[3] = {3, -2, 7}, target[3] = {0.5f, 0.25f, -1}, up[3] = {0, 1, 0};
    TC_Set_Camera(position, target, up, "perspective", 3, 2);
    // The translation makes object and world differ, so the "object" round of the loop also
    // inverts the modelling matrix, while the "world" round tests the camera and window alone.
    TC_Translate_Object(1, 2, 3);
    TC_Close_Segment();
    for (const char *inner : {"world", "object"}) {
        Matrix there, back, product;
        ASSERT_TRUE(transform(inner, "outer pixels", there)) << inner;
        ASSERT_TRUE(transform("outer pixels", inner, back)) << inner;
        // The first factor is applied first, as points are row vectors here with the translation
        // in elements 12 to 14. Comparing the product element by element also fixes the scale of
        // the two matrices, which the point comparison in the next test leaves open.
        TC_Compute_Matrix_Product(there.data(), back.data(), product.data());
        const Matrix one = identity();
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(product[i], one[i], 1e-4) << inner << " element " << i;
    }
}

TEST_F(CoordinatesTest, EveryPairOfSystemsInvertsEachOther)
{
    const char *systems[] = {"object", "world", "viewpoint", "projection", "local window", "local pixels",
                             "outer window", "outer pixels"};
    // The local window is 100 pixels wide and 150 high, off centre in the display. Local and outer
    // systems therefore differ, and so do the x and y scales, so a mix-up between them cannot
    // cancel out.
    query_test_driver::figures.left = 40;
    query_test_driver::figures.right = 139;
    query_test_driver::figures.bottom = 20;
    query_test_driver::figures.top = 169;
    for (const char *a : systems)
        for (const char *b : systems) {
            Matrix there, back, product;
            ASSERT_TRUE(transform(a, b, there)) << a << " to " << b;
            ASSERT_TRUE(transform(b, a, back)) << b << " to " << a;
            TC_Compute_Matrix_Product(there.data(), back.data(), product.data());
            // Compare by a point, since a perspective matrix is defined up
            // to a factor.
            const float p[3] = {0.25f, -0.5f, 0.125f};
            // The three coordinates differ in size and sign, so a swapped or mirrored axis on the
            // way shows in the result.
            float q[3];
            TC_Compute_Transformed_Points(1, p, product.data(), q);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(q[i], p[i], 2e-4) << a << " and back through " << b;
        }
}

TEST_F(CoordinatesTest, ThePerspectiveEyeHasNoProjection)
{
    std::array<float, 3> out{7, 7, 7};
    // The depth in front of the eye is z + 5. It is 0 here, where the perspective division has no
    // answer, -1 for the point behind the eye, and 1 for the accepted point at z = -4.
    EXPECT_FALSE(point("world", {0, 0, -5}, "projection", out));
    EXPECT_EQ(out[0], 7.0f) << "nothing written";
    EXPECT_FALSE(point("world", {0, 0, -6}, "projection", out)) << "behind the eye";
    EXPECT_TRUE(point("world", {0, 0, -4}, "projection", out));
    TC_Open_Segment("/view/scene");
    // An orthographic projection does not divide by depth, so the very point refused above becomes
    // convertible.
    TC_Set_Camera_Projection("orthographic");
    TC_Close_Segment();
    EXPECT_TRUE(point("world", {0, 0, -5}, "projection", out)) << "an orthographic camera projects every point";
}

TEST_F(CoordinatesTest, RightHandednessMirrorsX)
{
    Matrix left, right;
    // The matrix for the default "left" has to be taken before the setter changes the scene.
    ASSERT_TRUE(transform("projection", "local window", left));
    set_on_scene(TC_Set_Handedness, "right");
    ASSERT_TRUE(transform("projection", "local window", right));
    EXPECT_GT(left[0], 0.0f);
    // Exact equality is meant: mirroring changes only the sign of the x scale, so no rounding is
    // allowed for.
    EXPECT_EQ(right[0], -left[0]);
    EXPECT_EQ(right[5], left[5]) << "y is not mirrored";
    std::array<float, 3> out{};
    // The point that reached pixel 199 under "left" now lands on the opposite edge: 99.5 x (1 - 1)
    // = 0.
    ASSERT_TRUE(point("world", {1, 0, 0}, "outer pixels", out));
    expect_near(out, 0.0f, 99.5f, 0.0f);
}

TEST_F(CoordinatesTest, TheFieldKeepsItsAspectInAWideWindow)
{
    // A 300 x 200 window: rw = (2 / 2) x (200 / 300) x (40 / 40) = 2/3 is
    // below the camera's aspect 1, so x is scaled by 2/3 and y not.
    query_test_driver::figures.outer_width = 300;
    // The right edge has to follow the outer width, or the local window would stay 200 pixels wide
    // and keep aspect 1.
    query_test_driver::figures.right = 299;
    Matrix m;
    ASSERT_TRUE(transform("projection", "local window", m));
    EXPECT_FLOAT_EQ(m[0], 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(m[5], 1.0f);
    TC_Open_Segment("/view/scene");
    TC_Set_Camera_Projection("stretched");
    TC_Close_Segment();
    ASSERT_TRUE(transform("projection", "local window", m));
    EXPECT_FLOAT_EQ(m[0], 1.0f) << "a stretched camera fills the window";
}

TEST_F(CoordinatesTest, LocalAndOuterPixelsDifferByTheWindowCorner)
{
    // Local window: x 50 .. 149, y 20 .. 119 (counted up) in 200 x 200.
    query_test_driver::figures.left = 50;
    query_test_driver::figures.right = 149;
    query_test_driver::figures.bottom = 20;
    query_test_driver::figures.top = 119;
    std::array<float, 3> out{};
    ASSERT_TRUE(point("local pixels", {0, 0, 0}, "outer pixels", out));
    expect_near(out, 50.0f, 80.0f, 0.0f);  // the top left corner: y = 199 - 119
    // Taking off the corner (50, 80) gives (99, 99), the last pixel of a local window 100 pixels
    // on each side.
    ASSERT_TRUE(point("outer pixels", {149, 179, 0}, "local pixels", out));
    expect_near(out, 99.0f, 99.0f, 0.0f);
    ASSERT_TRUE(point("local window", {-1, 1, 0}, "local pixels", out));
    expect_near(out, 0.0f, 0.0f, 0.0f);
    // The bottom right corner of the local window is outer column 149 and row 20 counted up, the
    // two figures in the expected values below.
    ASSERT_TRUE(point("local window", {1, -1, 0}, "outer window", out));
    // x: 2 x 149 / 199 - 1; y: 2 x 20 / 199 - 1.
    expect_near(out, 2.0f * 149 / 199 - 1, 2.0f * 20 / 199 - 1, 0.0f);
    ASSERT_TRUE(point("outer window", {0, 0, 0}, "local pixels", out));
    expect_near(out, 49.5f, 19.5f, 0.0f);  // outer centre (99.5, 99.5) less (50, 80)
}

TEST_F(CoordinatesTest, ADisplayOnePixelWideHasNoWindowSystems)
{
    // Pixel conversions scale by the width less one, which is 0 here and cannot be inverted. The
    // right edge moves to 0 with it, so that the window stays inside the display.
    query_test_driver::figures.outer_width = 1;
    query_test_driver::figures.right = 0;
    Matrix m;
    for (const char *system : {"local window", "local pixels", "outer window", "outer pixels"})
        EXPECT_FALSE(transform("world", system, m)) << system;
    // Going back to the default figures first makes the missing answer the only reason for the
    // refusal below.
    query_test_driver::figures = {};
    query_test_driver::figures.answer_window = false;
    EXPECT_FALSE(transform("world", "outer window", m)) << "a display that does not answer";
}

TEST_F(CoordinatesTest, DegenerateWindowsAndRangesAnswerFalse)
{
    // Each row spoils one thing and leaves the rest at its default, so a refusal can be traced to
    // that row's name.
    struct row {
        const char *name;
        const char *options;  // rendering options on the scene, or null
        query_test_driver::tt_figures figures;
    };
    // The helper starts from default figures and applies one change, which lets a row state only
    // what is degenerate. It is generic because every lambda passed to it has its own type.
    auto figures = [](auto change) {
        query_test_driver::tt_figures f;
        change(f);
        return f;
    };
    const row rows[] = {
        {"screen range of no width", "screen range=(0.5,0.5,-1,1)", {}},
        {"screen range of no height", "screen range=(-1,1,0.25,0.25)", {}},
        {"size figure sx of 0", nullptr, figures([](auto &f) { f.size_x = 0; })},
        {"size figure sy of 0", nullptr, figures([](auto &f) { f.size_y = 0; })},
        {"local window one pixel wide", nullptr, figures([](auto &f) { f.left = f.right = 50; })},
    };
    for (const row &r : rows) {
        TC_Open_Segment("/view/scene");
        // Without this, the screen range of an earlier row would still be set and would refuse the
        // later rows for the wrong reason.
        TC_UnSet_Rendering_Options();
        if (r.options)
            TC_Set_Rendering_Options(r.options);
        TC_Close_Segment();
        // The figures are replaced as a whole, so nothing of the previous row's change remains.
        query_test_driver::figures = r.figures;
        Matrix m;
        for (const char *system : {"local window", "outer window", "outer pixels"}) {
            EXPECT_FALSE(transform("world", system, m)) << r.name << ", to " << system;
            // The reverse direction needs the inverse of the same degenerate step, so it has to be
            // refused as well.
            EXPECT_FALSE(transform(system, "world", m)) << r.name << ", from " << system;
        }
        // Under a real driver the window is read for every system: its
        // aspect resolves the mask transforms.
        EXPECT_FALSE(transform("world", "viewpoint", m)) << r.name;
    }
}

TEST_F(CoordinatesTest, ALocalWindowOnePixelHighHasNoPixels)
{
    // With top equal to bottom the height less one is 0, so local pixel rows have no scale. "outer
    // window" still answers here, whereas a local window one pixel wide is refused for every
    // system in the test above.
    query_test_driver::figures.bottom = query_test_driver::figures.top = 30;
    Matrix m;
    EXPECT_TRUE(transform("world", "outer window", m));
    EXPECT_FALSE(transform("world", "local pixels", m));
    EXPECT_FALSE(transform("local pixels", "outer pixels", m));
}

TEST_F(CoordinatesTest, ObjectToWorldNeedsNoDisplayButThePathFormDoes)
{
    // This segment lies outside "/view", so no display is found above it.
    const TC_Key lone = TC_KOpen_Segment("/lone");
    TC_Translate_Object(1, 2, 3);
    TC_Close_Segment();
    Matrix m;
    ASSERT_TRUE(transform("object", "world", m, "/lone"));
    EXPECT_EQ(m[12], 1.0f);
    EXPECT_EQ(m[13], 2.0f);
    EXPECT_EQ(m[14], 3.0f);
    // The driver's list of window requests shows that the conversion by name went through without
    // a window, not merely that it succeeded.
    EXPECT_TRUE(query_test_driver::window_requests.empty()) << "no display was asked";
    // The same conversion by key path is refused, since that form looks for a display on the path
    // even when the two systems do not need one.
    EXPECT_EQ(TC_Compute_Transform_By_Path(1, &lone, "object", "world", m.data()), 0);
    EXPECT_FALSE(transform("object", "local window", m, "/lone")) << "no display for window systems";
    EXPECT_FALSE(transform("object", "world", m, "/missing"));
}

TEST_F(CoordinatesTest, KeyPathsReachTheDisplayAlongThePath)
{
    // Key paths run from the innermost segment outwards, so the scene comes before the view that
    // contains it.
    const TC_Key path[2] = {scene_key_, view_key_};
    Matrix by_name, by_path;
    ASSERT_TRUE(transform("object", "outer pixels", by_name));
    ASSERT_EQ(TC_Compute_Transform_By_Path(2, path, "object", "outer pixels", by_path.data()), -1);
    // Both forms must give identical floats, not merely close ones.
    EXPECT_EQ(by_path, by_name);
    ASSERT_FALSE(query_test_driver::window_requests.empty());
    EXPECT_EQ(query_test_driver::window_requests.back(), 2) << "the display is handed the path";
    std::array<float, 3> out{};
    const float origin[3] = {0, 0, 0};
    ASSERT_EQ(TC_Compute_Coordinates_By_Path(2, path, "world", origin, "outer pixels", out.data()), -1);
    expect_near(out, 99.5f, 99.5f, 0.0f);
    // Even systems below the window need the path's display.
    ASSERT_EQ(TC_Compute_Transform_By_Path(2, path, "object", "world", by_path.data()), -1);
}

TEST_F(CoordinatesTest, KeyCountsOfZeroOrBelowAnswerFalse)
{
    // The path itself is valid, so the count alone causes the refusals in the loop.
    const TC_Key path[2] = {scene_key_, view_key_};
    Matrix m;
    for (int32_t count : {0, -1, -100}) {
        // Equal systems do not rescue a bad count: it is checked before the identity shortcut that
        // the form by name takes.
        EXPECT_EQ(TC_Compute_Transform_By_Path(count, path, "world", "world", m.data()), 0) << count;
        EXPECT_EQ(TC_Compute_Transform_By_Path(count, path, "world", "outer pixels", m.data()), 0) << count;
        const float p[3] = {0, 0, 0};
        float out[3];
        EXPECT_EQ(TC_Compute_Coordinates_By_Path(count, path, "world", p, "world", out), 0) << count;
    }
    EXPECT_EQ(TC_Compute_Transform_By_Path(2, nullptr, "world", "world", m.data()), 0);
}

TEST_F(CoordinatesTest, PathsOfMoreThanSixtyFourKeys)
{
    // 70 nested segments below the scene, each moved by (1, 0, 0).
    std::vector<TC_Key> keys;
    TC_Open_Segment("/view/scene");
    for (int i = 0; i < 70; ++i) {
        // Each segment is opened while the one before is still open, so the single name "n" nests
        // 70 deep. The keys are collected from the outermost to the innermost.
        keys.push_back(TC_KOpen_Segment("n"));
        TC_Translate_Object(1, 0, 0);
    }
    std::string pathname = "/view/scene";
    for (int i = 0; i < 70; ++i) {
        // One close for each nested open; the close after the loop is for the scene itself.
        TC_Close_Segment();
        pathname += "/n";
    }
    TC_Close_Segment();
    // Reversing the keys puts the innermost first, as a path requires. Scene and view follow,
    // which makes 72 keys.
    std::vector<TC_Key> path(keys.rbegin(), keys.rend());
    path.push_back(scene_key_);
    path.push_back(view_key_);
    Matrix by_path, by_name;
    ASSERT_EQ(TC_Compute_Transform_By_Path(static_cast<int32_t>(path.size()), path.data(), "object", "world",
                                           by_path.data()),
              -1);
    ASSERT_TRUE(transform("object", "world", by_name, pathname.c_str()));
    EXPECT_EQ(by_path, by_name);
    // The 70 moves of 1 along x add up to 70, so a path cut short at 64 keys would show as a
    // smaller number.
    EXPECT_FLOAT_EQ(by_path[12], 70.0f);
}

TEST_F(CoordinatesTest, InFullThreadingTheWindowIsAskedUnderTheSharedSide)
{
    TC_Update_Display();  // the display is brought up to date before the mode changes
    // The mode is global, so it is saved here and put back before the first expectation. Between
    // the two, results are only stored: an ASSERT that failed there would return and leave full
    // threading on for later tests.
    const auto previous = _TOLVAR->threading_mode;
    _TOLVAR->threading_mode = THREADING_FULL;
    std::vector<bool> reading;
    query_test_driver::observer = [&](tt_driver *, int32_t) {
        // This runs inside the window request, so it records whether the calling thread holds the
        // shared side of the database lock at that moment.
        reading.push_back(thread_reads_database(_TOLVAR->database_lock));
    };
    std::array<float, 3> out{};
    const bool converted = point("world", {1, 0, 0}, "outer pixels", out);
    const TC_Key path[2] = {scene_key_, view_key_};
    Matrix m;
    const bool by_path = TC_Compute_Transform_By_Path(2, path, "world", "outer pixels", m.data()) == -1;
    // Sampled while full threading is still on, to show that the conversions gave the shared side
    // back when they returned.
    const bool held_after = thread_reads_database(_TOLVAR->database_lock);
    _TOLVAR->threading_mode = previous;
    EXPECT_TRUE(converted);
    expect_near(out, 199.0f, 99.5f, 0.0f);
    EXPECT_TRUE(by_path);
    // One entry for each conversion: the window is asked once by name and once by path, both times
    // under the lock. The extra parentheses keep the comma in the braces from splitting the
    // macro's arguments.
    EXPECT_EQ(reading, (std::vector<bool>{true, true}));
    EXPECT_FALSE(held_after);
}

} // namespace
