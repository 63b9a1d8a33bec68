/*
 * segment_walk.cpp - the standard segment tree walk (see segment_walk.h).
 *
 * Relies on the net rendition and its copy-on-write modifiers, the
 * attribute folding, the pass units behind draw/walk_passes.h, the
 * deferred items and window deferral records of the update side, the
 * occlusion index, the bounding-volume culling (draw/bounding_culling.h),
 * conditions, the local cutting planes, the interruption check and the
 * cut geometry (draw/cut_geometry_drawing.h).
 *
 * Ownership: the rendition a call receives is never written. The walk
 * works on R, which is either that rendition (not owned) or a root the
 * call owns; any change first makes R owned (a clone) and then runs the
 * matching modifier. Every owned root is released before the call
 * returns, whatever path it returns by.
 *
 * Transparency: the walk keeps subsegments in list order whatever the
 * world's transparency flag says. Transparent geometry is taken care of by
 * the transparency-deferral pass, which defers it behind the opaque
 * geometry and orders it there; re-ordering subsegments as well would
 * change the order of opaque geometry (and of windows and includes) for
 * nothing.
 */
#include "draw/segment_walk.h"

#include <cstring>

#include "attributes/attribute_words.h"
#include "attributes/cameras.h"
#include "attributes/conditions.h"
#include "attributes/locks.h"
#include "attributes/reconcile.h"
#include "attributes/rendering_options.h"
#include "attributes/visibility.h"
#include "database/change_words.h"
#include "database/geometry_insert.h"
#include "database/instancing.h"
#include "database/segments.h"
#include "draw/bounding_culling.h"
#include "draw/cut_geometry_drawing.h"
#include "update/cutting_planes.h"
#include "draw/hidden_surface_passes.h"
#include "draw/simple_shadows.h"
#include "draw/walk_passes.h"
#include "draw/cut_geometry.h"
#include "runtime/events.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/attribute_folding.h"
#include "update/cache_release.h"
#include "update/device_colors.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "draw/im_interface.h"
#include "update/net_rendition.h"
#include "update/ordered_drawing.h"
#include "update/quick_moves.h"
#include "update/window_drawing.h"
#include "update/window_redraw.h"

namespace {

/* ---- words the walk reads under its own names ---- */

/* Bits of the display's change word. */
constexpr int32_t REDRAW_WINDOWS_A = 0x1;
constexpr int32_t REDRAW_GEOMETRY = 0x2;
constexpr int32_t REDRAW_WINDOWS_B = 0x4;
constexpr int32_t REDRAW_BELOW = 0x10;
constexpr int32_t REDRAW_COLOR_DEPENDENT = 0x4000;
constexpr int32_t REDRAW_CUT_GEOMETRY = 0x100000;
/* What a segment deferred while windows are deferred redraws. */
constexpr int32_t REDRAW_DEFERRED_SEGMENT = 0x3ff;

/* Bits a combined change word of a segment or include leaves out: they
 * are read from the segment's own word where they matter. */
constexpr uint32_t COMBINED_CHANGE_EXCLUDED = CHANGED_CUT_GEOMETRY | CHANGED_OCCLUSION_INDEX;
/* What a colour-dependent redraw adds for a lit or colour-mapped subtree. */
constexpr uint32_t LIGHT_REDRAW_BITS = CHANGED_DRAW_AGAIN | CHANGED_CONTENTS | CHANGED_REDRAW;
/* A change word bit that makes a subsegment walk whatever it contains. */
constexpr uint32_t CHANGED_FORCES_WALK = 0x20000;

/* The view-culling flags of the transform part (its heuristics word). */
constexpr uint32_t VIEW_CULLING = HEURISTIC_VIEW_FRUSTUM_CULLING;
constexpr uint32_t VIEW_OCTREE_CULLING = HEURISTIC_OBSCURATION_CULLING;
constexpr uint32_t VIEW_SIZE_CULLING = HEURISTIC_MAXIMUM_EXTENT;
constexpr uint32_t VIEW_KEEP_RENDITION = 0x800;  // keep the rendition on the segment's draw cache

/* The roles of segment flags in the walk. */
constexpr uint32_t SEGMENT_WINDOWED = SEGMENT_HAS_WINDOW;
constexpr uint32_t SEGMENT_WINDOW_HIDDEN = SEGMENT_WINDOWS_OFF;
constexpr uint32_t SEGMENT_CULLED_BY_OCTREE = SEGMENT_OCCLUDED;
constexpr uint32_t SEGMENT_ALWAYS_DRAW = SEGMENT_NEAR_OUTSIDE;
constexpr uint32_t SEGMENT_QUICK_MOVE_ACTIVE = SEGMENT_HEURISTICS_A;
constexpr uint32_t SEGMENT_QUICK_MOVE_PENDING = SEGMENT_HEURISTICS_B;
constexpr uint32_t SEGMENT_WINDOW_NEEDS_REDRAW = SEGMENT_HEURISTICS_A;

/* Contains-word roles. */
constexpr uint32_t CONTAINS_DEPTH_SETTINGS = CONTAINS_OUT_OF_PLANE;
constexpr uint32_t CONTAINS_CALLBACKS = CONTAINS_CAMERA_CALLBACKS;
constexpr uint32_t CONTAINS_SHADOWS = 0x400000;
constexpr uint32_t CONTAINS_SUBTREE_SETTINGS = CONTAINS_HEURISTICS_B | CONTAINS_MASKED_TRANSFORM;
constexpr uint32_t VISIBLE_EDGE_KINDS = 0x3f0002;

/* Passes that hold back a requested hidden-surface pass, and those whose
 * presence refuses the flat view. */
constexpr uint32_t PASSES_BEFORE_HIDDEN = PASS_HIDDEN_SURFACES | PASS_DEPTH_BUFFER | PASS_DEFERRED_B;
constexpr uint32_t PASSES_REFUSING_FLAT_IN_FORCE =
    PASS_HIDDEN_SURFACES | PASS_CUTTING_PLANES | PASS_DEPTH_PEELING | PASS_TRANSPARENCY_DEFERRAL;
constexpr uint32_t PASSES_REFUSING_FLAT_REQUESTED =
    PASS_CUTTING_PLANES | PASS_DEPTH_PEELING | PASS_TRANSPARENCY_DEFERRAL;
constexpr uint32_t PASSES_DEFERRED_KINDS = PASS_DEFERRED_A | PASS_DEFERRED_B;
constexpr uint32_t PASSES_WINDOW_OR_QUICK = PASS_WINDOW | PASS_QUICK_MOVES;

/* Level-of-detail fallbacks that draw nothing for a missing level. */
constexpr int32_t LOD_FALLBACK_NONE = 1;
constexpr int32_t LOD_FALLBACK_BOUNDING = 2;
/* The ordered-drawing bits of the transform part. */
constexpr int32_t ORDERED_DRAWING_UNIT = 4;
constexpr int32_t ORDERED_DRAWING_ORDERED_UNIT = 5;
/* Segments between interruption tests while the interrupt thread sleeps. */
constexpr int32_t INTERRUPT_TEST_PERIOD = 512;

/* ---- small helpers ---- */

uint32_t combined_change(const tt_object_header *object, uint32_t subtree_mask)
{
    return (object->change_flags | (object->previous_changes & subtree_mask)) & ~COMBINED_CHANGE_EXCLUDED;
}

bool shows(uint32_t contains, uint32_t visibility)
{
    return ((contains & visibility) & 0xffff) || ((contains & CONTAINS_EDGES) && (visibility & VISIBLE_EDGE_KINDS)) ||
           (contains & CONTAINS_CALLBACKS);
}

uint32_t in_force(const tt_net_rendition *r) { return r->flags ? r->flags->words[0] : 0; }
uint32_t requested(const tt_net_rendition *r) { return r->flags ? r->flags->words[1] : 0; }

bool subtree_change_mode(const tt_display *display)
{
    return display->windows.double_buffering && display->windows.double_buffer_state == DOUBLE_BUFFER_STATE_SECOND;
}

/* The walk's rendition: the one received (not owned) or a root this call
 * owns. */
class walk_rendition {
public:
    explicit walk_rendition(tt_net_rendition *received) : r_(received) {}
    ~walk_rendition() { release(); }
    walk_rendition(const walk_rendition &) = delete;
    walk_rendition &operator=(const walk_rendition &) = delete;

