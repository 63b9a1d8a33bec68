// Tests of reading shells back: face lists stitched from strips, strips
// built from face lists, partial reads, and many readers at once.
#include <atomic>
#include <thread>
#include <vector>

#include "database/geometry_words.h"
#include "geometry/shell_queries.h"
#include "runtime/memory_pool.h"
#include "strip_fixture.h"

namespace {

// Reads shells back through the TC_Show_ calls and compares the sizes, face lists and strips with
// ones worked out by hand. A shell given as strips derives its face list on demand, a shell given
// as faces derives its strips, and the result stays on the shell. Several tests therefore look at
// face_list or strip_chain between two calls, and the order of the queries matters: once the full
// list has been read, a size query can no longer show that it merely counted.
class ShellQueriesTest : public StripTest {
protected:
    // Lays the points out in rows of three in the plane z = 0, so point 7 is at (1, 2, 0).
    std::vector<float> points(int n)
    {
        std::vector<float> p;
        for (int i = 0; i < n; ++i)
            p.insert(p.end(), {static_cast<float>(i % 3), static_cast<float>(i / 3), 0.0f});
        return p;
    }
    // Asks for the size first, makes room for that many integers and then fetches the list,
    // checking that both calls agree on the length. If the size query writes nothing, the length
    // stays -1 and the list is made empty instead of with a huge size.
    std::vector<int32_t> face_list(TC_Key key)
    {
        int32_t length = -1;
        TC_Show_Shell_Size(key, nullptr, &length);
        std::vector<int32_t> list(static_cast<size_t>(length > 0 ? length : 0));
        int32_t again = -1;
        TC_Show_Shell(key, nullptr, nullptr, &again, list.data());
        EXPECT_EQ(again, length);
        return list;
    }
    // The shell has ten points whether or not the strips use them all. Face numbers go one to a
    // triangle, so a strip of n points needs n - 2 of them; an empty list is passed as null,
    // meaning that the strips carry no numbers.
    TC_Key strip_key(const std::vector<int32_t> &strips, const std::vector<int32_t> &faces = {})
    {
        auto p = points(10);
        return TC_KInsert_Shell_By_Tristrips(10, p.data(), static_cast<int32_t>(strips.size()), strips.data(),
                                            faces.empty() ? nullptr : faces.data());
    }
};

TEST_F(ShellQueriesTest, StripWithoutFaceNumbersGivesOneFacePerTriangle)
{
    TC_Key key = strip_key({5, 0, 1, 2, 3, 4});
    int32_t points = 0, length = 0;
    TC_Show_Shell_Size(key, &points, &length);
    EXPECT_EQ(points, 10);
    EXPECT_EQ(length, 12);
    // The middle triangle is written 2, 1, 3 and not 1, 2, 3: each second triangle of a strip
    // swaps its first two points so that all of them turn the same way. Three faces of a count and
    // three points make 12.
    EXPECT_EQ(face_list(key), (std::vector<int32_t>{3, 0, 1, 2, 3, 2, 1, 3, 3, 2, 3, 4}));
}

TEST_F(ShellQueriesTest, StripWithFaceNumbersGivesStitchedFaces)
{
    TC_Key key = strip_key({5, 0, 1, 2, 3, 4}, {0, 0, 0});
    // The edges 1-2 and 2-3 lie between two triangles of face 0 and vanish, which leaves the
    // outline 0, 1, 3, 4, 2.
    EXPECT_EQ(face_list(key), (std::vector<int32_t>{5, 0, 1, 3, 4, 2}));
    // A fan's triangles stitch around its centre.
    TC_Key fan = strip_key({-5, 0, 1, 2, 3, 4}, {0, 0, 0});
    EXPECT_EQ(face_list(fan), (std::vector<int32_t>{5, 0, 1, 2, 3, 4}));
}

TEST_F(ShellQueriesTest, SizeCountsTheFaceListWithoutMakingItWhereEachFaceIsOneTriangle)
{
    struct Case {
        char const *name;
        std::vector<int32_t> strips, faces;
        int32_t length;  // each face its count and its points
        bool counted;    // answered without making the list
    };
    // Without stitching, a face takes four integers, so three triangles give 3 * 4 = 12. In the
    // fifth case the highest number is 3, which makes four faces, and the empty one adds only its
    // count: 12 + 1 = 13. In the last case the three triangles merge into one outline of five
    // points, 1 + 5 = 6, which cannot be had from the number of triangles.
    Case const cases[] = {
        {"no face numbers", {5, 0, 1, 2, 3, 4}, {}, 12, true},
        {"a fan, no face numbers", {-5, 0, 1, 2, 3, 4}, {}, 12, true},
        {"two strips", {4, 0, 1, 2, 3, 3, 4, 5, 6}, {}, 12, true},
        {"one triangle a face, out of order", {5, 0, 1, 2, 3, 4}, {2, 0, 1}, 12, true},
        // Face 1 has no triangle: its count alone.
        {"a face without triangles", {5, 0, 1, 2, 3, 4}, {0, 2, 3}, 13, true},
        // Stitched: only making the list tells its length.
        {"one face of three triangles", {5, 0, 1, 2, 3, 4}, {0, 0, 0}, 6, false},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.name);
        TC_Key key = strip_key(c.strips, c.faces);
        int32_t points = 0, length = -1;
        TC_Show_Shell_Size(key, &points, &length);
        EXPECT_EQ(points, 10);
        EXPECT_EQ(length, c.length);
        // This has to come before face_list() below, which asks for the list itself and so causes
        // it to be made.
        EXPECT_EQ(item<tt_shell>(key)->face_list == nullptr, c.counted);
        // The list made afterwards is as long as the count said.
        EXPECT_EQ(face_list(key).size(), static_cast<size_t>(c.length));
    }
}

