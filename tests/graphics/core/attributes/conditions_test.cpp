// Conditions: the conditions attribute and its entry points, and the
// compiler, evaluator and printer of condition expressions.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "attributes/conditions.h"
#include "database/options.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// Tests condition expressions from text to postfix codes, to a truth value and back to text, along
// with the conditions attribute of a segment. compile() stores each list in lists_, holds()
// evaluates one against a bit set built from names, and print() turns one back into text. Compiled
// lists hold counted references on rows of the condition table, so several tests compare those
// counts before and after. TearDown frees the lists before it resets the system.
class ConditionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Conditions_Test");
    }
    void TearDown() override
    {
        // The references go back while the rows they count still exist, so this loop has to stay
        // ahead of the reset.
        for (tt_condition_list &l : lists_)
            free_condition_list(&l);
        TC_Reset_System();
    }

    /* The code of a condition name (made when missing). */
    static int32_t code_of(const char *name)
    {
        tt_option_table *table = condition_table();
        const int32_t length = static_cast<int32_t>(std::strlen(name));
        tt_option_type *row = find_option_row(table, name, length);
        if (!row)
            row = add_condition_row(table, name, length);
        return row->code;
    }

    tt_condition_list *compile(const char *text, bool *ok = nullptr)
    {
        // The list is stored before compiling, so a refused expression is also passed to
        // free_condition_list in TearDown.
        lists_.push_back({});
        tt_condition_list *list = &lists_.back();
        const bool compiled = compile_condition_expression(text, list);
        if (ok)
            *ok = compiled;
        return list;
    }

    bool compiles(const char *text)
    {
        bool ok = false;
        compile(text, &ok);
        return ok;
    }

    /* An active set with exactly the named conditions on. */
    static std::vector<uint32_t> active(std::initializer_list<const char *> names)
    {
        // All codes are looked up before the set is sized, because code_of may add a row and the
        // set must have room for the highest code.
        std::vector<int32_t> codes;
        for (const char *n : names)
            codes.push_back(code_of(n));
        std::vector<uint32_t> set(static_cast<size_t>(condition_set_words()));
        // Code c is bit c % 32 of word c / 32: code 37 would be bit 5 of word 1.
        for (int32_t c : codes)
            set[static_cast<size_t>(c / 32)] |= 1u << (c % 32);
        return set;
    }

    bool holds(const tt_condition_list *list, std::initializer_list<const char *> on)
    {
        std::vector<uint32_t> set = active(on);
        return evaluate_condition_expression(list, set.data(), static_cast<int32_t>(set.size()));
    }

    std::string print(const tt_condition_list *list)
    {
        char buffer[256];
        // The filler makes a missing terminator or an unwritten buffer show up as x characters; a
        // zeroed buffer would pass for an empty result.
        std::memset(buffer, 'x', sizeof buffer);
        format_condition_expression(buffer, list);
        return buffer;
    }

    // A deque, because growing it at the end leaves its elements where they are. Tests hold
    // several pointers from compile() at once, and a vector could move the lists under them.
    std::deque<tt_condition_list> lists_;
};

TEST_F(ConditionsTest, LaterSettingsMergeByNameAndShowListsEachOnce)
{
    TC_Open_Segment("/a");
    TC_Set_Conditions("a, no b");
    // Naming b again without "no" turns the existing entry on instead of adding a second one. "no
    // a" below likewise changes a in its first place.
    TC_Set_Conditions("b");
    char buffer[64] = "untouched";
    TC_Show_Conditions(buffer);
    EXPECT_STREQ(buffer, "a,b");
    TC_Set_Conditions("no a");
    TC_Show_Conditions(buffer);
    EXPECT_STREQ(buffer, "no a,b");
    TC_Close_Segment();
}

TEST_F(ConditionsTest, ShowWritesNothingWithoutARecordAndEmptyForAnEmptyOne)
{
    TC_Open_Segment("/a");
    char buffer[16] = "untouched";
    TC_Show_Conditions(buffer);
    EXPECT_STREQ(buffer, "untouched");
    // An empty text still makes a record, which is why the next show writes an empty string over
    // the sentinel.
    TC_Set_Conditions("");
    TC_Show_Conditions(buffer);
    EXPECT_STREQ(buffer, "");
    TC_Close_Segment();
}

TEST_F(ConditionsTest, CompilesToPostfixWithFoldedNames)
{
    tt_condition_list *list = compile("A and not b or c");
    // Operands come before their operator: a, b, not (-1) on b, and (-4) on the two, then c, and
    // or (-5) last. Operators are negative, so they cannot be mistaken for condition codes.
    const std::vector<int32_t> expected{code_of("a"), code_of("b"), -1, -4, code_of("c"), -5};
    ASSERT_EQ(list->count, 6);
    EXPECT_EQ(std::vector<int32_t>(list->codes, list->codes + list->count), expected);
}

TEST_F(ConditionsTest, EveryOperatorSpellingGivesItsCode)
{
    const struct {
        const char *text;
        int32_t op;
    } cases[] = {
        {"x | y", -5}, {"x || y", -5}, {"x OR y", -5}, {"x ^ y", -6}, {"x xor y", -6}, {"x & y", -4},
        {"x && y", -4}, {"x And y", -4}, {"x == y", -2}, {"x eq y", -2}, {"x != y", -3}, {"x NEQ y", -3},
    };
    for (const auto &c : cases) {
        tt_condition_list *list = compile(c.text);
        ASSERT_EQ(list->count, 3) << c.text;
        EXPECT_EQ(list->codes[0], code_of("x")) << c.text;
        EXPECT_EQ(list->codes[1], code_of("y")) << c.text;
        EXPECT_EQ(list->codes[2], c.op) << c.text;
    }
}

