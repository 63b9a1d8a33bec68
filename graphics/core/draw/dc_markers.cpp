/*
 * dc_markers.cpp - the standard device-coordinate markers and the glyph
 * interpreter (see dc_markers.h).
 *
 * Each distinct colour a run of markers draws in gets a bucket: a
 * rendition whose line and face colours are that colour, and the dots,
 * ellipses and polylines collected for it. The base bucket holds the
 * caller's rendition. Collected shapes go out per bucket at the end, so a
 * thousand markers cost a handful of driver calls; a glyph with the order
 * operation draws each shape at once instead, in program order.
 *
 * Glyph points are scaled by the marker's half sizes over the glyph's
 * size byte, mirrored about the reference point, rotated and rounded to
 * whole pixels around the rounded marker position. The vertices of one
 * fill polygon and the points of one polyline or arc are gathered in a
 * buffer of MARKER_VERTEX_LIMIT points; a fill polygon that would run
 * past it keeps the vertices gathered so far.
 *
 * Relies on the ellipse actions (draw/dc_ellipses) through the table in
 * use, circle_through_three_points (text/stroked_text) for three-point
 * arcs, rgb_to_pixel (draw/draw_services) and the colour-map message of
 * the error reporter.
 */
#include "draw/dc_markers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "attributes/attribute_words.h"
#include "attributes/glyph_definitions.h"
#include "attributes/line_styles.h"
#include "draw/draw_services.h"
#include "draw/pixel_values.h"
#include "runtime/errors.h"
#include "text/stroked_text.h"
#include "update/device_colors.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

constexpr float DEGREES_TO_RADIANS = 0.017453292f;

/* Operations of a glyph program (a byte n >= 2 is a polyline of n
 * points). */
constexpr int8_t GLYPH_DOT = 1;
constexpr int8_t GLYPH_END = 0;
constexpr int8_t GLYPH_FILL_START = -1;
constexpr int8_t GLYPH_FILL_NEXT = -2;
constexpr int8_t GLYPH_FILL_END = -3;
constexpr int8_t GLYPH_ELLIPSE = -4;
constexpr int8_t GLYPH_ARC = -5;
constexpr int8_t GLYPH_LINE = -6;
constexpr int8_t GLYPH_RAY = -7;
constexpr int8_t GLYPH_CONTRAST = -8;
constexpr int8_t GLYPH_MARKER_COLOR = -9;
constexpr int8_t GLYPH_RGB = -10;
constexpr int8_t GLYPH_MAP_INDEX = -11;
constexpr int8_t GLYPH_IN_ORDER = -12;

/* The step of a three-point arc. */
constexpr float ARC_STEP_DEGREES = 5.0f;

/* Filled flags of collected polylines. */
constexpr int8_t ENTRY_POLYGON = -1;
constexpr int8_t ENTRY_POLYLINE = 0;

// Centre and radii are in whole or half pixels, already scaled and placed. The radii count both
// end pixels of the box, so a box from -5 to 5 has a radius of 5.5.
struct ellipse_entry {
    tt_dc_point centre;
    tt_dc_point radii;
    bool filled;
};

/* One colour's rendition and collected shapes. */
struct color_bucket {
    // The pointer holds one reference that this struct does not release itself. The buckets move
    // when their vector grows, so bucket_list gives the reference back, once, in its destructor.
    tt_net_rendition *rendition;  // counted
    uint32_t color;
    std::vector<tt_dc_point> dots;
    std::vector<ellipse_entry> ellipses;
    std::vector<tt_dc_point> poly_points;
    // One count per entry, running in step with poly_filled. The points of all entries lie end to
    // end in poly_points, so an entry's start is the sum of the counts before it. A filled entry's
    // count includes the repeated first point.
    std::vector<int32_t> poly_counts;
    std::vector<int8_t> poly_filled;
};

const tt_driver_actions *actions_of(const tt_net_rendition *r)
{
    return r->display->actions;
}

/* A clone of `base` whose line and face colours are all `color`. */
tt_net_rendition *colored_rendition(tt_net_rendition *base, uint32_t color)
{
    // The parts reached through the clone may still be shared with the base. Line and face are
    // therefore cloned before their colours are written, and the old reference is given up only
    // after the copy has been taken from it. A missing line or face is left missing.
    tt_net_rendition *r = clone_net_rendition(base);
    if (r->line) {
        tt_line_rendition *line = clone_line_rendition(r, r->line);
        release_line_rendition(r->line);
        r->line = line;
        line->color = line->contrast_color = color;
    }
    if (r->face) {
        tt_face_rendition *face = clone_face_rendition(r, r->face);
        release_face_rendition(r->face);
        r->face = face;
        face->front_color = face->back_color = face->contrast_color = color;
    }
    return r;
}

