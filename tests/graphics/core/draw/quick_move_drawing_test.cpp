// Quick-move drawing: the draw list drawn after the tree, the undraw list
// the XOR method keeps for the next update, and the erase that frees it.

#include "draw/quick_move_drawing.h"

#include <functional>
#include <vector>

#include "../update/depth_sort_fixture.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "draw/default_update.h"
#include "draw/hidden_surface_passes.h"
#include "update/driver_actions.h"

namespace {

// Gives the tests a real chain of three lines from one segment and snapshots what each
// draw_segment call receives. Entries are appended by hand to the display's draw list, so no tree
// update is needed.
class QuickMoveTest : public DepthSortTest {
protected:
    void SetUp() override
    {
        DepthSortTest::SetUp();
        TC_Open_Segment("/drv/mover");
        TC_Insert_Line(0, 0, 0, 1, 0, 0);
        TC_Insert_Line(0, 1, 0, 1, 1, 0);
        TC_Insert_Line(0, 2, 0, 1, 2, 0);
        TC_Close_Segment();
        tt_segment *mover = find_one_segment("/drv/mover");
        ASSERT_NE(mover, nullptr);
        // The items are kept in the order of the segment's own list, which is the order the tests
        // compare against, whatever order the lines were inserted in.
        for (tt_object_header *item = mover->geometry; item; item = item->next)
            chain_.push_back(item);
        ASSERT_EQ(chain_.size(), 3u);
        rec_->intercept(&tt_driver_actions::draw_segment,
                        std::function<void(tt_net_rendition *, tt_object_header *)>(
                            [this](tt_net_rendition *r, tt_object_header *first) {
                                // The chain is copied at the moment of the call. Erasing cuts the
                                // links for a while and restores them, so walking the items later
                                // would show a different chain.
                                std::vector<tt_object_header *> drawn;
                                for (tt_object_header *item = first; item; item = item->next)
                                    drawn.push_back(item);
                                segments_drawn_.push_back(drawn);
                                renditions_drawn_.push_back(r);
                                // Empty unless a test sets it; the hook lets a test look at or
                                // change the display while a draw is still under way.
                                if (during_draw_)
                                    during_draw_(r);
                            }));
        // Drops whatever was recorded during the setup, so a test starts with an empty record.
        rec_->clear();
    }
    void TearDown() override
    {
        // List entries hold references to the rendition and the items, so both lists are emptied
        // before the base fixture takes its objects down.
        free_quick_move_list(display_, &display_->quick_moves.draw);
        free_quick_move_list(display_, &display_->quick_moves.undraw);
        DepthSortTest::TearDown();
    }

    // The pointers still belong to the display's list and are valid only until that list is freed.
    std::vector<tt_deferred_item *> undraw_entries() const
    {
        std::vector<tt_deferred_item *> out;
        for (tt_deferred_item *e = display_->quick_moves.undraw; e; e = e->next)
            out.push_back(e);
        return out;
    }
    std::vector<int32_t> item_counts() const
    {
        std::vector<int32_t> out;
        for (tt_object_header *item : chain_)
            out.push_back(item->reference_count);
        return out;
    }

