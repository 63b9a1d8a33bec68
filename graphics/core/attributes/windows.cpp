/*
 * windows.cpp - window and window frame records, their builders, readers
 * and net merge, and the entry points (with the metafile writer entry,
 * which writes nothing in this system).
 *
 * Relies on the attribute store for storing, on the net lookup for the
 * queries, on reconcile.h for the views and the window-fields reader
 * through which change marks reach a window's damage regions (all of it
 * installed from one registration below), and on the reordering code,
 * which brings a segment that becomes a window to the front.
 */
#include "attributes/windows.h"

#include <cstring>

#include "attributes/attributes.h"
#include "attributes/net_lookup.h"
#include "attributes/reconcile.h"
#include "database/change_words.h"
#include "database/copy.h"
#include "database/keyword_parsers.h"
#include "database/move.h"
#include "database/segments.h"
#include "runtime/format.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

/* Edges this close outside the parent's are taken as the parent's. */
constexpr float edge_snap_low = -1.0001f;
constexpr float edge_snap_high = 1.0001f;

// The record comes zeroed from the pool, so its damage regions start clear. The header is not
// filled in here: merge_window does that itself, while build_window returns the record with its
// header still zero.
tt_window *new_window(const tt_window_region &extent)
{
    auto *record = static_cast<tt_window *>(pool_alloc_zeroed(sizeof(tt_window)));
    record->fields.extent = extent;
    return record;
}

bool same_extent(const tt_window_region &a, const tt_window_region &b)
{
    return a.left == b.left && a.right == b.right && a.bottom == b.bottom && a.top == b.top;
}

// The size given to the pool must be the size new_window allocated with, so both use
// sizeof(tt_window).
void free_window(tt_object_header *object, tt_release_list *)
{
    pool_free(sizeof(tt_window), object);
}

void free_window_frame(tt_object_header *object, tt_release_list *)
{
    pool_free(sizeof(tt_window_frame), object);
}

// Only the extent reaches the view; the damage regions kept beside it in the record are left out.
void read_window(const tt_object_header *record, tt_attribute_view *view)
{
    view->window.extent = reinterpret_cast<const tt_window *>(record)->fields.extent;
}

void read_window_frame(const tt_object_header *record, tt_attribute_view *view)
{
    view->window_frame.value = reinterpret_cast<const tt_window_frame *>(record)->value;
}

const tt_release_registration window_release(TYPE_WINDOW, free_window);
const tt_release_registration window_frame_release(TYPE_WINDOW_FRAME, free_window_frame);
const tt_attribute_copy_registration window_copy(TYPE_WINDOW, copy_whole_record<tt_window>);
const tt_attribute_copy_registration window_frame_copy(TYPE_WINDOW_FRAME, copy_whole_record<tt_window_frame>);

// The constructor runs during static initialisation through the object below. Only the window type
// gets a net merge here, not the window frame.
struct tt_window_hooks_registration {
    tt_window_hooks_registration()
    {
        set_attribute_reader(TYPE_WINDOW, read_window);
        set_attribute_reader(TYPE_WINDOW_FRAME, read_window_frame);
        set_window_fields_reader(window_record_fields);
        set_net_merge(TYPE_WINDOW, merge_window);
    }
};
const tt_window_hooks_registration window_hooks_registration;

/* Sets a window or window frame on the open item in the setter frame. */
void store(int type, tt_attribute_builder builder, const void *data)
{
    tt_thread_context *context = current_context();
    if (context && context->open_top->open_kind == OPEN_NOTHING)
        ensure_open_segment();
    tt_attribute_setter_section frame;
    set_attribute(type, builder, data);
}

} // namespace

// Snapping comes before the test, so the answer is for the corrected extent, which stays changed
// in the caller's copy. A left edge of -1.00005 becomes -1. Equal edges count as empty, and a NaN
// edge fails the comparison, so it is refused as well.
bool check_window_extent(tt_window_region *e)
{
    auto snap_low = [](float &edge) {
        if (edge > edge_snap_low && edge < -1.0f)
            edge = -1.0f;
    };
    auto snap_high = [](float &edge) {
        if (edge > 1.0f && edge < edge_snap_high)
            edge = 1.0f;
    };
    snap_low(e->left);
    snap_low(e->bottom);
    snap_high(e->right);
    snap_high(e->top);
    return e->right > e->left && e->top > e->bottom;
}

// A null result means the record already there stays. A changed extent gives a fresh record
// instead of an edit of the old one, so the new record starts with clear damage regions.
tt_object_header *build_window(tt_segment *owner, tt_object_header *old, const void *data)
{
    // The const is cast away because gained is written back through data. The caller must
    // therefore pass a modifiable tt_window_setting, as TC_Set_Window does with its local one.
    auto *setting = static_cast<tt_window_setting *>(const_cast<void *>(data));
    const tt_window_region &extent = setting->extent;
    if (old && old->type == TYPE_WINDOW && same_extent(reinterpret_cast<tt_window *>(old)->fields.extent, extent))
        return nullptr;
    if (!old)
        setting->gained = owner;
    return &new_window(extent)->header;
}

