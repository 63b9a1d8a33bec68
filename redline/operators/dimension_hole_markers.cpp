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

#include "graphics/core/include/tolvar.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "platform/nevraview/documents.h"
#include "redline/dimension/measure_geometry.h"

namespace {

constexpr int kPathLength = 4096;

/* The full pathnames of the segments the search pattern names below the
 * open segment, in the order the search hands them out. */
std::vector<std::string> find_segments(char const *pattern)
{
    std::vector<std::string> found;
    char path[kPathLength];
    TC_Begin_Segment_Search(pattern);
    while (TC_Find_Segment(path))
        found.emplace_back(path);
    TC_End_Segment_Search();
    return found;
}

/* The open segment's "diameter" option as a number; 0 when it is missing
 * or no number. The option is written with a point whatever the locale. */
double read_diameter()
{
    if (!TC_Show_Existence("user options"))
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
bool read_first_line(float *a, float *b)
{
    bool found = false;
    char type[64];
    TC_Key key = -1;
    TC_Begin_Contents_Search(".", "lines");
    if (TC_Find_Contents(type, &key)) {
        TC_Show_Line(key, &a[0], &a[1], &a[2], &b[0], &b[1], &b[2]);
        found = true;
    }
    TC_End_Contents_Search();
    return found;
}

/* Draws the hole's rim at both ends of the open axis segment, in its
 * "circles" subsegment (drawn afresh each time). */
void draw_axis_circles()
{
    double const diameter = read_diameter();
    if (!(diameter > 0))
        return;
    float a[3], b[3];
    if (!read_first_line(a, b))
        return;
    float const axis[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    float const radius = static_cast<float>(diameter * 0.5);
    TC_Open_Segment("circles");
    TC_Flush_Contents(".", "geometry");
    InsertCircleAboutAxis(a, axis, radius);
    InsertCircleAboutAxis(b, axis, radius);
    TC_Close_Segment();
}

void show_marker(bool drawing)
{
    if (drawing) {
        EString corrected;
        if (!TolvarUtils::UserOptionExists("holes corrected") ||
            (TolvarUtils::GetUserOption("holes corrected", corrected) && corrected == "no"))
            CorrectHoleMarkers();
    }
    for (std::string const &axis : find_segments(".../axis*")) {
        TC_Open_Segment(axis.c_str());
        draw_axis_circles();
        TC_Close_Segment();
    }
    TC_Set_Rendering_Options("attribute lock=heuristics");
}

void hide_marker()
{
    for (std::string const &axis : find_segments(".../axis*")) {
        TC_Open_Segment(axis.c_str());
        if (TolvarUtils::SegmentExists("circles"))
            TC_Delete_Segment("circles");
        TC_Close_Segment();
    }
    TC_UnSet_One_Rendering_Option("attribute lock");
    TC_Set_Visibility("everything=off");
}

} // namespace

void CorrectHoleMarkers()
{
    TC_Set_User_Options("holes corrected=yes");
    // The drawing view that holds the markers also holds its 3D data.
    char owner[kPathLength] = "";
    TC_Show_Owner(".", owner);
    if (!owner[0])
        return;
    TC_Open_Segment(owner);
    bool const has_model = TolvarUtils::SegmentExists("3dmodel");
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (has_model) {
        TC_Open_Segment("3dmodel");
        TC_Show_Net_Modelling_Matrix(matrix);
        TC_Close_Segment();
    }
    TC_Close_Segment();
    if (!has_model)
        return;
    double scale = std::sqrt(double(matrix[0]) * matrix[0] + double(matrix[1]) * matrix[1] +
                             double(matrix[2]) * matrix[2]);
    if (scale == 0)
        scale = 1;
    TC_Translate_Object(0, 0, matrix[14] / scale);
}

void PrepareDimensionHoleMarkers(TolvarView *view, bool show)
{
    if (!view)
        return;
    TC_Key const config = view->GetCurrentConfigKey(0);
    if (!TolvarUtils::IsValidSegmentKey(config))
        return;
    TolvarModel *model = view->GetTolvarModel();
    bool const drawing = show && model && model->GetNevraType() == TolvarModel::kDrawing;
    TC_Open_Segment_By_Key(config);
    std::vector<std::string> const markers = find_segments(".../hole markers");
    for (std::string const &marker : markers) {
        TC_Open_Segment(marker.c_str());
        if (show)
            show_marker(drawing);
        else
            hide_marker();
        TC_Close_Segment();
    }
    TC_Close_Segment();
}
