/*
 * ink_operator.cpp - the comment's polylines as ink and back, and the
 * three ink tools' modes.
 */
#include "redline/operators/ink_operator.h"

#include <string>
#include <vector>

#include "graphics/manager/ITolvarManager.h"
#include "platform/gdi/gdi.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/review_info.h"
#include "platform/nevraview/tablet_surface.h"
#include "redline/addin/operator_ids.h"
#include "redline/commands/markup_command.h"
#include "redline/commands/shape_commands.h"
#include "redline/draw/markup_drawing.h"

namespace {

// The same prefix names the items written here and picks out the items to load, so strokes written
// back are found again by the next ink tool.
constexpr char kCurvePrefix[] = "curve_";

// Null without a view or its review info; callers then fall back to colour 0 and weight 1. The
// pointer refers to the review info's own object, so it is not to be freed.
ECommentInfo *base_comment(TolvarView *view)
{
    NevraReviewInfo *info = view ? view->GetSystemOptions()->GetReviewInfo() : nullptr;
    return info ? &info->GetBaseCommentInfo() : nullptr;
}

platform::Handle window_of(TolvarView *view)
{
    return view ? static_cast<platform::Handle>(reinterpret_cast<uintptr_t>(view->GetWindowHandle()))
                : platform::kNullHandle;
}

} // namespace

// There are 2540 hundredths of a millimetre in an inch, so a weight in pixels is scaled by 2540
// over the screen's dots per inch. At 96 dpi, weight 1 gives 26 and weight 3 gives 79.
int32_t InkWidthOfWeight(int weight)
{
    namespace gdi = platform::gdi;
    platform::Handle const dc = gdi::get_dc(platform::kNullHandle);
    int32_t const dpi = dc != platform::kNullHandle ? gdi::device_caps(dc, gdi::Cap::LogPixelsX) : 0;
    if (dc != platform::kNullHandle)
        gdi::release_dc(platform::kNullHandle, dc);
    return MulDiv(2540, weight, dpi);
}

EOpInk::EOpInk(EDocument *document, RedlineAddIn *addin, TC_Key comment)
    : EOpMarkup(document, addin, comment, EString(kCurvePrefix))
{
}

// Looked up afresh on each call and may be null, so callers test it before use.
CNevraTabletDrawingSurface *EOpInk::Surface() const { return CNevraTabletDrawingSurface::ForView(View()); }

void EOpInk::TakeSurface(int32_t id)
{
    CNevraTabletDrawingSurface *surface = Surface();
    if (!surface)
        return;
    // An owner other than -1 means another ink tool's strokes are still on the surface, so they
    // are kept and nothing is loaded.
    if (surface->GetOwnerId() == -1)
        LoadCommentPolylines();
    // Replacing the id also disarms the previous owner: its later ReleaseSurface no longer matches
    // and leaves the strokes to this tool.
    surface->SetOwnerId(id);
}

// Calls the virtual SwitchMode, so the concrete tools call this from their own destructors; in
// EOpInk's destructor their overrides would already be out of reach.
void EOpInk::ReleaseSurface(int32_t id)
{
    CNevraTabletDrawingSurface *surface = Surface();
    // Makes a repeated call harmless: after AbortDrawing the owner is -1, so the destructor's call
    // writes nothing a second time.
    if (surface && surface->GetOwnerId() == id) {
        SwitchMode(false);
        ConvertInkToPolylines();
        surface->SetOwnerId(-1);
    }
    UpdateView();
}

