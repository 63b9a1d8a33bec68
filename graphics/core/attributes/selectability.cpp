/*
 * selectability.cpp - the selectability grammar, record, builder, text
 * form and entries.
 */
#include "attributes/selectability.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "attributes/attributes.h"
#include "attributes/net_lookup.h"
#include "database/change_marks.h"
#include "database/copy.h"
#include "database/options.h"
#include "database/search_types.h"
#include "database/segments.h"
#include "runtime/format.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

/* Row codes of the keyword table; each names a kind mask, but "on",
 * "off" and "everything" share theirs. */
enum : int32_t {
    ROW_FACES, ROW_EDGES, ROW_LINES, ROW_MARKERS_ONLY, ROW_VERTICES, ROW_MARKERS, ROW_IMAGES, ROW_TEXT,
    ROW_STRING_CURSORS, ROW_WINDOWS, ROW_LIGHTS, ROW_POLYGONS, ROW_GEOMETRY, ROW_EVERYTHING, ROW_ON, ROW_OFF,
};

// Indexed by row code, so the entries must stand in the order of the enum: ROW_MARKERS is 5 and
// picks SELECT_MARKERS, 0x18. The parser deals with "on" and "off" before it looks up a mask here.
constexpr uint32_t row_kinds[] = {SELECT_FACES,   SELECT_EDGES,   SELECT_LINES,          SELECT_MARKERS_ONLY,
                                  SELECT_VERTICES, SELECT_MARKERS, SELECT_IMAGES,        SELECT_TEXT,
                                  SELECT_STRING_CURSORS, SELECT_WINDOWS, SELECT_LIGHTS,   SELECT_POLYGONS,
                                  SELECT_GEOMETRY, SELECT_EVERYTHING, SELECT_EVERYTHING, 0};

#define SELECT_ROW(code, name) option_row(code, name, OPTION_STRING, -1, 1)
// Singular, plural and synonym spellings share one row code, so the parser sees no difference
// between them. The last three rows take no value and act on all kinds at once.
constexpr tt_option_keyword SELECTABILITY_ROWS[] = {
    SELECT_ROW(ROW_FACES, "face"),
    SELECT_ROW(ROW_FACES, "faces"),
    SELECT_ROW(ROW_EDGES, "edge"),
    SELECT_ROW(ROW_EDGES, "edges"),
    SELECT_ROW(ROW_LINES, "line"),
    SELECT_ROW(ROW_LINES, "lines"),
    SELECT_ROW(ROW_LINES, "polyline"),
    SELECT_ROW(ROW_LINES, "polylines"),
    SELECT_ROW(ROW_MARKERS_ONLY, "marker only"),
    SELECT_ROW(ROW_MARKERS_ONLY, "markers only"),
    SELECT_ROW(ROW_VERTICES, "vertex"),
    SELECT_ROW(ROW_VERTICES, "vertices"),
    SELECT_ROW(ROW_MARKERS, "marker"),
    SELECT_ROW(ROW_MARKERS, "markers"),
    SELECT_ROW(ROW_IMAGES, "image"),
    SELECT_ROW(ROW_IMAGES, "images"),
    SELECT_ROW(ROW_IMAGES, "pixel array"),
    SELECT_ROW(ROW_IMAGES, "pixel arrays"),
    SELECT_ROW(ROW_TEXT, "text"),
    SELECT_ROW(ROW_STRING_CURSORS, "string cursor"),
    SELECT_ROW(ROW_STRING_CURSORS, "string cursors"),
    SELECT_ROW(ROW_WINDOWS, "window"),
    SELECT_ROW(ROW_WINDOWS, "windows"),
    SELECT_ROW(ROW_LIGHTS, "light"),
    SELECT_ROW(ROW_LIGHTS, "lights"),
    SELECT_ROW(ROW_POLYGONS, "polygon"),
    SELECT_ROW(ROW_POLYGONS, "polygons"),
    SELECT_ROW(ROW_GEOMETRY, "geometry"),
    SELECT_ROW(ROW_EVERYTHING, "everything"),
    option_row(ROW_ON, "on", OPTION_NONE, 0, 1),
    option_row(ROW_OFF, "off", OPTION_NONE, 0, 1),
    option_row(ROW_OFF, "nothing", OPTION_NONE, 0, 1),
};
#undef SELECT_ROW
static_assert(sizeof SELECTABILITY_ROWS / sizeof SELECTABILITY_ROWS[0] == 32, "the selectability keywords");

