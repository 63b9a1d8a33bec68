/*
 * dimension_mgr.cpp - the Dimension tool's manager of one view, the
 * dimension's segment, numbering and stored record, and the search for a
 * stored dimension from a picked key.
 */
#include "redline/dimension/dimension_mgr.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/options.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/dimension/dimension_shapes.h"
#include "redline/dimension/pair_result.h"
#include "redline/dimension/pick_items.h"
#include "redline/model/c_locale_scope.h"

namespace {

/* The number the next new dimension tries first, shared by every view and
 * manager of the process. */
int32_t g_next_number = 1;

// The same text serves the existence test and the opening of a segment, so both must go through
// here. The buffer has room to spare: 12 letters, at most 11 characters for a 32-bit number and
// the terminator make 24 bytes.
EString dimension_name(int32_t number)
{
    char name[32];
    std::snprintf(name, sizeof name, "DimensionNum%d", int(number));
    return EString(name);
}

}  // namespace

int32_t NextDimensionNumber()
{
    return g_next_number;
}

// No check is made against numbers in use; the constructor of a new dimension steps past those
// whose segment is already there.
void SetNextDimensionNumber(int32_t number)
{
    g_next_number = number;
}

// Red sits in the lowest byte, then green, then blue, and the top byte is ignored. For example,
// 0x00FF8000 gives red 0, green 128/255 (about 0.5) and blue 1. The caller provides room for three
// floats.
void GetHighlightColor(float *rgb)
{
    uint32_t const packed = NevraOptions::GetOptions().markupColor;
    rgb[0] = float(packed & 0xFF) / 255.0f;
    rgb[1] = float((packed >> 8) & 0xFF) / 255.0f;
    rgb[2] = float((packed >> 16) & 0xFF) / 255.0f;
}

void SetMeasurementsHidden(bool hide, TolvarView *view)
{
    ITolvarManager *m = TolvarUtils::Manager();
    if (!view || !m)
        return;
    m->TC_Open_Segment_By_Key(view->GetSceneKey());
    // Testing first keeps a view that has no measurements from being given an empty segment by the
    // open below.
    if (TolvarUtils::SegmentExists("measurements")) {
        m->TC_Open_Segment("measurements");
        if (hide) {
            m->TC_Set_Visibility("everything=off");
            m->TC_Set_Rendering_Options("attribute lock = visibility");
        } else {
            // Showing undoes both settings made when hiding. With the lock left in place, a later
            // hide and show would not start from the same state.
            m->TC_UnSet_One_Rendering_Option("attribute lock");
            m->TC_UnSet_Visibility();
        }
        m->TC_Close_Segment();
    }
    m->TC_Close_Segment();
}

/* ---- the manager ---- */

EDimensionMgr::EDimensionMgr(TolvarView *view) : view(view), pickContext(view)
{
    // Without a view or a graphics manager measurementsKey stays -1, which the methods below test
    // before they open the segment. The key, not the name, is kept so that the segment can be
    // reopened whatever segment is open at the time.
    ITolvarManager *m = TolvarUtils::Manager();
    if (!view || !m)
        return;
    m->TC_Open_Segment_By_Key(view->GetSceneKey());
    measurementsKey = m->TC_KOpen_Segment("measurements");
    m->TC_Set_Rendering_Options("depth range=(0, 0.1),simple shadow=off");
    m->TC_Set_Visibility("cutting planes=off");
    m->TC_Close_Segment();
    m->TC_Close_Segment();
}

void EDimensionMgr::Init(EDimension *current)
{
    float radius = 0.0f;
    if (view) {
        if (TolvarModel *model = view->GetTolvarModel())
            units = model->GetUnits();
        radius = view->GetBoundingRadius();
    }
    // With a bounding radius of 40 a drawing gets 0.6 and any other model 2.0. Without a view the
    // radius is 0, so the size is 0 as well.
    baseTextSize = radius * (IsDrawing() ? 0.015f : 0.05f);
    // The font is set here too because UpdateScale returns before its own font call when the base
    // size or the measured length is 0.
    ApplyTextFont();
    UpdateScale(current);
    pickContext.pick3D = true;
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m || measurementsKey == -1)
        return;
    OpenSegment();
    m->TC_Set_Selectability("everything=off");
    m->TC_Set_Color("everything=red");
    m->TC_Close_Segment();
}

