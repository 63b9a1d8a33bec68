/*
 * text_layout.cpp - the standard draw_3d_text action.
 *
 * A text is laid out in device units around the device position of its
 * reference point: every character is measured in its font, boxed by its
 * rotation against the line and against the path, the lines are measured,
 * the text is aligned as a whole and each line justified within the
 * longest one. Each line then goes to draw_text in one tt_drawn_text whose
 * per-character records carry the place of every character, followed by
 * the line's decorations; string cursors come last.
 *
 * Workload: a handful of short lines per item, drawn on every update of a
 * window that shows them, so the per-character work is plain arithmetic
 * and the only allocations are the layout's arrays.
 */
#include "draw/text_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "attributes/attribute_words.h"
#include "attributes/cameras.h"
#include "attributes/matrices.h"
#include "attributes/size_units.h"
#include "attributes/text_alignment.h"
#include "attributes/text_font.h"
#include "database/bounding.h"
#include "database/change_marks.h"
#include "database/change_words.h"
#include "database/containers.h"
#include "database/encodings.h"
#include "database/geometry_records.h"
#include "database/segments.h"
#include "draw/cull_tests.h"
#include "update/cutting_planes.h"
#include "update/device_projection.h"
#include "update/device_units.h"
#include "update/fan_out.h"
#include "draw/render_passes.h"
#include "draw/segment_walk.h"
#include "geometry/string_cursors.h"
#include "geometry/text_attributes.h"
#include "math/matrix_records.h"
#include "runtime/held_changes.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "runtime/world.h"
#include "text/font_matching.h"
#include "text/font_preparation.h"
#include "update/font_table.h"
#include "text/text_measuring.h"
#include "tolvar.h"
#include "update/attribute_folding.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"
#include "update/view_folding.h"

namespace {

// Callback points the layout hands its output to.
constexpr int32_t CALLBACK_DRAW_DC_FACE = 4;
constexpr int32_t CALLBACK_DRAW_TEXT = 19;
constexpr int32_t CALLBACK_DRAW_DC_POLYLINE = 60;

using tt_text_routine = void (*)(tt_net_rendition *, const tt_drawn_text *);
using tt_points_routine = void (*)(tt_net_rendition *, int32_t, const tt_dc_point *);

// Greeking modes of the text part.
constexpr uint8_t GREEKING_NONE = 0;
// A line that falls below the greeking limit under GREEKING_NONE is left blank: draw_line has
// already turned away from the normal path when greek_line looks at the mode and returns.
constexpr uint8_t GREEKING_LINES = 1;
constexpr uint8_t GREEKING_BOX = 2;

// Where the decorations lie, in font sizes from the baseline.
constexpr float UNDERLINE_AT = -0.2f;
// These are multiplied by a vector of one font size at right angles to the writing direction. With
// a font size of 20 the underline lies 4 units below the baseline, the strikethrough 10 above it
// and the overline 24 above it.
constexpr float STRIKETHROUGH_AT = 0.5f;
constexpr float OVERLINE_AT = 1.2f;

// The reference-point alignment bit of the alignment code (".").
constexpr int32_t ALIGN_REFERENCE_POINT = TEXT_ALIGN_VERTICAL_CENTRE;

// Half-tone face pattern of greeked boxes: code 127 with a stipple.
constexpr int32_t FACE_PATTERN_USER = 127;

// Degrees in one radian: angles are divided by it before a sine or cosine, and the results of acos
// and atan2 are multiplied by it.
constexpr double DEGREES = 57.29577951308232;
constexpr float GREEK_BOX_OPACITY = 0.5f;

/* The aspect ratios the layout compares, both height over width: the
 * window's, as the extent part keeps it for the pass (the pixel extents
 * and the device's pixel shape), and the camera's field. */
float window_aspect_of(const tt_net_rendition *r)
{
    return r->extent && r->extent->pixel_aspect > 0.0f ? r->extent->pixel_aspect : 1.0f;
}
// An aspect given by the camera wins over the one computed from its field. A field 4 wide and 3
// high with no aspect gives 0.75; a missing camera or a field without a positive width and height
// gives 1, which leaves the sizes uncorrected.
float camera_aspect_of(const tt_camera *camera)
{
    if (!camera)
        return 1.0f;
    if (camera->aspect > 0.0f)
        return camera->aspect;
    return camera->field_width > 0.0f && camera->field_height > 0.0f ? camera->field_height / camera->field_width
                                                                     : 1.0f;
}

// The point is an index into the callback table and the entry is cast without a check, so the
// Routine named by the caller must match the signature of that callback point. A null answer sends
// the caller on to the display's own actions.
template <typename Routine>
Routine bound(const tt_net_rendition *r, int32_t point)
{
    if (!r || !r->callbacks)
        return nullptr;
    return reinterpret_cast<Routine>(r->callbacks->routines[point]);
}

/* Polylines of the layout (a positive count: one connected line; -2n: n
 * separate segments), the way a user may intercept them. */
void route_polyline(tt_net_rendition *r, int32_t count, const tt_dc_point *points)
{
    // The order sets who gets the line: a callback for whole polylines first, then a callback for
    // single lines, for which the polyline is broken up, and the display's action last. Both forms
    // of the count are passed on unchanged, so a receiver has to handle a negative one.
    if (auto routine = bound<tt_points_routine>(r, CALLBACK_DRAW_DC_POLYLINE))
        routine(r, count, points);
    else if (bound_single_primitive(r, CALLBACK_DRAW_DC_LINE))
        fan_out_3d_polyline(r, count, points);
    else if (r->display && r->display->actions)
        r->display->actions->draw_dc_polyline(r, count, points);
}

void route_text(tt_net_rendition *r, const tt_drawn_text *layout)
{
    if (auto routine = bound<tt_text_routine>(r, CALLBACK_DRAW_TEXT))
        routine(r, layout);
    else if (r->display && r->display->actions)
        r->display->actions->draw_text(r, layout);
}

/* The font names the text part selects from. */
const tt_font_name *text_part_names(const tt_net_rendition *r)
{
    // The font attribute is held as a plain object header, so its type is checked before the cast.
    // Null means that the text part offers no names, and the selection is then called with none.
    const tt_object_header *attribute = r->text->font;
    if (!attribute || attribute->type != TYPE_TEXT_FONT)
        return nullptr;
    return reinterpret_cast<const tt_text_font *>(attribute)->names;
}

/* Makes the font ready for the rendition: loaded and its draw size set. */
bool set_up_font(tt_net_rendition *r, tt_display_font *font)
{
    // The font must be prepared before its size is set. A font with a prepare_size routine settles
    // its own draw size, and the general computation serves the others.
    if (!font || !prepare_font_for_display(r->display, font))
        return false;
    const tt_font_routines *routines = font->routines;
    if (routines && routines->prepare_size)
        routines->prepare_size(r, font);
    else
        compute_font_draw_size(r, font);
    return true;
}

/* Chooses a font of the names for text of `encoding` until one both draws
 * the encoding and can be prepared; a font that cannot be prepared is
 * marked unusable by the preparation, so the next choice differs. */
tt_display_font *choose_font(tt_net_rendition *r, const tt_font_name *names, tt_text_encoding encoding)
{
    // The search is bounded, so a long run of fonts that fail to prepare ends without a font
    // rather than holding up the draw. The loop writes to the text part, so the caller must have
    // made that part private with modify_text_rendition, as prepare_rendition and
    // make_character_records do.
    constexpr int ATTEMPTS = 8;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        select_text_font(r, names, encoding);
        tt_display_font *font = selected_text_font(r);
        if (!font)
            return nullptr;
        if (encoding_compatibility(encoding, font->encoding) != 0 && set_up_font(r, font))
            return font;
        // Another round makes sense only after the font was marked unusable. A font that merely
        // does not suit the encoding carries no mark, so selecting again would have nothing new to
        // go by.
        if (!font->unusable)
            return nullptr;
        // The rejected font is dropped from the text part's cache so that the next selection does
        // not start from it.
        r->text->cached_font = nullptr;
        r->text->cached_font_data = 0;
    }
    return nullptr;
}

/* The size a font draws at in device units, and its height (the body, of
 * which the size is the character part). */
float font_size_of(const tt_display_font *font) { return font->current_size * font->draw_scale; }

// A draw size of 20 in a font with a character size of 8 and a body size of 10 gives a height of
// 25. Line steps use this height, while boxes and decorations use the smaller size.
float font_height_of(const tt_display_font *font)
{
    const float size = font_size_of(font);
    if (font->character_size > 0.0f && font->body_size > 0.0f)
        return size * font->body_size / font->character_size;
    return size;
}

void add_scaled(float *p, const float *v, float s)
{
    p[0] += v[0] * s;
    p[1] += v[1] * s;
    p[2] += v[2] * s;
}

/* The box of a character turned by `angle` degrees against a direction:
 * its width and height, and the cosine and sine used for its offsets. */
void turned_box(float angle, float w, float h, float *box, float *cs, float *sn)
{
    // The unturned case is answered exactly, which keeps the rounding of sine and cosine out of
    // ordinary horizontal text.
    if (angle == 0.0f) {
        box[0] = w;
        box[1] = h;
        *cs = 1.0f;
        *sn = 0.0f;
        return;
    }
    const double rad = angle / DEGREES;
    *cs = static_cast<float>(std::cos(rad));
    *sn = static_cast<float>(std::sin(rad));
    // The box encloses the turned character. A character 6 wide and 10 high turned by 90 degrees
    // gets a box 10 wide and 6 high; at 30 degrees the box is about 10.2 by 11.7.
    box[0] = std::fabs(*sn * h) + std::fabs(*cs * w);
    box[1] = std::fabs(*sn * w) + std::fabs(*cs * h);
}

/* Where a turned box's glyph origin lies inside the box (by the quadrant
 * of the turn; a negative width scale mirrors the character). */
void box_offset(float cs, float sn, float width_scale, const float *box, float w, float h, float *offset)
{
    // Mirroring is treated as a half turn of the direction. An unturned mirrored character comes
    // out with a cosine of -1 and takes the offset (w, 0), so its origin is the right edge of the
    // box and the glyph runs leftwards from there.
    if (width_scale < 0.0f) {
        cs = -cs;
        sn = -sn;
    }
    const float Wb = box[0], Hb = box[1];
    // The offset leads from the lower left corner of the box to the glyph origin. For w 6, h 10
    // and a turn of 30 degrees it is (5, 0), since the top of the character leans 5 units to the
    // left; at 90 degrees it is (10, 0), the lower right corner.
    if (width_scale >= 0.0f) {
        if (cs <= 0.0f)
            sn >= 0.0f ? (offset[0] = Wb, offset[1] = -cs * h) : (offset[0] = -cs * w, offset[1] = Hb);
        else
            sn >= 0.0f ? (offset[0] = sn * h, offset[1] = 0.0f) : (offset[0] = 0.0f, offset[1] = -sn * w);
    } else {
        if (cs <= 0.0f)
            sn < 0.0f ? (offset[0] = Wb, offset[1] = -sn * w) : (offset[0] = -cs * w, offset[1] = 0.0f);
        else
            sn < 0.0f ? (offset[0] = -sn * h, offset[1] = Hb) : (offset[0] = 0.0f, offset[1] = cs * h);
    }
}

/* A cutting-plane set rejects a device box when it cuts all its corners. */
bool box_inside_cutting_planes(const tt_net_rendition *r, const float corners[4][3])
{
    const tt_transform_rendition *t = r->transform;
    if (!(t->flags & TRANSFORM_CUTTING_PLANES) || !t->cutting_planes || !t->cutting_planes->sets)
        return true;
    tt_plane_set_arrays gathered;
    gather_plane_sets(t->cutting_planes->sets, (t->flags & TRANSFORM_DEVICE_MODE) != 0, &gathered);
    // One corner inside is enough, so a character that a plane cuts in part is still drawn.
    for (int i = 0; i < 4; ++i)
        if (point_inside_cutting_planes(static_cast<int32_t>(gathered.sets.size()), gathered.sets.data(),
                                        corners[i][0], corners[i][1], corners[i][2]))
            return true;
    return false;
}

/* A device box from `at` of width and height `size` overlaps the window's
 * clipped pixel rectangle. */
