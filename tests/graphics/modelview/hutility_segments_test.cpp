// Tests of HUtility's segment, key, path and text routines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/core/database/containers.h"
#include "graphics/modelview/HBaseView.h"
#include "graphics/modelview/HUtility.h"

namespace {

// Checks HUtility's text helpers on plain strings and its segment helpers on a small tree,
// /model/a/b, with one line in b. The fixture stores the keys and leaves every segment closed, so
// a test opens what it needs. Key paths run in two directions: the routines that climb through
// owners list the innermost segment first (b, a, model), while the contents search lists the
// outermost first (model, a, b, line). Its results come as a list of heap entries, which take()
// turns into vectors and frees.
std::string decode(const char *in)
{
    // A %XX triple shrinks to one byte and other characters stay one byte, so the input's length
    // plus a terminator is enough.
    std::vector<char> out(std::strlen(in) + 1, '\0');
    unsigned long length = 99;
    HUtility::URIdecode(in, out.data(), &length);
    // Built from the reported length instead of the terminator, so each comparison checks the
    // length too; the initial 99 would show if it were not written.
    return std::string(out.data(), length);
}

std::string encode(std::string const &in)
{
    // In the worst case each byte becomes %XX, hence three times the size plus one. The '#' fill
    // means the terminator must come from URIencode.
    std::vector<char> out(in.size() * 3 + 1, '#');
    HUtility::URIencode(in.data(), in.size(), out.data());
    return out.data();
}

TEST(HUtilityTextTest, URIEncodingAndDecoding)
{
    EXPECT_EQ(encode("a b/c"), "a+b%2Fc");
    std::string back = decode("a+b%2Fc");
    EXPECT_EQ(back.size(), 5u);
    EXPECT_EQ(back, "a b/c");
    // Decoding stops at the first thing it does not accept and keeps what came before: a
    // lower-case escape, an escape cut short or a bare space. So "ab%" and "ab cd" both give "ab".
    EXPECT_EQ(decode("%2f"), "");
    EXPECT_EQ(decode("%2"), "");
    EXPECT_EQ(decode("ab%"), "ab");
    EXPECT_EQ(decode("ab cd"), "ab");
    EXPECT_EQ(decode("%41%42x"), "ABx");
    EXPECT_EQ(encode("*-._@09azAZ"), "*-._@09azAZ");
    // UTF-8 text is encoded byte by byte: U+00E9 is C3 A9.
    EXPECT_EQ(encode("caf\xC3\xA9"), "caf%C3%A9");
    EXPECT_EQ(decode("caf%C3%A9"), "caf\xC3\xA9");
    std::string all;
    // Starts at 1 to leave out the zero byte, which ends a C string.
    for (int c = 1; c < 256; ++c)
        all += static_cast<char>(c);
    EXPECT_EQ(decode(encode(all).c_str()), all);
}

TEST(HUtilityTextTest, FileNameAndDirectory)
{
    // In each row the directory keeps its separators, so directory plus file gives back the path.
    // A lone leading slash does not count as a directory: "/abc" stays whole as the file name.
    const struct {
        const char *path, *dir, *file;
    } rows[] = {
        {"/abc", "", "/abc"},
        {"dir/sub//name", "dir/sub//", "name"},
        {"dir\\sub\\name.txt", "dir\\sub\\", "name.txt"},
        {"mixed/a\\b", "mixed/a\\", "b"},
        {"dir/", "dir/", ""},
        {"plain", "", "plain"},
        {"", "", ""},
    };
    for (auto const &row : rows) {
        // Either part can be as long as the whole path, so both buffers get its full length plus
        // the terminator.
        std::vector<char> dir(std::strlen(row.path) + 1, '#'), file(std::strlen(row.path) + 1, '#');
        HUtility::FindFileNameAndDirectory(row.path, dir.data(), file.data());
        EXPECT_STREQ(dir.data(), row.dir) << row.path;
        EXPECT_STREQ(file.data(), row.file) << row.path;
    }
    char out[64];
    // The text after the last dot is lower-cased and loses its spaces. A name without a dot comes
    // back whole, also in lower case.
    HUtility::FindFileNameExtension("model.Part.TSF", out);
    EXPECT_STREQ(out, "tsf");
    HUtility::FindFileNameExtension("name. Tsf ", out);
    EXPECT_STREQ(out, "tsf");
    HUtility::FindFileNameExtension("README", out);
    EXPECT_STREQ(out, "readme");
}

TEST(HUtilityTextTest, WideTextAndPointerFormat)
{
    unsigned short *wide = HUtility::uconvert("ab\xE9");
    EXPECT_EQ(HUtility::ustrlen(wide), 3);
    EXPECT_EQ(wide[0], 'a');
    // Each char is widened with its sign: E9 as a signed char is -23, and 65536 - 23 is 0xFFE9.
    // The expectation depends on char being signed.
    EXPECT_EQ(wide[2], 0xFFE9);
    EXPECT_EQ(wide[3], 0);
    // The wide text is a new[] array that belongs to the caller.
    delete[] wide;
    EXPECT_STREQ(HUtility::extra_pointer_format(), "");
}

class HUtilitySegmentsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        model = TC_KOpen_Segment("/model");
        a = TC_KOpen_Segment("a");
        b = TC_KOpen_Segment("b");
        line = TC_KInsert_Line(0, 0, 0, 1, 1, 1);
        // Three closes for three opens. With nothing left open, the tests that count open segments
        // start from zero.
        TC_Close_Segment();
        TC_Close_Segment();
        TC_Close_Segment();
    }
    void TearDown() override { TC_Reset_System(); }
    TC_Key model = -1, a = -1, b = -1, line = -1;
};

