/*
 * show_keys.cpp - questions about keys and the objects they name: the kind
 * of object (TC_Show_Key_Type, TC_Show_LOD_Type), the state of a key
 * (TC_Show_Key_Status, TC_KShow_Original_Key), owners, segments, and where
 * includes and styles lead.
 *
 * Keys come from callers and may name nothing: every lookup goes through
 * the key tables (runtime/object.h), which answer null for a key whose
 * object is gone, so no key is ever turned into an address by arithmetic.
 * The kind, level, status and original-key queries read under the shared
 * side of the database lock; the others are single-record lookups, which
 * take the shared side too when they are the outermost entry of a call, so
 * that a record is not freed under them by another thread.
 */
#include <algorithm>
#include <cstring>

#include "attributes/attributes.h"
#include "attributes/conditions.h"
#include "database/geometry_insert.h"
#include "database/geometry_records.h"
#include "database/pathnames.h"
#include "database/search_types.h"
#include "database/segments.h"
#include "geometry/cutting_sections.h"
#include "database/geometry_words.h"
#include "geometry/shell_attributes.h"
#include "queries/outermost_section.h"
#include "queries/show_queries.h"
#include "runtime/format.h"
#include "runtime/system_options.h"
#include "runtime/world.h"
#include "tolvar.h"

// Answers questions about keys by finding the live object a key names and reading a few fields of
// its record. Most entry points take the same path: enter_routine gives the thread context, an
// outermost shared section is held until the return, a lookup helper finds the object, and the
// answer goes out as a word, a pathname or a key. When a lookup fails, key results are NO_KEY, and
// text buffers stay untouched unless the answer is the word "invalid". The functions counting
// levels and parts also serve the existence queries, which call them with the lock already held.
bool show_accepts(const tt_object_header *object)
{
    // Must come before the type is read: show_object_by_key hands over whatever the key lookup
    // returned, which is null for a key whose object is gone.
    if (!live(object))
        return false;
    const int type = object->type;
    return type == TYPE_STYLE || is_geometry_type(type) || type == TYPE_INCLUDE || type == TYPE_SEGMENT;
}

// Narrows the plain key lookup to the kinds show_accepts admits, so callers treat an unknown key,
// a dead object and an object of another kind alike, as null. Routines that need one exact type
// call find_object_by_key themselves.
tt_object_header *show_object_by_key(TC_Key key)
{
    tt_object_header *object = find_object_by_key(nullptr, key);
    return show_accepts(object) ? object : nullptr;
}

// Returns -1 for null and for anything that is not a light, so object_kind_word can switch on the
// result without testing the type first. The cast is valid only after the type test.
int32_t light_kind_of(const tt_object_header *object)
{
    if (!object || object->type != TYPE_LIGHT)
        return -1;
    return reinterpret_cast<const tt_light *>(object)->kind;
}

// The object must not be null: light_kind_of tolerates null, but the code after the switch reads
// the type directly. A light whose kind has no case here falls through to its plain type name.
const char *object_kind_word(const tt_object_header *object)
{
    switch (light_kind_of(object)) {
    case LIGHT_DISTANT:
        return "distant light";
    case LIGHT_LOCAL:
        return "local light";
    case LIGHT_SPOT:
        return "spot light";
    case LIGHT_AREA:
        return "area light";
    default:
        break;
    }
    // The number of planes decides the word: a record with 3 planes is a "cutting section", while
    // one with a single plane gets the name of its type.
    if (object->type == TYPE_CUTTING_PLANE && reinterpret_cast<const tt_cutting_section *>(object)->plane_count > 1)
        return "cutting section";
    return object_type_name(object->type);
}

int32_t result_buffer_size()
{
    return _TOLVAR ? result_string_length() : 1;
}

