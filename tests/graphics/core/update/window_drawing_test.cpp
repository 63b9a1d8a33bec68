// Windows, deferred items and quick moves drawn after the root: bank
// exchange, window preparation and clearing, changed-subtree redraw, the
// deferred item list, the deferred-window passes and the sprite lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "attributes/attribute_words.h"
#include "database/change_words.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "update/draw_flags.h"
#include "draw/segment_walk.h"
#include "geometry/draw_sets.h"
#include "database/geometry_words.h"
#include "geometry/image.h"
#include "geometry/shell.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/cache_release.h"
#include "update/deferred_items.h"
#include "update/deferred_windows.h"
#include "update/depth_sort_capture.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"
#include "update/ordered_drawing.h"
#include "update/quick_moves.h"
#include "update/window_drawing.h"
#include "update/window_redraw.h"

namespace {

/* What the test driver's actions saw. */
struct recorder {
    // One log shared by the tree, segment, picture, window and primitive actions, so a test can
    // check the order between different kinds of call. The frame action does not write here; it
    // leaves its trace in frame_measure.
    std::vector<std::string> calls;
    std::vector<tt_segment *> trees;           // draw_segment_tree, in order
    std::vector<int32_t> tree_update_flags;    // the display's update flags during each
    std::vector<int32_t> init_depth_only;      // the depth-only word of each init_picture
    std::vector<tt_pixel_rectangle> windows;   // draw_window areas
    std::vector<int32_t> frame_measure;        // draw_window_frame measure flags
    // Margin that rec_frame reports on all four sides; at 0 a framed window keeps its full size.
    int32_t frame_width = 0;
    // Optional hook run from inside rec_tree. It lets a test queue work or raise an interruption
    // in the middle of a window's drawing.
    void (*during_tree)(tt_net_rendition *, tt_segment *) = nullptr;
};
// Driver actions are plain function pointers without a user argument, so they reach the recorder
// of the running test through this global. SetUp points it at the fixture's recorder and TearDown
// clears it last, after everything that could still call an action has been released.
recorder *g_rec = nullptr;

// The flags are noted before the hook runs, so a hook that changes the display's change word does
// not alter what is recorded for the current call.
void rec_tree(tt_net_rendition *r, tt_segment *s)
{
    g_rec->calls.push_back("tree");
    g_rec->trees.push_back(s);
    g_rec->tree_update_flags.push_back(r->display->change_word);
    if (g_rec->during_tree)
        g_rec->during_tree(r, s);
}
void rec_segment(tt_net_rendition *, tt_object_header *) { g_rec->calls.push_back("segment"); }
void rec_init(tt_net_rendition *r)
{
    g_rec->calls.push_back("init");
    g_rec->init_depth_only.push_back(r->options->depth_only);
}
void rec_window(tt_net_rendition *, const tt_pixel_rectangle *area)
{
    g_rec->calls.push_back("window");
    g_rec->windows.push_back(*area);
}
void rec_frame(tt_net_rendition *, const tt_pixel_rectangle *, int32_t *margins, int32_t measure)
{
    g_rec->frame_measure.push_back(measure);
    for (int i = 0; i < 4; ++i)
        margins[i] = g_rec->frame_width;
}
void rec_polyline(tt_net_rendition *, tt_object_header *) { g_rec->calls.push_back("polyline"); }
void rec_polymarker(tt_net_rendition *, tt_polymarker *) { g_rec->calls.push_back("polymarker"); }
void rec_tristrip(tt_net_rendition *, tt_tristrip *) { g_rec->calls.push_back("tristrip"); }

// Passed to fill_default_actions, which builds the whole table. Slots not set here keep the
// standard action, which is why tests can compare flush_deferred_items and draw_3d_image with the
// defaults.
tt_driver_actions *window_test_actions(tt_driver_actions *a)
{
    a->draw_segment_tree = rec_tree;
    a->draw_segment = rec_segment;
    a->init_picture = rec_init;
    a->draw_window = rec_window;
    a->draw_window_frame = rec_frame;
    a->draw_3d_polyline = rec_polyline;
    a->draw_3d_polymarker = rec_polymarker;
    a->draw_3d_tristrip = rec_tristrip;
    return a;
}

// Gives each test a zeroed display with its own action table, a root rendition for a window of 100
// by 50 pixels and a fresh recorder. Tests change slots in own_actions directly, and the change
// takes effect at once because the display's actions pointer refers to that same table.
class WindowDrawingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Window_Test");
        g_rec = &rec_;
        display_ = static_cast<tt_display *>(pool_alloc_zeroed(sizeof(tt_display)));
        fill_default_actions(&display_->own_actions, window_test_actions);
        display_->actions = &display_->own_actions;
        // The tail holds the address of the link to fill next, which for an empty queue is its own
        // head. The zeroed block leaves it null, so this must be done before anything is queued.
        for (tt_display_queue &q : display_->queues)
            q.tail = &q.head;
        root_ = new_display_rendition(display_);
        set_window(root_, {0, 99, 0, 49});
        // Every kind of item starts out visible; a test that needs something hidden clears or
        // replaces the bits.
        root_->options->visibility = 0xFFFFFFFF;
    }
    // Releases from the outside in: queued records and drawing lists first, since they hold
    // references to renditions, then the root, then the display block that contains the queues and
    // the action table.
    void TearDown() override
    {
        for (tt_display_queue &q : display_->queues)
            for (auto *r = static_cast<tt_deferred_record *>(q.head), *next = r; r; r = next) {
                // The link is read before the record is freed, because it lies inside the record.
                next = r->next;
                free_deferred_record(r);
            }
        free_window_drawing_lists(display_);
        free_net_rendition(root_);
        pool_free(sizeof(tt_display), display_);
        TC_Reset_System();  // the pool goes back whole, segments and their caches with it
        g_rec = nullptr;
    }

    /* Gives a writable rendition a window of these pixel extents, fully
     * visible. */
    static void set_window(tt_net_rendition *r, std::array<int32_t, 4> px)
    {
        // Writes into the extent in place. A rendition that still shares its extent must go
        // through modify_extent_rendition first, or the change would show in the other holders
        // too.
        tt_extent_rendition *e = r->extent;
        for (int i = 0; i < 4; ++i) {
            e->pixel_extents[i] = e->visible_pixel_extents[i] = px[i];
            // Pixel bounds are inclusive while the float extents end at the far edge of the last
            // pixel, so the odd entries, which are the upper ends, get one more: pixels 0..99 give
            // 0.0..100.0.
            e->extents[i] = static_cast<float>(px[i]) + (i % 2 ? 1.0f : 0.0f);
        }
    }
    // Creates the segment and wipes the change marks left by its creation, so a test sees just the
    // changes it sets itself.
    static tt_segment *segment(const char *path)
    {
        TC_Create_Segment(path);
        tt_segment *s = find_one_segment(path);
        s->header.change_flags = 0;
        s->header.previous_changes = 0;
        return s;
    }
    /* Queues a window on the first queue with the given update flags. */
    void queue_window(tt_net_rendition *r, tt_segment *w, uint32_t flags)
    {
        // new_deferred_record has no parameter for the update flags; they reach the record through
        // the display's change word. The word is therefore set for the length of the call and put
        // back afterwards.
        const int32_t kept = display_->change_word;
        display_->change_word = static_cast<int32_t>(flags);
        append_deferred_record(display_, DEFERRED_WINDOW_LIST, new_deferred_record(r, &w->header));
        display_->change_word = kept;
    }
    int count(const char *call) const { return static_cast<int>(std::count(rec_.calls.begin(), rec_.calls.end(), call)); }

    recorder rec_;
    tt_display *display_ = nullptr;
    tt_net_rendition *root_ = nullptr;
};

