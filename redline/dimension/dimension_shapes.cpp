/*
 * dimension_shapes.cpp - the drawn dimensions and their text forms
 * (dimension_shapes.h).
 */
#include "redline/dimension/dimension_shapes.h"
#include "redline/model/c_locale_scope.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <string>

#include "graphics/modelview/HPoint.h"
#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/options.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/dimension/dimension_mgr.h"
#include "redline/dimension/dimension_value_text.h"
#include "redline/dimension/measure_geometry.h"
#include "redline/dimension/vec3f.h"
#include "redline/draw/markup_drawing.h"

namespace {

// Both directions share this string: the constructor scans with it and ToText formats with it. Its
// order is the stored form, and both argument lists must follow it; a change makes texts stored
// before read differently.
constexpr char kAngleFields[] =
    "%f %f %f %f %d %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %d";
constexpr char kDistanceFields[] =
    "%f %f %f %f %d %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f";
// The shown value is not stored here: FormatValue derives it from drawnDiameter and scaleFactor.
constexpr char kHoleFields[] = "%f %f %f %d %f %f %f %f %f %f %f %f %f %f %f %f %f %d %f";

/* Arrow heads are 0.3 of the dimension size wide; so are select dots. */
constexpr float kArrowWidth = 0.3f;

std::string utf8(EString const &text)
{
    char const *p = text.GetAsUTF8();
    // A null pointer becomes an empty string, since a std::string must not be built from null.
    return p ? p : "";
}

double d(float f) { return static_cast<double>(f); }

void InsertLine(ITolvarManager *m, float const *a, float const *b)
{
    m->TC_Insert_Line(a[0], a[1], a[2], b[0], b[1], b[2]);
}

/* The unit direction from a to b (zero when they coincide). */
void UnitFromTo(float const *a, float const *b, float *u)
{
    Vec3fSub(b, a, u);
    Vec3fNormalize(u, u);
}

/* p + k u. */
void Along(float const *p, float const *u, float k, float *out)
{
    float step[3];
    Vec3fScale(u, k, step);
    Vec3fAdd(p, step, out);
}

/* Opens a part of the open drawing segment, making it when missing. */
void OpenPart(ITolvarManager *m, char const *name) { m->TC_Open_Segment(name); }

/* Whether text's last character is a digit. */
bool EndsInDigit(EString const &text)
{
    std::string const s = utf8(text);
    return !s.empty() && s.back() >= '0' && s.back() <= '9';
}

} // namespace

/* ---- base ---- */

EDimShape::EDimShape(EDimensionMgr *mgr) : manager(mgr)
{
    // The drawing segment and its parts are made here in the unplaced look, grey with hollow arrow
    // heads; MarkPlaced changes that to red and filled. Markup style sets no colours in either
    // place. Without a graphics manager the shape gets no drawing.
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m)
        return;
    bool const markup = MarkupStyle();
    drawingKey = m->TC_KOpen_Segment("drawndim");
    if (!markup)
        m->TC_Set_Color("text=blue");
    if (!markup) {
        for (char const *name : {"dimline", "witnesslines", "text leader"}) {
            OpenPart(m, name);
            m->TC_Set_Color("lines=grey");
            m->TC_Close_Segment();
        }
    }
    OpenPart(m, "arrow heads");
    m->TC_Set_Visibility("polygons=off,edges=on");
    if (!markup)
        m->TC_Set_Color("polygons=grey,edges=grey");
    m->TC_Set_Visibility("lighting=off");
    m->TC_Close_Segment();
    OpenPart(m, "distance text");
    m->TC_Set_Visibility("text=on");
    m->TC_Set_Text_Alignment("*");
    m->TC_Close_Segment();
    m->TC_Close_Segment();
}

EDimShape::~EDimShape() = default;

bool EDimShape::MarkupStyle() const { return manager && manager->useStoredFont; }

float EDimShape::Size() const { return manager ? manager->DimensionSize() : 0.0f; }

void EDimShape::SetValueText(EString const &text) { valueText = text; }

