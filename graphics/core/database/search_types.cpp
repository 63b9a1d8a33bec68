/*
 * search_types.cpp - the search-type table and the decoding of a
 * search-type specification into a tt_search_filter.
 *
 * Workload: a walk of a large scene begins a contents search per segment,
 * nearly always with one of a few short texts; each thread keeps the
 * filters of the texts it decoded last, so that a text is parsed once per
 * walk rather than once per segment.
 */
#include "database/search_types.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

#include "database/options.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"

namespace {

/* A row that takes no value, and one whose value is a nested list over
 * its family's table (attached when the table is first used). */
#define PLAIN(code, name) option_row(code, name, OPTION_NONE, 0, 1)
#define FAMILY(code, name) option_row(code, name, OPTION_NESTED, OPTION_OPEN_LIST, 1)

/* Where a name stands twice, the earlier row is found: the attribute
 * types' "edge pattern", "face color" ... come before the sub-item rows. */
const tt_option_keyword search_rows[] = {
    PLAIN(0, "style"), PLAIN(0, "styles"), FAMILY(1, "rendering options"), FAMILY(2, "selectability"),
    FAMILY(3, "visibility"), PLAIN(4, "color map"), PLAIN(4, "color maps"), FAMILY(5, "color"), FAMILY(5, "colors"),
    PLAIN(6, "window frame"), PLAIN(6, "window frames"), PLAIN(7, "window pattern"), PLAIN(7, "window patterns"),
    PLAIN(8, "window"), PLAIN(8, "windows"), PLAIN(9, "callback"), PLAIN(9, "callbacks"), PLAIN(10, "camera"),
    PLAIN(10, "cameras"), PLAIN(11, "clip region"), PLAIN(11, "clip regions"), PLAIN(12, "driver"),
    PLAIN(12, "drivers"), FAMILY(13, "driver options"), PLAIN(14, "edge pattern"), PLAIN(14, "edge patterns"),
    PLAIN(15, "edge weight"), PLAIN(15, "edge weights"), PLAIN(16, "face pattern"), PLAIN(16, "face patterns"),
    PLAIN(17, "handedness"), FAMILY(18, "heuristics"), PLAIN(19, "line pattern"), PLAIN(19, "line patterns"),
    PLAIN(20, "line weight"), PLAIN(20, "line weights"), PLAIN(21, "marker size"), PLAIN(21, "marker sizes"),
    PLAIN(22, "marker symbol"), PLAIN(22, "marker symbols"), FAMILY(23, "metafile"), FAMILY(23, "metafiles"),
    PLAIN(24, "modelling matrix"), PLAIN(24, "modelling matrices"), PLAIN(25, "text alignment"),
    PLAIN(25, "text alignments"), FAMILY(26, "text font"), FAMILY(26, "text fonts"), PLAIN(27, "text path"),
    PLAIN(27, "text paths"), PLAIN(28, "text spacing"), PLAIN(28, "text spacings"), FAMILY(29, "user options"),
    FAMILY(29, "user indices"), FAMILY(29, "user option"), FAMILY(29, "user index"), PLAIN(30, "user value"),
    PLAIN(30, "user values"), PLAIN(31, "texture matrix"), PLAIN(31, "texture matrices"),
    PLAIN(32, "texture definition"), PLAIN(32, "local texture"), PLAIN(32, "local textures"),
    PLAIN(32, "texture definitions"), PLAIN(33, "glyph definition"), PLAIN(33, "glyph definitions"),
    PLAIN(34, "line pattern definition"), PLAIN(34, "line style definition"), PLAIN(34, "line pattern definitions"),
    PLAIN(34, "line style definitions"), FAMILY(35, "condition"), FAMILY(35, "conditions"),
    PLAIN(36, "streaming mode"),
    PLAIN(37, "cutting plane"), PLAIN(37, "cutting section"), PLAIN(37, "cutting planes"),
    PLAIN(37, "cutting sections"), PLAIN(38, "light"), PLAIN(38, "lights"), PLAIN(39, "shell"), PLAIN(39, "shells"),
    PLAIN(40, "mesh"), PLAIN(40, "meshes"), PLAIN(41, "grid"), PLAIN(41, "grids"), PLAIN(42, "nurbs surface"),
    PLAIN(42, "nurbs surfaces"), PLAIN(43, "cylinder"), PLAIN(43, "cylinders"), PLAIN(44, "polycylinder"),
    PLAIN(44, "polycylinders"), PLAIN(45, "sphere"), PLAIN(45, "spheres"), PLAIN(46, "polygon"),
    PLAIN(46, "polygons"), PLAIN(47, "circle"), PLAIN(47, "circles"), PLAIN(48, "circular chord"),
    PLAIN(48, "circular chords"), PLAIN(49, "circular wedge"), PLAIN(49, "circular wedges"), PLAIN(50, "ellipse"),
    PLAIN(50, "ellipses"), PLAIN(51, "line"), PLAIN(51, "lines"), PLAIN(52, "polyline"), PLAIN(52, "polylines"),
    PLAIN(53, "nurbs curve"), PLAIN(53, "nurbs curves"), PLAIN(54, "circular arc"), PLAIN(54, "circular arcs"),
    PLAIN(55, "elliptical arc"), PLAIN(55, "elliptical arcs"), PLAIN(56, "image"), PLAIN(56, "pixel array"),
    PLAIN(56, "images"), PLAIN(56, "pixel arrays"), PLAIN(57, "marker"), PLAIN(57, "markers"), PLAIN(58, "text"),
    PLAIN(59, "string cursor"), PLAIN(59, "string cursors"), PLAIN(61, "include"), PLAIN(61, "includes"),
    PLAIN(62, "segment"), PLAIN(62, "segments"), PLAIN(63, "level of detail"), PLAIN(63, "levels of detail"),
    PLAIN(63, "lod"), PLAIN(63, "lods"), PLAIN(79, "hardware resource"), PLAIN(79, "hardware resources"),
    PLAIN(87, "normal"), PLAIN(87, "normals"), PLAIN(88, "parameter"), PLAIN(88, "parameters"),
    PLAIN(92, "a"), PLAIN(92, "attribute"), PLAIN(92, "attributes"), PLAIN(93, "g"), PLAIN(93, "geometry"),
    PLAIN(94, "s"), PLAIN(94, "subsegment"), PLAIN(94, "subsegments"), PLAIN(100, "e"), PLAIN(100, "everything"),
    PLAIN(100, "anything"), PLAIN(95, "ordered"), PLAIN(96, "inked line"), PLAIN(96, "inked lines"),
    PLAIN(97, "self"), PLAIN(98, "interesting"), PLAIN(99, "first match"), PLAIN(105, "includer"),
    PLAIN(105, "includers"), PLAIN(106, "styler"), PLAIN(106, "stylers"), PLAIN(101, "distant light"),
    PLAIN(101, "distant lights"), PLAIN(102, "local light"), PLAIN(102, "local lights"), PLAIN(103, "spot light"),
    PLAIN(103, "spot lights"), PLAIN(104, "area light"), PLAIN(104, "area lights"),
    PLAIN(107, "face attribute"), PLAIN(107, "face attributes"), PLAIN(108, "face color"), PLAIN(108, "face colors"),
    PLAIN(109, "face normal"), PLAIN(109, "face normals"), PLAIN(110, "face pattern"), PLAIN(110, "face patterns"),
    PLAIN(111, "face visibility"), PLAIN(111, "face visibilities"), PLAIN(112, "edge attribute"),
    PLAIN(112, "edge attributes"), PLAIN(113, "edge color"), PLAIN(113, "edge colors"), PLAIN(114, "edge normal"),
    PLAIN(114, "edge normals"), PLAIN(115, "edge pattern"), PLAIN(115, "edge patterns"), PLAIN(116, "edge weight"),
    PLAIN(116, "edge weights"), PLAIN(117, "edge visibility"), PLAIN(117, "edge visibilities"),
    PLAIN(118, "vertex attribute"), PLAIN(118, "vertex attributes"), PLAIN(119, "vertex color"),
    PLAIN(119, "vertex colors"), PLAIN(120, "vertex face color"), PLAIN(120, "face color"),
    PLAIN(120, "vertex face colors"), PLAIN(120, "face colors"), PLAIN(121, "vertex edge color"),
    PLAIN(121, "edge color"), PLAIN(121, "vertex edge colors"), PLAIN(121, "edge colors"),
    PLAIN(122, "vertex marker color"), PLAIN(122, "marker color"), PLAIN(122, "vertex marker colors"),
    PLAIN(122, "marker colors"), PLAIN(123, "vertex normal"), PLAIN(123, "vertex normals"),
    PLAIN(124, "vertex parameter"), PLAIN(124, "vertex parameters"), PLAIN(125, "vertex symbol"),
    PLAIN(125, "vertex symbols"), PLAIN(126, "vertex size"), PLAIN(126, "vertex sizes"),
    PLAIN(127, "vertex visibility"), PLAIN(127, "vertex visibilities"),
};
#undef PLAIN
#undef FAMILY
constexpr int32_t SEARCH_ROW_COUNT = static_cast<int32_t>(sizeof search_rows / sizeof search_rows[0]);
static_assert(SEARCH_ROW_COUNT == 213, "search types: 213 rows");

/* Family tables registered by their owners, by family code. */
tt_search_family_table registered_tables[SEARCH_CONDITIONS + 1] = {};

/* The prepared table of a family, for the rows that borrow it: the one its
 * owner registered, else the option code's own for user options and
 * conditions; null for the families without a table (their nested lists
 * then fail to parse): the metafile attribute takes no options here. */
tt_option_table *family_table(int32_t code)
{
    if (code >= 0 && code <= SEARCH_CONDITIONS && registered_tables[code])
        return registered_tables[code]();
    switch (code) {
    case SEARCH_USER_OPTIONS:
        return user_option_table();
    case SEARCH_CONDITIONS:
        return condition_table();
    default:
        return nullptr;
    }
}

/* How many times a family has registered its table; the rows are attached
 * again after a registration. */
std::atomic<int32_t> g_registrations{0};

/* The system record (by its serial) whose search-type table has its rows
 * attached, and the registrations they were attached after; read and
 * written under the world's reference-count section. */
struct attached_rows {
    uint64_t world = 0;
    int32_t registrations = -1;
};
attached_rows g_attached;

/* The search-type table with the family tables attached to their rows
 * (borrowed: the rows are marked so that freeing them leaves the family's
 * table alone). The rows are attached when a system record first uses the
 * table, and again after a family registers its table; the searches in
 * between take the table as it is, instead of walking its rows each time. */
tt_option_table *search_type_table()
{
    tt_option_table *table = keyword_table(search_rows, SEARCH_ROW_COUNT);
    uint64_t const world = _TOLVAR ? _TOLVAR->serial : 0;
    int32_t const registrations = g_registrations.load(std::memory_order_acquire);
    {
        tt_world_section section(&tt_world::reference_section);
        if (world != 0 && g_attached.world == world && g_attached.registrations == registrations)
            return table;
    }
    tt_option_table *families[SEARCH_CONDITIONS + 1] = {};
    for (int32_t code = 0; code <= SEARCH_CONDITIONS; ++code)
        families[code] = family_table(code);
    tt_world_section section(&tt_world::reference_section);
    for (int32_t b = 0; b < table->bucket_count; ++b)
        for (tt_option_type *row = table->buckets[b]; row;
             row = reinterpret_cast<tt_option_type *>(row->header.next)) {
            if (row->value_kind != OPTION_NESTED || row->nested || row->code < 0 || row->code > SEARCH_CONDITIONS)
                continue;
            if (tt_option_table *family = families[row->code]) {
                row->nested = family;
                row->header.flags |= OPTION_NESTED_BORROWED;
            }
        }
    g_attached = attached_rows{world, registrations};
    return table;
}

const tt_option_list *nested_list(const tt_option_list *item)
{
    return item->value_kind == OPTION_NESTED && item->value_count > 0
               ? static_cast<const tt_option_list *>(item->values)
               : nullptr;
}

/* Sets or clears bits of a mask by an item's polarity. */
void apply_bits(uint32_t *mask, uint32_t bits, bool negated)
{
    if (negated)
        *mask &= ~bits;
    else
        *mask |= bits;
}

int32_t polarity(const tt_option_list *item) { return item->negated ? 0 : 1; }

void set_types(tt_search_filter *f, int32_t first, int32_t last, int32_t value)
{
    for (int32_t code = first; code <= last; ++code)
        f->selected[code] = value;
}

void set_lights(tt_search_filter *f, int32_t value)
{
    for (int32_t &light : f->lights)
        light = value;
}

/* The colour family: target bits, and the channel masks of the target
 * bits that have one (bits 0 to 16; "everything" names two more). */
void apply_color(tt_search_filter *f, const tt_option_list *targets)
{
    for (const tt_option_list *t = targets; t; t = t->next) {
        const uint32_t code = static_cast<uint32_t>(t->row->code);
        const tt_option_list *channels = nested_list(t);
        if (!channels) {
            apply_bits(&f->color_targets, code, t->negated);
            if (t->negated && code && !(code & (code - 1)))
                for (int32_t bit = 0; bit < SEARCH_CHANNEL_MASKS; ++bit)
                    if (code == (1u << bit))
                        f->channels[bit] = 0;
            continue;
        }
        for (int32_t bit = 0; bit < SEARCH_CHANNEL_MASKS; ++bit) {
            if (!(code & (1u << bit)))
                continue;
            for (const tt_option_list *c = channels; c; c = c->next)
                apply_bits(&f->channels[bit], static_cast<uint32_t>(c->row->code), c->negated);
        }
    }
}

/* The sub-mask of a rendering-option code, or null. */
uint32_t *rendering_sub_mask(tt_search_filter *f, uint32_t code)
{
    for (int32_t i = 1; i < SEARCH_SUB_MASKS; ++i)
        if (SEARCH_SUB_MASK_CODES[i] == code)
            return &f->sub_masks[i - 1];
    return nullptr;
}

/* Sets or clears, in the attribute-lock mask, the bit of each lock type
 * code (bit code % 32 of word code / 32). */
void apply_locks(tt_search_filter *f, const tt_option_list *nested)
{
    for (const tt_option_list *n = nested; n; n = n->next) {
        const int32_t code = n->row->code;
        if (code < 0 || code >= SEARCH_LOCK_WORDS * 32)
            continue;
        apply_bits(&f->attribute_locks[code / 32], 1u << (code % 32), n->negated);
    }
}

void apply_rendering_options(tt_search_filter *f, const tt_option_list *items)
{
    for (const tt_option_list *r = items; r; r = r->next) {
        const uint32_t code = static_cast<uint32_t>(r->row->code);
        const uint32_t top = code >> 30;
        const tt_option_list *nested = nested_list(r);
        if (top == 2) {
            apply_bits(&f->rendering_options[2], code & 0x3fffffffu, r->negated);
            continue;
        }
        if (!nested) {
            if (top != 0) {
                apply_bits(&f->rendering_options[1], code, r->negated);
                continue;
            }
            apply_bits(&f->rendering_options[0], code, r->negated);
            if (!r->negated)
                continue;
            if (code == 0x1)
                std::memset(f->attribute_locks, 0, sizeof f->attribute_locks);
            else if (code == 0x800)
                f->sub_mask_800 = 0;
            else if (uint32_t *sub = rendering_sub_mask(f, code))
                *sub = 0;
            continue;
        }
        if (code == 0x1) {
            apply_locks(f, nested);
        } else if (code == 0x800) {
            uint32_t bits = f->sub_mask_800;
            for (const tt_option_list *n = nested; n; n = n->next)
                apply_bits(&bits, static_cast<uint32_t>(n->row->code), n->negated);
            f->sub_mask_800 = static_cast<uint16_t>(bits);
        } else if (uint32_t *sub = rendering_sub_mask(f, code)) {
            for (const tt_option_list *n = nested; n; n = n->next)
                apply_bits(sub, static_cast<uint32_t>(n->row->code), n->negated);
        }
    }
}

void apply_heuristics(tt_search_filter *f, const tt_option_list *items)
{
    for (const tt_option_list *h = items; h; h = h->next) {
        if (const tt_option_list *own = nested_list(h)) {
            for (const tt_option_list *n = own; n; n = n->next)
                apply_bits(&f->heuristics, static_cast<uint32_t>(n->row->code), n->negated);
            continue;
        }
        apply_bits(&f->heuristics, static_cast<uint32_t>(h->row->code), h->negated);
    }
}

/* Collects the codes of a user-option or condition list, in list order. */
void collect_codes(const tt_option_list *items, int32_t *count, int32_t **codes)
{
    int32_t n = 0;
    for (const tt_option_list *i = items; i; i = i->next)
        ++n;
    if (n == 0)
        return;
    auto *grown = static_cast<int32_t *>(pool_alloc(sizeof(int32_t) * static_cast<size_t>(*count + n)));
    if (*count > 0) {
        std::memcpy(grown, *codes, sizeof(int32_t) * static_cast<size_t>(*count));
        pool_free(sizeof(int32_t) * static_cast<size_t>(*count), *codes);
    }
    for (const tt_option_list *i = items; i; i = i->next)
        grown[(*count)++] = i->row->code;
    *codes = grown;
}

/* An attribute type, with or without its family's nested list. */
void apply_attribute(tt_search_filter *f, const tt_option_list *item)
{
    const int32_t code = item->row->code;
    if (item->negated) {
        f->selected[code] = 0;
        return;
    }
    f->any_attribute = 1;
    const tt_option_list *nested = nested_list(item);
    if (!nested) {
        f->selected[code] = 1;
        return;
    }
    switch (code) {
    case SEARCH_RENDERING_OPTIONS:
        apply_rendering_options(f, nested);
        break;
    case SEARCH_SELECTABILITY:
        for (const tt_option_list *n = nested; n; n = n->next)
            apply_bits(&f->selectability, static_cast<uint32_t>(n->row->code), n->negated);
        break;
    case SEARCH_VISIBILITY:
        for (const tt_option_list *n = nested; n; n = n->next)
            apply_bits(&f->visibility, static_cast<uint32_t>(n->row->code), n->negated);
        break;
    case SEARCH_DRIVER_OPTIONS:
        // Switch codes carry the sign bit: they go to the first mask
        // without it, the other options to the second.
        for (const tt_option_list *n = nested; n; n = n->next) {
            const uint32_t code = static_cast<uint32_t>(n->row->code);
            if (code & SEARCH_DRIVER_SWITCH_BIT)
                apply_bits(&f->driver_options[0], code & ~SEARCH_DRIVER_SWITCH_BIT, n->negated);
            else
                apply_bits(&f->driver_options[1], code, n->negated);
        }
        break;
    case SEARCH_COLOR:
        apply_color(f, nested);
        break;
    case SEARCH_HEURISTICS:
        apply_heuristics(f, nested);
        break;
    case SEARCH_TEXT_FONT:
        for (const tt_option_list *n = nested; n; n = n->next)
            apply_bits(&f->text_font, static_cast<uint32_t>(n->row->code), n->negated);
        break;
    case SEARCH_USER_OPTIONS:
        collect_codes(nested, &f->user_option_count, &f->user_options);
        break;
    case SEARCH_CONDITIONS:
        collect_codes(nested, &f->condition_count, &f->conditions);
        break;
    default:
        break;
    }
}

bool any_geometry_selected(const tt_search_filter *f)
{
    for (int32_t code = SEARCH_FIRST_GEOMETRY; code <= SEARCH_LAST_GEOMETRY; ++code)
        if (f->selected[code])
            return true;
    return false;
}

/* Group flags a single sub-item word sets above itself. */
void mark_sub_item_groups(tt_search_filter *f, int32_t code)
{
    f->any_sub_item = 1;
    if (code >= SEARCH_FACE_COLOR && code <= SEARCH_FACE_VISIBILITY) {
        f->any_face = 1;
    } else if (code >= SEARCH_EDGE_COLOR && code <= SEARCH_EDGE_VISIBILITY) {
        f->any_edge = 1;
    } else {
        f->any_vertex = 1;
        if (code >= SEARCH_VERTEX_FACE_COLOR && code <= SEARCH_VERTEX_MARKER_COLOR)
            f->any_vertex_color = 1;
    }
}

/* The flag of a single sub-item word, or null. */
int32_t *sub_item_flag(tt_search_filter *f, int32_t code)
{
    if (code >= SEARCH_FACE_COLOR && code <= SEARCH_FACE_VISIBILITY)
        return &f->faces[code - SEARCH_FACE_COLOR];
    if (code >= SEARCH_EDGE_COLOR && code <= SEARCH_EDGE_VISIBILITY)
        return &f->edges[code - SEARCH_EDGE_COLOR];
    if (code >= SEARCH_VERTEX_FACE_COLOR && code <= SEARCH_VERTEX_VISIBILITY)
        return &f->vertices[code - SEARCH_VERTEX_FACE_COLOR];
    return nullptr;
}

void apply_item(tt_search_filter *f, const tt_option_list *item)
{
    const int32_t code = item->row->code;
    const int32_t value = polarity(item);
    if (code <= SEARCH_LAST_ATTRIBUTE) {
        apply_attribute(f, item);
        return;
    }
    if (code <= SEARCH_LAST_GEOMETRY) {
        f->selected[code] = value;
        if (value)
            f->any_geometry = 1;
        if (code == SEARCH_LIGHT)
            set_lights(f, value);
        return;
    }
    if (code < SEARCH_TYPE_COUNT) {
        f->selected[code] = value;
        return;
    }
    switch (code) {
    case SEARCH_NORMAL:
        f->faces[PART_FACE_NORMAL] = value;
        f->vertices[PART_VERTEX_NORMAL] = value;
        return;
    case SEARCH_PARAMETER:
        f->vertices[PART_VERTEX_PARAMETER] = value;
        return;
    case SEARCH_ATTRIBUTES:
        set_types(f, 1, SEARCH_LAST_ATTRIBUTE, value);
        f->any_attribute = value;
        return;
    case SEARCH_GEOMETRY:
        set_types(f, SEARCH_FIRST_GEOMETRY, SEARCH_LAST_GEOMETRY, value);
        f->any_geometry = value;
        set_lights(f, value);
        return;
    case SEARCH_SUBSEGMENTS:
        f->selected[SEARCH_INCLUDE] = value;
        f->selected[SEARCH_SEGMENT] = value;
        return;
    case SEARCH_EVERYTHING: /* negated: "everything" itself is read before */
        set_types(f, 1, SEARCH_TYPE_COUNT - 1, 0);
        f->any_attribute = 0;
        f->any_geometry = 0;
        set_lights(f, 0);
        return;
    case SEARCH_ORDERED:
        if (item->negated) {
            f->ordered = 1;
            return;
        }
        f->ordered = -1;
        if (!f->selected[SEARCH_INCLUDE] && !f->selected[SEARCH_SEGMENT] && !any_geometry_selected(f)) {
            f->selected[SEARCH_INCLUDE] = 1;
            f->selected[SEARCH_SEGMENT] = 1;
            set_types(f, SEARCH_FIRST_GEOMETRY, SEARCH_LAST_GEOMETRY, 1);
        }
        return;
    case SEARCH_INKED_LINES:
        if (item->negated) {
            f->inked_lines = 1;
            return;
        }
        f->inked_lines = -1;
        f->selected[SEARCH_POLYLINE] = 1;
        f->any_geometry = 1;
        return;
    case SEARCH_SELF:
        f->self = value;
        return;
    case SEARCH_INCLUDER:
        f->includer = value;
        return;
    case SEARCH_STYLER:
        f->styler = value;
        return;
    case SEARCH_INTERESTING:
        f->interesting = value;
        return;
    case SEARCH_FIRST_MATCH:
        f->first_match = value;
        return;
    case SEARCH_DISTANT_LIGHT:
    case SEARCH_LOCAL_LIGHT:
    case SEARCH_SPOT_LIGHT:
    case SEARCH_AREA_LIGHT:
        f->lights[code - SEARCH_DISTANT_LIGHT] = value;
        return;
    case SEARCH_FACE_ATTRIBUTE:
        for (int32_t &flag : f->faces)
            flag = value;
        f->any_face = value;
        return;
    case SEARCH_EDGE_ATTRIBUTE:
        for (int32_t &flag : f->edges)
            flag = value;
        f->any_edge = value;
        return;
    case SEARCH_VERTEX_ATTRIBUTE:
        for (int32_t &flag : f->vertices)
            flag = value;
        f->any_vertex = value;
        f->any_vertex_color = value;
        return;
    case SEARCH_VERTEX_COLOR:
        f->vertices[PART_VERTEX_FACE_COLOR] = value;
        f->vertices[PART_VERTEX_EDGE_COLOR] = value;
        f->vertices[PART_VERTEX_MARKER_COLOR] = value;
        f->any_vertex_color = value;
        return;
    default:
        break;
    }
    if (int32_t *flag = sub_item_flag(f, code)) {
        *flag = value;
        if (value)
            mark_sub_item_groups(f, code);
    }
}

} // namespace

