/*
 * HUtilityShellMerge.cpp - gathering the shells of a segment (and, on
 * request, of its subsegments and the segments its includes reach) into one
 * shell, optimising it, and storing the result as one shell, as a shell
 * whose faces carry the index of the shell they came from, or as levels of
 * detail (see HUtility.h).
 *
 * Sizing and gathering walk the segments in one way (walk_children), so
 * that the buffers sized by the first walk hold what the second reads; every
 * copy is still checked against the capacities the buffers were made with.
 * All buffers are taken before the scene is touched: a merge whose memory
 * cannot be had changes nothing. Counts are summed in 64 bits; a total that
 * does not fit the core's 32-bit counts is refused like a failed allocation.
 */
#include "graphics/modelview/HUtility.h"

#include <atomic>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <vector>

#include "graphics/modelview/shell_merge_hooks.h"

namespace modelview {
namespace {
std::atomic<shell_merge_allocator> allocator_hook{nullptr};
std::atomic<shell_optimizer> optimizer_hook{nullptr};
} // namespace

void set_shell_merge_allocator(shell_merge_allocator allocator)
{
    allocator_hook.store(allocator, std::memory_order_release);
}

void set_shell_optimizer(shell_optimizer optimizer)
{
    optimizer_hook.store(optimizer, std::memory_order_release);
}

} // namespace modelview

