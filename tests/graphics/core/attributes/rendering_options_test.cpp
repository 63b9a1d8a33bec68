// Rendering options: the option grammar, the merge with the record already
// on a segment, the net value, and writing records back as text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "attributes/net_lookup.h"
#include "attributes/rendering_options.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

class RenderingOptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        TC_Open_Segment("/scene");
    }
    void TearDown() override { TC_Reset_System(); }

    /* The open segment's own record, copied (zero when it has none). */
    static tt_rendering_options local()
    {
        tt_rendering_options copy{};
        tt_object_header *found = find_local_attribute(TYPE_RENDERING_OPTIONS, nullptr);
        if (found) {
            copy = *reinterpret_cast<tt_rendering_options *>(found);
            copy.hlr_pattern = tt_counted_text{};
            copy.shadow_color_text = tt_counted_text{};
            release_reference(found);
        }
        return copy;
    }
    static bool has_local()
    {
        tt_object_header *found = find_local_attribute(TYPE_RENDERING_OPTIONS, nullptr);
        release_reference(found);
        return found != nullptr;
    }
};

/* ---- mask transforms ---- */

TEST_F(RenderingOptionsTest, MaskTransformWords)
{
    struct row {
        const char *text;
        uint32_t mask, value;
    } rows[] = {
        {"mask transform", 0x7f, 0x7f},
        {"mask transform=camera", 0xf, 0xf},
        {"mask transform=(model=(rotation,no scale))", 0x70, 0x20},
        {"mask transform=(rotation=camera)", 0x22, 0x2},
        {"mask transform=(scale)", 0x11, 0x11},
        {"mask transform=(no translation)", 0x44, 0},
        {"mask transform=(perspective=camera)", 0x8, 0x8},
        {"mask transform=(camera=(no perspective),model)", 0x7f, 0x70},
    };
    for (const row &r : rows) {
        TC_Reset_System();
        TC_Open_Segment("/scene");
        TC_Set_Rendering_Options(r.text);
        tt_rendering_options o = local();
        EXPECT_EQ(o.mask_transform_mask, r.mask) << r.text;
        EXPECT_EQ(o.mask_transform_value, r.value) << r.text;
        EXPECT_EQ(o.group_mask & RO_GROUP_MASK_TRANSFORM, RO_GROUP_MASK_TRANSFORM) << r.text;
        EXPECT_EQ(o.group_value & RO_GROUP_MASK_TRANSFORM, RO_GROUP_MASK_TRANSFORM) << r.text;
    }
}

TEST_F(RenderingOptionsTest, MaskTransformViewAndMerge)
{
    TC_Set_Rendering_Options("mask transform=(model=scale)");
    TC_Set_Rendering_Options("mask transform=(camera=rotation)");
    tt_object_header *found = find_local_attribute(TYPE_RENDERING_OPTIONS, nullptr);
    ASSERT_NE(found, nullptr);
    tt_attribute_view view{};
    read_attribute_view(found, &view);
    release_reference(found);
    // An item names all its bits; the old value bits the new string does
    // not name carry over, and the mask word is the new string's own.
    EXPECT_EQ(view.rendering.mask_transform_value, MASK_MODEL_SCALE | MASK_CAMERA_ROTATION);
    EXPECT_EQ(view.rendering.mask_transform_mask, MASK_CAMERA_ALL);
    TC_Set_Rendering_Options("no mask transform");
    EXPECT_EQ(local().group_value & RO_GROUP_MASK_TRANSFORM, 0u);
    EXPECT_EQ(local().group_mask & RO_GROUP_MASK_TRANSFORM, RO_GROUP_MASK_TRANSFORM);
}

TEST_F(RenderingOptionsTest, UnparsableStringSetsNothing)
{
    TC_Set_Rendering_Options("mask transform=(sideways)");
    EXPECT_FALSE(has_local());
    TC_Set_Rendering_Options("no such option");
    EXPECT_FALSE(has_local());
}

} // namespace