void EDimensionMgr::OpenSegment()
{
    if (ITolvarManager *m = TolvarUtils::Manager())
        m->TC_Open_Segment_By_Key(measurementsKey);
}

// A missing view or model counts as no drawing, so Init then takes the larger factor.
bool EDimensionMgr::IsDrawing() const
{
    if (!view)
        return false;
    TolvarModel *model = view->GetTolvarModel();
    return model && model->GetNevraType() == 1;
}

void EDimensionMgr::Redraw()
{
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m || !view || measurementsKey == -1)
        return;
    OpenSegment();
    m->TC_Control_Update(".", "redraw everything");
    m->TC_Close_Segment();
    m->TC_Control_Update_By_Key(view->GetViewKey(), "unset shadow regeneration");
    view->Update();
}

// Two window points 0.1 apart are carried into world space, and their distance there is divided by
// the base size. A base of 2.0 and a distance of 0.5 give scale 0.25 and a dimension size of 0.5;
// a distance of 3.0 is capped at scale 1 and size 2.0. The dimension size is thus the smaller of
// the base size and that distance, which stops texts growing on screen without limit as the user
// zooms in.
void EDimensionMgr::UpdateScale(EDimension *current)
{
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m || !view)
        return;
    float p[3] = {0.0f, 0.0f, 0.0f};
    float q[3] = {0.0f, 0.1f, 0.0f};
    m->TC_Open_Segment_By_Key(view->GetSceneKey());
    m->TC_Compute_Coordinates(".", "local window", p, "world", p);
    m->TC_Compute_Coordinates(".", "local window", q, "world", q);
    m->TC_Close_Segment();
    float const dx = q[0] - p[0], dy = q[1] - p[1], dz = q[2] - p[2];
    float const d = std::sqrt(dx * dx + dy * dy + dz * dz);
    float const r = baseTextSize > 0.0f ? d / baseTextSize : 0.0f;
    // Written as a negated comparison so that a NaN from the coordinate conversion is turned away
    // along with zero, and the last good scale stays.
    if (!(r > 0.0f))
        return;
    scale = r > 1.0f ? 1.0f : r;
    ApplyTextFont();
    OpenSegment();
    // The map holds finished dimensions, so the one still being made has to be passed in and
    // redrawn separately.
    RedrawAllHighlights();
    if (current)
        current->RedrawHighlights();
    m->TC_Close_Segment();
}

// The given font lasts only while useStoredFont is set. Otherwise ApplyTextFont replaces it at
// once with the default, so set the flag before calling this.
void EDimensionMgr::SetTextFont(EString const &font)
{
    fontSpec = font;
    ApplyTextFont();
}

void EDimensionMgr::ApplyTextFont()
{
    if (!useStoredFont || fontSpec.IsEmpty()) {
        // The size must be written with a decimal point whatever the user's locale, since a comma
        // would read as the separator between font options.
        CLocaleScope c_locale;
        char spec[96];
        std::snprintf(spec, sizeof spec, "name='Times New Roman',size=%f oru", double(DimensionSize()));
        fontSpec = EString(spec);
    }
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m || measurementsKey == -1)
        return;
    OpenSegment();
    m->TC_Set_Text_Font(fontSpec);
    m->TC_Close_Segment();
}

// Entries are set to null rather than erased, which is why the other loops over the map test the
// pointer. A second call does no harm, as deleting null does nothing.
void EDimensionMgr::DeleteAll()
{
    for (auto &entry : dimensions) {
        delete entry.second;
        entry.second = nullptr;
    }
}

// Call this before DeleteAll to free the objects yet leave their drawn segments, with any stored
// results, in the scene.
void EDimensionMgr::ReleaseAll()
{
    for (auto &entry : dimensions)
        if (entry.second)
            entry.second->ownsSegment = false;
}

