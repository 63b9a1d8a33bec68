/*
 * flush_contents.cpp - TC_Flush_Contents: deletes what a contents search
 * with the same pathname and type specification would return.
 *
 * The items are gathered by the contents collector into a search list of
 * counted references, then deleted. In the full threading mode the
 * gathering and the removal of attribute records happen under the
 * exclusive side of the database lock, which is then left: every other
 * item is deleted as TC_Delete_By_Key deletes it, and that deletion takes
 * the exclusive side itself. Driver attributes go last, after every other
 * match (their removal stops the display the driver serves, which the
 * other deletions still mark for redraw).
 *
 * With a level of detail open, the flush empties that level of the open
 * shell, mesh or segment directly; with a geometry item open, it takes the
 * item's display lists and level-of-detail record.
 */
#include <optional>
#include <utility>

#include "attributes/reconcile.h"
#include "database/change_marks.h"
#include "database/delete.h"
#include "database/detach.h"
#include "database/geometry_insert.h"
#include "database/geometry_records.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "geometry/draw_sets.h"
#include "geometry/shell.h"
#include "queries/searches.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

int32_t collect_step(tt_segment *segment, void *data)
{
    auto *gathering = static_cast<std::pair<const tt_search_filter *, tt_search_list *> *>(data);
    collect_segment_contents(segment, gathering->first, gathering->second);
    return 0;
}

/* The items of the open level of detail whose kind the filter selects are
 * unlinked and freed at once; the owner is marked for redraw when any
 * went. */
void flush_open_level(tt_thread_context *context, const tt_search_filter *filter)
{
    tt_object_header *owner = context->open_top->opened;
    const int32_t level = reinterpret_cast<tt_open_list *>(context->open_top)->index;
    if (!owner || !live(owner) || level < 1 || level > LOD_LEVEL_LISTS)
        return;
    tt_object_header *lods = nullptr;
    if (owner->type == TYPE_SEGMENT)
        lods = reinterpret_cast<tt_segment *>(owner)->lods;
    else if (owner->type == TYPE_SHELL || owner->type == TYPE_MESH)
        lods = reinterpret_cast<tt_shell *>(owner)->lods;
    if (!lods || lods->type != TYPE_LODS)
        return;
    const bool everything = filter_asks_everything(filter);
    bool removed = false;
    tt_object_header **cell = &reinterpret_cast<tt_lods *>(lods)->levels[level - 1];
    for (tt_object_header *item = *cell, *next; item; item = next) {
        next = item->next;
        if (!everything && !(item->type < SEARCH_TYPE_COUNT && filter->selected[item->type]))
            continue;
        item->flags |= OBJECT_DELETED;
        detach_object(item);
        unlink_listed_object(item);
        release_reference(item);
        removed = true;
    }
    if (removed && (owner->change_flags & MARK_REMOVED_ITEMS) != MARK_REMOVED_ITEMS)
        mark_changed_and_update(owner, MARK_REMOVED_ITEMS);
}

/* With a geometry item open: its display lists and its level-of-detail
 * record, as the filter asks. */
void collect_open_geometry(tt_object_header *item, const tt_search_filter *filter, tt_search_list *list)
{
    if (!item || !live(item) || (item->type != TYPE_SHELL && item->type != TYPE_MESH))
        return;
    auto *shell = reinterpret_cast<tt_shell *>(item);
    const bool everything = filter_asks_everything(filter);
    if (everything || filter->selected[TYPE_DISPLAY_LIST]) {
        auto take = [&](tt_object_header *chain) {
            for (tt_object_header *e = chain; e; e = e->next)
                if (e->type == TYPE_DISPLAY_LIST && live(e))
                    append_search_object(list, e);
        };
        for (tt_tristrip *set = shell->strip_chain; set; set = set->next)
            take(set->display_lists);
        for (tt_polyedge *set = shell->edge_chain; set; set = set->next)
            take(set->display_lists);
        for (tt_polymarker *set = shell->marker_chain; set; set = set->next)
            take(set->display_lists);
    }
    if ((everything || filter->selected[TYPE_LODS]) && shell->lods && live(shell->lods))
        append_search_object(list, shell->lods);
}

bool is_attribute_record(const tt_object_header *object)
{
    return object->type >= TYPE_RENDERING_OPTIONS && object->type <= TYPE_STREAMING_MODE;
}

/* Removes one attribute record: its owner learns that it goes, then it
 * is deleted. The caller holds the exclusive side. */
void remove_attribute_record(tt_object_header *record)
{
    if (!live(record))
        return;
    tt_object_header *owner = record->owner;
    if (owner && is_geometry_type(owner->type))
        owner = owner->owner;
    if (owner && owner->type == TYPE_SEGMENT)
        propagate_attribute_change(owner, record->type, record, nullptr);
    delete_object(record);
}

/* Removes the attribute records of the list whose kind is (`drivers`) or
 * is not (otherwise) the driver attribute, under the exclusive side. */
void remove_attributes(tt_search_list *list, bool drivers)
{
    for (tt_search_item *item = list->head; item; item = item->next)
        if (item->object && is_attribute_record(item->object) && (item->object->type == TYPE_DRIVER) == drivers)
            remove_attribute_record(item->object);
}

/* Deletes an item that is not an attribute record as TC_Delete_By_Key
 * deletes its internal key: under the exclusive side, which this takes. */
void delete_by_internal_key(tt_thread_context *context, tt_object_header *object)
{
    push_routine_name(context);
    set_routine_name(context, "Delete_By_Key");
    {
        tt_exclusive_database_section lock;
        if (!lock.refused() && live(object)) {
            if (object->type == TYPE_LODS)
                delete_object(object);  // the key deletion takes no levels-of-detail record
            else
                delete_keyed_object(object);
        }
    }
    pop_routine_name(context);
}

} // namespace

TC_API void TC_Flush_Contents(const char *segment, const char *filter)
{
    tt_thread_context *context = enter_routine("Flush_Contents");
    tt_search_list *list = push_search_list(context, SEARCH_KIND_CONTENTS);
    tt_search_filter types;
    if (parse_search_types(&types, filter)) {
        bool delete_collected = true;
        {
            tt_exclusive_database_section lock;
            const uint32_t open_kind = context->open_top->open_kind;
            if (lock.refused()) {
                delete_collected = false;
            } else if (open_kind == OPEN_LOD) {
                if (names_open_item(segment))
                    flush_open_level(context, &types);
                delete_collected = false;
            } else if (open_kind == OPEN_GEOMETRY) {
                collect_open_geometry(context->open_top->opened, &types, list);
            } else {
                std::pair<const tt_search_filter *, tt_search_list *> gathering{&types, list};
                for_each_matching_segment(segment ? segment : "", collect_step, &gathering);
            }
            if (delete_collected)
                remove_attributes(list, false);
        }
        if (delete_collected) {
            for (tt_search_item *item = list->head; item; item = item->next)
                if (item->object && !is_attribute_record(item->object))
                    delete_by_internal_key(context, item->object);
            tt_exclusive_database_section lock;
            if (!lock.refused())
                remove_attributes(list, true);
        }
        free_search_types(&types);
    }
    {
        // The last references of deleted items free them: that changes
        // the database, so it happens under the exclusive side (a thread
        // that reads the database deleted nothing and frees nothing).
        std::optional<tt_exclusive_database_section> lock;
        if (!database_change_refused())
            lock.emplace();
        end_search_list(context, SEARCH_KIND_CONTENTS);
    }
    run_continuous_update_if_due();
}
