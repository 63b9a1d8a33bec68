// The default attributes of the root segment.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "attributes/attributes.h"
#include "attributes/clip_region.h"
#include "attributes/line_styles.h"
#include "attributes/net_lookup.h"
#include "attributes/root_defaults.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "runtime/hooks.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

/* What the recording slots saw, in order. */
std::vector<std::string> g_calls;
// Glyph programs by name. A second definition under one name replaces the first, so the size
// counts distinct names and not calls.
std::map<std::string, std::vector<signed char>> g_glyphs;

// Slot name and text are joined with a colon, so one string compare proves both which slot ran and
// what it was given. The text must not be null, because it is appended to a std::string.
void record_text(const char *slot, const char *text) { g_calls.push_back(std::string(slot) + ":" + text); }

// Keeps a copy of the process-wide hook table around each test, so a test may replace slots
// freely. The reset in SetUp leaves the root to get its defaults when a test next opens a segment,
// by which time the test's own slots are in place.
class RootDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = core_hooks;
        // A fatal failure here ends SetUp and skips the test body, but TearDown still runs. The
        // table is therefore saved first; otherwise TearDown would write an empty table back.
        ASSERT_EQ(core_hooks.startup.set_root_defaults, &set_default_attributes);
        g_calls.clear();
        g_glyphs.clear();
        TC_Reset_System();
    }
    void TearDown() override
    {
        // The reset runs while the test's slots are still installed, and the saved table goes back
        // after it. The recording slots use only globals, so they can still be called at this
        // point.
        TC_Reset_System();
        core_hooks = saved_;
    }

    // Types of the records not flagged deleted, in list order. Duplicates are kept so that a
    // caller can count them, and a null list gives an empty vector.
    static std::vector<int> live_types(tt_object_header *list)
    {
        std::vector<int> types;
        for (tt_object_header *a = list; a; a = a->next)
            if (!(a->flags & OBJECT_DELETED))
                types.push_back(a->type);
        return types;
    }

    // A copy by value, so later writes to the live table do not reach it.
    tt_core_hooks saved_{};
};

/* The kinds whose entry points this build holds set the root's defaults. */
const std::vector<int> own_defaults = {
    TYPE_SELECTABILITY, TYPE_WINDOW_PATTERN, TYPE_CLIP_REGION,  TYPE_EDGE_PATTERN,  TYPE_EDGE_WEIGHT,
    TYPE_FACE_PATTERN,  TYPE_LINE_PATTERN,   TYPE_LINE_WEIGHT,  TYPE_MARKER_SIZE,   TYPE_MARKER_SYMBOL,
    TYPE_METAFILE,      TYPE_TEXT_ALIGNMENT, TYPE_TEXT_SPACING, TYPE_USER_OPTIONS,  TYPE_USER_VALUE,
    TYPE_LINE_PATTERN_DEFINITIONS, TYPE_CONDITIONS, TYPE_STREAMING_MODE,
    // through the filled slots
    TYPE_CAMERA, TYPE_MODELLING_MATRIX, TYPE_DRIVER, TYPE_TEXTURE_MATRIX, TYPE_COLOR, TYPE_COLOR_MAP, TYPE_HANDEDNESS,
    TYPE_HEURISTICS, TYPE_RENDERING_OPTIONS, TYPE_VISIBILITY, TYPE_WINDOW, TYPE_WINDOW_FRAME,
};

TEST_F(RootDefaultsTest, TheRootCarriesEachDefaultOnceAndAChildNone)
{
    // Opening a child is enough to bring the root's defaults into being, so both segments can be
    // examined after this one call.
    TC_Open_Segment("/child");
    tt_segment *root = _TOLVAR->root;
    std::vector<int> types = live_types(root->attributes);
    for (int type : own_defaults)
        EXPECT_EQ(std::count(types.begin(), types.end(), type), 1) << object_type_names[type].name;
    // Strictly rising types prove two things at once: the list is sorted and no type occurs twice.
    // Starting at 1 keeps an empty or one-entry list out of the loop without computing size() - 1,
    // which would wrap for an empty one.
    for (size_t i = 1; i < types.size(); ++i)
        EXPECT_LT(types[i - 1], types[i]);  // one record per type
    tt_segment *child = find_one_segment("/child");
    EXPECT_TRUE(live_types(child->attributes).empty());
    // The child's net values are the root's records.
    for (int type : own_defaults) {
        if (type == TYPE_CONDITIONS || type == TYPE_USER_OPTIONS || type == TYPE_STREAMING_MODE)
            continue;  // merged or not inherited
        // The net lookup hands back a reference that has to be released below. The pointer from
        // find_live_attribute is just looked at and is not released.
        tt_object_header *net = find_net_attribute_of(child, type, nullptr);
        tt_object_header *own = find_live_attribute(root->attributes, type);
        // A merged kind answers a value built from the root's record.
        if (core_hooks.net_merges[type])
            EXPECT_NE(net, nullptr) << object_type_names[type].name;
        else
            EXPECT_EQ(net, own) << object_type_names[type].name;
        // The expectations above do not stop the test, so net can still be null here after a
        // failure.
        if (net)
            release_reference(net);
    }
}

