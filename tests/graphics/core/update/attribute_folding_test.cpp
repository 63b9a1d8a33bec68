// Tests of the attribute folding: lists folded onto their own result, locks
// set beside the attribute they lock, conditional styles, user options,
// weights and marker sizes, definitions shadowing their ancestors',
// textures held by kept renditions, conditions, callbacks and the face
// mode.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "attributes/conditions.h"
#include "attributes/glyph_definitions.h"
#include "attributes/root_defaults.h"
#include "attributes/line_styles.h"
#include "attributes/reconcile.h"
#include "attributes/textures.h"
#include "database/definitions.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/attribute_folding.h"
#include "update/display.h"
#include "update/display_preparation.h"
#include "update/net_rendition.h"

namespace {

// Holds one bare display and the rendition folded so far. A test builds segments with at(), folds
// them from the outermost inwards and reads the parts of rendition_ afterwards.
class AttributeFoldingTest : public ::testing::Test {
protected:
    // The display has to exist before the rendition made from it. A weight scale and an aspect
    // ratio of 1 keep expected pixel values equal to the plain numbers, unless a test sets its
    // own.
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Attribute_Folding_Test");
        display_ = std::make_unique<tt_display>();
        display_->device.line_weight_scale = 1.0f;
        display_->geometry.pixel_aspect_ratio = 1.0f;
        rendition_ = new_display_rendition(display_.get());
    }
    // Undoes SetUp in reverse: the rendition goes first, while its display and the system it was
    // made in still exist.
    void TearDown() override
    {
        free_net_rendition(rendition_);
        display_.reset();
        TC_Reset_System();
    }

    /* Opens (making it when needed) the segment, runs `set`, closes it. */
    template <typename F>
    static tt_segment *at(const char *path, F set)
    {
        // The segment is open while `set` runs, so whatever `set` calls lands on this segment. The
        // pointer is looked up after closing, for use in folding.
        TC_Open_Segment(path);
        set();
        TC_Close_Segment();
        return find_one_segment(path);
    }

    /* Folds a segment's list into the fixture's rendition, which takes the
     * result. */
    void fold(tt_segment *segment) { fold_list(segment ? segment->attributes : nullptr); }
    void fold_list(tt_object_header *list)
    {
        // The fold answers the rendition it was given when it could write in place or had nothing
        // to change, and otherwise a new root, which the caller then owns.
        tt_net_rendition *result = rendition_apply_attributes(rendition_, list, FOLD_WHOLE_LIST);
        // Only the fixture's hold on the old root is dropped. A test that raised the reference
        // count keeps its own copy alive.
        if (result != rendition_)
            free_net_rendition(rendition_);
        rendition_ = result;
    }
    /* The root's defaults, then each segment from the outermost. */
    void fold_path(std::initializer_list<tt_segment *> segments)
    {
        // The order matters because later folds override earlier ones: the root's defaults must go
        // in before the segments that replace them.
        fold_list(_TOLVAR->root->attributes);
        for (tt_segment *s : segments)
            fold(s);
    }

    /* Folds with a second holder on the rendition, so that any write
     * would clone: answers whether the fold answered the same root, and
     * whether the pool's free records stayed as they were. */
    struct refold_result {
        // The fold answered the rendition it was given, so no part of it had to be cloned.
        bool same_root;
        // The net count of pool records is unchanged across the fold.
        bool allocated_nothing;
    };
    // Checks that folding the list again is free of writes. It leaves rendition_ as it was, so a
    // test can go on folding afterwards.
    refold_result refold(tt_segment *segment)
    {
        // With a second holder the fold may not write in place. Any write, even of an equal value,
        // then shows as a new root.
        ++rendition_->reference_count;
        const int64_t before = records_free();
        tt_net_rendition *result = rendition_apply_attributes(rendition_, segment->attributes, FOLD_WHOLE_LIST);
        // Read before the clone, if there is one, is freed below; otherwise its records would be
        // back in the pool and the comparison would miss them.
        const int64_t after = records_free();
        --rendition_->reference_count;
        const refold_result answer{result == rendition_, before == after};
        // A different root is a clone made for this call alone, so it is released here and not
        // handed to the fixture.
        if (result != rendition_)
            free_net_rendition(result);
        return answer;
    }

    // Counts a large block as one free slot less, so both kinds of allocation lower the figure.
    // With 50 free slots and 2 large blocks it is 48; taking a slot or adding a block both give
    // 47.
    static int64_t records_free()
    {
        tt_pool_statistics s = pool_statistics(&_TOLVAR->memory_pool);
        return static_cast<int64_t>(s.free_slots) - s.large_blocks;
    }

    std::unique_ptr<tt_display> display_;
    // Owned by the fixture. Tests that clone a part must store the answer back here, since the
    // modify calls may return a new root.
    tt_net_rendition *rendition_ = nullptr;
};

