/*
 * condition_expressions.cpp - the compiler, evaluator and printer of
 * condition expressions, and the references of condition names.
 *
 * Relies on the growing condition table of the option code (options.h)
 * for the names. Expressions are short (a handful of names) and compiled
 * once per style or include; they are evaluated at every traversal, so
 * evaluation works on the postfix codes with a one-word stack and
 * allocates nothing.
 */
#include "database/condition_expressions.h"

#include <cstring>
#include <string>
#include <vector>

#include "database/options.h"
#include "runtime/memory_pool.h"
#include "runtime/system_options.h"
#include "runtime/world.h"

namespace {

struct tt_operator_info {
    int32_t code;
    const char *text;
    int strength;
};
#define TT_CONDITION_OPERATOR_INFO(name, code, text, strength) {code, text, strength},
const tt_operator_info operator_info[] = {TT_CONDITION_OPERATORS(TT_CONDITION_OPERATOR_INFO)};
#undef TT_CONDITION_OPERATOR_INFO

const tt_operator_info &info_of(int32_t code) { return operator_info[-1 - code]; }

bool is_operator(int32_t code) { return code <= CONDITION_NOT && code >= CONDITION_EXCLUSIVE_OR; }

/* The change in pending operands of one code, and whether the list stays
 * within the evaluation stack. */
bool within_stack(const int32_t *codes, int32_t count)
{
    int depth = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t c = codes[i];
        if (c >= 0)
            ++depth;
        else if (c == CONDITION_NOT) {
            if (depth < 1)
                return false;
        } else if (is_operator(c)) {
            if (depth < 2)
                return false;
            --depth;
        } else {
            return false;
        }
        if (depth > CONDITION_STACK_LIMIT)
            return false;
    }
    return depth == 1;
}

/* ---- the compiler: recursive descent over the text, emitting postfix
 * codes as each operator's right operand is complete ---- */

bool is_blank(char c) { return c == ' ' || c == '\t'; }

struct tt_condition_compiler {
    const char *p;
    std::vector<int32_t> codes;
    std::vector<int32_t> names;  // condition codes given a reference while compiling
    int nesting = 0;
    bool failed = false;

    void skip_blanks()
    {
        while (is_blank(*p))
            ++p;
    }

    /* A word operator at `at`, in any letter case, followed by a blank,
     * "!" or "(". */
    static bool word_at(const char *at, const char *word)
    {
        size_t n = std::strlen(word);
        for (size_t i = 0; i < n; ++i)
            if (!at[i] || fold_char(at[i]) != word[i])
                return false;
        const char next = at[n];
        return is_blank(next) || next == '!' || next == '(';
    }

    bool match_word(const char *word)
    {
        if (!word_at(p, word))
            return false;
        p += std::strlen(word);
        skip_blanks();
        return true;
    }

    bool match_symbol(const char *symbol)
    {
        size_t n = std::strlen(symbol);
        if (std::strncmp(p, symbol, n) != 0)
            return false;
        p += n;
        skip_blanks();
        return true;
    }

    void emit(int32_t code)
    {
        if (codes.size() >= static_cast<size_t>(CONDITION_CODE_LIMIT))
            failed = true;
        else
            codes.push_back(code);
    }

    void disjunction()
    {
        conjunction();
        while (!failed) {
            int32_t op;
            if (match_symbol("||") || match_symbol("|") || match_word("or"))
                op = CONDITION_OR;
            else if (match_symbol("^") || match_word("xor"))
                op = CONDITION_EXCLUSIVE_OR;
            else
                return;
            conjunction();
            emit(op);
        }
    }

    void conjunction()
    {
        comparison();
        while (!failed && (match_symbol("&&") || match_symbol("&") || match_word("and"))) {
            comparison();
            emit(CONDITION_AND);
        }
    }

    void comparison()
    {
        negation();
        while (!failed) {
            int32_t op;
            if (match_symbol("==") || match_word("eq"))
                op = CONDITION_EQUAL;
            else if (match_symbol("!=") || match_word("neq"))
                op = CONDITION_NOT_EQUAL;
            else
                return;
            negation();
            emit(op);
        }
    }

    void negation()
    {
        if (++nesting > CONDITION_NESTING_LIMIT) {
            failed = true;
            return;
        }
        if ((p[0] == '!' && p[1] != '=' && match_symbol("!")) || match_word("not")) {
            negation();
            emit(CONDITION_NOT);
        } else {
            primary();
        }
        --nesting;
    }

