// TSF framing and the file-structure records: the header and its version
// check, comments, refused opcodes, segments and references with their
// length limits, bounding, the geometry-attribute scope and compressed
// runs inside a stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/graphics/stream/tsf_test_writer.h"

namespace {

// Takes a std::string, so a zero byte inside it is kept. A plain literal, however, is cut at its
// first zero when it is converted, which is why callers append zero bytes with push_back.
std::vector<char> bytes_of(std::string const &s)
{
    return std::vector<char>(s.begin(), s.end());
}

// Parses a whole stream with a log; answers the status, fills the log text.
TK_Status parse_logged(Test_Toolkit &tk, std::vector<char> const &s, std::string &log_text,
                       char const *leaf)
{
    // The log is switched on before parsing, and closed before it is read back, so that the text
    // is complete. A second call with the same leaf name uses the same path.
    std::string log = temp_path(leaf);
    tk.SetLogging(true);
    tk.SetLogFile(log.c_str());
    TK_Status status = tk.ParseBuffer(s.data(), static_cast<int>(s.size()));
    tk.CloseLogFile();
    log_text = read_text(log);
    return status;
}

} // namespace

TEST(Framing, HeaderBytes)
{
    Test_Toolkit tk;
    // The dictionary bit is cleared from the pattern, which turns 0x12345678 into 0x12345278. The
    // four different bytes make the byte order visible in the result.
    tk.SetWriteFlags(0x12345678 & ~TK_Generate_Dictionary);
    Tsf_Writer w(tk, 5);
    ASSERT_EQ(w.header(), TK_Normal);
    EXPECT_TRUE(tk.HeaderCommentSeen());
    std::vector<char> const &out = w.finish();
    std::vector<unsigned char> got(out.begin(), out.end());
    // Fifteen bytes of comment record, ";; TSF V14.50 " and a line break, then 'I' and the flags
    // with the lowest byte first: 78 52 34 12.
    std::vector<unsigned char> expected = {0x3B, 0x3B, 0x20, 0x54, 0x53, 0x46, 0x20, 0x56,
                                           0x31, 0x34, 0x2E, 0x35, 0x30, 0x20, 0x0A, 'I',
                                           0x78, 0x52, 0x34, 0x12};
    EXPECT_EQ(got, expected);
}

TEST(Framing, HeaderFollowsTheTargetVersion)
{
    Test_Toolkit tk;
    tk.SetTargetVersion(905);
    Tsf_Writer w(tk);
    ASSERT_EQ(w.header(), TK_Normal);
    std::vector<char> const &out = w.finish();
    // Version 905 is written as 9.05: the major part has no padding and the minor part has two
    // digits. The comment is 14 bytes here, so the fifteenth is already the 'I' of the next
    // record.
    EXPECT_EQ(std::string(out.begin(), out.begin() + 15), ";; TSF V9.05 \nI");
}

TEST(Framing, VersionCheckOfTheHeaderComment)
{
    // The version is 100 times the major number plus the minor one, so V14.50 reads as 1450. A
    // newer file is refused with TK_Version, but its number is still stored. The number must be
    // followed by a space: "V14.50" at the end of the line and "V14.50x" are both errors, and
    // leave the version at 0.
    struct Case {
        char const *header;
        int read_flags;
        TK_Status status;
        int version;
        char const *message;
    } const cases[] = {
        {"; TSF V14.50 ", 0, TK_Pending, 1450, nullptr},
        {"; TSF V15.00 ", 0, TK_Version, 1500, nullptr},
        {"; TSF V15.00 ", TK_Flag_Accept_Newer, TK_Pending, 1500, nullptr},
        {"; TSF V9.05 extra words", 0, TK_Pending, 905, nullptr},
        {"; TSF V14.50x", 0, TK_Error, 0, "error reading version number"},
        {"; TSF V14.50", 0, TK_Error, 0, "error reading version number"},
        {"; ABC V14.50 ", 0, TK_Error, 0, "file does not appear to be TSF format"},
        {"", 0, TK_Error, 0, "file does not appear to be TSF format"},
    };
    for (auto const &c : cases) {
        Test_Toolkit tk;
        tk.SetReadFlags(c.read_flags);
        // This semicolon is the opcode; the one at the start of each case belongs to the comment
        // text.
        std::vector<char> s = bytes_of(std::string(";") + c.header + "\n");
        std::string log;
        EXPECT_EQ(parse_logged(tk, s, log, "version.log"), c.status) << c.header;
        EXPECT_EQ(tk.GetVersion(), c.version) << c.header;
        // Holds for the refused headers too: seen means that the first comment was read, not that
        // it was accepted.
        EXPECT_TRUE(tk.HeaderCommentSeen());
        if (c.message != nullptr) {
            EXPECT_NE(log.find(std::string("TK_Error.  ") + c.message), std::string::npos)
                << log;
        }
    }
}

