// Streams made to hurt the reader: tables driven past their limits, closes
// with nothing open, compressed runs that inflate far beyond their size,
// records of a few bytes that ask for large memory or endless work,
// numbers made to overflow, and damaged bytes that must fail with a message.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio> // jpeglib.h needs FILE and size_t declared first
#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "graphics/stream/image_records.h"
#include "graphics/stream/lod_record.h"
#include "graphics/stream/nurbs_records.h"
#include "graphics/stream/polyline_set.h"
#include "graphics/stream/shell.h"
#include "graphics/stream/stream_messages.h"
#include "tests/graphics/stream/shell_shapes.h"
#include "tests/graphics/stream/tsf_test_writer.h"

namespace {

std::vector<char> bytes_of(std::string const &s)
{
    return std::vector<char>(s.begin(), s.end());
}

std::string const kHeader = std::string(";; TSF V14.50 \nI") + std::string(4, '\0');

// A stream of the header, then body in a compressed run (zlib format, as
// the writer makes it), then tail after the run.
std::vector<char> compressed_stream(std::string const &body, std::string const &tail)
{
    std::vector<Bytef> packed(compressBound(static_cast<uLong>(body.size())));
    uLongf size = static_cast<uLongf>(packed.size());
    EXPECT_EQ(compress2(packed.data(), &size, reinterpret_cast<Bytef const *>(body.data()),
                        static_cast<uLong>(body.size()), 9),
              Z_OK);
    std::vector<char> s = bytes_of(kHeader + "Z");
    s.insert(s.end(), packed.begin(), packed.begin() + static_cast<long>(size));
    s.insert(s.end(), tail.begin(), tail.end());
    return s;
}

// Parses s in blocks of block bytes with a log; answers the final status
// and the log's text.
TK_Status parse_logged(Test_Toolkit &tk, std::vector<char> const &s, size_t block,
                       std::string &log_text, char const *leaf)
{
    std::string log = temp_path(leaf);
    tk.SetLogging(true);
    tk.SetLoggingOptions(0);
    tk.SetLogFile(log.c_str());
    EXPECT_EQ(tk.OpenLogFile(log.c_str(), "w"), TK_Normal);
    TK_Status status = TK_Pending;
    for (size_t at = 0; at < s.size() && status == TK_Pending; at += block)
        status = tk.ParseBuffer(s.data() + at, static_cast<int>(std::min(block, s.size() - at)));
    tk.CloseLogFile();
    log_text = read_text(log);
    return status;
}

bool logged(std::string const &log, char const *message)
{
    return log.find(std::string("TK_Error.  ") + message) != std::string::npos;
}

// What the expansion account of tk allows a read of a stream of size bytes.
uint64_t stream_allowance(Test_Toolkit const &tk, size_t size)
{
    return tk.GetExpansionLimit() + uint64_t{tk.GetExpansionPerByte()} * size;
}

void put8(std::string &d, int v) { d.push_back(static_cast<char>(v & 0xFF)); }
void put16(std::string &d, int v)
{
    put8(d, v);
    put8(d, v >> 8);
}
void put32(std::string &d, int v)
{
    for (int k = 0; k < 4; ++k)
        put8(d, static_cast<int>((static_cast<unsigned>(v) >> (8 * k)) & 0xFF));
}
void put_float(std::string &d, float f)
{
    uint32_t u = 0;
    std::memcpy(&u, &f, 4);
    put32(d, static_cast<int>(u));
}

// A referenced image record: 'i', position, format, size, compression 99
// and a one-character reference; 26 bytes.
std::string referenced_image(int format, int width, int height)
{
    std::string r = "i";
    r.append(12, '\0');
    put8(r, format);
    put32(r, width);
    put32(r, height);
    put8(r, 99);
    put16(r, 1);
    r += "x";
    return r;
}

// A polyline set of one polyline of count points whose x is one value for
// all and whose y and z are zero: 11 bytes carry the whole record.
std::string one_value_polyline(int count)
{
    std::string r(1, '\x10');
    put16(r, 0x0004 | 0x0200 | 0x0400 | 0x1000);
    put32(r, count);
    put_float(r, 1.5f);
    return r;
}

// An 8 x 8 progressive RGB JPEG whose last scan is repeated until the
// data holds scans scans. The decoder takes repeated refinement scans
// (a progression it only warns about), so each is decoded in full.
std::string progressive_jpeg(int scans)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = 8;
    info.image_height = 8;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    unsigned char row[24];
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 24; ++c)
            row[c] = static_cast<unsigned char>(r * 29 + c * 7);
        JSAMPROW p = row;
        jpeg_write_scanlines(&info, &p, 1);
    }
    jpeg_finish_compress(&info);
    std::string jpeg(reinterpret_cast<char *>(out), size);
    std::free(out);
    jpeg_destroy_compress(&info);
    std::string const sos("\xFF\xDA", 2);
    int have = 0;
    for (size_t at = jpeg.find(sos); at != std::string::npos; at = jpeg.find(sos, at + 2))
        ++have;
    size_t last = jpeg.rfind(sos);
    std::string scan = jpeg.substr(last, jpeg.size() - 2 - last);
    std::string repeated;
    for (int i = have; i < scans; ++i)
        repeated += scan;
    jpeg.insert(jpeg.size() - 2, repeated);
    return jpeg;
}

