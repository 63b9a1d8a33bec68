// Whole files: a segment tree written with HTK_Write_Stream_File and read
// back with HTK_Read_Stream_File into a fresh scene gives the same tree;
// the file's header, its Pause records and its fonts; and the revisit
// order that makes two writes of one scene alike.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "graphics/stream/binding/segment_walker.h"
#include "graphics/stream/structure_records.h"
#include "tests/graphics/stream/binding/scene_stream_support.h"

namespace {

using namespace scene_stream;

/* /src with two includes (one with a local key), a style, a user key on
 * the root, a global key on a subsegment and an unnamed subsegment with a
 * local key. */
TC_Key build_source_tree()
{
    // The calls nest by open and close, so names given without a slash land in whatever segment is
    // open at that point. Below the root this makes seven segments: lib, part, look, model, a, the
    // unnamed one and inner.
    TC_Open_Segment("/src");
    TC_Open_Segment("lib");
    TC_Open_Segment("part");
    TC_Close_Segment();
    TC_Open_Segment("look");
    TC_Close_Segment();
    TC_Close_Segment();
    TC_Open_Segment("model");
    // The part segment already exists here, so creating it by path just yields its key for the
    // include. The include's own key is kept, since it is the include and not the included segment
    // that gets number 55 further down.
    TC_Key include = TC_KInclude_Segment_By_Key(TC_KCreate_Segment("/src/lib/part"));
    TC_Style_Segment("/src/lib/look");
    TC_Key a = TC_KOpen_Segment("a");
    TC_Include_Segment("/src/lib/look");
    TC_Close_Segment();
    TC_Key unnamed = TC_KOpen_Segment("");
    TC_Open_Segment("inner");
    TC_Close_Segment();
    TC_Close_Segment();
    // The three renumberings run while /src/model is still open, the segment that directly holds
    // the include, "a" and the unnamed segment. Moving them below the next close would put the
    // local keys 55 and 77 in another context.
    TC_Renumber_Key(unnamed, 77, "local");
    TC_Renumber_Key(a, 99, "global");
    TC_Renumber_Key(include, 55, "local");
    TC_Close_Segment();
    TC_Close_Segment();
    // Both segments are closed by now, so the root is addressed by its full path. The caller gets
    // the key obtained here, not 4711, and can check that both lead to the same segment.
    TC_Key root = TC_KCreate_Segment("/src");
    TC_Renumber_Key(root, 4711, "global");
    return root;
}

// Answers the lines of a log that contain word, by a case-sensitive substring search, so a longer
// word that contains it counts too. Tests take the size of the result as the number of records of
// one kind. An empty log gives an empty list.
std::vector<std::string> log_lines_with(std::string const &log, char const *word)
{
    std::vector<std::string> found;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        // A last line without a line feed still counts: for "a\nPause" the second search finds
        // nothing, end becomes 7, the line is "Pause", and start moves to 8, which ends the loop.
        if (end == std::string::npos)
            end = log.size();
        std::string line = log.substr(start, end - start);
        if (line.find(word) != std::string::npos)
            found.push_back(line);
        start = end + 1;
    }
    return found;
}

