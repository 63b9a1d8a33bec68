/*
 * tolvar_inserts_by_key.h - keyed inserts of polylines, polygons, lines and
 * markers into a segment given by its key, beside tolvar.h (kept apart so
 * that the many units that include tolvar.h do not depend on them).
 *
 * Each makes what opening the segment by key (TC_Open_Segment_By_Key), the
 * matching keyed insert of tolvar.h and TC_Close_Segment make: the item in
 * the segment's insertion target (the segment, or for a segment in
 * streaming mode its current streaming segment), with the same key, marks
 * and bounds, in one hold of the database lock and without touching the
 * calling thread's open stack. The segment key is resolved as
 * TC_Open_Segment_By_Key resolves it. A key that names no live segment, and
 * bad input the keyed insert refuses, insert nothing and answer -1.
 */
#pragma once

#include "tolvar.h"

TC_API TC_Key TC_KInsert_Polyline_By_Key(TC_Key segment, int32_t count, const float *points);
TC_API TC_Key TC_KInsert_Polygon_By_Key(TC_Key segment, int32_t count, const float *points);
TC_API TC_Key TC_KInsert_Line_By_Key(TC_Key segment, double xa, double ya, double za, double xb, double yb,
                                     double zb);
TC_API TC_Key TC_KInsert_Marker_By_Key(TC_Key segment, double x, double y, double z);
