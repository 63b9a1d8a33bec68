// Tests of device images clipped row by row: clip regions, cutting-plane
// sets (plain and disjoint), rows with no span, and both together.
#include <string>
#include <vector>

#include "draw/clipped_images.h"
#include "update/cutting_planes.h"
#include "draw_context_fixture.h"

namespace {

// Sends one small device image through draw_image_clipped_by_region and draw_image_cut_by_planes
// and checks which pieces reach the display's draw_dc_image action. SetUp puts record_image in
// that action's place; it appends each piece to the shared vector calls, which spans() reduces to
// comparable values. A test first puts a region or a section of planes into context_, then calls
// by_region() or by_planes() and compares. Since calls is global, the table tests must clear it
// before each case, or earlier pieces would count again.
struct ImageCall {
    float x0, y0, z0, x1, y1, z1;
    int32_t column;
    const void *const *rows;
    bool clip_region;   // the rendition it came with still had a clip region
};

std::vector<ImageCall> calls;

void record_image(tt_net_rendition *rendition, const tt_dc_point *start, const tt_dc_point *end, int32_t column,
                  int32_t, int32_t, const void *const *rows, const void *, const void *, const void *)
{
    // The region is read during the call because the rendition handed to the driver can differ
    // from context_, which keeps its own region.
    calls.push_back(ImageCall{start->x, start->y, start->z, end->x, end->y, end->z, column, rows,
                              rendition->transform->clip_region != nullptr});
}

/* x, y of the start and end of a call, and its column. */
struct Span {
    // Both ends are inclusive, so a span of one pixel has x0 equal to x1.
    float x0, x1, y;
    int32_t column;
    bool operator==(const Span &o) const { return x0 == o.x0 && x1 == o.x1 && y == o.y && column == o.column; }
};

std::vector<Span> spans()
{
    std::vector<Span> out;
    for (const ImageCall &c : calls) {
        // A piece of one row starts and ends on the same y; an uncut image from y 20 to 18 would
        // fail here.
        EXPECT_EQ(c.y0, c.y1);
        out.push_back(Span{c.x0, c.x1, c.y0, c.column});
    }
    return out;
}

class ClippedImagesTest : public DrawContextTest {
protected:
    void SetUp() override
    {
        DrawContextTest::SetUp();
        calls.clear();
        display_->own_actions.draw_dc_image = record_image;
        for (int i = 0; i < 3; ++i)
            row_table_[i] = &pixels_[i];
    }

    // Takes x, y pairs and stores three floats a point, with z left at 0 by the zeroed allocation.
    void set_region(std::initializer_list<float> xy)
    {
        std::vector<float> pairs(xy);
        auto *region = static_cast<tt_draw_clip_region *>(pool_alloc_zeroed(sizeof(tt_draw_clip_region)));
        region->reference_count = 1;
        region->point_count = static_cast<int32_t>(pairs.size() / 2);
        region->points = static_cast<float *>(pool_alloc_zeroed(sizeof(float) * 3 * pairs.size() / 2));
        for (size_t i = 0; i < pairs.size() / 2; ++i) {
            region->points[3 * i] = pairs[2 * i];
            region->points[3 * i + 1] = pairs[2 * i + 1];
        }
        context_ = modify_transform_rendition(context_);
        // The region set by an earlier case is released before its pointer is overwritten.
        release_draw_clip_region(context_->transform->clip_region);
        context_->transform->clip_region = region;
    }

    /* One section of the given planes (four floats each) in force. */
    void set_section(std::initializer_list<float> planes)
    {
        std::vector<float> p(planes);
        context_ = modify_transform_rendition(context_);
        tt_transform_rendition *t = context_->transform;
        release_cutting_planes(t->cutting_planes);
        tt_cutting_planes *record = new_cutting_planes(display_);
        auto *section = static_cast<tt_plane_list *>(pool_alloc_zeroed(sizeof(tt_plane_list)));
        for (size_t k = 0; k < p.size() / 4; ++k) {
            auto *node = static_cast<tt_plane_node *>(pool_alloc_zeroed(sizeof(tt_plane_node)));
            std::copy(p.begin() + 4 * k, p.begin() + 4 * k + 4, node->plane);
            node->serial = static_cast<int32_t>(k);
            // Nodes go in at the head, so the list runs from the last plane given to the first.
            // The cases with two sets expect their spans in that order too, the second plane's
            // before the first's.
            node->next = section->planes;
            section->planes = node;
            ++section->plane_count;
        }
        record->sections = section;
        record->plane_counter = static_cast<int32_t>(p.size() / 4);
        build_cutting_plane_sets(record);
        t->cutting_planes = record;
        t->flags |= TRANSFORM_CUTTING_PLANES;
    }

    // Answers 0 when something was drawn and -1 when nothing was. Column 5 belongs to x 10, so a
    // piece starting at x 12 reports column 5 + 2 = 7.
    int32_t by_region()
    {
        return draw_image_clipped_by_region(context_, &ul_, &lr_, 5, 5, 4, row_table_, nullptr, nullptr, nullptr);
    }

    int32_t by_planes(uint32_t options = 0)
    {
        return draw_image_cut_by_planes(&ul_, &lr_, context_, 5, 5, 4, row_table_, nullptr, nullptr, nullptr,
                                        options);
    }

