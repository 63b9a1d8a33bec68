// Hostile documents given to the built program, run without a display:
// a document of a few KB must end within seconds and within a few hundred
// MB, with its picture or with an error, however much its records ask
// for. Each run is timed and its peak memory read from wait4.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/graphics/stream/inflating_stream.h"
#include "tests/process_folder.h"
#include "tests/viewer/program/headless_program.h"

namespace {

using Viewer_Run = headless_program::Outcome;

/* Runs the program headless on a document (without its trace), ending it
 * after `allowed` seconds; its error output in <document>.err. */
Viewer_Run run_viewer(std::string const &document, int allowed)
{
    pid_t const pid = headless_program::start(
        document,
        headless_program::environment(
            {"NEVRAVIEWER_HEADLESS=1", "NEVRAVIEWER_PNG=" + document + ".png", "NEVRAVIEWER_SIZE=160x120"}, false),
        document);
    return headless_program::finish(pid, document, allowed);
}

/* The largest resident set of a run, KB. */
long peak_kb(Viewer_Run const &run) { return run.usage.ru_maxrss; }

void put8(std::string &d, int v) { d.push_back(static_cast<char>(v & 0xFF)); }
void put32(std::string &d, int v)
{
    for (int k = 0; k < 4; ++k)
        put8(d, static_cast<int>((static_cast<unsigned>(v) >> (8 * k)) & 0xFF));
}

/* A referenced RGBA image record of 4096 x 4096 pixels, 26 bytes: its
 * pixels live in another file, and a reader makes a 64 MiB placeholder
 * for them. */
std::string referenced_image()
{
    std::string r = "i";
    r.append(12, '\0');
    put8(r, 3);  // rgba
    put32(r, 4096);
    put32(r, 4096);
    put8(r, 99);  // a reference
    put8(r, 1);   // its length, 16 bits
    put8(r, 0);
    r += "x";
    return r;
}

/* A document whose records are `body` in one compressed run. */
std::string compressed_document(std::string const &body)
{
    std::string const run = body + "z";
    std::vector<Bytef> packed(compressBound(static_cast<uLong>(run.size())));
    uLongf size = static_cast<uLongf>(packed.size());
    if (compress2(packed.data(), &size, reinterpret_cast<Bytef const *>(run.data()), static_cast<uLong>(run.size()),
                  9) != Z_OK)
        return std::string();
    std::string out = std::string(";; TSF V14.50 \nI") + std::string(4, '\0') + "Z";
    out.append(reinterpret_cast<char const *>(packed.data()), size);
    out += std::string(1, '\0');
    return out;
}

bool write(std::string const &file, std::string const &bytes)
{
    std::ofstream out(file, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out);
}

class HostileDocument : public ::testing::Test {
protected:
    static void SetUpTestSuite() { folder_ = std::make_unique<ProcessFolder>("hostile_document"); }
    static void TearDownTestSuite() { folder_.reset(); }
    static inline std::unique_ptr<ProcessFolder> folder_;
};

/* The largest resident set of the viewer drawing a document of one
 * picture reference: the program, its libraries and add-ins, and one
 * placeholder picture. A hostile document is measured against it, so that
 * the bound is what the document adds whatever the libraries weigh (they
 * weigh several times more under the sanitizers). */
long baseline_kb()
{
    static long const peak = [] {
        if (!write("one_reference.tsf", compressed_document(referenced_image())))
            return 0L;
        Viewer_Run const run = run_viewer("one_reference.tsf", 60);
        return run.ended ? peak_kb(run) : 0L;
    }();
    return peak;
}

/* What the run must be: ended by itself within the time, with exit code 0
 * (a picture) or 1 (an error, reported), and within 100 MB more than the
 * viewer takes for a document of one picture reference. */
void expect_bounded(Viewer_Run const &run, char const *what)
{
    EXPECT_TRUE(run.ended) << what << ": still running after " << run.seconds << " s";
    EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 1) << what << ": exit " << run.exit_code << "\n" << run.err;
    long const baseline = baseline_kb();
    ASSERT_GT(baseline, 0) << "the one-reference document did not run";
    EXPECT_LT(peak_kb(run), baseline + 100L * 1024)
        << what << ": " << peak_kb(run) / 1024 << " MB at most, against " << baseline / 1024 << " MB for one reference";
}

}  // namespace

