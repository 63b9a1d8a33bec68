/*
 * draw_callbacks.cpp - the library's named draw callbacks: the text
 * routines (post-it box, measurement box, diameter symbol, underline,
 * pennant, spaced text) and the dashed polyline and polygon outline drawn
 * from the library's own dash pattern table.
 *
 * Everything is drawn in the device coordinates the core hands to draw
 * callbacks, through the core's draw-time access and intermediate-mode
 * interface (tolvar.h); the rendition stays opaque here. Drawing happens
 * on clones of the rendition the routine was handed, so the traversal's
 * rendition is never changed. The text item is read into the public copy
 * tc_drawn_text, changed there and drawn from it.
 *
 * Workload: a handful of dimension texts and markup lines per view, drawn
 * on every update. A dashed polyline may run far outside the window (a
 * zoomed-in view of a long line): the pattern is walked over its whole
 * length to keep the dashes in phase, but whole pattern periods outside
 * the window are skipped arithmetically and only dashes that meet the
 * window are drawn, so the work grows with what the window shows.
 */
#include "graphics/manager/draw_callbacks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "graphics/manager/EString.h"
#include "graphics/manager/ITolvarManager.h"
#include "graphics/manager/manager_lookups.h"
#include "graphics/manager/wrapper_support.h"
#include "platform/thread/thread.h"

