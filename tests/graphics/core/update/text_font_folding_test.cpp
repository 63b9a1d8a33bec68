// Folding the text font attribute into a rendition's text part: what is
// copied, what the part counts, what is left alone when nothing differs,
// and the new root's own text font attribute.
#include <gtest/gtest.h>

#include <memory>

#include "attributes/net_lookup.h"
#include "attributes/size_units.h"
#include "attributes/text_font.h"
#include "runtime/world.h"
#include "text/font_matching.h"
#include "tolvar.h"
#include "update/display.h"
#include "attributes/driver_options.h"
#include "update/net_rendition.h"
#include "update/text_font_folding.h"

namespace {

// Folds text font records, made from option strings on an open segment, into the text part of a
// display's root rendition and checks the fields, the reference counts and the forgetting of the
// selected font. A test calls attribute to get a record and fold to apply it, then reads the
// result through text(). Since fold may replace root_, pointers taken from it earlier need not be
// current afterwards. SetUp leaves the segment open because the option calls act on it, and
// TearDown gives back the rendition and the held records before the display and the world go.
class TextFontFoldingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        TC_Open_Segment("/scene");
        display_ = std::make_unique<tt_display>();
        root_ = new_display_rendition(display_.get());
    }
    void TearDown() override
    {
        free_net_rendition(root_);
        for (tt_object_header *a : held_)
            release_reference(a);
        display_.reset();
        TC_Reset_System();
    }

    /* The record an option string makes on the open segment, held by the
     * test until the end. */
    tt_object_header *attribute(const char *options)
    {
        // Takes the earlier record off the segment first, so that the new string doesn't start
        // from options set by the one before.
        TC_UnSet_Text_Font();
        TC_Set_Text_Font(options);
        tt_object_header *a = find_local_attribute(TYPE_TEXT_FONT, nullptr);
        EXPECT_NE(a, nullptr) << options;
        // The reference from the lookup is kept here, so the record outlives its removal from the
        // segment by the next call. TearDown releases it.
        held_.push_back(a);
        return a;
    }
    /* Folds into the test's root, which the result replaces. */
    void fold(const tt_object_header *a)
    {
        // The result is root_ itself or a different rendition. In the second case the call has not
        // used up the caller's reference to the old one, so it is freed here before root_ moves
        // on.
        tt_net_rendition *result = rendition_apply_text_font(root_, a);
        if (result != root_) {
            free_net_rendition(root_);
            root_ = result;
        }
    }
    tt_text_rendition *text() { return root_->text; }

    std::unique_ptr<tt_display> display_;
    tt_net_rendition *root_ = nullptr;
    std::vector<tt_object_header *> held_;
};

/* Stands for a selected font: only compared, never read. */
tt_display_font *const SOME_FONT = reinterpret_cast<tt_display_font *>(alignof(tt_display_font) * 64);

// A new root's text part already points to a record, one with an empty mask and no names, and is
// the only holder counted on it.
TEST_F(TextFontFoldingTest, ANewRootCountsATextFontThatSetsNothing)
{
    const tt_object_header *font = text()->font;
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->type, TYPE_TEXT_FONT);
    EXPECT_EQ(font->reference_count, 1);
    const auto *record = reinterpret_cast<const tt_text_font *>(font);
    EXPECT_EQ(record->mask, 0u);
    EXPECT_EQ(record->names, nullptr);
    EXPECT_EQ(record->size, 0.0f);
}

