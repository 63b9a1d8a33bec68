/*
 * shell_optimize.cpp - TC_Compute_Optimized_Shell: the option grammar, the
 * point merge with its sort, the skin pass and the handedness pass.
 *
 * Relies on the option parser (database/options.h), the callback names
 * (database/definitions.h), the face-list check of the shell code
 * (geometry/shell.h), the world's random seed (math/world_random.h) and the
 * sort's depth-limit warning (runtime/errors.h). Temporary arrays live for
 * one call; a failed allocation ends the call like a refused argument.
 */
#include "geometry/shell_optimize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "database/definitions.h"
#include "database/options.h"
#include "geometry/shell.h"
#include "math/world_random.h"
#include "runtime/errors.h"
#include "runtime/world.h"

namespace {

constexpr tt_option_keyword DISTANCE_UNIT_ROWS[] = {
    option_row(OPTIMIZE_UNIT_OBJECT_RELATIVE, "", OPTION_NONE, 0, 0),
    option_row(OPTIMIZE_UNIT_OBJECT_RELATIVE, "oru", OPTION_NONE, 0, 0),
    option_row(OPTIMIZE_UNIT_FEATURE_PERCENT, "%", OPTION_NONE, 0, 0),
    option_row(OPTIMIZE_UNIT_FEATURE_PERCENT, "% fru", OPTION_NONE, 0, 0),
    option_row(OPTIMIZE_UNIT_FEATURE_PERCENT, "% feature relative units", OPTION_NONE, 0, 0),
};
constexpr tt_option_keyword_table DISTANCE_UNITS = {sizeof DISTANCE_UNIT_ROWS / sizeof DISTANCE_UNIT_ROWS[0],
                                                    DISTANCE_UNIT_ROWS};

constexpr tt_option_keyword ANGLE_UNIT_ROWS[] = {
    option_row(OPTIMIZE_UNIT_DEGREES, "", OPTION_NONE, 0, 0),
    option_row(OPTIMIZE_UNIT_DEGREES, "deg", OPTION_NONE, 0, 0),
    option_row(OPTIMIZE_UNIT_DEGREES, "degrees", OPTION_NONE, 0, 0),
    option_row(OPTIMIZE_UNIT_RADIANS, "rad", OPTION_NONE, 0, 0),
    option_row(OPTIMIZE_UNIT_RADIANS, "radians", OPTION_NONE, 0, 0),
};
constexpr tt_option_keyword_table ANGLE_UNITS = {sizeof ANGLE_UNIT_ROWS / sizeof ANGLE_UNIT_ROWS[0],
                                                 ANGLE_UNIT_ROWS};

// There is a single unit here, so apply_optimize_item reads just the value for this option and
// never its unit code.
constexpr tt_option_keyword PERCENT_UNIT_ROWS[] = {
    option_row(1, "", OPTION_NONE, 0, 0),
    option_row(1, "%", OPTION_NONE, 0, 0),
};
constexpr tt_option_keyword_table PERCENT_UNITS = {sizeof PERCENT_UNIT_ROWS / sizeof PERCENT_UNIT_ROWS[0],
                                                   PERCENT_UNIT_ROWS};

// Different spellings share one code, so apply_optimize_item needs one case per setting and not
// one per keyword. A new row also has to be counted in the assertion below.
constexpr tt_option_keyword OPTIMIZE_ROWS[] = {
    option_row(OPTIMIZE_NORMAL_TOLERANCE, "normal tolerance", OPTION_UNITS, 1, 1, &ANGLE_UNITS),
    option_row(OPTIMIZE_TOLERANCE, "tolerance", OPTION_UNITS, 1, 1, &DISTANCE_UNITS),
    option_row(OPTIMIZE_COLLAPSIBLE, "collapsible", OPTION_NAME, 1, 1),
    option_row(OPTIMIZE_COLLAPSIBLE_INFO, "collapsible info", OPTION_INTEGER, 1, 1),
    option_row(OPTIMIZE_ORPHAN_ELIMINATION, "orphan elimination", OPTION_NONE, 0, 1),
    option_row(OPTIMIZE_LEVEL_OF_DETAIL, "lod", OPTION_UNITS, -1, 1, &PERCENT_UNITS),
    option_row(OPTIMIZE_LEVEL_OF_DETAIL, "level of detail", OPTION_UNITS, -1, 1, &PERCENT_UNITS),
    option_row(OPTIMIZE_LEVEL_OF_DETAIL_ALGORITHM, "lod algorithm", OPTION_NAME, 1, 1),
    option_row(OPTIMIZE_LEVEL_OF_DETAIL_ALGORITHM, "level of detail algorithm", OPTION_NAME, 1, 1),
    option_row(OPTIMIZE_SKIN, "skin", OPTION_NONE, 0, 1),
    option_row(OPTIMIZE_FIX_HANDEDNESS, "faces fix", OPTION_NONE, 0, 1),
    option_row(OPTIMIZE_FIX_HANDEDNESS, "face fix", OPTION_NONE, 0, 1),
    option_row(OPTIMIZE_FIX_HANDEDNESS, "fix faces", OPTION_NONE, 0, 1),
    option_row(OPTIMIZE_FIX_HANDEDNESS, "fix handedness", OPTION_NONE, 0, 1),
};
constexpr int32_t OPTIMIZE_ROW_COUNT = sizeof OPTIMIZE_ROWS / sizeof OPTIMIZE_ROWS[0];
static_assert(OPTIMIZE_ROW_COUNT == 14, "the optimizer's keyword table has 14 rows");

constexpr int32_t OPTIMIZE_SORT_DEPTH = 1024;
/* Candidates of one edge beyond which the handedness walk of a region
 * stops: such an edge is a fan of coincident faces, not a surface. */
constexpr size_t HANDEDNESS_EDGE_CANDIDATES = 256;

struct tt_lod_algorithm_name {
    const char *name;
    int32_t algorithm;
};
constexpr tt_lod_algorithm_name lod_algorithm_names[] = {
    {"nicest", OPTIMIZE_LOD_NICEST},
    {"nice", OPTIMIZE_LOD_NICEST},
    {"fastest", OPTIMIZE_LOD_FASTEST},
    {"fast", OPTIMIZE_LOD_FASTEST},
};

// Starts from a zeroed record and then sets the fields whose default isn't zero. On is stored as
// -1 and off as 0, so orphan elimination is on unless the string turns it off. A level-of-detail
// value of -1 stands for none given.
void set_default_options(tt_optimize_options *o)
{
    *o = tt_optimize_options{};
    o->tolerance_units = OPTIMIZE_UNIT_OBJECT_RELATIVE;
    o->normal_tolerance_units = OPTIMIZE_UNIT_DEGREES;
    o->orphan_elimination = -1;
    o->level_of_detail_algorithm = OPTIMIZE_LOD_FASTEST;
    o->level_of_detail_value = -1.0f;
}

/* The system's callback name of the routine that does nothing: named as
 * the collapse test, it stands for the built-in test (its routine takes
 * no arguments and answers nothing, so it is never called as one). */
constexpr char NULL_CALLBACK_NAME[] = "null";

/* The routine of a defined callback name (null, with *builtin set, for
 * the name of the null callback); null when no callback has the name. */
TC_Callback_Routine defined_callback(const tt_counted_text &name, bool *builtin)
{
    *builtin = false;
    if (!name.text || name.length <= 0)
        return nullptr;
    tt_counted_text canonical{};
    // Works on a trimmed copy of the name, which is released below, after both the lookup and the
    // comparison have used it.
    trim_blanks(name.text, &canonical);
    tt_object_header *found = canonical.length > 0 ? *find_callback_name(canonical.text, canonical.length) : nullptr;
    *builtin = found && canonical.length == static_cast<int32_t>(sizeof NULL_CALLBACK_NAME - 1) &&
               std::memcmp(canonical.text, NULL_CALLBACK_NAME, sizeof NULL_CALLBACK_NAME - 1) == 0;
    free_counted_text(&canonical);
    // Null comes back both for an unknown name and for the null callback. The caller must look at
    // *builtin first to tell a refusal from a request for the built-in test.
    return found && !*builtin ? reinterpret_cast<tt_callback_name *>(found)->routine : nullptr;
}

/* Applies one parsed item; false refuses the whole string. */
bool apply_optimize_item(tt_optimize_options *o, const tt_option_list *item)
{
    // A negated item resets its setting and ignores any value that came with it.
    const bool on = !item->negated;
    switch (item->row->code) {
    case OPTIMIZE_NORMAL_TOLERANCE:
    case OPTIMIZE_TOLERANCE: {
        float value = 0.0f;
        int32_t units = 1;
        if (on && item->value_count > 0) {
            const tt_option_units &u = *static_cast<const tt_option_units *>(item->values);
            // Written as a negated comparison so that NaN is refused along with negative numbers.
            if (!(u.value >= 0.0f))
                return false;
            value = u.value;
            units = u.units;
        }
        if (item->row->code == OPTIMIZE_TOLERANCE) {
            o->tolerance = value;
            o->tolerance_units = units;
        } else {
            o->normal_tolerance = value;
            o->normal_tolerance_units = units;
        }
        return true;
    }
    case OPTIMIZE_COLLAPSIBLE:
        // Cleared first, so a negated item and the null callback both end with the built-in test
        // in force.
        o->collapsible = nullptr;
        if (on && item->value_count > 0) {
            bool builtin = false;
            TC_Callback_Routine routine =
                defined_callback(*static_cast<const tt_counted_text *>(item->values), &builtin);
            if (builtin)
                return true;
            if (!routine)
                return false;
            // A collapse callback is defined with its routine cast to the
            // common callback type; it is called back through its own type.
            o->collapsible = reinterpret_cast<TC_Collapsible_Routine>(routine);
        }
        return true;
    case OPTIMIZE_COLLAPSIBLE_INFO:
        o->collapsible_info = on && item->value_count > 0 ? *static_cast<const int32_t *>(item->values) : 0;
        return true;
    case OPTIMIZE_ORPHAN_ELIMINATION:
        o->orphan_elimination = on ? -1 : 0;
        return true;
    case OPTIMIZE_LEVEL_OF_DETAIL:
        o->level_of_detail = on ? -1 : 0;
        o->level_of_detail_value = -1.0f;
        if (on && item->value_count > 0) {
            const tt_option_units &u = *static_cast<const tt_option_units *>(item->values);
            if (!(u.value >= 0.0f))
                return false;
            // The value is a percentage and is kept as a fraction: 25 becomes 0.25.
            o->level_of_detail_value = u.value * 0.01f;
        }
        return true;
    case OPTIMIZE_LEVEL_OF_DETAIL_ALGORITHM:
        o->level_of_detail_algorithm = OPTIMIZE_LOD_FASTEST;
        if (on && item->value_count > 0) {
            const tt_counted_text &name = *static_cast<const tt_counted_text *>(item->values);
            // Lengths are compared before bytes, so a name must match in full, and the match is
            // case-sensitive. An unknown name refuses the whole option string.
            for (const tt_lod_algorithm_name &n : lod_algorithm_names)
                if (name.text && name.length == static_cast<int32_t>(std::strlen(n.name)) &&
                    std::memcmp(name.text, n.name, static_cast<size_t>(name.length)) == 0) {
                    o->level_of_detail_algorithm = n.algorithm;
                    return true;
                }
            return false;
        }
        return true;
    case OPTIMIZE_SKIN:
        o->skin = on ? -1 : 0;
        return true;
    case OPTIMIZE_FIX_HANDEDNESS:
        o->fix_handedness = on ? -1 : 0;
        return true;
    default:
        return false;
    }
}

/* ---- loops of a face list ---- */

/* Start positions (of the count entry) of every loop of a checked list. */
std::vector<int32_t> loop_starts(int32_t length, const int32_t *list)
{
    std::vector<int32_t> starts;
    for (int32_t at = 0; at < length;) {
        starts.push_back(at);
        // The sign of a count marks a hole and is no part of the length. For 3 0 1 2 -3 3 4 5 the
        // starts are 0 and 4.
        at += 1 + std::abs(list[at]);
    }
    return starts;
}

inline int32_t loop_size(const int32_t *loop) { return std::abs(loop[0]); }

/* Position (0 .. size-1) of the first occurrence of the loop's lowest
 * point; 0 for an empty loop. */
int32_t lowest_position(const int32_t *loop)
{
    // The strict comparison keeps the first position on a tie. face_loops_match uses this position
    // to line up two loops that list the same points from different starting places.
    const int32_t n = loop_size(loop);
    int32_t best = 0;
    for (int32_t i = 1; i < n; ++i)
        if (loop[1 + i] < loop[1 + best])
            best = i;
    return best;
}

/* Extends a per-loop "removed" flag to the holes of removed faces, so
 * that no hole is left behind its face's place (or first in the list). */
template <typename Removed>
void drop_orphaned_holes(const int32_t *list, const std::vector<int32_t> &starts, Removed removed)
{
    // The callback has two roles: with false it reports whether loop l is removed, with true it
    // removes it. Holes take over the fate of the last face seen, and a count of zero is treated
    // as a face.
    bool face_removed = false;
    for (size_t l = 0; l < starts.size(); ++l) {
        if (list[starts[l]] >= 0)
            face_removed = removed(l, false);
        else if (face_removed)
            removed(l, true);
    }
}

/* ---- the merge pass ---- */

void optimize_swap_records(tt_optimize_point *records, int32_t a, int32_t b) { std::swap(records[a], records[b]); }

/* The collapse test of the options: the defined callback with the info
 * value, else the built-in test. */
bool may_collapse(const tt_optimize_options *o, int32_t i, int32_t j, double d, double n)
{
    // i and j are positions in the original point array. d and n are limits on squared distances,
    // and a user's routine receives them in that form too.
    if (o->collapsible)
        return o->collapsible(o->collapse_points, o->collapse_normals, i, j, d, n, o->collapsible_info) != 0;
    return default_collapsible(o->collapse_points, o->collapse_normals, i, j, d, n) != 0;
}

/* The smallest non-zero squared edge length of all loops (1e30 when none). */
double shortest_squared_edge(const tt_optimize_call *c)
{
    double m = 1e30;
    for (int32_t at = 0; at < c->face_list_length;) {
        const int32_t *loop = c->face_list + at;
        const int32_t n = loop_size(loop);
        for (int32_t i = 0; i < n; ++i) {
            const float *p = c->points + 3 * static_cast<size_t>(loop[1 + i]);
            // Each point is paired with its predecessor, and the modulo pairs the first with the
            // last, so the closing edge is measured as well.
            const float *q = c->points + 3 * static_cast<size_t>(loop[1 + (i + n - 1) % n]);
            const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
            const double s = dx * dx + dy * dy + dz * dz;
            // Edges of length zero are left out. A single doubled point would otherwise bring a
            // percentage tolerance down to nothing.
            if (s > 0.0 && s < m)
                m = s;
        }
        at += 1 + n;
    }
    return m;
}

/* Writes the loops of the face list through `mapping`, dropping a point
 * equal to its predecessor (cyclically) and loops left with fewer than
 * three points; a hole whose face was dropped goes with it. Answers the
 * entries written. */
int32_t rewrite_face_list(const tt_optimize_call *c, const int32_t *mapping, int32_t *out, int32_t *face_mapping)
{
    // Loops never grow here and each is copied to `mapped` before anything is written, so the
    // write position can't pass the read position and the output may be the input list.
    int32_t written = 0, loop_number = 0, loop_index = 0;
    bool face_kept = false;
    std::vector<int32_t> mapped;
    for (int32_t at = 0; at < c->face_list_length; ++loop_index) {
        const int32_t *loop = c->face_list + at;
        const int32_t n = loop_size(loop);
        at += 1 + n;
        const bool hole = loop[0] < 0;
        mapped.clear();
        for (int32_t i = 0; i < n; ++i) {
            // Points merged into one number collapse to a single entry. If loop 5 6 7 8 maps to 2
            // 2 3 4, the second 2 equals its predecessor and is dropped, which leaves 2 3 4; the
            // first stays because its cyclic predecessor is 4.
            const int32_t here = mapping[loop[1 + i]];
            const int32_t before = mapping[loop[1 + (i + n - 1) % n]];
            if (here != before)
                mapped.push_back(here);
        }
        const bool kept = mapped.size() >= 3 && (!hole || face_kept);
        // Only faces update this, so several holes in a row are judged by the same face.
        if (!hole)
            face_kept = kept;
        // The mapping has one entry per input loop, holes included, and kept loops are numbered
        // without gaps.
        if (face_mapping)
            face_mapping[loop_index] = kept ? loop_number : -1;
        if (!kept)
            continue;
        ++loop_number;
        // Without an output array the length is still counted, so a caller can ask for the size
        // alone.
        if (out) {
            const int32_t m = static_cast<int32_t>(mapped.size());
            out[written] = hole ? -m : m;
            std::memcpy(out + written + 1, mapped.data(), mapped.size() * sizeof(int32_t));
        }
        written += 1 + static_cast<int32_t>(mapped.size());
    }
    return written;
}

/* ---- the handedness pass ---- */

inline uint32_t edge_key(int32_t from, int32_t to)
{
    // Swapping the halves of `to` makes the key depend on direction: 1 to 2 gives 0x00020001, 2 to
    // 1 gives 0x00010002. Keys aren't unique, as 0 to 65536 and 1 to 0 both give 1, so a hit must
    // be confirmed with loop_has_edge.
    const uint32_t b = static_cast<uint32_t>(to);
    return ((b << 16) | (b >> 16)) ^ static_cast<uint32_t>(from);
}

using tt_edge_table = std::unordered_multimap<uint32_t, int32_t>;

/* Takes out of the table every loop under `key` other than `self`. */
void take_edge_loops(tt_edge_table &table, uint32_t key, int32_t self, std::vector<int32_t> &taken)
{
    // The caller owns the entries taken out and has to put back those it doesn't use. The loop's
    // own entry is left in the table.
    auto range = table.equal_range(key);
    for (auto it = range.first; it != range.second;) {
        if (it->second != self) {
            taken.push_back(it->second);
            it = table.erase(it);
        } else {
            ++it;
        }
    }
}

// States 0 and 1 are the two orientations relative to the loop a region started from. The markers
// lie outside that pair, so exclusive-or with 1 can switch between the orientations.
constexpr int32_t LOOP_UNVISITED = 2;
constexpr int32_t LOOP_REMOVED = 3;

// Holds references to the caller's arrays, so it must not outlive them. The state and the table
// carry over from one region to the next.
struct tt_handedness_walk {
    const int32_t *list;
    const std::vector<int32_t> &starts;
    std::vector<int32_t> &state;
    tt_edge_table &table;
};

const int32_t *loop_at(const tt_handedness_walk &w, int32_t loop) { return w.list + w.starts[loop]; }

/* One candidate neighbour of an edge and whether it holds the edge in the
 * direction of the current loop. */
struct tt_edge_candidate {
    int32_t loop;
    bool same_direction;
};

/* Gives the loops connected to `first` through shared edges consistent
 * orientation states relative to it; duplicates met on the way are marked
 * removed. */
void orient_connected_faces(tt_handedness_walk &w, int32_t first)
{
    // Breadth-first walk. The queue is indexed, not iterated, because push_back may move its
    // storage while the walk runs.
    std::vector<int32_t> queue{first};
    w.state[first] = 0;
    std::vector<int32_t> consistent, opposite;
    std::vector<tt_edge_candidate> candidates;
    for (size_t head = 0; head < queue.size(); ++head) {
        const int32_t current = queue[head];
        const int32_t *loop = loop_at(w, current);
        const int32_t n = loop_size(loop);
        for (int32_t i = 0; i < n; ++i) {
            // Two faces with matching orientation run their common edge in opposite directions: in
            // 0 1 2 and 2 1 3, the edge 1 to 2 of the first is 2 to 1 in the second. Loops holding
            // b to a are therefore consistent with this one, and loops holding a to b are
            // opposite.
            const int32_t a = loop[1 + i];
            const int32_t b = loop[1 + (i + 1) % n];
            consistent.clear();
            opposite.clear();
            take_edge_loops(w.table, edge_key(b, a), current, consistent);
            take_edge_loops(w.table, edge_key(a, b), current, opposite);
            // Puts back everything taken for this edge before giving up, so that later regions
            // still find those loops. Neighbours not yet visited stay unvisited and start regions
            // of their own in the caller.
            if (consistent.size() + opposite.size() > HANDEDNESS_EDGE_CANDIDATES) {
                for (int32_t l : consistent)
                    w.table.emplace(edge_key(b, a), l);
                for (int32_t l : opposite)
                    w.table.emplace(edge_key(a, b), l);
                return;
            }
            // Loops that merely share the key go back into the table. Those that really hold the
            // edge stay out, so this edge direction isn't offered again.
            candidates.clear();
            for (int32_t l : consistent) {
                if (loop_has_edge(loop_at(w, l), b, a))
                    candidates.push_back({l, false});
                else
                    w.table.emplace(edge_key(b, a), l);
            }
            for (int32_t l : opposite) {
                if (loop_has_edge(loop_at(w, l), a, b))
                    candidates.push_back({l, true});
                else
                    w.table.emplace(edge_key(a, b), l);
            }
            for (size_t x = 0; x < candidates.size(); ++x) {
                tt_edge_candidate &cx = candidates[x];
                if (w.state[cx.loop] == LOOP_REMOVED)
                    continue;
                // The current loop holds a -> b: a candidate holding it the
                // same way is read forward against it, the other backward.
                if (cx.loop > current && face_loops_match(loop, loop_at(w, cx.loop), -1, !cx.same_direction)) {
                    w.state[cx.loop] = LOOP_REMOVED;
                    continue;
                }
                // Candidates are also compared with one another, and the higher-numbered loop of
                // an equal pair goes. Two that hold the edge in opposite directions are the same
                // face only if one of them is read backward.
                for (size_t y = x + 1; y < candidates.size(); ++y) {
                    tt_edge_candidate &cy = candidates[y];
                    if (w.state[cy.loop] == LOOP_REMOVED)
                        continue;
                    const bool reverse = cx.same_direction != cy.same_direction;
                    if (face_loops_match(loop_at(w, cx.loop), loop_at(w, cy.loop), -1, reverse)) {
                        w.state[std::max(cx.loop, cy.loop)] = LOOP_REMOVED;
                        if (w.state[cx.loop] == LOOP_REMOVED)
                            break;
                    }
                }
            }
            // Duplicates are taken out before counting, since a doubled neighbour would otherwise
            // make an ordinary edge look shared by three faces.
            const tt_edge_candidate *only = nullptr;
            int32_t remaining = 0;
            for (const tt_edge_candidate &cx : candidates)
                if (w.state[cx.loop] != LOOP_REMOVED) {
                    only = &cx;
                    ++remaining;
                }
            // With two or more neighbours left the edge doesn't say which one continues the
            // surface, so no orientation passes across it.
            if (remaining == 1 && w.state[only->loop] == LOOP_UNVISITED) {
                // A neighbour that runs the edge the same way gets the other state: beside a loop
                // in state 1 it gets 0. One that runs it the opposite way takes the current state
                // over.
                w.state[only->loop] = w.state[current] ^ (only->same_direction ? 1 : 0);
                queue.push_back(only->loop);
            }
        }
    }
}

/* Copies `n` points unless source and destination are the same array. */
void copy_points(float *to, const float *from, int32_t n)
{
    // A plain return when nothing has to move; memmove tolerates partly overlapping arrays.
    if (to != from && n > 0)
        std::memmove(to, from, 3 * static_cast<size_t>(n) * sizeof(float));
}

} // namespace

