/*
 * shell.cpp - shell records: strip sets, the face-list and strip-list
 * checks, building and linking shells, their release, and the five insert
 * entries (TC_Insert_Shell, TC_KInsert_Shell, TC_QKInsert_Shell,
 * TC_Insert_Shell_By_Tristrips, TC_KInsert_Shell_By_Tristrips).
 *
 * Relies on the insert frame (insert_frame.h), link_new_geometry and the
 * change marks. The checks run outside the lock and read caller data only;
 * a large shell is walked once by the check and copied once.
 */
#include "geometry/shell.h"

#include <climits>
#include <cstring>

#include "database/change_marks.h"
#include "database/copy.h"
#include "database/geometry_insert.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "geometry/draw_sets.h"
#include "database/geometry_words.h"
#include "geometry/insert_frame.h"
#include "geometry/polyhedron_cache.h"
#include "geometry/shell_attributes.h"
#include "runtime/memory_pool.h"
#include "runtime/pool_copy.h"
#include "tolvar.h"

#include "platform/base/fresh_memory.h"

/* ---- strip sets ---- */

void free_tristrip_set(tt_tristrip *set)
{
    if (!set)
        return;
    release_reference(set->shared);
    release_object_chain(set->display_lists);
    release_polyhedron_cache(set->cache);
    // The index arrays go back by their capacities, not by strip_count or vertex_entry_count, so a
    // capacity must keep describing the block that was allocated.
    pool_free(sizeof(int32_t) * static_cast<size_t>(set->lengths_capacity), set->lengths);
    pool_free(sizeof(int32_t) * static_cast<size_t>(set->indices_capacity), set->vertex_indices);
    pool_free(sizeof(int32_t) * static_cast<size_t>(set->face_numbers_capacity), set->face_numbers);
    // Without this flag the vertex arrays belong to someone else and are left alone.
    // copy_tristrip_set clears the flag on its copies, which prevents a second free of the same
    // arrays.
    if (set->strip_flags & STRIP_OWNS_VERTEX_DATA) {
        size_t v = set->vertex_count > 0 ? static_cast<size_t>(set->vertex_count) : 0;
        size_t f = set->own_face_count > 0 ? static_cast<size_t>(set->own_face_count) : 0;
        free_point_block(set->points, set->vertex_count);
        pool_free(v * 3 * sizeof(float), set->normals);
        pool_free(v * sizeof(int32_t), set->vertex_words);
        pool_free(v * 3 * sizeof(float), set->colors);
        if (set->parameter_width > 0)
            pool_free(v * static_cast<size_t>(set->parameter_width) * sizeof(float), set->parameters);
        pool_free(f * 3 * sizeof(float), set->face_colors);
        free_aligned_block(set->face_planes, f, 16);
    }
    pool_free(sizeof(tt_tristrip), set);
}

// Drops one reference on each set of the chain. A set with another holder survives, and the walk
// still goes on to the sets after it.
void release_tristrip_sets(tt_tristrip *chain)
{
    while (chain) {
        // The link is read first because the set may be freed two lines further on.
        tt_tristrip *next = chain->next;
        if (chain->reference_count-- == 1)
            free_tristrip_set(chain);
        chain = next;
    }
}

// Checks only that the strip counts step exactly onto the end of the list; the indices are left to
// check_tristrip_indices. For the list 3, a, b, c, -4, d, e, f, g the position goes 0, 4, 9, so
// length 9 passes and length 8 fails.
bool check_tristrip_list(const int32_t *list, int32_t length)
{
    if (length < 0)
        return false;
    if (length > 0 && !list)
        return false;
    // 64 bits let the position step past length, and the most negative count be negated, without
    // overflow.
    int64_t at = 0;
    while (at < length) {
        int64_t count = list[at];
        at += 1 + (count < 0 ? -count : count);
    }
    return at == length;
}

