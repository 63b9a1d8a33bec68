/*
 * line_styles.cpp - parsing line style definitions, stipple masks, the
 * definitions attribute (type 34) and the define, show and search entries.
 *
 * The parser reads the trimmed definition item by item (items are
 * separated by commas; a keyword counts only as a whole item, after an
 * optional number and unit word) and builds one element per parallel
 * line in growing vectors, copied into pool arrays when the element
 * closes. Searches are per thread and kept with the serial of the system
 * record they were made in, so that a search left open across a reset is
 * dropped without touching freed memory.
 */
#include "attributes/line_styles.h"

#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "attributes/attributes.h"
#include "attributes/definition_searches.h"
#include "attributes/line_pattern_names.h"
#include "attributes/net_lookup.h"
#include "attributes/shell_element_attributes.h"
#include "database/copy.h"
#include "database/options.h"
#include "runtime/format.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

/* ---- records and styles ---- */

void free_record_name(tt_line_style_record *record)
{
    // The pool wants the size back with the pointer, so name_length must stay as it was when the
    // name was allocated. The extra byte is the terminator that make_glyph and copy_record
    // allocate too.
    if (record->name)
        pool_free(static_cast<size_t>(record->name_length) + 1, record->name);
    record->name = nullptr;
}

// Frees a separately allocated record: its name first, then the structure. The array records of an
// element share one block, so free_element calls only free_record_name for those.
void free_glyph(tt_line_style_record *glyph)
{
    if (!glyph)
        return;
    free_record_name(glyph);
    pool_delete(glyph);
}

// The element owns three glyphs, the names inside its records, and two arrays. The names have to
// go before the record array that holds their pointers, and both counts must still equal the
// allocated lengths because they give the sizes handed to the pool.
void free_element(tt_line_style_element *element)
{
    free_glyph(element->start_glyph);
    free_glyph(element->middle_glyph);
    free_glyph(element->end_glyph);
    for (int32_t i = 0; i < element->record_count; ++i)
        free_record_name(&element->records[i]);
    if (element->records)
        pool_free(sizeof(tt_line_style_record) * static_cast<size_t>(element->record_count), element->records);
    if (element->sequence)
        pool_free(sizeof(int32_t) * static_cast<size_t>(element->sequence_count), element->sequence);
    pool_delete(element);
}

// Starts with one reference, which belongs to the caller. Fields are set one by one, so a field
// added to tt_line_style needs its starting value here.
tt_line_style *new_style()
{
    auto *style = pool_new<tt_line_style>();
    style->reference_count.store(1, std::memory_order_relaxed);
    style->name = tt_counted_text{nullptr, 0};
    style->name_hash = 0;
    style->flags = 0;
    style->definition = tt_counted_text{nullptr, 0};
    style->elements = nullptr;
    style->element_count = 0;
    style->repeat_32 = style->repeat_16 = 0;
    style->mask_32 = style->mask_16 = 0;
    return style;
}

// Frees the style whatever its reference count says. free_line_style calls it for the last
// reference, and make_line_style calls it directly for a style nobody else has seen yet.
void destroy_style(tt_line_style *style)
{
    for (tt_line_style_element *e = style->elements, *next; e; e = next) {
        // The link is read before the element is freed, since it lives in the freed memory.
        next = e->next;
        free_element(e);
    }
    free_counted_text(&style->name);
    free_counted_text(&style->definition);
    pool_delete(style);
}

/* A copy of a record with its own name. */
tt_line_style_record copy_record(const tt_line_style_record &from)
{
    tt_line_style_record to = from;
    if (from.name) {
        // The plain structure copy above left both records pointing at one name. Without this
        // second allocation the name would be freed twice, once with each record.
        to.name = static_cast<char *>(pool_alloc(static_cast<size_t>(from.name_length) + 1));
        std::memcpy(to.name, from.name, static_cast<size_t>(from.name_length) + 1);
    }
    return to;
}

// Null stays null, so an element without a glyph in some place copies to one without it as well.
tt_line_style_record *copy_glyph(const tt_line_style_record *from)
{
    if (!from)
        return nullptr;
    return pool_new<tt_line_style_record>(copy_record(*from));
}

/* ---- the parser ---- */

struct tt_unit_word {
    std::string_view word;
    uint8_t unit;
};

// The entries are tried in order by read_number, and the first match wins. "%" is handled apart
// from the others there, because it needs no blank or comma behind it: "50%dash" reads as 50
// percent and "dash".
constexpr tt_unit_word length_units[] = {
    {"points", LINE_UNIT_POINTS}, {"point", LINE_UNIT_POINTS}, {"pts", LINE_UNIT_POINTS},
    {"pt", LINE_UNIT_POINTS},     {"pixels", LINE_UNIT_PIXELS}, {"pixel", LINE_UNIT_PIXELS},
    {"pxl", LINE_UNIT_PIXELS},    {"px", LINE_UNIT_PIXELS},     {"oru", LINE_UNIT_OBJECT},
    {"sru", LINE_UNIT_SUBSCREEN}, {"wru", LINE_UNIT_WINDOW},    {"%", LINE_UNIT_PERCENT},
};

/* Where a glyph goes besides the sequence. */
constexpr uint32_t PLACE_START = 1;
constexpr uint32_t PLACE_MIDDLE = 2;
constexpr uint32_t PLACE_END = 4;

// Maps a placement word to the slots it fills and to the angles added to the glyph's own rotation.
// With "arrows=tri, rotation=10" the start glyph gets 90 + 10 = 100 and the end glyph 270 + 10 =
// 280.
struct tt_placement_word {
    std::string_view word;
    uint32_t places;
    float start_base;
    float end_base;
};