EString EDimShape::GetValueText() const
{
    // A text set by hand wins over the measured value; setting an empty text brings the value back
    // through the subclass's FormatValue.
    if (!utf8(valueText).empty())
        return valueText;
    EString text;
    FormatValue(text);
    return text;
}

void EDimShape::MarkPlaced()
{
    // The flag changes even without a drawing, since the mouse handlers depend on it. The rest
    // restyles parts and inserts no geometry, so it may be repeated, as it is after each finished
    // drag.
    placed = true;
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m || drawingKey == -1)
        return;
    bool const markup = MarkupStyle();
    m->TC_Open_Segment_By_Key(drawingKey);
    if (!markup) {
        for (char const *name : {"dimline", "witnesslines", "text leader"}) {
            OpenPart(m, name);
            m->TC_Set_Color("lines=red");
            m->TC_Close_Segment();
        }
    }
    OpenPart(m, "arrow heads");
    m->TC_Set_Visibility("polygons=on,edges=on");
    if (!markup)
        m->TC_Set_Color("polygons=red,edges=red");
    m->TC_Set_Visibility("lighting=off");
    m->TC_Close_Segment();
    m->TC_Close_Segment();
}

void EDimShape::DrawText(float value, bool diameter, float const *leader_end, float const *arc_centre) const
{
    // The value only decides whether anything is drawn; the words come from GetValueText. Zero,
    // negative and NaN values leave out both text and leader, even when a text was set by hand.
    // The caller must have the drawing segment open, since the parts are opened inside it.
    if (!(value > 0.0f))
        return;
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m)
        return;
    OpenPart(m, "distance text");
    m->TC_Set_Text_Alignment(diameter ? "<*" : "*");
    if (MarkupStyle()) {
        m->TC_Set_Callback("draw text = KRDrawMarkupMeasure");
    } else {
        m->TC_Set_Callback(diameter ? "draw text = KRDrawDiamSym" : "draw text = KRDrawPostIt");
        m->TC_Set_Color("everything=blue");
        m->TC_Set_Rendering_Options("attribute lock = color");
    }
    // The box behind the text is white on a model, the window's colour on
    // a drawing or while the viewer's option is off.
    float face[3] = {1.0f, 1.0f, 1.0f};
    TolvarView *view = manager ? manager->view : nullptr;
    if (view) {
        TolvarModel *model = view->GetTolvarModel();
        bool const drawing = model && model->GetNevraType() == TolvarModel::kDrawing;
        if (drawing || !NevraOptions::GetOptions().flag) {
            HPoint top;
            view->GetWindowColor(top);
            Vec3fSet(face, top.x, top.y, top.z);
        }
    }
    m->TC_Set_Color_By_Value("faces", "RGB", d(face[0]), d(face[1]), d(face[2]));
    m->TC_Set_Rendering_Options("attribute lock = color=(faces)");
    InsertTextAtPoint(textPosition, GetValueText());
    m->TC_Close_Segment();

    if (leader_end) {
        OpenPart(m, "text leader");
        if (arc_centre)
            InsertArcAboutCentre(arc_centre, textPosition, leader_end);
        else
            InsertLine(m, textPosition, leader_end);
        m->TC_Close_Segment();
    }
    // The leader starts at the text's own position, so the text has to be moved in front of it.
    m->TC_Bring_To_Front("distance text");
}

void EDimShape::StraightDimensionLine(float const *end1, float const *end2, int32_t line_mode) const
{
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m)
        return;
    OpenPart(m, "dimline");
    if (line_mode == 2) {
        InsertLine(m, end1, end2);
    } else {
        // The arrow heads sit outside here and the line is two stubs pointing away: ends at x 0
        // and 10 with size 1 give stubs to -2 and 12. Coinciding ends give stubs of no length.
        float u[3], stub1[3], stub2[3];
        UnitFromTo(end1, end2, u);
        Along(end1, u, -2.0f * Size(), stub1);
        Along(end2, u, 2.0f * Size(), stub2);
        InsertLine(m, end1, stub1);
        InsertLine(m, end2, stub2);
    }
    m->TC_Close_Segment();
}

