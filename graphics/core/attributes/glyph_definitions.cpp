/*
 * glyph_definitions.cpp - glyph programs and their validation, the glyph
 * record, the definitions attribute (type 33) with its release, copy rule
 * and reader, the lookup by name, and the define, show and search entries.
 *
 * Searches are per thread and kept with the serial of the system record
 * they were made in, so that a search left open across a reset is dropped
 * without touching freed memory.
 */
#include "attributes/glyph_definitions.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "attributes/attributes.h"
#include "attributes/definition_searches.h"
#include "attributes/net_lookup.h"
#include "attributes/reconcile.h"
#include "attributes/shell_element_attributes.h"
#include "database/copy.h"
#include "database/options.h"
#include "runtime/format.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

/* ---- program validation ---- */

/* Walks a program keeping the largest squared distance from the centre. */
class tt_program_walk {
public:
    // Reads the two centre bytes without a check of its own, so the caller must already know that
    // the program has at least three bytes; validate_glyph_program refuses anything below
    // GLYPH_PROGRAM_MINIMUM before it builds a walk.
    tt_program_walk(const signed char *bytes, int32_t length) : b_(bytes), n_(length), cx_(bytes[1]), cy_(bytes[2]) {}

    bool run();
    uint32_t flags() const { return flags_; }
    int32_t largest() const { return largest_; }

private:
    /* Whether `count` points from byte `at` lie inside the program. */
    bool points_fit(int32_t at, int32_t count) const { return at + 2 * count <= n_; }
    void take_points(int32_t at, int32_t count);
    // Takes byte offsets of two x bytes, not point numbers, so neighbouring points are two apart.
    // Both arguments must have passed points_fit.
    bool same_point(int32_t a, int32_t b) const { return b_[a] == b_[b] && b_[a + 1] == b_[b + 1]; }

    // Borrowed from the caller and read as signed bytes, so that coordinates can be negative and
    // operation bytes below zero can be told from polyline counts.
    const signed char *b_;
    int32_t n_;
    int32_t cx_, cy_;
    uint32_t flags_ = 0;
    // A squared distance in grid units. It stays 0 when the program has no points, which then
    // gives a radius of 0.
    int32_t largest_ = 0;
};

// The caller must have checked the range with points_fit. With centre (0, 0) the point (3, 4)
// gives 9 + 16 = 25. Two signed bytes differ by at most 255, so the sum is at most 130050 and
// cannot overflow. The square root is left to validate_glyph_program, which needs it once only.
void tt_program_walk::take_points(int32_t at, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        const int32_t dx = b_[at + 2 * i] - cx_;
        const int32_t dy = b_[at + 2 * i + 1] - cy_;
        const int32_t d = dx * dx + dy * dy;
        if (d > largest_)
            largest_ = d;
    }
}

// Makes one pass from byte 3, behind the scale and the centre. Each branch either refuses the
// program or moves i forward, so the loop ends. The only way to succeed is to meet a 0 byte as an
// operation in the last position; flags and distance gathered before a refusal must not be used.
bool tt_program_walk::run()
{
    bool in_region = false;
    int32_t i = 3;
    while (i < n_) {
        const int32_t op = b_[i];
        // Zero bytes among a point's coordinates or behind -10 and -11 are stepped over with their
        // operation and do not reach this test. The shortest valid program has its 0 at i = 3 with
        // n_ = 4.
        if (op == 0)
            return i == n_ - 1;
        if (op > 0) {
            // The points must lie inside the program: a polyline that
            // would run past the end makes the program invalid.
            if (!points_fit(i + 1, op))
                return false;
            take_points(i + 1, op);
            // One operation byte plus two bytes for each point: a polyline of 2 at i = 3 has its
            // points in bytes 4 to 7, and the walk goes on at 8.
            i += 1 + 2 * op;
            continue;
        }
        switch (op) {
        case -1:
            // A further -1 before the closing -3 is accepted and leaves the region open as it was.
            in_region = true;
            flags_ |= GLYPH_FILLED_REGION;
            ++i;
            break;
        case -2:
            if (!in_region)
                return false;
            ++i;
            break;
        case -3:
            if (!in_region)
                return false;
            // From here -2 and -3 are refused again until another -1, and -6 and -7 are allowed
            // again.
            in_region = false;
            ++i;
            break;
        case -4:
        case -5:
        case -6:
        case -7: {
            const int32_t count = op == -5 ? 3 : 2;
            // For the bytes 1, 0, 0, -4, 0 the two corners would need bytes 4 to 7 of a 5-byte
            // program. The walk moves to byte 4 instead, reads the 0 as the end in last position
            // and accepts the program.
            if (!points_fit(i + 1, count)) {
                ++i;  // skipped as one byte: what follows is read as operations
                break;
            }
            const int32_t p = i + 1;
            // Corners that share an x or a y span a box without width or height, so there is no
            // circle to draw.
            if (op == -4 && (b_[p] == b_[p + 2] || b_[p + 1] == b_[p + 3]))
                return false;
            if (op == -5 && (same_point(p, p + 2) || same_point(p, p + 4) || same_point(p + 2, p + 4)))
                return false;
            if ((op == -6 || op == -7) && (in_region || same_point(p, p + 2)))
                return false;
            // Only the points given in the program count towards the radius, not the curve that is
            // drawn through or between them.
            take_points(p, count);
            i = p + 2 * count;
            break;
        }
        case -8:
        case -9:
            flags_ |= GLYPH_OPERATION_8_9;
            ++i;
            break;
        case -10:
            // The three bytes at i + 1 to i + 3 must exist. They are stepped over without being
            // looked at, so their values cannot make the program invalid.
            if (i + 3 >= n_)
                return false;
            flags_ |= GLYPH_SPECIAL_DRAWING;
            i += 4;
            break;
        case -11:
            if (i + 1 >= n_)
                return false;
            flags_ |= GLYPH_OPERATION_11;
            i += 2;
            break;
        case -12:
            flags_ |= GLYPH_OPERATION_12;
            ++i;
            break;
        default:
            return false;
        }
    }
    // Reached when an operation uses up the last byte, for example a polyline whose final y is the
    // program's last byte, which points_fit allows.
    return false;  // the end byte is missing
}