bool box_in_window(const tt_net_rendition *r, const float *at, float width, float height)
{
    // The extents are ordered left, right, bottom, top. The upper limits get one added because
    // they name the last pixel: with a right limit of 99 a box starting at 100.0 still counts as
    // overlapping, and one starting at 100.5 does not.
    const int32_t *e = r->extent->visible_pixel_extents;
    return at[0] + width >= static_cast<float>(e[0]) && at[0] <= static_cast<float>(e[1]) + 1.0f &&
           at[1] + height >= static_cast<float>(e[2]) && at[1] <= static_cast<float>(e[3]) + 1.0f;
}

/* The per-character attribute entry of a character, or null. */
const tt_character_attributes *attributes_of(const tt_text *text, int32_t index)
{
    if (!text->character_attributes || index < 0 || index >= text->character_count)
        return nullptr;
    // An entry with an empty mask is treated like no entry, so such a character can share the
    // text's rendition.
    const tt_character_attributes *a = &text->character_attributes[index];
    return a->mask ? a : nullptr;
}

// An attribute counts when its bit stands in both the mask and the values, so one that is set but
// switched off reads as not given. A null entry gives 0, which lets callers pass the result of
// attributes_of without a test.
uint32_t given(const tt_character_attributes *a, uint32_t code)
{
    return a && (a->mask & code) && (a->values & code) ? code : 0;
}

/* What the layout knows of one line. */
struct line_measure {
    int32_t first = -1;   // record index of the first visible character, -1 for none
    int32_t last = -1;
    int32_t visible = 0;
    int32_t characters = 0;  // all characters of the line, visible or not
    // Advances, slant kerning and extra space added up along the line, before the spacing and the
    // direction of the advance are applied.
    float length = 0.0f;
    // The length less half the advance of the first and last visible characters, that is, the
    // distance between their middles. Three characters with an advance of 10 give a length of 30
    // and a reduced length of 20; a single one gives 0.
    float reduced = 0.0f;
    // The length multiplied by the layout's advance vector. fit_region scales it and
    // rotate_by_path turns it together with that vector, so the two must be changed as a pair.
    float extent[3] = {0.0f, 0.0f, 0.0f};
};

/* The state of one draw of a text item. */
class text_layout_run {
public:
    text_layout_run(tt_net_rendition *rendition, tt_text *text) : item_(text)
    {
        // The run works on a clone because folding, the path angle and the fitted spacing are all
        // written into the rendition, and the caller goes on using its own.
        r_ = clone_net_rendition(rendition);
        // The destructor frees the records when the pointer is set, so the layout must start out
        // zeroed for a run that ends before the records are made.
        std::memset(&layout_, 0, sizeof layout_);
    }
    ~text_layout_run();

    void draw();

private:
    bool prepare_rendition();
    bool lay_out_region();
    void make_character_records();
    void convert_sizes();
    void set_directions();
    bool measure_lines();
    void fit_region();
    void rotate_by_path();
    void align();
    void set_inverse_scales();
    bool greeked() const;
    void draw_lines();
    void draw_line(int32_t index);
    void place_line(int32_t index);
    void greek_line(int32_t index);
    void greek_characters(int32_t index);
    void greek_box(const float corners[4][3], bool diagonals);
    void draw_decorations();
    void draw_cursors();
    void draw_empty_text();
    tt_net_rendition *decoration_rendition();
    bool project(const float *point, float *out);
    float char_rotation(const tt_character_attributes *a) const;
    float measure_width(int32_t record, char16_t code);
    void choose_bounding_volume();
    void extend_bounding_volume(const float corners[4][3]);

    tt_net_rendition *r_ = nullptr;
    tt_text *item_;
    tt_drawn_text layout_;
    tt_display_font *font_ = nullptr;
    std::optional<tt_world_section> font_lock_;  // held from the font choice to the end of the draw
    uint8_t mode_ = TEXT_TRANSFORMS_OFF;

    // Region and path.
    bool has_region_ = false;
    // The points are read as given. When the layout stays in device space lay_out_region replaces
    // the first two with their device positions; when the region becomes a plane they stay in the
    // segment's space, where the plane's origin and the perspective depth are taken from them.
    float region_[TEXT_REGION_POINTS][3] = {};
    int32_t region_count_ = 0;
    // In device units for a region laid out on the device, in the segment's units for a region
    // that became a plane. fit_region brings the second kind to a common scale before comparing.
    float region_length_ = 0.0f;
    // The unit direction of writing on the device. It stays (1, 0) for a text without a region and
    // for a region plane, whose own x axis takes over the direction.
    float px_ = 1.0f, py_ = 0.0f;
    // In degrees from 0 to 360, and 0 unless a region is laid out directly on the device.
    float path_angle_ = 0.0f;
    // With "transforms" a region is a plane of its own, placed by this
    // matrix (row vectors, translation in the fourth row) in the text's
    // segment.
    float region_matrix_[16] = {};

    // The bounding volume of the text's segment that the characters'
    // boxes extend, or null; `bounds_grown_` while a line grew it. A draw
    // that may not change the database grows a copy, `held_volume_`, and
    // holds it for the exclusive side (`hold_bounds_`).
    tt_segment *bounds_segment_ = nullptr;
    bool bounds_grown_ = false;
    bool hold_bounds_ = false;
    tt_bounding held_volume_{};

    // Directions and sizes.
    float rotation_ = 0.0f;       // the text part's rotation before the path angle
    float font_size_ = 0.0f;      // S: the text font's size
    float font_height_ = 0.0f;    // H
    // The direction of the text part's path in degrees, with the region's path angle added.
    // Characters are boxed against it in box1.
    float line_angle_ = 0.0f;     // b
    // Extra space put between two neighbouring visible characters, in layout units.
    float extra_ = 0.0f;
    float greeking_limit_ = 0.0f;
    float greek_size_ = 0.0f;     // S'

    std::vector<line_measure> lines_;
    // Index of the first line that reaches the greatest length. The later steps index lines_ with
    // it unchecked, so they may run only after measure_lines has answered true.
    int32_t longest_ = -1;
    // X_, Y_ and Z_ are the size of the whole block; Sx_ and Sy_ are the share of it that comes
    // from stepping from the first line to the last, and are already included in X_ and Y_.
    float X_ = 0.0f, Y_ = 0.0f, Z_ = 0.0f, Sx_ = 0.0f, Sy_ = 0.0f;
    float start_[3] = {0.0f, 0.0f, 0.0f};  // P

    tt_net_rendition *decoration_ = nullptr;
    // Backs the layout's characters pointer for a line that is copied out, so the pointer holds
    // only until the next such line is drawn.
    std::vector<char16_t> scratch_;
    int32_t *order_storage_ = nullptr;  // the index map of lines whose characters are copied out
};

text_layout_run::~text_layout_run()
{
    // A record of a drawn character holds one reference, either to the shared rendition or to one
    // of its own, and it is given back before the array goes. The size is computed again from the
    // item's character count, so that count must not change while a run exists.
    if (layout_.records) {
        for (int32_t i = 0; i < item_->character_count; ++i)
            free_net_rendition(layout_.records[i].rendition);
        pool_free(sizeof(tt_drawn_character) * static_cast<size_t>(item_->character_count), layout_.records);
    }
    if (order_storage_)
        pool_free(sizeof(int32_t) * static_cast<size_t>(item_->character_count), order_storage_);
    // The decoration rendition holds a reference of its own even when it is the same object as the
    // run's, so both are given back. The font section is a member and is let go after this body,
    // when the renditions are already released.
    free_net_rendition(decoration_);
    free_net_rendition(r_);
}

bool text_layout_run::project(const float *point, float *out)
{
    return project_text_point(point, r_->transform, out, 0) != 0;
}

float text_layout_run::char_rotation(const tt_character_attributes *a) const
{
    // Without a rotation of its own a character takes the text's, which by now includes the path
    // angle.
    if (!given(a, CHARACTER_ROTATION))
        return r_->text->rotation;
    // A character's own rotation is counted from the path and, unless it is fixed, from the text's
    // rotation before the path was added, so that the path counts once. With a text rotation of
    // 10, a path at 30 and an own rotation of 5 the result is 45, or 35 when fixed.
    float rotation = a->rotation + path_angle_;
    if (!(a->mask & CHARACTER_ROTATION_FIXED))
        rotation += rotation_;
    return rotation;
}

/* Folds the text's own attributes and settles the parts the layout reads. */
bool text_layout_run::prepare_rendition()
{
    if (item_->geometry.attributes) {
        tt_net_rendition *folded = rendition_apply_attributes(r_, item_->geometry.attributes, FOLD_WHOLE_LIST);
        // The folding may hand back the same rendition; the old one is given up only when a
        // different one came back, or the run would release what it is about to use.
        if (folded != r_) {
            free_net_rendition(r_);
            r_ = folded;
        }
    }
    // Read after the folding, since the text's own attributes can change the mode that the rest of
    // the layout branches on.
    mode_ = r_->text->transforms_mode;
    if (mode_ == TEXT_TRANSFORMS_ON && !(r_->extent->flags & EXTENT_TRANSFORMED_TEXT)) {
        r_ = modify_extent_rendition(r_);
        r_->extent->flags |= EXTENT_TRANSFORMED_TEXT;
    }
    if (r_->transform->cached != 0) {
        r_ = modify_transform_rendition(r_);
        r_->transform->cached = 0;
    }
    r_ = modify_text_rendition(r_);
    // Saved before lay_out_region adds the path angle to the text part. char_rotation and
    // set_directions need the rotation without the path.
    rotation_ = r_->text->rotation;

    // Taken before the first font is chosen and kept for the whole run, because measuring and
    // drawing go on using the chosen fonts and their sizes.
    font_lock_.emplace(&tt_world::font_info_section);
    font_ = choose_font(r_, text_part_names(r_), item_->encoding);
    if (!font_)
        return false;
    font_size_ = font_size_of(font_);
    font_height_ = font_height_of(font_);
    // A font size of zero or less ends the draw here, before anything is measured.
    return font_size_ > 0.0f;
}

/* The text region: the direction of writing and, with "transforms", the
 * plane the text is laid in. */
