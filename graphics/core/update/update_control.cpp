/*
 * update_control.cpp - the update-control option strings, applying them to
 * objects, and the three entry points.
 *
 * Clearing walks only the parts of a subtree that carry marks (a
 * subsegment whose change word is 0 has nothing below it to clear), with
 * an explicit stack so that deep trees need no deep recursion. Includes
 * are followed only into segments that no other path reaches, so that
 * clearing through one path never clears what another path still needs.
 */
#include "update/update_control.h"

#include <optional>
#include <vector>

#include "database/bounding.h"
#include "database/change_marks.h"
#include "database/delete.h"
#include "database/options.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "runtime/world.h"
#include "runtime/format.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_lookup.h"
#include "attributes/driver.h"

namespace {

/* The keyword rows. Two keywords were documented with a tab and with two
 * blanks inside; the parser keeps inner blanks and tabs as typed, so each
 * is listed in the documented form and in the single-blank form a program
 * would naturally type. */
const tt_option_keyword control_rows[] = {
    option_row(CONTROL_REDRAW_EVERYTHING, "redraw everything", OPTION_NONE, 0, 0),
    option_row(CONTROL_REDRAW_GEOMETRY, "redraw geometry", OPTION_NONE, 0, 0),
    option_row(CONTROL_REDRAW_PARTIAL_ERASE, "redraw partial erase", OPTION_NONE, 0, 0),
    option_row(CONTROL_REDO_RADIOSITY, "redo radiosity", OPTION_NONE, 0, 0),
    option_row(CONTROL_SET_CREATED, "set created", OPTION_NONE, 0, 0),
    option_row(CONTROL_UNSET_REDRAW, "unset redraw", OPTION_NONE, 0, 0),
    option_row(CONTROL_REFRESH, "refresh", OPTION_NONE, 0, 0),
    option_row(CONTROL_MARK_INTERESTING, "mark interesting", OPTION_NONE, 0, 0),
    option_row(CONTROL_CLEAR_INTERESTING, "clear interesting", OPTION_NONE, 0, 0),
    option_row(CONTROL_BOUNDING_RETENTION, "bounding retention", OPTION_NONE, 0, 1),
    option_row(CONTROL_BOUNDING_RETENTION, "bounding volume retention", OPTION_NONE, 0, 1),
    option_row(CONTROL_COMPUTE_BOUNDING, "compute bounding volume", OPTION_NONE, 0, 0),
    option_row(CONTROL_COMPUTE_BOUNDING, "compute bounding volumes", OPTION_NONE, 0, 0),
    option_row(CONTROL_SET_SHADOW, "set shadow regeneration", OPTION_NONE, 0, 0),
    option_row(CONTROL_UNSET_SHADOW, "unset shadow regeneration", OPTION_NONE, 0, 0),
    option_row(CONTROL_SET_CUT_GEOMETRY, "set cut geometry\t regeneration", OPTION_NONE, 0, 0),
    option_row(CONTROL_SET_CUT_GEOMETRY, "set cut geometry regeneration", OPTION_NONE, 0, 0),
    option_row(CONTROL_UNSET_CUT_GEOMETRY, "unset cut geometry regeneration", OPTION_NONE, 0, 0),
    option_row(CONTROL_SET_DERIVED_GEOMETRY, "set derived geometry regeneration", OPTION_NONE, 0, 0),
    option_row(CONTROL_UNSET_DERIVED_GEOMETRY, "unset derived geometry  regeneration", OPTION_NONE, 0, 0),
    option_row(CONTROL_UNSET_DERIVED_GEOMETRY, "unset derived geometry regeneration", OPTION_NONE, 0, 0),
    option_row(CONTROL_RESET_DEVICE, "reset device", OPTION_NONE, 0, 0),
};
constexpr int32_t CONTROL_ROW_COUNT = static_cast<int32_t>(sizeof control_rows / sizeof control_rows[0]);

/* The "interesting" flag and bounding-volume retention in the header's
 * flags byte. */
constexpr uint8_t FLAG_INTERESTING = OBJECT_DRIVER_MARK;
constexpr uint8_t FLAG_BOUNDING_RETENTION = OBJECT_TRACKS_BOUNDS;

void apply_option(tt_update_control *c, const tt_option_list *item)
{
    switch (item->row->code) {
    case CONTROL_REDRAW_EVERYTHING: c->set_mask |= CONTROL_MASK_REDRAW_EVERYTHING; break;
    case CONTROL_REDRAW_GEOMETRY: c->set_mask |= CONTROL_MASK_REDRAW_GEOMETRY; break;
    case CONTROL_REDRAW_PARTIAL_ERASE: c->set_mask |= CONTROL_MASK_REDRAW_PARTIAL_ERASE; break;
    case CONTROL_REDO_RADIOSITY: c->set_mask |= CONTROL_MASK_REDO_RADIOSITY; break;
    case CONTROL_SET_CREATED: c->set_mask |= CONTROL_MASK_SET_CREATED; break;
    case CONTROL_UNSET_REDRAW:
        c->clear_mask = CONTROL_MASK_UNSET_REDRAW;
        c->set_mask = 0;
        break;
    case CONTROL_REFRESH: c->set_mask |= CONTROL_MASK_REFRESH; break;
    case CONTROL_MARK_INTERESTING:
        c->flags_to_set |= FLAG_INTERESTING;
        c->flags_to_clear &= static_cast<uint8_t>(~FLAG_INTERESTING);
        break;
    case CONTROL_CLEAR_INTERESTING:
        c->flags_to_clear |= FLAG_INTERESTING;
        c->flags_to_set &= static_cast<uint8_t>(~FLAG_INTERESTING);
        break;
    case CONTROL_BOUNDING_RETENTION:
        if (item->negated) {
            c->flags_to_clear |= FLAG_BOUNDING_RETENTION;
            c->flags_to_set &= static_cast<uint8_t>(~FLAG_BOUNDING_RETENTION);
        } else {
            c->flags_to_set |= FLAG_BOUNDING_RETENTION;
            c->flags_to_clear &= static_cast<uint8_t>(~FLAG_BOUNDING_RETENTION);
        }
        break;
    case CONTROL_COMPUTE_BOUNDING: c->compute_bounding = -1; break;
    case CONTROL_SET_SHADOW: c->set_mask |= CONTROL_MASK_SHADOW; break;
    case CONTROL_UNSET_SHADOW: c->clear_mask |= CONTROL_MASK_SHADOW; break;
    case CONTROL_SET_CUT_GEOMETRY: c->set_mask |= CONTROL_MASK_CUT_GEOMETRY; break;
    case CONTROL_UNSET_CUT_GEOMETRY: c->clear_mask |= CONTROL_MASK_CUT_GEOMETRY; break;
    case CONTROL_SET_DERIVED_GEOMETRY: c->set_mask |= CONTROL_MASK_DERIVED_GEOMETRY; break;
    case CONTROL_UNSET_DERIVED_GEOMETRY: c->clear_mask |= CONTROL_MASK_DERIVED_GEOMETRY; break;
    case CONTROL_RESET_DEVICE: c->set_mask |= CONTROL_MASK_RESET_DEVICE; break;
    default: break;
    }
}

/* Clears change words and flags of one object (the set part is 0 while
 * clearing). */
void clear_object(tt_object_header *object, uint32_t clear_mask, uint8_t flags_to_clear)
{
    object->change_flags &= ~clear_mask;
    object->previous_changes &= ~clear_mask;
    object->flags &= static_cast<uint8_t>(~flags_to_clear);
}

/* Whether some live include other than `except` names the segment. */
bool included_elsewhere(const tt_segment *segment, const tt_object_header *except)
{
    for (tt_object_header *r = segment->referrers; r; r = next_referrer(r))
        if (r != except && r->type == TYPE_INCLUDE && live(r))
            return true;
    return false;
}

/* Whether any segment from `segment` up to the root is included from
 * somewhere: then the subtree is reached along more than one path. */
bool path_shared(tt_segment *segment)
{
    for (tt_segment *s = segment; s; s = as_segment(s->header.owner))
        if (included_elsewhere(s, nullptr))
            return true;
    return false;
}

/* Clears the marks and flags of the record from the segment's subtree. */
void clear_subtree(tt_segment *top, uint32_t clear_mask, uint8_t flags_to_clear)
{
    std::vector<tt_segment *> pending{top};
    while (!pending.empty()) {
        tt_segment *segment = pending.back();
        pending.pop_back();
        const bool retained = segment->header.flags & FLAG_BOUNDING_RETENTION;
        clear_object(&segment->header, clear_mask, flags_to_clear);
        if (retained && !(segment->header.flags & FLAG_BOUNDING_RETENTION) && segment->bounds) {
            free_bounding_volume(segment->bounds);
            segment->bounds = nullptr;
        }
        for (tt_object_header *a = segment->attributes; a; a = a->next)
            clear_object(a, clear_mask, flags_to_clear);
        for (tt_object_header *g = segment->geometry; g; g = g->next)
            clear_object(g, clear_mask, flags_to_clear);
        for (tt_object_header *c = segment->contents; c; c = c->next) {
            if (c->type == TYPE_INCLUDE) {
                clear_object(c, clear_mask, flags_to_clear);
                tt_segment *target = include_target(c);
                if (target && live(&target->header) && !included_elsewhere(target, c) && !path_shared(segment))
                    pending.push_back(target);
            } else if (tt_segment *sub = as_segment(c)) {
                if (sub->header.change_flags != 0)
                    pending.push_back(sub);
            }
        }
    }
}

/* The segment that an object belongs to, applying the record to every
 * object on the way; the record then holds what reaches the segment. */
tt_segment *apply_up_to_segment(tt_object_header *object, tt_update_control *c)
{
    tt_object_header *o = object;
    while (o && o->type != TYPE_SEGMENT) {
        if (o->type == TYPE_WORLD)
            return nullptr;
        o->change_flags &= ~c->clear_mask;
        o->previous_changes &= ~c->clear_mask;
        o->change_flags |= c->set_mask;
        o->flags = static_cast<uint8_t>((o->flags & ~c->flags_to_clear) | c->flags_to_set);
        c->set_mask &= ~CONTROL_ITEM_ONLY_BITS;
        c->clear_mask = 0;
        c->flags_to_clear = 0;
        o = o->owner;
    }
    return as_segment(o);
}

void compute_retained_bounding(tt_segment *segment)
{
    tt_bounding computed{};
    compute_segment_bounding(segment, &computed);
    if (segment->bounds && !(segment->bounds->flags & BOUNDING_FIXED)) {
        free_bounding_volume(segment->bounds);
        segment->bounds = nullptr;
    }
    if (!segment->bounds && computed.form != BOUNDING_UNSET && !(computed.flags & BOUNDING_EMPTY))
        segment->bounds = new_bounding_volume(&computed);
}

/* The exclusive frame of update control: the writer side of the lock with
 * the continuous update held off; the update runs, when due, after the
 * lock is left. */
class tt_control_section {
public:
    tt_control_section() : world_(_TOLVAR)
    {
        if (world_)
            ++world_->update_suppression;
    }
    ~tt_control_section()
    {
        if (world_ && _TOLVAR == world_)
            --world_->update_suppression;
        lock_.reset();
        run_continuous_update_if_due();
    }
    tt_control_section(const tt_control_section &) = delete;
    tt_control_section &operator=(const tt_control_section &) = delete;
    bool refused() const { return lock_->refused(); }

private:
    std::optional<tt_exclusive_database_section> lock_{std::in_place};
    tt_world *world_;
};

int32_t apply_to_segment(tt_segment *segment, void *data)
{
    apply_update_control(&segment->header, *static_cast<const tt_update_control *>(data));
    return 0;
}

/* The object a key names: internal keys through the table of live
 * objects, user keys through the key tables. */
tt_object_header *object_of_key(TC_Key key)
{
    tt_object_header *object = find_object_by_key(nullptr, key);
    return live(object) ? object : nullptr;
}

} // namespace

