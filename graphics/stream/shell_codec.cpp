/*
 * shell_codec.cpp - the shared pieces of the shell connectivity codec (see
 * shell_codec_support.h): memory records, escape codes, quantisation,
 * prediction and the scheme-2 vertex walk.
 */
#include "graphics/stream/shell_codec_support.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace shell_codec {

namespace {

void *default_allocate(size_t size, void *) { return std::malloc(size); }
void default_free(void *memory, void *) { std::free(memory); }
void default_third(void *) {}

// Widths rise so that a ladder can use just a leading part of the table: RESIDUAL_LADDER takes all
// nine, POINT_RESIDUAL_LADDER stops after eight, at 31.
const int residual_widths[] = {2, 6, 10, 14, 18, 22, 26, 31, 32};
const int count_widths[] = {16, 31, 32};

} // namespace

/* ---- working memory kept between calls ----
 * Each thread that codes with the default hooks has a store of idle
 * blocks; every store is linked into one registry so that a release from
 * any thread empties them all. A store's lock is taken by its own thread
 * on every take and give (uncontended) and by a release; the registry's
 * lock by a thread's first use, its end and a release. Blocks in use by a
 * running call are not in any store and are never touched by a release. */
namespace {

struct kept_store {
    std::mutex lock;
    kept_block blocks[KEPT_BLOCKS];
    int count = 0;
    // Both links are guarded by registry_lock; blocks and count are guarded by the store's own
    // lock.
    kept_store *next = nullptr;
    kept_store *previous = nullptr;

    kept_store();
    ~kept_store();
    /* Frees every idle block; answers the bytes freed. Lock held. */
    int64_t empty();
};

std::mutex registry_lock;
kept_store *registry = nullptr;
std::atomic<int64_t> kept_bytes{0};

kept_store::kept_store()
{
    std::lock_guard<std::mutex> hold(registry_lock);
    next = registry;
    if (registry)
        registry->previous = this;
    registry = this;
}

kept_store::~kept_store()
{
    {
        // Unlinking comes first and waits for a running release, which holds registry_lock for its
        // whole pass. After this block no other thread can reach the store, so its blocks and its
        // mutex can go.
        std::lock_guard<std::mutex> hold(registry_lock);
        if (previous)
            previous->next = next;
        else
            registry = next;
        if (next)
            next->previous = previous;
    }
    std::lock_guard<std::mutex> hold(lock);
    empty();
}

int64_t kept_store::empty()
{
    int64_t freed = 0;
    for (int i = 0; i < count; ++i) {
        std::free(blocks[i].memory);
        freed += static_cast<int64_t>(blocks[i].bytes);
    }
    count = 0;
    kept_bytes.fetch_sub(freed, std::memory_order_relaxed);
    return freed;
}

kept_store &this_thread_store()
{
    // Built on the thread's first use, which takes registry_lock, so call this before locking any
    // store: the order is registry first, then store.
    thread_local kept_store store;
    return store;
}

/* Removes block i of a store (lock held), answering it. */
kept_block take_out(kept_store &store, int i)
{
    kept_block b = store.blocks[i];
    // The last block fills the gap, so block order is not kept and an index found earlier may no
    // longer name the same block.
    store.blocks[i] = store.blocks[--store.count];
    kept_bytes.fetch_sub(static_cast<int64_t>(b.bytes), std::memory_order_relaxed);
    return b;
}

} // namespace

// Answers the smallest idle block that is large enough, else fresh memory. With 100, 400 and 250
// bytes idle, a request for 200 gets the 250 block and granted says 250. Pass the granted size to
// give_kept, or the store forgets the block's real room. Contents are left over from earlier use.
void *take_kept(size_t bytes, size_t *granted)
{
    kept_store &store = this_thread_store();
    {
        std::lock_guard<std::mutex> hold(store.lock);
        int fit = -1;
        for (int i = 0; i < store.count; ++i) {
            size_t b = store.blocks[i].bytes;
            if (b >= bytes && (fit < 0 || b < store.blocks[fit].bytes))
                fit = i;
        }
        if (fit >= 0) {
            kept_block b = take_out(store, fit);
            *granted = b.bytes;
            return b.memory;
        }
    }
    // A zero request still asks for one byte, so that null means failure alone.
    void *memory = std::malloc(bytes == 0 ? 1 : bytes);
    *granted = memory ? bytes : 0;
    return memory;
}