bool text_layout_run::lay_out_region()
{
    // A region with fewer than two points has no direction. It counts as no region rather than as
    // a failure, and the text is laid out from its position.
    const tt_text_region *region = item_->region;
    if (!region || region->point_count < 2)
        return true;
    has_region_ = true;
    region_count_ = std::min(region->point_count, TEXT_REGION_POINTS);
    float scale[3], centre[3];
    window_pixel_scale(r_, scale, centre);
    for (int32_t i = 0; i < region_count_; ++i)
        std::memcpy(region_[i], region->points + 3 * i, sizeof region_[i]);
    const bool window_space = (region->options & TEXT_REGION_WINDOW_SPACE) != 0;
    float device[TEXT_REGION_POINTS][3];
    for (int32_t i = 0; i < region_count_; ++i) {
        if (window_space) {
            // Window-space points are already in front of the camera.
            const int32_t *e = r_->extent->pixel_extents;
            // Window space runs from -1 to 1 across the window. With pixel extents from 0 to 800
            // the half width is 400, and an x of 0.5 lands at 600.
            const float half_w = 0.5f * static_cast<float>(e[1] - e[0]);
            const float half_h = 0.5f * static_cast<float>(e[3] - e[2]);
            const float cx = (region->options & TEXT_REGION_RELATIVE) ? 0.0f : 0.5f * static_cast<float>(e[0] + e[1]);
            const float cy = (region->options & TEXT_REGION_RELATIVE) ? 0.0f : 0.5f * static_cast<float>(e[2] + e[3]);
            device[i][0] = region_[i][0] * half_w + cx;
            device[i][1] = region_[i][1] * half_h + cy;
            device[i][2] = region_[i][2];
        } else {
            // Points relative to the text are made absolute and written back, since the plane
            // built further down reads them from region_. A point that cannot be projected drops
            // the whole text.
            float p[3] = {region_[i][0], region_[i][1], region_[i][2]};
            if (region->options & TEXT_REGION_RELATIVE)
                for (int k = 0; k < 3; ++k)
                    p[k] += item_->position[k];
            std::memcpy(region_[i], p, sizeof p);
            if (!project(p, device[i]))
                return false;
        }
    }
    // The path is turned round when it would run leftwards, or upwards when it is vertical, so
    // that the text reads from left to right or from top to bottom. A path from x 300 to x 100 has
    // its ends exchanged; with four points the other two are exchanged as well, which keeps the
    // third point beside the new first one.
    if ((region->options & TEXT_REGION_ADJUST_DIRECTION) &&
        (device[0][0] > device[1][0] || (device[0][0] == device[1][0] && device[0][1] < device[1][1]))) {
        std::swap(device[0], device[1]);
        std::swap(region_[0], region_[1]);
        if (region_count_ == 4) {
            std::swap(device[2], device[3]);
            std::swap(region_[2], region_[3]);
        }
    }
    if (mode_ == TEXT_TRANSFORMS_ON && !window_space) {
        // The region becomes a plane of its own: x along the path, y across
        // it (or towards the third point), the first point the origin.
        float x[3], y[3], z[3];
        for (int k = 0; k < 3; ++k)
            x[k] = region_[1][k] - region_[0][k];
        // A path of no length gives no direction to divide by, and the text is not drawn.
        region_length_ = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
        if (region_length_ == 0.0f)
            return false;
        for (float &v : x)
            v /= region_length_;
        if (region_count_ >= 3) {
            float v[3];
            for (int k = 0; k < 3; ++k)
                v[k] = region_[2][k] - region_[0][k];
            // The part of the third point's offset that lies along the path is taken out, which
            // leaves the direction square to it. For x (1, 0, 0) and an offset of (3, 4, 0) the
            // part along is 3 and y becomes (0, 4, 0), scaled to (0, 1, 0) below.
            const float along = v[0] * x[0] + v[1] * x[1] + v[2] * x[2];
            for (int k = 0; k < 3; ++k)
                y[k] = v[k] - along * x[k];
        } else {
            y[0] = -x[1];
            y[1] = x[0];
            y[2] = 0.0f;
        }
        const float ly = std::sqrt(y[0] * y[0] + y[1] * y[1] + y[2] * y[2]);
        // The third point lies on the path itself and gives no direction across, so the one used
        // for a region of two points is taken.
        if (ly == 0.0f) {
            y[0] = -x[1];
            y[1] = x[0];
            y[2] = 0.0f;
        } else {
            for (float &v : y)
                v /= ly;
        }
        // The cross product of x and y, so the plane's axes form a right-handed set.
        z[0] = x[1] * y[2] - x[2] * y[1];
        z[1] = x[2] * y[0] - x[0] * y[2];
        z[2] = x[0] * y[1] - x[1] * y[0];
        tt_matrix m{};
        m.reference_count = 1;
        const float elements[16] = {x[0], x[1], x[2], 0.0f, y[0], y[1], y[2], 0.0f,
                                    z[0], z[1], z[2], 0.0f, region_[0][0], region_[0][1], region_[0][2], 1.0f};
        make_modelling_matrix(&m, elements);
        // Kept because the characters' boxes are worked out in the plane, and
        // extend_bounding_volume has to carry them back into the segment's space.
        std::memcpy(region_matrix_, elements, sizeof region_matrix_);
        tt_net_rendition *placed = rendition_apply_modelling_record(r_, &m);
        if (placed != r_) {
            free_net_rendition(r_);
            r_ = placed;
        }
        // The modelling matrix now holds both the place and the direction of the region. The
        // layout therefore runs along plain x with no path angle, and draw projects the plane's
        // origin as the starting point.
        px_ = 1.0f;
        py_ = 0.0f;
        return true;
    }
    float dx = device[1][0] - device[0][0], dy = device[1][1] - device[0][1];
    region_length_ = std::sqrt(dx * dx + dy * dy);
    if (region_length_ == 0.0f)
        return false;
    px_ = dx / region_length_;
    py_ = dy / region_length_;
    // From here on the region is known by its device points; draw takes the first one as the start
    // of the text without projecting it again.
    std::memcpy(region_[0], device[0], sizeof region_[0]);
    std::memcpy(region_[1], device[1], sizeof region_[1]);
    // Rounding can push the cosine just past 1 or -1, where acos has no answer, so those ends are
    // settled first. acos covers 0 to 180 degrees, and a path that runs downwards is mirrored: the
    // direction (0, -1) gives 90 and then 270.
    double angle = px_ > 1.0f ? 0.0 : px_ < -1.0f ? 180.0 : std::acos(px_) * DEGREES;
    if (py_ < 0.0f)
        angle = 360.0 - angle;
    path_angle_ = static_cast<float>(angle);
    r_->text->rotation += path_angle_;
    return true;
}

/* One record per character; characters with attributes of their own get a
 * rendition of their own with the font chosen for them. */
void text_layout_run::make_character_records()
{
    const int32_t n = item_->character_count;
    layout_.largest_font_height = font_height_;
    layout_.largest_font_size = font_size_;
    if (n <= 0)
        return;
    // One record for each code of the text, newlines included, so that a record and its code share
    // one index. The array is zeroed because left-out characters are passed over below and keep a
    // null rendition.
    layout_.records = pool_array<tt_drawn_character>(static_cast<size_t>(n));
    std::memset(layout_.records, 0, sizeof(tt_drawn_character) * static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        tt_drawn_character &c = layout_.records[i];
        const tt_character_attributes *a = attributes_of(item_, i);
        c.attributes = const_cast<tt_character_attributes *>(a);
        // Left-out characters and newlines get no rendition, width or place, and the later loops
        // step over them by this flag. Newlines are not added to the invisible count, so a text
        // with nothing else left out can still hand its first line over without copying.
        if (given(a, CHARACTER_OMITTED) || item_->codes[i] == u'\n') {
            c.flags |= DRAWN_CHARACTER_INVISIBLE;
            if (item_->codes[i] != u'\n')
                ++layout_.invisible_count;
            continue;
        }
        // Unlike an omitted character this one is measured and keeps its space in the line; it is
        // only marked as not to be drawn.
        if (given(a, CHARACTER_INVISIBLE))
            c.flags |= DRAWN_CHARACTER_NOT_DRAWN;
        // These attributes change the font or the shape of the character and need a text part of
        // their own. A vertical offset does not, since it is kept in the record.
        const uint32_t own = CHARACTER_NAME | CHARACTER_SIZE | CHARACTER_SLANT | CHARACTER_WIDTH_SCALE |
                             CHARACTER_ROTATION;
        if (!(a && (a->mask & a->values & own))) {
            ++r_->reference_count;
            c.rendition = r_;
        } else {
            tt_net_rendition *rc = clone_net_rendition(r_);
            rc = modify_text_rendition(rc);
            tt_text_rendition *t = rc->text;
            if (given(a, CHARACTER_SIZE)) {
                float size = a->size;
                uint8_t units = a->size_units;
                // A percentage is resolved against the text's font size here and stored as pixels,
                // so the font chosen for the clone no longer depends on what the percentage
                // referred to.
                if (units == SIZE_UNIT_PERCENT) {
                    int32_t ok = 0;
                    size = size_to_device_units(r_, SIZE_UNIT_PERCENT, a->size, font_size_, 0, &ok);
                    units = SIZE_UNIT_PIXELS;
                }
                t->size = size;
                t->size_units = units;
            }
            if (given(a, CHARACTER_SLANT))
                t->slant = a->slant;
            if (given(a, CHARACTER_WIDTH_SCALE))
                t->width_scale = a->width_scale;
            if (given(a, CHARACTER_ROTATION))
                t->rotation = char_rotation(a);
            // The clone starts with the font cached for the whole text, which must be forgotten
            // before a font is chosen for the changed attributes.
            t->cached_font = nullptr;
            t->cached_font_data = 0;
            const tt_font_name *names = given(a, CHARACTER_NAME) && a->names ? a->names : text_part_names(r_);
            if (!choose_font(rc, names, item_->encoding)) {
                // Without a font of its own the character keeps the text's.
                free_net_rendition(rc);
                ++r_->reference_count;
                c.rendition = r_;
            } else {
                c.rendition = rc;
                layout_.flags |= DRAWN_TEXT_FONT_SETUP;
            }
        }
        const tt_display_font *f = selected_text_font(c.rendition);
        if (f) {
            // The greatest size among the text's font and the characters' fonts. The size decides
            // whether the text is greeked and how high the greeked boxes are.
            layout_.largest_font_height = std::max(layout_.largest_font_height, font_height_of(f));
            layout_.largest_font_size = std::max(layout_.largest_font_size, font_size_of(f));
        }
        // The offset is converted against the height of the character's own font, and a failed
        // conversion leaves the character on the baseline. The flag matters to measure_lines too,
        // where a raised character counts as taller for slant kerning.
        if (given(a, CHARACTER_VERTICAL_OFFSET)) {
            int32_t ok = 0;
            const float h = f ? font_height_of(f) : font_height_;
            const float offset = size_to_device_units(c.rendition, a->vertical_offset_units, a->vertical_offset, h,
                                                      0, &ok);
            if (ok) {
                c.vertical_offset = offset;
                c.flags |= DRAWN_CHARACTER_OFFSET;
            }
        }
    }
}

void text_layout_run::convert_sizes()
{
    const tt_text_rendition *t = r_->text;
    const int32_t transformed = mode_ == TEXT_TRANSFORMS_ON ? -1 : 0;
    int32_t ok = 0;
    extra_ = size_to_device_units(r_, t->extra_space_units, t->extra_space, 1.0f, transformed, &ok);
    if (!ok)
        extra_ = 0.0f;
    greeking_limit_ = size_to_device_units(r_, t->greeking_units, t->greeking_limit, 1.0f, transformed, &ok);
    if (!ok)
        greeking_limit_ = 0.0f;
    const tt_camera *camera = r_->transform->camera;
    const float window_aspect = window_aspect_of(r_);
    const float camera_aspect = camera_aspect_of(camera);
    if (mode_ == TEXT_TRANSFORMS_ON && camera) {
        // Object and world sizes already follow the camera and are left alone. Other units are
        // corrected by the camera's aspect: with a camera aspect of 0.75 and a window aspect of
        // 0.6 the value is multiplied by 0.75, and with 1.25 against 1.5 it is divided by 1.25.
        // Combinations outside the two cases stay as they are.
        auto correct = [&](float &value, uint8_t units) {
            if (units == SIZE_UNIT_OBJECT || units == SIZE_UNIT_WORLD)
                return;
            if (camera_aspect < 1.0f && camera_aspect >= window_aspect)
                value *= camera_aspect;
            else if (window_aspect > 1.0f && camera_aspect > 1.0f && camera_aspect < window_aspect)
                value /= camera_aspect;
        };
        correct(extra_, t->extra_space_units);
        correct(greeking_limit_, t->greeking_units);
    }
    if (r_->display->selection_in_progress)
        greeking_limit_ = 0.0f;
    if (mode_ == TEXT_TRANSFORMS_ON && camera) {
        const bool wide = camera->projection == PROJECTION_STRETCHED || window_aspect > camera_aspect;
        // Half the camera's field turns a limit measured against the window into the camera's
        // units: a limit of 0.02 with a field width of 100 becomes 1. The field's width counts
        // when the window is the narrower of the two shapes or the projection is stretched, its
        // height otherwise.
        greeking_limit_ *= 0.5f * (wide ? camera->field_width : camera->field_height);
        const tt_matrix *m = r_->transform->modelling;
        if (m && m->flags != 0) {
            double product = 1.0;
            for (int row = 0; row < 3; ++row) {
                const float *e = m->elements + 4 * row;
                const double length = std::sqrt(double(e[0]) * e[0] + double(e[1]) * e[1] + double(e[2]) * e[2]);
                // The modelling scale is the cube root of the product of the three row lengths, so
                // a uniform scale of 2 gives 8, then 2, and halves the limit. A row of no length
                // is left out of the product, which keeps the divisor away from zero.
                if (length != 0.0)
                    product *= length;
            }
            greeking_limit_ /= static_cast<float>(std::cbrt(product));
        }
    }
    layout_.extra_space = extra_;
    layout_.greeking_limit = greeking_limit_;
}