namespace {

// A null buffer means the caller does not want this result, so nothing is written. The word itself
// must not be null, since its length is measured here.
void write_word(char *out, const char *word)
{
    if (out)
        copy_result_string(out, word, static_cast<int32_t>(std::strlen(word)), -1);
}

void write_pathname(char *out, const tt_object_header *segment)
{
    if (out)
        format_result(out, "%p", segment);
}

/* The owning segment of an accepted object: null when the owner is the
 * system record (the root segment) or when the object has no owner (an
 * item filed in a level of detail). A geometry item's attributes and
 * styles are owned by a segment or an item: only a segment answers. */
tt_segment *owning_segment(const tt_object_header *object)
{
    // A null object is accepted, which lets TC_KShow_Owner_By_Key pass a failed lookup straight
    // in. The owner's type and liveness are both checked before the cast, so a null result does
    // not tell a missing owner from one that is not a live segment.
    tt_object_header *owner = object ? object->owner : nullptr;
    return owner && owner->type == TYPE_SEGMENT && live(owner) ? as_segment(owner) : nullptr;
}

/* The level-of-detail record of a shell, mesh or segment, or null. */
tt_lods *lods_of(tt_object_header *object)
{
    tt_object_header *record = nullptr;
    // Shells and meshes are read through the same tt_shell layout, so one cast serves both. Other
    // types leave the record null and so have no levels.
    if (object->type == TYPE_SHELL || object->type == TYPE_MESH)
        record = reinterpret_cast<tt_shell *>(object)->lods;
    else if (object->type == TYPE_SEGMENT)
        record = reinterpret_cast<tt_segment *>(object)->lods;
    return live(record) ? reinterpret_cast<tt_lods *>(record) : nullptr;
}

/* The live include of a key and the segment it leads to, or null. */
tt_segment *include_segment_of(TC_Key key, tt_include **include)
{
    tt_object_header *object = find_object_by_key(nullptr, key);
    if (!live(object) || object->type != TYPE_INCLUDE)
        return nullptr;
    // An include can outlive the usefulness of its target, so the target's own liveness is tested
    // as well as that of the include.
    tt_segment *target = include_target(object);
    if (!target || !live(&target->header))
        return nullptr;
    // Set only once the target has passed its checks. A caller that gets a non-null segment may
    // therefore use the include without testing it, and on failure its variable keeps its old
    // value.
    if (include)
        *include = reinterpret_cast<tt_include *>(object);
    return target;
}

/* The live style reference of a key and its source segment, or null. */
tt_segment *style_segment_of(TC_Key key, tt_style_reference **style)
{
    tt_object_header *object = find_object_by_key(nullptr, key);
    if (!live(object) || object->type != TYPE_STYLE)
        return nullptr;
    auto *reference = reinterpret_cast<tt_style_reference *>(object);
    // Same contract as include_segment_of: the reference and its source must both be live, and the
    // out parameter is written only on success.
    tt_segment *source = as_segment(reference->source);
    if (!source || !live(&source->header))
        return nullptr;
    if (style)
        *style = reference;
    return source;
}

} // namespace

// Counts the live items filed at one level, stopping at the limit so that callers pay only for
// what they need to know. Levels run from 1 to LOD_LEVEL_LISTS; level 0 stands for the object
// itself and gives 0 here, as does a level out of range. The variable behind first is written only
// when a live item is found, so callers start it at null.
int32_t count_lod_items(tt_object_header *object, int32_t level, int32_t limit, tt_object_header **first)
{
    tt_lods *lods = object && level > 0 && level <= LOD_LEVEL_LISTS ? lods_of(object) : nullptr;
    int32_t count = 0;
    // Level 1 is stored at index 0. Dead items are still linked in the list, so they are stepped
    // over without using up the limit.
    if (lods)
        for (tt_object_header *item = lods->levels[level - 1]; item && count < limit; item = item->next)
            if (live(item)) {
                if (count == 0 && first)
                    *first = item;
                ++count;
            }
    return count;
}

// Counts levels that hold something, not items, so a limit of 1 is enough for each. With 3, 0 and
// 1 live items on three levels the result is 2; a level whose items are all dead adds nothing.
int32_t count_lod_levels(tt_object_header *object)
{
    int32_t levels = 0;
    for (int32_t level = 1; level <= LOD_LEVEL_LISTS; ++level)
        if (count_lod_items(object, level, 1, nullptr) > 0)
            ++levels;
    return levels;
}

