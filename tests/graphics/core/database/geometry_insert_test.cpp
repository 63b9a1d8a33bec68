// Tests of linking geometry into segments and levels of detail, the
// geometry list order and the subtree counters.
#include <gtest/gtest.h>

#include <vector>

#include "database/change_marks.h"
#include "database/geometry_insert.h"
#include "database/geometry_records.h"
#include "database/segments.h"
#include "tolvar.h"
#include "runtime/world.h"

namespace {

/* The mark an insertion passes for a new item: its contents changed and
 * its window redraws. */
constexpr uint32_t NEW_ITEM_MARK = CHANGED_CONTENTS | CHANGED_REDRAW | CHANGED_REGION | CHANGED_WHOLE_WINDOW |
                                   CHANGED_BELOW | CHANGED_SPECIAL_DRAWING;

// Returns the segment's record, which the public call does not hand over here. Tests also use it
// to reach a segment that exists already, such as "/t/u" after "/t/u/v" has been made.
tt_segment *segment(const char *path)
{
    TC_Create_Segment(path);
    return create_segment_by_path(path);
}

// The linking code casts an item to the record of its type, so the allocation has to be as large
// as that record. Types without a case, such as polylines and polygons, use tt_polygon; a test of
// a type with a larger record needs a new case here.
size_t record_size(uint8_t type)
{
    switch (type) {
    case TYPE_SHELL:
    case TYPE_MESH:
        return sizeof(tt_shell);
    case TYPE_MARKER:
        return sizeof(tt_marker);
    case TYPE_LIGHT:
        return sizeof(tt_light);
    default:
        return sizeof(tt_polygon);
    }
}

// The item starts with no owner. Linking it into a segment sets the owner, whereas the front-item
// tests set it by hand before appending.
tt_object_header *make_item(uint8_t type)
{
    tt_object_header *item = new_object(record_size(type), type, nullptr);
    item->change_flags = CHANGED_NEW_GEOMETRY;
    return item;
}

std::vector<tt_object_header *> geometry_of(tt_segment *s)
{
    std::vector<tt_object_header *> out;
    for (tt_object_header *p = s->geometry; p; p = p->next)
        out.push_back(p);
    return out;
}

/* Links an include of `target` into `includer` by hand (the include
 * entry points live elsewhere): owner, referrers list and contents. */
tt_include *include_segment(tt_segment *includer, tt_segment *target)
{
    // The includer becomes the owner, so a count can climb from the included segment through this
    // record to the includer.
    auto *inc = reinterpret_cast<tt_include *>(new_object(sizeof(tt_include), TYPE_INCLUDE, &includer->header));
    inc->included = &target->header;
    inc->referrer_next = target->referrers;
    // A back link holds the address of the pointer that leads to this record, either the list head
    // or the previous record's next field. When a record goes in at the head, the old head's back
    // link must therefore move to the new record's next field, and this has to happen before the
    // head is overwritten.
    inc->referrer_back = &target->referrers;
    if (target->referrers)
        reinterpret_cast<tt_include *>(target->referrers)->referrer_back = &inc->referrer_next;
    target->referrers = &inc->header;
    inc->header.next = includer->contents;
    inc->header.back = &includer->contents;
    if (includer->contents)
        includer->contents->back = &inc->header.next;
    includer->contents = &inc->header;
    return inc;
}

// Gives each test an empty segment "/s" in a freshly reset system. The segment is made after the
// reset, since one made earlier would not belong to the new tree.
class GeometryInsertTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        s = segment("/s");
    }
    void TearDown() override { TC_Reset_System(); }
    tt_segment *s = nullptr;
};