void EDimensionMgr::DrawAll()
{
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m)
        return;
    for (auto &entry : dimensions) {
        EDimension *dimension = entry.second;
        if (!dimension || !dimension->shape)
            continue;
        // The shape draws into whichever segment is open, so its own dimension's segment is opened
        // around the call.
        m->TC_Open_Segment_By_Key(dimension->segmentKey);
        dimension->shape->Draw();
        m->TC_Close_Segment();
    }
}

void EDimensionMgr::RedrawAllHighlights()
{
    for (auto &entry : dimensions)
        if (entry.second)
            entry.second->RedrawHighlights();
}

/* ---- the dimension ---- */

EDimension::EDimension(EDimensionMgr *mgr) : manager(mgr), view(mgr ? mgr->view : nullptr)
{
    ITolvarManager *m = TolvarUtils::Manager();
    // The number is taken and the counter moved on even when there is no segment to make, so the
    // next dimension tries another number.
    number = g_next_number;
    ++g_next_number;
    if (m && mgr && mgr->measurementsKey != -1) {
        mgr->OpenSegment();
        // A number whose segment is there already belongs to a dimension
        // another manager of this view made or rebuilt: never share it.
        while (TolvarUtils::SegmentExists(dimension_name(number))) {
            number = g_next_number;
            ++g_next_number;
        }
        segmentKey = m->TC_KOpen_Segment(dimension_name(number));
        m->TC_Close_Segment();
        m->TC_Open_Segment_By_Key(segmentKey);
        m->TC_Open_Segment("dim");
        // The shape is made and given its text while "dim" is the open segment; the three closes
        // that follow match "dim", the numbered segment and "measurements".
        shape = new ENullDimShape(mgr, false);
        SetValueText(valueText);
        m->TC_Close_Segment();
        m->TC_Close_Segment();
        pair = new EPairResult();
        m->TC_Close_Segment();
    } else {
        shape = new ENullDimShape(mgr, false);
        pair = new EPairResult();
    }
}

// Both picks count as done from the start, so the dimension can be complete as soon as its shape
// is placed. Without a view or model the picks are rebuilt with model key -1.
EDimension::EDimension(EDimensionRecord const &record, EString const &value_text, EDimensionMgr *mgr)
    : firstPickDone(true), secondPickDone(true), manager(mgr), view(mgr ? mgr->view : nullptr)
{
    number = record.number;
    valueFactor = record.valueFactor;
    TC_Key model_key = -1;
    if (view && view->GetTolvarModel())
        model_key = view->GetTolvarModel()->GetModelKey();
    firstPick = CreatePickFromText(record.pick1, model_key);
    secondPick = CreatePickFromText(record.pick2, model_key);
    ITolvarManager *m = TolvarUtils::Manager();
    if (m && mgr && mgr->measurementsKey != -1) {
        mgr->OpenSegment();
        // No existence test here, unlike for a new dimension: the record's number is kept, and a
        // segment already bearing it is opened again.
        segmentKey = m->TC_KOpen_Segment(dimension_name(number));
        m->TC_Open_Segment("dim");
        shape = CreateDimensionFromText(record.shape, mgr);
        SetValueText(value_text);
        m->TC_Close_Segment();
        m->TC_Close_Segment();
        m->TC_Close_Segment();
    } else {
        shape = CreateDimensionFromText(record.shape, mgr);
        SetValueText(value_text);
    }
    pair = new EPairResult(record.pair);
    // The counter can move back: rebuilding number 3 while it stands at 10 sets it to 4. The
    // search for a free segment name in the other constructor then steps over numbers still taken.
    g_next_number = number + 1;
}

// The caller owns the returned dimension; it is not entered in the manager's map here.
EDimension *EDimension::FromRecord(EString const &record, EString const &value_text, EDimensionMgr *mgr)
{
    EDimensionRecord parts;
    if (!ReadDimensionRecord(record, parts))
        return nullptr;
    return new EDimension(parts, value_text, mgr);
}

// The manager's map is not touched, so whoever deletes a dimension listed there must also clear or
// erase its entry, as DeleteAll does.
EDimension::~EDimension()
{
    delete shape;
    delete pair;
    delete firstPick;
    delete secondPick;
    if (ownsSegment && segmentKey != -1)
        if (ITolvarManager *m = TolvarUtils::Manager())
            m->TC_Delete_By_Key(segmentKey);
}

