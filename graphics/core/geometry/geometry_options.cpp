/*
 * geometry_options.cpp - options and array pointers of single geometry
 * items named by key: a light's "camera relative" option
 * (TC_Edit_Geometry_Options, TC_Show_Geometry_Options) and pointers into
 * the arrays of shells, meshes and line-like items
 * (TC_Show_Geometry_Pointer).
 */
#include <cstring>

#include "database/geometry_records.h"
#include "database/options.h"
#include "database/geometry_words.h"
#include "geometry/lights.h"
#include "geometry/shell_normals.h"
#include "runtime/format.h"
#include "runtime/object.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

constexpr int32_t GEOMETRY_OPTION_CAMERA_RELATIVE = 1;

// Both spellings carry the same code, so the edit loop needs a single comparison whichever one the
// caller writes.
const tt_option_keyword GEOMETRY_OPTION_ROWS[] = {
    option_row(GEOMETRY_OPTION_CAMERA_RELATIVE, "camera relative", OPTION_NONE, 0, 1),
    option_row(GEOMETRY_OPTION_CAMERA_RELATIVE, "camera-relative", OPTION_NONE, 0, 1),
};

/* The arrays TC_Show_Geometry_Pointer hands out. */
#define TT_GEOMETRY_POINTERS(X)            \
    X(POINTER_POINTS, 1, "points")         \
    X(POINTER_FACE_LIST, 2, "face list")   \
    X(POINTER_FACE_PLANES, 4, "face planes") \
    X(POINTER_FACE_COLORS, 8, "face colors") \
    X(POINTER_FACE_FLAGS, 16, "face flags")

// The X list is expanded twice, here into constants and below into keyword rows, so a keyword and
// its code cannot drift apart. A new entry also needs a case in geometry_array, and one in accepts
// unless shells and meshes alike have the array.
#define TT_DEFINE_POINTER(name, code, text) constexpr int32_t name = code;
TT_GEOMETRY_POINTERS(TT_DEFINE_POINTER)
#undef TT_DEFINE_POINTER

#define TT_POINTER_ROW(name, code, text) option_row(name, text, OPTION_NONE, 0, 0),
const tt_option_keyword GEOMETRY_POINTER_ROWS[] = {TT_GEOMETRY_POINTERS(TT_POINTER_ROW)};
#undef TT_POINTER_ROW

// Internal keys and ordinary keys are looked up by different functions. The result is not checked
// here, so callers pass it through live() before they read its type.
tt_object_header *resolve_key(TC_Key key)
{
    return is_internal_key(key) ? find_internal_key_object(key) : find_object_by_key(nullptr, key);
}

// geometry_array reads the points of these types through tt_polyline, so a type may be added here
// only if that cast holds for it.
bool is_line_like(int type)
{
    return type == TYPE_POLYGON || type == TYPE_LINE || type == TYPE_POLYLINE;
}

/* The array `code` names in `object`, or null when its type has none. */
void *geometry_array(tt_object_header *object, int32_t code)
{
    const int type = object->type;
    const bool shell_or_mesh = type == TYPE_SHELL || type == TYPE_MESH;
    // The cast comes before the type is known. Each case therefore tests the type before it reads
    // through this pointer.
    auto *shell = reinterpret_cast<tt_shell *>(object);
    switch (code) {
    case POINTER_POINTS:
        if (shell_or_mesh)
            return shell->points;
        if (is_line_like(type))
            return reinterpret_cast<tt_polyline *>(object)->points;
        return nullptr;
    case POINTER_FACE_LIST:
        return type == TYPE_SHELL ? shell->face_list : nullptr;
    case POINTER_FACE_PLANES:
        if (!shell_or_mesh)
            return nullptr;
        // Both bits must be set for the stored planes to be used as they are. With just one of
        // them set the masked value differs from the pair, and the normals are computed before the
        // pointer is read.
        if ((shell->shell_flags & (SHELL_FACE_PLANES | SHELL_FACE_PLANES_ALL)) !=
            (SHELL_FACE_PLANES | SHELL_FACE_PLANES_ALL))
            compute_shell_normals(shell);
        return shell->face.normals;
    case POINTER_FACE_COLORS:
        return shell_or_mesh ? shell->face.colors : nullptr;
    case POINTER_FACE_FLAGS:
        return shell_or_mesh ? shell->face.flags : nullptr;
    default:
        return nullptr;
    }
}

