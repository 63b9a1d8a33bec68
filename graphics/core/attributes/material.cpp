/*
 * material.cpp - the material grammar: items of channel words and values,
 * the fit of a value to its channels, the diffuse texture list, and the
 * merge, copy, comparison, release and writing of materials.
 *
 * Each value is evaluated by the colour expressions (color_expressions.h);
 * texture references are counted through the object headers of the
 * definitions (release_reference frees a definition at 0). Texts are read
 * within their lengths; quotes (", ', `) hide commas and parentheses.
 * A diffuse texture list may name tens of thousands of textures: the parse
 * keeps the list's last entry, so that each value is linked on at the end
 * instead of merging the whole list again.
 */
#include "attributes/material.h"

#include <bit>
#include <cstring>
#include <string>

#include "attributes/color_expressions.h"
#include "attributes/textures.h"
#include "database/options.h"
#include "runtime/format.h"
#include "runtime/memory_pool.h"

namespace {

bool is_quote(char c) { return c == '"' || c == '\'' || c == '`'; }

void hold(tt_texture *t)
{
    if (t)
        add_reference(&t->header);
}

void drop(tt_texture *&t)
{
    if (t)
        release_reference(&t->header);
    t = nullptr;
}

void replace_text(tt_counted_text *to, const char *text, int32_t length)
{
    free_counted_text(to);
    *to = make_counted_text(text, length);
}

/* A channel word of the grammar and its mask. */
struct tt_channel_word {
    const char *word;
    uint32_t mask;
    uint32_t general;  // the colour bit the general word sets in the general-word mask
    bool ends_chain;   // gloss and index: the value starts at the word
};

const tt_channel_word channel_words[] = {
    {"index", MATERIAL_INDEX, 0, true},
    {"bump", MATERIAL_BUMP, 0, false},
    {"diffuse texture", MATERIAL_DIFFUSE_TEXTURE, 0, false},
    {"diffuse color", MATERIAL_DIFFUSE, 0, false},
    {"diffuse", MATERIAL_DIFFUSE_BOTH, MATERIAL_DIFFUSE, false},
    {"environment", MATERIAL_ENVIRONMENT, 0, false},
    {"emission", MATERIAL_EMISSION | MATERIAL_EMISSION_TEXTURE, MATERIAL_EMISSION, false},
    {"gloss", MATERIAL_GLOSS, 0, true},
    {"mirror", MATERIAL_MIRROR | MATERIAL_MIRROR_TEXTURE, MATERIAL_MIRROR, false},
    {"specular", MATERIAL_SPECULAR | MATERIAL_SPECULAR_TEXTURE, MATERIAL_SPECULAR, false},
    {"transmission", MATERIAL_TRANSMISSION | MATERIAL_TRANSMISSION_TEXTURE, MATERIAL_TRANSMISSION, false},
};

/* Matches a channel word at p followed by blanks and "=": answers the
 * word and sets *after past the "=" (and the blanks after it). */
const tt_channel_word *match_channel_word(const char *p, const char *end, const char **after)
{
    for (const tt_channel_word &w : channel_words) {
        const size_t n = std::strlen(w.word);
        if (static_cast<size_t>(end - p) < n || std::memcmp(p, w.word, n) != 0)
            continue;
        const char *q = p + n;
        while (q < end && *q == ' ')
            ++q;
        if (q >= end || *q != '=')
            continue;
        ++q;
        while (q < end && *q == ' ')
            ++q;
        *after = q;
        return &w;
    }
    return nullptr;
}

/* The end of a value: the first "," outside quotes at depth 0 or less. */
const char *value_end(const char *p, const char *end)
{
    int depth = 0;
    for (; p < end; ++p) {
        const char c = *p;
        if (is_quote(c)) {
            const char *close = static_cast<const char *>(std::memchr(p + 1, c, static_cast<size_t>(end - p - 1)));
            if (!close)
                return end;
            p = close;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (c == ',' && depth <= 0) {
            return p;
        }
    }
    return end;
}

/* The end of a list element: "," at depth 0, or an unmatched ")". */
const char *element_end(const char *p, const char *end)
{
    int depth = 0;
    for (; p < end; ++p) {
        const char c = *p;
        if (is_quote(c)) {
            const char *close = static_cast<const char *>(std::memchr(p + 1, c, static_cast<size_t>(end - p - 1)));
            if (!close)
                return end;
            p = close;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (depth == 0)
                return p;
            --depth;
        } else if (c == ',' && depth == 0) {
            return p;
        }
    }
    return end;
}

void trim(const char *&p, const char *&end)
{
    while (p < end && *p == ' ')
        ++p;
    while (end > p && end[-1] == ' ')
        --end;
}

/* The text of one element made ready for evaluation: lower case outside
 * quotes, a lone parenthesised group in the middle moved to the front,
 * parentheses outside quotes removed. */
std::string prepare_element(const char *p, const char *end)
{
    trim(p, end);
    if (end - p >= 2 && *p == '(' && end[-1] == ')') {
        ++p;
        --end;
        trim(p, end);
    }
    std::string text(p, static_cast<size_t>(end - p));
    char quote = 0;
    for (char &c : text) {
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (is_quote(c)) {
            quote = c;
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
    }
    // Find the parenthesised groups at depth 0 outside quotes.
    int groups = 0;
    size_t group_start = 0, group_end = 0;
    int depth = 0;
    quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (is_quote(c)) {
            quote = c;
        } else if (c == '(') {
            if (depth++ == 0) {
                ++groups;
                group_start = i;
            }
        } else if (c == ')' && depth > 0) {
            if (--depth == 0)
                group_end = i;
        }
    }
    if (groups == 1 && depth == 0 && group_start > 0 && group_end > group_start) {
        const bool blank = text[group_start - 1] == ' ';
        std::string before = text.substr(0, group_start);
        while (!before.empty() && before.back() == ' ')
            before.pop_back();
        text = text.substr(group_start, group_end - group_start + 1) + (blank ? " " : "") + before;
    }
    std::string out;
    quote = 0;
    for (char c : text) {
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (is_quote(c)) {
            quote = c;
        } else if (c == '(' || c == ')') {
            continue;
        }
        out.push_back(c);
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

void copy_triple(float *to, const float *from) { std::memcpy(to, from, 3 * sizeof(float)); }

/* Appends through the core formatter; false when it does not fit. */
bool put(char *&out, char *end, const char *format, const void *argument = nullptr)
{
    char *after = core_formatter(out, end, format, argument);
    if (!after)
        return false;
    out = after;
    return true;
}

bool put_rgb(char *&out, char *end, const float *c, const char *last)
{
    return put(out, end, "R=%f ", &c[0]) && put(out, end, "G=%f ", &c[1]) && put(out, end, "B=%f", &c[2]) &&
           put(out, end, last);
}

const tt_counted_text empty_text{nullptr, 0};

const tt_counted_text &name_of(const tt_texture *t) { return t ? t->name : empty_text; }

const char *const channel_names[MATERIAL_CHANNEL_COLORS] = {"specular=", "mirror=", "transmission=", "emission="};

} // namespace

/* ---- list entries ---- */

tt_color_spec_item *new_color_spec_item(tt_texture *definition)
{
    auto *item = static_cast<tt_color_spec_item *>(pool_alloc_zeroed(sizeof(tt_color_spec_item)));
    hold(definition);
    item->definition = definition;
    return item;
}

tt_color_spec_item *copy_color_spec_item(const tt_color_spec_item *item)
{
    tt_color_spec_item *copy = new_color_spec_item(item->definition);
    copy->name = make_counted_text(item->name.text, item->name.length);
    copy->position = item->position;
    copy->flags = item->flags;
    return copy;
}

tt_color_spec_item *copy_color_spec_items(const tt_color_spec_item *list)
{
    tt_color_spec_item *head = nullptr, **tail = &head;
    for (; list; list = list->next) {
        *tail = copy_color_spec_item(list);
        tail = &(*tail)->next;
    }
    return head;
}

void free_color_spec_items(tt_color_spec_item *list)
{
    while (list) {
        tt_color_spec_item *next = list->next;
        drop(list->definition);
        free_counted_text(&list->name);
        pool_free(sizeof(tt_color_spec_item), list);
        list = next;
    }
}

tt_color_spec_item *merge_color_spec_items(const tt_color_spec_item *older, const tt_color_spec_item *newer)
{
    tt_color_spec_item *head = nullptr, **tail = &head;
    auto append = [&](const tt_color_spec_item *item) {
        *tail = copy_color_spec_item(item);
        tail = &(*tail)->next;
    };
    while (older || newer) {
        if (!newer || (older && older->position < newer->position)) {
            append(older);
            older = older->next;
            continue;
        }
        if (!older || newer->position < older->position) {
            append(newer);
        } else {
            const tt_texture *d = newer->definition;
            const bool keep_older = d && d->name.length == 1 && d->name.text[0] == '*';
            append(keep_older ? older : newer);
            older = older->next;
        }
        const bool ends = newer->flags & SPEC_ITEM_LAST;
        newer = newer->next;
        if (ends)
            break;
    }
    return head;
}

/* ---- records ---- */

void free_materials(tt_material *materials, int32_t count)
{
    if (!materials)
        return;
    for (int32_t m = 0; m < count; ++m) {
        tt_material *material = &materials[m];
        for (tt_texture *&t : material->textures)
            drop(t);
        free_color_spec_items(material->diffuse_textures);
        free_counted_text(&material->diffuse_text);
        for (tt_counted_text &t : material->channel_texts)
            free_counted_text(&t);
        std::memset(material, 0, sizeof *material);
    }
}

void release_material(tt_material *material) { free_materials(material, 1); }

void copy_material(tt_material *out, const tt_material *in)
{
    std::memset(out, 0, sizeof *out);
    for (int i = 0; i < MATERIAL_TEXTURE_SLOTS; ++i) {
        out->textures[i] = in->textures[i];
        hold(out->textures[i]);
    }
    out->diffuse_textures = copy_color_spec_items(in->diffuse_textures);
    copy_triple(out->diffuse, in->diffuse);
    out->diffuse_text = make_counted_text(in->diffuse_text.text, in->diffuse_text.length);
    for (int i = 0; i < MATERIAL_CHANNEL_COLORS; ++i) {
        if (in->flags & channel_color_bit(i))
            copy_triple(out->channel_colors[i], in->channel_colors[i]);
        out->channel_texts[i] = make_counted_text(in->channel_texts[i].text, in->channel_texts[i].length);
        out->channel_words[i] = in->channel_words[i];
    }
    out->general_words = in->general_words;
    out->gloss = in->gloss;
    out->index = in->index;
    out->opacity = in->opacity;
    out->flags = in->flags;
}

int32_t materials_equal(const tt_material *a, const tt_material *b)
{
    if (a->flags != b->flags || a->general_words != b->general_words)
        return 0;
    const tt_color_spec_item *x = a->diffuse_textures, *y = b->diffuse_textures;
    for (; x && y; x = x->next, y = y->next)
        if (x->definition != y->definition)
            return 0;
    if (x || y)
        return 0;
    if (std::memcmp(a->diffuse, b->diffuse, sizeof a->diffuse) != 0)
        return 0;
    for (int i = 0; i < MATERIAL_CHANNEL_COLORS; ++i)
        if ((a->flags & channel_color_bit(i)) &&
            std::memcmp(a->channel_colors[i], b->channel_colors[i], sizeof a->channel_colors[i]) != 0)
            return 0;
    for (int i = 0; i < MATERIAL_TEXTURE_SLOTS; ++i)
        if ((a->flags & texture_slot_bit(i)) && a->textures[i] != b->textures[i])
            return 0;
    if ((a->flags & MATERIAL_TRANSMISSION) && a->opacity != b->opacity)
        return 0;
    if ((a->flags & MATERIAL_GLOSS) && a->gloss != b->gloss)
        return 0;
    if ((a->flags & MATERIAL_INDEX) && a->index != b->index)
        return 0;
    return -1;
}

int32_t merge_material(tt_material *older, tt_counted_text *older_text, const tt_material *newer,
                       const tt_counted_text *newer_text)
{
    tt_material before{};
    copy_material(&before, older);

    if (newer->diffuse_textures) {
        tt_color_spec_item *merged = merge_color_spec_items(older->diffuse_textures, newer->diffuse_textures);
        free_color_spec_items(older->diffuse_textures);
        older->diffuse_textures = merged;
        older->general_words &= ~MATERIAL_DIFFUSE;
    }
    if (newer->flags & MATERIAL_DIFFUSE) {
        copy_triple(older->diffuse, newer->diffuse);
        replace_text(&older->diffuse_text, newer->diffuse_text.text, newer->diffuse_text.length);
        older->general_words &= ~MATERIAL_DIFFUSE;
    }
    for (int i = 0; i < MATERIAL_CHANNEL_COLORS; ++i) {
        const uint32_t color = channel_color_bit(i), texture = texture_slot_bit(i);
        if (newer->flags & color) {
            copy_triple(older->channel_colors[i], newer->channel_colors[i]);
            replace_text(&older->channel_texts[i], newer->channel_texts[i].text, newer->channel_texts[i].length);
            older->general_words &= ~color;
            if (!(newer->flags & texture)) {
                drop(older->textures[i]);
                older->flags &= ~texture;
            }
        }
        older->channel_words[i] = newer->channel_words[i];
    }
    for (int i = 0; i < MATERIAL_TEXTURE_SLOTS; ++i) {
        const uint32_t texture = texture_slot_bit(i);
        if (!(newer->flags & texture))
            continue;
        tt_texture *taken = newer->textures[i];
        hold(taken);
        drop(older->textures[i]);
        older->textures[i] = taken;
        if (i < MATERIAL_CHANNEL_COLORS && !(newer->flags & channel_color_bit(i))) {
            free_counted_text(&older->channel_texts[i]);
            older->flags &= ~channel_color_bit(i);
        }
    }
    if (newer->flags & MATERIAL_GLOSS)
        older->gloss = newer->gloss;
    if (newer->flags & MATERIAL_INDEX)
        older->index = newer->index;
    if (newer->flags & MATERIAL_TRANSMISSION)
        older->opacity = newer->opacity;

    if (older_text) {
        free_counted_text(older_text);
        if (newer_text && !(older->flags & ~newer->flags))
            *older_text = make_counted_text(newer_text->text, newer_text->length);
    }
    older->flags |= newer->flags;
    older->general_words |= newer->general_words;

    const int32_t changed = materials_equal(&before, older) ? 0 : -1;
    release_material(&before);
    return changed;
}

/* ---- parsing ---- */

namespace {

/* Adds one entry (owned by the list from here on) to a material's diffuse
 * list; `*last` is null or the list's last entry, and is kept so. An entry
 * past every listed position is linked on at the end, which is what the
 * merge of the list with it gives; any other goes through the merge. */
void add_diffuse_texture(tt_material *material, tt_color_spec_item *item, tt_color_spec_item **last)
{
    if (!material->diffuse_textures) {
        material->diffuse_textures = item;
        *last = item;
        return;
    }
    if (!*last)
        for (*last = material->diffuse_textures; (*last)->next;)
            *last = (*last)->next;
    if ((*last)->position < item->position) {
        (*last)->next = item;
        *last = item;
        return;
    }
    tt_color_spec_item *merged = merge_color_spec_items(material->diffuse_textures, item);
    free_color_spec_items(item);
    free_color_spec_items(material->diffuse_textures);
    material->diffuse_textures = merged;
    *last = nullptr;
}

/* apply_channel_value, with the diffuse list's last entry kept in
 * `*list_end` across the values of one specification. */
int32_t apply_value(const char *value, int32_t length, tt_material *material, const tt_texture_context *context,
                    int32_t position, uint32_t mask, tt_color_spec_item **list_end)
{
    if (!value || length <= 0 || !material)
        return 0;
    tt_color_token *last = tokenize_color_expression(value, length);
    tt_counted_text normal{};
    if (!last) {
        const std::string copy(value, static_cast<size_t>(length));
        scan_name_token(copy.c_str(), &normal, 0);
        last = tokenize_color_expression(normal.text, normal.length);
    }
    if (!last) {
        free_counted_text(&normal);
        return 0;
    }
    tt_color_token *first = last;
    while (first->previous)
        first = first->previous;
    tt_color_value v{};
    tt_color_token *stop = evaluate_color_expression(first, last, context, &v);
    free_color_tokens(last);
    free_counted_text(&normal);
    if (stop) {
        release_color_value(&v);
        return 0;
    }

    const uint32_t held = v.contents & (VALUE_COLOR | VALUE_TEXTURE);
    bool fits = true;
    if ((mask & (MATERIAL_GLOSS | MATERIAL_INDEX)) && held)
        fits = false;
    if ((mask & 0xff1f) && !held)
        fits = false;
    if ((mask & (MATERIAL_BUMP | MATERIAL_ENVIRONMENT)) && v.contents != VALUE_TEXTURE)
        fits = false;
    if ((mask & MATERIAL_DIFFUSE_BOTH) == MATERIAL_DIFFUSE_TEXTURE && v.contents != VALUE_TEXTURE)
        fits = false;
    if ((mask & MATERIAL_GLOSS) && !(v.contents & VALUE_GLOSS))
        fits = false;
    if ((mask & MATERIAL_INDEX) && !(v.contents & VALUE_INDEX))
        fits = false;
    if (!fits) {
        release_color_value(&v);
        return 0;
    }

    const bool color = v.contents & VALUE_COLOR;
    if ((mask & MATERIAL_DIFFUSE) && color && position == 0) {
        copy_triple(material->diffuse, v.color);
        replace_text(&material->diffuse_text, value, length);
        material->flags |= MATERIAL_DIFFUSE;
    }
    for (int i = 0; i < MATERIAL_CHANNEL_COLORS; ++i)
        if ((mask & channel_color_bit(i)) && color) {
            copy_triple(material->channel_colors[i], v.color);
            replace_text(&material->channel_texts[i], value, length);
            material->flags |= channel_color_bit(i);
        }
    if (mask & MATERIAL_DIFFUSE_TEXTURE) {
        if (v.texture) {
            tt_color_spec_item *item = new_color_spec_item(v.texture);
            item->name = make_counted_text(v.name.text, v.name.length);
            item->position = position;
            add_diffuse_texture(material, item, list_end);
        }
        material->flags |= MATERIAL_DIFFUSE_TEXTURE;
    }
    for (int i = 0; i < MATERIAL_TEXTURE_SLOTS; ++i) {
        const uint32_t bit = texture_slot_bit(i);
        if (!(mask & bit))
            continue;
        if (v.texture) {
            hold(v.texture);
            drop(material->textures[i]);
            material->textures[i] = v.texture;
            material->flags |= bit;
        } else if (i < MATERIAL_CHANNEL_COLORS && (mask & channel_color_bit(i))) {
            material->flags |= bit;
        }
    }
    if (mask & MATERIAL_TRANSMISSION)
        material->opacity = 1.0f - v.color[1];
    if (v.contents & VALUE_GLOSS) {
        material->gloss = v.gloss;
        material->flags |= MATERIAL_GLOSS;
    }
    if (v.contents & VALUE_INDEX) {
        material->index = v.index;
        material->flags |= MATERIAL_INDEX;
    }
    release_color_value(&v);
    return -1;
}

} // namespace

int32_t apply_channel_value(const char *value, int32_t length, tt_material *material,
                            const tt_texture_context *context, int32_t position, uint32_t mask)
{
    tt_color_spec_item *last = nullptr;
    return apply_value(value, length, material, context, position, mask, &last);
}

int32_t parse_material_spec(const char *text, int32_t length, tt_material *material,
                            const tt_texture_context *context)
{
    if (!material)
        return 0;
    material->flags = 0;
    if (!text || length <= 0)
        return 0;
    const char *p = text;
    const char *end = text + length;
    trim(p, end);
    while (end - p >= 2 && *p == '(' && end[-1] == ')') {
        ++p;
        --end;
        trim(p, end);
    }
    if (p >= end)
        return 0;
    int32_t position = 0;
    tt_color_spec_item *last = nullptr;  // the diffuse list's last entry, when known
    while (p < end) {
        while (p < end && *p == ' ')
            ++p;
        uint32_t mask = 0;
        for (;;) {
            const char *after = nullptr;
            const tt_channel_word *w = match_channel_word(p, end, &after);
            if (!w)
                break;
            mask |= w->mask;
            material->general_words |= w->general;
            if (w->ends_chain)
                break;
            p = after;
        }
        // A bare value names the diffuse channel, and like "diffuse=" it
        // starts the list afresh: decided before the restart, so that a
        // bare colour after another item ("gloss=5, red") is still the
        // first value of its list and sets the diffuse colour.
        if (!mask) {
            mask = MATERIAL_DIFFUSE_BOTH;
            material->general_words |= MATERIAL_DIFFUSE;
        }
        if (mask & MATERIAL_DIFFUSE_TEXTURE) {
            free_color_spec_items(material->diffuse_textures);
            material->diffuse_textures = nullptr;
            last = nullptr;
            position = 0;
        }
        while (p < end && *p == ' ')
            ++p;
        const char *stop = value_end(p, end);
        const char *v = p, *v_end = stop;
        trim(v, v_end);
        bool list = v_end - v >= 2 && *v == '(' && v_end[-1] == ')';
        if (list) {
            ++v;
            --v_end;
        }
        const char *e = v;
        for (;;) {
            const char *e_end = list ? element_end(e, v_end) : v_end;
            const std::string element = prepare_element(e, e_end);
            if (!apply_value(element.data(), static_cast<int32_t>(element.size()), material, context, position,
                             mask, &last)) {
                free_materials(material, 1);
                return 0;
            }
            ++position;
            if (!list || e_end >= v_end)
                break;
            e = e_end + 1;
        }
        if (stop >= end)
            break;
        p = stop + 1;
        if (p >= end) {  // a trailing comma leaves an empty item
            free_materials(material, 1);
            return 0;
        }
    }
    if (material->diffuse_textures) {
        tt_color_spec_item *item = last;
        if (!item)
            for (item = material->diffuse_textures; item->next;)
                item = item->next;
        item->flags |= SPEC_ITEM_LAST;
    }
    return -1;
}

/* ---- writing ---- */

char *format_material(char *out, char *end, const tt_material *material, uint32_t filter, bool parenthesise)
{
    if (!out || !material)
        return nullptr;
    uint32_t flags = material->flags;
    for (int i = 0; i < MATERIAL_CHANNEL_COLORS; ++i) {
        const uint32_t texture = texture_slot_bit(i);
        if ((flags & texture) && (!material->textures[i] || (flags & channel_color_bit(i))))
            flags &= ~texture;
    }
    for (int i = MATERIAL_CHANNEL_COLORS; i < MATERIAL_TEXTURE_SLOTS; ++i)
        if (!material->textures[i])
            flags &= ~texture_slot_bit(i);
    const bool words = filter == 0;
    if (filter)
        flags &= filter;
    // A diffuse texture flag without a list writes nothing: it does not
    // count toward the parentheses.
    const uint32_t written = material->diffuse_textures ? flags : flags & ~MATERIAL_DIFFUSE_TEXTURE;
    const bool opened = parenthesise && !filter && std::popcount(written) > 1;
    char *start = out;
    if (opened && !put(out, end, "("))
        return nullptr;

    if (flags & MATERIAL_DIFFUSE_BOTH) {
        const bool general = material->general_words & MATERIAL_DIFFUSE;
        const bool both = (flags & MATERIAL_DIFFUSE_BOTH) == MATERIAL_DIFFUSE_BOTH;
        const bool separate = both && !general;
        const bool others = flags & ~MATERIAL_DIFFUSE_BOTH;
        const bool word = words && (others || (!general && !both) || separate);
        const tt_color_spec_item *list = material->diffuse_textures;
        if ((flags & MATERIAL_DIFFUSE) && (separate || !list || !(flags & MATERIAL_DIFFUSE_TEXTURE))) {
            if (word && !put(out, end, separate ? "diffuse color=" : "diffuse="))
                return nullptr;
            if (material->diffuse_text.length > 0) {
                if (!put(out, end, "%qn,", &material->diffuse_text))
                    return nullptr;
            } else if (!put_rgb(out, end, material->diffuse, ",")) {
                return nullptr;
            }
        }
        if (list && (flags & MATERIAL_DIFFUSE_TEXTURE)) {
            const bool enclose = general ? (list->next || (list->flags & SPEC_ITEM_MORE)) : true;
            if (word && !put(out, end, general ? "diffuse=" : "diffuse texture="))
                return nullptr;
            if (enclose && !put(out, end, "("))
                return nullptr;
            int32_t expected = 0;
            const tt_color_spec_item *item = list;
            for (; item; item = item->next) {
                for (; expected < item->position; ++expected)
                    if (!put(out, end, "*,"))
                        return nullptr;
                expected = item->position + 1;
                if ((item->flags & SPEC_ITEM_COLOR) && item->definition &&
                    !put_rgb(out, end, item->definition->draw_color, " "))
                    return nullptr;
                if (!put(out, end, "%qn", &name_of(item->definition)))
                    return nullptr;
                if (item->next && !put(out, end, ","))
                    return nullptr;
                if (!item->next && (item->flags & SPEC_ITEM_MORE) && !(item->flags & SPEC_ITEM_LAST) &&
                    !put(out, end, ",*"))
                    return nullptr;
            }
            if (enclose && !put(out, end, ")"))
                return nullptr;
            if (!put(out, end, ","))
                return nullptr;
        }
    }
    for (int i = 0; i < MATERIAL_CHANNEL_COLORS; ++i) {
        const uint32_t color = channel_color_bit(i), texture = texture_slot_bit(i);
        if (!(flags & (color | texture)))
            continue;
        if (words && !put(out, end, channel_names[i]))
            return nullptr;
        if (flags & texture) {
            if (!put(out, end, "%n,", &name_of(material->textures[i])))
                return nullptr;
        } else if (material->channel_texts[i].length > 0) {
            if (!put(out, end, "%n,", &material->channel_texts[i]))
                return nullptr;
        } else if (!put_rgb(out, end, material->channel_colors[i], ",")) {
            return nullptr;
        }
    }
    if (flags & MATERIAL_ENVIRONMENT) {
        if ((words && !put(out, end, "environment=")) || !put(out, end, "%qn,", &name_of(material->textures[5])))
            return nullptr;
    }
    if (flags & MATERIAL_BUMP) {
        if ((words && !put(out, end, "bump=")) || !put(out, end, "%qn,", &name_of(material->textures[4])))
            return nullptr;
    }
    if (flags & MATERIAL_GLOSS) {
        if ((words && !put(out, end, "gloss=")) || !put(out, end, "%f,", &material->gloss))
            return nullptr;
    }
    if (flags & MATERIAL_INDEX) {
        if ((words && !put(out, end, "index=")) || !put(out, end, "%f,", &material->index))
            return nullptr;
    }
    if (out > start && out[-1] == ',') {
        if (opened)
            out[-1] = ')';
        else
            --out;
    } else if (opened) {
        if (!put(out, end, ")"))
            return nullptr;
    }
    return out;
}
