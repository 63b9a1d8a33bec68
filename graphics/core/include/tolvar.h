/*
 * tolvar.h - the public C interface of the graphics core.
 *
 * Every entry point has C linkage and is exported from the graphics library,
 * so that programs in any language can call it. Entry points start the
 * system on their first call, record their routine name for error reports,
 * and answer bad input without effect: a key that names no object changes
 * nothing, and routines that return keys answer -1. No C++ exception crosses them.
 *
 * Keys are 32-bit signed handles: -1 names nothing, 0 and above are user
 * keys given with TC_Renumber_Key, below -1 are internal keys the system
 * gives every object when it is made.
 */
#pragma once

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h> /* char16_t of the UTF-16 entry points */
#endif

#include "platform/base/export.h"

/* Every declaration of this header is made with TC_API: C linkage, exported
 * from the graphics library. */
#ifdef __cplusplus
#define TC_API extern "C" TOLVAR_EXPORT
#else
#define TC_API extern TOLVAR_EXPORT
#endif

/* A key of a database object. */
typedef int32_t TC_Key;

/* An error handler: called for every report that passes the message
 * filters, with the report's category, number and severity (0
 * informational, 1 warning, 2 error, 3 fatal), its text lines and the chain
 * of routine names, outermost caller first and the reporting routine last.
 * The arrays live only for the call. */
typedef void (*TC_Error_Handler)(int32_t category, int32_t number, int32_t severity, int32_t line_count,
                                 const char *const *lines, int32_t name_count, const char *const *names);

/* An exit handler: called with no arguments when the system exits on a
 * fatal error or shuts down. */
typedef void (*TC_Exit_Handler)(void);

/* The system record; null until the system is first started or created. */
TC_API struct tt_world *_TOLVAR;

/* ---- runtime ---- */

/* Tears the whole system down: every thread's context, every definition,
 * every segment and all pool memory. The next call of any entry point
 * starts a fresh system with the default settings. Does nothing when the
 * system does not exist. */
TC_API void TC_Reset_System(void);

/* Adds `handler` at the head of the error-handler list (handlers run
 * newest first); a handler already in the list, or a null one, changes
 * nothing. Once any handler is defined, reports no longer fall back to the
 * built-in alert. */
TC_API void TC_Define_Error_Handler(TC_Error_Handler handler);

/* Removes the first record of `handler` from the error-handler list. When
 * the list holds no record of it, the built-in alert handler's record is
 * removed instead, if the list has one. A null handler does nothing. */
TC_API void TC_UnDefine_Error_Handler(TC_Error_Handler handler);

/* Adds `handler` at the head of the exit-handler list unless it is already
 * there. Exit handlers cannot be removed; they are taken off the list when
 * they run. */
TC_API void TC_Define_Exit_Handler(TC_Exit_Handler handler);

/* ---- system options ---- */

/* Sets system options from an option string ("c string length=4096,
 * no warnings, multithreading" ...). Works before the system is started:
 * message levels take effect at once, then the system starts and every
 * item is applied. A string that does not parse changes nothing. */
TC_API void TC_Define_System_Options(const char *options);

/* Writes every system option as one option string into `result`
 * (bounded by "c string length"). */
TC_API void TC_Show_System_Options(char *result);

/* Writes the value of one system option (its keyword given exactly, case
 * included); an unknown keyword leaves `result` unchanged. */
TC_API void TC_Show_One_System_Option(const char *keyword, char *result);

/* ---- keys ---- */

/* Gives the item named by `key` the key `new_key` and answers the key the
 * item holds afterwards, or -1 when `key` names no live item of a kind that
 * can be renumbered (a style reference, a geometry item, an include or a
 * segment) or the item has no owner. `scope` beginning with "l" or "L"
 * ("local") keys the item within its owning segment, anything else
 * ("global") system-wide. A new key of -1, or the item's own internal key,
 * takes its user key away; another key below -1 changes nothing. */
TC_API TC_Key TC_KRenumber_Key(TC_Key key, TC_Key new_key, const char *scope);

/* As TC_KRenumber_Key, without the answer. */
TC_API void TC_Renumber_Key(TC_Key key, TC_Key new_key, const char *scope);

/* ---- segment database entry points ---- */

/* ---- matrix and vector computations ---- */
/* Matrices are 16 floats in row order used with row vectors (p maps to
 * p x M, the translation is the fourth row); points and vectors are three
 * floats; planes are four floats a, b, c, d with a x + b y + c z + d = 0.
 * Angles are in degrees. Boolean answers are -1 for true and 0 for false. */

/* Fills `out` with the identity matrix. */
TC_API void TC_Compute_Identity_Matrix(float *out);
/* A matrix with diagonal x, y, z, 1. */
TC_API void TC_Compute_Scale_Matrix(double x, double y, double z, float *out);
/* The identity with fourth row x, y, z, 1. */
TC_API void TC_Compute_Translation_Matrix(double x, double y, double z, float *out);
/* Rotation about x, then about y, then about z, by the given angles. */
TC_API void TC_Compute_Rotation_Matrix(double x, double y, double z, float *out);
/* Rotation by `angle` about the axis (x, y, z) through the origin; the
 * identity for a zero axis. */
TC_API void TC_Compute_Offaxis_Rotation(double x, double y, double z, double angle, float *out);
/* out = a x b (apply a, then b); `out` may be `a` or `b`. */
TC_API void TC_Compute_Matrix_Product(const float *a, const float *b, float *out);
/* out = the adjoint (transposed cofactors) of m. */
TC_API void TC_Compute_Matrix_Adjoint(const float *m, float *out);
/* -1 with out = the inverse of m; 0 for a singular matrix (determinant
 * exactly 0), `out` then not written. */
TC_API int32_t TC_Compute_Matrix_Inverse(const float *m, float *out);
/* Maps `count` points by the matrix into `out`, which may be `points`.
 * Points of a non-affine matrix are divided by their weight unless the
 * weight is below 0.001. */
TC_API void TC_Compute_Transformed_Points(int32_t count, const float *points, const float *matrix, float *out);
/* The plane carried by the matrix (a point of the plane mapped by the
 * matrix stays on it), normalised. */
TC_API void TC_Compute_Transformed_Plane(const float *plane, const float *matrix, float *out);
/* The angle between two vectors, 0 .. 180; 0 when either is shorter than
 * about 0.003. */
TC_API double TC_Compute_Vector_Angle(const float *a, const float *b);
/* out = a x b; `out` may be `a` or `b`. */
TC_API void TC_Compute_Cross_Product(const float *a, const float *b, float *out);
TC_API double TC_Compute_Dot_Product(const float *a, const float *b);
TC_API double TC_Compute_Vector_Length(const float *a);
/* -1 with out = a scaled to unit length; 0 for a zero vector. */
TC_API int32_t TC_Compute_Normalized_Vector(const float *a, float *out);
/* -1 with the unit normal of the polygon of `count` points (Newell's
 * method), negated for the handedness "left"; 0 for fewer than three
 * points, a polygon without area or a handedness other than "right" or
 * "left". */
TC_API int32_t TC_Compute_Polygon_Normal(int32_t count, const float *points, const char *handedness,
                                         float *out);
/* The same for the polygon's plane (all four numbers negated for "left"). */
TC_API int32_t TC_Compute_Polygon_Plane(int32_t count, const float *points, const char *handedness,
                                        float *out);

/* ---- coordinate systems ---- */
/* The systems a segment lives in on a display, named by a word in any case
 * (blanks and tabs around it allowed): "object" (before the segment's net
 * modelling matrix), "world" (also "camera"), "viewpoint" (the camera's
 * axes, the eye at z = 0), "projection" (the camera field spans -1 .. 1),
 * "local window" (the segment's window, -1 .. 1), "local pixels", "outer
 * window" (the display's outermost window, -1 .. 1), "outer pixels"; pixel
 * systems count y downwards from the window's top. Systems from "local
 * window" on, and every system of a segment under a real driver, need the
 * display's window geometry: a display that has never been updated is
 * brought up to date first. Answers are -1 for true, 0 for false. */

/* -1 with the matrix that maps points of system `from` to system `to` for
 * the one segment `segment` designates; the identity for equal systems.
 * 0 for an unknown word, no such segment, no display where one is needed,
 * a window or screen range without extent, or a singular step; `matrix`
 * may then be partly written. */
TC_API int32_t TC_Compute_Transform(const char *segment, const char *from, const char *to, float *matrix);
/* The same along a key path (`count` keys, innermost first, the includes
 * passed named); always needs the path's display. 0 for a count of 0 or
 * below. */
TC_API int32_t TC_Compute_Transform_By_Path(int32_t count, const TC_Key *keys, const char *from, const char *to,
                                            float *matrix);
/* -1 with `point` (three floats) carried from system `from` to `to` into
 * `out` (which may be `point`); 0 when the matrix cannot be had or the
 * point lies at or behind the eye. */
TC_API int32_t TC_Compute_Coordinates(const char *segment, const char *from, const float *point, const char *to,
                                      float *out);
TC_API int32_t TC_Compute_Coordinates_By_Path(int32_t count, const TC_Key *keys, const char *from,
                                              const float *point, const char *to, float *out);

/* ---- colours and text extents ---- */
/* Colour spaces are named by the first three letters of a word, in either
 * case, after any blanks and tabs: "rgb" (red, green, blue, each 0 .. 1),
 * "hls" or "his" (hue in degrees, lightness 0 .. 1, saturation up to
 * 2 L below L = 0.5 and 2 - 2 L above), "hsv" (hue, saturation, value) and
 * "hic" (hue, intensity, chromaticity). */

/* -1 with the three values, in the space `space`, of the colour that
 * `color` names (a colour name or expression, or "diffuse=" with one); 0
 * for an empty or unknown colour, a texture, a material with other
 * channels, or an unknown space. */
TC_API int32_t TC_Compute_Color(const char *color, const char *space, float *out);
/* -1 with the three values `in` of space `in_space` converted to space
 * `out_space`; 0 for an unknown word, a value out of its range (hues
 * beyond +-100000, a NaN anywhere) or "hls" with S above its limit.
 * "rgb" to "rgb" copies the values unchanged. */
TC_API int32_t TC_Compute_Color_By_Value(const char *in_space, const float *in, const char *out_space, float *out);
/* The size, as the display of `segment` (the nearest driver at or above
 * it) measures it, of `text` drawn in the segment's net text attributes:
 * width and height in the display's text units; an empty text is 0 wide.
 * Either output may be null. Without a started display nothing is
 * written; when the display does not answer both sizes are 0. The plain
 * form takes text in the system's default encoding, the encoding form in
 * the encoding its word names ("iso latin one", "iso latin", "jec",
 * "euc", "16", "unicode"). */
TC_API void TC_Compute_Text_Extent(const char *segment, const char *text, float *x_size, float *y_size);
TC_API void TC_Compute_Text_Extent_With_Encoding(const char *segment, const char *encoding, const void *text,
                                                 float *x_size, float *y_size);
/* The same along a key path (`count` keys, innermost first). When the
 * path's last key is a text item, that item's own string is measured in
 * place of `text`. */
TC_API void TC_Compute_Text_Extent_By_Path(int32_t count, const TC_Key *keys, const char *text, float *x_size,
                                           float *y_size);
TC_API void TC_Compute_Text_Extent_With_Encoding_By_Path(int32_t count, const TC_Key *keys, const char *encoding,
                                                         const void *text, float *x_size, float *y_size);

/* ---- option strings ---- */

/* Copies field `index` of `text` into `result`: fields are separated by the
 * first character of `delimiters`, counted only outside quotes (", ', `)
 * and parentheses; index 0 is the first field, -1 the last, -2 the one
 * before it. Blanks at both ends of the field are removed and the result is
 * bounded by "c string length". Answers 1, or 0 when there is no such
 * field (result untouched). */
TC_API int TC_Parse_String(const char *text, const char *delimiters, int32_t index, char *result);

/* ---- segments ---- */

/* Finds or makes the segment named by `pathname` ("/a/b", relative to the
 * open segment, "?alias/c" ...), making every missing segment on the way.
 * An empty pathname makes a nameless subsegment of the open segment. */
TC_API void TC_Create_Segment(const char *pathname);
/* As TC_Create_Segment; answers the segment's key, or -1 when no segment
 * results. */
TC_API TC_Key TC_KCreate_Segment(const char *pathname);

/* ---- the open stack ----
 * Each thread opens items and closes them again in reverse order; most
 * entry points act on the item opened last. An open whose target is not
 * suitable pushes nothing; a close whose kind differs from the item on top
 * (or with nothing open) does nothing. */

/* Opens the segment of `pathname`, making it when it does not exist. */
TC_API void TC_Open_Segment(const char *pathname);
/* As TC_Open_Segment; answers the segment's key, or -1 (nothing opened). */
TC_API TC_Key TC_KOpen_Segment(const char *pathname);
/* Opens the segment named by `key` (a live segment). */
TC_API void TC_Open_Segment_By_Key(TC_Key key);
/* Opens the geometry item named by `key`. */
TC_API void TC_Open_Geometry(TC_Key key);
/* Opens a face of the open shell, mesh or polycylinder; answers `face`. */
TC_API int32_t TC_Open_Face(int32_t face);
/* Opens the edge between two vertices of the open shell or mesh. */
TC_API void TC_Open_Edge(int32_t first_vertex, int32_t second_vertex);
/* Opens a vertex of the open shell, mesh or polycylinder. */
TC_API void TC_Open_Vertex(int32_t vertex);
/* Opens a region of the open shell or mesh (any number). */
TC_API void TC_Open_Region(int32_t region);
/* Opens level of detail 0 to 8 of the open segment, shell or mesh;
 * answers `level`. */
