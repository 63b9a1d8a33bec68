// The OpenGL driver's vertex markers in a 128 x 128 image target: which
// symbols and sizes GL points serve (the rest goes to the standard
// action), the point size sent, single-colour sets, markers sized in world
// units under a perspective camera (behind the eye, far away, a camera
// whose position and target meet), and the nearest depth of a bound.
#include "opengl_image_fixture.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "attributes/glyph_definitions.h"
#include "attributes/size_units.h"
#include "database/encodings.h"
#include "draw/statistics_overlay.h"
#include "geometry/draw_sets.h"
#include "geometry/polyhedron_cache.h"
#include "attributes/attribute_words.h"
#include "runtime/memory_pool.h"
#include "gl_call_recorder.h"
#include "opengl/opengl_options.h"
#include "opengl/opengl_vertex_markers.h"
#include "update/net_rendition.h"

namespace gltest {
namespace {

// Gives the text of a recorded GL call with one whole-number argument, for glrec::count and
// glrec::find to look up: GL_POINTS is 0, so call("glBegin", GL_POINTS) is "glBegin 0".
std::string call(const char *name, long long a) { return std::string(name) + " " + std::to_string(a); }

// Runs of the standard polymarker action. SetUp zeroes it, and tests that draw in a loop zero it
// again before each draw.
int g_standard_markers = 0;
// The action that counting_standard stands in for, kept from SetUp until TearDown puts it back.
void (*g_real_standard)(tt_net_rendition *, tt_polymarker *) = nullptr;
// Counts the call and passes it on, so a set handed to the standard action is still drawn.
void counting_standard(tt_net_rendition *r, tt_polymarker *m)
{
    ++g_standard_markers;
    g_real_standard(r, m);
}

// Calls made through the point-parameter entry, counted only after count_attenuation has put the
// counting function in place.
int g_attenuations = 0;
// Null when the card offers no such entry; counting_point_parameter then counts without calling
// anything.
void (*g_real_point_parameter)(GLenum, const GLfloat *) = nullptr;
void counting_point_parameter(GLenum name, const GLfloat *values)
{
    ++g_attenuations;
    if (g_real_point_parameter)
        g_real_point_parameter(name, values);
}

/* The first glPointSize sent, or -1. */
float first_point_size()
{
    // "glPointSize " with its space is 12 characters long, so substr(12) leaves just the number.
    const std::vector<std::string> sizes = glrec::matching("glPointSize ");
    return sizes.empty() ? -1.0f : std::stof(sizes.front().substr(12));
}

/* Three markers along x, at depths `z`. */
struct marker_set {
    std::vector<float> points;
    std::vector<float> colors;
    tt_polymarker set{};

    // Without `z` the markers all lie at depth 0. `set` points into this object's own vectors, so
    // a marker_set is used where it was built: the set in a copy would still point at the first
    // one's points.
    explicit marker_set(const float z[3] = nullptr)
    {
        for (int i = 0; i < 3; ++i) {
            // The x positions come out as -0.5, 0 and 0.5.
            points.insert(points.end(), {-0.5f + 0.5f * static_cast<float>(i), 0.0f, z ? z[i] : 0.0f});
            // Blue for each marker, but `set.colors` stays null until a test points it here;
            // before that the set carries no colours of its own.
            colors.insert(colors.end(), {0.0f, 0.0f, 1.0f});
        }
        set.points = points.data();
        set.point_count = 3;
        set.vertex_count = 3;
        set.reference_count = 1;
    }
};

// Fixture that puts a counting function in front of the standard polymarker action, so a test can
// tell whether the driver drew a set with GL points or handed it on. Tests call start(), describe
// the marker with markers(), draw between glrec::start() and glrec::stop(), and look at the
// recorded calls. The glyph, and the camera's saved bytes, belong to the fixture, so TearDown has
// to undo both before the displays go.
class OpenGLVertexMarkersTest : public OpenGLImageTest {
protected:
    void SetUp() override
    {
        OpenGLImageTest::SetUp();
        g_standard_markers = 0;
        g_attenuations = 0;
        // set_standard_action answers the action it replaces, which counting_standard needs before
        // the first marker is drawn.
        g_real_standard = set_standard_action(&tt_driver_actions::draw_3d_polymarker, &counting_standard);
        glyph_.reference_count = 1000;  // held by the test, never freed through the part
    }
    void TearDown() override
    {
        glrec::stop();
        set_standard_action(&tt_driver_actions::draw_3d_polymarker, g_real_standard);
        // The vertex part points at glyph_, a member of this test, so the pointer is taken out
        // before the base class tears the displays down.
        for (image_display &d : displays())
            if (d.rendition && d.rendition->vertex)
                d.rendition->vertex->glyph = nullptr;
        // Set only when plain_view changed a camera. The whole struct is put back while the
        // display that uses it still exists.
        if (camera_) {
            std::memcpy(static_cast<void *>(camera_), &saved_camera_, sizeof saved_camera_);
            camera_ = nullptr;
        }
        OpenGLImageTest::TearDown();
    }

