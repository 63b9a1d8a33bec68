// Depth-sort capture: how many items a call makes and in how many blocks,
// the plane and bounds of each, the colour of a transparent pass, the
// hand-off of styled polylines, images, font text, groups and release.
#include <cmath>
#include <cstring>

#include "attributes/line_styles.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "depth_sort_fixture.h"
#include "database/geometry_words.h"
#include "geometry/shell.h"
#include "runtime/memory_pool.h"
#include "update/font_table.h"

namespace {

// Calls the depth-sort capture functions directly on the fixture's rendition and reads back the
// nodes they leave on the display's capture list. That list is newest first, so index 0 is the
// last primitive captured and higher indices go back in time. Where a test repeats a capture with
// other input, it usually frees the captured items first, so counts and blocks belong to one call.
// Rendition records are changed through the modify functions, whose answer goes to take(), because
// TearDown releases whatever rendition_ then holds.
class CaptureTest : public DepthSortTest {};

// Makes x equal to the point's index, so a captured x tells which input point it came from: point
// 3 is (3, 1, 13). The alternating y keeps three neighbouring points off one line, so each strip
// triangle has a real plane.
std::vector<tt_dc_point> points_along(int n)
{
    std::vector<tt_dc_point> out;
    for (int i = 0; i < n; ++i)
        out.push_back({static_cast<float>(i), static_cast<float>(i % 2), static_cast<float>(10 + i)});
    return out;
}

TEST_F(CaptureTest, TriangleCountsGiveStripOrSeparateTrianglesInOneBlock)
{
    // A positive count is a strip and gives count - 2 triangles, so 5 gives 3. A negative count is
    // separate triangles, three points each, and a remainder is dropped: -7 gives 2. Fewer than
    // three points give no item.
    struct Case {
        int32_t count;
        size_t items;
    } cases[] = {{5, 3}, {-6, 2}, {3, 1}, {-7, 2}, {2, 0}, {0, 0}, {-2, 0}};
    const std::vector<tt_dc_point> pts = points_along(9);
    for (const Case &c : cases) {
        free_captured_items(display_);
        // Blocks live as long as their items, so the list must start empty for the block count
        // below to describe this call alone.
        ASSERT_EQ(display_->capture_blocks, nullptr);
        capture_dc_polytriangle(rendition_, c.count, pts.data());
        const std::vector<tt_hidden_item_node *> nodes = captured();
        ASSERT_EQ(nodes.size(), c.items) << c.count;
        EXPECT_EQ(display_->capture_count, static_cast<int32_t>(c.items));
        // A call that makes no item must not leave an empty block behind, since no item's release
        // would ever free it.
        EXPECT_EQ(block_count(display_), c.items ? 1 : 0) << c.count;
        for (tt_hidden_item_node *n : nodes) {
            EXPECT_EQ(n->item->kind, HIDDEN_TRIANGLE);
            EXPECT_EQ(n->item->point_count, 3);
            EXPECT_EQ(n->item->block, display_->capture_blocks);
            EXPECT_EQ(n->in_block, 1);
        }
        if (c.items) {
            // Each item holds one reference to the block it lies in, so the block goes with the
            // last of them.
            EXPECT_EQ(display_->capture_blocks->reference_count, c.items);
        }
    }
    // Strip triangle k starts at point k; separate triangle k at 3k. The
    // list holds the newest first.
    free_captured_items(display_);
    capture_dc_polytriangle(rendition_, 5, pts.data());
    std::vector<tt_hidden_item_node *> strip = captured();
    // The first stored float is the x of the first corner and so names the starting point. Index 2
    // is the oldest item, triangle 0 at point 0; index 0 is triangle 2 at point 2.
    EXPECT_EQ(strip[2]->item->points[0], 0.0f);
    EXPECT_EQ(strip[0]->item->points[0], 2.0f);
    free_captured_items(display_);
    capture_dc_polytriangle(rendition_, -6, pts.data());
    std::vector<tt_hidden_item_node *> separate = captured();
    EXPECT_EQ(separate[1]->item->points[0], 0.0f);
    // The newest item is separate triangle 1, which starts at point 3 x 1 = 3.
    EXPECT_EQ(separate[0]->item->points[0], 3.0f);
    // Releasing every item frees the block.
    free_captured_items(display_);
    EXPECT_EQ(display_->capture_blocks, nullptr);
}

TEST_F(CaptureTest, PerVertexDataIsCopiedWithEachPrimitive)
{
    const std::vector<tt_dc_point> pts = points_along(4);
    const uint32_t colors[4] = {0x11, 0x22, 0x33, 0x44};
    capture_dc_gouraud_polytriangle(rendition_, 4, pts.data(), colors);
    std::vector<tt_hidden_item_node *> nodes = captured();
    ASSERT_EQ(nodes.size(), 2u);
    // Four strip points make two triangles. The newest is triangle 1 with corners 1, 2 and 3, so
    // its colours must begin at the second input word.
    auto *second = static_cast<tt_capture_attributes *>(nodes[0]->item->data);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->content, CAPTURE_VERTEX_COLORS);
    EXPECT_EQ(std::vector<uint32_t>(second->colors, second->colors + 3), (std::vector<uint32_t>{0x22, 0x33, 0x44}));