/* ---- options ---- */

bool parse_optimize_options(tt_optimize_options *options, const char *text)
{
    // Defaults are written before the text is looked at, so the options hold defined values even
    // when the call is refused.
    set_default_options(options);
    if (!text)
        return false;
    tt_option_list *items = nullptr;
    if (!option_parser(text, keyword_table(OPTIMIZE_ROWS, OPTIMIZE_ROW_COUNT), &items, 0))
        return false;
    bool ok = true;
    // Items apply in list order, so a later one overrides an earlier one for the same setting. The
    // first refusal stops the loop, and the list is released either way.
    for (const tt_option_list *item = items; item && ok; item = item->next)
        ok = apply_optimize_item(options, item);
    free_option_list(items);
    return ok;
}

int32_t default_collapsible(const float *points, const float *normals, int32_t i, int32_t j, double distance_limit,
                            double normal_limit)
{
    const float *p = points + 3 * static_cast<size_t>(i);
    const float *q = points + 3 * static_cast<size_t>(j);
    const double dx = static_cast<double>(p[0]) - q[0], dy = static_cast<double>(p[1]) - q[1],
                 dz = static_cast<double>(p[2]) - q[2];
    // Compares squares and so needs no root: a tolerance of 0.1 arrives as 0.01. The negated form
    // also turns down NaN distances.
    if (!(dx * dx + dy * dy + dz * dz <= distance_limit))
        return 0;
    // Without normals the distance alone decides. With them, both tests must pass.
    if (normals) {
        const float *m = normals + 3 * static_cast<size_t>(i);
        const float *o = normals + 3 * static_cast<size_t>(j);
        const double nx = static_cast<double>(m[0]) - o[0], ny = static_cast<double>(m[1]) - o[1],
                     nz = static_cast<double>(m[2]) - o[2];
        if (!(nx * nx + ny * ny + nz * nz <= normal_limit))
            return 0;
    }
    return 1;
}

