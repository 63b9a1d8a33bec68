/*
 * pathnames.cpp - tokenizing and validating segment pathname
 * specifications, and the alias table they expand.
 *
 * Validation walks the tokens once with the class of the previous element
 * and the depth of the segment reached so far. Depth counts the way the
 * walk moves: every name pattern steps one level down from the segment
 * before it (the open segment for a relative start), "^" one level up, so
 * a path that climbs back to the root from inside ("/a/^") is accepted
 * while one that climbs above the root is refused.
 */
#include "database/pathnames.h"

#include <cstring>
#include <set>
#include <string>

#include "runtime/format.h"
#include "runtime/memory_pool.h"
#include "database/open_stack.h"
#include "database/options.h"
#include "database/parse_messages.h"
#include "database/segments.h"
#include "runtime/world.h"

namespace {

// Turns specification text into a linked list of tokens, checks that list, and keeps the table of
// aliases it may refer to. The tokenizer looks at the text alone; validation then carries a class
// and a depth along the list and enters groups and aliases by recursion, with a continuation on
// the stack saying what follows. Alias tokens receive a pointer to the expansion held by the alias
// record, so a token list must not outlive the aliases it refers to. The alias table hangs off the
// world and is made on first need, and a new alias has to be linked before a path naming it can
// pass in context.
tt_path_token *new_token(int32_t kind)
{
    // The zeroed memory matters: a null next ends the list as soon as the token is appended, and
    // an empty name can be handed to free_token for kinds that have none.
    auto *t = static_cast<tt_path_token *>(pool_alloc_zeroed(sizeof(tt_path_token)));
    t->kind = kind;
    t->key = NO_KEY;
    return t;
}

// The expansion is left alone because it belongs to the alias record, and freeing it here would
// destroy the alias for other paths. The size given back must match the one new_token asked for.
void free_token(tt_path_token *t)
{
    free_counted_text(&t->name);
    pool_free(sizeof(tt_path_token), t);
}

// The -1 for any other character is what ends the digit loop of a key reference. For a letter, 'c'
// gives 2 + 10 = 12.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool is_wildcard(int32_t kind)
{
    return kind == PATH_ANY_LEVELS || kind == PATH_ONE_CHARACTER || kind == PATH_ANY_CHARACTERS;
}

// Without a world the answer is false, so text can be tokenized before a world exists and runs of
// brackets are then folded.
bool old_style_pathnames()
{
    return _TOLVAR && (_TOLVAR->system_flags & SYSTEM_OLD_STYLE_PATHNAMES);
}

const char *formatted(const char *format, const tt_counted_text *name)
{
    return format_message(nullptr, format, 0, 0, name, nullptr);
}

/* The open segment and its depth for relative parts, in context. */
bool open_depth(int32_t *depth)
{
    // The depth is written only on success; each caller leaves validation with its own message
    // when no segment is open.
    tt_segment *open = explicitly_open_segment(current_context());
    if (!open)
        return false;
    *depth = segment_depth(open);
    return true;
}

/* The end checks of a specification. */
const char *end_checks(int32_t previous_class, int32_t depth)
{
    // A lone "/" passes both checks, since it has the leading class and depth 0, while "a/" stops
    // here.
    if (previous_class == PATH_CLASS_INNER_SLASH)
        return MSG_TRAILING_SLASH;
    // The depth is still unknown when no element has fixed it, as after the comma in "/a,".
    if (depth == PATH_DEPTH_UNKNOWN)
        return MSG_BLANK_SPECIFICATION;
    return nullptr;
}

} // namespace

/* ---- tokenizing ---- */

tt_path_token *parse_pathname_specification(const char *text, int32_t flags)
{
    tt_path_token *first = tokenize_pathname_specification(text);
    // Blank text has already given null and skips validation. The start class and the unknown
    // depth let the first element decide whether the path is absolute or relative.
    if (first &&
        validate_pathname_specification(first, nullptr, PATH_CLASS_START, flags, PATH_DEPTH_UNKNOWN) != nullptr) {
        free_pathname_specification(first);
        return nullptr;
    }
    return first;
}