namespace draw_callbacks {

namespace {

constexpr double kPi = 3.14159265358979323846;
/* Depth of boxes and pennants under a z-buffered hidden-surface
 * algorithm: far behind the text. */
constexpr float kBackgroundDepth = -100000.0f;
/* The display's flag that keeps very small spaced text as text. */
constexpr uint32_t kKeepSmallTextFlag = 0x80000;

// Sends one request to the core's intermediate-mode interface with offset 0 and the library's
// interface version. The integer answer carries a pointer for requests that make something, such
// as a clone or a temporary polyline, so callers cast it back and test it for null.
intptr_t im(tt_net_rendition *rendition, int32_t code, void *object = nullptr, int32_t count = 0)
{
    return im_interface_dispatch(rendition, code, object, count, 0, TC_IM_INTERFACE_VERSION);
}

/* The call lock of the drawing thread's manager for the scope; nothing on
 * a thread without one. */
class DrawLock : public CallLockScope {
public:
    // The manager is looked up once, when the lock is built. Callers that need it afterwards take
    // it from manager(), which may be null, and the helpers below then use the core's global
    // functions instead.
    DrawLock() : CallLockScope(CurrentGraphicsManager(platform::current_thread_id())) {}
};

/* Points transformed by a matrix, through the manager when the thread has
 * one. */
void transform_points(ITolvarManager *manager, int32_t count, const tt_point *points, const float *matrix,
                      tt_point *out)
{
    // Both branches do the same computation; only the argument types differ. The direct call
    // passes the address of the first x and so relies on tt_point being three floats with no
    // padding between points.
    if (manager)
        manager->TC_Compute_Transformed_Points(count, points, matrix, out);
    else
        ::TC_Compute_Transformed_Points(count, &points->x, matrix, &out->x);
}

double vector_length(ITolvarManager *manager, tt_point const &v)
{
    return manager ? manager->TC_Compute_Vector_Length(&v) : ::TC_Compute_Vector_Length(&v.x);
}

/* A clone of the rendition, released when the scope ends. */
class Clone {
public:
    // A failed clone request leaves mClone null, so each user tests the object before drawing.
    // Copying is deleted because two owners would release the same rendition twice.
    explicit Clone(tt_net_rendition *rendition)
        : mClone(reinterpret_cast<tt_net_rendition *>(im(rendition, TC_IM_CLONE)))
    {
    }
    ~Clone()
    {
        if (mClone)
            im(mClone, TC_IM_RELEASE);
    }
    Clone(Clone const &) = delete;
    Clone &operator=(Clone const &) = delete;
    tt_net_rendition *get() const { return mClone; }
    explicit operator bool() const { return mClone != nullptr; }

private:
    tt_net_rendition *mClone;
};

float background_depth(tt_net_rendition *rendition)
{
    switch (im_hidden_surface_code(rendition)) {
    case 2:
    case 8:
    case 16:
    case 64: return kBackgroundDepth;
    default: return 0.0f;
    }
}

/* The text colour as red, green and blue fractions. On a display of grey
 * levels the level is a ramp over the levels, so its fraction is computed
 * in floating point. */
void text_color_fractions(tt_net_rendition *rendition, float rgb[3])
{
    // Black is the answer when the display cannot be read, a grey display has fewer than two
    // levels, or a colour index lies outside the map.
    rgb[0] = rgb[1] = rgb[2] = 0.0f;
    tc_display_info display;
    if (!im_show_display(rendition, &display))
        return;
    uint32_t const word = im_show_color_word(rendition, TC_IM_TEXT_COLOR);
    switch (display.color_mode) {
    case 1:
        // The word holds red, green and blue in bits 16 to 23, 8 to 15 and 0 to 7: 0xFF8000 gives
        // 1.0, about 0.502 and 0.0.
        rgb[0] = static_cast<float>(word >> 16 & 0xFF) / 255.0f;
        rgb[1] = static_cast<float>(word >> 8 & 0xFF) / 255.0f;
        rgb[2] = static_cast<float>(word & 0xFF) / 255.0f;
        break;
    case 2:
        // At least two levels are needed, since the divisor is the highest level, one less than
        // the size. With 256 levels, word 51 gives 51 / 255 = 0.2 in all three channels; words
        // above the highest level are held at 1.0.
        if (display.color_map_size > 1) {
            float const level = static_cast<float>(word) / static_cast<float>(display.color_map_size - 1);
            rgb[0] = rgb[1] = rgb[2] = std::min(level, 1.0f);
        }
        break;
    default: {
        // The low 16 bits select a triple of floats in the colour map. The index is checked
        // against the map size before reading, and negative entries are raised to 0.
        uint32_t const index = word & 0xFFFF;
        if (display.color_map && static_cast<int64_t>(index) < display.color_map_size) {
            for (int i = 0; i < 3; ++i)
                rgb[i] = std::max(display.color_map[3 * index + i], 0.0f);
        }
        break;
    }
    }
}

/* Gives a clone the text colour as its line colour. */
void line_in_text_color(tt_net_rendition *rendition, tt_net_rendition *clone)
{
    float rgb[3];
    text_color_fractions(rendition, rgb);
    im_set_line_color(clone, rgb);
}

/* The text item as the text routines change it: the per-character arrays
 * are left out so that the text is drawn with the one rendition. */
bool read_item(const tt_drawn_text *text, tc_drawn_text *fields)
{
    // Fills the caller's copy and clears two pointers in that copy alone; the item itself stays
    // untouched. On false the copy must not be used, and the callers then draw nothing.
    if (!im_show_drawn_text(text, fields))
        return false;
    fields->records = nullptr;
    fields->order = nullptr;
    return true;
}

bool screen_aligned(tc_text_part const &part)
{
    return part.transforms == TC_TEXT_TRANSFORMS_OFF;
}

/* The box behind screen-aligned text, then the text. `face_colored`
 * draws the box solid in the face colour. */
void draw_box_and_text(tt_net_rendition *rendition, const tt_drawn_text *text, tc_drawn_text &fields,
                       tc_text_part const &part, bool face_colored)
{
    if (screen_aligned(part)) {
        // Sizes are cut to whole device units before and after scaling. A font height of 12.7
        // gives h = 12, a margin m of 2 (from 2.4) and a top t of 12 (from 12.6).
        auto const h = static_cast<int32_t>(part.font_height);
        float const z = background_depth(rendition);
        // Written into the caller's copy on purpose: KRDrawDiamSym reads this depth back after the
        // call and puts its circle and slash at the same place.
        fields.position[2] = z;
        auto const m = static_cast<float>(static_cast<int32_t>(static_cast<float>(h) * 0.2f));
        auto const t = static_cast<float>(static_cast<int32_t>(static_cast<float>(h) * 1.05f));
        // The width is the x part of the line extent, so the box is upright. Its fifth point
        // repeats the first to close the outline.
        float const w = fields.line_extent[0];
        float const x = fields.position[0], y = fields.position[1];
        float const box[] = {x - m, y - m, z, x + w + m, y - m, z, x + w + m, y + t, z,
                             x - m, y + t, z, x - m, y - m, z};
        Clone clone(rendition);
        // Without a clone the box is left out, but the text below is still drawn.
        if (clone) {
            // Face and edge get the same colour word, so the edge does not stand out from the
            // face. Otherwise the clone keeps the colours it took over from the rendition.
            if (face_colored) {
                uint32_t const face = im_show_color_word(rendition, TC_IM_FACE_COLOR);
                im_set_face_color_word(clone.get(), face);
                im_set_edge_color_word(clone.get(), face);
            }
            im_draw_dc_edged_polygon(clone.get(), 5, box);
        }
    }
    // Drawn through the rendition that was handed in, so the colours set on the clone for the box
    // do not reach the text.
    im_draw_text(rendition, text, &fields);
}

void post_it(tt_net_rendition *rendition, const tt_drawn_text *text, bool face_colored)
{
    tc_drawn_text fields;
    tc_text_part part;
    if (!read_item(text, &fields) || !im_show_text_part(rendition, text, &part))
        return;
    DrawLock lock;
    draw_box_and_text(rendition, text, fields, part, face_colored);
}

/* ---- dashes ---- */

struct DashPattern {
    // The length that must cover at least one device unit for the pattern to be drawn;
    // dashed_polyline falls back to a plain line below that.
    double unit;
    std::vector<double> values;  // metres: > 0 a dash, < 0 a gap, 0 a dot
};

// dash_pattern_entry answers indexes into this table, so the order of the rows matters. Each row
// needs at least one value other than 0: a dot does not move the walk forward, and a row of dots
// alone would never reach the end of a segment.
const DashPattern kDashPatterns[] = {
    {0.00127, {0.00127, -0.00064}},
    {0.00127, {0.00635, -0.00127, 0.00127, -0.00127, 0.00127, -0.00127}},
    {0.00127, {0.00635, -0.00127, 0.00127, -0.00127}},
    {0.00127, {0.01524, -0.00127, 0.00127, -0.00127}},
    {0.00064, {0, -0.00064}},
    {0.00064, {0.00127, -0.00064, 0, -0.00064}},
    {0.00064, {0.00127, -0.00064, 0, -0.00064, 0, -0.00064}},
};

/* Start and end adjustments that fit a pattern to a polyline's length. */
struct PatternFit {
    double start = 0.0;   // the first value is shortened by this
    double end = 0.0;     // this much before the end the rest is one dash
};

// Works in the polyline's own units: the values are metres and scale converts them. The aim for
// longer patterns is that the line begins and ends in equal parts of the long first dash. Patterns
// of two values, and lines no longer than the rest of the pattern, keep their start.
PatternFit fit_line_pattern(std::vector<double> const &values, double scale, double length, bool closed)
{
    PatternFit fit;
    size_t const n = values.size();
    if (n < 2)
        return fit;
    double const a = values[0] * scale;
    if (n == 2) {
        // An open line ends in a solid stretch of at least one dash. A closed one gets no such
        // ending, nor does a line no longer than the dash.
        if (a < length && !closed)
            fit.end = a;
        return fit;
    }
    double rest = 0.0;
    for (size_t i = 1; i < n; ++i)
        rest += std::fabs(values[i]);
    double const p = rest * scale;
    if (p >= length)
        return fit;
    // The number of pattern periods left after one first dash. With a = 5, p = 3 and length 26, r
    // is 21 / 8 = 2.625, so k becomes 3 and start 5 - (17 - 10) / 2 = 1.5: the line begins with a
    // dash of 3.5 and its last dash is cut to 3.5 too.
    double const r = (length - a) / (p + a);
    double const fraction = r - std::floor(r);
    // A small remainder would leave only stubs at the ends, so an open line drops one period and
    // lengthens its end dashes. With a = 5, p = 3 and length 30, r = 3.125 and k = 3, giving start
    // = -0.5 and end = 0.5: both outer dashes measure 5.5.
    bool const short_end = !closed && fraction < 0.2;
    double k = std::ceil(r);
    if (short_end)
        k -= 1.0;
    // A line shorter than its first dash gives r below 0. One period is still assumed: a = 5, p =
    // 3 and length 4 give start = 4.5, hence a dash of 0.5, the inner values and another 0.5.
    k = std::max(k, 1.0);
    fit.start = a - ((length - k * p) - (k - 1.0) * a) * 0.5;
    if (short_end)
        fit.end = std::fabs(fit.start);
    return fit;
}

/* The part [t0, t1] (fractions 0..1) of the segment from a to b whose
 * device image meets the rectangle (left, right, bottom, top) widened by
 * `margin`, in front of the eye; false when none. Worked on homogeneous
 * coordinates, where every bound is linear along the segment. */
bool segment_in_window(const float *matrix, const double *a, const double *b, const int32_t *window, double margin,
                       double *t0, double *t1)
{
    // Points are row vectors: the matrix is read four floats to a row, with the translation in
    // elements 12 to 14.
    auto homogeneous = [matrix](const double *p, double *h) {
        for (int j = 0; j < 4; ++j)
            h[j] = p[0] * matrix[j] + p[1] * matrix[4 + j] + p[2] * matrix[8 + j] + matrix[12 + j];
    };
    double ha[4], hb[4];
    homogeneous(a, ha);
    homogeneous(b, hb);
    double const left = window[0] - margin, right = window[1] + margin;
    double const bottom = window[2] - margin, top = window[3] + margin;
    // Each bound as f(h) >= 0.
    auto bounds = [&](const double *h, double *f) {
        // h[3] must be positive for a point in front of the eye. Given that, the other four bounds
        // are x / w and y / w against the window edges multiplied through by w, which avoids
        // dividing near w = 0.
        f[0] = h[3] - 1e-9;
        f[1] = h[0] - left * h[3];
        f[2] = right * h[3] - h[0];
        f[3] = h[1] - bottom * h[3];
        f[4] = top * h[3] - h[1];
    };
    double fa[5], fb[5];
    bounds(ha, fa);
    bounds(hb, fb);
    double lo = 0.0, hi = 1.0;
    // Narrows [lo, hi] bound by bound. A bound that both ends break rejects the segment, and one
    // that both ends keep changes nothing.
    for (int i = 0; i < 5; ++i) {
        if (!std::isfinite(fa[i]) || !std::isfinite(fb[i]))
            return false;
        if (fa[i] < 0.0 && fb[i] < 0.0)
            return false;
        if (fa[i] >= 0.0 && fb[i] >= 0.0)
            continue;
        // The fraction where this bound reaches zero. For fa = -2 and fb = 6, t = 2 / 8 = 0.25;
        // the segment starts outside, so lo rises to 0.25. The signs differ here, so the divisor
        // is not 0.
        double const t = fa[i] / (fa[i] - fb[i]);
        if (fa[i] < 0.0)
            lo = std::max(lo, t);
        else
            hi = std::min(hi, t);
    }
    if (lo > hi)
        return false;
    *t0 = lo;
    *t1 = hi;
    return true;
}

/* Walks the dash pattern along the polyline and draws the dash pieces
 * that meet the window, each as a temporary two-point polyline. */
class DashWalker {
public:
    // values must not be empty, and composite and window are kept as pointers, so they must
    // outlive the walker. length is that of the whole polyline, because the end adjustment is
    // measured from its last point.
    DashWalker(tt_net_rendition *clone, std::vector<double> values, PatternFit fit, double length, double dot,
               const float *composite, const int32_t *window, double margin)
        : mClone(clone), mValues(std::move(values)), mEnd(fit.end), mLeft(length), mDot(dot),
          mComposite(composite), mWindow(window), mMargin(margin)
    {
        for (double v : mValues) {
            mPeriod += std::fabs(v);
            mLongest = std::max(mLongest, std::fabs(v));
        }
        // Only the first value of the walk is adjusted; a negative start makes it longer. The
        // floor of 0 keeps a start larger than the dash from giving a negative length.
        mRemaining = std::fabs(mValues[0]);
        if (fit.start != 0.0)
            mRemaining = std::max(mRemaining - fit.start, 0.0);
    }