// An rgb image record of size 8 x 8 holding jpeg.
std::string jpeg_image(std::string const &jpeg)
{
    std::string r = "i";
    r.append(12, '\0');
    put8(r, 2);
    put32(r, 8);
    put32(r, 8);
    put8(r, 2);
    put32(r, static_cast<int>(jpeg.size()));
    return r + jpeg;
}

} // namespace

/* ---- tables that grow with the file ----------------------------------------- */

TEST(HostileTables, TagsPastTheIndexTableLimitAreRefused)
{
    // 2^24 Tag records in a compressed run of a few KB: the index table
    // stops at its default limit instead of following them to 2^24 entries.
    std::string body(size_t(1) << 24, 'q');
    body += 'z';
    std::vector<char> s = compressed_stream(body, std::string(1, '\0'));
    ASSERT_LT(s.size(), size_t(64) << 10);
    Test_Toolkit tk; // no log: a line per record would dominate the time
    TK_Status status = TK_Pending;
    for (size_t at = 0; at < s.size() && status == TK_Pending; at += 32768)
        status = tk.ParseBuffer(s.data() + at, static_cast<int>(std::min<size_t>(32768, s.size() - at)));
    EXPECT_EQ(status, TK_Error);
    EXPECT_LE(tk.translator().bytes(), Internal_Translator::Default_Byte_Limit);
    EXPECT_LT(tk.PeekTagIndex(), 1 << 24);
}

TEST(HostileTables, CallerLimitBoundsTagsAndDictionaryData)
{
    // 1000 tags fit in 48 KB of entries; the dictionary's bounds for each
    // index then need an extra record per index, which passes the limit.
    auto put32 = [](std::string &d, int v) {
        for (int k = 0; k < 4; ++k)
            d.push_back(static_cast<char>((static_cast<unsigned>(v) >> (8 * k)) & 0xFF));
    };
    std::string dict = "D";
    dict.push_back(1);
    put32(dict, 1000);
    for (int i = 0; i < 1000; ++i) {
        put32(dict, i);
        dict.push_back(0);    // no variants
        dict.push_back(1);    // flags: bounds follow
        dict.append(24, '\0'); // six floats
    }
    put32(dict, 0);
    put32(dict, 0);
    std::string stream = std::string(1000, 'q') + dict;
    for (size_t limit : {size_t(48) << 10, size_t(16) << 10}) {
        Test_Toolkit tk;
        tk.SetIndexTableLimit(limit);
        std::string log;
        std::vector<char> s = bytes_of(kHeader + stream + std::string(1, '\0'));
        TK_Status status = parse_logged(tk, s, 4096, log, "limit.log");
        EXPECT_EQ(status, TK_Error) << limit;
        char const *expected = limit > (size_t(32) << 10) ? tk_msg::kDictionaryTooLarge
                                                          : tk_msg::kTooManyTags;
        EXPECT_TRUE(logged(log, expected)) << limit << ": " << log.substr(log.size() > 300 ? log.size() - 300 : 0);
        EXPECT_LE(tk.translator().bytes(), limit);
    }
    Test_Toolkit unlimited;
    std::string log;
    std::vector<char> s = bytes_of(kHeader + stream + std::string(1, '\0'));
    EXPECT_EQ(parse_logged(unlimited, s, 4096, log, "nolimit.log"), TK_Complete) << log;
}

