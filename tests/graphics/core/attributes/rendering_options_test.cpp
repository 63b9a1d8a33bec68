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

// Fixture in which a test starts from a reset system with "/scene" open, so option calls and
// lookups that name no segment act on that one. Results are checked on two levels: the stored
// masks and values through local(), and the text written back through show(), one() and written().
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
        // The zeroed copy means a check that expects 0 bits also passes when the segment has no
        // record, so such checks are best paired with one on a mask, which shows that the option
        // was named.
        tt_rendering_options copy{};
        tt_object_header *found = find_local_attribute(TYPE_RENDERING_OPTIONS, nullptr);
        if (found) {
            copy = *rendering_options_of(found);
            // The two texts are emptied so that the copy, which outlives the reference released
            // below, does not refer to text held by the record. Tests check the pattern through
            // hlr_pattern_key or through the shown text instead.
            copy.hlr_pattern = tt_counted_text{};
            copy.shadow_color_text = tt_counted_text{};
            release_reference(found);
        }
        return copy;
    }
    static std::string show()
    {
        // The starting text tells a call that wrote nothing from one that wrote an empty string; a
        // segment without options is expected to give "", not "untouched".
        char buffer[4096] = "untouched";
        TC_Show_Rendering_Options(buffer);
        return buffer;
    }
    static std::string one(const char *name)
    {
        char buffer[4096] = "untouched";
        TC_Show_One_Rendering_Option(name, buffer);
        return buffer;
    }
    static std::string written(const char *text)
    {
        // The reset discards whatever the test set before, so the text is never merged with an
        // older record, and a local() or one() call made afterwards reads the record this text
        // produced.
        TC_Reset_System();
        TC_Open_Segment("/scene");
        TC_Set_Rendering_Options(text);
        return show();
    }
    static bool nothing_reported() { return current_context()->error_severity == -1; }
    static bool has_local()
    {
        // The release is also made when the lookup gives null, so this helper depends on
        // release_reference accepting null. After the release the pointer is only compared, not
        // followed.
        tt_object_header *found = find_local_attribute(TYPE_RENDERING_OPTIONS, nullptr);
        release_reference(found);
        return found != nullptr;
    }
};

/* ---- mask transforms ---- */

TEST_F(RenderingOptionsTest, MaskTransformWords)
{
    // The mask holds the bits a text names, the value those it turns on. As the rows show, camera
    // takes the low four bits (0xf) and model the next three (0x70). A bare "scale" names both
    // sides, 0x11. "rotation=camera" names both rotation bits, 0x22, but turns on just 0x2.
    // "model=(rotation,no scale)" names all of model, 0x70, and turns on 0x20.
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
        // The group bit is on in both words even for "(no translation)", whose own value is 0:
        // turning single items off is different from turning the group off.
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
    // The view is filled while the reference is still held; the checks after the release read
    // plain words from the view, not the record.
    read_attribute_view(found, &view);
    release_reference(found);
    // An item names all its bits; the old value bits the new string does
    // not name carry over, and the mask word is the new string's own.
    EXPECT_EQ(view.rendering.mask_transform_value, MASK_MODEL_SCALE | MASK_CAMERA_ROTATION);
    EXPECT_EQ(view.rendering.mask_transform_mask, MASK_CAMERA_ALL);
    // Switching the group off clears its value bit but keeps its mask bit, so an explicit "no"
    // stays distinguishable from an option that was never set.
    TC_Set_Rendering_Options("no mask transform");
    EXPECT_EQ(local().group_value & RO_GROUP_MASK_TRANSFORM, 0u);
    EXPECT_EQ(local().group_mask & RO_GROUP_MASK_TRANSFORM, RO_GROUP_MASK_TRANSFORM);
}

TEST_F(RenderingOptionsTest, UnparsableStringSetsNothing)
{
    // The segment has no record at this point, so the check shows that a failed parse does not
    // leave even an empty one behind. The second string relies on the first having left nothing.
    TC_Set_Rendering_Options("mask transform=(sideways)");
    EXPECT_FALSE(has_local());
    TC_Set_Rendering_Options("no such option");
    EXPECT_FALSE(has_local());
}

/* ---- parsing and merging ---- */

