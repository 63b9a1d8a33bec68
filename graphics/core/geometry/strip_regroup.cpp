/*
 * strip_regroup.cpp - colour-kind tags and strip regrouping (see
 * strip_regroup.h).
 *
 * Tagging reads the per-vertex colour flags once per element; a kind that
 * every vertex or no vertex carries is settled from its count without a
 * walk. Regrouping walks the strip chain once and makes new sets; the old
 * sets are released by reference, since a display list may still hold
 * them.
 */
#include "geometry/strip_regroup.h"

#include <cstring>
#include <deque>

#include "geometry/draw_sets.h"
#include "database/geometry_words.h"
#include "geometry/shell.h"
#include "geometry/shell_attributes.h"
#include "geometry/shell_edges.h"
#include "geometry/strip_groups.h"
#include "runtime/memory_pool.h"

namespace {

// Derives colour-kind tags from per-vertex flags and rebuilds a strip chain by face attributes.
// For tags, the vertex counts decide whether one tag fits all elements; otherwise the tags of an
// element's vertices are combined by OR, so it may carry several kinds. Regrouping turns old
// strips into runs, sorts the runs into a tree of groups and emits one new set per group. Runs
// only point into the old sets' arrays, so those sets must outlive the emission and are released
// after it.
int64_t vertex_total(const tt_shell *shell)
{
    // The sum is made in 64 bits so that two large counts cannot overflow, and a negative split
    // count adds nothing.
    return int64_t{shell->point_count} + (shell->split_vertex_count > 0 ? shell->split_vertex_count : 0);
}

int32_t vertex_flags(const tt_shell *shell, int32_t v)
{
    // Missing flags or an index outside the points and split vertices read as no colour, so the
    // tag functions below need no checks of their own.
    if (!shell->vertex.flags || v < 0 || v >= vertex_total(shell))
        return 0;
    return shell->vertex.flags[v];
}

uint32_t face_tag(const tt_shell *shell, int32_t v)
{
    int32_t f = vertex_flags(shell, v);
    // A vertex with both bits counts as a value here; edge_tag prefers the index instead.
    return (f & VERTEX_FACE_COLOR) ? FACE_TAG_VALUE : (f & VERTEX_FACE_INDEX) ? FACE_TAG_INDEX : FACE_TAG_NONE;
}

uint32_t edge_tag(const tt_shell *shell, int32_t v)
{
    int32_t f = vertex_flags(shell, v);
    return (f & VERTEX_EDGE_INDEX) ? EDGE_TAG_INDEX : (f & VERTEX_EDGE_COLOR) ? EDGE_TAG_VALUE : EDGE_TAG_NONE;
}

uint32_t marker_tag(const tt_shell *shell, int32_t v)
{
    int32_t f = vertex_flags(shell, v);
    // Markers have no tag for the uncoloured kind, so such a vertex adds no bit.
    return (f & VERTEX_MARKER_INDEX) ? MARKERS_TAG_INDEX : (f & VERTEX_MARKER_COLOR) ? MARKERS_TAG_VALUE : 0;
}

/* Every / some / none of the vertices: from a kind's count. */
enum class coverage { none, some, all };

coverage cover(const tt_shell *shell, int32_t count)
{
    // This test comes first so that a shell without vertices gives none rather than all. With 8
    // points and 2 split vertices, a count of 10 gives all and 9 gives some.
    if (count <= 0)
        return coverage::none;
    return count >= vertex_total(shell) ? coverage::all : coverage::some;
}

/* ---- faces ---- */

void set_face_tags(tt_shell *shell, int32_t face, uint32_t tags)
{
    // Tags are only added, since a face is reached once per vertex or triangle; the caller has to
    // clear the old ones first. Face numbers outside the shell are ignored.
    if (face >= 0 && face < shell->face_count)
        shell->face.flags[face] = static_cast<uint16_t>(shell->face.flags[face] | tags);
}

void tag_shell_faces_by_vertex_colors(tt_shell *shell)
{
    uint16_t *flags = shell->face.flags;
    for (int32_t f = 0; f < shell->face_count; ++f)
        flags[f] = static_cast<uint16_t>(flags[f] & ~FACE_TAGS);
    // A face list names each face's vertices directly, so the strip chain is read only when there
    // is none.
    if (shell->face_list) {
        for_each_face_loop(shell->face_list, shell->face_list_length,
                           [shell](int32_t face, const int32_t *loop, int32_t count) {
                               for (int32_t k = 0; k < count; ++k)
                                   set_face_tags(shell, face, face_tag(shell, loop[k]));
                           });
        return;
    }
    // Every triangle gives the tags of its three vertices to its face: a
    // face whose coloured vertex stands among the two its triangle shares
    // with the one before still takes that vertex's kind.
    int32_t counter = 0;
    for (const tt_tristrip *set = shell->strip_chain; set; set = set->next) {
        for (int32_t s = 0, at = 0; s < set->strip_count; ++s) {
            bool fan = set->lengths[s] < 0;
            int32_t n = fan ? -set->lengths[s] : set->lengths[s];
            const int32_t *v = set->vertex_indices + at;
            for (int32_t p = 2; p < n; ++p) {
                // Sets without face numbers draw on one counter that runs on from set to set. A
                // strip of 5 vertices has triangles at p = 2, 3 and 4 and so takes three numbers.
                int32_t face = set->face_numbers ? set->face_numbers[at + p] : counter++;
                set_face_tags(shell, face, face_tag(shell, fan ? v[0] : v[p - 2]) | face_tag(shell, v[p - 1]) |
                                               face_tag(shell, v[p]));
            }
            at += n;
        }
    }
}

void tag_mesh_faces_by_vertex_colors(tt_shell *mesh)
{
    int32_t k = mesh->columns;
    // At least two columns are needed, as the cell arithmetic divides by k - 1.
    for (int32_t face = 0; face < mesh->face_count && k >= 2; ++face) {
        // Two triangles share each grid cell. With 4 columns, face 7 lies in cell 3, which is row
        // 1, column 0, so p is 4 and its corners are 5, 8 and 9; face 6 has 4, 8 and 5.
        int32_t q = face / 2, r = q / (k - 1), c = q % (k - 1);
        int32_t p = r * k + c;
        int32_t corners[3] = {face % 2 ? p + 1 : p, p + k, face % 2 ? p + k + 1 : p + 1};
        uint32_t tags = face_tag(mesh, corners[0]) | face_tag(mesh, corners[1]) | face_tag(mesh, corners[2]);
        mesh->face.flags[face] = static_cast<uint16_t>((mesh->face.flags[face] & ~FACE_TAGS) | tags);
    }
}

/* ---- edges ---- */

template <typename Fn>
void for_each_mesh_edge(const tt_shell *mesh, Fn fn)
{
    int32_t rows = mesh->rows, k = mesh->columns;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < k; ++c) {
            // Each vertex owns three edge numbers: to its right, down, and down to the left. With
            // 4 columns and at least 3 rows, vertex 5 has edge 15 to vertex 6, 16 to 9 and 17 to
            // 8. Numbers whose edge would leave the grid are skipped, so the numbering has gaps at
            // the borders.
            int32_t v = r * k + c;
            if (c + 1 < k)
                fn(3 * v, v, v + 1);
            if (r + 1 < rows)
                fn(3 * v + 1, v, v + k);
            if (r + 1 < rows && c > 0)
                fn(3 * v + 2, v, v + k - 1);
        }
}