/* ---- the definitions attribute ---- */

void free_definitions_arrays(tt_glyph_definitions *record)
{
    // The pool is told the size on release, so count must still be the number the arrays were
    // allocated with. It is cleared last for that reason.
    if (record->count > 0) {
        pool_free(sizeof(tt_glyph *) * static_cast<size_t>(record->count), record->glyphs);
        pool_free(sizeof(int32_t) * static_cast<size_t>(record->count), record->hashes);
    }
    record->glyphs = nullptr;
    record->hashes = nullptr;
    record->count = 0;
}

void free_definitions(tt_object_header *object, tt_release_list *)
{
    // The glyphs are released before the arrays that point to them. A glyph that another record, a
    // rendition or a search still holds outlives this record.
    auto *record = reinterpret_cast<tt_glyph_definitions *>(object);
    for (int32_t i = 0; i < record->count; ++i)
        release_glyph_definition(record->glyphs[i]);
    free_definitions_arrays(record);
    pool_free(sizeof(tt_glyph_definitions), object);
}

/* Arrays of `count` entries for a record. */
void allocate_definitions(tt_glyph_definitions *record, int32_t count)
{
    // The entries start as null and 0 until the caller fills them. Both callers pass a count of at
    // least 1, which matches free_definitions_arrays, where a count of 0 means there is nothing to
    // free.
    record->count = count;
    record->glyphs = static_cast<tt_glyph **>(pool_alloc_zeroed(sizeof(tt_glyph *) * static_cast<size_t>(count)));
    record->hashes = static_cast<int32_t *>(pool_alloc_zeroed(sizeof(int32_t) * static_cast<size_t>(count)));
}

/* The copy rule: a record with its own copy of every glyph. */
tt_object_header *copy_definitions(const tt_object_header *source, tt_object_header *)
{
    const auto *from = reinterpret_cast<const tt_glyph_definitions *>(source);
    auto *record = static_cast<tt_glyph_definitions *>(pool_alloc_zeroed(sizeof(tt_glyph_definitions)));
    // A source without entries gives a record with count 0 and null arrays. Unlike
    // build_glyph_definitions, which shares glyphs by reference, this path duplicates each glyph,
    // so the two records have no glyph in common.
    if (from->count > 0 && from->glyphs && from->hashes) {
        allocate_definitions(record, from->count);
        for (int32_t i = 0; i < from->count; ++i) {
            record->glyphs[i] = copy_glyph_definition(from->glyphs[i]);
            record->hashes[i] = from->hashes[i];
        }
    }
    return &record->header;
}

/* The reconciliation's view: whether a definition needs the special
 * drawing pass. */
void read_definitions(const tt_object_header *object, tt_attribute_view *view)
{
    const auto *record = reinterpret_cast<const tt_glyph_definitions *>(object);
    // The flag is only ever raised here, never cleared, so one glyph with the flag is enough and
    // empty slots are passed over.
    for (int32_t i = 0; i < record->count; ++i)
        if (record->glyphs[i] && (record->glyphs[i]->flags & GLYPH_SPECIAL_DRAWING))
            view->glyphs.any_flag_4 = true;
}