TEST_F(RenderingOptionsTest, TessellationOverAnOldRecordStoresEveryLevel)
{
    TC_Set_Rendering_Options("tessellation=(cylinder=(12))");
    TC_Set_Rendering_Options("tessellation=(cylinder=(24,12))");
    const tt_rendering_options o = local();
    // A list shorter than the eight slots is filled up with its last level, so (24,12) is stored
    // as 24 and seven 12s. Writing back drops the repeats and gives (24,12) again.
    const int32_t expected[8] = {24, 12, 12, 12, 12, 12, 12, 12};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(o.cylinder_levels[i], expected[i]) << i;
    EXPECT_EQ(o.tessellation_mask, TESSELLATE_CYLINDER);
    EXPECT_EQ(show(), "tessellation=cylinder=(24,12)");
}

TEST_F(RenderingOptionsTest, NamelessTessellationFillsBothKinds)
{
    TC_Set_Rendering_Options("tessellation=(24,12)");
    const tt_rendering_options o = local();
    EXPECT_EQ(o.tessellation_mask, TESSELLATE_CYLINDER | TESSELLATE_SPHERE);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(o.cylinder_levels[i], i == 0 ? 24 : 12) << i;
        EXPECT_EQ(o.sphere_levels[i], i == 0 ? 24 : 12) << i;
    }
    EXPECT_EQ(show(), "tessellation=(cylinder=(24,12),sphere=(24,12))");
    // Items apply from left to right: sphere becomes 6, then the nameless 9 fills both kinds and
    // replaces it.
    EXPECT_EQ(written("tessellation=(sphere=6, 9)"), "tessellation=(cylinder=9,sphere=9)");
}

TEST_F(RenderingOptionsTest, LodSwitchAloneAndOverLevelOfDetailOptions)
{
    TC_Set_Rendering_Options("lod");
    EXPECT_EQ(show(), "lod");
    TC_Reset_System();
    TC_Open_Segment("/scene");
    TC_Set_Rendering_Options("lodo=(ratio=0.25,mode=segment)");
    // The snapshot lets the checks below prove that "lod" adds just LOD_ON to the mask and value,
    // leaving ratio and mode alone. "no lod" then brings the value back to the snapshot, while the
    // mask still names the switch, which is why one("lod") answers "off" and not "untouched".
    const tt_rendering_options before = local();
    TC_Set_Rendering_Options("lod");
    const tt_rendering_options after = local();
    EXPECT_EQ(after.lod_mask, before.lod_mask | LOD_ON);
    EXPECT_EQ(after.lod_value, before.lod_value | LOD_ON);
    EXPECT_EQ(after.lod_ratios[3], 0.25f);
    EXPECT_EQ(show(), "lod,level of detail options=(ratio=0.25,mode=segment)");
    TC_Set_Rendering_Options("no lod");
    EXPECT_EQ(local().lod_value, before.lod_value);
    EXPECT_EQ(one("lod"), "off");
}

TEST_F(RenderingOptionsTest, SoftwareZBufferIsAskedOfTheWorldNotStored)
{
    // The flag has to be clear beforehand, or finding it set at the end would not show that the
    // option string had set it.
    ASSERT_EQ(_TOLVAR->internal_flags & INTERNAL_SOFTWARE_Z_BUFFER, 0u);
    TC_Set_Rendering_Options("hsra=szb");
    const tt_rendering_options o = local();
    // The record names the algorithm with its value bit off, so it reads back as "no hidden
    // surface removal algorithm"; the request itself shows up in the world's internal_flags.
    EXPECT_EQ(o.switch_mask & RO_SWITCH_HSR_ALGORITHM, RO_SWITCH_HSR_ALGORITHM);
    EXPECT_EQ(o.switch_value & RO_SWITCH_HSR_ALGORITHM, 0u);
    EXPECT_EQ(show(), "no hidden surface removal algorithm");
    EXPECT_EQ(_TOLVAR->internal_flags & INTERNAL_SOFTWARE_Z_BUFFER, INTERNAL_SOFTWARE_Z_BUFFER);
    EXPECT_EQ(written("hsra=(painters)"), "hidden surface removal algorithm=painters");
}