namespace {

/* Type texts of the contents search are short words. */
constexpr int type_text_room = 256;

/* A block of `count` elements of `size` bytes (at least one element, so
 * that an empty record still owns a block); null when it cannot be had. */
void *allocate(int64_t count, size_t size)
{
    if (count < 1)
        count = 1;
    if (uint64_t(count) > SIZE_MAX / size)
        return nullptr;
    modelview::shell_merge_allocator hook = modelview::allocator_hook.load(std::memory_order_acquire);
    size_t bytes = size_t(count) * size;
    return hook ? hook(bytes) : std::malloc(bytes);
}

void optimize(int32_t point_count, const float *points, const float *normals, int32_t face_list_length,
              const int32_t *face_list, const char *options, int32_t *new_point_count, float *new_points,
              int32_t *new_face_list_length, int32_t *new_face_list, int32_t *point_mapping, int32_t *face_mapping)
{
    modelview::shell_optimizer hook = modelview::optimizer_hook.load(std::memory_order_acquire);
    (hook ? hook : TC_Compute_Optimized_Shell)(point_count, points, normals, face_list_length, face_list, options,
                                               new_point_count, new_points, new_face_list_length, new_face_list,
                                               point_mapping, face_mapping);
}

/* Largest count a record may hold: the core's counts are 32-bit, and a point
 * takes three of them in a float array. */
constexpr int64_t count_limit = INT32_MAX / 3;

int32_t saturated(int64_t value)
{
    return value > count_limit ? int32_t(count_limit) : int32_t(value);
}

struct Item {
    std::string type;
    TC_Key key;
};

/* The items of the open segment of the given kinds, read in full before
 * the caller opens anything else. */
std::vector<Item> contents_of_open_segment(const char *filter)
{
    std::vector<Item> items;
    TC_Begin_Contents_Search(".", filter);
    char type[type_text_room];
    TC_Key key = -1;
    while (TC_Find_Contents(type, &key))
        items.push_back({type, key});
    TC_End_Contents_Search();
    return items;
}

/* Calls visit with the open segment's subsegments and the segments its
 * includes reach, each open, in the order of the contents search. A segment
 * already being visited further up (an include that leads back) is passed
 * over, so that sizing and gathering both end. */
template <typename Visit>
void walk_children(std::vector<TC_Key> &path, Visit visit)
{
    for (Item const &item : contents_of_open_segment("subsegments, includes")) {
        TC_Key segment = item.key;
        if (item.type == "include")
            segment = TC_KShow_Include_Segment(item.key);
        if (segment == -1)
            continue;
        bool on_path = false;
        for (TC_Key k : path)
            on_path = on_path || k == segment;
        if (on_path)
            continue;
        path.push_back(segment);
        TC_Open_Segment_By_Key(segment);
        visit();
        TC_Close_Segment();
        path.pop_back();
    }
}

/* Shell sizes summed in 64 bits while searching. */
struct Sizes {
    int64_t points = 0, face_list = 0;
    int64_t largest_points = 0, largest_face_list = 0;
};

void search(Sizes &sizes, bool recurse, std::vector<TC_Key> &path)
{
    if (recurse)
        walk_children(path, [&] { search(sizes, true, path); });
    for (Item const &shell : contents_of_open_segment("shells")) {
        int32_t points = 0, length = 0;
        TC_Show_Shell_Size(shell.key, &points, &length);
        if (points < 0 || length < 0)
            continue;
        sizes.points += points;
        sizes.face_list += length;
        if (points > sizes.largest_points)
            sizes.largest_points = points;
        if (length > sizes.largest_face_list)
            sizes.largest_face_list = length;
    }
}

/* The open segment's own key, which starts the walk's path. */
std::vector<TC_Key> path_from_open_segment()
{
    std::vector<TC_Key> path;
    TC_Key self = -1;
    TC_Begin_Contents_Search(".", "self");
    char type[type_text_room];
    if (!TC_Find_Contents(type, &self))
        self = -1;
    TC_End_Contents_Search();
    if (self != -1)
        path.push_back(self);
    return path;
}

/* Appends a face list after `base` points: counts are copied as they are (a
 * hole keeps its negative count) and each of the |count| indices after them
 * is raised by `base`. False, with nothing counted, for a list whose last
 * count runs past its end. */
bool append_face_list(int32_t *out, const int32_t *list, int32_t length, int32_t base)
{
    for (int32_t pos = 0; pos < length;) {
        int64_t n = list[pos] < 0 ? -int64_t(list[pos]) : int64_t(list[pos]);
        if (n > int64_t(length) - pos - 1)
            return false;
        out[pos] = list[pos];
        for (int64_t j = 1; j <= n; ++j)
            out[pos + j] = list[pos + j] + base;
        pos += int32_t(n) + 1;
    }
    return true;
}

/* Reads the net normal of every point of a shell, in order. */
void read_normals(TC_Key shell, int32_t count, float *out)
{
    TC_Open_Geometry(shell);
    for (int32_t j = 0; j < count; ++j) {
        TC_Open_Vertex(j);
        TC_Show_Net_Normal(&out[3 * j], &out[3 * j + 1], &out[3 * j + 2]);
        TC_Close_Vertex();
    }
    TC_Close_Geometry();
}

/* Gives each vertex of the new shell the normal of the gathered points that
 * map to it (the last of several wins). */
void set_mapped_normals(TC_Key shell, int32_t count, const int32_t *mapping, const float *normals,
                        int32_t new_point_count)
{
    TC_Open_Geometry(shell);
    for (int32_t i = 0; i < count; ++i) {
        int32_t m = mapping[i];
        if (m < 0 || m >= new_point_count)
            continue;
        TC_Open_Vertex(m);
        TC_Set_Normal(normals[3 * i], normals[3 * i + 1], normals[3 * i + 2]);
        TC_Close_Vertex();
    }
    TC_Close_Geometry();
}

/* Blocks freed together when the routine leaves. */
class Blocks {
public:
    ~Blocks()
    {
        for (void *block : m_blocks)
            std::free(block);
    }
    template <typename T> T *take(int64_t count, bool &ok)
    {
        void *block = allocate(count, sizeof(T));
        if (!block)
            ok = false;
        else
            m_blocks.push_back(block);
        return static_cast<T *>(block);
    }

private:
    std::vector<void *> m_blocks;
};

/* The optimiser's outputs for a gathered shell of the given capacities. */
struct Optimized {
    int32_t point_count = -1;
    float *points = nullptr;
    int32_t face_list_length = -1;
    int32_t *face_list = nullptr;
    int32_t *point_mapping = nullptr;
    int32_t *face_mapping = nullptr;