tt_path_token *tokenize_pathname_specification(const char *text)
{
    if (!text)
        return nullptr;
    tt_path_token *first = nullptr;
    // The tail points at the link to fill next, so the first token and later ones are appended in
    // the same way.
    tt_path_token **tail = &first;
    int level = 0;
    bool failed = false;
    const char *p = text;
    for (;;) {
        while (*p == ' ')
            ++p;
        if (!*p)
            break;
        tt_path_token *t = nullptr;
        char c = *p;
        switch (c) {
        case '/':
            t = new_token(PATH_SEPARATOR);
            ++p;
            break;
        case '%':
            t = new_token(PATH_ONE_CHARACTER);
            ++p;
            break;
        case '*':
            t = new_token(PATH_ANY_CHARACTERS);
            ++p;
            break;
        case ',':
            t = new_token(PATH_ALTERNATIVE);
            ++p;
            break;
        case '^':
            t = new_token(PATH_PARENT);
            ++p;
            break;
        case '(':
            // Groups nest only so deep: validation and walks follow the
            // nesting, and no real specification comes near the limit.
            if (++level > PATH_GROUP_NESTING_LIMIT) {
                // This break leaves only the switch; the flag then ends the loop at the common
                // exit below.
                failed = true;
                break;
            }
            t = new_token(PATH_GROUP_OPEN);
            ++p;
            break;
        case ')':
            if (--level < 0) {
                failed = true;
                break;
            }
            t = new_token(PATH_GROUP_CLOSE);
            ++p;
            break;
        case '.':
            // The longest form is tried first, otherwise "..." would be read as a parent step and
            // a dot. The third character is looked at only when the second is a dot, so the test
            // cannot run past the terminator.
            if (p[1] == '.' && p[2] == '.') {
                t = new_token(PATH_ANY_LEVELS);
                p += 3;
            } else if (p[1] == '.') {
                t = new_token(PATH_PARENT);
                p += 2;
            } else {
                t = new_token(PATH_OPEN_SEGMENT);
                ++p;
            }
            break;
        case '<':
        case '>':
        case '{':
        case '}': {
            int32_t kind = c == '<' ? PATH_ANGLE_OPEN : c == '>' ? PATH_ANGLE_CLOSE
                           : c == '{' ? PATH_BRACE_OPEN : PATH_BRACE_CLOSE;
            t = new_token(kind);
            t->repeat = 1;
            ++p;
            // Normally "<<<" becomes one token with a repeat of 3; in the old style it becomes
            // three tokens with a repeat of 1.
            if (!old_style_pathnames()) {
                while (*p == c) {
                    ++t->repeat;
                    ++p;
                }
            }
            break;
        }
        case '@': {
            ++p;
            while (*p == ' ')
                ++p;
            uint32_t key = 0;
            int digits = 0;
            // Digits are taken until the first character that is not hexadecimal: "1F" gives 1,
            // then 1 * 16 + 15 = 31. The key holds 32 bits, so with more than eight digits the
            // leading ones are shifted out.
            for (int d; (d = hex_digit(*p)) >= 0; ++p, ++digits)
                key = key << 4 | static_cast<uint32_t>(d);
            if (digits == 0) {
                failed = true;
                break;
            }
            t = new_token(PATH_KEY);
            t->key = static_cast<TC_Key>(key);
            break;
        }
        default: {
            int32_t kind = PATH_NAME;
            if (c == '?') {
                kind = PATH_ALIAS;
                ++p;
                while (*p == ' ')
                    ++p;
            }
            tt_counted_text name{nullptr, 0};
            // An empty name is refused as well, which covers a "?" with nothing usable after it.
            // On success the token takes over the name, and free_token releases it.
            if (scan_name(&p, &name) || name.length == 0) {
                failed = true;
                break;
            }
            t = new_token(kind);
            t->name = name;
            break;
        }
        }
        if (failed || !t) {
            failed = true;
            break;
        }
        *tail = t;
        tail = &t->next;
    }
    // Text with no tokens fails here, and so does "(a", which leaves the level at 1.
    if (!failed && (!first || level != 0))
        failed = true;
    if (failed) {
        free_pathname_specification(first);
        return nullptr;
    }
    return first;
}

