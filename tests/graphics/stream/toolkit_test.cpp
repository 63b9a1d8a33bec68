// The stream toolkit: settings and their clamps, handler ownership, block
// parsing in its stop modes, the parse epilogue, restart and destruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/graphics/stream/tsf_test_writer.h"

namespace {

// A toolkit that counts its reading contexts.
class Context_Toolkit : public Test_Toolkit {
public:
    // One list for both kinds of call, "+key" for activate and "-key" for deactivate, so that a
    // single comparison checks keys, pairing and order.
    std::vector<std::string> calls;
    // Counts read_completed, which is expected once per finished stream however many ParseBuffer
    // calls it took, and not at all after an error.
    int completed = 0;
    void ActivateContext(ID_Key key) override { calls.push_back("+" + std::to_string(key)); }
    void DeactivateContext(ID_Key key) override { calls.push_back("-" + std::to_string(key)); }

protected:
    void read_completed() override { ++completed; }
};

// '(' that also pushes a segment key, ')' that pops it, as the scene
// binding does, and a record whose Execute fails.
class Pushing_Open : public TK_Open_Segment {
public:
    TK_Status Execute(BStreamFileToolkit &tk) override
    {
        // Derives the key from the number of last keys. The tests that use this handler set none,
        // so the segment they open gets key 100.
        tk.AddSegment(100 + tk.GetLastKeyCount());
        return TK_Normal;
    }
};
class Popping_Close : public TK_Close_Segment {
public:
    TK_Status Execute(BStreamFileToolkit &tk) override
    {
        tk.RemoveSegment();
        return TK_Normal;
    }
};
class Failing_Record : public BBaseOpcodeHandler {
public:
    Failing_Record() : BBaseOpcodeHandler(0x03) {}
    // Takes nothing from the stream, just as Write puts out nothing but the opcode. The record is
    // one byte long, so the failure in Execute falls at a known place.
    TK_Status Read(BStreamFileToolkit &) override { return TK_Normal; }
    TK_Status Write(BStreamFileToolkit &tk) override { return PutOpcode(tk, 1); }
    TK_Status Execute(BStreamFileToolkit &tk) override { return tk.Error("refused"); }
};

// A stream with a bit of everything the plain toolkit reads.
std::vector<char> varied_stream(int write_flags, int block = 32768)
{
    Test_Toolkit tk;
    tk.SetWriteFlags(write_flags);
    // The block size governs how output is cut up while writing; a later test relies on the
    // resulting stream being the same for blocks of 3 and of 32768.
    Tsf_Writer w(tk, block);
    TK_Comment note("a second comment, ignored by the header check");
    TK_Open_Segment open;
    open.SetSegment("model");
    TK_Open_Segment inner;
    inner.SetSegment("part 1");
    TK_Close_Segment close;
    TK_Renumber renumber('K', 42);
    TK_Referenced_Segment include('<');
    include.SetSegment("/include library/bolt");
    include.SetCondition("metric");
    float m[16] = {1, 0, 0, 9, 0, 1, 0, 9, 0, 0, 1, 9, 5, 6, 7, 9};
    TK_Instance instance(0, 0, 1, 0, 1, m);
    float lo[3] = {-1, -2, -3}, hi[3] = {1, 2, 3};
    TK_Bounding local('b', lo, hi);
    TK_Reopen_Segment reopen;
    // Index 0, like index 3 for the deleted object below, lies within the four file indices handed
    // out when tags are written.
    reopen.SetIndex(0);
    TK_Delete_Object del;
    del.SetIndex(3);
    // Keys as the scene writer would set them: segments, the include and
    // the instance get file indices (Tag records) with tagging on.
    std::vector<Keyed> records = {{&note},        {&open, 10},  {&inner, 11},   {&renumber},
                                  {&include, 12}, {&local},     {&instance, 13}, {&close, 11},
                                  {&close, 10},   {&reopen},    {&close, 10},   {&del}};
    // The world bounding, minimum corner first and then maximum. Reader tests look for its fourth
    // number, 10.
    float box[6] = {-10, -10, -10, 10, 10, 10};
    return w.whole(records, box);
}

// Reads a stream with logging on, in blocks of `block` bytes; answers the
// log text and the statuses of the calls.
std::string parse_logged(std::vector<char> const &stream, size_t block,
                         std::vector<TK_Status> &statuses, char const *leaf)
{
    Test_Toolkit tk;
    std::string log = temp_path(leaf);
    tk.SetLogging(true);
    // Narrows the log to tagging and segment names, which supply the index and name texts that the
    // tests search for.
    tk.SetLoggingOptions(TK_Logging_Tagging | TK_Logging_Segment_Names);
    tk.SetLogFile(log.c_str());
    for (size_t at = 0; at < stream.size(); at += block) {
        size_t n = std::min(block, stream.size() - at);
        // One status per call, so callers can check that the calls before the last were pending.
        // The loop ends at the first other status, be it completion or an error.
        statuses.push_back(tk.ParseBuffer(stream.data() + at, static_cast<int>(n)));
        if (statuses.back() != TK_Pending)
            break;
    }
    EXPECT_FALSE(tk.LogIsOpen()) << "ParseBuffer closes the log it opened";
    return read_text(log);
}

} // namespace

