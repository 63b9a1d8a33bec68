// Rendering options that many segments hold alike, written and read: a
// tree whose segments were given the same options writes the same bytes
// as the same tree whose segments each came to those options on their own
// (given more, then that more taken away), and reads back into segments
// that each show them and change them alone.
#include <string>
#include <vector>

#include "tests/graphics/stream/binding/scene_stream_support.h"

namespace {

using namespace scene_stream;

class SharedRenderingOptions : public Scene_Test {};

constexpr int kSegments = 12;
constexpr const char *kOptions = "attribute lock=(visibility,color), hidden line removal options=(pattern=dashed)";

std::string segment_name(int i) { return "c" + std::to_string(i); }

/* /t with kSegments subsegments holding kOptions, every third also a
 * line (so that the file holds geometry between the options). With
 * `own`, each segment comes to the options through a second setting and
 * an unset of it, which leaves it settings of its own. */
void build_tree(bool own)
{
    TC_Open_Segment("/t");
    for (int i = 0; i < kSegments; ++i) {
        TC_Open_Segment(segment_name(i).c_str());
        if (own) {
            TC_Set_Rendering_Options((std::string(kOptions) + ", stereo").c_str());
            TC_UnSet_One_Rendering_Option("stereo");
        } else {
            TC_Set_Rendering_Options(kOptions);
        }
        TC_Set_Visibility("off");
        if (i % 3 == 0)
            TC_Insert_Line(0, 0, 0, i, 1, 0);
        TC_Close_Segment();
    }
    TC_Close_Segment();
}

std::string written_bytes(std::string const &leaf)
{
    std::string const file = temp_file(leaf);
    TC_Open_Segment("/t");
    EXPECT_EQ(HTK_Write_Stream_File(file.c_str(), TK_Disable_Compression), TK_Complete);
    TC_Close_Segment();
    return read_bytes(file);
}

std::string shown_options(std::string const &path)
{
    char buffer[1024] = "";
    TC_Open_Segment(path.c_str());
    TC_Show_Rendering_Options(buffer);
    TC_Close_Segment();
    return buffer;
}

TEST_F(SharedRenderingOptions, SharedAndOwnSettingsWriteTheSameBytes)
{
    build_tree(false);
    std::string const shared = written_bytes("shared_options.tsf");
    TC_Reset_System();
    build_tree(true);
    std::string const own = written_bytes("own_options.tsf");
    // The options are in the file at all: their record's opcode follows
    // every segment's opening.
    ASSERT_GT(shared.size(), 100u);
    EXPECT_EQ(shared, own);
}

TEST_F(SharedRenderingOptions, SegmentsReadBackShowTheOptionsAndChangeAlone)
{
    build_tree(false);
    std::string const file = temp_file("shared_round_trip.tsf");
    TC_Open_Segment("/t");
    ASSERT_EQ(HTK_Write_Stream_File(file.c_str(), 0), TK_Complete);
    TC_Close_Segment();

    TC_Reset_System();
    TC_Open_Segment("/r");
    ASSERT_EQ(HTK_Read_Stream_File(file.c_str()), TK_Complete);
    TC_Close_Segment();
    // What the file says of the options (its record holds the lock words
    // whole) is read back into each segment alike.
    std::string const expected = shown_options("/r/" + segment_name(0));
    ASSERT_NE(expected.find("attribute lock"), std::string::npos) << expected;
    for (int i = 1; i < kSegments; ++i)
        EXPECT_EQ(shown_options("/r/" + segment_name(i)), expected) << i;

    TC_Open_Segment(("/r/" + segment_name(5)).c_str());
    TC_UnSet_One_Rendering_Option("hidden line removal options");
    TC_Close_Segment();
    EXPECT_NE(shown_options("/r/" + segment_name(5)), expected);
    EXPECT_EQ(shown_options("/r/" + segment_name(5)).find("hidden line"), std::string::npos);
    for (int i = 0; i < kSegments; ++i)
        if (i != 5)
            EXPECT_EQ(shown_options("/r/" + segment_name(i)), expected) << i;
}

} // namespace
