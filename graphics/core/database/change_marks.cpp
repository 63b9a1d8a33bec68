/*
 * change_marks.cpp - setting change marks and carrying them up the tree,
 * window damage regions, re-marking items drawn over a changed item, the
 * contains word, upward bounding propagation and the clearing of marks
 * after an update.
 *
 * About sixty routines mark after each change, most of them repeatedly in
 * one subtree, so every walk stops at the first object that already holds
 * what it would add.
 */
#include "database/change_marks.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>
#include <vector>

#include "database/bounding.h"
#include "database/detach.h"
#include "database/geometry_records.h"
#include "runtime/memory_pool.h"
#include "database/segments.h"
#include "runtime/world.h"

namespace {

/* Segment flags where a mark's upward walk stops to treat a window or
 * display. */
constexpr uint32_t STOP_GROUP = SEGMENT_HAS_WINDOW | SEGMENT_OWN_WINDOW | SEGMENT_LIGHTS_STATE | SEGMENT_HEURISTICS_A;
constexpr uint32_t HEURISTICS_BOTH = SEGMENT_HEURISTICS_A | SEGMENT_HEURISTICS_B;
/* Bits a mark leaves behind when it climbs out of a window. */
constexpr uint32_t LEAVES_AT_WINDOW = CHANGED_GEOMETRIC_GROUP | CHANGED_DESCENDANTS | CHANGED_WITH_DESCENDANTS |
                                      CHANGED_LIGHTING | CHANGED_HEURISTIC | CHANGED_SPECIAL_DRAWING;
constexpr uint32_t NOT_PAST_WINDOW = CHANGED_WHOLE_WINDOW | CHANGED_CUT_GEOMETRY | CHANGED_OCCLUSION_INDEX |
                                     CHANGED_RENDITION | CHANGED_TRANSFORM | CHANGED_TRANSLATION | CHANGED_SHADOW;
/* What a brought-to-front sibling drawn after a changed one receives: its
 * faces, itself and what it overdraws draw again. */
constexpr uint32_t FRONT_FOLLOWER_BITS = CHANGED_FACES | CHANGED_DRAW_AGAIN | CHANGED_OVERDRAWN;
/* The redraw of the part of a window a sibling window overlaps. */
constexpr uint32_t PARTIAL_REDRAW = CHANGED_FULL_REDRAW & ~CHANGED_WHOLE_WINDOW;
constexpr float REGION_TOLERANCE = 0.0001f;

bool is_root(const tt_object_header *object)
{
    tt_world *world = _TOLVAR;
    return world && object == &world->root->header;
}

tt_segment *seg(tt_object_header *object) { return reinterpret_cast<tt_segment *>(object); }

/* Whether a mark adds nothing: its bits are held and either the whole
 * window is already marked or the mark asks for no redraw. */
bool mark_absorbed(uint32_t bits, uint32_t old)
{
    return (bits & ~old) == 0 && ((old & CHANGED_WHOLE_WINDOW) || !(bits & CHANGED_REDRAW));
}

void set_change_word(tt_object_header *object, uint32_t word)
{
    uint32_t old = object->change_flags;
    object->change_flags = word;
    if (object->type == TYPE_SEGMENT && (seg(object)->segment_flags & SEGMENT_ACTIVITY_CALLBACK) && old != word &&
        core_hooks.activity_notifier)
        core_hooks.activity_notifier(seg(object), old, word);
}

void set_pending_changes()
{
    if (tt_world *world = _TOLVAR)
        world->pending_changes = -1;
}

/* Whether a redraw mark started outside every quick-moves segment since
 * the marks of the whole tree were last cleared, and the same for the
 * marks that clearing took away (a swap-buffered display draws those
 * again into its other buffer). A reset system leaves at worst a flag set,
 * which costs one whole redraw. Marks change them under the exclusive side
 * of the database lock, updates read them under either side. */
std::atomic<bool> g_outside_quick_moves{false};
std::atomic<bool> g_previous_outside_quick_moves{false};

/* Whether the object lies in a segment under the "quick moves" heuristic
 * (the segment itself or one above it). */
bool inside_quick_moves(const tt_object_header *object)
{
    const tt_object_header *p = object;
    if (p && p->type != TYPE_SEGMENT)
        p = p->owner;
    for (; p && p->type == TYPE_SEGMENT; p = p->owner)
        if (reinterpret_cast<const tt_segment *>(p)->segment_flags & (SEGMENT_HEURISTICS_A | SEGMENT_HEURISTICS_B))
            return true;
    return false;
}

bool update_control_on()
{
    tt_world *world = _TOLVAR;
    return world && (world->system_flags & SYSTEM_UPDATE_CONTROL);
}

/* The segment an include or segment stands for, and whether it has a
 * window. */
bool has_window(tt_object_header *item)
{
    tt_segment *s = include_target(item);
    return s && (s->segment_flags & SEGMENT_HAS_WINDOW);
}

bool find_window(tt_segment *segment, tt_segment_window *out)
{
    if (!core_hooks.segment_window_lookup || !(segment->segment_flags & (SEGMENT_HAS_WINDOW | SEGMENT_OWN_WINDOW)))
        return false;
    return core_hooks.segment_window_lookup(segment, out) && out->fields;
}

/* Whether a mark adds a damaged part of a window (rather than the whole
 * window) to the damage regions it passes. */
bool carries_partial_region(uint32_t bits, const tt_window_region &region)
{
    return (bits & CHANGED_REGION) && !(bits & CHANGED_NO_REGION) && !region_covers_window(region);
}

bool within(const tt_window_region &inner, const tt_window_region &outer)
{
    return inner.left >= outer.left - REGION_TOLERANCE && inner.right <= outer.right + REGION_TOLERANCE &&
           inner.bottom >= outer.bottom - REGION_TOLERANCE && inner.top <= outer.top + REGION_TOLERANCE;
}

/* Re-marks the brought-to-front siblings drawn after a changed segment or
 * include without a window: from the first front sibling at or after
 * `from`, re-marks siblings without windows until a segment carries the
 * chain on (its own mark continues it). */
void remark_front_siblings(tt_object_header *from, uint32_t bits, const tt_window_region &region)
{
    tt_object_header *sibling = from;
    while (sibling && ((sibling->flags & OBJECT_DELETED) || !(sibling->flags & OBJECT_FRONT)))
        sibling = sibling->next;
    for (; sibling; sibling = sibling->next) {
        if (sibling->flags & OBJECT_DELETED || has_window(sibling))
            continue;
        if (sibling->type == TYPE_INCLUDE) {
            sibling->change_flags |= bits | FRONT_FOLLOWER_BITS;
        } else if (sibling->type == TYPE_SEGMENT) {
            mark_changed(sibling, bits | FRONT_FOLLOWER_BITS, region, -1);
            return;
        }
    }
}

void mark_overlapping_followers(tt_object_header *item, uint32_t bits, const tt_window_region &region)
{
    if (!update_control_on())
        return;
    if (is_geometry_type(item->type)) {
        tt_object_header *p = item->next;
        while (p && ((p->flags & OBJECT_DELETED) || !(p->flags & OBJECT_FRONT)))
            p = p->next;
        for (; p; p = p->next)
            p->change_flags |= bits | CHANGED_DRAW_AGAIN;
        return;
    }
    if (!has_window(item)) {
        remark_front_siblings(item->next, bits, region);
        return;
    }
    for (tt_object_header *sibling = item->next; sibling; sibling = sibling->next) {
        if (sibling->flags & OBJECT_DELETED)
            continue;
        tt_segment *s = include_target(sibling);
        if (!s || !(s->segment_flags & SEGMENT_HAS_WINDOW))
            continue;
        if ((sibling->change_flags & CHANGED_FULL_REDRAW) == CHANGED_FULL_REDRAW ||
            (s->header.change_flags & CHANGED_FULL_REDRAW) == CHANGED_FULL_REDRAW)
            continue;
        tt_segment_window window{};
        if (!find_window(s, &window))
            continue;
        tt_window_region overlap;
        if (!region_intersect(&overlap, region, window.fields->extent))
            continue;
        region_to_child(&overlap, window.fields->extent);
        if (sibling->type == TYPE_INCLUDE) {
            sibling->change_flags |= CHANGED_FULL_REDRAW;
            tt_window_region grown = overlap;
            if (s->header.change_flags & CHANGED_REGION)
                region_union(&grown, window.fields->damage);
            if (region_covers_window(grown))
                continue;
            mark_changed(&s->header, PARTIAL_REDRAW, overlap, -1);
            if (!(s->header.change_flags & CHANGED_WHOLE_WINDOW))
                sibling->change_flags &= ~CHANGED_WHOLE_WINDOW;
        } else {
            tt_object_header *owner = sibling->owner;
            uint32_t saved = owner->change_flags;
            owner->change_flags = CHANGED_FULL_REDRAW;  // the mark ends at the sibling
            mark_changed(sibling, region_covers_window(overlap) ? CHANGED_FULL_REDRAW : PARTIAL_REDRAW, overlap, -1);
            owner->change_flags = saved;
        }
    }
}

void mark_front_followers(tt_segment *s, uint32_t bits, const tt_window_region &region)
{
    if (s->segment_flags & SEGMENT_FRONT_GEOMETRY) {
        tt_object_header *p = s->geometry;
        while (p && ((p->flags & OBJECT_DELETED) || !(p->flags & OBJECT_FRONT)))
            p = p->next;
        if (!p) {
            s->segment_flags &= ~SEGMENT_FRONT_GEOMETRY;
        } else {
            while (p && ((p->change_flags & CHANGED_NEW) || (p->flags & OBJECT_DELETED)))
                p = p->next;
            for (; p; p = p->next)
                p->change_flags |= CHANGED_DRAW_AGAIN;
        }
    }
    if (s->segment_flags & SEGMENT_FRONT_CONTENTS) {
        // Re-marking what lies over the contents, like every overlap
        // re-mark, belongs to update control.
        if (!s->contents)
            s->segment_flags &= ~SEGMENT_FRONT_CONTENTS;
        else if (update_control_on())
            remark_front_siblings(s->contents, bits, region);
    }
}

/* Takes a deleted include or style reference out of its target's
 * referrers list. */
void leave_referrers(tt_object_header *object)
{
    tt_object_header **back = nullptr;
    tt_object_header *next = nullptr;
    if (object->type == TYPE_INCLUDE) {
        auto *include = reinterpret_cast<tt_include *>(object);
        back = include->referrer_back;
        next = include->referrer_next;
        include->referrer_back = nullptr;
        include->referrer_next = nullptr;
    } else if (object->type == TYPE_STYLE) {
        auto *style = reinterpret_cast<tt_style_reference *>(object);
        back = style->referrer_back;
        next = style->referrer_next;
        style->referrer_back = nullptr;
        style->referrer_next = nullptr;
    }
    if (!back)
        return;
    *back = next;
    if (next) {
        if (next->type == TYPE_INCLUDE)
            reinterpret_cast<tt_include *>(next)->referrer_back = back;
        else if (next->type == TYPE_STYLE)
            reinterpret_cast<tt_style_reference *>(next)->referrer_back = back;
    }
}

/* Unlinks a deleted object from its list and drops the list's
 * reference. */
void release_deleted(tt_object_header *object)
{
    detach_object(object);
    leave_referrers(object);
    if (object->back) {
        *object->back = object->next;
        if (object->next)
            object->next->back = object->back;
    }
    object->next = nullptr;
    object->back = nullptr;
    release_reference(object);
}

void clear_words(tt_object_header *object)
{
    object->previous_changes = object->change_flags & ~CHANGED_LIGHTING;
    object->change_flags = 0;
}

bool words_clear(const tt_object_header *object) { return object->change_flags == 0 && object->previous_changes == 0; }

void clear_chain_change_flags(tt_object_header *first)
{
    for (tt_object_header *p = first, *next; p; p = next) {
        next = p->next;
        if (words_clear(p))
            continue;
        if (p->flags & OBJECT_DELETED)
            release_deleted(p);
        else
            clear_words(p);
    }
}

/* True when no owner of the segment below the root has referrers. */
bool no_referred_owner(tt_segment *segment)
{
    for (tt_object_header *o = segment->header.owner; o && o->type == TYPE_SEGMENT && !is_root(o); o = o->owner)
        if (seg(o)->referrers)
            return false;
    return true;
}

/* Clears a segment's own words, its geometry's and its attributes', and
 * lets its deleted geometry go: everything but its contents. */
void clear_segment_change_flags(tt_segment *s)
{
    clear_words(&s->header);
    for (tt_object_header *g = s->geometry; g; g = g->next) {
        if (words_clear(g))
            continue;
        if ((g->type == TYPE_SHELL || g->type == TYPE_MESH) && core_hooks.shell_counter_rotation)
            core_hooks.shell_counter_rotation(g);
        if (g->type == TYPE_TEXT)
            clear_chain_change_flags(reinterpret_cast<tt_text *>(g)->characters);
        clear_words(g);
    }
    while (tt_object_header *d = s->deleted_geometry) {
        s->deleted_geometry = d->next;
        if (s->deleted_geometry)
            s->deleted_geometry->back = &s->deleted_geometry;
        d->next = nullptr;
        d->back = nullptr;
        detach_object(d);
        leave_referrers(d);
        release_reference(d);
    }
    for (tt_object_header *a = s->attributes, *next; a; a = next) {
        next = a->next;
        if (words_clear(a))
            continue;
        if (a->flags & OBJECT_DELETED) {
            release_deleted(a);
            continue;
        }
        if (a->type == TYPE_WINDOW || a->type == TYPE_DRIVER) {
            tt_segment_window window{};
            if (find_window(s, &window) && window.record == a)
                window.fields->previous_damage = window.fields->damage;
        }
        clear_words(a);
    }
}

/* Clears the words of a segment and its subtree (through includes too
 * when `follow`), releasing what was deleted. The subtree is walked in
 * contents order, each subsegment (or included segment) whole before the
 * item after it, with the segments under way on a heap stack: a tree read
 * from outside may nest as deep as its file allows, and every update
 * clears it. */
void clear_subtree_change_flags(tt_segment *top, bool follow)
{
    // Each entry: the item to go on with in a segment whose walk was left
    // for a segment below it.
    std::vector<tt_object_header *> resume;
    clear_segment_change_flags(top);
    tt_object_header *c = top->contents;
    for (;;) {
        if (!c) {
            if (resume.empty())
                return;
            c = resume.back();
            resume.pop_back();
            continue;
        }
        tt_object_header *next = c->next;
        tt_segment *below = nullptr;
        if (!words_clear(c)) {
            if (c->flags & OBJECT_DELETED) {
                release_deleted(c);
            } else if (c->type == TYPE_SEGMENT) {
                if (!(seg(c)->segment_flags & SEGMENT_ISOLATED))
                    below = seg(c);
            } else {
                clear_words(c);
                if (follow && c->type == TYPE_INCLUDE) {
                    tt_segment *target = include_target(c);
                    if (target && target->referrers == c && next_referrer(c) == nullptr && no_referred_owner(target))
                        below = target;
                }
            }
        }
        if (!below) {
            c = next;
            continue;
        }
        resume.push_back(next);
        clear_segment_change_flags(below);
        c = below->contents;
    }
}

/* Whether a segment keeps the full bits of a redraw mark up to itself:
 * it has a window of its own or something refers to it. The root never
 * does. */
bool stops_full_bits(const tt_object_header *object)
{
    if (object->type != TYPE_SEGMENT || is_root(object))
        return false;
    const tt_segment *s = reinterpret_cast<const tt_segment *>(object);
    return (s->segment_flags & SEGMENT_OWN_WINDOW) || s->referrers;
}

/* Whether a segment above `object` (the root excluded) keeps the full
 * bits. */
bool full_bits_stop_above(const tt_object_header *object)
{
    for (const tt_object_header *s = object->owner; s && s->type == TYPE_SEGMENT && !is_root(s); s = s->owner)
        if (stops_full_bits(s))
            return true;
    return false;
}

/* Whether the mark's climb has reached its stop object at segment `p`:
 * without a redraw the stop object is the marked object; with one, the
 * topmost segment of the path that keeps the full bits, or the marked
 * object when none does. Only a segment that keeps the full bits, or the
 * marked object, can be it, so the path above is walked only for those. */
bool at_stop_object(const tt_object_header *p, const tt_object_header *marked, bool redraw)
{
    if (!redraw)
        return p == marked;
    if (p != marked && !stops_full_bits(p))
        return false;
    return !full_bits_stop_above(p);
}

/* For a redraw mark of the segment `p` itself, which keeps no full bits of
 * its own: whether the climb ends here whether or not a segment above
 * keeps the full bits, with nothing done differently. As the stop object
 * the segment hands only "changed below" up, and that ends the climb when
 * `p` had it already (`old`) or its owner has it; otherwise the full bits
 * `b` go on, which ends the climb when the owner holds them and no
 * brought-to-front sibling must be re-marked. A mark that ends one step up
 * then never looks at the rest of the path. */
bool stop_makes_no_difference(const tt_object_header *p, uint32_t old, uint32_t b, int32_t g)
{
    const tt_object_header *owner = p->owner;
    if (!owner || owner->type != TYPE_SEGMENT)
        return true;  // either way the climb ends at `p`
    const uint32_t above = owner->change_flags;
    const bool stop_ends = (old & CHANGED_BELOW) || mark_absorbed(CHANGED_BELOW, above);
    const bool full_ends =
        !(g && (reinterpret_cast<const tt_segment *>(owner)->segment_flags & SEGMENT_FRONT_CONTENTS)) &&
        mark_absorbed(b, above);
    return stop_ends && full_ends;
}

} // namespace

