/*
 * text_commands.cpp - the insert commands of texts, leaders and clouds,
 * and the cloud's scalloped outline.
 *
 * Leaders are drawn in world coordinates; their arrow heads and the cloud
 * are laid out in viewpoint coordinates and converted point by point,
 * each conversion with the view's scene segment open.
 */
#include "redline/commands/text_commands.h"

#include <cmath>
#include <string>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevrautils/FontUtils.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/draw/drawn_text.h"
#include "redline/draw/markup_drawing.h"
#include "redline/draw/markup_fonts.h"
#include "redline/draw/markup_random.h"
#include "redline/draw/markup_text.h"

namespace {

void copy_point(float *to, float const *from)
{
    for (int i = 0; i < 3; ++i)
        to[i] = from ? from[i] : 0.0f;
}

/* The unit vector from `from` towards `to`. */
void direction(ITolvarManager *manager, float const *to, float const *from, float *out)
{
    float const d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    manager->TC_Compute_Normalized_Vector(d, out);
}

/* Inserts a leader line from one text size s short of tip to `to`, into
 * the open segment (world coordinates). */
void insert_leader_line(ITolvarManager *manager, float const *tip, float const *to, float s)
{
    float d[3] = {0, 0, 0};
    direction(manager, tip, to, d);
    manager->TC_Insert_Line(tip[0] - s * d[0], tip[1] - s * d[1], tip[2] - s * d[2], to[0], to[1], to[2]);
}

/* The arrow head at tip of a leader from anchor (world coordinates). */
void insert_leader_head(TolvarView *view, TC_Key item, float const *tip, float const *anchor)
{
    float tip_vp[3] = {0, 0, 0}, anchor_vp[3] = {0, 0, 0};
    ConvertViewPoint(view, "world", tip, "viewpoint", tip_vp);
    ConvertViewPoint(view, "world", anchor, "viewpoint", anchor_vp);
    InsertArrowHead(tip_vp, anchor_vp, view, item);
}

void redraw(TolvarView *view)
{
    if (view)
        view->Update();
}

/* Draws one scallop through start, middle and end (viewpoint) into the
 * segment that is open. */
void insert_scallop(ITolvarManager *manager, TolvarView *view, float z, float const *a, float const *m,
                    float const *b)
{
    float const start_vp[3] = {a[0], a[1], z}, middle_vp[3] = {m[0], m[1], z}, end_vp[3] = {b[0], b[1], z};
    float start[3] = {0, 0, 0}, middle[3] = {0, 0, 0}, end[3] = {0, 0, 0};
    ConvertViewPoint(view, "viewpoint", start_vp, "world", start);
    ConvertViewPoint(view, "viewpoint", middle_vp, "world", middle);
    ConvertViewPoint(view, "viewpoint", end_vp, "world", end);
    manager->TC_Insert_Circular_Arc(start, middle, end);
}

/* Scallops on one side at most: a cloud edited from stored data can be
 * any size, and the outline's work must stay bounded. */
constexpr int kMaxScallops = 10000;

/* The number of scallops along a side of length `side`: one per step of
 * 2 s beyond the first s, plus one; at most kMaxScallops. */
int scallop_count(float side, float s)
{
    double const steps = std::trunc((static_cast<double>(side) - s) / (2.0 * s));
    if (!(steps < kMaxScallops))
        return kMaxScallops;
    // A side shorter than -s has no scallops at all.
    if (steps < 0)
        return 0;
    return static_cast<int>(steps) + 1;
}

/* One random offset of a scallop's end: 0 to 0.495 s. */
float random_offset(float s) { return static_cast<float>(MarkupRandom() % 100) * s / 200.0f; }

} // namespace

ECmdPlaceText::ECmdPlaceText(EDocument *document, TC_Key item, bool has_leader, float const *tip,
                             float const *anchor, float const *position, bool left_aligned, EString const &text,
                             bool autowrap, EString const &wrap_format, int left, int top, int right, int bottom)
    : NevraTolvarCommand(document), mHasLeader(has_leader), mLeftAligned(left_aligned), mAutowrap(autowrap),
      mText(text), mPath(MakeRelativeSegmentPath(document, item)), mWrapFormat(wrap_format), mLeft(left), mTop(top),
      mRight(right), mBottom(bottom)
{
    copy_point(mTip, tip);
    copy_point(mAnchor, anchor);
    copy_point(mPosition, position);
}