void free_pathname_specification(tt_path_token *first)
{
    while (first) {
        // The link has to be read before the token goes back to the pool.
        tt_path_token *next = first->next;
        free_token(first);
        first = next;
    }
}

/* ---- validation ---- */

namespace {

/* The states from which validation went on with a continuation. Going on
 * is the last step of a validation, so a state met again was already found
 * valid (a failure ends everything at once): the memo keeps groups in a
 * row from validating what follows them once per combination of
 * alternatives. */
using validation_memo = std::set<std::string>;

std::string state_key(const tt_path_token *rest, const tt_path_continuation *next, int32_t cls, int32_t depth,
                      bool in_group, bool list_is_alias)
{
    std::string key;
    // The key is raw bytes and may contain zeros, so they are appended by length. It is meaningful
    // only within one validation, as it holds token addresses; the flags are left out because they
    // stay the same throughout.
    auto put = [&key](const void *p, size_t n) { key.append(static_cast<const char *>(p), n); };
    put(&rest, sizeof rest);
    put(&cls, sizeof cls);
    put(&depth, sizeof depth);
    char bits = static_cast<char>((in_group ? 1 : 0) | (list_is_alias ? 2 : 0));
    put(&bits, 1);
    // The chain is described by its contents and not by the addresses of its records. Those
    // records live on the stack, so the same remaining path may be reached through different ones.
    for (const tt_path_continuation *c = next; c; c = c->next) {
        put(&c->rest, sizeof c->rest);
        char b = static_cast<char>((c->in_group ? 1 : 0) | (c->rest_in_alias ? 2 : 0));
        put(&b, 1);
    }
    return key;
}

/* Validates one token list: `in_group` when it is a group alternative
 * (ended by the group's "," or ")"), `list_is_alias` when it is an alias
 * expansion. */
const char *validate_list(tt_path_token *t, const tt_path_continuation *continuation, int32_t cls, int32_t flags,
                          int32_t depth, bool in_group, bool list_is_alias, validation_memo &memo)
{
    const bool in_context = (flags & PATH_IN_CONTEXT) != 0;
    const bool wildcards = (flags & PATH_WILDCARDS) != 0;

    for (;;) {
        if (!t || (in_group && (t->kind == PATH_ALTERNATIVE || t->kind == PATH_GROUP_CLOSE))) {
            // The end of the list at hand: go on with the continuation.
            if (!continuation)
                return end_checks(cls, depth);
            // After an alias for the root, a "/" is a leading one again.
            if (list_is_alias && cls == PATH_CLASS_LEADING_SLASH)
                cls = PATH_CLASS_START;
            list_is_alias = continuation->rest_in_alias;
            in_group = continuation->in_group;
            t = const_cast<tt_path_token *>(continuation->rest);
            // This step comes last because the three values above are read from the record being
            // left.
            continuation = continuation->next;
            // In "/(a,b)/c" both alternatives reach the "/" with the same class and depth 1, so
            // "/c" is checked after "a" and skipped after "b".
            if (!memo.insert(state_key(t, continuation, cls, depth, in_group, list_is_alias)).second)
                return nullptr;
            continue;
        }
        const int32_t kind = t->kind;
        switch (kind) {
        case PATH_NAME:
        case PATH_ANY_CHARACTERS:
        case PATH_ONE_CHARACTER:
        case PATH_ANY_LEVELS:
            if (is_wildcard(kind) && !wildcards)
                return MSG_WILDCARDS_NOT_ALLOWED;
            if (cls == PATH_CLASS_OPEN) {
                if (kind == PATH_NAME)
                    return formatted(MSG_MISSING_SEPARATOR_NAME, &t->name);
                if (kind == PATH_ANY_LEVELS)
                    return MSG_MISSING_SEPARATOR_ELLIPSIS;
                if (kind == PATH_ONE_CHARACTER)
                    return MSG_MISSING_SEPARATOR_PERCENT;
                return MSG_MISSING_SEPARATOR_STAR;
            }
            if (cls == PATH_CLASS_START) {
                if (in_context) {
                    if (!open_depth(&depth))
                        return MSG_NO_ROOT_NO_OPEN_SEGMENT;
                    // With an open segment at depth 2, the name "x" stands at depth 3.
                    ++depth;
                } else {
                    depth = PATH_DEPTH_ANY;
                }
            } else if (cls != PATH_CLASS_NAME && depth != PATH_DEPTH_UNKNOWN) {
                // A new name pattern: one level below the segment before it.
                ++depth;
            }
            // The parts of "a*b" are three tokens but one pattern: the first steps down, and the
            // class set here keeps the other two from stepping again.
            cls = PATH_CLASS_NAME;
            break;

        case PATH_OPEN_SEGMENT:
            if (cls != PATH_CLASS_START)
                return MSG_DOT_NOT_AT_START;
            if (in_context) {
                if (!open_depth(&depth))
                    return MSG_DOT_WITHOUT_OPEN_SEGMENT;
            } else {
                depth = PATH_DEPTH_ANY;
            }
            // After "." the depth stays that of the open segment, and a separator must come before
            // a further name, key, alias or "^".
            cls = PATH_CLASS_OPEN;
            break;

        case PATH_KEY:
            if (cls == PATH_CLASS_OPEN || cls == PATH_CLASS_NAME)
                return MSG_MISSING_SEPARATOR_AT;
            depth = PATH_DEPTH_ANY;
            cls = PATH_CLASS_OPEN;
            break;

        case PATH_PARENT:
            if (cls == PATH_CLASS_OPEN)
                return MSG_MISSING_SEPARATOR_CARET;
            if (cls == PATH_CLASS_START) {
                if (in_context) {
                    if (!open_depth(&depth))
                        return MSG_CARET_WITHOUT_OPEN_SEGMENT;
                } else {
                    depth = PATH_DEPTH_ANY;
                }
            }
            // For "/a/^/^" the depth runs 0, 1, 0, -1 and the last step is refused. The unknown
            // depth is the smallest 32-bit integer and must not be decremented, as that would
            // overflow.
            if (depth != PATH_DEPTH_UNKNOWN && --depth < 0)
                return MSG_TOO_MANY_CARETS;
            cls = PATH_CLASS_PARENT;
            break;

        case PATH_SEPARATOR:
            // Only a "/" at the start means the root and sets depth 0. A later one leaves the
            // depth alone, since the name or "^" after it makes the step.
            if (cls == PATH_CLASS_START) {
                depth = 0;
                cls = PATH_CLASS_LEADING_SLASH;
            } else if (cls == PATH_CLASS_LEADING_SLASH || cls == PATH_CLASS_INNER_SLASH) {
                return MSG_TOO_MANY_SLASHES;
            } else {
                cls = PATH_CLASS_INNER_SLASH;
            }
            break;

        case PATH_ALIAS: {
            if (cls == PATH_CLASS_OPEN || cls == PATH_CLASS_NAME)
                return MSG_MISSING_SEPARATOR_QUESTION;
            // This answer ends the whole validation, so what follows the alias is not checked at
            // this time either, and the token gets no expansion.
            if (!in_context)
                return nullptr;  // checked when it is used in context
            tt_alias *alias = lookup_alias(t->name.text, t->name.length);
            if (!alias)
                return formatted(MSG_ALIAS_NOT_DEFINED, &t->name);
            if (alias->header.flags & ALIAS_BEING_EXPANDED)
                return formatted(MSG_ALIAS_RECURSIVE, &t->name);
            t->expansion = alias->expansion;
            // The rest of the path is checked inside the call below, so its result is final for
            // this list. The record may live on the stack because that call returns before it goes
            // away.
            const tt_path_continuation rest{t->next, continuation, in_group, list_is_alias};
            alias->header.flags |= ALIAS_BEING_EXPANDED;
            const char *result = validate_list(alias->expansion, &rest, cls, flags, depth, false, true, memo);
            // Success and failure both pass here. A flag left set would make later uses of the
            // alias fail as recursive.
            alias->header.flags &= static_cast<uint8_t>(~ALIAS_BEING_EXPANDED);
            return result;
        }

        case PATH_ALTERNATIVE:
            if (!wildcards)
                return MSG_ALTERNATIVES_NOT_ALLOWED;
            // A "," outside any group starts the next specification; the
            // one before it is not checked for a trailing "/".
            cls = PATH_CLASS_START;
            // In "/a,b" the "b" is thereby a relative start of its own; without the reset it would
            // count as one more part of the pattern "a".
            depth = PATH_DEPTH_UNKNOWN;
            break;

        case PATH_GROUP_OPEN: {
            // Class and depth are passed by value, so each alternative starts from the state
            // before the group. For "/(a,b)/c" the rest is "/c"; it is null when the group ends
            // the list.
            const tt_path_continuation rest{token_after_group(t), continuation, in_group, list_is_alias};
            // Each alternative, followed by everything after the group.
            const char *result = nullptr;
            for_each_group_alternative(t, [&](const tt_path_token *separator) {
                // The first visit is for the "(" itself, so "(a)" is accepted without the wildcard
                // flag and only a "," inside the group is refused.
                if (separator->kind == PATH_ALTERNATIVE && !wildcards)
                    result = MSG_ALTERNATIVES_NOT_ALLOWED;
                else
                    result = validate_list(separator->next, &rest, cls, flags, depth, true, false, memo);
                return result == nullptr;
            });
            return result;
        }

        case PATH_GROUP_CLOSE:
            break;

        default:
            // Unlike after a ",", the specification that ends here gets the full end checks, so
            // "/a/>" is refused for its trailing slash.
            if (is_angle_or_brace_token(kind)) {
                // They start a new specification; the one before ends here.
                if (const char *r = end_checks(cls, depth))
                    return r;
                cls = PATH_CLASS_START;
                depth = PATH_DEPTH_UNKNOWN;
            }
            break;
        }
        t = t->next;
    }
}

} // namespace

