/*
 * hidden_line_removal.cpp - the removal half of "hidden line" drawing
 * (see hidden_lines.h): the occluder quadtree, visibility of segments,
 * markers and text, the drawing passes and the release of a state.
 *
 * The quadtree is loose: a cell splits at the 30 and 70 per cent lines of
 * its box, so most triangles fit one overlapping quadrant and only those
 * that straddle both lines go to a straddle cell. Cells split from 16
 * entries up to level 16 (the only recursion, bounded by that level), and
 * each cell is threaded to the cell after its subtree, so a query walks
 * the tree by "first child, else next" without a stack. From 1000000
 * triangles on one entry stands for a whole group.
 *
 * Every pass polls for interruption between records; an abandoned update
 * draws nothing more and leaves no half-computed state behind.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "attributes/attribute_words.h"
#include "attributes/line_styles.h"
#include "database/containers.h"
#include "database/geometry_records.h"
#include "update/device_units.h"
#include "draw/hidden_lines.h"
#include "geometry/polygon_merging.h"
#include "math/world_random.h"
#include "runtime/errors.h"
#include "runtime/events.h"
#include "runtime/memory_pool.h"
#include "update/font_table.h"
#include "text/font_text_drawing.h"
#include "update/cache_release.h"
#include "update/device_colors.h"
#include "update/display.h"
#include "update/net_rendition.h"

/* One occluder entry: a triangle (index of its first point) or a whole
 * group (index -1), with its 2D box. */
struct tt_occluder_entry {
    tt_hlr_triangle_group *group;
    int32_t index;
    float x_min, x_max, y_min, y_max;
};

// Four links serve different walks: first_child and sibling describe the tree, next lets a query
// go on without a stack, and cell_link strings the cells together for release in whatever order
// they were made. Splitting moves a cell's entries down to its children, so a cell has either
// entries or children. The box decides where the cell is split and, below the root, whether a
// query may skip the whole subtree.
struct tt_occluder_cell {
    tt_occluder_cell *first_child;
    tt_occluder_cell *sibling;
    tt_occluder_cell *next;            // the cell after this one's subtree, depth first
    tt_occluder_entry *entries;
    int32_t entry_count;
    tt_hlr_triangle_group *groups;     // root only: the groups the tree owns
    // The release in free_hidden_surface_lists follows this list and not the tree, so a cell made
    // anywhere but in new_cell would leak.
    tt_occluder_cell *cell_link;       // the state's list of every cell
    int32_t level;
    float x_min, x_max, y_min, y_max;
};

