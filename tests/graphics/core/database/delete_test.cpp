// Tests of deleting and flushing: two-stage deletion, keys after
// deletion, open items, pathname deletion order, counters, flushing, the
// continuous update after the lock is released, and a randomised scene
// built, flushed and deleted in many orders (fixed seed; run under ASan,
// whose poisoned pool slots catch any touch of a freed record).
#include "tests/graphics/core/attributes/attributes_fixture.h"
#include "tests/graphics/core/exclusive_hold_probe.h"
#include "attributes/driver.h"

#include <pthread.h>

#include <random>

#include "platform/thread/thread.h"
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

using attribute_testing::AttributeStoreFixture;

// Builds small segment trees, deletes or flushes parts of them, and checks the lists, flags,
// counts and live keys left behind. The recurring variable is whether an update ran between
// creation and deletion: new objects are released at once, while drawn ones are flagged and parked
// until the next update. Tests that watch the order of release install recording functions in the
// hook or release slots; these write through globals, and the saved slots are put back afterwards.
// The closing tests stress the same paths with a very deep tree and with random scenes, using one
// consistency walk over everything reachable from the root.
class DeleteTest : public AttributeStoreFixture {};

TEST_F(DeleteTest, GeometryIsReleasedAtOnceOnlyWhenItWasNeverDrawn)
{
    struct stage_case {
        bool drawn;  // an update ran between insertion and deletion
    };
    for (const stage_case c : {stage_case{false}, stage_case{true}}) {
        tt_segment *s = segment("/s");
        tt_object_header *line = insert_line(&s->header);
        // The key is copied first because the line may already be released when it is next needed.
        const TC_Key key = line->internal_key;
        if (c.drawn)
            finish_update();
        TC_Delete_By_Key(key);
        // Nothing has displayed the line yet, so it goes straight away and does not pass through
        // the deleted list.
        if (!c.drawn) {
            EXPECT_FALSE(alive(key));
            EXPECT_EQ(s->geometry, nullptr);
            EXPECT_EQ(s->deleted_geometry, nullptr);
        } else {
            // A drawn line moves from the geometry list to the deleted list and keeps its internal
            // key until the update has dealt with it.
            ASSERT_TRUE(alive(key));
            EXPECT_EQ(s->deleted_geometry, line);
            EXPECT_TRUE(line->flags & OBJECT_DELETED);
            EXPECT_EQ(s->geometry, nullptr);
            // The deleted item is gone for callers already.
            TC_Open_Geometry(key);
            EXPECT_EQ(context()->open_top->open_kind, OPEN_NOTHING);
            finish_update();
            EXPECT_FALSE(alive(key));
            EXPECT_EQ(s->deleted_geometry, nullptr);
        }
        // Removing the segment gives the second case a fresh one under the same path.
        TC_Delete_Segment("/s");
    }
}

TEST_F(DeleteTest, AfterDeletionTheUserKeyIsGoneAndTheInternalKeyDiesWithTheObject)
{
    tt_segment *s = segment("/s");
    tt_object_header *line = insert_line(&s->header);
    const TC_Key internal = line->internal_key;
    // The line now answers to two keys, the user's 42 and its internal one. Deletion withdraws 42
    // at once and sets the key field back to the internal key, while the record waits for the
    // update.
    TC_Renumber_Key(internal, 42, "global");
    ASSERT_EQ(find_object_by_key(nullptr, 42), line);
    finish_update();
    TC_Delete_By_Key(42);
    EXPECT_EQ(find_object_by_key(nullptr, 42), nullptr);
    EXPECT_EQ(line->key, internal);
    // A second delete of the same key, and of the internal key, do nothing.
    TC_Delete_By_Key(42);
    TC_Delete_By_Key(internal);
    // Repeated deletion must not queue the line a second time or release it early.
    EXPECT_EQ(s->deleted_geometry, line);
    finish_update();
    EXPECT_EQ(find_object_by_key(nullptr, internal), nullptr);
    // By now the record is gone, and deleting by its old key must still be harmless.
    TC_Delete_By_Key(internal);
}

TEST_F(DeleteTest, AStaleKeyDeletesNothingHoweverManySegmentsCameAndWent)
{
    std::vector<TC_Key> stale;
    // Repeating creation, deletion and update 300 times gives key storage ample chance to be
    // reused. The update in each cycle makes sure that the segment is really gone before the next
    // one is made.
    for (int cycle = 0; cycle < 300; ++cycle) {
        stale.push_back(segment("/s")->header.internal_key);
        TC_Delete_Segment("/s");
        finish_update();
        ASSERT_FALSE(alive(stale.back())) << cycle;
    }
    tt_segment *kept = segment("/s");
    const TC_Key kept_key = kept->header.internal_key;
    for (TC_Key key : stale) {
        // A repeated key would make the deletion below hit the living segment, so inequality is
        // asserted before each attempt.
        ASSERT_NE(key, kept_key);
        EXPECT_EQ(find_object_by_key(nullptr, key), nullptr) << std::hex << key;
        TC_Delete_By_Key(key);
    }
    EXPECT_EQ(find_one_segment("/s"), kept);
    EXPECT_TRUE(alive(kept_key));
}

