// Copying segments: where copies go (their own name, their own subtree,
// existing segments), which user keys they keep, the key mapping, what
// includes carry into a copy, and copies that own what they hold so that
// source and copy live and die apart.
#include "../attributes/attributes_fixture.h"

#include "attributes/user_options.h"
#include "database/change_marks.h"
#include "database/copy.h"
#include "geometry/shell.h"

#include <functional>
#include <string>

namespace {

using namespace attribute_testing;

// Copies small scenes through the public TC_ calls, then checks the result in the database's own
// lists, counts and key lookups instead of trusting the calls' answers. Most tests build a source
// by pathname, copy it and compare. Several also change or delete the source and finish the update
// before reading the copy again, so that storage still shared between the two would show. CopyTest
// works on the attribute store's fixture. The later tests use a fixture of their own that starts
// from a reset system, and one of them runs a table of attribute types through the same sequence.
class CopyTest : public AttributeStoreFixture {
protected:
    // Follows the raw next links and leaves out entries that are not live, so that an object
    // deleted but still linked does not disturb the counts. The result keeps list order, and its
    // pointers are borrowed from the segment.
    static std::vector<tt_object_header *> live_contents(tt_segment *segment)
    {
        std::vector<tt_object_header *> items;
        for (tt_object_header *c = segment->contents; c; c = c->next)
            if (live(c))
                items.push_back(c);
        return items;
    }

    // Geometry hangs on a list separate from contents, which holds subsegments and includes. A
    // test that expects a segment to be unchanged must therefore look at the list its item would
    // land in.
    static std::vector<tt_object_header *> live_geometry(tt_segment *segment)
    {
        std::vector<tt_object_header *> items;
        for (tt_object_header *g = segment->geometry; g; g = g->next)
            if (live(g))
                items.push_back(g);
        return items;
    }

    // Each point is (i, 1, 1): a count of 3 gives (0,1,1), (1,1,1), (2,1,1). The count serves the
    // tests as the polyline's identity, and x tells its points apart. The segment is closed again
    // before the return, so the caller's open segment is as it was.
    static TC_Key polyline_in(const char *segment_path, int32_t count)
    {
        std::vector<float> points(static_cast<size_t>(count) * 3, 1.0f);
        for (int32_t i = 0; i < count; ++i)
            points[static_cast<size_t>(i) * 3] = static_cast<float>(i);
        TC_Open_Segment(segment_path);
        const TC_Key key = TC_KInsert_Polyline(count, points.data());
        TC_Close_Segment();
        return key;
    }

    // The cast checks no type, so the item must be known to be a polyline.
    static int32_t polyline_count(tt_object_header *item)
    {
        return reinterpret_cast<tt_polyline *>(item)->point_count;
    }
};

TEST_F(CopyTest, OntoItsOwnNameInItsOwnParentAnswersItsKeyAndCopiesNothing)
{
    tt_segment *p = segment("/p");
    tt_segment *a = segment("/p/a");
    polyline_in("/p/a", 2);
    EXPECT_EQ(TC_KCopy_Segment("/p/a", "/p/a"), a->header.key);
    EXPECT_EQ(TC_KCopy_Segment("/p/a", "/p/*"), a->header.key);
    EXPECT_EQ(live_contents(p).size(), 1u);
    EXPECT_EQ(live_geometry(a).size(), 1u);
}

TEST_F(CopyTest, IntoItsOwnSubsegmentCopiesTheTreeOnce)
{
    segment("/a/b/c");
    // The star keeps the source's name, so the copy lands at /a/b/a, inside the tree that is being
    // walked.
    const TC_Key copy = TC_KCopy_Segment("/a", "/a/b/*");
    tt_segment *made = find_one_segment("/a/b/a");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->header.key, copy);
    tt_segment *copied_b = find_one_segment("/a/b/a/b");
    ASSERT_NE(copied_b, nullptr);
    // The copied b holds c only: the copy under way is not copied into
    // itself.
    ASSERT_EQ(live_contents(copied_b).size(), 1u);
    // The length alone would also fit a child named a. The lookup of /a/b/a/b/a that follows rules
    // that out, and the two checks together leave c.
    EXPECT_EQ(reinterpret_cast<tt_segment *>(live_contents(copied_b)[0])->name.length, 1);
    EXPECT_EQ(find_one_segment("/a/b/a/b/a"), nullptr);
    // The mark for a running copy must be off again once the call returns.
    EXPECT_EQ(made->segment_flags & SEGMENT_COPY_IN_PROGRESS, 0u);
}

