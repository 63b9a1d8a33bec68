/*
 * shell_queries.cpp - reading shells back (TC_Show_Shell,
 * TC_Show_Shell_Size, TC_Show_Shell_By_Tristrips,
 * TC_Show_Shell_By_Tristrips_Size, TC_Show_Partial_Shell) in either public
 * form, building the missing form on demand and keeping it in the shell.
 *
 * The entries hold the shared side of the database lock, so several
 * readers may ask for the same shell at once: building and reading the
 * derived forms runs inside the world's derived-data section.
 */
#include "geometry/shell_queries.h"

#include <cstring>
#include <deque>
#include <vector>

#include "database/geometry_insert.h"
#include "database/segments.h"
#include "database/geometry_words.h"
#include "geometry/insert_frame.h"
#include "geometry/shell.h"
#include "geometry/shell_conversion.h"
#include "geometry/shell_prepare.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// Turns a negative count into 0, where a plain cast to size_t would give a huge size.
size_t count_of(int64_t n) { return n > 0 ? static_cast<size_t>(n) : 0; }

/* The triangles of a strip chain in strip order, each oriented like its
 * strip, with the face each belongs to: the stored face numbers, or for a
 * set without them a count that goes on from the faces accounted so far
 * (as the shell's face count was made). */
template <typename Fn>
void for_each_chain_triangle(const tt_tristrip *chain, Fn fn)
{
    int64_t next_face = 0;
    for (const tt_tristrip *set = chain; set; set = set->next) {
        const int32_t *v = set->vertex_indices;
        // Starts at -1 so that a set without stored numbers leaves next_face unchanged at the end.
        int64_t highest = -1;
        for (int32_t s = 0, at = 0; s < set->strip_count; ++s) {
            // A negative length marks a fan, and its magnitude is the number of vertex entries.
            bool fan = set->lengths[s] < 0;
            int32_t n = fan ? -set->lengths[s] : set->lengths[s];
            // Each entry from the third on closes one triangle, so a strip with fewer than three
            // entries yields none.
            for (int32_t p = 2; p < n; ++p) {
                int32_t k = p - 2;
                int32_t a, b, c = v[at + p];
                if (fan) {
                    a = v[at];
                    b = v[at + p - 1];
                } else if (k % 2 == 0) {
                    a = v[at + k];
                    b = v[at + k + 1];
                } else {
                    // Odd triangles swap their first two vertices to keep the winding of the
                    // strip. Entries 4 5 6 7 give (4,5,6) and (6,5,7) as a strip, but (4,5,6) and
                    // (4,6,7) as a fan.
                    a = v[at + k + 1];
                    b = v[at + k];
                }
                int64_t face;
                if (set->face_numbers) {
                    // Face numbers run parallel to the vertex entries. A triangle's number stands
                    // at its last vertex, so the first two numbers of a strip are not read.
                    face = set->face_numbers[at + p];
                    highest = face > highest ? face : highest;
                } else {
                    face = next_face++;
                }
                fn(face, a, b, c);
            }
            at += n;
        }
        // If the highest stored number is 6, a following set without numbers starts at 7. The
        // count is never moved back.
        if (highest + 1 > next_face)
            next_face = highest + 1;
    }
}

