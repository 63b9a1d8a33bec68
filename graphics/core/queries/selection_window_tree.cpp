/*
 * selection_window_tree.cpp - the windows under the selection point.
 *
 * Before the walk, the select action turns the segment tree below the
 * display segment into a small tree of selection path records along the
 * paths that lead to windows under the selection point. A window drawn
 * later covers the earlier ones, so a window found under the point prunes
 * every window collected before it (unless it is marked as letting them
 * show, SEGMENT_CLEAR_WINDOW); the walk then follows only what is left.
 * Each record carries the window's frame and the visible part of it, in
 * the display's window coordinates, and the selectability and visibility
 * masks that hold inside it.
 *
 * Includes are followed; a segment already on the record chain (an
 * include cycle) and a style segment already applied on the chain (a style
 * cycle) are not entered again.
 */
#include <cstring>

#include "attributes/attributes.h"
#include "attributes/selectability.h"
#include "attributes/visibility.h"
#include "attributes/windows.h"
#include "database/change_words.h"
#include "database/segments.h"
#include "queries/selection_context.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "update/display.h"
#include "update/input_events.h"

namespace {

constexpr uint32_t KIND_WINDOWS = 0x100;
/* How deep styles reached through styles are followed. */
constexpr int STYLE_DEPTH_LIMIT = 64;

bool on_record_chain(const tt_selection_path *record, const tt_segment *segment)
{
    for (const tt_selection_path *p = record; p; p = p->parent)
        if (p->segment == segment)
            return true;
    return false;
}

bool has_windows_below(const tt_segment *s)
{
    for (tt_object_header *e = s->contents; e; e = e->next) {
        if (!live(e) || e->type <= TYPE_MISSING_GEOMETRY)
            continue;
        const tt_segment *child = include_target(e);
        if (child && ((child->segment_flags & SEGMENT_HAS_WINDOW) || (child->contains & CONTAINS_WINDOWS)))
            return true;
    }
    return false;
}

/* The action the selection runs under: that of the running selection's
 * event (over, 4, when none runs). */
int32_t event_action(const tt_selection_path *record)
{
    const tt_selection_context *c = record->context;
    for (const tt_selection_path *p = record; !c && p; p = p->parent)
        c = p->context;
    return c && c->event ? static_cast<int32_t>(c->event->kind) : 4;
}

void unlink_child(tt_selection_path *parent, tt_selection_path *record)
{
    for (tt_selection_path **link = &parent->child; *link; link = &(*link)->alternative)
        if (*link == record) {
            *link = record->alternative;
            break;
        }
    record->alternative = nullptr;
    record->parent = nullptr;
}

void apply_window_attributes(tt_object_header *attributes, tt_selection_path *record, tt_segment **styles,
                             int depth);

void apply_style(const tt_style_reference *style, tt_selection_path *record, tt_segment **styles, int depth)
{
    tt_segment *source = include_target(style->source);
    if (!source || !live(&source->header) || !source->attributes || depth >= STYLE_DEPTH_LIMIT)
        return;
    if (on_record_chain(record, source))
        return;  // a style cycle through the chain
    for (int i = 0; i < depth; ++i)
        if (styles[i] == source)
            return;  // a style cycle through styles
    styles[depth] = source;
    apply_window_attributes(source->attributes, record, styles, depth + 1);
}

void apply_window_attributes(tt_object_header *attributes, tt_selection_path *record, tt_segment **styles,
                             int depth)
{
    for (tt_object_header *a = attributes; a; a = a->next) {
        const int type = a->type;
        if (type < 0 || (type >= 9 && type <= 35) || type >= 37)
            break;
        if (!live(a))
            continue;
        switch (type) {
        case TYPE_STYLE:
            apply_style(reinterpret_cast<const tt_style_reference *>(a), record, styles, depth);
            break;
        case TYPE_SELECTABILITY: {
            const auto *s = reinterpret_cast<const tt_selectability *>(a);
            const uint32_t m = s->specified;
            record->selectable &= ~m;
            record->exact_action &= ~m;
            record->invisible_selectable &= ~m;
            switch (event_action(record)) {
            case 1:
                record->selectable |= (s->over | s->either) & m;
                record->exact_action |= s->over & m;
                break;
            case 2:
                record->selectable |= (s->still | s->down) & m;
                record->exact_action |= s->down & m;
                break;
            case 8:
                record->selectable |= s->still & m;
                record->exact_action |= s->still & m;
                break;
            default:
                record->selectable |= s->either & m;
                record->exact_action |= s->either & m;
                break;
            }
            record->invisible_selectable |= s->invisible & m;
            break;
        }
        case TYPE_VISIBILITY: {
            const auto *v = reinterpret_cast<const tt_visibility *>(a);
            record->visibility = (record->visibility & ~v->kind_mask) | (v->kind_value & v->kind_mask);
            break;
        }
        case TYPE_WINDOW: {
            const tt_window_region &w = reinterpret_cast<const tt_window *>(a)->fields.extent;
            const float bounds[4] = {w.left, w.right, w.bottom, w.top};
            float frame[4];
            for (int axis = 0; axis < 2; ++axis) {
                const float c = (record->frame[2 * axis] + record->frame[2 * axis + 1]) * 0.5f;
                const float h = (record->frame[2 * axis + 1] - record->frame[2 * axis]) * 0.5f;
                frame[2 * axis] = c + h * bounds[2 * axis];
                frame[2 * axis + 1] = c + h * bounds[2 * axis + 1];
            }
            std::memcpy(record->frame, frame, sizeof frame);
            for (int axis = 0; axis < 2; ++axis) {
                if (record->extent[2 * axis] < frame[2 * axis])
                    record->extent[2 * axis] = frame[2 * axis];
                if (record->extent[2 * axis + 1] > frame[2 * axis + 1])
                    record->extent[2 * axis + 1] = frame[2 * axis + 1];
            }
            break;
        }
        default:
            break;
        }
    }
}

/* The selection point in the display's window coordinates. */
void selection_point(const tt_selection_path *record, float *x, float *y)
{
    const tt_selection_context *c = nullptr;
    for (const tt_selection_path *p = record; !c && p; p = p->parent)
        c = p->context;
    *x = c ? c->selection_x : 0.0f;
    *y = c ? c->selection_y : 0.0f;
}

} // namespace

