/*
 * outline_builder.cpp - glyph outlines as polygons (see outline_builder.h).
 *
 * FreeType hands the outline over as moves, lines and quadratic or cubic
 * Bezier pieces; the callbacks append points and close contours into the
 * face list. The face list is written as one face with holes (the first
 * contour positive, the others negative); orient_outline_faces sorts the
 * contours of one glyph into faces and holes by their winding.
 */
#include "text/outline_builder.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "text/outline_fonts.h"

namespace {

// Turns font glyphs into polygons in a growing pair of arrays, one of points and one of contours
// given as a count followed by point indices. The build functions hold the font section, set the
// character size, and load each glyph and run it through FreeType's decomposition, whose callbacks
// append to the buffers. A contour stays open, marked by contour_start, until the next one starts
// or the glyph ends. Buffers must be initialised before use, and appending may move both arrays,
// so pointers into them do not outlast an append. Sorting contours into faces and holes is a
// separate last step on the finished list.
constexpr double DEGREES_TO_RADIANS = 0.017453292519943295;

// FreeType passes the user pointer through untouched; it is the buffers that append_glyph gave to
// FT_Outline_Decompose.
tt_outline_buffers *as_buffers(void *user) { return static_cast<tt_outline_buffers *>(user); }

/* Grows the buffers until `more` face-list words fit below the capacity. */
void make_room(tt_outline_buffers *buffers, int32_t more)
{
    // One capacity serves both arrays, so they grow together even if only one is full. The
    // comparison keeps a slot spare: with a capacity of 4 the fourth point already causes growth.
    while (buffers->face_list_length + more >= buffers->capacity ||
           buffers->point_count + more >= buffers->capacity)
        grow_outline_buffers(buffers);
}

void append_point(tt_outline_buffers *buffers, double x, double y)
{
    // Room is made before the address is taken, because growing replaces the array.
    make_room(buffers, 1);
    float *p = buffers->points + static_cast<size_t>(buffers->point_count) * 3;
    p[0] = static_cast<float>(x);
    p[1] = static_cast<float>(y);
    p[2] = 0.0f;
    ++buffers->point_count;
}

void last_point(const tt_outline_buffers *buffers, double *x, double *y)
{
    // A curve that arrives before any point starts at the origin instead of reading in front of
    // the array.
    if (buffers->point_count == 0) {
        *x = *y = 0.0;
        return;
    }
    const float *p = buffers->points + static_cast<size_t>(buffers->point_count - 1) * 3;
    *x = p[0];
    *y = p[1];
}

// FreeType's outline coordinates count 64ths of a pixel, so 96 becomes 1.5.
double coordinate(FT_Pos value) { return static_cast<double>(value) / 64.0; }

} // namespace

void init_outline_buffers(tt_outline_buffers *buffers, int32_t size, int32_t capacity)
{
    // Whatever the record held is overwritten, not released, so it must not own arrays at this
    // point. The flattening bias starts at 0, and a caller that wants another sets it afterwards.
    std::memset(buffers, 0, sizeof *buffers);
    buffers->size = size;
    // Growth doubles the capacity, and doubling zero would leave make_room looping for ever. The
    // minimum of 4 rules that out.
    buffers->capacity = capacity < 4 ? 4 : capacity;
    buffers->points = static_cast<float *>(pool_alloc(static_cast<size_t>(buffers->capacity) * 3 * sizeof(float)));
    buffers->face_list = static_cast<int32_t *>(pool_alloc(static_cast<size_t>(buffers->capacity) * sizeof(int32_t)));
}

void free_outline_buffers(tt_outline_buffers *buffers)
{
    if (buffers->points)
        pool_free(static_cast<size_t>(buffers->capacity) * 3 * sizeof(float), buffers->points);
    if (buffers->face_list)
        pool_free(static_cast<size_t>(buffers->capacity) * sizeof(int32_t), buffers->face_list);
    // Clearing the record makes a second call harmless. It also leaves a capacity of 0, so the
    // buffers must be initialised again before anything is appended.
    std::memset(buffers, 0, sizeof *buffers);
}

