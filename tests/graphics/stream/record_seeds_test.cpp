// Fuzz seeds holding every attribute, geometry and data record: small
// valid streams that the writer makes, kept in fuzz/stream/seeds so the
// whole-file fuzz target starts from streams that reach these records.
// This test keeps them valid and in step with the writer; with
// TOLVAR_WRITE_SEEDS set to a folder it writes them there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/stream/attribute_records.h"
#include "graphics/stream/color_records.h"
#include "graphics/stream/point_records.h"
#include "graphics/stream/text_records.h"
#include "graphics/stream/user_data_records.h"
#include "graphics/stream/view_records.h"
#include "tests/graphics/stream/tsf_test_writer.h"

namespace {

// One generated stream and its file name. The name serves three times: for the file written on
// request, for the temporary copy and for the kept file it is compared with.
struct Seed {
    char const *name;
    std::vector<char> bytes;
};

// Attributes, views and data records, uncompressed.
std::vector<char> attribute_records()
{
    Test_Toolkit tk;
    tk.SetWriteFlags(TK_Disable_Compression);
    Tsf_Writer w(tk);
    TK_Open_Segment open;
    open.SetSegment("attributes");
    TK_Close_Segment close;

    TK_Color color;
    color.SetGeometry(TKO_Geo_Face | TKO_Geo_Edge_Contrast);
    color.SetChannelRGB(TK_Color::Diffuse, 1, 0.5f, 0);
    color.SetChannelName(TK_Color::Specular, "shine");
    color.SetGloss(4);
    color.SetChannelName(TK_Color::Bump, "bumps");
    TK_Color_RGB rgb;
    rgb.SetGeometry(TKO_Geo_Line);
    rgb.SetRGB(0, 0, 1);
    TK_Color_By_Value by_value;
    by_value.SetSpace(1);
    by_value.SetValue(120, 0.5f, 1);
    // Two opcodes of one class: 7 fits in a single byte, while 700 does not.
    TK_Color_By_Index by_index(0x08), by_index16(0x09);
    by_index.SetIndex(7);
    by_index16.SetIndex(700);
    TK_Color_By_FIndex by_findex;
    by_findex.SetIndex(2.5f);
    float map_rgb[6] = {1, 0, 0, 0, 1, 0};
    TK_Color_Map map;
    // The count is in colors, not floats: 2 entries take the six values, red then green. The
    // string map below fills the same class through its other form.
    map.SetValues(2, map_rgb);
    TK_Color_Map string_map;
    string_map.SetString("red green");

    // The translation 5, 6, 7 sits in elements 12 to 14, so the last four floats form the
    // translation row.
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    TK_Matrix modelling('%'), texture('$');
    modelling.SetMatrix(m);
    texture.SetMatrix(m);
    TK_Size weight('='), marker_size('+');
    weight.SetSize(2, TKO_Generic_Size_Points);
    marker_size.SetSize(0.5f);
    TK_Enumerated alignment('*');
    alignment.SetIndex(3);
    TK_Named pattern('-'), symbol('@');
    pattern.SetName("dashdot");
    symbol.SetIndex(3);
    TK_Callback callback;
    callback.SetText("draw segment tree");
    TK_Conditions conditions;
    conditions.SetText("metric,steel");
    TK_User_Options options;
    options.SetText("part=bolt");
    TK_User_Index indices;
    // The two arrays run in parallel: index 1 goes with 10 and index 2 with 20.
    int idx[2] = {1, 2};
    int val[2] = {10, 20};
    indices.SetIndices(2, idx, val);
    TK_Unicode_Options unicode;
    unicode.SetOptions(u"n\u00e4me=x");
    // The indices and the Unicode options are attached to this record by address and are not
    // listed in the call to whole() below. Both are locals of this function, so they outlive the
    // writing.
    options.AttachIndices(&indices);
    options.AttachUnicodeOptions(&unicode);
    TK_User_Value value;
    value.SetValue(42);

    TK_Text_Font font;
    font.SetMask(TKO_Font_Names | TKO_Font_Size | TKO_Font_Bold | TKO_Font_Renderer |
                 TKO_Font_Preference);
    // The mask names five settings but the value holds only three; the renderer and preference
    // bits stay out of it and get their numbers from the setters below.
    font.SetValue(TKO_Font_Names | TKO_Font_Size | TKO_Font_Bold);
    font.SetNames("sans");
    font.SetSize(10, 3);
    font.SetRenderers(2, -1);
    font.SetPreferences(-1, 1);
    // Both opcodes of the camera class: the first is filled field by field, the second gets only a
    // field and a view name.
    TK_Camera camera('>'), view('}');
    camera.SetPosition(0, 0, -5);
    camera.SetUpVector(0, 1, 0);
    camera.SetField(2, 2);
    camera.SetProjection(TKO_Camera_Perspective);
    camera.SetOblique(10, 0);
    camera.SetNearLimit(0.1f);
    view.SetField(1, 1);
    view.SetView("front");
    TK_Window window;
    window.SetWindow(-1, 1, -1, 1);
    TK_Clip_Rectangle clip_rect;
    clip_rect.SetRectangle(-0.5f, 0.5f, -0.5f, 0.5f);
    float region[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    TK_Clip_Region clip_region;
    clip_region.SetOptions(1);
    // Three points of three floats each, nine in all.
    clip_region.SetPoints(3, region);

    TK_User_Data user_data;
    // The length is given explicitly, so the literal's closing null is not counted. The XML length
    // below works the same way: 3 + 1 + 4 bytes for the element and 1 for the newline make 9.
    user_data.SetUserData(5, "\x01\x02\x03\x04\x05");
    TK_XML xml;
    xml.SetXML(9, "<a>b</a>\n");
    TK_URL url;
    url.SetString("https://example.invalid/part");
    TK_External_Reference self;
    // This string has to equal the name seeds() gives this stream; rename one without the other
    // and the record no longer refers to its own file.
    self.SetString("records_attributes.tsf"); // the file itself: never read twice

    // Records are listed in stream order, with the segment opened first and closed last. The
    // handlers are passed by address and stay alive until the finished bytes are returned.
    return w.whole({{&open},       {&color},      {&rgb},        {&by_value},    {&by_index},
                    {&by_index16}, {&by_findex},  {&map},        {&string_map},  {&modelling},
                    {&texture},    {&weight},     {&marker_size}, {&alignment},  {&pattern},
                    {&symbol},     {&callback},   {&conditions}, {&options},     {&value},
                    {&font},       {&camera},     {&view},       {&window},      {&clip_rect},
                    {&clip_region}, {&user_data}, {&xml},        {&url},         {&self},
                    {&close}});
}

// Geometry, lights and text, compressed and tagged.
std::vector<char> geometry_records()
{
    Test_Toolkit tk;
    tk.SetWriteFlags(TK_Force_Tags);
    // The second argument is the block size, here 96 bytes against the 32768 that write_record
    // uses by default.
    Tsf_Writer w(tk, 96);
    TK_Open_Segment open;
    open.SetSegment("geometry");
    TK_Close_Segment close;
    TK_Point marker('X'), local('.'), distant('d'), path('|');
    marker.SetPoint(1, 2, 3);
    local.SetPoint(0, 5, 0);
    local.SetOptions(TKO_Light_Camera_Relative);
    distant.SetPoint(0, 0, 1);
    path.SetPoint(1, 0, 0);
    TK_Line line;
    float six[6] = {0, 0, 0, 1, 1, 1};
    line.SetPoints(six);
    // Corners of a unit square, shared by several records: the polyline and the area light take
    // all four, the polygon the first three and the text region the first two.
    float pts[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    TK_Polypoint polyline('L'), polygon('G');
    polyline.SetPoints(4, pts);
    polygon.SetPoints(3, pts);
    TK_Area_Light area;
    area.SetPoints(4, pts);
    area.SetOptions(TKO_Area_Light_Both);
    TK_Spot_Light spot;
    spot.SetPosition(0, 10, 0);
    // The flags state the units of the numbers below: 30 is an outer angle in degrees, 50 an inner
    // value in percent.
    spot.SetOptions(TKO_Spot_Outer_Degrees | TKO_Spot_Inner_Percent | TKO_Spot_Concentration);
    spot.SetOuter(30);
    spot.SetInner(50);
    spot.SetConcentration(2);
    float planes[8] = {1, 0, 0, 0, 0, 1, 0, -1};
    TK_Cutting_Plane cut;
    // Counts planes of four floats each, so 2 covers the eight values.
    cut.SetPlanes(2, planes);
    TK_Text text('T');
    text.SetPosition(0, 0, 0);
    text.SetString("label");
    text.SetRegion(2, pts, TKO_Text_Region_Center);
    // Makes one attribute entry; it has to come before the lines below, which use entry 0.
    text.SetCharacterAttributes(1);
    text.SetCharacterAttributeName(0, "serif");
    // The size is stored straight into the entry, so its flag must be set by hand; or-ing it in
    // keeps the flags already there.
    text.GetCharacterAttributes()[0].flags |= TKO_Character_Size;
    text.GetCharacterAttributes()[0].size = 12;
    TK_Text wide('x');
    wide.SetString(u"\u00e9t\u00e9");
    TK_Font font;
    font.SetName("Sans");
    font.SetLookup("sans-serif");
    font.SetFontData(4, "FONT");
    // The opening and closing records share the number 1, while path and font are given none, so
    // both kinds of entry occur.
    return w.whole({{&open, 1},
                    {&marker, 2},
                    {&local, 3},
                    {&distant, 4},
                    {&path},
                    {&line, 5},
                    {&polyline, 6},
                    {&polygon, 7},
                    {&area, 8},
                    {&spot, 9},
                    {&cut, 10},
                    {&font},
                    {&text, 11},
                    {&wide, 12},
                    {&close, 1}});
}

// Builds both streams afresh on every call, so the tests work on what the writer makes now and not
// on the kept files.
std::vector<Seed> seeds()
{
    return {{"records_attributes.tsf", attribute_records()},
            {"records_geometry.tsf", geometry_records()}};
}

// Built from the source directory that is compiled in, so the result does not depend on the folder
// the test is run from.
std::filesystem::path seed_folder()
{
    return std::filesystem::path(TOLVAR_SOURCE_DIR) / "fuzz" / "stream" / "seeds";
}

} // namespace

TEST(RecordSeeds, SeedsAreCompleteStreamsAndMatchTheWriter)
{
    // Writing comes before the comparison. When the variable names the seed folder itself, the
    // same run replaces the kept files and then compares against the new ones.
    if (char const *out = std::getenv("TOLVAR_WRITE_SEEDS")) {
        std::filesystem::create_directories(out);
        for (auto const &s : seeds())
            ASSERT_TRUE(write_file((std::filesystem::path(out) / s.name).string(), s.bytes));
    }
    for (auto const &s : seeds()) {
        // A strict limit: 2047 bytes pass, 2048 fail.
        EXPECT_LT(s.bytes.size(), 2048u) << s.name;
        std::string path = temp_path(s.name);
        ASSERT_TRUE(write_file(path, s.bytes));
        Test_Toolkit tk;
        // Reads the temporary copy of the fresh bytes, so this result does not depend on the state
        // of the kept file. The check is not fatal, and the comparison below still runs.
        EXPECT_EQ(TK_Read_Stream_File(path.c_str(), &tk), TK_Complete) << s.name;
        std::string kept = read_text((seed_folder() / s.name).string());
        // The string is built from the byte range, not from a C string, so zero bytes do not cut
        // it short.
        EXPECT_EQ(kept, std::string(s.bytes.begin(), s.bytes.end()))
            << s.name << " differs from the writer's; regenerate with TOLVAR_WRITE_SEEDS="
            << seed_folder().string();
    }
}

TEST(RecordSeeds, EveryRecordReadsBackInSmallBlocks)
{
    // Parse each seed a few bytes at a time: every record must resume
    // across block ends and the stream must complete.
    for (auto const &s : seeds()) {
        // A block of 1 puts a break after every byte; 3 and 17 place the breaks at other offsets.
        for (int block : {1, 3, 17}) {
            // Each block size gets its own toolkit, because parsing state carries over from one
            // ParseBuffer call to the next.
            Test_Toolkit tk;
            TK_Status status = TK_Pending;
            size_t at = 0;
            // Starts as pending so that the loop is entered, and ends at the first other status.
            // If the bytes run out first, the status is still pending and the check below fails.
            while (at < s.bytes.size() && status == TK_Pending) {
                // The last block is cut to what is left: 20 bytes in blocks of 17 go in as 17 and
                // 3.
                int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), s.bytes.size() - at));
                status = tk.ParseBuffer(s.bytes.data() + at, n);
                at += static_cast<size_t>(n);
            }
            EXPECT_EQ(status, TK_Complete) << s.name << " block " << block;
        }
    }
}