namespace {

// The largest number of entries a cell keeps without a split: 15 stay together, 16 are divided.
constexpr int32_t CELL_SPLIT_ENTRIES = 15;
constexpr int32_t CELL_LEVEL_LIMIT = 16;
constexpr int64_t GROUP_ENTRY_TRIANGLES = 1000000;
constexpr float HIDE_TOLERANCE = 1e-4f;
constexpr float SNAP_TOLERANCE = 1e-5f;
// An absolute bound on a 2D cross product, so it depends on the lengths of both the segment and
// the edge as well as on the angle between them.
constexpr float EDGE_CROSS_EPSILON = 1e-5f;
constexpr int32_t POLL_INTERVAL = 512;
constexpr int32_t QUICK_SORT_DEPTH = 1024;
// Compared with high - low, so a range of up to 33 records goes to the exchange sort.
constexpr int32_t EXCHANGE_SORT_SIZE = 32;
constexpr int32_t RUN_BUFFER_POINTS = 256;

/* Line style flags of styles with glyphs at the start, the end or along
 * the line, and the pattern-code bits that leave the end glyphs out. */
constexpr uint32_t STYLE_GLYPHS = LINE_STYLE_START_GLYPH | LINE_STYLE_END_GLYPH | LINE_STYLE_MIDDLE_GLYPH;
// These two bits are ORed into the pattern of a private line part just before a run is drawn; see
// run_buffer::flush.
constexpr uint16_t PATTERN_OMIT_START_GLYPH = 0x1;
constexpr uint16_t PATTERN_OMIT_END_GLYPH = 0x2;

// The cast relies on head being the first member of the record, so that a pointer to the head is
// also a pointer to the record. The marker, text and triangle group lists are walked the same way.
tt_hlr_polyline *next_line(tt_hlr_polyline *line) { return reinterpret_cast<tt_hlr_polyline *>(line->head.next); }

/* ---- polling ---- */

struct poller {
    tt_display *display;
    int32_t count = 0;
    /* True when the update must stop (and then the display is marked). */
    bool stop()
    {
        // A display that is already marked answers at once, without counting. After one pass has
        // stopped, later calls therefore stop too, whichever loop they come from.
        if (display->interruption.interrupted)
            return true;
        // Only one call in 512 goes on to the real check, which keeps polling cheap inside tight
        // loops. The first 511 calls of a poller can return true only through the mark tested
        // above.
        if (++count % POLL_INTERVAL != 0)
            return false;
        if (check_update_interrupt(display)) {
            // The mark is what abandoned() reads, so it carries the stop from the polling loop to
            // the pass sequence in finish_hidden_lines.
            display->interruption.interrupted = -1;
            return true;
        }
        return false;
    }
};

// Reads the mark without polling, so it notices an interruption only after a poller or other code
// has set it.
bool abandoned(const tt_display *display) { return display->interruption.interrupted != 0; }

/* ---- triangle geometry ---- */

int32_t triangle_count(int32_t count) { return count > 0 ? std::max(count - 2, 0) : -count / 3; }
// The sign of count selects the layout: positive is a strip of that many points, negative is
// separate triangles. A count of 5 gives 3 triangles starting at points 0, 1 and 2; a count of -9
// gives 3 triangles starting at 0, 3 and 6. In both layouts a triangle is three consecutive points
// from its first.
int32_t triangle_first(int32_t count, int32_t k) { return count > 0 ? k : 3 * k; }

// The plane n . p + d = 0 with n of unit length, so distance() gives true distances that can be
// compared with the displacement threshold. When valid is false, the other fields must not be
// used.
struct triangle_plane {
    float n[3];
    float d;
    bool valid;
};

// The normal is the cross product of two edges, turned so that its z is not negative. A positive
// distance then means the side of greater z, which is the far side here, whichever way the
// triangle winds. For (0,0,5), (10,0,5), (0,10,5) the product is (0,0,100), the plane is n =
// (0,0,1), d = -5, and a point at z = 8 lies 3 behind it.
triangle_plane plane_of(const float *p0, const float *p1, const float *p2)
{
    triangle_plane out{};
    float a[3] = {p0[0] - p1[0], p0[1] - p1[1], p0[2] - p1[2]};
    float b[3] = {p1[0] - p2[0], p1[1] - p2[1], p1[2] - p2[2]};
    out.n[0] = a[1] * b[2] - a[2] * b[1];
    out.n[1] = a[2] * b[0] - a[0] * b[2];
    out.n[2] = a[0] * b[1] - a[1] * b[0];
    float length = std::sqrt(out.n[0] * out.n[0] + out.n[1] * out.n[1] + out.n[2] * out.n[2]);
    // A triangle without area has no plane. It is returned with valid still false from the zero
    // initialisation, and the callers treat it as hiding nothing.
    if (length == 0.0f)
        return out;
    // Strip triangles alternate their winding, so without this flip every second one would report
    // behind as in front.
    float scale = (out.n[2] < 0.0f ? -1.0f : 1.0f) / length;
    for (float &c : out.n)
        c *= scale;
    out.d = -(out.n[0] * p0[0] + out.n[1] * p0[1] + out.n[2] * p0[2]);
    out.valid = true;
    return out;
}

float distance(const triangle_plane &plane, const float *p)
{
    return plane.n[0] * p[0] + plane.n[1] * p[1] + plane.n[2] * p[2] + plane.d;
}

/* Strictly inside in x and y; points on an edge are outside. */
bool inside_triangle(const float *p0, const float *p1, const float *p2, float qx, float qy)
{
    // Each term is the cross product of one edge with the vector to the point. Requiring equal
    // signs, not positive ones, accepts both windings. For (0,0), (10,0), (0,10) the point (2,3)
    // gives 30, 50 and 20 and is inside; (0,3) gives e3 = 0 and is outside.
    float e1 = (p1[0] - p0[0]) * (qy - p0[1]) - (qx - p0[0]) * (p1[1] - p0[1]);
    float e2 = (qy - p1[1]) * (p2[0] - p1[0]) - (qx - p1[0]) * (p2[1] - p1[1]);
    float e3 = (p0[0] - p2[0]) * (qy - p2[1]) - (qx - p2[0]) * (p0[1] - p2[1]);
    return e1 * e2 > 0.0f && e1 * e3 > 0.0f;
}

// The direction is not normalised: t = 0 is the start of the segment and t = 1 its end. Depth is
// interpolated along with x and y, which the plane tests rely on.
void point_at(const tt_hlr_segment *s, float t, float *out)
{
    for (int c = 0; c < 3; ++c)
        out[c] = s->start[c] + t * s->direction[c];
}

/* ---- the tree ---- */

tt_occluder_cell *new_cell(tt_hidden_line_state *state, int32_t level)
{
    // Zeroed memory matters: links, entry count and box start at 0, and the build and split code
    // fill in only what they need.
    auto *cell = static_cast<tt_occluder_cell *>(pool_alloc_zeroed(sizeof(tt_occluder_cell)));
    cell->level = level;
    cell->cell_link = state->cells;
    state->cells = cell;
    return cell;
}

// The pool is told the block size, computed here from entry_count. An entry array must therefore
// be allocated for exactly the number of entries it ends up with.
void free_entries(tt_occluder_cell *cell)
{
    pool_free(static_cast<size_t>(std::max(cell->entry_count, 0)) * sizeof(tt_occluder_entry), cell->entries);
    cell->entries = nullptr;
    cell->entry_count = 0;
}

// Used where the box must follow the contents: the root, which may receive triangles beyond the
// pixel rectangle, and the straddle cells.
void grow(tt_occluder_cell *cell, const tt_occluder_entry &e)
{
    cell->x_min = std::min(cell->x_min, e.x_min);
    cell->x_max = std::max(cell->x_max, e.x_max);
    cell->y_min = std::min(cell->y_min, e.y_min);
    cell->y_max = std::max(cell->y_max, e.y_max);
}

/* Splits a cell into up to five children (see the banner); the quadrant
 * children are split again, so the depth is bounded by CELL_LEVEL_LIMIT. */
void split_occluder_cell(tt_hidden_line_state *state, tt_occluder_cell *cell)
{
    // A cell at the level limit keeps its entries however many there are. This ends the recursion
    // for triangles that keep falling into the same quadrant, such as many copies of one triangle.
    if (cell->entry_count <= CELL_SPLIT_ENTRIES || cell->level >= CELL_LEVEL_LIMIT)
        return;
    float w = cell->x_max - cell->x_min, h = cell->y_max - cell->y_min;
    // In a box from 0 to 100 the lines are at 30 and 70, so left children cover 0..70 and right
    // children 30..100. An entry spanning 10..60 goes left, 35..95 goes right, and 10..80 fits
    // neither.
    float xa = cell->x_min + 0.3f * w, xb = cell->x_min + 0.7f * w;
    float ya = cell->y_min + 0.3f * h, yb = cell->y_min + 0.7f * h;
    // Class 0 left-top, 1 left-bottom, 2 right-bottom, 3 right-top, 4 straddle.
    auto class_of = [&](const tt_occluder_entry &e) {
        // An entry lying wholly between the two lines, such as 40..60, fits both sides and is
        // counted as right, because its minimum is past the first line. Each entry thus has
        // exactly one class, and it fits inside the box of the quadrant it is given.
        int x = e.x_min <= xa && e.x_max <= xb ? 0 : e.x_min > xa ? 1 : -1;
        int y = e.y_min <= ya && e.y_max <= yb ? 0 : e.y_min > ya ? 1 : -1;
        if (x < 0 || y < 0)
            return 4;
        if (x == 0)
            return y == 1 ? 0 : 1;
        return y == 0 ? 2 : 3;
    };
    // A counting pass comes first so that each child's array can be allocated at its exact size,
    // as free_entries requires.
    int32_t counts[5] = {};
    for (int32_t i = 0; i < cell->entry_count; ++i)
        ++counts[class_of(cell->entries[i])];
    if (counts[4] == cell->entry_count)
        return;  // nothing would leave the cell
    tt_occluder_cell *children[5] = {};
    // Children are appended through a pointer to the last link, so siblings stand in class order
    // and empty classes get no cell.
    tt_occluder_cell **link = &cell->first_child;
    for (int k = 0; k < 5; ++k) {
        if (!counts[k])
            continue;
        tt_occluder_cell *child = children[k] = new_cell(state, cell->level + 1);
        child->entries = pool_array<tt_occluder_entry>(static_cast<size_t>(counts[k]));
        bool left = k == 0 || k == 1, bottom = k == 1 || k == 2;
        if (k == 4) {
            // The box of a straddle cell starts inside out and is grown around the entries as they
            // arrive, since no quadrant bounds them.
            child->x_min = child->y_min = 1e30f;
            child->x_max = child->y_max = -1e30f;
        } else {
            child->x_min = left ? cell->x_min : xa;
            child->x_max = left ? xb : cell->x_max;
            child->y_min = bottom ? cell->y_min : ya;
            child->y_max = bottom ? yb : cell->y_max;
        }
        *link = child;
        link = &child->sibling;
    }
    for (int32_t i = 0; i < cell->entry_count; ++i) {
        const tt_occluder_entry &e = cell->entries[i];
        int k = class_of(e);
        tt_occluder_cell *child = children[k];
        // The child's entry_count serves as the fill position and reaches counts[k] at the end of
        // the loop, so count and allocation agree again.
        child->entries[child->entry_count++] = e;
        if (k == 4)
            grow(child, e);
    }
    // Must follow the loop above, which still reads the entries through references. Since the
    // parent gives up its array, an entry lives in one cell and a query meets it at most once.
    free_entries(cell);
    // The straddle child, class 4, is left out: it is not split again and may hold more than 15
    // entries.
    for (int k = 0; k < 4; ++k)
        if (children[k])
            split_occluder_cell(state, children[k]);
}

/* Threads the tree: each cell's next is the cell after its subtree. The
 * walk keeps an explicit stack bounded by the level limit. */
void thread_cells(tt_occluder_cell *root)
{
    struct frame {
        tt_occluder_cell *cell;
        tt_occluder_cell *after;
    };
    // Popping a cell and pushing up to five children adds at most 4 frames per level. Cells of
    // levels 0 to 15 can have children, so 1 + 16 * 4 = 65 frames are the most in use, within the
    // 90 reserved. Raising the number of children or the level limit changes this sum.
    frame stack[(CELL_LEVEL_LIMIT + 2) * 5];
    int top = 0;
    stack[top++] = {root, nullptr};
    while (top > 0) {
        frame f = stack[--top];
        f.cell->next = f.after;
        // A child is followed by its sibling, and the last child by whatever follows its parent.
        // With root children A and B, A and the last cell below A both lead to B, and B leads to
        // null, which ends a query.
        for (tt_occluder_cell *c = f.cell->first_child; c; c = c->sibling)
            stack[top++] = {c, c->sibling ? c->sibling : f.after};
    }
}

// Supplies one rendition from which the pixel rectangle for the root box is read. The lists are
// tried in turn and the first record found decides; the result is null when all four lists are
// empty.
const tt_net_rendition *first_rendition(const tt_hidden_line_state *state)
{
    if (state->polylines)
        return state->polylines->head.rendition;
    if (state->markers)
        return state->markers->head.rendition;
    if (state->text)
        return state->text->head.rendition;
    return state->triangle_groups ? state->triangle_groups->head.rendition : nullptr;
}

// Moves the state's triangle groups into a new tree. It expects to run once per state, before the
// visibility passes, which read state->occluder_root.
void build_occluder_tree(tt_hidden_line_state *state)
{
    tt_occluder_cell *root = state->occluder_root = new_cell(state, 0);
    const tt_net_rendition *first = first_rendition(state);
    if (first && first->transform) {
        // The rectangle is read as x minimum, x maximum, y minimum, y maximum. It is only a
        // starting box; without a transform the box starts at the zeros of the new cell and grows
        // from there.
        const int32_t *w = first->transform->pixel_rectangle;
        root->x_min = static_cast<float>(w[0]), root->x_max = static_cast<float>(w[1]);
        root->y_min = static_cast<float>(w[2]), root->y_max = static_cast<float>(w[3]);
    }
    int64_t total = 0;
    int32_t groups = 0;
    for (tt_hlr_triangle_group *g = state->triangle_groups; g; g = reinterpret_cast<tt_hlr_triangle_group *>(g->head.next)) {
        total += triangle_count(g->count);
        ++groups;
    }
    // For very large scenes the memory for one entry per triangle is traded for time: a query then
    // returns a group, and the caller has to test its triangles one after another.
    bool per_group = total >= GROUP_ENTRY_TRIANGLES;
    int64_t entries = per_group ? groups : total;
    root->entries = pool_array<tt_occluder_entry>(static_cast<size_t>(entries));
    for (tt_hlr_triangle_group *g = state->triangle_groups; g; g = reinterpret_cast<tt_hlr_triangle_group *>(g->head.next)) {
        // Takes the 2D bounds of a run of consecutive points, each three floats, ignoring z. At
        // least one point is required, because the first is read before the loop.
        auto box_of = [&](int32_t first_point, int32_t points, tt_occluder_entry &e) {
            const float *p = g->points + 3 * static_cast<size_t>(first_point);
            e.x_min = e.x_max = p[0];
            e.y_min = e.y_max = p[1];
            for (int32_t i = 1; i < points; ++i) {
                e.x_min = std::min(e.x_min, p[3 * i]), e.x_max = std::max(e.x_max, p[3 * i]);
                e.y_min = std::min(e.y_min, p[3 * i + 1]), e.y_max = std::max(e.y_max, p[3 * i + 1]);
            }
        };
        int32_t triangles = triangle_count(g->count);
        if (per_group) {
            // A group without triangles gets no entry, which is how fewer entries than allocated
            // can come about. Without group entries this cannot happen, as the total is then the
            // exact number of triangles.
            if (triangles <= 0)
                continue;
            tt_occluder_entry &e = root->entries[root->entry_count++];
            e.group = g;
            e.index = -1;
            // For separate triangles the point count is rebuilt from the whole triangles, so
            // leftover points of an uneven count do not widen the box.
            box_of(0, g->count > 0 ? g->count : 3 * triangles, e);
            grow(root, e);
            continue;
        }
        for (int32_t k = 0; k < triangles; ++k) {
            tt_occluder_entry &e = root->entries[root->entry_count++];
            e.group = g;
            e.index = triangle_first(g->count, k);
            box_of(e.index, 3, e);
            grow(root, e);
        }
    }
    // The groups now belong to the tree.
    root->groups = state->triangle_groups;
    // Clearing the state's pointer keeps a single owner. free_hidden_surface_lists frees both the
    // groups of the cells and those of the state, and would otherwise free them twice.
    state->triangle_groups = nullptr;
    if (root->entry_count < entries) {
        // Groups without triangles left room unused: keep the exact size.
        auto *exact = pool_array<tt_occluder_entry>(static_cast<size_t>(root->entry_count));
        if (root->entry_count)
            std::memcpy(exact, root->entries, static_cast<size_t>(root->entry_count) * sizeof(tt_occluder_entry));
        // The old block is returned with the size it was allocated with, while the new one matches
        // entry_count, from which free_entries will compute the size.
        pool_free(static_cast<size_t>(entries) * sizeof(tt_occluder_entry), root->entries);
        root->entries = exact;
    }
    // Threading must come after splitting, since it copies the final sibling and child links into
    // next.
    split_occluder_cell(state, root);
    thread_cells(root);
}

/* A query over the tree: entries whose boxes overlap the query box,
 * touching included. */
class occluder_query {
public:
    // One object makes one pass through the tree and cannot be restarted; a new search needs a new
    // query.
    explicit occluder_query(tt_occluder_cell *root) : cell_(root) {}