    // Call once for each segment, in order. Pattern index, rest of the current value, remaining
    // length and mode carry over, so a dash continues round a corner. A segment of no length has
    // no direction and is passed over before the division.
    void segment(const double *a, const double *b)
    {
        double const d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        double const length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (length == 0.0)
            return;
        mA = a;
        mDirection[0] = d[0] / length;
        mDirection[1] = d[1] / length;
        mDirection[2] = d[2] / length;
        double t0 = 0.0, t1 = 0.0;
        // When nothing of the segment is in the window, mIn and mOut stay 0 and mSeen stops the
        // drawing, yet the walk still runs so that the next segment starts in phase.
        mSeen = segment_in_window(mComposite, a, b, mWindow, mMargin, &t0, &t1);
        mIn = t0 * length;
        mOut = t1 * length;
        double pos = 0.0;
        // Every pass of the loop either draws a piece, ends a value or
        // skips to the window or the segment's end.
        while (pos < length) {
            // Once reached, this mode stays: the rest of this segment and the whole of each later
            // one are drawn solid.
            if (mMode == Mode::Tail) {
                piece(pos, length);
                mLeft -= length - pos;
                return;
            }
            // The shortened gap may cross a corner, so what is left of it stays in mGap for the
            // next segment.
            if (mMode == Mode::GapBeforeTail) {
                double const step = std::min(mGap, length - pos);
                pos += step;
                mGap -= step;
                mLeft -= step;
                if (mGap <= 0.0)
                    mMode = Mode::Tail;
                continue;
            }
            // The current value ends before the visible part or begins after it. The walk jumps
            // towards the visible part if that is still ahead, otherwise towards the segment's
            // end. skip may answer pos unchanged; the code below then takes an ordinary step, so
            // the loop still moves on.
            if (!mSeen || pos + mRemaining < mIn || pos > mOut)
                pos = skip(pos, mSeen && pos < mIn ? mIn : length);
            if (mFresh) {
                mFresh = false;
                // Tested when a value begins, not in its middle. Take values 2 and -1 with mEnd =
                // 2. With 3 left, a dash would leave 1, so the tail starts at once and draws 3.
                // With 2.5 left, a gap would leave 1.5, so the gap is cut to 0.5 and the tail
                // draws 2.
                if (mEnd != 0.0 && (mLeft < mEnd || mLeft - mRemaining < mEnd)) {
                    if (mValues[mIndex] < 0.0) {
                        mGap = mLeft - mEnd;
                        mMode = mGap > 0.0 ? Mode::GapBeforeTail : Mode::Tail;
                    } else {
                        mMode = Mode::Tail;
                    }
                    continue;
                }
            }
            double const value = mValues[mIndex];
            // A dot uses up no length: pos and mLeft stay, and the gap after it is measured from
            // the dot's start. Its drawn part is cut at the segment's end and does not continue
            // round the corner.
            if (value == 0.0) {
                piece(pos, std::min(pos + mDot, length));
                next();
                continue;
            }
            // A value longer than the rest of the segment is split: this part is drawn or passed
            // here, and mRemaining keeps the rest for the next segment.
            double const step = std::min(mRemaining, length - pos);
            if (value > 0.0)
                piece(pos, pos + step);
            pos += step;
            mRemaining -= step;
            mLeft -= step;
            if (mRemaining <= 0.0)
                next();
        }
    }