    std::deque<image_display> &displays() { return displays_; }

    // Opens a 128 x 128 display, begins drawing and views the whole scene. The test calls finish()
    // itself, before it counts any pixels.
    image_display &start()
    {
        image_display &d = open(128, 128);
        d.begin();
        d.view_whole();
        return d;
    }

    /* The vertex-marker part: `symbol` at `size` in `units`, red. */
    void markers(image_display &d, const char *symbol, float size, uint8_t units = SIZE_UNIT_NONE)
    {
        // The glyph's name points into symbol_ rather than holding a copy, so the text must
        // outlive the draw; a temporary string here would not.
        symbol_ = symbol;
        glyph_.name.text = symbol_.data();
        glyph_.name.length = static_cast<int32_t>(symbol_.size());
        // The modify call may answer another rendition, so its result is stored before the part is
        // reached through it.
        d.rendition = modify_vertex_rendition(d.rendition);
        tt_marker_rendition *part = d.rendition->vertex;
        part->glyph = &glyph_;
        part->size = size;
        part->size_units = units;
        part->color = kDeviceRed;
        part->serial = next_rendition_serial(d.display);
    }

    /* The rendition's camera, made a perspective camera at distance
     * `distance` whose view matrix is the identity (depth is object z);
     * put back at tear-down. */
    tt_camera *plain_view(image_display &d, float distance)
    {
        tt_camera *camera = d.rendition->transform->camera;
        // No camera gives null, which callers catch with ASSERT_NE before they draw.
        if (!camera)
            return nullptr;
        camera_ = camera;
        // Call this once per test: a second call would save the already changed camera over the
        // first copy, and TearDown would put that back.
        std::memcpy(&saved_camera_, static_cast<const void *>(camera), sizeof saved_camera_);
        camera->projection = PROJECTION_PERSPECTIVE;
        camera->distance = distance;
        // Marks the matrices as valid, to go with the view matrix written by hand below.
        camera->matrices_valid = 1;
        std::memset(camera->view.elements, 0, sizeof camera->view.elements);
        // Elements 0, 5, 10 and 15 are the diagonal of the 4 x 4 matrix.
        for (int k = 0; k < 4; ++k)
            camera->view.elements[5 * k] = 1.0f;
        return camera;
    }

    /* GL's point attenuation, counted (present or not on the card). */
    static void count_attenuation(image_display &d)
    {
        // The card's own entry is saved before it is replaced, and may be null. The capability is
        // then switched on regardless, so the driver's choice does not depend on the card running
        // the test. Call it after start(), as it needs the display's GL state.
        g_real_point_parameter = reinterpret_cast<void (*)(GLenum, const GLfloat *)>(d.gl->caps.point_parameter_fv);
        d.gl->caps.point_parameters = 1;
        d.gl->caps.point_parameter_fv = reinterpret_cast<tt_gl_proc>(&counting_point_parameter);
    }