    // Returns the next overlapping entry, or null when the tree is exhausted. The box is passed at
    // every call, so a caller may shrink it as it goes. It should not grow, because subtrees
    // already skipped are not visited again.
    const tt_occluder_entry *next(float x0, float x1, float y0, float y1)
    {
        while (cell_) {
            // The box is tested only on entering a cell, not when resuming in the middle of its
            // entries. The root is exempt and has its entries tested one by one.
            if (cursor_ == 0 && cell_->level > 0 && !overlaps(cell_->x_min, cell_->x_max, cell_->y_min,
                                                               cell_->y_max, x0, x1, y0, y1)) {
                // The subtree is skipped as a whole, which requires a cell's box to enclose the
                // entries of its descendants.
                cell_ = cell_->next;
                continue;
            }
            while (cursor_ < cell_->entry_count) {
                const tt_occluder_entry &e = cell_->entries[cursor_++];
                if (overlaps(e.x_min, e.x_max, e.y_min, e.y_max, x0, x1, y0, y1))
                    return &e;
            }
            // Runs once the cell's own entries are used up: down to the first child if there is
            // one, otherwise past the subtree.
            cell_ = cell_->first_child ? cell_->first_child : cell_->next;
            cursor_ = 0;
        }
        return nullptr;
    }

private:
    static bool overlaps(float ex0, float ex1, float ey0, float ey1, float x0, float x1, float y0, float y1)
    {
        return x0 <= ex1 && y0 <= ey1 && ex0 <= x1 && ey0 <= y1;
    }
    tt_occluder_cell *cell_;
    int32_t cursor_ = 0;
};

/* ---- one segment against one triangle ---- */

/* The parameter along the segment where its line crosses the edge a-b
 * (edge parameter 0..1), or false. */
bool edge_crossing(const tt_hlr_segment *s, const float *a, const float *b, float *t)
{
    // Solves start + t * direction = a + u * (b - a) in x and y by Cramer's rule. A segment from
    // (0,0) with direction (10,0) and an edge from (5,-5) to (5,5) give cross = 100, t = 50 / 100
    // = 0.5 and u = 50 / 100 = 0.5.
    float ex = b[0] - a[0], ey = b[1] - a[1];
    float cross = s->direction[0] * ey - s->direction[1] * ex;
    // Near-parallel lines have no usable crossing. A segment seen end on has a direction of 0 in x
    // and y, so it also leaves here for every edge and needs its own test in
    // clip_segment_by_triangle.
    if (std::fabs(cross) < EDGE_CROSS_EPSILON)
        return false;
    float dx = a[0] - s->start[0], dy = a[1] - s->start[1];
    float ts = (dx * ey - dy * ex) / cross;
    float u = (dx * s->direction[1] - dy * s->direction[0]) / cross;
    // Only the edge is bounded here. The segment parameter may come out below 0 or above 1, and
    // the callers decide what such a crossing means.
    if (u < 0.0f || u > 1.0f)
        return false;
    *t = ts;
    return true;
}

// The box covers just the part between visible_start and visible_end. Hiding an end therefore
// narrows the rest of the tree query for this segment.
void recompute_box(tt_hlr_segment *s)
{
    float a[3], b[3];
    point_at(s, s->visible_start, a);
    point_at(s, s->visible_end, b);
    s->x_min = std::min(a[0], b[0]), s->x_max = std::max(a[0], b[0]);
    s->y_min = std::min(a[1], b[1]), s->y_max = std::max(a[1], b[1]);
}

void free_intervals(tt_hlr_segment *s)
{
    for (tt_hlr_interval *i = s->first_hidden; i;) {
        tt_hlr_interval *next = i->next;
        pool_free(sizeof(tt_hlr_interval), i);
        i = next;
    }
    s->first_hidden = s->last_hidden = nullptr;
}

// Both ends at 1 are the code for a segment with nothing visible, as tested by wholly_hidden. The
// intervals are dropped because they describe gaps within a visible range that no longer exists.
void hide_whole(tt_hlr_segment *s)
{
    s->visible_start = s->visible_end = 1.0f;
    free_intervals(s);
}

bool wholly_hidden(const tt_hlr_segment *s) { return s->visible_start >= 1.0f && s->visible_end >= 1.0f; }

// The conditional expressions choose between a neighbour's link and the list head or tail, so
// removing the first, the last or the sole interval needs no separate case. The interval is freed;
// callers must fetch its next pointer beforehand.
void unlink_interval(tt_hlr_segment *s, tt_hlr_interval *i)
{
    (i->previous ? i->previous->next : s->first_hidden) = i->next;
    (i->next ? i->next->previous : s->last_hidden) = i->previous;
    pool_free(sizeof(tt_hlr_interval), i);
}

} // namespace

// Marks a..b as hidden. Visibility is kept as one range, visible_start to visible_end, less a
// sorted list of intervals more than the tolerance apart. From 0..1, hiding 0.2..0.4 and then
// 0.3..0.6 leaves one interval 0.2..0.6; hiding 0..0.25 then removes it and moves visible_start to
// 0.6.
void hide_segment_interval(tt_hlr_segment *s, float a, float b)
{
    if (!s || a >= 1.0f || b < a || wholly_hidden(s))
        return;
    float &t0 = s->visible_start, &t1 = s->visible_end;
    if (a <= t0 + HIDE_TOLERANCE) {
        float start = b;
        // Intervals touched by the hidden part are absorbed, and the start jumps to their end.
        // Comparing with b, not with the advancing start, is enough because the next interval
        // begins beyond the end of the previous one.
        while (s->first_hidden && s->first_hidden->start < b + HIDE_TOLERANCE) {
            start = std::max(start, s->first_hidden->end);
            unlink_interval(s, s->first_hidden);
        }
        // The maximum keeps the start from moving back when a..b lies wholly before the visible
        // range.
        t0 = std::max(t0, start);
        // What remains is shorter than the tolerance, so it is treated as nothing and not left
        // behind as a speck.
        if (t0 >= t1 - HIDE_TOLERANCE)
            hide_whole(s);
        else
            recompute_box(s);
        return;
    }
    // The mirror image of the case above, working from the tail of the list and moving visible_end
    // down.
    if (b >= t1 - HIDE_TOLERANCE) {
        float end = a;
        while (s->last_hidden && s->last_hidden->end > a - HIDE_TOLERANCE) {
            end = std::min(end, s->last_hidden->start);
            unlink_interval(s, s->last_hidden);
        }
        t1 = std::min(t1, end);
        if (t1 <= t0 + HIDE_TOLERANCE)
            hide_whole(s);
        else
            recompute_box(s);
        return;
    }
    // Inside the range: merge with every interval it overlaps or touches.
    tt_hlr_interval *after = s->first_hidden;
    // Intervals ending clearly before a stay untouched. After this loop, after is the first that
    // can be merged or that lies behind the new one.
    while (after && after->end < a - HIDE_TOLERANCE)
        after = after->next;
    while (after && after->start <= b + HIDE_TOLERANCE) {
        // Both limits may widen, and the widened b is used for the next comparison, so one new
        // interval can bridge several old ones.
        a = std::min(a, after->start);
        b = std::max(b, after->end);
        tt_hlr_interval *next = after->next;
        unlink_interval(s, after);
        after = next;
    }
    auto *interval = static_cast<tt_hlr_interval *>(pool_alloc_zeroed(sizeof(tt_hlr_interval)));
    interval->start = a;
    interval->end = b;
    interval->next = after;
    // The predecessor is read from after, or from the tail when the new interval goes to the end
    // of the list. The two assignments below then cover the head and tail cases.
    interval->previous = after ? after->previous : s->last_hidden;
    (interval->previous ? interval->previous->next : s->first_hidden) = interval;
    (after ? after->previous : s->last_hidden) = interval;
}