/* Longer words first where one begins another. */
constexpr tt_placement_word placement_words[] = {
    {"start caps", PLACE_START, 0, 0},
    {"start cap", PLACE_START, 0, 0},
    {"end caps", PLACE_END, 0, 0},
    {"end cap", PLACE_END, 0, 0},
    {"caps", PLACE_START | PLACE_END, 0, 0},
    {"cap", PLACE_START | PLACE_END, 0, 0},
    {"start arrows", PLACE_START, 90, 0},
    {"start arrow", PLACE_START, 90, 0},
    {"end arrows", PLACE_END, 0, 270},
    {"end arrow", PLACE_END, 0, 270},
    {"arrows", PLACE_START | PLACE_END, 90, 270},
    {"arrow", PLACE_START | PLACE_END, 90, 270},
    {"middles", PLACE_MIDDLE, 0, 0},
    {"middle", PLACE_MIDDLE, 0, 0},
    {"glyphs", PLACE_START | PLACE_MIDDLE | PLACE_END, 0, 0},
    {"glyph", PLACE_START | PLACE_MIDDLE | PLACE_END, 0, 0},
};

// Collects one parallel line while it is parsed. It owns its glyphs and the names in its records
// until close_element moves them into a pool element, so whoever takes them must null or empty
// them here before clear() runs.
struct tt_element_builder {
    uint32_t flags = 0;
    float offset = 0;
    int32_t offset_unit = 0;
    float weight = 0;
    int32_t weight_unit = 0;
    tt_line_style_record *glyphs[3] = {nullptr, nullptr, nullptr};  // start, middle, end
    std::vector<tt_line_style_record> records;
    std::vector<int32_t> sequence;
    // Counts handled items other than numbers and "parallel". Zero means there is nothing to
    // close, so a definition holding just "5" yields no element and is refused.
    int32_t items = 0;

    void clear()
    {
        for (auto &g : glyphs) {
            free_glyph(g);
            g = nullptr;
        }
        // The vector frees its own storage but knows nothing of the pool names, so these are freed
        // before the records are dropped.
        for (auto &r : records)
            free_record_name(&r);
        records.clear();
        sequence.clear();
        flags = 0;
        offset = weight = 0;
        offset_unit = weight_unit = 0;
        items = 0;
    }
};

// Reads one definition into the style it was given. Finished elements are linked into the style at
// once, so after a failed parse they belong to the style, while the unfinished one is freed by the
// destructor. The text is not copied and must outlive the parser.
class tt_definition_parser {
public:
    tt_definition_parser(tt_line_style *style, const char *text, int32_t length)
        : style_(style), p_(text), end_(text + length)
    {
    }
    ~tt_definition_parser() { element_.clear(); }

    bool parse();

private:
    bool at_end(const char *p) const { return p >= end_; }
    const char *skip_blanks(const char *p) const
    {
        // Only the space character separates words. A tab is not skipped and becomes part of the
        // item.
        while (!at_end(p) && *p == ' ')
            ++p;
        return p;
    }
    /* The end of the item starting at p: the next comma or the end. */
    const char *item_end(const char *p) const
    {
        while (!at_end(p) && *p != ',')
            ++p;
        return p;
    }
    /* Whether `word` stands at p, followed by the end, a blank, a comma
     * or "="; *after is the position after it. */
    bool word_at(const char *p, std::string_view word, const char **after) const
    {
        // The remaining length is tested first, as the text is bounded by end_ and memcmp must not
        // read beyond it.
        if (static_cast<size_t>(end_ - p) < word.size() || std::memcmp(p, word.data(), word.size()) != 0)
            return false;
        const char *q = p + word.size();
        // Requiring a delimiter keeps a word from matching the start of a longer one: "caps" does
        // not match a glyph called "capsule". When the match fails, *after is left as it was, and
        // keyword() relies on that.
        if (!at_end(q) && *q != ' ' && *q != ',' && *q != '=')
            return false;
        *after = q;
        return true;
    }

    bool read_number();
    bool keyword(std::string_view item, const char *item_start, const char *ie, const char **next);
    bool glyph_item(const char *start, const char **next);
    bool add_entry(int32_t entry);
    bool add_plain(float length);
    bool add_record(int32_t kind, float value, uint8_t unit, uint32_t record_flags);
    bool close_element();
    // Forgets the held number and returns the unit to pixels. The unit matters even without a
    // number, because glyph_item stores unit_ in every glyph it makes.
    void held_clear()
    {
        held_ = false;
        unit_word_ = false;
        unit_ = LINE_UNIT_PIXELS;
    }
    // Gives the number before the keyword, or the fallback when none was written.
    float held_value(float fallback) const { return held_ ? value_ : fallback; }

    tt_line_style *style_;
    const char *p_;
    const char *end_;
    tt_element_builder element_;
    // True while a number waits for its keyword. unit_word_ tells "5 px" from a plain "5", though
    // both are in pixels, since a written unit forces a record.
    bool held_ = false;
    bool unit_word_ = false;
    float value_ = 0;
    uint8_t unit_ = LINE_UNIT_PIXELS;
    bool last_dash_ = false;          // the last length item was a dash (or contrast)
    uint32_t pending_ = 0;            // PLACE_ bits waiting for a glyph
    float start_base_ = 0, end_base_ = 0;
    // Set when the first element without records closes. Just that element is offered for the
    // style's stipple masks, even if no mask can be built from it.
    bool mask_tried_ = false;
    // Set when a "parallel" finds an empty element after a finished one; the rest of the text is
    // then ignored.
    bool ended_ = false;
};

// The shared way into the sequence, so the limit is enforced in one place. A false result travels
// up through keyword() and makes the whole definition fail.
bool tt_definition_parser::add_entry(int32_t entry)
{
    if (static_cast<int32_t>(element_.sequence.size()) >= LINE_STYLE_SEQUENCE_LIMIT)
        return false;
    element_.sequence.push_back(entry);
    return true;
}

/* A plain length: the number truncated to an integer. Negative entries
 * name records, so a negative length is refused; lengths beyond the
 * 32-bit range are as long as the line. */
bool tt_definition_parser::add_plain(float length)
{
    // Written as a negated comparison so that NaN is refused together with negative numbers. The
    // test comes before truncation, so -0.5 is refused and does not turn into 0.
    if (!(length >= 0))
        return false;
    // As a float the constant is 2147483648, and converting a value that large to int32_t is
    // undefined, hence the clamp. Smaller values lose their fraction: 2.7 becomes 2.
    return add_entry(length >= 2147483647.0f ? 2147483647 : static_cast<int32_t>(length));
}

