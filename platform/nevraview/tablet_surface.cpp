/*
 * tablet_surface.cpp - the in-process ink model, its renderer's
 * conversions, the pen paths of the three modes and the window messages
 * that stand in for the pen.
 */
#include "platform/nevraview/tablet_surface.h"

#include <algorithm>
#include <limits>
#include <map>

#include "platform/gdi/gdi.h"
#include "platform/nevraview/documents.h"
#include "platform/ui/ui.h"

namespace ui = platform::ui;
namespace gdi = platform::gdi;

// Turns pen paths given in window pixels into new ink, erasures or a selection, depending on the
// mode that is on. Each view's surface lives in one map; while a mode is on, its window's
// procedure is replaced, and a second map leads from the window handle back to the surface. Points
// are converted to ink space as they arrive and gather in mPath, and only EndStroke acts on the
// finished path. A mode must be on before BeginStroke, because switching modes discards a path in
// progress.
int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator)
{
    if (denominator == 0)
        return -1;
    int64_t const product = int64_t(number) * int64_t(numerator);
    bool const negative = (product < 0) != (denominator < 0);
    uint64_t const p = product < 0 ? uint64_t(-(product + 1)) + 1 : uint64_t(product);
    uint64_t const d = denominator < 0 ? uint64_t(-(int64_t(denominator))) : uint64_t(denominator);
    // Adding half the divisor before the truncating division rounds halves away from zero, since
    // the sign is set aside: 5 * 1 / 2 gives (5 + 1) / 2 = 3, and -5 gives -3.
    uint64_t const q = (p + d / 2) / d;
    // A negative result may be one larger in magnitude, because int32_t reaches -2147483648 but
    // only 2147483647.
    if (q > uint64_t(std::numeric_limits<int32_t>::max()) + (negative ? 1u : 0u))
        return -1;
    return negative ? int32_t(-int64_t(q)) : int32_t(q);
}

/* ---- ink -------------------------------------------------------------------- */

CNevraInkStroke *CNevraInk::CreateStroke(int32_t const *points, size_t count)
{
    if (!points || count < 2)
        return nullptr;
    // count is in integers, not pairs; clearing its lowest bit turns 5 into 4.
    std::vector<int32_t> pairs(points, points + (count & ~size_t(1)));
    mStrokes.push_back(std::make_unique<CNevraInkStroke>(mNextId++, std::move(pairs)));
    // The stroke is a heap object of its own, so this pointer stays valid when mStrokes grows.
    return mStrokes.back().get();
}

// Strokes marked deleted are included, so callers that want live ink must check IsDeleted.
CNevraInkStrokes CNevraInk::GetStrokes() const
{
    CNevraInkStrokes strokes;
    strokes.reserve(mStrokes.size());
    for (auto const &s : mStrokes)
        strokes.push_back(s.get());
    return strokes;
}

void CNevraInk::DeleteStroke(CNevraInkStroke *stroke)
{
    auto const it = std::find_if(mStrokes.begin(), mStrokes.end(),
                                 [stroke](std::unique_ptr<CNevraInkStroke> const &s) { return s.get() == stroke; });
    // Unlike SetDeleted, this destroys the stroke, so pointers to it obtained earlier must not be
    // used afterwards.
    if (it != mStrokes.end())
        mStrokes.erase(it);
}

/* ---- renderer ----------------------------------------------------------------- */

namespace {

/* Hundredths of a millimetre in an inch. */
constexpr int32_t kInkPerInch = 2540;

int32_t screen_resolution(gdi::Cap cap)
{
    platform::Handle const dc = gdi::get_dc(platform::kNullHandle);
    int32_t dpi = dc != platform::kNullHandle ? gdi::device_caps(dc, cap) : 0;
    if (dc != platform::kNullHandle)
        gdi::release_dc(platform::kNullHandle, dc);
    // The fallback also keeps InkSpaceToPixel and PixelToInkSpace from working with a resolution
    // of zero.
    return dpi > 0 ? dpi : 96;
}

} // namespace

void CNevraInkRenderer::PixelToInkSpace(platform::Handle, int32_t *x, int32_t *y) const
{
    // At 96 pixels per inch, 10 pixels become 25400 / 96, rounded to 265; InkSpaceToPixel takes
    // 265 back to 10.
    if (x)
        *x = MulDiv(*x, kInkPerInch, screen_resolution(gdi::Cap::LogPixelsX));
    if (y)
        *y = MulDiv(*y, kInkPerInch, screen_resolution(gdi::Cap::LogPixelsY));
}

void CNevraInkRenderer::InkSpaceToPixel(platform::Handle, int32_t *x, int32_t *y) const
{
    if (x)
        *x = MulDiv(*x, screen_resolution(gdi::Cap::LogPixelsX), kInkPerInch);
    if (y)
        *y = MulDiv(*y, screen_resolution(gdi::Cap::LogPixelsY), kInkPerInch);
}

/* ---- the surfaces of the views -------------------------------------------------- */