    std::string symbol_;
    tt_glyph glyph_{};
    tt_camera *camera_ = nullptr;
    // Holds meaningful bytes only while camera_ is not null.
    tt_camera saved_camera_;
};

// Draws each symbol once and tells the two paths apart by the standard action's counter; the GL
// calls are checked only for the cases points serve.
TEST_F(OpenGLVertexMarkersTest, SymbolsAndSizesThatPointsShowAndTheSizeSent)
{
    struct symbol_case {
        const char *symbol;
        float size;
        int32_t options;    // display options word bits added
        bool points;        // drawn as GL points (else the standard action)
        float point_size;   // the size sent
    };
    // A size of 2 is sent as 2 x 1.414 = 2.828, and a round point takes the factor twice, giving
    // about 4. At 0.3 the product is 0.424, which is raised to one pixel; at that size even "+" is
    // drawn as a point, while at 2 it goes to the standard action.
    const symbol_case cases[] = {
        {"[*]", 2.0f, 0, true, 2.0f * 1.414f},
        {".", 2.0f, 0, true, 2.0f * 1.414f},
        {"+", 2.0f, 0, false, 0.0f},
        {"@", 2.0f, 0, false, 0.0f},
        {"(*)", 2.0f, 0, false, 0.0f},
        {"@", 2.0f, OPENGL_OPTION_ROUND_POINTS, true, 2.0f * 1.414f * 1.414f},
        {"(*)", 2.0f, OPENGL_OPTION_ROUND_POINTS, true, 2.0f * 1.414f * 1.414f},
        {"+", 0.3f, 0, true, 1.0f},
        {"[*]", 0.3f, 0, true, 1.0f},
    };
    image_display &d = start();
    ASSERT_EQ(d.actions().draw_3d_polymarker, &draw_opengl_polymarker);
    // Kept so that each case adds its bits to the original word and not to those of the case
    // before.
    const int32_t options = d.display->options.first_debug_word;
    for (const symbol_case &c : cases) {
        SCOPED_TRACE(std::string(c.symbol) + " at " + std::to_string(c.size));
        d.display->options.first_debug_word = options | c.options;
        markers(d, c.symbol, c.size);
        marker_set set;
        g_standard_markers = 0;
        glrec::start();
        d.actions().draw_3d_polymarker(d.rendition, &set.set);
        glrec::stop();
        EXPECT_EQ(g_standard_markers, c.points ? 0 : 1);
        if (c.points) {
            EXPECT_NEAR(first_point_size(), c.point_size, 1e-3);
            EXPECT_EQ(glrec::count(call("glBegin", GL_POINTS)), 1);
            EXPECT_EQ(glrec::count("glVertex3fv"), 3);
            // Only the round-point cases add option bits, so a nonzero word also means smoothing
            // is expected: enabled once for the draw and disabled once after it.
            const bool circular = c.options != 0;
            EXPECT_EQ(glrec::count(call("glEnable", GL_POINT_SMOOTH)), circular ? 1 : 0);
            EXPECT_EQ(glrec::count(call("glDisable", GL_POINT_SMOOTH)), circular ? 1 : 0);
            // The last size sent must be 1, so that the markers' size does not carry over to
            // points drawn later.
            EXPECT_EQ(glrec::matching("glPointSize ").back(), "glPointSize 1");
        }
    }
    d.display->options.first_debug_word = options;
    d.finish();
}

TEST_F(OpenGLVertexMarkersTest, ASingleColourSetSendsOneColourAndNoPerMarkerColours)
{
    image_display &d = start();
    markers(d, "[*]", 2.0f);
    // Both passes use the same three blue colours; only the flag differs, giving one glColor3fv
    // ahead of glBegin or one for each of the three markers.
    for (const bool single : {true, false}) {
        SCOPED_TRACE(single ? "single colour" : "per-marker colours");
        marker_set set;
        set.set.colors = set.colors.data();
        set.set.single_color = single ? 1 : 0;
        glrec::start();
        d.actions().draw_3d_polymarker(d.rendition, &set.set);
        glrec::stop();
        EXPECT_EQ(glrec::count("glColor3fv"), single ? 1 : 3);
        if (single) {
            EXPECT_LT(glrec::find("glColor3fv"), glrec::find(call("glBegin", GL_POINTS)));
        }
    }
    d.finish();
    // The part's colour is red and the set's are blue, so blue pixels without any red show that
    // the set's colours win in both passes.
    EXPECT_GT(d.count_of(kBlue), 0);
    EXPECT_EQ(d.count_of(kRed), 0);
}

/* Lighting done in software (and not by the driver) leaves the markers to
 * the standard action; lit by GL, GL draws them and turns a normal facing
 * away from the eye when the polygon handedness is not known. */
TEST_F(OpenGLVertexMarkersTest, LightsInSoftwareGoToTheStandardActionAndGLLitNormalsFaceTheEye)
{
    image_display &d = start();
    markers(d, "[*]", 2.0f);
    d.rendition = modify_options_rendition(d.rendition);
    d.rendition->options->visible_and_selectable |= VISIBLE_MARKER_LIGHTS;
    d.rendition = modify_vertex_rendition(d.rendition);
    tt_marker_rendition *part = d.rendition->vertex;
    part->lights = new_light_list(d.display);
    auto *light = static_cast<tt_light_entry *>(pool_alloc_zeroed(sizeof(tt_light_entry)));
    light->kind = LIGHT_DISTANT;
    light->color[0] = light->color[1] = light->color[2] = 1.0f;
    light->direction[2] = -1.0f;
    part->lights->entries = light;
    part->serial = next_rendition_serial(d.display);
    const float *eye = d.rendition->transform->camera->position;
    const float length = std::sqrt(eye[0] * eye[0] + eye[1] * eye[1] + eye[2] * eye[2]);
    // The normals below are divided by this length, so an eye at the origin would make them
    // useless.
    ASSERT_GT(length, 0.0f);
    struct row {
        uint32_t flags;
        bool standard;
    };
    // Only software lighting on its own goes to the standard action; with the hardware flag also
    // set, the driver keeps the markers.
    const row rows[] = {{0, false}, {TRANSFORM_HARDWARE_LIGHTING, false},
                        {TRANSFORM_HARDWARE_LIGHTING | TRANSFORM_SOFTWARE_LIGHTING, false},
                        {TRANSFORM_SOFTWARE_LIGHTING, true}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.flags);
        d.rendition = modify_transform_rendition(d.rendition);
        // Both lighting bits are cleared first, because the rendition still carries those of the
        // row before.
        d.rendition->transform->flags =
            (d.rendition->transform->flags & ~(TRANSFORM_HARDWARE_LIGHTING | TRANSFORM_SOFTWARE_LIGHTING)) | r.flags;
        // With the handedness known the normals need not be turned, so the bit is cleared for the
        // check further down.
        d.rendition->transform->heuristics &= ~HEURISTIC_HANDEDNESS;
        d.rendition->transform->serial = next_rendition_serial(d.display);
        // Every marker's normal points straight away from the eye.
        marker_set set;
        std::vector<float> normals;
        for (int i = 0; i < 3; ++i)
            normals.insert(normals.end(), {-eye[0] / length, -eye[1] / length, -eye[2] / length});
        set.set.normals = normals.data();
        g_standard_markers = 0;
        glrec::start();
        d.actions().draw_3d_polymarker(d.rendition, &set.set);
        glrec::stop();
        EXPECT_EQ(g_standard_markers, r.standard ? 1 : 0);
        // Normals are checked only for the row with hardware lighting alone; the other rows check
        // just which path drew the set.
        if (r.flags == TRANSFORM_HARDWARE_LIGHTING) {
            // GL lights them: each normal is sent turned towards the eye.
            EXPECT_EQ(glrec::count("glNormal3fv"), 0);
            // The space after the name keeps glNormal3fv calls out of the match.
            const std::vector<std::string> sent = glrec::matching("glNormal3f ");
            ASSERT_EQ(sent.size(), 3u);
            for (const std::string &text : sent) {
                float n[3];
                ASSERT_EQ(std::sscanf(text.c_str(), "glNormal3f %f %f %f", &n[0], &n[1], &n[2]), 3);
                // For a unit normal the dot product with the eye is `length` when it points
                // straight at the eye and -length as given in the set. Above 0.9 x length means
                // turned to within about 26 degrees of the eye.
                EXPECT_GT(n[0] * eye[0] + n[1] * eye[1] + n[2] * eye[2], 0.9f * length);
            }
        }
    }
    d.finish();
}

TEST_F(OpenGLVertexMarkersTest, AWorldSizedMarkerBehindTheEyeIsNotDrawn)
{
    image_display &d = start();
    ASSERT_NE(plain_view(d, 5.0f), nullptr);
    // Without GL's attenuation the driver has to work out a size for each marker, which is the
    // path under test.
    d.gl->caps.point_parameters = 0;  // each marker sized on its own
    markers(d, ".", 0.1f, SIZE_UNIT_WORLD);
    // With the eye at depth -5, the marker at -10 lies behind it. Its divisor would be -10 / 5 + 1
    // = -1, which gives no usable size.
    const float z[3] = {0.0f, -10.0f, 2.0f};  // the eye is 5 in front of depth 0
    marker_set set(z);
    const int32_t before = d.display->statistics[STATISTIC_3D_DOTS];
    glrec::start();
    d.actions().draw_3d_polymarker(d.rendition, &set.set);
    glrec::stop();
    EXPECT_EQ(g_standard_markers, 0);
    // GL does not accept glPointSize between glBegin and glEnd, so each marker drawn has a pair of
    // its own: two for the two in front of the eye.
    EXPECT_EQ(glrec::count(call("glBegin", GL_POINTS)), 2);
    EXPECT_EQ(glrec::count("glVertex3fv"), 2);
    // The statistic counts the markers in the set, including the one that was not drawn.
    EXPECT_EQ(d.display->statistics[STATISTIC_3D_DOTS] - before, 3);
    // The base size, then one size per marker drawn: the one at depth 0
    // keeps the base, the farther one is size / (z / c + 1).
    const std::vector<std::string> sizes = glrec::matching("glPointSize ");
    ASSERT_GE(sizes.size(), 3u);
    const float base = std::stof(sizes[0].substr(12));
    EXPECT_EQ(std::stof(sizes[1].substr(12)), base);
    // At depth 2 the divisor is 2 / 5 + 1 = 1.4, and the result is held to at least one pixel.
    EXPECT_NEAR(std::stof(sizes[2].substr(12)), std::max(base / (2.0f / 5.0f + 1.0f), 1.0f), 1e-3);
    d.finish();
}

TEST_F(OpenGLVertexMarkersTest, AModelFarAwayIsOnePixelPointsWithoutAttenuation)
{
    image_display &d = start();
    ASSERT_NE(plain_view(d, 5.0f), nullptr);
    count_attenuation(d);
    markers(d, ".", 0.1f, SIZE_UNIT_WORLD);
    // At distance 5 the nearest of these is shrunk by 1000 / 5 + 1 = 201, so one pixel serves for
    // all three.
    const float z[3] = {1000.0f, 1000.0f, 1001.0f};
    marker_set set(z);
    tt_bounding box{};
    box.form = BOUNDING_CUBOID;
    const float minimum[3] = {-0.5f, 0.0f, 1000.0f}, maximum[3] = {0.5f, 0.0f, 1001.0f};
    std::memcpy(box.cuboid.min, minimum, sizeof minimum);
    std::memcpy(box.cuboid.max, maximum, sizeof maximum);
    // The bounding box hangs on the set's cache and holds all three markers; its nearest depth,
    // 1000, tells that the whole set is far away.
    set.set.cache = new_polyhedron_cache(nullptr);
    set.set.cache->bounding = &box;
    glrec::start();
    d.actions().draw_3d_polymarker(d.rendition, &set.set);
    glrec::stop();
    // The box is a local variable, so it is taken off the cache before the cache is freed.
    set.set.cache->bounding = nullptr;
    free_polyhedron_cache(set.set.cache);
    EXPECT_EQ(g_standard_markers, 0);
    EXPECT_EQ(g_attenuations, 0);
    EXPECT_EQ(first_point_size(), 1.0f);
    EXPECT_EQ(glrec::count(call("glBegin", GL_POINTS)), 1);
    EXPECT_EQ(glrec::count("glVertex3fv"), 3);

    // Near by, the same markers are attenuated by GL and set back after.
    const float near_z[3] = {0.0f, 0.0f, 0.0f};
    // This set has no cache and so no bounding box, and its markers lie at depth 0, where they
    // keep their full size.
    marker_set close(near_z);
    glrec::start();
    d.actions().draw_3d_polymarker(d.rendition, &close.set);
    glrec::stop();
    // One call sets the attenuation for the draw and the other puts it back.
    EXPECT_EQ(g_attenuations, 2);
    EXPECT_GT(first_point_size(), 1.0f);
    d.finish();
}

// With a distance of 0 the term z / c + 1 cannot be worked out: at depth 0 it is 0 / 0, not a
// number. The set must then be drawn in a single glBegin with one finite size of at least a pixel,
// and without attenuation even though it is on offer.
TEST_F(OpenGLVertexMarkersTest, ACameraWhosePositionMeetsItsTargetGivesFixedSizePoints)
{
    image_display &d = start();
    ASSERT_NE(plain_view(d, 0.0f), nullptr);
    count_attenuation(d);
    markers(d, ".", 0.1f, SIZE_UNIT_WORLD);
    marker_set set;
    glrec::start();
    d.actions().draw_3d_polymarker(d.rendition, &set.set);
    glrec::stop();
    EXPECT_EQ(g_standard_markers, 0);
    EXPECT_EQ(g_attenuations, 0);
    EXPECT_EQ(glrec::count(call("glBegin", GL_POINTS)), 1);
    EXPECT_EQ(glrec::count("glVertex3fv"), 3);
    const float size = first_point_size();
    EXPECT_TRUE(std::isfinite(size));
    EXPECT_GE(size, 1.0f);
    d.finish();
}

// Needs no display, as the function works on a box and a matrix alone.
TEST(OpenGLNearestBoundingDepth, TheNearestCornerAtAnyDepthUnderTheDepthColumn)
{
    struct depth_case {
        const char *name;
        float minimum_z, maximum_z, shift;
        float expected;
    };
    // The nearest depth is the smallest: 2 moved by 5 gives 7, and -40 is nearer than -30. The box
    // at 200000 would catch a search that starts from too small a "farthest" value.
    const depth_case cases[] = {
        {"near", 2.0f, 3.0f, 0.0f, 2.0f},
        {"shifted", 2.0f, 3.0f, 5.0f, 7.0f},
        {"far beyond a hundred thousand", 200000.0f, 200010.0f, 0.0f, 200000.0f},
        {"negative", -40.0f, -30.0f, 0.0f, -40.0f},
    };
    for (const depth_case &c : cases) {
        SCOPED_TRACE(c.name);
        tt_bounding box{};
        box.form = BOUNDING_CUBOID;
        const float minimum[3] = {-1.0f, -1.0f, c.minimum_z}, maximum[3] = {1.0f, 1.0f, c.maximum_z};
        std::memcpy(box.cuboid.min, minimum, sizeof minimum);
        std::memcpy(box.cuboid.max, maximum, sizeof maximum);
        // The shift is element 14, the depth part of the translation, so every corner's depth
        // becomes z + shift.
        float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, c.shift, 1};
        EXPECT_EQ(nearest_bounding_depth(&box, matrix), c.expected);
    }
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Without a box, or with a bound that is not a cuboid, the answer is -1.
    EXPECT_EQ(nearest_bounding_depth(nullptr, identity), -1.0f);
    tt_bounding sphere{};
    sphere.form = BOUNDING_SPHERE;
    EXPECT_EQ(nearest_bounding_depth(&sphere, identity), -1.0f);
}