void EOpInk::LoadCommentPolylines()
{
    ITolvarManager *manager = Manager();
    TolvarView *view = View();
    CNevraTabletDrawingSurface *surface = Surface();
    if (!manager || !view || !surface || mCommentKey == -1)
        return;
    // Every loaded stroke gets the base comment style, whatever look its polyline had in the
    // scene.
    ECommentInfo const *style = base_comment(view);
    CNevraInkDrawingAttributes attributes;
    attributes.color = style ? style->GetColor() : 0;
    attributes.width = InkWidthOfWeight(style ? int(style->GetLineWeight()) : 1);
    attributes.antiAliased = false;
    platform::Handle const window = window_of(view);

    // The items first, then each on its own: the item searches do not nest
    // in the comment's.
    std::vector<TC_Key> items;
    manager->TC_Open_Segment_By_Key(mCommentKey);
    manager->TC_Begin_Contents_Search(".", "segments");
    EString type;
    TC_Key key = -1;
    while (manager->TC_Find_Contents(type, &key)) {
        EString path, name;
        manager->TC_Show_Segment(key, path);
        char const *text = path.GetAsUTF8();
        // Takes the last part of the segment's path; the prefix may then stand anywhere in that
        // name.
        manager->TC_Parse_String(text ? text : "", "/", -1, name);
        char const *last = name.GetAsUTF8();
        if (last && std::string(last).find(kCurvePrefix) != std::string::npos)
            items.push_back(key);
    }
    manager->TC_End_Contents_Search();
    manager->TC_Close_Segment();

    for (TC_Key item : items) {
        bool made = false;
        manager->TC_Open_Segment_By_Key(item);
        manager->TC_Begin_Contents_Search(".", "polyline");
        TC_Key polyline = -1;
        // Only the first polyline of an item is read. An item without one yields no stroke and
        // stays in the scene.
        if (manager->TC_Find_Contents(type, &polyline)) {
            int32_t count = 0;
            manager->TC_Show_Polyline_Count(polyline, &count);
            std::vector<float> points(size_t(count > 0 ? count : 0) * 3);
            if (count > 0)
                manager->TC_Show_Polyline(polyline, &count, points.data());
            std::vector<int32_t> ink;
            ink.reserve(size_t(count > 0 ? count : 0) * 2);
            for (int32_t i = 0; i < count; ++i) {
                float pixel[3];
                // The stroke is the polyline as seen in the current view: depth is dropped and
                // fractions of a pixel are cut off, so 10.9 becomes 10.
                ConvertViewPoint(view, "world", &points[size_t(i) * 3], "local pixels", pixel);
                int32_t x = int32_t(pixel[0]), y = int32_t(pixel[1]);
                surface->GetRenderer()->PixelToInkSpace(window, &x, &y);
                ink.push_back(x);
                ink.push_back(y);
            }
            // The array alternates x and y, and the size passed counts numbers, not points: 3
            // points give 6.
            if (CNevraInkStroke *stroke = surface->GetInk()->CreateStroke(ink.data(), ink.size())) {
                stroke->SetDrawingAttributes(attributes);
                made = true;
            }
        }
        manager->TC_End_Contents_Search();
        manager->TC_Close_Segment();
        // The item goes only once a stroke has replaced it, and after its segment is closed, so a
        // failed stroke does not lose the polyline.
        if (made)
            manager->TC_Delete_By_Key(item);
    }
}

// Returns false only when there is no surface; true does not mean that anything was written.
bool EOpInk::ConvertInkToPolylines()
{
    CNevraTabletDrawingSurface *surface = Surface();
    ITolvarManager *manager = Manager();
    TolvarView *view = View();
    if (!surface)
        return false;
    CNevraInk *ink = surface->GetInk();
    platform::Handle const window = window_of(view);
    bool written = false;
    for (CNevraInkStroke *stroke : ink->GetStrokes()) {
        // Skipping deleted strokes is what makes erasing last: their items left the scene on
        // loading and are not made again.
        if (stroke->IsDeleted() || mCommentKey == -1 || !manager || !view)
            continue;
        std::vector<int32_t> const &points = stroke->GetPoints();
        // Two numbers per ink point become three per world point: 10 numbers are 5 points and 15
        // floats.
        int const count = int(points.size() / 2);
        std::vector<float> world(size_t(count) * 3);
        for (int i = 0; i < count; ++i) {
            int32_t x = points[size_t(i) * 2], y = points[size_t(i) * 2 + 1];
            surface->GetRenderer()->InkSpaceToPixel(window, &x, &y);
            // Ink points carry no depth, so each is placed at pixel depth 0 before going to world
            // space.
            float const pixel[3] = {float(x), float(y), 0};
            ConvertViewPoint(view, "local pixels", pixel, "world", &world[size_t(i) * 3]);
        }
        manager->TC_Open_Segment_By_Key(mCommentKey);
        // Each stroke gets an item of its own, whose key the command below receives in mMarkupKey.
        CreateMarkupSegment();
        CloseCurrentSegment();
        manager->TC_Close_Segment();
        ECmdInsertPolyline command(count, GetDocument(), mMarkupKey, world.data(), true);
        RunCommand(command);
        written = true;
    }
    // Strokes written as items are a change a save keeps.
    if (written)
        MarkModelChanged(GetDocument());
    // An empty selection is set first, so that it does not refer to strokes about to be deleted.
    surface->SetSelection(ink->CreateStrokes());
    for (CNevraInkStroke *stroke : ink->GetStrokes())
        ink->DeleteStroke(stroke);
    return true;
}