TEST_F(TextFontFoldingTest, SetOptionsAreCopiedAndTheAttributeIsCounted)
{
    tt_object_header *a = attribute("name=(roman, 'Face'), size=12 points, size tolerance=10%, no transforms, "
                                    "width scale=0.5, line spacing=2, slant=-20, extra space=3 pixels, greeking "
                                    "limit=4 pixels, greeking mode=box, bold, no italic, underline, rotation=30, "
                                    "renderer=(smaller=driver, larger=truetype, cutoff=8 pixels)");
    // The selected font's fields get values other than null and zero, so that the checks at the
    // end can tell that the fold cleared them.
    text()->cached_font = SOME_FONT;
    text()->cached_font_data = 7;
    text()->name_index = 2;
    // Switched on beforehand: "no italic" must write 0, which a field left untouched would not
    // show. The switches hold -1 for on and 0 for off.
    text()->italic = -1;
    fold(a);
    const tt_text_rendition *t = text();
    EXPECT_EQ(t->size, 12.0f);
    EXPECT_EQ(t->size_units, SIZE_UNIT_POINTS);
    EXPECT_EQ(t->size_tolerance, 10.0f);
    EXPECT_EQ(t->size_tolerance_units, SIZE_UNIT_PERCENT);
    EXPECT_EQ(t->transforms_mode, TEXT_TRANSFORMS_OFF);
    EXPECT_EQ(t->width_scale, 0.5f);
    EXPECT_EQ(t->line_spacing, 2.0f);
    EXPECT_EQ(t->slant, -20.0f);
    EXPECT_EQ(t->extra_space, 3.0f);
    EXPECT_EQ(t->extra_space_units, SIZE_UNIT_PIXELS);
    EXPECT_EQ(t->greeking_limit, 4.0f);
    EXPECT_EQ(t->greeking_mode, GREEKING_MODE_BOX);
    EXPECT_EQ(t->bold, -1);
    EXPECT_EQ(t->italic, 0);
    EXPECT_EQ(t->underline, -1);
    EXPECT_EQ(t->overline, 0);  // not set: left as it was
    EXPECT_FLOAT_EQ(t->rotation, 30.0f);
    EXPECT_EQ(t->rotation_follows_path, 0);
    EXPECT_EQ(t->renderers[0], TEXT_RENDERER_DRIVER);
    EXPECT_EQ(t->renderers[1], TEXT_RENDERER_TRUETYPE);
    EXPECT_EQ(t->renderer_limit, 8.0f);
    EXPECT_EQ(t->renderer_limit_units, SIZE_UNIT_PIXELS);
    // The part draws with this attribute and counts it.
    EXPECT_EQ(t->font, a);
    EXPECT_EQ(a->reference_count, 3);  // the segment, the test, the part
    // The selected font is forgotten.
    EXPECT_EQ(t->cached_font, nullptr);
    EXPECT_EQ(t->cached_font_data, 0);
    EXPECT_EQ(t->name_index, 0);
}

TEST_F(TextFontFoldingTest, FoldingWhatThePartHoldsChangesNothing)
{
    tt_object_header *a = attribute("name=sans serif, size=0.5 sru, italic, renderer=defined");
    fold(a);
    tt_net_rendition *before = root_;
    tt_text_rendition *part = text();
    // A planted font serves as the marker: a fold that finds a difference clears it, so its
    // survival shows that nothing was changed.
    part->cached_font = SOME_FONT;
    fold(a);
    EXPECT_EQ(root_, before);
    EXPECT_EQ(text(), part);
    EXPECT_EQ(text()->cached_font, SOME_FONT);
    // Another record with the same names and values is the same too.
    tt_object_header *same = attribute("size=0.5 sru, name=sans serif, renderer=defined, italic");
    ASSERT_NE(same, a);
    fold(same);
    EXPECT_EQ(text()->cached_font, SOME_FONT);
    // The part stays with the first record and does not move its count to the equal one.
    EXPECT_EQ(text()->font, a);
}

