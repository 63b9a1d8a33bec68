// Tests of the drawing preparation of shell and mesh faces and of the
// per-vertex planes of the drawing side.
#include <cmath>
#include <vector>

#include "database/geometry_words.h"
#include "geometry/shell_prepare.h"
#include "strip_fixture.h"

namespace {

// Checks that preparing a shell for drawing builds its strips once, keeps normals that were given
// explicitly, and yields a plane through each vertex. The tests make the same square in the plane
// z = 1, call the preparation directly and read the flags and arrays it leaves on the shell. A
// computed normal can only be (0, 0, 1) or (0, 0, -1) here, which makes the expected values easy
// to derive.
class ShellPrepareTest : public StripTest {};

const std::vector<float> tilted = {0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};  // the square at z = 1

TEST_F(ShellPrepareTest, FacesArePreparedOnceUntilTheShellChanges)
{
    tt_shell *s = shell(tilted, {4, 0, 1, 2, 3});
    shell_prepare_for_drawing(s, 0xFF, true);
    const tt_tristrip *first = s->strip_chain;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(s->strip_prepared, 0xFF);
    EXPECT_TRUE(s->shell_flags & SHELL_NORMALS_DONE);
    EXPECT_TRUE(s->shell_flags & SHELL_STRIPS_CURRENT);
    EXPECT_EQ(s->face.flags[0] & FACE_TAGS, FACE_TAG_NONE);
    // Comparing the chain's address shows that the second call kept the strips instead of building
    // them again.
    shell_prepare_for_drawing(s, 0xFF, true);
    EXPECT_EQ(s->strip_chain, first);
}

TEST_F(ShellPrepareTest, ExplicitNormalsAreNotComputed)
{
    tt_shell *s = shell(tilted, {4, 0, 1, 2, 3});
    shell_vertex_attributes_prepare(s, VERTEX_NORMAL, 0);
    for (int v = 0; v < 4; ++v) {
        s->vertex.flags[v] |= VERTEX_NORMAL;
        s->vertex.normals[3 * v] = 1;  // deliberately not the face's normal
    }
    // All four points now count as having a normal. A computed one would have x = 0 and z = 1 or
    // -1, so x = 1 and z = 0 below prove that none was overwritten.
    s->vertex.normal_count = 4;
    shell_prepare_for_drawing(s, 0, true);
    EXPECT_TRUE(s->shell_flags & SHELL_NORMALS_DONE);
    EXPECT_EQ(s->vertex.normals[0], 1.0f);
    EXPECT_EQ(s->vertex.normals[2], 0.0f);
}

TEST_F(ShellPrepareTest, VertexPlanesPassThroughTheirVertices)
{
    tt_shell *s = shell(tilted, {4, 0, 1, 2, 3});
    tt_vertex_plane_holder holder{s, 4, nullptr};
    shell_vertex_planes(&holder, nullptr);
    ASSERT_NE(holder.planes, nullptr);
    EXPECT_TRUE(s->shell_flags & SHELL_NORMALS_DONE);
    for (int v = 0; v < 4; ++v) {
        const float *plane = holder.planes + 4 * v, *p = s->points + 3 * v, *n = s->vertex.normals + 3 * v;
        EXPECT_NEAR(std::fabs(plane[2]), 1.0f, 1e-6) << v;
        EXPECT_NEAR(plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3], 0.0f, 1e-6) << v;
        EXPECT_EQ(plane[2], n[2]);
    }
    // Carried by the adjoint of a translation by (0, 0, 2): each plane
    // passes through its vertex moved up by 2.
    const float adjoint[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -2, 1};
    // The fourth coefficient becomes -2 * c + d, so the plane (0, 0, 1, -1) turns into (0, 0, 1,
    // -3), which holds z = 3. The holder already has planes from the call before.
    shell_vertex_planes(&holder, adjoint);
    for (int v = 0; v < 4; ++v) {
        const float *plane = holder.planes + 4 * v, *p = s->points + 3 * v;
        EXPECT_NEAR(plane[0] * p[0] + plane[1] * p[1] + plane[2] * (p[2] + 2) + plane[3], 0.0f, 1e-5) << v;
    }
    release_vertex_planes(&holder);
    EXPECT_EQ(holder.planes, nullptr);
}

} // namespace
