/*
 * shell_codec_golden_test.cpp - the shell connectivity codec's complete
 * output, fixed: blocks and decoded shells of large grids (in order and
 * shuffled), an irregular mesh, closed, holed and handled shapes and
 * strips, at every scheme, each compared with a fingerprint (lengths and
 * 64-bit FNV-1a hashes) recorded once from the codec as it was before its
 * working memory and data layout were reworked. Any change in the bytes
 * written, the vertex order reported, or the triangles, points and normals
 * read back shows here. Every case runs twice: as the compressor chooses
 * (a large shuffled shell is renumbered into spatial order first) and with
 * that renumbering forced on every shell with points, which must not
 * change a byte either.
 *
 * To print the fingerprints of the present code (when the format changes
 * on purpose), run with SHELL_CODEC_GOLDEN_PRINT=1.
 */
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/stream/bench_meshes.h"
#include "graphics/stream/shell_codec.h"
#include "graphics/stream/shell_codec_support.h"
#include "tests/graphics/stream/shell_shapes.h"

namespace {

// 64-bit FNV-1a: each byte is xored in before the multiplication. The hash of no data is the
// starting value and not 0, so a 0 in the table marks a part that was not hashed at all.
struct fnv {
    uint64_t h = 14695981039346656037ull;
    void bytes(void const *data, size_t n)
    {
        auto const *p = static_cast<unsigned char const *>(data);
        for (size_t i = 0; i < n; ++i)
            h = (h ^ p[i]) * 1099511628211ull;
    }
};

template <typename T>
uint64_t hash_of(std::vector<T> const &v)
{
    fnv f;
    // Hashes the elements as they lie in memory. Floats are thus compared bit for bit, where even
    // 0.0 and -0.0 differ, and the recorded values hold for one byte order.
    f.bytes(v.data(), v.size() * sizeof(T));
    return f.h;
}

/* What one encode and decode of a case gave. */
struct fingerprint {
    // The table and the printed rows give these fields by position, so a new or moved field must
    // change in the struct, in expect_fingerprint and in each row of GOLDEN together.
    int encode_result;
    int block_length;
    uint64_t block_hash;
    // How many entries of the vertex order the encoder filled. Only these are hashed into
    // order_hash.
    int vertex_count;
    uint64_t order_hash;
    int decode_result;
    // Counted in list entries, not in faces: the 20000 triangles of the 101 by 101 grid take 4
    // entries each, 80000 in all.
    int face_length;
    uint64_t faces_hash;
    uint64_t points_hash;
    uint64_t normals_hash;
    int strips;
};

// The name is the key by which want() finds the row, so it must be unique: the first match wins.
struct golden_case {
    char const *name;
    fingerprint want;
};

struct shell_input {
    std::vector<float> points;
    // Each face is its vertex count followed by that many point indices.
    std::vector<int> faces;
    int point_count = 0;
};

shell_input from_bench(bench_shell const &s)
{
    return {s.points, std::vector<int>(s.faces.begin(), s.faces.end()), s.point_count};
}

shell_input from_shape(test_shape const &s) { return {s.points, s.faces, s.point_count()}; }

/* Unit normals of a shell's points (the direction from the origin). */
std::vector<float> normals_of(shell_input const &s)
{
    std::vector<float> n(s.points.size());
    for (size_t i = 0; i + 2 < s.points.size(); i += 3) {
        double x = s.points[i], y = s.points[i + 1], z = s.points[i + 2];
        double length = std::sqrt(x * x + y * y + z * z);
        // A point at the origin has no direction. Dividing by 1 leaves its normal at zero instead
        // of producing NaN, which would spoil the fingerprint.
        if (length == 0)
            length = 1;
        n[i] = static_cast<float>(x / length);
        n[i + 1] = static_cast<float>(y / length);
        n[i + 2] = static_cast<float>(z / length);
    }
    return n;
}

/* The in-order grid written as one strip per row of cells. */
shell_input grid_strips(int n)
{
    bench_shell g = bench_meshes::sphere_grid_in_order(n);
    shell_input s{g.points, {}, g.point_count};
    for (int r = 0; r + 1 < n; ++r) {
        // A strip's count covers its vertices, two for each column. For n = 60 there are 59 strips
        // of 1 + 120 entries, 7139 in all, which is also the face length recorded for the decoded
        // strips.
        s.faces.push_back(2 * n);
        for (int c = 0; c < n; ++c) {
            // The vertex of the next row comes before the one of this row. With n = 60 the first
            // strip starts 60, 0, 61, 1; swapping the two would turn the triangles over and change
            // the hashes.
            s.faces.push_back((r + 1) * n + c);
            s.faces.push_back(r * n + c);
        }
    }
    return s;
}

// Encodes the shell, hashes the block and the vertex order, then sizes the decoder's arrays from
// the block's own header and hashes what comes back. An early return leaves the later fields at
// zero, so a failure halfway shows as a difference from any row recorded as a full success.
fingerprint run(shell_input const &s, int version, bool with_points, bool with_normals, int flags)
{
    fingerprint out{};
    shell_codec_options options;
    options.target_version = version;
    options.flags = flags;
    int bound = 0;
    EXPECT_EQ(shell_connectivity_size_bound(&options, static_cast<int>(s.faces.size()), &bound,
                                            s.point_count, s.faces.data(), nullptr),
              1);
    std::vector<unsigned char> block(static_cast<size_t>(bound));
    // There is room for each input point. The -1 makes an entry that the encoder counts but never
    // fills show up in the hash.
    std::vector<int> order(static_cast<size_t>(s.point_count), -1);
    std::vector<float> normals = with_normals ? normals_of(s) : std::vector<float>();
    // Carries the room available into the encoder and the bytes used out of it, so it must start
    // at the bound.
    int length = bound;
    out.encode_result = compress_shell_connectivity(
        s.point_count, with_points ? s.points.data() : nullptr,
        with_normals ? normals.data() : nullptr, static_cast<int>(s.faces.size()), s.faces.data(),
        &length, block.data(), &out.vertex_count, order.data(), &options);
    // A shell that the compressor declines ends here. This is the expected result for
    // loose_scheme2, whose row is all zeros.
    if (out.encode_result != SHELL_CODEC_READY)
        return out;
    // Cut to the bytes written before hashing, or the unused rest of the bound would enter the
    // fingerprint.
    block.resize(static_cast<size_t>(length));
    order.resize(static_cast<size_t>(out.vertex_count));
    out.block_length = length;
    out.block_hash = hash_of(block);
    out.order_hash = hash_of(order);

    shell_block_header h;
    if (!shell_block_read_header(block.data(), length, 1 << 26, &h))
        return out;
    std::vector<float> points(3 * static_cast<size_t>(h.point_count));
    std::vector<float> got_normals(3 * static_cast<size_t>(h.point_count));
    // Four entries an operation hold a count and three vertices for a triangle. Strips need less,
    // since after the first two each further vertex adds a triangle for one entry.
    std::vector<int> faces(4 * static_cast<size_t>(h.operation_count));
    // As with the block, face_length goes in as the room available and comes out as the entries
    // used.
    int face_length = static_cast<int>(faces.size()), point_count = 0;
    bool strips = false;
    out.decode_result = decompress_shell_connectivity(block.data(), length, &point_count,
                                                      points.data(), got_normals.data(), &strips,
                                                      &face_length, faces.data(), nullptr);
    // A negative length would become an enormous size in the cast, so it is taken as an empty
    // list.
    faces.resize(static_cast<size_t>(face_length > 0 ? face_length : 0));
    out.face_length = face_length;
    out.faces_hash = hash_of(faces);
    // Without points in the block the array holds nothing from the encoder, so the field is set to
    // 0, as the no_points rows have it. Normals are treated likewise.
    out.points_hash = with_points ? hash_of(points) : 0;
    out.normals_hash = with_normals ? hash_of(got_normals) : 0;
    out.strips = strips ? 1 : 0;
    return out;
}

void expect_fingerprint(golden_case const &c, fingerprint const &got)
{
    // Printing replaces checking: the function returns before the comparisons. Since the suite
    // runs under two renumbering choices, each row is printed twice, and the two copies should
    // agree.
    if (std::getenv("SHELL_CODEC_GOLDEN_PRINT")) {
        // The row has the syntax of the table and can be pasted into GOLDEN. The zero-padded 16
        // digits keep the hashes at one width.
        std::printf("        {\"%s\", {%d, %d, 0x%016" PRIx64 "ull, %d, 0x%016" PRIx64 "ull, %d, %d, "
                    "0x%016" PRIx64 "ull, 0x%016" PRIx64 "ull, 0x%016" PRIx64 "ull, %d}},\n",
                    c.name, got.encode_result, got.block_length, got.block_hash, got.vertex_count,
                    got.order_hash, got.decode_result, got.face_length, got.faces_hash,
                    got.points_hash, got.normals_hash, got.strips);
        return;
    }
    fingerprint const &w = c.want;
    SCOPED_TRACE(c.name);
    // These are EXPECT checks and not ASSERT, so one run shows which of the parts changed. A
    // different block with the same triangles, for example, points to the encoding and not to the
    // geometry.
    EXPECT_EQ(got.encode_result, w.encode_result);
    EXPECT_EQ(got.block_length, w.block_length);
    EXPECT_EQ(got.block_hash, w.block_hash) << "the block's bytes differ";
    EXPECT_EQ(got.vertex_count, w.vertex_count);
    EXPECT_EQ(got.order_hash, w.order_hash) << "the vertex order differs";
    EXPECT_EQ(got.decode_result, w.decode_result);
    EXPECT_EQ(got.face_length, w.face_length);
    EXPECT_EQ(got.faces_hash, w.faces_hash) << "the decoded triangles differ";
    EXPECT_EQ(got.points_hash, w.points_hash) << "the decoded points differ";
    EXPECT_EQ(got.normals_hash, w.normals_hash) << "the decoded normals differ";
    EXPECT_EQ(got.strips, w.strips);
}

/* Recorded from the codec before its rework; see the banner. */
const golden_case GOLDEN[] = {
    {"grid20k_in_order_scheme2", {1, 46616, 0x7742cfd1bbfd06a9ull, 10201, 0x7eef9be224027dccull, 1, 80000, 0xd031621ad002b155ull, 0x8af0f762317bf039ull, 0x0000000000000000ull, 0}},
    {"grid20k_in_order_no_points", {1, 20028, 0x9f80a7a06697b2a1ull, 10201, 0x7eef9be224027dccull, 1, 80000, 0xd031621ad002b155ull, 0x0000000000000000ull, 0x0000000000000000ull, 0}},
    {"grid20k_shuffled_scheme2", {1, 46536, 0xafd08123aef202a9ull, 10201, 0x11b65075bd4e10a0ull, 1, 80000, 0x31a395337ba3ffb9ull, 0x18ef2943cc290e99ull, 0x0000000000000000ull, 0}},
    {"grid20k_shuffled_scheme2_normals", {1, 62384, 0xb6f4d9ce20eaded4ull, 10201, 0x11b65075bd4e10a0ull, 1, 80000, 0x31a395337ba3ffb9ull, 0x18ef2943cc290e99ull, 0x8a2ccab311293ea0ull, 0}},
    {"grid20k_shuffled_scheme1_normals", {1, 61960, 0x6650e30977d7d191ull, 10201, 0x11b65075bd4e10a0ull, 1, 80000, 0x31a395337ba3ffb9ull, 0x920a786d2874ca10ull, 0x4eb978ad54bb7530ull, 0}},
    {"grid20k_shuffled_scheme0", {1, 46364, 0x2bc332883d1604f0ull, 10201, 0x11b65075bd4e10a0ull, 1, 80000, 0x31a395337ba3ffb9ull, 0x920a786d2874ca10ull, 0x0000000000000000ull, 0}},
    {"grid20k_shuffled_scheme0_16bit", {1, 81256, 0xc4fdfae6a7cf0d09ull, 10201, 0x11b65075bd4e10a0ull, 1, 80000, 0x31a395337ba3ffb9ull, 0x920a786d2874ca10ull, 0x0000000000000000ull, 0}},
    {"grid300k_shuffled_scheme2", {1, 646444, 0x9fb727f5dce4b7edull, 150544, 0xe9fbf4a829c3188dull, 1, 1198152, 0x9ebe32534b3468e1ull, 0xb4cb1d7d15b20b7dull, 0x0000000000000000ull, 0}},
    {"irregular20k_scheme2", {1, 51420, 0xc62e1ef23d76f026ull, 10201, 0x8d1f326a952b34d0ull, 1, 80000, 0x91c114cb5ecebe7full, 0xa9435407566736b8ull, 0x0000000000000000ull, 0}},
    {"irregular20k_scheme1_normals", {1, 75212, 0x7d58f5d84050c2b0ull, 10201, 0x8d1f326a952b34d0ull, 1, 80000, 0x91c114cb5ecebe7full, 0xf674e3b14bb605b7ull, 0x6a3634412ccc0224ull, 0}},
    {"irregular20k_no_points", {1, 20028, 0x419a10e5cebd8d6dull, 10201, 0x8d1f326a952b34d0ull, 1, 80000, 0x91c114cb5ecebe7full, 0x0000000000000000ull, 0x0000000000000000ull, 0}},
    {"sphere_scheme2", {1, 5188, 0xb8f33c5042c6a8c7ull, 1202, 0x0d2a816ecfce894cull, 1, 9600, 0xfbebcce582e3a881ull, 0xd86106b76d130341ull, 0x0000000000000000ull, 0}},
    {"sphere_scheme1", {1, 12800, 0xc3467b3a129b9602ull, 1202, 0x0d2a816ecfce894cull, 1, 9600, 0xfbebcce582e3a881ull, 0xd84ebef74f49293dull, 0x7c245077f4e115d1ull, 0}},
    {"tube_scheme2", {1, 2460, 0x5cc19271dfc1e2deull, 600, 0xf7dbf61fc41bf915ull, 1, 4560, 0x6747f7edd8d4bb05ull, 0x79a83734f60b36adull, 0x0000000000000000ull, 0}},
    {"tube_scheme0", {1, 3288, 0x3fd4605a4a6bf813ull, 600, 0xf7dbf61fc41bf915ull, 1, 4560, 0x6747f7edd8d4bb05ull, 0x46e3aa37276bf425ull, 0x0000000000000000ull, 0}},
    {"torus_scheme2", {1, 5996, 0x063547e67d4d1348ull, 1200, 0x891cdcdf94f72f69ull, 1, 9600, 0x4ccd50c2af4fb189ull, 0x7c2f6aecc455f765ull, 0x0000000000000000ull, 0}},
    {"torus_scheme1", {1, 10068, 0xe6535b4c20d5e3b7ull, 1200, 0x891cdcdf94f72f69ull, 1, 9600, 0x4ccd50c2af4fb189ull, 0x2e0d57ca0bd3fd3dull, 0x0000000000000000ull, 0}},
    {"pinch_scheme2", {1, 104, 0xea742c0f9b58987bull, 7, 0xae7a689bc2e9f352ull, 1, 16, 0xa43feea999c59825ull, 0x483e30f8895e18e5ull, 0x0000000000000000ull, 0}},
    {"loose_scheme2", {0, 0, 0x0000000000000000ull, 0, 0x0000000000000000ull, 0, 0, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull, 0}},
    {"strips_scheme2", {1, 16568, 0xd2d2986fedeae8dfull, 3600, 0x8c74c59dfde3cc89ull, 1, 7139, 0xce707b10e8a47f85ull, 0xe07e00b522073d0cull, 0x0000000000000000ull, 1}},
    {"strips_no_points", {1, 7252, 0xfeae8ef9e04618e6ull, 3600, 0x8c74c59dfde3cc89ull, 1, 7139, 0xce707b10e8a47f85ull, 0x0000000000000000ull, 0x0000000000000000ull, 1}},
    {"fin_scheme2", {1, 852, 0xbc970c1d88bc06ecull, 121, 0xedb7a927f11742adull, 1, 796, 0x16cde514717e74d6ull, 0xfd2e301bc52df126ull, 0x0000000000000000ull, 0}},
    {"quads_scheme2", {1, 752, 0xf0ff490e976640dcull, 120, 0xc60160e3c2562ae5ull, 1, 792, 0x44b47cfbdbedaeb1ull, 0xb2719ab12f49b6b5ull, 0x0000000000000000ull, 0}},
};

fingerprint const &want(char const *name)
{
    for (golden_case const &c : GOLDEN)
        if (std::strcmp(c.name, name) == 0)
            return c.want;
    // Static, because a reference to it is returned. A new case gets this empty row and a failure,
    // but check() still goes on to run it, so print mode can give the row for a name not yet in
    // the table.
    static fingerprint none{};
    ADD_FAILURE() << "no recorded fingerprint for " << name;
    return none;
}

// The version picks the scheme named in the rows: 1450 gives scheme 2, 905 scheme 1, and 650
// scheme 0, while 600 gives the 16-bit form of scheme 0.
void check(char const *name, shell_input const &s, int version, bool with_points,
           bool with_normals, int flags = -1)
{
    golden_case c{name, want(name)};
    expect_fingerprint(c, run(s, version, with_points, with_normals, flags));
}

/* The golden cases under one choice of renumbering; the thread's choice is
 * put back after each test. */
class ShellCodecGoldenTest : public testing::TestWithParam<shell_codec::locality_order> {
protected:
    void SetUp() override { shell_codec::set_locality_order(GetParam()); }
    // Also runs after a failed test, so a forced choice does not leak into later tests on this
    // thread.
    void TearDown() override { shell_codec::set_locality_order(shell_codec::locality_order::automatic); }
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Renumbering, ShellCodecGoldenTest,
                         testing::Values(shell_codec::locality_order::automatic,
                                         shell_codec::locality_order::always),
                         [](testing::TestParamInfo<shell_codec::locality_order> const &info) {
                             // The text becomes the end of the test's name, where GoogleTest
                             // allows only letters, digits and underscores, and each value needs a
                             // name of its own.
                             return info.param == shell_codec::locality_order::always ? "Forced" : "AsChosen";
                         });

TEST_P(ShellCodecGoldenTest, GridOf20kTrianglesInOrderAndShuffled)
{
    // 101 points a side make 10201 points and 2 * 100 * 100 = 20000 triangles.
    shell_input ordered = from_bench(bench_meshes::sphere_grid_in_order(101));
    check("grid20k_in_order_scheme2", ordered, 1450, true, false);
    check("grid20k_in_order_no_points", ordered, 1450, false, false);
    shell_input shuffled = from_bench(make_sphere_grid(101));
    check("grid20k_shuffled_scheme2", shuffled, 1450, true, false);
    check("grid20k_shuffled_scheme2_normals", shuffled, 1450, true, true);
    // The target alone changes in these rows. The recorded vertex order and triangles are the same
    // for all the schemes; only the block and the decoded points and normals depend on the scheme.
    check("grid20k_shuffled_scheme1_normals", shuffled, 905, true, true);
    check("grid20k_shuffled_scheme0", shuffled, 650, true, false);
    check("grid20k_shuffled_scheme0_16bit", shuffled, 600, true, false);
}

TEST_P(ShellCodecGoldenTest, GridOf300kTrianglesShuffled)
{
    // 388 points a side make 150544 points and 2 * 387 * 387 = 299538 triangles, or 1198152 face
    // entries.
    shell_input shuffled = from_bench(make_sphere_grid(388));
    check("grid300k_shuffled_scheme2", shuffled, 1450, true, false);
}

TEST_P(ShellCodecGoldenTest, IrregularMesh)
{
    // It has the same counts as the 101 by 101 grid, so the two cases differ in shape and
    // connectivity and not in size.
    shell_input irregular = from_bench(bench_meshes::irregular_shell(101));
    check("irregular20k_scheme2", irregular, 1450, true, false);
    check("irregular20k_scheme1_normals", irregular, 905, true, true);
    check("irregular20k_no_points", irregular, 1450, false, false);
}

TEST_P(ShellCodecGoldenTest, ClosedHoledHandledAndStrippedShapes)
{
    check("sphere_scheme2", from_shape(sphere(30, 40)), 1450, true, false);
    check("sphere_scheme1", from_shape(sphere(30, 40)), 905, true, true);
    check("tube_scheme2", from_shape(open_tube(30, 20)), 1450, true, false);
    check("tube_scheme0", from_shape(open_tube(30, 20)), 650, true, false);
    check("torus_scheme2", from_shape(torus(40, 30)), 1450, true, false);
    check("torus_scheme1", from_shape(torus(40, 30)), 905, true, false);
    // The squares meet in one point, leaving 7 points, and decode to 4 triangles or 16 entries.
    check("pinch_scheme2", from_shape(two_squares_sharing_a_corner()), 1450, true, false);
    check("loose_scheme2", from_shape(loose_triangles(50)), 1450, true, false);
    // The strips flag must match the input list, and the row expects the decoder to report strips
    // as well.
    check("strips_scheme2", grid_strips(60), 1450, true, false, SHELL_CODEC_STRIPS);
    check("strips_no_points", grid_strips(60), 1450, false, false, SHELL_CODEC_STRIPS);
    // A fin on an interior edge (three triangles there) and a quad grid.
    test_shape fin = open_grid(12, 10);
    fin.point(2.0, 2.0, 1.0);
    // The grid has 10 points a row, so 45 and 46 are neighbours inside row 4, and the new point
    // has index 120. The 198 triangles of the grid and this one give the 796 face entries
    // recorded.
    fin.triangle(45, 46, fin.point_count() - 1);
    check("fin_scheme2", from_shape(fin), 1450, true, false);
    test_shape quads = open_grid(12, 10);
    // Only the faces are replaced; the points of the grid stay.
    quads.faces.clear();
    // Walks around each cell: the first quad is 4, 0, 1, 11, 10. The 99 quads come back as 198
    // triangles, which is why the recorded face length is 792 and not the 495 entries put in.
    for (int r = 0; r + 1 < 12; ++r)
        for (int c = 0; c + 1 < 10; ++c)
            quads.faces.insert(quads.faces.end(), {4, r * 10 + c, r * 10 + c + 1, r * 10 + c + 11, r * 10 + c + 10});
    check("quads_scheme2", from_shape(quads), 1450, true, false);
}