void EDimShape::StraightArrowHeads(float const *end1, float const *end2, int32_t line_mode) const
{
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m)
        return;
    float const s = Size();
    float u[3], base1[3], base2[3];
    UnitFromTo(end1, end2, u);
    // The sign puts the bases between the ends or beyond them while the tips stay on the ends:
    // ends at 0 and 10 with size 1 give bases at 1 and 9 in mode 2, otherwise at -1 and 11.
    float const t = line_mode == 2 ? s : -s;
    Along(end2, u, -t, base2);
    Along(end1, u, t, base1);
    OpenPart(m, "arrow heads");
    InsertArrowHead3D(end2, base2, kArrowWidth * s);
    InsertArrowHead3D(end1, base1, kArrowWidth * s);
    m->TC_Close_Segment();
}

void EDimShape::DrawSelectDots(float const *const *points, int count, bool text_dot) const
{
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m)
        return;
    float const r = kArrowWidth * Size();
    OpenPart(m, "placementselectdots");
    for (int i = 0; i < count; ++i)
        InsertSelectDot(points[i], r);
    m->TC_Close_Segment();
    if (text_dot) {
        OpenPart(m, "textselectdots");
        InsertSelectDot(textPosition, r);
        m->TC_Close_Segment();
    }
}

/* ---- angle ---- */

EAngleDimShape::EAngleDimShape(EDimensionMgr *mgr, EString const &fields) : EDimShape(mgr)
{
    placed = true;
    std::string const text = utf8(fields);
    {
        // The scan must see a decimal point whatever the process locale is, so the C locale is
        // held around it. A text that ends early fills the leading fields and leaves the rest at
        // their earlier values.
        CLocaleScope c_locale;
        std::sscanf(text.c_str(), kAngleFields, &value, &textPosition[0], &textPosition[1], &textPosition[2], &mode,
                    &witnessEnd1[0], &witnessEnd1[1], &witnessEnd1[2], &witnessEnd2[0], &witnessEnd2[1],
                    &witnessEnd2[2], &lineEnd1[0], &lineEnd1[1], &lineEnd1[2], &lineEnd2[0], &lineEnd2[1],
                    &lineEnd2[2], &direction1[0], &direction1[1], &direction1[2], &direction2[0], &direction2[1],
                    &direction2[2], &vertex[0], &vertex[1], &vertex[2], &planeNormal[0], &planeNormal[1],
                    &planeNormal[2], &textMode);
    }
    // The base constructor gave the drawing its unplaced look; setting the flag alone would leave
    // it grey.
    MarkPlaced();
}

EString EAngleDimShape::ToText() const
{
    EString text;
    text.Format(EString("angle#") + EString(kAngleFields), d(value), d(textPosition[0]), d(textPosition[1]),
                d(textPosition[2]), mode, d(witnessEnd1[0]), d(witnessEnd1[1]), d(witnessEnd1[2]),
                d(witnessEnd2[0]), d(witnessEnd2[1]), d(witnessEnd2[2]), d(lineEnd1[0]), d(lineEnd1[1]),
                d(lineEnd1[2]), d(lineEnd2[0]), d(lineEnd2[1]), d(lineEnd2[2]), d(direction1[0]), d(direction1[1]),
                d(direction1[2]), d(direction2[0]), d(direction2[1]), d(direction2[2]), d(vertex[0]), d(vertex[1]),
                d(vertex[2]), d(planeNormal[0]), d(planeNormal[1]), d(planeNormal[2]), textMode);
    return text;
}

void EAngleDimShape::SetValueText(EString const &text)
{
    valueText = text;
    // A bare number such as 45 gets the degree sign; a text ending in another character, such as a
    // sign already typed, is kept as it is. In other units nothing is added.
    if (manager && manager->angleUnit == kDimensionDegrees && EndsInDigit(text))
        valueText = text + EString(kDegreeSign);
}

void EAngleDimShape::FormatValue(EString &text) const
{
    text = FormatAngleValue(value, manager ? manager->angleUnit : kDimensionDegrees);
}