// The record holds only a header and masks, with no further memory to give back; the size must
// match the one build_selectability allocates.
void free_selectability(tt_object_header *object, tt_release_list *) { pool_free(sizeof(tt_selectability), object); }

const tt_release_registration selectability_release(TYPE_SELECTABILITY, free_selectability);
const tt_attribute_copy_registration selectability_copy(TYPE_SELECTABILITY, copy_whole_record<tt_selectability>);

// Matches either case: capitals lie 32 below small letters in ASCII, so 'v' (118) also accepts 'V'
// (86). `letter` must be a small letter.
bool lower_is(char c, char letter) { return c == letter || c == letter - 32; }

/* Whether a text is a bare action value, which applies to windows. */
bool bare_action(const char *text)
{
    const char *p = text;
    while (*p == ' ')
        ++p;
    if (*p == '*' || *p == '^')
        return true;
    // A following "e" means "vertex" or "vertices", a kind word and not the action; "v" and "v^"
    // are bare.
    if (lower_is(*p, 'v'))
        return !lower_is(p[1], 'e');
    // Only "o" alone or directly followed by another action sign counts. "on" and "off" answer
    // false here and so reach the keyword table as rows of their own.
    if (lower_is(*p, 'o'))
        return p[1] == '\0' || p[1] == '!' || p[1] == '*' || p[1] == '^' || lower_is(p[1], 'v');
    return false;
}

/* Applies one value text to kinds k; false when it is refused. */
bool apply_value(const char *value, int32_t length, uint32_t k, tt_selectability_masks *m)
{
    // `letter` records an action given by its sign, `on` and `off` the words. The two ways can't
    // be mixed, which is judged once the whole text is read.
    bool letter = false, on = false, off = false;
    for (int32_t i = 0; i < length; ++i) {
        const char c = value[i];
        if (c == ' ' || c == '\t')
            continue;
        if (lower_is(c, 'v')) {
            m->down |= k;
            letter = true;
        } else if (c == '^') {
            m->over |= k;
            letter = true;
        } else if (c == '*') {
            m->still |= k;
            letter = true;
        } else if (c == '!') {
            m->invisible |= k;
        } else if (lower_is(c, 'o')) {
            // Looking ahead tells "on" and "off" from a plain "o", with the length tested first
            // because the text is counted. A second "on" or "off" in the same value refuses it.
            if (i + 1 < length && lower_is(value[i + 1], 'n')) {
                if (on || off)
                    return false;
                on = true;
                m->down |= k;
                ++i;
            } else if (i + 1 < length && lower_is(value[i + 1], 'f')) {
                if (!(i + 2 < length && lower_is(value[i + 2], 'f')) || on || off)
                    return false;
                // Sets no mask: the caller has already cleared k, so "off" just leaves the kinds
                // specified with no action.
                off = true;
                i += 2;
            } else {
                m->either |= k;
                letter = true;
            }
        } else {
            return false;
        }
    }
    if ((on || off) && letter)
        return false;
    // The caller cleared k beforehand, so a bit here means this value held "!". Alone, "!" also
    // turns on down, as "on!" does; "off!" keeps the invisible bits without an action.
    if (m->invisible & k) {
        if (!letter && !off)
            m->down |= k;
        // Windows never keep the invisible bit. "everything=v!" therefore ends with down 0x3F1DFF
        // and invisible 0x3F1CFF, which is SELECT_GEOMETRY.
        m->invisible &= ~SELECT_WINDOWS;
    }
    return true;
}