// Fills one list with many kinds of attribute, since each kind has its own comparison against the
// rendition and one that writes without comparing would break the result for all.
TEST_F(AttributeFoldingTest, FoldingAListOntoItsOwnResultAnswersThatResultAndAllocatesNothing)
{
    TC_Define_Texture("wood", "source=oak");
    tt_segment *s = at("/full", [] {
        TC_Define_Line_Style("dotty", "10 dash, 6 blank");
        TC_Define_Local_Texture("grain", "source=pine");
        TC_Set_Edge_Pattern("dotty");
        TC_Set_Line_Pattern("dotty");
        TC_Set_Edge_Weight(2.0);
        TC_Set_Variable_Line_Weight("3 pixels");
        TC_Set_Variable_Marker_Size("5 pixels");
        TC_Set_Face_Pattern("##");
        TC_Set_Text_Alignment("v<");
        TC_Set_Text_Spacing(1.5);
        TC_Set_User_Index(4, 40);
        TC_Set_Conditions("bright");
        TC_Set_Visibility("faces=off, edges=on");
        TC_Set_Heuristics("hidden surfaces, backplane cull, polygon handedness=left");
        // Locks an attribute that this same list also sets. The second fold meets the lock already
        // in the rendition and must still count as no change.
        TC_Set_Rendering_Options("attribute lock=(line weight)");
        const float m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        TC_Set_Texture_Matrix(m);
    });
    fold_path({s});
    // The fold did change the rendition ...
    ASSERT_NE(rendition_->edge->style, nullptr);
    // The list says faces off and edges on; for the face mode the faces setting decides.
    EXPECT_EQ(rendition_->face->drawing_mode, FACE_DRAW_NONE);
    // ... and folding the same list again changes nothing at all.
    const refold_result again = refold(s);
    EXPECT_TRUE(again.same_root);
    EXPECT_TRUE(again.allocated_nothing);
}

TEST_F(AttributeFoldingTest, ALockAppliesTheSameListsAttributeButStopsTheChildrens)
{
    // The lock is set before the weight it names, yet the weight must apply: a lock works against
    // lists folded later, not against its own.
    tt_segment *parent = at("/p", [] {
        TC_Set_Rendering_Options("attribute lock=(edge weight)");
        TC_Set_Variable_Edge_Weight("3 pixels");
    });
    tt_segment *child = at("/p/c", [] {
        TC_Set_Variable_Edge_Weight("7 pixels");
        TC_Set_Variable_Line_Weight("5 pixels");
    });
    fold_path({parent});
    EXPECT_EQ(rendition_->edge->pixel_weight, 3);
    // The bit that "edge weight" sets in the first lock word.
    EXPECT_NE(rendition_->options->locks[0] & (1u << 15), 0u);
    fold(child);
    // The child's 7 is dropped and the parent's 3 stands. The line weight of 5 in the same list
    // passes, so the lock stops one attribute and not the whole list.
    EXPECT_EQ(rendition_->edge->pixel_weight, 3) << "the child's edge weight is locked out";
    EXPECT_EQ(rendition_->line->pixel_weight, 5) << "its line weight is not";
}

TEST_F(AttributeFoldingTest, AStyleAppliesOnlyWhileItsConditionHolds)
{
    // Holds the style's attributes only. This segment is not folded itself; its weight reaches the
    // rendition through the segments that name it.
    at("/style", [] { TC_Set_Variable_Edge_Weight("9 pixels"); });
    tt_segment *styled = at("/styled", [] { TC_KConditional_Style("/style", "bright"); });
    tt_segment *lit = at("/lit", [] { TC_Set_Conditions("bright"); });
    tt_segment *lit_styled = at("/lit/styled", [] { TC_KConditional_Style("/style", "bright"); });

    fold(styled);
    // A style whose condition fails must not even clone a part, so it costs nothing on repeated
    // updates.
    const refold_result off = refold(styled);
    EXPECT_TRUE(off.same_root);
    EXPECT_TRUE(off.allocated_nothing);
    EXPECT_EQ(rendition_->edge->pixel_weight, 0);

    // The condition is set by the parent's list and tested by the child's, so it has to be carried
    // in the rendition from one fold to the next.
    fold(lit);
    fold(lit_styled);
    EXPECT_EQ(rendition_->edge->pixel_weight, 9);
}

TEST_F(AttributeFoldingTest, LocksSetInsideAStyleEndWithTheStyleUnlessItCarriesThem)
{
    // The style's own locks stop later lists only when the style segment
    // holds an attribute lock; a style without one leaves the locks alone.
    at("/locking", [] {
        TC_Set_Rendering_Options("attribute lock=(line weight)");
        TC_Set_Variable_Line_Weight("2 pixels");
    });
    tt_segment *styled = at("/s", [] { TC_Style_Segment("/locking"); });
    // Sits below the styled segment and tries to replace the weight of 2 that came in through the
    // style.
    tt_segment *below = at("/s/b", [] { TC_Set_Variable_Line_Weight("8 pixels"); });
    fold(styled);
    EXPECT_EQ(rendition_->line->pixel_weight, 2);
    // Bit 20 is the lock that "line weight" sets. Here it arrived through the style and is still
    // set after the style's list has ended.
    EXPECT_NE(rendition_->options->locks[0] & (1u << 20), 0u);
    fold(below);
    EXPECT_EQ(rendition_->line->pixel_weight, 2);
}