// Finds which part of the visible range lies behind the triangle and inside its outline, and
// passes it to hide_segment_interval. There are three situations: the segment pierces the
// triangle, it passes over the outline without piercing it, or it is seen end on. Greater distance
// from the plane means farther away, and threshold says how far behind a part must be.
void clip_segment_by_triangle(tt_hlr_segment *s, const float *p0, const float *p1, const float *p2, float threshold)
{
    if (wholly_hidden(s))
        return;
    triangle_plane plane = plane_of(p0, p1, p2);
    if (!plane.valid)
        return;
    // These are copies of the current range, so the calculations below are unaffected when
    // hide_segment_interval changes the segment.
    float t0 = s->visible_start, t1 = s->visible_end;
    float q0[3], q1[3];
    point_at(s, t0, q0);
    point_at(s, t1, q1);
    float d0 = distance(plane, q0), d1 = distance(plane, q1);
    // Neither end is far enough behind the plane, so nothing between them is either. Written as a
    // negation, the test also returns when both distances are NaN.
    if (!(d0 >= threshold || d1 >= threshold))
        return;
    const float *edges[3][2] = {{p0, p1}, {p1, p2}, {p2, p0}};
    if (d0 * d1 < 0.0f) {
        // Linear interpolation to distance 0: with distances 3 at t0 = 0 and -1 at t1 = 1 the
        // crossing is at 3 / 4 = 0.75.
        float tc = t0 + (t1 - t0) * d0 / (d0 - d1);
        float qc[3];
        point_at(s, tc, qc);
        if (inside_triangle(p0, p1, p2, qc[0], qc[1])) {
            // The start side is the far side, so the hidden part ends at the piercing point tc. It
            // begins at t0 if that point is within the outline too, and otherwise where the line
            // enters the outline. A triangle is convex, so there is one such entry before tc.
            if (d0 > 0.0f) {
                if (inside_triangle(p0, p1, p2, q0[0], q0[1])) {
                    hide_segment_interval(s, t0, tc);
                    return;
                }
                for (auto &e : edges) {
                    float t;
                    if (edge_crossing(s, e[0], e[1], &t) && t > 0.0f && t < tc) {
                        hide_segment_interval(s, t, tc);
                        return;
                    }
                }
                return;
            }
            // The end side is the far side: the hidden part begins at tc and runs to t1, or to the
            // edge by which the line leaves the outline.
            if (inside_triangle(p0, p1, p2, q1[0], q1[1])) {
                hide_segment_interval(s, tc, t1);
                return;
            }
            for (auto &e : edges) {
                float t;
                if (edge_crossing(s, e[0], e[1], &t) && t > tc && t < 1.0f) {
                    hide_segment_interval(s, tc, t);
                    return;
                }
            }
            // A segment that pierces the triangle inside its outline is finished here even if no
            // edge qualified. The general case below would hide the stretch in front of the plane
            // as well.
            return;
        }
    }
    // The line meets the outline in at most two distinct places, and the stretch between them is
    // the candidate for hiding.
    float found[2];
    int count = 0;
    for (auto &e : edges) {
        float t;
        if (count == 2 || !edge_crossing(s, e[0], e[1], &t))
            continue;
        // A crossing within the visible range counts only if it is not clearly in front of the
        // plane. One outside the range is kept without a depth test, since it serves merely as a
        // limit that is clamped below.
        if (t >= t0 && t <= t1) {
            float q[3];
            point_at(s, t, q);
            if (distance(plane, q) < -threshold)
                continue;
        }
        // A line through a corner meets two edges at the same parameter. Counting that once leaves
        // room for the crossing of the third edge.
        if (count == 1 && t == found[0])
            continue;
        found[count++] = t;
    }
    if (count == 2) {
        // Crossings at -0.5 and 0.4 with a range of 0..1 give 0..0.4. Crossings at 1.2 and 1.5
        // give lo = 1.2 and hi = 1, so nothing is hidden.
        float lo = std::max(t0, std::min(found[0], found[1]));
        float hi = std::min(t1, std::max(found[0], found[1]));
        if (lo < hi)
            hide_segment_interval(s, lo, hi);
        return;
    }
    // A segment along z projects to a single point and has no edge crossings. Its start point
    // decides for the whole of it.
    if (s->direction[0] == 0.0f && s->direction[1] == 0.0f && distance(plane, s->start) >= threshold &&
        inside_triangle(p0, p1, p2, s->start[0], s->start[1]))
        hide_whole(s);
}

// Tests one triangle when index is 0 or more, or the whole group when it is negative. The index is
// that of the triangle's first point, not its ordinal. Excluded names a triangle to leave out of a
// group search, so that a face does not hide itself; it has no effect on a single triangle.
// Callers with nothing to exclude pass -2, which no first point can equal.
bool point_hidden_by_triangle(const tt_hlr_triangle_group *group, int32_t index, const float *point,
                              int32_t excluded, float threshold)
{
    if (!group || !point)
        return false;
    auto hides = [&](int32_t first) {
        const float *p = group->points + 3 * static_cast<size_t>(first);
        triangle_plane plane = plane_of(p, p + 3, p + 6);
        // The sideways test is strict, so a point exactly on the shared edge of two triangles is
        // hidden by neither of them.
        return plane.valid && distance(plane, point) >= threshold && inside_triangle(p, p + 3, p + 6, point[0], point[1]);
    };
    if (index >= 0)
        return hides(index);
    int32_t triangles = triangle_count(group->count);
    for (int32_t k = 0; k < triangles; ++k) {
        int32_t first = triangle_first(group->count, k);
        if (first != excluded && hides(first))
            return true;
    }
    return false;
}