// Needs a list that check_tristrip_list has accepted: the inner loop does not compare its position
// with length, so a count running past the end would read outside the list.
bool check_tristrip_indices(const int32_t *list, int32_t length, int32_t point_count)
{
    int32_t at = 0;
    while (at < length) {
        int64_t count = list[at++];
        if (count < 0)
            count = -count;
        // A strip of n vertices has n - 2 triangles, so fewer than 3 vertices make none. The face
        // count in check_shell_args relies on this minimum.
        if (count < 3)
            return false;
        for (int64_t i = 0; i < count; ++i, ++at)
            if (list[at] < 0 || list[at] >= point_count)
                return false;
    }
    return true;
}

namespace {

/* count entries from the pool, not cleared: every one is written below.
 * count 0 gives null, as pool_array does. A large array is made resident
 * in one go (in large pages where the system gives them) rather than one
 * fault per page as the copy reaches it. */
int32_t *unset_entries(int32_t count)
{
    if (count <= 0)
        return nullptr;
    size_t const bytes = sizeof(int32_t) * static_cast<size_t>(count);
    void *entries = pool_alloc(bytes);
    platform::prepare_fresh_block(entries, bytes);
    return static_cast<int32_t *>(entries);
}

/* A copy of a caller's array into a new pool block, made resident in one go
 * before it is written. */
void copy_into_new_block(void *to, const void *from, size_t bytes)
{
    platform::prepare_fresh_block(to, bytes);
    std::memcpy(to, from, bytes);
}

} // namespace

// Splits the mixed list into separate count and index arrays in two passes, the first to learn the
// sizes. The list must already be checked, since nothing here tests its bounds.
void build_tristrip_set(tt_tristrip *set, int32_t length, const int32_t *list, const int32_t *face_numbers)
{
    int32_t strips = 0;
    for (int32_t at = 0; at < length; ++strips) {
        int32_t count = list[at];
        at += 1 + (count < 0 ? -count : count);
    }
    set->strip_count = strips;
    // Each strip spends one list entry on its count and the rest are indices: a list of 9 entries
    // with 2 strips holds 7.
    set->vertex_entry_count = length - strips;
    set->lengths = unset_entries(strips);
    set->vertex_indices = unset_entries(set->vertex_entry_count);
    set->lengths_capacity = strips;
    set->indices_capacity = set->vertex_entry_count;
    // Face numbers come one per triangle but are stored beside the vertex entries, so that a
    // triangle's number sits at the position of its last vertex.
    if (face_numbers) {
        set->face_numbers = unset_entries(set->vertex_entry_count);
        set->face_numbers_capacity = set->vertex_entry_count;
    }
    int32_t out = 0, given = 0;
    for (int32_t at = 0, s = 0; at < length; ++s) {
        int32_t count = list[at++];
        int32_t n = count < 0 ? -count : count;
        // The count keeps its sign here; readers take the absolute value for the number of
        // vertices.
        set->lengths[s] = count;
        std::memcpy(set->vertex_indices + out, list + at, sizeof(int32_t) * static_cast<size_t>(n));
        // The first two vertices of a strip complete no triangle and get a filler 0. A strip of 5
        // vertices thus takes 3 given numbers and stores 0, 0, f0, f1, f2.
        if (face_numbers)
            for (int32_t p = 0; p < n; ++p)
                set->face_numbers[out + p] = p < 2 ? 0 : face_numbers[given++];
        out += n;
        at += n;
    }
}

tt_tristrip *new_tristrip_set(int32_t length, const int32_t *list, const int32_t *face_numbers)
{
    // The zeroed record matters: build_tristrip_set leaves face_numbers and its capacity untouched
    // when no numbers are given, and they must then be null and 0.
    auto *set = static_cast<tt_tristrip *>(pool_alloc_zeroed(sizeof(tt_tristrip)));
    set->reference_count = 1;
    build_tristrip_set(set, length, list, face_numbers);
    return set;
}

