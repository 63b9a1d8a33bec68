// Tests of folding colour attributes and colour maps into a net rendition:
// device words per kind with locks, shared front and back materials, the
// colour-map offset warning that skips one item, colour-map entries by
// colour mode (including maps as long as indices go and mapped displays
// whose windows are cloned), the transparency flag, forced greyscale, and
// the same folds reached through the attribute-list fold.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "attributes/attribute_words.h"
#include "attributes/color_attribute.h"
#include "attributes/color_map.h"
#include "attributes/net_lookup.h"
#include "attributes/textures.h"
#include "database/segments.h"
#include "update/draw_flags.h"
#include "runtime/errors.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/attribute_folding.h"
#include "update/color_folding.h"
#include "update/device_colors.h"
#include "update/device_defaults.h"
#include "update/display.h"
#include "update/net_rendition.h"

namespace {

// Colour words hold alpha in the top byte, then red, green and blue, so 0xFFFF0000 is opaque red.
// The expectations below compare whole words, alpha included.
constexpr uint32_t RED = 0xFFFF0000u;
constexpr uint32_t GREEN = 0xFF00FF00u;
constexpr uint32_t BLUE = 0xFF0000FFu;

// One error report as the handler received it. The text is copied into a std::string because the
// handler gets it as bare pointers.
struct report {
    int32_t category;
    int32_t number;
    int32_t severity;
    std::string line;
};
// Global because the handler is a plain function with no argument for caller data. SetUp empties
// it, so a test can expect exact counts.
std::vector<report> g_reports;

// Keeps the first message line and ignores the second list of strings. A report without lines is
// stored with an empty string, so lines[0] is not read when line_count is 0.
void capture_handler(int32_t category, int32_t number, int32_t severity, int32_t line_count, const char *const *lines,
                     int32_t, const char *const *)
{
    g_reports.push_back({category, number, severity, line_count > 0 ? lines[0] : ""});
}

// Gives a test its own display in direct colour mode with 256 intensity levels. Tests of other
// modes change the device fields before they fold, since the fold picks its words from the
// display's state at that moment.
class ColorFoldingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Color_Folding_Test");
        g_reports.clear();
        TC_Define_Error_Handler(capture_handler);
        TC_UnDefine_Error_Handler(default_error_handler);  // no alert on the console
        display_ = std::make_unique<tt_display>();
        display_->device.color_mode = COLOR_MODE_DIRECT;
        display_->device.intensity_levels = 256;
        // Comes after the mode and level count are set, so the table is built for a display that
        // is already configured.
        build_intensity_table(display_.get(), false);
    }
    void TearDown() override
    {
        // Gives back the attributes the tests collected while the system they belong to is still
        // up; the reset comes last.
        for (tt_object_header *a : held_)
            release_reference(a);
        display_.reset();
        TC_Reset_System();
    }

    tt_display *display() { return display_.get(); }

    /* The attribute of `type` that `setter` leaves on segment `path`. */
    template <typename T>
    const T *attribute(int type, const char *path, void (*setter)(const char *), const char *text)
    {
        TC_Open_Segment(path);
        setter(text);
        TC_Close_Segment();
        tt_object_header *a = find_local_attribute(type, path);
        // A failed lookup is not held, but the null is still returned to the test.
        if (a)
            held_.push_back(a);
        // The cast needs T to begin with its object header.
        return reinterpret_cast<const T *>(a);
    }
    const tt_color *color(const char *text, const char *path = "/c")
    {
        return attribute<tt_color>(TYPE_COLOR, path, TC_Set_Color, text);
    }
    const tt_color_map *color_map(const char *text, const char *path = "/c")
    {
        return attribute<tt_color_map>(TYPE_COLOR_MAP, path, TC_Set_Color_Map, text);
    }

    std::unique_ptr<tt_display> display_;
    std::vector<tt_object_header *> held_;
};