namespace {

std::map<TolvarView *, std::unique_ptr<CNevraTabletDrawingSurface>> &surfaces()
{
    static std::map<TolvarView *, std::unique_ptr<CNevraTabletDrawingSurface>> all;
    return all;
}

/* The surfaces that take a window's left-button messages. */
std::map<platform::Handle, CNevraTabletDrawingSurface *> &captures()
{
    static std::map<platform::Handle, CNevraTabletDrawingSurface *> all;
    return all;
}

} // namespace

CNevraTabletDrawingSurface *CNevraTabletDrawingSurface::ForView(TolvarView *view)
{
    if (!view)
        return nullptr;
    auto &all = surfaces();
    auto it = all.find(view);
    if (it == all.end()) {
        // The handle is read once, when the surface is made; a surface keeps that window for its
        // whole life.
        auto const window = static_cast<platform::Handle>(reinterpret_cast<uintptr_t>(view->GetWindowHandle()));
        it = all.emplace(view, std::make_unique<CNevraTabletDrawingSurface>(window)).first;
    }
    return it->second.get();
}

void CNevraTabletDrawingSurface::Release(TolvarView *view) { surfaces().erase(view); }

CNevraTabletDrawingSurface::CNevraTabletDrawingSurface(platform::Handle window) : mWindow(window) {}

// Puts the window's previous procedure back and removes the entry in captures(), which would
// otherwise point to a destroyed surface.
CNevraTabletDrawingSurface::~CNevraTabletDrawingSurface() { Capture(false); }

// mode is the state asked for and which is the mode being switched: EnableInkErase(false) arrives
// as Off and Erase, and does nothing while collecting.
void CNevraTabletDrawingSurface::SetMode(Mode mode, Mode which)
{
    // Switching a mode off that is not on leaves the current one.
    if (mode == Mode::Off && mMode != which)
        return;
    mMode = mode;
    mInStroke = false;
    mPath.clear();
    Capture(mMode != Mode::Off);
}

void CNevraTabletDrawingSurface::Capture(bool on)
{
    // A non-null mPreviousProc doubles as the mark that the window is captured, so going from one
    // mode to another does not install WindowProc twice and save it as its own predecessor.
    if (mWindow == platform::kNullHandle || on == (mPreviousProc != nullptr))
        return;
    if (on) {
        ui::WindowProc const previous = ui::set_window_proc(mWindow, &WindowProc);
        if (!previous)
            return;
        mPreviousProc = reinterpret_cast<void *>(previous);
        captures()[mWindow] = this;
    } else {
        ui::set_window_proc(mWindow, reinterpret_cast<ui::WindowProc>(mPreviousProc));
        mPreviousProc = nullptr;
        captures().erase(mWindow);
    }
}

intptr_t CNevraTabletDrawingSurface::WindowProc(platform::Handle window, uint32_t message, uintptr_t wparam,
                                                intptr_t lparam)
{
    // The procedure is static and receives only a window handle, so the map is its way to the
    // surface.
    auto const it = captures().find(window);
    if (it == captures().end())
        return ui::default_window_proc(window, message, wparam, lparam);
    CNevraTabletDrawingSurface *surface = it->second;
    int32_t const x = ui::param_x(lparam), y = ui::param_y(lparam);
    switch (message) {
    case ui::kMsgLeftButtonDown:
        surface->BeginStroke(x, y);
        return 0;
    case ui::kMsgMouseMove:
        // Moves without the button held go on to the previous procedure, even if a stroke is still
        // open.
        if (surface->mInStroke && (wparam & ui::kMouseLeft)) {
            surface->AddStrokePoint(x, y);
            return 0;
        }
        break;
    case ui::kMsgLeftButtonUp:
        if (surface->mInStroke) {
            // The release position belongs to the path, so a click without movement yields two
            // equal points.
            surface->AddStrokePoint(x, y);
            surface->EndStroke();
            return 0;
        }
        break;
    default:
        break;
    }
    return ui::call_window_proc(reinterpret_cast<ui::WindowProc>(surface->mPreviousProc), window, message, wparam,
                                lparam);
}

/* ---- pen paths ------------------------------------------------------------------ */

void CNevraTabletDrawingSurface::BeginStroke(int32_t x, int32_t y)
{
    mPath.clear();
    mInStroke = mMode != Mode::Off;
    if (mInStroke)
        AddStrokePoint(x, y);
}

void CNevraTabletDrawingSurface::AddStrokePoint(int32_t x, int32_t y)
{
    if (!mInStroke)
        return;
    // x and y are the method's own copies, converted in place; storing ink space lets Touched
    // compare the path directly with existing strokes.
    mRenderer.PixelToInkSpace(mWindow, &x, &y);
    mPath.push_back(x);
    mPath.push_back(y);
}

