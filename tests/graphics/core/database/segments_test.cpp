// Tests of segments: creation by pathname, the order of contents, name
// trees, change marks of new segments, removal of what a failed resolution
// made, instances, pathname printing and the containing-segment resolver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/format.h"
#include "database/open_stack.h"
#include "database/options.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "runtime/world.h"
#include "tolvar_segment_reads.h"

namespace {

class SegmentsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        context = enter_routine("Segments_Test");
    }
    void TearDown() override { TC_Reset_System(); }

    static std::string name_of(const tt_object_header *item)
    {
        auto *s = reinterpret_cast<const tt_segment *>(item);
        return s->name.text ? std::string(s->name.text, static_cast<size_t>(s->name.length)) : "<nameless>";
    }
    static std::vector<std::string> contents(const tt_segment *s)
    {
        std::vector<std::string> names;
        for (tt_object_header *i = s->contents; i; i = i->next)
            names.push_back(name_of(i));
        return names;
    }
    static std::string path_of(tt_segment *segment)
    {
        char buffer[FORMAT_BUFFER_SIZE] = {};
        format_message(buffer, "%p", 0, 0, segment, nullptr);
        return buffer;
    }
    /* Checks the links of a contents list both ways. */
    static void expect_linked(const tt_segment *s)
    {
        tt_object_header *const *cell = &s->contents;
        for (tt_object_header *i = s->contents; i; i = i->next) {
            EXPECT_EQ(i->back, cell);
            EXPECT_EQ(i->owner, &s->header);
            cell = &i->next;
        }
    }

    tt_thread_context *context = nullptr;
};

TEST_F(SegmentsTest, CreatingAPathTwiceGivesTheSameSegment)
{
    EXPECT_EQ(_TOLVAR->segment_created, 0);
    TC_Key key = TC_KCreate_Segment("/a/b/c");
    ASSERT_NE(key, NO_KEY);
    EXPECT_LT(key, -1) << "a new segment answers its internal key";
    tt_segment *root = _TOLVAR->root;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->header.owner, &_TOLVAR->header);
    EXPECT_NE(_TOLVAR->segment_created, 0);
    std::vector<std::string> top = contents(root);
    EXPECT_EQ(std::count(top.begin(), top.end(), "a"), 1);
    EXPECT_TRUE(std::is_sorted(top.begin(), top.end()));
    tt_segment *c = as_segment(find_object_by_key(nullptr, key));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(path_of(c), "/a/b/c");
    EXPECT_EQ(c->header.flags, SEGMENT_HEADER_FLAGS);
    EXPECT_EQ(c->header.change_flags, CHANGED_NEW_RECORD);
    EXPECT_EQ(c->header.reference_count, 1);

    EXPECT_EQ(TC_KCreate_Segment("/a/b/c"), key);
    EXPECT_EQ(TC_KCreate_Segment("/A/B/C"), key) << "names fold to lower case";
    EXPECT_EQ(contents(as_segment(c->header.owner)), std::vector<std::string>{"c"});
    EXPECT_NE(TC_KCreate_Segment("/a/b/'C'"), key) << "a quoted name keeps its capitals";

    ASSERT_EQ(TC_KRenumber_Key(key, 77, "global"), 77);
    EXPECT_EQ(TC_KCreate_Segment("/a/b/c"), 77) << "an existing segment answers its user key";
    EXPECT_EQ(TC_KCreate_Segment("//"), NO_KEY);
    EXPECT_EQ(TC_KCreate_Segment("relative"), NO_KEY) << "nothing open";
    EXPECT_EQ(TC_KCreate_Segment("/a/*"), NO_KEY);
}

TEST_F(SegmentsTest, ContentsStayInNameOrder)
{
    tt_segment *p = create_segment_by_path("/p");
    ASSERT_NE(p, nullptr);
    push_open_segment(context, p);
    TC_Create_Segment("b");
    TC_Create_Segment("a");
    TC_Create_Segment("ab");
    TC_Create_Segment("");
    EXPECT_EQ(contents(p), (std::vector<std::string>{"<nameless>", "a", "ab", "b"}));
    TC_Create_Segment("");
    TC_Create_Segment("aa");
    TC_Create_Segment("B");
    EXPECT_EQ(contents(p), (std::vector<std::string>{"<nameless>", "<nameless>", "a", "aa", "ab", "b"}));
    expect_linked(p);
    pop_open_entry(context);

    // An empty pathname with nothing open makes nothing.
    tt_segment *root = _TOLVAR->root;
    std::vector<std::string> before = contents(root);
    TC_Create_Segment("");
    EXPECT_EQ(contents(root), before);
}

