// Strip records of shells whose vertices are coloured by colour-map index:
// with "color index interpolation" on faces the face pass hands the index
// values with the record to the colour-index strip action of a table that
// has one; otherwise (and for tables without that action) the record goes
// to the strip action with the resolved colours alone.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../recording_driver.h"
#include "geometry/shell.h"
#include "tolvar.h"
#include "update/deferred_items.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"
#include "update/window_drawing.h"

namespace {

// Routes shells through TC_Update_Display on a recording driver whose two strip slots are
// replaced, and checks which slot a strip record reaches and what it carries. Both replacements
// append to the global g_handed, since the slots are plain function pointers with no fixture to
// refer to. A test or table row therefore clears it before drawing and then expects exactly one
// entry. The last test skips the segment tree and sends a hand-built record through the deferred
// items instead.
struct handed_record {
    bool color_index_slot = false;
    std::vector<float> indices;  // per vertex of the record, when it carried them
    bool colours = false;
};
std::vector<handed_record> g_handed;

// Copies what the checks need out of the record, so they do not depend on its arrays once the call
// is over.
void strip_action(tt_net_rendition *, tt_tristrip *set)
{
    handed_record h;
    h.colours = set->colors != nullptr;
    // A null pointer leaves `indices` empty, which the tests read as "no index values came along".
    // The length is one float per vertex, not one per strip entry.
    if (set->color_indices)
        h.indices.assign(set->color_indices, set->color_indices + set->vertex_count);
    g_handed.push_back(h);
}

// Lets strip_action append the entry and then flags it; the order matters because back() must be
// the record just handed over.
void color_index_action(tt_net_rendition *r, tt_tristrip *set, const int32_t *words)
{
    strip_action(r, set);
    (void)words;
    g_handed.back().color_index_slot = true;
}

class StripColorIndicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        g_handed.clear();
        rec_ = std::make_unique<recording_driver>(nullptr, recording_slots::device);
        // A direct-colour device: the colour map needs no slots.
        rec_->intercept<driver_action_types::get_device_info_action>(
            &tt_driver_actions::get_device_info, [](tt_display *display) { display->device.color_mode = 1; });
        driver_ = rec_->set_on("/dev");
        ASSERT_NE(driver_, nullptr);
        TC_Open_Segment("/dev");
        TC_Set_Camera_By_Volume("stretched", -1, 1, -1, 1);
        TC_Set_Color_Map("red, green, blue");
        // With edges and markers off, a quad yields face strips alone, so a single entry in
        // g_handed can be expected.
        TC_Set_Visibility("faces=on, edges=off, markers=off");
        TC_Close_Segment();
        // The slots are replaced only after this update, so nothing it draws is logged, and
        // own_actions is reached after the display is known to exist.
        TC_Update_Display();
        ASSERT_NE(driver_->display, nullptr);
        tt_driver_actions &own = driver_->display->own_actions;
        own.draw_3d_tristrip = strip_action;
        own.draw_3d_tristrip_variant = color_index_action;
    }
    void TearDown() override
    {
        rec_.reset();
        TC_Reset_System();
    }

    /* A quad of two triangles in /dev/quad; `indices` for its first
     * `count` vertices. */
    static void quad(const float *indices, int32_t count, const char *rendering = nullptr)
    {
        const float points[12] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0};
        // One face: its vertex count 4, then vertices 0 to 3, hence the list length 5 passed
        // below.
        const int32_t faces[5] = {4, 0, 1, 2, 3};
        TC_Open_Segment("/dev/quad");
        if (rendering)
            TC_Set_Rendering_Options(rendering);
        const TC_Key key = TC_KInsert_Shell(4, points, 5, faces);
        TC_Close_Segment();
        // The colours go on by key after the segment is closed. With `count` 3, vertex 3 is left
        // without an index.
        TC_MSet_Vertex_Colors_By_FIndex(key, "faces", 0, count, indices);
    }

    std::unique_ptr<recording_driver> rec_;
    tt_driver *driver_ = nullptr;
};