tt_option_table *update_control_table() { return keyword_table(control_rows, CONTROL_ROW_COUNT); }

int32_t parse_update_control(tt_update_control *control, const char *options)
{
    *control = tt_update_control{0, 0, 0, 0, WHOLE_WINDOW_REGION, 0};
    tt_option_list *items = nullptr;
    if (!option_parser(options ? options : "", update_control_table(), &items, 0))
        return 0;
    for (const tt_option_list *i = items; i; i = i->next)
        apply_option(control, i);
    free_option_list(items);
    return -1;
}

void apply_update_control(tt_object_header *object, const tt_update_control &control)
{
    tt_world *world = _TOLVAR;
    if (!world || !live(object))
        return;
    const uint32_t saved_flags = world->system_flags;
    world->system_flags |= SYSTEM_UPDATE_CONTROL;  // marks record areas only with update control on

    tt_update_control c = control;
    tt_segment *segment = apply_up_to_segment(object, &c);
    if (segment && live(&segment->header)) {
        if (c.clear_mask != 0 || c.flags_to_clear != 0)
            clear_subtree(segment, c.clear_mask, c.flags_to_clear);
        if (c.set_mask != 0) {
            tt_window_region area = c.area;
            if (!region_covers_window(area))
                widen_area_for_display(segment, &area);
            mark_region_changed(area, c.set_mask, segment);
        }
        if ((segment->header.flags & c.flags_to_set) != c.flags_to_set)
            mark_object_flags(&segment->header, c.flags_to_set);
        if (c.compute_bounding && (segment->header.flags & FLAG_BOUNDING_RETENTION))
            compute_retained_bounding(segment);
    }
    world->system_flags = (world->system_flags & ~SYSTEM_UPDATE_CONTROL) | (saved_flags & SYSTEM_UPDATE_CONTROL);
}

