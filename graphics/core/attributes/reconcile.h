/*
 * reconcile.h - bringing a segment's derived state up to date when one of
 * its attribute records is added, replaced or removed.
 *
 * Besides its attribute list a segment keeps state that follows from its
 * attributes: segment flags (window, driver, camera, clear window pattern,
 * windows shown or hidden, quick moves, simple shadow), its subtree
 * counters, the contains bits of its ancestors, and the change marks that
 * tell the next update what to redraw. propagate_attribute_change is a
 * decision table over the attribute type: it compares the old and new
 * records, judges how much of the picture the change can affect given what
 * the segment contains, marks accordingly, and repeats the change on every
 * segment that uses the segment as a style.
 *
 * The records themselves belong to the attribute modules. The
 * reconciliation reads them through views: each module installs a reader
 * that copies the fields compared here into the view of its type. A type
 * without a reader reads as a record that names nothing.
 *
 * Runs inside an entry point under the exclusive side of the database
 * lock; raises the update suppression count while it works.
 */
#pragma once

#include <cstdint>

#include "attributes/attribute_words.h"
#include "database/change_marks.h"
#include "runtime/object.h"
#include "runtime/hooks.h"

struct tt_segment;
struct tt_user_index_pair;

/* ---- views of records ---- */

/* Colour (type 5). */
struct tt_color_view {
    uint32_t targets_given;        // the targets this change touches
    uint32_t targets_set;          // every target the record sets
    bool transparent_material;     // a node with a transmission texture, or a non-black transmission
    bool texture_flags;            // a node with channel flags 0x100 or above
    bool texture_or_transmission;  // an item with a texture or a non-zero transmission
};

/* Colour map (type 4). */
struct tt_color_map_view {
    bool transparent;  // an entry whose material has channel flags 0x808
};

/* Visibility (type 3): the geometry-kind pair and the line/edge subkind
 * pair. */
struct tt_visibility_view {
    uint32_t mask, value;
    uint32_t subkind_mask, subkind_value;
};

/* Heuristics (type 18). */
struct tt_heuristics_view {
    uint32_t mask, value;
    float maximum_extent;
    int32_t related_selection_limit;
    int32_t internal_selection_limit;
};

/* Window (type 8), window frame (6), window pattern (7). */
struct tt_window_view {
    tt_window_region extent;  // left, right, bottom, top in the parent's window
};
struct tt_window_frame_view {
    int32_t value;  // 0 off
};
constexpr int32_t WINDOW_PATTERN_CLEAR = 17;
struct tt_window_pattern_view {
    int32_t pattern;
};

/* Driver (type 12). */
struct tt_driver_view {
    uint32_t flags;  // DRIVER_HAS_OWN_WINDOW when both its bits are set
};

/* Callback bindings (type 9). The callback points the rules tell apart. */
constexpr int CALLBACK_VIEW_LIMIT = 96;
constexpr int32_t CALLBACK_DRAW_SEGMENT = 30;
constexpr int32_t CALLBACK_DRAW_SEGMENT_TREE = 31;
constexpr int32_t CALLBACK_SELECT_SEGMENT = 39;
constexpr int32_t CALLBACK_FINISH_PICTURE = 49;
constexpr int32_t CALLBACK_SEGMENT_ACTIVITY_CHANGE = 68;
struct tt_callback_binding_view {
    int32_t point;
    uint8_t flags;     // non-zero: the binding asks for no redraw
    const char *name;  // borrowed from the record
    int32_t length;
    const tt_object_header *definition;  // the callback-name definition (borrowed), or null: found by name
    intptr_t data;                       // the binding's data word
};
struct tt_callback_view {
    int32_t count;
    int32_t capacity;                     // bindings taken by callback_view_bindings
    tt_callback_binding_view *bindings;   // pool memory of `capacity` bindings; null for none
};

/* Glyph definitions (type 33). */
struct tt_glyph_view {
    bool any_flag_4;  // a definition with flag 0x4
};

/* User options (type 29): the user indices, the only part of the record
 * that drawing reads (callbacks ask the rendition for them); the option
 * texts are read by no drawing. */
struct tt_user_options_view {
    const tt_user_index_pair *indices;  // borrowed: the record's `count` index pairs
    int32_t count;
};

/* Rendering options (type 1): the words and values the rules compare. Bit
 * values are those of the record (attribute_words.h). The lock words are
 * laid out as the record's lock arrays: word 0 attribute types (bit = type
 * code), words 1 to 18 colour targets and their material components, word
 * 19 visibility kinds. */