TEST_F(RootDefaultsTest, DefaultValuesAsShown)
{
    // With the root itself open, the show calls read the default records directly and not values
    // inherited by a child.
    TC_Open_Segment("/");
    char text[256];
    TC_Show_Line_Pattern(text);
    EXPECT_STREQ(text, "---");
    TC_Show_Edge_Pattern(text);
    EXPECT_STREQ(text, "---");
    TC_Show_Face_Pattern(text);
    EXPECT_STREQ(text, "solid");
    TC_Show_Window_Pattern(text);
    EXPECT_STREQ(text, "solid");
    TC_Show_Marker_Symbol(text);
    EXPECT_STREQ(text, "o");
    TC_Show_Text_Alignment(text);
    EXPECT_STREQ(text, "**[");
    TC_Show_Selectability(text);
    EXPECT_STREQ(text, "windows=on,geometry=off");
    TC_Show_Variable_Marker_Size(text);
    EXPECT_STREQ(text, "0.03 sru");
    float value = 0;
    TC_Show_Line_Weight(&value);
    EXPECT_EQ(value, 1.0f);
    TC_Show_Text_Spacing(&value);
    EXPECT_EQ(value, 1.0f);
    // None of these starting values is an expected answer, so a zero count or an empty text can
    // only come from the call having written it.
    int32_t loops = -1, count = -1;
    char options[16] = "untouched";
    TC_Show_Clip_Region(&loops, &count, nullptr, options);
    EXPECT_EQ(loops, 0);
    EXPECT_EQ(count, 0);
    EXPECT_STREQ(options, "");
    const tt_clip_region *region = reinterpret_cast<const tt_clip_region *>(
        find_live_attribute(_TOLVAR->root->attributes, TYPE_CLIP_REGION));
    // Nine floats make three points, a valid triangle, so the count of -1 in the next call is the
    // one thing there to refuse.
    const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    TC_Set_Polygonal_Clip_Region(-1, triangle, "");
    // The same address as before the call shows that the old record was neither replaced nor
    // deleted.
    EXPECT_EQ(find_live_attribute(_TOLVAR->root->attributes, TYPE_CLIP_REGION), &region->header);
    TC_Close_Segment();
}

TEST_F(RootDefaultsTest, BuiltInLineStyles)
{
    TC_Open_Segment("/");
    std::string definitions[3];
    // Three names for one pattern: a digit, a symbol and a word. All must show the same definition
    // text.
    const char *names[3] = {"3", ".", "dotted"};
    for (int i = 0; i < 3; ++i) {
        char text[64] = "";
        TC_Show_Line_Style(names[i], text);
        definitions[i] = text;
    }
    EXPECT_EQ(definitions[0], "5 dash, 3 blank");
    EXPECT_EQ(definitions[1], definitions[0]);
    EXPECT_EQ(definitions[2], definitions[0]);
    // These lookups give styles that the caller must free, which is done once both masks are
    // compared.
    tt_line_style *dot = find_local_line_style(".");
    tt_line_style *dotted = find_local_line_style("dotted");
    ASSERT_NE(dot, nullptr);
    ASSERT_NE(dotted, nullptr);
    EXPECT_EQ(dot->mask_16, dotted->mask_16);
    // 0x1F is 00011111, five bits on and three off, which is the "5 dash, 3 blank" text. The
    // eight-step pattern fits twice into 16 bits, hence the repeated byte.
    EXPECT_EQ(dot->mask_16, 0x1F1Fu);  // five of eight steps on
    free_line_style(dot);
    free_line_style(dotted);
    int listed = 0;
    char name[32];
    // The search has to be begun before the first find and ended after the last. The loop stops
    // when the find call returns zero.
    TC_Begin_Line_Style_Search();
    while (TC_Find_Line_Style(name))
        ++listed;
    TC_End_Line_Style_Search();
    EXPECT_EQ(listed, 25);
    // Redefining a standard style on the root replaces it.
    TC_Define_Line_Style("center", "dash");
    char text[64];
    TC_Show_Line_Style("center", text);
    EXPECT_STREQ(text, "dash");
    TC_Close_Segment();
}