TEST(ToolkitSettings, ClampsAsDesigned)
{
    struct Case {
        // Setter and getter as member pointers, which lets one loop cover settings of different
        // names but the same shape.
        void (BStreamFileToolkit::*set)(int);
        int (BStreamFileToolkit::*get)() const;
        // A buffer limit of zero, below zero or above 32768 becomes 32768. Index bits stop at 24
        // and the other bit counts at 72. That is an upper cap alone: -4 vertex bits stay -4.
        int in, out;
    } const cases[] = {
        {&BStreamFileToolkit::SetBufferLimit, &BStreamFileToolkit::GetBufferLimit, 0, 32768},
        {&BStreamFileToolkit::SetBufferLimit, &BStreamFileToolkit::GetBufferLimit, 40000, 32768},
        {&BStreamFileToolkit::SetBufferLimit, &BStreamFileToolkit::GetBufferLimit, -3, 32768},
        {&BStreamFileToolkit::SetBufferLimit, &BStreamFileToolkit::GetBufferLimit, 32767, 32767},
        {&BStreamFileToolkit::SetBufferLimit, &BStreamFileToolkit::GetBufferLimit, 1, 1},
        {&BStreamFileToolkit::SetNumIndexBits, &BStreamFileToolkit::GetNumIndexBits, 30, 24},
        {&BStreamFileToolkit::SetNumIndexBits, &BStreamFileToolkit::GetNumIndexBits, 12, 12},
        {&BStreamFileToolkit::SetNumVertexBits, &BStreamFileToolkit::GetNumVertexBits, 100, 72},
        {&BStreamFileToolkit::SetNumVertexBits, &BStreamFileToolkit::GetNumVertexBits, -4, -4},
        {&BStreamFileToolkit::SetNumNormalBits, &BStreamFileToolkit::GetNumNormalBits, 73, 72},
        {&BStreamFileToolkit::SetNumParameterBits, &BStreamFileToolkit::GetNumParameterBits, 80, 72},
        {&BStreamFileToolkit::SetNumColorBits, &BStreamFileToolkit::GetNumColorBits, 72, 72},
    };
    for (auto const &c : cases) {
        BStreamFileToolkit tk;
        (tk.*c.set)(c.in);
        EXPECT_EQ((tk.*c.get)(), c.out) << "in " << c.in;
    }
}

TEST(ToolkitSettings, Defaults)
{
    BStreamFileToolkit tk;
    EXPECT_EQ(tk.GetBufferLimit(), 32768);
    EXPECT_EQ(tk.GetNumNormalBits(), 10);
    EXPECT_EQ(tk.GetNumVertexBits(), 24);
    EXPECT_EQ(tk.GetNumParameterBits(), 24);
    EXPECT_EQ(tk.GetNumColorBits(), 24);
    EXPECT_EQ(tk.GetNumIndexBits(), 8);
    EXPECT_EQ(tk.GetTargetVersion(), 1450);
    // The version of the stream being read, 0 until a header has been parsed, as opposed to the
    // target version used for writing.
    EXPECT_EQ(tk.GetVersion(), 0);
    EXPECT_EQ(tk.GetJpegQuality(), 75);
    EXPECT_EQ(tk.GetDictionaryFormat(), 3);
    EXPECT_EQ(tk.GetDictionaryOptions(), 1);
    EXPECT_EQ(tk.GetLoggingOptions(), ~0u);
    EXPECT_FALSE(tk.GetLogging());
    EXPECT_EQ(tk.GetWriteFlags(), 0);
    EXPECT_EQ(tk.GetWorldBounding(), nullptr);
    tk.SetWriteFlags(0x0F0F);
    // The argument selects bits: 0x0F0F seen through 0x00FF leaves 0x000F.
    EXPECT_EQ(tk.GetWriteFlags(0x00FF), 0x000F);
    tk.SetReadFlags(0x07);
    EXPECT_EQ(tk.GetReadFlags(0x02), 0x02);
}

TEST(ToolkitHandlers, OutOfRangeSlotsChangeNothing)
{
    BStreamFileToolkit tk;
    BBaseOpcodeHandler *before[256];
    for (int i = 0; i < 256; ++i) {
        // Remembers the handler of each slot, so that the loop at the end can show that the two
        // calls with bad indices replaced none of them.
        before[i] = tk.GetOpcodeHandler(i);
        ASSERT_NE(before[i], nullptr);
    }
    TK_Comment h;
    tk.SetOpcodeHandler(256, &h); // not taken over: h is on the stack
    tk.SetOpcodeHandler(-1, &h);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(tk.GetOpcodeHandler(i), before[i]);
}

TEST(ToolkitHandlers, ReplacedHandlerIsDeletedAndOwned)
{
    BStreamFileToolkit tk;
    // Made with new and not deleted here: from SetOpcodeHandler on the toolkit owns it.
    TK_Comment *mine = new TK_Comment;
    tk.SetOpcodeHandler(';', mine);
    EXPECT_EQ(tk.GetOpcodeHandler(';'), mine);
    tk.SetOpcodeHandler(';', mine); // the same handler again: kept, not freed
    EXPECT_EQ(tk.GetOpcodeHandler(';'), mine);
    // Clearing the slot frees the comment handler, so mine must not be used after this line. A
    // handler that refuses the opcode takes its place.
    tk.SetOpcodeHandler(';', nullptr);
    ASSERT_NE(tk.GetOpcodeHandler(';'), nullptr) << "a slot is never empty";
    char const comment[] = ";x\n";
    EXPECT_EQ(tk.ParseBuffer(comment, 3), TK_Error) << "the slot refuses again";
    tk.SetPrewalkHandler(new TK_Comment("pre"));
    tk.SetPostwalkHandler(new TK_Comment("post"));
    // Walk handlers are added, not replaced: a second prewalk handler raises the count to 2,
    // whereas an opcode slot holds one handler at a time.
    tk.SetPrewalkHandler(new TK_Comment("pre 2"));
    EXPECT_EQ(tk.GetPrewalkCount(), 2);
    EXPECT_EQ(tk.GetPostwalkCount(), 1);
}