void grow_outline_buffers(tt_outline_buffers *buffers)
{
    const int32_t old = buffers->capacity;
    // Contents and counts are kept and only the capacity doubles. The old value is needed below,
    // since the pool takes the size of each block it gets back.
    const int32_t grown = old * 2;
    auto *points = static_cast<float *>(pool_alloc(static_cast<size_t>(grown) * 3 * sizeof(float)));
    auto *faces = static_cast<int32_t *>(pool_alloc(static_cast<size_t>(grown) * sizeof(int32_t)));
    if (buffers->point_count > 0)
        std::memcpy(points, buffers->points, static_cast<size_t>(buffers->point_count) * 3 * sizeof(float));
    if (buffers->face_list_length > 0)
        std::memcpy(faces, buffers->face_list, static_cast<size_t>(buffers->face_list_length) * sizeof(int32_t));
    if (buffers->points)
        pool_free(static_cast<size_t>(old) * 3 * sizeof(float), buffers->points);
    if (buffers->face_list)
        pool_free(static_cast<size_t>(old) * sizeof(int32_t), buffers->face_list);
    buffers->points = points;
    buffers->face_list = faces;
    buffers->capacity = grown;
}

// Chooses the number of straight pieces from the area of the curve's box relative to the character
// size. A box of 20 by 10 at size 24 gives 200 * 6 / 24 = 50, plus 3 and the bias, up to the cap.
// A box without area still gets 3 plus the bias.
int32_t outline_curve_segments(double width, double height, int32_t size, int32_t bias)
{
    const double pixels = size < 1 ? 1.0 : static_cast<double>(size);
    const double area = std::fabs(height * width) * 6.0 / pixels;
    // Compared in floating point first: a huge or broken box must not
    // reach the integer conversion.
    if (!(area < static_cast<double>(OUTLINE_CURVE_SEGMENTS_MOST)))
        return OUTLINE_CURVE_SEGMENTS_MOST;
    // The sum is made in 64 bits so that a large bias cannot overflow it. A strongly negative bias
    // is caught by the floor of 1 below.
    const int64_t n = static_cast<int64_t>(area) + bias + 3;
    if (n < 1)
        return 1;
    return n > OUTLINE_CURVE_SEGMENTS_MOST ? OUTLINE_CURVE_SEGMENTS_MOST : static_cast<int32_t>(n);
}

void outline_bezier_points(int32_t *counter, tt_outline_buffers *buffers, int32_t n, int32_t order,
                           const double *controls)
{
    // Writes only the points strictly between the ends: the start is already in the buffers and
    // the caller adds the end. With n = 1 nothing is written.
    for (int32_t k = 1; k < n; ++k) {
        const double t = static_cast<double>(k) / n;
        const double s = 1.0 - t;
        double x, y;
        // The order is the number of control points, so 3 means quadratic, and anything else is
        // read as cubic with four points. For the points (0,0), (2,4), (4,0) and n = 2, the one
        // inner point is (2,2).
        if (order == 3) {
            const double b0 = s * s, b1 = 2.0 * s * t, b2 = t * t;
            x = b0 * controls[0] + b1 * controls[2] + b2 * controls[4];
            y = b0 * controls[1] + b1 * controls[3] + b2 * controls[5];
        } else {
            const double b0 = s * s * s, b1 = 3.0 * s * s * t, b2 = 3.0 * s * t * t, b3 = t * t * t;
            x = b0 * controls[0] + b1 * controls[2] + b2 * controls[4] + b3 * controls[6];
            y = b0 * controls[1] + b1 * controls[3] + b2 * controls[5] + b3 * controls[7];
        }
        append_point(buffers, x, y);
        ++*counter;
    }
}