/* ---- bank exchange ---- */

TEST_F(WindowDrawingTest, BankExchangesPairBanksByTheKindsBit)
{
    // Mark every list of every bank with its bank and list number. Bank
    // 0's captured items are the display's capture list.
    int marks[DEFERRED_BANK_COUNT][DEFERRED_BANK_LIST_COUNT];
    // Tells which slot is kept outside the bank array: the hidden-transparency list of bank 0.
    // Marking and reading both go through this test, so the checks below can treat all banks
    // alike.
    const auto in_use = [&](int b, int l) { return b == 0 && l == BANK_HIDDEN_TRANSPARENCY; };
    // The heads are addresses into marks and serve purely as identities; nothing may follow them.
    // The count encodes the same place: list 1 of bank 2 gets 2 * 10 + 1 = 21.
    const auto mark_all = [&] {
        for (int b = 0; b < DEFERRED_BANK_COUNT; ++b)
            for (int l = 0; l < DEFERRED_BANK_LIST_COUNT; ++l) {
                tt_bank_list &list = display_->windows.banks[b].lists[l];
                if (in_use(b, l)) {
                    display_->capture_list = reinterpret_cast<tt_hidden_item_node *>(&marks[b][l]);
                    display_->capture_count = b * 10 + l;
                } else {
                    list.head = reinterpret_cast<tt_linked_record *>(&marks[b][l]);
                    list.count = b * 10 + l;
                }
            }
    };
    const auto head_of = [&](int b, int l) -> void * {
        return in_use(b, l) ? static_cast<void *>(display_->capture_list)
                            : static_cast<void *>(display_->windows.banks[b].lists[l].head);
    };
    const auto count_of = [&](int b, int l) {
        return in_use(b, l) ? display_->capture_count : display_->windows.banks[b].lists[l].count;
    };
    // After one exchange, bank b must hold what bank b ^ partner_bit held before. For the sprite
    // kind, with bit 4, list 0 of bank 1 must show the count of bank 5, which is 50. A bit of 0
    // makes each bank its own partner.
    struct row {
        int32_t kind;
        int partner_bit;  // 0: nothing moves
    };
    for (const row r : {row{BANK_EXCHANGE_OVERLAY, 2}, row{BANK_EXCHANGE_SPRITE, 4}, row{BANK_EXCHANGE_STEREO, 1},
                        row{3, 0}, row{0, 0}}) {
        mark_all();
        // The result is the address of the first bank whatever the kind, since the contents move
        // and the banks stay in place.
        EXPECT_EQ(select_quick_move_buffers(display_, r.kind), display_->windows.banks);
        for (int b = 0; b < DEFERRED_BANK_COUNT; ++b)
            for (int l = 0; l < DEFERRED_BANK_LIST_COUNT; ++l) {
                EXPECT_EQ(count_of(b, l), (b ^ r.partner_bit) * 10 + l) << "kind " << r.kind << " bank " << b;
                EXPECT_EQ(head_of(b, l), &marks[b ^ r.partner_bit][l]);
            }
        // The exchange is its own inverse, because applying the same bit twice gives b again.
        // Callers rely on this to bracket work on another set of banks with two equal calls.
        select_quick_move_buffers(display_, r.kind);
        for (int b = 0; b < DEFERRED_BANK_COUNT; ++b)
            for (int l = 0; l < DEFERRED_BANK_LIST_COUNT; ++l)
                EXPECT_EQ(head_of(b, l), &marks[b][l])
                    << "a second exchange of kind " << r.kind << " puts bank " << b << " back";
    }
    // The lists still point into the local marks array. They must be emptied before TearDown,
    // which would otherwise try to free them as records.
    for (tt_deferred_bank &bank : display_->windows.banks)
        bank = tt_deferred_bank{};
    display_->capture_list = nullptr;
    display_->capture_count = 0;
    // A null display is accepted and gives null back.
    EXPECT_EQ(select_quick_move_buffers(nullptr, BANK_EXCHANGE_SPRITE), nullptr);
}

// The push takes just the node, so the display is reached through the rendition of the node's
// item. With an open group the node goes to that group; without one it goes to the front of the
// display's capture list.
TEST_F(WindowDrawingTest, CapturedItemsGoToTheOpenGroupElseTheDisplaysList)
{
    tt_hidden_item item{};
    item.rendition = root_;
    tt_hidden_item_node first{}, second{}, third{};
    first.item = second.item = third.item = &item;
    push_captured_item(&first);
    push_captured_item(&second);
    EXPECT_EQ(display_->capture_list, &second) << "newest first";
    EXPECT_EQ(second.next, &first);
    EXPECT_EQ(display_->capture_count, 2);

    tt_hidden_item_group group{};
    display_->open_group = &group;
    push_captured_item(&third);
    EXPECT_EQ(group.head, &third);
    EXPECT_EQ(group.count, 1);
    EXPECT_EQ(display_->capture_count, 2) << "the display's list is left alone while a group is open";
    // Group and nodes live on the stack, so the display must let go of them before TearDown frees
    // its lists.
    display_->open_group = nullptr;
    display_->capture_list = nullptr;
    display_->capture_count = 0;
}

/* ---- window preparation and background ---- */

