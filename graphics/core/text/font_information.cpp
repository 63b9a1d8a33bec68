/*
 * font_information.cpp - the font listing of request 32 and the font
 * information and text measuring of request 33, answered inside the
 * request frame of draw/default_requests.
 */
#include "text/font_information.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "attributes/text_font.h"
#include "database/name_utils.h"
#include "database/options.h"
#include "database/segments.h"
#include "text/font_matching.h"
#include "text/text_measuring.h"
#include "update/attribute_folding.h"
#include "update/net_rendition.h"
#include "update/display_queries.h"
#include "runtime/memory_pool.h"
#include "text/font_preparation.h"
#include "update/font_table.h"
#include "update/display.h"
#include "update/display_query_payloads.h"
#include "attributes/driver_options.h"

namespace {

/* The family define_default_stroked_font registers on every display. */
constexpr const char *BUILT_IN_STROKED_FONT = "Dorudad";

/* The generic names in the order the listing gives them. */
struct generic_row {
    const char *name;
    // Serves both as the index into the display's categories table and as the kind the listed name
    // is given, so the two uses must stay in step.
    int32_t category;
};
// category_word answers request 33 with these same words; change a name here and there together.
constexpr generic_row GENERIC_ORDER[] = {
    {"roman", FONT_CATEGORY_ROMAN},
    {"sans serif", FONT_CATEGORY_SANS_SERIF},
    {"stroked", FONT_CATEGORY_STROKED},
    {"system default", FONT_CATEGORY_SYSTEM_DEFAULT},
    {"typewriter", FONT_CATEGORY_TYPEWRITER},
};

/* A family defined on this display by a name (a GDI font defined by name,
 * an outline face, the built-in stroked font) or by a font definition,
 * rather than found by enumerating the device. */
bool defined_family(const tt_font_family *family)
{
    // The family's own marks settle it without a walk; failing that, a single variant with a
    // FONT_TRANSFORMS capability is enough.
    if (family->defined_font || family->renderer_kind == FONT_RENDERER_DEFINED)
        return true;
    for (const tt_display_font *v = family->variants; v; v = v->next_variant)
        if (v->capabilities & FONT_TRANSFORMS)
            return true;
    return false;
}

/* The face a family's fonts load (its renderer name and value), empty
 * when none is recorded. */
std::pair<std::string, int32_t> loaded_face(const tt_font_family *family)
{
    // The first variant with a usable name speaks for the whole family. A name of length 1 or less
    // counts as none, and the walk goes on.
    for (const tt_display_font *v = family->variants; v; v = v->next_variant)
        if (v->renderer_name.text && v->renderer_name.length > 1)
            return {std::string(v->renderer_name.text), v->renderer_value};
    return {std::string(), 0};
}

// Compares exact bytes, so names differing only in case are different. Two empty names are equal,
// and memcmp is not reached for them, so their text pointers do not matter.
bool same_name(const tt_counted_text &a, const tt_counted_text &b)
{
    return a.length == b.length && (a.length == 0 || std::memcmp(a.text, b.text, static_cast<size_t>(a.length)) == 0);
}

/* The listing's names, in order. */
class name_collector {
public:
    // Appends one name. The kind is 0 for a family, 1 for an alternative name, and the category
    // for a generic name. Empty names are dropped and not counted, so count() matches the nodes in
    // the list.
    void add(const char *text, int32_t length, int32_t kind)
    {
        if (length <= 0)
            return;
        // The zeroed node has a null next, so the list is properly ended after each append.
        auto *node = static_cast<tt_font_name *>(pool_alloc_zeroed(sizeof(tt_font_name)));
        node->kind = kind;
        node->name = make_counted_text(text, length);
        *tail_ = node;
        tail_ = &node->next;
        ++count_;
    }
    // The collector has no destructor that frees the nodes: whoever takes this pointer owns the
    // list. Here that is display->font_names.
    tt_font_name *first() const { return first_; }
    int32_t count() const { return count_; }

private:
    tt_font_name *first_ = nullptr;
    // Address of the link the next node goes into: first_ while the list is empty, then the last
    // node's next. It points into the object itself, so pass the collector by pointer; a copy
    // would append through the original's first_.
    tt_font_name **tail_ = &first_;
    int32_t count_ = 0;
};

// Adds the display's families, each followed by its variants' own names when alternatives are
// asked for. Without alternatives, families merely enumerated from the device are left out unless
// a variant has a name of its own.
void collect_families(tt_display_fonts *table, bool alternatives, name_collector *names)
{
    // The family list is linked one way only, so it is gathered here first and then walked from
    // its end to its head.
    std::vector<const tt_font_family *> families;
    for (const tt_font_family *f = table->families; f; f = f->next_family)
        families.push_back(f);
    std::vector<std::pair<std::string, int32_t>> faces;
    for (auto it = families.rbegin(); it != families.rend(); ++it) {
        const tt_font_family *family = *it;
        if (family->entry.name.length <= 0)
            continue;
        // Several outline families may load one face. The first met in this reversed walk is
        // listed, and a later one with the same renderer name and value is skipped along with its
        // alternative names. A family with no recorded face is not compared.
        if (family->renderer_kind == FONT_RENDERER_OUTLINE) {
            std::pair<std::string, int32_t> face = loaded_face(family);
            if (!face.first.empty()) {
                bool alias = false;
                for (const auto &seen : faces)
                    alias = alias || seen == face;
                if (alias)
                    continue;
                faces.push_back(std::move(face));
            }
        }
        // Variants whose name merely repeats the family's are not counted, so a family of such
        // variants has no own names.
        std::vector<const tt_display_font *> own_names;
        for (const tt_display_font *v = family->variants; v; v = v->next_variant)
            if (v->entry.name.length > 0 && !same_name(v->entry.name, family->entry.name))
                own_names.push_back(v);
        if (!alternatives && own_names.empty() && !defined_family(family))
            continue;
        names->add(family->entry.name.text, family->entry.name.length, 0);
        if (alternatives)
            for (const tt_display_font *v : own_names)
                names->add(v->entry.name.text, v->entry.name.length, 1);
    }
}

/* ---- request 33 ---- */

/* The display's root rendition with the attributes of the segments from
 * below the display's segment down to `segment` folded on (or those of
 * the path's segments below it), owned by the caller; null when the
 * segment is not in the display's tree. */
tt_net_rendition *rendition_for(tt_display *display, tt_segment *segment, tt_object_header *const *path,
                                int32_t path_count)
{
    // A display never updated has no root rendition yet: a fresh one takes
    // the attributes from the top of the tree down.
    tt_segment *top = display->root_rendition ? display->driver_segment : nullptr;
    std::vector<tt_segment *> chain;
    if (path && path_count > 0) {
        // Folding starts after the last occurrence of the top segment, whose attributes the root
        // rendition already holds. For a path A, top, B, C, first becomes 2 and only B and C are
        // folded. When top is null or not in the path, first stays 0 and the whole path is used.
        int32_t first = 0;
        for (int32_t i = 0; i < path_count; ++i)
            if (top && path[i] == &top->header)
                first = i + 1;
        for (int32_t i = first; i < path_count; ++i)
            if (tt_segment *s = as_segment(path[i]))
                chain.push_back(s);
    } else if (segment) {
        // Bounds the climb through the owners, so a tree that loops back on itself ends in null
        // instead of running on.
        constexpr size_t DEPTH_LIMIT = 4096;
        bool below = false;
        for (tt_segment *s = segment; s; s = as_segment(s->header.owner)) {
            // The top itself is not pushed, since its attributes are in the root rendition. Asking
            // about the top segment therefore gives an empty chain and a plain copy of the root
            // rendition.
            if (s == top) {
                below = true;
                break;
            }
            if (chain.size() >= DEPTH_LIMIT)
                return nullptr;
            chain.push_back(s);
        }
        // The climb ran out of owners without meeting the top, so the segment belongs to some
        // other tree.
        if (top && !below)
            return nullptr;
        // The climb collected the segments from the bottom up, but folding must go from the top
        // down so that a lower segment's attributes are applied last.
        std::reverse(chain.begin(), chain.end());
    }
    // Works on a clone, which leaves the display's root rendition as it is while attributes are
    // folded on.
    tt_net_rendition *r =
        display->root_rendition ? clone_net_rendition(display->root_rendition) : new_display_rendition(display);
    // Carry on with the pointer replace_rendition returns; the earlier r must not be used after
    // the call. Segments without attributes change nothing.
    for (tt_segment *s : chain)
        if (s->attributes)
            r = replace_rendition(r, rendition_apply_attributes(r, s->attributes, FOLD_WHOLE_LIST));
    return r;
}

// The names belong to the font attribute and are only borrowed here. Null means that no text font
// is set, and it is passed on to select_text_font as it is.
const tt_font_name *font_names_of(const tt_net_rendition *rendition)
{
    const tt_object_header *attribute = rendition->text ? rendition->text->font : nullptr;
    if (!attribute || attribute->type != TYPE_TEXT_FONT)
        return nullptr;
    return reinterpret_cast<const tt_text_font *>(attribute)->names;
}

/* Item 8: the extent of the request's text. Lines are the runs between
 * newlines; the width is the widest line's, the height the lines' stacked
 * at the font's size and line spacing. A text of newlines only is 0
 * wide. */
int32_t answer_text_extent(tt_display *display, tt_text_extent_request *request)
{
    // The rendition is owned here, so each return after the null test has to free it.
    tt_net_rendition *r = rendition_for(display, request->segment, request->path, request->path_count);
    if (!r)
        return 0;
    // The extents are ordered left and right, then the two vertical ends. Missing extents count as
    // a window of size zero.
    const int32_t *pixels = r->extent ? r->extent->pixel_extents : nullptr;
    const int32_t window_width = pixels ? pixels[1] - pixels[0] : 0;
    const int32_t window_height = pixels ? pixels[3] - pixels[2] : 0;
    // A window without size gives nothing to scale by. The request still counts as answered (-1),
    // with an extent of 1 by 1.
    if (window_width == 0 || window_height == 0) {
        free_net_rendition(r);
        request->width = request->height = 1.0f;
        request->x_addition = request->y_addition = 0.0f;
        return -1;
    }
    // The lines: an empty text is measured as ".", and a newline at
    // either end stands before or after a "." line.
    std::u16string text;
    if (request->text && request->text->text && request->text->length > 0)
        text.assign(request->text->text, static_cast<size_t>(request->text->length));
    // Must be worked out before the "." lines are added, because afterwards the text no longer
    // consists of newlines alone.
    const bool only_newlines = !text.empty() && text.find_first_not_of(u'\n') == std::u16string::npos;
    if (text.empty())
        text = u".";
    // "\n\n" becomes ".\n\n.", which splits into ".", an empty line and ".", so it is three lines
    // high. The width from the added dots is set back to 0 further down.
    if (text.front() == u'\n')
        text.insert(text.begin(), u'.');
    if (text.back() == u'\n')
        text.push_back(u'.');
    std::vector<std::u16string> lines;
    // Splits at each newline and keeps empty lines: "a\n\nb" gives "a", "" and "b". The last piece
    // has no newline after it and ends the loop, so there is at least one line.
    for (size_t start = 0;;) {
        const size_t end = text.find(u'\n', start);
        lines.push_back(text.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start));
        if (end == std::u16string::npos)
            break;
        start = end + 1;
    }
    r = modify_text_rendition(r);
    select_text_font(r, font_names_of(r), request->encoding ? request->encoding : ENCODING_UNICODE);
    tt_display_font *font = selected_text_font(r);
    // Both stay 0 when no font can be selected, and the request is then answered with a zero
    // extent.
    float width = 0.0f;
    float line_height = 0.0f;
    if (font) {
        // Comes before the measuring and before current_size and draw_scale are read below, so
        // that both use the size worked out for this rendition.
        compute_font_draw_size(r, font);
        for (const std::u16string &line : lines) {
            float w = 0.0f;
            if (!line.empty())
                measure_text_width(r, static_cast<int32_t>(line.size()), line.data(), request->encoding, &w);
            // Empty lines keep w at 0 and do not widen the text, though they still add to the
            // height.
            width = std::max(width, w);
        }
        line_height = font->current_size * (font->draw_scale > 0.0f ? font->draw_scale : 1.0f);
    }
    const float spacing = r->text && r->text->line_spacing > 0.0f ? r->text->line_spacing : 1.0f;
    // The first line takes its full height and each further one the spaced height. Three lines of
    // height 20 at spacing 1.5 give 20 * (1 + 1.5 * 2) = 80.
    float height = lines.empty() ? 0.0f : line_height * (1.0f + spacing * static_cast<float>(lines.size() - 1));
    if (only_newlines)
        width = 0.0f;
    // Whole pixels, as the boxes of the characters cover them.
    width = width > 0.0f ? std::ceil(width) : 0.0f;
    height = height > 0.0f ? std::ceil(height) : 0.0f;
    // Into the window's units (2 across), turned by the text's rotation.
    float x = width * 2.0f / static_cast<float>(std::abs(window_width) + 1);
    // The difference of the extents is one less than the pixels they span, hence the + 1: extents
    // 0 and 199 are 200 pixels, and a height of 20 becomes 20 * 2 / 200 = 0.2. The absolute value
    // allows for extents that run downwards.
    float y = height * 2.0f / static_cast<float>(std::abs(window_height) + 1);
    // The rotation is in degrees; the factor is pi / 180.
    const float a = (r->text ? r->text->rotation : 0.0f) * 0.017453292f;
    // Width and height are those of the upright box around the turned text. With x = 0.4 and y =
    // 0.1, a rotation of 90 degrees gives a width of 0.1 and a height of 0.4.
    request->width = std::fabs(x * std::cos(a)) + std::fabs(y * std::sin(a));
    request->height = std::fabs(x * std::sin(a)) + std::fabs(y * std::cos(a));
    request->x_addition = request->y_addition = 0.0f;
    free_net_rendition(r);
    return -1;
}

