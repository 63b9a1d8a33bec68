/*
 * guard_band.cpp - joining the runs of a polygon clipped at the guard
 * rectangle into closed polygons and drawing them (see guard_band.h).
 *
 * Relies on the net rendition, the display's action table, the draw-side
 * plane of a geometry item and the pool. Chains live only while a polygon
 * is joined; the point buffer of a closed polygon is sized once from its
 * runs and the corners its boundary walks can add.
 */
#include "draw/guard_band.h"

#include <cmath>
#include <cstring>

#include "attributes/attribute_words.h"
#include "draw/draw_services.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

/* The callback point of a "draw dc face" override, through which a user
 * routine takes filled device-coordinate outlines. */
constexpr int CALLBACK_DRAW_DC_FACE = 4;
using tt_dc_face_override = void (*)(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points);


/* The transform state (the transform part's projection mode) selects
 * the transform-and-clip routine; states with either low bit set project,
 * and their corners get depth 0. */
constexpr int32_t TRANSFORM_STATE_PROJECTING = 0x3;

/* A boundary walk turns at most four corners. */
constexpr int CORNERS_PER_WALK = 4;

// Clamps before the cast, because converting a float outside the int32 range is undefined.
// 2147483520 is the largest float below 2^31.
int32_t truncate_measure(float value)
{
    // The negated comparison also catches NaN, which therefore yields INT32_MIN and sorts to the
    // front of the perimeter order.
    if (!(value > -2147483520.0f))
        return INT32_MIN;
    if (!(value < 2147483520.0f))
        return INT32_MAX;
    return static_cast<int32_t>(value);
}

// Tells the two crossings of a run apart by address, so the crossing's piece pointer must already
// be set; join_guard_pieces does that before any pairing.
tt_guard_crossing *partner_of(tt_guard_crossing *c)
{
    return c == &c->piece->start ? &c->piece->end : &c->piece->start;
}

// Starts a chain holding a single run, linked start to end. Both crossings point back at the
// record, which belongs to the joining code until free_chain or a merge releases it.
tt_guard_chain *new_chain(tt_guard_piece *piece)
{
    auto *chain = static_cast<tt_guard_chain *>(pool_alloc_zeroed(sizeof(tt_guard_chain)));
    chain->first = &piece->start;
    chain->last = &piece->end;
    piece->start.chain_next = &piece->end;
    piece->end.chain_next = nullptr;
    piece->start.chain = piece->end.chain = chain;
    return chain;
}

/* Frees a chain record, letting go of it from each of its crossings. */
void free_chain(tt_guard_chain *chain)
{
    // The count bounds the walk, so links that formed a ring could not keep it going forever.
    int32_t guard = 0;
    for (tt_guard_crossing *c = chain->first; c && guard < (1 << 30); c = c->chain_next, ++guard)
        if (c->chain == chain)
            c->chain = nullptr;
    pool_free(sizeof(tt_guard_chain), chain);
}

// Turns the links round in place and swaps the ends. The two crossings of a run stay neighbours,
// so the run is merely entered at its end instead of its start, which draw_guard_chain takes as a
// backward copy.
void reverse_chain(tt_guard_chain *chain)
{
    tt_guard_crossing *previous = nullptr;
    for (tt_guard_crossing *c = chain->first, *next = nullptr; c; c = next) {
        next = c->chain_next;
        c->chain_next = previous;
        previous = c;
    }
    tt_guard_crossing *first = chain->first;
    chain->first = chain->last;
    chain->last = first;
}

/* Points of a piece's run from its start to its end, wrapping past the
 * array's end when the start lies after the end. */
int64_t run_length(const tt_guard_piece *piece, const tt_dc_point *first, const tt_dc_point *last)
{
    const tt_dc_point *s = piece->start.point, *e = piece->end.point;
    if (s <= e)
        return e - s + 1;
    // With ten points numbered 0 to 9, a run from 7 to 2 counts 3 points up to the array's end and
    // 3 from its beginning, 6 in all.
    return (last - s + 1) + (e - first + 1);
}

// Writes at *w and advances it without a bounds check; draw_guard_chain has reserved the room for
// these corners.
void write_corner(tt_net_rendition *rendition, tt_dc_point **w, float x, float y, tt_object_header *item)
{
    tt_dc_point *p = (*w)++;
    p->x = x;
    p->y = y;
    p->z = 0;
    set_guard_corner_depth(rendition, p, item);
}

