// Tests of segment pathname specifications: tokens, validation and its
// messages, aliases, the walker that finds every matching segment, and
// find_one_segment.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/format.h"
#include "database/open_stack.h"
#include "database/options.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "runtime/world.h"

namespace {

// Takes pathname specifications from text to segments: token lists, validation messages, alias
// expansion, and the walker that calls a routine for matching segments. Tests start from a reset
// system with one routine entered, build the segment trees they need with make, and read results
// back as pathname text. problem drives tokenizing and validation, walk drives the search, and
// define_alias installs an expansion before either of them uses it. Token lists are freed by the
// code that asked for them, except the ones handed to link_alias_definition.
class PathnamesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The context is taken after the reset because the tests push and pop open segments on it.
        // A test that resets the system itself has to enter the routine again.
        TC_Reset_System();
        context = enter_routine("Pathnames_Test");
    }
    void TearDown() override { TC_Reset_System(); }

    /* Defines an alias as the definition entry will: the name, and the
     * expansion parsed without context with wildcards allowed. */
    void define_alias(const char *name, const char *expansion)
    {
        // Without PATH_IN_CONTEXT the aliases named in the expansion are not expanded here, so an
        // alias can mention itself, as "?loop" does, or one that is not defined yet.
        tt_path_token *tokens = parse_pathname_specification(expansion, PATH_WILDCARDS | PATH_QUIET);
        // A failed ASSERT returns from this helper only; the calling test goes on without the
        // alias.
        ASSERT_NE(tokens, nullptr) << expansion;
        tt_counted_text n{};
        // A leading '?' is dropped, so "?pic" is linked as "pic", the form lookup_alias is given.
        // The token list is not freed here because the alias keeps it as its expansion.
        trim_blanks(name + (name[0] == '?' ? 1 : 0), &n);
        link_alias_definition(n, tokens);
    }

    /* The validation message of `text` under `flags` ("" when valid), or
     * "<tokens>" when it does not even tokenize. */
    std::string problem(const char *text, int32_t flags)
    {
        tt_path_token *tokens = tokenize_pathname_specification(text);
        if (!tokens)
            return "<tokens>";
        const char *p = validate_pathname_specification(tokens, nullptr, PATH_CLASS_START, flags, PATH_DEPTH_UNKNOWN);
        // The message is copied before the token list is freed and the text is parsed again, so
        // the result does not depend on how long either keeps the message alive.
        std::string result = p ? p : "";
        free_pathname_specification(tokens);
        // The one-call parse must give a list exactly when the separate validation gave no
        // message. For invalid text it gives null, and that null is passed to the free routine as
        // well.
        tt_path_token *parsed = parse_pathname_specification(text, flags);
        EXPECT_EQ(parsed != nullptr, result.empty()) << "parse and validation agree on " << text;
        free_pathname_specification(parsed);
        return result;
    }

    std::string path_of(tt_segment *segment)
    {
        char buffer[FORMAT_BUFFER_SIZE] = {};
        // "%p" writes the segment's pathname. A name that needs quoting comes back in backquotes,
        // as /`Big` does in the walker test.
        format_message(buffer, "%p", 0, 0, segment, nullptr);
        return buffer;
    }

    /* Every segment the walker calls the routine for, as pathnames. */
    std::vector<std::string> walk(const char *text)
    {
        std::vector<tt_segment *> found;
        // The lambda captures nothing, so it can be passed as a plain function pointer, and the
        // vector travels through the data argument. Returning 0 lets the walk go on to the next
        // segment.
        for_each_matching_segment(
            text,
            [](tt_segment *s, void *data) {
                static_cast<std::vector<tt_segment *> *>(data)->push_back(s);
                return 0;
            },
            &found);
        std::vector<std::string> paths;
        for (tt_segment *s : found)
            paths.push_back(path_of(s));
        return paths;
    }

    // Missing parents are made on the way: make("/a/b") also gives "/a". The path may start with
    // an alias, and one that names the root gives the root itself.
    tt_segment *make(const char *path)
    {
        tt_segment *s = create_segment_by_path(path);
        EXPECT_NE(s, nullptr) << path;
        return s;
    }

    tt_thread_context *context = nullptr;
};