TEST_F(WindowDrawingTest, AFramedWindowIsClearedInsideItsFrame)
{
    tt_segment *w = segment("/frame");
    w->segment_flags |= SEGMENT_HAS_WINDOW;  // a window: its own turn clears it
    // Two pixels off each side turn the window 0..99 by 0..49 into 2..97 by 2..47, the numbers
    // expected below for the extents, the transform and the cleared area.
    rec_.frame_width = 2;
    display_->windows.whole_window_drawing = 1;
    display_->change_word = CHANGED_FACES | CHANGED_OVERDRAWN | CHANGED_REDRAW;
    root_->extent->flags |= EXTENT_FRAMED;
    // The call takes over one reference and returns the rendition to draw with. The extra count
    // pays for that and also makes the root shared, so the narrowing has to happen on a copy.
    ++root_->reference_count;
    tt_net_rendition *r = prepare_window_rendition(root_, &w->header);
    ASSERT_NE(r, root_) << "the shared root is not changed";
    const int32_t *px = r->extent->pixel_extents;
    EXPECT_EQ((std::array<int32_t, 4>{px[0], px[1], px[2], px[3]}), (std::array<int32_t, 4>{2, 97, 2, 47}));
    // The transform carries its own copy of the rectangle, which must shrink together with the
    // extents; otherwise drawing would still reach over the frame.
    const int32_t *rect = r->transform->pixel_rectangle;
    EXPECT_EQ((std::array<int32_t, 4>{rect[0], rect[1], rect[2], rect[3]}), (std::array<int32_t, 4>{2, 97, 2, 47}));
    EXPECT_EQ(rec_.frame_measure, std::vector<int32_t>{0}) << "the frame is drawn, not only measured";
    EXPECT_TRUE(r->extent->flags & EXTENT_CLEARED);
    EXPECT_EQ(r->extent->saved_rendition, w->driver_cache) << "the window's holder is cached";

    // The clearing works on the narrowed rectangle, so the frame drawn during preparation is not
    // painted over.
    draw_window_background(r, w);
    ASSERT_EQ(rec_.windows.size(), 1u);
    const tt_pixel_rectangle &a = rec_.windows[0];
    EXPECT_EQ((std::array<int32_t, 4>{a.left, a.right, a.bottom, a.top}), (std::array<int32_t, 4>{2, 97, 2, 47}));
    free_net_rendition(r);
    EXPECT_EQ(root_->extent->pixel_extents[0], 0) << "the parent's window keeps its extents";
}

// Runs the background with different update and segment flags. CHANGED_FACES asks for a clear,
// CHANGED_REDRAW alone does not, and SEGMENT_CLEAR_WINDOW on the segment holds the clear back even
// when faces have changed. The return value is 0 in each case.
TEST_F(WindowDrawingTest, TheBackgroundFollowsTheUpdateAndTheKeepFlag)
{
    tt_segment *w = segment("/keep");
    struct row {
        uint32_t update;
        uint32_t segment_flags;
        bool cleared;
    };
    for (const row r : {row{CHANGED_FACES, 0, true}, row{CHANGED_REDRAW, 0, false},
                        row{CHANGED_FACES, SEGMENT_CLEAR_WINDOW, false}}) {
        rec_.windows.clear();
        display_->change_word = static_cast<int32_t>(r.update);
        w->segment_flags = r.segment_flags;
        EXPECT_EQ(draw_window_background(root_, w), 0);
        EXPECT_EQ(rec_.windows.size(), r.cleared ? 1u : 0u) << r.update << "/" << r.segment_flags;
    }
    // The display's own segment: the update flags alone decide.
    display_->driver_segment = w;
    // The segment still carries SEGMENT_CLEAR_WINDOW from the last row, the flag that just
    // prevented the clear. The same flag and update now lead to one clear, because the segment is
    // the display's own.
    rec_.windows.clear();
    display_->change_word = CHANGED_FACES;
    draw_window_background(root_, w);
    EXPECT_EQ(rec_.windows.size(), 1u);
    display_->driver_segment = nullptr;
}

/* ---- changed-subtree redraw ---- */

TEST_F(WindowDrawingTest, AChangedSubtreeWithoutRedrawBitsDrawsNothing)
{
    tt_segment *top = segment("/top");
    tt_segment *child = segment("/top/child");
    segment("/top/child/grandchild");
    child->segment_flags |= SEGMENT_HAS_WINDOW;
    // These marks leave out CHANGED_REDRAW, so the walk may go down into the child but has no
    // reason to draw it.
    child->header.change_flags = CHANGED_SHAPE | CHANGED_CONTENTS;
    EXPECT_EQ(redraw_changed_subtree(root_, top, 0), nullptr);
    EXPECT_TRUE(rec_.trees.empty());
    EXPECT_EQ(root_->reference_count, 1u) << "every rendition made on the way is released";
}

// Two window children, one without changes and one marked for redraw. The walk must pick the
// marked one, draw it with the caller's flags joined to its own, and leave the display's change
// word as it found it.
TEST_F(WindowDrawingTest, AChangedWindowChildIsDrawnWithItsFlags)
{
    tt_segment *top = segment("/top");
    tt_segment *quiet = segment("/top/a");
    tt_segment *window = segment("/top/b");
    quiet->segment_flags |= SEGMENT_HAS_WINDOW;
    window->segment_flags |= SEGMENT_HAS_WINDOW;
    window->header.change_flags = CHANGED_REDRAW | CHANGED_SHAPE;
    // A value that differs from both the flags passed in and the child's flags, so a change word
    // that was not restored would be noticed.
    display_->change_word = 0x7;
    EXPECT_EQ(redraw_changed_subtree(root_, top, CHANGED_FACES), nullptr);
    ASSERT_EQ(rec_.trees, std::vector<tt_segment *>{window});
    EXPECT_EQ(rec_.tree_update_flags[0], static_cast<int32_t>(CHANGED_FACES | CHANGED_REDRAW | CHANGED_SHAPE));
    EXPECT_EQ(display_->change_word, 0x7) << "the update flags come back after the child";

    // Windows not visible: the window child is passed over.
    rec_.trees.clear();
    // Clears the bit in the root's own options, which every rendition made from it during the walk
    // starts out with.
    root_->options->visibility &= ~VISIBLE_WINDOWS;
    redraw_changed_subtree(root_, top, 0);
    EXPECT_TRUE(rec_.trees.empty());
}

/* The same redraw with the standard walk in the slot: the window child's
 * own geometry reaches draw_segment when its flags ask for the geometry
 * again, with the child's flags as the change word for its walk. */
