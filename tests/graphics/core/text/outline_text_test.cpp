// Outline text: curve flattening and its bound, glyph outlines of DejaVu
// Sans sorted into faces and holes, bold and italic, the direct-mapped
// outline cache, and strings drawn as device polylines and triangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "database/containers.h"
#include "update/device_projection.h"
#include "database/geometry_words.h"
#include "geometry/shell.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "text/font_matching.h"
#include "text/font_preparation.h"
#include "update/font_table.h"
#include "text/glyph_cache.h"
#include "text/outline_builder.h"
#include "text/outline_catalogue.h"
#include "text/outline_fonts.h"
#include "text/outline_text.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"
#include "font_display_fixture.h"

namespace {

// SetUp hands this directory to the system as its font directory. The fixture's tests load
// DejaVuSans.ttf from there, and font() returns null if that fails.
constexpr const char *DEJAVU = "/usr/share/fonts/truetype/dejavu";

/* ---- flattening, without a face ---- */

TEST(OutlineCurveTest, SegmentCountsGrowWithTheBoxAndStopAtTheBound)
{
    // Each row gives n = 6 x width x height / size, truncated, plus 3 and the bias, then held
    // within 1 to 256. The last row shows the lower end: 6 / 12 truncates to 0, and 0 + 3 - 10 =
    // -7 is raised to 1. The products of the 1e6 and 1e300 rows do not fit an int32_t, and NAN
    // fails every ordered comparison, so the limit has to take effect before any conversion to an
    // integer.
    struct Case {
        double width, height;
        int32_t size, bias, n;
    } cases[] = {
        {10, 10, 12, 0, 53},   // 100 x 6 / 12 = 50, + 3
        {0, 5, 12, 0, 3},      // a flat box: the least count
        {10, 10, 12, 2, 55},   // the bias adds
        {7, 3, 40, 0, 6},      // 21 x 6 / 40 = 3.15 truncated
        {10, 10, 0, 0, 256},   // size 0 counts as 1: 600 + 3, held
        {1e6, 1e6, 12, 0, 256},
        {1e300, 1e300, 12, 0, 256},
        {NAN, 4, 12, 0, 256},
        {1, 1, 12, -10, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(outline_curve_segments(c.width, c.height, c.size, c.bias), c.n)
            << c.width << " x " << c.height << " at " << c.size;
}

TEST(OutlineCurveTest, ADamagedCurveAddsAtMostTheBoundOfPoints)
{
    // Size 12 with room for 16 points, far fewer than the two curves produce, so the buffers also
    // have to grow while a curve is being appended.
    tt_outline_buffers buffers;
    init_outline_buffers(&buffers, 12, 16);
    append_outline_point(&buffers, 0, 0, true);
    // The curve's start is the point already appended, so a conic passes two points here, control
    // and end, and a cubic three. Both boxes are millions of units wide, which pushes each segment
    // count to the bound.
    const double conic[] = {4e6, 4e6, 8e6, 0};
    append_outline_curve(&buffers, 2, conic);
    const double cubic[] = {1e6, 3e6, -2e6, 5e6, 0, 0};
    append_outline_curve(&buffers, 3, cubic);
    // Start, 255 inner points and the end of each piece.
    EXPECT_EQ(buffers.point_count, 1 + 2 * OUTLINE_CURVE_SEGMENTS_MOST);
    close_outline_contour(&buffers);
    // The cubic ends on the start point: the repeated point is dropped.
    EXPECT_EQ(buffers.face_list[0], 2 * OUTLINE_CURVE_SEGMENTS_MOST);
    free_outline_buffers(&buffers);
}

TEST(OutlineCurveTest, InnerPointsLieOnTheBezierCurve)
{
    // Points are stored as three floats each, so the second point starts at points[3] and its y is
    // points[4].
    tt_outline_buffers buffers;
    init_outline_buffers(&buffers, 12, 4);
    int32_t counter = 0;
    const double conic[] = {0, 0, 1, 2, 2, 0};
    // Here the start point is part of the array, and the count of 3 includes both ends of the
    // curve. What gets written is the single inner point at t = 1/2, which leaves the counter at
    // 1.
    outline_bezier_points(&counter, &buffers, 2, 3, conic);
    ASSERT_EQ(counter, 1);
    EXPECT_FLOAT_EQ(buffers.points[0], 1.0f);  // (1/4) 0 + (1/2) 1 + (1/4) 2
    EXPECT_FLOAT_EQ(buffers.points[1], 1.0f);  // (1/2) 2
    const double cubic[] = {0, 0, 0, 3, 3, 3, 3, 0};
    // The counter carries on from the conic's point. A count of 4 adds the inner points at t = 1/3
    // and 2/3, taking it from 1 to 3.
    outline_bezier_points(&counter, &buffers, 3, 4, cubic);
    EXPECT_EQ(counter, 3);
    // t = 1/3: x = 3 (3 t^2 s + t^3) = 3 (2/9 + 1/27) = 7/9 x 1 ... = 0.7777
    EXPECT_NEAR(buffers.points[3], 3.0 * (3.0 * (1.0 / 9) * (2.0 / 3) + 1.0 / 27), 1e-5);
    // The control points' y values are 0, 3, 3, 0, so at t = 1/3 this is 3 (4/9 + 2/9) = 2.
    EXPECT_NEAR(buffers.points[4], 3.0 * (3.0 * (4.0 / 9) * (1.0 / 3) + 3.0 * (2.0 / 3) * (1.0 / 9)), 1e-5);
    // The buffers grew from 4 and kept the first point.
    EXPECT_GE(buffers.capacity, 4);
    EXPECT_FLOAT_EQ(buffers.points[0], 1.0f);
    free_outline_buffers(&buffers);
}

TEST(OutlineCurveTest, FacesAndHolesFollowTheWinding)
{
    // Two squares: a 4 x 4 one turning one way and a 2 x 2 one inside it.
    const float points[] = {0, 0, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0,  // counter-clockwise
                            1, 1, 0, 1, 3, 0, 3, 3, 0, 3, 1, 0,  // clockwise
                            6, 0, 0, 8, 0, 0, 8, 2, 0, 6, 2, 0}; // counter-clockwise
    // The result is twice the enclosed area, signed by the winding: the 4 x 4 square gives 2 x 16
    // = 32, and the 2 x 2 square turning the other way gives -2 x 4 = -8.
    EXPECT_DOUBLE_EQ(outline_loop_area(points, std::vector<int32_t>{0, 1, 2, 3}.data(), 4), 32.0);
    EXPECT_DOUBLE_EQ(outline_loop_area(points, std::vector<int32_t>{4, 5, 6, 7}.data(), 4), -8.0);

    // A face list is a run of loops, each a count followed by that many point indices, where a
    // negative count marks a hole. The second loop comes in marked as a hole although it winds
    // like the first, so its sign has to change. Its count is word 5, after the first count and
    // four indices.
    std::vector<int32_t> same = {4, 0, 1, 2, 3, -4, 8, 9, 10, 11};
    orient_outline_faces(points, same.data(), static_cast<int32_t>(same.size()));
    EXPECT_EQ(same[0], 4);
    EXPECT_EQ(same[5], 4);  // equal winding: a face of its own

    // Opposite winding makes a hole of the face around it, even when the
    // hole comes first; the small square beside it stays a face.
    std::vector<int32_t> holed = {4, 4, 5, 6, 7, -4, 8, 9, 10, 11, -4, 0, 1, 2, 3};
    // The incoming signs are misleading here too: the inner square is marked as a face and the
    // large one as a hole. The result has to follow from the winding and from which loop lies
    // inside which.
    orient_outline_faces(points, holed.data(), static_cast<int32_t>(holed.size()));
    // Faces keep their relative order, the small square before the large one, while the hole moves
    // to directly behind the face that contains it. Code reading the list can therefore attach a
    // hole to the face preceding it.
    EXPECT_EQ(holed, (std::vector<int32_t>{4, 8, 9, 10, 11, 4, 0, 1, 2, 3, -4, 4, 5, 6, 7}));
}

TEST(OutlineTextStyleTest, BoldAndItalicRules)
{
    // The first argument switches bold on and the second is the size in pixels. Size 12 is the
    // last that stays plain, and the strength then rises in whole steps, reaching 2 at 40 and 3 at
    // 64. Without bold the result is 0 even at 40.
    EXPECT_EQ(outline_text_emboldening(1, 12), 0);
    EXPECT_EQ(outline_text_emboldening(1, 13), 1);
    EXPECT_EQ(outline_text_emboldening(1, 40), 2);
    EXPECT_EQ(outline_text_emboldening(1, 64), 3);
    EXPECT_EQ(outline_text_emboldening(0, 40), 0);
    // Italic adds ten degrees to the slant already set instead of replacing it, so a backward
    // slant of -20 becomes -10 and still leans backward.
    EXPECT_EQ(outline_text_slant(0.0f, 1), 10.0f);
    EXPECT_EQ(outline_text_slant(5.0f, 1), 15.0f);
    EXPECT_EQ(outline_text_slant(-20.0f, 1), -10.0f);
    EXPECT_EQ(outline_text_slant(5.0f, 0), 5.0f);
}

/* ---- with DejaVu Sans ---- */

struct recorded_polyline {
    std::vector<tt_dc_point> points;
};
// The recorders are plain functions installed as display actions, so what they collect lives at
// namespace scope and outlasts a single test. SetUp empties it before each one.
std::vector<recorded_polyline> polylines;
std::vector<tt_dc_point> triangles;

void record_polyline(tt_net_rendition *, int32_t count, const tt_dc_point *points)
{
    // The points are copied, so a test can still compare them after the drawing call has returned.
    polylines.push_back({std::vector<tt_dc_point>(points, points + count)});
}

struct recorded_glyph {
    tt_dc_point corners[4];
    // Kept as a pointer and not copied: tests compare addresses to tell whether two letters were
    // served by the same cached bitmap.
    const tt_glyph_bitmap *glyph;
};
std::vector<recorded_glyph> glyph_calls;

void record_glyph(tt_net_rendition *, const tt_dc_point *corners, const tt_glyph_bitmap *glyph)
{
    recorded_glyph call{};
    std::copy(corners, corners + 4, call.corners);
    call.glyph = glyph;
    glyph_calls.push_back(call);
}

// A snapshot of a strip set taken while the draw action runs. The set has its vertex data for the
// length of the call, so count, points and ownership flag are stored by value, and the pointer
// serves to identify the set afterwards.
struct recorded_strips {
    tt_tristrip *set;
    int32_t vertex_count;
    std::vector<float> points;
    bool owns;
};
std::vector<recorded_strips> strip_calls;

void record_strips(tt_net_rendition *, tt_tristrip *set)
{
    strip_calls.push_back({set, set->vertex_count,
                           std::vector<float>(set->points, set->points + 3 * static_cast<size_t>(set->vertex_count)),
                           (set->strip_flags & STRIP_OWNS_VERTEX_DATA) != 0});
}

void record_triangles(tt_net_rendition *, int32_t count, const tt_dc_point *points)
{
    // Separate triangles arrive with a negated point count: -6 means six points, or two triangles.
    // For a positive count ASSERT_LE returns from this function at once, so nothing is appended
    // and the test is marked as failed.
    ASSERT_LE(count, 0);
    triangles.insert(triangles.end(), points, points + (-count));
}

// Fixture with a display whose drawing actions are replaced by the recorders above, and a
// rendition on that display. A test gets a font from font(), changes text or transform attributes
// on rendition_, draws, and then compares the recorded calls with the glyph entry in the font's
// outline cache.
class OutlineTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Outline_Text_Test");
        TC_Define_System_Options((std::string("font directory=(") + DEJAVU + ")").c_str());
        display_ = font_testing::make_font_display(40.0f);
        display_->own_actions.draw_dc_polyline = record_polyline;
        display_->own_actions.draw_dc_polytriangle = record_triangles;
        display_->own_actions.draw_dc_glyph_bitmap = record_glyph;
        display_->own_actions.draw_3d_tristrip = record_strips;
        rendition_ = new_display_rendition(display_);
        // The call returns the rendition to use from here on, so the result has to be stored
        // before its text attributes are written.
        rendition_ = modify_text_rendition(rendition_);
        rendition_->text->width_scale = 1.0f;
        rendition_->text->transforms_mode = TEXT_TRANSFORMS_OFF;
        // The window runs from 0 to 999 in both directions, given as low and high for x, then for
        // y. Tests rely on these limits when they place a glyph outside at x = -500.
        rendition_->transform->pixel_rectangle[0] = 0;
        rendition_->transform->pixel_rectangle[1] = 999;
        rendition_->transform->pixel_rectangle[2] = 0;
        rendition_->transform->pixel_rectangle[3] = 999;
        polylines.clear();
        triangles.clear();
        glyph_calls.clear();
        strip_calls.clear();
    }
    void TearDown() override
    {
        // The rendition was made on the display, so it is released first.
        free_net_rendition(rendition_);
        font_testing::free_font_display(display_);
        TC_Reset_System();
    }
    /* DejaVu Sans loaded for drawing at `size` pixels, raster scale 1. */
    tt_display_font *font(float size)
    {
        const char *name = "DejaVuSans.ttf";
        tt_font_entry *e = lookup_font_entry(name, display_fonts(display_));
        if (!e) {
            tt_font_file entry{};
            entry.file_name = const_cast<char *>(name);
            entry.encoding = ENCODING_UNICODE;
            register_font_name(name, &entry, display_);
            e = lookup_font_entry(name, display_fonts(display_));
        }
        auto *family = reinterpret_cast<tt_font_family *>(e);
        tt_display_font *f =
            make_font_size_variant(family->variants, display_fonts(display_), size, size * OUTLINE_NAME_BODY_RATIO);
        // The prepare call reports success as -1, so any other value counts as a failure.
        if (!f || prepare_font_for_display(display_, f) != -1)
            return nullptr;
        // The tests call the drawing routines directly with this font, so the size and scale they
        // read are filled in here by hand.
        f->current_size = size;
        f->draw_scale = 1.0f;
        return f;
    }
    // loaded_data is untyped. The cast holds for a font that font() has returned, since that one
    // has been prepared from an outline file.
    static tt_outline_font *face(tt_display_font *f) { return static_cast<tt_outline_font *>(f->loaded_data); }
    int32_t index_of(tt_display_font *f, char16_t c) { return outline_char_index(rendition_, f, c); }

    /* The counts of a face list: positive faces and negative holes. */
    static void count_faces(const tt_outline_cache_entry *entry, int32_t *faces, int32_t *holes)
    {
        *faces = *holes = 0;
        // The step is the loop's length plus its count word, with the sign removed so that holes
        // are stepped over correctly. In {4, 0, 1, 2, 3, -4, ...} the walk goes from word 0 to
        // word 5, counting one face and then one hole.
        for (int32_t at = 0; at < entry->face_list_length; at += std::abs(entry->face_list[at]) + 1)
            ++*(entry->face_list[at] > 0 ? faces : holes);
    }
    static float width_of(const tt_outline_cache_entry *entry)
    {
        // The starting values are swapped extremes that the first point replaces. A glyph without
        // points would leave them as they are and give a large negative width, so this suits only
        // glyphs with an outline.
        float left = 1e30f, right = -1e30f;
        for (int32_t i = 0; i < entry->point_count; ++i) {
            left = std::min(left, entry->points[3 * i]);
            right = std::max(right, entry->points[3 * i]);
        }
        return right - left;
    }
    static double triangle_area()
    {
        double area = 0.0;
        for (size_t i = 0; i + 2 < triangles.size(); i += 3) {
            const tt_dc_point &a = triangles[i], &b = triangles[i + 1], &c = triangles[i + 2];
            // Each triangle's area is taken without its sign, so the winding of the triangles does
            // not matter. Overlapping triangles count twice, which makes a faulty triangulation
            // show up as too large a sum.
            area += std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2.0;
        }
        return area;
    }

    tt_display *display_ = nullptr;
    tt_net_rendition *rendition_ = nullptr;
};

TEST_F(OutlineTextTest, GlyphsBecomeFacesWithHolesByWinding)
{
    tt_display_font *f = font(40.0f);
    ASSERT_NE(f, nullptr);
    // The arguments are the emboldening, the face and the pixel size; together the first and last
    // decide whether a cache's contents can be kept.
    tt_outline_cache *cache = ensure_outline_cache(0, face(f), 40);
    ASSERT_NE(cache, nullptr);
    struct Case {
        char16_t character;
        int32_t faces, holes;
    } cases[] = {
        {u'l', 1, 0},  // one contour
        {u'o', 1, 1},  // outer and inner contours of opposite winding
        {u'i', 2, 0},  // stem and dot: two contours of equal winding
        {u'=', 2, 0},
        {u'B', 1, 2},
    };
    for (const Case &c : cases) {
        tt_outline_cache_entry *entry = outline_cache_glyph(face(f), cache, index_of(f, c.character));
        ASSERT_NE(entry, nullptr);
        int32_t faces = 0, holes = 0;
        count_faces(entry, &faces, &holes);
        // The cast makes a failure message show the letter itself, as char16_t is not streamed as
        // a character.
        EXPECT_EQ(faces, c.faces) << static_cast<char>(c.character);
        EXPECT_EQ(holes, c.holes) << static_cast<char>(c.character);
        EXPECT_GT(entry->advance_x, 0.0f);
        // The face list covers every point once.
        EXPECT_EQ(entry->face_list_length, entry->point_count + faces + holes);
    }
    // A space has no outline but an advance.
    tt_outline_cache_entry *space = outline_cache_glyph(face(f), cache, index_of(f, u' '));
    EXPECT_EQ(space->point_count, 0);
    EXPECT_GT(space->advance_x, 0.0f);
}

TEST_F(OutlineTextTest, IndicesOneCycleApartShareAnEntryThatIsRebuiltInTurn)
{
    tt_display_font *f = font(30.0f);
    ASSERT_NE(f, nullptr);
    tt_outline_cache *cache = ensure_outline_cache(0, face(f), 30);
    // The cache has one slot for each remainder of the glyph index divided by 256. Index 3 and
    // index 259 = 256 + 3 both fall into slot 3, so requesting one displaces the other.
    tt_outline_cache_entry *three = outline_cache_glyph(face(f), cache, 3);
    EXPECT_EQ(cache->entries[3], three);
    EXPECT_EQ(three->glyph_index, 3);
    EXPECT_EQ(outline_cache_glyph(face(f), cache, 3), three);  // kept
    tt_outline_cache_entry *other = outline_cache_glyph(face(f), cache, 259);
    EXPECT_EQ(cache->entries[3], other);
    EXPECT_EQ(other->glyph_index, 259);
    // Index 3 has to be built again because 259 took its slot. The test goes by the slot and the
    // newly returned pointer; an entry pointer obtained earlier should not be relied on once
    // another index has claimed the slot.
    tt_outline_cache_entry *again = outline_cache_glyph(face(f), cache, 3);
    EXPECT_EQ(cache->entries[3], again);
    EXPECT_EQ(again->glyph_index, 3);
    // A new size or emboldening empties the cache.
    EXPECT_EQ(ensure_outline_cache(2, face(f), 30), cache);
    EXPECT_EQ(cache->entries[3], nullptr);
    EXPECT_EQ(cache->emboldening, 2);
}

TEST_F(OutlineTextTest, BoldTextIsEmboldenedByTwoPixelsAtForty)
{
    tt_display_font *f = font(40.0f);
    ASSERT_NE(f, nullptr);
    const int32_t l = index_of(f, u'l');
    tt_outline_cache *cache = ensure_outline_cache(0, face(f), 40);
    // The width is taken now, as a number, because the bold drawing below changes the emboldening
    // and thereby empties this cache along with its entries.
    const float plain = width_of(outline_cache_glyph(face(f), cache, l));

    // Drawing bold text at 40 pixels keys the cache to emboldening 2.
    rendition_->text->bold = 1;
    const tt_dc_point at{100, 100, 0};
    draw_outline_text(rendition_, f, &at, 1, u"l", nullptr);
    EXPECT_EQ(face(f)->outline_cache->emboldening, 2);
    // Looked up through the face once more, so this is the entry built with emboldening 2. The
    // tolerance of a quarter pixel leaves room for rounding in the widened outline.
    EXPECT_NEAR(width_of(outline_cache_glyph(face(f), face(f)->outline_cache, l)) - plain, 2.0f, 0.25f);

    // At 12 pixels bold text is not emboldened.
    tt_display_font *small = font(12.0f);
    // The rendition is still bold here. Size 12 lies at the limit of the bold rule, so the cache
    // must be keyed to 0 because of the size, not because bold is off.
    ASSERT_NE(small, nullptr);
    draw_outline_text(rendition_, small, &at, 1, u"l", nullptr);
    EXPECT_EQ(face(small)->outline_cache->emboldening, 0);
    EXPECT_EQ(face(small)->outline_cache->size, 12);
}

TEST_F(OutlineTextTest, OutlinedTextDrawsEachContourClosedAndItalicLeansTenDegrees)
{
    tt_display_font *f = font(40.0f);
    ASSERT_NE(f, nullptr);
    rendition_->text->outline = 1;
    const tt_dc_point at{100, 200, 0};
    draw_outline_text(rendition_, f, &at, 1, u"o", nullptr);
    // Two contours, each a polyline and its closing segment.
    ASSERT_EQ(polylines.size(), 4u);
    // A copy, not a reference, since the recorded polylines are cleared before the italic drawing
    // and these points are needed for comparison afterwards.
    const std::vector<tt_dc_point> upright = polylines[0].points;
    ASSERT_EQ(polylines[1].points.size(), 2u);
    // The closing segment runs from the contour's last point back to its first.
    EXPECT_EQ(polylines[1].points[0].x, upright.back().x);
    EXPECT_EQ(polylines[1].points[1].x, upright.front().x);

    polylines.clear();
    rendition_->text->italic = 1;
    draw_outline_text(rendition_, f, &at, 1, u"o", nullptr);
    ASSERT_EQ(polylines.size(), 4u);
    const std::vector<tt_dc_point> &leaning = polylines[0].points;
    ASSERT_EQ(leaning.size(), upright.size());
    // Leaning moves a point sideways by tan(10 degrees), about 0.176, for each pixel it stands
    // above the baseline at at.y. A point 20 pixels up moves right by about 3.5, one on the
    // baseline stays put, and one below it moves left.
    const double shear = std::tan(10.0 * 3.14159265358979 / 180.0);
    for (size_t i = 0; i < upright.size(); ++i) {
        EXPECT_NEAR(leaning[i].x, upright[i].x + shear * (upright[i].y - at.y), 1e-3) << i;
        EXPECT_FLOAT_EQ(leaning[i].y, upright[i].y) << i;
    }
}

TEST_F(OutlineTextTest, FilledTextWithoutTransformsGoesToTheDeviceAsTriangles)
{
    tt_display_font *f = font(40.0f);
    ASSERT_NE(f, nullptr);
    const tt_dc_point at{100, 200, 0};
    // The filled area of "o" is its outer loop less its inner one.
    tt_outline_cache *cache = ensure_outline_cache(0, face(f), 40);
    const tt_outline_cache_entry *o = outline_cache_glyph(face(f), cache, index_of(f, u'o'));
    // The area is worked out from the cached contours, independently of the triangles: the
    // shoelace sum for each loop, added for a face and subtracted for a hole. If the triangulation
    // filled the inside of the "o", the recorded area would exceed this by the inner loop.
    double expected = 0.0;
    for (int32_t at_word = 0; at_word < o->face_list_length; at_word += std::abs(o->face_list[at_word]) + 1) {
        const int32_t n = std::abs(o->face_list[at_word]);
        double twice = 0.0;
        for (int32_t i = 0; i < n; ++i) {
            const float *a = o->points + 3 * o->face_list[at_word + 1 + i];
            // The remainder joins the last point back to the first, because the face list does not
            // repeat the start point.
            const float *b = o->points + 3 * o->face_list[at_word + 1 + (i + 1) % n];
            twice += a[0] * b[1] - a[1] * b[0];
        }
        expected += (o->face_list[at_word] > 0 ? 1 : -1) * std::fabs(twice) / 2.0;
    }
    draw_outline_text(rendition_, f, &at, 1, u"o", nullptr);
    ASSERT_FALSE(triangles.empty());
    EXPECT_NEAR(triangle_area(), expected, expected * 0.01);
    for (const tt_dc_point &p : triangles) {
        // The outline starts at the pen, so the triangles lie to its right and above it. The five
        // pixels allow for curves that reach slightly past the origin or below the baseline.
        EXPECT_GT(p.x, at.x - 5);
        EXPECT_GT(p.y, at.y - 5);
    }

    // A glyph wholly left of the window draws nothing.
    triangles.clear();
    const tt_dc_point outside{-500, 200, 0};
    draw_outline_text(rendition_, f, &outside, 1, u"o", nullptr);
    EXPECT_TRUE(triangles.empty());
}

TEST_F(OutlineTextTest, TheDeviceTriangleModeProjectsThroughTheCompleteMatrix)
{
    tt_display_font *f = font(40.0f);
    ASSERT_NE(f, nullptr);
    display_->outline_text_triangles = 1;
    rendition_->text->transforms_mode = TEXT_TRANSFORMS_POSITION_ONLY;
    // The complete matrix: object units to pixels, doubled.
    rendition_ = modify_transform_rendition(rendition_);
    // Elements 0, 5, 10 and 15 form the diagonal, which i % 5 == 0 picks out. Starting from the
    // identity, x and y are doubled while z keeps its scale of 1.
    tt_matrix doubled{};
    for (int i = 0; i < 16; ++i)
        doubled.elements[i] = i % 5 == 0 ? 1.0f : 0.0f;
    doubled.elements[0] = doubled.elements[5] = 2.0f;
    doubled.flags = MATRIX_SCALE;
    // The device mode flag is off while the matrix is loaded and set again before drawing, so the
    // text is drawn in device mode with the doubled matrix in place.
    rendition_->transform->flags &= ~TRANSFORM_DEVICE_MODE;
    load_rendition_matrix(rendition_, &doubled);
    rendition_->transform->flags |= TRANSFORM_DEVICE_MODE;

    const tt_dc_point at{10, 10, 0};
    draw_outline_text(rendition_, f, &at, 1, u"l", nullptr);
    tt_outline_cache_entry *l = outline_cache_glyph(face(f), face(f)->outline_cache, index_of(f, u'l'));
    ASSERT_FALSE(triangles.empty());
    float left = 1e30f, right = -1e30f;
    for (const tt_dc_point &p : triangles) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
    }
    // Comparing widths instead of positions leaves out where the pen ended up, so the check
    // depends on the scale alone: the triangles must span twice the width of the cached outline.
    EXPECT_NEAR(right - left, 2.0f * width_of(l), 1e-3);
}