/* A channel byte through the display's level table. */
uint32_t level_of(const tt_display *display, uint32_t channel)
{
    int32_t levels = display->device.intensity_levels;
    if (levels > 256)
        levels = 256;
    if (levels < 1)
        return channel;
    // Taking 0.01 off the level count keeps a full channel inside the table: with 16 levels, 255
    // gives 15.99 and so index 15, while 128 gives 8.03 and index 8. With fewer than one level the
    // channel byte is returned as it came.
    auto index = static_cast<int32_t>(static_cast<float>(channel) / 255.0f * (static_cast<float>(levels) - 0.01f));
    index = std::clamp(index, 0, levels - 1);
    return display->device.intensity_table[index];
}

/* The device colour of red, green and blue bytes on the rendition's
 * display; `cube` takes a colour-mapped display's colour cube directly
 * (the -10 operation) instead of rgb_to_pixel. */
uint32_t device_color(const tt_net_rendition *r, uint32_t red, uint32_t green, uint32_t blue, bool cube)
{
    const tt_display *display = r->display;
    const float rgb[3] = {static_cast<float>(red) / 255.0f, static_cast<float>(green) / 255.0f,
                          static_cast<float>(blue) / 255.0f};
    // This test comes before the colour mode, so the two-colour option holds on every kind of
    // display. A grey of exactly 0.5 takes the second entry.
    if (display->options.force_black_and_white)
        return color_grey(rgb) > 0.5f ? display->black_and_white[0] : display->black_and_white[1];
    const int32_t mode = display->device.color_mode;
    if (mode == COLOR_MODE_DIRECT) {
        uint32_t r8 = level_of(display, red), g8 = level_of(display, green), b8 = level_of(display, blue);
        // The weights add up to 1, so a grey made from equal channels keeps its value. They are
        // applied to the bytes after the level table, not to the incoming ones.
        if (rendition_forces_grayscale(r)) {
            const auto grey = static_cast<uint32_t>(0.3125f * static_cast<float>(r8) + 0.5f * static_cast<float>(g8) +
                                                    0.1875f * static_cast<float>(b8));
            r8 = g8 = b8 = grey;
        }
        return b8 | g8 << 8 | r8 << 16 | 0xFFu << 24;
    }
    if (mode == COLOR_MODE_GREY_LEVELS) {
        const float levels = static_cast<float>(display->device.intensity_levels);
        // The small subtraction keeps white on the last level: with 16 levels a grey of 1.0 gives
        // 15.999, which truncates to 15 and not to 16.
        const float at = color_grey(rgb) * (levels - 0.001f);
        return at > 0.0f ? static_cast<uint32_t>(at) : 0;
    }
    if (cube) {
        const int32_t *n = display->geometry.cube_sizes;
        auto level = [](uint32_t channel, int32_t count) {
            return static_cast<int32_t>(static_cast<float>(channel) / 255.0f * (static_cast<float>(count) - 0.001f));
        };
        // The cube index is a mixed-radix number with blue running fastest. With sizes 6, 6, 6,
        // red 255, green 128 and blue 0 give levels 5, 3 and 0, so the slot is cube_start + (5 x 6
        // + 3) x 6 + 0 = cube_start + 198.
        const int32_t rr = level(red, n[0]), gg = level(green, n[1]), bb = level(blue, n[2]);
        return static_cast<uint32_t>(display->geometry.cube_start + ((rr * n[1] + gg) * n[2] + bb));
    }
    const uint8_t bytes[3] = {static_cast<uint8_t>(red), static_cast<uint8_t>(green), static_cast<uint8_t>(blue)};
    uint32_t pixels[DITHER_PIXEL_LIMIT] = {};
    int32_t patterns[DITHER_PIXEL_LIMIT] = {};
    // rgb_to_pixel can fill a whole dither pattern, so it gets arrays of full size. A bucket has
    // just one colour word, so the first pixel alone is used, cut to its low 16 bits.
    rgb_to_pixel(bytes, r, pixels, patterns);
    return pixels[0] & 0xFFFFu;
}

/* The buckets of one call, released together. */
class bucket_list {
public:
    explicit bucket_list(tt_net_rendition *base)
    {
        // The caller's rendition is shared, not cloned. The extra reference is matched by the free
        // in the destructor, and it also makes restore_clipping see a count above 1 and clone
        // before changing anything.
        ++base->reference_count;
        buckets_.push_back({base, base->line ? base->line->color : 0u, {}, {}, {}, {}, {}});
    }
    ~bucket_list()
    {
        for (color_bucket &b : buckets_)
            free_net_rendition(b.rendition);
    }
    bucket_list(const bucket_list &) = delete;
    bucket_list &operator=(const bucket_list &) = delete;

    size_t base() const { return 0; }

    /* The bucket of a colour, appended when new. */
    size_t of_color(uint32_t color)
    {
        for (size_t i = 0; i < buckets_.size(); ++i)
            if (buckets_[i].color == color)
                return i;
        buckets_.push_back({colored_rendition(buckets_[0].rendition, color), color, {}, {}, {}, {}, {}});
        return buckets_.size() - 1;
    }