    bool take(Blocks &blocks, int64_t point_capacity, int64_t face_list_capacity)
    {
        bool ok = true;
        points = blocks.take<float>(point_capacity * 3, ok);
        face_list = blocks.take<int32_t>(face_list_capacity, ok);
        point_mapping = blocks.take<int32_t>(point_capacity, ok);
        face_mapping = blocks.take<int32_t>(face_list_capacity, ok);
        return ok;
    }
    /* True when the optimiser answered sizes within the capacities. */
    bool written(int64_t point_capacity, int64_t face_list_capacity) const
    {
        return point_count >= 0 && point_count <= point_capacity && face_list_length >= 0 &&
               face_list_length <= face_list_capacity;
    }
};

/* The option text "lod = <percent>%" with the number written in the "C"
 * numeric convention whatever the thread's locale. */
std::string lod_options(float ratio)
{
    char text[128];
    locale_t c_numeric = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    locale_t previous = c_numeric ? uselocale(c_numeric) : locale_t(0);
    std::snprintf(text, sizeof text, "lod = %f%%", double(ratio) * 100.0);
    if (c_numeric) {
        uselocale(previous);
        freelocale(c_numeric);
    }
    return text;
}

} // namespace

void HUtility::Shell_Search(HShell *total, HShell *largest, bool recurse)
{
    std::vector<TC_Key> path = path_from_open_segment();
    Sizes sizes;
    search(sizes, recurse, path);
    total->point_count = saturated(total->point_count + sizes.points);
    total->face_list_length = saturated(total->face_list_length + sizes.face_list);
    if (sizes.largest_points > largest->point_count)
        largest->point_count = saturated(sizes.largest_points);
    if (sizes.largest_face_list > largest->face_list_length)
        largest->face_list_length = saturated(sizes.largest_face_list);
}

bool HUtility::Segment_Shell_Allocate(HShell *total, HShell *scratch, bool recurse)
{
    Shell_Search(total, scratch, recurse);
    bool ok = total->point_count < count_limit && total->face_list_length < count_limit;
    for (HShell *shell : {total, scratch}) {
        shell->point_capacity = shell->point_count;
        shell->face_list_capacity = shell->face_list_length;
        shell->point_count = 0;
        shell->face_list_length = 0;
        if (!ok)
            continue;
        shell->points = static_cast<float *>(allocate(int64_t(shell->point_capacity) * 3, sizeof(float)));
        shell->normals = static_cast<float *>(allocate(int64_t(shell->point_capacity) * 3, sizeof(float)));
        shell->face_list = static_cast<int32_t *>(allocate(shell->face_list_capacity, sizeof(int32_t)));
        ok = shell->points && shell->normals && shell->face_list;
    }
    if (!ok) {
        Segment_Shell_Free(total);
        Segment_Shell_Free(scratch);
    }
    return ok;
}

void HUtility::Segment_Shell_Free(HShell *shell)
{
    std::free(shell->points);
    std::free(shell->normals);
    std::free(shell->face_list);
    *shell = HShell();
}

namespace {

TC_Key merge_recursively(HShell *total, HShell *scratch, bool recurse, bool delete_sources, bool empty_first_lod,
                         std::vector<TC_Key> &path)
{
    TC_Key result = -1;
    if (recurse)
        walk_children(path, [&] {
            TC_Key below = merge_recursively(total, scratch, true, delete_sources, empty_first_lod, path);
            if (below != -1)
                result = below;
        });

    for (Item const &shell : contents_of_open_segment("shells")) {
        result = shell.key;
        int32_t points = -1, length = -1;
        TC_Show_Shell_Size(shell.key, &points, &length);
        /* Only what fits both the scratch and what is left of the total is
         * read; the sizing walk makes room for every shell, so a shell is
         * passed over only when the scene changed in between. */
        if (points < 0 || length < 0 || points > scratch->point_capacity ||
            length > scratch->face_list_capacity || points > total->point_capacity - total->point_count ||
            length > total->face_list_capacity - total->face_list_length)
            continue;
        int32_t shown_points = points, shown_length = length;
        TC_Show_Shell(shell.key, &shown_points, scratch->points, &shown_length, scratch->face_list);
        if (shown_points != points || shown_length != length)
            continue;
        int32_t const base = total->point_count;
        if (!append_face_list(total->face_list + total->face_list_length, scratch->face_list, length, base))
            continue;
        scratch->point_count = points;
        scratch->face_list_length = length;

        if (empty_first_lod) {
            TC_Open_Geometry(shell.key);
            TC_Open_LOD(1);
            TC_Insert_Shell(0, nullptr, 0, nullptr);
            TC_Close_LOD();
            TC_Close_Geometry();
        }
        std::memcpy(total->points + 3 * size_t(base), scratch->points, 3 * size_t(points) * sizeof(float));
        read_normals(shell.key, points, total->normals + 3 * size_t(base));
        total->point_count += points;
        total->face_list_length += length;
    }
    if (delete_sources)
        TC_Flush_Contents(".", "shells");
    return result;
}

} // namespace

