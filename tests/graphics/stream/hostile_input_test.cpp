// Streams made to hurt the reader: tables driven past their limits, closes
// with nothing open, compressed runs that inflate far beyond their size,
// numbers made to overflow, and damaged bytes that must fail with a message.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "graphics/stream/stream_messages.h"
#include "tests/graphics/stream/tsf_test_writer.h"

namespace {

std::vector<char> bytes_of(std::string const &s)
{
    return std::vector<char>(s.begin(), s.end());
}

std::string const kHeader = std::string(";; TSF V14.50 \nI") + std::string(4, '\0');

// A stream of the header, then body in a compressed run (zlib format, as
// the writer makes it), then tail after the run.
std::vector<char> compressed_stream(std::string const &body, std::string const &tail)
{
    std::vector<Bytef> packed(compressBound(static_cast<uLong>(body.size())));
    uLongf size = static_cast<uLongf>(packed.size());
    EXPECT_EQ(compress2(packed.data(), &size, reinterpret_cast<Bytef const *>(body.data()),
                        static_cast<uLong>(body.size()), 9),
              Z_OK);
    std::vector<char> s = bytes_of(kHeader + "Z");
    s.insert(s.end(), packed.begin(), packed.begin() + static_cast<long>(size));
    s.insert(s.end(), tail.begin(), tail.end());
    return s;
}

// Parses s in blocks of block bytes with a log; answers the final status
// and the log's text.
TK_Status parse_logged(Test_Toolkit &tk, std::vector<char> const &s, size_t block,
                       std::string &log_text, char const *leaf)
{
    std::string log = temp_path(leaf);
    tk.SetLogging(true);
    tk.SetLoggingOptions(0);
    tk.SetLogFile(log.c_str());
    EXPECT_EQ(tk.OpenLogFile(log.c_str(), "w"), TK_Normal);
    TK_Status status = TK_Pending;
    for (size_t at = 0; at < s.size() && status == TK_Pending; at += block)
        status = tk.ParseBuffer(s.data() + at, static_cast<int>(std::min(block, s.size() - at)));
    tk.CloseLogFile();
    log_text = read_text(log);
    return status;
}

bool logged(std::string const &log, char const *message)
{
    return log.find(std::string("TK_Error.  ") + message) != std::string::npos;
}

} // namespace

/* ---- tables that grow with the file ----------------------------------------- */

TEST(HostileTables, TagsPastTheIndexTableLimitAreRefused)
{
    // 2^24 Tag records in a compressed run of a few KB: the index table
    // stops at its default limit instead of following them to 2^24 entries.
    std::string body(size_t(1) << 24, 'q');
    body += 'z';
    std::vector<char> s = compressed_stream(body, std::string(1, '\0'));
    ASSERT_LT(s.size(), size_t(64) << 10);
    Test_Toolkit tk; // no log: a line per record would dominate the time
    TK_Status status = TK_Pending;
    for (size_t at = 0; at < s.size() && status == TK_Pending; at += 32768)
        status = tk.ParseBuffer(s.data() + at, static_cast<int>(std::min<size_t>(32768, s.size() - at)));
    EXPECT_EQ(status, TK_Error);
    EXPECT_LE(tk.translator().bytes(), Internal_Translator::Default_Byte_Limit);
    EXPECT_LT(tk.PeekTagIndex(), 1 << 24);
}

TEST(HostileTables, CallerLimitBoundsTagsAndDictionaryData)
{
    // 1000 tags fit in 48 KB of entries; the dictionary's bounds for each
    // index then need an extra record per index, which passes the limit.
    auto put32 = [](std::string &d, int v) {
        for (int k = 0; k < 4; ++k)
            d.push_back(static_cast<char>((static_cast<unsigned>(v) >> (8 * k)) & 0xFF));
    };
    std::string dict = "D";
    dict.push_back(1);
    put32(dict, 1000);
    for (int i = 0; i < 1000; ++i) {
        put32(dict, i);
        dict.push_back(0);    // no variants
        dict.push_back(1);    // flags: bounds follow
        dict.append(24, '\0'); // six floats
    }
    put32(dict, 0);
    put32(dict, 0);
    std::string stream = std::string(1000, 'q') + dict;
    for (size_t limit : {size_t(48) << 10, size_t(16) << 10}) {
        Test_Toolkit tk;
        tk.SetIndexTableLimit(limit);
        std::string log;
        std::vector<char> s = bytes_of(kHeader + stream + std::string(1, '\0'));
        TK_Status status = parse_logged(tk, s, 4096, log, "limit.log");
        EXPECT_EQ(status, TK_Error) << limit;
        char const *expected = limit > (size_t(32) << 10) ? tk_msg::kDictionaryTooLarge
                                                          : tk_msg::kTooManyTags;
        EXPECT_TRUE(logged(log, expected)) << limit << ": " << log.substr(log.size() > 300 ? log.size() - 300 : 0);
        EXPECT_LE(tk.translator().bytes(), limit);
    }
    Test_Toolkit unlimited;
    std::string log;
    std::vector<char> s = bytes_of(kHeader + stream + std::string(1, '\0'));
    EXPECT_EQ(parse_logged(unlimited, s, 4096, log, "nolimit.log"), TK_Complete) << log;
}