TEST(ToolkitParse, BytePerCallGivesTheSameRecords)
{
    // The dictionary and forced tags are switched on so that the stream also holds index and
    // dictionary records for the comparison.
    std::vector<char> stream = varied_stream(TK_Generate_Dictionary | TK_Force_Tags);
    std::vector<TK_Status> whole, bytewise;
    std::string one = parse_logged(stream, stream.size(), whole, "whole.log");
    std::string many = parse_logged(stream, 1, bytewise, "bytes.log");
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0], TK_Complete);
    // With one byte per call, as many statuses as bytes means that the parser finished on the last
    // byte and not earlier.
    ASSERT_EQ(bytewise.size(), stream.size());
    // Written as i + 1 < size so that the last call is left out, the one that may and must
    // complete.
    for (size_t i = 0; i + 1 < bytewise.size(); ++i)
        ASSERT_EQ(bytewise[i], TK_Pending) << "call " << i;
    EXPECT_EQ(bytewise.back(), TK_Complete);
    // The logs are compared as whole texts, so a record that is lost, doubled or misread at a
    // block edge would show.
    EXPECT_EQ(one, many);
    EXPECT_NE(one.find("(model)"), std::string::npos) << one;
    EXPECT_NE(one.find("</include library/bolt><metric>"), std::string::npos) << one;
    EXPECT_NE(one.find("[0:0 - 1:0]"), std::string::npos) << one;
    EXPECT_NE(one.find("0x44 (D)    Dictionary"), std::string::npos) << one;
}

TEST(ToolkitParse, ReaderStateMatchesWhateverTheBlocks)
{
    std::vector<char> stream = varied_stream(TK_Generate_Dictionary | TK_Force_Tags, 3);
    EXPECT_TRUE(stream == varied_stream(TK_Generate_Dictionary | TK_Force_Tags))
        << "output blocks do not change the stream";
    // Sizes 1, 2 and 7 put block edges inside most multi-byte fields; the last size gives the
    // stream in one call.
    for (size_t block : {size_t(1), size_t(2), size_t(7), size_t(64), stream.size()}) {
        Test_Toolkit tk;
        TK_Status status = TK_Pending;
        for (size_t at = 0; at < stream.size() && status == TK_Pending; at += block)
            status = tk.ParseBuffer(stream.data() + at,
                                    static_cast<int>(std::min(block, stream.size() - at)));
        EXPECT_EQ(status, TK_Complete) << block;
        EXPECT_EQ(tk.GetVersion(), 1450);
        EXPECT_TRUE(tk.HeaderCommentSeen());
        // This toolkit was not given any write flags, so they must have come out of the stream.
        EXPECT_EQ(tk.GetWriteFlags(), TK_Generate_Dictionary | TK_Force_Tags);
        ASSERT_NE(tk.GetWorldBounding(), nullptr);
        EXPECT_EQ(tk.GetWorldBounding()[3], 10.0f);
        EXPECT_EQ(tk.pass(), 1) << "one Pause record";
        EXPECT_EQ(tk.nesting(), 0);
        EXPECT_EQ(tk.PeekTagIndex(), 4) << "two segments, the include, the instance";
        EXPECT_GT(tk.GetDictionaryOffset(), 0);
    }
}

TEST(ToolkitParse, SingleModeStopsAfterEachTopLevelObject)
{
    Test_Toolkit writer_tk;
    Tsf_Writer w(writer_tk);
    TK_Open_Segment open;
    open.SetSegment("a");
    TK_Close_Segment close;
    TK_Renumber key('K', 5);
    ASSERT_EQ(w.header(), TK_Normal);
    // Stream lengths after each group of records, which are the places where the single-mode
    // parser is expected to stop.
    std::vector<size_t> boundaries;
    auto mark = [&] { boundaries.push_back(w.finish().size()); };
    mark(); // after the header comment and File_Info
    ASSERT_EQ(w.record(open), TK_Normal);
    ASSERT_EQ(w.record(key), TK_Normal);
    ASSERT_EQ(w.record(close), TK_Normal);
    mark();
    ASSERT_EQ(w.record(key), TK_Normal);
    mark();
    ASSERT_EQ(w.opcode(0x00), TK_Normal);
    std::vector<char> const &stream = w.finish();

    Test_Toolkit tk;
    size_t at = 0;
    std::vector<size_t> stops;
    for (int guard = 0; guard < 10 && at < stream.size(); ++guard) {
        // Passes the whole rest each time; TK_Single makes the call return after one top-level
        // object with the remainder unread.
        TK_Status s = tk.ParseBuffer(stream.data() + at, static_cast<int>(stream.size() - at),
                                     TK_Single);
        ASSERT_EQ(s, TK_Complete);
        // Unused counts the bytes the call did not take, so subtracting it from the stream's end
        // gives the place for the next call.
        at = stream.size() - static_cast<size_t>(tk.Unused());
        stops.push_back(at);
    }
    // The comment and File_Info are separate top-level records.
    std::vector<size_t> expected = {15, boundaries[0], boundaries[1], boundaries[2],
                                    stream.size()};
    EXPECT_EQ(stops, expected);
}