TEST_F(RootDefaultsTest, OtherKindsGoThroughTheirSlotsInOrder)
{
    // A reference, so the assignments below change the live table that the defaults code calls
    // through.
    tt_root_default_hooks &h = core_hooks.root_defaults;
    h.dolly_camera = [](double, double, double) { g_calls.push_back("camera"); };
    h.translate_object = [](double, double, double) { g_calls.push_back("object"); };
    h.translate_texture = [](double, double, double) { g_calls.push_back("texture"); };
    h.set_callback = [](const char *t) { record_text("callback", t); };
    h.set_color = [](const char *t) { record_text("color", t); };
    h.set_color_map = [](const char *t) { record_text("color map", t); };
    h.set_null_driver = [] { g_calls.push_back("driver"); };
    h.set_driver_options = [](const char *t) { record_text("driver options", t); };
    h.set_handedness = [](const char *t) { record_text("handedness", t); };
    h.set_heuristics = [](const char *t) { record_text("heuristics", t); };
    // The program comes with a length and may hold zero bytes, so it is copied by count and not as
    // a C string. Glyphs go to their own map and add nothing to g_calls.
    h.define_glyph = [](const char *name, int32_t length, const char *program) {
        g_glyphs[name] = std::vector<signed char>(program, program + length);
    };
    h.set_rendering_options = [](const char *t) { record_text("rendering", t); };
    h.set_text_font = [](const char *t) { record_text("font", t); };
    // A wrong argument is recorded as another word, so it fails as a mismatch in the call list.
    h.set_text_path = [](double x, double, double) { g_calls.push_back(x == 1 ? "path" : "path?"); };
    h.set_visibility = [](const char *t) { record_text("visibility", t); };
    h.set_window = [](double l, double r, double, double) { g_calls.push_back(l == -1 && r == 1 ? "window" : "?"); };
    h.set_window_frame = [](const char *t) { record_text("frame", t); };
    // This must come after all the slots are set: opening the root is what makes the defaults run
    // through them.
    TC_Open_Segment("/");
    TC_Close_Segment();

    // The terms are the lengths of successive runs of calls, 83 in all. Their running sums give
    // the indexes used below: 3, then 3 + 22 = 25, then 30, 31, 32, 47, 48 and 52. A change in one
    // run shifts every later index. The assertion is fatal because the lines after it index into
    // the vector.
    ASSERT_EQ(g_calls.size(), 3u + 22 + 5 + 1 + 1 + 15 + 1 + 4 + 23 + 4 + 1 + 1 + 1 + 1);
    EXPECT_EQ(g_calls[0], "camera");
    EXPECT_EQ(g_calls[3], "callback:draw dc marker=null, draw dc polyline=null");
    EXPECT_EQ(g_calls[25], "color:geometry = window contrast = black, ambient = dark gray, windows = face "
                           "contrast = lighting = white");
    EXPECT_EQ(g_calls[30], "color map:");
    EXPECT_EQ(g_calls[31], "driver");
    EXPECT_EQ(g_calls[47], "handedness:left");
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the text open.
    EXPECT_EQ(g_calls[48].rfind("heuristics:clipping,", 0), 0u);
    EXPECT_EQ(g_calls[52], "rendering:lighting interpolation, color interpolation, color index interpolation, "
                           "texture interpolation");
    EXPECT_EQ(g_calls.back(), "frame:on");
    // The last three calls are visibility, window and frame, so the third from the end is index 80
    // of 83.
    EXPECT_EQ(g_calls[g_calls.size() - 3], "visibility:on, no cut geometry");

    // Checked before the lookups below, since operator[] on a map adds an empty entry for a name
    // it does not find.
    ASSERT_EQ(g_glyphs.size(), 56u);
    EXPECT_EQ(g_glyphs["o"], g_glyphs["()"]);
    EXPECT_EQ(g_glyphs["0"], g_glyphs["()"]);
    // The programs hold negative values, so they are stored as signed char; plain char is unsigned
    // on some platforms.
    EXPECT_EQ(g_glyphs["(*)"], (std::vector<signed char>{100, 0, 0, -1, -4, -100, -100, 100, 100, -3, 0}));
    EXPECT_EQ(g_glyphs["\\"], (std::vector<signed char>{100, 0, 0, 2, 71, -71, -71, 71, 0}));
}

} // namespace