// Adds a record together with the sequence entry that names its kind. Records carry no position of
// their own, so both lists must grow in the same order for the entries and records to match up.
bool tt_definition_parser::add_record(int32_t kind, float value, uint8_t unit, uint32_t record_flags)
{
    if (static_cast<int32_t>(element_.records.size()) >= LINE_STYLE_RECORD_LIMIT)
        return false;
    tt_line_style_record record{};
    record.value = value;
    record.unit = unit;
    record.flags = record_flags;
    element_.records.push_back(record);
    return add_entry(kind);
}

/* A number and its optional unit word, held for the next keyword. */
bool tt_definition_parser::read_number()
{
    const char *q = p_;
    float value = 0;
    // A nonzero result from scan_float is a failure, and p_ has not moved by then.
    if (scan_float(&q, end_, &value))
        return false;
    held_ = true;
    value_ = value;
    unit_word_ = false;
    unit_ = LINE_UNIT_PIXELS;
    q = skip_blanks(q);
    for (const tt_unit_word &u : length_units) {
        const char *after = nullptr;
        if (u.word == "%") {
            if (!at_end(q) && *q == '%') {
                after = q + 1;
            } else {
                continue;
            }
        } else if (!word_at(q, u.word, &after) || (!at_end(after) && *after == '=')) {
            continue;
        }
        unit_word_ = true;
        unit_ = u.unit;
        // Marks the element as soon as a percentage is read, whichever keyword uses the number
        // later.
        if (u.unit == LINE_UNIT_PERCENT)
            element_.flags |= LINE_STYLE_PERCENT_UNITS;
        q = after;
        break;
    }
    // p_ now stands at the keyword of the same item, or at the comma or end when the number stood
    // alone.
    p_ = skip_blanks(q);
    return true;
}

/* A glyph item at `start`: its name up to the next comma, then up to
 * three passes over the modifiers. */
bool tt_definition_parser::glyph_item(const char *start, const char **next)
{
    const char *s = skip_blanks(start);
    const char *ie = item_end(s);
    const char *name_end = ie;
    while (name_end > s && name_end[-1] == ' ')
        --name_end;
    const int32_t length = static_cast<int32_t>(name_end - s);
    // The limit is measured from start, so blanks before and after the name count towards it.
    if (ie - start >= LINE_STYLE_GLYPH_TEXT_LIMIT)
        return false;
    // An item such as "cap=" reaches this with no name. It passes as the last thing in the text,
    // but "cap=, 5 dash" is refused.
    if (length == 0) {
        *next = ie;
        // An empty name is refused unless the text ends here.
        return at_end(skip_blanks(ie));
    }
    uint32_t record_flags = 0;
    float rotation = 0;
    const char *q = ie;
    bool stop = false;
    // Each pass tests the modifiers in one fixed order, so words written the other way round need
    // another pass. "mirror, fixed" takes mirror in the first and fixed in the second; a pass that
    // finds nothing ends the loop.
    for (int pass = 0; pass < 3 && !stop; ++pass) {
        bool any = false;
        const char *after = nullptr;
        auto separators = [&](const char *r) {
            while (!at_end(r) && (*r == ',' || *r == ' '))
                ++r;
            return r;
        };
        // r looks ahead over commas and blanks, while q moves only past a modifier that matched.
        // The first word that is no modifier is thus left, with its comma, for parse() to read as
        // the next item.
        const char *r = separators(q);
        if (word_at(r, "fixed", &after)) {
            record_flags |= LINE_RECORD_FIXED;
            q = after;
            r = separators(q);
            any = true;
        }
        if (word_at(r, "mirror", &after)) {
            record_flags |= LINE_RECORD_MIRROR;
            q = after;
            r = separators(q);
            any = true;
        }
        if (word_at(r, "inset", &after)) {
            record_flags |= LINE_RECORD_INSET;
            q = after;
            r = separators(q);
            any = true;
        } else if (word_at(r, "inline", &after)) {
            record_flags |= LINE_RECORD_INLINE;
            q = after;
            r = separators(q);
            any = true;
        }
        if (word_at(r, "rotation", &after)) {
            const char *e = skip_blanks(after);
            // Without "=" the word is not a modifier. q stays in front of it, so it is read as an
            // item of its own.
            if (at_end(e) || *e != '=') {
                stop = true;
            } else {
                const char *v = e + 1;
                float angle = 0;
                if (scan_float(&v, end_, &angle))
                    return false;
                rotation = angle;
                q = v;
                any = true;
            }
        }
        if (!any)
            break;
    }
    *next = q;

    // Builds a separate glyph with its own name at each call. Placed glyphs are freed one by one
    // in free_element, so two slots must not share one glyph.
    auto make_glyph = [&](float angle) {
        auto *glyph = pool_new<tt_line_style_record>();
        *glyph = tt_line_style_record{};
        glyph->name = static_cast<char *>(pool_alloc(static_cast<size_t>(length) + 1));
        std::memcpy(glyph->name, s, static_cast<size_t>(length));
        glyph->name[length] = '\0';
        glyph->name_length = length;
        glyph->name_hash = line_style_name_hash(glyph->name, length);
        // A number before the glyph goes into its record: "2 pt circle" gives value 2 in points.
        // Without a number the value is 0 in pixels.
        glyph->value = held_ ? value_ : 0;
        glyph->unit = unit_;
        glyph->rotation = angle;
        // The flag follows the final angle, base included. A start arrow without "rotation" has
        // angle 90 and is flagged, while "rotation=-90" brings it to 0 and leaves it unflagged.
        glyph->flags = record_flags | (angle != 0 ? LINE_RECORD_ROTATED : 0);
        return glyph;
    };
    // With a placement word before it, the glyph goes into the start, middle or end slots and the
    // sequence is untouched. Otherwise it becomes a record in the sequence, at the point where it
    // was written.
    if (pending_) {
        const struct {
            uint32_t place;
            int slot;
            float base;
            uint32_t flag;
        } places[] = {{PLACE_START, 0, start_base_, LINE_STYLE_START_GLYPH},
                      {PLACE_MIDDLE, 1, 0, LINE_STYLE_MIDDLE_GLYPH},
                      {PLACE_END, 2, end_base_, LINE_STYLE_END_GLYPH}};
        for (const auto &place : places) {
            if (!(pending_ & place.place))
                continue;
            // A later glyph for the same place wins: after "start cap=a, start cap=b" only b
            // remains, and a is freed here.
            free_glyph(element_.glyphs[place.slot]);
            element_.glyphs[place.slot] = make_glyph(place.base + rotation);
            element_.flags |= place.flag;
        }
    } else {
        tt_line_style_record *glyph = make_glyph(rotation);
        bool ok = static_cast<int32_t>(element_.records.size()) < LINE_STYLE_RECORD_LIMIT;
        if (ok) {
            // The record is copied by value, so its name now belongs to the vector. From here only
            // the outer structure may be freed, even if add_entry fails, because clear() will free
            // the name.
            element_.records.push_back(*glyph);
            ok = add_entry(LINE_ENTRY_GLYPH);
        } else {
            free_record_name(glyph);
        }
        pool_delete(glyph);
        if (!ok)
            return false;
        element_.flags |= LINE_STYLE_SEQUENCE_GLYPHS;
    }
    pending_ = 0;
    start_base_ = end_base_ = 0;
    held_clear();
    return true;
}

