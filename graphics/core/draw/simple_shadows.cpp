/*
 * simple_shadows.cpp - the record, frame, pixel size, blur and draw
 * decision of simple shadows (see simple_shadows.h).
 *
 * The blur is the 5 x 5 binomial filter (1 4 6 4 1) x (1 4 6 4 1) / 256,
 * applied separably in integers and rounded once, (sum + 128) >> 8, so a
 * lone covered pixel of 255 becomes a 5 x 5 patch whose centre is 36.
 */
#include "draw/simple_shadows.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "attributes/attribute_words.h"
#include "attributes/cameras.h"
#include "attributes/driver.h"
#include "attributes/material.h"
#include "attributes/textures.h"
#include "database/change_marks.h"
#include "database/change_words.h"
#include "database/containers.h"
#include "database/encodings.h"
#include "database/geometry_records.h"
#include "database/segments.h"
#include "update/device_projection.h"
#include "draw/hidden_surface_passes.h"
#include "draw/segment_walk.h"
#include "database/geometry_words.h"
#include "geometry/image.h"
#include "geometry/insert_frame.h"
#include "geometry/shell.h"
#include "math/compute_matrix.h"
#include "draw/bounds_walk.h"
#include "runtime/events.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "runtime/world.h"
#include "update/absent_drivers.h"
#include "update/cache_release.h"
#include "update/device_defaults.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "attributes/driver_options.h"
#include "update/net_rendition.h"
#include "update/quick_moves.h"
#include "update/view_folding.h"
#include "update/window_drawing.h"
#include "update/window_redraw.h"

