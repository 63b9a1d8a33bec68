// The opcode handler protocol: typed little-endian fields, resumable
// stages, opcode writing and logging, defaults of the virtual operations,
// Clone and the debug text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/graphics/stream/tsf_test_writer.h"

namespace {

// A record with one field of every width, on an otherwise unused opcode.
class Field_Record : public BBaseOpcodeHandler {
public:
    // The tests register this record under 0x02, and kFieldBytes starts with the same byte, so the
    // three must change together.
    Field_Record() : BBaseOpcodeHandler(0x02) {}

    int i = 0;
    unsigned int u = 0;
    short s = 0;
    unsigned short us = 0;
    float f = 0;
    int ia[3] = {};
    float fa[2] = {};
    short sa[2] = {};
    char text[5] = {};
    int reads = 0; // calls of Read, to see resumption

    // m_stage numbers the next item to write, with the opcode as stage 0. A put that does not
    // return TK_Normal leaves the stage alone, so the next call enters the switch at the same
    // field; a put that succeeds falls through to the next one. The field order here must match
    // Read and kFieldBytes.
    TK_Status Write(BStreamFileToolkit &tk) override
    {
        TK_Status st = TK_Normal;
        switch (m_stage) {
        case 0: if ((st = PutOpcode(tk, 1)) != TK_Normal) return st; ++m_stage; [[fallthrough]];
        case 1: if ((st = PutData(tk, i)) != TK_Normal) return st; ++m_stage; [[fallthrough]];
        case 2: if ((st = PutData(tk, u)) != TK_Normal) return st; ++m_stage; [[fallthrough]];
        case 3: if ((st = PutData(tk, s)) != TK_Normal) return st; ++m_stage; [[fallthrough]];
        case 4: if ((st = PutData(tk, us)) != TK_Normal) return st; ++m_stage; [[fallthrough]];
        case 5: if ((st = PutData(tk, f)) != TK_Normal) return st; ++m_stage; [[fallthrough]];
        case 6: if ((st = PutData(tk, ia, 3)) != TK_Normal) return st; ++m_stage; [[fallthrough]];
        case 7: if ((st = PutData(tk, fa, 2)) != TK_Normal) return st; ++m_stage; [[fallthrough]];
        case 8: if ((st = PutData(tk, sa, 2)) != TK_Normal) return st; ++m_stage; [[fallthrough]];
        // The stage becomes -1 once the last field is out, so another call without a Reset in
        // between lands in default and is an error instead of a second copy of the record.
        case 9: if ((st = PutData(tk, text, 5)) != TK_Normal) return st; m_stage = -1; break;
        default: return tk.Error();
        }
        return st;
    }

    // The stages run one lower than in Write because the opcode byte has been consumed before Read
    // is called: stage 0 is i here, but the opcode there. A field cut by the end of the block
    // returns before ++m_stage, so the next block resumes at that field and leaves the earlier
    // ones untouched.
    TK_Status Read(BStreamFileToolkit &tk) override
    {
        ++reads;
        TK_Status st = TK_Normal;
        switch (m_stage) {
        case 0: if ((st = GetData(tk, i)) != TK_Normal) return st; ++m_stage; [[fallthrough]];
        case 1: if ((st = GetData(tk, u)) != TK_Normal) return st; ++m_stage; [[fallthrough]];
        case 2: if ((st = GetData(tk, s)) != TK_Normal) return st; ++m_stage; [[fallthrough]];
        case 3: if ((st = GetData(tk, us)) != TK_Normal) return st; ++m_stage; [[fallthrough]];
        case 4: if ((st = GetData(tk, f)) != TK_Normal) return st; ++m_stage; [[fallthrough]];
        case 5: if ((st = GetData(tk, ia, 3)) != TK_Normal) return st; ++m_stage; [[fallthrough]];
        case 6: if ((st = GetData(tk, fa, 2)) != TK_Normal) return st; ++m_stage; [[fallthrough]];
        case 7: if ((st = GetData(tk, sa, 2)) != TK_Normal) return st; ++m_stage; [[fallthrough]];
        case 8: if ((st = GetData(tk, text, 5)) != TK_Normal) return st; m_stage = -1; break;
        default: return tk.Error();
        }
        return st;
    }