    free_captured_items(display_);
    // Four floats of colour and two parameters for each of the four points. Rising values let a
    // copied number reveal the point it was taken from.
    float quads[16], parameters[8];
    for (int i = 0; i < 16; ++i)
        quads[i] = static_cast<float>(i);
    for (int i = 0; i < 8; ++i)
        parameters[i] = 100.0f + static_cast<float>(i);
    // A negative count here means separate segments, two points each, so -4 gives two items where
    // a connected line would give three.
    capture_dc_textured_polyline(rendition_, -4, pts.data(), quads, nullptr, parameters, 2, 77);
    nodes = captured();
    ASSERT_EQ(nodes.size(), 2u);
    auto *a = static_cast<tt_capture_attributes *>(nodes[0]->item->data);  // the second segment
    EXPECT_EQ(a->content, CAPTURE_FLOAT_COLORS | CAPTURE_PARAMETERS);
    // The second segment starts at point 2: its colours begin at float 2 x 4 = 8, and its
    // parameters at 100 + 2 x 2 = 104.
    EXPECT_EQ(a->float_colors[0], 8.0f);
    EXPECT_EQ(a->parameters[0], 104.0f);
    EXPECT_EQ(a->parameter_width, 2);
    EXPECT_EQ(a->texture, 77);
    // No normals were passed, so the pointer stays null and the content word above has no bit for
    // them.
    EXPECT_EQ(a->normals, nullptr);

    free_captured_items(display_);
    const uint32_t dot_colors[3] = {1, 2, 3};
    capture_dc_colorized_polydot(rendition_, 3, pts.data(), dot_colors, 0);
    nodes = captured();
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(block_count(display_), 1);
    // The newest dot is the third, so it carries the third colour.
    EXPECT_EQ(static_cast<tt_capture_attributes *>(nodes[0]->item->data)->colors[0], 3u);
    EXPECT_EQ(nodes[0]->item->kind, HIDDEN_DOT);
}