namespace {

/* The squared distance from (px, py) to the segment from (ax, ay) to
 * (bx, by). */
double distance2(double px, double py, double ax, double ay, double bx, double by)
{
    double const dx = bx - ax, dy = by - ay;
    double const length2 = dx * dx + dy * dy;
    // t is the position of the nearest point along the segment, clamped to its ends. For (13, 4)
    // and the segment (0, 0) to (10, 0), t is 1.3, becomes 1, and the result is 9 + 16 = 25. A
    // segment of no length uses its start.
    double t = length2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / length2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    double const ex = ax + t * dx - px, ey = ay + t * dy - py;
    return ex * ex + ey * ey;
}

// The sign tells on which side of the line a-b the point c lies; 0 means on the line.
double cross(double ax, double ay, double bx, double by, double cx, double cy)
{
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

/* The squared distance between the segments a-b and c-d: 0 when they
 * cross. */
double segment_distance2(double const *a, double const *b, double const *c, double const *d)
{
    double const d1 = cross(c[0], c[1], d[0], d[1], a[0], a[1]), d2 = cross(c[0], c[1], d[0], d[1], b[0], b[1]);
    double const d3 = cross(a[0], a[1], b[0], b[1], c[0], c[1]), d4 = cross(a[0], a[1], b[0], b[1], d[0], d[1]);
    // They cross when each segment's ends lie strictly on opposite sides of the other. Touching or
    // collinear segments fail this test and are settled by the end distances below.
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
        return 0;
    // Segments that do not cross are closest at an end of one of them, so four point distances
    // suffice.
    return std::min({distance2(a[0], a[1], c[0], c[1], d[0], d[1]), distance2(b[0], b[1], c[0], c[1], d[0], d[1]),
                     distance2(c[0], c[1], a[0], a[1], b[0], b[1]), distance2(d[0], d[1], a[0], a[1], b[0], b[1])});
}

/* Whether the polylines (x, y pairs; a single point counts as a segment
 * of no length) come within reach of each other. */
bool within(std::vector<int32_t> const &one, std::vector<int32_t> const &other, double reach)
{
    size_t const n = one.size() / 2, m = other.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        size_t const i2 = i + 1 < n ? i + 1 : i;
        // The last point of a longer polyline starts no segment; only a lone point is paired with
        // itself.
        if (i2 == i && n > 1)
            break;
        double const a[2] = {double(one[2 * i]), double(one[2 * i + 1])};
        double const b[2] = {double(one[2 * i2]), double(one[2 * i2 + 1])};
        for (size_t j = 0; j < m; ++j) {
            size_t const j2 = j + 1 < m ? j + 1 : j;
            if (j2 == j && m > 1)
                break;
            double const c[2] = {double(other[2 * j]), double(other[2 * j + 1])};
            double const d[2] = {double(other[2 * j2]), double(other[2 * j2 + 1])};
            if (segment_distance2(a, b, c, d) <= reach * reach)
                return true;
        }
    }
    return false;
}

} // namespace

// With the default pen width of 53, both 53 / 2 and the one-pixel minimum come to 26. The stroke's
// own width plays no part.
CNevraInkStrokes CNevraTabletDrawingSurface::Touched() const
{
    // Within half the pen's width of the path, and never less than a
    // pixel's reach.
    double const reach = std::max<int32_t>(mPen.width / 2, MulDiv(1, kInkPerInch, 96));
    CNevraInkStrokes touched;
    for (CNevraInkStroke *stroke : mInk.GetStrokes()) {
        if (stroke->IsDeleted())
            continue;
        if (within(mPath, stroke->GetPoints(), reach))
            touched.push_back(stroke);
    }
    return touched;
}

CNevraInkStroke *CNevraTabletDrawingSurface::EndStroke()
{
    if (!mInStroke)
        return nullptr;
    mInStroke = false;
    CNevraInkStroke *made = nullptr;
    switch (mMode) {
    case Mode::Collect:
        made = mInk.CreateStroke(mPath.data(), mPath.size());
        // The attributes are copied, so later pen changes leave this stroke as it is.
        if (made)
            made->SetDrawingAttributes(mPen);
        break;
    case Mode::Erase:
        // Erased strokes stay in the ink with their mark, so pointers to them remain valid.
        for (CNevraInkStroke *stroke : Touched())
            stroke->SetDeleted(true);
        break;
    case Mode::Select:
        // Replaces the earlier selection; a path that touches nothing empties it.
        mSelection = Touched();
        break;
    case Mode::Off:
        break;
    }
    // Cleared only now, because Touched and CreateStroke read the path.
    mPath.clear();
    return made;
}

CNevraInkStroke *CNevraTabletDrawingSurface::InjectStroke(int32_t const *pixels, size_t count)
{
    if (!pixels || count < 2)
        return nullptr;
    BeginStroke(pixels[0], pixels[1]);
    // count is in integers: with 5, the pair at 2 and 3 is added and the odd last element is
    // skipped.
    for (size_t i = 2; i + 1 < count; i += 2)
        AddStrokePoint(pixels[i], pixels[i + 1]);
    return EndStroke();
}