void tag_edges_from_ends(tt_shell *shell)
{
    uint16_t *flags = shell->edge.flags;
    auto tag = [&](int32_t edge, int32_t a, int32_t b) {
        // Old tags are replaced by those of both ends, so an edge between differently coloured
        // points carries two tags.
        if (edge >= 0 && edge < shell->edge_count)
            flags[edge] = static_cast<uint16_t>((flags[edge] & ~EDGE_TAGS) | edge_tag(shell, a) | edge_tag(shell, b));
    };
    // A mesh's edge numbers follow from its grid, so no edge table is needed.
    if (shell->geometry.header.type == TYPE_MESH) {
        for_each_mesh_edge(shell, tag);
        return;
    }
    if (!shell->edge_other_vertex || !shell->edge_buckets)
        shell_build_edge_table(shell, false);
    // Without a table the edges have no known ends, and their tags stay as they were.
    if (!shell->edge_buckets)
        return;
    // The edges filed under point v take the numbers from edge_buckets[v] up to, but not
    // including, edge_buckets[v + 1]; the table therefore needs one entry more than there are
    // points.
    for (int32_t v = 0; v < shell->point_count; ++v)
        for (int32_t e = shell->edge_buckets[v]; e < shell->edge_buckets[v + 1]; ++e)
            tag(e, v, shell->edge_other_vertex[e]);
}

