// Driver options through their entry points: what a string sets on a
// segment (shown back as the Show_ entries write it), how a second string
// merges into the first, the one-option show, the QSet_ form and the
// start-up slots the entries fill.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "attributes/net_lookup.h"
#include "attributes/attributes.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "runtime/hooks.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "attributes/driver_options.h"

namespace {

class DriverOptionsEntriesTest : public ::testing::Test {
protected:
    void SetUp() override { TC_Reset_System(); }
    void TearDown() override { TC_Reset_System(); }

    // The open segment's driver options as TC_Show_Driver_Options writes
    // them; "<nothing>" when it writes nothing.
    static std::string shown()
    {
        char buffer[4096];
        std::strcpy(buffer, "<nothing>");
        TC_Show_Driver_Options(buffer);
        return buffer;
    }
    static std::string shown_one(const char *name)
    {
        char buffer[1024];
        std::strcpy(buffer, "<nothing>");
        TC_Show_One_Driver_Options(name, buffer);
        return buffer;
    }
    static const tt_driver_options *record_of(const char *path)
    {
        tt_segment *s = find_one_segment(path);
        return s ? reinterpret_cast<const tt_driver_options *>(find_live_attribute(s->attributes, TYPE_DRIVER_OPTIONS))
                 : nullptr;
    }
};

TEST_F(DriverOptionsEntriesTest, WhatAStringSetsAndHowItShows)
{
    struct Case {
        const char *text;
        const char *shown;  // null: nothing is set
    } cases[] = {
        {"number of colors=4", nullptr},
        {"number of colors=0", "number of colors=0"},
        {"number of colors=8", "number of colors=8"},
        {"fixed colors=(1,4,4)", nullptr},
        {"fixed colors=(2,2,2)", "fixed colors=(2,2,2)"},
        {"fixed colors=(2,2,1073741826)", nullptr},
        {"fixed colors=(2, 2, 16384)", "fixed colors=(2,2,16384)"},
        {"hardcopy resolution=0", nullptr},
        {"hardcopy resolution=600", "hardcopy resolution=600"},
        {"color consolidation=0.5", ""},  // set, but the option itself is dropped
        {"no double-buffering", "no double-buffering"},
        {"double buffering", "double-buffering"},
        {"spotlight interpolation=pixel", "spotlight interpolation=pixel"},
        {"spotlight preference=vertex", "spotlight interpolation=vertex"},
        {"title='Main view', border, debug=(3,5)", "border,debug=(3,5),title=`Main view`"},
        {"disable input=all, landscape orientation=environment, update interrupts=unrestricted",
         "disable input=all,landscape orientation=environment,update interrupts=unrestricted"},
        {"quick moves preference=(blit,xor), shadow preference=soft ogl, text preference=raster",
         "text preference=bitmap,quick moves preference=(overlay,xor),shadow preference=soft opengl"},
        {"use window id=0x1f, use clip override=3, anti-alias=4", "use window id=0x1F,anti-alias=4"},
        {"fallback fonts=(Times, sans serif), no isolated", "fallback font=(times,sans serif),no isolated"},
    };
    for (const Case &c : cases) {
        TC_Open_Segment("/fresh");
        TC_Set_Driver_Options(c.text);
        EXPECT_EQ(shown(), c.shown ? c.shown : "<nothing>") << c.text;
        // What is shown reads back as the same setting.
        if (c.shown && *c.shown) {
            const std::string first = shown();
            TC_Close_Segment();
            TC_Open_Segment("/again");
            TC_Set_Driver_Options(first.c_str());
            EXPECT_EQ(shown(), first) << c.text;
            TC_Close_Segment();
            TC_Delete_Segment("/again");
            TC_Open_Segment("/fresh");
        }
        TC_Close_Segment();
        TC_Delete_Segment("/fresh");
    }

    // The stored values behind the shown ones.
    TC_Open_Segment("/values");
    TC_Set_Driver_Options("color consolidation=50%");
    EXPECT_FLOAT_EQ(record_of("/values")->color_consolidation, 0.5f);
    TC_Set_Driver_Options("color consolidation=4");
    EXPECT_FLOAT_EQ(record_of("/values")->color_consolidation, 0.25f);
    TC_Set_Driver_Options("fixed colors=(2,2,2)");
    const tt_driver_options *r = record_of("/values");
    EXPECT_EQ(r->fixed_colors[0] * r->fixed_colors[1] * r->fixed_colors[2], 8);
    TC_Close_Segment();
}

TEST_F(DriverOptionsEntriesTest, ASecondStringMergesIntoTheFirst)
{
    TC_Open_Segment("/m");
    TC_Set_Driver_Options("title=Main, border, pen speed=2");
    const tt_driver_options *first = record_of("/m");
    ASSERT_NE(first, nullptr);

    // The same setting again changes nothing: the record stays.
    TC_Set_Driver_Options("title=Main");
    EXPECT_EQ(record_of("/m"), first);
    TC_Set_Driver_Options("border, pen speed=2");
    EXPECT_EQ(record_of("/m"), first);

    // What a string names wins; the rest stays as it was.
    TC_Set_Driver_Options("no border, title=Second, first color=3");
    EXPECT_NE(record_of("/m"), first);
    EXPECT_EQ(shown(), "no border,first color=3,pen speed=2,title=`Second`");

    // Debug words are edited in place: cleared over the words there are,
    // set growing the list.
    TC_Set_Driver_Options("debug=(5,9)");
    TC_Set_Driver_Options("clear debug=(1,8), set debug=(2,0,4)");
    EXPECT_EQ(shown_one("debug"), "6,1,4");
    EXPECT_EQ(record_of("/m")->first_debug_word, 6);
    TC_Close_Segment();
}

TEST_F(DriverOptionsEntriesTest, OneOptionShowsItsValue)
{
    TC_Open_Segment("/one");
    TC_Set_Driver_Options("no border, double-buffering, spotlight interpolation=pixel, subscreen=(-1,0,-0.5,0.5), "
                          "fixed colors=(3,3,2), disable input, anti-alias, no title");
    struct Case {
        const char *name;
        const char *value;
    } cases[] = {
        {"border", "off"},
        {"  double buffering ", "on"},
        {"Spotlight Interpolation", "pixel"},
        {"subscreen", "(-1,0,-0.5,0.5)"},
        {"fixed colors", "(3,3,2)"},
        {"disable input", "on"},
        {"anti-alias", "on"},
        {"antialiasing", "on"},
        {"title", "off"},
        {"pen speed", "<nothing>"},         // not named by the record
        {"use clip override", "<nothing>"}, // never shown
        {"no such option", "<nothing>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shown_one(c.name), c.value) << c.name;
    TC_Close_Segment();

    // Without a record, nothing is written.
    TC_Open_Segment("/none");
    EXPECT_EQ(shown(), "<nothing>");
    EXPECT_EQ(shown_one("border"), "<nothing>");
    TC_Close_Segment();
}

TEST_F(DriverOptionsEntriesTest, QSetNamesItsSegmentsAndStartUpUsesTheEntries)
{
    TC_Open_Segment("/q/a");
    TC_Close_Segment();
    TC_Open_Segment("/q/b");
    TC_Close_Segment();
    TC_QSet_Driver_Options("/q/*", "write mask=7");
    ASSERT_NE(record_of("/q/a"), nullptr);
    ASSERT_NE(record_of("/q/b"), nullptr);
    EXPECT_EQ(record_of("/q/b")->write_mask, 7);
    EXPECT_EQ(record_of("/q"), nullptr);
    TC_QSet_Driver_Options(nullptr, "write mask=8");
    EXPECT_EQ(record_of("/q/a")->write_mask, 7);

    EXPECT_EQ(core_hooks.root_defaults.set_driver_options, &TC_Set_Driver_Options);
    ASSERT_NE(core_hooks.startup.qset_driver_options, nullptr);
    core_hooks.startup.qset_driver_options("/q/a", "write mask=9");
    EXPECT_EQ(record_of("/q/a")->write_mask, 9);
}

// A copied segment keeps its driver options, values that own memory
// (title, fonts, debug words) included, and the copy owns its own values.
TEST_F(DriverOptionsEntriesTest, ACopiedSegmentKeepsItsDriverOptions)
{
    TC_Open_Segment("/source");
    TC_Set_Driver_Options("title=Plans, debug=5, write mask=3, fallback fonts=(mono, serif)");
    const std::string before = shown();
    TC_Close_Segment();
    ASSERT_NE(before, "<nothing>");
    TC_Copy_Segment("/source", "/copy");
    const tt_driver_options *source = record_of("/source");
    const tt_driver_options *copy = record_of("/copy");
    ASSERT_NE(copy, nullptr) << "the copy lost its driver options";
    EXPECT_NE(copy, source);
    TC_Delete_Segment("/source");
    TC_Open_Segment("/copy");
    EXPECT_EQ(shown(), before);
    TC_Close_Segment();
}

} // namespace