    // Overrides the base version, which reports an error under the strict flag, so a parsed record
    // simply counts as handled.
    TK_Status Execute(BStreamFileToolkit &) override { return TK_Normal; }
    // Leaves the data fields as they are. The tests look at them after the toolkit has executed
    // and reset the record, so clearing them here would break expect_filled.
    void Reset() override { BBaseOpcodeHandler::Reset(); }
    int stage() const { return m_stage; }
};

// Exposes the protected helpers of the handler base.
class Probe : public BBaseOpcodeHandler {
public:
    explicit Probe(int op = 0x05) : BBaseOpcodeHandler(op) {}
    TK_Status Read(BStreamFileToolkit &) override { return TK_Normal; }
    // Passes 0 where Field_Record passes 1, so the write is not counted as an object; the log test
    // checks this through ObjectsSoFar.
    TK_Status Write(BStreamFileToolkit &tk) override { return PutOpcode(tk, 0); }
    using BBaseOpcodeHandler::bytes_to_floats;
    using BBaseOpcodeHandler::flip;
    using BBaseOpcodeHandler::floats_to_bytes;
    using BBaseOpcodeHandler::PutAsciiOpcode;
    using BBaseOpcodeHandler::RemoveAngularBrackets;
    using BBaseOpcodeHandler::RemoveQuotes;
    using BBaseOpcodeHandler::validate_count;
    // The allocated size is exposed next to the text length so that a test can tell a reused
    // buffer from a new one.
    int debug_capacity() const { return m_debug_allocated; }
    int debug_length() const { return m_debug_length; }
};

// The 46 bytes that Write must produce for the values set by fill, lowest byte first in every
// number. Several values have the top bit set or are negative, so a wrong sign extension or byte
// order shows up. A change here needs the same change in fill and expect_filled.
std::vector<unsigned char> const kFieldBytes = {
    0x02,                                           // opcode
    0x01, 0x02, 0x03, 0x84,                         // i = 0x84030201
    0xFE, 0xFF, 0xFF, 0xFF,                         // u = 0xFFFFFFFE
    0x34, 0x92,                                     // s = (short)0x9234
    0xCD, 0xAB,                                     // us = 0xABCD
    0x00, 0x00, 0xC0, 0x3F,                         // f = 1.5
    0x01, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x80, // ia = 1, -1, INT_MIN
    0x00, 0x00, 0x80, 0xBF, 0x00, 0x00, 0x20, 0x41, // fa = -1, 10
    0x02, 0x01, 0xFE, 0xFF,                         // sa = 0x0102, -2
    'h', 'e', 'l', 'l', 'o'};

void fill(Field_Record &r)
{
    r.i = static_cast<int>(0x84030201u);
    r.u = 0xFFFFFFFEu;
    r.s = static_cast<short>(0x9234);
    r.us = 0xABCD;
    r.f = 1.5f;
    r.ia[0] = 1;
    r.ia[1] = -1;
    r.ia[2] = static_cast<int>(0x80000000u);
    r.fa[0] = -1.0f;
    r.fa[1] = 10.0f;
    r.sa[0] = 0x0102;
    r.sa[1] = -2;
    // Copies exactly five characters: text has no room for a terminator, which is why
    // expect_filled builds a string of explicit length 5.
    std::memcpy(r.text, "hello", 5);
}

void expect_filled(Field_Record const &r)
{
    EXPECT_EQ(r.i, static_cast<int>(0x84030201u));
    EXPECT_EQ(r.u, 0xFFFFFFFEu);
    EXPECT_EQ(r.s, static_cast<short>(0x9234));
    EXPECT_EQ(r.us, 0xABCD);
    EXPECT_EQ(r.f, 1.5f);
    EXPECT_EQ(r.ia[0], 1);
    EXPECT_EQ(r.ia[1], -1);
    EXPECT_EQ(r.ia[2], static_cast<int>(0x80000000u));
    EXPECT_EQ(r.fa[0], -1.0f);
    EXPECT_EQ(r.fa[1], 10.0f);
    EXPECT_EQ(r.sa[0], 0x0102);
    EXPECT_EQ(r.sa[1], -2);
    EXPECT_EQ(std::string(r.text, 5), "hello");
}

} // namespace