void ECmdPlaceText::Execute()
{
    ITolvarManager *manager = TolvarUtils::Manager();
    EDocument *document = GetDocument();
    TolvarView *view = ViewOf(document);
    if (!manager || !view || IsNoSegmentPath(mPath) || !OpenModelSegment(manager, document))
        return;
    std::string const path = mPath.GetAsUTF8();
    // Everything the item drew before goes, the subsegments' too.
    if (TolvarUtils::SegmentExists(path.c_str())) {
        manager->TC_Open_Segment(path.c_str());
        manager->TC_Flush_Geometry("...");
        manager->TC_Close_Segment();
    }
    manager->TC_Close_Segment();

    OpenModelSegment(manager, document);
    TC_Key const item = manager->TC_KOpen_Segment(path.c_str());
    manager->TC_Flush_Geometry("..");
    EString font;
    float const s = FontUtils::FindFontNameAndSize(item, font, 3);
    if (mHasLeader) {
        // The tip's marker lies in the item itself: the edit handlers find
        // the leader's handle there.
        manager->TC_Insert_Marker(mTip[0], mTip[1], mTip[2]);
        insert_leader_line(manager, mTip, mAnchor, s);
        insert_leader_head(view, item, mTip, mAnchor);
    }
    platform::Rect const wrap{mLeft, mTop, mRight, mBottom};
    InsertMarkupText(mText, view, item, mPosition, mHasLeader, mLeftAligned, mAutowrap, mWrapFormat,
                     FontNeedsReordering(font), wrap);
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    redraw(view);
}

ECmdInsertLeader::ECmdInsertLeader(EDocument *document, TC_Key item, float const *tip, float const *anchor)
    : NevraTolvarCommand(document), mPath(MakeRelativeSegmentPath(document, item))
{
    copy_point(mTip, tip);
    copy_point(mAnchor, anchor);
}

void ECmdInsertLeader::Execute()
{
    ITolvarManager *manager = TolvarUtils::Manager();
    EDocument *document = GetDocument();
    TolvarView *view = ViewOf(document);
    if (!manager || !view || IsNoSegmentPath(mPath) || !OpenModelSegment(manager, document))
        return;
    TC_Key const item = manager->TC_KOpen_Segment(mPath.GetAsUTF8());
    if (TolvarUtils::SegmentExists("Filled"))
        manager->TC_Delete_Segment("Filled");
    if (TolvarUtils::SegmentExists("leader_marker"))
        manager->TC_Delete_Segment("leader_marker");
    // The old leader line: the first line of the item (the text item has
    // no other).
    TC_Key line = -1;
    manager->TC_Begin_Contents_Search(".", "line");
    EString type;
    TC_Key found = -1;
    if (manager->TC_Find_Contents(type, &found))
        line = found;
    manager->TC_End_Contents_Search();
    if (line != -1)
        manager->TC_Delete_By_Key(line);

    manager->TC_Open_Segment("leader_marker");
    manager->TC_Insert_Marker(mTip[0], mTip[1], mTip[2]);
    manager->TC_Close_Segment();
    EString font;
    float const s = FontUtils::FindFontNameAndSize(item, font, 3);
    insert_leader_line(manager, mTip, mAnchor, s);
    manager->TC_Close_Segment();
    insert_leader_head(view, item, mTip, mAnchor);
    manager->TC_Close_Segment();
    redraw(view);
}