TEST_F(DeleteTest, OpenItemsAreNotDeleted)
{
    tt_segment *s = segment("/a/b");
    // Open geometry stays whether or not it was ever drawn.
    for (bool drawn : {false, true}) {
        tt_object_header *line = insert_line(&s->header);
        if (drawn)
            finish_update();
        TC_Open_Geometry(line->key);
        // The request is refused outright instead of being postponed: no flag is set, the line
        // stays in its list and its key still resolves. Closing the geometry later does not delete
        // it either.
        TC_Delete_By_Key(line->key);
        EXPECT_FALSE(line->flags & OBJECT_DELETED) << drawn;
        // On the second pass the first line is still in the list, so this also relies on new
        // geometry going in at the head.
        EXPECT_EQ(s->geometry, line) << drawn;
        EXPECT_EQ(s->deleted_geometry, nullptr) << drawn;
        EXPECT_EQ(find_object_by_key(nullptr, line->key), line) << drawn;
        TC_Close_Geometry();
    }

    // Deleting "/a" would take the open "/a/b" with it, so an open descendant protects its
    // ancestors. The same call succeeds once the segment is closed.
    TC_Open_Segment("/a/b");
    TC_Delete_Segment("/a");
    tt_segment *a = find_one_segment("/a");
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->header.flags & OBJECT_DELETED);
    TC_Close_Segment();
    TC_Delete_Segment("/a");
    EXPECT_EQ(find_one_segment("/a"), nullptr);

    // The root stays: the system record points at it.
    TC_Delete_Segment("/");
    EXPECT_EQ(root_segment(false), root_);
    EXPECT_FALSE(root_->header.flags & OBJECT_DELETED);
}

std::vector<std::string> *g_freed_names = nullptr;
// Holds the routine that was installed before the recording one, which must still do the real
// work.
tt_release_routine g_segment_release = nullptr;

void recording_segment_release(tt_object_header *object, tt_release_list *pending)
{
    // The name is copied out before the real release routine runs, because the segment cannot be
    // read after that.
    auto *s = reinterpret_cast<tt_segment *>(object);
    if (g_freed_names && s->name.length > 0)
        g_freed_names->emplace_back(s->name.text, static_cast<size_t>(s->name.length));
    g_segment_release(object, pending);
}

TEST_F(DeleteTest, WildcardsDeleteEachMatchOnceInContentsOrder)
{
    struct wildcard_case {
        std::vector<const char *> made;  // in creation order
        const char *parent;
        const char *specification;
        std::vector<std::string> ordered;  // the made children in the parent's contents order
    };
    // The patterns overlap on purpose. In the first case "a" matches both "*" and "a*", and "b"
    // matches both "*" and "b", yet each may be deleted just once. Creation order differs from
    // name order, so the expected order cannot come about by accident.
    const wildcard_case cases[] = {
        {{"/top/c", "/top/a", "/top/d", "/top/b"}, "/top", "/top/(*,b,a*)", {"a", "b", "c", "d"}},
        {{"/c", "/a", "/b"}, "/", "/*", {"a", "b", "c"}},
        {{"/p/x1", "/p/y", "/p/x2"}, "/p", "/p/(x*,*1,y)", {"x1", "x2", "y"}},
    };
    for (const wildcard_case &c : cases) {
        for (const char *n : c.made)
            segment(n);
        tt_segment *parent = find_one_segment(c.parent);
        ASSERT_NE(parent, nullptr);
        std::vector<std::string> contents_order;
        for (tt_object_header *o = parent->contents; o; o = o->next)
            if (tt_segment *child = as_segment(o); child && !(o->flags & OBJECT_DELETED))
                contents_order.emplace_back(child->name.text, static_cast<size_t>(child->name.length));
        // The root also holds the system's own segments; every child is
        // matched by "/*".
        std::vector<std::string> made_order;
        // Keeps the names this case created, in contents order, by comparing with the last
        // component of each path. For the root this drops the system's own segments.
        for (const std::string &name : contents_order)
            for (const char *path : c.made)
                if (name == std::strrchr(path, '/') + 1)
                    made_order.push_back(name);
        // Checks the premise first: children made as c, a, d, b are held as a, b, c, d. Without
        // this a wrong contents order would look like a deletion error.
        ASSERT_EQ(made_order, c.ordered) << c.specification;

        std::vector<std::string> freed;
        g_freed_names = &freed;
        // The previous routine must be stored before the deletion starts, since the recording
        // routine calls it for each segment.
        g_segment_release = set_release_routine(TYPE_SEGMENT, recording_segment_release);
        TC_Delete_Segment(c.specification);
        set_release_routine(TYPE_SEGMENT, g_segment_release);
        g_freed_names = nullptr;
        // Each child once (the segments were new, so each is released as
        // it is deleted), in contents order.
        std::vector<std::string> children_freed;  // a child's own subsegments go with it
        // Release also reaches segments further down, whose names are not among the parent's
        // children and are left out here.
        for (const std::string &name : freed)
            if (std::find(contents_order.begin(), contents_order.end(), name) != contents_order.end())
                children_freed.push_back(name);
        EXPECT_EQ(children_freed, contents_order) << c.specification;
        // The segments were not drawn, so none may linger in the list as a flagged item.
        EXPECT_EQ(find_one_segment(c.parent)->contents, nullptr) << c.specification;
        // The root cannot be deleted, so that case has no parent to remove.
        if (std::string(c.parent) != "/")
            TC_Delete_Segment(c.parent);
    }
}