TEST(HandlerFields, WriteLittleEndianWhateverTheBlockSize)
{
    // Block size 1 cuts every multi-byte field, 3 and 5 cut at shifting offsets, and 64 holds the
    // whole 46-byte record in one piece. The output must be identical in all cases.
    for (int block : {1, 2, 3, 5, 64}) {
        Test_Toolkit tk;
        Tsf_Writer w(tk, block);
        Field_Record r;
        fill(r);
        ASSERT_EQ(w.record(r), TK_Normal) << "block " << block;
        std::vector<char> const &out = w.finish();
        std::vector<unsigned char> got(out.begin(), out.end());
        ASSERT_EQ(got.size(), kFieldBytes.size()) << "block " << block;
        for (size_t k = 0; k < got.size(); ++k)
            EXPECT_EQ(got[k], kFieldBytes[k]) << "block " << block << " byte " << k;
        // However many blocks the record was spread over, it counts as one object, because the
        // opcode stage is passed once.
        EXPECT_EQ(tk.ObjectsSoFar(), 1u);
        EXPECT_EQ(tk.GetOpcodeSequence(), 1u);
    }
}

TEST(HandlerFields, ReadResumesAtTheCutField)
{
    // Cut the record at every byte: the first call is pending, the second
    // finishes the record, and the fields come out whole.
    for (size_t cut = 1; cut < kFieldBytes.size(); ++cut) {
        Test_Toolkit tk;
        Field_Record *r = new Field_Record;
        // The toolkit is given the record itself, and r is kept to inspect the same object after
        // parsing.
        tk.SetOpcodeHandler(0x02, r);
        char const *bytes = reinterpret_cast<char const *>(kFieldBytes.data());
        ASSERT_EQ(tk.ParseBuffer(bytes, static_cast<int>(cut)), TK_Pending) << cut;
        // The toolkit takes in the whole first piece even when it ends inside a field. With cut =
        // 3 it holds the opcode and two bytes of i, and the second call passes just the bytes from
        // offset 3 on.
        EXPECT_EQ(tk.Unused(), 0);
        // A complete record still gives TK_Pending, since the stream itself has not ended and more
        // records could follow.
        ASSERT_EQ(tk.ParseBuffer(bytes + cut, static_cast<int>(kFieldBytes.size() - cut)),
                  TK_Pending)
            << cut;
        expect_filled(*r); // Execute ran; the fields stay until the next record
        EXPECT_EQ(r->stage(), 0) << "reset after Execute";
    }
}

TEST(HandlerFields, FourByteFieldCutAfterTwoBytesKeepsItsStage)
{
    Test_Toolkit tk;
    Field_Record *r = new Field_Record;
    tk.SetOpcodeHandler(0x02, r);
    // The opcode, the four bytes of i, then the first two of the four bytes of u.
    char const first[] = {0x02, 0x01, 0x02, 0x03, static_cast<char>(0x84), 0x10, 0x20};
    ASSERT_EQ(tk.ParseBuffer(first, sizeof first), TK_Pending);
    EXPECT_EQ(r->stage(), 1) << "i was read, u is cut";
    EXPECT_EQ(r->i, static_cast<int>(0x84030201u));
    char const second[] = {0x30, 0x40};
    ASSERT_EQ(tk.ParseBuffer(second, sizeof second), TK_Pending);
    // The two new bytes join the two kept ones, 10 20 and 30 40, to give 0x40302010. The stage
    // then stops at 2 because no byte of s has arrived.
    EXPECT_EQ(r->stage(), 2);
    EXPECT_EQ(r->u, 0x40302010u);
}