TC_API int32_t TC_Open_LOD(int32_t level);
TC_API void TC_Close_Segment(void);
TC_API void TC_Close_Geometry(void);
TC_API void TC_Close_Face(void);
TC_API void TC_Close_Edge(void);
TC_API void TC_Close_Vertex(void);
TC_API void TC_Close_Region(void);
TC_API void TC_Close_LOD(void);

/* ---- deleting and flushing ----
 * Deleted objects leave the picture at the next update. Keys that name
 * nothing, pathnames that match nothing and open items change nothing. */

/* Deletes the segment, geometry item, include, style reference, attribute
 * or display list that `key` names. A segment (or anything below it) that
 * is open in some thread, and a geometry item that is open, are not
 * deleted. */
TC_API void TC_Delete_By_Key(TC_Key key);
/* Deletes every segment the pathname specification names (wildcards
 * allowed), each once, unless it or something below it is open. */
TC_API void TC_Delete_Segment(const char *pathname);
/* Removes the geometry and includes of every segment the pathname
 * names; subsegments and attributes stay. */
TC_API void TC_Flush_Geometry(const char *pathname);
/* The same as TC_Flush_Geometry. */
TC_API void TC_Flush_Segment(const char *pathname);

/* ---- streaming mode ---- */

/* Switches streaming mode of the open segment on or off by a boolean word
 * ("on", "off", "yes", "no", "true", "false"); other words do nothing.
 * Streaming mode, once on, stays on; it cannot be switched on for a
 * segment that has subsegments. */
TC_API void TC_Set_Streaming_Mode(const char *text);
/* Writes "on" or "off" when the open segment has a streaming-mode setting
 * of its own; leaves `buffer` untouched otherwise. */
TC_API void TC_Show_Streaming_Mode(char *buffer);

/* ---- geometry: shells, meshes, polylines, polygons, lines, markers ----
 * Inserts go into the open segment or level of detail (with nothing open,
 * "?picture" is opened). Bad counts, malformed lists and degenerate input
 * insert nothing and report nothing; keyed forms then answer -1. A point is
 * three floats; doubles are stored as floats. Show entries write nothing
 * for a key that names no live item of their type. */

/* A shell from points and a face list (n and n point indices per face, -m
 * and m indices per hole of the face before). */
TC_API void TC_Insert_Shell(int32_t point_count, const float *points, int32_t face_list_length,
                            const int32_t *face_list);
/* As TC_Insert_Shell; answers the new shell's key, or -1. */
TC_API TC_Key TC_KInsert_Shell(int32_t point_count, const float *points, int32_t face_list_length,
                               const int32_t *face_list);
/* One shell in every segment the pathname names; answers the key when
 * exactly one was made, else -1. */
TC_API TC_Key TC_QKInsert_Shell(const char *pathname, int32_t point_count, const float *points,
                                int32_t face_list_length, const int32_t *face_list);
/* A shell from triangle strips (L and |L| indices per strip, L < 0 a fan
 * around its first vertex); a length of 0 or below makes a shell of points
 * only. */
TC_API void TC_Insert_Shell_By_Tristrips(int32_t point_count, const float *points, int32_t length,
                                         const int32_t *strips);
/* As TC_Insert_Shell_By_Tristrips with optional face numbers (|L| - 2 per
 * strip); a negative length is refused. Answers the key, or -1. */
TC_API TC_Key TC_KInsert_Shell_By_Tristrips(int32_t point_count, const float *points, int32_t length,
                                            const int32_t *strips, const int32_t *face_numbers);

/* A mesh of rows x columns points, row after row; answers its key or -1. */
TC_API TC_Key TC_KInsert_Mesh(int32_t rows, int32_t columns, const float *points);
/* Rows, columns and rows x columns points; each output may be null. */
TC_API void TC_Show_Mesh(TC_Key key, int32_t *rows, int32_t *columns, float *points);
/* Rows and columns (both outputs required). */
TC_API void TC_Show_Mesh_Size(TC_Key key, int32_t *rows, int32_t *columns);
/* Replaces a block of row_count x column_count points at (row_offset,
 * column_offset); a block that does not lie inside the mesh, or is empty,
 * changes nothing. */
TC_API void TC_Edit_Mesh(TC_Key key, int32_t row_offset, int32_t column_offset, int32_t row_count,
                         int32_t column_count, const float *points);

/* Appends the faces of a face list (same form as TC_Insert_Shell) after the
 * shell's faces. A list the shell's points cannot serve, or a shell given
 * only by triangle strips, changes nothing. */
TC_API void TC_Edit_Shell_Faces(TC_Key key, int32_t length, const int32_t *list);

/* Replaces (delete_count = insert_count), inserts or deletes points of a
 * shell from `offset` (-1: the point count). Faces that use a deleted point
 * go; later indices move. Bad counts or ranges change nothing. */
TC_API void TC_Edit_Shell_Points(TC_Key key, int32_t offset, int32_t delete_count, int32_t insert_count,
                                 const float *points);

/* ---- shell queries ----
 * A shell given by strips reads back as a face list, and a shell given by
 * a face list as strips: the missing form is built on first need and kept.
 * Every output may be null; a null one is neither written nor computed.
 * Keys that name no live shell write nothing. */

/* Point count, points, face-list length and face list. The face list of a
 * shell given by strips is built only when the list itself is asked for. */
TC_API void TC_Show_Shell(TC_Key key, int32_t *point_count, float *points, int32_t *face_list_length,
                          int32_t *face_list);
/* Point count and face-list length (building the face list of a shell
 * given by strips). */
TC_API void TC_Show_Shell_Size(TC_Key key, int32_t *point_count, int32_t *face_list_length);
/* Points, strip list (L and |L| indices per strip) and face numbers
 * (|L| - 2 per strip; counted 0, 1, 2 ... for strips without them). */
TC_API void TC_Show_Shell_By_Tristrips(TC_Key key, int32_t *point_count, float *points, int32_t *length,
                                       int32_t *strips, int32_t *face_count, int32_t *faces);
/* The sizes TC_Show_Shell_By_Tristrips writes. */
TC_API void TC_Show_Shell_By_Tristrips_Size(TC_Key key, int32_t *point_count, int32_t *length, int32_t *face_count);
/* `point_count` points from `point_offset`, and `face_count` faces (each
 * with its holes) from face `face_offset`, with the entries' count in
 * `length`; nothing unless both ranges lie inside the shell. */
TC_API void TC_Show_Partial_Shell(TC_Key key, int32_t point_offset, int32_t point_count, float *points,
                                  int32_t face_offset, int32_t face_count, int32_t *length, int32_t *faces);

/* Polylines: an open run of points. */
TC_API void TC_Insert_Polyline(int32_t count, const float *points);
TC_API TC_Key TC_KInsert_Polyline(int32_t count, const float *points);
/* One polyline in every segment the pathname names; the key when exactly
 * one was made, else -1. */
TC_API TC_Key TC_QKInsert_Polyline(const char *pathname, int32_t count, const float *points);
/* Point count and points; either output may be null. */
TC_API void TC_Show_Polyline(TC_Key key, int32_t *count, float *points);
TC_API void TC_Show_Polyline_Count(TC_Key key, int32_t *count);
/* `count` points from point `offset`, only when the range lies inside. */
TC_API void TC_Show_Partial_Polyline(TC_Key key, int32_t offset, int32_t count, float *points);

/* Polygons: a closed outline, stored without a repeated first point. */
TC_API void TC_Insert_Polygon(int32_t count, const float *points);
TC_API TC_Key TC_KInsert_Polygon(int32_t count, const float *points);
TC_API void TC_Show_Polygon(TC_Key key, int32_t *count, float *points);
TC_API void TC_Show_Polygon_Count(TC_Key key, int32_t *count);
TC_API void TC_Show_Partial_Polygon(TC_Key key, int32_t offset, int32_t count, float *points);

/* Lines (two points) and markers (one point); every output required. */
TC_API void TC_Insert_Line(double xa, double ya, double za, double xb, double yb, double zb);
TC_API TC_Key TC_KInsert_Line(double xa, double ya, double za, double xb, double yb, double zb);
TC_API void TC_Show_Line(TC_Key key, float *xa, float *ya, float *za, float *xb, float *yb, float *zb);
TC_API void TC_Insert_Marker(double x, double y, double z);
TC_API TC_Key TC_KInsert_Marker(double x, double y, double z);
TC_API void TC_Show_Marker(TC_Key key, float *x, float *y, float *z);

/* ---- circles, arcs, ellipses, grids, spheres, cylinders and
 * polycylinders ----
 * Inserts follow the geometry inserts above (the open segment or level of
 * detail; degenerate input inserts nothing, keyed forms then answer -1);
 * show entries write nothing for a key that names no live item of their
 * type, and each of their outputs may be null unless stated. Points are
 * three floats. */

/* A circle through three points. Colinear or coincident points make no
 * circle. */
TC_API void TC_Insert_Circle(const float *first, const float *second, const float *third);
TC_API TC_Key TC_KInsert_Circle(const float *first, const float *second, const float *third);
/* The three points (a circle stored compactly answers the points at 0, 90
 * and 180 degrees, counter-clockwise seen from +z). */
TC_API void TC_Show_Circle(TC_Key key, float *first, float *second, float *third);
/* Arcs from the first through the second to the third point; chords are
 * closed by the straight line, wedges through the centre. Points no
 * circle fits are kept as given. */
TC_API void TC_Insert_Circular_Arc(const float *first, const float *second, const float *third);
TC_API TC_Key TC_KInsert_Circular_Arc(const float *first, const float *second, const float *third);
TC_API void TC_Show_Circular_Arc(TC_Key key, float *first, float *second, float *third);
TC_API void TC_Insert_Circular_Chord(const float *first, const float *second, const float *third);
TC_API TC_Key TC_KInsert_Circular_Chord(const float *first, const float *second, const float *third);
TC_API void TC_Show_Circular_Chord(TC_Key key, float *first, float *second, float *third);
TC_API void TC_Insert_Circular_Wedge(const float *first, const float *second, const float *third);
TC_API TC_Key TC_KInsert_Circular_Wedge(const float *first, const float *second, const float *third);
TC_API void TC_Show_Circular_Wedge(TC_Key key, float *first, float *second, float *third);
/* Imposes a centre on a circle, arc, chord or wedge: radius, axes and
 * extent follow from the stored points. A compact item takes only z = 0;
 * an arc no circle fits, and any other item, is left unchanged. */
TC_API void TC_Set_Circular_Center_By_Key(TC_Key key, double x, double y, double z);
/* The centre of a circle, arc, chord or wedge (all three outputs
 * required); answers non-zero once a centre was imposed, else 0 (also for
 * any other key, which writes nothing). */
TC_API int32_t TC_Show_Circular_Center(TC_Key key, float *x, float *y, float *z);
/* Ellipses by centre and the ends of the major and minor axes; elliptical
 * arcs add start and end fractions of a turn, each in [0, 1]. */
TC_API void TC_Insert_Ellipse(const float *centre, const float *major, const float *minor);
TC_API TC_Key TC_KInsert_Ellipse(const float *centre, const float *major, const float *minor);
TC_API void TC_Show_Ellipse(TC_Key key, float *centre, float *major, float *minor);
TC_API void TC_Insert_Elliptical_Arc(const float *centre, const float *major, const float *minor, double start,
                                     double end);
TC_API TC_Key TC_KInsert_Elliptical_Arc(const float *centre, const float *major, const float *minor, double start,
                                        double end);
TC_API void TC_Show_Elliptical_Arc(TC_Key key, float *centre, float *major, float *minor, float *start, float *end);

/* A grid of type "quadrilateral" or "radial" (any case, blanks around)
 * spanned by an origin and two reference points. Parallel or coincident
 * references, or another type text, answer -1. */
TC_API TC_Key TC_KInsert_Grid(const char *type, const float *origin, const float *first_reference,
                              const float *second_reference, int32_t first_count, int32_t second_count);
TC_API void TC_Show_Grid(TC_Key key, char *type, float *origin, float *first_reference, float *second_reference,
                         int32_t *first_count, int32_t *second_count);
/* A sphere; the axis (default (0, 1, 0)) and ortho (default (1, 0, 0))
 * may be null. An axis parallel to the ortho answers -1. */
TC_API TC_Key TC_KInsert_Sphere(const float *centre, double radius, const float *axis, const float *ortho);
/* Axis and ortho come back of length radius, the ortho made
 * perpendicular to the axis. */
TC_API void TC_Show_Sphere(TC_Key key, float *centre, float *radius, float *axis, float *ortho);
/* A cylinder with caps from the option text ("none", "first", "second",
 * "both" and their synonyms, combined by commas; null is "none"). Equal
 * axis points, a negative radius or a text that does not parse answer -1. */
TC_API TC_Key TC_KInsert_Cylinder(const float *first, const float *second, double radius, const char *caps);
TC_API void TC_Show_Cylinder(TC_Key key, float *first, float *second, float *radius, char *caps);
/* A tube along a point path, radius i modulo radius_count at point i. At
 * least two distinct points and one radius, none negative. */