/* ---- regrouping ---- */

/* One stretch of a strip whose triangles share face attributes. */
struct regroup_run {
    // Tree and chain links for group_insert, which expects them null on entry; runs are
    // value-initialised for that reason.
    regroup_run *left, *right, *parent, *group_next;
    int32_t count;                 // vertices
    const int32_t *vertices;       // into the old set
    const int32_t *faces;
    bool odd;                      // a single triangle at an odd place of its strip
    bool fan;
    // The fan's centre, kept apart because a run that begins later in the fan does not have it at
    // its start.
    int32_t fan_first;
    tt_face_key key;
    uint32_t change_flags;
};

/* The key regrouping compares: colour, index and pattern only where the
 * face's flags say it carries them. */
tt_face_key regroup_key(const tt_shell *shell, int32_t face)
{
    // Values the flags do not announce stay 0. Otherwise face_key_less would order faces by
    // leftovers in the arrays, and faces that could share a group might take different branches of
    // the tree.
    tt_face_key key{};
    if (face < 0 || face >= shell->face_count)
        return key;
    const tt_face_attributes &a = shell->face;
    size_t f = static_cast<size_t>(face);
    key.flags = a.flags ? static_cast<uint16_t>(a.flags[f] & 0xFF) : 0;
    if ((key.flags & FACE_COLOR) && a.colors)
        std::memcpy(key.color, a.colors + 3 * f, sizeof key.color);
    if ((key.flags & FACE_INDEX) && a.indices)
        key.color_index = a.indices[f];
    if ((key.flags & FACE_PATTERN) && a.patterns)
        key.pattern = a.patterns[f];
    if (a.regions)
        key.region = a.regions[f];
    return key;
}

/* True when a face of key `b` continues a run of key `a`. */
bool run_continues(const tt_face_key &a, const tt_face_key &b, bool regions)
{
    // FACE_TAG_NONE is left out of the comparison, so a face with only that bit continues a run of
    // faces with no bits; the run keeps its first face's key.
    if ((a.flags & ~FACE_TAG_NONE) != (b.flags & ~FACE_TAG_NONE))
        return false;
    if (b.flags) {
        // The index takes precedence: when a face carries both, a difference in colour value does
        // not end the run.
        if (b.flags & FACE_INDEX) {
            if (a.color_index != b.color_index)
                return false;
        } else if (b.flags & FACE_COLOR) {
            if (a.color[0] != b.color[0] || a.color[1] != b.color[1] || a.color[2] != b.color[2])
                return false;
        }
        if ((b.flags & FACE_PATTERN) && a.pattern != b.pattern)
            return false;
    }
    // Where the shell has regions a run stops at each change of region, even with region tristrips
    // off; face_key_joins may still put the pieces into one group later.
    return !regions || a.region == b.region;
}

uint32_t face_change(const tt_shell *shell, int32_t face)
{
    return shell->face.flags && face >= 0 && face < shell->face_count && (shell->face.flags[face] & FACE_CHANGED)
               ? STRIP_SET_FACES_CHANGED
               : 0;
}

/* Gives a set without face numbers numbers of its own: 0, 0 at the start
 * of every strip, then one per triangle counted over the set. */
