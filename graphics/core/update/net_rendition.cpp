/*
 * net_rendition.cpp - the draw-time attribute state: roots, parts, the
 * copy-on-write modifiers, part clones and releases (see net_rendition.h).
 *
 * Relies on the pool (memory_pool.h), reference counts of database
 * objects (object.h), matrix records (containers.h, released through
 * change_marks.h), materials (attributes/material.h) and line styles
 * (attributes/line_styles.h). Runs on the thread that updates the display;
 * counts of rendition records are plain integers. Clones copy records
 * whole and then fix what is counted or owned; modifiers are called once
 * per changed attribute of a segment, so the path where nothing is shared
 * does no more than two count tests.
 */
#include "update/net_rendition.h"

#include <cstring>

#include "attributes/cameras.h"
#include "attributes/glyph_definitions.h"
#include "attributes/line_styles.h"
#include "attributes/textures.h"
#include "attributes/text_font.h"
#include "database/change_marks.h"
#include "database/containers.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "update/display.h"

namespace {

// Glyph references of marker and glyph-list parts are taken and dropped through this one pair, in
// hold_glyph and drop_glyph. The pair serves all displays at once: set_rendition_glyph_hooks
// replaces it for the whole program, not for one display.
tt_rendition_glyph_hooks glyph_hooks{retain_glyph_definition, release_glyph_definition};

/* A pool copy of a whole record. */
template <typename T>
T *copy_record(const T *record)
{
    auto *copy = static_cast<T *>(pool_alloc(sizeof(T)));
    // The bytes bring along the source's serial, its count and every pointer it holds, so the
    // result is not yet a record of its own. A clone has to set the count and serial afresh and
    // must retain, duplicate or clear each counted or owned pointer; otherwise both records would
    // later give back the same reference or free the same memory.
    std::memcpy(static_cast<void *>(copy), record, sizeof(T));
    return copy;
}

/* A zeroed record with count 1 and the display's next serial. */
template <typename T>
T *new_part(tt_display *display)
{
    T *part = static_cast<T *>(pool_alloc_zeroed(sizeof(T)));
    part->serial = next_rendition_serial(display);
    // The count of 1 stands for the single slot the caller is about to store the part in. A caller
    // that stores it in several slots overwrites the count, as new_display_rendition does for
    // lines, faces, markers and materials.
    part->reference_count = 1;
    return part;
}

/* A copy of `count` elements of an array (null for none). */
template <typename T>
T *copy_array(const T *array, int32_t count)
{
    // A count of zero or less gives null even when there is an array. Clones such as
    // clone_glyph_rendition read that null as "no elements" and set their own entry count to 0.
    if (!array || count <= 0)
        return nullptr;
    T *copy = static_cast<T *>(pool_alloc(sizeof(T) * static_cast<size_t>(count)));
    std::memcpy(static_cast<void *>(copy), array, sizeof(T) * static_cast<size_t>(count));
    return copy;
}

// The pool is told the size when memory goes back, so `count` has to be the number of elements the
// array was allocated with; an owner may not change its count and keep the old array. For point
// arrays that is three elements per point, so 4 points are freed as 12 elements. What the elements
// refer to is not released here and has to be dropped first.
template <typename T>
void free_array(T *array, int32_t count)
{
    if (array && count > 0)
        pool_free(sizeof(T) * static_cast<size_t>(count), array);
}

// Takes the reference that a part's free function later gives back with release_reference. An
// empty slot takes none, and the free functions make the same null test.
void hold_object(tt_object_header *object)
{
    if (object)
        add_reference(object);
}

/* Matrix records may be shared with the database's attributes, so their
 * counts change inside the reference-count section, as
 * release_matrix_record does. */
void hold_matrix(tt_matrix *matrix)
{
    if (!matrix)
        return;
    // The section object lives to the end of the function, so the increment below falls inside it.
    // The null test comes first, so an empty slot does not enter the section.
    tt_world_section section(&tt_world::reference_section);
    ++matrix->reference_count;
}

// With no retain hook the pointer is kept without being counted. Retain and release therefore have
// to be set or left out together, or the glyph's count drifts with each part cloned and freed.
void hold_glyph(tt_glyph *glyph)
{
    if (glyph && glyph_hooks.retain)
        glyph_hooks.retain(glyph);
}

void drop_glyph(tt_glyph *glyph)
{
    if (glyph && glyph_hooks.release)
        glyph_hooks.release(glyph);
}

// This is a plain increment without a section, so it suits only records whose counts belong to the
// display thread. Matrices and database objects go through hold_matrix and hold_object instead.
template <typename T>
void hold(T *record)
{
    if (record)
        ++record->reference_count;
}

/* Drops one reference of a part; at 0 frees it with `release`. */
template <typename T>
void drop(T *part, void (*release)(T *))
{
    // The count is already 0 when `release` runs, so the function passed in has to be a free_
    // function. A release_ function would count down once more, reach -1 and free nothing. After
    // this call the caller may not touch the part unless it holds another reference.
    if (part && --part->reference_count == 0)
        release(part);
}

// The free function for parts that hold nothing beyond their own bytes. T has to be the part's
// real type, because its size is what the pool is given.
template <typename T>
void free_plain(T *part)
{
    pool_free(sizeof(T), part);
}

void release_color_map_part(tt_color_map_rendition *part) { drop(part, free_index_array_part); }

} // namespace

/* ---- serials ---- */

int32_t next_rendition_serial(tt_display *display)
{
    // The counter moves first and the new value is returned: with the counter at 41, the caller
    // gets 42 and 42 stays in the display. New records and clones both draw from it, so roots,
    // parts, identity matrices and light lists of one display share a single sequence.
    return static_cast<int32_t>(++display->serial);
}