bool contains_ignoring_case(std::string const &haystack, std::string const &needle)
{
    auto lower = [](std::string s) {
        // The lambda takes unsigned char because the text searched is the raw content of a binary
        // file. A byte above 127 could be negative as a plain char, and std::tolower is undefined
        // for such values.
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    return lower(haystack).find(lower(needle)) != std::string::npos;
}

class WholeFile : public Scene_Test {};

TEST_F(WholeFile, TreeReadIntoAFreshSceneIsTheTreeWritten)
{
    // The dump is taken before the write, so that one list serves twice: to show that writing left
    // the source as it was, and to compare with what the read builds. Its paths start with "./",
    // which lets trees under /src and /dst compare equal.
    TC_Key root = build_source_tree();
    std::vector<std::string> written = dump_tree("/src");
    // What the dump must see, so that an empty dump cannot pass.
    ASSERT_NE(std::find(written.begin(), written.end(), "./model includes ./lib/part key 55 local"),
              written.end());
    ASSERT_NE(std::find(written.begin(), written.end(), "./model styles ./lib/look"), written.end());
    ASSERT_NE(std::find(written.begin(), written.end(), "./model/a key 99 global"), written.end());

    std::string file = temp_file("tree.tsf");
    // Counted before /src is opened and compared after it is closed, so a segment the writer
    // leaves open, or closes once too often, shows up as a difference.
    int depth = open_segments();
    TC_Open_Segment("/src");
    EXPECT_EQ(HTK_Write_Stream_File(file.c_str(), 0), TK_Complete);
    TC_Close_Segment();
    EXPECT_EQ(open_segments(), depth);

    // The root keeps its user key, on the same segment.
    char status[64] = {};
    TC_Show_Key_Status(4711, status);
    EXPECT_STREQ(status, "global");
    // A renumbered segment answers to its user key as well as to its first one. Comparing the
    // original keys of both shows that 4711 still names the segment the builder returned, not
    // another one given the same number.
    EXPECT_EQ(TC_KShow_Original_Key(4711), TC_KShow_Original_Key(root));
    EXPECT_EQ(dump_tree("/src"), written);

    // The header comment: the Comment opcode, "; TSF V14.50 ", a line feed.
    std::string bytes = read_bytes(file);
    // One opcode byte, thirteen characters of text and the line feed make fifteen. The opcode
    // happens to equal the semicolon that starts the text, hence 0x3B twice.
    static unsigned char const kHeader[15] = {0x3B, 0x3B, 0x20, 0x54, 0x53, 0x46, 0x20, 0x56,
                                              0x31, 0x34, 0x2E, 0x35, 0x30, 0x20, 0x0A};
    // This check has to end the test on failure, because the comparison below reads fifteen bytes
    // whatever the length of the file.
    ASSERT_GE(bytes.size(), sizeof kHeader);
    EXPECT_EQ(std::memcmp(bytes.data(), kHeader, sizeof kHeader), 0);

    // Clears the source tree and its global keys, so what the dump of /dst shows can have come
    // from the file alone.
    TC_Reset_System();
    TC_Open_Segment("/dst");
    // Counted anew with /dst open, since the read runs inside that segment and has to leave it
    // open.
    depth = open_segments();
    EXPECT_EQ(HTK_Read_Stream_File(file.c_str()), TK_Complete);
    EXPECT_EQ(open_segments(), depth);
    TC_Close_Segment();
    EXPECT_EQ(dump_tree("/dst"), written);
}

TEST_F(WholeFile, EveryFramingReadsBackToTheSameTree)
{
    // Compressed or not, with a dictionary or not, in whole or in
    // one-byte blocks: the same tree comes back.
    struct Case {
        // One way of framing the stream: the write flags, and the block size in bytes that both
        // the writer and the reader are given.
        int flags;
        int block;
    } const cases[] = {
        {0, 32768},
        {TK_Disable_Compression, 32768},
        {TK_Generate_Dictionary, 32768},
        {TK_Generate_Dictionary | TK_Disable_Compression, 1},
        {TK_Generate_Dictionary | TK_No_Dictionary_Record, 7},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " block " << c.block);
        // Every case starts from a cleared scene; otherwise the /dst read in the case before would
        // still be there and the new read would add to it.
        TC_Reset_System();
        build_source_tree();
        std::vector<std::string> written = dump_tree("/src");
        std::string file = temp_file("framing.tsf");
        std::string log = temp_file("framing_log.txt");
        HStreamFileToolkit tk;
        tk.SetWriteFlags(c.flags);
        tk.SetBufferLimit(c.block);
        tk.SetLogging(true);
        tk.SetLogFile(log.c_str());
        TC_Open_Segment("/src");
        ASSERT_EQ(HTK_Write_Stream_File(file.c_str(), 0, &tk), TK_Complete);
        TC_Close_Segment();
        // A dictionary is expected in the log when it is asked for and its record is not
        // suppressed. That makes one line for the third and fourth cases, and none for the first
        // two or for the last, which sets both flags.
        bool dictionary = (c.flags & TK_Generate_Dictionary) != 0 && (c.flags & TK_No_Dictionary_Record) == 0;
        EXPECT_EQ(log_lines_with(read_bytes(log), "Dictionary").size(), dictionary ? 1u : 0u);
        TC_Reset_System();
        TC_Open_Segment("/dst");
        HStreamFileToolkit reader;
        // With the limit of the fourth case the reader has to cope with records cut after any
        // byte, not just with whole ones.
        reader.SetBufferLimit(c.block);
        EXPECT_EQ(HTK_Read_Stream_File(file.c_str(), &reader), TK_Complete);
        TC_Close_Segment();
        EXPECT_EQ(dump_tree("/dst"), written);
    }
}