/* ---- installation ---- */

tt_segment_window_lookup set_segment_window_lookup(tt_segment_window_lookup lookup)
{
    return std::exchange(core_hooks.segment_window_lookup, lookup);
}
tt_activity_notifier set_activity_notifier(tt_activity_notifier notifier)
{
    return std::exchange(core_hooks.activity_notifier, notifier);
}
tt_update_routine set_display_update_routine(tt_update_routine routine)
{
    return std::exchange(core_hooks.display_update_routine, routine);
}
tt_near_limit_check set_near_limit_check(tt_near_limit_check check)
{
    return std::exchange(core_hooks.near_limit_check, check);
}
tt_modelling_matrix_reader set_modelling_matrix_reader(tt_modelling_matrix_reader reader)
{
    return std::exchange(core_hooks.modelling_matrix_reader, reader);
}
tt_shell_counter_rotation set_shell_counter_rotation(tt_shell_counter_rotation rotation)
{
    return std::exchange(core_hooks.shell_counter_rotation, rotation);
}

tt_object_header *next_referrer(const tt_object_header *referrer)
{
    if (referrer->type == TYPE_INCLUDE)
        return reinterpret_cast<const tt_include *>(referrer)->referrer_next;
    if (referrer->type == TYPE_STYLE)
        return reinterpret_cast<const tt_style_reference *>(referrer)->referrer_next;
    return nullptr;
}