void EAngleDimShape::Draw()
{
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m || drawingKey == -1)
        return;
    float const s = Size();
    m->TC_Open_Segment_By_Key(drawingKey);
    // Clears the old geometry from the drawing and its parts. The colours given by the constructor
    // and MarkPlaced are not set again below, so they must outlast this call.
    m->TC_Flush_Geometry("...");

    OpenPart(m, "witnesslines");
    m->TC_Set_Selectability("everything=off");
    InsertLine(m, vertex, witnessEnd1);
    InsertLine(m, vertex, witnessEnd2);
    m->TC_Close_Segment();

    // An arc end on the vertex leaves no circle to measure along: the arc
    // itself is drawn, its ends, stubs, arrow heads and leader are not.
    float stub1[3], stub2[3];
    // The stub points lie two sizes beyond the arc's ends. They are written only on success, so
    // the code that uses them tests stubs first.
    bool const stubs = ArcPointsAtLength(vertex, lineEnd1, lineEnd2, 2.0f * s, false, stub1, stub2);
    OpenPart(m, "dimline");
    InsertArcAboutCentre(vertex, lineEnd1, lineEnd2);
    if (stubs && textMode != 2) {
        InsertArcAboutCentre(vertex, lineEnd1, stub1);
        InsertArcAboutCentre(vertex, lineEnd2, stub2);
    }
    m->TC_Close_Segment();

    float base1[3], base2[3];
    // At textMode 2 the heads lie on the arc with their bases between the ends; otherwise the
    // bases lie beyond the ends, on the stubs.
    if (ArcPointsAtLength(vertex, lineEnd1, lineEnd2, s, textMode == 2, base1, base2)) {
        OpenPart(m, "arrow heads");
        InsertArrowHead3D(lineEnd1, base1, kArrowWidth * s);
        InsertArrowHead3D(lineEnd2, base2, kArrowWidth * s);
        m->TC_Close_Segment();
    }

    float const *leader = nullptr;
    // At textMode 2 the text has no leader; 1 leads to the stub at lineEnd1, any other value to
    // the one at lineEnd2. The leader is drawn as an arc about the vertex.
    if (stubs && textMode != 2)
        leader = textMode == 1 ? stub1 : stub2;
    DrawText(value, false, leader, vertex);

    // The flush above removed the dots too, so a selected shape inserts them anew on every draw.
    if (selected) {
        float const *dots[] = {lineEnd1, lineEnd2};
        DrawSelectDots(dots, 2, true);
    }
    m->TC_Close_Segment();
}

/* ---- distance ---- */

EDistanceDimShape::EDistanceDimShape(EDimensionMgr *mgr, EString const &fields) : EDimShape(mgr)
{
    placed = true;
    std::string const text = utf8(fields);
    {
        CLocaleScope c_locale;
        std::sscanf(text.c_str(), kDistanceFields, &value, &textPosition[0], &textPosition[1], &textPosition[2],
                    &mode, &witnessEnd1[0], &witnessEnd1[1], &witnessEnd1[2], &witnessEnd2[0], &witnessEnd2[1],
                    &witnessEnd2[2], &lineEnd1[0], &lineEnd1[1], &lineEnd1[2], &lineEnd2[0], &lineEnd2[1],
                    &lineEnd2[2], &point1[0], &point1[1], &point1[2], &point2[0], &point2[1], &point2[2], &factor,
                    &planeNormal[0], &planeNormal[1], &planeNormal[2], &measuredDirection[0],
                    &measuredDirection[1], &measuredDirection[2]);
    }
    MarkPlaced();
}

EString EDistanceDimShape::ToText() const
{
    EString text;
    text.Format(EString("distance#") + EString(kDistanceFields), d(value), d(textPosition[0]),
                d(textPosition[1]), d(textPosition[2]), mode, d(witnessEnd1[0]), d(witnessEnd1[1]),
                d(witnessEnd1[2]), d(witnessEnd2[0]), d(witnessEnd2[1]), d(witnessEnd2[2]), d(lineEnd1[0]),
                d(lineEnd1[1]), d(lineEnd1[2]), d(lineEnd2[0]), d(lineEnd2[1]), d(lineEnd2[2]), d(point1[0]),
                d(point1[1]), d(point1[2]), d(point2[0]), d(point2[1]), d(point2[2]), d(factor), d(planeNormal[0]),
                d(planeNormal[1]), d(planeNormal[2]), d(measuredDirection[0]), d(measuredDirection[1]),
                d(measuredDirection[2]));
    return text;
}

