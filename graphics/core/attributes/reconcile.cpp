/*
 * reconcile.cpp - propagate_attribute_change and its helpers: the
 * decision table that turns an attribute change into segment flags,
 * subtree counter moves, contains bits and change marks, and the
 * repetition of a change on styled segments.
 *
 * The records are read through the views of reconcile.h. Rules mark no
 * more than the change can affect given what the segment contains: a face
 * colour on a segment of polylines marks nothing beyond the store's own
 * mark; a setting that judges how contents are drawn, made on a segment
 * of a window with nothing drawn at or below it, marks nothing
 * (apply_rule_seen); option texts of user options mark nothing; settings
 * that only steer picking (selectability, a lock on selectability alone,
 * the selection proximity, the selection limits) mark nothing either.
 * Reconciliations nest (styles, style referrers); the depth is
 * bounded so that a cycle of styles cannot exhaust the stack.
 */
#include "attributes/reconcile.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "attributes/attributes.h"
#include "attributes/callbacks.h"
#include "attributes/driver_options.h"
#include "attributes/user_options.h"
#include "attributes/visibility.h"
#include "database/bounding.h"
#include "database/containers.h"
#include "database/geometry_insert.h"
#include "runtime/memory_pool.h"
#include "database/segments.h"
#include "runtime/world.h"

namespace {

/* Nesting of reconciliations; beyond the limit a nested call changes
 * nothing (only a cycle of styles gets there). */
constexpr int DEPTH_LIMIT = 64;
thread_local int t_depth = 0;

/* Above 0 while a styled segment's own record is reconciled against a
 * style's: those passes only mark, so that counters and the flags paired
 * with them move once per net change. */
thread_local int t_counts_frozen = 0;

/* Attribute locks on these types (colour, window frame, window pattern,
 * face pattern) leave the later rendering-options rules to run; a lock on
 * any other type marks everything and stops. */
constexpr uint32_t LOCKS_THAT_SPARE_LATER_RULES = attribute_type_bit(TYPE_COLOR) | attribute_type_bit(TYPE_WINDOW_FRAME) |
                                               attribute_type_bit(TYPE_WINDOW_PATTERN) |
                                               attribute_type_bit(TYPE_FACE_PATTERN);


bool is_new(const tt_segment *s) { return (s->header.change_flags & CHANGED_NEW) != 0; }

struct changed_sets {
    uint32_t on, off;
    uint32_t all() const { return on | off; }
};

changed_sets changes_of(uint32_t old_mask, uint32_t old_value, uint32_t new_mask, uint32_t new_value)
{
    changed_sets c;
    c.on = (new_value | (old_mask & ~new_mask)) & ~old_value;
    c.off = (old_value | (new_mask & ~old_mask)) & ~new_value;
    return c;
}

/* The reconciliation of one call. */
struct reconciliation {
    tt_segment *s;
    uint32_t e;  // MARK_ITEMS_REBUILD for a change on a geometry item
    tt_object_header *old;
    tt_object_header *updated;
    const tt_attribute_view &ov;  // zero without an old record
    const tt_attribute_view &nv;  // zero without a new record

    uint32_t cw() const { return s->contains; }
    uint32_t flags() const { return s->segment_flags; }
    bool fresh() const { return is_new(s); }
    bool both() const { return old && updated; }
    bool one() const { return (old != nullptr) != (updated != nullptr); }

    uint32_t *held = nullptr;  // not null: marks are gathered here instead of made

    void mark(uint32_t bits) const
    {
        if (held) {
            *held |= bits;
            return;
        }
        if ((s->header.change_flags & bits) != bits)
            mark_changed_and_update(&s->header, bits);
    }
    /* X, or Y when the segment is new. */
    void mark(uint32_t bits, uint32_t when_new) const { mark(fresh() ? when_new : bits); }
    void contain(uint32_t bits) const { propagate_contains_flags(s, bits); }
    bool window_condition() const
    {
        return (flags() & (SEGMENT_HAS_WINDOW | SEGMENT_OWN_WINDOW)) || (cw() & CONTAINS_WINDOWS);
    }
};

void add_transparency(tt_segment *s, int32_t amount)
{
    if (t_counts_frozen || amount == 0)
        return;
    add_transparency_count(s, amount);
}

/* The four counters of a segment, moved out of (or back into) its
 * ancestors around a change of a flag that stops their upward carry. */
void move_counts(tt_segment *s, uint32_t flag, bool set, bool move_transparency)
{
    const int32_t lights = s->light_count;
    const int32_t planes = s->cutting_plane_count;
    const int32_t transparency = move_transparency ? s->transparency_count : 0;
    const int32_t shadows = s->simple_shadow_count;
    auto apply = [&](int32_t sign) {
        if (lights)
            add_light_count(s, sign * lights);
        if (planes)
            add_cutting_plane_count(s, sign * planes);
        if (transparency)
            add_transparency_count(s, sign * transparency);
        if (shadows)
            add_shadow_count(s, sign * shadows);
    };
    apply(-1);
    if (set)
        s->segment_flags |= flag;
    else
        s->segment_flags &= ~flag;
    apply(+1);
}

/* Gives (`set`) or takes the window or the driver role, `role`, where
 * `other` is the second of the two. Either role stops the upward carry of
 * the counters, so they move only when the other role is absent and the
 * counts are not frozen; otherwise the flag alone changes. */
void change_display_role(tt_segment *s, uint32_t role, uint32_t other, bool set, bool move_transparency)
{
    if (!(s->segment_flags & other) && !t_counts_frozen)
        move_counts(s, role, set, move_transparency);
    else if (set)
        s->segment_flags |= role;
    else
        s->segment_flags &= ~role;
}

tt_window_fields *window_fields_of(tt_segment *s)
{
    tt_segment_window_lookup lookup = core_hooks.segment_window_lookup;
    tt_segment_window window{};
    if (!lookup || !lookup(s, &window))
        return nullptr;
    return window.fields;
}

tt_modelling_matrix_reader matrix_reader() { return core_hooks.modelling_matrix_reader; }

bool floats_differ(const float *a, const float *b, int n)
{
    for (int i = 0; i < n; ++i)
        if (a[i] != b[i])
            return true;
    return false;
}

bool ints_differ(const int32_t *a, const int32_t *b, int n)
{
    for (int i = 0; i < n; ++i)
        if (a[i] != b[i])
            return true;
    return false;
}

/* ---- rules by type ---- */

/* ---- rendering options ----
 * The rule of rendering options is a sequence of smaller rules, each about
 * one group of settings, run in a fixed order: the marks are cumulative,
 * and the lock and interpolation rules can end the sequence early. */

/* One change of rendering options: the records' views and the changed
 * sets that several of the rules read. */
struct rendering_change {
    const reconciliation &r;
    const tt_rendering_view &o;  // old record (zero without one)
    const tt_rendering_view &n;  // new record (zero without one)
    changed_sets sw;             // switch words
    changed_sets group;          // group words
    uint32_t gained, lost;       // hidden-surface algorithm bits
    uint32_t tech_gained, tech_lost;