TEST_F(WindowDrawingTest, TheWalkDrawsTheGeometryOfAChangedWindowChild)
{
    // Takes the recording tree action out of the slot, so the real walk runs and ends in
    // draw_segment.
    display_->own_actions.draw_segment_tree = default_draw_segment_tree;
    // Static because a lambda without captures is needed to fit the function pointer slot. It is
    // emptied first, since a static keeps its contents when the test is repeated in one process.
    static std::vector<int32_t> change_words;
    change_words.clear();
    display_->own_actions.draw_segment = [](tt_net_rendition *r, tt_object_header *) {
        g_rec->calls.push_back("segment");
        change_words.push_back(r->display->change_word);
    };
    tt_segment *top = segment("/top");
    segment("/top/a")->segment_flags |= SEGMENT_HAS_WINDOW;
    TC_Open_Segment("/top/b");
    const float points[6] = {0, 0, 0, 1, 1, 0};
    TC_Insert_Polyline(2, points);
    TC_Close_Segment();
    tt_segment *window = find_one_segment("/top/b");
    window->segment_flags |= SEGMENT_HAS_WINDOW;
    // Marked for redraw but without CHANGED_DRAW_AGAIN: the window is walked, yet its polyline
    // must not reach the driver.
    window->header.change_flags = CHANGED_REDRAW | CHANGED_SHAPE;
    display_->change_word = 0x7;
    EXPECT_EQ(redraw_changed_subtree(root_, top, CHANGED_FACES), nullptr);
    EXPECT_EQ(count("segment"), 0) << "a change without the geometry bit draws no geometry";
    // Adding CHANGED_DRAW_AGAIN is what lets the geometry through. The marks are assigned anew, so
    // the result does not depend on what the first walk left in them.
    window->header.change_flags = CHANGED_REDRAW | CHANGED_DRAW_AGAIN;
    EXPECT_EQ(redraw_changed_subtree(root_, top, CHANGED_FACES), nullptr);
    ASSERT_EQ(count("segment"), 1) << "the quiet window has nothing to draw";
    EXPECT_EQ(change_words[0], static_cast<int32_t>(CHANGED_FACES | CHANGED_REDRAW | CHANGED_DRAW_AGAIN));
    EXPECT_EQ(display_->change_word, 0x7);
    EXPECT_EQ(root_->reference_count, 1u);
}

/* A deferred window drawn by the standard walk. */
TEST_F(WindowDrawingTest, ADeferredWindowIsDrawnByTheWalk)
{
    display_->own_actions.draw_segment_tree = default_draw_segment_tree;
    TC_Open_Segment("/w");
    const float points[6] = {0, 0, 0, 1, 1, 0};
    TC_Insert_Polyline(2, points);
    // The name is relative to the segment still open, so this makes /w/inner. Each of the two
    // segments holds one polyline, which gives the two draw_segment calls expected below.
    TC_Open_Segment("inner");
    TC_Insert_Polyline(2, points);
    TC_Close_Segment();
    TC_Close_Segment();
    tt_segment *w = find_one_segment("/w");
    display_->windows.whole_window_drawing = 1;
    queue_window(root_, w, CHANGED_REDRAW | CHANGED_DRAW_AGAIN);
    process_deferred_windows(display_);
    EXPECT_EQ(count("segment"), 2) << "the window's geometry and its subsegment's";
    // The record's flags served as the change word during the walk. Afterwards the word is back at
    // the 0 of the fresh display, and the path built up by the walk is gone.
    EXPECT_EQ(display_->change_word, 0);
    EXPECT_EQ(display_->segment_path, nullptr);
}

/* A requested quick-move pass hands the segment to the quick-move
 * capture, which lists it. */
TEST_F(WindowDrawingTest, TheWalkHandsQuickMovesToTheCapture)
{
    display_->own_actions.draw_segment_tree = default_draw_segment_tree;
    tt_segment *full = segment("/full");
    // The child gives the segment contents; a quick-move segment without any would not be listed.
    segment("/full/part");
    full->segment_flags |= SEGMENT_HEURISTICS_B;  // quick move pending
    display_->windows.whole_window_drawing = 1;
    // The pass bit goes on a clone with its own flags part, so the root does not ask for quick
    // moves as well.
    tt_net_rendition *r = modify_flags_rendition(clone_net_rendition(root_));
    r->flags->words[1] |= PASS_QUICK_MOVES;
    default_draw_segment_tree(r, full);
    ASSERT_NE(display_->windows.quick_move_segments, nullptr);
    EXPECT_EQ(display_->windows.quick_move_segments->segment, full);
    EXPECT_EQ(full->segment_flags & (SEGMENT_HEURISTICS_A | SEGMENT_HEURISTICS_B), SEGMENT_HEURISTICS_A)
        << "pending becomes active";
    // While a quick-move segment is drawn another action table is in place. The display must have
    // its own table again once the walk returns.
    EXPECT_EQ(display_->actions, &display_->own_actions);
    free_net_rendition(r);
}

/* ---- deferred items ---- */

TEST_F(WindowDrawingTest, AnEmptyDeferredListStartsNoPicture)
{
    default_flush_deferred_items(display_);
    EXPECT_EQ(count("init"), 0);
    EXPECT_EQ(display_->own_actions.flush_deferred_items, &default_flush_deferred_items)
        << "the standard action of the slot";
}

// One queued polyline is drawn twice by a single flush, each time after starting a picture. The
// first picture is depth only and settles which surfaces are in front; the second draws the
// colour.
TEST_F(WindowDrawingTest, DeferredItemsAreDrawnForDepthThenForColour)
{
    TC_Open_Segment("/items");
    const float points[6] = {0, 0, 0, 1, 1, 0};
    const TC_Key key = TC_KInsert_Polyline(2, points);
    TC_Close_Segment();
    tt_segment *s = find_one_segment("/items");
    tt_object_header *line = s->geometry;
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->type, TYPE_POLYLINE);
    (void)key;
    // The segment and others may already hold the line, so the checks are relative to this count
    // and not to a fixed number.
    const int32_t holders = line->reference_count;
    // Queueing takes a reference to the item and one to the rendition. Both are given back when
    // the flush frees the list, so the item may be deleted from its segment in between.
    queue_deferred_draw_item(root_, line, DEFERRED_DRAW_POLYLINE, BANK_DEFERRED_ITEMS);
    EXPECT_EQ(line->reference_count, holders + 1);
    display_->own_actions.flush_deferred_items(display_);
    EXPECT_EQ(rec_.calls, (std::vector<std::string>{"init", "polyline", "init", "polyline"}));
    EXPECT_EQ(rec_.init_depth_only, (std::vector<int32_t>{RENDITION_YES, 0}));
    EXPECT_EQ(display_->windows.banks[0].lists[BANK_DEFERRED_ITEMS].head, nullptr);
    EXPECT_EQ(line->reference_count, holders) << "the list is freed";
    EXPECT_EQ(root_->reference_count, 1u);
}