void number_faces(tt_tristrip *set)
{
    if (set->face_numbers || set->vertex_entry_count <= 0)
        return;
    set->face_numbers = pool_array<int32_t>(static_cast<size_t>(set->vertex_entry_count));
    set->face_numbers_capacity = set->vertex_entry_count;
    // Strips of 4 and 3 vertices get 0, 0, 0, 1 and 0, 0, 2.
    int32_t counter = 0;
    for (int32_t s = 0, at = 0; s < set->strip_count; ++s) {
        int32_t n = set->lengths[s] < 0 ? -set->lengths[s] : set->lengths[s];
        for (int32_t p = 0; p < n; ++p)
            set->face_numbers[at + p] = p < 2 ? 0 : counter++;
        at += n;
    }
}

/* Cuts one strip into runs. */
void cut_strip(const tt_shell *shell, const tt_tristrip *set, int32_t at, int32_t length, std::deque<regroup_run> &runs)
{
    bool fan = length < 0;
    int32_t n = fan ? -length : length;
    const int32_t *v = set->vertex_indices + at, *f = set->face_numbers + at;
    bool regions = shell->face.regions != nullptr;
    // t counts triangles: triangle t ends at vertex t + 2, where its face number also stands.
    // Neighbouring runs therefore overlap by two vertices, and a strip of fewer than 3 vertices
    // yields no run.
    for (int32_t t = 0; t + 2 < n;) {
        regroup_run run{};
        run.vertices = v + t;
        run.faces = f + t;
        run.fan = fan;
        run.fan_first = v[0];
        run.key = regroup_key(shell, f[t + 2]);
        run.change_flags = face_change(shell, f[t + 2]);
        run.count = 3;
        // Winding alternates along a strip, so a run starting at an odd triangle would face the
        // wrong way. That triangle becomes a run of its own, to be turned at emission, and the
        // next run starts at an even place. In a strip of 6 vertices with face keys A, B, B, B the
        // runs have 3, 3 and 4 vertices.
        if (!fan && (t & 1)) {
            run.odd = true;
            t += 1;
        } else {
            int32_t next = t + 1;
            while (next + 2 < n && run_continues(run.key, regroup_key(shell, f[next + 2]), regions)) {
                run.change_flags |= face_change(shell, f[next + 2]);
                ++run.count;
                ++next;
            }
            t = next;
        }
        runs.push_back(run);
    }
}

/* Emits the groups as new sets at the front of the shell's chain. */
void emit_groups(tt_shell *shell, regroup_run *root)
{
    group_walk(root, [&](regroup_run *head) {
        int32_t strips = 0, points = 0;
        bool mixed = false;
        uint32_t changes = 0;
        // A first pass over the group sums strips and vertices, so that the arrays can be
        // allocated at their exact size.
        for (regroup_run *r = head; r; r = r->group_next) {
            ++strips;
            points += r->count;
            mixed = mixed || r->key.region != head->key.region;
            changes |= r->change_flags;
        }
        auto *set = static_cast<tt_tristrip *>(pool_alloc_zeroed(sizeof(tt_tristrip)));
        set->reference_count = 1;
        set->kind = 2;
        set->strip_count = strips;
        set->vertex_entry_count = points;
        set->lengths = pool_array<int32_t>(static_cast<size_t>(strips));
        set->vertex_indices = pool_array<int32_t>(static_cast<size_t>(points));
        set->face_numbers = pool_array<int32_t>(static_cast<size_t>(points));
        set->lengths_capacity = strips;
        set->indices_capacity = set->face_numbers_capacity = points;
        std::memcpy(set->color, head->key.color, sizeof set->color);
        set->color_index = head->key.color_index;
        set->pattern = head->key.pattern;
        // A set of several regions gets -1, as no single number would be true for all its strips.
        set->region = mixed ? -1 : head->key.region;
        set->face_flags = head->key.flags;
        set->change_flags = changes;
        int32_t s = 0, at = 0;
        for (regroup_run *r = head; r; r = r->group_next) {
            // A negative length marks a fan, as in the old sets.
            set->lengths[s++] = r->fan ? -r->count : r->count;
            int32_t *v = set->vertex_indices + at, *f = set->face_numbers + at;
            if (r->fan) {
                // The run's own vertices follow the fan's centre.
                v[0] = r->fan_first;
                std::memcpy(v + 1, r->vertices + 1, sizeof(int32_t) * static_cast<size_t>(r->count - 1));
            } else {
                std::memcpy(v, r->vertices, sizeof(int32_t) * static_cast<size_t>(r->count));
            }
            std::memcpy(f, r->faces, sizeof(int32_t) * static_cast<size_t>(r->count));
            // The first two vertices complete no triangle. In a run cut from the middle of a
            // strip, the copied entries there belong to earlier triangles and must not remain.
            f[0] = f[1] = 0;
            // Swapping the first two vertices restores the winding: the triangle 1, 2, 3 from an
            // odd place is stored as 2, 1, 3.
            if (r->odd)
                std::swap(v[0], v[1]);
            at += r->count;
        }
        // Each set goes to the front, so the root's group, visited last, heads the chain, and sets
        // kept from the old chain follow the new ones.
        set->next = shell->strip_chain;
        shell->strip_chain = set;
    });
}

