/*
 * shell_decompress.cpp - the shell connectivity decompressor.
 *
 * The operations are replayed on an active boundary loop kept as a
 * circular doubly linked list of elements (each a vertex number and the
 * half-edge of the decoded triangle behind it). Each component's initial
 * loop length and the offsets of its split operations come from a pre-pass
 * over the operations. New vertices take raw numbers in the order the
 * replay meets them; the clean-up removes the dummy vertices with their
 * triangles and maps split vertices back. The vertex values are decoded
 * with the predictions the compressor used.
 *
 * Nothing in a block is trusted: the header's lengths are checked against
 * the block, every list length against the lists section, every count
 * against the operations and vertices it implies, every list entry and
 * vertex number against its range and every loop walk against the loop's
 * length, before anything is allocated or indexed.
 */
#include <cstdlib>

#include "graphics/hash_map/hash_map.h"
#include "graphics/stream/shell_codec_support.h"

using namespace shell_codec;

namespace {

void *runtime_allocate(size_t size) { return std::malloc(size); }
void runtime_free(void *memory) { std::free(memory); }

/* Reads 32-bit words of the lists section with a cursor and a limit. */
struct list_cursor {
    unsigned char const *at;
    int64_t remaining; // words
    bool ok = true;
    int32_t next()
    {
        if (remaining <= 0) {
            ok = false;
            return 0;
        }
        int32_t v = static_cast<int32_t>(get_word(at));
        at += 4;
        --remaining;
        return v;
    }
};

struct split_entry {
    int32_t element;
    int32_t far;
    int64_t length;
};

struct decoder {
    codec_memory const *memory;
    shell_block_header const &h;
    unsigned char const *ops;
    int32_t raw_limit;

    work_array<int32_t> hole_sizes, handle_positions, handle_steps;
    // Elements of the active loops, one record each (vertex, links and the
    // half-edge behind it read together), and the elements the replay has
    // consumed, taken again by the next new element: the records in use
    // number the longest loop, not the operations, and stay in cache.
    struct element {
        int32_t v, next, prev, he;
    };
    work_array<element> el;
    work_array<int32_t> spare;
    work_array<int32_t> triples; // per raw vertex
    work_array<int32_t> cv, ct;  // corner table (scheme 2)
    work_array<int32_t> offsets; // per operation: S offset
    int32_t N = 0;
    bool corner_table = false;      // scheme 2: twins per corner
    bool predictor_triples = false; // schemes 0 and 1

    decoder(codec_memory const *m, shell_block_header const &header, unsigned char const *o)
        : memory(m), h(header), ops(o), raw_limit(0), hole_sizes(m), handle_positions(m),
          handle_steps(m), el(m), spare(m), triples(m), cv(m), ct(m), offsets(m)
    {
    }

    int32_t new_element(int32_t vertex, int32_t he)
    {
        if (spare.size() > 0) {
            int32_t x = spare.pop();
            el[x] = {vertex, -1, -1, he};
            return x;
        }
        if (!el.push({vertex, -1, -1, he}))
            return -1;
        return static_cast<int32_t>(el.size() - 1);
    }
    /* An element the replay is done with. */
    bool drop(int32_t x)
    {
        return spare.push(x);
    }
    void link(int32_t a, int32_t b)
    {
        el[a].next = b;
        el[b].prev = a;
    }
    void twin(int32_t corner, int32_t he)
    {
        if (corner_table && he >= 0) {
            ct[corner] = he;
            ct[he] = corner;
        }
    }
    bool new_vertex(int32_t a, int32_t b, int32_t c)
    {
        if (N >= raw_limit)
            return false;
        int64_t at = 3 * int64_t{N++};
        if (!predictor_triples)
            return true;
        triples[at] = a;
        triples[at + 1] = b;
        triples[at + 2] = c;
        return true;
    }

