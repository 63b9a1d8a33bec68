// Searches: the contents search over a segment (order, keys, count,
// reversal, nesting, deleted items, streaming continuations, pseudo items
// of an open edge), the flush of what a search returns (driver attributes
// last, attributes left alone, the exclusive side held while attributes
// go), the segment, open-segment, font and texture searches, and the
// searches a thread leaves begun when it ends.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "attributes/attributes.h"
#include "database/definitions.h"
#include "database/geometry_records.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "platform/thread/thread.h"
#include "queries/searches.h"
#include "../recording_driver.h"
#include "runtime/hooks.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// Two points of x, y and z each, which is why the inserts that use it pass a count of 2.
constexpr float LINE[] = {0, 0, 0, 1, 1, 0};

using found_item = std::pair<std::string, TC_Key>;

/* Hands out what is left of the current contents search. */
std::vector<found_item> find_all_contents()
{
    // The caller must have begun the search and must still end it. What earlier Find calls handed
    // out is not repeated, so after one Find on a search of three items this returns two.
    std::vector<found_item> items;
    char type[256];
    // The key goes back to -7 before each Find. An item that comes without a key then shows up as
    // -7 in the list instead of carrying the key of the item before it.
    TC_Key key = -7;
    while (TC_Find_Contents(type, &key)) {
        items.emplace_back(type, key);
        key = -7;
    }
    return items;
}

// Drops the keys but keeps order and repeats, for tests whose items have keys the test does not
// hold.
std::vector<std::string> names(const std::vector<found_item> &items)
{
    std::vector<std::string> out;
    for (const auto &item : items)
        out.push_back(item.first);
    return out;
}

tt_segment *segment_at(const char *path) { return find_one_segment(path); }

// Keeps the keys of the four items below /s, so that the tests can compare complete lists of type
// and key pairs instead of types alone.
class SearchesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        // /s: a colour, a polyline, an include of /u and a subsegment t.
        TC_Create_Segment("/u");
        u_key = TC_KCreate_Segment("/u");
        TC_Open_Segment("/s");
        TC_Set_Color("red");
        polyline_key = TC_KInsert_Polyline(2, LINE);
        include_key = TC_KInclude_Segment_By_Key(u_key);
        TC_Close_Segment();
        t_key = TC_KCreate_Segment("/s/t");
        tt_segment *s = segment_at("/s");
        ASSERT_NE(s, nullptr);
        // Setting a colour returns no key here, so the attribute record is looked up and its
        // internal key kept. That is the key a contents search hands out for the colour.
        tt_object_header *color = find_live_attribute(s->attributes, TYPE_COLOR);
        ASSERT_NE(color, nullptr);
        color_key = color->internal_key;
    }
    void TearDown() override { TC_Reset_System(); }

    // Runs one whole search from Begin to End, so nothing stays begun for the next call to nest
    // in. The optional count is taken before the items are handed out.
    std::vector<found_item> search(const char *segment, const char *filter, int32_t *count = nullptr)
    {
        TC_Begin_Contents_Search(segment, filter);
        if (count)
            TC_Show_Contents_Count(count);
        std::vector<found_item> items = find_all_contents();
        TC_End_Contents_Search();
        return items;
    }

    TC_Key u_key = -1, polyline_key = -1, include_key = -1, t_key = -1, color_key = -1;
};

TEST_F(SearchesTest, ContentsComeInWalkOrderWithTheirKeysAndCount)
{
    TC_Begin_Contents_Search("/s", "polylines, subsegments");
    int32_t count = -1;
    TC_Show_Contents_Count(&count);
    // Two words in the filter give three items, because "subsegments" takes in the include as well
    // as the child segment t.
    EXPECT_EQ(count, 3);
    const std::vector<found_item> expected{{"polyline", polyline_key}, {"include", include_key}, {"segment", t_key}};
    EXPECT_EQ(find_all_contents(), expected);
    // Handing items out leaves the count.
    TC_Show_Contents_Count(&count);
    EXPECT_EQ(count, 3);
    TC_End_Contents_Search();
    // With the search ended, none is current. The variable still holds 3 from before, so the 0
    // shows that the call writes a count even then.
    TC_Show_Contents_Count(&count);
    EXPECT_EQ(count, 0);
}