void text_layout_run::set_directions()
{
    const tt_text_rendition *t = r_->text;
    // The rotation without the path angle is used on purpose, because the advance and the line
    // step are still laid along plain x here. rotate_by_path computes both values again from the
    // full rotation.
    const double rad = rotation_ / DEGREES;
    layout_.rotation_cosine = static_cast<float>(std::cos(rad));
    layout_.rotation_sine = static_cast<float>(std::sin(rad));
    const float cr = layout_.rotation_cosine, sr = layout_.rotation_sine;
    const float *path = t->path;
    for (int k = 0; k < 3; ++k)
        layout_.advance[k] = t->spacing * path[k];
    // The squares of the path's components as seen from the rotated characters. A path of (1, 0,
    // 0) gives 1 and 0 for unrotated text, and 0 and 1 for characters turned by 90 degrees.
    layout_.squared_advance[0] = (sr * path[1] + cr * path[0]) * (sr * path[1] + cr * path[0]);
    layout_.squared_advance[1] = (cr * path[1] - sr * path[0]) * (cr * path[1] - sr * path[0]);
    layout_.squared_advance[2] = path[2] * path[2];
    // The step to the next line is the path turned a quarter clockwise. For a path of (1, 0, 0), a
    // font height of 25 and a line spacing of 1 it is (0, -25, 0), one line down.
    layout_.line_step[0] = font_height_ * t->line_spacing * path[1];
    layout_.line_step[1] = -font_height_ * t->line_spacing * path[0];
    layout_.line_step[2] = 0.0f;
    line_angle_ = (path[0] == 0.0f && path[1] == 0.0f) ? 0.0f
                                                        : static_cast<float>(std::atan2(path[1], path[0]) * DEGREES);
    line_angle_ += path_angle_;
}

/* The width of a character in its own font (with its width scale); a
 * measurement that had to use another font marks the layout and the
 * character. */
float text_layout_run::measure_width(int32_t index, char16_t code)
{
    tt_drawn_character &c = layout_.records[index];
    float w = 0.0f;
    // The width is taken from the character's own rendition. A nonzero answer means another font
    // was used for it, and the flags tell the receiver of the layout not to rely on the text's
    // font for this character.
    if (measure_text_width(c.rendition, 1, &code, item_->encoding, &w)) {
        layout_.flags |= DRAWN_TEXT_PER_CHARACTER | DRAWN_TEXT_MEASURE_CHANGED;
        c.flags |= DRAWN_CHARACTER_FONT_CHANGED;
    }
    // The sign of the width scale mirrors the character but does not change the room it takes.
    return w * std::fabs(c.rendition->text->width_scale);
}

bool text_layout_run::measure_lines()
{
    const tt_text_rendition *t = r_->text;
    // The squared depth component of the path. Text that runs into the depth has no advance in the
    // window plane to show for it, so its share is added to each advance below.
    const float tz2 = t->path[2] * t->path[2];
    float uniform = 0.0f;
    // With uniform spacing the widest visible character sets the width of all of them, so the
    // whole text has to be measured before the first line is put together.
    if (t->uniform_spacing == RENDITION_YES)
        for (int32_t i = 0; i < item_->character_count; ++i)
            if (!(layout_.records[i].flags & DRAWN_CHARACTER_INVISIBLE))
                uniform = std::max(uniform, measure_width(i, item_->codes[i]));

    lines_.assign(static_cast<size_t>(std::max(item_->line_count, 0)), line_measure{});
    float longest = -1.0f;
    for (int32_t li = 0; li < item_->line_count; ++li) {
        line_measure &line = lines_[static_cast<size_t>(li)];
        // Lines are runs within the one array of codes; the distance from its start turns a place
        // in the line into a record index.
        const int32_t base = static_cast<int32_t>(item_->line_starts[li] - item_->codes);
        line.characters = item_->line_lengths[li];
        int32_t previous = -1;
        float last_cos2 = 0.0f, trailing = 0.0f;
        for (int32_t j = 0; j < line.characters; ++j) {
            const int32_t i = base + j;
            tt_drawn_character &c = layout_.records[i];
            if (c.flags & DRAWN_CHARACTER_INVISIBLE)
                continue;
            const tt_text_rendition *ct = c.rendition->text;
            const tt_display_font *cf = selected_text_font(c.rendition);
            const float w = t->uniform_spacing == RENDITION_YES ? uniform : measure_width(i, item_->codes[i]);
            // The size gives the box and the drawn height, while the greater font height counts as
            // the room a character needs along the line once it is turned.
            const float h = cf ? font_size_of(cf) : font_size_;
            const float Hc = cf ? font_height_of(cf) : font_height_;
            c.width = w;
            c.height = h;
            const float rotation = ct->rotation;
            float cs1, sn1, cs2, sn2;
            // Each character is boxed twice: box1 against the direction of the line, box2 against
            // the region's path. place_line picks one of them, depending on whether the characters
            // follow the path.
            turned_box(rotation - line_angle_, w, h, c.box1, &cs1, &sn1);
            turned_box(rotation - path_angle_, w, h, c.box2, &cs2, &sn2);
            box_offset(cs1, sn1, ct->width_scale, c.box1, w, h, c.box1_offset);
            box_offset(cs2, sn2, ct->width_scale, c.box2, w, h, c.box2_offset);

            // Slant kerning: a forward-leaning character before, or a
            // backward-leaning one here, would touch its neighbour.
            const tt_drawn_character *p = previous >= 0 ? &layout_.records[previous] : nullptr;
            const float slant_c = ct->slant;
            const float slant_p = p ? p->rendition->text->slant : 0.0f;
            const float hc = h + ((c.flags & DRAWN_CHARACTER_OFFSET) && c.vertical_offset > 0.0f ? c.vertical_offset
                                                                                                  : 0.0f);
            float k = 0.0f;
            if (slant_c < 0.0f || slant_p > 0.0f) {
                float hmin = hc;
                if (p) {
                    const float hp = p->height + ((p->flags & DRAWN_CHARACTER_OFFSET) && p->vertical_offset > 0.0f
                                                      ? p->vertical_offset
                                                      : 0.0f);
                    // Slanted neighbours can touch only up to the height that both reach, so the
                    // lower of the two heights counts, with a raised character's offset included.
                    hmin = std::min(hc, hp);
                }
                // With a common height of 10, a character leaning 20 degrees forward before an
                // upright one gives about 3.6 units. Two neighbours with the same slant cancel out
                // to 0, and a pair leaning apart would give a negative value, which is cut to 0.
                k = (p ? static_cast<float>(std::tan(slant_p / DEGREES)) * hmin : 0.0f) -
                    static_cast<float>(std::tan(slant_c / DEGREES)) * hmin;
                if (k < 0.0f)
                    k = 0.0f;
            }
            c.kerning = k;
            const double A = (rotation - line_angle_) / DEGREES;
            const float cos2 = rotation - line_angle_ == 0.0f ? 1.0f : static_cast<float>(std::cos(A) * std::cos(A));
            const float sin2 = rotation - line_angle_ == 0.0f ? 0.0f : static_cast<float>(std::sin(A) * std::sin(A));
            if (line.first < 0 && slant_c < 0.0f)
                line.length += static_cast<float>(std::tan(slant_c / DEGREES)) * hc * cos2;
            // The overhang of a forward slant matters only at the end of the line. It is set anew
            // for each visible character, so after the loop the value of the last one is left and
            // is added to the length.
            trailing = slant_c > 0.0f ? static_cast<float>(std::tan(slant_c / DEGREES)) * hc : 0.0f;
            last_cos2 = cos2;
            // The room a character takes along the line passes from its width to its font height
            // as it turns. With a width of 6 and a height of 12 the advance is 6 when upright, 9
            // at 45 degrees and 12 at 90 degrees.
            c.advance = w * (cos2 + tz2) + Hc * sin2;
            line.length += c.advance + k * (cos2 + tz2);
            if (line.first < 0)
                line.first = i;
            line.last = i;
            ++line.visible;
            previous = i;
        }
        if (line.visible > 0) {
            line.length += trailing * last_cos2;
            // Extra space goes between characters, so a line of five visible ones gets it four
            // times.
            line.length += static_cast<float>(line.visible - 1) * extra_;
        }
        for (int k = 0; k < 3; ++k)
            line.extent[k] = line.length * layout_.advance[k];
        // The comparison starts below zero, so even a text of empty lines names a longest one, and
        // the strict test keeps the first of several equal lines.
        if (line.length > longest) {
            longest = line.length;
            longest_ = li;
        }
        if (line.visible > 0) {
            const tt_drawn_character &f = layout_.records[line.first];
            const tt_drawn_character &l = layout_.records[line.last];
            line.reduced = line.length - (f.advance + l.advance) * 0.5f;
            // The block is as wide as half the two end boxes plus the distance between the middles
            // of the end characters. Two end boxes of 10 and a reduced length of 20 give 30 along
            // a plain x path.
            X_ = std::max(X_, (f.box2[0] + l.box2[0]) * 0.5f + line.reduced * std::fabs(layout_.advance[0]));
            Y_ = std::max(Y_, line.reduced * std::fabs(layout_.advance[1]) + (f.box2[1] + l.box2[1]) * 0.5f);
            Z_ = std::max(Z_, line.reduced * std::fabs(layout_.advance[2]));
        }
    }
    // No line with a positive length leaves nothing to align or place. draw then shows at most a
    // cursor, through draw_empty_text.
    if (item_->line_count <= 0 || longest_ < 0 || longest <= 0.0f)
        return false;
    Sx_ = std::fabs(layout_.line_step[0]) * static_cast<float>(item_->line_count - 1);
    Sy_ = std::fabs(layout_.line_step[1]) * static_cast<float>(item_->line_count - 1);
    Y_ += Sy_;
    X_ += Sx_;
    return true;
}

/* A region stretches or squeezes the spacing so that the longest line
 * fills it. */
void text_layout_run::fit_region()
{
    if (!has_region_)
        return;
    const tt_camera *camera = r_->transform->camera;
    float s = 1.0f;
    if (mode_ == TEXT_TRANSFORMS_ON && camera && camera->field_width > 0.0f)
        s = 2.0f / camera->field_width;
    const float T = X_ * s;
    float R = region_length_;
    const line_measure &longest = lines_[static_cast<size_t>(longest_)];
    // A line with a single visible character has no gaps that could be stretched, and a path
    // without an x component has nothing to scale.
    if (R != T && layout_.advance[0] != 0.0f && longest.visible > 1) {
        if (mode_ == TEXT_TRANSFORMS_ON) {
            const int32_t *e = r_->extent->pixel_extents;
            R = static_cast<float>(e[1] - e[0]) * s * R * 0.5f;
        }
        const tt_drawn_character &f = layout_.records[longest.first];
        const tt_drawn_character &l = layout_.records[longest.last];
        // The halves of the two end characters' boxes keep their size whatever the spacing, so
        // they are taken out of both widths before the factor is formed.
        const float c = (f.box2[0] + l.box2[0]) * 0.5f * s;
        if (T != c) {
            // With a block 100 wide, end boxes that contribute 10 and a region of 190 the factor
            // is (190 - 10) / (100 - 10) = 2, and the characters stand twice as far apart.
            const float factor = (R - c) / (T - c);
            layout_.advance[0] *= factor;
            r_->text->spacing *= factor;
            // The extents were computed with the old advance and have to follow it. Scaling x
            // alone is enough because the path has not been turned yet, so this step must come
            // before rotate_by_path.
            for (line_measure &line : lines_)
                line.extent[0] *= factor;
            X_ = R;
        }
    }
    X_ /= s;
}

void text_layout_run::rotate_by_path()
{
    if (path_angle_ == 0.0f)
        return;
    const double rad = path_angle_ / DEGREES;
    const float c = static_cast<float>(std::cos(rad)), s = static_cast<float>(std::sin(rad));
    auto turn = [&](float *v) {
        const float x = v[0] * c - v[1] * s;
        const float y = v[0] * s + v[1] * c;
        v[0] = x;
        v[1] = y;
    };
    // The advance, the line step and the extents are turned together, so an extent remains the
    // line's length times the advance. The block sizes X_ and Y_ stay measured along and across
    // the path, which is why align applies them through px_ and py_ for a region.
    turn(layout_.advance);
    turn(layout_.line_step);
    for (line_measure &line : lines_)
        turn(line.extent);
    // The text part's rotation includes the path angle by now, so the characters and their up
    // vector turn with the path.
    const double total = r_->text->rotation / DEGREES;
    layout_.rotation_cosine = static_cast<float>(std::cos(total));
    layout_.rotation_sine = static_cast<float>(std::sin(total));
}