    void primary()
    {
        if (*p == '(') {
            ++p;
            skip_blanks();
            disjunction();
            if (failed)
                return;
            if (*p != ')') {
                failed = true;
                return;
            }
            ++p;
            skip_blanks();
            return;
        }
        name();
    }

    /* Whether an operator starts at p (used to end a name). */
    bool operator_starts(const char *at, bool after_blank) const
    {
        const char c = *at;
        if (c == '|' || c == '^' || c == '&' || c == '!' || (c == '=' && at[1] == '='))
            return true;
        if (!after_blank)
            return false;
        for (const char *w : {"or", "xor", "and", "eq", "neq", "not"})
            if (word_at(at, w))
                return true;
        return false;
    }

    void name()
    {
        std::string text;
        char quote = 0;
        bool after_blank = true;
        for (;;) {
            const char c = *p;
            if (quote) {
                if (!c) {
                    failed = true;  // an unclosed quote
                    return;
                }
                ++p;
                if (c == quote)
                    quote = 0;
                else
                    text.push_back(c);
                after_blank = false;
                continue;
            }
            if (!c || c == ')' || c == ',' || operator_starts(p, after_blank))
                break;
            ++p;
            if (c == '"' || c == '\'' || c == '`') {
                quote = c;
                after_blank = false;
                continue;
            }
            after_blank = is_blank(c);
            text.push_back(fold_char(c));
        }
        while (!text.empty() && is_blank(text.back()))
            text.pop_back();
        if (text.empty() || text.size() > 0x7fff) {
            failed = true;
            return;
        }
        tt_option_table *table = condition_table();
        const int32_t length = static_cast<int32_t>(text.size());
        // Found or added and counted in one reference section, as the
        // option parser does: the row lives only while something holds it.
        tt_world_section section(&tt_world::reference_section);
        tt_option_type *row = find_option_row(table, text.data(), length);
        if (!row)
            row = add_condition_row(table, text.data(), length);
        if (!row) {
            failed = true;
            return;
        }
        add_reference(&row->header);
        names.push_back(row->code);
        emit(row->code);
    }
};

} // namespace

void add_condition_reference(int32_t code)
{
    // The slot's row is held only by its holders: it is read and counted in
    // one reference section, so that a last release elsewhere cannot free
    // it in between.
    tt_world_section section(&tt_world::reference_section);
    if (tt_option_type *row = condition_row(code))
        add_reference(&row->header);
}

void drop_condition_reference(int32_t code, tt_release_list *pending)
{
    tt_option_type *row = condition_row(code);
    if (!row)
        return;
    if (pending)
        release_held(pending, &row->header);
    else
        release_reference(&row->header);
}

/* Writes `text` into the caller's buffer bounded by the "c string
 * length" option: stops unterminated when the bound is reached. */
void write_condition_text(char *buffer, const std::string &text)
{
    const int32_t limit = _TOLVAR ? result_string_length() : 0;
    if (limit <= 0)
        return;
    const size_t n = text.size() < static_cast<size_t>(limit) ? text.size() : static_cast<size_t>(limit);
    std::memcpy(buffer, text.data(), n);
    if (n < static_cast<size_t>(limit))
        buffer[n] = '\0';
}

std::string condition_name(int32_t code)
{
    tt_option_type *row = condition_row(code);
    if (!row || !row->name)
        return std::string();
    return std::string(row->name, static_cast<size_t>(row->name_length));
}

bool compile_condition_expression(const char *text, tt_condition_list *list)
{
    if (!text || !list)
        return false;
    tt_condition_compiler compiler;
    compiler.p = text;
    compiler.skip_blanks();
    if (!*compiler.p)
        return true;
    compiler.disjunction();
    if (!compiler.failed && *compiler.p)
        compiler.failed = true;  // left-over text
    if (!compiler.failed &&
        !within_stack(compiler.codes.data(), static_cast<int32_t>(compiler.codes.size())))
        compiler.failed = true;
    if (compiler.failed) {
        for (int32_t code : compiler.names)
            drop_condition_reference(code, nullptr);
        return false;
    }
    // Each name's reference taken while compiling becomes the list's.
    const size_t count = compiler.codes.size();
    list->codes = static_cast<int32_t *>(pool_alloc(sizeof(int32_t) * count));
    std::memcpy(list->codes, compiler.codes.data(), sizeof(int32_t) * count);
    list->count = static_cast<int32_t>(count);
    return true;
}