TEST(ToolkitParse, SingleModeKeepsACompressedRunGoing)
{
    // Stopping after an object is not the end of the stream: a compressed
    // run that is still going on must carry on in the next call.
    Test_Toolkit writer_tk;
    Tsf_Writer w(writer_tk);
    TK_Open_Segment open;
    open.SetSegment("a");
    TK_Close_Segment close;
    TK_Renumber key('K', 5);
    ASSERT_EQ(w.header(), TK_Normal);
    // 'Z' starts the compressed run and 'z' ends it, so all three segments lie inside one run that
    // outlives the stops between them.
    ASSERT_EQ(w.opcode('Z'), TK_Normal);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(w.record(open), TK_Normal);
        ASSERT_EQ(w.record(key), TK_Normal);
        ASSERT_EQ(w.record(close), TK_Normal);
    }
    ASSERT_EQ(w.opcode('z'), TK_Normal);
    ASSERT_EQ(w.opcode(0x00), TK_Normal);
    std::vector<char> const &stream = w.finish();

    for (size_t block : {size_t(1), size_t(5), stream.size()}) {
        Test_Toolkit tk;
        size_t at = 0;
        int objects = 0;
        TK_Status s = TK_Pending;
        // The bound turns a parser that makes no progress into a failed check instead of an
        // endless loop.
        for (int guard = 0; guard < 10000 && at < stream.size(); ++guard) {
            size_t n = std::min(block, stream.size() - at);
            s = tk.ParseBuffer(stream.data() + at, static_cast<int>(n), TK_Single);
            ASSERT_TRUE(s == TK_Pending || s == TK_Complete) << "block " << block << " at " << at;
            // A stop may come in the middle of a block. The bytes not taken must be given again,
            // so the position moves on by what was used and not by the block size.
            at += n - static_cast<size_t>(tk.Unused());
            if (s == TK_Complete)
                ++objects;
        }
        EXPECT_EQ(at, stream.size()) << block;
        // The comment, File_Info, three segments and the Termination.
        EXPECT_EQ(objects, 6) << block;
        // After the last object the run must be closed, which shows that 'z' was reached and
        // handled across the separate calls.
        EXPECT_FALSE(tk.accumulator().decompressing()) << block;
    }
}

TEST(ToolkitParse, PauseStopsOnlyInPauseModeWithDictionaryFlag)
{
    struct Case {
        int flags;
        TK_Status mode;
        TK_Status first;
    } const cases[] = {
        {0, TK_Normal, TK_Complete},
        {0, TK_Pause, TK_Complete},
        {TK_Generate_Dictionary, TK_Normal, TK_Complete},
        {TK_Generate_Dictionary, TK_Pause, TK_Complete},
    };
    for (auto const &c : cases) {
        Test_Toolkit wtk;
        // Compression is off so that the records after the pause lie in the stream as plain bytes
        // and Unused can be compared with their size.
        wtk.SetWriteFlags(c.flags | TK_Disable_Compression);
        Tsf_Writer w(wtk);
        w.header();
        w.opcode(0x01);
        TK_Comment after("after the pause");
        w.record(after);
        w.opcode(0x00);
        std::vector<char> const &s = w.finish();
        Test_Toolkit tk;
        ASSERT_EQ(tk.ParseBuffer(s.data(), static_cast<int>(s.size()), c.mode), c.first);
        // The status is TK_Complete in each case, so it cannot tell a stop at the pause from the
        // real end. A stop leaves the comment and the Termination unread, which is more than one
        // byte.
        bool stopped_at_pause = tk.Unused() > 1;
        EXPECT_EQ(stopped_at_pause, c.mode == TK_Pause && c.flags != 0)
            << c.flags << " " << c.mode;
        EXPECT_EQ(tk.pass(), 1);
    }
}

TEST(ToolkitParse, EmptyInputIsPending)
{
    BStreamFileToolkit tk;
    EXPECT_EQ(tk.ParseBuffer("", 0), TK_Pending);
    // A null pointer is accepted together with length 0: with no bytes to read, the parser just
    // asks for more.
    EXPECT_EQ(tk.ParseBuffer(nullptr, 0), TK_Pending);
    EXPECT_EQ(tk.GetVersion(), 0);
}

TEST(ToolkitParse, FailedExecuteRunsTheEpilogueButLeavesTheTopSegmentOpen)
{
    Context_Toolkit writer_tk;
    Tsf_Writer w(writer_tk);
    TK_Open_Segment open;
    open.SetSegment("s");
    Failing_Record failing;
    w.header();
    w.record(open);
    // Follows an open segment that has no close in the stream, so the failure strikes while one
    // segment is on the stack.
    w.record(failing);
    w.opcode(0x00);
    std::vector<char> const &stream = w.finish();

    Context_Toolkit tk;
    // Takes the place of the standard handlers, so that opening and closing really change the
    // segment stack, from which the context calls get their keys.
    tk.SetOpcodeHandler('(', new Pushing_Open);
    tk.SetOpcodeHandler(')', new Popping_Close);
    tk.SetOpcodeHandler(0x03, new Failing_Record);
    std::string log = temp_path("epilogue.log");
    tk.SetLogging(true);
    tk.SetLogFile(log.c_str());
    ASSERT_EQ(tk.ParseBuffer(stream.data(), static_cast<int>(stream.size())), TK_Error);
    EXPECT_FALSE(tk.LogIsOpen()) << "the log opened by the call is closed";
    EXPECT_NE(read_text(log).find("TK_Error.  refused"), std::string::npos);
    EXPECT_EQ(tk.Unused(), 1) << "only the Termination byte is left";
    std::vector<std::string> expected = {"+100"}; // opened, never closed
    EXPECT_EQ(tk.calls, expected);
    // The hook for a finished stream stays silent, since the parse ended in an error.
    EXPECT_EQ(tk.completed, 0);
}

TEST(ToolkitParse, ContextFollowsTheSegmentStackAcrossBlocks)
{
    Test_Toolkit writer_tk;
    // Without compression, positions counted back from the end of the stream fall on known
    // records, which the split below needs.
    writer_tk.SetWriteFlags(TK_Disable_Compression);
    Tsf_Writer w(writer_tk);
    TK_Open_Segment open;
    open.SetSegment("s");
    TK_Close_Segment close;
    w.header();
    w.record(open);
    TK_Comment inside("inside");
    w.record(inside);
    w.record(close);
    w.opcode(0x00);
    std::vector<char> const &stream = w.finish();

    Context_Toolkit tk;
    tk.SetOpcodeHandler('(', new Pushing_Open);
    tk.SetOpcodeHandler(')', new Popping_Close);
    // The last four bytes are two of the comment, the close and the Termination.
    size_t split = stream.size() - 4; // inside the comment "inside"
    ASSERT_EQ(tk.ParseBuffer(stream.data(), static_cast<int>(split)), TK_Pending);
    ASSERT_EQ(tk.ParseBuffer(stream.data() + split, static_cast<int>(stream.size() - split)),
              TK_Complete);
    // The first call activates the open segment and deactivates it again before it returns as
    // pending. The second call activates it anew, because it is still on the stack, and the final
    // "-100" ends it.
    std::vector<std::string> expected = {"+100", "-100", "+100", "-100"};
    EXPECT_EQ(tk.calls, expected);
    EXPECT_EQ(tk.completed, 1);
}