/* The value text of one item: the action letters meeting `bits`. */
std::string value_text(const tt_selectability_masks &m, uint32_t bits)
{
    // A mask counts as set when it meets any bit of `bits`, so for polygons, markers, geometry and
    // everything the caller first checks with uniform that the parts agree.
    std::string v;
    if (m.down & bits)
        v += 'v';
    if (m.over & bits)
        v += '^';
    if (m.still & bits)
        v += '*';
    if (m.either & bits)
        v += 'O';
    if (v.empty())
        return "off";
    // Down alone reads "on", replaced before the "!" is added, so down plus invisible gives "on!",
    // which the parser reads back into the same two masks.
    if (v == "v")
        v = "on";
    if (m.invisible & bits)
        v += '!';
    return v;
}

/* Each of the five masks covers all of `bits` or none of them. */
bool uniform(const tt_selectability_masks &m, uint32_t bits)
{
    // Example for polygons, 0x3F0003: if only faces are down, the mask meets it in 0x1, neither
    // zero nor the whole, so the kinds must be written apart.
    for (uint32_t mask : {m.down, m.over, m.still, m.either, m.invisible})
        if ((mask & bits) != 0 && (mask & bits) != bits)
            return false;
    return true;
}

} // namespace

bool parse_selectability(const char *text, tt_selectability_masks *masks)
{
    std::string rewritten = text ? text : "";
    if (bare_action(rewritten.c_str()))
        rewritten = "window=" + rewritten;
    tt_option_list *items = nullptr;
    if (!option_parser(rewritten.c_str(),
                       keyword_table(SELECTABILITY_ROWS, sizeof SELECTABILITY_ROWS / sizeof SELECTABILITY_ROWS[0]),
                       &items, 0))
        return false;
    // Built in a local, so a refused text never reaches *masks.
    tt_selectability_masks m{};
    bool ok = true;
    // Items apply from left to right, and a later one replaces the earlier setting of its kinds.
    // "everything=off,windows=v" first specifies 0x3F1DFF with nothing set, then clears and sets
    // 0x100, leaving down at 0x100. The first refused value ends the loop.
    for (const tt_option_list *item = items; item && ok; item = item->next) {
        const int32_t code = item->row->code;
        // These words discard all earlier items and specify every kind. A negated "on" works as
        // "off".
        if (code == ROW_ON || code == ROW_OFF) {
            m.specified = SELECT_EVERYTHING;
            m.over = m.down = m.either = m.still = m.invisible = 0;
            if (code == ROW_ON && !item->negated)
                m.down = SELECT_EVERYTHING;
            continue;
        }
        const uint32_t k = row_kinds[code];
        // Clearing the kinds from all five masks first makes the item a replacement, so that
        // apply_value needs only to add bits.
        m.specified |= k;
        m.over &= ~k;
        m.down &= ~k;
        m.either &= ~k;
        m.still &= ~k;
        m.invisible &= ~k;
        if (item->negated)
            continue;
        const auto *value = static_cast<const tt_counted_text *>(item->values);
        if (item->value_count < 1 || !value || value->length <= 0)
            m.down |= k;
        else
            ok = apply_value(value->text, value->length, k, &m);
    }
    free_option_list(items);
    if (!ok)
        return false;
    m.any = m.over | m.down | m.either | m.still;
    *masks = m;
    return true;
}