/* ---- records held by parts ---- */

tt_pixel_block *new_pixel_block(int32_t element_size, int32_t element_count)
{
    auto *block = static_cast<tt_pixel_block *>(pool_alloc_zeroed(sizeof(tt_pixel_block)));
    block->reference_count = 1;
    // If either size is zero or negative the block still exists with count 1, but its data stays
    // null and both sizes stay 0. A caller has to look at `data` before writing elements.
    if (element_size > 0 && element_count > 0) {
        block->element_size = element_size;
        block->element_count = element_count;
        block->data = pool_alloc_array(static_cast<size_t>(element_count), static_cast<size_t>(element_size));
    }
    return block;
}

void release_pixel_block(tt_pixel_block *block)
{
    if (!block || --block->reference_count != 0)
        return;
    // The byte size is rebuilt from the two stored fields, so they must still describe the
    // allocation. A block made for 64 elements of 4 bytes goes back as 256 bytes; changing either
    // field in between would hand the pool a wrong size.
    if (block->data)
        pool_free(static_cast<size_t>(block->element_size) * static_cast<size_t>(block->element_count), block->data);
    pool_free(sizeof(tt_pixel_block), block);
}

tt_light_list *new_light_list(tt_display *display)
{
    tt_light_list *list = new_part<tt_light_list>(display);
    if (list)
        list->scale = 1.0f;
    return list;
}

// Frees the list whatever its count says; a holder that merely gives up its reference calls
// release_light_list. The entries and their point arrays belong to the list alone and go with it.
void free_light_list(tt_light_list *list)
{
    if (!list)
        return;
    tt_light_entry *entry = list->entries;
    while (entry) {
        // The link is read before the entry returns to the pool, since the entry may not be read
        // afterwards. The other list walks here keep the same order.
        tt_light_entry *next = entry->next;
        free_array(entry->points, entry->point_count * 3);
        pool_free(sizeof(tt_light_entry), entry);
        entry = next;
    }
    pool_free(sizeof(tt_light_list), list);
}

void release_light_list(tt_light_list *list) { drop(list, free_light_list); }

tt_cutting_planes *new_cutting_planes(tt_display *display) { return new_part<tt_cutting_planes>(display); }

// Plane lists and nodes carry no counts that could be shared, so a copy duplicates both levels.
// Two lists with 3 and 1 planes give 2 new list records and 4 new nodes, in the same order,
// because each one is appended through a pointer to the last link. Null input gives null.
tt_plane_list *copy_plane_lists(const tt_plane_list *lists)
{
    tt_plane_list *first = nullptr;
    tt_plane_list **list_tail = &first;
    for (const tt_plane_list *list = lists; list; list = list->next) {
        tt_plane_list *copy = copy_record(list);
        // The byte copy left both pointers aimed at the source. Clearing them at once keeps the
        // new chain ended at every step, with no way from it into the source's nodes.
        copy->next = nullptr;
        copy->planes = nullptr;
        tt_plane_node **plane_tail = &copy->planes;
        for (const tt_plane_node *plane = list->planes; plane; plane = plane->next) {
            tt_plane_node *node = copy_record(plane);
            node->next = nullptr;
            *plane_tail = node;
            plane_tail = &node->next;
        }
        *list_tail = copy;
        list_tail = &copy->next;
    }
    return first;
}

void free_clip_plane_nodes(tt_plane_node *nodes)
{
    while (nodes) {
        tt_plane_node *next = nodes->next;
        pool_free(sizeof(tt_plane_node), nodes);
        nodes = next;
    }
}

void free_plane_lists(tt_plane_list *lists)
{
    while (lists) {
        tt_plane_list *next = lists->next;
        free_clip_plane_nodes(lists->planes);
        pool_free(sizeof(tt_plane_list), lists);
        lists = next;
    }
}

// The three chains are owned outright, which is why clone_cutting_planes duplicates them rather
// than sharing them. As with the other free_ functions, the count is not looked at.
void free_cutting_planes(tt_cutting_planes *planes)
{
    if (!planes)
        return;
    free_plane_lists(planes->sections);
    free_plane_lists(planes->sets);
    free_plane_lists(planes->disjoint_sets);
    pool_free(sizeof(tt_cutting_planes), planes);
}

void release_cutting_planes(tt_cutting_planes *planes) { drop(planes, free_cutting_planes); }

// Each region holds one reference to the next, which is given up only when the region itself is
// freed. For a chain A, B, C with counts 1, 2, 1, releasing A frees A and takes B down to 1; the
// walk stops there and C is not touched, because B still holds it.
void release_draw_clip_region(tt_draw_clip_region *region)
{
    // The chain is walked, not recursed into: a deep walk of nested clip
    // regions would otherwise recurse once per level.
    while (region && --region->reference_count == 0) {
        tt_draw_clip_region *next = region->next;
        free_array(region->points, region->point_count * 3);
        free_clip_plane_nodes(region->edge_planes);
        if (region->owner)
            release_reference(region->owner);
        pool_free(sizeof(tt_draw_clip_region), region);
        region = next;
    }
}

/* ---- part releases ---- */

void free_material_rendition(tt_material_rendition *material)
{
    if (!material)
        return;
    // The material is embedded in the record, not pointed to. This call gives back what the
    // material holds, and its own bytes go with the record below.
    release_material(&material->material);
    pool_free(sizeof(tt_material_rendition), material);
}

void release_material_rendition(tt_material_rendition *material) { drop(material, free_material_rendition); }