    tt_net_rendition *get() const { return r_; }
    tt_net_rendition *operator->() const { return r_; }

    /* Runs a modifier on an owned root (a clone first when the rendition
     * is the one received). */
    template <typename Modifier>
    tt_net_rendition *modify(Modifier modifier)
    {
        own();
        r_ = replace_rendition(r_, modifier(r_));
        return r_;
    }
    /* Takes a root the caller made for this walk (owned, one reference). */
    void take(tt_net_rendition *owned)
    {
        if (owned == r_)
            return;
        release();
        r_ = owned;
        owned_ = true;
    }
    void own()
    {
        if (!owned_) {
            r_ = clone_net_rendition(r_);
            owned_ = true;
        }
    }
    void release()
    {
        if (owned_)
            free_net_rendition(r_);
        owned_ = false;
    }

private:
    tt_net_rendition *r_;
    bool owned_ = false;
};

/* A child's rendition owned by the caller when it differs from `parent`. */
struct child_rendition {
    tt_net_rendition *r;
    bool owned;
    void own()
    {
        if (!owned) {
            r = clone_net_rendition(r);
            owned = true;
        }
    }
    void apply(tt_net_rendition *answer) { r = replace_rendition(r, answer); }
    void release()
    {
        if (owned)
            free_net_rendition(r);
        owned = false;
    }
};

/* ---- the walk's path ---- */

/* The nodes one call pushed on the display's path: the first lives in the
 * call's frame, those of the tail loop come from the pool. */
class path_frame {
public:
    explicit path_frame(tt_display *display) : display_(display), saved_(display->segment_path) {}
    ~path_frame() { pop_all(); }
    path_frame(const path_frame &) = delete;
    path_frame &operator=(const path_frame &) = delete;