/* ---- segments ------------------------------------------------------------------ */

TEST(HostileSegments, CloseWithNothingOpenIsRefused)
{
    struct Case {
        char const *what;
        std::string body;
        TK_Status mode;
    } const cases[] = {
        {"a close first", ")", TK_Normal},
        {"one close too many", std::string("(\x01") + "a))", TK_Normal},
        {"in single-record mode", std::string("(\x01") + "a)))))", TK_Single},
    };
    for (auto const &c : cases) {
        Test_Toolkit tk;
        std::vector<char> s = bytes_of(kHeader + c.body + std::string(1, '\0'));
        std::string log;
        std::string path = temp_path("close.log");
        tk.SetLogging(true);
        ASSERT_EQ(tk.OpenLogFile(path.c_str(), "w"), TK_Normal);
        TK_Status status = TK_Complete;
        size_t at = 0;
        for (int guard = 0; guard < 20 && status == TK_Complete && at < s.size(); ++guard) {
            status = tk.ParseBuffer(s.data() + at, static_cast<int>(s.size() - at), c.mode);
            at = s.size() - static_cast<size_t>(tk.Unused());
        }
        tk.CloseLogFile();
        EXPECT_EQ(status, TK_Error) << c.what;
        EXPECT_TRUE(logged(read_text(path), tk_msg::kCloseWithoutOpen)) << c.what;
        EXPECT_GE(tk.nesting(), 0) << c.what;
    }
}

/* ---- inflated size ----------------------------------------------------------------- */

TEST(HostileInflation, CallerCapOnInflatedBytes)
{
    // Comments inflating to 4 MiB from a run of a few KB.
    std::string line(4095, 'c');
    std::string body;
    for (int i = 0; i < 1024; ++i)
        body += ";" + line + "\n";
    body += "z";
    std::vector<char> s = compressed_stream(body, std::string(1, '\0'));
    uint64_t inflated = body.size();
    struct Case {
        uint64_t limit;
        TK_Status status;
    } const cases[] = {
        {0, TK_Complete},
        {inflated, TK_Complete},
        {inflated - 1, TK_Error},
        {64 << 10, TK_Error},
    };
    for (auto const &c : cases) {
        for (size_t block : {size_t(100), size_t(32768)}) {
            Test_Toolkit tk;
            tk.SetInflatedLimit(c.limit);
            std::string log;
            EXPECT_EQ(parse_logged(tk, s, block, log, "inflate.log"), c.status)
                << c.limit << " " << block;
            EXPECT_EQ(logged(log, tk_msg::kInflatedLimit), c.status == TK_Error) << c.limit;
            EXPECT_LE(tk.accumulator().inflated(), c.limit == 0 ? inflated : c.limit + 65536);
        }
    }
    // The cap counts the whole read and survives Restart.
    Test_Toolkit tk;
    tk.SetInflatedLimit(inflated + inflated / 2);
    std::string log;
    EXPECT_EQ(parse_logged(tk, s, 32768, log, "twice.log"), TK_Complete);
    EXPECT_EQ(parse_logged(tk, s, 32768, log, "twice.log"), TK_Error) << "the second pass";
    tk.Restart();
    EXPECT_EQ(tk.GetInflatedLimit(), inflated + inflated / 2);
    EXPECT_EQ(parse_logged(tk, s, 32768, log, "twice.log"), TK_Complete) << "after Restart";
}

/* ---- records that expand ------------------------------------------------------------- */