TC_API void TC_Insert_PolyCylinder(int32_t point_count, const float *points, int32_t radius_count,
                                   const float *radii, const char *caps);
TC_API TC_Key TC_KInsert_PolyCylinder(int32_t point_count, const float *points, int32_t radius_count,
                                      const float *radii, const char *caps);
TC_API void TC_Show_PolyCylinder(TC_Key key, int32_t *point_count, float *points, int32_t *radius_count,
                                 float *radii, char *caps);
TC_API void TC_Show_PolyCylinder_Counts(TC_Key key, int32_t *point_count, int32_t *radius_count, char *caps);

/* ---- NURBS curves ----
 * A curve of degree 0 to 15 over `count` control points (three floats
 * each), with `count` weights or null (every weight 1), `degree` + `count`
 * + 1 knots in order or null (0, 1, 2 ...), and the drawn piece from
 * `start` to `end` as fractions of its parameter domain (0 and 1: all of
 * it). A negative count, a degree outside 0 .. 15 or missing points
 * insert nothing. */
TC_API void TC_Insert_NURBS_Curve(int32_t degree, int32_t count, const float *points, const float *weights,
                                  const float *knots, double start, double end);
/* As TC_Insert_NURBS_Curve; answers the new curve's key, or -1. */
TC_API TC_Key TC_KInsert_NURBS_Curve(int32_t degree, int32_t count, const float *points, const float *weights,
                                     const float *knots, double start, double end);
/* The definition; every output may be null. A curve without weights shows
 * `count` weights of 1, one without knots the knots 0, 1, 2 ... */
TC_API void TC_Show_NURBS_Curve(TC_Key key, int32_t *degree, int32_t *count, float *points, float *weights,
                                float *knots, float *start, float *end);
/* Degree, control point count, and the weight and knot counts the curve
 * holds itself (0 for those it takes by default). */
TC_API void TC_Show_NURBS_Curve_Size(TC_Key key, int32_t *degree, int32_t *count, int32_t *weight_count,
                                     int32_t *knot_count);
TC_API void TC_Show_NURBS_Curve_Count(TC_Key key, int32_t *degree, int32_t *count, int32_t *knot_count);

/* ---- runs of vertices and faces ----
 * Colours, normals and texture parameters on `count` consecutive vertices
 * (from `offset`; split vertices are not addressed) or faces of the
 * shell or mesh of `key` (vertex colours also on polycylinders). A key
 * that names no such live item, a range outside the item, a count of 0
 * or types the item cannot carry change nothing. Colour indices below
 * -0.5 or from 65535.5 up are stored as 0; colour components are clamped
 * to 0 .. 1. Types are colour-target words separated by "," ("faces",
 * "edges", "markers", "geometry" ...). */
TC_API void TC_MSet_Face_Colors_By_FIndex(TC_Key key, const char *types, int32_t offset, int32_t count,
                                          const float *indices);
/* Colour values (three floats each) of faces 0 .. count - 1. */
TC_API void TC_MSet_Face_Colors_By_Value(TC_Key key, int32_t count, const float *values);
TC_API void TC_MUnSet_Face_Colors(TC_Key key, int32_t offset, int32_t count);
TC_API void TC_MSet_Vertex_Colors_By_FIndex(TC_Key key, const char *types, int32_t offset, int32_t count,
                                            const float *indices);
/* Colour values of vertices 0 .. count - 1. */
TC_API void TC_MSet_Vertex_Colors_By_Value(TC_Key key, const char *types, int32_t count, const float *values);
/* Removes every colour kind of the vertices. */
TC_API void TC_MUnSet_Vertex_Colors(TC_Key key, int32_t offset, int32_t count);
/* Explicit vertex normals, made unit length. */
TC_API void TC_MSet_Vertex_Normals(TC_Key key, int32_t offset, int32_t count, const float *normals);
/* The normals in effect (explicit, else computed) of the vertices. */
TC_API void TC_MShow_Net_Vertex_Normals(TC_Key key, int32_t offset, int32_t count, float *normals);
/* `width` (1 to 256) parameters per vertex, written at the start of each
 * vertex's row; the rows widen to `width` when narrower. */
TC_API void TC_MSet_Vertex_Parameters(TC_Key key, int32_t offset, int32_t count, int32_t width,
                                      const float *parameters);

/* ---- conditions ---- */

/* Turns conditions on ("name") or off ("no name") for the open segment and
 * everything below it; a text that does not parse sets nothing. */
TC_API void TC_Set_Conditions(const char *text);
/* Writes the open segment's own conditions, "no " before those it turns
 * off, separated by ","; writes nothing when it sets none. */
TC_API void TC_Show_Conditions(char *buffer);

/* ---- styles ---- */

/* Styles the open segment by every segment the pathname names: their
 * attributes apply to it underneath its own. */
TC_API void TC_Style_Segment(const char *pathname);
/* Styles the open segment by the segment of `key`; answers the key of the
 * style reference (an existing identical one's), or -1. */
TC_API TC_Key TC_KStyle_Segment_By_Key(TC_Key key);
/* As TC_Style_Segment, the style applying only while the condition
 * expression holds; answers the reference's key, or -1 on failure or when
 * the pathname named several segments. */
TC_API TC_Key TC_KConditional_Style(const char *pathname, const char *condition);
/* As TC_KStyle_Segment_By_Key under a condition expression. */
TC_API void TC_Conditional_Style_By_Key(TC_Key key, const char *condition);
TC_API TC_Key TC_KConditional_Style_By_Key(TC_Key key, const char *condition);

/* Includes every segment the pathname names (wildcards allowed) into the
 * open segment, newest include first. */
TC_API void TC_Include_Segment(const char *pathname);
/* Includes the segment of `key` into the open segment. */
TC_API void TC_Include_Segment_By_Key(TC_Key key);
/* As TC_Include_Segment_By_Key; answers the include's key, or -1 when
 * nothing was made. */
TC_API TC_Key TC_KInclude_Segment_By_Key(TC_Key key);
/* As TC_Include_Segment, the include applying only while the condition
 * expression holds; answers the include's key, or -1 when nothing was made
 * or several were made. */
TC_API TC_Key TC_KConditional_Include(const char *pathname, const char *condition);

/* ---- colours, colour maps and textures ----
 * Colours are given as text: a colour name ("light reddish blue"),
 * numbers ("R=1 G=0.5 B=0", "H=120 L=0.5 S=1") or a material
 * ("diffuse=red, specular=white, gloss=20"); text that is no colour names
 * a texture. Bad text, out-of-range numbers and unknown colour spaces
 * ("rgb", "hls", "hsv", "hic") change nothing. */

/* Sets the colour of the open item: "faces=red, edges=blue", "#3" (a
 * colour-map index), "markers=edges=green". */
TC_API void TC_Set_Color(const char *text);
/* The same on every segment the pathname "/" matches (start-up's
 * "TOLVAR_COLORS"). */
TC_API void TC_QSet_Color(const char *text);
/* A colour-map index (0 to 65535; -0.5 up to 65535.5 for the float form)
 * for the targets of `which` ("faces, edges"). */
TC_API void TC_Set_Color_By_Index(const char *which, int32_t index);
TC_API void TC_Set_Color_By_FIndex(const char *which, double index);
/* A colour given by three numbers in a colour space. */
TC_API void TC_Set_Color_By_Value(const char *which, const char *space, double a, double b, double c);
/* The open item's own, or the inherited, colour in the TC_Set_Color
 * grammar; nothing is written when there is none. */
TC_API void TC_Show_Color(char *text);
TC_API void TC_Show_Net_Color(char *text);
/* The local colour as targets, "rgb" and three components, when every
 * target has the same colour value. */
TC_API void TC_Show_Color_By_Value(char *which, char *space, float *a, float *b, float *c);

/* Colour maps: entries in the material grammar separated by ",", or
 * `count` triples in a colour space. */
TC_API void TC_Set_Color_Map(const char *text);
TC_API void TC_Set_Color_Map_By_Value(const char *space, int32_t count, const float *values);
/* The default map (black, white, green, red, blue, cyan, magenta, green
 * yellow, gray, light gray) on every segment "/" matches. */
TC_API void TC_QSet_Color_Map(void);
/* Replaces entries offset .. offset + count - 1 of the open segment's own
 * map; a map too short is left alone. */
TC_API void TC_Modify_Color_Map_By_Value(int32_t offset, const char *space, int32_t count, const float *values);
TC_API void TC_Show_Color_Map(char *text);
/* The leading plain colours of the map as RGB triples. */
TC_API void TC_Show_Color_Map_By_Value(char *space, int32_t *count, float *values);
TC_API void TC_Show_Color_Map_Count(int32_t *count);

/* Textures: "source=brick, tiling=clamp, layout=spherical" ... A global
 * texture, or one local to the open segment. */
TC_API void TC_Define_Texture(const char *name, const char *definition);
TC_API void TC_Define_Local_Texture(const char *name, const char *definition);
TC_API void TC_UnDefine_Texture(const char *name);
/* The definition text; nothing is written when there is no such texture. */
TC_API void TC_Show_Texture(const char *name, char *definition);
TC_API void TC_Show_Local_Texture(const char *name, char *definition);

/* ---- definitions ---- */

/* A routine named by a callback name. */
typedef void (*TC_Callback_Routine)(void);

/* Defines the alias "?name" for a pathname specification; a redefinition
 * deletes the segment the old alias designated unless it is open. */
TC_API void TC_Define_Alias(const char *name, const char *expansion);
TC_API void TC_UnDefine_Alias(const char *name);
/* Names a routine; names compare without case and with inner blanks
 * collapsed. A blank name does nothing. */
TC_API void TC_Define_Callback_Name(const char *name, TC_Callback_Routine routine);
TC_API void TC_UnDefine_Callback_Name(const char *name);
/* Defines a colour by its plain, "er" and "ish" names (comma-separated
 * lists, each possibly empty) and its definition ("R=1 G=0 B=0", "H=0 L=0.5
 * S=1"). A name another definition holds takes that whole definition
 * away; a failing list or no name at all leaves nothing defined. */
TC_API void TC_Define_Color_Name(const char *names, const char *er_names, const char *ish_names,
                                 const char *definition);
/* Defines a stroked font from its glyph data (copied); options "encoding=
 * ..." and "lookup=callback name". A length of 0 does nothing. */
TC_API void TC_Define_Font(const char *name, const char *options, int32_t length, const void *data);

/* ---- line styles, patterns, sizes, face and window patterns, text
 * alignment, lights, selectability, clip regions ---- */

/* Defines (or redefines) a line style of the open segment, such as "10
 * dash, 6 blank" or "dash, parallel, 2 offset, dash"; a definition that
 * does not parse, a null definition or a blank name does nothing. */
TC_API void TC_Define_Line_Style(const char *name, const char *definition);
/* The definition text of a style the open segment defines itself; writes
 * nothing when there is none. */
TC_API void TC_Show_Line_Style(const char *name, char *definition);
TC_API void TC_Show_Line_Style_Size(const char *name, int32_t *size);
/* Lists the styles the open segment defines itself, newest first: each
 * TC_Find_Line_Style writes the next name and answers 1, then 0 when the
 * listing is exhausted or none was begun. Listings nest per thread. */
TC_API void TC_Begin_Line_Style_Search(void);
TC_API int32_t TC_Find_Line_Style(char *name);
TC_API void TC_End_Line_Style_Search(void);

/* The line pattern, edge pattern (or the open edge's) and marker symbol
 * (or the open vertex's): a style name with optional end and join
 * decorations, "(---)", "[- -]#", "5"; a blank text does nothing. */
TC_API void TC_Set_Line_Pattern(const char *pattern);
TC_API void TC_Set_Edge_Pattern(const char *pattern);
TC_API void TC_Set_Marker_Symbol(const char *symbol);
TC_API void TC_Show_Line_Pattern(char *pattern);
TC_API void TC_Show_Edge_Pattern(char *pattern);
TC_API void TC_Show_Marker_Symbol(char *symbol);

/* Sizes: the plain forms take a bare number (a negative weight or size
 * does nothing), the Variable_ forms a number and a unit ("2 pixels",
 * "0.1 sru", "1 world"). The plain shows answer -1 for a size with a
 * unit; the Variable_ shows write value and unit. */
TC_API void TC_Set_Line_Weight(double weight);
TC_API void TC_Set_Variable_Line_Weight(const char *weight);
TC_API void TC_Set_Edge_Weight(double weight);
TC_API void TC_Set_Variable_Edge_Weight(const char *weight);
TC_API void TC_Set_Marker_Size(double size);
TC_API void TC_Set_Variable_Marker_Size(const char *size);
TC_API void TC_Set_Text_Spacing(double spacing);
TC_API void TC_Show_Line_Weight(float *weight);
TC_API void TC_Show_Edge_Weight(float *weight);
TC_API void TC_Show_Marker_Size(float *size);
TC_API void TC_Show_Text_Spacing(float *spacing);
TC_API void TC_Show_Variable_Line_Weight(char *weight);
TC_API void TC_Show_Variable_Edge_Weight(char *weight);
TC_API void TC_Show_Variable_Marker_Size(char *size);

/* Face pattern ("solid", "##", "[] []" ...; or the open face's or
 * region's), window pattern ("solid", "clear", "up", "blend" ...) and
 * text alignment ("<", ">^", ".", "*" with "[", "]" or "|" for the
 * justification). A text that is not accepted changes nothing. */