void expect_rgb(const float *rgb, float r, float g, float b, const char *what)
{
    EXPECT_FLOAT_EQ(rgb[0], r) << what;
    EXPECT_FLOAT_EQ(rgb[1], g) << what;
    EXPECT_FLOAT_EQ(rgb[2], b) << what;
}

/* ---- device words ---- */

TEST_F(ColorFoldingTest, AColourSetsTheSavedAndEffectiveWordsAndTheMaterialOfItsKinds)
{
    tt_net_rendition *r = new_display_rendition(display());
    // Taken before the fold so that the later pointer comparison can tell whether the faces were
    // given another material.
    tt_material_rendition *original = r->face->front;
    // A fold may return a different rendition from the one passed in, so the result has to replace
    // r before anything is read.
    r = rendition_apply_color(r, color("lines=red, text=blue, window=green"), nullptr);
    EXPECT_EQ(r->line->color, RED);
    EXPECT_EQ(r->line->color_saved, RED);
    expect_rgb(r->line->material->material.diffuse, 1.0f, 0.0f, 0.0f, "line material");
    EXPECT_EQ(r->text->color, BLUE);
    EXPECT_EQ(r->text->second_color, BLUE);
    EXPECT_EQ(r->window->color[0], GREEN);
    EXPECT_EQ(r->window->color[1], GREEN);
    expect_rgb(r->window->color_rgb, 0.0f, 1.0f, 0.0f, "window floats");
    // The words of a new rendition start at 0, so 0 here means the kind was never written.
    EXPECT_EQ(r->edge->color, 0u) << "edges were not named";
    EXPECT_EQ(r->face->front, original) << "faces keep the shared material";
    expect_rgb(original->material.diffuse, 0.0f, 0.0f, 0.0f, "the root's material is not written");
    free_net_rendition(r);
}

TEST_F(ColorFoldingTest, KindsTakeTheirWordOfABlackAndWhiteDisplay)
{
    // With black and white forced, red never appears as a word: a kind gets one of the two display
    // words set below, chosen by the kind's role.
    display()->options.force_black_and_white = -1;
    display()->black_and_white[0] = 0xFF000000u;
    display()->black_and_white[1] = 0xFFFFFFFFu;
    // Faces and edges get opposite words, and showing edges swaps them. With faces alone the front
    // is 0xFF000000 and the edge 0xFFFFFFFF; with edges visible the front is 0xFFFFFFFF and the
    // edge 0xFF000000. Lines and windows do not change between the two passes.
    for (bool edges : {false, true}) {
        tt_net_rendition *r = new_display_rendition(display());
        // Must be set before the fold, which reads the visibility to choose the face and edge
        // words.
        r->options->visibility = edges ? VISIBLE_FACES | VISIBLE_EDGES : VISIBLE_FACES;
        r = rendition_apply_color(r, color("everything=red"), nullptr);
        const uint32_t first = 0xFF000000u, second = 0xFFFFFFFFu;
        EXPECT_EQ(r->line->color, first) << "first word";
        EXPECT_EQ(r->window->color[0], second) << "third word";
        EXPECT_EQ(r->window->contrast_color[0], first) << "first word";
        EXPECT_EQ(r->line->contrast_color, second) << "third word";
        EXPECT_EQ(r->face->front_color, edges ? second : first) << "second word, edges " << edges;
        EXPECT_EQ(r->edge->color, edges ? first : second) << "fourth word, edges " << edges;
        free_net_rendition(r);
    }
}

TEST_F(ColorFoldingTest, ALockedKindKeepsItsColourAndItsMaterial)
{
    tt_net_rendition *r = new_display_rendition(display());
    uint32_t locks[RENDITION_LOCK_WORDS] = {};
    // A lock has two levels: a bit for the kind in the kinds word, and the locked components in
    // that kind's own word. Both are filled in for lines, while markers have neither and still
    // take the colour.
    locks[COLOR_LOCK_WORD_KINDS] = 1u << COLOR_KIND_LINE;
    locks[COLOR_LOCK_WORD_FIRST_KIND + COLOR_KIND_LINE] = COLOR_LOCK_DIFFUSE;
    r = rendition_apply_color(r, color("lines=red, markers=red"), locks);
    EXPECT_EQ(r->line->color, 0u);
    expect_rgb(r->line->material->material.diffuse, 0.0f, 0.0f, 0.0f, "locked line material");
    EXPECT_EQ(r->marker->color, RED) << "the unlocked kind of the same attribute";
    free_net_rendition(r);
}