TEST_F(CaptureTest, TrianglePlaneFacesTheViewerThroughItsPoints)
{
    // Wound both ways and tilted: the stored normal is the unit normal of
    // the plane with z >= 0, and the plane passes through every point.
    const tt_dc_point windings[2][3] = {{{0, 0, 5}, {4, 0, 9}, {0, 2, 5}}, {{0, 0, 5}, {0, 2, 5}, {4, 0, 9}}};
    // The first winding has the cross product (-8, 0, 8) and the second (8, 0, -8). Both must end
    // with the same stored normal, so the second has to be turned round together with its offset.
    for (const auto &tri : windings) {
        free_captured_items(display_);
        capture_dc_polytriangle(rendition_, 3, tri);
        tt_hidden_item *item = captured().at(0)->item;
        const float *n = item->normal;
        EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-6f);
        EXPECT_GT(n[2], 0.0f);
        // The plane x - z + 5 = 0 (through the three points), normalised.
        EXPECT_NEAR(n[0], -1.0f / std::sqrt(2.0f), 1e-6f);
        EXPECT_NEAR(n[2], 1.0f / std::sqrt(2.0f), 1e-6f);
        for (const tt_dc_point &p : tri)
            EXPECT_NEAR(n[0] * p.x + n[1] * p.y + n[2] * p.z + item->offset, 0.0f, 1e-5f);
        // The bounds are input coordinates taken over unchanged, so they are compared exactly,
        // unlike the normalised plane.
        EXPECT_EQ(item->depth_min, 5.0f);
        EXPECT_EQ(item->depth_max, 9.0f);
        EXPECT_EQ(item->x_max, 4.0f);
        EXPECT_EQ(item->y_max, 2.0f);
    }
}

TEST_F(CaptureTest, PolygonsUseNewellsNormalAndNeedThreePoints)
{
    const tt_dc_point square[4] = {{0, 0, 1}, {2, 0, 1}, {2, 2, 1}, {0, 2, 1}};
    // Two points span no plane: the call must add neither an item nor a block.
    capture_dc_polygon(rendition_, 2, square);
    EXPECT_TRUE(captured().empty());
    EXPECT_EQ(display_->capture_blocks, nullptr);
    capture_dc_polygon(rendition_, 4, square);
    tt_hidden_item *item = captured().at(0)->item;
    EXPECT_EQ(item->kind, HIDDEN_POLYGON);
    // Outside a transparent pass a plain polygon carries no attribute record; the transparent test
    // below expects one for the same call.
    EXPECT_EQ(item->data, nullptr);
    EXPECT_EQ(item->normal[2], 1.0f);
    // The plane is z - 1 = 0, so with the unit normal (0, 0, 1) the offset is -1.
    EXPECT_EQ(item->offset, -1.0f);
    capture_dc_outlined_polygon(rendition_, 4, square);
    EXPECT_EQ(captured().at(0)->item->kind, HIDDEN_OUTLINED_POLYGON);
}

TEST_F(CaptureTest, ATransparentPassGivesPlainPrimitivesThePartColourWithOpacityAsAlpha)
{
    take(modify_effects_rendition(rendition_));
    rendition_->effects->transparency_deferred = RENDITION_YES;
    take(modify_face_rendition(rendition_));
    rendition_->face->front_color = 0xFF102030;  // blue 0x30, green 0x20, red 0x10 in memory order
    const tt_dc_point tri[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // Alpha is opacity x 255.99 truncated: 0.5 gives 127.995 and so 127, 0.25 gives 63.9975 and so
    // 63. The factor lets 1.0 reach 255 without overflowing the byte.
    struct Case {
        float opacity;
        uint32_t alpha;
    } cases[] = {{1.0f, 255}, {0.5f, static_cast<uint32_t>(0.5f * 255.99f)}, {0.25f, 63}, {0.0f, 0}};
    for (const Case &c : cases) {
        free_captured_items(display_);
        rendition_->face->front->material.opacity = c.opacity;
        // Polygon and triangle are captured by separate functions, so both are made here and the
        // loop checks that they get the same colour.
        capture_dc_polygon(rendition_, 3, tri);
        capture_dc_polytriangle(rendition_, 3, tri);
        for (tt_hidden_item_node *n : captured()) {
            auto *a = static_cast<tt_capture_attributes *>(n->item->data);
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->content, CAPTURE_ONE_COLOR);
            EXPECT_EQ(a->colors[0] >> 24, c.alpha) << c.opacity;
            EXPECT_EQ(a->colors[0] & 0xFFFFFF, 0x102030u);
        }
    }
    // A colour-table display takes the entry at the part's index.
    free_captured_items(display_);
    // In this mode front_color is an index and no longer a packed word. Index 1 selects floats 3
    // to 5 of the table, which are 1.0, 0.5 and 0.0.
    display_->device.color_mode = 0;
    float table[6] = {0, 0, 0, 1.0f, 0.5f, 0.0f};
    display_->color_table = table;
    display_->color_table_count = 2;
    rendition_->face->front_color = 1;
    rendition_->face->front->material.opacity = 1.0f;
    capture_dc_polygon(rendition_, 3, tri);
    auto *a = static_cast<tt_capture_attributes *>(captured().at(0)->item->data);
    EXPECT_EQ(a->colors[0], 0xFFFF7F00u);  // red 255, green trunc(0.5 x 255.99) = 127, blue 0
    // The table is a local array that the display merely points to, so the pointer and count are
    // cleared before the array goes out of scope.
    display_->color_table = nullptr;
    display_->color_table_count = 0;
}

