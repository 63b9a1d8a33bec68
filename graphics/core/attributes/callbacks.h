/*
 * callbacks.h - callback points: the callback attribute (type 9) that binds
 * callback names to the points where drawing and selection may call an
 * application routine, its binding lists, the Set/Show/UnSet entries and
 * the "segment activity change" notification.
 *
 * A binding names a callback-name definition (database/definitions.h) and
 * holds one reference of it; the definition holds the routine. A binding
 * list is sorted by ascending point code with at most one binding a point.
 * The draw side folds the bindings into the rendition's callback part
 * (update/attribute_folding) through the type's attribute reader.
 *
 * Relies on the option parser (database/options.h), the attribute store
 * (attributes.h) and the object references of runtime/object.h, which take
 * the reference-count section when threading is on.
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"
#include "tolvar.h"

struct tt_segment;

/* Callback point codes with their keywords. The first keyword of a code is
 * its singular form, the one the Show entries write. "draw dc polyline"
 * and its plural stand twice; 69 is "redraw", which takes no value. */
#define TT_CALLBACK_POINTS(X)                                                                                    \
    X(1, "draw dc marker") X(1, "draw dc markers") X(3, "draw dc edge") X(3, "draw dc edges")                   \
    X(4, "draw dc face") X(4, "draw dc faces") X(5, "draw dc colorized marker")                                 \
    X(5, "draw dc colorized markers") X(6, "draw dc colorized face") X(6, "draw dc colorized faces")            \
    X(7, "draw dc line") X(7, "draw dc lines") X(8, "draw dc colorized line") X(8, "draw dc colorized lines")    \
    X(9, "draw dc gouraud line") X(9, "draw dc gouraud lines") X(10, "draw dc reshaded line")                   \
    X(10, "draw dc reshaded lines") X(11, "draw dc triangle") X(11, "draw dc triangles")                        \
    X(12, "draw dc colorized triangle") X(12, "draw dc colorized triangles") X(13, "draw dc gouraud triangle")  \
    X(13, "draw dc gouraud triangles") X(14, "draw dc reshaded triangle") X(14, "draw dc reshaded triangles")   \
    X(15, "draw dc text stroke") X(15, "draw dc text strokes") X(16, "draw dc text area")                       \
    X(16, "draw dc text areas") X(17, "draw window") X(17, "draw windows") X(18, "draw window frame")           \
    X(18, "draw window frames") X(19, "draw text") X(20, "draw 3d marker") X(20, "draw 3d markers")             \
    X(21, "draw 3d polyline") X(21, "draw 3d polylines") X(22, "draw 3d polygon") X(22, "draw 3d polygons")     \
    X(23, "draw 3d text") X(24, "draw 3d polyedge") X(24, "draw 3d polyedges") X(25, "draw 3d polymarker")      \
    X(25, "draw 3d polymarkers") X(26, "draw 3d tristrip") X(26, "draw 3d tristrips") X(27, "draw 3d geometry") \
    X(28, "draw 3d text stroke") X(28, "draw 3d text strokes") X(29, "draw 3d text area")                       \
    X(29, "draw 3d text areas") X(30, "draw segment") X(30, "draw segments") X(31, "draw segment tree")         \
    X(32, "select 3d marker") X(32, "select 3d markers") X(32, "select marker") X(32, "select markers")         \
    X(33, "select 3d polyline") X(33, "select 3d polylines") X(33, "select polyline")                           \
    X(33, "select polylines") X(34, "select 3d polygon") X(34, "select 3d polygons") X(34, "select polygon")    \
    X(34, "select polygons") X(35, "select 3d text") X(36, "select 3d geometry") X(36, "select geometry")       \
    X(37, "select text") X(38, "select window") X(38, "select windows") X(39, "select segment")                 \
    X(39, "select segments") X(40, "select segment tree") X(41, "draw 3d polyhedron") X(42, "driver startup")   \
    X(43, "driver shutdown") X(44, "draw dc cut line") X(44, "draw dc cut lines") X(45, "hlr polyline")         \
    X(45, "hlr polylines") X(46, "hlr marker") X(46, "hlr markers") X(47, "hlr hidden polyline")                \
    X(47, "hlr hidden polylines") X(48, "hlr hidden marker") X(48, "hlr hidden markers")                        \
    X(49, "finish picture") X(50, "draw 3d sphere") X(50, "draw 3d spheres") X(51, "draw 3d cylinder")          \
    X(51, "draw 3d cylinders") X(52, "draw 3d polycylinder") X(52, "draw 3d polycylinders")                     \
    X(53, "draw 3d nurbs curve") X(53, "draw 3d nurbs curves") X(53, "draw 3d curve") X(53, "draw 3d curves")   \
    X(54, "draw 3d nurbs surface") X(54, "draw 3d nurbs surfaces") X(54, "draw 3d surface")                     \
    X(54, "draw 3d surfaces") X(55, "draw dc polytriangle") X(55, "draw dc polytriangles")                      \
    X(56, "draw dc colorized polytriangle") X(56, "draw dc colorized polytriangles")                            \
    X(57, "draw dc gouraud polytriangle") X(57, "draw dc gouraud polytriangles")                                \
    X(58, "draw dc phong polytriangle") X(58, "draw dc phong polytriangles")                                    \
    X(59, "draw dc textured polytriangle") X(59, "draw dc textured polytriangles") X(60, "draw dc polyline")     \
    X(60, "draw dc polylines") X(60, "draw dc polyline") X(60, "draw dc polylines")                             \
    X(61, "draw dc colorized polyline") X(61, "draw dc colorized polylines") X(62, "draw dc gouraud polyline")   \
    X(62, "draw dc gouraud polylines") X(63, "draw dc phong polyline") X(63, "draw dc phong polylines")         \
    X(64, "draw dc textured polyline") X(64, "draw dc textured polylines") X(65, "draw dc polymarker")          \
    X(65, "draw dc polymarkers") X(66, "draw dc colorized polymarker") X(66, "draw dc colorized polymarkers")   \
    X(68, "segment activity change")