// The cheap comparisons come first, and memcmp runs only when hash and length agree. Equal hashes
// alone prove nothing, since different names can share one. The lengths bound the comparison, so
// neither text needs an end byte.
bool same_name(const tt_glyph *glyph, int32_t hash, const char *name, int32_t length)
{
    return glyph && glyph->hash == hash && glyph->name.length == length &&
           (length == 0 || std::memcmp(glyph->name.text, name, static_cast<size_t>(length)) == 0);
}

/* ---- searches ---- */

thread_local tt_definition_searches<tt_glyph, release_glyph_definition> t_searches;

/* The local definitions of the open segment (one reference), or null. A
 * system with nothing open opens its streaming segment first. */
tt_glyph_definitions *open_segment_definitions(bool open_when_none)
{
    // Callers must release the record they get. The show entries pass true and may thereby open
    // the streaming segment; a search passes false and leaves the open stack as it is.
    tt_thread_context *context = current_context();
    if (!context)
        return nullptr;
    if (open_when_none && context->open_top->open_kind == OPEN_NOTHING)
        ensure_open_segment();
    // Checked after the possible opening above, so a system that has something other than a
    // segment on top yields null in both modes.
    if (context->open_top->open_kind != OPEN_SEGMENT)
        return nullptr;
    return reinterpret_cast<tt_glyph_definitions *>(find_local_attribute(TYPE_GLYPH_DEFINITIONS, nullptr));
}

/* The glyph of that name the open segment defines itself, with one
 * reference added, or null. */
tt_glyph *find_local_glyph(const char *name)
{
    tt_counted_text trimmed{nullptr, 0};
    trim_blanks(name ? name : "", &trimmed);
    tt_glyph *found = nullptr;
    // A name that is empty after trimming cannot have been defined, so it returns null without
    // opening a segment.
    if (trimmed.length > 0) {
        if (tt_glyph_definitions *record = open_segment_definitions(true)) {
            found = find_glyph_definition(record->glyphs, record->hashes, record->count, nullptr, &trimmed, 0);
            // The glyph's reference must be added before the record is released, because the
            // record's own reference may be the one that keeps the glyph alive.
            retain_glyph_definition(found);
            release_reference(&record->header);
        }
    }
    free_counted_text(&trimmed);
    return found;
}

struct tt_glyph_hooks_registration {
    // Runs during static initialisation, so the hook slots are filled without a call from start-up
    // code.
    tt_glyph_hooks_registration() { init_glyph_definition_hooks(); }
};
const tt_glyph_hooks_registration glyph_hooks_registration;

} // namespace

/* ---- shared routines ---- */

int32_t glyph_name_hash(const char *name, int32_t length)
{
    // The cast only serves the field type of tt_counted_text. The text is lent for the call and
    // stays with the caller.
    return local_name_hash(tt_counted_text{const_cast<char *>(name), length});
}

// The length is checked before a byte is read, and the scale before it is used as a divisor. The
// outputs are written only on success. The bytes 2, 0, 0, 1, 3, 4, 0 hold scale 2, centre (0, 0)
// and one point (3, 4), so the radius is 5 / 2 = 2.5.
bool validate_glyph_program(const char *program, int32_t length, uint32_t *flags, float *radius)
{
    if (!program || length < GLYPH_PROGRAM_MINIMUM)
        return false;
    const auto *bytes = reinterpret_cast<const signed char *>(program);
    const int32_t scale = bytes[0];
    if (scale == 0)
        return false;
    tt_program_walk walk(bytes, length);
    if (!walk.run())
        return false;
    if (flags)
        *flags = walk.flags();
    if (radius)
        *radius = static_cast<float>(std::sqrt(static_cast<double>(walk.largest())) / scale);
    return true;
}

// Validation comes before any allocation, so a refusal has only the name to free. Whatever the
// result, the caller's name is used up and must not be freed again.
tt_glyph *make_glyph_definition(tt_counted_text *name, int32_t length, const char *program)
{
    uint32_t flags = 0;
    float radius = 0.0f;
    if (!name || name->length <= 0 || !validate_glyph_program(program, length, &flags, &radius)) {
        if (name)
            free_counted_text(name);
        return nullptr;
    }
    auto *glyph = pool_new<tt_glyph>();
    glyph->reference_count.store(1, std::memory_order_relaxed);
    // The text pointer moves into the glyph, and the caller's copy is emptied so that two owners
    // never hold the same text.
    glyph->name = *name;
    *name = tt_counted_text{nullptr, 0};
    glyph->hash = glyph_name_hash(glyph->name.text, glyph->name.length);
    glyph->flags = flags;
    glyph->program = static_cast<char *>(pool_alloc(static_cast<size_t>(length)));
    std::memcpy(glyph->program, program, static_cast<size_t>(length));
    glyph->program_length = static_cast<uint32_t>(length);
    glyph->radius = radius;
    return glyph;
}