    /* The pre-pass over one component from operation first: its initial
     * loop length and last operation, and the S offsets. */
    bool prepass(int64_t first, int64_t &last, int64_t &loop_length)
    {
        struct pending {
            int64_t index;
            int64_t d;
        };
        work_array<pending> stack(memory);
        int64_t d = 0, holes = 0, handles = 0;
        for (int64_t j = first; j < h.operation_count; ++j) {
            switch (ops[j]) {
            case OP_C:
                --d;
                break;
            case OP_L:
            case OP_R:
                ++d;
                break;
            case OP_S:
                --d;
                if (!stack.push({j, d}))
                    return false;
                break;
            case OP_HOLE:
                if (holes >= hole_sizes.size())
                    return false;
                d -= 1 + int64_t{hole_sizes[holes++]};
                break;
            case OP_HANDLE: {
                if (handles >= handle_positions.size() || handles >= hole_sizes.size())
                    return false;
                int64_t position = handle_positions[handles];
                if (position < 0 || position >= stack.size())
                    return false;
                int64_t at = stack.size() - 1 - position;
                offsets[stack[at].index] = hole_sizes[handles];
                for (int64_t k = at; k + 1 < stack.size(); ++k)
                    stack[k] = stack[k + 1];
                stack.pop();
                ++handles;
                --d;
                break;
            }
            case OP_E:
                d += 3;
                if (stack.size() == 0) {
                    last = j;
                    loop_length = d;
                    return d >= 1 && d <= raw_limit;
                }
                {
                    pending p = stack.pop();
                    offsets[p.index] = static_cast<int32_t>(d - p.d - 2);
                }
                break;
            default:
                return false;
            }
            if (d < -int64_t{raw_limit} || d > 3 * int64_t{h.operation_count})
                return false;
        }
        return false; // the operations end inside a component
    }