TEST_F(CopyTest, ExistingEmptySegmentIsFilledAndANonEmptyOneRefuses)
{
    segment("/src");
    polyline_in("/src", 3);
    tt_segment *empty = segment("/dst");
    tt_segment *full = segment("/full");
    polyline_in("/full", 5);

    // The copy goes into the segment that is already there, so the answer is that segment's
    // existing key and pointers to it stay good.
    EXPECT_EQ(TC_KCopy_Segment("/src", "/dst"), empty->header.key);
    ASSERT_EQ(live_geometry(empty).size(), 1u);
    EXPECT_EQ(polyline_count(live_geometry(empty)[0]), 3);
    // The copied polyline must name the destination as its owner, not /src, where its original
    // stays.
    EXPECT_EQ(live_geometry(empty)[0]->owner, &empty->header);

    // A refusal answers NO_KEY and must come before anything is altered: the polyline of 5 points
    // still stands alone, with no 3-point one beside it.
    EXPECT_EQ(TC_KCopy_Segment("/src", "/full"), NO_KEY);
    ASSERT_EQ(live_geometry(full).size(), 1u);
    EXPECT_EQ(polyline_count(live_geometry(full)[0]), 5);
}

TEST_F(CopyTest, OnlyAPositiveKeyOfTheOwnersScopeGoesAlong)
{
    struct key_case {
        const char *scope;
        TC_Key key;
        bool kept;
    };
    // The second case differs from the first in scope alone and the third in the key alone, so
    // each refusal has a single cause: 5 is dropped when global, and 0 is dropped although it is
    // local.
    const key_case cases[] = {{"local", 5, true}, {"global", 5, false}, {"local", 0, false}};
    for (const key_case &c : cases) {
        // The cases reuse /s, /t and key 5, so each needs an empty database. Otherwise /t would
        // already hold the previous case's polyline and the copy would be refused.
        TC_Reset_System();
        enter_routine("Copy_Test");
        segment("/s");
        const TC_Key item = polyline_in("/s", 2);
        // The renumbering has to succeed first, or a copy without the key would prove nothing
        // about copying.
        ASSERT_EQ(TC_KRenumber_Key(item, c.key, c.scope), c.key) << c.scope << c.key;
        const TC_Key copy_key = TC_KCopy_Segment("/s", "/t");
        tt_segment *t = find_one_segment("/t");
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->header.key, copy_key);
        ASSERT_EQ(live_geometry(t).size(), 1u);
        tt_object_header *copied = live_geometry(t)[0];
        if (c.kept) {
            EXPECT_EQ(copied->key, c.key);
            // The key is looked up from the copy's own segment. The source's polyline holds 5 as
            // well, so this also shows that the local scopes stay apart.
            EXPECT_EQ(find_object_by_key(&t->header, c.key), copied);
        } else {
            // An item without a user key answers with its internal key, and those lie below
            // NO_KEY.
            EXPECT_EQ(copied->key, copied->internal_key) << c.scope << c.key;
            EXPECT_LT(copied->key, NO_KEY);
        }
    }
}

TEST_F(CopyTest, MappingNamesTheCopiesAndLeavesMinusOneForTheRest)
{
    tt_segment *m = segment("/m");
    tt_segment *sub = segment("/m/sub");
    tt_segment *other = segment("/other");
    const TC_Key line = polyline_in("/m", 2);
    // Three keys belong to the copied tree: the line, the top segment and its child. /other exists
    // but lies outside the tree, and 4242 was given to nothing here.
    const TC_Key old_keys[] = {line, m->header.key, sub->header.key, other->header.key, 4242};
    // The 7s make an entry that the call leaves unwritten visible, since 7 is neither NO_KEY nor
    // an expected copy's key.
    TC_Key new_keys[] = {7, 7, 7, 7, 7};
    tt_segment *dest = segment("/dest");
    TC_Open_Segment("/dest");
    // The copy goes under the open segment and keeps its name, hence /dest/m below.
    TC_Copy_Segment_With_Mapping("/m", 5, old_keys, new_keys);
    TC_Close_Segment();

    tt_segment *copied_m = find_one_segment("/dest/m");
    tt_segment *copied_sub = find_one_segment("/dest/m/sub");
    ASSERT_NE(copied_m, nullptr);
    ASSERT_NE(copied_sub, nullptr);
    EXPECT_EQ(copied_m->header.owner, &dest->header);
    // The mapping hands out internal keys, so the lookup goes through the internal key table.
    tt_object_header *copied_line = find_internal_key_object(new_keys[0]);
    ASSERT_NE(copied_line, nullptr);
    EXPECT_EQ(copied_line->type, TYPE_POLYLINE);
    EXPECT_EQ(copied_line->owner, &copied_m->header);
    // Entries answer by position: slot 1 asked for /m and slot 2 for its child, whatever order the
    // copy visits them in.
    EXPECT_EQ(new_keys[1], copied_m->header.internal_key);
    EXPECT_EQ(new_keys[2], copied_sub->header.internal_key);
    EXPECT_EQ(new_keys[3], NO_KEY);
    EXPECT_EQ(new_keys[4], NO_KEY);
}

