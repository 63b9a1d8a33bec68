// Moving, renaming and reordering: renames that clash or make segments
// nameless, moves that carry counters to new ancestors or would enter the
// segment's own subtree, moves by key of includes and geometry, bringing
// contents and geometry to the front, and the lock a move by key holds.
#include "../attributes/attributes_fixture.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "database/move.h"

namespace {

using namespace attribute_testing;

// Reads segment records straight from their linked lists, so a test can compare both membership
// and order after a move without relying on another database call to report them.
class MoveTest : public AttributeStoreFixture {
protected:
    static std::vector<std::string> contents_names(tt_segment *segment)
    {
        std::vector<std::string> names;
        for (tt_object_header *c = segment->contents; c; c = c->next) {
            if (!live(c))
                continue;
            // Tested before the cast below: an include entry is not a tt_segment, so reading a
            // name from it would read the wrong memory.
            if (c->type == TYPE_INCLUDE) {
                names.push_back("<include>");
                continue;
            }
            const tt_counted_text &n = reinterpret_cast<tt_segment *>(c)->name;
            // Built from the stored length, so the text is not read at all when the length is
            // zero.
            names.push_back(n.length ? std::string(n.text, static_cast<size_t>(n.length)) : "<nameless>");
        }
        return names;
    }

    // Opens the segment by path, inserts one marker and closes again, leaving the open stack as it
    // was. The x coordinate doubles as the marker's identity when geometry_xs reads the list back.
    static TC_Key marker_in(const char *path, double x)
    {
        TC_Open_Segment(path);
        const TC_Key key = TC_KInsert_Marker(x, 0, 0);
        TC_Close_Segment();
        return key;
    }