/* ---- collect ---- */

EOpInkCollect::EOpInkCollect(EDocument *document, RedlineAddIn *addin, TC_Key comment)
    : EOpInk(document, addin, comment)
{
    // Comes before the mode is switched on, so existing polylines are already ink when collecting
    // starts.
    TakeSurface(InkCollectOperatorId());
    if (CNevraTabletDrawingSurface *surface = Surface()) {
        ECommentInfo const *style = base_comment(View());
        surface->SetPenWidth(InkWidthOfWeight(style ? int(style->GetLineWeight()) : 1));
        surface->SetPenColor(style ? style->GetColor() : 0);
        surface->SetAntiAliased(false);
    }
    // Within a constructor the virtual call reaches this class's own override, which is why each
    // tool does this itself rather than EOpInk.
    SwitchMode(true);
    UpdateView();
}

EOpInkCollect::~EOpInkCollect() { ReleaseSurface(InkCollectOperatorId()); }

int32_t EOpInkCollect::GetOperatorID() { return InkCollectOperatorId(); }

bool EOpInkCollect::AbortDrawing()
{
    ReleaseSurface(InkCollectOperatorId());
    return true;
}

void EOpInkCollect::SwitchMode(bool on)
{
    if (CNevraTabletDrawingSurface *surface = Surface())
        surface->EnableInkCollection(on);
}

/* ---- erase ---- */

EOpInkErase::EOpInkErase(EDocument *document, RedlineAddIn *addin, TC_Key comment) : EOpInk(document, addin, comment)
{
    TakeSurface(InkEraseOperatorId());
    SwitchMode(true);
    UpdateView();
}

EOpInkErase::~EOpInkErase() { ReleaseSurface(InkEraseOperatorId()); }

int32_t EOpInkErase::GetOperatorID() { return InkEraseOperatorId(); }

// The strokes are written back at once, while the operator itself lives on without the surface.
bool EOpInkErase::AbortDrawing()
{
    ReleaseSurface(InkEraseOperatorId());
    return true;
}

void EOpInkErase::SwitchMode(bool on)
{
    if (CNevraTabletDrawingSurface *surface = Surface())
        surface->EnableInkErase(on);
}

/* ---- select ---- */

EOpInkSelect::EOpInkSelect(EDocument *document, RedlineAddIn *addin, TC_Key comment)
    : EOpInk(document, addin, comment)
{
    TakeSurface(InkSelectOperatorId());
    SwitchMode(true);
    UpdateView();
}

EOpInkSelect::~EOpInkSelect() { End(); }

int32_t EOpInkSelect::GetOperatorID() { return InkSelectOperatorId(); }

bool EOpInkSelect::AbortDrawing()
{
    End();
    return true;
}

void EOpInkSelect::End()
{
    // Done whether or not this tool still owns the surface, so a selection does not carry over to
    // the tool that took it.
    if (CNevraTabletDrawingSurface *surface = Surface())
        surface->SetSelection(surface->GetInk()->CreateStrokes());
    ReleaseSurface(InkSelectOperatorId());
}

void EOpInkSelect::SwitchMode(bool on)
{
    if (CNevraTabletDrawingSurface *surface = Surface())
        surface->EnableInkSelect(on);
}