namespace {

// The least distance behind a face at which something counts as hidden, taken from the rendition
// of the thing being hidden and not from the face. At 0 a line lying exactly in the plane of a
// face is treated as behind it; a positive displacement leaves that line visible.
float face_displacement(const tt_net_rendition *rendition)
{
    return rendition && rendition->window ? rendition->window->hidden_line_displacement : 0.0f;
}

/* ---- the visibility passes ---- */

bool hide_polyline_segments(tt_hidden_line_state *state, poller &poll)
{
    for (tt_hlr_polyline *line = state->polylines; line; line = next_line(line)) {
        // Polled once per polyline, so a polyline with many segments is completed before an
        // interruption is noticed.
        if (poll.stop())
            return false;
        float threshold = face_displacement(line->head.rendition);
        for (tt_hlr_segment *s = line->segments; s; s = s->next) {
            occluder_query query(state->occluder_root);
            while (!wholly_hidden(s)) {
                // The box fields are read afresh for each call, because clipping shrinks them and
                // later parts of the tree may then be skipped.
                const tt_occluder_entry *e = query.next(s->x_min, s->x_max, s->y_min, s->y_max);
                if (!e)
                    break;
                const tt_hlr_triangle_group *g = e->group;
                if (e->index >= 0) {
                    const float *p = g->points + 3 * static_cast<size_t>(e->index);
                    clip_segment_by_triangle(s, p, p + 3, p + 6, threshold);
                } else {
                    int32_t triangles = triangle_count(g->count);
                    // A group entry has just one box for all its triangles, so each is clipped in
                    // turn until the segment is used up.
                    for (int32_t k = 0; k < triangles && !wholly_hidden(s); ++k) {
                        const float *p = g->points + 3 * static_cast<size_t>(triangle_first(g->count, k));
                        clip_segment_by_triangle(s, p, p + 3, p + 6, threshold);
                    }
                }
            }
            // Removes rounding remnants at the ends. The drawing passes compare with exactly 0 and
            // 1 to decide whether a run carries on into the neighbouring segment, so an end at
            // 0.000001 would break the line at the joint.
            if (s->visible_start < SNAP_TOLERANCE)
                s->visible_start = 0.0f;
            if (s->visible_end > 1.0f - SNAP_TOLERANCE)
                s->visible_end = 1.0f;
        }
    }
    return true;
}

bool point_hidden(tt_hidden_line_state *state, const float *point, float threshold)
{
    // A point is searched for as a box without extent, which works because the overlap test counts
    // touching.
    occluder_query query(state->occluder_root);
    while (const tt_occluder_entry *e = query.next(point[0], point[0], point[1], point[1]))
        if (point_hidden_by_triangle(e->group, e->index, point, -2, threshold))
            return true;
    return false;
}

bool mark_hidden_markers(tt_hidden_line_state *state, poller &poll)
{
    for (tt_hlr_marker *m = state->markers; m; m = reinterpret_cast<tt_hlr_marker *>(m->head.next)) {
        if (poll.stop())
            return false;
        // A marker is judged by its centre point alone and is shown or hidden as a whole.
        m->visible = point_hidden(state, m->point, face_displacement(m->head.rendition)) ? 0 : 1;
    }
    return true;
}

bool mark_hidden_text(tt_hidden_line_state *state, poller &poll)
{
    for (tt_hlr_text *t = state->text; t; t = reinterpret_cast<tt_hlr_text *>(t->head.next)) {
        if (poll.stop())
            return false;
        // The anchor is always sampled. If character sizes are present, the other three corners
        // and the centre of the first character's box are added, giving five samples.
        float samples[5][3];
        int n = 1;
        std::memcpy(samples[0], t->anchor, sizeof samples[0]);
        if (t->character_sizes) {
            // u runs along the width and v along the height of the character. Turned by 90
            // degrees, a character of 10 by 20 has u = (0,10) and v = (-20,0), apart from
            // rounding.
            float u[2] = {t->character_sizes[0], 0.0f}, v[2] = {0.0f, t->character_sizes[1]};
            const tt_text_rendition *part = t->head.rendition->text;
            if (part && part->rotation != 0.0f) {
                float a = part->rotation * 3.14159265f / 180.0f, c = std::cos(a), s = std::sin(a);
                float ux = u[0] * c - u[1] * s, uy = u[0] * s + u[1] * c;
                float vx = v[0] * c - v[1] * s, vy = v[0] * s + v[1] * c;
                u[0] = ux, u[1] = uy, v[0] = vx, v[1] = vy;
            }
            const float offsets[4][2] = {{u[0], u[1]},
                                         {v[0], v[1]},
                                         {u[0] + v[0], u[1] + v[1]},
                                         {(u[0] + v[0]) / 2, (u[1] + v[1]) / 2}};
            for (const auto &o : offsets) {
                samples[n][0] = t->anchor[0] + o[0];
                samples[n][1] = t->anchor[1] + o[1];
                // The samples share the anchor's depth, so text is treated as facing the viewer.
                samples[n][2] = t->anchor[2];
                ++n;
            }
        }
        float threshold = face_displacement(t->head.rendition);
        // The string is hidden when more than half its samples are. With five samples the third
        // hidden one decides, with one sample the first does, and the remaining samples are then
        // not tested.
        int hidden = 0;
        t->visible = 1;
        for (int i = 0; i < n; ++i)
            if (point_hidden(state, samples[i], threshold) && ++hidden > n / 2) {
                t->visible = 0;
                break;
            }
    }
    return true;
}

/* ---- sorting ---- */

template <typename T, typename Key>
void exchange_sort(T *items, int32_t low, int32_t high, Key key)
{
    // Takes quadratic time, which is acceptable for the short ranges it normally gets. It also
    // finishes a range of whatever size when the quicksort has used up its depth.
    for (int32_t p = low; p <= high; ++p)
        for (int32_t q = p + 1; q <= high; ++q)
            if (key(items[q]) > key(items[p]))
                std::swap(items[p], items[q]);
}

/* Greatest key first. Recurses on the left part only, with a depth limit;
 * the right part is looped on. */
template <typename T, typename Key>
void quick_sort_hlr_records(T *items, int32_t low, int32_t high, int32_t limit, Key key)
{
    while (low < high) {
        if (high - low <= EXCHANGE_SORT_SIZE) {
            exchange_sort(items, low, high, key);
            return;
        }
        // The limit falls both with each recursion and with each turn of the loop. When it is
        // spent, the event is reported and the range is still sorted completely, only more slowly.
        if (limit <= 0) {
            report_sort_depth_limit();
            exchange_sort(items, low, high, key);
            return;
        }
        uint32_t n = static_cast<uint32_t>(high - low + 1);
        // Three positions are drawn at random and the median of their keys becomes the pivot,
        // which makes a run of bad splits unlikely even on sorted input. Keys 5, 2 and 9 select
        // the 5. The sort is not stable: records with equal keys may end up in a different
        // relative order.
        int32_t i1 = low + static_cast<int32_t>(world_random(n));
        int32_t i2 = low + static_cast<int32_t>(world_random(n));
        int32_t i3 = low + static_cast<int32_t>(world_random(n));
        float k1 = key(items[i1]), k2 = key(items[i2]), k3 = key(items[i3]);
        int32_t median = (k1 <= k2) == (k2 <= k3) ? i2 : (k2 <= k1) == (k1 <= k3) ? i1 : i3;
        // The pivot is parked at the end of the range, outside the part being partitioned, until
        // its final place is known.
        std::swap(items[median], items[high]);
        float pivot = key(items[high]);
        // Three-way partition: greater | equal | smaller.
        int32_t lt = low, gt = high - 1, i = low;
        while (i <= gt) {
            float k = key(items[i]);
            if (k > pivot)
                std::swap(items[i++], items[lt++]);
            else if (k < pivot)
                std::swap(items[i], items[gt--]);
            else
                ++i;
        }
        // Here i is the first position of the smaller part, so swapping the pivot in joins it to
        // the equal ones. Positions lt..i are then final and are left out of further sorting,
        // which keeps ranges of many equal depths fast.
        std::swap(items[i], items[high]);
        int32_t left_end = lt - 1, right_start = i + 1;
        quick_sort_hlr_records(items, low, left_end, limit - 1, key);
        low = right_start;
        --limit;
    }
}

// Orders the polylines from the greatest z to the smallest, so nearer lines are drawn over farther
// ones. The depth of a polyline is the z of its first segment's start, or 0 if it has no segments.
void sort_hlr_polylines(tt_hidden_line_state *state)
{
    int32_t count = 0;
    for (tt_hlr_polyline *l = state->polylines; l; l = next_line(l))
        ++count;
    if (count < 2)
        return;
    auto **lines = pool_array<tt_hlr_polyline *>(static_cast<size_t>(count));
    int32_t at = 0;
    for (tt_hlr_polyline *l = state->polylines; l; l = next_line(l))
        lines[at++] = l;
    quick_sort_hlr_records(lines, 0, count - 1, QUICK_SORT_DEPTH,
                           [](const tt_hlr_polyline *l) { return l->segments ? l->segments->start[2] : 0.0f; });
    // The list is relinked from the sorted array. The last record must get a null link, as its old
    // one may point back into the list.
    for (int32_t i = 0; i < count; ++i)
        lines[i]->head.next = i + 1 < count ? &lines[i + 1]->head : nullptr;
    state->polylines = lines[0];
    pool_free(static_cast<size_t>(count) * sizeof(tt_hlr_polyline *), lines);
}

/* ---- colours ---- */

/* P + (W - P) x dim per component, W the window colour (the mean of the
 * window and contrast colours for gradient window patterns). */
uint32_t dimmed_color(const tt_net_rendition *rendition, uint32_t device_color)
{
    const tt_display *display = rendition->display;
    float window[3] = {0, 0, 0};
    if (rendition->extent) {
        const tt_extent_rendition *e = rendition->extent;
        for (int c = 0; c < 3; ++c)
            window[c] = e->window_color_rgb[c];
        // Averages the two window colours, so that parts are dimmed towards a middle tone and not
        // towards one end of the gradient.
        if (e->pattern >= 18 && e->pattern <= 25)
            for (int c = 0; c < 3; ++c)
                window[c] = 0.5f * (e->window_color_rgb[c] + e->window_contrast_rgb[c]);
    }
    // The dim factor leaves the colour alone at 0 and yields the window colour at 1. A component
    // of 0.2 against a window of 1.0 with a factor of 0.5 becomes 0.6.
    float dim = rendition->window ? rendition->window->hidden_line_dim : 0.0f;
    float rgb[3];
    device_color_to_rgb(display, device_color, rgb);
    for (int c = 0; c < 3; ++c)
        rgb[c] += (window[c] - rgb[c]) * dim;
    return find_device_color(rendition, rgb);
}

/* A packed colour blended byte by byte towards the window colour. */
uint32_t dimmed_packed(const tt_net_rendition *rendition, uint32_t packed)
{
    const tt_extent_rendition *e = rendition->extent;
    float dim = rendition->window ? rendition->window->hidden_line_dim : 0.0f;
    // Bytes are blue, green, red in memory order.
    float window[3] = {0, 0, 0};
    // The index 2 - c turns the red, green, blue order of the rendition into the byte order of the
    // packed colour, and 255 scales it to the range of a byte.
    if (e)
        for (int c = 0; c < 3; ++c)
            window[c] = e->window_color_rgb[2 - c] * 255.0f;
    // The top byte passes through unchanged; just the three colour bytes are blended.
    uint32_t out = packed & 0xFF000000u;
    for (int c = 0; c < 3; ++c) {
        float p = static_cast<float>((packed >> (8 * c)) & 0xFF);
        float v = p + (window[c] - p) * dim;
        // The clamp keeps a byte from spilling into its neighbour when the factor lies outside
        // 0..1. Fractions are cut off: 100 against 255 at 0.5 gives 177.5 and is stored as 177.
        out |= static_cast<uint32_t>(std::clamp(v, 0.0f, 255.0f)) << (8 * c);
    }
    return out;
}

// Works on all four bytes, the top one included. At t = 0 the result is a and at t = 1 it is b;
// bytes 0 and 255 at 0.25 give 63.
uint32_t interpolate_packed(uint32_t a, uint32_t b, float t)
{
    uint32_t out = 0;
    for (int c = 0; c < 4; ++c) {
        float x = static_cast<float>((a >> (8 * c)) & 0xFF), y = static_cast<float>((b >> (8 * c)) & 0xFF);
        out |= static_cast<uint32_t>(std::clamp(x + (y - x) * t, 0.0f, 255.0f)) << (8 * c);
    }
    return out;
}

/* ---- drawing ---- */

template <typename Routine>
Routine callback_of(const tt_net_rendition *rendition, int32_t point)
{
    if (!rendition || !rendition->callbacks)
        return nullptr;
    // The table stores untyped routines, so the caller must name the type that belongs to this
    // callback point. A point without a routine comes back as null.
    return reinterpret_cast<Routine>(rendition->callbacks->routines[point]);
}

/* Puts a record's item and segment on the display while it is drawn. */
void set_current(tt_display *display, const tt_hlr_record &head)
{
    display->current_item = head.item;
    display->current_segment = head.segment;
}

/* Gathers runs of points and draws them through a callback or the
 * polyline action of the table in use. */
class run_buffer {
public:
    // Adjoining pieces are joined into one polyline, so that a line pattern runs on and joints are
    // drawn as joints. Up to 256 points fit in the object itself; a larger polyline gets a pool
    // block. The buffer does not own the rendition.
    run_buffer(tt_net_rendition *rendition, int32_t largest, tt_hlr_polyline_callback callback)
        : rendition_(rendition), callback_(callback)
    {
        capacity_ = std::max(largest, RUN_BUFFER_POINTS);
        points_ = capacity_ > RUN_BUFFER_POINTS ? pool_array<tt_dc_point>(static_cast<size_t>(capacity_)) : local_;
    }
    ~run_buffer()
    {
        // Draws what is left, using the rendition. Whoever frees the rendition earlier must flush
        // first, so that nothing remains to be drawn here.
        flush();
        if (points_ != local_)
            pool_free(static_cast<size_t>(capacity_) * sizeof(tt_dc_point), points_);
    }
    run_buffer(const run_buffer &) = delete;
    run_buffer &operator=(const run_buffer &) = delete;