// Takes ownership of the memory. A full store keeps the larger blocks: the newcomer replaces the
// smallest one only when it is strictly bigger, otherwise the newcomer itself is freed.
void give_kept(void *memory, size_t bytes)
{
    if (!memory)
        return;
    kept_store &store = this_thread_store();
    void *spare = nullptr;
    {
        std::lock_guard<std::mutex> hold(store.lock);
        if (store.count == KEPT_BLOCKS) {
            int smallest = 0;
            for (int i = 1; i < store.count; ++i)
                if (store.blocks[i].bytes < store.blocks[smallest].bytes)
                    smallest = i;
            if (store.blocks[smallest].bytes >= bytes) {
                spare = memory; // smaller than every kept block
                memory = nullptr;
            } else {
                spare = take_out(store, smallest).memory;
            }
        }
        if (memory) {
            store.blocks[store.count++] = {memory, bytes};
            kept_bytes.fetch_add(static_cast<int64_t>(bytes), std::memory_order_relaxed);
        }
    }
    // Freed after the lock is dropped, to keep the locked stretch short; spare is null when
    // nothing was displaced.
    std::free(spare);
}

const ladder RESIDUAL_LADDER = {residual_widths, 9};
const ladder POINT_RESIDUAL_LADDER = {residual_widths, 8};
const ladder COUNT_LADDER = {count_widths, 3};

// Each hook is defaulted on its own, so a caller may give only some of them; the user value is
// passed on unchanged.
shell_codec_hooks complete_hooks(shell_codec_hooks const *given)
{
    shell_codec_hooks hooks;
    if (given)
        hooks = *given;
    if (!hooks.allocate)
        hooks.allocate = default_allocate;
    if (!hooks.release)
        hooks.release = default_free;
    if (!hooks.third)
        hooks.third = default_third;
    return hooks;
}

// The record comes from the call's own allocate hook as raw memory. On failure the answer is null,
// which end_call accepts, and then the third hook is not called.
codec_memory *begin_call(shell_codec_hooks const &hooks, bool kept)
{
    auto *memory = static_cast<codec_memory *>(hooks.allocate(sizeof(codec_memory), hooks.user));
    if (memory) {
        memory->hooks = hooks;
        memory->kept = kept;
    }
    return memory;
}

void end_call(codec_memory *memory)
{
    if (!memory)
        return;
    // Copied out because the release hook frees the record that holds the hooks.
    shell_codec_hooks hooks = memory->hooks;
    hooks.third(hooks.user);
    hooks.release(memory, hooks.user);
}

// Parallelogram rule per component: a and b are the ends of the shared edge, c the corner across
// it. Values 10, 14 and 9 predict 15. A negative index means no such vertex: without a, b or else
// c is used alone, or 0; with a but not both others, a alone. Unsigned arithmetic wraps, so a
// prediction below zero is still well defined.
void predict_vertex(int32_t const *triple, uint32_t const *values, uint32_t *predicted)
{
    int32_t a = triple[0], b = triple[1], c = triple[2];
    for (int k = 0; k < 3; ++k) {
        uint32_t p;
        if (a < 0)
            p = b >= 0 ? values[3 * b + k] : (c >= 0 ? values[3 * c + k] : 0);
        else if (b < 0 || c < 0)
            p = values[3 * a + k];
        else
            p = values[3 * a + k] + values[3 * b + k] - values[3 * c + k];
        predicted[k] = p;
    }
}

uint32_t quantize_float(float v, float minimum, float maximum, int bits)
{
    // A flat axis has one value, code 0, and would otherwise divide by zero.
    if (maximum == minimum)
        return 0;
    float scale = static_cast<float>(static_cast<double>(field_mask(bits))) / (maximum - minimum);
    float q = (v - minimum) * scale + 0.5f;
    // Written as a negation so that NaN also ends here instead of reaching the cast.
    if (!(q > 0.0f))
        return 0;
    // Clamps before the cast, which is undefined for values that do not fit. A mask of 4294967295
    // rounds up to 4294967296 as a float, and the test still stops everything too large.
    if (q >= static_cast<float>(field_mask(bits)))
        return field_mask(bits);
    return static_cast<uint32_t>(q);
}

// Same steps as quantize_float in double precision. The two can round to different codes, so they
// are not interchangeable.
uint32_t quantize_double(float v, float minimum, float maximum, int bits)
{
    if (maximum == minimum)
        return 0;
    double scale = static_cast<double>(field_mask(bits)) / (double{maximum} - double{minimum});
    double q = (double{v} - double{minimum}) * scale + 0.5;
    if (!(q > 0.0))
        return 0;
    if (q >= static_cast<double>(field_mask(bits)))
        return field_mask(bits);
    return static_cast<uint32_t>(q);
}

float dequantize_float(uint32_t q, float minimum, float maximum, int bits)
{
    uint32_t top = field_mask(bits);
    // The top code gives the maximum exactly, free of rounding error; larger codes are clamped to
    // it, and a zero top never becomes a divisor.
    if (q >= top)
        return maximum;
    return minimum + static_cast<float>(q) * (maximum - minimum) / static_cast<float>(top);
}