/* ---- segments ------------------------------------------------------------------ */

TEST(HostileSegments, CloseWithNothingOpenIsRefused)
{
    struct Case {
        char const *what;
        std::string body;
        TK_Status mode;
    } const cases[] = {
        {"a close first", ")", TK_Normal},
        {"one close too many", std::string("(\x01") + "a))", TK_Normal},
        {"in single-record mode", std::string("(\x01") + "a)))))", TK_Single},
    };
    for (auto const &c : cases) {
        Test_Toolkit tk;
        std::vector<char> s = bytes_of(kHeader + c.body + std::string(1, '\0'));
        std::string log;
        std::string path = temp_path("close.log");
        tk.SetLogging(true);
        ASSERT_EQ(tk.OpenLogFile(path.c_str(), "w"), TK_Normal);
        TK_Status status = TK_Complete;
        size_t at = 0;
        for (int guard = 0; guard < 20 && status == TK_Complete && at < s.size(); ++guard) {
            status = tk.ParseBuffer(s.data() + at, static_cast<int>(s.size() - at), c.mode);
            at = s.size() - static_cast<size_t>(tk.Unused());
        }
        tk.CloseLogFile();
        EXPECT_EQ(status, TK_Error) << c.what;
        EXPECT_TRUE(logged(read_text(path), tk_msg::kCloseWithoutOpen)) << c.what;
        EXPECT_GE(tk.nesting(), 0) << c.what;
    }
}

/* ---- inflated size ----------------------------------------------------------------- */

TEST(HostileInflation, CallerCapOnInflatedBytes)
{
    // Comments inflating to 4 MiB from a run of a few KB.
    std::string line(4095, 'c');
    std::string body;
    for (int i = 0; i < 1024; ++i)
        body += ";" + line + "\n";
    body += "z";
    std::vector<char> s = compressed_stream(body, std::string(1, '\0'));
    uint64_t inflated = body.size();
    struct Case {
        uint64_t limit;
        TK_Status status;
    } const cases[] = {
        {0, TK_Complete},
        {inflated, TK_Complete},
        {inflated - 1, TK_Error},
        {64 << 10, TK_Error},
    };
    for (auto const &c : cases) {
        for (size_t block : {size_t(100), size_t(32768)}) {
            Test_Toolkit tk;
            tk.SetInflatedLimit(c.limit);
            std::string log;
            EXPECT_EQ(parse_logged(tk, s, block, log, "inflate.log"), c.status)
                << c.limit << " " << block;
            EXPECT_EQ(logged(log, tk_msg::kInflatedLimit), c.status == TK_Error) << c.limit;
            EXPECT_LE(tk.accumulator().inflated(), c.limit == 0 ? inflated : c.limit + 65536);
        }
    }
    // The cap counts the whole read and survives Restart.
    Test_Toolkit tk;
    tk.SetInflatedLimit(inflated + inflated / 2);
    std::string log;
    EXPECT_EQ(parse_logged(tk, s, 32768, log, "twice.log"), TK_Complete);
    EXPECT_EQ(parse_logged(tk, s, 32768, log, "twice.log"), TK_Error) << "the second pass";
    tk.Restart();
    EXPECT_EQ(tk.GetInflatedLimit(), inflated + inflated / 2);
    EXPECT_EQ(parse_logged(tk, s, 32768, log, "twice.log"), TK_Complete) << "after Restart";
}

/* ---- numbers and write guards --------------------------------------------------------- */