    color_bucket &operator[](size_t i) { return buckets_[i]; }
    size_t size() const { return buckets_.size(); }

private:
    std::vector<color_bucket> buckets_;
};

/* Makes the bucket's rendition clip its points again (points were found
 * outside the window under a rendition that claims none are). */
void restore_clipping(color_bucket &b)
{
    // Calling this again on the same bucket does nothing, since the flag is gone after the first
    // time. That lets the at-once drawing and the final pass both call it freely.
    if (!b.rendition->transform || !(b.rendition->transform->flags & TRANSFORM_NO_CLIPPING_NEEDED))
        return;
    tt_net_rendition *own = b.rendition;
    // A rendition that others also hold is swapped for a private clone before the flag is cleared.
    // Without that, the caller's own rendition would start clipping as well.
    if (own->reference_count > 1) {
        own = clone_net_rendition(b.rendition);
        free_net_rendition(b.rendition);
    }
    own = modify_transform_rendition(own);
    own->transform->flags &= ~TRANSFORM_NO_CLIPPING_NEEDED;
    b.rendition = own;
}

// A filled entry repeats its first point at the end. The polygon call gets count - 1 so that the
// repeat is left out, while the outline drawn after it needs the repeat to close. A square is
// stored as 5 points: 4 go to the fill and 5 to the polyline.
void draw_polyline_entry(tt_net_rendition *r, int32_t count, const tt_dc_point *points, bool filled)
{
    if (filled)
        actions_of(r)->draw_dc_polygon(r, count - 1, points);
    actions_of(r)->draw_dc_polyline(r, count, points);
}

/* The interpreter of one call. */
class glyph_runner {
public:
    glyph_runner(tt_net_rendition *rendition, bucket_list &buckets) : r_(rendition), buckets_(buckets)
    {
        const tt_transform_rendition *t = rendition->transform;
        // Points need checking only when the transform claims that no clipping is needed. Without
        // that claim the rendition is left to clip as it stands.
        window_checks_ = t && (t->flags & TRANSFORM_NO_CLIPPING_NEEDED);
        if (window_checks_)
            std::memcpy(bounds_, t->pixel_rectangle, sizeof bounds_);
        const int32_t *window = rendition->window ? rendition->window->pixel_rectangle
                                                  : (t ? t->pixel_rectangle : nullptr);
        // The longer window side in pixels, used to stretch lines and rays. The rectangle holds
        // first and last pixels, so 0 to 799 by 0 to 599 gives 800. With neither a window nor a
        // transform it stays 0.
        if (window)
            reach_ = static_cast<float>(std::max(window[1] - window[0] + 1, window[3] - window[2] + 1));
    }

    bool outside() const { return outside_; }

    void run_marker(const tt_glyph *glyph, const tt_dc_point &at, size_t marker_bucket, float rotation, float factor,
                    bool has_factor)
    {
        // The bucket and the ordering flag are set before the dot shortcut below, because emit_dot
        // reads both. Resetting current_ also stops a colour chosen by the previous marker's
        // program from carrying over.
        marker_bucket_ = current_ = marker_bucket;
        ordered_ = (glyph->flags & GLYPH_OPERATION_12) != 0;
        x0_ = static_cast<float>(static_cast<int32_t>(at.x + 0.5f));
        y0_ = static_cast<float>(static_cast<int32_t>(at.y + 0.5f));
        z_ = at.z;
        const tt_marker_rendition *marker = r_->marker;
        float half_width = marker->half_width, half_height = marker->half_height;
        // The factor is applied before the size test, so a small factor can turn a full glyph into
        // a dot.
        if (has_factor) {
            half_width *= factor;
            half_height *= factor;
        }
        // Both half sizes must be under the limit. The glyph program is then not run at all, and
        // the marker becomes one dot in its own colour.
        if (half_width < MARKER_DOT_LIMIT && half_height < MARKER_DOT_LIMIT) {
            emit_dot({x0_, y0_, z_});
            return;
        }
        const auto *program = reinterpret_cast<const int8_t *>(glyph->program);
        const int32_t length = static_cast<int32_t>(glyph->program_length);
        // The program needs its three header bytes: the size and the reference point. A size of 0
        // is refused because the scales below divide by it.
        if (!program || length < 3 || program[0] == 0)
            return;
        const float s = program[0];
        xr_ = program[1];
        yr_ = program[2];
        // Pixels per glyph unit. A half width of 8 over a size byte of 4 gives 2, so with no
        // mirroring or rotation a glyph x of 5 with reference x 1 lands 8 pixels from the marker.
        sx_ = half_width / s;
        sy_ = half_height / s;
        sine_ = 0.0f;
        cosine_ = 1.0f;
        if (rotation != 0.0f) {
            sine_ = std::sin(rotation * DEGREES_TO_RADIANS);
            cosine_ = std::cos(rotation * DEGREES_TO_RADIANS);
        }
        mirror_ = marker->mirror != 0;
        interpret(program, length);
    }