TEST_F(AttributeFoldingTest, UserOptionsMergeByKeyWithTheAttributesValuesWinning)
{
    // Keys 1 and 2 come from the outer segment; the inner one replaces key 1 and adds key 3.
    tt_segment *outer = at("/u", [] {
        TC_Set_User_Index(1, 100);  // x
        TC_Set_User_Index(2, 200);  // b
    });
    tt_segment *inner = at("/u/v", [] {
        TC_Set_User_Index(3, 300);  // c
        TC_Set_User_Index(1, 111);  // a
    });
    fold(outer);
    fold(inner);
    const tt_user_options_rendition *u = rendition_->user_options;
    ASSERT_EQ(u->pair_count, 3);
    // The result is ordered by key, although the inner segment set 3 before 1. Key 2 is kept from
    // the outer list, and key 1 has gone from 100 to 111.
    const std::vector<std::pair<int32_t, intptr_t>> want{{1, 111}, {2, 200}, {3, 300}};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(u->pairs[i].key, want[static_cast<size_t>(i)].first);
        EXPECT_EQ(u->pairs[i].value, want[static_cast<size_t>(i)].second);
    }
    // The inner pairs all stand in the result: folding them again is free.
    const refold_result again = refold(inner);
    EXPECT_TRUE(again.same_root);
    EXPECT_TRUE(again.allocated_nothing);
}

TEST_F(AttributeFoldingTest, UserIndexValuesKeepAllTheirBits)
{
    // The values are object addresses of the application: none is cut.
    const intptr_t address = static_cast<intptr_t>(0x7ffd12345678LL);
    tt_segment *s = at("/addr", [&] { TC_Set_User_Index(9, address); });
    fold(s);
    ASSERT_EQ(rendition_->user_options->pair_count, 1);
    EXPECT_EQ(rendition_->user_options->pairs[0].value, address);
}

// One row of the weight table: how the weight is set, the display's scale and the pixel weight to
// expect.
struct weight_case {
    const char *text;      // set with the variable form, or null for the bare number
    // Used only when text is null; the rows with a text leave it 0.
    double bare;
    // Becomes the display's line_weight_scale.
    float pixels_per_unit;
    // The expected cached value; -1 stands where the unit is not turned into pixels by the fold.
    int32_t pixels;
};

class EdgeWeightFoldTest : public AttributeFoldingTest, public ::testing::WithParamInterface<weight_case> {};

TEST_P(EdgeWeightFoldTest, PixelWeightsFollowTheUnits)
{
    const weight_case c = GetParam();
    // The rendition was already made with a scale of 1, so the fold has to read the scale from the
    // display at the time it runs.
    display_->device.line_weight_scale = c.pixels_per_unit;
    tt_segment *s = at("/w", [&] {
        if (c.text)
            TC_Set_Variable_Edge_Weight(c.text);
        else
            TC_Set_Edge_Weight(c.bare);
    });
    fold(s);
    EXPECT_EQ(rendition_->edge->pixel_weight, c.pixels);
    // Nothing has split the cut-edge part off in this rendition, so a change to the edge weight
    // shows there too.
    EXPECT_EQ(rendition_->cut_edge->pixel_weight, c.pixels) << "the cut edges follow";
    EXPECT_EQ(rendition_->line->pixel_weight, 0) << "lines keep theirs";
}

// The two forms round differently. The "pixels" form adds a half first: 2.6 becomes 3.1 and then
// 3, 2.4 becomes 2.9 and then 2. The bare form is scaled and cut: 2.6 x 2.5 is 6.5 and gives 6,
// and 2.6 x 1 gives 2.
INSTANTIATE_TEST_SUITE_P(Units, EdgeWeightFoldTest,
                         ::testing::Values(weight_case{"2.6 pixels", 0, 1.0f, 3},  // 3.1 truncated
                                           weight_case{"2.4 pixels", 0, 1.0f, 2},
                                           weight_case{nullptr, 2.6, 2.5f, 6},      // 6.5 truncated
                                           weight_case{nullptr, 2.6, 1.0f, 2},
                                           weight_case{"2.6 sru", 0, 1.0f, -1},
                                           weight_case{"2.6 points", 0, 1.0f, -1}));

TEST_F(AttributeFoldingTest, CutEdgesThatNoLongerShareTheEdgePartTakeOnlyThePixelWeight)
{
    tt_segment *first = at("/e", [] { TC_Set_Variable_Edge_Weight("4 pixels"); });
    fold(first);
    // Give the cut-edge slot a part of its own.
    rendition_ = modify_cut_edge_rendition(rendition_);
    // A value no list here sets, so that a fold copying the whole edge part over the cut-edge part
    // would be noticed.
    rendition_->cut_edge->weight = 99.0f;
    ASSERT_NE(rendition_->cut_edge, rendition_->edge);
    tt_segment *second = at("/e/f", [] { TC_Set_Variable_Edge_Weight("6 pixels"); });
    fold(second);
    // The pixel weight of 6 is passed on even to a separate part, while the 99 beside it survives.
    EXPECT_EQ(rendition_->cut_edge->pixel_weight, 6);
    EXPECT_FLOAT_EQ(rendition_->cut_edge->weight, 99.0f);
}