    void push(tt_object_header *node)
    {
        tt_segment_path *p = first_used_ ? pool_new() : &first_;
        first_used_ = true;
        p->node = node;
        p->outer = display_->segment_path;
        display_->segment_path = p;
    }
    void pop_all()
    {
        while (display_->segment_path && display_->segment_path != saved_) {
            tt_segment_path *p = display_->segment_path;
            display_->segment_path = p->outer;
            if (p != &first_)
                pool_free(sizeof(tt_segment_path), p);
        }
        display_->segment_path = saved_;
    }

private:
    static tt_segment_path *pool_new()
    {
        return static_cast<tt_segment_path *>(pool_alloc_zeroed(sizeof(tt_segment_path)));
    }
    tt_display *display_;
    tt_segment_path *saved_;
    tt_segment_path first_{};
    bool first_used_ = false;
};

/* ---- subtrees their own visibility hides ----
 * A subsegment whose own visibility leaves every kind off, where nothing
 * below it can turn one on again, is passed over before its attributes
 * are folded: the walk of it would fold them, then find nothing to draw.
 * Whatever else that walk would do keeps it: a pick (selectability, not
 * visibility, decides), a simple shadow or text measuring walk, a user
 * routine called on visiting a segment, a window, a display, lights,
 * cutting planes, a draw cache to refresh, a pass or cache a setting asks
 * for, and geometry drawn whatever the visibility (shells and meshes draw
 * by their own elements' visibility). */

/* Segments looked at below a hidden subsegment before it is walked as
 * usual. */
constexpr int32_t HIDDEN_SCAN_LIMIT = 64;

/* The callback points the walk calls on visiting a segment, before any
 * visibility is read. */
bool calls_on_visit(const tt_callback_rendition *callbacks)
{
    if (!callbacks)
        return false;
    for (const int32_t point : {CALLBACK_DRAW_SEGMENT, CALLBACK_DRAW_SEGMENT_TREE, CALLBACK_SELECT_SEGMENT,
                                CALLBACK_SELF_CLEARING_SEGMENT_TREE})
        if (callbacks->routines[point])
            return true;
    return false;
}

/* Attribute types whose fold only shapes how the kinds below are drawn. */
bool shapes_drawing_only(int type)
{
    switch (type) {
    case TYPE_SELECTABILITY:
    case TYPE_VISIBILITY:
    case TYPE_COLOR_MAP:
    case TYPE_COLOR:
    case TYPE_EDGE_PATTERN:
    case TYPE_EDGE_WEIGHT:
    case TYPE_FACE_PATTERN:
    case TYPE_HANDEDNESS:
    case TYPE_LINE_PATTERN:
    case TYPE_LINE_WEIGHT:
    case TYPE_MARKER_SIZE:
    case TYPE_MARKER_SYMBOL:
    case TYPE_METAFILE:
    case TYPE_MODELLING_MATRIX:
    case TYPE_TEXT_ALIGNMENT:
    case TYPE_TEXT_FONT:
    case TYPE_TEXT_PATH:
    case TYPE_TEXT_SPACING:
    case TYPE_USER_OPTIONS:
    case TYPE_USER_VALUE:
    case TYPE_TEXTURE_MATRIX:
    case TYPE_TEXTURE_DEFINITIONS:
    case TYPE_GLYPH_DEFINITIONS:
    case TYPE_LINE_PATTERN_DEFINITIONS:
    case TYPE_CONDITIONS:
    case TYPE_STREAMING_MODE:
        return true;
    default:
        return false;  // styles, windows, drivers, callbacks, cameras, clip regions, heuristics
    }
}

/* Whether a rendering-options record sets attribute locks and nothing
 * else: no pass, hidden-line, shadow, cut, level-of-detail or other
 * setting that acts on a segment whatever it shows. */
bool sets_only_locks(const tt_object_header *record)
{
    const tt_rendering_options *r = rendering_options_of(record);
    return r && (r->group_mask & ~RO_GROUP_ATTRIBUTE_LOCK) == 0 && r->switch_mask == 0 &&
           r->interpolation_mask == 0 && r->quantization == 0 && r->technology == 0 && r->debug == 0 &&
           r->face_displacement == 0 && r->general_displacement == 0 && r->hsr_algorithm == 0 &&
           r->anti_alias_mask == 0 && r->transparency_mask == 0 && r->sfb_mask == 0 && r->hlr_mask == 0 &&
           r->lod_mask == 0 && r->nurbs_curve_mask == 0 && r->nurbs_surface_mask == 0 &&
           r->tessellation_mask == 0 && r->cut_mask == 0 && r->shadow_mask == 0 && r->mask_transform_mask == 0 &&
           r->geometry_mask == 0 && !r->pending_debug;
}

/* Whether the segment holds nothing the walk does more for than draw:
 * no window or display, no windows, includes, lights or cutting planes
 * below it, no draw cache, no levels of detail. */
bool plain_segment(const tt_segment *s)
{
    return !(s->segment_flags & (SEGMENT_WINDOWED | SEGMENT_HAS_DRIVER)) &&
           !(s->contains & (CONTAINS_WINDOWS | CONTAINS_SHADOWS | CONTAINS_INCLUDES)) && !s->driver_cache &&
           s->light_count <= 0 && s->cutting_plane_count <= 0 && !s->lods;
}

/* Whether none of the segment's own geometry draws whatever the
 * visibility in force. */
bool geometry_follows_visibility(const tt_segment *s)
{
    for (const tt_object_header *g = s->geometry; g; g = g->next)
        if (live(g) && (g->type == TYPE_SHELL || g->type == TYPE_MESH))
            return false;
    return true;
}

/* Whether a segment below a subsegment that locks every kind hidden stays
 * hidden with all of its own content: besides being plain, no lock of its
 * own on visibility (a segment's own lock frees its own list from the
 * lock above), and its attributes shape drawing only. */
bool stays_locked_hidden(const tt_segment *s)
{
    if (!plain_segment(s) || !geometry_follows_visibility(s))
        return false;
    for (const tt_object_header *a = s->attributes; a && a->type <= LAST_ATTRIBUTE_TYPE; a = a->next) {
        if (!live(a))
            continue;
        if (a->type == TYPE_RENDERING_OPTIONS) {
            if (!sets_only_locks(a) || rendering_options_of(a)->locks.masks[LOCK_WORD_VISIBILITY] != 0)
                return false;
        } else if (!shapes_drawing_only(a->type)) {
            return false;
        }
    }
    return true;
}

/* Whether every segment below `top` stays hidden under its lock (at most
 * HIDDEN_SCAN_LIMIT of them; more are taken as not). `visited_geometry`
 * is set when one the walk would visit (one marked as holding a showing
 * visibility, whose owners below `top` are marked too) holds geometry. */
bool subtree_stays_locked_hidden(const tt_segment *top, bool *visited_geometry)
{
    const tt_object_header *stack[HIDDEN_SCAN_LIMIT];
    int32_t depth = 0, seen = 0;
    for (const tt_object_header *c = top->contents;;) {
        if (!c) {
            if (depth == 0)
                return true;
            c = stack[--depth];
            continue;
        }
        if (!live(c)) {
            c = c->next;
            continue;
        }
        if (c->type != TYPE_SEGMENT || ++seen > HIDDEN_SCAN_LIMIT)
            return false;
        const auto *s = reinterpret_cast<const tt_segment *>(c);
        if (!stays_locked_hidden(s))
            return false;
        if ((s->contains & CONTAINS_CALLBACKS) && s->geometry)
            *visited_geometry = true;
        if (s->contents) {
            stack[depth++] = c->next;
            c = s->contents;
        } else {
            c = c->next;
        }
    }
}

/* What the walk of a hidden subtree would do: nothing (`skip` false: walk
 * it), or, when it is passed over, whether the walk would have drawn the
 * own geometry of a segment in it (all kinds hidden, nothing reaches the
 * device, but a deferred window background is put down first and the
 * display counts as drawn). */
struct hidden_walk {
    bool skip = false;
    bool own_geometry = false;
};

/* Whether the walk can pass over `child`, a subsegment it would otherwise
 * enter with `r` in force and change word `chg`: its own visibility
 * (under the lock in force there, set on it or inherited) leaves every
 * kind off, and nothing at or below it draws or acts for any other
 * reason. */
hidden_walk hidden_subtree(const tt_net_rendition *r, const tt_segment *child, uint32_t chg)
{
    const tt_display *display = r->display;
    if (display->selection_in_progress || display->shadow_image ||
        (display->hidden_line_state != DRAWING_STAGE_NORMAL &&
         display->hidden_line_state != DRAWING_STAGE_DEFERRED_WINDOWS) ||
        (r->transform->flags & TRANSFORM_SELECTION_RECORDING) || (chg & CHANGED_FORCES_WALK) ||
        calls_on_visit(r->callbacks) || (r->transform->heuristics & VIEW_KEEP_RENDITION) ||
        r->transform->ordered_drawing != 0 || !plain_segment(child))
        return {};

    const tt_visibility *own = nullptr;
    uint32_t lock_mask = 0, lock_value = 0;  // the segment's own lock on visibility kinds
    for (const tt_object_header *a = child->attributes; a && a->type <= LAST_ATTRIBUTE_TYPE; a = a->next) {
        if (!live(a))
            continue;
        if (a->type == TYPE_VISIBILITY) {
            own = reinterpret_cast<const tt_visibility *>(a);
        } else if (a->type == TYPE_RENDERING_OPTIONS) {
            if (!sets_only_locks(a))
                return {};
            const tt_attribute_locks &l = rendering_options_of(a)->locks;
            lock_mask = l.masks[LOCK_WORD_VISIBILITY];
            lock_value = l.values[LOCK_WORD_VISIBILITY];
        } else if (!shapes_drawing_only(a->type)) {
            return {};
        }
    }
    if (!own)
        return {};
    // The lock above holds the segment's own list except where its own
    // lock names the kind.
    const uint32_t held = r->options->locks[LOCK_WORD_VISIBILITY] & ~lock_mask;
    const uint32_t settable = own->kind_mask & ~held;
    const uint32_t visible = (r->options->visibility & ~settable) | (own->kind_value & settable);
    if (visible & VISIBLE_EVERYTHING)
        return {};
    // Without a visibility showing a kind below it (or a callback, which
    // marks a segment the same way), the walk of the segment visits
    // nothing below it and draws none of its own geometry.
    if (!(child->contains & CONTAINS_CALLBACKS))
        return {true, false};
    // Else the walk visits the marked segments below and draws their
    // geometry with every kind off: every kind must be locked off for the
    // subtree, each segment below must stay under that lock, and the
    // geometry must be drawn whole (an incremental draw also keeps count
    // of the changed runs' windows).
    const uint32_t below = held | (lock_value & lock_mask);
    if ((below & VISIBLE_EVERYTHING) != VISIBLE_EVERYTHING || !geometry_follows_visibility(child) ||
        !((static_cast<uint32_t>(display->change_word) | chg) & static_cast<uint32_t>(REDRAW_GEOMETRY)))
        return {};
    hidden_walk answer{true, child->geometry != nullptr};
    if (!subtree_stays_locked_hidden(child, &answer.own_geometry))
        return {};
    return answer;
}

/* What drawing the own geometry of a hidden segment does besides drawing
 * nothing (see draw_own_geometry). */
void pass_over_hidden_geometry(tt_net_rendition *r)
{
    const uint32_t passes = in_force(r);
    if (passes & PASS_DEFERRED_WINDOW_REPLAY)
        return;
    if (passes & PASSES_DEFERRED_KINDS)
        flush_window_background(r);
    if (!(passes & PASS_QUICK_MOVES))
        r->display->drawn = -1;
}

/* ---- walking again ---- */

void walk_again(tt_net_rendition *r, tt_object_header *segment)
{
    tt_display *display = r->display;
    if (display->actions && display->actions->draw_segment_tree)
        display->actions->draw_segment_tree(r, reinterpret_cast<tt_segment *>(segment));
}

void draw_geometry(tt_net_rendition *r, tt_object_header *first)
{
    tt_display *display = r->display;
    if (display->actions && display->actions->draw_segment)
        display->actions->draw_segment(r, first);
}

/* The deferred list push_deferred_item would choose is empty. */
bool deferred_list_empty(tt_net_rendition *r)
{
    const int32_t list = deferred_list_for(r);
    return !r->display->queues[list].head;
}

/* Puts the pass in force and walks again: what a pass without a handler
 * does, so that the picture is drawn without that pass's effect. */
void run_pass(walk_rendition &R, tt_object_header *S, uint32_t bit,
              void (*handler)(tt_net_rendition *, tt_segment *))
{
    if (handler) {
        handler(R.get(), reinterpret_cast<tt_segment *>(S));
        return;
    }
    R.modify(modify_flags_rendition)->flags->words[0] |= bit;
    walk_again(R.get(), S);
}

/* ---- the pass dispatch ----
 * Answers true when a case ran (the call for this segment ends). */
bool dispatch_passes(walk_rendition &R, tt_object_header *S, tt_segment *T)
{
    if (in_force(R.get()) == requested(R.get()))
        return false;
    R.modify(modify_flags_rendition);
    tt_display *display = R->display;
    uint32_t *words = R->flags->words;
    const uint32_t fresh = words[1] & ~words[0];
    const uint32_t gone = words[0] & ~words[1];
    const tt_walk_pass_handlers &passes = walk_pass_handlers();
    const bool deferring = display->windows.window_deferral != 0;
    auto queue_if_deferring = [&] {
        if (deferring)
            push_deferred_item(R.get(), S);
    };

    if (fresh & PASS_FLAT_VIEW) {
        run_pass(R, S, PASS_FLAT_VIEW, passes.flat_view);
    } else if (fresh & PASS_WINDOW) {
        const uint32_t chg = combined_change(&T->header, subtree_change_mode(display) ? ~0u : 0u);
        if ((R->options->visibility & VISIBLE_WINDOWS) &&
            ((display->change_word & (REDRAW_WINDOWS_A | REDRAW_GEOMETRY | REDRAW_WINDOWS_B)) ||
             (chg & CHANGED_REDRAW))) {
            if ((R->extent->flags & EXTENT_NOT_SAVED) && R->options->further_word) {
                R.modify(modify_extent_rendition)->extent->flags &= ~EXTENT_NOT_SAVED;
            }
            const int32_t *px = R->extent->pixel_extents;
            if (px[1] > px[0] && px[3] > px[2] && deferring)
                push_deferred_item(R.get(), S);
        }
    } else if (fresh & PASS_AFTER_DEFERRED) {
        words[1] &= ~PASS_AFTER_DEFERRED;
        if (deferring) {
            if ((words[0] & PASS_HIDDEN_SURFACES) || deferred_list_empty(R.get()))
                walk_again(R.get(), S);
            else
                push_deferred_item(R.get(), S);
        }
    } else if (fresh & PASSES_DEFERRED_KINDS) {
        if (words[0] & PASS_HIDDEN_SURFACES) {
            queue_if_deferring();
        } else {
            // No software frame buffer renders here: outside a
            // hidden-surface pass the segment is drawn as with the
            // standard technology rather than left out of the picture.
            words[0] |= fresh & PASSES_DEFERRED_KINDS;
            walk_again(R.get(), S);
        }
    } else if (fresh & PASS_WINDOW_BACKGROUND) {
        words[1] &= ~PASS_WINDOW_BACKGROUND;
        tt_window_deferrals *record = enclosing_window_deferrals(R.get());
        const tt_callback_rendition *callbacks = R->callbacks;
        auto *user_window =
            callbacks ? reinterpret_cast<driver_action_types::draw_window_action>(callbacks->routines[CALLBACK_DRAW_WINDOW])
                      : nullptr;
        if (record) {
            const bool hidden_line = R->options->hsr_algorithm == static_cast<int32_t>(HSR_HIDDEN_LINE);
            if ((!record->window_image || display->selection_in_progress) && (user_window || hidden_line))
                revalidate_window_images(R.get());
            if (hidden_line)
                record->further[2] = -1;
        }
        display->drawn = -1;
        const int32_t *px = R->extent->pixel_extents;
        const tt_pixel_rectangle area{px[0], px[1], px[2], px[3]};
        if (user_window)
            user_window(R.get(), &area);
        else if (display->actions->draw_window)
            display->actions->draw_window(R.get(), &area);
        if (record)
            record->further[4] = 0;
        walk_again(R.get(), S);
    } else if (fresh & PASS_PRIORITIZED_ORDERING) {
        run_pass(R, S, PASS_PRIORITIZED_ORDERING, passes.prioritized_ordering);
    } else if (fresh & PASS_DEPTH_BUFFER) {
        if (words[0] & PASS_HIDDEN_SURFACES)
            queue_if_deferring();
        else
            run_pass(R, S, PASS_DEPTH_BUFFER, passes.depth_buffer);
    } else if (fresh & PASS_OCTREE) {
        run_pass(R, S, PASS_OCTREE, passes.octree);
    } else if (fresh & PASS_QUICK_MOVES) {
        if (T->segment_flags & SEGMENT_QUICK_MOVE_PENDING)
            T->segment_flags = (T->segment_flags & ~SEGMENT_QUICK_MOVE_PENDING) | SEGMENT_QUICK_MOVE_ACTIVE;
        draw_quick_move_segment(R.get(), S, [](tt_net_rendition *r, tt_segment *segment) -> int32_t {
            default_draw_segment_tree(r, segment);
            return 0;
        });
    } else if (fresh & PASS_DEPTH_PEELING) {
        run_pass(R, S, PASS_DEPTH_PEELING, passes.depth_peeling);
    } else if (gone & PASS_DEPTH_PEELING) {
        if (deferring) {
            // Geometry queued after the transparency pass is no longer
            // marked as drawn under it.
            if (R->effects->transparency_deferred)
                R.modify(modify_effects_rendition)->effects->transparency_deferred = RENDITION_NO;
            R.modify(modify_extent_rendition)->extent->flags |= EXTENT_NOT_SAVED;
            push_deferred_item(R.get(), S);
        } else {
            words[0] &= ~PASS_DEPTH_PEELING;
            walk_again(R.get(), S);
        }
    } else if (fresh & PASS_HIDDEN_SURFACES) {
        if (words[0] & PASSES_BEFORE_HIDDEN)
            queue_if_deferring();
        else if (passes.hidden_surface)
            passes.hidden_surface(R.get(), reinterpret_cast<tt_segment *>(S), 1);
        else
            run_pass(R, S, PASS_HIDDEN_SURFACES, nullptr);
    } else if (gone & PASS_HIDDEN_SURFACES) {
        words[0] &= ~PASS_HIDDEN_SURFACES;
        const int32_t mode = R->transform->projection_mode;
        if (mode == PROJECTION_MODE_AFFINE_DEPTH || mode == PROJECTION_MODE_PERSPECTIVE_DEPTH) {
            R.modify(modify_transform_rendition);
            if (window_draw_services().reset_line_settings)
                window_draw_services().reset_line_settings(R.get());
            R->transform->projection_mode =
                mode == PROJECTION_MODE_AFFINE_DEPTH ? PROJECTION_MODE_AFFINE : PROJECTION_MODE_PERSPECTIVE;
        }
        walk_again(R.get(), S);
    } else if (fresh & PASS_LIGHTING) {
        run_pass(R, S, PASS_LIGHTING, passes.lighting);
    } else if (gone & PASS_LIGHTING) {
        words[0] &= ~PASS_LIGHTING;
        R.modify(modify_transform_rendition)->transform->flags &=
            ~(TRANSFORM_HARDWARE_LIGHTING | TRANSFORM_SOFTWARE_LIGHTING);
        R.modify([](tt_net_rendition *r) { return rendition_resolve_colors(r, nullptr); });
        walk_again(R.get(), S);
    } else if (fresh & PASS_CUTTING_PLANES) {
        run_pass(R, S, PASS_CUTTING_PLANES, passes.cutting_plane);
    } else if (gone & PASS_CUTTING_PLANES) {
        words[0] &= ~PASS_CUTTING_PLANES;
        R.modify(modify_transform_rendition)->transform->flags &=
            ~(TRANSFORM_HARDWARE_CLIP_PLANES | TRANSFORM_CUTTING_PLANES);
        walk_again(R.get(), S);
    } else if (fresh & PASS_TRANSPARENCY_DEFERRAL) {
        run_pass(R, S, PASS_TRANSPARENCY_DEFERRAL, passes.transparency_deferral);
    } else if (gone & PASS_TRANSPARENCY_DEFERRAL) {
        // Transparency deferral stays for the whole subtree once in force.
        words[1] |= PASS_TRANSPARENCY_DEFERRAL;
        walk_again(R.get(), S);
    } else if (fresh & PASS_DEFAULT_GEOMETRY) {
        run_pass(R, S, fresh & PASS_DEFAULT_GEOMETRY, passes.default_geometry);
    } else if (fresh & PASS_TEXT_MARKER) {
        draw_subtree_with_mark(R.get(), reinterpret_cast<tt_segment *>(S));
    } else if (deferring) {
        if (words[0] & PASSES_DEFERRED_KINDS)
            display->change_word |= REDRAW_DEFERRED_SEGMENT;
        push_deferred_item(R.get(), S);
    }
    return true;
}

/* ---- the flat view request ---- */

void request_flat_view(walk_rendition &R, tt_segment *T)
{
    const tt_display *display = R->display;
    const tt_transform_rendition *t = R->transform;
    const tt_camera *camera = t ? t->camera : nullptr;
    if ((T->contains & CONTAINS_DEPTH_SETTINGS) || (requested(R.get()) & PASS_FLAT_VIEW) ||
        display->selection_in_progress || display->flat_view_veto || T->transparency_count != 0 ||
        (in_force(R.get()) & PASSES_REFUSING_FLAT_IN_FORCE) ||
        (requested(R.get()) & PASSES_REFUSING_FLAT_REQUESTED) || !t || (t->flags & TRANSFORM_OUT_OF_PLANE) ||
        !camera || !(camera->direction[2] > 0.999f || camera->direction[2] < -0.999f) ||
        (camera->projection == PROJECTION_PERSPECTIVE && camera->target[2] != 0.0f) ||
        (R->options->anti_alias & 0x2))
        return;
    R.modify(modify_flags_rendition)->flags->words[1] |= PASS_FLAT_VIEW;
}

/* ---- the "draw segment tree" callback point ----
 * Answers true when a user routine took the segment. */
bool run_tree_callback(walk_rendition &R, tt_object_header *S, tt_segment *T)
{
    tt_display *display = R->display;
    if (display->hidden_line_state == DRAWING_STAGE_TEXT_BOUNDING)
        return false;
    if (display->in_tree_callback) {
        display->in_tree_callback = 0;  // the routine called back for this segment
        return false;
    }
    const tt_callback_rendition *callbacks = R->callbacks;
    if (!callbacks)
        return false;
    auto *self_clearing =
        reinterpret_cast<tt_segment_tree_routine>(callbacks->routines[CALLBACK_SELF_CLEARING_SEGMENT_TREE]);
    auto *plain = reinterpret_cast<tt_segment_tree_routine>(callbacks->routines[CALLBACK_DRAW_SEGMENT_TREE]);
    if (!self_clearing && !plain)
        return false;
    flush_window_background(R.get());
    auto *info = static_cast<tt_segment_info *>(pool_alloc_zeroed(sizeof(tt_segment_info)));
    info->segment = reinterpret_cast<tt_segment *>(S);
    info->resolved = T;
    info->link = display->tree_callbacks;
    display->tree_callbacks = info;
    display->in_tree_callback = -1;
    tt_net_rendition *r = R.get();
    ++r->reference_count;  // held for the call
    if (self_clearing) {
        tt_net_rendition *c = clone_net_rendition(r);
        c = replace_rendition(c, modify_callback_rendition(c));
        c->callbacks->routines[CALLBACK_SELF_CLEARING_SEGMENT_TREE] = nullptr;
        self_clearing(c, info);
        free_net_rendition(c);
    } else {
        plain(r, info);
    }
    free_net_rendition(r);
    // Records a routine left above its own are freed with it.
    while (display->tree_callbacks && display->tree_callbacks != info) {
        tt_segment_info *above = display->tree_callbacks;
        display->tree_callbacks = above->link;
        pool_free(sizeof(tt_segment_info), above);
    }
    if (display->tree_callbacks == info) {
        display->tree_callbacks = info->link;
        pool_free(sizeof(tt_segment_info), info);
    }
    display->in_tree_callback = 0;
    return true;
}

/* ---- culling ----
 * Answers true when the segment is culled for size or for lying outside
 * the view; a segment wholly inside marks the rendition as needing no
 * clipping. */
bool culled(walk_rendition &R, tt_segment *T)
{
    tt_display *display = R->display;
    const tt_transform_rendition *t = R->transform;
    const tt_bounding *volume = T->bounds;
    const tt_world *world = _TOLVAR;
    if (!volume || !t || !world || !(world->system_flags.load() & SYSTEM_BOUNDING_VOLUMES))
        return false;
    if (T->contains & (CONTAINS_WINDOWS | CONTAINS_SUBTREE_SETTINGS))
        return false;
    const bool size_culling = (t->heuristics & VIEW_SIZE_CULLING) != 0;
    const bool view_culling = (t->heuristics & VIEW_CULLING) &&
                              !(t->flags & TRANSFORM_NO_CLIPPING_NEEDED);
    if (!size_culling && !view_culling)
        return false;
    if (volume->flags & BOUNDING_ANCHOR_POINT)
        return false;
    // A bound that holds a text's anchor holds none of its letters: the
    // letters reach past it by the text's size in whatever unit, so it
    // tells neither whether the text is too small to draw (a point always
    // is) nor whether it lies outside the view. Culled by such a bound,
    // text sized in object units vanished at any size.
    if (volume->flags & BOUNDING_TEXT_ANCHOR)
        return false;
    const bool no_size_cull = (T->contains & CONTAINS_MARKERS) &&
                              ((R->options->visibility & VISIBLE_MARKERS) || (T->contains & CONTAINS_CALLBACKS));
    float culling[4];
    culling_rectangle(R.get(), culling);
    const int32_t c = cull_bounding_volume(R.get(), t->pixel_rectangle, culling, volume,
                                           R->options->heuristics[CULLING_SIZE_LIMIT_WORD]);
    if (size_culling && (c & CULL_SMALL) && !no_size_cull && !display->shadow_image)
        return true;
    if (view_culling) {
        if (c == CULL_OUTSIDE)
            return true;
        if (c == CULL_INSIDE || (c == CULL_INSIDE + CULL_SMALL && !no_size_cull))
            R.modify(modify_transform_rendition)->transform->flags |= TRANSFORM_NO_CLIPPING_NEEDED;
    }
    return false;
}

/* ---- level of detail ---- */

struct lod_choice {
    tt_object_header *list;  // the geometry to draw
    bool substituted;        // a level stands for the segment: no subsegments, LOD off below
};

lod_choice choose_level(walk_rendition &R, tt_segment *T)
{
    lod_choice choice{T->geometry, false};
    auto *lods = reinterpret_cast<tt_lods *>(T->lods);
    const tt_geometry_rendition *g = R->geometry;
    if (!lods || !g)
        return choice;
    int32_t k = g->lod_clamp;
    if (!(k >= 0 && (g->lod_flags & LOD_CLAMP))) {
        if (T->bounds && !(T->bounds->flags & BOUNDING_EMPTY) && (g->lod_flags & LOD_THRESHOLD)) {
            const float s = lod_projected_size(T->bounds, R.get());
            for (int32_t i = 0; i < RENDITION_LOD_VALUES; ++i)
                if (s > g->lod_thresholds[i]) {
                    k = i;
                    break;
                }
        }
    }
    if (k <= 0)
        return choice;
    if (k > LOD_LEVEL_LISTS)
        k = LOD_LEVEL_LISTS;
    tt_object_header *list = lods->levels[k - 1];
    const bool nothing_for_missing = g->lod_fallback == LOD_FALLBACK_NONE || g->lod_fallback == LOD_FALLBACK_BOUNDING;
    if (!list && !nothing_for_missing) {
        for (int32_t j = k - 1; j >= 1 && !list; --j)
            list = lods->levels[j - 1];
        if (!list)
            return choice;  // no level at all: the segment draws itself
    }
    choice.list = list;
    choice.substituted = true;
    return choice;
}

/* ---- own geometry ---- */

/* Draws the runs of changed items of a geometry list. */
void draw_changed_items(tt_net_rendition *rendition, tt_object_header *first, uint32_t subtree_mask)
{
    tt_net_rendition *r = clone_net_rendition(rendition);
    r = replace_rendition(r, modify_options_rendition(r));
    const int32_t saved_permission = r->options->display_lists;
    r->options->display_lists = 0;
    bool drawn_run = false, followed = false;
    tt_object_header *item = first;
    auto starts = [&](const tt_object_header *o) {
        const uint32_t chg = o->change_flags | (o->previous_changes & subtree_mask);
        return (chg & (CHANGED_DRAW_AGAIN | CHANGED_CONTENTS)) || (drawn_run && (o->flags & OBJECT_FRONT));
    };
    while (item) {
        if (!starts(item)) {
            if (drawn_run)
                followed = true;
            item = item->next;
            continue;
        }
        tt_object_header *run = item, *last = item;
        while (last->next && starts(last->next))
            last = last->next;
        tt_object_header *after = last->next;
        last->next = nullptr;  // the run alone reaches the action
        draw_geometry(r, run);
        last->next = after;
        drawn_run = true;
        item = after;
    }
    r->options->display_lists = saved_permission;
    if (followed) {
        auto *window_cache = static_cast<tt_driver_cache *>(r->extent ? r->extent->saved_rendition : nullptr);
        if (auto *record = window_cache ? static_cast<tt_window_deferrals *>(window_cache->window_deferrals) : nullptr)
            record->further[4] = 0;
    }
    free_net_rendition(r);
}

void draw_own_geometry(walk_rendition &R, tt_net_rendition *drawing, tt_segment *T, tt_object_header *list,
                       uint32_t subtree_mask)
{
    tt_display *display = R->display;
    if (in_force(drawing) & PASSES_DEFERRED_KINDS)
        flush_window_background(drawing);
    if (!(in_force(drawing) & PASS_QUICK_MOVES))
        display->drawn = -1;
    if (display->change_word & REDRAW_GEOMETRY) {
        draw_geometry(drawing, list);
        return;
    }
    const uint32_t own = T->header.change_flags;
    const uint32_t subtree = T->header.previous_changes & subtree_mask;
    if ((own | subtree) & CHANGED_CONTENTS)
        draw_changed_items(drawing, list, subtree_mask);
}

/* ---- the draw cache ---- */

void keep_rendition(walk_rendition &R, tt_segment *T)
{
    auto *cache = static_cast<tt_driver_cache *>(T->driver_cache);
    const bool keep = (R->transform->heuristics & VIEW_KEEP_RENDITION) ||
                      (cache && (cache->window_deferrals || cache->octree || cache->callback));
    tt_net_rendition *old = cache ? cache->rendition : nullptr;
    if (keep) {
        if (!cache) {
            cache = new_driver_cache();
            T->driver_cache = cache;
        }
        ++R->reference_count;
        cache->rendition = R.get();
    } else if (cache) {
        cache->rendition = nullptr;
    }
    free_net_rendition(old);
}

/* ---- the interruption test ---- */

bool interrupted(tt_display *display)
{
    tt_thread_context *context = current_context();
    bool test = context && context->update_interrupt.load() != 0;
    if (!test) {
        int32_t &counter = display->windows.interrupt_counter;
        counter = (counter % INTERRUPT_TEST_PERIOD) + 1;
        test = counter == 1;
    }
    return test && check_update_interrupt(display) != 0;
}

} // namespace