TEST_F(TextFontFoldingTest, ASharedPartIsClonedAndTheOriginalKept)
{
    // A cloned rendition shares its text part with the original until one of them is changed.
    tt_net_rendition *shared = clone_net_rendition(root_);
    tt_text_rendition *original = root_->text;
    ASSERT_EQ(shared->text, original);
    tt_object_header *a = attribute("size=9 pixels");
    // Only the clone may change: it gets a text part of its own with size 9, while root_ keeps the
    // old part with size 0.
    shared = rendition_apply_text_font(shared, a);
    EXPECT_NE(shared->text, original);
    EXPECT_EQ(shared->text->size, 9.0f);
    EXPECT_EQ(root_->text, original);
    EXPECT_EQ(original->size, 0.0f);
    // No names: the part keeps the attribute it had, counted once more.
    EXPECT_EQ(shared->text->font, original->font);
    // One reference from the original part and one from its clone.
    EXPECT_EQ(original->font->reference_count, 2);
    // A shared root is cloned in turn.
    tt_net_rendition *again = clone_net_rendition(shared);
    // Counted up by hand to two holders, so the fold may not write into this rendition and has to
    // return another.
    ++again->reference_count;
    tt_net_rendition *result = rendition_apply_text_font(again, attribute("size=10 pixels"));
    EXPECT_NE(result, again);
    // The shared rendition keeps size 9 for its holders; only the returned one has size 10.
    EXPECT_EQ(again->text->size, 9.0f);
    EXPECT_EQ(result->text->size, 10.0f);
    free_net_rendition(result);
    // Freed twice, once for the clone's own reference and once for the one added by hand.
    free_net_rendition(again);
    free_net_rendition(again);
    free_net_rendition(shared);
}

TEST_F(TextFontFoldingTest, RotationFollowsThePathOrStaysFixed)
{
    // A path of (0, 2) points straight up, so following it gives 90 degrees; its length of 2 plays
    // no part.
    text()->path[0] = 0.0f;
    text()->path[1] = 2.0f;
    fold(attribute("rotation=follow path"));
    EXPECT_FLOAT_EQ(text()->rotation, 90.0f);
    EXPECT_EQ(text()->rotation_follows_path, -1);
    // A fixed angle also switches following off again.
    fold(attribute("rotation=45"));
    EXPECT_FLOAT_EQ(text()->rotation, 45.0f);
    EXPECT_EQ(text()->rotation_follows_path, 0);
    // A null path keeps the angle the part has.
    text()->path[1] = 0.0f;
    fold(attribute("rotation=follow-path"));
    EXPECT_FLOAT_EQ(text()->rotation, 45.0f);
    EXPECT_EQ(text()->rotation_follows_path, -1);
}

TEST_F(TextFontFoldingTest, DefaultPreferenceTakesTheDisplaysTextPreference)
{
    // The display's own preference wins when it is outline or bitmap; only when it is itself
    // default does the device's default decide. Outline folds to 1 and bitmap to 0.
    const struct {
        int32_t preference, device_default;
        uint8_t folded;
    } cases[] = {
        {TEXT_PREFERENCE_OUTLINE, TEXT_PREFERENCE_BITMAP, 1},
        {TEXT_PREFERENCE_BITMAP, TEXT_PREFERENCE_OUTLINE, 0},
        {TEXT_PREFERENCE_DEFAULT, TEXT_PREFERENCE_OUTLINE, 1},
        {TEXT_PREFERENCE_DEFAULT, TEXT_PREFERENCE_BITMAP, 0},
    };
    for (const auto &c : cases) {
        display_->options.text_preference = c.preference;
        display_->options.default_text_preference = c.device_default;
        // 7 is neither of the folded values, so it shows both that the larger choice, index 1, was
        // written and that the smaller one, index 0, was not.
        text()->preferences[0] = text()->preferences[1] = 7;
        fold(attribute("preference=(larger=default, cutoff=3 points)"));
        EXPECT_EQ(text()->preferences[1], c.folded) << c.preference;
        EXPECT_EQ(text()->preferences[0], 7) << "an unset choice is left alone";
        EXPECT_EQ(text()->preference_limit, 3.0f);
        EXPECT_EQ(text()->preference_limit_units, SIZE_UNIT_POINTS);
    }
}

TEST_F(TextFontFoldingTest, OtherRecordsAreNotFolded)
{
    TC_Set_Heuristics("no clipping");
    // A record of another type, held like the text font records so that TearDown releases it.
    tt_object_header *h = find_local_attribute(TYPE_HEURISTICS, nullptr);
    held_.push_back(h);
    tt_net_rendition *before = root_;
    fold(h);
    EXPECT_EQ(root_, before);
    // A null record is accepted too and gives the same root back.
    EXPECT_EQ(rendition_apply_text_font(root_, nullptr), root_);
}

} // namespace