TEST_F(DeleteTest, DeletingASegmentWithTwoLightsLowersEveryAncestorByTwo)
{
    tt_segment *lamp = segment("/room/table/lamp");
    tt_segment *elsewhere = segment("/hall");
    tt_segment *viewer = segment("/gallery/viewer");
    insert_light(lamp);
    insert_light(lamp);
    tt_segment *table = find_one_segment("/room/table");
    tt_segment *room = find_one_segment("/room");
    tt_segment *gallery = find_one_segment("/gallery");
    insert_light(elsewhere);
    // The include counts the lamp's two lights again on the viewer's branch. The root therefore
    // holds 2 for the room, 2 for the gallery and 1 for the hall, 5 in total; deleting the lamp
    // takes away both pairs and leaves 1.
    include(viewer, lamp);
    ASSERT_EQ(room->light_count, 2);
    ASSERT_EQ(gallery->light_count, 2);
    ASSERT_EQ(root_->light_count, 5);
    // Drawing the scene first keeps the lamp's record in memory after its deletion, so its count
    // can still be read below.
    finish_update();
    TC_Delete_Segment("/room/table/lamp");
    struct count_case {
        const char *what;
        tt_segment *segment;
        int32_t lights;
    };
    const count_case counts[] = {
        {"lamp", lamp, 0},      {"table", table, 0},     {"room", room, 0}, {"includer", viewer, 0},
        {"gallery", gallery, 0}, {"hall", elsewhere, 1}, {"root", root_, 1},
    };
    for (const count_case &c : counts)
        EXPECT_EQ(c.segment->light_count, c.lights) << c.what;
    // The mark on the parent shows that the deletion was reported upwards before the next update.
    EXPECT_TRUE(table->header.change_flags & CHANGED_BELOW);
    finish_update();
    EXPECT_EQ(table->contents, nullptr);
}

TEST_F(DeleteTest, FlushRemovesGeometryAndIncludesAndKeepsSubsegmentsAndAttributes)
{
    for (bool drawn : {false, true}) {
        tt_segment *f = segment("/f");
        tt_segment *g = segment("/g");
        tt_segment *sub = segment("/f/sub");
        insert_line(&f->header);
        insert_line(&sub->header);
        include(f, g);
        set_value(&f->header, TYPE_COLOR, 1);
        f->contains |= CONTAINS_LINES;
        if (drawn)
            finish_update();
        // The flush works on this one segment: the line in "/f/sub" survives it and goes when that
        // segment is flushed by itself.
        TC_Flush_Geometry("/f");
        for (tt_object_header *item = f->geometry; item; item = item->next)
            ADD_FAILURE() << "geometry left";
        // After an update the deleted include is still linked here with its flag set, so only
        // items without the flag are compared. The following update unlinks it and the subsegment
        // stands alone.
        for (tt_object_header *item = f->contents; item; item = item->next) {
            if (!(item->flags & OBJECT_DELETED)) {
                EXPECT_EQ(item, &sub->header);
            }
        }
        EXPECT_NE(sub->geometry, nullptr);
        EXPECT_NE(find_live_attribute(f->attributes, TYPE_COLOR), nullptr);
        // A deleted include leaves its target's referrers at once.
        EXPECT_EQ(g->referrers, nullptr);
        finish_update();
        EXPECT_EQ(g->referrers, nullptr);
        EXPECT_EQ(f->contents, &sub->header);
        EXPECT_EQ(f->deleted_geometry, nullptr);
        TC_Flush_Segment("/f/sub");
        EXPECT_EQ(sub->geometry, nullptr);
        // Both segments are removed so that the drawn pass starts from the same empty state as the
        // first.
        TC_Delete_Segment("/(f,g)");
        finish_update();
    }
}

TEST_F(DeleteTest, DeletingIncludesAndStylesByKeyUnlinksThemFromTheirSources)
{
    tt_segment *user = segment("/user");
    tt_segment *source = segment("/library/source");
    tt_include *inc = include(user, source);
    tt_style_reference *ref = style(user, source);
    // Because of this update the deleted include and style stay readable, which lets their flags
    // be checked before the second update releases them.
    finish_update();
    const TC_Key include_key = inc->header.internal_key;
    const TC_Key style_key = ref->header.internal_key;
    TC_Delete_By_Key(include_key);
    TC_Delete_By_Key(style_key);
    EXPECT_TRUE(inc->header.flags & OBJECT_DELETED);
    EXPECT_TRUE(ref->header.flags & OBJECT_DELETED);
    finish_update();
    EXPECT_FALSE(alive(include_key));
    EXPECT_FALSE(alive(style_key));
    // Includes and styles share the source's referrer list, so an empty list shows that both were
    // unlinked.
    EXPECT_EQ(source->referrers, nullptr);
    EXPECT_EQ(user->contents, nullptr);
    EXPECT_EQ(user->attributes, nullptr);
}