void default_draw_segment_tree(tt_net_rendition *received, tt_segment *segment)
{
    if (!received || !received->display || !segment)
        return;
    tt_display *display = received->display;
    walk_rendition R(received);
    path_frame path(display);
    const int32_t change_on_entry = display->change_word;
    tt_object_header *S = &segment->header;
    const uint32_t Y = subtree_change_mode(display) ? ~0u : 0u;

    for (;;) {
        display->current_segment = S;
        tt_segment *T = include_target(S);
        if (!T)
            break;
        // A pass that walks the segment again finds it on top already.
        if (!display->segment_path || display->segment_path->node != S)
            path.push(S);

        request_flat_view(R, T);
        if (dispatch_passes(R, S, T))
            break;
        if (run_tree_callback(R, S, T))
            break;

        bool octree_decided = false;
        if (display->octree_in_use && (R->transform->heuristics & VIEW_OCTREE_CULLING) &&
            !(T->segment_flags & SEGMENT_ALWAYS_DRAW)) {
            if (T->segment_flags & SEGMENT_CULLED_BY_OCTREE)
                break;
            octree_decided = true;
        }
        if (!(octree_decided && !(R->transform->heuristics & VIEW_SIZE_CULLING)) && culled(R, T))
            break;

        lod_choice lod = choose_level(R, T);
        child_rendition drawing{R.get(), false};
        if (lod.substituted)
            drawing = {writable_lod_part(clone_net_rendition(R.get())), true};
        bool walk_children = !lod.substituted;

        const int32_t ordered = R->transform->ordered_drawing;
        if (ordered & ORDERED_DRAWING_UNIT)
            walk_children = false;
        if (ordered == ORDERED_DRAWING_ORDERED_UNIT && !lod.list)
            draw_geometry(drawing.r, &T->header);

        const uint32_t visibility = drawing.r->options->visibility;
        if (lod.list && !(in_force(drawing.r) & PASS_DEFERRED_WINDOW_REPLAY) && shows(T->contains, visibility))
            draw_own_geometry(R, drawing.r, T, lod.list, Y);
        drawing.release();
        const bool own_drawn = lod.list != nullptr;

        if (!display->shadow_image)
            keep_rendition(R, T);

        // Cut level and simple shadow for the subtree.
        const int32_t cut_level = R->effects ? R->effects->cut_geometry_level : 0;
        // Word 1 is the request ("on" or "auto"), taken off for the subtree;
        // word 0 ("on") stays for the draw decision.
        const bool shadow_asked = R->effects && R->effects->auto_shadow[1] != 0 &&
                                  (display->hidden_line_state == DRAWING_STAGE_NORMAL ||
                                   display->hidden_line_state == DRAWING_STAGE_HIDDEN_FACES);
        const bool tree_level = cut_level == CUT_LEVEL_SEGMENT_TREE &&
                                display->hidden_line_state != DRAWING_STAGE_TEXT_BOUNDING;
        void *parked_cut_lines = nullptr;
        if (tree_level || shadow_asked) {
            R.modify(modify_effects_rendition);
            if (tree_level) {
                parked_cut_lines = display->cut_geometry;
                display->cut_geometry = nullptr;
                R->effects->cut_geometry_level = 0;
            }
            if (shadow_asked)
                R->effects->auto_shadow[1] = 0;
        }
        const bool shadow_drawn =
            shadow_asked && set_up_simple_shadow(R.get(), T, static_cast<int32_t>(in_force(R.get())));

        if (auto *cache = static_cast<tt_driver_cache *>(T->driver_cache)) {
            if ((display->change_word & REDRAW_CUT_GEOMETRY) && !display->shadow_image) {
                free_cut_result(cache->cut_geometry);
                cache->cut_geometry = nullptr;
                cache->cut_geometry_computed = 0;
            }
            invalidate_simple_shadow(R.get(), T);
        }

        const bool planes_active = (R->transform->flags & TRANSFORM_CUTTING_PLANES) != 0;
        const bool cut_visible = (R->options->visibility & VISIBLE_CUT_GEOMETRY) && planes_active;

        // The subsegment walk; the last entry continues this loop.
        tt_object_header *tail = nullptr;
        child_rendition tail_rendition{nullptr, false};
        tt_object_header *tail_include = nullptr;
        bool stop = false;
        tt_object_header *first = !walk_children ? nullptr
                                  : S->type == TYPE_INSTANCE ? reinterpret_cast<tt_instance *>(S)->children
                                                             : T->contents;
        for (tt_object_header *E = first; E && !stop; E = E->next) {
            if (E->flags & OBJECT_DELETED)
                continue;
            tt_object_header *W = E;
            tt_object_header *via_include = nullptr;
            uint32_t include_change = 0;
            if (W->type == TYPE_INSTANCE) {
                tt_object_header *stands = reinterpret_cast<tt_instance *>(W)->stands_for;
                if (stands && stands->type == TYPE_INCLUDE)
                    via_include = stands;
            } else if (W->type == TYPE_INCLUDE) {
                via_include = W;
            }
            if (via_include) {
                auto *include = reinterpret_cast<tt_include *>(via_include);
                const tt_window_rendition *window = R->window;
                if (include->conditions &&
                    !evaluate_condition_expression(include->conditions, window ? window->conditions : nullptr,
                                                   window ? window->condition_words : 0))
                    continue;
                include_change = combined_change(via_include, Y);
                if (W == via_include)
                    instance_include(include);
            }
            tt_segment *child = include_target(W);
            if (!child || (W->type != TYPE_SEGMENT && W->type != TYPE_INSTANCE && W->type != TYPE_INCLUDE))
                continue;
            // Includes and instances are walked as the segment they end in;
            // the include stays on the path below.
            W = &child->header;
            if (segment_on_display_path(display, child))
                continue;  // an include cycle: the segment is being drawn already
            uint32_t chg = combined_change(&child->header, Y) | include_change;
            if (((display->change_word & REDRAW_COLOR_DEPENDENT) || (chg & REDRAW_COLOR_DEPENDENT)) &&
                ((child->light_count > 0 && (child->contains & CONTAINS_FACES)) || display->device.color_mode != 0))
                chg |= LIGHT_REDRAW_BITS;

            const uint32_t F = child->segment_flags, K = child->contains;
            uint32_t V = R->options->visibility;
            if (!planes_active)
                V &= ~VISIBLE_CUT_GEOMETRY;
            const bool windowed = (F & SEGMENT_WINDOWED) != 0;
            bool passes_gate = true;
            if (windowed && !(F & SEGMENT_WINDOW_HIDDEN))
                passes_gate = (V & VISIBLE_WINDOWS) || (K & CONTAINS_SHADOWS);
            const bool below = (chg & CHANGED_REDRAW) != 0;
            const bool walk = passes_gate &&
                              ((((display->change_word & REDRAW_GEOMETRY) || below) && shows(K, V)) ||
                               (((display->change_word & (REDRAW_WINDOWS_A | REDRAW_WINDOWS_B)) || below) &&
                                (windowed || (K & CONTAINS_WINDOWS)) &&
                                ((V & VISIBLE_WINDOWS) || (K & CONTAINS_SHADOWS))) ||
                               (chg & CHANGED_FORCES_WALK));
            if (!walk) {
                if (windowed && (F & SEGMENT_WINDOW_NEEDS_REDRAW) && (in_force(R.get()) & PASSES_DEFERRED_KINDS))
                    if (tt_window_deferrals *record = get_window_deferrals(R.get(), child))
                        record->pending_work = -1;
                continue;
            }
            if (const hidden_walk hidden = hidden_subtree(R.get(), child, chg); hidden.skip) {
                if (hidden.own_geometry)
                    pass_over_hidden_geometry(R.get());
                continue;
            }
            if (interrupted(display)) {
                stop = true;
                break;
            }
            const int32_t change_before = display->change_word;
            display->change_word |= static_cast<int32_t>(chg);

            child_rendition Rw{R.get(), false};
            if (child->attributes) {
                Rw.own();
                Rw.apply(rendition_apply_attributes(Rw.r, child->attributes, FOLD_WHOLE_LIST));
                if (display->hidden_line_state != DRAWING_STAGE_TEXT_BOUNDING &&
                    (Rw.r->transform->camera != R->transform->camera || windowed) &&
                    !(Rw.r->transform->near_limit > 0.0f) && window_draw_services().compute_text_bounding)
                    window_draw_services().compute_text_bounding(Rw.r, child);
            }
            if (child->cutting_plane_count > 0) {
                Rw.own();
                Rw.apply(add_segment_cutting_planes(child, Rw.r));
            }
            if ((E->flags & OBJECT_FRONT) && display->windows.window_deferral) {
                Rw.own();
                Rw.apply(modify_flags_rendition(Rw.r));
                Rw.r->flags->words[1] |= PASS_AFTER_DEFERRED;
            }

            const bool last = [&] {
                for (tt_object_header *n = E->next; n; n = n->next)
                    if (!(n->flags & OBJECT_DELETED))
                        return false;
                return true;
            }();
            const bool default_walk = display->actions->draw_segment_tree == &default_draw_segment_tree;
            if (!last || !default_walk || cut_visible || shadow_asked || tree_level) {
                if (via_include) {
                    tt_segment_path node{display->segment_path, via_include};
                    display->segment_path = &node;
                    walk_again(Rw.r, W);
                    display->segment_path = node.outer;
                } else {
                    walk_again(Rw.r, W);
                }
                Rw.release();
                display->change_word = change_before;
            } else {
                tail = W;
                tail_rendition = Rw;
                tail_include = via_include;
            }
        }

        if (tail) {
            // The last subsegment continues this loop instead of recursing;
            // its change bits stay added until the call ends.
            if (tail_rendition.owned)
                R.take(tail_rendition.r);
            if (tail_include)
                path.push(tail_include);
            S = tail;
            continue;
        }

        if ((own_drawn || tree_level) && cut_visible && R->options->visibility_sub[0] &&
            display->hidden_line_state != DRAWING_STAGE_TEXT_BOUNDING)
            draw_segment_cut_geometry(R.get(), T, tree_level ? CUT_LEVEL_SEGMENT_TREE : cut_level);
        if (tree_level) {
            // The subtree's collected cut lines were closed into the
            // segment's items; the enclosing collection comes back.
            free_cut_records(display);
            display->cut_geometry = parked_cut_lines;
        }
        if (shadow_drawn)
            draw_simple_shadow(R.get(), T);
        break;
    }
    display->change_word = change_on_entry;
}