// Front and back may be the same record; it then carries one count for each slot and loses both
// here, so no test for equality is needed. The lights and the two pixel blocks may be shared with
// clones of this face and survive if another holder remains.
void free_face_rendition(tt_face_rendition *part)
{
    if (!part)
        return;
    release_material_rendition(part->front);
    release_material_rendition(part->back);
    release_light_list(part->lights);
    release_pixel_block(part->cached);
    release_pixel_block(part->user_pattern);
    pool_free(sizeof(tt_face_rendition), part);
}

void release_face_rendition(tt_face_rendition *part) { drop(part, free_face_rendition); }

// Releasing the cached lines leads back into this function when their last reference goes, so the
// recursion is as deep as cached lines are nested. A clone starts without cached parts, which
// means they are given back by the line that built them.
void free_line_rendition(tt_line_rendition *part)
{
    if (!part)
        return;
    release_material_rendition(part->material);
    release_light_list(part->lights);
    release_face_rendition(part->cached_face);
    release_line_rendition(part->cached_lines[0]);
    release_line_rendition(part->cached_lines[1]);
    free_line_style(part->style);
    pool_free(sizeof(tt_line_rendition), part);
}

void release_line_rendition(tt_line_rendition *part) { drop(part, free_line_rendition); }

// The cached lines are separate line parts with counts of their own and can bring down their
// materials and styles in turn. The glyph goes through the hook pair installed at this moment,
// which need not be the one that retained it.
void free_marker_rendition(tt_marker_rendition *part)
{
    if (!part)
        return;
    drop_glyph(part->glyph);
    release_material_rendition(part->material);
    release_light_list(part->lights);
    release_line_rendition(part->cached_lines[0]);
    release_line_rendition(part->cached_lines[1]);
    pool_free(sizeof(tt_marker_rendition), part);
}

void release_marker_rendition(tt_marker_rendition *part) { drop(part, free_marker_rendition); }

void free_text_rendition(tt_text_rendition *part)
{
    if (!part)
        return;
    // The font is a counted database object, unlike the material and the cached line, which are
    // rendition records. Giving up the wrong kind of count would corrupt the record, so each kind
    // keeps its own release call.
    if (part->font)
        release_reference(part->font);
    release_material_rendition(part->material);
    release_line_rendition(part->cached_line);
    pool_free(sizeof(tt_text_rendition), part);
}

// A map can have an entry count and no array; free_array tests the pointer first, so such a count
// does no harm.
void free_index_array_part(tt_color_map_rendition *part)
{
    if (!part)
        return;
    free_array(part->entries, part->entry_count);
    pool_free(sizeof(tt_color_map_rendition), part);
}

// The condition words are owned by this part alone, while the colour map, image and line are
// counted and may live on in a clone. The array is freed by `condition_words`, so that field has
// to match its length.
void free_window_rendition(tt_window_rendition *part)
{
    if (!part)
        return;
    release_color_map_part(part->color_map);
    if (part->image)
        release_reference(part->image);
    release_line_rendition(part->line);
    free_line_style(part->hidden_line_pattern);
    free_array(part->conditions, part->condition_words);
    pool_free(sizeof(tt_window_rendition), part);
}

// The four matrix slots are released one by one even if they name the same record. A new root's
// transform part relies on this: its single identity matrix has count 4, and these four calls take
// it to 0.
void free_transform_rendition(tt_transform_rendition *part)
{
    if (!part)
        return;
    if (part->camera)
        release_reference(&part->camera->header);
    release_matrix_record(part->complete);
    release_matrix_record(part->modelling);
    release_matrix_record(part->matrices[0]);
    release_matrix_record(part->matrices[1]);
    release_cutting_planes(part->cutting_planes);
    release_draw_clip_region(part->clip_region);
    pool_free(sizeof(tt_transform_rendition), part);
}

void free_pixel_rendition(tt_extent_rendition *part)
{
    if (!part)
        return;
    if (part->image)
        release_reference(part->image);
    release_pixel_block(part->cached);
    pool_free(sizeof(tt_extent_rendition), part);
}

// The glyphs are dropped before the pointer array is freed, since the loop reads them from it. The
// loop does not test the array itself, so a part without an array must have an entry count of 0;
// clone_glyph_rendition keeps that rule.
void free_glyph_list_rendition(tt_glyph_rendition *part)
{
    if (!part)
        return;
    for (int32_t i = 0; i < part->entry_count; ++i)
        drop_glyph(part->glyphs[i]);
    free_array(part->glyphs, part->entry_count);
    free_array(part->hashes, part->entry_count);
    pool_free(sizeof(tt_glyph_rendition), part);
}

// The same order holds for styles: first the references, then the arrays that list them. `solid`
// stands outside the array and has its own reference, so it is given back separately even when the
// list is empty.
void free_line_style_list_rendition(tt_line_style_rendition *part)
{
    if (!part)
        return;
    for (int32_t i = 0; i < part->entry_count; ++i)
        free_line_style(part->styles[i]);
    free_array(part->styles, part->entry_count);
    free_array(part->hashes, part->entry_count);
    free_line_style(part->solid);
    pool_free(sizeof(tt_line_style_rendition), part);
}

// Texture slots may be empty and are tested one by one, but the array is not, so an entry count
// above 0 requires one. The definitions are database objects and lose one reference per slot that
// names them.
void free_pair_array_part(tt_texture_rendition *part)
{
    if (!part)
        return;
    for (int32_t i = 0; i < part->entry_count; ++i)
        if (part->textures[i])
            release_reference(&part->textures[i]->header);
    free_array(part->textures, part->entry_count);
    free_array(part->hashes, part->entry_count);
    pool_free(sizeof(tt_texture_rendition), part);
}

void free_pair_list_part(tt_user_options_rendition *part)
{
    if (!part)
        return;
    free_array(part->pairs, part->pair_count);
    pool_free(sizeof(tt_user_options_rendition), part);
}

