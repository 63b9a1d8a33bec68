/*
 * What a picked segment is to the markup edit handlers: kinds and editor
 * types by name, and where the item and owner lie in a pick's key path.
 *
 *   name          kind  editor type
 *   text_1         -2   6
 *   cloud_2        -3   5
 *   circle_1       -6   1
 *   rectangle_1    -7   3
 *   arc_1          -5   2
 *   polyline_3     -8   3
 *   line_2         -4   0
 *   curve_1        -9   4
 *   image_1       -12   9
 *   comment1-2      1   (unchanged)
 *   comment_x      -1   (unchanged)
 */
#include <gtest/gtest.h>

#include <string>

#include "redline/editing/markup_kind.h"

namespace {

constexpr char kComment[] = "/model/config0/sheet1/sheetreviews/review1/comment1/";
constexpr TC_Key kSomeComment = 42;

struct KindCase {
    char const *name;
    int32_t kind;
    int32_t editor;
};

constexpr KindCase kKinds[] = {
    {"text_1", -2, 6},      {"cloud_2", -3, 5}, {"circle_1", -6, 1}, {"rectangle_1", -7, 3}, {"arc_1", -5, 2},
    {"polyline_3", -8, 3},  {"line_2", -4, 0},  {"curve_1", -9, 4},  {"image_1", -12, 9},
    {"comment1-2", 1, 77},  {"comment_x", -1, 77},
};

TEST(MarkupKindTest, KindsAndEditorTypesOfItemsInAComment)
{
    for (KindCase const &c : kKinds) {
        int32_t editor = 77;
        std::string const path = std::string(kComment) + c.name;
        EXPECT_EQ(MarkupKindOfPath(path, &editor, kSomeComment), c.kind) << c.name;
        EXPECT_EQ(editor, c.editor) << c.name;
    }
}

TEST(MarkupKindTest, ItemNamesOutsideACommentAreNoMarkup)
{
    int32_t editor = 77;
    EXPECT_EQ(MarkupKindOfPath("/model/config0/sheet1/arc_1", &editor, -1), 0);
    EXPECT_EQ(editor, 77);
    // Images, icons and dimensions count wherever they lie.
    EXPECT_EQ(MarkupKindOfPath("/model/sheet1/image_4", &editor, -1), -12);
    EXPECT_EQ(MarkupKindOfPath("/model/sheet1/icon", &editor, -1), -10);
    EXPECT_EQ(editor, 7);
}

TEST(MarkupKindTest, AnythingInsideADimensionIsADimension)
{
    int32_t editor = 77;
    std::string const path = std::string(kComment) + "measurements2/dimensionnum7/dim";
    EXPECT_EQ(MarkupKindOfPath(path, &editor, kSomeComment), -11);
    EXPECT_EQ(editor, 8);
    // The dimension's own segment, and one outside any comment.
    EXPECT_EQ(MarkupKindOfPath(std::string(kComment) + "measurements2/dimensionnum7", &editor, kSomeComment), -11);
    EXPECT_EQ(MarkupKindOfPath("/model/sheet1/measurements2/dimensionnum7/dim", &editor, -1), -11);
}

TEST(MarkupKindTest, DimensionItemIsTheSegmentBelowMeasurements)
{
    std::string const path = std::string(kComment) + "measurements2/dimensionnum7/dim";
    // keys: geometry, dim, dimensionnum7, measurements2, comment1
    TC_Key const keys[] = {100, 101, 102, 103, 104};
    TC_Key item = -1, owner = -1;
    ASSERT_TRUE(MarkupItemOfKeys(keys, 5, path, -11, &item, &owner));
    EXPECT_EQ(item, 102);
    EXPECT_EQ(owner, 103);
    // A plain item: the segment holding the geometry and its comment.
    ASSERT_TRUE(MarkupItemOfKeys(keys, 5, std::string(kComment) + "arc_1", -5, &item, &owner));
    EXPECT_EQ(item, 101);
    EXPECT_EQ(owner, 102);
    // An icon: both its comment.
    ASSERT_TRUE(MarkupItemOfKeys(keys, 5, std::string(kComment) + "icon", -10, &item, &owner));
    EXPECT_EQ(item, 102);
    EXPECT_EQ(owner, 102);
}

TEST(MarkupKindTest, KeyPathShorterThanThePathnameGivesNoItem)
{
    std::string const path = std::string(kComment) + "measurements2/dimensionnum7/dim";
    // The pick reports only the geometry, its segment and one owner: the
    // dimension's owner index (3) lies past the path.
    auto *keys = new TC_Key[3]{100, 101, 102};
    TC_Key item = -1, owner = -1;
    EXPECT_FALSE(MarkupItemOfKeys(keys, 3, path, -11, &item, &owner));
    EXPECT_EQ(item, -1);
    EXPECT_EQ(owner, -1);
    // An item pick whose path ends at the item's segment.
    EXPECT_FALSE(MarkupItemOfKeys(keys, 2, std::string(kComment) + "arc_1", -5, &item, &owner));
    EXPECT_EQ(item, -1);
    delete[] keys;
}

} // namespace