/* Handles one item that is not a number. *next is where parsing goes on. */
bool tt_definition_parser::keyword(std::string_view item, const char *item_start, const char *ie, const char **next)
{
    *next = ie;
    const float whole = LINE_LENGTH_WHOLE;
    // A plain entry has no kind, so it is used only where a dash follows something other than a
    // dash. "5 dash, 3 blank" gives the plain entries 5 and 3; "5 dash, 3 dash" gives 5 and then a
    // record. A length with a unit word needs a record to hold its unit and fraction.
    if (item == "dash") {
        if (held_ && unit_word_) {
            if (!add_record(LINE_ENTRY_DASH, value_, unit_, 0))
                return false;
        } else if (held_) {
            if (!last_dash_) {
                if (!add_plain(value_))
                    return false;
            } else if (!add_record(LINE_ENTRY_DASH, value_, LINE_UNIT_PIXELS, 0)) {
                return false;
            }
        } else if (element_.sequence.empty()) {
            // A bare "dash" at the beginning adds no entry and marks the element solid.
            element_.flags |= LINE_STYLE_SOLID;
        } else if (last_dash_) {
            if (!add_record(LINE_ENTRY_DASH, whole, LINE_UNIT_PIXELS, 0))
                return false;
        } else if (!add_entry(2147483647)) {
            return false;
        }
        last_dash_ = true;
    } else if (item == "blank") {
        // Mirrors "dash": a blank is plain only right after a dash. A bare "blank" becomes a
        // record with the whole length, wherever it stands.
        if (held_ && unit_word_) {
            if (!add_record(LINE_ENTRY_BLANK, value_, unit_, 0))
                return false;
        } else if (held_) {
            if (last_dash_) {
                if (!add_plain(value_))
                    return false;
            } else if (!add_record(LINE_ENTRY_BLANK, value_, LINE_UNIT_PIXELS, 0)) {
                return false;
            }
        } else if (!add_record(LINE_ENTRY_BLANK, whole, LINE_UNIT_PIXELS, 0)) {
            return false;
        }
        last_dash_ = false;
    } else if (item == "contrast") {
        // Contrast lengths need a record to carry their kind. They count as dashes for what
        // follows, so "4 contrast, 2 blank" can store the blank as a plain 2.
        if (!add_record(LINE_ENTRY_CONTRAST, held_value(whole), held_ ? unit_ : LINE_UNIT_PIXELS, 0))
            return false;
        element_.flags |= LINE_STYLE_CONTRAST;
        last_dash_ = true;
    } else if (item == "weight" || item == "fixed weight") {
        // Weight and offset are properties of the element and leave last_dash_ alone. One written
        // between a dash and a blank does not disturb their alternation.
        element_.weight = held_value(whole);
        element_.weight_unit = held_ ? unit_ : LINE_UNIT_PIXELS;
        element_.flags |= LINE_STYLE_WEIGHT | (item == "fixed weight" ? LINE_STYLE_FIXED_WEIGHT : 0);
    } else if (item == "offset" || item == "fixed offset") {
        element_.offset = held_value(whole);
        element_.offset_unit = held_ ? unit_ : LINE_UNIT_PIXELS;
        element_.flags |= LINE_STYLE_OFFSET | (item == "fixed offset" ? LINE_STYLE_FIXED_OFFSET : 0);
    } else if (item == "absolute weight") {
        element_.flags |= LINE_STYLE_ABSOLUTE_WEIGHT;
    } else if (item == "absolute length") {
        element_.flags |= LINE_STYLE_ABSOLUTE_LENGTH;
    } else if (item == "absolute") {
        element_.flags |= LINE_STYLE_ABSOLUTE_WEIGHT | LINE_STYLE_ABSOLUTE_LENGTH;
    } else if (item == "join") {
        element_.flags |= LINE_STYLE_JOIN;
    } else if (item == "segmented") {
        element_.flags |= LINE_STYLE_SEGMENTED;
    } else {
        const char *after = nullptr;
        // Compared at the start of the item and not with the whole of it, because the value after
        // "=" belongs to the same item.
        if (word_at(item_start, "fit", &after)) {
            const char *e = skip_blanks(after);
            if (at_end(e) || *e != '=')
                return glyph_item(after, next);
            const char *w = skip_blanks(e + 1);
            if (static_cast<size_t>(ie - w) >= 6 && std::memcmp(w, "center", 6) == 0)
                element_.flags |= LINE_STYLE_FIT_CENTER;
            else if (static_cast<size_t>(ie - w) >= 6 && std::memcmp(w, "stretch", 6) == 0)
                element_.flags |= LINE_STYLE_FIT_STRETCH;
            else
                return false;
            held_clear();
            return true;
        }
        for (const tt_placement_word &place : placement_words) {
            if (!word_at(item_start, place.word, &after))
                continue;
            const char *e = skip_blanks(after);
            if (at_end(e)) {
                pending_ |= place.places;
                *next = e;
                held_clear();
                return true;
            }
            if (*e != '=')
                break;  // a placement word without "=" is passed over
            pending_ |= place.places;
            // Only the bases of the places named are set. glyph_item resets both when it has made
            // its glyphs, so an arrow angle does not carry over to a later cap.
            if (place.places & PLACE_START)
                start_base_ = place.start_base;
            if (place.places & PLACE_END)
                end_base_ = place.end_base;
            return glyph_item(e + 1, next);
        }
        // after is non-null only if a placement word matched, since the "fit" branch has returned
        // by now and a failed word_at does not write to it.
        if (after && item.size() >= 1) {
            // A placement word followed by something other than "=".
            held_clear();
            return true;
        }
        // Anything not recognised is taken as a glyph name, so a misspelt keyword is not an error
        // here.
        return glyph_item(item_start, next);
    }
    held_clear();
    return true;
}