TEST_F(SearchesTest, ReverseTurnsWhatIsLeft)
{
    TC_Begin_Contents_Search("/s", "polylines, subsegments");
    char type[64];
    TC_Key key = -1;
    ASSERT_TRUE(TC_Find_Contents(type, &key));
    EXPECT_STREQ(type, "polyline");
    TC_Reverse_Contents_Search();
    // The polyline is already handed out. The include and the segment that remained now come in
    // the opposite order, and the polyline does not come back.
    const std::vector<found_item> expected{{"segment", t_key}, {"include", include_key}};
    EXPECT_EQ(find_all_contents(), expected);
    int32_t count = 0;
    TC_Show_Contents_Count(&count);
    // The count still covers the item handed out before the reversal: one polyline and the two
    // that followed make 3.
    EXPECT_EQ(count, 3);
    TC_End_Contents_Search();
}

TEST_F(SearchesTest, TypeSpecificationsChooseWhatIsReached)
{
    struct row {
        const char *filter;
        std::vector<found_item> expected;
    };
    // An empty filter and an unknown word are opposites: "" reaches all four items, while "no such
    // word" finds none. The colour set in SetUp answers to faces but not to window, so the
    // sub-setting decides whether the same record matches.
    const std::vector<row> rows{
        // Empty: everything the walk reaches, the attribute included, by
        // its internal key.
        {"", {{"color", color_key}, {"polyline", polyline_key}, {"include", include_key}, {"segment", t_key}}},
        {"everything", {{"color", color_key}, {"polyline", polyline_key}, {"include", include_key}, {"segment", t_key}}},
        {"everything, no geometry", {{"color", color_key}, {"include", include_key}, {"segment", t_key}}},
        {"attributes", {{"color", color_key}}},
        {"color=(faces)", {{"color", color_key}}},
        {"color=(window)", {}},
        {"geometry", {{"polyline", polyline_key}}},
        {"self, includes", {{"segment", -1}, {"include", include_key}}},
        {"no such word", {}},
    };
    const TC_Key s_key = segment_at("/s")->header.key;
    for (const row &r : rows) {
        std::vector<found_item> expected = r.expected;
        // The table writes -1 where the searched segment itself is expected, since the key of /s
        // is read outside it. The "self, includes" row is the one that uses this, and its -1
        // becomes s_key before the comparison.
        for (auto &item : expected)
            if (item.first == "segment" && item.second == -1)
                item.second = s_key;
        EXPECT_EQ(search("/s", r.filter), expected) << r.filter;
    }
}

TEST_F(SearchesTest, AttributeSubSettingsMatchRecordsThatSetThem)
{
    TC_Open_Segment("/sub");
    TC_Set_Selectability("faces=v");
    TC_Set_Visibility("edges=off");
    TC_Set_User_Options("depth=3");
    TC_Close_Segment();
    struct row {
        const char *filter;
        std::vector<std::string> expected;
    };
    // One listed sub-setting is enough for a match. In the row with both attributes, selectability
    // sets faces but not lines and drops out, while visibility sets edges and is found although
    // faces was not set.
    const std::vector<row> rows{
        {"selectability=(faces)", {"selectability"}},
        {"selectability=(text)", {}},
        {"visibility=(edges)", {"visibility"}},
        {"visibility=(markers)", {}},
        {"user options=(depth)", {"user options"}},
        {"user options=(width)", {}},
        {"selectability=(lines), visibility=(edges, faces)", {"visibility"}},
        {"selectability, visibility", {"selectability", "visibility"}},
    };
    for (const row &r : rows)
        EXPECT_EQ(names(search("/sub", r.filter)), r.expected) << r.filter;
}

TEST_F(SearchesTest, IncludersAndStylersAreTheReferencesToTheSegment)
{
    // SetUp already made /s include /u, so this style is the newer of the two references and is
    // expected first.
    TC_Open_Segment("/v");
    TC_Style_Segment("/u");
    TC_Close_Segment();
    // The segment's list of references to itself holds the newest first.
    EXPECT_EQ(names(search("/u", "includers, stylers")), (std::vector<std::string>{"style", "include"}));
    EXPECT_EQ(names(search("/u", "includers")), std::vector<std::string>{"include"});
    // The references belong to /s and /v. The segment /u has no children or attributes of its own,
    // so an ordinary search of it is empty.
    EXPECT_TRUE(search("/u", "subsegments, attributes").empty());
}