bool evaluate_condition_expression(const tt_condition_list *list, const uint32_t *active, int32_t words)
{
    if (!list || list->count == 0)
        return true;
    if (!within_stack(list->codes, list->count))
        return false;
    uint32_t stack = 0;
    for (int32_t i = 0; i < list->count; ++i) {
        const int32_t c = list->codes[i];
        if (c >= 0) {
            uint32_t bit = 0;
            if (active && c / 32 < words)
                bit = (active[c / 32] >> (c % 32)) & 1u;
            stack = (stack << 1) | bit;
            continue;
        }
        if (c == CONDITION_NOT) {
            stack ^= 1u;
            continue;
        }
        const uint32_t right = stack & 1u, left = (stack >> 1) & 1u;
        stack >>= 2;
        uint32_t result = 0;
        switch (c) {
        case CONDITION_EQUAL: result = left == right; break;
        case CONDITION_NOT_EQUAL:
        case CONDITION_EXCLUSIVE_OR: result = left != right; break;
        case CONDITION_AND: result = left & right; break;
        default: result = left | right; break;
        }
        stack = (stack << 1) | result;
    }
    return stack != 0;
}

void copy_condition_list(const tt_condition_list *from, tt_condition_list *to)
{
    if (!to)
        return;
    to->codes = nullptr;
    to->count = 0;
    if (!from || from->count <= 0)
        return;
    to->codes = static_cast<int32_t *>(pool_alloc(sizeof(int32_t) * static_cast<size_t>(from->count)));
    std::memcpy(to->codes, from->codes, sizeof(int32_t) * static_cast<size_t>(from->count));
    to->count = from->count;
    for (int32_t i = 0; i < to->count; ++i)
        if (to->codes[i] >= 0)
            add_condition_reference(to->codes[i]);
}

void free_condition_list(tt_condition_list *list)
{
    if (!list)
        return;
    if (list->codes) {
        for (int32_t i = 0; i < list->count; ++i)
            if (list->codes[i] >= 0)
                drop_condition_reference(list->codes[i], nullptr);
        pool_free(sizeof(int32_t) * static_cast<size_t>(list->count), list->codes);
    }
    list->codes = nullptr;
    list->count = 0;
}

bool same_condition_list(const tt_condition_list *a, const tt_condition_list *b)
{
    const int32_t na = a ? a->count : 0, nb = b ? b->count : 0;
    if (na != nb)
        return false;
    return na == 0 || std::memcmp(a->codes, b->codes, sizeof(int32_t) * static_cast<size_t>(na)) == 0;
}

void format_condition_expression(char *buffer, const tt_condition_list *list)
{
    if (!buffer)
        return;
    if (!list || list->count == 0 || !within_stack(list->codes, list->count)) {
        write_condition_text(buffer, std::string());
        return;
    }
    // Rebuild the infix text bottom-up from the postfix codes: each stack
    // entry is an operand's text and the strength of its top operator, so
    // an operand is put in parentheses where its parent binds more strongly.
    struct operand {
        std::string text;
        int strength;
    };
    constexpr int NAME_STRENGTH = 5;
    std::vector<operand> stack;
    auto wrapped = [](const operand &o, int parent) {
        return o.strength < parent ? "(" + o.text + ")" : o.text;
    };
    for (int32_t i = 0; i < list->count; ++i) {
        const int32_t c = list->codes[i];
        if (c >= 0) {
            stack.push_back({condition_name(c), NAME_STRENGTH});
            continue;
        }
        const tt_operator_info &op = info_of(c);
        if (c == CONDITION_NOT) {
            operand &top = stack.back();
            top = {op.text + wrapped(top, op.strength), op.strength};
            continue;
        }
        operand right = std::move(stack.back());
        stack.pop_back();
        operand &left = stack.back();
        left = {wrapped(left, op.strength) + op.text + wrapped(right, op.strength), op.strength};
    }
    write_condition_text(buffer, stack.back().text);
}

void release_condition_names(tt_condition_list *list)
{
    if (!list)
        return;
    free_condition_list(list);
    pool_free(sizeof(tt_condition_list), list);
}