void text_layout_run::align()
{
    // The up vector is the rotated x axis turned a quarter anticlockwise; for unrotated text it is
    // (0, 1, 0). Greeked boxes are raised along it.
    layout_.up[0] = -layout_.rotation_sine;
    layout_.up[1] = layout_.rotation_cosine;
    layout_.up[2] = 0.0f;
    const line_measure &longest = lines_[static_cast<size_t>(longest_)];
    std::memcpy(layout_.total_extent, longest.extent, sizeof layout_.total_extent);
    const float *a = layout_.advance;
    const float *L = layout_.line_step;
    float *P = start_;
    float *offset = layout_.alignment_offset;
    const tt_drawn_character &first = layout_.records[longest.first];
    const tt_drawn_character &last = layout_.records[longest.last];
    const int32_t code = r_->text->alignment[0];

    if (!has_region_) {
        // With this bit the reference point lies on the baseline of the last line, so the first
        // line starts the sum of the line steps above it. Sideways the start moves back by half or
        // all of the longest line's extent, for centring and for right alignment.
        if (code & ALIGN_REFERENCE_POINT) {
            P[0] += Sy_ * -py_;
            P[1] += Sy_ * px_;
            const int32_t h = code & ~ALIGN_REFERENCE_POINT;
            if (h == 0 || h == 4 || h == 8) {
                for (int k = 0; k < 3; ++k)
                    P[k] -= longest.extent[k] * 0.5f;
            } else if (h == 2 || h == 6 || h == 10) {
                for (int k = 0; k < 3; ++k)
                    P[k] -= longest.extent[k];
            }
        } else {
            // Codes ending in the pattern 0, 4, 8 centre the block on the point, and 2, 6, 10 put
            // its right edge there. The remaining codes 1, 5 and 9 start at the point and need no
            // move.
            if (code == 0 || code == 4 || code == 8) {
                offset[0] = -0.25f * (first.width + last.width);
                P[0] -= X_ * 0.5f;
            } else if (code == 2 || code == 6 || code == 10) {
                P[0] -= X_;
            }
            if ((code == 0 || code == 4 || code == 8 || code == 2 || code == 6 || code == 10 || code == 1 ||
                 code == 5 || code == 9) &&
                L[0] < 0.0f)
                P[0] += Sx_;
            // A path that runs leftwards starts at the right end of the block. With a block 100
            // wide and a first box of 10 the start moves 90 to the right.
            if (a[0] < 0.0f)
                P[0] += X_ - first.box2[0];
            if (L[1] > 0.0f)
                P[0] -= Sx_;
            // The three groups of codes put the middle, the bottom or the top of the block at the
            // point. With two lines, a line step of 25 and a block height of 45 the first baseline
            // moves by 2.5, by 25 or by -20 units.
            if (code >= 0 && code <= 2) {
                P[1] += Sy_ - Y_ * 0.5f;
                offset[1] = -0.25f * (first.width + last.width);
            } else if (code >= 4 && code <= 6) {
                P[1] += Sy_;
            } else if (code >= 8 && code <= 10) {
                P[1] -= Y_ - Sy_;
            }
            if (a[1] < 0.0f)
                P[1] += Y_ - first.box2[1];
            if (L[1] > 0.0f)
                P[1] -= Sy_;
            if (L[0] < 0.0f)
                P[1] -= Sy_;
            if (a[2] < 0.0f)
                P[2] += Z_;
        }
    } else {
        // In a region the block moves square to the path instead of along y. With Sy_ 25 and a
        // font size of 20 the move is 25 without a flag, which puts the last line on the path, 2.5
        // when centred and -20 at the top, which hangs the first line under it.
        const uint32_t flags = item_->region->options & TEXT_REGION_ALIGNMENT;
        float move = 0.0f;
        if (flags == 0)
            move = Sy_;
        else if (flags == TEXT_REGION_ALIGN_CENTER)
            move = (Sy_ - font_size_) * 0.5f;
        else if (flags == TEXT_REGION_ALIGN_TOP)
            move = -font_size_;
        P[0] += move * -py_;
        P[1] += move * px_;
        const float *path = r_->text->path;
        // A path against the region's direction starts from the far end, one character short of
        // the full width so that the first character still fits.
        if (path[0] < 0.0f) {
            P[0] += (X_ - first.width) * px_;
            P[1] += (X_ - first.width) * py_;
        }
        if (path[1] < 0.0f) {
            P[0] += (Y_ - first.height) * -py_;
            P[1] += (Y_ - first.height) * px_;
        }
        if (path[2] < 0.0f)
            P[2] += Z_;
    }
}

void text_layout_run::set_inverse_scales()
{
    float *inverse = layout_.inverse_scales;
    // With transforms off the layout stays in device units up to the driver, so the scales are
    // plain ones.
    if (mode_ == TEXT_TRANSFORMS_OFF && layout_.advance[2] == 0.0f) {
        inverse[0] = inverse[1] = inverse[2] = 1.0f;
        return;
    }
    float scale[3], centre[3];
    window_pixel_scale(r_, scale, centre);
    // The window-to-device scales map the camera's field, which need not
    // be square, onto the window: one of them is brought to the other by
    // the camera's aspect, so that a unit of the layout is as long across
    // as up and glyphs keep their shape.
    const tt_camera *camera = r_->transform->camera;
    const float camera_aspect = camera_aspect_of(camera);
    const float window_aspect = window_aspect_of(r_);
    const float q = camera && camera->projection == PROJECTION_STRETCHED ? window_aspect : camera_aspect;
    if (window_aspect > camera_aspect) {
        if (q != 0.0f)
            scale[1] /= q;
    } else {
        scale[0] *= q;
    }
    if (r_->transform->flags & TRANSFORM_RIGHT_HANDED)
        scale[0] = -scale[0];
    // The inverse scales take a distance in the layout back to the text's own space. A scale of
    // zero gives zero, which flattens that axis instead of dividing by it.
    for (int k = 0; k < 3; ++k)
        inverse[k] = scale[k] != 0.0f ? 1.0f / scale[k] : 0.0f;
}

// A size equal to the limit is still drawn in full: with a limit of 4 a size of 4 is drawn and a
// size of 3.9 is greeked.
bool text_layout_run::greeked() const { return greeking_limit_ > greek_size_; }

tt_net_rendition *text_layout_run::decoration_rendition()
{
    // Made on first use and kept for the run, since most texts have neither decorations nor
    // greeked lines and the rest need the same one for several lines.
    if (decoration_)
        return decoration_;
    tt_text_rendition *t = r_->text;
    if (!t->cached_line) {
        // The decoration line part belongs to the text part, as a cache.
        tt_line_rendition *line = clone_line_rendition(r_, r_->line);
        line->color = t->color;
        line->contrast_color = t->contrast_color;
        line->color_saved = t->second_color;
        line->contrast_saved = t->contrast_saved;
        const tt_display *display = r_->display;
        // The line weight follows the device's scale but is held to at least one pixel, so that a
        // small scale does not make the lines vanish.
        line->pixel_weight =
            std::max(1, static_cast<int32_t>(1.0f * (display ? display->device.line_weight_scale : 1.0f)));
        t->cached_line = line;
    }
    // When the cached line part is the one already in force no clone is needed. The extra
    // reference lets the destructor release both pointers without telling the cases apart.
    if (t->cached_line == r_->line) {
        ++r_->reference_count;
        decoration_ = r_;
        return decoration_;
    }
    decoration_ = clone_net_rendition(r_);
    // The clone's own line part is released before the cached one takes its place, and the cached
    // one gets a reference more because the text part keeps holding it.
    release_line_rendition(decoration_->line);
    decoration_->line = t->cached_line;
    ++t->cached_line->reference_count;
    return decoration_;
}

/* The corners of a line's box or a character's box, projected when the
 * layout is not already in device space. */
void text_layout_run::greek_box(const float corners[4][3], bool diagonals)
{
    tt_dc_point p[4];
    for (int i = 0; i < 4; ++i) {
        float out[3];
        // One corner that cannot be projected, for instance behind the near limit, drops the whole
        // box, since an outline with a corner missing would have the wrong shape.
        if (!project_layout_point(r_, &layout_, corners[i], out))
            return;
        p[i] = {out[0], out[1], out[2]};
    }
    tt_net_rendition *lines = decoration_rendition();
    if (r_->text->greeking_mode == GREEKING_BOX) {
        // The face changes are made on a clone, so the run's rendition keeps its own faces for the
        // text that follows.
        tt_net_rendition *box = clone_net_rendition(r_);
        box = modify_face_rendition(box);
        box->face->front_color = r_->text->color;
        box->face->back_color = r_->text->color;
        box->face->pattern = FACE_PATTERN_USER;
        box->face->user_pattern_level = 32;
        if (box->face->front)
            box->face->front->material.opacity = GREEK_BOX_OPACITY;
        if (auto routine = bound<tt_points_routine>(box, CALLBACK_DRAW_DC_FACE))
            routine(box, 4, p);
        else if (box->display && box->display->actions)
            box->display->actions->draw_dc_polygon(box, 4, p);
        free_net_rendition(box);
        return;
    }
    if (diagonals) {
        // The first polyline closes the box and runs on along one diagonal, and the second adds
        // the other: five strokes and one more, drawn with two calls.
        const tt_dc_point outline[6] = {p[0], p[1], p[2], p[3], p[0], p[2]};
        route_polyline(lines, 6, outline);
        const tt_dc_point other[2] = {p[1], p[3]};
        route_polyline(lines, 2, other);
        return;
    }
    const tt_dc_point outline[5] = {p[0], p[1], p[2], p[3], p[0]};
    route_polyline(lines, 5, outline);
    // Three lines at a quarter, half and three quarters of the height, parallel to the baseline,
    // stand in for the text inside the outline.
    for (int j = 1; j <= 3; ++j) {
        const float f = static_cast<float>(j) * 0.25f;
        const tt_dc_point inner[2] = {
            {p[0].x + f * (p[3].x - p[0].x), p[0].y + f * (p[3].y - p[0].y), p[0].z + f * (p[3].z - p[0].z)},
            {p[1].x + f * (p[2].x - p[1].x), p[1].y + f * (p[2].y - p[1].y), p[1].z + f * (p[2].z - p[1].z)},
        };
        route_polyline(lines, 2, inner);
    }
}

void text_layout_run::greek_line(int32_t index)
{
    const uint8_t mode = r_->text->greeking_mode;
    if (mode != GREEKING_LINES && mode != GREEKING_BOX)
        return;
    // When only positions are transformed the characters keep their device size, so one box over
    // the whole line would not match the places where they stand.
    if (mode_ == TEXT_TRANSFORMS_POSITION_ONLY) {
        greek_characters(index);
        return;
    }
    // The box runs from the start of the line along its extent and is as high as the largest font
    // size of the text, so it covers raised sizes within the line as well.
    const float S = layout_.largest_font_size;
    float K[4][3];
    for (int k = 0; k < 3; ++k) {
        K[0][k] = layout_.line_start[k];
        K[1][k] = K[0][k] + layout_.line_extent[k];
        K[2][k] = K[1][k] + S * layout_.up[k];
        K[3][k] = K[0][k] + S * layout_.up[k];
    }
    greek_box(K, false);
}

/* With only the character positions transformed, every character is
 * greeked by itself, from its own place and width. */
void text_layout_run::greek_characters(int32_t index)
{
    const line_measure &line = lines_[static_cast<size_t>(index)];
    const int32_t base = static_cast<int32_t>(item_->line_starts[index] - item_->codes);
    const float S = layout_.largest_font_size;
    // A greeked line does not go through place_line, so the records have no positions yet and the
    // places are worked out here from the advances.
    float Q[3];
    std::memcpy(Q, layout_.line_start, sizeof Q);
    int32_t previous = -1;
    for (int32_t j = 0; j < line.characters; ++j) {
        const int32_t i = base + j;
        tt_drawn_character &c = layout_.records[i];
        if (c.flags & DRAWN_CHARACTER_INVISIBLE)
            continue;
        if (previous >= 0) {
            const tt_drawn_character &p = layout_.records[previous];
            // From the middle of one character to the middle of the next is half of both advances,
            // plus the extra space.
            add_scaled(Q, layout_.advance, (p.advance + c.advance) * 0.5f + extra_);
        }
        previous = i;
        float K[4][3];
        std::memcpy(K[0], Q, sizeof K[0]);
        K[1][0] = K[0][0] + c.width * layout_.rotation_cosine;
        K[1][1] = K[0][1] + c.width * layout_.rotation_sine;
        K[1][2] = K[0][2];
        for (int k = 0; k < 3; ++k) {
            K[2][k] = K[1][k] + S * layout_.up[k];
            K[3][k] = K[0][k] + S * layout_.up[k];
        }
        greek_box(K, true);
    }
}