TEST(HostileExpansion, JpegOfEndlessScansIsRefused)
{
    // A JPEG of a thousand scans and more is refused at its scan cap; one
    // of a few hundred still decodes. The image is tiny: a large one would
    // take every scan over its whole picture again.
    struct Case {
        int scans;
        TK_Status status;
    } const cases[] = {{10, TK_Complete}, {900, TK_Complete}, {1100, TK_Error}, {20000, TK_Error}};
    for (auto const &c : cases) {
        std::vector<char> s = compressed_stream(jpeg_image(progressive_jpeg(c.scans)) + "z",
                                                std::string(1, '\0'));
        EXPECT_LT(s.size(), size_t(8) << 10) << c.scans;
        Test_Toolkit tk;
        std::string log;
        EXPECT_EQ(parse_logged(tk, s, 4096, log, "scans.log"), c.status) << c.scans << log;
        EXPECT_EQ(logged(log, tk_msg::kJpegTooManyScans), c.status == TK_Error) << c.scans;
    }
}

TEST(HostileExpansion, ReferencedImagesShareOnePlaceholder)
{
    // A hundred referenced images of 26 bytes, each standing for 64 MiB of
    // placeholder pixels: one placeholder is built and shared.
    int64_t const one = int64_t{4096} * 4096 * 4;
    std::string body;
    for (int i = 0; i < 100; ++i)
        body += referenced_image(3, 4096, 4096);
    Test_Toolkit tk;
    std::string log;
    std::vector<char> s = bytes_of(kHeader + body + std::string(1, '\0'));
    ASSERT_LT(s.size(), size_t(4) << 10);
    EXPECT_EQ(parse_logged(tk, s, s.size(), log, "placeholder.log"), TK_Complete) << log;
    EXPECT_EQ(tk.GetExpanded(), uint64_t(one));
}

// The head of a run-length coded mapped 8 image record of 4096 x 4096
// pixels announcing size bytes of coded data; the data follows it.
std::string coded_image_head(int size)
{
    std::string r = "i";
    r.append(12, '\0');
    put8(r, TKO_Image_Mapped);
    put32(r, 4096);
    put32(r, 4096);
    put8(r, TKO_Compression_RLE);
    put32(r, size);
    return r;
}

// An image record whose data buffer can be looked at.
class Buffer_Image : public TK_Image {
public:
    unsigned int data_size() const { return m_work_area[0].Size(); }
    unsigned int data_used() const { return m_work_area[0].Used(); }
};

TEST(HostileExpansion, LongImageDataIsReadInTimeLinearInItsBytes)
{
    // 64 MiB of coded bytes, all there, in a compressed run of about
    // 64 KB: growing the buffer by a chunk per chunk would copy it 16,384
    // times (hours); doubling copies it about twice. The zero bytes are
    // repeat items of 3 zero pixels, more than the picture holds, so the
    // record fails on decoding, after its data was read.
    int const size = 64 << 20;
    std::vector<char> s = compressed_stream(coded_image_head(size) + std::string(static_cast<size_t>(size), '\0'),
                                            std::string("z") + std::string(1, '\0'));
    ASSERT_LT(s.size(), size_t(256) << 10);
    Test_Toolkit tk;
    std::string log;
    auto const start = std::chrono::steady_clock::now();
    EXPECT_EQ(parse_logged(tk, s, 32768, log, "long_data.log"), TK_Error);
    double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(logged(log, tk_msg::kRleRunOverflow)) << log;
    EXPECT_LT(seconds, 10.0) << "a quadratic buffer growth";
}

TEST(HostileExpansion, ImageDataBufferFollowsTheBytesThatArrive)
{
    // 64 MiB announced, 1 MiB carried before the stream stops, handed over
    // 1 KB at a time: the buffer holds at most twice what arrived, never
    // the announced size, and the work of growing it stays linear in the
    // bytes. Every growth moves the whole buffer to a new block, so the
    // bytes it copies are the sizes the buffer had before each growth seen
    // between two pieces (a piece is shorter than the read's chunk, so no
    // growth hides behind another): doubling copies less than the data
    // once, growing by a chunk at a time about 128 times the data.
    int const carried = 1 << 20;
    std::string const stream = kHeader + coded_image_head(64 << 20) + std::string(static_cast<size_t>(carried), '\0');
    std::vector<char> s = bytes_of(stream);
    Test_Toolkit tk;
    auto *image = new Buffer_Image;
    tk.SetOpcodeHandler('i', image);
    size_t const piece = 1024;
    TK_Status status = TK_Pending;
    uint64_t copied = 0;
    int growths = 0;
    unsigned int size = image->data_size();
    for (size_t at = 0; at < s.size() && status == TK_Pending; at += piece) {
        status = tk.ParseBuffer(s.data() + at, static_cast<int>(std::min(piece, s.size() - at)));
        if (image->data_size() != size) {
            copied += size;
            ++growths;
            size = image->data_size();
        }
    }
    EXPECT_EQ(status, TK_Pending);
    EXPECT_EQ(image->data_used(), unsigned(carried));
    EXPECT_LE(image->data_size(), 2u * carried);
    EXPECT_LE(copied, uint64_t{2} * carried) << growths << " growths";
}