TEST_F(StripColorIndicesTest, VerticesAllColouredByIndexTravelWithTheRecordToTheColourIndexAction)
{
    // The repeated 2 and the fractional 0.5 show that values arrive per vertex and unrounded.
    const float indices[4] = {0.0f, 2.0f, 2.0f, 0.5f};
    quad(indices, 4);
    TC_Update_Display();
    ASSERT_EQ(g_handed.size(), 1u);
    EXPECT_TRUE(g_handed[0].color_index_slot);
    EXPECT_EQ(g_handed[0].indices, std::vector<float>(indices, indices + 4));
    // The resolved colours come along for drivers that want them.
    EXPECT_TRUE(g_handed[0].colours);
}

TEST_F(StripColorIndicesTest, WithoutIndexInterpolationOrWithSomeVerticesUncolouredOnlyColoursTravel)
{
    const struct {
        const char *name;
        int32_t count;
        const char *rendering;
    } rows[] = {
        {"index interpolation off", 4, "color index interpolation=off"},
        {"colour interpolation off", 4, "color interpolation=off"},
        {"one vertex without an index", 3, nullptr},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        g_handed.clear();
        // Removes the previous row's quad; otherwise its shell would be drawn as well and its
        // rendering option would carry over into this row.
        TC_Delete_Segment("/dev/quad");
        const float indices[4] = {0.0f, 2.0f, 2.0f, 0.5f};
        quad(indices, r.count, r.rendering);
        TC_Update_Display();
        ASSERT_EQ(g_handed.size(), 1u);
        EXPECT_FALSE(g_handed[0].color_index_slot);
        EXPECT_TRUE(g_handed[0].indices.empty());
    }
}

TEST_F(StripColorIndicesTest, ATableWithoutAColourIndexActionGetsTheRecordInItsStripAction)
{
    driver_->display->own_actions.draw_3d_tristrip_variant =
        no_op_action<decltype(tt_driver_actions::draw_3d_tristrip_variant)>();
    const float indices[4] = {0.0f, 1.0f, 2.0f, 1.0f};
    quad(indices, 4);
    TC_Update_Display();
    ASSERT_EQ(g_handed.size(), 1u);
    EXPECT_FALSE(g_handed[0].color_index_slot);
    EXPECT_TRUE(g_handed[0].colours);
}

TEST_F(StripColorIndicesTest, ADeferredSetWithIndexValuesIsReplayedThroughTheColourIndexAction)
{
    tt_display *display = driver_->display;
    float points[9] = {0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 0};
    int32_t lengths[1] = {3}, indices[3] = {0, 1, 2};
    float index_values[3] = {0, 1, 2};
    const struct {
        const char *name;
        bool values, action;
        bool color_index_slot;
    } rows[] = {
        {"index values", true, true, true},
        {"no index values", false, true, false},
        {"no colour-index action", true, false, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        g_handed.clear();
        // Set anew in each row, so that a no-op from one row cannot decide the next. The flag is
        // expected only when both the values and the action are present.
        display->own_actions.draw_3d_tristrip_variant =
            r.action ? color_index_action : no_op_action<decltype(tt_driver_actions::draw_3d_tristrip_variant)>();
        tt_tristrip set{};
        set.strip_count = 1;
        set.vertex_entry_count = 3;
        set.lengths = lengths;
        set.vertex_indices = indices;
        set.points = points;
        set.vertex_count = 3;
        // The set lives on the stack, so the count is kept high enough that references dropped by
        // the deferred item cannot bring it to zero.
        set.reference_count = 100;  // the test's own
        set.color_indices = r.values ? index_values : nullptr;
        tt_net_rendition *rendition = new_display_rendition(display);
        tt_deferred_draw_item *item = new_deferred_draw_item(rendition, &set, DEFERRED_DRAW_TRISTRIP_SET);
        draw_deferred_items(item, 0);
        // The item refers to the rendition, so it is freed before the rendition is.
        free_deferred_items(item);
        free_net_rendition(rendition);
        ASSERT_EQ(g_handed.size(), 1u);
        EXPECT_EQ(g_handed[0].color_index_slot, r.color_index_slot);
    }
}

}  // namespace