/* The font an information item is about: the named font as the display
 * has it, or the best font of the generic family. */
tt_display_font *font_asked(tt_display *display, const tt_font_info_request *request, float size)
{
    // The outline fonts have to be known before the search, or a name that only they carry would
    // not be found.
    find_outline_fonts_once(display);
    tt_font_size_request sizes{};
    sizes.size = size;
    // For size 12.6 nearest is 13 and largest is 14 (14.09 cut down). A size of 0, which most
    // items pass, gives nearest 0 and no upper limit.
    sizes.nearest = static_cast<int32_t>(size + 0.5f);
    sizes.largest = size > 0.0f ? static_cast<int32_t>(size + 1.49f) : 0x7FFFFFFF;
    sizes.smallest = 0;
    // Any encoding will do: the question is about the font.
    for (tt_text_encoding encoding : {ENCODING_UNICODE, ENCODING_LATIN1, ENCODING_16, ENCODING_JEC, ENCODING_EUC}) {
        tt_display_font *font = nullptr;
        // A name takes precedence over the generic family. The range test on the family also
        // protects sizes_in_points, which uses it as an index but is reached only after a font was
        // found here.
        if (request->name && *request->name)
            font = find_display_font(display, request->name, encoding, sizes);
        else if (request->family >= FONT_CATEGORY_SYSTEM_DEFAULT && request->family <= FONT_CATEGORY_STROKED)
            font = find_category_font(display, request->family, encoding, sizes);
        // The first encoding with a match wins, so the order of the list decides which encoding
        // item 13 reports for a font that exists in several.
        if (font)
            return font;
    }
    return nullptr;
}

