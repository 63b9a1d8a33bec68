// The opcode table: the names of all 256 values, the generic handlers the
// toolkit binds, and the log lines that name opcodes.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "tests/graphics/stream/tsf_test_writer.h"

namespace {

// Checks how opcodes are named, which handler class a new toolkit binds to them, and how both show
// up in a log. The name tests call tk_opcode_name and opcode_log_text without a toolkit, and
// trimmed removes the padding so that names can be compared as plain text. The handler tests ask a
// toolkit for its handlers, or parse a few bytes first and then look at the state the handlers
// keep. The last test compares a whole log file, so it depends on the exact padding the name tests
// fix.
std::string trimmed(char const *padded)
{
    std::string s(padded);
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

} // namespace

TEST(OpcodeNames, EveryNameIsTwentyCharactersAndUnique)
{
    std::set<std::string> seen;
    for (int op = 0; op < 256; ++op) {
        char const *name = tk_opcode_name(static_cast<unsigned char>(op));
        EXPECT_EQ(std::strlen(name), 20u) << op;
        // insert reports false in second when the name is already there. Trimming first means two
        // names that differ only in padding count as duplicates.
        EXPECT_TRUE(seen.insert(trimmed(name)).second) << "duplicate name at " << op;
    }
}

TEST(OpcodeNames, DefinedNamesAndPatterns)
{
    // Names are compared exactly as the table spells them, since the log prints the same text.
    // Printable characters without a record show the character, as 0x31 gives "-- 1 --", and
    // others show the hex value.
    struct Case {
        int op;
        char const *name;
    } const cases[] = {
        {0x00, "Termination"},        {0x01, "Pause"},
        {0x02, "-- 0x02 --"},         {0x06, "-- 0x06 --"},
        {0x0F, "[Rsrv:Complex_Clip]"}, {0x11, "-- 0x011 --"},
        {0x13, "-- 0x13 --"},         {0x17, "-- 0x17 --"},
        {0x19, "LOD"},                {0x1B, "-- 0x1B --"},
        {0x1F, "-- 0x1F --"},         {0x27, "-- ' --"},
        {0x2C, "<Streaming_Mode>"},   {0x31, "-- 1 --"},
        {0x39, "-- 9 --"},            {0x3A, "Geometry_Attibutes"},
        {0x41, "NURBS_Surface"},      {0x5C, "Circular_Chord"},
        {0x5D, "Stop_User_Data"},     {0x60, "-- ` --"},
        {0x6A, "Glyph Definition"},   {0x6D, "-- m --"},
        {0x72, "-- r --"},            {0x75, "-- u --"},
        {0x79, "-- y --"},            {0x7F, "Delete_Object"},
        {0x80, "-- 0x80 --"},         {0x89, "-- 0x89 --"},
        {0x9F, "-- 0x9F --"},         {0xA0, "-< 0xA0 >-"},
        {0xEF, "-< 0xEF >-"},         {0xF0, "-- 0xF0 --"},
        {0xFD, "-- 0xFD --"},         {0xFE, "[Pseudo-Handler]"},
        {0xFF, "<Extended>"},
    };
    for (auto const &c : cases)
        EXPECT_EQ(trimmed(tk_opcode_name(static_cast<unsigned char>(c.op))), c.name) << c.op;
}

TEST(OpcodeNames, LogTextOfAnOpcode)
{
    // The caller supplies the buffer. A text takes 12 characters for the value and its character
    // plus 20 for the name, so 33 bytes with the terminator.
    char text[48];
    EXPECT_STREQ(BBaseOpcodeHandler::opcode_log_text(0x41, text), "0x41 (A)    NURBS_Surface       ");
    // Without a printable character the bracketed part is blank, which keeps the name starting at
    // column 12. A space counts as printable, 0x7F does not.
    EXPECT_STREQ(BBaseOpcodeHandler::opcode_log_text(0x05, text), "0x05        -- 0x05 --          ");
    EXPECT_STREQ(BBaseOpcodeHandler::opcode_log_text(0x31, text), "0x31 (1)    -- 1 --             ");
    EXPECT_STREQ(BBaseOpcodeHandler::opcode_log_text(0x80, text), "0x80        -- 0x80 --          ");
    EXPECT_STREQ(BBaseOpcodeHandler::opcode_log_text(0x20, text), "0x20 ( )    Text_Spacing        ");
    EXPECT_STREQ(BBaseOpcodeHandler::opcode_log_text(0x7F, text), "0x7F        Delete_Object       ");
}

TEST(OpcodeTable, GenericHandlersAndRefusals)
{
    BStreamFileToolkit tk;
    struct Case {
        int op;
        char const *type;
    } const cases[] = {
        {0x00, typeid(TK_Termination).name()},   {0x01, typeid(TK_Termination).name()},
        {'&', typeid(TK_Instance).name()},       {'(', typeid(TK_Open_Segment).name()},
        {')', typeid(TK_Close_Segment).name()},  {',', typeid(TK_Streaming).name()},
        {'0', typeid(TK_Renumber).name()},       {':', typeid(TK_Geometry_Attributes).name()},
        {';', typeid(TK_Comment).name()},        {'<', typeid(TK_Referenced_Segment).name()},
        {'B', typeid(TK_Bounding).name()},       {'D', typeid(TK_Dictionary).name()},
        {'I', typeid(TK_File_Info).name()},      {'K', typeid(TK_Renumber).name()},
        {'Z', typeid(TK_Compression).name()},    {'_', typeid(TK_Dictionary_Locater).name()},
        {'b', typeid(TK_Bounding).name()},       {'k', typeid(TK_Renumber).name()},
        {'q', typeid(TK_Tag).name()},            {'s', typeid(TK_Reopen_Segment).name()},
        {'z', typeid(TK_Compression).name()},    {'{', typeid(TK_Referenced_Segment).name()},
        {0x7F, typeid(TK_Delete_Object).name()}, {0x0F, typeid(TK_Unhandled_Opcode).name()},
        {0x19, typeid(TK_Unhandled_Opcode).name()}, {0x5D, typeid(TK_Unhandled_Opcode).name()},
        {0xFE, typeid(TK_Unhandled_Opcode).name()}, {0xFF, typeid(TK_Unhandled_Opcode).name()},
    };
    for (auto const &c : cases) {
        BBaseOpcodeHandler *h = tk.GetOpcodeHandler(c.op);
        ASSERT_NE(h, nullptr);
        // Dereferencing gives the class of the actual object rather than the base class, which is
        // why the null check has to come first.
        EXPECT_STREQ(typeid(*h).name(), c.type) << c.op;
    }
    std::set<BBaseOpcodeHandler *> distinct;
    for (int op = 0; op < 256; ++op) {
        BBaseOpcodeHandler *h = tk.GetOpcodeHandler(op);
        EXPECT_EQ(h->Opcode(), op) << "each slot's handler carries its own opcode";
        // Several opcodes share a class, such as 'K', 'k' and '0', so the addresses are collected
        // to show that they do not share an object.
        distinct.insert(h);
    }
    EXPECT_EQ(distinct.size(), 256u) << "one object per opcode";
}

TEST(OpcodeTable, RenumberHandlersAreSeparateObjects)
{
    // Reading 'K' halfway leaves 'k' and '0' untouched.
    BStreamFileToolkit tk;
    // The opcode and only two of the four key bytes, so the 'K' handler has to keep its half-read
    // key until the next buffer.
    char const partial[] = {'K', 0x01, 0x02};
    ASSERT_EQ(tk.ParseBuffer(partial, 3), TK_Pending);
    // The first two bytes complete the key of 'K' as 0x04030201, lowest byte first. Whole records
    // for 'k' with key 5 and '0' with key 6 follow.
    char const rest[] = {0x03, 0x04, 'k', 0x05, 0x00, 0x00, 0x00, '0', 0x06, 0x00, 0x00, 0x00};
    // Still pending although each record is complete, because no termination opcode has arrived.
    ASSERT_EQ(tk.ParseBuffer(rest, sizeof rest), TK_Pending);
    for (int op : {'K', 'k', '0'}) {
        auto *h = dynamic_cast<TK_Renumber *>(tk.GetOpcodeHandler(op));
        ASSERT_NE(h, nullptr);
    }
    auto *local = dynamic_cast<TK_Renumber *>(tk.GetOpcodeHandler('k'));
    auto *priority = dynamic_cast<TK_Renumber *>(tk.GetOpcodeHandler('0'));
    auto *global = dynamic_cast<TK_Renumber *>(tk.GetOpcodeHandler('K'));
    EXPECT_EQ(global->GetKey(), 0x04030201);
    EXPECT_EQ(local->GetKey(), 5);
    EXPECT_EQ(priority->GetKey(), 6);
    // Resetting one handler must leave the key of another of the same class as it was.
    local->Reset();
    EXPECT_EQ(priority->GetKey(), 6);
}

TEST(OpcodeTable, LogLinesOfAParse)
{
    Test_Toolkit tk;
    std::string log = temp_path("lines.log");
    tk.SetLogging(true);
    tk.SetLogFile(log.c_str());
    // The first ';' is the comment's opcode, the second belongs to its text, and the newline ends
    // it. The '1' then has no handler, which gives the error.
    std::string s = ";; TSF V14.50 \n1";
    EXPECT_EQ(tk.ParseBuffer(s.data(), static_cast<int>(s.size())), TK_Error);
    // The number opening a line counts the opcodes read. The toolkit still exists at this point,
    // so the lines must already be in the file without waiting for its destruction.
    EXPECT_EQ(read_text(log),
              "     1: 0x3B (;)    Comment             ; TSF V14.50 "
              "\n     2: 0x31 (1)    -- 1 --             "
              "\nTK_Error.  unhandled opcode 0x31 (1)    -- 1 --              read");
}