/* One face's loop in its slot: slot[0] the count, then the loop. */
bool loop_attach_triangle(int32_t *slot, int32_t a, int32_t b, int32_t c)
{
    int32_t n = slot[0];
    // The first triangle of a face becomes the loop as it stands and sets its winding.
    if (n == 0) {
        slot[0] = 3;
        slot[1] = a;
        slot[2] = b;
        slot[3] = c;
        return true;
    }
    int32_t *loop = slot + 1;
    // Looks for a loop edge that runs opposite to one of the triangle's edges, which is how
    // neighbours of equal winding meet, and puts the third vertex between its ends. Loop 1 2 3
    // with triangle (3,2,4) matches the edge from 2 to 3 and becomes 1 2 4 3.
    for (int32_t i = 0; i < n; ++i) {
        int32_t before = loop[(i + n - 1) % n], here = loop[i];
        int32_t insert;
        if (before == b && here == a)
            insert = c;
        else if (before == c && here == b)
            insert = a;
        else if (before == a && here == c)
            insert = b;
        else
            continue;
        // Between position i - 1 and i: at i (the end of the loop when i is 0).
        int32_t at = i == 0 ? n : i;
        // Each joined triangle adds one point, so a face of t triangles needs at most t + 2 points
        // and the count. The slot must have been made that large, as no bound is checked here.
        std::memmove(loop + at + 1, loop + at, sizeof(int32_t) * static_cast<size_t>(n - at));
        loop[at] = insert;
        slot[0] = n + 1;
        return true;
    }
    // No shared edge was found. The slot is unchanged, so the caller may try the same triangle
    // again later.
    return false;
}

/* The length of the face list shell_face_list_from_strips would make of a
 * strip chain, counted without making it, or -1 where only making it tells
 * (faces of several triangles, whose loops are stitched). */
int64_t face_list_length_of_strips(const tt_shell *shell)
{
    const tt_tristrip *chain = shell->strip_chain;
    int64_t triangles = 0;
    // A strip of n entries holds n - 2 triangles, so two strips with 9 entries in all give 5. The
    // sum relies on no strip having fewer than two entries.
    for (const tt_tristrip *set = chain; set; set = set->next)
        triangles += int64_t{set->vertex_entry_count} - 2 * int64_t{set->strip_count};
    if (triangles <= 0)
        return 0;
    // The tests here mirror those of shell_face_list_from_strips. Where that function would store
    // no list the answer is 0, which is also what the size query reports for a missing list.
    if (!chain->face_numbers)
        return 4 * triangles > INT32_MAX ? 0 : 4 * triangles;
    int32_t faces = shell->face_count;
    if (faces <= 0)
        return 0;
    std::vector<uint8_t> counts(static_cast<size_t>(faces), 0);
    bool several = false;
    for_each_chain_triangle(chain, [&](int64_t face, int32_t, int32_t, int32_t) {
        if (face < 0 || face >= faces)
            return;
        uint8_t &n = counts[static_cast<size_t>(face)];
        // A second triangle on a face makes the length depend on the stitching, because a triangle
        // that joins no loop adds no point.
        several = several || n > 0;
        n = 1;
    });
    if (several)
        return -1;
    // Each face its count and, with its one triangle, three points.
    int64_t length = faces;
    // Five faces of which four have a triangle give 5 + 4 * 3 = 17 entries. The fifth face
    // contributes only its zero count.
    for (uint8_t n : counts)
        length += 3 * n;
    return length > INT32_MAX ? 0 : length;
}

// A triangle that shared no edge with its face's loop when it was met, kept in its strip's
// orientation for another try.
struct deferred_triangle {
    int32_t face, a, b, c;
};

} // namespace

