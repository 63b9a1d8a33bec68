// User data, XML, URL and external reference records: their bytes, their
// version thresholds, refusal of damaged sizes, buffer reuse and growth,
// and the queueing of referenced files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "graphics/stream/user_data_records.h"
#include "tests/graphics/stream/record_test_util.h"

// Checks the byte layout, size limits and version thresholds of four record handlers, mostly by
// comparing a written record with bytes built by hand and reading it back through a fresh handler.
// Hand-made input for a read starts after the opcode byte. Tests of refusals use Msg_Toolkit,
// whose m_last holds the message to compare. External references go further: execute_reference
// reads and executes one record so that the queued path can be inspected, and the last test writes
// linked streams to disk and lets TK_Read_Stream_File follow them.
TEST(UserDataRecords, EmptyUserDataBytesAndReadBack)
{
    Test_Toolkit tk;
    TK_User_Data out;
    EXPECT_EQ(write_record(tk, out), bytes({0x5B, 0, 0, 0, 0, 0x5D}));

    TK_User_Data in;
    // The handler starts with old content, so the read has to drop the buffer as well as set the
    // size to 0.
    in.SetUserData(8, "previous");
    EXPECT_EQ(read_record(tk, in, bytes({0, 0, 0, 0, 0x5D})), TK_Normal);
    EXPECT_EQ(in.GetSize(), 0);
    EXPECT_EQ(in.GetCapacity(), 0);
    EXPECT_EQ(in.GetUserData(), nullptr);
}

TEST(UserDataRecords, UserDataRoundTripsAcrossTinyBlocks)
{
    Test_Toolkit tk;
    std::string payload(5000, '\0');
    // The values wrap modulo 256 and repeat only after 256 bytes, because 7 and 256 share no
    // factor. Index 37 gives 259, stored as 3. A lost or doubled chunk therefore shifts the
    // pattern and shows up in the comparison.
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>(i * 7);
    TK_User_Data out;
    out.SetUserData(static_cast<int>(payload.size()), payload.data());
    Bytes rec = write_record(tk, out, nullptr, 7);
    Bytes expected = bytes({0x5B});
    put32(expected, 5000);
    puts_(expected, payload);
    put8(expected, 0x5D);
    ASSERT_EQ(rec, expected);

    TK_User_Data in;
    // Steps of 3 end inside the four-byte size, so the handler must resume in the middle of a
    // number as well as in the payload.
    ASSERT_EQ(read_record(tk, in, body_of(rec), 3), TK_Normal);
    ASSERT_EQ(in.GetSize(), 5000);
    EXPECT_EQ(std::string(in.GetUserData(), 5000), payload);
}

TEST(UserDataRecords, UserDataRefusals)
{
    Msg_Toolkit tk;
    TK_User_Data wrong_end;
    // The closing byte must be 0x5D. The payload has already been stored when 0x5C is refused, and
    // this refusal logs no message.
    EXPECT_EQ(read_record(tk, wrong_end, bytes({2, 0, 0, 0, 'a', 'b', 0x5C})), TK_Error);
    EXPECT_EQ(tk.m_last, "");
    EXPECT_EQ(std::string(wrong_end.GetUserData(), 2), "ab") << "the bytes stay";

    // The limit is 1 << 24 bytes: one more is refused, as are negative sizes. The next test shows
    // that the limit itself is accepted.
    struct Case {
        int size;
    } const cases[] = {{-1}, {(1 << 24) + 1}, {INT32_MIN}};
    for (auto c : cases) {
        TK_User_Data h;
        Bytes b;
        put32(b, c.size);
        EXPECT_EQ(read_record(tk, h, b), TK_Error) << c.size;
        EXPECT_EQ(tk.m_last, "bad User Data size");
        EXPECT_EQ(h.GetCapacity(), 0) << "nothing allocated";
    }
}

TEST(UserDataRecords, AnnouncedSizeIsNotAllocatedBeforeTheBytesArrive)
{
    Test_Toolkit tk;
    TK_User_Data h;
    Bytes b;
    put32(b, 1 << 24);
    b.insert(b.end(), 100, 'x');
    // Only 100 of the announced 16777216 bytes are there, so the read waits for more instead of
    // failing.
    EXPECT_EQ(read_record(tk, h, b), TK_Pending);
    EXPECT_LE(h.GetCapacity(), 8192) << "memory follows the bytes that arrived";
}

