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