TEST_F(DeleteTest, DeletingAnIncludedSegmentLeavesNoIncludeOrStylePointingAtIt)
{
    tt_segment *user = segment("/user");
    tt_segment *source = segment("/library/source");
    include(user, source);
    style(user, source);
    const TC_Key source_key = source->header.internal_key;
    // The include and the style belong to "/user", which is not being deleted, yet they must go
    // too, since they would otherwise point at a released segment. Nothing was drawn, so this
    // happens without an update.
    TC_Delete_Segment("/library/source");
    EXPECT_FALSE(alive(source_key));
    EXPECT_EQ(user->contents, nullptr);
    EXPECT_EQ(user->attributes, nullptr);
}

TEST_F(DeleteTest, ADeletedIncluderAndStylerLetTheirSourceBeFreed)
{
    struct referrer_case {
        const char *what;
        bool include;  // else a style reference
    };
    for (const referrer_case c : {referrer_case{"include", true}, referrer_case{"style", false}}) {
        tt_segment *user = segment("/user");
        tt_segment *source = segment("/library/source");
        const TC_Key source_key = source->header.internal_key;
        if (c.include)
            include(user, source);
        else
            style(user, source);
        finish_update();
        // One reference comes from the contents list of "/library" and one from the include or
        // style. Deleting the user gives the second back, which leaves 1; deleting the library
        // gives back the last and frees the source.
        ASSERT_EQ(source->header.reference_count, 2) << c.what;
        TC_Delete_Segment("/user");
        finish_update();
        ASSERT_TRUE(alive(source_key)) << c.what;
        EXPECT_EQ(source->header.reference_count, 1) << c.what << ": the referrer's count is given back";
        EXPECT_EQ(source->referrers, nullptr) << c.what;
        TC_Delete_Segment("/library");
        finish_update();
        EXPECT_FALSE(alive(source_key)) << c.what << ": the last holder went with its list";
    }
}

TEST_F(DeleteTest, ItemsOnTheLevelsOfADeletedSegmentNoLongerResolve)
{
    // Taken before the segment exists, so that the final comparison covers the segment, its level
    // records and the lines together.
    const uint32_t baseline = _TOLVAR->internal_keys->live_count;
    TC_Open_Segment("/s");
    tt_segment *s = find_one_segment("/s");
    std::vector<TC_Key> keys;
    for (int32_t level : {2, 5}) {
        ASSERT_EQ(TC_Open_LOD(level), level);
        // While a level is open the top of the open stack is that level, so the line is attached
        // to it and not to the segment itself.
        keys.push_back(insert_line(context()->open_top)->internal_key);
        TC_Close_LOD();
    }
    TC_Close_Segment();
    ASSERT_NE(s->lods, nullptr);
    // The record holding the levels has an internal key of its own, which must die with the
    // segment as well.
    const TC_Key lods_key = s->lods->internal_key;
    for (TC_Key key : keys)
        ASSERT_TRUE(alive(key));
    TC_Delete_Segment("/s");
    finish_update();
    EXPECT_FALSE(alive(lods_key));
    for (TC_Key key : keys) {
        EXPECT_FALSE(alive(key));
        EXPECT_EQ(find_object_by_key(nullptr, key), nullptr);
    }
    EXPECT_EQ(_TOLVAR->internal_keys->live_count, baseline);
}

/* ---- deleting a driver ---- */

std::vector<std::string> *g_driver_events = nullptr;
// The hook is a plain function without captured state, so the answer it gives is set through this
// global.
bool g_driver_started = false;

std::string segment_name(const tt_segment *s) { return std::string(s->name.text, static_cast<size_t>(s->name.length)); }

bool answer_driver_started(const tt_object_header *) { return g_driver_started; }
void record_segment_lists(tt_segment *s, tt_object_header *) { g_driver_events->push_back("lists " + segment_name(s)); }
void record_stop(tt_object_header *) { g_driver_events->push_back("stop"); }
void record_driver_deleted(tt_object_header *) { g_driver_events->push_back("deleted"); }
void record_cache(tt_object_header *o)
{
    // The cache hook receives records of other types as well; skipping them keeps the event lists
    // to segment names.
    if (tt_segment *s = as_segment(o))
        g_driver_events->push_back("cache " + segment_name(s));
}