// Copies the whole record and then corrects each field that cannot simply be duplicated. The count
// and index arrays are made anew, the cache is shared by a counted reference, and vertex data is
// pointed to without ownership.
tt_tristrip *copy_tristrip_set(const tt_tristrip *set)
{
    auto *copy = static_cast<tt_tristrip *>(pool_alloc(sizeof(tt_tristrip)));
    *copy = *set;
    copy->next = nullptr;
    copy->reference_count = 1;
    copy->display_lists = nullptr;
    // No reference was taken on the shared object or the display lists, so the copy must not name
    // them; free_tristrip_set would release references it never held.
    copy->shared = nullptr;
    copy->strip_flags &= ~STRIP_OWNS_VERTEX_DATA;
    retain_polyhedron_cache(copy->cache);
    copy->lengths = static_cast<int32_t *>(pool_copy(set->lengths, sizeof(int32_t) * set->lengths_capacity));
    copy->vertex_indices =
        static_cast<int32_t *>(pool_copy(set->vertex_indices, sizeof(int32_t) * set->indices_capacity));
    copy->face_numbers =
        static_cast<int32_t *>(pool_copy(set->face_numbers, sizeof(int32_t) * set->face_numbers_capacity));
    // A capacity must not outlive its array, or the free routine would hand the pool a size with a
    // null block.
    if (!copy->lengths)
        copy->lengths_capacity = 0;
    if (!copy->vertex_indices)
        copy->indices_capacity = 0;
    if (!copy->face_numbers)
        copy->face_numbers_capacity = 0;
    return copy;
}

/* ---- face lists ---- */

bool check_face_list(int32_t length, int32_t *face_count, int32_t point_count, const int32_t *list)
{
    *face_count = 0;
    // An empty list is valid and has no faces, even when the list pointer is null.
    if (length == 0)
        return true;
    // A negative count continues the face before it, so the list cannot begin with one.
    if (length < 0 || !list || list[0] < 0)
        return false;
    int64_t faces = 0;
    int32_t at = 0;
    while (at < length) {
        // The count is widened before it is negated, as the most negative 32-bit value has no
        // positive counterpart.
        int64_t n = list[at++];
        int64_t m = n;
        // A negative count is a further loop (a hole) of the preceding face. The decrement cancels
        // the increment at the end of the pass, so 4, 0, 1, 2, 3, -3, 4, 5, 6 counts as one face.
        if (n < 0) {
            m = -n;
            --faces;
        }
        // The remaining length is tested before any index is read, so a count that is too large
        // never leads past the end of the list.
        if (m > length - at)
            return false;
        for (int64_t i = 0; i < m; ++i, ++at)
            if (list[at] < 0 || list[at] >= point_count)
                return false;
        ++faces;
    }
    *face_count = static_cast<int32_t>(faces);
    return true;
}

// Besides checking, fills in face_count and planar, which build_shell uses, so it has to run
// before any shell is built. A face list takes precedence: strips determine the face count only
// when the list is empty.
bool check_shell_args(tt_shell_insert_args *args)
{
    if (args->point_count < 0 || args->face_list_length < 0)
        return false;
    if (args->point_count > 0 && !args->points)
        return false;
    args->face_count = 0;
    if (args->face_list_length == 0) {
        if (const tt_tristrip *set = args->strips) {
            int64_t faces = 0;
            for (; set; set = set->next) {
                // With explicit numbers the face count is the highest number plus one, not the
                // number of triangles: triangles numbered 0, 0 and 7 give 8 faces.
                if (set->face_numbers) {
                    for (int32_t s = 0, at = 0; s < set->strip_count; ++s) {
                        int32_t n = set->lengths[s] < 0 ? -set->lengths[s] : set->lengths[s];
                        // Starts at 2 to pass over the two filler entries at the head of each
                        // strip.
                        for (int32_t p = 2; p < n; ++p) {
                            int64_t number = set->face_numbers[at + p];
                            // Face numbers index every per-face array.
                            if (number < 0)
                                return false;
                            if (number + 1 > faces)
                                faces = number + 1;
                        }
                        at += n;
                    }
                } else {
                    // Without numbers every triangle is a face. Strips of 3 and 4 vertices give 7
                    // - 2 * 2 = 3 faces, one from the first and two from the second.
                    faces += static_cast<int64_t>(set->vertex_entry_count) - 2 * static_cast<int64_t>(set->strip_count);
                }
            }
            // A face number of INT32_MAX would need one more face than an int32_t can count, so it
            // is refused here.
            if (faces > INT32_MAX)
                return false;
            args->face_count = static_cast<int32_t>(faces);
        }
    } else if (!check_face_list(args->face_list_length, &args->face_count, args->point_count, args->face_list)) {
        return false;
    }
    // planar stays -1 while every point has z equal to 0, which includes a shell with no points;
    // the first other z settles it as 0.
    args->planar = -1;
    for (int32_t i = 0; i < args->point_count; ++i)
        if (args->points[3 * i + 2] != 0.0f) {
            args->planar = 0;
            break;
        }
    return true;
}

