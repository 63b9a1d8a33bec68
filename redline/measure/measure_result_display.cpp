/*
 * measure_result_display.cpp - result labels and their groups.
 */
#include "redline/measure/measure_result_display.h"

#include <algorithm>
#include <cmath>

#include "graphics/manager/EDbAtCamera.h"
#include "graphics/manager/EDbAttribute.h"
#include "graphics/manager/EDbEntities.h"
#include "graphics/manager/EDbText.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/scene_objects.h"
#include "redline/measure/measure_styles.h"

namespace {

/* Every label of the process gets the next number; numbers never repeat. */
int gNextDisplayNumber = 1;

/* The view signals a label follows: the window was resized or the camera
 * moved (6) and the render mode changed (8). */
constexpr int kSignalWindowChanged = 6;
constexpr int kSignalRenderModeChanged = 8;

// A null style leaves the segment as it is, so callers may pass the result of a style lookup
// without testing it first.
void style_by(EDbEnSegment const &segment, EScnStyle *style)
{
    if (style)
        segment.StyleSegment(style->GetSegment(), EString());
}

// The view is reached through scene and document on each call instead of being kept, and the
// result is null as soon as one link of that chain is missing.
TolvarView *view_of(EMeasureDocContext *data)
{
    EScnScene *scene = data ? data->Scene() : nullptr;
    EDocument *document = scene ? scene->GetDocument() : nullptr;
    return document ? document->GetView() : nullptr;
}

// The pointer leads into the scene's own converter, so whoever stores it must not use it after the
// scene is gone.
EScnCoordinateConverter *converter_of(EMeasureDocContext *data)
{
    EScnScene *scene = data ? data->Scene() : nullptr;
    return scene ? &scene->GetCoordConv() : nullptr;
}

} // namespace

/* The text block in pixels relative to the text position. */
struct EMeasureResultDisplay::Block {
    // The points are the corners of the two columns: c is the left edge, s the split between
    // descriptions and values, r the right edge. Index 0 is the edge with the smaller y, index 1
    // the one a full block height further.
    int rows = 0;
    float descWidth = 0, valueWidth = 0, textHeight = 0;
    float width = 0, height = 0;
    EGeoPoint c0, s0, r0, c1, s1, r1;
};

/* ---- the display ---- */

EMeasureResultDisplay::EMeasureResultDisplay(EMeasureDocContext *data, EDbEnSegment const &results)
    : mData(data), mConverter(converter_of(data)), mStyles(data ? data->StyleSet() : nullptr)
{
    mKindStyle = mStyles ? mStyles->StyleNamed("msr_result_generic") : nullptr;
    // The number makes the segment name unique under the results segment (measuredisplay1,
    // measuredisplay2 and so on), so two labels never draw into the same segment.
    mNumber = gNextDisplayNumber++;
    EString name;
    name.Format(EString("measuredisplay%d"), mNumber);
    mDisplay = results.GetSubSegment(name);
    // The view is given a raw pointer to this label, so the registration must end before the label
    // does; the destructor uses the stored id for that.
    if (TolvarView *view = view_of(data))
        mSignalId = view->SetSignalNotify(kSignalWindowChanged, &EMeasureResultDisplay::OnSignal, this);
}

EMeasureResultDisplay::~EMeasureResultDisplay()
{
    if (mDisplay.IsValid())
        mDisplay.Delete();
    if (mSignalId != 0) {
        // The view is looked up again here because it may no longer be reachable, in which case
        // there is nothing to unregister from.
        if (TolvarView *view = view_of(mData))
            view->UnSetSignalNotify(mSignalId);
    }
}

bool EMeasureResultDisplay::OnSignal(int signal, void *, void *user_data)
{
    auto *display = static_cast<EMeasureResultDisplay *>(user_data);
    // The block is laid out in pixels and converted for the current window and camera, so a change
    // of either makes the drawn points stale. Hidden labels are skipped, since drawing them here
    // would make them appear.
    if ((signal == kSignalWindowChanged || signal == kSignalRenderModeChanged) && display->mVisible)
        display->Redraw(true);
    return true;
}

// Description and value are added as a pair, which keeps both lists the same length and row i of
// one beside row i of the other. The drawing changes only at the next Redraw.
void EMeasureResultDisplay::AddRow(EString const &description, EString const &value)
{
    mDescriptions.push_back(description);
    mValues.push_back(value);
}

void EMeasureResultDisplay::ClearRows()
{
    mDescriptions.clear();
    mValues.clear();
}

