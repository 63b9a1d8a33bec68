// Reading whole files into the scene: the checks of HTK_Read_Stream_File
// (header comment, open-segment depth), segments made unnamed when a read
// is complete, and what a read that stops early leaves.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/stream/image_records.h"
#include "tests/graphics/stream/binding/scene_stream_support.h"
#include "tests/graphics/stream/inflating_stream.h"

namespace {

using namespace scene_stream;

class ReadFile : public Scene_Test {
protected:
    /* Writes the stream to a file and reads it into /dst (left open while
     * reading, closed afterwards) with the toolkit; answers the status. */
    TK_Status read(std::string const &bytes, HStreamFileToolkit &tk, char const *leaf)
    {
        std::string file = temp_file(leaf);
        EXPECT_TRUE(write_bytes(file, bytes));
        TC_Open_Segment("/dst");
        int depth = open_segments();
        TK_Status status = HTK_Read_Stream_File(file.c_str(), &tk);
        EXPECT_EQ(open_segments(), depth) << "the reader left the open-segment stack changed";
        TC_Close_Segment();
        return status;
    }
};

TEST_F(ReadFile, WithoutTheHeaderCommentTheReadFailsThoughEveryRecordParsed)
{
    Raw_Stream stream;
    stream.file_info().open("a").close().end();
    Recording_Toolkit tk;
    EXPECT_EQ(read(stream.bytes(), tk, "no_header.tsf"), TK_Error);
    EXPECT_TRUE(tk.reported("header comment was never processed (thus format version is uncertain)"));
    // The records before the end are in the scene all the same.
    EXPECT_EQ(segments_below("/dst"), std::vector<std::string>{"/dst/a"});

    // The same records after a header read cleanly.
    Raw_Stream with_header;
    with_header.header().open("b").close().end();
    Recording_Toolkit clean;
    EXPECT_EQ(read(with_header.bytes(), clean, "header.tsf"), TK_Complete);
    EXPECT_TRUE(clean.messages().empty());
}

TEST_F(ReadFile, ARecordFailingInsideSegmentsLeavesTheCallersDepth)
{
    // Delete_Object and Reopen_Segment of an index that was never tagged
    // fail in their Execute, two segments deep in the stream.
    struct Case {
        char const *what;
        Raw_Stream stream;
    };
    Case cases[2] = {{"delete", {}}, {"reopen", {}}};
    cases[0].stream.header().open("outer").open("inner").delete_object(12345).close().close().end();
    cases[1].stream.header().open("outer").open("inner").reopen(7).close().close().end();
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        HStreamFileToolkit tk;
        EXPECT_EQ(read(c.stream.bytes(), tk, "failing.tsf"), TK_Error);
        // The read stopped where the record failed.
        EXPECT_EQ(segments_below("/dst"), (std::vector<std::string>{"/dst/outer", "/dst/outer/inner"}));
        TC_Delete_Segment("/dst/outer");
    }
}

TEST_F(ReadFile, ANewerFileWhoseRecordFailsInsideASegmentLeavesTheCallersDepth)
{
    // A file newer than this reader is read on; a record failing there
    // ends the base read with TK_Version, not TK_Error, and the segment it
    // failed in must still be closed.
    std::string bytes = ";; TSF V54.50 \n";
    Raw_Stream records;
    records.file_info().open("outer").delete_object(12345).close().end();
    bytes += records.bytes();
    Recording_Toolkit tk;
    EXPECT_EQ(read(bytes, tk, "newer_failing.tsf"), TK_Error);
    EXPECT_TRUE(tk.reported("invalid tsf data or internal error: unmatched open or close segment"))
        << ::testing::PrintToString(tk.messages());
}

TEST_F(ReadFile, AStreamEndingWithItsSegmentsOpenLeavesTheCoreBalanced)
{
    // The toolkit closes the stream's top segment at the end of every
    // block, so the Termination record inside two open segments ends a
    // complete read.
    Raw_Stream stream;
    stream.header().open("outer").open("inner").end();
    HStreamFileToolkit tk;
    EXPECT_EQ(read(stream.bytes(), tk, "unclosed.tsf"), TK_Complete);
    EXPECT_EQ(segments_below("/dst"), (std::vector<std::string>{"/dst/outer", "/dst/outer/inner"}));
}

