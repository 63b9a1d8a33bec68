/*
 * open_stack.cpp - the per-thread open stack and the Open_ and Close_
 * entry points of segments, geometry, faces, edges, vertices, regions and
 * levels of detail.
 *
 * No routine here reports an error: an open whose target is unsuitable
 * pushes nothing, and a close whose kind differs from the top entry pops
 * nothing.
 */
#include "database/open_stack.h"

#include "runtime/memory_pool.h"
#include "database/segments.h"
#include "runtime/world.h"

namespace {

constexpr int32_t LOD_LEVELS = 9;  // levels 0 to 8

tt_object_header *world_header() { return reinterpret_cast<tt_object_header *>(_TOLVAR); }

/* The release routine of open-stack entries: a segment entry holds its
 * segment and insertion target, the others the opened object. */
void free_open_entry(tt_object_header *object, tt_release_list *pending)
{
    auto *entry = reinterpret_cast<tt_open_list *>(object);
    switch (entry->header.open_kind) {
    case OPEN_NOTHING:
        return;  // the bottom entry lives in its thread context
    case OPEN_SEGMENT:
        release_held(pending, entry->segment);
        release_held(pending, entry->header.opened);
        break;
    default:
        release_held(pending, entry->header.opened);
        break;
    }
    pool_free(sizeof(tt_open_list), entry);
}

const tt_release_registration open_entry_release(TYPE_OPEN_LIST, free_open_entry);

/* Where insertions into a segment go: the segment, or for a segment in
 * streaming mode the current streaming segment of its first live
 * streaming-mode attribute. */
tt_object_header *insertion_target(tt_segment *segment)
{
    if (segment->segment_flags & SEGMENT_STREAMING) {
        for (tt_object_header *a = segment->attributes; a; a = a->next) {
            if (a->type == TYPE_STREAMING_MODE && !(a->flags & OBJECT_DELETED)) {
                if (tt_segment *current = reinterpret_cast<tt_streaming_mode *>(a)->current)
                    return &current->header;
                break;
            }
        }
    }
    return &segment->header;
}

/* Makes an entry of `kind` that opens `opened` (and, for a segment entry,
 * `segment`), each held by one reference, and pushes it. Other threads
 * read every stack (the deletion checks, segment_open_in_any_thread) under
 * the context-list section, so the entry is filled first and linked inside
 * that section. */
tt_open_list *push_entry(tt_thread_context *context, uint32_t kind, tt_object_header *opened, tt_object_header *segment,
                         int32_t index)
{
    auto *entry = reinterpret_cast<tt_open_list *>(new_object(sizeof(tt_open_list), TYPE_OPEN_LIST, world_header()));
    entry->header.open_kind = kind;
    if (segment) {
        add_reference(segment);
        entry->segment = segment;
    }
    add_reference(opened);
    entry->header.opened = opened;
    entry->index = index;
    tt_world_section section(&tt_world::context_list_section);
    // Push before the top: the entry's back link is the context's top cell.
    tt_object_header *old_top = context->open_top;
    entry->header.next = old_top;
    entry->header.back = &context->open_top;
    old_top->back = &entry->header.next;
    context->open_top = &entry->header;
    return entry;
}

uint32_t top_kind(tt_thread_context *context) { return context->open_top->open_kind; }

/* The geometry item of a geometry entry on top, when it is of one of the
 * given types, with its shape. */
tt_object_header *open_geometry_of(tt_thread_context *context, bool polycylinder_too, tt_geometry_shape *shape)
{
    tt_object_header *top = context->open_top;
    if (top->open_kind != OPEN_GEOMETRY)
        return nullptr;
    tt_object_header *item = top->opened;
    if (!item)
        return nullptr;
    bool accepted = item->type == TYPE_SHELL || item->type == TYPE_MESH ||
                    (polycylinder_too && item->type == TYPE_POLYCYLINDER);
    if (!accepted || !core_hooks.geometry_shape_query || !core_hooks.geometry_shape_query(item, shape))
        return nullptr;
    return item;
}

/* The shell or mesh of a geometry entry on top (no shape needed). */
tt_object_header *open_shell_or_mesh(tt_thread_context *context)
{
    tt_object_header *top = context->open_top;
    if (top->open_kind != OPEN_GEOMETRY || !top->opened)
        return nullptr;
    tt_object_header *item = top->opened;
    return item->type == TYPE_SHELL || item->type == TYPE_MESH ? item : nullptr;
}

bool legacy_mesh_numbering() { return _TOLVAR && (_TOLVAR->system_flags & SYSTEM_LEGACY_MESH_FACES); }

void close_kind(const char *routine, uint32_t kind)
{
    tt_thread_context *context = enter_routine(routine);
    if (top_kind(context) == kind)
        pop_open_entry(context);
}

/* A geometry entry may hold the last reference of its item: another
 * thread may have flushed the item while it was open here, and the
 * update since has dropped the segment's hold. The item is then freed at
 * this close, which therefore runs under the exclusive side. A thread
 * that reads the database (a callback inside an update or a query)
 * cannot take that side: its entry goes all the same, and the release
 * waits for the next exclusive hold (runtime/object.h). */
void close_geometry_entry()
{
    tt_thread_context *context = enter_routine("Close_Geometry");
    if (top_kind(context) != OPEN_GEOMETRY)
        return;
    if (database_change_refused()) {
        pop_open_entry(context);
        return;
    }
    tt_exclusive_database_section lock;
    if (top_kind(context) == OPEN_GEOMETRY)
        pop_open_entry(context);
}

} // namespace