/* ---- part clones ---- */

tt_material_rendition *clone_material_rendition(tt_net_rendition *rendition, const tt_material_rendition *record)
{
    tt_material_rendition *copy = copy_record(record);
    copy_material(&copy->material, &record->material);
    // The rendition's colour values stand whether or not a channel flag
    // names them: the draw side reads them as they are.
    std::memcpy(copy->material.channel_colors, record->material.channel_colors,
                sizeof copy->material.channel_colors);
    // The source keeps its count and serial in every clone. Whoever puts the copy in the source's
    // place has to give up that slot's reference, as writable_part and writable_material do.
    copy->serial = next_rendition_serial(rendition->display);
    copy->reference_count = 1;
    return copy;
}

// A shallow clone: the materials, lights and pixel blocks stay shared and each gains a reference.
// If front and back are one record with count 5, it stands at 7 afterwards. Code that will write a
// material must separate it as a further step, which modify_face_rendition does.
tt_face_rendition *clone_face_rendition(tt_net_rendition *rendition, const tt_face_rendition *record)
{
    tt_face_rendition *copy = copy_record(record);
    hold(copy->front);
    hold(copy->back);
    hold(copy->lights);
    hold(copy->cached);
    hold(copy->user_pattern);
    copy->serial = next_rendition_serial(rendition->display);
    copy->reference_count = 1;
    return copy;
}

tt_line_rendition *clone_line_rendition(tt_net_rendition *rendition, const tt_line_rendition *record)
{
    tt_line_rendition *copy = copy_record(record);
    hold(copy->material);
    hold(copy->lights);
    if (copy->style)
        retain_line_style(copy->style);
    // Derived parts belong to the part that built them.
    copy->cached_face = nullptr;
    // Clearing these is also what keeps the counts right: no reference was taken for the cached
    // parts, so a pointer left in the copy would be released once too often when the copy is
    // freed.
    copy->cached_lines[0] = nullptr;
    copy->cached_lines[1] = nullptr;
    copy->serial = next_rendition_serial(rendition->display);
    copy->reference_count = 1;
    return copy;
}

tt_marker_rendition *clone_marker_rendition(tt_net_rendition *rendition, const tt_marker_rendition *record)
{
    tt_marker_rendition *copy = copy_record(record);
    hold(copy->material);
    hold(copy->lights);
    hold_glyph(copy->glyph);
    // The cached lines are left with the source marker, as in clone_line_rendition; no reference
    // is taken for them, so the copied pointers must not stay.
    copy->cached_lines[0] = nullptr;
    copy->cached_lines[1] = nullptr;
    copy->serial = next_rendition_serial(rendition->display);
    copy->reference_count = 1;
    return copy;
}

tt_text_rendition *clone_text_rendition(tt_net_rendition *rendition, const tt_text_rendition *record)
{
    tt_text_rendition *copy = copy_record(record);
    hold(copy->material);
    hold_object(copy->font);
    // Unlike line and marker clones, a text clone goes on sharing the cached line and so has to
    // count it. free_text_rendition gives that reference back.
    hold(copy->cached_line);
    copy->serial = next_rendition_serial(rendition->display);
    copy->reference_count = 1;
    return copy;
}

tt_window_rendition *clone_window_rendition(tt_net_rendition *rendition, const tt_window_rendition *record)
{
    tt_window_rendition *copy = copy_record(record);
    hold(copy->color_map);
    hold_object(copy->image);
    hold(copy->line);
    if (copy->hidden_line_pattern)
        retain_line_style(copy->hidden_line_pattern);
    // The byte copy left `conditions` aimed at the source's array, which the source will free. The
    // clone therefore gets its own array, or none together with a word count of 0.
    copy->conditions = copy_array(record->conditions, record->condition_words);
    if (!copy->conditions)
        copy->condition_words = 0;
    copy->serial = next_rendition_serial(rendition->display);
    copy->reference_count = 1;
    return copy;
}

tt_extent_rendition *clone_extent_rendition(tt_net_rendition *rendition, const tt_extent_rendition *record)
{
    tt_extent_rendition *copy = copy_record(record);
    hold_object(copy->image);
    hold(copy->cached);
    copy->serial = next_rendition_serial(rendition->display);
    copy->reference_count = 1;
    return copy;
}

tt_transform_rendition *clone_transform_rendition(tt_net_rendition *rendition, const tt_transform_rendition *record)
{
    tt_transform_rendition *copy = copy_record(record);
    // Each slot is counted even where several name one record, to match the four releases in
    // free_transform_rendition. Cloning a new root's transform takes the shared identity matrix
    // from 4 to 8 references. Writing into a matrix after the clone would change it for every
    // holder; a new matrix has to be put in the slot instead.
    hold_matrix(copy->complete);
    hold_matrix(copy->modelling);
    hold_matrix(copy->matrices[0]);
    hold_matrix(copy->matrices[1]);
    if (copy->camera)
        add_reference(&copy->camera->header);
    hold(copy->cutting_planes);
    // Only the head of the clip region chain gains a reference. The regions behind it are kept by
    // the links in front of them, as release_draw_clip_region expects.
    hold(copy->clip_region);
    copy->cached = 0;
    copy->serial = next_rendition_serial(rendition->display);
    copy->reference_count = 1;
    return copy;
}

tt_glyph_rendition *clone_glyph_rendition(tt_net_rendition *rendition, const tt_glyph_rendition *record)
{
    tt_glyph_rendition *copy = copy_record(record);
    // Both arrays are duplicated before the glyphs are held. The loop below then counts exactly
    // the pointers the copy owns, and free_glyph_list_rendition will drop the same number through
    // the copy's own entry count.
    copy->glyphs = copy_array(record->glyphs, record->entry_count);
    copy->hashes = copy_array(record->hashes, record->entry_count);
    if (!copy->glyphs)
        copy->entry_count = 0;
    for (int32_t i = 0; i < copy->entry_count; ++i)
        hold_glyph(copy->glyphs[i]);
    copy->serial = next_rendition_serial(rendition->display);
    copy->reference_count = 1;
    return copy;
}