TEST(HandlerDefaults, ExecuteIsQuietUnlessStrict)
{
    Test_Toolkit tk;
    Probe p(0x41);
    // Sets a last key first, so that the count of 0 below shows that Execute cleared it.
    tk.SetLastKey(7);
    EXPECT_EQ(p.Execute(tk), TK_Normal);
    EXPECT_EQ(tk.GetLastKeyCount(), 0) << "Execute clears the last keys";

    std::string log = temp_path("strict.log");
    tk.SetLogging(true);
    ASSERT_EQ(tk.OpenLogFile(log.c_str(), "w"), TK_Normal);
    // From here on the same default operations that were quiet above must fail and name the opcode
    // in the log.
    tk.SetReadFlags(TK_Flag_Strict);
    EXPECT_EQ(p.Execute(tk), TK_Error);
    EXPECT_EQ(p.Interpret(tk, 3, 0), TK_Error);
    EXPECT_EQ(p.Interpret(tk, 3, "x"), TK_Error);
    // The log is closed before it is read back, so that buffered text has reached the file.
    tk.CloseLogFile();
    std::string text = read_text(log);
    EXPECT_NE(text.find("\nTK_Error.  Execute function not "
                        "implemented for opcode 0x41 (A)    NURBS_Surface       "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Interpret function not "
                        "implemented for opcode 0x41"),
              std::string::npos);
    EXPECT_NE(text.find("Interpret(string) function not "
                        "implemented for opcode 0x41"),
              std::string::npos);
}

TEST(HandlerDefaults, MatchInstanceAndBaseCloneRefuse)
{
    Test_Toolkit tk;
    Probe p;
    EXPECT_FALSE(p.Match_Instance(tk, nullptr));
    // Starts from a non-null pointer that is never dereferenced, so the null check below proves
    // that the failing Clone wrote to its output.
    BBaseOpcodeHandler *made = reinterpret_cast<BBaseOpcodeHandler *>(&tk);
    EXPECT_EQ(p.Clone(tk, &made), TK_Error);
    EXPECT_EQ(made, nullptr);
}

TEST(HandlerClone, MakesAFreshRecordWithTheRightOpcode)
{
    Test_Toolkit tk;
    // source points at the local records below, so the table owns nothing; the clones are what the
    // loop deletes.
    struct Case {
        BBaseOpcodeHandler *source;
        unsigned char opcode;
    };
    float lo[3] = {1, 2, 3}, hi[3] = {4, 5, 6};
    TK_Renumber renumber('k', 99);
    TK_Referenced_Segment style('{');
    style.SetSegment("path");
    TK_Bounding box('B', lo, hi);
    TK_Open_Segment open;
    open.SetSegment("name");
    TK_Close_Segment close;
    TK_Reopen_Segment reopen;
    TK_Delete_Object del;
    TK_Streaming streaming;
    // Element k holds the value k, so element 5 is 5 in the source. The 0 found there in the clone
    // shows that the matrix was not carried over.
    float m[16];
    for (int k = 0; k < 16; ++k)
        m[k] = static_cast<float>(k);
    TK_Instance instance(1, 2, 3, 4, 5, m);
    Case const cases[] = {{&renumber, 'k'}, {&style, '{'},   {&box, 'B'},
                          {&open, '('},     {&close, ')'},   {&reopen, 's'},
                          {&del, 0x7F},     {&streaming, ','}, {&instance, '&'}};
    for (auto const &c : cases) {
        BBaseOpcodeHandler *made = nullptr;
        ASSERT_EQ(c.source->Clone(tk, &made), TK_Normal) << int(c.opcode);
        ASSERT_NE(made, nullptr);
        // Some of these types take their opcode as a constructor argument, so Clone has to pass it
        // on for the new record to match.
        EXPECT_EQ(made->Opcode(), c.opcode);
        EXPECT_NE(made, c.source);
        delete made;
    }
    BBaseOpcodeHandler *made = nullptr;
    ASSERT_EQ(renumber.Clone(tk, &made), TK_Normal);
    EXPECT_EQ(static_cast<TK_Renumber *>(made)->GetKey(), 0) << "a fresh record, not a copy";
    delete made;
    ASSERT_EQ(instance.Clone(tk, &made), TK_Normal);
    // The downcast relies on Clone making the same type as its source.
    TK_Instance *copy = static_cast<TK_Instance *>(made);
    EXPECT_EQ(copy->GetFromIndex(), 0);
    EXPECT_EQ(copy->GetMatrix()[5], 0.0f);
    delete made;
    ASSERT_EQ(style.Clone(tk, &made), TK_Normal);
    EXPECT_STREQ(static_cast<TK_Referenced_Segment *>(made)->GetSegment(), "");
    delete made;
}

