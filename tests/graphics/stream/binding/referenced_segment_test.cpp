/*
 * referenced_segment_test.cpp - include and style references: the path a
 * reference is written with (relative to the segment written, under the
 * write's root or a library), the records read back into the scene, and
 * the record written when the referenced tree is already in the stream.
 */
#include <cstring>
#include <string>

#include "graphics/stream/binding/segment_handlers.h"
#include "tests/graphics/stream/binding/binding_test_support.h"

namespace {

// Makes remember_segment callable from a test, so that a segment can be marked as already in the
// stream without a walk having written it.
struct Remembering_Toolkit : HStreamFileToolkit {
    using HStreamFileToolkit::remember_segment;
};

// Fixture for checks that start from a real include in the scene. The path is obtained by making
// the include, letting a fresh handler interpret it and reading back the handler's segment name,
// so nothing carries over between two calls except the toolkit and the segments already created.
class ReferencedSegment : public Scene_Test {
protected:
    /* The path an include of target gets when written from segment from
     * with the write's root root (null: none). */
    static std::string include_path(char const *from, char const *target, char const *root,
                                    HStreamFileToolkit &tk)
    {
        TC_Key target_key = TC_KCreate_Segment(target);
        TC_Open_Segment(from);
        TC_Key include = TC_KInclude_Segment_By_Key(target_key);
        HTK_Referenced_Segment handler('<');
        // A null root leaves the handler without one. A target outside the libraries then comes
        // out as its absolute path, as the /scene/lib/part case with nullptr shows.
        if (root != nullptr)
            handler.SetRootKey(TC_KCreate_Segment(root));
        // The include is interpreted while the segment holding it is still open, because the
        // relative path is counted from that segment.
        TK_Status status = handler.Interpret(tk, include, 0);
        TC_Close_Segment();
        EXPECT_EQ(status, TK_Normal) << from << " -> " << target;
        // The handler is local, so its name is copied into the returned string before the handler
        // is destroyed.
        return handler.GetSegment();
    }
};

TEST_F(ReferencedSegment, IncludePathsAreRelativeUnderTheRoot)
{
    HStreamFileToolkit tk;
    // The shared part is /scene/. Leaving "a" and then "model" takes two "../", and "lib/part" is
    // appended.
    EXPECT_EQ(include_path("/scene/model/a", "/scene/lib/part", "/scene", tk), "../../lib/part");
    EXPECT_EQ(include_path("/scene/model/a", "/scene/model/a/b", "/scene", tk), "b");
    EXPECT_EQ(include_path("/scene/model/a", "/scene/model/c", "/scene", tk), "../c");
    // Under neither the root nor a library: the absolute path.
    EXPECT_EQ(include_path("/scene/model/a", "/elsewhere/x", "/scene", tk), "/elsewhere/x");
    EXPECT_EQ(include_path("/scene/model/a", "/scene/lib/part", nullptr, tk), "/scene/lib/part");
    // Under a library the path is relative to it.
    EXPECT_EQ(include_path("?Include Library/m", "?Include Library/n/o", "/scene", tk), "../n/o");
}

TEST_F(ReferencedSegment, UnnamedComponentsAreWrittenWithDollar)
{
    HStreamFileToolkit tk;
    TC_Create_Segment("/scene/lib");
    TC_Open_Segment("/scene/lib");
    TC_Key unnamed = TC_KCreate_Segment("");
    TC_Close_Segment();
    std::string full = key_path(unnamed);
    // The prefix "/scene/lib/@" is 12 characters long, so substr(12) below yields the bare key.
    // The expected path then differs from the scene's own only in having "$" where the scene shows
    // "@".
    ASSERT_EQ(full.compare(0, 12, "/scene/lib/@"), 0) << full;
    std::string written = include_path("/scene/model/a", full.c_str(), "/scene", tk);
    EXPECT_EQ(written, "../../lib/$" + full.substr(12));
}

TEST_F(ReferencedSegment, RelativeReferenceTable)
{
    // Roots are passed with a closing slash, as are the paths written from, while targets have
    // none. The last argument of relative_reference is the number of roots.
    std::string roots[] = {"/r/", "/lib/"};
    struct Case {
        char const *out;
        char const *target;
        char const *written;
    };
    // Some rows are less obvious. From /r/a/ to /r/a itself the path climbs out and names the
    // segment again, "../a". From /r/a/ to /lib/q both ends lie under a root, but not the same
    // one, so the path stays absolute. The /s/ rows lie under no root and stay absolute too, yet
    // "@1f" still becomes "$1f": the change of sign does not depend on the path being relative.
    Case const cases[] = {
        {"/r/a/b/", "/r/a/b/c", "c"},
        {"/r/a/b/", "/r/a/c", "../c"},
        {"/r/a/b/", "/r/x/y", "../../x/y"},
        {"/r/", "/r/x", "x"},
        {"/r/a/", "/r/a", "../a"},
        {"/lib/p/", "/lib/q", "../q"},
        {"/r/a/", "/lib/q", "/lib/q"},
        {"/s/a/", "/s/b", "/s/b"},
        {"/r/a/", "/r/@1f/@2e", "../$1f/$2e"},
        {"/s/", "/s/@1f", "/s/$1f"},
    };
    for (Case const &c : cases)
        EXPECT_EQ(HTK_Referenced_Segment::relative_reference(c.out, c.target, roots, 2), c.written)
            << c.out << " -> " << c.target;
}

TEST_F(ReferencedSegment, LongPathsAndTheClimbLimit)
{
    // Paths far beyond a few kilobytes are computed whole.
    std::string name(200, 'n');
    // Ten components of 202 characters and thirty of 203, slashes included, follow the two of
    // "/r": 8112 in all, which the assertion below holds above 8000.
    std::string deep = "/r";
    for (int i = 0; i < 40; ++i)
        deep += "/" + name + std::to_string(i);
    std::string roots[] = {"/r/"};
    ASSERT_GT(deep.size(), 8000u);
    EXPECT_EQ(HTK_Referenced_Segment::relative_reference(deep + "/", deep + "/leaf", roots, 1), "leaf");
    std::string climb;
    for (int i = 0; i < 40; ++i)
        climb += "../";
    EXPECT_EQ(HTK_Referenced_Segment::relative_reference(deep + "/", "/r/x", roots, 1), climb + "x");
    std::string far_target = deep + "/x";
    // The path written from is the root itself, so nothing is climbed and the result is the target
    // without its leading "/r/", which is three characters.
    EXPECT_EQ(HTK_Referenced_Segment::relative_reference("/r/", far_target, roots, 1),
              far_target.substr(3));

    // 64 levels are climbed, 65 are not: the absolute path instead.
    std::string out64 = "/r";
    // With a closing slash added, this path lies exactly 64 levels below /r. Appending "/d/"
    // instead gives the 65th level, so the two expectations sit on either side of the limit.
    for (int i = 0; i < 64; ++i)
        out64 += "/d";
    std::string expected;
    for (int i = 0; i < 64; ++i)
        expected += "../";
    EXPECT_EQ(HTK_Referenced_Segment::relative_reference(out64 + "/", "/r/x", roots, 1), expected + "x");
    EXPECT_EQ(HTK_Referenced_Segment::relative_reference(out64 + "/d/", "/r/x", roots, 1), "/r/x");

    // The same through the scene, with long names.
    HStreamFileToolkit tk;
    // Only 25 levels, well within the climb limit, but about 5000 characters. Length alone must
    // not turn the result into an absolute path.
    std::string scene_deep = "/scene";
    for (int i = 0; i < 25; ++i)
        scene_deep += "/" + name + std::to_string(i);
    std::string target = scene_deep + "/" + name + "/leaf";
    EXPECT_EQ(include_path(scene_deep.c_str(), target.c_str(), "/scene", tk), name + "/leaf");
    std::string up;
    for (int i = 0; i < 25; ++i)
        up += "../";
    EXPECT_EQ(include_path(scene_deep.c_str(), "/scene/lib/part", "/scene", tk), up + "lib/part");
}

TEST_F(ReferencedSegment, UserKeyedTargetsAreWrittenByInternalKeyAndKeepTheirKeys)
{
    HStreamFileToolkit tk;
    TC_Key part = TC_KCreate_Segment("/scene/lib/part");
    // The segment is now addressed by the user key 42, and the include below is made through that
    // key rather than through the one TC_KCreate_Segment returned.
    TC_Renumber_Key(part, 42, "g");
    TC_Open_Segment("/scene/model");
    TC_Key include = TC_KInclude_Segment_By_Key(42);
    HTK_Referenced_Segment handler('<');
    handler.SetRootKey(TC_KCreate_Segment("/scene"));
    ASSERT_EQ(handler.Interpret(tk, include, 0), TK_Normal);
    TC_Close_Segment();
    EXPECT_EQ(handler.GetSegment(), std::string("../lib/part"));
    // The handler must hold the internal key, which is below -1, and not 42. The next check ties
    // it to the same segment.
    EXPECT_LT(handler.GetReferencedKey(), -1);
    EXPECT_EQ(handler.GetReferencedKey(), TC_KShow_Original_Key(42));
    char status[64] = {};
    // Looking up the original key must not have taken the user key away: 42 still has to be a
    // global key after Interpret.
    TC_Show_Key_Status(42, status);
    EXPECT_STREQ(status, "global");
}

TEST_F(ReferencedSegment, ExcludedTargetsAreNotFilled)
{
    HStreamFileToolkit tk;
    TC_Key lib = TC_KCreate_Segment("/scene/lib");
    TC_Open_Segment("/scene/model");
    TC_Key include = TC_KInclude_Segment_By_Key(lib);
    TC_Key style = TC_KStyle_Segment_By_Key(lib);
    TC_Close_Segment();
    // The exclusion is set on the toolkit before either Interpret call, since that is where it
    // takes effect: the handler answers TK_Abort and its name keeps length 0.
    tk.AddExcludedSegment(lib);
    HTK_Referenced_Segment include_handler('<');
    HTK_Referenced_Segment style_handler('{');
    TC_Open_Segment("/scene/model");
    EXPECT_EQ(include_handler.Interpret(tk, include, 0), TK_Abort);
    EXPECT_EQ(style_handler.Interpret(tk, style, 0), TK_Abort);
    TC_Close_Segment();
    EXPECT_EQ(include_handler.GetLength(), 0);
    EXPECT_EQ(style_handler.GetLength(), 0);
}

TEST_F(ReferencedSegment, StylesAndConditionsAreFilled)
{
    HStreamFileToolkit tk;
    TC_Create_Segment("/scene/styles/red");
    TC_Open_Segment("/scene/model");
    TC_Key style = TC_KConditional_Style("/scene/styles/red", "alert");
    TC_Key include = TC_KConditional_Include("/scene/styles/red", "day");
    HTK_Referenced_Segment style_handler('{');
    style_handler.SetRootKey(TC_KCreate_Segment("/scene"));
    ASSERT_EQ(style_handler.Interpret(tk, style, 0), TK_Normal);
    // Unlike the style handler, this one gets no root. The same target is therefore
    // "../styles/red" for the style and "/scene/styles/red" for the include, while the condition
    // is filled in both.
    HTK_Referenced_Segment include_handler('<');
    ASSERT_EQ(include_handler.Interpret(tk, include, 0), TK_Normal);
    TC_Close_Segment();
    EXPECT_EQ(style_handler.GetSegment(), std::string("../styles/red"));
    EXPECT_EQ(style_handler.GetCondition(), std::string("alert"));
    EXPECT_EQ(include_handler.GetSegment(), std::string("/scene/styles/red"));
    EXPECT_EQ(include_handler.GetCondition(), std::string("day"));
}

TEST_F(ReferencedSegment, ReadRecordsIncludeAndStyleIntoTheCurrentSegment)
{
    TK_Open_Segment lib;
    lib.SetSegment("lib");
    TK_Open_Segment model;
    model.SetSegment("model");
    TK_Close_Segment close;
    TK_Referenced_Segment include('<');
    // The path counts from the segment open when the record is read. Inside /target/model,
    // "../lib" leads to /target/lib, which the first two records of the stream have already made.
    include.SetSegment("../lib");
    TK_Referenced_Segment style('{');
    style.SetSegment("../lib");
    style.SetCondition("alert");
    Capturing_Toolkit tk;
    ASSERT_EQ(read_into("/target",
                        stream_of({{&lib}, {&close}, {&model}, {&include}, {&style}, {&close}}), tk),
              TK_Complete);
    TC_Key lib_key = TC_KCreate_Segment("/target/lib");
    int includes = 0, styles = 0;
    TC_Begin_Contents_Search("/target/model", "includes, styles");
    char type[64];
    TC_Key key = -1;
    while (TC_Find_Contents(type, &key)) {
        // The search is asked for with plural names, but each find reports the singular type, so
        // the comparisons use "include" and "style".
        if (std::string(type) == "include") {
            ++includes;
            EXPECT_EQ(TC_KShow_Include_Segment(key), lib_key);
        } else if (std::string(type) == "style") {
            ++styles;
            EXPECT_EQ(TC_KShow_Style_Segment(key), lib_key);
            char path[256] = {}, condition[256] = {};
            TC_Show_Conditional_Style(key, path, condition);
            EXPECT_STREQ(condition, "alert");
        }
    }
    TC_End_Contents_Search();
    EXPECT_EQ(includes, 1);
    EXPECT_EQ(styles, 1);
}

TEST_F(ReferencedSegment, WriteOfAReferenceWhoseTreeIsAlreadyWritten)
{
    // The referenced segment is in the stream already: only the record is
    // written, the same bytes the stream's own handler writes.
    TC_Key lib = TC_KCreate_Segment("/scene/lib");
    TC_Open_Segment("/scene/model");
    TC_Key include = TC_KInclude_Segment_By_Key(lib);
    TC_Close_Segment();

    Test_Toolkit plain;
    // The 64-byte block holds the whole record, so one call is enough here and in both handler
    // writes below, each of which must answer TK_Normal rather than TK_Pending.
    Tsf_Writer expected_writer(plain, 64);
    TK_Referenced_Segment expected('<');
    expected.SetSegment("../lib");
    ASSERT_EQ(expected_writer.record(expected), TK_Normal);
    std::vector<char> expected_bytes = expected_writer.finish();

    Remembering_Toolkit tk;
    HTK_Referenced_Segment handler('<');
    handler.SetRootKey(TC_KCreate_Segment("/scene"));
    TC_Open_Segment("/scene/model");
    ASSERT_EQ(handler.Interpret(tk, include, 0), TK_Normal);
    TC_Close_Segment();
    EXPECT_EQ(handler.GetReferencedKey(), TC_KShow_Original_Key(lib));

    std::vector<char> block(64);
    ASSERT_EQ(tk.PrepareBuffer(block.data(), 64), TK_Normal);
    // The key must be the one Interpret stored, and it must be remembered before Write. This is
    // what makes the handler put out the record alone instead of walking the referenced tree
    // first.
    tk.remember_segment(handler.GetReferencedKey());
    ASSERT_EQ(handler.Write(tk), TK_Normal);
    std::vector<char> written(block.begin(), block.begin() + tk.CurrentBufferLength());
    EXPECT_EQ(written, expected_bytes);

    // Without following, the same.
    handler.Reset();
    HStreamFileToolkit other;
    HTK_Referenced_Segment unfollowed('<');
    TC_Open_Segment("/scene/model");
    ASSERT_EQ(unfollowed.Interpret(other, include, 0), TK_Normal);
    TC_Close_Segment();
    // This handler has no root, so Interpret left the absolute path in it. The name is replaced by
    // "../lib" to make the bytes comparable with the expected record.
    unfollowed.SetSegment("../lib");
    // This toolkit has not been told that the tree is written. Turning following off is what keeps
    // the tree out of the output here.
    unfollowed.SetFollow(false);
    ASSERT_EQ(other.PrepareBuffer(block.data(), 64), TK_Normal);
    ASSERT_EQ(unfollowed.Write(other), TK_Normal);
    written.assign(block.begin(), block.begin() + other.CurrentBufferLength());
    EXPECT_EQ(written, expected_bytes);
}

} // namespace