    int32_t pieces() const { return mPieces; }

private:
    enum class Mode { Pattern, GapBeforeTail, Tail };

    // Wraps from the last value to the first and sets mFresh, which makes segment check the end
    // adjustment before the new value is used.
    void next()
    {
        mIndex = (mIndex + 1) % mValues.size();
        mRemaining = std::fabs(mValues[mIndex]);
        mFresh = true;
    }

    /* Passes whole values (none of them meeting the window) up to the one
     * that holds `target`, keeping clear of the end adjustment; answers
     * the new position. */
    double skip(double pos, double target)
    {
        // With an end adjustment the jump stops at least one longest value before the tail's
        // start, so the decision between gap and tail is still made in segment. The factor just
        // below 1 keeps rounding from passing that point.
        double limit = target;
        if (mEnd != 0.0)
            limit = std::min(limit, pos + (mLeft - mEnd - mLongest) * (1.0 - 1e-9));
        double distance = limit - pos;
        // The current value reaches beyond the limit, so there is no whole value to pass.
        if (distance <= 0.0 || mRemaining > distance)
            return pos;
        // pos, mLeft and distance move together; changing one alone would shift the tail or the
        // target.
        auto advance = [&](double by) {
            pos += by;
            mLeft -= by;
            distance -= by;
        };
        advance(mRemaining);
        next();
        // A whole number of periods leads back to the same value, so mIndex stays. With a period
        // of 3 and a distance of 1000.5, 333 cycles pass 999 in one step and leave 1.5 for the
        // loop below.
        if (mPeriod > 0.0 && distance > mPeriod) {
            double const cycles = std::floor(distance / mPeriod);
            advance(cycles * mPeriod);
            mRemaining = std::fabs(mValues[mIndex]);
        }
        // Less than about one period remains, so a single round of the values is normally enough.
        // The counter bounds the loop even when rounding or zero-length dots keep the distance
        // from shrinking.
        for (size_t guard = 0; guard < 2 * mValues.size() + 2 && mRemaining <= distance; ++guard) {
            advance(mRemaining);
            next();
        }
        return pos;
    }