/* ---- sorting ---- */

void optimize_exchange_sort(tt_optimize_point *records, int32_t first, int32_t last)
{
    // Both bounds are inclusive. The run time grows with the square of the range, which is why the
    // quick sort normally hands over just short ranges.
    for (int32_t i = first; i < last; ++i)
        for (int32_t j = i + 1; j <= last; ++j)
            if (records[j].key < records[i].key)
                optimize_swap_records(records, i, j);
}

void optimize_quick_sort(tt_optimize_point *records, int32_t first, int32_t last, int32_t depth)
{
    while (first < last) {
        // The depth falls by one per partition and is shared by both parts. Once it is used up,
        // the remaining range is still sorted, just more slowly, so the order is right in any
        // case.
        if (depth <= 0) {
            report_sort_depth_limit();
            optimize_exchange_sort(records, first, last);
            return;
        }
        if (last - first < 33) {
            optimize_exchange_sort(records, first, last);
            return;
        }
        // Ranges that reach here hold more than 33 records: the pivot is
        // the median of three random draws.
        const uint32_t n = static_cast<uint32_t>(last - first + 1);
        // Each draw is used as an offset from `first`, so it has to lie below n. Random picks keep
        // input that is already sorted from producing lopsided partitions.
        const int32_t p1 = first + static_cast<int32_t>(world_random(n));
        const int32_t p2 = first + static_cast<int32_t>(world_random(n));
        const int32_t p3 = first + static_cast<int32_t>(world_random(n));
        const float k1 = records[p1].key, k2 = records[p2].key, k3 = records[p3].key;
        int32_t pivot;
        // Picks the middle key. For keys 5, 2, 3 the second is below the first, and 3 is neither
        // below 2 nor as large as 5, so p3 is chosen.
        if (k2 < k1)
            pivot = k3 < k2 ? p2 : (k3 < k1 ? p3 : p1);
        else
            pivot = k3 < k1 ? p1 : (k3 < k2 ? p3 : p2);
        optimize_swap_records(records, pivot, last);

        // Three-way partition: keys equal to the pivot are parked at both
        // ends, then swapped into the middle. The pivot at `last` stops the
        // left scan; the right scan stops at `first`.
        const float v = records[last].key;
        // first..p and q..last-1 are the parked keys equal to the pivot. i and j start one step
        // outside the range because both scans move before they compare.
        int32_t i = first - 1, j = last, p = first - 1, q = last;
        for (;;) {
            while (records[++i].key < v) {
            }
            while (v < records[--j].key)
                if (j == first)
                    break;
            if (i >= j)
                break;
            optimize_swap_records(records, i, j);
            if (records[i].key == v)
                optimize_swap_records(records, ++p, i);
            if (records[j].key == v)
                optimize_swap_records(records, --q, j);
        }
        // The scans have crossed at i, where the first key not below the pivot stands, so this
        // swap puts the pivot in its final place.
        optimize_swap_records(records, i, last);
        j = i - 1;
        i = i + 1;
        // The parked equal keys move next to the pivot and j and i step past them, so neither part
        // sorts them again. Lists with many equal keys shrink quickly this way.
        for (int32_t k = first; k <= p; ++k, --j)
            optimize_swap_records(records, k, j);
        for (int32_t k = last - 1; k >= q; --k, ++i)
            optimize_swap_records(records, k, i);
        --depth;
        // Recursion takes the left part and the loop goes on with the right one. The pivot belongs
        // to neither, so the range shrinks on each round.
        optimize_quick_sort(records, first, j, depth);
        first = i;
    }
}