EString FormatDimensionResult(EDimension const &dimension)
{
    EString const pair = FormatPairResult(*dimension.pair);
    EString const shape = dimension.shape->ToText();
    EString const second = dimension.secondPick->ToText();
    EString const first = dimension.firstPick->ToText();
    // The factor is printed with a decimal point in any locale, so a record written on one machine
    // reads back on another.
    CLocaleScope c_locale;
    EString record;
    record.Format("%d %f pt1 - '%s' pt2 - '%s' dim - '%s' val - '%s'", int(dimension.number),
                  double(dimension.valueFactor), static_cast<char const *>(first),
                  static_cast<char const *>(second), static_cast<char const *>(shape),
                  static_cast<char const *>(pair));
    return record;
}

void EDimension::StoreResult()
{
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m || segmentKey == -1)
        return;
    EString const option = EString("result=") + FormatDimensionResult(*this);
    m->TC_Open_Segment_By_Key(segmentKey);
    m->TC_Set_User_Options(option);
    m->TC_Close_Segment();
}

// A shape being dragged by its line or its text counts as incomplete, so RedrawHighlights keeps
// its pick markers up to date meanwhile.
bool EDimension::IsComplete() const
{
    return firstPickDone && secondPickDone && shape && shape->placed && !shape->placementGrabbed &&
           !shape->textGrabbed;
}

void EDimension::SetValueText(EString const &text)
{
    if (shape)
        shape->SetValueText(text);
    valueText = text;
}

void EDimension::Show()
{
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m || segmentKey == -1)
        return;
    m->TC_Open_Segment_By_Key(segmentKey);
    // A dimension still waiting for a pick is made unselectable, so that it cannot be hit in place
    // of the geometry under the pointer.
    if (firstPickDone && secondPickDone)
        m->TC_UnSet_Selectability();
    else
        m->TC_Set_Selectability("everything=off");
    m->TC_Open_Segment("highlights");
    float rgb[3];
    GetHighlightColor(rgb);
    m->TC_Set_Color_By_Value("everything", "RGB", rgb[0], rgb[1], rgb[2]);
    m->TC_Set_Selectability("everything=off");
    TC_Key const point1 = m->TC_KCreate_Segment("point1");
    TC_Key const point2 = m->TC_KCreate_Segment("point2");
    float const size = manager ? manager->DimensionSize() : 0.0f;
    if (firstPick)
        firstPick->Highlight(point1, size);
    if (secondPick)
        secondPick->Highlight(point2, size);
    m->TC_Close_Segment();
    // One finished pick is enough to draw the shape. It goes into the dimension's own segment,
    // after "highlights" has been closed.
    if ((firstPickDone || secondPickDone) && shape)
        shape->Draw();
    m->TC_Close_Segment();
    if (manager)
        manager->Redraw();
}

/* ---- a stored dimension found from a picked key ---- */

EPickedDimension::EPickedDimension(TC_Key picked, TC_Key base)
{
    ITolvarManager *m = TolvarUtils::Manager();
    // The picked key itself is the fallback when no text is found below it.
    ownerKey = picked;
    if (!m)
        return;
    m->TC_Open_Segment_By_Key(picked);
    m->TC_Begin_Contents_Search("...", "text");
    EString type;
    TC_Key found = -1;
    if (m->TC_Find_Contents(type, &found))
        ownerKey = m->TC_KShow_Owner_By_Key(found);
    m->TC_End_Contents_Search();
    m->TC_Close_Segment();

    EString path;
    m->TC_Show_Segment(ownerKey, path);
    // Components counted from the end: -1 the last, -2 the one before.
    int32_t components = 0;
    // The slash count bounds the search that follows: five slashes separate six components, so
    // indices -1 to -6 are tried.
    for (char const *c = path; *c; ++c)
        if (*c == '/')
            ++components;
    EString component;
    int32_t index = -1;
    bool found_component = false;
    for (; -index <= components + 1; --index) {
        component = EString();
        m->TC_Parse_String(path, "/", index, component);
        // A component matches if it merely contains the word, and the search from the end finds
        // the deepest such one.
        if (std::strstr(component, "measurements")) {
            found_component = true;
            break;
        }
    }
    if (!found_component)
        return;
    // Only the component's name is used, not the path before it, so base must be the segment
    // directly above "measurements".
    m->TC_Open_Segment_By_Key(base);
    measurementsKey = m->TC_KOpen_Segment(component);
    EString next;
    // For "/a/b/measurements/DimensionNum3/dim" the match is at -3, so -2 gives "DimensionNum3". A
    // match at -1 has nothing below it, and dimensionKey stays -1.
    if (index < -1)
        m->TC_Parse_String(path, "/", index + 1, next);
    if (!next.IsEmpty()) {
        dimensionKey = m->TC_KOpen_Segment(next);
        m->TC_Close_Segment();
    }
    m->TC_Close_Segment();
    m->TC_Close_Segment();
}