// Moves the collected data into a pool element, links it into the style and resets the parser for
// the next parallel line.
bool tt_definition_parser::close_element()
{
    auto *element = pool_new<tt_line_style_element>();
    *element = tt_line_style_element{};
    element->flags = element_.flags;
    element->offset = element_.offset;
    element->offset_unit = element_.offset_unit;
    element->weight = element_.weight;
    element->weight_unit = element_.weight_unit;
    element->start_glyph = element_.glyphs[0];
    element->middle_glyph = element_.glyphs[1];
    element->end_glyph = element_.glyphs[2];
    // The element owns the glyphs now. Nulling the slots keeps the clear() further down from
    // freeing them.
    element_.glyphs[0] = element_.glyphs[1] = element_.glyphs[2] = nullptr;
    element->sequence_count = static_cast<int32_t>(element_.sequence.size());
    if (element->sequence_count > 0) {
        element->sequence = static_cast<int32_t *>(
            pool_alloc(sizeof(int32_t) * static_cast<size_t>(element->sequence_count)));
        std::memcpy(element->sequence, element_.sequence.data(), sizeof(int32_t) * element_.sequence.size());
        // An entry of 128 sets the flag, 127 does not. Negative entries, which name records, never
        // do.
        for (int32_t entry : element_.sequence)
            if (entry > 127)
                element->flags |= LINE_STYLE_LONG_LENGTH;
    }
    element->record_count = static_cast<int32_t>(element_.records.size());
    if (element->record_count > 0) {
        element->records = static_cast<tt_line_style_record *>(
            pool_alloc(sizeof(tt_line_style_record) * static_cast<size_t>(element->record_count)));
        std::memcpy(static_cast<void *>(element->records), element_.records.data(),
                    sizeof(tt_line_style_record) * element_.records.size());
        element_.records.clear();  // the names moved with them
        element->flags |= LINE_STYLE_RECORDS;
    } else if (!mask_tried_) {
        mask_tried_ = true;
        build_stipple_mask(element, style_, 32);
        build_stipple_mask(element, style_, 16);
    }
    // An element with only properties or placed glyphs, such as "2 weight", has no sequence and is
    // drawn as a solid line.
    if (element->sequence_count == 0)
        element->flags |= LINE_STYLE_SOLID;
    // New elements go to the front, so the list runs opposite to the text: "5 dash, parallel, 3
    // dash" has the 3 dash element first.
    element->next = style_->elements;
    style_->elements = element;
    style_->element_count += 1;
    element_.clear();
    last_dash_ = false;
    pending_ = 0;
    start_base_ = end_base_ = 0;
    held_clear();
    return true;
}

bool tt_definition_parser::parse()
{
    while (!ended_) {
        p_ = skip_blanks(p_);
        if (at_end(p_))
            break;
        if (*p_ == ',') {
            ++p_;
            continue;
        }
        if (*p_ == '+' || *p_ == '-' || (*p_ >= '0' && *p_ <= '9')) {
            if (!read_number())
                return false;
            // A number followed by a comma stays held for the next item, so "5, dash" means the
            // same as "5 dash". A second number replaces the first, and one left at the end is
            // dropped.
            if (at_end(p_) || *p_ == ',')
                continue;
        }
        const char *ie = item_end(p_);
        const char *ke = ie;
        while (ke > p_ && ke[-1] == ' ')
            --ke;
        std::string_view item(p_, static_cast<size_t>(ke - p_));
        // Closes the current line if it has items. A leading "parallel" is passed over, while a
        // second one in a row ends the definition: in "5 dash, parallel, parallel, 3 dash" the
        // last item is not read.
        if (item == "parallel") {
            p_ = ie;
            held_clear();
            if (element_.items > 0) {
                if (!close_element())
                    return false;
            } else if (style_->element_count > 0) {
                ended_ = true;  // an empty element after a finished one ends the definition
            }
            continue;
        }
        const char *next = ie;
        if (!keyword(item, p_, ie, &next))
            return false;
        element_.items += 1;
        p_ = next;
    }
    if (!ended_ && element_.items > 0 && !close_element())
        return false;
    if (style_->element_count == 0)
        return false;
    // Starts from the style's flags because build_stipple_mask may have set the mask bits there
    // already.
    uint32_t flags = style_->flags;
    for (const tt_line_style_element *e = style_->elements; e; e = e->next)
        flags |= e->flags;
    // Solid describes the style as a whole, so it is dropped when there is more than one element
    // or when some flag rules it out.
    if (style_->element_count > 1 || (flags & LINE_STYLE_NOT_SOLID))
        flags &= ~LINE_STYLE_SOLID;
    style_->flags = flags;
    return true;
}