ECmdInsertCloud::ECmdInsertCloud(EDocument *document, TC_Key item, float px, float py, float pz, float width,
                                 float height, float const *tip, bool autowrap, EString const &wrap_format, int left,
                                 int top, int right, int bottom, EString const &text, bool right_to_left)
    : NevraTolvarCommand(document), mCorner{px, py, pz}, mWidth(width), mHeight(height), mHasLeader(tip != nullptr),
      mAutowrap(autowrap), mText(text), mPath(MakeRelativeSegmentPath(document, item)),
      mWrapFormat(wrap_format.IsEmpty() ? EString("0") : wrap_format), mLeft(left), mTop(top), mRight(right),
      mBottom(bottom), mRightToLeft(right_to_left)
{
    if (tip)
        copy_point(mTip, tip);
}

void ECmdInsertCloud::Execute()
{
    ITolvarManager *manager = TolvarUtils::Manager();
    EDocument *document = GetDocument();
    TolvarView *view = ViewOf(document);
    if (mWidth <= 0 && mHeight <= 0 && std::string(mText.GetAsUTF8()) == " ")
        return;
    if (!manager || !view || IsNoSegmentPath(mPath) || !OpenModelSegment(manager, document))
        return;
    TC_Key const k = manager->TC_KOpen_Segment(mPath.GetAsUTF8());
    manager->TC_Flush_Geometry("...");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();

    EString font;
    float s = FindMarkupFont(&font, k);
    // The text is measured as the item will draw it, in its own text font:
    // the cloud goes around the text the view shows. A font without a size
    // in object-relative units (the text then takes the size it inherits)
    // gives the scallops the height of one line of the text as drawn;
    // without a display to measure on, the tools' default size.
    float tw = 0, th = 0, line = 0;
    MeasureDrawnText(view, k, mText, tw, th, line);
    if (!(s > 0))
        s = line > 0 ? line : kDefaultMarkupTextSize;
    if (mWidth > 0 && mHeight > 0) {
        tw = mWidth;
        th = mHeight;
    }
    float const L = tw + 2.333f * s;
    float const N = th + 2.0f * s;
    float const *P = mCorner;
    bool right = true, up = true;

    if (mHasLeader) {
        right = P[0] < mTip[0];
        up = P[1] < mTip[1];
        float u[3] = {0, 0, 0};
        direction(manager, mTip, P, u);
        // The leader leaves the box on the side away from the tip in x and
        // towards it in y and z.
        float const start[3] = {P[0] - s * u[0], P[1] + s * u[1], P[2] + s * u[2]};
        float tip_w[3] = {0, 0, 0}, start_w[3] = {0, 0, 0};
        ConvertViewPoint(view, "viewpoint", mTip, "world", tip_w);
        ConvertViewPoint(view, "viewpoint", start, "world", start_w);
        manager->TC_Open_Segment_By_Key(k);
        manager->TC_Open_Segment("leader_marker");
        manager->TC_Insert_Marker(tip_w[0], tip_w[1], tip_w[2]);
        manager->TC_Close_Segment();
        insert_leader_line(manager, tip_w, start_w, s);
        manager->TC_Close_Segment();
        InsertArrowHead(mTip, start, view, k);
    }

    float const xa = right ? P[0] - tw : P[0] + L;
    float const xb = right ? P[0] : P[0] + L;
    float const ya = up ? P[1] : P[1] + th;
    float const yb = up ? P[1] - th : P[1];
    float q[5][3] = {{P[0], ya, P[2]}, {P[0], yb, P[2]}, {xa, yb, P[2]}, {xa, ya, P[2]}, {xb, ya, P[2]}};
    for (auto &corner : q)
        ConvertViewPoint(view, "viewpoint", corner, "world", corner);

    float const T[3] = {xb + s, ya + s, P[2]};
    InsertCloudOutline(view, k, T, L, N, P[2], s);

    WriteWrapOptions(k, mAutowrap, mWrapFormat, mLeft, mTop, mRight, mBottom);
    manager->TC_Open_Segment_By_Key(k);
    // Q4 is the box's top right corner: the text hangs from it to the left
    // and down, inside the box the outline is drawn around.
    manager->TC_Set_Text_Alignment(">^");
    if (mRightToLeft)
        manager->TC_Set_Text_Path(-1, 0, 0);
    // A cloud given no text at all (a plain cloud) holds none.
    if (!mText.IsEmpty())
        InsertTextAtPoint(q[4], mText);
    manager->TC_Close_Segment();

    if (!right) {
        // The box lies right of P: its corner markers move to the text's
        // own width from the far side.
        for (int i = 0; i < 4; ++i)
            ConvertViewPoint(view, "world", q[i], "viewpoint", q[i]);
        if (q[0][0] < q[2][0]) {
            q[0][0] = q[2][0] - tw;
            q[1][0] = q[3][0] - tw;
        } else {
            q[2][0] = q[0][0] - tw;
            q[3][0] = q[1][0] - tw;
        }
        for (int i = 0; i < 4; ++i)
            ConvertViewPoint(view, "viewpoint", q[i], "world", q[i]);
    }

    manager->TC_Open_Segment_By_Key(k);
    manager->TC_Set_Visibility("markers=off");
    for (int i = 0; i < 4; ++i)
        manager->TC_Insert_Marker(q[i][0], q[i][1], q[i][2]);
    manager->TC_Close_Segment();
    redraw(view);
}