/* ---- loops ---- */

bool face_loops_match(const int32_t *a, const int32_t *b, int32_t a_lowest, bool reverse)
{
    // The count entries must agree including their sign, so a hole never matches a face of the
    // same points.
    if (a[0] != b[0])
        return false;
    const int32_t n = loop_size(a);
    if (n == 0)
        return true;
    // A negative a_lowest asks for the position to be found here; a caller that already knows it
    // can pass it in.
    const int32_t pa = a_lowest >= 0 ? a_lowest : lowest_position(a);
    const int32_t pb = lowest_position(b);
    for (int32_t i = 0; i < n; ++i) {
        // Both loops are read from their lowest point, `a` backward if asked. For a = 5 1 9 and b
        // = 1 5 9 in reverse, a gives 1, 5, 9 and the loops match; adding n before the modulo
        // keeps the position from going negative.
        const int32_t ia = reverse ? (pa - i + n) % n : (pa + i) % n;
        if (a[1 + ia] != b[1 + (pb + i) % n])
            return false;
    }
    return true;
}

bool loop_has_edge(const int32_t *loop, int32_t from, int32_t to)
{
    const int32_t n = loop_size(loop);
    // The direction counts, and the modulo includes the closing edge: loop 0 1 2 holds 2 to 0 but
    // not 0 to 2.
    for (int32_t i = 0; i < n; ++i)
        if (loop[1 + i] == from && loop[1 + (i + 1) % n] == to)
            return true;
    return false;
}