TEST_F(GeometryInsertTest, ListIsOrderedByTypeNewestFirst)
{
    // Lower types come first and the newest item leads its type: the shell goes ahead of the first
    // polyline, and the second polyline goes between them, giving shell, second, first.
    tt_object_header *p1 = link_new_geometry(&s->header, make_item(TYPE_POLYLINE), 0, NEW_ITEM_MARK);
    tt_object_header *sh = link_new_geometry(&s->header, make_item(TYPE_SHELL), 0, NEW_ITEM_MARK);
    tt_object_header *p2 = link_new_geometry(&s->header, make_item(TYPE_POLYLINE), 0, NEW_ITEM_MARK);
    EXPECT_EQ(geometry_of(s), (std::vector<tt_object_header *>{sh, p2, p1}));
    // A slot is indexed by the type's distance from FIRST_GEOMETRY_TYPE and points at the first
    // list item of that type, so the newer polyline has replaced the older one.
    EXPECT_EQ(s->first_of_type[TYPE_POLYLINE - FIRST_GEOMETRY_TYPE], p2);
    EXPECT_EQ(s->first_of_type[TYPE_SHELL - FIRST_GEOMETRY_TYPE], sh);
    // Creation serials rise; items get their flags and owner.
    EXPECT_LT(as_geometry(p1)->creation_serial, as_geometry(p2)->creation_serial);
    EXPECT_EQ(p1->owner, &s->header);
    EXPECT_TRUE(p1->flags & GEOMETRY_HAS_DATA);
    // Contains bits and the mark on the segment.
    EXPECT_EQ(s->contains & 0x13, 0x13u);
    EXPECT_TRUE(s->contains & KIND_HAS_DATA);
    // None of these is named in NEW_ITEM_MARK, so they show what the segment is marked with beyond
    // the mark passed by the caller.
    constexpr uint32_t placement = CHANGED_CUT_GEOMETRY | CHANGED_OCCLUSION_INDEX | CHANGED_RENDITION | CHANGED_TRANSFORM;
    EXPECT_EQ(s->header.change_flags & placement, placement);

    // Leaving the table: the slot takes the next item of the same type.
    leave_type_table(p2);
    EXPECT_EQ(s->first_of_type[TYPE_POLYLINE - FIRST_GEOMETRY_TYPE], p1);
    leave_type_table(sh);
    EXPECT_EQ(s->first_of_type[TYPE_SHELL - FIRST_GEOMETRY_TYPE], nullptr);
}

TEST_F(GeometryInsertTest, NewItemsGoBeforeFrontItems)
{
    tt_object_header *line = link_new_geometry(&s->header, make_item(TYPE_POLYLINE), 0, NEW_ITEM_MARK);
    tt_object_header *front = make_item(TYPE_SHELL);
    // A front item is put together by hand here: owner and flag are set before the append, and the
    // segment's own flag after it.
    front->owner = &s->header;
    front->flags |= OBJECT_FRONT;
    append_front_geometry(s, front);
    s->segment_flags |= SEGMENT_FRONT_GEOMETRY;
    EXPECT_EQ(s->first_of_type[TYPE_TABLE_FRONT_SLOT], front);
    // The marker lands after the polyline by type but still before the shell, although a shell
    // would sort ahead of both if it were not a front item.
    tt_object_header *marker = link_new_geometry(&s->header, make_item(TYPE_MARKER), 0, NEW_ITEM_MARK);
    EXPECT_EQ(geometry_of(s), (std::vector<tt_object_header *>{line, marker, front}));
}

/* What each slot of a segment's type table must hold, read off its list:
 * the first item of each type that is not brought to the front, and the
 * first front item. */
std::vector<tt_object_header *> expected_table(tt_segment *segment)
{
    std::vector<tt_object_header *> slots(TYPE_TABLE_SLOTS, nullptr);
    for (tt_object_header *p = segment->geometry; p; p = p->next) {
        // The front flag is tested before the type, because a front polyline belongs in the shared
        // front slot and must not fill the polyline slot.
        const int slot = (p->flags & OBJECT_FRONT) ? TYPE_TABLE_FRONT_SLOT : p->type - FIRST_GEOMETRY_TYPE;
        // The walk runs from the head, so keeping the first item seen for a slot gives the value
        // the table should hold.
        if (!slots[static_cast<size_t>(slot)])
            slots[static_cast<size_t>(slot)] = p;
    }
    return slots;
}

std::vector<tt_object_header *> table_of(tt_segment *segment)
{
    // Needs a table to exist; the tests check first_of_type for null before they come here.
    return std::vector<tt_object_header *>(segment->first_of_type, segment->first_of_type + TYPE_TABLE_SLOTS);
}

/* A front item owned by the segment, appended as a bring-to-front does. */
tt_object_header *append_front(tt_segment *segment, uint8_t type)
{
    tt_object_header *item = make_item(type);
    item->owner = &segment->header;
    item->flags |= OBJECT_FRONT;
    append_front_geometry(segment, item);
    segment->segment_flags |= SEGMENT_FRONT_GEOMETRY;
    return item;
}