TEST_F(ColorFoldingTest, FrontComponentLocksRestrictTheFaceWords)
{
    // Expected face words after folding "front=red" over 0x22222222 in front and 0x11111111
    // behind. Without locks the back is untouched. With transmission locked the whole red word
    // lands on both sides. With diffuse locked the low three bytes stay and the top byte becomes
    // 0xFF, giving 0xFF222222 and 0xFF111111. With both locked nothing changes.
    struct {
        uint32_t components;
        uint32_t front, back;
    } const cases[] = {
        {0, RED, 0x11111111u},
        {COLOR_LOCK_TRANSMISSION, RED, RED},
        {COLOR_LOCK_DIFFUSE, 0xFF222222u, 0xFF111111u},  // alpha byte only, front and back
        {COLOR_LOCK_DIFFUSE | COLOR_LOCK_TRANSMISSION, 0x22222222u, 0x11111111u},
    };
    for (const auto &c : cases) {
        tt_net_rendition *r = new_display_rendition(display());
        // The face part is written directly below, so it first goes through modify_face_rendition,
        // and the returned rendition replaces r.
        r = modify_face_rendition(r);
        r->face->front_color = r->face->second_front_color = 0x22222222u;
        r->face->back_color = r->face->second_back_color = 0x11111111u;
        uint32_t locks[RENDITION_LOCK_WORDS] = {};
        // The case with no components leaves the kind bit clear as well, so it runs as a fold
        // without any lock.
        if (c.components) {
            locks[COLOR_LOCK_WORD_KINDS] = 1u << COLOR_KIND_FRONT;
            locks[COLOR_LOCK_WORD_FIRST_KIND + COLOR_KIND_FRONT] = c.components;
        }
        r = rendition_apply_color(r, color("front=red"), locks);
        EXPECT_EQ(r->face->front_color, c.front) << c.components;
        EXPECT_EQ(r->face->second_front_color, c.front) << c.components;
        EXPECT_EQ(r->face->back_color, c.back) << c.components;
        free_net_rendition(r);
    }
}

TEST_F(ColorFoldingTest, FoldingTheSameColourAgainLeavesTheRenditionShared)
{
    const tt_color *red = color("lines=red, faces=green");
    tt_net_rendition *r = rendition_apply_color(new_display_rendition(display()), red, nullptr);
    // The extra count makes the rendition look shared, so a fold that had something to write would
    // have to return a copy. Getting the same pointer back proves that no change was found.
    ++r->reference_count;
    EXPECT_EQ(rendition_apply_color(r, red, nullptr), r);
    // The count was added by hand and is taken off by hand, so that the free below sees the
    // rendition with its single holder.
    --r->reference_count;
    free_net_rendition(r);
}

TEST_F(ColorFoldingTest, ColoursUnderForcedGreyscaleFoldGrey)
{
    tt_net_rendition *r = new_display_rendition(display());
    r->options->option_flags[1] |= RO_SWITCH_FORCE_GRAYSCALE;
    r = rendition_apply_color(r, color("lines=red"), nullptr);
    // 0x4F is 79, the whole part of 0.3125 x 255 = 79.69, repeated in the three colour bytes under
    // a full alpha byte.
    EXPECT_EQ(r->line->color, 0xFF4F4F4Fu) << "grey 0.3125 of red";
    EXPECT_EQ(r->line->color_saved, 0xFF4F4F4Fu);
    expect_rgb(r->line->material->material.diffuse, 0.3125f, 0.3125f, 0.3125f, "grey material");
    free_net_rendition(r);
}

/* ---- materials ---- */

