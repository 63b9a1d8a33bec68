// Tests of the update traversal's slots for draw-side routines: once the
// core is linked, each slot holds the routine of the unit that owns it, so
// that the driver cache, the depth-sort capture, the sorted replay and a
// new display record reach the draw side's work and do not fall back to
// their no-effect defaults.
#include <gtest/gtest.h>

#include "draw/clipped_drawing.h"
#include "draw/default_requests.h"
#include "draw/octree.h"
#include "runtime/hooks.h"
#include "text/font_text_drawing.h"
#include "text/glyph_cache.h"
#include "text/text_measuring.h"

namespace {

TEST(UpdateDrawHooksTest, EachSlotHoldsTheRoutineOfItsOwner)
{
    const tt_update_draw_hooks &hooks = core_hooks.update_draw;
    EXPECT_EQ(hooks.free_octree, &free_octree);
    EXPECT_EQ(hooks.copy_glyph_entry, &copy_glyph_cache_entry);
    EXPECT_EQ(hooks.measure_text_width, &measure_text_width);
    EXPECT_EQ(hooks.clip_draw_lines, &clip_draw_lines);
    EXPECT_EQ(hooks.clip_draw_triangles, &clip_draw_triangles);
    EXPECT_EQ(hooks.draw_text_by_font, &default_draw_text_by_font);
    EXPECT_EQ(hooks.default_request_handler, &default_driver_request_handler);
}

} // namespace