void mark_object_flags(tt_object_header *object, uint8_t bits)
{
    // Includers are few and each is handled by a nested call; the climb
    // through owners is a loop.
    tt_object_header *o = object;
    while (o && o->type != TYPE_WORLD) {
        o->flags |= bits;
        if (tt_segment *segment = as_segment(o)) {
            for (tt_object_header *r = segment->referrers; r; r = next_referrer(r)) {
                if (r->type != TYPE_INCLUDE || !live(r))
                    continue;
                tt_segment *holder = as_segment(r->owner);
                if (holder && (holder->header.flags & bits) != bits)
                    mark_object_flags(&holder->header, bits);
            }
        }
        o = o->owner;
        if (o && (o->flags & bits) == bits)
            break;
    }
}

void widen_area_for_display(tt_segment *segment, tt_window_region *area)
{
    if (!segment)
        return;
    // The display that shows the segment: its own, or the nearest above.
    char pathname[32];
    const TC_Key key = segment->header.internal_key;
    char *end = core_formatter(pathname, pathname + sizeof pathname - 1, "%k", &key);
    if (!end)
        return;
    *end = '\0';
    tt_segment *found = nullptr;
    tt_driver *driver = find_net_started_driver(&found, pathname);
    const tt_display *display = driver ? driver->display : nullptr;
    if (!display)
        return;
    const int32_t width = display->geometry.pixel_size[0];
    const int32_t height = display->geometry.pixel_size[1];
    if (width <= 0 || height <= 0)
        return;
    const float dx = 4.0f / static_cast<float>(width);
    const float dy = 4.0f / static_cast<float>(height);
    if (area->left > 0.0f)
        area->left -= dx;
    if (area->right < 0.0f)
        area->right += dx;
    if (area->bottom > 0.0f)
        area->bottom -= dy;
    if (area->top < 0.0f)
        area->top += dy;
}