TEST_F(SearchesTest, TheInnerEndLeavesTheOuterSearchWhereItWas)
{
    TC_Begin_Contents_Search("/s", "polylines, subsegments");
    char type[64];
    TC_Key key = -1;
    ASSERT_TRUE(TC_Find_Contents(type, &key));
    EXPECT_STREQ(type, "polyline");

    // A second Begin nests inside the first. Its count of 4 adds the colour to the three items of
    // the outer search, and the Find below moves the inner search alone.
    TC_Begin_Contents_Search("/s", "everything");
    int32_t inner = 0;
    TC_Show_Contents_Count(&inner);
    EXPECT_EQ(inner, 4);
    ASSERT_TRUE(TC_Find_Contents(type, &key));
    EXPECT_STREQ(type, "color");
    TC_End_Contents_Search();

    int32_t outer = 0;
    TC_Show_Contents_Count(&outer);
    EXPECT_EQ(outer, 3);
    // The outer search had handed out its polyline before the inner one began, so it resumes at
    // the include, with its count of 3 unchanged.
    const std::vector<found_item> expected{{"include", include_key}, {"segment", t_key}};
    EXPECT_EQ(find_all_contents(), expected);
    TC_End_Contents_Search();
    // No search left: Find answers false, the count 0, End nothing.
    EXPECT_FALSE(TC_Find_Contents(type, &key));
    TC_End_Contents_Search();
}

TEST_F(SearchesTest, AnItemDeletedAfterBeginIsSkippedButCounted)
{
    TC_Begin_Contents_Search("/s", "polylines, subsegments");
    // The deletion falls between Begin and the first Find. The count stays at the 3 items
    // collected by Begin, though Find hands out two, so a caller must not size its loop by the
    // count.
    TC_Delete_By_Key(polyline_key);
    int32_t count = 0;
    TC_Show_Contents_Count(&count);
    EXPECT_EQ(count, 3);
    const std::vector<found_item> expected{{"include", include_key}, {"segment", t_key}};
    EXPECT_EQ(find_all_contents(), expected);
    TC_End_Contents_Search();
}

TEST_F(SearchesTest, AStreamingSegmentListsItsContinuationAsItsOwn)
{
    TC_Open_Segment("/stream");
    TC_Set_Streaming_Mode("on");
    const TC_Key first = TC_KInsert_Polyline(2, LINE);
    TC_Set_Color("blue");  // after geometry: a continuation takes it
    const TC_Key second = TC_KInsert_Polyline(2, LINE);
    TC_Close_Segment();
    // The filter asks for segments too, so a continuation listed as a child would add a fourth
    // item. Exactly three are expected: the first polyline, the colour and the second polyline.
    const std::vector<found_item> items = search("/stream", "polylines, color, segments");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], found_item("polyline", first));
    EXPECT_EQ(items[1].first, "color");
    EXPECT_EQ(items[2], found_item("polyline", second));
}

TEST_F(SearchesTest, TheColorOfAnOpenEdgeIsAPseudoItemWithoutAKey)
{
    const float points[] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    const int32_t faces[] = {3, 0, 1, 2};
    TC_Open_Segment("/shell");
    const TC_Key shell = TC_KInsert_Shell(3, points, 4, faces);
    TC_Open_Geometry(shell);
    TC_Open_Edge(0, 1);
    TC_Set_Color("green");
    // The pathname "." stands for the innermost open item, here the edge, so "self" yields the
    // edge and "color" the colour just set on it.
    TC_Begin_Contents_Search(".", "self, color");
    int32_t count = 0;
    TC_Show_Contents_Count(&count);
    EXPECT_EQ(count, 2);
    char type[64];
    // A marker value that Find must leave alone: pseudo items have no key to write, so the
    // variable still reads 1234 after both items.
    TC_Key key = 1234;
    ASSERT_TRUE(TC_Find_Contents(type, &key));
    EXPECT_STREQ(type, "edge");
    EXPECT_EQ(key, 1234);
    ASSERT_TRUE(TC_Find_Contents(type, &key));
    EXPECT_STREQ(type, "color");
    EXPECT_EQ(key, 1234);
    EXPECT_FALSE(TC_Find_Contents(type, &key));
    TC_End_Contents_Search();
    // Closing the edge leaves the shell open, so "." now means the shell, and the search below
    // reports that and the attributes set on it.
    TC_Close_Edge();
    // The open item itself, and the attributes set on it.
    TC_Set_Color("blue");
    const std::vector<std::string> expected{"shell", "color"};
    EXPECT_EQ(names(search(".", "self, attributes")), expected);
    TC_Close_Geometry();
    TC_Close_Segment();
}