TEST_F(DeleteTest, DeletingAStartedDriverReleasesItsSubtreeBeforeItStops)
{
    struct driver_case {
        bool started;
        std::vector<std::string> events;
    };
    // For a started driver the display lists of the whole subtree go first, then the cache
    // records, and the driver is stopped after that. A driver that was not started has nothing to
    // release, so the deletion notice stands alone.
    const driver_case cases[] = {
        {true, {"lists display", "lists sub", "cache display", "cache sub", "stop", "deleted"}},
        {false, {"deleted"}},
    };
    for (const driver_case &c : cases) {
        tt_segment *display = segment("/display");
        segment("/display/sub");
        tt_driver_function function = null_driver_function;
        set_segment_attribute(&display->header, tt_set_request{TYPE_DRIVER, new_tt_driver, &function});
        tt_object_header *driver = find_live_attribute(display->attributes, TYPE_DRIVER);
        ASSERT_NE(driver, nullptr);
        ASSERT_TRUE(display->segment_flags & SEGMENT_HAS_DRIVER);
        // The update makes the driver count as drawn, so its record is still there when its flag
        // is checked after the deletion.
        finish_update();
        // The bits are set by hand in both cases, so that their clearing can be observed for a
        // driver that was not started too.
        display->header.flags |= 0x30;

        std::vector<std::string> events;
        g_driver_events = &events;
        g_driver_started = c.started;
        // The slots the subsystems installed come back afterwards, for the
        // tests that follow in the same process.
        const tt_deletion_hooks saved_deletion = core_hooks.deletion;
        const tt_detach_hooks saved_detach = core_hooks.detach;
        // Value initialisation leaves the slots that are not filled in null, so nothing but the
        // recording functions is called.
        tt_deletion_hooks hooks{};
        hooks.driver_started = answer_driver_started;
        hooks.release_segment_display_lists = record_segment_lists;
        hooks.stop_driver = record_stop;
        hooks.driver_deleted = record_driver_deleted;
        set_deletion_hooks(&hooks);
        tt_detach_hooks detach{};
        detach.free_driver_cache_record = record_cache;
        set_detach_hooks(&detach);

        TC_Delete_By_Key(driver->internal_key);

        // The hooks must be put back before the segment is deleted further down: the event pointer
        // is null by then, and a recording function would write through it.
        set_deletion_hooks(&saved_deletion);
        set_detach_hooks(&saved_detach);
        g_driver_events = nullptr;
        EXPECT_EQ(events, c.events) << c.started;
        EXPECT_TRUE(driver->flags & OBJECT_DELETED);
        // The display's header bits for a started driver go with any driver.
        EXPECT_EQ(display->header.flags & 0x30, 0) << c.started;
        TC_Delete_Segment("/display");
        finish_update();
    }
}

/* ---- a driver's cache records ---- */

std::map<const tt_object_header *, int> *g_cache_frees = nullptr;
// A record seen for the first time starts at zero in the map, so after the walk the value is the
// number of times it was handed over.
void count_cache(tt_object_header *o) { ++(*g_cache_frees)[o]; }

struct cache_frees {
    int segments = 0;
    int includes = 0;
};

// Frees the driver cache records of `top` and its subtree with a hook
// that counts each record it is handed; every segment must be handed once.
cache_frees free_caches_counting(tt_segment *top, const std::string &label)
{
    std::map<const tt_object_header *, int> frees;
    // The global points at a local map, so it is valid for the length of this walk; the saved hook
    // is put back before it is cleared.
    g_cache_frees = &frees;
    const tt_detach_hooks saved_detach = core_hooks.detach;
    tt_detach_hooks detach{};
    detach.free_driver_cache_record = count_cache;
    set_detach_hooks(&detach);
    free_driver_cache_records(&top->header);
    set_detach_hooks(&saved_detach);
    g_cache_frees = nullptr;

    cache_frees counted;
    for (const auto &[record, times] : frees) {
        if (record->type == TYPE_SEGMENT) {
            ++counted.segments;
            // Being handed over once is required of segments. Includes are counted by distinct
            // record and compared by the caller.
            EXPECT_EQ(times, 1) << label << ": " << segment_name(reinterpret_cast<const tt_segment *>(record));
        } else if (record->type == TYPE_INCLUDE) {
            ++counted.includes;
        }
    }
    return counted;
}

TEST_F(DeleteTest, CacheRecordsOfASubtreeGoOncePerSegmentHoweverManyIncludesReachIt)
{
    // "/top" holds "a", "b" and "b/c"; each includes "/lib", which has
    // many subsegments (so that the walk's record of what it reached grows
    // several times), one of which includes "/more".
    struct shape_case {
        int children;
    };
    // With 0 children the loop below does not run, so "/more" is not included at all. The larger
    // sizes force the walk's record of visited segments to grow.
    const shape_case cases[] = {{0}, {5}, {300}, {5000}};
    for (const shape_case &c : cases) {
        TC_Open_Segment("/more/leaf");
        TC_Close_Segment();
        TC_Open_Segment("/lib");
        for (int i = 0; i < c.children; ++i) {
            TC_Open_Segment(("part" + std::to_string(i)).c_str());
            // The part in the middle takes the include: number 2 of 5, 150 of 300, 2500 of 5000.
            if (i == c.children / 2)
                TC_Include_Segment("/more");
            TC_Close_Segment();
        }
        TC_Close_Segment();
        for (const char *includer : {"/top/a", "/top/b", "/top/b/c"}) {
            TC_Open_Segment(includer);
            TC_Include_Segment("/lib");
            TC_Close_Segment();
        }

        // Every segment of the subtree once: "/top", "a", "b", "c", "/lib"
        // and its parts, "/more" and its leaf (when a part includes it).
        const cache_frees freed = free_caches_counting(segment("/top"), std::to_string(c.children) + " parts");
        int const more = c.children > 0 ? 2 : 0;
        // For 5 parts this is 4 + 1 + 5 + 2 = 12 segments and 3 + 1 = 4 includes. For none it is 5
        // segments and 3 includes, because "/more" is out of reach.
        EXPECT_EQ(freed.segments, 4 + 1 + c.children + more) << c.children;
        // And each include on the way.
        EXPECT_EQ(freed.includes, 3 + (c.children > 0 ? 1 : 0)) << c.children;
        TC_Delete_Segment("/top");
        TC_Delete_Segment("/lib");
        TC_Delete_Segment("/more");
        finish_update();
    }
}

