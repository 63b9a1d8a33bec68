/*
 * conditions.cpp - the conditions attribute, the sets of conditions in
 * force, and TC_Set_Conditions / TC_Show_Conditions.
 *
 * Relies on the growing condition table of the option code
 * (database/options.h) and the condition references of
 * database/condition_expressions.h for the names, on the attribute store
 * for the record and on the net lookup for TC_Show_Conditions.
 */
#include "attributes/conditions.h"

#include <cstring>
#include <string>
#include <vector>

#include "attributes/attributes.h"
#include "attributes/net_lookup.h"
#include "database/copy.h"
#include "database/options.h"
#include "database/open_stack.h"
#include "runtime/format.h"
#include "runtime/memory_pool.h"
#include "runtime/system_options.h"
#include "runtime/world.h"

namespace {

/* Drops one reference per condition named in a mask of `words` words. */
void drop_mask_references(const uint32_t *mask, int32_t words, tt_release_list *pending)
{
    // Bit b of word w stands for condition w * 32 + b, so bit 3 of word 1 is condition 35. The
    // other loops over mask words number conditions the same way.
    for (int32_t w = 0; w < words; ++w)
        for (int b = 0; b < 32; ++b)
            if (mask[w] & (1u << b))
                drop_condition_reference(w * 32 + b, pending);
}

// The references go first, because the mask is the record's only list of the conditions it holds.
// The pool is told each block's size on freeing, so word_count must still be the count both arrays
// were allocated with.
void free_conditions_record(tt_object_header *object, tt_release_list *pending)
{
    auto *record = reinterpret_cast<tt_conditions *>(object);
    if (record->mask) {
        drop_mask_references(record->mask, record->word_count, pending);
        pool_free(sizeof(uint32_t) * static_cast<size_t>(record->word_count), record->mask);
    }
    if (record->value)
        pool_free(sizeof(uint32_t) * static_cast<size_t>(record->word_count), record->value);
    pool_free(sizeof(tt_conditions), object);
}

const tt_release_registration conditions_release(TYPE_CONDITIONS, free_conditions_record);

/* The copy owns its mask and value words and holds each condition it
 * names once more. */
tt_object_header *copy_conditions(const tt_object_header *source, tt_object_header *)
{
    const auto *from = reinterpret_cast<const tt_conditions *>(source);
    // The pool copy still carries the source's array pointers. Both are replaced below, otherwise
    // two records would free the same words.
    auto *copy = static_cast<tt_conditions *>(pool_copy(source, sizeof(tt_conditions)));
    const size_t words = from->word_count > 0 ? static_cast<size_t>(from->word_count) : 0;
    copy->mask = copy_pool_array(from->mask, words);
    copy->value = copy_pool_array(from->value, words);
    // The count drops to zero only when neither array exists. With one array left it is kept,
    // since the release needs it to size that block.
    if (!copy->mask || !copy->value)
        copy->word_count = copy->mask || copy->value ? copy->word_count : 0;
    for (size_t w = 0; copy->mask && w < words; ++w)
        for (int b = 0; b < 32; ++b)
            if (copy->mask[w] & (1u << b))
                if (tt_option_type *row = condition_row(static_cast<int32_t>(w * 32 + static_cast<size_t>(b))))
                    add_reference(&row->header);
    return &copy->header;
}
const tt_attribute_copy_registration conditions_copy(TYPE_CONDITIONS, copy_conditions);

// Constructing the static object below runs init_condition_hooks while the program loads, before
// any entry point can need the hooks.
struct tt_condition_hooks_registration {
    tt_condition_hooks_registration() { init_condition_hooks(); }
};
const tt_condition_hooks_registration condition_hooks_registration;

} // namespace

// Subtracting one before dividing gives 1 word for 32 conditions and 2 for 33, and cannot overflow
// near the top of the range. Zero or fewer conditions still get one word, so a set is never an
// empty array.
int32_t condition_words_for(int32_t conditions)
{
    // Rounded up: a table of 33 conditions needs a second word.
    const int32_t words = conditions > 0 ? (conditions - 1) / 32 + 1 : 0;
    return words > 0 ? words : 1;
}

int32_t condition_set_words() { return condition_words_for(condition_capacity()); }

uint32_t *new_condition_set(int32_t words)
{
    return static_cast<uint32_t *>(pool_alloc_zeroed(sizeof(uint32_t) * static_cast<size_t>(words)));
}

void free_condition_set(uint32_t *set, int32_t words)
{
    if (set)
        pool_free(sizeof(uint32_t) * static_cast<size_t>(words), set);
}

void apply_conditions(const tt_conditions *record, uint32_t *set, int32_t words)
{
    if (!record || !set || !record->mask)
        return;
    // The record and the set may have been sized at different capacities. Only the words both have
    // are touched, and any further words of the set stay as they were.
    const int32_t n = record->word_count < words ? record->word_count : words;
    // With set 0110, mask 0011 and value 0001, the set keeps 0100 from outside the mask and takes
    // 0001 from the record, giving 0101.
    for (int32_t w = 0; w < n; ++w)
        set[w] = (set[w] & ~record->mask[w]) | (record->value[w] & record->mask[w]);
}

