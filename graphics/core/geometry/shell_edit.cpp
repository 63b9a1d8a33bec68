/*
 * shell_edit.cpp - the two edit entries of shells and the array surgery
 * behind them (see shell_edit.h).
 *
 * A point edit that renumbers points also renumbers everything that holds
 * point indices: the face list, the edge table and, for a shell given by
 * strips, the strip chain (strips that touch a deleted point are dropped).
 * A shell with a face list simply loses its strips, which the drawing
 * preparation rebuilds from the face list.
 */
#include "geometry/shell_edit.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "database/bounding.h"
#include "database/change_marks.h"
#include "database/segments.h"
#include "geometry/draw_sets.h"
#include "database/geometry_words.h"
#include "geometry/insert_frame.h"
#include "geometry/mesh.h"
#include "geometry/shell.h"
#include "geometry/shell_attributes.h"
#include "geometry/shell_edges.h"
#include "runtime/memory_pool.h"
#include "tolvar.h"

using shell_arrays::release;

namespace {

// Turns a stored count into an array size. Edge counts use -1 for "no table", so a negative value
// must become 0 instead of a huge size_t; the release calls then get a size of 0 for arrays that
// were not built.
size_t count_of(int32_t n) { return n > 0 ? static_cast<size_t>(n) : 0; }

/* Marks the shell unless its change word already holds every bit. */
void mark_shell(tt_shell *shell, uint32_t bits)
{
    // The mark is skipped only when all bits of this edit are already set; with even one missing,
    // the full set is passed on.
    if ((shell->geometry.header.change_flags & bits) != bits)
        mark_changed_and_update(&shell->geometry.header, bits);
}

// Drops the prepared edge polylines. The pointer and the prepared word are reset together, so no
// later pass takes the freed chain for a finished one.
void release_edge_chain(tt_shell *shell)
{
    release_polyedge_sets(shell->edge_chain);
    shell->edge_chain = nullptr;
    shell->edge_prepared = 0;
}

// Besides freeing the chain this clears SHELL_STRIPS_CURRENT, which would otherwise vouch for
// strips that are gone. Callers must not use it on a shell given by strips alone, since there the
// chain is the geometry itself.
void release_strip_chain(tt_shell *shell)
{
    release_tristrip_sets(shell->strip_chain);
    shell->strip_chain = nullptr;
    shell->strip_prepared = 0;
    shell->shell_flags &= ~SHELL_STRIPS_CURRENT;
}

/* Moves one per-element array of `entry` bytes: `old_total` entries become
 * `new_total`, entries [0, offset) and [offset + deleted, keep_end) kept in
 * order, `inserted` zeroed entries at the offset. */
void *remap_array(void *array, size_t entry, size_t old_total, size_t new_total, size_t offset, size_t deleted,
                  size_t inserted, size_t keep_end)
{
    // Neither copy below writes the gap of inserted entries, so their zeros depend on the
    // allocation handing out cleared memory.
    auto *out = static_cast<uint8_t *>(pool_alloc_array(new_total, entry));
    auto *in = static_cast<const uint8_t *>(array);
    std::memcpy(out, in, offset * entry);
    // Entries from keep_end on are left behind; the vertex arrays use this to shed their split
    // vertices. With 10 points and 2 split vertices, offset 3, 2 deleted and 1 inserted, keep_end
    // is 10: entries 0-2 stay, old 5-9 land at 4-8, entry 3 is the gap, and the new total is 9.
    if (keep_end > offset + deleted)
        std::memcpy(out + (offset + inserted) * entry, in + (offset + deleted) * entry,
                    (keep_end - offset - deleted) * entry);
    (void)old_total;
    return out;
}

/* The faces a list of face numbers keeps, as a mask; false when a number
 * is out of range. */
bool face_mask(const tt_shell *shell, int32_t count, const int32_t *faces, std::vector<char> &deleted)
{
    // A 1 in the mask stands for a face to delete, 0 for one to keep. A face number given twice
    // just sets the same entry again, so callers may pass duplicates.
    deleted.assign(count_of(shell->face_count), 0);
    for (int32_t k = 0; k < count; ++k) {
        // Callers check this result before changing the shell, so a bad number anywhere in the
        // list leaves it untouched.
        if (faces[k] < 0 || faces[k] >= shell->face_count)
            return false;
        deleted[static_cast<size_t>(faces[k])] = 1;
    }
    return true;
}

/* Renumbers the strips of a shell given by strips after a point edit:
 * strips that touch a deleted point go, indices past the range move. */
void renumber_strip_chain(tt_shell *shell, int32_t offset, int32_t deleted, int32_t inserted)
{
    // The sum is taken in 64 bits so that a large offset plus count cannot wrap.
    int64_t end = int64_t{offset} + deleted;
    int32_t shift = inserted - deleted;
    for (tt_tristrip *set = shell->strip_chain; set; set = set->next) {
        // Strips are compacted in place: read walks the old entries, write and kept follow behind.
        // As write never passes read, no entry is overwritten before it has been read.
        int32_t read = 0, write = 0, kept = 0;
        for (int32_t s = 0; s < set->strip_count; ++s) {
            int32_t length = set->lengths[s];
            // Lengths may be negative; the magnitude is the number of vertex entries. The signed
            // value is what gets stored again for a kept strip, so its meaning survives the move.
            int32_t n = length < 0 ? -length : length;
            bool touches = false;
            for (int32_t p = 0; p < n; ++p) {
                int32_t v = set->vertex_indices[read + p];
                touches = touches || (v >= offset && v < end);
            }
            if (!touches) {
                for (int32_t p = 0; p < n; ++p) {
                    int32_t v = set->vertex_indices[read + p];
                    // A kept strip has no index inside the deleted range, so any index at or past
                    // the offset lies behind that range. With offset 4, 2 deleted and none
                    // inserted, a strip using 4 or 5 is dropped and index 7 becomes 5.
                    set->vertex_indices[write + p] = v >= offset ? v + shift : v;
                    if (set->face_numbers)
                        set->face_numbers[write + p] = set->face_numbers[read + p];
                }
                set->lengths[kept++] = length;
                write += n;
            }
            read += n;
        }
        // The lengths and entry arrays keep their allocation; just the counts shrink. A set that
        // loses all its strips stays in the chain with both counts at 0.
        set->strip_count = kept;
        set->vertex_entry_count = write;
    }
}

} // namespace