/* The last set with a pattern goes to the end of the chain, after the
 * sets without one. */
void move_patterned_set_last(tt_shell *shell)
{
    // Holding the address of the link rather than the set lets the set be unhooked without its
    // predecessor, even at the head of the chain.
    tt_tristrip **last_patterned = nullptr;
    tt_tristrip **link = &shell->strip_chain;
    for (; *link; link = &(*link)->next)
        if ((*link)->pattern)
            last_patterned = link;
    if (!last_patterned || !(*last_patterned)->next)
        return;
    // Only this one set moves: P1, A, P2, B becomes P1, A, B, P2.
    tt_tristrip *set = *last_patterned;
    *last_patterned = set->next;
    for (link = &shell->strip_chain; *link; link = &(*link)->next) {
    }
    set->next = nullptr;
    *link = set;
}

void finish_regrouping(tt_shell *shell)
{
    move_patterned_set_last(shell);
    // The marks can go now because cut_strip has already carried them over into the change flags
    // of the new sets.
    if (uint16_t *flags = shell->face.flags)
        for (int32_t f = 0; f < shell->face_count; ++f)
            flags[f] = static_cast<uint16_t>(flags[f] & ~FACE_CHANGED);
    const tt_face_attributes &a = shell->face;
    uint16_t prepared = 0;
    if (a.index_count > 0)
        prepared |= STRIPS_FACE_INDICES;
    if (a.color_count > 0)
        prepared |= STRIPS_FACE_COLORS;
    if (a.pattern_count > 0)
        prepared |= STRIPS_FACE_PATTERNS;
    if (a.visible_count > 0)
        prepared |= STRIPS_VISIBILITY_ON;
    if (a.invisible_count > 0)
        prepared |= STRIPS_VISIBILITY_OFF;
    // Bits are only added; those already in the preparation word stay.
    shell->strip_prepared = static_cast<uint16_t>(shell->strip_prepared | prepared);
    shell->shell_flags &= ~SHELL_FACES_REGROUP;
}

} // namespace

