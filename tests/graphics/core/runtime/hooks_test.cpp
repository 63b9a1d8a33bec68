// Tests of the hook table: slots filled by a subsystem outlive a reset of
// the system, a slot nobody filled leaves its step without effect, and the
// release slots of every record that exists are filled at start-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "database/change_marks.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "runtime/hooks.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/cache_release.h"

namespace {

int g_updates = 0;
void count_update() { ++g_updates; }

class HooksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        g_updates = 0;
        previous_ = set_display_update_routine(count_update);
    }
    void TearDown() override
    {
        set_display_update_routine(previous_);
        TC_Reset_System();
    }

    /* A change that must redraw (a drawn segment with lines goes), made
     * with continuous update on. */
    static void change_with_continuous_update()
    {
        TC_Define_System_Options("continuous update");
        TC_Create_Segment("/hooks/a");
        tt_segment *a = find_one_segment("/hooks/a");
        ASSERT_NE(a, nullptr);
        a->contains |= CONTAINS_LINES;
        clear_change_flags(_TOLVAR->root);  // as a finished update leaves it
        _TOLVAR->pending_changes = 0;
        TC_Delete_Segment("/hooks/a");
    }

    tt_update_routine previous_ = nullptr;
};

TEST_F(HooksTest, AFilledSlotRunsAndOutlivesAReset)
{
    change_with_continuous_update();
    const int before_reset = g_updates;
    EXPECT_GT(before_reset, 0) << "continuous update runs the update routine of the table";

    TC_Reset_System();
    EXPECT_EQ(core_hooks.display_update_routine, &count_update) << "the table lives beside the system record";
    change_with_continuous_update();
    EXPECT_GT(g_updates, before_reset);
}

TEST_F(HooksTest, AnEmptySlotLeavesItsStepWithoutEffect)
{
    set_display_update_routine(nullptr);
    change_with_continuous_update();
    EXPECT_EQ(g_updates, 0);
    // The change itself is kept for the next update.
    EXPECT_NE(_TOLVAR->pending_changes, 0);
}

// The release slots of records the program makes: after start-up each is
// filled by the code that owns the record, so that no record of a type
// that exists is left for the pool's reset to take back. The types named
// below have no record built yet (their slot stays empty until the code
// that makes them fills it).
TEST_F(HooksTest, TheReleaseSlotOfEveryRecordTypeThatExistsIsFilledAtStartUp)
{
    TC_Reset_System();
    enter_routine("Hooks_Test");
    const int unbuilt[] = {TYPE_NURBS_SURFACE, TYPE_TRIM_POLYLINE, TYPE_TRIM_NURBS_CURVE, TYPE_TRIM_COLLECTION,
                           TYPE_CONTOUR, TYPE_NORMAL, TYPE_PARAMETER, TYPE_FACE, TYPE_EDGE, TYPE_VERTEX,
                           // The system record is given back by the reset itself.
                           TYPE_WORLD};
    for (int type = 0; type < OBJECT_TYPE_COUNT; ++type) {
        if (std::find(std::begin(unbuilt), std::end(unbuilt), type) != std::end(unbuilt))
            continue;
        EXPECT_NE(core_hooks.release_routines[type], nullptr) << object_type_names[type].name;
    }

    struct slot {
        const char *name;
        bool filled;
    };
    const tt_draw_release_hooks *draw = draw_release_hooks();
    const slot slots[] = {
        {"draw: hidden-surface lists", draw->free_hidden_surface_lists != nullptr},
        {"draw: glyph-cache entry", draw->free_glyph_cache_entry != nullptr},
        {"draw: cut geometry", draw->free_cut_geometry != nullptr},
        {"detach: driver cache record", core_hooks.detach.free_driver_cache_record != nullptr},
        {"detach: driver", core_hooks.detach.unlink_driver != nullptr},
        {"detach: colour-definition uses", core_hooks.detach.release_color_definition_uses != nullptr},
        {"deletion: item display lists", core_hooks.deletion.release_item_display_lists != nullptr},
        {"deletion: segment display lists", core_hooks.deletion.release_segment_display_lists != nullptr},
        {"deletion: condition names", core_hooks.deletion.release_condition_names != nullptr},
        {"deletion: image's texture", core_hooks.deletion.image_deleted != nullptr},
        {"deletion: text's cursors", core_hooks.deletion.text_deleted != nullptr},
        {"deletion: stopped driver", core_hooks.deletion.stop_driver != nullptr},
        {"reset: glyph caches", core_hooks.startup.purge_glyph_cache != nullptr},
        {"reset: outline-font engine", core_hooks.startup.shut_down_font_engine != nullptr},
        {"reset: drivers", core_hooks.startup.stop_drivers != nullptr},
        {"reset: driver configurations", core_hooks.startup.remove_driver_configs != nullptr},
        {"reset: enumerated fonts", core_hooks.font_list_release != nullptr},
        {"start-up: default aliases", core_hooks.scene_startup.define_default_aliases != nullptr},
        {"start-up: environment", core_hooks.scene_startup.environment_startup != nullptr},
        {"start-up: continuous update", core_hooks.scene_startup.continuous_update_step != nullptr},
        {"store: default segment", core_hooks.store.open_default_segment != nullptr},
        {"store: style source", core_hooks.store.style_source != nullptr},
        {"store: style linked", core_hooks.store.style_linked != nullptr},
        {"store: style removed", core_hooks.store.style_removed != nullptr},
        {"store: window flags", core_hooks.store.rederive_window_flags != nullptr},
        {"store: colour transparency", core_hooks.store.color_counts_transparency != nullptr},
        {"matrices: product", core_hooks.matrix_arithmetic.product != nullptr},
        {"matrices: points", core_hooks.matrix_arithmetic.transform_points != nullptr},
    };
    for (const slot &s : slots)
        EXPECT_TRUE(s.filled) << s.name;
}

// The copy rules: each is registered by the code that owns its record, so
// a copy leaves out no record of these types.
TEST_F(HooksTest, TheCopyRuleOfEveryCopiedRecordTypeIsFilledAtStartUp)
{
    TC_Reset_System();
    enter_routine("Hooks_Test");
    const int attributes[] = {TYPE_STYLE, TYPE_CONDITIONS, TYPE_SELECTABILITY, TYPE_VISIBILITY, TYPE_WINDOW_FRAME,
                              TYPE_WINDOW_PATTERN, TYPE_FACE_PATTERN, TYPE_WINDOW, TYPE_CAMERA, TYPE_HANDEDNESS,
                              TYPE_HEURISTICS, TYPE_EDGE_WEIGHT, TYPE_LINE_WEIGHT, TYPE_MARKER_SIZE,
                              TYPE_TEXT_SPACING, TYPE_TEXT_ALIGNMENT, TYPE_MODELLING_MATRIX, TYPE_TEXTURE_MATRIX,
                              TYPE_CLIP_REGION, TYPE_EDGE_PATTERN, TYPE_LINE_PATTERN, TYPE_MARKER_SYMBOL};
    for (int type : attributes)
        EXPECT_NE(core_hooks.attribute_copiers[type], nullptr) << object_type_names[type].name;
    const int geometry[] = {TYPE_LIGHT,    TYPE_SHELL,   TYPE_MESH,   TYPE_POLYGON,
                            TYPE_LINE,     TYPE_POLYLINE, TYPE_MARKER, TYPE_MISSING_GEOMETRY};
    for (int type : geometry)
        EXPECT_NE(core_hooks.geometry_copiers[type - FIRST_GEOMETRY_TYPE], nullptr) << object_type_names[type].name;
}

} // namespace