tt_line_style_rendition *clone_line_style_rendition(tt_net_rendition *rendition,
                                                    const tt_line_style_rendition *record)
{
    tt_line_style_rendition *copy = copy_record(record);
    copy->styles = copy_array(record->styles, record->entry_count);
    copy->hashes = copy_array(record->hashes, record->entry_count);
    // Without an array the count has to be 0, because the loop below and the one in
    // free_line_style_list_rendition index the array by count alone.
    if (!copy->styles)
        copy->entry_count = 0;
    for (int32_t i = 0; i < copy->entry_count; ++i)
        if (copy->styles[i])
            retain_line_style(copy->styles[i]);
    if (copy->solid)
        retain_line_style(copy->solid);
    copy->serial = next_rendition_serial(rendition->display);
    copy->reference_count = 1;
    return copy;
}

tt_texture_rendition *clone_texture_rendition(tt_net_rendition *rendition, const tt_texture_rendition *record)
{
    tt_texture_rendition *copy = copy_record(record);
    copy->textures = copy_array(record->textures, record->entry_count);
    copy->hashes = copy_array(record->hashes, record->entry_count);
    if (!copy->textures)
        copy->entry_count = 0;
    // Each copy holds its definitions, so that a rendition kept beyond
    // one update (hidden-line state, window deferrals, driver caches)
    // outlives a texture redefined in between.
    for (int32_t i = 0; i < copy->entry_count; ++i)
        if (copy->textures[i])
            add_reference(&copy->textures[i]->header);
    copy->serial = next_rendition_serial(rendition->display);
    copy->reference_count = 1;
    return copy;
}

tt_user_options_rendition *clone_user_options_rendition(tt_net_rendition *rendition,
                                                        const tt_user_options_rendition *record)
{
    tt_user_options_rendition *copy = copy_record(record);
    copy->pairs = copy_array(record->pairs, record->pair_count);
    // Keeps the count and the array in step: a part with no pairs has a null array and a count of
    // 0. The pairs are copied as bytes, and nothing they contain is retained.
    if (!copy->pairs)
        copy->pair_count = 0;
    copy->serial = next_rendition_serial(rendition->display);
    copy->reference_count = 1;
    return copy;
}

tt_color_map_rendition *clone_color_map_rendition(tt_net_rendition *rendition,
                                                  const tt_color_map_rendition *record)
{
    tt_color_map_rendition *copy = copy_record(record);
    // A colour-mapped display keeps the map's entry count without device
    // entries: the count stays, whether or not there is an array to copy.
    copy->entries = copy_array(record->entries, record->entry_count);
    copy->serial = next_rendition_serial(rendition->display);
    copy->reference_count = 1;
    return copy;
}

tt_cutting_planes *clone_cutting_planes(tt_net_rendition *rendition, const tt_cutting_planes *record)
{
    tt_cutting_planes *copy = copy_record(record);
    // The three chains are copied in depth, so planes can be added to or removed from the clone
    // without changing what the source's holders see. The cost grows with the number of planes,
    // unlike clones that only raise counts.
    copy->sections = copy_plane_lists(record->sections);
    copy->sets = copy_plane_lists(record->sets);
    copy->disjoint_sets = copy_plane_lists(record->disjoint_sets);
    copy->serial = next_rendition_serial(rendition->display);
    copy->reference_count = 1;
    return copy;
}

namespace {

/* Plain copies: the part holds nothing counted or owned. */
template <typename T>
T *clone_plain(tt_net_rendition *rendition, const T *record)
{
    // This is right only while T holds no counted or owned pointer. A part that gains one needs
    // its own clone and its own free function in place of free_plain.
    T *copy = copy_record(record);
    copy->serial = next_rendition_serial(rendition->display);
    copy->reference_count = 1;
    return copy;
}

} // namespace

tt_options_rendition *clone_options_rendition(tt_net_rendition *rendition, const tt_options_rendition *record)
{
    return clone_plain(rendition, record);
}

tt_geometry_rendition *clone_geometry_rendition(tt_net_rendition *rendition, const tt_geometry_rendition *record)
{
    return clone_plain(rendition, record);
}

tt_effects_rendition *clone_effects_rendition(tt_net_rendition *rendition, const tt_effects_rendition *record)
{
    return clone_plain(rendition, record);
}

tt_callback_rendition *clone_callback_rendition(tt_net_rendition *rendition, const tt_callback_rendition *record)
{
    return clone_plain(rendition, record);
}

tt_spare_rendition *clone_spare_rendition(tt_net_rendition *rendition, const tt_spare_rendition *record)
{
    return clone_plain(rendition, record);
}

tt_flags_rendition *clone_flags_rendition(tt_net_rendition *rendition, const tt_flags_rendition *record)
{
    // This one sets its fields singly instead of copying the record whole. A field added to the
    // flags record has to be set here too, or clones would not carry it.
    auto *copy = static_cast<tt_flags_rendition *>(pool_alloc(sizeof(tt_flags_rendition)));
    copy->words[0] = record->words[0];
    copy->words[1] = record->words[1];
    copy->serial = next_rendition_serial(rendition->display);
    copy->reference_count = 1;
    return copy;
}

/* ---- roots ---- */

