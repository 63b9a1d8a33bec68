// Whole-file reading: blocks of the buffer limit, progress and abort,
// files that end early, newer versions, external references and the log.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/graphics/stream/inflating_stream.h"
#include "tests/graphics/stream/tsf_test_writer.h"

namespace {

// A toolkit that records the blocks it reads and the files it opens.
class Recording_Toolkit : public Test_Toolkit {
public:
    std::vector<int> blocks;
    std::vector<std::string> opened;
    std::vector<std::string> contexts;

    TK_Status ReadBuffer(char *buffer, int size, int &amount) override
    {
        TK_Status status = BStreamFileToolkit::ReadBuffer(buffer, size, amount);
        if (status == TK_Normal)
            blocks.push_back(amount);
        return status;
    }
    TK_Status OpenFile(char const *name, bool write) override
    {
        opened.push_back(std::filesystem::path(name).filename().string());
        return BStreamFileToolkit::OpenFile(name, write);
    }
    using BStreamFileToolkit::OpenFile;
    void NewFileContext(ID_Key key) override { contexts.push_back("new " + std::to_string(key)); }
    void ActivateContext(ID_Key key) override { contexts.push_back("+" + std::to_string(key)); }
    void DeactivateContext(ID_Key key) override { contexts.push_back("-" + std::to_string(key)); }
};

// Opcode 0x12 as a reference to another file: a length byte and a path;
// executing it queues the path with the key 7 as its context.
class Reference_Record : public BBaseOpcodeHandler {
public:
    Reference_Record() : BBaseOpcodeHandler(0x12) {}
    std::string path;
    TK_Status Write(BStreamFileToolkit &tk) override
    {
        TK_Status st = TK_Normal;
        switch (m_stage) {
        case 0: if ((st = PutOpcode(tk, 1)) != TK_Normal) return st; ++m_stage; [[fallthrough]];
        case 1: {
            unsigned char n = static_cast<unsigned char>(path.size());
            if ((st = PutData(tk, n)) != TK_Normal) return st;
            ++m_stage;
        }
            [[fallthrough]];
        case 2: if ((st = PutData(tk, path.data(), static_cast<int>(path.size()))) != TK_Normal) return st;
            m_stage = -1;
        }
        return st;
    }
    TK_Status Read(BStreamFileToolkit &tk) override
    {
        TK_Status st = TK_Normal;
        switch (m_stage) {
        case 0: {
            unsigned char n = 0;
            if ((st = GetData(tk, n)) != TK_Normal) return st;
            path.assign(n, '\0');
            ++m_stage;
        }
            [[fallthrough]];
        case 1: if ((st = GetData(tk, path.data(), static_cast<int>(path.size()))) != TK_Normal) return st;
            m_stage = -1;
        }
        return st;
    }
    TK_Status Execute(BStreamFileToolkit &tk) override
    {
        tk.AddExternalReference(path.c_str(), 7);
        return TK_Normal;
    }
};

// A file of exactly `size` bytes: header, comments, Termination.
std::vector<char> file_of_size(size_t size)
{
    Test_Toolkit tk;
    tk.SetWriteFlags(TK_Disable_Compression);
    Tsf_Writer w(tk);
    w.header();
    size_t left = size - 20 - 1;
    while (left > 0) {
        size_t n = std::min<size_t>(left, 1000); // ';', text, '\n'
        if (left - n == 1 || left - n == 2)
            n -= 3; // never leave a remainder too small for a comment
        std::string text(n - 2, 'c');
        TK_Comment c(text.c_str());
        w.record(c);
        left -= n;
    }
    w.opcode(0x00);
    return w.finish();
}

std::vector<char> referring_file(std::vector<std::string> const &references, int target = 1450)
{
    Test_Toolkit tk;
    tk.SetTargetVersion(target);
    Tsf_Writer w(tk);
    w.header();
    for (auto const &r : references) {
        Reference_Record rec;
        rec.path = r;
        w.record(rec);
    }
    w.opcode(0x00);
    return w.finish();
}

bool stop_at_once(uint32_t, uint32_t, void *calls)
{
    ++*static_cast<int *>(calls);
    return false;
}

struct Progress {
    std::vector<uint32_t> so_far;
    uint32_t total = 0;
};

bool record_progress(uint32_t so_far, uint32_t total, void *value)
{
    Progress *p = static_cast<Progress *>(value);
    p->so_far.push_back(so_far);
    p->total = total;
    return true;
}

} // namespace