TEST_F(HostileDocument, TwoHundredThousandImageReferencesEndWithinSecondsAndMemory)
{
    // 5.2 MB of references in a compressed run of a few KB. Each stands
    // for a 64 MiB picture: the reader makes one placeholder, and the
    // scene must not take a copy of it for every reference.
    std::string body;
    body.reserve(200000 * 26);
    for (int i = 0; i < 200000; ++i)
        body += referenced_image();
    std::string const document = compressed_document(body);
    ASSERT_FALSE(document.empty());
    ASSERT_LT(document.size(), size_t(64) << 10);
    ASSERT_TRUE(write("references.tsf", document));
    Viewer_Run const run = run_viewer("references.tsf", 60);
    expect_bounded(run, "200,000 references");
}

TEST_F(HostileDocument, ADocumentInflatingToAGibibyteEndsEarly)
{
    // A MiB of compressed Pause records standing for 1 GiB: the whole-file
    // reader's default inflated limit ends the read after about 64 MiB.
    std::string const document = inflating_stream::make(uint64_t(1) << 30, '\x01');
    ASSERT_FALSE(document.empty());
    ASSERT_TRUE(write("gibibyte.tsf", document));
    Viewer_Run const run = run_viewer("gibibyte.tsf", 60);
    expect_bounded(run, "1 GiB of pauses");
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_NE(run.err.find("cannot open gibibyte.tsf"), std::string::npos) << run.err;
}

namespace {

/* A ".markup" file whose segment records are `body` in one compressed
 * run, after the markup add-in's record (tag 241, version 2). */
std::string compressed_markup(std::string const &body)
{
    std::string const document = compressed_document(body);
    std::string record = "[";
    put32(record, 9);
    put32(record, 241);
    put32(record, 2);
    put8(record, ']');
    // After the header and its File_Info record, before the compressed run.
    size_t const run = document.find('Z');
    return document.substr(0, run) + record + document.substr(run);
}

/* `depth` Open_Segment records of `name`, each inside the last, and their
 * Close records; with `leaf`, each level also gets a childless subsegment
 * of that name after the deeper one, so that no walk can take the deep
 * one as its last subsegment. */
std::string nested_segments(int depth, std::string const &name, std::string const &leaf = "")
{
    std::string body;
    for (int i = 0; i < depth; ++i) {
        body += '(';
        put8(body, static_cast<int>(name.size()));
        body += name;
    }
    for (int i = 0; i < depth; ++i) {
        body += ')';
        if (!leaf.empty()) {
            body += '(';
            put8(body, static_cast<int>(leaf.size()));
            body += leaf + ")";
        }
    }
    return body;
}

}  // namespace

TEST_F(HostileDocument, SegmentsNestedAHundredThousandLevelsEndWithAnError)
{
    // 100,000 nested segments in a few hundred bytes: refused past the
    // reader's nesting cap, never walked down to the end.
    std::string const document = compressed_document(nested_segments(100000, "d"));
    ASSERT_LT(document.size(), size_t(2) << 10);
    ASSERT_TRUE(write("nested.tsf", document));
    Viewer_Run const run = run_viewer("nested.tsf", 120);
    expect_bounded(run, "100,000 levels");
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_NE(run.err.find("cannot open nested.tsf"), std::string::npos) << run.err;
}

TEST_F(HostileDocument, DeepMarkupBesideADocumentOpensAndClosesWithIt)
{
    // The document itself is sound; the markup beside it nests 100,000
    // levels (refused), or as deep as the reader allows in a chain and in
    // a comb (read, kept apart until merged, drawn and deleted with the
    // document when the program ends).
    std::string const sound = compressed_document(nested_segments(3, "part"));
    struct Case {
        char const *name;
        std::string markup;
    } const cases[] = {
        {"refused", compressed_markup(nested_segments(100000, "d"))},
        {"chain", compressed_markup(nested_segments(1000, "d"))},
        {"comb", compressed_markup(nested_segments(999, "d", "leaf"))},
    };
    for (Case const &c : cases) {
        std::string const stem = std::string("deep_markup_") + c.name;
        ASSERT_TRUE(write(stem + ".tsf", sound));
        ASSERT_TRUE(write(stem + ".All Reviews.markup", c.markup));
        Viewer_Run const run = run_viewer(stem + ".tsf", 120);
        expect_bounded(run, c.name);
        EXPECT_EQ(run.exit_code, 0) << c.name << "\n" << run.err;
    }
}