TEST_F(AttributeFoldingTest, MarkerSizesCacheHalfSizesAndTheVertexPartFollows)
{
    // A bare marker size is scaled by this pixel height; the aspect ratio set below then turns the
    // half height into a half width.
    display_->geometry.pixel_size[1] = 400;
    display_->geometry.pixel_aspect_ratio = 0.5f;
    tt_segment *bare = at("/m", [] { TC_Set_Marker_Size(2.0); });
    fold(bare);
    EXPECT_FLOAT_EQ(rendition_->marker->half_height, 12.0f);  // 2 x 400 x 0.015
    // The half height times the aspect ratio: 12 x 0.5.
    EXPECT_FLOAT_EQ(rendition_->marker->half_width, 6.0f);
    // The vertex slot points at the very same part, which is how it follows the marker without a
    // write of its own.
    EXPECT_EQ(rendition_->vertex, rendition_->marker);

    tt_segment *pixels = at("/m/p", [] { TC_Set_Variable_Marker_Size("10 pixels"); });
    fold(pixels);
    // A size in pixels does not use the display height: half of 10 is 5, and the aspect ratio
    // makes the width 2.5.
    EXPECT_FLOAT_EQ(rendition_->marker->half_height, 5.0f);
    EXPECT_FLOAT_EQ(rendition_->marker->half_width, 2.5f);

    tt_segment *other = at("/m/p/o", [] { TC_Set_Variable_Marker_Size("1 sru"); });
    fold(other);
    // The fold does not work out this unit; -1 marks the cached half sizes as not known.
    EXPECT_FLOAT_EQ(rendition_->marker->half_height, -1.0f);
    EXPECT_FLOAT_EQ(rendition_->vertex->half_width, -1.0f);

    // While the display folds its ancestors marker sizes are left alone.
    tt_segment *later = at("/m/p/o/l", [] { TC_Set_Variable_Marker_Size("20 pixels"); });
    // A nonzero value marks the ancestor folding. It is set just around this one fold and put back
    // to 0 after it.
    display_->ancestor_folding = -1;
    fold(later);
    display_->ancestor_folding = 0;
    // Had the size of 20 pixels been folded, this would be 10; the -1 of the previous list shows
    // it was passed over.
    EXPECT_FLOAT_EQ(rendition_->marker->half_height, -1.0f);
}

TEST_F(AttributeFoldingTest, DefinitionsOfASegmentShadowTheirAncestors)
{
    // Defined with no segment open under the same name as the local style below, so both
    // definitions are candidates when the pattern is looked up.
    TC_Define_Line_Style("dotty", "10 dash, 6 blank");
    tt_segment *s = at("/d", [] {
        TC_Define_Line_Style("dotty", "2 dash, 2 blank");
        TC_Set_Line_Pattern("dotty");
    });
    fold_path({s});
    const tt_line_style *used = rendition_->line->style;
    ASSERT_NE(used, nullptr);
    // Built from text and length, so the comparison does not rely on a terminating null. The local
    // definition wins although the root's was folded first.
    EXPECT_EQ(std::string(used->definition.text, static_cast<size_t>(used->definition.length)), "2 dash, 2 blank");
    // The solid style came from the root's standard styles.
    ASSERT_NE(rendition_->line_styles->solid, nullptr);
    EXPECT_EQ(std::string(rendition_->line_styles->solid->name.text, 1), "-");
}

TEST_F(AttributeFoldingTest, TextureDefinitionsOfASegmentStandBeforeTheirAncestors)
{
    TC_Define_Texture("grain", "source=oak");
    tt_segment *s = at("/t", [] { TC_Define_Local_Texture("grain", "source=pine"); });
    fold_path({s});
    const tt_texture_rendition *t = rendition_->textures;
    // Both definitions stay in the list; shadowing comes from the order, with the segment's own at
    // index 0 before the root's.
    ASSERT_GE(t->entry_count, 2);
    EXPECT_EQ(std::string(t->textures[0]->source.text, static_cast<size_t>(t->textures[0]->source.length)), "pine");
}

TEST_F(AttributeFoldingTest, AKeptRenditionHoldsTheTexturesItFolded)
{
    TC_Define_Texture("veneer", "source=walnut");
    fold_list(_TOLVAR->root->attributes);
    tt_net_rendition *kept = rendition_;
    // The second reference is what keeps this root, and the textures it holds, through the release
    // of the fixture's own hold below.
    ++kept->reference_count;  // kept beyond this update, as a driver cache would

    // Redefined between two updates: the old definition leaves the list.
    TC_UnDefine_Texture("veneer");
    TC_Define_Texture("veneer", "source=maple");

    // Drops one of the two holds, so kept stays valid while the fixture starts on a new rendition.
    free_net_rendition(rendition_);
    rendition_ = new_display_rendition(display_.get());
    fold_list(_TOLVAR->root->attributes);

    ASSERT_GE(kept->textures->entry_count, 1);
    const tt_texture *old = kept->textures->textures[0];
    // The definition has left the root's list, yet its text can still be read through the kept
    // rendition, while the new one sees "maple".
    EXPECT_EQ(std::string(old->source.text, static_cast<size_t>(old->source.length)), "walnut");
    const tt_texture *fresh = rendition_->textures->textures[0];
    EXPECT_EQ(std::string(fresh->source.text, static_cast<size_t>(fresh->source.length)), "maple");
    // Gives back the extra reference taken above; the fixture releases only its own rendition.
    free_net_rendition(kept);
}