const char *validate_pathname_specification(tt_path_token *first, const tt_path_continuation *continuation,
                                            int32_t previous_class, int32_t flags, int32_t depth)
{
    // A fresh memo for each call is required, since its states hold only for these flags and for
    // tokens that still exist.
    validation_memo memo;
    return validate_list(first, continuation, previous_class, flags, depth, false, false, memo);
}

/* ---- aliases ---- */

namespace {

// The cast relies on the header being the first member of the alias. The record is freed last, as
// the name and the expansion are reached through it.
void free_alias(tt_object_header *object, tt_release_list *)
{
    auto *alias = reinterpret_cast<tt_alias *>(object);
    free_counted_text(&alias->name);
    free_pathname_specification(alias->expansion);
    pool_free(sizeof(tt_alias), alias);
}

const tt_release_registration alias_release(TYPE_ALIAS, free_alias);

tt_alias_table *alias_table(bool make)
{
    tt_world *world = _TOLVAR;
    if (!world)
        return nullptr;
    // With make false a missing table stays missing, which lets a plain lookup leave the world
    // unchanged.
    if (!world->aliases && make)
        world->aliases = static_cast<tt_alias_table *>(pool_alloc_zeroed(sizeof(tt_alias_table)));
    return world->aliases;
}

// For "ab" the sum is 97 + 98 = 195, and 195 & 127 gives bucket 67. The mask works only while the
// bucket count is a power of two. "ba" lands in the same bucket, so the names must still be
// compared.
int32_t alias_bucket(const char *name, int32_t length)
{
    int32_t sum = 0;
    for (int32_t i = 0; i < length; ++i)
        sum += static_cast<unsigned char>(name[i]);
    return sum & (ALIAS_BUCKETS - 1);
}

/* Whether the tokens hold, outside any group, an alternative or an angle
 * or brace token. */
bool has_top_level_list(const tt_path_token *t) { return next_list_separator(t) != nullptr; }

} // namespace