    void counts_and_contents() const;
    void hidden_surfaces() const;
    void displacements_and_ranges() const;
    void hidden_lines() const;
    void tessellation() const;
    void geometry_options() const;
    void simple_shadow() const;
    void atmosphere() const;
    void drawing_options() const;
    bool locks_and_interpolation() const;
    void display_settings() const;
};

/* A single option named in a record and switched on there. */
bool named_on(const tt_rendering_view &v, uint32_t bit) { return (v.switch_mask & bit) && (v.switch_value & bit); }


/* Anti-aliasing of any kind but the screen alone (text, lines) in force:
 * such text and lines draw in the transparency pass. */
bool anti_aliased(const tt_rendering_view &v)
{
    return (v.group_value & RO_GROUP_ANTI_ALIAS) && (v.anti_alias_mask & ~ANTI_ALIAS_SCREEN) &&
           (v.anti_alias_value & ~ANTI_ALIAS_SCREEN);
}

/* A simple shadow switched on and not left to the automatic state: it
 * counts once in the shadow counter. */
bool counts_simple_shadow(const tt_rendering_view &v)
{
    return (v.shadow_mask & SHADOW_ON) && (v.shadow_value & SHADOW_ON) && v.shadow_state != SHADOW_STATE_AUTO;
}

/* Counts and contents a record brings: anti-aliased text or lines draw in
 * the transparency pass, a masked transform, software drawing and content
 * leaving the z = 0 plane. */
void rendering_change::counts_and_contents() const
{
    tt_segment *s = r.s;
    if (r.updated && anti_aliased(n)) {
        add_transparency(s, 1);
        r.contain(CONTAINS_SPECIAL_DRAWING);
    }
    if (r.old && anti_aliased(o))
        add_transparency(s, -1);
    if (r.updated && (n.group_mask & n.group_value & RO_GROUP_MASK_TRANSFORM) && n.mask_transform_value)
        r.contain(CONTAINS_MASKED_TRANSFORM);
    if ((gained & HSR_SOFTWARE_Z_BUFFER) || (tech_gained & TECHNOLOGY_SOFTWARE_FRAME_BUFFER))
        r.contain(CONTAINS_SPECIAL_DRAWING);
    if (r.updated && ((named_on(n, RO_SWITCH_GENERAL_DISPLACEMENT) && n.general_displacement) ||
                      (named_on(n, RO_SWITCH_DEPTH_RANGE) && (n.depth_range[0] != 0.0f || n.depth_range[1] != 1.0f))))
        r.contain(CONTAINS_OUT_OF_PLANE);
}

/* The hidden-surface algorithm changed: what it reaches depends on what
 * the segment contains and on whether a hidden-line kind came or went. */
void rendering_change::hidden_surfaces() const
{
    const uint32_t cw = r.cw();
    if (lost & HSR_SOFTWARE_Z_BUFFER)
        r.mark(MARK_REDRAW);
    if (gained && (cw & CONTAINS_DRAWN_KINDS)) {
        if (gained & HSR_HIDDEN_LINE_KINDS)
            r.mark(MARK_ITEMS_REBUILD | CHANGED_RENDITION, MARK_ITEMS_REDRAW | CHANGED_RENDITION);
        else if (gained & (HSR_HARDWARE_Z_BUFFER | HSR_SOFTWARE_Z_BUFFER))
            r.mark(MARK_ITEMS_REBUILD, MARK_ITEMS_REDRAW);
        else
            r.mark(MARK_ITEMS_REDRAW);
    }
    const uint32_t algorithm_changes = gained | lost;
    if ((algorithm_changes & HSR_HIDDEN_LINE_KINDS) && (algorithm_changes & ~HSR_HIDDEN_LINE_KINDS))
        r.mark(MARK_REDRAW | CHANGED_TRANSFORM);
}

/* Face and general displacement, depth and screen ranges. */
void rendering_change::displacements_and_ranges() const
{
    if ((sw.all() & RO_SWITCH_FACE_DISPLACEMENT) ||
        (r.both() && named_on(o, RO_SWITCH_FACE_DISPLACEMENT) && named_on(n, RO_SWITCH_FACE_DISPLACEMENT) &&
         o.face_displacement != n.face_displacement))
        r.mark(MARK_ITEMS_REBUILD | CHANGED_RENDITION, MARK_ITEMS_REDRAW | CHANGED_RENDITION);
    if ((sw.all() & RO_SWITCH_GENERAL_DISPLACEMENT) ||
        (r.both() && named_on(o, RO_SWITCH_GENERAL_DISPLACEMENT) && named_on(n, RO_SWITCH_GENERAL_DISPLACEMENT) &&
         o.general_displacement != n.general_displacement))
        r.mark(MARK_ITEMS_REBUILD | CHANGED_RENDITION, MARK_ITEMS_REDRAW | CHANGED_RENDITION);
    if (sw.all() & (RO_SWITCH_DEPTH_RANGE | RO_SWITCH_SCREEN_RANGE)) {
        r.mark(MARK_ITEMS_REDRAW | CHANGED_RENDITION);
    } else if (r.both() && ((named_on(o, RO_SWITCH_DEPTH_RANGE) && named_on(n, RO_SWITCH_DEPTH_RANGE) &&
                             floats_differ(o.depth_range, n.depth_range, 2)) ||
                            (named_on(o, RO_SWITCH_SCREEN_RANGE) && named_on(n, RO_SWITCH_SCREEN_RANGE) &&
                             floats_differ(o.screen_range, n.screen_range, 4)))) {
        r.mark(MARK_ITEMS_REDRAW | CHANGED_RENDITION);
    }
}

/* Hidden-line removal options, and the camera dependence that rendered
 * faces and image outlines bring. */
void rendering_change::hidden_lines() const
{
    const changed_sets hlr = changes_of(o.hlr_mask, o.hlr_value, n.hlr_mask, n.hlr_value);
    const uint32_t both_hlr = o.hlr_value & n.hlr_value;
    bool hlr_differs = false;
    if (r.both()) {
        if ((both_hlr & HLR_PATTERN) &&
            (o.hlr_pattern_length != n.hlr_pattern_length ||
             (o.hlr_pattern_length > 0 && o.hlr_pattern && n.hlr_pattern &&
              std::memcmp(o.hlr_pattern, n.hlr_pattern, static_cast<size_t>(o.hlr_pattern_length)) != 0)))
            hlr_differs = true;
        if ((both_hlr & HLR_WEIGHT) && (o.hlr_weight != n.hlr_weight || o.hlr_weight_unit != n.hlr_weight_unit))
            hlr_differs = true;
        if ((both_hlr & HLR_COLOR) && floats_differ(o.hlr_color, n.hlr_color, 3))
            hlr_differs = true;
        if ((both_hlr & HLR_DIM_FACTOR) && o.hlr_dim_factor != n.hlr_dim_factor)
            hlr_differs = true;
    }
    if (hlr.all() || hlr_differs)
        r.mark(MARK_ITEMS_REBUILD | CHANGED_RENDITION, MARK_ITEMS_REDRAW | CHANGED_RENDITION);
    if (hlr.all() & HLR_RENDER_FACES)
        r.mark(MARK_REDRAW | CHANGED_TRANSFORM);
    else if (r.both() && (both_hlr & HLR_FACE_DISPLACEMENT) && o.hlr_face_displacement != n.hlr_face_displacement)
        r.mark(MARK_ITEMS_REBUILD | CHANGED_RENDITION, MARK_ITEMS_REDRAW | CHANGED_RENDITION);
    if (r.updated && (n.hlr_value & (HLR_RENDER_FACES | HLR_IMAGE_OUTLINE)))
        r.contain(CONTAINS_CAMERA_CALLBACKS);
}

/* Level of detail, NURBS curve and tessellation settings: each changes
 * the geometry that is drawn. */
void rendering_change::tessellation() const
{
    const changed_sets lod = changes_of(o.lod_mask, o.lod_value, n.lod_mask, n.lod_value);
    const uint32_t both_lod = o.lod_value & n.lod_value;
    if ((lod.all() & (LOD_ON | LOD_CLAMP)) || (r.both() && (both_lod & LOD_CLAMP) && o.lod_clamp != n.lod_clamp) ||
        (r.both() && (both_lod & (LOD_RATIO | LOD_THRESHOLD)) &&
         (floats_differ(o.lod_ratios, n.lod_ratios, 8) || floats_differ(o.lod_thresholds, n.lod_thresholds, 8))))
        r.mark(MARK_ITEMS_REBUILD | CHANGED_CUT_GEOMETRY | CHANGED_RENDITION | CHANGED_TRANSFORM,
               MARK_ITEMS_REDRAW | CHANGED_CUT_GEOMETRY | CHANGED_RENDITION | CHANGED_TRANSFORM);
    if (r.one()) {
        const tt_rendering_view &v = r.updated ? n : o;
        if (v.nurbs_curve_mask)
            r.mark(MARK_ITEMS_REBUILD | CHANGED_RENDITION, MARK_ITEMS_REDRAW | CHANGED_RENDITION);
    } else if (r.both()) {
        const uint32_t nvv = n.nurbs_curve_value;
        if (o.nurbs_curve_mask != n.nurbs_curve_mask || o.nurbs_curve_value != nvv ||
            ((nvv & NURBS_CURVE_BUDGET) && o.nurbs_budget != n.nurbs_budget) ||
            ((nvv & NURBS_CURVE_CONTINUED_BUDGET) && o.nurbs_continued_budget != n.nurbs_continued_budget) ||
            ((nvv & NURBS_CURVE_MAX_DEVIATION) && o.nurbs_max_deviation != n.nurbs_max_deviation) ||
            ((nvv & NURBS_CURVE_MAX_ANGLE) && o.nurbs_max_angle != n.nurbs_max_angle) ||
            ((nvv & NURBS_CURVE_MAX_LENGTH) && o.nurbs_max_length != n.nurbs_max_length))
            r.mark(MARK_ITEMS_REDRAW | CHANGED_RENDITION);
    }
    if (r.one()) {
        if ((r.updated ? n : o).tessellation_mask)
            r.mark(MARK_ITEMS_REBUILD | CHANGED_RENDITION, MARK_ITEMS_REDRAW | CHANGED_RENDITION);
    } else if (r.both()) {
        const uint32_t m = o.tessellation_mask & n.tessellation_mask;
        if (((m & TESSELLATE_CYLINDER) && ints_differ(o.cylinder_levels, n.cylinder_levels, 8)) ||
            ((m & TESSELLATE_SPHERE) && ints_differ(o.sphere_levels, n.sphere_levels, 8)))
            r.mark(MARK_ITEMS_REBUILD | CHANGED_RENDITION, MARK_ITEMS_REDRAW | CHANGED_RENDITION);
    }
}

/* Geometry options, cut geometry and transparency options. The geometry
 * options mark what a record names when it comes or goes alone, and what
 * changed between two records: a record replaced by another is a change
 * all the same. The hard edge angle decides which edges are hard. */
void rendering_change::geometry_options() const
{
    uint32_t gm = 0;
    if (r.one()) {
        gm = (r.updated ? n : o).geometry_mask;
    } else if (r.both()) {
        gm = changes_of(o.geometry_mask, o.geometry_value, n.geometry_mask, n.geometry_value).all();
        if ((o.geometry_mask & n.geometry_mask & GEOMETRY_HARD_EDGE_ANGLE) && o.hard_edge_angle != n.hard_edge_angle)
            gm |= GEOMETRY_HARD_EDGE_ANGLE;
    }
    if (gm & GEOMETRY_INVERT_POLYCYLINDER_RADII)
        r.mark(MARK_ITEMS_REBUILD | CHANGED_CUT_GEOMETRY | CHANGED_RENDITION | CHANGED_TRANSFORM,
               MARK_ITEMS_REDRAW | CHANGED_CUT_GEOMETRY | CHANGED_RENDITION | CHANGED_TRANSFORM);
    else if (gm & GEOMETRY_INVERT_POLYCYLINDER_COLORS)
        r.mark(MARK_ITEMS_REDRAW);
    if ((gm & GEOMETRY_HARD_EDGE_ANGLE) && (r.cw() & (CONTAINS_FACES | CONTAINS_EDGES)))
        r.mark(MARK_ITEMS_REBUILD | CHANGED_RENDITION, MARK_ITEMS_REDRAW | CHANGED_RENDITION);
    if ((r.old || r.updated) && (r.updated ? n : o).cut_mask)
        r.mark(MARK_ITEMS_REBUILD | CHANGED_CUT_GEOMETRY | CHANGED_RENDITION,
               MARK_ITEMS_REDRAW | CHANGED_CUT_GEOMETRY | CHANGED_RENDITION);
    if ((r.old || r.updated) && (r.updated ? n : o).transparency_mask)
        r.mark(MARK_ITEMS_REBUILD, MARK_ITEMS_REDRAW);
}

/* The simple shadow: its flag and count move once per net change (not
 * while counts are frozen), then the marks by what changed. */
void rendering_change::simple_shadow() const
{
    tt_segment *s = r.s;
    if (!t_counts_frozen) {
        const uint32_t before = s->segment_flags & SEGMENT_SIMPLE_SHADOW;
        if (r.old && (o.shadow_mask & SHADOW_ON)) {
            s->segment_flags &= ~SEGMENT_SIMPLE_SHADOW;
            if (counts_simple_shadow(o))
                add_shadow_count(s, -1);
        }
        if (r.updated && (n.shadow_mask & SHADOW_ON)) {
            s->segment_flags |= SEGMENT_SIMPLE_SHADOW;
            if (counts_simple_shadow(n))
                add_shadow_count(s, 1);
        }
        const uint32_t after = s->segment_flags & SEGMENT_SIMPLE_SHADOW;
        if (before != after && !r.fresh()) {
            s->segment_flags &= ~SEGMENT_SIMPLE_SHADOW;
            r.mark(MARK_ITEMS_REBUILD | CHANGED_SHADOW);
            s->segment_flags |= after;
        }
    }
    const changed_sets shadow = changes_of(o.shadow_mask, o.shadow_value, n.shadow_mask, n.shadow_value);
    if (shadow.all()) {
        r.mark(MARK_ITEMS_REBUILD, MARK_ITEMS_REDRAW);
        if (shadow.all() & ~(SHADOW_ON | SHADOW_COLOR))
            r.mark(MARK_REDRAW | CHANGED_CUT_GEOMETRY);
    } else if (r.both()) {
        const uint32_t bits = n.shadow_value;
        if (((bits & SHADOW_RESOLUTION) && o.shadow_resolution != n.shadow_resolution) ||
            ((bits & SHADOW_BLURRING) && o.shadow_blurring != n.shadow_blurring) ||
            ((bits & SHADOW_LIGHT) && floats_differ(o.shadow_light, n.shadow_light, 3)) ||
            ((bits & SHADOW_PLANE) && floats_differ(o.shadow_plane, n.shadow_plane, 3)))
            r.mark(MARK_ITEMS_REBUILD | CHANGED_TRANSFORM, MARK_ITEMS_REDRAW | CHANGED_TRANSFORM);
        else if ((bits & SHADOW_PLANE) && o.shadow_plane[3] != n.shadow_plane[3])
            r.mark(MARK_ITEMS_REBUILD | CHANGED_TRANSLATION, MARK_ITEMS_REDRAW | CHANGED_TRANSLATION);
        else if ((bits & SHADOW_COLOR) && floats_differ(o.shadow_color, n.shadow_color, 3))
            r.mark(MARK_ITEMS_REBUILD, MARK_ITEMS_REDRAW);
    }
}

/* Atmospheric attenuation. */
void rendering_change::atmosphere() const
{
    if (sw.all() & RO_SWITCH_ATMOSPHERIC) {
        if (sw.on & RO_SWITCH_ATMOSPHERIC)
            r.contain(CONTAINS_SPECIAL_DRAWING);
        r.mark(MARK_ITEMS_REDRAW);
    } else if (r.both() && named_on(o, RO_SWITCH_ATMOSPHERIC) && named_on(n, RO_SWITCH_ATMOSPHERIC) &&
               (o.hither != n.hither || o.yon != n.yon)) {
        r.mark(MARK_ITEMS_REDRAW);
    }
}

/* Options that change how the contents are drawn and that no rule above
 * compares: the debug word, display lists, the local viewer, local
 * cutting planes, perspective correction, image scale and tint, the join
 * cutoff angle and the mask transform. A change redraws the contents (the
 * local viewer lights them again; the mask transform places them again);
 * a segment without contents marks only that something below changed. */
void rendering_change::drawing_options() const
{
    constexpr uint32_t switches = RO_SWITCH_DEBUG | RO_SWITCH_DISPLAY_LISTS | RO_SWITCH_LOCAL_VIEWER |
                                  RO_SWITCH_LOCAL_CUTTING_PLANES | RO_SWITCH_PERSPECTIVE_CORRECTION |
                                  RO_SWITCH_IMAGE_SCALE | RO_SWITCH_IMAGE_TINT | RO_SWITCH_JOIN_CUTOFF_ANGLE;
    uint32_t changed = sw.all() & switches;
    if (r.both()) {
        auto on_in_both = [&](uint32_t bit) { return named_on(o, bit) && named_on(n, bit); };
        if (on_in_both(RO_SWITCH_DEBUG) && o.debug != n.debug)
            changed |= RO_SWITCH_DEBUG;
        if (on_in_both(RO_SWITCH_IMAGE_SCALE) && floats_differ(o.image_scale, n.image_scale, 2))
            changed |= RO_SWITCH_IMAGE_SCALE;
        if (on_in_both(RO_SWITCH_IMAGE_TINT) && floats_differ(o.image_tint, n.image_tint, 3))
            changed |= RO_SWITCH_IMAGE_TINT;
        if (on_in_both(RO_SWITCH_JOIN_CUTOFF_ANGLE) && o.join_cutoff_angle != n.join_cutoff_angle)
            changed |= RO_SWITCH_JOIN_CUTOFF_ANGLE;
    }
    const bool masked = (group.all() & RO_GROUP_MASK_TRANSFORM) ||
                        (r.both() && (o.group_value & n.group_value & RO_GROUP_MASK_TRANSFORM) &&
                         (o.mask_transform_mask != n.mask_transform_mask ||
                          o.mask_transform_value != n.mask_transform_value));
    if (!changed && !masked)
        return;
    const uint32_t cw = r.cw();
    if (!(cw & CONTAINS_DRAWN_OR_WINDOWS)) {
        r.mark(MARK_REDRAW);
        return;
    }
    uint32_t extra = CHANGED_RENDITION;
    if ((changed & RO_SWITCH_LOCAL_VIEWER) && (cw & CONTAINS_FACES))
        extra |= CHANGED_LIGHTING;
    if (masked)
        extra |= CHANGED_TRANSFORM | CHANGED_CUT_GEOMETRY;
    r.mark(MARK_ITEMS_REBUILD | extra, MARK_ITEMS_REDRAW | extra);
}

/* Attribute locks and interpolation. A lock on types other than those
 * that spare the later rules, an interpolation change, or a visibility
 * lock on a segment with faces marks everything; answers true then, and
 * the rules after this one do not run. */
/* A lock on colours (or on types that spare the later rules) redraws what
 * the segment contains: lit faces, other drawn kinds, or just below. */
void mark_lock_change(const reconciliation &r)
{
    const uint32_t cw = r.cw();
    if (cw & CONTAINS_FACES)
        r.mark(MARK_ITEMS_REDRAW | CHANGED_LIGHTING | CHANGED_RENDITION);
    else if (cw & CONTAINS_DRAWN_KINDS)
        r.mark(MARK_ITEMS_REDRAW | CHANGED_RENDITION);
    else
        r.mark(MARK_REDRAW);
}

bool rendering_change::locks_and_interpolation() const
{
    tt_segment *s = r.s;
    const uint32_t cw = r.cw();
    if (group.all() & RO_GROUP_ATTRIBUTE_LOCK) {
        propagate_style_flags(s, CONTAINS_ATTRIBUTE_LOCK);
        const changed_sets types = changes_of(o.lock_masks[LOCK_WORD_TYPES], o.lock_values[LOCK_WORD_TYPES],
                                              n.lock_masks[LOCK_WORD_TYPES], n.lock_values[LOCK_WORD_TYPES]);
        // A lock on selectability alone reaches only picks: drawing never
        // folds selectability, so the lock changes no pixel. The colour
        // and visibility lock words are judged below as for any record.
        if (types.all() != attribute_type_bit(TYPE_SELECTABILITY)) {
            if (types.all() & ~LOCKS_THAT_SPARE_LATER_RULES) {
                r.mark(MARK_ITEMS_REBUILD | CHANGED_LIGHTING | CHANGED_RENDITION,
                       MARK_ITEMS_REDRAW | CHANGED_LIGHTING | CHANGED_RENDITION);
                return true;
            }
            mark_lock_change(r);
        }
    }
    const changed_sets interpolation =
        changes_of(o.interpolation_mask, o.interpolation_value, n.interpolation_mask, n.interpolation_value);
    if (interpolation.all() & INTERPOLATION_ANY) {
        r.mark(MARK_ITEMS_REBUILD | CHANGED_LIGHTING | CHANGED_RENDITION,
               MARK_ITEMS_REDRAW | CHANGED_LIGHTING | CHANGED_RENDITION);
        return true;
    }
    if (changes_of(o.lock_masks[LOCK_WORD_VISIBILITY], o.lock_values[LOCK_WORD_VISIBILITY],
                   n.lock_masks[LOCK_WORD_VISIBILITY], n.lock_values[LOCK_WORD_VISIBILITY])
            .all()) {
        if (cw & CONTAINS_FACES) {
            r.mark(MARK_ITEMS_REBUILD | CHANGED_LIGHTING | CHANGED_RENDITION,
                   MARK_ITEMS_REDRAW | CHANGED_LIGHTING | CHANGED_RENDITION);
            return true;
        }
        if (cw & CONTAINS_DRAWN_KINDS)
            r.mark(MARK_ITEMS_REBUILD | CHANGED_RENDITION, MARK_ITEMS_REDRAW | CHANGED_RENDITION);
        else
            r.mark(MARK_REDRAW);
    }
    if (changes_of(o.lock_masks[LOCK_WORD_COLOR], o.lock_values[LOCK_WORD_COLOR], n.lock_masks[LOCK_WORD_COLOR],
                   n.lock_values[LOCK_WORD_COLOR]).all()) {
        mark_lock_change(r);
    }
    return false;
}

/* Display settings: quantization, frame-buffer colour depth, stereo,
 * anti-aliasing and the technology. */
void rendering_change::display_settings() const
{
    if (sw.all() & RO_SWITCH_QUANTIZATION)
        r.mark(MARK_ITEMS_REDRAW);
    if (changes_of(o.sfb_mask, o.sfb_value, n.sfb_mask, n.sfb_value).all() & SFB_COLOR_DEPTH)
        r.mark(MARK_ITEMS_REBUILD, MARK_ITEMS_REDRAW);
    if ((sw.all() & (RO_SWITCH_STEREO | RO_SWITCH_STEREO_SEPARATION)) ||
        (r.both() && named_on(o, RO_SWITCH_STEREO_SEPARATION) && named_on(n, RO_SWITCH_STEREO_SEPARATION) &&
         o.stereo_separation != n.stereo_separation))
        r.mark(MARK_ITEMS_REBUILD, MARK_ITEMS_REDRAW);
    if ((group.all() & RO_GROUP_ANTI_ALIAS) ||
        (r.both() && (o.group_value & RO_GROUP_ANTI_ALIAS) && o.anti_alias_value != n.anti_alias_value))
        r.mark(MARK_ITEMS_REBUILD, MARK_ITEMS_REDRAW);
    if (tech_gained)
        r.mark(((tech_gained & TECHNOLOGY_OTHER_LIT) && !(o.technology & TECHNOLOGY_OTHER_LIT))
                   ? MARK_ITEMS_REDRAW | CHANGED_LIGHTING
                   : MARK_ITEMS_REDRAW);
    if (tech_lost)
        r.mark(MARK_ITEMS_REDRAW);
}

void rule_rendering_options(const reconciliation &r)
{
    const tt_rendering_view &o = r.ov.rendering;
    const tt_rendering_view &n = r.nv.rendering;
    const rendering_change c{r,
                             o,
                             n,
                             changes_of(o.switch_mask, o.switch_value, n.switch_mask, n.switch_value),
                             changes_of(o.group_mask, o.group_value, n.group_mask, n.group_value),
                             n.hsr_algorithm & ~o.hsr_algorithm,
                             o.hsr_algorithm & ~n.hsr_algorithm,
                             n.technology & ~o.technology,
                             o.technology & ~n.technology};
    c.counts_and_contents();
    c.hidden_surfaces();
    c.displacements_and_ranges();
    c.hidden_lines();
    if (c.sw.all() & RO_SWITCH_FORCE_GRAYSCALE)
        r.mark(MARK_ITEMS_REBUILD | CHANGED_RENDITION, MARK_ITEMS_REDRAW | CHANGED_RENDITION);
    c.tessellation();
    c.geometry_options();
    c.simple_shadow();
    c.atmosphere();
    c.drawing_options();
    if (c.locks_and_interpolation())
        return;
    c.display_settings();
}

void rule_visibility(const reconciliation &r)
{
    tt_segment *s = r.s;
    const tt_visibility_view &o = r.ov.visibility;
    const tt_visibility_view &n = r.nv.visibility;
    s->segment_flags &= ~(SEGMENT_WINDOWS_ON | SEGMENT_WINDOWS_OFF);
    if (r.updated && (n.mask & CONTAINS_WINDOWS))
        s->segment_flags |= (n.value & CONTAINS_WINDOWS) ? SEGMENT_WINDOWS_ON : SEGMENT_WINDOWS_OFF;

    const changed_sets c = changes_of(o.mask, o.value, n.mask, n.value);
    const uint32_t on = c.on, off = c.off, ch = c.all();
    if ((on & CONTAINS_WINDOWS) && r.window_condition()) {
        s->header.change_flags &= ~CHANGED_UPDATE_BITS;
        r.mark(MARK_WINDOW_SHOWN);
    } else if ((off & CONTAINS_WINDOWS) && r.window_condition() && !r.fresh()) {
        mark_window_area(s);
        r.mark(MARK_REDRAW);
    }

    const uint32_t cw = r.cw();
    bool a = false, w = false, lit = false, z = false, p = false;
    if (cw & off & CONTAINS_DRAWN_KINDS)
        w = z = p = true;
    if (cw & on & CONTAINS_DRAWN_KINDS)
        w = true;
    if (cw & CONTAINS_EDGES) {
        if (off & VISIBLE_EDGE_KINDS)
            z = p = w = true;
        else if (on & VISIBLE_EDGE_KINDS)
            w = true;
    }
    if (cw & ch & CONTAINS_FACES)
        a = w = lit = true;
    if (cw & ch & CONTAINS_LIGHTS)
        w = lit = z = true;
    if ((ch & CONTAINS_LIGHTS) && (cw & CONTAINS_FACES))
        w = lit = true;
    if (cw & ch & CONTAINS_CUTTING_PLANES)
        a = w = lit = p = true;
    if ((cw & CONTAINS_FACES) && (ch & VISIBLE_CUT_GEOMETRY))
        a = w = p = true;
    if ((r.one() && (r.updated ? n : o).subkind_mask) ||
        (r.both() && (o.subkind_mask & o.subkind_value) != (n.subkind_mask & n.subkind_value)))
        p = w = true;
    if (a)
        r.mark(MARK_REDRAW | CHANGED_CUT_GEOMETRY | CHANGED_TRANSFORM);
    if (z && !(s->segment_flags & SEGMENT_HAS_WINDOW))
        p = true;
    if (lit && p)
        r.mark(MARK_ITEMS_REBUILD | CHANGED_LIGHTING | CHANGED_RENDITION,
               MARK_ITEMS_REDRAW | CHANGED_LIGHTING | CHANGED_RENDITION);
    else if (lit)
        r.mark(MARK_ITEMS_REDRAW | CHANGED_LIGHTING | CHANGED_RENDITION);
    else if (p)
        r.mark(MARK_ITEMS_REBUILD | CHANGED_RENDITION, MARK_ITEMS_REDRAW | CHANGED_RENDITION);
    else if (w)
        r.mark(MARK_ITEMS_REDRAW | CHANGED_RENDITION);
}

void rule_color_map(const reconciliation &r)
{
    if ((r.cw() & CONTAINS_DRAWN_OR_WINDOWS) || (r.flags() & (SEGMENT_HAS_WINDOW | SEGMENT_OWN_WINDOW)))
        r.mark((r.old == r.updated && !(r.cw() & CONTAINS_SPECIAL_DRAWING))
                   ? MARK_REDRAW | CHANGED_REGION | CHANGED_WHOLE_WINDOW | CHANGED_WITH_DESCENDANTS | CHANGED_LIGHTING
                   : CHANGED_FULL_REDRAW | CHANGED_LIGHTING);
    if (r.updated && r.nv.color_map.transparent)
        add_transparency(r.s, 1);
    if (r.old && r.ov.color_map.transparent)
        add_transparency(r.s, -1);
}

void rule_color(const reconciliation &r)
{
    tt_segment *s = r.s;
    const tt_color_view &v = r.updated ? r.nv.color : r.ov.color;
    uint32_t targets = v.targets_given;
    if (!r.updated && r.old) {
        targets = v.targets_set;
        if (core_hooks.targets_given_writer)
            core_hooks.targets_given_writer(r.old, targets);
    }
    uint32_t x = 0;
    if ((targets & COLOR_WINDOW) && r.window_condition())
        r.mark(MARK_WINDOW_SHOWN);
    else if ((targets & COLOR_WINDOW_CONTRAST) && r.window_condition() && !(s->header.change_flags & CHANGED_OVERDRAWN))
        r.mark(has_patterned_window_above(s) ? MARK_WINDOW_SHOWN : MARK_WINDOW_AREA);
    if (r.updated && r.nv.color.transparent_material) {
        add_transparency(s, 1);
        r.contain(CONTAINS_SPECIAL_DRAWING);
        x = CHANGED_CUT_GEOMETRY | CHANGED_TRANSFORM;
    }
    if (r.old && r.ov.color.transparent_material) {
        add_transparency(s, -1);
        x = CHANGED_CUT_GEOMETRY | CHANGED_TRANSFORM;
    }
    if (r.updated && r.nv.color.texture_flags)
        r.contain(CONTAINS_SPECIAL_DRAWING);
    const uint32_t cw = r.cw();
    if (((targets & COLOR_LIGHTING) && (cw & CONTAINS_LIGHTS)) ||
        ((targets & COLOR_AMBIENT) && (cw & CONTAINS_FACES))) {
        r.mark(x | MARK_ITEMS_REBUILD | CHANGED_LIGHTING, x | MARK_ITEMS_REDRAW | CHANGED_LIGHTING);
    } else if ((targets & COLOR_FRONT_OR_BACK) && (cw & CONTAINS_FACES)) {
        if (s->transparency_count < 1)
            r.mark(x | MARK_ITEMS_REDRAW | CHANGED_LIGHTING);
        else
            r.mark(x | MARK_ITEMS_REBUILD | CHANGED_LIGHTING, x | MARK_ITEMS_REDRAW | CHANGED_LIGHTING);
    } else if (((targets & COLOR_FACE_CONTRAST) && (cw & CONTAINS_FACES)) ||
               ((targets & COLOR_EDGE) && (cw & CONTAINS_EDGES)) || ((targets & COLOR_LINE) && (cw & CONTAINS_LINES)) ||
               ((targets & COLOR_MARKER_OR_VERTEX) && (cw & CONTAINS_MARKERS)) ||
               ((targets & COLOR_TEXT) && (cw & CONTAINS_TEXT))) {
        if (s->transparency_count < 1)
            r.mark(x | MARK_ITEMS_REDRAW);
        else
            r.mark(x | MARK_ITEMS_REBUILD, x | MARK_ITEMS_REDRAW);
    }
}

/* A frame turned on or off changes the window's drawable area: every
 * change of the record redraws the window (a record that comes or goes
 * alone may differ from the frame inherited). */
void rule_window_frame(const reconciliation &r)
{
    tt_segment *s = r.s;
    if (!r.window_condition())
        return;
    tt_window_fields *fields = window_fields_of(s);
    const uint32_t f = s->segment_flags;
    if ((f & SEGMENT_HAS_WINDOW) && (f & SEGMENT_CLEAR_WINDOW)) {
        if (fields)
            mark_region_changed(fields->extent, MARK_ITEMS_REBUILD | CHANGED_OVERDRAWN | CHANGED_RENDITION, s);
    } else if (f & SEGMENT_HAS_WINDOW) {
        s->header.change_flags &= ~CHANGED_UPDATE_BITS;
        s->segment_flags &= ~SEGMENT_HAS_WINDOW;
        if (fields)
            mark_region_changed(fields->extent, MARK_ITEMS_REBUILD | CHANGED_OVERDRAWN | CHANGED_RENDITION, s);
        s->segment_flags |= SEGMENT_HAS_WINDOW;
        s->header.change_flags &= ~CHANGED_UPDATE_BITS;
    } else {
        r.mark(MARK_ITEMS_REBUILD | CHANGED_OVERDRAWN, CHANGED_FULL_REDRAW);
    }
    r.mark(MARK_WINDOW_SHOWN);
}

void rule_window_pattern(const reconciliation &r)
{
    tt_segment *s = r.s;
    const bool condition = r.window_condition();
    if (r.updated && r.nv.window_pattern.pattern == WINDOW_PATTERN_CLEAR) {
        s->segment_flags |= SEGMENT_CLEAR_WINDOW;
        if (condition)
            r.mark(MARK_ITEMS_REBUILD | CHANGED_OVERDRAWN, CHANGED_FULL_REDRAW);
    } else {
        s->segment_flags &= ~SEGMENT_CLEAR_WINDOW;
        if (condition)
            r.mark(MARK_REDRAW | CHANGED_FACES | CHANGED_REGION | CHANGED_WHOLE_WINDOW);
    }
}

void rule_window(const reconciliation &r)
{
    tt_segment *s = r.s;
    const bool moves_transparency = !(s->segment_flags & (SEGMENT_HEURISTICS_A | SEGMENT_HEURISTICS_B));
    if (r.updated && !(s->segment_flags & SEGMENT_HAS_WINDOW)) {
        const uint32_t cw = r.cw();
        if ((cw & CONTAINS_EVERY_KIND) && !r.fresh()) {
            if (cw & CONTAINS_WINDOWS)
                r.mark(MARK_ITEMS_REBUILD | CHANGED_OVERDRAWN | CHANGED_LIGHTING);
            else if (cw & CONTAINS_DRAWN_KINDS)
                r.mark(MARK_ITEMS_REBUILD | CHANGED_LIGHTING);
            r.mark(MARK_MOVED);
        }
        change_display_role(s, SEGMENT_HAS_WINDOW, SEGMENT_HAS_DRIVER, true, moves_transparency);
        if (!(s->contains & CONTAINS_WINDOWS)) {
            // The ancestors learn that a window lies below; the segment
            // does not count itself.
            propagate_contains_flags(s, CONTAINS_WINDOWS);
            s->contains &= ~CONTAINS_WINDOWS;
        }
        r.mark(CHANGED_FULL_REDRAW | CHANGED_LIGHTING);
        return;
    }
    if (r.updated) {
        if (s->segment_flags & SEGMENT_WINDOWS_OFF)
            return;
        if (!r.old) {
            s->header.change_flags &= ~CHANGED_UPDATE_BITS;
            s->segment_flags &= ~SEGMENT_HAS_WINDOW;
            r.mark(MARK_ITEMS_REBUILD | CHANGED_OVERDRAWN, CHANGED_FULL_REDRAW);
            s->header.change_flags &= ~CHANGED_UPDATE_BITS;
            s->segment_flags |= SEGMENT_HAS_WINDOW;
            r.mark(MARK_ITEMS_REBUILD | CHANGED_OVERDRAWN | CHANGED_LIGHTING, CHANGED_FULL_REDRAW | CHANGED_LIGHTING);
            return;
        }
        if (!r.fresh()) {
            const tt_window_region o = r.ov.window.extent;
            const tt_window_region n = r.nv.window.extent;
            s->segment_flags &= ~SEGMENT_HAS_WINDOW;
            if (s->segment_flags & SEGMENT_CLEAR_WINDOW) {
                mark_region_changed(o, MARK_ITEMS_REBUILD | CHANGED_OVERDRAWN, s);
            } else {
                auto mn = [](float a, float b) { return a < b ? a : b; };
                auto mx = [](float a, float b) { return a > b ? a : b; };
                mark_window_strip(s, o.left, mn(n.left, o.right), mx(n.bottom, o.bottom), o.top);
                mark_window_strip(s, mx(n.left, o.left), o.right, mx(n.top, o.bottom), o.top);
                mark_window_strip(s, mx(n.right, o.left), o.right, o.bottom, mn(n.top, o.top));
                mark_window_strip(s, o.left, mn(n.right, o.right), o.bottom, mn(n.bottom, o.top));
            }
            s->segment_flags |= SEGMENT_HAS_WINDOW;
        }
        s->header.change_flags &= ~CHANGED_UPDATE_BITS;
        r.mark(CHANGED_FULL_REDRAW);
        return;
    }
    // Removed.
    if (!(s->segment_flags & SEGMENT_HAS_WINDOW))
        return;
    change_display_role(s, SEGMENT_HAS_WINDOW, SEGMENT_HAS_DRIVER, false, moves_transparency);
    if (s->bounds)
        propagate_bounding_change(s, s->bounds, nullptr);
    if (s->segment_flags & SEGMENT_WINDOWS_OFF)
        return;
    if (!r.fresh()) {
        s->header.change_flags &= ~CHANGED_UPDATE_BITS;
        if (r.old)
            mark_region_changed(r.ov.window.extent, MARK_ITEMS_REBUILD | MARK_MOVED | CHANGED_OVERDRAWN, s);
        if (r.cw() & CONTAINS_EVERY_KIND) {
            s->header.change_flags &= ~CHANGED_UPDATE_BITS;
            r.mark(CHANGED_FULL_REDRAW);
        }
    }
}

bool binding_matched(const tt_callback_binding_view &b, const tt_callback_view &other)
{
    for (int32_t i = 0; i < other.count && i < other.capacity; ++i) {
        const tt_callback_binding_view &c = other.bindings[i];
        if (c.point == b.point && c.flags == 0 && c.length == b.length &&
            (b.length == 0 || (c.name && b.name && std::memcmp(c.name, b.name, static_cast<size_t>(b.length)) == 0)))
            return true;
    }
    return false;
}

void rule_callback(const reconciliation &r)
{
    tt_segment *s = r.s;
    s->segment_flags &= ~SEGMENT_ACTIVITY_CALLBACK;
    auto changed = [&r, s](int32_t point) {
        if (point == CALLBACK_DRAW_SEGMENT || point == CALLBACK_DRAW_SEGMENT_TREE || point == CALLBACK_SELECT_SEGMENT) {
            r.contain(CONTAINS_CAMERA_CALLBACKS);
            r.mark(r.e | MARK_REMOVED_ITEMS | CHANGED_DRAW_AGAIN | CHANGED_RENDITION,
                   r.e | MARK_REDRAW | CHANGED_RENDITION);
            r.mark(MARK_ITEMS_REDRAW);
        } else if (point != CALLBACK_FINISH_PICTURE && point != CALLBACK_SEGMENT_ACTIVITY_CHANGE) {
            r.mark(r.e | MARK_REMOVED_ITEMS | CHANGED_DRAW_AGAIN | CHANGED_RENDITION,
                   r.e | MARK_REDRAW | CHANGED_RENDITION);
        }
        (void)s;
    };
    const tt_callback_view &o = r.ov.callbacks;
    const tt_callback_view &n = r.nv.callbacks;
    for (int32_t i = 0; i < o.count && i < o.capacity; ++i)
        if (o.bindings[i].flags == 0 && !binding_matched(o.bindings[i], n))
            changed(o.bindings[i].point);
    for (int32_t i = 0; i < n.count && i < n.capacity; ++i)
        if (n.bindings[i].flags == 0 && !binding_matched(n.bindings[i], o))
            changed(n.bindings[i].point);
    for (int32_t i = 0; i < n.count && i < n.capacity; ++i)
        if (n.bindings[i].point == CALLBACK_SEGMENT_ACTIVITY_CHANGE)
            s->segment_flags |= SEGMENT_ACTIVITY_CALLBACK;
}

void rule_driver(const reconciliation &r)
{
    tt_segment *s = r.s;
    const bool moves_transparency = !(s->segment_flags & (SEGMENT_HEURISTICS_A | SEGMENT_HEURISTICS_B));
    if (r.updated) {
        if (s->segment_flags & SEGMENT_HAS_DRIVER)
            return;
        change_display_role(s, SEGMENT_HAS_DRIVER, SEGMENT_HAS_WINDOW, true, moves_transparency);
        if ((r.nv.driver.flags & DRIVER_HAS_OWN_WINDOW) == DRIVER_HAS_OWN_WINDOW)
            s->segment_flags |= SEGMENT_OWN_WINDOW;
        r.mark(MARK_WINDOW_SHOWN);
        return;
    }
    if (!(s->segment_flags & SEGMENT_HAS_DRIVER))
        return;
    change_display_role(s, SEGMENT_HAS_DRIVER, SEGMENT_HAS_WINDOW, false, moves_transparency);
}

/* Whether a heuristics change lies in the selection limits alone: the
 * records name and switch the same heuristics but for those two, so that
 * nothing a picture reads changed. The limits only bound what a selection
 * answers. */
bool selection_limits_only(const reconciliation &r)
{
    const tt_heuristics_view &o = r.ov.heuristics;
    const tt_heuristics_view &n = r.nv.heuristics;
    const uint32_t others = ~HEURISTIC_SELECTION_LIMITS;
    if ((o.mask ^ n.mask) & others)
        return false;
    if ((o.value ^ n.value) & (o.mask | n.mask) & others)
        return false;
    return !((o.mask | n.mask) & HEURISTIC_MAXIMUM_EXTENT) || o.maximum_extent == n.maximum_extent;
}

void rule_heuristics(const reconciliation &r)
{
    tt_segment *s = r.s;
    const tt_heuristics_view &o = r.ov.heuristics;
    const tt_heuristics_view &n = r.nv.heuristics;
    constexpr uint32_t QUICK = HEURISTIC_QUICK_MOVES;
    changed_sets c = changes_of(o.mask, o.value, n.mask, n.value);
    uint32_t on = c.on, off = c.off;
    if (on & QUICK)
        off &= ~QUICK;
    if (!r.updated && r.old && (o.value & QUICK))
        on &= ~QUICK;
    const int32_t u = (s->segment_flags & SEGMENT_HAS_WINDOW) ? 0 : s->transparency_count;
    const uint32_t cw = r.cw();

    if (r.updated && (n.value & HEURISTIC_MEMORY_PURGE))
        r.contain(CONTAINS_PURGEABLE);
    s->segment_flags &= ~(SEGMENT_PARTIAL_ERASE_ON | SEGMENT_PARTIAL_ERASE_OFF);
    if (r.updated && (n.mask & HEURISTIC_PARTIAL_ERASE)) {
        if (n.value & HEURISTIC_PARTIAL_ERASE) {
            s->segment_flags |= SEGMENT_PARTIAL_ERASE_ON;
            r.contain(CONTAINS_HEURISTICS_A);
        } else {
            s->segment_flags |= SEGMENT_PARTIAL_ERASE_OFF;
        }
    }

    if (on & QUICK) {
        r.contain(CONTAINS_HEURISTICS_B);
        if (off & QUICK) {
            r.mark(r.e | MARK_REMOVED_ITEMS | CHANGED_DRAW_AGAIN | CHANGED_LIGHTING, r.e | MARK_REDRAW);
            if (!t_counts_frozen)
                s->segment_flags &= ~(SEGMENT_HEURISTICS_A | SEGMENT_HEURISTICS_B);
            r.mark(CHANGED_REDRAW | CHANGED_HEURISTIC);
            return;
        }
        if (!t_counts_frozen)
            s->segment_flags &= ~(SEGMENT_HEURISTICS_A | SEGMENT_HEURISTICS_B);
        s->header.change_flags &= ~CHANGED_UPDATE_BITS;
        if ((s->segment_flags & SEGMENT_HAS_WINDOW) && !(s->segment_flags & SEGMENT_WINDOWS_OFF)) {
            if (tt_window_fields *fields = window_fields_of(s))
                mark_region_changed(fields->extent, MARK_ITEMS_REBUILD | CHANGED_OVERDRAWN, s);
        } else if (!(s->segment_flags & SEGMENT_HAS_WINDOW)) {
            if (cw & CONTAINS_DRAWN_KINDS)
                r.mark(r.e | MARK_ITEMS_REBUILD | MARK_MOVED | CHANGED_SHAPE | CHANGED_LOCAL | CHANGED_LIGHTING,
                       r.e | MARK_ITEMS_REBUILD | MARK_MOVED);
            else if (cw & CONTAINS_WINDOWS)
                r.mark(CHANGED_FULL_REDRAW | CHANGED_LIGHTING);
        }
        if (!t_counts_frozen) {
            if (u)
                add_transparency_count(s, -u);
            s->segment_flags |= SEGMENT_HEURISTICS_B;
            if (u)
                add_transparency_count(s, u);
        }
        if (on & HEURISTIC_QUICK_MOVES_SPRITING)
            r.contain(CONTAINS_OUT_OF_PLANE);
        return;
    }
    if (off & QUICK) {
        if (!t_counts_frozen) {
            if (u)
                add_transparency_count(s, -u);
            s->segment_flags &= ~(SEGMENT_HEURISTICS_A | SEGMENT_HEURISTICS_B);
            if (u)
                add_transparency_count(s, u);
        }
        s->header.change_flags &= ~CHANGED_UPDATE_BITS;
        if (s->segment_flags & SEGMENT_HAS_WINDOW) {
            if (!(s->segment_flags & SEGMENT_WINDOWS_OFF))
                r.mark(CHANGED_FULL_REDRAW | CHANGED_LIGHTING | CHANGED_RENDITION);
        } else if (cw & CONTAINS_DRAWN_OR_WINDOWS) {
            r.mark(MARK_ITEMS_REBUILD | MARK_MOVED | CHANGED_OVERDRAWN | CHANGED_LIGHTING);
        }
        return;
    }
    if ((on & HEURISTIC_TRANSFORMATIONS) && (cw & CONTAINS_GEOMETRY))
        r.mark(MARK_ITEMS_REBUILD | CHANGED_LIGHTING | CHANGED_RENDITION,
               MARK_ITEMS_REDRAW | CHANGED_LIGHTING | CHANGED_RENDITION);
    else if (((on & HEURISTIC_POLYGON_SHAPES) && (cw & CONTAINS_FACES)) ||
             ((off & HEURISTIC_INCREMENTAL_UPDATES) && (cw & CONTAINS_GEOMETRY)))
        r.mark(MARK_ITEMS_REBUILD | CHANGED_LIGHTING, MARK_ITEMS_REDRAW | CHANGED_LIGHTING);
    else if (((on & (HEURISTIC_HIDDEN_SURFACES | HEURISTIC_CLIPPING)) && (cw & CONTAINS_DRAWN_KINDS)) ||
             ((on & HEURISTIC_INTERSECTING_POLYGONS) && (cw & CONTAINS_FACES)))
        r.mark(MARK_ITEMS_REDRAW);
    else if (((off & (HEURISTIC_HANDEDNESS | HEURISTIC_BACKPLANE_CULLS)) || (on & HEURISTIC_HANDEDNESS)) &&
             (cw & CONTAINS_FACES))
        r.mark(MARK_ITEMS_REDRAW | CHANGED_LIGHTING | CHANGED_RENDITION);
    else if (((on | off) & HEURISTIC_MAXIMUM_EXTENT) ||
             (r.both() && (n.value & HEURISTIC_MAXIMUM_EXTENT) && o.maximum_extent != n.maximum_extent))
        r.mark(MARK_ITEMS_REBUILD | CHANGED_LIGHTING | CHANGED_RENDITION,
               MARK_ITEMS_REDRAW | CHANGED_LIGHTING | CHANGED_RENDITION);
    else if (((on & HEURISTIC_SELECTION_LIMITS) || (off & (HEURISTIC_SELECTION_LIMITS | HEURISTIC_HIDDEN_SURFACES)) ||
              (r.both() && (n.value & HEURISTIC_RELATED_SELECTION_LIMIT) &&
               o.related_selection_limit != n.related_selection_limit) ||
              (r.both() && (n.value & HEURISTIC_INTERNAL_SELECTION_LIMIT) &&
               o.internal_selection_limit != n.internal_selection_limit)) &&
             !selection_limits_only(r))
        r.mark(MARK_REDRAW);
}

void rule_modelling_matrix(const reconciliation &r)
{
    tt_segment *s = r.s;
    tt_modelling_matrix_reader reader = matrix_reader();
    const tt_matrix *om = (r.old && reader) ? reader(r.old) : nullptr;
    const tt_matrix *nm = (r.updated && reader) ? reader(r.updated) : nullptr;
    auto kind_flags = [](const tt_matrix *m) {
        return m ? static_cast<uint32_t>(m->flags & ~MATRIX_LEAVES_PLANE) : 0u;
    };
    uint32_t k;
    if (s->cutting_plane_count >= 1) {
        k = CHANGED_TRANSFORM;
    } else if (r.one()) {
        const uint32_t f = kind_flags(r.updated ? nm : om);
        k = f == MATRIX_TRANSLATION ? CHANGED_TRANSLATION : f == 0 ? 0u : CHANGED_TRANSFORM;
    } else {
        const uint32_t fo = kind_flags(om), fn = kind_flags(nm);
        if ((fo == 0 || fo == MATRIX_TRANSLATION) && (fn == 0 || fn == MATRIX_TRANSLATION)) {
            k = CHANGED_TRANSLATION;
        } else {
            static const int linear[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
            float identity[16];
            identity_matrix(identity);
            const float *a = om ? om->elements : identity;
            const float *b = nm ? nm->elements : identity;
            k = CHANGED_TRANSLATION;
            for (int i : linear)
                if (a[i] != b[i])
                    k = CHANGED_TRANSFORM;
        }
    }
    if (r.cw() & CONTAINS_GEOMETRY)
        r.mark(k | r.e | MARK_REMOVED_ITEMS | CHANGED_DRAW_AGAIN | CHANGED_LIGHTING | CHANGED_CUT_GEOMETRY |
                   CHANGED_OCCLUSION_INDEX | CHANGED_RENDITION,
               k | r.e | MARK_REDRAW | CHANGED_CUT_GEOMETRY | CHANGED_OCCLUSION_INDEX | CHANGED_RENDITION);
    if (s->bounds) {
        propagate_bounding_change(s, s->bounds, nullptr);
    } else if (_TOLVAR->system_flags & SYSTEM_BOUNDING_VOLUMES) {
        tt_bounding volume{};
        compute_segment_bounding(s, &volume);
        if (volume.form != 0 && !(volume.flags & BOUNDING_EMPTY))
            propagate_bounding_change(s, &volume, nullptr);
    }
}

/* Whether two user-options records differ in their user indices, the
 * only part drawing reads (a callback asks the rendition for them); a
 * change of the option texts alone alters no pixel. */
bool user_indices_differ(const tt_user_options_view &a, const tt_user_options_view &b)
{
    if (a.count != b.count)
        return true;
    for (int32_t i = 0; i < a.count; ++i)
        if (a.indices[i].index != b.indices[i].index || a.indices[i].value != b.indices[i].value)
            return true;
    return false;
}

bool merging_type(int type)
{
    return type == TYPE_RENDERING_OPTIONS || type == TYPE_SELECTABILITY || type == TYPE_VISIBILITY ||
           type == TYPE_DRIVER_OPTIONS || type == TYPE_HEURISTICS || type == TYPE_TEXT_FONT;
}

void apply_rule(const reconciliation &r, int type)
{
    const uint32_t cw = r.cw();
    const uint32_t e = r.e;
    switch (type) {
    case TYPE_STYLE: {
        tt_object_header *reference = r.old ? r.old : r.updated;
        tt_segment *source =
            reference ? as_segment(reinterpret_cast<tt_style_reference *>(reference)->source) : nullptr;
        if (!source)
            break;
        for (tt_object_header *a = source->attributes; a; a = a->next) {
            if (!live(a))
                continue;
            if (r.old)
                propagate_attribute_change(&r.s->header, a->type, a, nullptr);
            else
                propagate_attribute_change(&r.s->header, a->type, nullptr, a);
        }
        break;
    }
    case TYPE_RENDERING_OPTIONS:
        rule_rendering_options(r);
        break;
    case TYPE_SELECTABILITY:
        // Selectability is folded only while a selection walks the tree:
        // no picture reads it. The store's own mark tells the next
        // selection that something below the display changed.
        break;
    case TYPE_VISIBILITY:
        rule_visibility(r);
        break;
    case TYPE_COLOR_MAP:
        rule_color_map(r);
        break;
    case TYPE_COLOR:
        rule_color(r);
        break;
    case TYPE_WINDOW_FRAME:
        rule_window_frame(r);
        break;
    case TYPE_WINDOW_PATTERN:
        rule_window_pattern(r);
        break;
    case TYPE_WINDOW:
        rule_window(r);
        break;
    case TYPE_CALLBACK:
        rule_callback(r);
        break;
    case TYPE_CAMERA:
        if (r.updated) {
            r.s->segment_flags |= SEGMENT_HAS_CAMERA;
        } else {
            r.s->segment_flags &= ~SEGMENT_HAS_CAMERA;
            propagate_bounding_change(r.s, r.s->bounds, nullptr);
        }
        [[fallthrough]];
    case TYPE_CLIP_REGION:
        if (cw & CONTAINS_GEOMETRY)
            r.mark(MARK_ITEMS_REBUILD | CHANGED_RENDITION, MARK_ITEMS_REDRAW | CHANGED_RENDITION);
        else
            r.mark(MARK_REDRAW);
        break;
    case TYPE_DRIVER:
        rule_driver(r);
        break;
    case TYPE_DRIVER_OPTIONS:
        // The selection proximity only steers picking, and the display
        // reads its driver options afresh before each update and each
        // selection: a change of nothing else draws nothing again.
        if (driver_options_differ_beyond_picking(r.old, r.updated))
            r.mark(MARK_REDRAW | CHANGED_RENDITION);
        break;
    case TYPE_EDGE_PATTERN:
    case TYPE_LINE_PATTERN:
        if (cw & (type == TYPE_EDGE_PATTERN ? CONTAINS_EDGES : CONTAINS_LINES)) {
            if (r.both())
                r.mark(MARK_ITEMS_REDRAW | CHANGED_RENDITION);
            else
                r.mark(e | MARK_REMOVED_ITEMS | CHANGED_DRAW_AGAIN | CHANGED_RENDITION,
                       e | MARK_REDRAW | CHANGED_RENDITION);
        }
        break;
    case TYPE_EDGE_WEIGHT:
    case TYPE_LINE_WEIGHT:
        if (cw & (type == TYPE_EDGE_WEIGHT ? CONTAINS_EDGES : CONTAINS_LINES))
            r.mark(e | MARK_REMOVED_ITEMS | CHANGED_DRAW_AGAIN | CHANGED_RENDITION,
                   e | MARK_REDRAW | CHANGED_RENDITION);
        r.mark(CHANGED_REDRAW | CHANGED_LINE_WEIGHT);
        break;
    case TYPE_FACE_PATTERN:
        if (cw & CONTAINS_FACES)
            r.mark(MARK_ITEMS_REDRAW | CHANGED_RENDITION);
        break;
    case TYPE_HANDEDNESS:
        if (cw & CONTAINS_GEOMETRY)
            r.mark(MARK_ITEMS_REBUILD | CHANGED_CUT_GEOMETRY | CHANGED_RENDITION | CHANGED_TRANSFORM,
                   MARK_ITEMS_REDRAW | CHANGED_CUT_GEOMETRY | CHANGED_RENDITION | CHANGED_TRANSFORM);
        else
            r.mark(MARK_REDRAW);
        break;
    case TYPE_HEURISTICS:
        rule_heuristics(r);
        break;
    case TYPE_MARKER_SIZE:
    case TYPE_MARKER_SYMBOL:
        if (cw & CONTAINS_MARKERS)
            r.mark(e | MARK_REMOVED_ITEMS | CHANGED_DRAW_AGAIN | CHANGED_RENDITION,
                   e | MARK_REDRAW | CHANGED_RENDITION);
        break;
    case TYPE_MODELLING_MATRIX:
        rule_modelling_matrix(r);
        break;
    case TYPE_TEXT_ALIGNMENT:
    case TYPE_TEXT_FONT:
    case TYPE_TEXT_PATH:
    case TYPE_TEXT_SPACING:
        if (cw & CONTAINS_TEXT)
            r.mark(e | MARK_REMOVED_ITEMS | CHANGED_DRAW_AGAIN | CHANGED_RENDITION | CHANGED_FIRST_SEGMENT_ONLY,
                   e | MARK_REDRAW | CHANGED_RENDITION | CHANGED_FIRST_SEGMENT_ONLY);
        break;
    case TYPE_USER_OPTIONS:
        if (user_indices_differ(r.ov.user_options, r.nv.user_options))
            r.mark(e | MARK_REMOVED_ITEMS | CHANGED_DRAW_AGAIN, e | MARK_REDRAW);
        break;
    case TYPE_TEXTURE_MATRIX:
    case TYPE_TEXTURE_DEFINITIONS:
        if (cw & CONTAINS_GEOMETRY)
            r.mark(MARK_ITEMS_REDRAW | CHANGED_LIGHTING);
        break;
    case TYPE_GLYPH_DEFINITIONS:
        if (cw & CONTAINS_MARKERS)
            r.mark(e | MARK_REMOVED_ITEMS | CHANGED_DRAW_AGAIN | CHANGED_RENDITION,
                   e | MARK_REDRAW | CHANGED_RENDITION);
        if (r.updated && r.nv.glyphs.any_flag_4)
            propagate_contains_flags(r.s, CONTAINS_SPECIAL_DRAWING);
        break;
    case TYPE_LINE_PATTERN_DEFINITIONS:
        if (cw & (CONTAINS_EDGES | CONTAINS_LINES))
            r.mark(e | MARK_REMOVED_ITEMS | CHANGED_DRAW_AGAIN | CHANGED_RENDITION,
                   e | MARK_REDRAW | CHANGED_RENDITION);
        break;
    case TYPE_CONDITIONS:
        r.mark(MARK_ITEMS_REBUILD | MARK_MOVED | CHANGED_OVERDRAWN, CHANGED_FULL_REDRAW | MARK_MOVED);
        break;
    case TYPE_LODS:
        r.mark(MARK_ITEMS_REDRAW);
        break;
    default:
        break;
    }
}

/* ---- changes on segments that draw nothing ----
 * The rules of these types judge how a segment's contents are drawn (and
 * user options are read only by callbacks drawing those contents). Set on
 * a segment of a window whose subtree holds nothing drawn, such a change
 * alters no pixel: it redraws nothing now, and what is inserted there
 * later marks its own redraw and is drawn with the settings then in
 * force. */
bool judges_contents_only(int type)
{
    switch (type) {
    case TYPE_RENDERING_OPTIONS:
    case TYPE_VISIBILITY:
    case TYPE_COLOR:
    case TYPE_EDGE_PATTERN:
    case TYPE_EDGE_WEIGHT:
    case TYPE_FACE_PATTERN:
    case TYPE_HANDEDNESS:
    case TYPE_LINE_PATTERN:
    case TYPE_LINE_WEIGHT:
    case TYPE_MARKER_SIZE:
    case TYPE_MARKER_SYMBOL:
    case TYPE_TEXT_ALIGNMENT:
    case TYPE_TEXT_FONT:
    case TYPE_TEXT_PATH:
    case TYPE_TEXT_SPACING:
    case TYPE_USER_OPTIONS:
    case TYPE_TEXTURE_MATRIX:
    case TYPE_TEXTURE_DEFINITIONS:
    case TYPE_GLYPH_DEFINITIONS:
    case TYPE_LINE_PATTERN_DEFINITIONS:
        return true;
    default:
        return false;
    }
}

/* Contents that draw, or may draw, something: every kind of geometry,
 * windows, cutting planes, includes, and the bit of callbacks that draw
 * the segment themselves, which a visibility setting that shows geometry
 * sets as well: the walk visits such a segment, empty or not, and a draw
 * callback in force there may draw. */
constexpr uint32_t CONTAINS_DRAWING = CONTAINS_EVERY_KIND | CONTAINS_CAMERA_CALLBACKS | CONTAINS_INCLUDES;
constexpr uint32_t SEGMENT_DISPLAY_ROLES = SEGMENT_HAS_WINDOW | SEGMENT_HAS_DRIVER | SEGMENT_OWN_WINDOW;
/* Subsegments looked into before a subtree is taken to draw something. */
constexpr int32_t UNSEEN_WALK_LIMIT = 64;
/* Owners looked at above such a segment before it is taken as drawn. */
constexpr int32_t UNSEEN_OWNER_LEVELS = 256;

bool keeps_draw_state(const tt_segment *s)
{
    return (s->segment_flags & SEGMENT_DISPLAY_ROLES) || s->driver_cache || s->light_count || s->cutting_plane_count;
}

/* Whether the segment's own rendering options ask the hidden-line pass
 * to render faces or image outlines (the walk then draws at the segment,
 * which marks it as one with camera callbacks). */
bool draws_hidden_lines_itself(const tt_segment *s)
{
    for (const tt_object_header *a = s->attributes; a && a->type <= TYPE_RENDERING_OPTIONS; a = a->next) {
        if (a->type != TYPE_RENDERING_OPTIONS || !live(a))
            continue;
        tt_attribute_view view{};
        read_attribute_view(a, &view);
        if (view.rendering.hlr_value & (HLR_RENDER_FACES | HLR_IMAGE_OUTLINE))
            return true;
    }
    return false;
}

/* Includes and styles followed up from a segment looking for callbacks. */
constexpr int32_t CALLBACK_INCLUDE_DEPTH = 16;

/* Whether the segment's own callbacks bind a point the walk calls on
 * visiting a segment (drawing it, or its tree), or those of a style it
 * takes do (styles of styles followed `depth` deep). */
bool binds_segment_drawing(const tt_segment *s, int32_t depth)
{
    for (const tt_object_header *a = s->attributes; a && a->type <= TYPE_CALLBACK; a = a->next) {
        if (!live(a))
            continue;
        if (a->type == TYPE_STYLE) {
            const tt_segment *source = as_segment(reinterpret_cast<const tt_style_reference *>(a)->source);
            if (source && (depth >= CALLBACK_INCLUDE_DEPTH || binds_segment_drawing(source, depth + 1)))
                return true;
            continue;
        }
        if (a->type != TYPE_CALLBACK)
            continue;
        for (const tt_callback_binding *b = reinterpret_cast<const tt_callback *>(a)->bindings; b; b = b->next)
            // The root binds every point to "null", which leaves the
            // system's own drawing in place.
            if ((b->point == CALLBACK_DRAW_SEGMENT || b->point == CALLBACK_DRAW_SEGMENT_TREE) &&
                callback_binding_routine(b))
                return true;
    }
    return false;
}

/* Whether a callback that draws a visited segment may be in force at `s`:
 * bound on it or a segment above it, along its owners and its includers'. */
bool callbacks_reach(const tt_segment *s, int32_t depth, int32_t *budget)
{
    for (const tt_segment *g = s; g; g = as_segment(g->header.owner)) {
        // More segments than any scene a person builds puts above one:
        // taken as reached, which marks as a change always did.
        if (--*budget < 0 || binds_segment_drawing(g, 0))
            return true;
        for (const tt_object_header *ref = g->referrers; ref; ref = next_referrer(ref)) {
            if (!live(ref) || ref->type != TYPE_INCLUDE)
                continue;
            const tt_segment *includer = as_segment(ref->owner);
            if (includer && (depth >= CALLBACK_INCLUDE_DEPTH || callbacks_reach(includer, depth + 1, budget)))
                return true;
        }
    }
    return false;
}

/* Whether a subsegment draws nothing of what it holds, whatever is set
 * above it: its own visibility hides every kind, no lock above it can
 * force one on (`locked_above`), nothing includes it, and it holds no
 * faces (a hidden face may still cast a simple shadow). */
bool hidden_subsegment(const tt_segment *c, bool locked_above)
{
    return !locked_above && !c->referrers && !(c->contains & CONTAINS_FACES) && !keeps_draw_state(c) &&
           visibility_hides_everything(c);
}

/* Whether nothing at or below `s` is drawn: no geometry or include of its
 * own, and every subsegment holding something hidden by its own
 * visibility or drawing nothing itself. `budget` bounds the walk. */
bool subtree_draws_nothing(const tt_segment *s, bool locked_above, int32_t *budget)
{
    if (keeps_draw_state(s) || --*budget < 0)
        return false;
    if (!(s->contains & CONTAINS_DRAWING))
        return true;
    for (const tt_object_header *g = s->geometry; g; g = g->next)
        if (live(g))
            return false;
    // A drawing kind the subsegments do not hold is the segment's own.
    uint32_t below = 0;
    for (const tt_object_header *c = s->contents; c; c = c->next) {
        if (!live(c))
            continue;
        if (c->type != TYPE_SEGMENT)
            return false;
        below |= reinterpret_cast<const tt_segment *>(c)->contains;
    }
    uint32_t own = s->contains & CONTAINS_DRAWING & ~below;
    // A visibility that shows kinds marks the segment as one the walk
    // visits: that draws something only where a callback is in force, or
    // where its own hidden-line options render faces or outlines.
    int32_t reach_budget = UNSEEN_OWNER_LEVELS;
    if (own == CONTAINS_CAMERA_CALLBACKS && !callbacks_reach(s, 0, &reach_budget) && !draws_hidden_lines_itself(s))
        own = 0;
    if (own)
        return false;
    locked_above = locked_above || locks_visibility(s);
    for (const tt_object_header *c = s->contents; c; c = c->next) {
        const auto *sub = reinterpret_cast<const tt_segment *>(c);
        if (live(c) && !hidden_subsegment(sub, locked_above) && !subtree_draws_nothing(sub, locked_above, budget))
            return false;
    }
    return true;
}

/* True when `s` draws nothing and lies inside a window or display: no
 * window or draw data of its own, nothing drawn at or below it but what
 * subsegments hide by their own visibility (for `type`, a change that can
 * neither lock nor style them visible), and a window or display segment
 * among its owners (the attributes of a display's own ancestors make the
 * display's starting rendition). */
bool draws_nothing_in_a_window(const tt_segment *s, int type)
{
    if (keeps_draw_state(s))
        return false;
    bool locked_above = type == TYPE_RENDERING_OPTIONS || type == TYPE_STYLE;
    const tt_segment *window = nullptr;
    int32_t levels = 0;
    for (tt_segment *owner = as_segment(s->header.owner); owner; owner = as_segment(owner->header.owner)) {
        // Deeper than any scene a person builds: taken as drawn, so that
        // settings down a long chain do not each walk it to the root.
        if (++levels > UNSEEN_OWNER_LEVELS)
            return false;
        if (!window && (owner->segment_flags & (SEGMENT_HAS_WINDOW | SEGMENT_HAS_DRIVER)))
            window = owner;
        locked_above = locked_above || locks_visibility(owner);
    }
    if (!window)
        return false;
    int32_t budget = UNSEEN_WALK_LIMIT;
    return subtree_draws_nothing(s, locked_above, &budget);
}

/* What of a segment other drawing can see: the contains word (which
 * climbs to the ancestors; the attribute lock stays with the segment and
 * its styled segments), the subtree counters and the segment flags (but
 * windows shown or hidden, which reach only windows below). */
struct seen_state {
    uint32_t contains, flags;
    int16_t lights, planes, transparency, shadows;

    explicit seen_state(const tt_segment *s)
        : contains(s->contains & ~CONTAINS_ATTRIBUTE_LOCK),
          flags(s->segment_flags & ~(SEGMENT_WINDOWS_ON | SEGMENT_WINDOWS_OFF)),
          lights(s->light_count),
          planes(s->cutting_plane_count),
          transparency(s->transparency_count),
          shadows(s->simple_shadow_count)
    {
    }
    bool operator==(const seen_state &) const = default;
};

/* What a change held back on a segment that draws nothing still marks:
 * the display's cached pixel sizes are measured again at the next update,
 * which draws nothing for it. */
constexpr uint32_t KEPT_WHEN_NOTHING_DRAWN = CHANGED_LINE_WEIGHT;

/* Applies the rule of `type`. A change that judges contents only, on a
 * segment that draws nothing, has its marks held and dropped, unless the
 * rule changed what other drawing sees of the segment (contains bits that
 * climb, counters, flags): then they are made as the rule gave them. */
void apply_rule_seen(reconciliation &r, int type)
{
    if (r.e || !judges_contents_only(type) || !draws_nothing_in_a_window(r.s, type)) {
        apply_rule(r, type);
        return;
    }
    const seen_state before(r.s);
    uint32_t held = 0;
    r.held = &held;
    apply_rule(r, type);
    r.held = nullptr;
    if (!(seen_state(r.s) == before))
        r.mark(held);
    else if (held & KEPT_WHEN_NOTHING_DRAWN)
        r.mark(held & KEPT_WHEN_NOTHING_DRAWN);
}

/* The view every rule reads for a missing record, or for a type that has
 * no reader. */
const tt_attribute_view zero_view{};

/* Bytes of a view up to the end of the member of `type`: what a reader of
 * that type can write. Types without a member of their own get the whole
 * view. */
size_t view_extent(int type)
{
    size_t member;
    switch (type) {
    case TYPE_RENDERING_OPTIONS: member = sizeof(tt_rendering_view); break;
    case TYPE_COLOR: member = sizeof(tt_color_view); break;
    case TYPE_COLOR_MAP: member = sizeof(tt_color_map_view); break;
    case TYPE_VISIBILITY: member = sizeof(tt_visibility_view); break;
    case TYPE_HEURISTICS: member = sizeof(tt_heuristics_view); break;
    case TYPE_WINDOW: member = sizeof(tt_window_view); break;
    case TYPE_WINDOW_FRAME: member = sizeof(tt_window_frame_view); break;
    case TYPE_WINDOW_PATTERN: member = sizeof(tt_window_pattern_view); break;
    case TYPE_DRIVER: member = sizeof(tt_driver_view); break;
    case TYPE_GLYPH_DEFINITIONS: member = sizeof(tt_glyph_view); break;
    case TYPE_CALLBACK: member = sizeof(tt_callback_view); break;
    case TYPE_USER_OPTIONS: member = sizeof(tt_user_options_view); break;
    default: return sizeof(tt_attribute_view);
    }
    return offsetof(tt_attribute_view, rendering) + member;
}

/* Reads a record into `view` for a change of `type` and answers it, or
 * answers null (read as zero_view) when there is no record or its type has
 * no reader. Only the part of the view the rule and the reader use is
 * cleared. */
tt_attribute_view *take_view(const tt_object_header *record, int type, tt_attribute_view *view)
{
    if (!record || record->type > LAST_ATTRIBUTE_TYPE || !core_hooks.attribute_readers[record->type])
        return nullptr;
    const size_t extent = std::max(view_extent(type), view_extent(record->type));
    std::memset(static_cast<void *>(view), 0, extent);
    read_attribute_view(record, view);
    return view;
}

void give_view(tt_attribute_view *view)
{
    if (view)
        release_attribute_view(view);
}

bool repeats_on_styles(int type)
{
    return type != TYPE_USER_VALUE && type != TYPE_STREAMING_MODE && (type <= LAST_ATTRIBUTE_TYPE || type == TYPE_LODS);
}

uint32_t read_targets_given(tt_object_header *color)
{
    tt_attribute_view view{};
    read_attribute_view(color, &view);
    return view.color.targets_given;
}

/* The last live visibility, window and heuristics records of a list up to
 * type 18, style references followed. */
void collect_window_records(tt_object_header *list, tt_object_header **visibility, tt_object_header **window,
                            tt_object_header **heuristics, int depth)
{
    if (depth >= DEPTH_LIMIT)
        return;
    for (tt_object_header *a = list; a && a->type <= TYPE_HEURISTICS; a = a->next) {
        if (!live(a))
            continue;
        if (a->type == TYPE_STYLE) {
            if (tt_segment *source = as_segment(reinterpret_cast<tt_style_reference *>(a)->source))
                collect_window_records(source->attributes, visibility, window, heuristics, depth + 1);
        } else if (a->type == TYPE_VISIBILITY) {
            *visibility = a;
        } else if (a->type == TYPE_WINDOW) {
            *window = a;
        } else if (a->type == TYPE_HEURISTICS) {
            *heuristics = a;
        }
    }
}

void style_attributes_at(tt_segment *segment, uint64_t own_types, tt_object_header *attributes, uint64_t *done,
                         int depth)
{
    if (depth >= DEPTH_LIMIT)
        return;
    tt_object_header *a = attributes;
    for (; a && a->type == TYPE_STYLE; a = a->next) {
        if (!live(a))
            continue;
        if (tt_segment *source = as_segment(reinterpret_cast<tt_style_reference *>(a)->source))
            style_attributes_at(segment, own_types, source->attributes, done, depth + 1);
    }
    for (; a; a = a->next) {
        if (!live(a) || a->type > LAST_ATTRIBUTE_TYPE)
            continue;
        const int type = a->type;
        const uint64_t bit = uint64_t{1} << type;
        if (type == TYPE_RENDERING_OPTIONS || type == TYPE_SELECTABILITY || type == TYPE_VISIBILITY ||
            type == TYPE_DRIVER_OPTIONS || type == TYPE_HEURISTICS || type == TYPE_MODELLING_MATRIX ||
            type == TYPE_TEXT_FONT) {
            propagate_attribute_change(&segment->header, type, nullptr, a);
        } else if (type == TYPE_COLOR) {
            tt_attribute_view view{};
            read_attribute_view(a, &view);
            if (core_hooks.targets_given_writer)
                core_hooks.targets_given_writer(a, view.color.targets_set);
            const int32_t before = segment->transparency_count;
            propagate_attribute_change(&segment->header, type, nullptr, a);
            const int32_t difference = segment->transparency_count - before;
            if (difference != 0)
                add_transparency_count(segment, -difference);
        } else if (!(own_types & bit) && !(*done & bit)) {
            *done |= bit;
            propagate_attribute_change(&segment->header, type, nullptr, a);
        }
    }
}

bool patterned_window_above(tt_segment *g, int depth)
{
    if (depth >= DEPTH_LIMIT)
        return false;
    for (; g; g = as_segment(g->header.owner)) {
        if (g->contains & CONTAINS_PATTERNED_WINDOW)
            return true;
        for (tt_object_header *ref = g->referrers; ref; ref = next_referrer(ref))
            if (ref->type == TYPE_INCLUDE && live(ref))
                if (tt_segment *includer = as_segment(ref->owner);
                    includer && patterned_window_above(includer, depth + 1))
                    return true;
    }
    return false;
}

bool segment_window(tt_segment *segment, tt_segment_window *out)
{
    if (!core_hooks.window_fields_reader)
        return false;
    tt_object_header *record = nullptr;
    if (segment->segment_flags & SEGMENT_HAS_WINDOW)
        record = find_live_attribute(segment->attributes, TYPE_WINDOW);
    if (!record && (segment->segment_flags & SEGMENT_OWN_WINDOW))
        record = find_live_attribute(segment->attributes, TYPE_DRIVER);
    if (!record)
        return false;
    tt_window_fields *fields = core_hooks.window_fields_reader(record);
    if (!fields)
        return false;
    out->fields = fields;
    out->record = record;
    return true;
}

} // namespace

void count_rendering_options(tt_segment *segment, const tt_rendering_view &v)
{
    if (anti_aliased(v))
        add_transparency_count(segment, 1);
    if (v.shadow_mask & SHADOW_ON)
        segment->segment_flags |= SEGMENT_SIMPLE_SHADOW;
    if (counts_simple_shadow(v))
        add_shadow_count(segment, 1);
}

/* ---- views ---- */

tt_attribute_reader set_attribute_reader(int type, tt_attribute_reader reader)
{
    if (type < FIRST_ATTRIBUTE_TYPE || type > LAST_ATTRIBUTE_TYPE)
        return nullptr;
    tt_attribute_reader old = core_hooks.attribute_readers[type];
    core_hooks.attribute_readers[type] = reader;
    return old;
}

void read_attribute_view(const tt_object_header *record, tt_attribute_view *view)
{
    if (!record || !view || record->type > LAST_ATTRIBUTE_TYPE)
        return;
    if (tt_attribute_reader reader = core_hooks.attribute_readers[record->type]) {
        view->type = record->type;
        reader(record, view);
    }
}

tt_callback_binding_view *callback_view_bindings(tt_attribute_view *view, int32_t count)
{
    if (!view)
        return nullptr;
    release_attribute_view(view);
    view->type = TYPE_CALLBACK;
    if (count <= 0)
        return nullptr;
    if (count > CALLBACK_VIEW_LIMIT)
        count = CALLBACK_VIEW_LIMIT;
    view->callbacks.bindings = pool_array<tt_callback_binding_view>(static_cast<size_t>(count));
    view->callbacks.capacity = count;
    view->callbacks.count = count;
    return view->callbacks.bindings;
}

void release_attribute_view(tt_attribute_view *view)
{
    if (!view || view->type != TYPE_CALLBACK)
        return;
    tt_callback_view &c = view->callbacks;
    if (c.bindings)
        pool_free(static_cast<size_t>(c.capacity) * sizeof(tt_callback_binding_view), c.bindings);
    c = tt_callback_view{};
}

tt_targets_given_writer set_targets_given_writer(tt_targets_given_writer writer)
{
    tt_targets_given_writer old = core_hooks.targets_given_writer;
    core_hooks.targets_given_writer = writer;
    return old;
}

void set_window_fields_reader(tt_window_fields_reader reader)
{
    core_hooks.window_fields_reader = reader;
    set_segment_window_lookup(reader ? segment_window : nullptr);
}

/* ---- reconciliation ---- */

void propagate_attribute_change(tt_object_header *object, int type, tt_object_header *old, tt_object_header *updated)
{
    tt_world *world = _TOLVAR;
    if (!object || !world)
        return;
    tt_segment *s = nullptr;
    uint32_t e = 0;
    if (object->type == TYPE_SEGMENT) {
        s = reinterpret_cast<tt_segment *>(object);
    } else if (is_geometry_type(object->type)) {
        s = as_segment(object->owner);
        e = MARK_ITEMS_REBUILD;
    }
    ++world->update_suppression;
    const uint8_t saved_flags = old ? old->flags : 0;
    if (old)
        old->flags |= OBJECT_DELETED;

    if (s && t_depth < DEPTH_LIMIT) {
        ++t_depth;
        // The views stay on the stack (a view is the size of its largest
        // member, about 600 bytes, and nesting is bounded by DEPTH_LIMIT);
        // a change only clears and fills the members of its own type.
        tt_attribute_view old_view, new_view;
        tt_attribute_view *ov = take_view(old, type, &old_view);
        tt_attribute_view *nv = take_view(updated, type, &new_view);
        reconciliation r{s, e, old, updated, ov ? *ov : zero_view, nv ? *nv : zero_view};
        apply_rule_seen(r, type);
        give_view(ov);
        give_view(nv);
        if (repeats_on_styles(type) && s->referrers)
            reconcile_style_referrers(s->referrers, type, old, updated);
        --t_depth;
    }

    if (updated && updated->type == TYPE_COLOR && core_hooks.targets_given_writer)
        core_hooks.targets_given_writer(updated, 0);

    if (type == TYPE_USER_VALUE || type == TYPE_STREAMING_MODE) {
        if (--world->update_suppression == 0)
            continuous_update_step();
        if (old)
            old->flags = saved_flags;
        return;
    }
    if (old)
        old->flags = saved_flags;
    if (--world->update_suppression == 0)
        continuous_update_step();
}

void reconcile_style_referrers(tt_object_header *first_referrer, int type, tt_object_header *old,
                               tt_object_header *updated)
{
    const bool color = updated && updated->type == TYPE_COLOR;
    for (tt_object_header *ref = first_referrer; ref; ref = next_referrer(ref)) {
        if (ref->type != TYPE_STYLE || !live(ref))
            continue;
        tt_segment *styled = as_segment(ref->owner);
        if (!styled || !live(&styled->header))
            continue;
        const uint32_t targets = color ? read_targets_given(updated) : 0;
        tt_object_header *own = find_live_attribute(styled->attributes, type);
        if (!own) {
            ref->change_flags |= CHANGED_EDITED_RECORD;
            propagate_attribute_change(&styled->header, type, old, updated);
            if ((styled->header.change_flags & MARK_REDRAW) != MARK_REDRAW)
                mark_changed_and_update(&styled->header, MARK_REDRAW);
        } else if (merging_type(type)) {
            ref->change_flags |= CHANGED_EDITED_RECORD;
            propagate_attribute_change(&styled->header, type, old, updated);
            // The styled segment's own record hides part of the style's:
            // these two passes re-mark against it, and leave counters and
            // the flags paired with them to the first pass, so that they
            // move once per net change.
            ++t_counts_frozen;
            propagate_attribute_change(&styled->header, type, updated, own);
            propagate_attribute_change(&styled->header, type, old, own);
            --t_counts_frozen;
            if ((styled->header.change_flags & MARK_REDRAW) != MARK_REDRAW)
                mark_changed_and_update(&styled->header, MARK_REDRAW);
        }
        if (color && core_hooks.targets_given_writer)
            core_hooks.targets_given_writer(updated, targets);
    }
}

void reconcile_new_style(tt_object_header *style_reference)
{
    if (!style_reference || style_reference->type != TYPE_STYLE)
        return;
    tt_segment *styled = as_segment(style_reference->owner);
    tt_segment *source = as_segment(reinterpret_cast<tt_style_reference *>(style_reference)->source);
    if (!styled || !source)
        return;
    uint64_t own = 0;
    for (tt_object_header *a = styled->attributes; a; a = a->next)
        if (live(a) && a->type <= LAST_ATTRIBUTE_TYPE && a->type != TYPE_STYLE)
            own |= uint64_t{1} << a->type;
    reconcile_style_attributes(styled, own, source->attributes);
}

void reconcile_style_attributes(tt_segment *segment, uint64_t own_types, tt_object_header *attributes)
{
    if (!segment)
        return;
    uint64_t done = 0;
    style_attributes_at(segment, own_types, attributes, &done, 0);
}

void rederive_window_flags(tt_segment *segment)
{
    if (!segment)
        return;
    tt_object_header *visibility = nullptr, *window = nullptr, *heuristics = nullptr;
    collect_window_records(segment->attributes, &visibility, &window, &heuristics, 0);
    const uint32_t f = segment->segment_flags;

    tt_attribute_view view{};
    read_attribute_view(visibility, &view);
    if (!visibility || (view.visibility.value & CONTAINS_WINDOWS)) {
        if (f & SEGMENT_WINDOWS_OFF)
            propagate_attribute_change(&segment->header, TYPE_VISIBILITY, nullptr, visibility);
    } else if ((view.visibility.mask & CONTAINS_WINDOWS) && !(f & SEGMENT_WINDOWS_OFF)) {
        propagate_attribute_change(&segment->header, TYPE_VISIBILITY, nullptr, visibility);
    }

    // The quick-move flags follow the quick-move bits of the heuristics.
    tt_attribute_view heuristics_view{};
    read_attribute_view(heuristics, &heuristics_view);
    const bool quick = heuristics && (heuristics_view.heuristics.value & HEURISTIC_QUICK_MOVES);
    const bool flagged = (segment->segment_flags & (SEGMENT_HEURISTICS_A | SEGMENT_HEURISTICS_B)) != 0;
    if (quick != flagged)
        propagate_attribute_change(&segment->header, TYPE_HEURISTICS, nullptr, heuristics);

    const bool has_window = (segment->segment_flags & SEGMENT_HAS_WINDOW) != 0;
    if (has_window != (window != nullptr))
        propagate_attribute_change(&segment->header, TYPE_WINDOW, nullptr, window);
}

bool has_patterned_window_above(tt_segment *segment) { return patterned_window_above(segment, 0); }

void mark_window_strip(tt_segment *segment, float left, float right, float bottom, float top)
{
    if (!segment || !(right > left) || !(top > bottom))
        return;
    segment->header.change_flags &= ~CHANGED_UPDATE_BITS;
    mark_region_changed(tt_window_region{left, right, bottom, top}, MARK_WINDOW_AREA | CHANGED_HEURISTIC, segment);
}

void mark_window_area(tt_segment *segment)
{
    if (!segment)
        return;
    std::vector<tt_segment *> work{segment};
    while (!work.empty()) {
        tt_segment *g = work.back();
        work.pop_back();
        if (g->segment_flags & (SEGMENT_HAS_WINDOW | SEGMENT_OWN_WINDOW)) {
            tt_window_fields *fields = window_fields_of(g);
            g->header.change_flags &= ~CHANGED_UPDATE_BITS;
            const uint32_t saved = g->segment_flags & (SEGMENT_HAS_WINDOW | SEGMENT_WINDOWS_OFF);
            g->segment_flags &= ~(SEGMENT_HAS_WINDOW | SEGMENT_WINDOWS_OFF);
            if (fields)
                mark_region_changed(fields->extent, MARK_WINDOW_AREA | CHANGED_HEURISTIC, g);
            g->segment_flags |= saved;
        } else if (g->contains & CONTAINS_WINDOWS) {
            for (tt_object_header *c = g->contents; c; c = c->next) {
                if (!live(c))
                    continue;
                tt_segment *child = include_target(c);
                if (child && !(child->segment_flags & (SEGMENT_WINDOWS_ON | SEGMENT_WINDOWS_OFF)))
                    work.push_back(child);
            }
        }
    }
}
