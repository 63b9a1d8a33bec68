/*
 * shell_prepare.cpp - drawing preparation of shell and mesh faces, and
 * per-vertex planes (see shell_prepare.h).
 *
 * Relies on the strip generator, the mesh strips, the regrouping and
 * colour tags, and the normals. Every step that writes derived data runs
 * inside the world's derived-data section, which readers under the shared
 * database lock take in turn.
 */
#include "geometry/shell_prepare.h"

#include <algorithm>

#include "database/geometry_words.h"
#include "geometry/mesh.h"
#include "geometry/mesh_strips.h"
#include "geometry/shell.h"
#include "geometry/shell_attributes.h"
#include "geometry/shell_normals.h"
#include "geometry/strip_regroup.h"
#include "geometry/tristrip_builder.h"
#include "math/compute_matrix.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"

// Brings the derived drawing data of a shell or mesh up to date and derives lighting planes from
// it. Preparation subtracts what strip_prepared and shell_flags already record, regroups or
// rebuilds strips, tags colours, computes normals, and records the new state last. The plane step
// relies on it: when the normals are not done it asks for them with no strip bits, then combines
// each normal with its point. Preparation enters the derived-data section itself, while the plane
// step calls it without holding that section.
void shell_prepare_for_drawing(tt_shell *shell, uint16_t requested, bool normals)
{
    tt_world_section section(&tt_world::derived_data_section);
    bool mesh = shell->geometry.header.type == TYPE_MESH;
    // Summed in 64 bits so the total cannot overflow. With 8 points and 3 split vertices,
    // normal_count must reach 11 before nothing is left to compute.
    int64_t vertices = int64_t{shell->point_count} + std::max(shell->split_vertex_count, 0);
    // Normals that are done, given for every vertex, or without faces to derive them from are
    // recorded as done, so later calls skip them.
    if (normals && ((shell->shell_flags & SHELL_NORMALS_DONE) || shell->vertex.normal_count >= vertices ||
                    shell->face_count <= 0)) {
        shell->shell_flags |= SHELL_NORMALS_DONE;
        normals = false;
    }
    // Only bits not yet prepared remain: a request of 0x0F against a recorded 0x03 leaves 0x0C.
    uint16_t wanted = static_cast<uint16_t>(requested & ~shell->strip_prepared);
    if (!wanted && !normals)
        return;
    if (wanted) {
        if (!mesh && !shell->face_list) {
            // Drawn from the strips the user gave: they stay, regrouped
            // when faces carry attributes.
            if (shell->strip_chain && shell->face.flags) {
                regroup_tristrips_by_face_attributes(shell, REGROUP_ALL_TRIANGLES);
                // Computed again because the regrouping can record bits in strip_prepared.
                wanted = static_cast<uint16_t>(requested & ~shell->strip_prepared);
                if (!wanted && !normals)
                    return;
            }
            if (wanted) {
                tag_strips_by_vertex_attributes(shell);
                shell->strip_prepared = static_cast<uint16_t>(shell->strip_prepared | wanted);
                if (normals) {
                    shell_build_tristrips(shell, 0, true);
                    shell->shell_flags |= SHELL_NORMALS_DONE;
                }
                return;
            }
        } else {
            release_tristrip_sets(shell->strip_chain);
            // Cleared at once, since a shell without faces skips the rebuilding below and would
            // keep a dangling chain.
            shell->strip_chain = nullptr;
        }
    }
    if (shell->face_count > 0) {
        if ((shell->strip_prepared & (STRIPS_TAG_NONE | STRIPS_TAG_VALUE | STRIPS_TAG_INDEX)) !=
            (STRIPS_TAG_NONE | STRIPS_TAG_VALUE | STRIPS_TAG_INDEX))
            tag_faces_by_vertex_colors(shell);
        shell->shell_flags |= SHELL_STRIPS_CURRENT;
        invalidate_cached_display_lists(shell);
        if (mesh) {
            mesh_build_tristrips(shell, wanted, normals);
        } else if (!shell->face_list) {
            // A shell given by strips arrives here only with no strip bits left to prepare, so
            // just its normals are computed.
            if (normals)
                shell_sum_vertex_normals(shell);
        } else {
            shell_build_tristrips(shell, wanted, normals);
        }
    }
    shell->strip_prepared = static_cast<uint16_t>(shell->strip_prepared | wanted);
    if (normals)
        shell->shell_flags |= SHELL_NORMALS_DONE;
}

void shell_vertex_planes(tt_vertex_plane_holder *holder, const float *modelling_adjoint)
{
    tt_shell *shell = holder->shell;
    if (!shell || holder->vertex_count <= 0 || shell->point_count <= 0)
        return;
    size_t count = static_cast<size_t>(holder->vertex_count);
    // Zeroed, so a vertex skipped below reads as an all-zero plane. The size must match the one
    // release_vertex_planes passes to the pool.
    if (!holder->planes)
        holder->planes = static_cast<float *>(pool_alloc_zeroed(count * 4 * sizeof(float)));
    if (!(shell->shell_flags & SHELL_NORMALS_DONE))
        shell_prepare_for_drawing(shell, 0, true);
    const float *normals = shell->vertex.normals;
    if (!normals)
        return;
    // Vertices past the points are split vertices standing on a point.
    int64_t total = int64_t{shell->point_count} + std::max(shell->split_vertex_count, 0);
    // With 8 points, 3 split vertices and a holder of 20, count_known is 11 and direct is 8.
    // Planes 11 to 19 are not written.
    int32_t count_known = static_cast<int32_t>(std::min<int64_t>(holder->vertex_count, total));
    int32_t direct = std::min(count_known, shell->point_count);
    make_transformed_planes(direct, shell->points, normals, modelling_adjoint, holder->planes);
    for (int32_t i = direct; i < count_known; ++i) {
        // A split vertex has a normal of its own but no position, so the plane goes through the
        // point it stands on.
        int32_t source = shell_map_vertex_index(i, shell);
        if (source < 0 || source >= shell->point_count)
            continue;
        transform_plane(shell->points + 3 * static_cast<size_t>(source), normals + 3 * static_cast<size_t>(i),
                        modelling_adjoint, holder->planes + 4 * static_cast<size_t>(i));
    }
}

void release_vertex_planes(tt_vertex_plane_holder *holder)
{
    // The pool is told the size, so vertex_count must still be the one the planes were allocated
    // with.
    if (holder->planes && holder->vertex_count > 0)
        pool_free(static_cast<size_t>(holder->vertex_count) * 4 * sizeof(float), holder->planes);
    holder->planes = nullptr;
}