// Writes the points gathered since contour_start into the face list as one contour. An empty
// contour is dropped, so closing twice does no harm.
void close_outline_contour(tt_outline_buffers *buffers)
{
    int32_t count = buffers->point_count - buffers->contour_start;
    if (count <= 0)
        return;
    if (count > 1) {
        const float *first = buffers->points + static_cast<size_t>(buffers->contour_start) * 3;
        const float *last = buffers->points + static_cast<size_t>(buffers->point_count - 1) * 3;
        // Polygons close by themselves, so an end point equal to the first is removed. A square
        // drawn as five points that return to the start is stored as a count of 4 and four
        // indices.
        if (first[0] == last[0] && first[1] == last[1]) {
            --buffers->point_count;
            --count;
        }
    }
    // Room for the count and all indices is made at once, so the writes below need no further
    // checks.
    make_room(buffers, count + 1);
    // The counter is raised when a contour starts, so it is still 1 while the first one closes. It
    // is not reset between the glyphs of a string, so the contours of later glyphs are written as
    // negative too.
    const bool first_contour = buffers->contours <= 1;
    buffers->face_list[buffers->face_list_length++] = first_contour ? count : -count;
    for (int32_t i = 0; i < count; ++i)
        buffers->face_list[buffers->face_list_length++] = buffers->contour_start + i;
    // The next contour begins after the points just used, which also makes a repeated close find
    // nothing.
    buffers->contour_start = buffers->point_count;
}

int outline_move_to(const FT_Vector *to, void *user)
{
    append_outline_point(as_buffers(user), coordinate(to->x), coordinate(to->y), true);
    // A zero tells FreeType to go on; any other value would stop the decomposition.
    return 0;
}

int outline_line_to(const FT_Vector *to, void *user)
{
    append_point(as_buffers(user), coordinate(to->x), coordinate(to->y));
    return 0;
}

// Flattens a curve from the last point in the buffers through the given points, two for a
// quadratic and three for a cubic, the end point included. Other counts add nothing.
void append_outline_curve(tt_outline_buffers *buffers, int32_t given, const double *xy)
{
    if (given < 2 || given > 3)
        return;
    double controls[8];
    last_point(buffers, &controls[0], &controls[1]);
    // The box is taken around the control points. A Bezier curve stays within their hull, so the
    // box holds the whole curve without any need to find its extremes.
    double left = controls[0], right = controls[0], bottom = controls[1], top = controls[1];
    for (int32_t i = 0; i < given; ++i) {
        controls[2 * i + 2] = xy[2 * i];
        controls[2 * i + 3] = xy[2 * i + 1];
        left = std::min(left, xy[2 * i]);
        right = std::max(right, xy[2 * i]);
        bottom = std::min(bottom, xy[2 * i + 1]);
        top = std::max(top, xy[2 * i + 1]);
    }
    const int32_t n = outline_curve_segments(right - left, top - bottom, buffers->size, buffers->flattening_bias);
    int32_t counter = 0;
    outline_bezier_points(&counter, buffers, n, given + 1, controls);
    // The end is appended from its given coordinates, not computed, so it is free of rounding and
    // a closing point can compare equal to the first.
    append_point(buffers, controls[2 * given], controls[2 * given + 1]);
}

int outline_conic_to(const FT_Vector *control, const FT_Vector *to, void *user)
{
    const double xy[] = {coordinate(control->x), coordinate(control->y), coordinate(to->x), coordinate(to->y)};
    append_outline_curve(as_buffers(user), 2, xy);
    return 0;
}

int outline_cubic_to(const FT_Vector *control1, const FT_Vector *control2, const FT_Vector *to, void *user)
{
    const double xy[] = {coordinate(control1->x), coordinate(control1->y), coordinate(control2->x),
                         coordinate(control2->y), coordinate(to->x),       coordinate(to->y)};
    append_outline_curve(as_buffers(user), 3, xy);
    return 0;
}