/* ---- the passes ---- */

void optimize_merge_points(const tt_optimize_options *o, const tt_optimize_call *c)
{
    const int32_t count = c->point_count;
    std::vector<int32_t> own_mapping;
    int32_t *mapping = c->point_mapping;
    // The mapping is needed for the face list even if the caller doesn't want it. The local vector
    // is declared outside this block so that the pointer stays valid to the end.
    if (!mapping) {
        own_mapping.resize(static_cast<size_t>(count));
        mapping = own_mapping.data();
    }
    std::fill(mapping, mapping + count, -1);

    std::vector<tt_optimize_point> records(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const float *p = c->points + 3 * static_cast<size_t>(i);
        // Sorting on the coordinate sum brings possible partners close together: points at
        // distance t have sums that differ by at most sqrt(3) * t. An output of -1 means that the
        // record has no new number yet.
        records[i] = tt_optimize_point{-1, p[2] + p[1] + p[0], i, -1, 0};
    }
    // Uses are counted before the sort, while record i still belongs to point i. Afterwards a
    // point can be reached only through `input`.
    const bool orphans = o->orphan_elimination != 0;
    if (orphans)
        for (int32_t at = 0; at < c->face_list_length;) {
            const int32_t n = loop_size(c->face_list + at);
            for (int32_t i = 1; i <= n; ++i)
                ++records[c->face_list[at + i]].uses;
            at += 1 + n;
        }
    if (count > 1)
        optimize_quick_sort(records.data(), 0, count - 1, OPTIMIZE_SORT_DEPTH);

    double d, window;
    // The percentage applies to the squared edge length. With a tolerance of 4 and a shortest edge
    // of 2, d is 4 * 4 * 0.01 = 0.16 and the window 3 * 0.4 = 1.2. An empty face list has no edge
    // to measure and takes the other branch.
    if (o->tolerance_units == OPTIMIZE_UNIT_FEATURE_PERCENT && c->face_list_length > 0) {
        d = static_cast<double>(o->tolerance) * shortest_squared_edge(c) * 0.01;
        window = d < 0.0 ? 0.0 : 3.0 * std::sqrt(d);
    } else {
        // d is squared to suit the collapse test, while the window stays linear because it is
        // compared with differences of sort keys. A tolerance of 0.1 gives 0.01 and 0.3.
        d = static_cast<double>(o->tolerance) * o->tolerance;
        window = 3.0 * o->tolerance;
    }
    double angle = o->normal_tolerance;
    // Radians become degrees first, so that the one conversion below serves both units.
    if (o->normal_tolerance_units == OPTIMIZE_UNIT_RADIANS)
        angle *= 57.29578;
    angle *= 0.017453292;
    // For unit vectors the squared difference is 2 - 2 cos(angle), which spares the test an arc
    // cosine per pair: 60 degrees gives 1, 90 degrees gives 2. Normals of another length would not
    // fit this limit.
    const double normal_limit = 2.0 - 2.0 * std::cos(angle);

    int32_t next = 0;
    for (int32_t h = 0; h < count; ++h) {
        tt_optimize_point &head = records[h];
        // Runs before the test for an existing number, so a point that no loop uses ends up with
        // -1 even if a group took it in earlier.
        if (orphans && head.uses == 0) {
            head.output = -1;
            mapping[head.input] = -1;
            continue;
        }
        if (head.output >= 0)
            continue;
        // Heads are numbered in sorted order, so new numbers rise along the records. The copying
        // of points below counts on that.
        const int32_t k = next++;
        head.output = k;
        head.link = -1;
        mapping[head.input] = k;
        int32_t tail = h;
        // Keys are sorted, so the scan can stop at the first one too far from the tail. The window
        // is measured from the last point that joined and moves along as the group grows.
        for (int32_t j = h + 1; j < count && records[j].key - records[tail].key <= window; ++j) {
            bool joins = true;
            // A candidate must pass against all members, found by following the links from the
            // tail back to the head. With tolerance 0.1 and points at x = 0, 0.08 and 0.16, the
            // third is near the second but too far from the first, so it starts its own group; the
            // group can't creep along a chain of near points.
            for (int32_t m = tail; m >= 0 && joins; m = records[m].link)
                joins = may_collapse(o, records[m].input, records[j].input, d, normal_limit);
            if (!joins)
                continue;
            records[j].link = tail;
            records[j].output = k;
            mapping[records[j].input] = k;
            tail = j;
        }
    }

    if (c->new_points) {
        // The first record seen with a new number is the head of its group, and its coordinates
        // stand for the whole group without averaging. Later members don't exceed `highest` and
        // are passed over.
        int32_t highest = -1;
        for (const tt_optimize_point &r : records)
            if (r.output > highest) {
                highest = r.output;
                std::memcpy(c->new_points + 3 * static_cast<size_t>(r.output),
                            c->points + 3 * static_cast<size_t>(r.input), 3 * sizeof(float));
            }
    }
    if (c->new_point_count)
        *c->new_point_count = next;
    // Runs when any of the three results is wanted, and rewrite_face_list leaves out the arrays
    // that are null.
    if (c->new_face_list || c->new_face_list_length || c->face_mapping) {
        const int32_t written = rewrite_face_list(c, mapping, c->new_face_list, c->face_mapping);
        if (c->new_face_list_length)
            *c->new_face_list_length = written;
    }
}