constexpr int LOCK_WORDS = 21;
constexpr int LOCK_WORD_TYPES = 0;
constexpr int LOCK_WORD_COLOR = 1;
constexpr int LOCK_WORD_VISIBILITY = 19;
/* The simple shadow's state. */
constexpr int32_t SHADOW_STATE_OFF = 0;
constexpr int32_t SHADOW_STATE_ON = 1;
constexpr int32_t SHADOW_STATE_AUTO = 2;
struct tt_rendering_view {
    uint32_t group_mask, group_value;
    uint32_t switch_mask, switch_value;
    uint32_t interpolation_mask, interpolation_value;
    uint32_t technology;
    uint32_t hsr_algorithm;
    uint32_t anti_alias_mask, anti_alias_value;
    int32_t face_displacement, general_displacement;
    float depth_range[2];
    float screen_range[4];
    uint32_t sfb_mask, sfb_value;
    uint32_t hlr_mask, hlr_value;
    float hlr_color[3];
    const char *hlr_pattern;  // borrowed
    int32_t hlr_pattern_length;
    float hlr_dim_factor;
    float hlr_face_displacement;
    float hlr_weight;
    uint8_t hlr_weight_unit;
    uint32_t lod_mask, lod_value;
    float lod_ratios[8];
    float lod_thresholds[8];
    int32_t lod_clamp;
    uint32_t nurbs_curve_mask, nurbs_curve_value;
    int32_t nurbs_budget, nurbs_continued_budget;
    float nurbs_max_deviation, nurbs_max_angle, nurbs_max_length;
    uint32_t tessellation_mask;
    int32_t cylinder_levels[8];
    int32_t sphere_levels[8];
    uint32_t geometry_mask;
    uint32_t cut_mask;
    uint32_t transparency_mask;
    uint32_t shadow_mask, shadow_value;
    int32_t shadow_state;  // SHADOW_STATE_OFF, _ON or _AUTO
    int32_t shadow_resolution, shadow_blurring;
    float shadow_light[3];
    float shadow_plane[4];
    float shadow_color[3];
    float hither, yon;
    float stereo_separation;
    uint32_t lock_masks[LOCK_WORDS];
    uint32_t lock_values[LOCK_WORDS];
    uint32_t mask_transform_mask, mask_transform_value;
    int32_t debug;
    float image_scale[2];
    float image_tint[3];
    int32_t join_cutoff_angle;
    uint32_t geometry_value;
    float hard_edge_angle;
};

/* Adds to `segment`'s counters what a rendering-options record counts
 * there, for a record that arrives without a reconciliation (a copy):
 * anti-aliased text or lines count once in the transparency counter, a
 * simple shadow switched on (not left automatic) once in the shadow
 * counter, and a record that names the shadow sets the segment's shadow
 * flag. Setting and unsetting a record move the same counters. */
void count_rendering_options(tt_segment *segment, const tt_rendering_view &v);

/* One view of any type; a reader fills the member of its record's type
 * and no other (the members share their memory, so that a view stays as
 * small as its largest member). `view{}` zeroes every member. */
struct tt_attribute_view {
    int32_t type;  // type of the record read into the view
    union {
        tt_rendering_view rendering;  // first, as the largest: {} zeroes the others with it
        tt_color_view color;
        tt_color_map_view color_map;
        tt_visibility_view visibility;
        tt_heuristics_view heuristics;
        tt_window_view window;
        tt_window_frame_view window_frame;
        tt_window_pattern_view window_pattern;
        tt_driver_view driver;
        tt_glyph_view glyphs;
        tt_callback_view callbacks;
        tt_user_options_view user_options;
    };
};
static_assert(sizeof(tt_rendering_view) >= sizeof(tt_callback_view) && sizeof(tt_rendering_view) >= sizeof(tt_color_view),
              "the first member of the view is the largest");

/* For a callback reader: room for `count` bindings (at most
 * CALLBACK_VIEW_LIMIT) in the view's callbacks member, zeroed, taken from
 * the pool and given back by release_attribute_view; sets the count.
 * Answers the bindings, null for a count of 0 or less. */
tt_callback_binding_view *callback_view_bindings(tt_attribute_view *view, int32_t count);

/* Gives back what a reader took for the view (callback bindings); the
 * view reads as zero afterwards. */
void release_attribute_view(tt_attribute_view *view);

/* Installs the reader of an attribute type (0..36); answers the one it
 * replaces. */
tt_attribute_reader set_attribute_reader(int type, tt_attribute_reader reader);

/* Reads a record into a zeroed view through its type's reader and sets
 * the view's type; a null record or a type without a reader leaves the
 * view zero. A callback view is given back with release_attribute_view. */
void read_attribute_view(const tt_object_header *record, tt_attribute_view *view);

/* Stores a colour record's targets-given mask; installed by the colour
 * code. Until then the mask cannot be changed. */
tt_targets_given_writer set_targets_given_writer(tt_targets_given_writer writer);

/* ---- reconciliation ---- */

/* Brings the derived state of `object` (a segment, or the owner segment of
 * a geometry item whose attribute changed) up to date for a change of
 * `type` from `old` to `updated` (either may be null; both may be the
 * same record). Repeats the change on segments styled by it. */
void propagate_attribute_change(tt_object_header *object, int type, tt_object_header *old,
                                tt_object_header *updated);

/* Repeats a change on every live styled segment among the referrers that
 * start at `first_referrer`. */
void reconcile_style_referrers(tt_object_header *first_referrer, int type, tt_object_header *old,
                               tt_object_header *updated);

/* After a style reference was linked: propagates the style source's
 * attributes as changes of the styled segment, leaving out the types the
 * styled segment sets itself. */
void reconcile_new_style(tt_object_header *style_reference);

/* Propagates every live record of `attributes` (style references
 * followed) as an addition to `segment`; `own_types` has bit t set for
 * each type the segment sets itself (bits above 36 unused). */
void reconcile_style_attributes(tt_segment *segment, uint64_t own_types, tt_object_header *attributes);

/* Re-derives the window flags of a segment after one of its style
 * references went. */
void rederive_window_flags(tt_segment *segment);

/* True when the segment or a segment above it (through includes too) has
 * a patterned window. */
bool has_patterned_window_above(tt_segment *segment);

/* Marks a strip of a window's old extent as changed, when it has area. */
void mark_window_strip(tt_segment *segment, float left, float right, float bottom, float top);

/* Marks the area a window covers in its parent (through contents when the
 * segment itself has no window). */
void mark_window_area(tt_segment *segment);

/* Installs the reconciliation's window lookup for change marks (window
 * records and driver attributes answer their tt_window_fields through
 * the given routine). */
void set_window_fields_reader(tt_window_fields_reader reader);