TEST(OpenGLMarkerSymbols, OnlyTheFourPointSymbolsParse)
{
    struct symbol_case {
        const char *text;
        int32_t result, style;
    };
    // The whole text must match: "[*" is cut short and "(*)x" has a character too many, so both
    // are refused, as is an empty text.
    const symbol_case cases[] = {{".", 1, MARKER_POINT_PLAIN},    {"@", 1, MARKER_POINT_CIRCULAR},
                                 {"(*)", 1, MARKER_POINT_CIRCULAR}, {"[*]", 1, MARKER_POINT_SQUARE},
                                 {"+", 0, 0},                     {"[*", 0, 0},
                                 {"(*)x", 0, 0},                  {"", 0, 0}};
    for (const symbol_case &c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        tt_counted_text symbol{text.data(), static_cast<int32_t>(text.size())};
        // Starts at 0 for each case, which is also what a refused symbol must leave in it.
        int32_t style = 0;
        EXPECT_EQ(parse_marker_symbol_for_points(&symbol, &style), c.result);
        EXPECT_EQ(style, c.style);
    }
    // A null symbol is refused before the style is written, so a null style does no harm here.
    EXPECT_EQ(parse_marker_symbol_for_points(nullptr, nullptr), 0);
}

} // namespace
} // namespace gltest