    void point(const float *p)
    {
        // A full buffer is drawn and the next one starts with its last point, so the line has no
        // gap at the division.
        if (count_ == capacity_) {
            tt_dc_point last = points_[count_ - 1];
            flush();
            points_[count_++] = last;
        }
        // A run that goes on across a segment joint repeats the joint.
        if (count_ > 0 && points_[count_ - 1].x == p[0] && points_[count_ - 1].y == p[1] &&
            points_[count_ - 1].z == p[2])
            return;
        points_[count_++] = {p[0], p[1], p[2]};
    }
    /* Before the first point of a run: whether it begins where a hidden
     * part ends. */
    void begins(bool after_hidden)
    {
        // Only the first point of a run settles this; calls made while the run is being extended
        // change nothing.
        if (count_ == 0)
            starts_after_hidden_ = after_hidden;
    }
    /* Glyphs of the line style: each run tells the device polyline
     * whether its start and end glyphs are left out (a private line part
     * of `rendition` whose own pattern code is `own`). */
    void mark_glyph_ends(tt_line_rendition *line, uint16_t own)
    {
        glyph_line_ = line;
        own_pattern_ = own;
    }
    void flush(bool ends_before_hidden = false)
    {
        // A single point makes no line and is dropped, but the count is reset in either case.
        if (count_ >= 2) {
            if (glyph_line_)
                glyph_line_->pattern = static_cast<uint16_t>(
                    own_pattern_ | (starts_after_hidden_ ? PATTERN_OMIT_START_GLYPH : 0) |
                    (ends_before_hidden ? PATTERN_OMIT_END_GLYPH : 0));
            // A callback takes the place of the device action; the points go to one or the other.
            if (callback_)
                callback_(rendition_, count_, points_);
            else if (tt_display *d = rendition_->display; d && d->actions && d->actions->draw_dc_polyline)
                d->actions->draw_dc_polyline(rendition_, count_, points_);
        }
        count_ = 0;
    }
    void set_rendition(tt_net_rendition *rendition) { rendition_ = rendition; }

private:
    tt_net_rendition *rendition_;
    tt_hlr_polyline_callback callback_;
    tt_line_rendition *glyph_line_ = nullptr;
    uint16_t own_pattern_ = 0;
    bool starts_after_hidden_ = false;
    tt_dc_point local_[RUN_BUFFER_POINTS];
    tt_dc_point *points_;
    int32_t capacity_ = 0;
    int32_t count_ = 0;
};

// Draws part of a colour-graded segment as a line of two points. The colours at a and b are
// interpolated from the segment's end colours, so a piece shows the same shades it has in the
// undivided line. The segment must have colours.
void draw_gouraud_piece(tt_net_rendition *rendition, const tt_hlr_segment *s, float a, float b, bool dim)
{
    tt_dc_point piece[2];
    float p[3], q[3];
    point_at(s, a, p);
    point_at(s, b, q);
    piece[0] = {p[0], p[1], p[2]};
    piece[1] = {q[0], q[1], q[2]};
    uint32_t colors[2] = {interpolate_packed(s->colors[0], s->colors[1], a),
                          interpolate_packed(s->colors[0], s->colors[1], b)};
    if (dim) {
        colors[0] = dimmed_packed(rendition, colors[0]);
        colors[1] = dimmed_packed(rendition, colors[1]);
    }
    tt_display *d = rendition->display;
    if (d && d->actions && d->actions->draw_dc_gouraud_polyline)
        d->actions->draw_dc_gouraud_polyline(rendition, 2, piece, colors);
}

/* The rendition hidden parts of a line are drawn with: a clone whose line
 * part (serial + 1000000) takes the hidden-line pattern, weight and the
 * dimmed colour. */
tt_net_rendition *hidden_line_rendition(tt_net_rendition *rendition)
{
    // The rendition must have a line part. The result belongs to the caller, who frees it with
    // free_net_rendition.
    tt_net_rendition *clone = clone_net_rendition(rendition);
    // The line part is copied before the clone lets go of the one it had, and the changes below go
    // to the copy. The original line part, still needed for the visible pass, keeps its values.
    tt_line_rendition *line = clone_line_rendition(clone, clone->line);
    release_line_rendition(clone->line);
    clone->line = line;
    line->serial = rendition->line->serial + 1000000;
    const tt_window_rendition *w = rendition->window;
    // With no window part the flags are 0, which also guards the uses of w below.
    int32_t flags = w ? w->hidden_line_flags : 0;
    if ((flags & HLR_PATTERN) && w->hidden_line_pattern) {
        // The copy exchanges its reference to the old style for one to the window's hidden
        // pattern, so that freeing the clone later does not take away the window's own reference.
        free_line_style(line->style);
        line->style = w->hidden_line_pattern;
        retain_line_style(line->style);
    }
    if (flags & HLR_WEIGHT) {
        float weight = w->hidden_line_weight;
        // With units of 0 the weight is already in pixels; otherwise it is converted. Both ways
        // cut off the fraction.
        line->pixel_weight = w->hidden_line_weight_units == 0
                                 ? static_cast<int32_t>(weight)
                                 : static_cast<int32_t>(size_to_device_units(rendition, w->hidden_line_weight_units,
                                                                             weight, 1.0f, 0, nullptr));
    }
    // A separate hidden-line colour replaces the base colour but does not bypass dimming, which is
    // applied to whichever colour was chosen.
    uint32_t base = line->color;
    if (flags & HLR_COLOR) {
        const float rgb[3] = {w->hidden_line_values[0], w->hidden_line_values[1], w->hidden_line_values[2]};
        base = find_device_color(rendition, rgb);
    }
    line->color = dimmed_color(rendition, base);
    return clone;
}

void draw_hidden_polylines(tt_hidden_line_state *state, poller &poll)
{
    tt_display *display = state->display;
    for (tt_hlr_polyline *l = state->polylines; l; l = next_line(l)) {
        if (poll.stop())
            return;
        tt_net_rendition *r = l->head.rendition;
        // Hidden parts are drawn only where the window option asks for them; otherwise they are
        // simply missing from the picture.
        if (!r->window || !(r->window->hidden_line_flags & HLR_VISIBILITY) || !r->line)
            continue;
        set_current(display, l->head);
        tt_net_rendition *dimmed = hidden_line_rendition(r);
        // The callback is looked up in the original rendition, while the buffer hands the dimmed
        // clone to it.
        auto callback = callback_of<tt_hlr_polyline_callback>(r, CALLBACK_HLR_HIDDEN_POLYLINE);
        run_buffer run(dimmed, state->largest_polyline, callback);
        // Hidden parts: [0, t0], every interval, [t1, 1]; a part reaching a
        // segment's end continues into the next segment's hidden start.
        for (tt_hlr_segment *s = l->segments; s; s = s->next) {
            float p[3];
            auto part = [&](float a, float b) {
                if (b <= a)
                    return;
                // Colour-graded pieces bypass the buffer, so the pending run is drawn first to
                // keep the order along the line. A callback takes plain points, hence it is
                // preferred over the graded drawing.
                if (s->colors && !callback) {
                    run.flush();
                    draw_gouraud_piece(dimmed, s, a, b, true);
                    return;
                }
                point_at(s, a, p);
                run.point(p);
                point_at(s, b, p);
                run.point(p);
                // A part that stops short of the segment's end is followed by a visible stretch,
                // so the run is closed. At exactly 1 it stays open for the next segment.
                if (b < 1.0f)
                    run.flush();
            };
            if (wholly_hidden(s)) {
                part(0.0f, 1.0f);
                continue;
            }
            // If segment one is hidden from 0.6 and segment two up to 0.3, the run gets the point
            // at 0.6, the joint and the point at 0.3, and is drawn as one polyline. A segment that
            // starts visible closes the run at the joint.
            if (s->visible_start > 0.0f)
                part(0.0f, s->visible_start);
            else
                run.flush();
            for (tt_hlr_interval *i = s->first_hidden; i; i = i->next) {
                run.flush();
                part(i->start, i->end);
            }
            // The run is closed before the last hidden part and left open after it, so that the
            // part can go on into the next segment.
            if (s->visible_end < 1.0f) {
                run.flush();
                part(s->visible_end, 1.0f);
            } else {
                run.flush();
            }
        }
        // Must come before the clone is freed, because the buffer still refers to it and would
        // otherwise draw from its destructor.
        run.flush();
        free_net_rendition(dimmed);
    }
}

void draw_visible_polylines(tt_hidden_line_state *state, poller &poll)
{
    tt_display *display = state->display;
    for (tt_hlr_polyline *l = state->polylines; l; l = next_line(l)) {
        if (poll.stop())
            return;
        tt_net_rendition *r = l->head.rendition;
        set_current(display, l->head);
        auto callback = callback_of<tt_hlr_polyline_callback>(r, CALLBACK_HLR_POLYLINE);
        // A style with start, end or middle glyphs is told where runs meet
        // hidden parts, so that glyphs mark only the true ends.
        tt_net_rendition *use = r;
        const tt_line_style *style = r->line ? r->line->style : nullptr;
        uint16_t own = r->line ? r->line->pattern : 0;
        const uint16_t both = PATTERN_OMIT_START_GLYPH | PATTERN_OMIT_END_GLYPH;
        // A private copy is made only when it is needed: the style has glyphs, and the line does
        // not already suppress both end glyphs. Other lines are drawn with their own rendition
        // unchanged.
        if (style && (style->flags & STYLE_GLYPHS) && (own & both) != both) {
            use = clone_net_rendition(r);
            tt_line_rendition *line = clone_line_rendition(use, use->line);
            release_line_rendition(use->line);
            use->line = line;
        }
        run_buffer run(use, state->largest_polyline, callback);
        if (use != r)
            run.mark_glyph_ends(use->line, own);
        bool after_hidden = false;  // the polyline's own start is no hidden end
        for (tt_hlr_segment *s = l->segments; s; s = s->next) {
            if (wholly_hidden(s)) {
                // The open run ended at the joint with this hidden segment, so its end is not a
                // true end and gets no glyph.
                run.flush(true);
                after_hidden = true;
                continue;
            }
            float p[3];
            // The visible parts are the gaps between the intervals. A range of 0..1 with intervals
            // 0.2..0.4 and 0.6..0.7 is drawn as 0..0.2, 0.4..0.6 and 0.7..1.
            float a = s->visible_start;
            auto part = [&](float from, float to) {
                if (to <= from)
                    return;
                if (s->colors && !callback) {
                    run.flush();
                    draw_gouraud_piece(use, s, from, to, false);
                    return;
                }
                // A part that does not start at 0 has something hidden before it, so a run still
                // open from the previous segment ends here. A part starting at 0 extends that run.
                if (from > 0.0f) {
                    run.flush(true);
                    after_hidden = true;
                }
                run.begins(after_hidden);
                point_at(s, from, p);
                run.point(p);
                point_at(s, to, p);
                run.point(p);
                // Remembered beyond this segment, so the next run knows whether it starts after a
                // hidden part.
                after_hidden = to < 1.0f;
                if (to < 1.0f)
                    run.flush(true);
            };
            for (tt_hlr_interval *i = s->first_hidden; i; i = i->next) {
                part(a, i->start);
                a = i->end;
            }
            part(a, s->visible_end);
        }
        // The argument is left at false, since this is the polyline's true end and keeps its
        // glyph. As in the hidden pass, the flush has to come before the clone is freed.
        run.flush();
        if (use != r)
            free_net_rendition(use);
    }
}

void draw_hlr_markers(tt_hidden_line_state *state, poller &poll)
{
    tt_display *display = state->display;
    for (tt_hlr_marker *m = state->markers; m; m = reinterpret_cast<tt_hlr_marker *>(m->head.next)) {
        // Leaves by break and not by return, so that the current item and segment are still
        // cleared below.
        if (poll.stop())
            break;
        tt_net_rendition *r = m->head.rendition;
        set_current(display, m->head);
        const tt_dc_point point = {m->point[0], m->point[1], m->point[2]};
        bool hidden = m->visible == 0;
        if (hidden && !(r->window && (r->window->hidden_line_flags & HLR_VISIBILITY)))
            continue;
        tt_net_rendition *use = r;
        // The dimmed colour goes into a private marker part, so the marker part of the original
        // rendition is not altered.
        if (hidden && r->marker) {
            use = clone_net_rendition(r);
            tt_marker_rendition *part = clone_marker_rendition(use, use->marker);
            release_marker_rendition(use->marker);
            use->marker = part;
            part->serial = r->marker->serial + 1000000;
            part->color = dimmed_color(r, r->marker->color);
        }
        auto callback =
            callback_of<tt_hlr_marker_callback>(r, hidden ? CALLBACK_HLR_HIDDEN_MARKER : CALLBACK_HLR_MARKER);
        if (callback) {
            callback(use, &point);
        } else if (display->actions) {
            const float size = m->size;
            // A colour of 0 stands for a marker without one of its own, which is drawn in the
            // colour of its rendition. A marker with its own colour falls back to the plain action
            // if the table has no colorized one.
            if (m->color && display->actions->draw_dc_colorized_polymarker) {
                uint32_t color = hidden ? dimmed_packed(r, m->color) : m->color;
                display->actions->draw_dc_colorized_polymarker(use, 1, &point, &color, 1, nullptr, &size);
            } else if (display->actions->draw_dc_polymarker) {
                display->actions->draw_dc_polymarker(use, 1, &point, nullptr, &size);
            }
        }
        if (use != r)
            free_net_rendition(use);
    }
    display->current_item = nullptr;
    display->current_segment = nullptr;
}

/* Drops one reference of a text part, freeing it at 0. */
void free_text_part_reference(tt_text_rendition *part)
{
    if (part && --part->reference_count == 0)
        free_text_rendition(part);
}

/* Strings: a visible one through its font with the size it was
 * captured with; a hidden one only when hidden parts are shown, in the
 * dimmed text colour (a cached line part of the text part is replaced by
 * a private copy in that colour). */
void draw_hlr_text(tt_hidden_line_state *state, poller &poll)
{
    tt_display *display = state->display;
    for (tt_hlr_text *t = state->text; t; t = reinterpret_cast<tt_hlr_text *>(t->head.next)) {
        if (poll.stop())
            break;
        tt_net_rendition *r = t->head.rendition;
        bool hidden = t->visible == 0;
        if (hidden && !(r->window && (r->window->hidden_line_flags & HLR_VISIBILITY)))
            continue;
        set_current(display, t->head);
        tt_net_rendition *use = r;
        if (hidden && r->text) {
            use = clone_net_rendition(r);
            tt_text_rendition *part = clone_text_rendition(use, use->text);
            // The clone's former text part is let go only after it has been copied.
            free_text_part_reference(use->text);
            use->text = part;
            part->color = dimmed_color(r, r->text->color);
            if (part->cached_line) {
                tt_line_rendition *line = clone_line_rendition(use, part->cached_line);
                release_line_rendition(part->cached_line);
                line->color = part->color;
                // The line copy takes over the material of the text part. The old reference is
                // released and a new one counted, because both parts will release their material
                // later.
                if (line->material != part->material) {
                    release_material_rendition(line->material);
                    line->material = part->material;
                    if (line->material)
                        ++line->material->reference_count;
                }
                part->cached_line = line;
            }
        }
        if (t->text.font) {
            // These are fields of the font object, not of the string, so they are set again before
            // each string is drawn. Another string using the same font may have left a different
            // size.
            t->text.font->current_size = t->text.font_size;
            t->text.font->draw_scale = t->text.font_scale;
        }
        const tt_dc_point anchor = {t->anchor[0], t->anchor[1], t->anchor[2]};
        default_draw_text_by_font(use, t->text.font, &anchor, t->text.count, t->text.characters, nullptr);
        if (use != r)
            free_net_rendition(use);
    }
    display->current_item = nullptr;
    display->current_segment = nullptr;
}

/* Text faces: triangles with centroids, drawn after the hidden lines so
 * that visible text covers what lies behind it. */
struct text_triangle {
    // The group supplies the points, the rendition and the item; index is the first point of the
    // triangle, and depth is the z of its centroid.
    tt_hlr_triangle_group *group;
    int32_t index;
    float depth;
};

/* Visible text triangles merged, per rendition, into outlined polygons
 * (vertices equal in x, y and z are one vertex), drawn farthest first
 * through the face action. */
struct text_polygon {
    tt_net_rendition *rendition;
    // A pool block of count points, freed in draw_text_polygons once the polygon has been drawn.
    tt_dc_point *points;
    int32_t count;
    float depth;
};

void draw_text_polygons(tt_display *display, text_triangle *triangles, int32_t count)
{
    // Sorting by address has no meaning beyond bringing triangles of the same rendition together;
    // the drawing order is settled later by depth.
    std::sort(triangles, triangles + count, [](const text_triangle &a, const text_triangle &b) {
        return a.group->head.rendition < b.group->head.rendition;
    });
    std::vector<text_polygon> polygons;
    for (int32_t first = 0; first < count;) {
        tt_net_rendition *r = triangles[first].group->head.rendition;
        int32_t end = first;
        while (end < count && triangles[end].group->head.rendition == r)
            ++end;
        std::vector<tt_dc_point> vertices;
        // Merging works on vertex numbers, so two triangles share an edge only if their corners
        // receive the same numbers. The coordinates must be exactly equal; nearby points remain
        // separate vertices.
        std::map<std::tuple<float, float, float>, int32_t> index_of;
        tt_item_list *loops = new_merged_polygon_list();
        for (int32_t i = first; i < end; ++i) {
            const float *p = triangles[i].group->points + 3 * static_cast<size_t>(triangles[i].index);
            int32_t corner[3];
            for (int k = 0; k < 3; ++k) {
                auto key = std::make_tuple(p[3 * k], p[3 * k + 1], p[3 * k + 2]);
                auto found = index_of.find(key);
                if (found == index_of.end()) {
                    found = index_of.emplace(key, static_cast<int32_t>(vertices.size())).first;
                    vertices.push_back({p[3 * k], p[3 * k + 1], p[3 * k + 2]});
                }
                corner[k] = found->second;
            }
            // Every second triangle of a strip runs the other way round.
            if (triangles[i].group->count > 0 && triangles[i].index % 2 == 1)
                std::swap(corner[0], corner[1]);
            // All triangles of one rendition have to be added before merging, and the corner
            // numbers refer to the vertices of this rendition alone.
            add_triangle_to_polygons(loops, corner[0], corner[1], corner[2]);
        }
        merge_polygons_on_shared_edges(loops);
        for (vlist_node_s *node = loops->head; node; node = node->next) {
            auto *loop = static_cast<tt_merged_polygon *>(node->item);
            if (loop->vertex_count < 3)
                continue;
            text_polygon polygon{r, pool_array<tt_dc_point>(static_cast<size_t>(loop->vertex_count)),
                                 loop->vertex_count, 0.0f};
            float low = 1e30f, high = -1e30f;
            for (int32_t k = 0; k < loop->vertex_count; ++k) {
                // The numbers are turned back into coordinates copied into the polygon's own
                // block, since vertices and loops are gone before the drawing starts.
                polygon.points[k] = vertices[static_cast<size_t>(loop->vertices[k])];
                low = std::min(low, polygon.points[k].z);
                high = std::max(high, polygon.points[k].z);
            }
            // The middle of the z range, not the mean of the vertices: a polygon from z = 2 to z =
            // 6 is sorted at 4, however many vertices lie at each end.
            polygon.depth = (low + high) * 0.5f;
            polygons.push_back(polygon);
        }
        free_merged_polygons(loops);
        first = end;
    }
    if (!polygons.empty())
        quick_sort_hlr_records(polygons.data(), 0, static_cast<int32_t>(polygons.size()) - 1, QUICK_SORT_DEPTH,
                               [](const text_polygon &p) { return p.depth; });
    for (text_polygon &polygon : polygons) {
        if (display->actions && display->actions->draw_dc_face)
            display->actions->draw_dc_face(polygon.rendition, polygon.count, polygon.points);
        // Freed even when there is no face action to draw it with.
        pool_free(static_cast<size_t>(polygon.count) * sizeof(tt_dc_point), polygon.points);
    }
}

void draw_hlr_text_faces(tt_hidden_line_state *state, poller &poll)
{
    tt_display *display = state->display;
    tt_occluder_cell *root = state->occluder_root;
    // Building the tree moves the groups to its root, so they are looked for there first. The
    // state's own list applies when no tree was built.
    tt_hlr_triangle_group *groups = root ? root->groups : state->triangle_groups;
    int32_t total = 0;
    for (tt_hlr_triangle_group *g = groups; g; g = reinterpret_cast<tt_hlr_triangle_group *>(g->head.next))
        if (g->centroids)
            total += triangle_count(g->count);
    if (total == 0)
        return;
    // How the triangles will divide is not known yet, so each array has room for all of them.
    auto *hidden = pool_array<text_triangle>(static_cast<size_t>(total));
    auto *visible = pool_array<text_triangle>(static_cast<size_t>(total));
    int32_t hidden_count = 0, visible_count = 0;
    for (tt_hlr_triangle_group *g = groups; g; g = reinterpret_cast<tt_hlr_triangle_group *>(g->head.next)) {
        if (!g->centroids)
            continue;
        float threshold = face_displacement(g->head.rendition);
        int32_t triangles = triangle_count(g->count);
        for (int32_t k = 0; k < triangles; ++k) {
            // This leaves just the inner loop, but the display is now marked, so the following
            // groups stop at their first triangle as well.
            if (poll.stop())
                break;
            // Centroids are numbered by triangle and points by position in the layout, hence k for
            // one and first for the other.
            const float *c = g->centroids + 3 * k;
            int32_t first = triangle_first(g->count, k);
            bool is_hidden = false;
            if (root) {
                occluder_query query(root);
                while (const tt_occluder_entry *e = query.next(c[0], c[0], c[1], c[1])) {
                    // A triangle must not be tested against itself. With one entry per triangle it
                    // is recognised here; with one entry per group it is left out through the
                    // excluded argument below.
                    if (e->group == g && e->index == first)
                        continue;
                    if (point_hidden_by_triangle(e->group, e->index, c, e->group == g ? first : -2, threshold)) {
                        is_hidden = true;
                        break;
                    }
                }
            }
            if (is_hidden) {
                // A hidden triangle is kept only if hidden parts are to be shown, and otherwise
                // falls out of both arrays.
                const tt_window_rendition *w = g->head.rendition->window;
                if (w && (w->hidden_line_flags & HLR_VISIBILITY))
                    hidden[hidden_count++] = {g, first, c[2]};
            } else {
                visible[visible_count++] = {g, first, c[2]};
            }
        }
    }
    auto by_depth = [](const text_triangle &t) { return t.depth; };
    auto draw = [&](const text_triangle &t, bool dim) {
        tt_net_rendition *r = t.group->head.rendition;
        set_current(display, t.group->head);
        tt_net_rendition *use = r;
        if (dim && r->face) {
            use = clone_net_rendition(r);
            tt_face_rendition *face = clone_face_rendition(use, use->face);
            release_face_rendition(use->face);
            use->face = face;
            face->serial = r->face->serial + 1000000;
            face->front_color = dimmed_color(r, r->face->front_color);
        }
        const float *p = t.group->points + 3 * static_cast<size_t>(t.index);
        const tt_dc_point triangle[3] = {{p[0], p[1], p[2]}, {p[3], p[4], p[5]}, {p[6], p[7], p[8]}};
        // A count of -3 is one separate triangle in the convention of triangle_count.
        if (display->actions && display->actions->draw_dc_polytriangle)
            display->actions->draw_dc_polytriangle(use, -3, triangle);
        if (use != r)
            free_net_rendition(use);
    };
    // After an interruption the lists are incomplete and nothing is drawn, but both arrays are
    // still freed below.
    if (!abandoned(display)) {
        // Hidden triangles come first so that the visible ones cover them, and within each array
        // the farthest come first.
        quick_sort_hlr_records(hidden, 0, hidden_count - 1, QUICK_SORT_DEPTH, by_depth);
        for (int32_t i = 0; i < hidden_count; ++i)
            draw(hidden[i], true);
        const tt_driver_actions *table = display->actions;
        // Merged polygons are used only if the display asks for them and its table has a face
        // action other than the standard one. Otherwise the triangles are drawn singly.
        if (!display->polygon_text || !table || table->draw_dc_face == standard_driver_actions().draw_dc_face) {
            quick_sort_hlr_records(visible, 0, visible_count - 1, QUICK_SORT_DEPTH, by_depth);
            for (int32_t i = 0; i < visible_count; ++i)
                draw(visible[i], false);
        } else {
            draw_text_polygons(display, visible, visible_count);
        }
    }
    pool_free(static_cast<size_t>(total) * sizeof(text_triangle), hidden);
    pool_free(static_cast<size_t>(total) * sizeof(text_triangle), visible);
}

/* ---- release ---- */

void release_head(tt_hlr_record *head)
{
    // Gives up what every record holds: its rendition and its references to the item and the
    // segment. The record's own memory is freed by the caller, which knows its type and size.
    free_net_rendition(head->rendition);
    release_reference(head->item);
    release_reference(head->segment);
}

void free_groups(tt_hlr_triangle_group *g)
{
    while (g) {
        auto *next = reinterpret_cast<tt_hlr_triangle_group *>(g->head.next);
        int32_t triangles = triangle_count(g->count);
        // The block sizes are worked out from count by the same rules as in the build: three
        // floats per point, and three per triangle for centroids. The count must therefore not
        // change during the life of a group.
        size_t points = static_cast<size_t>(g->count > 0 ? g->count : 3 * triangles);
        pool_free(3 * points * sizeof(float), g->points);
        if (g->centroids)
            pool_free(3 * static_cast<size_t>(triangles) * sizeof(float), g->centroids);
        release_head(&g->head);
        pool_free(sizeof(tt_hlr_triangle_group), g);
        g = next;
    }
}

void free_polylines(tt_hlr_polyline *l)
{
    while (l) {
        tt_hlr_polyline *next = next_line(l);
        for (tt_hlr_segment *s = l->segments; s;) {
            tt_hlr_segment *following = s->next;
            free_intervals(s);
            // Colours exist only on graded segments and are one pair, for the start and the end.
            if (s->colors)
                pool_free(2 * sizeof(uint32_t), s->colors);
            pool_free(sizeof(tt_hlr_segment), s);
            s = following;
        }
        release_head(&l->head);
        pool_free(sizeof(tt_hlr_polyline), l);
        l = next;
    }
}

// Adapts the typed release function to the untyped signature of the hook table.
void free_hidden_surface_lists_slot(void *lists)
{
    free_hidden_surface_lists(static_cast<tt_hidden_line_state *>(lists));
}

// Its constructor runs while the program is being initialised. It copies the current hooks,
// replaces one entry and puts the table back, so hooks set by others are preserved. Release code
// can then free a state without calling this code directly.
struct hidden_surface_release_registration {
    hidden_surface_release_registration()
    {
        tt_draw_release_hooks hooks = *draw_release_hooks();
        hooks.free_hidden_surface_lists = &free_hidden_surface_lists_slot;
        set_draw_release_hooks(&hooks);
    }
} const hidden_surface_release_registration_instance;

} // namespace