TEST_F(WholeFile, WriteKeepsNoDataButTheFileAndLeavesTheToolkitRestarted)
{
    build_source_tree();
    std::string file = temp_file("again.tsf");
    HStreamFileToolkit tk;
    tk.SetWriteFlags(TK_Disable_Compression);
    TC_Open_Segment("/src");
    ASSERT_EQ(HTK_Write_Stream_File(file.c_str(), 0, &tk), TK_Complete);
    // The bytes have to be taken now, as the second write goes to the same path and replaces them.
    std::string first = read_bytes(file);
    // The same toolkit writes the same scene to the same bytes.
    ASSERT_EQ(HTK_Write_Stream_File(file.c_str(), 0, &tk), TK_Complete);
    TC_Close_Segment();
    EXPECT_EQ(read_bytes(file), first);
    // The tag counter is back at zero after a finished write. A counter that ran on would give the
    // next write other tag numbers and so other bytes.
    EXPECT_EQ(tk.PeekTagIndex(), 0);
}

TEST_F(WholeFile, SmallBlocksGiveTheSameBytesAsOneBlock)
{
    // Every record may be cut by the end of a block; the writer resumes
    // where it stopped, inside nested segment walks too.
    build_source_tree();
    // The cast gives both entries the type int, without which the list in the loop would have no
    // single element type.
    for (int flags : {0, int(TK_Disable_Compression)}) {
        SCOPED_TRACE(flags);
        std::vector<std::string> files;
        // The large limit comes first because its file is the reference, files[0], that the three
        // others are compared with. The limit is part of the file name, so the four files of a
        // pass stand side by side.
        for (int limit : {32768, 1, 5, 64}) {
            std::string file = temp_file("blocks" + std::to_string(limit) + ".tsf");
            HStreamFileToolkit tk;
            tk.SetWriteFlags(flags);
            tk.SetBufferLimit(limit);
            int depth = open_segments();
            TC_Open_Segment("/src");
            ASSERT_EQ(HTK_Write_Stream_File(file.c_str(), 0, &tk), TK_Complete) << limit;
            TC_Close_Segment();
            EXPECT_EQ(open_segments(), depth);
            files.push_back(read_bytes(file));
        }
        // The comparison is wrapped in a truth check, so a failure prints the index of the limit
        // and not two binary files.
        for (size_t i = 1; i < files.size(); ++i)
            EXPECT_TRUE(files[i] == files[0]) << i;
    }
}

// What the callback records and how it is told to stop. The caller owns it and it has to outlive
// the write, since the toolkit holds just a pointer to it.
struct Progress {
    int calls = 0;
    uint32_t last_total = 0;
    // A negative value lets the write run to its end; a positive n refuses at call n.
    int stop_after = -1;
};

// Progress callback; value is the pointer given to SetProgressValue and must be a Progress. The
// first argument, the position, is ignored. Answering false asks the writer to stop.
bool report_progress(uint32_t, uint32_t total, void *value)
{
    Progress *p = static_cast<Progress *>(value);
    ++p->calls;
    p->last_total = total;
    // The count is raised before this test. With stop_after 12, calls 1 to 11 answer true, and the
    // twelfth finds 12 < 12 false and stops the write.
    return p->stop_after < 0 || p->calls < p->stop_after;
}