    // Returns the x of each live marker in list order. New geometry goes to the head, so markers
    // inserted as 1, 2, 3 read back as 3, 2, 1. Other geometry types are passed over because the
    // cast holds for markers alone.
    static std::vector<float> geometry_xs(tt_segment *segment)
    {
        std::vector<float> xs;
        for (tt_object_header *g = segment->geometry; g; g = g->next)
            if (live(g) && g->type == TYPE_MARKER)
                xs.push_back(reinterpret_cast<tt_marker *>(g)->position[0]);
        return xs;
    }
};

TEST_F(MoveTest, RenameToASiblingsNameChangesNothing)
{
    tt_segment *p = segment("/p");
    tt_segment *a = segment("/p/a");
    segment("/p/b");
    TC_Rename_Segment("/p/a", "/p/b");
    EXPECT_EQ(contents_names(p), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(find_one_segment("/p/a"), a);
}

TEST_F(MoveTest, RenameToAnEmptyNameMakesItNamelessBeforeItsNamedSiblings)
{
    tt_segment *p = segment("/p");
    segment("/p/a");
    tt_segment *b = segment("/p/b");
    segment("/p/c");
    // An empty new name keeps b under /p but takes its name away: it moves ahead of a and c in the
    // contents list, and the old path no longer finds it.
    TC_Rename_Segment("/p/b", "");
    EXPECT_EQ(b->name.length, 0);
    EXPECT_EQ(contents_names(p), (std::vector<std::string>{"<nameless>", "a", "c"}));
    EXPECT_EQ(find_one_segment("/p/b"), nullptr);
    EXPECT_EQ(b->header.owner, &p->header);
}

TEST_F(MoveTest, RenameInPlaceKeepsNameOrder)
{
    tt_segment *p = segment("/p");
    segment("/p/b");
    segment("/p/d");
    tt_segment *f = segment("/p/f");
    // The new name has the same parent, so the record stays under /p and is sorted in again: c
    // goes between b and d. The pointer check shows that it is the same record and not a copy.
    TC_Rename_Segment("/p/f", "/p/c");
    EXPECT_EQ(contents_names(p), (std::vector<std::string>{"b", "c", "d"}));
    EXPECT_EQ(find_one_segment("/p/c"), f);
}

TEST_F(MoveTest, RenameIntoAnotherParentMovesItsLights)
{
    tt_segment *lamp = segment("/x/lamp");
    insert_light(lamp);
    insert_light(lamp);
    tt_segment *x = find_one_segment("/x");
    tt_segment *y = segment("/y/inner");
    tt_segment *y_top = find_one_segment("/y");
    ASSERT_EQ(x->light_count, 2);
    // The root is an ancestor of both /x and /y, so the two lights leave its count and come back
    // to it. The total must equal this earlier value, while /x drops from 2 to 0 and /y/inner
    // rises to 2.
    const int root_before = root_->light_count;

    TC_Rename_Segment("/x/lamp", "/y/inner/lamp2");
    EXPECT_EQ(lamp->header.owner, &y->header);
    EXPECT_EQ(find_one_segment("/y/inner/lamp2"), lamp);
    EXPECT_EQ(find_one_segment("/x/lamp"), nullptr);
    EXPECT_EQ(x->light_count, 0);
    EXPECT_EQ(y->light_count, 2);
    EXPECT_EQ(y_top->light_count, 2);
    EXPECT_EQ(root_->light_count, root_before);
}

TEST_F(MoveTest, MovingASegmentIntoItsOwnSubtreeChangesNothing)
{
    tt_segment *a = segment("/a");
    tt_segment *b = segment("/a/b");
    // Tries the same forbidden move three ways: into the open segment, by rename and by key. /a/b
    // lies under /a, so accepting one of them would make a its own ancestor and cut the pair off
    // from the root.
    TC_Open_Segment("/a/b");
    TC_Move_Segment("/a");
    TC_Close_Segment();
    TC_Rename_Segment("/a", "/a/b/a");
    TC_Move_By_Key(a->header.key, "/a/b");
    EXPECT_EQ(a->header.owner, &root_->header);
    EXPECT_EQ(contents_names(b), std::vector<std::string>{});
}

TEST_F(MoveTest, MoveSegmentBringsMatchesIntoTheOpenSegment)
{
    tt_segment *dest = segment("/dest");
    segment("/src/one");
    segment("/src/two");
    // TC_Move_Segment takes its destination from the open segment, so /dest must be open before
    // the call.
    TC_Open_Segment("/dest");
    TC_Move_Segment("/src/*");
    TC_Close_Segment();
    EXPECT_EQ(contents_names(dest), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(contents_names(find_one_segment("/src")), std::vector<std::string>{});
}

TEST_F(MoveTest, MoveByKeyOfAnIncludeKeepsTheKeyNamingIt)
{
    tt_segment *target = segment("/t");
    insert_light(target);
    tt_segment *a = segment("/a");
    tt_segment *b = segment("/b");
    TC_Open_Segment("/a");
    const TC_Key include = TC_KInclude_Segment_By_Key(target->header.key);
    TC_Close_Segment();
    // The light sits in /t, yet the include makes /a count it. That gives the move a counter to
    // take from /a and add to /b.
    ASSERT_EQ(a->light_count, 1);

    // The key belongs to the include and not to /t, so the include entry changes owner while still
    // pointing at the same target.
    TC_Move_By_Key(include, "/b");
    tt_object_header *moved = find_object_by_key(nullptr, include);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->type, TYPE_INCLUDE);
    EXPECT_EQ(moved->owner, &b->header);
    EXPECT_EQ(include_target(moved), target);
    EXPECT_EQ(contents_names(a), std::vector<std::string>{});
    EXPECT_EQ(contents_names(b), (std::vector<std::string>{"<include>"}));
    EXPECT_EQ(a->light_count, 0);
    EXPECT_EQ(b->light_count, 1);
    // Counts live referrers, passing over dead ones that are still linked. A count of one means
    // the move left no second reference to /t behind.
    int referrers = 0;
    for (tt_object_header *r = target->referrers; r; r = next_referrer(r))
        referrers += live(r) ? 1 : 0;
    EXPECT_EQ(referrers, 1);
}

TEST_F(MoveTest, MoveByKeyOfGeometryCarriesItAndItsKey)
{
    tt_segment *from = segment("/from");
    tt_segment *to = segment("/to");
    const TC_Key marker = marker_in("/from", 3);
    // Once renumbered as a local key, the marker is looked up through its owning segment: 12 is
    // resolved against /from before the move and against /to after it. The move itself is given
    // internal_key.
    ASSERT_EQ(TC_KRenumber_Key(marker, 12, "local"), 12);
    TC_Move_By_Key(find_object_by_key(&from->header, 12)->internal_key, "/to");
    EXPECT_EQ(geometry_xs(from), std::vector<float>{});
    EXPECT_EQ(geometry_xs(to), std::vector<float>{3});
    EXPECT_EQ(find_object_by_key(&to->header, 12)->owner, &to->header);
    EXPECT_NE(to->contains & CONTAINS_MARKERS, 0u);
    // A destination that names no single segment changes nothing.
    tt_object_header *item = find_object_by_key(&to->header, 12);
    TC_Move_By_Key(item->internal_key, "/nowhere");
    EXPECT_EQ(item->owner, &to->header);
}

TEST_F(MoveTest, BringingToTheFrontWithoutPriorities)
{
    tt_segment *p = segment("/p");
    tt_segment *a = segment("/p/a");
    segment("/p/b");
    tt_segment *c = segment("/p/c");
    // c is already last, so the call leaves it without a priority or a front flag. Bringing a
    // forward below does change the order, and so sets both.
    TC_Bring_To_Front("/p/c");
    EXPECT_EQ(contents_names(p), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(c->priority, 0);
    EXPECT_EQ(c->header.flags & OBJECT_FRONT, 0);

    TC_Bring_To_Front("/p/a");
    EXPECT_EQ(contents_names(p), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(a->priority, 1);
    EXPECT_NE(a->header.flags & OBJECT_FRONT, 0);
    EXPECT_NE(p->segment_flags & SEGMENT_FRONT_CONTENTS, 0u);
    // Starts at -1 so that the expected 0 must have been written by the call. The priority field
    // holds 1 at this point, while the caller is shown 0.
    int32_t shown = -1;
    TC_Show_Priority(a->header.key, &shown);
    EXPECT_EQ(shown, 0);

    // A new segment is still found and placed among the named ones; the
    // front item stays last.
    segment("/p/bb");
    EXPECT_EQ(contents_names(p), (std::vector<std::string>{"b", "bb", "c", "a"}));
    EXPECT_EQ(find_one_segment("/p/a"), a);
}

TEST_F(MoveTest, NewSegmentNextToAPrioritisedSiblingIsPlacedByPriority)
{
    // Enough subsegments for a name tree, whose search can place a new
    // name right after a front item.
    tt_segment *big = segment("/big");
    char name[32];
    // Three digits with leading zeros keep name order and number order the same, from s000 to
    // s139.
    for (int i = 0; i < 140; ++i) {
        std::snprintf(name, sizeof name, "/big/s%03d", i);
        segment(name);
    }
    find_one_segment("/big/zzz");  // a lookup that passes them all
    ASSERT_TRUE(has_name_tree(big));
    TC_Bring_To_Front("/big/s000");
    ASSERT_EQ(contents_names(big).back(), "s000");
    // By name s0000 comes right after s000, which now stands at the end as a front item. The new
    // segment has priority 0 and must land just ahead of it, in the last place but one.
    tt_segment *made = segment("/big/s0000");
    ASSERT_NE(made, nullptr);
    const std::vector<std::string> names = contents_names(big);
    EXPECT_EQ(names.back(), "s000");
    EXPECT_EQ(names[names.size() - 2], "s0000");
    EXPECT_EQ(made->priority, 0);
    EXPECT_EQ(find_one_segment("/big/s0000"), made);
}

TEST_F(MoveTest, WindowSegmentBringsItsAncestorsForward)
{
    segment("/top/mid/win");
    segment("/top/mid/zz");
    segment("/top/zz");
    segment("/other");
    tt_segment *top = find_one_segment("/top");
    tt_segment *mid = find_one_segment("/top/mid");
    tt_segment *win = find_one_segment("/top/mid/win");
    win->segment_flags |= SEGMENT_HAS_WINDOW;
    // Raises win within mid, then mid within top, then top within the root, so every segment on
    // the path ends up last at its own level.
    bring_window_segment_to_front(win);
    EXPECT_EQ(contents_names(mid), (std::vector<std::string>{"zz", "win"}));
    EXPECT_EQ(contents_names(top), (std::vector<std::string>{"zz", "mid"}));
    EXPECT_EQ(contents_names(root_).back(), "top");
    win->segment_flags &= ~SEGMENT_HAS_WINDOW;

    // A window segment in between stops the climb.
    segment("/w2/inner/deep");
    segment("/w2/inner/a");
    segment("/w2/aa");
    tt_segment *inner = find_one_segment("/w2/inner");
    tt_segment *deep = find_one_segment("/w2/inner/deep");
    inner->segment_flags |= SEGMENT_HAS_WINDOW;
    deep->segment_flags |= SEGMENT_HAS_WINDOW;
    TC_Bring_To_Front("/w2/inner/a");
    bring_window_segment_to_front(find_one_segment("/w2/inner/a"));
    EXPECT_EQ(contents_names(find_one_segment("/w2")), (std::vector<std::string>{"aa", "inner"}));
    inner->segment_flags &= ~SEGMENT_HAS_WINDOW;
    deep->segment_flags &= ~SEGMENT_HAS_WINDOW;
}

TEST_F(MoveTest, GeometryBroughtToTheFrontStaysLastInOrder)
{
    tt_segment *s = segment("/s");
    const TC_Key one = marker_in("/s", 1);
    const TC_Key two = marker_in("/s", 2);
    marker_in("/s", 3);
    EXPECT_EQ(geometry_xs(s), (std::vector<float>{3, 2, 1}));
    TC_Bring_To_Front_By_Key(two);
    // The repeat checks that an item already at the front keeps its place.
    TC_Bring_To_Front_By_Key(two);
    EXPECT_EQ(geometry_xs(s), (std::vector<float>{3, 1, 2}));
    // Marker 1 goes behind marker 2, which was brought forward earlier: 3, 1, 2 becomes 3, 2, 1.
    // The latest item brought forward is the last in the list.
    TC_Bring_To_Front_By_Key(one);
    EXPECT_EQ(geometry_xs(s), (std::vector<float>{3, 2, 1}));
    EXPECT_NE(s->segment_flags & SEGMENT_FRONT_GEOMETRY, 0u);
    // A marker inserted now goes before the front items.
    marker_in("/s", 4);
    EXPECT_EQ(geometry_xs(s), (std::vector<float>{4, 3, 2, 1}));
}

TEST_F(MoveTest, MoveByKeyOfASegmentHoldsTheDatabaseForItsWholeRunThread)
{
    tt_segment *moving = segment("/from/moving");
    tt_segment *to = segment("/to");
    tt_world *world = _TOLVAR;
    // Set before the threads start, so that the lock calls make one thread wait for another. It
    // goes back to THREADING_NONE after both joins.
    world->threading_mode = THREADING_FULL;
    const TC_Key key = moving->header.key;

    std::atomic<bool> reading{false};
    std::atomic<bool> moved_while_read{false};
    std::thread reader([&] {
        lock_database_shared(world->database_lock);
        reading = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Read while the shared lock is still held: a move that changed the owner without waiting
        // for the lock would show up here after the 200 ms.
        moved_while_read = moving->header.owner == &to->header;
        unlock_database(world->database_lock);
    });
    // Waits until the reader holds the lock; otherwise the mover could run first and the reader
    // would find the segment already moved.
    while (!reading)
        std::this_thread::yield();
    std::thread mover([&] { TC_Move_By_Key(key, "/to"); });
    mover.join();
    reader.join();
    world->threading_mode = THREADING_NONE;
    EXPECT_FALSE(moved_while_read);
    EXPECT_EQ(moving->header.owner, &to->header);
}

} // namespace