    void piece(double from, double to)
    {
        // Pieces that miss the visible range are dropped. One that meets it is drawn whole, not
        // cut at the window, so its ends stay true to the pattern.
        if (to < from || !mSeen || to < mIn || from > mOut)
            return;
        // Positions are kept in double up to this point and rounded to float only for the core, so
        // rounding does not add up along a long line.
        float points[6];
        for (int i = 0; i < 3; ++i) {
            points[i] = static_cast<float>(mA[i] + mDirection[i] * from);
            points[3 + i] = static_cast<float>(mA[i] + mDirection[i] * to);
        }
        // The temporary line belongs to this function: it is freed on the clone it was made from
        // as soon as it is drawn. If it cannot be made, this piece is left out and the walk goes
        // on.
        void *line = reinterpret_cast<void *>(im(mClone, TC_IM_TEMPORARY_POLYLINE, points, 2));
        if (!line)
            return;
        im_draw_polyline(mClone, line);
        im(mClone, TC_IM_FREE_TEMPORARY, line);
        ++mPieces;
    }

    tt_net_rendition *mClone;
    std::vector<double> mValues;
    // Distance from the end of the polyline at which the solid tail begins; 0 means no tail.
    double mEnd;
    // Length from the current position to the end of the whole polyline, not of the segment.
    double mLeft;
    double mDot;
    const float *mComposite;
    const int32_t *mWindow;
    double mMargin;
    double mPeriod = 0.0;
    double mLongest = 0.0;
    size_t mIndex = 0;
    // What is left of the value at mIndex; it may be carried over from an earlier segment.
    double mRemaining = 0.0;
    bool mFresh = true;
    Mode mMode = Mode::Pattern;
    double mGap = 0.0;
    // The segment being walked.
    const double *mA = nullptr;
    double mDirection[3] = {};
    bool mSeen = false;
    // Where the visible part begins and ends, as distances from the segment's first point.
    double mIn = 0.0, mOut = 0.0;
    int32_t mPieces = 0;
};

// Gathers what the walk needs and draws the line plain whenever the pattern cannot be applied: no
// usable pattern, fewer than two points, hardly any length, dashes too small to see, or a matrix
// or window that cannot be read.
void dashed_polyline(tt_net_rendition *rendition, void *polyline, ITolvarManager *manager)
{
    Clone clone(rendition);
    if (!clone)
        return;
    float modelling[16];
    double scale = 1.0;
    if (im_show_matrix(rendition, TC_IM_MODELLING_MATRIX, modelling)) {
        // The length of the first matrix row is the modelling scale along x. Dividing by it keeps
        // dash lengths in metres: an object enlarged 2 times gets scale 0.5, so its pattern is
        // halved before the matrix doubles it. A zero row leaves 1.
        double const row = vector_length(manager, tt_point{modelling[0], modelling[1], modelling[2]});
        if (row != 0.0)
            scale = 1.0 / row;
    }
    // The pattern code is set to 0 on the clone alone. The pattern's name is still read from the
    // rendition handed in, which keeps its own setting.
    im(clone.get(), TC_IM_LINE_PATTERN_CODE, nullptr, 0);

    const float *points = nullptr;
    int32_t const count = im_show_item_points(polyline, &points);
    for (int32_t i = 0; i < 3 * count; ++i)
        if (!std::isfinite(points[i]))
            return;  // no length, no place: nothing to draw

    char name[256];
    im_show_line_pattern(rendition, name, sizeof name);
    int32_t const entry = dash_pattern_entry(name);
    auto plain = [&] { im_draw_polyline(clone.get(), polyline); };
    // The test for a negative entry must come first, since the entry is then used as an index.
    if (entry < 0 || kDashPatterns[entry].values.size() < 2 || count < 2)
        return plain();
    DashPattern const &pattern = kDashPatterns[entry];

    double length = 0.0;
    for (int32_t i = 1; i < count; ++i) {
        // Offsets 3 * i - 3, - 2 and - 1 are x, y and z of the previous point. The subtraction is
        // done in double to keep short segments of large coordinates accurate.
        double const dx = double(points[3 * i]) - points[3 * i - 3];
        double const dy = double(points[3 * i + 1]) - points[3 * i - 2];
        double const dz = double(points[3 * i + 2]) - points[3 * i - 1];
        length += std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    if (length < 1e-8)
        return plain();

    float composite[16];
    if (!im_show_matrix(rendition, TC_IM_COMPOSITE_MATRIX, composite))
        return plain();
    // Three points on the object's x axis: the origin, one pattern unit away and one object unit
    // away. Their device images measure the scale, taken once at the origin and used for the whole
    // line.
    tt_point const probe[3] = {{0, 0, 0}, {static_cast<float>(pattern.unit * scale), 0, 0}, {1, 0, 0}};
    tt_point device[3];
    transform_points(manager, 3, probe, composite, device);
    auto difference = [&](int i) {
        return tt_point{device[i].x - device[0].x, device[i].y - device[0].y, device[i].z - device[0].z};
    };
    double const per_unit = vector_length(manager, difference(2));
    // A pattern unit below one device unit would blur into a solid line anyway. The second test
    // protects the division that follows.
    if (vector_length(manager, difference(1)) < 1.0 || per_unit <= 0.0)
        return plain();
    // The length in object units that covers two device units; at 4000 device units for one object
    // unit a dot is 0.0005 long.
    double const dot = 2.0 / per_unit;

    // Closed means that the first and last points are exactly equal; there is no tolerance.
    bool const closed = points[0] == points[3 * count - 3] && points[1] == points[3 * count - 2] &&
                        points[2] == points[3 * count - 1];
    PatternFit const fit = fit_line_pattern(pattern.values, scale, length, closed);
    std::vector<double> values;
    for (double v : pattern.values)
        values.push_back(v * scale);

    int32_t window[4];
    if (!im_show_window_pixels(rendition, window))
        return plain();
    // Added on each side of the window so that a thick line whose centre runs just outside still
    // shows its visible edge.
    double const margin = im_show_line_pixel_weight(clone.get()) + 2.0;
    DashWalker walker(clone.get(), std::move(values), fit, length, dot, composite, window, margin);
    for (int32_t i = 1; i < count; ++i) {
        // These arrays last for one pass, which is enough: the walker takes a new start point at
        // each call of segment.
        double const a[3] = {points[3 * i - 3], points[3 * i - 2], points[3 * i - 1]};
        double const b[3] = {points[3 * i], points[3 * i + 1], points[3 * i + 2]};
        walker.segment(a, b);
    }
}

} // namespace

/* ---- the text routines ---- */

void KRDrawPostIt(tt_net_rendition *rendition, const tt_drawn_text *text)
{
    post_it(rendition, text, false);
}

void KRDrawMarkupMeasure(tt_net_rendition *rendition, const tt_drawn_text *text)
{
    post_it(rendition, text, true);
}

void KRDrawDiamSym(tt_net_rendition *rendition, const tt_drawn_text *text)
{
    tc_drawn_text fields;
    tc_text_part part;
    if (!read_item(text, &fields) || !im_show_text_part(rendition, text, &part))
        return;
    DrawLock lock;
    draw_box_and_text(rendition, text, fields, part, false);
    // Must follow draw_box_and_text, which may have changed the depth in fields. For s = 22 the
    // centre lies 11 to the right of the text position and 10 above it, and the radius is 8.25.
    float const s = part.font_height;
    float const centre[3] = {fields.position[0] + 0.5f * s, fields.position[1] + 5.0f / 11.0f * s,
                             fields.position[2]};
    float const r = 0.5f * 0.75f * s;
    // 0.866 and 0.5 are the cosine and sine of 30 degrees. The slash reaches 1.4 radii from the
    // centre both ways and so sticks out of the circle.
    float const slash[] = {centre[0] - 1.4f * r * 0.866f, centre[1] - 1.4f * r * 0.5f, centre[2],
                           centre[0] + 1.4f * r * 0.866f, centre[1] + 1.4f * r * 0.5f, centre[2]};
    Clone clone(rendition);
    if (!clone)
        return;
    // About 0.08 of the font height, cut to a whole number and at least 1: height 30 gives 2,
    // height 22 gives 1.
    im_set_line_pixel_weight(clone.get(), std::max(static_cast<int32_t>(s * 0.8f - s * 0.72f), 1));
    line_in_text_color(rendition, clone.get());
    float const radii[3] = {r, r, 0.0f};
    im_draw_dc_elliptical_arc(clone.get(), centre, radii, 0.0f, 1.0f);
    im_draw_dc_polyline(clone.get(), 2, slash);
}

void KRUnderlineText(tt_net_rendition *rendition, const tt_drawn_text *text)
{
    tc_drawn_text fields;
    tc_text_part part;
    tc_display_info display;
    // The item is read without read_item because the copy only supplies measurements here; the
    // text is drawn from the item itself, with no changed fields.
    if (!im_show_drawn_text(text, &fields) || !im_show_text_part(rendition, text, &part) ||
        !im_show_display(rendition, &display))
        return;
    DrawLock lock;
    if (!display.windowing_system)
        return;
    if (screen_aligned(part)) {
        // The line is moved a fifth of the height at right angles to the text's direction. For h =
        // 20 that is 4 down at 0 degrees and 4 to the right at 90 degrees; it then follows the
        // line extent, so it turns with the text.
        double const a = part.rotation * kPi / 180.0;
        auto const h = static_cast<float>(static_cast<int32_t>(part.font_height));
        float const start[3] = {fields.position[0] + static_cast<float>(std::sin(a)) * h * 0.2f,
                                fields.position[1] - static_cast<float>(std::cos(a)) * h * 0.2f,
                                fields.position[2]};
        float const line[] = {start[0], start[1], start[2], start[0] + fields.line_extent[0],
                              start[1] + fields.line_extent[1], start[2]};
        Clone clone(rendition);
        if (clone) {
            line_in_text_color(rendition, clone.get());
            im_draw_dc_polyline(clone.get(), 2, line);
        }
    }
    im_draw_text(rendition, text, nullptr);
}

void KRDrawTextFlag(tt_net_rendition *rendition, const tt_drawn_text *text)
{
    tc_drawn_text fields;
    tc_text_part part;
    if (!read_item(text, &fields) || !im_show_text_part(rendition, text, &part))
        return;
    DrawLock lock;
    Clone clone(rendition);
    if (!clone)
        return;
    if (screen_aligned(part)) {
        int32_t window[4] = {};
        im_show_window_pixels(rendition, window);
        // Decides the side: an anchor whose x is greater than half the window's width gets its
        // pennant to the right, any other to the left.
        auto const half = static_cast<float>(static_cast<int32_t>(0.5 * (window[1] - window[0])));
        auto const s = static_cast<float>(static_cast<int32_t>(part.font_height));
        tt_point const extent{fields.line_extent[0], fields.line_extent[1], fields.line_extent[2]};
        auto const length = static_cast<float>(vector_length(lock.manager(), extent));
        // Set before the call because the width is asked for through the same fields.
        fields.width_index = 0;
        float const b = im_drawn_character_width(clone.get(), text, &fields);
        // d is the length of the point and e half the height of the body. With b = 10, s = 20 and
        // length 100 at x = 500 on the left side, the body runs from 485 to 385, 16 up and down
        // from y, and the text starts at 390, 8 below y.
        float const d = 1.5f * b, e = 0.8f * s;
        float const z = background_depth(rendition);
        fields.position[2] = z;
        float const x = fields.position[0], y = fields.position[1];
        float const side = half < x ? 1.0f : -1.0f;
        float const flag[] = {x, y, z, x + side * d, y + e, z, x + side * (d + length), y + e, z,
                              x + side * (d + length), y - e, z, x + side * d, y - e, z, x, y, z};
        fields.position[0] = half < x ? x + d : x - (length + b);
        fields.position[1] = y - 0.4f * s;
        im_draw_dc_edged_polygon(clone.get(), 6, flag);
    }
    im_draw_text(clone.get(), text, &fields);
}

// Reads a marker of the form <KRTS=width> followed by three digits and the text to draw. Null,
// empty or overlong input, or a marker that is not complete, gives the default result, and the
// caller draws the text as it stands.
SpacedTextMarker read_spaced_text_marker(const uint16_t *characters, int32_t count)
{
    SpacedTextMarker marker;
    if (!characters || count <= 0 || count > kSpacedTextLimit)
        return marker;
    // The low byte of each character, searched as a text: up to the first
    // zero byte.
    std::string bytes(static_cast<size_t>(count), '\0');
    for (int32_t i = 0; i < count; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<char>(characters[i] & 0xFF);
    bytes.resize(std::strlen(bytes.c_str()));
    static constexpr char kMarker[] = "<KRTS=";
    constexpr size_t kMarkerLength = sizeof kMarker - 1;
    size_t const at = bytes.find(kMarker);
    if (at == std::string::npos)
        return marker;
    size_t const number = at + kMarkerLength;
    size_t const close = bytes.find('>', number);
    if (close == std::string::npos)
        return marker;
    // The 4 stands for the closing bracket and the three digits. For <KRTS=2.5>900Hello, count is
    // 18, number 6 and close 9, so 18 - 6 - 3 - 4 = 5 characters are drawn. Text before the marker
    // counts towards number and is dropped with it.
    int64_t const drawn = int64_t(count) - int64_t(number) - int64_t(close - number) - 4;
    if (drawn <= 0) {
        marker.kind = SpacedTextMarker::Kind::Empty;
        return marker;
    }
    marker.kind = SpacedTextMarker::Kind::Spaced;
    marker.drawn = static_cast<int32_t>(drawn);
    marker.width = EString(bytes.substr(number, close - number).c_str()).GetAsDouble();
    // The three digits are thousandths: 900 gives a factor of 0.9.
    marker.factor = EString(bytes.substr(close + 1, 3).c_str()).GetAsDouble() * 0.001;
    return marker;
}

void KRDrawSpacedText(tt_net_rendition *rendition, const tt_drawn_text *text)
{
    tc_drawn_text fields;
    tc_text_part part;
    if (!read_item(text, &fields) || !im_show_text_part(rendition, text, &part))
        return;
    DrawLock lock;
    SpacedTextMarker const marker = read_spaced_text_marker(fields.characters, fields.count);
    if (marker.kind == SpacedTextMarker::Kind::None)
        return im_draw_text(rendition, text, &fields);
    if (marker.kind == SpacedTextMarker::Kind::Empty)
        return;
    // Moves to the drawn tail of the text and has to come before count is overwritten: with 18
    // characters and 5 to draw, the pointer moves by 13.
    fields.characters += fields.count - marker.drawn;
    fields.count = marker.drawn;

    auto const width = static_cast<float>(marker.width);
    float camera[16];
    double device_width = 0.0;
    if (im_show_matrix(rendition, TC_IM_CAMERA_MATRIX, camera)) {
        tt_point const ends[2] = {{0, 0, 0}, {width, 0, 0}};
        tt_point out[2];
        transform_points(lock.manager(), 2, ends, camera, out);
        device_width = std::hypot(double(out[1].x) - out[0].x, double(out[1].y) - out[0].y);
    }
    // Cancels the camera's own scale. If the camera turns a width of 2 into 4, corrected is 4 / 4
    // = 1, which the camera turns back into 2. A width that almost vanishes under the camera is
    // used as it is, to avoid dividing by nearly 0.
    float const corrected = device_width > 0.00001 ? static_cast<float>(width * width / device_width) : width;
    float composite[16];
    float dx = 0.0f, dy = 0.0f;
    if (im_show_matrix(rendition, TC_IM_COMPOSITE_MATRIX, composite)) {
        tt_point const ends[2] = {{0, 0, 0}, {corrected, 0, 0}};
        tt_point out[2];
        transform_points(lock.manager(), 2, ends, composite, out);
        dx = std::fabs(out[1].x - out[0].x);
        dy = std::fabs(out[1].y - out[0].y);
    }
    float const target = std::sqrt(dx * dx + dy * dy);

    auto const h = static_cast<float>(static_cast<int32_t>(part.font_height));
    tc_display_info display;
    im_show_display(rendition, &display);
    // Points into fields, so later changes to the position are seen through p as well.
    float const *p = fields.position;
    if (h <= 3.0f && !(display.flags & kKeepSmallTextFlag)) {
        // Too small to read: an outline of where the text would be.
        float const a[3] = {p[0] + dx * fields.path[0], p[1] + dx * fields.path[1], p[2] + dx * fields.path[2]};
        float const greeked[] = {p[0], p[1], p[2], a[0], a[1], a[2], a[0] + h * fields.up[0], a[1] + h * fields.up[1],
                                 a[2] + h * fields.up[2], p[0] + h * fields.up[0], p[1] + h * fields.up[1],
                                 p[2] + h * fields.up[2], p[0], p[1], p[2]};
        Clone clone(rendition);
        if (clone) {
            im_set_line_pixel_weight(clone.get(), 1);
            im_draw_dc_polyline(clone.get(), 5, greeked);
        }
        return;
    }

    Clone spaced(rendition);
    if (!spaced)
        return;
    // With fewer than two characters there is no space to stretch, and the divisor would be 0.
    if (fields.longest_line >= 2) {
        float const total = std::sqrt(fields.total_extent[0] * fields.total_extent[0] +
                                      fields.total_extent[1] * fields.total_extent[1] +
                                      fields.total_extent[2] * fields.total_extent[2]);
        // The missing length is shared among the spaces between characters. For target 100, total
        // 80, factor 0.9 and a longest line of 8, it is (100 - 72) / 7 = 4; a text that is too
        // long gets a negative value and is drawn together.
        float const extra =
            (target - total * static_cast<float>(marker.factor)) / static_cast<float>(fields.longest_line - 1);
        // The value goes to the clone and to the copied fields, so that both sources the drawing
        // call is given agree.
        im_set_text_extra_space(spaced.get(), extra);
        fields.extra_space = extra;
    }
    fields.position[2] = background_depth(rendition);
    im_draw_text(spaced.get(), text, &fields);

    if (std::strstr(part.font_name, "UNDERLINE")) {
        auto const q = static_cast<float>(static_cast<int32_t>(part.font_height));
        double const a = part.rotation * kPi / 180.0;
        auto const sn = static_cast<float>(std::sin(a)), cs = static_cast<float>(std::cos(a));
        // Below a height of 10 the bar is thinner. For q = 20 without rotation its lower edge lies
        // 4.6 below the text position and its upper edge 1.8 above that.
        float const k1 = q < 10.0f ? 0.01f : 0.03f, k2 = q < 10.0f ? 0.02f : 0.09f;
        float const z = fields.position[2];
        float const p0[2] = {p[0] + sn * q * 0.2f, p[1] - cs * q * 0.2f - cs * q * k1};
        float const bar[] = {p0[0], p0[1], z, p0[0] + dx, p0[1] + dy, z, p0[0] + dx, p0[1] + dy + cs * q * k2, z,
                             p0[0], p0[1] + cs * q * k2, z, p0[0], p0[1], z};
        Clone clone(rendition);
        if (clone) {
            line_in_text_color(rendition, clone.get());
            im_draw_dc_edged_polygon(clone.get(), 5, bar);
        }
    }
}

/* ---- the dashed polyline and polygon ---- */

int32_t dash_pattern_entry(const char *name)
{
    // A missing name, like an unknown one, falls back to entry 1. The value -1 is different: it
    // tells dashed_polyline to draw the line without a pattern.
    if (!name)
        return 1;
    struct Named {
        const char *name;
        int32_t entry;
    };
    static constexpr Named kNames[] = {{"-", -1},     {"-.", 5},         {"- -", 0},     {".", 4},      {"-..", 6},
                                       {"-...", -1},  {"-- --", 1},      {"center", 3},  {"phantom", 2}};
    for (Named const &n : kNames)
        if (std::strcmp(name, n.name) == 0)
            return n.entry;
    return 1;
}

void KRDrawFontPolyline(tt_net_rendition *rendition, void *polyline)
{
    if (!rendition || !polyline)
        return;
    DrawLock lock;
    dashed_polyline(rendition, polyline, lock.manager());
}

void KRDrawFontPolygon(tt_net_rendition *rendition, void *polygon)
{
    if (!rendition || !polygon)
        return;
    DrawLock lock;
    const float *points = nullptr;
    int32_t const count = im_show_item_points(polygon, &points);
    if (count <= 0)
        return;
    // The outline as a polyline of the polygon's points: no edge back from
    // the last point to the first.
    void *line = reinterpret_cast<void *>(im(rendition, TC_IM_TEMPORARY_POLYLINE, const_cast<float *>(points), count));
    if (!line)
        return;
    dashed_polyline(rendition, line, lock.manager());
    im(rendition, TC_IM_FREE_TEMPORARY, line);
}

// Maps each name to its routine, cast to one common type so that they fit in one table. The array
// size is fixed by kNamedCallbackCount: a new routine needs that count raised, and a count that is
// too high leaves null entries at the end.
const NamedCallback kNamedCallbacks[kNamedCallbackCount] = {
    {"KRDrawPostIt", reinterpret_cast<TC_Callback_Routine>(&KRDrawPostIt)},
    {"KRDrawDiamSym", reinterpret_cast<TC_Callback_Routine>(&KRDrawDiamSym)},
    {"KRUnderlineText", reinterpret_cast<TC_Callback_Routine>(&KRUnderlineText)},
    {"KRDrawSpacedText", reinterpret_cast<TC_Callback_Routine>(&KRDrawSpacedText)},
    {"KRDrawFontPolyline", reinterpret_cast<TC_Callback_Routine>(&KRDrawFontPolyline)},
    {"KRDrawFontPolygon", reinterpret_cast<TC_Callback_Routine>(&KRDrawFontPolygon)},
    {"KRDrawMarkupMeasure", reinterpret_cast<TC_Callback_Routine>(&KRDrawMarkupMeasure)},
    {"KRDrawTextFlag", reinterpret_cast<TC_Callback_Routine>(&KRDrawTextFlag)},
};

} // namespace draw_callbacks