// Frees the state and all it owns, at whatever stage it was left: before the tree was built, after
// an interruption or after drawing. A null state is ignored.
void free_hidden_surface_lists(tt_hidden_line_state *state)
{
    if (!state)
        return;
    for (tt_occluder_cell *c = state->cells; c;) {
        tt_occluder_cell *next = c->cell_link;
        // The groups hang on the root alone; for other cells the pointer is null and the call does
        // nothing.
        free_groups(c->groups);
        free_entries(c);
        pool_free(sizeof(tt_occluder_cell), c);
        c = next;
    }
    // Holds groups only if the tree was not built, since building moves them to the root.
    free_groups(state->triangle_groups);
    free_polylines(state->polylines);
    free_polylines(state->pending_edges);
    for (tt_hlr_record *r = state->images; r;) {
        tt_hlr_record *next = r->next;
        release_head(r);
        pool_free(sizeof(tt_hlr_record), r);
        r = next;
    }
    for (tt_hlr_marker *m = state->markers; m;) {
        auto *next = reinterpret_cast<tt_hlr_marker *>(m->head.next);
        release_head(&m->head);
        pool_free(sizeof(tt_hlr_marker), m);
        m = next;
    }
    for (tt_hlr_text *t = state->text; t;) {
        auto *next = reinterpret_cast<tt_hlr_text *>(t->head.next);
        // The characters take one place more than the count, and the sizes two floats per
        // character; both must agree with the allocation.
        pool_free((static_cast<size_t>(t->text.count) + 1) * sizeof(char16_t), t->text.characters);
        if (t->character_sizes)
            pool_free(2 * static_cast<size_t>(t->text.count) * sizeof(float), t->character_sizes);
        release_head(&t->head);
        pool_free(sizeof(tt_hlr_text), t);
        t = next;
    }
    // The display is detached only if it refers to this very state, so another state already in
    // its place is left alone.
    if (state->display && state->display->hidden_lines == state)
        state->display->hidden_lines = nullptr;
    pool_free(sizeof(tt_hidden_line_state), state);
}