TEST_F(ReadFile, HexadecimalComponentsBecomeUnnamedSegmentsWhenTheReadIsComplete)
{
    Raw_Stream stream;
    stream.header().open("$1a2/part/$00ff").close().open("$xyz/a").close().end();
    HStreamFileToolkit tk;
    ASSERT_EQ(read(stream.bytes(), tk, "unnamed.tsf"), TK_Complete);
    std::vector<std::string> below = segments_below("/dst");
    // Two unnamed segments ("@" and a key), "part" between them keeps its
    // name, and "$xyz" is a name like any other.
    ASSERT_EQ(below.size(), 5u) << ::testing::PrintToString(below);
    EXPECT_EQ(below[0], "/dst/$xyz");
    EXPECT_EQ(below[1], "/dst/$xyz/a");
    std::string unnamed = below[2];
    EXPECT_EQ(unnamed.compare(0, 6, "/dst/@"), 0) << unnamed;
    EXPECT_EQ(below[3], unnamed + "/part");
    EXPECT_EQ(below[4].compare(0, unnamed.size() + 7, unnamed + "/part/@"), 0) << below[4];
    EXPECT_EQ(tk.GetUnnamedSegments(), nullptr);
}

TEST_F(ReadFile, AReadThatStopsEarlyKeepsTheDollarNames)
{
    // No Termination record: the read runs out of file.
    Raw_Stream stream;
    stream.header().open("$1a2/part/$00ff").close().open("$xyz/a").close();
    HStreamFileToolkit tk;
    EXPECT_EQ(read(stream.bytes(), tk, "early.tsf"), TK_Error);
    EXPECT_EQ(segments_below("/dst"),
              (std::vector<std::string>{"/dst/$1a2", "/dst/$1a2/part", "/dst/$1a2/part/$00ff", "/dst/$xyz",
                                        "/dst/$xyz/a"}));
    // Exactly the two "$" and hexadecimal segments wait to lose their names.
    std::vector<ID_Key> waiting;
    for (auto *node = tk.GetUnnamedSegments(); node != nullptr; node = node->next)
        waiting.push_back(TC_KShow_Original_Key(node->key));
    std::vector<ID_Key> expected = {TC_KShow_Original_Key(TC_KCreate_Segment("/dst/$1a2/part/$00ff")),
                                    TC_KShow_Original_Key(TC_KCreate_Segment("/dst/$1a2"))};
    std::sort(waiting.begin(), waiting.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(waiting, expected);
}

TEST_F(ReadFile, AnUnnamedSegmentDeletedLaterInTheReadIsSkippedWhenNamesAreRemoved)
{
    // "$ab" is registered to lose its name; a Tag gives it file index 0
    // and a later Delete_Object of index 0 deletes it before the end.
    Raw_Stream stream;
    stream.header().open("keep").close().open("$ab").close().tag().delete_object(0).end();
    Recording_Toolkit tk;
    EXPECT_EQ(read(stream.bytes(), tk, "deleted.tsf"), TK_Complete);
    EXPECT_TRUE(tk.messages().empty()) << ::testing::PrintToString(tk.messages());
    EXPECT_EQ(segments_below("/dst"), std::vector<std::string>{"/dst/keep"});
    // The segment read into keeps its name.
    EXPECT_EQ(TC_QShow_Existence("/dst", "self"), 1);
}

TEST_F(ReadFile, AReferenceWhoseSegmentAnEarlierReferenceEmptiedLeavesTheCallersSegmentAlone)
{
    // "outer.tsf" is read into /dst/p, which is emptied first: that deletes
    // /dst/p/c, the segment "inner.tsf" was to be read into. The inner file
    // then reads into the segment the caller has open, which keeps its
    // other contents and stays open.
    Raw_Stream outer;
    outer.header().open("from outer").close().end();
    ASSERT_TRUE(write_bytes(temp_file("emptied_outer.tsf"), outer.bytes()));
    Raw_Stream inner;
    inner.header().open("from inner").close().end();
    ASSERT_TRUE(write_bytes(temp_file("emptied_inner.tsf"), inner.bytes()));
    Raw_Stream main;
    main.header()
        .open("p")
        .reference("emptied_outer.tsf")
        .open("c")
        .reference("emptied_inner.tsf")
        .close()
        .close()
        .end();

    TC_Create_Segment("/dst/keep");
    Recording_Toolkit tk;
    EXPECT_EQ(read(main.bytes(), tk, "emptied_main.tsf"), TK_Complete);
    EXPECT_EQ(segments_below("/dst"),
              (std::vector<std::string>{"/dst/from inner", "/dst/keep", "/dst/p", "/dst/p/from outer"}));
}

TEST_F(ReadFile, AMissingFileFailsWithoutChangingTheScene)
{
    HStreamFileToolkit tk;
    TC_Open_Segment("/dst");
    int depth = open_segments();
    EXPECT_EQ(HTK_Read_Stream_File(temp_file("absent.tsf").c_str(), &tk), TK_Error);
    EXPECT_EQ(open_segments(), depth);
    TC_Close_Segment();
    EXPECT_TRUE(segments_below("/dst").empty());
    // Without a toolkit a temporary one reads and is gone.
    TC_Open_Segment("/dst");
    EXPECT_EQ(HTK_Read_Stream_File(temp_file("absent.tsf").c_str()), TK_Error);
    EXPECT_EQ(open_segments(), depth);
    TC_Close_Segment();
}

} // namespace