// Builds a fresh record from the old settings with the new ones laid over them, so conditions the
// new words don't name keep their state. The old record is only read and keeps its own references.
// Type and owner are left for the caller to fill in, as merge_conditions does.
tt_object_header *build_conditions(tt_segment *, tt_object_header *old, const void *data)
{
    const auto *words = static_cast<const tt_condition_words *>(data);
    const int32_t capacity = condition_set_words();
    auto *record = static_cast<tt_conditions *>(pool_alloc_zeroed(sizeof(tt_conditions)));
    record->word_count = capacity;
    record->mask = new_condition_set(capacity);
    record->value = new_condition_set(capacity);
    if (old && old->type == TYPE_CONDITIONS) {
        const auto *previous = reinterpret_cast<const tt_conditions *>(old);
        const int32_t n = previous->word_count < capacity ? previous->word_count : capacity;
        for (int32_t w = 0; w < n; ++w) {
            record->mask[w] = previous->mask[w];
            record->value[w] = previous->value[w];
        }
    }
    if (words) {
        const int32_t n = words->word_count < capacity ? words->word_count : capacity;
        for (int32_t w = 0; w < n; ++w) {
            // The old value bit is cleared before the new one is added, so a condition that was on
            // and is now named with value 0 ends up off.
            record->value[w] &= ~words->mask[w];
            record->mask[w] |= words->mask[w];
            record->value[w] |= words->value[w] & words->mask[w];
        }
    }
    // References are counted from the finished mask, so a condition named by both the old record
    // and the new words is held once by this record.
    for (int32_t w = 0; w < capacity; ++w)
        for (int b = 0; b < 32; ++b)
            if (record->mask[w] & (1u << b))
                add_condition_reference(w * 32 + b);
    return &record->header;
}

tt_object_header *merge_conditions(tt_object_header *net, const tt_object_header *local, const uint32_t *)
{
    const auto *from = reinterpret_cast<const tt_conditions *>(local);
    // The first record is rebuilt, not shared, because later merges write into the net record and
    // must not alter a segment's own attribute.
    if (!net) {
        const tt_condition_words words{from->mask, from->value, from->word_count};
        tt_object_header *built = build_conditions(nullptr, nullptr, &words);
        init_object_header(built, TYPE_CONDITIONS, local->owner);
        return built;
    }
    auto *into = reinterpret_cast<tt_conditions *>(net);
    const int32_t n = from->word_count < into->word_count ? from->word_count : into->word_count;
    for (int32_t w = 0; w < n; ++w) {
        // Must be worked out before the mask is widened below. Conditions the net record already
        // names hold their reference, and a second one would never be dropped.
        const uint32_t fresh = from->mask[w] & ~into->mask[w];
        for (int b = 0; b < 32; ++b)
            if (fresh & (1u << b))
                add_condition_reference(w * 32 + b);
        into->mask[w] |= from->mask[w];
        into->value[w] = (into->value[w] & ~from->mask[w]) | (from->value[w] & from->mask[w]);
    }
    return net;
}

void init_condition_hooks()
{
    core_hooks.deletion.release_condition_names = release_condition_names;
    core_hooks.net_merges[TYPE_CONDITIONS] = merge_conditions;
}

/* ---- entry points ---- */

TC_API void TC_Set_Conditions(const char *text)
{
    tt_thread_context *context = enter_routine("Set_Conditions");
    if (!text)
        return;
    tt_option_list *items = nullptr;
    if (!option_parser(text, condition_table(), &items, 0))
        return;
    // Read after parsing, so that the size covers any condition rows the parser added to the
    // growing table.
    const int32_t words = condition_set_words();
    std::vector<uint32_t> mask(static_cast<size_t>(words)), value(static_cast<size_t>(words));
    for (tt_option_list *i = items; i; i = i->next) {
        const int32_t code = i->row->code;
        if (code < 0 || code / 32 >= words)
            continue;
        mask[static_cast<size_t>(code / 32)] |= 1u << (code % 32);
        // A negated item sets only its mask bit, which records the condition as explicitly off and
        // not merely unmentioned.
        if (!i->negated)
            value[static_cast<size_t>(code / 32)] |= 1u << (code % 32);
    }
    if (context->open_top->open_kind == OPEN_NOTHING)
        ensure_open_segment();
    {
        // The builder copies the words into the new record, so pointers into these local vectors
        // are enough.
        tt_attribute_setter_section frame;
        const tt_condition_words data{mask.data(), value.data(), words};
        set_attribute(TYPE_CONDITIONS, build_conditions, &data);
    }
    free_option_list(items);
}

TC_API void TC_Show_Conditions(char *buffer)
{
    enter_routine("Show_Conditions");
    // Looks only at the attribute set locally; when there is none, the buffer is left untouched.
    tt_object_header *found = find_local_attribute(TYPE_CONDITIONS, nullptr);
    if (!found)
        return;
    const auto *record = reinterpret_cast<const tt_conditions *>(found);
    std::string text;
    for (int32_t w = 0; w < record->word_count; ++w)
        for (int b = 0; b < 32; ++b) {
            if (!(record->mask[w] & (1u << b)))
                continue;
            if (!text.empty())
                text.push_back(',');
            // Conditions come out in index order, not the order they were set in, for example
            // "a,no b".
            if (!(record->value[w] & (1u << b)))
                text += "no ";
            text += condition_name(w * 32 + b);
        }
    write_condition_text(buffer, text);
    // The lookup's reference is given back last, as the loop above reads the record's arrays.
    release_reference(found);
}
