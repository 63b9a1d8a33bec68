/*
 * segment_caps_test.cpp - what a stream of segment records may make: a
 * tree nested 100,000 levels deep is read (with the nesting cap lifted)
 * and deleted in linear time and without deep recursion; the nesting cap
 * refuses what would reach past it, however the names climb and
 * descend; every segment and every user option is charged to the read's
 * expansion account, so that a compressed file of a few hundred KB
 * describing twelve million segments is refused with the account's
 * message.
 */
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/stream/attribute_records.h"
#include "graphics/stream/binding/value_handlers.h"
#include "graphics/stream/stream_messages.h"
#include "tests/graphics/stream/binding/binding_test_support.h"

namespace {

/* A whole stream whose records are `body` (raw record bytes) in one
 * compressed run: the writer's header, then 'Z', the deflated body and
 * its 'z', then the Termination record. */
std::vector<char> compressed_stream(std::string const &body)
{
    Test_Toolkit tk;
    tk.SetWriteFlags(TK_Disable_Compression);
    Tsf_Writer writer(tk);
    writer.header();
    std::vector<char> out = writer.finish();
    out.push_back('Z');
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    std::string const run = body + "z";
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(run.data()));
    z.avail_in = static_cast<uInt>(run.size());
    std::vector<char> block(1 << 16);
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        z.next_out = reinterpret_cast<Bytef *>(block.data());
        z.avail_out = static_cast<uInt>(block.size());
        status = deflate(&z, Z_FINISH);
        if (status != Z_OK && status != Z_STREAM_END) {
            ADD_FAILURE() << "deflate " << status;
            break;
        }
        out.insert(out.end(), block.data(), block.data() + (block.size() - z.avail_out));
    }
    deflateEnd(&z);
    out.push_back('\0');
    return out;
}

/* The bytes of an Open_Segment record. */
void open_record(std::string &body, std::string const &name)
{
    body += '(';
    body += static_cast<char>(name.size());
    body += name;
}

/* `depth` nested Open_Segment records of `name`, all closed again. */
std::string nested(int depth, std::string const &name)
{
    std::string body;
    body.reserve(static_cast<size_t>(depth) * (name.size() + 3));
    for (int i = 0; i < depth; ++i)
        open_record(body, name);
    body.append(static_cast<size_t>(depth), ')');
    return body;
}

/* "/target" and `depth` components "d" below it. */
std::string chain_path(int depth)
{
    std::string path = "/target";
    path.reserve(path.size() + 2 * static_cast<size_t>(depth));
    for (int i = 0; i < depth; ++i)
        path += "/d";
    return path;
}

class SegmentCaps : public Scene_Test {
protected:
    void SetUp() override
    {
        Scene_Test::SetUp();
        TC_Create_Segment("/target");
    }
};

TEST_F(SegmentCaps, AHundredThousandLevelsAreReadAndDeleted)
{
    constexpr int kDepth = 100000;
    std::vector<char> const stream = compressed_stream(nested(kDepth, "d"));
    ASSERT_LT(stream.size(), 4096u) << "a small file";
    Capturing_Toolkit tk;
    tk.SetNestingLimit(0);
    // Each level is opened below the last: the read is linear only while
    // opening below a segment costs the same at every depth.
    ASSERT_EQ(read_into("/target", stream, tk), TK_Complete) << testing::PrintToString(tk.messages);
    EXPECT_TRUE(segment_exists(chain_path(kDepth).c_str()));
    EXPECT_FALSE(segment_exists((chain_path(kDepth) + "/d").c_str()));
    // Deleting the tree walks all its levels with no stack in proportion.
    TC_Delete_Segment("/target");
    EXPECT_FALSE(segment_exists("/target"));
    EXPECT_FALSE(segment_exists("/target/d"));
}

TEST_F(SegmentCaps, TheNestingCapRefusesWhatWouldReachPastIt)
{
    int const cap = HStreamFileToolkit::Default_Nesting_Limit;
    auto components = [](int n) {
        std::string name = "d";
        for (int i = 1; i < n; ++i)
            name += "/d";
        return name;
    };
    // A name may climb back: "x/y" and then "../.." below it, over and
    // over, nests twice as many records as the cap without going deeper
    // than three levels.
    std::string climbing;
    open_record(climbing, "top");
    for (int i = 0; i < cap; ++i) {
        open_record(climbing, "x/y");
        open_record(climbing, "../..");
    }
    climbing.append(static_cast<size_t>(2 * cap + 1), ')');
    // Down to the cap two levels a record, then a name that would go two
    // further before it climbs back.
    std::string passing;
    for (int i = 0; i < cap / 2; ++i)
        open_record(passing, "d/d");
    open_record(passing, "d/d/../..");
    passing.append(static_cast<size_t>(cap / 2 + 1), ')');
    struct Case {
        char const *what;
        std::string body;
        bool refused;
        std::string deepest;  // made
        std::string deeper;   // not made
    };
    std::vector<Case> const cases = {
        {"one level a record, up to the cap", nested(cap, "d"), false, chain_path(cap), chain_path(cap + 1)},
        {"one level a record, past the cap", nested(cap + 1, "d"), true, chain_path(cap), chain_path(cap + 1)},
        {"fifty levels a record", nested(cap / 50 + 1, components(50)), true, chain_path(cap), chain_path(cap + 1)},
        {"climbing back on the way", climbing, false, "/target/top/x/y", "/target/top/x/y/x"},
        {"a name passing the cap on its way", passing, true, chain_path(cap), chain_path(cap + 1)},
    };
    for (Case const &c : cases) {
        TC_Delete_Segment("/target");
        TC_Create_Segment("/target");
        Capturing_Toolkit tk;
        TK_Status const status = read_into("/target", compressed_stream(c.body), tk);
        EXPECT_EQ(status, c.refused ? TK_Error : TK_Complete) << c.what << testing::PrintToString(tk.messages);
        EXPECT_EQ(tk.reported(tk_msg::kSegmentNestingLimit), c.refused) << c.what;
        EXPECT_TRUE(segment_exists(c.deepest.c_str())) << c.what;
        EXPECT_FALSE(segment_exists(c.deeper.c_str())) << c.what;
    }
}