// Includes inside the subtree itself, one naming the subtree's top (a
// cycle, made with "sanity checking" off) and one naming a segment that
// the walk also reaches through its owner: each segment still goes once,
// whichever way the walk meets it first.
TEST_F(DeleteTest, CacheRecordsGoOnceWhereIncludesInsideTheSubtreeReachItAgain)
{
    struct shape_case {
        const char *name;
        std::vector<std::pair<const char *, const char *>> includes;  // includer, included
    };
    // The pairs vary which way the walk reaches a segment first, through its owner or through an
    // include, and two of the shapes lead back to the top.
    const shape_case cases[] = {
        {"no include", {}},
        {"a sibling included", {{"/top/x", "/top/y"}}},
        {"a later sibling's child included", {{"/top/x", "/top/y/deep"}}},
        {"an earlier sibling included", {{"/top/y/deep", "/top/x"}}},
        {"the top included below it", {{"/top/y/deep", "/top"}}},
        {"both", {{"/top/x", "/top/y/deep"}, {"/top/y", "/top"}}},
    };
    // The flags are saved whole and written back after the loop. The checks in between do not end
    // the test early, so the restoring line is reached.
    const uint32_t saved_flags = _TOLVAR->system_flags;
    _TOLVAR->system_flags &= ~SYSTEM_SANITY_CHECKING;
    for (const shape_case &c : cases) {
        for (const char *path : {"/top/x/leaf", "/top/y/deep/leaf", "/top/z"}) {
            TC_Open_Segment(path);
            TC_Close_Segment();
        }
        for (const auto &[includer, included] : c.includes) {
            TC_Open_Segment(includer);
            TC_Include_Segment(included);
            TC_Close_Segment();
        }
        // "/top", "x", "x/leaf", "y", "y/deep", "y/deep/leaf" and "z".
        const cache_frees freed = free_caches_counting(segment("/top"), c.name);
        // The total stays 7 in each shape, as the includes lead to segments that the subtree
        // already contains.
        EXPECT_EQ(freed.segments, 7) << c.name;
        EXPECT_EQ(freed.includes, static_cast<int>(c.includes.size())) << c.name;
        // Includes first, so that no cycle holds the segments.
        for (const auto &[includer, included] : c.includes) {
            TC_Open_Segment(includer);
            TC_Flush_Contents(".", "includes");
            TC_Close_Segment();
        }
        TC_Delete_Segment("/top");
        finish_update();
    }
    _TOLVAR->system_flags = saved_flags;
}

/* ---- the continuous update after the lock ---- */

TEST_F(DeleteTest, FullThreadingRunsTheContinuousUpdateAfterTheExclusiveSideIsReleased)
{
    tt_segment *s = segment("/s");
    tt_object_header *line = insert_line(&s->header);
    s->contains |= CONTAINS_LINES;
    finish_update();
    ASSERT_NE(_TOLVAR->database_lock, nullptr);
    {
        // The probe lives as long as this block, so it observes the two deletions and nothing
        // after them.
        exclusive_hold_probe::installed probe;
        TC_Delete_By_Key(line->key);
        TC_Delete_Segment("/s");
    }
    // Without at least one observed run the zero expected next would prove nothing.
    EXPECT_GT(exclusive_hold_probe::g_runs.load(), 0);
    EXPECT_EQ(exclusive_hold_probe::g_runs_under_exclusive.load(), 0);
}

/* ---- randomised scenes ---- */

/* Checks that every object reachable from the root names itself through
 * its internal key and that list links agree; a freed record would trip
 * the address checks when touched. */