/* ---- regions ---- */

bool region_covers_window(const tt_window_region &r)
{
    return r.left <= -0.9999f && r.bottom <= -0.9999f && r.right >= 0.9999f && r.top >= 0.9999f;
}

void region_to_parent(tt_window_region *r, const tt_window_region &e)
{
    float cx = (e.left + e.right) / 2, hx = (e.right - e.left) / 2;
    float cy = (e.bottom + e.top) / 2, hy = (e.top - e.bottom) / 2;
    r->left = cx + hx * r->left;
    r->right = cx + hx * r->right;
    r->bottom = cy + hy * r->bottom;
    r->top = cy + hy * r->top;
}

void region_to_child(tt_window_region *r, const tt_window_region &e)
{
    float w = e.right - e.left, h = e.top - e.bottom;
    if (w == 0.0f || h == 0.0f)
        return;  // a window without extent maps nothing
    r->left = 2 * (r->left - e.left) / w - 1;
    r->right = 2 * (r->right - e.left) / w - 1;
    r->bottom = 2 * (r->bottom - e.bottom) / h - 1;
    r->top = 2 * (r->top - e.bottom) / h - 1;
}

void region_union(tt_window_region *r, const tt_window_region &o)
{
    r->left = std::min(r->left, o.left);
    r->bottom = std::min(r->bottom, o.bottom);
    r->right = std::max(r->right, o.right);
    r->top = std::max(r->top, o.top);
}