    std::vector<tt_object_header *> chain_;
    // One inner list per draw_segment call, holding the items reachable from the first one at that
    // time.
    std::vector<std::vector<tt_object_header *>> segments_drawn_;
    std::vector<tt_net_rendition *> renditions_drawn_;
    std::function<void(tt_net_rendition *)> during_draw_;
};

TEST_F(QuickMoveTest, OnlyTheXorMethodKeepsAnUndrawListAndEveryMethodFreesTheDrawList)
{
    struct method_case {
        int32_t method;
        size_t undraw_entries;
    };
    // Three undraw entries for XOR because the chain has three items, although only one draw entry
    // is appended.
    const method_case cases[] = {{QUICK_MOVES_METHOD_XOR, 3}, {QUICK_MOVES_METHOD_OVERLAY, 0},
                                 {QUICK_MOVES_METHOD_SPRITING, 0}};
    for (const method_case &c : cases) {
        SCOPED_TRACE(c.method);
        segments_drawn_.clear();
        display_->quick_moves.method = c.method;
        // The counts are taken again in each pass. They match the earlier ones only because the
        // end of the loop frees the undraw list and gives its references back.
        const uint32_t rendition_count = rendition_->reference_count;
        const std::vector<int32_t> counts = item_counts();
        display_->change_word = 0x1;

        // The entry names only the first item; the other two are reached through their next links.
        append_quick_move_entry(display_, rendition_, chain_[0]);
        EXPECT_EQ(rendition_->reference_count, rendition_count + 1);
        default_draw_quick_moves(rendition_);

        // The whole chain went to draw_segment once, from its first item.
        ASSERT_EQ(segments_drawn_.size(), 1u);
        EXPECT_EQ(segments_drawn_[0], chain_);
        // The bits are added to the word and stay after the call: 0x1 becomes 0x4119B, with the
        // caller's own bit kept.
        EXPECT_EQ(display_->change_word, 0x1 | 0x4119A);
        EXPECT_EQ(display_->quick_moves.draw, nullptr);
        // The tail must point back at the head of the emptied list, since the next pass appends
        // through it.
        EXPECT_EQ(display_->quick_moves.draw_tail, &display_->quick_moves.draw);

        // Each undraw entry holds one item of the chain, in chain order,
        // with the draw entry's rendition: three references more in all.
        const std::vector<tt_deferred_item *> undraw = undraw_entries();
        ASSERT_EQ(undraw.size(), c.undraw_entries);
        for (size_t k = 0; k < undraw.size(); ++k) {
            EXPECT_EQ(undraw[k]->payload, chain_[k]);
            EXPECT_EQ(undraw[k]->rendition, rendition_);
        }
        // The draw entry has returned its own reference by now, so what remains is one for each
        // undraw entry: three for XOR and none for the others.
        EXPECT_EQ(rendition_->reference_count, rendition_count + c.undraw_entries);
        std::vector<int32_t> expected = counts;
        for (int32_t &n : expected)
            n += c.undraw_entries ? 1 : 0;
        EXPECT_EQ(item_counts(), expected);

        free_quick_move_list(display_, &display_->quick_moves.undraw);
        EXPECT_EQ(rendition_->reference_count, rendition_count);
        EXPECT_EQ(item_counts(), counts);
    }
}

TEST_F(QuickMoveTest, AnEntryWithoutAChainDrawsNothingAndLeavesNoUndrawEntry)
{
    display_->quick_moves.method = QUICK_MOVES_METHOD_XOR;
    // The empty entry comes first, so the test also shows that the walk goes on to the entry after
    // it.
    append_quick_move_entry(display_, rendition_, nullptr);
    // The last item has no successor, so this entry stands for a chain of one and should leave a
    // single undraw entry.
    append_quick_move_entry(display_, rendition_, chain_[2]);
    default_draw_quick_moves(rendition_);
    ASSERT_EQ(segments_drawn_.size(), 1u);
    EXPECT_EQ(segments_drawn_[0], std::vector<tt_object_header *>{chain_[2]});
    const std::vector<tt_deferred_item *> undraw = undraw_entries();
    ASSERT_EQ(undraw.size(), 1u);
    EXPECT_EQ(undraw[0]->payload, chain_[2]);
}

TEST_F(QuickMoveTest, WithNothingToDrawTheChangeWordStaysAsItWas)
{
    display_->quick_moves.method = QUICK_MOVES_METHOD_XOR;
    // This value lacks some of the bits that drawing adds. Had they been set for an empty list,
    // the word would read 0x4119F instead.
    display_->change_word = 0x1195;
    default_draw_quick_moves(rendition_);
    EXPECT_EQ(display_->change_word, 0x1195);
    EXPECT_TRUE(segments_drawn_.empty());
    EXPECT_EQ(display_->quick_moves.undraw, nullptr);
}

TEST_F(QuickMoveTest, TransparentItemsCapturedWhileDrawingAreDrawnBeforeTheCallEnds)
{
    display_->quick_moves.method = QUICK_MOVES_METHOD_XOR;
    std::vector<float> polygons;
    rec_->intercept(&tt_driver_actions::draw_dc_polygon,
                    std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *)>(
                        [&](tt_net_rendition *, int32_t, const tt_dc_point *p) { polygons.push_back(p[0].x); }));
    during_draw_ = [&](tt_net_rendition *r) {
        // The first x of 7 serves as a mark by which the polygon is recognised when it reaches the
        // driver.
        const tt_dc_point pts[3] = {{7, 0, 1}, {8, 0, 1}, {7, 1, 1}};
        capture_dc_polygon(r, 3, pts);
        EXPECT_TRUE(polygons.empty());  // captured, not drawn yet
    };
    append_quick_move_entry(display_, rendition_, chain_[0]);
    default_draw_quick_moves(rendition_);
    // Checked right after the call, with no update in between: the captured polygon came out once,
    // and the capture list and its count are back to empty.
    EXPECT_EQ(polygons, std::vector<float>{7});
    EXPECT_EQ(display_->capture_list, nullptr);
    EXPECT_EQ(display_->capture_count, 0);
}