    // Four columns (x 10 to 13) and three rows (y 20, 19, 18).
    tt_dc_point ul_{10, 20, 0};
    tt_dc_point lr_{13, 18, 0};
    int pixels_[3] = {};
    const void *row_table_[3];
};

TEST_F(ClippedImagesTest, RegionSpansPerRow)
{
    struct Case {
        const char *name;
        std::initializer_list<float> region;
        std::vector<Span> spans;
    };
    // A region from 11.5 to 12.5 holds only the pixel at x 12. The triangle's slanted edge is at y
    // 19.5 * (1 - 13 / 1000) = 19.25 for x 13, so row 19 is inside along its whole length.
    const Case cases[] = {
        {"wholly inside", {0, 0, 100, 0, 100, 100, 0, 100},
         {{10, 13, 20, 5}, {10, 13, 19, 5}, {10, 13, 18, 5}}},
        {"wholly outside", {50, 0, 100, 0, 100, 100, 50, 100}, {}},
        {"narrower than the image", {11.5f, 0, 12.5f, 0, 12.5f, 100, 11.5f, 100},
         {{12, 12, 20, 7}, {12, 12, 19, 7}, {12, 12, 18, 7}}},
        // The top row lies above the triangle's slanted edge.
        {"top row empty", {0, 0, 1000, 0, 0, 19.5f}, {{10, 13, 19, 5}, {10, 13, 18, 5}}},
        {"right part", {12, 0, 100, 0, 100, 100, 12, 100},
         {{12, 13, 20, 7}, {12, 13, 19, 7}, {12, 13, 18, 7}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        set_region(c.region);
        EXPECT_EQ(by_region(), c.spans.empty() ? -1 : 0);
        EXPECT_EQ(spans(), c.spans);
        for (const ImageCall &call : calls) {
            // One row each, from the row table, and the driver clips no
            // more.
            EXPECT_EQ(call.rows, row_table_ + static_cast<int>(20 - call.y0));
            EXPECT_FALSE(call.clip_region);
        }
    }
    // The context keeps its region.
    EXPECT_NE(context_->transform->clip_region, nullptr);
}

TEST_F(ClippedImagesTest, RegionSpansAreCutAgainByPlanes)
{
    set_region({0, 0, 100, 0, 100, 100, 0, 100});
    set_section({1, 0, 0, -11});   // keeps x <= 11
    EXPECT_EQ(by_region(), 0);
    EXPECT_EQ(spans(), (std::vector<Span>{{10, 11, 20, 5}, {10, 11, 19, 5}, {10, 11, 18, 5}}));
}

TEST_F(ClippedImagesTest, PlaneSpansPerRowAndSet)
{
    struct Case {
        const char *name;
        std::initializer_list<float> planes;
        uint32_t options;
        int32_t answer;
        std::vector<Span> spans;
    };
    // In the overlapping case x <= 11.5 and x >= 10.5 share pixel 11, which is drawn twice. With
    // IMAGE_CUT_DISJOINT_SETS the second span of each row shrinks to 10 to 10, so pixel 11 is
    // drawn once.
    const Case cases[] = {
        {"wholly inside: one whole image", {1, 0, 0, -100}, 0, 0, {}},
        {"wholly outside", {1, 0, 0, -5}, 0, -1, {}},
        {"left part", {1, 0, 0, -11}, 0, 0, {{10, 11, 20, 5}, {10, 11, 19, 5}, {10, 11, 18, 5}}},
        {"right part", {-1, 0, 0, 10.5f}, 0, 0, {{11, 13, 20, 6}, {11, 13, 19, 6}, {11, 13, 18, 6}}},
        {"rows below y 19 only", {0, 1, 0, -19}, 0, 0, {{10, 13, 19, 5}, {10, 13, 18, 5}}},
        // A section of two planes keeps what either keeps: two spans a row.
        {"two sets", {1, 0, 0, -10, -1, 0, 0, 13}, 0, 0,
         {{13, 13, 20, 8}, {10, 10, 20, 5}, {13, 13, 19, 8}, {10, 10, 19, 5}, {13, 13, 18, 8}, {10, 10, 18, 5}}},
        {"overlapping sets", {1, 0, 0, -11.5f, -1, 0, 0, 10.5f}, 0, 0,
         {{11, 13, 20, 6}, {10, 11, 20, 5}, {11, 13, 19, 6}, {10, 11, 19, 5}, {11, 13, 18, 6}, {10, 11, 18, 5}}},
        {"overlapping sets made disjoint", {1, 0, 0, -11.5f, -1, 0, 0, 10.5f}, IMAGE_CUT_DISJOINT_SETS, 0,
         {{11, 13, 20, 6}, {10, 10, 20, 5}, {11, 13, 19, 6}, {10, 10, 19, 5}, {11, 13, 18, 6}, {10, 10, 18, 5}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        set_section(c.planes);
        EXPECT_EQ(by_planes(c.options), c.answer);
        // An image that no plane cuts arrives as one call over all three rows, which spans() can't
        // accept, so the corners are checked here and the empty list in the table is not compared.
        if (std::string(c.name).rfind("wholly inside", 0) == 0) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].x0, 10);
            EXPECT_EQ(calls[0].y0, 20);
            EXPECT_EQ(calls[0].x1, 13);
            EXPECT_EQ(calls[0].y1, 18);
            EXPECT_EQ(calls[0].rows, row_table_);
            continue;
        }
        EXPECT_EQ(spans(), c.spans);
    }
}

TEST_F(ClippedImagesTest, SpanDepthFollowsTheRow)
{
    ul_.z = 0.0f;
    lr_.z = 3.0f;
    set_section({-1, 0, 0, 10.5f});  // keeps x >= 10.5
    EXPECT_EQ(by_planes(), 0);
    ASSERT_EQ(calls.size(), 3u);
    // Depth grows with x from 0 at x 10 to 3 at x 13. The span starts at pixel 11, a third of the
    // way, which gives 1.
    EXPECT_FLOAT_EQ(calls[0].z0, 1.0f);
    EXPECT_FLOAT_EQ(calls[0].z1, 3.0f);
}

} // namespace