const char *encoding_word(tt_text_encoding encoding)
{
    switch (encoding) {
    case ENCODING_LATIN1: return "iso latin one";
    case ENCODING_ISO_LATIN: return "iso latin";
    case ENCODING_JEC: return "jec";
    case ENCODING_EUC: return "euc";
    case ENCODING_16: return "16";
    case ENCODING_UNICODE: return "unicode";
    default: return "unknown";
    }
}

const char *category_word(int32_t category)
{
    switch (category) {
    case FONT_CATEGORY_SYSTEM_DEFAULT: return "system default";
    case FONT_CATEGORY_SANS_SERIF: return "sans serif";
    case FONT_CATEGORY_TYPEWRITER: return "typewriter";
    case FONT_CATEGORY_ROMAN: return "roman";
    case FONT_CATEGORY_STROKED: return "stroked";
    default: return "";
    }
}

/* Item 1: the sizes of the font's family (or of the generic family's
 * fonts) in points. */
std::string sizes_in_points(tt_display *display, const tt_font_info_request *request, tt_display_font *font)
{
    // Expects a font that was found. A named font lists its whole family, or just itself when it
    // has no family; a generic request lists every font of the category.
    std::vector<float> sizes;
    if (request->name && *request->name) {
        for (const tt_display_font *v = font->family ? font->family->variants : font; v;
             v = font->family ? v->next_variant : nullptr)
            sizes.push_back(v->body_size > v->character_size && font->family && !font->family->scalable
                                ? v->body_size
                                : v->character_size);
    } else {
        for (const tt_display_font *v = display_fonts(display)->categories[request->family]; v;
             v = v->next_in_category)
            sizes.push_back(v->character_size);
    }
    // The fallback of 1 keeps the division below defined when the display reports no resolution.
    const float per_cm = display_pixels_per_cm(display) > 0.0f ? display_pixels_per_cm(display) : 1.0f;
    std::string out;
    char one[64];
    for (size_t i = 0; i < sizes.size(); ++i) {
        // Pixels go to centimetres and then to points. At 40 pixels per cm, a size of 20 gives 20
        // * 28.34929 / 40, written "14.2". Negative sizes are written as "0.0".
        std::snprintf(one, sizeof one, "%.1f", std::max(0.0f, sizes[i]) * 28.34929f / per_cm);
        // Several sizes form a list such as "(7.1,14.2)"; a single one stands without brackets,
        // and none gives an empty answer.
        if (sizes.size() > 1)
            out += i == 0 ? "(" : ",";
        out += one;
    }
    if (sizes.size() > 1)
        out += ")";
    return out;
}