TEST_F(AttributeFoldingTest, ConditionBitsReachEveryConditionOfTheTable)
{
    // More conditions than one word holds.
    std::string names;
    // Builds "c0,c1,...,c39": 40 names, 8 more than the 32 bits of one word.
    for (int i = 0; i < 40; ++i)
        names += (i ? ",c" : "c") + std::to_string(i);
    tt_segment *s = at("/c", [&] { TC_Set_Conditions(names.c_str()); });
    fold(s);
    const tt_window_rendition *w = rendition_->window;
    ASSERT_GE(w->condition_words, 2);
    int32_t set = 0;
    // Sums over all the words, because the test does not rely on which bit a name was given. A
    // fold that stopped after the first word could count 32 at most.
    for (int32_t word = 0; word < w->condition_words; ++word)
        set += __builtin_popcount(w->conditions[word]);
    EXPECT_EQ(set, 40);
    const refold_result again = refold(s);
    EXPECT_TRUE(again.same_root);
}

TEST(ConditionWordsTest, ATableThatIsNoMultipleOf32GetsAWordForItsLastConditions)
{
    struct row {
        int32_t conditions, words;
    };
    // The count is divided by 32 and rounded up, with at least one word: 32 conditions still fit
    // in 1, 33 need 2, 65 need 3, and an empty table gets 1.
    for (const row r : {row{0, 1}, row{1, 1}, row{32, 1}, row{33, 2}, row{64, 2}, row{65, 3}})
        EXPECT_EQ(condition_words_for(r.conditions), r.words) << r.conditions;
}

TEST_F(AttributeFoldingTest, FacePatternAndVisibilitySetTheFaceDrawingMode)
{
    tt_segment *a = at("/v", [] { TC_Set_Visibility("faces=on, edges=off"); });
    fold(a);
    EXPECT_EQ(rendition_->face->drawing_mode, FACE_DRAW_FACES);
    // Edges limited to perimeters still count as edges. The list says nothing of faces, so those
    // stay on from the parent and the mode becomes both.
    tt_segment *b = at("/v/w", [] { TC_Set_Visibility("edges=(perimeters only)"); });
    fold(b);
    EXPECT_EQ(rendition_->face->drawing_mode, FACE_DRAW_FACES_AND_EDGES);
    tt_segment *c = at("/v/w/x", [] {
        TC_Set_Visibility("faces=off");
        TC_Set_Face_Pattern("##");
    });
    fold(c);
    // Faces off outranks the pattern in the same list. The pattern is stored all the same, ready
    // for a later list that turns faces on.
    EXPECT_EQ(rendition_->face->drawing_mode, FACE_DRAW_NONE);
    EXPECT_NE(rendition_->face->pattern, 0);
    // The face part carries its own copy of the visibility word, which must be kept equal to the
    // one in the options part.
    EXPECT_EQ(rendition_->face->visibility, rendition_->options->visibility);
}

TEST_F(AttributeFoldingTest, OnABlackAndWhiteDisplayEdgeVisibilityChoosesTheFaceColours)
{
    display_->options.force_black_and_white = -1;
    // Index 0 holds the dark colour and index 1 the light one; the expectations below are these
    // two values in turn.
    display_->black_and_white[0] = 0xff000000u;  // black
    display_->black_and_white[1] = 0xffffffffu;  // white
    tt_segment *on = at("/bw", [] { TC_Set_Visibility("faces=on, edges=on"); });
    fold(on);
    // With edges visible the faces take the light colour and the contrast is dark. Turning edges
    // off swaps the two.
    EXPECT_EQ(rendition_->face->front_color, 0xffffffffu);
    EXPECT_EQ(rendition_->face->contrast_color, 0xff000000u);
    tt_segment *off = at("/bw/off", [] { TC_Set_Visibility("edges=off"); });
    fold(off);
    EXPECT_EQ(rendition_->face->front_color, 0xff000000u);
    EXPECT_EQ(rendition_->face->contrast_color, 0xffffffffu);
}

TEST_F(AttributeFoldingTest, VisibilityLocksKeepTheLockedKinds)
{
    tt_segment *a = at("/vl", [] {
        TC_Set_Visibility("lines=on, markers=on");
        // Set after the visibility in the same list, and narrowed to one kind: only the lines bit
        // is locked, not the visibility as a whole.
        TC_Set_Rendering_Options("attribute lock=(visibility=(lines))");
    });
    tt_segment *b = at("/vl/b", [] { TC_Set_Visibility("lines=off, markers=off"); });
    fold(a);
    fold(b);
    // The child turns both kinds off. Bit 0x4, lines, is kept by the lock, while bit 0x8, markers,
    // is cleared.
    EXPECT_NE(rendition_->options->visibility & 0x4u, 0u) << "lines are locked on";
    EXPECT_EQ(rendition_->options->visibility & 0x8u, 0u) << "markers are not locked";
}

// One event kind with one selectability text, and the faces bit expected in each of the two words.
struct selection_case {
    int32_t event;
    const char *text;     // the segment's selectability
    uint32_t word_1;      // expected for faces (0x1)
    uint32_t word_2;
};

class SelectabilityFoldTest : public AttributeFoldingTest, public ::testing::WithParamInterface<selection_case> {};