TEST_F(PathnamesTest, Tokens)
{
    struct row {
        const char *text;
        std::vector<int32_t> kinds;
    };
    // Rows compare only the kinds; names, keys and repeat counts are checked further down. In
    // "a*b%c" the '%' is inside a token, so "b%c" is one name, while in "%c" it comes first and is
    // a wildcard. "<<<" gives one token, so "<<<>{}" has four.
    const std::vector<row> rows = {
        {"/a/B", {PATH_SEPARATOR, PATH_NAME, PATH_SEPARATOR, PATH_NAME}},
        {". .. ...", {PATH_OPEN_SEGMENT, PATH_PARENT, PATH_ANY_LEVELS}},
        {"^", {PATH_PARENT}},
        {"a*b%c", {PATH_NAME, PATH_ANY_CHARACTERS, PATH_NAME}},
        {"%c", {PATH_ONE_CHARACTER, PATH_NAME}},
        {"(x, y)", {PATH_GROUP_OPEN, PATH_NAME, PATH_ALTERNATIVE, PATH_NAME, PATH_GROUP_CLOSE}},
        {"?  pic/x", {PATH_ALIAS, PATH_SEPARATOR, PATH_NAME}},
        {"@ 1f/a", {PATH_KEY, PATH_SEPARATOR, PATH_NAME}},
        {"a...", {PATH_NAME, PATH_ANY_LEVELS}},
        {"<<<>{}", {PATH_ANGLE_OPEN, PATH_ANGLE_CLOSE, PATH_BRACE_OPEN, PATH_BRACE_CLOSE}},
        {"'a/b'/c", {PATH_NAME, PATH_SEPARATOR, PATH_NAME}},
    };
    for (const row &r : rows) {
        tt_path_token *tokens = tokenize_pathname_specification(r.text);
        std::vector<int32_t> kinds;
        for (tt_path_token *t = tokens; t; t = t->next)
            kinds.push_back(t->kind);
        EXPECT_EQ(kinds, r.kinds) << r.text;
        free_pathname_specification(tokens);
    }

    // Unquoted names are folded to lower case and quoted ones keep theirs. The list runs
    // separator, name, separator, name, which is why the second name is three links on from the
    // first token.
    tt_path_token *t = tokenize_pathname_specification("/Mixed/'Quoted Case'");
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->next->name.text, "mixed");
    EXPECT_STREQ(t->next->next->next->name.text, "Quoted Case");
    free_pathname_specification(t);

    t = tokenize_pathname_specification("@1F");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->key, 0x1F);
    free_pathname_specification(t);
    // Keys are hexadecimal and signed 32-bit: FFFFFFFE is two's complement for -2.
    t = tokenize_pathname_specification("@FFFFFFFE");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->key, -2);
    free_pathname_specification(t);

    t = tokenize_pathname_specification("<<<");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->repeat, 3);
    EXPECT_EQ(t->next, nullptr);
    free_pathname_specification(t);
    // The same text now gives three tokens with a repeat of 1, where it gave one token with a
    // repeat of 3 above.
    _TOLVAR->system_flags |= SYSTEM_OLD_STYLE_PATHNAMES;
    t = tokenize_pathname_specification("<<<");
    int n = 0;
    for (tt_path_token *i = t; i; i = i->next, ++n)
        EXPECT_EQ(i->repeat, 1);
    EXPECT_EQ(n, 3) << "old-style pathnames keep each character as its own token";
    free_pathname_specification(t);
}

TEST_F(PathnamesTest, BadTokensGiveNoList)
{
    // These fail in the tokenizer, before validation, so there is no message to compare: empty or
    // blank text, '@' without hex digits, characters that cannot stand in a name, unbalanced
    // parentheses, an unclosed quote, and '?' with no name.
    for (const char *text : {"", "   ", "@", "@ zz", "a=b", "a!b", "a\nb", "a)", "(a", "((a)", "'open", "/a;b",
                             "? /x", "?"}) {
        EXPECT_EQ(tokenize_pathname_specification(text), nullptr) << text;
        EXPECT_EQ(parse_pathname_specification(text, PATH_WILDCARDS), nullptr) << text;
    }
}