/* ---- the stack ---- */

tt_open_list *open_top(tt_thread_context *context)
{
    return context ? reinterpret_cast<tt_open_list *>(context->open_top) : nullptr;
}

tt_segment *innermost_open_segment(tt_thread_context *context)
{
    if (!context || context->open_top->open_kind != OPEN_SEGMENT)
        return nullptr;
    return as_segment(reinterpret_cast<tt_open_list *>(context->open_top)->segment);
}

tt_segment *explicitly_open_segment(tt_thread_context *context)
{
    if (!context || (context->open_top->flags & OBJECT_COMPACT))
        return nullptr;
    return innermost_open_segment(context);
}

tt_object_header *segment_insertion_target(tt_segment *segment)
{
    return insertion_target(segment);
}

tt_open_list *push_open_segment(tt_thread_context *context, tt_segment *segment)
{
    return push_entry(context, OPEN_SEGMENT, insertion_target(segment), &segment->header, 0);
}

tt_open_list *push_open_entry(tt_thread_context *context, uint32_t kind, tt_object_header *object, int32_t index)
{
    return push_entry(context, kind, object, nullptr, index);
}

void pop_open_entry(tt_thread_context *context)
{
    tt_object_header *top = context->open_top;
    if (top->open_kind == OPEN_NOTHING || !top->next)
        return;
    {
        // Unlinked inside the section the other threads' walks hold, and
        // released after it: a walk never meets an entry being freed.
        tt_world_section section(&tt_world::context_list_section);
        context->open_top = top->next;
        top->next->back = &context->open_top;
        top->next = nullptr;
        top->back = &top->next;
    }
    release_reference(top);
}

bool segment_open_in_any_thread(const tt_segment *segment)
{
    tt_world *world = _TOLVAR;
    if (!world || !segment)
        return false;
    auto at_or_below = [segment](const tt_object_header *o) {
        for (; o && o->type == TYPE_SEGMENT; o = o->owner)
            if (o == &segment->header)
                return true;
        return false;
    };
    tt_world_section section(&tt_world::context_list_section);
    for (tt_thread_context *c = &world->primary_context; c; c = c->next) {
        for (tt_object_header *e = c->open_top; e && e->open_kind != OPEN_NOTHING; e = e->next) {
            auto *entry = reinterpret_cast<tt_open_list *>(e);
            if (e->open_kind == OPEN_SEGMENT) {
                if (at_or_below(entry->segment))
                    return true;
            } else if (e->open_kind == OPEN_GEOMETRY && e->opened) {
                if (at_or_below(e->opened->owner))
                    return true;
            }
        }
    }
    return false;
}

