// Heuristics and handedness: the option grammar, merging, writing back and
// the handedness words.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "attributes/heuristics.h"
#include "attributes/net_lookup.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// Sets heuristics strings and handedness words through the TC_ entries and checks them both as the
// stored record and as the text written back. The fixture leaves "/scene" open, and the setters
// and local queries act on it. Successive strings merge into one record, so tests that need
// independent results reset the system in between. The text helpers start from "untouched", which
// survives when a query writes nothing.
class HeuristicsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        TC_Open_Segment("/scene");
    }
    void TearDown() override { TC_Reset_System(); }

    // Copies the record out before releasing the reference, so callers keep no pointer into it.
    // Without a local record the result is all zeros.
    static tt_heuristics local()
    {
        tt_heuristics copy{};
        if (tt_object_header *found = find_local_attribute(TYPE_HEURISTICS, nullptr)) {
            copy = *reinterpret_cast<tt_heuristics *>(found);
            release_reference(found);
        }
        return copy;
    }
    // The pointer is only compared with null after the release, never followed.
    static bool has_local()
    {
        tt_object_header *found = find_local_attribute(TYPE_HEURISTICS, nullptr);
        release_reference(found);
        return found != nullptr;
    }
    static std::string show()
    {
        char buffer[1024] = "untouched";
        TC_Show_Heuristics(buffer);
        return buffer;
    }
    static std::string one(const char *name)
    {
        char buffer[256] = "untouched";
        TC_Show_One_Heuristic(name, buffer);
        return buffer;
    }
    // Resets everything first, since a second string would otherwise merge with the record left by
    // the previous one.
    static std::string written(const char *text)
    {
        TC_Reset_System();
        TC_Open_Segment("/scene");
        TC_Set_Heuristics(text);
        return show();
    }
    static std::string handedness()
    {
        char buffer[64] = "untouched";
        TC_Show_Handedness(buffer);
        return buffer;
    }
};

TEST_F(HeuristicsTest, CullingAloneTakesItsDefaults)
{
    TC_Set_Heuristics("culling");
    const tt_heuristics h = local();
    // Three bits, 0x400000, 0x080000 and 0x040000, are both named in the mask and switched on in
    // the value.
    EXPECT_EQ(h.mask, 0x4c0000u);
    EXPECT_EQ(h.value, 0x4c0000u);
    EXPECT_EQ(h.pixel_threshold, 50);
    EXPECT_EQ(h.vertex_threshold, 20);
    EXPECT_EQ(h.use_octree, 0);
    EXPECT_EQ(show(), "culling=(view frustum,maximum extent,obscuration=pixel threshold=50)");
    // A later string naming one kind keeps the others from the old record.
    TC_Set_Heuristics("culling=(no view frustum)");
    // Only 0x040000 is cleared, which makes it the view frustum bit: 0x4c0000 - 0x040000 =
    // 0x480000.
    EXPECT_EQ(local().value & 0x4c0000u, 0x480000u);
    EXPECT_EQ(local().pixel_threshold, 50);
}

TEST_F(HeuristicsTest, WrittenBack)
{
    // The output is a normal form, not an echo: "all" becomes "everything", a bare "distance"
    // becomes 1 and "no priority" 0, a single suboption loses its parentheses, and options come
    // out in the writer's order whatever the input order.
    struct row {
        const char *text, *expected;
    } rows[] = {
        {"no related selection limit", "no related selection limit"},
        {"related selection limit=7", "related selection limit=7"},
        {"internal selection limit=100", "internal selection limit=100"},
        {"internal selection limit=(shell=5,no polyline)", "internal selection limit=(shell=5,no polyline)"},
        {"ordered weights=(all=2)", "ordered weights=everything=2"},
        {"ordered weights=(distance, no priority)", "ordered weights=(distance=1,priority=0)"},
        {"polygon handedness=left, no clipping", "no clipping,polygon handedness=left"},
        {"quick moves=spriting", "quick moves=spriting"},
        {"quick moves", "quick moves"},
        {"no culling", "no culling"},
        {"culling=(maximum extent=4)", "culling=maximum extent=4"},
        {"ordered drawing=unit", "ordered drawing=unit"},
        {"backplane culling, concave polygons", "backplane culls,concave polygons"},
    };
    for (const row &r : rows)
        EXPECT_EQ(written(r.text), r.expected) << r.text;
    TC_Reset_System();
    TC_Open_Segment("/scene");
    TC_Set_Heuristics("no related selection limit");
    // No limit is stored as the largest 32-bit signed integer.
    EXPECT_EQ(local().related_selection_limit, 2147483647);
}

TEST_F(HeuristicsTest, ValuesWithoutSoundReadingsDropTheString)
{
    for (const char *text :
         {"internal selection limit, clipping", "ordered weights, clipping", "related selection limit=-1, clipping"}) {
        // A fresh system for each row keeps a record or an error from an earlier row out of the
        // checks.
        TC_Reset_System();
        TC_Open_Segment("/scene");
        TC_Set_Heuristics(text);
        // Each string also holds a valid "clipping", so having no record at all shows that one bad
        // value discards the whole string.
        EXPECT_FALSE(has_local()) << text;
        EXPECT_EQ(current_context()->error_severity, -1) << text;
    }
}