void tag_strips_by_vertex_attributes(tt_shell *shell)
{
    const tt_vertex_attributes &va = shell->vertex;
    // Strip chain: face colours.
    coverage values = cover(shell, va.face_color_count), indices = cover(shell, va.face_index_count);
    // Coverage holds for the whole shell, so only partly coloured shells look at each set's
    // vertices. Without any colour the loop ends at the first set, leaving tags and preparation
    // word untouched.
    for (tt_tristrip *set = shell->strip_chain; set; set = set->next) {
        uint16_t tags = 0;
        if (values == coverage::all)
            tags = STRIP_TAG_VALUE;
        else if (indices == coverage::all)
            tags = STRIP_TAG_INDEX;
        else if (values == coverage::some || indices == coverage::some)
            for (int32_t k = 0; k < set->vertex_entry_count; ++k)
                tags = static_cast<uint16_t>(tags | face_tag(shell, set->vertex_indices[k]));
        else
            break;
        set->strip_flags = static_cast<uint16_t>((set->strip_flags & ~STRIP_TAGS) | tags);
        shell->strip_prepared = static_cast<uint16_t>(shell->strip_prepared | tags);
    }
    // Edge chain: edge colours.
    values = cover(shell, va.edge_color_count);
    indices = cover(shell, va.edge_index_count);
    for (tt_polyedge *set = shell->edge_chain; set; set = set->next) {
        uint16_t tags = 0;
        // Indices win over values for edges when both cover every vertex, in line with edge_tag.
        if (indices == coverage::all)
            tags = EDGE_TAG_INDEX;
        else if (values == coverage::all)
            tags = EDGE_TAG_VALUE;
        else if (values == coverage::some || indices == coverage::some)
            for (int32_t k = 0; k < set->point_count; ++k)
                tags = static_cast<uint16_t>(tags | edge_tag(shell, set->vertex_indices[k]));
        else
            break;
        set->edge_flags = static_cast<uint16_t>((set->edge_flags & ~EDGE_TAGS) | tags);
        shell->edge_prepared = static_cast<uint16_t>(shell->edge_prepared | tags);
    }
    // Marker chain: marker colours.
    values = cover(shell, va.marker_color_count);
    indices = cover(shell, va.marker_index_count);
    for (tt_polymarker *set = shell->marker_chain; set; set = set->next) {
        uint32_t tags = 0;
        if (values == coverage::all)
            tags = MARKERS_TAG_VALUE;
        else if (indices == coverage::all)
            tags = MARKERS_TAG_INDEX;
        else if (values == coverage::some || indices == coverage::some)
            for (int32_t k = 0; k < set->vertex_count; ++k)
                tags |= marker_tag(shell, set->vertex_indices[k]);
        else
            break;
        set->vertex_flags = (set->vertex_flags & ~(MARKERS_TAG_VALUE | MARKERS_TAG_INDEX)) | tags;
        shell->marker_prepared |= tags;
    }
}

void tag_faces_by_vertex_colors(tt_shell *shell)
{
    if (shell->face_count <= 0)
        return;
    if (!shell->face.flags)
        shell_face_attributes_prepare(shell, 0);
    coverage values = cover(shell, shell->vertex.face_color_count), indices = cover(shell, shell->vertex.face_index_count);
    // One tag for every face when the counts settle it; 0 means the faces differ and must be
    // walked.
    uint32_t all = indices == coverage::all ? FACE_TAG_INDEX
                   : values == coverage::all ? FACE_TAG_VALUE
                   : values == coverage::none && indices == coverage::none ? FACE_TAG_NONE
                                                                         : 0;
    if (all) {
        for (int32_t f = 0; f < shell->face_count; ++f)
            shell->face.flags[f] = static_cast<uint16_t>((shell->face.flags[f] & ~FACE_TAGS) | all);
    } else if (shell->geometry.header.type == TYPE_MESH) {
        tag_mesh_faces_by_vertex_colors(shell);
    } else {
        tag_shell_faces_by_vertex_colors(shell);
    }
    // All three bits are set whichever tags were given, since every face has now been examined for
    // each kind.
    shell->strip_prepared = static_cast<uint16_t>(shell->strip_prepared | STRIPS_TAG_NONE | STRIPS_TAG_VALUE | STRIPS_TAG_INDEX);
}

void tag_edges_by_vertex_colors(tt_shell *shell)
{
    coverage values = cover(shell, shell->vertex.edge_color_count), indices = cover(shell, shell->vertex.edge_index_count);
    if (!shell->edge.flags) {
        // With no flags and no coloured points there is nothing to record, so no flag array is
        // made.
        if (values == coverage::none && indices == coverage::none)
            return;
        shell_edge_attributes_prepare(shell, 0);
        if (!shell->edge.flags)
            return;
    }
    uint32_t all = indices == coverage::all ? EDGE_TAG_INDEX
                   : values == coverage::all ? EDGE_TAG_VALUE
                   : values == coverage::none && indices == coverage::none ? EDGE_TAG_NONE
                                                                         : 0;
    if (all) {
        for (int32_t e = 0; e < shell->edge_count; ++e)
            shell->edge.flags[e] = static_cast<uint16_t>((shell->edge.flags[e] & ~EDGE_TAGS) | all);
    } else {
        tag_edges_from_ends(shell);
    }
    shell->edge_prepared = static_cast<uint16_t>(shell->edge_prepared | EDGES_TAG_NONE | EDGES_TAG_VALUE | EDGES_TAG_INDEX);
}