    /* The contrast bucket, made once per call. */
    size_t contrast_bucket()
    {
        if (!contrast_made_) {
            contrast_ = buckets_.of_color(r_->marker->contrast_color);
            contrast_made_ = true;
        }
        return contrast_;
    }

private:
    // Halves go upward on both sides of zero: 2.5 becomes 3 and -2.5 becomes -2, while -2.6
    // becomes -3. The 0.499 is what keeps a negative half from moving away from zero.
    static float round_half(float v) { return v > 0.0f ? std::trunc(v + 0.5f) : std::trunc(v - 0.499f); }

    /* A glyph point scaled and mirrored, before rotation. */
    void scaled(int8_t gx, int8_t gy, float *x, float *y) const
    {
        const float fx = gx, fy = gy;
        *x = (mirror_ ? -(fx + xr_) : fx - xr_) * sx_;
        *y = (fy - yr_) * sy_;
    }

    /* A point relative to the marker, rotated, rounded and placed. */
    tt_dc_point placed(float x, float y)
    {
        // Rotation by 90 degrees takes (4, 0) to (0, 4). Rounding comes after the rotation and
        // before the marker position is added; since that position is whole already, a glyph keeps
        // the same shape wherever it is placed.
        const float rx = x * cosine_ - y * sine_;
        const float ry = x * sine_ + y * cosine_;
        tt_dc_point p = {round_half(rx) + x0_, round_half(ry) + y0_, z_};
        check(p);
        return p;
    }

    tt_dc_point glyph_point(int8_t gx, int8_t gy)
    {
        float x, y;
        scaled(gx, gy, &x, &y);
        return placed(x, y);
    }

    void check(const tt_dc_point &p)
    {
        // The bounds are first x, last x, first y, last y, and points on the edge count as inside.
        // The flag is only ever set here, never cleared, because one stray point is enough to
        // require clipping.
        if (window_checks_ && (p.x < static_cast<float>(bounds_[0]) || p.x > static_cast<float>(bounds_[1]) ||
                               p.y < static_cast<float>(bounds_[2]) || p.y > static_cast<float>(bounds_[3])))
            outside_ = true;
    }

    color_bucket &bucket() { return buckets_[current_]; }

    /* The bucket's rendition, ready to draw at once. */
    tt_net_rendition *drawing_rendition()
    {
        // In ordered mode a shape goes out at once, so clipping has to be restored before this
        // very shape is drawn. Its points have been through check by then.
        if (outside_)
            restore_clipping(bucket());
        return bucket().rendition;
    }

    void emit_dot(const tt_dc_point &p)
    {
        if (ordered_) {
            tt_net_rendition *r = drawing_rendition();
            actions_of(r)->draw_dc_dots(r, 1, &p);
        } else {
            bucket().dots.push_back(p);
        }
    }

    // The outline is drawn for every ellipse, and the fill, when asked for, goes first so that the
    // outline stays on top.
    void emit_ellipse(const tt_dc_point &centre, const tt_dc_point &radii, bool filled)
    {
        if (ordered_) {
            tt_net_rendition *r = drawing_rendition();
            if (filled)
                actions_of(r)->draw_dc_ellipse(r, &centre, &radii);
            actions_of(r)->draw_dc_outline_ellipse(r, &centre, &radii);
        } else {
            bucket().ellipses.push_back({centre, radii, filled});
        }
    }

    void emit_polyline(const tt_dc_point *points, int32_t count, bool filled)
    {
        if (count < 2)
            return;
        if (ordered_) {
            draw_polyline_entry(drawing_rendition(), count, points, filled);
        } else {
            color_bucket &b = bucket();
            // The three vectors must grow together: the final pass finds the points of entry k by
            // adding up the counts before it.
            b.poly_points.insert(b.poly_points.end(), points, points + count);
            b.poly_counts.push_back(count);
            b.poly_filled.push_back(filled ? ENTRY_POLYGON : ENTRY_POLYLINE);
        }
    }

    /* A fill vertex; past the buffer's last vertex the rest are dropped,
     * so that the closing point still fits. */
    void add_vertex(const tt_dc_point &p)
    {
        if (fill_count_ < MARKER_VERTEX_LIMIT - 1)
            fill_[fill_count_++] = p;
    }

    void close_fill()
    {
        // Three or more vertices make a polygon and one makes a dot; two draw nothing. The copy of
        // the first vertex has room because add_vertex stops one short of the buffer's end. The
        // count is reset in every case, so the next polygon can begin.
        if (fill_count_ >= 3) {
            fill_[fill_count_] = fill_[0];
            emit_polyline(fill_, fill_count_ + 1, true);
        } else if (fill_count_ == 1) {
            emit_dot(fill_[0]);
        }
        fill_count_ = 0;
    }

    /* Points of a curve (arc or rotated ellipse): fill vertices inside a
     * fill section, else one polyline. */
    void emit_points(const tt_dc_point *points, int32_t count, bool closed_polygon)
    {
        if (in_fill_) {
            for (int32_t i = 0; i < count; ++i)
                add_vertex(points[i]);
        } else {
            emit_polyline(points, count, closed_polygon);
        }
    }