TEST_F(CopyTest, IncludeOfACopyDrawsTheSameSegmentAndCarriesItsLights)
{
    tt_segment *lamp = segment("/lamp");
    insert_light(lamp);
    insert_light(lamp);
    segment("/room");
    TC_Open_Segment("/room");
    TC_Include_Segment("/lamp");
    TC_Close_Segment();
    segment("/house");
    // Taken after /room includes the lamp, so whatever that include already adds to the root is
    // part of the baseline.
    const int root_before = root_->light_count;

    // The containing segment must exist; the last name is the copy's.
    TC_Copy_Segment("/room", "/missing/room2");
    // The refused copy must not create the missing parent on its way.
    EXPECT_EQ(find_one_segment("/missing"), nullptr);
    TC_Copy_Segment("/room", "/house/room2");
    tt_segment *copy = find_one_segment("/house/room2");
    ASSERT_NE(copy, nullptr);
    const std::vector<tt_object_header *> items = live_contents(copy);
    ASSERT_EQ(items.size(), 1u);
    ASSERT_EQ(items[0]->type, TYPE_INCLUDE);
    // The include is copied but its target is not: both includes name the one /lamp.
    EXPECT_EQ(include_target(items[0]), lamp);
    // The lamp's two lights count through the copied include and are passed up to the parent and
    // the root, so each rises by 2.
    EXPECT_EQ(copy->light_count, 2);
    EXPECT_EQ(find_one_segment("/house")->light_count, 2);
    EXPECT_EQ(root_->light_count, root_before + 2);
    // The copy's include stands in the lamp's referrers list.
    bool referred = false;
    for (tt_object_header *r = lamp->referrers; r; r = next_referrer(r))
        referred |= r == items[0];
    EXPECT_TRUE(referred);
}

TEST_F(CopyTest, GeometryKeepsItsOrderAndOwnsItsPoints)
{
    tt_segment *s = segment("/s");
    polyline_in("/s", 2);
    polyline_in("/s", 3);
    polyline_in("/s", 4);
    // The order is read from the source's list instead of assumed to be 2, 3, 4, because the test
    // is about equal order and not about where an insertion lands.
    std::vector<int32_t> source_order;
    for (tt_object_header *g : live_geometry(s))
        source_order.push_back(polyline_count(g));

    TC_Copy_Segment("/s", "/t");
    tt_segment *t = find_one_segment("/t");
    ASSERT_NE(t, nullptr);
    std::vector<int32_t> copy_order;
    for (tt_object_header *g : live_geometry(t)) {
        copy_order.push_back(polyline_count(g));
        // Compared for equality, so a copied item must carry exactly these change marks, neither
        // fewer nor any left over from its source.
        EXPECT_EQ(g->change_flags, COPY_CHANGES);
    }
    EXPECT_EQ(copy_order, source_order);
    const float *copied_points = reinterpret_cast<tt_polyline *>(live_geometry(t)[0])->points;
    // Different addresses show that the array was duplicated. The read after the source's deletion
    // tests the same thing by use.
    EXPECT_NE(copied_points, reinterpret_cast<tt_polyline *>(live_geometry(s)[0])->points);

    // The source goes; the copy's points stay readable.
    TC_Delete_Segment("/s");
    finish_update();
    int32_t count = 0;
    // Twelve floats hold four points, enough for the longest polyline made here, whichever stands
    // first in the list.
    float points[12] = {};
    TC_Show_Polyline(live_geometry(t)[0]->key, &count, points);
    EXPECT_EQ(count, copy_order[0]);
    // Element 3 is the x of the second point, which polyline_in set to 1. The zeroed buffer would
    // give 0 if nothing were written.
    EXPECT_EQ(points[3], 1.0f);
}