void regroup_tristrips_by_face_attributes(tt_shell *shell, int32_t mode)
{
    // The old sets, taken off the chain; those put back keep the chain's
    // reference, the others lose it once the new sets are made.
    std::deque<tt_tristrip *> old;
    // The chain is copied first because relinking the kept sets below overwrites their next links.
    for (tt_tristrip *set = shell->strip_chain; set; set = set->next)
        old.push_back(set);
    shell->strip_chain = nullptr;
    std::deque<regroup_run> runs;
    regroup_run *root = nullptr;
    bool region_tristrips = region_tristrips_on();
    auto less = [](const regroup_run &a, const regroup_run &b) { return face_key_less(a.key, b.key); };
    std::deque<tt_tristrip *> dropped;
    if (mode == REGROUP_PLAIN_SETS) {
        tt_tristrip **kept = &shell->strip_chain;
        for (tt_tristrip *set : old) {
            // A set stays whole if it has real face attributes and a single region, or if changes
            // are noted on it. With region tristrips on every set stays, so no runs arise and no
            // new set is made.
            bool own = (set->region != -1 && (set->face_flags & ~FACE_TAG_NONE) != 0) || set->change_flags ||
                       set->saved_change_flags || region_tristrips;
            if (own) {
                *kept = set;
                kept = &set->next;
                continue;
            }
            dropped.push_back(set);
            number_faces(set);
            for (int32_t s = 0, at = 0; s < set->strip_count; ++s) {
                int32_t n = set->lengths[s] < 0 ? -set->lengths[s] : set->lengths[s];
                // Shorter strips hold no triangle and are not carried over.
                if (n >= 3) {
                    regroup_run run{};
                    run.vertices = set->vertex_indices + at;
                    run.faces = set->face_numbers + at;
                    run.count = n;
                    run.fan = set->lengths[s] < 0;
                    run.fan_first = run.vertices[0];
                    std::memcpy(run.key.color, set->color, sizeof run.key.color);
                    run.key.color_index = set->color_index;
                    run.key.pattern = set->pattern;
                    run.key.flags = set->face_flags;
                    // The region comes from the strip's first triangle, whose number stands at the
                    // third entry, because a merged set may hold strips of several regions.
                    int32_t face = run.faces[2];
                    run.key.region =
                        shell->face.regions && face >= 0 && face < shell->face_count ? shell->face.regions[face] : 0;
                    runs.push_back(run);
                }
                at += n;
            }
        }
        *kept = nullptr;
        auto joins = [](const regroup_run &r, const regroup_run &h) {
            tt_face_key a = r.key, b = h.key;
            // Different regions may merge unless exactly one of them is -2: 3 joins 7, but not -2.
            // The regions are then zeroed so that face_key_joins does not refuse the pair over
            // them.
            bool regions = a.region == b.region || (a.region != -2 && b.region != -2);
            a.region = b.region = 0;
            return regions && face_key_joins(a, b, false);
        };
        // The tree keeps the addresses of the runs, so insertion waits until the deque is
        // complete. Later members go right behind the head: strips A, B, C of one group come out
        // as A, C, B.
        for (regroup_run &run : runs)
            group_insert(root, &run, joins, less);
    } else {
        // Every mode other than REGROUP_PLAIN_SETS takes this path, and here no old set is kept.
        for (tt_tristrip *set : old) {
            dropped.push_back(set);
            number_faces(set);
            for (int32_t s = 0, at = 0; s < set->strip_count; ++s) {
                int32_t length = set->lengths[s];
                cut_strip(shell, set, at, length, runs);
                at += length < 0 ? -length : length;
            }
        }
        auto joins = [region_tristrips](const regroup_run &r, const regroup_run &h) {
            return face_key_joins(r.key, h.key, region_tristrips);
        };
        for (regroup_run &run : runs)
            group_insert(root, &run, joins, less);
    }
    // The new sets copy vertices and face numbers out of the old ones, so this has to come before
    // the release below.
    emit_groups(shell, root);
    for (tt_tristrip *set : dropped)
        if (set->reference_count-- == 1)
            free_tristrip_set(set);
    finish_regrouping(shell);
}