/* Walks the boundary from e to d, writing the corners passed. */
void walk_boundary(tt_net_rendition *rendition, const tt_guard_rectangle &r, const tt_guard_crossing *e,
                   const tt_guard_crossing *d, tt_dc_point **w, tt_object_header *item)
{
    int32_t side = e->side;
    const bool increasing = e->direction == GUARD_FIRST_OF_PAIR;
    // With d ahead of e on the same side, a straight edge joins them and no corner is needed. With
    // d behind e, the walk must go right round: on the left side, from measure 300 up to 100, it
    // writes all four corners before it is back on the left.
    if (side == d->side && (increasing ? e->measure <= d->measure : e->measure >= d->measure))
        return;
    for (int n = 0; n < CORNERS_PER_WALK; ++n) {
        if (increasing) {
            switch (side) {
            case GUARD_SIDE_LEFT: write_corner(rendition, w, r.left, r.top, item); side = GUARD_SIDE_TOP; break;
            case GUARD_SIDE_TOP: write_corner(rendition, w, r.right, r.top, item); side = GUARD_SIDE_RIGHT; break;
            case GUARD_SIDE_RIGHT:
                write_corner(rendition, w, r.right, r.bottom, item);
                side = GUARD_SIDE_BOTTOM;
                break;
            case GUARD_SIDE_BOTTOM:
                write_corner(rendition, w, r.left, r.bottom, item);
                side = GUARD_SIDE_LEFT;
                break;
            default: return;  // not a side: nothing to walk
            }
        } else {
            switch (side) {
            case GUARD_SIDE_LEFT:
                write_corner(rendition, w, r.left, r.bottom, item);
                side = GUARD_SIDE_BOTTOM;
                break;
            case GUARD_SIDE_TOP: write_corner(rendition, w, r.left, r.top, item); side = GUARD_SIDE_LEFT; break;
            case GUARD_SIDE_RIGHT: write_corner(rendition, w, r.right, r.top, item); side = GUARD_SIDE_TOP; break;
            case GUARD_SIDE_BOTTOM:
                write_corner(rendition, w, r.right, r.bottom, item);
                side = GUARD_SIDE_RIGHT;
                break;
            default: return;
            }
        }
        // Tested only after a corner is written, so a walk that starts on d's own side makes the
        // full turn instead of stopping at once.
        if (side == d->side)
            return;
    }
}

/* Draws a closed device-coordinate outline the way the rendition asks:
 * as lit triangles, through a "draw dc face" override, or through the
 * display's polygon action. */
void draw_outline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points, tt_object_header *item)
{
    const tt_transform_rendition *t = rendition->transform;
    const tt_options_rendition *o = rendition->options;
    const bool triangles =
        (t && (t->flags & TRANSFORM_SOFTWARE_LIGHTING)) ||
        (o && (o->option_flags[OPTIONS_SWITCH_WORD] & (RO_SWITCH_ATMOSPHERIC | RO_SWITCH_FACE_TRIANGLES)));
    // Without a face_triangles hook, even an outline that asks for triangles falls through to the
    // override or the display action. The first route available takes the outline, so it is drawn
    // at most once.
    if (triangles && core_hooks.face_triangles) {
        core_hooks.face_triangles(item, rendition, count, points);
        return;
    }
    if (rendition->callbacks && rendition->callbacks->routines[CALLBACK_DRAW_DC_FACE]) {
        reinterpret_cast<tt_dc_face_override>(rendition->callbacks->routines[CALLBACK_DRAW_DC_FACE])(rendition,
                                                                                                    count, points);
        return;
    }
    tt_display *display = rendition->display;
    if (display && display->actions && !action_is_absent(display->actions->draw_dc_polygon))
        display->actions->draw_dc_polygon(rendition, count, points);
}

} // namespace

tt_guard_rectangle guard_rectangle(const tt_net_rendition *rendition)
{
    // The pixel rectangle is stored as left, right, bottom, top. Without a transform a window of
    // -1 to 1 stands in, giving a guard rectangle of -257 to 257.
    const int32_t *window = rendition && rendition->transform ? rendition->transform->pixel_rectangle : nullptr;
    const float left = window ? static_cast<float>(window[0]) : -1.0f;
    const float right = window ? static_cast<float>(window[1]) : 1.0f;
    const float bottom = window ? static_cast<float>(window[2]) : -1.0f;
    const float top = window ? static_cast<float>(window[3]) : 1.0f;
    return tt_guard_rectangle{left - GUARD_BAND_MARGIN, right + GUARD_BAND_MARGIN, bottom - GUARD_BAND_MARGIN,
                              top + GUARD_BAND_MARGIN};
}

// For a window of 0..640 by 0..480 the rectangle is 1152 wide and 992 high: left covers 0 to 992,
// top 992 to 2144, right 2144 to 3136 and bottom 3136 to 4288. The ranges meet at the corners, so
// sorting by measure alone orders crossings of different sides.
int32_t guard_perimeter_measure(const tt_guard_rectangle &r, int32_t side, const tt_dc_point &p)
{
    const float h = r.top - r.bottom, w = r.right - r.left;
    switch (side) {
    case GUARD_SIDE_LEFT: return truncate_measure(p.y - r.bottom);
    case GUARD_SIDE_TOP: return truncate_measure(h + (p.x - r.left));
    case GUARD_SIDE_RIGHT: return truncate_measure(h + w + (r.top - p.y));
    case GUARD_SIDE_BOTTOM: return truncate_measure(2 * h + w + (r.right - p.x));
    default: return 0;
    }
}