TC_API void TC_Set_Face_Pattern(const char *pattern);
TC_API void TC_Set_Window_Pattern(const char *pattern);
TC_API void TC_Set_Text_Alignment(const char *alignment);
TC_API void TC_Show_Face_Pattern(char *pattern);
TC_API void TC_Show_Window_Pattern(char *pattern);
TC_API void TC_Show_Text_Alignment(char *alignment);
TC_API void TC_PShow_Net_Text_Alignment(int32_t count, const TC_Key *keys, char *alignment);

/* Lights. Inserted into the open segment ("?picture" when nothing is
 * open); the K forms answer the light's key, or -1 when nothing was
 * inserted (a zero direction, a spot light aimed at itself, options out of
 * range, an area light of fewer than one point). Spot options:
 * "illumination cone=30 degrees", "edge sharpness=80%", "concentration=1",
 * "camera relative"; area options: "bright side=front|back|both". */
TC_API void TC_Insert_Distant_Light(double x, double y, double z);
TC_API TC_Key TC_KInsert_Distant_Light(double x, double y, double z);
TC_API TC_Key TC_KInsert_Local_Light(double x, double y, double z);
TC_API TC_Key TC_KInsert_Spot_Light(const float *position, const float *target, const char *options);
TC_API TC_Key TC_KInsert_Area_Light(int32_t count, const float *points, const char *options);
TC_API void TC_Show_Distant_Light(TC_Key key, float *x, float *y, float *z);
TC_API void TC_Show_Local_Light(TC_Key key, float *x, float *y, float *z);
/* Any output but the count of TC_Show_Area_Light_Count may be null. */
TC_API void TC_Show_Spot_Light(TC_Key key, float *position, float *target, char *options);
TC_API void TC_Show_Area_Light(TC_Key key, int32_t *count, float *points, char *options);
TC_API void TC_Show_Area_Light_Count(TC_Key key, int32_t *count, char *options);
TC_API void TC_Move_Distant_Light(TC_Key key, double x, double y, double z);

/* Selectability of the open segment's kinds by action ("everything=off,
 * windows=v", "edges=v^", "markers=on!"); a refused text changes nothing. */
TC_API void TC_Set_Selectability(const char *selectability);
TC_API void TC_Show_Selectability(char *selectability);

/* The clip region of the open segment: one polygon of `count` points (3
 * floats each) in window coordinates, or in world space with options
 * "world space". A negative count does nothing. The shows answer a loop
 * count of 1 when the region has points, else 0. */
TC_API void TC_Set_Polygonal_Clip_Region(int32_t count, const float *points, const char *options);
TC_API void TC_Show_Clip_Region(int32_t *loops, int32_t *count, float *points, char *options);
TC_API void TC_Show_Clip_Region_Size(int32_t *loops, int32_t *count, char *options);

/* ---- user options, user indices and user value ----
 * Data of the application's own, kept on the open segment or geometry item
 * (with nothing open, "?picture") and never read by the system. User
 * options are option strings of the application's own names ("name=value,
 * flag, no other"); unicode options the same in UTF-16. Setting one kind
 * keeps the others. Queries write nothing when the item sets none.
 *
 * User-index values and the user value are pointer-sized (intptr_t): an
 * object address stored in one reads back unchanged. */

/* Merges the options of `text` over those the item has (the new value of
 * a name wins; "no name" is kept as such). A text that does not parse
 * sets nothing. */
TC_API void TC_Set_User_Options(const char *text);
TC_API void TC_Set_Unicode_Options(const char16_t *text);
/* Sets the value of one user index (replacing its value when present). */
TC_API void TC_Set_User_Index(int32_t index, intptr_t value);
TC_API void TC_Set_User_Value(intptr_t value);

/* The item's user options as one option string (names and values quoted
 * with back-quotes where needed), and its length. The Net forms answer
 * the value in force, inherited from the nearest segment above that sets
 * any. */
TC_API void TC_Show_User_Options(char *options);
TC_API void TC_Show_User_Options_Length(int32_t *length);
TC_API void TC_Show_Net_User_Options(char *options);
TC_API void TC_Show_Net_User_Opt_Length(int32_t *length);
/* One option's value: "off" for "no name", "on" for a name without value,
 * else its values separated by ","; the empty text for a name not set. */
TC_API void TC_QShow_One_User_Option(const char *pathname, const char *name, char *value);
TC_API void TC_Show_One_User_Option(const char *name, char *value);
TC_API void TC_Show_One_User_Option_Length(const char *name, int32_t *length);
TC_API void TC_Show_One_Net_User_Option(const char *name, char *value);
TC_API void TC_Show_One_Net_User_Opt_Len(const char *name, int32_t *length);
TC_API void TC_Show_Unicode_Options(char16_t *options);
/* In 16-bit units. */
TC_API void TC_Show_Unicode_Options_Length(int32_t *length);
TC_API void TC_Show_One_Unicode_Option(const char16_t *name, char16_t *value);
/* The number of user indices, and all of them in ascending index order. */
TC_API void TC_Show_User_Index_Count(int32_t *count);
TC_API void TC_Show_User_Indices(int32_t *count, int32_t *indices, intptr_t *values);
/* The value of one index: answers -1 when the item (or, for the Net form,
 * the nearest segment above that sets user options) holds it, else 0 with
 * the value 0. */
TC_API int32_t TC_Show_One_User_Index(int32_t index, intptr_t *value);
TC_API int32_t TC_Show_One_Net_User_Index(int32_t index, intptr_t *value);
TC_API void TC_Show_User_Value(intptr_t *value);

/* ---- copying segments ----
 * A copy duplicates a segment with its attributes, geometry, includes and
 * subsegments. The copy of an object gets a new internal key; a user key
 * above 0 that the object holds among its owner's keys goes along into
 * the copy's owner, other user keys do not. */

/* Copies every segment `source` names (wildcards allowed) to
 * `destination`: a pathname whose last name is the copy's name ("*": the
 * source's own name), relative to the open segment; an empty destination
 * copies into the open segment as nameless subsegments. An existing
 * segment of that name takes the copy only when it holds nothing; a
 * source copied onto its own name in its own parent copies nothing. */
TC_API void TC_Copy_Segment(const char *source, const char *destination);
/* As TC_Copy_Segment; answers the copy's key (the source's own key when
 * it is its own destination), or -1 when none or several resulted. */
TC_API TC_Key TC_KCopy_Segment(const char *source, const char *destination);
/* Copies every segment `source` names into the open segment under its own
 * name; for each of the `count` keys of `old_keys` writes to `new_keys`
 * the key of the copy of the object (segment, include, style reference or
 * geometry item) that held it, or -1 when nothing copied held it. */
TC_API void TC_Copy_Segment_With_Mapping(const char *source, int32_t count, const TC_Key *old_keys,
                                         TC_Key *new_keys);

/* ---- moving, renaming and reordering ----
 * Moves that would put a segment inside its own subtree, clash with an
 * existing name or user key, or target a streaming segment change
 * nothing; so do keys that name nothing. */

/* Renames every segment `old_name` names (wildcards allowed) to
 * `new_name`, which may name another containing segment (the segment then
 * moves there); an empty new name makes the segments nameless. */
TC_API void TC_Rename_Segment(const char *old_name, const char *new_name);
/* Moves every segment `pathname` names into the open segment under its
 * own name. */
TC_API void TC_Move_Segment(const char *pathname);
/* Moves the segment, include or geometry item of `key` into the segment
 * `destination` names; the key keeps naming it. */
TC_API void TC_Move_By_Key(TC_Key key, const char *destination);
/* Draws every segment `pathname` names after its siblings (a window
 * segment's ancestors follow up to the nearest display). */
TC_API void TC_Bring_To_Front(const char *pathname);
/* The same for one segment, include or geometry item (geometry: after the
 * other geometry of its segment). */
TC_API void TC_Bring_To_Front_By_Key(TC_Key key);
/* Writes 0: drawing priorities are kept by the system itself. */
TC_API void TC_Show_Priority(TC_Key key, int32_t *priority);

/* ---- display drivers ---- */

/* A driver function: called with the driver record and a request code;
 * answers the request (0: refused). */
struct tt_driver;
typedef int32_t (*TC_Driver_Function)(struct tt_driver *driver, int32_t request);

/* Makes the open segment a display of the driver `function`: its driver
 * record is registered in the system's driver list and asked to make its
 * display record (request 4). */
TC_API void TC_Set_Driver(TC_Driver_Function function);

/* Driver options: the device settings of a display instance and of
 * everything below it ("subscreen=(-1, 0, -1, 1), no border, title='Main'").
 * Set_ merges the string into what the open segment (QSet_: every segment
 * the pathname names) already sets: options it does not name stay as they
 * were, and a string that names nothing new changes nothing. A string that
 * does not parse (reported) or holds a value out of its limits (silent:
 * "number of colors" 0 or at least 8, "fixed colors" a count 0 or at least
 * 8 or three sizes of at least 2 whose product is at most 65536,
 * "hardcopy resolution" 1 to 2400 ...) sets nothing. Show_ writes the open
 * segment's own setting in the same grammar, bounded by "c string
 * length"; Show_One_ the value of one option ("on"/"off" for a switch,
 * "off" for an option switched off). Both leave the buffer untouched when
 * there is nothing to show. */
TC_API void TC_Set_Driver_Options(const char *options);
TC_API void TC_QSet_Driver_Options(const char *pathname, const char *options);
TC_API void TC_Show_Driver_Options(char *options);
TC_API void TC_Show_One_Driver_Options(const char *option, char *value);
/* Show_One_Driver_Options under its singular name (routine name
 * "Show_One_Driver_Option"), the form the manager wraps. */
TC_API void TC_Show_One_Driver_Option(const char *option, char *value);

/* ---- rendering options, visibility, heuristics, handedness, unsetting ----
 * Set_ entries read an option string and merge it into what the open
 * segment (or, with Q, every segment the pathname names) already sets: a
 * string changes only the options it names. A string that does not parse,
 * or a value the option cannot take, sets nothing. Show_ entries write the
 * segment's own setting (Show_Net_ the value in force there) in the same
 * grammar, bounded by "c string length", and leave the buffer untouched
 * when there is nothing to show. */
TC_API void TC_Set_Rendering_Options(const char *options);
TC_API void TC_QSet_Rendering_Options(const char *pathname, const char *options);
TC_API void TC_Show_Rendering_Options(char *options);
/* The value of one option ("lod", "anti-alias", "hlr options=weight"). */
TC_API void TC_Show_One_Rendering_Option(const char *option, char *value);
TC_API void TC_Show_One_Net_Rendering_Option(const char *option, char *value);
/* The same as TC_Show_One_Net_Rendering_Option under a name cut at 31
 * characters. */
TC_API void TC_Show_One_Net_Rendering_Optio(const char *option, char *value);

/* Visibility of kinds of geometry ("faces=off, edges=(perimeters only)").
 * With an edge, vertex, face or region of a shell or mesh open, the
 * element itself is made visible or invisible. */
TC_API void TC_Set_Visibility(const char *options);
TC_API void TC_QSet_Visibility(const char *pathname, const char *options);
TC_API void TC_Show_Visibility(char *options);
TC_API void TC_Show_One_Visibility(const char *kind, char *value);
TC_API void TC_Show_One_Net_Visibility(const char *kind, char *value);

/* Heuristics: what the renderer and selection may assume below a
 * segment. */
TC_API void TC_Set_Heuristics(const char *options);
TC_API void TC_QSet_Heuristics(const char *pathname, const char *options);
TC_API void TC_Show_Heuristics(char *options);
TC_API void TC_Show_Net_Heuristics(char *options);
TC_API void TC_Show_One_Heuristic(const char *heuristic, char *value);
TC_API void TC_Show_One_Net_Heuristic(const char *heuristic, char *value);

/* Handedness of the coordinate system: "left" or "right" (any case,
 * blanks after the word allowed); anything else is ignored. */
TC_API void TC_Set_Handedness(const char *handedness);
TC_API void TC_Show_Handedness(char *handedness);
TC_API void TC_Show_Net_Handedness(char *handedness);

/* Removing attributes from the open segment (or its open item). Nothing
 * is reported; what is not there, or may not be removed (the root
 * segment's attributes, a streaming segment's), is left alone. */
TC_API void TC_UnSet_Visibility(void);
TC_API void TC_UnSet_Color(void);
TC_API void TC_UnSet_Selectability(void);
TC_API void TC_UnSet_Callback(void);
TC_API void TC_UnSet_Clip_Region(void);
TC_API void TC_UnSet_Modelling_Matrix(void);
TC_API void TC_UnSet_Texture_Matrix(void);
TC_API void TC_UnSet_Text_Alignment(void);
TC_API void TC_UnSet_Line_Weight(void);
TC_API void TC_UnSet_Edge_Weight(void);
TC_API void TC_UnSet_Marker_Size(void);
TC_API void TC_UnSet_Rendering_Options(void);
TC_API void TC_UnSet_Conditions(void);
/* Remove single named options; the record keeps the rest and goes when
 * nothing is left. */