TEST_F(HeuristicsTest, FrameBufferEffects)
{
    TC_Set_Heuristics("clipping");
    EXPECT_EQ(_TOLVAR->frame_buffer_effects, 0);
    TC_Set_Heuristics("quick moves=spriting");
    EXPECT_EQ(_TOLVAR->frame_buffer_effects, -1);
    // Spriting has already set the flag, so the system is reset to let "partial erase" set it by
    // itself.
    TC_Reset_System();
    TC_Open_Segment("/scene");
    TC_Set_Heuristics("partial erase");
    EXPECT_EQ(_TOLVAR->frame_buffer_effects, -1);
}

TEST_F(HeuristicsTest, OneHeuristicAndTheNetValue)
{
    TC_Set_Heuristics("internal selection limit=9, polygon handedness=right, culling=(view frustum)");
    // Some values are written with a trailing comma and others, such as the handedness below,
    // without one; callers comparing text must allow for both.
    EXPECT_EQ(one("internal selection limit"), "9,");
    EXPECT_EQ(one("polygon handedness"), "right");
    EXPECT_EQ(one("culling=view frustum"), "on,");
    EXPECT_EQ(one("clipping"), "untouched");
    TC_Open_Segment("child");
    TC_Set_Heuristics("no clipping");
    char buffer[256] = "";
    // The child sets only clipping, so this value comes from "/scene", while the clipping asked
    // for next is the child's own.
    TC_Show_One_Net_Heuristic("internal selection limit", buffer);
    EXPECT_STREQ(buffer, "9,");
    TC_Show_One_Net_Heuristic("clipping", buffer);
    EXPECT_STREQ(buffer, "off");
}

TEST_F(HeuristicsTest, HandednessWords)
{
    // A leading blank makes the word unknown, while trailing blanks and capitals are accepted.
    TC_Set_Handedness(" right");
    EXPECT_EQ(handedness(), "untouched");
    TC_Set_Handedness("Right ");
    EXPECT_EQ(handedness(), "right");
    TC_Set_Handedness("LEFT");
    EXPECT_EQ(handedness(), "left");
    TC_Set_Handedness("lefty");
    // A refused word leaves the earlier setting in place.
    EXPECT_EQ(handedness(), "left");
    int32_t value = -1;
    EXPECT_FALSE(scan_handedness("rig", &value));
    EXPECT_FALSE(scan_handedness("", &value));
    EXPECT_TRUE(scan_handedness("right  ", &value));
    EXPECT_EQ(value, HANDEDNESS_RIGHT);
}

TEST_F(HeuristicsTest, EnvironmentStartUpSetsTheRoot)
{
    TC_Reset_System();
    // The variables must be in place before the first segment is opened after the reset, when they
    // are read. They are removed straight afterwards so that other tests do not start with them.
    setenv("TOLVAR_HEURISTICS", "no clipping", 1);
    setenv("TOLVAR_RENDERING_OPTIONS", "stereo", 1);
    setenv("TOLVAR_VISIBILITY", "faces=off", 1);
    TC_Open_Segment("/");
    unsetenv("TOLVAR_HEURISTICS");
    unsetenv("TOLVAR_RENDERING_OPTIONS");
    unsetenv("TOLVAR_VISIBILITY");
    EXPECT_EQ(one("clipping"), "off");
    char buffer[256] = "";
    TC_Show_One_Rendering_Option("stereo", buffer);
    EXPECT_STREQ(buffer, "on");
    TC_Show_One_Visibility("faces", buffer);
    EXPECT_STREQ(buffer, "off");
}

TEST_F(HeuristicsTest, RootDefaultsAreSetThroughTheEntryPoints)
{
    // The defaults are looked for on the root itself: the handedness query answers nothing in a
    // fresh "/scene", although the root holds "left".
    TC_Close_Segment();
    TC_Open_Segment("/");
    EXPECT_EQ(one("related selection limit"), "5");
    EXPECT_EQ(one("culling=maximum extent"), "on,");
    EXPECT_EQ(handedness(), "left");
    char buffer[256] = "";
    TC_Show_One_Rendering_Option("join cutoff angle", buffer);
    EXPECT_STREQ(buffer, "170");
    TC_Show_One_Rendering_Option("hlr options=pattern", buffer);
    EXPECT_STRNE(buffer, "");
    TC_Show_One_Rendering_Option("simple shadow=color", buffer);
    EXPECT_STREQ(buffer, "'r=0 g=0 b=0'");
    TC_Show_One_Visibility("cut geometry", buffer);
    EXPECT_STREQ(buffer, "off");
    TC_Show_One_Visibility("faces", buffer);
    EXPECT_STREQ(buffer, "on");
}

} // namespace