void optimize_skin(const tt_optimize_options *o, const tt_optimize_call *c)
{
    if (!c->new_face_list)
        return;
    const std::vector<int32_t> starts = loop_starts(c->face_list_length, c->face_list);
    const int32_t loops = static_cast<int32_t>(starts.size());

    // Finds how many bits a point index needs, so that the three indices mixed into a key are
    // spread over the word. With 1000 points that is 10 bits, and the shifts are 10 and 21. The
    // mask keeps the shifts within the 32 bits of the key.
    int32_t bits = 0;
    while (bits < 32 && (static_cast<uint64_t>(1) << bits) < static_cast<uint64_t>(c->point_count))
        ++bits;
    const uint32_t s1 = static_cast<uint32_t>((31 - bits) / 2) & 31u;
    const uint32_t s2 = static_cast<uint32_t>(31 - bits) & 31u;

    std::vector<char> removed(static_cast<size_t>(loops), 0);
    std::unordered_multimap<uint32_t, int32_t> table;
    table.reserve(static_cast<size_t>(loops));
    for (int32_t l = 0; l < loops; ++l) {
        const int32_t *loop = c->face_list + starts[l];
        const int32_t n = loop_size(loop);
        if (n == 0)
            continue;
        const int32_t p = lowest_position(loop);
        // Reads the loop cyclically from its lowest point. The second addition of n handles
        // negative steps: with n = 3 and p = 1, at(-2) is position 2. Loops of one or two points
        // wrap around as well.
        auto at = [&](int32_t i) { return static_cast<uint32_t>(loop[1 + ((p + i) % n + n) % n]); };
        // The table holds the backward keys of earlier loops. A loop's forward key thus finds the
        // same points wound the other way: 1 2 3 has the backward order 1 3 2, which is the
        // forward order of 1 3 2. Its backward key finds copies with the same winding.
        const uint32_t forward = at(0) ^ (at(1) << s1) ^ (at(2) << s2);
        const uint32_t backward = at(0) ^ (at(-1) << s1) ^ (at(-2) << s2);
        int32_t match = -1;
        auto range = table.equal_range(forward);
        for (auto it = range.first; it != range.second && match < 0; ++it)
            if (face_loops_match(c->face_list + starts[it->second], loop, -1, true))
                match = it->second;
        if (match < 0) {
            range = table.equal_range(backward);
            for (auto it = range.first; it != range.second && match < 0; ++it)
                if (face_loops_match(c->face_list + starts[it->second], loop, -1, false))
                    match = it->second;
        }
        if (match >= 0) {
            // Both partners go, since a face that occurs twice lies between two cells and not on
            // the skin. The earlier loop's table entry remains, so a third copy is removed too.
            removed[match] = 1;
            removed[l] = 1;
        } else {
            table.emplace(backward, l);
        }
    }
    drop_orphaned_holes(c->face_list, starts, [&](size_t l, bool set) {
        if (set)
            removed[l] = 1;
        return removed[l] != 0;
    });

    int32_t written = 0, number = 0;
    // Kept loops are moved down in order. The write position never passes the start of the loop
    // being read, so the output may be the input list, and memmove copes with the overlap.
    for (int32_t l = 0; l < loops; ++l) {
        const int32_t *loop = c->face_list + starts[l];
        if (c->face_mapping)
            c->face_mapping[l] = removed[l] ? -1 : number;
        if (removed[l])
            continue;
        ++number;
        const int32_t n = 1 + loop_size(loop);
        std::memmove(c->new_face_list + written, loop, static_cast<size_t>(n) * sizeof(int32_t));
        written += n;
    }
    if (c->new_face_list_length)
        *c->new_face_list_length = written;
    int32_t new_count = c->point_count;

    // Points can be dropped only if there is an array for the remaining ones. Otherwise the
    // indices in the list stay as they are and the mapping is the identity.
    if (c->new_points && o->orphan_elimination) {
        std::vector<int32_t> own_mapping;
        int32_t *mapping = c->point_mapping;
        if (!mapping) {
            own_mapping.resize(static_cast<size_t>(c->point_count));
            mapping = own_mapping.data();
        }
        std::fill(mapping, mapping + c->point_count, -1);
        new_count = 0;
        for (int32_t at = 0; at < written;) {
            const int32_t n = std::abs(c->new_face_list[at]);
            for (int32_t i = 1; i <= n; ++i) {
                // A reference into the new list: the old index is needed for the copy below and is
                // replaced by the new one only at the end. Numbers follow first use, so a face 3 7
                // 4 9 at the front becomes 3 0 1 2.
                int32_t &index = c->new_face_list[at + i];
                if (mapping[index] < 0) {
                    mapping[index] = new_count;
                    std::memcpy(c->new_points + 3 * static_cast<size_t>(new_count),
                                c->points + 3 * static_cast<size_t>(index), 3 * sizeof(float));
                    ++new_count;
                }
                index = mapping[index];
            }
            at += 1 + n;
        }
    } else {
        if (c->new_points)
            copy_points(c->new_points, c->points, c->point_count);
        if (c->point_mapping)
            for (int32_t i = 0; i < c->point_count; ++i)
                c->point_mapping[i] = i;
    }
    if (c->new_point_count)
        *c->new_point_count = new_count;
}

