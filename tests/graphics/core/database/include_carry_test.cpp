// What a new include carries from the included segment into its includer,
// with the values the design gives: the change marks of the include and of
// the includer by what the included segment holds, the bound carried in
// through the included segment's own modelling matrix, and instance
// records for the include under every instance of the includer.
#include "../geometry/geometry_fixture.h"

#include <string>
#include <vector>

#include "database/bounding.h"
#include "database/geometry_records.h"
#include "database/pathnames.h"
#include "database/segments.h"

namespace {

const float SQUARE[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};

class IncludeCarryTest : public GeometryTest {
protected:
    static tt_segment *make(const char *path)
    {
        TC_Create_Segment(path);
        return find_one_segment(path);
    }

    /* Includes `target` into `includer` and answers the new include. */
    static tt_include *include_into(const char *includer, tt_segment *target)
    {
        TC_Open_Segment(includer);
        const TC_Key key = TC_KInclude_Segment_By_Key(target->header.key);
        TC_Close_Segment();
        return reinterpret_cast<tt_include *>(find_internal_key_object(key));
    }

    /* Every change word cleared, as a finished update leaves the tree. */
    static void as_drawn() { clear_change_flags(_TOLVAR->root); }
};

/* ---- change marks ---- */

struct mark_case {
    const char *held;                 // what the included segment holds
    void (*fill)();                   // fills the open included segment
    uint32_t include_word;            // the new include's change-flag word
    uint32_t includer_word;           // the includer's, from a cleared word
};

// The include starts with 0x1800. A segment holding faces marks it with
// 0x1B4919F; one holding any other drawn kind (or one with a window) with
// 0xA4119F; an empty one leaves it and marks the includer with 0x1000
// alone. A mark climbing from the include to the includer drops 0x400 and
// 0x800, and 0x8 and 0x4000 when it lacks 0x200.
const mark_case mark_cases[] = {
    {"faces", [] { TC_Insert_Polygon(4, SQUARE); }, 0x1800 | 0x1B4919F, 0x1B4919F & ~0x4C08u},
    {"a shell", [] {
         const int32_t faces[] = {4, 0, 1, 2, 3};
         TC_KInsert_Shell(4, SQUARE, 5, faces);
     },
     0x1800 | 0x1B4919F, 0x1B4919F & ~0x4C08u},
    {"lines", [] { TC_Insert_Polyline(4, SQUARE); }, 0x1800 | 0xA4119F, 0xA4119F & ~0x4C08u},
    {"a marker", [] { TC_Insert_Marker(0, 0, 0); }, 0x1800 | 0xA4119F, 0xA4119F & ~0x4C08u},
    {"text", [] { TC_Insert_Text(0, 0, 0, "t"); }, 0x1800 | 0xA4119F, 0xA4119F & ~0x4C08u},
    {"a window and nothing else", [] { TC_Set_Window(-1, 0, -1, 0); }, 0x1800 | 0xA4119F, 0xA4119F & ~0x4C08u},
    {"nothing", [] {}, 0x1800, 0x1000},
};

TEST_F(IncludeCarryTest, MarksOfTheIncludeAndTheIncluderFollowWhatTheIncludedSegmentHolds)
{
    for (const mark_case &c : mark_cases) {
        SCOPED_TRACE(c.held);
        TC_Reset_System();
        enter_routine("Include_Carry_Test");
        tt_segment *target = make("/lib/part");
        TC_Open_Segment("/lib/part");
        c.fill();
        TC_Close_Segment();
        tt_segment *includer = make("/scene/holder");
        as_drawn();
        _TOLVAR->pending_changes = 0;
        ASSERT_EQ(includer->header.change_flags, 0u);

        tt_include *made = include_into("/scene/holder", target);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->header.change_flags, c.include_word);
        EXPECT_EQ(includer->header.change_flags, c.includer_word);
        // A mark that asks for a redraw (0x10) sets the pending changes.
        EXPECT_EQ(_TOLVAR->pending_changes != 0, (c.include_word & 0x10) != 0);
    }
}

/* ---- bounds ---- */

class IncludeBoundsTest : public IncludeCarryTest {
protected:
    /* /lib/part: a polyline off the plane from (0, 0, 1) to (1, 2, 3),
     * moved by its own modelling matrix 10 along x. */
    static tt_segment *moved_part()
    {
        tt_segment *part = make("/lib/part");
        TC_Open_Segment("/lib/part");
        const float line[] = {0, 0, 1, 1, 2, 3};
        TC_Insert_Polyline(2, line);
        TC_Translate_Object(10, 0, 0);
        TC_Close_Segment();
        return part;
    }

    static void expect_cuboid(const tt_bounding *volume, const float (&min)[3], const float (&max)[3])
    {
        ASSERT_NE(volume, nullptr);
        ASSERT_EQ(volume->form, BOUNDING_CUBOID);
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(volume->cuboid.min[i], min[i]) << i;
            EXPECT_FLOAT_EQ(volume->cuboid.max[i], max[i]) << i;
        }
    }
};

TEST_F(IncludeBoundsTest, TheIncludedBoundArrivesThroughTheIncludedSegmentsMatrix)
{
    TC_Define_System_Options("bounding volumes");
    tt_segment *part = moved_part();
    // The part's own bound is in its own space; its matrix applies on the
    // way to whatever holds it.
    expect_cuboid(part->bounds, {0, 0, 1}, {1, 2, 3});
    tt_segment *holder = make("/scene/holder");
    ASSERT_EQ(holder->bounds, nullptr);
    include_into("/scene/holder", part);
    expect_cuboid(holder->bounds, {10, 0, 1}, {11, 2, 3});
    expect_cuboid(find_one_segment("/scene")->bounds, {10, 0, 1}, {11, 2, 3});
}