// Answers in words through the request's fixed buffer. The font may be null, so each case needs an
// answer for that, whether "no", "unknown" or an empty text.
int32_t answer_font_information(tt_display *display, tt_font_info_request *request)
{
    const int32_t kind = request->kind;
    // Items 2 and 7 look the font up at a given size; the others use 0, which sets no upper limit
    // in font_asked.
    float size = 0.0f;
    if (kind == 2)
        size = 500.0f;
    else if (kind == 7)
        size = request->size;
    tt_display_font *font = font_asked(display, request, size);
    std::string answer;
    // Without a font no capability bit is set, so items 9, 10 and 11 come out as "no".
    const uint32_t caps = font ? font->capabilities : 0;
    const int32_t renderer = font && font->family ? font->family->renderer_kind : -1;
    switch (kind) {
    case 0: answer = font ? "yes" : "no"; break;
    case 1: answer = font ? sizes_in_points(display, request, font) : ""; break;
    case 2: {
        // With size_cm[1] at 20 and a ratio of 1 the answer is 0.035277776 / 20, written
        // "0.00176389". A fixed-size font whose body is 1.25 times its character size gives
        // "0.00220486". Scalable fonts use a ratio of 1.
        const float window_cm = display->geometry.size_cm[1] > 0.0f ? display->geometry.size_cm[1] : 1.0f;
        const float ratio = font && font->character_size > 0.0f && font->body_size > 0.0f &&
                                    !(font->family && font->family->scalable)
                                ? font->body_size / font->character_size
                                : 1.0f;
        char text[64];
        std::snprintf(text, sizeof text, "%.8f", 0.035277776f * ratio / window_cm);
        answer = font ? text : "";
        break;
    }
    case 3: answer = "unknown"; break;
    case 4: answer = font && font->family && font->family->scalable ? "yes" : "no"; break;
    case 5: answer = renderer == FONT_RENDERER_OUTLINE ? "255" : "unknown"; break;
    case 6: answer = font ? category_word(font->category) : ""; break;
    case 7: answer = "0.0"; break;
    // Free rotation is tested first, so a font with both bits answers "yes" and not "90 degree".
    case 9: answer = (caps & FONT_ROTATES_FREELY) ? "yes" : (caps & FONT_ROTATES_BY_QUARTERS) ? "90 degree" : "no"; break;
    case 10: answer = (caps & FONT_SCALES_WIDTH) ? "yes" : "no"; break;
    case 11: answer = (caps & FONT_SLANTS) ? "yes" : "no"; break;
    // The built-in name is tested before the general test, so that family answers "internal" even
    // where it would also count as defined.
    case 12:
        // The built-in stroked font is the core's own; fonts defined by a
        // definition or by name are "yes".
        if (!font || !font->family)
            answer = "no";
        else if (font->family->entry.name.text && names_equal_folded(font->family->entry.name.text, BUILT_IN_STROKED_FONT))
            answer = "internal";
        else
            answer = font->family->defined_font || defined_family(font->family) ? "yes" : "no";
        break;
    case 13: answer = font ? encoding_word(font->encoding) : ""; break;
    case 15: answer = renderer == FONT_RENDERER_OUTLINE ? "yes" : "no"; break;
    // The answer buffer is left untouched for a kind that has no case here.
    default: return 0;
    }
    // A long list of sizes is cut to fit, with one byte kept for the terminator.
    const size_t n = std::min(answer.size(), static_cast<size_t>(FONT_INFO_ANSWER_SIZE - 1));
    std::memcpy(request->answer, answer.data(), n);
    request->answer[n] = '\0';
    return -1;
}

