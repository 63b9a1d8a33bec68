// The record handlers of the attribute, geometry and data records are
// bound to their opcodes in every new toolkit, and each clones into a
// fresh handler of its class with the same opcode.
#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

#include "graphics/stream/attribute_records.h"
#include "graphics/stream/color_records.h"
#include "graphics/stream/point_records.h"
#include "graphics/stream/text_records.h"
#include "graphics/stream/user_data_records.h"
#include "graphics/stream/view_records.h"
#include "tests/graphics/stream/record_test_util.h"

// Walks a table that pairs opcodes with handler classes. For each row it asks a new toolkit for
// the handler, compares the handler's dynamic type and opcode with the row, then clones it and
// checks the clone the same way. Several opcodes share a class, such as '$' and '%' for TK_Matrix,
// so the type alone cannot show a mixed-up binding and the opcode is compared too.
TEST(RecordBinding, OpcodesAreBoundToTheirRecordClasses)
{
    Test_Toolkit tk;
    struct Case {
        int op;
        // A type_info cannot be copied, so the row holds a reference; the object a typeid
        // expression names lives until the program ends.
        std::type_info const &type;
    } const cases[] = {
        {0x07, typeid(TK_Callback)},        {0x08, typeid(TK_Color_By_Index)},
        {0x09, typeid(TK_Color_By_Index)},  {0x0A, typeid(TK_Color_By_FIndex)},
        {0x0B, typeid(TK_Color_By_Value)},  {0x0C, typeid(TK_Color_Map)},
        {0x0D, typeid(TK_Named)},           {0x0E, typeid(TK_Size)},
        {0x12, typeid(TK_External_Reference)}, {0x15, typeid(TK_URL)},
        {0x16, typeid(TK_Unicode_Options)}, {0x18, typeid(TK_XML)},
        {' ', typeid(TK_Size)},             {'"', typeid(TK_Color)},
        {'#', typeid(TK_Enumerated)},       {'$', typeid(TK_Matrix)},
        {'%', typeid(TK_Matrix)},           {'*', typeid(TK_Enumerated)},
        {'+', typeid(TK_Size)},             {'-', typeid(TK_Named)},
        {'.', typeid(TK_Point)},            {'/', typeid(TK_Cutting_Plane)},
        {'=', typeid(TK_Size)},             {'>', typeid(TK_Camera)},
        {'?', typeid(TK_Conditions)},       {'@', typeid(TK_Named)},
        {'F', typeid(TK_Text_Font)},        {'G', typeid(TK_Polypoint)},
        {'L', typeid(TK_Polypoint)},        {'O', typeid(TK_Clip_Region)},
        {'P', typeid(TK_Enumerated)},       {'T', typeid(TK_Text)},
        {'U', typeid(TK_User_Options)},     {'W', typeid(TK_Window)},
        {'X', typeid(TK_Point)},            {'[', typeid(TK_User_Data)},
        {'^', typeid(TK_Spot_Light)},       {'a', typeid(TK_Area_Light)},
        {'d', typeid(TK_Point)},            {'f', typeid(TK_Font)},
        {'h', typeid(TK_Enumerated)},       {'l', typeid(TK_Line)},
        {'n', typeid(TK_User_Index)},       {'o', typeid(TK_Clip_Rectangle)},
        {'p', typeid(TK_Enumerated)},       {'v', typeid(TK_User_Value)},
        {'x', typeid(TK_Text)},             {'|', typeid(TK_Point)},
        {'}', typeid(TK_Camera)},           {'~', typeid(TK_Color_RGB)},
    };
    for (auto const &c : cases) {
        BBaseOpcodeHandler *h = tk.GetOpcodeHandler(c.op);
        // A fatal check, because typeid(*h) on a null pointer would throw std::bad_typeid.
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(typeid(*h), c.type) << c.op;
        EXPECT_EQ(h->Opcode(), c.op);
        BBaseOpcodeHandler *made = nullptr;
        ASSERT_EQ(h->Clone(tk, &made), TK_Normal) << c.op;
        // Takes ownership before the next fatal check, which returns from the test on failure. The
        // handler h gets no such owner here, since it was looked up in the toolkit rather than
        // made for the caller.
        std::unique_ptr<BBaseOpcodeHandler> owned(made);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(typeid(*made), c.type) << c.op;
        EXPECT_EQ(made->Opcode(), c.op);
        // Guards against a Clone that hands back the registered handler itself, which would pass
        // the type and opcode checks above.
        EXPECT_NE(made, h);
    }
    // The byte that closes a user-data record never opens one.
    EXPECT_EQ(typeid(*tk.GetOpcodeHandler(0x5D)), typeid(TK_Unhandled_Opcode));
}