/* Places the characters of a line: layout and drawing positions, and
 * whether each can be seen. */
void text_layout_run::place_line(int32_t index)
{
    const line_measure &line = lines_[static_cast<size_t>(index)];
    const int32_t base = static_cast<int32_t>(item_->line_starts[index] - item_->codes);
    const float *a = layout_.advance;
    const bool reference_point = (r_->text->alignment[0] & ALIGN_REFERENCE_POINT) != 0;
    const bool follows = r_->text->rotation_follows_path == RENDITION_YES;
    float Q[3], D[3];
    std::memcpy(Q, layout_.line_start, sizeof Q);
    std::memcpy(D, layout_.line_start, sizeof D);
    int32_t previous = -1;
    for (int32_t j = 0; j < line.characters; ++j) {
        const int32_t i = base + j;
        tt_drawn_character &c = layout_.records[i];
        if (c.flags & DRAWN_CHARACTER_INVISIBLE)
            continue;
        if (previous < 0) {
            if (!reference_point) {
                // The start of the line is meant for the box along the path, while the character
                // is drawn by its box along the line. The shift is the difference of the two glyph
                // offsets, so that adding the box1 offset further down brings the glyph origin to
                // where the box2 offset from the line's start would put it.
                if (follows) {
                    const float *o1 = c.box1_offset, *o2 = c.box2_offset;
                    const float dx = (o2[0] * px_ - o2[1] * py_) - (o1[0] * a[0] - o1[1] * a[1]);
                    const float dy = (o2[0] * py_ + o2[1] * px_) - (o1[0] * a[1] + o1[1] * a[0]);
                    D[0] += dx;
                    D[1] += dy;
                    Q[0] = D[0];
                    Q[1] = D[1];
                } else {
                    float E, F;
                    if (a[0] < 0.0f && a[1] < 0.0f) {
                        E = -c.box1[0];
                        F = -c.height * a[0];
                    } else if (a[0] < 0.0f) {
                        E = c.width * a[0];
                        F = c.height;
                    } else if (a[1] < 0.0f) {
                        E = c.box1[0] * a[1];
                        F = 0.0f;
                    } else {
                        E = 0.0f;
                        F = c.height * a[1];
                    }
                    D[0] += E * a[0] + F * a[1];
                    D[1] += E * a[1] - F * a[0];
                }
            }
        } else {
            const tt_drawn_character &p = layout_.records[previous];
            if (follows) {
                // Positions are the left edges of boxes, while advances are measured between
                // middles, so half the difference of the box widths is added. Advances of 10 and
                // 10 with boxes of 12 and 8 give a step of 12.
                const float step = (p.box1[0] - c.box1[0] + p.advance + c.advance) * 0.5f + extra_;
                Q[0] += a[0] * step;
                Q[1] += a[1] * step;
            } else {
                add_scaled(Q, a, (p.advance + c.advance) * 0.5f + extra_);
                Q[0] += px_ * (p.box2[0] - c.box2[0]) * 0.5f;
                Q[1] += py_ * (p.box2[0] - c.box2[0]) * 0.5f;
            }
        }
        previous = i;
        // The layout position is recorded before the kerning, and cursors are placed by it. The
        // kerning then stays in the running position, so it pushes the rest of the line along too.
        std::memcpy(c.layout_position, Q, sizeof Q);
        add_scaled(Q, a, c.kerning);
        float *d = c.drawing_position;
        std::memcpy(d, Q, sizeof Q);
        // The offset moves the glyph square to the advance and goes into the drawing position
        // alone; the next character starts from the unshifted baseline.
        if (c.flags & DRAWN_CHARACTER_OFFSET) {
            d[0] += -a[1] * c.vertical_offset;
            d[1] += a[0] * c.vertical_offset;
        }
        if (!follows && !reference_point) {
            d[0] += c.box2_offset[0] * px_ - c.box2_offset[1] * py_;
            d[1] += c.box2_offset[0] * py_ + c.box2_offset[1] * px_;
        } else {
            d[0] += c.box1_offset[0] * a[0] - c.box1_offset[1] * a[1];
            d[1] += c.box1_offset[0] * a[1] + c.box1_offset[1] * a[0];
        }

        // Visibility of the character's box.
        const float bw = c.box2[0] - 1.0f, bh = c.box2[1] - 1.0f;
        const float corners[4][3] = {
            {d[0], d[1], d[2]}, {d[0] + bw, d[1], d[2]}, {d[0] + bw, d[1] + bh, d[2]}, {d[0], d[1] + bh, d[2]}};
        // With transforms off the box is already in device units and is tested against the window
        // and the cutting planes. With positions only transformed neither branch is taken, and the
        // character is left for the receiver to place and clip.
        if (mode_ == TEXT_TRANSFORMS_OFF) {
            if (!box_in_window(r_, d, bw, bh) || !box_inside_cutting_planes(r_, corners))
                c.flags |= DRAWN_CHARACTER_NOT_DRAWN;
        } else if (mode_ == TEXT_TRANSFORMS_ON) {
            float object[4][3], out[4][3], w[4];
            uint8_t codes[4];
            // The same way back into the text's space as in project_layout_point, needed because
            // the cull test applies the complete transform itself. The two must stay in step.
            for (int n = 0; n < 4; ++n)
                for (int k = 0; k < 3; ++k)
                    object[n][k] = (corners[n][k] - layout_.reference_start[k]) * layout_.inverse_scales[k] +
                                   (has_region_ ? 0.0f : item_->position[k]);
            if (shell_cull_test(nullptr, r_, 4, &object[0][0], &out[0][0], w, codes) == 0)
                c.flags |= DRAWN_CHARACTER_NOT_DRAWN;
            // The box extends the volume even when the cull test has just marked the character as
            // not drawn: the extent describes the text and not what the present view shows.
            if (bounds_segment_)
                extend_bounding_volume(object);
        }
    }
}

void text_layout_run::draw_decorations()
{
    const tt_text_rendition *t = r_->text;
    const bool on[3] = {t->underline == RENDITION_YES, t->strikethrough == RENDITION_YES,
                        t->overline == RENDITION_YES};
    if (!on[0] && !on[1] && !on[2])
        return;
    const float *a = layout_.advance;
    float u[3] = {-a[1], a[0], 0.0f};
    const float length = std::sqrt(u[0] * u[0] + u[1] * u[1]);
    // An advance that runs purely into the depth has no direction across it in the window plane,
    // so such text gets no decorations.
    if (length == 0.0f)
        return;
    for (float &v : u)
        v = v / length * font_size_;
    // The decorations start where the first character's box starts.
    float D[3];
    std::memcpy(D, layout_.line_start, sizeof D);
    const float at[3] = {UNDERLINE_AT, STRIKETHROUGH_AT, OVERLINE_AT};
    tt_dc_point segments[6];
    int32_t count = 0;
    for (int n = 0; n < 3; ++n) {
        if (!on[n])
            continue;
        float from[3], to[3];
        for (int k = 0; k < 3; ++k) {
            from[k] = D[k] + at[n] * u[k];
            to[k] = D[k] + layout_.line_extent[k] + at[n] * u[k];
        }
        float pf[3], pt[3];
        // If one end cannot be projected, the decorations of the whole line are left out, those
        // already collected included.
        if (!project_layout_point(r_, &layout_, from, pf) || !project_layout_point(r_, &layout_, to, pt))
            return;
        segments[count++] = {pf[0], pf[1], pf[2]};
        segments[count++] = {pt[0], pt[1], pt[2]};
    }
    // The negative count marks separate segments. An underline and an overline give four points
    // and a count of -4.
    route_polyline(decoration_rendition(), -count, segments);
}

void text_layout_run::draw_line(int32_t index)
{
    const line_measure &line = lines_[static_cast<size_t>(index)];
    const line_measure &longest = lines_[static_cast<size_t>(longest_)];
    layout_.line_index = index;
    // The start comes from the line's index and not from the line before, so an empty line that is
    // not drawn still takes up its room.
    for (int k = 0; k < 3; ++k)
        layout_.line_start[k] = start_[k] + static_cast<float>(index) * layout_.line_step[k];
    std::memcpy(layout_.line_extent, line.extent, sizeof layout_.line_extent);
    // The room that the line leaves against the longest one. Reduced lengths of 90 and 60 with no
    // extra space give 30: right justification moves the line by 30 and centring by 15.
    const float d = (longest.reduced - line.reduced) + static_cast<float>(longest.characters - line.characters) * extra_;
    const int32_t justification = r_->text->alignment[1];
    if (justification == TEXT_JUSTIFY_RIGHT)
        add_scaled(layout_.line_start, layout_.advance, d);
    else if (justification == TEXT_JUSTIFY_CENTRE)
        add_scaled(layout_.line_start, layout_.advance, d * 0.5f);

    // The line's characters: the text's own for the first line of a text
    // without left-out characters, else the visible ones copied out with
    // the map to their records.
    const int32_t base = static_cast<int32_t>(item_->line_starts[index] - item_->codes);
    // A null order tells the receiver that character i belongs to record i, which fits only the
    // first line of a text where nothing was left out. Other lines need the map, since their
    // records start further on or have gaps.
    if (layout_.invisible_count == 0 && index == 0) {
        layout_.characters = item_->line_starts[index];
        layout_.count = line.characters;
        layout_.order = nullptr;
    } else {
        scratch_.clear();
        if (!order_storage_)
            order_storage_ = pool_array<int32_t>(static_cast<size_t>(item_->character_count));
        layout_.order = order_storage_;
        for (int32_t j = 0; j < line.characters; ++j) {
            if (layout_.records[base + j].flags & DRAWN_CHARACTER_INVISIBLE)
                continue;
            // The size of the scratch array before the character is added is that character's
            // index in the copy, so the map entry must be written first.
            layout_.order[scratch_.size()] = base + j;
            scratch_.push_back(item_->codes[base + j]);
        }
        // The pointer is taken after the loop because a growing vector may move its storage.
        layout_.characters = scratch_.data();
        layout_.count = static_cast<int32_t>(scratch_.size());
    }
    if (line.visible == 0)
        return;

    // Decided before the characters are placed, so a greeked line sets no drawing positions and
    // does not extend the bounding volume.
    if (greeked()) {
        greek_line(index);
        return;
    }
    place_line(index);
    // The growth of a whole line is passed on in one go after its characters are placed, rather
    // than walking up the tree for each of them. The flag is cleared so that the next line reports
    // only its own growth.
    if (bounds_grown_) {
        bounds_grown_ = false;
        if (hold_bounds_)
            hold_text_bounds(bounds_segment_, held_volume_);
        else
            propagate_bounding_change(bounds_segment_, bounds_segment_->bounds, nullptr);
    }
    const tt_drawn_character &first = layout_.records[line.first];
    layout_.position = {first.drawing_position[0], first.drawing_position[1], first.drawing_position[2]};
    layout_.flags |= DRAWN_TEXT_PER_CHARACTER;
    route_text(r_, &layout_);
    draw_decorations();
}

/* With "transforms", when the extents of text are to be measured (the
 * display's change word asks for it, or the text is new or changed) and
 * the world keeps bounding volumes, the characters' boxes extend the
 * bounding volume of the text's segment: the text's extent in its own
 * space, which the text-bounding pass and the hither step read. A volume
 * the user fixed is left alone. The volume is the segment's, which other
 * threads read while a draw under the shared side runs: such a draw grows
 * a copy and holds it for the exclusive side (hold_text_bounds). */
void text_layout_run::choose_bounding_volume()
{
    bounds_segment_ = nullptr;
    bounds_grown_ = false;
    const tt_world *world = _TOLVAR;
    if (mode_ != TEXT_TRANSFORMS_ON || !world || !(world->system_flags & SYSTEM_BOUNDING_VOLUMES))
        return;
    // A text that is new or damaged is measured even when the display did not ask, so that its
    // segment's volume does not stay behind the change until the next request.
    const bool measure = (static_cast<uint32_t>(r_->display->change_word) & PASS_CHANGE_TEXT_BOUNDS) != 0 ||
                         (item_->geometry.header.change_flags & (CHANGED_DAMAGE | CHANGED_NEW)) != 0;
    tt_segment *owner = as_segment(item_->geometry.header.owner);
    if (!measure || !owner || !owner->bounds || (owner->bounds->flags & BOUNDING_FIXED))
        return;
    bounds_segment_ = owner;
    // Settled once for the whole draw. The copy is taken here and keeps growing from line to line,
    // so each hold passes on the growth of the earlier lines as well.
    hold_bounds_ = changes_must_wait();
    if (hold_bounds_)
        held_volume_ = *owner->bounds;
}