    void set_color(uint32_t color) { current_ = buckets_.of_color(color); }

    void map_index(uint8_t byte)
    {
        const tt_color_map_rendition *map = r_->window ? r_->window->color_map : nullptr;
        // A missing map counts as having 0 entries, so each index is then reported and the map is
        // not read further down. After a report the current colour stays as it was.
        const int32_t entries = map ? map->entry_count : 0;
        // Index bytes are unsigned here: a byte above 127 names an entry
        // beyond 127, never one before the map.
        const int32_t index = byte;
        if (byte > 127 || index >= entries) {
            report_color_map_offset(entries, index);
            return;
        }
        // On a colour-mapped display, or with a map that holds no colour words, the pixel is the
        // slot number, so base slot 16 and index 3 give 19. Otherwise the entry's stored word is
        // the colour.
        if (r_->display->device.color_mode == COLOR_MODE_MAPPED || !map->entries)
            set_color(static_cast<uint32_t>(map->base_slot) + static_cast<uint32_t>(index));
        else
            set_color(map->entries[index]);
    }

    void ellipse(int8_t x1, int8_t y1, int8_t x2, int8_t y2)
    {
        float ax, ay, bx, by;
        scaled(x1, y1, &ax, &ay);
        scaled(x2, y2, &bx, &by);
        // The box corners are rounded before rotation, so the radii come from whole pixels.
        // Corners at -5 and 5 give centre 0 and radius (10 + 1) / 2 = 5.5, which covers all 11
        // pixels.
        ax = round_half(ax);
        ay = round_half(ay);
        bx = round_half(bx);
        by = round_half(by);
        const float cx = 0.5f * (ax + bx), cy = 0.5f * (ay + by);
        const float rx = (std::fabs(ax - bx) + 1.0f) / 2.0f, ry = (std::fabs(ay - by) + 1.0f) / 2.0f;
        const bool filled = in_fill_;
        // A circle looks the same at any angle, so it stays with the ellipse action even when
        // rotated; so does an ellipse whose sine is 0. In a fill section such an ellipse is
        // emitted filled on its own and adds no vertices to the pending polygon.
        if (rx != ry && sine_ != 0.0f) {
            // A turned ellipse is no longer axis-aligned: draw it by points.
            const float m = std::max(rx, ry);
            // The number of points grows with the square root of the larger radius. A radius of
            // 30.5 gives e = 6 and 24 points, 15 degrees apart, if the buffer allows. The cap
            // leaves one place for the closing point.
            int32_t e = static_cast<int32_t>(std::sqrt(m) + 0.5f);
            e = std::clamp(e, 2, 100);
            const int32_t n = std::min(4 * e, MARKER_VERTEX_LIMIT - 1);
            tt_dc_point points[MARKER_VERTEX_LIMIT];
            for (int32_t i = 0; i < n; ++i) {
                const float a = static_cast<float>(i) * (360.0f / static_cast<float>(n)) * DEGREES_TO_RADIANS;
                points[i] = placed(cx + rx * std::cos(a), cy + ry * std::sin(a));
            }
            points[n] = points[0];
            // Inside a fill the n points join the pending polygon without the repeat, since
            // close_fill adds its own closing point. Outside a fill the repeated first point
            // closes the outline.
            if (in_fill_)
                emit_points(points, n, true);
            else
                emit_polyline(points, n + 1, false);
            return;
        }
        const tt_dc_point centre = placed(cx, cy);
        const tt_dc_point radii = {rx, ry, 0.0f};
        emit_ellipse(centre, radii, filled);
    }

    void arc(int8_t x1, int8_t y1, int8_t x2, int8_t y2, int8_t x3, int8_t y3)
    {
        float s[3] = {0.0f, 0.0f, 0.0f}, m[3] = {0.0f, 0.0f, 0.0f}, e[3] = {0.0f, 0.0f, 0.0f};
        scaled(x1, y1, &s[0], &s[1]);
        scaled(x2, y2, &m[0], &m[1]);
        scaled(x3, y3, &e[0], &e[1]);
        tt_dc_point points[MARKER_VERTEX_LIMIT];
        float centre[3], radius[3], normal[3], sweep = 0.0f;
        // The one three-point circle of the system (the conics code has a
        // fit without the sweep: fit_circle_three_points).
        if (!circle_through_three_points(s, radius, centre, m, e, normal, &sweep)) {
            points[0] = placed(s[0], s[1]);
            points[1] = placed(m[0], m[1]);
            points[2] = placed(e[0], e[1]);
            emit_points(points, 3, false);
            return;
        }
        int32_t count = 0;
        // The curve is centre + radius x cos + normal x sin, from angle 0 up to the sweep. A sweep
        // of 12 degrees gives points at 0, 5 and 10, and the exact end point is added after the
        // loop, 4 in all. Stopping at the limit less 1 keeps a place for that end point.
        for (float a = 0.0f; a < sweep && count < MARKER_VERTEX_LIMIT - 1; a += ARC_STEP_DEGREES) {
            const float c = std::cos(a * DEGREES_TO_RADIANS), sn = std::sin(a * DEGREES_TO_RADIANS);
            points[count++] =
                placed(centre[0] + radius[0] * c + normal[0] * sn, centre[1] + radius[1] * c + normal[1] * sn);
        }
        points[count++] = placed(e[0], e[1]);
        emit_points(points, count, false);
    }