/* ---- the line reset of a rendition whose hidden surfaces are gone ---- */

namespace {

/* Resets the line rendition of a writable rendition: pattern 0 (solid)
 * and the default weight. A shared root is left alone: the service's
 * callers hand in a rendition whose root they own. */
void reset_line_settings(tt_net_rendition *rendition)
{
    if (!rendition || rendition->reference_count != 1 || !rendition->line)
        return;
    tt_net_rendition *same = modify_line_rendition(rendition);
    if (same != rendition) {  // cannot happen for an unshared root
        free_net_rendition(same);
        return;
    }
    tt_line_rendition *line = rendition->line;
    line->pattern = 0;
    line->weight = 1.0f;
    line->pixel_weight = -1;
    line->weight_units = 0;
}

struct segment_walk_registration {
    segment_walk_registration() { init_segment_walk(); }
} registration;

} // namespace

void init_segment_walk()
{
    set_standard_action(&tt_driver_actions::draw_segment_tree, &default_draw_segment_tree);
    core_hooks.view_cull_test = view_cull_cuboid;
    tt_window_draw_services services = window_draw_services();
    services.reset_line_settings = reset_line_settings;
    set_window_draw_services(&services);
}

void draw_subtree_with_mark(tt_net_rendition *rendition, tt_segment *segment)
{
    if (!rendition || !segment || !rendition->display)
        return;
    // A root of our own (count 1), so the modifier clones only the part.
    tt_net_rendition *copy = clone_net_rendition(rendition);
    copy = replace_rendition(copy, modify_flags_rendition(copy));
    if (copy->flags)
        copy->flags->words[0] |= PASS_TEXT_MARKER;
    walk_again(copy, &segment->header);
    free_net_rendition(copy);
}