TEST_F(WholeFile, ProgressIsReportedPerBlockAndCanStopTheWrite)
{
    build_source_tree();
    TC_Open_Segment("/src");
    // Counting has a toolkit of its own, so the one that writes starts without any state from the
    // count. Both work on /src, which stays open for the whole test.
    HStreamFileToolkit counter;
    // Header records, the segments (two records each), the include and
    // style references, the end: more than the segments alone.
    int total = counter.CountObjects(nullptr);
    // The seven are the segments below the root, two records each, which makes 14. The other
    // records must push the total above that.
    EXPECT_GT(total, 2 * 7);

    Progress going;
    HStreamFileToolkit tk;
    // Eight bytes per block spread even this small tree over many blocks, which gives the callback
    // more than one call.
    tk.SetBufferLimit(8);
    tk.SetProgressCallback(report_progress);
    tk.SetProgressValue(&going);
    EXPECT_EQ(HTK_Write_Stream_File(temp_file("progress.tsf").c_str(), 0, &tk), TK_Complete);
    EXPECT_GT(going.calls, 1);
    EXPECT_EQ(going.last_total, static_cast<uint32_t>(total));

    Progress stopping;
    stopping.stop_after = 12; // inside the segment walk
    // The settings are given again, so that the second write does not depend on what the finished
    // one left in the toolkit.
    tk.SetBufferLimit(8);
    tk.SetProgressCallback(report_progress);
    tk.SetProgressValue(&stopping);
    // Here /src is already open and counted, so the comparison has to come before the close below.
    // A write stopped inside nested segments must close those it had opened.
    int depth = open_segments();
    EXPECT_EQ(HTK_Write_Stream_File(temp_file("stopped.tsf").c_str(), 0, &tk), TK_Abort);
    // Exactly twelve also shows that the callback is not asked again once it has refused.
    EXPECT_EQ(stopping.calls, 12);
    EXPECT_EQ(open_segments(), depth);
    TC_Close_Segment();
}

TEST_F(WholeFile, WithoutCompressionAndRevisitsTheLogListsTwoPauses)
{
    build_source_tree();
    std::string file = temp_file("pauses.tsf");
    std::string log = temp_file("pauses_log.txt");
    HStreamFileToolkit tk;
    tk.SetWriteFlags(TK_Disable_Compression);
    // The log names the records written one per line, which makes it possible to count them
    // without parsing the binary file.
    tk.SetLogging(true);
    tk.SetLogFile(log.c_str());
    TC_Open_Segment("/src");
    ASSERT_EQ(HTK_Write_Stream_File(file.c_str(), 0, &tk), TK_Complete);
    TC_Close_Segment();
    std::string text = read_bytes(log);
    EXPECT_EQ(log_lines_with(text, "Pause").size(), 2u) << text;
    EXPECT_TRUE(log_lines_with(text, "Start_Compression").empty()) << text;
    EXPECT_EQ(log_lines_with(text, "Termination").size(), 1u) << text;
}