TEST(Framing, OnlyTheFirstCommentIsTheHeader)
{
    Test_Toolkit tk;
    // The third comment has the form of a header with a newer version. Read as one, it would
    // change the version or stop the parse, so the pending status and 1450 show that it was
    // ignored. Pending also because no terminating byte follows.
    std::vector<char> s = bytes_of(";; TSF V14.50 \n;not a header\n;; TSF V99.00 \n");
    EXPECT_EQ(tk.ParseBuffer(s.data(), static_cast<int>(s.size())), TK_Pending);
    EXPECT_EQ(tk.GetVersion(), 1450);

    Test_Toolkit no_header;
    // The literal is split after \x01 because the letter a is a hex digit and would otherwise be
    // taken into the escape. The zero at its end is lost in the conversion to a string, so the
    // next line adds it; the stream is then five bytes.
    std::vector<char> plain = bytes_of("(\x01" "a)\x00");
    plain.push_back('\0');
    EXPECT_EQ(no_header.ParseBuffer(plain.data(), 5), TK_Complete);
    EXPECT_EQ(no_header.GetVersion(), 0);
    EXPECT_FALSE(no_header.HeaderCommentSeen());
}

TEST(Framing, ParseVersionOfABlock)
{
    BStreamFileToolkit tk;
    EXPECT_EQ(tk.ParseVersion(";; TSF V14.50 \nI"), 1450);
    EXPECT_EQ(tk.ParseVersion(";; TSF V15.00 "), 1500);
    // The record needs both semicolons, the opcode and the first character of the text. A block
    // that does not start that way answers 0, while a header with an unreadable number answers
    // TK_Error.
    EXPECT_EQ(tk.ParseVersion("; TSF V15.00 "), 0) << "not the header record";
    EXPECT_EQ(tk.ParseVersion("I\x01\x02"), 0);
    EXPECT_EQ(tk.ParseVersion(";; TSF V1x"), TK_Error);
    // The number is far beyond the range of an int, so it has to be refused and not wrapped into
    // some plausible version.
    EXPECT_EQ(tk.ParseVersion(";; TSF V99999999999999 "), TK_Error) << "no overflow";
}

TEST(Framing, CommentsOfAnyLength)
{
    // Covers the empty comment, the lengths on both sides of 32, and one much longer than the
    // blocks used for writing and reading.
    for (int length : {0, 31, 32, 33, 1000}) {
        std::string text(static_cast<size_t>(length), 'c');
        Test_Toolkit wtk;
        Tsf_Writer w(wtk, 7);
        TK_Comment comment(text.c_str());
        ASSERT_EQ(w.record(comment), TK_Normal);
        std::vector<char> s = w.finish();
        ASSERT_EQ(s.size(), static_cast<size_t>(length) + 2) << "opcode, text, line break";
        EXPECT_EQ(s.back(), '\n');

        // Read it back with a recording comment handler in 3-byte blocks.
        struct Keeping : TK_Comment {
            std::string seen;
            int length = 0;
            // Does not call the base class. The comment under test is the first in its stream, so
            // the base would check it as a header and refuse it.
            TK_Status Execute(BStreamFileToolkit &) override
            {
                seen = GetComment();
                length = GetLength();
                return TK_Normal;
            }
        };
        Test_Toolkit tk;
        Keeping *k = new Keeping;
        tk.SetOpcodeHandler(';', k);
        // The last block may be shorter: a comment of 32 characters makes 34 bytes, eleven blocks
        // of three and one of a single byte. The stream has no terminating byte, so each call must
        // answer TK_Pending.
        for (size_t at = 0; at < s.size(); at += 3)
            ASSERT_EQ(tk.ParseBuffer(s.data() + at, static_cast<int>(std::min<size_t>(3, s.size() - at))),
                      TK_Pending);
        EXPECT_EQ(k->seen, text);
        EXPECT_EQ(k->length, length + 1) << "characters plus the terminator";
    }
    // The writer adds the line break only when the text lacks one, so this record is six bytes,
    // not seven.
    TK_Comment ends_with_break("line\n");
    Test_Toolkit wtk;
    Tsf_Writer w(wtk);
    w.record(ends_with_break);
    EXPECT_EQ(std::string(w.finish().data(), 6), ";line\n") << "no second line break";
}

