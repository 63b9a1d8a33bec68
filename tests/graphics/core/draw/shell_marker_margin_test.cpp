// The view culling of a shell widens the window by half the vertex-marker
// size while vertices are shown, so that markers of vertices just outside
// the window, which reach into it, are still drawn.
#include <gtest/gtest.h>

#include <vector>

#include "attributes/size_units.h"
#include "database/geometry_records.h"
#include "draw/polymarker_drawing.h"
#include "draw/shell_drawing.h"
#include "draw_context_fixture.h"
#include "geometry/draw_sets.h"
#include "geometry/shell.h"
#include "runtime/world.h"

namespace {

int32_t g_strip_sets = 0;
int32_t g_marker_records = 0;
void count_strips(tt_net_rendition *, tt_tristrip *) { ++g_strip_sets; }
void count_markers(tt_net_rendition *, tt_polymarker *) { ++g_marker_records; }

class ShellMarkerMarginTest : public DrawContextTest {
protected:
    void SetUp() override
    {
        DrawContextTest::SetUp();
        g_strip_sets = g_marker_records = 0;
        display_->own_actions.draw_3d_tristrip = count_strips;
        display_->own_actions.draw_3d_polymarker = count_markers;
        display_->change_word = DISPLAY_REDRAW_ALL;
        take(modify_transform_rendition(context_));
        const int32_t window[4] = {0, 99, 0, 99};
        std::copy(window, window + 4, context_->transform->pixel_rectangle);
        context_->transform->heuristics |= HEURISTIC_CLIPPING | HEURISTIC_VIEW_FRUSTUM_CULLING;
        take(modify_marker_rendition(context_));
        context_->marker->size = 10.0f;
        context_->marker->size_units = SIZE_UNIT_PIXELS;
        context_->marker->half_width = context_->marker->half_height = -1.0f;
    }

    /* A triangle whose right edge lies `gap` pixels left of the window. */
    tt_shell *triangle_left_of_window(float gap)
    {
        const float right = -gap;
        const float points[9] = {right - 10.0f, 40.0f, 0.0f, right, 40.0f, 0.0f, right - 5.0f, 60.0f, 0.0f};
        const int32_t faces[4] = {3, 0, 1, 2};
        TC_Open_Segment("/scene");
        TC_Key key = TC_KInsert_Shell(3, points, 4, faces);
        TC_Close_Segment();
        return reinterpret_cast<tt_shell *>(find_internal_key_object(key));
    }

    void show(uint32_t visibility)
    {
        take(modify_options_rendition(context_));
        context_->options->visible_and_selectable = visibility;
    }
};

TEST_F(ShellMarkerMarginTest, AShellFourPixelsOutsideIsDrawnWithTenPixelVertexMarkersOnly)
{
    tt_shell *shell = triangle_left_of_window(4.0f);
    ASSERT_NE(shell, nullptr);
    ASSERT_NE(shell->bounding.form, 0);

    // Faces only: the window widened by 1 pixel does not reach the shell.
    show(VISIBLE_FACES);
    default_draw_3d_shell_or_mesh(context_, &shell->geometry.header);
    EXPECT_EQ(g_strip_sets, 0);
    EXPECT_EQ(g_marker_records, 0);

    // Vertices shown with 10-pixel markers: widened by 5 pixels, drawn.
    show(VISIBLE_FACES | VISIBLE_VERTICES);
    default_draw_3d_shell_or_mesh(context_, &shell->geometry.header);
    EXPECT_GT(g_marker_records, 0);

    // Six pixels out, the markers' reach of 5 pixels does not save it.
    g_strip_sets = g_marker_records = 0;
    tt_shell *farther = triangle_left_of_window(6.0f);
    default_draw_3d_shell_or_mesh(context_, &farther->geometry.header);
    EXPECT_EQ(g_strip_sets + g_marker_records, 0);

    // The same triangle inside the window is drawn with faces only.
    show(VISIBLE_FACES);
    tt_shell *inside = triangle_left_of_window(-50.0f);
    default_draw_3d_shell_or_mesh(context_, &inside->geometry.header);
    EXPECT_GT(g_strip_sets, 0);
}

} // namespace