TEST_F(ColorFoldingTest, FrontAndBackSharingOneMaterialKeepSharingOneNewMaterial)
{
    tt_net_rendition *r = new_display_rendition(display());
    tt_material_rendition *old = r->face->front;
    ASSERT_EQ(old, r->face->back);
    const uint32_t old_count = old->reference_count;  // face front and back, line, text, marker
    // A second holder forces the fold to copy, which keeps r as an unchanged reference to compare
    // with.
    ++r->reference_count;
    tt_net_rendition *w = rendition_apply_color(r, color("faces=green"), nullptr);
    ASSERT_NE(w, r);
    EXPECT_EQ(w->face->front, w->face->back) << "one record for both sides";
    EXPECT_NE(w->face->front, old);
    // Two counts are the front and the back of the new face part; a higher number would mean
    // another kind had picked up the green material.
    EXPECT_EQ(w->face->front->reference_count, 2u);
    expect_rgb(w->face->front->material.diffuse, 0.0f, 1.0f, 0.0f, "the new material");
    // Any count the copied face part took on the old material must have been given back when the
    // new one replaced it, otherwise this number would have grown.
    EXPECT_EQ(old->reference_count, old_count) << "the shared root still holds the old one";
    EXPECT_EQ(w->face->front_color, GREEN);
    EXPECT_EQ(w->face->back_color, GREEN);
    free_net_rendition(w);
    --r->reference_count;
    free_net_rendition(r);
}

TEST_F(ColorFoldingTest, FrontAloneSplitsTheSharedMaterial)
{
    tt_net_rendition *r = new_display_rendition(display());
    // Naming one side has to break the sharing: writing into the common record would turn the back
    // red too.
    r = rendition_apply_color(r, color("front=red"), nullptr);
    EXPECT_NE(r->face->front, r->face->back);
    expect_rgb(r->face->front->material.diffuse, 1.0f, 0.0f, 0.0f, "front");
    expect_rgb(r->face->back->material.diffuse, 0.0f, 0.0f, 0.0f, "back");
    free_net_rendition(r);
}

TEST_F(ColorFoldingTest, AMaterialChannelFoldsWithoutTouchingTheDiffuseColour)
{
    tt_net_rendition *r = new_display_rendition(display());
    r = rendition_apply_color(r, color("lines=red"), nullptr);
    // This colour names no diffuse part, so it must add to the line's material and leave the red
    // already there, both in the material and in the device word.
    r = rendition_apply_color(r, color("lines=(specular=blue, gloss=20)", "/d"), nullptr);
    const tt_material &m = r->line->material->material;
    expect_rgb(m.diffuse, 1.0f, 0.0f, 0.0f, "diffuse kept");
    expect_rgb(m.channel_colors[0], 0.0f, 0.0f, 1.0f, "specular");
    EXPECT_FLOAT_EQ(m.gloss, 20.0f);
    EXPECT_EQ(r->line->color, RED) << "no diffuse colour: no device colour step";
    free_net_rendition(r);
}

TEST_F(ColorFoldingTest, TransmissionSetsTheTransparencyFlagByTheTransparencyStyle)
{
    // Expected flag words by transparency style: style 0 sets nothing, style 1 marks the second
    // word, and style 2 marks both words.
    struct {
        int32_t style;
        uint32_t word0, word1;
    } const cases[] = {
        {0, 0, 0},
        {1, 0, RENDITION_TRANSPARENT},
        {2, RENDITION_TRANSPARENT_BOTH, RENDITION_TRANSPARENT},
    };
    const tt_color *clear = color("faces=(diffuse=red, transmission=gray)");
    const tt_color *solid = color("faces=(diffuse=red, transmission=black)", "/d");
    for (const auto &c : cases) {
        tt_net_rendition *r = new_display_rendition(display());
        // Set before the fold because the flag is decided while the colour is applied.
        r->effects->transparency_style = c.style;
        r = rendition_apply_color(r, clear, nullptr);
        EXPECT_LT(r->face->front->material.opacity, 1.0f);
        EXPECT_EQ(r->flags->words[0], c.word0) << "style " << c.style;
        EXPECT_EQ(r->flags->words[1], c.word1) << "style " << c.style;
        // Black transmission makes the faces opaque again. Folding it onto the same rendition
        // shows that the flag is recomputed and can be cleared, not just set.
        r = rendition_apply_color(r, solid, nullptr);
        EXPECT_EQ(r->flags->words[1], 0u) << "cleared again, style " << c.style;
        free_net_rendition(r);
    }
}