namespace {

/* The one identity matrix of a new root's transform part, with `holders`
 * references. */
tt_matrix *new_identity_matrix(tt_display *display, int32_t holders)
{
    // `holders` has to equal the number of slots the caller fills with the matrix, since each of
    // those slots will release it once.
    auto *matrix = static_cast<tt_matrix *>(pool_alloc_zeroed(sizeof(tt_matrix)));
    identity_matrix_record(matrix);
    matrix->reference_count = holders;
    matrix->serial = next_rendition_serial(display);
    return matrix;
}

// The order is left, right, bottom, top, not two corner points; set_extents uses the same order
// for its floats.
void set_rectangle(int32_t *rectangle, int32_t left, int32_t right, int32_t bottom, int32_t top)
{
    rectangle[0] = left;
    rectangle[1] = right;
    rectangle[2] = bottom;
    rectangle[3] = top;
}

void set_extents(float *extents, float left, float right, float bottom, float top)
{
    extents[0] = left;
    extents[1] = right;
    extents[2] = bottom;
    extents[3] = top;
}

} // namespace

// Builds a root in which every part slot is filled. The modifiers read a part's count without a
// null test, so a slot added to the root has to be given a record here, as well as a line in
// clone_net_rendition and one in free_net_rendition.
tt_net_rendition *new_display_rendition(tt_display *display)
{
    auto *root = static_cast<tt_net_rendition *>(pool_alloc_zeroed(sizeof(tt_net_rendition)));
    root->reference_count = 1;
    root->serial = next_rendition_serial(display);
    root->display = display;

    root->flags = new_part<tt_flags_rendition>(display);

    tt_window_rendition *window = new_part<tt_window_rendition>(display);
    window->color_map = new_part<tt_color_map_rendition>(display);
    root->window = window;

    // One record of each family serves every slot of that family until a
    // slot is written.
    tt_line_rendition *line = new_part<tt_line_rendition>(display);
    // The count replaces the 1 that new_part set, one for each of the three slots below. With it,
    // the first change to any of these slots sees a shared record and clones it, leaving the other
    // two slots as they were.
    line->reference_count = 3;
    root->line = root->edge = root->cut_edge = line;

    tt_face_rendition *face = new_part<tt_face_rendition>(display);
    face->reference_count = 2;
    root->face = root->cut_face = face;

    tt_material_rendition *material = new_part<tt_material_rendition>(display);
    material->material.opacity = 1.0f;
    // The count goes by the records that hold the material, not by root slots: `line` fills three
    // slots of the root but holds the material once, while `face` holds it twice.
    material->reference_count = 5;  // face front and back, line, text, marker
    face->front = face->back = material;
    line->material = material;

    tt_marker_rendition *marker = new_part<tt_marker_rendition>(display);
    marker->reference_count = 2;
    marker->material = material;
    root->marker = root->vertex = marker;

    tt_text_rendition *text = new_part<tt_text_rendition>(display);
    text->material = material;
    // A text font attribute that sets nothing, so that the part always
    // counts one; folding the root's defaults replaces it.
    text->font = new_object(sizeof(tt_text_font), TYPE_TEXT_FONT, nullptr);
    root->text = text;

    root->callbacks = new_part<tt_callback_rendition>(display);
    root->spare = new_part<tt_spare_rendition>(display);

    tt_geometry_rendition *geometry = new_part<tt_geometry_rendition>(display);
    geometry->image_tint[0] = geometry->image_tint[1] = geometry->image_tint[2] = 1.0f;
    root->geometry = geometry;

    root->glyphs = new_part<tt_glyph_rendition>(display);
    root->line_styles = new_part<tt_line_style_rendition>(display);
    root->options = new_part<tt_options_rendition>(display);
    root->textures = new_part<tt_texture_rendition>(display);

    tt_transform_rendition *transform = new_part<tt_transform_rendition>(display);
    // The 4 references belong to the complete, modelling and two numbered slots assigned just
    // below.
    tt_matrix *identity = new_identity_matrix(display, 4);
    transform->complete = transform->modelling = identity;
    transform->matrices[0] = transform->matrices[1] = identity;
    transform->projection_mode = PROJECTION_MODE_AFFINE;
    transform->depth_range[0] = 0.0f;
    transform->depth_range[1] = 1.0f;
    set_rectangle(transform->pixel_rectangle, -1, 1, -1, 1);
    set_rectangle(transform->unframed_rectangle, -1, 1, -1, 1);
    transform->depth_scale = display->device.z_maximum;  // the depth buffer's largest value
    transform->maximum_depth = display->device.z_maximum;
    root->transform = transform;

    root->user_options = new_part<tt_user_options_rendition>(display);
    root->effects = new_part<tt_effects_rendition>(display);

    tt_extent_rendition *extent = new_part<tt_extent_rendition>(display);
    set_extents(extent->extents, -1.0f, 1.0f, -1.0f, 1.0f);
    set_extents(extent->visible_extents, -1.0f, 1.0f, -1.0f, 1.0f);
    set_rectangle(extent->pixel_extents, -1, 1, -1, 1);
    set_rectangle(extent->visible_pixel_extents, -1, 1, -1, 1);
    extent->pixel_aspect = 1.0f;
    root->extent = extent;
    return root;
}

// The new root shares every part with the old one: only counts go up, once per slot. A line record
// in three slots goes from 3 to 6. This makes a part the old root had to itself count 2, and that
// is how a later modifier knows it must clone it. The old root's own count is not changed.
tt_net_rendition *clone_net_rendition(tt_net_rendition *rendition)
{
    tt_net_rendition *copy = copy_record(rendition);
    copy->reference_count = 1;
    copy->serial = next_rendition_serial(rendition->display);
    hold(copy->flags);
    hold(copy->callbacks);
    hold(copy->cut_face);
    hold(copy->cut_edge);
    hold(copy->window);
    hold(copy->edge);
    hold(copy->face);
    hold(copy->geometry);
    hold(copy->glyphs);
    hold(copy->line);
    hold(copy->line_styles);
    hold(copy->marker);
    hold(copy->options);
    hold(copy->text);
    hold(copy->textures);
    hold(copy->transform);
    hold(copy->user_options);
    hold(copy->vertex);
    hold(copy->effects);
    hold(copy->extent);
    hold(copy->spare);
    return copy;
}

