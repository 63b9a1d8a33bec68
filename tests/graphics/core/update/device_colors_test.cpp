// Tests of device colour words and of the resolution of a rendition's
// effective colours: direct, mapped and grey-level words, restoring saved
// colours without cloning what is already resolved, the dimmed
// hidden-line pass, forced greyscale with its lock rules, and the face
// drawing mode.
#include <gtest/gtest.h>

#include <memory>

#include "attributes/attribute_words.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "update/device_colors.h"
#include "update/device_defaults.h"
#include "update/display.h"
#include "update/net_rendition.h"

namespace {

// Checks how colours turn into device words and back, and how rendition_resolve_colors works out
// the colours, visibility and face mode in force from what a rendition has saved. Most tests build
// a root rendition on a bare display, set a few fields, resolve, and compare the result. The
// resolver may answer another rendition than the one passed, so the tests go on with its answer. A
// reference count raised by hand plays a second holder, which makes any change show up as a clone.
// Packed words hold alpha in the top byte, then red, green and blue.
constexpr uint32_t WHITE = 0xFFFFFFFFu;
constexpr uint32_t BLACK = 0xFF000000u;
constexpr uint32_t RED = 0xFFFF0000u;
constexpr uint32_t GREEN = 0xFF00FF00u;

// Owns a display built without a driver, in direct colour mode; tests switch the mode or the
// number of levels on it as they need. Renditions are not tracked here, so each test frees its
// own.
class DeviceColorsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Device_Colors_Test");
        display_ = std::make_unique<tt_display>();
        display_->device.color_mode = COLOR_MODE_DIRECT;
        display_->device.intensity_levels = 256;
        build_intensity_table(display_.get(), false);
    }
    void TearDown() override
    {
        // The pool needs the size that was allocated, worked out again as three floats per entry:
        // five entries are 60 bytes. This must come before the display is dropped, since table and
        // count are read from it.
        if (display_->color_table)
            pool_free(sizeof(float) * 3 * static_cast<size_t>(display_->color_table_count), display_->color_table);
        display_.reset();
        TC_Reset_System();
    }

    tt_display *display() { return display_.get(); }

    /* A root whose colours are resolved already (the face mode settled). */
    tt_net_rendition *resolved_root()
    {
        // A new root still has colours to settle. Resolving it once gives a start from which a
        // second call changes nothing, so later differences come from the test's own edits.
        tt_net_rendition *r = new_display_rendition(display());
        return rendition_resolve_colors(r, nullptr);
    }

    // Give whole red, green, blue triples, because TearDown computes the freed size from the entry
    // count. Call it once in a test: it overwrites the table pointer without freeing an earlier
    // table.
    void set_color_table(std::initializer_list<float> values, int32_t first)
    {
        const int32_t count = static_cast<int32_t>(values.size() / 3);
        display_->color_table = static_cast<float *>(pool_alloc(sizeof(float) * values.size()));
        int32_t i = 0;
        for (float v : values)
            display_->color_table[i++] = v;
        display_->color_table_count = count;
        // Entries below this index are never matched, even when their colour is exact.
        display_->device.first_color_index = first;
        display_->device.color_mode = COLOR_MODE_MAPPED;
    }

    std::unique_ptr<tt_display> display_;
};

/* ---- find_device_color ---- */

TEST_F(DeviceColorsTest, DirectColourPacksBlueGreenRedAlphaFromTheLowByte)
{
    tt_net_rendition *r = new_display_rendition(display());
    const float orange[3] = {1.0f, 0.5f, 0.0f};
    const uint32_t word = find_device_color(r, orange);
    EXPECT_EQ(word & 0xFF, 0u) << "blue";
    EXPECT_EQ((word >> 8) & 0xFF, 127u) << "green: 0.5 x 255.99 truncated";
    EXPECT_EQ((word >> 16) & 0xFF, 255u) << "red";
    EXPECT_EQ(word >> 24, 255u) << "alpha";
    const float outside[3] = {1.5f, -0.2f, 0.25f};
    // 1.5 is held to 255 and -0.2 to 0, while 0.25 x 255.99 = 63.99 gives 63, or 0x3F, in the blue
    // byte.
    EXPECT_EQ(find_device_color(r, outside), 0xFFFF003Fu) << "channels beyond 0 .. 1 stay within their byte";
    free_net_rendition(r);
}