namespace {

void put8(std::string &d, int v) { d.push_back(static_cast<char>(v & 0xFF)); }
void put32(std::string &d, int v)
{
    for (int k = 0; k < 4; ++k)
        put8(d, static_cast<int>((static_cast<unsigned>(v) >> (8 * k)) & 0xFF));
}

/* A referenced image record (26 bytes): its pixels live in another file
 * and read as a shared placeholder of width x height. */
std::string referenced_image(int format, int width, int height)
{
    std::string r = "i";
    r.append(12, '\0');
    put8(r, format);
    put32(r, width);
    put32(r, height);
    put8(r, 99);
    put8(r, 1);
    put8(r, 0);
    r += "x";
    return r;
}

int images_below(char const *path)
{
    int count = 0;
    char type[64] = {};
    TC_Key key = -1;
    TC_Begin_Contents_Search(path, "image");
    while (TC_Find_Contents(type, &key) != 0)
        ++count;
    TC_End_Contents_Search();
    return count;
}

} // namespace

/* The reader builds one placeholder for references of one format and
 * size; the scene gets a copy of it for each reference. The first copy
 * stands for the placeholder the reader charged, every further one is
 * charged to the read's expansion account: three small references read
 * whole, and a document of 4096 x 4096 references ends after the first
 * instead of taking 64 MiB for each. */
TEST_F(ReadFile, CopiesOfAReferencedImagesPlaceholderAreChargedAfterTheFirst)
{
    std::string const header = std::string(";; TSF V14.50 \nI") + std::string(4, '\0');
    std::string small = header;
    for (int i = 0; i < 3; ++i)
        small += referenced_image(TKO_Image_RGB, 64, 64);
    small += std::string(1, '\0');
    Recording_Toolkit tk;
    EXPECT_EQ(read(small, tk, "three_references.tsf"), TK_Complete);
    EXPECT_EQ(images_below("/dst"), 3);
    // The placeholder (64 x 64 x 3 bytes) and two copies of four bytes a
    // pixel, as the scene keeps true colour.
    EXPECT_EQ(tk.GetExpanded(), uint64_t(64 * 64 * 3 + 2 * 64 * 64 * 4));

    TC_Flush_Contents("/dst", "everything");
    std::string large = header;
    for (int i = 0; i < 20; ++i)
        large += referenced_image(TKO_Image_RGBA, 4096, 4096);
    large += std::string(1, '\0');
    Recording_Toolkit bounded;
    EXPECT_EQ(read(large, bounded, "many_references.tsf"), TK_Error);
    EXPECT_TRUE(bounded.reported("records expand past the limit set for this read"));
    EXPECT_EQ(images_below("/dst"), 1);
    EXPECT_LE(bounded.GetExpanded(), bounded.ExpansionAllowance());
}

/* A MiB of compressed Pause records standing for 1 GiB: the whole-file
 * reader's default inflated limit ends the read after about 64 MiB. */
TEST_F(ReadFile, AFileInflatingToAGibibyteIsRefusedEarly)
{
    std::string const bytes = inflating_stream::make(uint64_t(1) << 30, '\x01');
    ASSERT_FALSE(bytes.empty());
    Recording_Toolkit tk;
    EXPECT_EQ(read(bytes, tk, "gibibyte.tsf"), TK_Error);
    EXPECT_TRUE(tk.reported("inflated data passes the limit set for this read"));
}
