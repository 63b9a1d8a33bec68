// The fuzz seeds of reading into the scene (fuzz/stream/scene_seeds) are
// streams the scene writer makes and a few built record by record. Each
// one reads cleanly into a fresh scene; with TOLVAR_WRITE_SEEDS set to a
// folder, they are written there.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/graphics/stream/binding/scene_stream_support.h"

namespace {

using namespace scene_stream;

struct Seed {
    std::string name;
    std::string bytes;
};

/* A small tree with a style, two includes, an unnamed segment and user
 * keys, written with the given write flags. */
std::string written_tree(int flags)
{
    TC_Reset_System();
    TC_Open_Segment("/src/lib/part");
    TC_Close_Segment();
    TC_Open_Segment("/src/model");
    TC_Include_Segment("/src/lib/part");
    TC_Style_Segment("/src/lib/part");
    TC_Key unnamed = TC_KOpen_Segment("");
    TC_Close_Segment();
    TC_Renumber_Key(unnamed, 5, "local");
    TC_Key a = TC_KOpen_Segment("a");
    TC_Close_Segment();
    TC_Renumber_Key(a, 6, "global");
    TC_Close_Segment();
    std::string file = temp_file("seed.tsf");
    TC_Open_Segment("/src");
    EXPECT_EQ(HTK_Write_Stream_File(file.c_str(), flags), TK_Complete);
    TC_Close_Segment();
    TC_Reset_System();
    return read_bytes(file);
}

/* A segment with viewing, size, pattern, user data and rendering-options
 * attributes, written by the scene writer. */
std::string written_attributes()
{
    TC_Reset_System();
    TC_Open_Segment("/src/model");
    float const position[3] = {0, 0, 5}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    TC_Set_Camera(position, target, up, "oblique orthographic=(10,5)", 2, 2);
    TC_Set_Camera_Near_Limit(0.25);
    TC_Set_Window(-1, 0.5, -1, 0.5);
    float const region[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    TC_Set_Polygonal_Clip_Region(3, region, "");
    TC_Set_Variable_Line_Weight("3 pixels");
    TC_Set_Text_Alignment("*>");
    TC_Set_Line_Pattern("[-- --)");
    TC_Set_User_Options("a=1,b=`x,y`");
    TC_Set_User_Index(4, 40);
    TC_Set_Rendering_Options("hsr algorithm=hidden line,hlr options=(visibility,weight=2 pixels),"
                             "lod options=(ratio=(0.5,0.25),fallback=coarsest),tessellation=cylinder=(24,12),"
                             "attribute lock=(camera,color=(face=diffuse,edge)),image tint=red");
    TC_Close_Segment();
    std::string file = temp_file("seed.tsf");
    TC_Open_Segment("/src");
    EXPECT_EQ(HTK_Write_Stream_File(file.c_str(), TK_Disable_Compression), TK_Complete);
    TC_Close_Segment();
    TC_Reset_System();
    return read_bytes(file);
}

std::vector<Seed> seeds()
{
    std::vector<Seed> out;
    out.push_back({"tree_compressed.tsf", written_tree(0)});
    out.push_back({"tree_plain.tsf", written_tree(TK_Disable_Compression)});
    Raw_Stream unnamed;
    unnamed.header().open("$1a2/part/$00ff").close().open("$xyz/a").close().end();
    out.push_back({"unnamed_components.tsf", unnamed.bytes()});
    Raw_Stream deleted;
    deleted.header().open("keep").close().open("$ab").close().tag().delete_object(0).end();
    out.push_back({"deleted_unnamed.tsf", deleted.bytes()});
    Raw_Stream reopened;
    reopened.header().open("a").open("b").close().tag().close().reopen(0).close().end();
    out.push_back({"reopened.tsf", reopened.bytes()});
    out.push_back({"written_attributes.tsf", written_attributes()});
    return out;
}

TEST(SceneSeeds, EverySeedReadsIntoAFreshScene)
{
    std::vector<Seed> all = seeds();
    if (char const *folder = std::getenv("TOLVAR_WRITE_SEEDS")) {
        std::filesystem::create_directories(folder);
        for (Seed const &s : all)
            ASSERT_TRUE(write_bytes((std::filesystem::path(folder) / s.name).string(), s.bytes));
    }
    for (Seed const &s : all) {
        SCOPED_TRACE(s.name);
        TC_Reset_System();
        std::string file = temp_file(s.name);
        ASSERT_TRUE(write_bytes(file, s.bytes));
        TC_Open_Segment("/dst");
        EXPECT_EQ(HTK_Read_Stream_File(file.c_str()), TK_Complete);
        TC_Close_Segment();
        EXPECT_FALSE(segments_below("/dst").empty());
    }
    TC_Reset_System();
}

} // namespace