TEST(ReadStreamFile, BlocksOfTheBufferLimit)
{
    std::vector<char> file = file_of_size(100000);
    ASSERT_EQ(file.size(), 100000u);
    std::string path = temp_path("hundred_k.tsf");
    ASSERT_TRUE(write_file(path, file));

    Recording_Toolkit tk;
    Progress progress;
    tk.SetProgressCallback(record_progress);
    tk.SetProgressValue(&progress);
    ASSERT_EQ(TK_Read_Stream_File(path.c_str(), &tk), TK_Complete);
    EXPECT_EQ(tk.blocks, (std::vector<int>{32768, 32768, 32768, 1696}));
    EXPECT_EQ(progress.so_far, (std::vector<uint32_t>{32768, 65536, 98304, 100000}));
    EXPECT_EQ(progress.total, 100000u);
    EXPECT_EQ(tk.GetFileCount(), 1);

    Recording_Toolkit small;
    small.SetBufferLimit(40000); // clamps to 32768 as well
    ASSERT_EQ(TK_Read_Stream_File(path.c_str(), &small), TK_Complete);
    EXPECT_EQ(small.blocks.size(), 4u);
    Recording_Toolkit tiny;
    tiny.SetBufferLimit(7);
    ASSERT_EQ(TK_Read_Stream_File(path.c_str(), &tiny), TK_Complete);
    EXPECT_EQ(tiny.blocks.size(), (100000u + 6) / 7);
}

TEST(ReadStreamFile, ProgressCallbackCanAbort)
{
    std::string path = temp_path("abort.tsf");
    ASSERT_TRUE(write_file(path, file_of_size(70000)));
    Recording_Toolkit tk;
    int calls = 0;
    tk.SetProgressCallback(stop_at_once);
    tk.SetProgressValue(&calls);
    EXPECT_EQ(TK_Read_Stream_File(path.c_str(), &tk), TK_Abort);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(tk.blocks.size(), 1u);
}

TEST(ReadStreamFile, FilesThatEndEarlyAreErrors)
{
    std::vector<char> good = file_of_size(3000);
    struct Case {
        char const *what;
        std::vector<char> bytes;
        char const *message;
    } const cases[] = {
        {"no termination", std::vector<char>(good.begin(), good.end() - 1), "read past end of file"},
        {"cut in a record", std::vector<char>(good.begin(), good.begin() + 1500), "read past end of file"},
        {"empty", std::vector<char>(), "read past end of file"},
        // 'm' has no record handler.
        {"not a stream", std::vector<char>({'m', 'e', 'l', 'l', 'o'}), "unhandled opcode"},
    };
    for (auto const &c : cases) {
        std::string path = temp_path("early.tsf");
        ASSERT_TRUE(write_file(path, c.bytes));
        Test_Toolkit tk;
        std::string log = temp_path("early.log");
        EXPECT_EQ(TK_Read_Stream_File(path.c_str(), &tk), TK_Error) << c.what;
        // TK_Read_Stream_File restarts the toolkit, which forgets a log
        // name; read again with logging on and the name set after the
        // restart (the default log name would land in the working folder).
        tk.Restart();
        tk.SetLogging(true);
        tk.SetLogFile(log.c_str());
        tk.SetFilename(path.c_str());
        EXPECT_EQ(tk.Read_Stream_File(), TK_Error) << c.what;
        EXPECT_NE(read_text(log).find(c.message), std::string::npos) << c.what;
        EXPECT_FALSE(tk.LogIsOpen());
    }
    EXPECT_EQ(TK_Read_Stream_File(temp_path("absent.tsf").c_str()), TK_Error);
}

