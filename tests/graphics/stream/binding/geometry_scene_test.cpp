// Whole files of definitions and geometry: what the scene writer puts into
// a stream and the reader makes of it in a fresh graphics system, compared
// through the core's Show_ queries.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/graphics/stream/binding/scene_stream_support.h"

namespace {

using namespace scene_stream;

class GeometryFiles : public Scene_Test {};

signed char const kStar[] = {10, 0, 0, 2, 3, 4, -6, 8, 0};

/* The definitions of the open segment, one line each, sorted (the order
 * in which a segment lists its definitions is not part of them). */
std::vector<std::string> definitions_of_open_segment()
{
    std::vector<std::string> out;
    std::vector<char> name(4096, '\0');
    std::vector<char> text(4096, '\0');
    TC_Begin_Local_Texture_Search();
    while (TC_Find_Texture(name.data()) != 0) {
        text[0] = '\0';
        TC_Show_Local_Texture(name.data(), text.data());
        out.push_back(std::string("texture ") + name.data() + ": " + text.data());
    }
    TC_End_Texture_Search();
    TC_Begin_Glyph_Search();
    while (TC_Find_Glyph(name.data()) != 0) {
        int32_t size = 0;
        TC_Show_Glyph_Size(name.data(), &size);
        std::vector<char> program(static_cast<size_t>(size) + 1, '\0');
        TC_Show_Glyph(name.data(), program.data());
        std::string line = std::string("glyph ") + name.data() + ":";
        for (int i = 0; i < size; ++i)
            line += " " + std::to_string(static_cast<int>(static_cast<signed char>(program[static_cast<size_t>(i)])));
        out.push_back(line);
    }
    TC_End_Glyph_Search();
    TC_Begin_Line_Style_Search();
    while (TC_Find_Line_Style(name.data()) != 0) {
        text[0] = '\0';
        TC_Show_Line_Style(name.data(), text.data());
        out.push_back(std::string("line style ") + name.data() + ": " + text.data());
    }
    TC_End_Line_Style_Search();
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(GeometryFiles, DefinitionsOfASegmentSurviveAWholeFile)
{
    for (int flags : {0, static_cast<int>(TK_Disable_Compression)}) {
        TC_Reset_System();
        TC_Open_Segment("/src/model");
        TC_Define_Local_Texture("grain", "source=wood,tiling=mirror,decal,interpolation filter=bilinear");
        TC_Define_Local_Texture("knots", "source=wood,layout=spherical,no modulate,parameter offset=2");
        TC_Define_Glyph("star", sizeof kStar, reinterpret_cast<char const *>(kStar));
        TC_Define_Line_Style("dotty", "10 dash, 6 blank");
        TC_Define_Line_Style("double", "dash, parallel, 2 offset, dash");
        std::vector<std::string> const expected = definitions_of_open_segment();
        TC_Close_Segment();
        ASSERT_EQ(expected.size(), 5u);

        std::string file = temp_file("definitions.tsf");
        TC_Open_Segment("/src");
        ASSERT_EQ(HTK_Write_Stream_File(file.c_str(), flags), TK_Complete);
        TC_Close_Segment();
        TC_Reset_System();

        TC_Open_Segment("/dst");
        ASSERT_EQ(HTK_Read_Stream_File(file.c_str()), TK_Complete);
        TC_Close_Segment();
        TC_Open_Segment("/dst/model");
        EXPECT_EQ(definitions_of_open_segment(), expected) << flags;
        TC_Close_Segment();
    }
}

} // namespace