/* Item 14: the widths of the text's characters in an outline font. */
int32_t answer_character_widths(tt_display *display, tt_character_widths_request *request)
{
    // The widths array is the caller's and needs room for text->length floats.
    if (!request->widths || !request->text || request->text->length <= 0 || !request->text->text)
        return 0;
    tt_net_rendition *r = rendition_for(display, request->segment, nullptr, 0);
    if (!r)
        return 0;
    r = modify_text_rendition(r);
    select_text_font(r, font_names_of(r), request->encoding ? request->encoding : ENCODING_UNICODE);
    tt_display_font *font = selected_text_font(r);
    int32_t answer = 0;
    // Only outline fonts that can be prepared are answered. Otherwise the result stays 0 and the
    // widths are not written.
    if (font && font->family && font->family->renderer_kind == FONT_RENDERER_OUTLINE &&
        prepare_font_for_display(display, font)) {
        compute_font_draw_size(r, font);
        // Each character is measured on its own, one call per UTF-16 unit. The widths are stored
        // as measured, not rounded or turned into window units as the extent is.
        for (int32_t i = 0; i < request->text->length; ++i) {
            float w = 0.0f;
            measure_text_width(r, 1, &request->text->text[i], request->encoding, &w);
            request->widths[i] = w;
        }
        answer = -1;
    }
    free_net_rendition(r);
    return answer;
}

} // namespace