void apply_window_attributes_to_node(tt_object_header *attributes, tt_selection_path *record)
{
    if (!record)
        return;
    tt_segment *styles[STYLE_DEPTH_LIMIT];
    apply_window_attributes(attributes, record, styles, 0);
}

void free_selection_window_node(tt_selection_path *record)
{
    while (record) {
        tt_selection_path *child = record->child;
        while (child) {
            tt_selection_path *next = child->alternative;
            child->alternative = nullptr;
            free_selection_window_node(child);
            child = next;
        }
        pool_free(sizeof(tt_selection_path), record);
        record = nullptr;
    }
}

void free_selection_window_branch(tt_selection_path *record)
{
    for (tt_selection_path *p = record; p && p->parent; p = p->parent) {
        tt_selection_path *parent = p->parent;
        tt_selection_path *sibling = parent->child;
        while (sibling) {
            tt_selection_path *next = sibling->alternative;
            if (sibling != p) {
                sibling->alternative = nullptr;
                free_selection_window_node(sibling);
            }
            sibling = next;
        }
        parent->child = p;
        p->alternative = nullptr;
    }
}

void build_selection_window_tree(tt_object_header *first, tt_selection_path *parent)
{
    if (!parent)
        return;
    float px = 0.0f, py = 0.0f;
    selection_point(parent, &px, &py);
    for (tt_object_header *e = first; e; e = e->next) {
        if (e->type <= TYPE_MISSING_GEOMETRY || !live(e))
            continue;
        tt_segment *s = include_target(e);
        if (!s || !live(&s->header) || on_record_chain(parent, s))
            continue;
        const bool windowed = (s->segment_flags & SEGMENT_HAS_WINDOW) != 0;
        const bool below = has_windows_below(s);
        if (!windowed && !below)
            continue;
        tt_selection_path *record = static_cast<tt_selection_path *>(pool_alloc_zeroed(sizeof(tt_selection_path)));
        std::memcpy(record->frame, parent->frame, sizeof record->frame + sizeof record->extent +
                                                      4 * sizeof(uint32_t));
        record->segment = s;
        record->entered = e;
        record->parent = parent;  // for the chain checks while attributes apply
        apply_window_attributes_to_node(s->attributes, record);
        record->parent = nullptr;
        if (windowed) {
            const bool shown = (record->visibility & KIND_WINDOWS) != 0;
            const bool under = px >= record->extent[0] && px <= record->extent[1] && py >= record->extent[2] &&
                               py <= record->extent[3];
            if (!shown || !under) {
                free_selection_window_node(record);
                continue;
            }
            if (!(s->segment_flags & SEGMENT_CLEAR_WINDOW)) {
                // Drawn later, this window covers the ones collected before.
                tt_selection_path *child = parent->child;
                while (child) {
                    tt_selection_path *next = child->alternative;
                    child->alternative = nullptr;
                    free_selection_window_node(child);
                    child = next;
                }
                parent->child = nullptr;
                free_selection_window_branch(parent);
            }
            record->alternative = parent->child;
            parent->child = record;
            record->parent = parent;
            if (below)
                build_selection_window_tree(s->contents, record);
        } else {
            record->alternative = parent->child;
            parent->child = record;
            record->parent = parent;
            build_selection_window_tree(s->contents, record);
            if (!record->child) {
                unlink_child(parent, record);
                free_selection_window_node(record);
            }
        }
    }
}
