/*
 * view_space.cpp - TolvarView's conversions between a segment's space and
 * world coordinates (documents.h).
 */
#include "platform/nevraview/documents.h"

#include "tolvar.h"

namespace {

/* The net modelling matrix of the segment of key; false for no segment. */
bool net_matrix(TC_Key segment, float *matrix)
{
    if (segment == -1)
        return false;
    TC_Open_Segment_By_Key(segment);
    TC_Show_Net_Modelling_Matrix(matrix);
    TC_Close_Segment();
    return true;
}

} // namespace

void TolvarView::ConvertToWorldSpace(TC_Key segment, float *point)
{
    float matrix[16];
    if (point && net_matrix(segment, matrix))
        TC_Compute_Transformed_Points(1, point, matrix, point);
}

void TolvarView::ConvertToWorldSpace2(TC_Key segment, float *point)
{
    if (!point || segment == -1)
        return;
    TC_Open_Segment_By_Key(segment);
    TC_Compute_Coordinates(".", "object", point, "world", point);
    TC_Close_Segment();
}

void TolvarView::ConvertFromWorldSpace(TC_Key segment, float *point)
{
    float matrix[16], inverse[16];
    if (point && net_matrix(segment, matrix) && TC_Compute_Matrix_Inverse(matrix, inverse))
        TC_Compute_Transformed_Points(1, point, inverse, point);
}
