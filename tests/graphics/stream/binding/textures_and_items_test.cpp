// What the writer puts ahead of the scene and beside it: the textures
// whose source image is in the scene (each image once), and single items
// written as streams of their own.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/graphics/stream/binding/scene_stream_support.h"

namespace {

using namespace scene_stream;

class SceneTextures : public Scene_Test {};

struct Found_Texture {
    std::string name;
    std::string source;
    ID_Key image;
    int write_image;
};

std::vector<Found_Texture> textures_of(HStreamFileToolkit const &tk)
{
    std::vector<Found_Texture> out;
    for (auto *node = tk.GetTextures(); node != nullptr; node = node->next)
        out.push_back({node->name, node->source ? node->source : "", node->image_key, node->write_image});
    return out;
}

TEST_F(SceneTextures, OnlyTexturesWhoseImageIsInTheSceneAreKeptEachImageWrittenOnce)
{
    unsigned char pixels[2 * 2 * 3] = {};
    TC_Open_Segment("/images");
    TC_Key wood = TC_KInsert_Image(0, 0, 0, "rgb, name=wood", 2, 2, pixels);
    TC_Close_Segment();
    ASSERT_NE(wood, -1);
    char format[256] = {};
    float x, y, z;
    int32_t w, h;
    TC_Show_Image_Size(wood, &x, &y, &z, format, &w, &h);
    ASSERT_NE(std::strstr(format, ",name=wood"), nullptr) << format;

    TC_Define_Texture("floor", "source=wood, tiling=repeat");
    TC_Define_Texture("table", "source=\"wood\"");
    TC_Define_Texture("missing", "source=stone");
    TC_Define_Texture("plain", "tiling=repeat");

    HStreamFileToolkit tk;
    tk.find_textures();
    // A named image is a texture of its own name as well (the core
    // defines it); "missing" and "plain" have no image in the scene.
    std::vector<Found_Texture> found = textures_of(tk);
    std::vector<std::string> names;
    int writers = 0;
    for (auto const &f : found) {
        names.push_back(f.name);
        EXPECT_EQ(f.source, "wood") << f.name;
        EXPECT_EQ(f.image, wood) << f.name;
        writers += f.write_image;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"floor", "table", "wood"}));
    // One of them writes the image; the others only refer to it.
    EXPECT_EQ(writers, 1);
}

TEST_F(SceneTextures, ATextureWithoutItsImageIsNotWritten)
{
    TC_Define_Texture("missing", "source=stone");
    TC_Open_Segment("/scene/part");
    TC_Close_Segment();
    std::string file = temp_file("textures.tsf");
    std::string log = temp_file("textures_log.txt");
    HStreamFileToolkit tk;
    tk.SetWriteFlags(TK_Disable_Compression);
    tk.SetLogging(true);
    tk.SetLogFile(log.c_str());
    TC_Open_Segment("/scene");
    ASSERT_EQ(HTK_Write_Stream_File(file.c_str(), 0, &tk), TK_Complete);
    TC_Close_Segment();
    std::string text = read_bytes(log);
    EXPECT_EQ(text.find("texture images"), std::string::npos) << text;
    EXPECT_EQ(text.find("Texture "), std::string::npos) << text;
    EXPECT_NE(text.find("(part)"), std::string::npos) << text;
}

class SingleItem : public Scene_Test {};

TEST_F(SingleItem, AKeyThatIsNoGeometryWritesAnEmptyStream)
{
    TC_Key segment = TC_KCreate_Segment("/scene");
    struct Case {
        int flags;
        std::vector<unsigned char> bytes;
    } const cases[] = {
        // Only the Termination record.
        {TK_Disable_Compression, {0x00}},
    };
    for (Case const &c : cases) {
        HStreamFileToolkit tk;
        tk.SetWriteFlags(c.flags);
        std::vector<char> block(256);
        int used = -1;
        ASSERT_EQ(tk.GenerateOneItemBuffer(block.data(), static_cast<int>(block.size()), used, segment),
                  TK_Complete);
        ASSERT_EQ(used, static_cast<int>(c.bytes.size()));
        EXPECT_EQ(std::memcmp(block.data(), c.bytes.data(), c.bytes.size()), 0);
        // The flags are the caller's again.
        EXPECT_EQ(tk.GetWriteFlags(), c.flags);
    }
    // Compressed: a run with nothing in it, which a reader parses through.
    HStreamFileToolkit tk;
    std::vector<char> block(256);
    int used = -1;
    ASSERT_EQ(tk.GenerateOneItemBuffer(block.data(), static_cast<int>(block.size()), used, segment), TK_Complete);
    ASSERT_GE(used, 3);
    EXPECT_EQ(block[0], 'Z');
    EXPECT_EQ(block[static_cast<size_t>(used) - 1], '\0');
    HStreamFileToolkit reader;
    EXPECT_EQ(reader.ParseBuffer(block.data(), used), TK_Complete);
}

} // namespace