TEST_F(RenderingOptionsTest, RejectedGroupValuesDropTheWholeStringSilently)
{
    // The texts mix values outside their range, such as an angle of 181, with options that need a
    // value and have none, such as "hsra". In the first, the valid "debug=3" is lost along with
    // the bad levels, since a string is taken whole or not at all.
    for (const char *text : {"lodo=(levels=9), debug=3", "nurbs curve=(budget=-1)", "tessellation",
                             "geometry options=(hard edge angle=181)", "sfbo=(size limit=-5 bytes)",
                             "cut geometry=(tolerance=-1)", "transparency", "hsra", "image scale"}) {
        TC_Reset_System();
        TC_Open_Segment("/scene");
        TC_Set_Rendering_Options(text);
        EXPECT_FALSE(has_local()) << text;
        EXPECT_TRUE(nothing_reported()) << text;
    }
}

TEST_F(RenderingOptionsTest, DebugBitsAreSetAndClearedInTheMerge)
{
    // A set or clear is worked out against the stored number: 1 with 4 set gives 5, setting 4
    // again leaves 5, and clearing 4 gives 1. The switch bit stays on after the clear because
    // debug still has a value.
    TC_Set_Rendering_Options("debug=1");
    TC_Set_Rendering_Options("set debug=4");
    EXPECT_EQ(local().debug, 5);
    TC_Set_Rendering_Options("set debug=4");
    EXPECT_EQ(local().debug, 5);
    TC_Set_Rendering_Options("clear debug=4");
    EXPECT_EQ(local().debug, 1);
    EXPECT_EQ(local().switch_value & RO_SWITCH_DEBUG, RO_SWITCH_DEBUG);
    EXPECT_EQ(show(), "debug=1");
}

TEST_F(RenderingOptionsTest, AttributeLocksWrittenBack)
{
    EXPECT_EQ(written("attribute lock=off"), "no attribute lock");
    // "off" names all lock types with none of them on, which is what makes it read back as "no
    // attribute lock".
    EXPECT_EQ(local().locks.masks[LOCK_WORD_TYPES], LOCK_ALL_TYPES);
    EXPECT_EQ(local().locks.values[LOCK_WORD_TYPES], 0u);
    EXPECT_EQ(written("attribute lock=(driver option)"), "attribute lock=driver options");
    const tt_rendering_options o = local();
    // Combining mask and value leaves the locks that are both named and on.
    EXPECT_EQ(o.locks.masks[LOCK_WORD_TYPES] & o.locks.values[LOCK_WORD_TYPES], 0x2000u);
    EXPECT_EQ(one("attribute lock"), "on");
}

TEST_F(RenderingOptionsTest, OneAntiAliasOption)
{
    // Asked for singly, the option answers with a bare "on" or "off" when it was given as a whole,
    // and with the list of items when it was given by parts. The written-back form below uses the
    // option's name instead of "on".
    struct row {
        const char *text, *expected;
    } rows[] = {
        {"anti-alias", "on"},
        {"anti-alias=off", "off"},
        {"anti-alias=(screen,no text,lines)", "screen,no text,lines"},
        {"anti-alias=(text)", "text"},
    };
    for (const row &r : rows) {
        TC_Reset_System();
        TC_Open_Segment("/scene");
        TC_Set_Rendering_Options(r.text);
        EXPECT_EQ(one("anti-alias"), r.expected) << r.text;
    }
    EXPECT_EQ(written("anti-alias"), "anti-alias");
    EXPECT_EQ(written("anti-alias=off"), "anti-alias=off");
    EXPECT_EQ(written("antialias=(no screen)"), "anti-alias=no screen");
}

TEST_F(RenderingOptionsTest, ShadowValuesOutOfRangeStayNamedButUnset)
{
    // An opacity of 2 is refused item by item: its mask bit stays, its value bit is cleared and
    // the group remains on. Likewise blurring=40 is refused below while resolution=64 in the same
    // string is accepted. This differs from the strings that are dropped whole in
    // RejectedGroupValuesDropTheWholeStringSilently.
    TC_Set_Rendering_Options("simple shadow=(opacity=2)");
    const tt_rendering_options o = local();
    EXPECT_EQ(o.group_mask & RO_GROUP_SIMPLE_SHADOW, RO_GROUP_SIMPLE_SHADOW);
    EXPECT_EQ(o.group_value & RO_GROUP_SIMPLE_SHADOW, RO_GROUP_SIMPLE_SHADOW);
    EXPECT_EQ(o.shadow_mask, SHADOW_OPACITY);
    EXPECT_EQ(o.shadow_value & SHADOW_OPACITY, 0u);
    TC_Set_Rendering_Options("simple shadow=(resolution=64,blurring=40)");
    EXPECT_EQ(local().shadow_value & (SHADOW_RESOLUTION | SHADOW_BLURRING), SHADOW_RESOLUTION);
}