TC_Key HUtility::Recursive_Merge_Shells(HShell *total, HShell *scratch, bool recurse, bool delete_sources,
                                        bool empty_first_lod)
{
    std::vector<TC_Key> path = path_from_open_segment();
    return merge_recursively(total, scratch, recurse, delete_sources, empty_first_lod, path);
}

TC_Key HUtility::Merge_Shells(bool recurse, bool delete_sources)
{
    HShell total, scratch;
    if (!Segment_Shell_Allocate(&total, &scratch, recurse))
        return -1;
    Blocks blocks;
    Optimized out;
    TC_Key key = -1;
    if (out.take(blocks, total.point_capacity, total.face_list_capacity)) {
        Recursive_Merge_Shells(&total, &scratch, recurse, delete_sources, false);
        if (total.point_count > 0) {
            optimize(total.point_count, total.points, total.normals, total.face_list_length, total.face_list,
                     "tolerance = 0.0oru, normal tolerance = 0degrees", &out.point_count, out.points,
                     &out.face_list_length, out.face_list, out.point_mapping, out.face_mapping);
            /* The gathered shells leave only when their replacement exists.
             * When the optimiser refuses them (points without faces) after
             * the sources are gone, they come back unoptimised as one shell. */
            if (out.written(total.point_capacity, total.face_list_capacity)) {
                TC_Flush_Contents(".", "shells");
                key = TC_KInsert_Shell(out.point_count, out.points, out.face_list_length, out.face_list);
                if (key != -1)
                    set_mapped_normals(key, total.point_count, out.point_mapping, total.normals, out.point_count);
            } else if (delete_sources) {
                TC_Flush_Contents(".", "shells");
                key = TC_KInsert_Shell(total.point_count, total.points, total.face_list_length, total.face_list);
                if (key != -1) {
                    for (int32_t i = 0; i < total.point_count; ++i)
                        out.point_mapping[i] = i;
                    set_mapped_normals(key, total.point_count, out.point_mapping, total.normals, total.point_count);
                }
            }
        }
    }
    Segment_Shell_Free(&total);
    Segment_Shell_Free(&scratch);
    return key;
}