void append_outline_point(tt_outline_buffers *buffers, double x, double y, bool starts_contour)
{
    if (starts_contour) {
        // The previous contour has to be closed before the new start is recorded, otherwise its
        // points would be lost to the face list.
        close_outline_contour(buffers);
        buffers->contour_start = buffers->point_count;
        ++buffers->contours;
    }
    append_point(buffers, x, y);
}

namespace {

// The two zeros are FreeType's shift and delta: coordinates reach the callbacks unscaled, which is
// what coordinate() expects.
const FT_Outline_Funcs outline_callbacks = {outline_move_to, outline_line_to, outline_conic_to, outline_cubic_to, 0, 0};

/* The 16.16 matrix of a slant and rotation (degrees) and width scale. */
FT_Matrix glyph_matrix(double slant, double rotation, double width_scale)
{
    // Multiplying by 65536 gives FreeType's fixed-point form. Without slant, rotation or scaling
    // the result is the identity, 65536 on the diagonal; a width scale of 0.5 turns xx into 32768.
    const double theta = rotation * DEGREES_TO_RADIANS;
    const double shear = std::tan(slant * DEGREES_TO_RADIANS);
    const double cosine = std::cos(theta), sine = std::sin(theta), w = width_scale;
    FT_Matrix matrix;
    matrix.xx = static_cast<FT_Fixed>(w * cosine * 65536.0);
    matrix.xy = static_cast<FT_Fixed>((cosine * shear - w * sine) * 65536.0);
    matrix.yx = static_cast<FT_Fixed>(sine * 65536.0);
    matrix.yy = static_cast<FT_Fixed>((cosine + sine * shear) * 65536.0);
    return matrix;
}

/* Loads glyph `index` and appends its outline, emboldened, transformed and
 * shifted by the pen truncated to whole pixels; answers its advance x in
 * pixels, or -1 when the glyph does not load. */
double append_glyph(tt_outline_font *outline, uint32_t index, int32_t emboldening, const FT_Matrix &matrix,
                    double pen_x, double pen_y, tt_outline_buffers *buffers)
{
    FT_Face face = outline->face;
    // Loading overwrites the face's single glyph slot, so the changes made to the outline below
    // last only until the next load. The failure value is negative so that a real advance of 0 is
    // not mistaken for it.
    if (FT_Load_Glyph(face, index, outline->load_flags) != 0)
        return -1.0;
    FT_GlyphSlot slot = face->glyph;
    // A glyph in another format adds no points, but its advance still counts.
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_Outline *shape = &slot->outline;
        // Thickening comes before the transform, so it acts on the upright shape and is slanted
        // and rotated along with it. The strength is in 64ths of a pixel, hence the factor.
        if (emboldening > 0)
            FT_Outline_Embolden(shape, static_cast<FT_Pos>(emboldening) * 64);
        FT_Outline_Transform(shape, &matrix);
        // Shifting comes after the transform, so the pen position is not rotated as well. A pen at
        // 10.7 shifts the shape by 10 pixels, or 640 units; the caller keeps the fraction, so the
        // losses do not add up.
        FT_Outline_Translate(shape, static_cast<FT_Pos>(std::trunc(pen_x)) * 64,
                             static_cast<FT_Pos>(std::trunc(pen_y)) * 64);
        FT_Outline_Decompose(shape, &outline_callbacks, buffers);
        // The callbacks close a contour only when another one starts, so the last one of the glyph
        // is closed here.
        close_outline_contour(buffers);
    }
    // This is the plain horizontal advance: the transform changed only the outline, so rotation
    // and width scale are left to the caller.
    return static_cast<double>(slot->advance.x) / 64.0;
}

} // namespace

