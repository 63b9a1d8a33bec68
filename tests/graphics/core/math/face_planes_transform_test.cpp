// The face planes of shells and meshes carried by a matrix record: every
// vertex of a face, carried by the matrix, lies on the face's carried
// plane, whose normal is the face normal turned by the matrix; the
// identity builds the planes in place; the adjoint is completed on demand.
#include <cmath>
#include <cstring>
#include <vector>

#include "attributes/matrices.h"
#include "database/containers.h"
#include "geometry/shell_normals.h"
#include "math/compute_matrix.h"
#include "../geometry/geometry_fixture.h"

namespace {

class FacePlanesTransformTest : public GeometryTest {
protected:
    void SetUp() override
    {
        GeometryTest::SetUp();
        open_clean("/faces");
    }

    /* A record rotating by 90 degrees about z, then moving by (1, 2, 3):
     * (x, y, z) goes to (1 - y, 2 + x, 3 + z). */
    static tt_matrix turned_and_moved()
    {
        const float elements[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
        tt_matrix record{};
        make_modelling_matrix(&record, elements);
        return record;
    }

    static void carry(const float *p, float *out)
    {
        out[0] = 1 - p[1];
        out[1] = 2 + p[0];
        out[2] = 3 + p[2];
    }

    /* Every vertex of each listed face, carried, lies on the carried
     * plane, and the plane's normal is the turned face normal. */
    static void expect_faces_carried(const tt_shell *shell, const std::vector<std::vector<int32_t>> &faces,
                                     const float *planes)
    {
        for (size_t f = 0; f < faces.size(); ++f) {
            const float *plane = planes + 4 * f;
            const float *normal = shell->face.normals + 4 * f;
            EXPECT_NEAR(plane[0], -normal[1], 1e-6) << "face " << f;
            EXPECT_NEAR(plane[1], normal[0], 1e-6) << "face " << f;
            EXPECT_NEAR(plane[2], normal[2], 1e-6) << "face " << f;
            for (int32_t v : faces[f]) {
                float q[3];
                carry(shell->points + 3 * v, q);
                EXPECT_NEAR(plane[0] * q[0] + plane[1] * q[1] + plane[2] * q[2] + plane[3], 0.0f, 1e-5)
                    << "face " << f << " vertex " << v;
            }
        }
    }
};

TEST_F(FacePlanesTransformTest, ShellFacesAreCarriedThroughTheirFirstVertex)
{
    // A floor square in z = 0 and a wall square in x = 1.
    const float p[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1};
    const int32_t list[] = {4, 0, 1, 2, 3, 4, 1, 4, 5, 2};
    auto *shell = item<tt_shell>(TC_KInsert_Shell(6, p, 10, list));
    ASSERT_NE(shell, nullptr);
    compute_shell_normals(shell);
    tt_matrix record = turned_and_moved();
    ASSERT_EQ(record.inverse_state & MATRIX_INVERSE_VALID, 0);
    std::vector<float> planes(8, NAN);
    ASSERT_TRUE(transform_face_planes(&record, shell, planes.data()));
    EXPECT_NE(record.inverse_state & MATRIX_INVERSE_VALID, 0) << "the adjoint is completed on demand";
    expect_faces_carried(shell, {{0, 1, 2, 3}, {1, 4, 5, 2}}, planes.data());
}

TEST_F(FacePlanesTransformTest, MeshTrianglesAreCarried)
{
    // 3 x 2 mesh: rows 0 and 1 flat, row 2 raised to z = 1.
    const float p[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 2, 1, 1, 2, 1};
    auto *mesh = item<tt_shell>(TC_KInsert_Mesh(3, 2, p));
    ASSERT_NE(mesh, nullptr);
    compute_shell_normals(mesh);
    ASSERT_EQ(mesh->face_count, 4);
    tt_matrix record = turned_and_moved();
    std::vector<float> planes(16, NAN);
    ASSERT_TRUE(transform_face_planes(&record, mesh, planes.data()));
    // Triangles of quad q (first point p, K = 2 columns): (p, p + K, p + 1)
    // and (p + 1, p + K, p + K + 1).
    expect_faces_carried(mesh, {{0, 2, 1}, {1, 2, 3}, {2, 4, 3}, {3, 4, 5}}, planes.data());
}

TEST_F(FacePlanesTransformTest, IdentityBuildsThePlanesInPlace)
{
    const float p[] = {0, 0, 2, 1, 0, 2, 1, 1, 2, 0, 1, 2};
    const int32_t list[] = {4, 0, 1, 2, 3};
    auto *shell = item<tt_shell>(TC_KInsert_Shell(4, p, 5, list));
    compute_shell_normals(shell);
    tt_matrix identity{};
    identity_matrix_record(&identity);
    float with_record[4], without[4];
    ASSERT_TRUE(transform_face_planes(&identity, shell, with_record));
    ASSERT_TRUE(transform_face_planes(nullptr, shell, without));
    // The square runs counter-clockwise seen from +z: normal (0, 0, -1)
    // through z = 2 is (0, 0, -1, 2).
    const float expected[4] = {0, 0, -1, 2};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(with_record[i], expected[i]) << i;
        EXPECT_FLOAT_EQ(without[i], expected[i]) << i;
    }
    EXPECT_EQ(identity.inverse_state & MATRIX_INVERSE_VALID, 0) << "no adjoint for the identity";
}

TEST_F(FacePlanesTransformTest, ShellsWithoutPlanesOrFacesAnswerFalse)
{
    const float p[] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    const int32_t list[] = {3, 0, 1, 2};
    auto *shell = item<tt_shell>(TC_KInsert_Shell(3, p, 4, list));
    ASSERT_NE(shell, nullptr);
    float out[4] = {7, 7, 7, 7};
    EXPECT_FALSE(transform_face_planes(nullptr, shell, out)) << "no face plane block yet";
    EXPECT_EQ(out[0], 7.0f);
    auto *empty = item<tt_shell>(TC_KInsert_Shell(3, p, 0, nullptr));
    if (empty) {
        EXPECT_FALSE(transform_face_planes(nullptr, empty, out)) << "no faces";
    }
    EXPECT_FALSE(transform_face_planes(nullptr, nullptr, out));
}

} // namespace