TEST_F(DeviceColorsTest, MappedDisplaysTakeTheHighestEntryWithinTheFirstToleranceThatMatches)
{
    set_color_table({0.0f, 0.0f, 0.0f,     // 0
                     0.5f, 0.5f, 0.5f,     // 1
                     0.51f, 0.5f, 0.5f,    // 2
                     1.0f, 0.0f, 0.0f,     // 3
                     0.9f, 0.9f, 0.9f},    // 4
                    1);
    tt_net_rendition *r = new_display_rendition(display());
    // The tolerance widens from 0.015 to 0.1 to 0.3 and applies to each channel by itself. The
    // third colour is 0.28, 0.28 and 0.35 away from entry 1, so blue alone rules that entry out,
    // while entry 3 is at most 0.22 away.
    struct {
        float rgb[3];
        uint32_t index;
        const char *why;
    } const cases[] = {
        {{0.505f, 0.5f, 0.5f}, 2, "within 0.015 of entries 1 and 2: the higher"},
        {{0.56f, 0.5f, 0.5f}, 2, "within 0.1 of entries 1 and 2: the higher"},
        {{0.78f, 0.22f, 0.15f}, 3, "within 0.3 of entry 3 only"},
        {{0.88f, 0.9f, 0.91f}, 4, "closest entry matches first"},
        {{0.0f, 1.0f, 0.0f}, 0, "no entry within 0.3"},
        {{0.0f, 0.0f, 0.0f}, 0, "entry 0 lies below the first index: no match, word 0"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(find_device_color(r, c.rgb), c.index) << c.why;
    free_net_rendition(r);
}

TEST_F(DeviceColorsTest, MappedDisplaysWithoutATableAnswerZeroAndBlack)
{
    display()->device.color_mode = COLOR_MODE_MAPPED;
    tt_net_rendition *r = new_display_rendition(display());
    const float white[3] = {1.0f, 1.0f, 1.0f};
    EXPECT_EQ(find_device_color(r, white), 0u);
    // Starts at white so that the zeros below prove the function wrote black and did not just
    // leave the array alone.
    float rgb[3] = {1.0f, 1.0f, 1.0f};
    device_color_to_rgb(display(), 7, rgb);
    EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0.0f);
    free_net_rendition(r);
}

TEST_F(DeviceColorsTest, GreyLevelDisplaysTakeTheWeightedGreyAndReadLevelsBackAsFractions)
{
    display()->device.color_mode = COLOR_MODE_GREY_LEVELS;
    // Sixteen levels scale by 15.99, so white truncates to 15, the highest level, and never to 16.
    display()->device.intensity_levels = 16;
    tt_net_rendition *r = new_display_rendition(display());
    const float white[3] = {1.0f, 1.0f, 1.0f};
    const float red[3] = {1.0f, 0.0f, 0.0f};  // grey 0.3125
    EXPECT_EQ(find_device_color(r, white), 15u) << "15.99 truncated";
    EXPECT_EQ(find_device_color(r, red), 4u) << "0.3125 x 15.99 = 4.997";
    // Reading back divides by the highest level, 11 - 1 = 10, so level 5 gives 0.5. Whole-number
    // division would give 0.
    display()->device.intensity_levels = 11;
    float rgb[3];
    device_color_to_rgb(display(), 5, rgb);
    EXPECT_FLOAT_EQ(rgb[0], 0.5f) << "level 5 of 0 .. 10 is half, not a whole-number quotient";
    EXPECT_FLOAT_EQ(rgb[2], 0.5f);
    free_net_rendition(r);
}

TEST_F(DeviceColorsTest, TheIntermediateModeRequestWritesAndAnswersItsResultWord)
{
    tt_net_rendition *r = new_display_rendition(display());
    const float green[3] = {0.0f, 1.0f, 0.0f};
    tt_device_color_request request{green, 0};
    // The answer is the address of the word inside the caller's request, so it is good for as long
    // as the request itself.
    EXPECT_EQ(rendition_device_color(r, &request), &request.result);
    EXPECT_EQ(request.result, GREEN);
    free_net_rendition(r);
}

/* ---- stage 2: restoring ---- */

TEST_F(DeviceColorsTest, AResolvedRenditionIsReturnedSharedWithoutAClone)
{
    tt_net_rendition *r = resolved_root();
    ++r->reference_count;  // a second holder: any change would clone
    // The serial is compared as well as the pointer, so a change made in place would also be
    // noticed.
    const int32_t serial = r->serial;
    EXPECT_EQ(rendition_resolve_colors(r, nullptr), r);
    EXPECT_EQ(r->serial, serial);
    EXPECT_EQ(r->reference_count, 2u);
    --r->reference_count;
    free_net_rendition(r);
}

TEST_F(DeviceColorsTest, RestoringCopiesSavedWordsAndRederivesMaterialsOnAPrivateCopy)
{
    tt_net_rendition *r = resolved_root();
    r = modify_line_rendition(r);
    // The saved word is what was asked for and color is what is in force; resolving copies the
    // first to the second.
    r->line->color_saved = RED;       // effective still 0
    r = modify_face_rendition(r);
    // For faces the saved word is second_front_color, and front_color is the one in force.
    r->face->second_front_color = GREEN;
    // Remembered before resolving, so the test can look at the old material afterwards and see
    // that the new colour went into another one.
    tt_material_rendition *shared_material = r->face->front;

    ++r->reference_count;
    tt_net_rendition *w = rendition_resolve_colors(r, nullptr);
    ASSERT_NE(w, r) << "a shared rendition is cloned before it changes";
    EXPECT_EQ(r->line->color, 0u) << "the shared rendition keeps its effective words";
    EXPECT_EQ(w->line->color, RED);
    EXPECT_EQ(w->face->front_color, GREEN);
    // The material follows from the restored word: green, 0xFF00FF00, becomes a diffuse colour of
    // 0, 1, 0.
    EXPECT_FLOAT_EQ(w->face->front->material.diffuse[0], 0.0f);
    EXPECT_FLOAT_EQ(w->face->front->material.diffuse[1], 1.0f);
    EXPECT_FLOAT_EQ(w->face->front->material.diffuse[2], 0.0f);
    EXPECT_FLOAT_EQ(shared_material->material.diffuse[1], 0.0f) << "the old material is not written";
    EXPECT_EQ(rendition_resolve_colors(w, nullptr), w) << "resolved once, nothing is left to change";
    free_net_rendition(w);
    --r->reference_count;
    free_net_rendition(r);
}

TEST_F(DeviceColorsTest, FrontAndBackOfDifferentColoursNoLongerShareOneMaterial)
{
    tt_net_rendition *r = resolved_root();
    r = modify_face_rendition(r);
    // The case depends on both sides starting with one shared material. Writing red and then green
    // into it would leave both sides green.
    ASSERT_EQ(r->face->front, r->face->back);
    r->face->second_front_color = RED;
    r->face->second_back_color = GREEN;
    r = rendition_resolve_colors(r, nullptr);
    ASSERT_NE(r->face->front, r->face->back);
    EXPECT_FLOAT_EQ(r->face->front->material.diffuse[0], 1.0f);
    EXPECT_FLOAT_EQ(r->face->front->material.diffuse[1], 0.0f);
    EXPECT_FLOAT_EQ(r->face->back->material.diffuse[0], 0.0f);
    EXPECT_FLOAT_EQ(r->face->back->material.diffuse[1], 1.0f);
    free_net_rendition(r);
}

TEST_F(DeviceColorsTest, RestoringPicksTheVisibilityMaskOfTheHiddenLinePass)
{
    struct {
        int32_t algorithm;
        int32_t pass;
        int32_t hidden_line_flags;
        // The expected mask after resolving. It depends on the algorithm, on the pass number and
        // on whether faces are to be rendered: pass 2 of the fast algorithm gives 0x3F21 with
        // faces and 0x3D00 without.
        uint32_t in_force;
    } const cases[] = {
        {static_cast<int32_t>(HSR_FAST_HIDDEN_LINE), 2, HLR_RENDER_FACES, 0x3F21u & 0xFFFFu},
        {static_cast<int32_t>(HSR_FAST_HIDDEN_LINE), 2, 0, 0x3D00u},
        {static_cast<int32_t>(HSR_FAST_HIDDEN_LINE), 5, 0, 0xFFFFu & ~0x21u},
        {static_cast<int32_t>(HSR_FAST_HIDDEN_LINE), 4, 0, 0x1234u},  // left as it was
        {static_cast<int32_t>(HSR_HIDDEN_LINE), 2, 0, 0x3C00u},
        {static_cast<int32_t>(HSR_HARDWARE_Z_BUFFER), 2, 0, 0xFFFFu},  // takes the visibility as set
    };
    for (const auto &c : cases) {
        tt_net_rendition *r = new_display_rendition(display());
        r->options->hsr_algorithm = c.algorithm;
        // With all sixteen bits set as visible, the result shows the mask of the pass itself: for
        // pass 5, 0xFFFF without 0x21 is 0xFFDE.
        r->options->visibility = 0xFFFF;
        // An arbitrary mark that no other case expects, so pass 4, which leaves the word alone,
        // can be told from a pass that computes it.
        r->options->visible_and_selectable = 0x1234;
        r->face->visibility = 0xFFFF;
        r->window->hidden_line_flags = c.hidden_line_flags;
        // The pass number is read from the display and not from the rendition, so it must be set
        // before resolving.
        display()->fast_hidden_line_pass = c.pass;
        r = rendition_resolve_colors(r, nullptr);
        EXPECT_EQ(r->options->visible_and_selectable, c.in_force) << c.algorithm << " pass " << c.pass;
        free_net_rendition(r);
    }
}

/* ---- stage 1: dimming ---- */

class DimmingTest : public DeviceColorsTest {
protected:
    // Builds a root that meets both conditions for dimming, the fast hidden-line algorithm and the
    // dimming switch, and resolves it. The factor blends from the hidden-line colour at 0 to the
    // window colour at 1; without color_given the blend starts from the saved colour.
    tt_net_rendition *dimmed(float dim, int32_t pattern, bool color_given)
    {
        tt_net_rendition *r = new_display_rendition(display());
        r->options->hsr_algorithm = static_cast<int32_t>(HSR_FAST_HIDDEN_LINE);
        r->transform->hidden_line_dimming = RENDITION_YES;
        // White against black makes the plain background and the mean of the two colours easy to
        // tell apart.
        r->extent->window_color = WHITE;
        r->extent->window_contrast_color = BLACK;
        r->extent->pattern = pattern;
        r->window->hidden_line_dim = dim;
        r->window->hidden_line_flags = color_given ? HLR_COLOR : 0;
        r->window->hidden_line_values[0] = 0.2f;
        r->window->hidden_line_values[1] = 0.4f;
        r->window->hidden_line_values[2] = 0.6f;
        r = modify_line_rendition(r);
        // Red differs from the hidden-line colour and from both window colours, so the result
        // shows which source was used.
        r->line->color_saved = RED;
        return rendition_resolve_colors(r, nullptr);
    }
};

TEST_F(DimmingTest, DimFactorZeroKeepsTheHiddenLineColour)
{
    tt_net_rendition *r = dimmed(0.0f, 0, true);
    // 0.2, 0.4, 0.6 x 255.99: 51, 102, 153.
    EXPECT_EQ(r->line->color, 0xFF336699u);
    // One hidden-line colour replaces those of lines, edges, faces and text alike; 51, 102 and 153
    // are 0x33, 0x66 and 0x99.
    EXPECT_EQ(r->edge->color, 0xFF336699u);
    EXPECT_EQ(r->face->front_color, 0xFF336699u);
    EXPECT_EQ(r->text->color, 0xFF336699u);
    EXPECT_FLOAT_EQ(r->line->material->material.diffuse[2], 0.6f);
    free_net_rendition(r);
}

TEST_F(DimmingTest, DimFactorZeroWithoutAHiddenLineColourKeepsTheSavedColour)
{
    tt_net_rendition *r = dimmed(0.0f, 0, false);
    // The values 0.2, 0.4 and 0.6 are still in the window record, but without HLR_COLOR they are
    // ignored.
    EXPECT_EQ(r->line->color, RED);
    free_net_rendition(r);
}

TEST_F(DimmingTest, DimFactorOneGivesTheBackgroundOrTheMeanForMixedWindowPatterns)
{
    // These patterns lie outside the mixed range, with 17 and 26 just beyond its ends; the loop
    // below takes 18 and 25, the ends themselves.
    for (int32_t pattern : {0, 17, 26}) {
        tt_net_rendition *r = dimmed(1.0f, pattern, true);
        EXPECT_EQ(r->line->color, WHITE) << "pattern " << pattern;
        free_net_rendition(r);
    }
    for (int32_t pattern : {18, 25}) {
        tt_net_rendition *r = dimmed(1.0f, pattern, true);
        // The mean is 0.5 in each channel, and 0.5 x 255.99 truncates to 127, or 0x7F.
        EXPECT_EQ(r->line->color, 0xFF7F7F7Fu) << "mean of white and black, pattern " << pattern;
        free_net_rendition(r);
    }
}

TEST_F(DimmingTest, TheDimmedPassHidesFacesAndDropsTheFaceDisplacement)
{
    for (bool outline : {false, true}) {
        tt_net_rendition *r = new_display_rendition(display());
        r->options->hsr_algorithm = static_cast<int32_t>(HSR_FAST_HIDDEN_LINE);
        r->transform->hidden_line_dimming = RENDITION_YES;
        // A displacement other than zero, so that the zero checked below is the work of the dimmed
        // pass.
        r->transform->face_displacement = 3.0f;
        r->window->hidden_line_flags = HLR_VISIBILITY | (outline ? HLR_IMAGE_OUTLINE : 0);
        r->options->visibility = 0x3FF;
        r->face->visibility = 0x3FF;
        r = rendition_resolve_colors(r, nullptr);
        // From 0x3FF the plain case leaves 0x1DE and the outline case 0x1FE. The difference is bit
        // 0x20, which image outlines keep.
        const uint32_t expected = outline ? 0x3FFu & ~0x201u : 0x3FFu & ~0x221u;
        EXPECT_EQ(r->options->visible_and_selectable, expected);
        EXPECT_EQ(r->face->visibility_bits, expected);
        // Both masks clear the face bit, so the drawing mode, settled from the visibility in
        // force, must come out as none.
        EXPECT_EQ(r->face->drawing_mode, FACE_DRAW_NONE);
        EXPECT_EQ(r->transform->face_displacement, 0.0f);
        free_net_rendition(r);
    }
}

/* ---- stage 3: greyscale ---- */

class GreyscaleTest : public DeviceColorsTest {
protected:
    /* A resolved root with a red line (saved and effective) under forced
     * greyscale by rendering option. */
    tt_net_rendition *red_line_root(uint32_t line_color = RED)
    {
        tt_net_rendition *r = resolved_root();
        r = modify_line_rendition(r);
        // Saved and effective words are set alike, so restoring has nothing to do and any change
        // to the line comes from the greyscale step.
        r->line->color = r->line->color_saved = line_color;
        r = modify_options_rendition(r);
        r->options->option_flags[1] |= RO_SWITCH_FORCE_GRAYSCALE;
        return r;
    }
    // Red weighs 0.3125 in the grey; truncated to 79 that is 0x4F in each channel.
    static constexpr uint32_t RED_GREY = 0xFF4F4F4Fu;  // 0.3125 x 255.99 = 79.99
};

TEST_F(GreyscaleTest, ForcedGreyscaleTurnsAColourGreyAndKeepsTheSavedColour)
{
    tt_net_rendition *r = rendition_resolve_colors(red_line_root(), nullptr);
    EXPECT_EQ(r->line->color, RED_GREY);
    EXPECT_EQ(r->line->color_saved, RED) << "unlocked kinds keep their colour as set";
    // The material takes the exact grey, not the value read back from the truncated word, which
    // would be 79 / 255 or about 0.3098.
    EXPECT_FLOAT_EQ(r->line->material->material.diffuse[0], 0.3125f) << "the grey itself in the line material";
    EXPECT_FLOAT_EQ(r->line->material->material.diffuse[2], 0.3125f);
    free_net_rendition(r);
}

TEST_F(GreyscaleTest, AGreyColourChangesNothing)
{
    tt_net_rendition *r = rendition_resolve_colors(red_line_root(0xFF808080u), nullptr);
    // With a second holder any write would give a clone, so getting the same pointer back shows
    // that equal channels are left alone.
    ++r->reference_count;
    EXPECT_EQ(rendition_resolve_colors(r, nullptr), r);
    --r->reference_count;
    EXPECT_EQ(r->line->color, 0xFF808080u);
    free_net_rendition(r);
}

TEST_F(GreyscaleTest, ALockedKindChangesNothingUnlessTheDriverOptionForcesIt)
{
    tt_net_rendition *r = red_line_root();
    // Each kind of colour has its own lock word, found by adding the kind to the index of the
    // first one.
    r->options->locks[COLOR_LOCK_WORD_FIRST_KIND + COLOR_KIND_LINE] = COLOR_LOCK_DIFFUSE;
    r = rendition_resolve_colors(r, nullptr);
    EXPECT_EQ(r->line->color, RED) << "locked in the rendition's own record";

    uint32_t caller_locks[RENDITION_LOCK_WORDS] = {};
    caller_locks[COLOR_LOCK_WORD_FIRST_KIND + COLOR_KIND_LINE] = COLOR_LOCK_DIFFUSE;
    // The rendition's own lock is lifted so that the caller's record is the one thing still
    // protecting the line.
    r->options->locks[COLOR_LOCK_WORD_FIRST_KIND + COLOR_KIND_LINE] = 0;
    r = rendition_resolve_colors(r, caller_locks);
    EXPECT_EQ(r->line->color, RED) << "locked in the caller's record";

    r->options->locks[COLOR_LOCK_WORD_FIRST_KIND + COLOR_KIND_LINE] = COLOR_LOCK_DIFFUSE;
    // The rendering option is switched off, so any grey from here on is due to the driver option
    // set next.
    r->options->option_flags[1] = 0;
    display()->options.force_gray_scale = -1;
    r = modify_marker_rendition(r);
    // The marker has no lock in the rendition, in contrast to the line, so one call shows what the
    // lock does to the saved word.
    r->marker->color = r->marker->color_saved = GREEN;
    r = rendition_resolve_colors(r, caller_locks);
    // Both lock records still name the line, and the driver option overrides them. The lock now
    // has another effect: the grey is written to the saved word too.
    EXPECT_EQ(r->line->color, RED_GREY) << "the driver option greys every kind";
    EXPECT_EQ(r->line->color_saved, RED_GREY) << "a kind the rendition locks keeps the grey as set";
    EXPECT_EQ(r->marker->color, 0xFF7F7F7Fu) << "green: grey 0.5";
    EXPECT_EQ(r->marker->color_saved, GREEN) << "not locked: the colour as set stays";
    free_net_rendition(r);
}

/* ---- the final step ---- */

TEST_F(DeviceColorsTest, TheFaceModeFollowsTheFaceVisibilityInForce)
{
    // Faces and edges together need the face bit and either the edge or the adjacent-edge bit.
    // Hard edges do not count: with them the mode stays at faces alone.
    struct {
        uint32_t visible;
        int32_t mode;
    } const cases[] = {
        {0x0, FACE_DRAW_NONE},
        {VISIBLE_FACES, FACE_DRAW_FACES},
        {VISIBLE_FACES | VISIBLE_EDGES, FACE_DRAW_FACES_AND_EDGES},
        {VISIBLE_FACES | VISIBLE_ADJACENT_EDGES, FACE_DRAW_FACES_AND_EDGES},
        {VISIBLE_FACES | VISIBLE_HARD_EDGES, FACE_DRAW_FACES},
    };
    for (const auto &c : cases) {
        tt_net_rendition *r = new_display_rendition(display());
        // The visibility as set and the one in force are given the same value in the face and
        // options records, so the mode depends on the bits under test and not on a leftover
        // default.
        r->face->visibility = r->face->visibility_bits = c.visible;
        r->options->visibility = r->options->visible_and_selectable = c.visible;
        r = rendition_resolve_colors(r, nullptr);
        EXPECT_EQ(r->face->drawing_mode, c.mode) << std::hex << c.visible;
        free_net_rendition(r);
    }
}

} // namespace