// Gives each face a slot, attaches triangles in chain order, retries those that found no
// neighbour, then packs the loops into one list. It writes to the shell, so the queries call it
// inside the derived-data section. The strips stay, and an existing face list is never replaced.
void shell_face_list_from_strips(tt_shell *shell)
{
    const tt_tristrip *chain = shell->strip_chain;
    if (!chain || shell->face_list)
        return;
    int64_t triangles = 0;
    for (const tt_tristrip *set = chain; set; set = set->next)
        triangles += int64_t{set->vertex_entry_count} - 2 * int64_t{set->strip_count};
    if (triangles <= 0)
        return;
    if (!chain->face_numbers) {
        // One face per triangle.
        if (4 * triangles > INT32_MAX)
            return;
        // Sized from the entry and strip counts but filled by the chain walk, so the two must
        // agree on the number of triangles.
        auto *list = pool_array<int32_t>(count_of(4 * triangles));
        int64_t at = 0;
        for_each_chain_triangle(chain, [&](int64_t, int32_t a, int32_t b, int32_t c) {
            list[at] = 3;
            list[at + 1] = a;
            list[at + 2] = b;
            list[at + 3] = c;
            at += 4;
        });
        shell->face_list = list;
        shell->face_list_length = static_cast<int32_t>(4 * triangles);
        return;
    }
    // Faces stitched from their triangles, each in a slot of its
    // triangles + 3 entries.
    int32_t faces = shell->face_count;
    if (faces <= 0)
        return;
    // The starts are running sums of the slot sizes. Faces with 2 and 1 triangles get slots of 5
    // and 4 entries, so starts holds 0, 5, 9. A face without triangles still gets a slot, whose
    // zero count is read later.
    std::vector<int64_t> counts(static_cast<size_t>(faces), 0), starts(static_cast<size_t>(faces) + 1, 0);
    for_each_chain_triangle(chain, [&](int64_t face, int32_t, int32_t, int32_t) {
        if (face >= 0 && face < faces)
            ++counts[static_cast<size_t>(face)];
    });
    for (size_t f = 0; f < counts.size(); ++f)
        starts[f + 1] = starts[f] + counts[f] + 3;
    std::vector<int32_t> slots(count_of(starts.back()), 0);
    std::deque<deferred_triangle> queue;
    for_each_chain_triangle(chain, [&](int64_t face, int32_t a, int32_t b, int32_t c) {
        // Face numbers the shell's faces cannot hold are left out.
        if (face < 0 || face >= faces)
            return;
        int32_t f = static_cast<int32_t>(face);
        // Strip order does not promise that a triangle follows its neighbour in the face, so one
        // that cannot join yet waits in the queue.
        if (!loop_attach_triangle(slots.data() + starts[static_cast<size_t>(f)], a, b, c))
            queue.push_front(deferred_triangle{f, a, b, c});
    });
    // Each joined triangle can offer the edge another was waiting for, so passes repeat until one
    // joins nothing. Every repeated pass has shortened the queue, which guarantees an end.
    for (bool joined = true; joined && !queue.empty();) {
        joined = false;
        for (auto it = queue.begin(); it != queue.end();) {
            if (loop_attach_triangle(slots.data() + starts[static_cast<size_t>(it->face)], it->a, it->b, it->c)) {
                it = queue.erase(it);
                joined = true;
            } else {
                ++it;
            }
        }
    }
    // Each face written as its count and loop, without the slot's unused
    // tail, so that the list reads as exactly the shell's faces.
    int64_t length = 0;
    for (size_t f = 0; f < counts.size(); ++f)
        length += 1 + slots[static_cast<size_t>(starts[f])];
    if (length > INT32_MAX)
        return;
    auto *list = pool_array<int32_t>(count_of(length));
    int64_t at = 0;
    for (size_t f = 0; f < counts.size(); ++f) {
        const int32_t *slot = slots.data() + starts[f];
        // Copies the count together with its loop, so a face without points still takes one entry
        // and later faces keep their numbers.
        std::memcpy(list + at, slot, sizeof(int32_t) * (1 + static_cast<size_t>(slot[0])));
        at += 1 + slot[0];
    }
    // Stored only once the list is complete. The early returns above leave the shell as it was.
    shell->face_list = list;
    shell->face_list_length = static_cast<int32_t>(length);
}

// Adding 3 to each strip's n - 2 triangles gives n + 1 entries. Strips of 5 and 4 vertices make 5
// triangles, so the length is 5 + 6 = 11 and there are 5 face numbers. An empty chain gives zeros.
void tristrip_array_sizes(const tt_tristrip *chain, int32_t *strip_list_length, int32_t *face_number_count)
{
    int64_t length = 0, numbers = 0;
    for (const tt_tristrip *set = chain; set; set = set->next) {
        int64_t triangles = int64_t{set->vertex_entry_count} - 2 * int64_t{set->strip_count};
        length += triangles + 3 * int64_t{set->strip_count};
        numbers += triangles;
    }
    if (strip_list_length)
        *strip_list_length = static_cast<int32_t>(length);
    if (face_number_count)
        *face_number_count = static_cast<int32_t>(numbers);
}