// Writes the widest keyword whose kinds are all specified and set alike, and splits it into
// narrower ones otherwise. Down on windows only, with every kind specified, isn't uniform over
// everything, yet geometry is, so the text becomes "windows=on,geometry=off".
void format_selectability(const tt_selectability_masks &m, char *out)
{
    std::string text;
    auto item = [&](const char *keyword, uint32_t bits) {
        if (!text.empty())
            text += ',';
        text += keyword;
        text += '=';
        text += value_text(m, bits);
    };
    if (m.specified == SELECT_EVERYTHING && uniform(m, SELECT_EVERYTHING)) {
        item("everything", SELECT_EVERYTHING);
    } else {
        if (m.specified & SELECT_WINDOWS)
            item("windows", SELECT_WINDOWS);
        if ((m.specified & SELECT_GEOMETRY) == SELECT_GEOMETRY && uniform(m, SELECT_GEOMETRY)) {
            item("geometry", SELECT_GEOMETRY);
        } else {
            if ((m.specified & SELECT_POLYGONS) == SELECT_POLYGONS && uniform(m, SELECT_POLYGONS)) {
                item("polygons", SELECT_POLYGONS);
            } else {
                if (m.specified & SELECT_EDGES)
                    item("edges", SELECT_EDGES);
                if (m.specified & SELECT_FACES)
                    item("faces", SELECT_FACES);
            }
            if ((m.specified & SELECT_MARKERS) == SELECT_MARKERS && uniform(m, SELECT_MARKERS)) {
                item("markers", SELECT_MARKERS);
            } else {
                if (m.specified & SELECT_MARKERS_ONLY)
                    item("markers only", SELECT_MARKERS_ONLY);
                if (m.specified & SELECT_VERTICES)
                    item("vertices", SELECT_VERTICES);
            }
            if (m.specified & SELECT_LIGHTS)
                item("lights", SELECT_LIGHTS);
            if (m.specified & SELECT_LINES)
                item("lines", SELECT_LINES);
            if (m.specified & SELECT_IMAGES)
                item("images", SELECT_IMAGES);
            if (m.specified & SELECT_TEXT)
                item("text", SELECT_TEXT);
            if (m.specified & SELECT_STRING_CURSORS)
                item("string cursors", SELECT_STRING_CURSORS);
        }
    }
    std::snprintf(out, 256, "%s", text.c_str());
}

tt_object_header *build_selectability(tt_segment *segment, tt_object_header *old, const void *data)
{
    const auto *m = static_cast<const tt_selectability_masks *>(data);
    const auto *previous = reinterpret_cast<const tt_selectability *>(old);
    // A null answer reports no change. `any` needs no comparing, since it derives from the four
    // action masks.
    if (previous && previous->specified == m->specified && previous->over == m->over && previous->down == m->down &&
        previous->either == m->either && previous->still == m->still && previous->invisible == m->invisible)
        return nullptr;
    auto *record = static_cast<tt_selectability *>(pool_alloc_zeroed(sizeof(tt_selectability)));
    // Kinds the old record specified and the new text leaves alone. With windows down in the old
    // record and "faces=off" now, keep is 0x100, so the new record specifies 0x101 and its down
    // mask stays 0x100.
    const uint32_t keep = previous ? previous->specified & ~m->specified : 0;
    record->specified = m->specified | (previous ? previous->specified : 0);
    record->over = m->over | (previous ? previous->over & keep : 0);
    record->down = m->down | (previous ? previous->down & keep : 0);
    record->either = m->either | (previous ? previous->either & keep : 0);
    record->still = m->still | (previous ? previous->still & keep : 0);
    record->invisible = m->invisible | (previous ? previous->invisible & keep : 0);
    record->any = record->over | record->down | record->either | record->still;
    if (segment) {
        // The flags follow the new text alone and are only added here; "off" removes none. They
        // are propagated only when the segment lacks one of them.
        uint32_t bits = 0;
        if (m->any & SELECT_GEOMETRY)
            bits |= CONTAINS_SELECTABLE_GEOMETRY;
        if (m->any & SELECT_WINDOWS)
            bits |= CONTAINS_SELECTABLE_WINDOWS;
        if ((segment->contains & bits) != bits)
            propagate_contains_flags(segment, bits);
    }
    return &record->header;
}

TC_API void TC_Set_Selectability(const char *selectability)
{
    tt_thread_context *context = enter_routine("Set_Selectability");
    tt_selectability_masks masks{};
    // Parsed before a segment is opened or anything is set, so a refused text leaves the attribute
    // as it was.
    if (!parse_selectability(selectability, &masks))
        return;
    if (context->open_top->open_kind == OPEN_NOTHING)
        ensure_open_segment();
    tt_attribute_setter_section frame;
    set_attribute(TYPE_SELECTABILITY, build_selectability, &masks);
}