bool region_intersect(tt_window_region *out, const tt_window_region &a, const tt_window_region &b)
{
    out->left = std::max(a.left, b.left);
    out->right = std::min(a.right, b.right);
    if (out->right - out->left < REGION_TOLERANCE)
        return false;
    out->bottom = std::max(a.bottom, b.bottom);
    out->top = std::min(a.top, b.top);
    return out->top - out->bottom >= REGION_TOLERANCE;
}

/* ---- marks ---- */

void mark_changed(tt_object_header *object, uint32_t a, const tt_window_region &region, int32_t g)
{
    tt_world *world = _TOLVAR;
    tt_object_header *p = object;
    if (!p || !world)
        return;
    // Once one such mark is seen the owners are not walked again until the
    // marks are cleared, so a bulk change pays for one walk.
    if ((a & CHANGED_REDRAW) && !g_outside_quick_moves.load(std::memory_order_relaxed) && !inside_quick_moves(p))
        g_outside_quick_moves.store(true, std::memory_order_relaxed);
    uint32_t old = p->change_flags;
    if (mark_absorbed(a, old))
        return;
    // An item, include or attribute has no window of its own, so a repeat
    // of bits it already holds has nothing new to carry up, unless it
    // carries a part of a window: that part must still reach the window's
    // damage region above.
    if (p->type != TYPE_SEGMENT && (a & ~old) == 0 && !carries_partial_region(a, region))
        return;
    set_change_word(p, old | a);
    if (is_root(p)) {
        if (a & CHANGED_REDRAW)
            set_pending_changes();
        return;
    }
    if (!p->owner || p->owner == &world->header)
        return;

    a &= ~(CHANGED_DAMAGE | CHANGED_NEW);
    if (!(a & CHANGED_DESCENDANTS))
        a &= ~(CHANGED_WITH_DESCENDANTS | CHANGED_CONTENTS);
    if (a & CHANGED_FRONT_REMARK) {
        a &= ~CHANGED_FRONT_REMARK;
        if (!(old & CHANGED_FRONT_REMARK) && !(p->change_flags & CHANGED_DRAW_AGAIN) && p->type == TYPE_SEGMENT)
            mark_front_followers(seg(p), a, region);
    }

    // The stop object: above it only "changed below" travels. It is the
    // topmost segment on the way up that has a window of its own or
    // referrers, else the marked object itself; it is found lazily (see
    // at_stop_object), so that a mark that ends a step or two up a deep
    // tree does not walk the whole path to the root.
    tt_object_header *const marked = p;
    const bool redraw = (a & CHANGED_REDRAW) != 0;
    if (redraw)
        set_pending_changes();

    tt_window_region R = region;
    uint32_t b = a;
    // Items, includes and attributes climb to their segment first.
    while (p->type != TYPE_SEGMENT) {
        tt_object_header *owner = p->owner;
        if (!owner)
            return;
        if (g && owner->type == TYPE_SEGMENT) {
            uint32_t front = p->type == TYPE_INCLUDE ? SEGMENT_FRONT_CONTENTS : SEGMENT_FRONT_GEOMETRY;
            if (seg(owner)->segment_flags & front)
                mark_overlapping_followers(p, b, R);
        }
        p = owner;
        old = p->change_flags;
        if (mark_absorbed(b, old))
            return;
        set_change_word(p, old | b);
        if (is_root(p))
            goto done;
    }

    b &= ~(CHANGED_LOCAL | CHANGED_FIRST_SEGMENT_ONLY);
    for (;;) {
        tt_segment *s = seg(p);
        uint32_t flags = s->segment_flags;
        if ((flags & SEGMENT_SIMPLE_SHADOW) && s->cutting_plane_count == 0)
            b &= ~(CHANGED_TRANSFORM | CHANGED_TRANSLATION | CHANGED_SHADOW);
        if ((flags & STOP_GROUP) || ((flags & SEGMENT_HEURISTICS_B) && (p->change_flags & CHANGED_NEW))) {
            if (flags & SEGMENT_ISOLATED)
                break;
            if (flags & (SEGMENT_HAS_WINDOW | SEGMENT_OWN_WINDOW)) {
                if ((flags & SEGMENT_HAS_WINDOW) && (flags & SEGMENT_WINDOWS_OFF)) {
                    b = CHANGED_BELOW;
                    g = 0;
                }
                tt_segment_window window{};
                bool found = ((b & CHANGED_REGION) || g) && find_window(s, &window);
                if (found) {
                    if ((b & CHANGED_REGION) && !(b & CHANGED_NO_REGION) && !(p->change_flags & CHANGED_WHOLE_WINDOW)) {
                        if ((old & CHANGED_REGION) && (b & ~old) == 0 && within(R, window.fields->damage))
                            break;
                        if (old & CHANGED_REGION)
                            region_union(&R, window.fields->damage);
                        if (region_covers_window(R)) {
                            set_change_word(p, p->change_flags | CHANGED_WHOLE_WINDOW);
                        } else {
                            window.fields->damage = R;
                            if (window.record)
                                window.record->change_flags |= CHANGED_DAMAGE;
                        }
                    }
                    region_to_parent(&R, window.fields->extent);
                    if ((b & CHANGED_WHOLE_WINDOW) && !region_covers_window(R))
                        b &= ~CHANGED_WHOLE_WINDOW;
                }
            }
            bool heuristic = (flags & HEURISTICS_BOTH) != 0;
            if ((flags & SEGMENT_HAS_WINDOW) || (heuristic && s->light_count == 0 && s->cutting_plane_count == 0)) {
                if (!heuristic && (flags & SEGMENT_CLEAR_WINDOW)) {
                    if (!(b & CHANGED_DESCENDANTS))
                        b &= ~CHANGED_CONTENTS;
                } else {
                    b &= ~LEAVES_AT_WINDOW;
                    if (heuristic)
                        b |= CHANGED_NO_REGION;
                    else
                        b &= ~CHANGED_REGION;
                }
                b &= ~NOT_PAST_WINDOW;
                if (flags & SEGMENT_HEURISTICS_A)
                    g = 0;
            }
        }
        if (b & CHANGED_TRANSLATION)
            b |= CHANGED_TRANSFORM;
        if (s->referrers && (b & CHANGED_REDRAW)) {
            uint8_t saved = p->flags;
            p->flags |= OBJECT_DELETED;  // ends a cycle of includes
            for (tt_object_header *ref = s->referrers; ref; ref = next_referrer(ref))
                if (ref->type == TYPE_INCLUDE && !(ref->flags & OBJECT_DELETED))
                    mark_changed(ref, b, R, g);
            p->flags = saved;
        }
        if (redraw && p == marked && !stops_full_bits(p) && stop_makes_no_difference(p, old, b, g))
            break;
        if (at_stop_object(p, marked, redraw)) {
            if (old & CHANGED_BELOW)
                break;
            b = CHANGED_BELOW;
            g = 0;
        }
        tt_object_header *owner = p->owner;
        if (!owner || owner->type != TYPE_SEGMENT)
            break;
        if (g && (seg(owner)->segment_flags & SEGMENT_FRONT_CONTENTS))
            mark_overlapping_followers(p, b, R);
        p = owner;
        old = p->change_flags;
        if (mark_absorbed(b, old))
            break;
        set_change_word(p, old | b);
        if (is_root(p))
            break;
    }
done:
    if (a & CHANGED_REDRAW)
        set_pending_changes();
}