namespace {

const tt_shell *shell_or_mesh(const tt_object_header *item)
{
    return item && (item->type == TYPE_SHELL || item->type == TYPE_MESH) ? reinterpret_cast<const tt_shell *>(item)
                                                                          : nullptr;
}

const tt_polycylinder *polycylinder_of(const tt_object_header *item)
{
    return item && item->type == TYPE_POLYCYLINDER ? reinterpret_cast<const tt_polycylinder *>(item) : nullptr;
}

/* The explicit end normals of a polycylinder: 0, 1 or 2. */
int32_t end_normal_count(const tt_polycylinder *p)
{
    // The parentheses matter, because + binds tighter than ?: and without them the second end
    // would become part of the first condition.
    return ((p->cap_normal_flags & CAP_NORMAL_START) ? 1 : 0) + ((p->cap_normal_flags & CAP_NORMAL_END) ? 1 : 0);
}

/* A polycylinder's counters: its points with a face colour (by value or
 * index), with an edge colour, and its ends with a normal of their own. */
int32_t count_polycylinder_parts(const tt_polycylinder *p, const tt_part_kinds &k)
{
    int64_t sum = 0;
    // A polycylinder without point colours has no such record, yet its end normals are still
    // counted below.
    if (const tt_polycylinder_colors *c = p->vertex_colors) {
        // Colours by value and by index are kept in separate counters and added: 2 by value and 1
        // by index give 3. Negative counters are taken as 0, and the first operand is widened so
        // that the addition is done in 64 bits.
        if (k.vertices[PART_VERTEX_FACE_COLOR])
            sum += static_cast<int64_t>(std::max(c->face_color_count, 0)) + std::max(c->face_index_count, 0);
        if (k.vertices[PART_VERTEX_EDGE_COLOR])
            sum += static_cast<int64_t>(std::max(c->edge_color_count, 0)) + std::max(c->edge_index_count, 0);
    }
    if (k.faces[PART_FACE_NORMAL])
        sum += end_normal_count(p);
    return sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

} // namespace

// Totals the stored counters of the asked kinds without visiting single faces, edges or vertices.
// Polycylinders keep different counters and branch off first; items that are neither polycylinder,
// shell nor mesh have no parts to count and give 0.
int32_t count_item_parts(const tt_object_header *item, const tt_part_kinds &k)
{
    if (const tt_polycylinder *p = polycylinder_of(item))
        return count_polycylinder_parts(p, k);
    const tt_shell *shell = shell_or_mesh(item);
    if (!shell)
        return 0;
    const tt_face_attributes &f = shell->face;
    const tt_edge_attributes &e = shell->edge;
    const tt_vertex_attributes &v = shell->vertex;
    // The positions in k must agree with those in count_open_part and in the existence queries,
    // which set them by number or by PART_ constant. If only faces[0] and faces[1] are asked, a
    // shell with 3 face colours by value, 2 by index and 4 normals gives 5 + 4 = 9.
    const int32_t counts[] = {
        k.faces[0] ? f.color_count + f.index_count : 0,
        k.faces[1] ? f.normal_count : 0,
        k.faces[2] ? f.pattern_count : 0,
        k.faces[3] ? f.visible_count + f.invisible_count : 0,
        k.edges[0] ? e.color_count + e.index_count : 0,
        k.edges[1] ? e.normal_count : 0,
        k.edges[2] ? e.pattern_count : 0,
        k.edges[3] ? e.weight_count : 0,
        k.edges[4] ? e.visible_count + e.invisible_count : 0,
        k.vertices[0] ? v.face_color_count + v.face_index_count : 0,
        k.vertices[1] ? v.edge_color_count + v.edge_index_count : 0,
        k.vertices[2] ? v.marker_color_count + v.marker_index_count : 0,
        k.vertices[3] ? v.normal_count : 0,
        k.vertices[4] ? v.parameter_count : 0,
        k.vertices[5] ? v.marker_symbol_count : 0,
        k.vertices[6] ? v.marker_size_count : 0,
        k.vertices[7] ? v.visible_count + v.invisible_count : 0,
    };
    int64_t sum = 0;
    // A negative entry counts as 0 so that it cannot cancel out others, and the 64-bit sum is
    // capped at INT32_MAX instead of wrapping.
    for (int32_t c : counts)
        sum += c > 0 ? c : 0;
    return sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

// Looks at the flags of the one open face, edge or vertex, where count_item_parts reads totals for
// the whole item. Each asked kind adds at most 1, however many of its flag bits are set.
int32_t count_open_part(const tt_object_header *item, uint32_t open_kind, int32_t index, const tt_part_kinds &k)
{
    if (const tt_polycylinder *p = polycylinder_of(item)) {
        if (open_kind == OPEN_FACE) {
            // Face 0 is the start cap, face 1 the end cap.
            const int32_t bit = index == 0 ? CAP_NORMAL_START : index == 1 ? CAP_NORMAL_END : 0;
            // An index other than 0 or 1 leaves bit at 0 and so counts nothing.
            return k.faces[PART_FACE_NORMAL] && bit && (p->cap_normal_flags & bit) ? 1 : 0;
        }
        const tt_polycylinder_colors *c = p->vertex_colors;
        // Only vertices remain to be answered here: an open edge of a polycylinder gives 0. The
        // index is checked against point_count before the flags array is read.
        if (open_kind != OPEN_VERTEX || !c || !c->flags || index < 0 || index >= p->point_count)
            return 0;
        const uint8_t flags = c->flags[index];
        int32_t count = 0;
        if (k.vertices[PART_VERTEX_FACE_COLOR] && (flags & (POLYCYLINDER_FACE_COLOR | POLYCYLINDER_FACE_INDEX)))
            ++count;
        if (k.vertices[PART_VERTEX_EDGE_COLOR] && (flags & (POLYCYLINDER_EDGE_COLOR | POLYCYLINDER_EDGE_INDEX)))
            ++count;
        return count;
    }
    const tt_shell *shell = shell_or_mesh(item);
    if (!shell || index < 0)
        return 0;
    int32_t count = 0;
    // Passing two bits in one call makes them alternatives, so a face with FACE_COLOR or
    // FACE_INDEX set counts as one coloured face.
    const auto add = [&count](int32_t asked, uint32_t flags, uint32_t bits) {
        if (asked && (flags & bits))
            ++count;
    };
    if (open_kind == OPEN_FACE) {
        // The flags array may be absent, in which case no face has settings of its own. The same
        // two checks guard the edge and vertex branches.
        if (!shell->face.flags || index >= shell->face_count)
            return 0;
        const uint32_t flags = shell->face.flags[index];
        add(k.faces[0], flags, FACE_COLOR | FACE_INDEX);
        add(k.faces[1], flags, FACE_NORMAL);
        add(k.faces[2], flags, FACE_PATTERN);
        add(k.faces[3], flags, FACE_VISIBLE | FACE_INVISIBLE);
    } else if (open_kind == OPEN_EDGE) {
        if (!shell->edge.flags || index >= shell->edge_count)
            return 0;
        const uint32_t flags = shell->edge.flags[index];
        add(k.edges[0], flags, EDGE_COLOR | EDGE_INDEX);
        add(k.edges[1], flags, EDGE_NORMAL);
        add(k.edges[2], flags, EDGE_PATTERN);
        add(k.edges[3], flags, EDGE_WEIGHT);
        add(k.edges[4], flags, EDGE_VISIBLE | EDGE_INVISIBLE);
    } else if (open_kind == OPEN_VERTEX) {
        // Split vertices are numbered after the ordinary points, so the range covers both: with 8
        // points and 2 split vertices, indexes 0 to 9 are accepted.
        if (!shell->vertex.flags || index >= shell->point_count + shell->split_vertex_count)
            return 0;
        const uint32_t flags = static_cast<uint32_t>(shell->vertex.flags[index]);
        add(k.vertices[0], flags, VERTEX_FACE_COLOR | VERTEX_FACE_INDEX);
        add(k.vertices[1], flags, VERTEX_EDGE_COLOR | VERTEX_EDGE_INDEX);
        add(k.vertices[2], flags, VERTEX_MARKER_COLOR | VERTEX_MARKER_INDEX);
        add(k.vertices[3], flags, VERTEX_NORMAL);
        add(k.vertices[4], flags, VERTEX_PARAMETERS);
        add(k.vertices[5], flags, VERTEX_MARKER_SYMBOL);
        add(k.vertices[6], flags, VERTEX_MARKER_SIZE);
        add(k.vertices[7], flags, VERTEX_VISIBLE | VERTEX_INVISIBLE);
    }
    return count;
}

TC_API void TC_Show_Key_Type(TC_Key key, char *type)
{
    tt_thread_context *context = enter_routine("Show_Key_Type");
    tt_outermost_shared_section lock(context);
    if (tt_object_header *object = show_object_by_key(key))
        write_word(type, object_kind_word(object));
}

TC_API void TC_Show_LOD_Type(TC_Key key, int32_t level, char *type)
{
    tt_thread_context *context = enter_routine("Show_LOD_Type");
    tt_outermost_shared_section lock(context);
    tt_object_header *object = show_object_by_key(key);
    if (!object) {
        write_word(type, "invalid");
        return;
    }
    // Level 0 asks about the object itself and answers with the plain type name. Unlike
    // TC_Show_Key_Type, it does not tell the kinds of light apart or name cutting sections.
    if (level == 0) {
        write_word(type, object_type_name(object->type));
        return;
    }
    tt_object_header *only = nullptr;
    // A limit of 2 is enough to tell none, one and several apart. When the count is exactly 1,
    // only has been set, which the last branch relies on.
    const int32_t count = count_lod_items(object, level, 2, &only);
    if (count == 0)
        write_word(type, "invalid");
    else if (count > 1)
        write_word(type, "collection");
    else
        write_word(type, object_type_name(only->type));
}

TC_API void TC_Show_Key_Status(TC_Key key, char *status)
{
    tt_thread_context *context = enter_routine("Show_Key_Status");
    tt_outermost_shared_section lock(context);
    tt_object_header *object = show_object_by_key(key);
    if (!object)
        write_word(status, "invalid");
    else if (is_internal_key(key))
        write_word(status, "valid");
    else if (key_used_in_owner_scope(object->owner, object))
        write_word(status, "local");
    else
        write_word(status, "global");
}

TC_API TC_Key TC_KShow_Original_Key(TC_Key key)
{
    tt_thread_context *context = enter_routine("KShow_Original_Key");
    tt_outermost_shared_section lock(context);
    tt_object_header *object = show_object_by_key(key);
    return object ? object->internal_key : NO_KEY;
}

TC_API void TC_Show_Owner(const char *pathname, char *owner)
{
    tt_thread_context *context = enter_routine("Show_Owner");
    // The pathname is resolved before the lock is taken, and must match exactly one segment; none
    // or several leave the buffer untouched. The reference returned keeps the record in memory
    // until the release at the end.
    tt_segment *segment = hold_one_segment(pathname);
    if (!segment)
        return;
    {
        tt_outermost_shared_section lock(context);
        tt_segment *parent = owning_segment(&segment->header);
        // The segment may have been deleted between resolving the pathname and taking the lock, so
        // its liveness is tested again here. A live segment without an owning segment gets an
        // empty string, a deleted one gets no answer.
        if (live(&segment->header) && parent)
            write_pathname(owner, &parent->header);
        else if (live(&segment->header))
            write_word(owner, "");
    }
    // Balances the reference taken by hold_one_segment. An early return added above this line
    // would have to release it too.
    release_reference(&segment->header);
}

TC_API void TC_Show_Owner_By_Key(TC_Key key, char *owner)
{
    tt_thread_context *context = enter_routine("Show_Owner_By_Key");
    tt_outermost_shared_section lock(context);
    tt_object_header *object = show_object_by_key(key);
    if (!object || object->type == TYPE_STRING_CURSOR)
        return;
    // Three outcomes: a segment's pathname, an empty string when the owner is the system record,
    // and an untouched buffer otherwise, for example for an item filed in a level of detail, which
    // has no owner.
    if (tt_segment *parent = owning_segment(object))
        write_pathname(owner, &parent->header);
    else if (object->owner && object->owner->type == TYPE_WORLD)
        write_word(owner, "");
}

TC_API TC_Key TC_KShow_Owner_By_Key(TC_Key key)
{
    tt_thread_context *context = enter_routine("KShow_Owner_By_Key");
    tt_outermost_shared_section lock(context);
    tt_segment *parent = owning_segment(show_object_by_key(key));
    // A bad key, an object owned by the system record and an item without an owner all come back
    // as NO_KEY; the caller cannot tell them apart from this result.
    return parent ? parent->header.key : NO_KEY;
}

TC_API void TC_Show_Segment(TC_Key key, char *pathname)
{
    tt_thread_context *context = enter_routine("Show_Segment");
    tt_outermost_shared_section lock(context);
    tt_object_header *object = find_object_by_key(nullptr, key);
    // Looks the key up directly because only a segment is a valid answer; a key of another kind
    // leaves the buffer as it was.
    if (live(object) && object->type == TYPE_SEGMENT)
        write_pathname(pathname, object);
}

TC_API void TC_Show_Include_Segment(TC_Key key, char *pathname)
{
    tt_thread_context *context = enter_routine("Show_Include_Segment");
    tt_outermost_shared_section lock(context);
    if (tt_segment *target = include_segment_of(key, nullptr))
        write_pathname(pathname, &target->header);
}

TC_API TC_Key TC_KShow_Include_Segment(TC_Key key)
{
    tt_thread_context *context = enter_routine("KShow_Include_Segment");
    tt_outermost_shared_section lock(context);
    tt_segment *target = include_segment_of(key, nullptr);
    return target ? target->header.key : NO_KEY;
}

TC_API void TC_Show_Conditional_Include(TC_Key key, char *pathname, char *condition)
{
    tt_thread_context *context = enter_routine("Show_Conditional_Include");
    tt_outermost_shared_section lock(context);
    tt_include *include = nullptr;
    tt_segment *target = include_segment_of(key, &include);
    // With no live target neither buffer is written. Past this point include is known to be set,
    // which the read of its conditions depends on.
    if (!target)
        return;
    write_pathname(pathname, &target->header);
    // Each output is optional on its own: a null pathname is skipped inside write_pathname, a null
    // condition here.
    if (condition)
        format_condition_expression(condition, include->conditions);
}

TC_API void TC_Show_Style_Segment(TC_Key key, char *pathname)
{
    tt_thread_context *context = enter_routine("Show_Style_Segment");
    tt_outermost_shared_section lock(context);
    if (tt_segment *source = style_segment_of(key, nullptr))
        write_pathname(pathname, &source->header);
}

TC_API TC_Key TC_KShow_Style_Segment(TC_Key key)
{
    tt_thread_context *context = enter_routine("KShow_Style_Segment");
    tt_outermost_shared_section lock(context);
    tt_segment *source = style_segment_of(key, nullptr);
    return source ? source->header.key : NO_KEY;
}

TC_API void TC_Show_Conditional_Style(TC_Key key, char *pathname, char *condition)
{
    tt_thread_context *context = enter_routine("Show_Conditional_Style");
    tt_outermost_shared_section lock(context);
    tt_style_reference *style = nullptr;
    tt_segment *source = style_segment_of(key, &style);
    // Works as in TC_Show_Conditional_Include: a non-null source guarantees that style was set,
    // and on failure both buffers keep their contents.
    if (!source)
        return;
    write_pathname(pathname, &source->header);
    if (condition)
        format_condition_expression(condition, style->conditions);
}