    void line_across(int8_t x1, int8_t y1, int8_t x2, int8_t y2, bool both_ways)
    {
        const tt_dc_point p1 = glyph_point(x1, y1), p2 = glyph_point(x2, y2);
        // The points are whole pixels, so two different ones are at least 1 apart on some axis and
        // the stretched line covers at least the window's longer side. With a reach of 800, points
        // (100, 100) and (103, 100) give a step of 2400: a line runs from x = -2300 to 2500, a ray
        // from 100 to 2500. Equal points give a line of no length.
        const float dx = reach_ * (p2.x - p1.x), dy = reach_ * (p2.y - p1.y);
        tt_dc_point points[2] = {p1, {p1.x + dx, p1.y + dy, z_}};
        if (both_ways)
            points[0] = {p1.x - dx, p1.y - dy, z_};
        // The stretched ends will usually lie outside the window, and glyph_point checked only the
        // two original points. Checking the ends turns clipping back on when it is needed.
        check(points[0]);
        check(points[1]);
        emit_polyline(points, 2, false);
    }

    void interpret(const int8_t *program, int32_t length)
    {
        in_fill_ = false;
        fill_count_ = 0;
        int32_t at = 3;
        // True when the operation's operand bytes all lie within the program. A program cut off in
        // the middle of an operation ends there, and the shapes before it are kept.
        auto has = [&](int32_t bytes) { return at + bytes <= length; };
        while (at < length) {
            const int8_t op = program[at++];
            if (op == GLYPH_END)
                break;
            if (op >= 1) {
                const int32_t n = op;
                if (!has(2 * n))
                    break;
                // In a fill section even a one-point operation is a vertex, not a dot. Several
                // point operations and arcs can thus build one polygon together.
                if (in_fill_) {
                    for (int32_t i = 0; i < n; ++i)
                        add_vertex(glyph_point(program[at + 2 * i], program[at + 2 * i + 1]));
                } else if (n == GLYPH_DOT) {
                    dot(program[at], program[at + 1]);
                } else {
                    // The count is a signed byte, so it is at most 127 and the points always fit.
                    tt_dc_point points[128];
                    for (int32_t i = 0; i < n; ++i)
                        points[i] = glyph_point(program[at + 2 * i], program[at + 2 * i + 1]);
                    emit_polyline(points, n, false);
                }
                at += 2 * n;
                continue;
            }
            switch (op) {
            case GLYPH_FILL_START:
                in_fill_ = true;
                // Vertices still pending from an earlier start are dropped, not drawn.
                fill_count_ = 0;
                break;
            case GLYPH_FILL_NEXT:
                // Ends one polygon and stays in the fill section, so the points that follow begin
                // another.
                close_fill();
                break;
            case GLYPH_FILL_END:
                close_fill();
                in_fill_ = false;
                break;
            case GLYPH_ELLIPSE:
                // A plain break would leave only the switch and carry on reading the program, so
                // the cut-off cases return through finish, which still closes a pending fill.
                if (!has(4))
                    return finish();
                ellipse(program[at], program[at + 1], program[at + 2], program[at + 3]);
                at += 4;
                break;
            case GLYPH_ARC:
                if (!has(6))
                    return finish();
                arc(program[at], program[at + 1], program[at + 2], program[at + 3], program[at + 4], program[at + 5]);
                at += 6;
                break;
            case GLYPH_LINE:
            case GLYPH_RAY:
                if (!has(4))
                    return finish();
                line_across(program[at], program[at + 1], program[at + 2], program[at + 3], op == GLYPH_LINE);
                at += 4;
                break;
            case GLYPH_CONTRAST:
                current_ = contrast_bucket();
                break;
            case GLYPH_MARKER_COLOR:
                current_ = marker_bucket_;
                break;
            case GLYPH_RGB:
                if (!has(3))
                    return finish();
                set_color(device_color(r_, static_cast<uint8_t>(program[at]), static_cast<uint8_t>(program[at + 1]),
                                       static_cast<uint8_t>(program[at + 2]), true));
                at += 3;
                break;
            case GLYPH_MAP_INDEX:
                if (!has(1))
                    return finish();
                map_index(static_cast<uint8_t>(program[at]));
                at += 1;
                break;
            // Nothing happens at this point: the ordering comes from the glyph's flags, read
            // before the program starts, and so holds for the whole glyph. Unknown operations are
            // skipped as single bytes, and whatever follows them is read as the next operation.
            case GLYPH_IN_ORDER:
            default:
                break;
            }
        }
        finish();
    }