TEST_F(CopyTest, ShellCopyOwnsItsArraysAndUserOptionsCopyApart)
{
    const float points[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    // One face, given as its corner count 4 followed by the point indices 0 to 3. The list is
    // therefore 5 long while the shell has 1 face.
    const int32_t faces[] = {4, 0, 1, 2, 3};
    TC_Open_Segment("/s");
    const TC_Key shell_key = TC_KInsert_Shell(4, points, 5, faces);
    TC_Set_User_Options("part=bolt");
    TC_Set_User_Index(3, 33);
    TC_Close_Segment();
    ASSERT_NE(shell_key, NO_KEY);

    TC_Copy_Segment("/s", "/t");
    TC_Open_Segment("/s");
    // Changed after the copy and before the deletion, so a copy that shared the record would read
    // "part=nut" below.
    TC_Set_User_Options("part=nut");
    TC_Close_Segment();
    TC_Delete_Segment("/s");
    finish_update();

    tt_segment *t = find_one_segment("/t");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(live_geometry(t).size(), 1u);
    auto *shell = reinterpret_cast<tt_shell *>(live_geometry(t)[0]);
    EXPECT_EQ(shell->point_count, 4);
    EXPECT_EQ(shell->face_count, 1);
    EXPECT_EQ(std::vector<float>(shell->points, shell->points + 12), std::vector<float>(points, points + 12));
    EXPECT_EQ(std::vector<int32_t>(shell->face_list, shell->face_list + 5), std::vector<int32_t>(faces, faces + 5));
    // The segment's summary of what it contains must follow the copied shell, not just the
    // geometry list.
    EXPECT_GT(t->contains & CONTAINS_FACES, 0u);

    TC_Open_Segment("/t");
    char buffer[64] = {};
    TC_Show_User_Options(buffer);
    EXPECT_STREQ(buffer, "part=bolt");
    intptr_t value = 0;
    // The value arrives through the pointer. It starts at 0, so 33 can only have come from the
    // call.
    EXPECT_EQ(TC_Show_One_User_Index(3, &value), -1);
    EXPECT_EQ(value, 33);
    TC_Close_Segment();
}

TEST_F(CopyTest, AttributesOfTheDrawingTypesReadBackTheSameInTheCopy)
{
    TC_Open_Segment("/s");
    TC_Set_Visibility("edges=off, markers=off");
    TC_Set_Line_Weight(3.0);
    TC_Set_Line_Pattern("---");
    TC_Set_Heuristics("no hidden surfaces");
    TC_Close_Segment();
    struct shown {
        std::string heuristics;
        std::string visibility;
        float weight = 0;
        std::string pattern;
    };
    auto read = [](const char *path) {
        shown values;
        char buffer[256] = {};
        TC_Open_Segment(path);
        TC_Show_Visibility(buffer);
        values.visibility = buffer;
        // Emptied before each reuse, so that a show which writes nothing yields an empty string
        // and not the previous answer.
        buffer[0] = '\0';
        TC_Show_Heuristics(buffer);
        values.heuristics = buffer;
        TC_Show_Line_Weight(&values.weight);
        buffer[0] = '\0';
        TC_Show_Line_Pattern(buffer);
        values.pattern = buffer;
        TC_Close_Segment();
        return values;
    };
    const shown before = read("/s");
    // Two empty answers would compare equal, so the source must show something before the
    // comparison after the copy means anything.
    ASSERT_FALSE(before.visibility.empty());
    ASSERT_FALSE(before.pattern.empty());
    ASSERT_FALSE(before.heuristics.empty());
    TC_Copy_Segment("/s", "/t");
    // The source's records go first; the copy's stand on their own.
    TC_Delete_Segment("/s");
    finish_update();
    const shown after = read("/t");
    EXPECT_EQ(after.visibility, before.visibility);
    EXPECT_EQ(after.weight, before.weight);
    EXPECT_EQ(after.pattern, before.pattern);
    EXPECT_EQ(after.heuristics, before.heuristics);
}

TEST_F(CopyTest, CopiedAreaLightOwnsItsPointsAndCounts)
{
    const float points[] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    TC_Open_Segment("/s");
    const TC_Key light = TC_KInsert_Area_Light(3, points, "");
    TC_Close_Segment();
    ASSERT_NE(light, NO_KEY);
    segment("/house");
    // The source's light is already in this number, unlike in /house, which starts without one.
    const int root_before = root_->light_count;
    TC_Copy_Segment("/s", "/house/t");
    TC_Delete_Segment("/s");
    finish_update();
    tt_segment *t = find_one_segment("/house/t");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(live_geometry(t).size(), 1u);
    auto *copied = reinterpret_cast<tt_light *>(live_geometry(t)[0]);
    ASSERT_EQ(copied->point_count, 3);
    // Nine floats are the three corners, read after the source and its array have been let go.
    EXPECT_EQ(std::vector<float>(copied->points, copied->points + 9), std::vector<float>(points, points + 9));
    EXPECT_EQ(t->light_count, 1);
    EXPECT_EQ(find_one_segment("/house")->light_count, 1);
    EXPECT_EQ(root_->light_count, root_before);  // one left with /s, one came with the copy
}

TEST_F(CopyTest, EmptyDestinationCopiesIntoTheOpenSegmentNameless)
{
    tt_segment *into = segment("/into");
    segment("/src/child");
    TC_Open_Segment("/into");
    // An empty destination means the open segment itself, and the new segment gets no name. The
    // returned key is then the way to reach it.
    const TC_Key key = TC_KCopy_Segment("/src", "");
    TC_Close_Segment();
    const std::vector<tt_object_header *> items = live_contents(into);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->key, key);
    EXPECT_EQ(reinterpret_cast<tt_segment *>(items[0])->name.length, 0);
    // The copy is still a deep one: the child came along beneath the nameless segment.
    EXPECT_EQ(live_contents(reinterpret_cast<tt_segment *>(items[0])).size(), 1u);
    // With nothing open there is nowhere to copy to.
    EXPECT_EQ(TC_KCopy_Segment("/src", ""), NO_KEY);
}