tt_guard_crossing *insert_guard_crossing(const tt_net_rendition *rendition, tt_guard_crossing *crossing,
                                         tt_guard_crossing *head)
{
    crossing->measure = guard_perimeter_measure(guard_rectangle(rendition), crossing->side, *crossing->point);
    // The cell is the link to be rewritten, first the head and then a sorted_next field, so
    // inserting at the front, in the middle or into an empty list needs no special case.
    tt_guard_crossing **cell = &head;
    while (*cell && (*cell)->measure < crossing->measure)
        cell = &(*cell)->sorted_next;
    crossing->sorted_next = *cell;
    *cell = crossing;
    return head;
}

tt_dc_point *copy_points_forward(tt_dc_point *destination, const tt_dc_point *from, const tt_dc_point *to,
                                 const tt_dc_point *first, const tt_dc_point *last)
{
    // At most one full turn of the array is copied, which ends the loop even if `to` is never met.
    const int64_t limit = last - first + 1;
    const tt_dc_point *p = from;
    for (int64_t n = 0; n < limit; ++n) {
        *destination++ = *p;
        // Tested after the copy, so `to` itself is included and a run with equal ends gives one
        // point.
        if (p == to)
            break;
        p = p == last ? first : p + 1;
    }
    return destination;
}

// Visits the same points as the forward copy of that run, in the opposite order: in a ten-point
// array, from 2 back to 7 gives 2, 1, 0, 9, 8, 7. The space counted by run_length therefore fits
// either direction.
tt_dc_point *copy_points_backward(tt_dc_point *destination, const tt_dc_point *from, const tt_dc_point *to,
                                  const tt_dc_point *first, const tt_dc_point *last)
{
    const int64_t limit = last - first + 1;
    const tt_dc_point *p = from;
    for (int64_t n = 0; n < limit; ++n) {
        *destination++ = *p;
        if (p == to)
            break;
        p = p == first ? last : p - 1;
    }
    return destination;
}

void set_guard_corner_depth(tt_net_rendition *rendition, tt_dc_point *point, tt_object_header *item)
{
    point->z = 0;
    const tt_transform_rendition *t = rendition ? rendition->transform : nullptr;
    if (!item || !t || (t->projection_mode & TRANSFORM_STATE_PROJECTING) != 0)
        return;
    float plane[4] = {0, 0, 0, 0};
    // Solves a x + b y + c z + d = 0 for z at the corner: a plane of (0, 0, 2, -10) gives depth 5.
    // A zero c has no such solution and keeps the depth at 0.
    geometry_plane(rendition, item, plane);
    if (plane[2] != 0)
        point->z = -(plane[0] * point->x + plane[1] * point->y + plane[3]) / plane[2];
}

// Expects a chain whose two ends have been paired, with directions set on its crossings. Only the
// point buffer is released here; the chain record stays with the caller, which frees it
// afterwards.
void draw_guard_chain(tt_net_rendition *rendition, tt_guard_chain *chain, tt_dc_point *first, tt_dc_point *last,
                      tt_object_header *item)
{
    int64_t run_points = 0, pieces = 0;
    // Each run has two crossings in the chain but is counted only at its start, whichever way the
    // chain passes through it.
    for (tt_guard_crossing *c = chain->first; c; c = c->chain_next)
        if (c == &c->piece->start) {
            run_points += run_length(c->piece, first, last);
            ++pieces;
        }
    // Each boundary walk between runs turns at most four corners; one more
    // point closes the outline.
    const int64_t capacity = run_points + CORNERS_PER_WALK * (pieces > 0 ? pieces : 1) + 1;
    // Keeps the byte size within int32; a larger outline is dropped before anything is allocated.
    if (capacity > INT32_MAX / static_cast<int64_t>(sizeof(tt_dc_point)))
        return;
    const size_t bytes = static_cast<size_t>(capacity) * sizeof(tt_dc_point);
    auto *buffer = static_cast<tt_dc_point *>(pool_alloc(bytes));
    tt_dc_point *w = buffer;
    const tt_guard_rectangle rect = guard_rectangle(rendition);

    // Begins with the gap that closes the chain, from its last crossing to its first. For links
    // A.start, A.end, B.end, B.start: walk from B.start to A.start, copy A forward, walk from
    // A.end to B.end, copy B backward, then stop.
    tt_guard_crossing *e = chain->last, *d = chain->first;
    while (e && d) {
        walk_boundary(rendition, rect, e, d, &w, item);
        if (d == &d->piece->start)
            w = copy_points_forward(w, d->point, d->piece->end.point, first, last);
        else
            w = copy_points_backward(w, d->point, d->piece->start.point, first, last);
        e = d->chain_next;
        d = e ? e->chain_next : nullptr;
    }
    // Repeats the first point to close the outline; the count passed on includes it.
    if (w > buffer) {
        *w = buffer[0];
        ++w;
    }
    const int32_t count = static_cast<int32_t>(w - buffer);
    if (count >= 3)
        draw_outline(rendition, count, buffer, item);
    pool_free(bytes, buffer);
}