TEST_F(SegmentsTest, CompareCountedStrings)
{
    auto ct = [](const char *s) { return tt_counted_text{const_cast<char *>(s), static_cast<int32_t>(std::strlen(s))}; };
    tt_counted_text empty{nullptr, 0};
    struct row {
        const char *a;
        const char *b;
        int result;
    };
    for (row r : {row{"a", "b", -1}, row{"b", "a", 1}, row{"ab", "a", 1}, row{"a", "ab", -1}, row{"abc", "abc", 0},
                  row{"", "a", -1}, row{"a", "", 1}, row{"", "", 0}}) {
        tt_counted_text a = *r.a ? ct(r.a) : empty;
        tt_counted_text b = *r.b ? ct(r.b) : empty;
        EXPECT_EQ(compare_counted_strings(a, b), r.result) << r.a << " : " << r.b;
    }
}

TEST_F(SegmentsTest, NamesWithTheSameHashAreToldApartByTheirBytes)
{
    // Two names of the same length whose stored hashes collide, found by
    // search: the scan of a parent without a name tree compares hashes
    // first and must still tell the names apart.
    std::unordered_map<uint32_t, std::string> seen;
    std::string first, second;
    char buffer[16];
    for (int i = 1000000; i < 9999999 && first.empty(); ++i) {
        std::snprintf(buffer, sizeof buffer, "n%d", i);
        tt_counted_text name{buffer, static_cast<int32_t>(std::strlen(buffer))};
        auto [place, added] = seen.emplace(segment_name_hash(name), buffer);
        if (!added) {
            first = place->second;
            second = buffer;
        }
    }
    ASSERT_FALSE(first.empty()) << "no collision found";
    ASSERT_EQ(first.size(), second.size());
    const TC_Key a = TC_KCreate_Segment(("/h/" + first).c_str());
    TC_Create_Segment("/h/m");
    const TC_Key b = TC_KCreate_Segment(("/h/" + second).c_str());
    EXPECT_NE(a, b) << "the second name made a segment of its own";
    const tt_segment *sa = as_segment(find_object_by_key(nullptr, a));
    const tt_segment *sb = as_segment(find_object_by_key(nullptr, b));
    ASSERT_TRUE(sa && sb);
    EXPECT_EQ(sa->name_hash, sb->name_hash);
    EXPECT_FALSE(has_name_tree(as_segment(sa->header.owner)));
    EXPECT_EQ(TC_KCreate_Segment(("/h/" + first).c_str()), a);
    EXPECT_EQ(TC_KCreate_Segment(("/h/" + second).c_str()), b);
    EXPECT_EQ(contents(as_segment(sa->header.owner)).size(), 3u);
}

TEST_F(SegmentsTest, FoldedNamesFindTheSameSegmentWithAndWithoutANameTree)
{
    // Letters fold to lower case outside quotes (Latin-1 capitals too) and
    // trailing blanks are dropped; a quoted capital or an inner blank makes
    // another name. The same holds where a parent scans its contents and
    // where it has a name tree.
    struct folding_case {
        const char *made;
        const char *looked_up;
        bool same;
    } cases[] = {
        {"abc", "ABC", true},         {"abc", "aBc  ", true},       {"abc", "'Abc'", false},
        {"abc", "a bc", false},       {"\xe9t\xe9", "\xc9T\xc9", true}, {"'Q'", "q", false},
        {"x y", "X Y", true},         {"abc", "abcd", false},
    };
    for (int children : {3, NAME_TREE_THRESHOLD + 20}) {
        TC_Reset_System();
        enter_routine("Segments_Test");
        char path[64];
        for (int i = 0; i < children; ++i) {
            std::snprintf(path, sizeof path, "/p/k%03d", i);
            TC_Create_Segment(path);
        }
        TC_Create_Segment("/p/zz");  // a miss after a long scan builds the tree
        const bool tree = has_name_tree(as_segment(find_object_by_key(nullptr, TC_KCreate_Segment("/p"))));
        EXPECT_EQ(tree, children > NAME_TREE_THRESHOLD);
        for (const folding_case &c : cases) {
            std::snprintf(path, sizeof path, "/p/%s", c.made);
            const TC_Key made = TC_KCreate_Segment(path);
            std::snprintf(path, sizeof path, "/p/%s", c.looked_up);
            const TC_Key found = TC_KCreate_Segment(path);
            EXPECT_EQ(found == made, c.same) << c.made << " / " << c.looked_up << " with " << children;
            TC_Delete_By_Key(made);
            if (found != made)
                TC_Delete_By_Key(found);
        }
    }
}

