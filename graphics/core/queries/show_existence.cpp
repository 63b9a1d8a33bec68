/*
 * show_existence.cpp - how many items of given kinds exist: in the
 * segments a pathname names (TC_QShow_Existence), in the open item
 * (TC_Show_Existence) or in the item of a key (TC_Show_Existence_By_Key).
 *
 * The kinds come as a search-type specification (database/search_types.h).
 * A segment is counted by the walk the contents searches make, in its
 * counting form (queries/searches.h): the segment itself ("self"), its
 * interesting flag, its attributes (by kind or by the settings listed
 * after the kind's word), geometry with the string cursors of its texts,
 * includes and subsegments (a streaming segment's continuation counted as
 * its own), the includes and styles that refer to it, its levels of
 * detail and the items holding display lists. A geometry item counts its
 * local attributes the same way, the counters of its faces, edges and
 * vertices (a polycylinder's point colours and end normals), its levels
 * and its display-list holders. "first match" stops at the first count.
 * A specification that names no kind at all (empty, or only "first
 * match") counts everything. Segments are counted under the shared side
 * of the database lock.
 */
#include <cstdlib>
#include <cstring>
#include <vector>

#include "attributes/attributes.h"
#include "database/geometry_records.h"
#include "database/open_stack.h"
#include "database/pathnames.h"
#include "database/search_types.h"
#include "database/segments.h"
#include "queries/outermost_section.h"
#include "queries/matching_segments.h"
#include "queries/searches.h"
#include "queries/show_queries.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

/* Header flag bits the counts read: the interesting mark and the
 * bounding mark. */
constexpr uint8_t FLAG_INTERESTING = 0x10;
constexpr uint8_t FLAG_BOUNDING = OBJECT_TRACKS_BOUNDS;

/* Whether a filter names any kind to count; one that names none (an empty
 * specification, or "first match" alone) counts everything. */
bool names_a_kind(const tt_search_filter &f)
{
    if (f.pending)
        return false;
    for (int32_t code = 0; code < SEARCH_TYPE_COUNT; ++code)
        if (f.selected[code])
            return true;
    // Part words ("normal", "vertex color" ...) name kinds of their own.
    const auto any = [](const auto &flags) {
        for (int32_t flag : flags)
            if (flag)
                return true;
        return false;
    };
    return f.self || f.includer || f.styler || f.interesting || f.any_sub_item || f.any_attribute ||
           f.any_geometry || any(f.faces) || any(f.edges) || any(f.vertices) || any(f.lights);
}

/* Counts with "first match" in mind: after the first count nothing more
 * is added and the count is 1. */
class tt_existence_counter {
public:
    explicit tt_existence_counter(const tt_search_filter &f) : f_(f), everything_(!names_a_kind(f)) {}

    int32_t count() const { return count_; }
    bool stopped() const { return f_.first_match && count_ > 0; }
    bool everything() const { return everything_; }
    const tt_search_filter &filter() const { return f_; }

    void add(int32_t n)
    {
        if (n > 0 && !stopped())
            count_ = f_.first_match ? 1 : count_ + n;
    }

    /* A segment: the contents walk in its counting form, with the filter
     * widened to everything when it names no kind. */
    void count_segment(tt_segment *segment)
    {
        if (!everything_) {
            add(count_segment_contents(segment, &f_));
            return;
        }
        tt_search_filter all = f_;
        all.pending = -1;
        add(count_segment_contents(segment, &all));
    }

    /* The face, edge and vertex kinds asked of an item's counters: the
     * sub-item words, the attribute kinds that shells and meshes carry per
     * part (face pattern, edge pattern, edge weight, marker symbol and
     * size), or every kind. */
    tt_part_kinds item_kinds() const
    {
        tt_part_kinds k{};
        for (int i = 0; i < SEARCH_FACE_FLAGS; ++i)
            k.faces[i] = everything_ || f_.faces[i];
        for (int i = 0; i < SEARCH_EDGE_FLAGS; ++i)
            k.edges[i] = everything_ || f_.edges[i];
        for (int i = 0; i < SEARCH_VERTEX_FLAGS; ++i)
            k.vertices[i] = everything_ || f_.vertices[i];
        k.faces[PART_FACE_PATTERN] = k.faces[PART_FACE_PATTERN] || f_.selected[TYPE_FACE_PATTERN];
        k.edges[PART_EDGE_PATTERN] = k.edges[PART_EDGE_PATTERN] || f_.selected[TYPE_EDGE_PATTERN];
        k.edges[PART_EDGE_WEIGHT] = k.edges[PART_EDGE_WEIGHT] || f_.selected[TYPE_EDGE_WEIGHT];
        k.vertices[PART_VERTEX_SYMBOL] = k.vertices[PART_VERTEX_SYMBOL] || f_.selected[TYPE_MARKER_SYMBOL];
        k.vertices[PART_VERTEX_SIZE] = k.vertices[PART_VERTEX_SIZE] || f_.selected[TYPE_MARKER_SIZE];
        return k;
    }