void optimize_fix_handedness(const tt_optimize_options *, const tt_optimize_call *c)
{
    // Starts are found once up front because the walk jumps between loops by number. Each directed
    // edge then goes into the table with its loop's number, so neighbours are found without
    // searching the list.
    const std::vector<int32_t> starts = loop_starts(c->face_list_length, c->face_list);
    const int32_t loops = static_cast<int32_t>(starts.size());
    tt_edge_table table;
    table.reserve(3 * static_cast<size_t>(c->face_list_length));
    for (int32_t l = 0; l < loops; ++l) {
        const int32_t *loop = c->face_list + starts[l];
        const int32_t n = loop_size(loop);
        for (int32_t i = 0; i < n; ++i)
            table.emplace(edge_key(loop[1 + i], loop[1 + (i + 1) % n]), l);
    }
    std::vector<int32_t> state(static_cast<size_t>(loops), LOOP_UNVISITED);
    tt_handedness_walk walk{c->face_list, starts, state, table};
    // A loop not reached so far starts a new region with state 0. Orientation is therefore
    // relative within each region, not across regions that share no usable edge.
    for (int32_t l = 0; l < loops; ++l)
        if (state[l] == LOOP_UNVISITED)
            orient_connected_faces(walk, l);

    drop_orphaned_holes(c->face_list, starts, [&](size_t l, bool set) {
        if (set)
            state[l] = LOOP_REMOVED;
        return state[l] == LOOP_REMOVED;
    });

    int32_t flipped = 0;
    for (int32_t s : state)
        flipped += s == 1;
    // Reverses the smaller group, so that most faces keep the direction the caller gave them. Of 5
    // loops with 2 in state 1, those 2 are turned; with 3 in state 1, the loops in state 0 are
    // turned instead. The choice is made once for the whole list.
    const int32_t reversed_state = flipped <= loops / 2 ? 1 : 0;

    // Built apart from the input, so the output may be the input list.
    std::vector<int32_t> out;
    out.reserve(static_cast<size_t>(c->face_list_length));
    int32_t number = 0;
    for (int32_t l = 0; l < loops; ++l) {
        const int32_t *loop = c->face_list + starts[l];
        const int32_t n = loop_size(loop);
        if (c->face_mapping)
            c->face_mapping[l] = state[l] == LOOP_REMOVED ? -1 : number;
        if (state[l] == LOOP_REMOVED)
            continue;
        ++number;
        // The count entry is copied with its sign, so a hole stays a hole. Only the indices are
        // turned around: 3 0 1 2 becomes 3 2 1 0.
        out.push_back(loop[0]);
        if (state[l] == reversed_state)
            for (int32_t i = n; i >= 1; --i)
                out.push_back(loop[i]);
        else
            out.insert(out.end(), loop + 1, loop + 1 + n);
    }
    // An empty vector may have a null data pointer, which must not be handed to memcpy.
    if (c->new_face_list && !out.empty())
        std::memcpy(c->new_face_list, out.data(), out.size() * sizeof(int32_t));
    if (c->new_face_list_length)
        *c->new_face_list_length = static_cast<int32_t>(out.size());
    if (c->new_point_count)
        *c->new_point_count = c->point_count;
    // This pass changes no points, so the mapping is the identity and the coordinates are copied
    // as they are.
    if (c->point_mapping)
        for (int32_t i = 0; i < c->point_count; ++i)
            c->point_mapping[i] = i;
    if (c->new_points)
        copy_points(c->new_points, c->points, c->point_count);
}