TEST_F(OutlineTextTest, WithTheCharacterPositionOnlyTheGlyphsCachedStripsAreDrawnOverTheCarriedPoints)
{
    tt_display_font *f = font(40.0f);
    ASSERT_NE(f, nullptr);
    rendition_->text->transforms_mode = TEXT_TRANSFORMS_POSITION_ONLY;
    const tt_dc_point at{3, 4, 5};
    draw_outline_text(rendition_, f, &at, 1, u"l", nullptr);
    ASSERT_FALSE(strip_calls.empty());
    tt_outline_cache_entry *l = outline_cache_glyph(face(f), face(f)->outline_cache, index_of(f, u'l'));
    ASSERT_NE(l->strips, nullptr);
    // The same pointer shows that the set kept in the cache entry was drawn, not a copy made for
    // this string.
    EXPECT_EQ(strip_calls[0].set, l->strips);
    EXPECT_TRUE(strip_calls[0].owns);
    // The strips index the glyph's points one for one, so vertex i must be outline point i moved
    // by the pen. The outline itself is flat, and z comes from the pen alone: 5 for every vertex.
    ASSERT_EQ(strip_calls[0].vertex_count, l->point_count);
    for (int32_t i = 0; i < l->point_count; ++i) {
        EXPECT_FLOAT_EQ(strip_calls[0].points[3 * i], l->points[3 * i] + at.x);
        EXPECT_FLOAT_EQ(strip_calls[0].points[3 * i + 1], l->points[3 * i + 1] + at.y);
        EXPECT_FLOAT_EQ(strip_calls[0].points[3 * i + 2], at.z);
    }
    // The set lent its points for the call only; drawn again, the same
    // strips serve.
    EXPECT_FALSE(l->strips->strip_flags & STRIP_OWNS_VERTEX_DATA);
    strip_calls.clear();
    draw_outline_text(rendition_, f, &at, 1, u"l", nullptr);
    ASSERT_FALSE(strip_calls.empty());
    EXPECT_EQ(strip_calls[0].set, l->strips);
}