/* ---- building and linking ---- */

tt_object_header *link_shell(tt_shell *shell, tt_object_header *target, int32_t planar)
{
    // The point test comes first, so a shell without points gets MARK_OWNER_NO_POINTS whatever its
    // face list length.
    uint32_t mark = shell->point_count <= 0        ? MARK_OWNER_NO_POINTS
                    : shell->face_list_length <= 0 ? MARK_OWNER_LINES
                                                    : MARK_OWNER_FACES;
    tt_object_header *result = link_new_geometry(target, &shell->geometry.header, planar, mark);
    if (!result) {
        // The target cannot hold a shell (level 0 of a mesh or a segment).
        release_reference(&shell->geometry.header);
        return nullptr;
    }
    // The mask is compared as a whole, so an owner that has only part of MARK_OWNER_LINES set is
    // still marked.
    if (tt_segment *owner = as_segment(result->owner))
        if ((owner->header.change_flags & MARK_OWNER_LINES) != MARK_OWNER_LINES)
            mark_changed_and_update(&owner->header, MARK_OWNER_LINES);
    return result;
}

// Builds one shell and links it under the target. It can run several times with the same args,
// once per matching segment; made and last_made carry the progress from one call to the next.
void build_shell(tt_shell_insert_args *args, tt_object_header *target)
{
    auto *shell = reinterpret_cast<tt_shell *>(new_object(sizeof(tt_shell), TYPE_SHELL, nullptr));
    shell->geometry.header.change_flags = CHANGED_NEW_GEOMETRY;
    // -1 means the edges have not been worked out yet, which differs from a known count of 0.
    shell->edge_count = -1;
    shell->point_count = args->point_count;
    shell->face_count = args->face_count;
    shell->face_list_length = args->face_list_length;
    // A borrowing shell stores the caller's own arrays, which must therefore stay valid as long as
    // the shell uses them. Otherwise both arrays are copied, at 12 bytes (three floats) per point.
    if (args->borrow) {
        shell->shell_flags |= SHELL_BORROWED;
        shell->points = const_cast<float *>(args->points);
        shell->face_list = const_cast<int32_t *>(args->face_list);
    } else {
        if (args->point_count > 0) {
            shell->points = new_point_block(args->point_count);
            copy_into_new_block(shell->points, args->points, static_cast<size_t>(args->point_count) * 12);
        }
        if (args->face_list_length > 0) {
            size_t const bytes = sizeof(int32_t) * static_cast<size_t>(args->face_list_length);
            shell->face_list = static_cast<int32_t *>(pool_alloc(bytes));
            copy_into_new_block(shell->face_list, args->face_list, bytes);
        }
    }
    if (args->strips) {
        // The first shell takes over the set that args holds, and each later one gets its own
        // copy, because every shell releases its strip chain when it is freed.
        shell->strip_chain = args->made == 0 && !args->last_made ? args->strips : copy_tristrip_set(args->strips);
        shell->shell_flags |= SHELL_STRIPS_CURRENT;
        shell->strip_prepared = STRIPS_GIVEN;
    }
    bool first = args->made == 0 && !args->last_made;
    tt_object_header *linked = link_shell(shell, target, args->planar);
    if (!linked) {
        // The first shell took the caller's set with it; the entry must not
        // release it again.
        if (args->strips && first)
            args->strips = nullptr;
        return;
    }
    // Reached only after a successful link, so made counts the shells that really were inserted
    // and last_made is the one whose key is answered.
    args->last_made = linked;
    args->made += 1;
}