// For a = 0 the result is b, which lets build_stipple_mask start from 0. It returns 0 only when
// both are 0.
int32_t greatest_common_divisor(int32_t a, int32_t b)
{
    while (b) {
        int32_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

/* ---- the definitions attribute ---- */

void free_definitions(tt_object_header *object, tt_release_list *)
{
    // Gives back one reference for each style and does not destroy it outright, as a newer record
    // or an open search may hold the same style.
    auto *record = reinterpret_cast<tt_line_style_definitions *>(object);
    for (int32_t i = 0; i < record->count; ++i)
        free_line_style(record->styles[i]);
    if (record->count > 0) {
        pool_free(sizeof(tt_line_style *) * static_cast<size_t>(record->count), record->styles);
        pool_free(sizeof(int32_t) * static_cast<size_t>(record->count), record->hashes);
    }
    pool_free(sizeof(tt_line_style_definitions), object);
}

const tt_release_registration definitions_release(TYPE_LINE_PATTERN_DEFINITIONS, free_definitions);

/* The copy rule: a record with its own deep copy of every style. */
tt_object_header *copy_definitions(const tt_object_header *source, tt_object_header *)
{
    const auto *from = reinterpret_cast<const tt_line_style_definitions *>(source);
    auto *record = static_cast<tt_line_style_definitions *>(pool_alloc_zeroed(sizeof(tt_line_style_definitions)));
    // An empty source gives a zeroed record with null arrays, which free_definitions accepts
    // because it frees arrays only for a positive count.
    if (from->count > 0 && from->styles && from->hashes) {
        record->count = from->count;
        record->styles = static_cast<tt_line_style **>(pool_alloc_zeroed(sizeof(tt_line_style *) * static_cast<size_t>(from->count)));
        record->hashes = static_cast<int32_t *>(pool_alloc_zeroed(sizeof(int32_t) * static_cast<size_t>(from->count)));
        for (int32_t i = 0; i < from->count; ++i) {
            record->styles[i] = copy_line_style(from->styles[i]);
            record->hashes[i] = from->hashes[i];
        }
    }
    return &record->header;
}
const tt_attribute_copy_registration definitions_copy(TYPE_LINE_PATTERN_DEFINITIONS, copy_definitions);

bool same_name(const tt_line_style *style, int32_t hash, const char *name, int32_t length)
{
    // The hash and length are cheap and settle most mismatches before the bytes are compared.
    // Empty names skip memcmp, since their text may be null.
    return style->name_hash == hash && style->name.length == length &&
           (length == 0 || std::memcmp(style->name.text, name, static_cast<size_t>(length)) == 0);
}

/* ---- searches ---- */

thread_local tt_definition_searches<tt_line_style, free_line_style> t_searches;

/* The local definitions of the open segment (one reference), or null. */
tt_line_style_definitions *open_segment_definitions()
{
    // Only an open segment has definitions to search; with anything else open the result is null.
    // A non-null result must be given back with release_reference.
    tt_thread_context *context = current_context();
    if (!context || context->open_top->open_kind != OPEN_SEGMENT)
        return nullptr;
    return reinterpret_cast<tt_line_style_definitions *>(
        find_local_attribute(TYPE_LINE_PATTERN_DEFINITIONS, nullptr));
}

} // namespace

/* ---- shared routines ---- */

int32_t line_style_name_hash(const char *name, int32_t length)
{
    // Stored names and looked-up names must both be hashed through this routine, or same_name
    // would not find them.
    return local_name_hash(tt_counted_text{const_cast<char *>(name), length});
}

void retain_line_style(tt_line_style *style)
{
    // Relaxed order is enough, because the caller already has a reference that keeps the style
    // alive.
    if (style)
        style->reference_count.fetch_add(1, std::memory_order_relaxed);
}

void free_line_style(tt_line_style *style)
{
    // Release and acquire order make the writes of other holders visible to the thread that drops
    // the last reference, before it destroys the style.
    if (style && style->reference_count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        destroy_style(style);
}

tt_line_style *make_line_style(tt_counted_text *name, const char *definition)
{
    tt_line_style *style = new_style();
    // The name is taken over here and the caller's copy emptied. This holds on failure too, where
    // destroy_style frees it, so the caller must not free the name after either result.
    style->name = *name;
    *name = tt_counted_text{nullptr, 0};
    trim_blanks(definition ? definition : "", &style->definition);
    bool ok;
    {
        // The parser reads the trimmed text owned by the style. The inner block ends its life, and
        // frees any unfinished element, before a failed style is destroyed.
        tt_definition_parser parser(style, style->definition.text ? style->definition.text : "",
                                    style->definition.length);
        ok = parser.parse();
    }
    if (!ok) {
        destroy_style(style);
        return nullptr;
    }
    style->name_hash = line_style_name_hash(style->name.text, style->name.length);
    return style;
}

// Builds a style with one element straight from an array of lengths, with no name or definition
// text. The lengths alternate dash and blank, beginning with a dash.
tt_line_style *make_counted_line_style(int32_t count, const void *counts, bool sixteen_bit, bool absolute_length)
{
    if (count < 1 || count > LINE_STYLE_SEQUENCE_LIMIT || !counts)
        return nullptr;
    tt_line_style *style = new_style();
    auto *element = pool_new<tt_line_style_element>();
    *element = tt_line_style_element{};
    element->sequence_count = count;
    element->sequence = static_cast<int32_t *>(pool_alloc(sizeof(int32_t) * static_cast<size_t>(count)));
    for (int32_t i = 0; i < count; ++i) {
        // The flag decides how the untyped array is read, so it must match the caller's element
        // type. Both types are unsigned, so no entry can be negative and be mistaken for a record.
        element->sequence[i] = sixteen_bit ? static_cast<const uint16_t *>(counts)[i]
                                           : static_cast<const uint8_t *>(counts)[i];
        if (element->sequence[i] > 127)
            element->flags |= LINE_STYLE_LONG_LENGTH;
    }
    if (absolute_length) {
        element->flags |= LINE_STYLE_ABSOLUTE_LENGTH;
        style->flags |= LINE_STYLE_ABSOLUTE_LENGTH;
    }
    style->elements = element;
    style->element_count = 1;
    // A sequence that fits neither mask still gives a valid style; it merely lacks the mask flags.
    build_stipple_mask(element, style, 32);
    build_stipple_mask(element, style, 16);
    style->flags |= element->flags;
    return style;
}

// A deep copy with a reference count of its own, starting at 1. The masks and the hash depend only
// on copied data and are taken over without being worked out again.
tt_line_style *copy_line_style(const tt_line_style *from)
{
    if (!from)
        return nullptr;
    tt_line_style *style = new_style();
    style->name = make_counted_text(from->name.text, from->name.length);
    style->name_hash = from->name_hash;
    style->flags = from->flags;
    style->definition = make_counted_text(from->definition.text, from->definition.length);
    style->element_count = from->element_count;
    style->repeat_32 = from->repeat_32;
    style->repeat_16 = from->repeat_16;
    style->mask_32 = from->mask_32;
    style->mask_16 = from->mask_16;
    // Appending through the tail keeps the elements in the order of the source; pushing to the
    // front would reverse them.
    tt_line_style_element **tail = &style->elements;
    for (const tt_line_style_element *e = from->elements; e; e = e->next) {
        auto *copy = pool_new<tt_line_style_element>();
        *copy = *e;
        copy->next = nullptr;
        // The assignment above copied the source's pointers. Each glyph and each non-empty array
        // is replaced by its own copy, so that either style can be freed first.
        copy->start_glyph = copy_glyph(e->start_glyph);
        copy->middle_glyph = copy_glyph(e->middle_glyph);
        copy->end_glyph = copy_glyph(e->end_glyph);
        if (e->sequence_count > 0) {
            copy->sequence =
                static_cast<int32_t *>(pool_alloc(sizeof(int32_t) * static_cast<size_t>(e->sequence_count)));
            std::memcpy(copy->sequence, e->sequence, sizeof(int32_t) * static_cast<size_t>(e->sequence_count));
        }
        if (e->record_count > 0) {
            copy->records = static_cast<tt_line_style_record *>(
                pool_alloc(sizeof(tt_line_style_record) * static_cast<size_t>(e->record_count)));
            for (int32_t i = 0; i < e->record_count; ++i)
                copy->records[i] = copy_record(e->records[i]);
        }
        *tail = copy;
        tail = &copy->next;
    }
    return style;
}

// Turns a plain sequence into a repeating mask of 16 or 32 bits. On false the style is unchanged.
// Traced for 8, 4: the divisor is 4, leaving units 2 and 1 with sum 3, spread over 4 bits as three
// set and one clear, so the 32-bit mask is 0x77777777 and the repeat 4.
bool build_stipple_mask(const tt_line_style_element *element, tt_line_style *style, int32_t width)
{
    const int32_t n = element->sequence_count;
    if (n <= 0)
        return false;
    int32_t g = 0;
    for (int32_t i = 0; i < n; ++i) {
        // Negative entries stand for records, which have no whole length to divide.
        if (element->sequence[i] < 0)
            return false;
        g = greatest_common_divisor(g, element->sequence[i]);
    }
    // Happens only if each length is 0; stopping here avoids dividing by zero below.
    if (g == 0)
        return false;
    // Summed in 64 bits because a single entry may already be 2147483647.
    int64_t s = 0;
    for (int32_t i = 0; i < n; ++i)
        s += element->sequence[i] / g;
    // More units than bits cannot be shown. Lengths 13 and 7 have the sum 20, so they get a 32-bit
    // mask but no 16-bit one.
    if (s > width)
        return false;
    // d is the number of bits for one period: the width itself when the sum fills it, otherwise
    // the smallest power of two from 2 up that holds the sum. A power of two lets whole periods
    // fill the mask.
    int64_t d = width;
    if (s < width) {
        d = 2;
        while (d < s)
            d *= 2;
    }
    uint64_t mask = 0;
    int64_t e = 0;
    int64_t step = 0;
    for (int32_t i = 0; i < n; ++i) {
        e += element->sequence[i] / g;
        // The end of each run is rounded from the running total and not from its own length, so
        // errors do not add up and the last run ends exactly at d. For units 2 and 1 the ends are
        // (4*2+1)/3 = 3 and (4*3+1)/3 = 4.
        const int64_t index = (d * e + s / 2) / s;
        // Even positions are dashes and set bits, odd ones leave them clear.
        if (i % 2 == 0)
            for (int64_t b = step; b < index && b < width; ++b)
                mask |= uint64_t{1} << b;
        step = index;
    }
    // Doubles the pattern until it fills the width: 0x7 over 4 bits becomes 0x77, then 0x7777,
    // then 0x77777777.
    while (d < width) {
        mask |= mask << d;
        d *= 2;
    }
    if (width == 32) {
        style->mask_32 = static_cast<uint32_t>(mask);
        style->repeat_32 = g;
        style->flags |= LINE_STYLE_MASK_32;
    } else {
        style->mask_16 = static_cast<uint32_t>(mask & 0xFFFF);
        style->repeat_16 = g;
        style->flags |= LINE_STYLE_MASK_16;
    }
    return true;
}

// Returns the style with a reference that the caller must drop with free_line_style, or null if
// the name is empty, nothing matches or no segment is open.
tt_line_style *find_local_line_style(const char *name)
{
    tt_counted_text trimmed{nullptr, 0};
    trim_blanks(name ? name : "", &trimmed);
    tt_line_style *found = nullptr;
    if (trimmed.length > 0) {
        if (tt_line_style_definitions *record = open_segment_definitions()) {
            const int32_t hash = line_style_name_hash(trimmed.text, trimmed.length);
            for (int32_t i = 0; i < record->count && !found; ++i)
                if (same_name(record->styles[i], hash, trimmed.text, trimmed.length))
                    found = record->styles[i];
            // The reference is taken before the record is released, since the record's reference
            // may be the last thing keeping the style alive.
            retain_line_style(found);
            release_reference(&record->header);
        }
    }
    free_counted_text(&trimmed);
    return found;
}

// Searches a caller's array by normalized name. Unlike find_local_line_style it adds no reference,
// so the result lasts only as long as the array's own hold on it. Null entries are skipped and the
// first match wins.
tt_line_style *find_line_style_by_name(const char *pattern, tt_line_style *const *styles, int32_t count)
{
    tt_counted_text name{nullptr, 0};
    uint32_t decorations = 0;
    tt_line_style *found = nullptr;
    if (normalize_line_pattern_name(pattern, &name, &decorations) && name.length > 0 && styles)
        for (int32_t i = 0; i < count && !found; ++i)
            if (styles[i] && styles[i]->name.length == name.length &&
                std::memcmp(styles[i]->name.text, name.text, static_cast<size_t>(name.length)) == 0)
                found = styles[i];
    free_counted_text(&name);
    return found;
}

tt_line_style *find_line_style_by_code(int32_t code, tt_line_style *const *styles, int32_t count)
{
    return find_line_style_by_name(standard_pattern_name(code), styles, count);
}

// Runs as the callback of set_attribute and builds a new record without altering the old one. With
// styles a, b an added c gives c, a, b; a redefined b keeps its place and gives a, new b.
tt_object_header *build_line_style_definitions(tt_segment *, tt_object_header *old, const void *data)
{
    // The const is cast away because the result is reported back through request->taken.
    auto *request = static_cast<tt_line_style_request *>(const_cast<void *>(data));
    tt_line_style *style = request->style;
    const auto *previous =
        old && old->type == TYPE_LINE_PATTERN_DEFINITIONS ? reinterpret_cast<tt_line_style_definitions *>(old) : nullptr;
    const int32_t old_count = previous ? previous->count : 0;
    int32_t replaced = -1;
    for (int32_t i = 0; i < old_count && replaced < 0; ++i)
        if (same_name(previous->styles[i], style->name_hash, style->name.text, style->name.length))
            replaced = i;
    const int32_t count = replaced >= 0 ? old_count : old_count + 1;
    auto *record = static_cast<tt_line_style_definitions *>(pool_alloc_zeroed(sizeof(tt_line_style_definitions)));
    record->count = count;
    record->styles = static_cast<tt_line_style **>(pool_alloc(sizeof(tt_line_style *) * static_cast<size_t>(count)));
    record->hashes = static_cast<int32_t *>(pool_alloc(sizeof(int32_t) * static_cast<size_t>(count)));
    // The old record keeps its own references until the store deletes it;
    // the new one takes a reference of every style it keeps.
    int32_t slot = 0;
    // A new name goes first. The request's reference passes to the record, so no further one is
    // taken for it here or in the replacing case below.
    if (replaced < 0) {
        record->styles[slot] = style;
        record->hashes[slot++] = style->name_hash;
    }
    for (int32_t i = 0; i < old_count; ++i) {
        tt_line_style *kept = i == replaced ? style : previous->styles[i];
        // Kept styles are shared between the old and new records and need one reference for each.
        // The replaced style gets none and goes when its last holder lets go.
        if (i != replaced)
            retain_line_style(kept);
        record->styles[slot] = kept;
        record->hashes[slot++] = kept->name_hash;
    }
    // Tells the caller that its reference now belongs to the record and must not be dropped again.
    request->taken = true;
    return &record->header;
}

/* ---- entry points ---- */

TC_API void TC_Define_Line_Style(const char *name, const char *definition)
{
    tt_thread_context *context = enter_routine("Define_Line_Style");
    if (!definition)
        return;
    tt_counted_text trimmed{nullptr, 0};
    trim_blanks(name ? name : "", &trimmed);
    if (trimmed.length == 0)
        return;
    // Parsed before a segment is opened, so a refused definition has no effect on what is open.
    // The trimmed name is consumed whether or not this succeeds.
    tt_line_style *style = make_line_style(&trimmed, definition);
    if (!style)
        return;
    if (context->open_top->open_kind == OPEN_NOTHING)
        ensure_open_segment();
    tt_line_style_request request{style, false};
    {
        tt_attribute_setter_section frame;
        set_attribute(TYPE_LINE_PATTERN_DEFINITIONS, build_line_style_definitions, &request);
    }
    // If the callback did not run, the reference is still held here and the style would leak.
    if (!request.taken)
        free_line_style(style);
}

TC_API void TC_Show_Line_Style(const char *name, char *buffer)
{
    enter_routine("Show_Line_Style");
    // Shows the definition as stored, after trimming. If the name is not found, the buffer is not
    // touched.
    if (tt_line_style *style = find_local_line_style(name)) {
        copy_result_string(buffer, style->definition.text, style->definition.length, -1);
        free_line_style(style);
    }
}

TC_API void TC_Show_Line_Style_Size(const char *name, int32_t *size)
{
    enter_routine("Show_Line_Style_Size");
    // Reports the same length that Show_Line_Style copies. An unknown name leaves *size unchanged.
    if (tt_line_style *style = find_local_line_style(name)) {
        if (size)
            *size = style->definition.length;
        free_line_style(style);
    }
}

TC_API void TC_Begin_Line_Style_Search()
{
    enter_routine("Begin_Line_Style_Search");
    std::vector<tt_line_style *> pending;
    // The record's reference keeps its styles while they are counted.
    if (tt_line_style_definitions *record = open_segment_definitions()) {
        pending.reserve(static_cast<size_t>(record->count));
        for (int32_t i = 0; i < record->count; ++i) {
            // The search takes its own reference to each style, so a style redefined during the
            // search stays valid. The list is a snapshot, and names defined later do not appear in
            // it.
            retain_line_style(record->styles[i]);
            pending.push_back(record->styles[i]);
        }
        release_reference(&record->header);
    }
    // Begins even with an empty list, in which case the first Find_Line_Style returns 0. The
    // references move to the search along with the vector.
    t_searches.begin(std::move(pending));
}

TC_API int32_t TC_Find_Line_Style(char *buffer)
{
    enter_routine("Find_Line_Style");
    // The style comes with the reference taken when the search began, and this call drops it once
    // the name has been copied.
    tt_line_style *style = t_searches.next();
    if (!style)
        return 0;
    copy_result_string(buffer, style->name.text, style->name.length, -1);
    free_line_style(style);
    return 1;
}

TC_API void TC_End_Line_Style_Search()
{
    enter_routine("End_Line_Style_Search");
    t_searches.end();
}