tt_object_header *build_window_frame(tt_segment *, tt_object_header *old, const void *data)
{
    const int32_t value = *static_cast<const int32_t *>(data);
    if (old && old->type == TYPE_WINDOW_FRAME && reinterpret_cast<tt_window_frame *>(old)->value == value)
        return nullptr;
    auto *record = static_cast<tt_window_frame *>(pool_alloc_zeroed(sizeof(tt_window_frame)));
    record->value = value;
    return &record->header;
}

tt_window_fields *window_record_fields(tt_object_header *record)
{
    if (!record || record->type != TYPE_WINDOW)
        return nullptr;
    return &reinterpret_cast<tt_window *>(record)->fields;
}

// A local record that is not a window leaves net as it is. The first window makes a new net
// record, and later ones are mapped into that same record in place, so local is never changed.
tt_object_header *merge_window(tt_object_header *net, const tt_object_header *local, const uint32_t *)
{
    if (!local || local->type != TYPE_WINDOW)
        return net;
    const tt_window_region &l = reinterpret_cast<const tt_window *>(local)->fields.extent;
    if (!net) {
        tt_window *built = new_window(l);
        init_object_header(&built->header, TYPE_WINDOW, local->owner);
        return &built->header;
    }
    tt_window_region &n = reinterpret_cast<tt_window *>(net)->fields.extent;
    // Centre and half size are taken from the net extent before it is overwritten. With a net span
    // of 0 to 1 both are 0.5, so a local span of -1 to 0 lands on 0 to 0.5. The sums are done in
    // double and narrowed only when stored.
    const double cx = (static_cast<double>(n.left) + n.right) / 2, hx = (static_cast<double>(n.right) - n.left) / 2;
    const double cy = (static_cast<double>(n.bottom) + n.top) / 2, hy = (static_cast<double>(n.top) - n.bottom) / 2;
    n = {static_cast<float>(cx + hx * l.left), static_cast<float>(cx + hx * l.right),
         static_cast<float>(cy + hy * l.bottom), static_cast<float>(cy + hy * l.top)};
    return net;
}

/* ---- entry points ---- */

TC_API void TC_Set_Window(double left, double right, double bottom, double top)
{
    enter_routine("Set_Window");
    tt_window_setting setting{{static_cast<float>(left), static_cast<float>(right), static_cast<float>(bottom),
                               static_cast<float>(top)},
                              nullptr};
    // A refused extent returns before a segment can be opened, so a bad call leaves the database
    // untouched.
    if (!check_window_extent(&setting.extent))
        return;
    tt_thread_context *context = current_context();
    if (context && context->open_top->open_kind == OPEN_NOTHING)
        ensure_open_segment();
    tt_attribute_setter_section frame;
    // build_window fills setting.gained during this call, so it is meaningful only afterwards. It
    // stays null when the segment had a window before.
    set_attribute(TYPE_WINDOW, build_window, &setting);
    // A segment that has just become a window is drawn over its siblings.
    if (setting.gained && (setting.gained->segment_flags & SEGMENT_HAS_WINDOW))
        bring_window_segment_to_front(setting.gained);
}

// Each output pointer may be null, and without a window the caller's variables keep their values.
TC_API void TC_Show_Window(float *left, float *right, float *bottom, float *top)
{
    enter_routine("Show_Window");
    tt_object_header *record = find_local_attribute(TYPE_WINDOW, nullptr);
    if (const tt_window_fields *fields = window_record_fields(record)) {
        if (left)
            *left = fields->extent.left;
        if (right)
            *right = fields->extent.right;
        if (bottom)
            *bottom = fields->extent.bottom;
        if (top)
            *top = fields->extent.top;
    }
    // The release waits until the edges are copied, because fields points into the record.
    release_reference(record);
}

// Text that does not parse as a boolean word leaves the frame setting as it was.
TC_API void TC_Set_Window_Frame(const char *text)
{
    enter_routine("Set_Window_Frame");
    int32_t value = 0;
    if (!parse_boolean_word(text, &value))
        return;
    store(TYPE_WINDOW_FRAME, build_window_frame, &value);
}

// The buffer is written only when a frame record is found; otherwise it keeps what the caller had
// in it.
TC_API void TC_Show_Window_Frame(char *buffer)
{
    enter_routine("Show_Window_Frame");
    tt_object_header *record = find_local_attribute(TYPE_WINDOW_FRAME, nullptr);
    if (record && record->type == TYPE_WINDOW_FRAME && buffer) {
        const bool on = reinterpret_cast<tt_window_frame *>(record)->value != 0;
        copy_result_string(buffer, on ? "on" : "off", on ? 2 : 3, -1);
    }
    release_reference(record);
}

// All this does is raise INTERNAL_CODE_GENERATION in the world's flags, and without a world it
// does nothing. TC_Read_Metafile raises the same flag.
TC_API void TC_Write_Metafile(void)
{
    enter_routine("Write_Metafile");
    if (tt_world *world = _TOLVAR)
        world->internal_flags |= INTERNAL_CODE_GENERATION;
}

TC_API void TC_Read_Metafile(void)
{
    enter_routine("Read_Metafile");
    if (tt_world *world = _TOLVAR)
        world->internal_flags |= INTERNAL_CODE_GENERATION;
}