/* ---- shapes ---- */

void set_geometry_shape_queries(tt_geometry_shape_query shape, tt_shell_edge_query shell_edge)
{
    core_hooks.geometry_shape_query = shape;
    core_hooks.shell_edge_query = shell_edge;
}

int32_t open_face_index(int type, const tt_geometry_shape &shape, int32_t face, bool legacy)
{
    switch (type) {
    case TYPE_SHELL:
        return face >= 0 && face < shape.face_count ? face : -1;
    case TYPE_POLYCYLINDER:
        return face == 0 || face == 1 ? face : -1;
    case TYPE_MESH: {
        const int64_t r = shape.rows;
        const int64_t c = shape.columns;
        if (r < 2 || c < 2)
            return -1;
        if (!legacy) {
            const int64_t faces = 2 * (c - 1) * (r - 1);
            return face >= 0 && face < faces ? face : -1;
        }
        if (face >= 0) {
            // The first triangle of the quad whose top-left vertex is v.
            const int64_t row = face / c;
            const int64_t column = face % c;
            if (row < r - 1 && column < c - 1)
                return static_cast<int32_t>(2 * (column + row * (c - 1)));
            return -1;
        }
        // The second triangle of the quad whose bottom-right vertex is -v.
        const int64_t v = -static_cast<int64_t>(face);
        const int64_t row = v / c;
        const int64_t column = v % c;
        if (row >= 1 && row < r && column >= 1)
            return static_cast<int32_t>((2 * c - 2) * (row - 1) + 2 * column - 1);
        return -1;
    }
    default:
        return -1;
    }
}

int32_t mesh_edge_index(const tt_geometry_shape &shape, int32_t first, int32_t second)
{
    const int32_t low = first < second ? first : second;
    const int32_t high = first < second ? second : first;
    if (low < 0 || high >= shape.point_count || shape.columns <= 0)
        return -1;
    const int32_t c = shape.columns;
    const int32_t low_row = low / c;
    const int32_t high_row = high / c;
    if (high == low + 1 && high_row == low_row)
        return 3 * low;
    if (high == low + c)
        return 3 * low + 1;
    if (high == low + c - 1 && high_row == low_row + 1)
        return 3 * low + 2;
    return -1;
}

/* ---- entry points ---- */

/* The opening entries hold the database lock from the resolution of the
 * segment to the push, which takes the references: in between another
 * thread could delete the segment and an update release it. The lock is
 * re-entrant for the thread that holds the exclusive side, so the
 * creation inside runs under the same hold. */
TC_API void TC_Open_Segment(const char *pathname)
{
    tt_thread_context *context = enter_routine("Open_Segment");
    tt_exclusive_database_section lock;
    if (lock.refused())
        return;
    if (tt_segment *segment = create_segment_by_path(pathname))
        push_open_segment(context, segment);
}

TC_API TC_Key TC_KOpen_Segment(const char *pathname)
{
    tt_thread_context *context = enter_routine("KOpen_Segment");
    tt_exclusive_database_section lock;
    if (lock.refused())
        return NO_KEY;
    tt_segment *segment = create_segment_by_path(pathname);
    if (!segment)
        return NO_KEY;
    push_open_segment(context, segment);
    return segment->header.key;
}

namespace {

/* Opens the live segment `key` names; false, with nothing pushed, for any
 * other key. */
bool open_segment_by_key(const char *routine, TC_Key key)
{
    tt_thread_context *context = enter_routine(routine);
    tt_shared_database_section lock;
    tt_object_header *object = find_object_by_key(nullptr, key);
    if (!object || object->type != TYPE_SEGMENT || (object->flags & OBJECT_DELETED))
        return false;
    push_open_segment(context, reinterpret_cast<tt_segment *>(object));
    return true;
}

} // namespace