TEST(ToolkitLifecycle, RestartKeepsHandlersAndFlags)
{
    Test_Toolkit tk;
    TK_Comment *mine = new TK_Comment;
    tk.SetOpcodeHandler(';', mine);
    // Flags, buffer limit, the logging switch and the handler are the caller's configuration and
    // survive. The other values set below belong to one stream and must go back to their defaults.
    tk.SetWriteFlags(0x0421);
    tk.SetReadFlags(0x04);
    tk.SetBufferLimit(100);
    tk.SetLogging(true);
    tk.SetLogFile("name.log");
    tk.SetTargetVersion(1100);
    tk.SetJpegQuality(20);
    tk.SetLastKey(4);
    tk.AddSegment(9);
    tk.SetFilename("x.tsf");
    tk.RecordPause(10);
    tk.AddIndexKeyPair(0, 4);
    // Left open on purpose: Restart has to clear the open-geometry state too, or the next
    // OpenGeometry would be refused.
    tk.OpenGeometry();
    tk.Restart();
    EXPECT_EQ(tk.GetOpcodeHandler(';'), mine);
    EXPECT_EQ(tk.GetWriteFlags(), 0x0421);
    EXPECT_EQ(tk.GetReadFlags(), 0x04);
    EXPECT_EQ(tk.GetBufferLimit(), 100);
    EXPECT_TRUE(tk.GetLogging());
    EXPECT_EQ(tk.GetLogFile(), nullptr) << "the log name is freed";
    EXPECT_EQ(tk.GetTargetVersion(), 1450);
    EXPECT_EQ(tk.GetJpegQuality(), 75);
    EXPECT_EQ(tk.GetLastKeyCount(), 0);
    EXPECT_EQ(tk.CurrentSegment(), -1);
    EXPECT_EQ(tk.GetFilename(), nullptr);
    EXPECT_EQ(tk.GetPauseCount(), 0);
    ID_Key key = 0;
    // The pair (0, 4) was added above, so not finding index 0 shows that the table was emptied.
    EXPECT_EQ(tk.IndexToKey(0, key), TK_NotFound);
    EXPECT_FALSE(tk.GeometryIsOpen());
}

TEST(ToolkitLifecycle, DestructionFlushesTheLog)
{
    std::string log = temp_path("unclosed.log");
    {
        BStreamFileToolkit tk;
        tk.SetLogging(true);
        // In mode "w" the file gets its new content on closing, so the text can be at its name
        // afterwards only if the destructor closes the log as well.
        ASSERT_EQ(tk.OpenLogFile(log.c_str(), "w"), TK_Normal);
        tk.Error("last words");
    }
    EXPECT_EQ(read_text(log), "\nTK_Error.  last words");
}