void EDistanceDimShape::FormatValue(EString &text) const
{
    // Shows the stored value as it is, without applying factor; unit 0 is used when there is no
    // manager.
    text = FormatLengthValue(value, manager ? manager->units : 0);
}

void EDistanceDimShape::Draw()
{
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m || drawingKey == -1)
        return;
    float const s = Size();
    m->TC_Open_Segment_By_Key(drawingKey);
    m->TC_Flush_Geometry("...");

    OpenPart(m, "witnesslines");
    m->TC_Set_Selectability("everything=off");
    InsertLine(m, point1, witnessEnd1);
    InsertLine(m, point2, witnessEnd2);
    m->TC_Close_Segment();

    StraightDimensionLine(lineEnd1, lineEnd2, mode);
    StraightArrowHeads(lineEnd1, lineEnd2, mode);

    float u[3], leader[3];
    UnitFromTo(lineEnd1, lineEnd2, u);
    // The leader goes to the outer end of a stub drawn by StraightDimensionLine, so both must use
    // two sizes: with ends at 0 and 10 and size 1, mode 1 leads to -2 and a mode above 2 to 12.
    // Mode 2 has no stubs and passes no leader.
    if (mode == 1)
        Along(lineEnd1, u, -2.0f * s, leader);
    else
        Along(lineEnd2, u, 2.0f * s, leader);
    DrawText(value, false, mode == 2 ? nullptr : leader, nullptr);

    if (selected) {
        float const *dots[] = {lineEnd1, lineEnd2};
        DrawSelectDots(dots, 2, true);
    }
    m->TC_Close_Segment();
}

/* ---- hole ---- */

EHoleDimShape::EHoleDimShape(EDimensionMgr *mgr, EString const &fields) : EDimShape(mgr)
{
    placed = true;
    std::string const text = utf8(fields);
    {
        CLocaleScope c_locale;
        std::sscanf(text.c_str(), kHoleFields, &textPosition[0], &textPosition[1], &textPosition[2], &mode,
                    &lineEnd1[0], &lineEnd1[1], &lineEnd1[2], &lineEnd2[0], &lineEnd2[1], &lineEnd2[2], &centre[0],
                    &centre[1], &centre[2], &planeNormal[0], &planeNormal[1], &planeNormal[2], &drawnDiameter,
                    &textMode, &scaleFactor);
    }
    // The scale is the reciprocal of a view's scale and never 0; a damaged
    // record's 0 would show every hole as 0.
    if (scaleFactor == 0.0f)
        scaleFactor = 1.0f;
    MarkPlaced();
}

EString EHoleDimShape::ToText() const
{
    EString text;
    text.Format(EString("hole#") + EString(kHoleFields), d(textPosition[0]), d(textPosition[1]),
                d(textPosition[2]), mode, d(lineEnd1[0]), d(lineEnd1[1]), d(lineEnd1[2]), d(lineEnd2[0]),
                d(lineEnd2[1]), d(lineEnd2[2]), d(centre[0]), d(centre[1]), d(centre[2]), d(planeNormal[0]),
                d(planeNormal[1]), d(planeNormal[2]), d(drawnDiameter), textMode, d(scaleFactor));
    return text;
}

void EHoleDimShape::FormatValue(EString &text) const
{
    // Drawn size times scale gives the size to show: 4 at scale 2.5 reads 10.
    text = FormatHoleValue(drawnDiameter * scaleFactor, manager ? manager->units : 0, MarkupStyle() ? "" : "    ");
}

