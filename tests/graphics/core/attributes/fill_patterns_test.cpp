// Face and window patterns and text alignment.
#include <gtest/gtest.h>

#include <string>

#include "attributes/fill_patterns.h"
#include "attributes/text_alignment.h"
#include "database/change_marks.h"
#include "database/geometry_records.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "database/geometry_words.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// Tests the face pattern, window pattern and text alignment entries, and the keyword matching and
// alignment parsing beneath them. SetUp leaves "/fill" open, so values set in a test land on that
// segment unless a shell's face or region is open. record() and code() look at the stored
// attribute, while show() reads it back through a Show_ entry. Many checks set a refused text
// after a good one, to show that the earlier value stays.
class FillPatternTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        TC_Open_Segment("/fill");
    }
    void TearDown() override { TC_Reset_System(); }

    static tt_object_header *record(int type)
    {
        tt_segment *s = find_one_segment("/fill");
        // Deleted records can still be on the list, so they are skipped. The search covers this
        // segment alone and inherits nothing.
        for (tt_object_header *a = s->attributes; a; a = a->next)
            if (a->type == type && !(a->flags & OBJECT_DELETED))
                return a;
        return nullptr;
    }
    static int code(int type)
    {
        tt_object_header *r = record(type);
        // Face and window pattern records share one layout, so one cast serves both. -1 stands for
        // no record.
        return r ? reinterpret_cast<tt_pattern_code *>(r)->code : -1;
    }
    static std::string show(void (*entry)(char *))
    {
        char buffer[32] = "untouched";
        entry(buffer);
        return buffer;
    }
};

TEST_F(FillPatternTest, KeywordMatching)
{
    // A keyword may repeat, as in "###", and blanks may follow it, but not lead. Blanks between
    // repeats work for "[]" and not for "#". Case is ignored.
    struct row {
        const char *text;
        bool accepted;
        int code;
    } rows[] = {
        {"Solid", true, 0},  {"solid   ", true, 0}, {" solid", false, 0}, {"###", true, 2},
        {"[] []", true, 1},  {"[][]  []", true, 1}, {"# #", false, 0},    {"#|", false, 0},
        {"<><>", true, 3},   {"\\", true, 5},       {"", false, 0},       {"   ", false, 0},
        {"solids", false, 0}, {"::", true, 7},
    };
    for (const row &r : rows) {
        int32_t code = -1;
        EXPECT_EQ(match_pattern_keyword(face_pattern_keywords, r.text, &code), r.accepted) << r.text;
        // The code is compared just for accepted texts; a refused row's 0 is a filler.
        if (r.accepted) {
            EXPECT_EQ(code, r.code) << r.text;
        }
    }
    int32_t code = -1;
    EXPECT_FALSE(match_pattern_keyword(face_pattern_keywords, nullptr, &code));
    EXPECT_TRUE(match_pattern_keyword(window_pattern_keywords, "NE", &code));
    EXPECT_EQ(code, 19);
    EXPECT_TRUE(match_pattern_keyword(window_pattern_keywords, "left", &code));
    EXPECT_EQ(code, 24);
}

TEST_F(FillPatternTest, FacePatternEntries)
{
    TC_Set_Face_Pattern("SOLID");
    EXPECT_EQ(code(TYPE_FACE_PATTERN), 0);
    EXPECT_EQ(show(TC_Show_Face_Pattern), "solid");
    // Refused because of the blank, so the code 0 from "SOLID" remains.
    TC_Set_Face_Pattern("# #");
    EXPECT_EQ(code(TYPE_FACE_PATTERN), 0);
    TC_Set_Face_Pattern("[] []");
    EXPECT_EQ(code(TYPE_FACE_PATTERN), 1);
    // The shown text is the keyword once, however often it was repeated when set.
    EXPECT_EQ(show(TC_Show_Face_Pattern), "[]");
    tt_object_header *first = record(TYPE_FACE_PATTERN);
    TC_Set_Face_Pattern("[]");
    // Setting a pattern equal to the stored one keeps the same record instead of replacing it.
    EXPECT_EQ(record(TYPE_FACE_PATTERN), first);
}

TEST_F(FillPatternTest, WindowPatternsAndTheirContainsFlags)
{
    tt_segment *s = find_one_segment("/fill");
    TC_Set_Window_Pattern("clear");
    EXPECT_EQ(code(TYPE_WINDOW_PATTERN), 17);
    // "clear" counts as neither patterned nor special, and is marked by a segment flag instead.
    EXPECT_EQ(s->contains & (CONTAINS_PATTERNED_WINDOW | CONTAINS_SPECIAL_DRAWING), 0u);
    EXPECT_TRUE(s->segment_flags & SEGMENT_CLEAR_WINDOW);  // the store's reconciliation read the code
    TC_Set_Window_Pattern("blend");
    EXPECT_EQ(code(TYPE_WINDOW_PATTERN), 26);
    // Masking with both flags and comparing with one checks that the special drawing flag is off
    // as well.
    EXPECT_EQ(s->contains & (CONTAINS_PATTERNED_WINDOW | CONTAINS_SPECIAL_DRAWING), CONTAINS_PATTERNED_WINDOW);
    EXPECT_FALSE(s->segment_flags & SEGMENT_CLEAR_WINDOW);
    // "up" is another spelling of "n": both give code 18, and the show entry answers with "n".
    TC_Set_Window_Pattern("up");
    EXPECT_EQ(code(TYPE_WINDOW_PATTERN), 18);
    EXPECT_EQ(show(TC_Show_Window_Pattern), "n");
    EXPECT_TRUE(s->contains & CONTAINS_SPECIAL_DRAWING);
    EXPECT_TRUE(_TOLVAR->root->contains & CONTAINS_PATTERNED_WINDOW);  // carried up
    TC_Set_Window_Pattern("sideways");
    EXPECT_EQ(code(TYPE_WINDOW_PATTERN), 18);
}