// Unlike a polyline or a strip set, a marker set is not counted by the list. Whoever queues it
// must keep it alive until the list has been drawn; here it simply lives on the stack.
TEST_F(WindowDrawingTest, FreeingAMarkerSetItemLeavesTheSetToItsQueuer)
{
    tt_polymarker set{};
    set.reference_count = 1;
    queue_deferred_draw_item(root_, &set, DEFERRED_DRAW_MARKER_SET, BANK_SECOND_ITEMS);
    EXPECT_EQ(root_->reference_count, 2u);
    // Taking the list detaches it from the bank, and from then on the caller must free it. The
    // cast turns the generic linked record back into the draw item it belongs to.
    auto *list = reinterpret_cast<tt_deferred_draw_item *>(
        bank_list_take(&display_->windows.banks[0].lists[BANK_SECOND_ITEMS]));
    draw_deferred_items(list, 0);
    EXPECT_EQ(rec_.calls, std::vector<std::string>{"polymarker"});
    free_deferred_items(list);
    EXPECT_EQ(set.reference_count, 1) << "the marker set's count is unchanged";
    EXPECT_EQ(root_->reference_count, 1u) << "only the item's rendition reference is dropped";
}

// A second argument of -1 to draw_deferred_items turns depth writes off and marks each strip set
// for the duration of its draw. Both effects are temporary: the first lives on a clone of the
// rendition, the second is taken off the set again.
TEST_F(WindowDrawingTest, MarkedItemsDrawWithoutWritingDepth)
{
    static int32_t seen = 0;
    display_->own_actions.draw_3d_tristrip = [](tt_net_rendition *r, tt_tristrip *set) {
        seen = r->transform->depth_writes_off;
        EXPECT_TRUE(set->strip_flags & STRIP_DRAWN_DEFERRED);
    };
    // One strip: its length 3, then its three point indices 0, 1 and 2. The 4 passed below is the
    // length of this whole array.
    const int32_t strips[4] = {3, 0, 1, 2};
    tt_tristrip *set = new_tristrip_set(4, strips, nullptr);
    queue_deferred_draw_item(root_, set, DEFERRED_DRAW_TRISTRIP_SET, BANK_SECOND_ITEMS);
    // One reference from creation and one held by the queued item. Freeing the list drops the
    // second, so the final release still has a live set to work on.
    EXPECT_EQ(set->reference_count, 2);
    auto *list = reinterpret_cast<tt_deferred_draw_item *>(
        bank_list_take(&display_->windows.banks[0].lists[BANK_SECOND_ITEMS]));
    draw_deferred_items(list, -1);
    EXPECT_EQ(seen, RENDITION_YES);
    EXPECT_EQ(root_->transform->depth_writes_off, 0) << "on a clone";
    EXPECT_FALSE(set->strip_flags & STRIP_DRAWN_DEFERRED);
    free_deferred_items(list);
    EXPECT_EQ(set->reference_count, 1);
    release_tristrip_sets(set);
}

/* ---- deferred windows ---- */

TEST_F(WindowDrawingTest, FastHiddenLineDrawsAWindowInSixTurns)
{
    tt_segment *w = segment("/fhl");
    display_->windows.whole_window_drawing = 1;
    struct row {
        int32_t hsr;
        int trees;
        int pictures;
    };
    for (const row r : {row{static_cast<int32_t>(HSR_FAST_HIDDEN_LINE), 6, 4}, row{0, 1, 0}}) {
        // Starts the counts again for each row. The assignment replaces the contents but not the
        // object, so g_rec stays valid.
        rec_ = recorder{};
        tt_net_rendition *queued = clone_net_rendition(root_);
        queued = modify_options_rendition(queued);
        queued->options->hsr_algorithm = r.hsr;
        queue_window(queued, w, CHANGED_REDRAW);
        // The queue entry holds its own reference, so the test can give up its own before the
        // window is drawn.
        free_net_rendition(queued);
        process_deferred_windows(display_);
        EXPECT_EQ(count("tree"), r.trees) << "algorithm " << r.hsr;
        EXPECT_EQ(count("init"), r.pictures) << "passes 2 to 5 start a picture";
        EXPECT_EQ(display_->fast_hidden_line_pass, 0);
        EXPECT_EQ(display_->queues[0].head, nullptr);
    }
    EXPECT_EQ(display_->own_actions.draw_3d_image, standard_driver_actions().draw_3d_image)
        << "the image action is put back";
    EXPECT_EQ(root_->reference_count, 1u);
}

// The interruption is raised during the first of the six fast hidden line walks. That walk
// finishes, and the five that would follow are skipped.
TEST_F(WindowDrawingTest, AnAbortEndsTheTurnsAfterTheCurrentPass)
{
    tt_segment *w = segment("/abort");
    display_->windows.whole_window_drawing = 1;
    rec_.during_tree = [](tt_net_rendition *r, tt_segment *) { r->display->interruption.interrupted = -1; };
    tt_net_rendition *queued = modify_options_rendition(clone_net_rendition(root_));
    queued->options->hsr_algorithm = static_cast<int32_t>(HSR_FAST_HIDDEN_LINE);
    queue_window(queued, w, CHANGED_REDRAW);
    free_net_rendition(queued);
    process_deferred_windows(display_);
    EXPECT_EQ(count("tree"), 1);
}

TEST_F(WindowDrawingTest, AWindowOutsideTheVisibleRectangleIsReleasedUndrawn)
{
    tt_segment *w = segment("/outside");
    tt_net_rendition *queued = modify_extent_rendition(clone_net_rendition(root_));
    // This sets the visible rectangle to 200..300 as well, so the visible part must be overwritten
    // afterwards. The window then starts at pixel 200 while the visible area ends at 99, and
    // nothing is left to draw.
    set_window(queued, {200, 300, 0, 49});
    std::array<int32_t, 4> visible = {0, 99, 0, 49};
    std::copy(visible.begin(), visible.end(), queued->extent->visible_pixel_extents);
    queue_window(queued, w, CHANGED_REDRAW);
    // The test keeps its reference so that it can watch the entry's one go away.
    EXPECT_EQ(queued->reference_count, 2u);
    process_deferred_windows(display_);
    EXPECT_EQ(count("tree"), 0);
    EXPECT_EQ(queued->reference_count, 1u) << "the entry's reference is given back";
    free_net_rendition(queued);
}