TEST_P(SelectabilityFoldTest, WordsFollowTheEventKind)
{
    const selection_case c = GetParam();
    // Selectability is folded only while a selection is in progress; the test outside a selection
    // below covers the other case.
    display_->selection_in_progress = -1;
    display_->selection_event = c.event;
    // Word 2 starts out disagreeing with word 1: faces in word 2 only.
    rendition_ = modify_options_rendition(rendition_);
    // Makes both directions visible: a row expecting 1 has to set the bit in word 1, and a row
    // expecting 0 has to clear it in word 2.
    rendition_->options->selectability[1] = 0x1;
    tt_segment *s = at("/sel", [&] { TC_Set_Selectability(c.text); });
    fold(s);
    EXPECT_EQ(rendition_->options->selectability[0] & 0x1u, c.word_1);
    EXPECT_EQ(rendition_->options->selectability[1] & 0x1u, c.word_2);
}

// The text must name the kind of the current event to make faces selectable: "^" goes with 1, "v"
// with 2, "O" with 4 and "*" with 8. Naming another kind, such as "v" under event 1, clears the
// bit just as "off" does.
INSTANTIATE_TEST_SUITE_P(Events, SelectabilityFoldTest,
                         ::testing::Values(selection_case{1, "faces=^", 1, 1}, selection_case{1, "faces=v", 0, 0},
                                           selection_case{2, "faces=v", 1, 1}, selection_case{2, "faces=^", 0, 0},
                                           selection_case{8, "faces=*", 1, 1}, selection_case{4, "faces=O", 1, 1},
                                           selection_case{4, "faces=off", 0, 0}));

TEST_F(AttributeFoldingTest, SelectabilityOutsideASelectionChangesNothing)
{
    tt_segment *s = at("/nosel", [] { TC_Set_Selectability("faces=^"); });
    const refold_result r = refold(s);
    EXPECT_TRUE(r.same_root);
}

TEST_F(AttributeFoldingTest, HeuristicsSetTheCullingAndHiddenSurfaceFlags)
{
    // The options part is made this rendition's own before the test writes into it directly.
    rendition_ = modify_options_rendition(rendition_);
    rendition_->options->hsr_algorithm = 0x1;  // hardware z buffer
    tt_segment *s = at("/h", [] { TC_Set_Heuristics("hidden surfaces, backplane cull, polygon handedness=right"); });
    fold(s);
    EXPECT_NE(rendition_->transform->flags & TRANSFORM_CULL_BACK_FACES, 0u);
    // Of the three bits under the mask, 0x40 and 0x8 must be set and 0x400 clear, so the mask also
    // checks a bit that should stay off.
    EXPECT_EQ(rendition_->flags->words[1] & 0x448u, 0x48u);
    tt_segment *t = at("/h/off", [] { TC_Set_Heuristics("no hidden surfaces, no backplane cull"); });
    fold(t);
    EXPECT_EQ(rendition_->transform->flags & TRANSFORM_CULL_BACK_FACES, 0u);
    // Turning both heuristics off has to clear the bits the parent's list set, not merely refrain
    // from setting them.
    EXPECT_EQ(rendition_->flags->words[1] & 0x448u, 0u);
}

TEST_F(AttributeFoldingTest, OrderedDrawingAndQuickMovesSetTheirFlagsWhereTheDisplayCan)
{
    tt_segment *s = at("/q", [] { TC_Set_Heuristics("ordered drawing, incremental updates, quick moves=spriting"); });
    fold(s);
    // The prioritized-ordering pass is requested; the walk runs it.
    EXPECT_EQ(rendition_->flags->words[1] & 0x100000u, 0x100000u);
    EXPECT_EQ(rendition_->flags->words[0] & 0x100000u, 0u);
    EXPECT_EQ(rendition_->transform->ordered_drawing, ORDERED_DRAWING_FIRST);
    EXPECT_EQ(rendition_->flags->words[1] & 0x2u, 0u) << "this display does no quick moves";

    // Starts over with an empty rendition, so that the quick-move flag can only come from the next
    // fold.
    free_net_rendition(rendition_);
    rendition_ = new_display_rendition(display_.get());
    // One method on the device is enough for the same list to set the flag it was refused before.
    display_->device.quick_move_methods[0] = 1;
    fold(s);
    EXPECT_EQ(rendition_->flags->words[1] & 0x2u, 0x2u);
    const refold_result again = refold(s);
    EXPECT_TRUE(again.same_root);
}

TEST_F(AttributeFoldingTest, ATextPathTurnsTextThatFollowsItsPath)
{
    // The follow flag is on the parent, so when the child's path is folded the flag is read from
    // the rendition and not from the child's list.
    tt_segment *follow = at("/tp", [] { TC_Set_Text_Font("rotation=follow path"); });
    tt_segment *up = at("/tp/up", [] { TC_Set_Text_Path(0.0, 1.0, 0.0); });
    fold(follow);
    ASSERT_NE(rendition_->text->rotation_follows_path, 0);
    rendition_ = modify_text_rendition(rendition_);
    // The value only has to be nonzero: turning the text must drop the cached font data, which the
    // check for 0 below observes.
    rendition_->text->cached_font_data = 7;  // a font chosen for the old path
    fold(up);
    EXPECT_FLOAT_EQ(rendition_->text->path[1], 1.0f);
    // The path (0, 1) points straight up, an angle of 90 degrees. The tolerance allows for the
    // angle being computed in floating point.
    EXPECT_NEAR(rendition_->text->rotation, 90.0f, 1e-4f);
    EXPECT_EQ(rendition_->text->cached_font_data, 0);
    const refold_result again = refold(up);
    EXPECT_TRUE(again.same_root);

    // Without the follow flag the rotation stays.
    free_net_rendition(rendition_);
    // A new rendition without the follow flag: the same list now changes the path but leaves the
    // rotation at 0.
    rendition_ = new_display_rendition(display_.get());
    fold(up);
    EXPECT_FLOAT_EQ(rendition_->text->path[1], 1.0f);
    EXPECT_FLOAT_EQ(rendition_->text->rotation, 0.0f);
}