TEST_F(WholeFile, FontsAreWrittenFromVersion650AndNeverTheBuiltInOnes)
{
    // The core defines the built-in stroked font itself.
    std::vector<std::string> defined;
    char name[256];
    // Lists the fonts known before any scene is built. The list must not be empty, or finding no
    // font in the files would prove nothing.
    TC_Begin_Font_Search("?picture", "defined");
    while (TC_Find_Font(name) != 0)
        defined.push_back(name);
    TC_End_Font_Search();
    ASSERT_FALSE(defined.empty());

    struct Case {
        // Hundreds are the major version and the rest the minor one: 1450 is written as "V14.50"
        // and 649 as "V6.49".
        int version;
        char const *version_line;
    } const cases[] = {{1450, "; TSF V14.50 "}, {649, "; TSF V6.49 "}};
    for (Case const &c : cases) {
        SCOPED_TRACE(c.version);
        // The scene is not reset between the cases, so the second round opens the same /scene and
        // part again. Nothing here depends on a fresh scene.
        TC_Open_Segment("/scene");
        TC_Open_Segment("part");
        TC_Close_Segment();
        std::string file = temp_file("fonts.tsf");
        std::string log = temp_file("fonts_log.txt");
        HStreamFileToolkit tk;
        // Compression is off so that text in the file can be found by a plain search; compressed,
        // a font name could be present and still not match.
        tk.SetWriteFlags(TK_Disable_Compression);
        tk.SetTargetVersion(c.version);
        tk.SetLogging(true);
        tk.SetLogFile(log.c_str());
        ASSERT_EQ(HTK_Write_Stream_File(file.c_str(), 0, &tk), TK_Complete);
        TC_Close_Segment();
        std::string bytes = read_bytes(file);
        EXPECT_NE(bytes.find(c.version_line), std::string::npos);
        for (char const *builtin : {"Dorudad", "Newfield", "Brooktondale", "Kuma"})
            EXPECT_FALSE(contains_ignoring_case(bytes, builtin)) << builtin;
        std::string text = read_bytes(log);
        EXPECT_TRUE(log_lines_with(text, "Font").empty()) << text;
    }
}

TEST_F(WholeFile, AFontDefinedByTheSceneIsNotWrittenForVersion649)
{
    // A font of the scene's own: the built-in font's glyphs under another
    // name.
    char options[256] = {};
    int32_t length = 0;
    // The size is asked for first, because the buffer for the font data must exist before the
    // second call fills it. The options text received is passed on unchanged to the definition of
    // the copy.
    TC_Show_Font_Size("dorudad", options, &length);
    ASSERT_GT(length, 0);
    std::vector<char> data(static_cast<size_t>(length));
    TC_Show_Font("dorudad", options, &length, data.data());
    TC_Define_Font("scene font", options, length, data.data());
    std::vector<std::string> defined;
    char name[256];
    TC_Begin_Font_Search("?picture", "defined");
    while (TC_Find_Font(name) != 0)
        defined.push_back(name);
    TC_End_Font_Search();
    // The copy has to be known to the core before the write; otherwise its absence from the file
    // would say nothing about the version.
    ASSERT_NE(std::find(defined.begin(), defined.end(), "scene font"), defined.end())
        << ::testing::PrintToString(defined);

    TC_Open_Segment("/scene");
    std::string file = temp_file("font649.tsf");
    std::string log = temp_file("font649_log.txt");
    HStreamFileToolkit tk;
    tk.SetWriteFlags(TK_Disable_Compression);
    tk.SetTargetVersion(649);
    tk.SetLogging(true);
    tk.SetLogFile(log.c_str());
    EXPECT_EQ(HTK_Write_Stream_File(file.c_str(), 0, &tk), TK_Complete);
    TC_Close_Segment();
    EXPECT_EQ(read_bytes(file).find("scene font"), std::string::npos);
    EXPECT_TRUE(log_lines_with(read_bytes(log), "Font").empty());
}

TEST_F(WholeFile, ExcludedSubsegmentsAreLeftOut)
{
    build_source_tree();
    std::string file = temp_file("excluded.tsf");
    HStreamFileToolkit tk;
    TC_Open_Segment("/src");
    // Exclusions are set after the toolkit's Restart, before the write.
    tk.AddExcludedSegment(TC_KCreate_Segment("/src/lib/part"));
    ASSERT_EQ(HTK_Write_Stream_File(file.c_str(), 0, &tk), TK_Complete);
    TC_Close_Segment();
    TC_Reset_System();
    TC_Open_Segment("/dst");
    ASSERT_EQ(HTK_Read_Stream_File(file.c_str()), TK_Complete);
    TC_Close_Segment();
    // Neither the segment nor the include that leads to it is written;
    // the rest is.
    std::vector<std::string> read = dump_tree("/dst");
    // The substring matches the line of the segment itself as well as that of the include,
    // "./model includes ./lib/part", so one search covers both.
    for (std::string const &line : read)
        EXPECT_EQ(line.find("lib/part"), std::string::npos) << line;
    // The sibling look and the style reference to it must survive, which shows that neither lib
    // nor model was dropped as a whole.
    EXPECT_NE(std::find(read.begin(), read.end(), "./lib/look"), read.end());
    EXPECT_NE(std::find(read.begin(), read.end(), "./model styles ./lib/look"), read.end());
}