TEST_F(SearchesTest, CountingFormCountsWhatTheCollectorLists)
{
    tt_search_filter filter;
    ASSERT_TRUE(parse_search_types(&filter, "polylines, subsegments"));
    EXPECT_EQ(count_segment_contents(segment_at("/s"), &filter), 3);
    // Each successful parse is paired with a free, and here it must come before the same filter
    // variable is filled again.
    free_search_types(&filter);
    ASSERT_TRUE(parse_search_types(&filter, "first match, everything"));
    // "first match" stops the counting at the first hit. Without it "everything" would count the
    // four items of /s.
    EXPECT_EQ(count_segment_contents(segment_at("/s"), &filter), 1);
    free_search_types(&filter);
}

/* ---- flushing ---- */

/* Holds references to objects while a flush deletes them, so that the
 * test may look at their deleted flag afterwards. */
struct held_objects {
    std::vector<tt_object_header *> objects;
    void hold(TC_Key key)
    {
        tt_object_header *object = find_object_by_key(nullptr, key);
        ASSERT_NE(object, nullptr);
        // The added reference keeps the record in memory after its deletion. Without it,
        // all_deleted would read records that may already be freed.
        add_reference(object);
        objects.push_back(object);
    }
    // A single object that is still live makes the answer false; an empty list answers true, so
    // the test has to hold its objects before it relies on this.
    bool all_deleted() const
    {
        for (tt_object_header *o : objects)
            if (live(o))
                return false;
        return true;
    }
    // Gives back one reference for each hold. The test's local object is destroyed before
    // TearDown, so the records are let go before the system is reset.
    ~held_objects()
    {
        for (tt_object_header *o : objects)
            release_reference(o);
    }
};

// While this is null the hook below logs nothing and passes the call on, so unlinks outside the
// watched flush leave no entry.
held_objects *g_watched = nullptr;
std::vector<bool> g_others_gone_at_driver_unlink;
void (*g_saved_unlink_driver)(tt_object_header *) = nullptr;

// Stands in for the detach hook during the flush. It takes the state of the watched objects before
// calling the saved hook, so the entry shows what was gone when the driver's turn came.
void watching_unlink_driver(tt_object_header *driver)
{
    if (g_watched)
        g_others_gone_at_driver_unlink.push_back(g_watched->all_deleted());
    if (g_saved_unlink_driver)
        g_saved_unlink_driver(driver);
}

TEST_F(SearchesTest, FlushingEverythingRemovesTheDriverAttributeLast)
{
    recording_driver rec("flush");
    ASSERT_NE(rec.set_on("/s"), nullptr);
    held_objects watched;
    watched.hold(polyline_key);
    watched.hold(include_key);
    watched.hold(t_key);
    watched.hold(color_key);
    g_watched = &watched;
    g_others_gone_at_driver_unlink.clear();
    g_saved_unlink_driver = core_hooks.detach.unlink_driver;
    core_hooks.detach.unlink_driver = watching_unlink_driver;
    TC_Flush_Contents("/s", "everything");
    // The saved hook is put back right after the flush, before the checks, so that the system
    // reset in TearDown runs with the original one.
    core_hooks.detach.unlink_driver = g_saved_unlink_driver;
    g_watched = nullptr;
    // One entry means one driver was unlinked, and true means that the polyline, include, segment
    // and colour were all deleted by then.
    EXPECT_EQ(g_others_gone_at_driver_unlink, std::vector<bool>{true});
    EXPECT_TRUE(watched.all_deleted());
    EXPECT_TRUE(search("/s", "").empty());
}

TEST_F(SearchesTest, FlushingGeometryAndSubsegmentsLeavesTheAttributes)
{
    // Of the four items, "geometry" takes the polyline and "subsegments" takes both the include
    // and t, which leaves the colour.
    TC_Flush_Contents("/s", "geometry, subsegments");
    const std::vector<found_item> expected{{"color", color_key}};
    EXPECT_EQ(search("/s", ""), expected);
    EXPECT_NE(segment_at("/u"), nullptr);  // an include goes, not what it includes
}