// Tries a convertible item named by the key first, then lets an open list replace the item, and
// checks the result last. A key that finds nothing is therefore no failure yet, since the open
// list may still supply the shell.
tt_shell *resolve_shell_for_show(TC_Key key, tt_shell **temporary)
{
    *temporary = nullptr;
    tt_object_header *item = nullptr;
    if (key != NO_KEY)
        item = is_internal_key(key) ? find_internal_key_object(key) : find_object_by_key(nullptr, key);
    // A range test, which depends on the order of the type constants from NURBS surface to sphere.
    auto convertible = [](const tt_object_header *o) {
        return o && o->type >= TYPE_NURBS_SURFACE && o->type <= TYPE_SPHERE;
    };
    // Cylinders, polycylinders and spheres are read through a temporary
    // shell of their tessellation; NURBS surfaces are not converted.
    auto convert = [temporary](tt_object_header *o) -> tt_shell * {
        if (!live(o))
            return nullptr;
        // Starts as the source itself, so an item left unconverted fails the shell test and gives
        // null.
        tt_object_header *resolved = o;
        *temporary = geometry_to_shell(o, &resolved);
        return resolved->type == TYPE_SHELL ? reinterpret_cast<tt_shell *>(resolved) : nullptr;
    };
    if (convertible(item))
        return convert(item);
    tt_thread_context *context = current_context();
    tt_object_header *top = context ? context->open_top : nullptr;
    if (top && top->type == TYPE_OPEN_LIST) {
        tt_object_header *opened = top->opened;
        // An open geometry item of a convertible type is taken even when the key named a shell.
        if (top->open_kind == OPEN_GEOMETRY && convertible(opened))
            return convert(opened);
        if (top->open_kind == OPEN_LOD && opened) {
            int32_t level = reinterpret_cast<tt_open_list *>(top)->index;
            auto slot = [level](tt_object_header *lods) -> tt_object_header * {
                // Levels count from 1 in the open list but from 0 in the array, so level 1 reads
                // levels[0]. Callers check the range first.
                return lods ? reinterpret_cast<tt_lods *>(lods)->levels[level - 1] : nullptr;
            };
            if (opened->type == TYPE_SHELL || opened->type == TYPE_MESH) {
                // Level 0 stands for the opened shell itself. For a higher level, a shell without
                // a level table makes the item null and the query finds nothing.
                if (level == 0)
                    item = opened;
                else if (level >= 1 && level <= LOD_LEVEL_LISTS)
                    item = slot(reinterpret_cast<tt_shell *>(opened)->lods);
            } else if (opened->type == TYPE_SEGMENT && level >= 1 && level <= LOD_LEVEL_LISTS) {
                // Unlike the shell case above, a segment without a level table leaves the item
                // found by the key in place.
                if (tt_object_header *lods = reinterpret_cast<tt_segment *>(opened)->lods)
                    item = slot(lods);
            }
        }
    }
    // Meshes are refused here, as are deleted shells, including any that came from a level table.
    if (!item || item->type != TYPE_SHELL || (item->flags & OBJECT_DELETED))
        return nullptr;
    return reinterpret_cast<tt_shell *>(item);
}

namespace {

/* A converted shell a query made, released when the query leaves (before
 * the lock). */
struct tt_temporary_shell {
    tt_shell *shell = nullptr;
    tt_temporary_shell() = default;
    // Copying is ruled out because two holders would release the same converted shell.
    tt_temporary_shell(const tt_temporary_shell &) = delete;
    tt_temporary_shell &operator=(const tt_temporary_shell &) = delete;
    ~tt_temporary_shell() { release_converted_shell(shell); }
};

} // namespace

/* ---- entry points ---- */