// A name of letters, digits, '_' and '-' given alone names the open
// segment's subsegment, folded as a pathname folds it: the segment its
// full pathname names, found or made in name order, where the parent scans
// its contents and where it has a name tree; any other text is a pathname.
TEST_F(SegmentsTest, PlainNamesBelowTheOpenSegmentAreWhatTheirPathnamesName)
{
    struct plain_case {
        const char *given;
        const char *pathname;  // of the same segment
        const char *shown;     // the pathname shown (null: not asked)
    } const cases[] = {
        {"Title", "/p/title", "/p/title"},
        {"title", "/p/TITLE", "/p/title"},
        {"line_1", "/p/Line_1", "/p/line_1"},
        {"COMMENT12-345", "/p/comment12-345", "/p/comment12-345"},
        {"-a_", "/p/-A_", "/p/-a_"},
        {"k005", "/p/k005", "/p/k005"},  // made before the long way, where there are more than 5
        {"x y", "/p/x y", "/p/x y"},     // a blank: a pathname
        {"q/r", "/p/q/r", "/p/q/r"},     // two levels
        {"'Q'", "/p/'Q'", nullptr},      // quoted: no folding
        {"..", "/", "/"},
    };
    for (int children : {3, NAME_TREE_THRESHOLD + 20}) {
        TC_Reset_System();
        context = enter_routine("Segments_Test");
        char path[64];
        for (int i = 0; i < children; ++i) {
            std::snprintf(path, sizeof path, "/p/k%03d", i);
            TC_Create_Segment(path);
        }
        TC_Create_Segment("/p/zz");
        tt_segment *p = create_segment_by_path("/p");
        EXPECT_EQ(has_name_tree(p), children > NAME_TREE_THRESHOLD);
        TC_Open_Segment("/p");
        for (const plain_case &c : cases) {
            const TC_Key given = TC_KCreate_Segment(c.given);
            ASSERT_NE(given, NO_KEY) << c.given;
            EXPECT_EQ(given, TC_KCreate_Segment(c.pathname)) << c.given << " with " << children;
            if (c.shown)
                EXPECT_EQ(path_of(as_segment(find_object_by_key(nullptr, given))), c.shown) << c.given;
            EXPECT_EQ(given, TC_KCreate_Segment(c.given)) << c.given << ", again";
        }
        TC_Close_Segment();
        std::vector<std::string> names = contents(p);
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << children;
        // "zz", seven new names at the top of the table, and "k005" where
        // the long way did not make it.
        const int made = 1 + 7 + (children <= 5 ? 1 : 0);
        EXPECT_EQ(static_cast<int>(names.size()), children + made) << children << ": " << ::testing::PrintToString(names);
        expect_linked(p);
    }
    // Below a streaming segment nothing is made, as by a pathname.
    tt_segment *s = create_segment_by_path("/s");
    s->segment_flags |= SEGMENT_STREAMING;
    push_open_segment(context, s);
    EXPECT_EQ(create_segment_by_path("child"), nullptr);
    EXPECT_EQ(s->contents, nullptr);
    pop_open_entry(context);
}

TEST_F(SegmentsTest, NameTreeAfterLongScans)
{
    for (bool allowed : {true, false}) {
        TC_Reset_System();
        context = enter_routine("Segments_Test");
        if (!allowed)
            _TOLVAR->debug |= DEBUG_NO_NAME_TREES;
        tt_segment *big = create_segment_by_path("/big");
        char name[32];
        // Names made in ascending order, so that each lookup scans the
        // whole list before it finds its place at the end.
        for (int i = 0; i < 200; ++i) {
            std::snprintf(name, sizeof name, "/big/n%03d", i);
            ASSERT_NE(create_segment_by_path(name), nullptr);
            if (i == NAME_TREE_THRESHOLD) {
                EXPECT_EQ(big->name_index, nullptr) << "a scan past 128 subsegments is still a scan";
            }
        }
        EXPECT_EQ(big->name_index != nullptr, allowed);
        // Lookups succeed either way, and new names still go in order.
        for (int i = 0; i < 200; i += 7) {
            std::snprintf(name, sizeof name, "/big/n%03d", i);
            tt_segment *s = find_one_segment(name);
            ASSERT_NE(s, nullptr) << name;
            EXPECT_EQ(name_of(&s->header), name + 5);
            EXPECT_EQ(create_segment_by_path(name), s);
        }
        create_segment_by_path("/big/n0995");
        create_segment_by_path("/big/m");
        create_segment_by_path("/big/zz");
        std::vector<std::string> names = contents(big);
        ASSERT_EQ(names.size(), 203u);
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << "allowed " << allowed;
        EXPECT_EQ(names.front(), "m");
        EXPECT_EQ(names.back(), "zz");
        expect_linked(big);
        tt_segment *predecessor = nullptr;
        if (allowed) {
            tt_counted_text probe{const_cast<char *>("n0996"), 5};
            EXPECT_EQ(name_tree_find(big, probe, &predecessor), nullptr);
            ASSERT_NE(predecessor, nullptr);
            EXPECT_EQ(name_of(&predecessor->header), "n0995");
        }
    }
}