// Windows found during a window's walk are nested in it and must appear before its later siblings.
// With a and b queued and c added while a is drawn, the order is a, c, b and not a, b, c.
TEST_F(WindowDrawingTest, AWindowQueuedWhileAnotherIsDrawnGoesFirst)
{
    tt_segment *a = segment("/a");
    tt_segment *b = segment("/b");
    static tt_segment *c = nullptr;
    c = segment("/a/c");
    display_->windows.whole_window_drawing = 1;
    queue_window(root_, a, CHANGED_REDRAW);
    queue_window(root_, b, CHANGED_REDRAW);
    rec_.during_tree = [](tt_net_rendition *r, tt_segment *s) {
        // Without this test each walk, including the one for c, would queue c again and the
        // drawing would not come to an end.
        if (s == find_one_segment("/a")) {
            const int32_t kept = r->display->change_word;
            // The same bracket as in queue_window, written out because the hook has no access to
            // the fixture.
            r->display->change_word = CHANGED_REDRAW;
            append_deferred_record(r->display, DEFERRED_WINDOW_LIST, new_deferred_record(r, &c->header));
            r->display->change_word = kept;
        }
    };
    process_deferred_windows(display_);
    EXPECT_EQ(rec_.trees, (std::vector<tt_segment *>{a, c, b}));
    EXPECT_EQ(display_->change_word, 0) << "the update flags are restored";
}

// Follows one window through its whole turn: the tree walk, the flush of items left aside, saving
// the finished picture, and last the sprites. The region is saved before the sprites are drawn, so
// the window can later be restored without them.
TEST_F(WindowDrawingTest, DeferredWorkIsFlushedAndTheRegionSavedForSprites)
{
    static std::vector<std::string> *log = nullptr;
    log = &rec_.calls;
    // Hands out addresses as image handles and accepts a null for either one. They are passed on
    // and compared but never read as images.
    display_->own_actions.create_window_image = [](tt_net_rendition *, const tt_pixel_rectangle *,
                                                   tt_window_image **color, tt_window_image **depth) {
        log->push_back("create");
        static int images[2];
        if (color)
            *color = reinterpret_cast<tt_window_image *>(&images[0]);
        if (depth)
            *depth = reinterpret_cast<tt_window_image *>(&images[1]);
    };
    display_->own_actions.save_window_image = [](tt_net_rendition *, const tt_pixel_rectangle *, tt_window_image *,
                                                 tt_window_image *) { log->push_back("save"); };
    display_->windows.saved_region_capable = 1;
    display_->windows.whole_window_drawing = 1;
    tt_segment *w = segment("/saved");
    TC_Open_Segment("/saved/items");
    const float points[6] = {0, 0, 0, 1, 1, 0};
    TC_Insert_Polyline(2, points);
    TC_Close_Segment();
    // Creating the part also creates its parent /saved/sprite, and gives that sprite something to
    // hold.
    segment("/saved/sprite/part");
    rec_.during_tree = [](tt_net_rendition *r, tt_segment *) {
        // The window's walk leaves a polyline aside and a sprite on the
        // sprite banks.
        queue_deferred_draw_item(r, find_one_segment("/saved/items")->geometry, DEFERRED_DRAW_POLYLINE,
                                 BANK_DEFERRED_ITEMS);
        // Brings the sprite banks to the front, so that what is deferred next lands in them. The
        // second call puts the banks back; without it the rest of the walk would queue its items
        // among the sprites.
        select_quick_move_buffers(r->display, BANK_EXCHANGE_SPRITE);
        defer_sprite_segment(r, &find_one_segment("/saved/sprite")->header);
        select_quick_move_buffers(r->display, BANK_EXCHANGE_SPRITE);
    };
    queue_window(root_, w, CHANGED_REDRAW);
    process_deferred_windows(display_);
    // The two init and polyline pairs are the depth and colour pictures of the flush, create and
    // save store the region, and the final segment call is the sprite.
    EXPECT_EQ(rec_.calls, (std::vector<std::string>{"tree", "init", "polyline", "init", "polyline", "create", "save",
                                                    "segment"}));
    auto *holder = static_cast<tt_driver_cache *>(w->driver_cache);
    ASSERT_NE(holder, nullptr);
    EXPECT_NE(holder->rendition, nullptr) << "the window keeps the rendition it was drawn with";
    auto *record = static_cast<tt_window_deferrals *>(holder->window_deferrals);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->saved, -1);
    EXPECT_EQ(record->pending_work, -1);
    const std::array<int32_t, 4> saved = {record->saved_rectangle[0], record->saved_rectangle[1],
                                          record->saved_rectangle[2], record->saved_rectangle[3]};
    // The saved region covers the complete visible window, not just the area of the sprite.
    EXPECT_EQ(saved, (std::array<int32_t, 4>{0, 99, 0, 49}));
    for (const tt_deferred_bank &bank : display_->windows.banks)
        for (const tt_bank_list &list : bank.lists)
            EXPECT_EQ(list.head, nullptr) << "every list is drawn and freed";
    free_window_deferrals(record, holder->rendition);
    log = nullptr;
}

/* ---- quick moves ---- */

int32_t g_quick_draws = 0;
// Returns 7 so that a result passed through from the drawing function can be told from the 0 that
// means nothing was drawn. Quick moves are drawn with the transform in device mode, which is
// checked on each call.
int32_t count_quick_draw(tt_net_rendition *r, tt_segment *)
{
    ++g_quick_draws;
    EXPECT_TRUE(r->transform->flags & TRANSFORM_DEVICE_MODE);
    return 7;
}

