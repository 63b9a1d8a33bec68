// Rendering options held by many segments: segments given the same
// options hold one record of settings between them, and whatever a caller
// does through the entry points (set, unset one option, unset all, copy,
// show, the net options below, delete) reads and changes each segment's
// options as its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attributes/rendering_options.h"
#include "tolvar.h"

namespace {

class RenderingOptionsSharing : public ::testing::Test {
protected:
    void SetUp() override { TC_Reset_System(); }
    void TearDown() override { TC_Reset_System(); }

    /* The options a segment shows ("" when it has none). */
    static std::string shown(const char *path)
    {
        char buffer[4096] = "";
        TC_Open_Segment(path);
        if (TC_Show_Existence("rendering options") > 0)
            TC_Show_Rendering_Options(buffer);
        TC_Close_Segment();
        return buffer;
    }
    static std::string net_option(const char *path, const char *option)
    {
        char buffer[4096] = "";
        TC_Open_Segment(path);
        TC_Show_One_Net_Rendering_Option(option, buffer);
        TC_Close_Segment();
        return buffer;
    }
    static void set(const char *path, const char *options)
    {
        TC_Open_Segment(path);
        TC_Set_Rendering_Options(options);
        TC_Close_Segment();
    }
    static std::string path_of(int i) { return "/scene/s" + std::to_string(i); }
};

constexpr const char *kLock = "attribute lock=visibility";

TEST_F(RenderingOptionsSharing, SegmentsGivenTheSameOptionsHoldOneRecordOfSettings)
{
    // The system starts (the root takes its defaults) before the count.
    TC_Open_Segment("/scene");
    TC_Close_Segment();
    const int64_t before = rendering_settings_count();
    for (int i = 0; i < 50; ++i)
        set(path_of(i).c_str(), kLock);
    EXPECT_EQ(rendering_settings_count() - before, 1);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(shown(path_of(i).c_str()), kLock) << i;
    // Other options are settings of their own, held alike.
    for (int i = 50; i < 60; ++i)
        set(path_of(i).c_str(), "stereo, no local viewer");
    EXPECT_EQ(rendering_settings_count() - before, 2);
    TC_Delete_Segment("/scene");
    EXPECT_EQ(rendering_settings_count(), before);
}

/* Each change to one segment of many holding the same settings: that
 * segment shows the change, the others show what they showed. */
TEST_F(RenderingOptionsSharing, AChangeToOneSegmentLeavesTheOthers)
{
    struct row {
        const char *what;
        void (*change)();
        const char *changed;  // what the changed segment shows after
    } const rows[] = {
        {"set more", [] { TC_Set_Rendering_Options("stereo"); }, "attribute lock=visibility,stereo"},
        {"set the same again", [] { TC_Set_Rendering_Options(kLock); }, kLock},
        {"set another lock", [] { TC_Set_Rendering_Options("attribute lock=color"); },
         "attribute lock=(visibility,color)"},
        {"unset the lock", [] { TC_UnSet_One_Rendering_Option("attribute lock"); }, ""},
        {"unset all", [] { TC_UnSet_Rendering_Options(); }, ""},
        {"unset an option not set", [] { TC_UnSet_One_Rendering_Option("stereo"); }, kLock},
    };
    for (const row &r : rows) {
        TC_Reset_System();
        set("/scene/first", kLock);
        set("/scene/middle", kLock);
        set("/scene/last", kLock);
        TC_Open_Segment("/scene/middle");
        r.change();
        TC_Close_Segment();
        EXPECT_EQ(shown("/scene/middle"), r.changed) << r.what;
        EXPECT_EQ(shown("/scene/first"), kLock) << r.what;
        EXPECT_EQ(shown("/scene/last"), kLock) << r.what;
        // And a segment given the lock afterwards holds the lock alone.
        set("/scene/after", kLock);
        EXPECT_EQ(shown("/scene/after"), kLock) << r.what;
    }
}

TEST_F(RenderingOptionsSharing, OneOptionAndTheNetOptionsBelowEachSegment)
{
    set("/scene/a", "attribute lock=visibility, hidden line removal options=(pattern=dashed)");
    set("/scene/b", "attribute lock=visibility, hidden line removal options=(pattern=dashed)");
    TC_Open_Segment("/scene/a/below");
    TC_Close_Segment();
    TC_Open_Segment("/scene/b/below");
    TC_Close_Segment();
    TC_Open_Segment("/scene/b");
    TC_UnSet_One_Rendering_Option("hidden line removal options");
    TC_Close_Segment();

    char value[256] = "";
    TC_Open_Segment("/scene/a");
    TC_Show_One_Rendering_Option("hidden line removal options", value);
    TC_Close_Segment();
    EXPECT_NE(std::string(value).find("dashed"), std::string::npos) << value;
    EXPECT_EQ(shown("/scene/b"), kLock);

    // Below each, the lock and the pattern in force are the segment's own.
    TC_Open_Segment("/scene/plain/below");
    TC_Close_Segment();
    const std::string plain_lock = net_option("/scene/plain/below", "attribute lock");
    EXPECT_NE(net_option("/scene/a/below", "attribute lock"), plain_lock);
    EXPECT_EQ(net_option("/scene/b/below", "attribute lock"), net_option("/scene/a/below", "attribute lock"));
    // b's pattern is as that of a segment that came to its options alone.
    TC_Open_Segment("/alone");
    TC_Set_Rendering_Options("attribute lock=visibility, hidden line removal options=(pattern=dashed)");
    TC_UnSet_One_Rendering_Option("hidden line removal options");
    TC_Open_Segment("below");
    TC_Close_Segment();
    TC_Close_Segment();
    EXPECT_EQ(net_option("/scene/b/below", "hidden line removal options"),
              net_option("/alone/below", "hidden line removal options"));
    EXPECT_NE(net_option("/scene/a/below", "hidden line removal options").find("dashed"), std::string::npos);
    EXPECT_EQ(net_option("/scene/plain/below", "hidden line removal options").find("dashed"), std::string::npos);
}

TEST_F(RenderingOptionsSharing, ACopyHoldsTheSettingsUntilEitherChanges)
{
    set("/scene/original", "attribute lock=visibility, stereo");
    const int64_t before = rendering_settings_count();
    TC_Copy_Segment("/scene/original", "/scene/copy");
    EXPECT_EQ(rendering_settings_count(), before);
    EXPECT_EQ(shown("/scene/copy"), "attribute lock=visibility,stereo");

    TC_Open_Segment("/scene/copy");
    TC_UnSet_One_Rendering_Option("stereo");
    TC_Close_Segment();
    EXPECT_EQ(rendering_settings_count(), before + 1);
    EXPECT_EQ(shown("/scene/copy"), kLock);
    EXPECT_EQ(shown("/scene/original"), "attribute lock=visibility,stereo");

    TC_Delete_Segment("/scene/original");
    EXPECT_EQ(shown("/scene/copy"), kLock);
    TC_Delete_Segment("/scene/copy");
    EXPECT_EQ(rendering_settings_count(), before - 1);
}

TEST_F(RenderingOptionsSharing, SettingsOfAnEarlierSystemAreNeverTakenUp)
{
    set("/scene/a", kLock);
    TC_Reset_System();
    set("/scene/b", kLock);
    EXPECT_EQ(shown("/scene/b"), kLock);
    TC_Open_Segment("/scene/b");
    TC_UnSet_One_Rendering_Option("attribute lock");
    TC_Close_Segment();
    EXPECT_EQ(shown("/scene/b"), "");
}

} // namespace