// Unlike the other recordings this one is not emptied by SetUp, so a test that installs
// record_face has to clear it first.
std::vector<int32_t> face_counts;
void record_face(tt_net_rendition *, int32_t count, const tt_dc_point *) { face_counts.push_back(count); }

TEST_F(OutlineTextTest, ADisplayThatOutlinesPolygonsItselfGetsTheGlyphsFacesInsteadOfStrips)
{
    tt_display_font *f = font(40.0f);
    ASSERT_NE(f, nullptr);
    // Setting this one action is what changes the route: with the same text attributes as in the
    // previous test, the glyph now arrives as faces and no strips are drawn.
    display_->own_actions.draw_dc_face = record_face;
    face_counts.clear();
    rendition_->text->transforms_mode = TEXT_TRANSFORMS_POSITION_ONLY;
    const tt_dc_point at{3, 4, 5};
    draw_outline_text(rendition_, f, &at, 1, u"l", nullptr);
    EXPECT_TRUE(strip_calls.empty());
    // The entry is fetched after drawing, from the cache the drawing used. The expected count is
    // one more than its points, because the face handed to the display repeats the first point to
    // close itself: a contour of 4 points arrives as 5.
    tt_outline_cache_entry *l = outline_cache_glyph(face(f), face(f)->outline_cache, index_of(f, u'l'));
    ASSERT_NE(l, nullptr);
    // One contour: one face, its closed outline.
    EXPECT_EQ(face_counts, (std::vector<int32_t>{l->point_count + 1}));
}