TEST_F(ColorFoldingTest, AmbientAndLightingTakeTheItemsColourUnlessLocked)
{
    tt_net_rendition *r = new_display_rendition(display());
    r = rendition_apply_color(r, color("ambient=red, lighting=blue"), nullptr);
    expect_rgb(r->options->ambient, 1.0f, 0.0f, 0.0f, "ambient");
    expect_rgb(r->options->light_color, 0.0f, 0.0f, 1.0f, "lighting");
    uint32_t locks[RENDITION_LOCK_WORDS] = {};
    // For ambient the bit in the kinds word is enough; no component word is filled in, unlike the
    // line and front locks above. Lighting has no bit here and takes the green of the same
    // attribute.
    locks[COLOR_LOCK_WORD_KINDS] = 0x40000;  // ambient
    r = rendition_apply_color(r, color("ambient=green, lighting=green", "/d"), locks);
    expect_rgb(r->options->ambient, 1.0f, 0.0f, 0.0f, "locked ambient");
    expect_rgb(r->options->light_color, 0.0f, 1.0f, 0.0f, "lighting");
    free_net_rendition(r);
}

/* ---- colour maps ---- */

TEST_F(ColorFoldingTest, AnIndexBeyondTheMapIsReportedAndSkipsOnlyItsItem)
{
    tt_net_rendition *r = new_display_rendition(display());
    // The map has to be folded first, because "#5" and "#1" are looked up in the map the window
    // holds when the colour is applied.
    r = rendition_apply_color_map(r, color_map("red, green"));
    EXPECT_EQ(r->window->color_map->entry_count, 2);
    // Offsets count from zero: in a map of two entries "#1" is the second one, green, and "#5"
    // lies outside. The bad item comes first, so the marker's colour shows that folding went on
    // after the warning.
    r = rendition_apply_color(r, color("lines=#5, markers=#1"), nullptr);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].category, ERROR_COLOR_MAP_OFFSET.category);
    EXPECT_EQ(g_reports[0].number, ERROR_COLOR_MAP_OFFSET.number);
    EXPECT_EQ(g_reports[0].severity, SEVERITY_WARNING);
    EXPECT_EQ(g_reports[0].line, "The current color map has only 2 entries; offset 5 was requested.");
    EXPECT_EQ(r->line->color, 0u) << "skipped";
    EXPECT_EQ(r->marker->color, GREEN) << "the rest of the attribute is folded";
    expect_rgb(r->marker->material->material.diffuse, 0.0f, 1.0f, 0.0f, "the entry's material");
    free_net_rendition(r);
}