TEST_F(SegmentsTest, ManySiblingsMadeInAnyOrder)
{
    // A stream lists subsegments in reverse contents order, so a read makes
    // each new name the smallest so far: it goes to the front and the scan
    // for its place passes nothing, while the search for an existing one
    // passes every sibling. Whatever the order the names come in, the
    // parent ends with a name tree once a search has passed more than the
    // threshold, the contents stand in name order, and each name finds the
    // segment it made.
    constexpr int count = 2 * NAME_TREE_THRESHOLD + 44;
    struct order_case {
        const char *label;
        int (*nth)(int i);  // the index of the i-th name made
    } orders[] = {
        {"rising", [](int i) { return i; }},
        {"falling", [](int i) { return count - 1 - i; }},
        {"from both ends", [](int i) { return i % 2 ? count - 1 - i / 2 : i / 2; }},
    };
    for (const order_case &order : orders) {
        for (bool allowed : {true, false}) {
            TC_Reset_System();
            context = enter_routine("Segments_Test");
            if (!allowed)
                _TOLVAR->debug |= DEBUG_NO_NAME_TREES;
            SCOPED_TRACE(std::string(order.label) + (allowed ? ", trees allowed" : ", no trees"));
            tt_segment *p = create_segment_by_path("/p");
            ASSERT_NE(p, nullptr);
            std::vector<TC_Key> keys(count, NO_KEY);
            std::vector<std::string> expected;
            char path[32];
            for (int i = 0; i < count; ++i) {
                const int n = order.nth(i);
                std::snprintf(path, sizeof path, "/p/c%03d", n);
                keys[static_cast<size_t>(n)] = TC_KCreate_Segment(path);
                ASSERT_NE(keys[static_cast<size_t>(n)], NO_KEY) << path;
            }
            for (int n = 0; n < count; ++n) {
                std::snprintf(path, sizeof path, "c%03d", n);
                expected.push_back(path);
            }
            EXPECT_EQ(has_name_tree(p), allowed);
            EXPECT_EQ(contents(p), expected);
            expect_linked(p);
            for (int n = 0; n < count; ++n) {
                std::snprintf(path, sizeof path, "/p/C%03d", n);
                EXPECT_EQ(TC_KCreate_Segment(path), keys[static_cast<size_t>(n)]) << path;
            }
            EXPECT_EQ(contents(p).size(), static_cast<size_t>(count)) << "finding made nothing";

            // New names still take their places among the others.
            TC_Create_Segment("/p/c150x");
            TC_Create_Segment("/p/b");
            TC_Create_Segment("/p/d");
            expected.insert(expected.begin() + 151, "c150x");
            expected.insert(expected.begin(), "b");
            expected.push_back("d");
            EXPECT_EQ(contents(p), expected);
            expect_linked(p);
        }
    }
}

TEST_F(SegmentsTest, NameTreesPlaceNoNameDifferentlyBesideFrontItems)
{
    // Where front items stand among the contents, a name tree may place a
    // new name differently from the scans. With a brought-forward
    // subsegment or the include of a window segment among them, the
    // contents a parent ends with are the same whether name trees are
    // allowed or not, whatever the order the names come in: the named
    // subsegments in name order, the front item last; and each name finds
    // the segment it made.
    constexpr int count = NAME_TREE_THRESHOLD + 72;
    struct front_case {
        const char *label;
        bool window_include;
        bool falling;
    } cases[] = {
        {"subsegment brought forward, falling names", false, true},
        {"subsegment brought forward, rising names", false, false},
        {"window include, falling names", true, true},
        {"window include, rising names", true, false},
    };
    for (const front_case &c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> runs[2];
        for (int run = 0; run < 2; ++run) {
            TC_Reset_System();
            context = enter_routine("Segments_Test");
            if (run == 1)
                _TOLVAR->debug |= DEBUG_NO_NAME_TREES;
            tt_segment *p = create_segment_by_path("/p");
            ASSERT_NE(p, nullptr);
            TC_Key front = NO_KEY;
            if (c.window_include) {
                TC_Open_Segment("/w");
                TC_Set_Window(-1, 0, -1, 0);
                TC_Close_Segment();
                TC_Open_Segment("/p");
                TC_Include_Segment("/w");
                TC_Close_Segment();
            } else {
                front = TC_KCreate_Segment("/p/front");
                TC_Create_Segment("/p/other");
                TC_Bring_To_Front("/p/front");
            }
            ASSERT_NE(p->segment_flags & SEGMENT_FRONT_CONTENTS, 0u);
            std::vector<TC_Key> keys;
            char path[32];
            for (int i = 0; i < count; ++i) {
                std::snprintf(path, sizeof path, "/p/c%03d", c.falling ? count - 1 - i : i);
                keys.push_back(TC_KCreate_Segment(path));
            }
            for (int i = 0; i < count; ++i) {
                std::snprintf(path, sizeof path, "/p/c%03d", c.falling ? count - 1 - i : i);
                EXPECT_EQ(TC_KCreate_Segment(path), keys[static_cast<size_t>(i)]) << path;
            }
            if (front != NO_KEY) {
                EXPECT_EQ(TC_KCreate_Segment("/p/front"), front);
            }
            for (tt_object_header *i = p->contents; i; i = i->next)
                runs[run].push_back(i->type == TYPE_SEGMENT ? name_of(i) : "<include>");
            expect_linked(p);
        }
        // The named subsegments in name order, then the front item.
        std::vector<std::string> expected;
        char name[16];
        for (int n = 0; n < count; ++n) {
            std::snprintf(name, sizeof name, "c%03d", n);
            expected.push_back(name);
        }
        if (!c.window_include)
            expected.push_back("other");
        expected.push_back(c.window_include ? "<include>" : "front");
        EXPECT_EQ(runs[0], expected);
        EXPECT_EQ(runs[1], expected);
    }
}