// Runs the whole sequence for a display: sort, build the tree, compute visibility, then draw.
// Visibility is computed once; a state marked as processed stays on the display, and a later call
// goes straight to drawing. A null display or one without a state is ignored.
void finish_hidden_lines(tt_display *display)
{
    if (!display || !display->hidden_lines)
        return;
    tt_hidden_line_state *state = display->hidden_lines;
    // One poller serves all the passes, so its count runs on from one to the next and many short
    // passes still reach a check.
    poller poll{display};
    if (!abandoned(display)) {
        if (!state->processed) {
            if (state->sort)
                sort_hlr_polylines(state);
            bool complete = true;
            if (state->triangle_groups) {
                build_occluder_tree(state);
                // The chain stops at the first pass that was interrupted, and the state then
                // remains unprocessed.
                complete = hide_polyline_segments(state, poll) && mark_hidden_markers(state, poll) &&
                           mark_hidden_text(state, poll);
                // Records that there were occluders. The tree has taken the group list, and on a
                // later call this field is what lets the hidden lines be drawn.
                state->occluders = -1;
            } else {
                // With nothing to hide them, markers and text are marked visible directly, because
                // the drawing passes rely on the field being set.
                for (tt_hlr_marker *m = state->markers; m; m = reinterpret_cast<tt_hlr_marker *>(m->head.next))
                    m->visible = 1;
                for (tt_hlr_text *t = state->text; t; t = reinterpret_cast<tt_hlr_text *>(t->head.next))
                    t->visible = 1;
            }
            if (complete && !abandoned(display))
                state->processed = -1;
        }
        if (state->processed) {
            // The order of the passes is the order of covering: hidden lines lie lowest, then text
            // faces, visible lines, markers and strings. Each pass is entered only if the one
            // before was not interrupted.
            if (state->occluders && !abandoned(display))
                draw_hidden_polylines(state, poll);
            if (!abandoned(display))
                draw_hlr_text_faces(state, poll);
            if (!abandoned(display))
                draw_visible_polylines(state, poll);
            if (!abandoned(display))
                draw_hlr_markers(state, poll);
            if (!abandoned(display))
                draw_hlr_text(state, poll);
        }
        display->current_item = nullptr;
        display->current_segment = nullptr;
    }
    // Incomplete visibility must not be drawn or reused, so the state is given up. A processed
    // state is kept even if its drawing was interrupted.
    if (!state->processed) {
        free_hidden_surface_lists(state);
        display->hidden_lines = nullptr;
    }
}