void InsertCloudOutline(TolvarView *view, TC_Key key, float const *corner, float width, float height, float z,
                        float s)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || !view || !corner || !std::isfinite(width) || !std::isfinite(height) || !std::isfinite(s))
        return;
    // A size of 0 would give no step at all along the sides.
    if (!(s > 0))
        s = kDefaultMarkupTextSize;
    float const h = s / 2.0f;
    float const e = 0.2f * s;
    int const nx = scallop_count(width, s);
    int const ny = scallop_count(height, s);
    float const dx = nx > 0 ? (width - s) / static_cast<float>(nx) : 0.0f;
    float const dy = ny > 0 ? (height - s) / static_cast<float>(ny) : 0.0f;
    float const x0 = corner[0] - h;
    float const y0 = corner[1] - h;
    float const x1 = x0 - (width - s);
    float const y1 = y0 - (height - s);

    manager->TC_Open_Segment_By_Key(key);
    // Top (sign +1, chord y0) and bottom (sign -1, chord y1), right to left.
    for (int side = 0; side < 2; ++side) {
        float const sign = side == 0 ? 1.0f : -1.0f;
        float const chord = side == 0 ? y0 : y1;
        float r = random_offset(s);
        float a[2] = {x0 + e, chord};
        float b[2] = {x0 - dx - e, chord};
        float m[2] = {a[0] - dx / 2.0f, chord + sign * (h + r)};
        for (int k = 1; k <= nx; ++k) {
            insert_scallop(manager, view, z, a, m, b);
            r = random_offset(s);
            a[0] = b[0] + 2.0f * e;
            a[1] = b[1];
            // The last scallop ends on the chord line.
            b[1] = k + 1 == nx ? chord : chord + sign * r;
            m[1] = a[1] + sign * (h + r);
            b[0] = x0 - static_cast<float>(k + 1) * dx - e - r / 2.0f;
            m[0] = a[0] - dx / 2.0f;
        }
    }
    // Right (sign +1, chord x0) and left (sign -1, chord x1), top to bottom.
    for (int side = 0; side < 2; ++side) {
        float const sign = side == 0 ? 1.0f : -1.0f;
        float const chord = side == 0 ? x0 : x1;
        float r = random_offset(s);
        float a[2] = {chord, y0 + e};
        float b[2] = {chord, y0 - dy - e};
        float m[2] = {chord + sign * (h + r), a[1] - dy / 2.0f};
        for (int k = 1; k <= ny; ++k) {
            insert_scallop(manager, view, z, a, m, b);
            r = random_offset(s);
            a[0] = b[0];
            a[1] = b[1] + 2.0f * e;
            b[0] = k + 1 == ny ? chord : chord + sign * r;
            b[1] = y0 - static_cast<float>(k + 1) * dy - r / 2.0f - e;
            m[0] = a[0] + sign * (h + r);
            m[1] = a[1] - dy / 2.0f;
        }
    }
    manager->TC_Close_Segment();
}