// Measures a text in whole pixels, rounded up, by asking for its extents in a scratch segment with
// the labels' font. Without a converter or a valid display segment the size is zero.
EGeoPoint EMeasureResultDisplay::TextSize(EString const &text) const
{
    if (!mConverter || !mDisplay.IsValid())
        return EGeoPoint(0, 0, 0);
    // The scratch segment sits two levels above the display, outside the label's own contents, and
    // is deleted again as soon as the extents are read.
    EDbEnSegment sizer = mDisplay.GetParent().GetParent().GetSubSegment("temptextsizer");
    EDbText texts(sizer);
    if (mStyles)
        texts.Font().Set(mStyles->fontSpecification);
    float x = 0, y = 0, xx = 0, xy = 0;
    texts.GetExtents(text, x, y);
    texts.GetExtents("X", xx, xy);
    sizer.Delete();
    // Extents run from 0 to 1 across the window and are mapped to window coordinates from -1 to 1,
    // with y reversed, after half the size of an "X" is taken off. For x = 0.25 and an X width of
    // 0.02 this gives (0.25 - 0.01) * 2 - 1 = -0.52.
    EGeoPoint pixel = mConverter->WindowToPixel(EGeoPoint((x - xx / 2) * 2 - 1, 1 - (y - xy / 2) * 2, 0));
    return EGeoPoint(std::ceil(pixel.x), std::ceil(pixel.y), 0);
}

// Lays the block out around the text position, all rows as tall as the tallest text. With margin
// 4, column widths 60 and 40, text height 12 and two rows, the height is (12 + 8) * 2 = 40 and the
// width 60 + 40 + 16 = 116; c0 is then (-58, -20), s0 (10, -20) and r1 (58, 20).
EMeasureResultDisplay::Block EMeasureResultDisplay::Geometry() const
{
    Block b;
    // The longer list decides, so a row with only a description or only a value still gets its
    // space.
    b.rows = int(std::max(mDescriptions.size(), mValues.size()));
    for (EString const &text : mDescriptions) {
        EGeoPoint size = TextSize(text);
        b.descWidth = std::max(b.descWidth, size.x);
        b.textHeight = std::max(b.textHeight, size.y);
    }
    for (EString const &text : mValues) {
        EGeoPoint size = TextSize(text);
        b.valueWidth = std::max(b.valueWidth, size.x);
        b.textHeight = std::max(b.textHeight, size.y);
    }
    float m = float(mMargin);
    b.height = (b.textHeight + 2 * m) * float(b.rows);
    b.width = b.descWidth + b.valueWidth + 4 * m;
    b.c0 = EGeoPoint(-b.width / 2, -b.height / 2, 0);
    b.s0 = b.c0.Add(EGeoPoint(b.descWidth + 2 * m, 0, 0));
    b.r0 = b.c0.Add(EGeoPoint(b.width, 0, 0));
    EGeoPoint down(0, b.height, 0);
    b.c1 = b.c0.Add(down);
    b.s1 = b.s0.Add(down);
    b.r1 = b.r0.Add(down);
    return b;
}

EGeoPoint EMeasureResultDisplay::BlockSize() const
{
    Block b = Geometry();
    return EGeoPoint(b.width, b.height, 0);
}

// Converts a block offset in pixels to the coordinates of the text block's segment. It uses the
// converter without a test; Redraw returns before any drawing when there is none.
EGeoPoint EMeasureResultDisplay::ToSegmentPoint(EGeoPoint const &pixel) const
{
    EGeoPoint p = pixel;
    if (mConverter->WindowToPixel(EGeoPoint(1, -1, 0)).y != 0) {
        float width = 0, height = 0;
        mDisplay.Camera().GetNetField(width, height);
        // A field of zero would divide by zero below, so the pixel offset then stays unscaled.
        if (width != 0 && height != 0) {
            p.x *= 2 / height;
            p.y *= 2 / height;
        }
    }
    // The block's points are offsets from the text position: the converter
    // carries pixel positions, so the converted pixel origin is taken off.
    return mConverter->PixelToViewpoint(p).Subtract(mConverter->PixelToViewpoint(EGeoPoint(0, 0, 0)));
}

// The shadow offset is added to both sides, so the layout reserves room for the shadow as well as
// for the block.
EGeoRect EMeasureResultDisplay::PixelRect() const
{
    if (!mConverter)
        return EGeoRect();
    Block b = Geometry();
    return EGeoRect(mConverter->WorldToPixel(mTextPosition), std::fabs(b.width) + mShadowOffset,
                    std::fabs(b.height) + mShadowOffset);
}