namespace {

// Runs once for each segment that matches the pathname, always with the same args, so the shells
// made add up across segments.
int32_t insert_shell_into_segment(tt_segment *segment, void *data)
{
    build_shell(static_cast<tt_shell_insert_args *>(data), &segment->header);
    return 0;
}

/* The frame of the face-list and strip entries once the args are checked;
 * answers the key of the last shell made, or -1. The key is read before
 * the section ends: once the lock is left, another thread may flush the
 * shell and an update free it. */
TC_Key insert_shell(tt_thread_context *context, tt_shell_insert_args *args)
{
    prepare_insert_target(context);
    tt_geometry_insert_section section;
    // With no target nothing is built, made stays 0 and the caller gets NO_KEY.
    if (tt_object_header *target = insert_target(context))
        build_shell(args, target);
    return args->made ? args->last_made->internal_key : NO_KEY;
}

TC_Key insert_by_face_list(const char *routine, int32_t point_count, const float *points, int32_t length,
                           const int32_t *list)
{
    tt_thread_context *context = enter_routine(routine);
    // The empty initializer leaves borrow off and strips null, so the shell copies the caller's
    // arrays and they may be changed or freed after the call.
    tt_shell_insert_args args{};
    args.point_count = point_count;
    args.points = points;
    args.face_list_length = length;
    args.face_list = list;
    if (!check_shell_args(&args))
        return NO_KEY;
    const TC_Key key = insert_shell(context, &args);
    return args.made == 1 ? key : NO_KEY;
}

/* The strip entries after the strip list was checked: builds the set (none
 * for length 0), inserts, and releases the set when no shell took it.
 * Answers the key of the last shell made, or -1. */
TC_Key insert_by_strips(tt_thread_context *context, int32_t point_count, const float *points, int32_t length,
                        const int32_t *list, const int32_t *face_numbers)
{
    // Out-of-range indices and short strips would be read by every draw.
    if (length > 0 && !check_tristrip_indices(list, length, point_count))
        return NO_KEY;
    tt_shell_insert_args args{};
    args.point_count = point_count;
    args.points = points;
    // With length 0 strips stays null and the shell consists of points alone.
    if (length > 0)
        args.strips = new_tristrip_set(length, list, face_numbers);
    // This is where negative face numbers are caught. No shell exists yet, so the set is still
    // owned here and has to be freed.
    if (!check_shell_args(&args)) {
        free_tristrip_set(args.strips);
        return NO_KEY;
    }
    const TC_Key key = insert_shell(context, &args);
    // Two cases meet here. Without a target the set was never taken and is freed now; after a
    // failed link build_shell has already cleared args.strips, and the call does nothing.
    if (args.made == 0) {
        free_tristrip_set(args.strips);
        return NO_KEY;
    }
    return key;
}

} // namespace

// Shells and meshes share one release and one copy routine, so both must handle either type;
// free_shell_contents tests the type where the two differ.
const tt_release_registration shell_release(TYPE_SHELL, free_shell);
const tt_release_registration mesh_release(TYPE_MESH, free_shell);
const tt_geometry_copy_registration shell_copy(TYPE_SHELL, copy_shell_or_mesh);
const tt_geometry_copy_registration mesh_copy(TYPE_MESH, copy_shell_or_mesh);

// Empties the shell but keeps the record, clearing each pointer it gives up so that none is left
// dangling. The counts are not reset.
void free_shell_contents(tt_shell *shell)
{
    if (!(shell->shell_flags & SHELL_POINTS_BORROWED))
        free_point_block(shell->points, shell->point_count);
    if (!(shell->shell_flags & SHELL_FACES_BORROWED) && shell->face_list)
        pool_free(sizeof(int32_t) * static_cast<size_t>(shell->face_list_length), shell->face_list);
    // Borrowed arrays are forgotten as well, though not freed.
    shell->points = nullptr;
    shell->face_list = nullptr;
    release_shell_attributes(shell);
    release_tristrip_sets(shell->strip_chain);
    shell->strip_chain = nullptr;
    release_polyedge_sets(shell->edge_chain);
    shell->edge_chain = nullptr;
    release_polymarker_sets(shell->marker_chain);
    shell->marker_chain = nullptr;
    // Both arrays are sized by edge_count, so a count of -1 or 0 means there is nothing to give
    // back. The face pairs take two entries per edge.
    if (shell->geometry.header.type == TYPE_SHELL && shell->edge_count > 0) {
        size_t edges = static_cast<size_t>(shell->edge_count);
        pool_free(edges * sizeof(int32_t), shell->edge_other_vertex);
        pool_free(edges * 2 * sizeof(int32_t), shell->edge_face_pairs);
    }
    // The bucket array has one entry more than there are points, so point_count must still be the
    // value it was allocated with.
    if (shell->edge_buckets)
        pool_free((static_cast<size_t>(shell->point_count) + 1) * sizeof(int32_t), shell->edge_buckets);
    shell->edge_other_vertex = shell->edge_buckets = shell->edge_face_pairs = nullptr;
}