    /* One geometry item: its local attributes the filter selects (sub-
     * settings included), the counters of its parts, its levels of detail
     * and its display-list holders. */
    void count_item(tt_object_header *item)
    {
        add(count_attribute_records(as_geometry(item)->attributes, &f_, everything_));
        add(count_item_parts(item, item_kinds()));
        if (everything_ || f_.selected[SEARCH_LOD])
            add(count_lod_levels(item));
        if (everything_ || f_.selected[SEARCH_HARDWARE_RESOURCE])
            add(count_display_list_holders(item));
    }

private:
    const tt_search_filter &f_;
    bool everything_;
    int32_t count_ = 0;
};

/* A parsed filter that frees its arrays. */
class tt_parsed_filter {
public:
    explicit tt_parsed_filter(const char *text) { ok_ = parse_search_types(&filter_, text ? text : "") != 0; }
    ~tt_parsed_filter() { free_search_types(&filter_); }
    tt_parsed_filter(const tt_parsed_filter &) = delete;
    tt_parsed_filter &operator=(const tt_parsed_filter &) = delete;
    bool ok() const { return ok_; }
    const tt_search_filter &filter() const { return filter_; }

private:
    tt_search_filter filter_{};
    bool ok_ = false;
};

int32_t count_one_segment(tt_segment *segment, const char *types)
{
    tt_parsed_filter parsed(types);
    if (!parsed.ok())
        return 0;
    tt_existence_counter counter(parsed.filter());
    counter.count_segment(segment);
    return counter.count();
}

/* Whether `text` begins with `word` (blanks skipped first, letters without
 * regard to case) followed by its end, a blank or a comma. */
bool begins_with_word(const char *text, const char *word)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    const size_t n = std::strlen(word);
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i])
            return false;
    }
    const char after = text[n];
    return after == '\0' || after == ' ' || after == '\t' || after == ',';
}

/* The count of a live item that is not a segment. */
int32_t count_keyed_item(tt_object_header *item, const char *types)
{
    if (begins_with_word(types, "self"))
        return 1;
    if (begins_with_word(types, "interesting"))
        return (item->flags & FLAG_INTERESTING) ? 1 : 0;
    if (begins_with_word(types, "bounding"))
        return (item->flags & FLAG_BOUNDING) ? 1 : 0;
    if (!is_geometry_type(item->type))
        return 0;
    tt_parsed_filter parsed(types);
    if (!parsed.ok())
        return 0;
    tt_existence_counter counter(parsed.filter());
    counter.count_item(item);
    return counter.count();
}

bool empty_or_dot(const char *pathname)
{
    if (!pathname)
        return true;
    while (*pathname == ' ' || *pathname == '\t')
        ++pathname;
    if (*pathname == '.')
        ++pathname;
    while (*pathname == ' ' || *pathname == '\t')
        ++pathname;
    return *pathname == '\0';
}