TC_API void TC_Show_Selectability(char *selectability)
{
    enter_routine("Show_Selectability");
    tt_object_header *found = find_local_attribute(TYPE_SELECTABILITY, nullptr);
    if (!found)
        return;
    const auto *r = reinterpret_cast<const tt_selectability *>(found);
    const tt_selectability_masks masks{r->specified, r->over, r->down, r->either, r->still, r->invisible, r->any};
    char text[256];
    format_selectability(masks, text);
    copy_result_string(selectability, text, static_cast<int32_t>(std::strlen(text)), -1);
    // The reference is given back last, after the masks have been read out of the record.
    release_reference(found);
}

namespace {

/* The selectability kinds a search names in the nested list of
 * "selectability": the kind words of the attribute itself, each coded by
 * its kind bits, so that the filter's mask compares with the kinds a
 * record specifies. */
#define KIND_ROW(bits, name) option_row(static_cast<int32_t>(bits), name, OPTION_NONE, 0, 1)
// Here the row code is the mask itself, not an index as in SELECTABILITY_ROWS; the largest,
// 0x3F1DFF, fits a positive int32_t. The rows take no value, and "on", "off" and "nothing" are
// absent because they name no kind.
const tt_option_keyword selectability_kind_rows[] = {
    KIND_ROW(SELECT_FACES, "face"), KIND_ROW(SELECT_FACES, "faces"), KIND_ROW(SELECT_EDGES, "edge"),
    KIND_ROW(SELECT_EDGES, "edges"), KIND_ROW(SELECT_LINES, "line"), KIND_ROW(SELECT_LINES, "lines"),
    KIND_ROW(SELECT_LINES, "polyline"), KIND_ROW(SELECT_LINES, "polylines"),
    KIND_ROW(SELECT_MARKERS_ONLY, "marker only"), KIND_ROW(SELECT_MARKERS_ONLY, "markers only"),
    KIND_ROW(SELECT_VERTICES, "vertex"), KIND_ROW(SELECT_VERTICES, "vertices"), KIND_ROW(SELECT_MARKERS, "marker"),
    KIND_ROW(SELECT_MARKERS, "markers"), KIND_ROW(SELECT_IMAGES, "image"), KIND_ROW(SELECT_IMAGES, "images"),
    KIND_ROW(SELECT_IMAGES, "pixel array"), KIND_ROW(SELECT_IMAGES, "pixel arrays"), KIND_ROW(SELECT_TEXT, "text"),
    KIND_ROW(SELECT_STRING_CURSORS, "string cursor"), KIND_ROW(SELECT_STRING_CURSORS, "string cursors"),
    KIND_ROW(SELECT_WINDOWS, "window"), KIND_ROW(SELECT_WINDOWS, "windows"), KIND_ROW(SELECT_LIGHTS, "light"),
    KIND_ROW(SELECT_LIGHTS, "lights"), KIND_ROW(SELECT_POLYGONS, "polygon"), KIND_ROW(SELECT_POLYGONS, "polygons"),
    KIND_ROW(SELECT_GEOMETRY, "geometry"), KIND_ROW(SELECT_EVERYTHING, "everything"),
};
#undef KIND_ROW

/* The kind words a search names in the nested list of "selectability". */
tt_option_table *selectability_search_table()
{
    return keyword_table(selectability_kind_rows,
                         static_cast<int32_t>(sizeof selectability_kind_rows / sizeof selectability_kind_rows[0]));
}

// The constructor of this one object runs during static initialization and hands over the
// function, not the table, so the table is asked for only when that function is called.
const struct selectability_search_registration {
    selectability_search_registration() { set_search_family_table(SEARCH_SELECTABILITY, selectability_search_table); }
} selectability_search;

} // namespace