TEST_F(WholeFile, WriteToAFolderThatDoesNotExistFailsBalanced)
{
    build_source_tree();
    // The failure must come back as a status with /src still open, so that the caller's own close
    // stays matched.
    int depth = open_segments();
    TC_Open_Segment("/src");
    EXPECT_EQ(HTK_Write_Stream_File(temp_file("no/such/folder/x.tsf").c_str(), 0), TK_Error);
    TC_Close_Segment();
    EXPECT_EQ(open_segments(), depth);
}

/* ---- the order of revisits ---- */

class Revisit_Probe : public HStreamFileToolkit {
public:
    using HStreamFileToolkit::sort_revisit;
    using BStreamFileToolkit::revisit;
    // The head of the list; the items still belong to the toolkit.
    Internal_Revisit_Item *list() const { return m_revisit; }
    /* Takes the list away as the writer does for a pass. */
    void take_list()
    {
        // The next pointer is read before the item that holds it is deleted. Just the list is
        // emptied: the mixed mark keeps its value, which one of the tests below relies on.
        while (m_revisit != nullptr) {
            Internal_Revisit_Item *item = m_revisit;
            m_revisit = item->m_next;
            delete item;
        }
    }
    bool mixed() const { return m_mixed_revisit != 0; }
};

TEST(RevisitOrder, WholeListByPriorityHighestFirstEqualOnesInListOrder)
{
    // Long enough that ranges lie far deeper than sixteen partitions, with
    // many equal priorities in an order no quicksort keeps.
    Revisit_Probe tk;
    // A fixed seed gives the same priorities on every run; the unsigned arithmetic wraps by
    // definition.
    unsigned int seed = 12345;
    int const count = 5000;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Seven values, 0 to 6, for 5000 items leave several hundred equal ones at each priority.
        float priority = static_cast<float>((seed >> 16) % 7);
        // An item takes its key from the last key set on the toolkit, so each one can be told
        // apart by its number i.
        tk.SetLastKey(i);
        ASSERT_EQ(tk.revisit('s', priority, 0), TK_Normal);
    }
    // The list order before sorting (newest first).
    std::vector<std::pair<float, ID_Key>> before;
    for (Internal_Revisit_Item *item = tk.list(); item != nullptr; item = item->m_next)
        before.emplace_back(item->m_priority, item->m_key);
    ASSERT_EQ(tk.sort_revisit(), TK_Normal);
    std::vector<std::pair<float, ID_Key>> after;
    for (Internal_Revisit_Item *item = tk.list(); item != nullptr; item = item->m_next)
        after.emplace_back(item->m_priority, item->m_key);

    // The stable sort is the model for the order wanted. From (2, key 5), (3, key 4), (2, key 1)
    // it makes (3, key 4), (2, key 5), (2, key 1). As the pairs hold the keys too, the comparison
    // fails when equal priorities change places.
    std::vector<std::pair<float, ID_Key>> expected = before;
    std::stable_sort(expected.begin(), expected.end(),
                     [](auto const &a, auto const &b) { return a.first > b.first; });
    ASSERT_EQ(after.size(), expected.size());
    EXPECT_TRUE(after == expected);
    EXPECT_FALSE(tk.mixed());
}