TC_API void TC_Show_Shell(TC_Key key, int32_t *point_count, float *points, int32_t *face_list_length,
                          int32_t *face_list)
{
    enter_routine("Show_Shell");
    tt_shared_database_section lock;
    // Declared after the lock, so it is destroyed first and the converted shell is released while
    // the lock is still held.
    tt_temporary_shell temporary;
    tt_shell *shell = resolve_shell_for_show(key, &temporary.shell);
    if (!shell)
        return;
    // Entered before face_list is looked at, since another reader under the shared lock may be
    // building it.
    tt_world_section derived(&tt_world::derived_data_section);
    if (point_count)
        *point_count = shell->point_count;
    // No array size is passed in, so the caller's array must hold three floats, 12 bytes, for each
    // point.
    if (points && shell->point_count > 0)
        std::memcpy(points, shell->points, count_of(shell->point_count) * 12);
    // The list is built only for a caller that wants its contents, and then stays in the shell for
    // later queries.
    if (face_list && shell->strip_chain && !shell->face_list)
        shell_face_list_from_strips(shell);
    if (face_list && shell->face_list)
        std::memcpy(face_list, shell->face_list, count_of(shell->face_list_length) * sizeof(int32_t));
    if (face_list_length)
        *face_list_length = shell->face_list ? shell->face_list_length : 0;
}

TC_API void TC_Show_Shell_Size(TC_Key key, int32_t *point_count, int32_t *face_list_length)
{
    enter_routine("Show_Shell_Size");
    tt_shared_database_section lock;
    tt_temporary_shell temporary;
    tt_shell *shell = resolve_shell_for_show(key, &temporary.shell);
    if (!shell)
        return;
    tt_world_section derived(&tt_world::derived_data_section);
    if (point_count)
        *point_count = shell->point_count;
    if (!face_list_length)
        return;
    // Counted from the strips where the count does not need the list: a
    // large shell is not given a face list just to answer its length.
    if (shell->strip_chain && !shell->face_list) {
        // Any result from 0 up is final. Only -1, for faces of several triangles, leads to the
        // stitching below.
        int64_t const length = face_list_length_of_strips(shell);
        if (length >= 0) {
            *face_list_length = static_cast<int32_t>(length);
            return;
        }
        shell_face_list_from_strips(shell);
    }
    *face_list_length = shell->face_list ? shell->face_list_length : 0;
}

namespace {

/* The frame of both strip queries. */
void show_by_tristrips(TC_Key key, int32_t *point_count, float *points, int32_t *length, int32_t *strips,
                       int32_t *face_count, int32_t *faces)
{
    tt_shared_database_section lock;
    tt_temporary_shell temporary;
    tt_shell *shell = resolve_shell_for_show(key, &temporary.shell);
    if (!shell)
        return;
    tt_world_section derived(&tt_world::derived_data_section);
    if (point_count)
        *point_count = shell->point_count;
    if (points && shell->point_count > 0)
        std::memcpy(points, shell->points, count_of(shell->point_count) * 12);
    // A caller that wants only points leaves here, before strips are built for a shell that has
    // none.
    if (!length && !strips && !face_count && !faces)
        return;
    // A shell given by a face list gets its strips, and its normals with them, on the first such
    // query. They stay in the shell, so later calls skip this.
    if (shell->face_list && !shell->strip_chain)
        shell_prepare_for_drawing(shell, 0xFF, true);
    // Runs after the strips exist, and passes the caller's pointers straight on, since either may
    // be null.
    tristrip_array_sizes(shell->strip_chain, length, face_count);
    int32_t at = 0, written = 0, counter = 0;
    for (const tt_tristrip *set = shell->strip_chain; set; set = set->next)
        for (int32_t s = 0, base = 0; s < set->strip_count; ++s) {
            int32_t n = set->lengths[s] < 0 ? -set->lengths[s] : set->lengths[s];
            if (strips) {
                // The signed length is written as stored, so a fan stays recognisable by its
                // negative entry. A fan of 4 vertices writes -4 and then its 4 indices.
                strips[at++] = set->lengths[s];
                std::memcpy(strips + at, set->vertex_indices + base, sizeof(int32_t) * count_of(n));
                at += n;
            }
            if (faces)
                for (int32_t p = 2; p < n; ++p)
                    faces[written++] = set->face_numbers ? set->face_numbers[base + p] : counter++;
            // Moves past this strip in the vertex entries and the face numbers alike, whether or
            // not anything was copied.
            base += n;
        }
}

} // namespace

