// Fuzz target: texts of outside origin that the attribute code parses on
// its own: condition expressions (compiled, evaluated, printed), attribute
// lock strings (parsed, merged, written back), colour-name lists and
// colour definitions, and font options with glyph data. The first byte picks what the rest is
// given to. Checks that a compiled expression fits the evaluation stack
// and that a parsed lock string leaves no lock value under an unlocked
// level.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "attributes/conditions.h"
#include "attributes/locks.h"
#include "database/options.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

int g_runs = 0;

void expression(const char *text)
{
    tt_condition_list list{};
    if (!compile_condition_expression(text, &list))
        return;
    int depth = 0;
    for (int32_t i = 0; i < list.count; ++i) {
        const int32_t c = list.codes[i];
        depth += c >= 0 ? 1 : c == CONDITION_NOT ? 0 : -1;
        if (depth < 1 || depth > CONDITION_STACK_LIMIT || c < CONDITION_EXCLUSIVE_OR)
            std::abort();
    }
    if (list.count > 0 && depth != 1)
        std::abort();
    const int32_t words = condition_set_words();
    std::vector<uint32_t> all(static_cast<size_t>(words), 0xffffffffu);
    evaluate_condition_expression(&list, all.data(), words);
    evaluate_condition_expression(&list, nullptr, 0);
    std::vector<char> buffer(static_cast<size_t>(_TOLVAR->c_string_length) + 1);
    format_condition_expression(buffer.data(), &list);
    free_condition_list(&list);
}

void locks(const char *text)
{
    uint32_t mask = 0, value = 0;
    tt_attribute_locks l{};
    if (!parse_attribute_lock_string(text, &mask, &value, &l, nullptr, 0))
        return;
    const uint32_t types_on = l.masks[0] & l.values[0];
    if (!(types_on & attribute_type_bit(TYPE_COLOR)) && l.values[1] != 0)
        std::abort();
    if (!(types_on & attribute_type_bit(TYPE_VISIBILITY)) && l.values[19] != 0)
        std::abort();
    uint32_t mask2 = 0, value2 = 0;
    tt_attribute_locks merged{};
    parse_attribute_lock_string(text, &mask2, &value2, &merged, &l, value);
    std::string out;
    format_attribute_locks(&out, false, merged.masks, merged.values);
    format_attribute_locks(&out, true, merged.masks, merged.values);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Condition names accumulate; start afresh now and then.
    if (++g_runs % 128 == 0)
        TC_Reset_System();
    enter_routine("Expressions_Fuzz");
    const uint8_t control = size > 0 ? data[0] : 0;
    std::string text(reinterpret_cast<const char *>(data) + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
    text = text.c_str();  // up to the first NUL, as callers' texts end
    switch (control % 4) {
    case 0:
        expression(text.c_str());
        break;
    case 1:
        locks(text.c_str());
        break;
    case 2:
        // Colour-name lists and definitions as callers give them.
        TC_Define_Color_Name(text.c_str(), "", "", "R=1 G=0.5 B=0");
        TC_Define_Color_Name("fuzz colour", text.c_str(), text.c_str(), "R=0 G=0 B=1");
        TC_Define_Color_Name("other colour", "", "", text.c_str());
        break;
    default:
        TC_Define_Font(text.c_str(), text.c_str(), static_cast<int32_t>(size), data);
        break;
    }
    return 0;
}