void continuous_update_step()
{
    tt_world *world = _TOLVAR;
    if (!world || !(world->system_flags & SYSTEM_CONTINUOUS_UPDATE) || !world->pending_changes || !core_hooks.display_update_routine)
        return;
    // An entry point that holds the database lock holds updates off too; it
    // runs the step itself once the lock is released.
    if (world->update_suppression > 0)
        return;
    push_routine_name();
    core_hooks.display_update_routine();
    pop_routine_name();
}

void mark_changed_and_update(tt_object_header *object, uint32_t bits)
{
    if (!update_control_on())
        return;
    mark_changed(object, bits, WHOLE_WINDOW_REGION, (bits & CHANGED_GEOMETRIC_GROUP) != 0);
    continuous_update_step();
}

void mark_region_changed(const tt_window_region &region, uint32_t bits, tt_segment *segment)
{
    if (!update_control_on())
        return;
    tt_window_region r = region;
    r.left = std::clamp(r.left, -1.0f, 1.0f);
    r.right = std::clamp(r.right, -1.0f, 1.0f);
    r.bottom = std::clamp(r.bottom, -1.0f, 1.0f);
    r.top = std::clamp(r.top, -1.0f, 1.0f);
    if (r.right - r.left <= REGION_TOLERANCE || r.top - r.bottom <= REGION_TOLERANCE)
        return;
    if (!region_covers_window(r))
        bits &= ~CHANGED_WHOLE_WINDOW;
    mark_changed(segment ? &segment->header : nullptr, bits, r, (bits & CHANGED_GEOMETRIC_GROUP) != 0);
    continuous_update_step();
}