void check_database(tt_segment *root)
{
    // Pending segments are kept in a vector rather than on the call stack, because this check also
    // runs on the hundred-thousand-level test.
    std::vector<tt_segment *> work{root};
    // A failed ASSERT inside the lambda or this function ends just that function, so a caller that
    // must stop has to ask for the failure itself.
    auto check_list = [](tt_object_header **head, const char *what) {
        // Holds the address of the link that led to the current object: the list head at first,
        // then the previous object's next field. Each object's back pointer must equal it,
        // otherwise unlinking would write to the wrong place.
        tt_object_header **cell = head;
        for (tt_object_header *o = *head; o; o = o->next) {
            ASSERT_EQ(find_internal_key_object(o->internal_key), o) << what;
            ASSERT_EQ(o->back, cell) << what;
            ASSERT_GT(o->reference_count, 0) << what;
            cell = &o->next;
        }
    };
    while (!work.empty()) {
        tt_segment *s = work.back();
        work.pop_back();
        ASSERT_EQ(find_internal_key_object(s->header.internal_key), &s->header);
        check_list(&s->geometry, "geometry");
        check_list(&s->attributes, "attributes");
        check_list(&s->deleted_geometry, "deleted geometry");
        check_list(&s->contents, "contents");
        // Referrers are chained by links of their own, since each one also sits in its owner's
        // contents or attributes list. The chain is checked in both directions: the referrer must
        // name this segment, and its owner must still exist.
        for (tt_object_header *r = s->referrers; r; r = next_referrer(r)) {
            ASSERT_EQ(find_internal_key_object(r->internal_key), r) << "referrer";
            ASSERT_TRUE(r->type == TYPE_INCLUDE || r->type == TYPE_STYLE);
            tt_object_header *named = r->type == TYPE_INCLUDE ? reinterpret_cast<tt_include *>(r)->included
                                                               : reinterpret_cast<tt_style_reference *>(r)->source;
            ASSERT_EQ(named, &s->header);
            ASSERT_NE(find_internal_key_object(r->owner->internal_key), nullptr) << "referrer owner";
        }
        for (tt_object_header *a = s->attributes; a; a = a->next)
            if (a->type == TYPE_STYLE) {
                // A style names a segment elsewhere in the tree, so a source released too early
                // shows up here as a key that no longer leads back to it.
                tt_object_header *source = reinterpret_cast<tt_style_reference *>(a)->source;
                ASSERT_EQ(find_internal_key_object(source->internal_key), source) << "style source";
            }
        for (tt_object_header *c = s->contents; c; c = c->next) {
            if (c->type == TYPE_SEGMENT) {
                ASSERT_EQ(c->owner, &s->header);
                work.push_back(reinterpret_cast<tt_segment *>(c));
            } else {
                // A contents list holds subsegments and includes, so what is not a segment is read
                // as an include.
                tt_object_header *target = reinterpret_cast<tt_include *>(c)->included;
                ASSERT_EQ(find_internal_key_object(target->internal_key), target) << "include target";
            }
        }
        if (s->name_index)
            build_name_tree(s);  // walks nodes; a node of a freed item would be caught
    }
}

/* Runs `body` on a thread of its own whose stack holds `bytes`: a walk
 * whose stack grows with the depth of a deep tree overflows it. */
template <typename Body> void on_small_stack(size_t bytes, Body body)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // The limit is set before the thread is created, since that is when its stack is laid out.
    pthread_attr_setstacksize(&attributes, bytes);
    pthread_t thread;
    // The thread entry takes a plain function and an untyped pointer, so the address of the body
    // is passed and cast back. The body outlives its use because this function joins the thread
    // before returning.
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void *run) -> void * {
                      (*static_cast<Body *>(run))();
                      return nullptr;
                  },
                  &body),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

TEST_F(DeleteTest, TreesOfAHundredThousandLevelsAreDeletedWithoutDeepRecursion)
{
    // Each level holds the next one first and a leaf after it; the first
    // levels have a light each, which every ancestor counts (a light far
    // down would have each of its many ancestors marked, each mark
    // climbing to the root). Deleting the whole tree (new, and after an
    // update) must walk all levels with no call stack in proportion to
    // them, and leave the counts as they were before the tree was made.
    constexpr int kDepth = 100000;
    // Settles work left over from the fixture, so that the baseline does not include records about
    // to be released.
    finish_update();
    const uint32_t keys_before = _TOLVAR->internal_keys->live_count;
    for (bool drawn : {false, true}) {
        tt_segment *top = segment("/deep");
        std::vector<TC_Key> lights;
        TC_Open_Segment("/deep");
        for (int level = 0; level < kDepth; ++level) {
            // The relative path opens a child of the segment opened last, so each round goes one
            // level further down.
            TC_Open_Segment("d");
            TC_Create_Segment("leaf");
            if (level < 5)
                lights.push_back(insert_light(explicitly_open_segment(context()))->internal_key);
        }
        tt_segment *deepest = explicitly_open_segment(context());
        // One more close than there are rounds, because "/deep" itself was opened before the loop.
        for (int level = 0; level <= kDepth; ++level)
            TC_Close_Segment();
        ASSERT_EQ(segment_depth(deepest), kDepth + 1);
        ASSERT_EQ(top->light_count, static_cast<int32_t>(lights.size()));
        ASSERT_EQ(root_->light_count, static_cast<int32_t>(lights.size()));
        // A quarter of a MiB of stack: a walk taking a few dozen bytes a
        // level would need megabytes.
        constexpr size_t kStack = 256 * 1024;
        if (drawn)
            on_small_stack(kStack, [this] { finish_update(); });
        on_small_stack(kStack, [] { TC_Delete_Segment("/deep"); });
        EXPECT_EQ(root_->light_count, 0) << drawn;
        // In the drawn pass the parked tree is released by this update rather than by the delete
        // call, so it needs the small stack as well.
        on_small_stack(kStack, [this] { finish_update(); });
        for (TC_Key light : lights)
            EXPECT_FALSE(alive(light)) << drawn;
        EXPECT_EQ(_TOLVAR->internal_keys->live_count, keys_before) << drawn;
        check_database(root_);
    }
}