void shell_insert_face_attributes(tt_shell *shell, int32_t position, int32_t count)
{
    // The shell's face count must still be the old one here, because it sizes both the copy and
    // the release. Callers raise it afterwards.
    size_t old_total = count_of(shell->face_count);
    size_t new_total = old_total + count_of(count);
    size_t at = count_of(position), n = count_of(count);
    tt_face_attributes &f = shell->face;
    auto grow = [&](auto *&array, size_t per) {
        using T = std::remove_reference_t<decltype(*array)>;
        if (!array)
            return;
        auto *out = static_cast<T *>(remap_array(array, per * sizeof(T), old_total, new_total, at, 0, n, old_total));
        release(array, per * old_total);
        array = out;
    };
    // Regions are grown ahead of the flags test because they can exist on a shell without per-face
    // flags; the arrays after the test are handled only when flags exist.
    grow(f.regions, 1);
    if (!f.flags)
        return;
    grow(f.flags, 1);
    grow(f.colors, 3);
    grow(f.indices, 1);
    grow(f.patterns, 1);
    // Normals live in aligned blocks of four floats (16 bytes) per face, so they cannot go through
    // the pool-based grow and are copied around the gap by hand.
    if (f.normals) {
        auto *out = static_cast<float *>(new_aligned_block(new_total, 4 * sizeof(float)));
        std::memcpy(out, f.normals, at * 16);
        std::memcpy(out + 4 * (at + n), f.normals + 4 * at, (old_total - at) * 16);
        free_aligned_block(f.normals, old_total, 4 * sizeof(float));
        f.normals = out;
    }
}