TEST_F(HUtilitySegmentsTest, KeysAndOwners)
{
    EXPECT_TRUE(HUtility::IsSegmentKey(a));
    EXPECT_FALSE(HUtility::IsSegmentKey(line));
    // The line counts as part of the model although it lies two levels further down, while a is
    // above b and so not part of it.
    EXPECT_TRUE(HUtility::IsModelKey(model, line));
    EXPECT_FALSE(HUtility::IsModelKey(b, a));
    // Geometry gives the segment that holds it, a segment gives itself, and a key that names
    // nothing gives -1.
    EXPECT_EQ(HUtility::GrabSegment(line), b);
    EXPECT_EQ(HUtility::GrabSegment(a), a);
    EXPECT_EQ(HUtility::GrabSegment(12345), -1);

    TC_Key path[8] = {};
    // The path starts at the line's owner, leaves out the line itself and ends with the ancestor,
    // which makes three keys. Without such a relation the result is 0.
    EXPECT_EQ(HUtility::IsChildOf(model, line, path), 3);
    EXPECT_EQ(path[0], b);
    EXPECT_EQ(path[1], a);
    EXPECT_EQ(path[2], model);
    EXPECT_EQ(HUtility::IsChildOf(b, a), 0);
}

TEST_F(HUtilitySegmentsTest, RenameFindAndMatrix)
{
    HUtility::RenameSegment(b, "renamed");
    EXPECT_TRUE(HUtility::SegmentExists("/model/a/renamed"));
    EXPECT_FALSE(HUtility::SegmentExists("/model/a/b"));

    TC_Open_Segment_By_Key(model);
    // The search goes below the open segment: the line is two levels under the model.
    EXPECT_EQ(HUtility::FindOneObject("lines"), line);
    EXPECT_EQ(HUtility::FindOneObject("circles"), -1);
    float m[16];
    HUtility::ShowModellingMatrix(m);
    // Entries 0, 5, 10 and 15 are the diagonal, so a segment with no matrix of its own reads as
    // the identity. The translation later appears in entries 12 to 14.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m[i], i % 5 == 0 ? 1.0f : 0.0f);
    TC_Translate_Object(1, 2, 3);
    HUtility::ShowModellingMatrix(m);
    EXPECT_EQ(m[12], 1.0f);
    EXPECT_EQ(m[14], 3.0f);
    TC_Close_Segment();
}