// When no dimension was found the caller's string is left as it was, so test Found() first.
void EPickedDimension::GetResult(EString &result) const
{
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m || dimensionKey == -1)
        return;
    m->TC_Open_Segment_By_Key(dimensionKey);
    TolvarUtils::GetUserOption("result", result);
    m->TC_Close_Segment();
}

void EPickedDimension::Hide() const
{
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m || dimensionKey == -1)
        return;
    m->TC_Open_Segment_By_Key(dimensionKey);
    m->TC_UnSet_Visibility();
    m->TC_Set_Visibility("off");
    m->TC_Set_Rendering_Options("attribute lock = visibility");
    m->TC_Close_Segment();
}

void EDimension::RedrawHighlights()
{
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m || segmentKey == -1)
        return;
    m->TC_Open_Segment_By_Key(segmentKey);
    if (firstPickDone && shape)
        shape->Refresh();
    // A finished dimension that is not highlighted shows no markers, so there is nothing to
    // resize.
    if (highlighted || !IsComplete()) {
        m->TC_Open_Segment("highlights");
        TC_Key const point1 = m->TC_KCreate_Segment("point1");
        TC_Key const point2 = m->TC_KCreate_Segment("point2");
        float const size = manager ? manager->DimensionSize() : 0.0f;
        if (firstPick) {
            // The old marker is taken away first, because it was drawn for the previous dimension
            // size.
            firstPick->Unhighlight();
            firstPick->Highlight(point1, size);
        }
        if (secondPick) {
            secondPick->Unhighlight();
            secondPick->Highlight(point2, size);
        }
        m->TC_Close_Segment();
    }
    m->TC_Close_Segment();
}

// The flag and the shape's selected state change even without a segment; the colour and markers
// need one.
void EDimension::SetHighlighted(bool on)
{
    highlighted = on;
    if (shape)
        shape->SetSelected(on);
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m || segmentKey == -1)
        return;
    m->TC_Open_Segment_By_Key(segmentKey);
    m->TC_Open_Segment("dim");
    // Both branches close "dim" and leave "highlights" open, so the two closes at the end fit
    // either way. Keep that balance when changing one of them.
    if (on) {
        float rgb[3];
        GetHighlightColor(rgb);
        m->TC_Set_Color_By_Value("everything", "RGB", rgb[0], rgb[1], rgb[2]);
        m->TC_Set_Rendering_Options("attribute lock = color");
        m->TC_Close_Segment();
        m->TC_Open_Segment("highlights");
        m->TC_Set_Selectability("everything=off");
        TC_Key const point1 = m->TC_KCreate_Segment("point1");
        TC_Key const point2 = m->TC_KCreate_Segment("point2");
        float const size = manager ? manager->DimensionSize() : 0.0f;
        if (firstPick)
            firstPick->Highlight(point1, size);
        if (secondPick)
            secondPick->Highlight(point2, size);
    } else {
        m->TC_UnSet_Color();
        m->TC_UnSet_One_Rendering_Option("attribute lock");
        m->TC_Close_Segment();
        m->TC_Open_Segment("highlights");
        if (firstPick)
            firstPick->Unhighlight();
        if (secondPick)
            secondPick->Unhighlight();
    }
    m->TC_Close_Segment();
    m->TC_Close_Segment();
}