TEST_F(SegmentsTest, StreamingParentResolvesToNothing)
{
    tt_segment *s = create_segment_by_path("/s");
    s->segment_flags |= SEGMENT_STREAMING;
    EXPECT_EQ(create_segment_by_path("/s/child"), nullptr);
    EXPECT_EQ(s->contents, nullptr);
    push_open_segment(context, s);
    TC_Create_Segment("");
    EXPECT_EQ(s->contents, nullptr) << "no nameless segment under a streaming segment";
    pop_open_entry(context);
}

TEST_F(SegmentsTest, FailedKeyReferenceRemovesWhatItMade)
{
    tt_segment *a = create_segment_by_path("/a");
    tt_segment *existing = create_segment_by_path("/a/keep");
    std::vector<std::string> before = contents(a);
    EXPECT_EQ(create_segment_by_path("/a/new1/new2/@7FFFFFF0/x"), nullptr);
    EXPECT_EQ(contents(a), before) << "segments made before the bad key are gone";
    EXPECT_EQ(create_segment_by_path("/a/keep/@7FFFFFF0"), nullptr);
    EXPECT_EQ(contents(a), before) << "a segment that existed stays";
    EXPECT_EQ(existing->contents, nullptr);

    // A key naming something other than a segment is no segment either.
    tt_object_header *not_segment = new_object(64, TYPE_LIGHT, &a->header);
    char text[64];
    std::snprintf(text, sizeof text, "/a/fresh/@%X", static_cast<unsigned>(not_segment->key));
    EXPECT_EQ(create_segment_by_path(text), nullptr);
    EXPECT_EQ(contents(a), before);

    // A good key reference continues from the segment it names.
    std::snprintf(text, sizeof text, "/a/made/@%X/under", static_cast<unsigned>(existing->header.key));
    tt_segment *under = create_segment_by_path(text);
    ASSERT_NE(under, nullptr);
    EXPECT_EQ(path_of(under), "/a/keep/under");
    EXPECT_EQ(contents(a), (std::vector<std::string>{"keep", "made"}));
}

TEST_F(SegmentsTest, NewChildrenMarkAncestorsChangedBelow)
{
    tt_segment *b = create_segment_by_path("/a/b");
    tt_segment *a = as_segment(b->header.owner);
    tt_segment *root = _TOLVAR->root;
    // As after an update: no change bits anywhere, nothing pending (the
    // driver classes and the root's default attributes of start-up left
    // marks).
    for (tt_segment *s : {root, a, b})
        s->header.change_flags = 0;
    _TOLVAR->pending_changes = 0;
    create_segment_by_path("/a/b/c");
    EXPECT_EQ(b->header.change_flags, CHANGED_BELOW);
    EXPECT_EQ(a->header.change_flags, CHANGED_BELOW);
    EXPECT_EQ(root->header.change_flags, CHANGED_BELOW);
    EXPECT_EQ(_TOLVAR->pending_changes, 0) << "a new empty segment asks for no redraw";

    for (tt_segment *s : {root, a, b})
        s->header.change_flags = 0;
    a->segment_flags |= SEGMENT_HAS_WINDOW | SEGMENT_ISOLATED;
    create_segment_by_path("/a/b/d");
    EXPECT_EQ(b->header.change_flags, CHANGED_BELOW);
    EXPECT_EQ(a->header.change_flags, CHANGED_BELOW);
    EXPECT_EQ(root->header.change_flags, 0u) << "an isolated display stops the mark";
}

TEST_F(SegmentsTest, RelativePathsAndAliases)
{
    tt_segment *a = create_segment_by_path("/a");
    push_open_segment(context, a);
    tt_segment *b = create_segment_by_path("b");
    EXPECT_EQ(path_of(b), "/a/b");
    EXPECT_EQ(create_segment_by_path("."), a);
    EXPECT_EQ(path_of(create_segment_by_path("^/c")), "/c");
    EXPECT_EQ(create_segment_by_path("b/^"), a);
    EXPECT_EQ(create_segment_by_path("^/^"), nullptr) << "above the root";
    pop_open_entry(context);

    tt_path_token *expansion = parse_pathname_specification("/lib/x", PATH_WILDCARDS);
    ASSERT_NE(expansion, nullptr);
    link_alias_definition(make_counted_text("lib", 3), expansion);
    EXPECT_EQ(path_of(create_segment_by_path("?lib/y")), "/lib/x/y");
    EXPECT_EQ(path_of(create_segment_by_path("? LIB")), "/lib/x");
}

TEST_F(SegmentsTest, PathnamesPrintNamelessSegmentsByKey)
{
    tt_segment *a = create_segment_by_path("/a");
    push_open_segment(context, a);
    TC_Create_Segment("");
    pop_open_entry(context);
    tt_segment *nameless = as_segment(a->contents);
    ASSERT_NE(nameless, nullptr);
    char expected[64];
    std::snprintf(expected, sizeof expected, "/a/@%X", static_cast<unsigned>(nameless->header.key));
    EXPECT_EQ(path_of(nameless), expected);
    EXPECT_EQ(path_of(_TOLVAR->root), "/");
    // The printed form reads back as the same segment.
    EXPECT_EQ(create_segment_by_path(expected), nameless);
}