TEST_F(RenderingOptionsTest, ColourValues)
{
    EXPECT_EQ(written("simple shadow=(color='R=1 G=0 B=0')"), "simple shadow=color='R=1 G=0 B=0'");
    const tt_rendering_options o = local();
    EXPECT_EQ(o.shadow_color[0], 1.0f);
    EXPECT_EQ(o.shadow_color[1], 0.0f);
    EXPECT_EQ(o.shadow_color[2], 0.0f);
    EXPECT_EQ(written("simple shadow=(color=#0.5)"), "simple shadow=color=#0.5");
    EXPECT_EQ(local().shadow_color[0], 0.5f);
    // A "#" number is kept in the first slot with -1 in the second, which sets it apart from a
    // colour given by components, such as 1, 0, 0 above.
    EXPECT_EQ(local().shadow_color[1], -1.0f);
    EXPECT_EQ(written("image tint='R=0 G=1 B=0'"), "image tint='R=0 G=1 B=0'");
    EXPECT_EQ(written("hlro=(color='R=0 G=0 B=1')"), "hidden line removal options=color=R=0 G=0 B=1");
    // An unusable image tint stays named but off; a bad shadow or hidden-line
    // colour drops the string.
    EXPECT_EQ(written("image tint=nonsense"), "no image tint");
    for (const char *text : {"simple shadow=(color=#1x)", "hlro=(color=nonsense)"}) {
        TC_Reset_System();
        TC_Open_Segment("/scene");
        TC_Set_Rendering_Options(text);
        EXPECT_FALSE(has_local()) << text;
    }
}

TEST_F(RenderingOptionsTest, ShadowPlaneAndLightAreNormalised)
{
    // The plane is divided by the length of its normal, here 2, and the fourth number is scaled
    // along with it: (0,0,2,4) becomes (0,0,1,2). A light of (0,0,0) has no length to divide by,
    // so it stays named with its value bit off.
    TC_Set_Rendering_Options("simple shadow=(plane=(0,0,2,4),light=(0,0,0))");
    const tt_rendering_options o = local();
    EXPECT_EQ(o.shadow_plane[2], 1.0f);
    EXPECT_EQ(o.shadow_plane[3], 2.0f);
    EXPECT_EQ(o.shadow_value & SHADOW_PLANE, SHADOW_PLANE);
    EXPECT_EQ(o.shadow_mask & SHADOW_LIGHT, SHADOW_LIGHT);
    EXPECT_EQ(o.shadow_value & SHADOW_LIGHT, 0u);
}

TEST_F(RenderingOptionsTest, HiddenLinePatternAndWeight)
{
    EXPECT_EQ(written("hlro=(pattern=Dashed, weight=2 pixels)"),
              "hidden line removal options=(pattern=dashed,weight=2 pixels)");
    // The key has the name's length in its low byte and the sum of its characters above that. For
    // "dashed" this is 6 and 617, so 617 * 256 + 6 = 157958. The sum uses the lower-case letters
    // although the text said "Dashed".
    EXPECT_EQ(local().hlr_pattern_key, (6 & 0xff) | (('d' + 'a' + 's' + 'h' + 'e' + 'd') << 8));
    EXPECT_EQ(written("hlro=(no pattern, no weight)"), "hidden line removal options=(no pattern,no weight)");
    EXPECT_EQ(written("hlro=(weight=3)"), "hidden line removal options=weight=3");
}

TEST_F(RenderingOptionsTest, NoChangeKeepsTheRecord)
{
    TC_Set_Rendering_Options("lod, stereo");
    // This reference is held until after the comparison. Released earlier, the first record could
    // be freed and a new one placed at the same address, and the pointers would match although the
    // record had been replaced.
    tt_object_header *first = find_local_attribute(TYPE_RENDERING_OPTIONS, nullptr);
    TC_Set_Rendering_Options("lod, stereo");
    tt_object_header *second = find_local_attribute(TYPE_RENDERING_OPTIONS, nullptr);
    EXPECT_EQ(first, second);
    release_reference(first);
    release_reference(second);
}