TEST_F(ShellQueriesTest, ShowShellBuildsTheFaceListOnlyWhenTheListIsAsked)
{
    TC_Key key = strip_key({4, 0, 1, 2, 3});
    int32_t length = -1;
    // Without room for a list the length is reported as 0, not as the 8 the list would have, and
    // nothing is derived.
    TC_Show_Shell(key, nullptr, nullptr, &length, nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(item<tt_shell>(key)->face_list, nullptr);
    std::vector<int32_t> list(8);
    TC_Show_Shell(key, nullptr, nullptr, &length, list.data());
    EXPECT_EQ(length, 8);
}

TEST_F(ShellQueriesTest, PartialShellTakesFacesWithTheirHoles)
{
    auto p = points(10);
    // A negative count opens a hole in the face before it. These are two faces, a triangle with a
    // triangular hole and a quadrilateral, so face offset 1 means the entry that starts at 4 and
    // not the hole.
    std::vector<int32_t> faces = {3, 0, 1, 2, -3, 3, 4, 5, 4, 6, 7, 8, 9};
    TC_Key key = TC_KInsert_Shell(10, p.data(), static_cast<int32_t>(faces.size()), faces.data());
    struct Case {
        int32_t offset, count;
        std::vector<int32_t> want;
    } cases[] = {
        {1, 1, {4, 6, 7, 8, 9}},
        {0, 1, {3, 0, 1, 2, -3, 3, 4, 5}},
        {0, 2, {3, 0, 1, 2, -3, 3, 4, 5, 4, 6, 7, 8, 9}},
    };
    for (const Case &c : cases) {
        // The buffer is longer than any expected answer, so the reported length alone decides how
        // much of it is compared.
        std::vector<int32_t> out(20, -99);
        int32_t length = -1;
        TC_Show_Partial_Shell(key, 0, 0, nullptr, c.offset, c.count, &length, out.data());
        ASSERT_EQ(length, static_cast<int32_t>(c.want.size())) << c.offset;
        EXPECT_EQ(std::vector<int32_t>(out.begin(), out.begin() + length), c.want) << c.offset;
    }
    // Points: a range inside, the empty range at the end, ranges outside.
    float out[6] = {-1, -1, -1, -1, -1, -1};
    int32_t length = -7;
    // Points 8 and 9 start at float 3 * 8 = 24 and end at float 29. No faces are asked for, so the
    // length keeps its -7.
    TC_Show_Partial_Shell(key, 8, 2, out, 0, 0, &length, nullptr);
    EXPECT_EQ(out[0], p[24]);
    EXPECT_EQ(out[5], p[29]);
    EXPECT_EQ(length, -7);
    out[0] = -1;
    // The shell has ten points and two faces: 10 + 0 is an allowed empty range, while 9 + 2, faces
    // 1 + 2 and the offset -1 fall outside. All four calls must leave the buffer and the length as
    // they were.
    TC_Show_Partial_Shell(key, 10, 0, out, 0, 0, &length, nullptr);
    TC_Show_Partial_Shell(key, 9, 2, out, 0, 0, &length, nullptr);
    TC_Show_Partial_Shell(key, 0, 0, out, 1, 2, &length, nullptr);
    TC_Show_Partial_Shell(key, -1, 1, out, 0, 0, &length, nullptr);
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(length, -7);
}

TEST_F(ShellQueriesTest, ShowByTristripsBuildsStripsOnce)
{
    auto p = points(6);
    std::vector<int32_t> faces = {4, 0, 1, 4, 3, 4, 1, 2, 5, 4};
    TC_Key key = TC_KInsert_Shell(6, p.data(), static_cast<int32_t>(faces.size()), faces.data());
    int32_t points_out = 0, length = 0, face_count = 0;
    // The size cannot be told without strips, so this query already builds them, and the full read
    // below must find the same chain.
    TC_Show_Shell_By_Tristrips_Size(key, &points_out, &length, &face_count);
    tt_shell *s = item<tt_shell>(key);
    const tt_tristrip *first = s->strip_chain;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(points_out, 6);
    // Here the count is one for each triangle, because every triangle of the strips carries a face
    // number.
    EXPECT_EQ(face_count, 4);  // two quadrilaterals, two triangles each
    std::vector<int32_t> strips(static_cast<size_t>(length)), numbers(static_cast<size_t>(face_count));
    TC_Show_Shell_By_Tristrips(key, nullptr, nullptr, nullptr, strips.data(), nullptr, numbers.data());
    EXPECT_EQ(s->strip_chain, first);
    EXPECT_EQ(s->strip_chain->next, nullptr);
    // Walking the list ends exactly at its length; each triangle keeps
    // its face number.
    EXPECT_TRUE(check_tristrip_list(strips.data(), length));
    for (int32_t n : numbers)
        EXPECT_TRUE(n == 0 || n == 1);
}

TEST_F(ShellQueriesTest, FaceNumbersOfSetsWithoutThemCountAcrossTheCall)
{
    TC_Key key = strip_key({4, 0, 1, 2, 3, 3, 4, 5, 6});
    std::vector<int32_t> numbers(3, -1);
    TC_Show_Shell_By_Tristrips(key, nullptr, nullptr, nullptr, nullptr, nullptr, numbers.data());
    // The first strip has two triangles and the second has one. The numbering runs on into the
    // second strip and does not start again at 0.
    EXPECT_EQ(numbers, (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(ShellQueriesTest, FaceWhoseTrianglesDoNotJoinIsWrittenWithoutGaps)
{
    // Face 0's two triangles share no edge: the second is dropped and the
    // list reads as exactly one face.
    TC_Key key = strip_key({3, 0, 1, 2, 3, 3, 4, 5}, {0, 0});
    EXPECT_EQ(face_list(key), (std::vector<int32_t>{3, 0, 1, 2}));
    EXPECT_EQ(item<tt_shell>(key)->face_count, 1);
}

TEST_F(ShellQueriesTest, SetWithoutFaceNumbersAfterOneWithThemCountsOn)
{
    TC_Key key = strip_key({3, 0, 1, 2}, {0});
    tt_shell *s = item<tt_shell>(key);
    std::vector<int32_t> more = {4, 3, 4, 5, 6};
    // The second set is linked in by hand to get a chain of mixed kinds. Its two triangles have no
    // numbers and must become faces 1 and 2, after face 0 of the first set, so the face count is
    // raised to 3 to match.
    tt_tristrip *set = new_tristrip_set(static_cast<int32_t>(more.size()), more.data(), nullptr);
    s->strip_chain->next = set;
    s->face_count = 3;
    EXPECT_EQ(face_list(key), (std::vector<int32_t>{3, 0, 1, 2, 3, 3, 4, 5, 3, 5, 4, 6}));
}

TEST_F(ShellQueriesTest, FaceNumbersPastTheFaceCountAreIgnored)
{
    TC_Key key = strip_key({4, 0, 1, 2, 3}, {0, 7});
    tt_shell *s = item<tt_shell>(key);
    // The count is the highest face number plus one, 7 + 1, although only two faces have a
    // triangle.
    ASSERT_EQ(s->face_count, 8);
    s->face_count = 1;  // as a face edit would leave it
    EXPECT_EQ(face_list(key), (std::vector<int32_t>{3, 0, 1, 2}));
}

TEST_F(ShellQueriesTest, KeysThatNameNoShellWriteNothing)
{
    TC_Key marker = TC_KInsert_Marker(0, 0, 0);
    // The start value -5 is no possible count, so any write would show. The keys tried are a
    // marker, NO_KEY and a number that no insert returned.
    int32_t points = -5, length = -5;
    TC_Show_Shell_Size(marker, &points, &length);
    TC_Show_Shell_Size(NO_KEY, &points, &length);
    TC_Show_Shell_By_Tristrips_Size(12345, &points, &length, nullptr);
    EXPECT_EQ(points, -5);
    EXPECT_EQ(length, -5);
}

TEST_F(ShellQueriesTest, OpenLevelOfDetailIsRead)
{
    TC_Key key = strip_key({3, 0, 1, 2});
    TC_Open_Geometry(key);
    TC_Open_LOD(2);
    auto p = points(5);
    std::vector<int32_t> faces = {4, 0, 1, 4, 3};
    // Goes into the open level of detail and leaves the shell's own ten points alone. While the
    // level is open, the key answers with this shell of five points and one quadrilateral, 1 + 4
    // integers; once it is closed, the same key gives 10 again.
    TC_Insert_Shell(5, p.data(), 5, faces.data());
    int32_t points_out = 0, length = 0;
    TC_Show_Shell_Size(key, &points_out, &length);
    EXPECT_EQ(points_out, 5);
    EXPECT_EQ(length, 5);
    TC_Close_LOD();
    TC_Close_Geometry();
    TC_Show_Shell_Size(key, &points_out, &length);
    EXPECT_EQ(points_out, 10);
}

/* Eight readers ask for one shell's strips and face list at once under
 * the shared lock: each derived form is built once, and every reader sees
 * the same answer. */
TEST_F(ShellQueriesTest, ThreadsReadingOneShellBuildItsDerivedDataOnce)
{
    tt_world *world = _TOLVAR;
    world->threading_mode = THREADING_FULL;
    auto p = points(9);
    std::vector<int32_t> faces = {4, 0, 1, 4, 3, 4, 1, 2, 5, 4, 4, 3, 4, 7, 6, 4, 4, 5, 8, 7};
    // Each round inserts new shells, since derived data is built on the first read and a shell can
    // show a race only once.
    for (int round = 0; round < 20; ++round) {
        TC_Key key = TC_KInsert_Shell(9, p.data(), static_cast<int32_t>(faces.size()), faces.data());
        TC_Key by_strips = strip_key({6, 0, 3, 1, 4, 2, 5, 6, 3, 6, 4, 7, 5, 8}, {0, 0, 1, 1, 2, 2, 3, 3});
        std::atomic<int> ready{0};
        std::vector<int32_t> lengths(8, -1), face_lengths(8, -1);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                ++ready;
                // Spins until all eight threads have started, so that their first reads fall as
                // close together as possible.
                while (ready.load() < 8) {
                }
                int32_t length = 0, count = 0;
                TC_Show_Shell_By_Tristrips_Size(key, nullptr, &length, &count);
                // Each thread writes its own element of a vector sized beforehand, so the results
                // need no lock and are read after the join.
                lengths[static_cast<size_t>(t)] = length;
                int32_t face_length = 0;
                TC_Show_Shell_Size(by_strips, nullptr, &face_length);
                face_lengths[static_cast<size_t>(t)] = face_length;
            });
        for (auto &t : threads)
            t.join();
        tt_shell *s = item<tt_shell>(key);
        ASSERT_NE(s->strip_chain, nullptr);
        // A second build would show as another set in the chain or as more than the 8 triangles of
        // four quadrilaterals.
        EXPECT_EQ(s->strip_chain->next, nullptr) << round;
        EXPECT_EQ(static_cast<int>(chain_triangles(s->strip_chain).size()), 8) << round;
        for (int t = 0; t < 8; ++t) {
            EXPECT_EQ(lengths[static_cast<size_t>(t)], lengths[0]) << round;
            // The eight triangles are numbered in pairs, and each pair stitches into a
            // quadrilateral: four faces of a count and four points.
            EXPECT_EQ(face_lengths[static_cast<size_t>(t)], 4 * 5) << round;
        }
    }
    world->threading_mode = THREADING_NONE;
}

} // namespace