TEST_F(IncludeBoundsTest, ABoundTheIncludedSegmentLacksIsComputedWhenBoundsAreKept)
{
    TC_Define_System_Options("no bounding volumes");
    tt_segment *part = moved_part();
    ASSERT_EQ(part->bounds, nullptr) << "made while no bounds were kept";
    TC_Define_System_Options("bounding volumes");
    tt_segment *holder = make("/scene/holder");
    include_into("/scene/holder", part);
    expect_cuboid(holder->bounds, {10, 0, 1}, {11, 2, 3});
}

TEST_F(IncludeBoundsTest, NoBoundIsCarriedWhileBoundsAreNotKept)
{
    TC_Define_System_Options("no bounding volumes");
    tt_segment *part = moved_part();
    tt_segment *holder = make("/scene/holder");
    include_into("/scene/holder", part);
    EXPECT_EQ(holder->bounds, nullptr);
}

TEST_F(IncludeBoundsTest, TheBoundGrowsTheIncludersOwnAndStopsAtAWindow)
{
    TC_Define_System_Options("bounding volumes");
    tt_segment *part = moved_part();
    tt_segment *holder = make("/outer/holder");
    TC_Open_Segment("/outer/holder");
    TC_Set_Window(-1, 1, -1, 1);
    const float near[] = {-1, -1, -1, 0, 0, 0};
    TC_Insert_Polyline(2, near);
    TC_Close_Segment();
    tt_segment *outer = find_one_segment("/outer");
    ASSERT_NE(outer, nullptr);
    ASSERT_EQ(outer->bounds, nullptr) << "a window keeps its bound to itself";
    include_into("/outer/holder", part);
    expect_cuboid(holder->bounds, {-1, -1, -1}, {11, 2, 3});
    EXPECT_EQ(outer->bounds, nullptr);
}

/* ---- instances ---- */

std::string stands_for(const tt_instance *instance)
{
    const tt_object_header *item = instance ? instance->stands_for : nullptr;
    if (!item)
        return "nothing";
    if (item->type == TYPE_INCLUDE)
        return "include";
    const auto *segment = reinterpret_cast<const tt_segment *>(item);
    return segment->name.length > 0 ? std::string(segment->name.text, static_cast<size_t>(segment->name.length))
                                    : "nameless";
}

std::vector<std::string> children_of(const tt_instance *instance)
{
    std::vector<std::string> names;
    for (tt_object_header *c = instance ? instance->children : nullptr; c; c = c->next)
        names.push_back(stands_for(reinterpret_cast<tt_instance *>(c)));
    return names;
}

TEST_F(IncludeCarryTest, TheIncludeGetsInstancesUnderEveryInstanceOfItsIncluder)
{
    tt_segment *part = make("/lib/part");
    tt_segment *bolt = make("/lib/part/bolt");
    tt_segment *other = make("/lib/other");
    tt_segment *holder = make("/scene/holder");
    make("/scene/holder/x");
    include_into("/scene/holder", other);
    tt_segment *scene = find_one_segment("/scene");
    // Two paths to /scene, as two includes of it would make.
    tt_object_header *first_cell = nullptr;
    tt_object_header *second_cell = nullptr;
    tt_instance *first = create_instances(&first_cell, &scene->header, nullptr);
    tt_instance *second = create_instances(&second_cell, &scene->header, nullptr);
    const int32_t part_held = part->header.reference_count;
    const int32_t bolt_held = bolt->header.reference_count;

    tt_include *made = include_into("/scene/holder", part);
    ASSERT_NE(made, nullptr);
    int paths = 0;
    for (tt_instance *top : {first, second}) {
        ASSERT_EQ(children_of(top), std::vector<std::string>{"holder"});
        auto *holder_instance = reinterpret_cast<tt_instance *>(top->children);
        ASSERT_EQ(holder_instance->stands_for, &holder->header);
        // The new include first, as in the includer's contents.
        ASSERT_EQ(children_of(holder_instance), (std::vector<std::string>{"include", "include", "x"}));
        auto *include_instance = reinterpret_cast<tt_instance *>(holder_instance->children);
        EXPECT_EQ(include_instance->stands_for, &made->header);
        EXPECT_EQ(include_instance->header.owner, &holder_instance->header);
        EXPECT_EQ(include_instance->header.key, NO_KEY);
        EXPECT_EQ(include_instance->header.reference_count, 1);
        ASSERT_EQ(children_of(include_instance), std::vector<std::string>{"part"});
        auto *part_instance = reinterpret_cast<tt_instance *>(include_instance->children);
        EXPECT_EQ(children_of(part_instance), std::vector<std::string>{"bolt"});
        for (tt_instance *i = made->instances; i; i = i->instance_next)
            paths += i == include_instance ? 1 : 0;
    }
    EXPECT_EQ(paths, 2) << "both are on the include's chain of instances";
    // Each instance holds what it stands for once.
    EXPECT_EQ(made->header.reference_count, 1 + 2);
    EXPECT_EQ(part->header.reference_count, part_held + 1 + 2) << "the include and its two instances";
    EXPECT_EQ(bolt->header.reference_count, bolt_held + 2);
}

TEST_F(IncludeCarryTest, AnIncluderWithoutInstancesGetsNone)
{
    tt_segment *part = make("/lib/part");
    make("/scene/holder");
    tt_include *made = include_into("/scene/holder", part);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->instances, nullptr);
    EXPECT_EQ(part->instances, nullptr);
}

} // namespace