// Hash, flags and radius are copied, not worked out again, since they depend only on the name and
// program, which are duplicated byte for byte. The count starts at 1 whatever the source's count
// is.
tt_glyph *copy_glyph_definition(const tt_glyph *from)
{
    if (!from)
        return nullptr;
    auto *glyph = pool_new<tt_glyph>();
    glyph->reference_count.store(1, std::memory_order_relaxed);
    glyph->name = make_counted_text(from->name.text, from->name.length);
    glyph->hash = from->hash;
    glyph->flags = from->flags;
    glyph->program = nullptr;
    glyph->program_length = from->program_length;
    if (from->program_length > 0) {
        glyph->program = static_cast<char *>(pool_alloc(from->program_length));
        std::memcpy(glyph->program, from->program, from->program_length);
    }
    glyph->radius = from->radius;
    return glyph;
}

// Frees without looking at the count, so holders go through release_glyph_definition.
// program_length must still be the length that was allocated, because the pool needs it.
void free_glyph_definition(tt_glyph *glyph)
{
    if (!glyph)
        return;
    if (glyph->program)
        pool_free(glyph->program_length, glyph->program);
    free_counted_text(&glyph->name);
    pool_delete(glyph);
}

// Relaxed order is enough, since the caller already has the glyph kept alive by a reference of its
// own or of a record it holds.
void retain_glyph_definition(tt_glyph *glyph)
{
    if (glyph)
        glyph->reference_count.fetch_add(1, std::memory_order_relaxed);
}

