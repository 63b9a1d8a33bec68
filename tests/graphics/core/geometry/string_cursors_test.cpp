// String cursors: moves by whole-text position over the lines, the marks a
// move leaves, the clamp after an edit shortens the text, and deletion.
#include <gtest/gtest.h>

#include "database/geometry_records.h"
#include "geometry/insert_frame.h"
#include "geometry/string_cursors.h"
#include "geometry/text.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

class StringCursorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        TC_Open_Segment("/text");
        // Lines of 3, 0 and 2 characters: 7 codes with the two breaks.
        const TC_Key key = TC_KInsert_Text(0, 0, 0, "abc\n\nde");
        TC_Close_Segment();
        text_ = reinterpret_cast<tt_text *>(find_item_of_type(key, TYPE_TEXT));
        ASSERT_NE(text_, nullptr);
        ASSERT_EQ(text_->character_count, 7);
        cursor_ = new_string_cursor(text_, 0, 0);
        key_ = cursor_->header.internal_key;
    }
    void TearDown() override { TC_Reset_System(); }

    tt_text *text_ = nullptr;
    tt_string_cursor *cursor_ = nullptr;
    TC_Key key_ = 0;
};

TEST_F(StringCursorTest, PositionsCountOnePlaceForEachLineBreak)
{
    struct Case {
        int32_t position, row, column;
    } cases[] = {
        {2, 0, 2}, {3, 0, 3}, {4, 1, 0}, {5, 2, 0}, {7, 2, 2},  // 7: after the last character
        {8, 2, 2},                                             // beyond the text: no move
        {-1, 2, 2}, {0, 0, 0},
    };
    for (const Case &c : cases) {
        TC_Move_String_Cursor(key_, c.position);
        EXPECT_EQ(cursor_->row, c.row) << c.position;
        EXPECT_EQ(cursor_->column, c.column) << c.position;
    }
    TC_Move_String_Cursor(key_, 7);
    EXPECT_EQ(string_cursor_position(cursor_), 7);
    // A key of another item moves nothing.
    TC_Move_String_Cursor(text_->geometry.header.internal_key, 1);
    EXPECT_EQ(cursor_->column, 2);
}

TEST_F(StringCursorTest, AMoveMarksTheCursorAndItsTextUnlessHeld)
{
    cursor_->header.change_flags = 0;
    text_->geometry.header.change_flags = 0;
    TC_Move_String_Cursor(key_, 1);
    EXPECT_EQ(cursor_->header.change_flags & 0x4159a, 0x4159au);
    EXPECT_EQ(text_->geometry.header.change_flags & 0x4139b, 0x4139bu);

    cursor_->header.change_flags = 0x400;
    text_->geometry.header.change_flags = 0;
    TC_Move_String_Cursor(key_, 2);
    EXPECT_EQ(cursor_->column, 2);
    EXPECT_EQ(cursor_->header.change_flags, 0x400u);
    EXPECT_EQ(text_->geometry.header.change_flags, 0u);
}

TEST_F(StringCursorTest, AShortenedTextBringsItsCursorsBack)
{
    TC_Move_String_Cursor(key_, 7);
    ASSERT_TRUE(edit_text_characters(0, nullptr, text_, 1, 5, 0));  // "ae"
    EXPECT_EQ(text_->character_count, 2);
    EXPECT_EQ(cursor_->row, 0);
    EXPECT_EQ(cursor_->column, 2);
    // A cursor within the text stays.
    TC_Move_String_Cursor(key_, 1);
    const char16_t x = 'x';
    ASSERT_TRUE(edit_text_characters(0, &x, text_, 2, 0, 1));
    EXPECT_EQ(cursor_->column, 1);
}

TEST_F(StringCursorTest, ADeletedCursorMarksItsTextAndLeavesIt)
{
    text_->geometry.header.change_flags = 0;
    TC_Delete_By_Key(key_);
    EXPECT_EQ(text_->geometry.header.change_flags & 0x4139b, 0x4139bu);
    EXPECT_EQ(text_->characters, nullptr);
    TC_Move_String_Cursor(key_, 1);  // nothing to move
}

// Deletion walks a geometry item's attribute list; a cursor has none,
// wherever it stands (its row and column must not be read as a list).
TEST_F(StringCursorTest, CursorsAwayFromTheStartAreDeletedAloneAndWithTheirText)
{
    TC_Move_String_Cursor(key_, 6);
    ASSERT_EQ(cursor_->row, 2);
    ASSERT_EQ(cursor_->column, 1);
    tt_string_cursor *second = new_string_cursor(text_, 0, 3);
    const TC_Key second_key = second->header.internal_key;
    TC_Delete_By_Key(key_);
    EXPECT_EQ(find_internal_key_object(key_), nullptr);
    ASSERT_EQ(text_->characters, &second->header);
    TC_Delete_By_Key(text_->geometry.header.internal_key);
    EXPECT_EQ(find_internal_key_object(second_key), nullptr);
}

} // namespace
