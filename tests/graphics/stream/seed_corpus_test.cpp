// The fuzz seeds of whole-file reading are small valid streams that the
// writer makes; this test keeps them valid and in step with the writer.
// With TOLVAR_WRITE_SEEDS set to a folder, it writes them there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/graphics/stream/shell_shapes.h"
#include "tests/graphics/stream/tsf_test_writer.h"

namespace {

// The name serves both as the file name in the seed folder and as the name of the temporary file
// that is read back.
struct Seed {
    char const *name;
    std::vector<char> bytes;
};

std::vector<char> plain_segments()
{
    Test_Toolkit tk;
    tk.SetWriteFlags(TK_Disable_Compression);
    Tsf_Writer w(tk);
    TK_Open_Segment a, b;
    a.SetSegment("model");
    b.SetSegment("part");
    TK_Close_Segment close;
    TK_Comment note("plain stream");
    // One close record is written twice: the first ends "part", the second ends "model".
    return w.whole({{&note}, {&a}, {&b}, {&close}, {&close}});
}

// Called once for each dictionary format that has a seed, 3 and 1, with the same records, so the
// two seeds differ only in that setting.
std::vector<char> compressed_with_dictionary(int format)
{
    Test_Toolkit tk;
    tk.SetWriteFlags(TK_Generate_Dictionary | TK_Force_Tags);
    tk.SetDictionaryFormat(format, 1);
    Tsf_Writer w(tk, 64);
    TK_Open_Segment a, b;
    a.SetSegment("assembly");
    b.SetSegment("bolt");
    TK_Close_Segment close;
    TK_Referenced_Segment include('<');
    include.SetSegment("/include library/bolt");
    include.SetCondition("metric");
    TK_Referenced_Segment style('{');
    style.SetSegment("/style library/steel");
    // An identity matrix with the translation 10, 20, 30 in its last row.
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
    TK_Instance instance(1, 0, 4, 0, 1, m);
    float lo[3] = {0, 0, 0}, hi[3] = {1, 2, 3};
    TK_Bounding local('b', lo, hi);
    TK_Renumber key('K', 1234);
    TK_Reopen_Segment reopen;
    reopen.SetIndex(1);
    TK_Delete_Object del;
    del.SetIndex(2);
    float box[6] = {-5, -5, -5, 5, 5, 5};
    // The closes repeat the number of the segment they end, 3 for "bolt" and 1 for "assembly". The
    // reopen record refers to 1 and the deletion to 2, the number given to the include, so these
    // numbers and the indices set above must change together.
    return w.whole({{&a, 1},
                    {&include, 2},
                    {&b, 3},
                    {&local},
                    {&instance, 5},
                    {&key},
                    {&close, 3},
                    {&style},
                    {&close, 1},
                    {&reopen},
                    {&close, 1},
                    {&del}},
                   box);
}

std::vector<char> scopes_and_pauses()
{
    Test_Toolkit tk;
    tk.SetWriteFlags(TK_Disable_Compression);
    Tsf_Writer w(tk);
    // This stream is put together by hand because bare opcodes stand between the records. The
    // header must come first and finish() last.
    w.header();
    TK_Open_Segment a;
    a.SetSegment("s");
    w.record(a);
    w.opcode(':');
    TK_Comment inside("attributes of the geometry");
    w.record(inside);
    w.opcode(0x00); // ends the attribute scope
    w.opcode(0x01);
    w.opcode(',');
    TK_Dictionary_Locater locater;
    w.record(locater);
    TK_Close_Segment close;
    w.record(close);
    // With the attribute scope closed above, this second 0x00 ends the stream itself.
    w.opcode(0x00);
    return w.finish();
}

std::vector<char> newer_version()
{
    Test_Toolkit tk;
    // A higher target than the other seeds use. The reader must still get through the file to
    // TK_Complete.
    tk.SetTargetVersion(1500);
    Tsf_Writer w(tk);
    TK_Open_Segment a;
    a.SetSegment("from the future");
    TK_Close_Segment close;
    return w.whole({{&a}, {&close}});
}

std::vector<char> meshes()
{
    Test_Toolkit tk;
    tk.SetWriteFlags(TK_Disable_Compression);
    // Vertex bits are shared by three coordinates: 36 gives 12 bits each, and the 24 set further
    // down gives 8. The setting is taken from the toolkit when a record is written, so the change
    // must stay between the records.
    tk.SetNumVertexBits(36);
    Tsf_Writer w(tk);
    TK_Mesh plain, packed, eight_bit, holder;
    plain.SetGrid(2, 3);
    packed.SetGrid(3, 2);
    eight_bit.SetGrid(1, 4);
    holder.SetGrid(2, 2);
    // Fills the points with a short repeating pattern from -1.5 to 2.5: the first five values are
    // -1.5, 0.5, 2.5, -0.5 and 1.5.
    for (TK_Mesh *m : {&plain, &packed, &eight_bit, &holder})
        for (int i = 0; i < 3 * m->GetPointCount(); ++i)
            m->GetPoints()[i] = static_cast<float>((i * 7) % 5) - 1.5f;
    packed.SetOptions(TK_Polyhedron::Option_Compressed_Points | TK_Polyhedron::Option_Attributes);
    eight_bit.SetOptions(TK_Polyhedron::Option_Compressed_Points);
    // A mesh whose attribute section holds a collection of one record.
    holder.SetOptions(TK_Polyhedron::Option_Attributes);
    float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    // The mesh gets the only pointer to this record; nothing here deletes it.
    holder.AppendCollectionItem(new TK_Bounding('b', lo, hi));
    w.header();
    w.record(plain, 1);
    w.record(packed, 2);
    tk.SetNumVertexBits(24);
    w.record(eight_bit, 3);
    w.record(holder, 4);
    w.opcode(0x00);
    return w.finish();
}

std::vector<char> shells()
{
    Test_Toolkit tk;
    tk.SetWriteFlags(TK_Disable_Compression);
    Tsf_Writer w(tk);
    test_shape grid = open_grid(5, 6), tube = open_tube(5, 2);
    TK_Shell plain, points, block, old_block, proxy;
    // The counts are set before the arrays are filled, since the copies write straight into the
    // shell's own storage. set_faces takes the length of the whole list, counts included, and not
    // the number of faces.
    auto fill = [](TK_Shell &shell, test_shape const &s, unsigned char options) {
        shell.set_points(s.point_count());
        std::copy(s.points.begin(), s.points.end(), shell.GetPoints());
        shell.set_faces(static_cast<int>(s.faces.size()));
        std::copy(s.faces.begin(), s.faces.end(), shell.GetFaceList());
        shell.SetOptions(options);
    };
    fill(plain, tube, 0);
    plain.GetFaceList()[0] = 3; // a plain list with a hole entry
    fill(points, tube, TK_Polyhedron::Option_Compressed_Points);
    fill(block, grid, TK_Polyhedron::Option_Compressed_Points | TK_Polyhedron::Option_Connectivity);
    fill(old_block, grid, TK_Polyhedron::Option_Connectivity);
    proxy.SetOptions(TK_Polyhedron::Option_Bounding_Only);
    w.header();
    w.record(plain, 1);
    w.record(points, 2);
    w.record(block, 3);
    // Lowered only now, after the header and three records, so that the same grid is also written
    // with the connectivity form of an older target.
    tk.SetTargetVersion(905);
    w.record(old_block, 4);
    w.record(proxy, 5);
    w.opcode(0x00);
    return w.finish();
}

std::vector<Seed> seeds()
{
    return {{"plain_segments.tsf", plain_segments()},
            {"compressed_dictionary_3.tsf", compressed_with_dictionary(3)},
            {"compressed_dictionary_1.tsf", compressed_with_dictionary(1)},
            {"scopes_and_pauses.tsf", scopes_and_pauses()},
            {"newer_version.tsf", newer_version()},
            {"meshes.tsf", meshes()},
            {"shells.tsf", shells()}};
}

std::filesystem::path seed_folder()
{
    return std::filesystem::path(TOLVAR_SOURCE_DIR) / "fuzz" / "stream" / "seeds";
}

} // namespace