TEST_F(ConditionsTest, AndBindsMoreStronglyThanOr)
{
    tt_condition_list *list = compile("a | b & c");
    // The telling case: read as (a | b) & c, the expression would be false with just a on.
    EXPECT_TRUE(holds(list, {"a"}));
    EXPECT_TRUE(holds(list, {"b", "c"}));
    EXPECT_FALSE(holds(list, {"b"}));
    EXPECT_FALSE(holds(list, {}));
}

TEST_F(ConditionsTest, EqualityAndNegation)
{
    tt_condition_list *eq = compile("x == y");
    tt_condition_list *neq = compile("x NEQ y");
    tt_condition_list *not_x = compile("!x");
    // Equality compares the two truth values, so two conditions that are both off are equal.
    EXPECT_TRUE(holds(eq, {}));
    EXPECT_TRUE(holds(eq, {"x", "y"}));
    EXPECT_FALSE(holds(eq, {"x"}));
    EXPECT_TRUE(holds(neq, {"y"}));
    EXPECT_FALSE(holds(neq, {"x", "y"}));
    EXPECT_TRUE(holds(not_x, {}));
    EXPECT_FALSE(holds(not_x, {"x"}));
}

TEST_F(ConditionsTest, BlankTextIsTheAlwaysTrueEmptyList)
{
    tt_condition_list *list = compile("   ");
    EXPECT_EQ(list->count, 0);
    // An empty list is true before any condition is looked at, so a null set of zero words is
    // allowed here.
    EXPECT_TRUE(evaluate_condition_expression(list, nullptr, 0));
}

TEST_F(ConditionsTest, SyntaxErrorsFailToCompile)
{
    // Covers unbalanced parentheses, missing operands, an empty group and an open quote. A comma
    // separates names in TC_Set_Conditions but is an error inside an expression.
    for (const char *text : {"(a or b", "a or b)", ")", "a &", "& a", "not ", "a or ()", "\"a",
                             "a, b", "a or ,"})
        EXPECT_FALSE(compiles(text)) << "[" << text << "]";
}

TEST_F(ConditionsTest, QuotedNamesKeepOperatorCharacters)
{
    // Inside quotes the & belongs to the name and upper case is kept, while an unquoted A is
    // folded to a.
    tt_condition_list *list = compile("\"R&D\" and x");
    ASSERT_EQ(list->count, 3);
    tt_option_type *row = condition_row(list->codes[0]);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(std::string(row->name, static_cast<size_t>(row->name_length)), "R&D");
}

/* "a1 or (a2 or (... or aN))" keeps N operands pending before the first
 * "or" applies. */
std::string nested_or(int n)
{
    std::string text;
    // Each of the first n - 1 names opens a group, so n - 1 closing parentheses follow: n = 3
    // gives "a1 or (a2 or (a3))".
    for (int i = 1; i < n; ++i)
        text += "a" + std::to_string(i) + " or (";
    text += "a" + std::to_string(n);
    text += std::string(static_cast<size_t>(n - 1), ')');
    return text;
}

TEST_F(ConditionsTest, MoreOperandsPendingThanTheStackHoldsFailToCompile)
{
    // No "or" can be applied until the innermost name is read, so all n operands wait together. 32
    // fit, and the 33rd is refused when compiling, not when evaluating.
    EXPECT_TRUE(compiles(nested_or(32).c_str()));
    EXPECT_FALSE(compiles(nested_or(33).c_str()));
    // The 32-operand form evaluates: only the innermost name on.
    tt_condition_list *list = compile(nested_or(32).c_str());
    EXPECT_TRUE(holds(list, {"a32"}));
    EXPECT_FALSE(holds(list, {}));
}

TEST_F(ConditionsTest, RefusedExpressionLeavesNoReference)
{
    const int32_t code = code_of("kept");
    const int32_t before = condition_row(code)->header.reference_count;
    // "kept" is read as an operand before the open group turns out to be empty, so the failing
    // compile has to give back what it took.
    EXPECT_FALSE(compiles("kept and ("));
    EXPECT_EQ(condition_row(code)->header.reference_count, before);
    tt_condition_list *list = compile("kept");
    EXPECT_EQ(condition_row(code)->header.reference_count, before + 1);
    // The list also stays in lists_, so TearDown frees it a second time. The free must therefore
    // leave an empty list behind.
    free_condition_list(list);
    EXPECT_EQ(condition_row(code)->header.reference_count, before);
}

TEST_F(ConditionsTest, PrintingKeepsOnlyNeededParentheses)
{
    // "and" binds more strongly than "or", so these parentheses change the meaning and stay. In
    // the next case they group what would be grouped anyway and are dropped.
    EXPECT_EQ(print(compile("(a or b) and c")), "(a or b) and c");
    EXPECT_EQ(print(compile("a or (b and c)")), "a or b and c");
    EXPECT_EQ(print(compile("!(a & b) ^ c")), "not (a and b) xor c");
    EXPECT_EQ(print(compile("")), "");
}

TEST_F(ConditionsTest, CopiedListHoldsItsOwnReferences)
{
    tt_condition_list *list = compile("p and q");
    // Taken after the compile, so the original list's reference is already counted and the copy
    // must add exactly one.
    const int32_t before = condition_row(code_of("p"))->header.reference_count;
    tt_condition_list copy{};
    copy_condition_list(list, &copy);
    EXPECT_TRUE(same_condition_list(list, &copy));
    EXPECT_EQ(condition_row(code_of("p"))->header.reference_count, before + 1);
    // The copy is a local outside lists_, so TearDown would not free it.
    free_condition_list(&copy);
    EXPECT_EQ(condition_row(code_of("p"))->header.reference_count, before);
}

} // namespace