// Listing and drawing are decided separately. A segment without contents is neither listed nor
// drawn, one with contents is both, and one whose window has no pixels is listed but not drawn.
TEST_F(WindowDrawingTest, QuickMoveSegmentsAreListedAndDrawnByTheirContents)
{
    tt_segment *empty = segment("/empty");
    tt_segment *full = segment("/full");
    segment("/full/part");
    display_->windows.whole_window_drawing = 1;
    g_quick_draws = 0;

    EXPECT_EQ(draw_quick_move_segment(root_, &empty->header, count_quick_draw), 0);
    EXPECT_EQ(g_quick_draws, 0);
    EXPECT_EQ(display_->windows.quick_move_segments, nullptr) << "a segment without contents is not listed";

    EXPECT_EQ(draw_quick_move_segment(root_, &full->header, count_quick_draw), 7);
    EXPECT_EQ(g_quick_draws, 1);
    ASSERT_NE(display_->windows.quick_move_segments, nullptr);
    EXPECT_EQ(display_->windows.quick_move_segments->segment, full);
    EXPECT_EQ(display_->actions, &display_->own_actions) << "the overlay table is removed";

    // An empty window pixel rectangle: listed, not drawn.
    display_->windows.whole_window_drawing = 0;
    tt_net_rendition *r = modify_extent_rendition(clone_net_rendition(root_));
    // The left edge 10 lies beyond the right edge 5, which makes the rectangle empty.
    set_window(r, {10, 5, 0, 49});
    EXPECT_EQ(draw_quick_move_segment(r, &full->header, count_quick_draw), 0);
    EXPECT_EQ(g_quick_draws, 1);
    // The segment was already on the list from the call before; a further call adds a second entry
    // and does not merge the two.
    ASSERT_NE(display_->windows.quick_move_segments->next, nullptr);
    free_net_rendition(r);
    EXPECT_EQ(root_->reference_count, 1u);
}

TEST_F(WindowDrawingTest, ItemVisibilityByType)
{
    struct row {
        uint32_t visibility;
        int32_t type;
        int32_t expected;
    };
    // The expected value is 1 for visible, 0 for hidden and -1 for types that visibility bits do
    // not decide, such as a segment. The types differ in which bits count: hard edges show a shell
    // but not a grid, and a cutting plane stays hidden even with every bit set.
    const row rows[] = {
        {0xFFFFFFFF, TYPE_CUTTING_PLANE, 0}, {VISIBLE_EDGE_LIGHTS, TYPE_LIGHT, 1},
        {VISIBLE_LINES, TYPE_LIGHT, 0},      {VISIBLE_HARD_EDGES, TYPE_SHELL, 1},
        {VISIBLE_HARD_EDGES, TYPE_GRID, 0},  {VISIBLE_VERTICES, TYPE_GRID, 1},
        {VISIBLE_VERTICES, TYPE_POLYGON, 0}, {VISIBLE_PERIMETER_EDGES, TYPE_ELLIPSE, 1},
        {VISIBLE_LINES, TYPE_CIRCULAR_ARC, 1}, {VISIBLE_FACES, TYPE_POLYLINE, 0},
        {VISIBLE_IMAGES, TYPE_IMAGE, 1},     {VISIBLE_MARKERS, TYPE_MARKER, 1},
        {VISIBLE_TEXT, TYPE_TEXT, 1},        {VISIBLE_MARKERS, TYPE_TEXT, 0},
        {0xFFFFFFFF, TYPE_SEGMENT, -1},      {0xFFFFFFFF, TYPE_POLYCYLINDER, -1},
    };
    for (const row &r : rows)
        EXPECT_EQ(item_visible_by_type(r.visibility, r.type), r.expected) << r.type;
}

// Adds a window and its deferrals record to the base fixture, for tests that draw sprite lists
// directly without a deferred-window pass around them.
class SpriteTest : public WindowDrawingTest {
protected:
    void SetUp() override
    {
        // Must come first, because the record is made from the root rendition and kept through the
        // window's cache holder.
        WindowDrawingTest::SetUp();
        w_ = segment("/window");
        record_ = get_window_deferrals(root_, w_);
    }
    tt_segment *w_ = nullptr;
    tt_window_deferrals *record_ = nullptr;
};

TEST_F(SpriteTest, ANewRecordHasEmptyDamageAndIsFoundAgain)
{
    ASSERT_NE(record_, nullptr);
    EXPECT_TRUE(damage_empty(record_->damage));
    EXPECT_TRUE(damage_empty(record_->accumulated_damage));
    EXPECT_EQ(record_->selection_state[5], 3);
    // A leftover mark from an earlier update. Fetching the record again must return the same one
    // with this word reset to 0.
    record_->pending_work = -1;
    EXPECT_EQ(get_window_deferrals(root_, w_), record_);
    EXPECT_EQ(record_->pending_work, 0);
    // Read before the record is freed, because the holder outlives it and is where the cleared
    // pointer can be seen.
    auto *holder = static_cast<tt_driver_cache *>(w_->driver_cache);
    free_window_deferrals(record_, root_);
    EXPECT_EQ(holder->window_deferrals, nullptr) << "the holder's word is cleared";
}

// Releasing the cache record must take everything under it along: the deferrals, the saved images
// through the driver's free action, and the reference to the rendition.
TEST_F(SpriteTest, ReleasingTheWindowsCacheRecordFreesItsDeferrals)
{
    static std::vector<std::pair<void *, void *>> freed;
    freed.clear();
    display_->own_actions.free_window_image = [](tt_net_rendition *, tt_window_image *color, tt_window_image *depth) {
        freed.emplace_back(color, depth);
    };
    // Just the addresses of these variables are used, as distinct handles to recognise in the free
    // calls.
    int color = 0, depth = 0, second = 0;
    record_->color_handle = reinterpret_cast<tt_window_image *>(&color);
    record_->depth_handle = reinterpret_cast<tt_window_image *>(&depth);
    record_->second_color_handle = reinterpret_cast<tt_window_image *>(&second);
    auto *holder = static_cast<tt_driver_cache *>(w_->driver_cache);
    ASSERT_NE(holder, nullptr);
    holder->rendition = root_;
    // The holder owns one reference of its own, so it is counted here by hand. The release must
    // give it back, which leaves the count at 1.
    ++root_->reference_count;
    free_driver_cache_record(&w_->header);
    EXPECT_EQ(w_->driver_cache, nullptr);
    ASSERT_EQ(freed.size(), 2u) << "both saved regions go back to the driver";
    EXPECT_EQ(freed[0], (std::pair<void *, void *>{&color, &depth}));
    // The second region has a colour image but no depth image, so the driver gets a null for the
    // depth.
    EXPECT_EQ(freed[1], (std::pair<void *, void *>{&second, nullptr}));
    EXPECT_EQ(root_->reference_count, 1u);
    // The cache record is gone, so the root's extent must not lead to it when TearDown frees the
    // root.
    root_->extent->saved_rendition = nullptr;
}

/* A window image made in software (the record's software flag) is marked
 * as such and stays an opaque image: the software mark is a bit of its
 * own, not the one that says some pixel lets light through. The
 * window of 100 x 50 pixels, fully visible, gets an image 10 + 1 pixels
 * wider on each side: 124 x 74. */