TEST(HostileNumbers, HeaderVersionThatWouldOverflowIsRefused)
{
    for (char const *digits : {"2147483648", "99999999999", "214748364.99"}) {
        Test_Toolkit tk;
        std::vector<char> s = bytes_of(std::string(";; TSF V") + digits + " \n");
        std::string log;
        EXPECT_EQ(parse_logged(tk, s, s.size(), log, "version.log"), TK_Error) << digits;
        EXPECT_TRUE(logged(log, tk_msg::kVersionNumber)) << digits;
        EXPECT_EQ(tk.GetVersion(), 0);
    }
    // Ten digits still read when they cannot overflow.
    Test_Toolkit tk;
    tk.SetReadFlags(TK_Flag_Accept_Newer);
    std::vector<char> s = bytes_of(";; TSF V1000000009 \n");
    std::string log;
    EXPECT_EQ(parse_logged(tk, s, s.size(), log, "version.log"), TK_Pending) << log;
    EXPECT_EQ(tk.GetVersion(), 1000000009);
}

TEST(WriteGuards, PauseTableOverflowingABlockStaysOutOfTheDictionaryRun)
{
    // A pause table cut by the end of an output block is held plain; the
    // compressed run of a format-3 dictionary must start only after it
    // went out. Every block size from 1 to 40 cuts it somewhere.
    auto write = [](int block) {
        Test_Toolkit tk;
        tk.SetWriteFlags(TK_Generate_Dictionary | TK_Force_Tags);
        tk.SetDictionaryFormat(3, 1);
        Tsf_Writer w(tk, block);
        std::vector<TK_Open_Segment> opens(5);
        TK_Close_Segment close;
        std::vector<Keyed> records;
        for (size_t i = 0; i < opens.size(); ++i) {
            opens[i].SetSegment(("s" + std::to_string(i)).c_str());
            records.push_back({&opens[i], static_cast<ID_Key>(100 + i)});
            records.push_back({&close});
        }
        for (int i = 0; i < 3; ++i)
            tk.RecordPause(1000 + i); // more pause offsets to cut
        return w.whole(records);
    };
    std::vector<char> reference = write(32768);
    for (int block = 1; block <= 40; ++block) {
        std::vector<char> s = write(block);
        EXPECT_EQ(s, reference) << block;
        Test_Toolkit tk;
        EXPECT_EQ(tk.ParseBuffer(s.data(), static_cast<int>(s.size())), TK_Complete) << block;
        EXPECT_EQ(tk.GetPauseCount(), 4) << block;
    }
}

/* ---- damaged input always says why ------------------------------------------------------ */

TEST(HostileMessages, TableTextsAreDistinctAndNonEmpty)
{
    std::set<std::string> seen;
    for (char const *text : tk_msg::kAll) {
        EXPECT_GT(std::string(text).size(), 5u);
        EXPECT_TRUE(seen.insert(text).second) << text;
    }
    EXPECT_EQ(seen.size(), tk_msg::kCount);
}

TEST(HostileMessages, EveryErrorOnDamagedInputCarriesItsMessage)
{
    // Valid streams, then every truncation and a spread of byte changes of
    // them: whenever the reader fails, the log names a cause from the table.
    Test_Toolkit wtk;
    wtk.SetWriteFlags(TK_Generate_Dictionary | TK_Force_Tags);
    Tsf_Writer w(wtk, 64);
    TK_Open_Segment a;
    a.SetSegment("part");
    TK_Close_Segment close;
    TK_Comment note("a note");
    TK_Referenced_Segment include('<');
    include.SetSegment("/lib/x");
    float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    TK_Bounding box('b', lo, hi);
    std::vector<char> valid =
        w.whole({{&a, 1}, {&note}, {&box}, {&include, 2}, {&close}}, nullptr);
    std::vector<std::vector<char>> damaged;
    uint32_t state = 99;
    for (size_t at = 0; at < valid.size(); ++at) {
        for (int change = 0; change < 3; ++change) {
            std::vector<char> d = valid;
            state = state * 1664525u + 1013904223u;
            d[at] = static_cast<char>(change == 0 ? d[at] ^ 0x01 : state >> 24);
            damaged.push_back(d);
        }
    }
    int errors = 0;
    for (auto const &d : damaged) {
        for (size_t block : {size_t(3), d.size()}) {
            Test_Toolkit tk;
            std::string log;
            if (parse_logged(tk, d, block, log, "damaged.log") != TK_Error)
                continue;
            ++errors;
            size_t at = log.rfind("TK_Error.  ");
            ASSERT_NE(at, std::string::npos);
            std::string message = log.substr(at + 11);
            bool known = false;
            for (char const *text : tk_msg::kAll) {
                std::string t = text;
                size_t hole = t.find("%s");
                std::string head = hole == std::string::npos ? t : t.substr(0, hole);
                if (!head.empty() && message.compare(0, head.size(), head) == 0)
                    known = true;
            }
            EXPECT_TRUE(known) << "unexplained failure: \"" << message << "\"";
        }
    }
    EXPECT_GT(errors, 100);
}