TEST_F(CaptureTest, TransparentPolylinesAndOutlinedPolygonsBecomeColouredSegments)
{
    take(modify_effects_rendition(rendition_));
    rendition_->effects->transparency_deferred = RENDITION_YES;
    // The last point repeats the first to close the outline. The fill drops that repeat and keeps
    // three points, while the outline needs all four to make three segments.
    const tt_dc_point loop[4] = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 0, 0}};
    capture_dc_outlined_polygon(rendition_, 4, loop);
    std::vector<tt_hidden_item_node *> nodes = captured();
    ASSERT_EQ(nodes.size(), 4u);  // the fill of three points, then three segments
    // The fill is captured before its outline, which puts it at the end of the newest-first list.
    EXPECT_EQ(nodes[3]->item->kind, HIDDEN_POLYGON);
    EXPECT_EQ(nodes[3]->item->point_count, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(nodes[i]->item->kind, HIDDEN_SEGMENT);
        EXPECT_EQ(static_cast<tt_capture_attributes *>(nodes[i]->item->data)->content, CAPTURE_ONE_COLOR);
    }
}

// The polyline action is a plain function pointer and cannot carry test state, so what it receives
// is recorded in these globals.
tt_net_rendition *g_expanded = nullptr;
int32_t g_expanded_count = 0;
// Takes the place of the standard polyline action and notes the call without capturing anything.
// The capture count therefore stays put whenever a polyline is handed on.
void expanding_polyline(tt_net_rendition *r, int32_t count, const tt_dc_point *)
{
    g_expanded = r;
    g_expanded_count = count;
}

TEST_F(CaptureTest, DashedPolylinesOfMoreThanOneSegmentGoToTheDefaultDevicePolyline)
{
    tt_line_style dashed{};
    dashed.flags = LINE_STYLE_MASK_16;  // gaps: not solid
    take(modify_line_rendition(rendition_));
    rendition_->line->style = &dashed;
    // The previous action is kept so that the end of the test can put it back.
    auto saved = set_standard_action(&tt_driver_actions::draw_dc_polyline, expanding_polyline);
    g_expanded = nullptr;
    const std::vector<tt_dc_point> pts = points_along(3);

    // Two points are a single segment, which is captured directly even though the style has gaps.
    capture_dc_polyline(rendition_, 2, pts.data());
    EXPECT_EQ(g_expanded, nullptr);
    ASSERT_EQ(captured().size(), 1u);
    EXPECT_EQ(captured()[0]->item->kind, HIDDEN_SEGMENT);

    capture_dc_polyline(rendition_, 3, pts.data());
    EXPECT_EQ(g_expanded, rendition_);
    EXPECT_EQ(g_expanded_count, 3);
    EXPECT_EQ(captured().size(), 1u);  // nothing more captured here

    // A solid style with a weight the device draws itself is captured.
    dashed.flags = LINE_STYLE_SOLID;
    g_expanded = nullptr;
    // The rendition points at the same local style, so changing its flags was enough. The two new
    // segments join the one already held, which makes three.
    capture_dc_polyline(rendition_, 3, pts.data());
    EXPECT_EQ(g_expanded, nullptr);
    EXPECT_EQ(captured().size(), 3u);
    // A weight above the widest native one is expanded.
    rendition_->line->pixel_weight = 3;
    // g_expanded was set to null before the solid line was drawn, so finding the rendition in it
    // again can come from this call alone.
    capture_dc_polyline(rendition_, 3, pts.data());
    EXPECT_EQ(g_expanded, rendition_);

    set_standard_action(&tt_driver_actions::draw_dc_polyline, saved);
    // The style is a local object, so the rendition must let go of it before the test returns.
    rendition_->line->style = nullptr;
}