TEST(ReadStreamFile, NewerVersionsAreAcceptedOrReportedAsVersion)
{
    std::string newer = temp_path("newer.tsf");
    ASSERT_TRUE(write_file(newer, referring_file({}, 1500)));
    Test_Toolkit tk;
    ASSERT_EQ(TK_Read_Stream_File(newer.c_str(), &tk), TK_Complete);
    EXPECT_EQ(tk.GetVersion(), 1500);
    EXPECT_NE(tk.GetReadFlags(TK_Flag_Accept_Newer), 0) << "kept after the read";

    // A newer file with a record this reader cannot parse.
    std::vector<char> bytes = referring_file({}, 1500);
    bytes.insert(bytes.end() - 1, 0x02);
    ASSERT_TRUE(write_file(newer, bytes));
    Test_Toolkit strict;
    EXPECT_EQ(TK_Read_Stream_File(newer.c_str(), &strict), TK_Version);

    // The plain entry uses a temporary toolkit with read flags 0.
    ASSERT_TRUE(write_file(newer, referring_file({}, 1500)));
    EXPECT_EQ(TK_Read_Stream_File(newer.c_str()), TK_Complete);
}

TEST(ReadStreamFile, HeaderSplitAcrossBlocksStillRefusesNewerVersions)
{
    // With tiny blocks the version is not seen at a block start, so the
    // header check refuses the file; reading must stop there.
    std::string path = temp_path("newer_split.tsf");
    ASSERT_TRUE(write_file(path, referring_file({}, 1500)));
    Recording_Toolkit tk;
    tk.Restart();
    tk.SetBufferLimit(4);
    tk.SetFilename(path.c_str());
    EXPECT_EQ(tk.Read_Stream_File(), TK_Version);
    EXPECT_LE(tk.blocks.size(), 4u) << "stopped at the header";
}

TEST(ReadStreamFile, ExternalReferencesInQueueOrderEachOnce)
{
    std::string dir = temp_path("refs");
    std::filesystem::create_directories(dir);
    auto at = [&](char const *leaf) { return dir + "/" + leaf; };
    ASSERT_TRUE(write_file(at("main.tsf"), referring_file({"p.tsf", "q.tsf"})));
    ASSERT_TRUE(write_file(at("p.tsf"), referring_file({"r.tsf"})));
    ASSERT_TRUE(write_file(at("q.tsf"), referring_file({"main.tsf", "./r.tsf"})));
    ASSERT_TRUE(write_file(at("r.tsf"), referring_file({"r.tsf"})));

    Recording_Toolkit tk;
    tk.SetOpcodeHandler(0x12, new Reference_Record);
    ASSERT_EQ(TK_Read_Stream_File(at("main.tsf").c_str(), &tk), TK_Complete);
    EXPECT_EQ(tk.opened, (std::vector<std::string>{"main.tsf", "p.tsf", "q.tsf", "r.tsf"}));
    EXPECT_EQ(tk.GetFileCount(), 4);
    // Per referenced file: emptied, pushed and activated by the reader,
    // activated again by each parsed block, then released twice.
    std::vector<std::string> contexts;
    for (int i = 0; i < 3; ++i)
        contexts.insert(contexts.end(), {"new 7", "+7", "+7", "-7", "-7"});
    EXPECT_EQ(tk.contexts, contexts);
    EXPECT_EQ(tk.CurrentSegment(), -1) << "each context was popped again";

    Recording_Toolkit no_follow;
    no_follow.SetOpcodeHandler(0x12, new Reference_Record);
    no_follow.SetReadFlags(TK_Flag_Ignore_External_References);
    ASSERT_EQ(TK_Read_Stream_File(at("main.tsf").c_str(), &no_follow), TK_Complete);
    EXPECT_EQ(no_follow.opened, (std::vector<std::string>{"main.tsf"}));

    ASSERT_TRUE(write_file(at("q.tsf"), referring_file({"missing.tsf"})));
    Recording_Toolkit missing;
    missing.SetOpcodeHandler(0x12, new Reference_Record);
    EXPECT_EQ(TK_Read_Stream_File(at("main.tsf").c_str(), &missing), TK_Error);
}