TEST(Framing, CommentWithoutLineBreakIsCapped)
{
    Test_Toolkit tk;
    std::string log;
    // After the opcode there are Max_Length + 9 characters and no line break, so the parser has to
    // give up on length alone instead of waiting for more input.
    std::vector<char> s(static_cast<size_t>(TK_Comment::Max_Length) + 10, 'x');
    s[0] = ';';
    EXPECT_EQ(parse_logged(tk, s, log, "cap.log"), TK_Error);
    EXPECT_NE(log.find("TK_Error.  comment too long"), std::string::npos);

    // A comment of exactly the cap is still read (after the header).
    Test_Toolkit ok;
    // Without a header in front, the long comment would itself be checked as the header and fail
    // for that reason.
    std::string header = ";; TSF V14.50 \n";
    std::vector<char> fits(header.begin(), header.end());
    fits.push_back(';');
    fits.insert(fits.end(), static_cast<size_t>(TK_Comment::Max_Length), 'y');
    fits.push_back('\n');
    EXPECT_EQ(ok.ParseBuffer(fits.data(), static_cast<int>(fits.size())), TK_Pending);
}

TEST(Framing, UnhandledOpcodesStopTheStream)
{
    // The log pads the code to 12 characters and adds the character itself in parentheses for 0x5D
    // and 'm'. The names cover both the opcodes with a name, such as LOD, and those shown by their
    // own value or letter.
    struct Case {
        unsigned char opcode;
        char const *code; // the opcode as the log writes it
        char const *name;
    } const cases[] = {
        {0x02, "0x02        ", "-- 0x02 --"},   {0x19, "0x19        ", "LOD"},
        {0x5D, "0x5D (])    ", "Stop_User_Data"}, {0xFF, "0xFF        ", "<Extended>"},
        {0xA7, "0xA7        ", "-< 0xA7 >-"},   {'m', "0x6D (m)    ", "-- m --"},
        {0x13, "0x13        ", "-- 0x13 --"},
    };
    for (auto const &c : cases) {
        Test_Toolkit tk;
        std::vector<char> s = bytes_of(";; TSF V14.50 \n");
        s.push_back(static_cast<char>(c.opcode));
        // A terminating byte follows, so a parser that skipped the unknown opcode would answer
        // TK_Complete instead of TK_Error.
        s.push_back(0);
        std::string log;
        EXPECT_EQ(parse_logged(tk, s, log, "unhandled.log"), TK_Error);
        std::string name = c.name;
        // Pads the name with spaces to the fixed column width, so that the search text matches the
        // log exactly.
        name.resize(20, ' ');
        std::string message = std::string("unhandled opcode ") + c.code + name + " read";
        EXPECT_NE(log.find("TK_Error.  " + message), std::string::npos) << log;
    }
}

TEST(Framing, SegmentNamesAndPathsLongerThanAByteAreRefused)
{
    // One more than a length byte can hold. Cut to a byte, 256 would become 0 and the reader would
    // lose its place in the stream.
    std::string long_text(256, 'n');
    TK_Open_Segment open;
    open.SetSegment(long_text.c_str());
    TK_Referenced_Segment include('<');
    include.SetSegment(long_text.c_str());
    TK_Referenced_Segment conditional('{');
    // The path is valid here, so only the condition can cause the refusal.
    conditional.SetSegment("short");
    conditional.SetCondition(long_text.c_str());
    struct Case {
        BBaseOpcodeHandler *record;
        char const *message;
    } const cases[] = {{&open, "segment name too long"},
                       {&include, "segment path too long"},
                       {&conditional, "segment condition too long"}};
    for (auto const &c : cases) {
        Test_Toolkit tk;
        std::string log_path = temp_path("long.log");
        tk.SetLogging(true);
        ASSERT_EQ(tk.OpenLogFile(log_path.c_str(), "w"), TK_Normal);
        // Large enough for any of these records, so a failure cannot come from a lack of room.
        char block[1024];
        tk.PrepareBuffer(block, sizeof block);
        EXPECT_EQ(c.record->Write(tk), TK_Error);
        // The length has to be checked before the opcode goes out; otherwise a refused record
        // would leave a broken start in the buffer.
        EXPECT_EQ(tk.CurrentBufferLength(), 0) << "nothing written";
        EXPECT_EQ(tk.ObjectsSoFar(), 0u);
        tk.CloseLogFile();
        EXPECT_NE(read_text(log_path).find(c.message), std::string::npos);
        // Clears what the refused write left in the record; the segment record is filled and
        // written again below.
        c.record->Reset();
    }
    // 255 bytes is the longest that fits.
    std::string longest(255, 'n');
    open.SetSegment(longest.c_str());
    Test_Toolkit tk;
    Tsf_Writer w(tk);
    ASSERT_EQ(w.record(open), TK_Normal);
    // Opcode, length byte and 255 characters.
    EXPECT_EQ(w.finish().size(), 257u);
    // Where char is signed, the length byte would read as -1 without the cast.
    EXPECT_EQ(static_cast<unsigned char>(w.bytes()[1]), 255);
}