void EHoleDimShape::Draw()
{
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m || drawingKey == -1)
        return;
    float const s = Size();
    m->TC_Open_Segment_By_Key(drawingKey);
    m->TC_Flush_Geometry("...");

    OpenPart(m, "dimline");
    m->TC_Set_Selectability("everything=off");
    InsertLine(m, lineEnd1, lineEnd2);
    m->TC_Close_Segment();

    float u[3], base[3];
    UnitFromTo(lineEnd1, lineEnd2, u);
    OpenPart(m, "arrow heads");
    m->TC_Set_Selectability("everything=off");
    // In mode 1 both ends carry a head with its base on the line; in other modes just lineEnd1
    // does, pointing away from lineEnd2.
    if (mode == 1) {
        Along(lineEnd2, u, -s, base);
        InsertArrowHead3D(lineEnd2, base, kArrowWidth * s);
    }
    Along(lineEnd1, u, s, base);
    InsertArrowHead3D(lineEnd1, base, kArrowWidth * s);
    m->TC_Close_Segment();

    float const *leader = nullptr;
    // Mode 2 leads from the text to lineEnd2. Otherwise a leader appears at textMode 2 and runs to
    // the nearer end, lineEnd2 on a tie; with other values there is none.
    if (mode == 2)
        leader = lineEnd2;
    else if (textMode == 2)
        leader = Vec3fDistance(textPosition, lineEnd1) < Vec3fDistance(textPosition, lineEnd2) ? lineEnd1 : lineEnd2;
    DrawText(drawnDiameter, true, leader, nullptr);

    if (selected) {
        float const *dots[] = {lineEnd2};
        DrawSelectDots(dots, 1, false);
    }
    m->TC_Close_Segment();
}

/* ---- null ---- */

ENullDimShape::ENullDimShape(EDimensionMgr *mgr, bool is_placed) : EDimShape(mgr)
{
    isNull = true;
    placed = is_placed;
}

// The factory has no case for this word; it reaches the null shape as every unknown kind does.
EString ENullDimShape::ToText() const { return EString("null#"); }

EString ENullDimShape::GetValueText() const { return EString(" "); }

void ENullDimShape::FormatValue(EString &) const {}

void ENullDimShape::Draw()
{
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m || drawingKey == -1)
        return;
    m->TC_Open_Segment_By_Key(drawingKey);
    m->TC_Flush_Geometry("...");
    // While unplaced it shows a plain line with heads between pointA and pointB; once placed, the
    // flush leaves the drawing empty.
    if (!placed) {
        StraightDimensionLine(pointA, pointB, 2);
        StraightArrowHeads(pointA, pointB, 2);
    }
    m->TC_Close_Segment();
}

/* ---- factory ---- */

EDimShape *CreateDimensionFromText(EString const &text, EDimensionMgr *mgr)
{
    // The caller owns the returned shape, which is never null: an unknown kind yields a placed
    // null shape.
    std::string const form = utf8(text);
    size_t const hash = form.find('#');
    std::string const kind = form.substr(0, hash);
    std::string fields;
    // Fields run to the second # or to the end: if there is no second one, find returns npos and
    // substr cuts the huge count to what is there. hole#1 2 3#x gives kind hole and fields 1 2 3.
    // Without any # the whole text is the kind.
    if (hash != std::string::npos)
        fields = form.substr(hash + 1, form.find('#', hash + 1) - (hash + 1));
    if (kind == "distance")
        return new EDistanceDimShape(mgr, EString(fields.c_str()));
    if (kind == "angle")
        return new EAngleDimShape(mgr, EString(fields.c_str()));
    if (kind == "hole")
        return new EHoleDimShape(mgr, EString(fields.c_str()));
    return new ENullDimShape(mgr, true);
}

/* ---- arcs and dots ---- */

void ArcMiddlePoint(float const *c, float const *p, float const *q, float *out)
{
    // Takes the middle of the chord and pushes it out from the centre to p's radius, which lands
    // on the shorter arc. Centre (0, 0), p (1, 0) and q (0, 1): the chord's middle (0.5, 0.5) has
    // length 0.707, k is 1.414 and the result is (0.707, 0.707).
    DimVec3 const cc = Vec3fWiden(c);
    DimVec3 const pp = Vec3fWiden(p);
    DimVec3 const qq = Vec3fWiden(q);
    double const mx = (pp.x + qq.x) * 0.5 - cc.x;
    double const my = (pp.y + qq.y) * 0.5 - cc.y;
    double const mz = (pp.z + qq.z) * 0.5 - cc.z;
    double const ml = std::sqrt(mx * mx + my * my + mz * mz);
    double const r = std::sqrt((pp.x - cc.x) * (pp.x - cc.x) + (pp.y - cc.y) * (pp.y - cc.y) +
                               (pp.z - cc.z) * (pp.z - cc.z));
    // With p and q opposite each other the chord's middle is the centre and gives no direction; k
    // is then 0 and the result is the centre itself.
    double const k = ml > 0.0 ? r / ml : 0.0;
    DimVec3 const result{cc.x + mx * k, cc.y + my * k, cc.z + mz * k};
    Vec3fNarrow(result, out);
}