// Rebuilds the whole label from its current fields, or only erases it when show is false. Setters
// and AddRow therefore need a Redraw before their effect is seen.
void EMeasureResultDisplay::Redraw(bool show)
{
    if (!mDisplay.IsValid())
        return;
    mDisplay.FlushContents("subsegment");
    // The highlight segment was among the contents just flushed; clearing the handle keeps
    // SetHover from styling a segment that no longer exists.
    mHighlight = EDbEnSegment();
    if (!show || !mConverter)
        return;
    // With hidden surface removal off, drawing order decides what covers what, which is why the
    // parts of the text block are brought to the front one after another.
    mDisplay.Heuristics().Set("no hidden surfaces");
    if (mHasResultLine || mHasCircle)
        DrawResultLines();
    if (mHasLeaderLine)
        DrawLeaderLines();
    DrawAnchorLine();
    DrawTextBlock();
}

void EMeasureResultDisplay::DrawResultLines() const
{
    EDbEnSegment lines = mDisplay.GetSubSegment("ResultLines");
    lines.LineWeight().Set(3);
    style_by(lines, mKindStyle);
    if (mHasResultLine)
        lines.InsertLine(mResultLine);
    if (mHasCircle)
        lines.InsertCircleAsArcs(mCircle);
}

void EMeasureResultDisplay::DrawLeaderLines() const
{
    EDbEnSegment lines = mDisplay.GetSubSegment("LeaderLines");
    lines.LineWeight().Set(1);
    lines.Color().SetOne("everything", EColor(0.5f, 0.5f, 0.0f));
    lines.InsertLine(mLeaderLine);
}

void EMeasureResultDisplay::DrawAnchorLine() const
{
    EDbEnSegment anchor = mDisplay.GetSubSegment("AnchorLine");
    style_by(anchor, mStyles ? mStyles->StyleNamed("msr_result_anchors") : nullptr);
    anchor.LineWeight().Set(1);
    anchor.InsertMarker(mAnchor);
    anchor.InsertLine(EGeoLine(mAnchor, mTextPosition));
}