bool is_angle_or_brace_token(int32_t kind)
{
    return kind == PATH_BRACE_OPEN || kind == PATH_BRACE_CLOSE || kind == PATH_ANGLE_CLOSE ||
           kind == PATH_ANGLE_OPEN;
}

// The opening token itself raises the level to 1. In "(a(b)c)/d" the levels run 1, 2, 1, 0, and
// the answer is the "/".
const tt_path_token *token_after_group(const tt_path_token *open)
{
    int level = 0;
    for (const tt_path_token *t = open; t; t = t->next) {
        if (t->kind == PATH_GROUP_OPEN)
            ++level;
        else if (t->kind == PATH_GROUP_CLOSE && --level == 0)
            return t->next;
    }
    return nullptr;
}

// The walk must start outside any group: from inside one, the closing token would take the level
// to -1 and hide the separators after it.
const tt_path_token *next_list_separator(const tt_path_token *t)
{
    int level = 0;
    for (; t; t = t->next) {
        if (t->kind == PATH_GROUP_OPEN)
            ++level;
        else if (t->kind == PATH_GROUP_CLOSE)
            --level;
        else if (level == 0 && (t->kind == PATH_ALTERNATIVE || is_angle_or_brace_token(t->kind)))
            return t;
    }
    return nullptr;
}