/* ---- callbacks, through the callback reader ---- */

void dc_line_routine() {}

std::vector<std::pair<int32_t, std::string>> g_bindings;

/* A stand-in for the callback reader, reading the test's bindings rather
 * than a record: the fold must also cope with views no callback record
 * holds (a point beyond the last code, a name nothing defines). The record
 * it is handed is a bare header the test makes and frees itself, never
 * through the type's release routine. */
void read_stand_in_callback_view(const tt_object_header *, tt_attribute_view *view)
{
    // Asks the view for room for as many bindings as the test has set; the loop below then fills
    // each of them.
    tt_callback_binding_view *b = callback_view_bindings(view, static_cast<int32_t>(g_bindings.size()));
    for (size_t i = 0; i < g_bindings.size(); ++i) {
        b[i].point = g_bindings[i].first;
        b[i].name = g_bindings[i].second.c_str();
        b[i].length = static_cast<int32_t>(g_bindings[i].second.size());
    }
}

TEST_F(AttributeFoldingTest, CallbacksFillTheirSlotsAndGroupBits)
{
    TC_Define_Callback_Name("liner", dc_line_routine);
    tt_segment *s = at("/cb", [] { TC_Set_User_Value(1); });  // any segment to own the record
    auto *record = static_cast<tt_object_header *>(pool_alloc_zeroed(sizeof(tt_object_header)));
    record->type = TYPE_CALLBACK;
    // The owner is how the fold knows which segment a routine belongs to; it comes back as
    // owners[7] below.
    record->owner = &s->header;
    record->reference_count = 1;
    // One binding that must take effect, at point 7, and three that must not: a selection point, a
    // point beyond the last code and a name without a definition.
    g_bindings = {{7, "liner"}, {33, "liner"}, {99, "liner"}, {30, "nobody"}};
    // The reader table is shared beyond this test, so the former reader is kept and put back at
    // the end.
    tt_attribute_reader saved = set_attribute_reader(TYPE_CALLBACK, read_stand_in_callback_view);

    tt_net_rendition *r = rendition_apply_attributes(rendition_, record, FOLD_FIRST_ONLY);
    // The rendition has a single holder here, so the fold writes in place and the root stays the
    // same.
    ASSERT_EQ(r, rendition_);
    EXPECT_EQ(r->callbacks->routines[7], reinterpret_cast<void (*)()>(dc_line_routine));
    EXPECT_EQ(r->callbacks->owners[7], s);
    EXPECT_EQ(r->callbacks->routines[33], nullptr) << "selection points stay in the attribute";
    EXPECT_EQ(r->callbacks->routines[30], nullptr) << "an undefined name binds nothing";
    EXPECT_EQ(r->flags->words[1] & 0x1000u, 0x1000u);

    // refold() takes a segment's list, and this record is on none, so its steps are repeated for
    // the bare record. Only the root is compared here.
    const refold_result again = [&] {
        ++rendition_->reference_count;
        tt_net_rendition *x = rendition_apply_attributes(rendition_, record, FOLD_FIRST_ONLY);
        --rendition_->reference_count;
        const bool same = x == rendition_;
        if (!same)
            free_net_rendition(x);
        return refold_result{same, true};
    }();
    EXPECT_TRUE(again.same_root);

    set_attribute_reader(TYPE_CALLBACK, saved);
    // Returned straight to the pool with the size it was allocated with, after the real reader is
    // back in place.
    pool_free(sizeof(tt_object_header), record);
}

TEST_F(AttributeFoldingTest, TheUpdateEngineInstallsTheFoldForTheAncestorFolding)
{
    tt_segment *s = at("/anc", [] { TC_Set_Variable_Line_Weight("4 pixels"); });
    // The fixture installs no fold itself, so a weight of 4 shows that the update engine's own
    // set-up connected the ancestor folding to it.
    rendition_ = fold_ancestor_attributes(rendition_, s);
    EXPECT_EQ(rendition_->line->pixel_weight, 4);
}

TEST_F(AttributeFoldingTest, AnObjectThatIsNoAttributeEndsTheFold)
{
    tt_segment *s = at("/end", [] { TC_Set_Variable_Line_Weight("4 pixels"); });
    tt_object_header stop{};
    stop.type = TYPE_SEGMENT;
    tt_object_header *weight = s->attributes;
    // Setting the weight may have put other records on the list, so the line weight is looked up
    // by type.
    while (weight && weight->type != TYPE_LINE_WEIGHT)
        weight = weight->next;
    ASSERT_NE(weight, nullptr);
    // A list that meets a non-attribute first folds nothing after it.
    stop.next = weight;
    fold_list(&stop);
    // The weight of 4 right behind the header is not reached, so the value stays at that of a new
    // rendition.
    EXPECT_EQ(rendition_->line->pixel_weight, 0);
}

/* ---- glyphs ---- */