TEST_F(QuickMoveTest, TheNextUpdateErasesEachItemAloneAndFreesTheUndrawList)
{
    display_->quick_moves.method = QUICK_MOVES_METHOD_XOR;
    const std::vector<int32_t> counts = item_counts();
    const uint32_t rendition_count = rendition_->reference_count;
    append_quick_move_entry(display_, rendition_, chain_[0]);
    default_draw_quick_moves(rendition_);
    // Forgets the call that drew the whole chain, so the three calls counted below come from
    // erasing alone.
    segments_drawn_.clear();

    // Drawing has left its bits in the word, so it is set back to 0x1; otherwise the checks could
    // not tell whether erasing adds them and takes them away again.
    display_->change_word = 0x1;
    int32_t change_while_erasing = 0;
    during_draw_ = [&](tt_net_rendition *r) { change_while_erasing = r->display->change_word; };
    default_undraw_quick_moves(rendition_);
    ASSERT_EQ(segments_drawn_.size(), 3u);
    // Each recorded chain has one item although the items are linked in their segment, so the next
    // link must be null while an item is being erased. Leaving it would erase later items more
    // than once, and under XOR a second pass brings them back.
    for (size_t k = 0; k < 3; ++k)
        EXPECT_EQ(segments_drawn_[k], std::vector<tt_object_header *>{chain_[k]}) << k;
    // The items are linked again as the segment holds them.
    EXPECT_EQ(chain_[0]->next, chain_[1]);
    EXPECT_EQ(chain_[1]->next, chain_[2]);
    EXPECT_EQ(change_while_erasing, 0x1 | 0x4119A);
    // Unlike drawing, erasing puts the change word back to what it was before the call.
    EXPECT_EQ(display_->change_word, 0x1);
    EXPECT_EQ(display_->quick_moves.undraw, nullptr);
    // With the entries gone, the references taken for the undraw list are returned, both on the
    // items and on the rendition.
    EXPECT_EQ(item_counts(), counts);
    EXPECT_EQ(rendition_->reference_count, rendition_count);

    // An empty undraw list does nothing.
    segments_drawn_.clear();
    default_undraw_quick_moves(rendition_);
    EXPECT_TRUE(segments_drawn_.empty());
    EXPECT_EQ(display_->change_word, 0x1);
}

TEST_F(QuickMoveTest, TheStandardTableCarriesTheQuickMoveActions)
{
    // A driver set up fresh is used because the test reads the table as it was first filled,
    // before anything is drawn or replaced on it.
    recording_driver device(nullptr, recording_slots::device);
    tt_driver *driver = device.set_on("/second");
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->display->own_actions.draw_quick_moves, &default_draw_quick_moves);
    EXPECT_EQ(driver->display->own_actions.undraw_quick_moves, &default_undraw_quick_moves);
}

} // namespace