/* ---- contains flags ---- */

void propagate_contains_flags(tt_segment *segment, uint32_t a)
{
    tt_segment *s = segment;
    while (s && a) {
        s->contains |= a;
        for (tt_object_header *ref = s->referrers; ref; ref = next_referrer(ref)) {
            if (ref->flags & OBJECT_DELETED)
                continue;
            tt_segment *holder = as_segment(ref->owner);
            if (!holder)
                continue;
            if (ref->type == TYPE_INCLUDE) {
                if ((holder->contains & a) != a)
                    propagate_contains_flags(holder, a);
            } else if (ref->type == TYPE_STYLE) {
                uint32_t part = a & CONTAINS_STYLE_PASSED;
                if (part && (holder->contains & part) != part)
                    propagate_contains_flags(holder, part);
            }
        }
        s = as_segment(s->header.owner);
        if (s)
            a &= ~s->contains;
    }
}

void propagate_style_flags(tt_segment *segment, uint32_t a)
{
    segment->contains |= a;
    for (tt_object_header *ref = segment->referrers; ref; ref = next_referrer(ref)) {
        if (ref->type != TYPE_STYLE || (ref->flags & OBJECT_DELETED))
            continue;
        tt_segment *styled = as_segment(ref->owner);
        if (styled && (styled->contains & a) != a)
            propagate_style_flags(styled, a);
    }
}