// Only CloseFile keeps what was written: a write that the toolkit's end, a
// Restart or the opening of another file cuts short (a writer that left by
// an exception or an early return) leaves the old file as it was and no
// new file beside it.
TEST(ToolkitLifecycle, AWriteNotClosedIsDiscarded)
{
    // The ways a write may end; Closed is the counter-case in which the new content must appear.
    enum End { Destroyed, Restarted, OtherWritten, OtherRead, Closed };
    struct Case {
        char const *what;
        End end;
    } const cases[] = {
        {"the toolkit destroyed", Destroyed},
        {"the toolkit restarted", Restarted},
        {"another file opened to write", OtherWritten},
        {"another file opened to read", OtherRead},
        {"the file closed", Closed},
    };
    // Longer than the new text and made of one letter, so a partly overwritten file would match
    // neither of the two expected contents.
    std::string const old(300, 'o');
    std::string const half = "; TSF V14.50 half a stream";
    int index = 0;
    for (Case const &c : cases) {
        // Each row gets a folder of its own, emptied first, so the listing at the end shows just
        // what this row left behind.
        std::filesystem::path const folder = temp_path("unclosed_" + std::to_string(index++));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::string const file = (folder / "doc.tsf").string();
        std::string const other = (folder / "other.tsf").string();
        ASSERT_TRUE(write_file(file, std::vector<char>(old.begin(), old.end())));
        ASSERT_TRUE(write_file(other, std::vector<char>(old.begin(), old.end())));
        {
            BStreamFileToolkit tk;
            ASSERT_EQ(tk.OpenFile(file.c_str(), true), TK_Normal) << c.what;
            // The cast is needed because WriteBuffer takes a pointer to non-const characters.
            ASSERT_EQ(tk.WriteBuffer(const_cast<char *>(half.data()), static_cast<int>(half.size())), TK_Normal);
            switch (c.end) {
            case Destroyed: break;
            case Restarted: tk.Restart(); break;
            case OtherWritten: ASSERT_EQ(tk.OpenFile(other.c_str(), true), TK_Normal); break;
            case OtherRead: ASSERT_EQ(tk.OpenFile(other.c_str(), false), TK_Normal); break;
            case Closed: ASSERT_EQ(tk.CloseFile(), TK_Normal); break;
            }
            // What follows the end cannot bring the write back.
            if (c.end != Destroyed && c.end != Closed) {
                // After Restart no file is open and closing is an error. After another OpenFile
                // the call closes that other file and succeeds; in neither case may doc.tsf
                // change.
                EXPECT_EQ(tk.CloseFile(), c.end == Restarted ? TK_Error : TK_Normal) << c.what;
            }
        }
        EXPECT_EQ(read_text(file), c.end == Closed ? half : old) << c.what;
        std::vector<std::string> names;
        for (auto const &entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted before the comparison. A
        // leftover temporary file would show up as a third name.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"doc.tsf", "other.tsf"})) << c.what;
    }
}

namespace {

// Owners of buffers, files and handlers: a copy would free them twice.
template <typename T>
void expect_not_copyable(char const *name)
{
    // Checked at run time and not with static_assert, so one run reports by name each type that
    // has become copyable.
    EXPECT_FALSE(std::is_copy_constructible_v<T>) << name;
    EXPECT_FALSE(std::is_copy_assignable_v<T>) << name;
}

} // namespace

// A type that gains an owned pointer or file belongs in this list. The bounding record is the
// exception and has to stay copyable and assignable.
TEST(ToolkitLifecycle, OwnersCannotBeCopiedButABoundingRecordCan)
{
    expect_not_copyable<BStreamFileToolkit>("toolkit");
    expect_not_copyable<Test_Toolkit>("derived toolkit");
    expect_not_copyable<Internal_Data_Accumulator>("accumulator");
    expect_not_copyable<Internal_Translator>("translator");
    expect_not_copyable<TK_Comment>("comment handler");
    expect_not_copyable<TK_Open_Segment>("segment handler");
    expect_not_copyable<TK_Referenced_Segment>("include handler");
    expect_not_copyable<TK_Header>("header handler");
    expect_not_copyable<TK_Dictionary>("dictionary handler");
    expect_not_copyable<TK_Instance>("instance handler");

    EXPECT_TRUE(std::is_copy_constructible_v<TK_Bounding>);
    EXPECT_TRUE(std::is_copy_assignable_v<TK_Bounding>);
}

TEST(ToolkitState, PausesLastKeysAndSegments)
{
    Test_Toolkit tk;
    // With an empty table this adds the first entry. Once there are entries, as with the 7 below,
    // it overwrites entry 0 and leaves the 9 after it alone.
    tk.SetFirstPause(5);
    EXPECT_EQ(tk.GetPauseCount(), 1);
    EXPECT_EQ(tk.GetFirstPause(), 5);
    tk.RecordPause(9);
    tk.SetFirstPause(7);
    EXPECT_EQ(tk.GetPauseCount(), 2);
    EXPECT_EQ(tk.GetPauseTable()[0], 7);
    EXPECT_EQ(tk.GetPauseTable()[1], 9);
    // Two entries and twenty more make 22, so index 21 holds the last value, 19.
    for (int i = 0; i < 20; ++i)
        tk.RecordPause(i);
    EXPECT_EQ(tk.GetPauseCount(), 22);
    EXPECT_EQ(tk.GetPauseTable()[21], 19);

    ID_Key key = 5;
    // GetLastKey answers only when exactly one key is stored. With none it fails and sets the key
    // to -1, and further down it fails again with 301 keys.
    EXPECT_EQ(tk.GetLastKey(key), TK_Error);
    EXPECT_EQ(key, -1);
    EXPECT_EQ(tk.last_key(), -1);
    tk.SetLastKey(3);
    EXPECT_EQ(tk.GetLastKey(key), TK_Normal);
    EXPECT_EQ(key, 3);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(tk.AppendLastKey(1000 + i), TK_Normal);
    EXPECT_EQ(tk.GetLastKeyCount(), 301);
    // Index 0 still holds the 3, so the 300 appended keys take 1 to 300 and the last is 1000 +
    // 299.
    EXPECT_EQ(tk.GetLastKeys()[300], 1299);
    EXPECT_EQ(tk.GetLastKey(key), TK_Error);
    EXPECT_EQ(tk.last_key(), -1);
    tk.ClearLastKey();
    EXPECT_EQ(tk.GetLastKeyCount(), 0);

    // Popping an empty stack answers -1, the same as CurrentSegment does when no segment is open.
    EXPECT_EQ(tk.RemoveSegment(), -1);
    tk.AddSegment(1);
    tk.AddSegment(2);
    EXPECT_EQ(tk.CurrentSegment(), 2);
    EXPECT_EQ(tk.RemoveSegment(), 2);
    EXPECT_EQ(tk.RemoveSegment(), 1);
    EXPECT_EQ(tk.CurrentSegment(), -1);

    float c[3] = {1, 2, 3};
    tk.SetWorldBoundingBySphere(c, 2);
    ASSERT_NE(tk.GetWorldBounding(), nullptr);
    // Center minus radius, then center plus radius: (1, 2, 3) with radius 2 gives (-1, 0, 1) and
    // (3, 4, 5).
    float const expected[6] = {-1, 0, 1, 3, 4, 5};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(tk.GetWorldBounding()[i], expected[i]);

    // The spans are 10, 20 and -40. The largest by size, 40, divided by the 1000 steps gives 0.04,
    // so the sign of a span does not matter.
    float box[6] = {0, 0, 0, 10, 20, -40};
    tk.ReportQuantizationError(1000, box);
    EXPECT_FLOAT_EQ(tk.GetQuantizationError(), 0.04f);
    // A smaller error does not lower the stored one: the toolkit keeps the largest reported until
    // it is reset.
    tk.ReportQuantizationError(0.01f);
    EXPECT_FLOAT_EQ(tk.GetQuantizationError(), 0.04f);
    tk.ResetQuantizationError();
    EXPECT_EQ(tk.GetQuantizationError(), 0.0f);

    // Open and close must pair up: closing with nothing open fails, and so does opening a second
    // time.
    EXPECT_EQ(tk.CloseGeometry(), TK_Error);
    EXPECT_EQ(tk.OpenGeometry(), TK_Normal);
    EXPECT_EQ(tk.OpenGeometry(), TK_Error);
    EXPECT_TRUE(tk.GeometryIsOpen());
}

TEST(ToolkitFiles, ErrorsWithoutAFile)
{
    BStreamFileToolkit tk;
    std::string log = temp_path("files.log");
    tk.SetLogging(true);
    // The log is opened first because it collects the messages of the failing calls, which are
    // checked together at the end.
    ASSERT_EQ(tk.OpenLogFile(log.c_str(), "w"), TK_Normal);
    char buffer[4];
    // Starts at 7 so that the 0 afterwards shows that a failed read still sets the amount.
    int amount = 7;
    uint32_t size = 0;
    EXPECT_EQ(tk.CloseFile(), TK_Error);
    EXPECT_EQ(tk.ReadBuffer(buffer, 4, amount), TK_Error);
    EXPECT_EQ(amount, 0);
    EXPECT_EQ(tk.WriteBuffer(buffer, 4), TK_Error);
    EXPECT_EQ(tk.PositionFile(0), TK_Error);
    EXPECT_EQ(tk.GetFileSize(size), TK_Error);
    EXPECT_EQ(tk.OpenFile(temp_path("missing/none.tsf").c_str()), TK_Error);
    tk.CloseLogFile();
    // With logging on but no log open an entry is reported as an error and not silently dropped.
    EXPECT_EQ(tk.LogEntry("x"), TK_Error) << "logging on, no log open";
    std::string text = read_text(log);
    for (char const *m : {"no file open to close", "no file open for read", "no file open for write",
                          "no file open to position", "no file open to query", "file open failure"})
        EXPECT_NE(text.find(std::string("TK_Error.  ") + m), std::string::npos) << m;
}

TEST(ToolkitFiles, ReadWritePositionAndSize)
{
    std::string path = temp_path("rw.bin");
    BStreamFileToolkit tk;
    ASSERT_EQ(tk.OpenFile(path.c_str(), true), TK_Normal);
    EXPECT_STREQ(tk.GetFilename(), path.c_str());
    char data[] = "0123456789";
    ASSERT_EQ(tk.WriteBuffer(data, 10), TK_Normal);
    ASSERT_EQ(tk.CloseFile(), TK_Normal);
    // Copies the path one char to one unit, which is right as long as the path is plain ASCII.
    std::u16string wide(path.begin(), path.end());
    ASSERT_EQ(tk.OpenFile(wide.c_str(), false), TK_Normal);
    EXPECT_EQ(tk.GetFilename(), nullptr) << "the wide name replaces the narrow one";
    uint32_t size = 0;
    ASSERT_EQ(tk.GetFileSize(size), TK_Normal);
    EXPECT_EQ(size, 10u);
    // A negative position counts from the end: -3 in a file of 10 bytes is offset 7.
    ASSERT_EQ(tk.PositionFile(-3), TK_Normal);
    char buffer[8] = {};
    int amount = 0;
    // Asks for 8 bytes where 3 are left. A short read succeeds and reports 3 in amount; the next
    // read, which gets nothing, is the one that fails.
    ASSERT_EQ(tk.ReadBuffer(buffer, 8, amount), TK_Normal);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(amount)), "789");
    EXPECT_EQ(tk.ReadBuffer(buffer, 8, amount), TK_Error) << "read past end of file";
    // A position of zero or more counts from the start, and it works again after the failed read
    // at the end of the file.
    ASSERT_EQ(tk.PositionFile(2), TK_Normal);
    ASSERT_EQ(tk.ReadBuffer(buffer, 2, amount), TK_Normal);
    EXPECT_EQ(std::string(buffer, 2), "23");
}