TC_API void TC_UnSet_One_Heuristic(const char *heuristic);
TC_API void TC_UnSet_One_Color(const char *targets);
TC_API void TC_UnSet_One_Rendering_Option(const char *option);
TC_API void TC_UnSet_One_User_Option(const char *option);
/* `option` is 16-bit text ending with a 0. */
TC_API void TC_UnSet_One_Unicode_Option(const uint16_t *option);
TC_API void TC_UnSet_One_Condition(const char *condition);
TC_API void TC_UnSet_One_Visibility(const char *kind);

/* ---- modelling and texture matrices ----
 * Matrices are 16 floats in row order for row vectors (p x M), the
 * translation in elements 12 to 14. The composing entries (Append_,
 * Translate_, Scale_, Rotate_) act after what is set already: a point goes
 * through the stored matrix first, then through the new one. Angles are
 * in degrees. */

/* Replaces the modelling matrix of the open item; a matrix with a
 * perspective column (element 3, 7 or 11 not 0) or a zero element 15 is
 * ignored. Element 15 other than 1 divides the rest. */
TC_API void TC_Set_Modelling_Matrix(const float *matrix);
TC_API void TC_Append_Modelling_Matrix(const float *matrix);
TC_API void TC_Translate_Object(double x, double y, double z);
TC_API void TC_Scale_Object(double x, double y, double z);
TC_API void TC_Rotate_Object(double x, double y, double z);
/* The local modelling matrix, of the open segment or of the one segment a
 * pathname names; nothing is written without one. */
TC_API void TC_Show_Modelling_Matrix(float *matrix);
TC_API void TC_QShow_Modelling_Matrix(const char *pathname, float *matrix);
/* The net modelling matrix: the local matrices composed from the root
 * down (each applying before the inherited one); the P form along a key
 * path, innermost key first. */
TC_API void TC_Show_Net_Modelling_Matrix(float *matrix);
TC_API void TC_PShow_Net_Modelling_Matrix(int32_t count, const TC_Key *keys, float *matrix);
/* The texture matrix transforms texture parameters; it is always affine
 * (the perspective column of the input is ignored). */
TC_API void TC_Set_Texture_Matrix(const float *matrix);
TC_API void TC_Show_Texture_Matrix(float *matrix);
TC_API void TC_Translate_Texture(double x, double y, double z);
TC_API void TC_Scale_Texture(double x, double y, double z);
TC_API void TC_Rotate_Texture(double x, double y, double z);

/* ---- cameras ----
 * A camera views the scene below its segment from `position` towards
 * `target`; the field is measured in the plane through the target.
 * Projections: "perspective", "orthographic", "stretched" (any prefix, any
 * case), or "oblique perspective=(x, y)" and the like with angles inside
 * (-90, 90). Rejected arguments change nothing. */
TC_API void TC_Set_Camera(const float *position, const float *target, const float *up, const char *projection,
                          double width, double height);
/* A camera that views [left, right] x [bottom, top] of the plane z = 0. */
TC_API void TC_Set_Camera_By_Volume(const char *projection, double left, double right, double bottom, double top);
TC_API void TC_Set_Camera_Position(double x, double y, double z);
TC_API void TC_Set_Camera_Target(double x, double y, double z);
TC_API void TC_Set_Camera_Up_Vector(double x, double y, double z);
TC_API void TC_Set_Camera_Field(double width, double height);
TC_API void TC_Set_Camera_Projection(const char *projection);
/* The camera's own near limit, -1 to 1 (negative: automatic). */
TC_API void TC_Set_Camera_Near_Limit(double value);
/* Turns the up vector about the view direction. */
TC_API void TC_Roll_Camera(double degrees);
/* Moves the eye around the target: theta towards the right, phi up. */
TC_API void TC_Orbit_Camera(double theta, double phi);
/* Moves eye and target together along right, up and the view direction. */
TC_API void TC_Dolly_Camera(double x, double y, double z);
/* The local camera; any output may be null. The projection buffer takes
 * the projection text. */
TC_API void TC_Show_Camera(float *position, float *target, float *up, float *width, float *height,
                           char *projection);
TC_API void TC_Show_Camera_Position(float *x, float *y, float *z);
TC_API void TC_Show_Camera_Target(float *x, float *y, float *z);
TC_API void TC_Show_Camera_Up_Vector(float *x, float *y, float *z);
/* Writes the near limit in force; true when the camera has its own. */
TC_API int32_t TC_Show_Camera_Near_Limit(float *value);
/* The net camera; every output must be given. */
TC_API void TC_Show_Net_Camera(float *position, float *target, float *up, float *width, float *height,
                               char *projection);
TC_API void TC_Show_Net_Camera_Position(float *x, float *y, float *z);
TC_API void TC_Show_Net_Camera_Target(float *x, float *y, float *z);
TC_API void TC_Show_Net_Camera_Up_Vector(float *x, float *y, float *z);
TC_API void TC_Show_Net_Camera_Field(float *width, float *height);
TC_API void TC_Show_Net_Camera_Projection(char *projection);

/* ---- windows and window frames ---- */

/* Makes the open segment a sub-window of its parent's window, given in the
 * parent's coordinates (-1 to 1 both ways); an edge within 0.0001 outside
 * the parent's is taken as the parent's; an empty window is ignored. */
TC_API void TC_Set_Window(double left, double right, double bottom, double top);
TC_API void TC_Show_Window(float *left, float *right, float *bottom, float *top);
/* "on" (or "yes", "true") draws a frame around the window, "off" (or
 * "no", "false") none; any other word is ignored. */
TC_API void TC_Set_Window_Frame(const char *text);
TC_API void TC_Show_Window_Frame(char *buffer);
/* Asks for code generation; this system writes no metafile. */
TC_API void TC_Write_Metafile(void);
/* Metafile reading is not part of this system: marks the support as absent
 * (the bit TC_Write_Metafile sets in the system's status word) and reads
 * nothing. */
TC_API void TC_Read_Metafile(void);

/* ---- normals, parameters and regions ----
 * These act on the vertex, face or region of a shell or mesh opened with
 * TC_Open_Vertex, TC_Open_Face or TC_Open_Region (the M forms on the shell
 * or mesh of a key), and do nothing on anything else. */

/* The explicit normal of the open vertex, face or every face of the open
 * region, made unit length. */
TC_API void TC_Set_Normal(double x, double y, double z);
TC_API void TC_Show_Normal(float *x, float *y, float *z);
/* The normal in effect: the explicit one, else the computed one. */
TC_API void TC_Show_Net_Normal(float *x, float *y, float *z);
/* Texture parameters of the open vertex; the shell's rows widen to the
 * largest count given. A count of 0, a negative count or one above 256 is
 * ignored. */
TC_API void TC_Set_Parameter(int32_t count, const float *parameters);
TC_API void TC_Show_Parameter_Size(int32_t *count);
TC_API void TC_Show_Parameter(int32_t *count, float *parameters);
/* Region numbers of faces (0 unless set). */
TC_API void TC_Set_Region(int32_t region);
TC_API void TC_MSet_Face_Regions(TC_Key key, int32_t count, const int32_t *regions);
TC_API void TC_MShow_Face_Regions(TC_Key key, int32_t *count, int32_t *regions);
TC_API void TC_Show_Region_Range(TC_Key key, int32_t *lowest, int32_t *highest);
/* With a region open: the number of its faces. */
TC_API void TC_Show_Faces_Count(int32_t *count);

/* ---- driver configurations per graphics card ---- */

/* Defines a configuration row for a display driver ("opengl"), a pattern
 * for the card's renderer name ("*RADEON 9600*") and a version pattern
 * ("*", "8", ">=2.1"). Options: "config=(word, ...)" (workaround words,
 * with or without "XBIT_"), "software", "tristrip minimum=n", "display
 * list tristrip minimum=n", "flat tristrip minimum=n", "flat display list
 * tristrip minimum=n", "general tristrip minimum=n" (all four), "flush"
 * (remove the rows the three patterns match, add none) and "reset" (as
 * "flush", then reload the built-in rows). Later rows are found first.
 * Nothing happens when an argument is null or the options do not parse. */
TC_API void TC_Define_Driver_Config(const char *driver, const char *renderer, const char *version,
                                    const char *options);

/* ---- version banner and geometry options ---- */

/* Reports the version banner as one informational message (category 1,
 * number 314). */
TC_API void TC_Print_Version(void);
/* "camera relative" when the light of `key` has its camera-relative flag,
 * else the empty text; nothing for any other object. */
TC_API void TC_Show_Geometry_Options(TC_Key key, char *options);
/* Parses the option text ("[no] camera relative") and applies it to the
 * light of `key`; other geometry accepts the text and changes nothing. */
TC_API void TC_Edit_Geometry_Options(TC_Key key, const char *options);
/* Hands out a pointer into the geometry of `key`: "points", "face list",
 * "face planes", "face colors" or "face flags"; null when the geometry has
 * no such array. Valid until the geometry is edited or deleted. */
TC_API void TC_Show_Geometry_Pointer(TC_Key key, const char *item, void **pointer);

/* ---- profile source ---- */

/* Where profile values are read after the process environment: `source`
 * "REGISTRY" (any case) selects the configuration store, with `key` the
 * key path (a leading "\HKEY_...\" root is recognised; null: the default
 * key); any other source names an INI file, with `key` its section (null:
 * "TOLVAR"). Works before the system starts. A key or source of 4096
 * characters or more is refused (nothing changes). */
TC_API void TC_Record_Profile_Source(const char *key, const char *source);

/* ---- bounding volumes ----
 * Points are three floats. Answers are -1 true, 0 false. */
/* Give the open segment a volume of its own, marked user-defined: the
 * database's recomputation and upward growth leave it alone. */
TC_API void TC_Set_Bounding_Cuboid(const float *minimum, const float *maximum);
TC_API void TC_Set_Bounding_Sphere(const float *centre, double radius);
/* The open segment's stored volume (or a segment's, shell's or mesh's by
 * key) as a cuboid or a sphere; false when it has none or it is empty. */
TC_API int32_t TC_Show_Bounding_Cuboid(float *minimum, float *maximum);
TC_API int32_t TC_Show_Bounding_Cuboid_By_Key(TC_Key key, float *minimum, float *maximum);
TC_API int32_t TC_Show_Bounding_Sphere(float *centre, float *radius);
/* A description of the stored volume of the open item's segment (or of a
 * segment, shell or mesh by key): "type=cuboid" or "type=sphere" (or
 * "type=unknown"), then "empty", "transform dependent" (text, images,
 * unbounded grids) and "user-defined" as they apply; empty text when there
 * is no volume. */
TC_API void TC_Show_Bounding_Info(char *text);
TC_API void TC_Show_Bounding_Info_By_Key(TC_Key key, char *text);
/* The cuboid (or sphere) around every segment tree the pathname
 * names, computed afresh under the modelling matrices met on the way down,
 * counting every item whatever its visibility; subsegments with a camera
 * of their own are left out. An empty result answers false with minimum
 * (1, 1, 1) and maximum (-1, -1, -1), or centre (0, 0, 0) and radius -1. */
TC_API int32_t TC_Compute_Circumcuboid(const char *segment, float *minimum, float *maximum);
TC_API int32_t TC_Compute_Circumsphere(const char *segment, float *centre, float *radius);
/* The same for the segment tree of a segment key, or for one geometry item
 * by key; any other key answers false with (1, 1, 1) and (-1, -1, -1). */
TC_API int32_t TC_Compute_Circumcuboid_By_Key(TC_Key key, float *minimum, float *maximum);
/* As TC_Compute_Circumcuboid, counting only what is visible:
 * "visibility=(...)" with the visibility words (starting from everything
 * but windows, cutting planes, cut geometry and shadows), "detailed"
 * (shells by their visible faces, edges and vertices only); segments below
 * the named ones whose heuristics say "exclude bounding" are left out. A
 * bad option text answers false. */
TC_API int32_t TC_Filter_Circumcuboid(const char *segment, const char *options, float *minimum, float *maximum);
/* The extent of a segment on its display, in window coordinates (-1 .. 1),
 * as the nearest started driver above it answers it; the whole window
 * when the driver does not answer. False for a key that names no live
 * segment or a segment under no started display. */
TC_API int32_t TC_Compute_Screen_Extent_By_Key(TC_Key key, float *left, float *right, float *bottom, float *top);

/* ---- update and update control ---- */

/* Brings every display up to date with the scene. Answers 1 when the
 * update ran and no changes are pending afterwards; 0 when changes arrived
 * while it ran, when updates are held off, when it was aborted, or when an
 * update is already running on this thread (which then restarts its pass);
 * -1 when no display needed an update. */
TC_API int32_t TC_Update_Display(void);

/* Brings the one display of the driver segment `pathname` up to date.
 * Answers 1 after an update of that display; 0 when no started driver
 * serves the pathname, when the display did not need one, when the update
 * was aborted, when updates are held off, or when an update already runs
 * on this thread (which then restarts its pass). */
TC_API int32_t TC_Update_One_Display(const char *pathname);

/* Tells the next update what to do for every segment `segment` names,
 * for the object of `key`, or for a part of a window: `options` is a list
 * of "redraw everything", "redraw geometry", "redraw partial erase",
 * "redo radiosity", "set created", "unset redraw", "refresh",
 * "mark interesting", "clear interesting", "[no] bounding volume
 * retention", "compute bounding volumes", "set shadow regeneration",
 * "unset shadow regeneration", "set cut geometry regeneration",
 * "unset cut geometry regeneration", "set derived geometry regeneration",
 * "unset derived geometry regeneration" and "reset device". Options that
 * do not parse, and keys that name nothing, change nothing. The area form
 * takes the window part (left, right, bottom, top, -1..1 spanning the
 * window) that must be drawn again. */