int32_t answer_text_information(tt_display *display, void *argument)
{
    if (!display || !argument)
        return 0;
    int32_t kind = 0;
    // The request's type is not known yet, so only its leading kind is read. Every request struct
    // passed here must therefore begin with that 32-bit field.
    std::memcpy(&kind, argument, sizeof kind);
    if (kind == TEXT_QUERY_EXTENT)
        return answer_text_extent(display, static_cast<tt_text_extent_request *>(argument));
    if (kind == TEXT_QUERY_CHARACTER_WIDTHS)
        return answer_character_widths(display, static_cast<tt_character_widths_request *>(argument));
    // Runs after the two kinds that have their own request structs, since the remaining ones are
    // all read as tt_font_info_request.
    if (kind < 0 || kind > TEXT_QUERY_OUTLINEABLE)
        return 0;
    return answer_font_information(display, static_cast<tt_font_info_request *>(argument));
}

namespace {

struct font_information_registration {
    font_information_registration()
    {
        // Starts from a copy of the current routines and changes two of them, so the other entries
        // keep what was registered before. This runs during static initialization, before main.
        tt_display_query_routines routines = *display_query_routines();
        routines.font_listing = &answer_font_listing;
        routines.text_information = &answer_text_information;
        set_display_query_routines(&routines);
    }
} const font_information_registration_instance;

} // namespace