TEST(ToolkitLog, WideEntriesAndSeparators)
{
    BStreamFileToolkit tk;
    std::string log = temp_path("wide.log");
    tk.SetLogging(true);
    ASSERT_EQ(tk.OpenLogFile(log.c_str(), "w"), TK_Normal);
    // A wide entry is logged twice: first as bytes, with a dot for a unit that does not fit in
    // one, then as four-digit hex codes between slashes. Line breaks are kept in both.
    tk.LogEntry(u"a\u00e9\u4e2d\nb");
    tk.LogEntry("\n");
    // Separator lengths are held between 30 and 80: 5 becomes 30 and 200 becomes 80, each line
    // ending in a line break.
    tk.log_separator(5, '-');
    tk.log_separator(200, '=');
    tk.CloseLogFile();
    std::string expected = std::string("a\xe9.\nb\n") + "/0061/00e9/4e2d/\n/0062/" + "\n" +
                           std::string(30, '-') + "\n" + std::string(80, '=') + "\n";
    EXPECT_EQ(read_text(log), expected);
}

// A log opened "w..." replaces the file at its name only when it is closed
// (a reader sees the old log whole until then); "a..." adds to its end; no
// other mode opens anything, and the file stays as it was.
TEST(ToolkitLog, ModesReplaceAppendOrRefuse)
{
    struct Case {
        char const *mode;
        TK_Status opened;
        // What a reader finds at the name while the log is still open. The append rows expect the
        // new entry there at once, so it may not wait in a buffer until the close.
        char const *while_open;
        char const *after_close;
    } const cases[] = {
        {"w", TK_Normal, "old\n", "new"},
        {"wb", TK_Normal, "old\n", "new"},
        {"w+", TK_Normal, "old\n", "new"},
        {"a", TK_Normal, "old\nnew", "old\nnew"},
        {"a+", TK_Normal, "old\nnew", "old\nnew"},
        {"r", TK_Error, "old\n", "old\n"},
        {"r+", TK_Error, "old\n", "old\n"},
        {"x", TK_Error, "old\n", "old\n"},
        {"", TK_Error, "old\n", "old\n"},
    };
    std::string const log = temp_path("modes.log");
    for (auto const &c : cases) {
        // Puts the old content back for each row. The temporary stream closes at the end of the
        // statement, so the text is on disk before the toolkit opens the file.
        std::ofstream(log, std::ios::binary | std::ios::trunc) << "old\n";
        BStreamFileToolkit tk;
        tk.SetLogging(true);
        ASSERT_EQ(tk.OpenLogFile(log.c_str(), c.mode), c.opened) << c.mode;
        EXPECT_EQ(tk.LogIsOpen(), c.opened == TK_Normal) << c.mode;
        if (c.opened == TK_Normal)
            EXPECT_EQ(tk.LogEntry("new"), TK_Normal) << c.mode;
        EXPECT_EQ(read_text(log), c.while_open) << c.mode;
        // Also succeeds in the refused rows, where no log is open, so closing the log is not an
        // error then, unlike CloseFile without a file.
        EXPECT_EQ(tk.CloseLogFile(), TK_Normal) << c.mode;
        EXPECT_EQ(read_text(log), c.after_close) << c.mode;
    }
}