TEST(Framing, IncludeConditionDependsOnTheTargetVersion)
{
    // Without a condition the record is the opcode, the path length and the path. With one, a zero
    // byte comes before the path length, and the condition follows with its own length. Target
    // 1149 drops the condition, 1150 writes it, and an empty one gives the short form for 1150 as
    // well. The strings are built with explicit lengths to keep the inner zero.
    struct Case {
        int target;
        char const *condition;
        std::string bytes;
    } const cases[] = {
        {1149, "c1", std::string("<\x02/a", 4)},
        {1150, "c1", std::string("<\x00\x02/a\x02" "c1", 8)},
        {1150, "", std::string("<\x02/a", 4)},
    };
    for (auto const &c : cases) {
        Test_Toolkit tk;
        tk.SetTargetVersion(c.target);
        Tsf_Writer w(tk);
        TK_Referenced_Segment include('<');
        include.SetSegment("/a");
        include.SetCondition(c.condition);
        ASSERT_EQ(w.record(include), TK_Normal);
        std::vector<char> const &out = w.finish();
        EXPECT_EQ(std::string(out.begin(), out.end()), c.bytes) << c.target;

        struct Keeping : TK_Referenced_Segment {
            Keeping() : TK_Referenced_Segment('<') {}
            std::string path, condition;
            TK_Status Execute(BStreamFileToolkit &) override
            {
                path = GetSegment();
                condition = GetCondition();
                return TK_Normal;
            }
        };
        Test_Toolkit reader;
        Keeping *k = new Keeping;
        reader.SetOpcodeHandler('<', k);
        ASSERT_EQ(reader.ParseBuffer(out.data(), static_cast<int>(out.size())), TK_Pending);
        EXPECT_EQ(k->path, "/a");
        // A target below 1150 loses the condition without an error, so the reader sees an empty
        // one.
        EXPECT_EQ(k->condition, c.target >= 1150 ? c.condition : "");
    }
}

TEST(Framing, OnlyBoundingInfoSetsTheWorldBounding)
{
    float lo[3] = {-1, -2, -3}, hi[3] = {4, 5, 6};
    float centre[3] = {1, 1, 1};
    // The same box is written under both opcodes, and only 'B' may set the world bounding. The
    // sphere is turned into a box around it: centre 1 plus radius 2 gives a maximum z of 3.
    struct Case {
        TK_Bounding record;
        bool sets;
        float max_z;
    } cases[] = {{TK_Bounding('b', lo, hi), false, 0},
                 {TK_Bounding('B', lo, hi), true, 6},
                 {TK_Bounding('B', centre, 2.0f), true, 3}};
    for (auto &c : cases) {
        Test_Toolkit wtk;
        Tsf_Writer w(wtk);
        ASSERT_EQ(w.record(c.record), TK_Normal);
        std::vector<char> const &s = w.finish();
        // Both forms have two bytes before the numbers: a sphere adds four floats, 2 + 16 = 18,
        // and a box six, 2 + 24 = 26.
        EXPECT_EQ(s.size(), c.record.GetType() == TK_Bounding::Type_Sphere ? 18u : 26u);
        Test_Toolkit tk;
        ASSERT_EQ(tk.ParseBuffer(s.data(), static_cast<int>(s.size())), TK_Pending);
        EXPECT_EQ(tk.GetWorldBounding() != nullptr, c.sets);
        if (c.sets) {
            // The six numbers are the minimum corner followed by the maximum corner, so index 5 is
            // the largest z.
            EXPECT_EQ(tk.GetWorldBounding()[5], c.max_z);
        }
    }
}