/* Grows the chosen volume (or its held copy) by a character's four
 * culling corners (in the text's space; a region's plane first carries
 * them into the segment's), made a cuboid first when it has another form. */
void text_layout_run::extend_bounding_volume(const float corners[4][3])
{
    tt_bounding *volume = hold_bounds_ ? &held_volume_ : bounds_segment_->bounds;
    // Points are added to a cuboid, so another form is converted first, on a copy that replaces
    // the volume only when the conversion succeeded. An empty volume needs no conversion, because
    // the first box builds it anew.
    if (volume->form != BOUNDING_CUBOID && !(volume->flags & BOUNDING_EMPTY)) {
        tt_bounding cuboid = *volume;
        convert_bounding_volume(BOUNDING_CUBOID, &cuboid, volume);
        if (cuboid.form != BOUNDING_CUBOID)
            return;
        *volume = cuboid;
    }
    float points[4][3];
    for (int n = 0; n < 4; ++n) {
        // The corners lie in the region's plane, and the matrix kept from lay_out_region takes
        // them into the segment's space as row vectors. Without a region they are there already.
        if (has_region_) {
            const float *m = region_matrix_;
            const float x = corners[n][0], y = corners[n][1], z = corners[n][2];
            for (int k = 0; k < 3; ++k)
                points[n][k] = x * m[k] + y * m[4 + k] + z * m[8 + k] + m[12 + k];
        } else {
            std::memcpy(points[n], corners[n], sizeof points[n]);
        }
    }
    if (volume->flags & BOUNDING_EMPTY) {
        bound_points_cuboid(4, &points[0][0], volume);
        bounds_grown_ = true;
        return;
    }
    // The flag is raised only when the points changed the volume, so redrawing a text whose extent
    // is already covered sends nothing up the tree.
    if (extend_bounding_by_points(&points[0][0], volume, 4))
        bounds_grown_ = true;
}

void text_layout_run::draw_lines()
{
    layout_.font = font_;
    layout_.text = item_;
    layout_.encoding = item_->encoding;
    layout_.second_vector[0] = px_;
    layout_.second_vector[1] = py_;
    layout_.width_factor = 1.0f;
    layout_.font_size_factor = 0.0f;
    layout_.offsets[0] = extra_;
    layout_.offsets[1] = 0.0f;
    layout_.path[0] = px_;
    layout_.path[1] = py_;
    const line_measure &longest = lines_[static_cast<size_t>(longest_)];
    layout_.total_length = longest.length;
    // Empty lines are passed over; the lines after them keep their places because draw_line works
    // from the index.
    for (int32_t i = 0; i < item_->line_count; ++i)
        if (item_->line_lengths[i] > 0)
            draw_line(i);
}

/* A cursor sits on a character of its line, after the end of the line, or
 * (a row the text does not have) at the text's start. */
void text_layout_run::draw_cursors()
{
    // A greeked text has no character positions for a cursor to stand on.
    if (greeked())
        return;
    const float *a = layout_.advance;
    for (tt_object_header *o = item_->characters; o; o = o->next) {
        if (o->type != TYPE_STRING_CURSOR || (o->flags & OBJECT_DELETED))
            continue;
        auto *cursor = reinterpret_cast<tt_string_cursor *>(o);
        float position[3];
        const int32_t row = cursor->row;
        if (row < 0 || row >= item_->line_count) {
            // No line to read: the cursor stands at the start of the text.
            float g = 0.0f;
            const char16_t underscore = u'_';
            if (measure_text_width(r_, 1, &underscore, item_->encoding, &g))
                continue;
            std::memcpy(position, start_, sizeof position);
            // draw_string_cursor expects the middle of the cursor and takes half its width off
            // again, so half a width is added for a cursor that should begin at this point.
            add_scaled(position, a, g * 0.5f);
            draw_string_cursor(r_, &layout_, position, cursor);
            continue;
        }
        const int32_t base = static_cast<int32_t>(item_->line_starts[row] - item_->codes);
        const int32_t length = item_->line_lengths[row];
        if (cursor->column >= 0 && cursor->column < length) {
            const tt_drawn_character &c = layout_.records[base + cursor->column];
            // A cursor on a left-out character has no place to stand, since place_line gave that
            // record no position.
            if (c.flags & DRAWN_CHARACTER_INVISIBLE)
                continue;
            position[0] = c.layout_position[0] + a[0] * c.box2[0] * 0.5f;
            position[1] = c.layout_position[1] + a[1] * c.box2[0] * 0.5f;
            position[2] = c.layout_position[2];
        } else {
            float g = 0.0f;
            const char16_t underscore = u'_';
            if (measure_text_width(r_, 1, &underscore, item_->encoding, &g))
                continue;
            const line_measure &line = lines_[static_cast<size_t>(row)];
            if (length == 0 || line.visible == 0) {
                for (int k = 0; k < 3; ++k)
                    position[k] = start_[k] + static_cast<float>(row) * layout_.line_step[k];
                add_scaled(position, a, g * 0.5f);
            } else {
                const tt_drawn_character &c = layout_.records[base + length - 1];
                if (c.flags & DRAWN_CHARACTER_INVISIBLE)
                    continue;
                std::memcpy(position, c.layout_position, sizeof position);
                // Past the end the cursor begins where the last box ends. With the last character
                // at x 100 and 10 wide and an underscore 8 wide the middle is 114, and the cursor
                // covers 110 to 118.
                add_scaled(position, a, g * 0.5f + c.box2[0]);
            }
        }
        draw_string_cursor(r_, &layout_, position, cursor);
    }
}

/* A text without characters shows only its cursors, as one "_" at its
 * position. */
void text_layout_run::draw_empty_text()
{
    bool has_cursor = false;
    for (tt_object_header *o = item_->characters; o; o = o->next)
        if (o->type == TYPE_STRING_CURSOR && !(o->flags & OBJECT_DELETED))
            has_cursor = true;
    if (!has_cursor || !r_->display || !r_->display->actions)
        return;
    char16_t codes[2] = {u'_', 0};
    int32_t line_length = 1;
    char16_t *line_start = codes;
    // A text item on the stack, made up just for this call. It has no cursors of its own, so if it
    // also measures to nothing the nested draw ends instead of calling on. It goes through the
    // display's action table and not straight to the standard action, so a replacement installed
    // there sees it too.
    tt_text underscore{};
    underscore.geometry.header.type = TYPE_TEXT;
    underscore.geometry.header.reference_count = 1;
    std::memcpy(underscore.position, item_->position, sizeof underscore.position);
    underscore.character_count = 1;
    underscore.line_count = 1;
    underscore.codes = codes;
    underscore.line_lengths = &line_length;
    underscore.line_starts = &line_start;
    underscore.encoding = item_->encoding;
    r_->display->actions->draw_3d_text(r_, &underscore.geometry.header);
}

void text_layout_run::draw()
{
    // These parts are read without further tests by the steps below, so a rendition that lacks one
    // of them draws nothing.
    if (!r_ || !r_->display || !r_->text || !r_->transform || !r_->extent)
        return;
    if (!prepare_rendition())
        return;
    if (!lay_out_region())
        return;
    // The order of these steps matters: the records choose the fonts that are measured, the
    // directions supply the advance for the extents, the fitting works while the path still lies
    // along x, and the alignment reads the turned vectors.
    make_character_records();
    convert_sizes();
    set_directions();
    if (!measure_lines()) {
        draw_empty_text();
        return;
    }
    fit_region();
    rotate_by_path();

    // The device position of the text.
    if (has_region_ && mode_ == TEXT_TRANSFORMS_ON) {
        const float origin[3] = {0.0f, 0.0f, 0.0f};
        if (!project(origin, start_))
            return;
    } else if (has_region_) {
        std::memcpy(start_, region_[0], sizeof start_);
    } else if (!project(item_->position, start_)) {
        return;
    }
    // The projected point is kept before align moves the start. project_layout_point and
    // place_line measure from it, and it stands for the text's own position there.
    std::memcpy(layout_.reference_start, start_, sizeof start_);
    align();
    set_inverse_scales();

    greek_size_ = layout_.largest_font_size;
    const tt_camera *camera = r_->transform->camera;
    if (mode_ == TEXT_TRANSFORMS_ON && camera && camera->projection == PROJECTION_PERSPECTIVE &&
        camera->distance > 0.0f) {
        float at[3];
        if (has_region_)
            for (int k = 0; k < 3; ++k)
                at[k] = (region_[0][k] + region_[1][k]) * 0.5f;
        else
            std::memcpy(at, item_->position, sizeof at);
        float along = 0.0f;
        for (int k = 0; k < 3; ++k)
            along += (at[k] - camera->position[k]) * camera->direction[k];
        // The depth of the text along the view as a share of the eye distance. Text twice as far
        // away as the target gives 2, so a font size of 20 is compared with the greeking limit as
        // 10. Depths at or before the near limit leave the size alone.
        const float f = along / camera->distance;
        if (f > r_->transform->near_limit)
            greek_size_ /= f;
    }
    // Must come before the lines, because place_line extends the volume chosen here as it goes.
    choose_bounding_volume();
    draw_lines();
    draw_cursors();
}

/* The held growth of a segment's volume, made under the exclusive side:
 * the volume becomes the grown copy (which started from it, and only
 * grew) merged with what it holds now, and the change goes up the tree as
 * the draw would have carried it. A segment gone meanwhile, or whose
 * volume was fixed or taken away, is left. */
void make_held_text_bounds(tt_object_header *object, void *data)
{
    tt_segment *segment = as_segment(object);
    if (!segment || !live(object) || !segment->bounds || (segment->bounds->flags & BOUNDING_FIXED))
        return;
    // The merge goes into a local copy, so the segment's volume is written, and the change sent up
    // the tree, only when the result differs from what it holds.
    tt_bounding grown = *static_cast<const tt_bounding *>(data);
    merge_bounding_volumes(segment->bounds, &grown, -1);
    if (compare_bounding_volumes(segment->bounds, &grown))
        return;
    copy_bounding_volume(segment->bounds, &grown);
    propagate_bounding_change(segment, segment->bounds, nullptr);
}

/* Adds a grown copy to the one held for the same segment: the union. */
void add_held_text_bounds(void *data, bool fresh, const void *argument)
{
    auto *held = static_cast<tt_bounding *>(data);
    // A fresh record has nothing in it to merge with, so the first growth is copied and later ones
    // are joined to it.
    const auto *grown = static_cast<const tt_bounding *>(argument);
    if (fresh)
        *held = *grown;
    else
        merge_bounding_volumes(grown, held, -1);
}

} // namespace

void hold_text_bounds(tt_segment *segment, const tt_bounding &grown)
{
    if (segment)
        hold_change(make_held_text_bounds, &segment->header, sizeof(tt_bounding), add_held_text_bounds, &grown);
}

// Adds to `volume` the growths still waiting that would reach `target`, so that a reader need not
// wait until they are made. Answers true when at least one of them was taken in; the held changes
// themselves stay in place.
bool merge_held_text_bounds(tt_segment *target, tt_bounding *volume)
{
    if (!target || !volume || !changes_held())
        return false;
    struct held_growth {
        tt_segment *segment;
        tt_bounding grown;
    };
    // The growths are copied out first and worked on afterwards, so the visit of the held changes
    // does nothing but collect.
    std::vector<held_growth> growths;
    visit_held_changes(
        make_held_text_bounds,
        [](tt_object_header *object, const void *data, void *argument) {
            if (tt_segment *segment = as_segment(object))
                static_cast<std::vector<held_growth> *>(argument)->push_back(
                    {segment, *static_cast<const tt_bounding *>(data)});
        },
        &growths);
    bool merged = false;
    for (held_growth &g : growths) {
        // Up the owners as the propagation goes: through each segment's
        // modelling matrices, stopping past a camera or a window.
        tt_segment *child = nullptr;
        // A growth lies in the space of its own segment. At every step to an owner it passes
        // through the modelling matrix of the segment just left, so on reaching the target it is
        // in the target's space.
        for (tt_segment *s = g.segment; s; s = as_segment(s->header.owner)) {
            if (child) {
                tt_matrix *m = nullptr;
                accumulate_modelling_matrices(child->attributes, &m);
                if (m) {
                    transform_bounding_volume(&g.grown, m->elements, &g.grown);
                    release_matrix_record(m);
                }
            }
            // The target is tested before the camera and window check, so a segment with a camera
            // can still receive the growth, but its owners do not.
            if (s == target) {
                if (volume->flags & BOUNDING_EMPTY)
                    *volume = g.grown;
                else
                    merge_bounding_volumes(&g.grown, volume, -1);
                merged = true;
                break;
            }
            if (s->segment_flags & (SEGMENT_HAS_CAMERA | SEGMENT_HAS_WINDOW))
                break;
            child = s;
        }
    }
    return merged;
}