TEST_F(HUtilitySegmentsTest, CloseAllSegmentsStopsAfterTheKey)
{
    TC_Open_Segment_By_Key(model);
    TC_Open_Segment_By_Key(a);
    TC_Open_Segment_By_Key(b);
    // Closes b, then a, and stops there, leaving only the model open. Called without a key it
    // closes the rest, so the test needs no closes of its own.
    HUtility::CloseAllSegments(a);
    int32_t count = 0;
    TC_Begin_Open_Segment_Search();
    TC_Show_Open_Segment_Count(&count);
    TC_End_Open_Segment_Search();
    EXPECT_EQ(count, 1);
    HUtility::CloseAllSegments();
    TC_Begin_Open_Segment_Search();
    TC_Show_Open_Segment_Count(&count);
    TC_End_Open_Segment_Search();
    EXPECT_EQ(count, 0);
}

TEST_F(HUtilitySegmentsTest, KeyPathsThroughAView)
{
    HBaseView view;
    TC_Key view_key = TC_KCreate_Segment("/view");
    TC_Key scene = TC_KCreate_Segment("/view/scene");
    view.SetViewKey(view_key);
    view.SetSceneKey(scene);
    view.SetModelKey(model);
    TC_Key path[8] = {};
    // No include ties the model to the scene here, so the fourth key comes from what the view was
    // told, not from the segment tree.
    ASSERT_EQ(HUtility::CalculateKeyPath(b, &view, path, 8), 4);
    EXPECT_EQ(path[0], b);
    EXPECT_EQ(path[1], a);
    EXPECT_EQ(path[2], model);
    EXPECT_EQ(path[3], scene);
    // Four keys do not fit into two places, and the result is 0 instead of a shortened path.
    EXPECT_EQ(HUtility::CalculateKeyPath(b, &view, path, 2), 0);
}

TEST_F(HUtilitySegmentsTest, IncludePathsClimbThroughTheIncludes)
{
    TC_Open_Segment("/view/scene");
    TC_Key include = TC_KInclude_Segment_By_Key(model);
    TC_Close_Segment();
    TC_Key scene = TC_KOpen_Segment("/view/scene");
    TC_Close_Segment();
    TC_Key view = TC_KOpen_Segment("/view");
    TC_Close_Segment();
    TC_Key path[8] = {};
    int length = 0;
    // The climb goes from b to the model, jumps over the include to the scene that holds it, and
    // goes on to the view. The include's own key is not in the path.
    ASSERT_TRUE(HUtility::BuildIncludePath(b, &include, 1, path, &length, view));
    ASSERT_EQ(length, 5);
    EXPECT_EQ(path[0], b);
    EXPECT_EQ(path[1], a);
    EXPECT_EQ(path[2], model);
    EXPECT_EQ(path[3], scene);
    EXPECT_EQ(path[4], view);
    // Without an include nothing leads from the model to the view, so no path is found.
    EXPECT_FALSE(HUtility::BuildIncludePath(b, nullptr, 0, nullptr, &length, view));
}

TEST_F(HUtilitySegmentsTest, RenumberedKeysAndNamedSegments)
{
    HBaseView view;
    view.SetModelKey(model);
    EXPECT_EQ(HUtility::GetNextRenumberedKey(&view), 1);
    TC_Renumber_Key(b, 41, "global");
    EXPECT_EQ(HUtility::GetNextRenumberedKey(&view), 42);

    TC_Open_Segment_By_Key(a);
    TC_Key unnamed = TC_KOpen_Segment("");
    TC_Close_Segment();
    TC_Close_Segment();
    // A copy, because NameSegments writes the new number back into its argument: 42, the one after
    // the 41 given to b.
    TC_Key k = unnamed;
    HUtility::NameSegments(k, &view);
    EXPECT_EQ(k, 42);
    char status[8192] = "";
    TC_Show_Key_Status(k, status);
    EXPECT_STREQ(status, "global");
    EXPECT_EQ(HUtility::GetNextRenumberedKey(&view), 43);
    TC_Show_Key_Status(a, status);
    EXPECT_STRNE(status, "global");
}