void EMeasureResultDisplay::DrawTextBlock()
{
    Block b = Geometry();
    float m = float(mMargin), s = mShadowOffset, h = b.textHeight;
    EScnStyle *shadow = mStyles ? mStyles->StyleNamed("msr_result_shadow") : nullptr;
    EScnStyle *value = mStyles ? mStyles->StyleNamed("msr_result_value") : nullptr;
    auto pt = [this](EGeoPoint const &p) { return ToSegmentPoint(p); };

    EDbEnSegment block = mDisplay.GetSubSegment("TextBlock");
    // Only this translation ties the block to the model; everything below it is given as an offset
    // from the text position.
    block.Transform().Translate(mTextPosition);
    EDbEnSegment local = block.GetSubSegment("TextBlockLocal");
    local.Selectability().Set("everything=on");
    // Camera scale, rotation and perspective and the model's rotation and scale are masked out, so
    // the block faces the user and does not grow or shrink with zooming.
    local.RenderingOptions().Set(
        "mask transform=(camera=(scale,rotation,perspective),modelling matrix=(rotate,scale))");
    EDbText text(local);
    if (mStyles)
        text.Font().Set(mStyles->fontSpecification);
    // Polygon edges are switched off because the borders are drawn as separate lines, which can
    // take the hover style.
    local.Visibility().Set("everything=on,edges=off");
    text.Alignment().Set("<v");

    EDbEnSegment shadows = local.GetSubSegment("Shadow");
    style_by(shadows, shadow);
    EGeoPoint offset(s, s, 0);
    shadows.InsertPolygon({pt(b.c0.Add(offset)), pt(b.r0.Add(offset)), pt(b.r1.Add(offset)), pt(b.c1.Add(offset))});

    EDbEnSegment desc_back = local.GetSubSegment("DescBack");
    style_by(desc_back, mKindStyle);
    desc_back.InsertPolygon({pt(b.c0), pt(b.s0), pt(b.s1), pt(b.c1)});
    desc_back.BringToFront();

    EDbEnSegment value_back = local.GetSubSegment("ValBack");
    style_by(value_back, value);
    value_back.InsertPolygon({pt(b.s0), pt(b.r0), pt(b.r1), pt(b.s1)});
    value_back.BringToFront();

    // Only the borders and the value texts go below this segment, so a hover style set on it
    // leaves the backgrounds, the shadow and the descriptions unchanged.
    mHighlight = local.GetSubSegment("highlightable");
    EDbEnSegment borders = mHighlight.GetSubSegment("Borders");
    style_by(borders, shadow);
    borders.InsertLine(EGeoLine(pt(b.c0), pt(b.r0)));
    borders.InsertLine(EGeoLine(pt(b.r0), pt(b.r1)));
    borders.InsertLine(EGeoLine(pt(b.r1), pt(b.c1)));
    borders.InsertLine(EGeoLine(pt(b.c1), pt(b.c0)));
    borders.InsertLine(EGeoLine(pt(b.s0), pt(b.s1)));
    // The test avoids a division by zero for a label without rows. Separators run from the split
    // to the right edge, so only the value column is ruled; three rows give two lines.
    if (b.rows > 0) {
        EGeoPoint step = b.s1.Subtract(b.s0).Scale(1.0f / float(b.rows));
        for (int i = 1; i < b.rows; ++i)
            borders.InsertLine(EGeoLine(pt(b.s0.Add(step.Scale(float(i)))), pt(b.r0.Add(step.Scale(float(i))))));
    }
    borders.BringToFront();

    // Offset of the first text from its column's corner. With margin 4 and text height 12 it is
    // (7, 15) in a row 20 pixels tall, and each further row adds 20 to y.
    EGeoPoint first(m + 3, m + h - 1, 0);
    EGeoPoint row(0, h + 2 * m, 0);
    EDbEnSegment values = mHighlight.GetSubSegment("ValText");
    style_by(values, value);
    for (size_t i = 0; i < mValues.size() && int(i) < b.rows; ++i)
        values.InsertText(mValues[i], pt(b.s0.Add(first).Add(row.Scale(float(i)))));
    values.BringToFront();
    mHighlight.BringToFront();

    EDbEnSegment descs = local.GetSubSegment("DescText");
    style_by(descs, mKindStyle);
    for (size_t i = 0; i < mDescriptions.size() && int(i) < b.rows; ++i)
        descs.InsertText(mDescriptions[i], pt(b.c0.Add(first).Add(row.Scale(float(i)))));
    descs.BringToFront();

    // The highlight segment is new and carries no hover style yet. The flag is cleared first
    // because SetHover returns early when the state does not change.
    if (mHovered) {
        mHovered = false;
        SetHover(true);
    }
}

// Returns whether the state changed, so a caller can tell if a refresh is needed. The flag is also
// kept while nothing is drawn, and DrawTextBlock applies it later.
bool EMeasureResultDisplay::SetHover(bool hover)
{
    if (mHovered == hover)
        return false;
    mHovered = hover;
    if (mHighlight.IsValid()) {
        if (hover)
            style_by(mHighlight, mStyles ? mStyles->Selection(EMeasureStyleSet::kHover) : nullptr);
        else
            EDbEnStyle::RemoveStylesFromSegment(mHighlight);
    }
    return true;
}

// Remembers where pointer and text both were, in window coordinates. DragTo works from these two,
// so the label keeps its distance to the pointer instead of jumping to it.
void EMeasureResultDisplay::BeginDrag(EGeoPoint const &pointer)
{
    if (!mConverter)
        return;
    mDragStartPointer = pointer;
    mDragStartText = mConverter->WorldToWindow(mTextPosition);
    mDragging = true;
}

bool EMeasureResultDisplay::DragTo(EGeoPoint const &pointer)
{
    if (!mDragging || !mConverter)
        return false;
    // The total pointer movement is added to the starting position, so rounding does not build up
    // over many moves. A text at (0.2, 0.1), grabbed at (0.25, 0.1) and pulled to (0.35, 0.3),
    // lands at (0.3, 0.3).
    SetTextPosition(mConverter->WindowToWorld(mDragStartText.Add(pointer.Subtract(mDragStartPointer))));
    // A hidden label still takes the new position, but false tells the caller that the display did
    // not change.
    if (!mVisible)
        return false;
    Redraw(false);
    Redraw(true);
    if (mHovered) {
        SetHover(false);
        SetHover(true);
    }
    return true;
}

/* ---- the group ---- */

