/*
 * color_expressions.cpp - tokens and evaluation of colour expressions, the
 * mixes of the colour model and its conversion to RGB.
 *
 * Relies on the colour-name table (color_names.h) for named colours and
 * their "er" and "ish" forms, on the texture code for texture names of a
 * context and placeholders, and on scan_float for numbers (read without
 * the locale). Runs of tokens are compared as their text written with
 * single blanks; a run is grown from its last token toward the front of
 * the expression only while its text could still be a name (no longer than
 * the longest colour name, or texture name of the context), so that an
 * expression of many modifiers ("light light ... red") costs a few lookups
 * per token, and runs longer than RUN_TEXT_LIMIT characters are never
 * looked up.
 */
#include "attributes/color_expressions.h"

#include <cmath>
#include <cstring>
#include <string>

#include "attributes/color_names.h"
#include "attributes/material.h"
#include "attributes/textures.h"
#include "database/name_utils.h"
#include "database/options.h"
#include "runtime/memory_pool.h"

namespace {

/* Runs longer than this are no name of a colour or a texture. */
constexpr size_t RUN_TEXT_LIMIT = 1024;

/* Nested evaluations (modifiers, hyphen sides) deeper than this fail. */
constexpr int EVALUATION_DEPTH_LIMIT = 64;

// Only the address of this token matters. It gives failure a result of its own, distinct from
// null, which means that an expression was read to its front.
tt_color_token failed_marker{};

// Takes an unsigned char because the high bytes would be negative in a signed one. Digits and
// upper-case letters are no word characters: "red2" splits into "red" and "2", and an upper-case
// letter outside quotes becomes a token by itself.
bool is_word_char(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || c == '+' || c == '_' || (c >= 0xDF && c <= 0xF6) || c >= 0xF8;
}

bool is_quote(char c) { return c == '"' || c == '\'' || c == '`'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// `last` points at the final character, not past it, hence the 1.
int32_t token_length(const tt_color_token *t) { return static_cast<int32_t>(t->last - t->first + 1); }

bool token_is(const tt_color_token *t, const char *word)
{
    const size_t n = std::strlen(word);
    return t && static_cast<size_t>(token_length(t)) == n && std::memcmp(t->first, word, n) == 0;
}

// The length test keeps a lone quote from serving as both the opening and the closing one.
bool is_quoted_token(const tt_color_token *t)
{
    return token_length(t) >= 2 && is_quote(*t->first) && *t->last == *t->first;
}

// Expressions are read from the back, so these are the tokens met in front of a value, where its
// reading has to stop.
bool ends_value(const tt_color_token *t) { return token_is(t, ",") || token_is(t, "(") || token_is(t, "="); }

/* The text of the run first..last written with single blanks. */
std::string run_text(const tt_color_token *first, const tt_color_token *last)
{
    std::string text;
    // There is no test for null: `last` must be reachable from `first`. The loop ends before the
    // blank after `last` is looked at, so the text has no trailing blank.
    for (const tt_color_token *t = first;; t = t->next) {
        text.append(t->first, static_cast<size_t>(token_length(t)));
        if (t == last)
            break;
        if (t->followed_by_blank)
            text.push_back(' ');
    }
    return text;
}

/* The longest run ending at `token` (the earliest start first) whose text
 * is a colour name; kind 0 only unless `any_kind`. */
tt_color_name *match_color_name_run(tt_color_token *first, tt_color_token *token, tt_color_token **before,
                                    bool any_kind)
{
    // A run's text only grows as it starts earlier: past the longest name
    // no longer run can match.
    const size_t longest = static_cast<size_t>(longest_color_name());
    std::string text;
    tt_color_name *found = nullptr;
    // The search goes on after a match, and a longer match overwrites the shorter one: if both
    // "green" and "sea green" are names, the latter wins. `before` is written only on a match and
    // is null when the run reaches `first`.
    for (tt_color_token *start = token; start; start = start == first ? nullptr : start->previous) {
        std::string piece(start->first, static_cast<size_t>(token_length(start)));
        if (start != token && start->followed_by_blank)
            piece.push_back(' ');
        text.insert(0, piece);
        if (text.size() > RUN_TEXT_LIMIT || text.size() > longest)
            break;
        tt_color_name **link = find_color_name(text.data(), static_cast<int32_t>(text.size()));
        // Without `any_kind`, a run that names a modifier is passed over; it neither ends the
        // search nor displaces a plain name already found.
        if (*link && (any_kind || (*link)->kind == COLOR_NAME_PLAIN)) {
            found = *link;
            *before = start == first ? nullptr : start->previous;
        }
    }
    return found;
}

/* The longest run ending at `token` whose text (a single quoted token
 * without its quotes) names a texture of the context. */
tt_texture *match_texture_name_run(tt_color_token *first, tt_color_token *token, const tt_texture_context *context,
                                   tt_color_token **before, std::string *name)
{
    // As for colour names: a run longer than every name of the context
    // (with the two quotes of a quoted token) names none.
    size_t longest = 0;
    // Entries of the definition list may be null, here and in the comparison below.
    for (int32_t i = 0; i < context->count; ++i)
        if (const tt_texture *d = context->definitions[i]; d && static_cast<size_t>(d->name.length) > longest)
            longest = static_cast<size_t>(d->name.length);
    std::string text;
    tt_texture *found = nullptr;
    for (tt_color_token *start = token; start; start = start == first ? nullptr : start->previous) {
        std::string piece(start->first, static_cast<size_t>(token_length(start)));
        if (start != token && start->followed_by_blank)
            piece.push_back(' ');
        text.insert(0, piece);
        if (text.size() > RUN_TEXT_LIMIT || text.size() > longest + 2)
            break;
        std::string candidate = text;
        // Quotes are dropped only while the run is that single token; in a longer run they stay
        // part of the text.
        if (start == token && is_quoted_token(token))
            candidate = candidate.substr(1, candidate.size() - 2);
        const int32_t key = texture_name_key(candidate.data(), static_cast<int32_t>(candidate.size()));
        if (key == 0)
            continue;
        // The key is a cheap filter; length and bytes decide. Among definitions of equal name the
        // first in the list is taken.
        for (int32_t i = 0; i < context->count; ++i) {
            const tt_texture *d = context->definitions[i];
            if (context->keys[i] != key || !d || static_cast<size_t>(d->name.length) != candidate.size() ||
                std::memcmp(d->name.text, candidate.data(), candidate.size()) != 0)
                continue;
            found = context->definitions[i];
            *before = start == first ? nullptr : start->previous;
            *name = candidate;
            break;
        }
    }
    return found;
}

// Written as two positive comparisons so that NaN fails.
bool in_unit(float v) { return v >= 0.0f && v <= 1.0f; }

bool valid_hue(float hue) { return std::fabs(hue) <= 100000.0f; }

/* Reads a quoted token as a numeric part of its own. */
uint32_t scan_quoted_numeric(const tt_color_token *token, float *out)
{
    std::string inner(token->first + 1, static_cast<size_t>(token_length(token) - 2));
    // The text between the quotes is tried as it stands first, and in the form scan_name_token
    // gives it only when no tokens came out. The tokens point into these texts, so they are freed
    // before `normal` is.
    tt_color_token *last = tokenize_color_expression(inner.data(), static_cast<int32_t>(inner.size()));
    tt_counted_text normal{};
    if (!last) {
        scan_name_token(inner.c_str(), &normal, 0);
        if (normal.length > 0)
            last = tokenize_color_expression(normal.text, normal.length);
    }
    uint32_t part = 0;
    if (last) {
        tt_color_token *first = last;
        while (first->previous)
            first = first->previous;
        tt_color_token *before = nullptr;
        part = scan_numeric_color(first, last, out, &before);
        // Tokens left in front mean that the quotes hold more than one numeric part, which does
        // not count as a part.
        if (before)
            part = 0;
        free_color_tokens(last);
    }
    free_counted_text(&normal);
    return part;
}

void set_name(tt_color_value *value, const char *text, int32_t length)
{
    // The old name is freed first, so `text` must not point into it.
    free_counted_text(&value->name);
    value->name = make_counted_text(text, length);
}

/* The value a colour definition's material stands for. */
void value_of_material(const tt_material *material, tt_color_value *value)
{
    // The value must be empty on entry, as name and texture are overwritten without being
    // released. The diffuse colour is copied unconverted: values hold hue, lightness and chroma,
    // so the definitions must hold theirs in the same form.
    if (material->flags & MATERIAL_DIFFUSE) {
        std::memcpy(value->color, material->diffuse, sizeof value->color);
        value->name = make_counted_text(material->diffuse_text.text, material->diffuse_text.length);
        value->contents |= VALUE_COLOR;
    }
    // Only the first texture of the list is used. The reference taken here is the one
    // release_color_value gives back.
    if (const tt_color_spec_item *item = material->diffuse_textures; item && item->definition) {
        add_reference(&item->definition->header);
        value->texture = item->definition;
        value->contents |= VALUE_TEXTURE;
    }
    if (material->flags & MATERIAL_TRANSMISSION) {
        value->opacity = material->opacity;
        value->contents |= VALUE_OPACITY;
    }
    if (material->flags & MATERIAL_GLOSS) {
        value->gloss = material->gloss;
        value->contents |= VALUE_GLOSS;
    }
    if (material->flags & MATERIAL_INDEX) {
        value->index = material->index;
        value->contents |= VALUE_INDEX;
    }
}

/* A placeholder texture for the text of first..last, resolved at once
 * against a context when there is one. */
void make_placeholder_value(tt_color_token *first, tt_color_token *last, const tt_texture_context *context,
                            tt_color_value *value)
{
    std::string text = run_text(first, last);
    if (first == last && is_quoted_token(first))
        text = text.substr(1, text.size() - 2);
    // Drops whatever was gathered before, such as numeric parts already read, so that the value
    // holds the texture alone.
    release_color_value(value);
    tt_texture *placeholder = new_placeholder_texture(text.data(), static_cast<int32_t>(text.size()));
    if (context) {
        // A resolved texture takes the place of the placeholder, whose reference is given back;
        // the value owns one reference either way.
        if (tt_texture *resolved = resolve_texture_definition(placeholder, context, 0)) {
            release_reference(&placeholder->header);
            placeholder = resolved;
        }
    }
    value->texture = placeholder;
    value->name = make_counted_text(text.data(), static_cast<int32_t>(text.size()));
    value->contents = VALUE_TEXTURE;
}

tt_color_token *evaluate(tt_color_token *first, tt_color_token *last, const tt_texture_context *context,
                         tt_color_value *value, int depth);

tt_color_token *fail(tt_color_value *value)
{
    release_color_value(value);
    return COLOR_EVALUATION_FAILED;
}

tt_color_token *evaluate(tt_color_token *first, tt_color_token *last, const tt_texture_context *context,
                         tt_color_value *value, int depth)
{
    // Depth counts from 0, so 64 nested levels are still evaluated and the next one fails. This
    // bounds the stack use of long chains of modifiers and hyphens.
    if (!last || depth > EVALUATION_DEPTH_LIMIT)
        return fail(value);
    // The reading position. It moves from the last token toward the first and becomes null once
    // everything is used up.
    tt_color_token *t = last;

    // The base: a texture of the context, a plain colour name, or numeric
    // parts; anything else names a texture.
    tt_color_token *before = nullptr;
    std::string texture_name;
    tt_color_name *entry = nullptr;
    // Textures of the context are tried before colour names, so a texture hides a colour of the
    // same name.
    if (tt_texture *texture = context ? match_texture_name_run(first, t, context, &before, &texture_name) : nullptr) {
        tt_texture *resolved = resolve_texture_definition(texture, context, 0);
        // An unresolved texture is used as it is, with a reference of its own, because
        // release_color_value will drop one.
        if (!resolved) {
            add_reference(&texture->header);
            resolved = texture;
        }
        value->texture = resolved;
        set_name(value, texture_name.data(), static_cast<int32_t>(texture_name.size()));
        value->contents = VALUE_TEXTURE;
        t = before;
    } else if ((entry = match_color_name_run(first, t, &before, false)) != nullptr) {
        std::memcpy(value->color, entry->definition->material.diffuse, sizeof value->color);
        set_name(value, entry->name.text, entry->name.length);
        value->contents = VALUE_COLOR;
        t = before;
    } else {
        // Numeric parts that stand side by side add up: "gloss=2 r=1 g=0 b=0" gives first the
        // colour, then the gloss. A part of a kind already read replaces it.
        for (;;) {
            float out[3] = {0, 0, 0};
            uint32_t part;
            if (is_quoted_token(t)) {
                part = scan_quoted_numeric(t, out);
                before = t == first ? nullptr : t->previous;
            } else {
                part = scan_numeric_color(first, t, out, &before);
            }
            // One unreadable part turns the whole text into a texture name, even after others were
            // read: "foo r=1 g=0 b=0" reads the colour, fails on "foo" and ends as a placeholder
            // for the full text. Null is returned because all tokens are used.
            if (!part) {
                make_placeholder_value(first, last, context, value);
                return nullptr;
            }
            if (part == VALUE_GLOSS) {
                value->gloss = out[0];
            } else if (part == VALUE_INDEX) {
                value->index = out[0];
            } else {
                // A colour given by numbers has no name, so one left from before is dropped.
                std::memcpy(value->color, out, sizeof out);
                free_counted_text(&value->name);
            }
            value->contents |= part;
            t = before;
            if (!t || ends_value(t))
                break;
        }
    }

    // Modifiers in front of the base.
    while (t) {
        // The kind of the definition serves as the kind of the mix: 1 and 2 shift the colour
        // toward the definition, while a plain name, kind 0, replaces what it carries.
        if (tt_color_name *modifier = match_color_name_run(first, t, &before, true)) {
            if (!mix_with_definition(value, &modifier->definition->material, modifier->kind))
                return fail(value);
            t = before;
            continue;
        }
        // Handles suffixes written apart from their colour. In "blue-ish green", unless a name
        // matches first, green is the base, "ish" is met, the hyphen is skipped and "blue" is
        // evaluated by itself; green then moves a fifth of the way toward it.
        const bool er = token_is(t, "er");
        if ((er || token_is(t, "ish")) && t != first && (token_is(t->previous, "-") || token_is(t->previous, ")"))) {
            // Null when nothing stands in front of the hyphen or bracket, which leaves no colour
            // to mix with.
            tt_color_token *end = t->previous == first ? nullptr : t->previous->previous;
            if (!end)
                return fail(value);
            tt_color_value other{};
            tt_color_token *stop = evaluate(first, end, context, &other, depth + 1);
            if (stop == COLOR_EVALUATION_FAILED)
                return fail(value);
            const bool mixed = mix_color_values(value, &other, er ? 1 : 2) != 0;
            release_color_value(&other);
            if (!mixed)
                return fail(value);
            t = stop;
            continue;
        }
        if (token_is(t, "-") || ends_value(t))
            break;
        tt_color_value other{};
        // What is no modifier is read as a value of its own and laid over this one. In "gloss=2
        // red" the base is red; the nested call reads the gloss, and the result is red with gloss
        // 2.
        tt_color_token *stop = evaluate(first, t, context, &other, depth + 1);
        if (stop == COLOR_EVALUATION_FAILED)
            return fail(value);
        // No progress was made; going on would loop forever.
        if (stop == t) {
            release_color_value(&other);
            break;
        }
        // Without a context, words that only gave a texture are passed over and the value stays as
        // it was.
        if (context || other.contents != VALUE_TEXTURE) {
            const bool copied = mix_color_values(value, &other, 0) != 0;
            if (!copied) {
                release_color_value(&other);
                return fail(value);
            }
        }
        release_color_value(&other);
        t = stop;
    }

    // A hyphen mixes the expression before it half and half with this one.
    if (t && token_is(t, "-")) {
        if (t == first)
            return fail(value);
        tt_color_value left{};
        // The nested call takes all further hyphens with it. In "red-green-blue", if no run is
        // itself a name, red and green are mixed first and then blue with the result, so blue
        // counts for half of the lightness and the other two for a quarter each.
        tt_color_token *stop = evaluate(first, t->previous, context, &left, depth + 1);
        if (stop == COLOR_EVALUATION_FAILED || (stop && token_is(stop, "-"))) {
            release_color_value(&left);
            return fail(value);
        }
        const bool mixed = mix_color_values(value, &left, 3) != 0;
        release_color_value(&left);
        if (!mixed)
            return fail(value);
        t = stop;
    }
    // Null when the expression was read to its front, otherwise the token in front of it where
    // reading stopped.
    return t;
}

} // namespace

tt_color_token *const COLOR_EVALUATION_FAILED = &failed_marker;

void release_color_value(tt_color_value *value)
{
    if (!value)
        return;
    if (value->texture)
        release_reference(&value->texture->header);
    free_counted_text(&value->name);
    // Leaves an empty value, which can be released again or filled anew.
    std::memset(value, 0, sizeof *value);
}

// Answers the last token, since evaluation starts there; null for empty or blank text and for bad
// quotes. Tokens point into `text`, which must outlive them.
tt_color_token *tokenize_color_expression(const char *text, int32_t length)
{
    if (!text || length <= 0)
        return nullptr;
    tt_color_token *last = nullptr;
    int32_t i = 0;
    bool valid = true;
    auto add = [&](int32_t from, int32_t to) {
        auto *t = static_cast<tt_color_token *>(pool_alloc_zeroed(sizeof(tt_color_token)));
        t->first = text + from;
        t->last = text + to - 1;
        int32_t hash = 0;
        // The bytes are added as signed values, so the hash is the same whether plain char is
        // signed or not. It ignores their order.
        for (int32_t k = from; k < to; ++k)
            hash += static_cast<int8_t>(text[k]);
        t->hash = hash;
        t->previous = last;
        if (last)
            last->next = t;
        last = t;
    };
    while (i < length && valid) {
        const char c = text[i];
        if (c == ' ') {
            // Several blanks count as one, and leading blanks leave no trace.
            if (last)
                last->followed_by_blank = -1;
            ++i;
            continue;
        }
        const int32_t start = i;
        bool word = false;
        if (is_digit(c) || c == '.') {
            while (i < length && is_digit(text[i]))
                ++i;
            if (i < length && text[i] == '.')
                ++i;
            while (i < length && is_digit(text[i]))
                ++i;
            // An exponent may lack digits here; scan_channel_number decides later whether the
            // token really is a number.
            if (i < length && text[i] == 'e') {
                ++i;
                if (i < length && (text[i] == '+' || text[i] == '-'))
                    ++i;
                while (i < length && is_digit(text[i]))
                    ++i;
            }
            // A number with other text directly behind it goes on as a word: "3d" is one token.
            // Before a comma the word loop below stops at once, and the number stands alone.
            word = !(i >= length || text[i] == ' ' || text[i] == ')' || text[i] == '\0');
        } else if (is_quote(c) || is_word_char(static_cast<unsigned char>(c))) {
            word = true;
        } else {
            add(start, start + 1);
            ++i;
            continue;
        }
        while (word && i < length) {
            const char d = text[i];
            if (is_quote(d)) {
                int32_t close = i + 1;
                while (close < length && text[close] != d)
                    ++close;
                // A quote that is never closed, or whose closing mark is followed at once by the
                // same mark, as in 'a''b', makes the whole text invalid.
                if (close >= length || (close + 1 < length && text[close + 1] == d)) {
                    valid = false;
                    break;
                }
                i = close + 1;
            } else if (is_word_char(static_cast<unsigned char>(d))) {
                ++i;
            } else {
                break;
            }
        }
        if (!valid)
            break;
        add(start, i);
    }
    if (!valid) {
        free_color_tokens(last);
        return nullptr;
    }
    return last;
}

// Takes any token of a list: it walks to the front first and then frees forward.
void free_color_tokens(tt_color_token *any)
{
    if (!any)
        return;
    tt_color_token *t = any;
    while (t->previous)
        t = t->previous;
    while (t) {
        tt_color_token *next = t->next;
        pool_free(sizeof(tt_color_token), t);
        t = next;
    }
}

tt_color_token *evaluate_color_expression(tt_color_token *first, tt_color_token *last,
                                          const tt_texture_context *context, tt_color_value *value)
{
    // The value must come in empty, since evaluation may overwrite its texture without releasing
    // it. On this early exit it is left untouched.
    if (!first || !last || !value)
        return COLOR_EVALUATION_FAILED;
    return evaluate(first, last, context, value, 0);
}

// Reads one "letter = number" part backward from its number. Failure answers `token` itself,
// because null already means that the part reached the front; letter and number are written only
// on success.
tt_color_token *scan_channel_number(tt_color_token *first, char *letter, tt_color_token *token, float *number)
{
    if (!token)
        return token;
    const char *cursor = token->first;
    float read = 0;
    // The number must fill the whole token, so "3d" is refused, and an infinite result is refused
    // too.
    if (!(is_digit(*cursor) || *cursor == '.') || scan_float(&cursor, token->last + 1, &read) ||
        cursor != token->last + 1 || !std::isfinite(read))
        return token;
    tt_color_token *t = token == first ? nullptr : token->previous;
    // The tokenizer makes the sign a token of its own: "h=-30" arrives as h, =, -, 30 and gives
    // -30.
    if (t && token_is(t, "-")) {
        read = -read;
        t = t == first ? nullptr : t->previous;
    }
    if (!t || !token_is(t, "="))
        return token;
    t = t == first ? nullptr : t->previous;
    if (!t)
        return token;
    char found;
    if (token_is(t, "gloss"))
        found = 'g';
    else if (token_is(t, "index"))
        found = 'n';
    else if (token_length(t) == 1 && *t->first >= 'a' && *t->first <= 'z')
        found = *t->first;
    else
        return token;
    *letter = found;
    *number = read;
    return t == first ? nullptr : t->previous;
}

uint32_t scan_numeric_color(tt_color_token *first, tt_color_token *token, float *out, tt_color_token **before)
{
    char letters[3];
    float numbers[3];
    tt_color_token *t = token;
    tt_color_token *after = scan_channel_number(first, &letters[2], t, &numbers[2]);
    if (after == t)
        return 0;
    // The accepted triples end in b, s, c or v, so g or n in last place can only be a gloss or an
    // index; a g for green stands in the middle and is read below.
    if (letters[2] == 'g' || letters[2] == 'n') {
        const bool gloss = letters[2] == 'g';
        const float v = numbers[2];
        if (gloss ? !(v >= 0.001f && v <= 1000.0f) : !(v >= 0.01f && v <= 100.0f))
            return 0;
        out[0] = v;
        *before = after;
        return gloss ? VALUE_GLOSS : VALUE_INDEX;
    }
    // The other two channels are read backward but stored in written order: "r=1 g=0 b=0" fills
    // slot 2 with b, then 1 with g, then 0 with r. All three must be there.
    for (int k = 1; k >= 0; --k) {
        if (!after)
            return 0;
        t = after;
        after = scan_channel_number(first, &letters[k], t, &numbers[k]);
        if (after == t)
            return 0;
    }
    const std::string spelled(letters, 3);
    const float a = numbers[0], b = numbers[1], c = numbers[2];
    if (spelled == "rgb") {
        if (!in_unit(a) || !in_unit(b) || !in_unit(c))
            return 0;
        const float rgb[3] = {a, b, c};
        // Whatever the spelling, `out` receives hue, lightness and chroma, the form in which
        // values are mixed.
        rgb_to_hls(rgb, out);
    } else if (spelled == "hls" || spelled == "his") {
        if (!valid_hue(a) || !in_unit(b) || c < 0.0f || c > chroma_limit(b))
            return 0;
        out[0] = wrap_hue(a);
        out[1] = b;
        out[2] = c;
    } else if (spelled == "hic") {
        if (!valid_hue(a) || !in_unit(b) || !in_unit(c))
            return 0;
        out[0] = wrap_hue(a);
        out[1] = b;
        // Here the third number is a share of the largest chroma the lightness allows: lightness
        // 0.25 allows 0.5, so a share of 0.5 gives 0.25.
        out[2] = b <= 0.5f ? c * 2.0f * b : c * (2.0f - 2.0f * b);
    } else if (spelled == "hsv") {
        // The saturation is an absolute spread, not a ratio, so it may not exceed the value. With
        // s=0.4 and v=0.8 the lightness is 0.6 and the chroma 0.4.
        if (!valid_hue(a) || !in_unit(c) || b < 0.0f || b > c)
            return 0;
        out[0] = wrap_hue(a);
        out[1] = c - b / 2.0f;
        out[2] = b;
    } else {
        return 0;
    }
    *before = after;
    return VALUE_COLOR;
}

float wrap_hue(float hue)
{
    double h = std::fmod(static_cast<double>(hue), 360.0);
    // fmod keeps the sign of the hue: -30 becomes 330. A tiny negative remainder can round to 360
    // itself when 360 is added, which the next test turns into 0.
    if (h < 0.0)
        h += 360.0;
    if (h >= 360.0)
        h = 0.0;
    return static_cast<float>(h);
}

// The largest chroma possible at a lightness: 1 at 0.5, falling evenly to 0 at black and white.
float chroma_limit(float lightness) { return lightness <= 0.5f ? 2.0f * lightness : 2.0f - 2.0f * lightness; }

void mix_hls(float fraction, float *a, const float *b)
{
    const double t = fraction;
    double hue = a[0];
    double la = a[1], ca = a[2];
    const double lb = b[1], cb = b[2];
    // A grey has no hue of its own and takes that of the other colour; when the other one is grey,
    // the hue stays.
    if (ca == 0.0) {
        hue = b[0];
    } else if (cb != 0.0) {
        double d = static_cast<double>(b[0]) - hue;
        // Takes the shorter way round the circle: from 350 to 10 the difference -340 becomes 20.
        if (d > 180.0)
            d -= 360.0;
        else if (d < -180.0)
            d += 360.0;
        // The shift is also scaled by the other colour's chroma, so a pale colour pulls the hue
        // less: with fraction 0.5, chroma 0.5 and a difference of 20, it moves by 5.
        hue += t * cb * d;
        hue = wrap_hue(static_cast<float>(hue));
    }
    // Chroma as a share of its limit at this lightness; 0 at black and white, where the limit is 0
    // and the division impossible.
    auto saturation = [](double l, double c) {
        if (l <= 0.5)
            return l > 0.0 ? c / (2.0 * l) : 0.0;
        return l < 1.0 ? c / (2.0 - 2.0 * l) : 0.0;
    };
    // Near black and white the share says nothing, so such a colour takes that of its partner.
    // Mixing a full red (lightness 0.5, chroma 1) with white at 0.2 gives lightness 0.6 and chroma
    // 0.8, still fully saturated.
    const bool a_extreme = la > 0.999 || la < 0.001;
    const bool b_extreme = lb > 0.999 || lb < 0.001;
    double sa, sb;
    if (a_extreme && b_extreme) {
        sa = sb = 0.0;
    } else if (a_extreme) {
        sb = saturation(lb, cb);
        sa = sb;
    } else if (b_extreme) {
        sa = saturation(la, ca);
        sb = sa;
    } else {
        sa = saturation(la, ca);
        sb = saturation(lb, cb);
    }
    la += t * (lb - la);
    const double s = sa + t * (sb - sa);
    // Uses the new lightness, so the chroma fits the limit there.
    ca = s * (la <= 0.5 ? 2.0 * la : 2.0 - 2.0 * la);
    a[0] = static_cast<float>(hue);
    a[1] = static_cast<float>(la);
    a[2] = static_cast<float>(ca);
}

// Answers -1 when the mix was made and 0 when it is refused; a refusal leaves `value` as it was.
int32_t mix_color_values(tt_color_value *value, const tt_color_value *other, int32_t kind)
{
    if (kind == 0) {
        // The name goes with the colour or texture; a gloss, index or opacity alone keeps the old
        // one.
        if (other->contents & (VALUE_COLOR | VALUE_TEXTURE)) {
            free_counted_text(&value->name);
            value->name = make_counted_text(other->name.text, other->name.length);
        }
        if (other->contents & VALUE_COLOR)
            std::memcpy(value->color, other->color, sizeof value->color);
        if (other->contents & VALUE_TEXTURE) {
            // The new reference is taken before the old one is dropped, since both values may hold
            // the same texture.
            if (other->texture)
                add_reference(&other->texture->header);
            if (value->texture)
                release_reference(&value->texture->header);
            value->texture = other->texture;
        }
        if (other->contents & VALUE_OPACITY)
            value->opacity = other->opacity;
        if (other->contents & VALUE_GLOSS)
            value->gloss = other->gloss;
        if (other->contents & VALUE_INDEX)
            value->index = other->index;
        value->contents |= other->contents;
        return -1;
    }
    float fraction;
    if (kind == 1 || kind == 2) {
        fraction = kind == 1 ? 0.35f : 0.2f;
        // A texture cannot be mixed in, and the other value may bring no part that this one lacks,
        // as there would be nothing to move from.
        if ((other->contents & VALUE_TEXTURE) || (other->contents & ~value->contents))
            return 0;
    } else if (kind == 3) {
        fraction = 0.5f;
        // Half and half needs the same parts on both sides and no texture.
        if (((value->contents | other->contents) & VALUE_TEXTURE) || value->contents != other->contents)
            return 0;
    } else {
        return 0;
    }
    if (other->contents & VALUE_COLOR)
        mix_hls(fraction, value->color, other->color);
    // Moves in a straight line: a gloss of 10 mixed with 20 at 0.35 becomes 13.5.
    if (other->contents & VALUE_GLOSS)
        value->gloss += fraction * (other->gloss - value->gloss);
    if (other->contents & VALUE_INDEX)
        value->index += fraction * (other->index - value->index);
    // The result no longer matches the name it started from.
    free_counted_text(&value->name);
    return -1;
}

int32_t mix_with_definition(tt_color_value *value, const tt_material *material, int32_t kind)
{
    // Holds the definition's parts for the time of the mix. It can be released afterwards because
    // the mix takes its own texture reference and makes its own name.
    tt_color_value other{};
    value_of_material(material, &other);
    const int32_t result = mix_color_values(value, &other, kind);
    release_color_value(&other);
    return result;
}

void hls_to_rgb(float *rgb, const float *hls)
{
    const double hue = hls[0], lightness = hls[1], chroma = hls[2];
    double r, g, b;
    // Without chroma all channels equal the lightness and the hue plays no part, so this comes
    // before the hue test.
    if (chroma < 0.0001) {
        r = g = b = lightness;
    } else if (std::fabs(hue) > 100000.0) {
        r = 1.0;
        g = 0.0;
        b = 1.0;
    } else {
        double h = std::fmod(hue, 360.0);
        if (h < 0.0)
            h += 360.0;
        // The circle has six sectors of 60 degrees. The cap covers a hue that rounded up to 360
        // and would give sector 6.
        int sector = static_cast<int>(h / 60.0);
        if (sector > 5)
            sector = 5;
        const double k = chroma / 2.0;
        const double L = lightness;
        // Runs along a cosine from 1 at the start of a sector to -1 at its end and moves the
        // middle channel between L - k and L + k. At hue 30 it is 0 and green equals the
        // lightness; at hue 0 with lightness 0.5 and chroma 1 the result is pure red.
        const double c = std::cos(3.0 * (h - 60.0 * sector) * (M_PI / 180.0));
        switch (sector) {
        case 0: r = L + k; g = L - c * k; b = L - k; break;
        case 1: r = L + c * k; g = L + k; b = L - k; break;
        case 2: r = L - k; g = L + k; b = L - c * k; break;
        case 3: r = L - k; g = L + c * k; b = L + k; break;
        case 4: r = L - c * k; g = L - k; b = L + k; break;
        default: r = L + k; g = L - k; b = L + c * k; break;
        }
    }
    // A chroma above the limit for its lightness would push channels out of range.
    auto clamp = [](double v) { return static_cast<float>(v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v); };
    rgb[0] = clamp(r);
    rgb[1] = clamp(g);
    rgb[2] = clamp(b);
}

bool color_space_to_rgb(const char *space, float a, float b, float c, float *rgb)
{
    if (!space)
        return false;
    while (*space == ' ')
        ++space;
    char word[4] = {0, 0, 0, 0};
    // Only the first three characters count, in either case, so text after them is ignored. The
    // test for the end keeps the loop inside a shorter string.
    for (int i = 0; i < 3; ++i) {
        if (!space[i])
            return false;
        word[i] = fold_char(space[i]);
    }
    const std::string name(word);
    if (!(std::isfinite(a) && std::isfinite(b) && std::isfinite(c)))
        return false;
    float hls[3];
    if (name == "rgb") {
        if (!in_unit(a) || !in_unit(b) || !in_unit(c))
            return false;
        rgb[0] = a;
        rgb[1] = b;
        rgb[2] = c;
        return true;
    }
    // Comes after the rgb case, whose first number is a channel and not a hue. The hue is not
    // wrapped here, as hls_to_rgb reduces it itself.
    if (!valid_hue(a))
        return false;
    hls[0] = a;
    if (name == "hls") {
        if (!in_unit(b) || c < 0.0f || c > chroma_limit(b))
            return false;
        hls[1] = b;
        hls[2] = c;
    } else if (name == "hsv") {
        if (!in_unit(c) || b < 0.0f || b > c)
            return false;
        hls[1] = c - b / 2.0f;
        hls[2] = b;
    } else if (name == "hic") {
        if (!in_unit(b) || !in_unit(c))
            return false;
        hls[1] = b;
        hls[2] = c * 2.0f * (b < 0.5f ? b : 1.0f - b);
    } else {
        return false;
    }
    hls_to_rgb(rgb, hls);
    return true;
}