TEST_F(HUtilitySegmentsTest, MoveToTempKeepsTheInheritedLook)
{
    TC_Open_Segment_By_Key(a);
    // Colour and translation are set on the parent, so moving b away would lose them unless the
    // move carries them along.
    TC_Set_Color("faces=red");
    TC_Translate_Object(0, 5, 0);
    TC_Close_Segment();
    TC_Key temp = TC_KCreate_Segment("/temp");
    HUtility::MoveToTemp(b, temp);
    EXPECT_FALSE(HUtility::SegmentExists("/model/a/b"));
    // The line keeps its key through the move, so its owner leads to the segment's new place.
    TC_Key moved_owner = TC_KShow_Owner_By_Key(line);
    ASSERT_NE(moved_owner, -1);
    char name[8192] = "";
    TC_Show_Segment(moved_owner, name);
    // The name must end in "/b": in a name of 10 characters the last "/b" has to start at 8.
    EXPECT_EQ(std::string(name).rfind("/b"), std::string(name).size() - 2) << name;
    TC_Open_Segment_By_Key(moved_owner);
    char colour[8192] = "";
    TC_Show_Net_Color(colour);
    float m[16];
    TC_Show_Net_Modelling_Matrix(m);
    char mark[8192] = "";
    TC_Show_One_User_Option("HOBJECT", mark);
    TC_Close_Segment();
    EXPECT_NE(std::string(colour).find("red"), std::string::npos) << colour;
    EXPECT_EQ(m[13], 5.0f);
    EXPECT_STREQ(mark, "entity");
    TC_Open_Segment_By_Key(temp);
    TC_Show_One_User_Option("HOBJECT", mark);
    TC_Close_Segment();
    EXPECT_STREQ(mark, "combined");
}

}  // namespace

namespace {

// The keys from the searched segment down to the object, or the object's key alone when no path is
// asked for.
struct Found {
    std::vector<TC_Key> path;
};

// Looks for a path anywhere in the results, so the tests do not depend on the order in which they
// are found.
bool holds(std::vector<Found> const &found, std::vector<TC_Key> const &path)
{
    for (Found const &f : found)
        if (f.path == path)
            return true;
    return false;
}

std::vector<Found> take(vlist_s *list)
{
    std::vector<Found> out;
    // Popping an empty list gives null and ends the loop. The keys are copied before anything is
    // freed, and the path goes before the entry that points to it.
    while (auto *entry = static_cast<ContentsPathEntry *>(vlist_pop_front(list))) {
        out.push_back({std::vector<TC_Key>(entry->path, entry->path + entry->count)});
        std::free(entry->path);
        std::free(entry);
    }
    // The list is gone after this; each search call stores a fresh one in the caller's pointer.
    vlist_destroy(list);
    return out;
}

TEST_F(HUtilitySegmentsTest, ContentsWithTheirPaths)
{
    TC_Key other = TC_KOpen_Segment("/other");
    // Lies outside the model, so a search from there can reach it only through the include added
    // to a.
    TC_Key circle = TC_KInsert_Line(5, 5, 5, 6, 6, 6);
    TC_Close_Segment();
    TC_Open_Segment_By_Key(a);
    TC_Key include = TC_KInclude_Segment_By_Key(other);
    TC_Close_Segment();

    TC_Open_Segment_By_Key(model);
    vlist_s *list = nullptr;
    // The flags ask, in turn, for full paths, for following includes, and for leaving the include
    // keys out of the paths. With includes off, only the line in b is found.
    HUtility::ShowContentsWithPath("lines", &list, true, false, false);
    std::vector<Found> plain = take(list);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].path, (std::vector<TC_Key>{model, a, b, line}));

    HUtility::ShowContentsWithPath("lines", &list, true, true, false);
    std::vector<Found> through = take(list);
    ASSERT_EQ(through.size(), 2u);
    EXPECT_TRUE(holds(through, {model, a, include, other, circle}));
    EXPECT_TRUE(holds(through, {model, a, b, line}));

    HUtility::ShowContentsWithPath("lines", &list, true, true, true);
    std::vector<Found> no_includes = take(list);
    ASSERT_EQ(no_includes.size(), 2u);
    EXPECT_TRUE(holds(no_includes, {model, a, other, circle}));

    HUtility::ShowContentsWithPath("lines", &list, false, true, false);
    std::vector<Found> bare = take(list);
    ASSERT_EQ(bare.size(), 2u);
    EXPECT_TRUE(holds(bare, {line}));
    EXPECT_TRUE(holds(bare, {circle}));
    TC_Close_Segment();
}

}  // namespace
