/*
 * show_existence.cpp - how many items of given kinds exist: in the
 * segments a pathname names (TC_QShow_Existence), in the open item
 * (TC_Show_Existence) or in the item of a key (TC_Show_Existence_By_Key).
 *
 * The kinds come as a search-type specification (database/search_types.h)
 * and are counted by the walk the contents searches make, with a counter
 * in place of the list: the searched segment itself ("self"), its
 * interesting flag, its attributes, geometry, includes and subsegments
 * (a streaming segment's continuation counted as its own), the includes
 * and styles that refer to it, its levels of detail and its display
 * lists. "first match" stops at the first count. A specification that
 * names no kind at all (empty, or only "first match") counts everything.
 * Segments are counted under the shared side of the database lock.
 */
#include <cstdlib>
#include <cstring>
#include <vector>

#include "attributes/attributes.h"
#include "database/open_stack.h"
#include "database/pathnames.h"
#include "database/search_types.h"
#include "database/segments.h"
#include "queries/outermost_section.h"
#include "queries/matching_segments.h"
#include "queries/show_queries.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

/* Header flag bits the counts read: the interesting mark, the bounding
 * mark and the inked mark of polylines. */
constexpr uint8_t FLAG_INTERESTING = 0x10;
constexpr uint8_t FLAG_BOUNDING = OBJECT_TRACKS_BOUNDS;
constexpr uint8_t FLAG_INKED = 0x40;

/* Streaming continuations nest at most this deep. */
constexpr int32_t CONTINUATION_LIMIT = 10000;

class tt_existence_counter {
public:
    explicit tt_existence_counter(const tt_search_filter &f) : f_(f)
    {
        everything_ = f.pending != 0 || !names_a_kind(f);
        for (int i = 0; i < 4; ++i)
            kinds_.faces[i] = f.faces[i];
        for (int i = 0; i < 5; ++i)
            kinds_.edges[i] = f.edges[i];
        for (int i = 0; i < 8; ++i)
            kinds_.vertices[i] = f.vertices[i];
    }

    int32_t count() const { return count_; }
    bool stopped() const { return f_.first_match && count_ > 0; }
    bool everything() const { return everything_; }
    const tt_part_kinds &kinds() const { return kinds_; }
    bool parts_asked() const { return f_.any_sub_item || everything_; }

    void add(int32_t n)
    {
        if (n > 0 && !stopped())
            count_ = f_.first_match ? 1 : count_ + n;
    }

    void count_segment(tt_segment *segment)
    {
        if (f_.self)
            add(1);
        if (f_.interesting && (segment->header.flags & FLAG_INTERESTING))
            add(1);
        walk(segment, 0);
        if (stopped())
            return;
        for (tt_object_header *r = segment->referrers; r && !stopped(); r = next_referrer(r))
            if (live(r) && ((r->type == TYPE_INCLUDE && f_.includer) || (r->type == TYPE_STYLE && f_.styler)))
                add(1);
        if (everything_ || f_.selected[SEARCH_LOD])
            add(count_lod_levels(&segment->header));
        if ((everything_ || f_.selected[SEARCH_HARDWARE_RESOURCE]) && segment->display_lists)
            add(1);
    }

    /* The local attributes of a geometry item, its part counters and its
     * levels of detail. */
    void count_item(tt_object_header *item)
    {
        count_attributes(reinterpret_cast<tt_geometry_head *>(item)->attributes);
        if (parts_asked())
            add(count_item_parts(item, kinds_));
        if (everything_ || f_.selected[SEARCH_LOD])
            add(count_lod_levels(item));
    }

    bool attribute_selected(const tt_object_header *a) const
    {
        return everything_ || (a->type < SEARCH_TYPE_COUNT && f_.selected[a->type]);
    }

private:
    /* The layout every geometry item begins with: its header and its
     * local attribute list. */
    struct tt_geometry_head {
        tt_object_header header;
        tt_object_header *attributes;
    };

    static bool names_a_kind(const tt_search_filter &f)
    {
        for (int32_t code = 0; code < SEARCH_TYPE_COUNT; ++code)
            if (f.selected[code])
                return true;
        return f.self || f.includer || f.styler || f.interesting || f.any_sub_item || f.any_attribute ||
               f.any_geometry;
    }

    /* The next include or style reference on a segment's list of
     * referrers. */
    static tt_object_header *next_referrer(tt_object_header *r)
    {
        if (r->type == TYPE_INCLUDE)
            return reinterpret_cast<tt_include *>(r)->referrer_next;
        if (r->type == TYPE_STYLE)
            return reinterpret_cast<tt_style_reference *>(r)->referrer_next;
        return nullptr;
    }

    bool ordered_passes(const tt_object_header *item) const
    {
        if (f_.ordered == -1)
            return (item->flags & OBJECT_FRONT) != 0;
        if (f_.ordered == 1)
            return (item->flags & OBJECT_FRONT) == 0;
        return true;
    }

    bool geometry_selected(const tt_object_header *g) const
    {
        if (!ordered_passes(g))
            return false;
        if (g->type == TYPE_POLYLINE && f_.inked_lines) {
            const bool inked = (g->flags & FLAG_INKED) != 0;
            if ((f_.inked_lines == -1) != inked)
                return false;
        }
        if (everything_ || f_.selected[g->type])
            return true;
        const int32_t kind = light_kind_of(g);
        return kind >= 0 && kind < SEARCH_LIGHT_KINDS && f_.lights[kind];
    }

    void count_attributes(tt_object_header *list)
    {
        if (!everything_ && !f_.any_attribute)
            return;
        for (tt_object_header *a = list; a && !stopped(); a = a->next)
            if (live(a) && attribute_selected(a))
                add(1);
    }

    void walk(tt_segment *segment, int32_t depth)
    {
        count_attributes(segment->attributes);
        if (everything_ || f_.any_geometry)
            for (tt_object_header *g = segment->geometry; g && !stopped(); g = g->next)
                if (live(g) && geometry_selected(g))
                    add(1);
        if (!everything_ && !f_.selected[SEARCH_INCLUDE] && !f_.selected[SEARCH_SEGMENT])
            return;
        const bool streaming = find_live_attribute(segment->attributes, TYPE_STREAMING_MODE) != nullptr;
        for (tt_object_header *c = segment->contents; c && !stopped(); c = c->next) {
            if (!live(c))
                continue;
            if (streaming && c->type == TYPE_SEGMENT && depth < CONTINUATION_LIMIT) {
                // The first subsegment of a streaming segment continues it.
                walk(as_segment(c), depth + 1);
                return;
            }
            if ((everything_ || f_.selected[c->type]) && ordered_passes(c))
                add(1);
        }
    }

    const tt_search_filter &f_;
    bool everything_ = false;
    tt_part_kinds kinds_{};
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
        tt_part_kinds kinds = counter.kinds();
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