/* ---- matrices and bounding propagation ---- */

void release_matrix_record(tt_matrix *matrix)
{
    if (!matrix)
        return;
    int32_t count;
    {
        tt_world_section section(&tt_world::reference_section);
        count = --matrix->reference_count;
    }
    if (count <= 0)
        pool_free(sizeof(tt_matrix), matrix);
}

namespace {

/* The styles being followed, innermost first: a style cycle (possible
 * with sanity checking off) is followed once round, not for ever. */
struct style_path {
    const tt_segment *source;
    const style_path *outer;
};

void accumulate_through_styles(tt_object_header *attributes, tt_matrix **matrix, const style_path *path);

} // namespace

void accumulate_modelling_matrices(tt_object_header *attributes, tt_matrix **matrix)
{
    accumulate_through_styles(attributes, matrix, nullptr);
}

namespace {

void accumulate_through_styles(tt_object_header *attributes, tt_matrix **matrix, const style_path *path)
{
    for (tt_object_header *a = attributes; a; a = a->next) {
        if (a->flags & OBJECT_DELETED)
            continue;
        if (a->type > TYPE_MODELLING_MATRIX)
            break;
        if (a->type == TYPE_STYLE) {
            tt_segment *source = as_segment(reinterpret_cast<tt_style_reference *>(a)->source);
            bool on_path = false;
            for (const style_path *p = path; p && !on_path; p = p->outer)
                on_path = p->source == source;
            const style_path here{source, path};
            if (source && !on_path)
                accumulate_through_styles(source->attributes, matrix, &here);
        } else if (a->type == TYPE_MODELLING_MATRIX && core_hooks.modelling_matrix_reader) {
            const tt_matrix *found = core_hooks.modelling_matrix_reader(a);
            if (!found)
                continue;
            const tt_matrix &record = *found;
            if (*matrix) {
                tt_matrix *m = *matrix;
                if (core_hooks.matrix_arithmetic.product)
                    core_hooks.matrix_arithmetic.product(record.elements, m->elements, m->elements);
                m->inverse_state = 0;
                m->flags |= record.flags;
                m->scale = (m->scale != 0.0f && record.scale != 0.0f) ? m->scale * record.scale : 0.0f;
                m->cached = nullptr;
            } else {
                auto *m = static_cast<tt_matrix *>(pool_alloc(sizeof(tt_matrix)));
                *m = record;
                m->reference_count = 1;
                m->cached = nullptr;
                *matrix = m;
            }
        }
    }
}

} // namespace