namespace {

/* Writes the include of target made in from, as the segment walk of a
 * write rooted at root would (the segment being written open in the
 * core), and answers the bytes. */
std::vector<char> write_reference(char const *from, char const *target, char const *root)
{
    TC_Key target_key = TC_KCreate_Segment(target);
    // The segment stays open until the last block has been collected, because Write runs nested
    // walks while it is the current one.
    TC_Open_Segment(from);
    TC_Key include = TC_KInclude_Segment_By_Key(target_key);
    HStreamFileToolkit tk;
    BBaseOpcodeHandler *made = nullptr;
    // Clones the handler the toolkit has registered for '<'. The clone belongs to this function,
    // which deletes it at the end, and the cast below relies on the registered handler being an
    // HTK_Referenced_Segment.
    EXPECT_EQ(tk.GetOpcodeHandler('<')->Clone(tk, &made), TK_Normal);
    auto *handler = static_cast<HTK_Referenced_Segment *>(made);
    handler->SetRootKey(TC_KCreate_Segment(root));
    EXPECT_EQ(handler->Interpret(tk, include, 0), TK_Normal);
    std::vector<char> out;
    std::vector<char> block(16);
    // Small blocks: the nested walk resumes where each block ended.
    for (int calls = 0; calls < 10000; ++calls) {
        EXPECT_EQ(tk.PrepareBuffer(block.data(), static_cast<int>(block.size())), TK_Normal);
        TK_Status status = handler->Write(tk);
        out.insert(out.end(), block.begin(), block.begin() + tk.CurrentBufferLength());
        // TK_Pending means the block is full and Write must be called again with a new one. Any
        // other status ends the loop, and the bound on calls keeps a handler that stays pending
        // from hanging the test.
        if (status != TK_Pending) {
            EXPECT_EQ(status, TK_Normal);
            break;
        }
    }
    // What did not fit the last block is handed to the next one.
    for (int calls = 0; calls < 100; ++calls) {
        // Preparing a block already places leftover bytes in it, so the length is read without
        // another Write. A length of zero means that nothing is left.
        EXPECT_EQ(tk.PrepareBuffer(block.data(), static_cast<int>(block.size())), TK_Normal);
        if (tk.CurrentBufferLength() == 0)
            break;
        out.insert(out.end(), block.begin(), block.begin() + tk.CurrentBufferLength());
    }
    delete handler;
    TC_Close_Segment();
    return out;
}

/* The records inside an Open_Segment of name and its Close_Segment, as
 * the walk of the write's root puts them. */
std::vector<char> inside_segment(char const *name, std::vector<char> const &records)
{
    // The length takes a single byte, so the name has to be short. "model/a" gives '(', 7, the
    // seven characters, then the records and ')'.
    std::vector<char> bytes{'(', static_cast<char>(std::strlen(name))};
    bytes.insert(bytes.end(), name, name + std::strlen(name));
    bytes.insert(bytes.end(), records.begin(), records.end());
    bytes.push_back(')');
    return bytes;
}

} // namespace