EMeasureResultGroup::EMeasureResultGroup(EMeasureDocContext *data, EDbEnSegment const &results,
                                         EMeasureResultGroup *parent)
    : mData(data), mConverter(converter_of(data)), mParent(parent), mResults(results)
{
}

// RemoveAll walks up the parent chain, so a parent group has to outlive its child groups.
EMeasureResultGroup::~EMeasureResultGroup() { RemoveAll(); }

// The label is owned by this group alone but listed in every group above it too, so lookup and
// layout on a parent also cover its children's labels. Callers must not delete the returned
// pointer.
EMeasureResultDisplay *EMeasureResultGroup::NewDisplay()
{
    auto *display = new EMeasureResultDisplay(mData, mResults);
    mOwned.push_back(display);
    for (EMeasureResultGroup *group = this; group; group = group->mParent)
        group->mDisplays.push_back(display);
    return display;
}

void EMeasureResultGroup::Unlist(EMeasureResultDisplay *display)
{
    mDisplays.erase(std::remove(mDisplays.begin(), mDisplays.end(), display), mDisplays.end());
}

bool EMeasureResultGroup::RemoveAll()
{
    // Counts listed labels, so a group whose only labels come from child groups also reports true.
    bool had = !mDisplays.empty();
    std::vector<EMeasureResultDisplay *> owned;
    owned.swap(mOwned);
    for (EMeasureResultDisplay *display : owned) {
        // Every ancestor drops the label before it is deleted; otherwise their lists would keep a
        // dangling pointer.
        for (EMeasureResultGroup *group = mParent; group; group = group->mParent)
            group->Unlist(display);
        display->SetVisible(false);
        display->Redraw(false);
        delete display;
    }
    /* Labels made by child groups are only listed here; their own groups
     * delete them. */
    mDisplays.clear();
    return had;
}

EMeasureResultDisplay *EMeasureResultGroup::DisplayWithSegmentId(TC_Key id) const
{
    for (EMeasureResultDisplay *display : mDisplays) {
        if (display->DisplaySegment().GetID() == id)
            return display;
    }
    return nullptr;
}

// Places each label that has no position of its own yet beside its anchor, working in window
// coordinates. Labels already placed are not moved, but their anchors count in the centroid and
// later labels give way to them.
void EMeasureResultGroup::LayOut()
{
    if (!mConverter || mDisplays.empty())
        return;
    EScnCoordinateConverter &conv = *mConverter;
    EGeoPoint centroid(0, 0, 0);
    for (EMeasureResultDisplay *display : mDisplays)
        centroid = centroid.Add(conv.WorldToWindow(display->Anchor()));
    centroid = centroid.Scale(1.0f / float(mDisplays.size()));

    for (size_t k = 0; k < mDisplays.size(); ++k) {
        EMeasureResultDisplay *display = mDisplays[k];
        if (display->IsPlaced())
            continue;
        EGeoPoint a = conv.WorldToWindow(display->Anchor());
        // Directions are converted as points, so the converted origin has to be subtracted to
        // leave only the direction on screen.
        EGeoPoint o = conv.WorldToWindow(EGeoPoint(0, 0, 0));
        // The side the label should lean to: along the radial if there is one, otherwise away from
        // the middle of all anchors. For a single label without a radial it is zero and expresses
        // no preference.
        EGeoPoint g = display->HasRadial() ? conv.WorldToWindow(display->Radial()).Subtract(o).Direction()
                                           : a.Subtract(centroid);
        EGeoPoint d = conv.WorldToWindow(display->Direction()).Subtract(o).Direction();
        EGeoPoint l;
        // The label moves at right angles to the measured direction, so it does not lie along it:
        // (1, 0) gives (0, -1). A direction pointing almost straight into the screen has no usable
        // perpendicular, and the preferred side or a fixed slant is taken instead.
        if (!(std::fabs(d.x) < 0.001f && std::fabs(d.y) < 0.001f))
            l = d.Cross(EGeoPoint(0, 0, 1)).Direction();
        else if (!g.IsZero(0.0001f))
            l = g;
        else
            l = EGeoPoint(0.1f, -0.9f, 0).Direction();
        // Scaling by the dot product turns the perpendicular to the preferred side: (0, -1) with a
        // preference of (0, 0.5) has the product -0.5 and becomes (0, 1).
        if (!g.IsZero(0.0001f))
            l = l.Scale(l.Dot(g)).Direction();
        EGeoRect rect = display->PixelRect();
        EGeoPoint size = conv.PixelToWindowDist(EGeoPoint(rect.GetWidth(), rect.GetHeight(), 0));
        // The distance is 0.625 of the label's longer side, a little more than half, so the block
        // clears its anchor; 0.25 is the minimum. A side of 0.6 gives 0.375, a side of 0.2 gives
        // 0.25.
        float t = std::max(0.625f * std::max(std::fabs(size.x), std::fabs(size.y)), 0.25f);
        display->SetTextPosition(conv.WindowToWorld(a.Add(l.Scale(t))));
        KeepInside(display);
        Separate(k);
    }
}

