// Fuzz seeds holding the switch, rendering-option, resource, image, NURBS
// and level-of-detail records: small valid streams the writer makes, kept
// in fuzz/stream/seeds so the stream fuzz targets start from streams that
// reach these records. This test keeps them valid and in step with the
// writer; with TOLVAR_WRITE_SEEDS set to a folder it writes them there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/stream/image_records.h"
#include "graphics/stream/lod_record.h"
#include "graphics/stream/nurbs_records.h"
#include "graphics/stream/point_records.h"
#include "graphics/stream/rendering_options.h"
#include "graphics/stream/resource_records.h"
#include "graphics/stream/switch_records.h"
#include "tests/graphics/stream/tsf_test_writer.h"

namespace {

// Builds three small streams in memory, checks that they parse to the end, and compares them with
// the copies kept on disk. seeds() gathers the results of the three builder functions, and both
// tests rebuild them through it. The lod flag picks the toolkit that reads a seed, and the exact
// flag decides whether the kept file must match byte for byte or only parse. Writing new files,
// when asked for, happens before the comparison, so a run that writes into the seed folder
// compares against what it has just written.
struct Seed {
    char const *name;
    std::vector<char> bytes;
    bool lod;   // needs a toolkit that reads levels of detail
    bool exact; // false when it holds JPEG data, whose bytes the codec's
                // version may change: the kept seed must then only read
};

/* A test toolkit with the level-of-detail handler bound. */
class Lod_Test_Toolkit : public Test_Toolkit {
public:
    // A new toolkit treats 0x19 as an unhandled opcode, so a stream with this record could not be
    // read without the binding.
    Lod_Test_Toolkit() { SetOpcodeHandler(0x19, new TK_LOD); }
};

std::vector<char> option_records()
{
    Test_Toolkit tk;
    // Leaves the record bytes in the seed as they were written, within reach of small mutations.
    tk.SetWriteFlags(TK_Disable_Compression);
    Tsf_Writer w(tk);
    TK_Open_Segment open;
    open.SetSegment("options");
    TK_Close_Segment close;

    TK_Heuristics heuristics;
    heuristics.SetMask(0x7FFFFF);
    heuristics.SetValue(0x7FFFFF);
    heuristics.SetCulling(TKO_Heur_Cull_Obscuration | TKO_Heur_Cull_Extent |
                          TKO_Heur_Cull_Extended | TKO_Heur_Cull_Use_Octree);
    heuristics.SetPixelThreshold(4);
    heuristics.SetMaximumExtent(2);
    heuristics.SetOrderedWeight(2, 0.5f);
    TK_Visibility visibility;
    visibility.SetGeometry(0x1810081);
    visibility.SetValue(0x1000001);
    TK_Selectability selectability;
    selectability.SetGeometry(0x4081);
    selectability.SetActionSet(TK_Selectability::Down, 0x4001);

    TK_Rendering_Options options;
    options.SetMask(0, 0x7FFFFFFF);
    options.SetValue(0, 0x7FFFFFFF);
    options.SetMask(1, 0xFFFF);
    options.SetValue(1, 0xFFFF);
    options.SetLockMask(0x8000004);
    options.SetLockValue(0x8000004);
    options.SetColorLockMask(0x500001);
    options.SetColorLockValue(0x1);
    options.SetBufferOptionsMask(1);
    options.SetBufferOptionsValue(1);
    options.SetHlrOptions(0x80 | 0x8000 | 0x4 | 0x10 | 0x8 | 0x10000 | 0x20000 | 0x100000);
    options.SetHlrWeight(1, 3);
    options.SetNURBSOptionsMask(0x3FFF);
    options.SetNURBSOptionsValue(0x3FFF);
    options.SetLODOptionsMask(0x80000 | 0x80 | 0x10000 | 0x800 | 0x20000 | 0x2000 | 0x400 |
                              0x1000 | 0x100 | 0x200 | 0x8000);
    // All value bits are set, while the mask above picks out single options.
    options.SetLODOptionsValue(-1);
    float two[2] = {1, 2};
    options.SetLODCutoffs(2, two);
    options.SetLODRatios(2, two);
    options.SetLODThresholds(2, two);
    options.SetTessellationMask(3);
    // The count is the number of bytes in the string, here the two values 8 and 16.
    options.SetCylinderTessellations(2, "\x08\x10");
    options.SetSphereTessellations(1, "\x10");
    options.SetTransparentStyle(0x31);
    options.SetCutGeometry(7);
    options.SetSimpleShadow(0x80 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x200);
    options.SetGeometryOptionsMask(1);

    TK_Texture texture;
    texture.SetName("wood");
    texture.SetImage("wood_image");
    // The low 19 flag bits with only the modulate flag taken out.
    texture.SetFlags(0x7FFFF & ~TKO_Texture_Modulate);
    texture.SetTransform("texture matrix");
    texture.SetDecimation(7);
    TK_Glyph_Definition glyph;
    glyph.SetName("diamond");
    // The data contains zero bytes, so its length has to be given; taken as a C string it would
    // end after one byte.
    glyph.SetDefinition(6, "\x05\x00\xFB\x00\x05\x00");
    TK_Line_Style style;
    style.SetName("dash dot");
    style.SetDefinition("4 pixels, 2 blank, 1 pixel, 2 blank");

    // The list order is the order in the stream, so the segment has to open first and close last.
    // The records are passed by address and must live until this call returns.
    return w.whole({{&open}, {&heuristics}, {&visibility}, {&selectability}, {&options},
                    {&texture}, {&glyph}, {&style}, {&close}});
}

std::vector<char> image_records()
{
    Test_Toolkit tk;
    tk.SetWriteFlags(TK_Force_Tags);
    Tsf_Writer w(tk, 128);
    TK_Open_Segment open;
    open.SetSegment("images");
    TK_Close_Segment close;

    TK_Thumbnail thumbnail;
    unsigned char thumb[4 * 4 * 3];
    // The largest value is 47 * 5 = 235, so no byte wraps.
    for (int i = 0; i < 48; ++i)
        thumb[i] = static_cast<unsigned char>(i * 5);
    thumbnail.SetFormat(TKO_Thumbnail_RGB);
    thumbnail.SetSize(4, 4);
    thumbnail.SetBytes(48, thumb);

    char pixels[8 * 8 * 4];
    // Every fourth byte is the alpha of an RGBA pixel: 255 in the first 32 pixels, which are the
    // upper four rows, and 40 in the rest. The colour bytes just count up.
    for (int i = 0; i < 256; ++i)
        pixels[i] = static_cast<char>(i % 4 == 3 ? (i < 128 ? 255 : 40) : i);
    TK_Image raw;
    raw.SetFormat(TKO_Image_RGB);
    raw.SetSize(2, 2);
    // Two by two RGB pixels need 12 bytes, so only the start of the larger buffer is used.
    raw.SetBytes(12, pixels);
    raw.SetName("raw");
    raw.SetOptions(TKO_Image_Explicit_Size);
    raw.SetExplicitSize(1, 1, 5, 5);
    char mapped[64];
    // Forty equal bytes followed by 24 different ones give the run-length coder both a long run
    // and data without runs.
    for (int i = 0; i < 64; ++i)
        mapped[i] = static_cast<char>(i < 40 ? 3 : i);
    TK_Image rle;
    rle.SetFormat(TKO_Image_Mapped);
    rle.SetSize(8, 8);
    rle.SetCompression(TKO_Compression_RLE);
    rle.SetBytes(64, mapped);
    TK_Image jpeg;
    jpeg.SetFormat(TKO_Image_RGBA);
    jpeg.SetSize(8, 8);
    // This image is the reason the seed is marked as not exact in seeds().
    jpeg.SetCompression(TKO_Compression_JPEG);
    jpeg.SetBytes(256, pixels);
    TK_Image reference;
    reference.SetFormat(TKO_Image_RGB);
    reference.SetSize(9, 9);
    reference.SetCompression(TKO_Compression_Reference);
    reference.SetReference("outside.png");

    float p[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    // Used for both weights and knots of the curve: degree 3 with 4 points takes 4 + 3 + 1 = 8
    // knots and the first 4 values as weights.
    float k[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    TK_NURBS_Curve curve;
    curve.SetCurve(3, 4, p, k, k);
    curve.SetOptions(NC_HAS_WEIGHTS | NC_HAS_KNOTS | NC_HAS_START | NC_HAS_END);
    curve.SetEndValue(0.5f);
    TK_NURBS_Surface surface;
    // Four values suit both uses on the surface: 2 x 2 weights, and 1 + 2 + 1 knots in each
    // direction.
    float k4[4] = {0, 0, 1, 1};
    surface.SetSurface(1, 1, 2, 2, p, k4, k4, k4);
    surface.SetOptions(NS_HAS_WEIGHTS | NS_HAS_KNOTS | NS_HAS_TRIMS);
    auto *poly = new TK_NURBS_Trim;
    float uv[6] = {0, 0, 1, 0, 1, 1};
    poly->SetPoly(3, uv);
    auto *trim_curve = new TK_NURBS_Trim;
    trim_curve->SetCurve(1, 3, uv, k, k);
    trim_curve->SetOptions(NS_TRIM_HAS_WEIGHTS | NS_TRIM_HAS_KNOTS);
    auto *collection = new TK_NURBS_Trim;
    collection->SetCollection();
    // Putting the curve trim inside a collection makes one seed reach polyline, curve and
    // collection trims.
    collection->AppendChild(trim_curve);
    surface.AppendTrim(poly);
    surface.AppendTrim(collection);

    return w.whole({{&open, 1},
                    {&thumbnail},
                    {&raw, 2},
                    {&rle, 3},
                    {&jpeg, 4},
                    {&reference, 5},
                    {&curve, 6},
                    {&surface, 7},
                    {&close, 1}});
}

std::vector<char> lod_records()
{
    Lod_Test_Toolkit tk;
    tk.SetWriteFlags(TK_Disable_Compression);
    Tsf_Writer w(tk);
    TK_LOD lod;
    float pts[6] = {0, 0, 0, 1, 1, 1};
    auto *line = new TK_Polypoint('L');
    line->SetPoints(2, pts);
    lod.AddObject(0, line);
    auto *nested = new TK_LOD;
    auto *inner = new TK_Polypoint('G');
    inner->SetPoints(2, pts);
    nested->AddObject(1, inner);
    // Index 1 is left without an object, and the object at index 2 is itself a level-of-detail
    // record, so the stream holds both a gap and a nested record.
    lod.AddObject(2, nested);
    return w.whole({{&lod}});
}

std::vector<Seed> seeds()
{
    return {{"records_options.tsf", option_records(), false, true},
            {"records_images.tsf", image_records(), false, false},
            {"records_lod.tsf", lod_records(), true, true}};
}

std::filesystem::path seed_folder()
{
    // TOLVAR_SOURCE_DIR has to be defined by the build as a string, otherwise this does not
    // compile.
    return std::filesystem::path(TOLVAR_SOURCE_DIR) / "fuzz" / "stream" / "seeds";
}

} // namespace

TEST(OptionRecordSeeds, SeedsAreCompleteStreamsAndMatchTheWriter)
{
    if (char const *out = std::getenv("TOLVAR_WRITE_SEEDS")) {
        // Does nothing if the folder is already there, so the same folder can be written again.
        std::filesystem::create_directories(out);
        for (auto const &s : seeds())
            ASSERT_TRUE(write_file((std::filesystem::path(out) / s.name).string(), s.bytes));
    }
    for (auto const &s : seeds()) {
        EXPECT_LT(s.bytes.size(), 4096u) << s.name;
        std::string path = temp_path(s.name);
        ASSERT_TRUE(write_file(path, s.bytes));
        Lod_Test_Toolkit lod_tk;
        Test_Toolkit plain_tk;
        // Both choices are lvalues, so this binds to one of the two toolkits as its base class and
        // copies neither.
        Test_Toolkit &tk = s.lod ? lod_tk : plain_tk;
        EXPECT_EQ(TK_Read_Stream_File(path.c_str(), &tk), TK_Complete) << s.name;
        std::string kept_path = (seed_folder() / s.name).string();
        std::string kept = read_text(kept_path);
        if (s.exact) {
            EXPECT_EQ(kept, std::string(s.bytes.begin(), s.bytes.end()))
                << s.name << " differs from the writer's; regenerate with TOLVAR_WRITE_SEEDS="
                << seed_folder().string();
        } else {
            // The kept seed may differ from the fresh one here, so it is parsed in its own right.
            // A plain toolkit is enough, because the one seed marked not exact holds no
            // level-of-detail record.
            Test_Toolkit kept_tk;
            EXPECT_FALSE(kept.empty()) << s.name;
            EXPECT_EQ(TK_Read_Stream_File(kept_path.c_str(), &kept_tk), TK_Complete) << s.name;
        }
    }
}

TEST(OptionRecordSeeds, EveryRecordReadsBackInSmallBlocks)
{
    for (auto const &s : seeds()) {
        // A block of 1 stops at each possible position in the stream, while 3 and 17 cut 4-byte
        // values at shifting places. The toolkits are made anew for each size because a parse
        // leaves its state in them.
        for (int block : {1, 3, 17}) {
            Lod_Test_Toolkit lod_tk;
            Test_Toolkit plain_tk;
            Test_Toolkit &tk = s.lod ? lod_tk : plain_tk;
            TK_Status status = TK_Pending;
            size_t at = 0;
            // Any status other than pending ends the loop, so an error is kept for the check below
            // and not overwritten by a later block.
            while (at < s.bytes.size() && status == TK_Pending) {
                // The last block is cut to the bytes that remain, for example 1 byte when 3 are
                // asked for at the end of a 100-byte stream.
                int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), s.bytes.size() - at));
                status = tk.ParseBuffer(s.bytes.data() + at, n);
                at += static_cast<size_t>(n);
            }
            EXPECT_EQ(status, TK_Complete) << s.name << " block " << block;
        }
    }
}