TEST_F(CaptureTest, SegmentBoxesWidenByHalfTheLineWeight)
{
    take(modify_line_rendition(rendition_));
    rendition_->line->pixel_weight = 5;  // half: 2 (integer division)
    const tt_dc_point seg[2] = {{10, 20, 1}, {30, 25, 2}};
    capture_dc_colorized_polyline(rendition_, 2, seg, nullptr, 1);
    tt_hidden_item *item = captured().at(0)->item;
    // Half the weight is 5 / 2 = 2, added on every side: x runs from 10 - 2 = 8 to 30 + 2 = 32, y
    // from 20 - 2 = 18 to 25 + 2 = 27.
    EXPECT_EQ(item->x_min, 8.0f);
    EXPECT_EQ(item->x_max, 32.0f);
    EXPECT_EQ(item->y_min, 18.0f);
    EXPECT_EQ(item->y_max, 27.0f);
    // A segment has no facing plane, so its normal z is zero, where faces store a positive one.
    EXPECT_EQ(item->normal[2], 0.0f);
}

TEST_F(CaptureTest, ImagesWithoutRowBytesGetWidthTimesBytesPerPixel)
{
    struct Case {
        int32_t format;
        int32_t bytes;
    } cases[] = {{3, 3}, {2, 2}, {4, 4}, {5, 4}, {7, 4}, {1, 1}, {6, 1}};
    // Sixteen bytes hold the widest row tested, four pixels of four bytes. Every byte differs, so
    // a copy from the wrong row or offset fails the comparison.
    uint8_t pixels[3][16];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 16; ++c)
            pixels[r][c] = static_cast<uint8_t>(16 * r + c);
    const void *rows[3] = {pixels[0], pixels[1], pixels[2]};
    // Both corners are included: 13 - 10 + 1 = 4 columns and 20 - 18 + 1 = 3 rows, with y falling
    // from the first row to the last.
    const tt_dc_point upper_left{10, 20, 3}, lower_right{13, 18, 4};  // 4 wide, 3 tall
    for (const Case &c : cases) {
        free_captured_items(display_);
        capture_dc_image(rendition_, &upper_left, &lower_right, 0, c.format, 0, rows, nullptr, nullptr, nullptr);
        tt_hidden_item *item = captured().at(0)->item;
        auto *image = static_cast<tt_capture_image *>(item->data);
        // A row size of 0 was passed, so the capture must work it out from the format: format 5
        // has four bytes a pixel and gives 16.
        EXPECT_EQ(image->row_bytes, 4 * c.bytes) << c.format;
        EXPECT_EQ(image->row_count, 3);
        EXPECT_NE(image->rows[1], rows[1]);  // copied
        EXPECT_EQ(std::memcmp(image->rows[1], pixels[1], static_cast<size_t>(image->row_bytes)), 0);
        EXPECT_EQ(item->x_min, 10.0f);
        EXPECT_EQ(item->x_max, 13.0f);
        EXPECT_EQ(item->y_min, 18.0f);
        EXPECT_EQ(item->y_max, 20.0f);
        // The image lies flat at the depth of its upper left corner, 3; the 4 of the other corner
        // does not enter the plane.
        EXPECT_EQ(item->offset, -3.0f);
        // Unlike the triangles, an image item is not part of a shared block.
        EXPECT_EQ(captured().at(0)->in_block, 0);
    }
}