void set_search_family_table(int32_t family, tt_search_family_table table)
{
    if (family >= 0 && family <= SEARCH_CONDITIONS) {
        registered_tables[family] = table;
        g_registrations.fetch_add(1, std::memory_order_release);
    }
}

namespace {

/* The filters of the texts a thread decoded last. A walk of a large tree
 * begins a search per segment, nearly always with the same few texts
 * ("subsegments", "geometry"), and decoding one costs a parse of its
 * words; a text found here is answered with a copy of its filter. Only
 * filters that hold no arrays and name no user option or condition are
 * kept (those depend on the tables of names, which grow), and only for the
 * system record and the family tables they were decoded with. Bound:
 * SEARCH_MEMO_SIZE entries per thread, the oldest replaced first. */
constexpr int SEARCH_MEMO_SIZE = 8;
/* Texts longer than this are not kept: the searches that repeat use short
 * ones. */
constexpr size_t SEARCH_MEMO_TEXT = 64;

struct search_memo_entry {
    uint64_t world = 0; // 0: empty
    int32_t registrations = 0;
    std::string text;
    tt_search_filter filter{};
};

struct search_memo {
    search_memo_entry entries[SEARCH_MEMO_SIZE];
    int next = 0;     // the entry replaced next
    int last_hit = 0; // looked at first: a walk repeats one text
};

thread_local search_memo t_search_memo;

search_memo_entry *memo_find(search_memo &memo, const char *text, size_t length, uint64_t world,
                             int32_t registrations)
{
    for (int i = 0; i < SEARCH_MEMO_SIZE; ++i) {
        int const at = (memo.last_hit + i) % SEARCH_MEMO_SIZE;
        search_memo_entry &e = memo.entries[at];
        if (e.world == world && e.registrations == registrations && e.text.size() == length &&
            std::memcmp(e.text.data(), text, length) == 0) {
            memo.last_hit = at;
            return &e;
        }
    }
    return nullptr;
}

void memo_keep(search_memo &memo, const char *text, size_t length, uint64_t world, int32_t registrations,
               const tt_search_filter &filter)
{
    search_memo_entry &e = memo.entries[memo.next];
    memo.last_hit = memo.next;
    memo.next = (memo.next + 1) % SEARCH_MEMO_SIZE;
    e.world = world;
    e.registrations = registrations;
    e.text.assign(text, length);
    e.filter = filter;
}

} // namespace