TEST(HostileExpansion, TinyRecordsPastTheReadsAllowanceAreRefused)
{
    // Records of a few bytes each asking for the most their own caps
    // allow: placeholders of a hundred different sizes, and polyline sets
    // of 11 bytes standing for 192 MiB of points. The read's account
    // refuses them before the memory is taken.
    std::string images, polylines;
    for (int i = 0; i < 100; ++i) {
        images += referenced_image(3, 4096, 4096 - i);
        polylines += one_value_polyline(1 << 24);
    }
    struct Case {
        char const *what;
        std::string body;
    } const cases[] = {{"images", images}, {"polylines", polylines}};
    for (auto const &c : cases) {
        Test_Toolkit tk;
        std::string log;
        std::vector<char> s = bytes_of(kHeader + c.body + std::string(1, '\0'));
        ASSERT_LT(s.size(), size_t(4) << 10) << c.what;
        EXPECT_EQ(parse_logged(tk, s, 1024, log, "allowance.log"), TK_Error) << c.what;
        EXPECT_TRUE(logged(log, tk_msg::kExpansionLimit)) << c.what << log;
        EXPECT_LE(tk.GetExpanded(), stream_allowance(tk, s.size())) << c.what;
        EXPECT_LE(tk.GetExpanded(), uint64_t(64) << 20) << c.what;
    }
}

TEST(HostileExpansion, CallerSetsTheAllowance)
{
    // 40 polyline sets of 1000 points: 12,000 bytes each built from 11.
    std::string body;
    for (int i = 0; i < 40; ++i)
        body += one_value_polyline(1000);
    std::vector<char> s = bytes_of(kHeader + body + std::string(1, '\0'));
    uint64_t const each = 12000 - 4;
    struct Case {
        uint64_t limit;
        uint32_t per_byte;
        TK_Status status;
    } const cases[] = {
        {BStreamFileToolkit::Default_Expansion_Limit, BStreamFileToolkit::Default_Expansion_Per_Byte,
         TK_Complete},
        {40 * each, 0, TK_Complete},
        {40 * each - 1, 0, TK_Error},
        {0, 0, TK_Error},
        {0, static_cast<uint32_t>(each / 11 + 1), TK_Complete}, // paid by the bytes read
        {0, static_cast<uint32_t>(each / 11 / 2), TK_Error},
    };
    for (auto const &c : cases) {
        Test_Toolkit tk;
        tk.SetExpansionLimit(c.limit, c.per_byte);
        std::string log;
        EXPECT_EQ(parse_logged(tk, s, s.size(), log, "caller.log"), c.status)
            << c.limit << " " << c.per_byte;
        EXPECT_EQ(logged(log, tk_msg::kExpansionLimit), c.status == TK_Error) << c.limit;
        EXPECT_LE(tk.GetExpanded(), c.status == TK_Complete ? 40 * each : stream_allowance(tk, s.size()));
    }
    // The account counts one read: Restart empties it and keeps the limit.
    Test_Toolkit tk;
    tk.SetExpansionLimit(40 * each + each / 2, 0);
    std::string log;
    EXPECT_EQ(parse_logged(tk, s, s.size(), log, "twice.log"), TK_Complete);
    EXPECT_EQ(tk.GetExpanded(), 40 * each);
    EXPECT_EQ(parse_logged(tk, s, s.size(), log, "twice.log"), TK_Error) << "the second pass";
    tk.Restart();
    EXPECT_EQ(tk.GetExpanded(), 0u);
    EXPECT_EQ(tk.GetExpansionLimit(), 40 * each + each / 2);
    EXPECT_EQ(parse_logged(tk, s, s.size(), log, "twice.log"), TK_Complete) << "after Restart";
}

