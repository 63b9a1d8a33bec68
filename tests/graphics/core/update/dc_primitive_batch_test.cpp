// The display's triangle batch: when it flushes, which polytriangle action
// a layout reaches with which arguments, and the lit device-space faces.
#include <cstring>

#include "depth_sort_fixture.h"
#include "update/fan_out.h"

namespace {

// Queues triangles through the fixture's display_ and rendition_ and reads the resulting driver
// calls back from rec_. Recorded arguments leave out the rendition, so i(0) is the point count,
// which the batch passes as a negative number for separate triangles: one triangle gives -3.
class BatchTest : public DepthSortTest {
protected:
    /* Adds `n` triangles, each of colour `color` when given. */
    void add(int n, tt_net_rendition *r, const uint32_t *color = nullptr)
    {
        const tt_dc_point tri[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        tt_capture_attributes a{};
        uint32_t c = color ? *color : 0;
        // One packed colour covers the whole triangle. The pointer refers to a local that is gone
        // once add returns, while the flush usually comes later, so the colour tests hold only
        // because the batch keeps its own copy of the value.
        a.content = CAPTURE_ONE_COLOR;
        a.colors = &c;
        for (int i = 0; i < n; ++i)
            add_dc_points_to_batch(display_, r, tri, color ? &a : nullptr);
    }
};

// Checks both sides of the capacity limit. 341 triangles make 1023 points and stay queued; three
// more would not fit, so the next add first sends the 1023 and then starts a new batch with its
// own 3 points.
TEST_F(BatchTest, AFullBatchFlushesBeforeTheNextTriangle)
{
    add(341, rendition_);  // 1023 points
    EXPECT_TRUE(rec_->calls("draw_dc_polytriangle").empty());
    EXPECT_EQ(display_->primitive_batch->count, 1023);
    add(1, rendition_);
    std::vector<recorded_call> calls = rec_->calls("draw_dc_polytriangle");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].i(0), -1023);
    EXPECT_EQ(display_->primitive_batch->count, 3);

    // Sends the 3 points left over from the first half, and the record is cleared after it, so the
    // second half counts from an empty batch.
    flush_dc_primitive_batch(display_);
    rec_->clear();
    add(340, rendition_);  // 1020 points take one more triangle
    add(1, rendition_);
    EXPECT_TRUE(rec_->calls("draw_dc_polytriangle").empty());
    EXPECT_EQ(display_->primitive_batch->count, 1023);
    // The return value tells whether anything was drawn: -1 after a driver call, 0 when the batch
    // was empty.
    EXPECT_EQ(flush_dc_primitive_batch(display_), -1);
    ASSERT_EQ(rec_->calls("draw_dc_polytriangle").size(), 1u);
    EXPECT_EQ(rec_->calls("draw_dc_polytriangle")[0].i(0), -1023);
    EXPECT_EQ(flush_dc_primitive_batch(display_), 0);  // empty: no call
    EXPECT_EQ(rec_->calls("draw_dc_polytriangle").size(), 1u);
}

// Triangles are grouped by the serial of their rendition, not by the add call. Two added at once
// and two added one by one both end up as a single call of 6 points.
TEST_F(BatchTest, DifferentRenditionSerialsGoInSeparateCalls)
{
    tt_net_rendition *other = clone_net_rendition(rendition_);
    // Without distinct serials all four triangles could share one call, and the counts below would
    // prove nothing.
    ASSERT_NE(other->serial, rendition_->serial);
    add(2, rendition_);
    add(1, other);
    add(1, other);
    flush_dc_primitive_batch(display_);
    std::vector<recorded_call> calls = rec_->calls("draw_dc_polytriangle");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].i(0), -6);
    EXPECT_EQ(calls[1].i(0), -6);
    EXPECT_EQ(calls[0].arguments.size(), 2u);
    // Freed only after the flush, since triangles queued under this rendition are drawn with it.
    free_net_rendition(other);
}

// The last argument, i(3), is 1 when all queued triangles have the same colour and 0 when they
// differ. Either way one call carries the whole batch.
TEST_F(BatchTest, OneFlatColourIsSentWithTheSingleColourFlag)
{
    const uint32_t red = 0xFF0000FF, green = 0xFF00FF00;
    const uint32_t *seen = nullptr;
    std::vector<uint32_t> colors;
    rec_->intercept(&tt_driver_actions::draw_dc_colorized_polytriangle,
                    std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *, const uint32_t *, int32_t)>(
                        [&](tt_net_rendition *, int32_t n, const tt_dc_point *, const uint32_t *c, int32_t) {
                            seen = c;
                            // There is one colour per triangle, so -9 points give 9 / 3 = 3
                            // entries. They are copied during the call, so the later check does
                            // not depend on the batch's memory.
                            colors.assign(c, c + (-n) / 3);
                        }));
    add(3, rendition_, &red);
    flush_dc_primitive_batch(display_);
    std::vector<recorded_call> calls = rec_->calls("draw_dc_colorized_polytriangle");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].i(3), 1);
    EXPECT_NE(seen, nullptr);

    add(1, rendition_, &red);
    // The odd colour sits in the middle, so comparing just the first and last triangle would
    // wrongly report a single colour.
    add(1, rendition_, &green);
    add(1, rendition_, &red);
    flush_dc_primitive_batch(display_);
    calls = rec_->calls("draw_dc_colorized_polytriangle");
    // The record was not cleared between the flushes, so index 1 is the mixed batch.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].i(3), 0);
    EXPECT_EQ(colors, (std::vector<uint32_t>{red, green, red}));
}