TEST_F(ColorFoldingTest, MapEntriesFollowTheColourMode)
{
    // The same map is folded onto a new rendition in each block below, so the differences come
    // from the display's settings alone.
    const tt_color_map *map = color_map("white, red, black");
    {
        tt_net_rendition *r = rendition_apply_color_map(new_display_rendition(display()), map);
        const uint32_t *e = r->window->color_map->entries;
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e[0], 0xFFFFFFFFu);
        EXPECT_EQ(e[1], RED);
        EXPECT_EQ(e[2], 0xFF000000u);
        free_net_rendition(r);
    }
    {
        // Entries are now level numbers from 0 to 3 instead of packed colours. Red has grey
        // 0.3125, and 0.3125 x 3.999 = 1.25 is cut to 1.
        display()->device.color_mode = COLOR_MODE_GREY_LEVELS;
        display()->device.intensity_levels = 4;
        tt_net_rendition *r = rendition_apply_color_map(new_display_rendition(display()), map);
        const uint32_t *e = r->window->color_map->entries;
        EXPECT_EQ(e[0], 3u) << "3.999 truncated";
        EXPECT_EQ(e[1], 1u) << "0.3125 x 3.999";
        EXPECT_EQ(e[2], 0u);
        free_net_rendition(r);
    }
    {
        // Forced black and white wins over the grey-level mode still set from the block above.
        // White, with grey 1, takes word 7; red, with grey 0.3125, falls below the 0.5 limit and
        // takes word 9 like black.
        display()->options.force_black_and_white = -1;
        display()->black_and_white[0] = 7;
        display()->black_and_white[1] = 9;
        tt_net_rendition *r = rendition_apply_color_map(new_display_rendition(display()), map);
        const uint32_t *e = r->window->color_map->entries;
        EXPECT_EQ(e[0], 7u) << "grey above 0.5";
        EXPECT_EQ(e[1], 9u);
        EXPECT_EQ(e[2], 9u);
        free_net_rendition(r);
        // Has to be switched off again, or the mapped block below would still get black and white
        // words.
        display()->options.force_black_and_white = 0;
    }
    {
        // A mapped display needs no entry array: a colour's word is its slot number, so the
        // rendition records the base slot and the count. "#2" becomes 40 + 2 = 42.
        display()->device.color_mode = COLOR_MODE_MAPPED;
        display()->default_color_slot = 40;
        tt_net_rendition *r = rendition_apply_color_map(new_display_rendition(display()), map);
        EXPECT_EQ(r->window->color_map->entries, nullptr);
        EXPECT_EQ(r->window->color_map->entry_count, 3);
        EXPECT_EQ(r->window->color_map->base_slot, 40);
        r = rendition_apply_color(r, color("lines=#2"), nullptr);
        EXPECT_EQ(r->line->color, 42u) << "base slot plus offset";
        free_net_rendition(r);
    }
}

TEST_F(ColorFoldingTest, AMappedDisplaysMapKeepsItsEntryCountWhenTheWindowIsCloned)
{
    display()->device.color_mode = COLOR_MODE_MAPPED;
    display()->default_color_slot = 10;
    tt_net_rendition *r = rendition_apply_color_map(new_display_rendition(display()), color_map("red, green, blue"));
    // With two holders the next fold may not overwrite the map in place, so the window has to get
    // a record of its own for the four-colour map.
    ++r->window->color_map->reference_count;  // a second window holds the map
    tt_color_map_rendition *shared = r->window->color_map;
    r = rendition_apply_color_map(r, color_map("red, green, blue, white", "/d"));
    --shared->reference_count;
    // In mapped mode the entries pointer is null, so the count is the only trace of the map's
    // length and a clone has to carry it over without an array to copy.
    tt_color_map_rendition *copy = clone_color_map_rendition(r, r->window->color_map);
    EXPECT_EQ(copy->entry_count, 4);
    // The clone was never attached to a rendition, so freeing r would not reach it.
    free_index_array_part(copy);
    // Offset 3 is valid in the four-entry map but not in the earlier three-entry one. A stale or
    // lost count would show up as a warning; otherwise the word is 10 + 3 = 13.
    r = rendition_apply_color(r, color("lines=#3"), nullptr);
    EXPECT_TRUE(g_reports.empty());
    EXPECT_EQ(r->line->color, 13u);
    free_net_rendition(r);
}