float dequantize_double(uint32_t q, float minimum, float maximum, int bits)
{
    uint32_t top = field_mask(bits);
    if (q >= top)
        return maximum;
    return static_cast<float>(double{minimum} +
                              static_cast<double>(q) * (double{maximum} - double{minimum}) /
                                  static_cast<double>(top));
}

// The range is fixed at -1 to 1. With a mask of 255, 0 becomes 127.5 + 0.5 = 128, which
// dequantize_normal turns into about 0.004, so zero does not survive exactly.
uint32_t quantize_normal(float v, int bits)
{
    float top = static_cast<float>(static_cast<double>(field_mask(bits)));
    float q = (v + 1.0f) * top / 2.0f + 0.5f;
    if (!(q > 0.0f))
        return 0;
    if (q >= top)
        return field_mask(bits);
    return static_cast<uint32_t>(q);
}

float dequantize_normal(uint32_t q, int bits)
{
    uint32_t top = field_mask(bits);
    if (q >= top)
        return 1.0f;
    return static_cast<float>(q) * 2.0f / static_cast<float>(top) - 1.0f;
}

// Depth-first walk over triangles through their twins, adding one event per vertex when it is
// first reached. Corners come in threes per triangle. False means an index out of range or no
// memory, and events may then be partly filled.
bool vertex_walk(codec_memory const *memory, int32_t const *corner_vertex, int32_t const *twin,
                 int64_t corner_count, int32_t vertex_count, work_array<walk_event> &events)
{
    work_array<uint8_t> visited(memory);
    work_array<int32_t> stack(memory);
    if (!visited.resize(vertex_count, 0) || !events.reserve(vertex_count))
        return false;
    auto valid_twin = [&](int32_t c) { return c >= 0 && c < corner_count; };
    for (int64_t c = 0; c < corner_count; ++c) {
        int32_t v = corner_vertex[c];
        if (v == DUMMY)
            continue;
        if (v < 0 || v >= vertex_count)
            return false;
        if (visited[v])
            continue;
        // Starts a new component or an unreached part: the triangle is taken from corner c round,
        // so c = 4 gives corners 4, 5, 3. Its new vertices have no reference vertices.
        int32_t base = static_cast<int32_t>(c - c % 3);
        for (int k = 0; k < 3; ++k) {
            int32_t cc = base + static_cast<int32_t>((c % 3 + k) % 3);
            int32_t u = corner_vertex[cc];
            if (u < 0 || u >= vertex_count)
                return false;
            if (!visited[u]) {
                visited[u] = 1;
                if (!events.push({u, NONE, NONE, NONE}))
                    return false;
            }
        }
        for (int k = 0; k < 3; ++k) {
            int32_t cc = base + static_cast<int32_t>((c % 3 + k) % 3);
            if (valid_twin(twin[cc]) && !stack.push(cc))
                return false;
        }
        while (stack.size() > 0) {
            int32_t e = stack.pop();
            int32_t f = twin[e];
            if (!valid_twin(f))
                continue;
            int32_t third = corner_vertex[prev_corner(f)];
            if (third == DUMMY)
                continue;
            if (third < 0 || third >= vertex_count)
                return false;
            // A triangle whose far vertex is known is not crossed, which ends the walk; vertices
            // left behind it are picked up by the outer loop.
            if (visited[third])
                continue;
            int32_t u = corner_vertex[e], w = corner_vertex[next_corner(e)],
                    far = corner_vertex[prev_corner(e)];
            if (u < 0 || u >= vertex_count || w < 0 || w >= vertex_count || far < 0 ||
                far >= vertex_count)
                return false;
            visited[third] = 1;
            // Edge ends first, then the corner behind the edge: the order in which predict_vertex
            // adds two and subtracts the third.
            if (!events.push({third, u, w, far}))
                return false;
            // The stack is last in, first out, so the edge pushed second is followed first.
            // Swapping the pushes would change the vertex order.
            int32_t n1 = next_corner(f), n2 = prev_corner(f);
            if (valid_twin(twin[n1]) && !stack.push(n1))
                return false;
            if (valid_twin(twin[n2]) && !stack.push(n2))
                return false;
        }
    }
    return true;
}

} // namespace shell_codec

int64_t shell_codec_working_memory()
{
    return shell_codec::kept_bytes.load(std::memory_order_relaxed);
}

int64_t shell_codec_release_working_memory()
{
    int64_t freed = 0;
    // Held over the whole pass so that no store can be linked, unlinked or destroyed while the
    // list is followed.
    std::lock_guard<std::mutex> hold(shell_codec::registry_lock);
    for (shell_codec::kept_store *store = shell_codec::registry; store; store = store->next) {
        std::lock_guard<std::mutex> hold_store(store->lock);
        freed += store->empty();
    }
    return freed;
}