TEST(HandlerBounding, CopyKeepsValuesAndType)
{
    float c[3] = {1, 2, 3};
    // The opcode 'b' is shared by both shapes; the constructor arguments decide the type. A centre
    // and a radius make a sphere, with the radius at index 3 after the centre, while two corners
    // make a cuboid with six values.
    TK_Bounding sphere('b', c, 4.0f);
    TK_Bounding copy(sphere);
    EXPECT_EQ(copy.Opcode(), 'b');
    EXPECT_EQ(copy.GetType(), TK_Bounding::Type_Sphere);
    EXPECT_EQ(copy.GetValues()[3], 4.0f);
    float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    TK_Bounding cuboid('b', lo, hi);
    // Assigns a cuboid over a sphere, so the type must change along with the values; index 5 is
    // the z of the upper corner.
    copy = cuboid;
    EXPECT_EQ(copy.GetType(), TK_Bounding::Type_Cuboid);
    EXPECT_EQ(copy.GetValues()[5], 1.0f);
}

TEST(HandlerDebug, SetDebugSizesAndKeepsItsBuffer)
{
    Probe p;
    p.SetDebug(5);
    // The buffer is allocated 16 bytes larger than the requested length: 5 + 16 = 21 here, and 40
    // + 16 = 56 for the long text below.
    EXPECT_EQ(p.debug_capacity(), 21);
    EXPECT_EQ(p.debug_length(), 5);
    EXPECT_STREQ(p.GetDebugString(), "");
    // Asking for a length of 5 also puts a terminator at index 5, just past the reserved
    // characters.
    EXPECT_EQ(p.GetDebugString()[5], '\0');
    p.SetDebug("tag [1]");
    EXPECT_STREQ(p.GetDebugString(), "tag [1]");
    EXPECT_EQ(p.debug_capacity(), 21) << "a shorter text keeps the buffer";
    // 40 characters do not fit in 21 bytes, so the buffer has to grow.
    p.SetDebug(std::string(40, 'x').c_str());
    EXPECT_EQ(p.debug_capacity(), 56);
    p.Reset();
    EXPECT_STREQ(p.GetDebugString(), "");
    EXPECT_EQ(p.debug_capacity(), 56) << "Reset keeps the buffer";
}

TEST(HandlerLog, OpcodeLinesAndDebugText)
{
    Test_Toolkit tk;
    std::string log = temp_path("opcodes.log");
    tk.SetLogging(true);
    ASSERT_EQ(tk.OpenLogFile(log.c_str(), "w"), TK_Normal);
    char block[64];
    // Probe writes straight into this block without Tsf_Writer, so it must be in place before the
    // first Write.
    tk.PrepareBuffer(block, sizeof block);
    // One opcode from each range: the log adds the character in brackets for the printable 0x41,
    // but not for 0x05 or 0x89.
    Probe control(0x05), letter(0x41), high(0x89);
    ASSERT_EQ(control.Write(tk), TK_Normal);
    // Called before letter is written, so the text lands at the end of the line that control's
    // opcode opened.
    letter.LogDebug(tk, "[7]");
    ASSERT_EQ(letter.Write(tk), TK_Normal);
    // With the options cleared, the line for high loses its sequence number, while the two earlier
    // lines keep 1 and 2.
    tk.SetLoggingOptions(0);
    ASSERT_EQ(high.Write(tk), TK_Normal);
    tk.CloseLogFile();
    EXPECT_EQ(read_text(log),
              "     1: 0x05        -- 0x05 --          "
              "[7]\n"
              "     2: 0x41 (A)    NURBS_Surface       "
              "\n0x89        -- 0x89 --          ");
    EXPECT_EQ(tk.ObjectsSoFar(), 0u) << "structural writes do not count";
    // One opcode byte for each of the three writes; the debug text goes to the log and not into
    // the stream.
    EXPECT_EQ(tk.CurrentBufferLength(), 3);
}

