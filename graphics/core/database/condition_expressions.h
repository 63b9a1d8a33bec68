/*
 * condition_expressions.h - condition expressions: the compiled form of
 * the expression a conditional style or include carries, its compiler,
 * evaluator and printer, and the references on condition names.
 *
 * Conditions are named boolean switches; their names are rows of the
 * world's growing condition table (options.h), and a row's code is its
 * condition index. Every compiled expression (and every conditions
 * attribute, attributes/conditions.h) holds one reference on each row it
 * names.
 *
 * Expressions come from callers' text: the compiler bounds its nesting,
 * the length of its output and the operands pending at any point, so that
 * evaluation (a stack of one-bit values in one 32-bit word) can never
 * overflow.
 */
#pragma once

#include <cstdint>
#include <string>

#include "runtime/object.h"

/* Operator codes of a compiled expression (negative; a code of 0 or above
 * is a condition index), with the word the printer writes and the binding
 * strength (higher binds more strongly). */
#define TT_CONDITION_OPERATORS(X)                     \
    X(CONDITION_NOT, -1, "not ", 4)                   \
    X(CONDITION_EQUAL, -2, " eq ", 3)                 \
    X(CONDITION_NOT_EQUAL, -3, " neq ", 3)            \
    X(CONDITION_AND, -4, " and ", 2)                  \
    X(CONDITION_OR, -5, " or ", 1)                    \
    X(CONDITION_EXCLUSIVE_OR, -6, " xor ", 1)
#define TT_CONDITION_OPERATOR_CODE(name, code, text, strength) constexpr int32_t name = code;
TT_CONDITION_OPERATORS(TT_CONDITION_OPERATOR_CODE)
#undef TT_CONDITION_OPERATOR_CODE
namespace condition_operators_check {
#define TT_CONDITION_OPERATOR_ONE(name, code, text, strength) +1
constexpr int count = 0 TT_CONDITION_OPERATORS(TT_CONDITION_OPERATOR_ONE);
#undef TT_CONDITION_OPERATOR_ONE
#define TT_CONDITION_OPERATOR_VALUE(name, code, text, strength) code,
constexpr int32_t codes[] = {TT_CONDITION_OPERATORS(TT_CONDITION_OPERATOR_VALUE)};
#undef TT_CONDITION_OPERATOR_VALUE
constexpr bool consecutive()
{
    for (int i = 0; i < count; ++i)
        if (codes[i] != -1 - i)
            return false;
    return true;
}
static_assert(count == 6 && consecutive(), "operator codes run -1, -2 ... in list order");
} // namespace condition_operators_check

/* The evaluation stack holds one bit per pending operand in one word. */
constexpr int CONDITION_STACK_LIMIT = 32;
/* Nesting of parentheses and negations the compiler follows. */
constexpr int CONDITION_NESTING_LIMIT = 128;
/* Codes of one compiled expression. */
constexpr int CONDITION_CODE_LIMIT = 4096;

/* A compiled expression: codes in postfix order; count 0 is the empty
 * expression, which always holds. */
struct tt_condition_list {
    int32_t *codes;  // pool array of `count` codes, or null
    int32_t count;
};

/* Compiles `text`. True on success: the codes go into *list (which the
 * caller frees with free_condition_list), each named condition gaining a
 * reference; an empty or blank text succeeds and leaves *list untouched.
 * False on a syntax error, an empty name, trailing text, nesting beyond
 * CONDITION_NESTING_LIMIT, more than CONDITION_CODE_LIMIT codes or more
 * than CONDITION_STACK_LIMIT pending operands: nothing is written and no
 * reference stays. */
bool compile_condition_expression(const char *text, tt_condition_list *list);

/* True when the expression holds for the active set (null: every condition
 * off). The empty expression holds; a list that the compiler would refuse
 * does not. */
bool evaluate_condition_expression(const tt_condition_list *list, const uint32_t *active, int32_t words);

/* Copies the codes of `from` into `to` (overwritten), adding a reference
 * to every condition named. */
void copy_condition_list(const tt_condition_list *from, tt_condition_list *to);

/* Drops the references of the conditions named and frees the codes; the
 * list becomes empty. */
void free_condition_list(tt_condition_list *list);

/* True when two lists hold the same codes. */
bool same_condition_list(const tt_condition_list *a, const tt_condition_list *b);

/* Writes the infix text of a list into `buffer`, bounded by the "c string
 * length" system option (terminated when there is room). An empty list
 * writes an empty string. */
void format_condition_expression(char *buffer, const tt_condition_list *list);

/* Takes one reference on the condition row of `code` (none when there is
 * no such row). */
void add_condition_reference(int32_t code);

/* Drops the reference on the condition row of `code`: through `pending`
 * when given (a release walk under way), else at once. */
void drop_condition_reference(int32_t code, tt_release_list *pending);

/* The name of the condition of `code`; empty when there is none. */
std::string condition_name(int32_t code);

/* Writes `text` into the caller's buffer bounded by the "c string length"
 * system option: stops unterminated when the bound is reached. */
void write_condition_text(char *buffer, const std::string &text);

/* The release hook of condition lists owned by includes and style
 * references: drops the references, frees the codes and the list record
 * (a pool record of sizeof(tt_condition_list)). */
void release_condition_names(tt_condition_list *list);
