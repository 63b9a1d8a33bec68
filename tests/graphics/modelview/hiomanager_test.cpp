// Tests of the file handler registry, the metafile and stream handlers and
// the TIFF writer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/modelview/HBaseModel.h"
#include "graphics/modelview/HDB.h"
#include "graphics/modelview/HIOManager.h"
#include "graphics/modelview/HBaseView.h"
#include "graphics/modelview/HIOUtilityTiff.h"
#include "graphics/modelview/HModelInfo.h"
#include "graphics/stream/binding/stream_file_toolkit.h"
#include "graphics/stream/view_records.h"

namespace {

// The prefix keeps these files apart from those of other tests in the same temporary directory.
std::string temp_file(char const *name)
{
    return ::testing::TempDir() + "hiomanager_" + name;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// vector, so callers check the writer's result or the size as well.
std::vector<unsigned char> file_bytes(std::string const &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Takes a std::string so that the data may hold zero bytes. An existing file is replaced.
bool write_bytes(std::string const &path, std::string const &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return bool(out);
}

// Starts and ends each test with a reset system, so that segments and images do not carry over.
class HIOManagerTest : public ::testing::Test {
protected:
    void SetUp() override { TC_Reset_System(); }
    void TearDown() override
    {
        // SetHIOManager hands back the registry it replaces, and the caller deletes it. This comes
        // before the reset, so the handlers are gone by the time the system is.
        delete HDB::SetHIOManager(nullptr);
        TC_Reset_System();
    }
};

TEST_F(HIOManagerTest, RegisteredHandlersByExactExtension)
{
    HIOManager io;
    io.RegisterHandlers();
    // RegisterHandlers adds only a writer for "tsf"; a reader has to be registered separately.
    EXPECT_EQ(io.GetInputHandler("tsf"), nullptr);
    EXPECT_NE(dynamic_cast<HIOUtilityTSF *>(io.GetOutputHandler("tsf")), nullptr);
    EXPECT_NE(dynamic_cast<HIOUtilityMetafile *>(io.GetInputHandler("tmf")), nullptr);
    EXPECT_NE(dynamic_cast<HIOUtilityMetafile *>(io.GetOutputHandler("tmf")), nullptr);
    // Both handlers are HIOUtilityMetafile objects and so can read as well as write. The cast
    // finds the reader part of the writer object, which makes the two pointers comparable.
    EXPECT_NE(dynamic_cast<HInputHandler *>(io.GetOutputHandler("tmf")), io.GetInputHandler("tmf"))
        << "reader and writer are two objects";
    HOutputHandler *tiff = io.GetOutputHandler("tif");
    ASSERT_NE(dynamic_cast<HIOUtilityTiff *>(tiff), nullptr);
    // One object serves both extensions, so the registry holds the same pointer twice and still
    // may delete it only once.
    EXPECT_EQ(io.GetOutputHandler("tiff"), tiff);
    EXPECT_EQ(io.GetOutputHandler("TIF"), nullptr);
    EXPECT_EQ(io.GetOutputHandler(nullptr), nullptr);
    EXPECT_EQ(io.GetInputHandler(nullptr), nullptr);
    EXPECT_STREQ(io.GetInputHandlerTypes(), "");
    EXPECT_STREQ(io.GetOuputHandlerTypes(), "");
    EXPECT_STREQ(tiff->GetOutputTypesString(), "tif;tiff");
    EXPECT_EQ(tiff->GetOutputStyle(), 1);
    EXPECT_EQ(tiff->GetOutputOps(), 4u);
    EXPECT_EQ(tiff->GetOutputDefaultHSRA(), nullptr);
    EXPECT_EQ(io.GetOutputHandler("tsf")->GetOutputOps(), 2u);
}

TEST_F(HIOManagerTest, ReplacedHandlersStayWithTheirOwners)
{
    // Run under the address sanitizer: the registry deletes only its own
    // handlers, each once.
    HIOUtilityTiff outside;
    {
        // The registry is destroyed at the end of this block, while `outside`, a local object, is
        // still alive; deleting it there would be an error.
        HIOManager io;
        io.RegisterHandlers();
        HOutputHandler *tiff = io.GetOutputHandler("tif");
        // Registering returns the handler that was there before. The replaced one stays with the
        // registry and is still found under "tiff".
        EXPECT_EQ(io.RegisterOutputHandler("tif", &outside), tiff);
        EXPECT_EQ(io.GetOutputHandler("tif"), &outside);
        EXPECT_EQ(io.GetOutputHandler("tiff"), tiff);
        // A null extension registers nothing. A null handler for an unused extension is accepted,
        // and the null returned says that there was no former handler.
        EXPECT_EQ(io.RegisterOutputHandler(nullptr, &outside), nullptr);
        EXPECT_EQ(io.RegisterInputHandler("new", nullptr), nullptr);
    }
    // The outside handler must still work after the registry that pointed to it has gone.
    EXPECT_STREQ(outside.GetOutputTypesString(), "tif;tiff");
}

TEST_F(HIOManagerTest, HandlersRegisterThemselvesWithTheCurrentRegistry)
{
    HIOManager *io = HDB::GetHIOManager();
    auto *stream = new HIOUtilityTSF();
    stream->RegisterInputHandlerTypes();
    EXPECT_EQ(io->GetInputHandler("tsf"), stream);
    // Clears the entry before the handler is deleted; otherwise the registry would keep a pointer
    // to a dead object.
    io->RegisterInputHandler("tsf", nullptr);
    delete stream;
}

TEST_F(HIOManagerTest, MetafileHandlersCheckNamesAndReportInBothForms)
{
    HIOUtilityMetafile metafile;
    TC_Key key = TC_KCreate_Segment("/target");
    // `designed` is the result expected from the plain calls and `checked` the one from the
    // Checked calls. The first three rows are turned down in both forms: 5 for a missing file
    // name, be it null or a path ending in a slash, and 3 for key 0. The last two rows pass those
    // tests, and there the plain form answers 1 and the checked form 3.
    struct Case {
        char const *file;
        TC_Key key;
        int designed, checked;
    } const cases[] = {
        {"dir/sub/", key, 5, 5}, {nullptr, key, 5, 5}, {"dir/name.tmf", 0, 3, 3},
        {"dir/name.tmf", key, 1, 3}, {"name.tmf", key, 1, 3},
    };
    for (Case const &c : cases) {
        // A std::string must not be built from a null pointer, so the null case gets a text of its
        // own for the failure message.
        std::string what = c.file ? c.file : "(null)";
        EXPECT_EQ(metafile.FileInputByKey(c.file, c.key, nullptr), c.designed) << what;
        EXPECT_EQ(metafile.FileOutputByKey(c.file, c.key, nullptr), c.designed) << what;
        EXPECT_EQ(metafile.CheckedFileInputByKey(c.file, c.key, nullptr), c.checked) << what;
        EXPECT_EQ(metafile.CheckedFileOutputByKey(c.file, c.key, nullptr), c.checked) << what;
    }
    EXPECT_EQ(metafile.FileInputToImageKey("a.tmf", nullptr, key, nullptr), InputNotHandled);
    EXPECT_EQ(metafile.FileOutputFromImageKey("a.tmf", key, nullptr), OutputNotHandled);

    char options[512], name[64];
    // The path is split after its last slash: "dir/sub/name.tmf" gives the directory "dir/sub/",
    // which goes into the options, and the name "name.tmf". The flag picks the options for reading
    // (true) or for writing (false).
    ASSERT_TRUE(HIOUtilityMetafile::MakeOptions("dir/sub/name.tmf", true, options, sizeof options, name,
                                                sizeof name));
    EXPECT_STREQ(options, "restore state = (color names, fonts, textures), directory = \"dir/sub/\"");
    EXPECT_STREQ(name, "name.tmf");
    ASSERT_TRUE(HIOUtilityMetafile::MakeOptions("name.tmf", false, options, sizeof options, name, sizeof name));
    EXPECT_STREQ(options, "use color names, follow cross-references, save state = texture");
    // A path that ends in a slash leaves no file name, so there is nothing to build and the call
    // fails.
    EXPECT_FALSE(HIOUtilityMetafile::MakeOptions("dir/", false, options, sizeof options, name, sizeof name));
}

TEST_F(HIOManagerTest, StreamReaderResults)
{
    HIOUtilityTSF stream;
    TC_Key key = TC_KCreate_Segment("/target");
    // The file written below has 23 bytes: 15 for the header line, 7 more spelled out in the
    // literal, and the zero that ends the literal. The length has to be given, because a string
    // made from the bare literal would stop at the first zero byte.
    std::string newer = temp_file("newer.tsf");
    // Header comment of version 15.00, the file information record, a
    // record this reader does not know, and the end.
    ASSERT_TRUE(write_bytes(newer, std::string(";; TSF V15.00 \nI\0\0\0\0\x02\0", 23)));
    EXPECT_EQ(stream.FileInputByKey(newer.c_str(), key, nullptr), InputVersionMismatch);
    // A file that is not there and a key of 0 both give the general failure, while a null name has
    // a result of its own. The writer below draws the same line.
    EXPECT_EQ(stream.FileInputByKey(temp_file("absent.tsf").c_str(), key, nullptr), InputFail);
    EXPECT_EQ(stream.FileInputByKey(nullptr, key, nullptr), InputBadFileName);
    EXPECT_EQ(stream.FileInputByKey(newer.c_str(), 0, nullptr), InputFail);
    EXPECT_EQ(stream.FileOutputByKey(nullptr, key, nullptr), OutputBadFileName);
    EXPECT_EQ(stream.FileOutputByKey(temp_file("out.tsf").c_str(), 0, nullptr), OutputFail);
    EXPECT_EQ(stream.FileOutputByKey(temp_file("no/such/dir/out.tsf").c_str(), key, nullptr), OutputFail);
    EXPECT_EQ(stream.FileInputToImageKey("a.tsf", nullptr, key, nullptr), InputNotHandled);
    EXPECT_EQ(stream.FileOutputFromImageKey("a.tsf", key, nullptr), OutputNotHandled);
}

/* ---- TIFF ---- */

uint32_t le16(std::vector<unsigned char> const &b, size_t at)
{
    // A 16-bit value cannot exceed 0xFFFF, so 0xFFFFFFFF is free to mean that the read would run
    // past the end.
    return at + 2 <= b.size() ? uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 : 0xFFFFFFFFu;
}

// Puts two 16-bit halves together, low half first. Its own range check covers all four bytes, so
// the inner reads cannot fail. A stored 0xFFFFFFFF looks the same as a failed read.
uint32_t le32(std::vector<unsigned char> const &b, size_t at)
{
    return at + 4 <= b.size() ? le16(b, at) | le16(b, at + 2) << 16 : 0xFFFFFFFFu;
}

/* A baseline reader of uncompressed 8-bit RGB strips: the pixels, or an
 * empty vector for anything else. */
struct TiffImage {
    uint32_t width = 0, height = 0;
    std::vector<unsigned char> pixels;
};

// Walks the header, the first directory and then the strips. The image is filled in as it goes, so
// its contents count only when the result is true.
bool read_tiff(std::vector<unsigned char> const &b, TiffImage *image)
{
    if (b.size() < 8 || b[0] != 'I' || b[1] != 'I' || le16(b, 2) != 42)
        return false;
    // The directory may lie anywhere. le16 gives its error value if the count is out of range, and
    // the next test makes sure that all 12-byte entries fit before they are read.
    size_t dir = le32(b, 4);
    uint32_t count = le16(b, dir);
    if (count == 0xFFFFFFFFu || dir + 2 + 12 * size_t(count) > b.size())
        return false;
    uint32_t width = 0, height = 0, compression = 0, photometric = 0, samples = 0, rows_per_strip = 0;
    std::vector<uint32_t> offsets, counts;
    bool bits_ok = false;
    // Reads the values of one entry: the type at +2, the count at +4, and at +8 either the values
    // or their offset. Type 3 has two bytes per value; other types are read as four bytes, which
    // is enough for the tags used here.
    auto values = [&](size_t entry, std::vector<uint32_t> *out) {
        uint32_t type = le16(b, entry + 2), n = le32(b, entry + 4);
        size_t size = type == 3 ? 2 : 4;
        // A damaged count could be huge; no valid one exceeds the number of bytes in the file.
        if (n > b.size())
            return false;
        // Up to four bytes of values are stored in the entry itself. One 16-bit width is read at
        // +8, while three 16-bit sample sizes take 6 bytes, so +8 then holds their offset.
        size_t at = n * size <= 4 ? entry + 8 : le32(b, entry + 8);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t v = size == 2 ? le16(b, at + 2 * i) : le32(b, at + 4 * i);
            if (v == 0xFFFFFFFFu)
                return false;
            out->push_back(v);
        }
        return true;
    };
    for (uint32_t i = 0; i < count; ++i) {
        size_t entry = dir + 2 + 12 * size_t(i);
        std::vector<uint32_t> v;
        // This applies to ignored tags too, so one entry without readable values rejects the whole
        // file.
        if (!values(entry, &v) || v.empty())
            return false;
        switch (le16(b, entry)) {
        case 256: width = v[0]; break;
        case 257: height = v[0]; break;
        // Needs one value for each of the three colour samples, and each must be 8 bits.
        case 258: bits_ok = v.size() == 3 && v[0] == 8 && v[1] == 8 && v[2] == 8; break;
        case 259: compression = v[0]; break;
        case 262: photometric = v[0]; break;
        case 273: offsets = v; break;
        case 277: samples = v[0]; break;
        case 278: rows_per_strip = v[0]; break;
        case 279: counts = v; break;
        default: break;
        }
    }
    // A tag that was not found still has its starting value of 0 or false and fails here. Offsets
    // and counts must pair up, because the loop below uses one index for both.
    if (!bits_ok || compression != 1 || photometric != 2 || samples != 3 || offsets.size() != counts.size() ||
        rows_per_strip == 0 || width == 0)
        return false;
    image->width = width;
    image->height = height;
    image->pixels.clear();
    for (size_t s = 0; s < offsets.size(); ++s) {
        // Widened before the addition, so that where size_t has more than 32 bits a large offset
        // plus a count cannot wrap round and pass the test.
        if (size_t(offsets[s]) + counts[s] > b.size())
            return false;
        image->pixels.insert(image->pixels.end(), b.begin() + offsets[s], b.begin() + offsets[s] + counts[s]);
    }
    // The strips together must give exactly three bytes per pixel, such as 2 * 2 * 3 = 12.
    return image->pixels.size() == size_t(width) * height * 3;
}

class HIOUtilityTiffTest : public HIOManagerTest {
protected:
    // Inserts the picture into the "/images" segment and returns its key. The caller has to supply
    // enough bytes for the format: three per pixel for "rgb", four for "rgba".
    TC_Key image(char const *format, int width, int height, std::vector<unsigned char> const &pixels)
    {
        TC_Open_Segment("/images");
        TC_Key key = TC_KInsert_Image(0, 0, 0, format, width, height, pixels.data());
        TC_Close_Segment();
        return key;
    }
    HIOUtilityTiff tiff;
};

TEST_F(HIOUtilityTiffTest, TwoByTwoImageHasTheFixedLayoutAndReadsBack)
{
    std::vector<unsigned char> const pixels = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};
    TC_Key key = image("rgb", 2, 2, pixels);
    ASSERT_NE(key, -1);
    std::string file = temp_file("two.tif");
    ASSERT_EQ(tiff.FileOutputFromImageKey(file.c_str(), key, nullptr), OutputOK);
    std::vector<unsigned char> b = file_bytes(file);
    // 8 bytes of header, 2 of entry count and 14 * 12 of entries make 178. The end mark brings it
    // to 182, three sample sizes to 188, two resolutions to 204, two strip counts to 212 and two
    // strip offsets to 220. The 12 pixel bytes follow.
    ASSERT_EQ(b.size(), 232u);
    std::vector<unsigned char> const start = {0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00, 0x0E, 0x00};
    EXPECT_EQ(std::vector<unsigned char>(b.begin(), b.begin() + 10), start);
    // Entries: tag, type, count, value at 10 + 12 i.
    struct Entry {
        uint32_t tag, type, count, value;
    } const entries[] = {{254, 4, 1, 0},   {256, 3, 1, 2},   {257, 3, 1, 2}, {258, 3, 3, 182}, {259, 3, 1, 1},
                         {262, 3, 1, 2},   {273, 4, 2, 212}, {277, 3, 1, 3}, {278, 4, 1, 1},   {279, 4, 2, 204},
                         {282, 5, 1, 188}, {283, 5, 1, 196}, {284, 3, 1, 1}, {296, 3, 1, 2}};
    // The value field is read as four bytes even for 16-bit entries, so its unused upper half has
    // to be zero as well.
    for (int i = 0; i < 14; ++i) {
        size_t at = 10 + 12 * size_t(i);
        EXPECT_EQ(le16(b, at), entries[i].tag) << i;
        EXPECT_EQ(le16(b, at + 2), entries[i].type) << i;
        EXPECT_EQ(le32(b, at + 4), entries[i].count) << i;
        EXPECT_EQ(le32(b, at + 8), entries[i].value) << i;
    }
    // A next directory offset of 0 ends the chain: the file holds one picture.
    EXPECT_EQ(le32(b, 178), 0u);
    EXPECT_EQ(le16(b, 182), 8u);
    EXPECT_EQ(le16(b, 186), 8u);
    // Each resolution is a fraction, numerator first, so 75 / 1 for both directions.
    EXPECT_EQ(le32(b, 188), 75u);
    EXPECT_EQ(le32(b, 192), 1u);
    EXPECT_EQ(le32(b, 196), 75u);
    EXPECT_EQ(le32(b, 200), 1u);
    // One strip per row: 2 pixels of 3 bytes make 6, so the second strip starts at 220 + 6 = 226.
    EXPECT_EQ(le32(b, 204), 6u);
    EXPECT_EQ(le32(b, 208), 6u);
    EXPECT_EQ(le32(b, 212), 220u);
    EXPECT_EQ(le32(b, 216), 226u);
    EXPECT_EQ(std::vector<unsigned char>(b.begin() + 220, b.end()), pixels);

    TiffImage back;
    // The checks above pin the bytes; reading the file back shows that the entries also lead to
    // the right pixels.
    ASSERT_TRUE(read_tiff(b, &back));
    EXPECT_EQ(back.width, 2u);
    EXPECT_EQ(back.height, 2u);
    EXPECT_EQ(back.pixels, pixels);
}

// With a single strip, its offset and byte count fit into the four bytes of their entries and have
// to be stored there, not as pointers to a table.
TEST_F(HIOUtilityTiffTest, OneRowKeepsOffsetAndCountInTheEntries)
{
    std::vector<unsigned char> pixels(5 * 3);
    // The largest value is 17 * 14 = 238, so the bytes differ and none wraps.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(17 * i);
    TC_Key key = image("rgb", 5, 1, pixels);
    std::string file = temp_file("row.tif");
    ASSERT_EQ(tiff.FileOutputFromImageKey(file.c_str(), key, nullptr), OutputOK);
    std::vector<unsigned char> b = file_bytes(file);
    // With one strip the two tables shrink to 4 bytes each, so the pixels start at 204 + 4 + 4 =
    // 212.
    ASSERT_EQ(b.size(), 212u + 15u);
    // Entry 6 is the strip offsets and entry 9 the byte counts, as in the table of the test
    // before; 8 is the place of the value within an entry.
    EXPECT_EQ(le32(b, 10 + 12 * 6 + 8), 212u) << "strip offset";
    EXPECT_EQ(le32(b, 10 + 12 * 9 + 8), 15u) << "strip byte count";
    // The two tables are written even though the entries already hold the values.
    EXPECT_EQ(le32(b, 204), 15u);
    EXPECT_EQ(le32(b, 208), 212u);
    TiffImage back;
    ASSERT_TRUE(read_tiff(b, &back));
    EXPECT_EQ(back.pixels, pixels);
}

TEST_F(HIOUtilityTiffTest, TifAndTiffWriteTheSameBytesThroughTheModel)
{
    std::vector<unsigned char> pixels(4 * 3 * 3);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(i * 7 + 1);
    TC_Key key = image("rgb", 4, 3, pixels);
    // These come from the current registry, not from the fixture's own handler, so the lookup by
    // extension is tested too.
    HOutputHandler *tif = HDB::GetHIOManager()->GetOutputHandler("tif");
    HOutputHandler *tiff_handler = HDB::GetHIOManager()->GetOutputHandler("tiff");
    ASSERT_NE(tif, nullptr);
    std::string a = temp_file("same.tif"), b = temp_file("same.tiff");
    EXPECT_EQ(tif->FileOutputFromImageKey(a.c_str(), key, nullptr), OutputOK);
    EXPECT_EQ(tiff_handler->FileOutputFromImageKey(b.c_str(), key, nullptr), OutputOK);
    // Both writes were checked for success first; two missing files would also compare equal.
    EXPECT_EQ(file_bytes(a), file_bytes(b));
    TiffImage back;
    ASSERT_TRUE(read_tiff(file_bytes(a), &back));
    EXPECT_EQ(back.pixels, pixels);
    // The model writes by key only: an image writer without a view does
    // not handle it.
    HBaseModel model;
    EXPECT_EQ(model.Write(a.c_str()), OutputNotHandled);
}

TEST_F(HIOUtilityTiffTest, BadImagesAndFailedWritesGiveThree)
{
    std::vector<unsigned char> rgba(2 * 2 * 4, 9);
    std::string file = temp_file("rgba.tif");
    // A picture that cannot be written leaves the file already there as it was.
    ASSERT_TRUE(write_bytes(file, "the picture before"));
    // Four samples per pixel are refused. The refusal has to come before the file is opened for
    // writing, since opening would already empty it.
    EXPECT_EQ(tiff.FileOutputFromImageKey(file.c_str(), image("rgba", 2, 2, rgba), nullptr), OutputFail);
    std::string const before = "the picture before";
    EXPECT_EQ(file_bytes(file), std::vector<unsigned char>(before.begin(), before.end())) << "kept whole";

    // 65536 is one more than a 16-bit width or height can hold. The same buffer serves as one very
    // wide row and as one very tall column.
    std::vector<unsigned char> wide(size_t(65536) * 3, 1);
    EXPECT_EQ(tiff.FileOutputFromImageKey(temp_file("wide.tif").c_str(), image("rgb", 65536, 1, wide), nullptr),
              OutputFail);
    EXPECT_EQ(tiff.FileOutputFromImageKey(temp_file("tall.tif").c_str(), image("rgb", 1, 65536, wide), nullptr),
              OutputFail);

    std::vector<unsigned char> pixels(3 * 3, 5);
    TC_Key good = image("rgb", 3, 1, pixels);
    // The device accepts the bytes into the stream's buffer and fails
    // them when the stream is closed.
    EXPECT_EQ(tiff.FileOutputFromImageKey("/dev/full", good, nullptr), OutputFail);
    // A directory that does not exist and a key of 0 give the general failure; a null name has its
    // own result. Writing by segment key is not something this handler does.
    EXPECT_EQ(tiff.FileOutputFromImageKey(temp_file("no/such/dir.tif").c_str(), good, nullptr), OutputFail);
    EXPECT_EQ(tiff.FileOutputFromImageKey(nullptr, good, nullptr), OutputBadFileName);
    EXPECT_EQ(tiff.FileOutputFromImageKey(file.c_str(), 0, nullptr), OutputFail);
    EXPECT_EQ(tiff.FileOutputByKey(file.c_str(), good, nullptr), OutputNotHandled);
}

} // namespace