    /* The end of the program closes a pending fill polygon. */
    void finish()
    {
        if (in_fill_)
            close_fill();
        in_fill_ = false;
    }

    void dot(int8_t gx, int8_t gy)
    {
        const tt_dc_point p = glyph_point(gx, gy);
        // When a glyph unit is smaller than a pixel both ways, a plain dot is enough. The absolute
        // values are needed because a negative size byte makes the scales negative. At 3 pixels a
        // unit the dot becomes a filled ellipse of radius (3 + 1) / 2 = 2.
        if (std::fabs(sx_) < 1.0f && std::fabs(sy_) < 1.0f) {
            emit_dot(p);
            return;
        }
        // One glyph unit across, as an ellipse box of one unit would be.
        const tt_dc_point radii = {(std::fabs(sx_) + 1.0f) / 2.0f, (std::fabs(sy_) + 1.0f) / 2.0f, 0.0f};
        emit_ellipse(p, radii, true);
    }

    tt_net_rendition *r_;
    bucket_list &buckets_;
    bool window_checks_ = false;
    int32_t bounds_[4] = {0, 0, 0, 0};
    float reach_ = 0.0f;
    bool outside_ = false;
    size_t current_ = 0, marker_bucket_ = 0, contrast_ = 0;
    bool contrast_made_ = false;
    bool ordered_ = false;
    bool in_fill_ = false;
    float x0_ = 0.0f, y0_ = 0.0f, z_ = 0.0f;
    float xr_ = 0.0f, yr_ = 0.0f, sx_ = 1.0f, sy_ = 1.0f;
    float sine_ = 0.0f, cosine_ = 1.0f;
    bool mirror_ = false;
    tt_dc_point fill_[MARKER_VERTEX_LIMIT];
    int32_t fill_count_ = 0;
};

/* The colour word of a per-marker colour on the rendition's display. */
uint32_t marker_color(const tt_net_rendition *r, uint32_t word)
{
    // Red is in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, and the alpha byte is not
    // read. The word 0xFFFF8000 is red 255, green 128, blue 0.
    return device_color(r, (word >> 16) & 0xFFu, (word >> 8) & 0xFFu, word & 0xFFu, false);
}

/* The stroke part of the marker part: a solid line in the marker colours
 * of `weight` pixels, made once and cached; its face part the same. */
tt_line_rendition *stroke_part(tt_net_rendition *r, int32_t weight)
{
    tt_marker_rendition *marker = r->marker;
    if (marker->cached_lines[0])
        return marker->cached_lines[0];
    tt_line_rendition *stroke = clone_line_rendition(r, r->line);
    tt_line_style *solid = r->line_styles ? r->line_styles->solid : nullptr;
    // The clone holds a reference on the style it came with. That one is given back and one is
    // taken on the solid style, so the counts stay right when the stroke is released.
    if (stroke->style != solid) {
        free_line_style(stroke->style);
        stroke->style = solid;
        if (solid)
            retain_line_style(solid);
    }
    stroke->color = marker->color;
    stroke->contrast_color = marker->contrast_color;
    stroke->pixel_weight = weight;
    stroke->weight = static_cast<float>(weight);
    stroke->draw_flags = 0;
    marker->cached_lines[0] = stroke;
    return stroke;
}

tt_face_rendition *stroke_face_part(tt_net_rendition *r, tt_line_rendition *stroke)
{
    if (!stroke->cached_face) {
        tt_face_rendition *face = clone_face_rendition(r, r->face);
        face->front_color = face->back_color = stroke->color;
        face->contrast_color = stroke->contrast_color;
        stroke->cached_face = face;
    }
    return stroke->cached_face;
}

/* The clone both polymarker defaults draw with. */
tt_net_rendition *marker_rendition(tt_net_rendition *rendition, int32_t weight)
{
    tt_net_rendition *r = clone_net_rendition(rendition);
    // All three parts are needed: the colours come from the marker, while line and face are the
    // sources that get cloned. If one is missing, the clone keeps the line and face it has.
    if (r->marker && r->line && r->face) {
        tt_line_rendition *stroke = stroke_part(r, weight);
        // The marker's cache keeps the reference it got at creation, and the clone takes another
        // of its own. Freeing the clone then leaves the cached stroke alive; the face below works
        // the same way.
        ++stroke->reference_count;
        release_line_rendition(r->line);
        r->line = stroke;
        tt_face_rendition *face = stroke_face_part(r, stroke);
        ++face->reference_count;
        release_face_rendition(r->face);
        r->face = face;
    }
    const tt_transform_rendition *t = r->transform;
    // A transform with no displacement and its marker flag already set is used as it is. Otherwise
    // the clone's transform is changed, and its change key moves with it so that it differs from
    // the source's key.
    if (t && (t->face_displacement != 0.0f || !t->marker_flag)) {
        r = modify_transform_rendition(r);
        r->transform->change_key += 1000000;
        r->transform->face_displacement = 0.0f;
        r->transform->marker_flag = -1;
    }
    return r;
}