TEST_F(ReferencedSegment, TheReferencedTreeIsWrittenAheadOfTheReference)
{
    // The child lies below the referenced segment. Finding it after the read shows that the whole
    // tree was written, not just the segment the include names.
    TC_Create_Segment("/scene/lib/part/child");
    std::vector<char> bytes = write_reference("/scene/model/a", "/scene/lib/part", "/scene");
    // Read back below another segment: the tree and the include land where
    // they were relative to each other.
    TC_Create_Segment("/target");
    Capturing_Toolkit reader;
    // With "model/a" opened below /target, the reference "../../lib/part" resolves to
    // /target/lib/part, so nothing in the bytes depends on /scene.
    read_into("/target", inside_segment("model/a", bytes), reader);
    for (std::string const &m : reader.messages)
        ADD_FAILURE() << m;
    EXPECT_TRUE(segment_exists("/target/lib/part/child"));
    TC_Key part = TC_KCreate_Segment("/target/lib/part");
    int includes = 0;
    TC_Begin_Contents_Search("/target/model/a", "includes");
    char type[64];
    TC_Key key = -1;
    while (TC_Find_Contents(type, &key)) {
        ++includes;
        EXPECT_EQ(TC_KShow_Include_Segment(key), part);
    }
    TC_End_Contents_Search();
    EXPECT_EQ(includes, 1);
}

TEST_F(ReferencedSegment, AnUnnamedReferencedTreeIsFoundAndWrittenWithDollar)
{
    TC_Open_Segment("/scene/lib");
    TC_Key unnamed = TC_KCreate_Segment("");
    TC_Close_Segment();
    std::string full = key_path(unnamed);
    std::vector<char> bytes = write_reference("/scene/model/a", full.c_str(), "/scene");
    // The name is expected as plain text in the raw bytes: two climbs from /scene/model/a, then
    // the key with "$" in place of "@".
    std::string name = "../../lib/$" + full.substr(12);
    std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find(name), std::string::npos);
    TC_Create_Segment("/target");
    Capturing_Toolkit reader;
    read_into("/target", inside_segment("model/a", bytes), reader);
    for (std::string const &m : reader.messages)
        ADD_FAILURE() << m;
    EXPECT_EQ(reader.unnamed_count(), 1);
    // The tree and the reference both carry the "$" name. A single segment below lib shows that
    // the include found the one the tree had made instead of creating a second.
    EXPECT_EQ(subsegment_count("/target/lib"), 1);
}