namespace {

/* A View record written as it was set. */
class ViewRecord : public TK_Camera {
public:
    ViewRecord() : TK_Camera('}') {}
    // Leaves the record as it is, so the camera set by the test is what gets written. The using
    // line keeps the base class's other overloads visible, which this override would hide.
    TK_Status Interpret(BStreamFileToolkit &, ID_Key, int) override { return TK_Normal; }
    using TK_Camera::Interpret;
};

/* A view of a model with a scene segment of its own. */
class ModelView : public HBaseView {
public:
    // Sets the members directly, so that the view has a model and a scene key without further
    // setup. The model is borrowed and must outlive the view.
    explicit ModelView(HBaseModel *model)
    {
        m_pModel = model;
        m_scene_key = TC_KCreate_Segment("/scene");
    }
};

// Takes a camera round the whole path: written into a stream by hand, read through the model into
// a view, then written from that view and read once more without one.
TEST_F(HIOManagerTest, StreamThroughAViewCarriesTheDefaultViewCamera)
{
    std::string file = temp_file("view_camera.tsf");
    {
        // A stream whose View record "default" holds a camera.
        HStreamFileToolkit tk;
        auto *view_record = new ViewRecord();
        view_record->SetPosition(1, 2, 30);
        view_record->SetTarget(1, 2, 0);
        view_record->SetUpVector(0, 1, 0);
        view_record->SetField(4, 3);
        view_record->SetProjection(TKO_Camera_Orthographic);
        view_record->SetView("default");
        tk.SetPrewalkHandler(view_record);
        // The segment stays open during the write because the polygon to be streamed is in it; it
        // is closed only afterwards.
        TC_Open_Segment("/source");
        float const polygon[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
        TC_KInsert_Polygon(4, polygon);
        tk.SetFilename(file.c_str());
        ASSERT_EQ(tk.Write_Stream_File(), TK_Complete);
        TC_Close_Segment();
    }
    HBaseModel model;
    model.Init();
    ModelView view(&model);
    HIOUtilityTSF reader;
    // The reader is a local object, so the former handler is kept and put back straight after the
    // read. The registry is then not left with a pointer to an object that is about to go.
    HInputHandler *former = HDB::GetHIOManager()->RegisterInputHandler("tsf", &reader);
    EXPECT_EQ(model.Read(file.c_str(), &view), InputOK);
    HDB::GetHIOManager()->RegisterInputHandler("tsf", former);
    // The square has four points and counts as two triangles, which shows that the geometry
    // arrived along with the camera.
    EXPECT_EQ(model.GetHModelInfo()->GetTotalTriangles(), 2);

    HCamera camera;
    view.GetCamera(&camera);
    // The values checked are those set in the record above, such as 30 for the height of the eye
    // and 4 by 3 for the field.
    EXPECT_FLOAT_EQ(camera.position.z, 30.0f);
    EXPECT_FLOAT_EQ(camera.target.x, 1.0f);
    EXPECT_FLOAT_EQ(camera.field_width, 4.0f);
    EXPECT_FLOAT_EQ(camera.field_height, 3.0f);
    EXPECT_EQ(camera.projection[0], 'o') << camera.projection;

    // Written through the view with the model's own toolkit, read back
    // without a view.
    std::string again = temp_file("view_camera_again.tsf");
    EXPECT_EQ(model.Write(again.c_str(), &view), OutputOK);
    HBaseModel copy;
    // Calls the reader directly, without the registry, and puts the result under the key of a
    // second model, so its triangle count can come only from the file.
    EXPECT_EQ(reader.FileInputByKey(again.c_str(), copy.GetModelKey(), nullptr), InputOK);
    EXPECT_EQ(copy.GetHModelInfo()->GetTotalTriangles(), 2);
}

} // namespace