TEST(HandlerHelpers, ColourComponentsAndSwaps)
{
    float in[] = {0.0f, 1.0f, 0.5f, 1.5f, -0.2f};
    unsigned char out[5];
    Probe::floats_to_bytes(in, out, 5);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 255);
    // 0.5 * 255 is 127.5, and the fraction is dropped rather than rounded up.
    EXPECT_EQ(out[2], 127);
    EXPECT_EQ(out[3], 255) << "saturates";
    EXPECT_EQ(out[4], 0);
    unsigned char bytes[] = {0, 255, 51};
    float back[3];
    Probe::bytes_to_floats(bytes, back, 3);
    EXPECT_EQ(back[0], 0.0f);
    EXPECT_FLOAT_EQ(back[1], 1.0f);
    // 51 / 255 = 0.2, so bytes scale back by 255 and not by 256.
    EXPECT_FLOAT_EQ(back[2], 0.2f);
    // The cast picks the two-byte overload; a plain 0x1234 is an int and would be swapped as four
    // bytes.
    EXPECT_EQ(Probe::flip(static_cast<short>(0x1234)), static_cast<short>(0x3412));
    EXPECT_EQ(Probe::flip(0x12345678), 0x78563412);
    EXPECT_TRUE(Probe::validate_count(0));
    // The limit of 1 << 24 (16777216) is itself accepted; one more is refused, as is any negative
    // count tried here.
    EXPECT_TRUE(Probe::validate_count(1 << 24));
    EXPECT_FALSE(Probe::validate_count(-1));
    EXPECT_FALSE(Probe::validate_count((1 << 24) + 1));
}

TEST(HandlerHelpers, TextTrimming)
{
    struct Case {
        char const *in;
        char const *quotes;
        char const *brackets;
    } const cases[] = {
        {"\"abc\" rest", "abc", "\"abc\""},
        {"<name/x>", "<name/x>", "name"},
        {"<a b>", "<a b>", "a"},
        {"plain", "plain", "plain"},
        {"", "", ""},
    };
    // Both functions edit the text in place, so each gets its own writable copy. Quotes drop what
    // follows the closing quote, brackets keep the name up to the first slash or space, and text
    // without a leading mark comes back unchanged, still with a true result.
    for (auto const &c : cases) {
        char a[32], b[32];
        std::strcpy(a, c.in);
        std::strcpy(b, c.in);
        EXPECT_TRUE(Probe::RemoveQuotes(a));
        EXPECT_TRUE(Probe::RemoveAngularBrackets(b));
        EXPECT_STREQ(a, c.quotes) << c.in;
        EXPECT_STREQ(b, c.brackets) << c.in;
    }
}

TEST(HandlerHelpers, TextFormOfTheFormatIsRefused)
{
    Test_Toolkit tk;
    Probe p;
    EXPECT_EQ(p.PutAsciiOpcode(tk), TK_Error);
    // A refused request must also leave the mode as it was, which the next check confirms.
    EXPECT_EQ(tk.SetAsciiMode(true), TK_Error);
    EXPECT_FALSE(tk.GetAsciiMode());
    EXPECT_FALSE(tk.SupportsAsciiMode());
}