TEST(UserDataRecords, ResizeBelowTheSizeClampsTheSize)
{
    Test_Toolkit tk;
    TK_User_Data h;
    h.SetUserData(10, "0123456789");
    // Shrinking must pull the size down from 10 to 4, or the later write would run past the end of
    // the buffer.
    h.Resize(4);
    EXPECT_EQ(h.GetCapacity(), 4);
    EXPECT_EQ(h.GetSize(), 4);
    EXPECT_EQ(write_record(tk, h), bytes({0x5B, 4, 0, 0, 0, '0', '1', '2', '3', 0x5D}));

    TK_User_Data g;
    g.SetUserData(2, "ab");
    // Growing through SetSize enlarges the buffer and keeps the old bytes. Only the first two are
    // compared, as the other four were never given a value here.
    g.SetSize(6);
    EXPECT_EQ(g.GetSize(), 6);
    EXPECT_EQ(g.GetCapacity(), 6);
    EXPECT_EQ(std::string(g.GetUserData(), 2), "ab");
}

TEST(UserDataRecords, XmlThresholdBytesAndRefusal)
{
    TK_XML x;
    x.SetXML(3, "<a>");
    {
        Test_Toolkit tk;
        tk.SetTargetVersion(704);
        // Starts as an error so that TK_Normal must come from the write: a target that is too old
        // skips the record silently and still counts as success.
        TK_Status status = TK_Error;
        EXPECT_TRUE(write_record(tk, x, &status).empty());
        EXPECT_EQ(status, TK_Normal);
    }
    x.SetXML(3, "<a>");
    Test_Toolkit tk;
    tk.SetTargetVersion(705);
    Bytes rec = write_record(tk, x);
    // Unlike user data, an XML record has no closing byte; it ends with its text.
    EXPECT_EQ(rec, bytes({0x18, 3, 0, 0, 0, '<', 'a', '>'}));
    TK_XML in;
    ASSERT_EQ(read_record(tk, in, body_of(rec), 1), TK_Normal);
    EXPECT_EQ(std::string(in.GetXML(), in.GetSize()), "<a>");

    Msg_Toolkit bad;
    TK_XML h;
    // Four 0xFF bytes are -1 as a signed 32-bit size.
    EXPECT_EQ(read_record(bad, h, bytes({0xFF, 0xFF, 0xFF, 0xFF})), TK_Error);
    EXPECT_EQ(bad.m_last, "bad XML size");
}

TEST(UserDataRecords, UrlLengthEscapes)
{
    // Lengths up to 253 take one byte. 0xFE announces a 16-bit length and 0xFF a 32-bit one, low
    // byte first, so 254 becomes FE FE 00 and 65536 becomes FF 00 00 01 00. The cases sit on both
    // sides of each switch.
    struct Case {
        int length;
        Bytes prefix;
    } const cases[] = {
        {0, bytes({0x00})},
        {253, bytes({0xFD})},
        {254, bytes({0xFE, 0xFE, 0x00})},
        {65535, bytes({0xFE, 0xFF, 0xFF})},
        {65536, bytes({0xFF, 0x00, 0x00, 0x01, 0x00})},
    };
    for (auto const &c : cases) {
        Test_Toolkit tk;
        TK_URL url;
        std::string text(static_cast<size_t>(c.length), 'u');
        url.SetString(text.c_str());
        Bytes rec = write_record(tk, url);
        Bytes expected = bytes({0x15});
        expected.insert(expected.end(), c.prefix.begin(), c.prefix.end());
        puts_(expected, text);
        EXPECT_EQ(rec, expected) << c.length;
        EXPECT_EQ(tk.ObjectsSoFar(), 1u);

        TK_URL in;
        ASSERT_EQ(read_record(tk, in, body_of(rec), 1000), TK_Normal) << c.length;
        EXPECT_EQ(in.GetLength(), c.length);
        EXPECT_EQ(std::string(in.GetString()), text);
    }
}