TC_Key HUtility::Merge_Shells_Generate_Regions(int count, TC_Key *shells, bool delete_sources)
{
    if (count <= 0 || !shells)
        return -1;
    int64_t point_sum = 0, length_sum = 0, largest_points = 0, largest_length = 0;
    for (int i = 0; i < count; ++i) {
        int32_t points = 0, length = 0;
        TC_Show_Shell_Size(shells[i], &points, &length);
        if (points < 0 || length < 0)
            continue;
        point_sum += points;
        length_sum += length;
        largest_points = points > largest_points ? points : largest_points;
        largest_length = length > largest_length ? length : largest_length;
    }
    if (point_sum == 0 || length_sum == 0 || point_sum >= count_limit || length_sum >= count_limit)
        return -1;

    Blocks blocks;
    bool ok = true;
    float *points = blocks.take<float>(point_sum * 3, ok);
    float *normals = blocks.take<float>(point_sum * 3, ok);
    int32_t *face_list = blocks.take<int32_t>(length_sum, ok);
    float *scratch_points = blocks.take<float>(largest_points * 3, ok);
    int32_t *scratch_faces = blocks.take<int32_t>(largest_length, ok);
    /* Loops (faces and holes) each shell brought, and which of them are faces. */
    int64_t *loops_of_shell = blocks.take<int64_t>(count, ok);
    bool *loop_is_face = blocks.take<bool>(length_sum, ok);
    Optimized out;
    if (!ok || !out.take(blocks, point_sum, length_sum))
        return -1;

    int32_t gathered_points = 0, gathered_length = 0, loops = 0;
    std::vector<TC_Key> gathered;
    for (int i = 0; i < count; ++i) {
        loops_of_shell[i] = 0;
        int32_t n_points = -1, n_length = -1;
        TC_Show_Shell_Size(shells[i], &n_points, &n_length);
        if (n_points < 0 || n_length < 0 || n_points > largest_points || n_length > largest_length ||
            n_points > point_sum - gathered_points || n_length > length_sum - gathered_length)
            continue;
        int32_t shown_points = n_points, shown_length = n_length;
        TC_Show_Shell(shells[i], &shown_points, scratch_points, &shown_length, scratch_faces);
        if (shown_points != n_points || shown_length != n_length ||
            !append_face_list(face_list + gathered_length, scratch_faces, n_length, gathered_points))
            continue;
        std::memcpy(points + 3 * size_t(gathered_points), scratch_points, 3 * size_t(n_points) * sizeof(float));
        read_normals(shells[i], n_points, normals + 3 * size_t(gathered_points));
        for (int32_t pos = 0; pos < n_length; pos += std::abs(scratch_faces[pos]) + 1) {
            loop_is_face[loops++] = scratch_faces[pos] > 0;
            ++loops_of_shell[i];
        }
        gathered_points += n_points;
        gathered_length += n_length;
        gathered.push_back(shells[i]);
    }
    if (gathered_points == 0)
        return -1;

    optimize(gathered_points, points, normals, gathered_length, face_list,
             "tolerance = 0% fru, normal tolerance = 1degrees", &out.point_count, out.points, &out.face_list_length,
             out.face_list, out.point_mapping, out.face_mapping);
    if (!out.written(point_sum, length_sum))
        return -1;
    TC_Key key = TC_KInsert_Shell(out.point_count, out.points, out.face_list_length, out.face_list);
    if (key == -1)
        return -1;
    set_mapped_normals(key, gathered_points, out.point_mapping, normals, out.point_count);
    /* The sources go only once their merged shell exists. */
    if (delete_sources)
        for (TC_Key source : gathered)
            TC_Delete_By_Key(source);

    /* The face mapping numbers loops, holes among them; faces are opened by
     * face number, which counts only the new list's faces. */
    std::vector<int32_t> face_of_loop;
    int32_t faces = 0;
    for (int32_t pos = 0; pos < out.face_list_length; pos += std::abs(out.face_list[pos]) + 1)
        face_of_loop.push_back(out.face_list[pos] > 0 ? faces++ : -1);

    TC_Open_Geometry(key);
    int64_t loop = 0;
    for (int i = 0; i < count; ++i)
        for (int64_t l = 0; l < loops_of_shell[i]; ++l, ++loop) {
            int32_t mapped = out.face_mapping[loop];
            if (!loop_is_face[loop] || mapped < 0 || size_t(mapped) >= face_of_loop.size() ||
                face_of_loop[size_t(mapped)] < 0)
                continue;
            TC_Open_Face(face_of_loop[size_t(mapped)]);
            TC_Set_Region(i);
            TC_Close_Face();
        }
    TC_Close_Geometry();
    return key;
}

void HUtility::Generate_LODs(bool recurse, bool delete_sources, bool empty_first_lod, int levels, float ratio)
{
    HShell total, scratch;
    if (!Segment_Shell_Allocate(&total, &scratch, recurse))
        return;
    Blocks blocks;
    Optimized out;
    if (out.take(blocks, total.point_capacity, total.face_list_capacity)) {
        TC_Key shell = Recursive_Merge_Shells(&total, &scratch, recurse, delete_sources, empty_first_lod);
        std::string const options = lod_options(ratio);
        /* Each level reduces the one before it. */
        for (int level = 1; level <= levels && total.point_count > 100 && shell != -1; ++level) {
            out.point_count = out.face_list_length = -1;
            optimize(total.point_count, total.points, nullptr, total.face_list_length, total.face_list,
                     options.c_str(), &out.point_count, out.points, &out.face_list_length, out.face_list, nullptr,
                     nullptr);
            if (!out.written(total.point_capacity, total.face_list_capacity))
                break;
            std::memcpy(total.points, out.points, 3 * size_t(out.point_count) * sizeof(float));
            std::memcpy(total.face_list, out.face_list, size_t(out.face_list_length) * sizeof(int32_t));
            total.point_count = out.point_count;
            total.face_list_length = out.face_list_length;
            TC_Open_Geometry(shell);
            TC_Open_LOD(level);
            TC_Flush_Contents(".", "everything");
            TC_Insert_Shell(total.point_count, total.points, total.face_list_length, total.face_list);
            TC_Close_LOD();
            TC_Close_Geometry();
        }
    }
    Segment_Shell_Free(&total);
    Segment_Shell_Free(&scratch);
}