TEST_F(SearchesTest, AnOpenLevelOfDetailIsSearchedAndFlushedInPlace)
{
    TC_Open_Segment("/lod");
    TC_Open_LOD(2);
    TC_Insert_Polyline(2, LINE);
    TC_Insert_Marker(0, 0, 0);
    TC_Close_LOD();
    TC_Open_LOD(2);
    // In the order of the level's list, which takes new items first.
    EXPECT_EQ(names(search(".", "geometry")), (std::vector<std::string>{"marker", "polyline"}));
    // The marker stays behind, which also keeps level 2 holding geometry for the count of one at
    // the end of the test.
    TC_Flush_Contents(".", "polylines");
    EXPECT_EQ(names(search(".", "geometry")), std::vector<std::string>{"marker"});
    // Level 0 flushes nothing; with "self" it names the owner.
    TC_Close_LOD();
    TC_Open_LOD(0);
    TC_Flush_Contents(".", "everything");
    EXPECT_EQ(names(search(".", "self")), std::vector<std::string>{"segment"});
    TC_Close_LOD();
    TC_Close_Segment();
    // The segment lists its levels-of-detail record, by its internal key.
    const std::vector<found_item> lods = search("/lod", "lod");
    ASSERT_EQ(lods.size(), 1u);
    EXPECT_EQ(lods[0].first, "lods");
    EXPECT_EQ(lods[0].second, segment_at("/lod")->lods->internal_key);
    tt_search_filter filter;
    ASSERT_TRUE(parse_search_types(&filter, "lod"));
    EXPECT_EQ(count_segment_contents(segment_at("/lod"), &filter), 1);  // one level holds geometry
    free_search_types(&filter);
}

TEST_F(SearchesTest, ABadTypeSpecificationFlushesNothing)
{
    TC_Flush_Contents("/s", "no such word");
    // All four items of SetUp remain: a rejected specification does not fall back to flushing
    // everything, as an empty filter does in a search.
    EXPECT_EQ(search("/s", "").size(), 4u);
}

/* ---- the other searches ---- */

TEST_F(SearchesTest, SegmentSearchHandsOutFullPathnames)
{
    TC_Create_Segment("/s/w");
    TC_Begin_Segment_Search("/s/*");
    int32_t count = 0;
    TC_Show_Segment_Count(&count);
    // The two matches are t from SetUp and the new w. The include of /u in /s is not a child by
    // pathname and does not match.
    EXPECT_EQ(count, 2);
    std::vector<std::string> paths;
    char path[256];
    while (TC_Find_Segment(path))
        paths.emplace_back(path);
    TC_End_Segment_Search();
    EXPECT_EQ(paths, (std::vector<std::string>{"/s/t", "/s/w"}));
    // A pathname that matches nothing still begins a search.
    TC_Begin_Segment_Search("/nowhere");
    TC_Show_Segment_Count(&count);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(TC_Find_Segment(path));
    TC_End_Segment_Search();
}

TEST_F(SearchesTest, OpenSegmentSearchCountsTheOpenSegments)
{
    // Starting from -1 shows that the count is really written as 0 when no segment is open.
    int32_t count = -1;
    TC_Begin_Open_Segment_Search();
    TC_Show_Open_Segment_Count(&count);
    TC_End_Open_Segment_Search();
    EXPECT_EQ(count, 0);
    TC_Open_Segment("/s");
    TC_Open_Segment("t");
    TC_Begin_Open_Segment_Search();
    TC_Show_Open_Segment_Count(&count);
    TC_End_Open_Segment_Search();
    // The second open is relative, so /s and /s/t are open together and both count.
    EXPECT_EQ(count, 2);
    TC_Close_Segment();
    TC_Close_Segment();
}

// Collects into a set, so the tests do not depend on the order in which fonts are found.
std::set<std::string> defined_fonts()
{
    std::set<std::string> found;
    TC_Begin_Font_Search("/", "defined");
    char name[256];
    while (TC_Find_Font(name))
        found.insert(name);
    TC_End_Font_Search();
    return found;
}

TEST_F(SearchesTest, FontSearchListsTheDefinedFonts)
{
    // Fonts may be defined already after a reset, so the test compares against this earlier set
    // plus its two new names instead of a fixed list.
    const std::set<std::string> before = defined_fonts();
    const std::vector<uint8_t> glyphs{GLYPH_DATA_FORMAT, 0, 0, 0, 'A', 1, 2, 3, 4, 5, 2, 0, 0, 4, 8, 0};
    TC_Define_Font("Search One", "", static_cast<int32_t>(glyphs.size()), glyphs.data());
    TC_Define_Font("Search Two", "", static_cast<int32_t>(glyphs.size()), glyphs.data());
    std::set<std::string> expected = before;
    // Font names are kept in lower case.
    expected.insert("search one");
    expected.insert("search two");
    EXPECT_EQ(defined_fonts(), expected);
    // Nothing asked, or a word the filter does not know: an empty search.
    for (const char *filter : {"", "no defined", "nonsense"}) {
        TC_Begin_Font_Search("/", filter);
        char name[256];
        EXPECT_FALSE(TC_Find_Font(name)) << filter;
        TC_End_Font_Search();
    }
}