TC_API void TC_Control_Update(const char *segment, const char *options);
TC_API void TC_Control_Update_By_Key(TC_Key key, const char *options);
TC_API void TC_Control_Update_Area_By_Key(TC_Key key, const char *options, double left, double right, double bottom,
                                          double top);

/* ---- events and time ---- */

/* Seconds since the system started. */
TC_API float TC_Show_Time(void);
/* Queues a special event carrying the two texts (null is taken as ""). */
TC_API void TC_Queue_Special_Event(const char *type, const char *value);
/* Polls the drivers (at most once per 41 ms) and the event checker, drops
 * the queued events that are no longer wanted and answers how many are
 * left; 0 with no driver in the system (the queue is left alone). */
TC_API int32_t TC_Check_For_Events(void);
/* Discards every queued event (and the current one) after telling the
 * drivers to discard their pending input; answers 0. */
TC_API int32_t TC_Flush_All_Events(void);

/* ---- text font ----
 * Option strings of the text font attribute: "name=(Arial, sans serif),
 * size=12 points, bold, rotation=follow path, renderer=(smaller=driver,
 * cutoff=10 pixels)" ... A string that does not parse or holds a refused
 * value (size not above 0, negative size tolerance, slant beyond 85
 * degrees, an empty name) changes nothing. */
TC_API void TC_Set_Text_Font(const char *options);
TC_API void TC_QSet_Text_Font(const char *pathname, const char *options);
/* The open segment's own text font as an option string, or the value of
 * one option; nothing is written when there is none. */
TC_API void TC_Show_Text_Font(char *options);
TC_API void TC_Show_One_Text_Font(const char *option, char *value);
/* Removes the open segment's text font attribute. */
TC_API void TC_UnSet_Text_Font(void);

/* ---- NURBS surfaces and trims (not available in this build) ----
 * Each entry records its routine name and does nothing else: no surface
 * is inserted (the key answered is -1), no output is written. */
TC_API TC_Key TC_KInsert_NURBS_surface(int32_t u_degree, int32_t v_degree, int32_t u_count, int32_t v_count,
                                       const float *points, const float *weights, const float *u_knots,
                                       const float *v_knots);
TC_API void TC_Show_NURBS_Surface_Size(TC_Key key, int32_t *u_degree, int32_t *v_degree, int32_t *u_count,
                                       int32_t *v_count, int32_t *weight_count, int32_t *u_knot_count,
                                       int32_t *v_knot_count);
TC_API void TC_Show_NURBS_Surface(TC_Key key, int32_t *u_degree, int32_t *v_degree, int32_t *u_count,
                                  int32_t *v_count, float *points, float *weights, float *u_knots, float *v_knots);
TC_API void TC_Show_Trim_Count(int32_t *count);
TC_API void TC_Show_Trim_Type(int32_t index, char *type);
TC_API void TC_Show_Trim_Poly(int32_t index, int32_t *count, float *points);
TC_API void TC_Show_Trim_Poly_Count(int32_t index, int32_t *count);
TC_API void TC_Show_Trim_Curve(int32_t index, int32_t *degree, int32_t *control_point_count, float *points,
                               float *weights, float *knots, float *start_u, float *end_u);
TC_API void TC_Set_Trim_Operation(int32_t index, const char *operation);
TC_API void TC_Create_Trim_Collection(void);
TC_API void TC_Open_Trim(int32_t offset);
TC_API void TC_Close_Trim(void);
TC_API void TC_Trim_NURBS_Surface_By_Poly(int32_t count, const float *points);
TC_API void TC_Trim_NURBS_Surface_By_Curve(int32_t degree, int32_t control_point_count, const float *points,
                                           const float *weights, const float *knots, double start_u, double end_u);

/* ---- text items, text path, text regions and character attributes ----
 * Text is given in an encoding: "iso latin one" (also "ascii"; one byte a
 * character), "iso latin", "jec", "euc" (bytes, some characters two),
 * "16" (16-bit units, high byte first) or "unicode" (16-bit char16_t
 * units in the machine's order). Byte texts end at their first zero byte,
 * 16-bit texts at their first zero unit. Show entries write nothing for a
 * key that names no live text item. */

/* Inserts text in "iso latin one" (the K form answers its key, -1 when
 * nothing was inserted). */
TC_API void TC_Insert_Text(double x, double y, double z, const char *text);
TC_API TC_Key TC_KInsert_Text(double x, double y, double z, const char *text);
/* Inserts text in the named encoding (null: "unicode"); an encoding name
 * that is none inserts nothing. */
TC_API void TC_Insert_Text_With_Encoding(double x, double y, double z, const char *encoding, const void *text);
TC_API TC_Key TC_KInsert_Text_With_Encoding(double x, double y, double z, const char *encoding, const void *text);
/* The number of characters, newlines included. */
TC_API void TC_Show_Text_Count(TC_Key key, int32_t *count);
/* The length in bytes of the text in its own encoding (without the
 * terminator). */
TC_API void TC_Show_Text_Length(TC_Key key, int32_t *length);
/* Position, encoding name and the text in its own encoding (terminated);
 * each output may be null. */
TC_API void TC_Show_Text_With_Encoding(TC_Key key, float *x, float *y, float *z, char *encoding, void *text);
/* Moves the text to a new reference point. */
TC_API void TC_Move_Text(TC_Key key, double x, double y, double z);

/* The direction characters advance in (made unit length; a zero vector
 * sets nothing), and the open segment's own. */
TC_API void TC_Set_Text_Path(double x, double y, double z);
TC_API void TC_Show_Text_Path(float *x, float *y, float *z);

/* The region of the open text item: 1 to 4 points (3 floats each) and the
 * options "relative coordinates", "window space", "adjust direction",
 * "alignment=bottom|center|top" (each may be negated). Count 0 removes
 * the region; a count below 0 or above 4 changes nothing. Shown as the
 * count (0 without a region), the points and the options set. */
TC_API void TC_Set_Text_Region(int32_t count, const float *points, const char *options);
TC_API void TC_Show_Text_Region(int32_t *count, float *points, char *options);

/* Attributes of the character at `offset` of the text of `key`: "name=",
 * "size=", "vertical offset=", "slant=", "width scale=", "rotation=
 * [fixed]", "omitted", "invisible" (all but the name may be negated to
 * take them off). A value out of range (a size not above 0, an empty
 * name, "all") or an offset outside the text changes nothing. */
TC_API void TC_MSet_Character_Attributes(TC_Key key, int32_t offset, const char *options);
/* The values of the named attributes ("all" for every one) set on that
 * character, written one after the other. */
TC_API void TC_Show_One_Character_Attribute(TC_Key key, int32_t offset, const char *name, char *value);
/* The number of characters carrying attributes. */
TC_API void TC_Show_Character_Attribute_Count(TC_Key key, int32_t *count);

/* ---- callback points ----
 * Binds callback names (TC_Define_Callback_Name) to the points where the
 * system draws or selects, on the open segment: "draw dc line=mine, draw
 * segment tree=walker", with "no redraw" to bind without redrawing. An
 * undefined callback name changes nothing. */
TC_API void TC_Set_Callback(const char *list);
/* The open segment's bindings as "point=name" items separated by ","; an
 * empty text when it binds nothing; nothing written without bindings. */
TC_API void TC_Show_Callback(char *list);
/* The callback name bound to one point; nothing written when unbound. */
TC_API void TC_Show_One_Callback(const char *point, char *name);
/* Takes the bindings of the named points off the open segment. */
TC_API void TC_UnSet_One_Callback(const char *points);

/* ---- glyph definitions ----
 * A glyph is a named byte program (scale, centre x and y, operations, a
 * final 0 byte) defined on the open segment, found by name by marker
 * symbols and line styles. An empty name, an absent or invalid program
 * define nothing. Names are compared with blanks trimmed and letters in
 * lower case; a definition of a name the segment defines replaces it. */
TC_API void TC_Define_Glyph(const char *name, int32_t length, const char *program);
/* The program of a glyph the open segment defines itself (copied by
 * length, then a zero byte), or its length; nothing is written when the
 * segment does not define it. */
TC_API void TC_Show_Glyph(const char *name, char *program);
TC_API void TC_Show_Glyph_Size(const char *name, int32_t *size);
/* Searches over the glyphs the open segment defines, oldest first (they
 * nest, per thread). TC_Find_Glyph writes the next name and answers -1,
 * then 0 when the search is done or none is active. */
TC_API void TC_Begin_Glyph_Search(void);
TC_API int32_t TC_Find_Glyph(char *name);
TC_API void TC_End_Glyph_Search(void);

/* ---- cutting planes and sections ----
 * A cutting section cuts away what lies on the positive side of its
 * planes (a x + b y + c z + d > 0); a section of several planes removes
 * only what lies beyond all of them. Planes are stored as given, not
 * normalised. A plane with a, b and c all 0, a negative count, or a
 * missing plane array for a positive count inserts nothing (the keyed form
 * answers -1). A count of 0 makes a section without planes. */
TC_API void TC_Insert_Cutting_Plane(double a, double b, double c, double d);
TC_API TC_Key TC_KInsert_Cutting_Section(int32_t count, const float *planes);
/* The plane count and the planes (four floats each) of a section; either
 * output may be absent. A key that names no live section writes nothing. */
TC_API void TC_Show_Cutting_Section(TC_Key key, int32_t *count, float *planes);
TC_API void TC_Show_Cutting_Section_Count(TC_Key key, int32_t *count);

/* ---- shell optimization ----
 * Cleans a shell given as arrays (points, optional unit normals, face list
 * as for TC_Insert_Shell) without touching the database. Options: "tolerance
 * = n [oru | %]" (points closer than that merge; "%" is percent of the
 * shortest edge), "normal tolerance = n [deg | rad]", "collapsible = name"
 * (a callback name defined with a TC_Collapsible_Routine cast to
 * TC_Callback_Routine; "null" means the built-in test), "collapsible info =
 * n" (the integer handed to that routine), "[no] orphan elimination" (on by default: points no face uses
 * are dropped), "lod = n" and "lod algorithm = nicest | fastest" (accepted,
 * no effect but exclusivity), "skin" (removes every pair of faces with the
 * same points) and "fix handedness" (orients connected faces alike). At
 * most one of "lod", "skin" and "fix handedness".
 *
 * Outputs, each may be null: the new point count; new points (room for
 * point_count points); the new face-list length and list (room for
 * face_list_length entries; with "fix handedness" it may be face_list
 * itself); the point mapping (an output index or -1 per input point) and
 * the face mapping (an output loop number or -1 per input loop, holes
 * included). Bad counts, a face list with an index outside the points,
 * refused options, "%" or orphan elimination without faces, and forbidden
 * option combinations write nothing. */

/* A collapse test: non-zero when points i and j may merge. `distance_limit`
 * bounds the squared distance of the points, `normal_limit` that of their
 * normals (normals may be null); `info` is the "collapsible info" value. */
typedef int32_t (*TC_Collapsible_Routine)(const float *points, const float *normals, int32_t i, int32_t j,
                                          double distance_limit, double normal_limit, int32_t info);
TC_API void TC_Compute_Optimized_Shell(int32_t point_count, const float *points, const float *normals,
                                       int32_t face_list_length, const int32_t *face_list, const char *options,
                                       int32_t *new_point_count, float *new_points, int32_t *new_face_list_length,
                                       int32_t *new_face_list, int32_t *point_mapping, int32_t *face_mapping);
/* ---- images ----
 * An image is a raster of width x height pixels placed at a point. The
 * format text names the pixel format ("mapped" or "mapped 8", "mapped
 * 16", "rgb", "rgba", "argb"; the last one given counts) and may add
 * "name=...", "[no] data", "[no] local", "[no] texture", "size=v [unit]"
 * or "size=(v [unit], v [unit])", and "texture options=(...)", which also
 * makes the named image a texture with those options (on the root, or
 * with "local" on the open segment). Pixels are rows of width pixels, row
 * 0 first. A width or height not positive, a text without a format or
 * that does not parse, or an image too large insert nothing (-1). */
TC_API void TC_Insert_Image(double x, double y, double z, const char *format, int32_t width, int32_t height,
                            const void *pixels);
TC_API TC_Key TC_KInsert_Image(double x, double y, double z, const char *format, int32_t width, int32_t height,
                               const void *pixels);
/* Position, format text, size and pixels (in the format the image was
 * given in) of an image; each output may be null. */
TC_API void TC_Show_Image(TC_Key key, float *x, float *y, float *z, char *format, int32_t *width, int32_t *height,
                          void *pixels);
TC_API void TC_Show_Image_Size(TC_Key key, float *x, float *y, float *z, char *format, int32_t *width,
                               int32_t *height);
/* The pixels of rows y0 .. y0 + ny - 1 from column x0, nx a row; nothing
 * is written for a rectangle not wholly inside the image. */
TC_API void TC_Show_Partial_Image(TC_Key key, int32_t x0, int32_t y0, int32_t nx, int32_t ny, void *pixels);
/* Moves an image; a move to where it is changes nothing. */
TC_API void TC_Move_Image(TC_Key key, double x, double y, double z);