void free_shell(tt_object_header *object, tt_release_list *pending)
{
    auto *shell = reinterpret_cast<tt_shell *>(object);
    free_shell_contents(shell);
    for (tt_object_header *a = shell->geometry.attributes, *next; a; a = next) {
        // Releasing an attribute may free it, so its link is read beforehand.
        next = a->next;
        release_held(pending, a);
    }
    release_held(pending, shell->lods);
    // The size is that of tt_shell for both registered types, so a mesh record must be allocated
    // with this size too.
    pool_free(sizeof(tt_shell), shell);
}

/* ---- entry points ---- */

TC_API void TC_Insert_Shell(int32_t point_count, const float *points, int32_t face_list_length,
                            const int32_t *face_list)
{
    insert_by_face_list("Insert_Shell", point_count, points, face_list_length, face_list);
}

TC_API TC_Key TC_KInsert_Shell(int32_t point_count, const float *points, int32_t face_list_length,
                               const int32_t *face_list)
{
    return insert_by_face_list("KInsert_Shell", point_count, points, face_list_length, face_list);
}

TC_API TC_Key TC_QKInsert_Shell(const char *pathname, int32_t point_count, const float *points,
                                int32_t face_list_length, const int32_t *face_list)
{
    enter_routine("QKInsert_Shell");
    tt_shell_insert_args args{};
    args.point_count = point_count;
    args.points = points;
    args.face_list_length = face_list_length;
    args.face_list = face_list;
    // Bad arguments are refused before the lock is taken, so nothing has to be undone.
    if (!pathname || !check_shell_args(&args))
        return NO_KEY;
    // A key is answered only when exactly one shell was made. If the pathname matches three
    // segments, three shells are inserted and the answer is still NO_KEY.
    TC_Key key = NO_KEY;
    {
        tt_geometry_insert_section section;
        if (!section.refused())
            for_each_matching_segment(pathname, insert_shell_into_segment, &args);
        // The key is read before the section ends: once the lock is left,
        // another thread may flush the item and an update free it.
        key = args.made == 1 ? args.last_made->internal_key : NO_KEY;
    }
    return key;
}

TC_API void TC_Insert_Shell_By_Tristrips(int32_t point_count, const float *points, int32_t length,
                                         const int32_t *list)
{
    tt_thread_context *context = enter_routine("Insert_Shell_By_Tristrips");
    // A length of 0 or less skips the check and is passed on as 0, which inserts the points
    // without strips.
    if (length > 0 && !check_tristrip_list(list, length))
        return;
    insert_by_strips(context, point_count, points, length > 0 ? length : 0, list, nullptr);
}

TC_API TC_Key TC_KInsert_Shell_By_Tristrips(int32_t point_count, const float *points, int32_t length,
                                            const int32_t *list, const int32_t *face_numbers)
{
    tt_thread_context *context = enter_routine("KInsert_Shell_By_Tristrips");
    // Here a negative length is refused, while 0 passes even with a null list. face_numbers may be
    // null; otherwise it needs n - 2 entries for each strip of n vertices, which cannot be checked
    // from the pointer.
    if (!check_tristrip_list(list, length))
        return NO_KEY;
    return insert_by_strips(context, point_count, points, length, list, face_numbers);
}