TEST_F(CopyTest, AttributeChainSkipsDeletedRecordsAndKeepsOrder)
{
    tt_segment *s = segment("/s");
    tt_segment *source = segment("/style");
    style(s, source);
    TC_Open_Segment("/s");
    TC_Set_User_Value(9);
    TC_Set_User_Options("x=1");
    TC_Close_Segment();
    // Called directly, without a segment to receive the result, so the chain can be examined by
    // itself.
    tt_object_header *chain = copy_attribute_chain(s->attributes, root_ ? &root_->header : nullptr, true, nullptr);
    std::vector<int> types;
    for (tt_object_header *a = chain; a; a = a->next)
        types.push_back(a->type);
    // This is the order of the source's list, not of the calls: the user value was set before the
    // options and yet stands after them.
    EXPECT_EQ(types, (std::vector<int>{TYPE_STYLE, TYPE_USER_OPTIONS, TYPE_USER_VALUE}));
    ASSERT_NE(chain, nullptr);
    // The chain is attached to no list, so its head has no cell to point back to.
    EXPECT_EQ(chain->back, nullptr);
    EXPECT_EQ(reinterpret_cast<tt_style_reference *>(chain)->source, &source->header);
    // The copied style reference is registered with the style's source and stands at the head of
    // its referrers.
    EXPECT_EQ(source->referrers, chain);
    // No segment owns this chain, so the test has to release it. That must come after the last
    // look at its records.
    release_object_chain(chain);
}

// One attribute type whose records own lists or arrays: how to set it,
// read it back and change it on the open segment.
struct owned_attribute_case {
    const char *name;
    std::function<void()> set;
    std::function<std::string()> show;
    // Must alter what show answers, since the test checks that the source really changed before it
    // trusts the copy's unchanged answer.
    std::function<void()> change;
};

// The show call is given no buffer size, so a case's whole text has to fit in 1024 characters.
std::string shown_by(void (*show)(char *))
{
    char buffer[1024] = {};
    show(buffer);
    return buffer;
}

std::string shown_by_name(void (*show)(const char *, char *), const char *name)
{
    char buffer[1024] = {};
    show(name, buffer);
    return buffer;
}