TEST_F(BatchTest, LayoutsReachTheirActionsAndUnknownOnesAreDropped)
{
    const tt_dc_point tri[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // Twelve floats give four per vertex for three vertices and serve as both float colours and
    // normals; the six parameters are two per vertex, matching parameter_width.
    float quads[12], parameters[6] = {1, 2, 3, 4, 5, 6};
    for (int i = 0; i < 12; ++i)
        quads[i] = static_cast<float>(i);
    uint32_t vertex_colors[3] = {0x10203040, 0x10203040, 0xFF000000};
    // A null slot marks a layout for which no driver call may be made. Normals go to the phong
    // action alone or with float colours, but to the textured one when packed colours or
    // parameters accompany them.
    struct Case {
        uint16_t content;
        const char *slot;
    } cases[] = {
        {CAPTURE_VERTEX_COLORS, "draw_dc_gouraud_polytriangle"},
        {CAPTURE_NORMALS, "draw_dc_phong_polytriangle"},
        {CAPTURE_FLOAT_COLORS | CAPTURE_NORMALS, "draw_dc_phong_polytriangle"},
        {CAPTURE_PARAMETERS, "draw_dc_textured_polytriangle"},
        {CAPTURE_NORMALS | CAPTURE_PARAMETERS, "draw_dc_textured_polytriangle"},
        {CAPTURE_ARRAY_FLAGS, "draw_dc_textured_polytriangle"},
        {CAPTURE_VERTEX_COLORS | CAPTURE_NORMALS, "draw_dc_textured_polytriangle"},
        {CAPTURE_FLOAT_COLORS, nullptr},
        {CAPTURE_ONE_COLOR | CAPTURE_VERTEX_COLORS, nullptr},
    };
    for (const Case &c : cases) {
        rec_->clear();
        tt_capture_attributes a{};
        a.content = c.content;
        // Set in every case, even where content does not name packed colours, so the action must
        // be chosen from the content bits and not from which pointers are filled.
        a.colors = vertex_colors;
        a.float_colors = (c.content & CAPTURE_FLOAT_COLORS) ? quads : nullptr;
        a.normals = (c.content & CAPTURE_NORMALS) ? quads : nullptr;
        a.parameters = (c.content & CAPTURE_PARAMETERS) ? parameters : nullptr;
        a.parameter_width = (c.content & CAPTURE_PARAMETERS) ? 2 : 0;
        a.texture = 9;
        add_dc_points_to_batch(display_, rendition_, tri, &a);
        EXPECT_EQ(flush_dc_primitive_batch(display_), c.slot ? -1 : 0) << c.content;
        if (!c.slot) {
            EXPECT_TRUE(rec_->calls().empty()) << c.content;
            continue;
        }
        ASSERT_EQ(rec_->calls().size(), 1u) << c.content;
        EXPECT_EQ(rec_->calls()[0].slot, c.slot);
        EXPECT_EQ(rec_->calls()[0].i(0), -3);
    }
}

// The textured action takes float colours, so packed words are unpacked to four floats per vertex
// in the order red, green, blue, alpha, each divided by 255. Green 0x40 becomes 64 / 255, about
// 0.251.
TEST_F(BatchTest, PackedColoursBesideNormalsAreConvertedToFloats)
{
    const tt_dc_point tri[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    uint32_t colors[3] = {0x80FF4000, 0x80FF4000, 0x00000000};  // alpha 128, red 255, green 64, blue 0
    float normals[12] = {};
    std::vector<float> received;
    rec_->intercept(&tt_driver_actions::draw_dc_textured_polytriangle,
                    std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *, const float *,
                                       const float *, const float *, int32_t, intptr_t)>(
                        [&](tt_net_rendition *, int32_t, const tt_dc_point *, const float *first, const float *,
                            const float *, int32_t, intptr_t) { received.assign(first, first + 12); }));
    tt_capture_attributes a{};
    a.content = CAPTURE_VERTEX_COLORS | CAPTURE_NORMALS;
    a.colors = colors;
    a.normals = normals;
    add_dc_points_to_batch(display_, rendition_, tri, &a);
    flush_dc_primitive_batch(display_);
    ASSERT_EQ(received.size(), 12u);
    const float unit = 1.0f / 255.0f;
    EXPECT_NEAR(received[0], 1.0f, 1e-4f);
    EXPECT_NEAR(received[1], 64 * unit, 1e-4f);
    EXPECT_NEAR(received[2], 0.0f, 1e-6f);
    EXPECT_NEAR(received[3], 128 * unit, 1e-4f);
    // The first two vertices share a packed word and must give identical floats; the third is zero
    // throughout, including its alpha at index 11.
    EXPECT_EQ(std::vector<float>(received.begin() + 4, received.begin() + 8),
              std::vector<float>(received.begin(), received.begin() + 4));
    EXPECT_EQ(received[8 + 3], 0.0f);
}

// The flush draws with a different rendition that has depth writes off. The queued one must keep
// its own setting and end with the reference count it had before the add.
TEST_F(BatchTest, DeferredTransparentTrianglesAreDrawnWithoutDepthWrites)
{
    take(modify_effects_rendition(rendition_));
    rendition_->effects->transparency_deferred = RENDITION_YES;
    tt_net_rendition *drawn_with = nullptr;
    int32_t writes_off = 0;
    rec_->intercept(&tt_driver_actions::draw_dc_polytriangle,
                    std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *)>(
                        [&](tt_net_rendition *r, int32_t, const tt_dc_point *) {
                            drawn_with = r;
                            // Read inside the call, so the test does not rely on the substitute
                            // rendition outliving the draw; afterwards its pointer is only
                            // compared.
                            writes_off = r->transform->depth_writes_off;
                        }));
    const uint32_t before = rendition_->reference_count;
    add(1, rendition_);
    flush_dc_primitive_batch(display_);
    EXPECT_NE(drawn_with, rendition_);
    EXPECT_EQ(writes_off, RENDITION_YES);
    EXPECT_EQ(rendition_->transform->depth_writes_off, RENDITION_NO);
    EXPECT_EQ(rendition_->reference_count, before);
}