TEST(ReadStreamFile, ExternalReferencesStayInTheReferringFolder)
{
    std::string dir = temp_path("confined");
    std::filesystem::create_directories(dir + "/sub/deeper");
    auto at = [&](char const *leaf) { return dir + "/" + leaf; };
    ASSERT_TRUE(write_file(at("outside.tsf"), referring_file({})));
    ASSERT_TRUE(write_file(at("sub/inside.tsf"), referring_file({})));
    ASSERT_TRUE(write_file(at("sub/deeper/leaf.tsf"), referring_file({"../inside.tsf"})));
    struct Case {
        char const *what;
        std::vector<std::string> references;
        bool allow_any;
        std::vector<std::string> opened;
    } const cases[] = {
        // leaf.tsf's own "../inside.tsf" climbs out of leaf's folder.
        {"a relative name in a subfolder", {"deeper\\leaf.tsf"}, false, {"main.tsf", "leaf.tsf"}},
        {"a name in the same folder", {"./inside.tsf"}, false, {"main.tsf", "inside.tsf"}},
        {"down and up again stays inside", {"deeper/../inside.tsf"}, false, {"main.tsf", "inside.tsf"}},
        {"climbing out is refused", {"../outside.tsf"}, false, {"main.tsf"}},
        {"climbing out through a subfolder is refused", {"deeper/../../outside.tsf"}, false, {"main.tsf"}},
        {"an absolute path is refused", {at("outside.tsf")}, false, {"main.tsf"}},
        {"a drive path is refused", {"C:\\outside.tsf"}, false, {"main.tsf"}},
        {"climbing out when the caller allows it", {"../outside.tsf"}, true, {"main.tsf", "outside.tsf"}},
        {"an absolute path when the caller allows it", {at("outside.tsf")}, true, {"main.tsf", "outside.tsf"}},
    };
    for (auto const &c : cases) {
        ASSERT_TRUE(write_file(at("sub/main.tsf"), referring_file(c.references)));
        Recording_Toolkit tk;
        tk.SetOpcodeHandler(0x12, new Reference_Record);
        tk.Restart();
        tk.SetAllowAnyReferencePath(c.allow_any);
        tk.SetFilename(at("sub/main.tsf").c_str());
        EXPECT_EQ(tk.Read_Stream_File(), TK_Complete) << c.what;
        EXPECT_EQ(tk.opened, c.opened) << c.what;
    }
}