// Repeats the type conditions of geometry_array, so that the caller can tell a type that has no
// such array from an array pointer that is merely null. The default case covers face planes,
// colors and flags.
bool accepts(int type, int32_t code)
{
    const bool shell_or_mesh = type == TYPE_SHELL || type == TYPE_MESH;
    switch (code) {
    case POINTER_POINTS:
        return shell_or_mesh || is_line_like(type);
    case POINTER_FACE_LIST:
        return type == TYPE_SHELL;
    default:
        return shell_or_mesh;
    }
}

} // namespace

TC_API void TC_Show_Geometry_Options(TC_Key key, char *options)
{
    enter_routine("Show_Geometry_Options");
    tt_object_header *object = resolve_key(key);
    tt_shared_database_section lock;
    // For anything but a live light the caller's buffer is left unwritten.
    if (!live(object) || object->type != TYPE_LIGHT)
        return;
    const bool on = reinterpret_cast<tt_light *>(object)->option_flags & LIGHT_OPTION_CAMERA_RELATIVE;
    const char *text = on ? "camera relative" : "";
    copy_result_string(options, text, static_cast<int32_t>(std::strlen(text)), -1);
}

TC_API void TC_Edit_Geometry_Options(TC_Key key, const char *options)
{
    enter_routine("Edit_Geometry_Options");
    tt_object_header *object = resolve_key(key);
    if (!live(object) || !is_geometry_type(object->type) || !options)
        return;
    tt_exclusive_database_section lock;
    tt_option_list *items = nullptr;
    tt_option_table *table =
        keyword_table(GEOMETRY_OPTION_ROWS, sizeof GEOMETRY_OPTION_ROWS / sizeof GEOMETRY_OPTION_ROWS[0]);
    if (!option_parser(options, table, &items, 0))
        return;
    // Entries are applied in list order, so if the option occurs twice the last entry decides.
    for (const tt_option_list *item = items; item; item = item->next) {
        // Every geometry type gets this far, but the option has an effect on lights alone; for
        // other types it is parsed and then ignored.
        if (item->row->code != GEOMETRY_OPTION_CAMERA_RELATIVE || object->type != TYPE_LIGHT)
            continue;
        auto *light = reinterpret_cast<tt_light *>(object);
        // Setting and clearing touch this one bit and keep the light's other options.
        if (item->negated)
            light->option_flags &= static_cast<uint16_t>(~LIGHT_OPTION_CAMERA_RELATIVE);
        else
            light->option_flags |= LIGHT_OPTION_CAMERA_RELATIVE;
    }
    free_option_list(items);
}

// The result is cleared before the checks, so each early return leaves null. On success the caller
// gets the address of the object's own array, not a copy, and it is good only as long as the
// object keeps that array.
TC_API void TC_Show_Geometry_Pointer(TC_Key key, const char *item, void **pointer)
{
    tt_thread_context *context = enter_routine("Show_Geometry_Pointer");
    tt_object_header *object = resolve_key(key);
    tt_shared_database_section lock;
    *pointer = nullptr;
    if (!live(object) || !is_geometry_type(object->type) || !item)
        return;
    tt_option_list *items = nullptr;
    tt_option_table *table =
        keyword_table(GEOMETRY_POINTER_ROWS, sizeof GEOMETRY_POINTER_ROWS / sizeof GEOMETRY_POINTER_ROWS[0]);
    if (!option_parser(item, table, &items, 0))
        return;
    // Only the first entry is used: "points" followed by a second keyword still yields the points.
    // An empty list leaves the pointer null.
    if (items) {
        const int32_t code = items->row->code;
        if (accepts(object->type, code)) {
            *pointer = geometry_array(object, code);
        } else {
            // The item does not fit the key's type: the type is looked up
            // as the key-type query answers it (for a diagnosis under this
            // routine's name), and the pointer stays null.
            char type[64] = "";
            // The push and pop must stay paired around the query, or the context would keep an
            // extra routine name after the return.
            push_routine_name(context);
            TC_Show_Key_Type(key, type);
            pop_routine_name(context);
        }
    }
    free_option_list(items);
}