    /* Replays the operations into faces (4 entries per operation). The
     * corner table (vertices and twins per corner) is built only when
     * with_corner_table is set: scheme 2 walks it to decode vertex values
     * and rebuild strips, and a block without a points section reads
     * neither. */
    bool run(int32_t *faces, bool with_corner_table)
    {
        int64_t ops_count = h.operation_count;
        corner_table = with_corner_table;
        predictor_triples = h.scheme < 2;
        // Every array at its final size at once: a loop holds at most the
        // vertices and one element per operation. The triples (one per raw
        // vertex, and every raw vertex is met) and the offsets (set by the
        // pre-pass for every split before the replay reads them) are
        // written before they are read and need no filling; the twins of
        // corners left on a boundary stay NONE, so that table is filled
        // (NONE is a repeated byte).
        if ((predictor_triples && !triples.resize_unset(3 * int64_t{raw_limit})) ||
            !offsets.resize_unset(ops_count) ||
            (corner_table && (!cv.reserve(3 * ops_count) || !ct.resize_unset(3 * ops_count))) ||
            !el.reserve(1024) || !spare.reserve(1024))
            return false;
        if (corner_table)
            std::memset(ct.data(), static_cast<unsigned char>(NONE & 0xFF),
                        static_cast<size_t>(3 * ops_count) * sizeof(int32_t));
        static_assert(NONE == static_cast<int32_t>(0x80808080u), "NONE is a repeated byte");
        work_array<split_entry> stack(memory);
        int64_t j = 0;
        while (j < ops_count) {
            int64_t last = 0, length = 0;
            if (!prepass(j, last, length))
                return false;
            if (N + length > raw_limit)
                return false;
            el.clear();
            spare.clear();
            stack.clear();
            for (int64_t i = 0; i < length; ++i) {
                int32_t previous = i == 0 ? NONE : N - 1;
                if (new_element(N, NONE) < 0 || !new_vertex(previous, NONE, NONE))
                    return false;
            }
            for (int32_t i = 0; i < length; ++i)
                link(i, static_cast<int32_t>((i + 1) % length));
            int32_t g = 0, o = NONE;
            int64_t loop = length;
            int64_t holes = 0, handles = 0;
            for (; j <= last; ++j) {
                int32_t t = static_cast<int32_t>(j);
                int32_t a = el[g].v, nb = el[g].next, b = el[nb].v, tip;
                int32_t gate_he = el[g].he;
                switch (ops[j]) {
                case OP_C: {
                    int32_t e = new_element(a, 3 * t + 2);
                    if (e < 0)
                        return false;
                    tip = N;
                    if (!new_vertex(a, b, o))
                        return false;
                    link(el[g].prev, e);
                    link(e, g);
                    el[g].v = tip;
                    el[g].he = 3 * t + 1;
                    o = a;
                    ++loop;
                    break;
                }
                case OP_L: {
                    if (loop < 3)
                        return false;
                    int32_t p = el[g].prev;
                    tip = el[p].v;
                    twin(3 * t + 2, el[p].he);
                    link(el[p].prev, g);
                    el[g].v = tip;
                    el[g].he = 3 * t + 1;
                    o = a;
                    --loop;
                    if (!drop(p))
                        return false;
                    break;
                }
                case OP_R: {
                    if (loop < 3)
                        return false;
                    tip = el[el[nb].next].v;
                    twin(3 * t + 1, el[nb].he);
                    link(g, el[nb].next);
                    el[g].he = 3 * t + 2;
                    o = b;
                    --loop;
                    if (!drop(nb))
                        return false;
                    break;
                }
                case OP_E: {
                    if (loop != 3)
                        return false;
                    int32_t p = el[g].prev;
                    tip = el[p].v;
                    twin(3 * t + 1, el[nb].he);
                    twin(3 * t + 2, el[p].he);
                    // The loop's three elements are done with (the loop
                    // count holds its true length, so they are distinct).
                    if (g != nb && g != p && nb != p && (!drop(g) || !drop(nb) || !drop(p)))
                        return false;
                    if (stack.size() > 0) {
                        split_entry s = stack.pop();
                        g = s.element;
                        o = s.far;
                        loop = s.length;
                    } else if (j != last) {
                        return false;
                    }
                    break;
                }
                case OP_S: {
                    int64_t offset = offsets[j];
                    if (offset < 0 || offset + 2 >= loop || loop - offset - 1 < 2)
                        return false;
                    // The tip lies offset + 2 steps ahead of the gate, or
                    // loop - offset - 2 behind it: walk the shorter way.
                    int32_t tip_element = g;
                    int64_t behind = loop - offset - 2;
                    if (behind < offset + 2) {
                        for (int64_t k = 0; k < behind; ++k)
                            tip_element = el[tip_element].prev;
                    } else {
                        for (int64_t k = 0; k < offset + 2; ++k)
                            tip_element = el[tip_element].next;
                    }
                    int32_t w = el[tip_element].prev;
                    tip = el[tip_element].v;
                    int32_t e = new_element(a, 3 * t + 2);
                    if (e < 0)
                        return false;
                    link(el[g].prev, e);
                    link(e, tip_element);
                    link(w, g);
                    if (!stack.push({e, b, loop - offset - 1}))
                        return false;
                    el[g].v = tip;
                    el[g].he = 3 * t + 1;
                    o = a;
                    loop = offset + 2;
                    break;
                }
                case OP_HOLE: {
                    if (holes >= hole_sizes.size())
                        return false;
                    int32_t k = hole_sizes[holes++];
                    if (k < 1 || N + int64_t{k} > raw_limit)
                        return false;
                    tip = N;
                    int32_t e = new_element(a, 3 * t + 2);
                    if (e < 0)
                        return false;
                    link(el[g].prev, e);
                    int32_t previous = e;
                    for (int32_t i = 0; i < k; ++i) {
                        int32_t x = new_element(N, NONE);
                        if (x < 0 || !new_vertex(NONE, NONE, NONE))
                            return false;
                        link(previous, x);
                        previous = x;
                    }
                    link(previous, g);
                    el[g].v = tip;
                    el[g].he = 3 * t + 1;
                    o = a;
                    loop += k + 1;
                    break;
                }
                case OP_HANDLE: {
                    if (handles >= handle_positions.size())
                        return false;
                    int64_t position = handle_positions[handles];
                    int64_t steps = handle_steps[handles];
                    ++handles;
                    ++holes;
                    if (position < 0 || position >= stack.size())
                        return false;
                    int64_t at = stack.size() - 1 - position;
                    split_entry s = stack[at];
                    for (int64_t k = at; k + 1 < stack.size(); ++k)
                        stack[k] = stack[k + 1];
                    stack.pop();
                    if (steps < 0 || steps >= s.length)
                        return false;
                    int32_t w = s.element;
                    for (int64_t k = 0; k < steps; ++k)
                        w = el[w].next;
                    int32_t tip_element = el[w].next;
                    tip = el[tip_element].v;
                    int32_t e = new_element(a, 3 * t + 2);
                    if (e < 0)
                        return false;
                    int32_t before_tip = el[tip_element].prev;
                    link(el[g].prev, e);
                    link(e, tip_element);
                    link(before_tip, g);
                    el[g].v = tip;
                    el[g].he = 3 * t + 1;
                    o = a;
                    loop += s.length + 1;
                    break;
                }
                default:
                    return false;
                }
                faces[4 * j] = 3;
                faces[4 * j + 1] = a;
                faces[4 * j + 2] = b;
                faces[4 * j + 3] = tip;
                if (corner_table) {
                    cv.data()[3 * j] = a;
                    cv.data()[3 * j + 1] = b;
                    cv.data()[3 * j + 2] = tip;
                }
                twin(3 * t, gate_he);
            }
        }
        return N == raw_limit;
    }
};

/* The strips of a cleaned corner table, strip i from its first corner
 * positions[i] with sizes[i] vertices, written to out one after another,
 * each as its size and its vertices. A step of a strip reads the triangle
 * the step before named, which may lie anywhere in the table: the strips
 * are walked a batch at a time, one step of each in turn, with the next
 * triangle of each fetched ahead, so that the batch waits for its misses
 * together rather than one after another. False when a strip meets a dummy
 * corner or needs the twin of a corner that has none. */
bool rebuild_strips(int32_t const *cv, int32_t const *ct, int32_t const *positions, int32_t const *sizes,
                    int64_t count, int32_t *out)
{
    constexpr int kLanes = 16;
    struct lane {
        int32_t leave; // the corner whose twin the step crosses to
        int32_t take;  // the corner whose vertex the step takes
        int32_t left;  // vertices still to take
        bool first;    // the strip's first step, which also takes its first two corners
        bool back;     // after the crossing the step takes the corner before the twin
        int32_t *at;
    };
    lane lanes[kLanes];
    int64_t next_strip = 0;
    int32_t *write = out;
    auto load = [&](lane &l) {
        if (next_strip >= count)
            return false;
        int32_t const c = positions[next_strip], n = sizes[next_strip];
        ++next_strip;
        *write = n;
        l.at = write + 1;
        write += int64_t{n} + 1;
        l.leave = next_corner(c);
        l.take = c;
        l.left = n;
        l.first = true;
        __builtin_prefetch(cv + c);
        __builtin_prefetch(ct + l.leave);
        return true;
    };
    int live = 0;
    while (live < kLanes && load(lanes[live]))
        ++live;
    while (live > 0) {
        for (int i = 0; i < live;) {
            lane &l = lanes[i];
            if (l.first) {
                int32_t const a = cv[l.take], b = cv[l.leave];
                if (a < 0 || b < 0)
                    return false;
                l.at[0] = a;
                l.at[1] = b;
                l.at += 2;
                l.left -= 2;
                l.take = next_corner(l.leave);
                l.first = false;
                l.back = true;
            }
            int32_t const v = cv[l.take];
            if (v < 0)
                return false;
            *l.at++ = v;
            if (--l.left == 0) {
                if (!load(l))
                    l = lanes[--live];
                else
                    ++i;
                continue;
            }
            int32_t const twin = ct[l.leave];
            if (twin < 0)
                return false;
            if (l.back) {
                l.leave = l.take = prev_corner(twin);
            } else {
                l.leave = next_corner(twin);
                l.take = next_corner(l.leave);
            }
            l.back = !l.back;
            __builtin_prefetch(cv + l.take);
            __builtin_prefetch(ct + l.leave);
            ++i;
        }
    }
    return true;
}

int decompress_body(codec_memory const *memory, unsigned char const *block, int block_length,
                    int *point_count, float *points, float *normals, bool *strips_built,
                    int *face_list_length, int *face_list, shell_decode_options const *options)
{
    shell_block_header h;
    if (!shell_block_read_header(block, block_length, INT32_MAX / 4, &h))
        return 0;
    *strips_built = false;
    if (h.operation_count == 0) {
        *point_count = 0;
        *face_list_length = 0;
        return 1;
    }
    int64_t face_capacity = *face_list_length;
    if (face_capacity < 4 * int64_t{h.operation_count} || !face_list)
        return 0;
    unsigned char const *ops = block + h.header_length;
    for (int i = 0; i < h.operation_count; ++i)
        if (ops[i] > (h.scheme == 2 ? OP_S : OP_HANDLE))
            return 0;
    int64_t lists_at = align4(h.header_length + int64_t{h.operation_count});
    list_cursor lists{block + lists_at, h.lists_length / 4};
    int32_t presence = lists.next();
    if (!lists.ok || (presence & ~0xFF))
        return 0;
    int64_t holes = 0, handles = 0, dummies = 0, splits = 0;
    if (presence & LIST_HOLES)
        holes = lists.next();
    if (presence & LIST_HANDLES)
        handles = lists.next();
    if (presence & LIST_DUMMIES)
        dummies = lists.next();
    if (presence & LIST_SPLITS)
        splits = lists.next();
    if (!lists.ok || holes < 0 || handles < 0 || dummies < 0 || splits < 0 || (splits & 1) ||
        holes + 2 * handles + dummies + splits > lists.remaining ||
        (h.scheme == 2 && (holes > 0 || handles > 0)))
        return 0;
    decoder d(memory, h, ops);
    if (!d.hole_sizes.resize(holes, 0) || !d.handle_positions.resize(handles, 0) ||
        !d.handle_steps.resize(handles, 0))
        return 0;
    for (int64_t i = 0; i < holes; ++i)
        d.hole_sizes[i] = lists.next();
    for (int64_t i = 0; i < handles; ++i)
        d.handle_positions[i] = lists.next();
    for (int64_t i = 0; i < handles; ++i)
        d.handle_steps[i] = lists.next();
    int64_t raw_limit = int64_t{h.point_count} + dummies + splits / 2;
    if (raw_limit > 3 * int64_t{h.operation_count})
        return 0;
    d.raw_limit = static_cast<int32_t>(raw_limit);
    // Marks of raw numbers: 0 plain, 1 dummy, 2 split.
    work_array<uint8_t> mark(memory);
    work_array<int32_t> dummy_list(memory), split_list(memory);
    if (!mark.resize(raw_limit, 0) || !dummy_list.resize(dummies, 0) ||
        !split_list.resize(splits, 0))
        return 0;
    int64_t previous = 0;
    for (int64_t i = 0; i < dummies; ++i) {
        int64_t r = previous + lists.next();
        if (!lists.ok || r < 0 || r >= raw_limit || (i > 0 && r <= previous) || mark[r])
            return 0;
        mark[r] = 1;
        dummy_list[i] = static_cast<int32_t>(r);
        previous = r;
    }
    previous = 0;
    for (int64_t i = 0; i < splits; i += 2) {
        int64_t r = previous + lists.next();
        int32_t target = lists.next();
        if (!lists.ok || r < 0 || r >= raw_limit || mark[r] || target < 0 ||
            target >= h.point_count)
            return 0;
        mark[r] = 2;
        split_list[i] = static_cast<int32_t>(r);
        split_list[i + 1] = target;
        previous = r;
    }
    float box[6] = {0, 0, 0, 0, 0, 0};
    bool have_box = false;
    if (presence & LIST_BOX) {
        for (float &f : box) {
            uint32_t u = static_cast<uint32_t>(lists.next());
            std::memcpy(&f, &u, 4);
        }
        have_box = true;
    } else if (options && options->box) {
        std::memcpy(box, options->box, sizeof box);
        have_box = true;
    }
    int point_bits[3] = {11, 11, 11}, normal_bits[3] = {11, 11, 11};
    if (presence & LIST_POINT_BITS)
        for (int &b : point_bits)
            b = lists.next();
    if (presence & LIST_NORMAL_BITS)
        for (int &b : normal_bits)
            b = lists.next();
    if (!lists.ok)
        return 0;
    for (int k = 0; k < 3; ++k)
        if (point_bits[k] < 1 || point_bits[k] > 32 || normal_bits[k] < 1 || normal_bits[k] > 32)
            return 0;
    bool points_wanted = h.scheme == 2 ? h.points_mode == 3 : h.points_length > 0;
    bool normals_wanted = h.scheme == 2 ? h.normals_mode == 3 : h.normals_length > 0;
    if (points_wanted && !have_box)
        return 0;
    if ((points_wanted && h.point_count > 0 && !points) ||
        (normals_wanted && h.point_count > 0 && !normals))
        return 0;

    // Scheme 2 keeps its vertex values (and strips) in the points
    // section, decoded by a walk over the corner table: without that
    // section the table is not built.
    bool corner_table = h.scheme == 2 && h.points_length > 0;
    if (!d.run(face_list, corner_table))
        return 0;

    // Clean-up: final numbers of the raw numbers (each one set below).
    int32_t pc = h.point_count;
    work_array<int32_t> final_of(memory);
    if (!final_of.resize_unset(raw_limit))
        return 0;
    tt_hash_map *split_map = hash_map_create(runtime_allocate, static_cast<int32_t>(splits / 2 + 2),
                                             runtime_free);
    if (!split_map)
        return 0;
    for (int64_t i = 0; i < splits; i += 2)
        hash_map_insert(split_map, split_list[i], split_list[i + 1]);
    int32_t marked = 0;
    for (int64_t r = 0; r < raw_limit; ++r) {
        if (mark[r] == 1) {
            final_of[r] = DUMMY;
            ++marked;
        } else if (mark[r] == 2) {
            final_of[r] = static_cast<int32_t>(hash_map_lookup_item(split_map, static_cast<int32_t>(r)));
            ++marked;
        } else {
            final_of[r] = static_cast<int32_t>(r) - marked;
        }
    }
    hash_map_destroy(split_map);
    int64_t ops_count = h.operation_count;
    int64_t out = 0;
    for (int64_t t = 0; t < ops_count; ++t) {
        int32_t v[3];
        bool dummy = false;
        for (int k = 0; k < 3; ++k) {
            int32_t r = face_list[4 * t + 1 + k];
            if (r < 0 || r >= raw_limit)
                return 0;
            v[k] = final_of[r];
            dummy = dummy || v[k] == DUMMY;
        }
        if (dummy)
            continue;
        face_list[out] = 3;
        face_list[out + 1] = v[0];
        face_list[out + 2] = v[1];
        face_list[out + 3] = v[2];
        out += 4;
    }
    *face_list_length = static_cast<int>(out);
    *point_count = pc;

    if (h.scheme < 2) {
        // Predictor triples of the non-dummy raw vertices, final numbers.
        work_array<int32_t> list(memory);
        if (!list.reserve(3 * raw_limit))
            return 0;
        for (int64_t r = 0; r < raw_limit; ++r) {
            if (mark[r] == 1)
                continue;
            for (int k = 0; k < 3; ++k) {
                int32_t x = d.triples[3 * r + k];
                list.push(x == NONE ? NONE : (final_of[x] == DUMMY ? NONE : final_of[x]));
            }
        }
        auto decode_section = [&](int64_t at, int64_t length, bool sixteen, float *outv,
                                  bool normal_values, int const *bits) {
            // Each vertex's values are set before a later vertex reads them.
            work_array<uint32_t> q(memory);
            if (!q.resize_unset(3 * int64_t{pc}))
                return false;
            if (sixteen && length < 6 * int64_t{pc})
                return false;
            bit_reader reader;
            reader.attach(block + at, length);
            uint32_t pred[3];
            int32_t triple[3];
            for (int32_t i = 0; i < pc; ++i) {
                for (int k = 0; k < 3; ++k) {
                    int32_t v = list[3 * int64_t{i} + k];
                    triple[k] = v >= i ? NONE : v;
                }
                predict_vertex(triple, q.data(), pred);
                for (int k = 0; k < 3; ++k) {
                    int32_t residual;
                    if (sixteen) {
                        unsigned char const *p = block + at + 6 * int64_t{i} + 2 * k;
                        residual = static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
                    } else {
                        residual = static_cast<int32_t>(escape_code_get(reader, POINT_RESIDUAL_LADDER));
                    }
                    uint32_t value = pred[k] + static_cast<uint32_t>(residual);
                    q[3 * int64_t{i} + k] = value;
                    outv[3 * int64_t{i} + k] =
                        normal_values ? dequantize_normal(value & field_mask(bits[k]), bits[k])
                                      : dequantize_float(value & field_mask(bits[k]), box[k],
                                                         box[k + 3], bits[k]);
                }
                if (!reader.ok)
                    return false;
            }
            return true;
        };
        int64_t points_at = lists_at + h.lists_length;
        if (h.points_length > 0 && !decode_section(points_at, h.points_length, h.points_mode == 0,
                                                   points, false, point_bits))
            return 0;
        if (h.scheme == 1 && h.normals_length > 0 &&
            !decode_section(align4(points_at + h.points_length), h.normals_length, false, normals,
                            true, normal_bits))
            return 0;
        return 1;
    }

    if (!corner_table)
        return points_wanted || normals_wanted ? 0 : 1;
    // Scheme 2: the corner table, cleaned.
    int64_t corners = 3 * ops_count;
    if (!d.cv.set_size(corners)) // every entry was written by the replay
        return 0;
    for (int64_t t = 0; t < ops_count; ++t) {
        bool dummy = false;
        for (int k = 0; k < 3; ++k)
            dummy = dummy || final_of[d.cv[3 * t + k]] == DUMMY;
        for (int k = 0; k < 3; ++k) {
            int64_t c = 3 * t + k;
            if (dummy) {
                d.cv[c] = DUMMY;
                if (d.ct[c] >= 0)
                    d.ct[d.ct[c]] = NONE;
                d.ct[c] = NONE;
            } else {
                d.cv[c] = final_of[d.cv[c]];
            }
        }
    }
    work_array<walk_event> events(memory);
    if (!vertex_walk(memory, d.cv.data(), d.ct.data(), corners, pc, events) ||
        events.size() != pc)
        return 0;
    bit_reader reader;
    reader.attach(block + lists_at + h.lists_length, h.points_length);
    int64_t strips_flag = escape_code_get(reader, RESIDUAL_LADDER);
    int64_t seeds = escape_code_get(reader, COUNT_LADDER);
    int64_t predicted = escape_code_get(reader, COUNT_LADDER);
    if (!reader.ok || strips_flag < 0 || strips_flag > 1 || seeds < 0 || predicted < 0 ||
        seeds + predicted != pc)
        return 0;
    int64_t walk_seeds = 0;
    for (int64_t i = 0; i < events.size(); ++i)
        if (events[i].a == NONE)
            ++walk_seeds;
    if (walk_seeds != seeds)
        return 0;
    auto decode_values = [&](float *outv, bool normal_values, int const *bits) {
        // The walk meets every vertex once (checked above), a vertex's
        // predictors before it: q, like the seeds and residuals read off
        // the stream, is written before it is read.
        work_array<uint32_t> q(memory), seed_values(memory), residuals(memory);
        if (!q.resize_unset(3 * int64_t{pc}) || !seed_values.resize_unset(3 * seeds) ||
            !residuals.resize_unset(3 * predicted))
            return false;
        for (int64_t i = 0; i < 3 * seeds; ++i) {
            int64_t v = escape_code_get(reader, COUNT_LADDER);
            if (!reader.ok || v < 0)
                return false;
            seed_values[i] = static_cast<uint32_t>(v);
        }
        for (int64_t i = 0; i < 3 * predicted; ++i) {
            residuals[i] = static_cast<uint32_t>(escape_code_get(reader, RESIDUAL_LADDER));
            if (!reader.ok)
                return false;
        }
        int64_t si = 0, pi = 0;
        for (int64_t i = 0; i < events.size(); ++i) {
            walk_event const &e = events[i];
            uint32_t *value = &q[3 * int64_t{e.vertex}];
            if (e.a == NONE) {
                for (int k = 0; k < 3; ++k)
                    value[k] = seed_values[si++];
            } else {
                uint32_t pred[3];
                predict_vertex(&e.a, q.data(), pred);
                for (int k = 0; k < 3; ++k)
                    value[k] = pred[k] + residuals[pi++];
            }
        }
        float const unit[6] = {-1, -1, -1, 1, 1, 1};
        float const *b = normal_values ? unit : box;
        for (int32_t v = 0; v < pc; ++v)
            for (int k = 0; k < 3; ++k)
                outv[3 * int64_t{v} + k] = dequantize_double(q[3 * int64_t{v} + k] & field_mask(bits[k]),
                                                             b[k], b[k + 3], bits[k]);
        return true;
    };
    if (points_wanted && !decode_values(points, false, point_bits))
        return 0;
    if (normals_wanted && !decode_values(normals, true, normal_bits))
        return 0;
    if (strips_flag == 1) {
        int64_t count = escape_code_get(reader, COUNT_LADDER);
        if (!reader.ok || count < 1 || count > ops_count)
            return 0;
        work_array<int32_t> positions(memory), sizes(memory);
        if (!positions.resize(count, 0) || !sizes.resize(count, 0))
            return 0;
        int64_t position = 0;
        for (int64_t i = 0; i < count; ++i) {
            position += escape_code_get(reader, COUNT_LADDER);
            if (!reader.ok || position < 0 || position >= corners)
                return 0;
            positions[i] = static_cast<int32_t>(position);
        }
        int64_t total = 0;
        for (int64_t i = 0; i < count; ++i) {
            int64_t n = escape_code_get(reader, RESIDUAL_LADDER) + 3;
            if (!reader.ok || n < 3 || n > corners + 2)
                return 0;
            sizes[i] = static_cast<int32_t>(n);
            total += n + 1;
        }
        // Rebuild the strips; any gap keeps the triangles.
        work_array<int32_t> rebuilt(memory);
        bool good = total <= face_capacity && rebuilt.resize_unset(total) &&
                    rebuild_strips(d.cv.data(), d.ct.data(), positions.data(), sizes.data(), count,
                                   rebuilt.data());
        if (good) {
            std::memcpy(face_list, rebuilt.data(), static_cast<size_t>(rebuilt.size()) * sizeof(int32_t));
            *face_list_length = static_cast<int>(rebuilt.size());
            *strips_built = true;
        }
    }
    return 1;
}

} // namespace