TEST_F(FillPatternTest, PerFaceAndPerRegionPatterns)
{
    const float points[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    // Each face is a corner count and then its point indices: triangles 0 1 2 and 0 2 3, which
    // together make a unit square.
    const int32_t faces[8] = {3, 0, 1, 2, 3, 0, 2, 3};
    TC_Key key = TC_KInsert_Shell(4, points, 8, faces);
    auto *shell = reinterpret_cast<tt_shell *>(find_internal_key_object(key));
    TC_Open_Geometry(key);
    TC_Open_Face(1);
    // Building the shell left change flags behind. They are cleared so that those checked below
    // come from the pattern.
    clear_change_flags(_TOLVAR->root);
    TC_Set_Face_Pattern("##");
    ASSERT_NE(shell->face.patterns, nullptr);
    EXPECT_EQ(shell->face.patterns[1], 2);
    // Counts the faces that have a pattern, not the length of the array: face 1 has one and face 0
    // does not yet.
    EXPECT_EQ(shell->face.pattern_count, 1);
    EXPECT_TRUE(shell->face.flags[1] & FACE_CHANGED);
    EXPECT_NE(shell->geometry.header.change_flags & CHANGED_LIGHTING, 0u);
    EXPECT_EQ(show(TC_Show_Face_Pattern), "#");
    TC_Close_Face();
    TC_Open_Region(0);  // no region numbers: region 0 is every face
    TC_Set_Face_Pattern("::");
    EXPECT_EQ(shell->face.patterns[0], 7);
    EXPECT_EQ(shell->face.patterns[1], 7);
    // Face 1 was already counted and is just overwritten, so adding face 0 takes the count from 1
    // to 2.
    EXPECT_EQ(shell->face.pattern_count, 2);
    TC_Close_Region();
    // The shell has no region 3, so setting "solid" there leaves both faces at 7.
    TC_Open_Region(3);
    TC_Set_Face_Pattern("solid");
    EXPECT_EQ(shell->face.patterns[0], 7);
    TC_Close_Region();
    TC_Close_Geometry();
    // With a face or region open the pattern goes to the shell, so the segment never got a record.
    EXPECT_EQ(record(TYPE_FACE_PATTERN), nullptr);
}

TEST_F(FillPatternTest, TextAlignmentGrammar)
{
    // 127 and 15 mark an alignment or justification that the text left out. Case and blanks are
    // ignored, and a later mark replaces an earlier one of its kind: "V >" gives 6, and "<>" gives
    // 2 as ">" would. Order matters too, since "^." and ".^" differ.
    struct row {
        const char *text;
        bool accepted;
        int alignment;
        int justification;
    } rows[] = {
        {".", true, 0x11, 15},     {".*", true, 0x10, 15},   {"^.", true, 0x18, 15},
        {".^", true, 0x8, 15},     {"]", true, 127, 1},      {"v<|", true, 0x5, 2},
        {"V >", true, 0x6, 15},    {"<>", true, 0x2, 15},    {"**[", true, 0, 0},
        {"x", false, 0, 0},        {"<a", false, 0, 0},      {"", true, 127, 15},
    };
    for (const row &r : rows) {
        uint16_t a = 0, j = 0;
        EXPECT_EQ(parse_text_alignment(r.text, &a, &j), r.accepted) << r.text;
        if (r.accepted) {
            EXPECT_EQ(a, r.alignment) << r.text;
            EXPECT_EQ(j, r.justification) << r.text;
        }
    }
    // Room for two alignment characters, one justification character and the terminator.
    char out[4];
    format_text_alignment(0x18, 2, out);
    EXPECT_STREQ(out, ".*|");
    // Alignment 0x3 has no text form, and neither has justification 3 below; either one empties
    // the whole result.
    format_text_alignment(0x3, 0, out);
    EXPECT_STREQ(out, "");
    format_text_alignment(0x5, 3, out);
    EXPECT_STREQ(out, "");
}

TEST_F(FillPatternTest, TextAlignmentEntries)
{
    TC_Set_Text_Alignment(".");
    // No justification was given and none was stored, so the show entry reports "[".
    EXPECT_EQ(show(TC_Show_Text_Alignment), ".<[");
    TC_Set_Text_Alignment("]");
    EXPECT_EQ(show(TC_Show_Text_Alignment), ".<]");  // the old alignment kept
    TC_Set_Text_Alignment(".*");
    EXPECT_EQ(show(TC_Show_Text_Alignment), ".*]");  // the old justification kept
    TC_Set_Text_Alignment("^.");
    // 0x18 prints the same as 0x10, so the shown text does not change.
    EXPECT_EQ(show(TC_Show_Text_Alignment), ".*]");
    TC_Set_Text_Alignment(".^");
    EXPECT_EQ(show(TC_Show_Text_Alignment), "^*]");
    TC_Set_Text_Alignment("left");
    EXPECT_EQ(show(TC_Show_Text_Alignment), "^*]");
    // The net value along a key path.
    TC_Key child = TC_KCreate_Segment("child");
    char net[8] = "";
    // The child has no alignment of its own, so the net value comes from "/fill" above it.
    TC_PShow_Net_Text_Alignment(1, &child, net);
    EXPECT_STREQ(net, "^*]");
}

} // namespace