// Answering the link instead of the record lets a caller append at the end of the chain without a
// second search. This makes the table if needed and answers null only when there is no world.
tt_object_header **find_alias(const char *name, int32_t length)
{
    tt_alias_table *table = alias_table(true);
    if (!table)
        return nullptr;
    tt_object_header **link = &table->buckets[alias_bucket(name, length)];
    for (; *link; link = &(*link)->next) {
        auto *alias = reinterpret_cast<tt_alias *>(*link);
        if (alias->name.length == length && std::memcmp(alias->name.text, name, static_cast<size_t>(length)) == 0)
            return link;
    }
    return link;
}

tt_alias *lookup_alias(const char *name, int32_t length)
{
    // The table is tested first because find_alias would create it.
    if (!name || length <= 0 || !alias_table(false))
        return nullptr;
    tt_object_header **link = find_alias(name, length);
    return link ? reinterpret_cast<tt_alias *>(*link) : nullptr;
}

tt_alias *link_alias_definition(tt_counted_text name, tt_path_token *expansion)
{
    // The world must exist before the search below, whose answer is followed without a null test.
    if (!_TOLVAR)
        create_world();
    auto *alias = reinterpret_cast<tt_alias *>(
        new_object(sizeof(tt_alias), TYPE_ALIAS, reinterpret_cast<tt_object_header *>(_TOLVAR)));
    alias->name = name;
    // An alias for "/a,/b" is stored as "(/a,/b)". Used as "?x/c", both alternatives are then
    // followed by "/c"; unwrapped, the comma would cut the path in two.
    if (has_top_level_list(expansion)) {
        tt_path_token *open = new_token(PATH_GROUP_OPEN);
        open->next = expansion;
        tt_path_token **tail = &open->next;
        while (*tail)
            tail = &(*tail)->next;
        *tail = new_token(PATH_GROUP_CLOSE);
        expansion = open;
        alias->header.flags |= ALIAS_WRAPPED;
    }
    alias->expansion = expansion;
    tt_object_header **link = find_alias(name.text, name.length);
    // A new record goes at the end of its chain.
    while (*link)
        link = &(*link)->next;
    // The back pointer holds the address of the link that leads to this record, so the record can
    // be taken out without walking its chain.
    alias->header.back = link;
    alias->header.next = nullptr;
    *link = &alias->header;
    return alias;
}
