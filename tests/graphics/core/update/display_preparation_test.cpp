// Tests of the per-display preparation: driver options reaching a display
// from its segment, its ancestors and styles, and the folding of the
// attributes above a display into its root rendition.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "attributes/attributes.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/display_preparation.h"
#include "attributes/driver_options.h"
#include "update/net_rendition.h"

namespace {

// Builds the segment tree /outer/middle/inner, attaches parsed driver options to chosen segments,
// and runs the preparation functions on a display made by hand, with inner as its driver segment.
// Tests of the options read the resulting display fields, where -1 means on and 0 off. Tests of
// the folding swap in their own attribute applier, which is shared state and has to be put back
// afterwards.
tt_segment *segment(const char *path)
{
    TC_Create_Segment(path);
    return find_one_segment(path);
}

/* Puts a driver options record parsed from `text` first in the segment's
 * attribute list (the tests' segments hold no other attributes). */
void give_driver_options(tt_segment *s, const char *text)
{
    auto *record = reinterpret_cast<tt_driver_options *>(
        new_object(sizeof(tt_driver_options), TYPE_DRIVER_OPTIONS, &s->header));
    init_driver_options(record);
    // On a parse failure the assertion leaves this helper before the record is linked, so the
    // segment's list stays as it was; the calling test itself runs on.
    ASSERT_TRUE(parse_driver_options_text(text, record)) << text;
    link_object_at(&s->attributes, &record->header);
}

class DisplayPreparationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        outer = segment("/outer");
        // Creating the deepest path also brings /outer/middle into being, which the style test
        // opens later.
        inner = segment("/outer/middle/inner");
        display = std::make_unique<tt_display>();
        display->driver_segment = inner;
        display->options.border = 0;
        display->options.control_area = 0;
    }
    void TearDown() override
    {
        // Frees what the options hold while the display still exists; the display itself goes with
        // the fixture.
        free_display_driver_options(&display->options);
        TC_Reset_System();
    }

    tt_segment *outer = nullptr, *inner = nullptr;
    std::unique_ptr<tt_display> display;
};

TEST_F(DisplayPreparationTest, OuterOptionsApplyFirstAndTheDriverSegmentsLast)
{
    give_driver_options(outer, "border, backing store");
    give_driver_options(inner, "no border");
    // A non-zero value shows that the flag is put back to what the caller had, not merely cleared.
    display->ancestor_folding = 7;
    // Outer turns border and backing store on, then inner turns border off again: border ends at 0
    // and backing store at -1. The opposite order would leave border at -1.
    apply_display_driver_options(display.get());
    EXPECT_EQ(display->options.border, 0) << "the driver segment's own options win";
    EXPECT_EQ(display->options.backing_store, -1) << "what only an ancestor names still applies";
    EXPECT_EQ(display->ancestor_folding, 7) << "the folding flag is restored";
}

TEST_F(DisplayPreparationTest, StylesLeadToTheirSourcesOptions)
{
    tt_segment *style = segment("/styles/bordered");
    give_driver_options(style, "border");
    // The style sits on the middle segment, which has no options of its own, so border can be
    // turned on only by following the style from an ancestor to its source.
    TC_Open_Segment("/outer/middle");
    TC_Style_Segment("/styles/bordered");
    TC_Close_Segment();
    apply_display_driver_options(display.get());
    EXPECT_EQ(display->options.border, -1);
}

TEST_F(DisplayPreparationTest, OptionsOutsideFoldingModeChangeNothing)
{
    give_driver_options(inner, "border");
    // The record does name border, but ancestor_folding has not been set here, so the list must be
    // passed over.
    apply_driver_options_list(display.get(), inner->attributes);
    EXPECT_EQ(display->options.border, 0);
}

// Global because the applier is a plain function that cannot capture a test's locals; a test
// clears it before use.
std::vector<tt_object_header *> g_folded;
// Notes the attribute list and hands the same rendition back, so the result can be compared with
// the one passed in.
tt_net_rendition *record_fold(tt_net_rendition *rendition, tt_object_header *attributes)
{
    g_folded.push_back(attributes);
    return rendition;
}

TEST_F(DisplayPreparationTest, TheRootRenditionFoldsOutermostFirstAndSettlesTheOptions)
{
    give_driver_options(outer, "border");
    give_driver_options(inner, "border");
    tt_net_rendition rendition{};
    rendition.display = display.get();
    display->options.subscreen_moving = 0;
    // Resizing and stretching are on while moving is off, and double buffering is on although the
    // device reports none; all three must come out as 0.
    display->options.subscreen_resizing = -1;
    display->options.subscreen_stretching = -1;
    display->options.double_buffering = -1;
    display->device.double_buffering = 0;
    display->options.control_area = -1;
    display->options.border = 0;

    g_folded.clear();
    tt_rendition_attribute_applier saved = set_rendition_attribute_applier(record_fold);
    EXPECT_EQ(display_root_rendition(&rendition), &rendition);
    // Put back before the recorded lists are checked, so a failed expectation cannot leave the
    // recording applier installed for later tests.
    set_rendition_attribute_applier(saved);
    // "/outer/middle" has no attributes of its own and is passed over.
    EXPECT_EQ(g_folded, (std::vector<tt_object_header *>{_TOLVAR->root->attributes, outer->attributes,
                                                          inner->attributes}));
    EXPECT_EQ(display->ancestor_folding, 0);
    EXPECT_EQ(display->options.subscreen_resizing, 0);
    EXPECT_EQ(display->options.subscreen_stretching, 0);
    EXPECT_EQ(display->options.double_buffering, 0);
    EXPECT_EQ(display->options.border, -1);
}

TEST_F(DisplayPreparationTest, WithoutAnApplierNothingIsFolded)
{
    tt_net_rendition rendition{};
    rendition.display = display.get();
    // With no applier the call must return the rendition it was given instead of calling through a
    // null pointer.
    tt_rendition_attribute_applier saved = set_rendition_attribute_applier(nullptr);
    EXPECT_EQ(fold_ancestor_attributes(&rendition, inner), &rendition);
    set_rendition_attribute_applier(saved);
}

} // namespace