// Answers -1 for a projected point and 0 for one that has no place on the device; callers test for
// zero. Points are row vectors, so the translation stands in elements 12 to 14.
int32_t project_text_point(const float *point, const tt_transform_rendition *transform, float *out, int32_t)
{
    if (!point || !transform || !out)
        return 0;
    // Without a complete matrix the point is handed back unchanged and counts as projected.
    if (!transform->complete) {
        std::memcpy(out, point, 3 * sizeof(float));
        return -1;
    }
    const float *m = transform->complete->elements;
    const float x = point[0], y = point[1], z = point[2];
    const float X = x * m[0] + y * m[4] + z * m[8] + m[12];
    const float Y = x * m[1] + y * m[5] + z * m[9] + m[13];
    const float Z = x * m[2] + y * m[6] + z * m[10] + m[14];
    // The modes without depth write a zero and return at once, so the depth clamp at the end
    // applies only to modes that carry a depth.
    switch (transform->projection_mode) {
    case PROJECTION_MODE_IDENTITY:
        out[0] = x;
        out[1] = y;
        out[2] = 0.0f;
        return -1;
    case PROJECTION_MODE_PLANAR:
        out[0] = x * m[0] + y * m[4] + m[12];
        out[1] = x * m[1] + y * m[5] + m[13];
        out[2] = 0.0f;
        return -1;
    case PROJECTION_MODE_AFFINE:
        out[0] = X;
        out[1] = Y;
        out[2] = 0.0f;
        return -1;
    case PROJECTION_MODE_PERSPECTIVE_DEPTH:
    case PROJECTION_MODE_PERSPECTIVE: {
        const float W = x * m[3] + y * m[7] + z * m[11] + m[15];
        // Written as a negated comparison, so a W that is not a number is refused along with one
        // at or before the near limit. Beyond it the division is used: X 300 with W 2 gives 150.
        if (!(W > transform->near_limit))
            return 0;
        out[0] = X / W;
        out[1] = Y / W;
        if (transform->projection_mode == PROJECTION_MODE_PERSPECTIVE) {
            out[2] = 0.0f;
            return -1;
        }
        out[2] = Z / W;
        break;
    }
    default:  // affine with depth
        out[0] = X;
        out[1] = Y;
        out[2] = Z;
        break;
    }
    if (transform->depth_clamp == RENDITION_YES) {
        if (out[2] < 0.0f)
            out[2] = 0.0f;
        else if (out[2] > transform->maximum_depth)
            out[2] = transform->maximum_depth;
    }
    return -1;
}

// Takes a point of the layout back into the text's space and projects it. With a reference start
// of 400, an inverse scale of 0.01 and a text position of 3, a layout x of 440 becomes 0.4 + 3 =
// 3.4 before projection.
int32_t project_layout_point(tt_net_rendition *rendition, const tt_drawn_text *layout, const float *point,
                             float *out)
{
    if (!rendition || !layout || !point || !out)
        return 0;
    if (rendition->text && rendition->text->transforms_mode == TEXT_TRANSFORMS_OFF) {
        std::memcpy(out, point, 3 * sizeof(float));
        return -1;
    }
    // For a text in a region the transform already holds the region's plane, whose origin is the
    // reference point, so the text's position must not be added again.
    const bool add_position = layout->text && !layout->text->region;
    float object[3];
    for (int k = 0; k < 3; ++k)
        object[k] = (point[k] - layout->reference_start[k]) * layout->inverse_scales[k] +
                    (add_position ? layout->text->position[k] : 0.0f);
    return project_text_point(object, rendition->transform, out, 0);
}

// Meant for layouts made by copy_text_layout, where the arrays hold `count` entries and the
// attributes are copies. The layout inside a text_layout_run is sized by the whole text and
// borrows its attributes, so it must not be given to this function.
void free_text_layout(tt_drawn_text *layout)
{
    if (!layout)
        return;
    const auto n = static_cast<size_t>(std::max(layout->count, 0));
    if (layout->records) {
        for (size_t i = 0; i < n; ++i) {
            free_net_rendition(layout->records[i].rendition);
            free_character_attributes(layout->records[i].attributes, 1);
        }
        pool_free(sizeof(tt_drawn_character) * n, layout->records);
    }
    if (layout->order)
        pool_free(sizeof(int32_t) * n, layout->order);
    if (layout->characters)
        pool_free(sizeof(char16_t) * n, const_cast<char16_t *>(layout->characters));
    pool_free(sizeof(tt_drawn_text), layout);
}

tt_drawn_text *copy_text_layout(const tt_drawn_text *layout)
{
    if (!layout)
        return nullptr;
    auto *copy = static_cast<tt_drawn_text *>(pool_alloc(sizeof(tt_drawn_text)));
    // The plain copy takes over every field. The four array pointers are cleared below so that the
    // copy does not share them, while others such as the font and the text still point to what the
    // source used.
    std::memcpy(copy, layout, sizeof(tt_drawn_text));
    const auto n = static_cast<size_t>(std::max(layout->count, 0));
    // The count is stored again without a negative value, because free_text_layout computes the
    // sizes of the arrays from it.
    copy->count = static_cast<int32_t>(n);
    copy->characters = nullptr;
    copy->records = nullptr;
    copy->order = nullptr;
    copy->per_character = nullptr;
    if (n == 0)
        return copy;
    auto *characters = pool_array<char16_t>(n);
    if (layout->characters)
        std::memcpy(characters, layout->characters, n * sizeof(char16_t));
    else
        std::memset(characters, 0, n * sizeof(char16_t));
    copy->characters = characters;
    if (layout->records) {
        // The copy keeps the line's records in the order of its characters,
        // so it needs no map of its own.
        copy->records = pool_array<tt_drawn_character>(n);
        copy->order = pool_array<int32_t>(n);
        for (size_t i = 0; i < n; ++i) {
            // The source's map leads from a character of the line to its record among those of the
            // whole text. With an order of 7, 9 the copy's records 0 and 1 come from records 7 and
            // 9.
            const int32_t from = layout->order ? layout->order[i] : static_cast<int32_t>(i);
            copy->records[i] = layout->records[from];
            // The attribute entry belongs to the text item: the copy keeps
            // one of its own, font names and all.
            copy->records[i].attributes = copy_character_attributes(layout->records[from].attributes, 1);
            // The copy holds a reference of its own, which keeps the renditions alive after the
            // run that made them has ended.
            if (copy->records[i].rendition)
                ++copy->records[i].rendition->reference_count;
            copy->order[i] = static_cast<int32_t>(i);
        }
    }
    return copy;
}

void draw_string_cursor(tt_net_rendition *rendition, const tt_drawn_text *layout, const float *position,
                        tt_string_cursor *cursor)
{
    if (!rendition || !layout || !position || !rendition->display || !rendition->options || !rendition->text)
        return;
    if (!(rendition->options->visible_and_selectable & VISIBLE_STRING_CURSORS))
        return;
    tt_display *display = rendition->display;
    // While the cursor is drawn the display names it, so that code reached through the callbacks
    // can tell the underscore from ordinary text. The former value is put back at the end; a
    // return added in between would have to restore it as well.
    tt_object_header *saved = display->drawn_string_cursor;
    display->drawn_string_cursor = cursor ? &cursor->header : nullptr;

    char16_t codes[2] = {u'_', 0};
    float g = 0.0f;
    if (measure_text_width(rendition, 1, codes, layout->encoding, &g) == 0) {
        int32_t line_length = 1;
        char16_t *line_start = codes;
        tt_text underscore{};
        underscore.geometry.header.type = TYPE_TEXT;
        underscore.geometry.header.reference_count = 1;
        if (layout->text)
            std::memcpy(underscore.position, layout->text->position, sizeof underscore.position);
        underscore.character_count = 1;
        underscore.line_count = 1;
        underscore.codes = codes;
        underscore.line_lengths = &line_length;
        underscore.line_starts = &line_start;
        underscore.encoding = layout->encoding;

        const tt_display_font *font = selected_text_font(rendition);
        const float size = font ? font_size_of(font) : layout->largest_font_size;
        const float *path = rendition->text->path;
        // The position given is the middle of the cursor, so half the underscore's width is taken
        // off along the path to reach the start of the glyph.
        float at[3] = {position[0] - g * 0.5f * path[0], position[1] - g * 0.5f * path[1], position[2]};
        bool shown = true;
        // In the other modes the box is compared directly with the window and the cutting planes.
        // With transforms on its units are not those of the device, and the cursor is passed on
        // untested.
        if (rendition->text->transforms_mode != TEXT_TRANSFORMS_ON) {
            const float corners[4][3] = {{at[0], at[1], at[2]},
                                         {at[0] + g - 1.0f, at[1], at[2]},
                                         {at[0] + g - 1.0f, at[1] + size - 1.0f, at[2]},
                                         {at[0], at[1] + size - 1.0f, at[2]}};
            shown = box_in_window(rendition, at, g - 1.0f, size - 1.0f) &&
                    box_inside_cutting_planes(rendition, corners);
        }
        if (shown) {
            tt_drawn_character record{};
            // The rendition is lent to the record without a further reference, so the record must
            // not go through the release that the records of a run get.
            record.rendition = rendition;
            std::memcpy(record.drawing_position, at, sizeof at);
            std::memcpy(record.layout_position, at, sizeof at);
            record.width = g;
            record.height = size;
            record.box1[0] = record.box2[0] = g;
            record.box1[1] = record.box2[1] = size;
            record.advance = g;
            // Starts as a copy of the text's layout so that the reference start, the inverse
            // scales and the directions carry over. What describes the characters is replaced,
            // with pointers to locals that hold only during the call, so a receiver that keeps the
            // layout has to copy it.
            tt_drawn_text one = *layout;
            one.text = &underscore;
            one.characters = codes;
            one.count = 1;
            one.position = {at[0], at[1], at[2]};
            std::memcpy(one.line_start, at, sizeof at);
            for (int k = 0; k < 3; ++k)
                one.line_extent[k] = one.total_extent[k] = g * layout->advance[k];
            one.records = &record;
            one.order = nullptr;
            one.invisible_count = 0;
            one.width_index = 0;
            one.line_index = 0;
            one.total_length = g;
            one.flags = DRAWN_TEXT_PER_CHARACTER;
            route_text(rendition, &one);
        }
    }
    display->drawn_string_cursor = saved;
}

void default_draw_3d_text(tt_net_rendition *rendition, tt_object_header *item)
{
    if (!rendition || !item || item->type != TYPE_TEXT)
        return;
    auto *text = reinterpret_cast<tt_text *>(item);
    // An empty text without a live cursor is turned away here, which saves cloning a rendition and
    // choosing a font for nothing.
    if (text->character_count <= 0) {
        bool has_cursor = false;
        for (tt_object_header *o = text->characters; o; o = o->next)
            if (o->type == TYPE_STRING_CURSOR && !(o->flags & OBJECT_DELETED))
                has_cursor = true;
        if (!has_cursor)
            return;
    }
    text_layout_run run(rendition, text);
    run.draw();
}

namespace {

/* The standard action of the draw_3d_text slot. */
struct text_layout_registration {
    // Runs during static initialisation and puts the function into the standard action table,
    // through which the draw_3d_text action is reached.
    text_layout_registration() { set_standard_action(&tt_driver_actions::draw_3d_text, &default_draw_3d_text); }
} const text_layout_registration_instance;

} // namespace