TEST(SeedCorpus, SeedsAreCompleteStreamsAndMatchTheWriter)
{
    // Writing does not end the test. The checks below still run, and they compare with the source
    // tree's seeds even when the files were written to another folder.
    if (char const *out = std::getenv("TOLVAR_WRITE_SEEDS")) {
        std::filesystem::create_directories(out);
        for (auto const &s : seeds())
            ASSERT_TRUE(write_file((std::filesystem::path(out) / s.name).string(), s.bytes));
    }
    for (auto const &s : seeds()) {
        // Keeps each seed small, as suits a starting input for fuzzing.
        EXPECT_LT(s.bytes.size(), 2048u) << s.name;
        std::string path = temp_path(s.name);
        ASSERT_TRUE(write_file(path, s.bytes));
        Test_Toolkit tk;
        EXPECT_EQ(TK_Read_Stream_File(path.c_str(), &tk), TK_Complete) << s.name;
        // Compared as strings built from a begin and an end, so that zero bytes in the stream
        // count like others.
        std::string kept = read_text((seed_folder() / s.name).string());
        EXPECT_EQ(kept, std::string(s.bytes.begin(), s.bytes.end()))
            << s.name << " differs from the writer's; regenerate with TOLVAR_WRITE_SEEDS="
            << seed_folder().string();
    }
}