namespace {

float dot3(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross3(const float *a, const float *b, float *out)
{
    // The three products go through locals first, so that out may be the same array as a or b
    // without spoiling the later terms.
    const float x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

bool normalise3(float *v)
{
    const float length = std::sqrt(dot3(v, v));
    // Written as a negated comparison so that a NaN length is refused along with zero. A refused
    // vector is left as it was, and the callers that test the result turn it into an early return.
    if (!(length > 0.0f))
        return false;
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
    return true;
}

/* The axis (0, 1, 2) the light runs along, or -1. */
int32_t light_axis(const float *light)
{
    // Expects a unit vector. At most one component can exceed 0.99 in size, since two would give a
    // length above 1, so the first hit is the answer. The sign is dropped: (0, 0, -1) gives 2 just
    // as (0, 0, 1) does.
    for (int32_t i = 0; i < 3; ++i)
        if (std::fabs(light[i]) > 0.99f)
            return i;
    return -1;
}

bool usable(const tt_bounding *b, int16_t form)
{
    // Accepts a bound only in the form asked for. The bound that subtree_bounds did not fill stays
    // empty and is refused here, which is how later code tells the two apart.
    return b && b->form == form && !(b->flags & BOUNDING_EMPTY);
}

int32_t usable_pixels(int32_t side, int32_t blurring)
{
    // One blur pass spreads coverage by 2 pixels on either side, so each pass costs 4 pixels of
    // the side: 1024 with one pass leaves 1020. The sum is done in 64 bits because a large
    // blurring value would overflow 32, and the result is held at 8 or more so that callers can
    // divide by it.
    const int64_t n = static_cast<int64_t>(side) - 4 * static_cast<int64_t>(blurring < 0 ? 0 : blurring);
    return n < 8 ? 8 : static_cast<int32_t>(n);
}

bool interrupted(tt_display *display) { return display && check_update_interrupt(display) != 0; }

} // namespace

tt_simple_shadow *new_simple_shadow()
{
    // The zeroed record starts with neither image nor texture and with generated, placed and
    // covered at 0, so the first draw that gets as far as the record generates the shadow.
    return static_cast<tt_simple_shadow *>(pool_alloc_zeroed(sizeof(tt_simple_shadow)));
}

void free_simple_shadow(tt_simple_shadow *shadow)
{
    if (!shadow)
        return;
    // The texture holds its own reference to the image, apart from the record's, so both have to
    // be given back before the record's memory goes.
    if (shadow->texture)
        release_reference(&shadow->texture->header);
    if (shadow->image)
        release_reference(&shadow->image->geometry.header);
    pool_free(sizeof(tt_simple_shadow), shadow);
}

// Works out the square the shadow is drawn in, seen along the light, and the quad on the plane
// that shows it. Every refusal comes before the first write to record or frame, so a false result
// leaves both as they were. The light vector points from the item towards the light.
bool compute_shadow_frame(const float plane[4], const float light_in[3], int32_t blurring, float pixel_size,
                          const tt_bounding *cuboid, const tt_bounding *sphere, tt_simple_shadow *record,
                          tt_shadow_frame *frame)
{
    float n[3] = {plane[0], plane[1], plane[2]}, light[3] = {light_in[0], light_in[1], light_in[2]};
    const float n_length = std::sqrt(dot3(n, n));
    if (!normalise3(n) || !normalise3(light))
        return false;
    // The constant of the plane has to be scaled by the same length as its normal, taken before
    // normalising; otherwise a plane given as (0, 0, 2, -4) would not lie at z = 2.
    const float d = plane[3] / n_length;
    const int32_t b = blurring < 0 ? 0 : blurring;
    const int32_t u = usable_pixels(SHADOW_DRAWING_SIDE, b);
    const int32_t half = u / 2;
    const float zoom = static_cast<float>(SHADOW_DRAWING_SIDE) / static_cast<float>(u);
    const float s = pixel_size;
    // The largest half extent that still fits the drawing image at the wanted pixel size once the
    // blur margin is taken off. With s = 0.25 and one blur pass it is 0.25 * 510 = 127.5.
    const float limit = s * static_cast<float>(half);
    const float k = dot3(n, light);

    tt_shadow_frame f{};
    float h, w;
    const int32_t axis = light_axis(light);
    // A light along a coordinate axis that also meets the plane nearly head on lets the cuboid's
    // sides serve as the extents directly, which is a tighter fit than the sphere. The conditions
    // must match those in subtree_bounds, since that function fills just the bound this branch
    // asks for.
    if (k > 0.99f && axis >= 0) {
        if (!usable(cuboid, BOUNDING_CUBOID))
            return false;
        float extent[3];
        for (int32_t i = 0; i < 3; ++i) {
            f.target[i] = (cuboid->cuboid.min[i] + cuboid->cuboid.max[i]) * 0.5f;
            extent[i] = (cuboid->cuboid.max[i] - cuboid->cuboid.min[i]) * 0.5f;
        }
        static const float ups[3][3] = {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
        std::memcpy(f.y_axis, ups[axis], sizeof f.y_axis);
        cross3(light, f.y_axis, f.x_axis);
        std::memcpy(f.q_axis, f.y_axis, sizeof f.q_axis);
        // Picks the cuboid extents that run along x_axis and y_axis. For a light along z, y_axis
        // is x and x_axis is z cross x = y, so h comes from extent 1 and w from extent 0. Changing
        // the table of up vectors means changing these two with it.
        static const int32_t h_from[3] = {2, 0, 1}, w_from[3] = {1, 2, 0};
        h = extent[h_from[axis]];
        w = extent[w_from[axis]];
    } else {
        // The division by k below would throw the shadow towards infinity as the light comes level
        // with the plane, and a light from behind has a negative k, so both are refused.
        if (k < 0.01f)
            return false;
        if (!usable(sphere, BOUNDING_SPHERE))
            return false;
        std::memcpy(f.target, sphere->sphere.centre, sizeof f.target);
        h = w = sphere->sphere.radius;
        if (k > 0.99f) {
            static const float z[3] = {0, 0, 1}, y[3] = {0, 1, 0};
            cross3(light, z, f.x_axis);
            if (dot3(f.x_axis, f.x_axis) == 0.0f)
                cross3(light, y, f.x_axis);
        } else
            cross3(light, n, f.x_axis);
        normalise3(f.x_axis);
        cross3(f.x_axis, light, f.y_axis);
        normalise3(f.y_axis);
        // q_axis lies in the plane and matches y_axis as seen from the light. A slanting light
        // stretches the shadow by 1 / k, so the unit vector is lengthened by that: at k = 0.5 a
        // step of 1 along y_axis covers 2 on the plane.
        cross3(f.x_axis, n, f.q_axis);
        normalise3(f.q_axis);
        for (float &c : f.q_axis)
            c /= k;
    }
    // Slides the target along the light until it meets the plane. With the plane z = 0, the light
    // (0, 0, 1) and a target at height 5, t is -5 and the centre lands at height 0.
    const float t = -(dot3(n, f.target) + d) / k;
    for (int32_t i = 0; i < 3; ++i)
        f.centre[i] = f.target[i] + t * light[i];

    const float g = std::fmax(h, w);
    // No pixel size yet, or an item too large for it: the whole drawing image is used and the
    // pixel size follows from the item. The field is widened by zoom, and h and w by the same
    // absolute margin, so that the blur has room on all four sides.
    if (g > limit || s == 0.0f) {
        h += g * (zoom - 1.0f);
        w += g * (zoom - 1.0f);
        f.half_field = g * zoom;
        f.side = SHADOW_DRAWING_SIDE;
    } else {
        // Here the pixel size is kept and the side follows. With s = 0.25, h = 2, w = 1 and one
        // blur pass, ph is 8 + 2 = 10 and pw is 4 + 2 = 6, so h becomes 2.5 and w 1.5. Adding 0.99
        // rounds a part pixel up.
        const int32_t ph = static_cast<int32_t>(h / s + 0.99f) + 2 * b;
        const int32_t pw = static_cast<int32_t>(w / s + 0.99f) + 2 * b;
        h = s * static_cast<float>(ph);
        w = s * static_cast<float>(pw);
        // The side is the smallest power of two that holds the larger full extent. For ph = 10 and
        // pw = 6, big is 20, side 32 and half_field 0.25 * 32 / 2 = 4. Anything above 512 goes
        // straight to the full drawing side.
        const int32_t big = 2 * (ph > pw ? ph : pw);
        int32_t side = 2;
        if (big > 512)
            side = SHADOW_DRAWING_SIDE;
        else
            while (side < big)
                side *= 2;
        f.side = side;
        f.half_field = s * static_cast<float>(side) / 2.0f;
    }
    f.half_extents[0] = h;
    f.half_extents[1] = w;

    // The corners run in strip order, so that vertices 0 1 2 and 1 2 3 make the two triangles.
    // shadow_quad_vertices lists its texture parameters in the same order.
    static const float signs[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (int32_t corner = 0; corner < 4; ++corner)
        for (int32_t i = 0; i < 3; ++i)
            record->points[corner][i] =
                f.centre[i] + signs[corner][0] * h * f.x_axis[i] + signs[corner][1] * w * f.q_axis[i];
    // The fifth point is the foot of the target on the plane. place_shadow_quad measures later
    // moves against it, so it must be stored together with the corners.
    std::memcpy(record->points[4], f.centre, sizeof f.centre);
    // The share of the square image that the quad covers in each direction: 2.5 / 4 = 0.625 and
    // 1.5 / 4 = 0.375 in the example above. An empty field gives 1 instead of a division by zero.
    record->texture_scale[0] = f.half_field > 0.0f ? h / f.half_field : 1.0f;
    record->texture_scale[1] = f.half_field > 0.0f ? w / f.half_field : 1.0f;
    if (frame)
        *frame = f;
    return true;
}

float measure_shadow_pixel_size(const float plane[4], const float light_in[3], int32_t image_side, int32_t blurring,
                                const tt_bounding *cuboid, const tt_bounding *sphere)
{
    float n[3] = {plane[0], plane[1], plane[2]}, light[3] = {light_in[0], light_in[1], light_in[2]};
    if (!normalise3(n) || !normalise3(light))
        return 0.0f;
    // The span is divided by the pixels left after the blur margin, not by the whole side. A span
    // of 10.2 on a side of 1024 with one blur pass gives 10.2 / 1020 = 0.01 per pixel. A result of
    // 0 means that nothing could be measured.
    const int32_t pixels = usable_pixels(image_side, blurring);
    const float k = dot3(n, light);
    const int32_t axis = light_axis(light);
    float across;
    if (k > 0.99f && axis >= 0) {
        if (!usable(cuboid, BOUNDING_CUBOID))
            return 0.0f;
        float extent[3];
        for (int32_t i = 0; i < 3; ++i)
            extent[i] = cuboid->cuboid.max[i] - cuboid->cuboid.min[i];
        // The two directions across the light. Full extents are compared here, while
        // compute_shadow_frame works with halves, which is why the sphere's case below doubles the
        // radius.
        static const int32_t first[3] = {1, 2, 0}, second[3] = {2, 0, 1};
        across = std::fmax(extent[first[axis]], extent[second[axis]]);
    } else {
        if (!usable(sphere, BOUNDING_SPHERE))
            return 0.0f;
        across = 2.0f * sphere->sphere.radius;
    }
    return across / static_cast<float>(pixels);
}

// Turns a white on black drawing into white pixels whose alpha is the blurred coverage. Returns -1
// when there is something to show, and 0 for an empty drawing, an unusable image or an interrupted
// update; generate_simple_shadow stores the result as covered.
int32_t blur_shadow_pixels(tt_image *image, int32_t blurring, tt_display *display)
{
    if (interrupted(display))
        return 0;
    if (!image || !image->rows || image->width <= 0 || image->height <= 0)
        return 0;
    const int32_t width = image->width, height = image->height;
    bool any = false;
    for (int32_t r = 0; r < height; ++r) {
        uint8_t *p = image->rows[r];
        for (int32_t c = 0; c < width; ++c, p += 4) {
            // The coverage is read from the second byte before the colour bytes are overwritten.
            // The casters are drawn in equal amounts of the three colours, so one of them is
            // enough.
            const uint8_t coverage = p[1];
            p[0] = p[1] = p[2] = 255;
            p[3] = coverage;
            any = any || coverage != 0;
        }
    }
    if (!any)
        return 0;

    static const int32_t kernel[5] = {1, 4, 6, 4, 1};
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // The row sums need a buffer of their own: written back into the image, they would be read
    // again by their neighbours. They are also kept unrounded, up to 255 * 16 = 4080, which does
    // not fit a byte.
    std::vector<int32_t> across(count);
    for (int32_t pass = 0; pass < blurring; ++pass) {
        if (interrupted(display))
            return 0;
        if (height < 3)
            break;
        // Along the rows, then down the columns; outside the image counts as 0.
        for (int32_t r = 0; r < height; ++r) {
            const uint8_t *row = image->rows[r];
            for (int32_t c = 0; c < width; ++c) {
                int32_t sum = 0;
                for (int32_t j = -2; j <= 2; ++j)
                    if (c + j >= 0 && c + j < width)
                        sum += kernel[j + 2] * row[4 * (c + j) + 3];
                across[static_cast<size_t>(r) * width + c] = sum;
            }
        }
        // Reads only the row sums, so it can write straight into the image. The last two rows and
        // columns are not written here; the loop at the end clears them.
        for (int32_t r = 0; r <= height - 3; ++r)
            for (int32_t c = 0; c <= width - 3; ++c) {
                int32_t sum = 0;
                for (int32_t i = -2; i <= 2; ++i)
                    if (r + i >= 0 && r + i < height)
                        sum += kernel[i + 2] * across[static_cast<size_t>(r + i) * width + c];
                // The largest sum is 4080 * 16 = 65280, which rounds to 255, so the byte cannot
                // overflow. A lone pixel of 255 leaves (255 + 128) >> 8 = 1 at the corners of its
                // patch.
                image->rows[r][4 * c + 3] = static_cast<uint8_t>((sum + 128) >> 8);
            }
    }
    if (interrupted(display))
        return 0;
    for (int32_t r = 0; r < height; ++r) {
        uint8_t *row = image->rows[r];
        // Clears a border of two pixels, with or without blur passes. The texture is clamped and
        // filtered, so coverage left at the rim would be smeared outwards to a hard edge.
        const bool edge_row = r < 2 || r >= height - 2;
        for (int32_t c = 0; c < width; ++c)
            if (edge_row || c < 2 || c >= width - 2)
                row[4 * c + 3] = 0;
    }
    return -1;
}

int32_t blur_shadow_image(tt_image *image, tt_net_rendition *rendition)
{
    // Without an effects part one blur pass is taken; without a rendition there is also no
    // display, and the blur then runs without asking for interrupts.
    const int32_t blurring = rendition && rendition->effects ? rendition->effects->shadow_blurring : 1;
    return blur_shadow_pixels(image, blurring, rendition ? rendition->display : nullptr);
}

// Decides whether a segment gets a shadow in this pass, without touching the record.
// set_up_simple_shadow asks it first and notes pending changes even when the answer is no.
bool simple_shadow_drawn(const tt_net_rendition *rendition, int32_t pass_word, uint32_t change_word,
                         uint32_t contains)
{
    if (!rendition || !rendition->effects || !rendition->options)
        return false;
    // Word 0 is "on" (set by "on" alone), word 1 the request ("on" or "auto").
    if (rendition->effects->auto_shadow[0] == 0)
        return false;
    if (pass_word < 0 || !(change_word & 0x2))
        return false;
    // Bit 0x40 of the algorithm word is ignored: with no other bit set, no hidden-surface
    // algorithm is chosen and no shadow is drawn.
    if ((static_cast<uint32_t>(rendition->options->hsr_algorithm) & ~0x40u) == 0)
        return false;
    // Faces count only when the subtree contains them and they are visible. The other kind of
    // content, bit 0x100000, is enough by itself whatever the visibility.
    const bool faces = (contains & 0x1) && (rendition->options->visibility & 0x1);
    return faces || (contains & 0x100000) != 0;
}

void shadow_quad_vertices(const tt_simple_shadow *shadow, bool left_handed, float points[12], float parameters[12])
{
    static const float right[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    static const float left[4][2] = {{1, 0}, {0, 0}, {1, 1}, {0, 1}};
    // The two tables differ in u alone, mirrored left to right, so the same corners can show the
    // image either way round.
    const float (*uv)[2] = left_handed ? left : right;
    for (int32_t v = 0; v < 4; ++v) {
        std::memcpy(points + 3 * v, shadow->points[v], 3 * sizeof(float));
        float u = uv[v][0], w = uv[v][1];
        // Shrinks the parameters about the middle of the image, because the quad covers only the
        // central part of it. With a scale of 0.5, 0 becomes 0.25 and 1 becomes 0.75.
        if (shadow->texture_scale[0] != 1.0f)
            u = (u - 0.5f) * shadow->texture_scale[0] + 0.5f;
        if (shadow->texture_scale[1] != 1.0f)
            w = (w - 0.5f) * shadow->texture_scale[1] + 0.5f;
        parameters[3 * v] = u;
        parameters[3 * v + 1] = w;
        parameters[3 * v + 2] = 0.0f;
    }
}

// Moves a finished shadow without drawing its image again. This holds only for a pure translation:
// the outline seen from the light is then unchanged and just its foot on the plane shifts.
bool place_shadow_quad(tt_simple_shadow *shadow, const float plane[4], const float light_in[3], const float target[3])
{
    // Set before the tests, so a shadow that cannot be placed is not tried again on the next draw
    // unless something marks it as unplaced.
    shadow->placed = -1;
    float n[3] = {plane[0], plane[1], plane[2]}, light[3] = {light_in[0], light_in[1], light_in[2]};
    const float n_length = std::sqrt(dot3(n, n));
    if (!normalise3(n) || !normalise3(light))
        return false;
    const float k = dot3(n, light);
    if (k < 0.01f)
        return false;
    const float t = -(dot3(n, target) + plane[3] / n_length) / k;
    // The whole shift is worked out before a point moves, because the stored centre it is measured
    // from is itself one of the points moved. With the plane z = 0, light (0, 0, 1), old centre
    // (0, 0, 0) and target (3, 0, 5), the foot is (3, 0, 0) and so is the shift.
    float shift[3];
    for (int32_t i = 0; i < 3; ++i)
        shift[i] = target[i] + t * light[i] - shadow->points[4][i];
    for (float *point : shadow->points)
        for (int32_t i = 0; i < 3; ++i)
            point[i] += shift[i];
    return true;
}

/* ---- the shadow steps of the segment walk and the shadow image ----
 *
 * The image of a shadow is drawn by a private display of the OpenGL
 * driver: an off-screen image display (its target the main display's
 * 1024 x 1024 drawing image) that no driver list holds, so that updates
 * never visit it; the main display keeps it as its auxiliary driver and
 * stops it when it stops itself. Its update draws the shadowed segment
 * through shadow_camera_walk, white on black, seen from the light. */

namespace {

constexpr uint32_t SHADOW_GEOMETRY_REDRAW = 0x2;
constexpr uint32_t SHADOW_INVALID = CHANGED_TRANSFORM;     // a transform changed in the subtree
constexpr uint32_t SHADOW_MOVED = CHANGED_TRANSLATION;     // the subtree only moved
constexpr uint32_t SHADOW_DISPLAY_STARTED = 0x1, SHADOW_DISPLAY_FAILED = 0x2;
constexpr uint32_t SHADOW_UPDATE_CHANGES = 0x4139F;        // what the shadow display's update redraws
constexpr int32_t SHADOW_DEBUG_IMAGE = 0x100000;           // the OpenGL driver draws into an image
constexpr int32_t SHADOW_DEBUG_SOFTWARE = 0x1100000;       // ... with software rendering
constexpr float BYTE_TO_UNIT = 0.003921608f;
constexpr uint32_t SHADOW_PASSES_OFF = 0xC056A;             // passes the camera walk leaves out
// Differs from the mask above by bit 0x2, the quick-move request. The camera walk clears that bit
// once at the top; shadow_segment_walk tests it and leaves out a segment that arrives with it set.
constexpr uint32_t SHADOW_SUBTREE_PASSES_OFF = 0xC0568;     // ... and the subtree walk
constexpr uint32_t SHADOW_CASTER_VISIBILITY = 0x2301;
constexpr uint32_t SHADOW_QUAD_TRANSFORM_OFF = 0x10383;     // lighting, back-face culling, clip planes, no clipping
constexpr uint32_t SHADOW_TRANSPARENCY_PASS = 0x20000;
constexpr uint32_t SHADOW_QUAD_DATA_FLAGS = 0x807840;
constexpr int32_t SHADOW_WINDOWS_REQUESTED = 0x10, SHADOW_QUICK_MOVES_REQUESTED = 0x2;
constexpr uint32_t SHADOW_VIEW_CULLING = HEURISTIC_VIEW_FRUSTUM_CULLING, SHADOW_SIZE_CULLING = HEURISTIC_MAXIMUM_EXTENT;
constexpr uint32_t SHADOW_PLANES_PASS = 0x2000;

// Finds the shadow record in the segment's driver cache. With make set it creates the cache and
// the record as needed; without it the result may be null, so callers that only update an existing
// shadow must test it.
tt_simple_shadow *shadow_record(tt_segment *segment, bool make)
{
    auto *cache = static_cast<tt_driver_cache *>(segment->driver_cache);
    if (!cache) {
        if (!make)
            return nullptr;
        cache = new_driver_cache();
        segment->driver_cache = cache;
    }
    if (!cache->simple_shadow && make)
        cache->simple_shadow = new_simple_shadow();
    return cache->simple_shadow;
}

void release_shadow_image(tt_simple_shadow *shadow)
{
    if (shadow->image)
        release_reference(&shadow->image->geometry.header);
    // Must be cleared, since shadow_camera_walk takes a null image as the sign to make a new one.
    // The pixels may live on for a while through the texture's own reference.
    shadow->image = nullptr;
}

/* The subtree's bounds the shadow's geometry needs: the cuboid for a
 * light along an axis and nearly along the plane's normal, else the
 * sphere. False when the light lies within 0.01 of the plane. */
bool subtree_bounds(tt_segment *segment, const tt_net_rendition *rendition, tt_bounding *cuboid,
                    tt_bounding *sphere)
{
    const tt_effects_rendition *e = rendition->effects;
    float n[3] = {e->shadow_plane[0], e->shadow_plane[1], e->shadow_plane[2]};
    float light[3] = {e->shadow_light[0], e->shadow_light[1], e->shadow_light[2]};
    *cuboid = empty_bounds(BOUNDING_CUBOID);
    *sphere = empty_bounds(BOUNDING_SPHERE);
    if (!normalise3(n) || !normalise3(light))
        return false;
    const float k = dot3(n, light);
    // Only one bound is walked for; the other stays empty. The thresholds are those of
    // compute_shadow_frame, and a change to one side alone would leave it looking at an empty
    // bound. True means that a walk was made, not that it found geometry, so the callers still
    // check the bound.
    tt_bounding *wanted = nullptr;
    if (k > 0.99f && light_axis(light) >= 0)
        wanted = cuboid;
    else if (k < 0.01f)
        return false;
    else
        wanted = sphere;
    // The walk's modelling matrix already holds the segment's own.
    bound_segment_tree(rendition->transform->modelling, segment, wanted, BOUNDS_DEFAULT_VISIBILITY,
                       BOUNDS_IGNORE_VISIBILITY | BOUNDS_OWN_MATRIX_APPLIED);
    return true;
}

/* A new image of side x side pixels of format 7 for the shadows: opaque
 * black, marked not opaque and counted, its bottom-up rows made. */
tt_image *new_shadow_image(int32_t side)
{
    tt_image *image = new_image_record(nullptr, 0.0f, 0.0f, 0.0f, side, side, IMAGE_BGRA, 0, IMAGE_CREATE_CLEAR,
                                       nullptr);
    if (!image)
        return nullptr;
    // Its alpha is the coverage: device copies of it must keep it.
    image->image_flags |= IMAGE_NOT_OPAQUE;
    if (_TOLVAR)
        _TOLVAR->non_opaque_images += 1;
    image_flipped_row_table(image);
    return image;
}

/* ---- the private shadow display ---- */

int32_t shadow_driver_entry(tt_driver *driver, int32_t request)
{
    // A resolver installed in the world goes first, the built-in lookup by name second. With
    // neither, the answer is 0, which start_shadow_display takes as a failed start.
    tt_driver_function entry = nullptr;
    if (tt_world *world = _TOLVAR; world && world->driver_resolver)
        entry = world->driver_resolver("opengl");
    if (!entry)
        entry = driver_entry_by_name("opengl");
    return entry ? entry(driver, request) : 0;
}

/* The shadow display draws into the main display's drawing image whatever
 * "use window id" the driver options above the shadowed segment name. */
void restore_shadow_target(tt_display *display)
{
    tt_display *main = display->shadow_main;
    auto *drawing = main ? reinterpret_cast<tt_image *>(main->owned[0]) : nullptr;
    if (!drawing)
        return;
    display->options.use_window_id = static_cast<int32_t>(drawing->geometry.header.internal_key);
    display->options.valued_on |= DRIVER_OPTION_USE_WINDOW_ID | DRIVER_OPTION_DEBUG;
    display->options.first_debug_word = display->shadow_debug;
}

void shadow_start_update(tt_display *display)
{
    // The target has to be put back before the saved action runs, so that the saved action already
    // works with the drawing image. shadow_init_picture keeps the same order.
    restore_shadow_target(display);
    if (display->shadow_saved_start_update)
        display->shadow_saved_start_update(display);
}

void shadow_init_picture(tt_net_rendition *rendition)
{
    restore_shadow_target(rendition->display);
    if (rendition->display->shadow_saved_init_picture)
        rendition->display->shadow_saved_init_picture(rendition);
}

int32_t shadow_start_device(tt_display *display)
{
    tt_display *main = display->shadow_main;
    auto *drawing = main ? reinterpret_cast<tt_image *>(main->owned[0]) : nullptr;
    // Refuses to start without the drawing image, because the driver is told its target by that
    // image's key. start_shadow_display therefore makes the image before it sends the start
    // request.
    if (!drawing || !display->shadow_saved_start)
        return 0;
    display->options.use_window_id = static_cast<int32_t>(drawing->geometry.header.internal_key);
    display->options.valued_on |= DRIVER_OPTION_USE_WINDOW_ID;
    const int32_t preference = main->options.shadow_preference;
    // The choice is remembered in shadow_debug as well as set in the options, since the other
    // three wrappers write it back from there.
    display->shadow_debug = preference == SHADOW_PREFER_SOFTWARE || preference == SHADOW_PREFER_IMAGE ||
                                    preference == SHADOW_PREFER_SOFT_OPENGL
                                ? SHADOW_DEBUG_SOFTWARE
                                : SHADOW_DEBUG_IMAGE;
    display->options.first_debug_word = display->shadow_debug;
    display->options.valued_on |= DRIVER_OPTION_DEBUG;
    // The shadow drawing runs inside the main display's update, so it takes no interrupts of its
    // own, and it fills the whole target with no border.
    display->options.update_interrupts = 0;
    display->options.border = 0;
    display->options.subscreen[0] = -1.0f;
    display->options.subscreen[1] = 1.0f;
    display->options.subscreen[2] = -1.0f;
    display->options.subscreen[3] = 1.0f;
    return display->shadow_saved_start(display);
}

void shadow_get_physical_info(tt_display *display)
{
    display->options.first_debug_word = display->shadow_debug;
    display->options.valued_on |= DRIVER_OPTION_DEBUG;
    if (display->shadow_saved_physical_info)
        display->shadow_saved_physical_info(display);
}

/* Makes and starts the main display's shadow display; false when it
 * cannot start (the display then draws no shadows). */
bool start_shadow_display(tt_display *main)
{
    // One drawing image serves all shadows of this display. It stays in owned[0], where the
    // wrappers and generate_simple_shadow look it up.
    if (!main->owned[0]) {
        tt_image *drawing = new_shadow_image(SHADOW_DRAWING_SIDE);
        if (!drawing)
            return false;
        main->owned[0] = &drawing->geometry.header;
    }
    tt_driver *driver = main->auxiliary_driver;
    if (!driver) {
        driver = reinterpret_cast<tt_driver *>(new_object(sizeof(tt_driver), TYPE_DRIVER, nullptr));
        driver->entry = driver->handler = shadow_driver_entry;
        main->auxiliary_driver = driver;
        register_driver(driver);
        // No driver list holds it: only the main display's shadows update it.
        unlink_driver(driver);
    }
    tt_display *display = driver->display;
    if (!display)
        return false;
    // The wrappers go in once per main display. Without this test a second call would save the
    // wrappers as the driver's own actions, and each would then call itself without end.
    if (display->shadow_main != main) {
        display->shadow_main = main;
        display->shadow_saved_start = display->own_actions.start_device;
        display->shadow_saved_physical_info = display->own_actions.get_physical_info;
        display->own_actions.start_device = shadow_start_device;
        display->own_actions.get_physical_info = shadow_get_physical_info;
        display->shadow_saved_start_update = display->own_actions.start_update;
        display->shadow_saved_init_picture = display->own_actions.init_picture;
        display->own_actions.start_update = shadow_start_update;
        display->own_actions.init_picture = shadow_init_picture;
    }
    const int32_t started = send_driver_request(driver, DRIVER_REQUEST_START);
    if (!started || !driver->display)
        return false;
    // The display is read again from the driver after the start request, and is not assumed to be
    // the one seen before it.
    display = driver->display;
    driver->state |= DRIVER_STARTED;
    reset_device_defaults(display);
    tt_device_info &device = display->device;
    // The resolution is worked out only from a known physical size, which keeps zero out of the
    // divisions. 1024 pixels over a size of 16 give 64.
    if (device.physical_size[0] > 0.0f && device.physical_size[1] > 0.0f) {
        display->geometry.pixels_per_cm[0] = static_cast<float>(device.pixels[0]) / device.physical_size[0];
        display->geometry.pixels_per_cm[1] = static_cast<float>(device.pixels[1]) / device.physical_size[1];
        if (display->geometry.pixels_per_cm[1] > 0.0f)
            display->geometry.pixel_aspect_ratio = display->geometry.pixels_per_cm[0] / display->geometry.pixels_per_cm[1];
    }
    main->shadow_driver_flags |= SHADOW_DISPLAY_STARTED;
    return true;
}

/* The face and cut-face colours the casters are drawn with: white, the
 * front material's opacity as alpha. */
void white_casters(tt_net_rendition *&r)
{
    r = modify_face_rendition(r);
    const float opacity = r->face->front ? r->face->front->material.opacity : 1.0f;
    // Multiplying by 255.99 lets full opacity reach 255 without rounding above it; 0.5 gives 127.
    // The alpha goes in the top byte, over three colour bytes of 255.
    const uint32_t alpha = static_cast<uint32_t>(opacity * 255.99f) & 0xFFu;
    const uint32_t white = alpha << 24 | 0xFFFFFFu;
    r->face->front_color = r->face->back_color = r->face->contrast_color = white;
    r->face->second_front_color = r->face->second_back_color = white;
    // The lights are given up together with the lighting flags that flat_options clears: a shaded
    // caster would leave grey where full coverage is meant.
    release_light_list(r->face->lights);
    r->face->lights = nullptr;
    r->face->serial = next_rendition_serial(r->display);
    r = modify_cut_face_rendition(r);
    // Cut faces keep the alpha they already have and only their colour bytes become white.
    const uint32_t cut = r->cut_face->front_color | 0xFFFFFFu;
    r->cut_face->front_color = r->cut_face->back_color = r->cut_face->contrast_color = cut;
    r->cut_face->serial = next_rendition_serial(r->display);
}

/* Flat, unlit colours: no lighting, no hidden lines. */
void flat_options(tt_net_rendition *&r)
{
    r = modify_options_rendition(r);
    r->options->display_lists = 0;
    r->options->serial = next_rendition_serial(r->display);
    r = modify_transform_rendition(r);
    r->transform->flags &= ~(TRANSFORM_HARDWARE_LIGHTING | TRANSFORM_SOFTWARE_LIGHTING);
    // A caster that is small on the screen still throws a shadow, so culling by size is switched
    // off for the shadow image.
    r->transform->heuristics &= ~SHADOW_SIZE_CULLING;
    r->transform->serial = next_rendition_serial(r->display);
}

void shadow_segment_walk(tt_net_rendition *rendition, tt_segment *segment);

// The draw_segment_tree action for the first segment reached when the shadowed item has cutting
// planes. It takes over those planes, hands the action on to shadow_segment_walk and calls it
// directly, so it runs once for a camera walk.
void shadow_first_segment_walk(tt_net_rendition *rendition, tt_segment *segment)
{
    tt_display *display = rendition->display;
    tt_simple_shadow *record = display->shadow_record;
    tt_net_rendition *owner = record ? record->owner : nullptr;
    tt_net_rendition *r = clone_net_rendition(rendition);
    r = modify_transform_rendition(r);
    if (owner && owner->transform->cutting_planes && r->transform->cutting_planes != owner->transform->cutting_planes) {
        // The owner keeps its reference and the clone gets one of its own, counted before the
        // clone's old planes are let go.
        owner->transform->cutting_planes->reference_count++;
        release_cutting_planes(r->transform->cutting_planes);
        r->transform->cutting_planes = owner->transform->cutting_planes;
        r->transform->flags |= TRANSFORM_CUTTING_PLANES;
    }
    r->transform->heuristics &= ~SHADOW_SIZE_CULLING;
    r->transform->serial = next_rendition_serial(display);
    r = modify_flags_rendition(r);
    r->flags->words[1] |= SHADOW_PLANES_PASS;
    display->actions->draw_segment_tree = shadow_segment_walk;
    shadow_segment_walk(r, segment);
    free_net_rendition(r);
}

// Draws one segment below the camera walk as a flat white caster, or leaves it out when its
// rendition carries a request that belongs to another pass or shadow.
void shadow_segment_walk(tt_net_rendition *rendition, tt_segment *segment)
{
    tt_display *display = rendition->display;
    tt_simple_shadow *record = display->shadow_record;
    tt_segment *shadowed = display->driver_segment;
    const uint32_t requested = rendition->flags ? rendition->flags->words[1] : 0;
    if ((requested & SHADOW_WINDOWS_REQUESTED) && segment != shadowed)
        return;
    if (requested & SHADOW_QUICK_MOVES_REQUESTED)
        return;
    // shadow_camera_walk sets the words to -1 and 0. A segment arriving with word 0 cleared has
    // its shadow turned off, and one with word 1 set makes a request of its own; neither is drawn
    // into this image.
    if (rendition->effects && (rendition->effects->auto_shadow[1] != 0 || rendition->effects->auto_shadow[0] == 0))
        return;
    (void)record;
    tt_net_rendition *r = clone_net_rendition(rendition);
    r = modify_flags_rendition(r);
    // Passes, flat shading and white are set afresh for each segment walked, on a clone, so the
    // caller's rendition stays unchanged for the segments that follow.
    r->flags->words[0] &= ~SHADOW_SUBTREE_PASSES_OFF;
    r->flags->words[1] &= ~SHADOW_SUBTREE_PASSES_OFF;
    flat_options(r);
    white_casters(r);
    default_draw_segment_tree(r, segment);
    free_net_rendition(r);
}

/* The draw_segment_tree of the shadow display for the shadowed segment:
 * frames the subtree from the light and draws it white on black. */
void shadow_camera_walk(tt_net_rendition *rendition, tt_segment *segment)
{
    tt_display *display = rendition->display;
    tt_simple_shadow *record = display->shadow_record;
    tt_net_rendition *M = record ? record->owner : nullptr;
    if (!record || !M || !M->effects || !segment)
        return;
    // Cleared first and set to -1 on the last line alone. generate_simple_shadow copies it into
    // generated, so any early return from here counts as no shadow.
    record->walked = 0;
    record->generated = 0;
    record->texture_scale[0] = record->texture_scale[1] = 1.0f;
    tt_segment *S = segment;

    tt_bounding cuboid, sphere;
    if (!subtree_bounds(S, M, &cuboid, &sphere))
        return;
    const tt_effects_rendition *e = M->effects;
    tt_shadow_frame frame{};
    // The pixel size that set_up_simple_shadow left in the owner's extent part. A value of 0 makes
    // compute_shadow_frame use the full drawing side.
    const float pixel_size = M->extent ? M->extent->shadow_pixel_size : 0.0f;
    if (!compute_shadow_frame(e->shadow_plane, e->shadow_light, e->shadow_blurring, pixel_size, &cuboid, &sphere, record,
                              &frame))
        return;

    // The record's image, of the frame's side.
    if (record->image && record->image->width != frame.side)
        release_shadow_image(record);
    // An image of the right side is used again; generate_simple_shadow overwrites its pixels row
    // by row. The mark set here is cleared once draw_simple_shadow has handed the quad over.
    if (record->image) {
        record->image->geometry.header.change_flags = 0x400;
    } else {
        record->image = new_shadow_image(frame.side);
        if (!record->image)
            return;
    }

    // The casters' rendition.
    tt_net_rendition *r = clone_net_rendition(rendition);
    r = modify_flags_rendition(r);
    r->flags->words[0] &= ~SHADOW_PASSES_OFF;
    r->flags->words[1] &= ~SHADOW_PASSES_OFF;
    r = modify_options_rendition(r);
    r->options->hsr_algorithm = HSR_SOFTWARE_Z_BUFFER;
    // Casters are limited to what the shadowed item itself shows, so a hidden kind of geometry
    // throws no shadow.
    r->options->visibility = M->options->visibility & SHADOW_CASTER_VISIBILITY;
    r->options->visible_and_selectable = M->options->visible_and_selectable & SHADOW_CASTER_VISIBILITY;
    r->options->serial = next_rendition_serial(display);
    r = modify_effects_rendition(r);
    // These two words are what shadow_segment_walk looks for further down; other values would make
    // it skip the casters.
    r->effects->auto_shadow[0] = -1;
    r->effects->auto_shadow[1] = 0;
    r->effects->transparency_style = 1;
    r->effects->serial = next_rendition_serial(display);
    r = modify_extent_rendition(r);
    {
        tt_extent_rendition *x = r->extent;
        if (x->image)
            release_reference(x->image);
        x->image = nullptr;
        x->pattern = 0;
        // The background must be pure black, because brightness is later read as coverage and any
        // tint would show as shadow over the whole quad.
        x->window_color = x->window_contrast_color = 0xFF000000u;
        for (float &c : x->window_color_rgb)
            c = 0.0f;
        const int32_t last = SHADOW_DRAWING_SIDE - 1;
        const int32_t whole[4] = {0, last, 0, last};
        for (int32_t i = 0; i < 4; ++i) {
            x->pixel_extents[i] = x->visible_pixel_extents[i] = x->opaque_rectangle[i] = whole[i];
            // The extents are stored as low and high in turn, so the odd entries are the upper
            // ends. They reach to 1023.99, taking in the whole last pixel.
            x->extents[i] = x->visible_extents[i] = (i & 1) ? static_cast<float>(last) + 0.99f : 0.0f;
        }
        x->pixel_aspect = 1.0f;
        x->flags &= ~0x1u;
        x->serial = next_rendition_serial(display);
    }
    r = modify_window_rendition(r);
    {
        tt_window_rendition *w = r->window;
        if (w->image)
            release_reference(w->image);
        w->image = nullptr;
        w->pattern = 0;
        w->transparent = 0;
        w->color[0] = w->color[1] = 0xFF000000u;
        for (float &c : w->color_rgb)
            c = 0.0f;
        w->serial = next_rendition_serial(display);
    }
    flat_options(r);
    white_casters(r);
    r = modify_transform_rendition(r);
    {
        tt_transform_rendition *t = r->transform;
        t->flags = (t->flags & ~TRANSFORM_RIGHT_HANDED) | (M->transform->flags & TRANSFORM_RIGHT_HANDED);
        t->heuristics &= ~(SHADOW_VIEW_CULLING | SHADOW_SIZE_CULLING);
        // The casters must be drawn with the same modelling matrix that their bounds were taken
        // with, or the frame would miss them. The new matrix is counted before the old one is
        // released.
        if (t->modelling != M->transform->modelling) {
            if (M->transform->modelling)
                M->transform->modelling->reference_count++;
            release_matrix_record(t->modelling);
            t->modelling = M->transform->modelling;
            if (t->modelling && t->modelling->flags)
                t->flags |= TRANSFORM_MODELLING;
            else
                t->flags &= ~TRANSFORM_MODELLING;
        }
        const int32_t whole[4] = {0, SHADOW_DRAWING_SIDE - 1, 0, SHADOW_DRAWING_SIDE - 1};
        for (int32_t i = 0; i < 4; ++i)
            t->pixel_rectangle[i] = t->unframed_rectangle[i] = whole[i];
        t->serial = next_rendition_serial(display);
    }
    r = modify_callback_rendition(r);
    // A user routine bound to window drawing could paint something other than the plain black
    // background, so it is taken out for the shadow image.
    r->callbacks->routines[CALLBACK_DRAW_WINDOW] = nullptr;
    r->callbacks->serial = next_rendition_serial(display);

    // The camera: orthographic, from the light, the image's field.
    tt_camera *camera = new_camera_record(nullptr);
    init_object_header(&camera->header, TYPE_CAMERA, nullptr);
    float light[3] = {e->shadow_light[0], e->shadow_light[1], e->shadow_light[2]};
    normalise3(light);
    const float o = frame.half_field;
    // The camera covers the full drawing image, so the field is widened until the frame fills just
    // its middle. With half_field 4 and side 32 the field is 8 * 1024 / 32 = 256, which keeps 0.25
    // per pixel and leaves the frame in the central 32 pixels.
    const float field = 2.0f * o * static_cast<float>(SHADOW_DRAWING_SIDE) / static_cast<float>(frame.side);
    for (int32_t i = 0; i < 3; ++i) {
        camera->target[i] = frame.target[i];
        // The eye stands at half_field from the target on the light's side and looks back against
        // the light vector. The projection is orthographic, so the distance does not change the
        // size of the shadow.
        camera->position[i] = frame.target[i] + o * light[i];
        camera->up[i] = frame.y_axis[i];
        camera->direction[i] = -light[i];
    }
    cross3(camera->up, camera->direction, camera->right);
    camera->projection = PROJECTION_ORTHOGRAPHIC;
    camera->field_width = camera->field_height = field;
    camera->distance = o;
    camera->width_ratio = camera->height_ratio = o > 0.0f ? field / o : 1.0f;
    camera->aspect = 1.0f;
    camera->matrices_valid = 0;
    r = rendition_apply_camera(r, camera);
    // Gives back the reference made here; from this point the camera belongs to the rendition.
    release_reference(&camera->header);

    // A black background over the whole image, then the subtree.
    const tt_pixel_rectangle area{0, SHADOW_DRAWING_SIDE - 1, 0, SHADOW_DRAWING_SIDE - 1};
    if (display->actions->draw_window)
        display->actions->draw_window(r, &area);
    // The walk replaces the display's own action for the segments below, and it is set back to
    // this function afterwards so that the next update starts with the camera again.
    display->actions->draw_segment_tree =
        M->transform->cutting_planes ? shadow_first_segment_walk : shadow_segment_walk;
    display->shadow_image = -1;
    default_draw_segment_tree(r, S);
    display->actions->draw_segment_tree = shadow_camera_walk;
    free_net_rendition(r);
    record->walked = -1;
}

/* The record's texture follows its image. */
void make_shadow_texture(tt_simple_shadow *record)
{
    // Called after the image's pixels have changed. An existing texture is kept and turned to the
    // new image, counting the new one before the old one is released.
    if (tt_texture *texture = record->texture) {
        if (texture->image != record->image) {
            record->image->geometry.header.reference_count++;
            if (texture->image)
                release_reference(&texture->image->geometry.header);
            texture->image = record->image;
        }
        // The device copy was made from the earlier pixels. Dropping it and clearing the driver
        // word forces a new copy; otherwise the old shadow would stay on the screen.
        if (texture->device_image) {
            release_reference(&texture->device_image->geometry.header);
            texture->device_image = nullptr;
        }
        texture->driver_word = 0;
        return;
    }
    tt_texture *texture = copy_texture_definition(nullptr);
    // Transparent: its alpha is the shadow's coverage.
    texture->options |= TEXTURE_RESOLVED | TEXTURE_TILING | TEXTURE_INTERPOLATION | TEXTURE_DECIMATION |
                        TEXTURE_TRANSPARENT;
    texture->tiling = 1;         // clamped
    texture->interpolation = 1;  // bilinear
    texture->decimation = 0;
    record->image->geometry.header.reference_count++;
    texture->image = record->image;
    record->texture = texture;
}

/* Quad materials: the shadow texture alone, the shadow's opacity. */
void shadow_material(tt_material_rendition *m, tt_texture *texture, const tt_effects_rendition *e)
{
    tt_material &material = m->material;
    // Other textures of the item's material would be mixed into the shadow, so the slots are
    // emptied before the shadow texture becomes the diffuse one.
    for (tt_texture *&slot : material.textures) {
        if (slot)
            release_reference(&slot->header);
        slot = nullptr;
    }
    free_color_spec_items(material.diffuse_textures);
    material.diffuse_textures = new_color_spec_item(texture);
    material.diffuse_textures->flags |= SPEC_ITEM_COLOR;
    // The shadow colour is stored in the opposite byte order to the material, so byte 2 goes to
    // the first component. The factor maps 255 to 1.
    material.diffuse[0] = static_cast<float>(e->shadow_color[2]) * BYTE_TO_UNIT;
    material.diffuse[1] = static_cast<float>(e->shadow_color[1]) * BYTE_TO_UNIT;
    material.diffuse[2] = static_cast<float>(e->shadow_color[0]) * BYTE_TO_UNIT;
    material.flags |= MATERIAL_DIFFUSE | MATERIAL_DIFFUSE_TEXTURE;
    material.opacity = e->shadow_opacity;
    m->texture_flag = RENDITION_YES;
}

tt_draw_release_hooks shadow_release_hooks()
{
    // Starts from a copy of the hooks now installed, so that hooks set by others survive and just
    // the one for shadows is replaced.
    tt_draw_release_hooks hooks = *draw_release_hooks();
    hooks.free_simple_shadow = free_simple_shadow;
    return hooks;
}

// Installs the hook while the program's static objects are being constructed, so no explicit call
// to init_simple_shadow_hooks is needed for records to be freed with their cache.
struct simple_shadow_registration {
    simple_shadow_registration() { init_simple_shadow_hooks(); }
} simple_shadow_registration_instance;

} // namespace

void init_simple_shadow_hooks()
{
    const tt_draw_release_hooks hooks = shadow_release_hooks();
    set_draw_release_hooks(&hooks);
}

// Updates the record's pixel size from the current bounds. When nothing can be measured the
// previous size is kept, so a passing failure does not force the full drawing side.
void measure_simple_shadow(tt_segment *segment, tt_net_rendition *rendition)
{
    tt_simple_shadow *record = segment ? shadow_record(segment, false) : nullptr;
    if (!record || !rendition || !rendition->effects)
        return;
    const tt_effects_rendition *e = rendition->effects;
    // An existing image decides the side, so that the measured size fits the pixels it has; the
    // requested resolution counts only before there is one.
    const int32_t side = record->image ? record->image->width : e->shadow_resolution;
    tt_bounding cuboid, sphere;
    if (!subtree_bounds(segment, rendition, &cuboid, &sphere))
        return;
    const float size = measure_shadow_pixel_size(e->shadow_plane, e->shadow_light, side, e->shadow_blurring, &cuboid,
                                                 &sphere);
    if (size > 0.0f)
        record->pixel_size = size;
}

void place_simple_shadow(tt_segment *segment, tt_net_rendition *rendition)
{
    tt_simple_shadow *record = segment ? shadow_record(segment, false) : nullptr;
    if (!record || !rendition || !rendition->effects)
        return;
    record->placed = -1;
    tt_bounding cuboid, sphere;
    if (!subtree_bounds(segment, rendition, &cuboid, &sphere))
        return;
    float target[3];
    // The target has to come from the same kind of bound as in compute_shadow_frame. A cuboid's
    // centre measured against a foot taken from a sphere would shift the shadow although nothing
    // moved.
    if (usable(&cuboid, BOUNDING_CUBOID)) {
        for (int32_t i = 0; i < 3; ++i)
            target[i] = (cuboid.cuboid.min[i] + cuboid.cuboid.max[i]) * 0.5f;
    } else if (usable(&sphere, BOUNDING_SPHERE)) {
        std::memcpy(target, sphere.sphere.centre, sizeof target);
    } else {
        return;
    }
    place_shadow_quad(record, rendition->effects->shadow_plane, rendition->effects->shadow_light, target);
}

// Readies the segment's record before the draw and tells whether a shadow is to be drawn. A true
// result leaves a pixel size in the extent part, unless there is no such part or nothing could be
// measured.
bool set_up_simple_shadow(tt_net_rendition *rendition, tt_segment *segment, int32_t pass_word)
{
    if (!rendition || !segment || !rendition->display || !rendition->effects)
        return false;
    tt_display *display = rendition->display;
    tt_simple_shadow *record = shadow_record(segment, true);
    const uint32_t change = static_cast<uint32_t>(display->change_word);
    // A change that arrives while the shadow is not drawn must still be noted, or the stale image
    // would come back when it is next shown. A changed transform asks for a new image, a plain
    // move just for a new place.
    if (!simple_shadow_drawn(rendition, pass_word, change, segment->contains)) {
        if (change & SHADOW_INVALID)
            record->generated = 0;
        else if (change & SHADOW_MOVED)
            record->placed = 0;
        return false;
    }
    tt_extent_rendition *extent = rendition->extent;
    // A size of 0 means that no shadow has used this extent part yet. The first one measures, and
    // the others that share the part take its size, so their pixels match.
    if (extent && extent->shadow_pixel_size == 0.0f) {
        if (change & SHADOW_INVALID) {
            if (!display->shadow_image) {
                record->generated = 0;
                release_shadow_image(record);
            }
        } else if (change & SHADOW_MOVED) {
            record->placed = 0;
        }
        const bool planes = (rendition->transform->flags & TRANSFORM_CUTTING_PLANES) != 0;
        // A move through cutting planes changes which part of the item is left to cast, so the
        // size is measured again even though an image exists.
        if (!record->generated || ((change & SHADOW_MOVED) && planes))
            measure_simple_shadow(segment, rendition);
        // Written in place: later shadows drawn with this part reuse it.
        extent->shadow_pixel_size = record->pixel_size;
    }
    return true;
}

void invalidate_simple_shadow(tt_net_rendition *rendition, tt_segment *segment)
{
    // While a shadow image is being drawn the record is in use, so it must not be invalidated from
    // inside that drawing.
    if (!rendition || !segment || !rendition->display || rendition->display->shadow_image)
        return;
    tt_simple_shadow *record = shadow_record(segment, false);
    if (!record)
        return;
    const uint32_t change = static_cast<uint32_t>(rendition->display->change_word);
    const bool planes = (rendition->transform->flags & TRANSFORM_CUTTING_PLANES) != 0;
    // Cutting planes stay where they are while the item moves through them, so a move alone
    // changes the outline when planes are on. Without planes a move leaves the image valid and
    // place_simple_shadow deals with it.
    if ((change & SHADOW_INVALID) || ((change & SHADOW_MOVED) && planes) ||
        (segment->header.change_flags & CHANGED_SHADOW)) {
        record->generated = 0;
        release_shadow_image(record);
    }
}

// Draws the shadow's image through the shadow display, copies it out, blurs it and brings the
// texture up to date. The record, its owner and the segment are lent to the shadow display for one
// update and taken back before the function ends.
void generate_simple_shadow(tt_net_rendition *rendition, tt_segment *segment)
{
    if (!rendition || !segment || !rendition->display)
        return;
    tt_display *main = rendition->display;
    if (main->shadow_driver_flags & SHADOW_DISPLAY_FAILED)
        return;
    tt_simple_shadow *record = shadow_record(segment, true);
    if (!(main->shadow_driver_flags & SHADOW_DISPLAY_STARTED) && !start_shadow_display(main)) {
        // The failure is remembered, so a display whose shadow driver cannot start does not try
        // again on every draw.
        main->shadow_driver_flags |= SHADOW_DISPLAY_FAILED;
        return;
    }
    tt_driver *driver = main->auxiliary_driver;
    tt_display *shadow = driver ? driver->display : nullptr;
    if (!shadow)
        return;

    shadow->device.windowing_system = -1;
    shadow->device.physical_size[0] = shadow->device.physical_size[1] = 16.0f;
    shadow->actions->draw_segment_tree = shadow_camera_walk;
    // The driver is handed a pointer to this local, so the old payload has to be back in place
    // before the function returns.
    uint32_t change = SHADOW_UPDATE_CHANGES;
    void *saved_payload = driver->payload;
    driver->payload = &change;
    shadow->driver_segment = segment;
    shadow->shadow_record = record;
    record->owner = rendition;

    // The cache exists here, because shadow_record was called with make set.
    auto *cache = static_cast<tt_driver_cache *>(segment->driver_cache);
    // Windows deferred by the main walk are set aside, so that the shadow's update starts with an
    // empty list and cannot draw or free the main display's entries.
    void *saved_deferrals = cache->window_deferrals;
    cache->window_deferrals = nullptr;
    shadow->shadow_image = -1;
    send_driver_request(driver, DRIVER_REQUEST_UPDATE);
    shadow->shadow_image = 0;
    record->generated = record->walked;
    // Deferrals left by the shadow's update are freed with its root rendition, so this comes
    // before that rendition is released.
    if (cache->window_deferrals)
        free_window_deferrals(static_cast<tt_window_deferrals *>(cache->window_deferrals), shadow->root_rendition);
    cache->window_deferrals = saved_deferrals;
    free_net_rendition(shadow->root_rendition);
    shadow->root_rendition = nullptr;
    driver->payload = saved_payload;
    shadow->shadow_record = nullptr;
    record->owner = nullptr;

    auto *drawing = reinterpret_cast<tt_image *>(main->owned[0]);
    if (record->generated && record->image && drawing) {
        const int32_t n = record->image->width;
        // The frame lies in the middle of the drawing image, as the camera field in
        // shadow_camera_walk arranged. For a side of 256 the offset is (1024 - 256) / 2 = 384 rows
        // and as many pixels of 4 bytes.
        const int32_t offset = (SHADOW_DRAWING_SIDE - n) / 2;
        for (int32_t row = 0; row < n; ++row)
            std::memcpy(record->image->rows[row], drawing->rows[offset + row] + 4 * offset, 4 * static_cast<size_t>(n));
        // The copy is taken first because the drawing image is shared and the next shadow
        // overwrites it. The blur then works on the record's copy, and the texture follows last so
        // that the device gets the finished pixels.
        record->covered = blur_shadow_image(record->image, rendition);
        make_shadow_texture(record);
    } else {
        record->covered = 0;
    }
    // compute_shadow_frame has just placed the corners for the current position, so no separate
    // placing is needed.
    record->placed = -1;
    // Another display has just drawn in the middle of the main display's update, so the main
    // picture is initialised again before its drawing goes on.
    if (main->actions && main->actions->init_picture)
        main->actions->init_picture(rendition);
}

// Draws the shadow quad for a segment, first making or moving the shadow when it is out of date.
// The work is done on a clone, which each exit must free.
void draw_simple_shadow(tt_net_rendition *rendition, tt_segment *segment)
{
    if (!rendition || !segment || !rendition->display || !rendition->effects)
        return;
    tt_display *display = rendition->display;
    const tt_effects_rendition *e = rendition->effects;

    // Nothing when the eye is not on the shadow's side of the plane.
    tt_net_rendition *r = clone_net_rendition(rendition);
    if (!(r->transform->flags & TRANSFORM_DEVICE_MATRIX_BUILT) && !build_device_projection_matrix(&r)) {
        free_net_rendition(r);
        return;
    }
    const tt_matrix *device = device_projection_matrix(r);
    if (!device) {
        free_net_rendition(r);
        return;
    }
    float eye[4];
    compute_eye_vector(device->elements, eye);
    const float *plane = e->shadow_plane;
    // The eye is a homogeneous vector, so the plane's constant is weighted by its fourth
    // component. A sum of exactly 0, with the eye in the plane, draws nothing either.
    if (plane[0] * eye[0] + plane[1] * eye[1] + plane[2] * eye[2] + plane[3] * eye[3] >= 0.0f) {
        free_net_rendition(r);
        return;
    }

    tt_simple_shadow *record = shadow_record(segment, true);
    // A missing image is generated, which also places it. An existing one is only moved, and that
    // costs a bounds walk instead of a drawing.
    if (!record->generated)
        generate_simple_shadow(rendition, segment);
    else if ((static_cast<uint32_t>(display->change_word) & SHADOW_MOVED) || !record->placed)
        place_simple_shadow(segment, rendition);
    // covered is 0 when the drawing held no coverage or the blur was given up, and an empty quad
    // is not worth sending.
    if (!record->generated || !record->covered || !record->texture) {
        free_net_rendition(r);
        return;
    }

    // The quad's rendition.
    const uint32_t color = static_cast<uint32_t>(e->shadow_color[0]) | static_cast<uint32_t>(e->shadow_color[1]) << 8 |
                           static_cast<uint32_t>(e->shadow_color[2]) << 16 | 0xFF000000u;
    r = modify_face_rendition(r);
    {
        tt_face_rendition *face = r->face;
        release_light_list(face->lights);
        face->lights = nullptr;
        // Both sides share one material, counted twice, so that the single call to shadow_material
        // below serves them both.
        if (face->back != face->front) {
            release_material_rendition(face->back);
            face->back = face->front;
            face->front->reference_count++;
        }
        face->front_color = face->back_color = color;
        shadow_material(face->front, record->texture, e);
        face->serial = next_rendition_serial(display);
    }
    r = modify_transform_rendition(r);
    {
        tt_transform_rendition *t = r->transform;
        release_cutting_planes(t->cutting_planes);
        t->cutting_planes = nullptr;
        t->flags &= ~SHADOW_QUAD_TRANSFORM_OFF;
        // The corners were computed from bounds that already include the modelling matrix.
        // Applying the matrix again would move the quad a second time, so an identity takes its
        // place.
        if (t->modelling && t->modelling->flags != 0) {
            auto *identity = static_cast<tt_matrix *>(pool_alloc_zeroed(sizeof(tt_matrix)));
            identity_matrix_record(identity);
            identity->reference_count = 1;
            identity->serial = next_rendition_serial(display);
            release_matrix_record(t->modelling);
            t->modelling = identity;
            t->flags &= ~TRANSFORM_MODELLING;
        }
        t->depth_writes_off = RENDITION_YES;
        t->face_displacement = 0.0f;
        t->general_displacement = 0.0f;
        // Moves the near end of the depth range nine tenths of the way to the far end: a range of
        // 0 to 1 becomes 0.9 to 1.
        t->depth_range[0] += (t->depth_range[1] - t->depth_range[0]) * 0.9f;
        t->serial = next_rendition_serial(display);
        // The loaded matrix may still contain the modelling part just removed, so it is replaced
        // by the camera's own combined matrix.
        if (tt_camera *camera = t->camera) {
            tt_matrix view{}, projection{}, combined{};
            if (copy_camera_matrices(0.0f, camera, &view, &projection, &combined) != 0)
                load_rendition_matrix(r, &combined);
        }
    }
    r = modify_flags_rendition(r);
    r->flags->words[0] |= SHADOW_TRANSPARENCY_PASS;
    r->flags->words[1] |= SHADOW_TRANSPARENCY_PASS;
    r = modify_effects_rendition(r);
    r->effects->transparency_deferred = RENDITION_YES;
    r->effects->transparency_style = 1;
    r->effects->serial = next_rendition_serial(display);
    r = modify_options_rendition(r);
    r->options->display_lists = 0;
    r->options->visibility = 0x1;
    r->options->visible_and_selectable = 0x1;
    r->options->serial = next_rendition_serial(display);
    // Set at every draw and not when the texture is made, since the shadow colour may change while
    // the texture is kept.
    record->texture->draw_color[0] = static_cast<float>(e->shadow_color[2]) * BYTE_TO_UNIT;
    record->texture->draw_color[1] = static_cast<float>(e->shadow_color[1]) * BYTE_TO_UNIT;
    record->texture->draw_color[2] = static_cast<float>(e->shadow_color[0]) * BYTE_TO_UNIT;
    flush_window_background(r);

    // One strip of four.
    const int32_t list[5] = {4, 0, 1, 2, 3};
    // Four vertices make two triangles, and both belong to face 0.
    const int32_t faces[2] = {0, 0};
    tt_tristrip *set = new_tristrip_set(5, list, faces);
    set->vertex_count = 4;
    set->points = new_point_block(4);
    set->parameter_width = 3;
    // Four vertices of three parameters each. The block passes to the strip set through
    // STRIP_OWNS_VERTEX_DATA, as the points do, so releasing the set frees both.
    set->parameters = static_cast<float *>(pool_alloc(12 * sizeof(float)));
    float corners[12];
    shadow_quad_vertices(record, (rendition->transform->flags & TRANSFORM_RIGHT_HANDED) != 0, corners,
                         set->parameters);
    std::memcpy(set->points, corners, sizeof corners);
    // Drawn in place: neither the sorted capture nor the fallback that
    // transparent materials take gets it.
    set->strip_flags |= STRIP_OWNS_VERTEX_DATA | STRIP_DRAWN_DEFERRED;
    set->data_flags = SHADOW_QUAD_DATA_FLAGS;
    set->region = -1;
    if (display->actions && display->actions->draw_3d_tristrip)
        display->actions->draw_3d_tristrip(r, set);
    release_tristrip_sets(set);
    record->image->geometry.header.change_flags = 0;
    free_net_rendition(r);
}