std::string glyph_name(const tt_glyph *glyph)
{
    // Uses the stored length and does not count on a terminating null. A null glyph gives a
    // readable word, so a failed comparison prints something useful.
    return glyph ? std::string(glyph->name.text, static_cast<size_t>(glyph->name.length)) : std::string("(none)");
}

TEST_F(AttributeFoldingTest, AMarkerSymbolNamingADefinedGlyphReachesTheMarkerAndVertexParts)
{
    const signed char star[] = {10, 0, 0, 2, 3, 4, -6, 8, 0};
    tt_segment *s = at("/star", [&] {
        TC_Define_Glyph("Star", sizeof star, reinterpret_cast<const char *>(star));
        // The blanks and the capitals differ from the definition on purpose: " STAR " has to find
        // the glyph defined as "Star", which is stored as "star".
        TC_Set_Marker_Symbol(" STAR ");
    });
    fold_path({s});
    tt_glyph *glyph = rendition_->marker->glyph;
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph_name(glyph), "star");
    EXPECT_EQ(rendition_->vertex->glyph, glyph);
    // The segment's definition stands first in the glyph part, before the
    // root's built-in ones.
    EXPECT_EQ(rendition_->glyphs->glyphs[0], glyph);
    // The root's built-in glyphs are still in the part; the segment's one is added in front of
    // them and replaces none.
    EXPECT_EQ(rendition_->glyphs->entry_count, builtin_glyph_count + 1);
    // Held by the attribute record, the glyph part, the marker part and
    // the vertex part when it is a part of its own.
    const int32_t holders = rendition_->vertex == rendition_->marker ? 3 : 4;
    EXPECT_EQ(glyph->reference_count.load(), holders);
    free_net_rendition(rendition_);
    rendition_ = new_display_rendition(display_.get());
    // With the rendition gone, the holds of its parts are gone too, and the one left is the
    // attribute record's.
    EXPECT_EQ(glyph->reference_count.load(), 1);
}

TEST_F(AttributeFoldingTest, TheVertexPartTakesTheGlyphOnItsOwnWhenItNoLongerSharesTheMarkerPart)
{
    const signed char dot[] = {10, 0, 0, 1, 0, 0, 0};
    tt_segment *s = at("/own", [&] {
        TC_Define_Glyph("dot", sizeof dot, reinterpret_cast<const char *>(dot));
        TC_Set_Marker_Symbol("dot");
    });
    fold_list(_TOLVAR->root->attributes);
    // Splits the vertex part from the marker part after the root's defaults are in, so the glyph
    // can no longer reach it by sharing.
    rendition_ = modify_vertex_rendition(rendition_);
    ASSERT_NE(rendition_->vertex, rendition_->marker);
    fold(s);
    EXPECT_EQ(glyph_name(rendition_->marker->glyph), "dot");
    // The same glyph object in both parts, not two glyphs of one name: the fold has to store it in
    // each.
    EXPECT_EQ(rendition_->vertex->glyph, rendition_->marker->glyph);
}

TEST_F(AttributeFoldingTest, AMarkerSymbolNamingNoGlyphChangesNothing)
{
    fold_list(_TOLVAR->root->attributes);
    // The symbol already in force. It has to be still there, by pointer, after the unknown name
    // has been folded.
    const tt_glyph *root_glyph = rendition_->marker->glyph;
    ASSERT_NE(root_glyph, nullptr);
    EXPECT_EQ(glyph_name(root_glyph), "o");  // the root's symbol "O"
    tt_segment *s = at("/none", [] { TC_Set_Marker_Symbol("no such glyph"); });
    // A name that finds nothing must be dropped before any part is cloned, which the extra holder
    // in refold() would show.
    const refold_result r = refold(s);
    EXPECT_TRUE(r.same_root);
    EXPECT_TRUE(r.allocated_nothing);
    fold(s);
    EXPECT_EQ(rendition_->marker->glyph, root_glyph);
    EXPECT_EQ(rendition_->vertex->glyph, root_glyph);
}

TEST_F(AttributeFoldingTest, GlyphDefinitionsOfASegmentShadowTheirAncestors)
{
    const signed char own_o[] = {50, 0, 0, 1, 10, 0, 0};
    tt_segment *s = at("/shadow", [&] {
        // Takes a name the root's built-in glyphs already use, so finding the right one depends on
        // the segment's definition standing first.
        TC_Define_Glyph("o", sizeof own_o, reinterpret_cast<const char *>(own_o));
        TC_Set_Marker_Symbol("o");
    });
    fold_path({s});
    const tt_glyph *glyph = rendition_->marker->glyph;
    ASSERT_NE(glyph, nullptr);
    ASSERT_EQ(glyph->program_length, sizeof own_o);
    // The program is kept byte for byte as it was passed, which also tells this glyph from the
    // built-in "o".
    EXPECT_EQ(std::memcmp(glyph->program, own_o, sizeof own_o), 0);
    EXPECT_FLOAT_EQ(glyph->radius, 0.2f);  // 10 / 50
    // Folding the same list again finds its entries first and adds none.
    const int32_t count = rendition_->glyphs->entry_count;
    // Only the segment's list is folded again, not the root's. Adding its glyph a second time
    // would raise the count and lengthen the list with each fold.
    fold(s);
    EXPECT_EQ(rendition_->glyphs->entry_count, count);
}

} // namespace