TEST(HostileExpansion, EveryDecoderThatExpandsChargesTheAccount)
{
    // Valid records whose data decodes to more than it takes: run-length
    // and JPEG pixels, bit-packed points of a polyline set and of a
    // connectivity-compressed shell. Each reads with the default account
    // and charges it; an account of one byte per stream byte refuses it.
    std::vector<unsigned char> flat(512 * 512 * 3, 200);
    TK_Image rle, jpeg;
    TK_PolyPolypoint polyline(0x10);
    TK_Shell shell;
    test_shape shape = sphere(60, 60);
    auto fill_records = [&] {
        std::vector<char> same(1024 * 1024, 7);
        rle.SetFormat(TKO_Image_Mapped);
        rle.SetSize(1024, 1024);
        rle.SetCompression(TKO_Compression_RLE);
        rle.SetBytes(static_cast<int>(same.size()), same.data());
        jpeg.SetFormat(TKO_Image_RGB);
        jpeg.SetSize(512, 512);
        jpeg.SetCompression(TKO_Compression_JPEG);
        jpeg.SetBytes(static_cast<int>(flat.size()), reinterpret_cast<char const *>(flat.data()));
        int const n = 100000;
        polyline.set_lengths(1);
        polyline.GetLengths()[0] = n;
        polyline.set_points(n);
        for (int i = 0; i < 3 * n; ++i)
            polyline.GetPoints()[i] = static_cast<float>(i % 977);
        polyline.SetOptions(TK_PolyPolypoint::Option_Compressed);
        shell.set_points(shape.point_count());
        std::copy(shape.points.begin(), shape.points.end(), shell.GetPoints());
        shell.set_faces(static_cast<int>(shape.faces.size()));
        std::copy(shape.faces.begin(), shape.faces.end(), shell.GetFaceList());
        shell.SetOptions(TK_Polyhedron::Option_Compressed_Points | TK_Polyhedron::Option_Connectivity);
        shell.SetKey(7);
    };
    struct Case {
        char const *what;
        BBaseOpcodeHandler *record;
        ID_Key key;
    } const cases[] = {{"run-length", &rle, kNoKey},
                       {"jpeg", &jpeg, kNoKey},
                       {"polyline set", &polyline, kNoKey},
                       {"shell", &shell, 7}};
    for (auto const &c : cases) {
        fill_records();
        Test_Toolkit wtk;
        Tsf_Writer w(wtk);
        std::vector<char> s = w.whole({{c.record, c.key}});
        for (bool tight : {false, true}) {
            Test_Toolkit tk;
            if (tight)
                tk.SetExpansionLimit(0, 1);
            std::string log;
            EXPECT_EQ(parse_logged(tk, s, 4096, log, "decoders.log"), tight ? TK_Error : TK_Complete)
                << c.what << " " << tight << log;
            EXPECT_EQ(logged(log, tk_msg::kExpansionLimit), tight) << c.what;
            if (!tight)
                EXPECT_GT(tk.GetExpanded(), s.size()) << c.what;
        }
    }
}

TEST(HostileExpansion, SurfaceOfCountlessEmptyTrimsIsRefused)
{
    // 2^20 empty trims of three bytes each in a compressed run of a few
    // KB, at the top of the surface or inside one collection.
    auto surface = [](bool nested) {
        std::string r = "A";
        put8(r, 0x04); // trims present
        put8(r, 1);
        put8(r, 1);
        put32(r, 0);
        put32(r, 0);
        if (nested)
            r += std::string("\x03\x00", 2);
        for (int i = 0; i < (1 << 20); ++i)
            r += std::string("\x03\x00\x00", 3); // an empty collection
        if (nested)
            put8(r, 0);
        put8(r, 0);
        return r;
    };
    for (bool nested : {false, true}) {
        std::vector<char> s = compressed_stream(surface(nested) + "z", std::string(1, '\0'));
        ASSERT_LT(s.size(), size_t(16) << 10);
        Test_Toolkit tk;
        std::string log;
        EXPECT_EQ(parse_logged(tk, s, 32768, log, "trims.log"), TK_Error) << nested;
        EXPECT_TRUE(logged(log, tk_msg::kTooManyTrims)) << nested << log;
        EXPECT_LE(tk.GetExpanded(), uint64_t(TK_NURBS_Surface::Max_Trims + 1) * sizeof(TK_NURBS_Trim));
    }
}