int shell_block_read_header(unsigned char const *block, int block_length, int max_points,
                            shell_block_header *header)
{
    if (!block || !header || block_length < SHELL_HEADER_SHORT)
        return 0;
    shell_block_header h;
    h.scheme = block[0];
    if (h.scheme > 2)
        return 0;
    h.header_length = h.scheme == 0 ? SHELL_HEADER_SHORT : SHELL_HEADER_LONG;
    if (block_length < h.header_length)
        return 0;
    h.points_mode = block[2];
    h.normals_mode = block[3];
    h.operation_count = static_cast<int32_t>(get_word(block + 4));
    h.lists_length = static_cast<int32_t>(get_word(block + 8));
    h.points_length = static_cast<int32_t>(get_word(block + 12));
    h.point_count = static_cast<int32_t>(get_word(block + 16));
    h.normals_length = h.scheme >= 1 ? static_cast<int32_t>(get_word(block + 20)) : 0;
    if (h.operation_count < 0 || h.lists_length < 0 || h.points_length < 0 || h.point_count < 0 ||
        h.normals_length < 0 || h.point_count > max_points)
        return 0;
    if (h.scheme < 2 && h.points_mode > 1)
        return 0;
    if (h.scheme == 2 && ((h.points_mode != 0 && h.points_mode != 3) ||
                          (h.normals_mode != 0 && h.normals_mode != 3)))
        return 0;
    // Every vertex lies on a triangle: at most three per operation. This
    // holds for a block of no operations too (it has no points), so that
    // a reader never sizes its point arrays from a count the block cannot
    // carry.
    if (h.point_count > 3 * int64_t{h.operation_count})
        return 0;
    if (h.operation_count > 0) {
        if (h.lists_length < 4 || h.lists_length % 4 != 0)
            return 0;
        int64_t end = align4(h.header_length + int64_t{h.operation_count}) + h.lists_length +
                      h.points_length;
        if (h.scheme == 1 && h.normals_length > 0)
            end = align4(end) + h.normals_length;
        if (end > block_length)
            return 0;
    }
    *header = h;
    return 1;
}

int decompress_shell_connectivity(unsigned char const *block, int block_length, int *point_count,
                                  float *points, float *normals, bool *strips_built,
                                  int *face_list_length, int *face_list,
                                  shell_decode_options const *options)
{
    if (!point_count || !strips_built || !face_list_length)
        return 0;
    shell_codec_hooks hooks = complete_hooks(options ? &options->hooks : nullptr);
    codec_memory *memory = begin_call(hooks, default_allocation(options ? &options->hooks : nullptr));
    if (!memory)
        return 0;
    int result = decompress_body(memory, block, block_length, point_count, points, normals,
                                 strips_built, face_list_length, face_list, options);
    end_call(memory);
    return result;
}