// Pulls a label that sticks out of the window back in, to a point on a circle around its anchor. A
// label whose anchor is itself out of view stays where it is.
void EMeasureResultGroup::KeepInside(EMeasureResultDisplay *display)
{
    EScnCoordinateConverter &conv = *mConverter;
    EGeoPoint w = conv.WorldToWindow(display->Anchor());
    if (w.x < -1 || w.x > 1 || w.y < -1 || w.y > 1)
        return;
    EGeoRect rect = display->PixelRect();
    EGeoPoint half =
        conv.PixelToWindowDist(EGeoPoint(rect.GetWidth() / 2 + 1, rect.GetHeight() / 2 + 1, 0));
    float hx = std::fabs(half.x), hy = std::fabs(half.y);
    // The limits for the label's centre: the window shrunk by half the label plus one pixel. A
    // half width of 0.2 allows x from -0.8 to 0.8.
    float left = hx - 1, right = 1 - hx, bottom = hy - 1, top = 1 - hy;
    EGeoPoint q = conv.WorldToWindow(display->TextPosition());
    if (q.x >= left && q.x <= right && q.y >= bottom && q.y <= top)
        return;
    EGeoPoint centre(w.x, w.y, 0);
    float radius = EGeoPoint(q.x - w.x, q.y - w.y, 0).Length();
    EGeoCircle circle(centre, EGeoPoint(0, 0, 1), radius * 2);
    EGeoLine edges[] = {EGeoLine(EGeoPoint(left, bottom, 0), EGeoPoint(left, top, 0)),
                        EGeoLine(EGeoPoint(right, bottom, 0), EGeoPoint(right, top, 0)),
                        EGeoLine(EGeoPoint(left, bottom, 0), EGeoPoint(right, bottom, 0)),
                        EGeoLine(EGeoPoint(left, top, 0), EGeoPoint(right, top, 0))};
    bool found = false;
    EGeoPoint best;
    float best_distance = 0;
    EGeoPoint flat_q(q.x, q.y, 0);
    // Of all points where the circle meets the four sides of that frame, the one nearest the
    // current position wins, which keeps the move small. On a tie the first one found stays.
    for (EGeoLine const &edge : edges) {
        EGeoPoint out[2];
        int count = circle.GetIntersectionWithLineSegment(edge, out[0], out[1]);
        for (int i = 0; i < count; ++i) {
            float distance = out[i].Subtract(flat_q).Length();
            if (!found || distance < best_distance) {
                found = true;
                best = out[i];
                best_distance = distance;
            }
        }
    }
    // The circle can miss the frame altogether; the label then keeps its position.
    if (!found)
        return;
    // The search ran in the plane of the window, so the old depth is put back before converting to
    // world coordinates.
    display->SetTextPosition(conv.WindowToWorld(EGeoPoint(best.x, best.y, q.z)));
}

// Compares label k only with those before it in the list, whose positions LayOut has already
// settled.
void EMeasureResultGroup::Separate(size_t k)
{
    EScnCoordinateConverter &conv = *mConverter;
    EMeasureResultDisplay *display = mDisplays[k];
    EGeoRect moved = display->PixelRect();
    for (size_t i = 0; i < k; ++i) {
        EGeoRect other = mDisplays[i]->PixelRect();
        if (!other.IntersectsRect(moved))
            continue;
        // Half of both heights plus a gap of 3 pixels: heights of 40 and 30 give 38, enough to
        // part two labels whose centres are level.
        float c = (other.GetHeight() + moved.GetHeight()) / 2 + 3;
        bool lower = conv.WorldToWindow(mDisplays[i]->TextPosition()).y < 0;
        EGeoPoint centre = conv.WorldToPixel(display->TextPosition());
        centre.y += lower ? -c : c;
        display->SetTextPosition(conv.PixelToWorld(centre));
        // The rectangle is taken again so that the next comparison uses the shifted position.
        moved = display->PixelRect();
    }
}