// A "w" log whose close fails leaves the old file as it was, nothing beside
// it, and says so: CloseLogFile answers TK_Error, and so does a ParseBuffer
// that opened the log itself and could not keep it.
TEST(ToolkitLog, ALogThatCannotBeKeptLeavesTheOldFileAndFails)
{
    struct Failing_Rename {
        // Copied before the constructor body changes the table. The destructor puts it back, so
        // that later code, the last part of this test included, renames normally again.
        platform::files::Steps const saved = platform::files::steps();
        Failing_Rename()
        {
            platform::files::steps().rename = [](int, char const *, char const *, unsigned) {
                // Fails the way a system call does, with errno set and -1 returned.
                errno = EIO;
                return -1;
            };
        }
        ~Failing_Rename() { platform::files::steps() = saved; }
    };
    std::string const log = temp_path("kept.log");
    // Counts files beside the log whose names start with ".kept.log.", the form a half-finished
    // log has in that folder. Zero means the failed close cleaned up after itself.
    auto leftovers = [&] {
        int count = 0;
        for (auto const &entry : std::filesystem::directory_iterator(std::filesystem::path(log).parent_path()))
            count += entry.path().filename().string().rfind(".kept.log.", 0) == 0 ? 1 : 0;
        return count;
    };
    std::ofstream(log, std::ios::binary | std::ios::trunc) << "old\n";
    {
        // Declared before the toolkit and so destroyed after it: the rename still fails while the
        // toolkit is being torn down.
        Failing_Rename failing;
        BStreamFileToolkit tk;
        tk.SetLogging(true);
        ASSERT_EQ(tk.OpenLogFile(log.c_str(), "w"), TK_Normal);
        EXPECT_EQ(tk.LogEntry("new"), TK_Normal);
        EXPECT_EQ(tk.CloseLogFile(), TK_Error);
        // A failed close still closes: the toolkit drops the log and does not keep it open for
        // another attempt.
        EXPECT_FALSE(tk.LogIsOpen());
        EXPECT_EQ(read_text(log), "old\n");
        EXPECT_EQ(leftovers(), 0);

        // Gives just the name, so ParseBuffer opens and closes the log itself. Empty input alone
        // would answer TK_Pending, so the error can come only from the log.
        tk.SetLogFile(log.c_str());
        EXPECT_EQ(tk.ParseBuffer("", 0), TK_Error) << "the parse's own log was lost";
        EXPECT_FALSE(tk.LogIsOpen());
        EXPECT_EQ(read_text(log), "old\n");
        EXPECT_EQ(leftovers(), 0);

        // A log that was to be the name's first file leaves none.
        std::filesystem::remove(log);
        ASSERT_EQ(tk.OpenLogFile(log.c_str(), "w"), TK_Normal);
        EXPECT_EQ(tk.CloseLogFile(), TK_Error);
        // symlink_status looks at the name itself, so even a dangling link left there would count
        // as existing.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(log)));
        EXPECT_EQ(leftovers(), 0);
        // Restores the old log for the last part, which runs with the real rename once this scope
        // has ended.
        std::ofstream(log, std::ios::binary | std::ios::trunc) << "old\n";
    }
    BStreamFileToolkit tk;
    tk.SetLogging(true);
    tk.SetLogFile(log.c_str());
    EXPECT_EQ(tk.ParseBuffer("", 0), TK_Pending) << "a log that is kept fails nothing";
}

// A log and a stream file that are both new names in one folder are
// written at once, as a logged save of a new stream writes them: neither
// keeps the other from being opened.
TEST(ToolkitLog, ALogAndAStreamFileBesideItAreWrittenAtOnce)
{
    std::string const log = temp_path("beside.log");
    std::string const stream = temp_path("beside.tsf");
    // Both names must be new at the start, since the test is about creating two files in one
    // folder at the same time.
    std::filesystem::remove(log);
    std::filesystem::remove(stream);
    BStreamFileToolkit tk;
    tk.SetLogging(true);
    ASSERT_EQ(tk.OpenLogFile(log.c_str(), "w"), TK_Normal);
    ASSERT_EQ(tk.OpenFile(stream.c_str(), true), TK_Normal);
    char data[] = "stream";
    EXPECT_EQ(tk.WriteBuffer(data, 6), TK_Normal);
    EXPECT_EQ(tk.LogEntry("logged"), TK_Normal);
    // The stream is closed while the log is still open, so each file has to reach its name without
    // disturbing the other, unfinished one.
    EXPECT_EQ(tk.CloseFile(), TK_Normal);
    EXPECT_EQ(tk.CloseLogFile(), TK_Normal);
    EXPECT_EQ(read_text(stream), "stream");
    EXPECT_EQ(read_text(log), "logged");
}