void join_guard_pieces(tt_guard_piece *first_piece, tt_net_rendition *rendition, tt_dc_point *first,
                       tt_dc_point *last, bool phase, tt_object_header *item)
{
    if (!first_piece || !rendition || !first || !last || last < first)
        return;
    tt_guard_crossing *sorted = nullptr;
    for (tt_guard_piece *piece = first_piece; piece; piece = piece->next) {
        // Sets the back pointers and clears the chain links that the joining relies on. The point
        // and side of each crossing must come filled in, since the measure is computed from them.
        piece->start.piece = piece->end.piece = piece;
        piece->start.chain = piece->end.chain = nullptr;
        piece->start.chain_next = piece->end.chain_next = nullptr;
        sorted = insert_guard_crossing(rendition, &piece->start, sorted);
        sorted = insert_guard_crossing(rendition, &piece->end, sorted);
    }
    if (phase && sorted && sorted->sorted_next) {
        // The perimeter starts inside the polygon: its first crossing pairs
        // with the last one, across the start.
        tt_guard_crossing *moved = sorted;
        // Moves the first crossing to the tail. Measures 10, 50, 90, 200 become 50, 90, 200, 10
        // and pair as (50, 90) and (200, 10); the second pair's stretch runs across the
        // bottom-left corner.
        sorted = moved->sorted_next;
        tt_guard_crossing *tail = sorted;
        while (tail->sorted_next)
            tail = tail->sorted_next;
        tail->sorted_next = moved;
        moved->sorted_next = nullptr;
    }

    // Takes crossings two at a time; a last one without a partner ends the loop.
    for (tt_guard_crossing *p = sorted, *r = nullptr; p && (r = p->sorted_next) != nullptr; p = r->sorted_next) {
        // Both directions must be set before the pair can close a chain, because walk_boundary
        // reads them while drawing.
        p->direction = GUARD_FIRST_OF_PAIR;
        r->direction = GUARD_SECOND_OF_PAIR;
        if (!p->chain)
            new_chain(p->piece);
        tt_guard_chain *pc = p->chain;
        if (p != pc->first && p != pc->last)
            continue;  // a broken outline: p is no end of its chain
        if (!r->chain) {
            tt_guard_crossing *partner = partner_of(r);
            // The run of r is still loose. It is attached so that r lies next to p: after p when p
            // ends the chain, before p when p begins it. The run's other crossing becomes the new
            // end of the chain.
            if (p == pc->last) {
                p->chain_next = r;
                r->chain_next = partner;
                partner->chain_next = nullptr;
                pc->last = partner;
            } else {
                partner->chain_next = r;
                r->chain_next = p;
                pc->first = partner;
            }
            r->chain = partner->chain = pc;
        } else if (r->chain == pc) {
            // The pair joins the two ends of one chain, so the polygon is complete. A single run
            // whose own crossings pair up comes here at once, through the chain just made for p.
            draw_guard_chain(rendition, pc, first, last, item);
            free_chain(pc);
        } else {
            tt_guard_chain *rc = r->chain;
            if (r != rc->first && r != rc->last)
                continue;
            // Relabels the crossings while rc's list still stands alone, before its links run on
            // into pc.
            for (tt_guard_crossing *c = rc->first; c; c = c->chain_next)
                c->chain = pc;
            if (p == pc->last) {
                // Appending needs r at the front of rc, so rc is turned round when r is its last
                // crossing. Prepending below needs the opposite, r at the back.
                if (r == rc->last)
                    reverse_chain(rc);
                p->chain_next = r;
                pc->last = rc->last;
            } else {
                if (r == rc->first)
                    reverse_chain(rc);
                r->chain_next = p;
                pc->first = rc->first;
            }
            // Only the record goes; its crossings already belong to pc and must keep their chain
            // pointers.
            pool_free(sizeof(tt_guard_chain), rc);
        }
    }

    // Chains a broken outline left open are dropped undrawn.
    for (tt_guard_crossing *c = sorted; c; c = c->sorted_next)
        if (c->chain)
            free_chain(c->chain);
}