/* ---- show queries ----
 * Questions about objects and about the system that belong to no single
 * attribute. Text results are written into the caller's buffer, at most
 * "c string length" characters with the terminator; a key that names no
 * live object of the kind asked leaves the text unwritten and makes a
 * key-valued entry answer -1, unless said otherwise. */
/* What the driver of the display segment `display` reports for `item`
 * (blanks around it ignored): "exists" ("yes" or "no"), "started" and
 * "alive" (a driver that started and has since died is started but not
 * alive), or any device-information keyword ("planes", "pixels",
 * "driver type" ...), which a started display answers ("" when it does
 * not, or when the row's condition does not hold). Displays waiting to
 * start are started when the segment has no driver yet. Nothing is
 * written for a pathname that names no one segment. */
TC_API void TC_Show_Device_Info(const char *display, const char *item, char *value);
/* How many items of the kinds of a search-type specification ("first
 * match, polylines", "attributes", "self") the segments `pathname` names
 * hold; "" or "." counts the open item as TC_Show_Existence does. A
 * specification that names no kind counts everything; "first match"
 * counts at most 1 per segment. 0 for a bad specification. */
TC_API int32_t TC_QShow_Existence(const char *pathname, const char *types);
/* The same for the open segment, or for the open geometry item, edge,
 * vertex, face or level of detail ("self" counts the open item; with
 * "first match" the answer is at most 1). */
TC_API int32_t TC_Show_Existence(const char *types);
/* The same for the segment or item of `key`; for an item that is not a
 * segment a specification beginning with "self" answers 1, "interesting"
 * or "bounding" whether the item carries that mark. */
TC_API int32_t TC_Show_Existence_By_Key(TC_Key key, const char *types);
/* A defined font: "encoding=<encoding>[, lookup=<routine name>]", the
 * length of its data and (TC_Show_Font) the data itself, which the caller
 * sizes from TC_Show_Font_Size. Nothing for a name no font has. */
TC_API void TC_Show_Font(const char *name, char *options, int32_t *data_length, void *data);
TC_API void TC_Show_Font_Size(const char *name, char *options, int32_t *data_length);
/* Where an include leads: the full pathname or key of the included
 * segment, and for the conditional form its condition in infix form. */
TC_API void TC_Show_Include_Segment(TC_Key key, char *pathname);
TC_API TC_Key TC_KShow_Include_Segment(TC_Key key);
TC_API void TC_Show_Conditional_Include(TC_Key key, char *pathname, char *condition);
/* Where a style reference leads, as for includes; either output of the
 * conditional form may be null. */
TC_API void TC_Show_Style_Segment(TC_Key key, char *pathname);
TC_API TC_Key TC_KShow_Style_Segment(TC_Key key);
TC_API void TC_Show_Conditional_Style(TC_Key key, char *pathname, char *condition);
/* The kind word of the style, geometry item, include or segment of `key`:
 * a light by its kind ("spot light" ...), a cutting plane of more than one
 * plane "cutting section", anything else its type name ("shell",
 * "segment" ...). For a key that names no such live object the text is
 * left exactly as it was. */
TC_API void TC_Show_Key_Type(TC_Key key, char *type);
/* The kind word of level `level` of the shell, mesh or segment of `key`:
 * level 0 the item itself, a level holding one item that item's type
 * name, several "collection"; "invalid" for a key that names nothing or a
 * level with nothing in it. */
TC_API void TC_Show_LOD_Type(TC_Key key, int32_t level, char *type);
/* "valid" for the internal key of a live style, geometry item, include or
 * segment, "local" or "global" for a user key by the table that holds it,
 * "invalid" for anything else. */
TC_API void TC_Show_Key_Status(TC_Key key, char *status);
/* The internal key of the object any of its keys names, or -1. */
TC_API TC_Key TC_KShow_Original_Key(TC_Key key);
/* The bytes the core's memory pool holds (`allocated`, headers included)
 * and the part of them in use (allocated less block headers and free
 * slots). */
TC_API void TC_Show_Memory_Usage(long *allocated, long *in_use);
/* The open segment's own colour of one target ("faces", "edges",
 * "faces=(specular)"): a colour-map index "#<index>", a named colour its
 * name, a value "R=<r> G=<g> B=<b>", a material in the colour grammar.
 * Nothing is written when no colour of the open segment meets the target. */
TC_API void TC_Show_One_Color(const char *target, char *color);
/* The same as "rgb" and three values (a gloss or index alone: the value
 * and -1, -1); nothing for a colour-map index. The net form reports the
 * colour the open segment inherits. */
TC_API void TC_Show_One_Color_By_Value(const char *target, char *space, float *values);
TC_API void TC_Show_One_Net_Color_By_Value(const char *target, char *space, float *values);
/* The full pathname of the segment that owns a segment (by pathname) or a
 * style, geometry item, include or segment (by key); the empty text or -1
 * for the root, which the system record owns. The text form writes
 * nothing for a string cursor. */
TC_API void TC_Show_Owner(const char *pathname, char *owner);
TC_API void TC_Show_Owner_By_Key(TC_Key key, char *owner);
TC_API TC_Key TC_KShow_Owner_By_Key(TC_Key key);
/* A pathname written out in full: relative parts from the open segment,
 * "^" and ".." resolved, aliases expanded, keys as "@<hex>". The empty
 * text for a pathname with braces or angle brackets, one that does not
 * parse, or one longer than the caller's buffer. */
TC_API void TC_Show_Pathname_Expansion(const char *pathname, char *expansion);
/* The full pathname of the segment of `key`. */
TC_API void TC_Show_Segment(TC_Key key, char *pathname);
/* The system's answer for `item`: "version" or "tolvar version" (e.g.
 * "15.02-1"), "kanji present" ("yes"), "i.m. present" and "i.m. version",
 * "rendering package present" and "rendering package version" ("no" and
 * "not available" while the optional package is absent); any other word
 * answers "unknown request". */
TC_API void TC_Show_System_Info(const char *item, char *value);

/* ---- string cursors ----
 * A string cursor marks a place in a text item (its row and column). */
/* Moves the cursor `key` to `position`, counted over the whole text with
 * one place for each line break; a position above the text's character
 * count, a negative position or a key that names no live string cursor
 * does nothing. */
TC_API void TC_Move_String_Cursor(TC_Key key, int32_t position);

/* ---- searches ----
 * Enumerations of the database, one protocol for each: a Begin_ entry
 * collects every answer at once, Find_ entries hand them out one by one
 * (answering -1, then 0 when none is left), a count entry reports how many
 * were collected (handing out does not lower it; 0 with no search begun),
 * and the End_ entry discards the rest. Searches of one kind nest per
 * thread: the inner End_ leaves the outer search where it was. A Begin_
 * that finds nothing (a bad type specification, a pathname that matches
 * nothing) still begins an empty search that its End_ ends. An object
 * deleted after its Begin_ is skipped by Find_ but stays counted. */

/* The segments a pathname specification names (wildcards, lists, "@"
 * followed by a hexadecimal key); TC_Find_Segment writes each one's full
 * pathname. */
TC_API void TC_Begin_Segment_Search(const char *specification);
TC_API int32_t TC_Find_Segment(char *segment);
TC_API void TC_Show_Segment_Count(int32_t *count);
TC_API void TC_End_Segment_Search(void);

/* The contents of the segments the pathname names, filtered by a type
 * specification ("polylines, subsegments", "everything, no geometry",
 * "color=(faces)"; an empty one means everything): attributes, geometry,
 * includes and subsegments, includers and stylers with those words, the
 * level-of-detail record, display lists; "self" adds the segment itself.
 * With a geometry item, an edge, vertex or face of it or a level of detail
 * open, an empty or "." pathname searches that open item. TC_Find_Contents
 * writes the type name and the key (the internal key of an attribute or
 * level-of-detail record, -1 for a display list; `key` may be null); a
 * sub-part of an open item ("color" of an edge) writes its kind name only
 * and leaves *key as it was. TC_Reverse_Contents_Search reverses the order
 * of the items not yet handed out. */
TC_API void TC_Begin_Contents_Search(const char *segment, const char *filter);
TC_API int32_t TC_Find_Contents(char *type, TC_Key *key);
TC_API void TC_Reverse_Contents_Search(void);
TC_API void TC_Show_Contents_Count(int32_t *count);
TC_API void TC_End_Contents_Search(void);

/* Deletes what TC_Begin_Contents_Search with the same arguments would
 * return (driver attributes last); with a level of detail open and an
 * empty or "." pathname, the matching items of that level. A bad type
 * specification deletes nothing. */
TC_API void TC_Flush_Contents(const char *segment, const char *filter);

/* The segments the calling thread has open; only the count reads it. */
TC_API void TC_Begin_Open_Segment_Search(void);
TC_API void TC_Show_Open_Segment_Count(int32_t *count);
TC_API void TC_End_Open_Segment_Search(void);

/* Font names for a display, by a filter of "defined" (the fonts defined
 * with TC_Define_Font), "generic", "specific" and "families" (the names
 * the display's driver lists; a driver that lists none gives none). A
 * filter that asks for nothing, or does not parse, gives an empty search. */
TC_API void TC_Begin_Font_Search(const char *display, const char *filter);
TC_API int32_t TC_Find_Font(char *font);
TC_API void TC_End_Font_Search(void);

/* The textures defined on the root segment, or with the Local form on the
 * open segment (with nothing open, the implicit "?picture" is opened; any
 * other open item gives an empty search). TC_Find_Texture writes each
 * name, quoted when the name needs it. */
TC_API void TC_Begin_Texture_Search(void);
TC_API void TC_Begin_Local_Texture_Search(void);
TC_API int32_t TC_Find_Texture(char *texture);
TC_API void TC_End_Texture_Search(void);

/* ---- memory, the built-in alert and the intermediate-mode interface ---- */

/* Gives the free blocks of the small-block pool back: the calling thread's
 * cached slots return to the shared free chains, every completely free
 * page goes back to the heap and the chains of the pages that stay are
 * rebuilt, so that no free block is lost to later allocations. Does
 * nothing (and starts nothing) when the system does not exist. */
TC_API void TC_Flush_Free_Chains(void);

/* The built-in error handler: presents a report in the core's alert box
 * ("Alert From Tolvar"), or on the debugger output in the threading modes
 * that ask for it, exactly as a report does when no handler is defined.
 * A handler of the caller's own calls it to show the alert as well. Its
 * address is not the one the handler list holds, so passing it to
 * TC_UnDefine_Error_Handler removes the built-in record. */
TC_API void TC_Default_Error_Handler(int32_t category, int32_t number, int32_t severity, int32_t line_count,
                                     const char *const *lines, int32_t name_count, const char *const *names);

/* A rendition of the drawing state, handed to routines bound to callback
 * points; opaque outside the core. */
struct tt_net_rendition;

/* The interface version this library implements (15.02-1). */
#define TC_IM_INTERFACE_VERSION 1502001

/* Function codes of the intermediate-mode interface: X(name, value). */
#define TC_IM_CODES(X)                                                                     \
    X(IM_USER_OPTION, 1)            X(IM_VIEW_MATRIX, 2)             X(IM_PROJECTION_MATRIX, 3) \
    X(IM_SET_MODELLING_MATRIX, 4)   X(IM_MODELLING_INVERSE, 5)       X(IM_FRAME_BUFFER_DEPTH, 6) \
    X(IM_CLONE, 7)                  X(IM_TRANSFORM_PART, 8)          X(IM_LINE_PART, 9)          \
    X(IM_EDGE_PART, 10)             X(IM_FACE_PART, 11)              X(IM_MARKER_PART, 12)       \
    X(IM_NOTHING_13, 13)            X(IM_OPTIONS_PART, 14)           X(IM_COLOR_MAP, 15)         \
    X(IM_TEXT_PART, 16)             X(IM_EXTENT_PART, 17)            X(IM_RELEASE, 18)           \
    X(IM_DEVICE_COLOR, 19)          X(IM_CURSOR_POSITION, 20)        X(IM_TEXT_DEVICE_POSITION, 21) \
    X(IM_CURSOR_WIDTH, 22)          X(IM_ROTATION_FOLLOWS_PATH, 23)  X(IM_DRAW_SEGMENT_TREE, 24) \
    X(IM_DRAW_ITEM, 25)             X(IM_SELECT_SEGMENT_TREE, 26)    X(IM_SELECT_ITEM, 27)       \
    X(IM_RECORD_HIT, 28)            X(IM_RECORD_HIT_DETAILS, 29)     X(IM_TEMPORARY_MARKER, 30)  \
    X(IM_TEMPORARY_POLYLINE, 31)    X(IM_TEMPORARY_POLYGON, 32)      X(IM_NOTHING_33, 33)        \
    X(IM_NOTHING_34, 34)            X(IM_FREE_TEMPORARY, 35)         X(IM_COPY_TRISTRIP, 36)     \
    X(IM_RELEASE_TRISTRIP, 37)      X(IM_COPY_POLYEDGE, 38)          X(IM_FREE_POLYEDGE, 39)     \
    X(IM_COPY_VERTEX_RUN, 40)       X(IM_FREE_VERTEX_RUN, 41)        X(IM_SET_USER_OPTION, 42)   \
    X(IM_MARK_INTERESTING, 43)      X(IM_CLEAR_INTERESTING, 44)      X(IM_DRAW_IMAGE, 45)        \
    X(IM_INTERRUPT, 46)             X(IM_COPY_ARRAY, 47)             X(IM_RELEASE_ARRAY, 48)     \
    X(IM_TEMPORARY_SHELL, 49)       X(IM_FREE_OBJECT, 50)            X(IM_PREPARE_SHELL, 51)     \
    X(IM_WINDOW_PLANES, 52)         X(IM_LINE_STYLE_8, 53)           X(IM_RELEASE_LINE_STYLE, 54) \
    X(IM_CLIP_REGION, 55)           X(IM_RELEASE_CLIP_REGION, 56)    X(IM_VERTEX_PART, 57)       \
    X(IM_ADD_CUTTING_PLANE, 58)     X(IM_REMOVE_CUTTING_PLANES, 59)  X(IM_DEVICE_INVERSE, 60)    \
    X(IM_CAMERA_TO_DEVICE, 61)      X(IM_CAMERA_TO_DEVICE_INVERSE, 62) X(IM_LINE_STYLE_16, 63)   \
    X(IM_DEPTH_RANGE, 64)           X(IM_MARKER_GLYPH, 65)           X(IM_MARKER_GLYPH_2, 66)    \
    X(IM_LINE_PATTERN_CODE, 67)     X(IM_LINE_PATTERN_NAME, 68)      X(IM_KEY_PATH, 69)          \
    X(IM_FREE_KEY_PATH, 70)         X(IM_COPY_TEXT_RUN, 71)          X(IM_FREE_TEXT_RUN, 72)     \
    X(IM_COPY_WORDS, 73)            X(IM_FREE_WORDS, 74)             X(IM_EDGE_PATTERN, 75)      \
    X(IM_EDGE_PATTERN_2, 76)        X(IM_CUT_FACE_PART, 77)          X(IM_CUT_EDGE_PART, 78)     \
    X(IM_GEOMETRY_PART, 79)         X(IM_NEW_GLYPH_CACHE_ENTRY, 80)  X(IM_FREE_GLYPH_CACHE_ENTRY, 81) \
    X(IM_EFFECTS_PART, 82)