void shell_delete_faces(tt_shell *shell, int32_t count, const int32_t *faces)
{
    if (!shell || (shell->geometry.header.flags & OBJECT_DELETED) || count <= 0 || !faces)
        return;
    // Faces are cut out of the face list, which a shell given by strips lacks.
    if (!shell->face_list && shell->strip_chain)
        return;
    std::vector<char> gone;
    if (!face_mask(shell, count, faces, gone))
        return;
    size_t old_faces = count_of(shell->face_count);
    std::vector<int32_t> list, new_number(old_faces, -1);
    int32_t kept = 0;
    // Kept faces get consecutive new numbers and deleted ones stay at -1. Deleting face 1 of 4
    // gives 0, -1, 1, 2.
    for (size_t k = 0; k < old_faces; ++k)
        if (!gone[k])
            new_number[k] = kept++;
    int32_t face = -1;
    for (int32_t at = 0; at < shell->face_list_length;) {
        int32_t n = shell->face_list[at];
        // A negative count opens a hole loop that belongs to the face before it, so it does not
        // advance the face number and shares that face's fate. In 3 0 1 2 -3 4 5 6 3 7 8 9, face 0
        // consists of the first two loops; deleting it leaves 3 7 8 9.
        if (n >= 0)
            ++face;
        int32_t span = 1 + (n < 0 ? -n : n);
        if (face >= 0 && !gone[static_cast<size_t>(face)])
            list.insert(list.end(), shell->face_list + at, shell->face_list + at + span);
        at += span;
    }
    // A borrowed list belongs to someone else and is not freed. The replacement is the shell's
    // own, hence the flag is cleared, or the new list would never be released.
    if (!(shell->shell_flags & SHELL_FACES_BORROWED))
        release(shell->face_list, count_of(shell->face_list_length));
    shell->face_list = nullptr;
    shell->shell_flags &= ~SHELL_FACES_BORROWED;
    shell->face_list_length = static_cast<int32_t>(list.size());
    if (!list.empty()) {
        shell->face_list = pool_array<int32_t>(list.size());
        std::copy(list.begin(), list.end(), shell->face_list);
    }

    tt_face_attributes &f = shell->face;
    // With no face left there is nothing to compact: the arrays are released at their old size and
    // all counts go to zero, which avoids zero-length allocations.
    if (kept == 0) {
        release(f.flags, old_faces);
        release(f.colors, 3 * old_faces);
        release(f.indices, old_faces);
        release(f.patterns, old_faces);
        free_aligned_block(f.normals, old_faces, 4 * sizeof(float));
        f.normals = nullptr;
        release(f.regions, old_faces);
        f.visible_count = f.invisible_count = f.color_count = f.index_count = f.pattern_count = f.normal_count = 0;
    } else {
        size_t nk = static_cast<size_t>(kept);
        // Copies the entries of kept faces to their new numbers in a fresh array; `per` is the
        // number of values a face has, such as 3 for a color.
        auto compact = [&](auto *&array, size_t per) {
            using T = std::remove_reference_t<decltype(*array)>;
            if (!array)
                return;
            T *out = pool_array<T>(per * nk);
            for (size_t k = 0; k < old_faces; ++k)
                if (new_number[k] >= 0)
                    std::copy_n(array + per * k, per, out + per * static_cast<size_t>(new_number[k]));
            release(array, per * old_faces);
            array = out;
        };
        // The counts tell how many faces carry each attribute. They are lowered while the flags
        // are still indexed by old face numbers, so this has to come before the flags are
        // compacted.
        if (f.flags)
            for (size_t k = 0; k < old_faces; ++k) {
                if (!gone[k])
                    continue;
                uint16_t bits = f.flags[k];
                f.visible_count -= (bits & FACE_VISIBLE) != 0;
                f.invisible_count -= (bits & FACE_INVISIBLE) != 0;
                f.color_count -= (bits & FACE_COLOR) != 0;
                f.index_count -= (bits & FACE_INDEX) != 0;
                f.pattern_count -= (bits & FACE_PATTERN) != 0;
                f.normal_count -= (bits & FACE_NORMAL) != 0;
            }
        compact(f.flags, 1);
        compact(f.colors, 3);
        compact(f.indices, 1);
        compact(f.patterns, 1);
        compact(f.regions, 1);
        if (f.normals) {
            auto *out = static_cast<float *>(new_aligned_block(nk, 4 * sizeof(float)));
            for (size_t k = 0; k < old_faces; ++k)
                if (new_number[k] >= 0)
                    std::memcpy(out + 4 * static_cast<size_t>(new_number[k]), f.normals + 4 * k, 16);
            free_aligned_block(f.normals, old_faces, 4 * sizeof(float));
            f.normals = out;
        }
    }
    // Set once the arrays are compacted and before the edge table is rebuilt, so that the rebuild
    // sees a face count that agrees with the new list.
    shell->face_count = kept;

    size_t edges = count_of(shell->edge_count);
    // The pairs hold old face numbers, which the renumbering has made wrong. They are released
    // while the edge count still gives their size, as the steps below change it.
    release(shell->edge_face_pairs, 2 * edges);
    // Edges with attributes need a rebuild that carries those attributes to the new edge numbers.
    // Without flags there is nothing to carry, so the table is dropped until a query needs it.
    if (shell->edge_count >= 0) {
        if (shell->edge.flags)
            shell_rebuild_edge_attributes(shell);
        else
            shell_release_edge_table(shell);
    }
    release_strip_chain(shell);
    release_edge_chain(shell);
    shell->shell_flags &= ~SHELL_NORMALS_DONE;
    mark_shell(shell, MARK_SHELL_FACES_DELETED);
}

