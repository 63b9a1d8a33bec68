// Items changed by the editors keep their new geometry through a ".markup"
// file written and read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "redline/addin/markup_file.h"
#include "tests/redline/editors/editors_fixture.h"
#include "tests/redline/markup_read_back.h"

namespace {

using namespace editors_test;

using EditedRoundTripTest = EditorsTest;

// The points are noted after each edit and compared with those read from the file, so a file
// holding the shapes as first drawn would fail.
TEST_F(EditedRoundTripTest, EditedItemsKeepTheirPointsThroughAMarkupFile)
{
    DrawArc();
    DrawCircle();
    DrawRectangle();
    // Drawn last because DrawLine also clears the operator stack, so no drawing tool is left
    // current when the editors start.
    DrawLine();
    struct Edit {
        char const *name, *kind;
        int type;
        Pixel press, to;
    };
    // Each press lies on the drawn item: (42, -42) is about 59.4 pixels from K, on the arc of
    // radius 60, and the others are the circle's rim, the rectangle's far corner and the line's
    // end.
    Edit const edits[] = {
        {"arc_1", "circular arc", 2, {K.x + 42, K.y - 42}, {K.x + 30, K.y - 30}},
        {"circle_1", "circle", 1, {K.x + 60, K.y}, {K.x + 90, K.y}},
        {"rectangle_1", "polyline", 3, {K.x + 60, K.y - 60}, {K.x + 90, K.y - 30}},
        {"line_1", "line", 0, {K.x + 30, K.y + 40}, {K.x + 60, K.y}},
    };
    // Runs parallel to edits: entry i holds the points of edits[i] after its gesture.
    std::vector<std::vector<float>> edited;
    for (Edit const &e : edits) {
        std::vector<float> const before = PointsOf(Item(e.name), e.kind);
        auto editor = Editor(e.type, e.name);
        ASSERT_NE(editor, nullptr) << e.name;
        Gesture(*editor, Vp(e.press), Vp(e.to));
        edited.push_back(PointsOf(Item(e.name), e.kind));
        // PointsOf answers an empty list when the entity is not found, and two empty lists would
        // later compare as equal.
        ASSERT_FALSE(edited.back().empty()) << e.name;
        EXPECT_NE(edited.back(), before) << e.name << " changed";
    }
    TC_Key const comment = OpenComment();
    std::string const comment_name = PathOf(comment).substr(PathOf(comment).rfind('/') + 1);

    ASSERT_TRUE(SaveMarkup(EString("edited.markup"), EString("All Reviews")));
    TK_Status const status = markup_read_back::read_markup_into("/markup read back", "edited.markup", view);
    ASSERT_EQ(status, TK_Complete);

    for (size_t i = 0; i < std::size(edits); ++i) {
        SCOPED_TRACE(edits[i].name);
        std::string const pattern = "/markup read back/.../" + comment_name + "/" + edits[i].name;
        manager->TC_Begin_Segment_Search(pattern.c_str());
        EString found;
        std::vector<std::string> paths;
        while (manager->TC_Find_Segment(found))
            paths.push_back(text_of(found));
        manager->TC_End_Segment_Search();
        ASSERT_EQ(paths.size(), 1u);
        manager->TC_Open_Segment(paths[0].c_str());
        // Opening "." yields the key of the segment already open, which adds a level and so needs
        // the second close.
        TC_Key const read = manager->TC_KOpen_Segment(".");
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        std::vector<float> const back = PointsOf(read, edits[i].kind);
        // Fatal on purpose, since the loop below indexes both lists by the same j.
        ASSERT_EQ(back.size(), edited[i].size());
        for (size_t j = 0; j < back.size(); ++j)
            EXPECT_NEAR(back[j], edited[i][j], 1e-5f) << j;
    }
    manager->TC_Delete_Segment("/markup read back");
    std::filesystem::remove("edited.markup");
}

} // namespace