// Drops one holder and takes the root apart only when that was the last. For an untouched new
// root, the line record goes 3, 2, 1, 0 over cut_edge, edge and line. Its material goes from 5 to
// 3 with the face, 2 with the line, 1 with the text and 0 with the marker, where it is freed.
void free_net_rendition(tt_net_rendition *rendition)
{
    if (!rendition || --rendition->reference_count != 0)
        return;
    // One reference per slot: a part in three slots loses three.
    drop(rendition->flags, free_plain<tt_flags_rendition>);
    drop(rendition->callbacks, free_plain<tt_callback_rendition>);
    drop(rendition->cut_face, free_face_rendition);
    drop(rendition->cut_edge, free_line_rendition);
    drop(rendition->window, free_window_rendition);
    drop(rendition->edge, free_line_rendition);
    drop(rendition->face, free_face_rendition);
    drop(rendition->geometry, free_plain<tt_geometry_rendition>);
    drop(rendition->glyphs, free_glyph_list_rendition);
    drop(rendition->line, free_line_rendition);
    drop(rendition->line_styles, free_line_style_list_rendition);
    drop(rendition->marker, free_marker_rendition);
    drop(rendition->options, free_plain<tt_options_rendition>);
    drop(rendition->text, free_text_rendition);
    drop(rendition->textures, free_pair_array_part);
    drop(rendition->transform, free_transform_rendition);
    drop(rendition->user_options, free_pair_list_part);
    drop(rendition->vertex, free_marker_rendition);
    drop(rendition->effects, free_plain<tt_effects_rendition>);
    drop(rendition->extent, free_pixel_rendition);
    drop(rendition->spare, free_plain<tt_spare_rendition>);
    pool_free(sizeof(tt_net_rendition), rendition);
}

/* ---- modifiers ---- */

namespace {

/* The root itself when it has one holder, else a clone that the caller
 * owns. */
tt_net_rendition *writable_root(tt_net_rendition *rendition)
{
    // The original keeps its count when a clone is made, so the caller then holds two roots and
    // still has to free the original when done with it. When nothing is cloned, the same pointer
    // comes back and its serial is unchanged. Callers must therefore go on with the returned root
    // and compare it with the one they passed in.
    return rendition->reference_count == 1 ? rendition : clone_net_rendition(rendition);
}

/* Makes the part in `slot` of `root` (a root with one holder) its own:
 * a shared part is cloned and the old one loses the slot's reference. */
template <typename T>
void writable_part(tt_net_rendition *root, T **slot, T *(*clone)(tt_net_rendition *, const T *),
                   void (*release)(T *))
{
    T *part = *slot;
    if (part->reference_count == 1)
        return;
    *slot = clone(root, part);
    // The clone is made first, while the old part still holds everything it refers to. The count
    // was above 1, so this only gives up the slot's reference and the other holders keep the part.
    drop(part, release);
}

// `slot` must lie in a part that already has a single holder, or storing the new pointer would
// change the material for other roots as well. The clone starts with count 1 for this slot. An
// empty slot is left empty.
void writable_material(tt_net_rendition *root, tt_material_rendition **slot)
{
    tt_material_rendition *material = *slot;
    if (!material || material->reference_count == 1)
        return;
    *slot = clone_material_rendition(root, material);
    --material->reference_count;  // still held elsewhere: it was above 1
}

// The root has to come before the part. If a root with 2 holders has an options part with count 1,
// cloning the root raises that part to 2; writable_part then sees it as shared, stores a clone
// with count 1 in the new root and takes the old part back to 1. Testing the part first would find
// 1 and let the caller write into the other holder's part.
template <typename T>
tt_net_rendition *modify_part(tt_net_rendition *rendition, T *tt_net_rendition::*member,
                              T *(*clone)(tt_net_rendition *, const T *), void (*release)(T *))
{
    tt_net_rendition *root = writable_root(rendition);
    writable_part(root, &(root->*member), clone, release);
    return root;
}

tt_net_rendition *modify_line_type(tt_net_rendition *rendition, tt_line_rendition *tt_net_rendition::*member,
                                   bool material)
{
    tt_net_rendition *root = modify_part(rendition, member, clone_line_rendition, free_line_rendition);
    // The material slot is looked up after the line part has become private, so it is the new
    // part's slot. From a new root, cloning the line takes the material from 5 to 6; the material
    // is then cloned with count 1 and the old one returns to 5.
    if (material)
        writable_material(root, &(root->*member)->material);
    return root;
}

tt_net_rendition *modify_marker_type(tt_net_rendition *rendition, tt_marker_rendition *tt_net_rendition::*member)
{
    tt_net_rendition *root = modify_part(rendition, member, clone_marker_rendition, free_marker_rendition);
    // The marker's material is always separated here, so the caller may write both the marker part
    // and its material values in place.
    writable_material(root, &(root->*member)->material);
    return root;
}

} // namespace