TEST(ReadStreamFile, OnlyRegularFilesAreReadAndAFifoIsNeverWaitedOn)
{
    std::string dir = temp_path("kinds");
    std::filesystem::create_directories(dir + "/folder.tsf");
    auto at = [&](char const *leaf) { return dir + "/" + leaf; };
    ASSERT_TRUE(write_file(at("plain.tsf"), referring_file({})));
    unlink(at("pipe.tsf").c_str());
    ASSERT_EQ(mkfifo(at("pipe.tsf").c_str(), 0644), 0);
    // A writer that opens the FIFO and closes it again, over and over from
    // ten seconds after each read began, ends a read that waits for one:
    // every read that waited takes that long, whichever came before it
    // (the writer never opens the FIFO ahead of a read).
    using Clock = std::chrono::steady_clock;
    std::atomic<bool> done{false};
    std::atomic<Clock::rep> rescue_at{Clock::time_point::max().time_since_epoch().count()};
    auto read_begins = [&] { rescue_at = (Clock::now() + std::chrono::seconds(10)).time_since_epoch().count(); };
    auto read_ended = [&] { rescue_at = Clock::time_point::max().time_since_epoch().count(); };
    std::thread writer([&] {
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (Clock::now().time_since_epoch().count() < rescue_at)
                continue;
            int const fd = open(at("pipe.tsf").c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                close(fd);
        }
    });
    struct Case {
        char const *what;
        std::vector<std::string> references;
        std::vector<std::string> opened;
        TK_Status status;
        size_t blocks; // one for each file read
    } const cases[] = {
        {"a regular file", {"plain.tsf"}, {"main.tsf", "plain.tsf"}, TK_Complete, 2},
        {"a FIFO", {"pipe.tsf"}, {"main.tsf", "pipe.tsf"}, TK_Error, 1},
        {"a folder", {"folder.tsf"}, {"main.tsf", "folder.tsf"}, TK_Error, 1},
    };
    for (auto const &c : cases) {
        ASSERT_TRUE(write_file(at("main.tsf"), referring_file(c.references)));
        Recording_Toolkit tk;
        tk.SetOpcodeHandler(0x12, new Reference_Record);
        auto const started = std::chrono::steady_clock::now();
        read_begins();
        EXPECT_EQ(TK_Read_Stream_File(at("main.tsf").c_str(), &tk), c.status) << c.what;
        read_ended();
        double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_LT(seconds, 5.0) << c.what << ": the read waited";
        EXPECT_EQ(tk.opened, c.opened) << c.what;
        EXPECT_EQ(tk.blocks.size(), c.blocks) << c.what;
    }
    // The FIFO and the folder given as the file to read.
    for (char const *leaf : {"pipe.tsf", "folder.tsf"}) {
        Recording_Toolkit tk;
        auto const started = std::chrono::steady_clock::now();
        read_begins();
        EXPECT_EQ(TK_Read_Stream_File(at(leaf).c_str(), &tk), TK_Error) << leaf;
        read_ended();
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 5.0) << leaf;
        EXPECT_TRUE(tk.blocks.empty()) << leaf;
    }
    done = true;
    writer.join();
}

TEST(ReadStreamFile, WideFileName)
{
    std::string path = temp_path("wide \xC3\xA9.tsf");
    ASSERT_TRUE(write_file(path, referring_file({})));
    Recording_Toolkit tk;
    std::u16string wide = u"";
    for (char32_t c : std::u32string(U"wide \u00e9.tsf"))
        wide.push_back(static_cast<char16_t>(c));
    std::string folder = temp_path("");
    std::u16string full(folder.begin(), folder.end());
    tk.SetFilename((full + wide).c_str());
    ASSERT_EQ(tk.Read_Stream_File(), TK_Complete);
    EXPECT_EQ(tk.blocks.size(), 1u);
    EXPECT_EQ(tk.GetFileCount(), 0) << "a wide name is not listed";
}