TEST_F(CaptureTest, FontTextBoxesAreSquareWhenRotated)
{
    tt_display_font font{};
    font.current_size = 12.0f;
    take(modify_text_rendition(rendition_));
    rendition_->text->slant = 60.0f;  // w grows by tan 60 x 12: 20.78 > h
    // The slant alone makes up the expected width; the two characters add nothing to it with this
    // font record.
    const float w = std::tan(60.0f * 3.14159265f / 180.0f) * 12.0f;
    const tt_dc_point anchor{100, 50, 7};
    const char16_t text[] = u"ab";

    capture_text_by_font(rendition_, &font, &anchor, 2, text);
    tt_hidden_item *item = captured().at(0)->item;
    EXPECT_NEAR(item->x_max - item->x_min, w, 1e-3f);
    EXPECT_EQ(item->x_min, 100.0f);
    EXPECT_EQ(item->y_min, 50.0f);
    EXPECT_EQ(item->y_max, 62.0f);
    auto *data = static_cast<tt_capture_font_text *>(item->data);
    EXPECT_EQ(data->count, 2);
    // Two characters were asked for, and the copy is ended with a zero after them.
    EXPECT_EQ(data->characters[2], u'\0');
    // The font is held by pointer and not copied, so it has to outlive the captured item.
    EXPECT_EQ(data->font, &font);

    // Once rotated, the box reaches the larger of width and height in every direction from the
    // anchor. With 20.78 against 12, x runs from about 79.22 to 120.78 and y from about 29.22 to
    // 70.78.
    rendition_->text->rotation = 30.0f;
    capture_text_by_font(rendition_, &font, &anchor, 2, text);
    item = captured().at(0)->item;
    EXPECT_NEAR(item->x_min, 100.0f - w, 1e-3f);
    EXPECT_NEAR(item->x_max, 100.0f + w, 1e-3f);
    EXPECT_NEAR(item->y_min, 50.0f - w, 1e-3f);
    EXPECT_NEAR(item->y_max, 50.0f + w, 1e-3f);
    EXPECT_EQ(item->depth_min, 7.0f);

    // Without slant the height wins.
    rendition_->text->slant = 0.0f;
    // The rotation is still 30, so the box stays square, now with a reach of 12: 100 - 12 = 88 and
    // 50 + 12 = 62.
    capture_text_by_font(rendition_, &font, &anchor, 2, text);
    item = captured().at(0)->item;
    EXPECT_EQ(item->x_min, 88.0f);
    EXPECT_EQ(item->y_max, 62.0f);
}

TEST_F(CaptureTest, AnOpenGroupCollectsTheNodes)
{
    auto *group = static_cast<tt_hidden_item_group *>(pool_alloc_zeroed(sizeof(tt_hidden_item_group)));
    // While a group is open, new nodes go to it, and the display's own list and count stay
    // untouched.
    display_->open_group = group;
    const std::vector<tt_dc_point> pts = points_along(5);
    capture_dc_polytriangle(rendition_, 5, pts.data());
    capture_dc_polydot(rendition_, 2, pts.data());
    // Three triangles from the five-point strip and two dots.
    EXPECT_EQ(group->count, 5);
    EXPECT_EQ(display_->capture_count, 0);
    EXPECT_EQ(display_->capture_list, nullptr);
    int n = 0;
    for (tt_hidden_item_node *node = group->head; node; node = node->next)
        ++n;
    EXPECT_EQ(n, 5);
    display_->open_group = nullptr;
    capture_dc_polydot(rendition_, 1, pts.data());
    EXPECT_EQ(display_->capture_count, 1);
    EXPECT_EQ(group->count, 5);
    // The group's nodes are not on the display's list, so TearDown would not reach them. They are
    // released before the group record that leads to them.
    release_hidden_node_list(group->head);
    pool_free(sizeof(tt_hidden_item_group), group);
}