TEST(Framing, TerminationInsideAGeometryScopeDoesNotEndTheStream)
{
    // The ':' opens the geometry scope inside segment "a". The same byte 0x00 then means two
    // things: inside the scope it closes the scope, outside it ends the stream.
    std::vector<char> s = bytes_of(";; TSF V14.50 \n(\x01" "a:");
    s.push_back(0x00); // closes the scope
    s.push_back(')');
    s.push_back(0x00); // ends the stream
    Test_Toolkit tk;
    EXPECT_EQ(tk.ParseBuffer(s.data(), static_cast<int>(s.size())), TK_Complete);
    // Nothing is left over, so the parse ended at the second zero and not at the first.
    EXPECT_EQ(tk.Unused(), 0);
    EXPECT_FALSE(tk.GeometryIsOpen());
    EXPECT_EQ(tk.nesting(), 0) << "the ')' was read after the scope closed";
}

TEST(Framing, FileInfoStoresTheFlagsAndFlipsOldDictionaryBit)
{
    // Bit 0x0400 is inverted in the files of version 1.04, so 0x0420 reads as 0x0020 and the other
    // way round. From 1.05 on the flags are taken as they stand; the other bits are not touched in
    // either case.
    struct Case {
        char const *header;
        int written, read;
    } const cases[] = {
        {"; TSF V14.50 ", 0x0420, 0x0420},
        {"; TSF V1.04 ", 0x0420, 0x0020},
        {"; TSF V1.04 ", 0x0020, 0x0420},
        {"; TSF V1.05 ", 0x0020, 0x0020},
    };
    for (auto const &c : cases) {
        std::string s = std::string(";") + c.header + "\nI";
        // Lowest byte first: 0x0420 becomes 20 04 00 00.
        for (int k = 0; k < 4; ++k)
            s.push_back(static_cast<char>((c.written >> (8 * k)) & 0xFF));
        Test_Toolkit tk;
        ASSERT_EQ(tk.ParseBuffer(s.data(), static_cast<int>(s.size())), TK_Pending);
        EXPECT_EQ(tk.GetWriteFlags(), c.read) << c.header;
    }
}

TEST(Framing, CompressedRunInsideAStreamWithAnyBlocks)
{
    for (int out_block : {1, 9, 32768}) {
        Test_Toolkit wtk;
        Tsf_Writer w(wtk, out_block);
        // Sized in full before any address is taken. The record list holds pointers into this
        // vector, so growing it later would leave them dangling. The one close record can be
        // listed many times.
        std::vector<TK_Open_Segment> opens(200);
        TK_Close_Segment close;
        std::vector<Keyed> records;
        for (size_t i = 0; i < opens.size(); ++i) {
            opens[i].SetSegment(("segment " + std::to_string(i)).c_str());
            records.push_back({&opens[i]});
            records.push_back({&close});
        }
        std::vector<char> const &s = w.whole(records);
        // The comment record takes 15 bytes and the 'I' record 5, so the compressed run starts at
        // index 20.
        EXPECT_EQ(s[20], 'Z');
        for (size_t in_block : {size_t(1), size_t(5), s.size()}) {
            Test_Toolkit tk;
            TK_Status status = TK_Pending;
            size_t at = 0;
            // Steps by whole blocks, which relies on a pending parse having used all of its input.
            // The loop ends at the first other status, so bytes after an early error are never
            // fed.
            for (; at < s.size() && status == TK_Pending; at += in_block)
                status = tk.ParseBuffer(s.data() + at,
                                        static_cast<int>(std::min(in_block, s.size() - at)));
            EXPECT_EQ(status, TK_Complete) << out_block << "/" << in_block;
            EXPECT_EQ(tk.pass(), 1);
            // The run has to be closed by its end marker, so that the terminating byte is read as
            // plain data again.
            EXPECT_FALSE(tk.accumulator().decompressing());
        }
    }
}

TEST(Framing, NestedStartCompressionIsAnError)
{
    Test_Toolkit wtk;
    Tsf_Writer w(wtk);
    w.header();
    w.opcode('Z');
    // The second opcode goes through the compressor like any other byte, so the reader meets it
    // only after decompression, while its run is still open.
    w.opcode('Z'); // a second 'Z' inside the run
    w.opcode('z');
    w.opcode(0x00);
    std::vector<char> const &s = w.finish();
    Test_Toolkit tk;
    EXPECT_EQ(tk.ParseBuffer(s.data(), static_cast<int>(s.size())), TK_Error);
}