// Appends the outlines of a whole string, moving a pen along the rotated baseline. The advances
// handed back are those of the last glyph that loaded, not the total, and stay untouched if none
// did.
void build_string_outline(tt_outline_font *outline, int32_t size, int32_t emboldening, int32_t count, float slant,
                          float rotation, float width_scale, const char16_t *characters, tt_outline_buffers *buffers,
                          float *advance_x, float *advance_y)
{
    if (!outline || !outline->face || !characters || count <= 0)
        return;
    // Held until the string is done, because the character size and the glyph slot belong to the
    // shared face and another thread could change them between glyphs.
    tt_world_section section(&tt_world::font_info_section);
    set_outline_character_size(outline, static_cast<int64_t>(size) * 64);
    buffers->size = size;
    const FT_Matrix matrix = glyph_matrix(slant, rotation, width_scale);
    const double theta = static_cast<double>(rotation) * DEGREES_TO_RADIANS;
    const double cosine = std::cos(theta), sine = std::sin(theta), w = static_cast<double>(width_scale);
    double pen_x = 0.0, pen_y = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        // The font's offset shifts characters to where its map has them. A character not in the
        // map gets index 0, FreeType's missing glyph, and is drawn as that.
        const FT_UInt index =
            FT_Get_Char_Index(outline->face, static_cast<FT_ULong>(characters[i] + outline->code_offset));
        const double advance = append_glyph(outline, index, emboldening, matrix, pen_x, pen_y, buffers);
        // A glyph that fails to load takes no space: the pen stays where it was.
        if (advance < 0.0)
            continue;
        // The advance is turned by the rotation: 10 pixels at 90 degrees with a width scale of 1
        // move the pen by about 0 across and 10 up.
        const double step_x = advance * cosine * w, step_y = advance * sine * w;
        pen_x += step_x;
        pen_y += step_y;
        if (advance_x)
            *advance_x = static_cast<float>(step_x);
        if (advance_y)
            *advance_y = static_cast<float>(step_y);
    }
}

void build_glyph_outline(tt_outline_font *outline, int32_t size, int32_t emboldening, int32_t glyph_index,
                         tt_outline_buffers *buffers, float *advance_x, float *advance_y)
{
    if (!outline || !outline->face || glyph_index < 0)
        return;
    // The same section as for strings, since this also sets the size of the shared face and uses
    // its slot.
    tt_world_section section(&tt_world::font_info_section);
    set_outline_character_size(outline, static_cast<int64_t>(size) * 64);
    buffers->size = size;
    const double advance =
        append_glyph(outline, static_cast<uint32_t>(glyph_index), emboldening, glyph_matrix(0.0, 0.0, 1.0), 0.0, 0.0,
                     buffers);
    if (advance >= 0.0) {
        if (advance_x)
            *advance_x = static_cast<float>(advance);
        if (advance_y)
            *advance_y = 0.0f;
    }
}

double outline_loop_area(const float *points, const int32_t *indices, int32_t count)
{
    // Sums the cross products of neighbouring points, the last paired with the first. The result
    // is twice the area, positive when the loop runs anticlockwise with y upwards: a square of
    // side 2 gives 8. A loop of one or two points gives 0.
    double area = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        const float *a = points + static_cast<size_t>(indices[i]) * 3;
        const float *b = points + static_cast<size_t>(indices[(i + 1) % count]) * 3;
        area += static_cast<double>(a[0]) * b[1] - static_cast<double>(a[1]) * b[0];
    }
    return area;
}

namespace {

// What orient_outline_faces knows about one contour. The points stay in the face list, and the
// record only says where to find them.
struct contour_record {
    int32_t at;          // position of its count in the face list
    int32_t count;
    double area;         // twice the signed area
    bool face;
    int32_t owner;       // for a hole: the contour of the face holding it
};

/* Even-odd test of a point against a loop. */
bool point_in_loop(const float *points, const int32_t *indices, int32_t count, float x, float y)
{
    bool inside = false;
    for (int32_t i = 0, j = count - 1; i < count; j = i++) {
        const float *a = points + static_cast<size_t>(indices[i]) * 3;
        const float *b = points + static_cast<size_t>(indices[j]) * 3;
        // Counts an edge only if its ends lie on different sides of the height y. Level edges drop
        // out, so the division is never by zero, and a corner shared by two edges is not counted
        // twice.
        if ((a[1] > y) != (b[1] > y) && x < (b[0] - a[0]) * (y - a[1]) / (b[1] - a[1]) + a[0])
            inside = !inside;
    }
    return inside;
}

} // namespace