TEST(HostileExpansion, LevelOfDetailOfCountlessObjectsIsRefused)
{
    // Handedness records of two bytes as the objects of a level: 2^20 in
    // one level pass the level's cap; 250 levels of 1000 pass the read's
    // account.
    std::string const object("h\x00", 2);
    std::string one_level(1, '\x19');
    one_level += '\0';
    for (int i = 0; i < (1 << 20); ++i)
        one_level += object;
    one_level += std::string("\x00\xFF", 2);
    std::string many_levels(1, '\x19');
    for (int level = 0; level < 250; ++level) {
        put8(many_levels, level);
        for (int i = 0; i < 1000; ++i)
            many_levels += object;
        put8(many_levels, 0);
    }
    put8(many_levels, 0xFF);
    struct Case {
        char const *what;
        std::string body;
        char const *message;
    } const cases[] = {{"one level", one_level, tk_msg::kLodTooManyObjects},
                       {"many levels", many_levels, tk_msg::kExpansionLimit}};
    for (auto const &c : cases) {
        std::vector<char> s = compressed_stream(c.body + "z", std::string(1, '\0'));
        ASSERT_LT(s.size(), size_t(8) << 10) << c.what;
        Test_Toolkit tk;
        tk.SetOpcodeHandler(0x19, new TK_LOD);
        std::string log;
        EXPECT_EQ(parse_logged(tk, s, 32768, log, "lod.log"), TK_Error) << c.what;
        EXPECT_TRUE(logged(log, c.message)) << c.what << log;
        EXPECT_LE(tk.GetExpanded(), stream_allowance(tk, s.size())) << c.what;
    }
}

TEST(HostileExpansion, ShellBlockOfNoOperationsCannotDeclarePoints)
{
    // A connectivity block of no operations declaring 2^24 points: the
    // reader would size its point arrays from them and wait for 192 MiB.
    std::string r = "S";
    put8(r, 0x40 | 0x10); // connectivity layout, first write
    put8(r, 0);           // level
    put8(r, 5);           // scheme: connectivity block
    put32(r, 20);         // block length
    std::string block(20, '\0'); // scheme 0 header, no operations
    block[16] = 0;
    block[17] = 0;
    block[18] = 0;
    block[19] = 1; // point count 2^24
    std::vector<char> s = bytes_of(kHeader + r + block + std::string(1, '\0'));
    Test_Toolkit tk;
    std::string log;
    EXPECT_EQ(parse_logged(tk, s, s.size(), log, "shell.log"), TK_Error);
    EXPECT_TRUE(logged(log, tk_msg::kShellEdgebreaker)) << log;
}

/* ---- numbers and write guards --------------------------------------------------------- */

TEST(HostileNumbers, HeaderVersionThatWouldOverflowIsRefused)
{
    for (char const *digits : {"2147483648", "99999999999", "214748364.99"}) {
        Test_Toolkit tk;
        std::vector<char> s = bytes_of(std::string(";; TSF V") + digits + " \n");
        std::string log;
        EXPECT_EQ(parse_logged(tk, s, s.size(), log, "version.log"), TK_Error) << digits;
        EXPECT_TRUE(logged(log, tk_msg::kVersionNumber)) << digits;
        EXPECT_EQ(tk.GetVersion(), 0);
    }
    // Ten digits still read when they cannot overflow.
    Test_Toolkit tk;
    tk.SetReadFlags(TK_Flag_Accept_Newer);
    std::vector<char> s = bytes_of(";; TSF V1000000009 \n");
    std::string log;
    EXPECT_EQ(parse_logged(tk, s, s.size(), log, "version.log"), TK_Pending) << log;
    EXPECT_EQ(tk.GetVersion(), 1000000009);
}

