// Tests of meshes: derived counts, refused sizes, the block edit and its
// marks.
#include <climits>
#include <vector>

#include "database/geometry_records.h"
#include "geometry_fixture.h"

namespace {

// Checks mesh insertion and block edits against a row-major grid whose x is the column and y the
// row. Each test runs a table of cases that mixes valid sizes with ones that must be refused, and
// reads the points back through the show calls. Refusals must leave no trace: no new geometry
// after an insert, no changed point or mark after an edit.
class MeshTest : public GeometryTest {};

std::vector<float> grid(int rows, int columns)
{
    std::vector<float> p;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            p.push_back(static_cast<float>(c));
            p.push_back(static_cast<float>(r));
            p.push_back(0.0f);
        }
    return p;
}

TEST_F(MeshTest, Insert)
{
    struct Case {
        int32_t rows, columns;
        bool made;
        int32_t points, triangles, edges;
    };
    // Triangles are 2 x (rows - 1) x (columns - 1) and edges 3 x points, so 3 x 4 gives 12 and 36.
    // For 0 x 0 the triangle product would come to 2, yet the count must be 0. 46341 is the
    // smallest side whose square, 2147488281, exceeds INT32_MAX.
    const Case cases[] = {
        {3, 4, true, 12, 12, 36}, {1, 5, true, 5, 0, 15}, {0, 0, true, 0, 0, 0}, {2, 2, true, 4, 2, 12},
        {-1, 4, false, 0, 0, 0},  {4, -1, false, 0, 0, 0},
        // rows x columns (or three edges a point) beyond int32
        {65536, 65536, false, 0, 0, 0}, {46341, 46341, false, 0, 0, 0}, {INT32_MAX, 2, false, 0, 0, 0},
    };
    tt_segment *s = open_clean("/meshes");
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " x " << c.columns);
        // A refused size comes with a single point, so the insert has to turn it down before
        // reading the array.
        std::vector<float> p = c.made ? grid(c.rows, c.columns) : std::vector<float>(3);
        int before = count_geometry(s);
        TC_Key key = TC_KInsert_Mesh(c.rows, c.columns, p.data());
        if (!c.made) {
            EXPECT_EQ(key, -1);
            EXPECT_EQ(count_geometry(s), before);
            continue;
        }
        ASSERT_LT(key, -1);
        auto *mesh = item<tt_shell>(key);
        EXPECT_EQ(mesh->point_count, c.points);
        EXPECT_EQ(mesh->face_count, c.triangles);
        EXPECT_EQ(mesh->edge_count, c.edges);
        // Preset to a value no mesh has, so a call that writes nothing is noticed even for 0 x 0.
        int32_t rows = -1, columns = -1;
        TC_Show_Mesh_Size(key, &rows, &columns);
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(columns, c.columns);
        std::vector<float> out(p.size() + 1, -1.0f);
        TC_Show_Mesh(key, nullptr, nullptr, out.data());
        EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + p.size()), p);
        EXPECT_EQ(item<tt_object_header>(key)->flags & 0x4, 0);
    }
    // Checked once after the loop, so these are the marks gathered over all the cases.
    EXPECT_EQ(s->header.change_flags & 0x49198u, 0x49198u);
}

TEST_F(MeshTest, Edit)
{
    struct Case {
        int32_t row_offset, column_offset, rows, columns;
        std::vector<int> replaced;  // point indices taking the new points in order
    };
    // Indices are row x 3 + column: the 2 x 2 block at (1, 1) covers 4, 5, 7 and 8. An empty list
    // means the edit must change nothing. In the wrapping cases 2 + INT32_MAX turns negative and
    // would pass a plain comparison with 3.
    const Case cases[] = {
        {1, 1, 2, 2, {4, 5, 7, 8}},
        {0, 0, 1, 3, {0, 1, 2}},
        {0, 2, 3, 1, {2, 5, 8}},
        {2, 2, 2, 2, {}},
        {0, 0, 0, 3, {}},
        {-1, 0, 1, 1, {}},
        {0, 0, 1, 4, {}},
        // offset + count wraps in 32 bits
        {2, 0, INT32_MAX, 1, {}},
        {0, 2, 1, INT32_MAX, {}},
    };
    TC_Open_Segment("/edit");
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.row_offset << ", " << c.column_offset << ", " << c.rows << ", "
                                        << c.columns);
        std::vector<float> p = grid(3, 3);
        TC_Key key = TC_KInsert_Mesh(3, 3, p.data());
        tt_object_header *mesh = item<tt_object_header>(key);
        // Clearing after the insert leaves only the marks of the edit to be seen.
        clear_change_flags(_TOLVAR->root);
        tt_segment *owner = as_segment(mesh->owner);
        uint32_t owner_before = owner->header.change_flags;
        // Twelve points are plenty for the valid blocks, which take at most four. Values from 100
        // up cannot be mistaken for grid coordinates, which stop at 2.
        std::vector<float> block(3 * 12);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = 100.0f + static_cast<float>(i);
        TC_Edit_Mesh(key, c.row_offset, c.column_offset, c.rows, c.columns, block.data());
        std::vector<float> expected = p;
        for (size_t k = 0; k < c.replaced.size(); ++k)
            for (int j = 0; j < 3; ++j)
                expected[3 * c.replaced[k] + j] = block[3 * k + j];
        std::vector<float> out(27);
        TC_Show_Mesh(key, nullptr, nullptr, out.data());
        // Comparing all nine points also shows that those outside the block kept their values.
        EXPECT_EQ(out, expected);
        if (c.replaced.empty()) {
            EXPECT_EQ(mesh->change_flags, 0u);
            EXPECT_EQ(owner->header.change_flags, owner_before);
        } else {
            EXPECT_EQ(mesh->change_flags & 0x4159Au, 0x4159Au);
            EXPECT_EQ(owner->header.change_flags & 0x1B4939Bu, 0x1B4939Bu);
            // The bound follows the new points.
            EXPECT_GE(reinterpret_cast<tt_shell *>(mesh)->bounding.cuboid.max[0], 100.0f);
        }
    }
}

} // namespace