TEST(RevisitOrder, AnItemOtherThanASegmentMarksTheListMixed)
{
    Revisit_Probe tk;
    tk.SetLastKey(1);
    ASSERT_EQ(tk.revisit('s', 1.0f, 0), TK_Normal);
    tk.SetLastKey(2);
    // The type letter differs from the first item's in case alone, and that is enough to mark the
    // whole list.
    ASSERT_EQ(tk.revisit('S', 2.0f, 0), TK_Normal);
    ASSERT_EQ(tk.sort_revisit(), TK_Normal);
    EXPECT_TRUE(tk.mixed());
    EXPECT_EQ(tk.list()->m_key, 2);
}

TEST(RevisitOrder, AListOfSegmentsAloneIsNotMixedAfterAMixedOne)
{
    // The writer holds the segments of a mixed pass back for the next
    // pass; that pass, of segments alone, must take them.
    Revisit_Probe tk;
    tk.SetLastKey(1);
    ASSERT_EQ(tk.revisit('S', 1.0f, 0), TK_Normal);
    ASSERT_EQ(tk.sort_revisit(), TK_Normal);
    ASSERT_TRUE(tk.mixed());
    tk.take_list();
    tk.SetLastKey(2);
    ASSERT_EQ(tk.revisit('s', 0.0f, 0), TK_Normal);
    // The emptying above did not touch the mark, so it is this sort that has to clear it when it
    // finds segments alone.
    ASSERT_EQ(tk.sort_revisit(), TK_Normal);
    EXPECT_FALSE(tk.mixed());
}

} // namespace

namespace {

/* A toolkit whose prewalk record queues revisits of the whole-file
 * bounding record, so that a write of a scene without geometry still
 * makes revisit passes. */
class Revisiting_Toolkit : public HStreamFileToolkit {
public:
    using BStreamFileToolkit::revisit;
};

// A comment record used as a hook: when the toolkit interprets it in the prewalk, it queues one
// revisit for each priority given.
class Queue_Revisits : public TK_Comment {
public:
    Queue_Revisits(Revisiting_Toolkit &tk, std::vector<float> priorities)
        : TK_Comment("revisits follow"), m_tk(tk), m_priorities(std::move(priorities))
    {
    }
    // The toolkit passed in is ignored in favour of m_tk, because revisit is reachable from here
    // just through Revisiting_Toolkit, which makes it public. The first failing status is handed
    // back, and items queued before it stay queued.
    TK_Status Interpret(BStreamFileToolkit &, ID_Key, int) override
    {
        for (size_t i = 0; i < m_priorities.size(); ++i) {
            // Numbers from 1000 upwards give every item a key of its own, even where priorities
            // repeat.
            m_tk.SetLastKey(static_cast<ID_Key>(1000 + i));
            TK_Status status = m_tk.revisit('B', m_priorities[i], 0);
            if (status != TK_Normal)
                return status;
        }
        return TK_Normal;
    }
    using TK_Comment::Interpret;

private:
    // A reference, so the toolkit must exist for as long as this handler is used.
    Revisiting_Toolkit &m_tk;
    std::vector<float> m_priorities;
};

TEST_F(WholeFile, RevisitItemsAreWrittenInOnePassAndReadBack)
{
    build_source_tree();
    std::vector<std::string> written = dump_tree("/src");
    for (int flags : {int(TK_Disable_Compression), 0, int(TK_Generate_Dictionary)}) {
        SCOPED_TRACE(flags);
        std::vector<std::string> files;
        // Two rounds, each with a new toolkit, write the same scene, and their files must match
        // byte for byte. The log is shared and replaced, so it is read within its round.
        for (int round = 0; round < 2; ++round) {
            std::string file = temp_file("revisits" + std::to_string(round) + ".tsf");
            std::string log = temp_file("revisits_log.txt");
            Revisiting_Toolkit tk;
            tk.SetWriteFlags(flags);
            tk.SetLogging(true);
            tk.SetLogFile(log.c_str());
            // Six items, with priority 3 three times, so that the order of equal items takes part.
            // With the header's own record they make the seven Bounding_Info lines counted below.
            tk.SetPrewalkHandler(new Queue_Revisits(tk, {1, 3, 3, 0, 2, 3}));
            TC_Open_Segment("/src");
            ASSERT_EQ(HTK_Write_Stream_File(file.c_str(), 0, &tk), TK_Complete);
            TC_Close_Segment();
            std::string text = read_bytes(log);
            // The header's bounding and one per revisit item, between the
            // pause before the pass and the pause after it.
            EXPECT_EQ(log_lines_with(text, "Bounding_Info").size(), 7u) << text;
            EXPECT_EQ(log_lines_with(text, "Pause").size(), 2u) << text;
            files.push_back(read_bytes(file));
        }
        EXPECT_TRUE(files[0] == files[1]);
        TC_Open_Segment("/dst");
        EXPECT_EQ(HTK_Read_Stream_File(temp_file("revisits0.tsf").c_str()), TK_Complete);
        TC_Close_Segment();
        EXPECT_EQ(dump_tree("/dst"), written);
        // Removed so that the next set of flags reads into an empty segment again, while /src
        // stays for the next write.
        TC_Delete_Segment("/dst");
    }
}

} // namespace