int32_t parse_search_types(tt_search_filter *filter, const char *text)
{
    if (!filter)
        return 0;
    // Without a system record there is nothing kept for it (the table
    // below makes one).
    uint64_t const world = _TOLVAR ? _TOLVAR->serial : 0;
    int32_t const registrations = g_registrations.load(std::memory_order_acquire);
    search_memo &memo = t_search_memo;
    size_t const length = text ? std::strlen(text) : 0;
    bool const memo_text = world != 0 && length > 0 && length <= SEARCH_MEMO_TEXT;
    if (memo_text) {
        if (const search_memo_entry *e = memo_find(memo, text, length, world, registrations)) {
            *filter = e->filter;
            return -1;
        }
    }
    tt_option_table *table = search_type_table();
    std::memset(filter, 0, sizeof *filter);
    filter->pending = -1;
    if (length == 0)
        return -1;
    tt_option_list *items = nullptr;
    if (!option_parser(text, table, &items, PARSE_NAMES_ONLY))
        return 0;
    bool names_tables = false;
    for (const tt_option_list *item = items; item; item = item->next) {
        if (item->row->code == SEARCH_USER_OPTIONS || item->row->code == SEARCH_CONDITIONS)
            names_tables = true;
        if (item->row->code == SEARCH_EVERYTHING && !item->negated) {
            filter->default_value = -1;
            filter->pending = -1;
            filter->any_attribute = -1;
            filter->any_geometry = -1;
            continue;
        }
        if (filter->pending) {
            set_types(filter, 0, SEARCH_TYPE_COUNT - 1, filter->default_value);
            set_lights(filter, filter->default_value);
            filter->pending = 0;
        }
        apply_item(filter, item);
    }
    free_option_list(items);
    if (memo_text && !names_tables && filter->user_option_count == 0 && filter->condition_count == 0)
        memo_keep(memo, text, length, world, registrations, *filter);
    return -1;
}

void free_search_types(tt_search_filter *filter)
{
    if (!filter)
        return;
    if (filter->user_option_count > 0 && filter->user_options)
        pool_free(sizeof(int32_t) * static_cast<size_t>(filter->user_option_count), filter->user_options);
    if (filter->condition_count > 0 && filter->conditions)
        pool_free(sizeof(int32_t) * static_cast<size_t>(filter->condition_count), filter->conditions);
    filter->user_options = nullptr;
    filter->conditions = nullptr;
    filter->user_option_count = 0;
    filter->condition_count = 0;
}