/* The count for whatever the calling thread has open. */
int32_t count_open_item(tt_thread_context *context, const char *types)
{
    tt_open_list *top = open_top(context);
    const uint32_t kind = top ? top->header.open_kind : OPEN_NOTHING;
    if (kind == OPEN_SEGMENT) {
        tt_segment *segment = as_segment(top->segment);
        return segment && live(&segment->header) ? count_one_segment(segment, types) : 0;
    }
    tt_parsed_filter parsed(types);
    if (!parsed.ok())
        return 0;
    const tt_search_filter &f = parsed.filter();
    tt_existence_counter counter(f);
    if (kind == OPEN_NOTHING)
        return 0;
    if (f.self)
        counter.add(1);
    tt_object_header *item = top->header.opened;
    if (!live(item))
        return counter.count();
    switch (kind) {
    case OPEN_GEOMETRY:
        if (f.interesting && (item->flags & FLAG_INTERESTING))
            counter.add(1);
        counter.count_item(item);
        break;
    case OPEN_EDGE:
    case OPEN_VERTEX:
    case OPEN_FACE: {
        if (f.interesting && (item->flags & FLAG_INTERESTING))
            counter.add(1);
        // The general attribute words ask for the sub-part's kinds too:
        // "visibility" for its visibility, "color" for its colours ...
        // ("normal" and "parameter" set the part arrays themselves).
        tt_part_kinds kinds = counter.item_kinds();
        const auto general = [&f, &counter](int32_t code) { return counter.everything() || f.selected[code]; };
        kinds.faces[0] = kinds.faces[0] || general(SEARCH_COLOR);
        kinds.faces[2] = kinds.faces[2] || general(TYPE_FACE_PATTERN);
        kinds.faces[3] = kinds.faces[3] || general(SEARCH_VISIBILITY);
        kinds.edges[0] = kinds.edges[0] || general(SEARCH_COLOR);
        kinds.edges[2] = kinds.edges[2] || general(SEARCH_EDGE_PATTERN);
        kinds.edges[3] = kinds.edges[3] || general(TYPE_EDGE_WEIGHT);
        kinds.edges[4] = kinds.edges[4] || general(SEARCH_VISIBILITY);
        for (int i = 0; i < 3; ++i)
            kinds.vertices[i] = kinds.vertices[i] || general(SEARCH_COLOR);
        kinds.vertices[5] = kinds.vertices[5] || general(TYPE_MARKER_SYMBOL);
        kinds.vertices[6] = kinds.vertices[6] || general(TYPE_MARKER_SIZE);
        kinds.vertices[7] = kinds.vertices[7] || general(SEARCH_VISIBILITY);
        counter.add(count_open_part(item, kind, top->index, kinds));
        break;
    }
    case OPEN_LOD: {
        const int32_t level = top->index;
        if (level == 0) {
            counter.add(1);
        } else {
            tt_object_header *first = nullptr;
            counter.add(count_lod_items(item, level, 1, &first));
        }
        break;
    }
    default:
        break;
    }
    return counter.count();
}

} // namespace

tt_segment *hold_one_segment(const char *pathname)
{
    std::vector<tt_segment *> segments = matching_segments(pathname);
    tt_segment *one = segments.size() == 1 ? segments[0] : nullptr;
    for (tt_segment *segment : segments)
        if (segment != one)
            release_reference(&segment->header);
    return one;
}

TC_API int32_t TC_QShow_Existence(const char *pathname, const char *types)
{
    tt_thread_context *context = enter_routine("QShow_Existence");
    if (empty_or_dot(pathname)) {
        tt_outermost_shared_section lock(context);
        return count_open_item(context, types);
    }
    tt_parsed_filter parsed(types);
    if (!parsed.ok())
        return 0;
    std::vector<tt_segment *> segments = matching_segments(pathname);
    int64_t total = 0;
    {
        tt_shared_database_section lock;
        for (tt_segment *segment : segments)
            if (live(&segment->header)) {
                tt_existence_counter counter(parsed.filter());
                counter.count_segment(segment);
                total += counter.count();
            }
    }
    for (tt_segment *segment : segments)
        release_reference(&segment->header);
    return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

TC_API int32_t TC_Show_Existence(const char *types)
{
    tt_thread_context *context = enter_routine("Show_Existence");
    tt_outermost_shared_section lock(context);
    return count_open_item(context, types);
}

TC_API int32_t TC_Show_Existence_By_Key(TC_Key key, const char *types)
{
    tt_thread_context *context = enter_routine("Show_Existence_By_Key");
    tt_outermost_shared_section lock(context);
    tt_object_header *object = find_object_by_key(nullptr, key);
    if (!live(object))
        return 0;
    if (tt_segment *segment = as_segment(object))
        return count_one_segment(segment, types);
    return count_keyed_item(object, types ? types : "");
}