// Nothing is open and no alias is defined in this test. That is why "a", "^" and "." fail in
// context and "?undefined" is reported, while "a" and "?x/a" pass with flags 0.
TEST_F(PathnamesTest, ValidationMessages)
{
    constexpr int32_t C = PATH_IN_CONTEXT;
    constexpr int32_t W = PATH_WILDCARDS;
    struct row {
        const char *text;
        int32_t flags;
        const char *message;  // "" when valid
    };
    // Depth is counted along the path: "/a/b/^/^" goes 1, 2, 1, 0 and ends at the root, while
    // "/a/^/^" goes 1, 0 and then falls off. In "/(a,/b)" the slash before the group already leads
    // into each alternative, so the one before b is a second in a row. "...." reads as "..."
    // followed by ".", which is then not at the start. '<' begins a further specification, so
    // "/a<" leaves an empty one.
    const row rows[] = {
        {"/", C, ""},
        {"//", C, "Too many /'s"},
        {"/a//b", C, "Too many /'s"},
        {"/a/", C, "Trailing '/' with no name following"},
        {"a", C, "Specification did not start with root ('/'), and no segment is open"},
        {"a", 0, ""},
        {"/a", C, ""},
        {"*", C, "Wildcards not allowed in this context"},
        {"/*", C, "Wildcards not allowed in this context"},
        {"/.../a", C, "Wildcards not allowed in this context"},
        {"/*", C | W, ""},
        {"/a,/b", C, "Alternatives (i.e., commas) not allowed in this context"},
        {"/(a,b)", C, "Alternatives (i.e., commas) not allowed in this context"},
        {"/(a,b)", C | W, ""},
        {"/(a,/b)", C | W, "Too many /'s"},
        {"^", C, "'^' referred to, but no segment is open"},
        {".", C, "'.' referred to, but no segment is open"},
        {"/a/.", C, "'.' may only be used at start of the " "specification"},
        {".a", 0, "Missing separator (near 'a')"},
        {".*", W, "Missing separator (near '*')"},
        {". ...", W, "Missing separator (near '...')"},
        {"....", W, "'.' may only be used at start of the " "specification"},
        {".%", W, "Missing separator (near '%')"},
        {".^", 0, "Missing separator (near '^')"},
        {".?x", 0, "Missing separator (near '?')"},
        {".@1", 0, "Missing separator (near '@')"},
        {"a?x", 0, "Missing separator (near '?')"},
        {"a@1", 0, "Missing separator (near '@')"},
        {"@1F a", 0, "Missing separator (near 'a')"},
        {"./a", 0, ""},
        {"/a/^", C, ""},
        {"/a/b/^/^", C, ""},
        {"/a/^/^", C, "Too many ^'s - fell off the top"},
        {"/^", C, "Too many ^'s - fell off the top"},
        {"/a^", C, ""},
        {"/a</b", C, ""},
        {"/a<", C, "Completely blank or void specification"},
        {"/a/<", C, "Trailing '/' with no name following"},
        {"<", C, "Completely blank or void specification"},
        {"a,", W, "Completely blank or void specification"},
        {"/a/,/b", C | W, ""},
        {"?x/a", 0, ""},
        {"?undefined", C, "'?undefined' is not currently defined"},
    };
    for (const row &r : rows)
        EXPECT_EQ(problem(r.text, r.flags), r.message) << r.text << " flags " << r.flags;
}

TEST_F(PathnamesTest, DepthFollowsTheOpenSegment)
{
    tt_segment *root = make("/");
    tt_segment *a = make("/a");
    // The count starts at the depth of the open segment. From the root, "^" would go to -1, while
    // "b/^" goes to 1 and back to 0. With "/a" open the count starts at 1, so one "^" is allowed
    // and two are not.
    push_open_segment(context, root);
    EXPECT_EQ(problem("^", PATH_IN_CONTEXT), "Too many ^'s - fell off the top") << "^ from an open root";
    EXPECT_EQ(problem("b/^", PATH_IN_CONTEXT), "") << "a relative name is one level below the open segment";
    EXPECT_EQ(problem("b/^/^", PATH_IN_CONTEXT), "Too many ^'s - fell off the top");
    EXPECT_EQ(problem(".", PATH_IN_CONTEXT), "");
    pop_open_entry(context);
    push_open_segment(context, a);
    EXPECT_EQ(problem("^", PATH_IN_CONTEXT), "");
    EXPECT_EQ(problem("^/^", PATH_IN_CONTEXT), "Too many ^'s - fell off the top");
    EXPECT_EQ(problem("x", PATH_IN_CONTEXT), "");
    // A segment the system opened by itself does not count.
    reinterpret_cast<tt_object_header *>(open_top(context))->flags |= OBJECT_COMPACT;
    EXPECT_EQ(problem("x", PATH_IN_CONTEXT), "Specification did not start with root ('/'), and no segment is open");
    pop_open_entry(context);
}