TEST(UserDataRecords, UrlVersionThresholdAndRefusals)
{
    Test_Toolkit old;
    old.SetTargetVersion(804);
    TK_External_Reference ref;
    ref.SetString("x.tsf");
    TK_Status status = TK_Error;
    EXPECT_TRUE(write_record(old, ref, &status).empty());
    EXPECT_EQ(status, TK_Normal);

    Msg_Toolkit tk;
    TK_URL url;
    EXPECT_EQ(read_record(tk, url, bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF})), TK_Error);
    EXPECT_EQ(tk.m_last, "bad URL length");
    url.Reset();
    // The length bytes 01 00 00 01 make 16777217, one past 1 << 24, so this covers the upper limit
    // where the read above covers a negative length.
    EXPECT_EQ(read_record(tk, url, bytes({0xFF, 0x01, 0x00, 0x00, 0x01})), TK_Error);
}

TEST(UserDataRecords, ShorterUrlReusesTheBuffer)
{
    Test_Toolkit tk;
    TK_URL url;
    Bytes long_body = bytes({40});
    puts_(long_body, std::string(40, 'L'));
    ASSERT_EQ(read_record(tk, url, long_body), TK_Normal);
    char const *buffer = url.GetString();
    int capacity = url.GetCapacity();
    // 40 characters and the terminating null need at least 41 bytes.
    EXPECT_GE(capacity, 41);
    url.Reset();
    ASSERT_EQ(read_record(tk, url, bytes({3, 'a', 'b', 'c'})), TK_Normal);
    // The same pointer and capacity show that no new buffer was made. The string comparison then
    // proves that a null follows "abc", since the old 'L' characters would otherwise show through.
    EXPECT_EQ(url.GetString(), buffer);
    EXPECT_EQ(url.GetCapacity(), capacity);
    EXPECT_STREQ(url.GetString(), "abc");
}

namespace {

// Reads an External_Reference record with the given text and executes it.
TK_Status execute_reference(Msg_Toolkit &tk, std::string const &text)
{
    TK_External_Reference ref;
    Bytes body;
    // Builds the length prefix by hand with the escapes tested above; the 16-bit form is enough
    // for the longest text used here, 4089 characters.
    if (text.size() <= 253) {
        put8(body, static_cast<int>(text.size()));
    } else {
        put8(body, 254);
        put16(body, static_cast<int>(text.size()));
    }
    puts_(body, text);
    TK_Status status = read_record(tk, ref, body);
    if (status != TK_Normal)
        return status;
    return ref.Execute(tk);
}

} // namespace

TEST(UserDataRecords, ExternalReferencesResolveAgainstTheReferringFile)
{
    // A relative reference takes the folder of the current file, with a leading "./" dropped and
    // the folder's own separator kept. Climbing out with "..", a rooted path and a drive path are
    // refused unless any path is allowed.
    struct Case {
        char const *current;
        char const *reference;
        bool allow_any;
        char const *queued; // null: refused
    } const cases[] = {
        {"models/main.tsf", "./a/b.tsf", false, "models/a/b.tsf"},
        {nullptr, "./x.tsf", false, "x.tsf"},
        {"models\\main.tsf", "part.tsf", false, "models\\part.tsf"},
        {"models/main.tsf", "../x.tsf", false, nullptr},
        {"models/main.tsf", "/lib/y.tsf", false, nullptr},
        {"models/main.tsf", "E:\\lib\\y.tsf", false, nullptr},
        {"models/main.tsf", "/lib/y.tsf", true, "/lib/y.tsf"},
    };
    for (auto const &c : cases) {
        Msg_Toolkit tk;
        tk.SetAllowAnyReferencePath(c.allow_any);
        if (c.current != nullptr)
            tk.SetNewFile(c.current);
        tk.AddSegment(42);
        // A refused path is no error: the record still answers TK_Normal, and only the empty queue
        // shows the refusal.
        EXPECT_EQ(execute_reference(tk, c.reference), TK_Normal) << c.reference;
        if (c.queued == nullptr) {
            EXPECT_EQ(tk.GetExternalReference(), nullptr) << c.reference;
        } else {
            ASSERT_NE(tk.GetExternalReference(), nullptr) << c.reference;
            EXPECT_STREQ(tk.GetExternalReference(), c.queued);
            // The reference remembers the segment open when it was executed, here key 42.
            EXPECT_EQ(tk.GetExternalReferenceContext(), 42);
        }
    }
}