tt_net_rendition *modify_face_rendition(tt_net_rendition *rendition)
{
    tt_net_rendition *root =
        modify_part(rendition, &tt_net_rendition::face, clone_face_rendition, free_face_rendition);
    tt_face_rendition *face = root->face;
    if (face->front && face->front == face->back) {
        // One record in both slots carries two of its counts from this
        // part; only a third holder makes it shared.
        tt_material_rendition *material = face->front;
        // With a new root, cloning the face takes the material from 5 to 7. Being above 2, it is
        // cloned once with count 2 for front and back, and the old record returns to 5. A count of
        // exactly 2 means both references are this face's own, and the record is kept.
        if (material->reference_count > 2) {
            tt_material_rendition *copy = clone_material_rendition(root, material);
            copy->reference_count = 2;
            material->reference_count -= 2;
            face->front = face->back = copy;
        }
    } else {
        // Front and back are different records here, or one or both are empty, so each is tested
        // against a single holder.
        writable_material(root, &face->front);
        writable_material(root, &face->back);
    }
    return root;
}

// Only the face part itself becomes private. Its front and back materials may still be shared, so
// a caller can store another material in the slot but may not write into the one it finds there.
tt_net_rendition *modify_cut_face_rendition(tt_net_rendition *rendition)
{
    return modify_part(rendition, &tt_net_rendition::cut_face, clone_face_rendition, free_face_rendition);
}

tt_net_rendition *modify_line_rendition(tt_net_rendition *rendition)
{
    return modify_line_type(rendition, &tt_net_rendition::line, true);
}

tt_net_rendition *modify_edge_rendition(tt_net_rendition *rendition)
{
    return modify_line_type(rendition, &tt_net_rendition::edge, true);
}

// Passing false leaves the cut edge's material shared where it was. The caller may change fields
// of the line part, but not values inside its material.
tt_net_rendition *modify_cut_edge_rendition(tt_net_rendition *rendition)
{
    return modify_line_type(rendition, &tt_net_rendition::cut_edge, false);
}

tt_net_rendition *modify_marker_rendition(tt_net_rendition *rendition)
{
    return modify_marker_type(rendition, &tt_net_rendition::marker);
}

tt_net_rendition *modify_vertex_rendition(tt_net_rendition *rendition)
{
    return modify_marker_type(rendition, &tt_net_rendition::vertex);
}

// The text part becomes private, while its material, font and cached line can still have other
// holders; those slots are to be replaced, not written through.
tt_net_rendition *modify_text_rendition(tt_net_rendition *rendition)
{
    return modify_part(rendition, &tt_net_rendition::text, clone_text_rendition, free_text_rendition);
}

tt_net_rendition *modify_options_rendition(tt_net_rendition *rendition)
{
    return modify_part(rendition, &tt_net_rendition::options, clone_options_rendition,
                       free_plain<tt_options_rendition>);
}

tt_net_rendition *modify_geometry_rendition(tt_net_rendition *rendition)
{
    return modify_part(rendition, &tt_net_rendition::geometry, clone_geometry_rendition,
                       free_plain<tt_geometry_rendition>);
}

tt_net_rendition *modify_effects_rendition(tt_net_rendition *rendition)
{
    return modify_part(rendition, &tt_net_rendition::effects, clone_effects_rendition,
                       free_plain<tt_effects_rendition>);
}

// The conditions array is private after this call, but the colour map has its own count and may
// still be shared with other window parts.
tt_net_rendition *modify_window_rendition(tt_net_rendition *rendition)
{
    return modify_part(rendition, &tt_net_rendition::window, clone_window_rendition, free_window_rendition);
}

tt_net_rendition *modify_extent_rendition(tt_net_rendition *rendition)
{
    return modify_part(rendition, &tt_net_rendition::extent, clone_extent_rendition, free_pixel_rendition);
}

// The clone duplicates the entry arrays, so they can be changed without affecting other holders. A
// glyph put in place of another needs a reference of its own, since freeing the part drops one for
// each entry.
tt_net_rendition *modify_glyph_rendition(tt_net_rendition *rendition)
{
    return modify_part(rendition, &tt_net_rendition::glyphs, clone_glyph_rendition, free_glyph_list_rendition);
}

tt_net_rendition *modify_line_style_rendition(tt_net_rendition *rendition)
{
    return modify_part(rendition, &tt_net_rendition::line_styles, clone_line_style_rendition,
                       free_line_style_list_rendition);
}

tt_net_rendition *modify_callback_rendition(tt_net_rendition *rendition)
{
    return modify_part(rendition, &tt_net_rendition::callbacks, clone_callback_rendition,
                       free_plain<tt_callback_rendition>);
}

tt_net_rendition *modify_user_options_rendition(tt_net_rendition *rendition)
{
    return modify_part(rendition, &tt_net_rendition::user_options, clone_user_options_rendition,
                       free_pair_list_part);
}

// The slots of the part may be changed afterwards, but the matrices, cutting planes and clip
// regions they name can still be shared with other transform parts.
tt_net_rendition *modify_transform_rendition(tt_net_rendition *rendition)
{
    return modify_part(rendition, &tt_net_rendition::transform, clone_transform_rendition,
                       free_transform_rendition);
}

tt_net_rendition *modify_flags_rendition(tt_net_rendition *rendition)
{
    return modify_part(rendition, &tt_net_rendition::flags, clone_flags_rendition, free_plain<tt_flags_rendition>);
}

/* ---- hooks ---- */

tt_rendition_glyph_hooks set_rendition_glyph_hooks(const tt_rendition_glyph_hooks *hooks)
{
    tt_rendition_glyph_hooks old = glyph_hooks;
    // Null installs an empty pair, with which hold_glyph and drop_glyph do nothing. Glyphs already
    // held by parts are not revisited: a reference taken through the old pair is later dropped
    // through whichever pair is then installed. The old pair is returned so that a caller can put
    // it back.
    glyph_hooks = hooks ? *hooks : tt_rendition_glyph_hooks{};
    return old;
}