/* ---- the entry point ---- */

TC_API void TC_Compute_Optimized_Shell(int32_t point_count, const float *points, const float *normals,
                                       int32_t face_list_length, const int32_t *face_list, const char *options,
                                       int32_t *new_point_count, float *new_points, int32_t *new_face_list_length,
                                       int32_t *new_face_list, int32_t *point_mapping, int32_t *face_mapping)
{
    enter_routine("Compute_Optimized_Shell");
    tt_optimize_options o;
    // Each refused argument ends the call before any output is written, so the caller's arrays and
    // counts keep their earlier contents.
    if (!parse_optimize_options(&o, options))
        return;
    if (point_count < 0 || face_list_length < 0)
        return;
    if (point_count > 0 && !points)
        return;
    // Without faces there is no edge to take a percentage of, and orphan elimination would drop
    // each point. As that option is on by default, a call on bare points has to turn it off in the
    // string.
    if (face_list_length == 0 && (o.tolerance_units == OPTIMIZE_UNIT_FEATURE_PERCENT || o.orphan_elimination))
        return;
    // Every index is checked before any pass reads it: a bad index would
    // otherwise address outside the point records and the mapping.
    int32_t faces = 0;
    if (!check_face_list(face_list_length, &faces, point_count, face_list))
        return;
    // may_collapse receives only the options, so the point and normal arrays travel in them. Both
    // are borrowed from the caller for the length of this call.
    o.collapse_points = points;
    o.collapse_normals = normals;
    // Each comparison yields 0 or 1, so the sum counts the chosen modes, and asking for more than
    // one is refused.
    if ((o.level_of_detail != 0) + (o.skin != 0) + (o.fix_handedness != 0) > 1)
        return;

    const tt_optimize_call call{point_count,    points,     normals,       face_list_length,
                                face_list,      new_point_count, new_points, new_face_list_length,
                                new_face_list,  point_mapping,   face_mapping};
    try {
        if (o.skin)
            optimize_skin(&o, &call);
        else if (o.fix_handedness)
            optimize_fix_handedness(&o, &call);
        else
            optimize_merge_points(&o, &call);
    } catch (const std::bad_alloc &) {
        // Out of memory for the temporaries: the call ends; what was
        // written so far stays.
    }
}