TEST_F(PathnamesTest, AliasesExpandInContext)
{
    // Expansion happens at use, so "?pic" can go through "?lib", and "?pair" can name segments
    // that are made only later in the test.
    define_alias("?Home", "/");
    define_alias("?lib", "/include library");
    define_alias("?pic", "?lib/window0");
    define_alias("?loop", "?loop/a");
    define_alias("?pair", "/a/b,/a/c");
    define_alias("?deep", "/a/b/c");

    tt_alias *pair = lookup_alias("pair", 4);
    ASSERT_NE(pair, nullptr);
    // An expansion with a comma outside any group is wrapped in one, so that what follows the
    // alias applies to every alternative: "?pair/d" means "/(a/b,a/c)/d" in effect. "?home" has no
    // comma and stays as written.
    EXPECT_TRUE(pair->header.flags & ALIAS_WRAPPED);
    EXPECT_EQ(pair->expansion->kind, PATH_GROUP_OPEN);
    EXPECT_FALSE(lookup_alias("home", 4)->header.flags & ALIAS_WRAPPED);
    EXPECT_EQ(lookup_alias("nope", 4), nullptr);

    EXPECT_EQ(problem("?home/a", PATH_IN_CONTEXT), "") << "a '/' after an alias for the root is a leading one";
    EXPECT_EQ(problem("?pic/x", PATH_IN_CONTEXT), "");
    EXPECT_EQ(problem("?loop", PATH_IN_CONTEXT), "Alias '?loop' currently has a recursive definition - can't expand");
    EXPECT_EQ(problem("?loop", 0), "") << "without context an alias is not expanded";
    EXPECT_EQ(problem("?pair/d", PATH_IN_CONTEXT), "Alternatives (i.e., commas) not allowed in this context");
    EXPECT_EQ(problem("?pair/d", PATH_IN_CONTEXT | PATH_WILDCARDS), "");
    // "?deep" stands for "/a/b/c", depth 3, so three "^" reach the root and a fourth falls off.
    EXPECT_EQ(problem("?deep/^/^/^", PATH_IN_CONTEXT), "");
    EXPECT_EQ(problem("?deep/^/^/^/^", PATH_IN_CONTEXT), "Too many ^'s - fell off the top");
    // The check of "?loop" in context above stopped with an error in the middle of an expansion,
    // which is the case where a mark could be left behind.
    EXPECT_EQ(lookup_alias("loop", 4)->header.flags & ALIAS_BEING_EXPANDED, 0) << "the mark is cleared";

    // Two expansions are chained: "?pic/x" becomes "?lib/window0/x" and then "/include
    // library/window0/x".
    tt_segment *made = make("?pic/x");
    EXPECT_EQ(path_of(made), "/include library/window0/x");
    EXPECT_EQ(make("?home"), root_segment(false));
    make("/a/b");
    make("/a/c");
    EXPECT_EQ(walk("?pair"), (std::vector<std::string>{"/a/b", "/a/c"}));
    EXPECT_EQ(walk("?home/a/*"), (std::vector<std::string>{"/a/b", "/a/c"}));
    // Here the expansion puts a '/' straight after the '/' that ends "/a/". At the start of a path
    // the alias's slash merges with the one after it instead.
    EXPECT_EQ(problem("/a/?home", PATH_IN_CONTEXT), "Too many /'s") << "an alias for the root inside a path";
}