// Gathers the face numbers in one pass over the old list and deletes them in a single call;
// deleting one by one would renumber the faces still waiting.
void shell_delete_faces_using_points(tt_shell *shell, int32_t offset, int32_t count)
{
    int64_t end = int64_t{offset} + count;
    std::vector<int32_t> faces;
    int32_t face = -1;
    for (int32_t at = 0; at < shell->face_list_length;) {
        int32_t n = shell->face_list[at];
        if (n >= 0)
            ++face;
        int32_t m = n < 0 ? -n : n;
        // Faces are found in ascending order, so comparing with the last one found is enough to
        // skip a hole loop whose face is already listed.
        if (face >= 0 && (faces.empty() || faces.back() != face))
            for (int32_t k = 1; k <= m; ++k) {
                int32_t v = shell->face_list[at + k];
                if (v >= offset && v < end) {
                    faces.push_back(face);
                    break;
                }
            }
        at += 1 + m;
    }
    if (!faces.empty())
        shell_delete_faces(shell, static_cast<int32_t>(faces.size()), faces.data());
}

// Must run before the shell's point count changes, since the old count sizes the arrays and marks
// where the split vertices begin. Counts are corrected first, then the arrays are moved.
void shell_edit_vertex_attributes(tt_shell *shell, int32_t offset, int32_t deleted, int32_t inserted)
{
    tt_vertex_attributes &v = shell->vertex;
    size_t points = count_of(shell->point_count);
    // Split vertices have their entries after those of the points. The old total includes them for
    // the releases, while the new total leaves them out.
    size_t old_total = points + count_of(shell->split_vertex_count);
    size_t new_total = points + count_of(inserted) - count_of(deleted);
    size_t at = count_of(offset), d = count_of(deleted), i = count_of(inserted);

    // Split vertices name faces and points that the edit moves: they go,
    // with the strips drawn through them, and are rebuilt on demand.
    if (v.split_table) {
        // Each list starts with its number of pairs, followed by two values per pair, so a list
        // with 3 pairs is freed as 7 integers.
        for (size_t p = 0; p < points; ++p)
            if (int32_t *list = v.split_table[p])
                pool_free((1 + 2 * static_cast<size_t>(list[0])) * sizeof(int32_t), list);
        release(v.split_table, points);
    }
    release(v.split_map, count_of(shell->split_vertex_count));
    // Strips are dropped only where a face list exists to rebuild them from; those of a shell
    // given by strips must stay.
    if (shell->split_vertex_count > 0 && shell->face_list)
        release_strip_chain(shell);
    shell->split_vertex_count = 0;

    // The flags are read at the old vertex numbers, so this loop has to precede the moves below.
    if (v.flags)
        for (size_t k = at; k < at + d; ++k) {
            int32_t bits = v.flags[k];
            v.visible_count -= (bits & VERTEX_VISIBLE) != 0;
            v.invisible_count -= (bits & VERTEX_INVISIBLE) != 0;
            v.marker_color_count -= (bits & VERTEX_MARKER_COLOR) != 0;
            v.marker_index_count -= (bits & VERTEX_MARKER_INDEX) != 0;
            v.edge_color_count -= (bits & VERTEX_EDGE_COLOR) != 0;
            v.edge_index_count -= (bits & VERTEX_EDGE_INDEX) != 0;
            v.face_color_count -= (bits & VERTEX_FACE_COLOR) != 0;
            v.face_index_count -= (bits & VERTEX_FACE_INDEX) != 0;
            v.marker_size_count -= (bits & VERTEX_MARKER_SIZE) != 0;
            v.normal_count -= (bits & VERTEX_NORMAL) != 0;
            v.parameter_count -= (bits & VERTEX_PARAMETERS) != 0;
            // Each vertex with a marker symbol holds one reference on a local name, if one is
            // found for it. The name is released when its last reference goes.
            if (bits & VERTEX_MARKER_SYMBOL) {
                v.marker_symbol_count -= 1;
                if (v.marker_symbols)
                    if (tt_local_name *name = find_marker_symbol_name(shell, v.marker_symbols[k]))
                        if (--name->reference_count <= 0)
                            release_marker_symbol_name(shell, name);
            }
        }

    // Index arrays two or three colour kinds share are remapped once each;
    // every kind then owns its own copy.
    float *shared_edge = v.edge_indices == v.marker_indices ? v.edge_indices : nullptr;
    float *shared_face = (v.face_indices == v.marker_indices || v.face_indices == v.edge_indices) ? v.face_indices
                                                                                                   : nullptr;
    float *old_marker_indices = v.marker_indices, *old_edge_indices = v.edge_indices;
    auto move = [&](auto *&array, size_t per, bool release_old) {
        using T = std::remove_reference_t<decltype(*array)>;
        if (!array)
            return;
        T *out = nullptr;
        // When no vertex is left no block is allocated, and the array pointer becomes null.
        if (new_total > 0)
            out = static_cast<T *>(remap_array(array, per * sizeof(T), old_total, new_total, at, d, i, points));
        if (release_old)
            release(array, per * old_total);
        array = out;
    };
    move(v.flags, 1, true);
    move(v.marker_colors, 3, true);
    move(v.edge_colors, 3, true);
    move(v.face_colors, 3, true);
    move(v.face_indices, 1, !shared_face);
    move(v.edge_indices, 1, !shared_edge);
    move(v.marker_indices, 1, true);
    if (shared_face && shared_face != old_marker_indices && shared_face == old_edge_indices)
        release(shared_face, old_total);
    (void)shared_edge;
    move(v.marker_sizes, 1, true);
    move(v.marker_symbols, 1, true);
    move(v.normals, 3, true);
    move(v.parameters, count_of(v.parameter_width), true);
    move(v.extra_words, 8, true);
    move(v.second_values, count_of(v.second_width), true);
    // Names still in the chain are released before the record is reset, since the reset would lose
    // the only pointer to them. The next pointer is read first because the release may free the
    // name.
    if (new_total == 0) {
        tt_local_name *names = v.marker_symbol_names;
        while (names) {
            tt_local_name *next = names->next;
            release_marker_symbol_name(shell, names);
            names = next;
        }
        v = tt_vertex_attributes{};
    }
}