TEST_F(GeometryInsertTest, ASegmentOfOneItemHasNoTypeTableAndItsSecondItemMakesOneFromTheList)
{
    // The first item, plain or in front; the second of the same type, of a
    // type before or after it, or in front.
    struct Case {
        const char *name;
        bool first_in_front;
        uint8_t first;
        bool second_in_front;
        uint8_t second;
    } const cases[] = {
        {"same type", false, TYPE_POLYLINE, false, TYPE_POLYLINE},
        {"a later type", false, TYPE_POLYLINE, false, TYPE_POLYGON},
        {"an earlier type", false, TYPE_POLYGON, false, TYPE_POLYLINE},
        {"a front item after a plain one", false, TYPE_POLYGON, true, TYPE_POLYLINE},
        {"a plain item after a front one", true, TYPE_POLYGON, false, TYPE_SHELL},
        {"two front items", true, TYPE_POLYGON, true, TYPE_POLYLINE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A table may remain once made, so each case needs a new segment to start without one. The
        // old pointer is stale after the delete and is replaced at once.
        TC_Delete_Segment("/s");
        s = segment("/s");
        tt_object_header *first = c.first_in_front
                                      ? append_front(s, c.first)
                                      : link_new_geometry(&s->header, make_item(c.first), 0, NEW_ITEM_MARK);
        EXPECT_EQ(geometry_of(s), std::vector<tt_object_header *>{first});
        // With a single item the list head is all there is to find, and no table is made for it.
        EXPECT_EQ(s->first_of_type, nullptr);
        tt_object_header *second = c.second_in_front
                                       ? append_front(s, c.second)
                                       : link_new_geometry(&s->header, make_item(c.second), 0, NEW_ITEM_MARK);
        // Stops the test on a null table, which table_of would otherwise read.
        ASSERT_NE(s->first_of_type, nullptr);
        std::vector<tt_object_header *> const list = geometry_of(s);
        ASSERT_EQ(list.size(), 2u);
        // The table is built from a list that already had an item, so comparing every slot catches
        // a first item that was left out, and not just a wrong slot for the second.
        EXPECT_EQ(table_of(s), expected_table(s));
        // Front items follow the others; plain items are ordered by type,
        // the newest of a type first.
        if (c.second_in_front)
            EXPECT_EQ(list, (std::vector<tt_object_header *>{first, second}));
        else if (c.first_in_front || c.second < c.first || c.second == c.first)
            EXPECT_EQ(list, (std::vector<tt_object_header *>{second, first}));
        else
            EXPECT_EQ(list, (std::vector<tt_object_header *>{first, second}));
    }
}

TEST_F(GeometryInsertTest, TheTableMadeLateFollowsEveryLaterLinkAndDelete)
{
    // The only item goes and another comes: still no table.
    TC_Delete_By_Key(link_new_geometry(&s->header, make_item(TYPE_POLYGON), 0, NEW_ITEM_MARK)->key);
    EXPECT_EQ(s->geometry, nullptr);
    link_new_geometry(&s->header, make_item(TYPE_MARKER), 0, NEW_ITEM_MARK);
    EXPECT_EQ(s->first_of_type, nullptr);

    // The order puts links before, after and among existing items: the second polyline must take
    // over a filled slot, and so must the last marker, whose slot was set by the marker linked
    // before the loop.
    for (uint8_t type : {TYPE_POLYLINE, TYPE_POLYGON, TYPE_SHELL, TYPE_POLYLINE, TYPE_MARKER}) {
        link_new_geometry(&s->header, make_item(type), 0, NEW_ITEM_MARK);
        ASSERT_NE(s->first_of_type, nullptr);
        EXPECT_EQ(table_of(s), expected_table(s)) << "after a link of type " << int(type);
    }
    append_front(s, TYPE_POLYLINE);
    // With a front polyline present, a new marker must move the marker slot and leave both the
    // front slot and the plain polyline slot alone.
    link_new_geometry(&s->header, make_item(TYPE_MARKER), 0, NEW_ITEM_MARK);
    EXPECT_EQ(table_of(s), expected_table(s));
    // Items go from the head of the list, each slot taking the next of its
    // kind: the table reads as the list at every step, down to empty.
    while (s->geometry) {
        tt_object_header *head = s->geometry;
        TC_Delete_By_Key(head->key);
        // The saved pointer is compared only as an address, since its item is gone. If a delete
        // failed to move the head, the loop would never end, so the test stops here.
        ASSERT_NE(s->geometry, head);
        EXPECT_EQ(table_of(s), expected_table(s));
    }
    // The table outlives its items: it was readable at each step down to the empty list, and here
    // its slots are all null.
    EXPECT_EQ(table_of(s), std::vector<tt_object_header *>(TYPE_TABLE_SLOTS, nullptr));
}

TEST_F(GeometryInsertTest, LevelOfDetailItemsHaveNoOwner)
{
    tt_object_header *shell = link_new_geometry(&s->header, make_item(TYPE_SHELL), 0, NEW_ITEM_MARK);
    // Stands for a shell opened at one level of detail. Given this entry in place of a segment
    // header, link_new_geometry works on the opened shell and uses index as the level.
    tt_open_list entry{};
    entry.header.type = TYPE_OPEN_LIST;
    entry.header.open_kind = OPEN_LOD;
    entry.header.opened = shell;
    entry.index = 3;
    tt_object_header *low = link_new_geometry(&entry.header, make_item(TYPE_POLYLINE), 0, NEW_ITEM_MARK);
    ASSERT_NE(low, nullptr);
    EXPECT_EQ(low->owner, nullptr);
    EXPECT_EQ(geometry_of(s), (std::vector<tt_object_header *>{shell}));
    auto *lods = reinterpret_cast<tt_lods *>(reinterpret_cast<tt_shell *>(shell)->lods);
    ASSERT_NE(lods, nullptr);
    // The array starts at level 1, because level 0 is the shell itself; level 3 is therefore found
    // at index 2.
    EXPECT_EQ(lods->levels[2], low);

    // Level 0 replaces the shell's data in place; key, serial, attributes,
    // place in the list and lods stay.
    TC_Key key = shell->key;
    int32_t serial = as_geometry(shell)->creation_serial;
    tt_object_header *attributes = as_geometry(shell)->attributes;
    auto *replacement = reinterpret_cast<tt_shell *>(make_item(TYPE_SHELL));
    // Static arrays are still valid when TearDown resets the system, after this body has returned.
    static float points[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // A face is written as its vertex count followed by its point indices: 3, then 0, 1, 2. One
    // triangle thus takes a list length of 4 and a face count of 1.
    static int32_t faces[4] = {3, 0, 1, 2};
    replacement->points = points;
    replacement->point_count = 3;
    replacement->face_list = faces;
    replacement->face_list_length = 4;
    replacement->face_count = 1;
    entry.index = 0;
    // The return value is the original shell and not the replacement, so keys and pointers held
    // elsewhere stay good.
    EXPECT_EQ(link_new_geometry(&entry.header, &replacement->geometry.header, 0, NEW_ITEM_MARK), shell);
    EXPECT_EQ(reinterpret_cast<tt_shell *>(shell)->point_count, 3);
    EXPECT_EQ(reinterpret_cast<tt_shell *>(shell)->face_count, 1);
    EXPECT_EQ(reinterpret_cast<tt_shell *>(shell)->face_list_length, 4);
    EXPECT_EQ(shell->key, key);
    EXPECT_EQ(as_geometry(shell)->creation_serial, serial);
    EXPECT_EQ(as_geometry(shell)->attributes, attributes);
    EXPECT_EQ(shell->owner, &s->header);
    EXPECT_EQ(geometry_of(s), (std::vector<tt_object_header *>{shell}));
    EXPECT_EQ(reinterpret_cast<tt_shell *>(shell)->lods, &lods->header);

    // Level 0 of a shell with an item of another type links nothing.
    EXPECT_EQ(link_new_geometry(&entry.header, make_item(TYPE_POLYLINE), 0, NEW_ITEM_MARK), nullptr);
}

TEST_F(GeometryInsertTest, KindBits)
{
    struct Case {
        uint8_t type;
        uint32_t bits;
    } cases[] = {
        {TYPE_CUTTING_PLANE, CONTAINS_CUTTING_PLANES},
        {TYPE_LIGHT, CONTAINS_FACE_LIGHTS | CONTAINS_EDGE_LIGHTS | CONTAINS_MARKER_LIGHTS | CONTAINS_SPECIAL_DRAWING},
        {TYPE_SPHERE, CONTAINS_FACES | CONTAINS_EDGES | CONTAINS_VERTICES},
        {TYPE_ELLIPSE, CONTAINS_FACES | CONTAINS_EDGES},
        {TYPE_ELLIPTICAL_ARC, CONTAINS_LINES},
        {TYPE_NURBS_CURVE, CONTAINS_LINES | CONTAINS_MARKERS},
        {TYPE_MARKER, CONTAINS_MARKERS},
        {TYPE_TEXT, CONTAINS_TEXT},
        {TYPE_STRING_CURSOR, CONTAINS_STRING_CURSORS},
        {TYPE_MISSING_GEOMETRY, CONTAINS_FACES | CONTAINS_EDGES | CONTAINS_LINES | CONTAINS_VERTICES},
    };
    for (const Case &c : cases) {
        // For these types the bits follow from the type alone, so a zeroed record on the stack is
        // enough. An image needs its full record, because its format is read as well.
        tt_geometry g{};
        g.header.type = c.type;
        EXPECT_EQ(geometry_kind_bits(&g.header), c.bits) << int(c.type);
    }
    tt_image image{};
    image.geometry.header.type = TYPE_IMAGE;
    image.format = 4;
    EXPECT_EQ(geometry_kind_bits(&image.geometry.header), CONTAINS_IMAGES | CONTAINS_SPECIAL_DRAWING);
    image.format = 1;
    EXPECT_EQ(geometry_kind_bits(&image.geometry.header), CONTAINS_IMAGES);
}

TEST_F(GeometryInsertTest, CountersFollowIncludesAndStopAtWindows)
{
    tt_segment *lamp = segment("/lamps/lamp");
    tt_segment *left = segment("/scene/left");
    tt_segment *right = segment("/scene/right");
    // The lamp is now reached by three ways: through its owner "/lamps", and through the includes
    // in left and right. A count added to it climbs each way, so "/scene" receives it twice.
    include_segment(left, lamp);
    include_segment(right, lamp);
    add_light_count(lamp, 1);
    for (tt_segment *g : {lamp, left, right})
        EXPECT_EQ(g->light_count, 1);
    EXPECT_EQ(as_segment(left->header.owner)->light_count, 2);  // "/scene" through both
    // One comes through "/lamps" and two through "/scene".
    EXPECT_EQ(_TOLVAR->root->light_count, 3);  // both includers and "/lamps"

    // A window segment keeps the count to itself.
    tt_segment *win = segment("/w");
    tt_segment *inner = segment("/w/inner");
    // The window segment takes the count of 2 from inner and passes nothing up, so the root keeps
    // the value saved on the next line.
    win->segment_flags |= SEGMENT_HAS_WINDOW;
    int16_t root_before = _TOLVAR->root->light_count;
    add_light_count(inner, 2);
    EXPECT_EQ(win->light_count, 2);
    EXPECT_EQ(_TOLVAR->root->light_count, root_before);

    // The subtracting functions take the amount first and the segment second, the reverse of the
    // adding ones. The lamp held 1, and 1 - 5 gives -4.
    subtract_light_count(5, lamp);
    EXPECT_EQ(lamp->light_count, -4);  // lights may go negative

    add_cutting_plane_count(s, 2);
    // Taking 3 from 2 would give -1, so the whole change is dropped and the count stays at 2; it
    // is not cut to 0. The next call takes exactly 2 and is made.
    subtract_cutting_plane_count(3, s);
    EXPECT_EQ(s->cutting_plane_count, 2);  // never below zero
    subtract_cutting_plane_count(2, s);
    EXPECT_EQ(s->cutting_plane_count, 0);

    add_transparency_count(s, 1);
    add_shadow_count(s, 1);
    // Clears one count while the other stays at 1, which shows that the two are kept in separate
    // fields.
    subtract_transparency_count(1, s);
    EXPECT_EQ(s->transparency_count, 0);
    EXPECT_EQ(s->simple_shadow_count, 1);
    EXPECT_TRUE(s->header.change_flags & TRANSPARENCY_COUNT_MARK);
}

/* One subtree counter: its add and subtract forms, its field and the mark
 * a change puts on each segment it passes. */
struct tt_counter_case {
    const char *name;
    void (*add)(tt_segment *, int32_t);
    void (*subtract)(int32_t, tt_segment *);
    // A pointer to member lets one loop read whichever counter the row names, on any segment.
    int16_t tt_segment::*field;
    uint32_t mark;
    bool floored;  // a change below zero is not made
};

// Transparency and simple shadows expect the same marks. The cutting plane count is the one that
// refuses to go below zero. A new counter added here is run through both tests below.
const tt_counter_case COUNTERS[] = {
    {"lights", add_light_count, subtract_light_count, &tt_segment::light_count, CHANGED_DRAW_AGAIN | CHANGED_CONTENTS | CHANGED_REDRAW | CHANGED_REGION | CHANGED_WHOLE_WINDOW | CHANGED_BELOW | CHANGED_LIGHTING | CHANGED_SPECIAL_DRAWING | CHANGED_RENDITION, false},
    {"cutting planes", add_cutting_plane_count, subtract_cutting_plane_count, &tt_segment::cutting_plane_count,
     CHANGED_DRAW_AGAIN | CHANGED_CONTENTS | CHANGED_REDRAW | CHANGED_REGION | CHANGED_WHOLE_WINDOW | CHANGED_BELOW | CHANGED_SPECIAL_DRAWING | CHANGED_CUT_GEOMETRY | CHANGED_RENDITION | CHANGED_TRANSFORM, true},
    {"transparency", add_transparency_count, subtract_transparency_count, &tt_segment::transparency_count, CHANGED_FACES | CHANGED_DRAW_AGAIN | CHANGED_CONTENTS | CHANGED_REDRAW | CHANGED_REGION | CHANGED_WHOLE_WINDOW | CHANGED_DESCENDANTS | CHANGED_BELOW | CHANGED_LIGHTING | CHANGED_SPECIAL_DRAWING,
     false},
    {"simple shadows", add_shadow_count, subtract_shadow_count, &tt_segment::simple_shadow_count, CHANGED_FACES | CHANGED_DRAW_AGAIN | CHANGED_CONTENTS | CHANGED_REDRAW | CHANGED_REGION | CHANGED_WHOLE_WINDOW | CHANGED_DESCENDANTS | CHANGED_BELOW | CHANGED_LIGHTING | CHANGED_SPECIAL_DRAWING, false},
};

TEST(SubtreeCounters, EachCounterClimbsOwnersAndIncludersAndMarksWhatItPasses)
{
    for (const tt_counter_case &c : COUNTERS) {
        // These tests have no fixture, so each round resets the system itself and the last reset
        // is made after the loop.
        TC_Reset_System();
        tt_segment *v = segment("/t/u/v");
        tt_segment *u = segment("/t/u");
        tt_segment *t = segment("/t");
        tt_segment *i = segment("/i");
        include_segment(i, v);
        // Clears the marks after the tree is built, so that those found below come from the count
        // change and not from setting up.
        clear_change_flags(_TOLVAR->root);

        c.add(v, 2);
        for (tt_segment *g : {v, u, t, i})
            EXPECT_EQ(g->*c.field, 2) << c.name;
        // The root gets 2 through v, u and t, and 2 more through i, which includes v.
        EXPECT_EQ(_TOLVAR->root->*c.field, 4) << c.name << ": through the owners and through the includer";
        for (tt_segment *g : {v, i})
            EXPECT_EQ(g->header.change_flags & c.mark, c.mark) << c.name;

        // Three more than counted: each segment applies the change by
        // itself, so the root (at 4) still goes down once.
        c.subtract(3, v);
        for (tt_segment *g : {v, u, t, i})
            EXPECT_EQ(g->*c.field, c.floored ? 2 : -1) << c.name;
        EXPECT_EQ(_TOLVAR->root->*c.field, c.floored ? 1 : -2) << c.name;
    }
    TC_Reset_System();
}

TEST(SubtreeCounters, WindowsAndDriversKeepTheirCountsAndTransparencyAlsoStopsAtHeuristics)
{
    struct Case {
        uint32_t boundary_flags;
        // Set for the heuristics flags, which hold back the transparency count but let the other
        // three pass on to the root.
        bool stops_transparency_only;
    } cases[] = {
        {SEGMENT_HAS_WINDOW, false},
        {SEGMENT_HAS_DRIVER, false},
        {SEGMENT_HEURISTICS_A, true},
        {SEGMENT_HEURISTICS_B, true},
    };
    for (const Case &k : cases) {
        for (const tt_counter_case &c : COUNTERS) {
            // Boundary flags and counts would carry over otherwise, so every pairing of flag and
            // counter has its own tree.
            TC_Reset_System();
            tt_segment *x = segment("/w/x");
            tt_segment *w = segment("/w");
            w->segment_flags |= k.boundary_flags;
            c.add(x, 1);
            // The row's add function tells whether this is the transparency counter.
            bool stops = !k.stops_transparency_only || c.add == add_transparency_count;
            // A boundary still counts what is below it: it takes the 1 itself and only the
            // segments above it are spared.
            EXPECT_EQ(w->*c.field, 1) << c.name << " " << std::hex << k.boundary_flags;
            EXPECT_EQ(_TOLVAR->root->*c.field, stops ? 0 : 1) << c.name << " " << std::hex << k.boundary_flags;
        }
    }
    TC_Reset_System();
}

} // namespace
