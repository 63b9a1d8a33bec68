// The switch, rendering-option, resource, image and NURBS records are
// bound to their opcodes in every new toolkit, and each clones into a
// fresh handler of its class with the same opcode; the level-of-detail
// record clones likewise once a toolkit binds it.
#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

#include "graphics/stream/image_records.h"
#include "graphics/stream/lod_record.h"
#include "graphics/stream/nurbs_records.h"
#include "graphics/stream/rendering_options.h"
#include "graphics/stream/resource_records.h"
#include "graphics/stream/switch_records.h"
#include "tests/graphics/stream/record_test_util.h"

TEST(OptionRecordBinding, OpcodesAreBoundToTheirRecordClasses)
{
    Test_Toolkit tk;
    tk.SetOpcodeHandler(0x19, new TK_LOD);
    struct Case {
        int op;
        std::type_info const &type;
    } const cases[] = {
        {0x14, typeid(TK_Thumbnail)},     {0x19, typeid(TK_LOD)},
        {'!', typeid(TK_Selectability)},  {'A', typeid(TK_NURBS_Surface)},
        {'H', typeid(TK_Heuristics)},     {'J', typeid(TK_Line_Style)},
        {'N', typeid(TK_NURBS_Curve)},    {'R', typeid(TK_Rendering_Options)},
        {'V', typeid(TK_Visibility)},     {'i', typeid(TK_Image)},
        {'j', typeid(TK_Glyph_Definition)}, {'t', typeid(TK_Texture)},
    };
    for (auto const &c : cases) {
        BBaseOpcodeHandler *h = tk.GetOpcodeHandler(c.op);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(typeid(*h), c.type) << c.op;
        EXPECT_EQ(h->Opcode(), c.op);
        BBaseOpcodeHandler *made = nullptr;
        ASSERT_EQ(h->Clone(tk, &made), TK_Normal) << c.op;
        std::unique_ptr<BBaseOpcodeHandler> owned(made);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(typeid(*made), c.type) << c.op;
        EXPECT_EQ(made->Opcode(), c.op);
    }
}