TEST_F(OutlineTextTest, StringOutlinesAreOneFaceListScaledToTheRasterScale)
{
    tt_display_font *f = font(30.0f);
    ASSERT_NE(f, nullptr);
    int32_t points = 0, words = 0;
    // With null buffers and zero capacities the call just reports how many points and words are
    // needed. The second call gets buffers of exactly that size and fills them.
    ASSERT_TRUE(compute_string_outline(rendition_, f, 2, u"ll", nullptr, 0, nullptr, 0, &points, &words));
    ASSERT_GT(points, 0);
    // One count word per contour comes on top of the point indices, and each of the two letters
    // has a single contour.
    EXPECT_EQ(words, points + 2);
    std::vector<float> xyz(static_cast<size_t>(points) * 3);
    std::vector<int32_t> list(static_cast<size_t>(words));
    ASSERT_TRUE(compute_string_outline(rendition_, f, 2, u"ll", xyz.data(), points, list.data(), words, &points,
                                       &words));
    EXPECT_GT(list[0], 0);
    EXPECT_LT(list[list[0] + 1], 0);  // the second glyph's contour follows as the first face's hole
    float right = 0;
    for (int32_t i = 0; i < points; ++i)
        right = std::max(right, xyz[3 * i]);
    // Scaled by 1 / 30: two letters stay within about one size unit.
    EXPECT_GT(right, 0.2f);
    EXPECT_LT(right, 1.0f);

    rendition_->text->transforms_mode = TEXT_TRANSFORMS_OFF;
    // A font with no loaded face has no outlines to give, so the call must report failure instead
    // of reading through the empty pointer.
    tt_display_font unloaded{};
    EXPECT_FALSE(compute_string_outline(rendition_, &unloaded, 1, u"l", nullptr, 0, nullptr, 0, &points, &words));
}