TC_API void TC_Open_Segment_By_Key(TC_Key key) { open_segment_by_key("Open_Segment_By_Key", key); }

TC_API TC_Key TC_KOpen_Segment_By_Key(TC_Key key)
{
    return open_segment_by_key("KOpen_Segment_By_Key", key) ? key : -1;
}

TC_API void TC_Open_Geometry(TC_Key key)
{
    tt_thread_context *context = enter_routine("Open_Geometry");
    tt_exclusive_database_section lock;
    if (lock.refused())
        return;
    tt_object_header *object = find_object_by_key(nullptr, key);
    if (!object || !is_geometry_type(object->type) || (object->flags & OBJECT_DELETED))
        return;
    push_open_entry(context, OPEN_GEOMETRY, object, 0);
}

TC_API int32_t TC_Open_Face(int32_t face)
{
    tt_thread_context *context = enter_routine("Open_Face");
    tt_geometry_shape shape{};
    if (tt_object_header *item = open_geometry_of(context, true, &shape)) {
        int32_t index = open_face_index(item->type, shape, face, legacy_mesh_numbering());
        if (index >= 0)
            push_open_entry(context, OPEN_FACE, item, index);
    }
    return face;
}

TC_API void TC_Open_Edge(int32_t first, int32_t second)
{
    tt_thread_context *context = enter_routine("Open_Edge");
    tt_geometry_shape shape{};
    tt_object_header *item = open_geometry_of(context, false, &shape);
    if (!item)
        return;
    const int32_t low = first < second ? first : second;
    const int32_t high = first < second ? second : first;
    if (low < 0 || high >= shape.point_count)
        return;
    int32_t index = -1;
    if (item->type == TYPE_MESH)
        index = mesh_edge_index(shape, low, high);
    else if (core_hooks.shell_edge_query)
        index = core_hooks.shell_edge_query(item, low, high);
    if (index >= 0)
        push_open_entry(context, OPEN_EDGE, item, index);
}

TC_API void TC_Open_Vertex(int32_t vertex)
{
    tt_thread_context *context = enter_routine("Open_Vertex");
    tt_geometry_shape shape{};
    tt_object_header *item = open_geometry_of(context, true, &shape);
    if (item && vertex >= 0 && vertex < shape.point_count)
        push_open_entry(context, OPEN_VERTEX, item, vertex);
}

TC_API void TC_Open_Region(int32_t region)
{
    tt_thread_context *context = enter_routine("Open_Region");
    if (tt_object_header *item = open_shell_or_mesh(context))
        push_open_entry(context, OPEN_REGION, item, region);
}

TC_API int32_t TC_Open_LOD(int32_t level)
{
    tt_thread_context *context = enter_routine("Open_LOD");
    if (level < 0 || level >= LOD_LEVELS)
        return level;
    tt_object_header *top = context->open_top;
    if (top->open_kind == OPEN_SEGMENT) {
        push_open_entry(context, OPEN_LOD, top->opened, level);
    } else if (tt_object_header *item = open_shell_or_mesh(context)) {
        push_open_entry(context, OPEN_LOD, item, level);
    }
    return level;
}

TC_API void TC_Close_Segment(void) { close_kind("Close_Segment", OPEN_SEGMENT); }
TC_API void TC_Close_Geometry(void) { close_geometry_entry(); }
TC_API void TC_Close_Face(void) { close_kind("Close_Face", OPEN_FACE); }
TC_API void TC_Close_Edge(void) { close_kind("Close_Edge", OPEN_EDGE); }
TC_API void TC_Close_Vertex(void) { close_kind("Close_Vertex", OPEN_VERTEX); }
TC_API void TC_Close_Region(void) { close_kind("Close_Region", OPEN_REGION); }
TC_API void TC_Close_LOD(void) { close_kind("Close_LOD", OPEN_LOD); }
