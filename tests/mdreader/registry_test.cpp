// The reader registry, the built-in package readers and the plain entry
// points: which reader answers, which preview wins, and what damaged
// packages give.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "../platform/image/alloc_probe.h"
#include "../platform/image/image_fixtures.h"
#include "mdreader/NevraMDReader.h"
#include "package_fixtures.h"
#include "platform/image/image.h"

// The library leaves the metadata type to its add-ins and their callers.
class EMDMetaData {
public:
    // Written by ScriptedReader::GetMetaData with the reader's own name, so a test can tell which
    // reader filled the metadata.
    std::string title;
};

using test_support::Bytes;
using test_support::encoded;
namespace img = platform::image;

namespace {

// Builds a picture of one colour, four bytes per pixel in the order red, green, blue, alpha. One
// colour makes the source of a decoded preview recognisable from a single pixel.
img::Image solid(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
{
    img::Image i;
    i.width = w;
    i.height = h;
    // The cast comes first so that the whole product is computed in size_t and does not wrap at 32
    // bits.
    i.rgba.resize(static_cast<size_t>(w) * h * 4);
    for (size_t k = 0; k < i.rgba.size(); k += 4) {
        i.rgba[k] = r;
        i.rgba[k + 1] = g;
        i.rgba[k + 2] = b;
        i.rgba[k + 3] = a;
    }
    return i;
}

/* A reader that records what the registry asks it. */
class ScriptedReader : public EFileReader {
public:
    // Both answers are fixed at construction and do not depend on the data asked about. The log is
    // shared by several readers, so its lines show the order of calls across them.
    ScriptedReader(std::vector<std::string> &log, std::string name, bool can_read, bool answers)
        : m_Log(log), m_Name(std::move(name)), m_CanRead(can_read), m_Answers(answers)
    {
    }
    EString GetName() const override { return EString(m_Name); }
    EFileFilter GetFilter() const override { return EFileFilter(); }
    bool CanRead(const EFileReaderData &) override
    {
        // Refusals are logged too, which lets a test see that a reader was asked and then passed
        // over.
        m_Log.push_back(m_Name + ".CanRead");
        return m_CanRead;
    }
    bool ReservedQuery(void *, void *) override { return false; }
    bool GetPreviewImage(const EFileReaderData &, EBitmap &, bool flag) override
    {
        // The flag goes into the log line so that a test can check that the registry hands on the
        // caller's value.
        m_Log.push_back(m_Name + ".GetPreviewImage" + (flag ? "(true)" : "(false)"));
        return m_Answers;
    }
    bool GetMetaData(const EFileReaderData &, EMDMetaData &metadata) override
    {
        m_Log.push_back(m_Name + ".GetMetaData");
        // A reader that declines leaves the metadata alone; otherwise its name could be mistaken
        // for that of the reader that answered.
        if (m_Answers)
            metadata.title = m_Name;
        return m_Answers;
    }

private:
    // Held by reference: the vector must outlive the reader, so a test declares its log before the
    // registry that is given the reader.
    std::vector<std::string> &m_Log;
    std::string m_Name;
    bool m_CanRead, m_Answers;
};

// The order of the members matters: reader's initialiser calls dir.path, so dir must be built
// first. Destruction runs the other way, and the reader is gone before the folder is removed.
class RegistryTest : public ::testing::Test {
public:
    test_support::ScratchDir dir;
    // The tests' own reader loads add-ins from an empty folder.
    EMDReader reader{EString(dir.path("no-addins"))};

    std::string package(const std::string &name, const std::vector<std::pair<std::string, Bytes>> &entries)
    {
        std::string p = dir.path(name);
        // EXPECT and not ASSERT, since an ASSERT can only stand in a function that returns void.
        // After a failed write the path is still returned, and the calling test goes on with it.
        EXPECT_TRUE(test_support::write_package(p, entries));
        return p;
    }
};

} // namespace

TEST(DocumentExtensions, AreRecognisedIgnoringCase)
{
    // Extensions are passed without their dot. The whole text has to match: "vprtx" and "v" in the
    // second list fail although they share a beginning with "vprt", and ".vprt" fails for its dot.
    for (const char *e : {"vprt", "vpr", "vasm", "valbum", "vas", "vdrw", "vla", "VPRT", "VdRw"})
        EXPECT_TRUE(IsNevraDocumentExtension(EString(e))) << e;
    for (const char *e : {"", "zip", "vprtx", "v", ".vprt", "png"})
        EXPECT_FALSE(IsNevraDocumentExtension(EString(e))) << e;
}

TEST_F(RegistryTest, JpegPreviewWinsOverPng)
{
    // The PNG is stored first, so the JPEG cannot win by its place in the package. The sizes
    // differ, 4 x 4 against 8 x 8, and the width alone shows which was decoded.
    std::string p = package("both.vdrw", {{"preview.png", encoded(solid(4, 4, 0, 0, 255), img::Format::Png)},
                                          {"preview.jpg", encoded(solid(8, 8, 250, 0, 0), img::Format::Jpeg)}});
    EBitmap bitmap;
    ASSERT_TRUE(reader.GetPreviewImage(EString(p), bitmap, false));
    EXPECT_EQ(bitmap.GetWidth(), 8u);
    // JPEG is lossy, so the red of 250 is only required to stay above 200; the blue PNG would give
    // 0 here.
    EXPECT_GT(bitmap.GetGDIBitmap()->rgba[0], 200);
}

TEST_F(RegistryTest, PreviewNamesMatchWithoutRegardToCase)
{
    img::Image picture = test_support::test_picture(6, 5, true);
    std::string p = package("upper.vprt", {{"PREVIEW.PNG", encoded(picture, img::Format::Png)}});
    EBitmap bitmap;
    ASSERT_TRUE(reader.GetPreviewImage(EString(p), bitmap, false));
    // PNG is lossless, so the pixels can be compared byte for byte.
    EXPECT_EQ(bitmap.GetGDIBitmap()->rgba, picture.rgba);
}

TEST_F(RegistryTest, GetPreviewPNGWritesThePreviewPixels)
{
    img::Image picture = test_support::test_picture(17, 9, true);
    // The preview is the second entry, so it must be found by its name and not taken as the first
    // one.
    std::string p = package("doc.vasm", {{"model.tsf", test_support::text_bytes("model")},
                                         {"preview.png", encoded(picture, img::Format::Png)}});
    std::string out = dir.path("out.png");
    ASSERT_TRUE(GetPreviewPNG(p.c_str(), out.c_str()));
    Bytes written = test_support::read_file(out);
    ASSERT_EQ(img::detect_format(written.data(), written.size()), img::Format::Png);
    img::Image back;
    // Decoded again and compared by pixels, because the written file may be compressed differently
    // from the stored preview.
    ASSERT_EQ(img::decode(written.data(), written.size(), back), platform::Status::Ok);
    EXPECT_EQ(back.width, 17u);
    EXPECT_EQ(back.rgba, picture.rgba);

    // The extension of the output path selects the format: the same document gives a BMP here,
    // while ".gif" below is refused before a file appears.
    std::string bmp = dir.path("out.bmp");
    ASSERT_TRUE(GetPreviewPNG(p.c_str(), bmp.c_str()));
    written = test_support::read_file(bmp);
    EXPECT_EQ(img::detect_format(written.data(), written.size()), img::Format::Bmp);
    std::string gif = dir.path("out.gif");
    EXPECT_FALSE(GetPreviewPNG(p.c_str(), gif.c_str()));
    EXPECT_FALSE(EFile(EString(gif)).Exists());
}

TEST_F(RegistryTest, PackagesWithoutAReadablePreviewGiveFalseAndNoFile)
{
    // Each case builds its document only when its turn comes, through the fixture passed to make,
    // and returns the path to open.
    struct Case {
        const char *name;
        std::function<std::string(RegistryTest &)> make;
    } cases[] = {
        {"no preview entry", [](RegistryTest &t) { return t.package("a.vprt", {{"model.tsf", test_support::text_bytes("m")}}); }},
        {"preview that is not an image",
         [](RegistryTest &t) { return t.package("b.vprt", {{"preview.png", test_support::text_bytes("text")}}); }},
        {"empty preview", [](RegistryTest &t) { return t.package("c.vprt", {{"preview.png", {}}}); }},
        {"not a package",
         [](RegistryTest &t) {
             std::string p = t.dir.path("d.vprt");
             test_support::write_file(p, test_support::text_bytes("plain text"));
             return p;
         }},
        {"missing file", [](RegistryTest &t) { return t.dir.path("missing.vprt"); }},
        {"foreign extension",
         [](RegistryTest &t) {
             // The preview itself is valid here, so the extension is the one thing that can make
             // this case fail.
             return t.package("e.zip", {{"preview.png", encoded(solid(2, 2, 1, 2, 3), img::Format::Png)}});
         }},
    };
    for (const Case &c : cases) {
        std::string doc = c.make(*this);
        // All cases share this output path, which is sound because each of them must leave it
        // absent. The space checks that the path is taken whole.
        std::string out = dir.path("preview out.png");
        EXPECT_FALSE(GetPreviewPNG(doc.c_str(), out.c_str())) << c.name;
        EXPECT_FALSE(EFile(EString(out)).Exists()) << c.name;
    }
    EXPECT_FALSE(GetPreviewPNG(nullptr, "x.png"));
}

// The three files separate the two conditions: the package reader needs a document extension and
// zip content, while the stream reader accepts a document extension over plain text.
TEST_F(RegistryTest, ReadersAreChosenByExtensionAndContent)
{
    Bytes png = encoded(solid(2, 2, 9, 9, 9), img::Format::Png);
    std::string caps = package("CAPS.VPRT", {{"preview.png", png}});
    std::string zip = package("same.zip", {{"preview.png", png}});
    std::string fake = dir.path("fake.vprt");
    test_support::write_file(fake, test_support::text_bytes("not a zip"));

    EApplicationFileIO registry;
    struct Case {
        const char *name;
        std::string path;
        const char *want; // "pkg", "stream" or "none"
    } cases[] = {
        {"package in capitals", caps, "pkg"},
        {"package under a zip extension", zip, "none"},
        {"document extension, not a zip", fake, "stream"},
    };
    for (const Case &c : cases) {
        EFileReader *r = registry.FindFileReader(EFileReaderData(EFile(EString(c.path))));
        // Names the reader by its dynamic type; "other" keeps an unexpected reader from passing as
        // one of the two built-in ones.
        std::string got = !r ? "none"
                          : dynamic_cast<EFileReader_Nevra_Pkg *>(r) ? "pkg"
                          : dynamic_cast<EFileReader_Nevra_Stream *>(r) ? "stream"
                                                                        : "other";
        EXPECT_EQ(got, c.want) << c.name;
    }
    std::vector<EFileReader *> all;
    // Both built-in readers accept a real package. The package reader must come first, which is
    // why FindFileReader answers "pkg" for this same file.
    registry.FindAllPossibleFileReaders(EFileReaderData(EFile(EString(caps))), all);
    // ASSERT, because the next lines index the vector and would run past its end if it were
    // shorter.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_NE(dynamic_cast<EFileReader_Nevra_Pkg *>(all[0]), nullptr);
    EXPECT_NE(dynamic_cast<EFileReader_Nevra_Stream *>(all[1]), nullptr);

    // The zip that a path with a foreign extension hides is read from a
    // stream, which has no extension to refuse.
    EMemoryStream stream(test_support::read_file(zip));
    EFileReader *r = registry.FindFileReader(EFileReaderData(&stream));
    EXPECT_NE(dynamic_cast<EFileReader_Nevra_Pkg *>(r), nullptr);
    EBitmap bitmap;
    EXPECT_TRUE(reader.GetPreviewImage(&stream, bitmap, false));
    // A second bitmap, so the result of the successful stream read cannot affect this check.
    EBitmap none;
    EXPECT_FALSE(reader.GetPreviewImage(EString(zip), none, false));
}

TEST_F(RegistryTest, EveryCandidateIsAskedInOrderUntilOneAnswers)
{
    // With this content the package reader refuses and the stream reader accepts but gives no
    // preview, so the question reaches the scripted readers.
    std::string fake = dir.path("doc.vla");
    test_support::write_file(fake, test_support::text_bytes("not a zip"));
    std::vector<std::string> log;
    EApplicationFileIO registry;
    registry.AddFileReader(new ScriptedReader(log, "A", false, true));
    registry.AddFileReader(new ScriptedReader(log, "B", true, false));
    registry.AddFileReader(new ScriptedReader(log, "C", true, true));
    registry.AddFileReader(new ScriptedReader(log, "D", true, true));
    // A null reader must be ignored: the calls below walk the list and would otherwise dereference
    // it.
    registry.AddFileReader(nullptr);

    EBitmap bitmap;
    EXPECT_TRUE(registry.GetPreviewImage(EFileReaderData(EFile(EString(fake))), bitmap, true));
    // The candidates are collected before any is asked for a picture, hence four CanRead lines
    // first. A refused, so it is not asked again; B is asked and fails; C answers, which ends the
    // search before D.
    EXPECT_EQ(log, (std::vector<std::string>{"A.CanRead", "B.CanRead", "C.CanRead", "D.CanRead",
                                             "B.GetPreviewImage(true)", "C.GetPreviewImage(true)"}));
    // Cleared so that the last line checked below comes from the metadata call.
    log.clear();
    EMDMetaData meta;
    EXPECT_TRUE(registry.GetMetaData(EFileReaderData(EFile(EString(fake))), meta));
    // B declines without touching the title and D is not reached, so C's name remains.
    EXPECT_EQ(meta.title, "C");
    EXPECT_EQ(log.back(), "C.GetMetaData");
}

TEST_F(RegistryTest, WithoutAddInsThereIsNoMetadata)
{
    std::string p = package("m.vprt", {{"preview.png", encoded(solid(1, 1, 0, 0, 0), img::Format::Png)}});
    EMDMetaData meta;
    // Even a valid package gives no metadata, since the built-in readers supply none. The same
    // holds for a foreign extension and for the package read from a stream.
    EXPECT_FALSE(reader.GetMetaDataForFile(EString(p), meta));
    EXPECT_FALSE(reader.GetMetaDataForFile(EString(dir.path("x.txt")), meta));
    EMemoryStream stream(test_support::read_file(p));
    EXPECT_FALSE(reader.GetMetaDataForFile(&stream, meta));
}

TEST_F(RegistryTest, StreamPreviewIsComposedOverWhite)
{
    img::Image picture = solid(2, 1, 0, 0, 0, 255);
    picture.rgba[7] = 0;                         // second pixel fully transparent black
    // Colour hidden under zero alpha must not show: composed over white, the red is 100 * 0 + 255
    // * 1 = 255.
    picture.rgba[4] = 100;
    std::string p = package("s.vprt", {{"preview.png", encoded(picture, img::Format::Png)}});
    EMemoryStream stream(test_support::read_file(p));
    mdreader::EDbImage out;
    ASSERT_TRUE(GetPreviewPNGFromStream(&stream, &out));
    // Two pixels of four bytes; ASSERT, because the next line reads exactly eight bytes from the
    // pointer.
    ASSERT_EQ(out.GetDataSize(), 8u);
    // The opaque black pixel stays as it is, and the transparent one becomes white with full
    // alpha.
    EXPECT_EQ(Bytes(out.GetData(), out.GetData() + 8), (Bytes{0, 0, 0, 255, 255, 255, 255, 255}));

    std::string none = package("n.vprt", {{"model.tsf", test_support::text_bytes("m")}});
    EMemoryStream empty(test_support::read_file(none));
    mdreader::EDbImage untouched;
    // On failure the caller's image is left as it was, here still empty.
    EXPECT_FALSE(GetPreviewPNGFromStream(&empty, &untouched));
    EXPECT_EQ(untouched.GetDataSize(), 0u);
    EXPECT_FALSE(GetPreviewPNGFromStream(nullptr, &untouched));
}

TEST_F(RegistryTest, HostilePackagesFailWithBoundedMemory)
{
    const Bytes good_png = encoded(test_support::test_picture(20, 20, false), img::Format::Png);
    const std::string base = package("base.vprt", {{"preview.png", good_png}});
    // The intact bytes stay const; the patched cases each change a copy, so no damage carries over
    // to another case.
    const Bytes original = test_support::read_file(base);
    struct Case {
        const char *name;
        std::function<Bytes()> make;
    } cases[] = {
        {"preview declaring 4 GiB",
         [&] {
             Bytes b = original;
             EXPECT_TRUE(test_support::patch_uncompressed_size(b, "preview.png", 0xFFFFFFFFu));
             return b;
         }},
        {"preview declaring 100000 x 100000 pixels",
         [&] {
             std::string p = package("huge.vprt", {{"preview.png", test_support::png_claiming(100000, 100000)}});
             return test_support::read_file(p);
         }},
        {"preview declaring 5000 x 5000 pixels over a few bytes",
         [&] {
             // Decoded, this would take 5000 * 5000 * 4 = 100,000,000 bytes, far above the 16 MiB
             // limit below. A decoder that allocates by the declared size is therefore caught even
             // where the allocation would succeed.
             std::string p = package("big.vprt", {{"preview.png", test_support::png_claiming(5000, 5000)}});
             return test_support::read_file(p);
         }},
        {"preview with a CRC mismatch",
         [&] {
             // Only the stored checksum changes and the picture data stays intact, so nothing but
             // the CRC comparison can reject this case.
             Bytes b = original;
             EXPECT_TRUE(test_support::patch_crc(b, "preview.png", 0xDEADBEEF));
             return b;
         }},
        {"truncated package", [&] { return Bytes(original.begin(), original.begin() + original.size() * 2 / 3); }},
        {"empty stream", [] { return Bytes(); }},
    };
    for (const Case &c : cases) {
        Bytes bytes = c.make();
        std::string path = dir.path("hostile.vprt");
        test_support::write_file(path, bytes);
        // Each case goes through both entry points, by path and by stream, which must fail alike.
        for (bool from_stream : {false, true}) {
            // Made before the probe starts, so the test's own copy of the bytes does not count
            // towards the growth.
            EMemoryStream stream(bytes);
            EBitmap bitmap;
            bool ok;
            {
                test_support::AllocationProbe probe;
                ok = from_stream ? reader.GetPreviewImage(&stream, bitmap, false)
                                 : reader.GetPreviewImage(EString(path), bitmap, false);
                // Where allocations cannot be measured the limit is skipped, but the failure
                // itself is still required.
                if (test_support::AllocationProbe::Available()) {
                    EXPECT_LT(probe.PeakGrowth(), size_t(16) << 20) << c.name;
                }
            }
            EXPECT_FALSE(ok) << c.name << (from_stream ? " (stream)" : " (file)");
            // A failed read must not leave a partly decoded picture behind.
            EXPECT_FALSE(bitmap.IsValid()) << c.name;
        }
    }
}

TEST(ReaderExports, GetMDReaderMakesAnOwnedReader)
{
    EMDReader *r = GetMDReader();
    ASSERT_NE(r, nullptr);
    EBitmap bitmap;
    EXPECT_FALSE(r->GetPreviewImage(EString("/nonexistent/doc.vprt"), bitmap, false));
    // The caller owns what GetMDReader returns and has to delete it.
    delete r;
    EXPECT_FALSE(EMDReader::GetAddInFolder().IsEmpty());
}

TEST(ReaderExports, ConcurrentFirstCallsShareOneReader)
{
    test_support::ScratchDir dir;
    img::Image picture = test_support::test_picture(8, 8, false);
    std::string p = dir.path("c.vprt");
    ASSERT_TRUE(test_support::write_package(p, {{"preview.png", encoded(picture, img::Format::Png)}}));
    std::atomic<int> succeeded{0};
    std::vector<std::thread> threads;
    // Each thread writes its own output file and they share only the package, which they read. The
    // index is captured by value because the loop goes on changing it.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            std::string out = dir.path("out" + std::to_string(i) + ".png");
            if (GetPreviewPNG(p.c_str(), out.c_str()))
                ++succeeded;
        });
    // All threads are joined before the count is read and before dir, which they use by reference,
    // is destroyed.
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(succeeded, 8);
}