// Cases with two definitions show both, joined by a bar, while the change touches one. A list
// copied in part would then show as a difference.
const owned_attribute_case owned_attribute_cases[] = {
    {"colour", [] { TC_Set_Color("faces=(diffuse=red, specular=white), lines=blue"); },
     [] { return shown_by(TC_Show_Color); }, [] { TC_Set_Color("faces=green, lines=cyan"); }},
    {"colour map", [] { TC_Set_Color_Map("red, (diffuse=green, gloss=3), blue"); },
     [] { return shown_by(TC_Show_Color_Map); },
     [] {
         // Two colours of three floats each, written from index 0: the first two entries of the
         // map turn yellow and the third stays blue.
         const float yellow[] = {1, 1, 0, 1, 1, 0};
         TC_Modify_Color_Map_By_Value(0, "rgb", 2, yellow);
     }},
    {"texture definitions",
     [] {
         // Made first because the texture's transform names this segment.
         TC_Create_Segment("/place");
         TC_Define_Local_Texture("tile", "source=stone, tiling=clamp, transform=/place");
         TC_Define_Local_Texture("grain", "source=wood");
     },
     [] { return shown_by_name(TC_Show_Local_Texture, "tile") + "|" + shown_by_name(TC_Show_Local_Texture, "grain"); },
     [] { TC_Define_Local_Texture("tile", "source=brick, layout=spherical"); }},
    {"line style definitions",
     [] {
         TC_Define_Line_Style("dotty", "10 dash, 6 blank");
         TC_Define_Line_Style("double", "dash, parallel, 2 offset, dash");
     },
     [] { return shown_by_name(TC_Show_Line_Style, "dotty") + "|" + shown_by_name(TC_Show_Line_Style, "double"); },
     [] { TC_Define_Line_Style("dotty", "4 dash, 4 blank"); }},
    {"rendering options", [] { TC_Set_Rendering_Options("simple shadow=(color='R=1 G=0 B=0')"); },
     [] { return shown_by(TC_Show_Rendering_Options); },
     [] { TC_Set_Rendering_Options("simple shadow=(color='R=0 G=0 B=1')"); }},
};

// The records of the modules themselves (the store fixture puts test
// records in some of their slots), read against the root's defaults.
class OwnedRecordCopyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Copy_Test");
    }
    void TearDown() override { TC_Reset_System(); }

    static tt_segment *segment(const char *path)
    {
        TC_Create_Segment(path);
        return find_one_segment(path);
    }
    // The lookup is not checked for null, so the path must name an existing segment.
    static int transparency(const char *path) { return find_one_segment(path)->transparency_count; }
    static void finish_update() { clear_change_flags(root_segment(true)); }
};

TEST_F(OwnedRecordCopyTest, RecordsThatOwnListsAreCopiedWholeAndLiveApart)
{
    for (const owned_attribute_case &c : owned_attribute_cases) {
        SCOPED_TRACE(c.name);
        // On the first pass neither segment exists. Later passes clear the last case's /t here,
        // since a copy onto a filled segment is refused.
        TC_Delete_Segment("/s");
        TC_Delete_Segment("/t");
        finish_update();
        segment("/s");
        TC_Open_Segment("/s");
        c.set();
        const std::string before = c.show();
        TC_Close_Segment();
        // An empty answer would let the later comparisons pass without showing anything.
        ASSERT_FALSE(before.empty());

        TC_Copy_Segment("/s", "/t");
        TC_Open_Segment("/t");
        EXPECT_EQ(c.show(), before);
        TC_Close_Segment();

        // A change made in place on the source must not reach the copy,
        // and the copy outlives the source's records.
        TC_Open_Segment("/s");
        c.change();
        const std::string changed = c.show();
        TC_Close_Segment();
        // Without a visible change on the source, the copy's steady answer would say nothing about
        // sharing.
        EXPECT_NE(changed, before);
        TC_Open_Segment("/t");
        EXPECT_EQ(c.show(), before);
        TC_Close_Segment();
        TC_Delete_Segment("/s");
        finish_update();
        TC_Open_Segment("/t");
        EXPECT_EQ(c.show(), before);
        TC_Close_Segment();
    }
}