TEST_F(PathnamesTest, WalkerMatchesPatternsOnceInOrder)
{
    for (const char *p : {"/a/b", "/a/c", "/a/bc", "/a/b/z", "/x/b", "/x/yy", "/'Big'"})
        make(p);
    struct row {
        const char *text;
        std::vector<std::string> found;
    };
    const std::vector<row> rows = {
        {"/a/b", {"/a/b"}},
        {"/a/*", {"/a/b", "/a/bc", "/a/c"}},
        {"/*/b", {"/a/b", "/x/b"}},
        {"/a/b*", {"/a/b", "/a/bc"}},
        {"/a/*c", {"/a/bc", "/a/c"}},
        {"/a/%", {"/a/b", "/a/c"}},
        {"/x/%%", {"/x/yy"}},
        {"/a/b%", {}},  // "%" is a wildcard only at the start of a token
        {"/a/b*%", {"/a/bc"}},
        {"/.../b", {"/a/b", "/x/b"}},
        {"/a/...", {"/a", "/a/b", "/a/b/z", "/a/bc", "/a/c"}},
        {"/a/(c,b),/a/b", {"/a/c", "/a/b"}},
        {"/(a,x)/b", {"/a/b", "/x/b"}},
        {"/a/b/^", {"/a"}},
        {"/a/nothing", {}},
        {"/Big", {}},
        {"/'Big'", {"/`Big`"}},
        {"/a/b < /x/b", {"/a/b", "/x/b"}},
    };
    for (const row &r : rows)
        EXPECT_EQ(walk(r.text), r.found) << r.text;

    // A segment comes back only when exactly one matches. Several matches, none, and an invalid
    // specification all give null.
    tt_segment *b = find_one_segment("/a/b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(path_of(b), "/a/b");
    EXPECT_EQ(find_one_segment("/a/b*"), nullptr) << "two segments";
    EXPECT_EQ(find_one_segment("/a/q"), nullptr) << "none";
    EXPECT_EQ(find_one_segment("//"), nullptr);

    // No segment stays marked as collected.
    for (tt_object_header *i = find_one_segment("/a")->contents; i; i = i->next)
        EXPECT_EQ(reinterpret_cast<tt_segment *>(i)->segment_flags & SEGMENT_COLLECTED, 0u);
}

TEST_F(PathnamesTest, WalkerQuickFormsAndKeys)
{
    tt_segment *a = make("/a");
    tt_segment *c = make("/a/c");
    char key_text[16];
    // A lone "@" with hex digits, in either case, has a quick form that must give the same answer
    // as the parser.
    std::snprintf(key_text, sizeof key_text, "@%X", static_cast<unsigned>(c->header.key));
    EXPECT_EQ(walk(key_text), (std::vector<std::string>{"/a/c"}));
    std::string lower = key_text;
    for (char &ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(walk(lower.c_str()), (std::vector<std::string>{"/a/c"}));
    EXPECT_EQ(walk((std::string(key_text) + "/^").c_str()), (std::vector<std::string>{"/a"}))
        << "any other character sends the text to the parser";
    EXPECT_EQ(walk("@7FFFFFF0"), std::vector<std::string>{}) << "a key of nothing";

    EXPECT_EQ(walk("."), std::vector<std::string>{}) << "nothing open";
    // With "/a/c" open, "^" and ".." both give its parent, and "^/c" climbs to "/a" and comes down
    // again.
    push_open_segment(context, c);
    EXPECT_EQ(walk("."), (std::vector<std::string>{"/a/c"}));
    EXPECT_EQ(walk("^"), (std::vector<std::string>{"/a"}));
    EXPECT_EQ(walk(".."), (std::vector<std::string>{"/a"}));
    EXPECT_EQ(walk("^/c"), (std::vector<std::string>{"/a/c"}));
    pop_open_entry(context);
    push_open_segment(context, a);
    EXPECT_EQ(walk("c"), (std::vector<std::string>{"/a/c"})) << "relative to the open segment";
    EXPECT_EQ(walk("*"), (std::vector<std::string>{"/a/c"}));
    pop_open_entry(context);

    // User keys, scoped by the current segment of the walk.
    ASSERT_EQ(TC_KRenumber_Key(c->header.key, 0x42, "local"), 0x42);
    EXPECT_EQ(walk("/a/@42"), (std::vector<std::string>{"/a/c"}));
    EXPECT_EQ(walk("/@42"), std::vector<std::string>{}) << "the key is local to /a";
}

TEST_F(PathnamesTest, WalkerSkipsSegmentsTheRoutineDeleted)
{
    make("/a/b");
    make("/a/c");
    std::vector<tt_segment *> called;
    struct state {
        std::vector<tt_segment *> *called;
        tt_segment *victim;
    } s{&called, find_one_segment("/a/c")};
    // Matches come in name order, so the routine is called for "/a/b" first and marks "/a/c"
    // before its turn. The walker has to look at the deleted flag just before each call, even for
    // a segment that matches.
    for_each_matching_segment(
        "/a/*",
        [](tt_segment *segment, void *data) {
            auto *st = static_cast<state *>(data);
            st->called->push_back(segment);
            st->victim->header.flags |= OBJECT_DELETED;
            return 0;
        },
        &s);
    ASSERT_EQ(called.size(), 1u);
    EXPECT_EQ(path_of(called[0]), "/a/b");
    // Only the flag was set, with no real deletion, so the segment is still in the tree and the
    // flag is taken back before TearDown resets the system.
    s.victim->header.flags &= static_cast<uint8_t>(~OBJECT_DELETED);
}

TEST_F(PathnamesTest, WalkerUsesAndBuildsNameTrees)
{
    make("/big");
    char name[32];
    // 200 names is well past the 128 at which scanning gives way to a name tree. The three digits
    // keep the names n000 to n199 the same length.
    for (int i = 0; i < 200; ++i) {
        std::snprintf(name, sizeof name, "/big/n%03d", i);
        make(name);
    }
    tt_segment *big = find_one_segment("/big");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(walk("/big/n150"), (std::vector<std::string>{"/big/n150"}));
    ASSERT_NE(big->name_index, nullptr) << "scans past 128 subsegments build the name tree";
    EXPECT_TRUE(big->name_index->name_tree_built);
    // Now that the tree exists, a hit, a miss and a pattern must still answer as a scan would.
    // "/big/n19*" matches n190 to n199, ten segments.
    EXPECT_EQ(walk("/big/n007"), (std::vector<std::string>{"/big/n007"}));
    EXPECT_EQ(walk("/big/n999"), std::vector<std::string>{});
    EXPECT_EQ(walk("/big/n19*").size(), 10u);
}

TEST_F(PathnamesTest, GroupsInARowStayLinear)
{
    // Forty groups of two alternatives would be 2^40 combinations if each
    // alternative were followed separately through what comes after it.
    std::string spec;
    std::string path;
    for (int i = 0; i < 40; ++i) {
        spec += "/(a,a)";
        path += "/a";
    }
    make(path.c_str());
    tt_path_token *tokens = parse_pathname_specification(spec.c_str(), PATH_IN_CONTEXT | PATH_WILDCARDS);
    ASSERT_NE(tokens, nullptr);
    free_pathname_specification(tokens);
    // Both alternatives of each group lead to the same segment, so the one at the bottom can be
    // reached in 2^40 ways and must still be reported once.
    EXPECT_EQ(walk(spec.c_str()), (std::vector<std::string>{path}));
    // The error lies behind all forty groups, so validation must also reach it without trying each
    // combination. problem checks this for both validation and parsing.
    EXPECT_EQ(problem((spec + "/").c_str(), PATH_IN_CONTEXT | PATH_WILDCARDS), "Trailing '/' with no name following");
}

TEST_F(PathnamesTest, GroupNestingIsBounded)
{
    // nested(2) gives "((/a))". The limit itself is allowed, and one level more is refused by the
    // tokenizer, so no list comes back.
    auto nested = [](int n) { return std::string(static_cast<size_t>(n), '(') + "/a" + std::string(static_cast<size_t>(n), ')'); };
    tt_path_token *ok = parse_pathname_specification(nested(PATH_GROUP_NESTING_LIMIT).c_str(), PATH_WILDCARDS);
    EXPECT_NE(ok, nullptr);
    free_pathname_specification(ok);
    EXPECT_EQ(tokenize_pathname_specification(nested(PATH_GROUP_NESTING_LIMIT + 1).c_str()), nullptr);
}

TEST_F(PathnamesTest, CaretsCountTheDepthTheOpenSegmentHasNow)
{
    // A segment's depth is kept from when it was made; moves change the
    // depth of whole subtrees, and the count of "^" a relative path may
    // climb follows them.
    make("/a/b/c/d");
    make("/x");
    auto carets = [](int n) {
        std::string text = "^";
        for (int i = 1; i < n; ++i)
            text += "/^";
        return text;
    };
    // The number allowed equals the depth of the open segment: that many "^" end at the root and
    // one more falls off. Opening and closing are paired so the next call starts with nothing
    // open.
    auto climbs = [&](const char *open, int allowed) {
        TC_Open_Segment(open);
        EXPECT_EQ(problem(carets(allowed).c_str(), PATH_IN_CONTEXT), "") << open;
        EXPECT_EQ(problem(carets(allowed + 1).c_str(), PATH_IN_CONTEXT), "Too many ^'s - fell off the top") << open;
        TC_Close_Segment();
    };
    climbs("/a/b/c/d", 4);
    // The segment renamed is the parent; "d" is never touched itself, yet its depth goes from 4 to
    // 3 here and to 2 after the next move.
    TC_Rename_Segment("/a/b/c", "/x/c");
    climbs("/x/c/d", 3);
    TC_Rename_Segment("/x/c", "/c");
    climbs("/c/d", 2);
    // Segments made after the moves, below moved ones and below others.
    make("/c/d/e/f");
    climbs("/c/d/e/f", 4);
    make("/a/b/g");
    climbs("/a/b/g", 3);
    EXPECT_EQ(segment_depth(find_one_segment("/c/d/e/f")), 4);
}

TEST_F(PathnamesTest, DepthsHoldAcrossDeletionsAndResets)
{
    // Segments made one below another, as a stream reader makes them, then
    // deleted and made again (at addresses the old ones may have had),
    // and again after a reset of the system.
    for (int round = 0; round < 3; ++round) {
        std::vector<tt_segment *> chain;
        // Rounds 0 and 2 build the chain from the root and round 1 from "/x/y", so the same names
        // are made at different depths.
        TC_Open_Segment(round == 1 ? "/x/y" : "/");
        for (int i = 0; i < 300; ++i) {
            // "d" is relative to the segment just opened, so each pass makes one a level deeper
            // and leaves it open.
            TC_Open_Segment("d");
            chain.push_back(explicitly_open_segment(context));
        }
        // This closes 301 segments: the 300 in the chain and the one opened before it.
        for (int i = 0; i <= 300; ++i)
            TC_Close_Segment();
        // The first "d" is at depth 1 below the root or 3 below "/x/y", and each later one is one
        // deeper.
        const int32_t top = round == 1 ? 3 : 1;
        for (size_t i = 0; i < chain.size(); ++i)
            ASSERT_EQ(segment_depth(chain[i]), top + static_cast<int32_t>(i)) << round << " " << i;
        // Deleting the top segment takes the whole chain with it, so the pointers in chain must
        // not be used after this. Each round has its own vector.
        TC_Delete_Segment(round == 1 ? "/x" : "/d");
        // Only round 1 resets, so round 1 builds after a plain deletion and round 2 after a reset.
        if (round == 1) {
            TC_Reset_System();
            context = enter_routine("Pathnames_Test");
        }
    }
}

TEST_F(PathnamesTest, DeepTreesWalkWithoutDeepRecursion)
{
    std::string path;
    for (int i = 0; i < 20000; ++i)
        path += "/d";
    tt_segment *deepest = make(path.c_str());
    ASSERT_NE(deepest, nullptr);
    EXPECT_EQ(segment_depth(deepest), 20000);
    // Every segment with a child "d": the root and all but the deepest.
    std::vector<std::string> found = walk("/.../d/^");
    EXPECT_EQ(found.size(), 20000u);
    // A "d" at depth k can be reached in k ways, depending on how the levels above it are split
    // between the two "...". Each is still reported once, giving 20000.
    EXPECT_EQ(walk("/.../.../d").size(), 20000u) << "two any-levels wildcards stay linear";
    EXPECT_EQ(find_one_segment((path + "/^").c_str()), as_segment(deepest->header.owner));
}

} // namespace