/* ---- update control ---- */

TC_API void TC_Control_Update(const char *segment, const char *options)
{
    enter_routine("Control_Update");
    tt_update_control control;
    if (!parse_update_control(&control, options) || !segment)
        return;
    tt_control_section section;
    if (section.refused())
        return;
    for_each_matching_segment(segment, apply_to_segment, &control);
}

TC_API void TC_Control_Update_By_Key(TC_Key key, const char *options)
{
    enter_routine("Control_Update_By_Key");
    tt_control_section section;
    if (section.refused())
        return;
    tt_object_header *object = object_of_key(key);
    tt_update_control control;
    if (object && parse_update_control(&control, options))
        apply_update_control(object, control);
}

TC_API void TC_Control_Update_Area_By_Key(TC_Key key, const char *options, double left, double right,
                                          double bottom, double top)
{
    enter_routine("Control_Update_Area_By_Key");
    tt_control_section section;
    if (section.refused())
        return;
    tt_object_header *object = object_of_key(key);
    tt_update_control control;
    if (!object || !parse_update_control(&control, options))
        return;
    control.set_mask &= ~CHANGED_WHOLE_WINDOW;
    control.area = {static_cast<float>(left), static_cast<float>(right), static_cast<float>(bottom),
                    static_cast<float>(top)};
    apply_update_control(object, control);
}