void propagate_bounding_change(tt_segment *segment, const tt_bounding *volume, tt_segment *child)
{
    tt_world *world = _TOLVAR;
    if (!world || !(world->system_flags & SYSTEM_BOUNDING_VOLUMES) || !volume)
        return;
    if ((volume->flags & BOUNDING_EMPTY) || volume->form == BOUNDING_UNSET)
        return;
    tt_segment *r = segment;
    tt_segment *c = child;
    tt_bounding s = *volume;
    while (r) {
        tt_bounding *b0 = nullptr;
        if (r->segment_flags & SEGMENT_HAS_CAMERA)
            b0 = r->bounds ? new_bounding_volume(r->bounds) : nullptr;
        if (c) {
            tt_matrix *m = nullptr;
            accumulate_modelling_matrices(c->attributes, &m);
            if (m) {
                transform_bounding_volume(&s, m->elements, &s);
                release_matrix_record(m);
            }
        }
        bool grown = true;
        if (r->header.flags & SEGMENT_HEADER_FLAGS) {
            tt_bounding *v = r->bounds;
            if (!v || !(v->flags & BOUNDING_FIXED)) {
                tt_bounding *w0 = nullptr;
                if (v && (v->flags & BOUNDING_EMPTY)) {
                    free_bounding_volume(v);
                    r->bounds = v = nullptr;
                } else if (v && v->form == BOUNDING_RECTANGLE && s.form != BOUNDING_RECTANGLE) {
                    w0 = v;
                    r->bounds = v = nullptr;
                }
                // The segment's own volume, handed in after its modelling
                // matrix changed, is not merged into itself (that changes
                // nothing and would end the walk): it goes on to the owners.
                if (v && r == segment && !child && v == volume) {
                    // kept as it is
                } else if (v) {
                    grown = merge_bounding_volumes(&s, v, -1) != 0;
                } else {
                    r->bounds = v = new_bounding_volume(&s);
                    v->flags &= static_cast<uint16_t>(~BOUNDING_FIXED);
                }
                if (w0) {
                    merge_bounding_volumes(w0, v, -1);
                    free_bounding_volume(w0);
                }
            }
        } else if (r->bounds) {
            free_bounding_volume(r->bounds);
            r->bounds = nullptr;
        }
        if (r->segment_flags & SEGMENT_HAS_CAMERA) {
            if (!compare_bounding_volumes(r->bounds, b0) && core_hooks.near_limit_check)
                core_hooks.near_limit_check(r, b0);
            if (b0)
                free_bounding_volume(b0);
        }
        if (!grown)
            return;
        if (r->segment_flags & (SEGMENT_HAS_CAMERA | SEGMENT_HAS_WINDOW))
            return;
        if (!r->bounds)
            return;
        for (tt_object_header *ref = r->referrers; ref; ref = next_referrer(ref))
            if (ref->type == TYPE_INCLUDE && !(ref->flags & OBJECT_DELETED))
                if (tt_segment *includer = as_segment(ref->owner))
                    propagate_bounding_change(includer, r->bounds, r);
        s = *r->bounds;
        c = r;
        r = as_segment(r->header.owner);
    }
}

/* ---- after an update ---- */

bool changed_outside_quick_moves(bool with_previous)
{
    return g_outside_quick_moves.load(std::memory_order_relaxed) ||
           (with_previous && g_previous_outside_quick_moves.load(std::memory_order_relaxed));
}

void clear_change_flags(tt_segment *segment)
{
    if (!segment)
        return;
    // Only a clearing of the whole tree clears the flag: after one
    // display's update the marks of the others still stand.
    if (is_root(&segment->header)) {
        g_previous_outside_quick_moves.store(g_outside_quick_moves.load(std::memory_order_relaxed),
                                             std::memory_order_relaxed);
        g_outside_quick_moves.store(false, std::memory_order_relaxed);
    }
    if (segment->header.flags & OBJECT_DELETED) {
        release_deleted(&segment->header);
        return;
    }
    clear_subtree_change_flags(segment, !is_root(&segment->header));
}
