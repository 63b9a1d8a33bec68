// The add-in's own user-data record: its bytes, how much of a stream a
// record takes when read (its own, an empty one, a foreign one), and the
// failures of a wrong closing byte, a later version and a count the
// stream does not carry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "redline/addin/markup_record.h"
#include "tests/graphics/stream/record_test_util.h"

namespace {

/* The record as the format lays it out, from its fields. */
Bytes markup_record(int count, int tag, int version, int closing)
{
    Bytes b = bytes({0x5B});
    put32(b, count);
    put32(b, tag);
    put32(b, version);
    put8(b, closing);
    return b;
}

/* A stream of a header, the given records and a Termination record,
 * parsed whole by a toolkit whose '[' handler is the add-in's record. */
TK_Status parse_stream(Bytes const &records, TK_Markup_User_Data::Failure *failure = nullptr)
{
    Test_Toolkit writer;
    Tsf_Writer w(writer);
    w.header();
    std::vector<char> stream = w.finish();
    stream.insert(stream.end(), records.begin(), records.end());
    stream.push_back(0x00);

    Test_Toolkit tk;
    auto *record = new TK_Markup_User_Data(nullptr);
    tk.SetOpcodeHandler('[', record);
    TK_Status status = tk.ParseBuffer(stream.data(), static_cast<int>(stream.size()));
    if (failure != nullptr)
        *failure = record->LastFailure();
    return status;
}

} // namespace

TEST(MarkupRecord, WritesItsFourteenBytes)
{
    Test_Toolkit tk;
    TK_Markup_User_Data record(nullptr);
    EXPECT_EQ(write_record(tk, record),
              bytes({0x5B, 0x09, 0, 0, 0, 0xF1, 0, 0, 0, 0x02, 0, 0, 0, 0x5D}));
    // Output blocks of one byte: every stage is resumed where it stopped.
    TK_Markup_User_Data again(nullptr);
    EXPECT_EQ(write_record(tk, again, nullptr, 1), markup_record(9, 241, 2, 0x5D));
}

TEST(MarkupRecord, ReadsItsOwnRecordInAnyBlocks)
{
    for (int block : {0, 1, 3}) {
        Test_Toolkit tk;
        TK_Markup_User_Data record(nullptr);
        EXPECT_EQ(read_record(tk, record, body_of(markup_record(9, 241, 2, 0x5D)), block), TK_Normal)
            << block;
        EXPECT_EQ(record.Tag(), 241);
        EXPECT_EQ(record.Version(), 2);
        EXPECT_EQ(record.LastFailure(), TK_Markup_User_Data::kNone);
    }
}

TEST(MarkupRecord, RecordLengths)
{
    // Each body (the bytes after the opcode) is exactly what the record
    // takes: one byte less leaves it waiting for more.
    Bytes foreign;
    put32(foreign, 10);
    put32(foreign, 77);
    puts_(foreign, "abcde]");
    struct Case {
        char const *what;
        Bytes body;
    } const cases[] = {
        {"count 0: opcode and count only", bytes({0, 0, 0, 0})},
        {"the add-in's record", body_of(markup_record(9, 241, 2, 0x5D))},
        {"a foreign tag with count 10: the 10 bytes after the count", foreign},
    };
    for (auto const &c : cases) {
        Test_Toolkit tk;
        TK_Markup_User_Data whole(nullptr);
        EXPECT_EQ(read_record(tk, whole, c.body), TK_Normal) << c.what;
        Test_Toolkit short_tk;
        TK_Markup_User_Data cut(nullptr);
        Bytes shorter(c.body.begin(), c.body.end() - 1);
        EXPECT_EQ(read_record(short_tk, cut, shorter), TK_Pending) << c.what;
    }
}

TEST(MarkupRecord, ForeignRecordIsSkippedAndTheNextOneReads)
{
    Bytes records = bytes({0x5B});
    put32(records, 10);
    put32(records, 77);
    puts_(records, "abcde]");
    Bytes own = markup_record(9, 241, 2, 0x5D);
    records.insert(records.end(), own.begin(), own.end());
    TK_Markup_User_Data::Failure failure = TK_Markup_User_Data::kNone;
    EXPECT_EQ(parse_stream(records, &failure), TK_Complete);

    // The same with the second record of a later version: it is read, so
    // the foreign record ended exactly where its count said.
    Bytes later = bytes({0x5B});
    put32(later, 10);
    put32(later, 77);
    puts_(later, "abcde]");
    Bytes v3 = markup_record(9, 241, 3, 0x5D);
    later.insert(later.end(), v3.begin(), v3.end());
    EXPECT_EQ(parse_stream(later, &failure), TK_Error);
    EXPECT_EQ(failure, TK_Markup_User_Data::kLaterVersion);
}

TEST(MarkupRecord, Failures)
{
    {
        Msg_Toolkit tk;
        TK_Markup_User_Data record(nullptr);
        EXPECT_EQ(read_record(tk, record, body_of(markup_record(9, 241, 2, 0x5C))), TK_Error);
        EXPECT_EQ(tk.m_errors, 1) << "through the toolkit's Error";
        EXPECT_EQ(tk.m_last, "");
        EXPECT_EQ(record.LastFailure(), TK_Markup_User_Data::kBadClosingByte);
    }
    {
        // A later version fails only once the closing byte is in.
        Msg_Toolkit tk;
        TK_Markup_User_Data record(nullptr);
        Bytes body = body_of(markup_record(9, 241, 3, 0x5D));
        Bytes cut(body.begin(), body.end() - 1);
        EXPECT_EQ(read_record(tk, record, cut), TK_Pending);
        EXPECT_EQ(tk.m_errors, 0);
        Msg_Toolkit whole_tk;
        TK_Markup_User_Data whole(nullptr);
        EXPECT_EQ(read_record(whole_tk, whole, body), TK_Error);
        EXPECT_EQ(whole_tk.m_errors, 1);
        EXPECT_EQ(whole.LastFailure(), TK_Markup_User_Data::kLaterVersion);
    }
    for (int count : {-1, (1 << 24) + 1}) {
        Msg_Toolkit tk;
        TK_Markup_User_Data record(nullptr);
        Bytes body;
        put32(body, count);
        EXPECT_EQ(read_record(tk, record, body), TK_Error) << count;
        EXPECT_EQ(record.LastFailure(), TK_Markup_User_Data::kBadCount);
    }
}

TEST(MarkupRecord, ForeignCountPastTheEndFailsTheRead)
{
    // A foreign record announcing 16 MiB in a stream of a few bytes: the
    // stream ends inside it, and the bytes are skipped as they come, so
    // the read stays small whatever the count says.
    Bytes records = bytes({0x5B});
    put32(records, 1 << 24);
    put32(records, 77);
    puts_(records, "xyz");
    EXPECT_NE(parse_stream(records), TK_Complete);

    std::string path = temp_path("foreign_past_end.markup");
    Test_Toolkit writer;
    Tsf_Writer w(writer);
    w.header();
    std::vector<char> stream = w.finish();
    stream.insert(stream.end(), records.begin(), records.end());
    ASSERT_TRUE(write_file(path, stream));
    Test_Toolkit tk;
    tk.SetOpcodeHandler('[', new TK_Markup_User_Data(nullptr));
    tk.SetFilename(path.c_str());
    EXPECT_EQ(tk.Read_Stream_File(), TK_Error);
}