/* TC_Show_Segment_Own_Name into a buffer of `room` bytes: the text, or
 * "<none>" for -1 (with the length checked against the text). */
std::string own_name(TC_Key key, int32_t room = 64)
{
    std::vector<char> buffer(static_cast<size_t>(room > 0 ? room : 1), '!');
    const int32_t length = TC_Show_Segment_Own_Name(key, buffer.data(), room);
    if (length < 0)
        return "<none>";
    EXPECT_EQ(std::strlen(buffer.data()), static_cast<size_t>(length));
    return buffer.data();
}

/* The part of TC_Show_Segment's pathname after its last "/". */
std::string pathname_tail(TC_Key key)
{
    char path[256] = "";
    TC_Show_Segment(key, path);
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

TEST_F(SegmentsTest, OwnNameIsTheLastNameThePathnameShowsOrNone)
{
    struct Case {
        const char *path;
        const char *own;  // null: answered by the pathname alone
        bool quoted;      // the pathname writes the name in quotes
    } const cases[] = {
        {"/a/b", "b", false},
        {"/a/b/deeper", "deeper", false},
        {"/a/one blank", "one blank", false},
        {"/a/#$+-._09", "#$+-._09", false},
        {"/a/Capitals", "capitals", false},
        {"/a/`Kept Capitals`", nullptr, true},
        {"/a/`two  blanks`", nullptr, true},
        {"/a/`a/b`", nullptr, true},
        {"/a/`quote\"d`", nullptr, true},
        {"/a/`colon:name`", nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        tt_segment *segment = create_segment_by_path(c.path);
        ASSERT_NE(segment, nullptr);
        const TC_Key key = segment->header.key;
        const std::string kept(segment->name.text, static_cast<size_t>(segment->name.length));
        if (c.own) {
            EXPECT_EQ(own_name(key), c.own);
            EXPECT_EQ(own_name(key), pathname_tail(key));
        } else {
            EXPECT_EQ(own_name(key), "<none>");
            EXPECT_EQ(pathname_tail(key) != kept, c.quoted) << pathname_tail(key);
        }
    }
}

TEST_F(SegmentsTest, OwnNameIsNoneForWhatThePathnameShowsOtherwiseAndWhatDoesNotFit)
{
    tt_segment *a = create_segment_by_path("/a");
    const TC_Key a_key = a->header.key;
    // The root's pathname has no last name; a nameless segment shows its
    // key; a streaming segment shows the outermost streaming one.
    EXPECT_EQ(own_name(_TOLVAR->root->header.key), "<none>");
    push_open_segment(context, a);
    TC_Create_Segment("");
    pop_open_entry(context);
    ASSERT_NE(as_segment(a->contents), nullptr);
    EXPECT_EQ(own_name(a->contents->key), "<none>");
    tt_segment *streaming = create_segment_by_path("/a/streamed");
    streaming->segment_flags |= SEGMENT_STREAMING;
    EXPECT_EQ(own_name(streaming->header.key), "<none>");
    streaming->segment_flags &= ~SEGMENT_STREAMING;
    EXPECT_EQ(own_name(streaming->header.key), "streamed");

    // Room for the name and its terminator, and no less.
    EXPECT_EQ(own_name(a_key, 2), "a");
    EXPECT_EQ(own_name(a_key, 1), "<none>");
    EXPECT_EQ(own_name(a_key, 0), "<none>");
    char untouched[4] = "xyz";
    EXPECT_EQ(TC_Show_Segment_Own_Name(a_key, nullptr, 4), -1);
    EXPECT_EQ(TC_Show_Segment_Own_Name(a_key, untouched, 1), -1);
    EXPECT_STREQ(untouched, "xyz");

    // No live segment: -1, a deleted segment's key and a key of no segment.
    EXPECT_EQ(own_name(-1), "<none>");
    const TC_Key gone = create_segment_by_path("/gone")->header.key;
    TC_Delete_By_Key(gone);
    EXPECT_EQ(own_name(gone), "<none>");
    push_open_segment(context, a);
    const TC_Key marker = TC_KInsert_Marker(0, 0, 0);
    pop_open_entry(context);
    EXPECT_EQ(own_name(marker), "<none>");
}

/* The keys a contents search of "subsegments" hands out in the segment of
 * `key`, opened by key. */
std::vector<TC_Key> searched_subsegments(TC_Key key)
{
    std::vector<TC_Key> keys;
    TC_Open_Segment_By_Key(key);
    TC_Begin_Contents_Search(".", "subsegments");
    char type[64];
    TC_Key found = -1;
    while (TC_Find_Contents(type, &found))
        keys.push_back(found);
    TC_End_Contents_Search();
    TC_Close_Segment();
    return keys;
}

/* TC_Show_Subsegment_Keys with room for `room` keys; {-1} for -1. */
std::vector<TC_Key> shown_subsegments(TC_Key key, int32_t room = 4096)
{
    std::vector<TC_Key> keys(static_cast<size_t>(room > 0 ? room : 0));
    const int32_t count = TC_Show_Subsegment_Keys(key, keys.empty() ? nullptr : keys.data(), room);
    if (count < 0)
        return {-1};
    keys.resize(static_cast<size_t>(std::min(count, room)));
    return keys;
}

TEST_F(SegmentsTest, SubsegmentKeysAreWhatAContentsSearchHandsOut)
{
    // Named subsegments (made out of name order), nameless ones, includes
    // and geometry beside them, a child with a key of its own, a deleted
    // child, and a segment of many.
    tt_segment *a = create_segment_by_path("/a");
    const TC_Key a_key = a->header.key;
    for (const char *path : {"/a/zeta", "/a/alpha", "/a/mid", "/target", "/a/gone"})
        create_segment_by_path(path);
    TC_Open_Segment("/a");
    TC_Create_Segment("");
    TC_Create_Segment("");
    TC_Include_Segment("/target");
    TC_Insert_Marker(0, 0, 0);
    TC_Close_Segment();
    TC_Renumber_Key(create_segment_by_path("/a/alpha")->header.key, 77, "global");
    TC_Delete_Segment("/a/gone");
    for (int i = 0; i < 300; ++i)
        create_segment_by_path(("/many/child" + std::to_string(i)).c_str());
    const TC_Key many = create_segment_by_path("/many")->header.key;
    const TC_Key leaf = create_segment_by_path("/a/zeta")->header.key;

    for (TC_Key key : {a_key, many, leaf, _TOLVAR->root->header.key}) {
        SCOPED_TRACE(key);
        const std::vector<TC_Key> searched = searched_subsegments(key);
        EXPECT_EQ(shown_subsegments(key), searched);
        // A short room takes the first ones and still tells how many.
        const int32_t total = TC_Show_Subsegment_Keys(key, nullptr, 0);
        EXPECT_EQ(total, static_cast<int32_t>(searched.size()));
        if (searched.size() > 2)
            EXPECT_EQ(shown_subsegments(key, 2), std::vector<TC_Key>(searched.begin(), searched.begin() + 2));
    }
    EXPECT_EQ(searched_subsegments(a_key).size(), 6u) << "the include, two nameless, alpha, mid and zeta";
    EXPECT_EQ(searched_subsegments(many).size(), 300u);
    EXPECT_TRUE(searched_subsegments(leaf).empty());
}

TEST_F(SegmentsTest, SubsegmentKeysAreNoneWhereASearchMustAnswer)
{
    tt_segment *s = create_segment_by_path("/s");
    create_segment_by_path("/s/child");
    const TC_Key key = s->header.key;
    // A streaming segment's contents continue in its chain.
    s->segment_flags |= SEGMENT_STREAMING;
    EXPECT_EQ(shown_subsegments(key), std::vector<TC_Key>{-1});
    s->segment_flags &= ~SEGMENT_STREAMING;
    EXPECT_EQ(shown_subsegments(key).size(), 1u);
    // No live segment, and a room the keys cannot be written into.
    EXPECT_EQ(shown_subsegments(-1), std::vector<TC_Key>{-1});
    TC_Open_Segment("/s");
    const TC_Key marker = TC_KInsert_Marker(0, 0, 0);
    TC_Close_Segment();
    EXPECT_EQ(shown_subsegments(marker), std::vector<TC_Key>{-1});
    EXPECT_EQ(TC_Show_Subsegment_Keys(key, nullptr, 1), -1);
    EXPECT_EQ(TC_Show_Subsegment_Keys(key, nullptr, -1), -1);
    TC_Delete_By_Key(key);
    EXPECT_EQ(shown_subsegments(key), std::vector<TC_Key>{-1});
}

TEST_F(SegmentsTest, InstancesFollowNewSegments)
{
    tt_segment *p = create_segment_by_path("/p");
    create_segment_by_path("/p/b");
    // An instance tree standing for /p, as an include of it would make.
    tt_object_header *holder = nullptr;
    tt_instance *top = create_instances(&holder, &p->header, nullptr);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(holder, &top->header);
    EXPECT_EQ(p->instances, top);
    EXPECT_EQ(p->header.reference_count, 2) << "the instance holds the segment";
    ASSERT_NE(top->children, nullptr);
    auto *b_instance = reinterpret_cast<tt_instance *>(top->children);
    EXPECT_EQ(name_of(b_instance->stands_for), "b");

    create_segment_by_path("/p/a");
    create_segment_by_path("/p/c");
    std::vector<std::string> order;
    for (tt_object_header *i = top->children; i; i = i->next)
        order.push_back(name_of(reinterpret_cast<tt_instance *>(i)->stands_for));
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"})) << "instances keep the contents order";
    tt_segment *c = find_one_segment("/p/c");
    ASSERT_NE(c->instances, nullptr);
    EXPECT_EQ(c->instances->header.owner, &top->header);

    // Deeper trees are made level by level in contents order.
    create_segment_by_path("/q/x/y");
    create_segment_by_path("/q/w");
    tt_segment *q = find_one_segment("/q");
    tt_object_header *holder2 = nullptr;
    tt_instance *qi = create_instances(&holder2, &q->header, nullptr);
    std::vector<std::string> level;
    for (tt_object_header *i = qi->children; i; i = i->next)
        level.push_back(name_of(reinterpret_cast<tt_instance *>(i)->stands_for));
    EXPECT_EQ(level, (std::vector<std::string>{"w", "x"}));
    auto *xi = reinterpret_cast<tt_instance *>(qi->children->next);
    ASSERT_NE(xi->children, nullptr);
    EXPECT_EQ(name_of(reinterpret_cast<tt_instance *>(xi->children)->stands_for), "y");
}

struct containing_call {
    std::string source;
    std::string containing;
    std::string after;
    std::string new_name;
    int32_t exists;
};

int32_t record_containing(tt_segment *source, tt_segment *containing, tt_object_header *after, tt_object_header *,
                          const tt_counted_text *new_name, int32_t exists, void *data)
{
    auto *calls = static_cast<std::vector<containing_call> *>(data);
    char s[FORMAT_BUFFER_SIZE] = {}, c[FORMAT_BUFFER_SIZE] = {};
    format_message(s, "%p", 0, 0, source, nullptr);
    format_message(c, "%p", 0, 0, containing, nullptr);
    auto name = [](const tt_object_header *i) {
        const tt_segment *seg = reinterpret_cast<const tt_segment *>(i);
        return i ? std::string(seg->name.text ? seg->name.text : "<nameless>") : std::string("<head>");
    };
    calls->push_back({s, c, name(after), new_name ? std::string(new_name->text, static_cast<size_t>(new_name->length)) : "<keep>",
                      exists});
    return 0;
}

TEST_F(SegmentsTest, ContainingSegmentOfADestination)
{
    for (const char *p : {"/t/src/one", "/t/src/two", "/t/dst/b", "/t/dst/d"})
        create_segment_by_path(p);
    struct row {
        const char *source;
        const char *destination;
        int32_t result;
        std::vector<containing_call> calls;
    };
    const std::vector<row> rows = {
        {"/t/src/one", "/t/dst/c", 0, {{"/t/src/one", "/t/dst", "b", "c", 0}}},
        {"/t/src/one", "/t/dst/d", 0, {{"/t/src/one", "/t/dst", "b", "d", -1}}},
        {"/t/src/one", "/t/dst/a", 0, {{"/t/src/one", "/t/dst", "<head>", "a", 0}}},
        {"/t/src/*", "/t/dst/*", 0, {{"/t/src/one", "/t/dst", "d", "<keep>", 0}, {"/t/src/two", "/t/dst", "d", "<keep>", 0}}},
        {"/t/src/one", "/t/src/one", 0, {{"/t/src/one", "/t/src", "<head>", "<keep>", -1}}},
        {"/t/src/one", "/t/dst", 0, {{"/t/src/one", "/t", "<head>", "dst", -1}}},
        {"/t/src/one", "/t/nowhere/x", -1, {}},
        {"/t/src/one", "/t/dst/...", -1, {}},
        {"/t/src/one", "/t/dst/(a,b)", -1, {}},
        {"/t/src/one", "//", -1, {}},
    };
    for (const row &r : rows) {
        std::vector<containing_call> calls;
        EXPECT_EQ(resolve_containing_segment(r.source, r.destination, record_containing, &calls), r.result)
            << r.destination;
        ASSERT_EQ(calls.size(), r.calls.size()) << r.destination;
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].source, r.calls[i].source) << r.destination;
            EXPECT_EQ(calls[i].containing, r.calls[i].containing) << r.destination;
            EXPECT_EQ(calls[i].after, r.calls[i].after) << r.destination;
            EXPECT_EQ(calls[i].new_name, r.calls[i].new_name) << r.destination;
            EXPECT_EQ(calls[i].exists, r.calls[i].exists) << r.destination;
        }
    }

    // Non-zero answers combine: the first is kept, a second makes -1.
    int32_t answer = 5;
    EXPECT_EQ(resolve_containing_segment(
                  "/t/src/one", "/t/dst/x",
                  [](tt_segment *, tt_segment *, tt_object_header *, tt_object_header *, const tt_counted_text *,
                     int32_t, void *data) { return *static_cast<int32_t *>(data); },
                  &answer),
              5);
    EXPECT_EQ(resolve_containing_segment(
                  "/t/src/*", "/t/dst/x",
                  [](tt_segment *, tt_segment *, tt_object_header *, tt_object_header *, const tt_counted_text *,
                     int32_t, void *data) { return *static_cast<int32_t *>(data); },
                  &answer),
              -1);
}

} // namespace