// Rewrites the list in place so that each face, with a positive count, is followed by its holes,
// with negative ones. The signs already there are ignored; only the winding decides. If all
// contours turn the same way, each becomes a face.
void orient_outline_faces(const float *points, int32_t *face_list, int32_t face_list_length)
{
    std::vector<contour_record> contours;
    double largest = 0.0;
    bool positive = false, negative = false;
    for (int32_t at = 0; at < face_list_length;) {
        const int32_t count = std::abs(face_list[at]);
        // Leaves before anything has been written, so a malformed list stays exactly as it was.
        if (count == 0 || at + 1 + count > face_list_length)
            return;  // not a face list this routine wrote: left alone
        contour_record c{at, count, outline_loop_area(points, face_list + at + 1, count), true, -1};
        // Keeps the signed area, because its sign is used below as the direction of outer
        // contours.
        if (std::fabs(c.area) > std::fabs(largest))
            largest = c.area;
        (c.area >= 0.0 ? positive : negative) = true;
        contours.push_back(c);
        at += count + 1;
    }
    if (contours.empty())
        return;
    // The largest contour is an outer one whatever the font's convention;
    // contours turning the other way are holes of the smallest face
    // around them, and a hole inside no face counts as a face.
    if (positive && negative) {
        const bool outer_positive = largest >= 0.0;
        for (contour_record &c : contours)
            c.face = (c.area >= 0.0) == outer_positive;
        for (contour_record &hole : contours) {
            if (hole.face)
                continue;
            // The first point stands for the whole hole, which holds as long as contours do not
            // cross one another.
            const float *first = points + static_cast<size_t>(face_list[hole.at + 1]) * 3;
            double best = 0.0;
            for (size_t k = 0; k < contours.size(); ++k) {
                const contour_record &face = contours[k];
                // Among the faces around the point the smallest wins: a hole inside faces of area
                // 100 and 30 goes to the one of 30. The owner test lets the first match through,
                // as best has no meaning before that.
                if (!face.face || (hole.owner >= 0 && std::fabs(face.area) >= best) ||
                    !point_in_loop(points, face_list + face.at + 1, face.count, first[0], first[1]))
                    continue;
                hole.owner = static_cast<int32_t>(k);
                best = std::fabs(face.area);
            }
        }
        // Done in a pass of its own, after all owners are known. Changed inside the search, such a
        // contour could be picked as the owner of a later hole.
        for (contour_record &hole : contours)
            if (!hole.face && hole.owner < 0)
                hole.face = true;
    }
    // Faces in their order, each followed by its holes.
    std::vector<int32_t> sorted;
    sorted.reserve(static_cast<size_t>(face_list_length));
    auto emit = [&](const contour_record &c, bool face) {
        sorted.push_back(face ? c.count : -c.count);
        // Copies the indices from the old list, so the sorted one is built apart and written back
        // only at the end.
        sorted.insert(sorted.end(), face_list + c.at + 1, face_list + c.at + 1 + c.count);
    };
    for (size_t k = 0; k < contours.size(); ++k) {
        if (!contours[k].face)
            continue;
        emit(contours[k], true);
        // Compares by index, which works because the contours are never reordered.
        for (const contour_record &hole : contours)
            if (!hole.face && hole.owner == static_cast<int32_t>(k))
                emit(hole, false);
    }
    // The sorted list exactly fills the old one: a face is written once, and a hole once after its
    // single owner, which is always a face. The points and their numbering do not change.
    std::memcpy(face_list, sorted.data(), sorted.size() * sizeof(int32_t));
}