TEST_F(SegmentCaps, EverySegmentIsChargedToTheReadsExpansionAccount)
{
    // Ten one-letter segments fit an allowance of ten segments and their
    // names; the eleventh is refused before it is made.
    uint64_t const each = 256 + 1;
    for (int opened : {10, 11}) {
        TC_Delete_Segment("/target");
        TC_Create_Segment("/target");
        std::string body;
        for (int i = 0; i < opened; ++i) {
            open_record(body, std::string(1, static_cast<char>('a' + i)));
            body += ')';
        }
        Capturing_Toolkit tk;
        tk.SetExpansionLimit(10 * each, 0);
        TK_Status const status = read_into("/target", compressed_stream(body), tk);
        EXPECT_EQ(status, opened <= 10 ? TK_Complete : TK_Error) << opened;
        EXPECT_EQ(tk.reported(tk_msg::kExpansionLimit), opened > 10) << opened;
        EXPECT_EQ(subsegment_count("/target"), 10) << opened;
    }
}

TEST_F(SegmentCaps, ATreeOfTwelveMillionSegmentsInAFewHundredKbIsRefused)
{
    // 26 children a level, five levels: 26^5 leaves, 12.4 million segments
    // in 49 MB of records that deflate to a few hundred KB.
    std::string body;
    body.reserve(size_t(52) << 20);
    auto open_children = [&body](int level, auto &self) -> void {
        for (char letter = 'a'; letter <= 'z'; ++letter) {
            open_record(body, std::string(1, letter));
            if (level < 5)
                self(level + 1, self);
            body += ')';
        }
    };
    open_children(1, open_children);
    std::vector<char> const stream = compressed_stream(body);
    body.clear();
    body.shrink_to_fit();
    EXPECT_LE(stream.size(), 320u * 1024 + 512);
    Capturing_Toolkit tk;
    TK_Status const status = read_into("/target", stream, tk);
    EXPECT_EQ(status, TK_Error);
    EXPECT_TRUE(tk.reported(tk_msg::kExpansionLimit)) << testing::PrintToString(tk.messages);
    // What the defaults allow: 64 MiB and 256 bytes for every byte of the
    // file, at 257 bytes a segment, far below the 12 million asked for.
    int32_t made = 0;
    TC_Begin_Contents_Search("/target/...", "subsegments");
    TC_Show_Contents_Count(&made);
    TC_End_Contents_Search();
    uint64_t const allowance = HStreamFileToolkit::Default_Expansion_Limit +
                               uint64_t(HStreamFileToolkit::Default_Expansion_Per_Byte) * stream.size();
    EXPECT_LE(static_cast<uint64_t>(made), allowance / 257);
    EXPECT_LT(made, 1000000);
    TC_Delete_Segment("/target");
}

TEST_F(SegmentCaps, EveryUserOptionIsChargedToTheReadsExpansionAccount)
{
    // A hundred options "o0=1,...": each costs its item besides the text.
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += (i ? ",o" : "o") + std::to_string(i) + "=1";
    uint64_t const charge = 100 * HTK_User_Options::kUserOptionCharge + text.size();
    for (uint64_t limit : {charge, charge - 1}) {
        TC_Delete_Segment("/target");
        TC_Create_Segment("/target");
        TK_User_Options options;
        options.SetText(text.c_str());
        std::vector<char> const stream = stream_of({{&options}});
        Capturing_Toolkit tk;
        tk.SetExpansionLimit(limit, 0);
        TK_Status const status = read_into("/target", stream, tk);
        bool const fits = limit == charge;
        EXPECT_EQ(status, fits ? TK_Complete : TK_Error) << limit;
        EXPECT_EQ(tk.reported(tk_msg::kExpansionLimit), !fits) << limit;
        int32_t length = 0;
        TC_Open_Segment("/target");
        TC_Show_User_Options_Length(&length);
        TC_Close_Segment();
        EXPECT_EQ(length > 0, fits) << limit;
    }
}

} // namespace