namespace {

class GivenPath : public Scene_Test {};

/* The whole stream GenerateBuffer makes of path, block by block. */
TK_Status generate(HStreamFileToolkit &tk, char const *path, std::string &out)
{
    std::vector<char> block(64);
    // The bound turns a generator that keeps answering TK_Pending into an error instead of an
    // endless loop. At 64 bytes a block it leaves room for 6,400,000 bytes.
    for (int guard = 0; guard < 100000; ++guard) {
        int used = 0;
        TK_Status status = tk.GenerateBuffer(block.data(), static_cast<int>(block.size()), used, path);
        // Appended before the status is looked at, because the call that reports the end can still
        // have filled part of the block.
        out.append(block.data(), static_cast<size_t>(used));
        if (status != TK_Pending)
            return status;
    }
    return TK_Error;
}

TEST_F(GivenPath, UnnamedComponentsOfThePathAreWrittenWithDollars)
{
    TC_Open_Segment("/src");
    TC_Key unnamed = TC_KOpen_Segment("");
    TC_Open_Segment("leaf");
    TC_Close_Segment();
    TC_Close_Segment();
    TC_Close_Segment();
    std::vector<char> text(4096, '\0');
    TC_Show_Segment(unnamed, text.data());
    std::string path = text.data(); // "/src/@<hex>"
    ASSERT_NE(path.find("/@"), std::string::npos) << path;

    HStreamFileToolkit tk;
    tk.SetWriteFlags(TK_Disable_Compression);
    std::string bytes;
    // No segment is opened by the test at this point: the path given to the generator, not an open
    // segment, says what is written.
    int depth = open_segments();
    ASSERT_EQ(generate(tk, path.c_str(), bytes), TK_Complete);
    EXPECT_EQ(open_segments(), depth);
    std::string dollars = path;
    // The index is valid because the path was checked above to contain "/@"; without that check a
    // failed search would index far outside the string.
    dollars[dollars.find('@')] = '$';
    EXPECT_NE(bytes.find(dollars), std::string::npos);
    // Searches the whole stream, so no other record may carry the core's own spelling of the
    // unnamed segment either.
    EXPECT_EQ(bytes.find('@'), std::string::npos);
    EXPECT_NE(bytes.find("leaf"), std::string::npos);
}

TEST_F(GivenPath, AWalkOfAPathThatNamesNothingFails)
{
    Recording_Toolkit tk;
    HTK_Segment_Walker walker;
    // The walker is called directly, without a file around it, so both the status and the message
    // come from the walk itself.
    EXPECT_EQ(walker.Interpret(tk, -1, "/nowhere/at all"), TK_Error);
    EXPECT_TRUE(tk.reported("Segment '/nowhere/at all' can not be found"))
        << ::testing::PrintToString(tk.messages());
}

} // namespace