TEST_F(SpriteTest, AWindowImageMadeInSoftwareIsMarkedSoftwareAndStaysOpaque)
{
    tt_extent_rendition *e = root_->extent;
    const float visible[4] = {0, 100, 0, 50};
    std::copy(visible, visible + 4, e->visible_extents);
    record_->image_kind = static_cast<uint8_t>(IMAGE_BGRA);
    record_->software_image = 1;
    // A counter kept outside the image. An image wrongly taken as not opaque would raise it, so it
    // is compared before and after.
    const int32_t not_opaque = _TOLVAR->non_opaque_images;
    revalidate_window_images(root_);
    const tt_image *image = record_->window_image;
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 124);
    EXPECT_EQ(image->height, 74);
    EXPECT_EQ(image->format, IMAGE_BGRA);
    EXPECT_NE(image->image_flags & IMAGE_SOFTWARE, 0u);
    EXPECT_EQ(image->image_flags & IMAGE_NOT_OPAQUE, 0u);
    EXPECT_EQ(_TOLVAR->non_opaque_images, not_opaque);
    free_window_deferrals(record_, root_);
}

// The sprite is still handed to draw_segment once, but its line is not visible and adds nothing to
// the damage. The rectangle must then read as empty and not as some default area, so that nothing
// is restored for it.
TEST_F(SpriteTest, ASpriteListWithNoVisibleItemLeavesTheDamageEmpty)
{
    TC_Open_Segment("/window/sprite");
    const float points[6] = {10, 10, 0, 20, 20, 0};
    TC_Insert_Polyline(2, points);
    TC_Close_Segment();
    tt_net_rendition *r = modify_options_rendition(clone_net_rendition(root_));
    r->options->visibility = VISIBLE_FACES;  // lines are not visible
    defer_sprite_segment(r, &find_one_segment("/window/sprite")->header);
    // The deferred sprite keeps its own reference to the clone, so the visibility set above still
    // holds when the list is drawn.
    free_net_rendition(r);
    draw_sprite_list(display_, record_, 0);
    EXPECT_EQ(count("segment"), 1);
    EXPECT_TRUE(damage_empty(record_->damage));
    EXPECT_EQ(display_->windows.banks[0].lists[BANK_SPRITES].head, nullptr) << "the list is emptied";
}

// Damage is kept for two updates, since the old place of a moved sprite has to be restored as well
// as the new one drawn. Each update moves the current rectangle to accumulated_damage before a new
// one is built.
TEST_F(SpriteTest, TwoSpriteUpdatesKeepThePreviousDamageBesideTheNew)
{
    TC_Open_Segment("/window/sprite");
    const float points[6] = {10, 10, 0, 20, 30, 0};
    // The key is kept so that exactly this line can be deleted when the sprite is moved.
    const TC_Key first_line = TC_KInsert_Polyline(2, points);
    TC_Close_Segment();
    tt_segment *sprite = find_one_segment("/window/sprite");
    // Identity device matrix, parallel projection; margin: no weights, so 2.
    defer_sprite_segment(root_, &sprite->header);
    draw_sprite_list(display_, record_, 0);
    // The line runs from (10, 10) to (20, 30). A margin of 2 on each side gives x from 8 to 22 and
    // y from 8 to 32.
    const tt_damage_rectangle first = {8, 22, 8, 32};
    EXPECT_EQ((std::array<int32_t, 4>{record_->damage.x_min, record_->damage.x_max, record_->damage.y_min,
                                      record_->damage.y_max}),
              (std::array<int32_t, 4>{first.x_min, first.x_max, first.y_min, first.y_max}));

    // The sprite moved: the next update draws it elsewhere.
    TC_Delete_By_Key(first_line);
    TC_Open_Segment("/window/sprite");
    const float moved[6] = {50, 20, 0, 60, 25, 0};
    TC_Insert_Polyline(2, moved);
    TC_Close_Segment();
    defer_sprite_segment(root_, &sprite->header);
    draw_sprite_list(display_, record_, 0);
    // Holds the first rectangle unchanged. The new line from (50, 20) to (60, 25) gives 48..62 by
    // 18..27 in damage; the two are not joined into one large area.
    const tt_damage_rectangle &a = record_->accumulated_damage;
    EXPECT_EQ((std::array<int32_t, 4>{a.x_min, a.x_max, a.y_min, a.y_max}),
              (std::array<int32_t, 4>{first.x_min, first.x_max, first.y_min, first.y_max}));
    EXPECT_EQ((std::array<int32_t, 4>{record_->damage.x_min, record_->damage.x_max, record_->damage.y_min,
                                      record_->damage.y_max}),
              (std::array<int32_t, 4>{48, 62, 18, 27}));
}

TEST_F(SpriteTest, APolyhedronsDamageComesFromItsBox)
{
    // A strip set with its own points spanning (5..15, 40..45): the damage
    // is its box widened by one pixel.
    const int32_t strips[4] = {3, 0, 1, 2};
    tt_tristrip *set = new_tristrip_set(4, strips, nullptr);
    // Static points that the pool did not hand out. The set borrows them for the test and must
    // lose them again before it is released.
    static float own_points[9] = {5, 40, 0, 15, 40, 0, 10, 45, 0};
    set->points = own_points;
    set->vertex_count = 3;
    set->strip_flags |= STRIP_OWNS_VERTEX_DATA;
    defer_sprite_polyhedron(root_, set);
    EXPECT_EQ(set->reference_count, 2);
    draw_sprite_list(display_, record_, 0);
    EXPECT_EQ(count("tristrip"), 1);
    // The box 5..15 by 40..45 grows by one pixel per side to 4..16 by 39..46, less than the margin
    // of 2 used for a line.
    EXPECT_EQ((std::array<int32_t, 4>{record_->damage.x_min, record_->damage.x_max, record_->damage.y_min,
                                      record_->damage.y_max}),
              (std::array<int32_t, 4>{4, 16, 39, 46}));
    EXPECT_EQ(set->reference_count, 1);

    // Without its points at hand the whole visible window is restored.
    set->strip_flags &= ~STRIP_OWNS_VERTEX_DATA;
    defer_sprite_polyhedron(root_, set);
    draw_sprite_list(display_, record_, 0);
    EXPECT_EQ((std::array<int32_t, 4>{record_->damage.x_min, record_->damage.x_max, record_->damage.y_min,
                                      record_->damage.y_max}),
              (std::array<int32_t, 4>{0, 99, 0, 49}));
    // The set must not free an array that it does not own, so the pointer and count are cleared
    // before the last reference goes.
    set->points = nullptr;
    set->vertex_count = 0;
    release_tristrip_sets(set);
}

} // namespace