// Deleted points must have no edges left by now: their start positions vanish, but
// edge_other_vertex is not compacted here. The point count must still be the old one.
void shell_edit_edge_buckets(tt_shell *shell, int32_t offset, int32_t deleted, int32_t inserted)
{
    size_t points = count_of(shell->point_count);
    size_t at = count_of(offset), d = count_of(deleted), i = count_of(inserted);
    size_t new_points = points + i - d;
    int32_t *old = shell->edge_buckets;
    int32_t *out = pool_array<int32_t>(new_points + 1);
    std::copy_n(old, at, out);
    // An inserted bucket starts where the next kept one starts, which makes it empty. Buckets 0 2
    // 3 3 with two points inserted at 1 become 0 2 2 2 3 3: points 1 and 2 have no edges, and old
    // point 1 is now point 3 with its one edge.
    for (size_t k = 0; k < i; ++k)
        out[at + k] = old[at + d];
    // The copy includes the closing entry, the total number of edges, which the last bucket needs
    // as its end.
    std::copy(old + at + d, old + points + 1, out + at + i);
    release(shell->edge_buckets, points + 1);
    shell->edge_buckets = out;
}

TC_API void TC_Edit_Shell_Faces(TC_Key key, int32_t length, const int32_t *list)
{
    tt_thread_context *context = enter_routine("Edit_Shell_Faces");
    // Called from inside another entry (the grid converter) it runs under
    // that entry's lock.
    std::optional<tt_geometry_insert_section> section;
    if (!context || context->routine_top == context->routine_names)
        section.emplace();
    if (database_change_refused())
        return;
    auto *shell = reinterpret_cast<tt_shell *>(find_item_of_type(key, TYPE_SHELL));
    int32_t added = 0;
    // check_face_list also delivers the number of faces the list adds; a list that adds none is
    // refused.
    if (!shell || length <= 0 || !list || !check_face_list(length, &added, shell->point_count, list) || added <= 0)
        return;
    if (!shell->face_list && shell->strip_chain)
        return;
    // Both sums are taken in 64 bits and tested before anything is changed, because the shell
    // stores them as 32-bit counts.
    int64_t total = int64_t{shell->face_list_length} + length;
    int64_t faces = int64_t{shell->face_count} + added;
    if (total > INT32_MAX || faces > INT32_MAX)
        return;
    int32_t *joined = pool_array<int32_t>(static_cast<size_t>(total));
    if (shell->face_list_length > 0)
        std::copy_n(shell->face_list, shell->face_list_length, joined);
    std::copy_n(list, length, joined + shell->face_list_length);
    if (!(shell->shell_flags & SHELL_FACES_BORROWED))
        release(shell->face_list, count_of(shell->face_list_length));
    shell->shell_flags &= ~SHELL_FACES_BORROWED;
    shell->face_list = joined;
    shell->face_list_length = static_cast<int32_t>(total);
    // The old face count serves as the insert position, which appends the new entries. Raising the
    // count before this call would make the copies read past the old arrays.
    shell_insert_face_attributes(shell, shell->face_count, added);
    shell->face_count = static_cast<int32_t>(faces);
    shell_rebuild_edge_attributes(shell);
    release_strip_chain(shell);
    release_edge_chain(shell);
    // The appended faces have no planes yet, so the plane bits are cleared along with the normals
    // bit.
    shell->shell_flags &= ~(SHELL_NORMALS_DONE | SHELL_FACE_PLANES | SHELL_FACE_PLANES_ALL);
    mark_shell(shell, MARK_SHELL_FACES_ADDED);
}