TEST_F(DeleteTest, RandomScenesBuiltFlushedAndDeletedLeakNothingAndTouchNothingFreed)
{
    // The fixed seed makes a failing round repeat exactly. The generator's raw output is defined
    // by the standard, and reducing it by modulo avoids library distributions, whose results may
    // differ between implementations.
    std::mt19937 random(20240611u);
    // Gives 0 to n - 1. The argument must be positive, so picks from a list that may be empty are
    // guarded at the call.
    auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    finish_update();
    const uint32_t baseline = _TOLVAR->internal_keys->live_count;

    for (int round = 0; round < 12; ++round) {
        // Keys are kept instead of pointers, because later steps may free the segments and a key
        // can still be looked up then.
        std::vector<TC_Key> library;
        for (int i = 0; i < 4; ++i) {
            tt_segment *l = segment(("/lib/l" + std::to_string(i)).c_str());
            if (pick(2))
                insert_light(l);
            library.push_back(l->header.internal_key);
        }
        std::vector<TC_Key> segments;
        std::vector<std::string> paths;
        for (int i = 0; i < 24; ++i) {
            // A segment goes under "/r" or under one made earlier, which gives trees of uneven
            // depth. The test for the first index comes first because there is no earlier path to
            // choose from yet.
            std::string path = i == 0 || pick(3) == 0 ? "/r" : paths[static_cast<size_t>(pick(static_cast<int>(paths.size())))];
            path += "/s" + std::to_string(i);
            tt_segment *s = segment(path.c_str());
            paths.push_back(path);
            segments.push_back(s->header.internal_key);
        }
        // Returns null both for a released segment and for one that is flagged but still waiting
        // for the update, so the steps build on live segments alone.
        auto live_segment = [](TC_Key key) -> tt_segment * {
            tt_segment *s = as_segment(find_internal_key_object(key));
            return s && !(s->header.flags & OBJECT_DELETED) ? s : nullptr;
        };
        std::vector<TC_Key> items;
        for (int step = 0; step < 160; ++step) {
            tt_segment *s = live_segment(segments[static_cast<size_t>(pick(static_cast<int>(segments.size())))]);
            tt_segment *lib = live_segment(library[static_cast<size_t>(pick(static_cast<int>(library.size())))]);
            // Ten equally likely values: lines take two of them, and the default branch takes the
            // last for an update. Deletions thus fall on a mixture of new and drawn objects.
            switch (pick(10)) {
            case 0:
            case 1:
                if (s)
                    items.push_back(insert_line(&s->header)->internal_key);
                break;
            case 2:
                if (s)
                    items.push_back(insert_light(s)->internal_key);
                break;
            case 3:
                if (s)
                    set_value(&s->header, pick(2) ? TYPE_LINE_WEIGHT : TYPE_EDGE_WEIGHT, pick(3));
                break;
            case 4:
                if (s && lib)
                    items.push_back(pick(2) ? include(s, lib)->header.internal_key
                                            : style(s, lib)->header.internal_key);
                break;
            case 5:
                if (!items.empty())
                    TC_Delete_By_Key(items[static_cast<size_t>(pick(static_cast<int>(items.size())))]);
                break;
            case 6:
                if (s)
                    TC_Flush_Geometry(paths[static_cast<size_t>(pick(static_cast<int>(paths.size())))].c_str());
                break;
            case 7:
                if (pick(4) == 0)
                    TC_Delete_Segment(paths[static_cast<size_t>(pick(static_cast<int>(paths.size())))].c_str());
                else if (s)
                    TC_Delete_By_Key(s->header.internal_key);
                break;
            case 8:
                // Library segments are removed rarely, one time in six, so that enough includes
                // and styles survive to refer to them.
                if (pick(6) == 0 && lib)
                    TC_Delete_By_Key(lib->header.internal_key);
                break;
            default:
                finish_update();
                break;
            }
            check_database(root_);
            // A failed check returns from the checking function alone; without this the test would
            // go on working on a damaged database.
            if (HasFatalFailure())
                return;
            ASSERT_GE(root_->light_count, 0);
        }
        // The two orders release the referring segments before the library or after it, and both
        // must end in the same state.
        TC_Delete_Segment(pick(2) ? "/(r,lib)" : "/(lib,r)");
        check_database(root_);
        finish_update();
        check_database(root_);
        EXPECT_EQ(root_->light_count, 0) << round;
        // Back at the baseline, no object of the round still holds an internal key, so a leak is
        // pinned to the round in which it arose.
        EXPECT_EQ(_TOLVAR->internal_keys->live_count, baseline) << round;
    }
}

} // namespace