TEST_F(CaptureTest, ItemsHoldTheirRenditionAndTheCurrentItemsPriority)
{
    // The rendition already has holders, so the test compares against this starting count and not
    // a fixed number.
    const uint32_t before = rendition_->reference_count;
    TC_Open_Segment("/scene");
    TC_Close_Segment();
    tt_segment *scene = find_one_segment("/scene");
    scene->priority = 42;
    // Capture reads the priority from the display's current item, so the segment must be set here
    // before the call.
    display_->current_item = &scene->header;
    const std::vector<tt_dc_point> pts = points_along(4);
    capture_dc_polyline(rendition_, 4, pts.data());
    // Four points make three segments, each holding its own reference to the rendition; freeing
    // the items must give all three back.
    EXPECT_EQ(rendition_->reference_count, before + 3);
    for (tt_hidden_item_node *n : captured())
        EXPECT_EQ(n->priority, 42);
    display_->current_item = nullptr;
    free_captured_items(display_);
    EXPECT_EQ(rendition_->reference_count, before);
}

} // namespace

namespace {

TEST_F(CaptureTest, AShellCapturedWholeOwnsCopiesOfBorrowedArrays)
{
    // Three points as x, y, z triples. Their depths 4, 6 and 5 give the range 4 to 6 checked
    // below.
    float borrowed[9] = {0, 0, 4, 1, 0, 6, 0, 1, 5};
    float normals[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    // The face list is a corner count followed by that many point indices, four numbers in all for
    // one triangle.
    const int32_t list[4] = {3, 0, 1, 2};
    auto *set = static_cast<tt_tristrip *>(pool_alloc_zeroed(sizeof(tt_tristrip)));
    build_tristrip_set(set, 4, list, nullptr);
    set->reference_count = 1;
    set->vertex_count = 3;
    set->points = borrowed;
    set->normals = normals;
    // Marks the arrays as belonging to the caller. They are locals here, so a captured set that
    // went on using them would outlive its data.
    set->strip_flags = STRIP_BORROWED_VERTEX_DATA;
    capture_polyhedron(rendition_, nullptr, 0x3, set, nullptr, 0);
    // One reference is the test's own and one is the capture's.
    EXPECT_EQ(set->reference_count, 2);
    // The borrowed mark must go as the owning mark comes, so that the release of the set frees the
    // copies and not the caller's arrays.
    EXPECT_EQ(set->strip_flags & (STRIP_BORROWED_VERTEX_DATA | STRIP_OWNS_VERTEX_DATA), STRIP_OWNS_VERTEX_DATA);
    EXPECT_NE(set->points, borrowed);
    EXPECT_NE(set->normals, normals);
    EXPECT_EQ(std::memcmp(set->points, borrowed, sizeof borrowed), 0);
    tt_hidden_item *item = captured().at(0)->item;
    EXPECT_EQ(item->kind, HIDDEN_POLYHEDRON);
    // The geometry stays in the shared set, so the item has no points of its own, yet its depth
    // range is still computed from them.
    EXPECT_EQ(item->points, nullptr);
    EXPECT_EQ(item->depth_min, 4.0f);
    EXPECT_EQ(item->depth_max, 6.0f);
    EXPECT_EQ(static_cast<tt_capture_polyhedron *>(item->data)->capture_flags, 0x3);
    // The set now belongs to the capture and goes with it.
    --set->reference_count;
}

} // namespace