TC_API void TC_Edit_Shell_Points(TC_Key key, int32_t offset, int32_t delete_count, int32_t insert_count,
                                 const float *points)
{
    enter_routine("Edit_Shell_Points");
    // The frame holds the continuous update off until the edit is whole and
    // lets it run after, on every path.
    tt_geometry_insert_section section;
    auto *shell = database_change_refused() ? nullptr
                                            : reinterpret_cast<tt_shell *>(find_item_of_type(key, TYPE_SHELL));
    if (!shell)
        return;
    int32_t old_count = shell->point_count;
    // An offset of -1 means the end of the point array, so points can be appended without knowing
    // the count.
    if (offset == -1)
        offset = old_count;
    if (offset < 0 || delete_count < 0 || insert_count < 0 || (delete_count == 0 && insert_count == 0))
        return;
    if (int64_t{offset} + delete_count > old_count || (insert_count > 0 && !points))
        return;
    // Keeps three coordinates per point countable in 32 bits.
    if (int64_t{old_count} + insert_count - delete_count > INT32_MAX / 3)
        return;
    int32_t d = delete_count, i = insert_count;
    size_t at = static_cast<size_t>(offset);

    // Replacing as many points as are given leaves every index valid, so the coordinates are
    // overwritten and no array is resized or renumbered.
    if (d == i) {
        std::memcpy(shell->points + 3 * at, points, static_cast<size_t>(i) * 12);
    } else {
        // Faces go first, while the face list and the deleted range still speak of the same old
        // point numbers. Afterwards no index in the list falls inside the range.
        if (d > 0 && shell->face_list)
            shell_delete_faces_using_points(shell, offset, d);
        // Tested after the face deletion on purpose: a shell that just lost its last face has no
        // face list either, but its strips were released with it, so it is not mistaken for one
        // given by strips.
        bool strips_only = !shell->face_list && shell->strip_chain;
        if (strips_only && d > 0 && shell->edge_count >= 0) {
            // Edges through deleted points have no numbers left: the table and
            // its per-edge arrays are rebuilt on demand.
            tt_local_name *names = shell->edge.pattern_names;
            // The chain of pattern names is set aside and put back after the record is reset, so
            // that resetting the record does not lose it.
            shell->edge.pattern_names = nullptr;
            {
                size_t e = count_of(shell->edge_count);
                tt_edge_attributes &ed = shell->edge;
                release(ed.flags, e);
                release(ed.colors, 3 * e);
                release(ed.indices, e);
                release(ed.patterns, e);
                release(ed.weights, e);
                release(ed.normals, 3 * e);
                ed = tt_edge_attributes{};
                ed.pattern_names = names;
            }
            // This sets the edge count to -1, so it follows the releases sized by that count, and
            // it makes the bucket edit below skip this shell.
            shell_release_edge_table(shell);
        }
        if (shell->vertex.flags || shell->split_vertex_count > 0 || shell->vertex.split_table)
            shell_edit_vertex_attributes(shell, offset, d, i);
        if (shell->edge_count >= 0 && shell->edge_buckets)
            shell_edit_edge_buckets(shell, offset, d, i);
        // With 10 points, offset 4, 2 deleted and 3 inserted, the new count is 11: points 0-3
        // stay, the new ones take 4-6, and old 6-9 move to 7-10.
        int32_t new_count = old_count + i - d;
        float *block = new_point_block(new_count);
        if (block) {
            std::memcpy(block, shell->points, at * 12);
            if (i > 0)
                std::memcpy(block + 3 * at, points, static_cast<size_t>(i) * 12);
            std::memcpy(block + 3 * (at + static_cast<size_t>(i)), shell->points + 3 * (at + static_cast<size_t>(d)),
                        static_cast<size_t>(old_count - offset - d) * 12);
        }
        // A borrowed point block is not freed, only let go; the new block belongs to the shell.
        if (shell->shell_flags & SHELL_POINTS_BORROWED)
            shell->shell_flags &= ~SHELL_POINTS_BORROWED;
        else
            free_point_block(shell->points, old_count);
        shell->points = block;
        shell->point_count = new_count;
        // Points appended at the end move no existing point, so all indices, and the strips with
        // them, remain valid.
        if (offset < old_count) {
            int32_t shift = i - d;
            for (int32_t k = 0; k < shell->face_list_length;) {
                int32_t n = shell->face_list[k];
                int32_t m = n < 0 ? -n : n;
                // Indices of deleted points are already gone, so a value at or past the offset
                // names a point behind the range and takes the full shift.
                for (int32_t j = 1; j <= m; ++j)
                    if (shell->face_list[k + j] >= offset)
                        shell->face_list[k + j] += shift;
                k += 1 + m;
            }
            // The shift keeps the order of the remaining vertices, so the edges keep their numbers
            // and the per-edge arrays need no move. With an edge count of -1 the loop does
            // nothing.
            for (int32_t e = 0; e < shell->edge_count; ++e)
                if (shell->edge_other_vertex[e] >= offset)
                    shell->edge_other_vertex[e] += shift;
            // Strips hold point indices too: a shell with a face list rebuilds
            // them from it; a shell given by strips keeps them renumbered.
            if (strips_only)
                renumber_strip_chain(shell, offset, d, i);
            else
                release_strip_chain(shell);
        }
        shell->marker_prepared = 0;
        shell->edge_prepared = 0;
    }

    // Adding points can only enlarge the bounding, so the new ones suffice. Deleted or overwritten
    // points may have defined its extent, so then it is computed afresh from all points.
    if (d == 0)
        extend_bounding_by_points(points, &shell->bounding, i);
    else
        bound_points_cuboid(shell->point_count, shell->points, &shell->bounding);
    tt_segment *owner = as_segment(shell->geometry.header.owner);
    if (i > 0 && owner && _TOLVAR && (_TOLVAR->system_flags & SYSTEM_BOUNDING_VOLUMES))
        propagate_bounding_change(owner, &shell->bounding, nullptr);
    // The flag is raised, never lowered, here: one new point with nonzero z sets it on the shell,
    // and the owner segment is told unless it already has the matching bit.
    if (!(shell->geometry.header.flags & GEOMETRY_OUT_OF_PLANE)) {
        bool lifted = false;
        for (int32_t k = 0; k < i && !lifted; ++k)
            lifted = points[3 * k + 2] != 0.0f;
        if (lifted) {
            shell->geometry.header.flags |= GEOMETRY_OUT_OF_PLANE;
            if (owner && !(owner->contains & CONTAINS_OUT_OF_PLANE))
                propagate_contains_flags(owner, CONTAINS_OUT_OF_PLANE);
        }
    }
    // The bit survives only if every point has a normal of its own. Inserted points come with
    // zeroed flags and are not counted, so inserting more points than are deleted clears it.
    if (shell->vertex.normal_count != shell->point_count || shell->point_count == 0)
        shell->shell_flags &= ~SHELL_NORMALS_DONE;
    // The same test for faces: unless each face carries its own normal, planes worked out from the
    // old points are stale.
    if (shell->face.normal_count != shell->face_count || shell->face_count == 0)
        shell->shell_flags &= ~SHELL_FACE_PLANES;
    invalidate_cached_display_lists(shell);
    // Overwriting points counts as deletion here, because d is then above 0; a pure insertion gets
    // the moved mark.
    mark_shell(shell, d > 0 ? MARK_SHELL_POINTS_DELETED : MARK_SHELL_POINTS_MOVED);
}