// fetch_sub returns the count before the subtraction, so 1 means this was the last holder. The
// acquire and release order makes the other holders' earlier writes visible to the thread that
// frees.
void release_glyph_definition(tt_glyph *glyph)
{
    if (glyph && glyph->reference_count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        free_glyph_definition(glyph);
}

tt_glyph *find_glyph_definition(tt_glyph *const *glyphs, const int32_t *hashes, int32_t count, const char *name,
                                const tt_counted_text *counted, int32_t hash)
{
    if (!glyphs || !hashes || count <= 0)
        return nullptr;
    // Filled only when the caller gave no normalised name, and freed on the common way out, so a
    // match must not end the function early.
    tt_counted_text own{nullptr, 0};
    if (!counted) {
        trim_blanks(name ? name : "", &own);
        counted = &own;
    }
    tt_glyph *found = nullptr;
    if (counted->length > 0) {
        if (hash == 0)
            hash = glyph_name_hash(counted->text, counted->length);
        // The separate hash array lets most mismatches be skipped without touching the glyphs. The
        // first match wins, and the glyph returned is still owned by the array's holder.
        for (int32_t i = 0; i < count && !found; ++i)
            if (hashes[i] == hash && same_name(glyphs[i], hash, counted->text, counted->length))
                found = glyphs[i];
    }
    free_counted_text(&own);
    return found;
}

// Builds a new record and leaves the old one unchanged. With old names a, b a new c gives c, a, b,
// while a new b gives a, b with the second entry exchanged.
tt_object_header *build_glyph_definitions(tt_segment *, tt_object_header *old, const void *data)
{
    auto *request = static_cast<tt_glyph_request *>(const_cast<void *>(data));
    tt_glyph *glyph = request->glyph;
    const auto *previous =
        old && old->type == TYPE_GLYPH_DEFINITIONS ? reinterpret_cast<const tt_glyph_definitions *>(old) : nullptr;
    const int32_t old_count = previous ? previous->count : 0;
    int32_t replaced = -1;
    // One match is enough: a name already present is replaced below, never added a second time.
    for (int32_t i = 0; i < old_count && replaced < 0; ++i)
        if (previous->hashes[i] == glyph->hash &&
            same_name(previous->glyphs[i], glyph->hash, glyph->name.text, glyph->name.length))
            replaced = i;
    auto *record = static_cast<tt_glyph_definitions *>(pool_alloc_zeroed(sizeof(tt_glyph_definitions)));
    allocate_definitions(record, replaced >= 0 ? old_count : old_count + 1);
    // The old record keeps its own references until the store frees it
    // (a search or a rendition may still read it); the new one takes a
    // reference of every glyph it keeps.
    int32_t slot = 0;
    if (replaced < 0) {
        record->glyphs[slot] = glyph;
        record->hashes[slot++] = glyph->hash;
    }
    for (int32_t i = 0; i < old_count; ++i) {
        tt_glyph *kept = i == replaced ? glyph : previous->glyphs[i];
        // Kept glyphs now belong to two records and need another reference. The new glyph does
        // not, because the request's reference passes to this record.
        if (i != replaced)
            retain_glyph_definition(kept);
        record->glyphs[slot] = kept;
        record->hashes[slot++] = i == replaced ? glyph->hash : previous->hashes[i];
    }
    // Tells TC_Define_Glyph that its reference is gone. Without it the glyph would be released
    // while the record still points to it.
    request->taken = true;
    return &record->header;
}

void init_glyph_definition_hooks()
{
    set_release_routine(TYPE_GLYPH_DEFINITIONS, free_definitions);
    set_attribute_copier(TYPE_GLYPH_DEFINITIONS, copy_definitions);
    core_hooks.attribute_readers[TYPE_GLYPH_DEFINITIONS] = read_definitions;
    core_hooks.root_defaults.define_glyph = TC_Define_Glyph;
}

/* ---- entry points ---- */

TC_API void TC_Define_Glyph(const char *name, int32_t length, const char *program)
{
    tt_thread_context *context = enter_routine("Define_Glyph");
    if (!program)
        return;
    tt_counted_text trimmed{nullptr, 0};
    trim_blanks(name ? name : "", &trimmed);
    // The trimmed name is taken over or freed inside, so the refusal below has nothing to clean
    // up. Since this comes before the segment is opened, an invalid definition has no side effect
    // on the open stack.
    tt_glyph *glyph = make_glyph_definition(&trimmed, length, program);
    if (!glyph)
        return;
    if (context->open_top->open_kind == OPEN_NOTHING)
        ensure_open_segment();
    tt_glyph_request request{glyph, false};
    {
        tt_attribute_setter_section frame;
        set_attribute(TYPE_GLYPH_DEFINITIONS, build_glyph_definitions, &request);
    }
    // When the builder did not run, the reference is still held here and has to be given back.
    if (!request.taken)
        release_glyph_definition(glyph);
}

// The output is left untouched when the open segment does not define the name itself.
// TC_Show_Glyph_Size gives the number of bytes for the same name.
TC_API void TC_Show_Glyph(const char *name, char *program)
{
    enter_routine("Show_Glyph");
    if (tt_glyph *glyph = find_local_glyph(name)) {
        // Copied by length: the zero bytes a program holds do not cut it.
        copy_result_string(program, glyph->program, static_cast<int32_t>(glyph->program_length), -1);
        release_glyph_definition(glyph);
    }
}

TC_API void TC_Show_Glyph_Size(const char *name, int32_t *size)
{
    enter_routine("Show_Glyph_Size");
    if (tt_glyph *glyph = find_local_glyph(name)) {
        if (size)
            *size = static_cast<int32_t>(glyph->program_length);
        release_glyph_definition(glyph);
    }
}

TC_API void TC_Begin_Glyph_Search()
{
    enter_routine("Begin_Glyph_Search");
    std::vector<tt_glyph *> pending;
    // The record's reference keeps its glyphs while they are counted.
    if (tt_glyph_definitions *record = open_segment_definitions(false)) {
        pending.reserve(static_cast<size_t>(record->count));
        for (int32_t i = 0; i < record->count; ++i) {
            // Each pending glyph gets its own reference, so the search can go on after the record
            // is replaced or freed. Names defined later do not appear in it.
            retain_glyph_definition(record->glyphs[i]);
            pending.push_back(record->glyphs[i]);
        }
        release_reference(&record->header);
    }
    t_searches.begin(std::move(pending));
}

// Returns -1 while there are names and 0 at the end, when the name buffer is left as it was. The
// reference taken in TC_Begin_Glyph_Search comes back with the glyph and is dropped after its name
// has been copied.
TC_API int32_t TC_Find_Glyph(char *name)
{
    enter_routine("Find_Glyph");
    tt_glyph *glyph = t_searches.next();
    if (!glyph)
        return 0;
    copy_result_string(name, glyph->name.text, glyph->name.length, -1);
    release_glyph_definition(glyph);
    return -1;
}

TC_API void TC_End_Glyph_Search()
{
    enter_routine("End_Glyph_Search");
    t_searches.end();
}