TEST_F(OutlineTextTest, RasterTextGoesThroughTheGlyphCacheOncePerGlyph)
{
    tt_display_font *f = font(20.0f);
    ASSERT_NE(f, nullptr);
    // Without transforms, decoration or an outline preference the font's
    // draw routine takes raster glyphs.
    ASSERT_NE(f->routines->draw_string, nullptr);
    const tt_dc_point at{50, 60, 0};
    f->routines->draw_string(rendition_, f, &at, 3, u"lol", nullptr);
    ASSERT_EQ(glyph_calls.size(), 3u);
    EXPECT_TRUE(triangles.empty());
    // The two "l" are one cached glyph; "o" another.
    EXPECT_EQ(glyph_calls[0].glyph, glyph_calls[2].glyph);
    EXPECT_NE(glyph_calls[0].glyph, glyph_calls[1].glyph);
    const tt_glyph_bitmap *l = glyph_calls[0].glyph;
    const tt_glyph_bitmap *o = glyph_calls[1].glyph;
    EXPECT_EQ(l->format, GLYPH_FORMAT_BITS);
    // Corners: left bottom, left top, right bottom, right top, spanning the
    // bitmap; the pen moves by each advance.
    const tt_dc_point *c = glyph_calls[1].corners;
    EXPECT_EQ(c[0].x, c[1].x);
    EXPECT_EQ(c[0].y, c[2].y);
    // The corners name the first and last pixel of the bitmap, both included, so they lie one less
    // than its size apart: a bitmap 9 pixels wide has corners 8 apart.
    EXPECT_EQ(c[2].x - c[0].x, static_cast<float>(o->width - 1));
    EXPECT_EQ(c[1].y - c[0].y, static_cast<float>(o->height - 1));
    // Both outer letters use the same bitmap, so its offset from the pen cancels out. What remains
    // is how far the pen moved, the advance of "l" plus that of "o".
    EXPECT_EQ(glyph_calls[2].corners[0].x - glyph_calls[0].corners[0].x,
              static_cast<float>(l->advance_x + o->advance_x));
    // The glyph stands on the baseline: its bottom lies at the pen's y for
    // letters without descenders, within a pixel.
    EXPECT_NEAR(c[0].y, at.y, 1.0f);

    // Drawn again, nothing is rendered anew.
    glyph_calls.clear();
    f->routines->draw_string(rendition_, f, &at, 1, u"o", nullptr);
    ASSERT_EQ(glyph_calls.size(), 1u);
    // Another string with the same letter has to return the bitmap from the first drawing, so the
    // cache must outlive a single call.
    EXPECT_EQ(glyph_calls[0].glyph, o);
}

} // namespace