void release_font_listing(tt_display *display)
{
    // The entries of an earlier listing answer point to the texts in these nodes, so they must not
    // be read after this call.
    free_font_name_list(display->font_names);
    display->font_names = nullptr;
}

void free_font_list_answer(tt_font_list_request *request)
{
    if (!request)
        return;
    // The pool is given the block's size again, worked out from count, so the caller must leave
    // count as the listing set it. Only the array is freed; the texts belong to the display.
    if (request->names && request->count > 0)
        pool_free(sizeof(tt_font_list_name) * static_cast<size_t>(request->count),
                  const_cast<tt_font_list_name *>(request->names));
    // Clearing both fields makes a second call on the same request harmless.
    request->names = nullptr;
    request->count = 0;
}

int32_t answer_font_listing(tt_display *display, void *argument)
{
    auto *request = static_cast<tt_font_list_request *>(argument);
    if (!display || !request)
        return 0;
    // Cleared before any work, so an empty listing leaves a request that can be passed to
    // free_free_list_answer. An array from an earlier answer must be freed before the request is
    // used again, as its pointer is overwritten here.
    request->names = nullptr;
    request->count = 0;
    if (request->generic)
        find_driver_fonts_once(display);
    if (request->defined)
        find_outline_fonts_once(display);
    // Each listing replaces the display's previous one, so only the texts of the latest answer
    // remain valid.
    release_font_listing(display);
    tt_display_fonts *table = display_fonts(display);
    name_collector names;
    // A generic name is listed only when the display has at least one font in its category.
    if (request->generic)
        for (const generic_row &row : GENERIC_ORDER)
            if (table->categories[row.category])
                names.add(row.name, static_cast<int32_t>(std::strlen(row.name)), row.category);
    if (request->defined)
        collect_families(table, request->alternatives != 0, &names);
    // The display takes over the nodes and keeps the texts alive after the collector is gone.
    display->font_names = names.first();
    // Nothing to list is still an answer: -1 with null names and a count of 0, and no array is
    // allocated.
    if (names.count() == 0)
        return -1;
    auto *list =
        static_cast<tt_font_list_name *>(pool_alloc(sizeof(tt_font_list_name) * static_cast<size_t>(names.count())));
    // The array is sized by count(), which matches the number of nodes, so i stays within it.
    int32_t i = 0;
    for (const tt_font_name *n = names.first(); n; n = n->next, ++i)
        list[i] = {n->name.text, static_cast<size_t>(n->name.length)};
    request->names = list;
    request->count = names.count();
    return -1;
}