TEST(WriteGuards, PauseTableOverflowingABlockStaysOutOfTheDictionaryRun)
{
    // A pause table cut by the end of an output block is held plain; the
    // compressed run of a format-3 dictionary must start only after it
    // went out. Every block size from 1 to 40 cuts it somewhere.
    auto write = [](int block) {
        Test_Toolkit tk;
        tk.SetWriteFlags(TK_Generate_Dictionary | TK_Force_Tags);
        tk.SetDictionaryFormat(3, 1);
        Tsf_Writer w(tk, block);
        std::vector<TK_Open_Segment> opens(5);
        TK_Close_Segment close;
        std::vector<Keyed> records;
        for (size_t i = 0; i < opens.size(); ++i) {
            opens[i].SetSegment(("s" + std::to_string(i)).c_str());
            records.push_back({&opens[i], static_cast<ID_Key>(100 + i)});
            records.push_back({&close});
        }
        for (int i = 0; i < 3; ++i)
            tk.RecordPause(1000 + i); // more pause offsets to cut
        return w.whole(records);
    };
    std::vector<char> reference = write(32768);
    for (int block = 1; block <= 40; ++block) {
        std::vector<char> s = write(block);
        EXPECT_EQ(s, reference) << block;
        Test_Toolkit tk;
        EXPECT_EQ(tk.ParseBuffer(s.data(), static_cast<int>(s.size())), TK_Complete) << block;
        EXPECT_EQ(tk.GetPauseCount(), 4) << block;
    }
}

/* ---- damaged input always says why ------------------------------------------------------ */

TEST(HostileMessages, TableTextsAreDistinctAndNonEmpty)
{
    std::set<std::string> seen;
    for (char const *text : tk_msg::kAll) {
        EXPECT_GT(std::string(text).size(), 5u);
        EXPECT_TRUE(seen.insert(text).second) << text;
    }
    EXPECT_EQ(seen.size(), tk_msg::kCount);
}

TEST(HostileMessages, EveryErrorOnDamagedInputCarriesItsMessage)
{
    // Valid streams, then every truncation and a spread of byte changes of
    // them: whenever the reader fails, the log names a cause from the table.
    Test_Toolkit wtk;
    wtk.SetWriteFlags(TK_Generate_Dictionary | TK_Force_Tags);
    Tsf_Writer w(wtk, 64);
    TK_Open_Segment a;
    a.SetSegment("part");
    TK_Close_Segment close;
    TK_Comment note("a note");
    TK_Referenced_Segment include('<');
    include.SetSegment("/lib/x");
    float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    TK_Bounding box('b', lo, hi);
    std::vector<char> valid =
        w.whole({{&a, 1}, {&note}, {&box}, {&include, 2}, {&close}}, nullptr);
    std::vector<std::vector<char>> damaged;
    uint32_t state = 99;
    for (size_t at = 0; at < valid.size(); ++at) {
        for (int change = 0; change < 3; ++change) {
            std::vector<char> d = valid;
            state = state * 1664525u + 1013904223u;
            d[at] = static_cast<char>(change == 0 ? d[at] ^ 0x01 : state >> 24);
            damaged.push_back(d);
        }
    }
    int errors = 0;
    for (auto const &d : damaged) {
        for (size_t block : {size_t(3), d.size()}) {
            Test_Toolkit tk;
            std::string log;
            if (parse_logged(tk, d, block, log, "damaged.log") != TK_Error)
                continue;
            ++errors;
            size_t at = log.rfind("TK_Error.  ");
            ASSERT_NE(at, std::string::npos);
            std::string message = log.substr(at + 11);
            bool known = false;
            for (char const *text : tk_msg::kAll) {
                std::string t = text;
                size_t hole = t.find("%s");
                std::string head = hole == std::string::npos ? t : t.substr(0, hole);
                if (!head.empty() && message.compare(0, head.size(), head) == 0)
                    known = true;
            }
            EXPECT_TRUE(known) << "unexplained failure: \"" << message << "\"";
        }
    }
    EXPECT_GT(errors, 100);
}