/* The codes as public names: TC_IM_CLONE and so on. */
#define TC_IM_DEFINE_PUBLIC_CODE(name, value) TC_##name = value,
enum tc_im_code { TC_IM_CODES(TC_IM_DEFINE_PUBLIC_CODE) TC_IM_CODE_END };
#undef TC_IM_DEFINE_PUBLIC_CODE

/* The intermediate-mode interface: the one entry through which routines
 * bound to callback points work on the rendition they were handed (clone,
 * change and release it, read its matrices and colours, build temporary
 * geometry, continue the default drawing). `code` is one of the codes
 * above; `object`, `count` and `extra` as the code takes them; `version`
 * the interface version the caller was built for (TC_IM_INTERFACE_VERSION).
 * Answers a pointer, a small integer or 0 as each code states; a null
 * rendition or a code outside the list answers 0 and changes nothing. Runs
 * only on the drawing thread inside an update. */
TC_API intptr_t im_interface_dispatch(struct tt_net_rendition *rendition, int32_t code, void *object,
                                      int32_t count, intptr_t extra, int32_t version);


/* ---- selection ----
 * A point (window coordinates -1..1) or an area of a display, below an
 * optional start segment, with an action word ("^", "v", "o", "*");
 * answers the number of hits, 0 when none or on any refusal. The hits are
 * read through the Show_Selection_ entries, the best first;
 * TC_Find_Related_Selection steps to the next one (false past the last). */
TC_API int32_t TC_Compute_Selection(const char *display, const char *start, const char *action, double x, double y);
TC_API int32_t TC_Compute_Selection_By_Area(const char *display, const char *start, const char *action,
                                            double left, double right, double bottom, double top);
TC_API int32_t TC_Find_Related_Selection(void);
TC_API void TC_Show_Selection_Element(TC_Key *key, int32_t *offset1, int32_t *offset2, int32_t *offset3);
TC_API void TC_Show_Selection_Keys(int32_t *count, TC_Key *keys);
TC_API void TC_Show_Selection_Keys_Count(int32_t *count);
TC_API void TC_Show_Selection_Pathname(char *pathname);
TC_API void TC_Show_Selection_Position(float *window_x, float *window_y, float *window_z, float *world_x,
                                       float *world_y, float *world_z);
/* A companion of TC_Compute_Selection_By_Area for a program's idle
 * moments: the same checks and walk, but the large shells met are not
 * measured; what their later picks under the present camera keep is
 * built, `work` elements at most in all (points, strips, triangles: a
 * shell of n triangles takes some 4.5 n), and nothing else is tested. The
 * current selection stays as it was. Answers 1 when nothing is left to
 * build (also on any refusal, or with `work` 0 or below), 0 when a later
 * call would build more. */
TC_API int32_t prepare_selection_by_area(const char *display, const char *start, const char *action, double left,
                                         double right, double bottom, double top, int32_t work);

/* ---- draw-time access for routines bound to callback points ----
 * Companions of im_interface_dispatch for the parts of a rendition that
 * the layers above change or read while they draw (the rendition stays
 * opaque). Each does nothing, or answers 0, for a null rendition. */
/* Restricts `clone` (a rendition the caller owns, from TC_IM_CLONE) to the
 * pixel rectangle left, right, bottom, top: its transform part is made
 * writable, takes the rectangle and drops the "no clipping needed" mark. */
TC_API void im_set_window_pixels(struct tt_net_rendition *clone, const int32_t rectangle[4]);
/* The rendition's pixel rectangle (left, right, bottom, top) into
 * `rectangle`; 0 without a rendition. */
TC_API int32_t im_show_window_pixels(struct tt_net_rendition *rendition, int32_t rectangle[4]);
/* The hidden-surface algorithm code of the rendering-options part. */
TC_API int32_t im_hidden_surface_code(struct tt_net_rendition *rendition);
/* The line weight of the line part in pixels (at least 1). */
TC_API int32_t im_show_line_pixel_weight(struct tt_net_rendition *rendition);
/* Sets the pixel line weight of `clone`'s line part (made writable). */
TC_API void im_set_line_pixel_weight(struct tt_net_rendition *clone, int32_t weight);
/* The display's pixels per inch (vertical), 0 when it does not know. */
TC_API float im_display_pixels_per_inch(struct tt_net_rendition *rendition);
/* Draws `count` device points (x, y, z each) through the rendition's
 * "draw dc polyline" action. */
TC_API void im_draw_dc_polyline(struct tt_net_rendition *rendition, int32_t count, const float *points);

/* The text item a "draw text" routine is handed (the layout's record of
 * one line, read-only for the routine) and the public copy through which
 * the routine reads it and changes what it draws. */
struct tt_drawn_text;
typedef struct tc_drawn_text {
    const uint16_t *characters;  /* `count` 16-bit codes of the line */
    int32_t count;
    float position[3];           /* device coordinates of the start of the baseline */
    float path[3];               /* unit direction of writing */
    float up[3];                 /* unit direction of the characters' up */
    float line_extent[3];        /* extent vector of this line */
    float total_extent[3];       /* extent vector of the longest line */
    int32_t width_index;         /* the character im_drawn_character_width measures */
    float extra_space;           /* between characters, device units */
    const void *records;         /* per-character records, or null for uniform text */
    const int32_t *order;        /* per-character order, or null */
    int32_t line_count;          /* lines of the source text (1 without a source) */
    int32_t longest_line;        /* characters of its longest line */
} tc_drawn_text;

/* Fills `fields` from `text`; 0 (and `fields` untouched) for a null
 * argument. The character, record and order pointers stay the layout's:
 * valid while the routine runs. */
TC_API int32_t im_show_drawn_text(const struct tt_drawn_text *text, tc_drawn_text *fields);
/* Draws `text` through the display's draw_text action with the rendition,
 * the characters, count, position, width index, extra space and
 * per-character arrays taken from `fields` (null: `text` as it is). The
 * layout's record is not changed. */
TC_API void im_draw_text(struct tt_net_rendition *rendition, const struct tt_drawn_text *text,
                         const tc_drawn_text *fields);
/* The width of the character at fields->width_index (clamped to the
 * characters) in device units, scaled by the text part's width scale, as
 * TC_IM_CURSOR_WIDTH measures it; 0 without characters. */
TC_API float im_drawn_character_width(struct tt_net_rendition *rendition, const struct tt_drawn_text *text,
                                      const tc_drawn_text *fields);

/* Transforms modes of the text part. */
#define TC_TEXT_TRANSFORMS_ON 1
#define TC_TEXT_TRANSFORMS_OFF 2            /* "no transforms": screen-aligned text */
#define TC_TEXT_TRANSFORMS_POSITION_ONLY 3

/* What draw-time routines read of the text part. */
typedef struct tc_text_part {
    float font_height;      /* pixels: the size the item's font (else the part's last font) draws at */
    float rotation;         /* degrees */
    int32_t transforms;     /* TC_TEXT_TRANSFORMS_ */
    float extra_space;      /* as the part holds it */
    char font_name[256];    /* the first name of the font attribute in force (else the font's own), cut to fit */
} tc_text_part;

/* Fills `part` from the rendition's text part; `text` (may be null) is
 * the item being drawn, whose font gives the height. 0 without a text
 * part. */
TC_API int32_t im_show_text_part(struct tt_net_rendition *rendition, const struct tt_drawn_text *text,
                                 tc_text_part *part);
/* Sets the extra space between characters of `clone`'s text part (made
 * writable), in device units. */
TC_API void im_set_text_extra_space(struct tt_net_rendition *clone, float space);

/* Device colour words of the parts (their meaning follows the display's
 * colour mode: 1 direct colour, blue, green, red bytes from the low end;
 * 2 a grey level; 0 an index of the colour map). */
#define TC_IM_TEXT_COLOR 0
#define TC_IM_FACE_COLOR 1
#define TC_IM_LINE_COLOR 2
#define TC_IM_EDGE_COLOR 3
/* The effective colour word of the part `which` (TC_IM_..._COLOR); 0 for
 * a missing part or another value. */
TC_API uint32_t im_show_color_word(struct tt_net_rendition *rendition, int32_t which);
/* Makes `clone`'s line part writable and gives it the device colour of
 * the fractions `rgb` (TC_IM_DEVICE_COLOR) as colour and contrast colour,
 * with `rgb` as the material's colour. */
TC_API void im_set_line_color(struct tt_net_rendition *clone, const float rgb[3]);
/* Gives `clone`'s face part (front) or edge part, made writable, the
 * device colour word `word` as colour and contrast colour. */
TC_API void im_set_face_color_word(struct tt_net_rendition *clone, uint32_t word);
TC_API void im_set_edge_color_word(struct tt_net_rendition *clone, uint32_t word);

/* What draw-time routines read of the display record. */
typedef struct tc_display_info {
    int32_t color_mode;         /* 0 colour map, 1 direct colour, 2 grey levels */
    int32_t color_map_size;     /* mode 0: entries of the colour map; mode 2: the levels; else 0 */
    const float *color_map;     /* mode 0: red, green, blue an entry, or null; valid while drawing */
    int32_t windowing_system;   /* non-zero: the device is a window of a windowing system */
    uint32_t flags;             /* the display's "debug" word (0 when not set) */
} tc_display_info;
/* Fills `info`; 0 without a display. */
TC_API int32_t im_show_display(struct tt_net_rendition *rendition, tc_display_info *info);

/* Matrices of the transform part (16 floats, translation in 12 to 14). */
#define TC_IM_CAMERA_MATRIX 0       /* the camera's projection */
#define TC_IM_COMPOSITE_MATRIX 1    /* object to device */
#define TC_IM_MODELLING_MATRIX 2    /* the net modelling matrix, object to world */
/* Copies the matrix `which` into `matrix`; 0 (untouched) when the part
 * has none. */
TC_API int32_t im_show_matrix(struct tt_net_rendition *rendition, int32_t which, float matrix[16]);

/* The line pattern of the line part by its style name ("-" for solid),
 * cut to `size` bytes with the terminator; the length written. */
TC_API int32_t im_show_line_pattern(struct tt_net_rendition *rendition, char *name, int32_t size);

/* The points of a polyline, line or polygon item as a "draw 3d polyline"
 * or "draw 3d polygon" routine receives it, or of a TC_IM_TEMPORARY_
 * record: *points (x, y, z each) and the count; 0 for anything else. */
TC_API int32_t im_show_item_points(const void *item, const float **points);
/* Draws a polyline item (a temporary one from TC_IM_TEMPORARY_POLYLINE)
 * through the display's draw_3d_polyline action. */
TC_API void im_draw_polyline(struct tt_net_rendition *rendition, void *item);
/* Draws the elliptical arc around `centre` with `radii` (device units)
 * from fraction `start` to `end` of a turn through the display's
 * draw_dc_elliptical_arc action. */
TC_API void im_draw_dc_elliptical_arc(struct tt_net_rendition *rendition, const float centre[3],
                                      const float radii[3], float start, float end);
/* Fills the polygon of the first count - 1 device points with the face
 * attributes (draw_dc_polygon), then draws the outline of all count points
 * with the edge attributes as line attributes (draw_dc_polyline): a closed
 * outline is given closed. Nothing for fewer than 2 points. */
TC_API void im_draw_dc_edged_polygon(struct tt_net_rendition *rendition, int32_t count, const float *points);