TEST(ReadStreamFile, LogsToTheImportLogByDefault)
{
    std::string dir = temp_path("logdir");
    std::filesystem::create_directories(dir);
    std::string path = dir + "/logged.tsf";
    ASSERT_TRUE(write_file(path, referring_file({})));
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    Test_Toolkit tk;
    tk.SetLogging(true);
    TK_Status status = TK_Read_Stream_File(path.c_str(), &tk);
    std::string log = read_text("tsf_import_log.txt");
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(status, TK_Complete);
    std::string separator(std::clamp<size_t>(path.size(), 30, 80), '-');
    EXPECT_EQ(log.rfind(path + "\n" + separator + "\n", 0), 0u) << log;
    EXPECT_NE(log.find("     1: 0x3B (;)    Comment             ; TSF V14.50 "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("     3: 0x00        Termination         \n"), std::string::npos) << log;
}

namespace {

// A toolkit that keeps the messages of its errors.
class Message_Toolkit : public Test_Toolkit {
public:
    TK_Status Error(char const *message = nullptr) const override
    {
        messages.push_back(message != nullptr ? message : "");
        return Test_Toolkit::Error(message);
    }
    bool reported(char const *message) const
    {
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    }
    mutable std::vector<std::string> messages;
};

std::string const kInflatedLimitMessage = "inflated data passes the limit set for this read";

} // namespace

TEST(ReadStreamFile, AFileThatInflatesToAGibibyteIsRefusedEarlyByDefault)
{
    // A file of about a MiB whose compressed run inflates to 1 GiB of
    // Pause records: read to its end it costs a pass over every byte. By
    // default a read may inflate 64 MiB and 256 bytes for each compressed
    // byte inflated, so it ends after about a tenth of the run.
    std::string const bytes = inflating_stream::make(uint64_t(1) << 30, '\x01');
    ASSERT_FALSE(bytes.empty());
    ASSERT_LT(bytes.size(), size_t(2) << 20);
    std::string const path = temp_path("gibibyte.tsf");
    ASSERT_TRUE(write_file(path, std::vector<char>(bytes.begin(), bytes.end())));

    Message_Toolkit fresh;
    EXPECT_EQ(fresh.GetInflatedLimit(), uint64_t(64) << 20);
    EXPECT_EQ(fresh.GetInflatedPerByte(), 256u);
    EXPECT_EQ(TK_Read_Stream_File(path.c_str(), &fresh), TK_Error);
    EXPECT_TRUE(fresh.reported(kInflatedLimitMessage.c_str()));
    uint64_t const inflated = fresh.accumulator().inflated();
    EXPECT_GT(inflated, uint64_t(64) << 20);
    EXPECT_LE(inflated, (uint64_t(64) << 20) + 256 * fresh.accumulator().deflated() + (uint64_t(64) << 10));
    EXPECT_LT(inflated, uint64_t(128) << 20) << "refused early";
}

TEST(ReadStreamFile, ACallerChangesTheInflatedLimit)
{
    // 4 MiB of Pause records in about 4 KB, read under caps a caller sets:
    // the default takes it, a fixed cap decides by the inflated bytes
    // alone, a cap per compressed byte by the bytes that carried them.
    uint64_t const inflated = uint64_t(4) << 20;
    std::string const bytes = inflating_stream::make(inflated, '\x01');
    ASSERT_FALSE(bytes.empty());
    ASSERT_LT(bytes.size(), size_t(8) << 10);
    std::string const path = temp_path("four_mib.tsf");
    ASSERT_TRUE(write_file(path, std::vector<char>(bytes.begin(), bytes.end())));
    struct Case {
        uint64_t limit;
        uint32_t per_byte;
        bool set;
        TK_Status status;
    } const cases[] = {
        {0, 0, false, TK_Complete},                 // the default
        {uint64_t(1) << 20, 0, true, TK_Error},     // a fixed cap below
        {inflated + 1, 0, true, TK_Complete},       // a fixed cap above
        {0, 0, true, TK_Complete},                  // no cap
        {uint64_t(1) << 20, 8, true, TK_Error},     // 1 MiB and 8 per byte: about 1 MiB
        {uint64_t(1) << 20, 4096, true, TK_Complete}, // 1 MiB and 4096 per byte: about 17 MiB
    };
    for (auto const &c : cases) {
        Message_Toolkit tk;
        if (c.set)
            tk.SetInflatedLimit(c.limit, c.per_byte);
        EXPECT_EQ(TK_Read_Stream_File(path.c_str(), &tk), c.status)
            << c.limit << " " << c.per_byte << (tk.messages.empty() ? "" : ": " + tk.messages.back());
        EXPECT_EQ(tk.reported(kInflatedLimitMessage.c_str()), c.status == TK_Error) << c.limit;
        // Kept by Restart, which the whole-file read began with.
        EXPECT_EQ(tk.GetInflatedLimit(), c.set ? c.limit : uint64_t(64) << 20);
        EXPECT_EQ(tk.GetInflatedPerByte(), c.set ? c.per_byte : 256u);
    }
}