// Faces are lit once, filled, then outlined, in that order. The colour word holds alpha, red,
// green and blue from the high byte down, and its alpha comes from the material's opacity: 0.5 x
// 255.99 truncates to 127, or 0x7F.
TEST_F(BatchTest, LitFacesTakeTheLitColourWithOpacityAsAlpha)
{
    take(modify_effects_rendition(rendition_));
    rendition_->effects->transparency_deferred = RENDITION_YES;
    take(modify_face_rendition(rendition_));
    rendition_->face->front->material.opacity = 0.5f;
    rec_->intercept(&tt_driver_actions::compute_lit_color,
                    std::function<void(tt_net_rendition *, const tt_light_list *, const tt_material *,
                                       const float *, const float *, float *)>(
                        [](tt_net_rendition *, const tt_light_list *, const tt_material *, const float *,
                           const float *, float *color) {
                            color[0] = 1.0f;
                            color[1] = 0.5f;
                            color[2] = 0.25f;
                            color[3] = 1.0f;
                        }));
    const tt_dc_point quad[4] = {{0, 0, 0}, {5, 0, 0}, {5, 5, 0}, {0, 5, 0}};
    draw_dc_face_triangles_and_outline(nullptr, rendition_, 4, quad);
    std::vector<recorded_call> faces = rec_->calls("draw_dc_colorized_polygon");
    ASSERT_EQ(faces.size(), 1u);
    // blue trunc(0.25 x 255.99) = 63, green 127, red 255, alpha trunc((127 + 0.99) x 1)
    EXPECT_EQ(static_cast<uint32_t>(faces[0].i(2)), 0x7FFF7F3Fu);
    EXPECT_EQ(rec_->call_names(),
              (std::vector<std::string>{"compute_lit_color", "draw_dc_colorized_polygon", "draw_dc_polyline"}));

    // Two points: the outline alone, split into lines when "draw dc line" is bound.
    rec_->clear();
    // Static because a lambda that captures nothing is needed for conversion to a plain function
    // pointer. It keeps its value between runs of the test, hence the separate reset.
    static int lines = 0;
    lines = 0;
    take(modify_callback_rendition(rendition_));
    rendition_->callbacks->routines[CALLBACK_DRAW_DC_LINE] =
        reinterpret_cast<void (*)()>(+[](tt_net_rendition *, const tt_dc_point *) { ++lines; });
    // Only the first two points of quad are used. They enclose no area, so neither lighting nor a
    // fill is called, and the bound routine replaces the polyline action for the single segment.
    draw_dc_face_triangles_and_outline(nullptr, rendition_, 2, quad);
    EXPECT_TRUE(rec_->calls().empty());
    EXPECT_EQ(lines, 1);
    rendition_->callbacks->routines[CALLBACK_DRAW_DC_LINE] = nullptr;
}

} // namespace