TEST_F(RenderingOptionsTest, WholeFormsOfSingleOptions)
{
    // Texts are read back in one settled form, whatever form they came in: short names become full
    // ones, "technology" items take a fixed order, "image scale=2" is spelled out for both
    // directions, and a bare "lighting interpolation" shows the gouraud it stands for.
    struct row {
        const char *text, *expected;
    } rows[] = {
        {"", ""},
        {"stereo, no local viewer", "stereo,no local viewer"},
        {"lighting interpolation", "lighting interpolation=(faces=gouraud,edges=gouraud)"},
        {"lighting=(faces=phong, no edges)", "lighting interpolation=(faces=phong,no edges)"},
        {"color interpolation=faces", "color interpolation=faces"},
        {"no texture interpolation", "no texture interpolation"},
        {"color index interpolation=isolines", "color index interpolation=(isolines)"},
        {"technology=(standard,sfb)", "technology=(software frame buffer,standard)"},
        {"quantization=dither", "quantization=dither"},
        {"depth range=(0.25,0.5)", "depth range=(0.25,0.5)"},
        {"fog=(hither=1,yon=2)", "atmospheric attenuation=(hither=1,yon=2)"},
        {"image scale=2", "image scale=(2,2)"},
        {"join cutoff angle=30", "join cutoff angle=30"},
        {"display lists", "display lists"},
        {"nurbs curve=(budget=10,max angle=5)", "general curve=(budget=10,max angle=5)"},
        {"tessellation=(sphere=(8))", "tessellation=sphere=8"},
        {"geometry options=(invert polycylinders=(radii))", "geometry options=invert polycylinders=radii"},
        {"cut geometry=(level=segment tree,tolerance=5%)", "cut geometry options=(level=segment tree,tolerance=5%)"},
        {"transparency=(style=screen door,hsra=painters)", "transparency options=(style=screen door,hsr algorithm=painters)"},
        {"mask transform=(camera=rotation,model)", "mask transform=(camera=rotation,model)"},
        {"sfbo=(size limit=100 bytes)", "software frame buffer options=size limit=100 bytes"},
        {"no simple shadow", "simple shadow=off"},
    };
    for (const row &r : rows)
        EXPECT_EQ(written(r.text), r.expected) << r.text;
}

TEST_F(RenderingOptionsTest, OneOptionValues)
{
    TC_Set_Rendering_Options("debug=7, stereo, hlro=(visibility,dim factor=0.5), lodo=(ratio=(0.5,0.25),clamp=3)");
    EXPECT_EQ(one("debug"), "7");
    EXPECT_EQ(one("stereo"), "on");
    // A name with "=" asks for one item of a group; without it the answer lists the items that are
    // set, here visibility as "on" followed by the dim factor.
    EXPECT_EQ(one("hlr options=dim factor"), "0.5");
    EXPECT_EQ(one("hlr options"), "on,0.5");
    EXPECT_EQ(one("lodo=ratio"), "(0.5,0.25)");
    // An option that is not set and a name that is not known both leave the caller's buffer as it
    // was.
    EXPECT_EQ(one("local viewer"), "untouched");
    EXPECT_EQ(one("no such option"), "untouched");
}

TEST_F(RenderingOptionsTest, NetValueMergesAncestors)
{
    TC_Set_Rendering_Options("stereo, debug=3");
    // The name is relative, so the child lies below "/scene" and takes over what it does not set
    // itself: debug comes from the parent, "no stereo" overrides the parent's, and lod is the
    // child's own.
    TC_Open_Segment("child");
    TC_Set_Rendering_Options("no stereo, lod");
    // The buffer is not refilled between the calls, but the expected answers "3", "off" and "on"
    // all differ from what it held before, so a call that wrote nothing would fail its check.
    char buffer[256] = "untouched";
    TC_Show_One_Net_Rendering_Optio("debug", buffer);
    EXPECT_STREQ(buffer, "3");
    TC_Show_One_Net_Rendering_Option("stereo", buffer);
    EXPECT_STREQ(buffer, "off");
    TC_Show_One_Net_Rendering_Option("lod", buffer);
    EXPECT_STREQ(buffer, "on");
}

} // namespace