TEST_F(ColorFoldingTest, AMapAsLongAsIndicesGoKeepsItsLastEntry)
{
    // The highest offset is 65535, which still fits in 16 bits, but the count itself does not:
    // held in 16 bits it would wrap to 0 and make every offset look out of range.
    constexpr int32_t count = 65536;
    std::vector<float> values(3 * count, 0.0f);
    // An entry takes three floats, so the last one starts at 3 x 65535 = 196605. All the others
    // are black, so a clamped or wrapped offset would not give red.
    values[3 * (count - 1)] = 1.0f;  // the last entry red
    TC_Open_Segment("/long");
    TC_Set_Color_Map_By_Value("rgb", count, values.data());
    TC_Close_Segment();
    tt_object_header *map = find_local_attribute(TYPE_COLOR_MAP, "/long");
    ASSERT_NE(map, nullptr);
    // The map is set by value and so bypasses the color_map helper; it is added to held_ here to
    // be released in TearDown.
    held_.push_back(map);
    tt_net_rendition *r = rendition_apply_color_map(new_display_rendition(display()),
                                                    reinterpret_cast<const tt_color_map *>(map));
    EXPECT_EQ(r->window->color_map->entry_count, count);
    r = rendition_apply_color(r, color("lines=#65535"), nullptr);
    EXPECT_TRUE(g_reports.empty());
    EXPECT_EQ(r->line->color, RED);
    free_net_rendition(r);
}

/* ---- through the attribute-list fold ---- */

TEST_F(ColorFoldingTest, TheListFoldUsesTheListsOwnMapAndFoldsOntoItsResultUnchanged)
{
    // The map and the colour that refers to it sit on one segment. "#1" can become blue only if
    // the list's map is in effect by the time its colour is folded.
    TC_Open_Segment("/s");
    TC_Set_Color_Map("black, blue");
    TC_Set_Color("lines=#1");
    TC_Close_Segment();
    tt_segment *segment = as_segment(find_object_by_key(nullptr, TC_KCreate_Segment("/s")));
    ASSERT_NE(segment, nullptr);
    tt_net_rendition *r = rendition_apply_attributes(new_display_rendition(display()), segment->attributes,
                                                     FOLD_WHOLE_LIST);
    EXPECT_EQ(r->line->color, BLUE);
    // The count makes the rendition shared again, so a second fold of the whole list must find
    // nothing to write in order to return the same pointer.
    ++r->reference_count;
    EXPECT_EQ(rendition_apply_attributes(r, segment->attributes, FOLD_WHOLE_LIST), r);
    --r->reference_count;
    free_net_rendition(r);
}

// The colour names its texture by text, and the fold has to turn that name into the definition
// that the same segment supplies.
TEST_F(ColorFoldingTest, TextureLayersResolveAgainstTheDefinitionsInScope)
{
    TC_Open_Segment("/t");
    TC_Define_Local_Texture("wood", "source=grain");
    TC_Set_Color("faces=(diffuse=wood, specular=white)");
    TC_Close_Segment();
    tt_segment *segment = as_segment(find_object_by_key(nullptr, TC_KCreate_Segment("/t")));
    ASSERT_NE(segment, nullptr);
    tt_net_rendition *r = rendition_apply_attributes(new_display_rendition(display()), segment->attributes,
                                                     FOLD_WHOLE_LIST);
    const tt_material_rendition *front = r->face->front;
    EXPECT_EQ(front, r->face->back);
    ASSERT_NE(front->material.diffuse_textures, nullptr);
    const tt_texture *wood = front->material.diffuse_textures->definition;
    ASSERT_NE(wood, nullptr);
    // The name is stored with a length, so the string is built from both and does not depend on a
    // terminating zero.
    EXPECT_EQ(std::string(wood->name.text, wood->name.length), "wood");
    EXPECT_EQ(r->textures->entry_count, 1);
    // Compares pointers, not names: the material must refer to the very record in the rendition's
    // texture table, since another record could carry the same name.
    EXPECT_EQ(wood, r->textures->textures[0]) << "the definition in scope, not the name the colour gave before it was defined";
    EXPECT_EQ(front->texture_flag, RENDITION_YES);
    ++r->reference_count;
    // The layer must be compared after its name is resolved. If the unresolved layer were compared
    // with the resolved one, they would differ and each repeat would produce a new rendition.
    EXPECT_EQ(rendition_apply_attributes(r, segment->attributes, FOLD_WHOLE_LIST), r) << "nothing left to change";
    --r->reference_count;
    free_net_rendition(r);
}

} // namespace