TC_API void TC_Show_Shell_By_Tristrips(TC_Key key, int32_t *point_count, float *points, int32_t *length,
                                       int32_t *strips, int32_t *face_count, int32_t *faces)
{
    enter_routine("Show_Shell_By_Tristrips");
    show_by_tristrips(key, point_count, points, length, strips, face_count, faces);
}

TC_API void TC_Show_Shell_By_Tristrips_Size(TC_Key key, int32_t *point_count, int32_t *length, int32_t *face_count)
{
    enter_routine("Show_Shell_Size");
    show_by_tristrips(key, point_count, nullptr, length, nullptr, face_count, nullptr);
}

TC_API void TC_Show_Partial_Shell(TC_Key key, int32_t point_offset, int32_t point_count, float *points,
                                  int32_t face_offset, int32_t face_count, int32_t *length, int32_t *faces)
{
    enter_routine("Show_Partial_Shell");
    if (point_offset < 0 || point_count < 0 || face_offset < 0 || face_count < 0)
        return;
    tt_shared_database_section lock;
    tt_temporary_shell temporary;
    tt_shell *shell = resolve_shell_for_show(key, &temporary.shell);
    if (!shell)
        return;
    // Summed in 64 bits, because two large 32-bit arguments could overflow and slip past the range
    // tests.
    int64_t point_end = int64_t{point_offset} + point_count, face_end = int64_t{face_offset} + face_count;
    // The whole run must fit or nothing is written. With 8 points, offset 5 and count 3 pass,
    // offset 6 and count 3 end at 9 and are refused, and offset 8 passes only with count 0.
    if ((point_count != 0 && point_offset >= shell->point_count) || point_end > shell->point_count)
        return;
    if ((face_count != 0 && face_offset >= shell->face_count) || face_end > shell->face_count)
        return;
    tt_world_section derived(&tt_world::derived_data_section);
    if (point_count > 0 && points)
        std::memcpy(points, shell->points + 3 * static_cast<size_t>(point_offset), count_of(point_count) * 12);
    // A request for points alone ends here and leaves *length untouched.
    if (face_count <= 0)
        return;
    if (shell->strip_chain && !shell->face_list)
        shell_face_list_from_strips(shell);
    const int32_t *list = shell->face_list;
    int32_t total = shell->face_list ? shell->face_list_length : 0;
    // A face is its entry and the holes after it.
    auto skip_face = [&](int32_t at) {
        // The list 4 0 1 2 3 -3 4 5 6 is one face with a hole. From 0 the step goes to 5, finds -3
        // there, and moves on by 1 + 3 to 9.
        int32_t n = list[at];
        at += 1 + (n < 0 ? -n : n);
        while (at < total && list[at] < 0)
            at += 1 - list[at];
        return at;
    };
    int32_t first = 0;
    // Faces differ in length, so the start can only be found by walking from the front, which
    // costs time in proportion to the offset.
    for (int32_t f = 0; f < face_offset && first < total; ++f)
        first = skip_face(first);
    int32_t end = first;
    // The bound on total ends the walk early if the list runs out of entries before the requested
    // faces are counted.
    for (int32_t f = 0; f < face_count && end < total; ++f)
        end = skip_face(end);
    // Without a face list both ends are 0, so the null list pointer is never read.
    if (faces && end > first)
        std::memcpy(faces, list + first, sizeof(int32_t) * count_of(end - first));
    // Counts list entries, not faces. It is set even when faces is null, so a caller can ask for
    // the size first.
    if (length)
        *length = end - first;
}