TEST_F(SearchesTest, TextureSearchesListGlobalAndLocalTextures)
{
    TC_Define_Texture("wood", "source=oak");
    TC_Define_Texture("stone", "source=granite");
    TC_Open_Segment("/s");
    // Both the definition and the local search below act on the open segment, so /s stays open
    // until the local search has ended.
    TC_Define_Local_Texture("local", "source=pine");
    std::set<std::string> local;
    TC_Begin_Local_Texture_Search();
    char name[256];
    while (TC_Find_Texture(name))
        local.insert(name);
    TC_End_Texture_Search();
    TC_Close_Segment();
    std::set<std::string> global;
    TC_Begin_Texture_Search();
    while (TC_Find_Texture(name))
        global.insert(name);
    TC_End_Texture_Search();
    EXPECT_EQ(local, std::set<std::string>{"local"});
    // Global textures are checked by name because others may be defined as well, while the local
    // list must hold exactly the one texture of /s.
    EXPECT_TRUE(global.count("wood") && global.count("stone")) << global.size();
    EXPECT_FALSE(global.count("local"));
}

/* ---- threads ---- */

int g_polyline_frees = 0;
tt_release_routine g_saved_polyline_release = nullptr;
// Counts the release and then hands the object to the saved routine, which still has to do the
// real work of freeing it.
void counting_polyline_release(tt_object_header *object, tt_release_list *pending)
{
    ++g_polyline_frees;
    g_saved_polyline_release(object, pending);
}

TEST_F(SearchesTest, AThreadEndingWithSearchesBegunGivesTheirReferencesBack)
{
    _TOLVAR->threading_mode = THREADING_FULL;
    g_polyline_frees = 0;
    g_saved_polyline_release = set_release_routine(TYPE_POLYLINE, counting_polyline_release);
    // Both contents searches reach the polyline, so its references come from two searches of the
    // same thread, with a segment search begun between them.
    std::thread worker([] {
        TC_Begin_Contents_Search("/s", "polylines");
        TC_Begin_Segment_Search("/s");
        TC_Begin_Contents_Search("/s", "everything");
        // The thread ends with all three begun.
    });
    // The thread must have ended before the delete. If its searches still held the polyline, the
    // delete would not free it and the count would stay 0.
    worker.join();
    TC_Delete_By_Key(polyline_key);  // never drawn: freed once no holder is left
    EXPECT_EQ(g_polyline_frees, 1);
    // The original routine goes back before TearDown, so the reset does not run through the
    // counting one.
    set_release_routine(TYPE_POLYLINE, g_saved_polyline_release);
    _TOLVAR->threading_mode = THREADING_NONE;
}

TEST_F(SearchesTest, ThreadFlushHoldsTheExclusiveSideWhileAttributesGo)
{
    tt_world *world = _TOLVAR;
    world->threading_mode = THREADING_FULL;
    tt_segment *s = segment_at("/s");
    ASSERT_NE(s, nullptr);
    tt_database_lock *lock = world->database_lock;
    // Atomic because the flusher sets it while this thread polls it in the loop below.
    std::atomic<bool> flushed{false};

    // A reader holds the shared side while another thread flushes.
    lock_database_shared(lock);
    std::thread flusher([&] {
        TC_Flush_Contents("/s", "everything");
        flushed = true;
    });
    bool writer_waits = false;
    // The loop ends when a writer is seen waiting or when the flush is over. The second condition
    // keeps the test from hanging if the flush did not wait; writer_waits is then false and the
    // check below fails.
    while (!writer_waits && !flushed) {
        // The number of waiting writers is changed by other threads, so it is read inside the
        // lock's own section.
        lock->section->enter();
        writer_waits = lock->waiting_writers > 0;
        lock->section->leave();
        std::this_thread::yield();
    }
    // Whatever the flusher waits for, it has not removed the colour from
    // under the reader.
    EXPECT_TRUE(writer_waits);
    // This look at the colour has to come before the unlock, since the shared side is what keeps
    // the flusher from removing it.
    EXPECT_NE(find_live_attribute(s->attributes, TYPE_COLOR), nullptr);
    // The shared side is released before the join. In the other order this thread would wait for
    // the flusher while the flusher waited for the lock, and neither would go on.
    unlock_database(lock);
    flusher.join();
    EXPECT_TRUE(flushed);
    world->threading_mode = THREADING_NONE;
    EXPECT_TRUE(search("/s", "").empty());
}

} // namespace