void InsertArcAboutCentre(float const *c, float const *p, float const *q)
{
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m)
        return;
    // The middle point settles which of the two arcs between p and q is meant: the shorter one.
    float middle[3];
    ArcMiddlePoint(c, p, q, middle);
    m->TC_Insert_Circular_Arc(p, middle, q);
}

bool ArcPointsAtLength(float const *c, float const *p, float const *q, float length, bool inward, float *first,
                       float *second)
{
    // Works in a frame at c with one axis towards p and the other, v, at right angles to it on q's
    // side; a point of the circle is then an angle from p. The outputs are written only when the
    // result is true.
    DimVec3 const cc = Vec3fWiden(c);
    DimVec3 const pp = Vec3fWiden(p);
    DimVec3 const qq = Vec3fWiden(q);
    double const a[3] = {pp.x - cc.x, pp.y - cc.y, pp.z - cc.z};
    double const b[3] = {qq.x - cc.x, qq.y - cc.y, qq.z - cc.z};
    double const r = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    if (!(r > 0.0))
        return false;
    double const n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    // v is (a x b) x a, which points from a to q's side, so theta comes out between 0 and a half
    // turn.
    double v[3] = {n[1] * a[2] - n[2] * a[1], n[2] * a[0] - n[0] * a[2], n[0] * a[1] - n[1] * a[0]};
    double const vl = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // With p, q and c on one line there is no plane to find; v is left zero rather than divided by
    // zero.
    for (double &x : v)
        x = vl > 0.0 ? x / vl : 0.0;
    double const ah[3] = {a[0] / r, a[1] / r, a[2] / r};
    double const along_v = b[0] * v[0] + b[1] * v[1] + b[2] * v[2];
    double const along_a = b[0] * ah[0] + b[1] * ah[1] + b[2] * ah[2];
    double const theta = std::atan2(along_v, along_a);
    double const sigma = theta < 0.0 ? -1.0 : 1.0;
    // Arc length over radius is an angle. Radius 10, length 2 and a quarter turn between p and q
    // give phi 0.2 and theta 1.571: outward the points are at -0.2 and 1.771, inward at 0.2 and
    // 1.371.
    double const phi = static_cast<double>(length) / r;
    double const angles[2] = {inward ? sigma * phi : -sigma * phi,
                              inward ? sigma * (std::fabs(theta) - phi) : sigma * (std::fabs(theta) + phi)};
    float *outs[2] = {first, second};
    for (int i = 0; i < 2; ++i) {
        double const ca = std::cos(angles[i]);
        double const sa = std::sin(angles[i]);
        DimVec3 const point{cc.x + r * (ah[0] * ca + v[0] * sa), cc.y + r * (ah[1] * ca + v[1] * sa),
                            cc.z + r * (ah[2] * ca + v[2] * sa)};
        Vec3fNarrow(point, outs[i]);
    }
    return true;
}

void InsertSelectDot(float const *p, float r)
{
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m)
        return;
    // The dot is three circles of radius r about p, one in each coordinate plane, so it can be
    // seen from any direction. Three points fix each circle.
    float const x = p[0], y = p[1], z = p[2];
    float const circles[3][9] = {
        {x - r, y, z, x, y + r, z, x + r, y, z},
        {x - r, y, z, x, y, z + r, x + r, y, z},
        {x, y + r, z, x, y, z + r, x, y - r, z},
    };
    for (auto const &c : circles) {
        // Inserted in both point orders, so each circle exists with both windings.
        m->TC_Insert_Circle(&c[0], &c[3], &c[6]);
        m->TC_Insert_Circle(&c[6], &c[3], &c[0]);
    }
}