/* The device's unit line weight in whole pixels. */
int32_t unit_line_weight(const tt_display *display)
{
    const float scale = display->device.line_weight_scale;
    // Rounds to the nearest whole weight but never below 1: 0.3 gives 1, 1.4 gives 1 and 2.5 gives
    // 3.
    const auto weight = static_cast<int32_t>(scale + 0.5f);
    return weight > 1 ? weight : 1;
}

} // namespace

// Works in two passes. The first runs the glyph for each marker, sorting its shapes into buckets
// by colour; the second sends each bucket out as dots, then ellipses, then polylines. Null colours
// mean the rendition's own, null rotations mean 0 degrees and null sizes leave the marker's size
// alone. Shapes of different kinds or colours may therefore be drawn in another order than the
// program's, except for glyphs with the order operation, which leave nothing for the second pass.
void draw_dc_marker_glyphs(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                           const uint32_t *colors, int32_t single, const float *rotations, const float *sizes)
{
    if (!rendition || !rendition->display || !rendition->marker || !points || count <= 0)
        return;
    const tt_glyph *glyph = rendition->marker->glyph;
    if (!glyph)
        return;
    bucket_list buckets(rendition);
    glyph_runner runner(rendition, buckets);
    // Buckets are drawn in the order they were made. Making the contrast bucket before any
    // per-marker colour puts contrast shapes beneath the coloured ones, unless one of those
    // colours shares an earlier bucket.
    if (glyph->flags & GLYPH_OPERATION_8_9)
        runner.contrast_bucket();
    size_t single_bucket = buckets.base();
    // A single colour is converted and looked up once here, not again for each marker.
    if (colors && single)
        single_bucket = buckets.of_color(marker_color(rendition, colors[0]));
    for (int32_t i = 0; i < count; ++i) {
        size_t bucket = buckets.base();
        if (colors)
            bucket = single ? single_bucket : buckets.of_color(marker_color(rendition, colors[i]));
        runner.run_marker(glyph, points[i], bucket, rotations ? rotations[i] : 0.0f, sizes ? sizes[i] : 1.0f,
                          sizes != nullptr);
    }
    for (size_t i = 0; i < buckets.size(); ++i) {
        color_bucket &b = buckets[i];
        // Whether any point fell outside is known only after all markers have run, so buckets
        // filled before the first such point are put right here too.
        if (runner.outside())
            restore_clipping(b);
        tt_net_rendition *r = b.rendition;
        if (!b.dots.empty())
            actions_of(r)->draw_dc_dots(r, static_cast<int32_t>(b.dots.size()), b.dots.data());
        for (const ellipse_entry &e : b.ellipses) {
            if (e.filled)
                actions_of(r)->draw_dc_ellipse(r, &e.centre, &e.radii);
            actions_of(r)->draw_dc_outline_ellipse(r, &e.centre, &e.radii);
        }
        // Offset of the current entry in poly_points: counts of 4 and 3 start at 0 and 4.
        size_t first = 0;
        for (size_t k = 0; k < b.poly_counts.size(); ++k) {
            draw_polyline_entry(r, b.poly_counts[k], b.poly_points.data() + first, b.poly_filled[k] == ENTRY_POLYGON);
            first += static_cast<size_t>(b.poly_counts[k]);
        }
    }
}

void default_draw_dc_polymarker(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                const float *rotations, const float *sizes)
{
    if (!rendition || !rendition->display || count <= 0 || !points)
        return;
    // The clone carries the marker's stroke and face, so the base bucket already draws in the
    // marker colour and no colour array is passed on. It is freed after the glyph call, whose
    // buckets have given back their references by then.
    tt_net_rendition *r = marker_rendition(rendition, unit_line_weight(rendition->display));
    draw_dc_marker_glyphs(r, count, points, nullptr, 0, rotations, sizes);
    free_net_rendition(r);
}

void default_draw_dc_colorized_polymarker(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                          const uint32_t *colors, int32_t single, const float *rotations,
                                          const float *sizes)
{
    if (!rendition || !rendition->display || count <= 0 || !points)
        return;
    // The line is 1 pixel wide here, whatever the device's unit weight. The stroke's own colours
    // matter little, since each per-marker colour gets its bucket from a clone with line and face
    // recoloured.
    tt_net_rendition *r = marker_rendition(rendition, 1);
    draw_dc_marker_glyphs(r, count, points, colors, single, rotations, sizes);
    free_net_rendition(r);
}

namespace {

/* The standard actions of the device-coordinate marker slots. */
struct dc_marker_registration {
    dc_marker_registration()
    {
        set_standard_action(&tt_driver_actions::draw_dc_polymarker, &default_draw_dc_polymarker);
        set_standard_action(&tt_driver_actions::draw_dc_colorized_polymarker, &default_draw_dc_colorized_polymarker);
    }
} const dc_marker_registration_instance;

} // namespace