/* The point code of the "redraw" item and the highest code a Show_One may
 * name. */
constexpr int32_t CALLBACK_REDRAW = 69;
constexpr int32_t CALLBACK_POINT_LIMIT = 69;

/* One binding of a list. */
struct tt_callback_binding {
    tt_callback_binding *next;
    int32_t point;              // callback point code
    tt_object_header *name;     // the callback-name definition (type 68), one reference held
    int32_t no_redraw;          // -1 when the call negated "redraw", else 0
    intptr_t data;              // 0 from TC_Set_Callback
};

/* The callback attribute (type 9). */
struct tt_callback {
    tt_object_header header;
    tt_callback_binding *bindings;  // owned, sorted by point
};

/* A duplicate of a binding list: each binding copied with one more
 * reference of its name, leaving out bindings whose name is deleted. Null
 * for null. */
tt_callback_binding *copy_callback_bindings(const tt_callback_binding *list);

/* Frees every binding of a list, dropping each name reference (a name
 * definition is freed at zero). Null does nothing. */
void free_callback_bindings(tt_callback_binding *list);

/* A new list: the union of the two sorted lists ordered by point, the
 * binding of `local` winning on an equal point; every binding is a copy
 * (as copy_callback_bindings, deleted names left out). */
tt_callback_binding *merge_callback_bindings(const tt_callback_binding *local, const tt_callback_binding *inherited);

/* The binding of a point in a list, or null. */
const tt_callback_binding *find_callback_binding(const tt_callback_binding *list, int32_t point);

/* The routine of a callback-name definition, or null: a deleted or
 * absent definition, or the name "null", which is defined for no function
 * and so leaves the system's own action in place. */
TC_Callback_Routine callback_definition_routine(const tt_object_header *definition);

/* The routine of a binding's name definition, or null (a deleted name, or
 * the name "null", which is defined for no function). */
TC_Callback_Routine callback_binding_routine(const tt_callback_binding *binding);

/* The singular keyword of a point code, or null for a code no keyword
 * names. */
const char *callback_point_keyword(int32_t point);

/* Parses a TC_Set_Callback list into a sorted binding list in *out (null
 * for a list of no bindings). False when the text does not parse or names
 * an undefined callback name; nothing is then held. */
bool parse_callback_bindings(const char *text, tt_callback_binding **out);

/* TC_UnSet_One_Callback's edit: drops the bindings of the points the
 * parsed list names; true when none is left (the record is then deleted
 * by the caller). */
struct tt_option_list;
bool edit_callback_bindings(tt_callback *record, const tt_option_list *list);

/* The notifier the change marks call when the change word of a segment
 * with a "segment activity change" binding changes: calls the routine
 * bound on the segment itself with (segment, old word, new word). */
void notify_segment_activity(tt_segment *segment, uint32_t old_word, uint32_t new_word);

/* The routine form a "segment activity change" binding is called as. */
extern "C" {
typedef void (*TC_Activity_Callback)(tt_segment *segment, uint32_t old_word, uint32_t new_word);
}
