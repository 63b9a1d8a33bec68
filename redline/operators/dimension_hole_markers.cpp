/*
 * dimension_hole_markers.cpp - the holes' axis markers while the Dimension
 * tool runs: rims at the axis ends, attribute locks, and the one-time depth
 * correction of a drawing's markers.
 */
#include "redline/operators/dimension_hole_markers.h"

#include <cmath>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "platform/nevraview/documents.h"
#include "redline/dimension/measure_geometry.h"

namespace {

/* The full pathnames of the segments the search pattern names below the
 * open segment, in the order the search hands them out. */
std::vector<std::string> find_segments(ITolvarManager *m, char const *pattern)
{
    std::vector<std::string> found;
    EString path;
    m->TC_Begin_Segment_Search(pattern);
    while (m->TC_Find_Segment(path))
        found.emplace_back(path.GetAsUTF8());
    m->TC_End_Segment_Search();
    return found;
}

/* The open segment's "diameter" option as a number; 0 when it is missing
 * or no number. The option is written with a point whatever the locale. */
double read_diameter(ITolvarManager *m)
{
    if (!m->TC_Show_Existence("user options"))
        return 0;
    EString text;
    if (!TolvarUtils::GetUserOption("diameter", text))
        return 0;
    std::istringstream in{std::string(text.GetAsUTF8())};
    in.imbue(std::locale::classic());
    double value = 0;
    if (!(in >> value) || !std::isfinite(value))
        return 0;
    return value;
}

/* The first line of the open segment; false when it holds none. */
bool read_first_line(ITolvarManager *m, float *a, float *b)
{
    bool found = false;
    EString type;
    TC_Key key = -1;
    m->TC_Begin_Contents_Search(".", "lines");
    if (m->TC_Find_Contents(type, &key)) {
        m->TC_Show_Line(key, &a[0], &a[1], &a[2], &b[0], &b[1], &b[2]);
        found = true;
    }
    m->TC_End_Contents_Search();
    return found;
}

/* Draws the hole's rim at both ends of the open axis segment, in its
 * "circles" subsegment (drawn afresh each time). */
void draw_axis_circles(ITolvarManager *m)
{
    double const diameter = read_diameter(m);
    if (!(diameter > 0))
        return;
    float a[3], b[3];
    if (!read_first_line(m, a, b))
        return;
    float const axis[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    float const radius = static_cast<float>(diameter * 0.5);
    m->TC_Open_Segment("circles");
    m->TC_Flush_Contents(".", "geometry");
    InsertCircleAboutAxis(a, axis, radius);
    InsertCircleAboutAxis(b, axis, radius);
    m->TC_Close_Segment();
}

void show_marker(ITolvarManager *m, bool drawing)
{
    if (drawing) {
        EString corrected;
        if (!TolvarUtils::UserOptionExists("holes corrected") ||
            (TolvarUtils::GetUserOption("holes corrected", corrected) && corrected == "no"))
            CorrectHoleMarkers();
    }
    for (std::string const &axis : find_segments(m, ".../axis*")) {
        m->TC_Open_Segment(axis.c_str());
        draw_axis_circles(m);
        m->TC_Close_Segment();
    }
    m->TC_Set_Rendering_Options("attribute lock=heuristics");
}

void hide_marker(ITolvarManager *m)
{
    for (std::string const &axis : find_segments(m, ".../axis*")) {
        m->TC_Open_Segment(axis.c_str());
        if (TolvarUtils::SegmentExists("circles"))
            m->TC_Delete_Segment("circles");
        m->TC_Close_Segment();
    }
    m->TC_UnSet_One_Rendering_Option("attribute lock");
    m->TC_Set_Visibility("everything=off");
}

} // namespace

void CorrectHoleMarkers()
{
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m)
        return;
    m->TC_Set_User_Options("holes corrected=yes");
    // The drawing view two levels up (the markers sit in one of its
    // subsegments, such as its exact geometry) holds the view's 3D data.
    EString owner, view;
    m->TC_Show_Owner(".", owner);
    if (owner.IsEmpty())
        return;
    m->TC_Show_Owner(owner.GetAsUTF8(), view);
    if (view.IsEmpty())
        return;
    m->TC_Open_Segment(view.GetAsUTF8());
    bool const has_model = TolvarUtils::SegmentExists("3dmodel");
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (has_model) {
        m->TC_Open_Segment("3dmodel");
        m->TC_Show_Net_Modelling_Matrix(matrix);
        m->TC_Close_Segment();
    }
    m->TC_Close_Segment();
    if (!has_model)
        return;
    double scale = std::sqrt(double(matrix[0]) * matrix[0] + double(matrix[1]) * matrix[1] +
                             double(matrix[2]) * matrix[2]);
    if (scale == 0)
        scale = 1;
    m->TC_Translate_Object(0, 0, matrix[14] / scale);
}

void PrepareDimensionHoleMarkers(TolvarView *view, bool show)
{
    ITolvarManager *m = TolvarUtils::Manager();
    if (!view || !m)
        return;
    TC_Key const config = view->GetCurrentConfigKey(0);
    if (!TolvarUtils::IsValidSegmentKey(config))
        return;
    TolvarModel *model = view->GetTolvarModel();
    bool const drawing = show && model && model->GetNevraType() == TolvarModel::kDrawing;
    m->TC_Open_Segment_By_Key(config);
    std::vector<std::string> const markers = find_segments(m, ".../hole markers");
    for (std::string const &marker : markers) {
        m->TC_Open_Segment(marker.c_str());
        if (show)
            show_marker(m, drawing);
        else
            hide_marker(m);
        m->TC_Close_Segment();
    }
    m->TC_Close_Segment();
}