TEST_F(OwnedRecordCopyTest, ACopiedColourThatLetsLightThroughCountsInTheCopysTree)
{
    segment("/house");
    TC_Open_Segment("/s");
    TC_Set_Color("faces=(diffuse=red, transmission=gray), lines=blue");
    TC_Close_Segment();
    TC_Open_Segment("/plain");
    TC_Set_Color("faces=(diffuse=red, specular=white)");
    TC_Close_Segment();
    finish_update();
    // The two sources set the scale: a face colour with transmission counts 1, one with specular
    // alone counts 0.
    ASSERT_EQ(transparency("/s"), 1);
    ASSERT_EQ(transparency("/plain"), 0);

    TC_Copy_Segment("/s", "/house/t");
    TC_Copy_Segment("/plain", "/house/u");
    finish_update();
    EXPECT_EQ(transparency("/house/t"), 1);
    EXPECT_EQ(transparency("/house/u"), 0);
    // The parent sums its children, 1 from t and 0 from u.
    EXPECT_EQ(transparency("/house"), 1);

    // Removing the copy's colour takes its share back out.
    TC_Open_Segment("/house/t");
    TC_UnSet_Color();
    TC_Close_Segment();
    finish_update();
    EXPECT_EQ(transparency("/house/t"), 0);
    EXPECT_EQ(transparency("/house"), 0);
    // The source keeps its own share: the copy's removal must be taken from the copy's branch
    // alone.
    EXPECT_EQ(transparency("/s"), 1);
}

// Rendering options that cast a simple shadow or anti-alias lines count
// in the segment's tree; a copy of them counts in the copy's tree, so that
// taking them off the copy leaves every count where it was.
TEST_F(OwnedRecordCopyTest, CopiedRenderingOptionsCountTheirShadowAndAntiAliasingInTheCopysTree)
{
    segment("/house");
    TC_Open_Segment("/s");
    // Two options with two counters: the shadow goes into simple_shadow_count and the anti-aliased
    // lines into transparency_count, so both need checking on the copy.
    TC_Set_Rendering_Options("simple shadow=on, anti-alias=lines");
    TC_Close_Segment();
    finish_update();
    ASSERT_EQ(find_one_segment("/s")->simple_shadow_count, 1);
    ASSERT_EQ(transparency("/s"), 1);

    TC_Copy_Segment("/s", "/house/t");
    finish_update();
    EXPECT_EQ(find_one_segment("/house/t")->simple_shadow_count, 1);
    EXPECT_EQ(find_one_segment("/house")->simple_shadow_count, 1);
    EXPECT_EQ(transparency("/house/t"), 1);
    EXPECT_EQ(transparency("/house"), 1);

    TC_Open_Segment("/house/t");
    TC_UnSet_Rendering_Options();
    TC_Close_Segment();
    finish_update();
    // Had the copy not been counted when it was made, removing it would take out a share that was
    // never added.
    EXPECT_EQ(find_one_segment("/house/t")->simple_shadow_count, 0);
    EXPECT_EQ(find_one_segment("/house")->simple_shadow_count, 0);
    EXPECT_EQ(transparency("/house/t"), 0);
    EXPECT_EQ(transparency("/house"), 0);
    EXPECT_EQ(find_one_segment("/s")->simple_shadow_count, 1);
    EXPECT_EQ(transparency("/s"), 1);
}

TEST_F(OwnedRecordCopyTest, ACopiedColourMapThatLetsLightThroughCountsInTheCopysTree)
{
    segment("/house");
    TC_Open_Segment("/s");
    // One of the two entries transmits light, and the map as a whole counts 1.
    TC_Set_Color_Map("red, (diffuse=blue, transmission=gray)");
    TC_Close_Segment();
    finish_update();
    ASSERT_EQ(transparency("/s"), 1);

    TC_Copy_Segment("/s", "/house/t");
    finish_update();
    EXPECT_EQ(transparency("/house/t"), 1);
    EXPECT_EQ(transparency("/house"), 1);

    // Replacing the copy's map with a plain one takes its share back out.
    TC_Open_Segment("/house/t");
    // This goes through replacement instead of an unset: the old map's share must leave, and the
    // opaque new one must add none.
    TC_Set_Color_Map("red, blue");
    TC_Close_Segment();
    finish_update();
    EXPECT_EQ(transparency("/house/t"), 0);
    EXPECT_EQ(transparency("/house"), 0);
    EXPECT_EQ(transparency("/s"), 1);
}

} // namespace