TEST(UserDataRecords, ResolvedReferencePathOf4096CharactersFails)
{
    Msg_Toolkit tk;
    tk.SetNewFile("models/main.tsf");
    std::string leaf(4095 - 7, 'n'); // "models/" + leaf is 4095 characters
    EXPECT_EQ(execute_reference(tk, leaf), TK_Normal);
    ASSERT_NE(tk.GetExternalReference(), nullptr);
    EXPECT_EQ(std::string(tk.GetExternalReference()).size(), 4095u);
    EXPECT_EQ(tk.GetExternalReferenceContext(), -1) << "no open segment";

    Msg_Toolkit full;
    full.SetNewFile("models/main.tsf");
    // One more character makes 7 + 4089 = 4096. Unlike a refused path, this fails with TK_Error
    // and a message.
    EXPECT_EQ(execute_reference(full, leaf + "n"), TK_Error);
    EXPECT_EQ(full.m_last, "external reference path too long");
    EXPECT_EQ(full.GetExternalReference(), nullptr);
}

TEST(UserDataRecords, ClonesAreFreshHandlersOfTheirClass)
{
    Test_Toolkit tk;
    TK_User_Data u;
    u.SetUserData(3, "abc");
    TK_XML x;
    TK_URL url;
    TK_External_Reference ref;
    BBaseOpcodeHandler *sources[] = {&u, &x, &url, &ref};
    for (BBaseOpcodeHandler *s : sources) {
        BBaseOpcodeHandler *made = nullptr;
        ASSERT_EQ(s->Clone(tk, &made), TK_Normal);
        ASSERT_NE(made, nullptr);
        // typeid on the dereferenced pointers compares the dynamic types, so a clone made by a
        // base class would fail here.
        EXPECT_EQ(typeid(*made), typeid(*s));
        EXPECT_EQ(made->Opcode(), s->Opcode());
        // The caller owns the clone.
        delete made;
    }
}

namespace {

// A toolkit that records the names of the files it opens.
class Opening_Toolkit : public Test_Toolkit {
public:
    std::vector<std::string> opened;
    TK_Status OpenFile(char const *name, bool write) override
    {
        // Only the leaf is kept, because the temporary folder differs between processes. It is
        // noted before the base call, so a file that fails to open is listed too.
        opened.push_back(std::filesystem::path(name).filename().string());
        return BStreamFileToolkit::OpenFile(name, write);
    }
    using BStreamFileToolkit::OpenFile;
};

// A whole stream whose External_Reference records name the given paths.
std::vector<char> stream_referring_to(std::vector<std::string> const &paths)
{
    Test_Toolkit tk;
    Tsf_Writer w(tk);
    w.header();
    for (auto const &p : paths) {
        TK_External_Reference ref;
        ref.SetString(p.c_str());
        w.record(ref);
    }
    w.opcode(0x00);
    // finish answers a reference into the local writer; returning by value copies the bytes before
    // the writer is destroyed.
    return w.finish();
}

} // namespace

TEST(UserDataRecords, ReferencedFilesAreReadBreadthFirstAndOnce)
{
    std::filesystem::path folder = std::filesystem::path(temp_path("refs37"));
    // temp_path creates only the parent folder, so this one has to be made before files are
    // written into it.
    std::filesystem::create_directories(folder);
    auto file = [&](char const *leaf) { return (folder / leaf).string(); };
    // main names P and Q, P names R and main again, and R names itself. R is queued behind Q,
    // which gives main, P, Q, R; a depth-first walk would open R before Q. The repeated main and R
    // must not be opened again.
    ASSERT_TRUE(write_file(file("main.tsf"), stream_referring_to({"P.tsf", "./Q.tsf"})));
    ASSERT_TRUE(write_file(file("P.tsf"), stream_referring_to({"R.tsf", "main.tsf"})));
    ASSERT_TRUE(write_file(file("Q.tsf"), stream_referring_to({})));
    ASSERT_TRUE(write_file(file("R.tsf"), stream_referring_to({"R.tsf"})));

    Opening_Toolkit tk;
    EXPECT_EQ(TK_Read_Stream_File(file("main.tsf").c_str(), &tk), TK_Complete);
    EXPECT_EQ(tk.opened, (std::vector<std::string>{"main.tsf", "P.tsf", "Q.tsf", "R.tsf"}));

    // The smallest loop: the first file counts as already read, although no reference had queued
    // it.
    ASSERT_TRUE(write_file(file("self.tsf"), stream_referring_to({"self.tsf"})));
    Opening_Toolkit self;
    EXPECT_EQ(TK_Read_Stream_File(file("self.tsf").c_str(), &self), TK_Complete);
    EXPECT_EQ(self.opened, (std::vector<std::string>{"self.tsf"}));
}
